/*
 * Plays the server's side of a websocket connection step by step, as a script directs. The
 * listener hands each accepted socket to run, which builds a Session on the stack; its constructor
 * reads and records the upgrade request, and the script then answers it or not. Sessions on
 * different threads share the server's lists of requests, messages and control frames, so these
 * are touched only under its mutex. Errors leave a Session as exceptions, except where an ending
 * is expected.
 */
#include "remote/support/WebsocketTestServer.h"

#include <algorithm>
#include <array>
#include <cctype>

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/system/system_error.hpp>

namespace vorlan::remote_test {

namespace websocket_server_detail {

// Compares without regard to case, as HTTP field names require. The casts matter because tolower
// is undefined for negative char values.
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The errors that count as an ordinary end: a close handshake, a dropped connection or a cancelled
// operation. Others are passed on by echoUntilClosed.
bool isEndOfConnection(const boost::system::error_code& error) {
  return error == boost::beast::websocket::error::closed || error == boost::asio::error::eof ||
         error == boost::asio::error::connection_reset || error == boost::asio::error::broken_pipe ||
         error == boost::asio::error::operation_aborted;
}

}  // namespace websocket_server_detail

std::string WebsocketTestServer::UpgradeRequest::header(std::string_view name) const {
  for (const auto& [fieldName, value] : headers) {
    if (websocket_server_detail::sameName(fieldName, name)) {
      return value;
    }
  }
  return {};
}

WebsocketTestServer::Session::Session(WebsocketTestServer& server, boost::asio::ip::tcp::socket socket)
    : server_(server), websocket_(std::move(socket)) {
  boost::beast::http::read(websocket_.next_layer(), buffer_, httpRequest_);
  // The version is held as one number, so 11 gives "1.1" by division and remainder.
  request_.requestLine = std::string(httpRequest_.method_string()) + " " + std::string(httpRequest_.target()) +
                         " HTTP/" + std::to_string(httpRequest_.version() / 10) + "." +
                         std::to_string(httpRequest_.version() % 10);
  for (const auto& field : httpRequest_) {
    request_.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  {
    std::lock_guard<std::mutex> lock(server_.mutex_);
    // Recorded before the script runs, so declined and unanswered upgrades are listed too.
    server_.requests_.push_back(request_);
  }
  // Called from inside a read on the session's own thread, and it takes the mutex. Code that reads
  // must therefore not hold that mutex, or it would deadlock.
  websocket_.control_callback([this](boost::beast::websocket::frame_type kind, boost::beast::string_view payload) {
    std::lock_guard<std::mutex> lock(server_.mutex_);
    server_.controls_.push_back({kind, std::string(payload.data(), payload.size())});
  });
}

void WebsocketTestServer::Session::accept() {
  websocket_.binary(true);
  // Zero lifts Beast's limit on the size of an incoming message.
  websocket_.read_message_max(0);
  websocket_.accept(httpRequest_);
}

void WebsocketTestServer::Session::decline(unsigned status) {
  namespace http = boost::beast::http;
  http::response<http::string_body> response{static_cast<http::status>(status), 11};
  response.set(http::field::connection, "close");
  // Sets Content-Length, so the client can tell that the body is empty.
  response.prepare_payload();
  http::write(websocket_.next_layer(), response);
  boost::system::error_code ignored;
  // Ends only the sending side; the client can still read the response while its remaining bytes
  // are drained.
  websocket_.next_layer().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
  waitForPeer();
}

std::string WebsocketTestServer::Session::receive() {
  boost::beast::flat_buffer message;
  websocket_.read(message);
  std::string payload = boost::beast::buffers_to_string(message.data());
  // Locked only after the read has returned, since the control callback takes the same mutex
  // during it.
  std::lock_guard<std::mutex> lock(server_.mutex_);
  server_.messages_.push_back({payload, websocket_.got_binary()});
  return payload;
}

void WebsocketTestServer::Session::send(std::string_view payload, std::size_t frameSize) {
  websocket_.binary(true);
  // An empty payload also goes this way; the loop below would send nothing for it.
  if (frameSize == 0 || payload.size() <= frameSize) {
    websocket_.write(boost::asio::buffer(payload.data(), payload.size()));
    return;
  }
  // One frame per write_some.
  websocket_.auto_fragment(false);
  // Ten bytes in frames of 4 go out as 4, 4 and 2; only the last, where 8 + 2 equals 10, carries
  // the final flag.
  for (std::size_t offset = 0; offset < payload.size(); offset += frameSize) {
    const std::size_t size = std::min(frameSize, payload.size() - offset);
    websocket_.write_some(offset + size == payload.size(), boost::asio::buffer(payload.data() + offset, size));
  }
  websocket_.auto_fragment(true);
}

void WebsocketTestServer::Session::ping(std::string_view payload) {
  // A control frame holds at most 125 bytes of payload. The client's pong is recorded only once a
  // later read meets it.
  websocket_.ping(boost::beast::websocket::ping_data(payload.data(), payload.size()));
}

void WebsocketTestServer::Session::close(std::string_view reason) {
  boost::beast::websocket::close_reason closeReason(boost::beast::websocket::close_code::normal);
  closeReason.reason.assign(reason.data(), reason.size());
  // Returns once the client's close frame has come back and the connection
  // is torn down.
  websocket_.close(closeReason);
}

// Only the receive is guarded: a connection that ends while the echo is being sent still throws.
// Text messages come back as binary, the type send sets.
void WebsocketTestServer::Session::echoUntilClosed() {
  for (;;) {
    std::string payload;
    try {
      payload = receive();
    } catch (const boost::system::system_error& error) {
      if (websocket_server_detail::isEndOfConnection(error.code())) {
        return;
      }
      throw;
    }
    send(payload);
  }
}

void WebsocketTestServer::Session::waitForPeer() {
  std::array<char, 4096> drop;
  boost::system::error_code error;
  while (!error) {
    // Reads the TCP socket beneath the websocket, so pings and close frames are dropped
    // unanswered. End of stream is an error too and ends the loop.
    websocket_.next_layer().read_some(boost::asio::buffer(drop), error);
  }
}

WebsocketTestServer::Script WebsocketTestServer::echo() {
  return [](Session& session) {
    session.accept();
    session.echoUntilClosed();
  };
}

WebsocketTestServer::Script WebsocketTestServer::neverAnswerUpgrade() {
  return [](Session& session) { session.waitForPeer(); };
}

WebsocketTestServer::Script WebsocketTestServer::declineUpgrade(unsigned status) {
  return [status](Session& session) { session.decline(status); };
}

WebsocketTestServer::Script WebsocketTestServer::closeAfterUpgrade(std::string reason) {
  // The script owns its copy of the reason, as it runs later and once for each connection.
  return [reason = std::move(reason)](Session& session) {
    session.accept();
    session.close(reason);
  };
}

WebsocketTestServer::Script WebsocketTestServer::sendAfterUpgrade(std::string message, std::size_t frameSize) {
  return [message = std::move(message), frameSize](Session& session) {
    session.accept();
    session.send(message, frameSize);
    // Keeps reading after the send, so the client's replies are recorded and its close is
    // answered.
    session.echoUntilClosed();
  };
}

WebsocketTestServer::WebsocketTestServer(Script script)
    : script_(std::move(script)),
      listener_(std::make_unique<LoopbackListener>(
          [this](boost::asio::ip::tcp::socket socket) { run(std::move(socket)); })) {}

WebsocketTestServer::~WebsocketTestServer() { listener_->stop(); }

std::string WebsocketTestServer::url() const { return "http://127.0.0.1:" + std::to_string(port()); }

void WebsocketTestServer::run(boost::asio::ip::tcp::socket socket) {
  Session session(*this, std::move(socket));
  // An exception from the script passes through here to the listener, after the Session is
  // destroyed and its socket closed.
  script_(session);
}

// Returns a copy made under the lock, so a test can inspect it while other connections go on
// adding entries.
std::vector<WebsocketTestServer::UpgradeRequest> WebsocketTestServer::upgradeRequests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::vector<WebsocketTestServer::Message> WebsocketTestServer::receivedMessages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

std::vector<WebsocketTestServer::Control> WebsocketTestServer::receivedControls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return controls_;
}

}  // namespace vorlan::remote_test
