// Small models of one float and one boolean through the C interface whose
// optimum sits where the mixed-integer engine's presolve once cut it off,
// solved on 1 and 4 threads, at the defaults and with "ls" 0:
//  - exp(-k b) minimised: boolean probing related the objective to b by
//    the row y = 1 + (e^-k - 1) b, whose slope rounds to -1 from k = 37 on,
//    and the propagation then read b = 1 as infeasible;
//  - a choice on abs(x) == b: boolean probing put the objective's range at
//    b = 1 (the tolerance window of the equality, 4e-6 wide at 1.3e4) at one
//    of its ends, which cut the branch of the optimum off;
//  - a strict comparison 255 x > 1.75 of a scaled float (as a value and as
//    the choice of an iif): the comparison was moved onto x, at 1.75 / 255,
//    within x's own band, 255 times the model's window, so that the bounds
//    passed the supremum the model's tolerance leaves;
//  - -2 x >= x as the choice of an iif: moved onto x at 0, three times
//    the model's window there, it read points as true that the model reads
//    as false;
//  - a comparison of 3.25 - x with 0 at the end of x's box, in each
//    spelling: the difference became a sum with the constant 3.25, which
//    widens the window of ==, <= and >= in the engines' graph (not in the
//    model, where only a written sum's constant does), or the negation of
//    != became == there; the bound then passed the supremum 3.25 - 2e-6;
//  - 2 x + 0.75 over x <= 0 read within its band: the LP library's
//    relaxations, solved to its dual tolerance of 1e-7, ended short of the
//    band's far end, and the search's bound passed the optimum 0.75;
//  - an iif over b whose branch b = 1 misses a constraint by a hair: the
//    LP/MIP library took b within its integrality tolerance of 1 for
//    integral through the iif's big-Ms and dropped the node, with the
//    branch of the optimum.
// Each solve ends with an objective bound that keeps the optimum (the
// supremum, read with the model's tolerance of 2e-6 relative, where the
// comparison is strict) and, where it claims OPTIMAL, at the optimum within
// the gap limit; the probing models are proven by every engine set, the
// strict comparisons with the local search on.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace threshold_band_solve_test {

// Safety net, not a measure: each model is proven in a fraction of a second.
constexpr int kTimeLimit = 30;

struct Decisions {
  int x = -1;
  int b = -1;
};

struct Case {
  std::string name;
  double xLow;
  double xHigh;
  bool maximize;
  // Builds the objective over x and b.
  std::function<int(VnOptimizer*, const Decisions&)> objective;

  double optimum;  // the optimum, or the supremum the tolerance leaves
  // Proven in every engine set. The mixed-integer engine alone does not
  // reach the points just past a strict comparison's window (its relation
  // ends inside the model's window), so those solves end with a sound
  // bound only, and any OPTIMAL they claim is checked.
  bool proven = true;
  // Builds a constraint over x and b, or none.
  std::function<int(VnOptimizer*, const Decisions&)> constraint = nullptr;
};

int constant(VnOptimizer* o, double v) { return vn_create_double_constant(o, v); }

