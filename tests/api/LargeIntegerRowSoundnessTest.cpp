// Solves of random rows of large integers through the C interface, every
// claim checked against the exact enumeration of the decisions
// (IntegerRows in IntegerTreeOracle.h): decisions fixed or a few values
// wide at values log-uniform up to 2^63 and near +-2^53, +-1e15, +-2^62
// and +-2^63, rows of products by constants of the same magnitudes written
// as sums or differences with terms on either side of <=, <, ==, >= or >,
// tight at a drawn point, and an objective over a decision, a side, or
// dist, abs, min or max of them. The solves alternate 1 and 4 threads,
// with and without the local search, leave the normal form out in a
// quarter of them and, in half of them, keep the close from checking the
// few points the presolve may leave (so that the engines' claims are
// read). Checked:
//  - INCONSISTENT after the close or the solve leaves no feasible point;
//  - no objective bound after the close or the solve excludes the optimum;
//  - the returned point's objective is its exact value, FEASIBLE and
//    OPTIMAL points are feasible, an INFEASIBLE one is not;
//  - OPTIMAL is within the gap limit of the exact optimum.
// Models the close refuses (some value can leave the finite integers) and
// models where some point leaves them are counted apart. A model with a
// feasible point that ends without one is counted (a miss, no false claim).
//
// VORLAN_ORACLE_SEED and VORLAN_ORACLE_MODELS, when set, give the first
// seed and the number of seeds of the draw test (the committed count is
// modest; large counts are run by hand), VORLAN_ORACLE_FIRST_DRAW=1 its
// first draw, VORLAN_ORACLE_TRACE 1 the models that end without a point
// though one is feasible, 2 each seed, 3 and more each model and the
// solve's log at that presolve verbosity.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "api/ApiTestSupport.h"
#include "api/IntegerTreeOracle.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace large_integer_row_soundness_test {

using Wide = IntegerTree::Wide;

struct Counts {
  // Refuted claims, by kind.
  int falseInconsistent = 0;
  int falseOptimal = 0;
  int boundsPast = 0;
  int otherFailures = 0;
  // What the draw reached.
  int solved = 0;
  int refused = 0;
  int overflowing = 0;
  int optimal = 0;
  int inconsistent = 0;
  int infeasibleModels = 0;
  int missed = 0;
};

long long environmentCount(const char* name, long long fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  return *end == '\0' && value >= 0 ? value : fallback;
}

