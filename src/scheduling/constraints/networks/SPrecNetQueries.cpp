// Structural questions the rest of the engine asks of the precedence
// network: how its nodes hang together (weak components, node groups),
// which intervals are linked end before start, and the longest paths from
// and to given nodes that order time points beyond what their bounds show.
//
// Every operation reads the graph and the node bounds only; none narrows a
// variable. Longest paths use the saturating encoding of the engine (-oo
// means "no path", +oo "unbounded"), and run component by component in the
// topological order of the strongly connected components, so that each
// component is relaxed once, after every component that can reach it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "presolve/Interval.h"
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {

namespace {

SPrecNetNode* precNetQueryNode(Stn<std::int64_t>::Node* node) { return static_cast<SPrecNetNode*>(node); }

// Depth-first collection for the grouping: from `seed`, along outgoing arcs
// (forward) or incoming arcs (backward), through nodes of no earlier group.
// `collected` marks the nodes of the current group, `pushed` those met by
// this traversal; `pushed` is all clear again on return, so one array
// serves every traversal.
void precNetCollectGroup(SPrecNetNode* seed, bool forward, const std::vector<std::uint8_t>& grouped,
                         std::vector<std::uint8_t>& collected, std::vector<std::uint8_t>& pushed,
                         std::vector<SPrecNetNode*>& members) {
  std::vector<SPrecNetNode*> stack{seed};
  std::vector<std::uint32_t> met{seed->index()};
  pushed[seed->index()] = 1;
  while (!stack.empty()) {
    SPrecNetNode* node = stack.back();
    stack.pop_back();
    if (collected[node->index()] == 0) {
      collected[node->index()] = 1;
      members.push_back(node);
    }
    for (auto* arc : forward ? node->outArcs() : node->inArcs()) {
      SPrecNetNode* next = precNetQueryNode(forward ? arc->target() : arc->source());
      const std::uint32_t i = next->index();
      if (grouped[i] != 0 || pushed[i] != 0) continue;
      pushed[i] = 1;
      met.push_back(i);
      stack.push_back(next);
    }
  }
  for (const std::uint32_t i : met) pushed[i] = 0;
}

// The quick test's presence condition for an interval member m of x.
bool precNetIntervalTied(const SIntervalVar& x, const SIntervalVar& m) {
  return x.isPresent() || (!x.isAbsent() && !m.isPresent() && SIntervalVar::presenceImplies(m, x));
}

// The two phases of an ordering query. `quick(m)` is the presence and
// bounds test, `node(m)` the member's node for the path test (null: none),
// `strict` whether the path must be positive; the paths run forward from
// x's start or backward to x's end.
template <class Member, class Quick, class NodeOf>
bool precNetOrdering(SPrecNet& net, const SIntervalVar& x, const std::vector<Member*>& members, bool fromStart,
                     bool strict, Quick quick, NodeOf node) {
  bool all = true;
  for (const Member* m : members) {
    if (!m->isAbsent() && !quick(*m)) {
      all = false;
      break;
    }
  }
  if (all) return true;
  std::vector<std::int64_t> dist;
  if (fromStart) {
    net.distancesFrom(*x.startNode, dist);
  } else {
    net.distancesTo(*x.endNode, dist);
  }
  for (const Member* m : members) {
    if (m->isAbsent() || quick(*m)) continue;
    const SPrecNetNode* n = node(*m);
    if (n == nullptr) return false;
    const std::int64_t entry = dist[n->index()];
    if (entry == kSUndefined || (strict ? entry <= 0 : entry < 0)) return false;
  }
  return true;
}

const SPrecNetNode* precNetStartOf(const SIntervalVar& m) { return m.startNode; }
const SPrecNetNode* precNetEndOf(const SIntervalVar& m) { return m.endNode; }
const SPrecNetNode* precNetNodeOf(const SIntegerVar& m) { return m.precNetNode(); }

}  // namespace

std::vector<std::vector<SPrecNetNode*>> SPrecNet::weakComponents() const {
  std::vector<std::vector<SPrecNetNode*>> components;
  std::vector<std::uint8_t> visited(nodes.size(), 0);
  std::vector<SPrecNetNode*> stack;
  for (const auto& owned : nodes) {
    SPrecNetNode* first = owned.get();
    if (visited[first->index()] != 0) continue;
    std::vector<SPrecNetNode*>& list = components.emplace_back();
    visited[first->index()] = 1;
    list.push_back(first);
    stack.push_back(first);
    while (!stack.empty()) {
      SPrecNetNode* node = stack.back();
      stack.pop_back();
      auto visit = [&](Stn<std::int64_t>::Node* other) {
        if (visited[other->index()] != 0) return;
        visited[other->index()] = 1;
        list.push_back(precNetQueryNode(other));
        stack.push_back(precNetQueryNode(other));
      };
      for (auto* arc : node->outArcs()) visit(arc->target());
      for (auto* arc : node->inArcs()) visit(arc->source());
    }
  }
  return components;
}

void SPrecNet::computeGroups() {
  // The key discounts an interval node's own length arc: a start with no
  // precedence into it, or an end with none out of it, comes first.
  std::vector<std::pair<SPrecNetNode*, std::int64_t>> keyed;
  keyed.reserve(nodes.size());
  for (const auto& owned : nodes) {
    SPrecNetNode* node = owned.get();
    const auto in = static_cast<std::int64_t>(node->inArcs().size());
    const auto out = static_cast<std::int64_t>(node->outArcs().size());
    std::int64_t key = node->isStart() ? in - 1 : node->isEnd() ? out - 1 : std::max(in, out);
    if (key == 0) key = -1;
    keyed.emplace_back(node, key);
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.second < b.second; });

  std::vector<std::uint8_t> grouped(nodes.size(), 0);
  std::vector<std::uint8_t> collected(nodes.size(), 0);
  std::vector<std::uint8_t> pushed(nodes.size(), 0);
  std::vector<SPrecNetNode*> members;
  std::uint32_t count = 0;
  for (const auto& [seed, key] : keyed) {
    if (grouped[seed->index()] != 0) continue;
    members.clear();
    precNetCollectGroup(seed, true, grouped, collected, pushed, members);
    precNetCollectGroup(seed, false, grouped, collected, pushed, members);
    for (SPrecNetNode* node : members) {
      node->group = static_cast<std::int32_t>(count);
      grouped[node->index()] = 1;
      collected[node->index()] = 0;
    }
    ++count;
  }
  groupCount = count;
}

