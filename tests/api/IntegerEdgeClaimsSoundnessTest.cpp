// Three families of small models whose claims once went wrong in the
// mixed-integer engine, solved through the C interface on 1 and 4 threads,
// at the defaults and with "ls" 0, every claim against the exact optimum
// the test enumerates:
//
//  - products of an integer near 2^31.5, 3e9 or 2^32 and a small one, times
//    a small constant, compared with a constant by != (or ==, <=, >=): the
//    product is a multiple of the constant, the comparison is decided
//    exactly between integers. The presolve had rewritten a side of the
//    split != over the product, at 1.8e10, as a fractional threshold read
//    within a band of 3.6e4 and cut the optimum;
//  - a strict comparison x1 x0 < k - (|x1 - x2| + w x0) over small
//    integers, w a multiple of 0.05: the sides differ by 0 or by at least
//    0.05, past the comparison's window. The node of the optimum, every
//    column fixed, was proven infeasible by duals whose combination, 0
//    there, the doubles summed to 1.8e-15;
//  - the square (or the absolute value) of ceil or floor of min(x + C, C -
//    2x), x in [1, hi], shifted by C - k, with C from 1e6 to 1e9: the
//    presolve's change of variables had expanded the square at C^2, past
//    2^53, and the rounded constant moved the objective by 2;
//  - a fixed integer g (past the integer clamp of 1e15 or not) times k
//    beside a constant c, k g past 2^53 and k g + c back below it (or past
//    it between two doubles), spelled k |2 z - a|, k z or z w over fixed
//    integers, in an equality or an inequality with a small x, or as the
//    objective beside the wide-rows row 9007199254740990 |x - y| >=
//    9007199254740991: the extraction had folded k g + c in doubles, and
//    the fixed objective 35 |2 - 429016449073559| - 8007199254741822,
//    exactly 7008376462832673, compared with its value as the row 1 = 0,
//    proved the feasible model infeasible, while the engine's own check,
//    reading the rounded product, rejected every point.
//
// Checked: an INCONSISTENT status has no feasible point; no objective bound
// excludes the optimum; the value read back is the exact optimum (the
// models are small and each solve has seconds to spare), and an OPTIMAL
// one is that optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/ExactText.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace integer_edge_claims_test {

using Wide = __int128;

using exact_text::number;
using exact_text::text;

struct Mode {
  int threads;
  bool localSearch;
};
const Mode kModes[] = {{1, true}, {1, false}, {4, true}, {4, false}};

std::string modeText(const Mode& m) {
  return std::to_string(m.threads) + (m.threads == 1 ? " thread" : " threads") + (m.localSearch ? ", defaults" : ", ls 0");
}

constexpr int kTimeLimit = 5;

void configure(VnOptimizer* o, const Mode& mode) {
  VnAttributes* params = vn_params(o);
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "nbThreads", mode.threads);
  if (!mode.localSearch) vn_attrs_set_int(params, "ls", 0);
  vn_attrs_set_int(params, "timeLimit", kTimeLimit);
}

int intConstant(VnOptimizer* o, Wide v) { return vn_create_int_constant(o, static_cast<std::int64_t>(v)); }

// --- Products of a wide integer and a small one ---

struct ProductCase {
  Wide wideLow;     // the wide integer's range [wideLow, wideLow + 2]
  Wide smallLow;    // the small integer's range [smallLow, smallLow + 1]
  Wide factor;      // the constant the product is multiplied by
  Wide offset;      // the compared constant: factor times a product the box takes, plus offset
  int comparison;   // VN_OPERATOR_NEQ, EQ, LEQ or GEQ
  int spelling;     // 0: (s * w) * k, 1: k * (w * s), 2: w * s * k as one product, 3: (w * k) * s
  bool maximize;    // the small integer maximised, else minimised
};

