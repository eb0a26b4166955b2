#include "remote/PlainStream.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/error.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <gtest/gtest.h>

#include "remote/support/RunContext.h"
#include "remote/support/WebsocketTestServer.h"

namespace vorlan {
namespace plain_stream_test {

using remote_test::runReady;
using remote_test::runUntil;
using remote_test::WebsocketTestServer;
using boost::beast::websocket::frame_type;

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

// Connects and returns the handler's outcome (not called: the time was up).
Outcome connect(boost::asio::io_context& io, CStream& stream, const CUrl& url) {
  Outcome outcome;
  stream.asyncConnect(url, recordInto(outcome));
  runUntil(io, [&] { return outcome.called; });
  return outcome;
}

struct ReadResult {
  std::string message;
  std::vector<bool> messageDone;  // one entry per read
  boost::system::error_code error;
};

// Reads one whole message into one buffer, as the websocket client does.
ReadResult readMessage(boost::asio::io_context& io, CStream& stream) {
  ReadResult result;
  bool done = false;
  std::function<void()> readMore = [&] {
    stream.asyncReadSome(result.message, [&](boost::system::error_code error, std::size_t, bool messageDone) {
      result.messageDone.push_back(messageDone);
      if (error || messageDone) {
        result.error = error;
        done = true;
        return;
      }
      readMore();
    });
  };
  readMore();
  EXPECT_TRUE(runUntil(io, [&] { return done; })) << "no whole message within the time";
  return result;
}

struct WriteResult {
  boost::system::error_code error;
  std::size_t bytes = 0;
  bool fin = false;
  bool called = false;
};

WriteResult writePiece(boost::asio::io_context& io, CStream& stream, bool fin, const std::string& bytes) {
  WriteResult result;
  stream.asyncWriteSome(fin, bytes.data(), bytes.size(), [&](boost::system::error_code error, std::size_t n, bool f) {
    result = {error, n, f, true};
  });
  EXPECT_TRUE(runUntil(io, [&] { return result.called; }));
  return result;
}

// Waits, running the context, until the server has recorded `count` upgrade
// requests.
bool waitForUpgradeRequests(boost::asio::io_context& io, const WebsocketTestServer& server, std::size_t count) {
  for (int i = 0; i < 2000 && server.upgradeRequests().size() < count; ++i) {
    io.restart();
    io.run_for(std::chrono::milliseconds(10));
  }
  return server.upgradeRequests().size() >= count;
}

std::string pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    text[i] = static_cast<char>((i * 131 + 7) % 256);
  }
  return text;
}

TEST(PlainStreamTest, ConnectUpgradesWithExactlyTheFiveFieldsOfTheClientRequest) {
  WebsocketTestServer server;
  boost::asio::io_context io;
  auto stream = std::make_shared<CPlainStream>(io);
  EXPECT_FALSE(stream->isOpen());
  EXPECT_EQ(stream->remoteAddress(), "");
  EXPECT_EQ(stream->writeBufferSize(), 4096u);

  const Outcome outcome = connect(io, *stream, CUrl(server.url()));
  ASSERT_TRUE(outcome.called);
  ASSERT_FALSE(outcome.error) << outcome.error.message();
  EXPECT_TRUE(stream->isOpen());
  EXPECT_EQ(stream->remoteAddress(), "127.0.0.1");

  const auto requests = server.upgradeRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].requestLine, "GET / HTTP/1.1");
  const auto& headers = requests[0].headers;
  ASSERT_EQ(headers.size(), 5u);
  EXPECT_EQ(headers[0].first, "Host");
  EXPECT_EQ(headers[0].second, "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(headers[1].first, "Upgrade");
  EXPECT_EQ(headers[1].second, "websocket");
  EXPECT_EQ(headers[2].first, "Connection");
  EXPECT_EQ(headers[2].second, "upgrade");
  EXPECT_EQ(headers[3].first, "Sec-WebSocket-Key");
  // 16 random bytes in Base64.
  EXPECT_EQ(headers[3].second.size(), 24u);
  EXPECT_EQ(headers[3].second.substr(22), "==");
  EXPECT_EQ(headers[4].first, "Sec-WebSocket-Version");
  EXPECT_EQ(headers[4].second, "13");
}

