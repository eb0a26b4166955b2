/*
 * Runs BRemoteSolver against an in-process service, so no network is used and no bytes travel.
 * What the solver writes becomes tokens, which the fake session renders to text and records in
 * FakeService::sent; replies are token lists that wait in FakeService::script and are read back
 * through TokenReader. The fixture, transports and sessions share one FakeService, so a test can
 * change its state between calls. A reply must be queued before the operation that waits for it,
 * because an empty script throws instead of blocking.
 */
#include "solver/messaging/BRemoteSolver.h"

#include <array>
#include <deque>
#include <iostream>
#include <exception>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/Errors.h"
#include "model/BModel.h"
#include "model/BSolution.h"
#include "model/OperatorCodes.h"
#include "solver/attributes/BMapAttributes.h"
#include "solver/messaging/CVMContent.h"
#include "solver/SolverTestSupport.h"

namespace vorlan {
namespace b_remote_solver_test {

// --- an in-process service: tokens, messages, session and transport ---

struct Token {
  // Int and Bool use value, with 0 or 1 for Bool, while Property and String use text. The
  // remaining kinds carry no data.
  enum Kind { BeginMap, EndMap, Property, Bool, Int, String, Nil } kind;
  std::int64_t value = 0;
  std::string text;

  Token(Kind k, std::int64_t v = 0, std::string t = {}) : kind(k), value(v), text(std::move(t)) {}
};
using Tokens = std::vector<Token>;

// "{a:1 b:"x" c:nil}" for assertions.
std::string render(const Tokens& tokens) {
  std::string out;
  for (const Token& t : tokens) {
    // A space separates tokens, except at the start, after an opening brace or a colon, and before
    // a closing brace. BeginMap, Property a, Int 1, Property b, Nil, EndMap thus gives {a:1
    // b:nil}, and a list without properties gives {4 9 17}.
    if (!out.empty() && out.back() != '{' && out.back() != ':' && t.kind != Token::EndMap) out += ' ';
    switch (t.kind) {
      case Token::BeginMap: out += '{'; break;
      case Token::EndMap: out += '}'; break;
      case Token::Property: out += t.text + ':'; break;
      case Token::Bool: out += t.value != 0 ? "true" : "false"; break;
      case Token::Int: out += std::to_string(t.value); break;
      case Token::String: out += '"' + t.text + '"'; break;
      case Token::Nil: out += "nil"; break;
    }
  }
  return out;
}

// All integer widths end up as Int tokens and string ids are resolved when written, so the
// recorded text does not depend on which write method the solver picks. Doubles and blobs throw,
// which makes an unexpected use of them visible.
class TokenWriter final : public CVMWriter {
public:
  using CVMWriter::writeString;
  void beginMap() override { tokens.push_back({Token::BeginMap}); }
  void endMap() override { tokens.push_back({Token::EndMap}); }
  // Strings and properties share one table, and the id is the position in it. Declaring the same
  // name twice adds a second entry; both ids resolve to the same text.
  std::int32_t declareString(const std::string& text) override { return declareProperty(text); }
  std::int32_t declareProperty(const std::string& name) override {
    names.push_back(name);
    return static_cast<std::int32_t>(names.size() - 1);
  }
  void writeProperty(std::int32_t id) override { tokens.push_back({Token::Property, 0, name(id)}); }
  void writeBool(bool value) override { tokens.push_back({Token::Bool, value ? 1 : 0}); }
  void writeDouble(double) override { throw std::logic_error("the remote calls write no double"); }
  void writeLongLong(std::int64_t value) override { tokens.push_back({Token::Int, value}); }
  void writeInt(std::int32_t value) override { writeLongLong(value); }
  void writeLong(std::int32_t value) override { writeLongLong(value); }
  void writeChar(std::int8_t value) override { writeLongLong(value); }
  void writeString(const std::string& value) override { tokens.push_back({Token::String, 0, value}); }
  void writeStringId(std::int32_t id) override { writeString(name(id)); }
  void writeTrue() override { writeBool(true); }
  void writeFalse() override { writeBool(false); }
  void writeNil() override { tokens.push_back({Token::Nil}); }
  std::unique_ptr<BlobWriter> openBlob() override { throw FileError("Blob not supported"); }
  bool supportsBlob() const override { return false; }

  Tokens tokens;
  std::vector<std::string> names;

private:
  // The checked access throws std::out_of_range for an id that was never declared. A negative id
  // becomes a huge index and throws as well.
  const std::string& name(std::int32_t id) const { return names.at(static_cast<std::size_t>(id)); }
};

// The is... queries look at the current token without moving, and the read and skip methods go
// through next(), which checks first and then advances. A read of the wrong kind therefore leaves
// the position where it was.
class TokenReader final : public CVMReader {
public:
  explicit TokenReader(Tokens tokens) : tokens_(std::move(tokens)) {}
  bool isMapBegin() const override { return is(Token::BeginMap); }
  bool isMapEnd() const override { return is(Token::EndMap); }
  // The start of a map does not count as a value here, so skipValue passes over one scalar token
  // and throws on a map.
  bool isValue() const override { return isLongLong() || isString() || isBool() || isNil(); }
  bool isProperty(const std::string& name) const override { return isProperty() && tokens_[pos_].text == name; }
  bool isProperty() const override { return is(Token::Property); }
  bool isDouble() const override { return false; }
  // A number fits a type when casting it there and back leaves it unchanged: 300 becomes 44 as an
  // 8-bit value, so it is not a char. The same test keeps 1 << 33 out of readInt, and such a
  // number can only be read with readLongLong.
  bool isChar() const override { return isLongLong() && tokens_[pos_].value == static_cast<std::int8_t>(tokens_[pos_].value); }
  bool isInt() const override { return isLongLong() && tokens_[pos_].value == static_cast<std::int32_t>(tokens_[pos_].value); }
  bool isLong() const override { return isInt(); }
  bool isLongLong() const override { return is(Token::Int); }
  bool isString() const override { return is(Token::String); }
  bool isBool() const override { return is(Token::Bool); }
  bool isTrue() const override { return isBool() && tokens_[pos_].value != 0; }
  bool isFalse() const override { return isBool() && tokens_[pos_].value == 0; }
  bool isNil() const override { return is(Token::Nil); }
  bool isBlob() const override { return false; }
  bool hasToken() const override { return pos_ < tokens_.size(); }

