// The critical-multiplier engine on packing models whose bins are ordered:
// the instance it reads from the model (periods, kinds, factors, reversed
// rows and precedences), its bounds against brute-force optima over every
// packing that respects the bin order, the packing it publishes from the
// pit, its stops, and the task's choice of it.
#include "routing/VrpCmaBounderEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "routing/VrpRoutingTask.h"
#include "routing/packing/PackingModel.h"
#include "routing/packing/PackingTestInstances.h"

namespace vorlan {
namespace vrp_cma_bounder_engine_test {

constexpr double kInf = std::numeric_limits<double>::infinity();

// What the task would receive.
class RecordingCallback final : public VrpCallback {
public:
  void tick() override {
    ++ticks;
    if (onTick) onTick(ticks);
  }
  void onDualBounds(std::pair<double, double> bound) override { bounds.push_back(bound); }
  void processMessages() override {}
  void onSolution(const VrpSolution& solution) override { solutions.push_back(solution); }
  bool getExternalSolution(VrpSolution&) override { return false; }
  double best() const {
    double b = -kInf;
    for (const auto& [count, cost] : bounds) b = std::max(b, cost);
    return b;
  }
  int ticks = 0;
  std::function<void(int)> onTick;
  std::vector<std::pair<double, double>> bounds;
  std::vector<VrpSolution> solutions;
};

// ---- ordered-bin packing instances -------------------------------------------------

// A bin type: its capacities and allocation costs base[i] * factor (no
// base: every item free).
struct OrderedType {
  std::vector<double> capacities;
  std::vector<double> base;
  double factor = 1;
};

struct OrderedInstance {
  std::uint32_t nbItems = 0;
  std::vector<std::vector<double>> weights;  // [constraint][item]
  std::vector<OrderedType> types;
  std::vector<std::uint32_t> binTypes;  // the type of each bin, in bin order
  std::vector<std::pair<std::uint32_t, std::uint32_t>> precedences;  // (later, earlier)
  bool optional = false;

