/*
 * Turns the builder's raw groups and links into an acyclic, levelled order and then into graph
 * nodes. contract() looks for the loosest link kind whose cycles can be fused, merges them, thins
 * out decisions and empty groups, and puts the final group last; transfer() then moves the result
 * into the graph. The passes communicate through each group's index and representative, whose
 * meaning changes between passes, and through the order of the group list, so they depend on the
 * sequence in which contract() runs them.
 */
#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "scheduling/search/decisions/SDec.h"
#include "scheduling/search/decisions/SDecGraph.h"
#include "scheduling/search/decisions/SDecGraphBuilder.h"

namespace vorlan::scheduling {

// Both marks lie above every component number, since numbers count up from zero and there are no
// more of them than groups.
static constexpr std::uint32_t kSDecContractNotVisited = 0xFFFFFFFFu;
static constexpr std::uint32_t kSDecContractOnStack = 0xFFFFFFFEu;

// Strongly connected components over the usable links, walked from a group
// to the sources of its incoming links, so that a component is closed only
// after every component before it; numbering in completion order then makes
// every link between two components go from a lower to a higher number.
// Iterative: the visit stack holds the groups and their link positions.
std::uint32_t SDecGraphBuilder::components(std::int32_t n, bool withStrict,
                                           std::vector<std::uint32_t>& component) const {
  const auto size = static_cast<std::uint32_t>(groups.size());
  component.assign(size, kSDecContractNotVisited);
  std::vector<std::uint32_t> order(size, 0);
  std::vector<std::uint32_t> low(size, 0);
  std::vector<std::uint32_t> visitGroups;
  std::vector<std::uint32_t> visitPositions;
  std::vector<std::uint32_t> closing;
  visitGroups.reserve(size);
  visitPositions.reserve(size);
  closing.reserve(size);
  std::uint32_t counter = 0;
  std::uint32_t count = 0;
  auto usable = [n, withStrict](const SDecLink* link) { return link->kind <= n && (withStrict || link->strict == 0); };
  auto enter = [&](std::uint32_t v) {
    order[v] = low[v] = counter++;
    component[v] = kSDecContractOnStack;
    closing.push_back(v);
    visitGroups.push_back(v);
    visitPositions.push_back(0);
  };
  for (std::uint32_t root = 0; root < size; ++root) {
    if (component[root] != kSDecContractNotVisited) continue;
    enter(root);
    while (!visitGroups.empty()) {
      const std::uint32_t v = visitGroups.back();
      const std::vector<SDecLink*>& in = groups[v]->inLinks;
      bool descended = false;
      while (visitPositions.back() < in.size()) {
        // The position advances before the descent, so the walk goes on with the following link
        // when it returns to v.
        const SDecLink* link = in[visitPositions.back()++];
        if (!usable(link)) continue;
        // The arrays here are indexed by list position, so every group's index must equal its
        // position when this runs.
        const auto u = static_cast<std::uint32_t>(link->from->index);
        if (component[u] == kSDecContractNotVisited) {
          enter(u);
          descended = true;
          break;
        }
        if (component[u] == kSDecContractOnStack) low[v] = std::min(low[v], order[u]);
      }
      if (descended) continue;
      visitGroups.pop_back();
      visitPositions.pop_back();
      // Nothing below v reached an older open group, so v and everything above it on the closing
      // stack form one component.
      if (low[v] == order[v]) {
        std::uint32_t w = 0;
        do {
          w = closing.back();
          closing.pop_back();
          component[w] = count;
        } while (w != v);
        ++count;
      }
      // Does what a recursive call would do on return. If v has just closed its own component,
      // low[v] is v's own order, which is larger than the parent's, so the parent is not affected.
      if (!visitGroups.empty()) {
        const std::uint32_t parent = visitGroups.back();
        low[parent] = std::min(low[parent], low[v]);
      }
    }
  }
  return count;
}

// Of several links between the same two groups only the first stays, on
// each side.
void SDecGraphBuilder::removeDuplicateLinks(SDecGroup& group) {
  // The marks live in the groups themselves and must be zero on entry; each side resets only those
  // it set. The sides are thinned separately, so two neighbours may keep different link objects
  // for the same pair.
  std::vector<SDecGroup*> marked;
  auto dedupe = [&marked](std::vector<SDecLink*>& links, bool incoming) {
    std::size_t kept = 0;
    for (SDecLink* link : links) {
      SDecGroup* other = incoming ? link->from : link->to;
      if (other->mark != 0) continue;
      other->mark = 1;
      marked.push_back(other);
      links[kept++] = link;
    }
    links.resize(kept);
    for (SDecGroup* g : marked) g->mark = 0;
    marked.clear();
  };
  dedupe(group.inLinks, true);
  dedupe(group.outLinks, false);
}

void SDecGraphBuilder::mergeComponents(std::int32_t n, const std::vector<std::uint32_t>& component,
                                       std::uint32_t count) {
  // Members of each component in list order; the first is the representative.
  std::vector<std::vector<SDecGroup*>> members(count);
  for (SDecGroup* g : groups) members[component[static_cast<std::size_t>(g->index)]].push_back(g);
  for (auto& list : members) {
    for (SDecGroup* g : list) g->representative = list.front();
  }
  auto sameComponent = [&component](const SDecLink* link) {
    return component[static_cast<std::size_t>(link->from->index)] == component[static_cast<std::size_t>(link->to->index)];
  };
  // The representatives keep their list positions until the order step, so
  // that the component of a redirected end can still be read.
  for (auto& list : members) {
    SDecGroup* rep = list.front();
    for (SDecGroup* g : list) {
      auto keep = [&](std::vector<SDecLink*>& links) {
        std::size_t kept = 0;
        for (SDecLink* link : links) {
          // A link is in the out list of one group and the in list of another, so it can pass here
          // twice. The second time its ends are already representatives, which represent
          // themselves, and nothing changes.
          if (link->kind > n || sameComponent(link)) continue;
          link->from = link->from->representative;
          link->to = link->to->representative;
          links[kept++] = link;
        }
        links.resize(kept);
      };
      keep(g->inLinks);
      keep(g->outLinks);
      if (g == rep) continue;
      rep->decisions.insert(rep->decisions.end(), g->decisions.begin(), g->decisions.end());
      rep->inLinks.insert(rep->inLinks.end(), g->inLinks.begin(), g->inLinks.end());
      rep->outLinks.insert(rep->outLinks.end(), g->outLinks.begin(), g->outLinks.end());
      // The later passes still run over the whole list before it is cut, so a merged member must
      // look empty to them.
      g->decisions.clear();
      g->inLinks.clear();
      g->outLinks.clear();
    }
    removeDuplicateLinks(*rep);
  }
  for (auto& list : members) {
    for (SDecGroup* g : list) {
      if (g != list.front()) g->index = -1;
    }
  }
}

void SDecGraphBuilder::mergeCouplings() {
  for (SDecGroup* g : groups) {
    if (g->decisions.size() != 2) continue;
    SDec* a = g->decisions[0];
    SDec* b = g->decisions[1];
    if (b->isCoupling()) std::swap(a, b);
    // Two couplings are left alone as well: after the swap b is still a coupling.
    if (!a->isCoupling() || !b->isStart() || b->isCoupling()) continue;
    a->variable = b->variable;
    a->fixesEnd = b->fixesEnd;
    // The plain decision leaves the group but stays in the builder's list, so transfer() does not
    // move it to the graph.
    g->decisions.assign(1, a);
  }
}

// A group reached by one link only: its end decisions whose interval has a
// start decision in the group before it need no decision of their own, the
// start decision settles the whole interval.
void SDecGraphBuilder::mergeEndsIntoStarts() {
  for (SDecGroup* g : groups) {
    if (g->inLinks.size() != 1) continue;
    SDecGroup* p = g->inLinks.front()->from;
    if (p == g) continue;
    std::size_t k = 0;
    while (k < g->decisions.size()) {
      SDec* end = g->decisions[k];
      SDec* start = nullptr;
      if (end->isEnd()) {
        for (SDec* d : p->decisions) {
          if (d->isStart() && d->variable == end->variable) start = d;
        }
      }
      if (start == nullptr) {
        ++k;
        continue;
      }
      start->fixesEnd = 1;
      // The last decision fills the gap and k stays, so the moved one is tested next. The order of
      // the decisions is not kept.
      g->decisions[k] = g->decisions.back();
      g->decisions.pop_back();
    }
  }
}

// Empty groups are replaced by the common representative of their
// predecessors: a group without decisions whose incoming links all come
// from (groups represented by) one group R is represented by R, and its
// successors are linked from R directly.
void SDecGraphBuilder::bypassForward() {
  // Each link must go from an earlier to a later group, so that a predecessor's representative is
  // settled before it is read. In A -> E1 -> E2 -> B with E1 and E2 empty, E1 gets A, E2 gets A
  // through E1, and B is linked from A. An empty group without predecessors gets null.
  for (SDecGroup* g : groups) {
    if (!g->decisions.empty()) {
      g->representative = g;
      continue;
    }
    SDecGroup* candidate = nullptr;
    bool own = false;
    for (const SDecLink* link : g->inLinks) {
      SDecGroup* r = link->from->representative;
      if (candidate == nullptr) {
        candidate = r;
      } else if (r != candidate) {
        own = true;
        break;
      }
    }
    g->representative = own ? g : candidate;
  }
  for (SDecGroup* g : groups) {
    if (g->representative != g) {
      g->inLinks.clear();
      g->outLinks.clear();
      continue;
    }
    std::size_t kept = 0;
    for (SDecLink* link : g->inLinks) {
      SDecGroup* r = link->from->representative;
      // A null representative means an empty group with nothing before it, which imposes no order
      // on g.
      if (r == nullptr) continue;
      if (r != link->from) {
        link->from = r;
        // r stands before g, so its out list is already filtered and the appended link stays in
        // it.
        r->outLinks.push_back(link);
      }
      g->inLinks[kept++] = link;
    }
    g->inLinks.resize(kept);
    kept = 0;
    for (SDecLink* link : g->outLinks) {
      if (link->to->representative == g) continue;
      g->outLinks[kept++] = link;
    }
    g->outLinks.resize(kept);
  }
}

void SDecGraphBuilder::bypassBackward() {
  // Mirrors the forward pass from the end of the list, so that successors are settled first. It
  // removes empty groups the forward pass had to keep: with A -> E, C -> E and E -> B, E has two
  // predecessors but one successor, so B represents it and the links become A -> B and C -> B.
  for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
    SDecGroup* g = *it;
    if (!g->decisions.empty()) {
      g->representative = g;
      continue;
    }
    SDecGroup* candidate = nullptr;
    bool own = false;
    for (const SDecLink* link : g->outLinks) {
      SDecGroup* r = link->to->representative;
      if (candidate == nullptr) {
        candidate = r;
      } else if (r != candidate) {
        own = true;
        break;
      }
    }
    g->representative = own ? g : candidate;
  }
  for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
    SDecGroup* g = *it;
    if (g->representative != g) {
      g->inLinks.clear();
      g->outLinks.clear();
      continue;
    }
    std::size_t kept = 0;
    for (SDecLink* link : g->outLinks) {
      SDecGroup* r = link->to->representative;
      if (r == nullptr) continue;
      if (r != link->to) {
        link->to = r;
        r->inLinks.push_back(link);
      }
      g->outLinks[kept++] = link;
    }
    g->outLinks.resize(kept);
    kept = 0;
    for (SDecLink* link : g->inLinks) {
      if (link->from->representative == g) continue;
      g->inLinks[kept++] = link;
    }
    g->inLinks.resize(kept);
  }
}

