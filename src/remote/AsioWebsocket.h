// The websocket client of remote solving, over one of the byte streams.
//
// The caller's thread blocks in connect, send, receive and close; all the
// network work runs on the shared I/O thread of CIoContext. Once connected,
// a read is always pending: complete messages are queued as they arrive.
// After pingInterval seconds without incoming data the client pings the
// service, and the connection is declared lost (connectionTimeout) when no
// pong comes within the time-out, which also bounds the connection attempt
// and the close handshake.
//
// The first failure of a connection is kept and every later send, receive
// and close raises it as a CloudError (code 8): the end of the stream as
// "Connection to the remote endpoint lost.", any other failure with the
// text of its error code.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "remote/CStream.h"
#include "solver/messaging/CWebsocket.h"

namespace vorlan {

class CIoContext;

class CAsioWebsocket final : public CWebsocket {
public:
  static constexpr std::int32_t kDefaultTimeoutSeconds = 5;
  static constexpr std::int64_t kDefaultPingIntervalSeconds = 15;

  // Unconnected; installs a control callback on the stream.
  CAsioWebsocket(CIoContext& io, std::shared_ptr<CStream> stream);
  // Closes (swallowing a failure), then closes the socket. Handlers still
  // pending on the I/O thread keep what they use alive until they have run.
  ~CAsioWebsocket() override;

  CAsioWebsocket(const CAsioWebsocket&) = delete;
  CAsioWebsocket& operator=(const CAsioWebsocket&) = delete;

  // Empty.
  std::string description() const override;
  std::int32_t timeout() const override;
  void setTimeout(std::int32_t timeout) override;
  // Parses the text as a URL (default scheme "http"); an invalid one raises
  // a CloudError with the parser's message.
  void connect(const RemoteAddress& endpoint) override;
  // Connected, and neither failed nor closed since.
  bool isOpen() const override;
  void close() override;
  using CWebsocket::send;
  void send(std::string message, ActionProgress* progress) override;
  std::string receive() override;
  std::string remoteAddress() const override;

  // Idle seconds before a ping; takes effect when the idle wait is next
  // armed.
  std::int64_t pingInterval() const;
  void setPingInterval(std::int64_t seconds);

private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace vorlan
