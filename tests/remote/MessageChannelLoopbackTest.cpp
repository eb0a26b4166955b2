// The call channel over the real websocket client and the plain stream,
// against a loopback service written on Beast that reads and writes the
// documents with the binary token reader and writer directly.
#include <exception>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Errors.h"
#include "io/BinaryReader.h"
#include "io/BinaryWriter.h"
#include "remote/AsioWebsocket.h"
#include "remote/CIoContext.h"
#include "remote/MessageChannel.h"
#include "remote/PlainStream.h"
#include "remote/support/WebsocketTestServer.h"

namespace vorlan {
namespace message_channel_loopback_test {

using remote_test::WebsocketTestServer;

// What the service read from one call: kind, name and its integer content.
struct Received {
  // The name of the document's first property: "call", "result", "notify" or "error".
  std::string kind;
  std::string name;
  std::string content;  // "nil", an integer, or "{message code}" of an error
};

// Reads the tokens strictly in order: the kind as a property name, the method name as its value,
// then "content" as nil, a map or an integer. Another order or shape makes a reader call fail.
Received parse(const std::string& bytes) {
  std::istringstream in(bytes);
  BinaryReader r(in);
  Received got;
  r.readMapBegin();
  got.kind = r.readProperty();
  got.name = r.readString();
  r.readProperty("content");
  if (r.isNil()) {
    r.readNil();
    got.content = "nil";
  } else if (r.isMapBegin()) {
    // A map is taken for the content of an error, and "message" must come before "code". The text
    // "second call back failed" with code 6 becomes "{second call back failed 6}".
    r.readMapBegin();
    r.readProperty("message");
    got.content = "{" + r.readString();
    r.readProperty("code");
    got.content += " " + std::to_string(r.readInt()) + "}";
    r.readMapEnd();
  } else {
    got.content = std::to_string(r.readLongLong());
  }
  r.readMapEnd();
  // Bytes left after the outer map would mean that the client sent more than one document in the
  // message.
  r.expectEnd();
  return got;
}

// {kind:name content:<integer or, for notify, {message:text}>}.
std::string write(const std::string& kind, const std::string& name, std::int64_t value, const std::string& text = {}) {
  std::ostringstream out;
  {
    // The inner scope destroys the writer before the stream's text is taken, so that nothing it
    // still holds can be missed.
    BinaryWriter w(out, 3);
    w.beginMap();
    writePropertyName(w, kind);
    w.writeString(name);
    writePropertyName(w, "content");
    // An empty text selects the integer, so a notification with an empty text cannot be written
    // with this helper.
    if (text.empty()) {
      w.writeLongLong(value);
    } else {
      w.beginMap();
      writePropertyName(w, "message");
      w.writeString(text);
      w.endMap();
    }
    w.endMap();
  }
  return out.str();
}

// An exception pointer can only be examined by rethrowing it. The code 6 set here is the one the
// service later reads in the error reply.
void classify(std::exception_ptr error, std::int32_t& code, std::string& text) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    code = 6;
    text = e.what();
  }
}