void SDecGraphBuilder::computeLevels() {
  // From here on the index is the final list position, by which transfer() finds the node at the
  // other end of a link. The level is the longest chain of links before a group: A -> B, B -> C
  // and A -> C give 0, 1 and 2.
  for (std::size_t i = 0; i < groups.size(); ++i) groups[i]->index = static_cast<std::int32_t>(i);
  for (SDecGroup* g : groups) {
    std::int32_t level = 0;
    for (const SDecLink* link : g->inLinks) level = std::max(level, link->from->level + 1);
    g->level = level;
  }
}

void SDecGraphBuilder::contract() {
  for (std::size_t i = 0; i < groups.size(); ++i) groups[i]->index = static_cast<std::int32_t>(i);
  std::vector<std::uint32_t> loose;
  std::vector<std::uint32_t> component;
  threshold = -1;
  std::uint32_t count = 0;
  // Strict links can only fuse components further, so equal counts mean the same partition with
  // and without them. With a strict A -> B of kind 1 and a plain B -> A of kind 2, n = 2 counts 1
  // component against 2 and is rejected; n = 1 counts 2 and 2, so the threshold is 1 and the merge
  // drops the kind 2 link.
  for (std::int32_t n = maxKind; n >= 0; --n) {
    const std::uint32_t withoutStrict = components(n, false, loose);
    count = components(n, true, component);
    if (withoutStrict == count) {
      threshold = n;
      break;
    }
  }
  if (threshold >= 0) {
    mergeComponents(threshold, component, count);
    mergeCouplings();
    mergeEndsIntoStarts();
    for (SDecGroup* g : groups) {
      if (g->index >= 0) g->index = static_cast<std::int32_t>(component[static_cast<std::size_t>(g->index)]);
    }
    // Read as unsigned, the -1 of merged members is the largest value, so they go to the end,
    // where the resize cuts them off. The representatives are left in component order,
    // predecessors first, as the bypasses and the levels require.
    std::stable_sort(groups.begin(), groups.end(), [](const SDecGroup* a, const SDecGroup* b) {
      const auto ia = static_cast<std::uint32_t>(a->index);
      const auto ib = static_cast<std::uint32_t>(b->index);
      return ia < ib;
    });
    groups.resize(count);
    bypassForward();
    bypassBackward();
    // Redirected links may run parallel to existing ones, so duplicates are removed once more.
    for (SDecGroup* g : groups) removeDuplicateLinks(*g);
    groups.erase(std::remove_if(groups.begin(), groups.end(),
                                [](const SDecGroup* g) {
                                  return g->decisions.empty() && g->inLinks.empty() && g->outLinks.empty();
                                }),
                 groups.end());
    computeLevels();
  }
  std::uint32_t top = 0;
  if (!groups.empty()) {
    std::uint32_t largest = 0;
    for (const SDecGroup* g : groups) largest = std::max(largest, static_cast<std::uint32_t>(g->level));
    top = largest + 1;
  }
  finalGroup.level = static_cast<std::int32_t>(top);
  finalGroup.index = static_cast<std::int32_t>(groups.size());
  // The final group is a member of the builder, and the list only borrows its address. It must
  // stay last, because transfer() treats the last node specially.
  groups.push_back(&finalGroup);
}

