/*
 * Builds the websocket directly on a TCP socket, so the socket lowestLayer() hands out for
 * connecting or accepting is the one the upgrade then runs over, and it must be connected before
 * either handshake starts.
 */
#include "remote/PlainStream.h"

#include <memory>
#include <string>
#include <utility>

namespace vorlan {

CPlainStream::CPlainStream(boost::asio::io_context& ioContext) : CAbstractStream(ioContext) {
  websocket_ = std::make_unique<WebsocketStream>(ioContext);
  websocket_->binary(true);
  // 0: no limit.
  websocket_->read_message_max(0);
}

boost::asio::ip::tcp::socket& CPlainStream::lowestLayer() { return websocket_->next_layer(); }

void CPlainStream::asyncHandshake(CUrl url, Handler handler) {
  // The completion handler holds this reference until the handshake has ended, so that the pending
  // operation does not depend on the caller's own.
  auto keep = keepAlive();
  websocket_->async_handshake(stream_detail::hostAndPort(url), stream_detail::upgradeTarget(url),
                              [keep, handler = std::move(handler)](const boost::system::error_code& error) mutable {
                                handler(error);
                              });
}

void CPlainStream::asyncAcceptHandshake(Handler handler) {
  auto keep = keepAlive();
  websocket_->async_accept([keep, handler = std::move(handler)](const boost::system::error_code& error) mutable {
    handler(error);
  });
}

}  // namespace vorlan