  std::string toString() const {
    std::ostringstream out;
    out << nbItems << " items, optional " << optional << "\n";
    for (const auto& w : weights) {
      out << "  weights";
      for (const double x : w) out << " " << x;
      out << "\n";
    }
    for (const OrderedType& t : types) {
      out << "  type: capacities";
      for (const double c : t.capacities) out << " " << c;
      out << " base";
      for (const double c : t.base) out << " " << c;
      out << " factor " << t.factor << "\n";
    }
    out << "  bins";
    for (const std::uint32_t t : binTypes) out << " " << t;
    out << "\n  precedences";
    for (const auto& [a, b] : precedences) out << " (" << a << "," << b << ")";
    out << "\n";
    return out.str();
  }
};

PackingModel buildModel(const OrderedInstance& inst) {
  packing_test::Instance desc;
  desc.nbItems = inst.nbItems;
  desc.nbBins = static_cast<std::uint32_t>(inst.binTypes.size());
  desc.optional = inst.optional;
  desc.weights = inst.weights;
  for (std::uint32_t t = 0; t < inst.types.size(); ++t) {
    packing_test::TypeSpec spec;
    spec.capacities = inst.types[t].capacities;
    spec.allocationBase = inst.types[t].base;
    spec.allocationFactor = inst.types[t].factor;
    spec.nbBins = 0;
    for (std::uint32_t b = 0; b < inst.binTypes.size(); ++b) {
      if (inst.binTypes[b] != t) continue;
      ++spec.nbBins;
      spec.binIds.push_back(b);
    }
    desc.types.push_back(spec);
  }
  PackingModel model = packing_test::build(desc);
  std::vector<std::uint32_t> ids(inst.binTypes.size());
  for (std::uint32_t b = 0; b < ids.size(); ++b) ids[b] = b;
  model.assignBinTypesToBins(ids);
  model.itemPrecedences = inst.precedences;
  model.cmaMaxSize = 120000;
  return model;
}

// The least cost of packing the items into the bins in order (position -1
// for an unpacked item), every precedence (later, earlier) keeping the
// position of later at least that of earlier, by enumeration; +infinity
// when there is no packing.
double bruteForceOptimum(const OrderedInstance& inst) {
  const std::uint32_t n = inst.nbItems;
  const std::size_t nbBins = inst.binTypes.size();
  const std::size_t R = inst.weights.size();
  std::vector<std::int32_t> position(n, -1);
  std::vector<std::vector<double>> load(nbBins, std::vector<double>(R, 0.0));
  double best = kInf;
  const auto cost = [&](std::uint32_t i, std::size_t b) {
    const OrderedType& t = inst.types[inst.binTypes[b]];
    return t.base.empty() ? 0.0 : t.base[i] * t.factor;
  };
  const auto rec = [&](auto&& self, std::uint32_t i, double sum) -> void {
    if (i == n) {
      for (const auto& [later, earlier] : inst.precedences)
        if (position[later] < position[earlier]) return;
      best = std::min(best, sum);
      return;
    }
    if (inst.optional) {
      position[i] = -1;
      self(self, i + 1, sum);
    }
    for (std::size_t b = 0; b < nbBins; ++b) {
      const OrderedType& t = inst.types[inst.binTypes[b]];
      bool fits = true;
      for (std::size_t r = 0; r < R; ++r) fits = fits && load[b][r] + inst.weights[r][i] <= t.capacities[r] + 1e-9;
      if (!fits) continue;
      for (std::size_t r = 0; r < R; ++r) load[b][r] += inst.weights[r][i];
      position[i] = static_cast<std::int32_t>(b);
      self(self, i + 1, sum + cost(i, b));
      for (std::size_t r = 0; r < R; ++r) load[b][r] -= inst.weights[r][i];
    }
    position[i] = -1;
  };
  rec(rec, 0, 0.0);
  return best;
}

// Random ordered-bin instances: up to 8 items, 1 to 4 bins, free bins
// among costed ones, cost rows that are multiples of one another (factors
// falling, rising or mixed) or unrelated, 0 to 2 capacity constraints,
// random precedences, sometimes optional items.
OrderedInstance randomOrderedInstance(std::mt19937& rng, bool looseCapacities = false) {
  std::uniform_int_distribution<int> pick(0, 99);
  OrderedInstance inst;
  inst.nbItems = std::uniform_int_distribution<std::uint32_t>(1, 8)(rng);
  const std::uint32_t n = inst.nbItems;
  const std::uint32_t R = std::uniform_int_distribution<std::uint32_t>(0, 2)(rng);
  inst.weights.assign(R, std::vector<double>(n));
  for (auto& w : inst.weights)
    for (double& x : w) x = std::uniform_int_distribution<int>(0, 6)(rng);
  const auto capacities = [&] {
    std::vector<double> c(R);
    for (double& x : c) x = looseCapacities ? 1e6 : std::uniform_int_distribution<int>(3, 16)(rng);
    return c;
  };
  std::vector<double> shared(n);
  for (double& x : shared) x = std::uniform_int_distribution<int>(-6, 9)(rng);
  const int mode = pick(rng) % 4;  // 0 falling, 1 rising, 2 mixed factors, 3 unrelated rows
  const std::uint32_t nbBins = std::uniform_int_distribution<std::uint32_t>(1, 4)(rng);
  // A free type shared by the free bins, added on first use.
  std::int64_t freeType = -1;
  double factor = 1;
  for (std::uint32_t b = 0; b < nbBins; ++b) {
    if (pick(rng) < 30) {
      if (freeType < 0) {
        freeType = static_cast<std::int64_t>(inst.types.size());
        inst.types.push_back({capacities(), {}, 1});
      }
      inst.binTypes.push_back(static_cast<std::uint32_t>(freeType));
      continue;
    }
    OrderedType t{capacities(), shared, 1};
    if (mode == 0) factor *= 0.5;
    if (mode == 1) factor *= 2;
    if (mode == 2) factor = std::uniform_int_distribution<int>(-1, 3)(rng);
    t.factor = factor;
    if (mode == 3)
      for (double& x : t.base) x = std::uniform_int_distribution<int>(-6, 9)(rng);
    inst.binTypes.push_back(static_cast<std::uint32_t>(inst.types.size()));
    inst.types.push_back(t);
  }
  const std::uint32_t nbPrecedences = std::uniform_int_distribution<std::uint32_t>(0, n)(rng);
  std::uniform_int_distribution<std::uint32_t> item(0, n - 1);
  for (std::uint32_t k = 0; k < nbPrecedences && n > 1; ++k) {
    const std::uint32_t a = item(rng);
    const std::uint32_t b = item(rng);
    if (a != b) inst.precedences.emplace_back(a, b);
  }
  inst.optional = pick(rng) < 25;
  return inst;
}

// ---- the instance read from the model ---------------------------------------------

struct Built {
  bool valid = false;
  vrp_cma::CmaInstance instance;
  std::vector<std::uint32_t> periodBins, leadingBins, trailingBins;
};

Built buildOf(const PackingModel& model) {
  VrpCmaBounderEngine engine(model);
  Built b;
  b.valid = engine.buildInstance(b.instance);
  b.periodBins = engine.periodBins;
  b.leadingBins = engine.leadingBins;
  b.trailingBins = engine.trailingBins;
  return b;
}

const std::vector<double> kBase = {4, -2, 6};

OrderedType costed(double factor, std::vector<double> capacities = {10}) { return {std::move(capacities), kBase, factor}; }
OrderedType freeType(std::vector<double> capacities = {10}) { return {std::move(capacities), {}, 1}; }

OrderedInstance threeItems(std::vector<OrderedType> types, std::vector<std::uint32_t> bins) {
  OrderedInstance inst;
  inst.nbItems = 3;
  inst.weights = {{1, 2, 3}};
  inst.types = std::move(types);
  inst.binTypes = std::move(bins);
  inst.precedences = {{0, 1}, {2, 1}};
  return inst;
}

TEST(VrpCmaBounderEngineTest, TheBinOrderGivesPeriodsKindsAndFactors) {
  using K = CmaTimeStructure;
  struct Case {
    const char* what;
    OrderedInstance inst;
    K kind;
    std::size_t leading, periods, trailing;
    std::vector<double> discounts;
  };
  // Half the first row but for 2e-8 on the last item.
  OrderedInstance perturbed = threeItems({costed(1), costed(1), freeType()}, {0, 1, 2});
  perturbed.types[1].base = {2, -1, 3 + 2e-8};
  const std::vector<Case> cases = {
      {"free bins before falling factors", threeItems({freeType(), costed(1), costed(0.9), costed(0.8)}, {0, 0, 1, 2, 3}),
       K::Aggregated, 2, 3, 0, {1}},
      {"falling factors, a free bin after", threeItems({costed(1), costed(0.5), freeType()}, {0, 1, 2}), K::Forward, 0,
       2, 1, {1, 0.5}},
      {"rising factors, a free bin before", threeItems({freeType(), costed(1), costed(2)}, {0, 1, 2}), K::Reversed, 0,
       2, 1, {2, 1}},
      {"one costed bin between free ones", threeItems({freeType(), costed(1)}, {0, 1, 0}), K::Aggregated, 1, 1, 1, {1}},
      {"one costed bin, free ones after", threeItems({costed(1), freeType()}, {0, 1, 1}), K::Forward, 0, 1, 2, {1}},
      {"one costed bin, free ones before", threeItems({freeType(), costed(1)}, {0, 0, 1}), K::Reversed, 0, 1, 2, {1}},
      {"a row off a multiple by more than 1e-8", perturbed, K::Aggregated, 0, 2, 1, {1}},
      {"falling factors ending below 0", threeItems({costed(1), costed(-0.5)}, {0, 1}), K::Aggregated, 0, 2, 0, {1}},
      {"two bins of one type", threeItems({costed(1), freeType()}, {0, 0, 1}), K::Aggregated, 0, 2, 1, {1}},
      {"factors falling then rising", threeItems({costed(1), costed(0.5), costed(0.75)}, {0, 1, 2}), K::Aggregated, 0,
       3, 0, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SCOPED_TRACE(c.inst.toString());
    const PackingModel model = buildModel(c.inst);
    const Built b = buildOf(model);
    ASSERT_TRUE(b.valid);
    EXPECT_EQ(b.instance.kind, c.kind);
    EXPECT_EQ(b.leadingBins.size(), c.leading);
    EXPECT_EQ(b.periodBins.size(), c.periods);
    EXPECT_EQ(b.trailingBins.size(), c.trailing);
    EXPECT_EQ(b.instance.discounts, c.discounts);
    EXPECT_FALSE(b.instance.maximize);
    const std::size_t rows = c.kind == K::Aggregated ? 1 : c.periods;
    EXPECT_EQ(b.instance.capacities.size(), rows);
    ASSERT_EQ(b.instance.weights.size(), 1u);
    EXPECT_EQ(b.instance.weights[0]->weight(2), 3);
    // Every period bin is a bin of the model, once.
    std::vector<std::uint32_t> all = b.leadingBins;
    all.insert(all.end(), b.periodBins.begin(), b.periodBins.end());
    all.insert(all.end(), b.trailingBins.begin(), b.trailingBins.end());
    std::sort(all.begin(), all.end());
    for (std::uint32_t k = 0; k < all.size(); ++k) EXPECT_EQ(all[k], k);
    EXPECT_EQ(all.size(), c.inst.binTypes.size());
  }
}

TEST(VrpCmaBounderEngineTest, AReversedInstanceRunsLastBinFirstWithEveryPrecedenceTurned) {
  OrderedInstance inst = threeItems({freeType({5}), costed(1, {7}), costed(2, {9})}, {0, 1, 2});
  const PackingModel model = buildModel(inst);
  const Built b = buildOf(model);
  ASSERT_TRUE(b.valid);
  ASSERT_EQ(b.instance.kind, CmaTimeStructure::Reversed);
  EXPECT_EQ(b.periodBins, (std::vector<std::uint32_t>{2, 1}));
  EXPECT_TRUE(b.leadingBins.empty());
  EXPECT_EQ(b.trailingBins, (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(b.instance.capacities, (std::vector<std::vector<double>>{{9}, {7}}));
  EXPECT_EQ(b.instance.discounts, (std::vector<double>{2, 1}));
  EXPECT_EQ(b.instance.blockValues, kBase);
  // (0, 1) and (2, 1): item 1's bin is never after those of 0 and 2, so in
  // reversed time taking 1 needs 0 and 2 taken no later.
  EXPECT_EQ(b.instance.precedences, (std::vector<std::vector<std::uint32_t>>{{}, {0, 2}, {}}));

  // In bin order the same pairs read the other way.
  const Built forward = buildOf(buildModel(threeItems({costed(1), costed(0.5)}, {0, 1})));
  ASSERT_EQ(forward.instance.kind, CmaTimeStructure::Forward);
  EXPECT_EQ(forward.instance.precedences, (std::vector<std::vector<std::uint32_t>>{{1}, {}, {1}}));
}

TEST(VrpCmaBounderEngineTest, AnAggregatedInstanceTakesEachItemsCheapestPeriod) {
  // Between free bins: every value capped at 0 and nothing binds.
  const Built between = buildOf(buildModel(threeItems({freeType(), costed(1)}, {0, 1, 0})));
  ASSERT_EQ(between.instance.kind, CmaTimeStructure::Aggregated);
  EXPECT_EQ(between.instance.blockValues, (std::vector<double>{0, -2, 0}));
  EXPECT_EQ(between.instance.capacities, (std::vector<std::vector<double>>{{kInf}}));
  // Unrelated rows and no free bin: the least cost of each item and the
  // summed capacities.
  OrderedInstance unrelated = threeItems({costed(1, {4}), costed(1, {6})}, {0, 1});
  unrelated.types[1].base = {5, -3, 1};
  const Built merged = buildOf(buildModel(unrelated));
  ASSERT_EQ(merged.instance.kind, CmaTimeStructure::Aggregated);
  EXPECT_EQ(merged.instance.blockValues, (std::vector<double>{4, -3, 1}));
  EXPECT_EQ(merged.instance.capacities, (std::vector<std::vector<double>>{{10}}));
}

TEST(VrpCmaBounderEngineTest, OptionalItemsStandBeforeEveryBinAndNoBinMeansNoInstance) {
  // Unpacked items sit before the first bin, like a free bin there: falling
  // factors no longer make a forward instance.
  OrderedInstance inst = threeItems({costed(1), costed(0.5), freeType()}, {0, 1, 2});
  inst.optional = true;
  const Built b = buildOf(buildModel(inst));
  ASSERT_TRUE(b.valid);
  EXPECT_EQ(b.instance.kind, CmaTimeStructure::Aggregated);
  EXPECT_TRUE(b.leadingBins.empty());
  EXPECT_EQ(b.instance.capacities, (std::vector<std::vector<double>>{{kInf}}));
  // No costed bin, or no bin order: nothing to hand over, and no bound.
  for (const bool orderless : {false, true}) {
    SCOPED_TRACE(orderless);
    PackingModel model = buildModel(threeItems({freeType()}, {0, 0}));
    if (orderless) {
      model = buildModel(threeItems({costed(1)}, {0, 0}));
      model.binTypeOfBin.clear();
    }
    EXPECT_FALSE(buildOf(model).valid);
    VrpCmaBounderEngine engine(model);
    RecordingCallback recorder;
    engine.callbacks.push_back(&recorder);
    engine.run();
    EXPECT_TRUE(recorder.bounds.empty());
    EXPECT_TRUE(recorder.solutions.empty());
  }
}

// ---- bounds against brute force ----------------------------------------------------

// Every item at its cheapest bin, or unpacked, whichever costs less: what
// a bound knowing neither capacities nor precedences would give. (Leaving
// an item out costs nothing in the selection problem, so no bound of the
// engine is above 0.)
double trivialBound(const OrderedInstance& inst) {
  double total = 0;
  for (std::uint32_t i = 0; i < inst.nbItems; ++i) {
    double cheapest = 0;
    for (const std::uint32_t t : inst.binTypes)
      if (!inst.types[t].base.empty()) cheapest = std::min(cheapest, inst.types[t].base[i] * inst.types[t].factor);
    total += cheapest;
  }
  return total;
}

TEST(VrpCmaBounderEngineTest, TheBoundNeverExceedsTheBruteForceOptimum) {
  std::mt19937 rng(20270101);
  int kinds[3] = {0, 0, 0};
  int informative = 0;
  int feasible = 0;
  for (int round = 0; round < 400; ++round) {
    const OrderedInstance inst = randomOrderedInstance(rng);
    SCOPED_TRACE(inst.toString());
    const PackingModel model = buildModel(inst);
    const Built b = buildOf(model);
    if (b.valid) ++kinds[static_cast<int>(b.instance.kind)];
    VrpCmaBounderEngine engine(model);
    RecordingCallback recorder;
    engine.callbacks.push_back(&recorder);
    engine.run();
    EXPECT_EQ(recorder.bounds.empty(), !b.valid);
    const double optimum = bruteForceOptimum(inst);
    if (optimum == kInf) continue;
    ++feasible;
    const double bound = recorder.best();
    EXPECT_LE(bound, optimum + 1e-6 * std::max(1.0, std::fabs(optimum)));
    for (const auto& [count, cost] : recorder.bounds) EXPECT_EQ(count, static_cast<double>(model.minNbBins));
    // After the pit's bound, each resource's bound is a strict improvement.
    for (std::size_t k = 2; k < recorder.bounds.size(); ++k)
      EXPECT_GT(recorder.bounds[k].second, recorder.bounds[k - 1].second);
    if (b.valid && bound > trivialBound(inst) + 1e-9) ++informative;
    for (const VrpSolution& s : recorder.solutions) {
      EXPECT_TRUE(model.isFeasible(s));
      double cost = 0;
      for (std::uint32_t t = 0; t < s.routes.size(); ++t)
        for (const VrpRoute& bin : s.routes[t]) cost += model.routeCost(bin, t);
      EXPECT_GE(cost, optimum - 1e-6 * std::max(1.0, std::fabs(optimum)));
    }
  }
  // Every kind of instance met, and bounds above every item's cheapest bin.
  EXPECT_GT(kinds[0], 10);
  EXPECT_GT(kinds[1], 10);
  EXPECT_GT(kinds[2], 10);
  EXPECT_GT(feasible, 150);
  EXPECT_GT(informative, 20);
}

// Forward instances with a free bin after the periods and capacities that
// never bind: the best packing puts the pit in the first bin and every
// other item in the free bin, and the engine finds exactly its cost.
TEST(VrpCmaBounderEngineTest, WithoutBindingCapacitiesAForwardBoundIsTheOptimum) {
  std::mt19937 rng(77);
  int checked = 0;
  for (int round = 0; round < 300 && checked < 40; ++round) {
    OrderedInstance inst = randomOrderedInstance(rng, true);
    inst.optional = false;
    // Falling factors with nothing but free bins after the costed ones.
    const PackingModel probe = buildModel(inst);
    const Built b = buildOf(probe);
    if (!b.valid || b.instance.kind != CmaTimeStructure::Forward || b.trailingBins.empty()) continue;
    SCOPED_TRACE(inst.toString());
    const PackingModel& model = probe;
    VrpCmaBounderEngine engine(model);
    RecordingCallback recorder;
    engine.callbacks.push_back(&recorder);
    engine.run();
    const double optimum = bruteForceOptimum(inst);
    ASSERT_LT(optimum, kInf);
    EXPECT_NEAR(recorder.best(), optimum, 1e-6 * std::max(1.0, std::fabs(optimum)));
    ++checked;
  }
  EXPECT_GE(checked, 20);
}

// ---- the published pit --------------------------------------------------------------

TEST(VrpCmaBounderEngineTest, ThePitIsPublishedOnlyWithTwoBinTypesAndOnePeriodBin) {
  struct Case {
    const char* what;
    std::vector<OrderedType> types;
    std::vector<std::uint32_t> bins;
    bool optional;
    bool published;
  };
  const std::vector<Case> cases = {
      {"two types, one costed bin", {costed(1, {100}), freeType({100})}, {0, 1, 1}, false, true},
      {"three types", {costed(1, {100}), freeType({100}), freeType({100})}, {0, 1, 2}, false, false},
      {"two costed bins", {costed(1, {100}), costed(0.5, {100}), freeType({100})}, {0, 1, 2}, false, false},
      {"optional items", {costed(1, {100}), freeType({100})}, {0, 1, 1}, true, false},
      {"the costed bin alone", {costed(1, {100})}, {0}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OrderedInstance inst = threeItems(c.types, c.bins);
    inst.optional = c.optional;
    const PackingModel model = buildModel(inst);
    VrpCmaBounderEngine engine(model);
    RecordingCallback recorder;
    engine.callbacks.push_back(&recorder);
    engine.run();
    ASSERT_FALSE(recorder.bounds.empty());
    if (!c.published) {
      EXPECT_TRUE(recorder.solutions.empty());
      continue;
    }
    ASSERT_EQ(recorder.solutions.size(), 1u);
    const VrpSolution& s = recorder.solutions[0];
    // Item 1 (cost -2) is the pit: (0, 1) and (2, 1) ask nothing of it.
    EXPECT_EQ(s.routes, (std::vector<std::vector<VrpRoute>>{{{1}}, {{0, 2}}}));
    EXPECT_EQ(s.nbTruckTypes, 2u);
    EXPECT_TRUE(s.valid);
    EXPECT_EQ(recorder.best(), -2);
    EXPECT_EQ(bruteForceOptimum(inst), -2);
  }
}

// ---- stops ----------------------------------------------------------------------------

TEST(VrpCmaBounderEngineTest, AStopEndsTheRunAndNothingIsReportedAfterIt) {
  std::mt19937 rng(5150);
  int stopped = 0;
  for (int round = 0; round < 200; ++round) {
    const OrderedInstance inst = randomOrderedInstance(rng);
    const PackingModel model = buildModel(inst);
    // The ticks of a full run.
    RecordingCallback full;
    {
      VrpCmaBounderEngine engine(model);
      engine.callbacks.push_back(&full);
      engine.run();
    }
    if (full.ticks < 2) continue;
    SCOPED_TRACE(inst.toString());
    const int at = std::uniform_int_distribution<int>(1, full.ticks - 1)(rng);
    VrpCmaBounderEngine engine(model);
    RecordingCallback recorder;
    std::size_t boundsAtStop = 0;
    std::size_t solutionsAtStop = 0;
    recorder.onTick = [&](int tick) {
      if (tick != at) return;
      engine.stop();
      boundsAtStop = recorder.bounds.size();
      solutionsAtStop = recorder.solutions.size();
    };
    engine.callbacks.push_back(&recorder);
    engine.run();
    EXPECT_EQ(recorder.ticks, at);
    EXPECT_EQ(recorder.bounds.size(), boundsAtStop);
    EXPECT_EQ(recorder.solutions.size(), solutionsAtStop);
    // What came before the stop is what the full run reported first.
    ASSERT_LE(recorder.bounds.size(), full.bounds.size());
    for (std::size_t k = 0; k < recorder.bounds.size(); ++k) EXPECT_EQ(recorder.bounds[k], full.bounds[k]);
    ++stopped;
  }
  EXPECT_GT(stopped, 30);

  // Stopped before it runs: no bound at all.
  const PackingModel model = buildModel(threeItems({costed(1), costed(0.5), freeType()}, {0, 1, 2}));
  VrpCmaBounderEngine engine(model);
  RecordingCallback recorder;
  engine.callbacks.push_back(&recorder);
  engine.stop();
  engine.run();
  EXPECT_TRUE(recorder.bounds.empty());
  EXPECT_TRUE(recorder.solutions.empty());
}

// ---- the choice -----------------------------------------------------------------------

TEST(VrpCmaBounderEngineTest, TheTaskGivesTheCriticalMultiplierToOrderedPackingsWithPrecedences) {
  struct Case {
    const char* what;
    std::int16_t choice;
    std::function<void(PackingModel&)> change;
    bool expected;
  };
  // Six items, three precedences: exactly half the items.
  const auto base = [] {
    OrderedInstance inst;
    inst.nbItems = 6;
    inst.weights = {{1, 2, 3, 1, 2, 3}};
    inst.types = {{{10}, {1, 2, 3, 4, 5, 6}, 1}, {{10}, {1, 2, 3, 4, 5, 6}, 0.5}};
    inst.binTypes = {0, 1};
    inst.precedences = {{0, 1}, {2, 3}, {4, 5}};
    return buildModel(inst);
  };
  const auto none = [](PackingModel&) {};
  const auto onePrecedence = [](PackingModel& m) { m.itemPrecedences.resize(1); };
  const auto noPrecedence = [](PackingModel& m) { m.itemPrecedences.clear(); };
  const auto colours = [](PackingModel& m) { m.addColorConstraint(); };
  const std::vector<Case> cases = {
      {"forced, precedences", 4, none, true},
      {"forced, one precedence", 4, onePrecedence, true},
      {"forced, no precedence", 4, noPrecedence, false},
      {"forced, colours", 4, [&](PackingModel& m) { colours(m); onePrecedence(m); }, true},
      {"automatic, half the items", 0, none, true},
      {"automatic, fewer than half", 0, [](PackingModel& m) { m.itemPrecedences.resize(2); }, false},
      {"automatic, colours", 0, colours, false},
      {"automatic, optional items", 0, [](PackingModel& m) { m.itemsOptional = 1; }, true},
      {"arcs only", 1, none, false},
      {"tree forced", 2, none, false},
      {"elimination forced", 3, none, false},
      {"unknown 7", 7, none, false},
      {"waste costs", 4, [](PackingModel& m) { m.hasWasteCosts = true; }, false},
      {"opening costs", 4, [](PackingModel& m) { m.hasOpeningCosts = true; }, false},
      {"allocation offsets", 4, [](PackingModel& m) { m.hasAllocationOffsets = true; }, false},
      {"no bin order", 4, [](PackingModel& m) { m.binTypeOfBin.clear(); }, false},
      {"items at the size limit", 4, [](PackingModel& m) { m.cmaMaxSize = 6; }, true},
      {"items above the size limit", 4, [](PackingModel& m) { m.cmaMaxSize = 5; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PackingModel model = base();
    c.change(model);
    EXPECT_EQ(isCriticalMultiplierApplicable(model, c.choice), c.expected);
    const std::vector<VrpRoutingTask::EngineKind> kinds = VrpRoutingTask::engineCandidates(model, c.choice);
    const bool offered =
        std::find(kinds.begin(), kinds.end(), VrpRoutingTask::EngineKind::CriticalMultiplier) != kinds.end();
    EXPECT_EQ(offered, c.expected);
    // Tried before column elimination, and never with the tree.
    if (offered) {
      EXPECT_EQ(kinds.front(), VrpRoutingTask::EngineKind::CriticalMultiplier);
    }
  }
}

}  // namespace vrp_cma_bounder_engine_test
}  // namespace vorlan