void SDecGraphBuilder::transfer(SDecGraph& graph) {
  const std::size_t first = graph.nodes.size();
  // All nodes are created first, since a link may lead to a node further on in the list.
  for (std::size_t i = 0; i < groups.size(); ++i) graph.nodes.push_back(std::make_unique<SDecNode>());
  bool values = false;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const SDecGroup& g = *groups[i];
    SDecNode& node = *graph.nodes[first + i];
    node.index = static_cast<std::uint32_t>(i);
    node.level = static_cast<std::uint32_t>(g.level);
    for (SDec* d : g.decisions) {
      // Until here a decision's index is its place in the builder's list.
      std::unique_ptr<SDec>& owned = decisions[d->index];
      // The reference above was taken with the old index, so the index may change now. Moving the
      // owning pointer leaves the decision at its address, and the raw pointers to it stay valid.
      d->index = static_cast<std::uint32_t>(graph.decisions.size());
      graph.decisions.push_back(std::move(owned));
      node.decisions.push_back(d);
      d->node = &node;
      if (d->isValue()) values = true;
    }
    for (const SDecLink* link : g.inLinks) {
      node.predecessors.push_back(graph.nodes[first + static_cast<std::size_t>(link->from->index)].get());
    }
    for (const SDecLink* link : g.outLinks) {
      node.successors.push_back(graph.nodes[first + static_cast<std::size_t>(link->to->index)].get());
    }
    // The state a restore gives the node, so that the graph is consistent
    // before its first restore too.
    node.openCount = static_cast<std::uint32_t>(node.decisions.size());
    node.waitingCount = static_cast<std::uint32_t>(node.predecessors.size());
  }
  // The last node waits for all the others, whatever its own links say: with 5 nodes it waits for
  // 4.
  if (!graph.nodes.empty()) graph.nodes.back()->waitingCount = static_cast<std::uint32_t>(graph.nodes.size() - 1);
  if (values) graph.graphFlags = static_cast<std::uint8_t>(graph.graphFlags | SDecGraph::kHasValueDecisions);
}

}  // namespace vorlan::scheduling
