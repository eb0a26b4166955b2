/*
 * Builds small kernel models and checks which list values a condition on a function argument marks
 * as restart values. The first test compares a set's value list with its bit mask; the next two
 * check how candidates are filtered into kept sets, reported and drawn from by a random state. The
 * last two check the shuffle helper by its number of draws and by the spread of the orders it
 * gives. The random tests use fixed seeds, so their counts repeat from run to run.
 */
#include "localsearch/collections/values/ResetValueSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "../NodeModelBuilder.h"
#include "core/RandomGenerator.h"
#include "localsearch/collections/values/ResetsFixedFields.h"
#include "localsearch/kernel/dag/Dag.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace reset_value_set_test {

using testing_nodes::kBool;
using testing_nodes::kInt;

// A list L over `domain` values and, read through a function argument v,
// the conditions v = 0, v >= 3, 0 = 1 (never) and 0 = 0 (always); the
// function (v) => v = 0 owns the argument.
struct Model {
  explicit Model(std::uint32_t domain) {
    testing_nodes::NodeModelBuilder b;
    list = b.list(domain);
    other = b.list(domain);
    v = b.node(kind::kFunArg, kInt, {}, {}, 0, 0, domain);
    const NodeIndex zero = b.constant(0);
    const NodeIndex one = b.constant(1);
    const NodeIndex three = b.constant(3);
    isZero = b.compare(kind::kEq, v, zero);
    atLeastThree = b.compare(kind::kGeq, v, three);
    never = b.compare(kind::kEq, zero, one);
    always = b.compare(kind::kEq, zero, zero);
    // The conjunction puts all four conditions under one function body, so a single function node
    // owning v covers each of them.
    const NodeIndex all = b.node(kind::kAnd, kBool, {isZero, atLeastThree, never, always}, {}, 0, 0, 1);
    b.node(kind::kFunction, kBool, {v, all}, {}, 0, 0, 1);
    b.objective(b.count(list));
    kernel = b.build();
    dag = std::make_unique<Dag>(*kernel, nullptr, DagSettings{});
    context = ResetContext{kernel.get(), dag.get()};
  }
  // The context keeps raw pointers to the kernel and the dag, so both must live as long as it is
  // used. The dag is declared after the kernel it is built on and is therefore destroyed before
  // it.
  std::unique_ptr<KernelDag> kernel;
  std::unique_ptr<Dag> dag;
  ResetContext context;
  NodeIndex list = 0, other = 0, v = 0, isZero = 0, atLeastThree = 0, never = 0, always = 0;
};

// Asks for each bit in turn, so the values come out in ascending order and can be compared
// directly with resetValues(). With a domain of 6 and v >= 3 it gives 3, 4, 5.
std::vector<std::int64_t> maskValues(const ResetValueSet& set) {
  std::vector<std::int64_t> out;
  for (std::uint64_t i = 0; i < set.maskBitCount(); ++i) {
    if (set.isResetValue(static_cast<std::int64_t>(i))) out.push_back(static_cast<std::int64_t>(i));
  }
  return out;
}