TEST(PlainStreamTest, UpgradeTargetIsThePathOrASlashThenTheQuery) {
  struct Case {
    const char* suffix;
    const char* requestLine;
  };
  const Case cases[] = {
      {"", "GET / HTTP/1.1"},
      {"/", "GET / HTTP/1.1"},
      {"/a/b", "GET /a/b HTTP/1.1"},
      {"/solve?x=1&y=2", "GET /solve?x=1&y=2 HTTP/1.1"},
      {"?only=query", "GET /?only=query HTTP/1.1"},
      {"/p#fragment", "GET /p HTTP/1.1"},
  };
  WebsocketTestServer server;
  boost::asio::io_context io;
  std::size_t connections = 0;
  for (const Case& c : cases) {
    auto stream = std::make_shared<CPlainStream>(io);
    const Outcome outcome = connect(io, *stream, CUrl(server.url() + c.suffix));
    ASSERT_TRUE(outcome.called) << c.suffix;
    EXPECT_FALSE(outcome.error) << c.suffix << ": " << outcome.error.message();
    ++connections;
    const auto requests = server.upgradeRequests();
    ASSERT_EQ(requests.size(), connections);
    EXPECT_EQ(requests.back().requestLine, c.requestLine) << c.suffix;
  }
}

TEST(PlainStreamTest, HostValueAndTargetFollowTheUrlFields) {
  struct Case {
    const char* host;
    const char* port;
    const char* path;
    const char* query;
    const char* hostValue;
    const char* target;
  };
  const Case cases[] = {
      {"service.test", "443", "", "", "service.test:443", "/"},
      {"service.test", "80", "/a", "", "service.test:80", "/a"},
      {"service.test", "", "/a", "b=c", "service.test", "/a?b=c"},
      {"::1", "58080", "", "q", "[::1]:58080", "/?q"},
  };
  for (const Case& c : cases) {
    CUrl url;
    url.host = c.host;
    url.port = c.port;
    url.path = c.path;
    url.query = c.query;
    EXPECT_EQ(stream_detail::hostAndPort(url), c.hostValue) << c.host << " " << c.port;
    EXPECT_EQ(stream_detail::upgradeTarget(url), c.target) << c.path << " " << c.query;
  }
  // A text without a port still carries the scheme's default one.
  EXPECT_EQ(stream_detail::hostAndPort(CUrl("https://service.test")), "service.test:443");
  EXPECT_EQ(stream_detail::hostAndPort(CUrl("service.test/a")), "service.test:80");
}

TEST(PlainStreamTest, HandshakeOverAConnectedSocketSendsTheHostOfTheUrlWithItsPortWhenItHasOne) {
  struct Case {
    const char* port;
    const char* hostValue;
  };
  const Case cases[] = {{"443", "service.test:443"}, {"80", "service.test:80"}, {"", "service.test"}};
  WebsocketTestServer server;
  boost::asio::io_context io;
  std::size_t connections = 0;
  for (const Case& c : cases) {
    auto stream = std::make_shared<CPlainStream>(io);
    stream->lowestLayer().connect(
        boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), server.port()));
    CUrl url;
    url.host = "service.test";
    url.port = c.port;
    Outcome outcome;
    stream->asyncHandshake(url, recordInto(outcome));
    ASSERT_TRUE(runUntil(io, [&] { return outcome.called; })) << c.port;
    EXPECT_FALSE(outcome.error) << outcome.error.message();
    EXPECT_TRUE(stream->isOpen());
    // The address is recorded by the stream's own connect only.
    EXPECT_EQ(stream->remoteAddress(), "");
    ++connections;
    const auto requests = server.upgradeRequests();
    ASSERT_EQ(requests.size(), connections);
    EXPECT_EQ(requests.back().header("Host"), c.hostValue);
  }
}

TEST(PlainStreamTest, AnUnresolvableEndpointReportsTheResolverErrorAndNeverConnects) {
  WebsocketTestServer server;
  boost::asio::io_context io;
  auto stream = std::make_shared<CPlainStream>(io);
  CUrl url;
  url.host = "127.0.0.1";
  url.port = "no-such-service";
  const Outcome outcome = connect(io, *stream, url);
  ASSERT_TRUE(outcome.called);
  EXPECT_EQ(outcome.error, boost::asio::error::service_not_found) << outcome.error.message();
  EXPECT_FALSE(stream->isOpen());
  EXPECT_EQ(stream->remoteAddress(), "");
  EXPECT_EQ(server.connectionCount(), 0u);
}

