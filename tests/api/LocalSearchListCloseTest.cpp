// The local search's preprocessing list as a host sees it through
// libvorlan.so: after the common list, a close runs the local search's own
// list, announced after "Run LS preprocessing" at presolve verbosity 2 in
// list order, an entry this build does not run yet as skipped at its place.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/PresolveTraceSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_list_close_test {

using Names = std::vector<std::string>;

const Names kIntervalBlock = {"TwinFinder", "RangeParentsSimplifier", "CumulativeFinder", "NarySimplifier",
                              "UnaryFinder", "StateFinder"};
const Names kPass = {"PivotDetector",     "PureFunArrayFinder",      "ListAdjSumExtractor",
                     "ListAdjSumFinder",  "ListAdjSumBoundCalculator", "StockFinder",
                     "DuplicatesRemover", "LambdaDuplicatesRemover",   "NodeRemover"};
const Names kAdjacencySums = {"ListAdjSumExtractor", "ListAdjSumFinder", "ListAdjSumBoundCalculator"};
const Names kTail = {"VariableTypeSimplifier", "NaturallyDefinedCalculator", "DomainConverter",
                     "RangeParentsSimplifier", "Constraintifier",            "NormalFormRewriter",
                     "DuplicatesRemover",      "InequalityCoupleSimplifier"};

// Actions the presolve does not have yet: a close skips them at their place.
const Names kNotYet = {};

// What the trace shows for a list: each name, or "skip name".
Names announced(const Names& list) {
  Names shown;
  for (const std::string& name : list) {
    const bool skipped = std::find(kNotYet.begin(), kNotYet.end(), name) != kNotYet.end();
    shown.push_back(skipped ? "skip " + name : name);
  }
  return shown;
}

Names joined(std::initializer_list<Names> parts) {
  Names all;
  for (const Names& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Names without(Names names, const Names& removed) {
  for (const std::string& name : removed) std::erase(names, name);
  return names;
}

struct Case {
  const char* label;
  bool interval;        // the model holds an interval decision
  int passes;           // "nbPreprocessingPasses"
  bool adjacencySums;   // "findAdjSumEnabled"
  bool preprocessing;   // "preprocessingEnabled"
  Names expected;
  bool states = true;   // "findStatesEnabled"
};

class LocalSearchListCloseTest : public ApiTest, public ::testing::WithParamInterface<Case> {};

// x, y int in [0, 9], x <= y, minimize x + y; with an interval decision i
// in [0, 10] whose end is added to the objective.
TEST_P(LocalSearchListCloseTest, ACloseAnnouncesTheLocalSearchListAfterTheCommonOne) {
  const Case& c = GetParam();
  std::string log;
  OptimizerPtr o = createOptimizer();
  VnOptimizer* m = o.get();
  VnAttributes* params = vn_params(m);
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "preprocessingVerbosity", 2);
  vn_attrs_set_int(params, "nbPreprocessingPasses", c.passes);
  vn_attrs_set_int(params, "findAdjSumEnabled", c.adjacencySums ? 1 : 0);
  vn_attrs_set_int(params, "preprocessingEnabled", c.preprocessing ? 1 : 0);
  vn_attrs_set_int(params, "findStatesEnabled", c.states ? 1 : 0);
  vn_set_log_writer(m, appendToStringLog, &log, 0);
  const int c0 = vn_create_int_constant(m, 0);
  const int c9 = vn_create_int_constant(m, 9);
  const int x = vn_create_expression_2(m, VN_OPERATOR_INT, c0, c9);
  const int y = vn_create_expression_2(m, VN_OPERATOR_INT, c0, c9);
  vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, x, y));
  int objective = vn_create_expression_2(m, VN_OPERATOR_SUM, x, y);
  if (c.interval) {
    const int i = vn_create_expression_2(m, VN_OPERATOR_INTERVAL, c0, vn_create_int_constant(m, 10));
    objective = vn_create_expression_2(m, VN_OPERATOR_SUM, objective, vn_create_expression_1(m, VN_OPERATOR_END, i));
  }
  vn_add_objective(m, objective, VN_OBJECTIVE_MINIMIZE);
  vn_close(m);
  expectNoError();
  ASSERT_NE(log.find("Run LS preprocessing"), std::string::npos) << log;
  EXPECT_EQ(announcedActions(log, "Run LS preprocessing"), announced(c.expected)) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Lists, LocalSearchListCloseTest,
    ::testing::Values(Case{"defaultsWithAnInterval", true, 1, true, true, joined({kIntervalBlock, kPass, kTail})},
                      Case{"defaultsWithoutIntervals", false, 1, true, true, joined({kPass, kTail})},
                      Case{"threePasses", false, 3, true, true, joined({kPass, kPass, kPass, kTail})},
                      Case{"noPass", true, 0, true, true, joined({kIntervalBlock, kTail})},
                      Case{"noAdjacencySums", true, 1, false, true,
                           joined({kIntervalBlock, without(kPass, kAdjacencySums), kTail})},
                      Case{"preprocessingDisabled", true, 1, true, false, {}},
                      Case{"statesDisabled", true, 1, true, true,
                           joined({without(kIntervalBlock, {"StateFinder"}), kPass, kTail}), false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.label); });

}  // namespace local_search_list_close_test
}  // namespace vorlan::test
