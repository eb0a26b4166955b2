/*
 * Checks the call channel without a network, by putting a scripted websocket under it. A test
 * queues encoded documents in a shared Wire, drives the channel, and then inspects what the
 * channel wrote back to the same Wire. Incoming documents are built token by token, so that broken
 * ones can be made too, and outgoing ones are turned into readable text for comparison. The cases
 * follow a call from its sending, through notifications and call backs served while waiting, to
 * its result or error. They also pin down which exception reaches the caller, and when one from a
 * failed call back is dropped.
 */
#include "remote/MessageChannel.h"

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/ActionProgress.h"
#include "core/Errors.h"
#include "core/TraceContext.h"
#include "io/BinaryReader.h"
#include "io/BinaryWriter.h"
#include "solver/messaging/CWebsocket.h"

namespace vorlan {
namespace message_channel_test {

// --- the wire: what the client sent, what it will receive next ---

struct Wire {
  // Whole encoded messages, handed out from the front in the order they were queued.
  std::deque<std::string> incoming;
  // Whole messages in sending order. Tests index into it, so a call that was sent first shifts the
  // replies: after one sendCall the first reply is at index 1.
  std::vector<std::string> sent;
  // Starts as true, so tests can use the channel without connecting. Setting it to false plays a
  // lost connection for both directions.
  bool open = true;
  std::string address = "127.0.0.1";
  // Frames the websocket reports for each message sent with a progress
  // record.
  std::uint64_t framesPerMessage = 3;
  std::vector<std::string> progressSeen;  // "total/done" after each frame
};

// Keeps all state that tests care about in the Wire, by reference, so a test can change the
// address or close the connection in the middle of a dialogue.
class FakeWebsocket final : public CWebsocket {
public:
  explicit FakeWebsocket(Wire& wire) : wire_(wire) {}
  std::string description() const override { return "fake"; }
  std::int32_t timeout() const override { return timeout_; }
  void setTimeout(std::int32_t timeout) override { timeout_ = timeout; }
  void connect(const RemoteAddress&) override { wire_.open = true; }
  bool isOpen() const override { return wire_.open; }
  void close() override { wire_.open = false; }
  void send(std::string message, ActionProgress* progress) override {
    if (!wire_.open) throw CloudError("Connection to the remote endpoint lost.");
    // A null record means that the caller asked for no progress; then no frames are counted and
    // progressSeen stays as it was.
    if (progress != nullptr) {
      // The total is raised before the first step, so that the count done does not run ahead of
      // it. With three frames the entries are 3/1, 3/2 and 3/3.
      progress->total += wire_.framesPerMessage;
      for (std::uint64_t i = 0; i < wire_.framesPerMessage; ++i) {
        progress->stepDone();
        wire_.progressSeen.push_back(std::to_string(progress->total) + "/" + std::to_string(progress->done));
      }
    }
    wire_.sent.push_back(std::move(message));
  }
  std::string receive() override {
    // An empty queue counts as a lost connection, so a test that waits for one message too many
    // fails at once and does not hang.
    if (!wire_.open || wire_.incoming.empty()) throw CloudError("Connection to the remote endpoint lost.");
    std::string message = std::move(wire_.incoming.front());
    wire_.incoming.pop_front();
    return message;
  }
  std::string remoteAddress() const override { return wire_.address; }

private:
  // Not owned: the Wire must outlive the websocket.
  Wire& wire_;
  std::int32_t timeout_ = 0;
};

// --- documents ---

// The tokens of a whole document as text: {call:"solve" content:nil}.
std::string render(const std::string& bytes) {
  // Does not check the structure; it prints whatever tokens come, which keeps the expected strings
  // in the tests short and exact.
  std::istringstream in(bytes);
  BinaryReader r(in);
  std::string out;
  // Puts a blank between tokens, except at the start and right after '{' or ':'. So a value
  // follows its property name directly, as in call:"solve", and the next property is set off.
  auto separate = [&out] {
    if (!out.empty() && out.back() != '{' && out.back() != ':') out += ' ';
  };
  while (r.hasToken()) {
    if (r.isMapBegin()) {
      separate();
      out += '{';
      r.readMapBegin();
    } else if (r.isMapEnd()) {
      // No blank before a closing brace, which gives {content:nil} and not {content:nil }.
      out += '}';
      r.readMapEnd();
    } else if (r.isProperty()) {
      separate();
      out += r.readProperty() + ':';
    } else if (r.isBlob()) {
      // Only the presence of a blob is shown; its bytes are skipped so that the reader stands at
      // the next token.
      separate();
      out += "blob";
      r.skip();
    } else if (r.isString()) {
      separate();
      out += '"' + r.readString() + '"';
    } else if (r.isBool()) {
      separate();
      out += r.readBool() ? "true" : "false";
    } else if (r.isNil()) {
      separate();
      out += "nil";
      r.readNil();
    } else if (r.isLongLong()) {
      separate();
      // Integers written with writeInt end up here too: the 7 of the "close" call is printed as 7.
      out += std::to_string(r.readLongLong());
    } else {
      separate();
      // Whatever none of the tests above recognised is read as a double and printed with six
      // decimals.
      out += std::to_string(r.readDouble());
    }
  }
  return out;
}

// A document written token by token, for well- and ill-formed messages.
std::string document(const std::function<void(CVMWriter&)>& tokens, std::int32_t version = 3) {
  std::ostringstream out;
  {
    // Destroyed at the end of the inner scope, before the text is taken from the stream. The
    // version goes into the header: 3 gives "<CVB03>".
    BinaryWriter w(out, version);
    // The caller's function may write any tokens, including a map that it never closes.
    tokens(w);
  }
  return out.str();
}

// The message {kind:name content:<content>}.
std::string message(const std::string& kind, const std::string& name,
                    const std::function<void(CVMWriter&)>& content, std::int32_t version = 3) {
  return document(
      [&](CVMWriter& w) {
        // The content function writes the value only; the enclosing map and the property names are
        // supplied here.
        w.beginMap();
        writePropertyName(w, kind);
        w.writeString(name);
        writePropertyName(w, "content");
        content(w);
        w.endMap();
      },
      version);
}

// Serves both as the content of built messages and as the writer argument of the channel's send
// methods.
void nil(CVMWriter& w) { w.writeNil(); }

std::function<void(CVMWriter&)> logText(const std::string& text) {
  // Captures the text by value, because the function is stored and run after the argument is gone.
  return [text](CVMWriter& w) {
    w.beginMap();
    writePropertyName(w, "message");
    w.writeString(text);
    w.endMap();
  };
}

// The C interface's rule for the exceptions these tests raise.
void testClassifier(std::exception_ptr error, std::int32_t& code, std::string& text) {
  // The specific types are caught before std::exception; the other way round, each would be
  // reported with code 6. A CloudError keeps its own code, so one made with 5 is sent as 5.
  try {
    std::rethrow_exception(error);
  } catch (const InterruptionError& e) {
    code = 3;
    text = e.what();
  } catch (const CloudError& e) {
    code = e.code();
    text = e.what();
  } catch (const std::exception& e) {
    code = 6;
    text = e.what();
  }
}

// Receives the trace text of a context.
struct TraceRecorder final : TraceHandler {
  // The length decides how much is taken; the data is not assumed to end with a zero.
  void write(const char* data, std::int32_t length) override { text.append(data, static_cast<std::size_t>(length)); }
  std::string text;
};

class MessageChannelTest : public ::testing::Test {
protected:
  MessageChannelTest() : websocket_(wire_), channel_(websocket_, &testClassifier) {}