  void readMapBegin() override { next(isMapBegin()); }
  void readMapEnd() override { next(isMapEnd()); }
  void skipValue() override { next(isValue()); }
  std::string readProperty() override { return next(isProperty()).text; }
  void readProperty(const std::string& expected) override {
    // The property token is consumed before its name is compared, so after a mismatch the reader
    // already stands on the value.
    const Token& t = next(isProperty());
    if (t.text != expected) throw FileError("unexpected property '" + t.text + "', expecting '" + expected + "'");
  }
  std::string readString() override { return next(isString()).text; }
  // Since isDouble is constantly false, this throws for every token.
  double readDouble() override { return static_cast<double>(next(isDouble()).value); }
  std::int8_t readChar() override { return static_cast<std::int8_t>(next(isChar()).value); }
  std::int32_t readInt() override { return static_cast<std::int32_t>(next(isInt()).value); }
  std::int32_t readLong() override { return static_cast<std::int32_t>(next(isLong()).value); }
  std::int64_t readLongLong() override { return next(isLongLong()).value; }
  bool readBool() override { return next(isBool()).value != 0; }
  void readFalse() override { next(isFalse()); }
  void readTrue() override { next(isTrue()); }
  void readNil() override { next(isNil()); }
  std::unique_ptr<BlobReader> openBlob() override { throw FileError("unexpected token"); }

private:
  bool is(Token::Kind kind) const { return hasToken() && tokens_[pos_].kind == kind; }
  // The caller's query has already checked that a token is left, so the index is valid whenever
  // expected is true. The returned reference stays good because the token list does not change
  // after construction.
  const Token& next(bool expected) {
    if (!expected) throw FileError("unexpected token");
    return tokens_[pos_++];
  }
  Tokens tokens_;
  std::size_t pos_ = 0;
};

class FakeMessage final : public CMessage {
public:
  FakeMessage(MessageKind kind, std::string name, Tokens content, std::int32_t code = 0)
      : kind_(kind), name_(std::move(name)), reader_(std::move(content)), code_(code) {}
  MessageKind kind() const override { return kind_; }
  const std::string& name() const override { return name_; }
  CVMReader& content() override { return reader_; }
  // Fails when the callback leaves tokens unread, which is what the tests on trailing tokens rely
  // on. Reading through content() skips this check.
  void readContent(const ContentReader& reader) override {
    reader(reader_);
    if (reader_.hasToken()) throw FileError("EOF is expected but a token was found.");
  }
  std::int32_t code() const { return code_; }

private:
  MessageKind kind_;
  std::string name_;
  TokenReader reader_;
  std::int32_t code_;
};

// Builders of contents.
Tokens nil() { return {{Token::Nil}}; }
// Turns name and value pairs into one flat token list. map({{"a", integer(1)}}) gives BeginMap,
// Property a, Int 1, EndMap, and a value that is itself a map is spliced in whole.
Tokens map(std::vector<std::pair<std::string, Tokens>> entries) {
  Tokens t{{Token::BeginMap}};
  for (auto& [name, value] : entries) {
    t.push_back({Token::Property, 0, name});
    t.insert(t.end(), value.begin(), value.end());
  }
  t.push_back({Token::EndMap});
  return t;
}
Tokens integer(std::int64_t v) { return {{Token::Int, v}}; }
Tokens text(std::string s) { return {{Token::String, 0, std::move(s)}}; }
// A list uses the same begin and end tokens as a map, only without property names.
Tokens intList(const std::vector<std::int64_t>& values) {
  Tokens t{{Token::BeginMap}};
  for (std::int64_t v : values) t.push_back({Token::Int, v});
  t.push_back({Token::EndMap});
  return t;
}
// What the fake content reader takes for a solution and statistics: a stamp
// and one statistic "stamp".
Tokens solutionAndStatistics(std::int64_t stamp) {
  return map({{"solution", integer(stamp)}, {"statistics", integer(stamp)}});
}

// One message as the client sent it, with its content already rendered to text. An error is
// recorded with empty content, so tests can check its kind and name but not its wording.
struct Sent {
  MessageKind kind;
  std::string name;
  std::string content;
};

// The service's side: what the client sent, what it will receive next.
struct FakeService {
  // Messages leave from the front in the order they were queued, notifications included, so their
  // position decides during which operation they arrive.
  std::deque<std::unique_ptr<FakeMessage>> script;
  std::vector<Sent> sent;
  std::vector<std::string> connections;  // "direct <endpoint>" / "proxy <endpoint>"
  std::int32_t timeout = 0;
  bool open = false;
  std::vector<std::array<double, 3>> uploadSteps;  // (n, k, f) reported during a "close"
  // The exception a client handler threw. It is kept until the service's error reply arrives, and
  // is then thrown again by requireResult.
  std::exception_ptr kept;

