// The remote solver over the websocket channel and the document content,
// against a scripted service on an in-memory websocket.
#include <deque>
#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/ConfigFile.h"
#include "core/Errors.h"
#include "io/BinaryReader.h"
#include "io/BinaryWriter.h"
#include "io/SolutionDocument.h"
#include "model/BModel.h"
#include "model/BSolution.h"
#include "model/OperatorCodes.h"
#include "remote/MessageChannel.h"
#include "remote/RemoteContent.h"
#include "solver/attributes/BAttributes.h"
#include "solver/messaging/BRemoteSolver.h"
#include "solver/messaging/CWebsocket.h"

namespace vorlan {
namespace remote_solver_channel_test {

struct Service {
  std::deque<std::string> replies;
  std::vector<std::string> received;  // what the client sent
  bool open = false;
};

class ScriptedWebsocket final : public CWebsocket {
public:
  explicit ScriptedWebsocket(Service& service) : service_(service) {}
  std::string description() const override { return "scripted"; }
  std::int32_t timeout() const override { return timeout_; }
  void setTimeout(std::int32_t timeout) override { timeout_ = timeout; }
  void connect(const RemoteAddress&) override { service_.open = true; }
  bool isOpen() const override { return service_.open; }
  void close() override { service_.open = false; }
  void send(std::string message, ActionProgress*) override {
    if (!service_.open) throw CloudError("Connection to the remote endpoint lost.");
    service_.received.push_back(std::move(message));
  }
  std::string receive() override {
    if (!service_.open || service_.replies.empty()) throw CloudError("Connection to the remote endpoint lost.");
    std::string reply = std::move(service_.replies.front());
    service_.replies.pop_front();
    return reply;
  }
  std::string remoteAddress() const override { return "127.0.0.1"; }

private:
  Service& service_;
  std::int32_t timeout_ = 0;
};

using Content = std::function<void(CVMWriter&)>;

std::string message(const std::string& kind, const std::string& name, const Content& content,
                    bool trailingToken = false) {
  std::ostringstream out;
  {
    BinaryWriter w(out, 3);
    w.beginMap();
    writePropertyName(w, kind);
    w.writeString(name);
    writePropertyName(w, "content");
    content(w);
    w.endMap();
    if (trailingToken) w.writeNil();
  }
  return out.str();
}

void nil(CVMWriter& w) { w.writeNil(); }

// One boolean decision, minimised: the model of both sides.
std::uint32_t buildModel(BModel& model) {
  const std::uint32_t x = model.createExpression(op::kBool);
  model.addObjective(x, ObjectiveDirection::Minimize);
  return x;
}

// {solution: <x = value>, statistics: [{iterations, long, iterations}]},
// the reply to "close" and "solve" and the body of a "callback" call.
Content solutionAndStatistics(std::int64_t value, std::int64_t iterations, std::int64_t callbackType = -1) {
  return [=](CVMWriter& w) {
    BModel model;
    const std::uint32_t x = buildModel(model);
    model.close();
    BSolution solution(model);
    solution.setIntChecked(x, value);
    w.beginMap();
    if (callbackType >= 0) {
      writePropertyName(w, "type");
      w.writeLong(static_cast<std::int32_t>(callbackType));
    }
    writePropertyName(w, "solution");
    writeSolutionDocument(w, solution);
    writePropertyName(w, "statistics");
    w.beginMap();
    w.beginMap();
    writePropertyName(w, "name");
    w.writeString("nbIterations");
    writePropertyName(w, "category");
    w.writeString("");
    writePropertyName(w, "type");
    w.writeString("long");
    writePropertyName(w, "value");
    w.writeLongLong(iterations);
    w.endMap();
    w.endMap();
    w.endMap();
  };
}

Content logText(const std::string& text) {
  return [text](CVMWriter& w) {
    w.beginMap();
    writePropertyName(w, "message");
    w.writeString(text);
    w.endMap();
  };
}

// Kind, method name and the property names of the content map of a sent
// message; a content that is no map gives no names.
struct Outline {
  std::string kind;
  std::string name;
  std::vector<std::string> properties;
  std::vector<bool> blobs;  // per property: its value is a blob
};

Outline outline(const std::string& bytes) {
  std::istringstream in(bytes);
  BinaryReader r(in);
  Outline o;
  r.readMapBegin();
  o.kind = r.readProperty();
  o.name = r.readString();
  r.readProperty("content");
  if (r.isMapBegin()) {
    r.readMapBegin();
    while (r.isProperty()) {
      o.properties.push_back(r.readProperty());
      o.blobs.push_back(r.isBlob());
      r.skip();
    }
  }
  return o;
}

void classify(std::exception_ptr error, std::int32_t& code, std::string& text) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    code = 6;
    text = e.what();
  }
}

