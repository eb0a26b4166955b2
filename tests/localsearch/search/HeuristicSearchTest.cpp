// Whole searches: the loop with the move factory's pool and the task's
// default strategies, on models whose optimum is known or whose every
// committed state is checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/EngineFixture.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/OracleFixture.h"
#include "localsearch/kernel/solution/Solution.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/scalar/MoveStructures.h"
#include "localsearch/search/DefaultStrategies.h"
#include "localsearch/search/Heuristic.h"
#include "localsearch/search/HeuristicCallback.h"
#include "localsearch/search/HeuristicFixture.h"
#include "model/NodeKinds.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace heuristic_search_test {

using namespace testing_search;
using testing_engine::buildKernel;
using testing_oracle::kBool;
using testing_engine::kInf;
using testing_oracle::kInt;
using testing_engine::ModelRow;

// The two vectors are parallel: entry i of each describes item i. `describe` and `optimum` take
// the item count from `weights` alone, so both must have the same length.
struct Knapsack {
  std::vector<int> weights;
  std::vector<int> values;
  int capacity = 0;

  std::string describe() const {
    std::string text = "capacity " + std::to_string(capacity) + ", (weight, value):";
    for (std::size_t i = 0; i < weights.size(); ++i) {
      text += " (" + std::to_string(weights[i]) + ", " + std::to_string(values[i]) + ")";
    }
    return text;
  }
};

// Weight and value are drawn in turn from one generator, so changing the order of the two pushes
// would give other instances for the same seed. Half the total weight, rounded down, becomes the
// capacity: a total of 2501 gives 1250, so some items have to stay out.
Knapsack randomKnapsack(std::uint32_t seed, std::size_t n) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> draw(1, 100);
  Knapsack k;
  for (std::size_t i = 0; i < n; ++i) {
    k.weights.push_back(draw(rng));
    k.values.push_back(draw(rng));
  }
  int total = 0;
  for (int w : k.weights) total += w;
  k.capacity = total / 2;
  return k;
}

// Exact dynamic programme: after item i, best[c] is the highest value that items 0 to i reach
// within weight c. The table has capacity + 1 entries because weight 0 is a state too.
int optimum(const Knapsack& k) {
  std::vector<int> best(static_cast<std::size_t>(k.capacity) + 1, 0);
  for (std::size_t i = 0; i < k.weights.size(); ++i) {
    // Going down keeps best[c - weight] free of item i. With one item of weight 3 and value 5 and
    // a capacity of 6, c = 6 reads best[3] = 0 and gives 5; going up would read the 5 just stored
    // there and take the item twice.
    for (int c = k.capacity; c >= k.weights[i]; --c) {
      best[c] = std::max(best[c], best[c - k.weights[i]] + k.values[i]);
    }
  }
  return best[k.capacity];
}

// n booleans, n = total weight, n + 1 = capacity, n + 2 = the constraint
// weight <= capacity, n + 3 = the maximized total value.
KernelDag knapsackKernel(const Knapsack& k) {
  const auto n = static_cast<NodeIndex>(k.weights.size());
  std::vector<ModelRow> rows(n, ModelRow{kind::kBoolean, kBool, 0, 1});
  ModelRow weight{kind::kScalarSum, kInt, 0, kInf};
  ModelRow value{kind::kScalarSum, kInt, 0, kInf};
  for (NodeIndex i = 0; i < n; ++i) {
    weight.children.push_back(i);
    weight.coefficients.push_back(k.weights[i]);
    value.children.push_back(i);
    value.coefficients.push_back(k.values[i]);
  }
  rows.push_back(weight);
  rows.push_back({kind::kConstant, kInt, double(k.capacity), double(k.capacity), {}, {}, double(k.capacity)});
  // Both bounds are 1, so the comparison has to hold. Children are given by row index, so the
  // weight and capacity rows must sit at n and n + 1, right after the booleans.
  rows.push_back({kind::kLeq, kBool, 1, 1, {n, n + 1}, {}, 0, true});
  rows.push_back(value);
  return buildKernel(rows, {{n + 3, 1}}, 1);
}

