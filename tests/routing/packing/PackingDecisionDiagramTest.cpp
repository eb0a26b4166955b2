/*
 * Compiles small packing instances into decision diagrams and checks that root-to-terminal paths
 * stand for the feasible bins at the right costs. The main test collects bins twice, by walking
 * the paths and by enumerating item subsets, and compares the two sets. Identical items share a
 * group and are handed out in a fixed order, so both sides reduce a bin to the same representative
 * before comparing. Further tests look at single arcs, at turning flows into packings and bins
 * into labels, at stopping or limiting a compilation, and at the text written for drawings.
 */
#include "routing/packing/PackingDecisionDiagram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "diagrams/SolutionTracing.h"
#include "routing/packing/PackingTestInstances.h"

namespace vorlan {
namespace packing_decision_diagram_test {

using namespace packing_test;

// Keeps a model together with the diagram built on it. The model is declared first, so it is
// constructed before the diagram and destroyed after it. Passing false for compileNow leaves the
// diagram uncompiled, which gives a test the chance to add a listener, request a stop or set an
// arc limit first.
struct Compiled {
  explicit Compiled(const Instance& inst, bool compileNow = true) : model(build(inst)) {
    dd = std::make_unique<PackingDecisionDiagram>(model, std::make_unique<PackingDynamicProgram>(model));
    if (compileNow) result = dd->compile();
  }
  PackingModel model;
  std::unique_ptr<PackingDecisionDiagram> dd;
  // The value of compile(): the tests expect 1 for a complete diagram, 2 after a stop and 3 when
  // the arc limit is exceeded. It stays 0 when the constructor does not compile.
  int result = 0;
};

std::vector<int32_t> outArcs(const PackingDecisionDiagram& dd, int32_t node) {
  std::vector<int32_t> arcs;
  // Returning false lets the iteration go on to the next arc. Collecting the ids first also means
  // that callers recurse over a plain vector and not from inside the callback.
  dd.forEachOutArc(node, [&](int32_t arc) {
    arcs.push_back(arc);
    return false;
  });
  return arcs;
}

std::vector<int32_t> nodesOfKind(const PackingDecisionDiagram& dd, std::uint32_t kind) {
  std::vector<int32_t> nodes;
  for (lemon::ListDigraph::NodeIt v(dd.graph()); v != lemon::INVALID; ++v)
    if (dd.state(dd.graph().id(v)).kind == kind) nodes.push_back(dd.graph().id(v));
  return nodes;
}

// A bin as its sorted item list and its bin type.
using Bin = std::pair<std::vector<std::uint32_t>, std::uint32_t>;

// Every root-to-terminal path as the bin it holds (the k-th item arc of a
// group takes the group's k-th item), with the cheapest path cost of each
// bin; paths cheaper than their bin are problems.
std::set<Bin> pathBins(const Compiled& c, std::vector<std::string>& problems, std::map<Bin, double>& cheapest) {
  const PackingDecisionDiagram& dd = *c.dd;
  const PackingItemOrder& order = dd.program().items;
  std::set<Bin> bins;
  std::map<std::uint32_t, std::uint32_t> taken;  // group -> items taken on the current path
  std::vector<std::uint32_t> items;
  // A generic lambda cannot name itself, so it receives itself as its first argument. The vectors
  // items and taken describe the current path and must be restored after each branch.
  const auto walk = [&](auto&& self, int32_t node, double cost) -> void {
    if (node == dd.terminal()) return;
    for (const int32_t arc : outArcs(dd, node)) {
      const PackingLabel l = dd.label(arc);
      const int32_t next = dd.target(arc);
      if (l.kind == kPackingItem) {
        // The label holds the position where the group starts in the item order, and k counts how
        // often this path took the group before. With the order 3, 0, 2, 1 and a group starting at
        // 0, the first take yields item 3 and the second item 0.
        const std::uint32_t k = taken[l.value]++;
        const std::uint32_t p = l.value + k;
        // Merged nodes let a path take a group more often than it is large:
        // the flow constraint of the group keeps such a path from carrying
        // flow, so it stands for no bin.
        if (p < order.groupEnd.at(l.value)) {
          items.push_back(order.itemOrder[p]);
          self(self, next, cost + dd.cost(arc));
          items.pop_back();
        }
        // This runs whether or not the branch was followed, because the count went up in both
        // cases.
        --taken[l.value];
      } else if (l.kind == kPackingCloseBin) {
        // Sorting a copy leaves items in path order, which the pop_back calls of the outer levels
        // depend on.
        std::vector<std::uint32_t> sorted = items;
        std::sort(sorted.begin(), sorted.end());
        bins.insert({sorted, l.value});
        // Skips alone also lead to an empty bin, at the opening cost: a path
        // never costs less than its bin, and its cheapest path costs the bin.
        const double pathCost = cost + dd.cost(arc);
        const double expected = c.model.binCost(sorted, l.value);
        if (pathCost < expected - 1e-9) {
          problems.push_back("path cost " + std::to_string(pathCost) + " below the bin cost " + std::to_string(expected));
        }
        // Several paths can hold the same bin, for instance with different skips, so the minimum
        // over all of them is kept.
        auto [it, inserted] = cheapest.emplace(Bin{sorted, l.value}, pathCost);
        if (!inserted) it->second = std::min(it->second, pathCost);
        self(self, next, cost + dd.cost(arc));
      } else {
        self(self, next, cost + dd.cost(arc));
      }
    }
  };
  walk(walk, dd.root(), 0.0);
  return bins;
}

// The bins a path may hold: every item set that bin type t holds, up to the
// interchangeability of identical items (the lowest items of each group
// first, as the diagram hands them out).
std::set<Bin> feasibleBins(const Instance& inst, const PackingDecisionDiagram& dd) {
  const PackingItemOrder& order = dd.program().items;
  std::set<Bin> bins;
  // The masks cover the empty set too, since a path may open a bin and close it with nothing
  // inside.
  for (std::uint32_t mask = 0; mask < (1u << inst.nbItems); ++mask) {
    std::vector<std::uint32_t> items;
    std::map<std::uint32_t, std::uint32_t> perGroup;
    for (std::uint32_t i = 0; i < inst.nbItems; ++i)
      if (mask & (1u << i)) ++perGroup[order.groupStart[static_cast<std::size_t>(order.itemPosition[i])]];
    // Only the number of items per group survives from the mask; the actual items are the first k
    // of the group. If items 0 and 3 are identical and 3 comes first, the masks {0} and {3} both
    // become the bin {3}, and the set keeps it once.
    for (const auto& [g, k] : perGroup)
      for (std::uint32_t q = 0; q < k; ++q) items.push_back(order.itemOrder[g + q]);
    std::sort(items.begin(), items.end());
    for (std::size_t t = 0; t < inst.types.size(); ++t)
      if (binFits(inst, items, t)) bins.insert({items, static_cast<std::uint32_t>(t)});
  }
  return bins;
}

std::string toString(const Bin& bin) {
  std::ostringstream out;
  out << "type " << bin.second << " {";
  for (const std::uint32_t i : bin.first) out << i << ' ';
  out << '}';
  return out.str();
}

TEST(PackingDecisionDiagramTest, PathsAreExactlyTheFeasibleBinsAtTheirCostsOnRandomInstances) {
  std::mt19937 rng(31122026);
  int checked = 0;
  for (int trial = 0; trial < 250; ++trial) {
    Instance inst = randomInstance(rng);
    std::uniform_int_distribution<int> costDist(0, 3);
    // The costs are drawn from 0 to 3, so types that open for free are covered as well.
    for (TypeSpec& t : inst.types) t.openingCost = costDist(rng);
    SCOPED_TRACE(toString(inst));
    Compiled c(inst);
    ASSERT_EQ(c.result, 1);
    EXPECT_EQ(c.dd->subDiagram(), nullptr);
    std::vector<std::string> problems;
    std::map<Bin, double> cheapest;
    const std::set<Bin> paths = pathBins(c, problems, cheapest);
    for (const std::string& p : problems) ADD_FAILURE() << p;
    // The walk only reports paths that are too cheap. This check adds the other side: at least one
    // path of each bin must reach its exact cost.
    for (const auto& [bin, cost] : cheapest) {
      EXPECT_NEAR(cost, c.model.binCost(bin.first, bin.second), 1e-9) << toString(bin);
    }
    const std::set<Bin> expected = feasibleBins(inst, *c.dd);
    // The two loops check inclusion in both directions, so a failure tells a bin the diagram lost
    // from one it should not hold.
    for (const Bin& b : expected) EXPECT_TRUE(paths.count(b)) << "missing bin " << toString(b);
    for (const Bin& b : paths) EXPECT_TRUE(expected.count(b)) << "infeasible bin " << toString(b);
    ++checked;
  }
  EXPECT_EQ(checked, 250);
}

TEST(PackingDecisionDiagramTest, OpeningClosingAndTerminalArcs) {
  Instance inst;
  inst.nbItems = 3;
  inst.nbBins = 3;
  inst.countsBins = true;
  inst.weights = {{6, 3, 3}};
  inst.types = {simpleType({10}, 3, {})};
  Compiled c(inst);
  ASSERT_EQ(c.result, 1);
  const PackingDecisionDiagram& dd = *c.dd;

  const std::vector<int32_t> rootArcs = outArcs(dd, dd.root());
  ASSERT_EQ(rootArcs.size(), 1u);
  EXPECT_EQ(dd.label(rootArcs[0]), (PackingLabel{kPackingOpenBin, 0}));
  EXPECT_EQ(dd.cost(rootArcs[0]), 0.0);
  EXPECT_EQ(dd.capacity(rootArcs[0]), 3);

  const int32_t open = dd.target(rootArcs[0]);
  bool emptyBin = false;
  // Closing straight away costs 0, while each other arc out of the open node must cost 1, a skip
  // included. A bin left empty by skips alone therefore still pays for its opening.
  for (const int32_t arc : outArcs(dd, open)) {
    const PackingLabel l = dd.label(arc);
    if (l.kind == kPackingCloseBin) {
      emptyBin = true;
      EXPECT_EQ(dd.cost(arc), 0.0) << "an empty bin costs nothing";
    } else {
      EXPECT_EQ(dd.cost(arc), 1.0) << "the first item arc carries the opening cost";
    }
  }
  EXPECT_TRUE(emptyBin);

  // The two items of weight 3 form one group: its item arcs carry up to 2.
  const std::uint32_t group = dd.program().items.groupStart[static_cast<std::size_t>(dd.program().items.itemPosition[1])];
  for (lemon::ListDigraph::ArcIt a(dd.graph()); a != lemon::INVALID; ++a) {
    const int32_t arc = dd.graph().id(a);
    if (dd.label(arc).kind == kPackingItem && dd.label(arc).value == group) {
      EXPECT_EQ(dd.capacity(arc), 2);
    }
  }

  const std::vector<int32_t> closed = nodesOfKind(dd, kPackingCloseBin);
  ASSERT_EQ(closed.size(), 1u);
  const std::vector<int32_t> toTerminal = outArcs(dd, closed[0]);
  ASSERT_EQ(toTerminal.size(), 1u) << "one terminal arc however many nodes close into it";
  EXPECT_EQ(dd.label(toTerminal[0]), (PackingLabel{kPackingTerminal, 3}));
  EXPECT_EQ(dd.target(toTerminal[0]), dd.terminal());
  EXPECT_EQ(dd.cost(toTerminal[0]), 0.0);
}

TEST(PackingDecisionDiagramTest, AForbiddenItemGetsNoItemArcsInItsFamilyButSkipsRemain) {
  Instance inst;
  inst.nbItems = 3;
  inst.nbBins = 2;
  inst.weights = {{5, 4, 2}};
  // The two types differ in capacity and in their forbidden items; only the second one excludes
  // item 2.
  TypeSpec a = simpleType({10}, 1, {});
  TypeSpec b = simpleType({9}, 1, {});
  b.forbidden = {2};
  inst.types = {a, b};
  Compiled c(inst);
  ASSERT_EQ(c.result, 1);
  const PackingDecisionDiagram& dd = *c.dd;
  const std::uint32_t familyB = dd.program().familyOfBinType[1];
  // If both types shared a family, the check below could not tell the arcs of one from those of
  // the other.
  ASSERT_NE(dd.program().familyOfBinType[0], familyB);
  const std::uint32_t forbiddenGroup =
      dd.program().items.groupStart[static_cast<std::size_t>(dd.program().items.itemPosition[2])];
  int skipsInB = 0;
  int forbiddenInA = 0;
  for (lemon::ListDigraph::ArcIt arc(dd.graph()); arc != lemon::INVALID; ++arc) {
    const int32_t id = dd.graph().id(arc);
    const PackingState& from = dd.state(dd.source(id));
    const PackingLabel l = dd.label(id);
    // Only arcs that leave an open-bin or item node decide about an item, so arcs from the root
    // and from closed bins are passed over.
    if (from.kind != kPackingOpenBin && from.kind != kPackingItem) continue;
    if (from.family == familyB) {
      EXPECT_FALSE(l.kind == kPackingItem && l.value == forbiddenGroup);
      skipsInB += l.kind == kPackingSkip;
    } else {
      forbiddenInA += l.kind == kPackingItem && l.value == forbiddenGroup;
    }
  }
  // Without these counts the test would also pass on a diagram that has no skips in the second
  // family, or one that offers item 2 to neither type.
  EXPECT_GT(skipsInB, 0);
  EXPECT_GT(forbiddenInA, 0);
}

// A flow solution over the paths of the given bins, with the given flows.
FlowSolution<PackingState, PackingLabel> flowOf(const PackingDecisionDiagram& dd,
                                                const std::vector<std::pair<Bin, double>>& bins) {
  FlowSolution<PackingState, PackingLabel> flow;
  for (const auto& [bin, x] : bins) {
    // A solution is indexed by bin type, so it needs one entry more than the index of this bin's
    // type; the entries before it stay empty.
    DiagramSolution one(bin.second + 1);
    one[bin.second].push_back(std::vector<int32_t>(bin.first.begin(), bin.first.end()));
    FlowSolution<PackingState, PackingLabel> traced;
    pathsOfSolution(dd, one, traced);
    // A bin that does not trace to exactly one path is reported and left out of the flow, and the
    // remaining bins are still added.
    EXPECT_EQ(traced.paths.size(), 1u) << toString(bin);
    if (traced.paths.size() == 1) flow.addPath(traced.paths[0], x);
  }
  return flow;
}

struct ExtractCase {
  const char* name;
  bool optional;
  std::vector<std::pair<Bin, double>> flows;
  bool expected;
  // The expected bins are compared even when the extraction fails, so they describe the partial
  // result. Types at the end may be left out, in which case nothing is checked for them.
  std::vector<std::vector<std::vector<std::int32_t>>> bins;  // per bin type
};

TEST(PackingDecisionDiagramTest, ExtractSolutionHandsOutGroupItemsInOrder) {
  // Items 0 and 3 are identical (weight 4), 1 and 2 too (weight 3); the item
  // order puts 3 before 0 and 2 before 1 (checked below), and identical
  // items are handed out in that order.
  const std::vector<ExtractCase> cases = {
      {"a flow of 2.9999995 asks three items of a group of two", false,
       {{{{0}, 0}, 2.9999995}, {{{1, 2}, 0}, 1.0}},
       false,
       {{{3}, {0}}}},
      {"an integral packing", false,
       {{{{0, 1}, 0}, 2.0}},
       true,
       {{{3, 2}, {0, 1}}}},
      {"a flow of 1.0000004 gives one bin", false,
       {{{{0, 3}, 0}, 1.0000004}, {{{1, 2}, 0}, 1.0}},
       true,
       {{{3, 0}, {2, 1}}}},
      {"a flow of 0.5 gives none", false, {{{{0, 3, 1, 2}, 1}, 0.5}}, false, {{}, {}}},
      {"optional items may stay out", true, {{{{0, 1}, 0}, 1.0}}, true, {{{3, 2}}}},
      {"mandatory items may not", false, {{{{0, 1}, 0}, 1.0}}, false, {{{3, 2}}}},
  };
  for (const ExtractCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    Instance inst;
    inst.nbItems = 4;
    inst.nbBins = 4;
    inst.optional = tc.optional;
    inst.weights = {{4, 3, 3, 4}};
    // The first type holds two items of any weights here, at most 4 + 4 = 8. The second holds all
    // four, 4 + 3 + 3 + 4 = 14, as the case with half a unit of flow needs.
    inst.types = {simpleType({8}, 3, {}), simpleType({14}, 1, {})};
    Compiled c(inst);
    ASSERT_EQ(c.result, 1);
    // The expected bins are written for this order. A flow of 2 on the bin {0, 1} takes the first
    // item of each group for its first unit, giving {3, 2}, and the second item of each for the
    // next, giving {0, 1}.
    ASSERT_EQ(c.dd->program().items.itemOrder, (std::vector<std::uint32_t>{3, 0, 2, 1}));
    const FlowSolution<PackingState, PackingLabel> flow = flowOf(*c.dd, tc.flows);
    DiagramSolution solution;
    EXPECT_EQ(c.dd->extractSolution(flow, solution), tc.expected);
    // There is one entry per bin type even when no bin was extracted, and the loop below indexes
    // into it.
    ASSERT_EQ(solution.size(), 2u);
    for (std::size_t t = 0; t < tc.bins.size(); ++t) EXPECT_EQ(solution[t], tc.bins[t]) << "type " << t;
  }
}

TEST(PackingDecisionDiagramTest, SolutionLabelsFollowTheBinOrAreEmpty) {
  Instance inst;
  inst.nbItems = 4;
  inst.nbBins = 2;
  inst.weights = {{4, 3, 3, 4}};
  inst.types = {simpleType({8}, 2, {})};
  Compiled c(inst);
  ASSERT_EQ(c.result, 1);
  const PackingDecisionDiagram& dd = *c.dd;
  std::vector<PackingLabel> labels;
  dd.solutionLabels({3, 2}, 0, labels);
  // The shortest sequence is open, two items, close and terminal. Skips may lengthen it, which is
  // why item labels are counted separately below and only the ends are compared exactly.
  ASSERT_GE(labels.size(), 5u);
  EXPECT_EQ(labels.front(), (PackingLabel{kPackingOpenBin, 0}));
  EXPECT_EQ(labels[labels.size() - 2], (PackingLabel{kPackingCloseBin, 0}));
  EXPECT_EQ(labels.back(), (PackingLabel{kPackingTerminal, 4}));
  int itemLabels = 0;
  for (const PackingLabel& l : labels) itemLabels += l.kind == kPackingItem;
  EXPECT_EQ(itemLabels, 2);

  // The vector still holds the labels of the previous call, so an empty result shows that a bin
  // without a path clears it.
  dd.solutionLabels({0, 3, 1}, 0, labels);  // 11 > 8
  EXPECT_TRUE(labels.empty());
  dd.solutionLabels({0}, 7, labels);  // no such bin type
  EXPECT_TRUE(labels.empty());
  dd.solutionLabels({}, 0, labels);  // the empty bin
  // The empty bin closes directly after opening and needs no skip labels. The terminal label
  // carries 4, as it does for the filled bin above.
  EXPECT_EQ(labels, (std::vector<PackingLabel>{{kPackingOpenBin, 0}, {kPackingCloseBin, 0}, {kPackingTerminal, 4}}));
}

// Counts ticks and calls of the other callbacks separately, and can stop the diagram at a chosen
// tick. The diagram is only borrowed and must be set whenever stopAt is positive.
class TickCounter final : public VrpColElimCallback<PackingState, PackingLabel> {
public:
  void tick() override {
    ++ticks;
    // Comparing for equality requests the stop once, at that tick; a stopAt of 0 never stops.
    if (stopAt > 0 && ticks == stopAt) dd->stop();
  }
  void newBound(std::pair<double, double>) override { ++other; }
  void synchronize() override { ++other; }
  void incumbentFlow(std::optional<FlowSolution<PackingState, PackingLabel>>&) override { ++other; }
  int ticks = 0;
  int other = 0;
  int stopAt = 0;
  PackingDecisionDiagram* dd = nullptr;
};

Instance mediumInstance() {
  Instance inst;
  inst.nbItems = 8;
  inst.nbBins = 8;
  // The weights add up to 33 and only the two items of weight 5 can share a group, so the diagram
  // has enough steps and arcs for the tick and limit tests.
  inst.weights = {{7, 6, 5, 5, 4, 3, 2, 1}};
  inst.types = {simpleType({10}, 4, {}), simpleType({12}, 4, {})};
  return inst;
}

TEST(PackingDecisionDiagramTest, TicksOfTheInnerDiagramsReachTheListenersAndStopsEndTheCompilation) {
  {
    Compiled c(mediumInstance(), false);
    TickCounter counter;
    c.dd->addListener(&counter);
    ASSERT_EQ(c.dd->compile(), 1);
    EXPECT_GT(counter.ticks, 10);
    // Compiling may report progress but must not call the callbacks for bounds, synchronisation or
    // incumbents.
    EXPECT_EQ(counter.other, 0);
  }
  {
    Compiled c(mediumInstance(), false);
    // The request comes before compile() starts and must still be seen by it, not reset at the
    // beginning.
    c.dd->stop();
    EXPECT_EQ(c.dd->compile(), 2);
    EXPECT_NE(c.dd->subDiagram(), nullptr) << "a stopped compilation keeps its sub-diagram";
    EXPECT_EQ(c.dd->nbNodes(), 0u) << "nothing is created when the sub-diagram did not complete";
  }
  // Stops raised from a listener at every point of the compilation.
  Compiled full(mediumInstance());
  // Counts the ticks of an undisturbed run to learn how far the stopping points below may go.
  TickCounter total;
  {
    Compiled c(mediumInstance(), false);
    c.dd->addListener(&total);
    ASSERT_EQ(c.dd->compile(), 1);
  }
  // The step is at least 1 and otherwise a twelfth of the ticks, rounded down. With 30 ticks it is
  // 2, and stops come at 1, 3, 5 and so on up to 29. Each stop uses a fresh diagram, and every one
  // must end in 2, however late it comes.
  for (int at = 1; at <= total.ticks; at += std::max(1, total.ticks / 12)) {
    SCOPED_TRACE("stop at tick " + std::to_string(at));
    Compiled c(mediumInstance(), false);
    TickCounter counter;
    counter.stopAt = at;
    counter.dd = c.dd.get();
    c.dd->addListener(&counter);
    EXPECT_EQ(c.dd->compile(), 2);
  }
}

TEST(PackingDecisionDiagramTest, MoreArcsThanTheLimitEndTheCompilationWithThree) {
  Compiled c(mediumInstance(), false);
  c.dd->setArcLimit(5);
  EXPECT_EQ(c.dd->compile(), 3);
  Compiled d(mediumInstance(), false);
  // The same instance under a generous limit completes, so it is the number of arcs that ended the
  // first run and not the mere presence of a limit.
  d.dd->setArcLimit(1'000'000);
  EXPECT_EQ(d.dd->compile(), 1);
}

TEST(PackingDecisionDiagramTest, DotRecordsOfStatesAndLabels) {
  PackingState item;
  item.kind = kPackingItem;
  item.family = 1;
  item.loads = {2.5, 3};
  VrpBitset colors(4);
  colors.set(0);
  colors.set(3);
  item.colors = {colors};
  PackingState closed;
  closed.kind = kPackingCloseBin;
  closed.family = 1;
  closed.binType = 2;
  // The fields are kind, loads, colours, family and bin type, and the colour field disappears when
  // a state has no colour sets. Angle brackets and braces have a meaning of their own in Graphviz
  // record labels and need a backslash, which is doubled in the C++ literal.
  const std::vector<std::pair<PackingState, std::string>> states = {
      {PackingState{}, "root|\\<\\>|0|0"},
      {item, "item|\\<2.5,3\\>|\\{0,3\\}|1|0"},
      {closed, "close_bin|\\<\\>|1|2"},
  };
  for (const auto& [state, expected] : states) {
    std::ostringstream out;
    writeDotLabel(out, state);
    EXPECT_EQ(out.str(), expected);
  }
  // Opening and closing arcs print the same member_id form, skip and terminal arcs leave their
  // value out, and an unknown kind prints nothing.
  const std::vector<std::pair<PackingLabel, std::string>> labels = {
      {{kPackingOpenBin, 3}, "member_id(3)"}, {{kPackingItem, 5}, "item(5)"},       {{kPackingSkip, 9}, "skip"},
      {{kPackingCloseBin, 1}, "member_id(1)"}, {{kPackingTerminal, 9}, "terminal"}, {{9, 9}, ""},
  };
  for (const auto& [label, expected] : labels) {
    std::ostringstream out;
    writeDotLabel(out, label);
    EXPECT_EQ(out.str(), expected);
  }
}

TEST(PackingDecisionDiagramTest, AZeroWeightItemKeepsItsTakeArcAndTheDiagramStaysAcyclic) {
  // Taking the item of weight 0 leaves loads and colours as they are: the
  // node it leads to must stay apart from the node it leaves.
  Instance inst;
  inst.nbItems = 3;
  inst.nbBins = 1;
  inst.weights = {{5, 0, 0}};
  inst.nbColors = 2;
  inst.colors = {{{0}, {0}, {1}}};
  TypeSpec type = simpleType({11}, 1, {});
  // Two colours are allowed and the weights add up to 5, so all three items fit together. Item 1
  // repeats the colour of item 0, so taking it after item 0 changes neither load nor colours.
  type.maxColors = {2};
  inst.types = {type};
  Compiled c(inst);
  ASSERT_EQ(c.result, 1);
  std::vector<std::string> problems;
  std::map<Bin, double> cheapest;
  const std::set<Bin> paths = pathBins(c, problems, cheapest);
  EXPECT_TRUE(problems.empty());
  EXPECT_TRUE(paths.count(Bin{{0, 1, 2}, 0}));
  EXPECT_TRUE(paths.count(Bin{{1}, 0}));
  // A take arc that led back to its own node would be a cycle, and a graph with a cycle has no
  // topological order.
  EXPECT_NO_THROW(c.dd->topologicalOrder());
}

}  // namespace packing_decision_diagram_test
}  // namespace vorlan
