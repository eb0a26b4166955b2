#include "nonlinear/dff/DffBoundPropagator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/dff/DffEvaluator.h"
#include "nonlinear/dff/DffTestBuilder.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/minlp/DffSolution.h"

namespace vorlan {
namespace dff_bound_propagator_test {

using dff_test_builder::DffTestBuilder;
using N = DffNodeType;
using R = BoundPropagationResult;
constexpr double kInf = std::numeric_limits<double>::infinity();

std::string intervalText(DoubleInterval x) {
  std::ostringstream out;
  out.precision(17);
  out << "[" << x.lo << ", " << x.hi << "]";
  return out.str();
}

void expectInterval(const DffBoundPropagator& p, std::uint64_t node, DoubleInterval expected) {
  EXPECT_EQ(p.bounds[node], expected) << "node " << node << " is " << intervalText(p.bounds[node]) << ", expected "
                                      << intervalText(expected);
}

// ---------------------------------------------------------------------------
// Hand-made cases

TEST(DffBoundPropagatorTest, RefusesUnsupportedNodeTypes) {
  DffTestBuilder b;
  const std::uint64_t xs = b.add(N::CteA, {}, {0, 1});
  const std::uint64_t ys = b.add(N::CteA, {}, {0, 2});
  b.dff().lower[xs] = b.dff().lower[ys] = 0;
  const std::uint64_t x = b.floatVar(0, 1);
  b.add(N::Pw, {xs, ys, x});
  const auto dff = b.build();
  DffBoundPropagator p(*dff);
  EXPECT_EQ(p.propagate({}), R::Unsupported);
}

TEST(DffBoundPropagatorTest, WithoutFixingsEveryIntervalIsTheDffBoundAndConstraintsAreTrue) {
  DffTestBuilder b;
  const std::uint64_t x = b.floatVar(0, 10);
  const std::uint64_t y = b.floatVar(-1, 2);
  const std::uint64_t s = b.add(N::Sum, {x, y}, {0});
  b.dff().lower[s] = -5;
  b.dff().upper[s] = 50;
  const std::uint64_t c = b.add(N::Leq, {s, b.constant(4)});
  b.dff().lower[c] = 0;
  b.dff().upper[c] = 1;
  b.constraint(c);
  const auto dff = b.build();
  DffBoundPropagator p(*dff);
  ASSERT_EQ(p.propagate({}), R::Done);
  expectInterval(p, x, {0, 10});
  expectInterval(p, y, {-1, 2});
  expectInterval(p, s, {-5, 50});
  expectInterval(p, c, {1, 1});
}

// x and y in [0, 10], x + y <= 4 as a constraint.
struct BoundedSum {
  std::unique_ptr<LightDff> dff;
  std::uint64_t x, y, sum, constraint;
};
BoundedSum boundedSum() {
  DffTestBuilder b;
  BoundedSum s;
  s.x = b.floatVar(0, 10);
  s.y = b.floatVar(0, 10);
  s.sum = b.add(N::Sum, {s.x, s.y}, {0});
  s.constraint = b.add(N::Leq, {s.sum, b.constant(4)});
  b.constraint(s.constraint);
  s.dff = b.build();
  return s;
}

TEST(DffBoundPropagatorTest, FixingOneTermOfABoundedSumBoundsTheOther) {
  BoundedSum s = boundedSum();
  DffBoundPropagator p(*s.dff);
  ASSERT_EQ(p.propagate({{s.x, 3}}), R::Done);
  expectInterval(p, s.x, {3, 3});
  expectInterval(p, s.y, {0, 1});
  expectInterval(p, s.sum, {3, 4});
  // writeBack copies every interval into the DFF's bounds.
  p.writeBack(*s.dff);
  EXPECT_EQ(s.dff->lower[s.y], 0);
  EXPECT_EQ(s.dff->upper[s.y], 1);
  EXPECT_EQ(s.dff->upper[s.sum], 4);
  EXPECT_EQ(s.dff->lower[s.constraint], 1);
}

TEST(DffBoundPropagatorTest, InfeasibleCases) {
  // Fixing x to 0 where x >= 1 is required.
  {
    DffTestBuilder b;
    const std::uint64_t x = b.floatVar(0, 5);
    const std::uint64_t c = b.add(N::Geq, {x, b.constant(1)});
    b.constraint(c);
    const auto dff = b.build();
    DffBoundPropagator p(*dff);
    EXPECT_EQ(p.propagate({{x, 0}}), R::Infeasible);
  }
  // A division whose divisor is fixed to 0.
  {
    DffTestBuilder b;
    const std::uint64_t x = b.floatVar(1, 2);
    const std::uint64_t y = b.floatVar(-1, 1);
    b.add(N::Div, {x, y});
    const auto dff = b.build();
    DffBoundPropagator p(*dff);
    EXPECT_EQ(p.propagate({{y, 0}}), R::Infeasible);
  }
  // An objective upper bound below what the forward phase allows.
  {
    DffTestBuilder b;
    const std::uint64_t x = b.floatVar(0, 5);
    const std::uint64_t y = b.floatVar(2, 3);
    const std::uint64_t s = b.add(N::Sum, {x, y}, {1});
    b.objective(s, true);
    const auto dff = b.build();
    DffBoundPropagator p(*dff);
    EXPECT_EQ(p.propagate({{x, 1}}, {}, {{0, 3.5}}), R::Infeasible);
    EXPECT_EQ(p.propagate({{x, 1}}, {}, {{0, 4.5}}), R::Done);
    expectInterval(p, y, {2, 2.5});
    // A fixing outside the variable's bounds.
    EXPECT_EQ(p.propagate({{x, 6}}), R::Infeasible);
  }
}

// If(condition, x in [0, 2], y in [5, 6]) as an objective bounded above by
// 5.5, for conditions of several ranges. The condition is Sum(c, zero) so
// that fixing the constant zero starts the forward phase below the If node.
TEST(DffBoundPropagatorTest, IfSelectsItsBranchByTheTruncatedCondition) {
  const struct {
    DoubleInterval condition, ifInterval, y;
  } cases[] = {
      {{0, 1}, {0, 5.5}, {5, 6}},  // either branch: the hull, nothing narrowed
      {{1, 1}, {0, 2}, {5, 6}},
      {{3, 3}, {0, 2}, {5, 6}},  // any non-zero truncation selects the first branch
      {{-1, -1}, {0, 2}, {5, 6}},
      {{-3, -1}, {0, 2}, {5, 6}},
      {{0, 0}, {5, 5.5}, {5, 5.5}},
      {{-0.5, 0.5}, {5, 5.5}, {5, 5.5}},  // truncates to 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("condition " + intervalText(c.condition));
    DffTestBuilder b;
    const std::uint64_t cv = b.floatVar(c.condition.lo, c.condition.hi);
    const std::uint64_t zero = b.constant(0);
    const std::uint64_t condition = b.add(N::Sum, {cv, zero}, {0});
    const std::uint64_t x = b.floatVar(0, 2);
    const std::uint64_t y = b.floatVar(5, 6);
    const std::uint64_t node = b.add(N::If, {condition, x, y});
    b.objective(node, true);
    const auto dff = b.build();
    DffBoundPropagator p(*dff);
    ASSERT_EQ(p.propagate({{zero, 0}}, {}, {{0, 5.5}}), R::Done);
    expectInterval(p, node, c.ifInterval);
    expectInterval(p, x, {0, 2});
    expectInterval(p, y, c.y);
  }
}

// Backward rules on one node: the node's interval is set through an
// objective bound pair, one variable is fixed to a point of its bounds so
// that the node is evaluated forward first.
TEST(DffBoundPropagatorTest, BackwardRulesNarrowTheOperands) {
  struct Case {
    const char* name;
    N type;
    std::vector<double> constants;
    DoubleInterval x;        // the operand's bounds
    DoubleInterval node;     // objective bounds on the node
    DoubleInterval expected; // the operand after propagation
  };
  const Case cases[] = {
      {"Sqrt", N::Sqrt, {}, {0, 100}, {2, 3}, {4, 9}},
      {"Exp", N::Exp, {}, {-10, 10}, {1, 1}, {0, 0}},
      {"Log", N::Log, {}, {0.5, 10}, {0, 0}, {1, 1}},
      {"Abs", N::Abs, {}, {-10, 10}, {0, 3}, {-3, 3}},
      {"Abs negative", N::Abs, {}, {-10, -1}, {2, 3}, {-3, -2}},
      {"Min", N::Min, {20}, {-10, 10}, {2, 20}, {2, 10}},
      {"Max", N::Max, {-20}, {-10, 10}, {-20, 2}, {-10, 2}},
      {"SMin", N::SMin, {2, 20}, {-10, 10}, {4, 20}, {2, 10}},
      {"SMax", N::SMax, {-2, -20}, {-10, 10}, {-20, 4}, {-2, 10}},
      {"Ceil", N::Ceil, {}, {-10, 10}, {2, 3}, {1, 3 + 2e-6}},
      {"SSum", N::SSum, {-2, 1}, {-10, 10}, {-3, 5}, {-2, 2}},
      {"Not", N::Not, {}, {0, 1}, {1, 1}, {0, 0}},
  };
  for (const Case& c : cases) {
    DffTestBuilder b;
    const std::uint64_t x = b.floatVar(c.x.lo, c.x.hi);
    const std::uint64_t node = b.add(c.type, {x}, c.constants);
    b.objective(node, true);
    const auto dff = b.build();
    DffBoundPropagator p(*dff);
    // No fixing: the objective bounds alone start the backward phase.
    ASSERT_EQ(p.propagate({}, {{0, c.node.lo}}, {{0, c.node.hi}}), R::Done) << c.name;
    EXPECT_NEAR(p.bounds[x].lo, c.expected.lo, 1e-12) << c.name << " " << intervalText(p.bounds[x]);
    EXPECT_NEAR(p.bounds[x].hi, c.expected.hi, 1e-12) << c.name << " " << intervalText(p.bounds[x]);
  }
}

TEST(DffBoundPropagatorTest, PowersAndProductsNarrowTheirOperands) {
  const struct {
    const char* name;
    double exponent;
    DoubleInterval base, node, expected;
  } cases[] = {
      {"square", 2, {-10, 10}, {4, 9}, {-3, 3}},
      {"square, positive base", 2, {0, 10}, {4, 9}, {2, 3}},
      {"cube", 3, {-10, 10}, {-8, 27}, {-2, 3}},
      {"root", 0.5, {-10, 100}, {2, 3}, {4, 9}},
      {"inverse", -1, {0.1, 10}, {0.25, 0.5}, {2, 4}},
      {"inverse square", -2, {1, 10}, {0.25, 1}, {1, 2}},
  };
  for (const auto& c : cases) {
    DffTestBuilder b;
    const std::uint64_t x = b.floatVar(c.base.lo, c.base.hi);
    const std::uint64_t node = b.add(N::Pow, {x, b.constant(c.exponent)});
    b.objective(node, true);
    const auto dff = b.build();
    DffBoundPropagator p(*dff);
    ASSERT_EQ(p.propagate({}, {{0, c.node.lo}}, {{0, c.node.hi}}), R::Done) << c.name;
    EXPECT_NEAR(p.bounds[x].lo, c.expected.lo, 1e-12) << c.name << " " << intervalText(p.bounds[x]);
    EXPECT_NEAR(p.bounds[x].hi, c.expected.hi, 1e-12) << c.name << " " << intervalText(p.bounds[x]);
    EXPECT_TRUE(p.bounds[x].contains(c.expected.lo) && p.bounds[x].contains(c.expected.hi)) << c.name;
  }
  // 2 x y in [4, 8] with y fixed to 2: x in [1, 2]; x / y in [1, 2] with y
  // fixed to 4: x in [4, 8].
  DffTestBuilder b;
  const std::uint64_t x = b.floatVar(-10, 10);
  const std::uint64_t y = b.floatVar(-10, 10);
  const std::uint64_t product = b.add(N::Prod, {x, y}, {2});
  const std::uint64_t quotient = b.add(N::Div, {x, y});
  b.objective(product, true);
  b.objective(quotient, true);
  const auto dff = b.build();
  DffBoundPropagator p(*dff);
  ASSERT_EQ(p.propagate({{y, 2}}, {{0, 4}}, {{0, 8}}), R::Done);
  expectInterval(p, x, {1, 2});
  ASSERT_EQ(p.propagate({{y, 4}}, {{1, 1}}, {{1, 2}}), R::Done);
  expectInterval(p, x, {4, 8});
}

// Comparisons of a = Sum(u, zero) and b = Sum(v, zero): fixing the constant
// zero computes both sums, then the comparison, forward.
TEST(DffBoundPropagatorTest, ComparisonsAreDecidedByDisjointOrFixedRanges) {
  const struct {
    N type;
    DoubleInterval a, b, expected;
  } cases[] = {
      {N::Eq, {0, 1}, {2, 3}, {0, 0}},    {N::Eq, {2, 2}, {2, 2}, {1, 1}},    {N::Eq, {0, 2}, {1, 3}, {0, 1}},
      {N::Neq, {0, 1}, {2, 3}, {1, 1}},   {N::Neq, {2, 2}, {2, 2}, {0, 0}},   {N::Neq, {0, 2}, {1, 3}, {0, 1}},
      {N::Leq, {0, 1}, {1, 2}, {1, 1}},   {N::Leq, {3, 4}, {1, 2}, {0, 0}},   {N::Leq, {0, 2}, {1, 3}, {0, 1}},
      {N::Lt, {0, 1}, {1, 2}, {0, 1}},    {N::Lt, {0, 1}, {1.5, 2}, {1, 1}},  {N::Lt, {2, 3}, {1, 2}, {0, 0}},
      {N::Geq, {3, 4}, {1, 3}, {1, 1}},   {N::Geq, {0, 1}, {2, 3}, {0, 0}},   {N::Gt, {3, 4}, {1, 3}, {0, 1}},
      {N::Gt, {3, 4}, {1, 2.5}, {1, 1}},  {N::Gt, {1, 2}, {2, 3}, {0, 0}},
  };
  for (const auto& c : cases) {
    DffTestBuilder b;
    const std::uint64_t u = b.floatVar(c.a.lo, c.a.hi);
    const std::uint64_t v = b.floatVar(c.b.lo, c.b.hi);
    const std::uint64_t zero = b.constant(0);
    const std::uint64_t a = b.add(N::Sum, {u, zero}, {0});
    const std::uint64_t bb = b.add(N::Sum, {v, zero}, {0});
    const std::uint64_t node = b.add(c.type, {a, bb});
    b.dff().lower[node] = 0;
    b.dff().upper[node] = 1;
    const auto dff = b.build();
    DffBoundPropagator p(*dff);
    SCOPED_TRACE(std::string(nodeTypeName(dffCode(c.type))) + " of " + intervalText(c.a) + " and " + intervalText(c.b));
    ASSERT_EQ(p.propagate({{zero, 0}}), R::Done);
    expectInterval(p, node, c.expected);
  }
}

TEST(DffBoundPropagatorTest, LogicalConstraintsFixTheirOperands) {
  DffTestBuilder b;
  const std::uint64_t u = b.intVar(0, 1);
  const std::uint64_t v = b.intVar(0, 1);
  const std::uint64_t w = b.intVar(0, 1);
  const std::uint64_t either = b.add(N::Or, {u, v}, {}, true);
  const std::uint64_t notW = b.add(N::Not, {w}, {}, true);
  const std::uint64_t both = b.add(N::And, {either, notW}, {}, true);
  b.constraint(both);
  const auto dff = b.build();
  DffBoundPropagator p(*dff);
  ASSERT_EQ(p.propagate({{u, 0}}), R::Done);
  expectInterval(p, v, {1, 1});  // Or at 1 with u at 0
  expectInterval(p, w, {0, 0});  // And at 1 fixes Not w to 1
  EXPECT_EQ(p.propagate({{w, 1}}), R::Infeasible);
}

TEST(DffBoundPropagatorTest, ZeroCoefficientOfAScaledMinimumSaysNothing) {
  // SMin(0 x, 1 y; 5) >= -1: the zero term is 0 whatever x is.
  DffTestBuilder b;
  const std::uint64_t x = b.floatVar(-3, 3);
  const std::uint64_t y = b.floatVar(-3, 3);
  const std::uint64_t m = b.add(N::SMin, {x, y}, {0, 1, 5});
  b.objective(m, true);
  const auto dff = b.build();
  DffBoundPropagator p(*dff);
  ASSERT_EQ(p.propagate({}, {{0, -1}}, {}), R::Done);
  expectInterval(p, x, {-3, 3});
  expectInterval(p, y, {-1, 3});
}

TEST(DffBoundPropagatorTest, TightenedCopyTurnsFixedVariablesIntoConstants) {
  // x integer in [0, 5], y in [0, 3], z in [-1, 1]; minimise x + y + z
  // subject to x + y <= 4; x fixed to 2.
  DffTestBuilder b;
  const std::uint64_t x = b.intVar(0, 5);
  const std::uint64_t y = b.floatVar(0, 3);
  const std::uint64_t z = b.floatVar(-1, 1);
  const std::uint64_t four = b.constant(4);
  const std::uint64_t sum = b.add(N::Sum, {x, y}, {0});
  const std::uint64_t leq = b.add(N::Leq, {sum, four});
  b.constraint(leq);
  const std::uint64_t objective = b.add(N::Sum, {sum, z}, {0});
  b.objective(objective, true);
  const auto dff = b.build();
  DffBoundPropagator p(*dff);
  ASSERT_EQ(p.propagate({{x, 2}}), R::Done);
  const std::unique_ptr<LightDff> copy = p.tightenedCopy();
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->nbNodes, dff->nbNodes);
  EXPECT_EQ(copy->nodeType(x), dffCode(N::Cte));
  EXPECT_EQ(copy->coef(x, 0), 2);
  EXPECT_EQ(copy->lower[x], 2);
  EXPECT_EQ(copy->upper[x], 2);
  EXPECT_EQ(copy->nbIntegers, dff->nbIntegers - 1);
  EXPECT_EQ(copy->nbFloats, dff->nbFloats);
  EXPECT_EQ(copy->nodeType(y), dffCode(N::Float));
  EXPECT_EQ(copy->lower[y], 0);
  EXPECT_EQ(copy->upper[y], 2);
  EXPECT_EQ(copy->nodeType(sum), dffCode(N::Sum));
  EXPECT_EQ(copy->upper[sum], 4);
  EXPECT_EQ(copy->nbConstraints, 1u);
  EXPECT_EQ(copy->constraints[0], leq);
  ASSERT_EQ(copy->nbObjectives, 1u);
  EXPECT_EQ(copy->objectives[0], objective);
  EXPECT_TRUE(copy->minimizeObjective[0]);
  EXPECT_EQ(copy->invariantViolation(), "");
}

// ---------------------------------------------------------------------------
// Oracle: random DFFs over the supported node types, random boxes. Every
// value the evaluator gives at a random point of the box (ends included)
// that satisfies the fixings, the constraints and the objective bound lies
// in the propagated interval of its node; and no such point exists when the
// propagation reports infeasibility.

class RandomDff {
public:
  explicit RandomDff(std::uint64_t seed) : rng_(seed) {}

