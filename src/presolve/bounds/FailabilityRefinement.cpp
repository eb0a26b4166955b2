/*
 * Re-decides failable flags of function applications by evaluating the function's body for the
 * range its argument can take. A refresh of a flagged node first tries cheap answers from the
 * collection's flag, bounds and size, and pays for a body evaluation only when these leave the
 * question open. Nodes with an array domain then get a second pass over their elements, whose
 * negative answer clears a mark in that domain. One credit record is handed through all of this,
 * and its frame stack must be as deep after an evaluation as before it.
 */
#include "presolve/bounds/FailabilityRefinement.h"

#include <cmath>
#include <limits>
#include <vector>

#include "core/NumericConstants.h"
#include "presolve/AtGraph.h"
#include "presolve/Interval.h"
#include "presolve/bounds/FailabilityEngines.h"
#include "presolve/domains/ArrayDomain.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

namespace {

using numeric_constants::kInf;

ArgumentRange boundsAsArgument(PNode n, bool failable) {
  const DoubleInterval b = n.getBounds();
  return {b.lo, b.hi, failable};
}

bool isFunArrayKind(NodeKind k) noexcept {
  return k == kind::kFunArray || k == kind::kPureFunArray || k == kind::kArrayFunArray;
}

// Pushes the argument frame of `node` when at-credit is left; pops it when
// destroyed.
class ArgumentFrameScope {
public:
  // credit_ is set only once a frame is on the stack, so the destructor pops exactly what was
  // pushed, even when the evaluation in between used up the at-credit.
  ArgumentFrameScope(FailabilityInferenceContext* credit, PNode node) {
    if (credit != nullptr && credit->hasAtCredit()) {
      pushArgumentFrame(*credit, node);
      credit_ = credit;
    }
  }
  ~ArgumentFrameScope() {
    if (credit_ != nullptr) credit_->atFrames.pop_back();
  }
  ArgumentFrameScope(const ArgumentFrameScope&) = delete;
  ArgumentFrameScope& operator=(const ArgumentFrameScope&) = delete;

private:
  FailabilityInferenceContext* credit_ = nullptr;
};

}  // namespace

BodyRange evaluateCall(PNode call) {
  std::vector<ArgumentRange> ranges;
  for (std::uint32_t j = 1; j < call.operandCount(); ++j) {
    ranges.push_back(boundsAsArgument(call.operand(j), call.operand(j).isFailable()));
  }
  FunctionBodyEvaluator evaluator(call.operand(0));
  return evaluator.evaluate(ranges, nullptr);
}

void pushArgumentFrame(FailabilityInferenceContext& credit, PNode node) {
  // The frame is added before the kind test, so a collection that is not a range still leaves one
  // frame for the scope to pop.
  AtGraph::ConstraintList& frame = credit.atFrames.emplace_back();
  const PNode collection = node.operand(0);
  if (collection.type() != kind::kRange) return;
  const PNode argument = node.operand(1).operand(0);
  // An entry {c, u, v} reads v + c <= u. For range(0, 10) the two entries say x + 1 <= 10 and 0 <=
  // x, which puts x in 0..9.
  frame.inequalities.push_back({1.0, collection.operand(1), argument});
  frame.inequalities.push_back({0.0, argument, collection.operand(0)});
}

bool funNodeMayFail(PNode node, FailabilityInferenceContext* credit) {
  const ArgumentFrameScope frame(credit, node);
  FunctionBodyEvaluator evaluator(node.operand(1));
  const PNode collection = node.operand(0);
  return evaluator.evaluate({boundsAsArgument(collection, collection.isFailable())}, credit).failable;
}

