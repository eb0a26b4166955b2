/*
 * Turns calls, results, notifications and errors into binary messages on a websocket and back. A
 * message is one map: its kind as the key of its name, then "content" with the payload. Outgoing
 * messages are built whole before they are sent; incoming ones have their head parsed at once and
 * their content left for a single later read. A failure in a local handler is sent to the peer and
 * also kept, so that when the peer answers with an error, receive() attaches the kept exception
 * and requireResult() rethrows it in its own type.
 */
#include "remote/MessageChannel.h"

#include <istream>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <utility>

#include "core/ActionProgress.h"
#include "core/Errors.h"
#include "core/ReadOnlyBuffer.h"
#include "core/TraceContext.h"
#include "io/BinaryReader.h"
#include "io/BinaryWriter.h"
#include "solver/messaging/CWebsocket.h"

namespace vorlan {

namespace {

// Messages go out in the newest token format (zstd blobs).
constexpr std::int32_t kOutgoingVersion = 3;
// The code of an "error" whose content gives none.
constexpr std::int32_t kMissingErrorCode = 6;

constexpr const char* kContentProperty = "content";

// Inverse of kindName() for these four names; the two tables must change together. The match is
// exact, and an unknown kind makes the message's constructor throw.
MessageKind kindOfName(const std::string& name) {
  if (name == "call") return MessageKind::Call;
  if (name == "result") return MessageKind::Result;
  if (name == "notify") return MessageKind::Notification;
  if (name == "error") return MessageKind::Error;
  throw CloudError("Type of message not supported");
}

// The "cloud" trace line "<peer address><text>", at level 2.
template <typename Text>
void traceLine(const CWebsocket& websocket, const Text& writeText) {
  // Without a trace stream the callback is not run, so callers must not put needed work in it.
  if (auto* os = trace(TraceChannel::Cloud, 2)) {
    *os << websocket.remoteAddress();
    writeText(*os);
    *os << std::endl;
  }
}

}  // namespace

// Holds the received bytes and the chain that reads them. It stays at one heap address because its
// members point into each other: moving a short string, for instance, would move the bytes under
// the buffer.
struct CWebsocketMessage::Body {
  explicit Body(std::string received)
      : bytes(std::move(received)), buffer(bytes.data(), bytes.size()), in(&buffer), reader(in) {}

