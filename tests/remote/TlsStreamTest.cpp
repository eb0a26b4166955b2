/*
 * Exercises CTlsStream on the local machine: loading trusted certificates, checking the server's
 * chain and host name, protocol versions, tunnels through a proxy and the lines written for a
 * refused certificate. In the connecting tests the stream's operations are posted to an IoThread,
 * while the test thread blocks on a future until the handler has run. Where such a test records
 * trace lines, the context is installed only while the stream is made, so lines that turn up later
 * show that the stream kept it. Sockets are closed before the IoThread goes, because its
 * destructor joins a thread that runs on while operations are pending.
 */
#include "remote/TlsStream.h"

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>

#include <openssl/x509_vfy.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/TraceContext.h"
#include "remote/ProxyStream.h"
#include "remote/support/ConnectTestProxy.h"
#include "remote/support/TestCertificates.h"
#include "remote/support/TlsWebsocketTestServer.h"

namespace vorlan::tls_stream_test {

using test_certificates::CertificateRequest;
using test_certificates::Identity;
using test_certificates::TestAuthority;
using tls_test_server::TlsServerOptions;
using tls_test_server::TlsVersion;
using tls_test_server::TlsWebsocketTestServer;

constexpr auto kWait = std::chrono::seconds(20);

// An I/O context run by a thread of its own, as the library's I/O thread
// runs it: no trace context is installed there.
class IoThread {
public:
  // The guard counts as work, so run() does not return at once although nothing has been posted
  // yet.
  IoThread() : guard_(io_.get_executor()), thread_([this] { io_.run(); }) {}
  // Every operation the test started has ended by now; the thread leaves
  // when the context runs out of work.
  ~IoThread() {
    // Without this reset run() would never return and the join below would block for good.
    // Operations still pending keep run() going too, which is why tests close their sockets first.
    guard_.reset();
    thread_.join();
  }
  boost::asio::io_context& io() { return io_; }

private:
  // Members are built in this order: the guard needs the context, and the thread must start last,
  // when both exist.
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  std::thread thread_;
};

// Collects whatever is written to it as one string. The mutex is needed because lines are written
// on the I/O thread while the test thread may call text().
class RecordingTraceHandler final : public TraceHandler {
public:
  void write(const char* text, std::int32_t length) override {
    std::lock_guard lock(mutex_);
    // The length decides how much is taken, so the text needs no terminating zero.
    text_.append(text, static_cast<std::size_t>(length));
  }
  std::string text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }

private:
  mutable std::mutex mutex_;
  std::string text_;
};

// A trace context whose "cloud" channel has the given verbosity.
struct CloudTrace {
  // The channel holds a plain pointer to the handler member. The handler's mutex makes this struct
  // neither copyable nor movable, so that pointer stays good for as long as the CloudTrace lives.
  explicit CloudTrace(std::int32_t verbosity) { context.channel(TraceChannel::Cloud) = {verbosity, &handler}; }
  RecordingTraceHandler handler;
  TraceContext context;
};

TlsServerOptions serverOptions(const Identity& identity) {
  TlsServerOptions options;
  options.certificateChainFile = identity.certificateFile;
  options.keyFile = identity.keyFile;
  return options;
}

CUrl loopbackUrl(std::uint16_t port) { return CUrl("https://127.0.0.1:" + std::to_string(port)); }

// Runs one stream operation on the I/O thread and waits for its handler.
std::optional<boost::system::error_code> await(IoThread& io, const std::function<void(CStream::Handler)>& start) {
  // The promise is shared with the handler, so a handler that runs after the wait has timed out
  // still finds a live object to write to.
  auto promise = std::make_shared<std::promise<boost::system::error_code>>();
  auto future = promise->get_future();
  // The operation is started from the I/O thread as well, so that the stream is not used from two
  // threads at once. The start function is copied into the posted task, but what it captured by
  // reference must outlive the operation.
  boost::asio::post(io.io(), [start, promise] {
    start([promise](boost::system::error_code error) { promise->set_value(error); });
  });
  if (future.wait_for(kWait) != std::future_status::ready) return std::nullopt;
  return future.get();
}

