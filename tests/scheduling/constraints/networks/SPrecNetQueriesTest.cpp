#include "scheduling/constraints/networks/SPrecNet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "scheduling/constraints/networks/SPrecNetNodes.h"
#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SValues.h"

namespace vorlan {

// ---------------------------------------------------------------------------
// Random graphs of free nodes (always present, bounds of their own) joined by
// full arcs, with the plain computations the network's answers are checked
// against.

struct SPrecQueryArc {
  std::uint32_t from;
  std::uint32_t to;
  std::int64_t delay;
};

struct SPrecQueryGraph {
  std::uint32_t n = 0;
  std::vector<SPrecQueryArc> arcs;

  std::string text() const {
    std::ostringstream out;
    out << n << " nodes:";
    for (const auto& a : arcs) out << " " << a.from << "->" << a.to << "(" << a.delay << ")";
    return out.str();
  }
};

SPrecQueryGraph sPrecQueryRandomGraph(std::mt19937& rng, std::uint32_t maxNodes, std::int64_t lo, std::int64_t hi) {
  SPrecQueryGraph g;
  g.n = std::uniform_int_distribution<std::uint32_t>(1, maxNodes)(rng);
  const std::uint32_t m = std::uniform_int_distribution<std::uint32_t>(0, 2 * g.n)(rng);
  std::uniform_int_distribution<std::uint32_t> node(0, g.n - 1);
  std::uniform_int_distribution<std::int64_t> delay(lo, hi);
  for (std::uint32_t k = 0; k < m; ++k) {
    const std::uint32_t i = node(rng);
    const std::uint32_t j = node(rng);
    if (i != j) g.arcs.push_back({i, j, delay(rng)});
  }
  return g;
}

// Builds the graph in the model's precedence network; returns its nodes.
std::vector<SPrecNetNode*> sPrecQueryBuild(SModel& model, const SPrecQueryGraph& g) {
  SPrecNet& net = *model.precNet;
  std::vector<SPrecNetNode*> made;
  for (std::uint32_t i = 0; i < g.n; ++i) {
    net.nodes.push_back(std::make_unique<SPrecNetEmptyNode>(0, 1000));
    made.push_back(net.nodes.back().get());
    net.network.addNode(made.back());
  }
  for (const auto& a : g.arcs) net.network.addArc(made[a.from]->index(), made[a.to]->index(), net.addFullArc(a.delay));
  return made;
}

// The whole network of the model as a plain graph (node i is the network's
// node i), self-loops left out as the graph's lists leave them out.
SPrecQueryGraph sPrecQueryWhole(const SModel& model) {
  SPrecQueryGraph g;
  g.n = static_cast<std::uint32_t>(model.precNet->network.nodes().size());
  for (const auto* arc : model.precNet->network.arcs()) {
    if (arc->source() != arc->target()) g.arcs.push_back({arc->source()->index(), arc->target()->index(), arc->length()});
  }
  return g;
}

// reach[i][j]: a path of one arc or more leads from i to j through nodes
// with allowed[k] (the ends included), by a Warshall closure.
std::vector<std::vector<bool>> sPrecQueryReach(const SPrecQueryGraph& g, const std::vector<bool>& allowed) {
  std::vector<std::vector<bool>> reach(g.n, std::vector<bool>(g.n, false));
  for (const auto& a : g.arcs) {
    if (allowed[a.from] && allowed[a.to]) reach[a.from][a.to] = true;
  }
  for (std::uint32_t k = 0; k < g.n; ++k) {
    for (std::uint32_t i = 0; i < g.n; ++i) {
      if (!reach[i][k]) continue;
      for (std::uint32_t j = 0; j < g.n; ++j) {
        if (reach[k][j]) reach[i][j] = true;
      }
    }
  }
  return reach;
}

// Longest paths from `origin` (forward) or to it (backward) by Bellman-Ford;
// -oo where no path exists. False when a positive cycle is reachable.
bool sPrecQueryLongest(const SPrecQueryGraph& g, std::uint32_t origin, bool forward, std::vector<std::int64_t>& dist) {
  dist.assign(g.n, kSMinusInf);
  dist[origin] = 0;
  for (std::uint32_t round = 0; round <= g.n; ++round) {
    bool changed = false;
    for (const auto& a : g.arcs) {
      const std::uint32_t s = forward ? a.from : a.to;
      const std::uint32_t t = forward ? a.to : a.from;
      if (dist[s] == kSMinusInf || dist[s] + a.delay <= dist[t]) continue;
      dist[t] = dist[s] + a.delay;
      changed = true;
    }
    if (!changed) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------

TEST(SPrecNetQueriesTest, WeakComponentsMatchUnionFind) {
  std::mt19937 rng(20261229);
  for (int round = 0; round < 300; ++round) {
    const SPrecQueryGraph g0 = sPrecQueryRandomGraph(rng, 12, -5, 10);
    SModel model;
    sPrecQueryBuild(model, g0);
    const SPrecQueryGraph g = sPrecQueryWhole(model);
    std::vector<SPrecNetNode*> made;
    for (auto* node : model.precNet->network.nodes()) made.push_back(static_cast<SPrecNetNode*>(node));
    std::vector<std::uint32_t> parent(g.n);
    std::iota(parent.begin(), parent.end(), 0U);
    auto find = [&](std::uint32_t x) {
      while (parent[x] != x) x = parent[x] = parent[parent[x]];
      return x;
    };
    for (const auto& a : g.arcs) parent[find(a.from)] = find(a.to);

    const auto components = model.precNet->weakComponents();
    std::vector<int> seen(g.n, 0);
    std::uint32_t previousFirst = 0;
    for (std::size_t c = 0; c < components.size(); ++c) {
      const auto& list = components[c];
      ASSERT_FALSE(list.empty()) << g.text();
      const std::uint32_t first = list.front()->index();
      if (c > 0) {
        EXPECT_LT(previousFirst, first) << "lists in order of their least node: " << g.text();
      }
      previousFirst = first;
      for (const SPrecNetNode* node : list) {
        ++seen[node->index()];
        EXPECT_EQ(find(node->index()), find(first)) << g.text();
        EXPECT_LE(first, node->index()) << "a list starts with its least node: " << g.text();
      }
      const auto classSize = std::count_if(made.begin(), made.end(),
                                           [&](const SPrecNetNode* x) { return find(x->index()) == find(first); });
      EXPECT_EQ(static_cast<std::size_t>(classSize), list.size()) << g.text();
    }
    for (std::uint32_t i = 0; i < g.n; ++i) EXPECT_EQ(seen[i], 1) << "node " << i << ": " << g.text();
  }
}

TEST(SPrecNetQueriesTest, GroupsMatchClosureOracle) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    // Free nodes and a few intervals (whose own length arcs do not count in
    // their keys), joined at random.
    SModel model;
    const std::uint32_t intervals = std::uniform_int_distribution<std::uint32_t>(0, 3)(rng);
    for (std::uint32_t k = 0; k < intervals; ++k) model.createIntervalVar(false, 0, 100, 0, 200, 0, 50);
    const SPrecQueryGraph extra = sPrecQueryRandomGraph(rng, 8, 0, 3);
    sPrecQueryBuild(model, extra);
    const auto count0 = static_cast<std::uint32_t>(model.precNet->network.nodes().size());
    const std::uint32_t links = std::uniform_int_distribution<std::uint32_t>(0, 6)(rng);
    for (std::uint32_t k = 0; k < links; ++k) {
      const std::uint32_t i = std::uniform_int_distribution<std::uint32_t>(0, count0 - 1)(rng);
      const std::uint32_t j = std::uniform_int_distribution<std::uint32_t>(0, count0 - 1)(rng);
      if (i != j) model.precNet->network.addArc(i, j, model.precNet->addFullArc(1));
    }
    const SPrecQueryGraph g = sPrecQueryWhole(model);
    std::vector<SPrecNetNode*> made;
    for (auto* node : model.precNet->network.nodes()) made.push_back(static_cast<SPrecNetNode*>(node));
    model.precNet->computeGroups();

    // Keys: arcs into a start or out of an end beyond the length arc, the
    // larger count for other nodes, 0 read as -1; seeds by key, ties by
    // position.
    std::vector<std::int64_t> key(g.n, 0);
    std::vector<std::int64_t> in(g.n, 0);
    std::vector<std::int64_t> out(g.n, 0);
    for (const auto& a : g.arcs) {
      ++out[a.from];
      ++in[a.to];
    }
    for (std::uint32_t i = 0; i < g.n; ++i) {
      key[i] = made[i]->isStart() ? in[i] - 1 : made[i]->isEnd() ? out[i] - 1 : std::max(in[i], out[i]);
      if (key[i] == 0) key[i] = -1;
    }
    std::vector<std::uint32_t> order(g.n);
    std::iota(order.begin(), order.end(), 0U);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return key[a] < key[b]; });
    std::vector<std::int32_t> expected(g.n, -1);
    std::int32_t count = 0;
    for (std::uint32_t seed : order) {
      if (expected[seed] >= 0) continue;
      std::vector<bool> free(g.n);
      for (std::uint32_t i = 0; i < g.n; ++i) free[i] = expected[i] < 0;
      const auto reach = sPrecQueryReach(g, free);
      expected[seed] = count;
      for (std::uint32_t j = 0; j < g.n; ++j) {
        if (free[j] && (reach[seed][j] || reach[j][seed])) expected[j] = count;
      }
      ++count;
    }
    EXPECT_EQ(model.precNet->groupCount, static_cast<std::uint32_t>(count)) << g.text();
    for (std::uint32_t i = 0; i < g.n; ++i) EXPECT_EQ(made[i]->group, expected[i]) << "node " << i << ": " << g.text();