  // Receives the next message and requires the result of `name`.
  std::unique_ptr<CMessage> expectResult(const std::string& name) {
    // Notifications that have a handler are served within this one receive, so the message
    // returned is the first that the channel does not deal with itself.
    std::unique_ptr<CMessage> m = channel_.receive();
    channel_.requireResult(*m, name);
    return m;
  }

  // The order of these three members matters: the websocket is built on the wire and the channel
  // on the websocket, and they are destroyed in reverse.
  Wire wire_;
  FakeWebsocket websocket_;
  CWebsocketChannel channel_;
};

TEST_F(MessageChannelTest, OutgoingMessagesAreVersionThreeDocumentsOfKindAndContent) {
  channel_.sendCall("open", nil);
  channel_.sendResult("callback", nil);
  channel_.sendCall("close", [](CVMWriter& w) {
    w.beginMap();
    writePropertyName(w, "names");
    w.writeInt(7);
    w.endMap();
  });
  channel_.sendError("callback", std::make_exception_ptr(std::runtime_error("host failed")));
  ASSERT_EQ(wire_.sent.size(), 4u);
  // The first seven bytes are the header with the format version, and each message carries its
  // own.
  for (const std::string& sent : wire_.sent) EXPECT_EQ(sent.substr(0, 7), "<CVB03>");
  EXPECT_EQ(render(wire_.sent[0]), "{call:\"open\" content:nil}");
  EXPECT_EQ(render(wire_.sent[1]), "{result:\"callback\" content:nil}");
  EXPECT_EQ(render(wire_.sent[2]), "{call:\"close\" content:{names:7}}");
  // Message and code are what testClassifier made of the exception: a plain runtime_error gives
  // its text and 6.
  EXPECT_EQ(render(wire_.sent[3]), "{error:\"callback\" content:{message:\"host failed\" code:6}}");
}

TEST_F(MessageChannelTest, IncomingMessagesOfEveryKindAndVersion) {
  struct Case {
    std::string kind;
    std::int32_t version;
    MessageKind expected;
  };
  const Case cases[] = {
      {"call", 3, MessageKind::Call},         {"result", 1, MessageKind::Result},
      {"result", 2, MessageKind::Result},     {"notify", 3, MessageKind::Notification},
      {"error", 3, MessageKind::Error},
  };
  for (const Case& c : cases) {
    // The version changes only the header of the incoming document. The channel writes version 3
    // itself but must still read 1 and 2.
    wire_.incoming.push_back(message(c.kind, "m", nil, c.version));
    std::unique_ptr<CMessage> m = channel_.receive();
    EXPECT_EQ(m->kind(), c.expected) << c.kind << c.version;
    EXPECT_EQ(m->name(), "m");
    m->readContent([](CVMReader& r) { r.readNil(); });
  }
}

TEST_F(MessageChannelTest, MalformedIncomingDocumentsAreRefused) {
  struct Case {
    const char* what;
    std::string bytes;
    // True when a CloudError is expected, for a kind the channel does not know; false for a
    // FileError, which comes from the document reader.
    bool cloud;
    std::string message;
  };
  const Case cases[] = {
      {"unknown kind", message("answer", "solve", nil), true, "Type of message not supported"},
      {"kind in capitals", message("Result", "solve", nil), true, "Type of message not supported"},
      {"unknown kind before a bad method name",
       document([](CVMWriter& w) {
         // The name is a number and the map is left open, yet the complaint must be about the
         // kind. So the channel has to judge the kind before it reads the name.
         w.beginMap();
         writePropertyName(w, "reply");
         w.writeInt(5);
       }),
       true, "Type of message not supported"},
      {"bad header", "<XYZ03>\x01", false, "The provided file is not recognized (wrong magic number)"},
      {"newer format", "<CVB09>\x01", false,
       "This file was saved with a more recent version of Vorlan Optimizer and cannot be read."},
      {"second property not content",
       document([](CVMWriter& w) {
         w.beginMap();
         writePropertyName(w, "result");
         w.writeString("solve");
         writePropertyName(w, "body");
         w.writeNil();
         w.endMap();
       }),
       false, "Unexpected property. Expected property 'content'. Property found 'body'"},
  };
  for (const Case& c : cases) {
    wire_.incoming.push_back(c.bytes);
    try {
      channel_.receive();
      ADD_FAILURE() << c.what;
    } catch (const CloudError& e) {
      EXPECT_TRUE(c.cloud) << c.what;
      EXPECT_EQ(e.message(), c.message) << c.what;
      EXPECT_EQ(e.code(), CloudError::kDefaultCode);
    } catch (const FileError& e) {
      EXPECT_FALSE(c.cloud) << c.what;
      EXPECT_EQ(e.message(), c.message) << c.what;
    }
  }
  // The channel keeps no failure: the next message reads as usual.
  wire_.incoming.push_back(message("result", "stop", nil));
  // A plain result after six failures shows that a refused document leaves nothing behind in the
  // channel.
  expectResult("stop")->readContent([](CVMReader& r) { r.readNil(); });
}

TEST_F(MessageChannelTest, NotificationsWithAHandlerAreServedInsideTheWait) {
  std::vector<std::string> lines;
  channel_.registerNotification("log", [&](CVMReader& r) {
    r.readMapBegin();
    r.readProperty("message");
    lines.push_back(r.readString());
    r.readMapEnd();
  });
  wire_.incoming.push_back(message("notify", "log", logText("first\n")));
  wire_.incoming.push_back(message("notify", "log", logText("second\n")));
  wire_.incoming.push_back(message("result", "solve", nil));
  channel_.sendCall("solve", nil);
  // Three messages are queued but one receive is made: the two notifications are handled on the
  // way, in order, and the result is returned.
  std::unique_ptr<CMessage> m = expectResult("solve");
  EXPECT_EQ(lines, (std::vector<std::string>{"first\n", "second\n"}));
  EXPECT_TRUE(wire_.incoming.empty());
  m->readContent([](CVMReader& r) { r.readNil(); });
}

TEST_F(MessageChannelTest, ALaterRegistrationReplacesTheHandler) {
  std::string seen;
  // A handler must consume the whole content, even if it has no use for it, because the channel
  // checks for the end of the document afterwards.
  channel_.registerNotification("log", [&](CVMReader& r) { seen += "old"; r.skip(); });
  channel_.registerNotification("log", [&](CVMReader& r) { seen += "new"; r.skip(); });
  wire_.incoming.push_back(message("notify", "log", logText("x")));
  wire_.incoming.push_back(message("result", "stop", nil));
  expectResult("stop");
  EXPECT_EQ(seen, "new");
}

TEST_F(MessageChannelTest, ANotificationThatLeavesATokenFailsTheWait) {
  // This handler reads its content correctly; the failure comes from what follows the outer map.
  channel_.registerNotification("log", [](CVMReader& r) {
    r.readMapBegin();
    r.readProperty("message");
    r.readString();
    r.readMapEnd();
  });
  wire_.incoming.push_back(document([](CVMWriter& w) {
    w.beginMap();
    writePropertyName(w, "notify");
    w.writeString("log");
    writePropertyName(w, "content");
    logText("x")(w);
    w.endMap();
    // The surplus token. It stands outside the closed map, so only a check for the end of the
    // document can notice it.
    w.writeNil();
  }));
  try {
    channel_.receive();
    FAIL();
  } catch (const FileError& e) {
    EXPECT_EQ(e.message(), "EOF is expected but a token was found.");
  }
}

TEST_F(MessageChannelTest, MessagesThatAreNotTheAwaitedResultAreUnsupported) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"notification without handler", message("notify", "progress", logText("50%"))},
      {"result of another call", message("result", "open", nil)},
      {"result with the name in capitals", message("result", "Solve", nil)},
      {"call from the service", message("call", "callback", nil)},
  };
  // Registered to show that having some handler is not enough: "progress" has none under its own
  // name and is therefore returned to the caller.
  channel_.registerNotification("log", [](CVMReader& r) { r.skip(); });
  for (const Case& c : cases) {
    wire_.incoming.push_back(c.bytes);
    // Receiving such a message is no error in itself; only requireResult, which knows the awaited
    // name, refuses it. The comparison of names is case-sensitive.
    std::unique_ptr<CMessage> m = channel_.receive();
    try {
      channel_.requireResult(*m, "solve");
      ADD_FAILURE() << c.what;
    } catch (const CloudError& e) {
      EXPECT_STREQ(e.what(), "Unsupported message received") << c.what;
      EXPECT_EQ(e.code(), CloudError::kDefaultCode);
    }
  }
}

