// The repair that keeps super groups whole (SuperGroups.h): after a move
// inserted or removed values, every touched super group is made entirely
// present or entirely absent, a present super group makes the ones it
// implies present and an absent one makes the ones implying it absent, and
// the insertions and removals this calls for are carried out in other
// collections. Either the repair succeeds, leaving the tentative solution
// consistent on everything it touched, or it reports failure and the move
// is refused (its framework rolls the tentative changes back).
//
// The engine reads and changes the collections through
// SuperGroupCollections, which the collection move structure provides over
// the tentative solution: memberships, the family group of a collection,
// the choice of a receiving collection, and insertions and removals that
// enforce in turn the super groups of the memberships they change.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "localsearch/collections/groups/SuperGroups.h"

namespace vorlan {

// The work left for one value within one group (a family, or none).
struct PendingPlacement {
  static constexpr std::int64_t kNone = -1;
  std::int64_t group = kNone;
  std::int64_t value = 0;
  std::int64_t requiredFamily = kNone;            // some child must hold the value
  std::vector<std::uint32_t> requiredCollections;  // must hold it
  std::vector<std::uint32_t> forbiddenCollections;
  std::vector<std::uint32_t> forbiddenFamilies;
  std::vector<std::uint32_t> removals;  // collections to take it out of, in order

  bool requiresSomething() const noexcept { return requiredFamily != kNone || !requiredCollections.empty(); }
};

class SuperGroupCollections {
public:
  enum RemoveResult : int { kRemoved = 0, kFailed = 1, kNotPresent = 2 };

  virtual ~SuperGroupCollections() = default;

  virtual bool isFamily(std::uint32_t node) const = 0;
  virtual std::span<const std::uint32_t> childrenOf(std::uint32_t family) const = 0;
  // In the solution before the move; for a family, some child holds it.
  virtual bool committedMembership(std::int64_t value, std::uint32_t collection) const = 0;
  // In the tentative solution; for a family, some child holds it.
  virtual bool currentMembership(std::int64_t value, std::uint32_t collection) const = 0;
  // The family group of a collection, PendingPlacement::kNone when none.
  virtual std::int64_t groupOf(std::uint32_t collection) const = 0;
  virtual bool belongsTo(std::uint32_t collection, std::uint32_t family) const = 0;
  // The family is under a cover (or partition) node: a value may lie in
  // several of its collections only then.
  virtual bool underCover(std::uint32_t family) const = 0;
  virtual bool underPartitionOrDisjoint(std::uint32_t family) const = 0;
  virtual bool underCoverOrPartition(std::uint32_t family) const = 0;
  // The child of the family that holds the value in the committed
  // solution, PendingPlacement::kNone when none.
  virtual std::int64_t committedChildOf(std::uint32_t family, std::int64_t value) const = 0;
  // The children of the family that hold the value now.
  virtual std::vector<std::uint32_t> childrenHolding(std::uint32_t family, std::int64_t value) const = 0;

  virtual int removeValue(std::int64_t value, std::uint32_t collection) = 0;
  virtual bool insertValue(std::int64_t value, std::uint32_t collection) = 0;
  // A collection of the family (any when kNone) that can receive the
  // placement's value, kNone when none.
  virtual std::int64_t chooseCollection(const PendingPlacement& placement, std::int64_t family) = 0;
  virtual bool canReceive(const PendingPlacement& placement, std::uint32_t collection) = 0;
};

// What a move changed in one list or set decision.
struct DecisionChange {
  std::uint32_t decision = 0;
  std::vector<std::int64_t> added;
  std::vector<std::int64_t> removed;
};

class SuperGroupImplications {
public:
  static constexpr std::uint32_t kPresent = 0;
  static constexpr std::uint32_t kAbsent = 1;

  SuperGroupImplications(const SuperGroupFixedFields& superGroups, SuperGroupCollections& collections);

  void reset();
  // 0: every member held before the move; 1: none (or no member); 2: mixed.
  std::uint32_t superGroupState(const SuperGroup& group) const;
  bool enforce(const SuperGroup& group, std::uint32_t target);
  bool finalize();
  bool run(std::span<const SuperGroup* const> groups, std::uint32_t target);
  // After a move: the super groups of every added value made present, the
  // mixed super groups of every removed value made absent. A failed repair
  // refuses the move when the tentative solution violates no constraint
  // (`feasible`); otherwise the pending placements still apply.
  bool propagate(std::span<const DecisionChange> changes, bool feasible);

  std::size_t pendingCount() const noexcept { return workStack_.size(); }

private:
  // 0 scheduled, 1 conflict, 2 nothing to do.
  int enforceMembership(std::int64_t value, std::uint32_t collection, std::uint32_t target);
  int enforceFamilyMembership(std::int64_t value, std::uint32_t family, std::uint32_t target);
  // The shared body of the two: `owner` is a collection or a family, the
  // merge and add members those of its kind.
  int enforce(std::int64_t value, std::uint32_t owner, std::uint32_t target,
              int (SuperGroupImplications::*merge)(PendingPlacement&, std::int64_t, std::int64_t),
              void (SuperGroupImplications::*add)(std::int64_t, std::int64_t, std::int64_t, std::int64_t));
  int mergePlacement(PendingPlacement& p, std::int64_t insertInto, std::int64_t removeFrom);
  int mergeFamilyPlacement(PendingPlacement& p, std::int64_t requireFamily, std::int64_t forbidFamily);
  void addPlacement(std::int64_t group, std::int64_t value, std::int64_t insertInto, std::int64_t removeFrom);
  void addFamilyPlacement(std::int64_t group, std::int64_t value, std::int64_t requireFamily,
                          std::int64_t forbidFamily);
  bool applyPlacement(PendingPlacement& p);
  PendingPlacement* pendingOf(std::int64_t group, std::int64_t value);
  std::vector<std::int64_t>* handledOf(std::int64_t group);
  bool currentlyMixed(const SuperGroup& group) const;

  const SuperGroupFixedFields* superGroups_;
  SuperGroupCollections* collections_;
  std::unordered_map<std::int64_t, std::vector<std::int64_t>> handledValues_;
  std::vector<std::unique_ptr<PendingPlacement>> workStack_;
  std::unordered_map<std::int64_t, std::unordered_map<std::int64_t, PendingPlacement*>> pendingIndex_;
  std::unordered_map<std::uint32_t, std::uint32_t> visited_;
};

}  // namespace vorlan
