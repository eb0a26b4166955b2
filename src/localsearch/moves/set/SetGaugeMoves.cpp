#include "localsearch/moves/set/SetGaugeMoves.h"

#include <algorithm>
#include <span>

#include "core/RandomGenerator.h"
#include "localsearch/collections/editing/CollectionCandidatePicker.h"
#include "localsearch/collections/packing/CollectionPackingChecker.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/ExclusionGauges.h"
#include "localsearch/kernel/dag/Dag.h"
#include "model/NodeKinds.h"

namespace vorlan {

MoveSetExclusionGauge::MoveSetExclusionGauge(int weight, CollectionVarMoveStructure& structure)
    : Move(weight, &structure.dag(), &structure.random(), true), structure_(&structure) {
  name_ = "MoveSetExclusionGauge";
}

bool MoveSetExclusionGauge::isApplicable(const CollectionVarMoveStructure& structure) {
  const CollectionVarFixedFields& fields = structure.fixedFields();
  return fields.kernel().category(KernelCategory::SetDecisions).count() > 0 && fields.exclusionGauges != nullptr &&
         !fields.exclusionGauges->empty();
}

void MoveSetExclusionGauge::holdersOf(NodeIndex family, std::uint32_t value, std::vector<NodeIndex>& out) const {
  out.clear();
  for (const NodeIndex c : structure_->dag().kernel().childrenOf(family)) {
    if (structure_->fixedFields().isSet(c) && structure_->holds(c, value)) out.push_back(c);
  }
}

bool MoveSetExclusionGauge::exchange(const std::vector<NodeIndex>& sets, std::uint32_t out, std::uint32_t in) {
  CollectionVarMoveStructure& structure = *structure_;
  const CollectionVarFixedFields& fields = structure.fixedFields();
  for (const NodeIndex set : sets) {
    structure.picker().activate(set);
    if (out != kNone && structure.holds(set, out)) {
      if (!fields.valueAllowed(out, set)) return false;  // needed where it is
      structure.removeValue(set, out);
    }
    if (in == kNone || structure.holds(set, in)) continue;
    CollectionPackingChecker checker;
    checker.reset(structure, set, CollectionPackingChecker::kStartFromContent);
    checker.add(in);
    if (checker.isViolated()) return false;
    structure.addValue(set, in);
  }
  return true;
}

bool MoveSetExclusionGauge::apply(HeuristicPulsar*) {
  CollectionVarMoveStructure& structure = *structure_;
  const CollectionVarFixedFields& fields = structure.fixedFields();
  const KernelDag& kernel = structure.dag().kernel();
  RandomGenerator& random = structure.random();
  CollectionCandidatePicker& picker = structure.picker();
  picker.reset();
  held_.clear();
  free_.clear();
  takeOutSets_.clear();
  linkedSets_.clear();
  linked_ = -1;
  valueOut_ = kNone;
  valueIn_ = kNone;
  const ExclusionGauges* gauges = fields.exclusionGauges;
  if (gauges == nullptr || gauges->empty()) return false;
  gauge_ = &gauges->drawGauge(structure, random, held_, free_);
  const ExclusionGauge& gauge = *gauge_;

  isSetNode_ = kernel.isSet(gauge.node);
  // Gauges on lists, or on families of lists, are the list move's.
  const bool setFamily = kernel.kind[gauge.node] == kind::kCollectionFamily && kernel.nbChildren(gauge.node) > 0 &&
                         kernel.isSet(kernel.child(gauge.node, 0));
  if (!isSetNode_ && !setFamily) return false;
  ExclusionGauges::drawExchange(gauge, held_, free_, random, valueIn_, valueOut_);

  // The linked family: one of a partition or cover family of the node (of
  // a member drawn from a family node).
  NodeIndex member = gauge.node;
  if (!isSetNode_) {
    const std::span<const NodeIndex> children = kernel.childrenOf(gauge.node);
    if (children.empty()) return false;
    member = children[random.below(static_cast<std::uint32_t>(children.size()))];
  }
  if (fields.isSet(member) && !fields.isFreeCollection(member)) {
    linked_ = picker.pickFromFirstList(member);
    if (linked_ < 0) linked_ = picker.pickFromThirdList(member);
    // A family node exchanges with a family other than itself only.
    if (!isSetNode_ && linked_ == static_cast<std::int64_t>(gauge.node)) linked_ = -1;
  }

  if (valueOut_ == kNone || isSetNode_) {
    takeOutSets_.push_back(member);
  } else {
    holdersOf(gauge.node, valueOut_, takeOutSets_);
    if (takeOutSets_.empty()) return false;
  }
  if (takeOutSets_.size() == 1 && structure.isClosedCollection(takeOutSets_[0])) return false;

  if (linked_ >= 0) {
    const auto family = static_cast<NodeIndex>(linked_);
    if (valueIn_ != kNone) {
      holdersOf(family, valueIn_, linkedSets_);
    } else if (valueOut_ != kNone) {
      std::vector<NodeIndex> holders;
      holdersOf(family, valueOut_, holders);
      if (holders.size() < 2) {
        // The value would leave the family: a neighbour of the node takes it.
        std::vector<NodeIndex> exclude = takeOutSets_;
        if (!isSetNode_) {
          const std::span<const NodeIndex> children = kernel.childrenOf(gauge.node);
          exclude.assign(children.begin(), children.end());
        }
        const std::int64_t n = picker.pickFromNeighbors(family, picker.currentSetSlot(), exclude, 0);
        if (n < 0) return false;
        linkedSets_.push_back(static_cast<NodeIndex>(n));
      }
    }
  }
  std::erase_if(linkedSets_, [&](NodeIndex c) {
    return std::find(takeOutSets_.begin(), takeOutSets_.end(), c) != takeOutSets_.end();
  });

  if (!exchange(linkedSets_, valueIn_, valueOut_)) return false;
  if (!exchange(takeOutSets_, valueOut_, valueIn_)) return false;
  return structure.superGroupCheck().propagate();
}

}  // namespace vorlan
