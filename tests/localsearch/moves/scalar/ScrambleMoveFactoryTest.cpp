// The factory rows of the moves over windows of sums fixed to one (rolls,
// scrambles, mirrors) and over "at least one" sums (clear, transfer).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/BuiltKernel.h"
#include "localsearch/moves/FactoryPoolFixture.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/Pool.h"
#include "model/NodeKinds.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace scramble_move_factory_test {

using namespace testing_moves;

constexpr std::uint8_t kBool = KernelDag::kBooleanType;
constexpr std::uint8_t kInt = KernelDag::kIntegerType;

// `oneHot` sums of two booleans each, fixed to one, then `usage` sums of
// two further booleans each tested by gt(sum, 0); the minimized sum of
// every boolean and every test.
KernelDag model(std::uint32_t oneHot, std::uint32_t usage) {
  // Node indices follow the order of appending. For model(1, 1): booleans 0 to 3, one-hot sum 4,
  // usage sum 5, constant 6, test 7, cost 8.
  std::vector<Row> rows(2 * (oneHot + usage), Row{kind::kBoolean, kBool, 0, 1});
  Row cost{kind::kSum, kInt, 0, 0};
  // Runs while rows holds nothing but the booleans; later it would also add the sums to the cost.
  for (NodeIndex i = 0; i < rows.size(); ++i) cost.children.push_back(i);
  for (std::uint32_t s = 0; s < oneHot; ++s) rows.push_back({kind::kSum, kInt, 1, 1, {2 * s, 2 * s + 1}, {}, 0, true});
  // The constant is appended after the usage sums, so its index is worked out ahead: for model(1,
  // 1), 5 rows plus 1 usage sum give 6.
  const auto zero = static_cast<NodeIndex>(rows.size() + usage);
  for (std::uint32_t s = 0; s < usage; ++s) {
    const NodeIndex first = 2 * (oneHot + s);
    rows.push_back({kind::kSum, kInt, 0, 2, {first, first + 1}});
  }
  rows.push_back({kind::kConstant, kInt, 0, 0});
  for (std::uint32_t s = 0; s < usage; ++s) {
    // The size before the push is the index the test is about to take, so this line must come
    // before the next one.
    cost.children.push_back(static_cast<NodeIndex>(rows.size()));
    rows.push_back({kind::kGt, kBool, 0, 1, {2 * (oneHot + usage) + oneHot + s, zero}});
  }
  // Each child is boolean, so the upper bound is their number, known once the tests are added: 5
  // for model(1, 1).
  cost.hi = static_cast<double>(cost.children.size());
  rows.push_back(cost);
  KernelSpec shape{rows};
  shape.objectives = {static_cast<NodeIndex>(rows.size() - 1)};
  shape.directions = {0};
  shape.nbPriorities = 1;
  return buildKernel(shape);
}

using factory_pool_fixture::FactoryTask;
using Entry = factory_pool_fixture::PoolEntry;
using Entries = factory_pool_fixture::PoolEntries;

// Matches on the end of the name, so sizes and shifts in front do not matter: "8-5-2-Roll" passes,
// "1-SimpleFlip" does not.
bool isWindowOrUsageMove(const std::string& name) {
  for (const char* base : {"Roll", "Mirror", "Scramble", "Clear", "Transfer"}) {
    if (name.size() >= std::string(base).size() && name.ends_with(base)) return true;
  }
  return false;
}

// The pool after `fill`, only the window and usage moves unless `all`.
Entries entries(KernelDag m, const std::function<void(MoveFactory&, Pool&)>& fill,
                const std::function<void(BParameters&)>& configure = {}, bool all = false) {
  FactoryTask task(std::move(m));
  // An empty function tests false and is skipped, since calling it would throw. Settings are
  // applied before the factory is made and the pool filled, so both steps run with them in place.
  if (configure) configure(task.parameters);
  MoveFactory factory = task.factory();
  fill(factory, task.pool);
  Entries out = factory_pool_fixture::entriesOf(task.pool);
  // The remaining entries keep their pool order, which the expected lists compare as well.
  if (!all) std::erase_if(out, [](const Entry& e) { return !isWindowOrUsageMove(e.name); });
  return out;
}

