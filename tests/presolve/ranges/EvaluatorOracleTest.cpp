// The value ranges and the operand tightening of the scalar kinds against
// the model's own evaluator. Each instance is one node over leaves with
// random small ranges whose ends come from a pool of awkward values (both
// zeros, the infinities, 1e-7, huge values, single points). The operands'
// sample points (the ends, both zeros when the range holds 0, the pool
// values inside, random inner points) are fed to the matching model operator
// over constants, and the model evaluates them:
//  - upward: every defined value the evaluator gives lies in the node's
//    computed range (an undefined value is a failure of the node, which its
//    failability answers for, not its range);
//  - downward: with the node's bounds narrowed at random (a comparison fixed
//    to true or to false), propagation keeps every sample point whose value
//    lies in those bounds (or fails, on a failable node), and reports an
//    inconsistency only when no such point exists.
// Fixed seeds; a failure prints the instance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/NumericHelpers.h"
#include "core/RoundingModeGuard.h"
#include "model/EvaluationTestModel.h"
#include "model/OperatorCodes.h"
#include "presolve/TolerantComparisons.h"
#include "presolve/graph/PDag.h"
#include "presolve/ranges/NodeRanges.h"

namespace vorlan {
namespace evaluator_oracle_test {

constexpr double kInf = std::numeric_limits<double>::infinity();

// How an operand is built: a float leaf read from a double constant, an
// integer leaf from an integer constant, a boolean leaf from a boolean one.
enum class Shape : std::uint8_t { Double, Integer, Boolean };

struct KindCase {
  const char* name;
  NodeKind kind;
  std::uint8_t code;  // the model operator
  std::vector<Shape> operands;
  SubValueType result;
  double value = 0;                  // the node's constant part
  std::vector<double> coefficients;  // of a scalar_sum
  bool square = false;               // one operand, taken twice
};

const std::vector<KindCase>& kindCases() {
  using namespace kind;
  constexpr Shape D = Shape::Double;
  constexpr Shape I = Shape::Integer;
  constexpr Shape B = Shape::Boolean;
  constexpr SubValueType F = subvalue::kFloat;
  constexpr SubValueType N = subvalue::kInt;
  constexpr SubValueType L = subvalue::kBool;
  static const std::vector<KindCase> cases = {
      {"sum", kSum, op::kSum, {D, D}, F, 0, {}},
      {"sub", kScalarSum, op::kSub, {D, D}, F, 0, {1, -1}},
      {"prod", kProduct, op::kProd, {D, D}, F, 1, {}},
      {"square", kProduct, op::kProd, {D}, F, 1, {}, true},
      {"scaled square", kProduct, op::kProd, {D}, F, -2.5, {}, true},
      {"max", kMax, op::kMax, {D, D}, F, -kInf, {}},
      {"min", kMin, op::kMin, {D, D}, F, kInf, {}},
      {"abs", kAbs, op::kAbs, {D}, F, 0, {}},
      {"dist", kDistance, op::kDist, {D, D}, F, 0, {}},
      {"div", kDoubleDivide, op::kDiv, {D, D}, F, 0, {}},
      {"div by an integer", kDoubleDivide, op::kDiv, {D, I}, F, 0, {}},
      {"mod", kModulo, op::kMod, {I, I}, N, 0, {}},
      {"pow", kDoublePow, op::kPow, {D, D}, F, 0, {}},
      {"pow of an integer", kDoublePow, op::kPow, {I, D}, F, 0, {}},
      {"log", kDoubleLog, op::kLog, {D}, F, 0, {}},
      {"exp", kDoubleExp, op::kExp, {D}, F, 0, {}},
      {"sqrt", kDoubleSqrt, op::kSqrt, {D}, F, 0, {}},
      {"sin", kDoubleSin, op::kSin, {D}, F, 0, {}},
      {"cos", kDoubleCos, op::kCos, {D}, F, 0, {}},
      {"tan", kDoubleTan, op::kTan, {D}, F, 0, {}},
      {"floor", kDoubleFloor, op::kFloor, {D}, N, 0, {}},
      {"ceil", kDoubleCeil, op::kCeil, {D}, N, 0, {}},
      {"round", kDoubleRound, op::kRound, {D}, N, 0, {}},
      {"iif", kIf, op::kIf, {B, D, D}, F, 0, {}},
      {"eq", kDoubleEq, op::kEq, {D, D}, L, 0, {}},
      {"neq", kDoubleNeq, op::kNeq, {D, D}, L, 0, {}},
      {"leq", kDoubleLeq, op::kLeq, {D, D}, L, 0, {}},
      {"geq", kDoubleGeq, op::kGeq, {D, D}, L, 0, {}},
      {"lt", kDoubleLt, op::kLt, {D, D}, L, 0, {}},
      {"gt", kDoubleGt, op::kGt, {D, D}, L, 0, {}},
      // Integer operands read as doubles: the integer infinities are the
      // numbers -2^63 and 2^63 there.
      {"sum of an integer", kSum, op::kSum, {I, D}, F, 0, {}},
      {"sub of an integer", kScalarSum, op::kSub, {D, I}, F, 0, {1, -1}},
      {"prod of an integer", kProduct, op::kProd, {I, D}, F, 1, {}},
      {"square of an integer", kProduct, op::kProd, {I}, F, -2.5, {}, true},
      {"max of an integer", kMax, op::kMax, {I, D}, F, -kInf, {}},
      {"min of an integer", kMin, op::kMin, {D, I}, F, kInf, {}},
      {"dist of an integer", kDistance, op::kDist, {I, D}, F, 0, {}},
      {"div of integers", kDoubleDivide, op::kDiv, {I, I}, F, 0, {}},
      {"div of an integer", kDoubleDivide, op::kDiv, {I, D}, F, 0, {}},
      {"pow to an integer", kDoublePow, op::kPow, {D, I}, F, 0, {}},
      {"pow of integers", kDoublePow, op::kPow, {I, I}, F, 0, {}},
      {"log of an integer", kDoubleLog, op::kLog, {I}, F, 0, {}},
      {"exp of an integer", kDoubleExp, op::kExp, {I}, F, 0, {}},
      {"sqrt of an integer", kDoubleSqrt, op::kSqrt, {I}, F, 0, {}},
      {"sin of an integer", kDoubleSin, op::kSin, {I}, F, 0, {}},
      {"cos of an integer", kDoubleCos, op::kCos, {I}, F, 0, {}},
      {"tan of an integer", kDoubleTan, op::kTan, {I}, F, 0, {}},
      {"floor of an integer", kDoubleFloor, op::kFloor, {I}, N, 0, {}},
      {"iif of an integer", kIf, op::kIf, {B, I, D}, F, 0, {}},
      {"eq of an integer", kDoubleEq, op::kEq, {I, D}, L, 0, {}},
      {"neq of an integer", kDoubleNeq, op::kNeq, {D, I}, L, 0, {}},
      {"leq of an integer", kDoubleLeq, op::kLeq, {I, D}, L, 0, {}},
      {"geq of an integer", kDoubleGeq, op::kGeq, {D, I}, L, 0, {}},
      {"lt of an integer", kDoubleLt, op::kLt, {I, D}, L, 0, {}},
      {"gt of an integer", kDoubleGt, op::kGt, {D, I}, L, 0, {}},
  };
  return cases;
}

const std::vector<double> kDoublePool = {-kInf, -1e300, -1e6, -3, -2, -1, -0.5, -1e-7, -0.0, 0.0,
                                         1e-7,  0.5,    1,    2,  3,  1e6, 1e300, kInf};
// 0x1p63 - 1024 is the largest double below 2^63.
const std::vector<double> kIntegerPool = {-kInf, -0x1p63 + 1024, -1e6, -7, -3, -2, -1, 0, 1,
                                          2,     3,              7,    1e6, 0x1p63 - 1024, kInf};

class Generator {
public:
  explicit Generator(std::uint32_t seed) : rng_(seed) {}

  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
  double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
  int integer(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  double pick(const std::vector<double>& xs) { return xs[static_cast<std::size_t>(integer(0, int(xs.size()) - 1))]; }

  double end(Shape shape) {
    if (shape == Shape::Integer) return chance(0.7) ? pick(kIntegerPool) : integer(-20, 20);
    if (chance(0.6)) return pick(kDoublePool);
    return chance(0.5) ? uniform(-10, 10) : std::ldexp(uniform(-1, 1), integer(-30, 30));
  }

  DoubleInterval range(Shape shape) {
    if (shape == Shape::Boolean) {
      const int lo = integer(0, 1);
      return {double(lo), chance(0.5) ? 1.0 : double(lo)};
    }
    const double a = end(shape);
    // An integer range may be the single point of an integer infinity.
    if (chance(0.25) && (std::isfinite(a) || shape == Shape::Integer)) return {a, a};
    const double b = end(shape);
    if (b < a) return {b, a};
    return {a, b};
  }

  // Points of r: its ends, both zeros when it holds 0, pool values and
  // random values inside.
  std::vector<double> points(DoubleInterval r, Shape shape) {
    std::vector<double> xs = {r.lo, r.hi};
    if (shape == Shape::Boolean) return r.lo == r.hi ? std::vector<double>{r.lo} : std::vector<double>{0, 1};
    if (r.lo <= 0 && 0 <= r.hi) {
      xs.push_back(0.0);
      if (shape == Shape::Double) xs.push_back(-0.0);
    }
    for (double v : shape == Shape::Integer ? kIntegerPool : kDoublePool)
      if (r.lo < v && v < r.hi && chance(0.4)) xs.push_back(v);
    for (int k = 0; k < 2; ++k) {
      const double lo = std::max(r.lo, -1e9);
      const double hi = std::min(r.hi, 1e9);
      if (!(lo < hi)) break;
      const double v = uniform(lo, hi);
      xs.push_back(shape == Shape::Integer ? std::round(v) : v);
    }
    return xs;
  }

private:
  std::mt19937 rng_;
};

// The model's value of `code` over constants of `values`; NaN when
// undefined. Integer results are read as doubles (the integer infinities as
// IEEE infinities).
class ModelOracle {
public:
  ModelOracle(const KindCase& c, const std::vector<std::vector<double>>& points) : case_(c) {
    std::vector<double> current(points.size());
    build(points, current, 0);
    t_.close();
  }