std::vector<Case> cases() {
  std::vector<Case> out;
  for (const double k : {1.0, 30.0, 37.0, 50.0, 392.0, 700.0}) {
    out.push_back({"minimize exp(-" + std::to_string(static_cast<int>(k)) + " b)", 1.375, 3.0, false,
                   [k](VnOptimizer* o, const Decisions& d) {
                     return vn_create_expression_1(
                         o, VN_OPERATOR_EXP, vn_create_expression_2(o, VN_OPERATOR_PROD, constant(o, -k), d.b));
                   },
                   std::exp(-k)});
  }
  // iif(abs(x) == b, 2 x + 12698.25, x + 1.875) over x in [-1.75, -0.875]:
  // 12696.25 at x = -1, b = 1 (the tolerance of == moves it by 4e-6).
  out.push_back({"maximize iif(abs(x) == b, 2 x + 12698.25, x + 1.875)", -1.75, -0.875, true,
                 [](VnOptimizer* o, const Decisions& d) {
                   const int test = vn_create_expression_2(o, VN_OPERATOR_EQ, vn_create_expression_1(o, VN_OPERATOR_ABS, d.x), d.b);
                   const int twice = vn_create_expression_2(o, VN_OPERATOR_PROD, constant(o, 2.0), d.x);
                   const int high = vn_create_expression_2(o, VN_OPERATOR_SUM, twice, constant(o, 12698.25));
                   const int low = vn_create_expression_2(o, VN_OPERATOR_SUM, d.x, constant(o, 1.875));
                   return vn_create_expression_3(o, VN_OPERATOR_IF, test, high, low);
                 },
                 12696.25});
  // iif(255 x > 1.75, 1.25 - x, -1.75) over x in [-0.375, 0.625]: the
  // supremum 1.25 - 1.75 (1 + 2e-6) / 255 is not attained.
  const double strictSupremum = 1.25 - 1.75 * (1 + 2e-6) / 255;
  out.push_back({"maximize iif(255 x > 1.75, 1.25 - x, -1.75)", -0.375, 0.625, true,
                 [](VnOptimizer* o, const Decisions& d) {
                   const int scaled = vn_create_expression_2(o, VN_OPERATOR_PROD, constant(o, 255.0), d.x);
                   const int test = vn_create_expression_2(o, VN_OPERATOR_GT, scaled, constant(o, 1.75));
                   const int value = vn_create_expression_2(o, VN_OPERATOR_SUB, constant(o, 1.25), d.x);
                   return vn_create_expression_3(o, VN_OPERATOR_IF, test, value, constant(o, -1.75));
                 },
                 strictSupremum, false});
  // (255 x > 1.75) - x: 1 - x up to x = 1.75 (1 + 2e-6) / 255, then -x.
  out.push_back({"maximize (255 x > 1.75) - x, x in [0.005, 0.625]", 0.005, 0.625, true,
                 [](VnOptimizer* o, const Decisions& d) {
                   const int scaled = vn_create_expression_2(o, VN_OPERATOR_PROD, constant(o, 255.0), d.x);
                   const int test = vn_create_expression_2(o, VN_OPERATOR_GT, scaled, constant(o, 1.75));
                   return vn_create_expression_2(o, VN_OPERATOR_SUB, test, d.x);
                 },
                 1.0 - 1.75 * (1 + 2e-6) / 255, false});
  // exp(max(iif(T, 1.25, x), min(b, x - 1.125))) over x in [-3.125, 0.75],
  // T each spelling of -2 x >= x a user writes: the model reads T as true
  // up to x = 2e-6 / 3, where both sides are below 1 in magnitude; past it
  // the value is exp(x), whose infimum exp(2e-6 / 3) is not attained. The
  // comparison moved onto x at 0 read true up to x = 2e-6, three times as
  // far, and the bound passed the infimum.
  struct Spelling {
    const char* text;
    int (*test)(VnOptimizer*, int x);
  };
  const Spelling spellings[] = {
      {"-2 x >= x",
       [](VnOptimizer* o, int x) {
         return vn_create_expression_2(o, VN_OPERATOR_GEQ,
                                       vn_create_expression_2(o, VN_OPERATOR_PROD, constant(o, -2.0), x), x);
       }},
      {"x <= -2 x",
       [](VnOptimizer* o, int x) {
         return vn_create_expression_2(o, VN_OPERATOR_LEQ, x,
                                       vn_create_expression_2(o, VN_OPERATOR_PROD, constant(o, -2.0), x));
       }},
      {"3 x <= 0",
       [](VnOptimizer* o, int x) {
         return vn_create_expression_2(o, VN_OPERATOR_LEQ,
                                       vn_create_expression_2(o, VN_OPERATOR_PROD, constant(o, 3.0), x), constant(o, 0.0));
       }},
      {"0 >= x + 2 x",
       [](VnOptimizer* o, int x) {
         const int twice = vn_create_expression_2(o, VN_OPERATOR_PROD, constant(o, 2.0), x);
         return vn_create_expression_2(o, VN_OPERATOR_GEQ, constant(o, 0.0),
                                       vn_create_expression_2(o, VN_OPERATOR_SUM, x, twice));
       }},
  };
  for (const Spelling& spelling : spellings) {
    const auto test = spelling.test;
    out.push_back({std::string("minimize exp(max(iif(") + spelling.text + ", 1.25, x), min(b, x - 1.125)))", -3.125,
                   0.75, false,
                   [test](VnOptimizer* o, const Decisions& d) {
                     const int choice = vn_create_expression_3(o, VN_OPERATOR_IF, test(o, d.x), constant(o, 1.25), d.x);
                     const int shifted = vn_create_expression_2(o, VN_OPERATOR_SUM, d.x, constant(o, -1.125));
                     const int low = vn_create_expression_2(o, VN_OPERATOR_MIN, d.b, shifted);
                     return vn_create_expression_1(o, VN_OPERATOR_EXP,
                                                   vn_create_expression_2(o, VN_OPERATOR_MAX, choice, low));
                   },
                   std::exp(2e-6 / 3), false});
  }
  // maximize iif(T, 0, x) over x in [0.375, 3.25], T each spelling of
  // 3.25 - x read at 0: the model reads T as false up to x = 3.25 - 2e-6,
  // where only a sum written with the constant 3.25 widens the window of ==
  // to 2e-6 times 3.25 (its supremum then 3.25 - 6.5e-6).
  const auto difference = [](VnOptimizer* o, int x) {
    return vn_create_expression_2(o, VN_OPERATOR_SUB, constant(o, 3.25), x);
  };
  const auto writtenSum = [](VnOptimizer* o, int x) {
    return vn_create_expression_2(o, VN_OPERATOR_SUM, constant(o, 3.25),
                                  vn_create_expression_2(o, VN_OPERATOR_PROD, constant(o, -1.0), x));
  };
  const auto negation = [](VnOptimizer* o, int test) { return vn_create_expression_1(o, VN_OPERATOR_NOT, test); };
  struct EdgeSpelling {
    const char* text;
    std::function<int(VnOptimizer*, int x)> test;
    double supremum;
  };
  const double plainSupremum = 3.25 - 2e-6;
  const std::vector<EdgeSpelling> edgeSpellings = {
      {"!((3.25 - x) != 0)",
       [=](VnOptimizer* o, int x) {
         return negation(o, vn_create_expression_2(o, VN_OPERATOR_NEQ, difference(o, x), constant(o, 0.0)));
       },
       plainSupremum},
      {"(3.25 - x) == 0",
       [=](VnOptimizer* o, int x) { return vn_create_expression_2(o, VN_OPERATOR_EQ, difference(o, x), constant(o, 0.0)); },
       plainSupremum},
      {"(3.25 - x) <= 0",
       [=](VnOptimizer* o, int x) { return vn_create_expression_2(o, VN_OPERATOR_LEQ, difference(o, x), constant(o, 0.0)); },
       plainSupremum},
      {"0 >= 3.25 - x",
       [=](VnOptimizer* o, int x) { return vn_create_expression_2(o, VN_OPERATOR_GEQ, constant(o, 0.0), difference(o, x)); },
       plainSupremum},
      {"!((3.25 - x) > 0)",
       [=](VnOptimizer* o, int x) {
         return negation(o, vn_create_expression_2(o, VN_OPERATOR_GT, difference(o, x), constant(o, 0.0)));
       },
       plainSupremum},
      {"!(0 < 3.25 - x)",
       [=](VnOptimizer* o, int x) {
         return negation(o, vn_create_expression_2(o, VN_OPERATOR_LT, constant(o, 0.0), difference(o, x)));
       },
       plainSupremum},
      {"!(sum(3.25, -x) != 0)",
       [=](VnOptimizer* o, int x) {
         return negation(o, vn_create_expression_2(o, VN_OPERATOR_NEQ, writtenSum(o, x), constant(o, 0.0)));
       },
       plainSupremum},
      {"sum(3.25, -x) == 0",
       [=](VnOptimizer* o, int x) { return vn_create_expression_2(o, VN_OPERATOR_EQ, writtenSum(o, x), constant(o, 0.0)); },
       3.25 - 2e-6 * 3.25},
  };
  for (const EdgeSpelling& spelling : edgeSpellings) {
    const auto test = spelling.test;
    out.push_back({std::string("maximize iif(") + spelling.text + ", 0, x)", 0.375, 3.25, true,
                   [test](VnOptimizer* o, const Decisions& d) {
                     return vn_create_expression_3(o, VN_OPERATOR_IF, test(o, d.x), constant(o, 0.0), d.x);
                   },
                   spelling.supremum});
  }
  // minimize iif(iif(1 != 0.875, sum(x, x, 2), sum(x, x)) <= 1, x, 284 x)
  // over x in [-2.5, 2.125]: the condition compares an iif, so the model
  // reads it at the plain window, false from 2 x + 1 > 2e-6 on; the infimum
  // 284 (-0.5 + 1e-6) is not attained. The inner iif folds into
  // sum(x, x, 2), whose constant would widen the window to 4e-6.
  out.push_back({"minimize iif(iif(1 != 0.875, sum(x, x, 2), sum(x, x)) <= 1, x, 284 x)", -2.5, 2.125, false,
                 [](VnOptimizer* o, const Decisions& d) {
                   const int fixed = vn_create_expression_2(o, VN_OPERATOR_NEQ, constant(o, 1.0), constant(o, 0.875));
                   const int shifted = vn_create_expression_3(o, VN_OPERATOR_SUM, d.x, d.x, constant(o, 2.0));
                   const int twice = vn_create_expression_2(o, VN_OPERATOR_SUM, d.x, d.x);
                   const int inner = vn_create_expression_3(o, VN_OPERATOR_IF, fixed, shifted, twice);
                   const int test = vn_create_expression_2(o, VN_OPERATOR_LEQ, inner, constant(o, 1.0));
                   const int scaled = vn_create_expression_2(o, VN_OPERATOR_PROD, constant(o, 284.0), d.x);
                   return vn_create_expression_3(o, VN_OPERATOR_IF, test, d.x, scaled);
                 },
                 284.0 * (-0.5 + 1e-6), false});
  // maximize x + iif(b, 0.75 + x, iif(x >= 0, x, b)) over x in
  // [-0.125, 1.125] under x <= 0, spelled three ways: 0.75 at x = 0, b = 1
  // (the rows as written; the model's window lets x reach 2e-6). The
  // mixed-integer engine alone may end on the point at the window's far
  // end, which the model rejects by its rounding, and then holds a sound
  // bound without the answer.
  struct BandConstraint {
    const char* text;
    int (*constraint)(VnOptimizer*, int x);
  };
  const BandConstraint bandConstraints[] = {
      {"0 >= x", [](VnOptimizer* o, int x) { return vn_create_expression_2(o, VN_OPERATOR_GEQ, constant(o, 0.0), x); }},
      {"x <= 0", [](VnOptimizer* o, int x) { return vn_create_expression_2(o, VN_OPERATOR_LEQ, x, constant(o, 0.0)); }},
      {"0 x >= x",
       [](VnOptimizer* o, int x) {
         return vn_create_expression_2(o, VN_OPERATOR_GEQ,
                                       vn_create_expression_2(o, VN_OPERATOR_PROD, constant(o, 0.0), x), x);
       }},
  };
  for (const BandConstraint& band : bandConstraints) {
    const auto constraint = band.constraint;
    Case c{std::string("maximize x + iif(b, 0.75 + x, iif(x >= 0, x, b)) under ") + band.text, -0.125, 1.125, true,
           [](VnOptimizer* o, const Decisions& d) {
             const int atZero = vn_create_expression_2(o, VN_OPERATOR_GEQ, d.x, constant(o, 0.0));
             const int inner = vn_create_expression_3(o, VN_OPERATOR_IF, atZero, d.x, d.b);
             const int shifted = vn_create_expression_2(o, VN_OPERATOR_SUM, constant(o, 0.75), d.x);
             return vn_create_expression_2(o, VN_OPERATOR_SUM, d.x,
                                           vn_create_expression_3(o, VN_OPERATOR_IF, d.b, shifted, inner));
           },
           0.75, false};
    c.constraint = [constraint](VnOptimizer* o, const Decisions& d) { return constraint(o, d.x); };
    out.push_back(std::move(c));
  }
  // x + b + dist(4.5, abs(x)) under dist(iif(b, -1.5, x), 3) <= t: b = 1
  // misses the constraint by 4.5 - t less its window, which the big-Ms of
  // the iif (x's magnitudes) buy at a binary within the integrality
  // tolerance of 1; the optimum 1.5 + 2 t is at b = 0, x = 3 + t. The LP/MIP
  // library took that binary for integral, dropped its node with the branch
  // b = 0 and claimed 5.1 optimal.
  for (const double high : {20.0, 432.0, 3000.0}) {
    for (const double t : {4.4999865, 4.49996}) {
      std::ostringstream name;
      name << "maximize x + b + dist(4.5, abs(x)) under dist(iif(b, -1.5, x), 3) <= " << std::setprecision(10) << t
           << ", x up to " << high;
      Case c{name.str(),
             -128.0, high, true,
             [](VnOptimizer* o, const Decisions& d) {
               const int away = vn_create_expression_2(o, VN_OPERATOR_DIST, constant(o, 4.5),
                                                       vn_create_expression_1(o, VN_OPERATOR_ABS, d.x));
               return vn_create_expression_2(o, VN_OPERATOR_SUM, vn_create_expression_2(o, VN_OPERATOR_SUM, d.x, d.b),
                                             away);
             },
             1.5 + 2.0 * t};
      c.constraint = [t](VnOptimizer* o, const Decisions& d) {
        const int chosen = vn_create_expression_3(o, VN_OPERATOR_IF, d.b, constant(o, -1.5), d.x);
        return vn_create_expression_2(o, VN_OPERATOR_LEQ,
                                      vn_create_expression_2(o, VN_OPERATOR_DIST, chosen, constant(o, 3.0)),
                                      constant(o, t));
      };
      out.push_back(std::move(c));
    }
  }
  return out;
}