    // Mutually reachable nodes share a group.
    const auto reachAll = sPrecQueryReach(g, std::vector<bool>(g.n, true));
    for (std::uint32_t i = 0; i < g.n; ++i) {
      for (std::uint32_t j = 0; j < g.n; ++j) {
        if (reachAll[i][j] && reachAll[j][i]) {
          EXPECT_EQ(made[i]->group, made[j]->group) << g.text();
        }
      }
    }
  }
}

TEST(SPrecNetQueriesTest, NoArcMeansOneComponentAndOneGroupPerNode) {
  SModel model;
  SPrecQueryGraph g;
  g.n = 5;
  const std::vector<SPrecNetNode*> made = sPrecQueryBuild(model, g);
  // The model's own absent interval comes first: its two nodes, tied by
  // its length arcs, are one component and one group.
  const std::size_t own = model.precNet->network.nodes().size() - 5;
  ASSERT_EQ(own, 2U);
  const auto components = model.precNet->weakComponents();
  ASSERT_EQ(components.size(), 6U);
  EXPECT_EQ(components[0].size(), 2U);
  model.precNet->computeGroups();
  EXPECT_EQ(model.precNet->groupCount, 6U);
  for (std::uint32_t i = 0; i < 5; ++i) {
    ASSERT_EQ(components[i + 1].size(), 1U);
    EXPECT_EQ(components[i + 1][0], made[i]);
    // Keys all -1: groups in owned-list order.
    EXPECT_EQ(made[i]->group, static_cast<std::int32_t>(i + 1));
  }
}