const auto kScramble = [](MoveFactory& f, Pool& p) { f.addScrambleMoves(p); };
const auto kBasic = [](MoveFactory& f, Pool& p) { f.addBasicBoolMoves(p); };
const auto kBoolFamily = [](MoveFactory& f, Pool& p) { f.addBoolMoves(p); };

TEST(ScrambleMoveFactoryTest, EightOneHotSumsGetRollsScramblesAndMirrorsKByK) {
  // For window size k the roll shifts run from 1 to the smaller of k/2 and 3, so k = 7 and k = 8
  // both stop at 3. Scrambles start at k = 4 and their weight falls from 8 to 4, 2 and 1 for k =
  // 6, 7 and 8.
  const Entries expected = {
      {"2-1-Roll", 8}, {"2-Mirror", 8},
      {"3-1-Roll", 8}, {"3-Mirror", 8},
      {"4-1-Roll", 8}, {"4-2-Roll", 8}, {"4-Scramble", 8}, {"4-Mirror", 8},
      {"5-1-Roll", 8}, {"5-2-Roll", 8}, {"5-Scramble", 8}, {"5-Mirror", 8},
      {"6-1-Roll", 8}, {"6-2-Roll", 8}, {"6-3-Roll", 8},   {"6-Scramble", 4}, {"6-Mirror", 8},
      {"7-1-Roll", 8}, {"7-2-Roll", 8}, {"7-3-Roll", 8},   {"7-Scramble", 2}, {"7-Mirror", 8},
      {"8-1-Roll", 8}, {"8-2-Roll", 8}, {"8-3-Roll", 8},   {"8-Scramble", 1}, {"8-Mirror", 8},
  };
  EXPECT_EQ(entries(model(8, 0), kScramble, {}, true), expected);
  // The lists end at k = 8: more sums change nothing.
  EXPECT_EQ(entries(model(20, 0), kScramble, {}, true), expected);
}

TEST(ScrambleMoveFactoryTest, FewSumsSwitchesAndTheNeighbourhoodLimitTheVariants) {
  struct Case {
    const char* label;
    std::uint32_t oneHot;
    std::function<void(BParameters&)> configure;
    Entries expected;
  };
  // The window size is bounded by the number of sums and kept below the neighbourhood size: three
  // sums, or eight sums with neighbourhood 4, both end at k = 3. One sum is too few for the
  // smallest window of 2.
  const Case cases[] = {
      {"three sums: no scramble", 3, {}, {{"2-1-Roll", 8}, {"2-Mirror", 8}, {"3-1-Roll", 8}, {"3-Mirror", 8}}},
      {"one sum", 1, {}, {}},
      {"neighbourhood 4", 8, [](BParameters& p) { p.setInt("neighborhoodSize", 4); },
       {{"2-1-Roll", 8}, {"2-Mirror", 8}, {"3-1-Roll", 8}, {"3-Mirror", 8}}},
      {"rolls off", 4, [](BParameters& p) { p.setBool("moveRollEnabled", false); },
       {{"2-Mirror", 8}, {"3-Mirror", 8}, {"4-Scramble", 8}, {"4-Mirror", 8}}},
      {"mirrors and scrambles off", 4,
       [](BParameters& p) {
         p.setBool("moveMirrorEnabled", false);
         p.setBool("moveScrambleEnabled", false);
       },
       {{"2-1-Roll", 8}, {"3-1-Roll", 8}, {"4-1-Roll", 8}, {"4-2-Roll", 8}}},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(entries(model(k.oneHot, 0), kScramble, k.configure, true), k.expected) << k.label;
  }
}

