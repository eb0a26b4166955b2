#include "presolve/actions/simplifiers/NArySimplifier.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>

#include "core/ExactFold.h"
#include "core/RoundingModeGuard.h"
#include "core/TraceContext.h"
#include "presolve/Interval.h"
#include "presolve/IntervalArithmetic.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/graph/NodeEditing.h"
#include "presolve/graph/NodeReplacement.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

namespace {

constexpr int kNaryResetTraceLevel = 7;
constexpr double kNaryInf = std::numeric_limits<double>::infinity();

void naryTraceReset(const char* what, PNode v) {
  if (auto* os = trace(TraceChannel::Preprocessing, kNaryResetTraceLevel)) *os << what << v.toString() << std::endl;
}

// The value an integral node stores: integers have one zero, so a zero folded
// in double arithmetic (-1 * 0 gives -0.0) is stored as +0.0, which a later
// division reads as the model does.
double naryStoredValue(PNode v, double x) {
  return x == 0 && v.subValueType() != subvalue::kFloat ? 0.0 : x;
}

// An integer operand at an infinity is the number +-2^63 in a float node's
// arithmetic, not the double infinity its bounds hold: it is not folded
// into a float node.
bool naryFoldsInto(PNode v, PNode u) {
  return !(v.subValueType() == subvalue::kFloat && u.subValueType() != subvalue::kFloat && std::isinf(u.lower()));
}

bool naryIsUnbounded(PNode u) {
  const DoubleInterval b = u.getBounds();
  return b.lo == -kNaryInf || b.hi == kNaryInf;
}

bool naryIsFloatScalar(PNode n) {
  return nodeValueTypeOf(n.type()) == NodeValueType::Scalar && n.subValueType() == subvalue::kFloat;
}

// u may be melted into its parent v: one of the two kinds, the same value
// class as v, and no other parent.
bool naryMayAbsorb(PNode v, PNode u, NodeKind a, NodeKind b) {
  return (u.type() == a || u.type() == b) && naryIsFloatScalar(v) == naryIsFloatScalar(u) && u.parentCount() <= 1;
}

// a·b when no rounding took place (an infinite or NaN factor counts as
// exact: nothing is rounded then).
bool naryExactProduct(double a, double b, double& out) {
  out = a * b;
  if (!std::isfinite(a) || !std::isfinite(b)) return true;
  return std::isfinite(out) && std::fma(a, b, -out) == 0.0;
}

// The range of operand u as node v reads it: a double-valued v reads an
// integer operand's infinities as the numbers -2^63 and 2^63.
DoubleInterval naryReadRange(PNode v, PNode u) {
  const bool integralOperand =
      nodeValueTypeOf(u.type()) == NodeValueType::Scalar && u.subValueType() != subvalue::kFloat;
  return naryIsFloatScalar(v) && integralOperand ? integralReadAsDouble(u.getBounds()) : u.getBounds();
}

// c·[lo, hi] for the operand u of v, read as v reads it; empty for a NaN
// coefficient.
DoubleInterval naryTermRange(PNode v, double c, PNode u) {
  return multiplyDoubleIntervals(pointDoubleInterval(c), naryReadRange(v, u));
}

double naryCombine(double a, double b, bool takeLarger) {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  return takeLarger ? std::max(a, b) : std::min(a, b);
}

// x moved onto the nearest end of `bounds` when it lies outside them by at
// most `steps` representable doubles (what folding `steps` roundings can
// account for); otherwise x itself, so that a constant far outside the
// bounds keeps the node inconsistent.
double naryClampWithinRounding(double x, DoubleInterval bounds, int steps) {
  if (bounds.isEmpty() || !std::isfinite(x)) return x;
  if (x < bounds.lo) {
    double y = x;
    for (int i = 0; i < steps && y < bounds.lo; ++i) y = nextafter(y, kNaryInf);
    return y >= bounds.lo ? bounds.lo : x;
  }
  if (x > bounds.hi) {
    double y = x;
    for (int i = 0; i < steps && y > bounds.hi; ++i) y = nextafter(y, -kNaryInf);
    return y <= bounds.hi ? bounds.hi : x;
  }
  return x;
}

const IntervalBounds* naryIntervalBounds(PNode n) {
  const auto* domain = dynamic_cast<const IntervalDomain*>(n.domain());
  return domain == nullptr ? nullptr : &domain->bounds();
}

// The domain says the interval is void in every value it can take.
bool naryCannotBePresent(const IntervalBounds& b) {
  return !b.void_.contains(0) || b.start.isEmpty() || b.end.isEmpty() || b.length.isEmpty();
}

// The value c·x a fixed term folds into its node's constant: the plain
// product for an infinite coefficient, otherwise only a product that is
// exact (its outward enclosure a single point). False when the term stays.
bool naryFixedTermValue(double c, double x, double& value) {
  if (std::isinf(c)) {
    value = c * x;
    return true;
  }
  const DoubleInterval p = multiplyDoubleIntervals(pointDoubleInterval(c), pointDoubleInterval(x));
  if (p.isEmpty() || p.lo != p.hi) return false;
  value = p.lo;
  return true;
}

bool naryIsDecision(NodeKind k) { return k == kind::kBoolean || k == kind::kInteger || k == kind::kFloat; }

// The constants a sum folds are summed exactly and rounded once (ExactFold).
// The model sums doubles compensated, so its value of a row depends little
// on which terms come first; a fold at nearest in the stack's order does
// not: -634751454439.86072 x0 + 952127181659.79102 x1 + 317375727219.93036
// x2 with x = (-2, -1, -1) folds exactly to 2^-14, which the window of the
// row's equality (2e-6) separates from the 0 that -317375727219.93036 -
// 952127181659.79102 + 1269502908879.7214 gives at nearest, and every y0
// the row fixes, left beside the constant 0, was out of the window.

}  // namespace

