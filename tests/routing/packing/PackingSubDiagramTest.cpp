#include "routing/packing/PackingSubDiagram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/NumericHelpers.h"
#include "core/TraceContext.h"
#include "routing/packing/PackingDynamicProgram.h"

namespace vorlan {
namespace packing_sub_diagram_test {

// ---- instances ------------------------------------------------------------------

struct Instance {
  std::vector<std::vector<double>> weights;        // [constraint][item]
  std::vector<std::vector<std::uint32_t>> colors;  // [item]: one colour constraint when non-empty
  std::uint32_t nbColors = 3;
  std::vector<std::vector<double>> capacities;  // [type][constraint]
  std::vector<std::uint32_t> maxColors;         // [type], with colours
  std::uint32_t nbItems = 0;
};

std::string toString(const Instance& inst) {
  std::ostringstream out;
  out << inst.nbItems << " items";
  for (std::size_t j = 0; j < inst.weights.size(); ++j) {
    out << "\nweights " << j << ":";
    for (const double w : inst.weights[j]) out << ' ' << w;
  }
  if (!inst.colors.empty()) {
    out << "\ncolours:";
    for (const auto& cs : inst.colors) {
      out << " {";
      for (const std::uint32_t c : cs) out << c << ',';
      out << '}';
    }
  }
  for (std::size_t t = 0; t < inst.capacities.size(); ++t) {
    out << "\ntype " << t << ": capacities";
    for (const double c : inst.capacities[t]) out << ' ' << c;
    if (!inst.colors.empty()) out << " maxColors " << inst.maxColors[t];
  }
  return out.str();
}

PackingModel build(const Instance& inst) {
  PackingModel model;
  model.nbItems = inst.nbItems;
  for (std::size_t j = 0; j < inst.weights.size(); ++j) model.addCapacityConstraint();
  if (!inst.colors.empty()) model.addColorConstraint();
  for (std::uint32_t i = 0; i < inst.nbItems; ++i) {
    for (std::uint32_t j = 0; j < inst.weights.size(); ++j) model.setWeight(i, j, inst.weights[j][i]);
    if (!inst.colors.empty())
      for (const std::uint32_t c : inst.colors[i]) model.setColor(i, 0, inst.nbColors, c);
  }
  for (std::size_t t = 0; t < inst.capacities.size(); ++t) {
    model.addBinType([&](PackingModel::BinType& type) {
      type.capacities = inst.capacities[t];
      if (!inst.colors.empty()) type.maxColors = {inst.maxColors[t]};
      type.nbBins = 1;
    });
  }
  if (!inst.colors.empty())
    for (auto& set : model.colorConstraints[0].itemColors)
      if (set.size() != inst.nbColors) set = VrpBitset(inst.nbColors);
  return model;
}

// A bin's content: how many items of each group it holds, by the group's
// first position.
using Content = std::map<std::uint32_t, std::uint32_t>;

std::string toString(const Content& c) {
  std::ostringstream out;
  out << '{';
  for (const auto& [g, k] : c) out << g << ':' << k << ' ';
  out << '}';
  return out.str();
}

// Every feasible single-bin content: some bin type holds the loads, and the
// colours stay within the constraint's limit.
std::set<Content> bruteForce(const PackingModel& model, const PackingItemOrder& order) {
  const std::uint32_t n = static_cast<std::uint32_t>(order.itemOrder.size());
  std::vector<std::uint32_t> starts;
  for (std::uint32_t p = 0; p < n; p = order.groupEnd[p]) starts.push_back(p);
  std::set<Content> result;
  std::vector<std::uint32_t> counts(starts.size(), 0);
  while (true) {
    std::vector<double> loads(model.capacityConstraints.size(), 0.0);
    std::vector<VrpBitset> colors;
    for (const auto& cc : model.colorConstraints) colors.emplace_back(cc.nbColors);
    Content content;
    for (std::size_t g = 0; g < starts.size(); ++g) {
      if (counts[g] == 0) continue;
      content[starts[g]] = counts[g];
      const std::uint32_t item = order.itemOrder[starts[g]];
      for (std::size_t j = 0; j < loads.size(); ++j) loads[j] += counts[g] * model.capacityConstraints[j].weights[item];
      for (std::size_t i = 0; i < colors.size(); ++i)
        model.colorConstraints[i].itemColors[item].forEachSet([&](std::uint32_t b) { colors[i].set(b); });
    }
    bool colorsFit = true;
    for (std::size_t i = 0; i < colors.size(); ++i) {
      std::uint32_t used = 0;
      colors[i].forEachSet([&](std::uint32_t) { ++used; });
      colorsFit = colorsFit && used <= model.colorConstraints[i].maxColors;
    }
    bool loadsFit = false;
    for (const auto& type : model.binTypes) {
      bool fits = true;
      for (std::size_t j = 0; j < loads.size(); ++j)
        fits = fits && (loads[j] <= type.capacities[j] || approxEqual(loads[j], type.capacities[j], 1e-8));
      loadsFit = loadsFit || fits;
    }
    if (colorsFit && loadsFit) result.insert(content);
    std::size_t g = 0;
    while (g < starts.size() && counts[g] == order.groupEnd[starts[g]] - starts[g]) counts[g++] = 0;
    if (g == starts.size()) break;
    ++counts[g];
  }
  return result;
}

using Diagram =
    DecisionDiagramBase<PackingCompressedState, PackingCompressedStateHash, PackingCompressedStateEqual, unsigned>;

std::vector<std::pair<unsigned, int32_t>> outArcs(const Diagram& dd, int32_t node) {
  std::vector<std::pair<unsigned, int32_t>> arcs;
  dd.forEachOutArc(node, [&](int32_t arc) {
    arcs.emplace_back(dd.label(arc), dd.target(arc));
    return false;
  });
  return arcs;
}

// Every path from the root: calls visit(node, content, actual loads, label of
// the last arc or -1) at each node it reaches. Paths longer than the items
// allow (a cycle) set tooLong.
struct PathWalk {
  const Diagram& dd;
  const PackingModel& model;
  const PackingItemOrder& order;
  std::function<void(int32_t, const Content&, const std::vector<double>&, long)> visit;
  bool tooLong = false;

