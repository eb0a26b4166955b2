// The regrouping of the elements of two set decisions that the clustering
// set moves share: each element is scored against both sets, the movable
// groups better placed in the other set are gathered in each direction
// (values that must stay, or may not enter, spoil their whole group), the
// two lists are trimmed so that both sets keep their size bounds and their
// packing limits, and the moves are made through the move structure's set
// edits.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class CollectionVarMoveStructure;

class SetExchange {
public:
  // The cost of a value in the first set and in the second set.
  using Scorer = std::function<std::pair<double, double>(std::uint32_t)>;
  // Whether a gathered group goes: its values' scores.
  using GroupFilter = std::function<bool(const std::vector<std::uint32_t>&)>;

  explicit SetExchange(CollectionVarMoveStructure& structure) : structure_(&structure) {}

  // Sends to b the groups of a whose summed first cost is strictly above
  // their summed second cost, and to a the groups of b whose second cost is
  // above their first; false, changing nothing, when no group is eligible
  // either way.
  bool exchange(NodeIndex a, NodeIndex b, const Scorer& scorer);
  // Appends the values of every movable group of `from` (for `to`) that
  // the filter accepts, each group once.
  void collectMovable(NodeIndex from, NodeIndex to, const GroupFilter& filter, std::vector<std::uint32_t>& out) const;
  // Trims the end of `incoming` (too many values) or of `outgoing` (too
  // few) so that the set's size stays within its bounds, group by group;
  // for a fixed size, lone values taken beyond the need are put back.
  void fitSizes(NodeIndex set, std::vector<std::uint32_t>& outgoing, std::vector<std::uint32_t>& incoming) const;
  // Trims groups off the end of `incoming` until the set, without
  // `outgoing`, takes them within its packing limits.
  void fitCapacities(NodeIndex set, const std::vector<std::uint32_t>& outgoing,
                     std::vector<std::uint32_t>& incoming) const;

private:
  std::int64_t groupKey(std::uint32_t value, NodeIndex collection) const;

  CollectionVarMoveStructure* structure_;
};

}  // namespace vorlan