void NArySimplifier::run() {
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  queue_.clear();
  const std::uint32_t size = dag_->nodeCount();
  status_.assign(size, 0);
  fixed_.reset(*dag_);
  for (std::uint32_t i = 0; i < size; ++i) {
    if (dag_->parentCount(i) == 0) {
      status_[i] = 1;
      queue_.push_back(dag_->node(i));
    }
  }
  while (!queue_.empty()) {
    const PNode v = queue_.front();
    queue_.pop_front();
    status_[v.index] = 2;
    switch (v.type()) {
      case kind::kAnd: simplifyAndOr(v, 1, 0); break;
      case kind::kOr: simplifyAndOr(v, 0, 1); break;
      case kind::kMax:
      case kind::kScalarMax: simplifyMinMax(v, kind::kMax, kind::kScalarMax, true); break;
      case kind::kMin:
      case kind::kScalarMin: simplifyMinMax(v, kind::kMin, kind::kScalarMin, false); break;
      case kind::kProduct: simplifyProduct(v); break;
      case kind::kSum:
      case kind::kScalarSum: simplifySum(v); break;
      case kind::kIntervalIntersection:
      case kind::kHull: simplifyIntervalCombination(v); break;
      default: break;
    }
    for (std::uint32_t i = 0; i < v.operandCount(); ++i) {
      const std::uint32_t u = dag_->operands(v.index)[i];
      if (u < status_.size() && status_[u] == 0) {
        status_[u] = 1;
        queue_.push_back(dag_->node(u));
      }
    }
  }
}

bool NArySimplifier::isFixed(PNode u) { return fixed_.isFixed(u); }

bool NArySimplifier::pushOperands(PNode u, double c) {
  const std::uint32_t n = u.operandCount();
  const NodeKind k = u.type();
  const bool weighted =
      (k == kind::kScalarSum || k == kind::kScalarMax || k == kind::kScalarMin) && u.coefficientCount() == n;
  const std::size_t mark = stack_.size();
  for (std::uint32_t i = 0; i < n; ++i) {
    double product = c;
    if (weighted && !naryExactProduct(c, u.coefficient(i), product)) {
      stack_.resize(mark);
      return false;
    }
    stack_.push_back({product, u.operand(i)});
  }
  return true;
}

void NArySimplifier::removeDuplicateOperands() {
  seen_.resize(dag_->nodeCount(), false);
  std::size_t out = 0;
  for (const Term& t : kept_) {
    if (seen_[t.node.index]) continue;
    seen_[t.node.index] = true;
    kept_[out++] = t;
  }
  kept_.resize(out);
  for (const Term& t : kept_) seen_[t.node.index] = false;
}

