#include "localsearch/moves/set/SetMoves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/values/CollectionValueRelations.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/collections/groups/SuperGroups.h"
#include "localsearch/kernel/FamilyModel.h"
#include "localsearch/moves/SetMoveHarness.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace set_moves_test {

using testing_collections::CollectionModel;
using testing_collections::CollectionSpec;
using testing_collections::FamilySpec;
using testing_collections::Tie;
using testing_collections::tiedModel;
using testing_set_moves::Classes;
using testing_set_moves::Contents;
using testing_set_moves::SetMoveHarness;

using MoveMaker = std::function<std::unique_ptr<Move>(CollectionVarMoveStructure&, OccurrenceTracker&)>;

MoveMaker interSet(std::int32_t give, std::int32_t take, std::uint32_t rate = 0) {
  return [=](CollectionVarMoveStructure& s, OccurrenceTracker&) {
    return std::make_unique<MoveKLInterSet>("kl", 10, rate, give, take, s);
  };
}
MoveMaker exchange(std::uint32_t rate = 0) {
  return [=](CollectionVarMoveStructure& s, OccurrenceTracker& t) {
    return std::make_unique<MoveSetExchange>(10, rate, s, t);
  };
}
MoveMaker cycle(std::uint32_t k) {
  return [=](CollectionVarMoveStructure& s, OccurrenceTracker&) {
    return std::make_unique<MoveSetCycleK>("cycle", 10, k, 1, s);
  };
}
MoveMaker add(std::int32_t count, std::uint32_t rate = 0) {
  return [=](CollectionVarMoveStructure& s, OccurrenceTracker&) {
    return std::make_unique<MoveSetAdd>("add", 10, rate, count, s);
  };
}

std::set<std::int64_t> asSet(const std::vector<std::int64_t>& v) { return {v.begin(), v.end()}; }
std::set<std::int64_t> minus(const std::set<std::int64_t>& a, const std::set<std::int64_t>& b) {
  std::set<std::int64_t> out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
  return out;
}
bool includes(const std::set<std::int64_t>& a, const std::set<std::int64_t>& b) {
  return std::includes(a.begin(), a.end(), b.begin(), b.end());
}

// Makes `attempts` attempts of the move, keeping every other one and
// rolling back the rest: `check(before, after, picked)` looks at each
// applied move, the recount finds the solution feasible after each
// attempt, and some attempt applies.
template <class Check>
void expectAppliedMoves(SetMoveHarness& h, Move& move, int attempts, Check check) {
  std::uint32_t applied = 0;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    const Contents before = h.context.contents();
    if (move.apply(nullptr)) {
      ++applied;
      const Contents after = h.context.contents();
      check(before, after, h.structure.picker().picked);
      if (testing::Test::HasFatalFailure()) return;
    }
    h.settle(move, attempt % 2 == 0);
    ASSERT_TRUE(h.context.feasibleByRecount());
  }
  EXPECT_GT(applied, 0u);
}

// The sets a move did not pick keep their contents.
void expectUnpickedUnchanged(const Contents& before, const Contents& after, const std::vector<NodeIndex>& picked) {
  for (std::uint32_t i = 0; i < before.size(); ++i) {
    if (std::find(picked.begin(), picked.end(), i) == picked.end()) {
      EXPECT_EQ(after[i], before[i]) << "set " << i;
    }
  }
}

// Six variable-size sets partitioning 0 .. 11: three hold four values
// each, three are empty.
CollectionModel sixSets() { return tiedModel(6, 12, Tie::Partition); }
const Contents kHalfEmpty = {{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}, {}, {}, {}};
// Value 11 is in no set: the partition is violated.
const Contents kHalfEmptyMissing = {{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10}, {}, {}, {}};