class LargeIntegerRowSoundnessTest : public ApiTest {
protected:
  // Runs the model of `seed`; returns the refuted claims (empty when all
  // hold) and counts what it saw.
  // `closeSearch`: whether the close may check the points the presolve
  // leaves with the model ("residualPointLimit" at its default, else 0, so
  // that the engines' own claims are read).
  static std::string check(std::uint32_t seed, Counts& counts, IntegerRows::Draw draw, bool closeSearch) {
    OptimizerPtr o = createOptimizer();
    VnOptimizer* m = o.get();
    VnAttributes* params = vn_params(m);
    const bool fourThreads = seed % 2 == 1;
    const bool withoutLs = (seed / 2) % 2 == 1;
    const bool withoutNormalForm = (seed / 4) % 4 == 3;
    const long long trace = environmentCount("VORLAN_ORACLE_TRACE", 0);
    vn_attrs_set_int(params, "verbosity", trace > 2 ? 2 : 0);
    if (trace > 2) vn_attrs_set_int(params, "preprocessingVerbosity", static_cast<int>(trace));
    vn_attrs_set_int(params, "nbThreads", fourThreads ? 4 : 1);
    if (withoutLs) vn_attrs_set_int(params, "ls", 0);
    if (withoutNormalForm) vn_attrs_set_int(params, "normalFormEnabled", 0);
    if (!closeSearch) vn_attrs_set_int(params, "residualPointLimit", 0);
    vn_attrs_set_llong(params, "iterationLimit", 1000);
    // Only the claims made are checked, none is required: a solve may end
    // at its limit, whatever the machine's load.
    vn_attrs_set_int(params, "timeLimit", 1);
    IntegerRows rows(seed, draw);
    rows.build(m);
    IntegerTree& tree = rows.tree();
    const int objective = rows.objective();
    const bool maximize = rows.maximize();
    const std::string model = rows.describe() + " (" + (fourThreads ? "4 threads" : "1 thread") +
                              (withoutLs ? ", ls 0" : "") + (withoutNormalForm ? ", normal form off" : "") +
                              (closeSearch ? "" : ", residualPointLimit 0") + ")";

    if (trace > 2) std::printf("%s\n", model.c_str());
    // The exact optimum over the feasible points; whether some point leaves
    // the finite integers.
    std::optional<Wide> optimum;
    bool overflows = false;
    const auto feasibleAtPoint = [&](bool& overflow) {
      bool feasible = true;
      for (int row : rows.rows()) feasible = tree.value(row, overflow) != 0 && feasible;
      return feasible;
    };
    tree.forEachPoint([&] {
      const Wide f = tree.value(objective, overflows);
      const bool feasible = feasibleAtPoint(overflows);
      if (feasible && (!optimum || (maximize ? f > *optimum : f < *optimum))) optimum = f;
      return !overflows;
    });

    const int objectiveExpr = tree.expression(objective);
    vn_add_objective(m, objectiveExpr, maximize ? VN_OBJECTIVE_MAXIMIZE : VN_OBJECTIVE_MINIMIZE);
    if (takeLastError().pending) return model + ": the model was not accepted\n";
    vn_close(m);
    if (takeLastError().pending) {
      ++counts.refused;
      return "";
    }
    // Some point leaves the finite integers, where the exact values and the
    // library's saturated ones part: nothing to compare.
    if (overflows) {
      ++counts.overflowing;
      return "";
    }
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
      if (optimum) {
        ++counts.falseInconsistent;
        fail("the close reports INCONSISTENT, yet the optimum " + IntegerTree::text(*optimum) + " is feasible");
      }
      return failures;
    }
    checkBound(closed, "after the close");
    vn_solve(m);
    if (takeLastError().pending) return failures + model + ": the solve failed\n";
    VnSolution* solution = vn_best_solution(m);
    const int status = vn_solution_status(solution);
    if (status == VN_SOLUTION_STATUS_INCONSISTENT) {
      ++counts.inconsistent;
      if (optimum) {
        ++counts.falseInconsistent;
        fail("the solve reports INCONSISTENT, yet the optimum " + IntegerTree::text(*optimum) + " is feasible");
      }
      return failures;
    }
    checkBound(solution, "after the solve");
    tree.setPoint([&](int expr) { return static_cast<Wide>(vn_solution_int_value(solution, expr)); });
    bool overflow = false;
    const Wide value = tree.value(objective, overflow);
    const bool feasible = feasibleAtPoint(overflow);
    const Wide read = vn_solution_int_value(solution, objectiveExpr);
    if (status != VN_SOLUTION_STATUS_INFEASIBLE && read != value) {
      ++counts.otherFailures;
      fail("the objective reads " + IntegerTree::text(read) + " where the returned point gives " +
           IntegerTree::text(value));
    }
    if (status == VN_SOLUTION_STATUS_INFEASIBLE && feasible) {
      ++counts.otherFailures;
      fail("INFEASIBLE, yet the returned point is feasible");
    }
    if (status == VN_SOLUTION_STATUS_INFEASIBLE && optimum) {
      ++counts.missed;
      if (trace > 0) std::printf("missed %u: %s\n", seed, model.c_str());
    }
    if ((status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) && !feasible) {
      ++counts.otherFailures;
      fail("the returned point violates a row, yet the status is " + std::to_string(status));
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

  static void print(const Counts& c) {
    std::printf("solved %d, refused %d, overflowing %d, optimal %d, inconsistent %d, models without a feasible point "
                "%d, missed %d; false INCONSISTENT %d, false OPTIMAL %d, bounds past the optimum %d, other %d\n",
                c.solved, c.refused, c.overflowing, c.optimal, c.inconsistent, c.infeasibleModels, c.missed,
                c.falseInconsistent, c.falseOptimal, c.boundsPast, c.otherFailures);
  }
};

TEST_F(LargeIntegerRowSoundnessTest, EveryClaimHoldsAgainstTheEnumeration) {
  const auto first = static_cast<std::uint32_t>(environmentCount("VORLAN_ORACLE_SEED", 0));
  const long long models = environmentCount("VORLAN_ORACLE_MODELS", 1000);
  const IntegerRows::Draw draw =
      environmentCount("VORLAN_ORACLE_FIRST_DRAW", 0) != 0 ? IntegerRows::Draw::First : IntegerRows::Draw::Dense;
  Counts counts;
  for (long long k = 0; k < models; ++k) {
    const auto seed = static_cast<std::uint32_t>(first + k);
    if (environmentCount("VORLAN_ORACLE_TRACE", 0) > 1) std::printf("seed %u\n", seed);
    const auto start = std::chrono::steady_clock::now();
    const std::string failures = check(seed, counts, draw, (seed / 16) % 2 == 0);
    EXPECT_TRUE(failures.empty()) << "seed " << seed << ":\n" << failures;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds > 5) std::printf("seed %u took %.1f s\n", seed, seconds);
  }
  print(counts);
}

