// The loopback solving service, spoken to by a raw websocket client that
// frames the calls itself with the io documents: the session map is
// recorded, close and solve answer what a local optimizer finds for the same
// model and parameters, callbacks and log text reach the client, a callback
// answered with an error fails the solve with that error, stop is served
// while a callback waits, the inconsistency core is the local one, and
// failures come back as "error" messages with the C interface's codes.
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

#include "api/EngineRegistration.h"
#include "api/support/LoopbackService.h"
#include "core/CVMReader.h"
#include "core/CVMWriter.h"
#include "io/BinaryReader.h"
#include "io/BinaryWriter.h"
#include "io/ModelSection.h"
#include "io/ParameterDocuments.h"
#include "io/SolutionDocument.h"
#include "model/BModel.h"
#include "model/BSolution.h"
#include "model/ObjectiveComparator.h"
#include "model/OperatorCodes.h"
#include "solver/local/BCorvane.h"
#include "solver/attributes/BMapAttributes.h"
#include "solver/parameters/BParameters.h"

namespace vorlan::test {
namespace loopback_service_test {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using loopback_service::LoopbackService;
using loopback_service::ServiceRecord;

using ContentWriter = std::function<void(CVMWriter&)>;

void nil(CVMWriter& w) { w.writeNil(); }

std::string frame(const std::string& kind, const std::string& name, const ContentWriter& content) {
  std::ostringstream out;
  {
    BinaryWriter w(out, 3);
    w.beginMap();
    writePropertyName(w, kind);
    w.writeString(name);
    writePropertyName(w, "content");
    content(w);
    w.endMap();
  }
  return std::move(out).str();
}

// A received message with its reader on the value of "content".
struct Received {
  explicit Received(std::string data) : bytes(std::move(data)), in(bytes), reader(in) {
    reader.readMapBegin();
    kind = reader.readProperty();
    name = reader.readString();
    reader.readProperty("content");
  }
  void finish() {
    reader.readMapEnd();
    reader.expectEnd();
  }
  std::string bytes;
  std::istringstream in;
  BinaryReader reader;
  std::string kind;
  std::string name;
};

struct ErrorReply {
  std::string message;
  std::int32_t code = -1;
};

ErrorReply readError(Received& m) {
  ErrorReply e;
  CVMReader& r = m.reader;
  r.readMapBegin();
  r.readProperty("message");
  e.message = r.readString();
  r.readProperty("code");
  e.code = r.readInt();
  r.readMapEnd();
  m.finish();
  return e;
}

class RawClient {
public:
  explicit RawClient(std::uint16_t port) : socket_(io_), ws_(std::move(socket_)) {
    tcp::resolver resolver(io_);
    net::connect(beast::get_lowest_layer(ws_), resolver.resolve("127.0.0.1", std::to_string(port)));
    ws_.handshake("127.0.0.1", "/");
    ws_.binary(true);
  }
  ~RawClient() {
    beast::error_code ignored;
    ws_.close(websocket::close_code::normal, ignored);
  }
  void send(const std::string& kind, const std::string& name, const ContentWriter& content) {
    ws_.write(net::buffer(frame(kind, name, content)));
  }
  std::unique_ptr<Received> receive() {
    beast::flat_buffer buffer;
    ws_.read(buffer);
    return std::make_unique<Received>(beast::buffers_to_string(buffer.data()));
  }
  // Receives, skipping "notify" "log" messages (kept in `logs`).
  std::unique_ptr<Received> receiveSkippingLogs() {
    for (;;) {
      std::unique_ptr<Received> m = receive();
      if (m->kind != "notify" || m->name != "log") return m;
      CVMReader& r = m->reader;
      r.readMapBegin();
      r.readProperty("message");
      logs.push_back(r.readString());
      r.readMapEnd();
      m->finish();
    }
  }
  std::unique_ptr<Received> call(const std::string& name, const ContentWriter& content) {
    send("call", name, content);
    return receiveSkippingLogs();
  }
  void createSession() {
    std::unique_ptr<Received> m = call("createSession", [](CVMWriter& w) {
      w.beginMap();
      writePropertyName(w, "versionCode");
      w.writeInt(150);
      writePropertyName(w, "loggerMode");
      w.writeLongLong(0);
      writePropertyName(w, "useQueue");
      w.writeBool(false);
      writePropertyName(w, "queueMaxSize");
      w.writeInt(0);
      writePropertyName(w, "queueMaxWaitingDuration");
      w.writeInt(0);
      w.endMap();
    });
    ASSERT_EQ(m->kind, "result");
    ASSERT_EQ(m->name, "createSession");
  }