std::optional<boost::system::error_code> connect(IoThread& io, const std::shared_ptr<CTlsStream>& stream,
                                                 const CUrl& url) {
  return await(io, [stream, url](CStream::Handler handler) { stream->asyncConnect(url, std::move(handler)); });
}

// Closes the stream's socket on the I/O thread, so that no operation is left.
void closeOnIoThread(IoThread& io, const std::shared_ptr<CTlsStream>& stream) {
  std::promise<void> done;
  boost::asio::post(io.io(), [&] {
    stream->closeSocket();
    done.set_value();
  });
  done.get_future().wait_for(kWait);
}

// Connects a stream made under `trace` (may be null) with `options` to the
// server, and returns the handler's error. `connectUrl` defaults to the
// loopback URL of the server.
struct ConnectResult {
  std::optional<boost::system::error_code> error;
  std::string lines;
};

// With bindUrlToServer the stream is made with the server's own URL, so the caller can leave
// options.url empty. Without it options.url stays as given, and the name to be checked can differ
// from the address connected to.
ConnectResult connectOnce(const TlsServerOptions& server, TlsStreamOptions options, std::int32_t verbosity,
                          bool bindUrlToServer = true) {
  TlsWebsocketTestServer service(server);
  if (bindUrlToServer) options.url = loopbackUrl(service.port());
  CloudTrace trace(verbosity);
  ConnectResult result;
  {
    // The inner block ends before the trace is read: the stream reference goes first, then the
    // IoThread joins its thread, so no line can be added after that.
    IoThread io;
    std::shared_ptr<CTlsStream> stream;
    {
      // Only the construction runs under the trace context. The connect below is started on a
      // thread without one, so the lines in the result depend on the context the stream was made
      // under.
      ScopedTraceContext scope(&trace.context);
      stream = std::make_shared<CTlsStream>(io.io(), options);
    }
    // The connection goes to the loopback server whatever options.url says.
    result.error = connect(io, stream, loopbackUrl(service.port()));
    closeOnIoThread(io, stream);
  }
  service.waitForConnections(1);
  result.lines = trace.handler.text();
  return result;
}

// Gives the text as the handler receives it, with channel prefix and line end: "x" becomes
// "<cloud> x" and a newline. An expected value built from it also fixes the number of lines.
std::string cloudLine(const std::string& text) { return "<cloud> " + text + "\n"; }

TEST(TlsStreamTest, UnreadableCertificateFileFailsConstructionWithLoadVerifyFile) {
  TestAuthority authority;
  const std::filesystem::path noCertificate = authority.writeFile("empty.pem", "no certificate here\n");
  // A missing file, a file without a certificate, a folder.
  for (const std::filesystem::path& path : {authority.folder() / "missing.pem", noCertificate, authority.folder()}) {
    SCOPED_TRACE(path.string());
    boost::asio::io_context io;
    // Nothing connects to port 1 here and the context is never run: the failure has to come from
    // the constructor itself.
    TlsStreamOptions options{CUrl("https://127.0.0.1:1"), path.string()};
    try {
      CTlsStream stream(io, options);
      ADD_FAILURE() << "the stream was made";
    } catch (const boost::system::system_error& error) {
      // Searching backwards from position 0 can only match at the very start, so this is a prefix
      // test. The rest of the text, which depends on the cause, is left open and only printed on
      // failure.
      EXPECT_EQ(std::string(error.what()).rfind("load_verify_file", 0), 0u) << error.what();
    }
  }
}