  double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng_); }
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  // A number with few bits, often an integer, so that ends meet exactly.
  double round4(double v) { return std::round(v * 4) / 4; }

  struct Instance {
    std::unique_ptr<LightDff> dff;
    std::vector<std::uint64_t> variables;
    std::vector<DffBoundPropagator::Entry> fixings;
    double objectiveUpper = kInf;
    std::string text;  // printed on failure
  };

  Instance make() {
    DffTestBuilder b;
    Instance in;
    std::ostringstream text;
    std::vector<std::uint64_t> nodes;
    const std::size_t nbVariables = 2 + pick(3);
    for (std::size_t i = 0; i < nbVariables; ++i) {
      std::uint64_t v;
      if (pick(4) == 0) {
        const double lo = static_cast<double>(static_cast<int>(pick(4)) - 2);
        v = b.intVar(lo, lo + static_cast<double>(pick(4)));
      } else {
        const double lo = pick(6) == 0 ? -kInf : round4(uniform(-4, 4));
        const double hi = pick(6) == 0 ? kInf : std::isinf(lo) ? round4(uniform(-4, 4)) : lo + round4(uniform(0, 5));
        v = b.floatVar(lo, hi);
      }
      text << "x" << v << " in [" << b.dff().lower[v] << ", " << b.dff().upper[v] << "]\n";
      nodes.push_back(v);
      in.variables.push_back(v);
    }
    const std::size_t nbOperations = 6 + pick(10);
    auto any = [&] { return nodes[pick(nodes.size())]; };
    auto constantNode = [&](double c) {
      const std::uint64_t k = b.constant(c);
      return k;
    };
    static constexpr N kTypes[] = {N::Sum, N::SSum, N::Prod, N::Div,  N::Pow,  N::Sqrt, N::Exp,  N::Log,
                                   N::Sin, N::Cos,  N::Tan,  N::Abs,  N::Min,  N::Max,  N::SMin, N::SMax,
                                   N::If,  N::Ceil, N::Floor, N::Round};
    for (std::size_t i = 0; i < nbOperations; ++i) {
      const N type = kTypes[pick(std::size(kTypes))];
      std::vector<std::uint64_t> ops;
      std::vector<double> constants;
      switch (type) {
        case N::Sum:
        case N::Prod:
        case N::Min:
        case N::Max: {
          const std::size_t k = 1 + pick(3);
          for (std::size_t j = 0; j < k; ++j) ops.push_back(any());
          constants.push_back(type == N::Prod ? round4(uniform(-2, 2)) : round4(uniform(-3, 3)));
          break;
        }
        case N::SSum:
        case N::SMin:
        case N::SMax: {
          const std::size_t k = 1 + pick(3);
          for (std::size_t j = 0; j < k; ++j) {
            ops.push_back(any());
            constants.push_back(pick(5) == 0 ? 0.0 : round4(uniform(-3, 3)));
          }
          constants.push_back(round4(uniform(-3, 3)));
          break;
        }
        case N::Div:
          ops = {any(), any()};
          break;
        case N::Pow: {
          static constexpr double kExponents[] = {2, 3, 4, 0.5, 1.5, -1, -2, 0, 1, -0.5};
          ops = {any(), constantNode(kExponents[pick(std::size(kExponents))])};
          break;
        }
        case N::If:
          ops = {any(), any(), any()};
          break;
        default:
          ops = {any()};
      }
      const std::uint64_t n = b.add(type, ops, constants);
      text << "n" << n << " = " << nodeTypeName(dffCode(type)) << "(";
      for (std::uint64_t o : ops) text << " " << o;
      text << " ;";
      for (double c : constants) text << " " << c;
      text << " )\n";
      nodes.push_back(n);
    }
    // Constraints: a few nodes compared with a constant.
    const std::size_t nbConstraints = pick(3);
    for (std::size_t i = 0; i < nbConstraints; ++i) {
      const std::uint64_t a = any();
      const double c = round4(uniform(-4, 4));
      const N type = pick(2) ? N::Leq : N::Geq;
      const std::uint64_t k = constantNode(c);
      const std::uint64_t node = b.add(type, {a, k});
      b.constraint(node);
      text << "constraint n" << a << (type == N::Leq ? " <= " : " >= ") << c << "\n";
    }
    if (pick(2)) {
      const std::uint64_t o = nodes.back();
      b.objective(o, true);
      if (pick(2)) in.objectiveUpper = round4(uniform(-3, 6));
      text << "objective n" << o << " <= " << in.objectiveUpper << "\n";
    }
    // Fixings: every constant (which starts the forward phase from every
    // leaf constant) and some variables at a value of their bounds.
    LightDff& d = b.dff();
    for (std::uint64_t i = 0; i < d.nbNodes; ++i) {
      if (d.types[i] == dffCode(N::Cte)) in.fixings.push_back({i, d.coefs[d.coefStart[i]]});
    }
    for (std::uint64_t v : in.variables) {
      if (pick(3) != 0 || !std::isfinite(d.lower[v]) || !std::isfinite(d.upper[v])) continue;
      const double value = d.types[v] == dffCode(N::Int) ? d.lower[v] : round4(uniform(d.lower[v], d.upper[v]));
      const double clamped = std::min(std::max(value, d.lower[v]), d.upper[v]);
      in.fixings.push_back({v, clamped});
      text << "fix x" << v << " = " << clamped << "\n";
    }
    in.dff = b.build();
    in.text = text.str();
    return in;
  }

  // A point of [lo, hi]: an end a third of the time each way, else inside.
  double pointIn(double lo, double hi, bool integer) {
    const double l = std::isinf(lo) ? std::min(hi, 0.0) - 10 : lo;
    const double h = std::isinf(hi) ? std::max(lo, 0.0) + 10 : hi;
    switch (pick(4)) {
      case 0:
        return l;
      case 1:
        return h;
      default: {
        const double v = l + uniform(0, 1) * (h - l);
        return integer ? std::round(v) : v;
      }
    }
  }