  std::vector<std::string> logs;

private:
  net::io_context io_;
  tcp::socket socket_;
  websocket::stream<tcp::socket> ws_;
};

// A random 0-1 knapsack with one integer bonus decision, built in `solver`.
void buildKnapsack(BSolver& solver, std::uint32_t seed, bool infeasible = false) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::int64_t> draw(1, 50);
  BModel& m = solver.model();
  const std::uint32_t weight = m.createExpression(op::kSum);
  const std::uint32_t value = m.createExpression(op::kSum);
  std::int64_t total = 0;
  for (int i = 0; i < 12; ++i) {
    const std::uint32_t x = m.createExpression(op::kBool);
    const std::int64_t w = draw(random);
    total += w;
    const std::uint32_t wx = m.createExpression(op::kProd);
    m.addOperand(wx, m.intConstant(w));
    m.addOperand(wx, x);
    m.addOperand(weight, wx);
    const std::uint32_t vx = m.createExpression(op::kProd);
    m.addOperand(vx, m.intConstant(draw(random)));
    m.addOperand(vx, x);
    m.addOperand(value, vx);
  }
  const std::uint32_t limit = m.createExpression(op::kLeq);
  m.addOperand(limit, weight);
  m.addOperand(limit, m.intConstant(total / 2));
  m.addConstraint(limit);
  if (infeasible) {
    const std::uint32_t floor = m.createExpression(op::kGeq);
    m.addOperand(floor, weight);
    m.addOperand(floor, m.intConstant(total / 2 + 1));
    m.addConstraint(floor);
  }
  m.addObjective(value, ObjectiveDirection::Maximize);
  solver.parameters().setInt("verbosity", 0);
  solver.parameters().setInt("nbThreads", 1);
  solver.parameters().setInt("seed", static_cast<std::int32_t>(seed % 1000));
  // No iteration limit: on one thread the engines share the worker by time,
  // so on a loaded machine the local search could spend any such limit before
  // the tree proves the optimum. Every run proves it; the time limit only
  // guards against a hang.
  solver.parameters().setInt("timeLimit", 60);
}

void writeModel(CVMWriter& w, BSolver& solver) {
  const BModel& m = solver.model();
  w.beginMap();
  writePropertyName(w, "expressions");
  writeExpressions(w, m);
  writePropertyName(w, "operands");
  writeOperands(w, m);
  writePropertyName(w, "constraints");
  writeConstraints(w, m);
  writePropertyName(w, "objectives");
  writeObjectives(w, m);
  writePropertyName(w, "names");
  writeNames(w, m);
  writePropertyName(w, "params");
  writeParameters(w, solver);
  w.endMap();
}

void writeSolveContent(CVMWriter& w, BSolver& solver, BSolution& solution) {
  w.beginMap();
  writePropertyName(w, "phases");
  writePhases(w, solver);
  writePropertyName(w, "solution");
  writeDecisionValues(w, solution);
  writePropertyName(w, "params");
  writeParameters(w, solver);
  writePropertyName(w, "callbacks");
  writeCallbackCounts(w, solver);
  w.endMap();
}

// Reads {"solution", "statistics"}.
void readSolutionAndStatistics(Received& m, BSolution& solution, BMapAttributes& statistics) {
  CVMReader& r = m.reader;
  r.readMapBegin();
  r.readProperty("solution");
  readSolutionDocument(r, solution);
  r.readProperty("statistics");
  readAttributeList(r, statistics);
  r.readMapEnd();
}

void noop(BSolver*, VnCallbackType, void*) {}

// The client side of one remote model: the model built in `client`, closed
// on the service and read back into `solution`.
class LoopbackServiceTest : public ::testing::Test {
protected:
  void SetUp() override { registerEngines(); }

  void closeRemotely(RawClient& c, BCorvane& client, BSolution*& solution) {
    std::unique_ptr<Received> reply = c.call("close", [&](CVMWriter& w) { writeModel(w, client); });
    ASSERT_EQ(reply->kind, "result") << (reply->kind == "error" ? readError(*reply).message : "");
    ASSERT_EQ(reply->name, "close");
    client.model().close();
    remoteSolution = std::make_unique<BSolution>(client.model());
    readSolutionAndStatistics(*reply, *remoteSolution, statistics);
    reply->finish();
    solution = remoteSolution.get();
  }

