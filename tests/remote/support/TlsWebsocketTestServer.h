// A websocket server over TLS on 127.0.0.1 for tests, written directly on
// Boost.Beast and Asio (blocking calls on one thread of its own). It serves
// one connection at a time: TLS handshake with the given certificate chain
// and key, websocket accept, then it echoes every message until the client
// closes. It records what each connection showed: whether the TLS handshake
// succeeded and with which protocol, the server name the client indicated,
// and the upgrade request.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vorlan::tls_test_server {

enum class TlsVersion { tls1_1, tls1_2, tls1_3 };

struct TlsServerOptions {
  std::filesystem::path certificateChainFile;  // PEM, the server's certificate first
  std::filesystem::path keyFile;               // PEM private key
  TlsVersion minVersion = TlsVersion::tls1_2;
  TlsVersion maxVersion = TlsVersion::tls1_3;
};

struct ConnectionRecord {
  bool tlsDone = false;
  std::string tlsError;    // the server side's handshake error, when it failed
  std::string protocol;    // "TLSv1.2", "TLSv1.3", ...
  std::string serverName;  // the indicated server name, empty without one
  bool upgraded = false;
  std::string requestHost;    // "Host" of the upgrade request
  std::string requestTarget;  // its target
  std::size_t messagesEchoed = 0;
};

class TlsWebsocketTestServer {
public:
  explicit TlsWebsocketTestServer(const TlsServerOptions& options);
  // Stops accepting, ends the current connection and joins the thread.
  ~TlsWebsocketTestServer();
  TlsWebsocketTestServer(const TlsWebsocketTestServer&) = delete;
  TlsWebsocketTestServer& operator=(const TlsWebsocketTestServer&) = delete;

  std::uint16_t port() const noexcept { return port_; }

  // Waits (at most `limit`) until `count` connections have ended.
  bool waitForConnections(std::size_t count, std::chrono::milliseconds limit = std::chrono::milliseconds(20000));
  std::vector<ConnectionRecord> connections() const;

private:
  struct State;
  void run();

  std::unique_ptr<State> state_;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ConnectionRecord> records_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace vorlan::tls_test_server
