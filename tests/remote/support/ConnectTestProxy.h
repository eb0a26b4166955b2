// An HTTP CONNECT proxy on 127.0.0.1 for the network tests. Each connection
// reads one request up to its empty line, records its text, and answers
// with the scripted reply text; a tunnelling proxy then connects to the
// requested target, which must be a loopback address, and relays bytes both
// ways until either side goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "remote/support/LoopbackListener.h"

namespace vorlan::remote_test {

class ConnectTestProxy {
public:
  struct Behaviour {
    std::string reply;             // sent as it is
    bool tunnel = false;           // then relay to the requested target
    bool closeAfterReply = false;  // else wait for the client to go
  };

  // "HTTP/1.1 200 Connection established", no other field, then the tunnel.
  static Behaviour tunnelling();
  // The status with its reason phrase and "Content-Length: 0".
  static Behaviour answering(unsigned status);
  // Any text, e.g. a reply cut short.
  static Behaviour replying(std::string text, bool closeAfterReply);

  explicit ConnectTestProxy(Behaviour behaviour);
  ~ConnectTestProxy();

  ConnectTestProxy(const ConnectTestProxy&) = delete;
  ConnectTestProxy& operator=(const ConnectTestProxy&) = delete;

  std::uint16_t port() const noexcept { return listener_->port(); }
  // "http://127.0.0.1:<port>"
  std::string url() const;

  std::size_t connectionCount() const { return listener_->connectionCount(); }
  // The text of each request, up to and with its empty line.
  std::vector<std::string> requests() const;
  std::vector<std::string> sessionErrors() const { return listener_->sessionErrors(); }

  void stop() { listener_->stop(); }

private:
  void run(boost::asio::ip::tcp::socket client);
  void tunnel(boost::asio::ip::tcp::socket& client, const std::string& target, const std::string& early);

  Behaviour behaviour_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::unique_ptr<LoopbackListener> listener_;
};

}  // namespace vorlan::remote_test