void NArySimplifier::mergeDuplicateTerms() {
  // Kept terms are in reverse operand order: the first occurrence here is
  // the last one in the operand list.
  seen_.resize(dag_->nodeCount(), false);
  mergedCoefficient_.resize(dag_->nodeCount(), 0.0);
  bool repeated = false;
  for (const Term& t : kept_) {
    if (seen_[t.node.index]) {
      repeated = true;
      mergedCoefficient_[t.node.index] += t.coefficient;
    } else {
      seen_[t.node.index] = true;
      mergedCoefficient_[t.node.index] = t.coefficient;
    }
  }
  if (repeated) {
    std::size_t out = 0;
    for (const Term& t : kept_) {
      if (!seen_[t.node.index]) continue;  // a later occurrence, already merged
      seen_[t.node.index] = false;
      const double c = mergedCoefficient_[t.node.index];
      if (c == 0.0 && !t.node.isFailable() && !naryIsUnbounded(t.node)) continue;
      kept_[out++] = {c, t.node};
    }
    kept_.resize(out);
  }
  for (const Term& t : kept_) seen_[t.node.index] = false;
}

void NArySimplifier::rewrite(PNode v, NodeKind type, double value, bool withCoefficients) {
  naryTraceReset("Resetting ", v);
  const std::uint8_t marks = v.restrictionMarks();
  resetNodeContent(v, type, v.subValueType(), kResetDropOperands | kResetDropValue);
  if (kindHasValueAttribute(type)) dag_->setValue(v.index, naryStoredValue(v, value));
  for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
    v.addOperand(it->node);
    if (withCoefficients) v.addCoefficient(it->coefficient);
  }
  dag_->setRestrictionMarks(v.index, v.finalize(marks));
  naryTraceReset("       to ", v);
}

bool NArySimplifier::asScaledTerm(PNode u, double& k, PNode& b) {
  switch (u.type()) {
    case kind::kIf: {
      if (u.operandCount() != 3) return false;
      const PNode condition = u.operand(0);
      const PNode then = u.operand(1);
      const PNode otherwise = u.operand(2);
      const DoubleInterval c = condition.getBounds();
      // k·c stands for the choice only for a 0/1 condition and a finite k.
      if (c.isEmpty() || c.lo < 0 || c.hi > 1) return false;
      if (!isFixed(then) || !std::isfinite(then.lower())) return false;
      if (!isFixed(otherwise) || otherwise.lower() != 0) return false;
      k = then.lower();
      b = condition;
      return true;
    }
    case kind::kProduct: {
      if (u.operandCount() < 2) return false;
      double factor = u.value();
      PNode rest;
      for (std::uint32_t i = 0; i < u.operandCount(); ++i) {
        const PNode x = u.operand(i);
        if (isFixed(x)) {
          // A double product multiplies by an integer infinity as 2^63.
          factor *= naryReadRange(u, x).lo;
        } else if (rest.isEmpty()) {
          rest = x;
        } else {
          return false;
        }
      }
      if (rest.isEmpty() || std::isnan(factor)) return false;
      k = factor;
      b = rest;
      return true;
    }
    case kind::kDoubleDivide: {
      if (u.operandCount() != 2) return false;
      const PNode divisor = u.operand(1);
      if (!isFixed(divisor)) return false;
      const double d = divisor.lower();
      if (d == 0 || !std::isfinite(d)) return false;
      // x / d equals x · (1 / d) only when the reciprocal is exact (d a
      // power of two, away from the subnormal range).
      const double r = 1.0 / d;
      if (!std::isfinite(r) || r == 0 || std::fma(r, d, -1.0) != 0.0) return false;
      if (std::fabs(r) < std::numeric_limits<double>::min()) return false;
      k = r;
      b = u.operand(0);
      return true;
    }
    default:
      return false;
  }
}

