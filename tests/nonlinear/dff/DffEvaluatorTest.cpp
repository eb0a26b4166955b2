// Node values of the evaluator on hand-made DFFs (the edge values of each
// rule) and the statistics of points for an objective level.
#include "nonlinear/dff/DffEvaluator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <vector>

#include "DffTestBuilder.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/dff/ObjectiveLevel.h"
#include "nonlinear/minlp/DffSolution.h"

namespace vorlan {
namespace dff_evaluator_test {

using dff_test_builder::DffTestBuilder;
using N = DffNodeType;
// NaN stands for an undefined node value, both as an input and as an expected result. It compares
// unequal to itself, so results of this kind are tested with std::isnan.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The value of the node `build` returns, every input a constant.
double valueOf(const std::function<std::uint64_t(DffTestBuilder&)>& build) {
  DffTestBuilder b;
  // The id is taken from the builder before b.build() runs and later indexes point.values, so
  // these tests rely on the built DFF keeping the builder's node numbers.
  const std::uint64_t node = build(b);
  const auto dff = b.build();
  DffSolution point(*dff);
  const NlpParameters params;
  DffEvaluator evaluator(params, point);
  evaluator.evaluate();
  // The evaluator writes its results into the point it was constructed with, so the node's value
  // is read from there.
  return point.values[node];
}

struct ValueCase {
  const char* name;
  std::function<std::uint64_t(DffTestBuilder&)> build;
  double expected;  // NaN expects NaN; the sign of a zero counts
};

// A node of `type` over constants.
std::function<std::uint64_t(DffTestBuilder&)> over(N type, std::vector<double> inputs, std::vector<double> constants = {}) {
  // Capture by value is required: the lambda runs inside valueOf, long after this function has
  // returned and its parameters are gone.
  return [=](DffTestBuilder& b) {
    std::vector<std::uint64_t> ops;
    // One constant node per input, in input order, so operand k of the tested node is inputs[k].
    for (double x : inputs) ops.push_back(b.constant(x));
    return b.add(type, ops, constants);
  };
}

// If(condition, 10, 20).
std::function<std::uint64_t(DffTestBuilder&)> ifOver(double condition) {
  // The two branches have different values, so the result shows which one was taken.
  return over(N::If, {condition, 10, 20});
}

// Pw over X = (0, 1, 1, 2), Y = (0, 1, 5, 6) at x.
std::function<std::uint64_t(DffTestBuilder&)> jumpAt(double x) {
  return [=](DffTestBuilder& b) {
    // The abscissa 1 occurs twice, which makes a jump from 1 to 5. At x = 1 the later point wins
    // and gives 5. At x = 1.5 the value lies halfway between (1, 5) and (2, 6), so 5.5. Outside
    // [0, 2] a finite x gives NaN.
    const auto xs = b.add(N::CteA, {}, {0, 1, 1, 2});
    const auto ys = b.add(N::CteA, {}, {0, 1, 5, 6});
    return b.add(N::Pw, {xs, ys, b.constant(x)});
  };
}

// At(CteA(10, 11, 12), index).
std::function<std::uint64_t(DffTestBuilder&)> readAt(double index) {
  // A fractional index is cut to its integer part, so 2.7 reads element 2, which is 12. A negative
  // index is undefined even when truncation would give 0: -0.1 yields NaN.
  return [=](DffTestBuilder& b) { return b.add(N::At, {b.add(N::CteA, {}, {10, 11, 12}), b.constant(index)}); };
}

// At over a 2 x 2 array of arrays [[x0, x1], [x2, x3]] with x = 1..4.
std::function<std::uint64_t(DffTestBuilder&)> readNested(double row, double column) {
  return [=](DffTestBuilder& b) {
    const auto r0 = b.add(N::OneDArr, {b.constant(1), b.constant(2)});
    const auto r1 = b.add(N::OneDArr, {b.constant(3), b.constant(4)});
    // The outer array holds the rows, so the first index of At picks r0 or r1 and the second picks
    // the element within it: [1][0] is 3 and [0][1] is 2.
    const auto a = b.add(N::NDArr, {r0, r1});
    return b.add(N::At, {a, b.constant(row), b.constant(column)});
  };
}

// At over a compact array of runs 7 (x3), 9 (x2), integral or not.
std::function<std::uint64_t(DffTestBuilder&)> readCompact(bool integral, double index) {
  return [=](DffTestBuilder& b) {
    // The node itself carries no operands or constants. Its elements sit in a table keyed by the
    // node id, and the integral flag goes with the table that is filled, integerArrays or
    // floatArrays.
    const auto a = b.add(N::CompA, {}, {}, integral);
    if (integral) {
      b.dff().integerArrays.emplace(a, DffIntegerArray::fromValues(std::vector<std::int64_t>{7, 7, 7, 9, 9}));
    } else {
      b.dff().floatArrays.emplace(a, DffFloatArray::fromValues(std::vector<double>{7.5, 7.5, 7.5, 9.5, 9.5}));
    }
    // The index counts elements, not runs: 2 is still in the first run (7 or 7.5), 3 is the first
    // element of the second run, and 5 is one past the end and gives NaN.
    return b.add(N::At, {a, b.constant(index)});
  };
}

// The operators differ in how they treat fractions. Or looks for an exact 1, so Or(0, 0.5) is 0,
// while And looks for an exact 0, so And(1, 0.5) is 1. Both decide in operand order: Or(0, 1, NaN)
// stops at the 1, but Or(NaN, 1) meets the NaN first. Mod truncates its operands: Mod(7.9, 3.9) is
// 7 mod 3 = 1, and Mod(5, 0.5) divides by 0 and is NaN.
TEST(DffEvaluatorTest, NodeValues) {
  // For the scaled operators the coefficients come first and the free constant last: SSum over {3,
  // 5} with {2, -1, 4} is 4 + 6 - 5 = 5. Doubles near 1e16 are 2 apart, so plain addition would
  // lose the 1 in the first case and return 0. Round sends ties upwards, hence -2.5 to -2, and
  // Floor and Ceil first accept a value very close to an integer as that integer.
  const ValueCase cases[] = {
      {"Sum(1e16, 1, -1e16) is compensated", over(N::Sum, {1e16, 1, -1e16}, {0}), 1.0},
      {"Sum starts at its constant", over(N::Sum, {2, 3}, {0.5}), 5.5},
      {"SSum 4 + 2*3 - 1*5", over(N::SSum, {3, 5}, {2, -1, 4}), 5.0},
      {"Prod 2*3*4", over(N::Prod, {3, 4}, {2}), 24.0},
      {"Div 1/0", over(N::Div, {1, 0}), kInf},
      {"Div 0/0", over(N::Div, {0, 0}), kNaN},
      {"Pow(NaN, 2)", over(N::Pow, {kNaN, 2}), kNaN},
      {"Pow(-8, 1/3)", over(N::Pow, {-8, 1.0 / 3.0}), kNaN},
      {"Pow(-3, 2)", over(N::Pow, {-3, 2}), 9.0},
      {"Sqrt(-1)", over(N::Sqrt, {-1}), kNaN},
      {"Log(0)", over(N::Log, {0}), -kInf},
      {"Abs(-0.0)", over(N::Abs, {-0.0}), 0.0},
      {"Abs(-2)", over(N::Abs, {-2}), 2.0},
      {"Min(5; 3, 7)", over(N::Min, {3, 7}, {5}), 3.0},
      {"Min(5; 3, NaN, 1)", over(N::Min, {3, kNaN, 1}, {5}), kNaN},
      {"Max(5; 3, 7)", over(N::Max, {3, 7}, {5}), 7.0},
      {"SMin(0; 2*3, -1*4)", over(N::SMin, {3, 4}, {2, -1, 0}), -4.0},
      {"SMax(0; 2*3, -1*4)", over(N::SMax, {3, 4}, {2, -1, 0}), 6.0},
      {"If(1)", ifOver(1), 10.0},
      {"If(0)", ifOver(0), 20.0},
      {"If(3) takes the then branch", ifOver(3), 10.0},
      {"If(-1) takes the then branch", ifOver(-1), 10.0},
      {"If(0.5) truncates to else", ifOver(0.5), 20.0},
      {"If(NaN)", ifOver(kNaN), kNaN},
      {"Eq(1, 1 + 1e-7)", over(N::Eq, {1, 1 + 1e-7}), 1.0},
      {"Eq(1, 1.1)", over(N::Eq, {1, 1.1}), 0.0},
      {"Eq(1, NaN)", over(N::Eq, {1, kNaN}), kNaN},
      {"Neq(1, 1 + 1e-7)", over(N::Neq, {1, 1 + 1e-7}), 0.0},
      {"Leq(1 + 1e-7, 1)", over(N::Leq, {1 + 1e-7, 1}), 1.0},
      {"Lt(1, 1 + 1e-7)", over(N::Lt, {1, 1 + 1e-7}), 0.0},
      {"Lt(1, 2)", over(N::Lt, {1, 2}), 1.0},
      {"Geq(1, 1 + 1e-7)", over(N::Geq, {1, 1 + 1e-7}), 1.0},
      {"Gt(1 + 1e-7, 1)", over(N::Gt, {1 + 1e-7, 1}), 0.0},
      {"Or(0, 0.5)", over(N::Or, {0, 0.5}), 0.0},
      {"Or(0, 1, NaN)", over(N::Or, {0, 1, kNaN}), 1.0},
      {"Or(NaN, 1)", over(N::Or, {kNaN, 1}), kNaN},
      {"And(1, 0.5)", over(N::And, {1, 0.5}), 1.0},
      {"And(1, 0)", over(N::And, {1, 0}), 0.0},
      {"Xor(1, 1, 1)", over(N::Xor, {1, 1, 1}, {0}), 1.0},
      {"Xor(1, 1)", over(N::Xor, {1, 1}, {0}), 0.0},
      {"Xor(1, NaN)", over(N::Xor, {1, kNaN}, {0}), kNaN},
      {"Xor(-1; 0) is odd and negative", over(N::Xor, {0}, {-1}), -1.0},
      {"Xor(inf) has no parity", over(N::Xor, {kInf}, {0}), kNaN},
      {"Not(0)", over(N::Not, {0}), 1.0},
      {"Not(NaN)", over(N::Not, {kNaN}), kNaN},
      {"Round(2.5)", over(N::Round, {2.5}), 3.0},
      {"Round(-2.5)", over(N::Round, {-2.5}), -2.0},
      {"Floor(2.9999995)", over(N::Floor, {2.9999995}), 3.0},
      {"Floor(1e300)", over(N::Floor, {1e300}), kNaN},
      {"Ceil(3.0000005)", over(N::Ceil, {3.0000005}), 3.0},
      {"Ceil(NaN)", over(N::Ceil, {kNaN}), kNaN},
      {"Mod(7, -3)", over(N::Mod, {7, -3}), 1.0},
      {"Mod(-7, 3)", over(N::Mod, {-7, 3}), -1.0},
      {"Mod(5, 0.5)", over(N::Mod, {5, 0.5}), kNaN},
      {"Mod(7.9, 3.9)", over(N::Mod, {7.9, 3.9}), 1.0},
      {"Mod(inf, 3)", over(N::Mod, {kInf, 3}), kNaN},
      {"Pw jump x = 1", jumpAt(1), 5.0},
      {"Pw x = 0.5", jumpAt(0.5), 0.5},
      {"Pw x = 1.5", jumpAt(1.5), 5.5},
      {"Pw x = 2", jumpAt(2), 6.0},
      {"Pw x = 2.5", jumpAt(2.5), kNaN},
      {"Pw x = -0.5", jumpAt(-0.5), kNaN},
      {"Pw x = inf", jumpAt(kInf), kInf},
      {"At 2.7", readAt(2.7), 12.0},
      {"At -0.1", readAt(-0.1), kNaN},
      {"At 3", readAt(3), kNaN},
      {"At NaN", readAt(kNaN), kNaN},
      {"At 1e300", readAt(1e300), kNaN},
      {"At [1][0]", readNested(1, 0), 3.0},
      {"At [0][1]", readNested(0, 1), 2.0},
      {"At [2][0]", readNested(2, 0), kNaN},
      {"At [0][-1]", readNested(0, -1), kNaN},
      {"At integer compact 3", readCompact(true, 3), 9.0},
      {"At float compact 2", readCompact(false, 2), 7.5},
      {"At integer compact 5", readCompact(true, 5), kNaN},
  };
  for (const ValueCase& c : cases) {
    const double v = valueOf(c.build);
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(v)) << c.name << ": " << v;
    } else {
      EXPECT_EQ(v, c.expected) << c.name;
      // 0.0 == -0.0 holds, so EXPECT_EQ alone would accept -0.0 as the result of Abs(-0.0).
      EXPECT_EQ(std::signbit(v), std::signbit(c.expected)) << c.name;
    }
  }
}