void collectLog(BSolver*, const char* text, std::int32_t length, void* data) {
  static_cast<std::string*>(data)->append(text, static_cast<std::size_t>(length));
}

class RemoteSolverChannelTest : public ::testing::Test {
protected:
  // The solver lives until the end of the test, where it destroys the
  // session.
  BRemoteSolver* make() {
    service_.replies.push_front(message("result", "createSession", nil));
    RemoteSettings settings;
    settings.endpoint.text = "ws://127.0.0.1:1";
    settings.useQueue = true;
    settings.queueMaxSize = 4;
    settings.queueMaxWaitingDuration = 60;
    TransportFactory transports;
    transports.direct = [this](TraceHandler&) { return std::make_unique<ScriptedWebsocket>(service_); };
    std::ostringstream connectionLines;
    std::streambuf* previous = std::cout.rdbuf(connectionLines.rdbuf());
    std::unique_ptr<BRemoteSolver> solver;
    try {
      solver = std::make_unique<BRemoteSolver>(nullptr, settings, transports, makeSessionMaker(&classify),
                                               std::make_unique<RemoteContentIO>());
    } catch (...) {
      std::cout.rdbuf(previous);
      throw;
    }
    std::cout.rdbuf(previous);
    solver->setLogWriter(&collectLog, &log_, 0);
    solver_ = std::move(solver);
    return solver_.get();
  }

  BRemoteSolver* makeClosed() {
    BRemoteSolver* solver = make();
    buildModel(solver->model());
    service_.replies.push_back(message("result", "close", solutionAndStatistics(1, 10)));
    solver->close();
    service_.received.clear();
    return solver;
  }

  void TearDown() override {
    if (solver_ == nullptr) return;
    service_.replies.clear();
    service_.received.clear();
    service_.replies.push_back(message("result", "destroySession", nil));
    solver_.reset();
    ASSERT_EQ(service_.received.size(), 1u);
    EXPECT_EQ(outline(service_.received[0]).name, "destroySession");
    EXPECT_TRUE(service_.replies.empty()) << "the reply to destroySession was read";
    EXPECT_FALSE(service_.open);
  }

  std::unique_ptr<BRemoteSolver> solver_;
  Service service_;
  std::string log_;
};

TEST_F(RemoteSolverChannelTest, CreateSessionWithoutCredentialsHoldsOnlyTheSessionSettings) {
  make();
  ASSERT_EQ(service_.received.size(), 1u);
  Outline o = outline(service_.received[0]);
  EXPECT_EQ(o.kind, "call");
  EXPECT_EQ(o.name, "createSession");
  // The user name depends on the account running the tests; without one it
  // is left out, like the credentials.
  std::erase(o.properties, std::string("userName"));
  EXPECT_EQ(o.properties, (std::vector<std::string>{"versionCode", "loggerMode", "computerName", "useQueue",
                                                     "queueMaxSize", "queueMaxWaitingDuration"}));
}

TEST_F(RemoteSolverChannelTest, CloseSendsTheModelSectionsAndReadsTheSolutionAndStatistics) {
  BRemoteSolver* solver = make();
  buildModel(solver->model());
  service_.received.clear();
  service_.replies.push_back(message("result", "close", solutionAndStatistics(1, 77)));
  solver->close();
  ASSERT_EQ(service_.received.size(), 1u);
  const Outline o = outline(service_.received[0]);
  EXPECT_EQ(o.name, "close");
  EXPECT_EQ(o.properties,
            (std::vector<std::string>{"expressions", "operands", "constraints", "objectives", "names", "params"}));
  // The format of the messages supports blobs: the large sections use them.
  EXPECT_EQ(o.blobs, (std::vector<bool>{true, true, true, false, false, false}));
  ASSERT_NE(solver->solution(), nullptr);
  EXPECT_EQ(solver->solution()->intValue(0), 1);
  EXPECT_EQ(solver->statistics()->getLlong("nbIterations"), 77);
  EXPECT_EQ(solver->state(), VnState::Stopped);
}

