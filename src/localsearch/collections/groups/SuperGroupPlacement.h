// How the super-group repair carries out, on the tentative solution, the
// memberships its implications call for: it removes a value from a
// collection, inserts one into a set or a list (a list choosing its
// position), picks the collection of a family that receives a value, and
// checks that a collection may receive it. Every change asks the enforcer
// to enforce the super groups of the membership it changed, so that the
// repair keeps following the implications.
//
// Values are 64-bit; collections are kernel-model nodes. A family node
// stands for its children. A collection is masked when the move structure
// closed it; a masked collection never receives a value here. The packing
// checker of a collection is created the first time it is asked to accept
// a value and follows every value inserted or removed here until reset.
//
// The choice of a collection for a value tries the value's free
// collections (the super-group table), then collections near the value in
// the routing neighbour lists, then the children of the family; each walk
// starts at a random place. A value at or beyond the free-collection table
// (the largest domain size) has no free collection. Not shared between
// threads; the structures it reads outlive it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "localsearch/collections/packing/CollectionPackingChecker.h"
#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class CollectionVarFixedFields;
class CollectionVarMoveStructure;
class Dag;
class ListMoveStructure;
class SuperGroupFixedFields;
struct SuperGroup;

// Enforces a super group present (every member held) or absent; false on a
// conflict.
class SuperGroupEnforcer {
public:
  virtual ~SuperGroupEnforcer() = default;
  virtual bool enforce(const SuperGroup& group, bool present) = 0;
};

// A value looking for a collection: the family group it must stay in (-1
// for none), and the families and collections it may not enter.
struct PlacementRequest {
  std::int64_t value = 0;
  std::int64_t group = -1;
  std::vector<NodeIndex> forbiddenFamilies;
  std::vector<NodeIndex> forbiddenCollections;
};

class SuperGroupPlacement {
public:
  enum RemoveResult : int { kRemoved = 0, kFailed = 1, kNotPresent = 2 };

  // `superGroups`, `enforcer` and `lists` may be null: no super group to
  // enforce, no free-collection table, and no best insertion or routing
  // neighbours.
  SuperGroupPlacement(CollectionVarMoveStructure& structure, const SuperGroupFixedFields* superGroups,
                      SuperGroupEnforcer* enforcer, ListMoveStructure* lists);
  ~SuperGroupPlacement();
  SuperGroupPlacement(const SuperGroupPlacement&) = delete;
  SuperGroupPlacement& operator=(const SuperGroupPlacement&) = delete;

  // Destroys the packing checkers.
  void reset();

  // 2 when the collection does not hold the value, 1 when the current move
  // inserted it (never taken out again) or enforcing a super group fails,
  // else 0 after removing it.
  int removeValue(std::int64_t value, NodeIndex collection);
  // True when the collection holds the value already or receives it; false
  // when the current move removed it (never put back), the decision refuses
  // it, or enforcing a super group fails.
  bool insertValue(std::int64_t value, NodeIndex collection);
  // At the best place along the list's distance when it has one, else at a
  // uniformly drawn position from 0 to its size.
  bool insertIntoList(std::int64_t value, NodeIndex list);
  // A collection of `family` (any when -1) and of the request's group that
  // can receive its value; -1 when none.
  std::int64_t chooseCollection(const PlacementRequest& request, std::int64_t family);
  std::int64_t chooseNearCollection(const PlacementRequest& request, std::int64_t family);
  bool canReceive(const PlacementRequest& request, NodeIndex collection);
  // The collection holds the value, or its packing checker accepts it.
  bool canAccept(NodeIndex collection, std::int64_t value);

  // The first family of the collection (of a family: among the families
  // holding all its children) under a partition, disjoint or cover node;
  // -1 when none.
  std::int64_t groupOf(NodeIndex collection) const;
  // A decision: the family has it as a child; a family: every child of it
  // is a child of the other (a family belongs to itself).
  bool belongsTo(NodeIndex collection, NodeIndex family) const;
  // The committed membership of a decision; for a family, whether a child
  // holds the value in the committed solution.
  bool committedMembership(std::int64_t value, NodeIndex collection) const;
  // The current membership (tentative for a modified decision); for a
  // family, whether a child holds the value.
  bool currentMembership(std::int64_t value, NodeIndex collection) const;

private:
  bool enforceAll(std::int64_t value, NodeIndex collection, bool present);
  CollectionPackingChecker* checkerOf(NodeIndex collection, bool create);
  std::uint32_t familyIndex(NodeIndex family) const;
  bool isFamilyNode(NodeIndex node) const;

  CollectionVarMoveStructure* structure_;
  const CollectionVarFixedFields* fields_;
  const SuperGroupFixedFields* superGroups_;
  SuperGroupEnforcer* enforcer_;
  ListMoveStructure* lists_;
  std::vector<std::unique_ptr<CollectionPackingChecker>> checkers_;  // by collection position
  std::vector<NodeIndex> aside_;
  std::vector<NodeIndex> seen_;
};

}  // namespace vorlan
