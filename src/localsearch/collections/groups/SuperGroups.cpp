/*
 * Turns implications between memberships, each a collection paired with a value, into super groups
 * whose members imply one another. Links and relations first form a graph with one node per
 * membership; its strongly connected components become the groups, and implications between
 * components become the edges of the final graph. Rows by value and collection are derived from
 * the groups, and through them fixed values spread to fellow members. A second table lists, for
 * each value, the collections where no group covers it. The constructor runs these steps in order,
 * since later ones read what earlier ones built.
 */
#include "localsearch/collections/groups/SuperGroups.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/TraceContext.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/HistogramReports.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "model/NodeKinds.h"

namespace vorlan {

// Each node is allocated on its own, so the references returned here, the keys of `positions_` and
// the pointers in the lookup rows stay valid while `nodes_` grows. The index is the node's place
// in `nodes_`, `successors_` and `predecessors_`, which therefore must grow together.
SuperGroup& SuperGroupGraph::addNode() {
  nodes_.push_back(std::make_unique<SuperGroup>());
  SuperGroup& g = *nodes_.back();
  g.index = static_cast<std::uint32_t>(nodes_.size() - 1);
  successors_.emplace_back();
  predecessors_.emplace_back();
  positions_.emplace(&g, g.index);
  return g;
}

// Both ends must come from this graph: `at` throws for a node of another one. An edge added twice
// is stored twice.
void SuperGroupGraph::addEdge(const SuperGroup& from, const SuperGroup& to) {
  const std::uint32_t a = positions_.at(&from);
  const std::uint32_t b = positions_.at(&to);
  edges_.emplace_back(a, b);
  successors_[a].push_back(b);
  predecessors_[b].push_back(a);
}

// Destroys the groups, so pointers and references to them become invalid.
void SuperGroupGraph::clear() {
  nodes_.clear();
  edges_.clear();
  successors_.clear();
  predecessors_.clear();
  positions_.clear();
}

namespace super_groups_detail {

using MembershipKey = std::pair<std::uint32_t, std::int64_t>;  // (collection, value)

// The node of a membership in the implication graph, created on first use.
struct MembershipGraph {
  SuperGroupGraph graph;
  std::map<MembershipKey, SuperGroup*> nodeOf;