TEST(DffEvaluatorTest, IntegerComparisonsAreExact) {
  // A tolerant comparison would make Eq and Geq return 1 for this pair, so those two rows tell the
  // exact rule from the tolerant one. Leq is 1 under either rule.
  for (const auto& [type, expected] : std::vector<std::pair<N, double>>{{N::Eq, 0}, {N::Leq, 1}, {N::Geq, 0}}) {
    DffTestBuilder b;
    const auto x = b.intVar(0, 10);
    const auto y = b.intVar(0, 10);
    const auto c = b.add(type, {x, y});
    const auto dff = b.build();
    DffSolution point(*dff);
    // The values lie outside the declared range 0 to 10. The test depends on evaluate() using them
    // as they are: clamped to the bounds, both would be 10 and Eq would give 1.
    point.values[x] = 1000000;
    point.values[y] = 1000001;  // within the relative tolerance of doubles
    const NlpParameters params;
    DffEvaluator evaluator(params, point);
    evaluator.evaluate();
    EXPECT_EQ(point.values[c], expected) << nodeTypeName(dffCode(type));
  }
}

TEST(DffEvaluatorTest, ConstantScaleWidensTheTolerantEqualities) {
  // x == y + 1e7 (a Sum with constant 1e7): the scale 1e7 admits a gap of 15.
  DffTestBuilder b;
  const auto x = b.floatVar();
  const auto y = b.floatVar();
  const auto shifted = b.add(N::Sum, {y}, {1e7});
  const auto eq = b.add(N::Eq, {x, shifted});
  // A NaN constant makes this Sum undefined, and the NaN passes through the outer Sum with
  // constant 0 into the Eq below, whose result must be NaN and not 0.
  const auto nanShift = b.add(N::Sum, {y}, {kNaN});
  const auto eqNaN = b.add(N::Eq, {x, b.add(N::Sum, {nanShift}, {0})});
  const auto dff = b.build();
  DffSolution point(*dff);
  point.values[x] = 1e7 + 15;
  point.values[y] = 0;
  const NlpParameters params;
  DffEvaluator evaluator(params, point);
  evaluator.evaluate();
  EXPECT_EQ(point.values[eq], 1.0);
  EXPECT_TRUE(std::isnan(point.values[eqNaN]));
  // For a Sum the scale comes from its constant, not from its current value, so it can be asked of
  // the DFF without a point.
  EXPECT_EQ(comparisonScale(*dff, shifted), 1e7);
  EXPECT_TRUE(std::isnan(comparisonScale(*dff, nanShift)));
  // With a NaN scale even a gap of 1e-9 is refused, while identical values still compare equal.
  EXPECT_FALSE(nearlyEqualScaled(1.0, 1.0 + 1e-9, kNaN));
  EXPECT_TRUE(nearlyEqualScaled(1.0, 1.0, kNaN));
}