TEST_F(RemoteSolverChannelTest, AResultWithATrailingTokenFailsAndPutsTheStateBack) {
  BRemoteSolver* solver = make();
  buildModel(solver->model());
  service_.replies.push_back(message("result", "close", solutionAndStatistics(1, 5), true));
  solver->exchangeState(VnState::Modeling);
  try {
    solver->close();
    FAIL();
  } catch (const FileError& e) {
    EXPECT_EQ(e.message(), "EOF is expected but a token was found.");
  }
  EXPECT_EQ(solver->state(), VnState::Modeling);
}

TEST_F(RemoteSolverChannelTest, SolveServesLogLinesAndCallBacksThenReadsTheResult) {
  BRemoteSolver* solver = makeClosed();
  std::vector<std::int64_t> seen;
  solver->addCallback(
      VnCallbackType::Display,
      [](BSolver* s, VnCallbackType, void* data) {
        static_cast<std::vector<std::int64_t>*>(data)->push_back(s->statistics()->getLlong("nbIterations"));
      },
      &seen);
  service_.replies.push_back(message("notify", "log", logText("first line\n")));
  service_.replies.push_back(message("notify", "log", logText("second line\n")));
  service_.replies.push_back(message("call", "callback", solutionAndStatistics(0, 20, 2)));
  service_.replies.push_back(message("result", "solve", solutionAndStatistics(0, 30)));
  solver->solve();
  EXPECT_EQ(log_, "first line\nsecond line\n");
  EXPECT_EQ(seen, std::vector<std::int64_t>{20});
  EXPECT_EQ(solver->statistics()->getLlong("nbIterations"), 30);
  EXPECT_EQ(solver->solution()->intValue(0), 0);
  ASSERT_EQ(service_.received.size(), 2u);
  const Outline call = outline(service_.received[0]);
  EXPECT_EQ(call.name, "solve");
  EXPECT_EQ(call.properties, (std::vector<std::string>{"phases", "solution", "params", "callbacks"}));
  const Outline answer = outline(service_.received[1]);
  EXPECT_EQ(answer.kind, "result");
  EXPECT_EQ(answer.name, "callback");
}

TEST_F(RemoteSolverChannelTest, ACallBackThatRaisesMakesTheSolveRaiseThatException) {
  BRemoteSolver* solver = makeClosed();
  solver->addCallback(
      VnCallbackType::Display, [](BSolver*, VnCallbackType, void*) { throw std::runtime_error("host gave up"); },
      nullptr);
  service_.replies.push_back(message("call", "callback", solutionAndStatistics(0, 20, 2)));
  service_.replies.push_back(message("error", "solve", logText("The client failed.")));
  try {
    solver->solve();
    FAIL();
  } catch (const CloudError&) {
    FAIL() << "the service's error replaced the host's exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "host gave up");
  }
  ASSERT_EQ(service_.received.size(), 2u);
  const Outline error = outline(service_.received[1]);
  EXPECT_EQ(error.kind, "error");
  EXPECT_EQ(error.name, "callback");
  EXPECT_EQ(error.properties, (std::vector<std::string>{"message", "code"}));
  EXPECT_EQ(solver->state(), VnState::Stopped);
}

TEST_F(RemoteSolverChannelTest, ACallFromTheServiceOutsideASolveIsUnsupported) {
  BRemoteSolver* solver = makeClosed();
  service_.replies.push_back(message("call", "callback", solutionAndStatistics(0, 20, 2)));
  try {
    solver->stop();
    FAIL();
  } catch (const CloudError& e) {
    EXPECT_STREQ(e.what(), "Unsupported message received");
  }
}

TEST_F(RemoteSolverChannelTest, ComputeInconsistencyReadsTheCore) {
  BRemoteSolver* solver = makeClosed();
  service_.replies.push_back(message("result", "computeInconsistency", [](CVMWriter& w) {
    w.beginMap();
    writePropertyName(w, "inconsistency");
    w.beginMap();
    w.writeInt(0);
    w.endMap();
    w.endMap();
  }));
  solver->computeInconsistency();
  EXPECT_EQ(solver->inconsistency().expressions, std::vector<std::int32_t>{0});
}

}  // namespace remote_solver_channel_test
}  // namespace vorlan