bool funArrayElementsMayFail(PNode node, DoubleInterval second, FailabilityInferenceContext* credit) {
  BodyRange r{};
  {
    const ArgumentFrameScope frame(credit, node);
    FunctionBodyEvaluator evaluator(node.operand(1));
    const PNode collection = node.operand(0);
    // The collection passes its unknown-array property as the failable flag here, where
    // funNodeMayFail passes isFailable().
    r = evaluator.evaluate({boundsAsArgument(collection, collection.hasUnknownArrayProperty()),
                            ArgumentRange{second.lo, second.hi, false}},
                           credit);
  }
  if (r.failable) return true;
  if (!(r.lo <= r.hi)) return false;
  const DoubleInterval own = node.getBounds();
  // A body that cannot fail must also stay within the node's bounds: with own bounds [0, 10], a
  // body range of [2, 12] still answers true. Empty own bounds answer true as well.
  return !(own.lo <= own.hi && own.lo <= r.lo && r.hi <= own.hi);
}

bool PNode::computeFailable(FailabilityInferenceContext* context) const {
  if (type() == kind::kScalarFunCall) return evaluateCall(*this).failable;
  if (!isFunctionOverRangeKind(type()) && type() != kind::kFunDistinct) return true;
  const PNode collection = operand(0);
  if (collection.isFailable()) return true;
  const DoubleInterval c = collection.getBounds();
  // The test lo <= hi keeps an empty interval, whose ends may be infinite too, from counting as
  // unbounded.
  if (c.lo <= c.hi && (std::isinf(c.lo) || std::isinf(c.hi))) return true;
  if (!inferFailability()) return false;
  const DoubleInterval size = collection.sizeRange();
  const bool needsElement = type() == kind::kFunMin || type() == kind::kFunMax;
  // Over an empty collection no body is evaluated, so only a minimum or maximum, which needs an
  // element, can fail. For these two a size of [0, 5] already answers true below, while [1, 5]
  // goes on to the body.
  if (size.lo == 0 && size.hi == 0) return needsElement;
  if (needsElement && size.lo <= 0 && 0 <= size.hi) return true;
  return funNodeMayFail(*this, context);
}

bool PNode::computeFailableNoCredit() const { return computeFailable(nullptr); }

std::uint8_t PNode::restrictionFlags() const {
  std::uint8_t flags = 0;
  // Marks a node that is known not to fail although neither the local rule nor an evaluation
  // without credit can show it, so recomputing the flag would lose that knowledge.
  if (!isFailable() && inferFailability() && computeFailableNoCredit()) flags = kMarkNonFailable;
  return static_cast<std::uint8_t>(flags | inferBounds());
}

bool PNode::refreshFailability(FailabilityInferenceContext* context) const {
  bool changed = false;
  if (isFailable()) {
    const bool v = computeFailable(context);
    if (v != isFailable()) changed = setFailable(v);
  }
  // This part runs for unflagged nodes too, and the result does not report a mark cleared in the
  // domain.
  if (PDomain* d = domain(); d != nullptr && isFunArrayKind(type()) && isArrayDomainKind(d->kind())) {
    if (!refineCollectionDomain(context)) static_cast<ArrayDomain&>(*d).clearFailableSubChild(*this);
  }
  return changed;
}

// True means that an element may still fail, and it is also the answer when no rule applies.
bool PNode::refineCollectionDomain(FailabilityInferenceContext* context) const {
  if (isInconsistent()) return false;
  if (operandCount() >= 3 && operand(2).isFailable()) return true;
  const DoubleInterval size = operand(0).sizeRange();
  if (size.lo <= size.hi && size.hi <= 0) return false;
  const std::uint32_t functionOperands = operand(1).operandCount();
  if (functionOperands == 3) {
    const DoubleInterval v = operandCount() >= 3 ? operand(2).getBounds() : DoubleInterval{0, 0};
    const bool nonEmpty = v.lo <= v.hi;
    if (!funArrayElementsMayFail(*this, {-kInf, kInf}, context)) return false;
    // The bounds of the third operand decide which half-lines are tried: [2, 5] allows only [0,
    // inf], while a missing operand counts as [0, 0] and allows both. One successful attempt is
    // enough.
    if (nonEmpty && v.lo >= 0 && !funArrayElementsMayFail(*this, {0, kInf}, context)) return false;
    if (nonEmpty && v.hi <= 0 && !funArrayElementsMayFail(*this, {-kInf, 0}, context)) return false;
  }
  if (functionOperands == 2) return funNodeMayFail(*this, context);
  return true;
}

}  // namespace vorlan
