#include "localsearch/moves/set/SetChainMoves.h"

#include <utility>

#include "localsearch/collections/editing/CollectionCandidatePicker.h"
#include "localsearch/collections/structure/CollectionSlot.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/moves/set/SetExclusionChecks.h"
#include "localsearch/moves/set/SetMovePicks.h"

namespace vorlan {

MoveSetChainK::MoveSetChainK(std::string name, int weight, std::uint32_t k, std::int32_t m,
                             CollectionVarMoveStructure& structure)
    : Move(weight, &structure.dag(), &structure.random(), true),
      k_(k),
      m_(m),
      structure_(&structure),
      outgoing_(k > 1 ? k - 1 : 0),
      giveBack_(k > 1 ? k - 1 : 0),
      sample_(static_cast<std::size_t>(m > 0 ? m : 0)) {
  name_ = std::move(name);
  chain_.reserve(k);
}

bool MoveSetChainK::canChain(const KernelDag& kernel, const CollectionVarFixedFields& fields, std::uint32_t k) {
  return fields.linkedVariableSets.count() >= 2 && fields.linkedSets.count() >= k &&
         kernel.aggregate(KernelAggregate::CollectionConstraints).count() > 0 &&
         kernel.category(KernelCategory::SetDecisions).count() >= k;
}

// c0 by the first-set pick, then k - 1 distinct sets holding at least m
// values near c0 in one linking family of c0.
bool MoveSetChainK::chooseChain() {
  CollectionCandidatePicker& picker = structure_->picker();
  chain_.clear();
  set_move_picks::startSetPicks(*structure_, set_move_picks::kSetLinked, set_move_picks::kSetAnySize, 0);
  if (!set_move_picks::pickFirstSetOfSlot(*structure_)) return false;
  const NodeIndex first = picker.picked.back();
  const std::int64_t family = picker.pickLinkingFamily(first);
  chain_.push_back(first);
  const auto minSize = static_cast<std::uint32_t>(m_);
  for (std::uint32_t i = 1; i < k_; ++i) {
    if (!picker.pickInFamilyPreferNear(family, first, chain_, minSize)) return false;
    chain_.push_back(picker.picked.back());
  }
  return true;
}

// outgoing[i]: m members of chain[i] with their groups, thinned against
// chain[i + 1] when exclusions apply and chain[i + 1] gives in turn;
// giveBack[i]: the members of chain[i + 1] those values exclude. The last
// set gives nothing and its arrivals are neither thinned nor checked.
bool MoveSetChainK::drawOutgoing() {
  CollectionVarMoveStructure& structure = *structure_;
  const NodeIndex first = chain_[0];
  if (collectionSize(structure.dag(), first) < static_cast<std::uint64_t>(m_)) return false;
  if (!structure.sampleRemovableMembers(first, sample_)) return false;
  outgoing_[0].clear();
  structure.expandPresentGroups(first, sample_, outgoing_[0]);
  for (std::vector<std::uint32_t>& back : giveBack_) back.clear();
  const bool filter = structure.exclusionsApply();
  const int mode = structure.exclusionFilterMode();
  const bool exclusions = structure.fixedFields().hasExclusions();
  for (std::uint32_t i = 1; i + 1 < k_; ++i) {
    const NodeIndex middle = chain_[i];
    if (filter) structure.filterCompatible(middle, outgoing_[i - 1], mode);
    if (!structure.sampleRemovableMembers(middle, sample_)) return false;
    outgoing_[i].clear();
    structure.expandPresentGroups(middle, sample_, outgoing_[i]);
    if (exclusions) structure.collectExcludedMembers(middle, outgoing_[i - 1], giveBack_[i - 1]);
  }
  return true;
}

bool MoveSetChainK::apply(HeuristicPulsar*) {
  if (k_ < 2 || m_ <= 0) return false;
  if (!chooseChain() || !drawOutgoing()) return false;
  CollectionVarMoveStructure& structure = *structure_;
  for (std::uint32_t i = 0; i + 1 < k_; ++i) {
    for (const std::uint32_t v : outgoing_[i]) {
      structure.removeValue(chain_[i], v);
      structure.addValue(chain_[i + 1], v);
    }
  }
  if (structure.fixedFields().hasExclusions()) {
    for (std::uint32_t i = 0; i + 1 < k_; ++i) {
      for (const std::uint32_t v : giveBack_[i]) {
        if (!structure.holds(chain_[i + 1], v)) continue;
        structure.removeValue(chain_[i + 1], v);
        structure.addValue(chain_[i], v);
      }
    }
    // The last set's arrivals go unchecked and the values pushed back may
    // meet values they exclude: such a chain is refused after its edits.
    for (std::uint32_t i = 0; i + 1 < k_; ++i) {
      if (set_exclusion_checks::anyExcludedPartner(structure, chain_[i + 1], outgoing_[i]) ||
          set_exclusion_checks::anyExcludedPartner(structure, chain_[i], giveBack_[i])) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace vorlan
