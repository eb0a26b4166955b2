// Remote solving end to end, through the C interface and through vnrun: a
// configuration named by VORLAN_CONFIG points the optimizers at the loopback
// service, which solves what it receives with a local optimizer. The oracle
// is a local solve of the same model with the same seed and one thread:
// status and objective must be equal. The callbacks the host registered run
// during the remote solve and the service's log text reaches the host's log
// writer. The models are small integer programs whose optimum every run
// proves (a second check by enumeration). No run has an iteration limit: on
// one thread the engines share the worker by time, so on a loaded machine the
// local search may spend such a limit before the proof, and two runs of one
// model then end on different solutions. vnrun of the knapsack example
// prints, beside the two connection lines, what a local run prints.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/ApiTestSupport.h"
#include "api/support/LoopbackService.h"
#include "remote/support/TestCertificates.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace remote_solve_oracle_test {

namespace fs = std::filesystem;
using loopback_service::LoopbackService;

constexpr int kModels = 20;
// Only a guard against a hang: every run proves the optimum long before.
constexpr int kTimeLimit = 60;

// A random integer model: maximize c.x subject to rows A x <= b, with x in
// [0, u] integer.
struct IntegerModel {
  std::vector<std::int64_t> upper;
  std::vector<std::int64_t> cost;
  std::vector<std::vector<std::int64_t>> rows;
  std::vector<std::int64_t> limits;
  std::uint32_t seed = 0;
};

IntegerModel randomModel(std::uint32_t seed) {
  std::mt19937 random(seed);
  auto draw = [&](std::int64_t low, std::int64_t high) {
    return std::uniform_int_distribution<std::int64_t>(low, high)(random);
  };
  IntegerModel m;
  m.seed = seed;
  const int n = static_cast<int>(draw(3, 6));
  const int rows = static_cast<int>(draw(1, 3));
  for (int j = 0; j < n; ++j) {
    m.upper.push_back(draw(1, 9));
    m.cost.push_back(draw(-3, 12));
  }
  for (int i = 0; i < rows; ++i) {
    std::vector<std::int64_t> row;
    std::int64_t full = 0;
    for (int j = 0; j < n; ++j) {
      row.push_back(draw(0, 7));
      full += row.back() * m.upper[static_cast<std::size_t>(j)];
    }
    m.rows.push_back(row);
    m.limits.push_back(draw(0, full));
  }
  return m;
}

// The optimum by enumeration of every point of the box (x = 0 is always
// feasible).
std::int64_t bruteForceOptimum(const IntegerModel& m) {
  const std::size_t n = m.upper.size();
  std::vector<std::int64_t> x(n, 0);
  std::int64_t best = 0;
  for (;;) {
    bool feasible = true;
    for (std::size_t i = 0; i < m.rows.size() && feasible; ++i) {
      std::int64_t lhs = 0;
      for (std::size_t j = 0; j < n; ++j) lhs += m.rows[i][j] * x[j];
      feasible = lhs <= m.limits[i];
    }
    if (feasible) {
      std::int64_t value = 0;
      for (std::size_t j = 0; j < n; ++j) value += m.cost[j] * x[j];
      best = std::max(best, value);
    }
    std::size_t j = 0;
    while (j < n && x[j] == m.upper[j]) x[j++] = 0;
    if (j == n) return best;
    ++x[j];
  }
}

std::string describe(const IntegerModel& m) {
  std::ostringstream text;
  text << "seed " << m.seed << ": maximize";
  for (std::size_t j = 0; j < m.cost.size(); ++j) text << " " << m.cost[j] << "*x" << j;
  for (std::size_t i = 0; i < m.rows.size(); ++i) {
    text << "; ";
    for (std::size_t j = 0; j < m.rows[i].size(); ++j) text << m.rows[i][j] << "*x" << j << " ";
    text << "<= " << m.limits[i];
  }
  text << "; x <=";
  for (std::int64_t u : m.upper) text << " " << u;
  return text.str();
}