// Seeds whose models the engines once got wrong. In the first draw: a
// difference network that read a constant past 2^53 as its nearest double
// (a fixed decision near 2^62 beside a row holding with slack 0, read as
// violated: false INCONSISTENT; a decision near -1e15 cut by 2), two
// constants past 2^53 that share a double taken for one by the duplicates
// removal (their difference in a row cancelled: false INCONSISTENT), and
// the continuous engine, once every integer was fixed, bounding the
// objective by the double of a constant past 2^53 (bounds past the
// optimum). In the dense draw: the normal form moving terms near 2^62 and
// 2^63 into sums that pass the finite integers (-x + C >= y + x read as
// 2x + y <= C, 2x an infinity: false INCONSISTENT).
TEST_F(LargeIntegerRowSoundnessTest, TheSeedsOfPastFaultsHold) {
  struct Seed {
    std::uint32_t seed;
    IntegerRows::Draw draw;
  };
  constexpr IntegerRows::Draw kFirst = IntegerRows::Draw::First;
  constexpr IntegerRows::Draw kDense = IntegerRows::Draw::Dense;
  const Seed seeds[] = {{4028, kFirst},  {4625, kFirst},  {6165, kFirst},  {7959, kFirst},  {8226, kFirst},
                        {8508, kFirst},  {8530, kFirst},  {8805, kFirst},  {10261, kFirst}, {10278, kFirst},
                        {10965, kFirst}, {12041, kFirst}, {13947, kFirst}, {14426, kFirst}, {16537, kFirst},
                        {16999, kFirst}, {818, kDense},   {2261, kDense},  {6419, kDense},  {7059, kDense},
                        {8827, kDense},  {9138, kDense},  {12504, kDense}, {15728, kDense}};
  Counts counts;
  for (const Seed& s : seeds) {
    const std::string failures = check(s.seed, counts, s.draw, false);
    EXPECT_TRUE(failures.empty()) << "seed " << s.seed << ":\n" << failures;
  }
  EXPECT_EQ(counts.solved, 24);
}

// Rows tight at the point they allow, beside integers the doubles cannot
// hold, through the C interface with every engine set: each solve ends
// with a feasible point, OPTIMAL at the optimum or FEASIBLE with a bound
// that keeps it, never INCONSISTENT. Where the presolve leaves the
// decisions few points, the model's own check of them finds the optimum,
// which the engines, reading 2^53 + 1 as 2^53, cannot.
struct TightRow {
  const char* model;
  std::int64_t optimum;
  // The presolve leaves the decisions few points, which the close checks
  // with the model: the solve ends OPTIMAL at the optimum.
  bool fewPoints;
  // Builds the model in `o` (its rows added) and returns the objective,
  // maximised.
  int (*build)(VnOptimizer* o);
};

int fixedInt(VnOptimizer* o, std::int64_t v) {
  return vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, v), vn_create_int_constant(o, v));
}

const TightRow kTightRows[] = {
    {"maximize x1, x0 = -3, x1 = 4611686018427387011, -x0 + x1 <= 4611686018427387014", 4611686018427387011, true,
     [](VnOptimizer* o) {
       const int x0 = fixedInt(o, -3);
       const int x1 = fixedInt(o, 4611686018427387011);
       const int lhs = vn_create_expression_2(
           o, VN_OPERATOR_SUM, vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, -1), x0), x1);
       vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, lhs, vn_create_int_constant(o, 4611686018427387014)));
       return x1;
     }},
    {"maximize dist(x0, -1), x0 in [-1000000000000001, -999999999999999], x1 = 4611686018427387938, "
     "x0 - x1 >= -4612686018427387941",
     1000000000000000, false, [](VnOptimizer* o) {
       const int x0 = vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, -1000000000000001),
                                             vn_create_int_constant(o, -999999999999999));
       const int x1 = fixedInt(o, 4611686018427387938);
       const int difference = vn_create_expression_2(o, VN_OPERATOR_SUB, x0, x1);
       vn_add_constraint(
           o, vn_create_expression_2(o, VN_OPERATOR_GEQ, difference, vn_create_int_constant(o, -4612686018427387941)));
       return vn_create_expression_2(o, VN_OPERATOR_DIST, x0, vn_create_int_constant(o, -1));
     }},
    // 2^53 + 1 is no double: the engines read both products as one.
    {"maximize f, f = 9007199254740993 x - 9007199254740992 x, f >= 1, x bool", 1, true, [](VnOptimizer* o) {
       const int x = vn_create_expression(o, VN_OPERATOR_BOOL);
       const int f = vn_create_expression_2(
           o, VN_OPERATOR_SUB, vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, 9007199254740993), x),
           vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, 9007199254740992), x));
       vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_GEQ, f, vn_create_int_constant(o, 1)));
       return f;
     }},
    {"maximize f, f = 9007199254740993 x - 9007199254740992 x, f >= 1, x in [0, 3]", 3, true, [](VnOptimizer* o) {
       const int x = vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, 0), vn_create_int_constant(o, 3));
       const int f = vn_create_expression_2(
           o, VN_OPERATOR_SUB, vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, 9007199254740993), x),
           vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, 9007199254740992), x));
       vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_GEQ, f, vn_create_int_constant(o, 1)));
       return f;
     }},
};