void SPrecNet::collectEndStartPairs(std::vector<SIntervalVar*>& firsts, std::vector<SIntervalVar*>& seconds) const {
  for (const auto& owned : nodes) {
    const SPrecNetNode* node = owned.get();
    if (node->isAbsent() || !node->isEnd()) continue;
    SIntervalVar* first = static_cast<const SPrecNetIntervalNode*>(node)->var;
    for (auto* arc : node->outArcs()) {
      const SPrecNetNode* target = precNetQueryNode(arc->target());
      if (target->isAbsent() || !target->isStart()) continue;
      SIntervalVar* second = static_cast<const SPrecNetIntervalNode*>(target)->var;
      // The undefined length (INT64_MIN) is negative and never counts.
      if (second == first || arc->length() < 0) continue;
      firsts.push_back(first);
      seconds.push_back(second);
    }
  }
}

void SPrecNet::computeTails(std::vector<std::int64_t>& out) {
  // dist[i] is the longest path from node i to a marked interval node, -oo
  // while none is known. Components are taken from the last one down, so a
  // node's successors outside its component are final when it is relaxed;
  // every node with a known path is a source of its component's relaxation.
  const std::vector<Stn<std::int64_t>::Node*>& graph = network.nodes();
  const std::size_t n = graph.size();
  std::vector<std::int64_t> dist(n, kSMinusInf);
  for (auto* raw : graph) {
    const SPrecNetNode* node = precNetQueryNode(raw);
    if (node->isInterval() && !node->isAbsent() &&
        static_cast<const SPrecNetIntervalNode*>(node)->var->hasFlag(sflag::kMark)) {
      dist[node->index()] = 0;
    }
  }
  network.orderComponents();
  std::vector<std::uint8_t> queued(n, 0);
  std::vector<std::int64_t> pops(n, 0);
  std::deque<Stn<std::int64_t>::Node*> queue;
  for (std::int32_t c = network.nbComponents() - 1; c >= 0; --c) {
    const auto members = network.component(static_cast<std::uint32_t>(c));
    const auto size = static_cast<std::int64_t>(members.size());
    for (auto* node : members) {
      if (node->isIgnored() || dist[node->index()] == kSMinusInf) continue;
      queue.push_back(node);
      queued[node->index()] = 1;
    }
    while (!queue.empty()) {
      auto* node = queue.front();
      queue.pop_front();
      queued[node->index()] = 0;
      // Without a positive cycle a node is relaxed at most once per round
      // of the FIFO queue, and a component needs at most `size` rounds; a
      // node popped more often lies on a path without bound.
      if (++pops[node->index()] > size + 1) dist[node->index()] = kSPlusInf;
      const std::int64_t v = dist[node->index()];
      for (auto* arc : node->inArcs()) {
        if (!arc->isBackwardActive()) continue;
        auto* source = arc->source();
        if (source->isIgnored()) continue;
        const std::int64_t w = saturatingAdd(v, arc->length());
        if (w == kSUndefined || w <= dist[source->index()]) continue;
        dist[source->index()] = w;
        if (source->component() == static_cast<std::uint32_t>(c) && queued[source->index()] == 0) {
          queued[source->index()] = 1;
          queue.push_back(source);
        }
      }
    }
  }
  out.assign(n, 0);
  for (std::size_t i = 0; i < n; ++i) out[i] = std::max<std::int64_t>(dist[i], 0);
}