// Builds the model; returns the objective expression.
int build(VnOptimizer* o, const IntegerModel& m) {
  VnAttributes* params = vn_params(o);
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "nbThreads", 1);
  vn_attrs_set_int(params, "seed", static_cast<int>(m.seed));
  vn_attrs_set_int(params, "timeLimit", kTimeLimit);
  std::vector<int> x;
  for (std::size_t j = 0; j < m.upper.size(); ++j) {
    x.push_back(vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, 0),
                                       vn_create_int_constant(o, m.upper[j])));
  }
  for (std::size_t i = 0; i < m.rows.size(); ++i) {
    std::vector<int> terms;
    for (std::size_t j = 0; j < x.size(); ++j) {
      terms.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, m.rows[i][j]), x[j]));
    }
    const int sum = vn_create_expression_n(o, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, sum, vn_create_int_constant(o, m.limits[i])));
  }
  std::vector<int> terms;
  for (std::size_t j = 0; j < x.size(); ++j) {
    terms.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, m.cost[j]), x[j]));
  }
  const int objective = vn_create_expression_n(o, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
  vn_add_objective(o, objective, VN_OBJECTIVE_MAXIMIZE);
  return objective;
}

struct Outcome {
  VnSolutionStatus status = VN_SOLUTION_STATUS_INCONSISTENT;
  std::int64_t objective = 0;
};

Outcome solve(VnOptimizer* o, const IntegerModel& m) {
  const int objective = build(o, m);
  vn_close(o);
  vn_solve(o);
  VnSolution* best = vn_best_solution(o);
  return Outcome{vn_solution_status(best), vn_solution_int_value(best, objective)};
}

struct Events {
  std::vector<int> callbacks;
  std::vector<::VnState> states;
  std::string log;
};

void noteCallback(VnOptimizer* o, ::VnCallbackType type, void* data) {
  auto* events = static_cast<Events*>(data);
  events->callbacks.push_back(static_cast<int>(type));
  events->states.push_back(vn_state(o));
}

void collectLog(VnOptimizer*, const char* text, int length, void* data) {
  static_cast<Events*>(data)->log.append(text, static_cast<std::size_t>(length));
}

