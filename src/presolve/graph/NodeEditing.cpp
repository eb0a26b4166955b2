// Node building and in-place editing.
//
// A node's restriction marks say which of its own facts (lower bound, upper
// bound, non-failability) its operands do not imply; they decide what must
// be carried over when the node is replaced or removed. finalize recomputes
// them after an edit from what the operands imply: a bound they imply, or a
// non-failability the node's kind guarantees, is no fact of its own.
#include "presolve/graph/NodeEditing.h"

#include <cmath>
#include <memory>
#include <ostream>
#include <span>
#include <unordered_set>
#include <vector>

#include "core/NumericHelpers.h"
#include "core/RoundingModeGuard.h"
#include "core/TraceContext.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

namespace {

constexpr std::uint8_t kBoundMarks = kMarkLower | kMarkUpper;
constexpr int kEditTraceLevel = 7;

// Turns the node into a constant of sub value type s with the value x,
// keeping the information of a domain stricter than what its operands
// imply. Runs under downward rounding, as the inferences it calls do.
void resetToConstant(PNode node, SubValueType s, double x, unsigned options) {
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  if (auto* os = trace(TraceChannel::Preprocessing, kEditTraceLevel)) *os << "Resetting " << node.toString() << std::endl;
  std::unique_ptr<PDomain> kept;
  if (!node.checkDomain()) kept = node.domain()->manager().clone(*node.domain());
  const std::uint8_t marks = node.restrictionMarks();
  resetNodeContent(node, kind::kConstant, s, options);
  node.dag->setValue(node.index, x);
  if (kept && node.domain()) (void)kept->transferTo(node, node.domain());
  node.dag->setRestrictionMarks(node.index, node.finalize(marks));
  if (auto* os = trace(TraceChannel::Preprocessing, kEditTraceLevel)) *os << "       to " << node.toString() << std::endl;
}

}  // namespace

void resetNodeWith(PNode node, NodeKind type, SubValueType subValueType, const std::function<void()>& fill) {
  if (auto* os = trace(TraceChannel::Preprocessing, kEditTraceLevel)) *os << "Resetting " << node.toString() << std::endl;
  const std::uint8_t marks = node.restrictionMarks();
  resetNodeContent(node, type, subValueType, kResetDropOperands | kResetDropValue);
  if (fill) fill();
  node.dag->setRestrictionMarks(node.index, node.finalize(marks));
  if (auto* os = trace(TraceChannel::Preprocessing, kEditTraceLevel)) *os << "       to " << node.toString() << std::endl;
}

// --- Building ---

void PNode::addOperand(PNode child) const {
  const std::uint32_t one[] = {child.index};
  appendOperands(one);
}

void PNode::addOperands(std::span<const PNode> children) const {
  std::vector<std::uint32_t> indices;
  indices.reserve(children.size());
  for (const PNode child : children) indices.push_back(child.index);
  appendOperands(indices);
}

void PNode::addCoefficient(double x) const { dag->mutableCoefficients(index).push_back(x); }

void PNode::addIntCoefficient(std::int64_t v) const { addCoefficient(int64ToDouble(v)); }

void PNode::addOperandWithIntCoefficient(PNode child, std::int64_t v) const {
  addOperand(child);
  addIntCoefficient(v);
}

void PNode::setOperand(std::uint32_t i, PNode child) const {
  PNodeList& slots = dag->mutableOperands(index);
  const std::uint32_t former = slots[i];
  if (former == child.index) return;
  if (dag->testFlag(former, PNodeFlag::ParentsStale)) {
    dag->setParentCount(former, dag->parentCount(former) - 1);
  } else {
    dag->removeParent(former, index);
  }
  slots[i] = child.index;
  dag->mutableParents(child.index).push_back(index);
  dag->setParentCount(child.index, dag->parentCount(child.index) + 1);
}