TEST(MessageChannelLoopbackTest, ACallWithNotificationsACallBackAndTheResultTravelOverTheWebsocket) {
  // The service's side of the dialogue runs beside the test's own thread, and both are in this
  // process, so the record is guarded.
  std::mutex mutex;
  std::vector<Received> serviceSaw;
  auto record = [&](const std::string& bytes) {
    std::lock_guard<std::mutex> lock(mutex);
    serviceSaw.push_back(parse(bytes));
  };
  // The script must match the client loop below step by step: each receive here waits for one send
  // there, and a missing or extra message leaves one side waiting.
  WebsocketTestServer server([&](WebsocketTestServer::Session& session) {
    session.accept();
    record(session.receive());                                // call "solve"
    session.send(write("notify", "log", 0, "first\n"), 5);    // in frames of 5 bytes
    session.send(write("call", "callback", 1));
    record(session.receive());                                // result "callback"
    session.send(write("call", "callback", 2));
    record(session.receive());                                // error "callback"
    session.send(write("result", "solve", 41), 3);
    record(session.receive());                                // call "stop"
    session.send(write("result", "stop", 0));
    session.echoUntilClosed();  // answers the close handshake
  });

  auto stream = std::make_shared<CPlainStream>(CIoContext::instance().ioContext());
  CAsioWebsocket websocket(CIoContext::instance(), stream);
  websocket.setTimeout(2);
  websocket.connect(RemoteAddress{server.url()});
  CWebsocketChannel channel(websocket, &classify);
  std::vector<std::string> lines;
  // Runs inside channel.receive() on the test's thread, so the lines need no lock.
  channel.registerNotification("log", [&](CVMReader& r) {
    r.readMapBegin();
    r.readProperty("message");
    lines.push_back(r.readString());
    r.readMapEnd();
  });

  channel.sendCall("solve", [](CVMWriter& w) { w.writeNil(); });
  // A value the service does not send, so that a result that was never read shows up.
  std::int64_t result = -1;
  std::vector<std::int64_t> callBacks;
  // Serves call backs until another message arrives. The "log" notification does not appear here,
  // because receive hands it to its handler and goes on waiting.
  for (;;) {
    std::unique_ptr<CMessage> m = channel.receive();
    if (m->kind() == MessageKind::Call) {
      const bool failed = channel.runHandler(*m, [&] {
        std::int64_t n = 0;
        m->readContent([&](CVMReader& r) { n = r.readLongLong(); });
        // Stored before the throw, so the failing second call is recorded too and the list ends as
        // 1, 2.
        callBacks.push_back(n);
        if (n == 2) throw std::runtime_error("second call back failed");
      });
      // When the handler failed, runHandler has already answered with an error; a result on top of
      // it would be a second reply to one call.
      if (!failed) channel.sendResult("callback", [](CVMWriter& w) { w.writeNil(); });
      continue;
    }
    // The service answers with a result despite the failed call back, so the kept exception is not
    // raised here.
    channel.requireResult(*m, "solve");
    m->readContent([&](CVMReader& r) { result = r.readLongLong(); });
    break;
  }
  channel.sendCall("stop", [](CVMWriter& w) { w.writeNil(); });
  std::unique_ptr<CMessage> stop = channel.receive();
  channel.requireResult(*stop, "stop");
  websocket.close();
  // Stopped before the checks, which read the record without taking the lock.
  server.stop();

  EXPECT_EQ(result, 41);
  EXPECT_EQ(lines, std::vector<std::string>{"first\n"});
  EXPECT_EQ(callBacks, (std::vector<std::int64_t>{1, 2}));
  ASSERT_EQ(serviceSaw.size(), 4u);
  const std::string seen[4][3] = {{"call", "solve", "nil"},
                                  {"result", "callback", "nil"},
                                  {"error", "callback", "{second call back failed 6}"},
                                  {"call", "stop", "nil"}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(serviceSaw[i].kind, seen[i][0]) << i;
    EXPECT_EQ(serviceSaw[i].name, seen[i][1]) << i;
    EXPECT_EQ(serviceSaw[i].content, seen[i][2]) << i;
  }
  EXPECT_TRUE(server.sessionErrors().empty());
}

TEST(MessageChannelLoopbackTest, AfterThePeerClosedSendErrorStaysSilent) {
  WebsocketTestServer server(WebsocketTestServer::closeAfterUpgrade("bye"));
  auto stream = std::make_shared<CPlainStream>(CIoContext::instance().ioContext());
  CAsioWebsocket websocket(CIoContext::instance(), stream);
  websocket.setTimeout(2);
  websocket.connect(RemoteAddress{server.url()});
  CWebsocketChannel channel(websocket, &classify);
  // This receive meets the peer's close, which also marks the websocket as closed. The sendError
  // below depends on that state.
  EXPECT_THROW(channel.receive(), CloudError);
  EXPECT_FALSE(websocket.isOpen());
  EXPECT_NO_THROW(channel.sendError("callback", std::make_exception_ptr(std::runtime_error("late"))));
  server.stop();
  // Silence is checked on the service's side as well: the late error never went out.
  EXPECT_TRUE(server.receivedMessages().empty());
}

}  // namespace message_channel_loopback_test
}  // namespace vorlan
