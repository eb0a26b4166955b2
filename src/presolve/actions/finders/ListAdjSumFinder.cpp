#include "presolve/actions/finders/ListAdjSumFinder.h"

#include <unordered_set>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "presolve/actions/finders/ModuloSuccessorSplitter.h"
#include "presolve/graph/NodeEditing.h"
#include "presolve/graph/PDag.h"
#include "presolve/ranges/DomainTightening.h"

namespace vorlan {

namespace {

// Whether `parent` evaluates its operand `child` whenever it is evaluated
// itself, and fails when that operand fails: the arithmetic, logical and
// comparison kinds, the condition of an `if`, the indices of an `at`.
bool adjSumParentIsStrictIn(PNode parent, PNode child) {
  using namespace kind;
  const NodeKind k = parent.type();
  switch (k) {
    case kAbs: case kAnd: case kDistance: case kEq: case kGeq: case kGt: case kLeq: case kLt:
    case kMax: case kMin: case kModulo: case kNeq: case kNot: case kOr: case kProduct:
    case kScalarMax: case kScalarMin: case kScalarSum: case kSum: case kXor:
    case kDoubleDivide: case kDoubleEq: case kDoubleGeq: case kDoubleGt: case kDoubleLeq: case kDoubleLt:
    case kDoubleNeq: case kDoubleCeil: case kDoubleFloor: case kDoubleRound: case kDoubleSqrt: case kDoubleLog:
    case kDoubleExp: case kDoublePow: case kDoubleCos: case kDoubleSin: case kDoubleTan:
      return true;
    case kIf:
      // Only the condition is always evaluated.
      return parent.operandCount() == 3 && parent.operand(1) != child && parent.operand(2) != child;
    case kAt:
      return parent.operandCount() >= 2 && parent.operand(0) != child;
    default:
      return false;
  }
}

// `sum` of sub value type int with the single operand `x` and constant part
// `shift`, bounded from its operand.
PNode addShiftedAdjSumBound(PDag& dag, PNode x, std::int64_t shift) {
  const PNode s = dag.addNode(kind::kSum, subvalue::kInt);
  s.addOperand(x);
  dag.setValue(s.index, static_cast<double>(shift));
  s.refreshFloatBounds();
  if (s.domain() != nullptr) propagateDomainBounds(s, *s.domain());
  s.updateFailableByKind();
  return s;
}

}  // namespace

void ListAdjSumFinder::run() {
  splitModuloSuccessorSums(*graph_, removalSeeds_);
  VariadicAnalyzer::run();
}

bool ListAdjSumFinder::accept() { return kind_ == kind::kFunSum && range_.operandCount() == 2; }

bool ListAdjSumFinder::acceptWindow() {
  if (maxOffset_ - minOffset_ > 1) return false;
  return readsAreUnconditional();
}

bool ListAdjSumFinder::readsAreUnconditional() const {
  // Walk up from every read to the function's body: each step must be one
  // that evaluates the node below it.
  std::unordered_set<std::uint32_t> seen;
  std::vector<PNode> stack(indexReads_.begin(), indexReads_.end());
  for (const PNode r : indexReads_) seen.insert(r.index);
  while (!stack.empty()) {
    const PNode node = stack.back();
    stack.pop_back();
    // A node without parents is a leftover of an earlier rewrite, not a
    // part of the body: its read would widen the window for nothing.
    if (node.parentCount() == 0) return false;
    const std::vector<PNode> parents(node.parents().begin(), node.parents().end());
    for (const PNode p : parents) {
      if (p == function_) {
        if (function_.operand(1) != node) return false;  // the node is an argument, not the body
        continue;
      }
      if (!adjSumParentIsStrictIn(p, node)) return false;
      if (seen.insert(p.index).second) stack.push_back(p);
    }
  }
  return true;
}

void ListAdjSumFinder::apply(PNode aggregate) {
  PNode range = range_;
  if (minOffset_ != 0) {
    const PNode lo = range_.operand(0);
    const PNode hi = range_.operand(1);
    range = graph_->addNode(kind::kRange, subvalue::kInt);
    const PNode first = addShiftedAdjSumBound(*graph_, lo, minOffset_);
    const PNode last = addShiftedAdjSumBound(*graph_, hi, minOffset_);
    range.addOperand(first);
    range.addOperand(last);
    range.refreshFloatBounds();
    if (range.domain() != nullptr) propagateDomainBounds(range, *range.domain());
    range.updateFailableByKind();
    removalSeeds_.push_back(range_);
  }
  rewriteAsWindow();
  const PNode array = array_;
  const PNode function = function_;
  resetNodeWith(aggregate, kind::kListAdjSum, aggregate.subValueType(), [&] {
    aggregate.addOperand(range);
    aggregate.addOperand(array);
    aggregate.addOperand(function);
  });
}

}  // namespace vorlan