// Two partitions, one over sets of 4 values (nodes 0, 1), one over sets of
// 6 values (nodes 2, 3). When every set class pairs a set of each, no
// exchange changes anything (a family never mixes universes, so the second
// set is never found, and a pair of different universes would be refused
// anyway); classes within each universe do exchange.
TEST(SetMovesTest, ExchangeNeverPairsSetsWhoseUniversesDiffer) {
  using testing_family::Row;
  using testing_family::boolRow;
  using testing_family::setRow;
  for (const bool crossing : {true, false}) {
    SCOPED_TRACE(crossing ? "classes across the universes" : "classes within each universe");
    testing_family::Model m({setRow(4), setRow(4), setRow(6), setRow(6),
                             Row{kind::kCollectionFamily, testing_family::kInt, 0, 0, {0, 1}},
                             Row{kind::kPartition, testing_family::kBool, 0, 1, {4}, {}, 0, 0, true},
                             Row{kind::kCollectionFamily, testing_family::kInt, 0, 0, {2, 3}},
                             Row{kind::kPartition, testing_family::kBool, 0, 1, {6}, {}, 0, 0, true}});
    const std::vector<std::vector<std::uint32_t>> classes =
        crossing ? std::vector<std::vector<std::uint32_t>>{{0, 2}, {1, 3}}
                 : std::vector<std::vector<std::uint32_t>>{{0, 1}, {2, 3}};
    CollectionVarFixedFields fields(*m.kernel, classes, {});
    OccurrenceTracker tracker(fields, *m.dag);
    RandomGenerator random(3);
    CollectionVarMoveStructure structure(*m.dag, fields, tracker, nullptr, random);
    m.setSet(0, {0, 1});
    m.setSet(1, {2, 3});
    m.setSet(2, {0, 1, 2});
    m.setSet(3, {3, 4, 5});
    m.dag->evaluateUpToLevel(EvaluationRequest{1, false});
    m.dag->commit();
    MoveSetExchange move(10, 0, structure, tracker);
    std::uint32_t applied = 0;
    for (int attempt = 0; attempt < 200; ++attempt) {
      const bool result = move.apply(nullptr);
      if (result) ++applied;
      if (crossing) {
        EXPECT_FALSE(result);
        EXPECT_TRUE(m.dag->commitEngine().modifiedDecisions().empty());
      }
      move.onOutcome(MoveOutcome::Rejected, false);
    }
    if (!crossing) {
      EXPECT_GT(applied, 0u);
    }
    EXPECT_TRUE(m.dag->collectionListeners().empty());
  }
}

struct FirstSetCase {
  const char* name;
  MoveMaker make;
  Contents start;
  bool mayStartEmpty;  // some attempt starts from an empty set
};

// The first set of a move is picked among the non-empty sets of a feasible
// solution; a relocation into the first set, or any move on an infeasible
// solution, may start from an empty one.
TEST(SetMovesTest, FeasibleSolutionsNeverStartFromAnEmptySet) {
  const FirstSetCase cases[] = {
      {"exchange, feasible", exchange(), kHalfEmpty, false},
      {"exchange, infeasible", exchange(), kHalfEmptyMissing, false},
      {"cycle 3, feasible", cycle(3), kHalfEmpty, false},
      {"cycle 4, feasible", cycle(4), kHalfEmpty, false},
      {"relocate 1-0, feasible", interSet(1, 0), kHalfEmpty, false},
      {"swap 1-1, feasible", interSet(1, 1), kHalfEmpty, false},
      {"swap 2-1, feasible", interSet(2, 1), kHalfEmpty, false},
      {"relocate 0-1, feasible", interSet(0, 1), kHalfEmpty, true},
      {"cycle 3, infeasible", cycle(3), kHalfEmptyMissing, true},
      {"relocate 1-0, infeasible", interSet(1, 0), kHalfEmptyMissing, true},
  };
  for (const FirstSetCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetMoveHarness h(sixSets(), c.start, {{0, 1, 2}, {3, 4, 5}});
    const std::unique_ptr<Move> move = c.make(h.structure, h.tracker);
    bool sawEmptyStart = false;
    std::uint32_t picks = 0;
    for (int attempt = 0; attempt < 400; ++attempt) {
      move->apply(nullptr);
      const std::vector<NodeIndex>& picked = h.structure.picker().picked;
      if (!picked.empty()) {
        ++picks;
        const bool empty = c.start[picked.front()].empty();
        sawEmptyStart = sawEmptyStart || empty;
        if (!c.mayStartEmpty) {
          ASSERT_FALSE(empty) << "attempt " << attempt;
        }
      }
      h.settle(*move, false);
    }
    EXPECT_GT(picks, 0u);
    EXPECT_EQ(sawEmptyStart, c.mayStartEmpty);
  }
}

