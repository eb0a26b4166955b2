// The structure tests on a table of small models: smooth and continuous,
// linear, piecewise-linear, convex quadratic objective.
#include "nonlinear/dff/DffStructure.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "DffTestBuilder.h"
#include "nonlinear/dff/LightDff.h"

namespace vorlan {
namespace dff_structure_test {

using dff_test_builder::DffTestBuilder;
using dff_test_builder::twoVariableDff;
using N = DffNodeType;
constexpr double kInfinity = dff_test_builder::kInf;

// One model and the four answers expected of it. The bools are set by position in the table, in
// the order smooth, linear, piecewiseLinear, convexQuadratic; name is printed when a check fails.
struct StructureCase {
  const char* name;
  // Builds the model over two floats x, y in [0.5, 4].
  std::function<void(DffTestBuilder&, std::uint64_t x, std::uint64_t y)> build;
  bool smooth;
  bool linear;
  bool piecewiseLinear;
  bool convexQuadratic;
};

// Adds the node as a minimised objective.
void minimise(DffTestBuilder& b, std::uint64_t node) { b.objective(node, true); }

// Each call appends a new constant node 2 and then the Pow that reads it.
std::uint64_t square(DffTestBuilder& b, std::uint64_t x) { return b.add(N::Pow, {x, b.constant(2)}); }

// Linear rows are expected to be piecewise linear too, and a linear objective does not count as
// convex quadratic.
TEST(DffStructureTest, Table) {
  const StructureCase cases[] = {
      {"x + 2y s.t. x <= y",
       [](auto& b, auto x, auto y) {
         minimise(b, b.add(N::SSum, {x, y}, {1, 2, 0}));
         b.constraint(b.add(N::Leq, {x, y}));
       },
       true, true, true, false},
      {"integer linear x + n s.t. x <= n",
       [](auto& b, auto x, auto) {
         // An integer variable costs smoothness alone: the sum and the Leq stay linear whatever
         // the type of their variables.
         const auto n = b.intVar(0, 3);
         minimise(b, b.add(N::Sum, {x, n}, {0}));
         b.constraint(b.add(N::Leq, {x, n}));
       },
       false, true, true, false},
      {"x * y", [](auto& b, auto x, auto y) { minimise(b, b.add(N::Prod, {x, y}, {1})); }, true, false, false,
       false},
      {"x / 3", [](auto& b, auto x, auto) { minimise(b, b.add(N::Div, {x, b.constant(3)})); }, true, true, true,
       false},
      {"3 / x", [](auto& b, auto x, auto) { minimise(b, b.add(N::Div, {b.constant(3), x})); }, true, false,
       false, false},
      {"x ^ 1", [](auto& b, auto x, auto) { minimise(b, b.add(N::Pow, {x, b.constant(1)})); }, true, true, true,
       false},
      {"2 ^ x is no polynomial", [](auto& b, auto x, auto) { minimise(b, b.add(N::Pow, {b.constant(2), x})); },
       true, false, false, false},
      {"2 ^ 3 + x",
       [](auto& b, auto x, auto) {
         // Base and exponent are both constants, so the Pow is the constant 8 and the sum stays
         // affine, unlike 2 ^ x above.
         minimise(b, b.add(N::Sum, {b.add(N::Pow, {b.constant(2), b.constant(3)}), x}, {0}));
       },
       true, true, true, false},
      {"max(x, y)", [](auto& b, auto x, auto y) { minimise(b, b.add(N::Max, {x, y}, {-1e300})); }, false, false,
       true, false},
      {"a Leq inside an If",
       [](auto& b, auto x, auto y) { minimise(b, b.add(N::If, {b.add(N::Leq, {x, y}), x, y})); }, false, false,
       false, false},
      {"a Lt constraint",
       [](auto& b, auto x, auto y) {
         // A strict comparison keeps the model piecewise linear but not linear; the same
         // constraint as a Leq passes for linear in the first row.
         minimise(b, x);
         b.constraint(b.add(N::Lt, {x, y}));
       },
       true, false, true, false},
      {"an Or constraint",
       [](auto& b, auto x, auto y) {
         // An Or as a constraint fails the smooth test as well as the linear ones, although the
         // objective is a bare variable and the two comparisons have affine sides.
         minimise(b, x);
         b.constraint(b.add(N::Or, {b.add(N::Leq, {x, y}), b.add(N::Geq, {x, b.constant(2)})}));
       },
       false, false, false, false},
      {"min x^2 + y^2",
       [](auto& b, auto x, auto y) { minimise(b, b.add(N::Sum, {square(b, x), square(b, y)}, {0})); }, true,
       false, false, true},
      {"min -(x^2)", [](auto& b, auto x, auto) { minimise(b, b.add(N::SSum, {square(b, x)}, {-1, 0})); }, true,
       false, false, false},
      {"max -(x^2)", [](auto& b, auto x, auto) { b.objective(b.add(N::SSum, {square(b, x)}, {-1, 0}), false); },
       true, false, false, true},
      {"min (x - y)^2 + 3x",
       [](auto& b, auto x, auto y) {
         // The base of the square is itself a sum, so the test has to accept an affine base, not
         // just a variable.
         const auto diff = b.add(N::SSum, {x, y}, {1, -1, 0});
         minimise(b, b.add(N::SSum, {square(b, diff), x}, {1, 3, 0}));
       },
       true, false, false, true},
      {"min x * x", [](auto& b, auto x, auto) { minimise(b, b.add(N::Prod, {x, x}, {2})); }, true, false, false,
       true},
      {"min -2 x * x", [](auto& b, auto x, auto) { minimise(b, b.add(N::Prod, {x, x}, {-2})); }, true, false,
       false, false},
      {"min x^2 + n^2",
       [](auto& b, auto x, auto) {
         // Against min x^2 + y^2, putting an integer n in place of y turns both the smooth and the
         // convex quadratic answer to false.
         const auto n = b.intVar(0, 3);
         minimise(b, b.add(N::Sum, {square(b, x), square(b, n)}, {0}));
       },
       false,
       false, false, false},
      {"min x^2 s.t. x >= 1",
       [](auto& b, auto x, auto) {
         // The objective alone would qualify as convex quadratic; a single linear constraint is
         // enough to lose that answer.
         minimise(b, square(b, x));
         b.constraint(b.add(N::Geq, {x, b.constant(1)}));
       },
       true, false, false, false},
      {"min x^2 * (-1) through a constant node is not judged",
       [](auto& b, auto x, auto) { minimise(b, b.add(N::Prod, {b.constant(-1), square(b, x)}, {1})); }, true, false,
       false, false},
      {"min x^2 / -3 is not judged",
       [](auto& b, auto x, auto) { minimise(b, b.add(N::Div, {square(b, x), b.constant(-3)})); }, true, false, false,
       false},
      {"min -1 * x^2 (one operand)",
       [](auto& b, auto x, auto) { minimise(b, b.add(N::Prod, {square(b, x)}, {-1})); }, true, false, false, false},
      {"min 3 * x^2 (one operand)",
       [](auto& b, auto x, auto) { minimise(b, b.add(N::Prod, {square(b, x)}, {3})); }, true, false, false, true},
      {"min x^4", [](auto& b, auto x, auto) { minimise(b, square(b, square(b, x))); }, true, false, false, false},
      {"exp(x) + log(y)",
       [](auto& b, auto x, auto y) { minimise(b, b.add(N::Sum, {b.add(N::Exp, {x}), b.add(N::Log, {y})}, {0})); },
       true, false, false, false},
      {"max of convex functions",
       [](auto& b, auto x, auto y) { minimise(b, b.add(N::Max, {square(b, x), b.add(N::Exp, {y})}, {0})); },
       false, false, false, false},
      {"a linear Eq used by another node",
       [](auto& b, auto x, auto y) {
         // The Eq would be a linear constraint by itself, but the sum also reads its 0 or 1 value,
         // which is not linear in x and y. Both linear answers are therefore false.
         const auto eq = b.add(N::Eq, {x, y});
         b.constraint(eq);
         minimise(b, b.add(N::Sum, {eq, x}, {0}));
       },
       true, false, false, false},
      {"two objectives",
       [](auto& b, auto x, auto y) {
         // x^2 alone would qualify as convex quadratic; a second objective, though linear, ends
         // that.
         minimise(b, square(b, x));
         minimise(b, y);
       },
       true, false, false, false},
  };
  for (const StructureCase& c : cases) {
    // twoVariableDff adds x and y before the case's own nodes and derives the columns, so each row
    // gets its own model.
    const auto dff = twoVariableDff(c.build);
    EXPECT_EQ(isSmoothContinuous(*dff), c.smooth) << c.name;
    EXPECT_EQ(isLinearModel(*dff), c.linear) << c.name;
    EXPECT_EQ(isPiecewiseLinearModel(*dff), c.piecewiseLinear) << c.name;
    EXPECT_EQ(isConvexQuadraticObjective(*dff), c.convexQuadratic) << c.name;
  }
}

TEST(DffStructureTest, ConstantNodes) {
  DffTestBuilder b;
  const auto x = b.floatVar();
  const auto two = b.constant(2);
  // 2 + 2 + 1 = 5: a node is constant when its operands are, not only when it is a Cte.
  const auto folded = b.add(N::Sum, {two, two}, {1});
  // One varying operand is enough to make the product vary.
  const auto varying = b.add(N::Prod, {folded, x}, {1});
  const auto dff = b.build();
  // In node order: x, two, folded, varying.
  EXPECT_EQ(constantNodes(*dff), (std::vector<bool>{false, true, true, false}));
  (void)varying;
}

// The answer is about the values a node can take, not about its isInteger flag: the operators in
// the table are added without that flag, so integralNodes has to find the answer from the graph.
struct IntegralCase {
  const char* name;
  // Builds one node over an integer n in [0, 9], a boolean c and a float x.
  std::function<std::uint64_t(DffTestBuilder&, std::uint64_t n, std::uint64_t c, std::uint64_t x)> build;
  bool integral;
};

// Which nodes take integral values wherever they are defined: the rounding
// of an integral objective's bound rests on it.
TEST(DffStructureTest, IntegralNodes) {
  // An infinite constant in a Min or SMax is neutral: it cannot be the result beside a finite
  // operand, so integrality rests on the operands. A constant 0.5 can be the result and spoils it.
  const IntegralCase cases[] = {
      {"3 n + 2 c + 5", [](auto& b, auto n, auto c, auto) { return b.add(N::SSum, {n, c}, {3, 2, 5}); }, true},
      {"0.5 n", [](auto& b, auto n, auto, auto) { return b.add(N::SSum, {n}, {0.5, 0}); }, false},
      {"n + c + 0.5", [](auto& b, auto n, auto c, auto) { return b.add(N::Sum, {n, c}, {0.5}); }, false},
      {"n + x", [](auto& b, auto n, auto, auto x) { return b.add(N::Sum, {n, x}, {0}); }, false},
      {"-2 n c", [](auto& b, auto n, auto c, auto) { return b.add(N::Prod, {n, c}, {-2}); }, true},
      {"n * 3.0", [](auto& b, auto n, auto, auto) { return b.add(N::Prod, {n, b.constant(3.0)}, {1}); }, true},
      {"n * 2.5", [](auto& b, auto n, auto, auto) { return b.add(N::Prod, {n, b.constant(2.5)}, {1}); }, false},
      {"max(n, 4 c)", [](auto& b, auto n, auto c, auto) { return b.add(N::SMax, {n, c}, {1, 4, -kInfinity}); },
       true},
      {"min(n, c) without a constant", [](auto& b, auto n, auto c, auto) { return b.add(N::Min, {n, c}, {kInfinity}); },
       true},
      {"min(n, 0.5)", [](auto& b, auto n, auto, auto) { return b.add(N::Min, {n}, {0.5}); }, false},
      {"|n - 7|", [](auto& b, auto n, auto, auto) { return b.add(N::Abs, {b.add(N::SSum, {n}, {1, -7})}); }, true},
      {"iif(x <= 1, n, 2 c)",
       [](auto& b, auto n, auto c, auto x) {
         // The condition reads the float x, which does not matter: the value is one of the two
         // branches, n or 2 c, both integral.
         return b.add(N::If, {b.add(N::Leq, {x, b.constant(1)}), n, b.add(N::SSum, {c}, {2, 0})});
       },
       true},
      {"iif(c, n, x)", [](auto& b, auto n, auto c, auto x) { return b.add(N::If, {c, n, x}); }, false},
      {"floor(x) + (x <= 2)",
       [](auto& b, auto, auto, auto x) {
         // Both operands turn a float into an integral value: the floor by rounding, the
         // comparison by yielding 0 or 1.
         return b.add(N::Sum, {b.add(N::Floor, {x}), b.add(N::Leq, {x, b.constant(2)})}, {0});
       },
       true},
      {"n / 2", [](auto& b, auto n, auto, auto) { return b.add(N::Div, {n, b.constant(2)}); }, false},
      {"1 - x (a negation of a float)", [](auto& b, auto, auto, auto x) { return b.add(N::Not, {x}); }, false},
  };
  for (const IntegralCase& c : cases) {
    DffTestBuilder b;
    const auto n = b.intVar(0, 9);
    const auto flag = b.intVar(0, 1);
    const auto x = b.floatVar(0, 4);
    const std::uint64_t node = c.build(b, n, flag, x);
    minimise(b, node);
    const auto dff = b.build();
    // The index returned by the lambda is still valid here, as build() does not renumber nodes.
    EXPECT_EQ(integralNodes(*dff)[node], c.integral) << c.name;
  }
}

TEST(DffStructureTest, EmptyGraphIsSmooth) {
  DffTestBuilder b;
  const auto dff = b.build();
  // With no node there is nothing that could break smoothness.
  EXPECT_TRUE(isSmoothContinuous(*dff));
  // This answer needs an objective to be present, so an empty graph fails it.
  EXPECT_FALSE(isConvexQuadraticObjective(*dff));
}

}  // namespace dff_structure_test
}  // namespace vorlan
