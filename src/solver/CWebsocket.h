// The transport under a remote-solving session, and the factories that make
// one.
//
// Only the interface lives here; the websocket implementation is provided by
// the transport layer and handed to the remote solver through the factories.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "solver/RemoteSettings.h"

namespace vorlan {

class TraceHandler;

// One connection to the service. Used from one thread at a time, except
// isOpen, which any thread may ask.
class CWebsocket {
public:
  virtual ~CWebsocket() = default;

  // Applies to the connection and to each blocking wait that follows.
  virtual void setTimeout(std::int32_t timeout) = 0;
  // Blocks until connected. Failures are CloudError.
  virtual void connect(const RemoteAddress& endpoint) = 0;
  // False before connect, after close, and once the peer closed the
  // connection.
  virtual bool isOpen() const = 0;
  // Idempotent; never throws a transport failure.
  virtual void close() = 0;
};

// Makes a new transport that is not connected yet; its traces go to the
// handler, which outlives the transport.
using TransportMaker = std::function<std::unique_ptr<CWebsocket>(TraceHandler& traces)>;

// `proxy` reaches the service through the first proxy of the settings; it
// may be empty when no proxy is configured.
struct TransportFactory {
  TransportMaker direct;
  TransportMaker proxy;
};

}  // namespace vorlan