TEST(TlsStreamTest, ConnectsWithTheAuthorityFileAndCarriesMessages) {
  TestAuthority authority;
  TlsWebsocketTestServer service(serverOptions(authority.loopbackServer()));
  // At verbosity 2 refusals would be written, so the empty text at the end shows that a successful
  // connection adds no line.
  CloudTrace trace(2);
  // Declared before the I/O thread: the handlers write into them.
  const std::string message = "hello over tls";
  std::string received;
  bool done = false;
  {
    IoThread io;
    std::shared_ptr<CTlsStream> stream;
    // The path and query are there to be found again in the request target the server records.
    const CUrl url("https://127.0.0.1:" + std::to_string(service.port()) + "/solve?x=1");
    {
      ScopedTraceContext scope(&trace.context);
      stream = std::make_shared<CTlsStream>(io.io(), TlsStreamOptions{url, authority.rootFile().string()});
    }
    EXPECT_FALSE(stream->isOpen());
    EXPECT_EQ(stream->remoteAddress(), "");
    auto error = connect(io, stream, url);
    ASSERT_TRUE(error.has_value());
    ASSERT_FALSE(*error) << error->message();
    EXPECT_TRUE(stream->isOpen());
    EXPECT_EQ(stream->remoteAddress(), "127.0.0.1");
    EXPECT_TRUE(stream->lowestLayer().is_open());
    EXPECT_EQ(stream->writeBufferSize(), 4096u);

    // One message there and back.
    auto written = await(io, [&](CStream::Handler handler) {
      // The write handler takes three arguments where await() expects one, so the lambda passes on
      // the error alone.
      stream->asyncWriteSome(true, message.data(), message.size(),
                             [handler](boost::system::error_code e, std::size_t, bool) { handler(e); });
    });
    ASSERT_TRUE(written.has_value());
    EXPECT_FALSE(*written);
    // One read may deliver only part of a message, so reading goes on until the handler reports
    // the end. The comparison after the loop expects the parts to be gathered in the same string.
    while (!done) {
      auto read = await(io, [&](CStream::Handler handler) {
        stream->asyncReadSome(received, [&done, handler](boost::system::error_code e, std::size_t, bool messageDone) {
          // Written on the I/O thread and read by the loop on the test thread. That needs no lock,
          // because the value is set before handler(e) fulfils the promise that await() waits for.
          done = messageDone;
          handler(e);
        });
      });
      ASSERT_TRUE(read.has_value());
      ASSERT_FALSE(*read) << read->message();
    }
    EXPECT_EQ(received, message);
    auto closed = await(io, [&](CStream::Handler handler) { stream->asyncClose(std::move(handler)); });
    ASSERT_TRUE(closed.has_value());
    EXPECT_FALSE(*closed) << closed->message();
    EXPECT_FALSE(stream->isOpen());
  }
  // Checked after the inner block, when the client is closed and its thread has ended. The
  // server's records are read only once it reports the connection as finished waiting for.
  ASSERT_TRUE(service.waitForConnections(1));
  auto records = service.connections();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].tlsDone);
  EXPECT_TRUE(records[0].upgraded);
  EXPECT_EQ(records[0].protocol, "TLSv1.3");
  // The URL's host is an IP address, and no server name is expected in the handshake. The Host
  // header still carries the address, together with the port.
  EXPECT_EQ(records[0].serverName, "");
  EXPECT_EQ(records[0].requestHost, "127.0.0.1:" + std::to_string(service.port()));
  EXPECT_EQ(records[0].requestTarget, "/solve?x=1");
  EXPECT_EQ(records[0].messagesEchoed, 1u);
  EXPECT_EQ(trace.handler.text(), "");
}

TEST(TlsStreamTest, BuiltInRootsAndAnotherAuthoritysFileRefuseTheTestAuthority) {
  TestAuthority authority;
  TestAuthority otherAuthority;
  const Identity server = authority.loopbackServer();
  // Built-in roots: the test root is none of them.
  ConnectResult builtIn = connectOnce(serverOptions(server), TlsStreamOptions{}, 1);
  // Two separate questions: whether the handler ran in time, and then whether it reported an
  // error. A timeout must not pass for a refusal.
  ASSERT_TRUE(builtIn.error.has_value());
  EXPECT_TRUE(*builtIn.error);
  EXPECT_EQ(builtIn.lines, cloudLine("The remote certificate cannot be trusted (error code: 20)"));
  // A file replaces the built-in set: only its authority is trusted.
  ConnectResult other =
      connectOnce(serverOptions(server), TlsStreamOptions{CUrl(), otherAuthority.rootFile().string()}, 1);
  ASSERT_TRUE(other.error.has_value());
  EXPECT_TRUE(*other.error);
  EXPECT_EQ(other.lines, cloudLine("The remote certificate cannot be trusted (error code: 20)"));
}

