// Forward and backward interval rules of the light DFF's node types.
//
// Forward rules compute a node's interval from its operands' intervals and
// only ever narrow the interval the node already has; backward rules narrow
// the operands from the node's interval (the inverse of each operation).
// Sums, and the shifts and quotients written out here, are computed under
// rounding toward minus infinity, an upper end as the negation of the
// operation on negated operands, so that both ends round outward (this
// file is compiled with -frounding-math to keep those forms as written).
// The integer roundings and the If condition follow the DFF evaluator: its
// ceil and floor carry a tolerance of 1e-6, and any condition that does not
// truncate to 0 selects the first branch.
//
// Each node enters a queue only while it is not queued already; the queues
// are binary heaps over (rank, index), so the forward phase treats a node
// after all its changed operands and the backward phase before its
// operands. The propagation ends after the backward phase: operands that
// the backward phase narrowed are not propagated forward again.
#include "nonlinear/dff/DffBoundPropagator.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/RoundingModeGuard.h"
#include "nonlinear/dff/LightDFFCreator.h"
#include "nonlinear/dff/LightDff.h"
#include "presolve/IntervalArithmetic.h"

namespace vorlan {

namespace dff_bound_propagator {

using T = DffNodeType;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr DoubleInterval kWholeLine{-kInf, kInf};
constexpr DoubleInterval kBoolean{0, 1};
// pi / 2 rounded down and up.
constexpr double kHalfPiDown = 1.5707963267948966;
constexpr double kHalfPiUp = 1.570796326794897;
// The tolerance of the evaluator's ceil and floor, with a margin for the
// rounding of x -+ 1e-6.
constexpr double kRoundingTolerance = 2e-6;

double pinned(double v) noexcept {
  __asm__ volatile("" : "+m"(v));
  return v;
}

bool isPoint(const DoubleInterval& x, double v) noexcept { return x.lo == v && x.hi == v; }

// a - b rounded down and up, whatever the caller's mode.
double subDown(double a, double b) noexcept {
  RoundingModeGuard down(RoundingModeGuard::kDownward);
  return pinned(pinned(a) - pinned(b));
}
double subUp(double a, double b) noexcept {
  RoundingModeGuard down(RoundingModeGuard::kDownward);
  return pinned(-(pinned(b) - pinned(a)));
}
double addDown(double a, double b) noexcept { return subDown(a, -b); }
double addUp(double a, double b) noexcept { return subUp(a, -b); }
// a / b rounded down and up (b finite and non-zero).
double divDown(double a, double b) noexcept {
  RoundingModeGuard down(RoundingModeGuard::kDownward);
  return pinned(pinned(a) / pinned(b));
}
double divUp(double a, double b) noexcept {
  RoundingModeGuard down(RoundingModeGuard::kDownward);
  return pinned(-(pinned(-a) / pinned(b)));
}

// A sum of intervals kept as its finite parts (rounded outward) and the
// number of infinite ends, so that the sum of all terms but one is known
// even when one term is unbounded.
struct IntervalSum {
  double finiteLo = 0;
  double finiteHi = 0;
  std::uint64_t minusInfinite = 0;
  std::uint64_t plusInfinite = 0;

