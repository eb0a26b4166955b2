/*
 * Rewrites in place each interval decision whose void range is exactly [0, 0], so references by
 * index now reach a range. The path runs from the domain's record to a start and an end
 * expression, and only then is the node reset with those two as operands. When an equality
 * constraint names the length, lengthTerm offers it for the end after the operand search has ruled
 * out a cycle. The search buffers are shared by the conversions of one run and released at its
 * end.
 */
#include "presolve/actions/rewriters/IntervalConverter.h"

#include <cstdint>
#include <vector>

#include "core/NumericHelpers.h"
#include "core/RoundingModeGuard.h"
#include "model/NodeKinds.h"
#include "presolve/actions/bounds/IntrinsicBounds.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/graph/NodeEditing.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

namespace {

// A node whose failable flag is cleared, the listeners told.
void icMakeNonFailable(PNode n) {
  if (n.isFailable()) n.setFailable(false);
}

PNode icIntDecision(PDag& dag, Int64Interval bounds) {
  const PNode d = dag.addNode(kind::kInteger, subvalue::kInt);
  d.setIntBounds(bounds.lo, bounds.hi);
  icMakeNonFailable(d);
  return d;
}

// Containment with both ends included: [2, 5] lies within [0, 10], [2, 12] does not. An empty
// interval on either side gives false.
bool icWithin(DoubleInterval x, Int64Interval range) {
  const DoubleInterval r = toFloatInterval(range);
  return !x.isEmpty() && !r.isEmpty() && r.lo <= x.lo && x.hi <= r.hi;
}

}  // namespace

bool OperandReachability::reaches(PNode from, PNode target) {
  // Conversions add nodes between searches, so the marks may have to grow; old marks survive the
  // resize and are cleared through visitedList_, which costs only what the last search visited.
  if (visited_.size() < from.dag->nodeCount()) visited_.resize(from.dag->nodeCount(), 0);
  for (const std::uint32_t i : visitedList_) visited_[i] = 0;
  visitedList_.clear();
  stack_.assign(1, from.index);
  visited_[from.index] = 1;
  visitedList_.push_back(from.index);
  bool found = false;
  while (!stack_.empty() && !found) {
    const PNode n = from.dag->node(stack_.back());
    stack_.pop_back();
    if (n == target) {
      found = true;
      break;
    }
    for (const PNode o : n.operands()) {
      if (visited_[o.index] != 0) continue;
      // Marked when pushed, not when popped, so a node shared by several parents enters the stack
      // once.
      visited_[o.index] = 1;
      visitedList_.push_back(o.index);
      stack_.push_back(o.index);
    }
  }
  return found;
}

void OperandReachability::clear() noexcept {
  std::vector<std::uint8_t>().swap(visited_);
  std::vector<std::uint32_t>().swap(visitedList_);
  std::vector<std::uint32_t>().swap(stack_);
}

void IntervalConverter::run() {
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  // The count is taken before the loop because convert appends nodes; those are not visited.
  const std::uint32_t n = dag_.nodeCount();
  for (std::uint32_t i = 0; i < n; ++i) {
    const PNode x = dag_.node(i);
    if (x.type() != kind::kInterval) continue;
    const auto* domain = dynamic_cast<const IntervalDomain*>(x.domain());
    if (domain == nullptr) continue;
    const DoubleInterval v = domain->bounds().void_;
    if (v.lo == 0 && v.hi == 0) convert(x);
  }
  search_.clear();
}

PNode IntervalConverter::lengthTerm(PNode x, Int64Interval length) {
  IntrinsicBounds intrinsic;
  for (const std::uint32_t c : dag_.constraints()) {
    const PNode eq = dag_.node(c);
    if (eq.type() != kind::kEq || eq.operandCount() != 2) continue;
    for (std::uint32_t side = 0; side < 2; ++side) {
      const PNode l = eq.operand(side);
      if (l.type() != kind::kLength || l.operandCount() != 1 || !(l.operand(0) == x)) continue;
      const PNode t = eq.operand(1 - side);
      // The range will have s + T as an operand, so a T that reaches x would close a cycle.
      if (search_.reaches(t, x)) return {};
      // e = s + T must also keep the length within the decision's range.
      intrinsic.reset(dag_);
      return icWithin(intrinsic.of(t), length) ? t : PNode();
    }
  }
  return {};
}

void IntervalConverter::convert(PNode x) {
  // A copy, since the record is needed again after x has been reset; run has already checked the
  // domain's type.
  const IntervalBounds record = static_cast<const IntervalDomain&>(*x.domain()).bounds();
  const Int64Interval s = toIntInterval(record.start);
  const Int64Interval e = toIntInterval(record.end);
  const Int64Interval l = toIntInterval(record.length);
  const PNode start = s.lo == s.hi ? dag_.addIntConstant(s.lo) : icIntDecision(dag_, s);
  PNode end;
  if (e.lo == e.hi) {
    end = dag_.addIntConstant(e.lo);
  } else if (l.lo == l.hi) {
    // With L = [5, 5] the end is start + 5, the 5 being stored as the sum's constant.
    end = dag_.addNode(kind::kSum, subvalue::kInt);
    end.addOperand(start);
    end.storeFloatFromInt(l.lo);
  } else if (const PNode t = lengthTerm(x, l); !t.isEmpty()) {
    end = dag_.addNode(kind::kSum, subvalue::kInt);
    end.addOperand(start);
    end.addOperand(t);
  } else {
    end = icIntDecision(dag_, e);
    // Nothing else ties the two decisions together here: L = [2, 8] becomes 2 <= end - start <= 8.
    const PNode difference = dag_.addNode(kind::kScalarSum, subvalue::kInt);
    difference.addOperandWithIntCoefficient(end, 1);
    difference.addOperandWithIntCoefficient(start, -1);
    difference.setIntBounds(l.lo, l.hi);
    icMakeNonFailable(difference);
  }
  // On a sum this also limits the start: with end = start + 5 and E = [0, 12], start can be at
  // most 7.
  end.setIntBounds(e.lo, e.hi);
  icMakeNonFailable(end);
  resetNodeWith(x, kind::kRange, subvalue::kInt, [&] {
    x.addOperand(start);
    x.addOperand(end);
  });
  // The decision's record held in every solution; the range keeps it.
  if (auto* domain = dynamic_cast<IntervalDomain*>(x.domain())) domain->intersectBounds(x, record);
}

}  // namespace vorlan