// The model, the exact optimum over the 6 points, the claims of every mode.
void checkProduct(const ProductCase& c) {
  const Wide pivot = c.factor * (c.wideLow + 1) * (c.smallLow + 1) + c.offset;
  const auto holds = [&](Wide w, Wide s) {
    const Wide v = c.factor * w * s;
    switch (c.comparison) {
      case VN_OPERATOR_NEQ:
        return v != pivot;
      case VN_OPERATOR_EQ:
        return v == pivot;
      case VN_OPERATOR_LEQ:
        return v <= pivot;
      default:
        return v >= pivot;
    }
  };
  std::optional<Wide> optimum;
  for (Wide w = c.wideLow; w <= c.wideLow + 2; ++w) {
    for (Wide s = c.smallLow; s <= c.smallLow + 1; ++s) {
      if (holds(w, s) && (!optimum || (c.maximize ? s > *optimum : s < *optimum))) optimum = s;
    }
  }
  static const char* const kNames[] = {"!=", "==", "<=", ">="};
  const int nameIndex = c.comparison == VN_OPERATOR_NEQ ? 0 : c.comparison == VN_OPERATOR_EQ ? 1
                        : c.comparison == VN_OPERATOR_LEQ                       ? 2
                                                                                : 3;
  for (const Mode& mode : kModes) {
    OptimizerPtr o(vn_create_optimizer());
    VnOptimizer* m = o.get();
    configure(m, mode);
    const int w = vn_create_expression_2(m, VN_OPERATOR_INT, intConstant(m, c.wideLow), intConstant(m, c.wideLow + 2));
    const int s = vn_create_expression_2(m, VN_OPERATOR_INT, intConstant(m, c.smallLow), intConstant(m, c.smallLow + 1));
    const int k = intConstant(m, c.factor);
    int product = 0;
    switch (c.spelling) {
      case 0:
        product = vn_create_expression_2(m, VN_OPERATOR_PROD, vn_create_expression_2(m, VN_OPERATOR_PROD, s, w), k);
        break;
      case 1:
        product = vn_create_expression_2(m, VN_OPERATOR_PROD, k, vn_create_expression_2(m, VN_OPERATOR_PROD, w, s));
        break;
      case 2: {
        const int operands[] = {w, s, k};
        product = vn_create_expression_n(m, VN_OPERATOR_PROD, operands, 3);
        break;
      }
      default:
        product = vn_create_expression_2(m, VN_OPERATOR_PROD, vn_create_expression_2(m, VN_OPERATOR_PROD, w, k), s);
        break;
    }
    vn_add_constraint(m, vn_create_expression_2(m, c.comparison, product, intConstant(m, pivot)));
    vn_add_objective(m, s, c.maximize ? VN_OBJECTIVE_MAXIMIZE : VN_OBJECTIVE_MINIMIZE);
    vn_close(m);
    expectNoError();
    vn_solve(m);
    expectNoError();
    const std::string model = std::string(c.maximize ? "maximize" : "minimize") + " s, w in [" + text(c.wideLow) +
                              ", " + text(c.wideLow + 2) + "], s in [" + text(c.smallLow) + ", " +
                              text(c.smallLow + 1) + "], spelling " + std::to_string(c.spelling) + ": " +
                              text(c.factor) + " w s " + kNames[nameIndex] + " " + text(pivot) + " (" +
                              modeText(mode) + ")";
    VnSolution* solution = vn_best_solution(m);
    const int status = vn_solution_status(solution);
    if (!optimum) {
      EXPECT_NE(status, VN_SOLUTION_STATUS_OPTIMAL) << model << ": OPTIMAL, yet no point is feasible";
      EXPECT_NE(status, VN_SOLUTION_STATUS_FEASIBLE) << model << ": FEASIBLE, yet no point is feasible";
      continue;
    }
    ASSERT_NE(status, VN_SOLUTION_STATUS_INCONSISTENT) << model << ": INCONSISTENT, yet " << text(*optimum)
                                                       << " is feasible";
    const Wide bound = vn_solution_int_objective_bound(solution, 0);
    EXPECT_TRUE(c.maximize ? bound >= *optimum : bound <= *optimum)
        << model << ": the bound " << text(bound) << " excludes the optimum " << text(*optimum);
    ASSERT_TRUE(status == VN_SOLUTION_STATUS_OPTIMAL || status == VN_SOLUTION_STATUS_FEASIBLE) << model;
    const Wide value = vn_solution_int_value(solution, s);
    const Wide wide = vn_solution_int_value(solution, w);
    EXPECT_TRUE(holds(wide, value)) << model << ": the point w = " << text(wide) << ", s = " << text(value)
                                    << " breaks the comparison";
    EXPECT_EQ(text(value), text(*optimum)) << model << (status == VN_SOLUTION_STATUS_OPTIMAL ? ": OPTIMAL" : ": FEASIBLE")
                                           << " at " << text(value);
  }
}