  void reply(MessageKind kind, const std::string& name, Tokens content = nil(), std::int32_t code = 0) {
    script.push_back(std::make_unique<FakeMessage>(kind, name, std::move(content), code));
  }
  void result(const std::string& name, Tokens content = nil()) { reply(MessageKind::Result, name, std::move(content)); }
  std::vector<std::string> sentNames() const {
    std::vector<std::string> names;
    for (const Sent& s : sent) names.push_back(s.name);
    return names;
  }
};

// The open flag and the timeout live in the service and not here, so a test can hang up from the
// service's side and can still inspect both after the solver has destroyed its transport.
class FakeTransport final : public CWebsocket {
public:
  FakeTransport(FakeService& service, std::string how) : service_(service), how_(std::move(how)) {}
  void setTimeout(std::int32_t timeout) override { service_.timeout = timeout; }
  void connect(const RemoteAddress& endpoint) override {
    // Records which factory built the transport along with the endpoint, so that the route taken
    // can be checked.
    service_.connections.push_back(how_ + " " + endpoint.text);
    service_.open = true;
  }
  bool isOpen() const override { return service_.open; }
  void close() override { service_.open = false; }
  // The fake session below exchanges tokens directly; no bytes travel.
  std::string description() const override { return {}; }
  std::int32_t timeout() const override { return service_.timeout; }
  void send(std::string, ActionProgress*) override { throw std::logic_error("the fake transport carries no bytes"); }
  std::string receive() override { throw std::logic_error("the fake transport carries no bytes"); }
  std::string remoteAddress() const override { return {}; }

private:
  FakeService& service_;
  std::string how_;
};

class FakeSession final : public CMessageChannel {
public:
  explicit FakeSession(FakeService& service) : service_(service) {}

  void registerNotification(const std::string& name, NotificationHandler handler) override {
    handlers_.emplace_back(name, std::move(handler));
  }
  // The content is recorded first and the scripted upload steps are reported afterwards, but only
  // to a caller that passed a progress function.
  void sendCall(const std::string& name, const ContentWriter& content, const ProgressFunction& progress) override {
    record(MessageKind::Call, name, content);
    if (progress) {
      for (const auto& step : service_.uploadSteps) {
        progress(static_cast<std::uint64_t>(step[0]), static_cast<std::uint64_t>(step[1]), step[2]);
      }
    }
  }
  void sendResult(const std::string& name, const ContentWriter& content) override {
    record(MessageKind::Result, name, content);
  }
  // Notifications are handled inside this loop and never returned, so a log message queued before
  // a result is delivered while the caller waits for that result. One without a matching handler
  // is dropped.
  std::unique_ptr<CMessage> receive() override {
    for (;;) {
      // A reply the test forgot to queue shows up as an error instead of a test that hangs.
      if (service_.script.empty()) throw CloudError("The fake service has nothing more to send.");
      std::unique_ptr<FakeMessage> m = std::move(service_.script.front());
      service_.script.pop_front();
      if (m->kind() != MessageKind::Notification) return m;
      for (auto& [name, handler] : handlers_) {
        if (name == m->name()) m->readContent(handler);
      }
    }
  }
  void sendError(const std::string& name, std::exception_ptr) override {
    // Nothing is recorded once the connection is closed, which lets tests assert that a dead
    // connection gets no messages.
    if (service_.open) service_.sent.push_back({MessageKind::Error, name, ""});
  }
  // Returns true when the handler threw. The error has then already been sent to the service, so
  // the caller must not answer the same call with a result. The exception does not leave this
  // method; it is kept for requireResult.
  bool runHandler(CMessage& call, const std::function<void()>& handler) override {
    try {
      handler();
      return false;
    } catch (...) {
      service_.kept = std::current_exception();
      sendError(call.name(), service_.kept);
      return true;
    }
  }
  void requireResult(CMessage& message, const std::string& name) override {
    if (message.kind() == MessageKind::Error) {
      // A failure on the client's side wins over the text in the service's error reply. The
      // exchange empties the slot, so the exception is thrown once and a later error reply is
      // reported with its own message.
      if (std::exception_ptr kept = std::exchange(service_.kept, nullptr)) std::rethrow_exception(kept);
      message.content().readMapBegin();
      message.content().readProperty("message");
      throw CloudError(message.content().readString(), static_cast<FakeMessage&>(message).code());
    }
    // Both the kind and the name must fit, so the result of another operation is refused too.
    if (message.kind() != MessageKind::Result || message.name() != name) {
      throw CloudError("Unsupported message received");
    }
  }

private:
  void record(MessageKind kind, const std::string& name, const ContentWriter& content) {
    TokenWriter writer;
    content(writer);
    service_.sent.push_back({kind, name, render(writer.tokens)});
  }

  FakeService& service_;
  std::vector<std::pair<std::string, NotificationHandler>> handlers_;
};

// Writes a marker for each part; reads a solution stamp and a statistic.
class FakeContent final : public ModelContentIO {
public:
  explicit FakeContent(std::int64_t* solutionStamp) : solutionStamp_(solutionStamp) {}
  void writeExpressions(CVMWriter& w, const BModel&) override { w.writeString("E"); }
  void writeOperands(CVMWriter& w, const BModel&) override { w.writeString("O"); }
  void writeConstraints(CVMWriter& w, const BModel&) override { w.writeString("C"); }
  void writeObjectives(CVMWriter& w, const BModel&) override { w.writeString("J"); }
  void writeNames(CVMWriter& w, const BModel&) override { w.writeString("N"); }
  void writeParameters(CVMWriter& w, const BSolver&) override { w.writeString("P"); }
  void writePhases(CVMWriter& w, const BSolver&) override { w.writeString("H"); }
  // The two markers tell a solver that passes its solution from one that passes a null pointer.
  void writeSolution(CVMWriter& w, const BSolution* s) override { w.writeString(s != nullptr ? "S" : "none"); }
  void writeCallbacks(CVMWriter& w, const BSolver& solver) override {
    w.writeInt(static_cast<std::int32_t>(solver.callbacks().size()));
  }
  // The solution object is left alone. The stamp goes to the fixture through the pointer, which
  // shows whether and with which reply the solution was read.
  void readSolution(CVMReader& r, BSolution&) override { *solutionStamp_ = r.readInt(); }
  void readStatistics(CVMReader& r, BMapAttributes& statistics) override {
    const std::int64_t stamp = r.readInt();
    // The same statistics object is filled again by later replies, so the attribute is added only
    // the first time and just overwritten afterwards.
    if (!statistics.isDefined("stamp")) statistics.addLlong("stamp", 0);
    statistics.setLlong("stamp", stamp);
  }

private:
  std::int64_t* solutionStamp_;
};

// --- fixture ---

class BRemoteSolverTest : public ::testing::Test {
protected:
  BRemoteSolverTest() { settings_.endpoint.text = "wss://solve.example:443"; }

