// The call protocol spoken with a solving service over one websocket.
//
// Every websocket message, in both directions, is one binary token document
// (written with format version 3, read with any version the reader takes)
// holding one map of exactly two properties: the kind ("call", "result",
// "notify" or "error") whose value is the method name, then "content", whose
// value the caller's content writer or reader handles. An "error" carries
// the map {"message", "code"}.
//
// The protocol is sequential: the client sends a call, then receives until
// the answer arrives. Notifications with a registered handler are served
// inside receive(); during a solve the service may call back, and the client
// answers each call back before it reads on. A call back that fails on this
// side is answered with an "error" and its exception is kept, so that the
// service's error answer to the pending call rethrows that same exception.
//
// Trace lines go to the "cloud" channel at level 2, each starting with the
// peer's address as the websocket reports it. Credentials travel only inside
// the contents and never reach a trace line.
//
// One thread at a time uses a channel (the thread running the remote
// solver's operation); handlers run on that thread.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "solver/messaging/CMessageChannel.h"

namespace vorlan {

class CWebsocket;

// Maps an exception to the error code and text the C interface reports for
// it; the channel sends those in the "error" answer to a failed call back.
using ExceptionClassifier = std::function<void(std::exception_ptr error, std::int32_t& code, std::string& message)>;

// A received message: its bytes and the reader over them, standing on the
// value of "content". Both are released once the content has been read (or
// failed to be) and when the message is destroyed.
class CWebsocketMessage final : public CMessage {
public:
  // Takes the bytes, checks the header and reads up to the value of
  // "content". FileError for a malformed document; CloudError "Type of
  // message not supported" for an unknown kind. With `peer`, the "Reading"
  // trace line names its address.
  explicit CWebsocketMessage(std::string bytes, const CWebsocket* peer = nullptr);
  ~CWebsocketMessage() override;

  MessageKind kind() const override { return kind_; }
  const std::string& name() const override { return name_; }
  // The reader on the content; std::logic_error once the content has been
  // read.
  CVMReader& content() override;
  void readContent(const ContentReader& reader) override;

  // The exception of a call back that failed on this side, carried by the
  // "error" message that answers the pending call; empty otherwise.
  std::exception_ptr storedException;

  // The property name of a kind: "call", "result", "notify", "error".
  static const char* kindName(MessageKind kind) noexcept;

private:
  struct Body;

  MessageKind kind_ = MessageKind::Call;
  std::string name_;
  std::unique_ptr<Body> body_;
};

class CWebsocketChannel final : public CMessageChannel {
public:
  // `websocket` outlives the channel. std::invalid_argument for an empty
  // classifier.
  CWebsocketChannel(CWebsocket& websocket, ExceptionClassifier classify);
  ~CWebsocketChannel() override;

  // Replaces an earlier handler of the same name.
  void registerNotification(const std::string& name, NotificationHandler handler) override;
  // `progress`, when set, follows the frames of the message as they go out.
  // A new call drops the exception a call back of an earlier call left.
  void sendCall(const std::string& name, const ContentWriter& content, const ProgressFunction& progress = {}) override;
  void sendResult(const std::string& name, const ContentWriter& content) override;
  // Sends nothing and raises nothing when the websocket is not open. A null
  // `error` is sent as an unknown error.
  void sendError(const std::string& name, std::exception_ptr error) override;
  // Serves the notifications that have a handler (each must read its whole
  // content) and returns the first other message. An "error" takes over the
  // kept exception of a failed call back.
  std::unique_ptr<CMessage> receive() override;
  bool runHandler(CMessage& call, const std::function<void()>& handler) override;
  void requireResult(CMessage& message, const std::string& name) override;

  // The framed document of one message, as it goes to the websocket.
  static std::string frame(MessageKind kind, const std::string& name, const ContentWriter& content);

private:
  void send(MessageKind kind, const std::string& name, const ContentWriter& content, const ProgressFunction& progress);

  CWebsocket& websocket_;
  ExceptionClassifier classify_;
  std::unordered_map<std::string, NotificationHandler> handlers_;
  std::exception_ptr pendingException_;
};

// The session maker the remote solver is given: a CWebsocketChannel over each
// websocket, classifying failed call backs with `classify`.
SessionMaker makeSessionMaker(ExceptionClassifier classify);

}  // namespace vorlan
