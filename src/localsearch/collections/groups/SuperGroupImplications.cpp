/*
 * Turns broken super groups into pending insertions and removals, then carries them out. Work runs
 * in two phases: enforce only reads memberships and records what each value needs, and finalize
 * applies the records through the collections interface. Demands on the same value in the same
 * family group are merged into one record, so contradictions show up before that record is
 * applied. Applying a record may call back into enforce and push or extend records, which is why
 * the visited targets, handled values and pending index stay alive until the next reset.
 */
#include "localsearch/collections/groups/SuperGroupImplications.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vorlan {

namespace super_group_implications_detail {

// The sign test keeps kNone out: -1 cast to 32 bits would be 4294967295 and could be compared as a
// node id.
bool containsNode(const std::vector<std::uint32_t>& list, std::int64_t node) {
  return node >= 0 && std::find(list.begin(), list.end(), static_cast<std::uint32_t>(node)) != list.end();
}

}  // namespace super_group_implications_detail

SuperGroupImplications::SuperGroupImplications(const SuperGroupFixedFields& superGroups,
                                               SuperGroupCollections& collections)
    : superGroups_(&superGroups), collections_(&collections) {}

// The pending index holds raw pointers into the records owned by the work stack, so the two must
// be cleared together. A failed repair leaves its records behind until this runs.
void SuperGroupImplications::reset() {
  workStack_.clear();
  pendingIndex_.clear();
  handledValues_.clear();
  visited_.clear();
}

std::uint32_t SuperGroupImplications::superGroupState(const SuperGroup& group) const {
  // The first member sets the state and any later one that differs ends the scan. Held, held,
  // missing gives 0, 0, then 1, hence 2; the initial 1 is the answer for an empty group.
  std::uint32_t state = 1;
  for (std::size_t i = 0; i < group.members.size(); ++i) {
    const SuperGroupMember& m = group.members[i];
    const std::uint32_t s = collections_->committedMembership(m.value, m.collectionId) ? 0 : 1;
    if (i == 0) {
      state = s;
    } else if (s != state) {
      return 2;
    }
  }
  return state;
}

// Reads the tentative solution, unlike superGroupState, which reads the committed one. An empty
// group is not mixed.
bool SuperGroupImplications::currentlyMixed(const SuperGroup& group) const {
  bool held = false;
  bool missing = false;
  for (const SuperGroupMember& m : group.members) {
    (collections_->currentMembership(m.value, m.collectionId) ? held : missing) = true;
    if (held && missing) return true;
  }
  return false;
}

bool SuperGroupImplications::enforce(const SuperGroup& group, std::uint32_t target) {
  // The target is recorded before the members are handled, so a cycle of implications ends here. A
  // second visit succeeds only with the same target: a group already asked to be present cannot
  // then be made absent.
  const auto [it, inserted] = visited_.emplace(group.index, target);
  if (!inserted) return it->second == target;
  bool scheduled = false;
  for (std::size_t i = 0; i < group.members.size(); ++i) {
    const SuperGroupMember m = group.members[i];
    const int r = collections_->isFamily(m.collectionId) ? enforceFamilyMembership(m.value, m.collectionId, target)
                                                          : enforceMembership(m.value, m.collectionId, target);
    if (r == 1) return false;
    scheduled = scheduled || r == 0;
  }
  // When each member answered 2, the groups tied to this one are not visited; one scheduled member
  // is enough to go on.
  if (!scheduled) return true;
  const SuperGroupGraph& graph = superGroups_->graph();
  // If A implies B, making A present asks for B, while making B absent asks for A to be absent.
  const std::vector<std::uint32_t> next =
      target == kPresent ? graph.successors(group.index) : graph.predecessors(group.index);
  for (const std::uint32_t t : next) {
    if (!enforce(graph.node(t), target)) return false;
  }
  return true;
}

// Creates an empty list at the first request for a group. Values outside a family group get null,
// so nothing is remembered for them.
std::vector<std::int64_t>* SuperGroupImplications::handledOf(std::int64_t group) {
  return group == PendingPlacement::kNone ? nullptr : &handledValues_[group];
}

PendingPlacement* SuperGroupImplications::pendingOf(std::int64_t group, std::int64_t value) {
  if (group == PendingPlacement::kNone) return nullptr;
  const auto g = pendingIndex_.find(group);
  if (g == pendingIndex_.end()) return nullptr;
  const auto v = g->second.find(value);
  return v == g->second.end() ? nullptr : v->second;
}

