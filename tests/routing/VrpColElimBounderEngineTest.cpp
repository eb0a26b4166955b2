/*
 * Checks the bounding engine on small bin packing instances by holding what it reports against an
 * exhaustive search. A run is watched at two levels: RecordingCallback hangs on the engine and
 * receives bounds after rounding, LoopBounds hangs on the loop and receives them before. The
 * randomized tests build an instance, take its optimum from bruteForceOptimum, then run or step
 * the loop and compare bounds, final state and packing. The other tests fix exact values on
 * hand-made input, chiefly the instance of fourItems. Listeners have to be attached before the
 * first step, or the early bounds are lost to them.
 */
#include "routing/VrpColElimBounderEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "diagrams/TraceLines.h"
#include "routing/packing/PackingDecisionDiagram.h"
#include "routing/packing/PackingTestInstances.h"

namespace vorlan {
namespace vrp_col_elim_bounder_engine_test {

using namespace packing_test;
using PackingEngine =
    VrpColElimBounderEngineInstance<PackingState, PackingStateHash, PackingStateEqual, PackingLabel, PackingConflictType>;

// In bruteForceOptimum this means that no packing exists, so the tests ask std::isfinite before
// they expect an optimum.
constexpr double kInf = std::numeric_limits<double>::infinity();

// What the task would receive.
class RecordingCallback final : public VrpCallback {
public:
  void tick() override { ++ticks; }
  void onDualBounds(std::pair<double, double> bound) override { bounds.push_back(bound); }
  void processMessages() override { ++syncs; }
  void onSolution(const VrpSolution& solution) override { solutions.push_back(solution); }
  // The request is counted before the check, so a test can prove that the callback was asked even
  // when it had nothing to give. In that case the argument stays untouched.
  bool getExternalSolution(VrpSolution& solution) override {
    ++requests;
    if (!external) return false;
    solution = *external;
    return true;
  }
  int ticks = 0;
  int syncs = 0;
  int requests = 0;
  // Kept in order of arrival. The tests read first as a bin count and second as a cost.
  std::vector<std::pair<double, double>> bounds;
  std::vector<VrpSolution> solutions;
  std::optional<VrpSolution> external;
};

// The loop's own bounds, before the engine rounds them.
class LoopBounds final : public VrpColElimCallback<PackingState, PackingLabel> {
public:
  void tick() override {}
  // Keeps the cost half alone, which is the one compared with the brute-force optimum.
  void newBound(std::pair<double, double> bound) override { values.push_back(bound.second); }
  void synchronize() override {}
  void incumbentFlow(std::optional<FlowSolution<PackingState, PackingLabel>>&) override {}
  std::vector<double> values;
};

// Gives the tests access to loop, diagram and the other engine members. The cast checks nothing at
// run time, so the factory must build exactly this instantiation. The tests declare the model
// before the engine, so it is destroyed after it.
std::unique_ptr<PackingEngine> packingEngine(const PackingModel& model) {
  auto engine = createPackingColumnElimination(model, false);
  return std::unique_ptr<PackingEngine>(static_cast<PackingEngine*>(engine.release()));
}

// The cheapest packing by exhaustive search: every item goes into an open
// bin or opens one of a type with bins left (items may stay out when
// optional); +infinity when none exists. Feasibility is the test's own
// reading of the instance, the cost the model's bin cost.
double bruteForceOptimum(const Instance& inst, const PackingModel& model) {
  struct Open {
    std::vector<std::uint32_t> items;
    std::size_t type;
  };
  std::vector<Open> bins;
  // Bins still unopened per type; the search lowers an entry when it opens a bin and restores it
  // on the way back.
  std::vector<std::uint32_t> left(inst.types.size());
  for (std::size_t t = 0; t < inst.types.size(); ++t) left[t] = inst.types[t].nbBins;
  double best = kInf;
  // Places item i and recurses on i + 1. Each change to bins and left is undone after the call, so
  // all choices for an item start from the same state. The lambda takes itself as self because it
  // cannot name itself.
  const auto rec = [&](auto&& self, std::uint32_t i) -> void {
    if (i == inst.nbItems) {
      double cost = 0;
      for (const Open& b : bins) cost += model.binCost(b.items, static_cast<std::uint32_t>(b.type));
      best = std::min(best, cost);
      return;
    }
    if (inst.optional) self(self, i + 1);
    // By index: the recursion opens bins, which moves the vector.
    for (std::size_t b = 0; b < bins.size(); ++b) {
      bins[b].items.push_back(i);
      // Cutting the branch here relies on an overfull bin staying overfull whatever is added
      // later. A rule that more items could repair, such as a minimum load, would make this search
      // miss packings.
      if (binFits(inst, bins[b].items, bins[b].type)) self(self, i + 1);
      bins[b].items.pop_back();
    }
    // The limit on all bins holds on top of the limits per type. It comes after the loop over open
    // bins, since an item may still join one of those when no new bin is allowed.
    if (bins.size() >= inst.nbBins) return;
    // One opening per type is enough: the bins of a type are interchangeable and the new one
    // starts with item i, so a grouping is not repeated for every permutation of its bins.
    for (std::size_t t = 0; t < inst.types.size(); ++t) {
      if (left[t] == 0 || !binFits(inst, {i}, t)) continue;
      --left[t];
      bins.push_back({{i}, t});
      self(self, i + 1);
      bins.pop_back();
      ++left[t];
    }
  };
  rec(rec, 0);
  return best;
}

TEST(VrpColElimBounderEngineTest, PackingRunsEndAtTheBruteForceOptimumWithAFeasiblePacking) {
  // The seed fixes the generator's sequence, but the standard leaves the algorithm of
  // uniform_int_distribution open, so another library may draw other instances. The trace
  // therefore prints the whole instance, not just the trial number.
  std::mt19937 rng(20261231);
  int optimal = 0;
  int infeasible = 0;
  int counting = 0;
  for (int trial = 0; trial < 300; ++trial) {
    Instance inst = randomInstance(rng);
    // The packing diagrams know bin types, not the ids of single bins.
    for (TypeSpec& t : inst.types) t.binIds.clear();
    std::uniform_int_distribution<int> costDist(1, 4), mode(0, 2);
    // One trial in three on average counts bins, which decides below which half of the reported
    // pair is checked.
    inst.countsBins = mode(rng) == 0;
    for (TypeSpec& t : inst.types) t.openingCost = costDist(rng);
    SCOPED_TRACE("trial " + std::to_string(trial) + "\n" + toString(inst) + "countsBins " +
                 std::to_string(inst.countsBins));
    const PackingModel model = build(inst);
    const double best = bruteForceOptimum(inst, model);

    auto engine = packingEngine(model);
    RecordingCallback callback;
    LoopBounds loopBounds;
    engine->addCallback(&callback);
    engine->loop.addListener(&loopBounds);
    engine->run();

    for (const double v : loopBounds.values) EXPECT_LE(v, best + 1e-6) << "a loop bound above the optimum";
    for (const auto& [count, cost] : callback.bounds) {
      if (inst.countsBins && std::isfinite(best)) {
        EXPECT_LE(count, best + 1e-9) << "a bin-count bound above the optimum";
      }
      if (!inst.countsBins) {
        EXPECT_LE(cost, best + 1e-6) << "a cost bound above the optimum";
      }
    }
    if (!std::isfinite(best)) {
      EXPECT_EQ(engine->loop.state, LoopState::Infeasible);
      EXPECT_TRUE(callback.solutions.empty());
      ++infeasible;
      continue;
    }
    // These assertions leave the whole test, not just the trial, because solutions[0] and
    // bounds.back() must not be read from empty vectors.
    ASSERT_EQ(engine->loop.state, LoopState::Optimal);
    EXPECT_NEAR(engine->loop.bestBound, best, 1e-6);
    ASSERT_EQ(callback.solutions.size(), 1u);
    const VrpSolution& packing = callback.solutions[0];
    EXPECT_TRUE(model.isFeasible(packing));
    EXPECT_NEAR(vrp_col_elim::solutionCost(model, packing), best, 1e-6);
    ASSERT_FALSE(callback.bounds.empty());
    if (inst.countsBins) {
      // Compared exactly, since both sides are whole numbers here; the cost in the other branch
      // needs a tolerance.
      EXPECT_EQ(callback.bounds.back().first, best) << "the last bound proves the number of bins";
      ++counting;
    } else {
      EXPECT_NEAR(callback.bounds.back().second, best, 1e-6) << "the last bound proves the cost";
    }
    ++optimal;
  }
  // Floors on the counters keep the test from passing emptily, should the generator come to draw
  // almost only one kind of instance.
  EXPECT_GT(optimal, 100);
  EXPECT_GT(counting, 20);
  EXPECT_GT(infeasible, 0);
}

// Above 25,000 arcs the packing loop bounds with the subgradient method:
// forced here on small instances, every bound it reports stays at most the
// brute-force optimum, and one it ends optimal at is that optimum.
TEST(VrpColElimBounderEngineTest, SubgradientBoundsOfPackingStayBelowTheBruteForceOptimum) {
  std::mt19937 rng(7122026);
  int bounded = 0;
  for (int trial = 0; trial < 120; ++trial) {
    Instance inst = randomInstance(rng);
    for (TypeSpec& t : inst.types) t.binIds.clear();
    std::uniform_int_distribution<int> costDist(1, 4);
    for (TypeSpec& t : inst.types) t.openingCost = costDist(rng);
    SCOPED_TRACE("trial " + std::to_string(trial) + "\n" + toString(inst));
    const PackingModel model = build(inst);
    const double best = bruteForceOptimum(inst, model);
    auto diagram = std::make_unique<PackingDecisionDiagram>(model, std::make_unique<PackingDynamicProgram>(model));
    // The engine takes over the diagram, so the local pointer must not be used after this line.
    PackingEngine engine(model, std::move(diagram), 0, false);
    LoopBounds loopBounds;
    engine.loop.addListener(&loopBounds);
    // After 60 steps the loop may still be unfinished. The bounds must hold even then, while the
    // optimum is compared only when the state says Optimal.
    for (int step = 0; step < 60 && !isFinal(engine.loop.state); ++step) engine.loop.step();
    for (const double v : loopBounds.values) EXPECT_LE(v, best + 1e-6);
    if (engine.loop.state == LoopState::Optimal) {
      EXPECT_NEAR(engine.loop.bestBound, best, 1e-6);
    }
    if (engine.loop.state == LoopState::Infeasible) {
      EXPECT_FALSE(std::isfinite(best));
    }
    // Adds one when a bound was reported and a packing exists; against an infinite optimum the
    // comparison above cannot fail and proves nothing.
    bounded += !loopBounds.values.empty() && std::isfinite(best);
  }
  EXPECT_GT(bounded, 30);
}

TEST(VrpColElimBounderEngineTest, BoundsRoundToBinsWhenTheCostCountsThem) {
  struct Case {
    bool countsBins;
    std::uint32_t minCollections;
    std::pair<double, double> bound;
    std::pair<double, double> expected;
  };
  // Without bin counting the pair passes unchanged. With it, the cost is rounded up, raised to
  // minCollections and moved to first, while second becomes minus infinity: 7.5 gives 8, and 3.2
  // gives 4, then 5. An excess of 0.0000004 over 47 is taken as numerical noise, 0.00001 is not.
  // An infinite cost yields just minCollections.
  const std::vector<Case> cases = {
      {false, 2, {3.0, 7.5}, {3.0, 7.5}},
      {false, 2, {0.0, kInf}, {0.0, kInf}},
      {true, 2, {3.0, 7.5}, {8.0, -kInf}},
      {true, 2, {0.0, 47.0000004}, {47.0, -kInf}},
      {true, 2, {0.0, 47.00001}, {48.0, -kInf}},
      {true, 5, {0.0, 3.2}, {5.0, -kInf}},
      {true, 5, {0.0, kInf}, {5.0, -kInf}},
      {true, 0, {0.0, -kInf}, {0.0, -kInf}},
  };
  for (const Case& c : cases) {
    PackingModel model;
    model.countsBins = c.countsBins;
    const auto got = vrp_col_elim::forwardedBound(model, c.minCollections, c.bound);
    EXPECT_EQ(got, c.expected) << c.bound.first << ", " << c.bound.second << " countsBins " << c.countsBins;
  }
}

// The weights sum to 20 at capacity 10, so two bins are the least, and 6 + 4 fills each exactly.
// At 2.0 per bin that costs 4.0, while four bins are available.
Instance fourItems(bool countsBins, bool fewerBinsFirst) {
  Instance inst;
  inst.nbItems = 4;
  inst.nbBins = 4;
  inst.countsBins = countsBins;
  inst.fewerBinsFirst = fewerBinsFirst;
  inst.weights = {{6, 6, 4, 4}};
  inst.types = {simpleType({10}, 4, {}, 2.0)};
  return inst;
}

TEST(VrpColElimBounderEngineTest, RunAnnouncesTheBinBoundAndPublishesTheOptimalPacking) {
  TraceLines lines(3, 0);
  const PackingModel model = build(fourItems(true, false));
  auto engine = packingEngine(model);
  RecordingCallback callback;
  engine->addCallback(&callback);
  EXPECT_EQ(engine->loop.flowAmount, 4u);
  EXPECT_EQ(engine->loop.collectionBound, 2u);
  EXPECT_EQ(engine->loop.flowSolverKind, 5);
  EXPECT_TRUE(engine->boundsEnabled);
  engine->run();
  ASSERT_EQ(engine->loop.state, LoopState::Optimal);
  EXPECT_EQ(lines.count("Column elimination: Nb collections bound 2"), 1u);
  EXPECT_EQ(lines.count("Column elimination: Found feasible solution"), 1u);
  ASSERT_FALSE(callback.bounds.empty());
  // The first and the last bound agree because the announced two bins are already the optimum.
  EXPECT_EQ(callback.bounds.front(), (std::pair<double, double>{2.0, -kInf}));
  EXPECT_EQ(callback.bounds.back(), (std::pair<double, double>{2.0, -kInf}));
  ASSERT_EQ(callback.solutions.size(), 1u);
  EXPECT_EQ(PackingModel::countNonEmptyBins(callback.solutions[0]), 2u);
  // How often the engine calls these depends on its progress, so only their presence is checked.
  EXPECT_GT(callback.syncs, 0);
  EXPECT_GT(callback.ticks, 0);
}

TEST(VrpColElimBounderEngineTest, ExternalSolutionsLowerTheUpperBoundAndTheFlowAmount) {
  TraceLines lines(2, 0);
  struct Case {
    bool countsBins;
    bool fewerBinsFirst;
    std::int64_t count;
    double cost;
    bool unchanged;
    double upperBound;
    std::uint32_t flowAmount;
  };
  // The return value speaks of the flow amount alone: the first case sets an upper bound of 6.0
  // and still returns true. When bins are counted, the upper bound is the count 3, not the cost
  // 6.0. With fewerBinsFirst, three bins lower the amount from 4 to 3 and the call returns false;
  // four bins lower nothing.
  const std::vector<Case> cases = {
      {false, false, 3, 6.0, true, 6.0, 4},
      {true, false, 3, 6.0, true, 3.0, 4},
      {false, true, 3, 6.0, false, 6.0, 3},
      {false, true, 4, 8.0, true, 8.0, 4},
  };
  for (const Case& c : cases) {
    const PackingModel model = build(fourItems(c.countsBins, c.fewerBinsFirst));
    auto engine = packingEngine(model);
    EXPECT_EQ(engine->onExternalSolution(0.0, c.count, c.cost), c.unchanged);
    ASSERT_TRUE(engine->loop.upperBound.has_value());
    EXPECT_EQ(*engine->loop.upperBound, c.upperBound);
    EXPECT_EQ(engine->loop.flowAmount, c.flowAmount);
    // A worse solution changes nothing.
    EXPECT_TRUE(engine->onExternalSolution(0.0, c.count + 1, c.cost + 1));
    EXPECT_EQ(*engine->loop.upperBound, c.upperBound);
  }
  // Exactly one line over all cases, as only the third lowers the amount.
  EXPECT_EQ(lines.count("Column elimination: Max flow lowered from 4 to 3"), 1u);

  // With the solver in place the lowered amount reaches it, and the run
  // still ends at the optimum.
  const PackingModel model = build(fourItems(false, true));
  auto engine = packingEngine(model);
  RecordingCallback callback;
  engine->addCallback(&callback);
  // One step creates the flow solver; without it the next call would again change the loop's
  // number only.
  engine->loop.step();
  ASSERT_NE(engine->loop.flowSolver, nullptr);
  EXPECT_FALSE(engine->onExternalSolution(0.0, 2, 4.0));
  engine->run();
  EXPECT_EQ(engine->loop.state, LoopState::Optimal);
  EXPECT_NEAR(engine->loop.bestBound, 4.0, 1e-9);
}

TEST(VrpColElimBounderEngineTest, IncumbentRequestsTraceTheTasksSolutionThroughTheDiagram) {
  const PackingModel model = build(fourItems(false, false));
  auto engine = packingEngine(model);
  RecordingCallback first;
  RecordingCallback second;
  engine->addCallback(&first);
  engine->addCallback(&second);
  // There is no run() here, so the test compiles the diagram and sets its status itself before a
  // solution can be traced through it.
  ASSERT_EQ(engine->diagram->compile(), 1);
  engine->diagram->status = 1;

  std::optional<FlowSolution<PackingState, PackingLabel>> flow;
  engine->intermediateCallback.incumbentFlow(flow);
  EXPECT_FALSE(flow.has_value()) << "no callback had a solution";
  EXPECT_EQ(first.requests, 1);
  EXPECT_EQ(second.requests, 1);

  VrpSolution packing;
  packing.nbTruckTypes = 1;
  packing.valid = true;
  // One truck type with two bins, each of weight 6 + 4 = 10.
  packing.routes = {{{0, 2}, {1, 3}}};
  // Only the second callback answers, so the request has to go on past the first one's refusal.
  second.external = packing;
  engine->intermediateCallback.incumbentFlow(flow);
  ASSERT_TRUE(flow.has_value());
  ASSERT_EQ(flow->paths.size(), 2u);
  for (const auto& path : flow->paths) {
    EXPECT_EQ(path.back().toNode, engine->diagram->terminal());
  }
  DiagramSolution back;
  // Back from flow to routes: the two paths must yield two bins of type 0 again.
  EXPECT_TRUE(engine->diagram->extractSolution(*flow, back));
  EXPECT_EQ(back[0].size(), 2u);
}

TEST(VrpColElimBounderEngineTest, AStopBeforeTheRunEndsItStoppedWithoutSolution) {
  TraceLines lines(2, 0);
  const PackingModel model = build(fourItems(false, false));
  auto engine = packingEngine(model);
  RecordingCallback callback;
  engine->addCallback(&callback);
  // The stop must be remembered until run() begins. The bin bound is still announced, then the
  // first compilation is cut short.
  engine->stop();
  engine->run();
  EXPECT_EQ(engine->loop.state, LoopState::Stopped);
  EXPECT_TRUE(callback.solutions.empty());
  EXPECT_EQ(callback.bounds.size(), 1u) << "only the announced bin bound";
  EXPECT_EQ(lines.count("Column elimination: Initial DD compilation interrupted"), 1u);
}

}  // namespace vrp_col_elim_bounder_engine_test
}  // namespace vorlan
