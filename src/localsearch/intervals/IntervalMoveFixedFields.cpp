/*
 * Derives from the kernel model the static facts the interval moves rely on, and reads decision
 * bounds and handlers for them. The constructor classifies the nodes through two predicates, the
 * second of which calls the first on the operands of a sum. The presence chains arrive afterwards
 * in a separate call that sorts them into three vectors, and the index-based access then presents
 * these as one sequence.
 */
#include "localsearch/intervals/IntervalMoveFixedFields.h"

#include <limits>
#include <utility>

#include "localsearch/intervals/PresenceChain.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/intervals/NodeInterval.h"
#include "localsearch/kernel/intervals/NodeIntervalVar.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "model/NodeKinds.h"

namespace vorlan {

IntervalDecisionBounds intervalDecisionBounds(const KernelDag& kernel, NodeIndex node) noexcept {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const NodeIntervalStructure* domain = intervalDomainOf(kernel, node);
  if (domain == nullptr) return IntervalDecisionBounds{-kInf, kInf, -kInf, kInf, 0, kInf, IntervalDecisionBounds::kOptional};
  return IntervalDecisionBounds{domain->start.lo,  domain->start.hi,  domain->end.lo,      domain->end.hi,
                                domain->length.lo, domain->length.hi, domain->presenceMode};
}

// The cast is unchecked: the node must be an interval decision, as any other handler type would
// make the result undefined behaviour.
const NodeInterval& intervalValueOf(const Dag& dag, NodeIndex node) noexcept {
  return static_cast<const NodeInterval&>(dag.handler(node));
}

IntervalMoveFixedFields::IntervalMoveFixedFields(const KernelDag& kernel) : kernel_(&kernel) {
  // The predicates read only the model, never the categories being built.
  optionalIntervals_ = classification_.createCategory([this](NodeIndex node) { return isOptionalInterval(node); });
  alternatives_ = classification_.createCategory([this](NodeIndex node) { return isAlternative(node); });
  // Closing comes last, once both categories are registered.
  classification_.close(NodeLevels{kernel.priority, kernel.nbPriorities, kernel.lastPriority});
}

// Defined here because the header only forward-declares PresenceChain, and destroying the chain
// vectors needs the complete type.
IntervalMoveFixedFields::~IntervalMoveFixedFields() = default;

// The kind is tested first because bounds without a descriptor report optional, which must not let
// another kind of node through.
bool IntervalMoveFixedFields::isOptionalInterval(NodeIndex node) const noexcept {
  return kernel_->kind[node] == kind::kInterval &&
         intervalDecisionBounds(*kernel_, node).presenceMode == IntervalDecisionBounds::kOptional;
}

bool IntervalMoveFixedFields::isAlternative(NodeIndex node) const noexcept {
  const KernelDag& k = *kernel_;
  if (k.kind[node] != kind::kSum || k.nbChildren(node) == 0) return false;
  std::uint32_t optionalOperands = 0;
  for (const NodeIndex operand : k.childrenOf(node)) {
    if (k.kind[operand] != kind::kPresence) return false;
    // An always present or always absent interval does not count but does not disqualify the sum
    // either: with a and b optional and c always present, the presences of a, b and c give 2 and
    // the sum qualifies.
    if (k.nbChildren(operand) > 0 && isOptionalInterval(k.child(operand, 0))) ++optionalOperands;
  }
  return optionalOperands > 1;
}

void IntervalMoveFixedFields::addPresenceChains(std::vector<PresenceChain>& chains) {
  for (PresenceChain& chain : chains) {
    if (chain.intervals.empty()) continue;
    // This test goes first, so a chain with both flags set lands in the variable-length group.
    if (chain.hasVariableLength) {
      variableLengthChains_.push_back(std::move(chain));
    } else if (chain.hasEqualFixedLengths) {
      uniformLengthChains_.push_back(std::move(chain));
    } else {
      otherChains_.push_back(std::move(chain));
    }
  }
  // The elements left are empty chains and moved-from shells, so none may be read after the loop.
  chains.clear();
}

std::uint32_t IntervalMoveFixedFields::nbChains() const noexcept {
  return static_cast<std::uint32_t>(variableLengthChains_.size() + uniformLengthChains_.size() + otherChains_.size());
}

// With groups of 2, 3 and 1 chains, i = 4 becomes 2 after the first group and gives the last
// uniform-length chain; i = 5 becomes 3 and gives the first of the others. The index is not
// checked, and adding chains later shifts positions and can invalidate the returned reference.
const PresenceChain& IntervalMoveFixedFields::chainAt(std::uint32_t i) const noexcept {
  if (i < variableLengthChains_.size()) return variableLengthChains_[i];
  i -= static_cast<std::uint32_t>(variableLengthChains_.size());
  if (i < uniformLengthChains_.size()) return uniformLengthChains_[i];
  return otherChains_[i - uniformLengthChains_.size()];
}

std::uint32_t IntervalMoveFixedFields::nbIntervalDecisions() const noexcept {
  return kernel_->category(KernelCategory::IntervalDecisions).count();
}

}  // namespace vorlan