  void run() {
    walk(dd.root(), Content{}, std::vector<double>(model.capacityConstraints.size(), 0.0), -1, 0);
  }
  void walk(int32_t node, const Content& content, const std::vector<double>& loads, long last, unsigned depth) {
    visit(node, content, loads, last);
    const unsigned n = static_cast<unsigned>(order.itemOrder.size());
    if (depth > 2 * n + 1) {
      tooLong = true;
      return;
    }
    for (const auto& [label, target] : outArcs(dd, node)) {
      Content next = content;
      std::vector<double> nextLoads = loads;
      if (label != n) {
        next[label] += 1;
        for (std::size_t j = 0; j < nextLoads.size(); ++j)
          nextLoads[j] += model.capacityConstraints[j].weights[order.itemOrder[label]];
      }
      walk(target, next, nextLoads, label, depth + 1);
    }
  }
};

struct Compiled {
  explicit Compiled(const Instance& inst) : model(build(inst)), program(model), dd(model, program.items) {
    result = dd.compile();
  }
  PackingModel model;
  PackingDynamicProgram program;
  PackingSubDecisionDiagram dd;
  int result = 0;
};

std::vector<int32_t> nodesOf(const Diagram& dd) {
  std::vector<int32_t> nodes;
  for (lemon::ListDigraph::NodeIt v(dd.graph()); v != lemon::INVALID; ++v) nodes.push_back(dd.graph().id(v));
  return nodes;
}

// What the random instances exercised.
struct Seen {
  unsigned merged = 0;    // instances with fewer nodes than the step-3 diagram
  unsigned dropped = 0;   // step-3 arcs inside one merged node
  unsigned parallel = 0;  // pairs of arcs with the same ends and label
  unsigned mixed = 0;     // nodes whose loads come from a skip in one constraint and a take in another
};

// The whole oracle on one instance. The largest loads of each step-3 node
// are found by walking every step-3 path (not by the topological pass), the
// node each step-3 node must become is looked up by those loads and its
// colours, and the compiled nodes, root and arcs must be exactly their images.
void expectOracle(const Instance& inst, Seen& seen) {
  SCOPED_TRACE(toString(inst));
  Compiled c(inst);
  ASSERT_EQ(c.result, 1);
  const PackingStep3DecisionDiagram& s3 = c.dd.step3();
  const PackingItemOrder& order = c.program.items;
  const unsigned n = inst.nbItems;
  const std::size_t nbLoads = inst.weights.size();
  ASSERT_TRUE(c.dd.isLiveNode(c.dd.root()));
  EXPECT_EQ(c.dd.terminal(), -1);

  // Largest actual loads reaching each step-3 node, overall and by the kind
  // of the last arc.
  const std::vector<double> rootLoads = s3.state(s3.root()).loads;
  std::map<int32_t, std::vector<double>> best, bestBySkip, bestByTake;
  auto raise = [](std::map<int32_t, std::vector<double>>& m, int32_t node, const std::vector<double>& v) {
    auto [it, fresh] = m.emplace(node, v);
    if (!fresh)
      for (std::size_t j = 0; j < v.size(); ++j) it->second[j] = std::max(it->second[j], v[j]);
  };
  PathWalk step3Walk{s3, c.model, order, {}};
  step3Walk.visit = [&](int32_t node, const Content&, const std::vector<double>& loads, long last) {
    raise(best, node, loads);
    if (last == static_cast<long>(n)) raise(bestBySkip, node, loads);
    if (last >= 0 && last < static_cast<long>(n)) raise(bestByTake, node, loads);
  };
  step3Walk.run();
  ASSERT_FALSE(step3Walk.tooLong);

  std::map<int32_t, int32_t> image;
  for (const int32_t f : nodesOf(s3)) {
    PackingCompressedState expected{rootLoads, s3.state(f).colors};
    if (best.count(f) != 0)
      for (std::size_t j = 0; j < nbLoads; ++j) expected.loads[j] += best[f][j];
    const int32_t node = c.dd.findNode(expected);
    ASSERT_NE(node, -1) << "no node for step-3 node " << f;
    image[f] = node;
    if (bestBySkip.count(f) != 0 && bestByTake.count(f) != 0) {
      bool skipWins = false, takeWins = false;
      for (std::size_t j = 0; j < nbLoads; ++j) {
        skipWins = skipWins || bestBySkip[f][j] > bestByTake[f][j];
        takeWins = takeWins || bestByTake[f][j] > bestBySkip[f][j];
      }
      if (skipWins && takeWins) ++seen.mixed;
    }
  }
  EXPECT_EQ(c.dd.root(), image[s3.root()]);
  std::set<int32_t> images;
  for (const auto& [f, node] : image) images.insert(node);
  EXPECT_EQ(c.dd.nbNodes(), images.size());
  if (images.size() < s3.nbNodes()) ++seen.merged;

  using ArcKey = std::tuple<int32_t, int32_t, unsigned>;
  std::multiset<ArcKey> expectedArcs, arcs;
  for (const int32_t u : nodesOf(s3))
    for (const auto& [label, t] : outArcs(s3, u)) {
      if (image[u] != image[t]) expectedArcs.emplace(image[u], image[t], label);
      else ++seen.dropped;
    }
  for (const int32_t u : nodesOf(c.dd))
    for (const auto& [label, t] : outArcs(c.dd, u)) arcs.emplace(u, t, label);
  EXPECT_EQ(arcs, expectedArcs);
  for (auto it = arcs.begin(); it != arcs.end(); it = arcs.upper_bound(*it))
    if (arcs.count(*it) > 1) ++seen.parallel;
  for (lemon::ListDigraph::ArcIt a(c.dd.graph()); a != lemon::INVALID; ++a) {
    EXPECT_EQ(c.dd.cost(c.dd.graph().id(a)), 0.0);
    EXPECT_EQ(c.dd.capacity(c.dd.graph().id(a)), 1);
  }

  // States are unique; every feasible content has a path; the loads of a
  // node hold every partial bin reaching it and fit the largest capacities.
  const std::vector<int32_t> nodes = nodesOf(c.dd);
  for (std::size_t a = 0; a < nodes.size(); ++a)
    for (std::size_t b = a + 1; b < nodes.size(); ++b)
      EXPECT_FALSE(PackingCompressedStateEqual{}(c.dd.state(nodes[a]), c.dd.state(nodes[b])));
  std::vector<double> maxCapacity(nbLoads, 0.0);
  for (const auto& caps : inst.capacities)
    for (std::size_t j = 0; j < nbLoads; ++j) maxCapacity[j] = std::max(maxCapacity[j], caps[j]);
  std::set<Content> contents;
  PathWalk walk{c.dd, c.model, order, {}};
  walk.visit = [&](int32_t node, const Content& content, const std::vector<double>& loads, long) {
    contents.insert(content);
    const auto& state = c.dd.state(node).loads;
    ASSERT_EQ(state.size(), nbLoads);
    for (std::size_t j = 0; j < nbLoads; ++j) {
      EXPECT_GE(state[j] + 1e-9, loads[j]) << "node " << node << " content " << toString(content);
      EXPECT_LE(state[j], maxCapacity[j] + 1e-9) << "node " << node;
    }
  };
  walk.run();
  EXPECT_FALSE(walk.tooLong);
  for (const Content& x : bruteForce(c.model, order))
    EXPECT_TRUE(contents.count(x)) << "feasible content without a path " << toString(x);
}

Instance randomInstance(std::mt19937& rng) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Instance inst;
  inst.nbItems = static_cast<std::uint32_t>(pick(1, 6));
  const int nbConstraints = pick(1, 2);
  const bool withColors = pick(0, 2) == 0;
  const int nbTypes = pick(1, 2);
  inst.weights.assign(static_cast<std::size_t>(nbConstraints), {});
  for (auto& w : inst.weights)
    for (std::uint32_t i = 0; i < inst.nbItems; ++i) w.push_back(pick(0, 3) == 0 ? 3 : pick(1, 6));
  if (withColors) {
    inst.colors.resize(inst.nbItems);
    for (auto& cs : inst.colors) {
      const int k = pick(0, 2);
      for (int t = 0; t < k; ++t) cs.push_back(static_cast<std::uint32_t>(pick(0, 2)));
    }
  }
  for (int t = 0; t < nbTypes; ++t) {
    std::vector<double> caps;
    for (int j = 0; j < nbConstraints; ++j) caps.push_back(pick(3, 14));
    inst.capacities.push_back(caps);
    inst.maxColors.push_back(static_cast<std::uint32_t>(pick(1, 3)));
  }
  return inst;
}

// ---- oracle ---------------------------------------------------------------------

TEST(PackingSubDiagramTest, RebuiltLoadsAreTheLargestReachingEachNodeOnRandomInstances) {
  std::mt19937 rng(20261231);
  Seen seen;
  for (int round = 0; round < 400; ++round) {
    expectOracle(randomInstance(rng), seen);
    if (::testing::Test::HasFailure()) return;
  }
  // The merges, dropped and parallel arcs and the component-wise maxima
  // were exercised.
  EXPECT_GT(seen.merged, 0u);
  EXPECT_GT(seen.dropped, 0u);
  EXPECT_GT(seen.parallel, 0u);
  EXPECT_GT(seen.mixed, 0u);
}

// ---- edge cases -----------------------------------------------------------------

// Weights (3, 5), (4, 2), (3, 1) in item order, one bin (12, 7). From the
// root r, skipping item 0 and taking item 1 reaches the same step-3 node as
// taking item 0 and skipping item 1: its loads are r + (4, 5), the first
// component from the take, the second from the skip. The node after skipping
// item 0 keeps the root's loads, so it merges into the root and the skip arc
// between them disappears.
TEST(PackingSubDiagramTest, SkipAndTakeMeetAtTheComponentWiseMaximumAndEqualNodesMerge) {
  Instance inst;
  inst.nbItems = 3;
  inst.weights = {{3, 4, 3}, {5, 2, 1}};
  inst.capacities = {{12, 7}};
  Compiled c(inst);
  ASSERT_EQ(c.result, 1);
  ASSERT_EQ(c.program.items.itemOrder, (std::vector<std::uint32_t>{0, 1, 2}));
  const PackingStep3DecisionDiagram& s3 = c.dd.step3();
  const std::vector<double> r = s3.state(s3.root()).loads;
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(c.dd.state(c.dd.root()).loads, r);
  EXPECT_EQ(s3.nbNodes(), 5u);
  EXPECT_EQ(s3.nbArcs(), 7u);
  // Nodes by their offset from the root's loads.
  using Offset = std::pair<double, double>;
  auto offsetOf = [&](int32_t node) {
    const auto& loads = c.dd.state(node).loads;
    return Offset{loads[0] - r[0], loads[1] - r[1]};
  };
  std::set<Offset> nodes;
  for (const int32_t v : nodesOf(c.dd)) nodes.insert(offsetOf(v));
  EXPECT_EQ(nodes, (std::set<Offset>{{0, 0}, {3, 5}, {4, 5}, {7, 7}}));
  EXPECT_EQ(c.dd.nbNodes(), 4u);
  std::multiset<std::tuple<Offset, Offset, unsigned>> arcs;
  for (const int32_t v : nodesOf(c.dd))
    for (const auto& [label, t] : outArcs(c.dd, v)) arcs.emplace(offsetOf(v), offsetOf(t), label);
  const std::multiset<std::tuple<Offset, Offset, unsigned>> expected{
      {{0, 0}, {3, 5}, 0u}, {{0, 0}, {4, 5}, 1u}, {{0, 0}, {4, 5}, 3u}, {{3, 5}, {4, 5}, 3u},
      {{3, 5}, {7, 7}, 1u}, {{4, 5}, {7, 7}, 2u}};
  EXPECT_EQ(arcs, expected);
  EXPECT_EQ(c.dd.terminal(), -1);
}

bool hasParallelArcs(const Diagram& dd) {
  std::set<std::tuple<int32_t, int32_t, unsigned>> seen;
  for (const int32_t v : nodesOf(dd))
    for (const auto& [label, t] : outArcs(dd, v))
      if (!seen.emplace(v, t, label).second) return true;
  return false;
}

TEST(PackingSubDiagramTest, EdgeCaseInstances) {
  struct Case {
    const char* name;
    Instance inst;
    bool merges;
    bool parallel;
  };
  std::vector<Case> cases;
  {
    Instance i;  // two step-3 arcs that join the same pair once merged
    i.nbItems = 6;
    i.weights = {{6, 2, 3, 2, 3, 3}};
    i.capacities = {{14}, {12}};
    cases.push_back({"parallel arcs", i, true, true});
  }
  {
    Instance i;  // canonical loads that differ while the reaching loads agree
    i.nbItems = 3;
    i.weights = {{6, 2, 3}};
    i.capacities = {{4}, {9}};
    cases.push_back({"two bin types", i, true, false});
  }
  {
    Instance i;  // a single item: nothing to merge
    i.nbItems = 1;
    i.weights = {{3}};
    i.capacities = {{10}};
    cases.push_back({"one item", i, false, false});
  }
  {
    Instance i;  // nodes merge by loads and colours together
    i.nbItems = 3;
    i.weights = {{2, 2, 2}};
    i.colors = {{0}, {1}, {0}};
    i.capacities = {{10}};
    i.maxColors = {1};
    cases.push_back({"colours", i, true, false});
  }
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Seen seen;
    expectOracle(k.inst, seen);
    Compiled c(k.inst);
    ASSERT_EQ(c.result, 1);
    EXPECT_FALSE(hasParallelArcs(c.dd.step3()));
    EXPECT_EQ(hasParallelArcs(c.dd), k.parallel);
    EXPECT_EQ(c.dd.nbNodes() < c.dd.step3().nbNodes(), k.merges);
  }
}

