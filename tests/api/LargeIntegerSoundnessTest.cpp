// Solves of random integer trees of large magnitudes through the C
// interface, every claim checked against the exact enumeration of the
// decisions (IntegerTreeOracle.h, the large family): integers past 2^53
// and near +-2^63, decisions fixed at such values, ranges and products past
// 1e15, constants and ranges from 1e6 to 1e15 that become big-M values,
// remainders scaled by large constants. A model maximizes or
// minimizes one tree, sometimes under a comparison of a second tree with a
// value it takes at some point (exactly, or one off), so that rounding
// either side of it shows. The solves alternate 1 and 4 threads, with and
// without the local search, and in half of them (and in the seeds and
// models of past faults) keep the close from checking the few points the
// presolve may leave, so that the engines' own claims are read. Checked:
//  - INCONSISTENT after the close or the solve leaves no feasible point;
//  - no objective bound after the close or the solve excludes the optimum;
//  - the returned point's objective is its exact value, FEASIBLE and
//    OPTIMAL points are feasible, an INFEASIBLE one is not;
//  - OPTIMAL is within the gap limit of the exact optimum.
// Models the close refuses (some value can leave the finite integers) are
// counted apart; the close test checks that refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <optional>
#include <string>

#include "api/ApiTestSupport.h"
#include "api/IntegerTreeOracle.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace large_integer_soundness_test {

using Wide = IntegerTree::Wide;

constexpr Wide kMaxPoints = 729;

struct Counts {
  // Refuted claims, by kind.
  int falseInconsistent = 0;
  int falseOptimal = 0;
  int boundsPast = 0;
  // What the draw reached.
  int solved = 0;
  int refused = 0;
  int optimal = 0;
  int inconsistent = 0;
  int infeasibleModels = 0;
};