TEST(IntegerEdgeClaimsSoundnessTest, ProductsOfAWideIntegerAndASmallOneAreComparedExactly) {
  // The wide integers around 2^31.5 (whose square is near 2^63), 3e9 and
  // 2^32; the small ones at 1..6 and negative; the factor and the offset
  // make the compared constant a multiple of the factor or not.
  const Wide kWide[] = {3037000499, 3000000000, 4294967294, 2147483647};
  const Wide kSmall[] = {5, 1, -4};
  const Wide kFactors[] = {-3, 3, 7, -2};
  const Wide kOffsets[] = {1, -1, 0, 2};
  const int kComparisons[] = {VN_OPERATOR_NEQ, VN_OPERATOR_EQ, VN_OPERATOR_LEQ, VN_OPERATOR_GEQ};
  int drawn = 0;
  for (const Wide wide : kWide) {
    for (const Wide small : kSmall) {
      // One spelling, factor, offset and comparison per pair, cycled, with
      // the != of the reported shape first: the table stays small.
      const int i = drawn++;
      ProductCase c{wide, small, kFactors[i % 4], kOffsets[(i / 2) % 4], kComparisons[i % 3 == 0 ? 0 : (i % 4)],
                    i % 4, i % 2 == 0};
      checkProduct(c);
    }
  }
  // The cited model: (x2 * x0) * -3 != -54666009017 maximised.
  checkProduct({3037000499, 5, -3, -54666009017 - (-3) * 3037000500 * 6, VN_OPERATOR_NEQ, 0, true});
}

// --- A strict comparison of a product beside an absolute value ---

struct StrictCase {
  int constant;     // k
  int weight20;     // w = weight20 / 20
  int lows[3];      // the three integers' lower bounds; each spans 4 or 5 values
  int highs[3];
  double costs[4];  // objective coefficients of x0, x1, x2 and the boolean
};