TEST_F(MessageChannelTest, ErrorRepliesCarryTheServicesCodeAndText) {
  struct Case {
    const char* what;
    std::function<void(CVMWriter&)> content;
    std::string message;
    std::int32_t code;
  };
  // The properties may come in either order and both may be missing: without a code the error gets
  // 6, without a message an empty text.
  const Case cases[] = {
      {"message only", logText("Model too large."), "Model too large.", 6},
      {"code before message",
       [](CVMWriter& w) {
         w.beginMap();
         writePropertyName(w, "code");
         w.writeLong(3);
         writePropertyName(w, "message");
         w.writeString("Interrupted by the service.");
         w.endMap();
       },
       "Interrupted by the service.", 3},
      {"message, code and an unknown property with a map",
       [](CVMWriter& w) {
         w.beginMap();
         writePropertyName(w, "message");
         w.writeString("Quota exceeded.");
         writePropertyName(w, "details");
         // The unknown value is itself a map with bare values in it, so it must be skipped up to
         // its matching end for the "code" behind it to be found.
         w.beginMap();
         w.writeInt(1);
         w.writeString("two");
         w.endMap();
         writePropertyName(w, "code");
         w.writeLong(42);
         w.endMap();
       },
       "Quota exceeded.", 42},
      {"code only",
       [](CVMWriter& w) {
         w.beginMap();
         writePropertyName(w, "code");
         w.writeLong(1);
         w.endMap();
       },
       "", 1},
  };
  for (const Case& c : cases) {
    wire_.incoming.push_back(message("error", "close", c.content));
    std::unique_ptr<CMessage> m = channel_.receive();
    try {
      channel_.requireResult(*m, "close");
      ADD_FAILURE() << c.what;
    } catch (const CloudError& e) {
      EXPECT_EQ(e.message(), c.message) << c.what;
      EXPECT_EQ(e.code(), c.code) << c.what;
    }
  }
}