TEST(PlainStreamTest, APortNobodyListensOnReportsTheRefusal) {
  std::uint16_t port = 0;
  {
    boost::asio::io_context probe;
    boost::asio::ip::tcp::acceptor acceptor(probe, {boost::asio::ip::address_v4::loopback(), 0});
    port = acceptor.local_endpoint().port();
  }
  boost::asio::io_context io;
  auto stream = std::make_shared<CPlainStream>(io);
  const Outcome outcome = connect(io, *stream, CUrl("http://127.0.0.1:" + std::to_string(port)));
  ASSERT_TRUE(outcome.called);
  EXPECT_EQ(outcome.error, boost::asio::error::connection_refused) << outcome.error.message();
  EXPECT_FALSE(stream->isOpen());
}

TEST(PlainStreamTest, AHostNameIsReachedOnTheAddressThatAcceptsAndThatAddressIsRecorded) {
  // The server listens on 127.0.0.1 only: should "localhost" resolve to ::1
  // first as well, that address refuses and the next one is tried.
  WebsocketTestServer server;
  boost::asio::io_context io;
  auto stream = std::make_shared<CPlainStream>(io);
  const Outcome outcome = connect(io, *stream, CUrl("http://localhost:" + std::to_string(server.port())));
  ASSERT_TRUE(outcome.called);
  ASSERT_FALSE(outcome.error) << outcome.error.message();
  EXPECT_EQ(stream->remoteAddress(), "127.0.0.1");
  EXPECT_EQ(server.upgradeRequests().at(0).header("Host"), "localhost:" + std::to_string(server.port()));
}

TEST(PlainStreamTest, AMessageInFramesArrivesWholeThroughRepeatedReadsIntoOneBuffer) {
  struct Case {
    std::size_t size;
    std::size_t frameSize;  // 0: one frame
    std::size_t frames;
  };
  const Case cases[] = {
      {0, 0, 1}, {10, 0, 1}, {10, 3, 4}, {8192, 4096, 2}, {100000, 4096, 25}, {1 << 20, 65536, 16},
  };
  for (const Case& c : cases) {
    const std::string message = pattern(c.size);
    WebsocketTestServer server(WebsocketTestServer::sendAfterUpgrade(message, c.frameSize));
    boost::asio::io_context io;
    auto stream = std::make_shared<CPlainStream>(io);
    ASSERT_FALSE(connect(io, *stream, CUrl(server.url())).error);
    const ReadResult read = readMessage(io, *stream);
    ASSERT_FALSE(read.error) << read.error.message();
    EXPECT_EQ(read.message.size(), message.size()) << "size " << c.size << " frames of " << c.frameSize;
    EXPECT_TRUE(read.message == message) << "size " << c.size << " frames of " << c.frameSize;
    ASSERT_FALSE(read.messageDone.empty());
    EXPECT_GE(read.messageDone.size(), c.frames) << "size " << c.size;
    for (std::size_t i = 0; i + 1 < read.messageDone.size(); ++i) {
      EXPECT_FALSE(read.messageDone[i]) << "read " << i << " of size " << c.size;
    }
    EXPECT_TRUE(read.messageDone.back());
  }
}

TEST(PlainStreamTest, PiecesWrittenUpToFinMakeOneBinaryMessage) {
  WebsocketTestServer server;
  boost::asio::io_context io;
  auto stream = std::make_shared<CPlainStream>(io);
  ASSERT_FALSE(connect(io, *stream, CUrl(server.url())).error);

  const std::string first = "abc";
  const std::string second = pattern(5000);
  const WriteResult a = writePiece(io, *stream, false, first);
  EXPECT_FALSE(a.error);
  EXPECT_EQ(a.bytes, first.size());
  EXPECT_FALSE(a.fin);
  const WriteResult b = writePiece(io, *stream, true, second);
  EXPECT_FALSE(b.error);
  EXPECT_EQ(b.bytes, second.size());
  EXPECT_TRUE(b.fin);

  const ReadResult echo = readMessage(io, *stream);
  ASSERT_FALSE(echo.error) << echo.error.message();
  EXPECT_TRUE(echo.message == first + second);
  const auto received = server.receivedMessages();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_TRUE(received[0].payload == first + second);
  EXPECT_TRUE(received[0].binary);
}

