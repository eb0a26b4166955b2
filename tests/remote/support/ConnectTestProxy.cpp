/*
 * A small HTTP proxy for tests that answers each connection with a behaviour fixed at
 * construction. The listener hands every accepted socket to run(), which reads the request header,
 * records it and then either sends a canned reply or opens a tunnel. A tunnel connects to a
 * loopback target and copies bytes both ways with two threads until one side ends. The recorded
 * requests are guarded by a mutex, so a test can read them while connections are being served.
 */
#include "remote/support/ConnectTestProxy.h"

#include <array>
#include <thread>
#include <utility>

#include <sys/socket.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/system/error_code.hpp>

namespace vorlan::remote_test {

namespace connect_proxy_detail {

constexpr const char* endOfHeader = "\r\n\r\n";

// Copies until either side fails, then shuts both down so that the other
// direction ends too.
void relay(boost::asio::ip::tcp::socket& from, boost::asio::ip::tcp::socket& to, int fromHandle, int toHandle) {
  std::array<char, 16384> chunk;
  for (;;) {
    boost::system::error_code error;
    const std::size_t bytes = from.read_some(boost::asio::buffer(chunk), error);
    // An orderly close by the peer arrives here as an error too, so it ends the copying in the
    // same way as a failure.
    if (error) {
      break;
    }
    boost::asio::write(to, boost::asio::buffer(chunk.data(), bytes), error);
    if (error) {
      break;
    }
  }
  ::shutdown(fromHandle, SHUT_RDWR);
  ::shutdown(toHandle, SHUT_RDWR);
}

// "host:port" or "[v6]:port"; false when the text has neither form.
bool splitTarget(const std::string& target, std::string& host, std::string& port) {
  const auto colon = target.rfind(':');
  if (colon == std::string::npos || colon + 1 == target.size()) {
    return false;
  }
  host = target.substr(0, colon);
  port = target.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return !host.empty();
}

}  // namespace connect_proxy_detail

ConnectTestProxy::Behaviour ConnectTestProxy::tunnelling() {
  return {"HTTP/1.1 200 Connection established\r\n\r\n", true, false};
}

ConnectTestProxy::Behaviour ConnectTestProxy::answering(unsigned status) {
  const auto reason = boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(status));
  // The zero length lets the client see the end of the reply while the connection stays open.
  // Status 404 starts with "HTTP/1.1 404 Not Found".
  return {"HTTP/1.1 " + std::to_string(status) + " " + std::string(reason.data(), reason.size()) +
              "\r\nContent-Length: 0\r\n\r\n",
          false, false};
}

ConnectTestProxy::Behaviour ConnectTestProxy::replying(std::string text, bool closeAfterReply) {
  // The text is sent as it stands, so a test can also supply a malformed or incomplete reply.
  return {std::move(text), false, closeAfterReply};
}

ConnectTestProxy::ConnectTestProxy(Behaviour behaviour)
    : behaviour_(std::move(behaviour)),
      listener_(std::make_unique<LoopbackListener>(
          [this](boost::asio::ip::tcp::socket socket) { run(std::move(socket)); })) {}

// The listener's callback uses this object, so it is stopped before the members are destroyed.
ConnectTestProxy::~ConnectTestProxy() { listener_->stop(); }

std::string ConnectTestProxy::url() const { return "http://127.0.0.1:" + std::to_string(port()); }

std::vector<std::string> ConnectTestProxy::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void ConnectTestProxy::run(boost::asio::ip::tcp::socket client) {
  std::string received;
  auto buffer = boost::asio::dynamic_buffer(received);
  // Returns the size up to and including the blank line, but may have read further. Bytes beyond
  // it already belong to the tunnel and are kept in early.
  const std::size_t headerSize = boost::asio::read_until(client, buffer, connect_proxy_detail::endOfHeader);
  const std::string request = received.substr(0, headerSize);
  const std::string early = received.substr(headerSize);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before any reply is sent, so a client that has its answer will find its request
    // here.
    requests_.push_back(request);
  }
  // "CONNECT <target> HTTP/1.1"
  const auto firstSpace = request.find(' ');
  const auto secondSpace = request.find(' ', firstSpace + 1);
  const std::string target = firstSpace == std::string::npos || secondSpace == std::string::npos
                                 ? std::string()
                                 : request.substr(firstSpace + 1, secondSpace - firstSpace - 1);
  if (behaviour_.tunnel) {
    tunnel(client, target, early);
    return;
  }
  boost::asio::write(client, boost::asio::buffer(behaviour_.reply));
  if (behaviour_.closeAfterReply) {
    boost::system::error_code ignored;
    client.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    client.close(ignored);
    return;
  }
  std::array<char, 4096> drop;
  boost::system::error_code error;
  // Keeps the connection open and discards what arrives until the client closes it.
  while (!error) {
    client.read_some(boost::asio::buffer(drop), error);
  }
}

void ConnectTestProxy::tunnel(boost::asio::ip::tcp::socket& client, const std::string& target,
                              const std::string& early) {
  std::string host;
  std::string port;
  boost::system::error_code error;
  boost::asio::ip::address address;
  if (connect_proxy_detail::splitTarget(target, host, port)) {
    // No name is looked up: apart from "localhost", only a literal address gets past this.
    address = boost::asio::ip::make_address(host == "localhost" ? "127.0.0.1" : host, error);
  } else {
    error = boost::asio::error::invalid_argument;
  }
  // Tests never leave the machine.
  if (error || !address.is_loopback()) {
    boost::asio::write(client, boost::asio::buffer(std::string("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")));
    return;
  }
  boost::asio::ip::tcp::socket onward(listener_->ioContext());
  onward.connect(boost::asio::ip::tcp::endpoint(address, static_cast<std::uint16_t>(std::stoul(port))), error);
  if (error) {
    boost::asio::write(client, boost::asio::buffer(std::string("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n")));
    return;
  }
  listener_->watch(onward);
  // Sent only once the onward connection stands, so a client that reads it can start its handshake
  // at once.
  boost::asio::write(client, boost::asio::buffer(behaviour_.reply));
  // These bytes came first and must go out before the relay sends anything after them.
  if (!early.empty()) {
    boost::asio::write(onward, boost::asio::buffer(early));
  }
  const int clientHandle = client.native_handle();
  const int onwardHandle = onward.native_handle();
  // The thread uses this function's sockets by reference, so it is joined before they go out of
  // scope.
  std::thread back([&] { connect_proxy_detail::relay(onward, client, onwardHandle, clientHandle); });
  connect_proxy_detail::relay(client, onward, clientHandle, onwardHandle);
  back.join();
}

}  // namespace vorlan::remote_test