int SuperGroupImplications::enforceMembership(std::int64_t value, std::uint32_t collection, std::uint32_t target) {
  return enforce(value, collection, target, &SuperGroupImplications::mergePlacement,
                 &SuperGroupImplications::addPlacement);
}

int SuperGroupImplications::enforceFamilyMembership(std::int64_t value, std::uint32_t family, std::uint32_t target) {
  return enforce(value, family, target, &SuperGroupImplications::mergeFamilyPlacement,
                 &SuperGroupImplications::addFamilyPlacement);
}

// The order of the tests matters: first memberships that are already settled, then a pending
// record, then the need for new work.
int SuperGroupImplications::enforce(
    std::int64_t value, std::uint32_t owner, std::uint32_t target,
    int (SuperGroupImplications::*merge)(PendingPlacement&, std::int64_t, std::int64_t),
    void (SuperGroupImplications::*add)(std::int64_t, std::int64_t, std::int64_t, std::int64_t)) {
  const std::int64_t g = collections_->groupOf(owner);
  std::vector<std::int64_t>* handled = handledOf(g);
  const bool current = collections_->currentMembership(value, owner);
  const bool satisfied = current == (target == kPresent);
  // A membership that differs from the committed one was changed by the move or the repair and may
  // not be reversed. If the move put 7 into collection 3, asking for presence there returns 2 and
  // asking for absence returns 1. Handled values are kept per group, not per collection, and are
  // settled in the same way.
  const bool changed = collections_->committedMembership(value, owner) != current ||
                       (handled != nullptr && std::find(handled->begin(), handled->end(), value) != handled->end());
  if (changed) return satisfied ? 2 : 1;
  const std::int64_t into = target == kPresent ? std::int64_t{owner} : PendingPlacement::kNone;
  const std::int64_t away = target == kPresent ? PendingPlacement::kNone : std::int64_t{owner};
  // Merging comes before the satisfied test because a pending record may contradict what is true
  // now. If 7 is waiting to enter collection 3 and absence from 3 is asked, the membership already
  // fits, yet the merge must report the conflict.
  if (PendingPlacement* p = pendingOf(g, value)) return (this->*merge)(*p, into, away);
  if (!satisfied) {
    (this->*add)(g, value, into, away);
    return 0;
  }
  // Nothing needs doing, but the value is remembered so that a later opposite demand in this group
  // is a conflict.
  if (handled != nullptr) handled->push_back(value);
  return 2;
}

// Adds one demand about a single collection to an existing record; one of the two arguments is
// kNone.
int SuperGroupImplications::mergePlacement(PendingPlacement& p, std::int64_t insertInto, std::int64_t removeFrom) {
  namespace d = super_group_implications_detail;
  if (insertInto != PendingPlacement::kNone) {
    const auto c = static_cast<std::uint32_t>(insertInto);
    // A named collection replaces the looser demand for some child of a family, provided it lies
    // in that family. With a required family 4, a collection outside 4 is a conflict.
    if (p.requiredFamily != PendingPlacement::kNone &&
        !collections_->belongsTo(c, static_cast<std::uint32_t>(p.requiredFamily))) {
      return 1;
    }
    p.requiredFamily = PendingPlacement::kNone;
    if (d::containsNode(p.forbiddenCollections, c)) return 1;
    if (!d::containsNode(p.requiredCollections, c)) {
      // Two collections of a group that holds a value once cannot both
      // receive it.
      if (!p.requiredCollections.empty() && p.group != PendingPlacement::kNone &&
          !collections_->underCover(static_cast<std::uint32_t>(p.group))) {
        return 1;
      }
      p.requiredCollections.push_back(c);
    }
  }
  if (removeFrom != PendingPlacement::kNone) {
    const auto c = static_cast<std::uint32_t>(removeFrom);
    if (d::containsNode(p.requiredCollections, c)) return 1;
    if (d::containsNode(p.forbiddenCollections, c)) return 0;
    // Both lists are needed: the forbidden one goes with the request when a receiving collection
    // is chosen, and the removals are what gets taken out.
    p.forbiddenCollections.push_back(c);
    p.removals.push_back(c);
  }
  return 0;
}