private:
  std::mt19937_64 rng_;
};

// Whether the constraints and the objective bound hold exactly at the
// evaluated point (the comparisons on the operands' values, without the
// evaluator's tolerance), every node being finite.
// A point where some node is undefined (NaN) or infinite (the propagation
// takes a division by an exact zero as undefined) is no point of the model.
bool satisfies(const LightDff& d, const std::vector<double>& v, double objectiveUpper) {
  for (const double x : v) {
    if (!std::isfinite(x)) return false;
  }
  for (std::uint64_t c : d.constraints) {
    const double a = v[d.operand(c, 0)], b = v[d.operand(c, 1)];
    const bool holds = d.types[c] == dffCode(N::Leq) ? a <= b : a >= b;
    if (!holds) return false;
  }
  if (d.nbObjectives > 0 && !(v[d.objectives[0]] <= objectiveUpper)) return false;
  return true;
}

TEST(DffBoundPropagatorTest, PropagatedIntervalsHoldEveryFeasibleValue) {
  RandomDff generator(20261219);
  constexpr int kInstances = 400;
  constexpr int kPoints = 1000;
  const NlpParameters params;
  int feasiblePoints = 0, checkedValues = 0, infeasibleRuns = 0;
  for (int instance = 0; instance < kInstances; ++instance) {
    RandomDff::Instance in = generator.make();
    const LightDff& d = *in.dff;
    DffBoundPropagator p(d);
    std::vector<DffBoundPropagator::Entry> upper;
    if (d.nbObjectives > 0 && std::isfinite(in.objectiveUpper)) upper.push_back({0, in.objectiveUpper});
    const R result = p.propagate(in.fixings, {}, upper);
    ASSERT_NE(result, R::Unsupported) << in.text;
    if (result == R::Infeasible) ++infeasibleRuns;
    DffSolution point(d);
    DffEvaluator evaluator(params, point);
    for (int k = 0; k < kPoints; ++k) {
      for (std::uint64_t v : in.variables) {
        point.values[v] = generator.pointIn(d.lower[v], d.upper[v], d.types[v] == dffCode(N::Int));
      }
      for (const auto& [node, value] : in.fixings) point.values[node] = value;
      evaluator.evaluate();
      if (!satisfies(d, point.values, in.objectiveUpper)) continue;
      ++feasiblePoints;
      std::ostringstream where;
      for (std::uint64_t v : in.variables) where << " x" << v << "=" << point.values[v];
      ASSERT_NE(result, R::Infeasible) << "a feasible point:" << where.str() << "\n" << in.text;
      for (std::uint64_t n = 0; n < d.nbNodes; ++n) {
        const double value = point.values[n];
        if (d.isConstraint[n]) continue;
        ++checkedValues;
        ASSERT_TRUE(p.bounds[n].contains(value))
            << "node " << n << " = " << value << " outside " << intervalText(p.bounds[n]) << " at" << where.str()
            << "\n" << in.text;
      }
    }
  }
  // The instances are not all trivial.
  EXPECT_GT(feasiblePoints, kInstances * kPoints / 10);
  EXPECT_GT(infeasibleRuns, 0);
  EXPECT_GT(checkedValues, feasiblePoints);
}

}  // namespace dff_bound_propagator_test
}  // namespace vorlan