  // Builds the solver with the standard output captured; the service has
  // answered "createSession" unless told otherwise.
  std::unique_ptr<BRemoteSolver> make(bool answerCreate = true, std::unique_ptr<ConfigFile> config = nullptr) {
    // Pushed to the front, so that the answer to createSession comes before any replies the test
    // has already queued.
    if (answerCreate) service_.script.push_front(std::make_unique<FakeMessage>(MessageKind::Result, "createSession", nil()));
    TransportFactory transports;
    transports.direct = [this](TraceHandler&) { return std::make_unique<FakeTransport>(service_, "direct"); };
    // Without the flag the proxy factory stays empty, which is how a build without proxy support
    // is imitated.
    if (withProxyFactory_) {
      transports.proxy = [this](TraceHandler&) { return std::make_unique<FakeTransport>(service_, "proxy"); };
    }
    SessionMaker sessions = [this](CWebsocket&) { return std::make_unique<FakeSession>(service_); };
    std::ostringstream captured;
    // The buffer of std::cout is replaced while the constructor runs, because it prints its
    // connection messages there. It must be put back on both ways out; otherwise std::cout would
    // keep pointing into a local stream that no longer exists.
    std::streambuf* previous = std::cout.rdbuf(captured.rdbuf());
    std::unique_ptr<BRemoteSolver> solver;
    try {
      solver = std::make_unique<BRemoteSolver>(std::move(config), settings_, transports, sessions,
                                               std::make_unique<FakeContent>(&solutionStamp_));
    } catch (...) {
      // The constructor may throw on purpose in a test, so the output is restored and saved before
      // the exception goes on.
      std::cout.rdbuf(previous);
      constructionOutput_ = captured.str();
      throw;
    }
    std::cout.rdbuf(previous);
    constructionOutput_ = captured.str();
    // The log writer can be attached only after construction. Connection messages are therefore
    // found in constructionOutput_ and later output in log_.
    solver->setLogWriter(&RecordingWriter::write, &log_, 0);
    return solver;
  }

  // One boolean decision minimised, so that a local close succeeds.
  static void buildModel(BRemoteSolver& solver) {
    const std::uint32_t x = solver.model().createExpression(op::kBool);
    solver.model().addObjective(x, ObjectiveDirection::Minimize);
  }

  // A closed solver whose service recorded only what comes after the close.
  std::unique_ptr<BRemoteSolver> makeClosed() {
    auto solver = make();
    buildModel(*solver);
    // Stamp 1 marks what the close delivered, so tests can recognise that nothing newer was read.
    service_.result("close", solutionAndStatistics(1));
    solver->close();
    // Drops the createSession and close messages, so that index 0 is the first message of the
    // operation under test.
    service_.sent.clear();
    return solver;
  }