TEST(SPrecNetQueriesTest, DistancesMatchBellmanFord) {
  std::mt19937 rng(12);
  int checked = 0;
  for (int round = 0; round < 400; ++round) {
    const SPrecQueryGraph g = sPrecQueryRandomGraph(rng, 12, -5, 10);
    const std::uint32_t r = std::uniform_int_distribution<std::uint32_t>(0, g.n - 1)(rng);
    std::vector<std::int64_t> forward;
    std::vector<std::int64_t> backward;
    if (!sPrecQueryLongest(g, r, true, forward) || !sPrecQueryLongest(g, r, false, backward)) continue;
    ++checked;
    SModel model;
    const std::vector<SPrecNetNode*> made = sPrecQueryBuild(model, g);
    std::vector<std::int64_t> from;
    std::vector<std::int64_t> to;
    model.precNet->distancesFrom(*made[r], from);
    model.precNet->distancesTo(*made[r], to);
    ASSERT_EQ(from.size(), model.precNet->network.nodes().size());
    ASSERT_EQ(to.size(), model.precNet->network.nodes().size());
    for (std::uint32_t i = 0; i < g.n; ++i) {
      EXPECT_EQ(from[made[i]->index()], forward[i]) << "from " << r << " to " << i << ": " << g.text();
      EXPECT_EQ(to[made[i]->index()], backward[i]) << "from " << i << " to " << r << ": " << g.text();
    }
  }
  EXPECT_GT(checked, 100);
}

// ---------------------------------------------------------------------------
// Tails.

