// The message session over a remote-solving transport.
//
// Calls, results, notifications and error replies travel in both directions;
// each carries a name and a content written with a CVMWriter. The session is
// an interface here; the framing and the session machinery belong to the
// transport layer, which provides the SessionMaker.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace vorlan {

class CVMReader;
class CVMWriter;
class CWebsocket;

enum class MessageKind : std::uint8_t { Call, Result, Notification, Error };

// A received message. Its content can be read once, front to back.
class CMessage {
public:
  // Reads exactly one value: the content.
  using ContentReader = std::function<void(CVMReader& reader)>;

  virtual ~CMessage() = default;
  virtual MessageKind kind() const = 0;
  virtual const std::string& name() const = 0;
  // The reader standing on the content, for reads that check nothing after
  // it; prefer readContent.
  virtual CVMReader& content() = 0;
  // Hands the content to `reader`, then requires the document to end there
  // (FileError "EOF is expected but a token was found." otherwise) and
  // releases the message's bytes, also when the read fails.
  virtual void readContent(const ContentReader& reader) = 0;
};

class CMessageChannel {
public:
  using ContentWriter = std::function<void(CVMWriter& writer)>;
  // Upload progress: (n, k, f) with k of n parts sent and f of the current
  // part.
  using ProgressFunction = std::function<void(std::uint64_t n, std::uint64_t k, double f)>;
  using NotificationHandler = std::function<void(CVMReader& content)>;

  virtual ~CMessageChannel() = default;

  // Notifications of that name received by `receive` are passed to the
  // handler, in the receiving thread, instead of being returned.
  virtual void registerNotification(const std::string& name, NotificationHandler handler) = 0;
  virtual void sendCall(const std::string& name, const ContentWriter& content,
                        const ProgressFunction& progress = {}) = 0;
  virtual void sendResult(const std::string& name, const ContentWriter& content) = 0;
  // Answers the call `name` with an "error" holding the code and text the C
  // interface gives `error`; nothing when the transport is not open.
  virtual void sendError(const std::string& name, std::exception_ptr error) = 0;
  // Blocks until the next message that is not a handled notification.
  virtual std::unique_ptr<CMessage> receive() = 0;
  // Runs the handler of a received call. When it throws, the session keeps
  // the exception, answers the call with an error and returns true.
  virtual bool runHandler(CMessage& call, const std::function<void()>& handler) = 0;
  // Requires `message` to be the result of the call `name`. An error reply
  // rethrows a kept exception, or raises CloudError with the reply's
  // message and code; any other message raises CloudError "Unsupported
  // message received".
  virtual void requireResult(CMessage& message, const std::string& name) = 0;
};

// Makes the session over a transport that outlives it.
using SessionMaker = std::function<std::unique_ptr<CMessageChannel>(CWebsocket& transport)>;

}  // namespace vorlan
