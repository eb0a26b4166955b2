// A websocket over a plain TCP connection.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "remote/AbstractStream.h"

namespace vorlan {

class CPlainStream final : public CAbstractStream<boost::asio::ip::tcp::socket> {
public:
  // Binary messages and no limit on the size of a received message; the
  // websocket library's defaults otherwise (write buffer of 4096 bytes,
  // automatic fragmentation, no time-outs, no keep-alive pings).
  explicit CPlainStream(boost::asio::io_context& ioContext);

  boost::asio::ip::tcp::socket& lowestLayer() override;
  // The websocket upgrade over the connected socket.
  void asyncHandshake(CUrl url, Handler handler) override;
  // Reads the client's upgrade request over the accepted socket and answers
  // it.
  void asyncAcceptHandshake(Handler handler) override;
};

}  // namespace vorlan
