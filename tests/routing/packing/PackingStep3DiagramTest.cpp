#include "routing/packing/PackingStep3Diagram.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/NumericHelpers.h"
#include "core/TraceContext.h"
#include "routing/packing/PackingDynamicProgram.h"

namespace vorlan {
namespace packing_step3_diagram_test {

// ---- instances ------------------------------------------------------------------

struct Instance {
  std::vector<std::vector<double>> weights;                    // [constraint][item]
  std::vector<std::vector<std::uint32_t>> colors;              // [item]: one colour constraint when non-empty
  std::uint32_t nbColors = 3;
  std::vector<std::vector<double>> capacities;                 // [type][constraint]
  std::vector<std::uint32_t> maxColors;                        // [type], with colours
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
  // Items without a colour still need sets of the constraint's size.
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
// colours stay within the constraint's largest limit.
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
      for (std::size_t j = 0; j < loads.size(); ++j)
        loads[j] += counts[g] * model.capacityConstraints[j].weights[item];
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

// The contents of every path from the root, ending at any node (later
// stages close a bin from every node); a take arc adds one item of the group
// its label names, a skip arc (label nbItems) adds nothing. Paths longer than
// the items allow (a cycle) set tooLong.
void collectContents(const PackingStep3DecisionDiagram& dd, unsigned nbItems, int32_t node, const Content& content,
                     unsigned depth, std::set<Content>& out, bool& tooLong) {
  out.insert(content);
  if (depth > 2 * nbItems + 1) {
    tooLong = true;
    return;
  }
  std::vector<std::pair<unsigned, int32_t>> arcs;
  dd.forEachOutArc(node, [&](int32_t arc) {
    arcs.emplace_back(dd.label(arc), dd.target(arc));
    return false;
  });
  for (const auto& [label, target] : arcs) {
    Content next = content;
    if (label != nbItems) next[label] += 1;
    collectContents(dd, nbItems, target, next, depth + 1, out, tooLong);
  }
}

// Compiles the diagram of an instance.
struct Compiled {
  explicit Compiled(const Instance& inst) : model(build(inst)), program(model), dd(model, program.items) {
    result = dd.compile();
  }
  PackingModel model;
  PackingDynamicProgram program;
  PackingStep3DecisionDiagram dd;
  int result = 0;
};

// Every pair of live nodes holds different states.
bool statesUnique(const PackingStep3DecisionDiagram& dd) {
  std::vector<int32_t> nodes;
  for (lemon::ListDigraph::NodeIt v(dd.graph()); v != lemon::INVALID; ++v) nodes.push_back(dd.graph().id(v));
  for (std::size_t a = 0; a < nodes.size(); ++a)
    for (std::size_t b = a + 1; b < nodes.size(); ++b)
      if (PackingCompressedStateEqual{}(dd.state(nodes[a]), dd.state(nodes[b]))) return false;
  return true;
}

// Every feasible content has a path. The diagram is a relaxation: partial
// bins of different positions that share a node share their arcs too, so a
// path may combine them into a content no bin holds (an item taken twice);
// such paths are counted, not rejected. Items that change neither a load nor
// a colour set fold their take arcs into the node itself (dropped), so with
// exact false only the paths' side of the comparison is reported.
void expectOracle(const Instance& inst, bool exact = true, unsigned* relaxedInstances = nullptr) {
  SCOPED_TRACE(toString(inst));
  Compiled c(inst);
  ASSERT_EQ(c.result, 1);
  ASSERT_TRUE(c.dd.isLiveNode(c.dd.root()));
  std::set<Content> paths;
  bool tooLong = false;
  collectContents(c.dd, inst.nbItems, c.dd.root(), Content{}, 0, paths, tooLong);
  EXPECT_FALSE(tooLong);
  const std::set<Content> expected = bruteForce(c.model, c.program.items);
  if (exact) {
    for (const Content& x : expected) EXPECT_TRUE(paths.count(x)) << "feasible content without a path " << toString(x);
  }
  bool relaxed = false;
  for (const Content& x : paths) relaxed = relaxed || expected.count(x) == 0;
  if (relaxedInstances != nullptr && relaxed) ++*relaxedInstances;
  EXPECT_TRUE(statesUnique(c.dd));
  EXPECT_EQ(c.dd.terminal(), -1);
  // Labels: a group's first position for a take arc, the number of items
  // for a skip arc.
  for (lemon::ListDigraph::ArcIt a(c.dd.graph()); a != lemon::INVALID; ++a) {
    const unsigned label = c.dd.label(c.dd.graph().id(a));
    EXPECT_TRUE(label == inst.nbItems || (label < inst.nbItems && c.program.items.groupStart[label] == label))
        << "label " << label;
    EXPECT_EQ(c.dd.cost(c.dd.graph().id(a)), 0.0);
    EXPECT_EQ(c.dd.capacity(c.dd.graph().id(a)), 1);
  }
}

// ---- oracle ---------------------------------------------------------------------

TEST(PackingStep3DiagramTest, EveryFeasibleBinHasAPathOnRandomInstances) {
  std::mt19937 rng(20261231);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  unsigned relaxed = 0;
  for (int round = 0; round < 400; ++round) {
    Instance inst;
    inst.nbItems = static_cast<std::uint32_t>(pick(1, 6));
    // Positive weights: a take arc always lowers the canonical loads, so no
    // take folds into its own node.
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
    expectOracle(inst, true, &relaxed);
    if (::testing::Test::HasFailure()) return;
  }
  // Most small instances have no shared node that combines positions.
  EXPECT_LT(relaxed, 200u) << relaxed << " instances with relaxed paths";
}

// ---- edge cases -----------------------------------------------------------------

TEST(PackingStep3DiagramTest, EdgeCaseInstancesCoverTheFeasibleBins) {
  struct Case {
    const char* name;
    Instance inst;
    bool exact = true;
  };
  std::vector<Case> cases;
  {
    Instance i;  // no capacity constraint: nodes differ by colours only
    i.nbItems = 4;
    i.colors = {{0}, {1}, {2}, {0, 1}};
    i.capacities = {{}};
    i.maxColors = {2};
    cases.push_back({"colours only", i, false});
  }
  {
    Instance i;  // one run of identical items, the last and only group
    i.nbItems = 3;
    i.weights = {{2, 2, 2}};
    i.capacities = {{5}};
    cases.push_back({"one run", i});
  }
  {
    Instance i;  // runs of identical items of two sizes, two types
    i.nbItems = 6;
    i.weights = {{4, 4, 4, 3, 3, 1}};
    i.capacities = {{10}, {12}};
    cases.push_back({"runs", i});
  }
  {
    Instance i;  // an item fitting no bin
    i.nbItems = 2;
    i.weights = {{20, 1}};
    i.capacities = {{10}};
    cases.push_back({"too large", i});
  }
  {
    Instance i;  // two constraints pulling in different directions
    i.nbItems = 5;
    i.weights = {{5, 1, 3, 2, 2}, {1, 5, 2, 3, 2}};
    i.capacities = {{6, 9}, {9, 6}};
    cases.push_back({"two profiles", i});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectOracle(c.inst, c.exact);
  }
}

TEST(PackingStep3DiagramTest, WithoutCapacityConstraintsEveryLoadVectorIsIdZero) {
  Instance i;
  i.nbItems = 3;
  i.colors = {{0}, {1}, {0}};
  i.capacities = {{}};
  i.maxColors = {1};
  Compiled c(i);
  ASSERT_EQ(c.result, 1);
  EXPECT_EQ(c.dd.nbInternedLoads(), 0u);
  EXPECT_GT(c.dd.nbInternedColors(), 0u);
  for (lemon::ListDigraph::NodeIt v(c.dd.graph()); v != lemon::INVALID; ++v)
    EXPECT_TRUE(c.dd.state(c.dd.graph().id(v)).loads.empty());
  // Nodes differ by colours only: one per reachable colour set, {}, {0},
  // {1}, and a second {0}, which taking the second item of colour 0 leads
  // to (merged with the first, the take would be a dropped self-arc).
  EXPECT_EQ(c.dd.nbNodes(), 4u);
}

TEST(PackingStep3DiagramTest, WithoutColourConstraintsEveryColourVectorIsIdZero) {
  Instance i;
  i.nbItems = 3;
  i.weights = {{4, 3, 2}};
  i.capacities = {{6}};
  Compiled c(i);
  ASSERT_EQ(c.result, 1);
  EXPECT_EQ(c.dd.nbInternedColors(), 0u);
  EXPECT_GT(c.dd.nbInternedLoads(), 0u);
}

TEST(PackingStep3DiagramTest, QuantityListsOfTwoCapacities) {
  Instance i;
  i.nbItems = 2;
  i.weights = {{4, 3}};
  i.capacities = {{10}, {12}};
  Compiled c(i);
  ASSERT_EQ(c.result, 1);
  ASSERT_EQ(c.program.items.itemOrder, (std::vector<std::uint32_t>{0, 1}));
  const std::vector<std::pair<double, std::uint32_t>> expected{{0, 2}, {3, 1}, {4, 0}, {7, 0}};
  ASSERT_EQ(c.dd.quantities().size(), 1u);
  EXPECT_EQ(c.dd.quantities()[0], expected);
  EXPECT_EQ(c.dd.capacityProfiles(), (std::vector<std::vector<double>>{{10}, {12}}));
}

TEST(PackingStep3DiagramTest, LastGroupHasNoSkipAndANonFittingItemMakesALeaf) {
  struct Case {
    double weight;
    unsigned nodes;
    unsigned arcs;
  };
  for (const Case& k : {Case{3, 2, 1}, Case{11, 1, 0}}) {
    SCOPED_TRACE(k.weight);
    Instance i;
    i.nbItems = 1;
    i.weights = {{k.weight}};
    i.capacities = {{10}};
    Compiled c(i);
    ASSERT_EQ(c.result, 1);
    EXPECT_EQ(c.dd.nbNodes(), k.nodes);
    EXPECT_EQ(c.dd.nbArcs(), k.arcs);
    c.dd.forEachOutArc(c.dd.root(), [&](int32_t arc) {
      EXPECT_EQ(c.dd.label(arc), 0u);  // a take arc; never a skip
      return false;
    });
  }
}

TEST(PackingStep3DiagramTest, TakeArcsOfARunCarryItsFirstPositionAndSkipsLeaveTheRun) {
  Instance i;
  i.nbItems = 4;
  i.weights = {{3, 3, 3, 1}};
  i.capacities = {{20}};
  Compiled c(i);
  ASSERT_EQ(c.result, 1);
  ASSERT_EQ(c.program.items.groupStart, (std::vector<std::uint32_t>{0, 0, 0, 3}));
  // Walk the path taking the run: every take arc is labelled 0, and each of
  // the run's nodes skips past the run.
  int32_t node = c.dd.root();
  std::set<int32_t> skipTargets;
  for (int k = 0; k < 3; ++k) {
    int32_t take = -1;
    c.dd.forEachOutArc(node, [&](int32_t arc) {
      if (c.dd.label(arc) == 4u) skipTargets.insert(c.dd.target(arc));
      else if (c.dd.label(arc) == 0u) take = arc;
      else ADD_FAILURE() << "label " << c.dd.label(arc);
      return false;
    });
    ASSERT_NE(take, -1);
    node = c.dd.target(take);
  }
  // After the whole run only the last item (label 3) is left.
  c.dd.forEachOutArc(node, [&](int32_t arc) {
    EXPECT_EQ(c.dd.label(arc), 3u);
    return false;
  });
  // Whatever part of the run was taken, the last item still fits: the
  // partial bins past the run share one canonical node.
  EXPECT_EQ(skipTargets.size(), 1u);
}

// Counts the number of memo entries and nodes reported on the trace.
class Collect final : public TraceHandler {
public:
  void write(const char* text, std::int32_t length) override { all.append(text, static_cast<std::size_t>(length)); }
  std::string all;
};

TEST(PackingStep3DiagramTest, TraceCountsMemoEntriesAndSharesNodesAcrossPositions) {
  Instance i;
  // Positions 1 and 2 hold 5s: a bin of one 5 from either position ends as
  // the same canonical partial bin.
  i.nbItems = 4;
  i.weights = {{6, 5, 5, 4}};
  i.capacities = {{10}};
  Collect handler;
  TraceContext context;
  context.channel(TraceChannel::Vrp) = {3, &handler};
  ScopedTraceContext scope(&context);
  Compiled c(i);
  ASSERT_EQ(c.result, 1);
  EXPECT_TRUE(statesUnique(c.dd));
  EXPECT_GT(c.dd.memoSize(), static_cast<std::size_t>(c.dd.nbNodes()));
  std::ostringstream dp;
  dp << "Column elimination (packing model): DP initialized (" << c.dd.memoSize() << " states, "
     << c.dd.nbInternedLoads() << " distinct quantities, " << c.dd.nbInternedColors() << " distinct colors)";
  EXPECT_NE(handler.all.find(dp.str()), std::string::npos) << handler.all;
  std::ostringstream step3;
  step3 << "Step 3 DD compilation (" << c.dd.nbNodes() << " nodes, " << c.dd.nbArcs() << " arcs)";
  EXPECT_NE(handler.all.find(step3.str()), std::string::npos) << handler.all;
  EXPECT_NE(handler.all.find("Initialized capacity constraint 0 with "), std::string::npos);
}

// A listener that stops the diagram at its n-th tick.
class StopAt final : public VrpColElimCallback<PackingCompressedState, unsigned> {
public:
  StopAt(PackingStep3DecisionDiagram& dd, int at) : dd(dd), at(at) {}
  void tick() override {
    if (++ticks == at) dd.stop();
  }
  void newBound(std::pair<double, double>) override {}
  void synchronize() override {}
  void incumbentFlow(std::optional<FlowSolution<PackingCompressedState, unsigned>>&) override {}
  PackingStep3DecisionDiagram& dd;
  int at;
  int ticks = 0;
};

TEST(PackingStep3DiagramTest, StopEndsCompilationAtAnyTick) {
  Instance i;
  i.nbItems = 6;
  i.weights = {{5, 4, 4, 3, 2, 1}};
  i.capacities = {{9}, {11}};
  PackingModel model = build(i);
  PackingDynamicProgram program(model);
  int total = 0;
  {
    PackingStep3DecisionDiagram dd(model, program.items);
    StopAt counter(dd, -1);
    dd.addListener(&counter);
    ASSERT_EQ(dd.compile(), 1);
    total = counter.ticks;
  }
  ASSERT_GT(total, 3);
  // A stop seen at a node's last tick lets the node finish; the next
  // recursion step unwinds.
  for (const int at : {1, 2, total / 2}) {
    SCOPED_TRACE(at);
    PackingStep3DecisionDiagram dd(model, program.items);
    StopAt stopper(dd, at);
    dd.addListener(&stopper);
    EXPECT_EQ(dd.compile(), 2);
    EXPECT_EQ(dd.nbArcs(), 0u);
    EXPECT_LE(stopper.ticks, at + static_cast<int>(i.nbItems) + 1);  // only the unwinding ticks
  }
}

}  // namespace packing_step3_diagram_test
}  // namespace vorlan
