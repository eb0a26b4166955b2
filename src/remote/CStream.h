// The byte streams under the websocket of remote solving.
//
// A stream carries websocket messages over plain TCP, TLS, or either of them
// tunnelled through an HTTP CONNECT proxy. Every operation but the accessors
// is asynchronous: it is started on the shared I/O thread and its handler
// is called exactly once, there, with the first error or success. No
// operation throws for a network failure.
//
// Threads: a stream has no lock. Operations are started and handlers run on
// the I/O thread; writeBufferSize, isOpen, remoteAddress and closeSocket may
// also be called from other threads. At most one read and one write are
// outstanding at a time, beside which a ping or a close may run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/system/error_code.hpp>

#include "remote/CUrl.h"

namespace vorlan {

class CStream {
public:
  using Handler = std::function<void(boost::system::error_code error)>;
  // `messageDone`: the read failed, or the last frame of the current message
  // has been read completely.
  using ReadHandler = std::function<void(boost::system::error_code error, std::size_t bytes, bool messageDone)>;
  // `fin` is the value the write was given.
  using WriteHandler = std::function<void(boost::system::error_code error, std::size_t bytes, bool fin)>;
  // Ping, pong and close frames received while a read runs; for a close
  // frame the payload is the close reason.
  using ControlCallback = std::function<void(boost::beast::websocket::frame_type kind, std::string_view payload)>;

  virtual ~CStream() = default;

  // Resolves, connects the TCP socket and runs the handshakes.
  virtual void asyncConnect(CUrl url, Handler handler) = 0;
  // Server side: accepts one connection and runs the server handshakes.
  virtual void asyncAccept(boost::asio::ip::tcp::acceptor& acceptor, Handler handler) = 0;
  // Appends the payload bytes of one read to `buffer`, which must outlive the
  // handler call; the caller reads again into the same buffer until
  // `messageDone`.
  virtual void asyncReadSome(std::string& buffer, ReadHandler handler) = 0;
  // Writes one piece of the current outgoing message; `fin` ends it. The
  // bytes must stay valid until the handler call.
  virtual void asyncWriteSome(bool fin, const void* data, std::size_t size, WriteHandler handler) = 0;
  // A ping with an empty payload.
  virtual void asyncPing(Handler handler) = 0;
  // The close handshake with code 1000 and an empty reason.
  virtual void asyncClose(Handler handler) = 0;
  // The websocket's write buffer size: the size of the pieces the client
  // cuts each message into.
  virtual std::uint64_t writeBufferSize() const = 0;
  // Between a successful handshake and the start of a close or a failure.
  virtual bool isOpen() const = 0;
  // Closes the TCP socket under all layers at once; pending operations end
  // with operation_aborted. Sends nothing.
  virtual void closeSocket() = 0;
  virtual void setControlCallback(ControlCallback callback) = 0;
  // The peer's IP address (no port), or empty: set only when the stream made
  // the TCP connection itself.
  virtual std::string remoteAddress() const = 0;
};

// A stream that a proxy stream can drive: the proxy connects the lowest
// layer itself and then runs the handshakes through its tunnel.
class CChainableStream : public CStream {
public:
  virtual boost::asio::ip::tcp::socket& lowestLayer() = 0;
  // Client handshakes over a connected socket: TLS where there is TLS, then
  // the websocket upgrade.
  virtual void asyncHandshake(CUrl url, Handler handler) = 0;
  // Server handshakes over an accepted socket.
  virtual void asyncAcceptHandshake(Handler handler) = 0;
};

}  // namespace vorlan
