// The family helpers of the collection move structure: counters of the
// disjoint families a collection belongs to and the cover families it
// belongs to (the super-group check is SuperGroupContext.h).
//
// Their data comes from detectors of value groups and family limits that
// this engine does not run yet, so they hold no records: no counter limits
// anything and no draw through a disjoint or cover family is offered.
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

}  // namespace vorlan