class ThresholdBandSolveTest : public ApiTest {};

TEST_F(ThresholdBandSolveTest, TheOptimumIsProvenAndKeptByTheBound) {
  for (const Case& c : cases()) {
    for (const int threads : {1, 4}) {
      for (const bool localSearch : {true, false}) {
        SCOPED_TRACE(c.name + ", " + std::to_string(threads) + " threads" + (localSearch ? "" : ", \"ls\" 0"));
        OptimizerPtr holder = createOptimizer();
        VnOptimizer* o = holder.get();
        VnAttributes* params = vn_params(o);
        if (!localSearch) vn_attrs_set_int(params, "ls", 0);
        Decisions d;
        d.x = vn_create_expression_2(o, VN_OPERATOR_FLOAT, constant(o, c.xLow), constant(o, c.xHigh));
        d.b = vn_create_expression(o, VN_OPERATOR_BOOL);
        const int f = c.objective(o, d);
        if (c.constraint) vn_add_constraint(o, c.constraint(o, d));
        vn_add_objective(o, f, c.maximize ? VN_OBJECTIVE_MAXIMIZE : VN_OBJECTIVE_MINIMIZE);
        vn_close(o);
        solveQuietly(o, threads, kTimeLimit);
        VnSolution* solution = vn_best_solution(o);
        const double value = vn_solution_double_value(solution, f);
        const double bound = vn_solution_double_objective_bound(solution, 0);
        const bool optimal = vn_solution_status(solution) == VN_SOLUTION_STATUS_OPTIMAL;
        if (c.proven || localSearch) {
          EXPECT_TRUE(optimal) << "value " << value << ", bound " << bound;
        }
        const double scale = std::max(1.0, std::fabs(c.optimum));
        // The doubles' own rounding at the optimum's magnitude.
        const double slack = 1e-12 * scale;
        if (c.maximize) {
          EXPECT_GE(bound, c.optimum - slack) << "value " << value;
          if (optimal) {
            EXPECT_GE(value, c.optimum - 1e-4 * scale) << "bound " << bound;
          }
        } else {
          EXPECT_LE(bound, c.optimum + slack) << "value " << value;
          if (optimal) {
            EXPECT_LE(value, c.optimum + 1e-4 * scale) << "bound " << bound;
          }
        }
      }
    }
  }
}