TEST(DffEvaluatorTest, ConstructorWritesConstantsAndLifts) {
  DffTestBuilder b;
  const auto x = b.floatVar();
  const auto c = b.constant(4.5);
  const auto lift = b.add(N::Lift);
  const auto sum = b.add(N::Sum, {x, c, lift}, {0});
  const auto dff = b.build();
  DffSolution point(*dff);
  // The entries follow node ids: x, c, lift, sum. The 99s are markers that show which entries the
  // constructor overwrites.
  point.values = {2.0, 99.0, 99.0, 99.0};
  const NlpParameters params;
  DffEvaluator evaluator(params, point);
  // The constant and the Lift node are set to 4.5 and 0, while the variable and the still
  // unevaluated Sum keep what they had. A value stored for a constant before construction is
  // therefore lost.
  EXPECT_EQ(point.values, (std::vector<double>{2.0, 4.5, 0.0, 99.0}));
  evaluator.evaluate();
  EXPECT_EQ(point.values[sum], 6.5);
  EXPECT_EQ(evaluator.nanNodes, 0u);
  // Changing a variable and calling evaluate() again is enough; the same evaluator serves many
  // points.
  point.values[x] = kNaN;
  evaluator.evaluate();
  EXPECT_EQ(evaluator.nanNodes, 2u);  // the variable itself counts
}