// Longest paths from every node to a marked interval node through nodes not
// absent, by Bellman-Ford from all the marked nodes at once over reversed
// arcs, clipped at 0.
std::vector<std::int64_t> sPrecQueryTailsOracle(const SModel& model) {
  const SPrecQueryGraph g = sPrecQueryWhole(model);
  const auto& nodes = model.precNet->network.nodes();
  std::vector<std::int64_t> dist(g.n, kSMinusInf);
  for (std::uint32_t i = 0; i < g.n; ++i) {
    const auto* node = static_cast<const SPrecNetNode*>(nodes[i]);
    if (node->isInterval() && !node->isAbsent() &&
        static_cast<const SPrecNetIntervalNode*>(node)->var->hasFlag(sflag::kMark)) {
      dist[i] = 0;
    }
  }
  for (std::uint32_t round = 0; round <= g.n; ++round) {
    for (const auto& a : g.arcs) {
      if (nodes[a.from]->isIgnored() || nodes[a.to]->isIgnored() || dist[a.to] == kSMinusInf) continue;
      dist[a.from] = std::max(dist[a.from], dist[a.to] + a.delay);
    }
  }
  for (auto& v : dist) v = std::max<std::int64_t>(v, 0);
  return dist;
}

TEST(SPrecNetQueriesTest, TailsMatchLongestPaths) {
  std::mt19937 rng(3112);
  int checked = 0;
  for (int round = 0; round < 300; ++round) {
    SModel model;
    std::vector<SIntervalVar*> intervals;
    const std::uint32_t count = std::uniform_int_distribution<std::uint32_t>(1, 5)(rng);
    std::ostringstream text;
    for (std::uint32_t k = 0; k < count; ++k) {
      const std::int64_t length = std::uniform_int_distribution<std::int64_t>(0, 6)(rng);
      intervals.push_back(model.createIntervalVar(true, 0, 100, 0, 200, length, length));
      const int kind = std::uniform_int_distribution<int>(0, 5)(rng);
      if (kind == 0) intervals.back()->setAbsent();
      if (kind <= 2) intervals.back()->setFlag(sflag::kMark);
      text << "i" << k << "(len " << length << (kind == 0 ? " absent" : "") << (kind <= 2 ? " marked" : "") << ") ";
    }
    sPrecQueryBuild(model, sPrecQueryRandomGraph(rng, 3, 0, 0));
    const auto total = static_cast<std::uint32_t>(model.precNet->network.nodes().size());
    const std::uint32_t links = std::uniform_int_distribution<std::uint32_t>(0, 2 * total)(rng);
    for (std::uint32_t k = 0; k < links; ++k) {
      const std::uint32_t i = std::uniform_int_distribution<std::uint32_t>(2, total - 1)(rng);
      const std::uint32_t j = std::uniform_int_distribution<std::uint32_t>(2, total - 1)(rng);
      const std::int64_t d = std::uniform_int_distribution<std::int64_t>(-5, 10)(rng);
      if (i == j) continue;
      model.precNet->network.addArc(i, j, model.precNet->addFullArc(d));
      text << i << "->" << j << "(" << d << ") ";
    }
    // Only networks without a positive cycle through present nodes.
    const SPrecQueryGraph whole = sPrecQueryWhole(model);
    SPrecQueryGraph live;
    live.n = whole.n;
    for (const auto& a : whole.arcs) {
      if (!model.precNet->network.nodes()[a.from]->isIgnored() && !model.precNet->network.nodes()[a.to]->isIgnored()) {
        live.arcs.push_back(a);
      }
    }
    bool cyclic = false;
    for (std::uint32_t r = 0; r < live.n && !cyclic; ++r) {
      std::vector<std::int64_t> unused;
      cyclic = !sPrecQueryLongest(live, r, true, unused);
    }
    if (cyclic) continue;
    ++checked;
    std::vector<std::int64_t> tails;
    model.precNet->computeTails(tails);
    const std::vector<std::int64_t> expected = sPrecQueryTailsOracle(model);
    ASSERT_EQ(tails.size(), expected.size());
    for (std::uint32_t i = 0; i < expected.size(); ++i) EXPECT_EQ(tails[i], expected[i]) << "node " << i << ": " << text.str();
  }
  EXPECT_GT(checked, 100);
}

