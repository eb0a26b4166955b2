#include "localsearch/moves/MoveFactory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/Errors.h"
#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/EngineFixture.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/MoveStatistics.h"
#include "localsearch/moves/Pool.h"
#include "localsearch/kernel/solution/Solution.h"
#include "localsearch/search/DefaultStrategies.h"
#include "localsearch/search/Heuristic.h"
#include "localsearch/search/HeuristicFixture.h"
#include "model/NodeKinds.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace move_factory_test {

using testing_engine::buildKernel;
using testing_engine::kInf;
using testing_engine::ModelRow;

constexpr std::uint8_t kBool = KernelDag::kBooleanType;
constexpr std::uint8_t kInt = KernelDag::kIntegerType;
constexpr std::uint8_t kFloat = KernelDag::kFloatType;

ModelRow constant(double x) { return {kind::kConstant, kInt, x, x, {}, {}, x}; }

// n items: 0..n-1 booleans, n = weights, n + 1 = capacity, n + 2 =
// leq(weights, capacity), the constraint, n + 3 = values, maximized.
KernelDag knapsack(std::uint32_t n) {
  std::vector<ModelRow> rows(n, ModelRow{kind::kBoolean, kBool, 0, 1});
  ModelRow weights{kind::kScalarSum, kInt, 0, 0};
  ModelRow values{kind::kScalarSum, kInt, 0, 0};
  for (NodeIndex i = 0; i < n; ++i) {
    weights.children.push_back(i);
    weights.coefficients.push_back(1 + i % 7);
    weights.hi += 1 + i % 7;
    values.children.push_back(i);
    values.coefficients.push_back(3 + i % 5);
    values.hi += 3 + i % 5;
  }
  rows.push_back(weights);
  rows.push_back(constant(weights.hi / 3));
  rows.push_back({kind::kLeq, kBool, 1, 1, {n, n + 1}, {}, 0, true});
  rows.push_back(values);
  return buildKernel(rows, {{n + 3, 1}}, 1);
}

// n integers in [0, 9]: n = their sum, n + 1 = 4n, n + 2 = leq(sum, 4n),
// the constraint, n + 3 = the maximized sum 2 x0 + 3 x1 + ...
KernelDag integerModel(std::uint32_t n) {
  std::vector<ModelRow> rows(n, ModelRow{kind::kInteger, kInt, 0, 9});
  ModelRow sum{kind::kSum, kInt, 0, 9.0 * n};
  ModelRow objective{kind::kScalarSum, kInt, 0, kInf};
  for (NodeIndex i = 0; i < n; ++i) {
    sum.children.push_back(i);
    objective.children.push_back(i);
    objective.coefficients.push_back(2 + i);
  }
  rows.push_back(sum);
  rows.push_back(constant(4.0 * n));
  rows.push_back({kind::kLeq, kBool, 1, 1, {n, n + 1}, {}, 0, true});
  rows.push_back(objective);
  return buildKernel(rows, {{n + 3, 1}}, 1);
}

// Two floats and their minimized sum.
KernelDag floatModel() {
  std::vector<ModelRow> rows(2, ModelRow{kind::kFloat, kFloat, 0, 1});
  rows.push_back({kind::kSum, kFloat, 0, 2, {0, 1}});
  return buildKernel(rows, {{2, 0}}, 1);
}

// Booleans 0, 1, 2 in a sum fixed to one (3, checked) and 0, 1 also in the
// checked sum 4: decision 2 is the slack of sum 3. The objective 5 = 1 + 2
// is minimized.
KernelDag oneHotModel() {
  std::vector<ModelRow> rows(3, ModelRow{kind::kBoolean, kBool, 0, 1});
  rows.push_back({kind::kSum, kInt, 1, 1, {0, 1, 2}, {}, 0, true});
  rows.push_back({kind::kSum, kInt, 0, 2, {0, 1}, {}, 0, true});
  rows.push_back({kind::kSum, kInt, 0, 2, {1, 2}});
  return buildKernel(rows, {{5, 0}}, 1);
}

