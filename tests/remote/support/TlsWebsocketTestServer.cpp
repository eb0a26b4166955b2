/*
 * Runs a blocking TLS websocket echo server on one thread and keeps a record of each connection
 * that ended. The constructor loads the certificate, binds a port and only then starts the thread,
 * which loops through accept, handshake, upgrade and echo. One mutex guards the records, the stop
 * flag and the descriptor of the current connection, through which the destructor interrupts a
 * session from outside.
 */
#include "remote/support/TlsWebsocketTestServer.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/time.h>

namespace vorlan::tls_test_server {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace server_detail {

int protocolNumber(TlsVersion version) {
  switch (version) {
    case TlsVersion::tls1_1:
      return TLS1_1_VERSION;
    case TlsVersion::tls1_2:
      return TLS1_2_VERSION;
    case TlsVersion::tls1_3:
      return TLS1_3_VERSION;
  }
  // Not reached for the named versions; OpenSSL reads 0 as no bound.
  return 0;
}

}  // namespace server_detail

struct TlsWebsocketTestServer::State {
  asio::io_context io;
  asio::ssl::context tls{asio::ssl::context::tls_server};
  tcp::acceptor acceptor{io};
  int currentSocket = -1;  // guarded by the server's mutex
};

TlsWebsocketTestServer::TlsWebsocketTestServer(const TlsServerOptions& options) : state_(std::make_unique<State>()) {
  SSL_CTX* native = state_->tls.native_handle();
  // Old protocol versions are refused by the default security level.
  if (options.minVersion == TlsVersion::tls1_1) SSL_CTX_set_cipher_list(native, "DEFAULT:@SECLEVEL=0");
  SSL_CTX_set_min_proto_version(native, server_detail::protocolNumber(options.minVersion));
  SSL_CTX_set_max_proto_version(native, server_detail::protocolNumber(options.maxVersion));
  // A bad certificate or key file throws here, before the thread exists, so nothing is left to
  // join.
  state_->tls.use_certificate_chain_file(options.certificateChainFile.string());
  state_->tls.use_private_key_file(options.keyFile.string(), asio::ssl::context::pem);

  // Port 0 lets the system pick a free port, which is read back below once the socket is bound.
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  state_->acceptor.open(endpoint.protocol());
  state_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  state_->acceptor.bind(endpoint);
  state_->acceptor.listen();
  port_ = state_->acceptor.local_endpoint().port();
  thread_ = std::thread([this] { run(); });
}

TlsWebsocketTestServer::~TlsWebsocketTestServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Shuts down without closing, because the server thread still owns the descriptor; its blocked
    // read or write then returns.
    if (state_->currentSocket >= 0) ::shutdown(state_->currentSocket, SHUT_RDWR);
  }
  // Wakes the blocking accept.
  try {
    asio::io_context io;
    tcp::socket wake(io);
    boost::system::error_code ignored;
    wake.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_), ignored);
  } catch (...) {
  }
  thread_.join();
}

bool TlsWebsocketTestServer::waitForConnections(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // Counts ended connections, failed handshakes included; false means the limit passed first.
  return changed_.wait_for(lock, limit, [&] { return records_.size() >= count; });
}

std::vector<ConnectionRecord> TlsWebsocketTestServer::connections() const {
  std::lock_guard lock(mutex_);
  return records_;
}

void TlsWebsocketTestServer::run() {
  for (;;) {
    tcp::socket socket(state_->io);
    boost::system::error_code error;
    state_->acceptor.accept(socket, error);
    {
      std::lock_guard lock(mutex_);
      // The flag and the descriptor share one lock: either this sees the stop, or the destructor
      // sees the socket and shuts it down.
      if (stopping_) return;
      if (error) continue;
      state_->currentSocket = socket.native_handle();
    }
    // A client that stops talking cannot hold the server longer than this.
    timeval timeout{2, 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);

    ConnectionRecord record;
    beast::websocket::stream<asio::ssl::stream<tcp::socket>> ws(std::move(socket), state_->tls);
    auto& tls = ws.next_layer();
    tls.handshake(asio::ssl::stream_base::server, error);
    if (error) {
      record.tlsError = error.message();
    } else {
      record.tlsDone = true;
      record.protocol = SSL_get_version(tls.native_handle());
      if (const char* name = SSL_get_servername(tls.native_handle(), TLSEXT_NAMETYPE_host_name)) {
        record.serverName = name;
      }
      beast::flat_buffer buffer;
      beast::http::request<beast::http::string_body> request;
      // The request is read by hand, so that its host and target can be recorded before the
      // upgrade is answered.
      beast::http::read(tls, buffer, request, error);
      if (!error) {
        record.requestHost = std::string(request[beast::http::field::host]);
        record.requestTarget = std::string(request.target());
        ws.binary(true);
        ws.accept(request, error);
      }
      if (!error) {
        record.upgraded = true;
        for (;;) {
          beast::flat_buffer message;
          ws.read(message, error);
          if (error) break;
          // Echoes in the type received, so text comes back as text and binary as binary.
          ws.binary(ws.got_binary());
          ws.write(message.data(), error);
          if (error) break;
          ++record.messagesEchoed;
        }
      }
    }
    {
      std::lock_guard lock(mutex_);
      // Cleared before the socket is closed below; otherwise the destructor could shut down a
      // descriptor number already reused.
      state_->currentSocket = -1;
      records_.push_back(std::move(record));
    }
    changed_.notify_all();
    boost::system::error_code ignored;
    ws.next_layer().next_layer().close(ignored);
  }
}

}  // namespace vorlan::tls_test_server
