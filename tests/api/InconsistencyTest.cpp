// The inconsistency core through libvorlan.so: vn_compute_iis with its fast
// and deep methods ("iisLevel"), the causes and the text a host reads back,
// the refusals of the exports, and a long search ended by vn_stop from
// another thread or by "timeLimit".
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace inconsistency_test {

constexpr const char* kStoppedRefusal =
    "This method is only allowed in state Stopped (the model must be closed and the solver must be stopped).";

// The log of an optimizer, with a hook that sees each piece as it comes.
struct LogCapture {
  std::string text;
  std::function<void(const std::string& piece)> onPiece;
};

void appendToLog(VnOptimizer*, const char* text, int length, void* data) {
  auto* capture = static_cast<LogCapture*>(data);
  const std::string piece(text, static_cast<std::size_t>(length));
  capture->text += piece;
  if (capture->onPiece) capture->onPiece(piece);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string iisText(VnOptimizer* o) {
  const int length = vn_iis_to_string(o, nullptr, 0);
  std::string text(static_cast<std::size_t>(std::max(length, 0)), '\0');
  vn_iis_to_string(o, text.data(), length);
  return text;
}

std::vector<int> causesOf(VnOptimizer* o) {
  std::vector<int> causes;
  for (int i = 0; i < vn_iis_nb_causes(o); ++i) causes.push_back(vn_iis_cause(o, i));
  return causes;
}

int intDecision(VnOptimizer* o, int lo, int hi) {
  return vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, lo), vn_create_int_constant(o, hi));
}

int comparison(VnOptimizer* o, int op, int expression, int constant) {
  return vn_create_expression_2(o, op, expression, vn_create_int_constant(o, constant));
}

class InconsistencyTest : public ApiTest {
protected:
  // An optimizer whose log (messages at "verbosity" 1, nothing else) goes
  // to log_, with "iisLevel" `level`.
  OptimizerPtr optimizer(int level) {
    OptimizerPtr o = createOptimizer();
    VnAttributes* params = vn_params(o.get());
    vn_attrs_set_int(params, "verbosity", 1);
    vn_attrs_set_int(params, "iisLevel", level);
    vn_set_log_writer(o.get(), appendToLog, &log_, 0);
    return o;
  }

  // x int in [0, 10]; c0: x >= 7; c1: x <= 3; `others` constraints
  // y_k <= 5 over y_k int in [0, 10]; minimise x. Keeps c0 and c1.
  void buildContradiction(VnOptimizer* o, int others) {
    const int x = intDecision(o, 0, 10);
    c0_ = comparison(o, VN_OPERATOR_GEQ, x, 7);
    vn_add_constraint(o, c0_);
    for (int k = 0; k < others / 2; ++k) {
      vn_add_constraint(o, comparison(o, VN_OPERATOR_LEQ, intDecision(o, 0, 10), 5));
    }
    c1_ = comparison(o, VN_OPERATOR_LEQ, x, 3);
    vn_add_constraint(o, c1_);
    for (int k = others / 2; k < others; ++k) {
      vn_add_constraint(o, comparison(o, VN_OPERATOR_LEQ, intDecision(o, 0, 10), 5));
    }
    vn_add_objective(o, x, VN_OBJECTIVE_MINIMIZE);
  }

  // x, y int in [0, 10]; x + y >= 15; minimise x.
  void buildFeasible(VnOptimizer* o) {
    const int x = intDecision(o, 0, 10);
    const int y = intDecision(o, 0, 10);
    vn_add_constraint(o, comparison(o, VN_OPERATOR_GEQ, vn_create_expression_2(o, VN_OPERATOR_SUM, x, y), 15));
    vn_add_objective(o, x, VN_OBJECTIVE_MINIMIZE);
  }

  LogCapture log_;
  int c0_ = -1;
  int c1_ = -1;
};

