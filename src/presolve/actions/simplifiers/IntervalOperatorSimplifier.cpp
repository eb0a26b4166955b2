#include "presolve/actions/simplifiers/IntervalOperatorSimplifier.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "model/NodeKinds.h"
#include "presolve/actions/bounds/IntrinsicBounds.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/graph/NodeEditing.h"
#include "presolve/graph/NodeRemoval.h"
#include "presolve/graph/NodeReplacement.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/AffinePatterns.h"

namespace vorlan {

namespace {

// Integers a double holds exactly, so that sums of them are exact too.
constexpr double kIosExactLimit = 4503599627370496.0;  // 2^52

bool iosIntegral(double x) { return std::floor(x) == x && std::fabs(x) < kIosExactLimit; }

bool iosIsInterval(PNode n) { return nodeValueTypeOf(n.type()) == NodeValueType::Interval; }

bool iosIsSum(PNode n) { return n.type() == kind::kSum || n.type() == kind::kScalarSum; }

// X when n is `k`(X) over an interval X, else the empty handle.
PNode iosAccessed(PNode n, NodeKind k) {
  if (n.type() != k || n.operandCount() != 1 || !iosIsInterval(n.operand(0))) return {};
  return n.operand(0);
}

// The domain record of an interval decision; null for any other node.
const IntervalBounds* iosDecisionRecord(PNode x) {
  if (x.type() != kind::kInterval) return nullptr;
  const auto* domain = dynamic_cast<const IntervalDomain*>(x.domain());
  return domain != nullptr ? &domain->bounds() : nullptr;
}

bool iosNeverVoid(const IntervalBounds& b) { return b.void_.lo == 0 && b.void_.hi == 0; }

// An interval decision that is never void.
bool iosSurelyPresent(PNode x) {
  const IntervalBounds* b = iosDecisionRecord(x);
  return b != nullptr && iosNeverVoid(*b);
}

// An interval node whose own domain says it is never void.
bool iosRecordedPresent(PNode x) {
  const auto* domain = dynamic_cast<const IntervalDomain*>(x.domain());
  return iosIsInterval(x) && domain != nullptr && iosNeverVoid(domain->bounds());
}

bool iosIntegralNode(PNode n) { return n.subValueType() != subvalue::kFloat; }

double iosCoefficient(PNode sum, std::uint32_t i) {
  return sum.type() == kind::kScalarSum && i < sum.coefficientCount() ? sum.coefficient(i) : 1.0;
}

// Rewrites `node` in place as `type` over `operands` with the coefficients
// `coefficients` (none for an empty list) and the constant part `value`.
void iosReset(PNode node, NodeKind type, SubValueType s, std::initializer_list<PNode> operands,
              std::initializer_list<double> coefficients = {}, double value = 0) {
  resetNodeWith(node, type, s, [&] {
    for (const PNode o : operands) node.addOperand(o);
    for (const double c : coefficients) node.addCoefficient(c);
    if (value != 0 && kindHasValueAttribute(type)) node.dag->setValue(node.index, value);
  });
}

// A new accessor `k`(x), bounded by what x allows and not failable when x
// can never be void.
PNode iosAddAccessor(PDag& dag, NodeKind k, PNode x) {
  const PNode a = dag.addNode(k, subvalue::kInt);
  a.addOperand(x);
  a.refreshFloatBounds();
  a.updateFailableByKind();
  return a;
}

// --- Phase 1 ---

struct IosAttempt {
  DoubleInterval IntervalBounds::*fixed;  // the range that must be one value v
  NodeKind accessor;                      // the accessor the sum becomes
  double b;                               // the attempt holds when v·f = b·k0
  double c;                               // then the sum is c·f·accessor(x)
};

// For f·K(x) + k0, by K: which fixed range lets the constant cancel.
std::array<IosAttempt, 2> iosAttemptsFor(NodeKind k) {
  using IB = IntervalBounds;
  if (k == kind::kStart) return {{{&IB::length, kind::kEnd, 1, 1}, {&IB::end, kind::kLength, -1, -1}}};
  if (k == kind::kEnd) return {{{&IB::length, kind::kStart, -1, 1}, {&IB::start, kind::kLength, -1, 1}}};
  return {{{&IB::start, kind::kEnd, 1, 1}, {&IB::end, kind::kStart, -1, -1}}};
}

// --- Phase 3 ---

// The two sides of an inequality as larger >= smaller + strict.
bool iosOrderedSides(PNode n, PNode& larger, PNode& smaller, std::int64_t& strict) {
  if (n.operandCount() != 2) return false;
  using namespace kind;
  const NodeKind t = n.type();
  const bool greater = t == kGeq || t == kGt || t == kDoubleGeq || t == kDoubleGt;
  const bool less = t == kLeq || t == kLt || t == kDoubleLeq || t == kDoubleLt;
  if (!greater && !less) return false;
  larger = n.operand(greater ? 0 : 1);
  smaller = n.operand(greater ? 1 : 0);
  strict = t == kGt || t == kLt || t == kDoubleGt || t == kDoubleLt ? 1 : 0;
  return true;
}

// Below one-operand sums, scalar sums and products whose constants and
// coefficients are all exact integers: the node they wrap; else n itself
// when n wraps nothing, or the empty handle.
PNode iosUnwrapIntegral(PNode n) {
  while ((iosIsSum(n) || n.type() == kind::kProduct) && n.operandCount() == 1) {
    if (!iosIntegral(n.value()) || !iosIntegral(iosCoefficient(n, 0))) return {};
    n = n.operand(0);
  }
  return n;
}

// start(x) and end(y) of intervals never void: x and y.
bool iosStartEnd(PNode s, PNode e, PNode& x, PNode& y) {
  if (s.isEmpty() || e.isEmpty()) return false;
  x = iosAccessed(s, kind::kStart);
  y = iosAccessed(e, kind::kEnd);
  return !x.isEmpty() && !y.isEmpty() && iosRecordedPresent(x) && iosRecordedPresent(y);
}

// Whether p / q rounded up is 0, for q > 0.
bool iosCeilIsZero(__int128 p, __int128 q) { return p <= 0 && p > -q; }

// The comparison reads start(x) >= end(y), exactly (offset 0), with integer
// affine sides; x and y are set on success.
bool iosStatesStartAfterEnd(PNode n, PNode& x, PNode& y) {
  PNode larger, smaller;
  std::int64_t strict = 0;
  if (!iosOrderedSides(n, larger, smaller, strict)) return false;
  // Two affine sides a·start(x) + b1 >= a·end(y) + b2 + strict.
  const PNode s = iosUnwrapIntegral(larger);
  const PNode e = iosUnwrapIntegral(smaller);
  if (iosStartEnd(s, e, x, y)) {
    std::int64_t a1 = 1, b1 = 0, a2 = 1, b2 = 0;
    if (!affineOf(larger, s, a1, b1) || !affineOf(smaller, e, a2, b2) || a1 != a2 || a1 <= 0) return false;
    return iosCeilIsZero(static_cast<__int128>(b2) - b1 + strict, a1);
  }
  // A difference a·(start(x) - end(y)) + c on one side, an integer constant
  // on the other.
  for (const bool differenceIsLarger : {true, false}) {
    const PNode d = differenceIsLarger ? larger : smaller;
    const PNode k = differenceIsLarger ? smaller : larger;
    if (k.type() != kind::kConstant || !iosIntegral(k.value())) continue;
    if (!iosIsSum(d) || d.operandCount() != 2 || !iosIntegral(d.value())) continue;
    if (!iosIntegral(iosCoefficient(d, 0)) || !iosIntegral(iosCoefficient(d, 1))) continue;
    const PNode u0 = iosUnwrapIntegral(d.operand(0));
    const PNode u1 = iosUnwrapIntegral(d.operand(1));
    if (!iosStartEnd(u0, u1, x, y) && !iosStartEnd(u1, u0, x, y)) continue;
    const PNode sNode = iosAccessed(u0, kind::kStart).isEmpty() ? u1 : u0;
    const PNode eNode = sNode == u0 ? u1 : u0;
    std::int64_t a = 0, c = 0;
    if (!matchDifference(d, sNode, eNode, a, c) || a == 0) return false;
    const __int128 kv = static_cast<std::int64_t>(k.value());
    // d >= k + strict needs a > 0; k >= d + strict needs a < 0.
    if (differenceIsLarger && a > 0) return iosCeilIsZero(kv - c + strict, a);
    if (!differenceIsLarger && a < 0) return iosCeilIsZero(static_cast<__int128>(c) + strict - kv, -static_cast<__int128>(a));
    return false;
  }
  return false;
}

// A comparison read as lo <= hi (strict: lo < hi).
struct IosLe {
  PNode lo;
  PNode hi;
  bool strict = false;
};

bool iosAsLe(PNode c, IosLe& out) {
  if (c.operandCount() != 2) return false;
  using namespace kind;
  switch (c.type()) {
    case kLeq: case kDoubleLeq: out = {c.operand(0), c.operand(1), false}; return true;
    case kGeq: case kDoubleGeq: out = {c.operand(1), c.operand(0), false}; return true;
    case kLt: case kDoubleLt: out = {c.operand(0), c.operand(1), true}; return true;
    case kGt: case kDoubleGt: out = {c.operand(1), c.operand(0), true}; return true;
    default: return false;
  }
}

// A conjunction of two comparisons: an `and`, or a product (of booleans).
bool iosIsConjunction(PNode n) {
  return (n.type() == kind::kAnd || n.type() == kind::kProduct) && n.operandCount() == 2;
}

// What a containment rule builds: kind(a, b) in place of the conjunction.
struct IosContainment {
  NodeKind kind = kind::kContains;
  PNode a;
  PNode b;
  bool rangeOfAB = false;  // b (rule of an integer range inside x) or a
                           // (interval inside an integer range) is still to
                           // be built as range(lo, hi)
  PNode lo;
  PNode hi;
};

}  // namespace

void IntervalOperatorSimplifier::run() {
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  runSingleAccessorSums();
  runAccessorSums();
  runComparisons();
  runRangeContainments();
  PDagCleaner cleaner;
  cleaner.collectRemovable(*dag_, orphans_);
  removeNodes(*dag_, cleaner.output());
  orphans_.clear();
}

void IntervalOperatorSimplifier::runSingleAccessorSums() {
  std::array<std::vector<PNode>, 3> matches;  // by rule: start, end, length
  const NodeKind accessors[3] = {kind::kStart, kind::kEnd, kind::kLength};
  for (std::uint32_t i = 0; i < dag_->nodeCount(); ++i) {
    const PNode n = dag_->node(i);
    if (!iosIsSum(n) || n.operandCount() != 1) continue;
    for (std::size_t r = 0; r < 3; ++r) {
      if (!iosAccessed(n.operand(0), accessors[r]).isEmpty()) matches[r].push_back(n);
    }
  }
  for (std::size_t r = 0; r < 3; ++r) {
    for (const PNode n : matches[r]) {
      if (!iosIsSum(n) || n.operandCount() != 1) continue;
      const PNode accessor = n.operand(0);
      const PNode x = iosAccessed(accessor, accessors[r]);
      const IntervalBounds* record = x.isEmpty() ? nullptr : iosDecisionRecord(x);
      if (record == nullptr) continue;
      const double f = iosCoefficient(n, 0);
      const double k0 = n.value();
      for (const IosAttempt& attempt : iosAttemptsFor(accessors[r])) {
        const DoubleInterval fixed = record->*attempt.fixed;
        if (!(fixed.lo == fixed.hi) || fixed.lo * f != attempt.b * k0) continue;
        const double factor = attempt.c * f;
        if (factor == 1) {
          iosReset(n, attempt.accessor, subvalue::kInt, {x});
        } else {
          const PNode replacement = iosAddAccessor(*dag_, attempt.accessor, x);
          const SubValueType s = n.type() == kind::kScalarSum ? n.subValueType() : subvalue::kInt;
          iosReset(n, kind::kScalarSum, s, {replacement}, {factor});
        }
        n.refreshFloatBounds();
        orphans_.push_back(accessor);
        break;
      }
    }
  }
}

void IntervalOperatorSimplifier::runAccessorSums() {
  const NodeKind accessors[3] = {kind::kStart, kind::kEnd, kind::kLength};
  const auto accessorIndex = [&](PNode o) -> int {
    for (int k = 0; k < 3; ++k) {
      if (o.type() == accessors[k]) return k;
    }
    return -1;
  };
  // Every operand an accessor of one interval, coefficients exact integers.
  const auto sharedInterval = [&](PNode n) -> PNode {
    if (!iosIsSum(n) || n.operandCount() < 2) return {};
    PNode x;
    for (std::uint32_t i = 0; i < n.operandCount(); ++i) {
      const PNode o = n.operand(i);
      const int k = accessorIndex(o);
      if (k < 0 || !iosIntegral(iosCoefficient(n, i))) return {};
      const PNode y = iosAccessed(o, accessors[k]);
      if (y.isEmpty() || (!x.isEmpty() && y != x)) return {};
      x = y;
    }
    return x;
  };
  std::vector<PNode> matches;
  for (std::uint32_t i = 0; i < dag_->nodeCount(); ++i) {
    if (!sharedInterval(dag_->node(i)).isEmpty()) matches.push_back(dag_->node(i));
  }
  for (const PNode n : matches) {
    const PNode x = sharedInterval(n);
    if (x.isEmpty()) continue;
    double coef[3] = {0, 0, 0};  // start, end, length
    PNode last[3];
    for (std::uint32_t i = 0; i < n.operandCount(); ++i) {
      const int k = accessorIndex(n.operand(i));
      coef[k] += iosCoefficient(n, i);
      last[k] = n.operand(i);
    }
    // start - end + length = 0: shifting by t keeps the value; the median
    // of (cs, -ce, cl) zeroes one coefficient and minimises the rest.
    const double a = coef[0], b = -coef[1], c = coef[2];
    const double t = std::max(std::min(a, b), std::min(std::max(a, b), c));
    const double folded[3] = {coef[0] - t, coef[1] + t, coef[2] - t};
    int nnz = 0;
    for (const double v : folded) nnz += v != 0 ? 1 : 0;
    if (t == 0 && nnz == static_cast<int>(n.operandCount())) continue;  // already the shortest form
    const double k0 = n.value();
    std::vector<PNode> formerOperands(n.operands().begin(), n.operands().end());
    if (nnz == 0) {
      if (!iosSurelyPresent(x)) continue;
      n.resetToFloatConstant(n.subValueType(), k0);
    } else {
      PNode terms[3];
      for (int k = 0; k < 3; ++k) {
        if (folded[k] != 0) terms[k] = last[k].isEmpty() ? iosAddAccessor(*dag_, accessors[k], x) : last[k];
      }
      int only = 0;
      while (folded[only] == 0) ++only;
      if (nnz == 1 && folded[only] == 1 && k0 == 0) {
        iosReset(n, accessors[only], subvalue::kInt, {x});
      } else if (nnz == 1 && k0 == 0) {
        iosReset(n, kind::kScalarSum, subvalue::kInt, {terms[only]}, {folded[only]});
      } else {
        bool ones = true;
        for (const double v : folded) ones = ones && (v == 0 || v == 1);
        const SubValueType s = iosIntegral(k0) ? subvalue::kInt : subvalue::kFloat;
        resetNodeWith(n, ones ? kind::kSum : kind::kScalarSum, s, [&] {
          for (int k = 0; k < 3; ++k) {
            if (folded[k] == 0) continue;
            n.addOperand(terms[k]);
            if (!ones) n.addCoefficient(folded[k]);
          }
          dag_->setValue(n.index, k0);
        });
      }
      n.refreshFloatBounds();
    }
    orphans_.insert(orphans_.end(), formerOperands.begin(), formerOperands.end());
  }
}

namespace {

// Rewrites the conjunction n as c.kind(c.a, c.b), building the range first
// when the rule asks for one. A product with a constant factor other than
// 1 keeps the factor over the new node.
void iosApplyContainment(PDag& dag, PNode n, IosContainment c, std::vector<PNode>& orphans) {
  if (c.rangeOfAB) {
    const PNode range = dag.addNode(kind::kRange, subvalue::kInt);
    range.addOperand(c.lo);
    range.addOperand(c.hi);
    range.refreshFloatBounds();
    range.updateFailableByKind();
    (c.a.isEmpty() ? c.a : c.b) = range;
  }
  orphans.push_back(n.operand(0));
  orphans.push_back(n.operand(1));
  if (n.type() == kind::kProduct && n.value() != 1) {
    const PNode inner = dag.addNode(c.kind, subvalue::kBool);
    inner.addOperand(c.a);
    inner.addOperand(c.b);
    inner.refreshFloatBounds();
    inner.updateFailableByKind();
    const double factor = n.value();
    resetNodeWith(n, kind::kProduct, n.subValueType(), [&] {
      n.addOperand(inner);
      dag.setValue(n.index, factor);
    });
  } else {
    iosReset(n, c.kind, subvalue::kBool, {c.a, c.b});
  }
  n.updateFailableByKind();
  (void)n.propagateOperandBounds();
}

// The conjunction's comparisons in one of the two orders.
bool iosConjuncts(PNode n, bool swapped, IosLe& first, IosLe& second) {
  return iosAsLe(n.operand(swapped ? 1 : 0), first) && iosAsLe(n.operand(swapped ? 0 : 1), second);
}

// start(x) <= z and z < end(x): contains(x, z).
bool iosMatchContains(PNode n, IosContainment& out) {
  if (!iosIsConjunction(n)) return false;
  for (const bool swapped : {false, true}) {
    IosLe p, q;
    if (!iosConjuncts(n, swapped, p, q) || p.strict || !q.strict) continue;
    const PNode x = iosAccessed(p.lo, kind::kStart);
    if (x.isEmpty() || !iosSurelyPresent(x) || q.lo != p.hi || iosAccessed(q.hi, kind::kEnd) != x) continue;
    if (!iosIntegralNode(p.hi)) continue;
    out = {kind::kContains, x, p.hi, false, PNode{}, PNode{}};
    return true;
  }
  return false;
}

// start(x) <= start(y) and end(y) <= end(x): interval_contains(x, y).
bool iosMatchIntervalInInterval(PNode n, IosContainment& out) {
  if (!iosIsConjunction(n)) return false;
  for (const bool swapped : {false, true}) {
    IosLe p, q;
    if (!iosConjuncts(n, swapped, p, q) || p.strict || q.strict) continue;
    const PNode x = iosAccessed(p.lo, kind::kStart);
    const PNode y = iosAccessed(p.hi, kind::kStart);
    if (x.isEmpty() || y.isEmpty() || !iosSurelyPresent(x)) continue;
    if (iosAccessed(q.lo, kind::kEnd) != y || iosAccessed(q.hi, kind::kEnd) != x) continue;
    out = {kind::kIntervalContains, x, y, false, PNode{}, PNode{}};
    return true;
  }
  return false;
}

// start(x) <= z and w <= end(x) with z <= w by the operands of z and w
// alone: interval_contains(x, range(z, w)). Were z above w, the range would
// be void and the containment without value.
bool iosMatchRangeInInterval(PNode n, IntrinsicBounds& intrinsic, IosContainment& out) {
  if (!iosIsConjunction(n)) return false;
  for (const bool swapped : {false, true}) {
    IosLe p, q;
    if (!iosConjuncts(n, swapped, p, q) || p.strict || q.strict) continue;
    const PNode x = iosAccessed(p.lo, kind::kStart);
    if (x.isEmpty() || !iosSurelyPresent(x) || iosAccessed(q.hi, kind::kEnd) != x) continue;
    const PNode z = p.hi;
    const PNode w = q.lo;
    if (!iosIntegralNode(z) || !iosIntegralNode(w)) continue;
    const DoubleInterval zb = intrinsic.of(z);
    const DoubleInterval wb = intrinsic.of(w);
    if (zb.isEmpty() || wb.isEmpty() || !(zb.hi <= wb.lo)) continue;
    out = {kind::kIntervalContains, x, PNode{}, true, z, w};
    return true;
  }
  return false;
}

// z1 <= start(y) and end(y) <= z2: interval_contains(range(z1, z2), y).
// When z1 > z2 the range is void and both forms are false (or without
// value for a void y).
bool iosMatchIntervalInRange(PNode n, IosContainment& out) {
  if (!iosIsConjunction(n)) return false;
  for (const bool swapped : {false, true}) {
    IosLe p, q;
    if (!iosConjuncts(n, swapped, p, q) || p.strict || q.strict) continue;
    const PNode y = iosAccessed(p.hi, kind::kStart);
    if (y.isEmpty() || iosAccessed(q.lo, kind::kEnd) != y) continue;
    if (!iosIntegralNode(p.lo) || !iosIntegralNode(q.hi)) continue;
    out = {kind::kIntervalContains, PNode{}, y, true, p.lo, q.hi};
    return true;
  }
  return false;
}

}  // namespace

void IntervalOperatorSimplifier::runComparisons() {
  std::vector<PNode> before, contains, inside, ranges;
  for (std::uint32_t i = 0; i < dag_->nodeCount(); ++i) {
    const PNode n = dag_->node(i);
    PNode x, y;
    IosContainment c;
    if (iosStatesStartAfterEnd(n, x, y)) before.push_back(n);
    if (iosMatchContains(n, c)) contains.push_back(n);
    if (iosMatchIntervalInInterval(n, c)) inside.push_back(n);
    if (n.type() == kind::kRange && n.operandCount() == 2) ranges.push_back(n);
  }
  for (const PNode n : before) {
    PNode x, y;
    if (!iosStatesStartAfterEnd(n, x, y)) continue;
    orphans_.push_back(n.operand(0));
    orphans_.push_back(n.operand(1));
    iosReset(n, kind::kBefore, subvalue::kBool, {y, x});
  }
  for (const PNode n : contains) {
    IosContainment c;
    if (iosMatchContains(n, c)) iosApplyContainment(*dag_, n, c, orphans_);
  }
  for (const PNode n : inside) {
    IosContainment c;
    if (iosMatchIntervalInInterval(n, c)) iosApplyContainment(*dag_, n, c, orphans_);
  }
  for (const PNode n : ranges) {
    if (n.type() != kind::kRange || n.operandCount() != 2) continue;
    const PNode x = iosAccessed(n.operand(0), kind::kStart);
    if (x.isEmpty() || iosAccessed(n.operand(1), kind::kEnd) != x || !iosSurelyPresent(x)) continue;
    replaceNode(n, x, kReplaceMerge);
    orphans_.push_back(n);
  }
}

void IntervalOperatorSimplifier::runRangeContainments() {
  IntrinsicBounds intrinsic;
  intrinsic.reset(*dag_);
  std::vector<PNode> rangeInInterval, intervalInRange;
  for (std::uint32_t i = 0; i < dag_->nodeCount(); ++i) {
    const PNode n = dag_->node(i);
    IosContainment c;
    if (iosMatchRangeInInterval(n, intrinsic, c)) rangeInInterval.push_back(n);
    if (iosMatchIntervalInRange(n, c)) intervalInRange.push_back(n);
  }
  for (const PNode n : rangeInInterval) {
    IosContainment c;
    if (iosMatchRangeInInterval(n, intrinsic, c)) iosApplyContainment(*dag_, n, c, orphans_);
  }
  for (const PNode n : intervalInRange) {
    IosContainment c;
    if (iosMatchIntervalInRange(n, c)) iosApplyContainment(*dag_, n, c, orphans_);
  }
}

}  // namespace vorlan