  RemoteSettings settings_;
  bool withProxyFactory_ = true;
  FakeService service_;
  RecordingWriter log_;
  std::string constructionOutput_;
  std::int64_t solutionStamp_ = 0;
};

// Removes the process-dependent properties from a createSession content.
std::string withoutIdentity(std::string content) {
  // The leading space belongs to the pattern, so removing a property leaves single spaces: a:0
  // userName:"x" b:1 becomes a:0 b:1. It also means that a property standing first in the map
  // would not be found.
  for (const std::string_view property : {" userName:\"", " computerName:\""}) {
    for (std::size_t at = content.find(property); at != std::string::npos; at = content.find(property, at)) {
      const std::size_t close = content.find('"', at + property.size());
      // Without a closing quote nothing is erased and the search would find the same place
      // forever, so the loop has to be left.
      if (close == std::string::npos) break;
      content.erase(at, close + 1 - at);
    }
  }
  return content;
}

TEST_F(BRemoteSolverTest, CreateSessionContentCarriesOnlyTheCredentialsThatAreSet) {
  struct Case {
    AccessKey key;
    std::string secret;
    std::string expected;
  };
  // The two 32-bit parts of the key are joined as hexadecimal text with eight digits each, so a
  // part of 0x12 appears as 00000012. The padding keeps the length at 16 digits and the boundary
  // between the parts fixed.
  const Case cases[] = {
      {{0, 0}, "", "{versionCode:150 loggerMode:0 useQueue:true queueMaxSize:7 queueMaxWaitingDuration:30}"},
      {{0x12, 0xabcdef01}, "",
       "{versionCode:150 loggerMode:0 cloudKey:\"00000012abcdef01\" useQueue:true queueMaxSize:7 "
       "queueMaxWaitingDuration:30}"},
      {{0, 0}, "s3cr3t",
       "{versionCode:150 loggerMode:0 cloudSecret:\"s3cr3t\" useQueue:true queueMaxSize:7 queueMaxWaitingDuration:30}"},
      {{0, 1}, "s3cr3t",
       "{versionCode:150 loggerMode:0 cloudKey:\"0000000000000001\" cloudSecret:\"s3cr3t\" useQueue:true "
       "queueMaxSize:7 queueMaxWaitingDuration:30}"},
  };
  for (const Case& c : cases) {
    // A fresh service for each case drops recorded messages and unused replies. This is done while
    // no solver is alive that could still be using them.
    service_ = FakeService{};
    settings_.key = c.key;
    settings_.secret = c.secret;
    settings_.useQueue = true;
    settings_.queueMaxSize = 7;
    settings_.queueMaxWaitingDuration = 30;
    settings_.timeout = 12;
    {
      auto solver = make();
      ASSERT_EQ(service_.sent.size(), 1u);
      EXPECT_EQ(service_.sent[0].name, "createSession");
      EXPECT_EQ(withoutIdentity(service_.sent[0].content), c.expected) << c.secret;
      EXPECT_EQ(service_.timeout, 12);
      // Queued for the destructor, which runs at the end of this block and waits for the answer to
      // destroySession.
      service_.result("destroySession");
    }
  }
}

TEST_F(BRemoteSolverTest, ConnectionMessagesNameTheEndpointAndTheProxy) {
  struct Case {
    std::vector<std::string> proxies;
    bool proxyFactory;
    std::string connection;
    std::string output;
  };
  // With several proxies configured the first one is used. When there is no proxy factory the
  // connection is direct, and the messages then do not mention the configured proxy.
  const Case cases[] = {
      {{}, true, "direct wss://solve.example:443",
       "Connecting to remote server wss://solve.example:443...\n"
       "Connection to remote server wss://solve.example:443 established.\n"},
      {{"http://proxy:3128", "http://other:1"}, true, "proxy wss://solve.example:443",
       "Connecting to remote server wss://solve.example:443 through proxy http://proxy:3128...\n"
       "Connection to remote server wss://solve.example:443 through proxy http://proxy:3128 established.\n"},
      {{"http://proxy:3128"}, false, "direct wss://solve.example:443",
       "Connecting to remote server wss://solve.example:443...\n"
       "Connection to remote server wss://solve.example:443 established.\n"},
  };
  for (const Case& c : cases) {
    service_ = FakeService{};
    settings_.proxies.clear();
    for (const std::string& p : c.proxies) settings_.proxies.push_back({p});
    withProxyFactory_ = c.proxyFactory;
    auto solver = make();
    EXPECT_EQ(service_.connections, std::vector<std::string>{c.connection});
    EXPECT_EQ(constructionOutput_, c.output);
    service_.result("destroySession");
  }
}

TEST_F(BRemoteSolverTest, ErrorReplyToCreateSessionEndsTheConstruction) {
  service_.reply(MessageKind::Error, "createSession", map({{"message", text("Invalid credentials.")}}), 3);
  try {
    // Passing false keeps make() from putting a successful answer in front of the scripted error.
    make(false);
    FAIL() << "no exception";
  } catch (const CloudError& e) {
    EXPECT_STREQ(e.what(), "Invalid credentials.");
    EXPECT_EQ(e.code(), 3);
  }
}

TEST_F(BRemoteSolverTest, SecretAndKeyNeverReachTheLogOrTraces) {
  settings_.key = {0xdeadbeef, 0x01234567};
  settings_.secret = "top-secret-value";
  // The verbosities are raised so that traces are written at all; with quiet settings the search
  // for the secret would prove little.
  auto config = configFromText(
      "[DEFAULT_PARAMETERS]\nverbosity = 2\nbuilderVerbosity = 3\ncloudVerbosity = 3\n");
  {
    auto solver = make(true, std::move(config));
    buildModel(*solver);
    // Queued before the result of close, so it is delivered while close() waits and reaches the
    // log writer.
    service_.reply(MessageKind::Notification, "log", map({{"message", text("remote says hi\n")}}));
    service_.result("close", solutionAndStatistics(1));
    solver->close();
    // The error answers the session's destruction at the end of the block and provokes the trace
    // that is looked for below.
    service_.reply(MessageKind::Error, "destroySession", map({{"message", text("gone")}}));
  }
  const std::string everything = constructionOutput_ + log_.joined();
  // These two matches show that log and trace output were really captured, which gives the failed
  // searches after them their meaning.
  EXPECT_NE(everything.find("remote says hi"), std::string::npos);
  EXPECT_NE(everything.find("An error occurred while closing the remote session."), std::string::npos);
  for (const std::string& secret : {std::string("top-secret-value"), AccessKey{0xdeadbeef, 0x01234567}.text(),
                                    std::string("deadbeef")}) {
    EXPECT_EQ(everything.find(secret), std::string::npos) << secret;
  }
  // The counterpart of the checks above: the secret does travel in the createSession message,
  // which is the first one sent.
  EXPECT_NE(service_.sent.at(0).content.find("top-secret-value"), std::string::npos);
}

TEST_F(BRemoteSolverTest, EveryOperationRefusesAClosedTransport) {
  struct Case {
    const char* name;
    void (BRemoteSolver::*operation)();
  };
  const Case cases[] = {
      {"close", &BRemoteSolver::close},
      {"open", &BRemoteSolver::open},
      {"solve", &BRemoteSolver::solve},
      {"stop", &BRemoteSolver::stop},
      {"computeInconsistency", &BRemoteSolver::computeInconsistency},
  };
  auto solver = make();
  buildModel(*solver);
  service_.open = false;  // the service hung up
  service_.sent.clear();
  for (const Case& c : cases) {
    // Sets a known state before each call. Finding it again afterwards, with the model still open,
    // shows that the refusal left both alone.
    solver->exchangeState(VnState::Paused);
    try {
      ((*solver).*c.operation)();
      ADD_FAILURE() << c.name << " did not throw";
    } catch (const CloudError& e) {
      EXPECT_STREQ(e.what(), "The remote endpoint was closed.") << c.name;
      EXPECT_EQ(e.code(), CloudError::kDefaultCode);
    }
    EXPECT_EQ(solver->state(), VnState::Paused) << c.name;
    EXPECT_FALSE(solver->model().closed()) << c.name;
  }
  // Destroyed by hand, so that messages from the destructor would already be in the list when it
  // is checked.
  solver.reset();  // the destructor sends nothing either
  EXPECT_TRUE(service_.sent.empty());
}

TEST_F(BRemoteSolverTest, CloseSendsTheModelAndReadsTheResult) {
  auto solver = make();
  buildModel(*solver);
  service_.sent.clear();
  service_.result("close", solutionAndStatistics(41));
  solver->close();
  ASSERT_EQ(service_.sent.size(), 1u);
  EXPECT_EQ(service_.sent[0].name, "close");
  // Each letter is the marker that FakeContent writes for one part, so the text fixes both the set
  // of parts and their order.
  EXPECT_EQ(service_.sent[0].content,
            "{expressions:\"E\" operands:\"O\" constraints:\"C\" objectives:\"J\" names:\"N\" params:\"P\"}");
  EXPECT_EQ(solver->state(), VnState::Stopped);
  EXPECT_TRUE(solver->model().closed());
  ASSERT_NE(solver->solution(), nullptr);
  EXPECT_EQ(solutionStamp_, 41);
  EXPECT_EQ(solver->statistics()->getLlong("stamp"), 41);

  // A second close keeps the same solution object.
  BSolution* first = solver->solution();
  // Close needs an open model, so the local model is reopened directly. The new stamp 42 then
  // tells the second reply from the first.
  solver->model().reopen();
  service_.result("close", solutionAndStatistics(42));
  solver->close();
  EXPECT_EQ(solver->solution(), first);
  EXPECT_EQ(solver->statistics()->getLlong("stamp"), 42);
}

TEST_F(BRemoteSolverTest, FailedClosePutsTheStateBack) {
  struct Case {
    const char* what;
    bool externalFunction;
    bool errorReply;
    std::string message;
  };
  // The external function has to be refused before the solver waits for an answer: no reply is
  // queued in that row, so waiting would end in the fake's own error instead of the expected
  // message.
  const Case cases[] = {
      {"external function", true, false, "The cloud solver cannot handle external functions"},
      {"error reply", false, true, "The model is too large."},
  };
  for (const Case& c : cases) {
    service_ = FakeService{};
    auto solver = make();
    buildModel(*solver);
    if (c.externalFunction) solver->model().createExpression(op::kExternalFunction);
    if (c.errorReply) service_.reply(MessageKind::Error, "close", map({{"message", text(c.message)}}));
    solver->exchangeState(VnState::Modeling);
    try {
      solver->close();
      ADD_FAILURE() << c.what;
    } catch (const VorlanError& e) {
      EXPECT_EQ(e.message(), c.message);
      // The local refusal must be a BuilderError, while an error reported by the service must not
      // be one.
      EXPECT_EQ(dynamic_cast<const BuilderError*>(&e) != nullptr, c.externalFunction) << c.what;
    }
    EXPECT_EQ(solver->state(), VnState::Modeling) << c.what;
    service_.result("destroySession");
  }
}

TEST_F(BRemoteSolverTest, UploadProgressIsShownAndCleared) {
  auto solver = make();
  buildModel(*solver);
  std::stringstream terminal;
  solver->logger().addTarget(terminal.rdbuf(), ColourMode::Full);
  // The steps (n, k, f) are shown as (k + f) / n, rounded to a whole percent: (1 + 0) / 4 gives 25
  // and (2 + 0.5) / 4 = 62.5 gives 63. With n = 0 there is nothing to divide by and f alone
  // counts, so 0.996 gives 100. The 0% line comes before these steps.
  service_.uploadSteps = {{4, 1, 0.0}, {4, 2, 0.5}, {0, 0, 0.996}};
  service_.result("close", solutionAndStatistics(1));
  solver->close();
  // Carriage return followed by the terminal sequence that erases the line. Each update starts
  // with it, and a last one after the upload leaves the line empty.
  const std::string clear = "\r\x1b[2K";
  EXPECT_EQ(terminal.str(), clear + "Send model to the cloud solver 0%" + clear + "Send model to the cloud solver  25%" +
                                clear + "Send model to the cloud solver  63%" + clear +
                                "Send model to the cloud solver  100%" + clear);
  // The stream is declared after the solver and so is destroyed before it. The target must be
  // detached here, or the logger would keep a pointer to a dead buffer.
  solver->logger().removeTarget(terminal.rdbuf());
}

// Host callback that records the statistic and the state it sees.
struct CallbackProbe {
  std::vector<std::int64_t> stamps;
  std::vector<VnState> states;
  // The data pointer is the address given to addCallback, so the probe has to outlive the solve.
  // Reading the statistics inside the callback shows that they were updated before it ran.
  static void record(BSolver* solver, VnCallbackType, void* data) {
    auto* probe = static_cast<CallbackProbe*>(data);
    probe->stamps.push_back(solver->statistics()->getLlong("stamp"));
    probe->states.push_back(solver->state());
  }
};

TEST_F(BRemoteSolverTest, SolveRunsTheCallbacksTheServiceAsksFor) {
  auto solver = makeClosed();
  CallbackProbe display;
  CallbackProbe ticked;
  solver->addCallback(VnCallbackType::Display, &CallbackProbe::record, &display);
  solver->addCallback(VnCallbackType::TimeTicked, &CallbackProbe::record, &ticked);
  // Content of a callback request. The type is the number of a VnCallbackType, and 2 reaches the
  // callback registered for Display.
  auto callback = [](std::int64_t type, std::int64_t stamp) {
    return map({{"type", integer(type)}, {"solution", integer(stamp)}, {"statistics", integer(stamp)}});
  };
  service_.reply(MessageKind::Call, "callback", callback(2, 10));
  // Stands between the two callback requests, so the solver has to cope with a log message while
  // it waits for the next request.
  service_.reply(MessageKind::Notification, "log", map({{"message", text("iteration 5\n")}}));
  service_.reply(MessageKind::Call, "callback", callback(2, 11));
  service_.result("solve", solutionAndStatistics(12));
  solver->solve();

  EXPECT_EQ(display.stamps, (std::vector<std::int64_t>{10, 11}));
  EXPECT_EQ(display.states, (std::vector<VnState>{VnState::Paused, VnState::Paused}));
  // Both callbacks are announced to the service, as the count of 2 below shows, but only the type
  // that the service names is run.
  EXPECT_TRUE(ticked.stamps.empty());
  EXPECT_EQ(solver->state(), VnState::Stopped);
  EXPECT_EQ(solver->statistics()->getLlong("stamp"), 12);
  // The solve call itself plus one answer for each callback request. The service needs that answer
  // before it can go on.
  ASSERT_EQ(service_.sent.size(), 3u);
  EXPECT_EQ(service_.sent[0].content, "{phases:\"H\" solution:\"S\" params:\"P\" callbacks:2}");
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(service_.sent[i].kind, MessageKind::Result);
    EXPECT_EQ(service_.sent[i].name, "callback");
    EXPECT_EQ(service_.sent[i].content, "nil");
  }
  EXPECT_EQ(log_.joined(), "iteration 5\n");
}

TEST_F(BRemoteSolverTest, BadCallbackTypeIsRefusedAsCloudError) {
  // The last value would become 0 if it were cut to 32 bits, so the range has to be checked on the
  // full 64-bit number.
  for (std::int64_t type : {std::int64_t{-1}, std::int64_t{7}, std::int64_t{1} << 40}) {
    service_ = FakeService{};
    auto solver = makeClosed();
    CallbackProbe probe;
    solver->addCallback(VnCallbackType::Display, &CallbackProbe::record, &probe);
    service_.reply(MessageKind::Call, "callback",
                   map({{"type", integer(type)}, {"solution", integer(5)}, {"statistics", integer(5)}}));
    // After the client has reported its failure the service ends the solve with an error. The
    // caller still sees the client's own exception, because requireResult prefers the kept one.
    service_.reply(MessageKind::Error, "solve", map({{"message", text("client failed")}}));
    try {
      solver->solve();
      ADD_FAILURE() << type;
    } catch (const CloudError& e) {
      EXPECT_EQ(e.message(), "The remote service sent an invalid reply: callback type " + std::to_string(type) +
                                 " is out of range.");
    }
    EXPECT_TRUE(probe.stamps.empty());
    EXPECT_EQ(solver->state(), VnState::Stopped);
    EXPECT_EQ(solutionStamp_, 1) << "nothing read after the bad type";
    ASSERT_EQ(service_.sent.size(), 2u);
    EXPECT_EQ(service_.sent[1].kind, MessageKind::Error);
    service_.result("destroySession");
  }
}

TEST_F(BRemoteSolverTest, ACallbackCallIsCheckedWholeBeforeAnyHostCallbackRuns) {
  auto solver = makeClosed();
  CallbackProbe probe;
  solver->addCallback(VnCallbackType::Display, &CallbackProbe::record, &probe);
  // Every field is valid, so only the extra token can cause the refusal. It is noticed after the
  // fields were read, and a callback started during the reading would already have run by then.
  Tokens call = map({{"type", integer(2)}, {"solution", integer(5)}, {"statistics", integer(5)}});
  call.push_back({Token::Nil});  // a token after the content
  service_.reply(MessageKind::Call, "callback", call);
  service_.reply(MessageKind::Error, "solve", map({{"message", text("client failed")}}));
  try {
    solver->solve();
    ADD_FAILURE() << "no exception";
  } catch (const FileError& e) {
    EXPECT_EQ(e.message(), "EOF is expected but a token was found.");
  }
  EXPECT_TRUE(probe.stamps.empty());
  ASSERT_EQ(service_.sent.size(), 2u);
  EXPECT_EQ(service_.sent[1].kind, MessageKind::Error);
  EXPECT_EQ(service_.sent[1].name, "callback");
}

TEST_F(BRemoteSolverTest, ResultsAreReadToTheirEnd) {
  struct Case {
    const char* what;
    std::string name;
    void (BRemoteSolver::*operation)();
    Tokens content;
  };
  // A nil would be a complete answer to stop and open, and the additional Int makes it too long.
  // For solve a nil follows the closing brace of the map.
  Tokens stopContent = nil();
  stopContent.push_back({Token::Int, 1});
  Tokens solveContent = solutionAndStatistics(3);
  solveContent.push_back({Token::Nil});
  const Case cases[] = {
      {"stop", "stop", &BRemoteSolver::stop, stopContent},
      {"open", "open", &BRemoteSolver::open, stopContent},
      {"solve", "solve", &BRemoteSolver::solve, solveContent},
  };
  for (const Case& c : cases) {
    service_ = FakeService{};
    auto solver = makeClosed();
    service_.result(c.name, c.content);
    try {
      ((*solver).*c.operation)();
      ADD_FAILURE() << c.what;
    } catch (const FileError& e) {
      EXPECT_EQ(e.message(), "EOF is expected but a token was found.") << c.what;
    }
    // The state from before the call must come back in each case, also for open, which would
    // otherwise lead to Modeling.
    EXPECT_EQ(solver->state(), VnState::Stopped) << c.what;
    service_.result("destroySession");
  }
}

TEST_F(BRemoteSolverTest, ComputeInconsistencyReplacesTheRecord) {
  auto solver = make();
  // Gives the model 20 expressions, so the indices 0 to 19 are valid. The old record {1, 2} shares
  // no index with the reply, which tells replacing from appending.
  for (int i = 0; i < 20; ++i) solver->model().newIntConstant(i);
  solver->inconsistency().expressions = {1, 2};
  service_.result("computeInconsistency", map({{"inconsistency", intList({4, 9, 17})}}));
  solver->computeInconsistency();
  EXPECT_EQ(solver->inconsistency().expressions, (std::vector<std::int32_t>{4, 9, 17}));
  EXPECT_EQ(solver->state(), VnState::Modeling);
}

TEST_F(BRemoteSolverTest, OutOfRangeInconsistencyIndexLeavesTheRecord) {
  auto solver = make();
  for (int i = 0; i < 20; ++i) solver->model().newIntConstant(i);
  // One below the range, one just past its end, and one that would turn into the valid index 0 if
  // it were cut to 32 bits.
  for (std::int64_t bad : {std::int64_t{-1}, std::int64_t{20}, std::int64_t{1} << 33}) {
    solver->inconsistency().expressions = {1, 2};
    // The valid 4 comes first, so a record filled while the list is still being read would show up
    // as changed.
    service_.result("computeInconsistency", map({{"inconsistency", intList({4, bad})}}));
    try {
      solver->computeInconsistency();
      ADD_FAILURE() << bad;
    } catch (const CloudError& e) {
      EXPECT_EQ(e.message(), "The remote service sent an invalid reply: expression index " + std::to_string(bad) +
                                 " is out of range (the model has 20 expressions).");
    }
    EXPECT_EQ(solver->inconsistency().expressions, (std::vector<std::int32_t>{1, 2}));
  }
}

TEST_F(BRemoteSolverTest, OpenAndStopRoundTrips) {
  auto solver = makeClosed();
  service_.result("stop");
  solver->stop();
  EXPECT_EQ(solver->state(), VnState::Stopped);
  service_.result("open");
  solver->open();
  EXPECT_EQ(solver->state(), VnState::Modeling);
  EXPECT_FALSE(solver->model().closed());
  EXPECT_EQ(service_.sentNames(), (std::vector<std::string>{"stop", "open"}));
  // The kind is right and the name belongs to another operation, so only the comparison of names
  // can refuse it.
  service_.result("solve");  // the wrong result
  try {
    solver->stop();
    FAIL();
  } catch (const CloudError& e) {
    EXPECT_STREQ(e.what(), "Unsupported message received");
  }
}

TEST_F(BRemoteSolverTest, LogTextLosesControlCharacters) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Tab and newline stay; other control characters are dropped one by one, so the visible rest of
  // an escape sequence, such as [2J, remains as plain text. The length 9 is given because a
  // literal would otherwise end at its zero byte. The bytes C2 9B encode the control character
  // U+009B and go together, while C2 A0 and C3 A9 are printable text and stay, so the filter
  // cannot judge the byte C2 alone.
  const Case cases[] = {
      {"plain line\n", "plain line\n"},
      {"tab\there\n", "tab\there\n"},
      {"\x1b[2J\x1b[31mred\x1b[0m\n", "[2J[31mred[0m\n"},
      {"bell\a back\b cr\r del\x7f nul", "bell back cr del nul"},
      {std::string("zero\0byte", 9), "zerobyte"},
      {"csi\xc2\x9b" "31m \xc2\xa0nbsp \xc3\xa9", "csi31m \xc2\xa0nbsp \xc3\xa9"},
  };
  auto solver = make();
  for (const Case& c : cases) {
    log_.blocks.clear();
    // The text is delivered while stop() waits for its result, which makes stop a cheap way to
    // push one log message through.
    service_.reply(MessageKind::Notification, "log", map({{"message", text(c.in)}}));
    service_.result("stop");
    solver->stop();
    EXPECT_EQ(log_.joined(), c.out);
  }
}