// Stops the run once the best solution reaches `target` on objective 0.
class StopAtValue final : public HeuristicCallback {
public:
  StopAtValue(Heuristic& heuristic, double target) : heuristic_(heuristic), target_(target) {}
  // With a target the search never reaches, this callback lets the run go on, so a second callback
  // has to bound it.
  void onNewBest() override {
    if (heuristic_.bestSolution().snapshot().objectiveValues[0] >= target_) heuristic_.stop();
  }

private:
  Heuristic& heuristic_;
  double target_;
};

// A search over `kernel` with the factory's pool and the default
// strategies; `chainMoves` false leaves the ejection chains out of the pool.
struct FullSearch {
  // Members are built in declaration order and `parameters` comes last, after the heuristic and
  // the structures. The pool is therefore filled in the body, once the parameters are registered
  // and the chain switch is set. `kernel` is a reference, so the model must outlive the search.
  FullSearch(const KernelDag& model, std::uint32_t seed, bool chainMoves = true)
      : kernel(model), fields(kernel), best(kernel), dag(kernel, &best, DagSettings{}), random(seed),
        heuristic(dag, random, best), strategies(heuristic), structures(dag, fields, random) {
    parameters.registerParameters();
    if (!chainMoves) parameters.setBool("chainMovesEnabled", false);
    MoveFactory{parameters, heuristic.pool(), dag, random, structures}.fillPool();
  }
  const KernelDag& kernel;
  BasicMoveFixedFields fields;
  RootSolution best;
  Dag dag;
  RandomGenerator random;
  Heuristic heuristic;
  DefaultStrategies strategies;
  MoveStructures structures;
  BParameters parameters{nullptr};
};

TEST(HeuristicSearchTest, KnapsacksReachTheirOptimum) {
  constexpr std::uint64_t kMaxIterations = 1000000;
  for (std::uint32_t instance = 1; instance <= 5; ++instance) {
    const Knapsack k = randomKnapsack(1000 + instance, 50);
    const int target = optimum(k);
    const KernelDag kernel = knapsackKernel(k);
    // The boolean moves' loop is what this measures: the ejection chains,
    // which change the seeds' trajectories, are checked by their own
    // oracle and solve tests.
    FullSearch s(kernel, instance, false);
    StopAtValue reached(s.heuristic, target);
    StopAfter limit(s.heuristic, kMaxIterations);
    s.heuristic.addCallback(&reached);
    s.heuristic.addCallback(&limit);
    s.heuristic.run();
    EXPECT_EQ(s.best.snapshot().objectiveValues[0], target) << k.describe();
    EXPECT_EQ(s.best.snapshot().summary.violatedCount, 0) << k.describe();
    // Staying below the limit shows that reaching the target ended the run, not `StopAfter`.
    EXPECT_LT(s.heuristic.nbIterations(), kMaxIterations) << k.describe();
  }
}

TEST(HeuristicSearchTest, CheckedSearchesOnRandomModelsRaiseNothing) {
  std::mt19937 rng(2718);
  int searched = 0;
  while (searched < 6) {
    const testing_oracle::RandomModel model(rng);
    const KernelDag kernel = model.kernel();
    bool hasFloat = false;
    for (NodeIndex n = 0; n < kernel.nbNodes; ++n) hasFloat = hasFloat || kernel.kind[n] == kind::kFloat;
    // A skipped model has still advanced `rng`, so the next pass draws another one. `searched`
    // counts just the models that are run and doubles as their seed, 1 to 6.
    if (hasFloat) continue;
    ++searched;
    FullSearch s(kernel, static_cast<std::uint32_t>(searched));
    s.heuristic.setCheckEnabled(true);
    StopAfter limit(s.heuristic, 100000);
    s.heuristic.addCallback(&limit);
    EXPECT_NO_THROW(s.heuristic.run()) << model.describe();
    EXPECT_EQ(s.heuristic.nbIterations(), 100000u);
  }
}

}  // namespace
}  // namespace vorlan