void checkStrict(const StrictCase& c) {
  // Exact truth in twentieths: 20 x1 x0 < 20 k - 20 |x1 - x2| - weight20 x0.
  std::optional<double> optimum;
  const auto objective = [&](int x0, int x1, int x2, int b) {
    return c.costs[0] * x0 + c.costs[1] * x1 + c.costs[2] * x2 + c.costs[3] * b;
  };
  for (int x0 = c.lows[0]; x0 <= c.highs[0]; ++x0) {
    for (int x1 = c.lows[1]; x1 <= c.highs[1]; ++x1) {
      for (int x2 = c.lows[2]; x2 <= c.highs[2]; ++x2) {
        if (!(20 * x1 * x0 < 20 * c.constant - 20 * std::abs(x1 - x2) - c.weight20 * x0)) continue;
        for (int b = 0; b <= 1; ++b) {
          const double v = objective(x0, x1, x2, b);
          if (!optimum || v < *optimum) optimum = v;
        }
      }
    }
  }
  ASSERT_TRUE(optimum.has_value());
  for (const Mode& mode : kModes) {
    OptimizerPtr o(vn_create_optimizer());
    VnOptimizer* m = o.get();
    configure(m, mode);
    int x[3];
    for (int k = 0; k < 3; ++k) {
      x[k] = vn_create_expression_2(m, VN_OPERATOR_INT, vn_create_int_constant(m, c.lows[k]),
                                    vn_create_int_constant(m, c.highs[k]));
    }
    const int b = vn_create_expression(m, VN_OPERATOR_BOOL);
    const int product = vn_create_expression_2(m, VN_OPERATOR_PROD, x[1], x[0]);
    const int gap = vn_create_expression_1(m, VN_OPERATOR_ABS, vn_create_expression_2(m, VN_OPERATOR_SUB, x[1], x[2]));
    const int weighted =
        vn_create_expression_2(m, VN_OPERATOR_PROD, vn_create_double_constant(m, c.weight20 / 20.0), x[0]);
    const int right = vn_create_expression_2(m, VN_OPERATOR_SUB, vn_create_int_constant(m, c.constant),
                                             vn_create_expression_2(m, VN_OPERATOR_SUM, gap, weighted));
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LT, product, right));
    const int vars[] = {x[0], x[1], x[2], b};
    std::vector<int> terms;
    for (int k = 0; k < 4; ++k) {
      terms.push_back(vn_create_expression_2(m, VN_OPERATOR_PROD, vn_create_double_constant(m, c.costs[k]), vars[k]));
    }
    const int f = vn_create_expression_n(m, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
    vn_add_objective(m, f, VN_OBJECTIVE_MINIMIZE);
    vn_close(m);
    expectNoError();
    vn_solve(m);
    expectNoError();
    const std::string model = "minimize " + number(c.costs[0]) + " x0 + " + number(c.costs[1]) + " x1 + " +
                              number(c.costs[2]) + " x2 + " + number(c.costs[3]) + " b under x1 x0 < " +
                              std::to_string(c.constant) + " - (|x1 - x2| + " + number(c.weight20 / 20.0) +
                              " x0), x in [" + std::to_string(c.lows[0]) + ", " + std::to_string(c.highs[0]) + "] [" +
                              std::to_string(c.lows[1]) + ", " + std::to_string(c.highs[1]) + "] [" +
                              std::to_string(c.lows[2]) + ", " + std::to_string(c.highs[2]) + "] (" + modeText(mode) +
                              ")";
    VnSolution* solution = vn_best_solution(m);
    const int status = vn_solution_status(solution);
    ASSERT_TRUE(status == VN_SOLUTION_STATUS_OPTIMAL || status == VN_SOLUTION_STATUS_FEASIBLE)
        << model << ": status " << status << " where " << *optimum << " is feasible";
    const double scale = std::max(1.0, std::fabs(*optimum));
    const double bound = vn_solution_double_objective_bound(solution, 0);
    EXPECT_LE(bound, *optimum + 1e-9 * scale) << model << ": the bound excludes the optimum " << number(*optimum);
    const double value = vn_solution_double_value(solution, f);
    EXPECT_NEAR(value, *optimum, 1e-9 * scale)
        << model << (status == VN_SOLUTION_STATUS_OPTIMAL ? ": OPTIMAL" : ": FEASIBLE") << " at " << number(value);
  }
}

TEST(IntegerEdgeClaimsSoundnessTest, AStrictComparisonOfAProductBesideAnAbsoluteValueKeepsItsOptimum) {
  const StrictCase kCases[] = {
      // The cited model: -14.4 at x0 = 1, x1 = 2, x2 = 2, b = 1.
      {3, 6, {-2, -2, -1}, {2, 2, 2}, {-2.6, -2, -2.6, -2.6}},
      {3, 6, {-2, -2, -1}, {2, 2, 2}, {-2.6, -1.5, -2.6, -0.1}},
      {4, 5, {-2, -1, -2}, {2, 3, 2}, {-1.1, -2.3, -0.7, -1.9}},
      {2, 14, {-1, -2, -2}, {3, 2, 2}, {-3.1, -0.9, -1.7, -0.3}},
      {5, 10, {-3, -2, -1}, {1, 2, 3}, {1.3, -2.9, -1.1, 0.7}},
      {3, 1, {-2, -2, -2}, {2, 2, 2}, {-0.3, -0.5, 0.7, -1.1}},
  };
  for (const StrictCase& c : kCases) checkStrict(c);
}

