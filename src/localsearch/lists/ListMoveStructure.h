// The one object all list moves of a local-search task share: the position
// picker that keeps the fixed list ends in place, the insertion helper
// through which every list edit goes, the couple view, the route schedule
// cache, the dial-a-ride structure and the dimensions listener that keeps
// route dimensions current while moves are evaluated.
//
// Built once per task right after the collection move structure, which it
// reads for the Dag, the collection structure record and the generator;
// the constructor stores a pointer to itself in that structure
// (listMoveStructure) so that moves built later find it, and registers the
// dial-a-ride structure among the Dag's commit listeners (removed again by
// the destructor). Moves keep a plain
// pointer to it; it lives as long as the task's move pool. Not shared
// between threads; never copied.
#pragma once

#include <cstdint>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/lists/ListInsertionHelper.h"
#include "localsearch/lists/DarpStructure.h"
#include "localsearch/lists/ListPositionPickers.h"
#include "localsearch/lists/RouteScheduleCache.h"
#include "localsearch/routing/DimensionsEvalListener.h"
#include "localsearch/routing/RoutingStructure.h"

namespace vorlan {

class CollectionVarMoveStructure;
class Dag;
class ListMoveStructure;
struct LatenessFixedFields;

// The couple-exchange move's view of the routing structure's couples.
struct ListCoupleView {
  const ListCouples* couples = nullptr;
  ListMoveStructure* owner = nullptr;
};

class ListMoveStructure {
public:
  // `routing` and `context` must outlive the structure; their Dag,
  // generator and record are the ones of every list move.
  ListMoveStructure(const RoutingStructure& routing, CollectionVarMoveStructure& context);
  ~ListMoveStructure();
  ListMoveStructure(const ListMoveStructure&) = delete;
  ListMoveStructure& operator=(const ListMoveStructure&) = delete;

  const RoutingStructure& routing() const noexcept { return *routing_; }
  CollectionVarMoveStructure& context() const noexcept { return *context_; }
  Dag& dag() const noexcept;
  const CollectionVarFixedFields& fixedFields() const noexcept;
  ListPositionPicker& picker() noexcept { return picker_; }
  ListInsertionHelper& editor() noexcept { return editor_; }
  ListCoupleView& coupleView() noexcept { return couples_; }
  RandomGenerator& random() const noexcept { return *rng_; }
  RouteScheduleCache& scheduleCache() noexcept { return schedule_; }
  DarpStructure& darp() noexcept { return darp_; }
  DimensionsEvalListener& dimensionsListener() noexcept { return listener_; }
  // Whether the listener was registered on the Dag (only when the routing
  // dimensions hold a list entry).
  bool listenerRegistered() const noexcept { return registered_; }

  // Grows `block` (positions [start, start + length) of `list`) so that it
  // holds every later member of the ordered groups of its values, within
  // `maxLength` values and short of the fixed suffix; on failure at full
  // length retries once with length 1 and bound min(maxLength, length).
  // False leaves the block unchanged; a block of length 0 is accepted as it
  // is.
  bool extendBlockToGroups(NodeIndex list, ListSegment& block, std::uint32_t maxLength) const;

private:
  bool tryExtend(NodeIndex list, ListSegment& block, std::uint32_t length, std::uint32_t maxLength) const;

  const RoutingStructure* routing_;
  CollectionVarMoveStructure* context_;
  ListPositionPicker picker_;
  ListInsertionHelper editor_;
  ListCoupleView couples_;
  RandomGenerator* rng_;
  RouteScheduleCache schedule_;
  DarpStructure darp_;
  DimensionsEvalListener listener_;
  bool registered_ = false;
};

}  // namespace vorlan
