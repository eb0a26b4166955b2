/*
 * Checks which advanced boolean moves a move factory puts in a pool, in what order and with what
 * settings. Two small kernel models, one with an exactly-one sum and one with a weighted capacity,
 * feed a fixture that owns the structures the factory works on. Each test builds a fixture, sets
 * parameters, lets the factory fill the pool, then compares the pool's entries or the moves
 * themselves. Parameters are set before the factory call, since the pool is read right after it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/EngineFixture.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/FactoryPoolFixture.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/MoveStatistics.h"
#include "localsearch/moves/packing/PackingPartitionMoves.h"
#include "localsearch/moves/Pool.h"
#include "model/NodeKinds.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace advanced_bool_move_factory_test {

using testing_engine::buildKernel;
using testing_engine::ModelRow;

constexpr std::uint8_t kBool = KernelDag::kBooleanType;
constexpr std::uint8_t kInt = KernelDag::kIntegerType;

// Booleans 0, 1, 2 in a sum fixed to one (node 3, a constraint); node 4 the
// minimized sum of 0 and 1.
KernelDag oneHot() {
  std::vector<ModelRow> rows(3, ModelRow{kind::kBoolean, kBool, 0, 1});
  // A row's position is its node index, so three booleans make this node 3. Bounds 1 to 1 require
  // exactly one child to be true.
  rows.push_back({kind::kSum, kInt, 1, 1, {0, 1, 2}, {}, 0, true});
  rows.push_back({kind::kSum, kInt, 0, 2, {0, 1}});
  return buildKernel(rows, {{4, 0}}, 1);
}

// Booleans 0 to 3, node 4 their weighted sum, node 5 the capacity 4 and
// node 6 = leq(4, 5), the constraint; node 7 the maximized count.
KernelDag capacity() {
  std::vector<ModelRow> rows(4, ModelRow{kind::kBoolean, kBool, 0, 1});
  // The weights add up to 1 + 2 + 3 + 4 = 10, the upper bound. Under capacity 4, booleans 0 and 2
  // fit (1 + 3 = 4), but 1 and 2 do not (2 + 3 = 5).
  rows.push_back({kind::kScalarSum, kInt, 0, 10, {0, 1, 2, 3}, {1, 2, 3, 4}});
  rows.push_back({kind::kConstant, kInt, 4, 4, {}, {}, 4});
  rows.push_back({kind::kLeq, kBool, 1, 1, {4, 5}, {}, 0, true});
  rows.push_back({kind::kSum, kInt, 0, 4, {0, 1, 2, 3}});
  // Direction 1 maximizes, where the one-hot model passes 0 to minimize.
  return buildKernel(rows, {{7, 1}}, 1);
}

// One task with a constraint-tracking structure over a table that is
// enabled or not.
struct Task {
  Task(KernelDag model, bool tracking) : kernel(std::move(model)), table(kernel, tracking) {
    parameters.registerParameters();
    // Built in the body because it takes the targeting member of structures, which exists only
    // once the members are constructed.
    structures.autonomousStructure =
        std::make_unique<AutonomousStructure>(dag, table, random, structures.targeting);
  }

  MoveFactory factory() { return {parameters, pool, dag, random, structures}; }

  // Members are initialized in declaration order, and the table, the fields and the dag are built
  // from this kernel, so it has to stay first. Likewise, structures must follow dag, fields and
  // random.
  KernelDag kernel;
  ConstraintNodeTable table;
  BasicMoveFixedFields fields{kernel};
  Dag dag{kernel, nullptr, DagSettings{}};
  RandomGenerator random{17};
  MoveStructures structures{dag, fields, random};
  BParameters parameters{nullptr};
  Pool pool;
};

using factory_pool_fixture::entriesOf;
using Entry = factory_pool_fixture::PoolEntry;
using Entries = factory_pool_fixture::PoolEntries;


const Entries kBinPacking = {{"2-BinPacking", 1}, {"3-BinPacking", 1}, {"4-BinPacking", 1}};
const Entries kEjectionChains = {{"2-EjectionChain", 1}, {"3-EjectionChain", 1}, {"4-EjectionChain", 1}};
const Entries kSetPartition = {{"SetPartition", 1}};

// Concatenates in argument order, so an expected list also fixes the order of the move families.
Entries joined(std::initializer_list<const Entries*> parts) {
  Entries all;
  for (const Entries* part : parts) all.insert(all.end(), part->begin(), part->end());
  return all;
}

TEST(AdvancedBoolMoveFactoryTest, RowsFollowTheSwitchesTheTrackedConstraintsAndTheExactlyOneSums) {
  struct Case {
    const char* description;
    std::function<KernelDag()> model;
    bool tracking;
    std::function<void(BParameters&)> configure;
    Entries expected;
  };
  // Set partition depends on the exactly-one sum and not on the table, so it remains when tracking
  // is off. The two chain families need tracked constraints, so the capacity model without
  // tracking yields an empty pool.
  const std::vector<Case> cases = {
      {"tracked one-hot sum", oneHot, true, {}, joined({&kBinPacking, &kEjectionChains, &kSetPartition})},
      {"disabled table", oneHot, false, {}, kSetPartition},
      {"no exactly-one sum", capacity, true, {}, joined({&kBinPacking, &kEjectionChains})},
      {"nothing to work on", capacity, false, {}, {}},
      {"bin packing off", oneHot, true, [](BParameters& p) { p.setBool("moveBinPackingEnabled", false); },
       joined({&kEjectionChains, &kSetPartition})},
      {"ejection chain off", oneHot, true, [](BParameters& p) { p.setBool("moveEjectionChainEnabled", false); },
       joined({&kBinPacking, &kSetPartition})},
      {"set partition off", oneHot, true, [](BParameters& p) { p.setBool("moveSetPartitionEnabled", false); },
       joined({&kBinPacking, &kEjectionChains})},
  };
  for (const Case& c : cases) {
    Task task(c.model(), c.tracking);
    // Cases without a switch to change hold an empty function, and calling one would throw.
    if (c.configure) c.configure(task.parameters);
    task.factory().addAdvancedBoolMoves(task.pool);
    EXPECT_EQ(entriesOf(task.pool), c.expected) << c.description;
  }
}

TEST(AdvancedBoolMoveFactoryTest, TheChainMovesGetTheTargetingRateAndTheirSizes) {
  Task task(oneHot(), true);
  task.parameters.setInt("targetingLevel", 3);
  task.factory().addAdvancedBoolMoves(task.pool);
  // Three sizes of each chain family plus one set partition make 7; stopping here on a mismatch
  // keeps the indexed reads below within the pool.
  ASSERT_EQ(task.pool.size(), 7u);
  // Expected slack for sizes 2, 3 and 4, in that order.
  const std::uint32_t slacks[] = {1, 1, 2};
  for (std::size_t i = 0; i < 6; ++i) {
    const auto* move = dynamic_cast<const TrackedChainMove*>(&task.pool.at(i));
    ASSERT_NE(move, nullptr) << i;
    // Sizes restart with each family: i = 4 gives 2 + 4 % 3 = 3, the second ejection chain, with
    // slack 1.
    const std::uint32_t k = 2 + static_cast<std::uint32_t>(i % 3);
    EXPECT_EQ(move->targetingRate(), 30u) << i;
    EXPECT_EQ(move->stepLimit(), k) << i;
    EXPECT_EQ(move->flipLimit(), k) << i;
    EXPECT_EQ(move->linkDelay(), 1u) << i;
    EXPECT_EQ(move->violationSlack(), slacks[i % 3]) << i;
    EXPECT_EQ(move->failureLimit(), 10u) << i;
    EXPECT_FALSE(move->isAmplifiable()) << i;
    // Tells the families apart: the first three must be bin packing moves and the next three must
    // not.
    EXPECT_EQ(dynamic_cast<const MoveBinPacking*>(move) != nullptr, i < 3) << i;
  }
  EXPECT_NE(dynamic_cast<const MoveSetPartition*>(&task.pool.at(6)), nullptr);
}

TEST(AdvancedBoolMoveFactoryTest, TheBooleanFamilyAddsThemBeforeTheBasicMovesUnderTheirSwitch) {
  // Each call builds a new task, so no entries carry over between switch settings.
  const auto boolPool = [](bool advanced, bool basic) {
    Task task(oneHot(), true);
    task.parameters.setBool("advancedBoolMovesEnabled", advanced);
    task.parameters.setBool("basicBoolMovesEnabled", basic);
    task.factory().addBoolMoves(task.pool);
    return entriesOf(task.pool);
  };
  const Entries simpleFlip = {{"1-SimpleFlip", 1}};
  const Entries advanced = joined({&kBinPacking, &kEjectionChains, &kSetPartition});
  EXPECT_EQ(boolPool(true, false), joined({&advanced, &simpleFlip}));
  // The simple flip remains even with both switches off.
  EXPECT_EQ(boolPool(false, false), simpleFlip);
  // The basic list is taken from the factory instead of being spelled out, so the last check is
  // only that the advanced moves come first and leave the basic ones unchanged.
  const Entries basicOnly = boolPool(false, true);
  const Entries both = boolPool(true, true);
  EXPECT_EQ(both, joined({&advanced, &basicOnly}));
}

}  // namespace advanced_bool_move_factory_test
}  // namespace vorlan