// --- A rounding of a min near C under a square ---

struct CeilCase {
  double c;   // C
  double hi;  // x in [1, hi]
  int shift;  // the objective reads rounding - C + shift
  bool ceil;  // ceil, else floor
  int form;   // 0: pow(e, 2), 1: e * e, 2: abs(e)
  bool swapped;  // min(C - 2x, x + C) rather than min(x + C, C - 2x)
};

void checkCeil(const CeilCase& c) {
  // Over x in [1, hi], min(x + C, C - 2x) = C - t with t = 2x in [2, 2 hi];
  // ceil(C - t) = C - floor(t) and floor(C - t) = C - ceil(t) for an
  // integral C, so the shifted rounding is shift - m for m over the
  // integers floor(t) (or ceil(t)) takes: 2 to floor(2 hi) (or ceil(2 hi)).
  const int top = static_cast<int>(c.ceil ? std::floor(2 * c.hi) : std::ceil(2 * c.hi));
  double optimum = INFINITY;
  for (int mValue = 2; mValue <= top; ++mValue) {
    const double e = c.shift - mValue;
    optimum = std::min(optimum, c.form == 2 ? std::fabs(e) : e * e);
  }
  for (const Mode& mode : kModes) {
    OptimizerPtr o(vn_create_optimizer());
    VnOptimizer* m = o.get();
    configure(m, mode);
    const int x = vn_create_expression_2(m, VN_OPERATOR_FLOAT, vn_create_double_constant(m, 1.0),
                                         vn_create_double_constant(m, c.hi));
    const int cc = vn_create_int_constant(m, static_cast<std::int64_t>(c.c));
    const int up = vn_create_expression_2(m, VN_OPERATOR_SUM, x, cc);
    const int down = vn_create_expression_2(
        m, VN_OPERATOR_SUB, cc, vn_create_expression_2(m, VN_OPERATOR_PROD, vn_create_int_constant(m, 2), x));
    const int least = c.swapped ? vn_create_expression_2(m, VN_OPERATOR_MIN, down, up)
                                : vn_create_expression_2(m, VN_OPERATOR_MIN, up, down);
    const int rounded = vn_create_expression_1(m, c.ceil ? VN_OPERATOR_CEIL : VN_OPERATOR_FLOOR, least);
    const int e = vn_create_expression_2(m, VN_OPERATOR_SUM, vn_create_expression_2(m, VN_OPERATOR_SUB, rounded, cc),
                                         vn_create_int_constant(m, c.shift));
    int f = 0;
    if (c.form == 0) {
      f = vn_create_expression_2(m, VN_OPERATOR_POW, e, vn_create_int_constant(m, 2));
    } else if (c.form == 1) {
      f = vn_create_expression_2(m, VN_OPERATOR_PROD, e, e);
    } else {
      f = vn_create_expression_1(m, VN_OPERATOR_ABS, e);
    }
    vn_add_objective(m, f, VN_OBJECTIVE_MINIMIZE);
    vn_close(m);
    expectNoError();
    vn_solve(m);
    expectNoError();
    static const char* const kForms[] = {"pow(e, 2)", "e * e", "abs(e)"};
    const std::string model = std::string("minimize ") + kForms[c.form] + ", e = " + (c.ceil ? "ceil" : "floor") +
                              "(min(" + (c.swapped ? "C - 2x, x + C" : "x + C, C - 2x") + ")) - C + " +
                              std::to_string(c.shift) + ", C = " + number(c.c) + ", x in [1, " + number(c.hi) +
                              "] (" + modeText(mode) + ")";
    VnSolution* solution = vn_best_solution(m);
    const int status = vn_solution_status(solution);
    ASSERT_TRUE(status == VN_SOLUTION_STATUS_OPTIMAL || status == VN_SOLUTION_STATUS_FEASIBLE)
        << model << ": status " << status;
    const bool integral = vn_expr_type(m, f) != VN_TYPE_DOUBLE;
    const double bound = integral ? static_cast<double>(vn_solution_int_objective_bound(solution, 0))
                                  : vn_solution_double_objective_bound(solution, 0);
    const double value = integral ? static_cast<double>(vn_solution_int_value(solution, f))
                                  : vn_solution_double_value(solution, f);
    EXPECT_LE(bound, optimum + 1e-9) << model << ": the bound excludes the optimum " << number(optimum);
    EXPECT_NEAR(value, optimum, 1e-9) << model << (status == VN_SOLUTION_STATUS_OPTIMAL ? ": OPTIMAL" : ": FEASIBLE")
                                      << " at " << number(value) << " for the optimum " << number(optimum);
  }
}

