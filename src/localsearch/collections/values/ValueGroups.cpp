/*
 * Condenses pairwise value relations into groups of values, with the collection positions where
 * each group holds. Relations of type 2 link values into one chain per position, and chains with
 * the same links at several positions become one unordered group. Relations of type 3 and 4 become
 * a precedence graph per position, which is cleared of cyclic components, reduced to edges between
 * neighbouring levels and read off as ordered groups. Both detections filter their input through
 * CollectionPositions::memberPosition and append to the caller's list. An empty collection list in
 * a result means every collection.
 */
#include "localsearch/collections/values/ValueGroups.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/dag/NodeStructures.h"

namespace vorlan {

// The two functions hold references into the kernel, so the kernel has to outlive the returned
// object.
CollectionPositions CollectionPositions::of(const KernelDag& kernel) {
  CollectionPositions out;
  const AgregatedCategory& collections = kernel.aggregate(KernelAggregate::ListAndSetDecisions);
  out.collectionCount = collections.count();
  out.positionOf = [&kernel, &collections](std::uint32_t node) {
    return node < kernel.nbNodes ? collections.indexOf(node) : kNone;
  };
  // A node without a collection structure gets domain size 0, which makes memberPosition refuse
  // every value for it.
  out.domainSize = [&kernel](std::uint32_t node) -> std::uint32_t {
    const auto* s = dynamic_cast<const NodeCollectionStructure*>(kernel.structure(node));
    return s == nullptr ? 0 : s->domainSize;
  };
  return out;
}

// Gives the position only if both values lie in the domain: with size 10, the pair (3, 7) is
// accepted and (3, 10) gives kNone. Without a domainSize function the bound is 2^32. An accepted
// pair therefore fits in 32 bits, which the callers' casts rely on.
std::uint32_t CollectionPositions::memberPosition(std::uint32_t node, std::int64_t a, std::int64_t b) const {
  const std::uint32_t p = positionOf ? positionOf(node) : kNone;
  if (p == kNone || p >= collectionCount) return kNone;
  const std::int64_t n = domainSize ? std::int64_t{domainSize(node)} : std::int64_t{1} << 32;
  const auto member = [n](std::int64_t v) { return v >= 0 && v < n && v < (std::int64_t{1} << 32); };
  return member(a) && member(b) ? p : kNone;
}

// Orders by size, values, kind, chain bounds and last by positions. Sorting thus puts ordered
// groups that differ just in their positions side by side, with positions ascending, as the merge
// in extractOrderedGroups needs.
bool groupLess(const ValueGroup& a, const ValueGroup& b) {
  if (a.values.size() != b.values.size()) return a.values.size() < b.values.size();
  for (std::size_t i = 0; i < a.values.size(); ++i) {
    if (a.values[i] != b.values[i]) return a.values[i] < b.values[i];
  }
  if (a.ordered != b.ordered) return !a.ordered;
  if (a.ordered) {
    if (a.chainBegin != b.chainBegin) return a.chainBegin < b.chainBegin;
    if (a.chainLast != b.chainLast) return a.chainLast < b.chainLast;
  }
  if (a.collections.size() != b.collections.size()) return a.collections.size() < b.collections.size();
  for (std::size_t i = 0; i < a.collections.size(); ++i) {
    if (a.collections[i] != b.collections[i]) return a.collections[i] < b.collections[i];
  }
  return false;
}

// --- Unordered groups ---

namespace value_groups_detail {

// One node per value, shared by all positions, each of which may run a different chain through it.
// The pointers do not own their targets; the NodeTable does.
struct GroupValueNode {
  std::uint32_t value = 0;
  std::set<std::uint32_t> headOf;                 // positions where it heads a chain
  std::map<std::uint32_t, GroupValueNode*> tailOf;  // position -> last node of its chain
  std::map<std::uint32_t, GroupValueNode*> rootOf;  // position -> a node nearer the head
  // Node (by value) -> positions where it directly follows this one.
  std::map<std::uint32_t, std::set<std::uint32_t>> successorPositions;
  std::map<std::uint32_t, GroupValueNode*> successorNodes;  // value -> node, for the entries above
  // Set once the same node follows at every position; the two successor maps are then empty.
  GroupValueNode* commonSuccessor = nullptr;