TEST(DffEvaluatorTest, ExternalCalls) {
  DffTestBuilder b;
  const auto x = b.floatVar();
  const auto y = b.floatVar();
  const auto ext = b.add(N::Ext);
  // Operand 0 names the external function and the remaining operands are its arguments. The
  // function returns NaN unless it gets exactly two, so the result 5 - 3 = 2 also shows that the
  // Ext node is not passed along.
  const auto call = b.add(N::ExtCall, {ext, x, y});
  b.dff().externalFunctions.emplace(
      ext, ExternalFunctionEntry{[](const std::vector<double>& a) { return a.size() == 2 ? a[0] - a[1] : kNaN; }, {}});
  const auto dff = b.build();
  DffSolution point(*dff);
  point.values[x] = 5;
  point.values[y] = 3;
  const NlpParameters params;
  DffEvaluator evaluator(params, point);
  evaluator.evaluate();
  EXPECT_EQ(point.values[call], 2.0);

  DffTestBuilder e;
  const auto emptyExt = e.add(N::Ext);
  e.add(N::ExtCall, {emptyExt, e.floatVar()});
  // The entry holds an empty std::function. Calling it throws std::bad_function_call, which
  // evaluate() lets through to the caller.
  e.dff().externalFunctions.emplace(emptyExt, ExternalFunctionEntry{});
  const auto emptyDff = e.build();
  DffSolution emptyPoint(*emptyDff);
  DffEvaluator emptyEvaluator(params, emptyPoint);
  EXPECT_THROW(emptyEvaluator.evaluate(), std::bad_function_call);
}

