#include "remote/ProxyStream.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/error.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/error.hpp>

#include <gtest/gtest.h>

#include "remote/CloudErrc.h"
#include "remote/PlainStream.h"
#include "remote/support/ConnectTestProxy.h"
#include "remote/support/RunContext.h"
#include "remote/support/WebsocketTestServer.h"

namespace vorlan {
namespace proxy_stream_test {

using remote_test::ConnectTestProxy;
using remote_test::runReady;
using remote_test::runUntil;
using remote_test::WebsocketTestServer;

struct Outcome {
  bool called = false;
  boost::system::error_code error;
};

CStream::Handler recordInto(Outcome& outcome) {
  return [&outcome](boost::system::error_code error) {
    outcome.called = true;
    outcome.error = error;
  };
}

struct Connection {
  std::shared_ptr<CPlainStream> inner;
  std::shared_ptr<CProxyStream> stream;
};

Connection makeConnection(boost::asio::io_context& io, const std::string& proxyUrl) {
  Connection connection;
  connection.inner = std::make_shared<CPlainStream>(io);
  connection.stream = std::make_shared<CProxyStream>(io, CUrl(proxyUrl), connection.inner);
  return connection;
}

Outcome connect(boost::asio::io_context& io, CStream& stream, const CUrl& endpoint) {
  Outcome outcome;
  stream.asyncConnect(endpoint, recordInto(outcome));
  runUntil(io, [&] { return outcome.called; });
  return outcome;
}

// A whole message, read as the websocket client reads it.
std::string readMessage(boost::asio::io_context& io, CStream& stream, boost::system::error_code& error) {
  std::string message;
  bool done = false;
  std::function<void()> readMore = [&] {
    stream.asyncReadSome(message, [&](boost::system::error_code e, std::size_t, bool messageDone) {
      if (e || messageDone) {
        error = e;
        done = true;
        return;
      }
      readMore();
    });
  };
  readMore();
  EXPECT_TRUE(runUntil(io, [&] { return done; }));
  return message;
}

std::uint16_t unusedPort() {
  boost::asio::io_context probe;
  boost::asio::ip::tcp::acceptor acceptor(probe, {boost::asio::ip::address_v4::loopback(), 0});
  return acceptor.local_endpoint().port();
}

TEST(ProxyStreamTest, RefusingStatusesGiveTheirTransportCodesAndMessages) {
  struct Case {
    unsigned status;
    CloudErrc code;
    const char* message;
  };
  const char* authentication =
      "The proxy requires an authentication but authentication is not actually supported by Vorlan.";
  const char* refused =
      "The proxy did not respond favarably to the request for an unknown reason. Please check with your "
      "administrator that the proxy is correctly configured and that the remote host is up.";
  const Case cases[] = {
      {407, CloudErrc::proxyAuthenticationRequired, authentication},
      {401, CloudErrc::proxyUnauthorized, authentication},
      {405, CloudErrc::notAProxy,
       "The HTTP server does not appear to be a proxy. Please check with your system administrator that the proxy "
       "supports the CONNECT method."},
      {403, CloudErrc::proxyForbidden,
       "The proxy did not respond favorably to the request. Please check with your system administrator that the "
       "proxy supports the CONNECT method and that it allows data forwarding on the requested TCP port (by default "
       "most of them only authorize requests forwarding on ports 80 and 443)."},
      {503, CloudErrc::proxyCannotReachHost, "The proxy failed to connect to the remote host."},
      {404, CloudErrc::proxyRefused, refused},
      {502, CloudErrc::proxyRefused, refused},
      {201, CloudErrc::proxyRefused, refused},
      {204, CloudErrc::proxyRefused, refused},
      {101, CloudErrc::proxyRefused, refused},
      {500, CloudErrc::proxyRefused, refused},
  };
  for (const Case& c : cases) {
    ConnectTestProxy proxy(ConnectTestProxy::answering(c.status));
    boost::asio::io_context io;
    Connection connection = makeConnection(io, proxy.url());
    const Outcome outcome = connect(io, *connection.stream, CUrl("http://service.test:58080"));
    ASSERT_TRUE(outcome.called) << "status " << c.status;
    EXPECT_EQ(&outcome.error.category(), &cloudErrcCategory()) << "status " << c.status;
    EXPECT_EQ(outcome.error.value(), static_cast<int>(c.code)) << "status " << c.status;
    EXPECT_EQ(outcome.error.message(), c.message) << "status " << c.status;
    EXPECT_FALSE(connection.stream->isOpen());
    EXPECT_FALSE(connection.inner->isOpen());
  }
}

TEST(ProxyStreamTest, TheRequestAsksForATunnelToTheEndpointWithTheHostFieldOnly) {
  struct Case {
    const char* endpoint;
    const char* request;
  };
  const Case cases[] = {
      {"http://service.test:58080/solve?x=1",
       "CONNECT service.test:58080 HTTP/1.1\r\nHost: service.test:58080\r\n\r\n"},
      {"https://service.test", "CONNECT service.test:443 HTTP/1.1\r\nHost: service.test:443\r\n\r\n"},
      {"http://user:secret@10.1.2.3", "CONNECT 10.1.2.3:80 HTTP/1.1\r\nHost: 10.1.2.3:80\r\n\r\n"},
      {"http://[2001:db8::1]:8443", "CONNECT [2001:db8::1]:8443 HTTP/1.1\r\nHost: [2001:db8::1]:8443\r\n\r\n"},
  };
  for (const Case& c : cases) {
    ConnectTestProxy proxy(ConnectTestProxy::answering(407));
    boost::asio::io_context io;
    Connection connection = makeConnection(io, proxy.url());
    const Outcome outcome = connect(io, *connection.stream, CUrl(c.endpoint));
    ASSERT_TRUE(outcome.called) << c.endpoint;
    const auto requests = proxy.requests();
    ASSERT_EQ(requests.size(), 1u) << c.endpoint;
    EXPECT_EQ(requests[0], c.request);
  }
}

TEST(ProxyStreamTest, AnOpenTunnelWithoutContentLengthStartsTheHandshakeAtOnceAndForwardsEverything) {
  WebsocketTestServer server;
  ConnectTestProxy proxy(ConnectTestProxy::tunnelling());
  boost::asio::io_context io;
  Connection connection = makeConnection(io, proxy.url());
  EXPECT_FALSE(connection.stream->isOpen());
  const Outcome outcome = connect(io, *connection.stream, CUrl(server.url() + "/session"));
  ASSERT_TRUE(outcome.called) << "the handshake did not start before the time was up";
  ASSERT_FALSE(outcome.error) << outcome.error.message();
  EXPECT_TRUE(connection.stream->isOpen());
  EXPECT_TRUE(connection.inner->isOpen());
  // The stream did not make the connection to the endpoint itself.
  EXPECT_EQ(connection.stream->remoteAddress(), "");
  EXPECT_EQ(connection.stream->writeBufferSize(), 4096u);

  const auto upgrades = server.upgradeRequests();
  ASSERT_EQ(upgrades.size(), 1u);
  EXPECT_EQ(upgrades[0].requestLine, "GET /session HTTP/1.1");
  EXPECT_EQ(upgrades[0].header("Host"), "127.0.0.1:" + std::to_string(server.port()));

  const std::string payload(10000, 'p');
  bool written = false;
  connection.stream->asyncWriteSome(true, payload.data(), payload.size(),
                                    [&](boost::system::error_code error, std::size_t bytes, bool fin) {
                                      EXPECT_FALSE(error) << error.message();
                                      EXPECT_EQ(bytes, payload.size());
                                      EXPECT_TRUE(fin);
                                      written = true;
                                    });
  ASSERT_TRUE(runUntil(io, [&] { return written; }));
  boost::system::error_code readError;
  EXPECT_TRUE(readMessage(io, *connection.stream, readError) == payload);
  EXPECT_FALSE(readError) << readError.message();

  Outcome ping;
  connection.stream->asyncPing(recordInto(ping));
  ASSERT_TRUE(runUntil(io, [&] { return ping.called; }));
  EXPECT_FALSE(ping.error) << ping.error.message();

  Outcome closed;
  connection.stream->asyncClose(recordInto(closed));
  ASSERT_TRUE(runUntil(io, [&] { return closed.called; }));
  EXPECT_FALSE(closed.error) << closed.error.message();
  EXPECT_FALSE(connection.stream->isOpen());
}

TEST(ProxyStreamTest, TheControlCallbackAndClosingTheSocketReachTheInnerStream) {
  WebsocketTestServer server([](WebsocketTestServer::Session& session) {
    session.accept();
    session.ping("hello");
    session.send("m");
    session.waitForPeer();
  });
  ConnectTestProxy proxy(ConnectTestProxy::tunnelling());
  boost::asio::io_context io;
  Connection connection = makeConnection(io, proxy.url());
  std::vector<std::string> pings;
  connection.stream->setControlCallback([&](boost::beast::websocket::frame_type kind, std::string_view payload) {
    if (kind == boost::beast::websocket::frame_type::ping) {
      pings.emplace_back(payload);
    }
  });
  ASSERT_FALSE(connect(io, *connection.stream, CUrl(server.url())).error);
  boost::system::error_code error;
  EXPECT_EQ(readMessage(io, *connection.stream, error), "m");
  EXPECT_EQ(pings, std::vector<std::string>{"hello"});

  std::string buffer;
  bool called = false;
  bool messageDone = false;
  connection.stream->asyncReadSome(buffer, [&](boost::system::error_code e, std::size_t, bool done) {
    called = true;
    error = e;
    messageDone = done;
  });
  runReady(io);
  ASSERT_FALSE(called);
  connection.stream->closeSocket();
  ASSERT_TRUE(runUntil(io, [&] { return called; }));
  EXPECT_EQ(error, boost::asio::error::operation_aborted) << error.message();
  EXPECT_TRUE(messageDone);
  EXPECT_FALSE(connection.stream->isOpen());
}

TEST(ProxyStreamTest, AProxyThatClosesBeforeTheEndOfItsHeaderGivesTheHttpError) {
  struct Case {
    const char* reply;
    boost::beast::http::error expected;
  };
  const Case cases[] = {
      {"", boost::beast::http::error::end_of_stream},
      {"HTTP/1.1 200 Connection established\r\n", boost::beast::http::error::partial_message},
      {"HTTP/1.1 407 Proxy Auth", boost::beast::http::error::partial_message},
  };
  for (const Case& c : cases) {
    ConnectTestProxy proxy(ConnectTestProxy::replying(c.reply, true));
    boost::asio::io_context io;
    Connection connection = makeConnection(io, proxy.url());
    const Outcome outcome = connect(io, *connection.stream, CUrl("http://service.test:58080"));
    ASSERT_TRUE(outcome.called) << c.reply;
    EXPECT_NE(&outcome.error.category(), &cloudErrcCategory()) << c.reply;
    EXPECT_EQ(outcome.error, c.expected) << c.reply << ": " << outcome.error.message();
    EXPECT_FALSE(connection.stream->isOpen());
  }
}

TEST(ProxyStreamTest, AMalformedOrOversizedReplyGivesTheHttpError) {
  ConnectTestProxy garbage(ConnectTestProxy::replying("SSH-2.0-OpenSSH_9.2\r\n\r\n", false));
  ConnectTestProxy huge(ConnectTestProxy::replying(
      "HTTP/1.1 200 Connection established\r\nX-Padding: " + std::string(9000, 'x') + "\r\n\r\n", false));
  boost::asio::io_context io;
  Connection first = makeConnection(io, garbage.url());
  const Outcome malformed = connect(io, *first.stream, CUrl("http://service.test:58080"));
  ASSERT_TRUE(malformed.called);
  EXPECT_EQ(&malformed.error.category(), &boost::beast::http::make_error_code(boost::beast::http::error::bad_version).category())
      << malformed.error.message();
  Connection second = makeConnection(io, huge.url());
  const Outcome oversized = connect(io, *second.stream, CUrl("http://service.test:58080"));
  ASSERT_TRUE(oversized.called);
  EXPECT_EQ(oversized.error, boost::beast::http::error::header_limit) << oversized.error.message();
}

TEST(ProxyStreamTest, AnUnreachableProxyReportsTheSocketOrResolverError) {
  boost::asio::io_context io;
  Connection refused = makeConnection(io, "http://127.0.0.1:" + std::to_string(unusedPort()));
  const Outcome connectError = connect(io, *refused.stream, CUrl("http://service.test:58080"));
  ASSERT_TRUE(connectError.called);
  EXPECT_EQ(connectError.error, boost::asio::error::connection_refused) << connectError.error.message();

  CUrl badPort;
  badPort.host = "127.0.0.1";
  badPort.port = "no-such-service";
  auto inner = std::make_shared<CPlainStream>(io);
  auto stream = std::make_shared<CProxyStream>(io, badPort, inner);
  const Outcome resolveError = connect(io, *stream, CUrl("http://service.test:58080"));
  ASSERT_TRUE(resolveError.called);
  EXPECT_EQ(resolveError.error, boost::asio::error::service_not_found) << resolveError.error.message();
}

TEST(ProxyStreamTest, AcceptIsRefusedLaterOnTheContextAsUnsupported) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::address_v4::loopback(), 0});
  Connection connection = makeConnection(io, "http://127.0.0.1:3128");
  Outcome outcome;
  connection.stream->asyncAccept(acceptor, recordInto(outcome));
  EXPECT_FALSE(outcome.called) << "the handler ran inside asyncAccept";
  ASSERT_TRUE(runUntil(io, [&] { return outcome.called; }));
  EXPECT_EQ(outcome.error, boost::asio::error::operation_not_supported) << outcome.error.message();
}

TEST(ProxyStreamTest, ConstructionSendsNothingAndTheAccessorsAreTheInnerStreams) {
  ConnectTestProxy proxy(ConnectTestProxy::tunnelling());
  boost::asio::io_context io;
  Connection connection = makeConnection(io, proxy.url());
  runReady(io);
  EXPECT_EQ(proxy.connectionCount(), 0u);
  EXPECT_FALSE(connection.stream->isOpen());
  EXPECT_EQ(connection.stream->remoteAddress(), "");
  EXPECT_EQ(connection.stream->writeBufferSize(), connection.inner->writeBufferSize());
}

}  // namespace proxy_stream_test
}  // namespace vorlan
