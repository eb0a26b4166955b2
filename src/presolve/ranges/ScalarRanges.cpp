// Upward value ranges of the scalar kinds, and the dispatcher over every
// kind.
//
// A node's range is computed from its operands' bounds only, by interval
// arithmetic that rounds outward (the caller holds rounding toward -inf;
// the interval functions take their upper ends by negation, the
// trigonometric rules switch to round-to-nearest and widen by one ulp).
// Two rules look further than one operand at a time: a product whose
// factors are one unknown repeated (x * x * 3) is bounded as a power, which
// keeps its sign, and a sum of counts of the sets of a family under a
// partition-like constraint is bounded by the family's universe.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "presolve/IntervalArithmetic.h"
#include "presolve/SaturatedHelpers.h"
#include "presolve/TolerantComparisons.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PNodeList.h"
#include "presolve/ranges/NodeRanges.h"

namespace vorlan {

namespace {

using namespace ranges;
// Integers up to this magnitude are exact doubles.
constexpr double kExactIntegerLimit = 0x1p53;
constexpr double kPi = 3.141592653589793;

DoubleInterval negate(DoubleInterval x) noexcept { return x.isEmpty() ? x : DoubleInterval{-x.hi, -x.lo}; }

DoubleInterval point(double c) noexcept { return pointDoubleInterval(c); }

bool isSinglePoint(DoubleInterval x) noexcept { return !x.isEmpty() && x.lo == x.hi; }

// [max(lo, 0), min(hi, 1)]; an empty x stays as it is.
DoubleInterval clampToBool(DoubleInterval x) noexcept {
  if (x.isEmpty()) return x;
  return makeDoubleInterval(std::max(x.lo, 0.0), std::min(x.hi, 1.0));
}

bool isDoubleComparison(NodeKind k) noexcept {
  using namespace kind;
  return k == kDoubleEq || k == kDoubleNeq || k == kDoubleGeq || k == kDoubleGt || k == kDoubleLeq ||
         k == kDoubleLt;
}

constexpr double kTwoTo63 = 9223372036854775808.0;

bool isRounding(NodeKind k) noexcept {
  return k == kind::kDoubleFloor || k == kind::kDoubleCeil || k == kind::kDoubleRound;
}

bool isIntegral(PNode x) {
  return nodeValueTypeOf(x.type()) == NodeValueType::Scalar && x.subValueType() != subvalue::kFloat;
}

// The range of operand x as the node reads it. A double-valued node, and a
// double comparison, reads an integral operand as a double, its infinities
// then being the plain numbers -2^63 and 2^63. The rounding kinds copy an
// integral operand as it is.
DoubleInterval readRange(PNode node, PNode x) {
  const NodeKind k = node.type();
  const bool readsDoubles = !isRounding(k) && (node.subValueType() == subvalue::kFloat || isDoubleComparison(k));
  if (!readsDoubles || !isIntegral(x)) return x.getBounds();
  return integralReadAsDouble(x.getBounds());
}

// --- Logic, extrema ---

// Combines the operands' ranges end by end with `pick` (min or max) from
// `start`; an empty operand or start gives [1, -1].
template <class Pick>
DoubleInterval combineEnds(PNode node, DoubleInterval start, Pick pick) {
  DoubleInterval r = start;
  if (r.isEmpty()) return DoubleInterval::empty();
  for (PNode x : node.operands()) {
    const DoubleInterval b = readRange(node, x);
    if (b.isEmpty()) return DoubleInterval::empty();
    r = {pick(r.lo, b.lo), pick(r.hi, b.hi)};
  }
  return r;
}

double minOf(double a, double b) noexcept { return std::min(a, b); }
double maxOf(double a, double b) noexcept { return std::max(a, b); }

// The range of the term w * x of a weighted node. An integer node's term
// is a saturated integer product: an infinite weight times 0 is 0.
DoubleInterval weightedTermRange(PNode node, double w, PNode x) {
  if (std::isnan(w)) return DoubleInterval::empty();
  if (node.subValueType() == subvalue::kFloat) return multiplyDoubleIntervals({w, w}, readRange(node, x));
  const std::int64_t a = toInt64Saturated(w);
  return toFloatInterval(multiplyIntIntervals({a, a}, toIntInterval(x.getBounds())));
}

// Each term w_i * operand i combined by `pick` from [c, c].
template <class Pick>
DoubleInterval scalarExtremumRange(PNode node, Pick pick) {
  DoubleInterval r = point(node.value());
  if (r.isEmpty()) return r;
  for (std::uint32_t i = 0; i < node.operandCount(); ++i) {
    const double w = i < node.coefficientCount() ? node.coefficient(i) : 1;
    const DoubleInterval term = weightedTermRange(node, w, node.operand(i));
    if (term.isEmpty()) return DoubleInterval::empty();
    r = {pick(r.lo, term.lo), pick(r.hi, term.hi)};
  }
  return r;
}

// --- Sums with the structural count bound ---

// The multiplicities of the collections counted under one structure node.
struct CountedCollections {
  PNode structure;                         // partition, disjoint or cover
  std::map<std::uint32_t, double> weight;  // collection index -> multiplicity
  bool repeated = false;                   // a scalar_sum met a collection twice
  DoubleInterval counted{0, 0};            // sum of the counted terms' own ranges
};

std::int64_t familyDomainSize(PNode family) {
  const auto* sizes = dynamic_cast<const DomainSizeDataSet*>(family.dataSet());
  return sizes == nullptr ? kIntUndefined : sizes->domainSize;
}

// The range of the counted total that the structure allows.
DoubleInterval structuralCountRange(const CountedCollections& c) {
  if (c.repeated) return kAll;
  const PNode family = c.structure.operand(0);
  const std::int64_t size = familyDomainSize(family);
  if (size == kIntUndefined) return DoubleInterval::empty();
  const double n = int64ToDouble(size);
  double a = kInf;
  double b = -kInf;
  double negatives = 0;
  double positives = 0;
  for (const auto& [collection, m] : c.weight) {
    a = std::min(a, m);
    b = std::max(b, m);
    (m <= 0 ? negatives : positives) += m;
  }
  const NodeKind shape = c.structure.type();
  if (shape == kind::kCover) {
    if (negatives != 0) a = negatives;
    if (positives != 0) b = positives;
  }
  if (c.weight.size() < family.operandCount()) {  // an absent collection counts 0 times
    a = std::min(a, 0.0);
    b = std::max(b, 0.0);
  }
  const DoubleInterval multiplicity{a, b};
  if (shape == kind::kDisjoint) {
    if (std::isinf(n)) return {0, kInf};
    return multiplyDoubleIntervals({0, n}, multiplicity);
  }
  return multiplyDoubleIntervals({n, n}, multiplicity);
}

// The exact range of an integer scalar_sum whose constant, weights and
// operand bounds are all finite integers: each term's ends are products of
// int64 values and the partial sums stay far below 2^127, so the ends add
// exactly and round outward once. The local search folds such a sum exactly
// too, and a product distributed over a sum leaves terms past the int64
// range whose sum is within it: x0 - 3037000502 x1 - 9111001499925999996
// with x1 = -4294967298 is about -3.93e18, while its middle term alone,
// saturated as an int64 product, read as -inf and made the range [-inf,
// -inf], which the search's finite value then violated. An end past the
// int64 range opens to the infinity of its side (a lower end above it
// stops at the largest double below 2^63), as the integer bounds encode it.
std::optional<DoubleInterval> exactWeightedIntegerSumRange(PNode node) {
  using Wide = __int128;
  const auto exact = [](double v) -> std::optional<Wide> {
    if (!(std::fabs(v) < kTwoTo63) || v != std::floor(v)) return std::nullopt;
    return static_cast<Wide>(static_cast<std::int64_t>(v));
  };
  const std::optional<Wide> c = exact(node.value());
  if (!c) return std::nullopt;
  Wide lo = *c;
  Wide hi = *c;
  for (std::uint32_t i = 0; i < node.operandCount(); ++i) {
    const PNode x = node.operand(i);
    if (!isIntegral(x)) return std::nullopt;
    const DoubleInterval b = x.getBounds();
    if (b.isEmpty()) return DoubleInterval::empty();
    const std::optional<Wide> w = exact(i < node.coefficientCount() ? node.coefficient(i) : 1);
    const std::optional<Wide> a = exact(b.lo);
    const std::optional<Wide> z = exact(b.hi);
    if (!w || !a || !z) return std::nullopt;
    lo += std::min(*w * *a, *w * *z);
    hi += std::max(*w * *a, *w * *z);
  }
  constexpr Wide kLimit = static_cast<Wide>(1) << 63;
  const auto down = [](Wide v) {
    double d = static_cast<double>(v);
    if (static_cast<Wide>(d) > v) d = nextDown(d);
    return d;
  };
  const auto up = [](Wide v) {
    double d = static_cast<double>(v);
    if (static_cast<Wide>(d) < v) d = nextUp(d);
    return d;
  };
  const double l = lo < -kLimit + 1 ? -kInf : lo >= kLimit - 1 ? nextDown(kTwoTo63) : down(lo);
  const double h = hi >= kLimit - 1 ? kInf : hi < -kLimit + 1 ? -nextDown(kTwoTo63) : up(hi);
  return DoubleInterval{l, h};
}

// [c, c] plus every term (w_i * operand i for scalar_sum), the counts over
// one structured family summed apart and narrowed by the structure.
DoubleInterval nodeSumRange(PNode node, bool weighted) {
  if (weighted && node.subValueType() != subvalue::kFloat) {
    bool counts = false;
    for (PNode x : node.operands()) counts = counts || x.type() == kind::kCount;
    if (!counts) {
      if (const std::optional<DoubleInterval> r = exactWeightedIntegerSumRange(node)) return *r;
    }
  }
  DoubleInterval others = point(node.value());
  CountedCollections counted;
  bool anyCounted = false;
  for (std::uint32_t i = 0; i < node.operandCount(); ++i) {
    const PNode x = node.operand(i);
    const double w = weighted ? (i < node.coefficientCount() ? node.coefficient(i) : 1) : 1;
    const DoubleInterval term = weighted ? weightedTermRange(node, w, x) : readRange(node, x);
    if (x.type() == kind::kCount && x.checkCollectionOperand(counted.structure)) {
      anyCounted = true;
      counted.counted = addDoubleIntervals(counted.counted, term);
      auto [it, inserted] = counted.weight.try_emplace(x.operand(0).index, 0.0);
      if (weighted && !inserted) counted.repeated = true;
      it->second += w;
    } else {
      others = addDoubleIntervals(others, term);
    }
  }
  if (!anyCounted) return others;
  return addDoubleIntervals(others, intersectDoubleIntervals(counted.counted, structuralCountRange(counted)));
}

// --- Product ---

// The model multiplies a double product's factors in its own order, with
// its constants where they stand; a range computed in another order holds
// the exact product, and the model's value lies within one rounding per
// factor of it. Each end moves out by that many doubles, and an end whose
// magnitude is near the underflow (overflow) threshold reaches 0 (the
// infinity of its side), where a rounding in another order may have gone.
DoubleInterval reorderedProductRange(DoubleInterval r, std::uint32_t factors) {
  if (r.isEmpty()) return r;
  constexpr double kTiny = 0x1p-960;
  constexpr double kHuge = 0x1p960;
  const auto lower = [factors](double v) {
    if (v < -kHuge) return -kInf;
    if (v < kTiny && v > 0) return 0.0;
    for (std::uint32_t k = 0; k <= factors; ++k) v = nextDown(v);
    return v;
  };
  return {lower(r.lo), -lower(-r.hi)};
}

// Integers multiply exactly in any order while the product stays within
// 2^53 (every partial product of non-zero integers is at most the whole).
bool exactIntegerProduct(PNode node, DoubleInterval r) {
  if (r.isEmpty() || r.lo < -kExactIntegerLimit || r.hi > kExactIntegerLimit) return false;
  if (!isIntegerValue(node.value())) return false;
  for (PNode x : node.operands()) {
    if (nodeValueTypeOf(x.type()) != NodeValueType::Scalar || x.subValueType() == subvalue::kFloat) return false;
  }
  return true;
}

// The integer product saturates: 0 times an infinity is 0, and a product
// beyond the int64 range is the infinity of its sign. As a product of two
// ranges it is bounded by its corners; an end beyond 2^53 moves out by one
// double, for the rounding of its double form.
DoubleInterval saturatedProductRange(DoubleInterval x, DoubleInterval y) {
  if (x.isEmpty()) return x;
  if (y.isEmpty()) return y;
  double lo = kInf;
  double hi = -kInf;
  for (const double a : {x.lo, x.hi}) {
    for (const double b : {y.lo, y.hi}) {
      const double c = a == 0 || b == 0 ? 0.0 : a * b;
      lo = std::min(lo, c);
      hi = std::max(hi, c);
    }
  }
  if (std::fabs(lo) > kExactIntegerLimit) lo = nextDown(lo);
  if (std::fabs(hi) > kExactIntegerLimit) hi = nextUp(hi);
  return {lo, hi};
}

// The integer distance takes the infinities as the extreme integers they
// are and saturates only beyond the finite range: dist(1, +inf) is the
// finite 2^63 - 2. Its exact values are enclosed from the operands read as
// +-2^63; beyond 2^53 the lower end moves out by one double and the upper
// end opens to +inf (a saturated distance).
DoubleInterval integerDistanceRange(DoubleInterval a, DoubleInterval b) {
  if (a.isEmpty() || b.isEmpty()) return DoubleInterval::empty();
  DoubleInterval d = absInterval(addDoubleIntervals(integralReadAsDouble(a), negate(integralReadAsDouble(b))));
  if (d.isEmpty()) return d;
  if (d.lo > kExactIntegerLimit) d.lo = nextDown(d.lo);
  if (d.hi > kExactIntegerLimit) d.hi = kInf;
  return d;
}

DoubleInterval nodeProductRange(PNode node) {
  const ProductPowerForm power = node.detectProductPower();
  const bool reordered = node.subValueType() == subvalue::kFloat && (power.found || node.value() != 1);
  const std::uint32_t factors = node.operandCount() + 1;
  const bool integral = node.subValueType() != subvalue::kFloat;
  const auto times = [integral](DoubleInterval a, DoubleInterval b) {
    return integral ? saturatedProductRange(a, b) : multiplyDoubleIntervals(a, b);
  };
  if (power.found) {
    const DoubleInterval x = readRange(node, power.base);
    DoubleInterval m{1, 1};
    for (std::int64_t i = 0; i < power.exponent; ++i) m = times(m, x);
    if (power.exponent % 2 == 0) m = absInterval(m);
    if (std::isnan(power.coefficient)) return DoubleInterval::empty();
    const DoubleInterval r = times(m, power.coefficientRange);
    return reordered && !exactIntegerProduct(node, r) ? reorderedProductRange(r, factors) : r;
  }
  DoubleInterval r = point(node.value());
  for (PNode x : node.operands()) r = times(r, readRange(node, x));
  return reordered && !exactIntegerProduct(node, r) ? reorderedProductRange(r, factors) : r;
}

DoubleInterval nodeXorRange(PNode node) {
  DoubleInterval s = point(node.value());
  for (PNode x : node.operands()) s = addDoubleIntervals(s, x.getBounds());
  if (s.isEmpty()) return DoubleInterval::empty();
  if (s.lo != s.hi) return kBoolRange;
  return point(static_cast<double>(toInt64Saturated(s.lo) % 2));
}

// --- Arithmetic and mathematical functions ---

DoubleInterval moduloRange(DoubleInterval a, DoubleInterval b) {
  const Int64Interval r = moduloInt64Intervals(toIntInterval(a), toIntInterval(b));
  return r.isEmpty() ? DoubleInterval::empty() : toFloatInterval(r);
}

// A divisor of an integer node with a zero end cannot be that zero when the
// dividend is exactly 0 (0 / 0 has no value).
DoubleInterval divideRange(PNode node) {
  const DoubleInterval a = readRange(node, node.operand(0));
  const PNode divisor = node.operand(1);
  DoubleInterval b = readRange(node, divisor);
  const bool integerDivisor = isIntegral(divisor);
  if (a == kFalse && integerDivisor && !b.isEmpty()) {
    if (b.lo == 0) {
      b = makeDoubleInterval(1, b.hi);
    } else if (b.hi == 0) {
      b = makeDoubleInterval(b.lo, -1);
    }
  }
  return divideDoubleIntervals(a, b, integerDivisor ? ZeroSign::Positive : ZeroSign::Either);
}

// ceil, floor and round: `toInt` maps each end.
template <class ToInt>
DoubleInterval roundingRange(PNode node, ToInt toInt) {
  const DoubleInterval a = readRange(node, node.operand(0));
  if (isIntegral(node.operand(0))) {
    // An integral operand is copied; beyond +-2^63 only its infinities lie.
    const bool none = (a.lo > kTwoTo63 && a.hi != kInf) || (a.hi < -kTwoTo63 && a.lo != -kInf);
    return none ? DoubleInterval::empty() : a;
  }
  if (a.isEmpty() || a.hi < -kTwoTo63 || a.lo > kTwoTo63) return DoubleInterval::empty();
  // The model adds its tolerance in round-to-nearest.
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  return toFloatInterval(Int64Interval{toInt(a.lo), toInt(a.hi)});
}

template <class Fn>
DoubleInterval periodicRange(DoubleInterval a, Fn fn) {
  if (a.isEmpty() || a.lo == kInf || a.hi == -kInf) return DoubleInterval::empty();
  if (a.lo != a.hi) return {-1, 1};
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  return point(fn(a.lo));
}

DoubleInterval tanRange(DoubleInterval a) {
  if (a.isEmpty() || a.lo == kInf || a.hi == -kInf) return DoubleInterval::empty();
  if (a.hi - a.lo >= kPi) return kAll;
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  const double tl = std::tan(a.lo);
  const double th = std::tan(a.hi);
  // A pole between the ends shows as the tangent going down; a single
  // point is left open (its rounding is not bounded by one ulp).
  if (!(nextUp(tl) <= nextDown(th))) return kAll;
  return {a.lo == 0 ? 0 : nextDown(tl), a.hi == 0 ? 0 : nextUp(th)};
}

// --- Conditionals and comparisons ---

DoubleInterval ifRange(PNode node) {
  const DoubleInterval c = node.operand(0).getBounds();
  const DoubleInterval t = readRange(node, node.operand(1));
  const DoubleInterval e = readRange(node, node.operand(2));
  if (c.isEmpty()) return DoubleInterval::empty();
  if (c == kTrue) return t;
  if (c == kFalse) return e;
  return hullDoubleIntervals(t, e);
}

bool disjoint(DoubleInterval a, DoubleInterval b) noexcept { return a.lo > b.hi || a.hi < b.lo; }

DoubleInterval truthRange(RangeTruth t) noexcept {
  if (t == RangeTruth::True) return kTrue;
  if (t == RangeTruth::False) return kFalse;
  return kBoolRange;
}

DoubleInterval eqRange(PNode node) {
  if (node.operand(0) == node.operand(1)) return kTrue;
  const DoubleInterval a = readRange(node, node.operand(0));
  const DoubleInterval b = readRange(node, node.operand(1));
  if (a.isEmpty() || b.isEmpty()) return DoubleInterval::empty();
  if (isDoubleComparison(node.type())) return truthRange(rangeEqual(a, b, comparisonScaleBound(node)));
  if (isSinglePoint(a) && isSinglePoint(b) && a.lo == b.lo) return kTrue;
  if (disjoint(a, b)) return kFalse;
  return kBoolRange;
}

DoubleInterval neqRange(PNode node) {
  if (node.operand(0) == node.operand(1) && !node.isFailable()) return kFalse;
  const DoubleInterval a = readRange(node, node.operand(0));
  const DoubleInterval b = readRange(node, node.operand(1));
  if (a.isEmpty() || b.isEmpty()) return DoubleInterval::empty();
  if (isDoubleComparison(node.type())) return truthRange(rangeNotEqual(a, b));
  if (disjoint(a, b)) return kTrue;
  if (isSinglePoint(a) && isSinglePoint(b) && a.lo == b.lo) return kFalse;
  return kBoolRange;
}

// a >= b (strict: a > b) on the ranges of operands (first, second).
DoubleInterval orderRange(PNode node, std::uint32_t first, std::uint32_t second, bool strict) {
  if (node.operand(0) == node.operand(1) && !node.isFailable()) return strict ? kFalse : kTrue;
  const DoubleInterval a = readRange(node, node.operand(first));
  const DoubleInterval b = readRange(node, node.operand(second));
  if (a.isEmpty() || b.isEmpty()) return DoubleInterval::empty();
  if (isDoubleComparison(node.type())) {
    return truthRange(strict ? rangeLess(b, a) : rangeLessEqual(b, a, comparisonScaleBound(node)));
  }
  if (strict ? a.lo > b.hi : a.lo >= b.hi) return kTrue;
  return {0, (strict ? a.hi <= b.lo : a.hi < b.lo) ? 0.0 : 1.0};
}

DoubleInterval functionArgumentRange(PNode node) {
  const DoubleInterval own = node.getBounds();
  return node.subValueType() == subvalue::kBool ? clampToBool(own) : own;
}

DoubleInterval piecewiseRange(PNode node) {
  const PNode argument = node.operand(2);
  if (nodeValueTypeOf(argument.type()) == NodeValueType::Scalar && argument.getBounds().isEmpty())
    return DoubleInterval::empty();
  const std::span<const double> ys = node.operand(1).coefficients();
  if (ys.empty()) return DoubleInterval::empty();
  const auto [lo, hi] = std::minmax_element(ys.begin(), ys.end());
  return makeDoubleInterval(*lo, *hi);
}

// An integral constant past 2^53 holds the double nearest to its value,
// which may be one unit in the last place off: its range is the doubles
// either side (the node's own bounds keep the exact one where known).
DoubleInterval constantRange(PNode node) {
  const double v = node.value();
  if (!isIntegral(node) || !(std::fabs(v) >= 0x1p53) || std::isinf(v)) return point(v);
  return {nextDown(v), nextUp(v)};
}

// The rule of each scalar kind; the other kinds go on to the collection
// rules.
DoubleInterval scalarKindRange(PNode node) {
  using namespace kind;
  const auto a = [&] { return readRange(node, node.operand(0)); };
  const auto b = [&] { return readRange(node, node.operand(1)); };
  switch (node.type()) {
    case kConstant: return constantRange(node);
    case kAbs: return absInterval(a());
    case kDistance:
      if (isIntegral(node)) return integerDistanceRange(a(), b());
      return absInterval(addDoubleIntervals(a(), negate(b())));
    case kNot: return addDoubleIntervals(kTrue, negate(a()));
    case kAnd: return combineEnds(node, kTrue, minOf);
    case kOr: return combineEnds(node, kFalse, maxOf);
    case kMax: return combineEnds(node, point(node.value()), maxOf);
    case kMin: return combineEnds(node, point(node.value()), minOf);
    case kScalarMax: return scalarExtremumRange(node, maxOf);
    case kScalarMin: return scalarExtremumRange(node, minOf);
    case kSum: return nodeSumRange(node, false);
    case kScalarSum: return nodeSumRange(node, true);
    case kProduct: return nodeProductRange(node);
    case kXor: return nodeXorRange(node);
    case kModulo: return moduloRange(a(), b());
    case kDoubleDivide: return divideRange(node);
    case kDoubleCeil: return roundingRange(node, [](double x) { return ceilToInt64(x); });
    case kDoubleFloor: return roundingRange(node, [](double x) { return floorToInt64(x); });
    case kDoubleRound: return roundingRange(node, [](double x) { return floorToInt64(x + 0.5); });
    case kDoubleSqrt: return sqrtInterval(a());
    case kDoubleLog: return logInterval(a());
    case kDoubleExp: return expInterval(a());
    case kDoublePow:
      return powInterval(a(), b(), isIntegral(node.operand(0)) ? ZeroSign::Positive : ZeroSign::Either);
    case kDoubleCos: return periodicRange(a(), [](double x) { return std::cos(x); });
    case kDoubleSin: return periodicRange(a(), [](double x) { return std::sin(x); });
    case kDoubleTan: return tanRange(a());
    case kIf: return ifRange(node);
    case kEq:
    case kDoubleEq: return eqRange(node);
    case kNeq:
    case kDoubleNeq: return neqRange(node);
    case kGeq:
    case kDoubleGeq: return orderRange(node, 0, 1, false);
    case kGt:
    case kDoubleGt: return orderRange(node, 0, 1, true);
    case kLeq:
    case kDoubleLeq: return orderRange(node, 1, 0, false);
    case kLt:
    case kDoubleLt: return orderRange(node, 1, 0, true);
    case kFunArg:
    case kArrayFunArg: return functionArgumentRange(node);
    case kPiecewise: return piecewiseRange(node);
    default: return collectionKindRange(node);
  }
}

}  // namespace

DoubleInterval PNode::computeFloatBounds() const {
  using namespace kind;
  if (type() > kMaxNodeKind) return kAll;
  switch (type()) {
    // Decisions and other self-standing kinds: their own bounds stand.
    case kBoolean:
    case kInteger:
    case kFloat:
    case kStock:
    case kFunction:
    case kArrayFunction:
    case kIntervalFunction:
    case kScalarFunCall:
    case kArrayFunCall:
    case kIntervalFunCall:
    case kExternal:
    case kArrayExternal:
    case kBlackBox:
    case kArrayBlackBox:
    case kIntCumul:
    case kIntervalCumul:
    case kStepCumul:
    case kInterval:
      return kAll;
    // Kinds that read or produce intervals (IntervalRanges.cpp).
    case kStart:
    case kEnd:
    case kLength:
    case kPresence:
    case kBefore:
    case kIntervalEq:
    case kIntervalContains:
    case kIntervalIntersection:
    case kHull:
      return intervalKindRange(*this);
    default:
      return scalarKindRange(*this);
  }
}

bool PNode::refreshFloatBounds() const {
  DoubleInterval r = computeFloatBounds();
  if (subValueType() == subvalue::kBool) r = clampToBool(r);
  return intersectBoundsTyped(r);
}

bool PNode::setIntBounds(std::int64_t lo, std::int64_t hi) const {
  return setBounds(hi < lo ? DoubleInterval::empty() : toFloatInterval(Int64Interval{lo, hi}));
}

ProductPowerForm PNode::detectProductPower() const {
  ProductPowerForm form;
  double k = 1;
  DoubleInterval kRange{1, 1};
  const auto scale = [&](double factor) {
    k *= factor;
    kRange = multiplyDoubleIntervals(kRange, {factor, factor});
  };
  // Only products of the root's value class melt into it: an integer
  // product saturates, so inside a double product it is a factor of its
  // own, and a fixed factor counts as the root reads it (an integer
  // infinity as the number +-2^63 in double arithmetic).
  const bool floatRoot = subValueType() == subvalue::kFloat;
  std::vector<PNode> stack{*this};
  bool root = true;
  while (!stack.empty()) {
    const PNode x = stack.back();
    stack.pop_back();
    const DoubleInterval b = readRange(*this, x);
    if (!root && isSinglePoint(b)) {
      scale(b.lo);
    } else if (x.type() == type() && (root || (x.subValueType() == subvalue::kFloat) == floatRoot)) {
      scale(x.value());
      for (PNode y : x.operands()) stack.push_back(y);
    } else if (form.base.isEmpty() || form.base == x) {
      form.base = x;
      ++form.exponent;
    } else {
      return {};
    }
    root = false;
  }
  form.coefficient = k;
  form.coefficientRange = kRange;
  form.found = !form.base.isEmpty() && form.exponent >= 2 && k != 0;
  return form;
}

double comparisonScaleBound(PNode node) {
  double scale = 1;
  const auto widen = [&scale](double v) {
    if (!std::isnan(v)) scale = std::max(scale, std::fabs(v));
  };
  for (std::uint32_t i = 0; i < std::min<std::uint32_t>(node.operandCount(), 2); ++i) {
    const PNode x = node.operand(i);
    // A constant operand may be the constant part of a sum that a rewrite
    // moved across the comparison; its magnitude is in the model's scale
    // anyway when it stands alone.
    if (x.type() == kind::kConstant) widen(x.value());
    if (x.type() != kind::kSum && x.type() != kind::kScalarSum) continue;
    widen(x.value());
    for (PNode y : x.operands()) {
      if (y.type() == kind::kConstant) widen(y.value());
    }
  }
  return scale;
}

double toleratedComparisonWindow(PNode node) {
  const NodeKind k = node.type();
  if (k != kind::kDoubleEq && k != kind::kDoubleLeq && k != kind::kDoubleGeq) return 0.0;
  double reach = comparisonScaleBound(node);
  for (std::uint32_t i = 0; i < std::min<std::uint32_t>(node.operandCount(), 2); ++i) {
    const DoubleInterval b = node.operand(i).getBounds();
    if (b.isEmpty()) continue;
    reach = std::max({reach, std::fabs(b.lo), std::fabs(b.hi)});
  }
  return std::isnan(reach) ? std::numeric_limits<double>::infinity() : 4e-6 * reach;
}

double sumConstantScale(PNode operand) {
  if (operand.type() != kind::kSum && operand.type() != kind::kScalarSum) return 1.0;
  const double c = operand.value();
  return std::isnan(c) ? c : std::max(1.0, std::fabs(c));
}

bool widensBySumConstant(PNode node) {
  if (!isDoubleComparison(node.type())) return false;
  for (std::uint32_t i = 0; i < std::min<std::uint32_t>(node.operandCount(), 2); ++i) {
    if (!(sumConstantScale(node.operand(i)) <= 1.0)) return true;
  }
  return false;
}

bool PNode::checkCollectionOperand(PNode& structure) const {
  if (operandCount() == 0) return false;
  const PNode collection = operand(0);
  if (collection.type() != kind::kList && collection.type() != kind::kSet) return false;
  for (PNode family : collection.parents()) {
    if (family.type() != kind::kCollectionFamily) continue;
    for (PNode s : family.parents()) {
      const NodeKind k = s.type();
      if (k != kind::kPartition && k != kind::kDisjoint && k != kind::kCover) continue;
      if (!(s.getBounds() == kTrue)) continue;
      if (structure.isEmpty()) {
        structure = s;
        return true;
      }
      if (structure == s) return true;
    }
  }
  return false;
}

}  // namespace vorlan
