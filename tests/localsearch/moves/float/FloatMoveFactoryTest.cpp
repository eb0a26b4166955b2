// The float family of the move factory: which moves, in which order, with
// which weights and names, under the model's structure and the parameters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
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
#include "localsearch/moves/Pool.h"
#include "model/NodeKinds.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace float_move_factory_test {

using testing_engine::buildKernel;
using testing_engine::kInf;
using testing_engine::ModelRow;

constexpr std::uint8_t kBool = KernelDag::kBooleanType;
constexpr std::uint8_t kInt = KernelDag::kIntegerType;
constexpr std::uint8_t kFloat = KernelDag::kFloatType;

struct Task : factory_pool_fixture::FactoryTask {
  explicit Task(KernelDag model) : FactoryTask(std::move(model), 3) {}
};

using factory_pool_fixture::entriesOf;
using Entry = factory_pool_fixture::PoolEntry;
using Entries = factory_pool_fixture::PoolEntries;


using Configure = std::function<void(BParameters&)>;

// Only the float step of the factory runs, so the result holds no entry of another family. The
// parameters are changed before the factory is asked for, and an empty function is skipped because
// calling one would throw.
Entries floatFamily(KernelDag model, const Configure& configure = {}) {
  Task task(std::move(model));
  if (configure) configure(task.parameters);
  task.factory().addFloatMoves(task.pool);
  return entriesOf(task.pool);
}

// Floats 0 .. f-1 in [0, 10], integers f .. f+i-1 in [0, 9]. With `sums`:
// s1 = x0 + x1 fixed to 5 (a constraint), and with `twoSums` also the free
// s2 = x2 + x3; with `comparison`: double_leq(x0, 4), a constraint. The
// objective is x0 alone (a sum of one term, no float sum).
KernelDag floatModel(std::uint32_t floats, std::uint32_t integers, bool sums, bool twoSums, bool comparison) {
  // A node's id is its row position, and the floats come first so that the fixed operand ids below
  // name floats. The caller must therefore pass at least 1 float, 2 with `sums` and 4 with
  // `twoSums`.
  std::vector<ModelRow> rows;
  for (std::uint32_t i = 0; i < floats; ++i) rows.push_back({kind::kFloat, kFloat, 0, 10});
  for (std::uint32_t i = 0; i < integers; ++i) rows.push_back({kind::kInteger, kInt, 0, 9});
  if (sums) rows.push_back({kind::kSum, kFloat, 5, 5, {0, 1}, {}, 0, true});
  if (twoSums) rows.push_back({kind::kSum, kFloat, -kInf, kInf, {2, 3}});
  if (comparison) {
    // The id is read before the push, while the size still equals the position the constant will
    // take. With 2 floats and no sums the constant is node 2, the comparison node 3 and the
    // objective node 4.
    const auto constant = static_cast<NodeIndex>(rows.size());
    rows.push_back({kind::kConstant, kFloat, 4, 4, {}, {}, 4});
    rows.push_back({kind::kDoubleLeq, kBool, 0, 1, {0, constant}, {}, 0, true});
  }
  // The objective must stay the last row, since its id is taken as the size minus one.
  rows.push_back({kind::kSum, kFloat, 0, 10, {0}});
  return buildKernel(rows, {{static_cast<NodeIndex>(rows.size() - 1), 0}}, 1);
}

// Indexed by k; entry 0 is a filler because k starts at 1. So k = 1 and 2 weigh 8, k = 3 weighs 2
// and the larger ones 1.
const std::uint32_t kFlipWeights[] = {0, 8, 8, 2, 1, 1, 1, 1, 1};

// The flips for k = 1 to 8 at the given scales: a normal flip while k is at
// most the float count, a simple flip while k is at most the decision count.
Entries flips(std::uint32_t floats, std::uint32_t decisions, const std::vector<std::string>& scales) {
  // The order is part of the expectation: k outermost, then the scale, then normal before simple.
  // With 3 floats, 8 decisions and two scales this gives 3 * 2 normal and 8 * 2 simple flips, 22
  // entries.
  Entries e;
  for (std::uint32_t k = 1; k <= 8; ++k) {
    for (const std::string& scale : scales) {
      const std::string prefix = std::to_string(k) + "-" + scale + "-";
      if (k <= floats) e.push_back({prefix + "FloatNormalFlip", kFlipWeights[k]});
      if (k <= decisions) e.push_back({prefix + "FloatSimpleFlip", kFlipWeights[k]});
    }
  }
  return e;
}