// The fast search (the default level) finds the two contradicting
// constraints among many, halving its 20 candidates first.
TEST_F(InconsistencyTest, TheFastSearchFindsTheTwoContradictingConstraints) {
  OptimizerPtr o = optimizer(1);
  vn_attrs_set_int(vn_params(o.get()), "builderVerbosity", 2);
  buildContradiction(o.get(), 17);
  vn_close(o.get());
  vn_compute_iis(o.get());
  expectNoError();

  std::vector<int> causes = causesOf(o.get());
  std::sort(causes.begin(), causes.end());
  EXPECT_EQ(causes, (std::vector<int>{c0_, c1_}));
  const std::size_t computing = log_.text.find("Computing inconsistency core...\n");
  const std::size_t verdict = log_.text.find("Irreducible inconsistency core found with 2 causes.\n");
  ASSERT_NE(computing, std::string::npos) << log_.text;
  ASSERT_NE(verdict, std::string::npos) << log_.text;
  EXPECT_LT(computing, verdict);
  EXPECT_TRUE(contains(log_.text, "Dichotomy: activating 10 nodes.")) << log_.text;
  EXPECT_FALSE(contains(log_.text, "Switching to deeper inconsistency analysis")) << log_.text;
  const std::string text = iisText(o.get());
  EXPECT_EQ(text.rfind("2 causes in inconsistency core: \n  expression #0: constraint ", 0), 0u) << text;
  expectNoError();
}

// vn_stop from another thread reaches the fast search's own task group:
// here it comes while the search halves its first candidates, and the
// search ends with the set it holds, not called irreducible.
TEST_F(InconsistencyTest, AStopFromAnotherThreadEndsTheFastSearch) {
  OptimizerPtr o = optimizer(0);
  vn_attrs_set_int(vn_params(o.get()), "builderVerbosity", 2);
  buildContradiction(o.get(), 200);
  vn_close(o.get());
  VnOptimizer* handle = o.get();
  bool stopped = false;
  log_.onPiece = [handle, &stopped](const std::string& piece) {
    if (stopped || !contains(piece, "Dichotomy: activating ")) return;
    stopped = true;
    std::thread stopper([handle] { vn_stop(handle); });
    stopper.join();
  };
  vn_compute_iis(o.get());
  expectNoError();
  ASSERT_TRUE(stopped) << log_.text;
  const std::vector<int> causes = causesOf(o.get());
  // The solver's verdict, a line of its own after the search's trace.
  EXPECT_TRUE(contains(log_.text, "\nStop asked : inconsistency set has " + std::to_string(causes.size()) +
                                      " causes.\n"))
      << log_.text;
  EXPECT_FALSE(contains(log_.text, "Irreducible")) << log_.text;
  // What it holds is still inconsistent: both contradicting constraints.
  EXPECT_NE(std::find(causes.begin(), causes.end(), c0_), causes.end());
  EXPECT_NE(std::find(causes.begin(), causes.end(), c1_), causes.end());
  expectNoError();
}

// The deep analysis finds the two contradicting constraints among many,
// whatever their places.
TEST_F(InconsistencyTest, TheDeepAnalysisFindsTheTwoContradictingConstraints) {
  OptimizerPtr o = optimizer(2);
  buildContradiction(o.get(), 17);
  vn_close(o.get());
  vn_compute_iis(o.get());
  expectNoError();

  std::vector<int> causes = causesOf(o.get());
  std::sort(causes.begin(), causes.end());
  EXPECT_EQ(causes, (std::vector<int>{c0_, c1_}));
  EXPECT_TRUE(contains(log_.text, "Irreducible inconsistency core found with 2 causes.\n")) << log_.text;
  // The deep analysis alone: the fast search never ran.
  EXPECT_FALSE(contains(log_.text, "Computing inconsistency core...")) << log_.text;
  const std::string text = iisText(o.get());
  EXPECT_EQ(text.rfind("2 causes in inconsistency core: \n  expression #0: constraint ", 0), 0u) << text;
  EXPECT_TRUE(contains(text, "\n  expression #1: constraint ")) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  expectNoError();
}

// Its progress lines count the checks, the first one always printed: the
// whole model, its 6 constraints and its objective, is inconsistent.
TEST_F(InconsistencyTest, TheDeepAnalysisPrintsItsFirstCheck) {
  OptimizerPtr o = optimizer(2);
  buildContradiction(o.get(), 4);
  vn_close(o.get());
  vn_compute_iis(o.get());
  EXPECT_TRUE(contains(log_.text, "[  0 sec,   1 steps]: Found inconsistency set with 7 causes.\n")) << log_.text;
  expectNoError();
}