TEST(DffEvaluatorTest, ObjectiveLevelCountsLiftedGroups) {
  DffTestBuilder b;
  const auto x = b.floatVar();
  const auto y = b.floatVar();
  b.objective(x, true);
  b.objective(y, false);
  // The sizes are distinct powers of ten, so a total shows which groups went into it. Level 0 adds
  // the first two groups, 1 + 10 = 11, and level 1 adds the third as well, 111.
  b.liftedByGroup({1, 10, 100});
  const auto dff = b.build();
  const ObjectiveLevel first(*dff, 0);
  const ObjectiveLevel second(*dff, 1);
  EXPECT_EQ(first.liftedCount, 11u);
  EXPECT_EQ(second.liftedCount, 111u);
  EXPECT_EQ(first.objectiveNode, x);
  EXPECT_EQ(second.objectiveNode, y);
  EXPECT_EQ(first.nbEarlierObjectives, 0u);
  EXPECT_EQ(first.referenceValues, (std::vector<double>{-kInf, kInf}));
}

TEST(DffEvaluatorTest, FreshStatisticsCountAsViolated) {
  DffTestBuilder b;
  b.objective(b.floatVar(), true);
  // One objective takes two groups here, and level 0 counts 0 + 1 = 1 lifted entry.
  b.liftedByGroup({0, 1});
  const auto dff = b.build();
  DffSolution point(*dff);
  const NlpParameters params;
  DffEvaluator evaluator(params, point);
  EXPECT_EQ(evaluator.violationCount, 4294967295u);
  EXPECT_TRUE(std::isnan(evaluator.objective));
  EXPECT_TRUE(std::isnan(evaluator.maxViolation));
  evaluator.evaluate();
  evaluator.computeStatistics(ObjectiveLevel(*dff, 0));
  // The lifted entry keeps the point at the largest 32-bit count even after the statistics are
  // computed, so such a point never looks feasible at this level.
  EXPECT_EQ(evaluator.violationCount, 4294967295u);
  EXPECT_EQ(evaluator.undefinedCount, 2147483647u);
  EXPECT_EQ(evaluator.falseLogicalCount, 0u);
  // The variable was never assigned, so this relies on a new DffSolution starting at 0.
  EXPECT_EQ(evaluator.objective, 0.0);
}