TEST_F(MessageChannelTest, AFailedCallBackIsAnsweredAndItsExceptionEndsTheCall) {
  // Sent first, so the call is at index 0 of the sent messages and the error reply to the call
  // back at index 1.
  channel_.sendCall("solve", nil);
  wire_.incoming.push_back(message("call", "callback", nil));
  wire_.incoming.push_back(message("error", "solve", logText("The client's callback failed.")));
  std::unique_ptr<CMessage> call = channel_.receive();
  ASSERT_EQ(call->kind(), MessageKind::Call);
  std::exception_ptr raised;
  // The result tells whether the handler failed. On failure the channel answers the service with
  // an error and keeps the exception for the caller of the pending call.
  const bool failed = channel_.runHandler(*call, [&] {
    call->readContent([](CVMReader& r) { r.readNil(); });
    try {
      throw InterruptionError("Stopped by the host.", nullptr);
    } catch (...) {
      // Holds on to the exception object in flight, so that its identity can be compared later.
      raised = std::current_exception();
      // Thrown on, because runHandler must see the failure too.
      throw;
    }
  });
  EXPECT_TRUE(failed);
  ASSERT_EQ(wire_.sent.size(), 2u);
  EXPECT_EQ(render(wire_.sent[1]), "{error:\"callback\" content:{message:\"Stopped by the host.\" code:3}}");
  std::unique_ptr<CMessage> reply = channel_.receive();
  try {
    // The service replied with a text of its own, but the kept exception takes precedence over it.
    // The host thus gets back its own error type and not a CloudError.
    channel_.requireResult(*reply, "solve");
    FAIL() << "no exception";
  } catch (const InterruptionError& e) {
    // The very exception the call back raised, not a copy or a CloudError.
    try {
      std::rethrow_exception(raised);
    } catch (const InterruptionError& original) {
      EXPECT_EQ(&e, &original);
    }
  }
  // Taken by that error: the next error reply is the service's own.
  wire_.incoming.push_back(message("error", "stop", logText("busy")));
  std::unique_ptr<CMessage> next = channel_.receive();
  EXPECT_THROW(channel_.requireResult(*next, "stop"), CloudError);
}

