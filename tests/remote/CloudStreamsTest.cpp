// The transports that remote solvers get from their settings: the base
// stream chosen by the URL's scheme, the direct and the proxied websocket,
// each checked against the loopback test servers.
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "core/Errors.h"
#include "remote/AsioWebsocket.h"
#include "remote/CloudSettings.h"
#include "remote/MessageChannel.h"
#include "remote/PlainStream.h"
#include "remote/ProxyStream.h"
#include "remote/TlsStream.h"
#include "remote/support/ConnectTestProxy.h"
#include "remote/support/ScopedEnvironment.h"
#include "remote/support/TestCertificates.h"
#include "remote/support/TlsWebsocketTestServer.h"
#include "remote/support/WebsocketTestServer.h"

namespace vorlan {
namespace cloud_streams_test {

using remote_test::ConnectTestProxy;
using remote_test::WebsocketTestServer;
using remote_test_support::ScopedEnvironment;
using test_certificates::TestAuthority;
using tls_test_server::TlsServerOptions;
using tls_test_server::TlsWebsocketTestServer;

// The same value as the TIMEOUT = 2 line of plainServer, but set by hand on each websocket before
// it connects.
constexpr std::int32_t kTimeout = 2;

CCloudSettings settingsOf(const std::string& text) {
  ConfigFile file;
  file.loadString(text);
  return readCloudSettings(file);
}

// Ends with a newline, so that callers can append more settings lines. Tests that never connect
// pass port 1 as a filler.
std::string plainServer(std::uint16_t port) {
  return "CLOUD_SERVER = 127.0.0.1\nTIMEOUT = 2\nPORT = " + std::to_string(port) + "\n";
}

// Adds the two TLS lines to the plain text. Only the path of the root file is stored here; the
// file itself is opened later, when the stream is made, which is where a wrong path shows.
std::string tlsServer(std::uint16_t port, const TestAuthority& authority) {
  return plainServer(port) + "TLS_ENABLED = true\nTLS_CERTIFICATE_PATH = " + authority.rootFile().string() + "\n";
}

// The server's certificate comes from the same authority whose root file tlsServer names. A test
// must pass one authority to both helpers, or the client has no reason to accept the server.
TlsServerOptions serverOptions(TestAuthority& authority) {
  const test_certificates::Identity identity = authority.loopbackServer();
  TlsServerOptions options;
  options.certificateChainFile = identity.certificateFile;
  options.keyFile = identity.keyFile;
  return options;
}

// Connects the websocket to the settings' service, as the remote solver
// does, and sends one message that the server echoes.
void roundTrip(CWebsocket& websocket, const CCloudSettings& settings) {
  // Set before connect, so that the limit is already in place while connecting.
  websocket.setTimeout(kTimeout);
  websocket.connect(settings.remoteSettings().endpoint);
  // An ASSERT in a helper leaves only this helper; the calling test goes on with its next
  // statement.
  ASSERT_TRUE(websocket.isOpen());
  // The length is given because the text holds a zero byte: 7 for "session", 1 for the zero and 5
  // for "bytes" make 13. Built from the pointer alone, the string would end after 7 bytes and the
  // zero would go untested.
  websocket.send(std::string("session\0bytes", 13));
  EXPECT_EQ(websocket.receive(), std::string("session\0bytes", 13));
  websocket.close();
  EXPECT_FALSE(websocket.isOpen());
}

TEST(CloudStreamsTest, TheUrlsSchemeChoosesTheBaseStream) {
  // Declared first in the test, so it is destroyed last, after the streams and servers that are
  // made below it.
  ScopedEnvironment environment;
  TestAuthority authority;
  const std::shared_ptr<CStream> plain = makeBaseStream(settingsOf(plainServer(1)));
  // The cast gives null for another class, so the check is on the concrete stream behind the
  // common interface.
  EXPECT_NE(dynamic_cast<CPlainStream*>(plain.get()), nullptr);
  const std::shared_ptr<CStream> tls = makeBaseStream(settingsOf(tlsServer(1, authority)));
  EXPECT_NE(dynamic_cast<CTlsStream*>(tls.get()), nullptr);
  // An empty certificate path trusts the built-in roots.
  CCloudSettings service = settingsOf("CLOUD_KEY = 0123456789abcdef\nCLOUD_SECRET = s\n");
  // The temporary shared pointer lives until the end of the whole statement, so the raw pointer is
  // still valid inside the cast.
  EXPECT_NE(dynamic_cast<CTlsStream*>(makeBaseStream(service).get()), nullptr);
}

TEST(CloudStreamsTest, AMissingCertificateFileFailsTheTlsStream) {
  ScopedEnvironment environment;
  // Read outside the try block: an exception from the settings must not be mistaken for the one
  // expected from makeBaseStream.
  const CCloudSettings settings =
      settingsOf(plainServer(1) + "TLS_ENABLED = true\nTLS_CERTIFICATE_PATH = /nonexistent/roots.pem\n");
  try {
    (void)makeBaseStream(settings);
    ADD_FAILURE() << "no exception";
  } catch (const std::exception& e) {
    // Searching backwards from position 0 can only match at the start, so this is a prefix test: 0
    // when the text begins with the name, npos otherwise. The rest of the message is left open.
    EXPECT_EQ(std::string(e.what()).rfind("load_verify_file", 0), 0u) << e.what();
  }
}

TEST(CloudStreamsTest, ADirectWebsocketReachesAPlainService) {
  ScopedEnvironment environment;
  WebsocketTestServer service;
  const CCloudSettings settings = settingsOf(plainServer(service.port()));
  std::unique_ptr<CWebsocket> websocket = connectDirect(settings);
  ASSERT_NE(dynamic_cast<CAsioWebsocket*>(websocket.get()), nullptr);
  // connectDirect hands back a websocket that is not yet open; the caller sets the timeout and
  // connects.
  EXPECT_FALSE(websocket->isOpen());
  websocket->setTimeout(kTimeout);
  websocket->connect(settings.remoteSettings().endpoint);
  EXPECT_EQ(websocket->remoteAddress(), "127.0.0.1");
  websocket->close();
  roundTrip(*connectDirect(settings), settings);
  // One upgrade from the explicit connect above and one from roundTrip, which got a websocket of
  // its own.
  EXPECT_EQ(service.upgradeRequests().size(), 2u);
}

TEST(CloudStreamsTest, ADirectWebsocketReachesATlsServiceTrustingTheConfiguredAuthority) {
  ScopedEnvironment environment;
  TestAuthority authority;
  TlsWebsocketTestServer service(serverOptions(authority));
  const CCloudSettings settings = settingsOf(tlsServer(service.port(), authority));
  roundTrip(*connectDirect(settings), settings);
  // The client's close returning does not prove that the server has finished its record of the
  // connection, so the test waits before it reads the records.
  ASSERT_TRUE(service.waitForConnections(1));
  const auto connections = service.connections();
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_TRUE(connections[0].tlsDone);
  EXPECT_TRUE(connections[0].upgraded);
  EXPECT_EQ(connections[0].messagesEchoed, 1u);
}

TEST(CloudStreamsTest, AProxiedWebsocketAsksTheFirstProxyForATunnelToThePlainService) {
  ScopedEnvironment environment;
  WebsocketTestServer service;
  ConnectTestProxy proxy(ConnectTestProxy::tunnelling());
  // A second working proxy that must stay idle. If the wrong setting were chosen, the connection
  // would still succeed, and only its connection count would tell.
  ConnectTestProxy unused(ConnectTestProxy::tunnelling());
  const std::string target = "127.0.0.1:" + std::to_string(service.port());
  // An http target only gets HTTP_PROXY; the environment is not asked.
  environment.set("http_proxy", unused.url());
  const CCloudSettings settings = settingsOf(plainServer(service.port()) + "HTTPS_PROXY = " + unused.url() +
                                             "\nHTTP_PROXY = " + proxy.url() + "\n");
  // Three proxy settings were offered, two of them naming the unused proxy, and one entry is left.
  ASSERT_EQ(settings.proxies.size(), 1u);
  std::unique_ptr<CWebsocket> websocket = connectThroughProxy(settings);
  websocket->setTimeout(kTimeout);
  websocket->connect(settings.remoteSettings().endpoint);
  // Through a proxy the websocket reports an empty address, not that of the proxy.
  EXPECT_EQ(websocket->remoteAddress(), "");
  websocket->close();
  // Taken before the second round trip, so that exactly one request is expected.
  const auto requests = proxy.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n");
  EXPECT_EQ(unused.connectionCount(), 0u);
  roundTrip(*connectThroughProxy(settings), settings);
  EXPECT_EQ(service.upgradeRequests().size(), 2u);
}

TEST(CloudStreamsTest, AProxiedWebsocketRunsTlsInsideTheTunnel) {
  ScopedEnvironment environment;
  TestAuthority authority;
  TlsWebsocketTestServer service(serverOptions(authority));
  ConnectTestProxy proxy(ConnectTestProxy::tunnelling());
  const CCloudSettings settings =
      settingsOf(tlsServer(service.port(), authority) + "HTTPS_PROXY = " + proxy.url() + "\n");
  ASSERT_EQ(settings.proxies.size(), 1u);
  roundTrip(*connectThroughProxy(settings), settings);
  ASSERT_TRUE(service.waitForConnections(1));
  // The service itself completed the handshake, so TLS ran end to end and the proxy only passed
  // the bytes on.
  EXPECT_TRUE(service.connections()[0].tlsDone);
  const auto requests = proxy.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].rfind("CONNECT 127.0.0.1:" + std::to_string(service.port()) + " HTTP/1.1\r\n", 0), 0u);
}