// The LCG state whose next state is `state`.
std::uint32_t previousState(std::uint32_t state) {
  std::uint32_t inverse = 1;  // Newton's iteration for 1664525^-1 modulo 2^32
  for (int i = 0; i < 5; ++i) inverse *= 2u - RandomGenerator::kMultiplier * inverse;
  return (state - RandomGenerator::kIncrement) * inverse;
}

struct RateCase {
  const char* name;
  std::function<MoveMaker(std::uint32_t)> make;
  CollectionModel model;
  Contents start;
  Classes classes;
};

// With rate 0 no draw decides the targeting: the move then draws exactly
// what the same move with rate 1 draws after its targeting draw, when that
// draw (at a state s with 100 s / 2^32 >= 1) leaves the flag clear.
TEST(SetMovesTest, TargetingRateZeroMakesNoTargetingDraw) {
  CollectionModel standalone = tiedModel(3, 8, Tie::None);
  const RateCase cases[] = {
      {"relocate 1-0", [](std::uint32_t r) { return interSet(1, 0, r); }, sixSets(), kHalfEmpty, {}},
      {"swap 2-2", [](std::uint32_t r) { return interSet(2, 2, r); }, sixSets(), kHalfEmpty, {}},
      {"exchange", [](std::uint32_t r) { return exchange(r); }, sixSets(), kHalfEmpty, {{0, 1, 2}, {3, 4, 5}}},
      {"add 2", [](std::uint32_t r) { return add(2, r); }, standalone, {{0, 1}, {}, {5}}, {}},
  };
  for (const RateCase& c : cases) {
    for (const std::uint32_t state : {123456789u, 987654321u, 3000000000u, 2222222222u}) {
      SCOPED_TRACE(testing::Message() << c.name << ", state " << state);
      ASSERT_GE((std::uint64_t{100} * state) >> 32, 1u);
      SetMoveHarness zero(c.model, c.start, c.classes, state);
      SetMoveHarness one(c.model, c.start, c.classes, previousState(state));
      const std::unique_ptr<Move> a = c.make(0)(zero.structure, zero.tracker);
      const std::unique_ptr<Move> b = c.make(1)(one.structure, one.tracker);
      const bool ra = a->apply(nullptr);
      const bool rb = b->apply(nullptr);
      EXPECT_EQ(ra, rb);
      EXPECT_EQ(zero.random.state(), one.random.state());
      EXPECT_EQ(zero.context.contents(), one.context.contents());
      EXPECT_EQ(zero.structure.picker().picked, one.structure.picker().picked);
      EXPECT_FALSE(one.structure.picker().targeted);
    }
  }
}

// Sets 0 to 2 partition 0 .. 11; sets 3 to 5 belong to no constraint.
CollectionModel partitionAndStandalone() {
  CollectionModel m = tiedModel(3, 12, Tie::Partition);
  for (int i = 0; i < 3; ++i) m.collections.push_back(CollectionSpec{});
  return m;
}

TEST(SetMovesTest, AddNeverTouchesAPartitionedSet) {
  for (std::int32_t k = 1; k <= 4; ++k) {
    SCOPED_TRACE(testing::Message() << "adding " << k);
    const Contents start = {{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}, {0}, {}, {3, 4}};
    SetMoveHarness h(partitionAndStandalone(), start);
    const std::unique_ptr<Move> move = add(k)(h.structure, h.tracker);
    std::uint32_t applied = 0;
    for (int attempt = 0; attempt < 300; ++attempt) {
      const Contents before = h.context.contents();
      const bool result = move->apply(nullptr);
      const Contents after = h.context.contents();
      for (std::uint32_t i = 0; i < 3; ++i) ASSERT_EQ(after[i], start[i]) << "set " << i;
      if (result) {
        ++applied;
        const std::uint32_t set = h.structure.picker().picked.front();
        ASSERT_GE(set, 3u);
        // Exactly k new values, nothing removed, the other sets untouched.
        EXPECT_TRUE(includes(asSet(after[set]), asSet(before[set])));
        EXPECT_EQ(after[set].size(), before[set].size() + static_cast<std::size_t>(k));
        for (std::uint32_t i = 3; i < 6; ++i) {
          if (i != set) {
            EXPECT_EQ(after[i], before[i]);
          }
        }
      } else {
        EXPECT_EQ(after, before);
      }
      h.settle(*move, attempt % 3 == 0);
    }
    EXPECT_GT(applied, 0u);
  }
}