class LargeIntegerSoundnessTest : public ApiTest {
protected:
  // Runs the model of `seed`; returns the refuted claims (empty when all
  // hold) and counts what it saw.
  // `closeSearch`: whether the close may check the few points the presolve
  // leaves with the model ("residualPointLimit" at its default, else 0, so
  // that the engines' own claims are read).
  std::string check(std::uint32_t seed, Counts& counts, IntegerTree::Family family, bool closeSearch) {
    OptimizerPtr o = createOptimizer();
    VnOptimizer* m = o.get();
    VnAttributes* params = vn_params(m);
    vn_attrs_set_int(params, "verbosity", 0);
    vn_attrs_set_int(params, "nbThreads", seed % 2 == 0 ? 1 : 4);
    if ((seed / 2) % 2 == 1) vn_attrs_set_int(params, "ls", 0);
    if (!closeSearch) vn_attrs_set_int(params, "residualPointLimit", 0);
    vn_attrs_set_llong(params, "iterationLimit", 1000);
    vn_attrs_set_int(params, "timeLimit", kProofAllowance);
    IntegerTree tree(seed, family);
    const int objective = tree.build(m, 3);
    const bool constrained = tree.uniform(0, 1) == 1;
    const int constrainedTree = constrained ? tree.build(m, 2) : -1;
    if (tree.pointCount() > kMaxPoints) return "";
    const bool maximize = tree.uniform(0, 1) == 1;

    // The comparison's operator and value: the constrained tree's value at
    // a drawn point, moved by -1, 0 or 1.
    static const int kComparisons[] = {VN_OPERATOR_LEQ, VN_OPERATOR_GEQ, VN_OPERATOR_EQ};
    const int comparison = kComparisons[tree.uniform(0, 2)];
    Wide threshold = 0;
    bool overflows = false;
    if (constrained) {
      const int drawn = tree.uniform(0, static_cast<int>(tree.pointCount()) - 1);
      int index = 0;
      tree.forEachPoint([&] {
        if (index++ != drawn) return true;
        threshold = tree.value(constrainedTree, overflows);
        return false;
      });
      threshold += tree.uniform(-1, 1);
      threshold = std::clamp(threshold, -IntegerTree::kLargest, IntegerTree::kLargest);
    }
    const auto holds = [&](Wide v) {
      return comparison == VN_OPERATOR_LEQ ? v <= threshold : comparison == VN_OPERATOR_GEQ ? v >= threshold : v == threshold;
    };
    // The exact optimum over the feasible points.
    std::optional<Wide> optimum;
    tree.forEachPoint([&] {
      const Wide f = tree.value(objective, overflows);
      const bool feasible = !constrained || holds(tree.value(constrainedTree, overflows));
      if (feasible && (!optimum || (maximize ? f > *optimum : f < *optimum))) optimum = f;
      return !overflows;
    });

    static const char* const kSymbols[] = {" <= ", " >= ", " == "};
    const char* symbol = kSymbols[comparison == VN_OPERATOR_LEQ ? 0 : comparison == VN_OPERATOR_GEQ ? 1 : 2];
    const std::string model =
        std::string(maximize ? "maximize " : "minimize ") + tree.describe(objective) +
        (constrained ? " subject to " + tree.describe(constrainedTree) + symbol + IntegerTree::text(threshold) : "") +
        " (" + (seed % 2 == 0 ? "1 thread" : "4 threads") + ((seed / 2) % 2 == 1 ? ", ls 0" : "") + ")";
    if (constrained) {
      const int value = vn_create_int_constant(m, static_cast<std::int64_t>(threshold));
      vn_add_constraint(m, vn_create_expression_2(m, comparison, tree.expression(constrainedTree), value));
    }
    const int objectiveExpr = tree.expression(objective);
    vn_add_objective(m, objectiveExpr, maximize ? VN_OBJECTIVE_MAXIMIZE : VN_OBJECTIVE_MINIMIZE);
    if (takeLastError().pending) return model + ": the model was not accepted";
    vn_close(m);
    if (takeLastError().pending) {
      ++counts.refused;
      return "";
    }
    // Some point leaves the finite integers, where the exact values and the
    // library's saturated ones part: nothing to compare.
    if (overflows) return "";
    ++counts.solved;
    if (!optimum) ++counts.infeasibleModels;
    std::string failures;
    const auto fail = [&](const std::string& what) { failures += model + ": " + what + "\n"; };
    const auto checkBound = [&](VnSolution* solution, const char* when) {
      if (!optimum) return;
      const Wide bound = vn_solution_int_objective_bound(solution, 0);
      if (maximize ? bound < *optimum : bound > *optimum) {
        ++counts.boundsPast;
        fail(std::string("the bound ") + IntegerTree::text(bound) + " " + when + " excludes the optimum " +
             IntegerTree::text(*optimum));
      }
    };
    VnSolution* closed = vn_best_solution(m);
    if (vn_solution_status(closed) == VN_SOLUTION_STATUS_INCONSISTENT) {
      if (optimum) ++counts.falseInconsistent;
      if (optimum) fail("the close reports INCONSISTENT, yet the optimum " + IntegerTree::text(*optimum) + " is feasible");
      return failures;
    }
    checkBound(closed, "after the close");
    vn_solve(m);
    if (takeLastError().pending) return failures + model + ": the solve failed\n";
    VnSolution* solution = vn_best_solution(m);
    const int status = vn_solution_status(solution);
    if (status == VN_SOLUTION_STATUS_INCONSISTENT) {
      ++counts.inconsistent;
      if (optimum) ++counts.falseInconsistent;
      if (optimum) fail("the solve reports INCONSISTENT, yet the optimum " + IntegerTree::text(*optimum) + " is feasible");
      return failures;
    }
    checkBound(solution, "after the solve");
    tree.setPoint([&](int expr) { return static_cast<Wide>(vn_solution_int_value(solution, expr)); });
    bool overflow = false;
    const Wide value = tree.value(objective, overflow);
    const bool feasible = !constrained || holds(tree.value(constrainedTree, overflow));
    const Wide read = vn_solution_int_value(solution, objectiveExpr);
    if (status != VN_SOLUTION_STATUS_INFEASIBLE && read != value) {
      fail("the objective reads " + IntegerTree::text(read) + " where the returned point gives " +
           IntegerTree::text(value));
    }
    if (status == VN_SOLUTION_STATUS_INFEASIBLE && feasible) fail("INFEASIBLE, yet the returned point is feasible");
    if ((status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) && !feasible) {
      fail("the returned point violates the constraint, yet the status is " + std::to_string(status));
    }
    if (status == VN_SOLUTION_STATUS_OPTIMAL) {
      ++counts.optimal;
      const double gapLimit = vn_attrs_get_double(params, "gapLimit");
      const Wide best = optimum ? *optimum : value;
      const Wide worse = maximize ? best - value : value - best;
      const Wide scale = std::max({Wide{1}, value < 0 ? -value : value, best < 0 ? -best : best});
      if (!optimum || static_cast<long double>(worse) / static_cast<long double>(scale) > gapLimit * (1 + 1e-9)) {
        ++counts.falseOptimal;
        fail("OPTIMAL at " + IntegerTree::text(value) + " where the optimum is " +
             (optimum ? IntegerTree::text(*optimum) : std::string("none")));
      }
    }
    return failures;
  }
};