void NArySimplifier::simplifyAndOr(PNode v, double neutral, double absorbing) {
  double acc = neutral;
  kept_.clear();
  stack_.clear();
  std::vector<PNode> absorbingOperands;
  pushOperands(v, 1.0);
  while (!stack_.empty()) {
    const PNode u = stack_.back().node;
    stack_.pop_back();
    if (isFixed(u) && u.lower() == neutral) continue;
    const DoubleInterval b = u.getBounds();
    // Only an operand whose value the rest of the graph does not force
    // decides the operator: a required one keeps its requirement.
    if (!b.isEmpty() && b.lo == absorbing && b.hi == absorbing && isFixed(u)) {
      acc = absorbing;
      absorbingOperands.push_back(u);
      continue;
    }
    if (naryMayAbsorb(v, u, v.type(), v.type())) {
      pushOperands(u, 1.0);
      continue;
    }
    kept_.push_back({1.0, u});
  }
  removeDuplicateOperands();
  if (acc == absorbing) {
    std::erase_if(kept_, [](const Term& t) { return !t.node.isFailable(); });
    v.intersectBounds({absorbing, absorbing});
  }
  if (kept_.empty()) {
    v.resetToFloatConstant(v.subValueType(), naryStoredValue(v, acc));
    return;
  }
  if (!absorbingOperands.empty()) kept_.push_back({1.0, absorbingOperands.front()});
  const bool allNegations =
      kept_.size() >= 2 && std::all_of(kept_.begin(), kept_.end(), [](const Term& t) { return t.node.type() == kind::kNot; });
  if (!allNegations) {
    rewrite(v, v.type(), 0, false);
    return;
  }
  // De Morgan: and(not a, not b) = not(or(a, b)), and dually.
  const NodeKind dualKind = v.type() == kind::kAnd ? kind::kOr : kind::kAnd;
  const PNode dual = dag_->addNode(dualKind, subvalue::kBool);
  for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) dual.addOperand(it->node.operand(0));
  dual.updateFailableByKind();
  const PNode negation = dag_->addNode(kind::kNot, subvalue::kBool);
  negation.addOperand(dual);
  negation.updateFailableByKind();
  const PNode result = replaceNode(v, negation, kReplaceMergeAndDrop);
  result.propagateOperandBounds();
  result.updateFailableByKind();
}

void NArySimplifier::simplifyMinMax(PNode v, NodeKind plain, NodeKind scalar, bool takeLarger) {
  double acc = v.value();
  kept_.clear();
  stack_.clear();
  pushOperands(v, 1.0);
  while (!stack_.empty()) {
    const Term t = stack_.back();
    stack_.pop_back();
    const PNode u = t.node;
    const double c = t.coefficient;
    if (isFixed(u) && naryFoldsInto(v, u)) {
      double p = 0;
      if (naryFixedTermValue(c, u.lower(), p)) {
        acc = naryCombine(acc, p, takeLarger);
      } else {
        kept_.push_back(t);
      }
      continue;
    }
    if (std::isfinite(c) && c >= 0 && naryMayAbsorb(v, u, plain, scalar)) {
      double folded = 0;
      const std::size_t mark = stack_.size();
      if (naryExactProduct(c, u.value(), folded) && pushOperands(u, c)) {
        acc = naryCombine(acc, folded, takeLarger);
        continue;
      }
      stack_.resize(mark);
    }
    double k = 0;
    PNode b;
    double kc = 0;
    if (asScaledTerm(u, k, b) && naryExactProduct(k, c, kc) && !std::isnan(kc)) {
      stack_.push_back({kc, b});
      continue;
    }
    if (c != 0 || naryIsUnbounded(u) || u.isFailable()) {
      kept_.push_back(t);
    } else {
      acc = naryCombine(acc, 0, takeLarger);
    }
  }
  if (std::isnan(acc)) return;
  std::sort(kept_.begin(), kept_.end(), [](const Term& a, const Term& b) {
    if (a.coefficient != b.coefficient) return a.coefficient < b.coefficient;
    return a.node.index < b.node.index;
  });
  kept_.erase(std::unique(kept_.begin(), kept_.end(),
                          [](const Term& a, const Term& b) {
                            return a.coefficient == b.coefficient && a.node == b.node;
                          }),
              kept_.end());
  const DoubleInterval bounds = v.getBounds();
  if (!v.isFailable() && !bounds.isEmpty()) {
    // A term that can never reach the node's range cannot be the extremum.
    // Only the side where it loses is used: a term that always exceeds
    // the range on the winning side keeps the node inconsistent.
    // A term that may fail stays: its failure is the node's.
    std::erase_if(kept_, [&](const Term& t) {
      if (t.node.isFailable()) return false;
      const DoubleInterval tb = naryReadRange(v, t.node);
      if (std::isinf(t.coefficient) && tb.contains(0)) return false;
      if (t.coefficient == 0 && (tb.hi == kNaryInf || tb.contains(-kNaryInf))) return false;
      const DoubleInterval r = naryTermRange(v, t.coefficient, t.node);
      if (r.isEmpty()) return false;
      return takeLarger ? r.hi < bounds.lo : r.lo > bounds.hi;
    });
  }
  if (kept_.empty()) {
    if (!std::isfinite(acc)) return;
    v.resetToFloatConstant(v.subValueType(), naryStoredValue(v, naryClampWithinRounding(acc, bounds, 1)));
    return;
  }
  const bool allOne = std::all_of(kept_.begin(), kept_.end(), [](const Term& t) { return t.coefficient == 1.0; });
  rewrite(v, allOne ? plain : scalar, acc, !allOne);
}