// A standalone set whose universe is full, or would overflow, takes nothing.
TEST(SetMovesTest, AddFailsWhenTheUniverseCannotTakeTheValues) {
  const struct {
    Contents start;
    std::int32_t k;
    bool possible;
  } cases[] = {
      {{{0, 1, 2, 3}}, 1, false},
      {{{0, 1, 2}}, 2, false},
      {{{0, 1, 2}}, 1, true},
      {{{}}, 4, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "adding " << c.k << " to " << testing::PrintToString(c.start));
    SetMoveHarness h(tiedModel(1, 4, Tie::None), c.start);
    const std::unique_ptr<Move> move = add(c.k)(h.structure, h.tracker);
    bool any = false;
    for (int attempt = 0; attempt < 20; ++attempt) {
      any = move->apply(nullptr) || any;
      h.settle(*move, false);
    }
    EXPECT_EQ(any, c.possible);
    EXPECT_EQ(h.context.contents(), c.start);
  }
}

// The two sets of a class swap their contents, values held by both
// included (under a cover); nothing else changes.
TEST(SetMovesTest, ExchangeSwapsTheContentsOfTwoSetsOfAClass) {
  const struct {
    Tie tie;
    Contents start;
  } cases[] = {
      {Tie::Partition, {{0, 1}, {2, 3, 4}, {5}, {6, 7}}},
      {Tie::Cover, {{0, 1, 2, 5}, {2, 3, 4, 5}, {5, 6}, {6, 7}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.start));
    SetMoveHarness h(tiedModel(4, 8, c.tie), c.start, {{0, 1}, {2, 3}});
    MoveSetExchange move(10, 0, h.structure, h.tracker);
    EXPECT_DOUBLE_EQ(move.ratio(), 0.5);
    EXPECT_TRUE(move.isSuspendable());
    ASSERT_NO_FATAL_FAILURE(expectAppliedMoves(
        h, move, 100, [](const Contents& before, const Contents& after, const std::vector<NodeIndex>& picked) {
          ASSERT_EQ(picked.size(), 2u);
          const NodeIndex f = picked[0];
          const NodeIndex s = picked[1];
          EXPECT_EQ(f / 2, s / 2) << "one class";
          Contents expected = before;
          std::swap(expected[f], expected[s]);
          EXPECT_EQ(after, expected);
        }));
  }
}

// Each set of the cycle gives one of its values to the next one.
TEST(SetMovesTest, CycleRotatesOneValueAlongDistinctSets) {
  for (const std::uint32_t k : {3u, 4u}) {
    SCOPED_TRACE(testing::Message() << "k = " << k);
    const Contents start = {{0, 1}, {2, 3, 4}, {5}, {6, 7}, {8, 9}};
    SetMoveHarness h(tiedModel(5, 10, Tie::Partition), start);
    MoveSetCycleK move("cycle", 10, k, 1, h.structure);
    ASSERT_NO_FATAL_FAILURE(expectAppliedMoves(
        h, move, 200, [k](const Contents& before, const Contents& after, const std::vector<NodeIndex>& picked) {
          ASSERT_EQ(picked.size(), k);
          ASSERT_EQ(std::set<NodeIndex>(picked.begin(), picked.end()).size(), k);
          for (std::uint32_t i = 0; i < k; ++i) {
            const NodeIndex here = picked[i];
            const NodeIndex previous = picked[(i + k - 1) % k];
            const std::set<std::int64_t> gained = minus(asSet(after[here]), asSet(before[here]));
            const std::set<std::int64_t> lost = minus(asSet(before[here]), asSet(after[here]));
            ASSERT_EQ(gained.size(), 1u);
            ASSERT_EQ(lost.size(), 1u);
            EXPECT_TRUE(asSet(before[previous]).count(*gained.begin()));
          }
          expectUnpickedUnchanged(before, after, picked);
        }));
  }
}