TEST_F(LargeIntegerSoundnessTest, EveryClaimHoldsAgainstTheEnumeration) {
  Counts counts;
  for (std::uint32_t seed = 0; seed < 2500; ++seed) {
    const std::string failures = check(seed, counts, IntegerTree::Family::Large, (seed / 8) % 2 == 0);
    EXPECT_TRUE(failures.empty()) << "seed " << seed << ":\n" << failures;
  }
  std::printf("solved %d, refused %d, optimal %d, inconsistent %d, models without a feasible point %d; "
              "false INCONSISTENT %d, false OPTIMAL %d, bounds past the optimum %d\n",
              counts.solved, counts.refused, counts.optimal, counts.inconsistent, counts.infeasibleModels,
              counts.falseInconsistent, counts.falseOptimal, counts.boundsPast);
  // The draw reaches every outcome the checks read.
  EXPECT_GT(counts.solved, 60);
  EXPECT_GT(counts.refused, 10);
  EXPECT_GT(counts.optimal, 30);
  EXPECT_GT(counts.infeasibleModels, 5);
}

// Seeds past the range above whose models the engines once got wrong, in
// the draw of the first large family: a weight times constants that cancel
// ((c - c) * 999999 with c past 2^53), constants past 2^53 that a duplicate
// of their double took over, a remainder of a sum past 2^53 that the
// difference network cut, a product by a boolean of a decision near 4e7
// whose big-M row the LP/MIP library misjudged (5843; 4720, a minimum and a
// remainder, in some runs only).
TEST_F(LargeIntegerSoundnessTest, TheSeedsOfPastFaultsHold) {
  Counts counts;
  for (const std::uint32_t seed : {3142u, 5154u, 9384u, 9888u, 12553u, 5843u, 4720u}) {
    const std::string failures = check(seed, counts, IntegerTree::Family::LargeFirst, false);
    EXPECT_TRUE(failures.empty()) << "seed " << seed << ":\n" << failures;
  }
  EXPECT_EQ(counts.solved, 7);
}

// Models of integers from 1e7 to 1e15 that the mixed-integer engine alone
// (no local search) once claimed OPTIMAL at a worse value: the secant row
// of an abs whose rounding cut off its end near 1e15, the big-M row of a
// product by a boolean near 4e7 handed to the LP/MIP library, whose
// integrality tolerance holds whole units there, and the boolean probing
// that took a range of two integers near 1e9 for a single value, the
// fixing of variables of a relative width below 5e-15 that fixed a range of
// three integers near -1e15. Each solve ends OPTIMAL at the optimum, or
// FEASIBLE with a bound that keeps it.
struct PastFault {
  const char* model;
  bool maximize;
  std::int64_t optimum;
  // Builds the objective's expression in `o`.
  int (*build)(VnOptimizer* o);
};

int intDecision(VnOptimizer* o, std::int64_t lower, std::int64_t upper) {
  return vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, lower), vn_create_int_constant(o, upper));
}

int ifThenElse(VnOptimizer* o, int condition, int then, int otherwise) {
  const int operands[] = {condition, then, otherwise};
  return vn_create_expression_n(o, VN_OPERATOR_IF, operands, 3);
}