// A listener that stops a diagram at its n-th tick (never when n is -1).
class StopAt final : public VrpColElimCallback<PackingCompressedState, unsigned> {
public:
  StopAt(Diagram& dd, int at) : dd(dd), at(at) {}
  void tick() override {
    if (++ticks == at) dd.stop();
  }
  void newBound(std::pair<double, double>) override {}
  void synchronize() override {}
  void incumbentFlow(std::optional<FlowSolution<PackingCompressedState, unsigned>>&) override {}
  Diagram& dd;
  int at;
  int ticks = 0;
};

TEST(PackingSubDiagramTest, TicksOfTheStep3DiagramReachTheListenersAndAStopEndsEitherPass) {
  Instance i;
  i.nbItems = 6;
  i.weights = {{5, 4, 4, 3, 2, 1}};
  i.capacities = {{9}, {11}};
  PackingModel model = build(i);
  PackingDynamicProgram program(model);
  int step3Ticks = 0;
  unsigned step3Nodes = 0;
  {
    PackingStep3DecisionDiagram alone(model, program.items);
    StopAt counter(alone, -1);
    alone.addListener(&counter);
    ASSERT_EQ(alone.compile(), 1);
    step3Ticks = counter.ticks;
    step3Nodes = alone.nbNodes();
  }
  unsigned fullNodes = 0, fullArcs = 0;
  {
    PackingSubDecisionDiagram dd(model, program.items);
    StopAt counter(dd, -1);
    dd.addListener(&counter);
    ASSERT_EQ(dd.compile(), 1);
    // The step-3 ticks, then one per step-3 node in each pass.
    EXPECT_EQ(counter.ticks, step3Ticks + 2 * static_cast<int>(step3Nodes));
    fullNodes = dd.nbNodes();
    fullArcs = dd.nbArcs();
  }
  ASSERT_GT(fullArcs, 0u);
  const int firstPass = step3Ticks + 1;
  const int secondPass = step3Ticks + static_cast<int>(step3Nodes) + 1;
  struct Case {
    int at;
    int result;
    bool noNodes;   // stopped before any node was made
    bool allNodes;  // the first pass completed
  };
  for (const Case& k : {Case{1, 2, true, false}, Case{step3Ticks, 2, true, false}, Case{firstPass, 2, true, false},
                        Case{secondPass - 1, 2, false, false}, Case{secondPass, 2, false, true},
                        Case{secondPass + 1, 2, false, true}}) {
    SCOPED_TRACE(k.at);
    PackingSubDecisionDiagram dd(model, program.items);
    StopAt stopper(dd, k.at);
    dd.addListener(&stopper);
    EXPECT_EQ(dd.compile(), k.result);
    if (k.noNodes) {
      EXPECT_EQ(dd.nbNodes(), 0u);
    }
    if (k.allNodes) {
      EXPECT_EQ(dd.nbNodes(), fullNodes);
    }
    if (!k.noNodes && !k.allNodes) {
      EXPECT_GT(dd.nbNodes(), 0u);
    }
    if (k.at < secondPass) {
      EXPECT_EQ(dd.nbArcs(), 0u);
    }
    EXPECT_LT(dd.nbArcs(), fullArcs);
  }
  // A stop before compiling reaches the step-3 diagram too.
  PackingSubDecisionDiagram dd(model, program.items);
  dd.stop();
  EXPECT_EQ(dd.compile(), 2);
  EXPECT_EQ(dd.step3().nbNodes(), 0u);
  EXPECT_EQ(dd.nbNodes(), 0u);
}