// A model over x (float), n (integer) and b (integer in [0, 1]):
//   minimise x;  maximise n (objective 1);
//   x <= 2 (Leq), x + n == 5 (Eq), n > 1 (Gt), Or(b, Lt(x, 0)) (logical).
struct StatisticsModel {
  StatisticsModel() {
    DffTestBuilder b;
    x = b.floatVar();
    n = b.intVar(0, 10);
    flag = b.intVar(0, 1);
    leq = b.add(N::Leq, {x, b.constant(2)});
    eq = b.add(N::Eq, {b.add(N::Sum, {x, n}, {0}), b.constant(5)});
    gt = b.add(N::Gt, {n, b.constant(1)});
    // With flag = 1 the Or is decided by its first operand, so it holds even when x is NaN.
    logical = b.add(N::Or, {flag, b.add(N::Lt, {x, b.constant(0)})});
    for (auto c : {leq, eq, gt, logical}) b.constraint(c);
    b.objective(x, true);
    b.objective(n, false);
    dff = b.build();
    // The point takes its layout from the DFF and the evaluator works on the point, so they are
    // created in this order.
    point = std::make_unique<DffSolution>(*dff);
    evaluator = std::make_unique<DffEvaluator>(params, *point);
  }
  // Sets the three variables, then evaluates, then computes the statistics; that order matters
  // because the statistics read the node values. The returned reference is to the one shared
  // evaluator, so a further call overwrites results seen through it.
  DffEvaluator& at(double xv, double nv, double flagv, const ObjectiveLevel& level) {
    point->values[x] = xv;
    point->values[n] = nv;
    point->values[flag] = flagv;
    evaluator->evaluate();
    evaluator->computeStatistics(level);
    return *evaluator;
  }
  std::uint64_t x, n, flag, leq, eq, gt, logical;
  std::unique_ptr<LightDff> dff;
  std::unique_ptr<DffSolution> point;
  NlpParameters params;
  // Declared last so that it is destroyed first, while the parameters, the point and the DFF still
  // exist.
  std::unique_ptr<DffEvaluator> evaluator;
};

TEST(DffEvaluatorTest, StatisticsOfAFeasiblePoint) {
  StatisticsModel m;
  // The point sits right on the boundary: 2 <= 2 and 2 + 3 == 5 hold with no slack, 3 > 1 holds,
  // and the flag makes the Or true.
  const DffEvaluator& e = m.at(2, 3, 1, ObjectiveLevel(*m.dff, 0));
  EXPECT_EQ(e.violationCount, 0u);
  EXPECT_EQ(e.objective, 2.0);
  EXPECT_EQ(e.maxViolation, 0.0);
  EXPECT_EQ(e.maxRelativeViolation, 0.0);
  EXPECT_EQ(e.sumSquaredViolations, 0.0);
  EXPECT_EQ(e.unsatisfiedCount, 0u);
  EXPECT_EQ(e.falseLogicalCount, 0u);
}

