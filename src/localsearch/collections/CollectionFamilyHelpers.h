// The family helpers of the collection move structure: counters of the
// disjoint families a collection belongs to, the cover families it belongs
// to, and the implication check over super groups.
//
// Their data comes from detectors of value groups, family limits and super
// groups that this engine does not run yet, so they hold no records: no
// counter limits anything, no draw through a disjoint or cover family is
// offered, and no implication can be broken.
#pragma once

#include <cstdint>
#include <vector>

#include "localsearch/kernel/KernelDag.h"

namespace vorlan {

class RandomGenerator;

// Per collection, the families under a disjoint node that contain it, with
// per-value counters and limits.
class CollectionGroupCounters {
public:
  // Every counter record of the value's group is below its limit for the
  // collection: true without records.
  bool allBelowLimit(NodeIndex /*collection*/, std::uint32_t /*value*/) const noexcept { return true; }
  // out.size() values whose addition keeps every counter within its limit,
  // drawn among the candidates of the collection's first counter record;
  // false when out cannot be filled (always, without records).
  bool sampleAddable(NodeIndex /*collection*/, RandomGenerator& /*random*/,
                     std::vector<std::uint32_t>& /*out*/) const noexcept {
    return false;
  }
};

// Per collection, the families under a cover node that contain it.
class CollectionCoverFamilies {
public:
  // out.size() members whose removal keeps the set's covers satisfied;
  // false when out cannot be filled (always, without records).
  bool sampleRemovableCovered(NodeIndex /*set*/, RandomGenerator& /*random*/,
                              std::vector<std::uint32_t>& /*out*/) const noexcept {
    return false;
  }

  // Alternative (cover) groups: sets of values of which a solution needs
  // some, any member standing in for another. Without records there is
  // none: every collection's group is -1 and a value's only alternative is
  // itself.
  bool hasCoverGroups() const noexcept { return false; }
  std::int32_t coverGroupOf(NodeIndex /*collection*/) const noexcept { return -1; }
  // Replacement values for `values` within `group`, as many as given, into
  // `out` (overwritten): the values themselves without records.
  void alternativeValues(std::int32_t /*group*/, const std::vector<std::uint32_t>& values,
                         RandomGenerator& /*random*/, std::vector<std::uint32_t>& out) const {
    out = values;
  }
  // Remembers the replacement chosen for the group (nothing to remember
  // without records).
  void recordChoice(std::int32_t /*group*/, const std::vector<std::uint32_t>& /*values*/) noexcept {}
};

// The moves' check of the super-group implications over the collections
// they modified. The moves do not re-check the implications yet (the
// implication engine, SuperGroupImplications, is not wired to them), so
// every move passes; the evaluation still judges the constraints.
class MoveSuperGroupCheck {
public:
  bool propagate() const noexcept { return true; }
};

}  // namespace vorlan