// A chain of intervals in separate components: the tail reaches back over
// every component, not only the one next to the marked interval.
TEST(SPrecNetQueriesTest, TailsReachBackOverSeveralComponents) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(false, 0, 100, 0, 200, 5, 5);
  SIntervalVar* b = model.createIntervalVar(false, 0, 100, 0, 200, 5, 5);
  SIntervalVar* c = model.createIntervalVar(false, 0, 100, 0, 200, 5, 5);
  SPrecNet& net = *model.precNet;
  net.network.addArc(a->endNode->index(), b->startNode->index(), net.addFullArc(-2));
  net.network.addArc(b->endNode->index(), c->startNode->index(), net.addFullArc(3));
  c->setFlag(sflag::kMark);
  std::vector<std::int64_t> tails;
  net.computeTails(tails);
  EXPECT_EQ(tails[c->endNode->index()], 0);
  EXPECT_EQ(tails[c->startNode->index()], 5);
  EXPECT_EQ(tails[b->endNode->index()], 8);
  EXPECT_EQ(tails[b->startNode->index()], 13);
  EXPECT_EQ(tails[a->endNode->index()], 11);
  EXPECT_EQ(tails[a->startNode->index()], 16);
  // Marking a as well changes nothing upstream of c, and a's own end
  // keeps its path to c.
  a->setFlag(sflag::kMark);
  net.computeTails(tails);
  EXPECT_EQ(tails[a->endNode->index()], 11);
  // Nothing marked: every tail is 0.
  a->clearFlag(sflag::kMark);
  c->clearFlag(sflag::kMark);
  net.computeTails(tails);
  for (const std::int64_t t : tails) EXPECT_EQ(t, 0);
}

// ---------------------------------------------------------------------------
// End-before-start pairs.

TEST(SPrecNetQueriesTest, EndStartPairs) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(false, 0, 100, 0, 200, 1, 5);
  SIntervalVar* b = model.createIntervalVar(false, 0, 100, 0, 200, 1, 5);
  SIntervalVar* c = model.createIntervalVar(true, 0, 100, 0, 200, 1, 5);
  SIntervalVar* gone = model.createIntervalVar(true, 0, 100, 0, 200, 1, 5);
  gone->setAbsent();
  SPrecNet& net = *model.precNet;
  auto link = [&](SPrecNetNode* u, SPrecNetNode* v, std::int64_t d) {
    net.network.addArc(u->index(), v->index(), net.addFullArc(d));
  };
  link(a->endNode, b->startNode, 0);
  link(b->endNode, a->startNode, 2);
  link(a->endNode, c->startNode, 1);
  link(a->endNode, c->startNode, 4);       // a second arc: a second pair
  link(c->endNode, b->startNode, -1);      // negative delay: no pair
  link(b->endNode, gone->startNode, 0);    // absent target: no pair
  link(gone->endNode, c->startNode, 0);    // absent source: no pair
  link(c->startNode, a->startNode, 0);     // not from an end: no pair
  link(b->endNode, c->endNode, 0);         // not to a start: no pair

  std::vector<SIntervalVar*> firsts;
  std::vector<SIntervalVar*> seconds;
  net.collectEndStartPairs(firsts, seconds);
  const std::vector<std::pair<SIntervalVar*, SIntervalVar*>> expected = {{a, b}, {a, c}, {a, c}, {b, a}};
  ASSERT_EQ(firsts.size(), expected.size());
  ASSERT_EQ(seconds.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(firsts[k], expected[k].first) << k;
    EXPECT_EQ(seconds[k], expected[k].second) << k;
  }
  // The cycle through a and b puts them in one group.
  net.computeGroups();
  EXPECT_EQ(a->startNode->group, b->endNode->group);
  EXPECT_EQ(a->endNode->group, b->startNode->group);
}

// ---------------------------------------------------------------------------
// Ordering queries.