TEST(DffEvaluatorTest, StatisticsOfAViolatingPoint) {
  StatisticsModel m;
  // x = 4 breaks x <= 2 by 2 and x + n == 5 by 1.5; n = 2.5 is no integer;
  // the Or is false (b = 0, x >= 0).
  const DffEvaluator& e = m.at(4, 2.5, 0, ObjectiveLevel(*m.dff, 1));
  // The sign is flipped for a maximised objective, so a smaller value is better in both
  // directions.
  EXPECT_EQ(e.objective, -2.5);  // maximised
  // The Leq, the Eq and the Or fail; 2.5 > 1 still holds.
  EXPECT_EQ(e.unsatisfiedCount, 3u);
  EXPECT_EQ(e.integralityViolations, 1u);
  EXPECT_EQ(e.falseLogicalCount, 1u);
  EXPECT_EQ(e.undefinedCount, 0u);
  EXPECT_EQ(e.objectiveDefects, 0u);
  // Three unsatisfied constraints plus one integrality violation. The false Or is already among
  // the three and is not added again through falseLogicalCount.
  EXPECT_EQ(e.violationCount, 4u);
  EXPECT_EQ(e.maxViolation, 2.0);
  EXPECT_EQ(e.maxRelativeViolation, 0.5);  // (4 - 2) / 4
  // Only the numeric gaps 2 and 1.5 enter the sum; the false Or has no gap to add.
  EXPECT_EQ(e.sumSquaredViolations, 4.0 + 2.25);
}

TEST(DffEvaluatorTest, EarlierObjectivesMustNotWorsen) {
  StatisticsModel m;
  ObjectiveLevel level(*m.dff, 1);
  level.nbEarlierObjectives = 1;
  level.referenceValues[0] = 1.0;  // best x found so far
  // Objective 0 is minimised, so x = 2 against a reference of 1 is a worsening. All constraints
  // hold at this point, so the defect alone makes violationCount 1.
  EXPECT_EQ(m.at(2, 3, 1, level).objectiveDefects, 1u);
  EXPECT_EQ(m.evaluator->violationCount, 1u);
  level.referenceValues[0] = 2.0 - 1e-5;  // within the gap limit
  EXPECT_EQ(m.at(2, 3, 1, level).objectiveDefects, 0u);
  level.referenceValues[0] = kInf;  // nothing to compare with
  EXPECT_EQ(m.at(2, 3, 1, level).objectiveDefects, 0u);
  // The infinite reference is still set, so it is the undefined objective value itself that counts
  // as a defect here.
  EXPECT_EQ(m.at(kNaN, 3, 1, level).objectiveDefects, 1u);
  // Undefined x: the NaN nodes count, the NaN constraints are skipped.
  EXPECT_EQ(m.evaluator->undefinedCount, m.evaluator->nanNodes);
  // Without this check the equality above would also pass with both counts at 0.
  EXPECT_GT(m.evaluator->nanNodes, 0u);
}

TEST(DffEvaluatorTest, InfiniteObjectiveIsADefect) {
  StatisticsModel m;
  // For a minimised objective -inf would beat any finite value, yet it must be counted as a defect
  // and not as an optimum.
  const DffEvaluator& e = m.at(-kInf, 3, 1, ObjectiveLevel(*m.dff, 0));
  EXPECT_EQ(e.objectiveDefects, 1u);
  // Only a lower bound is asserted: x + n is infinite here too, so the total also depends on how
  // the equality constraint is counted.
  EXPECT_GE(e.violationCount, 1u);
}

TEST(DffEvaluatorTest, NonBooleanConstraintValuesCountOnce) {
  // A constraint whose value is 3 (an If over non-boolean branches) is not
  // satisfied and must not offset the violation of another constraint.
  DffTestBuilder b;
  const auto x = b.floatVar();
  const auto three = b.add(N::If, {b.constant(1), b.constant(3), b.constant(1)});
  const auto violated = b.add(N::Leq, {x, b.constant(0)});
  b.constraint(three);
  b.constraint(violated);
  b.objective(x, true);
  const auto dff = b.build();
  DffSolution point(*dff);
  point.values[x] = 1;
  const NlpParameters params;
  DffEvaluator evaluator(params, point);
  evaluator.evaluate();
  evaluator.computeStatistics(ObjectiveLevel(*dff, 0));
  // A count formed as the number of constraints minus the sum of their values would give 2 - (3 +
  // 0) = -1. Each constraint has to be tested on its own.
  EXPECT_EQ(evaluator.unsatisfiedCount, 2u);
  EXPECT_EQ(evaluator.violationCount, 2u);
}

}  // namespace dff_evaluator_test
}  // namespace vorlan