void NArySimplifier::simplifySum(PNode v) {
  ExactFold folded(foldParts_);
  folded.add(v.value());
  DoubleInterval enclosure = pointDoubleInterval(v.value());
  const auto fold = [&](double p) {
    {
      // The folded constant is a value, summed exactly and rounded once
      // to nearest (the model's mode); only the enclosure rounds outward.
      const RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
      folded.add(p);
    }
    enclosure = addDoubleIntervals(enclosure, pointDoubleInterval(p));
  };
  kept_.clear();
  stack_.clear();
  pushOperands(v, 1.0);
  while (!stack_.empty()) {
    const Term t = stack_.back();
    stack_.pop_back();
    const PNode u = t.node;
    const double c = t.coefficient;
    if (isFixed(u) && naryFoldsInto(v, u)) {
      double p = 0;
      if (naryFixedTermValue(c, u.lower(), p)) {
        fold(p);
      } else {
        kept_.push_back(t);
      }
      continue;
    }
    if (std::isfinite(c) && naryMayAbsorb(v, u, kind::kSum, kind::kScalarSum)) {
      double folded = 0;
      const std::size_t mark = stack_.size();
      if (naryExactProduct(c, u.value(), folded) && pushOperands(u, c)) {
        fold(folded);
        continue;
      }
      stack_.resize(mark);
    }
    if (u.type() == kind::kNot && std::isfinite(c) && u.operandCount() == 1) {
      // not(b) = 1 - b for a 0/1 operand.
      const DoubleInterval b = u.operand(0).getBounds();
      if (!b.isEmpty() && b.lo >= 0 && b.hi <= 1) {
        fold(c);
        stack_.push_back({-c, u.operand(0)});
        continue;
      }
    }
    double k = 0;
    PNode b;
    double kc = 0;
    if (asScaledTerm(u, k, b) && naryExactProduct(k, c, kc) && !std::isnan(kc)) {
      stack_.push_back({kc, b});
      continue;
    }
    if (c != 0 || (!naryIsDecision(u.type()) && (naryIsUnbounded(u) || u.isFailable()))) kept_.push_back(t);
  }
  const double acc = [&folded] {
    const RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
    return folded.value();
  }();
  if (!std::isfinite(acc)) return;
  if (mergeDuplicates_) mergeDuplicateTerms();
  // A folded constant past 1 widens the window of a plain ==, <= or >=
  // above the sum, which the model reads at the constants written in the
  // sum: sum(x, abs(3.5), iif(b, x, n)) >= 1.625 is read within 3.25e-6
  // there, the fold sum(3.5, x, iif(b, x, n)) within 7e-6, and the tree
  // bounded exp(x) under the false side 7e-6 short of 0.125 where the
  // model accepts it up to 3.25e-6 short. Such a comparison keeps its
  // plain window as the negation of its complement; one reading a wider
  // window that the fold would change keeps the sum as it is. A row the
  // model only requires true may read the wider window, which relaxes it.
  std::vector<std::uint32_t> widened;
  const bool allOne = std::all_of(kept_.begin(), kept_.end(), [](const Term& t) { return t.coefficient == 1.0; });
  const NodeKind type = kept_.empty() ? kind::kConstant : allOne ? kind::kSum : kind::kScalarSum;
  if (!collectRewrittenWindows(*dag_, v.index, type, acc, widened)) return;
  if (kept_.empty()) {
    const DoubleInterval bounds = v.getBounds();
    const DoubleInterval meet = intersectDoubleIntervals(enclosure, bounds);
    // An integer sum is computed exactly by the model: a fold that rounded
    // (past 2^53) is no value of it, unless the bounds pin it down; the
    // sum is kept.
    if (v.subValueType() != subvalue::kFloat && !enclosure.isPoint() && !(!meet.isEmpty() && meet.isPoint())) return;
    double value = acc;
    if (!meet.isEmpty() && !enclosure.isEmpty() && !bounds.isEmpty()) {
      value = meet.isPoint() ? meet.lo : std::clamp(acc, bounds.lo, bounds.hi);
    }
    v.resetToFloatConstant(v.subValueType(), naryStoredValue(v, value));
    return;
  }
  rewrite(v, type, acc, !allOne);
  keepPlainWindows(*dag_, widened);
}