TEST(SPrecNetQueriesTest, OrderingQueriesOnBoundsAndPaths) {
  SModel model;
  SPrecNet& net = *model.precNet;
  // x: start [0, 10], length 3.
  SIntervalVar* x = model.createIntervalVar(false, 0, 10, 0, 100, 3, 3);
  // m starts at 10 at the earliest: not before x on bounds, not yet after.
  SIntervalVar* m = model.createIntervalVar(false, 10, 50, 0, 100, 2, 2);
  SIntervalVar* gone = model.createIntervalVar(true, 0, 0, 0, 0, 0, 0);
  gone->setAbsent();
  const std::vector<SIntervalVar*> none;
  const std::vector<SIntervalVar*> ms = {m, gone};

  EXPECT_TRUE(net.allStartAfter(*x, none));
  EXPECT_TRUE(net.allValuesBefore(*x, {}));
  EXPECT_TRUE(net.allStartNotBefore(*x, ms));
  EXPECT_FALSE(net.allStartAfter(*x, ms));
  EXPECT_FALSE(net.allEndBefore(*x, ms));
  EXPECT_TRUE(net.allEndAfterStart(*x, ms));  // m.endMin 12 > x.startMax 10
  EXPECT_TRUE(net.allStartNotBefore(*x, {gone}));
  EXPECT_TRUE(net.allEndBefore(*x, {gone}));

  // start(x) + 1 <= start(m): a positive path the bounds do not show yet.
  net.network.addArc(x->startNode->index(), m->startNode->index(), net.addFullArc(1));
  EXPECT_TRUE(net.allStartAfter(*x, ms));
  EXPECT_TRUE(net.allEndAfterStart(*x, ms));
  EXPECT_FALSE(net.allEndBefore(*x, ms));

  // end(p) + 0 <= start(x): p ends at most at x's end (>= 0) and before it
  // (path end(p) -> start(x) -> end(x) of length 3 > 0).
  SIntervalVar* p = model.createIntervalVar(false, 0, 90, 0, 100, 4, 4);
  EXPECT_FALSE(net.allEndNotAfter(*x, {p}));
  net.network.addArc(p->endNode->index(), x->startNode->index(), net.addFullArc(0));
  EXPECT_TRUE(net.allEndNotAfter(*x, {p}));
  EXPECT_TRUE(net.allEndBefore(*x, {p}));
  EXPECT_TRUE(net.allStartBeforeEnd(*x, {p}));
  EXPECT_FALSE(net.allEndBefore(*x, {p, m}));

  // Integer members: one without a node passes on bounds only, one with a
  // node also by a path.
  SIntegerRangeVar* early = model.createIntegerVar(false, 0, 2);
  SIntegerRangeVar* late = model.createIntegerVar(false, 0, 90);
  EXPECT_TRUE(net.allValuesBefore(*x, {early}));  // 2 < x.endMin 3
  EXPECT_FALSE(net.allValuesBefore(*x, {late}));
  SPrecNetNode* lateNode = late->ensurePrecNetNode();
  EXPECT_FALSE(net.allValuesBefore(*x, {late}));
  net.network.addArc(lateNode->index(), x->startNode->index(), net.addFullArc(-1));
  EXPECT_TRUE(net.allValuesBefore(*x, {late}));    // late - 1 + 3 <= end(x)
  EXPECT_TRUE(net.allValuesNotAfter(*x, {late}));
  EXPECT_FALSE(net.allValuesAfter(*x, {late}));
  SIntegerRangeVar* after = model.createIntegerVar(false, 11, 20);
  EXPECT_TRUE(net.allValuesAfter(*x, {after}));     // 11 > x.startMax 10
  EXPECT_TRUE(net.allValuesNotBefore(*x, {after}));
  EXPECT_FALSE(net.allValuesAfter(*x, {after, early}));
}

// The bounds test holds only with a presence tie; without one a member
// passes only by a path.
TEST(SPrecNetQueriesTest, OrderingQueriesNeedAPresenceTie) {
  SModel model;
  SPrecNet& net = *model.precNet;
  SIntervalVar* x = model.createIntervalVar(true, 0, 10, 0, 100, 3, 3);
  SIntervalVar* tied = model.createIntervalVar(true, 20, 50, 0, 100, 2, 2);
  SIntervalVar* loose = model.createIntervalVar(true, 20, 50, 0, 100, 2, 2);
  SIntervalVar* present = model.createIntervalVar(false, 20, 50, 0, 100, 2, 2);
  for (SIntervalVar* v : {x, tied, loose}) ASSERT_NE(v->logNode, nullptr);
  model.logNet->graph.addImplication(tied->logNode->positive, x->logNode->positive);
  ASSERT_TRUE(model.logNet->graph.solve());

  EXPECT_TRUE(net.allStartAfter(*x, {tied}));
  EXPECT_FALSE(net.allStartAfter(*x, {loose}));
  EXPECT_FALSE(net.allStartAfter(*x, {present}));  // present member, optional x
  net.network.addArc(x->startNode->index(), present->startNode->index(), net.addFullArc(1));
  EXPECT_TRUE(net.allStartAfter(*x, {present}));
  // Once x is present every member is tied.
  x->setPresent();
  EXPECT_TRUE(net.allStartAfter(*x, {loose}));
}

}  // namespace vorlan