// The certificate names the loopback host and address, so a refusal comes from its being
// self-signed and not from a name that does not match.
Identity selfSignedLoopback(TestAuthority& authority) {
  CertificateRequest request;
  request.dnsNames = {"localhost"};
  request.ipAddresses = {"127.0.0.1"};
  return authority.selfSigned(request);
}

TEST(TlsStreamTest, RefusedCertificatesWriteOneCloudLineAtVerbosityOne) {
  // The lines are the whole text expected from the handler. The pairs of rows show that verbosity
  // 3 adds nothing to verbosity 1, and that verbosity 0 silences the line while the connection is
  // still refused.
  struct Row {
    const char* name;
    std::function<Identity(TestAuthority&)> make;
    std::int32_t verbosity;
    std::string lines;
  };
  const std::vector<Row> rows = {
      {"expired", [](TestAuthority& a) { return a.expiredServer(); }, 1,
       cloudLine("The certificate has expired and is not longer valid (error code: 10)")},
      {"not yet valid", [](TestAuthority& a) { return a.notYetValidServer(); }, 1,
       cloudLine("The certificate is not yet valid (error code: 9)")},
      {"self-signed", selfSignedLoopback, 1,
       cloudLine("The certificate chain contains untrusted certificates or contains self signed certificates "
                 "(error code: 18)")},
      {"self-signed, verbosity 3", selfSignedLoopback, 3,
       cloudLine("The certificate chain contains untrusted certificates or contains self signed certificates "
                 "(error code: 18)")},
      {"self-signed, verbosity 0", selfSignedLoopback, 0, ""},
      {"expired, verbosity 0", [](TestAuthority& a) { return a.expiredServer(); }, 0, ""},
      // A valid chain for another host: refused without a line.
      {"other host", [](TestAuthority& a) { return a.otherHostServer(); }, 1, ""},
  };
  TestAuthority authority;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ConnectResult result =
        connectOnce(serverOptions(row.make(authority)), TlsStreamOptions{CUrl(), authority.rootFile().string()},
                    row.verbosity);
    ASSERT_TRUE(result.error.has_value());
    EXPECT_TRUE(*result.error);
    // The category tells a failed handshake from a plain socket error such as a refused
    // connection. name() returns a C string, so one side is made a std::string to compare the text
    // and not the pointers.
    EXPECT_EQ(result.error->category().name(), std::string("asio.ssl")) << result.error->message();
    EXPECT_EQ(result.lines, row.lines);
  }
}

TEST(TlsStreamTest, RefusalWithoutAnyTraceContextWritesNothingAndFails) {
  TestAuthority authority;
  TlsWebsocketTestServer service(serverOptions(selfSignedLoopback(authority)));
  IoThread io;
  // Made with no ScopedTraceContext in force, so there is no handler to write the refusal to. The
  // caller must get the error all the same.
  auto stream = std::make_shared<CTlsStream>(
      io.io(), TlsStreamOptions{loopbackUrl(service.port()), authority.rootFile().string()});
  auto error = connect(io, stream, loopbackUrl(service.port()));
  ASSERT_TRUE(error.has_value());
  EXPECT_TRUE(*error);
  closeOnIoThread(io, stream);
}