TEST(PlainStreamTest, APingGoesOutWithAnEmptyPayload) {
  WebsocketTestServer server;
  boost::asio::io_context io;
  auto stream = std::make_shared<CPlainStream>(io);
  ASSERT_FALSE(connect(io, *stream, CUrl(server.url())).error);
  Outcome ping;
  stream->asyncPing(recordInto(ping));
  ASSERT_TRUE(runUntil(io, [&] { return ping.called; }));
  EXPECT_FALSE(ping.error) << ping.error.message();
  // The server sees the ping while it reads the next message.
  ASSERT_FALSE(writePiece(io, *stream, true, "after").error);
  ASSERT_EQ(readMessage(io, *stream).message, "after");
  const auto controls = server.receivedControls();
  ASSERT_EQ(controls.size(), 1u);
  EXPECT_EQ(controls[0].kind, frame_type::ping);
  EXPECT_EQ(controls[0].payload, "");
}

TEST(PlainStreamTest, TheControlCallbackSeesPingsAndTheCloseReasonAndTheReadEndsClosed) {
  WebsocketTestServer server([](WebsocketTestServer::Session& session) {
    session.accept();
    session.ping("are you there");
    session.send("message");
    session.close("bye");
  });
  boost::asio::io_context io;
  auto stream = std::make_shared<CPlainStream>(io);
  std::vector<std::pair<frame_type, std::string>> controls;
  stream->setControlCallback(
      [&](frame_type kind, std::string_view payload) { controls.emplace_back(kind, std::string(payload)); });
  ASSERT_FALSE(connect(io, *stream, CUrl(server.url())).error);

  const ReadResult message = readMessage(io, *stream);
  ASSERT_FALSE(message.error) << message.error.message();
  EXPECT_EQ(message.message, "message");
  const ReadResult end = readMessage(io, *stream);
  EXPECT_EQ(end.error, boost::beast::websocket::error::closed) << end.error.message();
  ASSERT_EQ(end.messageDone.size(), 1u);
  EXPECT_TRUE(end.messageDone[0]);
  EXPECT_FALSE(stream->isOpen());

  ASSERT_EQ(controls.size(), 2u);
  EXPECT_EQ(controls[0].first, frame_type::ping);
  EXPECT_EQ(controls[0].second, "are you there");
  EXPECT_EQ(controls[1].first, frame_type::close);
  EXPECT_EQ(controls[1].second, "bye");
}

TEST(PlainStreamTest, CloseRunsTheHandshakeWithTheNormalCodeAndLeavesTheStreamClosed) {
  WebsocketTestServer server;
  boost::asio::io_context io;
  auto stream = std::make_shared<CPlainStream>(io);
  ASSERT_FALSE(connect(io, *stream, CUrl(server.url())).error);
  ASSERT_TRUE(stream->isOpen());
  Outcome closed;
  stream->asyncClose(recordInto(closed));
  ASSERT_TRUE(runUntil(io, [&] { return closed.called; }));
  EXPECT_FALSE(closed.error) << closed.error.message();
  EXPECT_FALSE(stream->isOpen());
  server.stop();
  const auto controls = server.receivedControls();
  ASSERT_EQ(controls.size(), 1u);
  EXPECT_EQ(controls[0].kind, frame_type::close);
  EXPECT_EQ(controls[0].payload, "");
  EXPECT_TRUE(server.sessionErrors().empty());
}

TEST(PlainStreamTest, ClosingTheSocketEndsAPendingReadWithAnErrorAndMessageDone) {
  WebsocketTestServer server;
  boost::asio::io_context io;
  auto stream = std::make_shared<CPlainStream>(io);
  ASSERT_FALSE(connect(io, *stream, CUrl(server.url())).error);
  std::string buffer;
  bool called = false;
  boost::system::error_code error;
  bool messageDone = false;
  stream->asyncReadSome(buffer, [&](boost::system::error_code e, std::size_t, bool done) {
    called = true;
    error = e;
    messageDone = done;
  });
  runReady(io);
  ASSERT_FALSE(called);
  stream->closeSocket();
  ASSERT_TRUE(runUntil(io, [&] { return called; }));
  EXPECT_EQ(error, boost::asio::error::operation_aborted) << error.message();
  EXPECT_TRUE(messageDone);
  EXPECT_FALSE(stream->isOpen());
}

