// A websocket server on 127.0.0.1 for the network tests, written directly on
// Boost.Beast (blocking calls, one thread per connection), so that the
// library's streams are checked against an independent peer.
//
// Each connection first reads and records the client's upgrade request, then
// runs the test's script on a Session. The prepared scripts echo, close,
// send a message in frames or never answer the upgrade.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "remote/support/LoopbackListener.h"

namespace vorlan::remote_test {

class WebsocketTestServer {
public:
  struct UpgradeRequest {
    std::string requestLine;  // e.g. "GET /a?b HTTP/1.1"
    // Names as the client spelled them, in the order received.
    std::vector<std::pair<std::string, std::string>> headers;

    // The first value of the field `name` (any case), or empty.
    std::string header(std::string_view name) const;
  };

  struct Message {
    std::string payload;
    bool binary = false;
  };

  // A control frame received while a read ran.
  struct Control {
    boost::beast::websocket::frame_type kind;
    std::string payload;
  };

  // One connection. Every call blocks; a failure throws
  // boost::system::system_error, which ends the connection.
  class Session {
  public:
    const UpgradeRequest& request() const noexcept { return request_; }

    // Answers the upgrade (101).
    void accept();
    // Answers the upgrade with this status instead, and ends the connection.
    void decline(unsigned status);
    // One whole message, recorded by the server.
    std::string receive();
    // A binary message in frames of `frameSize` bytes (0: one frame).
    void send(std::string_view payload, std::size_t frameSize = 0);
    void ping(std::string_view payload);
    // The close handshake with code 1000 and `reason`.
    void close(std::string_view reason = {});
    // Sends every received message back until the client closes.
    void echoUntilClosed();
    // Reads and drops bytes until the client goes away (or the server stops),
    // answering nothing.
    void waitForPeer();

  private:
    friend class WebsocketTestServer;
    Session(WebsocketTestServer& server, boost::asio::ip::tcp::socket socket);

    WebsocketTestServer& server_;
    boost::beast::websocket::stream<boost::asio::ip::tcp::socket> websocket_;
    boost::beast::flat_buffer buffer_;
    boost::beast::http::request<boost::beast::http::string_body> httpRequest_;
    UpgradeRequest request_;
  };

  using Script = std::function<void(Session&)>;

  static Script echo();
  static Script neverAnswerUpgrade();
  static Script declineUpgrade(unsigned status);
  // Accepts, then closes with code 1000 and `reason` at once.
  static Script closeAfterUpgrade(std::string reason = {});
  // Accepts, sends `message` in frames of `frameSize` bytes, then echoes.
  static Script sendAfterUpgrade(std::string message, std::size_t frameSize);

  explicit WebsocketTestServer(Script script = echo());
  ~WebsocketTestServer();

  WebsocketTestServer(const WebsocketTestServer&) = delete;
  WebsocketTestServer& operator=(const WebsocketTestServer&) = delete;

  std::uint16_t port() const noexcept { return listener_->port(); }
  // "http://127.0.0.1:<port>", the form the library's URLs take.
  std::string url() const;

  std::size_t connectionCount() const { return listener_->connectionCount(); }
  std::vector<UpgradeRequest> upgradeRequests() const;
  std::vector<Message> receivedMessages() const;
  std::vector<Control> receivedControls() const;
  // Failures that ended connections other than by the client's close.
  std::vector<std::string> sessionErrors() const { return listener_->sessionErrors(); }

  // Shuts every connection down and joins the threads.
  void stop() { listener_->stop(); }

private:
  void run(boost::asio::ip::tcp::socket socket);

  Script script_;
  mutable std::mutex mutex_;
  std::vector<UpgradeRequest> requests_;
  std::vector<Message> messages_;
  std::vector<Control> controls_;
  // Last, so that its threads stop before the rest goes.
  std::unique_ptr<LoopbackListener> listener_;
};

}  // namespace vorlan::remote_test