TEST_F(LargeIntegerRowSoundnessTest, TightRowsBesideIntegersPastTheDoublesKeepTheirOptimum) {
  for (const TightRow& row : kTightRows) {
    for (const int threads : {1, 4}) {
      for (const bool withLs : {true, false}) {
        for (const bool normalForm : {true, false}) {
          SCOPED_TRACE(std::string(row.model) + ", " + std::to_string(threads) + " thread(s)" +
                       (withLs ? "" : ", ls 0") + (normalForm ? "" : ", normal form off"));
          OptimizerPtr o = createOptimizer();
          VnOptimizer* m = o.get();
          VnAttributes* params = vn_params(m);
          vn_attrs_set_int(params, "verbosity", 0);
          vn_attrs_set_int(params, "nbThreads", threads);
          if (!withLs) vn_attrs_set_int(params, "ls", 0);
          if (!normalForm) vn_attrs_set_int(params, "normalFormEnabled", 0);
          vn_attrs_set_int(params, "timeLimit", kProofAllowance);
          vn_attrs_set_llong(params, "iterationLimit", 100000);
          const int objective = row.build(m);
          vn_add_objective(m, objective, VN_OBJECTIVE_MAXIMIZE);
          vn_close(m);
          vn_solve(m);
          ASSERT_FALSE(takeLastError().pending);
          VnSolution* solution = vn_best_solution(m);
          const int status = vn_solution_status(solution);
          ASSERT_TRUE(status == VN_SOLUTION_STATUS_OPTIMAL || status == VN_SOLUTION_STATUS_FEASIBLE) << status;
          EXPECT_GE(vn_solution_int_objective_bound(solution, 0), row.optimum);
          EXPECT_LE(vn_solution_int_value(solution, objective), row.optimum);
          if (row.fewPoints) {
            EXPECT_EQ(status, VN_SOLUTION_STATUS_OPTIMAL);
            EXPECT_EQ(vn_solution_int_value(solution, objective), row.optimum);
          }
        }
      }
    }
  }
}

// The same form one unit higher: the presolve fixes x = 1 (x = 0 gives 0),
// but 1 >= 2 fails: the model refuses its one point, and nothing is
// claimed of it.
TEST_F(LargeIntegerRowSoundnessTest, AOnePointTheModelRefusesIsNoSolution) {
  for (const bool withLs : {true, false}) {
    SCOPED_TRACE(withLs ? "defaults" : "ls 0");
    OptimizerPtr o = createOptimizer();
    VnOptimizer* m = o.get();
    VnAttributes* params = vn_params(m);
    vn_attrs_set_int(params, "verbosity", 0);
    if (!withLs) vn_attrs_set_int(params, "ls", 0);
    vn_attrs_set_int(params, "timeLimit", kProofAllowance);
    vn_attrs_set_llong(params, "iterationLimit", 10000);
    const int x = vn_create_expression(m, VN_OPERATOR_BOOL);
    const int f = vn_create_expression_2(
        m, VN_OPERATOR_SUB, vn_create_expression_2(m, VN_OPERATOR_PROD, vn_create_int_constant(m, 9007199254740993), x),
        vn_create_expression_2(m, VN_OPERATOR_PROD, vn_create_int_constant(m, 9007199254740992), x));
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_GEQ, f, vn_create_int_constant(m, 2)));
    vn_add_objective(m, f, VN_OBJECTIVE_MAXIMIZE);
    vn_close(m);
    vn_solve(m);
    ASSERT_FALSE(takeLastError().pending);
    const int status = vn_solution_status(vn_best_solution(m));
    EXPECT_TRUE(status == VN_SOLUTION_STATUS_INFEASIBLE || status == VN_SOLUTION_STATUS_INCONSISTENT) << status;
  }
}

}  // namespace large_integer_row_soundness_test
}  // namespace vorlan::test