  LoopbackService service;
  std::unique_ptr<BSolution> remoteSolution;
  BMapAttributes statistics{nullptr};
};

TEST_F(LoopbackServiceTest, RecordsTheSessionMapInItsOrder) {
  RawClient c(service.port());
  c.createSession();
  const ServiceRecord record = service.record();
  EXPECT_EQ(record.connections, 1u);
  ASSERT_EQ(record.calls, std::vector<std::string>{"createSession"});
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"versionCode", "150"}, {"loggerMode", "0"},        {"useQueue", "false"},
      {"queueMaxSize", "0"},  {"queueMaxWaitingDuration", "0"}};
  EXPECT_EQ(record.session, expected);
}

// For seeded knapsacks, the remote objective equals a local solve's with the
// same parameters, and the statistics arrive.
TEST_F(LoopbackServiceTest, SolveAnswersTheLocalOptimizersResult) {
  for (std::uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    BCorvane local;
    buildKnapsack(local, seed);
    local.close();
    local.solve();
    const std::int64_t expected = local.solution()->intValue(local.model().objectives()[0]);
    const SolutionStatus expectedStatus = local.solution()->comparator().status(0.0);

    BCorvane client;
    buildKnapsack(client, seed);
    RawClient c(service.port());
    c.createSession();
    BSolution* solution = nullptr;
    closeRemotely(c, client, solution);
    ASSERT_NE(solution, nullptr);
    std::unique_ptr<Received> reply =
        c.call("solve", [&](CVMWriter& w) { writeSolveContent(w, client, *solution); });
    ASSERT_EQ(reply->kind, "result") << (reply->kind == "error" ? readError(*reply).message : "");
    ASSERT_EQ(reply->name, "solve");
    readSolutionAndStatistics(*reply, *solution, statistics);
    reply->finish();
    EXPECT_EQ(solution->intValue(client.model().objectives()[0]), expected);
    EXPECT_EQ(solution->comparator().status(0.0), expectedStatus);
    std::vector<std::string> names;
    statistics.getNames(names);
    EXPECT_FALSE(names.empty());
    std::unique_ptr<Received> destroyed = c.call("destroySession", nil);
    EXPECT_EQ(destroyed->kind, "result");
  }
}

// Every registered callback type is called back with its type, and the log
// text of a verbose solve is forwarded before the result.
TEST_F(LoopbackServiceTest, CallsBackTheRegisteredTypesAndForwardsTheLog) {
  BCorvane client;
  buildKnapsack(client, 7);
  client.parameters().setInt("verbosity", 1);
  client.addCallback(VnCallbackType::SolveStarted, &noop, nullptr);
  client.addCallback(VnCallbackType::SolveEnded, &noop, nullptr);
  RawClient c(service.port());
  c.createSession();
  BSolution* solution = nullptr;
  closeRemotely(c, client, solution);
  c.logs.clear();
  c.send("call", "solve", [&](CVMWriter& w) { writeSolveContent(w, client, *solution); });
  std::vector<std::int32_t> types;
  for (;;) {
    std::unique_ptr<Received> m = c.receiveSkippingLogs();
    if (m->kind == "call") {
      ASSERT_EQ(m->name, "callback");
      CVMReader& r = m->reader;
      r.readMapBegin();
      r.readProperty("type");
      types.push_back(r.readInt());
      r.readProperty("solution");
      readSolutionDocument(r, *solution);
      r.readProperty("statistics");
      readAttributeList(r, statistics);
      r.readMapEnd();
      m->finish();
      c.send("result", "callback", nil);
      continue;
    }
    ASSERT_EQ(m->kind, "result");
    ASSERT_EQ(m->name, "solve");
    break;
  }
  EXPECT_EQ(types, (std::vector<std::int32_t>{5, 6}));
  EXPECT_EQ(service.record().callbacks, (std::vector<std::int32_t>{5, 6}));
  EXPECT_FALSE(c.logs.empty());
  std::string text;
  for (const std::string& log : c.logs) text += log;
  EXPECT_NE(text.find('\n'), std::string::npos) << text;
}