TEST_F(MessageChannelTest, ASuccessfulCallBackSendsNothingItself) {
  wire_.incoming.push_back(message("call", "callback", nil));
  std::unique_ptr<CMessage> call = channel_.receive();
  int runs = 0;
  // False means that nothing failed. The reply is left to the caller, who alone knows what the
  // result should contain.
  EXPECT_FALSE(channel_.runHandler(*call, [&] { ++runs; }));
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(wire_.sent.empty());
}

TEST_F(MessageChannelTest, AKeptExceptionDoesNotOutliveItsCall) {
  // The service answered the solve with a result despite the failed call
  // back: the exception must not resurface in the error of a later call.
  wire_.incoming.push_back(message("call", "callback", nil));
  channel_.sendCall("solve", nil);
  std::unique_ptr<CMessage> call = channel_.receive();
  // From here on the channel holds this exception; the next steps check that it is gone by the
  // time another call fails.
  EXPECT_TRUE(channel_.runHandler(*call, [] { throw std::runtime_error("host failed"); }));
  wire_.incoming.push_back(message("result", "solve", nil));
  expectResult("solve");
  channel_.sendCall("stop", nil);
  wire_.incoming.push_back(message("error", "stop", logText("Nothing to stop.")));
  std::unique_ptr<CMessage> reply = channel_.receive();
  try {
    // Were the exception still kept, "host failed" would come out here in place of the service's
    // own text.
    channel_.requireResult(*reply, "stop");
    FAIL();
  } catch (const CloudError& e) {
    EXPECT_STREQ(e.what(), "Nothing to stop.");
    EXPECT_EQ(e.code(), 6);
  }
}