TEST(TlsStreamTest, HostNameRulesOfTheServersCertificate) {
  struct Row {
    const char* name;
    std::string commonName;
    std::vector<std::string> dnsNames;
    std::vector<std::string> ipAddresses;
    std::string host;  // of the URL the stream is made with
    bool accepted;
  };
  const std::vector<Row> rows = {
      {"IP entry equal to an IP host", "x", {}, {"127.0.0.1"}, "127.0.0.1", true},
      {"IPv6 entry equal to an IPv6 host", "x", {}, {"::1"}, "::1", true},
      {"IP entry of another address", "x", {}, {"127.0.0.2"}, "127.0.0.1", false},
      {"DNS entry spelling an IP host", "x", {"127.0.0.1"}, {}, "127.0.0.1", false},
      {"common name spelling an IP host", "127.0.0.1", {}, {}, "127.0.0.1", true},
      {"IP entry for a DNS host", "x", {}, {"127.0.0.1"}, "localhost", false},
      {"DNS entry", "x", {"localhost"}, {}, "localhost", true},
      {"DNS entry, letters in other case", "x", {"service.example.org"}, {}, "Service.EXAMPLE.org", true},
      {"wildcard over one label", "x", {"*.example.org"}, {}, "www.example.org", true},
      {"wildcard over no dot", "x", {"*.example.org"}, {}, "a.b.example.org", false},
      {"wildcard inside a label", "x", {"s*.example.org"}, {}, "solver.example.org", true},
      {"wildcard matching nothing", "x", {"solver*.example.org"}, {}, "solver.example.org", true},
      {"no entry matches: the common name", "service.example.org", {"other.example"}, {}, "service.example.org", true},
      {"no entry and no common name matches", "other.example", {"other.example"}, {}, "service.example.org", false},
  };
  TestAuthority authority;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CertificateRequest request;
    request.commonName = row.commonName;
    request.dnsNames = row.dnsNames;
    request.ipAddresses = row.ipAddresses;
    TlsStreamOptions options;
    // The name checked is the host of the URL the stream is made with; the
    // connection itself goes to the loopback server.
    options.url = CUrl("https://" + (row.host.find(':') != std::string::npos ? "[" + row.host + "]" : row.host) +
                       ":443");
    options.certificatePath = authority.rootFile().string();
    // Passing false keeps the URL built above; otherwise connectOnce would replace it and every
    // row would check 127.0.0.1.
    ConnectResult result = connectOnce(serverOptions(authority.issue(request)), options, 1, false);
    ASSERT_TRUE(result.error.has_value());
    EXPECT_EQ(!*result.error, row.accepted) << result.error->message();
    // Holds for the refused rows too: the chain is valid there, and a name that does not match is
    // refused without a line even at verbosity 1.
    EXPECT_EQ(result.lines, "");
  }
}

TEST(TlsStreamTest, NegotiatesTls12AndTls13WithoutServerNameAndRefusesTls11) {
  // The protocol is the one the server should record, empty when no handshake completes. The row
  // that allows 1.2 to 1.3 shows that the higher version is chosen when both are on offer.
  struct Row {
    TlsVersion minVersion;
    TlsVersion maxVersion;
    bool connects;
    std::string protocol;
  };
  const std::vector<Row> rows = {
      {TlsVersion::tls1_2, TlsVersion::tls1_2, true, "TLSv1.2"},
      {TlsVersion::tls1_3, TlsVersion::tls1_3, true, "TLSv1.3"},
      {TlsVersion::tls1_2, TlsVersion::tls1_3, true, "TLSv1.3"},
      {TlsVersion::tls1_1, TlsVersion::tls1_1, false, ""},
  };
  TestAuthority authority;
  // All rows use the same certificate, so the permitted versions are the only thing that can
  // change the outcome.
  const Identity server = authority.loopbackServer();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.protocol.empty() ? "TLS 1.1 only" : row.protocol);
    TlsServerOptions options = serverOptions(server);
    options.minVersion = row.minVersion;
    options.maxVersion = row.maxVersion;
    TlsWebsocketTestServer service(options);
    {
      IoThread io;
      auto stream = std::make_shared<CTlsStream>(
          io.io(), TlsStreamOptions{loopbackUrl(service.port()), authority.rootFile().string()});
      auto error = connect(io, stream, loopbackUrl(service.port()));
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(!*error, row.connects) << error->message();
      if (!row.connects) {
        EXPECT_EQ(error->category().name(), std::string("asio.ssl"));
        // OpenSSL's protocol-version error (the server's alert).
        EXPECT_NE(error->message().find("protocol version"), std::string::npos) << error->message();
      }
      closeOnIoThread(io, stream);
    }
    // The server records a connection whose handshake failed as well, with tlsDone false, so there
    // is one record to look at in each row.
    ASSERT_TRUE(service.waitForConnections(1));
    auto records = service.connections();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].tlsDone, row.connects) << records[0].tlsError;
    EXPECT_EQ(records[0].upgraded, row.connects);
    EXPECT_EQ(records[0].protocol, row.protocol);
    EXPECT_EQ(records[0].serverName, "");
  }
}

