// The websocket client over the plain TCP stream, against the loopback
// websocket server.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/websocket/error.hpp>
#include <gtest/gtest.h>

#include "core/ActionProgress.h"
#include "core/Errors.h"
#include "remote/AsioWebsocket.h"
#include "remote/CIoContext.h"
#include "remote/CloudErrc.h"
#include "remote/PlainStream.h"
#include "remote/ProxyStream.h"
#include "remote/TlsStream.h"
#include "remote/support/ConnectTestProxy.h"
#include "remote/support/ScriptedStream.h"
#include "remote/support/TestCertificates.h"
#include "remote/support/TlsWebsocketTestServer.h"
#include "remote/support/WebsocketTestServer.h"

namespace vorlan {
namespace asio_websocket_loopback_test {

using remote_test::WebsocketTestServer;
using namespace std::chrono_literals;

constexpr const char* kLost = "Connection to the remote endpoint lost.";
constexpr const char* kTimeout = "The connection with the remote server has been lost (timeout)";

std::unique_ptr<CAsioWebsocket> plainWebsocket() {
  CIoContext& io = CIoContext::instance();
  return std::make_unique<CAsioWebsocket>(io, std::make_shared<CPlainStream>(io.ioContext()));
}

template <class Operation>
std::string raisedText(Operation operation) {
  try {
    operation();
  } catch (const CloudError& error) {
    EXPECT_EQ(error.code(), 8);
    return error.what();
  } catch (const std::exception& other) {
    ADD_FAILURE() << "raised a different exception: " << other.what();
    return {};
  }
  ADD_FAILURE() << "raised nothing";
  return {};
}

// Polls a condition that the I/O thread makes true, at most `limit`.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

std::string pattern(std::size_t size, unsigned seed) {
  std::string text(size, '\0');
  std::uint32_t state = seed;
  for (char& c : text) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  return text;
}

TEST(AsioWebsocketLoopbackTest, MessagesOfEverySizeComeBackFromAnEchoServer) {
  WebsocketTestServer server;
  auto websocket = plainWebsocket();
  websocket->connect(RemoteAddress{server.url()});
  EXPECT_TRUE(websocket->isOpen());
  EXPECT_EQ(websocket->remoteAddress(), "127.0.0.1");
  const std::size_t sizes[] = {1, 4096, 4097, 8192, 1 << 20};
  ActionProgress progress;
  for (std::size_t size : sizes) {
    const std::string message = pattern(size, static_cast<unsigned>(size));
    websocket->send(message, &progress);
    EXPECT_EQ(websocket->receive(), message) << "message of " << size << " bytes";
  }
  // 1 + 1 + 2 + 2 + 256 frames of 4096 bytes.
  EXPECT_EQ(progress.total, 262u);
  EXPECT_EQ(progress.done, 262u);
  websocket->close();
  EXPECT_FALSE(websocket->isOpen());
  websocket.reset();
  const auto received = server.receivedMessages();
  ASSERT_EQ(received.size(), 5u);
  for (const auto& message : received) EXPECT_TRUE(message.binary);
  server.stop();
  EXPECT_TRUE(server.sessionErrors().empty());
}

TEST(AsioWebsocketLoopbackTest, AMessageSentInSmallFramesIsReceivedOnce) {
  const std::string message = pattern(10000, 7);
  WebsocketTestServer server(WebsocketTestServer::sendAfterUpgrade(message, 333));
  auto websocket = plainWebsocket();
  websocket->connect(RemoteAddress{server.url()});
  EXPECT_EQ(websocket->receive(), message);
  websocket->send("next");
  EXPECT_EQ(websocket->receive(), "next");
}

TEST(AsioWebsocketLoopbackTest, AServerThatNeverAnswersTheUpgradeTimesOut) {
  WebsocketTestServer server(WebsocketTestServer::neverAnswerUpgrade());
  auto websocket = plainWebsocket();
  websocket->setTimeout(1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(raisedText([&] { websocket->connect(RemoteAddress{server.url()}); }), kTimeout);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
  EXPECT_FALSE(websocket->isOpen());
  EXPECT_EQ(raisedText([&] { websocket->send("x"); }), kTimeout);
  websocket.reset();
  EXPECT_EQ(server.connectionCount(), 1u);
}

TEST(AsioWebsocketLoopbackTest, APortNobodyListensOnIsRefused) {
  std::uint16_t port = 0;
  {
    boost::asio::io_context context;
    boost::asio::ip::tcp::acceptor acceptor(context, {boost::asio::ip::make_address("127.0.0.1"), 0});
    port = acceptor.local_endpoint().port();
  }
  auto websocket = plainWebsocket();
  EXPECT_EQ(raisedText([&] { websocket->connect(RemoteAddress{"http://127.0.0.1:" + std::to_string(port)}); }),
            boost::system::error_code(boost::asio::error::connection_refused).message());
}

TEST(AsioWebsocketLoopbackTest, AfterTheServerDroppedTheConnectionQueuedMessagesAreNotHandedOut) {
  std::atomic<bool> sent{false};
  WebsocketTestServer server([&sent](WebsocketTestServer::Session& session) {
    session.accept();
    session.send("one");
    session.send("two");
    sent = true;
    session.waitForPeer();
  });
  auto websocket = plainWebsocket();
  websocket->connect(RemoteAddress{server.url()});
  ASSERT_TRUE(eventually([&] { return sent.load(); }, 20000ms));
  // Stopping shuts the TCP connection down without a close frame.
  server.stop();
  ASSERT_TRUE(eventually([&] { return !websocket->isOpen(); }, 20000ms));
  // The stream reports the end before the websocket has handled it.
  test_support::settle(CIoContext::instance().ioContext());
  EXPECT_EQ(raisedText([&] { websocket->receive(); }), kLost);
  EXPECT_EQ(raisedText([&] { websocket->send("three"); }), kLost);
  EXPECT_EQ(raisedText([&] { websocket->close(); }), kLost);
  EXPECT_NO_THROW(websocket.reset());
}

TEST(AsioWebsocketLoopbackTest, AServerThatClosesTheWebsocketEndsTheConnection) {
  WebsocketTestServer server(WebsocketTestServer::closeAfterUpgrade("bye"));
  auto websocket = plainWebsocket();
  websocket->connect(RemoteAddress{server.url()});
  const std::string closed = boost::system::error_code(boost::beast::websocket::error::closed).message();
  EXPECT_EQ(raisedText([&] { websocket->receive(); }), closed);
  EXPECT_FALSE(websocket->isOpen());
  EXPECT_EQ(raisedText([&] { websocket->send("x"); }), closed);
  EXPECT_NO_THROW(websocket.reset());
}

TEST(AsioWebsocketLoopbackTest, AnIdleConnectionIsKeptAliveByPingsTheServerAnswers) {
  WebsocketTestServer server;
  auto websocket = plainWebsocket();
  websocket->setPingInterval(1);
  websocket->setTimeout(1);
  websocket->connect(RemoteAddress{server.url()});
  ASSERT_TRUE(eventually(
      [&] {
        int pings = 0;
        for (const auto& control : server.receivedControls()) {
          if (control.kind == boost::beast::websocket::frame_type::ping) ++pings;
        }
        return pings >= 2;
      },
      20000ms));
  EXPECT_TRUE(websocket->isOpen());
  websocket->send("alive");
  EXPECT_EQ(websocket->receive(), "alive");
  websocket->close();
}

TEST(AsioWebsocketLoopbackTest, AServerThatStopsAnsweringIsDeclaredLost) {
  WebsocketTestServer server([](WebsocketTestServer::Session& session) {
    session.accept();
    session.waitForPeer();
  });
  auto websocket = plainWebsocket();
  websocket->setPingInterval(1);
  websocket->setTimeout(1);
  websocket->connect(RemoteAddress{server.url()});
  EXPECT_EQ(raisedText([&] { websocket->receive(); }), kTimeout);
  EXPECT_FALSE(websocket->isOpen());
  EXPECT_NO_THROW(websocket.reset());
}

TEST(AsioWebsocketLoopbackTest, ThroughAConnectProxyMessagesComeBackAndThePeerAddressIsUnknown) {
  WebsocketTestServer server;
  remote_test::ConnectTestProxy proxy(remote_test::ConnectTestProxy::tunnelling());
  CIoContext& io = CIoContext::instance();
  auto stream =
      std::make_shared<CProxyStream>(io.ioContext(), CUrl(proxy.url()), std::make_shared<CPlainStream>(io.ioContext()));
  auto websocket = std::make_unique<CAsioWebsocket>(io, stream);
  websocket->connect(RemoteAddress{server.url()});
  EXPECT_EQ(websocket->remoteAddress(), "");
  const std::string message = pattern(10000, 11);
  websocket->send(message);
  EXPECT_EQ(websocket->receive(), message);
  websocket->close();
  websocket.reset();
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].rfind("CONNECT 127.0.0.1:" + std::to_string(server.port()) + " HTTP/1.1\r\n", 0), 0u)
      << proxy.requests()[0];
}

TEST(AsioWebsocketLoopbackTest, AProxyThatRefusesFailsTheConnectWithItsMessage) {
  remote_test::ConnectTestProxy proxy(remote_test::ConnectTestProxy::answering(403));
  CIoContext& io = CIoContext::instance();
  auto stream =
      std::make_shared<CProxyStream>(io.ioContext(), CUrl(proxy.url()), std::make_shared<CPlainStream>(io.ioContext()));
  CAsioWebsocket websocket(io, stream);
  EXPECT_EQ(raisedText([&] { websocket.connect(RemoteAddress{"http://127.0.0.1:9"}); }),
            makeErrorCode(CloudErrc::proxyForbidden).message());
  EXPECT_FALSE(websocket.isOpen());
}

TEST(AsioWebsocketLoopbackTest, OverTlsMessagesComeBackAndAServerThatGoesAwayWithoutClosingIsLost) {
  test_certificates::TestAuthority authority;
  const test_certificates::Identity identity = authority.loopbackServer();
  tls_test_server::TlsServerOptions options;
  options.certificateChainFile = identity.certificateFile;
  options.keyFile = identity.keyFile;
  auto server = std::make_unique<tls_test_server::TlsWebsocketTestServer>(options);
  const std::string url = "https://127.0.0.1:" + std::to_string(server->port());
  CIoContext& io = CIoContext::instance();
  auto stream =
      std::make_shared<CTlsStream>(io.ioContext(), TlsStreamOptions{CUrl(url), authority.rootFile().string()});
  CAsioWebsocket websocket(io, stream);
  websocket.connect(RemoteAddress{url});
  const std::string message = pattern(8192, 3);
  ActionProgress progress;
  websocket.send(message, &progress);
  EXPECT_EQ(progress.total, 2u);
  EXPECT_EQ(websocket.receive(), message);
  // The server shuts its socket down without the TLS closing alert.
  server.reset();
  EXPECT_EQ(raisedText([&] { websocket.receive(); }), kLost);
  EXPECT_EQ(raisedText([&] { websocket.send("again"); }), kLost);
}

}  // namespace asio_websocket_loopback_test
}  // namespace vorlan
