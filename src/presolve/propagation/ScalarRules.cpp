// Downward rules of the scalar kinds: logic, comparisons, branches,
// extrema, arithmetic, the product and the mathematical functions.
//
// Each rule knows the node's range [lo, hi] and narrows its operands to the
// values that can still produce a result in that range. The rules are the
// classic interval-constraint "backward" projections (Benhamou et al.,
// "Revising hull and box consistency", ICLP 1999), kept to one pass over the
// operands: they are called again whenever a bound changes.
//
// Soundness conventions: integer arithmetic goes through the saturating
// helpers; every double end is rounded outward, lower ends directly under
// the caller's downward rounding mode and upper ends by negation (the
// interval arithmetic does it; see lowerSum/upperSum here). A range that
// comes out empty ends the rule with Infeasible (RuleSupport.h).
//
// "Gated" rules do nothing on a failable node: its range then binds only
// the evaluations that do not fail, which the operands cannot tell apart.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>

#include "core/NumericConstants.h"
#include "presolve/IntervalArithmetic.h"
#include "presolve/SaturatedHelpers.h"
#include "presolve/TolerantComparisons.h"
#include "presolve/graph/PDag.h"
#include "presolve/propagation/DownwardRules.h"
#include "presolve/propagation/RuleSupport.h"
#include "presolve/ranges/NodeRanges.h"