TEST(TlsStreamTest, ServerSideHandshakeFailsWithTheTlsLibrarysError) {
  TestAuthority authority;
  IoThread io;
  // Port 0 lets the system choose a free port, which is read back below for the URLs. The acceptor
  // listens from here on, so the client's connection can queue up even before the accept has
  // started.
  boost::asio::ip::tcp::acceptor acceptor(io.io(),
                                          {boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(0)});
  const auto port = acceptor.local_endpoint().port();
  // This side is given only a URL and an empty certificate path, and its handshake is the one
  // expected to fail.
  auto server = std::make_shared<CTlsStream>(io.io(), TlsStreamOptions{loopbackUrl(port), ""});
  auto client = std::make_shared<CTlsStream>(io.io(), TlsStreamOptions{loopbackUrl(port), authority.rootFile().string()});
  auto accepted = std::make_shared<std::promise<boost::system::error_code>>();
  auto acceptedFuture = accepted->get_future();
  // The accept and the connect must be pending together, as each handshake waits for the other
  // side. await() would block on the first, so both are posted here with promises of their own.
  boost::asio::post(io.io(), [&, accepted] {
    server->asyncAccept(acceptor, [accepted](boost::system::error_code error) { accepted->set_value(error); });
  });
  auto connected = std::make_shared<std::promise<boost::system::error_code>>();
  auto connectedFuture = connected->get_future();
  boost::asio::post(io.io(), [&, connected] {
    client->asyncConnect(loopbackUrl(port), [connected](boost::system::error_code error) { connected->set_value(error); });
  });
  ASSERT_EQ(acceptedFuture.wait_for(kWait), std::future_status::ready);
  auto error = acceptedFuture.get();
  EXPECT_TRUE(error);
  EXPECT_EQ(error.category().name(), std::string("asio.ssl")) << error.message();
  // The address is known although the handshake failed, since the TCP connection had already been
  // accepted.
  EXPECT_EQ(server->remoteAddress(), "127.0.0.1");
  // The client cannot complete its handshake with that server.
  closeOnIoThread(io, server);
  ASSERT_EQ(connectedFuture.wait_for(kWait), std::future_status::ready);
  EXPECT_TRUE(connectedFuture.get());
  closeOnIoThread(io, client);
  std::promise<void> closed;
  // The acceptor belongs to the I/O thread by now, so it is closed there. The wait keeps the
  // captured locals alive until the task has run.
  boost::asio::post(io.io(), [&] {
    acceptor.close();
    closed.set_value();
  });
  closed.get_future().wait();
}

TEST(TlsStreamTest, HandshakesThroughAConnectTunnelCheckingTheEndpointsName) {
  struct Row {
    // A refusal through the tunnel must look as it does on a direct connection: the wrong host
    // gives no line, the expired certificate gives the same one.
    const char* name;
    std::function<Identity(TestAuthority&)> make;
    bool accepted;
    std::string lines;
  };
  const std::vector<Row> rows = {
      {"valid", [](TestAuthority& a) { return a.loopbackServer(); }, true, ""},
      {"other host", [](TestAuthority& a) { return a.otherHostServer(); }, false, ""},
      {"expired", [](TestAuthority& a) { return a.expiredServer(); }, false,
       cloudLine("The certificate has expired and is not longer valid (error code: 10)")},
  };
  TestAuthority authority;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TlsWebsocketTestServer service(serverOptions(row.make(authority)));
    remote_test::ConnectTestProxy proxy(remote_test::ConnectTestProxy::tunnelling());
    CloudTrace trace(1);
    const CUrl endpoint = loopbackUrl(service.port());
    {
      IoThread io;
      std::shared_ptr<CTlsStream> inner;
      {
        ScopedTraceContext scope(&trace.context);
        // Only the inner stream is made under the trace context; the proxy stream around it is
        // made outside. The name to check comes from the endpoint URL given here, not from the
        // proxy's URL.
        inner = std::make_shared<CTlsStream>(io.io(), TlsStreamOptions{endpoint, authority.rootFile().string()});
      }
      auto stream = std::make_shared<CProxyStream>(io.io(), CUrl(proxy.url()), inner);
      auto error = await(io, [&](CStream::Handler handler) { stream->asyncConnect(endpoint, std::move(handler)); });
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(!*error, row.accepted) << error->message();
      EXPECT_EQ(stream->isOpen(), row.accepted);
      // The proxy stream made the connection, not the TLS stream.
      EXPECT_EQ(inner->remoteAddress(), "");
      // Written out again because closeOnIoThread takes a CTlsStream, and here the outer proxy
      // stream has to be closed.
      std::promise<void> closed;
      boost::asio::post(io.io(), [&] {
        stream->closeSocket();
        closed.set_value();
      });
      closed.get_future().wait_for(kWait);
    }
    ASSERT_TRUE(service.waitForConnections(1));
    auto records = service.connections();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].tlsDone, row.accepted) << records[0].tlsError;
    EXPECT_EQ(records[0].upgraded, row.accepted);
    EXPECT_EQ(records[0].serverName, "");
    if (row.accepted) {
      EXPECT_EQ(records[0].requestHost, "127.0.0.1:" + std::to_string(service.port()));
    }
    auto requests = proxy.requests();
    // Exactly one CONNECT is expected even when the certificate is refused, so a refusal must not
    // lead to another attempt.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].rfind("CONNECT 127.0.0.1:" + std::to_string(service.port()) + " HTTP/1.1\r\n", 0), 0u)
        << requests[0];
    EXPECT_EQ(trace.handler.text(), row.lines);
  }
}