// firstCount values go from the first set to the second, secondCount come
// back; the other sets keep their contents.
TEST(SetMovesTest, InterSetMovesTheirCountsBetweenTwoSets) {
  const std::pair<std::int32_t, std::int32_t> counts[] = {{1, 0}, {0, 1}, {2, 0}, {0, 2}, {1, 1}, {2, 1}, {2, 2}};
  for (const auto& [give, take] : counts) {
    SCOPED_TRACE(testing::Message() << "counts " << give << ", " << take);
    const Contents start = {{0, 1, 2}, {3, 4, 5, 6}, {7}, {8, 9}, {}};
    SetMoveHarness h(tiedModel(5, 10, Tie::Partition), start);
    MoveKLInterSet move("kl", 10, 0, give, take, h.structure);
    ASSERT_NO_FATAL_FAILURE(expectAppliedMoves(
        h, move, 200,
        [give = give, take = take](const Contents& before, const Contents& after,
                                   const std::vector<NodeIndex>& picked) {
          ASSERT_EQ(picked.size(), 2u);
          const NodeIndex c = picked[0];
          const NodeIndex e = picked[1];
          ASSERT_NE(c, e);
          const std::set<std::int64_t> fromC = minus(asSet(before[c]), asSet(after[c]));
          const std::set<std::int64_t> fromE = minus(asSet(before[e]), asSet(after[e]));
          EXPECT_EQ(fromC.size(), static_cast<std::size_t>(give));
          EXPECT_EQ(fromE.size(), static_cast<std::size_t>(take));
          EXPECT_TRUE(includes(asSet(after[e]), fromC));
          EXPECT_TRUE(includes(asSet(after[c]), fromE));
          EXPECT_EQ(after[c].size(), before[c].size() - give + take);
          expectUnpickedUnchanged(before, after, picked);
        }));
  }
}

// With the link "4 in A iff 6 in C" between sets of two exchange classes
// under a partition, exchanges that move 4 or 6 are made whole (the other
// member follows) or refused: no kept move splits the super group or
// breaks the partition.
TEST(SetMovesTest, ExchangesKeepSuperGroupsWhole) {
  const Contents start = {{0, 4}, {1, 2}, {3, 6}, {5, 7}};
  SetMoveHarness h(tiedModel(4, 8, Tie::Partition), start, {{0, 1}, {2, 3}});
  CollectionValueRelations relations;
  relations.links.push_back(MembershipLink{4, 6, 2, h.context.collection(0), h.context.collection(2)});
  h.fields.detectStructures(relations, SuperGroupFixedFields::kDefaultMaxFreeCollectionsByValueSize);
  ASSERT_EQ(h.fields.nbSuperGroups(), 1u);
  MoveSetExchange move(10, 0, h.structure, h.tracker);
  const auto holds = [&](std::uint32_t i, std::int64_t v) {
    const std::vector<std::int64_t> c = h.context.content(i);
    return std::find(c.begin(), c.end(), v) != c.end();
  };
  std::uint32_t applied = 0;
  std::uint32_t flips = 0;
  bool present = true;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const Contents before = h.context.contents();
    SCOPED_TRACE(testing::PrintToString(before));
    const bool ok = move.apply(nullptr);
    if (ok) ++applied;
    h.settle(move, ok);
    if (!ok) {
      ASSERT_EQ(h.context.contents(), before);
    }
    ASSERT_EQ(holds(0, 4), holds(2, 6)) << testing::PrintToString(h.context.contents());
    ASSERT_TRUE(h.context.feasibleByRecount()) << testing::PrintToString(h.context.contents());
    if (holds(0, 4) != present) {
      present = !present;
      ++flips;
    }
  }
  EXPECT_GT(applied, 100u);
  // Some exchange took 4 out of A or 6 out of C, and the other followed
  // (once 6 travels with 4 between A and B, 4 can no longer enter A).
  EXPECT_GE(flips, 1u);
}

}  // namespace set_moves_test
}  // namespace vorlan