TEST_F(InconsistencyTest, AOneCauseCoreKeepsThePluralWording) {
  OptimizerPtr o = optimizer(2);
  const int x = intDecision(o.get(), 0, 10);
  vn_add_constraint(o.get(), comparison(o.get(), VN_OPERATOR_GEQ, x, 4));
  const int impossible = comparison(o.get(), VN_OPERATOR_GEQ, x, 11);
  vn_add_constraint(o.get(), impossible);
  vn_add_objective(o.get(), x, VN_OBJECTIVE_MINIMIZE);
  vn_close(o.get());
  vn_compute_iis(o.get());

  EXPECT_EQ(causesOf(o.get()), std::vector<int>{impossible});
  const std::string text = iisText(o.get());
  EXPECT_EQ(text.rfind("1 causes in inconsistency core: \n  expression #0: constraint ", 0), 0u) << text;
  EXPECT_TRUE(contains(log_.text, "Irreducible inconsistency core found with 1 causes.")) << log_.text;
  expectNoError();
}

// The first objective has no value anywhere ([-2, -1][-x] with x in
// [1, 3] indexes below the array), while the constraints and the second
// objective can all hold: the core is that objective alone, at every level.
TEST_F(InconsistencyTest, AnAlwaysUndefinedObjectiveIsTheWholeCore) {
  for (const int level : {0, 1, 2}) {
    SCOPED_TRACE("iisLevel " + std::to_string(level));
    OptimizerPtr o = optimizer(level);
    const int x = intDecision(o.get(), 1, 3);
    const int y = intDecision(o.get(), 0, 3);
    const int array = vn_create_expression(o.get(), VN_OPERATOR_ARRAY);
    vn_expr_add_operand(o.get(), array, vn_create_int_constant(o.get(), -2));
    vn_expr_add_operand(o.get(), array, vn_create_int_constant(o.get(), -1));
    const int negated = vn_create_expression_2(o.get(), VN_OPERATOR_PROD, vn_create_int_constant(o.get(), -1), x);
    const int undefined = vn_create_expression_2(o.get(), VN_OPERATOR_AT, array, negated);
    vn_add_constraint(o.get(), comparison(o.get(), VN_OPERATOR_LEQ, y, 2));
    const int sum = vn_create_expression_2(o.get(), VN_OPERATOR_SUM, x, y);
    vn_add_constraint(o.get(), comparison(o.get(), VN_OPERATOR_GEQ, sum, 1));
    vn_add_objective(o.get(), undefined, VN_OBJECTIVE_MINIMIZE);
    vn_add_objective(o.get(), y, VN_OBJECTIVE_MAXIMIZE);
    vn_close(o.get());
    vn_compute_iis(o.get());
    expectNoError();
    EXPECT_EQ(causesOf(o.get()), std::vector<int>{undefined});
  }
}

// A list of 5 that must hold every value, and an objective that adds a read
// of the list at a constant position no list holds to a read at 0 (the
// closing arc of a tour written tour[-1]). The model is inconsistent; at its
// default values (the empty list) both reads are undefined, and the report
// names the one that no list could define.
TEST_F(InconsistencyTest, TheViolatedExpressionsNameTheReadNoListDefines) {
  for (const int position : {-1, 5, 7}) {
    SCOPED_TRACE("position " + std::to_string(position));
    log_.text.clear();
    OptimizerPtr o = optimizer(0);
    vn_attrs_set_int(vn_params(o.get()), "timeLimit", 5);
    const int list = vn_create_expression_1(o.get(), VN_OPERATOR_LIST, vn_create_int_constant(o.get(), 5));
    vn_add_constraint(o.get(), comparison(o.get(), VN_OPERATOR_EQ,
                                          vn_create_expression_1(o.get(), VN_OPERATOR_COUNT, list), 5));
    const int outside = vn_create_expression_2(o.get(), VN_OPERATOR_AT, list, vn_create_int_constant(o.get(), position));
    const int first = vn_create_expression_2(o.get(), VN_OPERATOR_AT, list, vn_create_int_constant(o.get(), 0));
    vn_add_objective(o.get(), vn_create_expression_2(o.get(), VN_OPERATOR_SUM, outside, first),
                     VN_OBJECTIVE_MINIMIZE);
    vn_close(o.get());
    vn_solve(o.get());
    expectNoError();
    ASSERT_TRUE(contains(log_.text, "Inconsistent model.")) << log_.text;
    EXPECT_TRUE(contains(log_.text, "  objective sum(at(list#1(5), " + std::to_string(position) +
                                        "), at(list#1(5), 0)) is NaN\n  ... because of at(list#1(5), " +
                                        std::to_string(position) + ")\n"))
        << log_.text;
  }
}