TEST(TlsStreamTest, RefusalLinesByVerificationError) {
  // The error is OpenSSL's verification code. Codes 20 and 27 share one text, as do 18 and 19, and
  // codes without a text of their own, such as 7 and 62, get the general one. X509_V_OK gives
  // "Unknown error" with no code after it.
  struct Row {
    int error;
    std::string line;
  };
  const std::vector<Row> rows = {
      {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, "The remote certificate cannot be trusted (error code: 20)"},
      {X509_V_ERR_CERT_UNTRUSTED, "The remote certificate cannot be trusted (error code: 27)"},
      {X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT,
       "The certificate chain contains untrusted certificates or contains self signed certificates (error code: 18)"},
      {X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN,
       "The certificate chain contains untrusted certificates or contains self signed certificates (error code: 19)"},
      {X509_V_ERR_CERT_NOT_YET_VALID, "The certificate is not yet valid (error code: 9)"},
      {X509_V_ERR_CERT_HAS_EXPIRED, "The certificate has expired and is not longer valid (error code: 10)"},
      {X509_V_OK, "Unknown error"},
      {X509_V_ERR_CERT_SIGNATURE_FAILURE, "Error during the validation of the remote certificate (error code: 7)"},
      {X509_V_ERR_HOSTNAME_MISMATCH, "Error during the validation of the remote certificate (error code: 62)"},
  };
  // Never run: verifyCertificate is called directly on the test thread, which is also why the
  // trace context may stay installed for the whole test.
  boost::asio::io_context io;
  CloudTrace trace(1);
  ScopedTraceContext scope(&trace.context);
  CTlsStream stream(io, TlsStreamOptions{});
  // The handler keeps everything written so far, so the expected text grows by one line per row.
  // After the third row it holds three lines, and a surplus line would show at once.
  std::string expected;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.error);
    EXPECT_EQ(CTlsStream::refusalMessage(row.error), row.line);
    // Called as OpenSSL calls it for a certificate that failed its checks.
    X509_STORE_CTX* context = X509_STORE_CTX_new();
    ASSERT_NE(context, nullptr);
    // The context has no certificate or store, only this error code, so the line can depend on
    // nothing else.
    X509_STORE_CTX_set_error(context, row.error);
    boost::asio::ssl::verify_context verify(context);
    // The false argument is the result of OpenSSL's own check, and the callback must not turn it
    // into acceptance.
    EXPECT_FALSE(stream.verifyCertificate(CUrl("https://127.0.0.1:1"), false, verify));
    // The verify_context only wraps the pointer and does not free it.
    X509_STORE_CTX_free(context);
    expected += cloudLine(row.line);
    EXPECT_EQ(trace.handler.text(), expected);
  }
}

}  // namespace vorlan::tls_stream_test