TEST_F(MessageChannelTest, SendErrorWithoutAnExceptionSendsAnUnknownError) {
  // With no exception there is nothing to rethrow, so the classifier cannot be used; the channel
  // fills in a fixed text and code 6.
  channel_.sendError("callback", nullptr);
  ASSERT_EQ(wire_.sent.size(), 1u);
  EXPECT_EQ(render(wire_.sent[0]), "{error:\"callback\" content:{message:\"(Unknown error)\" code:6}}");
}

TEST_F(MessageChannelTest, SendErrorOnAClosedConnectionSendsAndRaisesNothing) {
  wire_.open = false;
  bool classified = false;
  // A second channel on the same websocket, with a classifier that records its use. It must not
  // run: the connection is checked before the exception is examined.
  CWebsocketChannel channel(websocket_, [&](std::exception_ptr, std::int32_t&, std::string&) { classified = true; });
  EXPECT_NO_THROW(channel.sendError("callback", std::make_exception_ptr(std::runtime_error("x"))));
  EXPECT_TRUE(wire_.sent.empty());
  EXPECT_FALSE(classified);
}

TEST_F(MessageChannelTest, ConnectionFailuresSurfaceFromSendAndReceive) {
  wire_.open = false;
  try {
    // Unlike sendError, a call on a lost connection must raise, since its caller would otherwise
    // wait for a reply that cannot come.
    channel_.sendCall("open", nil);
    FAIL();
  } catch (const CloudError& e) {
    EXPECT_STREQ(e.what(), "Connection to the remote endpoint lost.");
  }
  EXPECT_THROW(channel_.receive(), CloudError);
}

TEST_F(MessageChannelTest, ReadContentChecksTheEndAndReleasesTheMessage) {
  wire_.incoming.push_back(document([](CVMWriter& w) {
    w.beginMap();
    writePropertyName(w, "result");
    w.writeString("stop");
    writePropertyName(w, "content");
    w.writeNil();
    w.endMap();
    w.writeInt(1);  // after the end of the top-level map
  }));
  // This succeeds in spite of the surplus token: kind and name are read first, and the end is only
  // checked once the content has been read.
  std::unique_ptr<CMessage> m = expectResult("stop");
  try {
    m->readContent([](CVMReader& r) { r.readNil(); });
    FAIL();
  } catch (const FileError& e) {
    EXPECT_EQ(e.message(), "EOF is expected but a token was found.");
  }
  // Released even after the failure.
  EXPECT_THROW(m->content(), std::logic_error);
  // The content can be read once. A second attempt is a misuse of the message and gives a
  // logic_error, not a file error.
  EXPECT_THROW(m->readContent([](CVMReader&) {}), std::logic_error);

  // A content that is not nil fails the nil reader with the reader's error.
  wire_.incoming.push_back(message("result", "open", [](CVMWriter& w) { w.writeInt(4); }));
  std::unique_ptr<CMessage> open = expectResult("open");
  // Here the reader function itself fails, on an integer where it expects nil.
  EXPECT_THROW(open->readContent([](CVMReader& r) { r.readNil(); }), FileError);
}

TEST_F(MessageChannelTest, ProgressFollowsTheFramesOfACall) {
  std::vector<std::string> reported;
  // The function gets the total, the number done and a fraction. It runs once for each of the
  // three frames, while sendCall is still under way.
  channel_.sendCall("close", nil, [&](std::uint64_t n, std::uint64_t k, double f) {
    reported.push_back(std::to_string(n) + "/" + std::to_string(k) + "/" + std::to_string(f));
  });
  EXPECT_EQ(reported, (std::vector<std::string>{"3/1/0.000000", "3/2/0.000000", "3/3/0.000000"}));
  // Without a progress function the websocket gets no record.
  wire_.progressSeen.clear();
  channel_.sendCall("open", nil);
  EXPECT_TRUE(wire_.progressSeen.empty());
}