// maximize round(x) - round(dist(b, x)) over x in [-1.875, 2.75], b
// boolean: at b = 1 the two roundings step together at x = 2.5 - 1e-6
// exactly, so the supremum is 1;
// at the double 2.499999 the doubles take (x + 0.5) + 1e-6 to 3 and (x -
// 0.5) + 1e-6 to just below 2, and the objective reads 2 there alone. The
// local search found that double (float-edges seed 489872); the point it
// publishes moves off the tie, one double up, and reads 1.
TEST_F(ThresholdBandSolveTest, APointAtARoundingsTieIsMovedOffIt) {
  for (const int seed : {1, 2, 3, 4}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    OptimizerPtr holder = createOptimizer();
    VnOptimizer* o = holder.get();
    VnAttributes* params = vn_params(o);
    vn_attrs_set_int(params, "minlp", 0);
    vn_attrs_set_int(params, "seed", seed);
    const int x = vn_create_expression_2(o, VN_OPERATOR_FLOAT, constant(o, -1.875), constant(o, 2.75));
    const int b = vn_create_expression(o, VN_OPERATOR_BOOL);
    const int away = vn_create_expression_2(o, VN_OPERATOR_DIST, b, x);
    const int f = vn_create_expression_2(o, VN_OPERATOR_SUB, vn_create_expression_1(o, VN_OPERATOR_ROUND, x),
                                         vn_create_expression_1(o, VN_OPERATOR_ROUND, away));
    vn_add_objective(o, f, VN_OBJECTIVE_MAXIMIZE);
    vn_close(o);
    solveQuietly(o, 1, 1);
    VnSolution* solution = vn_best_solution(o);
    ASSERT_NE(vn_solution_status(solution), VN_SOLUTION_STATUS_INCONSISTENT);
    EXPECT_LE(vn_solution_int_value(solution, f), 1) << "at x = " << vn_solution_double_value(solution, x);
  }
}