// Sets VORLAN_CONFIG to a configuration that names the service, for the
// test's duration.
class RemoteSolveOracleTest : public ScratchFolderApiTest {
protected:
  void SetUp() override {
    ScratchFolderApiTest::SetUp();
    config = file("remote.cfg");
    std::ofstream(config) << "# the loopback service of the test\n"
                          << "CLOUD_SERVER = 127.0.0.1\n"
                          << "PORT = " << service.port() << "\n"
                          << "DISABLE_PROXY = true\n";
    setenv("VORLAN_CONFIG", config.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VORLAN_CONFIG");
    ScratchFolderApiTest::TearDown();
  }

  // A local optimizer, whatever the configuration says.
  OptimizerPtr createLocalOptimizer() {
    unsetenv("VORLAN_CONFIG");
    OptimizerPtr o(vn_create_optimizer());
    setenv("VORLAN_CONFIG", config.c_str(), 1);
    return o;
  }
  OptimizerPtr createRemoteOptimizer() {
    OptimizerPtr o(vn_create_optimizer());
    EXPECT_NE(o, nullptr) << takeLastError().message;
    return o;
  }

  LoopbackService service;
  std::string config;
};

TEST_F(RemoteSolveOracleTest, RemoteSolvesEqualLocalOnesForSeededIntegerModels) {
  const std::size_t callsBefore = service.record().calls.size();
  for (int k = 0; k < kModels; ++k) {
    const IntegerModel m = randomModel(static_cast<std::uint32_t>(1000 + k));
    SCOPED_TRACE(describe(m));
    OptimizerPtr local = createLocalOptimizer();
    ASSERT_NE(local, nullptr);
    const Outcome expected = solve(local.get(), m);
    expectNoError();

    OptimizerPtr remote = createRemoteOptimizer();
    ASSERT_NE(remote, nullptr);
    const Outcome got = solve(remote.get(), m);
    expectNoError();
    EXPECT_EQ(got.status, expected.status);
    EXPECT_EQ(got.objective, expected.objective);
    // Both proved the optimum that enumeration finds.
    EXPECT_EQ(expected.status, VN_SOLUTION_STATUS_OPTIMAL);
    EXPECT_EQ(expected.objective, bruteForceOptimum(m));
  }
  // Each remote optimizer closed and solved on the service.
  std::size_t closes = 0;
  std::size_t solves = 0;
  const std::vector<std::string> calls = service.record().calls;
  for (std::size_t i = callsBefore; i < calls.size(); ++i) {
    closes += calls[i] == "close";
    solves += calls[i] == "solve";
  }
  EXPECT_EQ(closes, static_cast<std::size_t>(kModels));
  EXPECT_EQ(solves, static_cast<std::size_t>(kModels));
}

// The host's callbacks run, Paused, for the types the service calls back;
// the service's log text reaches the host's log writer.
TEST_F(RemoteSolveOracleTest, CallbacksRunAndLogLinesArrive) {
  const IntegerModel m = randomModel(77);
  OptimizerPtr remote = createRemoteOptimizer();
  ASSERT_NE(remote, nullptr);
  Events events;
  vn_set_log_writer(remote.get(), &collectLog, &events, 0);
  vn_add_callback(remote.get(), VN_CALLBACK_SOLVE_STARTED, &noteCallback, &events);
  vn_add_callback(remote.get(), VN_CALLBACK_SOLVE_ENDED, &noteCallback, &events);
  const int objective = build(remote.get(), m);
  vn_attrs_set_int(vn_params(remote.get()), "verbosity", 1);
  vn_close(remote.get());
  vn_solve(remote.get());
  expectNoError();
  EXPECT_EQ(events.callbacks, (std::vector<int>{VN_CALLBACK_SOLVE_STARTED, VN_CALLBACK_SOLVE_ENDED}));
  EXPECT_EQ(events.states, (std::vector<::VnState>{VN_STATE_PAUSED, VN_STATE_PAUSED}));
  // Every text the service forwarded reached the host's writer.
  const std::vector<std::string> logs = service.record().logs;
  ASSERT_FALSE(logs.empty());
  for (const std::string& text : logs) EXPECT_NE(events.log.find(text), std::string::npos) << text;
  OptimizerPtr local = createLocalOptimizer();
  const Outcome expected = solve(local.get(), m);
  EXPECT_EQ(vn_solution_int_value(vn_best_solution(remote.get()), objective), expected.objective);
}

void interrupting(VnOptimizer* o, ::VnCallbackType type, void* data) {
  noteCallback(o, type, data);
  vn_interrupt("interrupted by the host", data);
}

// A callback that interrupts the remote solve makes vn_solve fail with that
// same interruption (its text and data), as a local solve does, and the end
// of the solve is still called back.
TEST_F(RemoteSolveOracleTest, AnInterruptingCallbackEndsTheSolveWithItsOwnInterruption) {
  for (const bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    OptimizerPtr o = remote ? createRemoteOptimizer() : createLocalOptimizer();
    ASSERT_NE(o, nullptr);
    Events events;
    vn_add_callback(o.get(), VN_CALLBACK_SOLVE_STARTED, &interrupting, &events);
    vn_add_callback(o.get(), VN_CALLBACK_SOLVE_ENDED, &noteCallback, &events);
    build(o.get(), randomModel(31));
    vn_close(o.get());
    vn_solve(o.get());
    const TakenError e = takeLastError();
    EXPECT_TRUE(e.pending);
    EXPECT_EQ(e.code, VN_ERROR_INTERRUPTED);
    EXPECT_EQ(e.message, "interrupted by the host");
    EXPECT_EQ(e.data, &events);
    EXPECT_EQ(e.function, "vn_solve");
    EXPECT_EQ(events.callbacks, (std::vector<int>{VN_CALLBACK_SOLVE_STARTED, VN_CALLBACK_SOLVE_ENDED}));
    EXPECT_EQ(vn_state(o.get()), VN_STATE_STOPPED);
    // The optimizer solves again, to its end.
    vn_remove_callback(o.get(), VN_CALLBACK_SOLVE_STARTED, &interrupting);
    vn_solve(o.get());
    expectNoError();
  }
}

// An infeasible model gives the same inconsistency core remotely as locally.
TEST_F(RemoteSolveOracleTest, TheInconsistencyCoreIsTheLocalOne) {
  auto cores = [](VnOptimizer* o) {
    IntegerModel m = randomModel(5);
    m.limits[0] = -1;  // no point of the box satisfies the first row
    build(o, m);
    vn_close(o);
    vn_compute_iis(o);
    std::vector<int> causes;
    for (int i = 0; i < vn_iis_nb_causes(o); ++i) causes.push_back(vn_iis_cause(o, i));
    return causes;
  };
  OptimizerPtr local = createLocalOptimizer();
  const std::vector<int> expected = cores(local.get());
  ASSERT_FALSE(expected.empty());
  OptimizerPtr remote = createRemoteOptimizer();
  ASSERT_NE(remote, nullptr);
  EXPECT_EQ(cores(remote.get()), expected);
  expectNoError();
}

// The same oracle over TLS: the service presents a certificate for
// 127.0.0.1 issued by a test authority that the configuration trusts.
TEST(RemoteSolveOverTlsTest, RemoteSolvesEqualLocalOnes) {
  test_certificates::TestAuthority authority;
  const test_certificates::Identity server = authority.loopbackServer();
  LoopbackService service(loopback_service::ServiceOptions{server.certificateFile.string(), server.keyFile.string()});
  const fs::path config = authority.writeFile("remote-tls.cfg", "CLOUD_SERVER = 127.0.0.1\nPORT = " +
                                                                     std::to_string(service.port()) +
                                                                     "\nTLS_ENABLED = true\nTLS_CERTIFICATE_PATH = " +
                                                                     authority.rootFile().string() +
                                                                     "\nDISABLE_PROXY = true\n");
  for (std::uint32_t seed : {2001u, 2002u, 2003u}) {
    const IntegerModel m = randomModel(seed);
    SCOPED_TRACE(describe(m));
    OptimizerPtr local(vn_create_optimizer());
    ASSERT_NE(local, nullptr);
    const Outcome expected = solve(local.get(), m);
    setenv("VORLAN_CONFIG", config.c_str(), 1);
    OptimizerPtr remote(vn_create_optimizer());
    unsetenv("VORLAN_CONFIG");
    ASSERT_NE(remote, nullptr) << takeLastError().message;
    const Outcome got = solve(remote.get(), m);
    EXPECT_EQ(got.status, expected.status);
    EXPECT_EQ(got.objective, expected.objective);
    EXPECT_EQ(expected.objective, bruteForceOptimum(m));
  }
  EXPECT_EQ(service.record().connections, 3u);
  EXPECT_FALSE(vn_check_last_error(nullptr));
}

// The output of a vnrun command, standard error apart.
struct VnrunOutput {
  std::string out;
  std::string err;
  int status = -1;
};

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

VnrunOutput runVnrun(const fs::path& folder, const std::string& arguments) {
  const fs::path out = folder / "vnrun.out";
  const fs::path err = folder / "vnrun.err";
  const std::string command = std::string(VORLAN_VNRUN_PATH) + " " + VORLAN_EXAMPLES_DIR + "/knapsack.vnm " +
                              arguments + " >" + out.string() + " 2>" + err.string();
  VnrunOutput run;
  run.status = std::system(command.c_str());
  run.out = readText(out);
  run.err = readText(err);
  return run;
}

// Removes the lines starting with "Connecting to remote server " or
// "Connection to remote server "; returns them in `removed`.
std::string withoutConnectionLines(const std::string& text, std::vector<std::string>& removed) {
  std::istringstream lines(text);
  std::string kept;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Connecting to remote server ", 0) == 0 || line.rfind("Connection to remote server ", 0) == 0) {
      removed.push_back(line);
    } else {
      kept += line + "\n";
    }
  }
  return kept;
}