  // Follows rootOf up to the node that is its own root, or returns null if the value is in no
  // chain at p. Several steps may be needed, because merging two chains redirects just the old
  // head and leaves its members pointing at it.
  GroupValueNode* headIn(std::uint32_t p) {
    auto it = rootOf.find(p);
    if (it == rootOf.end() || it->second == nullptr) return nullptr;
    GroupValueNode* r = it->second;
    for (auto next = r->rootOf.find(p); next != r->rootOf.end() && next->second != r; next = r->rootOf.find(p)) {
      r = next->second;
    }
    return r;
  }

  void recordSuccessor(GroupValueNode* s, std::uint32_t p, std::uint32_t collectionCount) {
    std::set<std::uint32_t>& positions = successorPositions[s->value];
    successorNodes[s->value] = s;
    positions.insert(p);
    // A node gets at most one successor per position, so a full set leaves no room for another
    // successor and the maps can go. With 3 collections, the third position recorded for s
    // triggers this.
    if (positions.size() >= collectionCount) {
      successorPositions.clear();
      successorNodes.clear();
      commonSuccessor = s;
    }
  }
};

using NodeTable = std::vector<std::unique_ptr<GroupValueNode>>;

// Nodes are allocated one by one, so pointers to them stay valid when the table grows.
GroupValueNode* ensureValueNode(NodeTable& table, std::uint32_t value) {
  if (table.size() <= value) table.resize(std::size_t{value} + 1);
  if (!table[value]) {
    table[value] = std::make_unique<GroupValueNode>();
    table[value]->value = value;
  }
  return table[value].get();
}

// b becomes the last element of a's chain at p.
void appendToChain(GroupValueNode* a, GroupValueNode* b, std::uint32_t p, std::uint32_t collectionCount) {
  // b must not be in a chain at p yet. If a is in none either, it becomes the head of a new one
  // and its own root, which is where headIn stops.
  GroupValueNode* h = a->headIn(p);
  if (h == nullptr) {
    a->rootOf[p] = a;
    a->headOf.insert(p);
    h = a;
  }
  const auto tail = h->tailOf.find(p);
  // A head created just above has no tail entry, so a itself is the last element.
  GroupValueNode* t = tail == h->tailOf.end() ? a : tail->second;
  t->recordSuccessor(b, p, collectionCount);
  h->tailOf[p] = b;
  b->rootOf[p] = h;
}

// Joins the chains of the two values at p; if they already share one, the relation adds nothing.
// The relations (1, 2), (3, 4), (2, 3) first give 1-2 and 3-4; the third makes 3 the successor of
// 2 and 4 the tail of 1, for the chain 1-2-3-4.
void addTogetherRelation(NodeTable& table, std::uint32_t low, std::uint32_t high, std::uint32_t p,
                         std::uint32_t collectionCount) {
  GroupValueNode* nl = ensureValueNode(table, low);
  GroupValueNode* nh = ensureValueNode(table, high);
  GroupValueNode* hl = nl->headIn(p);
  GroupValueNode* hh = nh->headIn(p);
  if (hh == nullptr) {
    appendToChain(nl, nh, p, collectionCount);
  } else if (hl == nullptr) {
    appendToChain(nh, nl, p, collectionCount);
  } else if (hl != hh) {
    // nh's whole chain goes after nl's.
    const auto tl = hl->tailOf.find(p);
    const auto th = hh->tailOf.find(p);
    GroupValueNode* lastLow = tl == hl->tailOf.end() ? nl : tl->second;
    GroupValueNode* lastHigh = th == hh->tailOf.end() ? nh : th->second;
    lastLow->recordSuccessor(hh, p, collectionCount);
    hl->tailOf[p] = lastHigh;
    // Redirecting the old head is enough, as its members reach hl through it. It must also leave
    // headOf, or its part of the chain would come out as a second group.
    hh->rootOf[p] = hl;
    hh->headOf.erase(p);
  }
}

// Each round takes the lowest position left in headOf, walks the chain there and keeps the
// positions that have the same links all along. If 1 is followed by 2 at positions 0 and 1 but by
// 3 at position 2, the first round gives {1, 2} on {0, 1} and the second {1, 3} on {2}. Every
// round removes at least p0, so the loop ends.
void extractUnorderedGroups(std::vector<ValueGroup>& groups, GroupValueNode* h, std::uint32_t collectionCount) {
  while (!h->headOf.empty()) {
    const std::uint32_t p0 = *h->headOf.begin();
    ValueGroup group;
    group.values.push_back(h->value);
    std::set<std::uint32_t> shared = h->headOf;
    const auto tail = h->tailOf.find(p0);
    const GroupValueNode* last = tail == h->tailOf.end() ? h : tail->second;
    const GroupValueNode* c = h;
    while (c != last) {
      // A common successor holds at every position, so this step does not narrow the shared set.
      const GroupValueNode* next = c->commonSuccessor;
      if (next == nullptr) {
        for (const auto& [value, positions] : c->successorPositions) {
          if (positions.count(p0) == 0) continue;
          std::set<std::uint32_t> kept;
          // p0 is in both sets, so the intersection is never empty.
          std::set_intersection(shared.begin(), shared.end(), positions.begin(), positions.end(),
                                std::inserter(kept, kept.begin()));
          shared = std::move(kept);
          next = c->successorNodes.at(value);
          break;
        }
      }
      if (next == nullptr) break;  // a broken chain ends the group
      c = next;
      group.values.push_back(c->value);
    }
    if (group.values.size() >= 2) {
      // If the group covers every collection, the list is left empty, the form that stands for all
      // of them.
      if (shared.size() < collectionCount) group.collections.assign(shared.begin(), shared.end());
      groups.push_back(std::move(group));
    }
    for (const std::uint32_t p : shared) h->headOf.erase(p);
    h->headOf.erase(p0);
  }
}

}  // namespace value_groups_detail

// Values come out in chain order, not sorted: (5, 7) followed by (2, 5) gives 5, 7, 2, because 2
// is appended to the chain that 5 already heads.
void detectUnorderedGroups(std::vector<ValueGroup>& groups, std::span<const ValueRelation> relations,
                           const CollectionPositions& positions) {
  value_groups_detail::NodeTable table;
  for (const ValueRelation& r : relations) {
    if (r.scope != 1 || r.type != 2 || r.lowValue == r.highValue) continue;
    const std::uint32_t p = positions.memberPosition(r.node, r.lowValue, r.highValue);
    if (p == CollectionPositions::kNone) continue;
    value_groups_detail::addTogetherRelation(table, static_cast<std::uint32_t>(r.lowValue),
                                             static_cast<std::uint32_t>(r.highValue), p, positions.collectionCount);
  }
  // Nodes that head no chain have an empty headOf and yield nothing, so a chain is read from its
  // head alone. Groups appear by ascending head value.
  for (const auto& node : table) {
    if (node) value_groups_detail::extractUnorderedGroups(groups, node.get(), positions.collectionCount);
  }
}

void detectUnorderedGroups(std::vector<ValueGroup>& groups, std::span<const ValueRelation> relations,
                           const KernelDag& kernel) {
  detectUnorderedGroups(groups, relations, CollectionPositions::of(kernel));
}

// --- Ordered groups ---

namespace value_groups_detail {

// One value at one position, with edges to the values that come after it and back to those before
// it. Unlike GroupValueNode, it is not shared between positions.
struct PrecedenceNode {
  std::uint32_t value = 0;
  std::vector<PrecedenceNode*> successors;
  std::vector<PrecedenceNode*> predecessors;