// A callback answered with an error ends the solve with that error; a stop
// sent while a callback waits is answered at once.
TEST_F(LoopbackServiceTest, ACallbackAnsweredWithAnErrorFailsTheSolveWithIt) {
  BCorvane client;
  buildKnapsack(client, 8);
  client.addCallback(VnCallbackType::SolveStarted, &noop, nullptr);
  RawClient c(service.port());
  c.createSession();
  BSolution* solution = nullptr;
  closeRemotely(c, client, solution);
  c.send("call", "solve", [&](CVMWriter& w) { writeSolveContent(w, client, *solution); });
  std::unique_ptr<Received> callback = c.receiveSkippingLogs();
  ASSERT_EQ(callback->kind, "call");
  ASSERT_EQ(callback->name, "callback");
  std::unique_ptr<Received> stopped = c.call("stop", nil);
  EXPECT_EQ(stopped->kind, "result");
  EXPECT_EQ(stopped->name, "stop");
  c.send("error", "callback", [](CVMWriter& w) {
    w.beginMap();
    writePropertyName(w, "message");
    w.writeString("the host refused");
    writePropertyName(w, "code");
    w.writeLong(4);
    w.endMap();
  });
  std::unique_ptr<Received> reply = c.receiveSkippingLogs();
  ASSERT_EQ(reply->kind, "error");
  EXPECT_EQ(reply->name, "solve");
  const ErrorReply e = readError(*reply);
  EXPECT_EQ(e.message, "the host refused");
  EXPECT_EQ(e.code, 4);
}

TEST_F(LoopbackServiceTest, TheInconsistencyCoreIsTheLocalOne) {
  BCorvane local;
  buildKnapsack(local, 9, true);
  local.close();
  local.computeInconsistency();
  const std::vector<std::int32_t> expected = local.inconsistency().expressions;
  ASSERT_FALSE(expected.empty());

  BCorvane client;
  buildKnapsack(client, 9, true);
  RawClient c(service.port());
  c.createSession();
  BSolution* solution = nullptr;
  closeRemotely(c, client, solution);
  std::unique_ptr<Received> reply = c.call("computeInconsistency", nil);
  ASSERT_EQ(reply->kind, "result");
  CVMReader& r = reply->reader;
  r.readMapBegin();
  r.readProperty("inconsistency");
  r.readMapBegin();
  std::vector<std::int32_t> core;
  while (!r.isMapEnd()) core.push_back(static_cast<std::int32_t>(r.readLongLong()));
  r.readMapEnd();
  r.readMapEnd();
  reply->finish();
  EXPECT_EQ(core, expected);
}

// Failures are answered as "error" messages named after the call, with the
// code and text the C interface gives the exception.
TEST_F(LoopbackServiceTest, FailuresAreAnsweredWithTheInterfacesCodes) {
  struct Case {
    const char* name;
    ContentWriter content;
    std::int32_t code;
    std::string message;
  };
  const Case cases[] = {
      {"open", nil, 6, "No model was closed in this session."},
      {"solve", nil, 6, "No model was closed in this session."},
      {"frobnicate", nil, 6, "Method 'frobnicate' is not supported"},
      {"close",
       [](CVMWriter& w) {
         w.beginMap();
         writePropertyName(w, "operands");
         w.writeNil();
         w.endMap();
       },
       1, ""},
  };
  RawClient c(service.port());
  c.createSession();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::unique_ptr<Received> reply = c.call(k.name, k.content);
    ASSERT_EQ(reply->kind, "error");
    EXPECT_EQ(reply->name, k.name);
    const ErrorReply e = readError(*reply);
    EXPECT_EQ(e.code, k.code) << e.message;
    if (!k.message.empty()) {
      EXPECT_EQ(e.message, k.message);
    } else {
      EXPECT_FALSE(e.message.empty());
    }
  }
  // The connection is still served after the failures.
  std::unique_ptr<Received> reply = c.call("destroySession", nil);
  EXPECT_EQ(reply->kind, "result");
}

// The service goes away with a connection open and a client waiting: the
// destructor closes it and joins its threads.
TEST_F(LoopbackServiceTest, ClosesOpenConnectionsWhenDestroyed) {
  auto other = std::make_unique<LoopbackService>();
  RawClient c(other->port());
  c.createSession();
  other.reset();
  EXPECT_THROW(c.receive(), boost::system::system_error);
}

}  // namespace loopback_service_test
}  // namespace vorlan::test