void SPrecNet::distancesFrom(const SPrecNetNode& r, std::vector<std::int64_t>& out) {
  out.assign(network.nodes().size(), kSMinusInf);
  out[r.index()] = 0;
  network.orderComponents();
  const auto last = static_cast<std::uint32_t>(network.nbComponents());
  for (std::uint32_t c = r.component(); c < last; ++c) network.propagateComponent(c, out);
}

void SPrecNet::distancesTo(const SPrecNetNode& r, std::vector<std::int64_t>& out) {
  out.assign(network.nodes().size(), kSPlusInf);
  out[r.index()] = 0;
  network.orderComponents();
  for (std::int64_t c = r.component(); c >= 0; --c) network.propagateComponentBackward(static_cast<std::uint32_t>(c), out);
  for (std::int64_t& v : out) {
    if (v != kSUndefined) v = -v;
  }
}

// ---------------------------------------------------------------- ordering

bool SPrecNet::allStartNotBefore(const SIntervalVar& x, const std::vector<SIntervalVar*>& members) {
  auto quick = [&](const SIntervalVar& m) {
    return precNetIntervalTied(x, m) && m.domain.startMin >= x.domain.startMax;
  };
  return precNetOrdering(*this, x, members, true, false, quick, precNetStartOf);
}

bool SPrecNet::allStartAfter(const SIntervalVar& x, const std::vector<SIntervalVar*>& members) {
  auto quick = [&](const SIntervalVar& m) {
    return precNetIntervalTied(x, m) && m.domain.startMin > x.domain.startMax;
  };
  return precNetOrdering(*this, x, members, true, true, quick, precNetStartOf);
}

bool SPrecNet::allEndNotAfter(const SIntervalVar& x, const std::vector<SIntervalVar*>& members) {
  auto quick = [&](const SIntervalVar& m) { return precNetIntervalTied(x, m) && x.domain.endMin >= m.domain.endMax; };
  return precNetOrdering(*this, x, members, false, false, quick, precNetEndOf);
}

bool SPrecNet::allEndBefore(const SIntervalVar& x, const std::vector<SIntervalVar*>& members) {
  auto quick = [&](const SIntervalVar& m) { return precNetIntervalTied(x, m) && m.domain.endMax < x.domain.endMin; };
  return precNetOrdering(*this, x, members, false, true, quick, precNetEndOf);
}

bool SPrecNet::allEndAfterStart(const SIntervalVar& x, const std::vector<SIntervalVar*>& members) {
  auto quick = [&](const SIntervalVar& m) { return precNetIntervalTied(x, m) && m.domain.endMin > x.domain.startMax; };
  return precNetOrdering(*this, x, members, true, true, quick, precNetEndOf);
}

bool SPrecNet::allStartBeforeEnd(const SIntervalVar& x, const std::vector<SIntervalVar*>& members) {
  auto quick = [&](const SIntervalVar& m) { return precNetIntervalTied(x, m) && m.domain.startMax < x.domain.endMin; };
  return precNetOrdering(*this, x, members, false, true, quick, precNetStartOf);
}

bool SPrecNet::allValuesNotBefore(const SIntervalVar& x, const std::vector<SIntegerVar*>& members) {
  auto quick = [&](const SIntegerVar& m) {
    return SIntervalVar::presenceImpliedBy(m, x) && m.getMin() >= x.domain.startMax;
  };
  return precNetOrdering(*this, x, members, true, false, quick, precNetNodeOf);
}

bool SPrecNet::allValuesAfter(const SIntervalVar& x, const std::vector<SIntegerVar*>& members) {
  auto quick = [&](const SIntegerVar& m) { return SIntervalVar::presenceImpliedBy(m, x) && m.getMin() > x.domain.startMax; };
  return precNetOrdering(*this, x, members, true, true, quick, precNetNodeOf);
}

bool SPrecNet::allValuesNotAfter(const SIntervalVar& x, const std::vector<SIntegerVar*>& members) {
  auto quick = [&](const SIntegerVar& m) { return SIntervalVar::presenceImpliedBy(m, x) && m.getMax() <= x.domain.endMin; };
  return precNetOrdering(*this, x, members, false, false, quick, precNetNodeOf);
}

bool SPrecNet::allValuesBefore(const SIntervalVar& x, const std::vector<SIntegerVar*>& members) {
  auto quick = [&](const SIntegerVar& m) { return SIntervalVar::presenceImpliedBy(m, x) && m.getMax() < x.domain.endMin; };
  return precNetOrdering(*this, x, members, false, true, quick, precNetNodeOf);
}

}  // namespace vorlan