  void start(double c) {
    finiteLo = c;
    finiteHi = c;
  }
  // Under rounding toward minus infinity.
  void add(DoubleInterval t) {
    if (t.lo == -kInf) ++minusInfinite;
    else finiteLo = pinned(finiteLo + pinned(t.lo));
    if (t.hi == kInf) ++plusInfinite;
    else finiteHi = pinned(-(pinned(-finiteHi) - pinned(t.hi)));
  }
  // NaN when an infinite end meets an opposite infinity in the finite part.
  static double end(double finite, std::uint64_t infinite, double infinity) {
    if (infinite == 0) return finite;
    return finite == -infinity ? kNaN : infinity;
  }
  DoubleInterval total() const { return {end(finiteLo, minusInfinite, -kInf), end(finiteHi, plusInfinite, kInf)}; }
  // The sum of every term but t.
  DoubleInterval without(DoubleInterval t) const {
    const bool loInfinite = t.lo == -kInf, hiInfinite = t.hi == kInf;
    const double lo = loInfinite ? finiteLo : subDown(finiteLo, t.lo);
    const double hi = hiInfinite ? finiteHi : subUp(finiteHi, t.hi);
    return {end(lo, minusInfinite - loInfinite, -kInf), end(hi, plusInfinite - hiInfinite, kInf)};
  }
};

bool isUnsupported(T type) {
  switch (type) {
    case T::Xor:
    case T::Mod:
    case T::Pw:
    case T::CteA:
    case T::OneDArr:
    case T::NDArr:
    case T::CompA:
    case T::At:
    case T::Ext:
    case T::ExtCall:
      return true;
    default:
      return false;
  }
}

// The evaluator's roundings applied to an end; NaN outside the 64-bit range.
double roundedEnd(T type, double v) {
  std::int64_t r;
  if (type == T::Ceil) r = ceilWithTolerance(v);
  else if (type == T::Floor) r = floorToInt64Checked(v);
  else r = floorToInt64Checked(v + 0.5);
  return r == kIntUndefined ? kNaN : static_cast<double>(r);
}

// x + [down, up] with the lower shift rounded down and the upper one up.
DoubleInterval shifted(DoubleInterval x, double down, double up) {
  return {addDown(x.lo, down), addUp(x.hi, up)};
}

// Does the If condition interval select the first (1) or second (2) branch
// for all its values, or either (0)? A condition selects the second branch
// when it truncates to 0, that is when it lies in (-1, 1).
int ifBranchOf(DoubleInterval c) {
  if (c.lo >= 1 || c.hi <= -1) return 1;
  if (c.lo > -1 && c.hi < 1) return 2;
  return 0;
}

}  // namespace dff_bound_propagator

using namespace dff_bound_propagator;

// ---------------------------------------------------------------------------
// Queues

DffBoundPropagator::NodeQueue::NodeQueue(const LightDff& graph, bool highestFirst)
    : dff_(&graph), heap_(Order{highestFirst}), queued_(graph.nbNodes, false) {}

void DffBoundPropagator::NodeQueue::push(std::uint64_t node) {
  if (queued_[node]) return;
  queued_[node] = true;
  heap_.push({dff_->rankOfNode[node], node});
}

std::uint64_t DffBoundPropagator::NodeQueue::pop() {
  const std::uint64_t node = heap_.top().second;
  heap_.pop();
  queued_[node] = false;
  return node;
}

void DffBoundPropagator::NodeQueue::clear() {
  while (!heap_.empty()) pop();
}

// ---------------------------------------------------------------------------
// Driver

DffBoundPropagator::DffBoundPropagator(const LightDff& graph)
    : dff(&graph), bounds(unboundedIntervals(graph.nbNodes)), forward_(graph, false), backward_(graph, true) {}

std::vector<DoubleInterval> DffBoundPropagator::unboundedIntervals(std::uint64_t n) {
  return std::vector<DoubleInterval>(n, kWholeLine);
}

BoundPropagationResult DffBoundPropagator::propagate(const std::vector<Entry>& fixings,
                                                     const std::vector<Entry>& objectiveLower,
                                                     const std::vector<Entry>& objectiveUpper) {
  const LightDff& d = *dff;
  forward_.clear();
  backward_.clear();
  bounds.resize(d.nbNodes);
  for (std::uint64_t i = 0; i < d.nbNodes; ++i) {
    if (isUnsupported(static_cast<T>(d.nodeType(i)))) return BoundPropagationResult::Unsupported;
    bounds[i] = {d.lower[i], d.upper[i]};
    if (d.isConstraint[i]) bounds[i] = {std::max(bounds[i].lo, 1.0), std::min(bounds[i].hi, 1.0)};
  }
  auto queueParents = [&](std::uint64_t n) {
    for (std::uint64_t k = 0; k < d.parentCount[n]; ++k) forward_.push(d.parents[d.parentStart[n] + k]);
  };
  for (const auto& [node, value] : fixings) {
    if (!narrow(node, {value, value}) || std::isnan(value)) return BoundPropagationResult::Infeasible;
    queueParents(node);
  }
  std::vector<std::uint64_t> reachedConstraints;
  while (!forward_.empty()) {
    const std::uint64_t n = forward_.pop();
    if (d.isConstraint[n]) reachedConstraints.push_back(n);
    const DoubleInterval before = bounds[n];
    if (!narrow(n, forwardInterval(n))) return BoundPropagationResult::Infeasible;
    if (!(bounds[n] == before)) queueParents(n);
  }
  for (const auto& [objective, value] : objectiveLower) {
    const std::uint64_t n = d.objectives[objective];
    if (value <= bounds[n].lo) continue;
    if (!narrow(n, {value, kInf})) return BoundPropagationResult::Infeasible;
    backward_.push(n);
  }
  for (const auto& [objective, value] : objectiveUpper) {
    const std::uint64_t n = d.objectives[objective];
    if (value >= bounds[n].hi) continue;
    if (!narrow(n, {-kInf, value})) return BoundPropagationResult::Infeasible;
    backward_.push(n);
  }
  for (const std::uint64_t c : reachedConstraints) backward_.push(c);
  while (!backward_.empty()) {
    const std::uint64_t n = backward_.pop();
    if (!backwardTighten(n)) return BoundPropagationResult::Infeasible;
    for (std::uint64_t k = 0; k < d.nbOperands(n); ++k) backward_.push(d.operand(n, k));
  }
  return BoundPropagationResult::Done;
}

void DffBoundPropagator::writeBack(LightDff& target) const {
  for (std::uint64_t i = 0; i < target.nbNodes; ++i) {
    target.lower[i] = bounds[i].lo;
    target.upper[i] = bounds[i].hi;
  }
}

std::unique_ptr<LightDff> DffBoundPropagator::tightenedCopy() const {
  const LightDff& d = *dff;
  LightDFFCreator creator;
  for (std::uint64_t i = 0; i < d.nbNodes; ++i) {
    const T type = static_cast<T>(d.nodeType(i));
    const DoubleInterval b = bounds[i];
    const bool variable = type == T::Float || type == T::Int;
    if (variable && b.lo == b.hi) {  // false for NaN ends
      creator.addNode(T::Cte, b.lo, b.lo, d.isInteger[i], 0, false, false);
      creator.addCoef(b.lo);
      continue;
    }
    creator.addNode(type, b.lo, b.hi, d.isInteger[i], static_cast<std::uint32_t>(d.objectiveGroup[i]),
                    d.isFailable[i], d.isLifted[i]);
    creator.addOperands({d.operands.data() + d.operandStart[i], d.operandCount[i]});
    creator.addCoefs({d.coefs.data() + d.coefStart[i], d.coefCount[i]});
    if (type == T::CompA) {
      if (d.isInteger[i]) creator.integerArrays.emplace(i, d.integerArray(i));
      else creator.floatArrays.emplace(i, d.floatArray(i));
    }
  }
  for (const std::uint64_t c : d.constraints) creator.addConstraint(c);
  for (std::uint64_t k = 0; k < d.nbObjectives; ++k) creator.addObjective(d.objectives[k], d.minimizeObjective[k]);
  return creator.create(0, 1);
}

bool DffBoundPropagator::narrow(std::uint64_t node, DoubleInterval r) {
  DoubleInterval& b = bounds[node];
  // std::max and std::min keep their first argument against a NaN.
  b = {std::max(b.lo, r.lo), std::min(b.hi, r.hi)};
  return !(b.lo > b.hi);
}

// ---------------------------------------------------------------------------
// Forward rules

DoubleInterval DffBoundPropagator::forwardInterval(std::uint64_t n) const {
  const LightDff& d = *dff;
  const T type = static_cast<T>(d.nodeType(n));
  const auto x = [&](std::uint64_t k) { return bounds[d.operand(n, k)]; };
  const std::uint64_t count = d.nbOperands(n);
  switch (type) {
    case T::Sum:
      return sumInterval(n, false);
    case T::SSum:
      return sumInterval(n, true);
    case T::Prod: {
      DoubleInterval p{d.coef(n, 0), d.coef(n, 0)};
      for (std::uint64_t k = 0; k < count; ++k) p = DoubleInterval::multiplySafe(p, x(k));
      return p;
    }
    case T::Div: {
      const DoubleInterval divisor = x(1);
      if (isPoint(divisor, 0)) return DoubleInterval::empty();
      return DoubleInterval::multiplySafe(x(0), DoubleInterval::inverse(divisor));
    }
    case T::Pow:
      return powerInterval(n);
    case T::Sqrt: {
      const DoubleInterval a = x(0);
      if (a.hi < 0) return DoubleInterval::empty();
      if (a.lo < 0) return bounds[n];
      return sqrtInterval(a);
    }
    case T::Exp:
      return DoubleInterval::exp(x(0));
    case T::Log: {
      const DoubleInterval a = x(0);
      if (a.hi < 0) return DoubleInterval::empty();
      if (a.lo < 0) return bounds[n];
      return DoubleInterval::log(a);
    }
    case T::Sin:
      return DoubleInterval::sin(x(0));
    case T::Cos:
      return DoubleInterval::sin(shifted(x(0), kHalfPiDown, kHalfPiUp));
    case T::Tan:
      return DoubleInterval::tan(x(0));
    case T::Abs: {
      const DoubleInterval a = x(0);
      if (a.lo >= 0) return a;
      if (a.hi <= 0) return {-a.hi, -a.lo};
      return {0, std::max(std::fabs(a.lo), std::fabs(a.hi))};
    }
    case T::Min:
    case T::Max:
    case T::SMin:
    case T::SMax: {
      const bool scaled = type == T::SMin || type == T::SMax;
      const bool isMin = type == T::Min || type == T::SMin;
      const double c0 = d.coef(n, scaled ? count : 0);
      DoubleInterval r{c0, c0};
      for (std::uint64_t k = 0; k < count; ++k) {
        const DoubleInterval t = scaled ? DoubleInterval::multiply({d.coef(n, k), d.coef(n, k)}, x(k)) : x(k);
        if (t.isEmpty()) return t;
        r = isMin ? DoubleInterval{std::min(r.lo, t.lo), std::min(r.hi, t.hi)}
                  : DoubleInterval{std::max(r.lo, t.lo), std::max(r.hi, t.hi)};
      }
      return r;
    }
    case T::If:
      switch (ifBranchOf(x(0))) {
        case 1:
          return x(1);
        case 2:
          return x(2);
        default:
          return hullDoubleIntervals(x(1), x(2));
      }
    case T::Eq:
    case T::Neq:
    case T::Leq:
    case T::Lt:
    case T::Geq:
    case T::Gt:
      return comparisonInterval(n, static_cast<int>(type));
    case T::Or:
    case T::And: {
      const bool isOr = type == T::Or;
      DoubleInterval r = isOr ? DoubleInterval{0, 0} : DoubleInterval{1, 1};
      for (std::uint64_t k = 0; k < count; ++k) {
        const DoubleInterval a = x(k);
        if (isOr ? a.lo == 1 : a.hi == 0) return isOr ? DoubleInterval{1, 1} : DoubleInterval{0, 0};
        r = hullDoubleIntervals(r, a);
      }
      return r;
    }
    case T::Not: {
      const DoubleInterval a = x(0);
      return {subDown(1, a.hi), subUp(1, a.lo)};
    }
    case T::Ceil:
    case T::Floor:
    case T::Round: {
      const DoubleInterval a = x(0);
      return {roundedEnd(type, a.lo), roundedEnd(type, a.hi)};
    }
    default:  // Float, Int, Cte, Lift keep their own interval
      return bounds[n];
  }
}

DoubleInterval DffBoundPropagator::sumInterval(std::uint64_t n, bool scaled) const {
  const LightDff& d = *dff;
  const std::uint64_t count = d.nbOperands(n);
  IntervalSum s;
  s.start(d.coef(n, scaled ? count : 0));
  RoundingModeGuard down(RoundingModeGuard::kDownward);
  for (std::uint64_t k = 0; k < count; ++k) {
    const DoubleInterval x = bounds[d.operand(n, k)];
    const DoubleInterval t = scaled ? DoubleInterval::multiplySafe({d.coef(n, k), d.coef(n, k)}, x) : x;
    if (t.isEmpty()) return DoubleInterval::empty();
    s.add(t);
  }
  return s.total();
}

DoubleInterval DffBoundPropagator::powerInterval(std::uint64_t n) const {
  const DoubleInterval base = bounds[dff->operand(n, 0)];
  const DoubleInterval exponent = bounds[dff->operand(n, 1)];
  // A varying exponent: the general enclosure of pow.
  if (!(exponent.lo == exponent.hi)) return powInterval(base, exponent);
  const double e = exponent.lo;
  const double p = std::fabs(e);
  DoubleInterval r;
  if (isIntegerValue(p)) {
    r = std::fmod(p, 2.0) == 0 ? DoubleInterval::powEven(base, p) : DoubleInterval::powOdd(base, p);
  } else {
    if (base.hi < 0) return DoubleInterval::empty();
    r = DoubleInterval::powReal(base, p);
  }
  return e < 0 ? DoubleInterval::inverse(r) : r;
}

DoubleInterval DffBoundPropagator::comparisonInterval(std::uint64_t n, int typeCode) const {
  T type = static_cast<T>(typeCode);
  DoubleInterval a = bounds[dff->operand(n, 0)];
  DoubleInterval b = bounds[dff->operand(n, 1)];
  if (a.isEmpty() || b.isEmpty()) return DoubleInterval::empty();
  if (type == T::Geq || type == T::Gt) {
    std::swap(a, b);
    type = type == T::Geq ? T::Leq : T::Lt;
  }
  const bool disjoint = a.hi < b.lo || b.hi < a.lo;
  const bool sameFixed = a.lo == a.hi && b.lo == b.hi && a.lo == b.lo;
  switch (type) {
    case T::Eq:
      return disjoint ? DoubleInterval{0, 0} : sameFixed ? DoubleInterval{1, 1} : kBoolean;
    case T::Neq:
      return disjoint ? DoubleInterval{1, 1} : sameFixed ? DoubleInterval{0, 0} : kBoolean;
    case T::Leq:
      if (a.hi <= b.lo) return {1, 1};
      return a.lo > b.hi ? DoubleInterval{0, 0} : kBoolean;
    default:  // Lt
      if (a.hi < b.lo) return {1, 1};
      return a.lo >= b.hi ? DoubleInterval{0, 0} : kBoolean;
  }
}

// ---------------------------------------------------------------------------
// Backward rules

bool DffBoundPropagator::backwardTighten(std::uint64_t n) {
  const LightDff& d = *dff;
  const T type = static_cast<T>(d.nodeType(n));
  const DoubleInterval v = bounds[n];
  const auto op = [&](std::uint64_t k) { return d.operand(n, k); };
  const std::uint64_t count = d.nbOperands(n);
  switch (type) {
    case T::Sum:
      return tightenSum(n, false);
    case T::SSum:
      return tightenSum(n, true);
    case T::Prod:
      return tightenProduct(n);
    case T::Div:
      return tightenDivision(n);
    case T::Pow:
      return tightenPower(n);
    case T::Sqrt:
      if (v.hi < 0) return narrow(op(0), DoubleInterval::empty());
      return narrow(op(0), DoubleInterval::square({std::max(v.lo, 0.0), v.hi}));
    case T::Exp:
      return narrow(op(0), DoubleInterval::log(v));
    case T::Log:
      return narrow(op(0), DoubleInterval::exp(v));
    case T::Sin:
      return narrow(op(0), DoubleInterval::tightenSinPreimage(bounds[op(0)], v));
    case T::Cos: {
      const DoubleInterval moved = DoubleInterval::tightenSinPreimage(shifted(bounds[op(0)], kHalfPiDown, kHalfPiUp), v);
      if (moved.isEmpty()) return narrow(op(0), moved);
      return narrow(op(0), shifted(moved, -kHalfPiUp, -kHalfPiDown));
    }
    case T::Abs: {
      const DoubleInterval a = bounds[op(0)];
      if (a.lo >= 0) return narrow(op(0), v);
      if (a.hi <= 0) return narrow(op(0), {-v.hi, -v.lo});
      return narrow(op(0), {-v.hi, v.hi});
    }
    case T::Min:
    case T::Max:
      for (std::uint64_t k = 0; k < count; ++k) {
        if (!narrow(op(k), type == T::Min ? DoubleInterval{v.lo, kInf} : DoubleInterval{-kInf, v.hi})) return false;
      }
      return true;
    case T::SMin:
    case T::SMax:
      for (std::uint64_t k = 0; k < count; ++k) {
        const double c = d.coef(n, k);
        if (c == 0 || !std::isfinite(c)) continue;  // a zero term says nothing of its operand
        const double end = type == T::SMin ? v.lo : v.hi;
        // SMin: c x >= L; SMax: c x <= U.
        const bool lowerEnd = (type == T::SMin) == (c > 0);
        const DoubleInterval r = lowerEnd ? DoubleInterval{divDown(end, c), kInf} : DoubleInterval{-kInf, divUp(end, c)};
        if (!narrow(op(k), r)) return false;
      }
      return true;
    case T::If:
      switch (ifBranchOf(bounds[op(0)])) {
        case 1:
          return narrow(op(1), v);
        case 2:
          return narrow(op(2), v);
        default:
          return true;
      }
    case T::Eq:
    case T::Neq:
    case T::Leq:
    case T::Lt:
    case T::Geq:
    case T::Gt:
      return tightenComparison(n, static_cast<int>(type));
    case T::Or:
    case T::And:
    case T::Not:
      return tightenLogical(n, static_cast<int>(type));
    case T::Ceil:  // ceil(x - 1e-6) in [L, U]
      return narrow(op(0), {subDown(v.lo, 1), addUp(v.hi, kRoundingTolerance)});
    case T::Floor:  // floor(x + 1e-6) in [L, U]
      return narrow(op(0), {subDown(v.lo, kRoundingTolerance), addUp(v.hi, 1)});
    case T::Round:  // floor(x + 0.5 + 1e-6) in [L, U]
      return narrow(op(0), {subDown(v.lo, 0.5 + kRoundingTolerance), addUp(v.hi, 0.5)});
    default:  // Tan and the leaves
      return true;
  }
}

bool DffBoundPropagator::tightenSum(std::uint64_t n, bool scaled) {
  const LightDff& d = *dff;
  const std::uint64_t count = d.nbOperands(n);
  const DoubleInterval v = bounds[n];
  std::vector<DoubleInterval> terms(count);
  IntervalSum s;
  s.start(d.coef(n, scaled ? count : 0));
  {
    RoundingModeGuard down(RoundingModeGuard::kDownward);
    for (std::uint64_t k = 0; k < count; ++k) {
      const DoubleInterval x = bounds[d.operand(n, k)];
      terms[k] = scaled ? DoubleInterval::multiplySafe({d.coef(n, k), d.coef(n, k)}, x) : x;
      if (terms[k].isEmpty()) return false;
      s.add(terms[k]);
    }
  }
  for (std::uint64_t k = 0; k < count; ++k) {
    const DoubleInterval rest = s.without(terms[k]);
    // term = value - rest.
    const DoubleInterval term{subDown(v.lo, rest.hi), subUp(v.hi, rest.lo)};
    DoubleInterval r = term;
    if (scaled) {
      const double c = d.coef(n, k);
      if (c == 0 || !std::isfinite(c)) continue;
      r = c > 0 ? DoubleInterval{divDown(term.lo, c), divUp(term.hi, c)}
                : DoubleInterval{divDown(term.hi, c), divUp(term.lo, c)};
    }
    if (!narrow(d.operand(n, k), r)) return false;
  }
  return true;
}

bool DffBoundPropagator::tightenProduct(std::uint64_t n) {
  const LightDff& d = *dff;
  const std::uint64_t count = d.nbOperands(n);
  const DoubleInterval v = bounds[n];
  for (std::uint64_t i = 0; i < count; ++i) {
    DoubleInterval others{d.coef(n, 0), d.coef(n, 0)};
    for (std::uint64_t k = 0; k < count; ++k) {
      if (k != i) others = DoubleInterval::multiplySafe(others, bounds[d.operand(n, k)]);
    }
    if (others.isEmpty() || others.contains(0)) return true;
    if (!narrow(d.operand(n, i), DoubleInterval::multiplySafe(v, DoubleInterval::inverse(others)))) return false;
  }
  return true;
}

bool DffBoundPropagator::tightenDivision(std::uint64_t n) {
  const std::uint64_t numerator = dff->operand(n, 0), divisor = dff->operand(n, 1);
  const DoubleInterval v = bounds[n];
  const DoubleInterval formerNumerator = bounds[numerator];
  if (!bounds[divisor].contains(0)) {
    if (!narrow(numerator, DoubleInterval::multiply(v, bounds[divisor]))) return false;
  }
  if (v.contains(0)) return true;
  return narrow(divisor, DoubleInterval::multiply(formerNumerator, DoubleInterval::inverse(v)));
}

bool DffBoundPropagator::tightenPower(std::uint64_t n) {
  const std::uint64_t base = dff->operand(n, 0);
  const DoubleInterval exponent = bounds[dff->operand(n, 1)];
  if (!(exponent.lo == exponent.hi)) return true;  // a varying exponent: nothing
  const double e = exponent.lo;
  const double p = std::fabs(e);
  DoubleInterval v = bounds[n];
  if (isIntegerValue(p)) {
    if (e < 0) v = DoubleInterval::inverse(v);
    const DoubleInterval r = std::fmod(p, 2.0) == 0 ? DoubleInterval::rootEven(v, bounds[base], p)
                                                    : DoubleInterval::rootOdd(v, p);
    return narrow(base, r);
  }
  if (v.hi < 0) return narrow(base, DoubleInterval::empty());
  v = {std::max(v.lo, 0.0), v.hi};
  if (e < 0) v = DoubleInterval::inverse(v);
  return narrow(base, DoubleInterval::rootReal(v, p));
}

bool DffBoundPropagator::tightenComparison(std::uint64_t n, int typeCode) {
  const T type = static_cast<T>(typeCode);
  const DoubleInterval v = bounds[n];
  const bool isTrue = isPoint(v, 1), isFalse = isPoint(v, 0);
  if (!isTrue && !isFalse) return true;
  std::uint64_t a = dff->operand(n, 0), b = dff->operand(n, 1);
  if (type == T::Eq || type == T::Neq) {
    if ((type == T::Eq) != isTrue) return true;  // a disequality says nothing of the ranges
    const DoubleInterval both = intersectDoubleIntervals(bounds[a], bounds[b]);
    return narrow(a, both) && narrow(b, both);
  }
  // Reduce to "a <= b" (strict comparisons tightened as the others).
  const bool lessForm = type == T::Leq || type == T::Lt;
  if (lessForm != isTrue) std::swap(a, b);
  if (!narrow(a, {-kInf, bounds[b].hi})) return false;
  return narrow(b, {bounds[a].lo, kInf});
}

bool DffBoundPropagator::tightenLogical(std::uint64_t n, int typeCode) {
  const T type = static_cast<T>(typeCode);
  const DoubleInterval v = bounds[n];
  const bool isTrue = isPoint(v, 1), isFalse = isPoint(v, 0);
  if (!isTrue && !isFalse) return true;
  const LightDff& d = *dff;
  if (type == T::Not) return narrow(d.operand(n, 0), isTrue ? DoubleInterval{0, 0} : DoubleInterval{1, 1});
  // Or at 0 and And at 1 fix every operand; Or at 1 and And at 0 fix the
  // only operand not yet fixed the other way.
  const double absorbing = type == T::Or ? 1 : 0;
  const bool forcesAll = type == T::Or ? isFalse : isTrue;
  const DoubleInterval neutral{1 - absorbing, 1 - absorbing};
  const DoubleInterval decisive{absorbing, absorbing};
  const std::uint64_t count = d.nbOperands(n);
  if (forcesAll) {
    for (std::uint64_t k = 0; k < count; ++k) {
      if (!narrow(d.operand(n, k), neutral)) return false;
    }
    return true;
  }
  std::uint64_t open = count, openCount = 0;
  for (std::uint64_t k = 0; k < count; ++k) {
    if (!(bounds[d.operand(n, k)] == neutral)) {
      open = k;
      ++openCount;
    }
  }
  if (openCount != 1) return true;
  return narrow(d.operand(n, open), decisive);
}

}  // namespace vorlan
