/*
 * Exchanges values between two sets according to a score, moving grouped values together.
 * exchange() collects candidates in both directions while the sets are still unchanged, shortens
 * the two lists to respect sizes and then capacities, and applies what is left. The fitting steps
 * share the lists: what enters one set leaves the other, so each step sees the cuts of those
 * before it. They must all run before the first removal, since they read the sets' current values.
 */
#include "localsearch/collections/groups/SetExchange.h"

#include <algorithm>
#include <cmath>

#include "localsearch/collections/packing/CollectionPackingChecker.h"
#include "localsearch/collections/structure/CollectionSlot.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/groups/SetClusterHelpers.h"
#include "localsearch/collections/values/ValueGroups.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeStructures.h"

namespace vorlan {

// The key is the group's index in the groups array, so equal keys mean the same group; -1 stands
// for a value without one.
std::int64_t SetExchange::groupKey(std::uint32_t value, NodeIndex collection) const {
  const CollectionVarFixedFields& fields = structure_->fixedFields();
  const ValueGroup* group = fields.valueGroupOf(value, collection);
  if (group == nullptr) return -1;
  return static_cast<std::int64_t>(group - fields.groups().data());
}

void SetExchange::collectMovable(NodeIndex from, NodeIndex to, const GroupFilter& filter,
                                 std::vector<std::uint32_t>& out) const {
  // A group is judged once, through the first of its members met in `from`, and only the members
  // held there count. One held member that may not leave `from` or enter `to` keeps the whole
  // group back.
  const CollectionVarFixedFields& fields = structure_->fixedFields();
  std::vector<std::int64_t> handled;
  std::vector<std::uint32_t> members;
  std::vector<std::uint32_t> values;
  forEachCollectionMember(structure_->dag(), from, [&values](std::uint32_t v) { values.push_back(v); });
  for (const std::uint32_t v : values) {
    members.clear();
    const ValueGroup* group = fields.valueGroupOf(v, from);
    if (group != nullptr) {
      const std::int64_t key = groupKey(v, from);
      if (std::find(handled.begin(), handled.end(), key) != handled.end()) continue;
      // Marked before the check, so a group held back is not examined again for its other members.
      handled.push_back(key);
      bool spoiled = false;
      for (const std::uint32_t m : group->values) {
        if (!structure_->holds(from, m)) continue;
        if (!fields.valueAllowed(m, from) || !fields.valueNotForced(m, to)) {
          spoiled = true;
          break;
        }
        members.push_back(m);
      }
      if (spoiled) continue;
    } else if (fields.valueAllowed(v, from) && fields.valueNotForced(v, to)) {
      members.push_back(v);
    }
    if (!members.empty() && filter(members)) out.insert(out.end(), members.begin(), members.end());
  }
}

void SetExchange::fitSizes(NodeIndex set, std::vector<std::uint32_t>& outgoing,
                           std::vector<std::uint32_t>& incoming) const {
  const KernelDag& kernel = structure_->fixedFields().kernel();
  const auto* shape = dynamic_cast<const NodeCollectionStructure*>(kernel.structure(set));
  // Without a usable size range the lists stay as they are.
  if (shape == nullptr || shape->maxSize < shape->minSize) return;
  const std::int64_t lo = shape->minSize;
  const std::int64_t hi = shape->maxSize;
  std::int64_t size = 0;
  forEachCollectionMember(structure_->dag(), set, [&size](std::uint32_t) { ++size; });
  // The size after the exchange. With 5 values, 4 incoming, 1 outgoing and a maximum of 6, n is 8
  // and 2 incoming values are trimmed.
  const std::int64_t n = size + static_cast<std::int64_t>(incoming.size()) - static_cast<std::int64_t>(outgoing.size());
  const auto one = [](std::uint32_t) { return std::int64_t{1}; };
  const auto group = [this, set](std::uint32_t v) { return groupKey(v, set); };
  // Too large a set receives less, too small a set gives up less. Dropping a whole group can
  // overshoot, so when only one size is allowed, single values are put back where they fit.
  if (n > hi) {
    trimByWeight(n - hi, incoming, one, group, lo == hi);
  } else if (n < lo) {
    trimByWeight(lo - n, outgoing, one, group, lo == hi);
  }
}

void SetExchange::fitCapacities(NodeIndex set, const std::vector<std::uint32_t>& outgoing,
                                std::vector<std::uint32_t>& incoming) const {
  CollectionPackingChecker checker;
  checker.reset(*structure_, set);
  // Outgoing values are taken off first, so the room they free is available to the incoming ones.
  for (const std::uint32_t v : outgoing) {
    if (structure_->holds(set, v)) checker.remove(v);
  }
  while (!incoming.empty() && !checker.canAddAll(incoming)) {
    // The key is read before the pop, so that the group's neighbours at the end of the list go
    // with the value.
    const std::int64_t key = groupKey(incoming.back(), set);
    incoming.pop_back();
    while (key >= 0 && !incoming.empty() && groupKey(incoming.back(), set) == key) incoming.pop_back();
  }
}

bool SetExchange::exchange(NodeIndex a, NodeIndex b, const Scorer& scorer) {
  // A group is scored by its sums: members with (3, 1) and (0, 1) give (3, 2), so it leaves a for
  // b. Equal sums move nothing in either direction.
  const auto sums = [&scorer](const std::vector<std::uint32_t>& group) {
    double first = 0;
    double second = 0;
    for (const std::uint32_t v : group) {
      const auto [x, y] = scorer(v);
      first += x;
      second += y;
    }
    return std::make_pair(first, second);
  };
  std::vector<std::uint32_t> toB;
  std::vector<std::uint32_t> toA;
  collectMovable(a, b, [&](const std::vector<std::uint32_t>& g) {
    const auto [first, second] = sums(g);
    return first > second;
  }, toB);
  collectMovable(b, a, [&](const std::vector<std::uint32_t>& g) {
    const auto [first, second] = sums(g);
    return second > first;
  }, toA);
  if (toB.empty() && toA.empty()) return false;
  fitSizes(a, toB, toA);
  fitSizes(b, toA, toB);
  fitCapacities(a, toB, toA);
  fitCapacities(b, toA, toB);
  // The sets may overlap: a value that b already holds is only removed from a.
  for (const std::uint32_t x : toB) {
    if (structure_->holds(a, x)) structure_->removeValue(a, x);
    if (!structure_->holds(b, x)) structure_->addValue(b, x);
  }
  for (const std::uint32_t x : toA) {
    if (structure_->holds(b, x)) structure_->removeValue(b, x);
    if (!structure_->holds(a, x)) structure_->addValue(a, x);
  }
  return true;
}

}  // namespace vorlan