class Collect final : public TraceHandler {
public:
  void write(const char* text, std::int32_t length) override { all.append(text, static_cast<std::size_t>(length)); }
  std::string all;
};

TEST(PackingSubDiagramTest, TraceCountsTheRebuiltNodesAndArcs) {
  Instance i;
  i.nbItems = 4;
  i.weights = {{6, 5, 5, 4}};
  i.capacities = {{10}};
  Collect handler;
  TraceContext context;
  context.channel(TraceChannel::Vrp) = {3, &handler};
  ScopedTraceContext scope(&context);
  Compiled c(i);
  ASSERT_EQ(c.result, 1);
  std::ostringstream line;
  line << "Column elimination (packing model): Step 4 DD compilation (" << c.dd.nbNodes() << " nodes, "
       << c.dd.nbArcs() << " arcs)\n";
  EXPECT_NE(handler.all.find(line.str()), std::string::npos) << handler.all;
  EXPECT_LT(handler.all.find("Step 3 DD compilation"), handler.all.find("Step 4 DD compilation"));
}

TEST(PackingSubDiagramTest, IntermediateCallbackCallsItsFunctionOnTicksOnly) {
  int calls = 0;
  std::function<void()> function = [&calls] { ++calls; };
  PackingIntermediateCallback callback(std::move(function));
  EXPECT_FALSE(function);
  callback.tick();
  callback.tick();
  callback.newBound({1.0, 2.0});
  callback.synchronize();
  std::optional<FlowSolution<PackingCompressedState, unsigned>> solution;
  callback.incumbentFlow(solution);
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(solution.has_value());
  PackingIntermediateCallback empty{std::function<void()>{}};
  EXPECT_THROW(empty.tick(), std::bad_function_call);
}

}  // namespace packing_sub_diagram_test
}  // namespace vorlan