TEST(IntegerEdgeClaimsSoundnessTest, ARoundingOfAMinFarFromZeroUnderASquareKeepsItsOptimum) {
  const CeilCase kCases[] = {
      // The cited model: 0 at x = 1.5.
      {1e8, 1.5, 3, true, 0, false},
      {1e8, 1.5, 3, true, 1, true},
      {1e9, 1.75, 3, true, 0, true},
      {3e8, 2.0, 4, true, 2, false},
      {1e7, 1.5, 3, false, 0, false},
      {1e6, 2.25, 5, true, 1, false},
      {123456789, 1.5, 2, false, 0, true},
      {1e9, 1.25, 4, false, 2, true},
  };
  for (const CeilCase& c : kCases) checkCeil(c);
}

// --- A sum of integers folded past 2^53 ---

struct FoldCase {
  Wide k;     // the weight
  Wide g;     // the fixed integer it weighs
  Wide c;     // the constant beside k g
  int spelling;  // 0: k |2 z - (2 + g)| at z = 1, 1: k z at z = g, 2: z w at z = g, w = k
  int use;       // 0: F + x == F + 2, 1: F + x >= F + 1, 2: the objective F + x beside the wide row
};

void checkFold(const FoldCase& c) {
  const Wide folded = c.k * c.g + c.c;
  // x in [0, 3] (use 2: x in [1, 3] and y in [2, 4], |x - y| >= 2).
  const Wide optimum = c.use == 0 ? 2 : c.use == 1 ? 1 : folded + 1;
  static const char* const kSpellings[] = {"k |2 z - a|", "k z", "z w"};
  static const char* const kUses[] = {"F + x == F + 2, minimize x", "F + x >= F + 1, minimize x",
                                      "minimize F + x, 9007199254740990 |x - y| >= 9007199254740991"};
  for (const Mode& mode : kModes) {
    OptimizerPtr o(vn_create_optimizer());
    VnOptimizer* m = o.get();
    configure(m, mode);
    int term = 0;
    switch (c.spelling) {
      case 0: {
        const int z = vn_create_expression_2(m, VN_OPERATOR_INT, intConstant(m, 1), intConstant(m, 1));
        const int operands[] = {z, z, intConstant(m, -(2 + c.g))};
        const int inner = vn_create_expression_n(m, VN_OPERATOR_SUM, operands, 3);
        term = vn_create_expression_2(m, VN_OPERATOR_PROD, intConstant(m, c.k),
                                      vn_create_expression_1(m, VN_OPERATOR_ABS, inner));
        break;
      }
      case 1: {
        const int z = vn_create_expression_2(m, VN_OPERATOR_INT, intConstant(m, c.g), intConstant(m, c.g));
        term = vn_create_expression_2(m, VN_OPERATOR_PROD, intConstant(m, c.k), z);
        break;
      }
      default: {
        const int z = vn_create_expression_2(m, VN_OPERATOR_INT, intConstant(m, c.g), intConstant(m, c.g));
        const int w = vn_create_expression_2(m, VN_OPERATOR_INT, intConstant(m, c.k), intConstant(m, c.k));
        term = vn_create_expression_2(m, VN_OPERATOR_PROD, z, w);
        break;
      }
    }
    const int f = vn_create_expression_2(m, VN_OPERATOR_SUM, term, intConstant(m, c.c));
    const int x = vn_create_expression_2(m, VN_OPERATOR_INT, intConstant(m, c.use == 2 ? 1 : 0), intConstant(m, 3));
    const int fx = vn_create_expression_2(m, VN_OPERATOR_SUM, f, x);
    int objective = x;
    if (c.use == 0) {
      vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, fx, intConstant(m, folded + 2)));
    } else if (c.use == 1) {
      vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_GEQ, fx, intConstant(m, folded + 1)));
    } else {
      const int y = vn_create_expression_2(m, VN_OPERATOR_INT, intConstant(m, 2), intConstant(m, 4));
      const int gap = vn_create_expression_1(m, VN_OPERATOR_ABS, vn_create_expression_2(m, VN_OPERATOR_SUB, x, y));
      const int wide = vn_create_expression_2(m, VN_OPERATOR_PROD, intConstant(m, 9007199254740990), gap);
      vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_GEQ, wide, intConstant(m, 9007199254740991)));
      objective = fx;
    }
    vn_add_objective(m, objective, VN_OBJECTIVE_MINIMIZE);
    vn_close(m);
    expectNoError();
    vn_solve(m);
    expectNoError();
    const std::string model = std::string(kUses[c.use]) + ", F = " + kSpellings[c.spelling] + " + c, k = " +
                              text(c.k) + ", g = " + text(c.g) + ", c = " + text(c.c) + ", F = " + text(folded) + " (" +
                              modeText(mode) + ")";
    VnSolution* solution = vn_best_solution(m);
    const int status = vn_solution_status(solution);
    ASSERT_NE(status, VN_SOLUTION_STATUS_INCONSISTENT) << model << ": INCONSISTENT, yet " << text(optimum)
                                                       << " is feasible";
    const Wide bound = vn_solution_int_objective_bound(solution, 0);
    EXPECT_LE(bound, optimum) << model << ": the bound " << text(bound) << " excludes the optimum " << text(optimum);
    if (status == VN_SOLUTION_STATUS_OPTIMAL || status == VN_SOLUTION_STATUS_FEASIBLE) {
      const Wide value = vn_solution_int_value(solution, objective);
      EXPECT_EQ(text(value), text(optimum)) << model << (status == VN_SOLUTION_STATUS_OPTIMAL ? ": OPTIMAL" : ": FEASIBLE")
                                             << " at " << text(value);
    } else {
      ADD_FAILURE() << model << ": status " << status << ", no point";
    }
  }
}

