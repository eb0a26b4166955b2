// The super-group check of the collection moves: after a move changed set
// or list decisions, every super group it broke (SuperGroups.h) is made
// whole following the implications (SuperGroupImplications), the
// insertions and removals this calls for being carried out on the
// tentative solution by the value placement (SuperGroupPlacement); when
// that cannot be done the move is refused and its framework rolls the
// tentative changes back.
//
// The context is the engine's view of the collections: memberships, family
// groups and ties, and the placement operations. It reads the values each
// modified decision gained and lost from the decision's collection view.
// Without super groups `propagate` is one test and passes every move.
//
// One per collection move structure, hence per local-search task; built
// lazily on the first move that meets a super group (the list move
// structure, which the list insertions read, is set after the collection
// move structure exists). Not shared between threads.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "localsearch/collections/groups/SuperGroupImplications.h"
#include "localsearch/collections/groups/SuperGroupPlacement.h"

namespace vorlan {

class CollectionVarMoveStructure;
class ListMoveStructure;

class SuperGroupContext final : public SuperGroupCollections, public SuperGroupEnforcer {
public:
  explicit SuperGroupContext(CollectionVarMoveStructure& structure);
  ~SuperGroupContext() override;
  SuperGroupContext(const SuperGroupContext&) = delete;
  SuperGroupContext& operator=(const SuperGroupContext&) = delete;

  // The record has at least one super group.
  bool active() const noexcept;
  // After a move: true when it may stand (super groups kept whole, or none
  // touched), false when it must be refused.
  bool propagate();
  // 0: every member held before the move; 1: none; 2: mixed.
  std::uint32_t superGroupState(const SuperGroup& group);

  // SuperGroupCollections.
  bool isFamily(std::uint32_t node) const override;
  std::span<const std::uint32_t> childrenOf(std::uint32_t family) const override;
  bool committedMembership(std::int64_t value, std::uint32_t collection) const override;
  bool currentMembership(std::int64_t value, std::uint32_t collection) const override;
  std::int64_t groupOf(std::uint32_t collection) const override;
  bool belongsTo(std::uint32_t collection, std::uint32_t family) const override;
  bool underCover(std::uint32_t family) const override;
  bool underPartitionOrDisjoint(std::uint32_t family) const override;
  bool underCoverOrPartition(std::uint32_t family) const override;
  std::int64_t committedChildOf(std::uint32_t family, std::int64_t value) const override;
  std::vector<std::uint32_t> childrenHolding(std::uint32_t family, std::int64_t value) const override;
  int removeValue(std::int64_t value, std::uint32_t collection) override;
  bool insertValue(std::int64_t value, std::uint32_t collection) override;
  std::int64_t chooseCollection(const PendingPlacement& placement, std::int64_t family) override;
  bool canReceive(const PendingPlacement& placement, std::uint32_t collection) override;

  // SuperGroupEnforcer.
  bool enforce(const SuperGroup& group, bool present) override;

private:
  // Builds (or rebuilds, when the list move structure changed) the
  // placement and the engine.
  void ensureEngine();
  bool parentOfKind(std::uint32_t family, bool partition, bool disjoint, bool cover) const;
  const PlacementRequest& requestOf(const PendingPlacement& placement);

  CollectionVarMoveStructure* structure_;
  const SuperGroupFixedFields* groups_ = nullptr;
  ListMoveStructure* lists_ = nullptr;
  std::unique_ptr<SuperGroupPlacement> placement_;
  std::unique_ptr<SuperGroupImplications> engine_;
  std::vector<DecisionChange> changes_;  // reused across moves
  PlacementRequest request_;
};

}  // namespace vorlan