TEST(CloudStreamsTest, NoProxyToConnectThrough) {
  ScopedEnvironment environment;
  try {
    (void)connectThroughProxy(settingsOf(plainServer(1)));
    ADD_FAILURE() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "No proxy to connect through.");
  }
}

// Gives a fixed answer without looking at the exception; the tests below need a classifier only
// because makeSessionMaker refuses an empty one.
void classifyForTest(std::exception_ptr /*error*/, std::int32_t& code, std::string& message) {
  code = 6;
  message = "callback failed";
}

// Unlike settingsOf, this hands over the file unread, since createRemoteSolver takes the
// configuration and reads the settings itself.
std::unique_ptr<ConfigFile> configurationOf(const std::string& text) {
  auto file = std::make_unique<ConfigFile>();
  file->loadString(text);
  return file;
}

TEST(CloudStreamsTest, TheRemoteSolverNeedsAConfiguration) {
  try {
    (void)createRemoteSolver(nullptr, makeSessionMaker(classifyForTest));
    ADD_FAILURE() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "A remote solver needs its configuration.");
  }
}

TEST(CloudStreamsTest, TheRemoteSolverConnectsThroughTheConfiguredProxy) {
  ScopedEnvironment environment;
  WebsocketTestServer service;
  // 407 is the HTTP status for a proxy that wants authentication.
  ConnectTestProxy proxy(ConnectTestProxy::answering(407));
  try {
    (void)createRemoteSolver(configurationOf(plainServer(service.port()) + "HTTP_PROXY = " + proxy.url() + "\n"),
                             makeSessionMaker(classifyForTest));
    ADD_FAILURE() << "no exception";
  } catch (const CloudError& e) {
    EXPECT_EQ(e.code(), 8);
    EXPECT_STREQ(e.what(),
                 "The proxy requires an authentication but authentication is not actually supported by Vorlan.");
  }
  EXPECT_EQ(proxy.requests().size(), 1u);
  // The refusal is final: the solver does not fall back to a direct connection, although the
  // service is listening.
  EXPECT_EQ(service.connectionCount(), 0u);
}

TEST(CloudStreamsTest, TheRemoteSolverOpensItsSessionOnTheDirectConnection) {
  ScopedEnvironment environment;
  // The echo sends the session's creation back as a call, which is no
  // result: the creation fails after the one message went out.
  WebsocketTestServer service;
  try {
    (void)createRemoteSolver(configurationOf(plainServer(service.port())), makeSessionMaker(classifyForTest));
    ADD_FAILURE() << "no exception";
  } catch (const CloudError& e) {
    EXPECT_STREQ(e.what(), "Unsupported message received");
  }
  EXPECT_EQ(service.upgradeRequests().size(), 1u);
  const auto messages = service.receivedMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].binary);
  // The payload is a binary document, so the test looks for the method name inside it and does not
  // compare it whole.
  EXPECT_NE(messages[0].payload.find("createSession"), std::string::npos);
}

}  // namespace cloud_streams_test
}  // namespace vorlan
