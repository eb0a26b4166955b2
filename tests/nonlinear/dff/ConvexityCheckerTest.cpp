// The convexity check on tables of small models (both results) and of
// single expressions (the curvature label of the top node).
#include "nonlinear/dff/ConvexityChecker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "DffTestBuilder.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/dff/DffEvaluator.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/minlp/DffSolution.h"

namespace vorlan {
namespace convexity_checker_test {

using dff_test_builder::DffTestBuilder;
using dff_test_builder::twoVariableDff;
using dff_test_builder::kInf;
using C = Curvature;
using N = DffNodeType;

// The exponent is not flagged integer, so the square is only proven convex where the base is known
// to be non-negative, as for x and y in [0.5, 4]. Over a box such as [-1, 1] use xx, or a Pow with
// intConstant.
std::uint64_t square(DffTestBuilder& b, std::uint64_t x) { return b.add(N::Pow, {x, b.constant(2)}); }
// x x, the square as a product of the same operand twice.
std::uint64_t xx(DffTestBuilder& b, std::uint64_t x) { return b.add(N::Prod, {x, x}, {1}); }
// The last argument flags the constant as integer. As an exponent this matters: x^2 on [-1, 1] is
// convex with the flag and undetermined without it.
std::uint64_t intConstant(DffTestBuilder& b, double v) { return b.add(N::Cte, {}, {v}, true); }
// Overwrites the bounds of a node that already exists, and must run before build. The tests use it
// where a label depends on the range of an inner node, which is not worked out for them: |x x|
// without such bounds stays undetermined.
void bounds(DffTestBuilder& b, std::uint64_t node, double lo, double hi) {
  b.dff().lower[node] = lo;
  b.dff().upper[node] = hi;
}

// Expected results are 0 for proven convex and 1 for inconclusive. The two columns differ where
// fixing an integer removes a product of decisions: x n with n in [1, 3] gives 1, then 0. With x^2
// n and n in [-1, 1], fixing n still leaves its sign open, so both are 1.
struct ModelCase {
  const char* name;
  // Builds the model over two floats x, y in [0.5, 4].
  std::function<void(DffTestBuilder&, std::uint64_t x, std::uint64_t y)> build;
  int relaxed;  // the check with integers as affine decisions
  int fixed;    // the check with integers fixed
};

TEST(ConvexityCheckerTest, ModelTable) {
  const ModelCase cases[] = {
      {"min x + 2y s.t. x <= y",
       [](auto& b, auto x, auto y) {
         // An SSum takes one coefficient per operand and then a constant, so {1, 2, 0} is x + 2y +
         // 0; a Sum takes the constant alone. The flag passed to objective is true for a minimum
         // and false for a maximum.
         b.objective(b.add(N::SSum, {x, y}, {1, 2, 0}), true);
         b.constraint(b.add(N::Leq, {x, y}));
       },
       0, 0},
      {"integer linear: min x + n s.t. x <= n, x + n == 3",
       [](auto& b, auto x, auto) {
         const auto n = b.intVar(0, 3);
         b.objective(b.add(N::Sum, {x, n}, {0}), true);
         b.constraint(b.add(N::Leq, {x, n}));
         // An equality is accepted here because both sides are affine; the row with a square in an
         // equality shows the opposite case.
         b.constraint(b.add(N::Eq, {b.add(N::Sum, {x, n}, {0}), b.constant(3)}));
       },
       0, 0},
      {"min x^2", [](auto& b, auto x, auto) { b.objective(square(b, x), true); }, 0, 0},
      {"max x^2", [](auto& b, auto x, auto) { b.objective(square(b, x), false); }, 1, 1},
      {"min -x^2", [](auto& b, auto x, auto) { b.objective(b.add(N::SSum, {square(b, x)}, {-1, 0}), true); }, 1, 1},
      {"max -x^2", [](auto& b, auto x, auto) { b.objective(b.add(N::SSum, {square(b, x)}, {-1, 0}), false); }, 0,
       0},
      {"min x y", [](auto& b, auto x, auto y) { b.objective(b.add(N::Prod, {x, y}, {1}), true); }, 1, 1},
      {"min exp(x) + log(y)",
       [](auto& b, auto x, auto y) { b.objective(b.add(N::Sum, {b.add(N::Exp, {x}), b.add(N::Log, {y})}, {0}), true); },
       1, 1},
      {"min exp(x) - log(y)",
       [](auto& b, auto x, auto y) {
         // The coefficient -1 turns the concave log into a convex term, so both terms of the
         // minimised sum are convex. With a plain Sum, as in the row before, the result is 1.
         b.objective(b.add(N::SSum, {b.add(N::Exp, {x}), b.add(N::Log, {y})}, {1, -1, 0}), true);
       },
       0, 0},
      {"max log(x) + sqrt(y)",
       [](auto& b, auto x, auto y) {
         // A maximum needs a concave objective, and a sum of two concave terms is one.
         b.objective(b.add(N::Sum, {b.add(N::Log, {x}), b.add(N::Sqrt, {y})}, {0}), false);
       },
       0, 0},
      {"min max(x^2, exp(y), 0)",
       [](auto& b, auto x, auto y) { b.objective(b.add(N::Max, {square(b, x), b.add(N::Exp, {y})}, {0}), true); }, 0,
       0},
      {"x x + y y <= 1 with the squares as products",
       [](auto& b, auto x, auto y) {
         b.objective(x, true);
         // A product of one operand with itself counts as a square, so the sum is convex and
         // bounding it from above by 1 gives a convex set.
         const auto disc = b.add(N::Sum, {b.add(N::Prod, {x, x}, {1}), b.add(N::Prod, {y, y}, {1})}, {0});
         b.constraint(b.add(N::Leq, {disc, b.constant(1)}));
       },
       0, 0},
      {"x x >= 1",
       [](auto& b, auto x, auto) {
         b.objective(x, true);
         // A convex function bounded from below is not accepted. On x in [0.5, 4] the set is just
         // x >= 1, which is convex, so 1 means that no proof was found and not that the model is
         // non-convex.
         b.constraint(b.add(N::Geq, {b.add(N::Prod, {x, x}, {1}), b.constant(1)}));
       },
       1, 1},
      {"log(x) >= y is convex",
       [](auto& b, auto x, auto y) {
         b.objective(y, false);
         // The mirror case: a concave left side bounded from below by an affine right side keeps
         // the set convex.
         b.constraint(b.add(N::Geq, {b.add(N::Log, {x}), y}));
       },
       0, 0},
      {"an equality with a square",
       [](auto& b, auto x, auto y) {
         b.objective(x, true);
         // The points with x^2 = y form a curve, not a convex set, so one non-affine side is
         // enough to lose the proof.
         b.constraint(b.add(N::Eq, {square(b, x), y}));
       },
       1, 1},
      {"min x s.t. x < y",
       [](auto& b, auto x, auto y) {
         b.objective(x, true);
         // Both sides are affine and x <= y is accepted in the first row, so the strict comparison
         // alone makes this inconclusive. The next row checks the same for Gt.
         b.constraint(b.add(N::Lt, {x, y}));
       },
       1, 1},
      {"min x s.t. y > x",
       [](auto& b, auto x, auto y) {
         b.objective(x, true);
         b.constraint(b.add(N::Gt, {y, x}));
       },
       1, 1},
      {"min n^2 with the exponent flagged integer",
       [](auto& b, auto, auto) {
         const auto n = b.intVar(-3, 3);
         // n ranges over negative and positive values, so the integer flag on the exponent is what
         // makes the square convex here.
         b.objective(b.add(N::Pow, {n, intConstant(b, 2)}), true);
       },
       0, 0},
      {"min x n: a product only once n is fixed",
       [](auto& b, auto x, auto) { b.objective(b.add(N::Prod, {x, b.intVar(1, 3)}, {1}), true); }, 1, 0},
      {"min -x n with n in [1, 3]: affine once n is fixed",
       [](auto& b, auto x, auto) { b.objective(b.add(N::Prod, {x, b.intVar(1, 3)}, {-1}), true); }, 1, 0},
      {"min x^2 n with n in [-1, 1]: the sign of n is unknown",
       [](auto& b, auto x, auto) { b.objective(b.add(N::Prod, {square(b, x), b.intVar(-1, 1)}, {1}), true); }, 1,
       1},
      {"two objectives, min x^2 and max log(y)",
       [](auto& b, auto x, auto y) {
         // Each objective is judged in its own direction: a convex one to minimise and a concave
         // one to maximise may stand together.
         b.objective(square(b, x), true);
         b.objective(b.add(N::Log, {y}), false);
       },
       0, 0},
      {"sin(x)", [](auto& b, auto x, auto) { b.objective(b.add(N::Sin, {x}), true); }, 1, 1},
      {"no objective, no constraint", [](auto&, auto, auto) {}, 0, 0},
  };
  for (const ModelCase& c : cases) {
    // Both modes run on the same built model, each with a checker of its own, so the labels of one
    // check cannot reach the other.
    const auto dff = twoVariableDff(c.build);
    EXPECT_EQ(ConvexityChecker(*dff, false).check(), c.relaxed) << c.name;
    EXPECT_EQ(ConvexityChecker(*dff, true).check(), c.fixed) << c.name;
  }
}

// The box of x belongs to the row because labels depend on sign: x^3 with an integer exponent is
// convex on [0, 4], concave on [-4, 0] and undetermined on [-1, 1].
struct LabelCase {
  const char* name;
  // Builds an expression over x in [lo, hi] and y in [0.5, 4] and returns
  // its top node.
  double lo, hi;
  std::function<std::uint64_t(DffTestBuilder&, std::uint64_t x, std::uint64_t y)> build;
  C label;
};

TEST(ConvexityCheckerTest, LabelTable) {
  const LabelCase cases[] = {
      {"x", -1, 1, [](auto&, auto x, auto) { return x; }, C::Affine},
      {"2", -1, 1, [](auto& b, auto, auto) { return b.constant(2); }, C::Constant},
      {"2 + 3", -1, 1, [](auto& b, auto, auto) { return b.add(N::Sum, {b.constant(2), b.constant(3)}, {0}); },
       C::Constant},
      {"x x", -1, 1, [](auto& b, auto x, auto) { return xx(b, x); }, C::Convex},
      {"-1 x x", -1, 1, [](auto& b, auto x, auto) { return b.add(N::Prod, {x, x}, {-1}); }, C::Concave},
      {"0 x x", -1, 1, [](auto& b, auto x, auto) { return b.add(N::Prod, {x, x}, {0}); }, C::Constant},
      {"x y", -1, 1, [](auto& b, auto x, auto y) { return b.add(N::Prod, {x, y}, {1}); }, C::Undetermined},
      {"3 x x through a constant node", -1, 1,
       [](auto& b, auto x, auto) { return b.add(N::Prod, {b.constant(3), xx(b, x)}, {1}); }, C::Convex},
      {"-3 x x through a constant node", -1, 1,
       [](auto& b, auto x, auto) { return b.add(N::Prod, {b.constant(-3), xx(b, x)}, {1}); }, C::Concave},
      {"2 x through a constant node", -1, 1,
       [](auto& b, auto x, auto) { return b.add(N::Prod, {b.constant(2), x}, {1}); }, C::Affine},
      {"min(x, y)", -1, 1, [](auto& b, auto x, auto y) { return b.add(N::Min, {x, y}, {kInf}); }, C::Concave},
      {"min(x, y, 0)", -1, 1, [](auto& b, auto x, auto y) { return b.add(N::Min, {x, y}, {0}); }, C::Concave},
      {"max(x x, y y)", -1, 1,
       [](auto& b, auto x, auto y) {
         // The last parameter of Min and Max is a constant term. -kInf in a maximum, like kInf in
         // a minimum, keeps it from adding a kink, whereas 0 there makes max(x) convex rather than
         // affine.
         return b.add(N::Max, {xx(b, x), xx(b, y)}, {-kInf});
       },
       C::Convex},
      {"min(x x, y y)", -1, 1,
       [](auto& b, auto x, auto y) {
         // A minimum keeps concavity, not convexity: where the two squares cross, the lower
         // envelope bends the wrong way.
         return b.add(N::Min, {xx(b, x), xx(b, y)}, {kInf});
       },
       C::Undetermined},
      // A constant operand is a term like any other: it makes a kink.
      {"min(0, x) through a constant node", -1, 1,
       [](auto& b, auto x, auto) { return b.add(N::Min, {b.constant(0), x}, {kInf}); }, C::Concave},
      {"min(x, 0) through a constant node", -1, 1,
       [](auto& b, auto x, auto) { return b.add(N::Min, {x, b.constant(0)}, {kInf}); }, C::Concave},
      {"max(0, x) through a constant node", -1, 1,
       [](auto& b, auto x, auto) { return b.add(N::Max, {b.constant(0), x}, {-kInf}); }, C::Convex},
      {"smin(2, -x) through a constant node", -1, 1,
       [](auto& b, auto x, auto) { return b.add(N::SMin, {b.constant(2), x}, {1, -1, kInf}); }, C::Concave},
      {"smax(2, -x) through a constant node", -1, 1,
       [](auto& b, auto x, auto) { return b.add(N::SMax, {b.constant(2), x}, {1, -1, -kInf}); }, C::Convex},
      {"min(0, x x) through a constant node", -1, 1,
       [](auto& b, auto x, auto) { return b.add(N::Min, {b.constant(0), xx(b, x)}, {kInf}); }, C::Undetermined},
      {"max(0, -x x) through a constant node", -1, 1,
       [](auto& b, auto x, auto) { return b.add(N::Max, {b.constant(0), b.add(N::Prod, {x, x}, {-1})}, {-kInf}); },
       C::Undetermined},
      {"max(0, x x) through a constant node", -1, 1,
       [](auto& b, auto x, auto) { return b.add(N::Max, {b.constant(0), xx(b, x)}, {-kInf}); }, C::Convex},
      {"min(|0 - 0|, x), the difference of constants", -1, 1,
       [](auto& b, auto x, auto) {
         // Neither operand of min is a plain constant node here: the sum and the absolute value
         // above it must first be labelled constant. That constant still meets x in a kink, so the
         // result is concave and not affine.
         const auto d = b.add(N::SSum, {b.constant(0), b.constant(0)}, {1, -1, 0});
         return b.add(N::Min, {b.add(N::Abs, {d}), x}, {kInf});
       },
       C::Concave},
      {"min(x) with a constant term", -1, 1, [](auto& b, auto x, auto) { return b.add(N::Min, {x}, {0}); },
       C::Concave},
      {"max(x) with a constant term", -1, 1, [](auto& b, auto x, auto) { return b.add(N::Max, {x}, {0}); },
       C::Convex},
      {"min(1, 2) of constant nodes", -1, 1,
       [](auto& b, auto, auto) { return b.add(N::Min, {b.constant(1), b.constant(2)}, {kInf}); }, C::Constant},
      {"min(x x) alone", -1, 1, [](auto& b, auto x, auto) { return b.add(N::Min, {xx(b, x)}, {kInf}); },
       C::Convex},
      {"min(x, y^2) where y^2 >= 0.25 never attains min <= 0", -1, 0,
       [](auto& b, auto x, auto y) {
         const auto sq = square(b, y);
         // y in [0.5, 4] gives y^2 in [0.25, 16]. The minimum is at most 0, so the convex square
         // can never be the smallest term and does not spoil the label. Without both pairs of
         // bounds this would be a minimum over a convex term, as in min(0, x x), which is
         // undetermined.
         bounds(b, sq, 0.25, 16);
         const auto m = b.add(N::Min, {x, sq}, {kInf});
         bounds(b, m, -1, 0);
         return m;
       },
       C::Concave},
      {"smax(x, -y): the negative coefficient swaps nothing on affine terms", -1, 1,
       [](auto& b, auto x, auto y) { return b.add(N::SMax, {x, y}, {1, -1, -kInf}); }, C::Convex},
      {"smin(-(x x), y)", -1, 1,
       [](auto& b, auto x, auto y) { return b.add(N::SMin, {xx(b, x), y}, {-1, 1, kInf}); },
       C::Concave},
      {"1 / x with x in [1, 4]", 1, 4, [](auto& b, auto x, auto) { return b.add(N::Div, {b.constant(1), x}); },
       C::Convex},
      {"1 / x with x in [-1, 1]", -1, 1, [](auto& b, auto x, auto) { return b.add(N::Div, {b.constant(1), x}); },
       C::Undetermined},
      {"-1 / x with x in [1, 4]", 1, 4, [](auto& b, auto x, auto) { return b.add(N::Div, {b.constant(-1), x}); },
       C::Concave},
      {"1 / x with x in [-4, -1]", -4, -1, [](auto& b, auto x, auto) { return b.add(N::Div, {b.constant(1), x}); },
       C::Concave},
      {"x x / 3", -1, 1, [](auto& b, auto x, auto) { return b.add(N::Div, {xx(b, x), b.constant(3)}); },
       C::Convex},
      {"x x / -3", -1, 1, [](auto& b, auto x, auto) { return b.add(N::Div, {xx(b, x), b.constant(-3)}); },
       C::Concave},
      {"x / y", -1, 1, [](auto& b, auto x, auto y) { return b.add(N::Div, {x, y}); }, C::Undetermined},
      {"x^-1 with x in [1, 4]", 1, 4, [](auto& b, auto x, auto) { return b.add(N::Pow, {x, b.constant(-1)}); },
       C::Convex},
      {"x^-1 (integer) with x in [-4, -1]", -4, -1,
       [](auto& b, auto x, auto) { return b.add(N::Pow, {x, intConstant(b, -1)}); }, C::Concave},
      {"x^3 (integer) with x >= 0", 0, 4, [](auto& b, auto x, auto) { return b.add(N::Pow, {x, intConstant(b, 3)}); },
       C::Convex},
      {"x^3 (integer) with x <= 0", -4, 0,
       [](auto& b, auto x, auto) { return b.add(N::Pow, {x, intConstant(b, 3)}); }, C::Concave},
      {"x^3 (integer) with x in [-1, 1]", -1, 1,
       [](auto& b, auto x, auto) { return b.add(N::Pow, {x, intConstant(b, 3)}); }, C::Undetermined},
      {"x^2 (integer) with x in [-1, 1]", -1, 1,
       [](auto& b, auto x, auto) { return b.add(N::Pow, {x, intConstant(b, 2)}); }, C::Convex},
      {"x^2 (not flagged integer) with x in [-1, 1]", -1, 1,
       [](auto& b, auto x, auto) { return b.add(N::Pow, {x, b.constant(2)}); }, C::Undetermined},
      {"x^-2 (integer) with x in [1, 4]", 1, 4,
       [](auto& b, auto x, auto) { return b.add(N::Pow, {x, intConstant(b, -2)}); }, C::Convex},
      {"x^1 (integer) is x", -1, 1, [](auto& b, auto x, auto) { return b.add(N::Pow, {x, intConstant(b, 1)}); },
       C::Affine},
      {"x^0 (integer)", -1, 1, [](auto& b, auto x, auto) { return b.add(N::Pow, {x, intConstant(b, 0)}); },
       C::Constant},
      {"x^NaN (integer)", 1, 4, [](auto& b, auto x, auto) { return b.add(N::Pow, {x, intConstant(b, NAN)}); },
       C::Undetermined},
      {"x^0.5 with x >= 0", 0, 4, [](auto& b, auto x, auto) { return b.add(N::Pow, {x, b.constant(0.5)}); },
       C::Concave},
      {"2^x", -1, 1, [](auto& b, auto x, auto) { return b.add(N::Pow, {b.constant(2), x}); }, C::Convex},
      {"0.5^(-x x)", -1, 1,
       [](auto& b, auto x, auto) {
         // A base below 1 has a negative logarithm, which turns the concave exponent -x x round:
         // 0.5^(-x x) equals 2^(x x), an increasing convex function of a convex one.
         return b.add(N::Pow, {b.constant(0.5), b.add(N::SSum, {xx(b, x)}, {-1, 0})});
       },
       C::Convex},
      {"(-2)^x", -1, 1, [](auto& b, auto x, auto) { return b.add(N::Pow, {b.constant(-2), x}); }, C::Undetermined},
      {"x^y", 1, 4, [](auto& b, auto x, auto y) { return b.add(N::Pow, {x, y}); }, C::Undetermined},
      {"sqrt(x) with x >= 0", 0, 4, [](auto& b, auto x, auto) { return b.add(N::Sqrt, {x}); }, C::Concave},
      {"sqrt(x) with x in [-1, 1]", -1, 1, [](auto& b, auto x, auto) { return b.add(N::Sqrt, {x}); },
       C::Undetermined},
      {"exp(x x)", -1, 1, [](auto& b, auto x, auto) { return b.add(N::Exp, {xx(b, x)}); },
       C::Convex},
      {"exp(-x x)", -1, 1, [](auto& b, auto x, auto) { return b.add(N::Exp, {b.add(N::Prod, {x, x}, {-1})}); },
       C::Undetermined},
      {"log(x x)", 1, 4, [](auto& b, auto x, auto) { return b.add(N::Log, {xx(b, x)}); },
       C::Undetermined},
      {"|x| with x in [-1, 1]", -1, 1, [](auto& b, auto x, auto) { return b.add(N::Abs, {x}); }, C::Convex},
      {"|x| with x >= 0", 0, 1, [](auto& b, auto x, auto) { return b.add(N::Abs, {x}); }, C::Affine},
      {"|x x - 5| with x x - 5 <= 0", -1, 1,
       [](auto& b, auto x, auto) {
         const auto inner = b.add(N::SSum, {xx(b, x)}, {1, -5});
         // With x in [-1, 1], x x - 5 lies in [-5, -4]. The bounds show that the sign is never
         // positive, so the absolute value is 5 - x x, which is concave.
         bounds(b, inner, -5, -4);
         return b.add(N::Abs, {inner});
       },
       C::Concave},
      {"|log(x)| with log(x) >= 0", 1, 4,
       [](auto& b, auto x, auto) {
         const auto inner = b.add(N::Log, {x});
         // On [1, 4] the logarithm runs from 0 to about 1.39, inside [0, 2]. Only the lower bound
         // 0 matters: the absolute value then changes nothing and the concave label passes
         // through.
         bounds(b, inner, 0, 2);
         return b.add(N::Abs, {inner});
       },
       C::Concave},
      {"|x x| with unknown sign bounds", -1, 1,
       [](auto& b, auto x, auto) { return b.add(N::Abs, {xx(b, x)}); }, C::Undetermined},
      {"pw with slopes 1, 2, 3", -1, 1,
       [](auto& b, auto x, auto) {
         // The operands are the breakpoints, the values at them and the argument. The slopes are
         // differences of neighbouring values over the widths: 1/1, (3 - 1)/1 and (6 - 3)/1, which
         // increase, hence convex.
         return b.add(N::Pw, {b.add(N::CteA, {}, {0, 1, 2, 3}), b.add(N::CteA, {}, {0, 1, 3, 6}), x});
       },
       C::Convex},
      {"pw with slopes 3, 2, 1", -1, 1,
       [](auto& b, auto x, auto) {
         return b.add(N::Pw, {b.add(N::CteA, {}, {0, 1, 2, 3}), b.add(N::CteA, {}, {0, 3, 5, 6}), x});
       },
       C::Concave},
      {"pw with slopes 1, 3, 2", -1, 1,
       [](auto& b, auto x, auto) {
         // The slopes 1, 3, 2 rise and then fall, so neither convexity nor concavity holds over
         // all the pieces.
         return b.add(N::Pw, {b.add(N::CteA, {}, {0, 1, 2, 3}), b.add(N::CteA, {}, {0, 1, 4, 6}), x});
       },
       C::Undetermined},
      {"pw with a repeated breakpoint of equal values", -1, 1,
       [](auto& b, auto x, auto) {
         // The piece between the two breakpoints at 1 has zero width and would give 0/0 as a
         // slope. As the values agree it is no jump, and the slopes 1 and 2 around it are convex.
         return b.add(N::Pw, {b.add(N::CteA, {}, {0, 1, 1, 2}), b.add(N::CteA, {}, {0, 1, 1, 3}), x});
       },
       C::Convex},
      {"pw with a jump", -1, 1,
       [](auto& b, auto x, auto) {
         // At breakpoint 1 the value goes from 1 to 2, a real jump, although the values taken in
         // sequence look like a straight line.
         return b.add(N::Pw, {b.add(N::CteA, {}, {0, 1, 1, 2}), b.add(N::CteA, {}, {0, 1, 2, 3}), x});
       },
       C::Discontinuous},
      {"a sum over a pw with a jump", -1, 1,
       [](auto& b, auto x, auto) {
         // Adding a continuous term cannot repair a jump, so the label carries up through the sum.
         const auto pw = b.add(N::Pw, {b.add(N::CteA, {}, {0, 1, 1, 2}), b.add(N::CteA, {}, {0, 1, 2, 3}), x});
         return b.add(N::Sum, {pw, x}, {0});
       },
       C::Discontinuous},
      {"a sum over a pw with a jump and an undetermined term", -1, 1,
       [](auto& b, auto x, auto y) {
         const auto pw = b.add(N::Pw, {b.add(N::CteA, {}, {0, 1, 1, 2}), b.add(N::CteA, {}, {0, 1, 2, 3}), x});
         // When one term jumps and another has no known curvature, undetermined wins over
         // discontinuous.
         return b.add(N::Sum, {pw, b.add(N::Prod, {x, y}, {1})}, {0});
       },
       C::Undetermined},
      {"pw of one breakpoint", -1, 1,
       [](auto& b, auto x, auto) { return b.add(N::Pw, {b.add(N::CteA, {}, {0}), b.add(N::CteA, {}, {5}), x}); },
       C::Convex},
      {"pw of x x", -1, 1,
       [](auto& b, auto x, auto) {
         // The slopes 1 and 2 would be convex over x itself. Over a square the label is
         // undetermined, even though on this box x x stays in [0, 1], where the first piece simply
         // returns it: the proof is not attempted through a non-affine argument.
         return b.add(N::Pw, {b.add(N::CteA, {}, {0, 1, 2}), b.add(N::CteA, {}, {0, 1, 3}), xx(b, x)});
       },
       C::Undetermined},
      {"x^2 + exp(x) - log(y)", -1, 1,
       [](auto& b, auto x, auto y) {
         // Each term is convex once its coefficient is applied, the log through its -1.
         return b.add(N::SSum, {xx(b, x), b.add(N::Exp, {x}), b.add(N::Log, {y})}, {1, 1, -1, 0});
       },
       C::Convex},
      {"x + log(y) + x", -1, 1,
       [](auto& b, auto x, auto y) { return b.add(N::Sum, {x, b.add(N::Log, {y}), x}, {0}); }, C::Concave},
      {"cos(x)", -1, 1, [](auto& b, auto x, auto) { return b.add(N::Cos, {x}); }, C::Undetermined},
      {"a malformed exp without operand", -1, 1, [](auto& b, auto, auto) { return b.add(N::Exp); }, C::Undetermined},
      {"floor(x)", -1, 1, [](auto& b, auto x, auto) { return b.add(N::Floor, {x}); }, C::Undetermined},
  };
  for (const LabelCase& c : cases) {
    // A new builder for each row keeps node numbers and bounds from one expression out of the
    // next.
    DffTestBuilder b;
    const auto x = b.floatVar(c.lo, c.hi);
    const auto y = b.floatVar(0.5, 4);
    const auto top = c.build(b, x, y);
    const auto dff = b.build();
    ConvexityChecker checker(*dff, false);
    // The returned value is ignored, as these models have neither objective nor constraint; the
    // call is needed because it fills the labels that curvature reads.
    checker.check();
    EXPECT_EQ(checker.curvature(top), c.label) << c.name;
  }
}

// A term with a negative coefficient in a maximum is bounded through its
// coefficient: -z with z in [-5, -2] lies in [2, 5] and attains the maximum
// of (y, -z) for y <= 0, so the maximum is 5 - x^2, concave, and never
// proven convex.
TEST(ConvexityCheckerTest, ScaledTermsAreBoundedThroughTheirCoefficient) {
  // The second pass mirrors the first: min(y, -z) with -z = x^2 - 5 is convex and must never be
  // labelled concave.
  for (const bool maximum : {true, false}) {
    DffTestBuilder b;
    const auto x = b.floatVar(0, 1.7);
    const auto y = b.floatVar(maximum ? -1 : 0, maximum ? 0 : 1);
    const auto xSquared = xx(b, x);
    // Maximum: z = x^2 - 5 (convex), term -z. Minimum: z = 5 - x^2
    // (concave), term -z = x^2 - 5 in [-5, -2], below y >= 0.
    const auto z = b.add(N::SSum, {xSquared}, {maximum ? 1.0 : -1.0, maximum ? -5.0 : 5.0});
    // x up to 1.7 gives x^2 up to 2.89, so x^2 - 5 stays within [-5, -2] and 5 - x^2 within [2,
    // 5]; the stated ranges do hold.
    bounds(b, z, maximum ? -5 : 2, maximum ? -2 : 5);
    const auto top = maximum ? b.add(N::SMax, {y, z}, {1, -1, -kInf}) : b.add(N::SMin, {y, z}, {1, -1, kInf});
    // These bounds set the trap. Read without its coefficient, z <= -2 would seem unable to reach
    // a maximum that is at least -1; z would be dropped, leaving the affine y and a false convex
    // label. In the minimum, z >= 2 against an upper bound of 1 does the same.
    bounds(b, top, maximum ? -1 : -kInf, maximum ? kInf : 1);
    // A minimised maximum, a maximised minimum: what the wrong bound would
    // prove.
    b.objective(top, maximum);
    const auto dff = b.build();
    ConvexityChecker checker(*dff, false);
    EXPECT_EQ(checker.check(), 1) << (maximum ? "max" : "min");
    EXPECT_EQ(checker.curvature(top), C::Undetermined) << (maximum ? "max" : "min");
  }
}

TEST(ConvexityCheckerTest, LabelsStartUnsetAndGiveEveryNodeOneAfterTheCheck) {
  DffTestBuilder b;
  const auto x = b.floatVar(0, 1);
  b.objective(b.add(N::Exp, {x}), true);
  const auto dff = b.build();
  ConvexityChecker checker(*dff, false);
  // Parentheses matter here: this is two entries of 6, the unset label, one for x and one for
  // exp(x). Braces would mean the entries 2 and 6.
  EXPECT_EQ(checker.labels(), (std::vector<std::int32_t>(2, 6)));
  EXPECT_EQ(checker.check(), 0);
  // Labels follow node order: 1 is affine for x, 2 is convex for its exponential.
  EXPECT_EQ(checker.labels(), (std::vector<std::int32_t>{1, 2}));
}

TEST(ConvexityCheckerTest, LabelPredicatesAndNames) {
  // Both arrays are indexed by label value. 0 and 1 count as convex and concave at once, 2 only as
  // convex, 4 only as concave, and the rest, with the unset label 6, as neither.
  const bool convex[] = {true, true, true, false, false, false, false};
  const bool concave[] = {true, true, false, false, true, false, false};
  for (std::int32_t l = 0; l < 7; ++l) {
    EXPECT_EQ(ConvexityChecker::isConvexLabel(l), convex[l]) << l;
    EXPECT_EQ(ConvexityChecker::isConcaveLabel(l), concave[l]) << l;
  }
  EXPECT_STREQ(convexityName(0), "convex");
  EXPECT_STREQ(convexityName(1), "inconclusive");
  // Values on either side of the two known results give the same fallback text.
  EXPECT_STREQ(convexityName(2), "XXXXXXXXXXX");
  EXPECT_STREQ(convexityName(-1), "XXXXXXXXXXX");
}

// A random expression DAG over two floats in a random box (positive,
// negative or straddling 0), from every operator the rules know.
// With `constantOperands`, constant nodes join the pool of operands, so
// that sums, minima and maxima also read a constant as one of their terms.
std::unique_ptr<LightDff> randomExpressions(std::mt19937_64& random, bool constantOperands = false) {
  DffTestBuilder b;
  std::uniform_real_distribution<double> unit(0, 1);
  // Kind 0 gives a positive box, kind 1 a negative one and kind 2 one around 0. In each, lo is
  // below hi: kind 1, for instance, has lo at most -2 and hi above -1.1. lo is set first because
  // kind 0 builds hi from it.
  const auto box = [&](double& lo, double& hi) {
    const int kind = static_cast<int>(random() % 3);
    lo = kind == 0 ? 0.1 + unit(random) : (kind == 1 ? -2 - unit(random) : -1 - unit(random));
    hi = kind == 0 ? lo + 0.5 + 2 * unit(random) : (kind == 1 ? -0.1 - unit(random) : 1 + unit(random));
  };
  double lo = 0, hi = 0;
  box(lo, hi);
  // The two variables are added before anything else and so become nodes 0 and 1, the positions
  // judgeRandomSegments reads and writes.
  std::vector<std::uint64_t> nodes = {b.floatVar(lo, hi)};
  box(lo, hi);
  nodes.push_back(b.floatVar(lo, hi));
  // Picks among the nodes made so far, so operands may be shared between expressions and a may
  // equal c.
  const auto pick = [&] { return nodes[random() % nodes.size()]; };
  // Yields multiples of 0.5 from -2 to 2, zero included: a draw of 0.8 gives 2.4, rounded to 2,
  // then 1. Such a coarse grid makes special values like 0, 1 and 2 frequent.
  const auto coef = [&] { return std::round(8 * unit(random) - 4) / 2; };
  if (constantOperands) {
    nodes.push_back(b.constant(coef()));
    nodes.push_back(b.constant(coef()));
  }
  const int count = 3 + static_cast<int>(random() % 10);
  for (int i = 0; i < count; ++i) {
    const auto a = pick();
    const auto c = pick();
    std::uint64_t node = 0;
    switch (random() % 14) {
      case 0: node = b.add(N::Sum, {a, c}, {coef()}); break;
      case 1: node = b.add(N::SSum, {a, c}, {coef(), coef(), coef()}); break;
      case 2: node = b.add(N::Prod, {a, a}, {coef()}); break;
      case 3: node = b.add(N::Prod, {b.constant(coef()), a}, {coef()}); break;
      // The divisor can be 0; points where that leaves a value that is not finite are passed over
      // by the judge.
      case 4: node = b.add(N::Div, {a, b.constant(coef())}); break;
      case 5: node = b.add(N::Div, {b.constant(coef()), a}); break;
      // The exponent runs from -3 to 4. The cast comes before the subtraction, since 0 - 3 in the
      // generator's unsigned type would wrap to a huge number.
      case 6: node = b.add(N::Pow, {a, intConstant(b, static_cast<double>(random() % 8) - 3)}); break;
      case 7: node = b.add(N::Pow, {a, b.constant(coef())}); break;
      // The base lies between 0.5 and 2.5, positive and on both sides of 1, so rising and falling
      // exponentials both occur.
      case 8: node = b.add(N::Pow, {b.constant(0.5 + 2 * unit(random)), a}); break;
      // Relies on Sqrt, Exp and Log having consecutive codes in that order; reordering the enum
      // would silently change the operators tested.
      case 9: node = b.add(static_cast<N>(dffCode(N::Sqrt) + random() % 3), {a}); break;  // Sqrt, Exp, Log
      case 10: node = b.add(N::Abs, {a}); break;
      case 11: {
        // Half the draws are finite and the rest split between kInf and -kInf whatever the
        // operator, so a constant that never matters and one that dominates both occur.
        const double constant = random() % 2 ? coef() : (random() % 2 ? kInf : -kInf);
        node = b.add(random() % 2 ? N::Min : N::Max, {a, c}, {constant});
        break;
      }
      case 12:
        node = b.add(random() % 2 ? N::SMin : N::SMax, {a, c}, {coef(), coef(), random() % 2 ? coef() : kInf});
        break;
      default: {
        std::vector<double> xs = {-1, 0, 1};
        // The random values at -1, 0 and 1 give two slopes of any order: 1, 0, 1 has slopes -1 and
        // 1 and is convex, while 0, 1, 0 is concave.
        std::vector<double> ys = {coef(), coef(), coef()};
        node = b.add(N::Pw, {b.add(N::CteA, {}, xs), b.add(N::CteA, {}, ys), a});
      }
    }
    // A node joins the pool only after it is built, which keeps the graph free of cycles.
    nodes.push_back(node);
  }
  return b.build();
}

// The labels are sound: on random expression DAGs, every node labelled
// affine, convex or concave satisfies the matching inequality between two
// random points of the box and a random point of the segment joining them
// (where all three values are finite), and a constant node does not move.
int judgeRandomSegments(std::uint64_t seed, bool constantOperands) {
  // The seed is fixed by the caller, so a failing round can be repeated.
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> unit(0, 1);
  int judged = 0;
  for (int round = 0; round < 400; ++round) {
    const auto dff = randomExpressions(random, constantOperands);
    ConvexityChecker checker(*dff, false);
    checker.check();
    // Evaluates the whole model at one point and returns the values of all nodes, so three calls
    // are enough to judge every node on a segment. Each call works on its own DffSolution, and
    // nothing carries over from the previous point.
    const auto at = [&](const std::vector<double>& x) {
      DffSolution solution(*dff);
      solution.values[0] = x[0];
      solution.values[1] = x[1];
      const NlpParameters params;
      DffEvaluator evaluator(params, solution);
      evaluator.evaluate();
      return solution.values;
    };
    for (int pair = 0; pair < 20; ++pair) {
      std::vector<double> p(2), q(2), m(2);
      const double t = unit(random);
      for (int j = 0; j < 2; ++j) {
        p[j] = dff->lower[j] + unit(random) * (dff->upper[j] - dff->lower[j]);
        q[j] = dff->lower[j] + unit(random) * (dff->upper[j] - dff->lower[j]);
        // m is the point of the segment with weight t on p. The chord below must use the same
        // weights, or the inequality would compare different places.
        m[j] = t * p[j] + (1 - t) * q[j];
      }
      const auto fp = at(p);
      const auto fq = at(q);
      const auto fm = at(m);
      for (std::uint64_t i = 0; i < dff->nbNodes; ++i) {
        // Logarithms, roots, powers and quotients may be undefined at some of the points, and the
        // inequality says nothing there.
        if (!std::isfinite(fp[i]) || !std::isfinite(fq[i]) || !std::isfinite(fm[i])) continue;
        const double chord = t * fp[i] + (1 - t) * fq[i];
        // The slack grows with the values to absorb rounding: with all three near 1e6 it is about
        // 3e-3, and near 0 it is 1e-9.
        const double tolerance = 1e-9 * (1 + std::fabs(fp[i]) + std::fabs(fq[i]) + std::fabs(fm[i]));
        const C l = checker.curvature(i);
        const bool convexOk = fm[i] <= chord + tolerance;
        const bool concaveOk = fm[i] >= chord - tolerance;
        // A constant node must give the same value at all three points exactly, without tolerance.
        // An affine one must meet both inequalities, and a label that claims nothing passes.
        const bool ok = l == C::Constant ? fp[i] == fq[i] && fp[i] == fm[i]
                        : l == C::Affine ? convexOk && concaveOk
                        : l == C::Convex ? convexOk
                        : l == C::Concave ? concaveOk
                                          : true;
        // Counts the comparisons where the label made a claim. Without the count, a checker that
        // answered undetermined everywhere would pass.
        judged += l != C::Undetermined && l != C::Discontinuous;
        EXPECT_TRUE(ok) << "round " << round << " node " << i << " label " << static_cast<int>(l) << " at t " << t
                        << ": " << fp[i] << ", " << fq[i] << ", " << fm[i] << "\n"
                        << dff->report();
        // The expectation does not end the function by itself, so this return keeps one wrong
        // label from printing the whole model again for further nodes and pairs.
        if (!ok) return judged;
      }
    }
  }
  return judged;
}

// 400 rounds of 20 pairs make 8000 segments, so more than 10000 judged nodes means above one per
// segment on average.
TEST(ConvexityCheckerTest, LabelsHoldAlongRandomSegments) { EXPECT_GT(judgeRandomSegments(20612, false), 10000); }

// The same with constant nodes among the operands: min(c, x) is a kink,
// concave and never affine, whichever side the constant stands on.
TEST(ConvexityCheckerTest, LabelsHoldAlongRandomSegmentsWithConstantOperands) {
  EXPECT_GT(judgeRandomSegments(40917, true), 10000);
}

}  // namespace convexity_checker_test
}  // namespace vorlan