TEST(ResetValueSetTest, ConditionsAreEvaluatedOverTheListDomain) {
  struct Case {
    const char* name;
    std::uint32_t domain;
    // A pointer to member lets the table name a condition before any Model exists; the node index
    // is read from the fresh model of each case.
    NodeIndex Model::*condition;
    bool target;
    std::vector<std::int64_t> expected;
  };
  const std::vector<Case> cases = {
      {"v = 0, restarting where it holds", 5, &Model::isZero, true, {0}},
      {"v = 0, restarting where it fails", 5, &Model::isZero, false, {1, 2, 3, 4}},
      {"v >= 3", 6, &Model::atLeastThree, true, {3, 4, 5}},
      {"a condition that always holds", 4, &Model::always, true, {0, 1, 2, 3}},
      {"a condition that never holds", 4, &Model::never, true, {}},
      {"an empty domain", 0, &Model::isZero, true, {}},
      {"a domain beyond one mask word", 40, &Model::atLeastThree, false, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model m(c.domain);
    // The entry 7 has no part in the evaluation; the set must simply hand it back through entry().
    const ResetValueSet set(7, &m.context, m.list, m.*c.condition, c.target, {m.v});
    EXPECT_EQ(set.entry(), 7u);
    EXPECT_EQ(set.listNode(), m.list);
    EXPECT_EQ(set.resetValues(), c.expected);
    EXPECT_EQ(set.maskBitCount(), c.domain);
    // One word holds 32 bits and the count rounds up: a domain of 0 needs no word, 5 needs one and
    // 40 needs (40 + 31) / 32 = 2.
    EXPECT_EQ(set.maskWords().size(), (c.domain + 31) / 32);
    EXPECT_EQ(maskValues(set), c.expected);
    EXPECT_FALSE(set.isResetValue(-1));
    // The first value past the domain must be refused even when the mask has room for it: with 40
    // values the second word reaches up to bit 63.
    EXPECT_FALSE(set.isResetValue(c.domain));
  }
}

TEST(ResetsFixedFieldsTest, SetsWithoutResetValuesAreDroppedAndTheRestReported) {
  Model m(5);
  ResetCandidates candidates;
  // The four vectors are parallel: position k in each describes candidate k, so they must grow
  // together.
  const auto add = [&](NodeIndex list, NodeIndex condition, bool target) {
    candidates.lists.push_back(list);
    candidates.conditions.push_back(condition);
    candidates.resetWhenTrue.push_back(target);
    candidates.conditionElements.push_back({m.v});
  };
  add(m.list, m.isZero, true);
  add(m.other, m.never, true);  // no reset value: dropped
  add(m.list, m.atLeastThree, true);
  const ResetsFixedFields resets(m.context, candidates);
  ASSERT_EQ(resets.size(), 2u);
  EXPECT_EQ(resets.structure(0).entry(), 0u);
  // A kept set remembers its candidate's position, while structure() numbers the kept sets without
  // gaps. Candidate 1 was dropped, so structure 1 has entry 2.
  EXPECT_EQ(resets.structure(1).entry(), 2u);
  EXPECT_FALSE(resets.hasResets(m.other));
  ASSERT_EQ(resets.of(m.list).size(), 2u);
  std::ostringstream os;
  resets.report(os);
  EXPECT_EQ(os.str(), "[ResetsFixedFields]\n- Number of resets structures detected: 2\n");

  // Both sets of the list are drawn, each about half the time, and one
  // state always gives the same set.
  int first = 0;
  RandomGenerator random(12345);
  for (int i = 0; i < 2000; ++i) {
    const std::uint32_t state = random.next();
    const ResetValueSet& picked = resets.pickFor(m.list, state);
    // The addresses are compared, so it must be the very same set and not an equal one.
    EXPECT_EQ(&picked, &resets.pickFor(m.list, state));
    if (&picked == &resets.structure(0)) ++first;
  }
  // With two sets about 1000 of the 2000 draws should pick the first. The standard deviation is
  // about 22, so a margin of 150 leaves more than six of them on either side.
  EXPECT_GT(first, 850);
  EXPECT_LT(first, 1150);
}

TEST(ResetsFixedFieldsTest, NoKeptSetLeavesEveryCollectionWithout) {
  Model m(5);
  ResetCandidates candidates;
  candidates.lists = {m.list};
  candidates.conditions = {m.never};
  candidates.resetWhenTrue = {true};
  candidates.conditionElements = {{m.v}};
  const ResetsFixedFields resets(m.context, candidates);
  EXPECT_TRUE(resets.empty());
  EXPECT_FALSE(resets.hasResets(m.list));
  std::ostringstream os;
  resets.report(os);
  // The report is written even when nothing was kept, with a count of 0.
  EXPECT_EQ(os.str(), "[ResetsFixedFields]\n- Number of resets structures detected: 0\n");
}

// The draws a shuffle makes, counted against the generator's sequence.
std::uint32_t drawsMade(std::uint32_t seed, std::uint32_t after) {
  // Replays from the same seed until the state matches and returns the number of steps taken.
  // After 64 steps without a match it gives 1000, which no size tested here expects, so the
  // comparison fails.
  RandomGenerator replay(seed);
  for (std::uint32_t k = 0; k < 64; ++k) {
    if (replay.state() == after) return k;
    replay.next();
  }
  return 1000;
}

TEST(ShuffleItemsTest, MakesOneDrawPerItemButTheLastAndPermutes) {
  for (const std::uint32_t size : {0u, 1u, 2u, 3u, 10u}) {
    SCOPED_TRACE("size " + std::to_string(size));
    std::vector<std::uint64_t> items(size);
    // The items are distinct, so comparing the sorted result with the same sequence shows both a
    // lost and a repeated item.
    std::iota(items.begin(), items.end(), std::uint64_t{100});
    RandomGenerator random(99);
    shuffleItems(random, items);
    // Sizes 0 and 1 are handled apart because size - 1 would wrap around for an unsigned 0.
    EXPECT_EQ(drawsMade(99, random.state()), size < 2 ? 0u : size - 1);
    std::vector<std::uint64_t> sorted = items;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::uint64_t> expected(size);
    std::iota(expected.begin(), expected.end(), std::uint64_t{100});
    EXPECT_EQ(sorted, expected);
  }
}

// Forward Fisher-Yates: every order of three items is reached, each about
// as often as the others.
TEST(ShuffleItemsTest, EveryOrderOfThreeItemsIsEquallyLikely) {
  RandomGenerator random(4242);
  std::vector<int> counts(6, 0);
  const std::vector<std::vector<std::int64_t>> orders = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2},
                                                         {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (int i = 0; i < 6000; ++i) {
    // Each round starts again from 0, 1, 2, so the counts measure a single shuffle and not a chain
    // of them.
    std::vector<std::int64_t> items = {0, 1, 2};
    shuffleItems(random, items);
    const auto at = std::find(orders.begin(), orders.end(), items);
    // This has to stop the test: an order that is not in the table would give an index past the
    // end of counts.
    ASSERT_NE(at, orders.end());
    ++counts[static_cast<std::size_t>(at - orders.begin())];
  }
  for (const int c : counts) {
    // Each order is expected 1000 times in 6000 rounds, with a standard deviation of about 29, so
    // the margin of 150 is a little over five of them.
    EXPECT_GT(c, 850);
    EXPECT_LT(c, 1150);
  }
}

}  // namespace reset_value_set_test
}  // namespace vorlan