int SuperGroupImplications::mergeFamilyPlacement(PendingPlacement& p, std::int64_t requireFamily,
                                                  std::int64_t forbidFamily) {
  namespace d = super_group_implications_detail;
  if (requireFamily != PendingPlacement::kNone) {
    const auto f = static_cast<std::uint32_t>(requireFamily);
    // A record holds one required family at most, so a second demand must name the same one.
    if (p.requiredFamily != PendingPlacement::kNone) return p.requiredFamily == requireFamily ? 2 : 1;
    // A collection already required inside the family settles the demand. Otherwise the record is
    // tied to collections elsewhere and the demand is a conflict.
    if (!p.requiredCollections.empty()) {
      const bool inside = std::any_of(p.requiredCollections.begin(), p.requiredCollections.end(),
                                      [&](std::uint32_t c) { return collections_->belongsTo(c, f); });
      return inside ? 2 : 1;
    }
    p.requiredFamily = requireFamily;
    return 0;
  }
  if (forbidFamily != PendingPlacement::kNone) {
    const auto f = static_cast<std::uint32_t>(forbidFamily);
    if (p.requiredFamily == forbidFamily) return 1;
    for (const std::uint32_t c : p.requiredCollections) {
      if (collections_->belongsTo(c, f)) return 1;
    }
    p.forbiddenFamilies.push_back(f);
    // All children become forbidden so that none is chosen later, but only those holding the value
    // now are queued for removal.
    const std::span<const std::uint32_t> children = collections_->childrenOf(f);
    for (const std::uint32_t c : children) {
      if (d::containsNode(p.requiredCollections, c)) return 1;
    }
    for (const std::uint32_t c : children) {
      if (!d::containsNode(p.forbiddenCollections, c)) p.forbiddenCollections.push_back(c);
    }
    for (const std::uint32_t c : collections_->childrenHolding(f, p.value)) p.removals.push_back(c);
  }
  return 0;
}

void SuperGroupImplications::addPlacement(std::int64_t group, std::int64_t value, std::int64_t insertInto,
                                          std::int64_t removeFrom) {
  auto p = std::make_unique<PendingPlacement>();
  p->group = group;
  p->value = value;
  if (insertInto != PendingPlacement::kNone) p->requiredCollections.push_back(static_cast<std::uint32_t>(insertInto));
  if (removeFrom != PendingPlacement::kNone) {
    p->forbiddenCollections.push_back(static_cast<std::uint32_t>(removeFrom));
    p->removals.push_back(static_cast<std::uint32_t>(removeFrom));
  }
  // The raw pointer stays valid after the move below, since only ownership passes to the stack.
  // Records without a group are not indexed, so demands on them are never merged.
  if (group != PendingPlacement::kNone) pendingIndex_[group][value] = p.get();
  workStack_.push_back(std::move(p));
}

void SuperGroupImplications::addFamilyPlacement(std::int64_t group, std::int64_t value, std::int64_t requireFamily,
                                                std::int64_t forbidFamily) {
  auto p = std::make_unique<PendingPlacement>();
  p->group = group;
  p->value = value;
  p->requiredFamily = requireFamily;
  if (forbidFamily != PendingPlacement::kNone) {
    const auto f = static_cast<std::uint32_t>(forbidFamily);
    p->removals = collections_->childrenHolding(f, value);
    p->forbiddenFamilies.push_back(f);
    const std::span<const std::uint32_t> children = collections_->childrenOf(f);
    p->forbiddenCollections.assign(children.begin(), children.end());
  }
  if (group != PendingPlacement::kNone) pendingIndex_[group][value] = p.get();
  workStack_.push_back(std::move(p));
}