void PNode::removeOperand(std::uint32_t i) const {
  PNodeList& slots = dag->mutableOperands(index);
  const std::uint32_t child = slots[i];
  slots.erase(i);
  PCoeffList& coefficients = dag->mutableCoefficients(index);
  if (i < coefficients.size()) coefficients.erase(i);
  if (dag->testFlag(child, PNodeFlag::ParentsStale)) {
    dag->setParentCount(child, dag->parentCount(child) - 1);
  } else {
    dag->removeParent(child, index);
  }
}

void PNode::removeOperands(std::span<const PNode> children) const {
  std::unordered_set<std::uint32_t> removed;
  for (const PNode child : children) removed.insert(child.index);
  for (std::uint32_t i = operandCount(); i-- > 0;) {
    if (removed.contains(dag->operands(index)[i])) removeOperand(i);
  }
}

// --- Editing ---

std::uint8_t PNode::finalize(std::uint8_t marks) const {
  // The inferences compute outward-rounded ranges; callers need not hold the
  // rounding mode for them.
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  // A single bound bit says nothing about the other bound after an edit, so
  // both are inferred again; only a node already known to hold both bounds
  // of its own is spared the inference.
  std::uint8_t result = (marks & kBoundMarks) == kBoundMarks ? kBoundMarks : inferBounds();
  // Non-failability is the node's own when its kind could fail on these
  // operands; a failable node has none to record.
  if ((marks & kMarkNonFailable) != 0 || (!isFailable() && inferFailability() && computeFailable(nullptr))) {
    result |= kMarkNonFailable;
  }
  return result;
}

bool PNode::mergeInto(PNode target) const {
  if (target == *this) return true;
  std::uint8_t marks = target.restrictionMarks();
  if (target.intersectBoundsTyped(getBounds())) marks |= kBoundMarks;
  if (!isFailable() && target.isFailable()) {
    target.setFailable(false);
    marks |= kMarkNonFailable;
  }
  bool ok = true;
  if (PDomain* d = domain()) ok = !d->transferTo(target, target.domain());
  dag->setRestrictionMarks(target.index, marks);
  if (ok) {
    dag->setKeepMarks(target.index, static_cast<std::uint8_t>(target.keepMarks() | keepMarks()));
    dag->setKeepMarks(index, 0);
  }
  return ok;
}

void resetNodeContent(PNode node, NodeKind type, SubValueType subValueType, unsigned options) {
  if ((options & kResetDropOperands) != 0) node.clearOperands();
  if ((options & kResetDropValue) != 0 && kindHasValueAttribute(node.type())) node.dag->setValue(node.index, 0.0);
  const NodeKind formerType = node.type();
  const SubValueType formerSubValueType = node.subValueType();
  if (type == formerType && subValueType == formerSubValueType) return;
  PDag& dag = *node.dag;
  dag.setTypeColumns(node.index, type, subValueType);
  dag.resetDataSet(node.index);
  dag.resetDomain(node.index, false);
  node.intersectBoundsTyped(node.getBounds());
  const std::vector<NodeListener*>& listeners = dag.listeners();
  for (std::size_t k = 0; k < listeners.size(); ++k) listeners[k]->typeChanged(node, formerType, formerSubValueType);
}

void PNode::resetToFloatConstant(SubValueType s, double x) const {
  if (s == subvalue::kInt && x >= 0.0 && x <= 1.0) s = subvalue::kBool;
  resetToConstant(*this, s, x, kResetDropOperands | kResetDropValue);
  // An integer past 2^53 may lie between x and a neighbouring double: the
  // bounds keep both sides.
  const bool inexact = s != subvalue::kFloat && std::isfinite(x) && std::fabs(x) >= 0x1p53;
  intersectBoundsTyped(inexact ? DoubleInterval{nextDown(x), nextUp(x)} : pointDoubleInterval(x));
  setFailable(false);
  dag->setRestrictionMarks(index, getBounds().isEmpty() ? kBoundMarks : 0);
}

bool PNode::setFailable(bool failable) const { return dag->setFailableFlag(index, failable); }

void PNode::setBoundsRounded(DoubleInterval b) const {
  if (subValueType() != subvalue::kFloat) b = toFloatInterval(toIntInterval(b));
  setBounds(b);
}

}  // namespace vorlan
