/*
 * Rewrites reads of an interval's start, end, length, membership and order into arithmetic on the
 * interval's two end nodes. run() walks the nodes once; partOf() builds the replacement for a
 * start, end or length, and run() records it for one batch at the end, while contains and before
 * nodes are reset where they stand. Each rewrite first passes isResolvable(), which asks
 * rangeQualifies() for single ranges and recurses through arrays. The verdicts, the fail-free
 * marks and the part arrays sit in vectors by node index that run() sizes at its start, so the
 * helpers work only inside a run.
 */
#include "presolve/actions/simplifiers/RangeParentsSimplifier.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/NumericHelpers.h"
#include "core/RoundingModeGuard.h"
#include "model/NodeKinds.h"
#include "presolve/graph/NodeEditing.h"
#include "presolve/graph/PDag.h"
#include "presolve/ranges/DomainTightening.h"

namespace vorlan {

namespace {

bool rpsIsScalarDecision(NodeKind k) {
  return k == kind::kBoolean || k == kind::kInteger || k == kind::kFloat;
}

// Kinds that fail only when an operand fails.
bool rpsFailsOnlyByOperands(NodeKind k) {
  using namespace kind;
  // A kind left out, such as kAt, counts as able to fail: that can cost a rewrite but cannot admit
  // a wrong one.
  switch (k) {
    case kSum: case kScalarSum: case kProduct: case kMin: case kMax: case kScalarMin: case kScalarMax:
    case kAbs: case kNot: case kAnd: case kOr: case kXor:
    case kEq: case kNeq: case kLeq: case kLt: case kGeq: case kGt:
      return true;
    default:
      return false;
  }
}

}  // namespace

void RangeParentsSimplifier::run() {
  // Under downward rounding, lower - value and yb.lo + value never come out above the exact
  // result, so rounding cannot make a negative length look nonnegative.
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  // The count is frozen here. Nodes the rewrites add get indices from n on, so they are not
  // visited and have no slot in the per-node vectors, which is why the helpers test an index
  // against the vector size.
  const std::uint32_t n = dag_.nodeCount();
  replacer_.attach(dag_);
  for (auto& cache : caches_) cache.assign(n, PNode());
  resolvable_.assign(n, 0);
  defined_.assign(n, 0);
  intrinsic_.reset(dag_);
  for (std::uint32_t i = 0; i < n; ++i) {
    const PNode node = dag_.node(i);
    const NodeKind k = node.type();
    if (k == kind::kStart || k == kind::kEnd || k == kind::kLength) {
      const Part part = k == kind::kStart ? kStartPart : (k == kind::kEnd ? kEndPart : kLengthPart);
      const PNode target = partOf(node.operand(0), part);
      if (!target.isEmpty() && !(target == node)) replacer_.record(node, target);
    } else if (k == kind::kContains) {
      simplifyContains(node);
    } else if (k == kind::kBefore) {
      simplifyBefore(node);
    }
  }
  if (replacer_.pending()) replacer_.replaceBatch(kReplaceMergeAndDrop);
  replacer_.detach();
  for (auto& cache : caches_) std::vector<PNode>().swap(cache);
  std::vector<std::uint8_t>().swap(resolvable_);
  std::vector<std::uint8_t>().swap(defined_);
}

bool RangeParentsSimplifier::surelyDefined(PNode u) {
  // Bottom up over the operands, without recursion: 1 defined, 2 not.
  std::vector<std::uint32_t> work{u.index};
  while (!work.empty()) {
    const PNode n = dag_.node(work.back());
    if (n.index >= defined_.size()) {  // added during this run
      work.pop_back();
      continue;
    }
    if (defined_[n.index] != 0) {
      work.pop_back();
      continue;
    }
    const NodeKind k = n.type();
    if (k == kind::kConstant || rpsIsScalarDecision(k)) {
      defined_[n.index] = n.isFailable() ? 2 : 1;
      work.pop_back();
      continue;
    }
    if (!rpsFailsOnlyByOperands(k)) {
      defined_[n.index] = 2;
      work.pop_back();
      continue;
    }
    bool ready = true;
    std::uint8_t state = 1;
    for (const PNode o : n.operands()) {
      const std::uint8_t s = o.index < defined_.size() ? defined_[o.index] : 2;
      if (s == 0) {
        work.push_back(o.index);
        ready = false;
      } else if (s == 2) {
        state = 2;
      }
    }
    // The node stays on the stack beneath its unmarked operands and is judged again once they are
    // marked. For min(x, y), x and y are pushed, marked and popped, and then min takes 1, or 2 if
    // either has 2.
    if (!ready) continue;
    defined_[n.index] = state;
    work.pop_back();
  }
  return u.index < defined_.size() && defined_[u.index] == 1;
}

bool RangeParentsSimplifier::rangeQualifies(PNode range) {
  if (range.isFailable() || range.operandCount() != 2) return false;
  const PNode a = range.operand(0);
  const PNode b = range.operand(1);
  if (!surelyDefined(a) || !surelyDefined(b)) return false;
  // Present: b - a >= 0 by the operands alone.
  if (b.type() == kind::kSum && b.operandCount() == 1 && b.operand(0) == a) return b.value() >= 0;
  // With b = a + y + c the length is y + c. For c = 2 and y at least -2 the sum is 0 and the range
  // qualifies; for y at least -3 it is -1 and it does not.
  if (b.type() == kind::kSum && b.operandCount() == 2 && (b.operand(0) == a || b.operand(1) == a)) {
    const PNode y = b.operand(0) == a ? b.operand(1) : b.operand(0);
    const DoubleInterval yb = intrinsic_.of(y);
    return !yb.isEmpty() && yb.lo + b.value() >= 0;  // rounded down
  }
  const DoubleInterval ab = intrinsic_.of(a);
  const DoubleInterval bb = intrinsic_.of(b);
  if (!ab.isEmpty() && !bb.isEmpty() && ab.hi <= bb.lo) return true;
  return orderedByRestriction(a, b);
}

bool RangeParentsSimplifier::orderedByRestriction(PNode a, PNode b) {
  if (a == b) return false;  // range(a, a) is read by the rules above
  // Through the end with fewer parents (a constant end may be shared).
  const PNode via = a.parentCount() < b.parentCount() ? a : b;
  for (const PNode p : via.parents()) {
    if (p.type() != kind::kScalarSum || p.operandCount() != 2 || p.coefficientCount() != 2) continue;
    // The restriction must be a root that was there before the run, cannot fail and is not about
    // to be removed, so that it still holds once the range is gone.
    if (p.index >= resolvable_.size() || p.isFailable() || p.isMarkedForRemoval() || p.parentCount() != 0) continue;
    const std::uint32_t at = p.operand(0) == b ? 0 : 1;
    if (!(p.operand(at) == b) || !(p.operand(1 - at) == a)) continue;
    // For 2*b - 2*a + 3 with a lower bound of 3, lower - value is 0 and b >= a follows; with a
    // lower bound of 1 it is -2 and nothing is proven.
    const double k = p.coefficient(at);
    if (!(k > 0) || p.coefficient(1 - at) != -k) continue;
    // k (b - a) + c >= lo, held by the node itself: no parent narrowed it,
    // and its operands alone do not give it.
    if (!(p.lower() - p.value() >= 0)) continue;
    if ((p.restrictionFlags() & kMarkLower) == 0) continue;
    return true;
  }
  return false;
}

bool RangeParentsSimplifier::isResolvable(PNode x) {
  if (x.index >= resolvable_.size()) return false;
  if (resolvable_[x.index] != 0) return resolvable_[x.index] == 1;
  bool yes = false;
  if (x.type() == kind::kRange) {
    yes = rangeQualifies(x);
  } else if (x.type() == kind::kIntervalArray) {
    // Elements all ranges, or all arrays of one more dimension.
    yes = true;
    // An empty array takes kRange here, skips the loop and qualifies.
    const NodeKind first = x.operandCount() > 0 ? x.operand(0).type() : kind::kRange;
    for (const PNode e : x.operands()) {
      if (e.type() != first || !isResolvable(e)) {
        yes = false;
        break;
      }
    }
  }
  // Both answers are stored, so an interval read by many accessors is examined once, and its start
  // and end cannot get different verdicts.
  resolvable_[x.index] = yes ? 1 : 2;
  return yes;
}

PNode RangeParentsSimplifier::partOf(PNode x, Part part) {
  if (x.type() == kind::kRange) {
    if (!isResolvable(x)) return {};
    if (part == kStartPart) return x.operand(0);
    if (part == kEndPart) return x.operand(1);
    return rangeLength(x);
  }
  if (x.type() != kind::kAtInterval || x.operandCount() < 2 || !isResolvable(x.operand(0))) return {};
  const PNode parts = partArrayOf(x.operand(0), part);
  const PNode at = dag_.addNode(kind::kAt, subvalue::kInt);
  at.addOperand(parts);
  // The indices are copied unchanged: start(at_interval(A, i)) becomes at(S, i), with a fresh at
  // node per call over the shared array S.
  for (std::uint32_t i = 1; i < x.operandCount(); ++i) at.addOperand(x.operand(i));
  return at;
}

PNode RangeParentsSimplifier::partArrayOf(PNode array, Part part) {
  std::vector<PNode>& cache = caches_[part];
  if (array.index < cache.size() && !cache[array.index].isEmpty()) return cache[array.index];
  const bool nested = array.operandCount() > 0 && array.operand(0).type() == kind::kIntervalArray;
  std::vector<PNode> elements;
  elements.reserve(array.operandCount());
  bool allConstant = !nested;
  for (const PNode e : array.operands()) {
    PNode p;
    if (nested) {
      p = partArrayOf(e, part);
    } else if (part == kLengthPart && e.operand(0).type() == kind::kConstant &&
               e.operand(1).type() == kind::kConstant) {
      p = e;  // folded below without a node of its own
    } else {
      p = part == kStartPart ? e.operand(0) : (part == kEndPart ? e.operand(1) : rangeLength(e));
    }
    if (!(p == e) && p.type() != kind::kConstant) allConstant = false;
    elements.push_back(p);
  }
  PNode result;
  if (allConstant) {
    result = dag_.addNode(kind::kConstArray, subvalue::kInt);
    for (const PNode p : elements) {
      // A range standing in for its own length is folded here: range(3, 8) stores 5.
      const std::int64_t v = p.type() == kind::kRange
                                 ? subIntValues(p.operand(1).getIntValue(), p.operand(0).getIntValue())
                                 : p.getIntValue();
      result.addIntCoefficient(v);
    }
  } else {
    result = dag_.addNode(nested ? kind::kArrayOfArrays : kind::kArray, subvalue::kInt);
    for (std::size_t i = 0; i < elements.size(); ++i) {
      const PNode e = array.operand(static_cast<std::uint32_t>(i));
      result.addOperand(elements[i] == e ? rangeLength(e) : elements[i]);
    }
  }
  if (array.index < cache.size()) cache[array.index] = result;
  result.refreshFloatBounds();
  if (PDomain* domain = result.domain()) propagateDomainBounds(result, *domain);
  return result;
}

PNode RangeParentsSimplifier::rangeLength(PNode range) {
  const PNode a = range.operand(0);
  const PNode b = range.operand(1);
  // b = a + 5 gives the constant 5: a cancels out instead of staying in a difference that would
  // hide the fixed length.
  if (b.type() == kind::kSum && b.operandCount() == 1 && b.operand(0) == a) {
    return dag_.addIntConstant(toInt64Saturated(b.value()));
  }
  if (b.type() == kind::kSum && b.operandCount() == 2 && (b.operand(0) == a || b.operand(1) == a)) {
    const PNode y = b.operand(0) == a ? b.operand(1) : b.operand(0);
    const double c = b.value();
    if (std::isfinite(c) && std::trunc(c) == 0) return y;
    const PNode sum = dag_.addNode(kind::kSum, subvalue::kInt);
    sum.addOperand(y);
    sum.storeFloatFromInt(toInt64Saturated(c));
    return sum;
  }
  if (b.type() != kind::kSum && a.type() == kind::kConstant && b.type() == kind::kConstant) {
    // Constants may hold the infinite codes: the difference saturates.
    return dag_.addIntConstant(subIntValues(b.getIntValue(), a.getIntValue()));
  }
  const PNode difference = dag_.addNode(kind::kScalarSum, subvalue::kInt);
  difference.addOperandWithIntCoefficient(b, 1);
  difference.addOperandWithIntCoefficient(a, -1);
  return difference;
}

void RangeParentsSimplifier::simplifyContains(PNode contains) {
  if (contains.operandCount() != 2) return;
  const PNode x = contains.operand(0);
  if (x.type() != kind::kRange && x.type() != kind::kAtInterval) return;
  const PNode start = partOf(x, kStartPart);
  if (start.isEmpty()) return;
  // No second test is needed: partOf() turns an interval down by the interval alone, not by the
  // part asked for.
  const PNode end = partOf(x, kEndPart);
  const PNode value = contains.operand(1);
  const PNode lower = dag_.addNode(kind::kLeq, subvalue::kBool);
  lower.addOperand(start);
  lower.addOperand(value);
  const PNode upper = dag_.addNode(kind::kGt, subvalue::kBool);
  upper.addOperand(end);
  upper.addOperand(value);
  // The start, end and value come from the old operands, so they are read before the reset
  // replaces those. contains(range(3, 8), x) ends as the and of 3 <= x and 8 > x.
  resetNodeWith(contains, kind::kAnd, subvalue::kBool, [&] {
    contains.addOperand(lower);
    contains.addOperand(upper);
  });
}

void RangeParentsSimplifier::simplifyBefore(PNode before) {
  if (before.operandCount() != 2) return;
  const PNode x = before.operand(0);
  const PNode y = before.operand(1);
  // Both checked first, so that no part is built for nothing.
  const auto qualifies = [this](PNode v) {
    if (v.type() == kind::kRange) return isResolvable(v);
    return v.type() == kind::kAtInterval && v.operandCount() >= 2 && isResolvable(v.operand(0));
  };
  if (!qualifies(x) || !qualifies(y)) return;
  const PNode end = partOf(x, kEndPart);
  const PNode start = partOf(y, kStartPart);
  // The intervals are half-open, so touching ones count: [2, 5) is before [5, 9), as 5 <= 5.
  resetNodeWith(before, kind::kLeq, subvalue::kBool, [&] {
    before.addOperand(end);
    before.addOperand(start);
  });
}

}  // namespace vorlan
