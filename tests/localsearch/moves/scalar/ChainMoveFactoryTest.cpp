/*
 * Builds small models of sums, lets the factory fill a pool with chain moves, and compares the
 * pooled names and initial rates with expected lists. `sumModel` decides how many fixed and free
 * sums the chains can use; `chainPool` sets the parameters, calls the factory and reads the pool
 * back as entries. Weight lists are indexed by chain length k, so the position of a weight in a
 * case decides which length it applies to. The last test inspects the pooled moves themselves to
 * read their targeting rate.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/EngineFixture.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/scalar/ChainMoves.h"
#include "localsearch/moves/FactoryPoolFixture.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/MoveStatistics.h"
#include "localsearch/moves/Pool.h"
#include "model/NodeKinds.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace chain_move_factory_test {

using testing_engine::buildKernel;
using testing_engine::kInf;
using testing_engine::ModelRow;

// Eight decisions of `type` in [0, 5] (boolean: [0, 1]); `fixed` sums held
// at 0 and `free` unconstrained sums, each over two or three of them; the
// objective is a one-term sum, no sum of the type.
KernelDag sumModel(NodeKind decisionKind, std::uint32_t fixed, std::uint32_t free) {
  const std::uint8_t type = decisionKind == kind::kBoolean ? KernelDag::kBooleanType
                            : decisionKind == kind::kInteger ? KernelDag::kIntegerType
                                                              : KernelDag::kFloatType;
  std::vector<ModelRow> rows(8, ModelRow{decisionKind, type, 0, decisionKind == kind::kBoolean ? 1.0 : 5.0});
  for (std::uint32_t s = 0; s < fixed + free; ++s) {
    // The offsets 0, 3 and 5 stay distinct modulo 8, so a sum has three different children; s = 6
    // gives 6, 1 and 3.
    const NodeIndex a = s % 8;
    const NodeIndex b = (s + 3) % 8;
    const NodeIndex c = (s + 5) % 8;
    ModelRow sum{kind::kSum, type, -kInf, kInf, {a, b, c}};
    if (s < fixed) {
      sum.lo = sum.hi = 0;
      sum.constraint = true;
    }
    rows.push_back(sum);
  }
  rows.push_back({kind::kSum, type, -kInf, kInf, {0}});
  // The objective is pushed last, so its node is the final row: with 2 fixed and 4 free sums the
  // rows 0 to 13 are taken and it is node 14.
  return buildKernel(rows, {{static_cast<NodeIndex>(rows.size() - 1), 0}}, 1);
}

struct Task : factory_pool_fixture::FactoryTask {
  explicit Task(KernelDag model) : FactoryTask(std::move(model), 17) {}
};

using factory_pool_fixture::entriesOf;
using Entry = factory_pool_fixture::PoolEntry;
using Entries = factory_pool_fixture::PoolEntries;

// Parameter keys of the weight lists: one each for paths and cycles, while forks and branches have
// separate lists for m = 2 and m = 3.
const char* const kWeightLists[] = {
    "movePathWeights",         "moveCycleWeights",        "move2ForkCycleWeights",  "move3ForkCycleWeights",
    "move2ForkPathWeights",    "move3ForkPathWeights",    "move2BranchCycleWeights", "move3BranchCycleWeights",
    "move2BranchPathWeights",  "move3BranchPathWeights"};

// `configure` runs before the factory adds moves, so its values are in place by then; an empty
// function leaves the defaults. Entries keep the pool's order, and the expected lists are written
// in that order. T has to match the decision kind of the model: long long, double and bool give
// names ending in Int, Float and Bool.
template <class T>
Entries chainPool(KernelDag model, const std::function<void(BParameters&)>& configure = {}) {
  Task task(std::move(model));
  if (configure) configure(task.parameters);
  task.factory().addChainMoves<T>(task.pool);
  Entries entries;
  for (std::size_t i = 0; i < task.pool.size(); ++i) {
    entries.push_back({task.pool.at(i).name(), task.pool.at(i).statistics().initialRate});
  }
  return entries;
}

// Every list set to `weights`.
std::function<void(BParameters&)> allLists(std::vector<std::int32_t> weights) {
  // The weights are captured by value because the returned function outlives the argument of this
  // call.
  return [weights](BParameters& p) {
    for (const char* name : kWeightLists) p.setIntArray(name, weights);
  };
}

TEST(ChainMoveFactoryTest, SwitchedOffAddsNothing) {
  // A targeting level whose rate every chain move refuses shows that the
  // moves were not even built.
  const Entries none;
  EXPECT_EQ(chainPool<long long>(sumModel(kind::kInteger, 2, 4),
                                 [](BParameters& p) {
                                   p.setBool("chainMovesEnabled", false);
                                   // Level 11 would mean a rate of 10 * 11 = 110, above the limit
                                   // of 100, so building a chain move would throw instead of
                                   // leaving the pool empty.
                                   p.setInt("targetingLevel", 11);
                                 }),
            none);
}

TEST(ChainMoveFactoryTest, PoolsByModelAndLists) {
  struct Case {
    const char* description;
    NodeKind decisions;
    std::uint32_t fixed, free;
    std::function<void(BParameters&)> configure;
    Entries expected;
  };
  // A weight's index is its k: {0, 0, 5} gives weight 5 to k = 2 alone. R counts the fixed and
  // free sums together, so 2 + 2 gives R = 4 = k + 2, while five fixed sums give R = k + 3 and
  // admit m = 3 as well.
  const Case cases[] = {
      {"k = 0 and 1 never give a move", kind::kInteger, 2, 4, allLists({5, 5}), {}},
      {"no neighbourhood", kind::kInteger, 2, 4, [](BParameters& p) { p.setInt("neighborhoodSize", 0); }, {}},
      {"R = k + 2 lets the m = 2 forks and branches pass, not m = 3", kind::kInteger, 2, 2, allLists({0, 0, 5}),
       {{"2-ChainPathInt", 5},
        {"2-ChainCycleInt", 5},
        {"2-2-ChainForkPathInt", 5},
        {"2-2-ChainForkCycleInt", 5},
        {"2-2-ChainBranchPathInt", 5},
        {"2-2-ChainBranchCycleInt", 5}}},
      {"no free sum: cycle shapes only", kind::kFloat, 5, 0, allLists({0, 0, 3}),
       {{"2-ChainCycleFloat", 3},
        {"2-2-ChainForkCycleFloat", 3},
        {"2-3-ChainForkCycleFloat", 3},
        {"2-2-ChainBranchCycleFloat", 3},
        {"2-3-ChainBranchCycleFloat", 3}}},
      {"no sum of the type", kind::kBoolean, 0, 0, {}, {}},
      {"paths only", kind::kInteger, 0, 3,
       [](BParameters& p) {
         // Path lengths 2 and 3 both weigh 6 by default. Length 4 has a default weight too, but
         // three sums leave no room for it.
         for (const char* name : {"moveCycleEnabled", "moveForkPathEnabled", "moveForkCycleEnabled",
                                  "moveBranchPathEnabled", "moveBranchCycleEnabled"}) {
           p.setBool(name, false);
         }
       },
       {{"2-ChainPathInt", 6}, {"3-ChainPathInt", 6}}},
  };
  for (const Case& c : cases) {
    // The template argument is fixed at compile time, so the decision kind of the case has to be
    // turned into one of three instantiations here.
    if (c.decisions == kind::kInteger) {
      EXPECT_EQ(chainPool<long long>(sumModel(c.decisions, c.fixed, c.free), c.configure), c.expected)
          << c.description;
    } else if (c.decisions == kind::kFloat) {
      EXPECT_EQ(chainPool<double>(sumModel(c.decisions, c.fixed, c.free), c.configure), c.expected)
          << c.description;
    } else {
      EXPECT_EQ(chainPool<bool>(sumModel(c.decisions, c.fixed, c.free), c.configure), c.expected) << c.description;
    }
  }
}

TEST(ChainMoveFactoryTest, DefaultListsOnABooleanModel) {
  // Ten boolean sums: every default entry has room.
  const Entries pool = chainPool<bool>(sumModel(kind::kBoolean, 4, 6));
  Entries expected;
  // Indexed by k; the two leading zeros are placeholders, since the loop starts at k = 2.
  const std::uint32_t path[] = {0, 0, 6, 6, 8, 8, 4, 2, 1};
  const std::uint32_t cycle[] = {0, 0, 2, 4, 8, 8, 4, 2, 1};
  for (std::uint32_t k = 2; k <= 8; ++k) {
    expected.push_back({std::to_string(k) + "-ChainPathBool", path[k]});
    expected.push_back({std::to_string(k) + "-ChainCycleBool", cycle[k]});
    // Forks and branches are expected for k = 2 and 3 alone; longer chains add just a path and a
    // cycle.
    if (k > 3) continue;
    // At k = 2 the weight is 0, yet the moves are still expected in the pool with rate 0. At k = 3
    // it is 1, doubled for the m = 2 cycle shapes.
    const std::uint32_t w = k == 3 ? 1 : 0;
    const std::string kk = std::to_string(k);
    expected.insert(expected.end(), {{kk + "-2-ChainForkPathBool", w},
                                     {kk + "-3-ChainForkPathBool", w},
                                     {kk + "-2-ChainForkCycleBool", 2 * w},
                                     {kk + "-3-ChainForkCycleBool", w},
                                     {kk + "-2-ChainBranchPathBool", w},
                                     {kk + "-3-ChainBranchPathBool", w},
                                     {kk + "-2-ChainBranchCycleBool", 2 * w},
                                     {kk + "-3-ChainBranchCycleBool", w}});
  }
  EXPECT_EQ(pool, expected);
  // Position 2 follows the path and cycle of k = 2; the check pins down that a zero weight inside
  // a list still yields a move.
  EXPECT_EQ(pool[2], (Entry{"2-2-ChainForkPathBool", 0}));
}

TEST(ChainMoveFactoryTest, TheTargetingLevelGivesTheRate) {
  // Level 10 gives rate 100, the highest value the moves accept.
  for (const std::int32_t level : {0, 5, 10}) {
    Task task(sumModel(kind::kInteger, 2, 4));
    task.parameters.setInt("targetingLevel", level);
    task.factory().addChainMoves<long long>(task.pool);
    // Without this check an empty pool would let the loop below pass without testing anything.
    ASSERT_GT(task.pool.size(), 0u);
    for (std::size_t i = 0; i < task.pool.size(); ++i) {
      const auto* move = dynamic_cast<const ChainMoveBase<long long>*>(&task.pool.at(i));
      ASSERT_NE(move, nullptr);
      EXPECT_EQ(move->targetingRate(), static_cast<std::uint32_t>(10 * level)) << move->name();
    }
  }
}

}  // namespace chain_move_factory_test
}  // namespace vorlan