const PastFault kPastFaults[] = {
    {"maximize abs(iif(b, 999999999999999, x)), x in [-39999998, -39999996]", true, 999999999999999,
     [](VnOptimizer* o) {
       const int b = vn_create_expression(o, VN_OPERATOR_BOOL);
       const int x = intDecision(o, -39999998, -39999996);
       return vn_create_expression_1(o, VN_OPERATOR_ABS, ifThenElse(o, b, vn_create_int_constant(o, 999999999999999), x));
     }},
    {"minimize x % 1000 - iif(b1, b2, b3), x in [999999999, 1000000001]", false, -1,
     [](VnOptimizer* o) {
       const int x = intDecision(o, 999999999, 1000000001);
       const int b1 = vn_create_expression(o, VN_OPERATOR_BOOL);
       const int b2 = vn_create_expression(o, VN_OPERATOR_BOOL);
       const int b3 = vn_create_expression(o, VN_OPERATOR_BOOL);
       const int remainder = vn_create_expression_2(o, VN_OPERATOR_MOD, x, vn_create_int_constant(o, 1000));
       return vn_create_expression_2(o, VN_OPERATOR_SUB, remainder, ifThenElse(o, b1, b2, b3));
     }},
    {"maximize min(dist(x * b1, iif(b2, b3, 1)), dist(dist(b4, b5), 0)), x in [39999998, 40000000]", true, 1,
     [](VnOptimizer* o) {
       const int x = intDecision(o, 39999998, 40000000);
       int b[5];
       for (int& v : b) v = vn_create_expression(o, VN_OPERATOR_BOOL);
       const int product = vn_create_expression_2(o, VN_OPERATOR_PROD, x, b[0]);
       const int left =
           vn_create_expression_2(o, VN_OPERATOR_DIST, product, ifThenElse(o, b[1], b[2], vn_create_int_constant(o, 1)));
       const int right = vn_create_expression_2(o, VN_OPERATOR_DIST, vn_create_expression_2(o, VN_OPERATOR_DIST, b[3], b[4]),
                                                vn_create_int_constant(o, 0));
       return vn_create_expression_2(o, VN_OPERATOR_MIN, left, right);
     }},
    {"maximize iif(b1, x, b2), x in [-999999999999999, -999999999999997]", true, 1,
     [](VnOptimizer* o) {
       const int b1 = vn_create_expression(o, VN_OPERATOR_BOOL);
       const int x = intDecision(o, -999999999999999, -999999999999997);
       return ifThenElse(o, b1, x, vn_create_expression(o, VN_OPERATOR_BOOL));
     }},
};

TEST_F(LargeIntegerSoundnessTest, TheModelsOfPastFaultsHoldWithTheEngineAlone) {
  for (const PastFault& fault : kPastFaults) {
    for (const int threads : {1, 4}) {
      SCOPED_TRACE(std::string(fault.model) + ", " + std::to_string(threads) + " thread(s)");
      OptimizerPtr o = createOptimizer();
      VnOptimizer* m = o.get();
      VnAttributes* params = vn_params(m);
      vn_attrs_set_int(params, "verbosity", 0);
      vn_attrs_set_int(params, "nbThreads", threads);
      vn_attrs_set_int(params, "ls", 0);
      vn_attrs_set_int(params, "residualPointLimit", 0);
      vn_attrs_set_int(params, "timeLimit", kProofAllowance);
      const int objective = fault.build(m);
      vn_add_objective(m, objective, fault.maximize ? VN_OBJECTIVE_MAXIMIZE : VN_OBJECTIVE_MINIMIZE);
      vn_close(m);
      vn_solve(m);
      ASSERT_FALSE(takeLastError().pending);
      VnSolution* solution = vn_best_solution(m);
      const int status = vn_solution_status(solution);
      ASSERT_TRUE(status == VN_SOLUTION_STATUS_OPTIMAL || status == VN_SOLUTION_STATUS_FEASIBLE) << status;
      const std::int64_t bound = vn_solution_int_objective_bound(solution, 0);
      EXPECT_TRUE(fault.maximize ? bound >= fault.optimum : bound <= fault.optimum) << "bound " << bound;
      if (status == VN_SOLUTION_STATUS_OPTIMAL) {
        EXPECT_EQ(vn_solution_int_value(solution, objective), fault.optimum);
      }
    }
  }
}

}  // namespace large_integer_soundness_test
}  // namespace vorlan::test