  // Both ends record the edge; code that removes one has to update both lists.
  void addEdgeTo(PrecedenceNode* target) {
    successors.push_back(target);
    target->predecessors.push_back(this);
  }
};

// One row per position: the nodes by value (null where none). Every node
// stays owned by `owned` until the graph goes, so a node taken out of its
// row keeps its edges readable for its neighbours.
struct PrecedenceGraph {
  std::vector<std::vector<PrecedenceNode*>> rows;
  std::vector<std::unique_ptr<PrecedenceNode>> owned;

  PrecedenceNode* ensure(std::uint32_t p, std::uint32_t value) {
    if (rows.size() <= p) rows.resize(std::size_t{p} + 1);
    std::vector<PrecedenceNode*>& row = rows[p];
    if (row.size() <= value) row.resize(std::size_t{value} + 1, nullptr);
    if (row[value] == nullptr) {
      owned.push_back(std::make_unique<PrecedenceNode>());
      owned.back()->value = value;
      row[value] = owned.back().get();
    }
    return row[value];
  }
};

// Rows grow just to their own largest value, so a value up to the overall maximum may lie past the
// end.
PrecedenceNode* nodeAt(const std::vector<PrecedenceNode*>& row, std::uint32_t value) {
  return value < row.size() ? row[value] : nullptr;
}

// Every node connected to `start`, in visiting order, and the sources
// among them.
void collectComponent(PrecedenceNode* start, std::vector<char>& seen, std::vector<PrecedenceNode*>& nodes,
                      std::vector<PrecedenceNode*>& sources) {
  std::vector<PrecedenceNode*> stack{start};
  // Marking a node when it is pushed, not when it is popped, keeps it from entering the stack
  // twice. Edges are followed in both directions.
  seen[start->value] = 1;
  while (!stack.empty()) {
    PrecedenceNode* n = stack.back();
    stack.pop_back();
    nodes.push_back(n);
    if (n->predecessors.empty()) sources.push_back(n);
    for (const auto* list : {&n->predecessors, &n->successors}) {
      for (auto it = list->rbegin(); it != list->rend(); ++it) {
        if (!seen[(*it)->value]) {
          seen[(*it)->value] = 1;
          stack.push_back(*it);
        }
      }
    }
  }
}

// Open marks a node whose successors are still being worked through; meeting it again from below
// closes a cycle.
enum class Visit : std::uint8_t { Unseen, Open, Finished };

// Children before parents over what the sources reach; false on a cycle.
bool topologicalOrder(const std::vector<PrecedenceNode*>& sources, std::vector<Visit>& state,
                      std::vector<PrecedenceNode*>& order) {
  std::vector<PrecedenceNode*> stack(sources.begin(), sources.end());
  while (!stack.empty()) {
    PrecedenceNode* t = stack.back();
    // A node reached from two parents can be on the stack twice; the copy left over is dropped
    // here.
    if (state[t->value] == Visit::Finished) {
      stack.pop_back();
      continue;
    }
    state[t->value] = Visit::Open;
    bool pushed = false;
    for (PrecedenceNode* s : t->successors) {
      if (state[s->value] == Visit::Open) return false;
      if (state[s->value] == Visit::Finished) continue;
      stack.push_back(s);
      pushed = true;
    }
    // The node stays on the stack under its successors and is looked at again once they are
    // finished. For the edges 1 to 2, 1 to 3 and 2 to 3, the order becomes 3, 2, 1.
    if (pushed) continue;
    stack.pop_back();
    state[t->value] = Visit::Finished;
    order.push_back(t);
  }
  return true;
}

// The level is the length of the longest path found from a source. Reading the order backwards
// makes a level final before the node's successors use it: the edges 1 to 2, 1 to 3 and 2 to 3
// give levels 0, 1 and 2.
bool computeLevels(const std::vector<PrecedenceNode*>& sources, std::vector<std::int32_t>& levels,
                   std::vector<Visit>& state) {
  std::vector<PrecedenceNode*> order;
  if (!topologicalOrder(sources, state, order)) return false;
  for (const PrecedenceNode* s : sources) levels[s->value] = 0;
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    PrecedenceNode* n = *it;
    for (const PrecedenceNode* u : n->predecessors) levels[n->value] = std::max(levels[n->value], levels[u->value] + 1);
  }
  return true;
}

// Works on whole connected components, and fills levels for those it keeps. Components share no
// values, so one array serves the entire row.
void dropCyclicComponents(std::vector<PrecedenceNode*>& row, std::uint32_t maxValue, std::vector<std::int32_t>& levels) {
  std::vector<char> seen(std::size_t{maxValue} + 1, 0);
  for (std::uint32_t k = 0; k <= maxValue; ++k) {
    PrecedenceNode* start = nodeAt(row, k);
    if (start == nullptr || seen[k]) continue;
    std::vector<PrecedenceNode*> nodes;
    std::vector<PrecedenceNode*> sources;
    collectComponent(start, seen, nodes, sources);
    std::vector<Visit> state(std::size_t{maxValue} + 1, Visit::Unseen);
    // A component without a source has a predecessor for every node and so must contain a cycle.
    if (!sources.empty() && computeLevels(sources, levels, state)) continue;
    // The nodes leave the row but stay owned by the graph, so pointers to them remain valid.
    for (const PrecedenceNode* n : nodes) row[n->value] = nullptr;
  }
}

void removeFirst(std::vector<PrecedenceNode*>& list, const PrecedenceNode* n) {
  const auto it = std::find(list.begin(), list.end(), n);
  if (it != list.end()) list.erase(it);
}

// Removes edges that span more than one level, from the lists at both ends. With levels 0, 1 and 2
// for the values 1, 2 and 3, the edge from 1 to 3 goes and the chain 1, 2, 3 remains. The levels
// must come from dropCyclicComponents on the same row.
void keepTightEdges(std::vector<PrecedenceNode*>& row, std::uint32_t maxValue, const std::vector<std::int32_t>& levels) {
  for (std::uint32_t i = 0; i <= maxValue; ++i) {
    PrecedenceNode* s = nodeAt(row, i);
    if (s == nullptr) continue;
    const std::int32_t ls = levels[s->value];
    std::vector<PrecedenceNode*> keptSuccessors;
    for (PrecedenceNode* t : s->successors) {
      if (levels[t->value] - ls > 1) {
        removeFirst(t->predecessors, s);
      } else {
        keptSuccessors.push_back(t);
      }
    }
    s->successors = std::move(keptSuccessors);
    std::vector<PrecedenceNode*> keptPredecessors;
    for (PrecedenceNode* u : s->predecessors) {
      if (ls - levels[u->value] > 1) {
        removeFirst(u->successors, s);
      } else {
        keptPredecessors.push_back(u);
      }
    }
    s->predecessors = std::move(keptPredecessors);
    // A value left without edges cannot be part of an ordered group.
    if (s->successors.empty() && s->predecessors.empty()) row[i] = nullptr;
  }
}

// The values in order, with the bounds of the strict chain as indexes into them. Those before
// chainBegin and those after chainLast have no order among themselves. After a failed attempt,
// values still holds what was collected so far.
struct ChainAttempt {
  std::vector<std::uint32_t> values;
  std::uint32_t chainBegin = 0;
  std::uint32_t chainLast = 0;
};

// Accepts just successors that end there and have no other predecessor. Values appended before a
// refusal stay in the chain.
bool appendTailValues(const PrecedenceNode* n, ChainAttempt& chain) {
  for (const PrecedenceNode* t : n->successors) {
    if (!t->successors.empty() || t->predecessors.size() > 1) return false;
    chain.values.push_back(t->value);
  }
  return true;
}

// Handles several heads directly before several tails, with no chain between them; q must have a
// successor. The predecessor lists have to match in order as well as in content.
bool extractFanGroup(const PrecedenceNode* q, ChainAttempt& chain) {
  const std::vector<PrecedenceNode*>& heads = q->successors.front()->predecessors;
  for (const PrecedenceNode* t : q->successors) {
    if (t->predecessors != heads) return false;
  }
  for (const PrecedenceNode* h : heads) chain.values.push_back(h->value);
  for (const PrecedenceNode* t : q->successors) chain.values.push_back(t->value);
  // Heads 1, 2 and tails 5, 6 give the values 1, 2, 5, 6 with chainBegin 2 and chainLast 1; a last
  // index below the begin marks the empty chain.
  chain.chainBegin = static_cast<std::uint32_t>(heads.size());
  chain.chainLast = static_cast<std::uint32_t>(heads.size()) - 1;
  return true;
}

// Reads a group from a source: optional parallel heads, a strict chain, optional parallel tails.
// If 1 and 2 precede 3, 3 precedes 4, and 4 precedes 5 and 6, the result is 1 to 6 with chainBegin
// 2 and chainLast 3. Any other shape is refused.
bool extractChain(const PrecedenceNode* q, ChainAttempt& chain) {
  if (!q->predecessors.empty()) return false;
  if (q->successors.size() >= 2) {
    if (extractFanGroup(q, chain)) return true;
    // The attempt fails whatever this returns; the call leaves the tails in chain.values so that
    // the caller removes them from the row.
    appendTailValues(q, chain);
    return false;
  }
  const PrecedenceNode* current = q;
  // A lone value also passes here; the caller drops groups of fewer than two values.
  if (q->successors.empty() || q->successors.front()->predecessors.size() == 1) {
    chain.values.push_back(q->value);
    chain.chainBegin = 0;
  } else {
    const PrecedenceNode* r = q->successors.front();
    for (const PrecedenceNode* s : r->predecessors) {
      // A head must be a source that leads nowhere but to r.
      if (!s->predecessors.empty() || s->successors.size() > 1) return false;
      chain.values.push_back(s->value);
    }
    chain.values.push_back(r->value);
    chain.chainBegin = static_cast<std::uint32_t>(r->predecessors.size());
    current = r;
  }
  while (current->successors.size() == 1) {
    const PrecedenceNode* n = current->successors.front();
    // A second predecessor inside the chain would be a value the order cannot place.
    if (n->predecessors.size() >= 2) return false;
    chain.values.push_back(n->value);
    current = n;
  }
  chain.chainLast = static_cast<std::uint32_t>(chain.values.size()) - 1;
  if (current->successors.empty()) return true;
  return appendTailValues(current, chain);
}

void extractOrderedGroups(std::vector<ValueGroup>& groups, PrecedenceGraph& graph, std::uint32_t maxValue,
                          std::uint32_t maxRow, std::uint32_t collectionCount) {
  // Going by value first and by position second gathers the groups found from the same start value
  // at different positions in one batch, where they can be merged.
  for (std::uint32_t c = 0; c <= maxValue; ++c) {
    std::vector<ValueGroup> local;
    for (std::uint32_t i = 0; i <= maxRow && i < graph.rows.size(); ++i) {
      std::vector<PrecedenceNode*>& row = graph.rows[i];
      const PrecedenceNode* q = nodeAt(row, c);
      if (q == nullptr) continue;
      ChainAttempt chain;
      if (extractChain(q, chain) && chain.values.size() >= 2) {
        ValueGroup g;
        g.values = chain.values;
        g.ordered = true;
        g.chainBegin = chain.chainBegin;
        g.chainLast = chain.chainLast;
        g.collections = {i};
        local.push_back(std::move(g));
      }
      // Values leave the row after failed attempts too. Otherwise the second of two parallel heads
      // would produce the same group again when c reaches it.
      for (const std::uint32_t v : chain.values) {
        if (v < row.size()) row[v] = nullptr;
      }
    }
    std::sort(local.begin(), local.end(), groupLess);
    for (ValueGroup& g : local) {
      ValueGroup* last = groups.empty() ? nullptr : &groups.back();
      // The batch is sorted, so equal groups are neighbours and comparing with the last one is
      // enough.
      if (last != nullptr && last->ordered && last->values == g.values && last->chainBegin == g.chainBegin &&
          last->chainLast == g.chainLast) {
        // A group already on every collection stays so.
        if (!last->collections.empty()) {
          last->collections.insert(last->collections.end(), g.collections.begin(), g.collections.end());
        }
      } else {
        groups.push_back(std::move(g));
      }
      // With 2 collections, a chain found at 0 and 1 has collected {0, 1} and is turned into the
      // empty list that means everywhere.
      if (groups.back().collections.size() >= collectionCount) groups.back().collections.clear();
    }
  }
}

}  // namespace value_groups_detail