void NArySimplifier::simplifyProduct(PNode v) {
  double acc = v.value();
  int roundings = 0;
  bool anyFailable = false;
  bool anyUnbounded = false;
  kept_.clear();
  stack_.clear();
  pushOperands(v, 1.0);
  while (!stack_.empty()) {
    const PNode u = stack_.back().node;
    stack_.pop_back();
    if (isFixed(u) && naryFoldsInto(v, u)) {
      acc *= u.lower();
      ++roundings;
      continue;
    }
    if (naryMayAbsorb(v, u, kind::kProduct, kind::kProduct)) {
      acc *= u.value();
      ++roundings;
      pushOperands(u, 1.0);
      continue;
    }
    anyFailable = anyFailable || u.isFailable();
    anyUnbounded = anyUnbounded || naryIsUnbounded(u);
    kept_.push_back({1.0, u});
  }
  if (std::isnan(acc)) return;
  if (!kept_.empty() && (acc != 0 || anyFailable || anyUnbounded)) {
    rewrite(v, kind::kProduct, acc, false);
    return;
  }
  const double folded = naryClampWithinRounding(acc, v.getBounds(), std::max(roundings, 1));
  v.resetToFloatConstant(v.subValueType(), naryStoredValue(v, folded));
}

void NArySimplifier::simplifyIntervalCombination(PNode v) {
  const bool intersection = v.type() == kind::kIntervalIntersection;
  const IntervalBounds* vb = naryIntervalBounds(v);
  kept_.clear();
  stack_.clear();
  if (intersection && vb != nullptr && naryCannotBePresent(*vb)) {
    for (std::uint32_t i = 0; i < v.operandCount(); ++i) {
      const PNode u = v.operand(i);
      const IntervalBounds* ub = naryIntervalBounds(u);
      if (ub == nullptr || !naryCannotBePresent(*ub)) continue;
      if (v.operandCount() == 1) return;
      kept_.push_back({1.0, u});
      rewrite(v, v.type(), 0, false);
      return;
    }
  }
  bool changed = false;
  pushOperands(v, 1.0);
  while (!stack_.empty()) {
    const PNode u = stack_.back().node;
    stack_.pop_back();
    if (u.type() == v.type() && u.parentCount() <= 1) {
      pushOperands(u, 1.0);
      changed = true;
      continue;
    }
    const IntervalBounds* ub = naryIntervalBounds(u);
    if (vb != nullptr && ub != nullptr && !u.isFailable() && !u.isInconsistent()) {
      bool drop = false;
      if (intersection) {
        drop = !vb->void_.contains(1) && !ub->void_.contains(1) &&
               (vb->start.isEmpty() || ub->start.isEmpty() || ub->start.hi < vb->start.lo) &&
               (vb->end.isEmpty() || ub->end.isEmpty() || ub->end.lo > vb->end.hi);
      } else {
        const bool vMayBePresent =
            vb->void_.contains(0) && !vb->start.isEmpty() && !vb->end.isEmpty() && !vb->length.isEmpty();
        const bool alwaysVoid = ub->void_.lo == 1 && ub->void_.hi == 1;
        const bool inside = (ub->start.isEmpty() || ub->start.lo > vb->start.hi) &&
                            (ub->end.isEmpty() || ub->end.hi < vb->end.lo);
        drop = vMayBePresent && (alwaysVoid || inside);
      }
      if (drop) {
        changed = true;
        continue;
      }
    }
    kept_.push_back({1.0, u});
  }
  std::sort(kept_.begin(), kept_.end(), [](const Term& a, const Term& b) { return a.node.index < b.node.index; });
  const std::size_t before = kept_.size();
  kept_.erase(std::unique(kept_.begin(), kept_.end(), [](const Term& a, const Term& b) { return a.node == b.node; }),
              kept_.end());
  if (changed || kept_.size() != before) rewrite(v, v.type(), 0, false);
}

}  // namespace vorlan
