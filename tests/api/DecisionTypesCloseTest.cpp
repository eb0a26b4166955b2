// The local-search preprocessing as a host sees it through libvorlan.so:
// the decisions the variable type simplifier retypes (integers bounded
// [0, 1] to booleans, or booleans to integers under
// "preprocessBoolToInt") and the renumbering of the reorderer
// ("reordererEnabled") leave the optimum and the values the host reads
// back unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "api/PresolveTraceSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace decision_types_close_test {

// Solves a six-item knapsack by enumeration, then builds the same model through the C interface in
// six configurations and holds each solve to the enumerated answer. For each configuration the
// presolve trace written by vn_close is checked first, for the passes that ran and the kind of the
// decisions, and then the value and the choice found by vn_solve. Item i is entry i of both
// arrays, bit i of the enumeration mask and decision x[i], so the arrays must keep the same length
// and order.
const std::vector<int> kWeights = {3, 4, 5, 6, 7, 8};
const std::vector<int> kValues = {4, 6, 9, 8, 13, 12};
constexpr int kCapacity = 15;

// The best value of the knapsack and the only choice reaching it, by
// enumeration.
struct Best {
  // Below the value of the empty choice, which is 0, so mask 0 is already taken as a first best
  // and `choice` gets its full size.
  int value = -1;
  std::vector<int> choice;
  int nbOptima = 0;
};

// Walks the masks 0 to 63, where bit i set means item i is taken. The winner is mask 21, items 0,
// 2 and 4: weight 3 + 5 + 7 = 15, just within the capacity, and value 4 + 9 + 13 = 26.
Best bruteForce() {
  Best best;
  const int n = static_cast<int>(kWeights.size());
  for (int mask = 0; mask < (1 << n); ++mask) {
    int weight = 0;
    int value = 0;
    for (int i = 0; i < n; ++i) {
      if ((mask >> i) & 1) {
        weight += kWeights[i];
        value += kValues[i];
      }
    }
    if (weight > kCapacity) continue;
    // Ties are counted before the improvement test; in the other order a new best would equal
    // itself and be counted twice.
    if (value == best.value) ++best.nbOptima;
    if (value > best.value) {
      best.value = value;
      best.nbOptima = 1;
      best.choice.assign(n, 0);
      for (int i = 0; i < n; ++i) best.choice[i] = (mask >> i) & 1;
    }
  }
  return best;
}

// The presolve trace from the local search's own list on.
std::vector<std::string> localSearchLines(const std::string& log) {
  const std::vector<std::string> lines = presolveLines(log);
  // Without the marker line `at` is the end and the result is empty.
  auto at = std::find(lines.begin(), lines.end(), "Run LS preprocessing");
  return std::vector<std::string>(at, lines.end());
}

class DecisionTypesCloseTest : public PresolveTraceTest {};

TEST_F(DecisionTypesCloseTest, RetypedAndRenumberedDecisionsReadBackTheOptimum) {
  const Best best = bruteForce();
  // The test compares every single decision with the enumerated choice, which is meaningful only
  // if no other choice reaches the same value.
  ASSERT_EQ(best.nbOptima, 1);
  struct Case {
    const char* name;
    bool booleans;     // decisions made as booleans, else integers in [0, 1]
    bool boolToInt;    // "preprocessBoolToInt"
    bool reorderer;    // "reordererEnabled"
    const char* kind;  // the kind of the decisions after the local search's list
  };
  // The last column follows boolToInt alone: integer when it is on, boolean when it is off,
  // however the decisions were made.
  const Case cases[] = {
      {"integers become booleans", false, false, false, "boolean"},
      {"integers stay integers", false, true, false, "integer"},
      {"booleans stay booleans", true, false, false, "boolean"},
      {"booleans become integers", true, true, false, "integer"},
      {"integers become booleans, reordered", false, false, true, "boolean"},
      {"booleans become integers, reordered", true, true, true, "integer"},
  };
  for (const Case& c : cases) {
    // The log belongs to the fixture and is shared by the cases; lines of an earlier case would
    // otherwise satisfy the checks of this one.
    log_.clear();
    OptimizerPtr o = optimizer(2);
    VnAttributes* params = vn_params(o.get());
    vn_attrs_set_int(params, "preprocessBoolToInt", c.boolToInt ? 1 : 0);
    vn_attrs_set_int(params, "reordererEnabled", c.reorderer ? 1 : 0);
    std::vector<int> x;
    std::vector<int> weighted;
    std::vector<int> valued;
    for (std::size_t i = 0; i < kWeights.size(); ++i) {
      x.push_back(c.booleans ? vn_create_expression(o.get(), VN_OPERATOR_BOOL) : intDecision(o.get(), 0, 1));
      weighted.push_back(vn_create_expression_2(o.get(), VN_OPERATOR_PROD,
                                                vn_create_int_constant(o.get(), kWeights[i]), x.back()));
      valued.push_back(
          vn_create_expression_2(o.get(), VN_OPERATOR_PROD, vn_create_int_constant(o.get(), kValues[i]), x.back()));
    }
    const int weight = vn_create_expression_n(o.get(), VN_OPERATOR_SUM, weighted.data(), static_cast<int>(x.size()));
    const int value = vn_create_expression_n(o.get(), VN_OPERATOR_SUM, valued.data(), static_cast<int>(x.size()));
    vn_add_constraint(o.get(), vn_create_expression_2(o.get(), VN_OPERATOR_LEQ, weight,
                                                      vn_create_int_constant(o.get(), kCapacity)));
    vn_add_objective(o.get(), value, VN_OBJECTIVE_MAXIMIZE);
    vn_close(o.get());
    expectNoError();
    // Taken before vn_solve, so the lines come from the close only.
    const std::vector<std::string> lines = localSearchLines(log_);
    EXPECT_TRUE(holdsLine(lines, "--- Executing VariableTypeSimplifier ---")) << c.name << "\n" << log_;
    EXPECT_EQ(holdsLine(lines, "--- Executing Reorderer ---"), c.reorderer) << c.name << "\n" << log_;
    const std::map<std::string, long> counts = countsAfter(lines, "--- After preprocessing ---");
    // A kind missing from the counts is read as 0, since at() would throw. All six decisions must
    // have the expected kind.
    EXPECT_EQ(counts.count(c.kind) ? counts.at(c.kind) : 0, static_cast<long>(x.size())) << c.name << "\n" << log_;
    vn_solve(o.get());
    expectNoError();
    VnSolution* solution = vn_best_solution(o.get());
    const VnSolutionStatus status = vn_solution_status(solution);
    ASSERT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << c.name;
    EXPECT_EQ(vn_solution_int_value(solution, value), best.value) << c.name;
    for (std::size_t i = 0; i < x.size(); ++i) {
      // The expressions created before the close still name the same items here, even in the cases
      // where the reorderer has run.
      EXPECT_EQ(vn_solution_int_value(solution, x[i]), best.choice[i]) << c.name << ", item " << i;
    }
    expectNoError();
  }
}

}  // namespace decision_types_close_test
}  // namespace vorlan::test
