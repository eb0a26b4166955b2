// The transport under a remote-solving session, and the factories that make
// one.
//
// Only the interface lives here; the websocket implementation is provided by
// the transport layer and handed to the remote solver through the factories.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "solver/parameters/RemoteSettings.h"

namespace vorlan {

struct ActionProgress;
class TraceHandler;

// One connection to the service, carrying whole binary messages. Every
// operation is safe to call from several threads; send and receive block
// until done. The first failure of a connection is kept, and every later
// send, receive and close raises it as a CloudError.
class CWebsocket {
public:
  // Closes the connection (swallowing its failure) and releases it.
  virtual ~CWebsocket() = default;

  // A text for display; may be empty.
  virtual std::string description() const = 0;
  // Seconds allowed for the connection attempt and for each pong.
  virtual std::int32_t timeout() const = 0;
  // Takes effect at the next connection attempt or ping.
  virtual void setTimeout(std::int32_t timeout) = 0;
  // Blocks until connected. Failures are CloudError.
  virtual void connect(const RemoteAddress& endpoint) = 0;
  // False before connect, after close, and once the connection failed.
  virtual bool isOpen() const = 0;
  // Blocks until the close handshake is done; raises the connection's
  // failure when it has one.
  virtual void close() = 0;
  // Sends one whole message, frame by frame; `progress`, when given, gets
  // the number of frames added to its total and one step per frame sent.
  virtual void send(std::string message, ActionProgress* progress) = 0;
  void send(std::string message) { send(std::move(message), nullptr); }
  // Blocks until a whole message has arrived and returns it.
  virtual std::string receive() = 0;
  // The peer's IP address text; empty through a proxy or before connect.
  virtual std::string remoteAddress() const = 0;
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