// Kept as text because the scales go straight into the expected names; std::to_string(0.0001)
// would give "0.000100".
const std::vector<std::string> kDefaultScales = {"1", "0.0001"};

// A repeated name stands for two separate pool entries. The lists are compared whole, so both the
// repetition and the order count.
const Entries kSumMoves = {{"FloatIncreaseInSum", 1}, {"FloatExchangeInSum", 1}, {"FloatBalance", 1},
                           {"MoveFloatMortage", 1},   {"MoveFloatMortage", 1},   {"MoveFloatClique", 1},
                           {"MoveFloatClique", 1}};
const Entries kPropagation = {{"MoveFloatPropagation", 1}, {"MoveFloatPropagation", 1}};
const Entries kPropagation2 = {{"MoveFloatPropagation2", 1}, {"MoveFloatPropagation2", 1}};
const Entries kKnapsack = {{"MoveFloatKnapsack", 1}};
const Entries kBinPacking = {{"MoveFloatBinPacking", 1}};

Entries join(std::initializer_list<Entries> parts) {
  Entries all;
  for (const Entries& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(FloatMoveFactoryTest, TheFloatFamilyFollowsTheModelAndTheParameters) {
  struct Case {
    const char* description;
    KernelDag model;
    Configure configure;
    Entries expected;
  };
  const Configure none;
  // Full list for 4 floats, from which the neighbourhood case below cuts its prefix.
  const Entries allFlips = flips(4, 4, kDefaultScales);
  std::vector<Case> cases;
  cases.push_back({"3 floats and 5 integers: normal flips to 3, simple flips to 8, propagation",
                   floatModel(3, 5, false, false, false), none, join({flips(3, 8, kDefaultScales), kPropagation})});
  // Four floats are the least that `twoSums` allows. The expected list has 16 flips, then 7 sum
  // moves, 2 + 2 propagation moves, 1 knapsack and 1 bin packing, 29 entries in all.
  cases.push_back({"two float sums, one fixed, and a comparison: every float move",
                   floatModel(4, 0, true, true, true), none,
                   join({flips(4, 4, kDefaultScales), kSumMoves, kPropagation, kPropagation2, kKnapsack,
                         kBinPacking})});
  // The second sum and the comparison are both gone, so the bin packing entry and the two
  // MoveFloatPropagation2 entries drop out.
  cases.push_back({"one float sum: no bin packing", floatModel(4, 0, true, false, false), none,
                   join({flips(4, 4, kDefaultScales), kSumMoves, kPropagation, kKnapsack})});
  cases.push_back({"knapsack off", floatModel(4, 0, true, false, false),
                   [](BParameters& p) { p.setBool("moveKnapsackEnabled", false); },
                   join({flips(4, 4, kDefaultScales), kSumMoves, kPropagation})});
  // A comparison without any float sum: MoveFloatPropagation2 is expected while the sum moves and
  // the knapsack are not, which ties it to the comparison alone.
  cases.push_back({"one scale", floatModel(2, 0, false, false, true),
                   [](BParameters& p) { p.setIntArray("moveFlipRange", {1}); },
                   join({flips(2, 2, {"1"}), kPropagation, kPropagation2})});
  cases.push_back({"no scale: no flip", floatModel(2, 0, false, false, false),
                   [](BParameters& p) { p.setIntArray("moveFlipRange", {}); }, kPropagation});
  // Each k gives 4 entries here, 2 scales times 2 kinds of flip, so the first 8 entries are
  // exactly k = 1 and 2.
  cases.push_back({"a neighbourhood of 3: flips for k = 1 and 2", floatModel(4, 0, false, false, false),
                   [](BParameters& p) { p.setInt("neighborhoodSize", 3); },
                   join({Entries(allFlips.begin(), allFlips.begin() + 8),
                         kPropagation})});
  // Same model as the case that expects every float move, so the empty result can come only from
  // the switch.
  cases.push_back({"basic float moves off: nothing", floatModel(4, 0, true, true, true),
                   [](BParameters& p) { p.setBool("basicFloatMovesEnabled", false); }, {}});
  cases.push_back({"the advanced switch changes nothing", floatModel(3, 5, false, false, false),
                   [](BParameters& p) { p.setBool("advancedFloatMovesEnabled", false); },
                   join({flips(3, 8, kDefaultScales), kPropagation})});
  // The loop variable is not const because the model is moved out of the case; the description and
  // the expected entries stay intact for the comparison and its message.
  for (Case& c : cases) EXPECT_EQ(floatFamily(std::move(c.model), c.configure), c.expected) << c.description;
}

TEST(FloatMoveFactoryTest, TheFirstFlipsAreNamedWithTheirScaleKThenScale) {
  const Entries pool = floatFamily(floatModel(2, 0, false, false, false));
  // Stops the test here if the pool is too short, since indexing past the end of a vector is
  // undefined.
  ASSERT_GE(pool.size(), 4u);
  EXPECT_EQ(pool[0], (Entry{"1-1-FloatNormalFlip", 8}));
  EXPECT_EQ(pool[1], (Entry{"1-1-FloatSimpleFlip", 8}));
  EXPECT_EQ(pool[2], (Entry{"1-0.0001-FloatNormalFlip", 8}));
  EXPECT_EQ(pool[3], (Entry{"1-0.0001-FloatSimpleFlip", 8}));
}

TEST(FloatMoveFactoryTest, AModelWithoutFloatDecisionsGetsNoFloatMoveWhateverItsSums) {
  // Booleans 0-3 in two sums of integer value type, a comparison of one.
  std::vector<ModelRow> rows(4, ModelRow{kind::kBoolean, kBool, 0, 1});
  // One fixed and one free sum, the same shapes that bring sum moves and bin packing in the float
  // models, but over booleans.
  rows.push_back({kind::kSum, kInt, 1, 1, {0, 1}, {}, 0, true});
  rows.push_back({kind::kSum, kInt, 0, 2, {2, 3}});
  // This row is node 6, the objective passed to buildKernel.
  rows.push_back({kind::kSum, kInt, 0, 4, {0, 1, 2, 3}});
  EXPECT_EQ(floatFamily(buildKernel(rows, {{6, 0}}, 1)), Entries{});
}

TEST(FloatMoveFactoryTest, TheFloatFamilyIsTheSecondStepOfThePool) {
  // A boolean b (node 4) beside the floats: the boolean family first, then
  // the float family, and no fallback.
  std::vector<ModelRow> rows(4, ModelRow{kind::kFloat, kFloat, 0, 10});
  rows.push_back({kind::kBoolean, kBool, 0, 1});
  // Node 5, the objective, mixes float 0 with the boolean.
  rows.push_back({kind::kSum, kFloat, 0, 20, {0, 4}});
  Task task(buildKernel(rows, {{5, 0}}, 1));
  task.factory().fillPool();
  const Entries pool = entriesOf(task.pool);
  const auto firstFloat = std::find(pool.begin(), pool.end(), Entry{"1-1-FloatNormalFlip", 8});
  ASSERT_NE(firstFloat, pool.end());
  // Needed before stepping back one entry below; it also shows that something precedes the float
  // family.
  ASSERT_NE(firstFloat, pool.begin());
  EXPECT_EQ(*(firstFloat - 1), (Entry{"1-SimpleFlip", 1}));
  // A count of exactly one shows that the simple flip seen just before the floats is not added
  // again at the end.
  EXPECT_EQ(std::count(pool.begin(), pool.end(), Entry{"1-SimpleFlip", 1}), 1);
  EXPECT_EQ(std::count(pool.begin(), pool.end(), Entry{"MoveFloatPropagation", 1}), 2);
}

TEST(FloatMoveFactoryTest, TheFloatStructuresAreBuiltOnlyForTheirModels) {
  // The structures are read right after the task is constructed, with no call to the factory in
  // between. The one-term objective is a sum of float type, yet no sum direction is expected for
  // it.
  Task floats(floatModel(3, 0, false, false, false));
  EXPECT_NE(floats.structures.floatPropagator, nullptr);
  EXPECT_EQ(floats.structures.floatSumDirection, nullptr);
  Task sums(floatModel(4, 0, true, false, false));
  EXPECT_NE(sums.structures.floatSumDirection, nullptr);
  // Integer decisions under an integer sum: having a sum is not enough, so both pointers stay
  // null.
  std::vector<ModelRow> rows(2, ModelRow{kind::kInteger, kInt, 0, 9});
  rows.push_back({kind::kSum, kInt, 0, 18, {0, 1}});
  Task integers(buildKernel(rows, {{2, 0}}, 1));
  EXPECT_EQ(integers.structures.floatPropagator, nullptr);
  EXPECT_EQ(integers.structures.floatSumDirection, nullptr);
}

}  // namespace float_move_factory_test
}  // namespace vorlan