TEST(PlainStreamTest, AServerThatNeverAnswersLeavesTheHandshakePendingUntilTheSocketIsClosed) {
  WebsocketTestServer server(WebsocketTestServer::neverAnswerUpgrade());
  boost::asio::io_context io;
  auto stream = std::make_shared<CPlainStream>(io);
  Outcome outcome;
  stream->asyncConnect(CUrl(server.url()), recordInto(outcome));
  ASSERT_TRUE(waitForUpgradeRequests(io, server, 1));
  runReady(io);
  EXPECT_FALSE(outcome.called);
  EXPECT_FALSE(stream->isOpen());
  stream->closeSocket();
  ASSERT_TRUE(runUntil(io, [&] { return outcome.called; }));
  EXPECT_TRUE(outcome.error);
  EXPECT_FALSE(stream->isOpen());
}

TEST(PlainStreamTest, ADeclinedUpgradeFailsTheConnectAndTheStreamStaysClosed) {
  WebsocketTestServer server(WebsocketTestServer::declineUpgrade(403));
  boost::asio::io_context io;
  auto stream = std::make_shared<CPlainStream>(io);
  const Outcome outcome = connect(io, *stream, CUrl(server.url()));
  ASSERT_TRUE(outcome.called);
  EXPECT_EQ(outcome.error, boost::beast::websocket::error::upgrade_declined) << outcome.error.message();
  EXPECT_FALSE(stream->isOpen());
  // Connected, so the address is known even though the upgrade failed.
  EXPECT_EQ(stream->remoteAddress(), "127.0.0.1");
}

TEST(PlainStreamTest, TheServerSideAcceptsAClientStreamAndBothCarryMessages) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::address_v4::loopback(), 0});
  auto server = std::make_shared<CPlainStream>(io);
  auto client = std::make_shared<CPlainStream>(io);
  Outcome accepted;
  Outcome connected;
  server->asyncAccept(acceptor, recordInto(accepted));
  client->asyncConnect(CUrl("http://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()) + "/session"),
                       recordInto(connected));
  ASSERT_TRUE(runUntil(io, [&] { return accepted.called && connected.called; }));
  ASSERT_FALSE(accepted.error) << accepted.error.message();
  ASSERT_FALSE(connected.error) << connected.error.message();
  EXPECT_TRUE(server->isOpen());
  EXPECT_TRUE(client->isOpen());
  EXPECT_EQ(server->remoteAddress(), "127.0.0.1");
  EXPECT_EQ(client->remoteAddress(), "127.0.0.1");

  const std::string request = pattern(10000);
  client->asyncWriteSome(true, request.data(), request.size(), [](boost::system::error_code error, std::size_t, bool) {
    EXPECT_FALSE(error) << error.message();
  });
  const ReadResult received = readMessage(io, *server);
  ASSERT_FALSE(received.error) << received.error.message();
  EXPECT_TRUE(received.message == request);

  const std::string answer = "answer";
  server->asyncWriteSome(true, answer.data(), answer.size(), [](boost::system::error_code error, std::size_t, bool) {
    EXPECT_FALSE(error) << error.message();
  });
  EXPECT_EQ(readMessage(io, *client).message, "answer");
}

TEST(PlainStreamTest, AcceptOnAClosedAcceptorReportsTheErrorWithoutHandshake) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::address_v4::loopback(), 0});
  acceptor.close();
  auto server = std::make_shared<CPlainStream>(io);
  Outcome accepted;
  server->asyncAccept(acceptor, recordInto(accepted));
  ASSERT_TRUE(runUntil(io, [&] { return accepted.called; }));
  EXPECT_TRUE(accepted.error);
  EXPECT_FALSE(server->isOpen());
  EXPECT_EQ(server->remoteAddress(), "");
}

}  // namespace plain_stream_test
}  // namespace vorlan