void detectOrderedGroups(std::vector<ValueGroup>& groups, std::span<const ValueRelation> relations,
                         const CollectionPositions& positions) {
  std::uint32_t maxValue = 0;
  std::uint32_t maxRow = 0;
  // Remembers the position of each accepted relation for the second pass; kNone marks those to
  // skip.
  std::vector<std::uint32_t> rowOf(relations.size(), CollectionPositions::kNone);
  for (std::size_t k = 0; k < relations.size(); ++k) {
    const ValueRelation& r = relations[k];
    if (r.scope != 1) continue;
    const std::uint32_t p = positions.memberPosition(r.node, r.lowValue, r.highValue);
    if (p == CollectionPositions::kNone) continue;
    rowOf[k] = p;
    // Taken over accepted relations of every type, so it bounds the values in all rows and the
    // arrays indexed by value are large enough.
    maxValue = std::max({maxValue, static_cast<std::uint32_t>(r.lowValue), static_cast<std::uint32_t>(r.highValue)});
    maxRow = std::max(maxRow, p);
  }
  value_groups_detail::PrecedenceGraph graph;
  bool any = false;
  for (std::size_t k = 0; k < relations.size(); ++k) {
    const ValueRelation& r = relations[k];
    if (rowOf[k] == CollectionPositions::kNone || (r.type != 3 && r.type != 4)) continue;
    value_groups_detail::PrecedenceNode* low = graph.ensure(rowOf[k], static_cast<std::uint32_t>(r.lowValue));
    value_groups_detail::PrecedenceNode* high = graph.ensure(rowOf[k], static_cast<std::uint32_t>(r.highValue));
    // Type 4 puts the high value first, so its edge runs the other way.
    if (r.type == 4) {
      high->addEdgeTo(low);
    } else {
      low->addEdgeTo(high);
    }
    any = true;
  }
  if (!any) return;
  for (std::uint32_t i = 0; i <= maxRow && i < graph.rows.size(); ++i) {
    // A value can have a different level at each position, so every row starts from fresh zeros.
    std::vector<std::int32_t> levels(std::size_t{maxValue} + 1, 0);
    // This has to come first, since keepTightEdges reads the levels it fills in.
    value_groups_detail::dropCyclicComponents(graph.rows[i], maxValue, levels);
    value_groups_detail::keepTightEdges(graph.rows[i], maxValue, levels);
  }
  value_groups_detail::extractOrderedGroups(groups, graph, maxValue, maxRow, positions.collectionCount);
}

void detectOrderedGroups(std::vector<ValueGroup>& groups, std::span<const ValueRelation> relations,
                         const KernelDag& kernel) {
  detectOrderedGroups(groups, relations, CollectionPositions::of(kernel));
}

}  // namespace vorlan