TEST(IntegerEdgeClaimsSoundnessTest, ASumOfIntegersFoldedPast2To53KeepsItsFeasiblePoints) {
  const FoldCase kCases[] = {
      // The claims oracle's wide-rows model: 35 |2 - 429016449073559| -
      // 8007199254741822 = 7008376462832673.
      {35, 429016449073557, -8007199254741822, 0, 2},
      {35, 429016449073557, -8007199254741822, 1, 0},
      {35, 429016449073557, -8007199254741822, 2, 1},
      // 3 g = 2^53 + 1 past the clamp of 1e15, F = 2^52 + 1.
      {3, 3002399751580331, -4503599627370496, 1, 2},
      {3, 3002399751580331, -4503599627370496, 0, 0},
      {3, 3002399751580331, -4503599627370496, 2, 2},
      // 7 g = 2^53 + 3, F = 5; -5 g = -(2^53 + 3), F = 3.
      {7, 1286742750677285, -9007199254740990, 0, 1},
      {7, 1286742750677285, -9007199254740990, 2, 0},
      {-5, 1801439850948199, 9007199254740998, 1, 0},
      {-5, 1801439850948199, 9007199254740998, 0, 2},
      // F = 2^53 + 3, between two doubles.
      {3, 3002399751580331, 2, 1, 1},
      {3, 3002399751580331, 2, 0, 2},
  };
  for (const FoldCase& c : kCases) checkFold(c);
}

}  // namespace integer_edge_claims_test
}  // namespace vorlan::test