TEST(ScrambleMoveFactoryTest, BasicBooleanMovesEndWithClearTransferTheLargeMirrorAndTheLargeRolls) {
  struct Case {
    const char* label;
    std::uint32_t oneHot, usage;
    std::function<void(BParameters&)> configure;
    Entries expected;
  };
  // Large moves are named by smallest and largest size. The largest follows the number of one-hot
  // sums, 5 giving "8-5", and stops at 50 for sixty sums; the smallest stays 8 in the name even
  // when it is the larger number.
  const Case cases[] = {
      {"one usage sum: clear, no transfer", 0, 1, {}, {{"Clear", 1}}},
      {"two usage sums", 0, 2, {}, {{"Clear", 1}, {"Transfer", 1}}},
      {"five one-hot sums", 5, 2, {},
       {{"Clear", 1}, {"Transfer", 1}, {"8-5-Mirror", 8}, {"8-5-1-Roll", 8}, {"8-5-2-Roll", 8}}},
      {"sixty one-hot sums", 60, 0, {},
       {{"8-50-Mirror", 8}, {"8-50-1-Roll", 8}, {"8-50-2-Roll", 8}, {"8-50-3-Roll", 8}, {"8-50-25-Roll", 8}}},
      {"a largest roll of 4 repeats shift 2", 5, 0, [](BParameters& p) { p.setInt("largeRollSizeMax", 4); },
       {{"8-5-Mirror", 8}, {"8-4-1-Roll", 8}, {"8-4-2-Roll", 8}, {"8-4-2-Roll", 8}}},
      {"weights, smallest sizes and switches", 6, 2,
       [](BParameters& p) {
         p.setInt("moveClearWeight", 3);
         p.setBool("moveTransferEnabled", false);
         // With six sums the smallest and largest mirror sizes coincide, so the name carries one
         // number, "6-Mirror". The mirror also keeps weight 8, as the roll weight set below
         // applies to the rolls alone.
         p.setInt("largeMirrorSizeMin", 6);
         p.setInt("largeRollSizeMin", 2);
         p.setInt("moveLargeRollWeight", 5);
       },
       {{"Clear", 3}, {"6-Mirror", 8}, {"2-6-1-Roll", 5}, {"2-6-2-Roll", 5}, {"2-6-3-Roll", 5}}},
      {"one one-hot sum: no window", 1, 0, {}, {}},
  };
  for (const Case& k : cases) {
    // Uses the filtered pool, so other basic boolean moves do not appear in the expected lists.
    EXPECT_EQ(entries(model(k.oneHot, k.usage), kBasic, k.configure), k.expected) << k.label;
  }
}

TEST(ScrambleMoveFactoryTest, BooleanFamilyRunsScramblesThenBasicMovesThenTheSimpleFlip) {
  const Entries all = entries(model(4, 2), kBoolFamily, {}, true);
  // front() and back() are undefined on an empty vector, so the test has to stop here if nothing
  // was added.
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front(), (Entry{"2-1-Roll", 8}));
  EXPECT_EQ(all.back(), (Entry{"1-SimpleFlip", 1}));
  const Entries chain = entries(model(4, 2), kBoolFamily);
  const Entries expected = {{"2-1-Roll", 8}, {"2-Mirror", 8},    {"3-1-Roll", 8}, {"3-Mirror", 8},
                            {"4-1-Roll", 8}, {"4-2-Roll", 8},    {"4-Scramble", 8}, {"4-Mirror", 8},
                            {"Clear", 1},    {"Transfer", 1},    {"8-4-Mirror", 8}, {"8-4-1-Roll", 8},
                            {"8-4-2-Roll", 8}};
  EXPECT_EQ(chain, expected);
  const Entries withoutScrambles =
      entries(model(4, 2), kBoolFamily, [](BParameters& p) { p.setBool("tspMovesEnabled", false); });
  // The first 8 expected entries come from the scramble step. Switching it off must leave the
  // other 5 unchanged and in order, so the offset has to follow any change to that part of the
  // list.
  EXPECT_EQ(withoutScrambles, Entries(expected.begin() + 8, expected.end()));
}

}  // namespace scramble_move_factory_test
}  // namespace vorlan