  SuperGroup& nodeFor(std::uint32_t collection, std::int64_t value) {
    // One lookup serves both cases, the null placeholder being replaced at once when the key is
    // new. A node gets exactly one member, on which buildGroups relies when it takes
    // `members.front()`.
    auto [it, inserted] = nodeOf.emplace(MembershipKey{collection, value}, nullptr);
    if (inserted) {
      it->second = &graph.addNode();
      it->second->members.push_back({collection, value});
    }
    return *it->second;
  }
};

// Tarjan's strongly connected components, with an explicit stack: the
// components in completion order, each with its nodes in popping order.
std::vector<std::vector<std::uint32_t>> stronglyConnectedComponents(const SuperGroupGraph& g) {
  constexpr std::uint32_t kUnvisited = ~std::uint32_t{0};
  const std::uint32_t n = g.nodeCount();
  std::vector<std::uint32_t> discovery(n, kUnvisited);
  std::vector<std::uint32_t> low(n, 0);
  std::vector<char> onStack(n, 0);
  std::vector<std::uint32_t> stack;
  std::vector<std::vector<std::uint32_t>> components;
  std::uint32_t counter = 0;
  // A suspended visit: the node and the index of the successor to examine next. Keeping these in a
  // vector lets a long chain of implications use the heap instead of the call stack.
  struct Frame {
    std::uint32_t v;
    std::size_t next;
  };
  std::vector<Frame> frames;
  for (std::uint32_t root = 0; root < n; ++root) {
    if (discovery[root] != kUnvisited) continue;
    frames.push_back({root, 0});
    discovery[root] = low[root] = counter++;
    stack.push_back(root);
    onStack[root] = 1;
    while (!frames.empty()) {
      // Pushing a frame below may leave `f` dangling, so the pass ends right after the push
      // without touching it again.
      Frame& f = frames.back();
      const std::vector<std::uint32_t>& successors = g.successors(f.v);
      if (f.next < successors.size()) {
        const std::uint32_t w = successors[f.next++];
        if (discovery[w] == kUnvisited) {
          discovery[w] = low[w] = counter++;
          stack.push_back(w);
          onStack[w] = 1;
          frames.push_back({w, 0});
        } else if (onStack[w]) {
          // A successor off the stack belongs to a finished component. It must not lower `low`, or
          // the root of the present component would go unrecognised.
          low[f.v] = std::min(low[f.v], discovery[w]);
        }
        continue;
      }
      const std::uint32_t v = f.v;
      frames.pop_back();
      // Stands in for the return from a recursive call: the parent takes over the lowest discovery
      // number its child reached.
      if (!frames.empty()) low[frames.back().v] = std::min(low[frames.back().v], low[v]);
      // A node that reaches nothing older is the root of its component, which is the stack from
      // that node up. With edges 0 to 1, 1 to 0 and 1 to 2, node 2 closes alone first, node 1 ends
      // with low 0 and waits, and node 0 pops {1, 0}. A component thus comes after those it
      // implies.
      if (low[v] != discovery[v]) continue;
      std::vector<std::uint32_t> component;
      std::uint32_t w;
      do {
        w = stack.back();
        stack.pop_back();
        onStack[w] = 0;
        component.push_back(w);
      } while (w != v);
      components.push_back(std::move(component));
    }
  }
  return components;
}

}  // namespace super_groups_detail

SuperGroupFixedFields::SuperGroupFixedFields(const KernelDag& kernel, CollectionVarFixedFields& fields,
                                             const CollectionValueRelations& relations,
                                             std::uint32_t maxFreeCollectionsByValueSize)
    : kernel_(&kernel), maxFreeCollectionsByValueSize_(maxFreeCollectionsByValueSize) {
  // When there is no link and the relations all have scope 0, no group is built: the tables stay
  // empty and superGroupCount answers 0.
  const bool anyCollectionRelation = std::any_of(relations.relations.begin(), relations.relations.end(),
                                                 [](const ValueRelation& r) { return r.scope != 0; });
  if (!relations.links.empty() || anyCollectionRelation) {
    // The order matters: spreadRequirements finds the groups through the rows, and
    // dropForbiddingCollections comes last because it prunes the free table by the fixed values,
    // including those just spread.
    buildGroups(relations);
    buildRows();
    buildFreeCollections();
    spreadRequirements(fields);
    dropForbiddingCollections(fields);
  }
  if (std::ostream* os = trace(TraceChannel::Ls, 2)) {
    *os << report(currentTraceContext()->channel(TraceChannel::Ls).verbosity) << std::flush;
  }
}

bool SuperGroupFixedFields::isFamily(std::uint32_t node) const {
  return node < kernel_->nbNodes && kernel_->kind[node] == kind::kCollectionFamily;
}

// A family has no position here, as the aggregate covers lists and sets; buildRows and
// buildFreeCollections expand it into its children first.
std::uint32_t SuperGroupFixedFields::positionOf(std::uint32_t node) const {
  if (node >= kernel_->nbNodes) return Category::kNone;
  return kernel_->aggregate(KernelAggregate::ListAndSetDecisions).indexOf(node);
}

namespace super_groups_detail {

// A node without a collection structure gets size 0, so that memberValue rejects every value for
// it.
std::uint32_t domainSizeOf(const KernelDag& kernel, std::uint32_t node) {
  const auto* s = dynamic_cast<const NodeCollectionStructure*>(kernel.structure(node));
  return s == nullptr ? 0 : s->domainSize;
}

bool memberValue(std::int64_t value, std::uint32_t domainSize) {
  return value >= 0 && value < std::int64_t{domainSize};
}

}  // namespace super_groups_detail

// Decides which memberships may enter the graph. A family needs at least one child, children that
// are all lists or sets, and a value inside the domain of at least one of them: with domains of 3
// and 5, value 4 qualifies and 5 does not. The loop goes on after a match because a later child
// can still disqualify the family.
bool SuperGroupFixedFields::isMember(std::uint32_t node, std::int64_t value) const {
  if (value < 0 || value >= (std::int64_t{1} << 32)) return false;
  if (isFamily(node)) {
    const std::uint32_t n = kernel_->nbChildren(node);
    if (n == 0) return false;
    bool inSome = false;
    for (std::uint32_t k = 0; k < n; ++k) {
      const NodeIndex c = kernel_->child(node, k);
      if (positionOf(c) == Category::kNone) return false;
      inSome = inSome || super_groups_detail::memberValue(value, super_groups_detail::domainSizeOf(*kernel_, c));
    }
    return inSome;
  }
  if (positionOf(node) == Category::kNone) return false;
  return super_groups_detail::memberValue(value, super_groups_detail::domainSizeOf(*kernel_, node));
}

void SuperGroupFixedFields::buildGroups(const CollectionValueRelations& relations) {
  super_groups_detail::MembershipGraph m;
  for (const ValueRelation& r : relations.relations) {
    // Relations of these three types tie their two values in both directions, which puts them in
    // one component; other types add nothing.
    if (r.type != 2 && r.type != 3 && r.type != 4) continue;
    // Tested before nodeFor, which would otherwise create a node, and later a group, for a
    // membership that cannot occur.
    if (!isMember(r.node, r.lowValue) || !isMember(r.node, r.highValue)) continue;
    SuperGroup& a = m.nodeFor(r.node, r.lowValue);
    SuperGroup& b = m.nodeFor(r.node, r.highValue);
    m.graph.addEdge(a, b);
    m.graph.addEdge(b, a);
  }
  for (const MembershipLink& l : relations.links) {
    if (!isMember(l.lowNode, l.lowValue) || !isMember(l.highNode, l.highValue)) continue;
    SuperGroup& a = m.nodeFor(l.lowNode, l.lowValue);
    SuperGroup& b = m.nodeFor(l.highNode, l.highValue);
    // Type 0 leads from low to high, type 1 from high to low, and type 2 gives both edges.
    if (l.type == 0 || l.type == 2) m.graph.addEdge(a, b);
    if (l.type == 1 || l.type == 2) m.graph.addEdge(b, a);
  }
  const std::vector<std::vector<std::uint32_t>> components = super_groups_detail::stronglyConnectedComponents(m.graph);
  graph_.clear();
  std::vector<std::uint32_t> componentOf(m.graph.nodeCount(), 0);
  for (std::size_t c = 0; c < components.size(); ++c) {
    // Groups are added in component order to an emptied graph, so group index and component number
    // agree, as the edges below require.
    SuperGroup& g = graph_.addNode();
    for (const std::uint32_t v : components[c]) {
      g.members.push_back(m.graph.node(v).members.front());
      componentOf[v] = static_cast<std::uint32_t>(c);
    }
  }
  for (const auto& [a, b] : m.graph.edges()) {
    // An edge inside a component is already expressed by the shared group. With A and B tied both
    // ways and B implying C, entered in that order, the groups are 0 = {C} and 1 = {B, A}, and one
    // edge from 1 to 0 remains.
    if (componentOf[a] != componentOf[b]) graph_.addEdge(graph_.node(componentOf[a]), graph_.node(componentOf[b]));
  }
}

void SuperGroupFixedFields::buildRows() {
  // Stays -1 without groups, which gives an empty table.
  std::int64_t largest = -1;
  for (std::uint32_t i = 0; i < graph_.nodeCount(); ++i) {
    for (const SuperGroupMember& m : graph_.node(i).members) largest = std::max(largest, m.value);
  }
  rowsByValue_.assign(static_cast<std::size_t>(largest + 1), {});
  const auto registerAt = [this](std::int64_t v, std::uint32_t node, const SuperGroup& g) {
    // The value of a family member may lie outside the domain of some of its children; those get
    // no entry.
    if (!super_groups_detail::memberValue(v, super_groups_detail::domainSizeOf(*kernel_, node))) return;
    const std::uint32_t p = positionOf(node);
    std::vector<std::vector<const SuperGroup*>>& row = rowsByValue_[static_cast<std::size_t>(v)];
    if (row.size() <= p) row.resize(std::size_t{p} + 1);
    // A group may name a collection both directly and through its family with the same value.
    // Groups are registered one after the other, so looking at the last entry is enough to list
    // each of them once.
    if (row[p].empty() || row[p].back() != &g) row[p].push_back(&g);
  };
  for (std::uint32_t i = 0; i < graph_.nodeCount(); ++i) {
    const SuperGroup& g = graph_.node(i);
    for (const SuperGroupMember& m : g.members) {
      if (isFamily(m.collectionId)) {
        for (std::uint32_t k = 0; k < kernel_->nbChildren(m.collectionId); ++k) {
          registerAt(m.value, kernel_->child(m.collectionId, k), g);
        }
      } else {
        registerAt(m.value, m.collectionId, g);
      }
    }
  }
}

void SuperGroupFixedFields::buildFreeCollections() {
  if (graph_.nodeCount() == 0) return;
  const AgregatedCategory& collections = kernel_->aggregate(KernelAggregate::ListAndSetDecisions);
  const std::uint32_t count = collections.count();
  std::uint32_t largest = 0;
  for (std::uint32_t p = 0; p < count; ++p) {
    largest = std::max(largest, super_groups_detail::domainSizeOf(*kernel_, collections.at(p)));
  }
  // The product is taken in 64 bits so that it cannot wrap. At or above the limit the table stays
  // empty: with a limit of 1000, 10 collections over a domain of 100 already get none.
  if (std::uint64_t{largest} * count >= maxFreeCollectionsByValueSize_) return;
  // taken[p][v] tells that some group covers value v in collection p, directly or through a
  // family.
  std::vector<std::vector<char>> taken(count);
  for (std::uint32_t p = 0; p < count; ++p) taken[p].assign(super_groups_detail::domainSizeOf(*kernel_, collections.at(p)), 0);
  const auto mark = [&](std::uint32_t node, std::int64_t v) {
    const std::uint32_t p = positionOf(node);
    if (p < count && v >= 0 && static_cast<std::uint64_t>(v) < taken[p].size()) taken[p][static_cast<std::size_t>(v)] = 1;
  };
  for (std::uint32_t i = 0; i < graph_.nodeCount(); ++i) {
    for (const SuperGroupMember& m : graph_.node(i).members) {
      if (isFamily(m.collectionId)) {
        for (std::uint32_t k = 0; k < kernel_->nbChildren(m.collectionId); ++k) mark(kernel_->child(m.collectionId, k), m.value);
      } else {
        mark(m.collectionId, m.value);
      }
    }
  }
  // Indexed by value up to the largest domain. A collection is listed for values of its own domain
  // alone, as its `taken` row has that length.
  freeCollections_.assign(largest, {});
  for (std::uint32_t p = 0; p < count; ++p) {
    for (std::size_t v = 0; v < taken[p].size(); ++v) {
      if (!taken[p][v]) freeCollections_[v].push_back(p);
    }
  }
}

void SuperGroupFixedFields::spreadRequirements(CollectionVarFixedFields& fields) {
  const AgregatedCategory& collections = kernel_->aggregate(KernelAggregate::ListAndSetDecisions);
  for (std::uint32_t i = 0; i < collections.count(); ++i) {
    const NodeIndex a = collections.at(i);
    const std::span<const CollectionVarFixedFields::FixedValueEntry> entries = fields.fixedValueEntries(a);
    // Copied because fixValue changes `fields` during this loop, and the span could be left
    // pointing at entries that have moved.
    const std::vector<CollectionVarFixedFields::FixedValueEntry> copy(entries.begin(), entries.end());
    for (const CollectionVarFixedFields::FixedValueEntry& e : copy) {
      for (std::uint32_t k = 0; k < superGroupCount(e.value, a); ++k) {
        for (const SuperGroupMember& m : superGroupAt(e.value, a, k).members) {
          // A family names no single collection to fix.
          if (isFamily(m.collectionId)) continue;
          if (m.value < 0 || m.value >= std::int64_t{fields.valueCount(m.collectionId)}) continue;
          fields.fixValue(m.collectionId, static_cast<std::uint32_t>(m.value), e.required);
        }
      }
    }
  }
}

void SuperGroupFixedFields::dropForbiddingCollections(const CollectionVarFixedFields& fields) {
  const AgregatedCategory& collections = kernel_->aggregate(KernelAggregate::ListAndSetDecisions);
  for (std::size_t v = 0; v < freeCollections_.size(); ++v) {
    std::vector<std::uint32_t>& list = freeCollections_[v];
    for (std::size_t slot = 0; slot < list.size();) {
      const std::span<const CollectionVarFixedFields::ValueState> states =
          fields.valueStates(collections.at(list[slot]));
      if (v < states.size() && states[v] == CollectionVarFixedFields::ValueState::Excluded) {
        // The last entry takes the freed slot, so `slot` is not advanced and that entry is tested
        // next: with 4 excluded, {4, 7, 9} becomes {9, 7} and 9 follows. The ascending order is
        // lost, but chooseCollection walks the list from a random place anyway.
        list[slot] = list.back();
        list.pop_back();
      } else {
        ++slot;
      }
    }
  }
}

// Takes the collection's node, not its position. Rows are only as long as their highest registered
// position, so a position past the end means no group, as does a value beyond the table; callers
// can loop up to the result without testing first.
std::uint32_t SuperGroupFixedFields::superGroupCount(std::int64_t value, std::uint32_t collection) const noexcept {
  if (value < 0 || static_cast<std::uint64_t>(value) >= rowsByValue_.size()) return 0;
  const std::uint32_t p = positionOf(collection);
  const std::vector<std::vector<const SuperGroup*>>& row = rowsByValue_[static_cast<std::size_t>(value)];
  return p < row.size() ? static_cast<std::uint32_t>(row[p].size()) : 0;
}

// Checks nothing: `i` must be below superGroupCount for the same value and collection, otherwise
// the indexing is undefined.
const SuperGroup& SuperGroupFixedFields::superGroupAt(std::int64_t value, std::uint32_t collection,
                                                      std::uint32_t i) const {
  return *rowsByValue_[static_cast<std::size_t>(value)][positionOf(collection)][i];
}

// The text grows with the verbosity: counts and sizes, a histogram from 5, and the members of each
// group from 6. Without groups it ends after the first count, so the size statistics are not asked
// to format an empty list.
std::string SuperGroupFixedFields::report(std::int32_t verbosity) const {
  std::string out = "\n[SuperGroupFixedFields]\n- Number of super groups detected: " +
                    std::to_string(graph_.nodeCount()) + "\n";
  if (graph_.nodeCount() == 0) return out;
  out += "- Number of implications: " + std::to_string(graph_.edges().size()) + "\n";
  std::vector<std::uint32_t> sizes;
  for (std::uint32_t i = 0; i < graph_.nodeCount(); ++i) sizes.push_back(static_cast<std::uint32_t>(graph_.node(i).members.size()));
  out += "- Super groups cardinality: " + formatMinMaxValues(sizes) + "\n";
  if (verbosity >= 5) out += formatHistogramSectionOf(sizes, "", HistogramLayout{}) + "\n";
  if (verbosity >= 6) {
    out += "Super Groups detected ({<collectionId, value>}):\n";
    for (std::uint32_t i = 0; i < graph_.nodeCount(); ++i) {
      out += "  ";
      const std::vector<SuperGroupMember>& members = graph_.node(i).members;
      for (std::size_t k = 0; k < members.size(); ++k) {
        if (k > 0) out += ", ";
        out += "<" + std::to_string(members[k].collectionId) + ", " + std::to_string(members[k].value) + ">";
      }
      out += "\n";
    }
    out += "\n";
  }
  return out;
}

}  // namespace vorlan