// maximize ceil(dist(ceil(x), 4 + x)) over x in [3, 4.875]: the distance is
// x up to 4 and x - 1 past it, so that every point reads 4. At the double
// 4.000001 the doubles take 4.000001 - 1e-6 to just above 4 in both ceils,
// and the objective reads 5 there alone. The mixed-integer engine's tree
// took that point at its rows' end (float seed 88607); the point it
// publishes moves off the tie and reads 4.
TEST_F(ThresholdBandSolveTest, TheMixedIntegerEnginesPointAtARoundingsTieIsMovedOffIt) {
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    OptimizerPtr holder = createOptimizer();
    VnOptimizer* o = holder.get();
    vn_attrs_set_int(vn_params(o), "ls", 0);
    const int x = vn_create_expression_2(o, VN_OPERATOR_FLOAT, constant(o, 3.0), constant(o, 4.875));
    const int shifted = vn_create_expression_2(o, VN_OPERATOR_SUM, constant(o, 4.0), x);
    const int away = vn_create_expression_2(o, VN_OPERATOR_DIST, vn_create_expression_1(o, VN_OPERATOR_CEIL, x),
                                            shifted);
    const int f = vn_create_expression_1(o, VN_OPERATOR_CEIL, away);
    vn_add_objective(o, f, VN_OBJECTIVE_MAXIMIZE);
    vn_close(o);
    solveQuietly(o, threads, 1);
    VnSolution* solution = vn_best_solution(o);
    ASSERT_NE(vn_solution_status(solution), VN_SOLUTION_STATUS_INCONSISTENT);
    EXPECT_LE(vn_solution_int_value(solution, f), 4) << "at x = " << vn_solution_double_value(solution, x);
    EXPECT_GE(vn_solution_int_objective_bound(solution, 0), 4);
  }
}

}  // namespace threshold_band_solve_test
}  // namespace vorlan::test
