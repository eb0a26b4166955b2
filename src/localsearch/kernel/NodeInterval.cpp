#include "localsearch/kernel/NodeInterval.h"

#include <cmath>

#include "localsearch/kernel/ChildChecks.h"
#include "localsearch/kernel/Dag.h"
#include "localsearch/kernel/NodeVisitor.h"
#include "localsearch/kernel/SubDagFunction.h"
#include "localsearch/kernel/SubDagFunctionCompiler.h"

namespace vorlan {

namespace {

// Slots: start, end, the node's interval cell, the node's record.
void rangeStep(EvaluationFrame&, NodeIndex, ValueSlot* slots) {
  auto& cell = *static_cast<IntervalCell*>(slots[2].value);
  cell.start = slots[0].scalar();
  cell.end = slots[1].scalar();
  cell.present = NodeInterval::presenceOf(cell.start, cell.end);
}

bool isUndefinedInterval(double start, double end) noexcept { return std::isnan(start) || std::isnan(end); }

}  // namespace

// --- NodeInterval ---

bool NodeInterval::presenceOf(double start, double end) noexcept {
  return isUndefinedInterval(start, end) || end >= start;
}

void NodeInterval::commit(Dag&, NodeIndex) {
  setCommitted(tentativeStart_, tentativeEnd_, tentativePresent_);
}

void NodeInterval::rollback(Dag&, NodeIndex) {
  setTentative(committedStart_, committedEnd_, committedPresent_);
}

bool NodeInterval::isViolatedTentative(const Dag& dag, NodeIndex node) const {
  return isUndefinedInterval(tentativeStart_, tentativeEnd_) && !dag.kernel().isFailable(node);
}

bool NodeInterval::isViolatedCommitted(const Dag& dag, NodeIndex node) const {
  return isUndefinedInterval(committedStart_, committedEnd_) && !dag.kernel().isFailable(node);
}

std::uint32_t NodeInterval::dimension(const Dag&, NodeIndex) const { return 1; }

void NodeInterval::bindView() noexcept {
  view_.copyFrom(CollectionData<double>::ofRange(RangeFields{&tentativeStart_, &committedStart_, &tentativeEnd_,
                                                             &committedEnd_, &tentativePresent_,
                                                             &committedPresent_}));
}

void NodeInterval::setTentative(double start, double end, bool present) noexcept {
  tentativeStart_ = start;
  tentativeEnd_ = end;
  tentativePresent_ = present;
}

void NodeInterval::setCommitted(double start, double end, bool present) noexcept {
  committedStart_ = start;
  committedEnd_ = end;
  committedPresent_ = present;
}

// --- NodeRange ---

void NodeRange::checkChildren(const Dag& dag, NodeIndex node) const {
  const KernelDag& k = dag.kernel();
  checkChildCount(k, node, 2, " must have exactly two children.");
  checkIntegerChildren(k, node, "Children of ", " must have an integer domain.");
}

void NodeRange::evaluate(Dag& dag, NodeIndex node) {
  const KernelDag& k = dag.kernel();
  const ValuePair& a = dag.values(k.child(node, 0));
  const ValuePair& b = dag.values(k.child(node, 1));
  setCommitted(a.value, b.value, presenceOf(a.value, b.value));
  setTentative(a.tValue, b.tValue, presenceOf(a.tValue, b.tValue));
}

void NodeRange::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

void NodeRange::registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) {
  compiler.beginStep(node, rangeStep);
  compiler.registerNode(kernel.child(node, 0));
  compiler.registerNode(kernel.child(node, 1));
  compiler.registerCollectionOutput(node);
}

void NodeRange::init(Dag& dag, NodeIndex node) {
  evaluate(dag, node);
  bindView();
}

}  // namespace vorlan