TEST(BRemoteSolverLoggerModeTest, EveryConsoleModeMapsToAServiceMode) {
  struct Case {
    ColourMode mode;
    std::int32_t code;
  };
  // Four console modes share three service codes: Full and ColoursOnly are both sent as 2.
  const Case cases[] = {
      {ColourMode::None, 0}, {ColourMode::Plain, 1}, {ColourMode::Full, 2}, {ColourMode::ColoursOnly, 2}};
  for (const Case& c : cases) EXPECT_EQ(BRemoteSolver::loggerModeCode(c.mode), c.code) << static_cast<int>(c.mode);
}

TEST_F(BRemoteSolverTest, DestructionDestroysTheSessionOrStaysQuiet) {
  struct Case {
    bool open;
    bool errorReply;
    std::vector<std::string> sent;
    bool traced;
  };
  const Case cases[] = {
      {true, false, {"destroySession"}, false},
      {true, true, {"destroySession"}, true},
      {false, false, {}, false},
  };
  for (const Case& c : cases) {
    service_ = FakeService{};
    log_.blocks.clear();
    {
      // The failure is reported as a builder trace, so the verbosity has to be at least 1 for the
      // second row to see it.
      auto solver = make(true, configFromText("[DEFAULT_PARAMETERS]\nbuilderVerbosity = 1\n"));
      service_.sent.clear();
      // Set after construction, because connecting marks the service as open.
      service_.open = c.open;
      if (c.errorReply) {
        service_.reply(MessageKind::Error, "destroySession", map({{"message", text("no")}}));
      } else {
        // In the row with the closed connection nobody reads this reply; it disappears with the
        // service when the next case starts.
        service_.result("destroySession");
      }
    }
    EXPECT_EQ(service_.sentNames(), c.sent);
    // After a failed destroySession the transport is left to its destructor.
    EXPECT_EQ(service_.open, c.errorReply);
    EXPECT_EQ(log_.joined(), c.traced ? "<build> An error occurred while closing the remote session.\n" : "");
  }
}

}  // namespace
}  // namespace vorlan