TEST_F(MessageChannelTest, TraceLinesNameThePeerAndEachStep) {
  struct Case {
    std::int32_t verbosity;
    std::string expected;
  };
  const Case cases[] = {
      {1, ""},
      {2,
       "<cloud> 127.0.0.1: Sending call 'solve'\n"
       "<cloud> 127.0.0.1: Call 'solve' sent\n"
       "<cloud> 127.0.0.1: Reading notify 'log'\n"
       "<cloud> 127.0.0.1: Reading call 'callback'\n"
       "<cloud> 127.0.0.1: Sending result 'callback'\n"
       "<cloud> 127.0.0.1: Result 'callback' sent\n"
       "<cloud> 127.0.0.1: Reading call 'callback'\n"
       "<cloud> 127.0.0.1: Sending error 'callback' with message = host failed\n"
       "<cloud> 127.0.0.1: Error 'callback' sent\n"
       "<cloud> 127.0.0.1: Reading error 'solve'\n"},
  };
  for (const Case& c : cases) {
    TraceRecorder recorder;
    TraceContext context;
    context.channel(TraceChannel::Cloud) = {c.verbosity, &recorder};
    // Declared last, so it is destroyed before the context and the recorder it refers to, and each
    // round has its own trace.
    ScopedTraceContext installed(&context);
    // The channel is shared by both rounds, so in the second one this replaces the handler whose
    // round is over.
    channel_.registerNotification("log", [](CVMReader& r) { r.skip(); });
    wire_.incoming.push_back(message("notify", "log", logText("x")));
    wire_.incoming.push_back(message("call", "callback", nil));
    wire_.incoming.push_back(message("call", "callback", nil));
    wire_.incoming.push_back(message("error", "solve", logText("failed")));
    channel_.sendCall("solve", nil);
    // Serves the queued notification before it returns the call, which is why the 'log' line
    // stands ahead of the first 'callback' line.
    std::unique_ptr<CMessage> first = channel_.receive();
    EXPECT_FALSE(channel_.runHandler(*first, [] {}));
    // runHandler sends nothing after a success, so the result lines of the trace come from this
    // call.
    channel_.sendResult("callback", nil);
    std::unique_ptr<CMessage> second = channel_.receive();
    EXPECT_TRUE(channel_.runHandler(*second, [] { throw std::runtime_error("host failed"); }));
    std::unique_ptr<CMessage> error = channel_.receive();
    // Raises the exception kept from the second call back, which also leaves the channel without
    // one for the next round.
    EXPECT_THROW(channel_.requireResult(*error, "solve"), std::runtime_error);
    EXPECT_EQ(recorder.text, c.expected) << c.verbosity;
  }
}

TEST_F(MessageChannelTest, ThroughAProxyTheLinesStartWithoutAnAddress) {
  wire_.address.clear();
  TraceRecorder recorder;
  TraceContext context;
  context.channel(TraceChannel::Cloud) = {3, &recorder};
  ScopedTraceContext installed(&context);
  channel_.sendCall("stop", nil);
  // The blank after the tag and the colon stay when the address is empty, so the lines keep their
  // shape. Verbosity 3 adds nothing to these two lines.
  EXPECT_EQ(recorder.text, "<cloud> : Sending call 'stop'\n<cloud> : Call 'stop' sent\n");
}

TEST(MessageChannelConstructionTest, AClassifierIsRequired) {
  Wire wire;
  FakeWebsocket websocket(wire);
  EXPECT_THROW(CWebsocketChannel(websocket, ExceptionClassifier{}), std::invalid_argument);
  // The maker refuses an empty classifier at once, before any connection exists, and not at the
  // first session.
  EXPECT_THROW(makeSessionMaker(ExceptionClassifier{}), std::invalid_argument);
  SessionMaker sessions = makeSessionMaker(&testClassifier);
  std::unique_ptr<CMessageChannel> channel = sessions(websocket);
  ASSERT_NE(dynamic_cast<CWebsocketChannel*>(channel.get()), nullptr);
  // Code 5 in the reply shows that the classifier given to the maker was passed on to the channel
  // it made.
  channel->sendError("callback", std::make_exception_ptr(CloudError("lost", 5)));
  ASSERT_EQ(wire.sent.size(), 1u);
  EXPECT_EQ(render(wire.sent[0]), "{error:\"callback\" content:{message:\"lost\" code:5}}");
}

}  // namespace message_channel_test
}  // namespace vorlan