// One task's set-up: the context, its move structures and a factory over
// registered parameters at their defaults.
struct Task {
  explicit Task(KernelDag model) : kernel(std::move(model)) { parameters.registerParameters(); }

  MoveFactory factory() { return {parameters, pool, dag, random, structures}; }

  KernelDag kernel;
  BasicMoveFixedFields fields{kernel};
  Dag dag{kernel, nullptr, DagSettings{}};
  RandomGenerator random{17};
  MoveStructures structures{dag, fields, random};
  BParameters parameters{nullptr};
  Pool pool;
};

struct Entry {
  std::string name;
  std::uint32_t weight;
  bool operator==(const Entry&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Entry& e) { return os << e.name << ":" << e.weight; }
using Entries = std::vector<Entry>;

Entries entriesOf(const Pool& pool) {
  Entries entries;
  for (std::size_t i = 0; i < pool.size(); ++i) {
    PoolElement& element = pool.at(i);
    entries.push_back({element.name(), element.statistics().initialRate});
  }
  return entries;
}

Entries filledPool(KernelDag model, const std::function<void(BParameters&)>& configure = {}) {
  Task task(std::move(model));
  if (configure) configure(task.parameters);
  task.factory().fillPool();
  return entriesOf(task.pool);
}

const Entries kRelativesAndExchanges = {
    {"1-Int2ExchangeRelatives", 8}, {"2-Int2ExchangeRelatives", 8}, {"3-Int2ExchangeRelatives", 2},
    {"1-Int3ExchangeRelatives", 8}, {"2-Int3ExchangeRelatives", 8}, {"3-Int3ExchangeRelatives", 2},
    {"1-IntExchange", 8},           {"2-IntExchange", 8}};

// The chain moves of a model with two sums of T's decisions, one of them
// free: the path and cycle of length 2.
Entries twoSumChains(const std::string& suffix) {
  return {{"2-ChainPath" + suffix, 6}, {"2-ChainCycle" + suffix, 2}};
}

Entries appended(Entries front, const Entries& back) {
  front.insert(front.end(), back.begin(), back.end());
  return front;
}

// The integer family with the defaults, then the chain moves over the
// model's two integer sums (the constrained sum and the objective).
Entries integerDefaults() {
  Entries expected = kRelativesAndExchanges;
  const std::uint32_t flips[] = {0, 8, 8, 2, 1, 1, 1, 1, 1};
  const std::uint32_t swaps[] = {0, 4, 2, 1, 1};
  for (std::uint32_t k = 1; k <= 8; ++k) {
    expected.push_back({std::to_string(k) + "-IntSimpleFlip", flips[k]});
    expected.push_back({std::to_string(k) + "-1-IntSmallFlip", flips[k]});
    if (k <= 4) expected.push_back({std::to_string(k) + "-IntSwap", swaps[k]});
    if (k == 1) expected.push_back({"1-IntExchangeSum", 4});
  }
  return appended(expected, twoSumChains("Int"));
}

TEST(MoveFactoryTest, AKnapsackGetsBalanceSwapAndFlipMovesKByKThenTheSimpleFlip) {
  const KernelDag model = knapsack(50);
  ASSERT_EQ(model.aggregate(KernelAggregate::FormerDecisionsAndExpressions).count(), 3u);  // the valued nodes
  const Entries expected = {{"1-Balance", 4}, {"1-Swap", 4}, {"1-Flip", 8},      {"2-Balance", 2},
                            {"2-Swap", 2},    {"2-Flip", 8}, {"3-Balance", 1},   {"3-Swap", 1},
                            {"3-Flip", 2},    {"4-Swap", 1}, {"4-Flip", 1},      {"5-Flip", 1},
                            {"6-Flip", 1},    {"7-Flip", 1}, {"8-Flip", 1},      {"1-SimpleFlip", 1},
                            // over the weight and the value sums
                            {"2-ChainPathBool", 6}, {"2-ChainCycleBool", 2}};
  EXPECT_EQ(filledPool(knapsack(50)), expected);
}

TEST(MoveFactoryTest, AnIntegerModelGetsRelativesExchangesFlipsAndSwapsButNoSimpleFlip) {
  EXPECT_EQ(filledPool(integerModel(10)), integerDefaults());
}

TEST(MoveFactoryTest, AModelNoFamilyServesGetsOneSimpleFlipOfWeightOne) {
  const Entries fallback = {{"1-SimpleFlip", 1}};
  // Without the float family a float model gets only the fallback (one
  // float sum: too few for a chain).
  EXPECT_EQ(filledPool(floatModel(), [](BParameters& p) { p.setBool("basicFloatMovesEnabled", false); }), fallback);
  // The chain moves do not depend on the integer switches; once they are
  // off too, only the fallback is left.
  EXPECT_EQ(filledPool(integerModel(10), [](BParameters& p) { p.setBool("moveIntEnabled", false); }),
            twoSumChains("Int"));
  EXPECT_EQ(filledPool(integerModel(10), [](BParameters& p) { p.setBool("basicIntegerMovesEnabled", false); }),
            twoSumChains("Int"));
  EXPECT_EQ(filledPool(integerModel(10),
                       [](BParameters& p) {
                         p.setBool("moveIntEnabled", false);
                         p.setBool("chainMovesEnabled", false);
                       }),
            fallback);
  // Without the basic boolean moves the boolean family still adds its
  // simple flip, and no fallback follows.
  Task task(knapsack(50));
  task.parameters.setBool("basicBoolMovesEnabled", false);
  task.factory().addBoolMoves(task.pool);
  EXPECT_EQ(entriesOf(task.pool), fallback);
  task.factory().addFallbackMove(task.pool);
  EXPECT_EQ(task.pool.size(), 1u);
}

// Booleans 0-2, integers 3-5 in [0, 9], floats 6-8 in [0, 1], two free
// sums over each kind ({0, 1}, {1, 2}, ...) and the one-term objective 8.
KernelDag mixedSumModel() {
  std::vector<ModelRow> rows;
  for (std::uint32_t i = 0; i < 3; ++i) rows.push_back({kind::kBoolean, kBool, 0, 1});
  for (std::uint32_t i = 0; i < 3; ++i) rows.push_back({kind::kInteger, kInt, 0, 9});
  for (std::uint32_t i = 0; i < 3; ++i) rows.push_back({kind::kFloat, kFloat, 0, 1});
  for (const std::uint8_t type : {kBool, kInt, kFloat}) {
    const NodeIndex first = type == kBool ? 0 : type == kInt ? 3 : 6;
    const std::uint8_t sumType = type == kFloat ? kFloat : kInt;
    rows.push_back({kind::kSum, sumType, -kInf, kInf, {first, first + 1}});
    rows.push_back({kind::kSum, sumType, -kInf, kInf, {first + 1, first + 2}});
  }
  rows.push_back({kind::kSum, kFloat, 0, 1, {8}});
  return buildKernel(rows, {{static_cast<NodeIndex>(rows.size() - 1), 0}}, 1);
}

TEST(MoveFactoryTest, TheChainFamiliesFollowTheIntegerFamilyBooleanIntegerThenFloat) {
  const Entries pool = filledPool(mixedSumModel());
  const Entries chains = appended(appended(twoSumChains("Bool"), twoSumChains("Int")), twoSumChains("Float"));
  ASSERT_GT(pool.size(), chains.size());
  // Nothing follows them: the model has no stock, and the pool is not
  // empty, so no fallback.
  EXPECT_EQ(Entries(pool.end() - static_cast<std::ptrdiff_t>(chains.size()), pool.end()), chains);
  EXPECT_EQ(pool.front(), (Entry{"1-Balance", 4}));  // the boolean family first
  // The integer family sits between the boolean family and the chains.
  const Entry lastInteger = pool[pool.size() - chains.size() - 1];
  EXPECT_NE(lastInteger.name.find("Int"), std::string::npos) << lastInteger.name;
  // The chain moves alone ignore every other family's switch.
  EXPECT_EQ(filledPool(mixedSumModel(),
                       [](BParameters& p) {
                         p.setBool("basicBoolMovesEnabled", false);
                         p.setBool("basicFloatMovesEnabled", false);
                         p.setBool("moveIntEnabled", false);
                       }),
            appended(Entries{{"1-SimpleFlip", 1}}, chains));
}

// The integer family under changed parameters or smaller models.
struct IntegerCase {
  const char* description;
  std::uint32_t integers;
  std::function<void(BParameters&)> configure;
  Entries expected;
};

TEST(MoveFactoryTest, IntegerVariantsFollowTheWeightListsAndTheModel) {
  const std::vector<IntegerCase> cases = {
      // The chain loop stops as early as the integer one.
      {"no neighbourhood", 10, [](BParameters& p) { p.setInt("neighborhoodSize", 0); }, kRelativesAndExchanges},
      {"negative neighbourhood", 10, [](BParameters& p) { p.setInt("neighborhoodSize", -5); },
       kRelativesAndExchanges},
      {"three flip weights", 10, [](BParameters& p) { p.setIntArray("moveFlipWeights", {0, 8, 8}); },
       [] {
         Entries e = kRelativesAndExchanges;
         e.insert(e.end(), {{"1-IntSimpleFlip", 8}, {"1-1-IntSmallFlip", 8}, {"1-IntSwap", 4},
                            {"1-IntExchangeSum", 4}, {"2-IntSimpleFlip", 8}, {"2-1-IntSmallFlip", 8},
                            {"2-IntSwap", 2}, {"3-IntSwap", 1}, {"4-IntSwap", 1}});
         return appended(e, twoSumChains("Int"));
       }()},
      {"three integers", 3, {},
       [] {
         Entries e = kRelativesAndExchanges;
         e.insert(e.end(), {{"1-IntSimpleFlip", 8}, {"1-1-IntSmallFlip", 8}, {"1-IntSwap", 4},
                            {"1-IntExchangeSum", 4}, {"2-IntSimpleFlip", 8}, {"2-1-IntSmallFlip", 8},
                            {"3-IntSimpleFlip", 2}, {"3-1-IntSmallFlip", 2}});
         return appended(e, twoSumChains("Int"));
       }()},
      // Sums of one child are no chain sums.
      {"one integer", 1, [](BParameters& p) { p.setInt("neighborhoodSize", 2); },
       {{"1-IntExchange", 8}, {"2-IntExchange", 8}, {"1-IntSimpleFlip", 8}, {"1-1-IntSmallFlip", 8}}},
      {"no swaps", 10, [](BParameters& p) { p.setBool("moveSwapEnabled", false); },
       [] {
         Entries e;
         for (const Entry& entry : integerDefaults()) {
           if (entry.name.find("IntSwap") == std::string::npos) e.push_back(entry);
         }
         return e;
       }()},
      {"no relatives", 10, [](BParameters& p) { p.setBool("moveIntOptEnabled", false); },
       [] {
         const Entries all = integerDefaults();
         return Entries(all.begin() + 6, all.end());
       }()},
      {"huge neighbourhood", 10,
       [](BParameters& p) { p.setInt("neighborhoodSize", std::numeric_limits<std::int32_t>::max()); },
       integerDefaults()},
  };
  for (const IntegerCase& c : cases) {
    EXPECT_EQ(filledPool(integerModel(c.integers), c.configure), c.expected) << c.description;
  }
}

TEST(MoveFactoryTest, ExchangeVariantsWithoutAWeightEntryAreNotAdded) {
  struct Case {
    std::vector<std::int32_t> weights;
    Entries expected;
  };
  const std::vector<Case> cases = {
      {{}, {}},
      {{0}, {}},
      {{0, 5}, {{"1-Int2ExchangeRelatives", 5}, {"1-Int3ExchangeRelatives", 5}, {"1-IntExchange", 5}}},
      {{0, 5, 0},
       {{"1-Int2ExchangeRelatives", 5},
        {"2-Int2ExchangeRelatives", 0},
        {"1-Int3ExchangeRelatives", 5},
        {"2-Int3ExchangeRelatives", 0},
        {"1-IntExchange", 5},
        {"2-IntExchange", 0}}},
      {{0, 8, 8, 2, 7}, kRelativesAndExchanges},
  };
  for (const Case& c : cases) {
    Task task(integerModel(10));
    task.parameters.setIntArray("moveIntOptWeights", c.weights);
    task.parameters.setInt("neighborhoodSize", 0);
    task.factory().addIntMoves(task.pool);
    EXPECT_EQ(entriesOf(task.pool), c.expected) << c.weights.size() << " weights";
  }
}

TEST(MoveFactoryTest, AHugeNeighbourhoodGivesTheBooleanPoolOfTheLongestWeightList) {
  const auto huge = [](BParameters& p) { p.setInt("neighborhoodSize", std::numeric_limits<std::int32_t>::max()); };
  EXPECT_EQ(filledPool(knapsack(50), huge), filledPool(knapsack(50)));
  EXPECT_EQ(filledPool(oneHotModel(), huge), filledPool(oneHotModel()));
  // A longer flip list carries the loop further, a shorter neighbourhood
  // stops it first.
  const Entries longer = filledPool(knapsack(50), [&](BParameters& p) {
    huge(p);
    p.setIntArray("moveFlipWeights", {0, 8, 8, 2, 1, 1, 1, 1, 1, 3, 3});
  });
  ASSERT_EQ(longer.size(), 20u);
  EXPECT_EQ(longer[16], (Entry{"10-Flip", 3}));
  const Entries shorter = filledPool(knapsack(50), [](BParameters& p) { p.setInt("neighborhoodSize", 3); });
  EXPECT_EQ(shorter.size(), 9u);  // k = 1 and 2, the simple flip, the chains of length 2
}

TEST(MoveFactoryTest, ToSlackVariantsFollowTheirWeightListUpToTheNeighbourhood) {
  const KernelDag model = oneHotModel();
  {
    const BasicMoveFixedFields fields(model);
    ASSERT_EQ(fields.unitSumSlacks().size(), 1u);
    ASSERT_EQ(fields.freeBools().size(), 0u);
    ASSERT_EQ(fields.movableBools().size(), 3u);
  }
  // Three valued nodes (the sums), three swap candidates, no flip candidate.
  const auto toSlack = [](std::uint32_t kEnd) {
    const std::uint32_t balance[] = {0, 4, 2, 1};
    // The sum fixed to one brings the set-partition move, ahead of the
    // basic boolean moves.
    Entries e = {{"SetPartition", 1}};
    for (std::uint32_t k = 1; k < kEnd; ++k) {
      if (k <= 3) e.push_back({std::to_string(k) + "-Balance", balance[k]});
      if (k == 1) e.push_back({"1-Swap", 4});
      e.push_back({std::to_string(k) + "-MoveToSlack", k == 1 || k == 10 || k == 20 ? 4u : 0u});
    }
    e.push_back({"1-SimpleFlip", 1});
    // Three boolean sums, two of them free: chains of length 2 and 3.
    const Entries chains = {
        {"2-ChainPathBool", 6}, {"2-ChainCycleBool", 2}, {"3-ChainPathBool", 6}, {"3-ChainCycleBool", 4}};
    return appended(e, chains);
  };
  EXPECT_EQ(filledPool(oneHotModel()), toSlack(21));
  EXPECT_EQ(filledPool(oneHotModel(), [](BParameters& p) { p.setInt("neighborhoodSize", 8); }), toSlack(8));
  EXPECT_EQ(filledPool(oneHotModel(), [](BParameters& p) { p.setBool("moveToSlackEnabled", false); }),
            (Entries{{"SetPartition", 1},
                     {"1-Balance", 4},
                     {"1-Swap", 4},
                     {"2-Balance", 2},
                     {"3-Balance", 1},
                     {"1-SimpleFlip", 1},
                     {"2-ChainPathBool", 6},
                     {"2-ChainCycleBool", 2},
                     {"3-ChainPathBool", 6},
                     {"3-ChainCycleBool", 4}}));
}

TEST(MoveFactoryTest, TargetingLevelElevenFailsAtTheFirstExchangeMove) {
  Task task(integerModel(10));
  task.parameters.setInt("targetingLevel", 11);
  task.parameters.setBool("moveIntOptEnabled", false);
  try {
    task.factory().fillPool();
    FAIL() << "no error";
  } catch (const KernelError& e) {
    EXPECT_STREQ(e.what(), "Targeting rate must be smaller than 100.");
  }
  EXPECT_EQ(task.pool.size(), 0u);  // 1-IntExchange is the first move built
}

TEST(MoveFactoryTest, TheTargetingRateIsTenTimesTheLevel) {
  struct Case {
    std::int32_t level;
    std::uint32_t rate;
  };
  const Case cases[] = {{5, 50},
                        {10, 100},
                        {11, 110},
                        {-3, 0},
                        {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max()}};
  for (const Case& c : cases) {
    Task task(knapsack(4));
    task.parameters.setInt("targetingLevel", c.level);
    EXPECT_EQ(task.factory().targetingRate(), c.rate) << c.level;
  }
  // Rate 100 is accepted by every move that checks it.
  EXPECT_EQ(filledPool(integerModel(10), [](BParameters& p) { p.setInt("targetingLevel", 10); }),
            integerDefaults());
  EXPECT_EQ(filledPool(knapsack(50), [](BParameters& p) { p.setInt("targetingLevel", 10); }).size(), 18u);
  EXPECT_THROW(filledPool(knapsack(50), [](BParameters& p) { p.setInt("targetingLevel", 11); }), KernelError);
}

// The set-up of a search: the pool of the heuristic, filled by the factory
// with moves that draw from the heuristic's generator, then run.
struct SearchRun {
  std::vector<double> values;
  std::uint32_t generatorState;
  std::uint64_t attempts;
  std::uint64_t improved;
};

SearchRun runSearch(KernelDag model, std::uint32_t seed, std::uint64_t iterations) {
  const KernelDag kernel = std::move(model);
  const BasicMoveFixedFields fields(kernel);
  RootSolution best(kernel);
  Dag dag(kernel, &best, DagSettings{});
  RandomGenerator random(seed);
  Heuristic heuristic(dag, random, best);
  testing_search::DefaultStrategies strategies(heuristic);
  testing_search::StopAfter stop(heuristic, iterations);
  heuristic.addCallback(&stop);
  MoveStructures structures(dag, fields, heuristic.random());
  BParameters parameters(nullptr);
  parameters.registerParameters();
  MoveFactory{parameters, heuristic.pool(), dag, heuristic.random(), structures}.fillPool();
  heuristic.run();
  SearchRun run{{}, heuristic.random().state(), heuristic.pool().totalAttempts(), heuristic.pool().totalImproved()};
  for (NodeIndex n = 0; n < kernel.nbNodes; ++n) run.values.push_back(dag.value(n));
  return run;
}

TEST(MoveFactoryTest, AFilledPoolDrivesAReproducibleSearch) {
  const struct {
    const char* description;
    std::function<KernelDag()> model;
    NodeIndex constraint;
    NodeIndex objective;
  } cases[] = {{"knapsack", [] { return knapsack(50); }, 52, 53},
               {"integer model", [] { return integerModel(10); }, 12, 13}};
  for (const auto& c : cases) {
    const SearchRun first = runSearch(c.model(), 5, 3000);
    const SearchRun again = runSearch(c.model(), 5, 3000);
    EXPECT_EQ(first.attempts, 3000u) << c.description;
    EXPECT_GT(first.improved, 0u) << c.description;
    EXPECT_EQ(first.values[c.constraint], 1) << c.description;
    EXPECT_GT(first.values[c.objective], 0) << c.description;
    EXPECT_EQ(first.values, again.values) << c.description;
    EXPECT_EQ(first.generatorState, again.generatorState) << c.description;
  }
}

}  // namespace
}  // namespace vorlan
