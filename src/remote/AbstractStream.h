// The part shared by the websocket streams that make their own TCP
// connection (plain and TLS): it owns the websocket stream over the layer
// below it and implements everything but the handshakes and the access to
// the TCP socket, which depend on the layers.
//
// Lifetime: every asynchronous step keeps the stream alive until its handler
// has run when the stream is owned by a std::shared_ptr (as it always is in
// the library); a stream owned otherwise must outlive its operations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/system/error_code.hpp>

#include "remote/CStream.h"
#include "remote/CUrl.h"

namespace vorlan {

namespace stream_detail {

// The "Host" value of the upgrade request and of a CONNECT request: the
// host, then ":" and the port when the URL has one. An IPv6 host goes between
// square brackets, as HTTP writes it.
inline std::string hostAndPort(const CUrl& url) {
  std::string text = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
  if (!url.port.empty()) {
    text += ':';
    text += url.port;
  }
  return text;
}

// The request target of the upgrade: the path, "/" when there is none, then
// "?" and the query when there is one.
inline std::string upgradeTarget(const CUrl& url) {
  std::string text = url.path.empty() ? std::string("/") : url.path;
  if (!url.query.empty()) {
    text += '?';
    text += url.query;
  }
  return text;
}

}  // namespace stream_detail

template <class NextLayer>
class CAbstractStream : public CChainableStream, public std::enable_shared_from_this<CAbstractStream<NextLayer>> {
public:
  // permessage-deflate is compiled in but never offered.
  using WebsocketStream = boost::beast::websocket::stream<NextLayer, true>;

  CAbstractStream(const CAbstractStream&) = delete;
  CAbstractStream& operator=(const CAbstractStream&) = delete;

  // Resolve, connect to the first endpoint that accepts, record its address,
  // then the handshakes of the derived stream.
  void asyncConnect(CUrl url, Handler handler) override {
    auto keep = keepAlive();
    // Copies: the handler takes the URL over.
    const std::string host = url.host;
    const std::string port = url.port;
    resolver_.async_resolve(
        host, port,
        [this, keep, url = std::move(url), handler = std::move(handler)](
            const boost::system::error_code& error, const boost::asio::ip::tcp::resolver::results_type& results) mutable {
          if (error) {
            handler(error);
            return;
          }
          boost::asio::async_connect(
              lowestLayer(), results,
              [this, keep, url = std::move(url), handler = std::move(handler)](
                  const boost::system::error_code& connectError, const boost::asio::ip::tcp::endpoint& endpoint) mutable {
                if (connectError) {
                  handler(connectError);
                  return;
                }
                remoteAddress_ = endpoint.address().to_string();
                asyncHandshake(std::move(url), std::move(handler));
              });
        });
  }

  // Accept one connection into this stream's socket, record the peer's
  // address, then the server handshakes of the derived stream.
  void asyncAccept(boost::asio::ip::tcp::acceptor& acceptor, Handler handler) override {
    auto keep = keepAlive();
    acceptor.async_accept(lowestLayer(), [this, keep, handler = std::move(handler)](
                                             const boost::system::error_code& error) mutable {
      if (error) {
        handler(error);
        return;
      }
      boost::system::error_code peerError;
      const auto peer = lowestLayer().remote_endpoint(peerError);
      if (peerError) {
        handler(peerError);
        return;
      }
      remoteAddress_ = peer.address().to_string();
      asyncAcceptHandshake(std::move(handler));
    });
  }

  void asyncReadSome(std::string& buffer, ReadHandler handler) override {
    auto keep = keepAlive();
    readBuffer_.emplace(buffer);
    // A limit of 0 reads whatever the current frame offers.
    websocket_->async_read_some(*readBuffer_, 0,
                                [this, keep, handler = std::move(handler)](const boost::system::error_code& error,
                                                                           std::size_t bytes) mutable {
                                  const bool messageDone = error || websocket_->is_message_done();
                                  handler(error, bytes, messageDone);
                                });
  }

  void asyncWriteSome(bool fin, const void* data, std::size_t size, WriteHandler handler) override {
    auto keep = keepAlive();
    websocket_->async_write_some(fin, boost::asio::const_buffer(data, size),
                                 [keep, fin, handler = std::move(handler)](const boost::system::error_code& error,
                                                                           std::size_t bytes) mutable {
                                   handler(error, bytes, fin);
                                 });
  }

  void asyncPing(Handler handler) override {
    auto keep = keepAlive();
    websocket_->async_ping({}, [keep, handler = std::move(handler)](const boost::system::error_code& error) mutable {
      handler(error);
    });
  }

  void asyncClose(Handler handler) override {
    auto keep = keepAlive();
    websocket_->async_close(boost::beast::websocket::close_code::normal,
                            [keep, handler = std::move(handler)](const boost::system::error_code& error) mutable {
                              handler(error);
                            });
  }

  std::uint64_t writeBufferSize() const override { return websocket_->write_buffer_bytes(); }

  bool isOpen() const override { return websocket_->is_open(); }

  void closeSocket() override {
    boost::system::error_code ignored;
    lowestLayer().close(ignored);
  }

  void setControlCallback(ControlCallback callback) override {
    if (!callback) {
      websocket_->control_callback();
      return;
    }
    websocket_->control_callback(
        [callback = std::move(callback)](boost::beast::websocket::frame_type kind, boost::beast::string_view payload) {
          callback(kind, std::string_view(payload.data(), payload.size()));
        });
  }

  std::string remoteAddress() const override { return remoteAddress_; }

protected:
  explicit CAbstractStream(boost::asio::io_context& ioContext) : ioContext_(ioContext), resolver_(ioContext) {}
  ~CAbstractStream() override = default;

  // A reference that keeps the stream alive in a handler; null when the
  // stream is not owned by a std::shared_ptr.
  std::shared_ptr<CAbstractStream> keepAlive() { return this->weak_from_this().lock(); }

  boost::asio::io_context& ioContext_;
  boost::asio::ip::tcp::resolver resolver_;
  std::unique_ptr<WebsocketStream> websocket_;
  std::string remoteAddress_;

private:
  // The caller's buffer seen as a dynamic buffer, for the one read in flight.
  std::optional<boost::asio::dynamic_string_buffer<char, std::char_traits<char>, std::allocator<char>>> readBuffer_;
};

}  // namespace vorlan