namespace vorlan {

namespace {

using Result = PropagationResult;
using propagation_results::kConsistent;

// a + d rounded down, respectively up.
double lowerSum(double a, double d) noexcept { return addDoubleIntervals({a, a}, {d, d}).lo; }
double upperSum(double a, double d) noexcept { return addDoubleIntervals({a, a}, {d, d}).hi; }

DoubleInterval negated(DoubleInterval x) noexcept { return x.isEmpty() ? x : DoubleInterval{-x.hi, -x.lo}; }

using numeric_constants::kInf;

// --- Logic ---

Result propagateAbs(PNode node) {
  const DoubleInterval n = node.getBounds();
  if (n.isEmpty()) return emptyBounds(node.operand(0));
  return narrowBounds(node.operand(0), {std::min(n.lo, -n.hi), std::max(n.hi, -n.lo)});
}

Result propagateNot(PNode node) {
  const DoubleInterval n = node.getBounds();
  if (n.isEmpty()) return emptyBounds(node.operand(0));
  if (!isFixed(n)) return kConsistent;
  return narrowBounds(node.operand(0), addDoubleIntervals({1, 1}, {-n.lo, -n.lo}));
}

// `and` (dominant 1) and `or` (dominant 0): the node fixed to the dominant
// value fixes every operand to it; fixed to the other value, the last
// operand not fixed to the dominant value must take the other one.
Result propagateForcing(PNode node, double dominant) {
  const DoubleInterval n = node.getBounds();
  if (!isFixed(n)) return kConsistent;
  const double other = 1 - dominant;
  if (n.lo == dominant) {
    for (PNode x : node.operands()) VORLAN_PROPAGATE_CHECK(narrowBounds(x, {dominant, dominant}));
    return kConsistent;
  }
  if (n.lo != other) return kConsistent;
  std::uint32_t open = 0;
  PNode last;
  for (PNode x : node.operands()) {
    if (isFixedTo(x, dominant)) continue;
    ++open;
    last = x;
  }
  if (open == 0) return emptyBounds(node);
  if (open == 1) return narrowBounds(last, {other, other});
  return kConsistent;
}

// --- Comparisons ---

// Equal and LessEq narrow exactly (integer comparisons, and the double
// comparisons whose outcome is an exact order); the tolerant steps keep the
// values the model's tolerance accepts: those at the model's scale, or at
// the scale 1 (`unitScale`), which lt, gt and neq use.
enum class CompareStep : std::uint8_t { Nothing, Equal, LessEq, Strict, Shave, TolerantEqual, TolerantLessEq };

// One side of a comparison row: the step and whether it reads (y, x).
struct CompareAction {
  CompareStep step;
  bool exchanged;
  bool unitScale = false;
};

struct ComparisonRow {
  NodeKind kind;
  CompareAction ifTrue;
  CompareAction ifFalse;
};

constexpr CompareAction kNone{CompareStep::Nothing, false};
constexpr CompareAction kEqual{CompareStep::Equal, false};
constexpr CompareAction kShave{CompareStep::Shave, false};
constexpr CompareAction kXLeqY{CompareStep::LessEq, false};
constexpr CompareAction kYLeqX{CompareStep::LessEq, true};
constexpr CompareAction kXLtY{CompareStep::Strict, false};
constexpr CompareAction kYLtX{CompareStep::Strict, true};
constexpr CompareAction kNearX{CompareStep::TolerantEqual, false};
constexpr CompareAction kNearXUnit{CompareStep::TolerantEqual, false, true};
constexpr CompareAction kXNearLeqY{CompareStep::TolerantLessEq, false};
constexpr CompareAction kYNearLeqX{CompareStep::TolerantLessEq, true};
constexpr CompareAction kXNearLeqYUnit{CompareStep::TolerantLessEq, false, true};
constexpr CompareAction kYNearLeqXUnit{CompareStep::TolerantLessEq, true, true};

// A double comparison that fails is an exact order where its negation is
// one (geq fails only when x < y), a tolerant one otherwise (gt fails when
// x <= y within the tolerance).
constexpr ComparisonRow kComparisons[] = {
    {kind::kEq, kEqual, kShave},
    {kind::kDoubleEq, kNearX, kNone},
    {kind::kNeq, kShave, kEqual},
    {kind::kDoubleNeq, kNone, kNearXUnit},
    {kind::kGeq, kYLeqX, kXLtY},
    {kind::kDoubleGeq, kYNearLeqX, kXLeqY},
    {kind::kGt, kYLtX, kXLeqY},
    {kind::kDoubleGt, kYLeqX, kXNearLeqYUnit},
    {kind::kLeq, kXLeqY, kYLtX},
    {kind::kDoubleLeq, kXNearLeqY, kYLeqX},
    {kind::kLt, kXLtY, kYLeqX},
    {kind::kDoubleLt, kXLeqY, kYNearLeqXUnit},
};

// y loses the value v when v is one of its ends (x is fixed to v).
Result shaveEnd(double v, PNode y) {
  const DoubleInterval b = y.getBounds();
  if (b.isEmpty()) return kConsistent;
  if (b.lo == v) return narrowBounds(y, {lowerSum(v, 1), b.hi});
  if (b.hi == v) return narrowBounds(y, {b.lo, upperSum(v, -1)});
  return kConsistent;
}

// The values the model's tolerance accepts around the range b.
DoubleInterval toleratedRange(DoubleInterval b, double scale) noexcept {
  if (b.isEmpty()) return b;
  return {toleratedBelow(b.lo, scale), toleratedAbove(b.hi, scale)};
}

Result applyComparison(PNode node, CompareStep step, PNode x, PNode y, double scale) {
  const DoubleInterval bx = operandRange(node, x);
  const DoubleInterval by = operandRange(node, y);
  const auto narrowBounds = [node](PNode z, DoubleInterval interval) { return narrowOperand(node, z, interval); };
  switch (step) {
    case CompareStep::TolerantEqual:
      VORLAN_PROPAGATE_CHECK(narrowBounds(x, toleratedRange(by, scale)));
      return narrowBounds(y, toleratedRange(bx, scale));
    case CompareStep::TolerantLessEq:
      if (!by.isEmpty()) VORLAN_PROPAGATE_CHECK(narrowBounds(x, atMost(toleratedAbove(by.hi, scale))));
      if (bx.isEmpty()) return kConsistent;
      return narrowBounds(y, atLeast(toleratedBelow(bx.lo, scale)));
    case CompareStep::Nothing:
      return kConsistent;
    case CompareStep::Equal:
      VORLAN_PROPAGATE_CHECK(narrowBounds(x, by));
      return narrowBounds(y, bx);
    case CompareStep::LessEq:
      VORLAN_PROPAGATE_CHECK(narrowBounds(x, atMost(by.hi)));
      return narrowBounds(y, atLeast(bx.lo));
    case CompareStep::Strict:
      VORLAN_PROPAGATE_CHECK(narrowBounds(x, atMost(upperSum(by.hi, -1))));
      return narrowBounds(y, atLeast(lowerSum(bx.lo, 1)));
    case CompareStep::Shave:
      if (isFixed(bx)) return shaveEnd(bx.lo, y);
      if (isFixed(by) && !bx.isEmpty()) return shaveEnd(by.lo, x);
      return kConsistent;
  }
  return kConsistent;
}

Result propagateComparison(PNode node) {
  const DoubleInterval n = node.getBounds();
  if (!isFixed(n) || (n.lo != 0 && n.lo != 1)) return kConsistent;
  for (const ComparisonRow& row : kComparisons) {
    if (row.kind != node.type()) continue;
    const CompareAction action = n.lo == 1 ? row.ifTrue : row.ifFalse;
    PNode x = node.operand(0);
    PNode y = node.operand(1);
    if (action.exchanged) std::swap(x, y);
    CompareStep step = action.step;
    // Stepping by one and cutting a single value are integer reasoning: a
    // float operand (possible under an integer kind) falls back to the
    // relaxed order and is not shaved.
    if (!isIntegerScalar(x) || !isIntegerScalar(y)) {
      if (step == CompareStep::Strict) step = CompareStep::LessEq;
      if (step == CompareStep::Shave) step = CompareStep::Nothing;
    }
    return applyComparison(node, step, x, y, action.unitScale ? 1.0 : comparisonScaleBound(node));
  }
  return kConsistent;
}

// --- Branches and extrema ---

Result propagateIf(PNode node) {
  if (node.isFailable()) return kConsistent;
  const DoubleInterval n = node.getBounds();
  const PNode condition = node.operand(0);
  const PNode thenBranch = node.operand(1);
  const PNode elseBranch = node.operand(2);
  if (!operandRange(node, thenBranch).intersects(n)) VORLAN_PROPAGATE_CHECK(narrowBounds(condition, {0, 0}));
  if (!operandRange(node, elseBranch).intersects(n)) VORLAN_PROPAGATE_CHECK(narrowBounds(condition, {1, 1}));
  if (isFixedTo(condition, 1)) return narrowOperand(node, thenBranch, n);
  if (isFixedTo(condition, 0)) return narrowOperand(node, elseBranch, n);
  return kConsistent;
}

// `max` (isMax) and `min`: every operand is capped by the node's far end;
// when the folded constant cannot reach the node's range and a single
// operand can, that operand carries the extremum.
Result propagateExtremum(PNode node, bool isMax) {
  const DoubleInterval n = node.getBounds();
  if (n.isEmpty()) return kConsistent;
  const DoubleInterval cap = isMax ? atMost(n.hi) : atLeast(n.lo);
  std::uint32_t meeting = 0;
  PNode last;
  for (PNode x : node.operands()) {
    if (operandRange(node, x).intersects(n)) {
      ++meeting;
      last = x;
    }
    VORLAN_PROPAGATE_CHECK(narrowOperand(node, x, cap));
  }
  const double c = node.value();
  if (std::isnan(c)) return kConsistent;
  const bool constantOutside = isMax ? n.lo > c : n.hi < c;
  if (constantOutside && meeting == 1) return narrowOperand(node, last, n);
  return kConsistent;
}

// --- Arithmetic ---

// A modulo that cannot fail has a non-zero divisor; with both operands
// non-negative, that moves the divisor to 1 or more.
Result propagateModulo(PNode node) {
  if (node.isFailable()) return kConsistent;
  const Int64Interval x = intBounds(node.operand(0));
  const Int64Interval y = intBounds(node.operand(1));
  if ((x.isEmpty() || x.lo >= 0) && (y.isEmpty() || y.lo >= 0)) return narrowBounds(node.operand(1), atLeast(1));
  return kConsistent;
}

Result propagateDivide(PNode node) {
  const PNode x = node.operand(0);
  const PNode y = node.operand(1);
  const DoubleInterval bx = readAsDouble(x);
  const DoubleInterval by = readAsDouble(y);
  const DoubleInterval bz = node.getBounds();
  // 0 / y must be defined: 0 leaves y where it is an end (a subnormal
  // divisor still divides 0).
  if (isFixedTo(x, 0) && !node.isFailable()) {
    const double step = isIntegerScalar(y) ? 1 : std::numeric_limits<double>::denorm_min();
    if (by.lo == 0) {
      VORLAN_PROPAGATE_CHECK(narrowReadBounds(y, {step, by.hi}));
    } else if (by.hi == 0) {
      VORLAN_PROPAGATE_CHECK(narrowReadBounds(y, {by.lo, -step}));
    }
  }
  if (bx.isEmpty() || by.isEmpty() || bz.isEmpty()) return kConsistent;
  if (!(by.lo > 0 || by.hi < 0)) return kConsistent;
  // x / y = z holds up to the rounding of the quotient, so x and y are
  // read back from z's range before rounding. An infinite divisor makes
  // every finite x give 0, an infinite quotient may be an overflow, an
  // infinite dividend gives an infinite quotient: none of them tells the
  // other operand anything.
  const bool finite = std::isfinite(by.lo) && std::isfinite(by.hi) && std::isfinite(bz.lo) && std::isfinite(bz.hi);
  if (!finite) return kConsistent;
  const DoubleInterval exact = beforeRounding(bz);
  VORLAN_PROPAGATE_CHECK(narrowReadBounds(x, multiplyDoubleIntervals(exact, by)));
  if ((exact.lo > 0 || exact.hi < 0) && std::isfinite(bx.lo) && std::isfinite(bx.hi)) {
    return narrowReadBounds(y, divideDoubleIntervals(bx, exact));
  }
  return kConsistent;
}

// The closure of the x whose floor(x + 1e-6), ceil(x - 1e-6) or
// floor(x + 0.5 + 1e-6) lies in [L, H]: the hull of two copies of [L, H],
// each shifted by a step and the tolerance, every end rounded outward (an
// infinite end stays infinite).
struct RoundingShifts {
  double lowStep, lowTolerance, highStep, highTolerance;
};

DoubleInterval shiftedCopy(DoubleInterval integers, double step, double tolerance) {
  return addDoubleIntervals(addDoubleIntervals(integers, {step, step}), {tolerance, tolerance});
}

DoubleInterval roundingPreimage(NodeKind kind, DoubleInterval integers) {
  constexpr double kTol = 1e-6;
  RoundingShifts s{0, -kTol, 1, -kTol};                           // floor
  if (kind == kind::kDoubleCeil) s = {-1, kTol, 0, kTol};         // ceil
  if (kind == kind::kDoubleRound) s = {-0.5, -kTol, 0.5, -kTol};  // round
  // The model adds the shifts in round-to-nearest: a few doubles more on
  // each side cover its roundings.
  const DoubleInterval hull = hullDoubleIntervals(shiftedCopy(integers, s.lowStep, s.lowTolerance),
                                                  shiftedCopy(integers, s.highStep, s.highTolerance));
  if (hull.isEmpty()) return hull;
  return {nextDown(nextDown(nextDown(hull.lo))), nextUp(nextUp(nextUp(hull.hi)))};
}

Result propagateRounding(PNode node) {
  const PNode x = node.operand(0);
  const DoubleInterval integers = toFloatInterval(intBounds(node));
  if (isIntegerScalar(x)) return narrowBounds(x, integers);
  if (node.isFailable()) return kConsistent;
  return narrowBounds(x, roundingPreimage(node.type(), integers));
}

// --- Inverse functions ---

// A failable node whose operand may leave the function's domain only caps
// the operand from above (by the preimage's top, at least the domain's
// edge 0).
Result narrowThroughPreimage(PNode node, DoubleInterval preimage) {
  const PNode x = node.operand(0);
  if (!node.isFailable()) return narrowReadBounds(x, preimage);
  return narrowReadBounds(x, atMost(preimage.isEmpty() ? 0 : std::max(preimage.hi, 0.0)));
}

Result propagatePow(PNode node) {
  if (node.isFailable()) return kConsistent;
  const PNode x = node.operand(0);
  const DoubleInterval exponent = node.operand(1).getBounds();
  if (!isFixed(exponent)) return kConsistent;
  const double e = exponent.lo;
  double integral = 0;
  if (std::isinf(e)) return kConsistent;
  // A fractional power of a negative number has no value, except that of
  // -inf (pow(-inf, 0.5) is +inf).
  if (std::modf(e, &integral) != 0) {
    if (readAsDouble(x).lo == -kInf) return kConsistent;
    return narrowReadBounds(x, atLeast(0));
  }
  const std::int64_t m = toInt64Saturated(e);
  if (m == 0 || m == kIntPlusInfinity || m == kIntMinusInfinity) return kConsistent;
  // The library's power is within one unit in the last place.
  const DoubleInterval n = beforeRounding(node.getBounds(), 2);
  const DoubleInterval inverse = divideDoubleIntervals({1, 1}, {e, e});
  const DoubleInterval positive = intersectDoubleIntervals(n, atLeast(0));
  const DoubleInterval roots = m == 2 ? sqrtInterval(positive) : powInterval(positive, inverse);
  if (m % 2 != 0) {
    const DoubleInterval negative = intersectDoubleIntervals(n, atMost(0));
    const DoubleInterval negativeRoots = negated(powInterval(negated(negative), inverse));
    return narrowReadBounds(x, hullDoubleIntervals(roots, negativeRoots));
  }
  const DoubleInterval bx = readAsDouble(x);
  return narrowReadBounds(x, hullDoubleIntervals(intersectDoubleIntervals(roots, bx),
                                             intersectDoubleIntervals(negated(roots), bx)));
}

Result propagatePiecewise(PNode node) {
  if (node.isFailable() || node.operandCount() < 3) return kConsistent;
  const PNode points = node.operand(0);
  if (points.type() != kind::kConstArray || points.coefficientCount() == 0) return kConsistent;
  const std::span<const double> breaks = points.coefficients();
  return narrowBounds(node.operand(2), makeDoubleInterval(breaks.front(), breaks.back()));
}

// --- Product ---
//
// Five rules in sequence, each reading what the previous one left. An
// integer node judges itself and its operands by their integer intervals, a
// float node by its bounds.

// The range a product rule judges a node by.
DoubleInterval judgedRange(PNode x, bool integer) {
  return integer ? toFloatInterval(intBounds(x)) : x.getBounds();
}

bool canBeZero(DoubleInterval r) noexcept { return r.contains(0); }

Result productZeroRule(PNode node, bool integer) {
  if (!(judgedRange(node, integer) == DoubleInterval{0, 0})) return kConsistent;
  std::uint32_t possible = 0;
  PNode last;
  for (PNode x : node.operands()) {
    if (!canBeZero(judgedRange(x, integer))) continue;
    ++possible;
    last = x;
  }
  if (possible == 0) return emptyBounds(node);
  if (possible == 1) return narrowBounds(last, {0, 0});
  return kConsistent;
}

Result productNonZeroRule(PNode node, bool integer) {
  const DoubleInterval n = judgedRange(node, integer);
  if (n.isEmpty() || n.contains(0)) return kConsistent;
  for (PNode x : node.operands()) {
    if (!isIntegerScalar(x)) continue;
    const DoubleInterval r = judgedRange(x, integer);
    if (r.isEmpty()) continue;
    if (r.lo == 0) {
      VORLAN_PROPAGATE_CHECK(narrowBounds(x, atLeast(1)));
    } else if (r.hi == 0) {
      VORLAN_PROPAGATE_CHECK(narrowBounds(x, atMost(-1)));
    }
  }
  return kConsistent;
}

// The only operand slot that is not fixed; empty when there are none or
// several (a repeated operand fills several slots).
PNode singleUnfixedOperand(PNode node, bool integer) {
  PNode unfixed;
  for (PNode x : node.operands()) {
    if (isFixed(judgedRange(x, integer))) continue;
    if (!unfixed.isEmpty()) return {};
    unfixed = x;
  }
  return unfixed;
}

Result productSingleFactorInt(PNode node, PNode u) {
  std::int64_t a = toInt64Saturated(node.value());
  for (PNode x : node.operands()) {
    if (x != u) a = multiplyInt64Saturated(a, intBounds(x).lo);
  }
  if (a == 0) return kConsistent;
  const Int64Interval n = intBounds(node);
  if (n.isEmpty() || a == kIntUndefined) return emptyBounds(u);
  return narrowIntBounds(u, factorsOfSaturatedProduct(n, a, QuotientRounding::TowardZero));
}

Result productSingleFactorFloat(PNode node, PNode u) {
  if (std::isnan(node.value())) return emptyBounds(u);
  // The product of the known factors as an enclosing interval, so that its
  // rounding cannot cut a value off u.
  DoubleInterval a = pointDoubleInterval(node.value());
  for (PNode x : node.operands()) {
    if (x != u) a = multiplyDoubleIntervals(a, readAsDouble(x));
  }
  if (a == DoubleInterval{0, 0} || !(a.lo > 0 || a.hi < 0)) return kConsistent;
  // Each factor of the model's product rounds once.
  const DoubleInterval n = beforeRounding(node.getBounds(), static_cast<int>(node.operandCount()) + 1);
  if (n.isEmpty()) return emptyBounds(u);
  return narrowReadBounds(u, divideDoubleIntervals(n, a));
}

Result productSingleFactorRule(PNode node, bool integer) {
  const PNode u = singleUnfixedOperand(node, integer);
  if (u.isEmpty()) return kConsistent;
  return integer ? productSingleFactorInt(node, u) : productSingleFactorFloat(node, u);
}

// The exact products an integer product's range stands for. The product
// saturates, so its infinity means any product at least as large as the
// largest integer: +inf as a lower end is INT64_MAX (taken one double
// below 2^63), and as an upper end leaves the range open (mirrored for
// -inf).
DoubleInterval unsaturatedProductRange(DoubleInterval n) noexcept {
  if (n.isEmpty()) return n;
  const double largest = nextDown(numeric_detail::kTwoPow63);
  constexpr double kInf = std::numeric_limits<double>::infinity();
  return {n.lo == kInf ? largest : n.lo, n.hi == -kInf ? -largest : n.hi};
}

Result productPowerRule(PNode node, bool integer) {
  // k * b^n with k kept as an enclosing interval, so that its rounding
  // cannot cut a root off b.
  const ProductPowerForm form = node.detectProductPower();
  const DoubleInterval k = form.coefficientRange;
  if (!form.found || !(k.lo > 0 || k.hi < 0)) return kConsistent;
  const int roundings = static_cast<int>(form.exponent) + 2;
  const DoubleInterval products = integer ? unsaturatedProductRange(node.getBounds()) : node.getBounds();
  const DoubleInterval b = divideDoubleIntervals(beforeRounding(products, roundings), k);
  const double n = static_cast<double>(form.exponent);
  const DoubleInterval r = divideDoubleIntervals({1, 1}, {n, n});
  const DoubleInterval range = form.base.getBounds();
  if (form.exponent % 2 == 0) {
    const DoubleInterval roots = powInterval(intersectDoubleIntervals(b, atLeast(0)), r);
    if (range.isGreaterOrEqual(0)) return narrowOperand(node, form.base, roots);
    if (range.isLessOrEqual(0)) return narrowOperand(node, form.base, negated(roots));
    return narrowOperand(node, form.base, hullDoubleIntervals(roots, negated(roots)));
  }
  if (b.isEmpty()) return emptyBounds(form.base);
  DoubleInterval magnitude = b;
  if (b.hi <= 0) {
    magnitude = negated(b);
  } else if (b.lo <= 0) {
    magnitude = {0, std::max(-b.lo, b.hi)};
  }
  const DoubleInterval roots = powInterval(magnitude, r);
  if (b.hi < 0) return narrowOperand(node, form.base, negated(roots));
  if (b.lo >= 0) return narrowOperand(node, form.base, roots);
  return narrowOperand(node, form.base, hullDoubleIntervals(roots, negated(roots)));
}

// With every factor but one of known sign, the node's sign fixes the sign
// of that one.
Result productSignRule(PNode node, bool integer) {
  const DoubleInterval n = judgedRange(node, integer);
  if (n.isEmpty() || n == DoubleInterval{0, 0} || (n.lo < 0 && n.hi > 0)) return kConsistent;
  if (std::isnan(node.value())) return kConsistent;
  bool positive = node.value() > 0;
  PNode candidate;
  for (PNode x : node.operands()) {
    const DoubleInterval r = judgedRange(x, integer);
    if (r.isEmpty()) return kConsistent;
    if (r.contains(0)) {
      if (!candidate.isEmpty()) return kConsistent;
      candidate = x;
    } else if (r.hi < 0) {
      positive = !positive;
    }
  }
  if (candidate.isEmpty()) return kConsistent;
  const bool nodeNonNegative = n.lo >= 0;
  return narrowBounds(candidate, positive == nodeNonNegative ? atLeast(0) : atMost(0));
}

Result propagateProduct(PNode node) {
  if (node.isFailable() || node.value() == 0) return kConsistent;
  const bool integer = node.subValueType() != subvalue::kFloat;
  VORLAN_PROPAGATE_CHECK(productZeroRule(node, integer));
  VORLAN_PROPAGATE_CHECK(productNonZeroRule(node, integer));
  VORLAN_PROPAGATE_CHECK(productSingleFactorRule(node, integer));
  VORLAN_PROPAGATE_CHECK(productPowerRule(node, integer));
  return productSignRule(node, integer);
}

Result propagateScalarRule(PNode node) {
  using namespace kind;
  switch (node.type()) {
    case kAbs:
      return propagateAbs(node);
    case kNot:
      return propagateNot(node);
    case kAnd:
      return propagateForcing(node, 1);
    case kOr:
      return propagateForcing(node, 0);
    case kIf:
      return propagateIf(node);
    case kMax:
      return propagateExtremum(node, true);
    case kMin:
      return propagateExtremum(node, false);
    case kModulo:
      return propagateModulo(node);
    case kProduct:
      return propagateProduct(node);
    case kDoubleDivide:
      return propagateDivide(node);
    case kDoubleFloor:
    case kDoubleCeil:
    case kDoubleRound:
      return propagateRounding(node);
    case kDoubleSqrt:
      return narrowThroughPreimage(node, squareInterval(beforeRounding(node.getBounds())));
    case kDoubleLog:
      return narrowThroughPreimage(node, expInterval(beforeRounding(node.getBounds())));
    case kDoubleExp:
      return narrowReadBounds(node.operand(0), logInterval(beforeRounding(node.getBounds())));
    case kDoublePow:
      return propagatePow(node);
    case kPiecewise:
      return propagatePiecewise(node);
    default:
      return propagateComparison(node);
  }
}

}  // namespace

PropagationResult propagateScalarKindDown(PNode node) {
  VORLAN_PROPAGATE_CHECK(propagateScalarRule(node));
  // A node that cannot fail and has no value left is an inconsistency even
  // when its rule had nothing to narrow.
  if (!node.isFailable()) return resultOf(node);
  return kConsistent;
}

}  // namespace vorlan