  // The value of the k-th combination in the order forEachCombination walks.
  double value(std::size_t k) {
    const std::uint32_t e = expressions_[k];
    if (t_.model.type(e) == ExprType::Double) return t_.solution->doubleValue(e);
    return int64ToDouble(t_.solution->intValue(e));
  }

  std::size_t size() const { return expressions_.size(); }
  const std::vector<double>& combination(std::size_t k) const { return combinations_[k]; }

private:
  std::uint32_t constant(Shape shape, double v) {
    if (shape == Shape::Double) return t_.real(v);
    if (v == kInf) return t_.integer(kIntPlusInfinity);
    if (v == -kInf) return t_.integer(kIntMinusInfinity);
    return t_.integer(static_cast<std::int64_t>(v));
  }

  void build(const std::vector<std::vector<double>>& points, std::vector<double>& current, std::size_t i) {
    if (i == points.size()) {
      std::vector<std::uint32_t> operands;
      for (std::size_t j = 0; j < current.size(); ++j) operands.push_back(constant(case_.operands[j], current[j]));
      if (case_.square) operands.push_back(operands.front());
      if (case_.value != 1 && case_.square) operands.push_back(t_.real(case_.value));
      expressions_.push_back(t_.node(case_.code, operands));
      combinations_.push_back(current);
      return;
    }
    for (double v : points[i]) {
      current[i] = v;
      build(points, current, i + 1);
    }
  }