// A feasible model: no core by any method; level 1 goes on to the deep
// analysis after the fast search found nothing, level 3 computes nothing
// and keeps the previous core.
TEST_F(InconsistencyTest, AFeasibleModelHasNoCoreWhateverTheLevel) {
  struct Case {
    int level;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const std::vector<Case> cases = {
      {0,
       {"Computing inconsistency core...\n", "Inconsistency could not be proven\n"},
       {"Switching to deeper inconsistency analysis"}},
      {1, {"Computing inconsistency core...\n", "Switching to deeper inconsistency analysis\n"}, {}},
      {2, {"Inconsistency could not be proven\n"}, {"Computing inconsistency core..."}},
      {3, {}, {"Computing inconsistency core...", "Inconsistency could not be proven"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("iisLevel " + std::to_string(c.level));
    log_.text.clear();
    OptimizerPtr o = optimizer(c.level);
    buildFeasible(o.get());
    vn_close(o.get());
    vn_compute_iis(o.get());
    expectNoError();
    EXPECT_EQ(vn_iis_nb_causes(o.get()), 0);
    EXPECT_EQ(iisText(o.get()), "Empty inconsistency core.");
    for (const std::string& line : c.present) EXPECT_TRUE(contains(log_.text, line)) << line << "\n" << log_.text;
    for (const std::string& line : c.absent) EXPECT_FALSE(contains(log_.text, line)) << line << "\n" << log_.text;
    if (c.level == 1) {
      // Both methods said so.
      const std::string verdict = "Inconsistency could not be proven\n";
      const std::size_t first = log_.text.find(verdict);
      ASSERT_NE(first, std::string::npos) << log_.text;
      EXPECT_NE(log_.text.find(verdict, first + 1), std::string::npos) << log_.text;
    }
  }
}

TEST_F(InconsistencyTest, LevelThreeKeepsThePreviousCore) {
  OptimizerPtr o = optimizer(2);
  buildContradiction(o.get(), 2);
  vn_close(o.get());
  vn_compute_iis(o.get());
  ASSERT_EQ(vn_iis_nb_causes(o.get()), 2);
  vn_attrs_set_int(vn_params(o.get()), "iisLevel", 3);
  vn_compute_iis(o.get());
  EXPECT_EQ(vn_iis_nb_causes(o.get()), 2);
  // The core also survives a reopening and a new close.
  vn_open(o.get());
  vn_close(o.get());
  EXPECT_EQ(vn_iis_nb_causes(o.get()), 2);
  expectNoError();
}

// "iis" computes the core before the search of a solve.
TEST_F(InconsistencyTest, ASolveWithIisComputesTheCoreFirst) {
  OptimizerPtr o = optimizer(2);
  buildContradiction(o.get(), 3);
  VnAttributes* params = vn_params(o.get());
  vn_attrs_set_bool(params, "iis", true);
  vn_attrs_set_int(params, "timeLimit", 5);
  vn_close(o.get());
  vn_solve(o.get());
  expectNoError();
  std::vector<int> causes = causesOf(o.get());
  std::sort(causes.begin(), causes.end());
  EXPECT_EQ(causes, (std::vector<int>{c0_, c1_}));
  EXPECT_TRUE(contains(log_.text, "Irreducible inconsistency core found with 2 causes.")) << log_.text;
  expectNoError();
}

void readCauseInCallback(VnOptimizer* o, VnCallbackType, void* data) {
  *static_cast<int*>(data) = vn_iis_cause(o, 0);
  *(static_cast<int*>(data) + 1) = static_cast<int>(takeLastError().message == kStoppedRefusal);
}

// The refusals, with the exact messages and failure values.
TEST_F(InconsistencyTest, TheExportsRefuseOutsideTheirStates) {
  OptimizerPtr o = optimizer(2);
  vn_compute_iis(nullptr);
  expectError(VN_ERROR_API, "Argument optimizer cannot be null.", "vn_compute_iis");
  EXPECT_EQ(vn_iis_nb_causes(nullptr), -1);
  expectError(VN_ERROR_API, "Argument optimizer cannot be null.", "vn_iis_nb_causes");

  // Modeling.
  buildContradiction(o.get(), 2);
  vn_compute_iis(o.get());
  expectError(VN_ERROR_API, kStoppedRefusal, "vn_compute_iis");
  EXPECT_EQ(vn_iis_nb_causes(o.get()), -1);
  expectError(VN_ERROR_API, kStoppedRefusal, "vn_iis_nb_causes");
  EXPECT_EQ(vn_iis_cause(o.get(), 0), -1);
  expectError(VN_ERROR_API, kStoppedRefusal, "vn_iis_cause");
  EXPECT_EQ(iisText(o.get()), "Empty inconsistency core.");  // only Running refuses the text
  EXPECT_EQ(vn_iis_to_string(o.get(), nullptr, -1), -1);
  expectError(VN_ERROR_API, "bufferSize must be positive.", "vn_iis_to_string");

  // Stopped, before any computation.
  vn_close(o.get());
  EXPECT_EQ(vn_iis_cause(o.get(), 0), -1);
  expectError(VN_ERROR_API, "Cause with index 0 does not exist. The collection is empty.", "vn_iis_cause");
  vn_compute_iis(o.get());
  EXPECT_EQ(vn_iis_cause(o.get(), 2), -1);
  expectError(VN_ERROR_API,
              "Cause with index 2 does not exist. Only indices from 0 to 1 are currently allowed.", "vn_iis_cause");
  EXPECT_EQ(vn_iis_cause(o.get(), -1), -1);
  expectError(VN_ERROR_API,
              "Cause with index -1 does not exist. Only indices from 0 to 1 are currently allowed.", "vn_iis_cause");

  // A callback runs with the solver Paused: refused, even with a core.
  int seen[2] = {0, 0};
  vn_add_callback(o.get(), 5, readCauseInCallback, seen);
  vn_attrs_set_int(vn_params(o.get()), "timeLimit", 1);
  vn_solve(o.get());
  expectNoError();
  EXPECT_EQ(seen[0], -1);
  EXPECT_EQ(seen[1], 1);
}

// A long deep analysis, stopped from another thread as soon as its first
// check is displayed, ends with the smallest inconsistent set it checked
// (the whole model here: 42 constraints and the objective), not called
// irreducible.
TEST_F(InconsistencyTest, AStopFromAnotherThreadEndsTheDeepAnalysis) {
  OptimizerPtr o = optimizer(2);
  buildContradiction(o.get(), 40);
  vn_close(o.get());
  VnOptimizer* handle = o.get();
  log_.onPiece = [handle](const std::string& piece) {
    if (!contains(piece, " steps]: ")) return;
    std::thread stopper([handle] { vn_stop(handle); });
    stopper.join();
  };
  vn_compute_iis(o.get());
  expectNoError();
  EXPECT_TRUE(contains(log_.text, "Stop asked : inconsistency set has 43 causes.\n")) << log_.text;
  EXPECT_FALSE(contains(log_.text, "Irreducible")) << log_.text;
  EXPECT_EQ(vn_iis_nb_causes(o.get()), 43);
  // A later computation starts afresh.
  log_.onPiece = nullptr;
  vn_compute_iis(o.get());
  EXPECT_EQ(vn_iis_nb_causes(o.get()), 2);
  expectNoError();
}

// The deep analysis stops checking once "timeLimit" has passed since
// vn_compute_iis began (here the log writer takes that long after the
// first check).
TEST_F(InconsistencyTest, TheTimeLimitEndsTheDeepAnalysis) {
  OptimizerPtr o = optimizer(2);
  buildContradiction(o.get(), 40);
  vn_attrs_set_int(vn_params(o.get()), "timeLimit", 1);
  vn_close(o.get());
  log_.onPiece = [](const std::string& piece) {
    if (contains(piece, " steps]: ")) std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  };
  vn_compute_iis(o.get());
  expectNoError();
  EXPECT_TRUE(contains(log_.text, "Time limit reached : inconsistency set has 43 causes.\n")) << log_.text;
  EXPECT_EQ(vn_iis_nb_causes(o.get()), 43);
  expectNoError();
}

}  // namespace
}  // namespace vorlan::test