TEST_F(RemoteSolveOracleTest, VnrunOfTheKnapsackPrintsTheLocalLines) {
  for (const std::string capacity : {"", "capacity=100"}) {
    SCOPED_TRACE(capacity);
    const std::string arguments = "vnVerbosity=0 vnTimeLimit=1 " + capacity;
    unsetenv("VORLAN_CONFIG");
    const VnrunOutput local = runVnrun(folder_, arguments);
    setenv("VORLAN_CONFIG", config.c_str(), 1);
    const std::size_t callsBefore = service.record().calls.size();
    const VnrunOutput remote = runVnrun(folder_, arguments);
    ASSERT_EQ(local.status, 0) << local.out << local.err;
    ASSERT_EQ(remote.status, 0) << remote.out << remote.err;
    std::vector<std::string> connection;
    EXPECT_EQ(withoutConnectionLines(remote.out, connection), local.out) << remote.out;
    const std::string endpoint = "http://127.0.0.1:" + std::to_string(service.port());
    EXPECT_EQ(connection, (std::vector<std::string>{"Connecting to remote server " + endpoint + "...",
                                                     "Connection to remote server " + endpoint + " established."}));
    EXPECT_EQ(remote.err, local.err);
    // The program's optimizer was solved by the service.
    const std::vector<std::string> calls = service.record().calls;
    const std::vector<std::string> ran(calls.begin() + static_cast<std::ptrdiff_t>(callsBefore), calls.end());
    EXPECT_EQ(ran, (std::vector<std::string>{"createSession", "close", "solve", "destroySession"}));
  }
}

}  // namespace remote_solve_oracle_test
}  // namespace vorlan::test