  // Members are initialised in this order, whatever the constructor's list says: each one below
  // uses the one above it.
  std::string bytes;
  ReadOnlyBuffer buffer;
  std::istream in;
  BinaryReader reader;  // checks the header and reads the first token
};

// Reads up to the content value and stops there. A map with "call" for "solve" followed by
// "content" gives kind Call and name "solve". The peer serves the trace line only and may be null.
CWebsocketMessage::CWebsocketMessage(std::string bytes, const CWebsocket* peer)
    : body_(std::make_unique<Body>(std::move(bytes))) {
  BinaryReader& reader = body_->reader;
  reader.readMapBegin();
  kind_ = kindOfName(reader.readProperty());
  name_ = reader.readString();
  if (peer != nullptr) {
    traceLine(*peer, [&](std::ostream& os) { os << ": Reading " << kindName(kind_) << " '" << name_ << "'"; });
  }
  reader.readProperty(kContentProperty);
}

CWebsocketMessage::~CWebsocketMessage() = default;

const char* CWebsocketMessage::kindName(MessageKind kind) noexcept {
  switch (kind) {
    case MessageKind::Call: return "call";
    case MessageKind::Result: return "result";
    case MessageKind::Notification: return "notify";
    case MessageKind::Error: return "error";
  }
  return "call";
}

// The reference dies with the body, so it must not be used after readContent() has been called.
CVMReader& CWebsocketMessage::content() {
  if (body_ == nullptr) throw std::logic_error("The content of message '" + name_ + "' was already read.");
  return body_->reader;
}

// Works once: the body is moved out before the reader runs, so a second call throws even if the
// first one failed. The reader must consume exactly the content value, because the end of the
// outer map and of the data are checked right after it. Kind and name remain available.
void CWebsocketMessage::readContent(const ContentReader& reader) {
  if (body_ == nullptr) throw std::logic_error("The content of message '" + name_ + "' was already read.");
  // Released when this scope ends, whether the content could be read or not.
  const std::unique_ptr<Body> body = std::move(body_);
  reader(body->reader);
  body->reader.readMapEnd();
  body->reader.expectEnd();
}

// Keeps a reference to the websocket, which must outlive the channel.
CWebsocketChannel::CWebsocketChannel(CWebsocket& websocket, ExceptionClassifier classify)
    : websocket_(websocket), classify_(std::move(classify)) {
  if (!classify_) throw std::invalid_argument("The message channel needs an exception classifier.");
}

CWebsocketChannel::~CWebsocketChannel() = default;

// A second registration under the same name replaces the first.
void CWebsocketChannel::registerNotification(const std::string& name, NotificationHandler handler) {
  handlers_[name] = std::move(handler);
}

// Builds the complete message in memory, so a content writer that throws leaves nothing half sent.
std::string CWebsocketChannel::frame(MessageKind kind, const std::string& name, const ContentWriter& content) {
  std::ostringstream out;
  {
    // The writer is destroyed before the stream is checked, so whatever its destructor still does
    // to the stream is covered by that check.
    BinaryWriter writer(out, kOutgoingVersion);
    writer.beginMap();
    writePropertyName(writer, CWebsocketMessage::kindName(kind));
    writer.writeString(name);
    writePropertyName(writer, kContentProperty);
    content(writer);
    writer.endMap();
  }
  if (!out) throw CloudError("The message '" + name + "' could not be written.");
  return std::move(out).str();
}

void CWebsocketChannel::send(MessageKind kind, const std::string& name, const ContentWriter& content,
                             const ProgressFunction& progress) {
  std::string bytes = frame(kind, name, content);
  if (!progress) {
    websocket_.send(std::move(bytes), nullptr);
    return;
  }
  // The record is local and its callback refers to the caller's function, so neither may be used
  // once this send has returned.
  ActionProgress record;
  record.callbacks.emplace_back([&progress](ActionProgress& p) { progress(p.total, p.done, p.fraction); });
  websocket_.send(std::move(bytes), &record);
}

void CWebsocketChannel::sendCall(const std::string& name, const ContentWriter& content,
                                 const ProgressFunction& progress) {
  // A call back that failed under an earlier call belongs to that call.
  pendingException_ = nullptr;
  traceLine(websocket_, [&](std::ostream& os) { os << ": Sending call '" << name << "'"; });
  send(MessageKind::Call, name, content, progress);
  traceLine(websocket_, [&](std::ostream& os) { os << ": Call '" << name << "' sent"; });
}

// Leaves pendingException_ alone, unlike sendCall(): a kept failure may still be waiting for the
// peer's error.
void CWebsocketChannel::sendResult(const std::string& name, const ContentWriter& content) {
  traceLine(websocket_, [&](std::ostream& os) { os << ": Sending result '" << name << "'"; });
  send(MessageKind::Result, name, content, {});
  traceLine(websocket_, [&](std::ostream& os) { os << ": Result '" << name << "' sent"; });
}

// On a closed websocket this returns silently, so the caller's original failure is not replaced by
// one about sending.
void CWebsocketChannel::sendError(const std::string& name, std::exception_ptr error) {
  if (!websocket_.isOpen()) return;
  // The classifier rethrows what it is given: never a null pointer.
  if (error == nullptr) error = std::make_exception_ptr(std::logic_error("(Unknown error)"));
  std::int32_t code = 0;
  std::string message;
  classify_(std::move(error), code, message);
  traceLine(websocket_,
            [&](std::ostream& os) { os << ": Sending error '" << name << "' with message = " << message; });
  // The content is a map with the two keys that requireResult() looks for on the receiving side.
  send(
      MessageKind::Error, name,
      [&](CVMWriter& w) {
        w.beginMap();
        writePropertyName(w, "message");
        w.writeString(message);
        writePropertyName(w, "code");
        w.writeLong(code);
        w.endMap();
      },
      {});
  traceLine(websocket_, [&](std::ostream& os) { os << ": Error '" << name << "' sent"; });
}

// Runs registered notification handlers on the way and returns the first other message. An
// exception from a handler leaves this loop, and its notification is dropped.
std::unique_ptr<CMessage> CWebsocketChannel::receive() {
  for (;;) {
    auto message = std::make_unique<CWebsocketMessage>(websocket_.receive(), &websocket_);
    switch (message->kind()) {
      case MessageKind::Notification: {
        const auto handler = handlers_.find(message->name());
        if (handler == handlers_.end()) return message;  // refused by requireResult
        message->readContent(handler->second);
        continue;
      }
      case MessageKind::Error:
        // The exchange hands the kept failure to one error message only; a later error carries
        // none.
        message->storedException = std::exchange(pendingException_, nullptr);
        return message;
      case MessageKind::Call:
      case MessageKind::Result:
        return message;
    }
  }
}

// Returns true when the handler failed. The exception is stored before sendError() runs, so it is
// kept even if nothing can be sent; a newer failure overwrites an older one.
bool CWebsocketChannel::runHandler(CMessage& call, const std::function<void()>& handler) {
  try {
    handler();
    return false;
  } catch (...) {
    pendingException_ = std::current_exception();
  }
  sendError(call.name(), pendingException_);
  return true;
}

// Returns only for a result of the expected name; a call, an unhandled notification or a result of
// another name throws.
void CWebsocketChannel::requireResult(CMessage& message, const std::string& name) {
  if (message.kind() == MessageKind::Error) {
    std::string text;
    std::int32_t code = kMissingErrorCode;
    // Keys may come in any order and unknown ones are skipped. Content with only a "message"
    // leaves the code at 6.
    message.readContent([&](CVMReader& r) {
      r.readMapBegin();
      while (r.isProperty()) {
        if (r.isProperty("message")) {
          r.readProperty();
          text = r.readString();
        } else if (r.isProperty("code")) {
          r.readProperty();
          code = r.readInt();
        } else {
          r.skip();
        }
      }
      r.readMapEnd();
    });
    // The local exception takes precedence over the peer's description of it, which would lose the
    // type.
    if (auto* received = dynamic_cast<CWebsocketMessage*>(&message)) {
      if (received->storedException) std::rethrow_exception(std::exchange(received->storedException, nullptr));
    }
    throw CloudError(text, code);
  }
  if (message.kind() == MessageKind::Result && message.name() == name) return;
  throw CloudError("Unsupported message received");
}

// Checks the classifier here, before any connection is made. The maker can be called repeatedly,
// as each channel gets its own copy.
SessionMaker makeSessionMaker(ExceptionClassifier classify) {
  if (!classify) throw std::invalid_argument("The session maker needs an exception classifier.");
  return [classify = std::move(classify)](CWebsocket& websocket) -> std::unique_ptr<CMessageChannel> {
    return std::make_unique<CWebsocketChannel>(websocket, classify);
  };
}

}  // namespace vorlan