// Takes the value out of its old places before putting it into new ones.
bool SuperGroupImplications::applyPlacement(PendingPlacement& p) {
  const std::int64_t v = p.value;
  const std::int64_t g = p.group;
  // Under a partition or disjoint parent the value may lie in one child only, so the committed
  // holder must give it up before a required collection receives it. Only kFailed stops the
  // repair; kNotPresent is fine, as the move may already have taken the value out.
  if (p.requiresSomething() && g != PendingPlacement::kNone &&
      collections_->underPartitionOrDisjoint(static_cast<std::uint32_t>(g))) {
    const std::int64_t child = collections_->committedChildOf(static_cast<std::uint32_t>(g), v);
    if (child != PendingPlacement::kNone &&
        collections_->removeValue(v, static_cast<std::uint32_t>(child)) == SuperGroupCollections::kFailed) {
      return false;
    }
    // Another child that received the value during this move keeps it (a
    // value the move inserted is never taken out again), so the value
    // cannot also enter a required collection: the placement fails rather
    // than hold the value twice in the group.
    for (const std::uint32_t holder : collections_->childrenHolding(static_cast<std::uint32_t>(g), v)) {
      if (super_group_implications_detail::containsNode(p.requiredCollections, holder)) continue;
      if (collections_->removeValue(v, holder) == SuperGroupCollections::kFailed) return false;
    }
  }
  // Index loops: the insertions and removals below may merge more work
  // into this very placement.
  for (std::size_t i = 0; i < p.removals.size(); ++i) {
    const int r = collections_->removeValue(v, p.removals[i]);
    if (r == SuperGroupCollections::kFailed) return false;
    if (r == SuperGroupCollections::kNotPresent) continue;
    // Tested after each successful removal, because nested work may meanwhile have given this
    // record a requirement. If 7 leaves collection 3 and nothing is required, another child must
    // take it or the placement fails.
    if (!p.requiresSomething() && g != PendingPlacement::kNone &&
        collections_->underCoverOrPartition(static_cast<std::uint32_t>(g))) {
      // The value must stay covered.
      const std::int64_t other = collections_->chooseCollection(p, g);
      if (other == PendingPlacement::kNone || !collections_->insertValue(v, static_cast<std::uint32_t>(other))) {
        return false;
      }
    }
  }
  for (std::size_t i = 0; i < p.requiredCollections.size(); ++i) {
    const std::uint32_t c = p.requiredCollections[i];
    if (collections_->canReceive(p, c) && !collections_->insertValue(v, c)) return false;
  }
  // Read after the loops above, since a merge during them can clear the required family in favour
  // of a named collection.
  if (p.requiredFamily != PendingPlacement::kNone) {
    const std::int64_t c = collections_->chooseCollection(p, p.requiredFamily);
    return c != PendingPlacement::kNone && collections_->insertValue(v, static_cast<std::uint32_t>(c));
  }
  return true;
}

// Applies the most recent record first, until none is left.
bool SuperGroupImplications::finalize() {
  while (!workStack_.empty()) {
    const std::size_t at = workStack_.size() - 1;
    // Records are held by unique_ptr, so this pointer survives growth of the stack while the
    // record is applied. The record also stays indexed during that time, so new demands on its
    // value reach it.
    PendingPlacement* p = workStack_[at].get();
    if (!applyPlacement(*p)) return false;
    // The index entry must go before the record is destroyed, or it would dangle. The pointer
    // comparison spares an entry that now belongs to another record.
    if (p->group != PendingPlacement::kNone) {
      auto g = pendingIndex_.find(p->group);
      if (g != pendingIndex_.end()) {
        const auto v = g->second.find(p->value);
        if (v != g->second.end() && v->second == p) g->second.erase(v);
      }
    }
    // Records pushed while applying it stay, in order, and come next.
    workStack_.erase(workStack_.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return true;
}

// Schedules all the groups before applying anything, so a conflict found while scheduling leaves
// the collections untouched.
bool SuperGroupImplications::run(std::span<const SuperGroup* const> groups, std::uint32_t target) {
  reset();
  for (const SuperGroup* g : groups) {
    if (!enforce(*g, target)) return false;
  }
  return finalize();
}

bool SuperGroupImplications::propagate(std::span<const DecisionChange> changes, bool feasible) {
  if (superGroups_->superGroupCount() == 0) return true;
  reset();
  bool ok = true;
  // Additions come first and fix their groups as present. If a move adds one member of a group and
  // removes another, the removed member is a settled change against that target, so enforce fails.
  for (const DecisionChange& d : changes) {
    for (const std::int64_t v : d.added) {
      const std::uint32_t n = superGroups_->superGroupCount(v, d.decision);
      for (std::uint32_t i = 0; i < n; ++i) {
        const SuperGroup& s = superGroups_->superGroupAt(v, d.decision, i);
        // A group held whole before the move is skipped.
        if (superGroupState(s) == 0) continue;
        if (!enforce(s, kPresent)) {
          ok = false;
          break;
        }
      }
    }
  }
  for (const DecisionChange& d : changes) {
    for (const std::int64_t v : d.removed) {
      const std::uint32_t n = superGroups_->superGroupCount(v, d.decision);
      for (std::uint32_t i = 0; i < n; ++i) {
        const SuperGroup& s = superGroups_->superGroupAt(v, d.decision, i);
        // A group that is now wholly held or wholly missing needs no repair.
        if (!currentlyMixed(s)) continue;
        if (!enforce(s, kAbsent)) {
          ok = false;
          break;
        }
      }
    }
  }
  // Up to here nothing was edited by the engine. With an infeasible solution the conflict is
  // dropped, and the result depends only on whether the scheduled records can be applied.
  if (!ok && feasible) return false;
  return finalize();
}

}  // namespace vorlan