  const KindCase& case_;
  EvaluationTestModel t_;
  std::vector<std::uint32_t> expressions_;
  std::vector<std::vector<double>> combinations_;
};

bool inside(double v, DoubleInterval r) { return !r.isEmpty() && r.lo <= v && v <= r.hi; }

std::string numberText(double v) {
  std::ostringstream out;
  out.precision(17);
  out << v;
  return out.str();
}

std::string rangeText(DoubleInterval r) {
  if (r.isEmpty()) return "[empty]";
  return "[" + numberText(r.lo) + ", " + numberText(r.hi) + "]";
}

struct Instance {
  PDag dag;
  PNode node;
  std::vector<PNode> leaves;
  std::vector<DoubleInterval> ranges;

  std::string text() const {
    std::string out;
    for (std::size_t i = 0; i < ranges.size(); ++i) out += " operand " + std::to_string(i) + " " + rangeText(ranges[i]);
    return out;
  }
};

void buildInstance(Instance& in, const KindCase& c, Generator& g) {
  in.node = in.dag.addNode(c.kind, c.result);
  for (const Shape shape : c.operands) {
    const DoubleInterval r = g.range(shape);
    const bool isFloat = shape == Shape::Double;
    const SubValueType sub = shape == Shape::Boolean ? subvalue::kBool : isFloat ? subvalue::kFloat : subvalue::kInt;
    const NodeKind leafKind = shape == Shape::Boolean ? kind::kBoolean : isFloat ? kind::kFloat : kind::kInteger;
    const PNode leaf = in.dag.addNode(leafKind, sub);
    leaf.setBounds(r);
    leaf.setFailable(false);
    in.node.addOperand(leaf);
    in.leaves.push_back(leaf);
    in.ranges.push_back(r);
  }
  if (c.square) in.node.addOperand(in.leaves.front());
  for (double w : c.coefficients) in.node.addCoefficient(w);
  in.dag.setValue(in.node.index, c.value);
}

std::string combinationText(const std::vector<double>& xs) {
  std::string out;
  for (double x : xs) out += " " + numberText(x);
  return out;
}

// Bounds for the node: a comparison fixed to one outcome, else a random
// part of its range.
DoubleInterval narrowedBounds(const KindCase& c, DoubleInterval range, Generator& g) {
  if (c.result == subvalue::kBool) {
    const double v = g.chance(0.5) ? 1 : 0;
    return {v, v};
  }
  const double a = g.chance(0.5) ? range.lo : g.end(Shape::Double);
  const double b = g.chance(0.5) ? range.hi : g.end(Shape::Double);
  DoubleInterval r = a <= b ? DoubleInterval{a, b} : DoubleInterval{b, a};
  r = intersectDoubleIntervals(r, range);
  if (c.result == subvalue::kInt && !r.isEmpty()) r = {std::ceil(r.lo), std::floor(r.hi)};
  return r;
}

void runOracle(std::uint32_t seed, int instancesPerKind) {
  Generator g(seed);
  for (const KindCase& c : kindCases()) {
    for (int t = 0; t < instancesPerKind; ++t) {
      Instance in;
      buildInstance(in, c, g);
      std::vector<std::vector<double>> points;
      for (std::size_t i = 0; i < in.ranges.size(); ++i) points.push_back(g.points(in.ranges[i], c.operands[i]));
      ModelOracle oracle(c, points);

      // Upward.
      DoubleInterval range;
      {
        RoundingModeGuard downward(RoundingModeGuard::kDownward);
        range = in.node.computeFloatBounds();
      }
      for (std::size_t k = 0; k < oracle.size(); ++k) {
        const double v = oracle.value(k);
        if (std::isnan(v)) continue;
        ASSERT_TRUE(inside(v, range)) << c.name << " instance " << t << ":" << in.text() << "\n  range "
                                      << rangeText(range) << " misses the value " << numberText(v) << " at"
                                      << combinationText(oracle.combination(k));
      }

      // Downward.
      if (range.isEmpty()) continue;
      const DoubleInterval bounds = narrowedBounds(c, range, g);
      if (bounds.isEmpty()) continue;
      const bool failable = g.chance(0.3);
      in.node.setBounds(bounds);
      in.node.setFailable(failable);
      PropagationResult result;
      {
        RoundingModeGuard downward(RoundingModeGuard::kDownward);
        result = in.node.propagateOperandBounds();
      }
      bool anyKept = false;
      for (std::size_t k = 0; k < oracle.size(); ++k) {
        const double v = oracle.value(k);
        if (std::isnan(v) ? !failable : !inside(v, bounds)) continue;
        anyKept = true;
        const std::vector<double>& xs = oracle.combination(k);
        for (std::size_t i = 0; i < xs.size(); ++i) {
          ASSERT_TRUE(inside(xs[i], in.leaves[i].getBounds()))
              << c.name << " instance " << t << ":" << in.text() << "\n  node bounds " << rangeText(bounds)
              << (failable ? " (failable)" : "") << ": operand " << i << " narrowed to "
              << rangeText(in.leaves[i].getBounds()) << " loses" << combinationText(xs) << " of value "
              << numberText(v);
        }
      }
      ASSERT_FALSE(result == PropagationResult::Infeasible && anyKept)
          << c.name << " instance " << t << ":" << in.text() << "\n  node bounds " << rangeText(bounds)
          << ": refuted although a point is feasible";
    }
  }
}

TEST(EvaluatorOracleTest, RangesAndTighteningKeepEveryValueTheEvaluatorGives) { runOracle(20261218, 150); }

// The comparisons over ranges against the model's comparisons of the points
// of the ranges: True only when every pair compares true, False only when
// none does.
TEST(EvaluatorOracleTest, RangeComparisonsAgreeWithTheEvaluatorAtEveryPoint) {
  struct Comparison {
    const char* name;
    std::uint8_t code;
    std::function<RangeTruth(DoubleInterval, DoubleInterval)> decide;
  };
  const Comparison comparisons[] = {
      {"eq", op::kEq, [](DoubleInterval a, DoubleInterval b) { return rangeEqual(a, b, 1); }},
      {"neq", op::kNeq, [](DoubleInterval a, DoubleInterval b) { return rangeNotEqual(a, b); }},
      {"leq", op::kLeq, [](DoubleInterval a, DoubleInterval b) { return rangeLessEqual(a, b, 1); }},
      {"lt", op::kLt, [](DoubleInterval a, DoubleInterval b) { return rangeLess(a, b); }},
  };
  Generator g(7031);
  // Ranges near one another, where the tolerance decides.
  const auto nearRange = [&g](double centre) {
    const double a = centre + std::ldexp(g.uniform(-4, 4), g.integer(-24, -18)) * std::max(1.0, std::fabs(centre));
    const double b = g.chance(0.4) ? a : a + std::ldexp(g.uniform(0, 4), g.integer(-24, -18));
    return DoubleInterval{a, b};
  };
  for (const Comparison& c : comparisons) {
    for (int t = 0; t < 400; ++t) {
      const double centre = g.pick({0, 1, -1, 1e6, -3.5, 1e-7});
      const DoubleInterval a = t % 3 == 0 ? g.range(Shape::Double) : nearRange(centre);
      const DoubleInterval b = t % 3 == 0 ? g.range(Shape::Double) : nearRange(centre);
      RangeTruth truth;
      {
        RoundingModeGuard downward(RoundingModeGuard::kDownward);
        truth = c.decide(a, b);
      }
      const KindCase k{c.name, kind::kDoubleEq, c.code, {Shape::Double, Shape::Double}, subvalue::kBool, 0, {}};
      ModelOracle oracle(k, {g.points(a, Shape::Double), g.points(b, Shape::Double)});
      for (std::size_t i = 0; i < oracle.size(); ++i) {
        const double v = oracle.value(i);
        if (std::isnan(v)) continue;
        const bool wrong = (truth == RangeTruth::True && v != 1) || (truth == RangeTruth::False && v != 0);
        ASSERT_FALSE(wrong) << c.name << " of " << rangeText(a) << " and " << rangeText(b) << " decided "
                            << (truth == RangeTruth::True ? "true" : "false") << ", the evaluator gives " << v
                            << " at" << combinationText(oracle.combination(i));
      }
    }
  }
}

// The decisions are not vacuous: numbers within the tolerance compare
// equal, numbers beyond it are told apart.
TEST(EvaluatorOracleTest, RangeComparisonsDecideOnEitherSideOfTheTolerance) {
  const struct {
    DoubleInterval a, b;
    RangeTruth eq, neq, leq, lt;
  } cases[] = {
      {{1e-7, 1e-7}, {0, 0}, RangeTruth::True, RangeTruth::False, RangeTruth::True, RangeTruth::False},
      {{0, 0}, {1e-7, 1e-7}, RangeTruth::True, RangeTruth::False, RangeTruth::True, RangeTruth::False},
      {{1e-5, 1e-5}, {0, 0}, RangeTruth::False, RangeTruth::True, RangeTruth::False, RangeTruth::False},
      {{0, 0}, {1e-5, 2}, RangeTruth::False, RangeTruth::True, RangeTruth::True, RangeTruth::True},
      {{0, 1}, {1, 2}, RangeTruth::Open, RangeTruth::Open, RangeTruth::True, RangeTruth::Open},
      {{1e6, 1e6}, {1e6 + 1.5, 1e6 + 1.5}, RangeTruth::True, RangeTruth::False, RangeTruth::True, RangeTruth::False},
      {{kInf, kInf}, {1e308, 1e308}, RangeTruth::False, RangeTruth::True, RangeTruth::False, RangeTruth::False},
  };
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  for (const auto& c : cases) {
    SCOPED_TRACE(rangeText(c.a) + " against " + rangeText(c.b));
    EXPECT_EQ(rangeEqual(c.a, c.b, 1), c.eq);
    EXPECT_EQ(rangeNotEqual(c.a, c.b), c.neq);
    EXPECT_EQ(rangeLessEqual(c.a, c.b, 1), c.leq);
    EXPECT_EQ(rangeLess(c.a, c.b), c.lt);
  }
  // A larger scale widens what eq, leq and geq cannot refute.
  EXPECT_EQ(rangeEqual({0, 0}, {1.5, 1.5}, 1e6), RangeTruth::Open);
  EXPECT_EQ(rangeEqual({0, 0}, {3, 3}, 1e6), RangeTruth::False);
}

}  // namespace
}  // namespace vorlan
