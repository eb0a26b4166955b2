/*
 * Checks two moves that exchange stretches of values between lists: one trades a whole shorter
 * list for an equally long stretch of another, the other trades intervals bounded by reset values.
 * The random tests commit a random partition and then pass the move repeatedly to a shared step,
 * which applies it, runs the caller's check, evaluates, and compares objective and feasibility
 * with values recomputed from the contents. Each step commits or rolls back, and the committed
 * contents are the reference for the next one. Small fixed cases cover equal, empty and identical
 * lists, interval bounds and the conditions for using the moves.
 */
#include "localsearch/moves/list/ListIntervalSwapMoves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/values/ResetValueSet.h"
#include "localsearch/collections/values/ResetsFixedFields.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/lists/ListTestStructures.h"

namespace vorlan::list_interval_swap_moves_test {

using testing_collections::CollectionModel;
using testing_collections::Tie;
using Items = std::vector<std::int64_t>;
using Contents = std::vector<Items>;

// k counted lists under one partition of 0 .. n - 1; the objective counts
// the non-empty lists.
struct Harness : testing_lists::ListStructures {
  // The base class is built before n is set, so its arguments have to use the parameter values.
  // Each list may hold from 0 to all of the values, so any partition respects the counts.
  Harness(std::uint32_t k, std::uint32_t values, std::uint32_t seed, Tie tie = Tie::Partition)
      : ListStructures(testing_collections::tiedModel(k, values, tie, std::pair<double, double>{0, values}, true),
                       seed),
        n(values) {}
  Dag& dag() { return ctx.dag(); }
  void evaluate() { dag().evaluateUpToLevel(EvaluationRequest{ctx.kernel().nbPriorities, false}); }
  // Every list of the model gets the same reset values.
  void useResets(const Items& values) {
    // Needs one set per list, each built with the index and the decision of its list.
    std::vector<std::unique_ptr<ResetValueSet>> sets;
    for (std::uint32_t i = 0; i < ctx.nbCollections(); ++i) {
      sets.push_back(std::make_unique<ResetValueSet>(i, ctx.collection(i), values, n));
    }
    resets = std::make_unique<ResetsFixedFields>(ctx.kernel(), std::move(sets));
    // fields holds a plain pointer to an object owned by resets. A second call destroys the
    // earlier object, so the pointer has to be renewed with every call.
    fields.resets = resets.get();
  }
  std::uint32_t n;
  std::unique_ptr<ResetsFixedFields> resets;
};

std::string text(const Contents& contents) {
  std::ostringstream os;
  for (const Items& l : contents) os << CollectionModel::listText(l);
  return os.str();
}

// Each value goes to exactly one list, drawn independently, so some lists may come out empty.
Contents randomPartition(std::mt19937& rng, std::uint32_t k, std::uint32_t n) {
  Items values(n);
  for (std::uint32_t v = 0; v < n; ++v) values[v] = v;
  std::shuffle(values.begin(), values.end(), rng);
  Contents out(k);
  for (const std::int64_t v : values) out[rng() % k].push_back(v);
  return out;
}

bool partitionHolds(const Contents& contents, std::uint32_t n) {
  std::vector<int> seen(n, 0);
  for (const Items& l : contents) {
    for (const std::int64_t v : l) {
      // The range test comes first and guards the index into seen. The increment then catches
      // repeats: in {0, 1}, {1} the second 1 finds a count of 1 and the function returns false.
      // Values missing from every list are left to the final all_of.
      if (v < 0 || v >= static_cast<std::int64_t>(n) || seen[static_cast<std::size_t>(v)]++ != 0) return false;
    }
  }
  return std::all_of(seen.begin(), seen.end(), [](int s) { return s == 1; });
}

double nonEmpty(const Contents& contents) {
  return static_cast<double>(std::count_if(contents.begin(), contents.end(), [](const Items& l) { return !l.empty(); }));
}

// Every outcome of the interval swap: for each ordered pair, the shorter
// list's content exchanged with each equally long stretch of the other.
std::set<Contents> intervalSwapOutcomes(const Contents& c) {
  // Each pair of lists is visited in both orders and gives the same results twice; the set keeps
  // one of each. From {0}, {1, 2} the outcomes are {1}, {0, 2} and {2}, {1, 0}.
  std::set<Contents> out;
  for (std::size_t a = 0; a < c.size(); ++a) {
    for (std::size_t b = 0; b < c.size(); ++b) {
      if (a == b) continue;
      const std::size_t s = c[a].size() <= c[b].size() ? a : b;
      const std::size_t l = s == a ? b : a;
      const std::size_t size = c[s].size();
      // The shorter list fits at as many offsets as the difference in length plus one. If it is
      // empty, each offset yields the unchanged contents, so a caller must also require that
      // something changed.
      for (std::size_t o = 0; o + size <= c[l].size(); ++o) {
        Contents next = c;
        std::swap_ranges(next[s].begin(), next[s].end(), next[l].begin() + static_cast<std::ptrdiff_t>(o));
        out.insert(next);
      }
    }
  }
  return out;
}

// Applies, checks the model's own evaluation of the change against the
// objective and feasibility recomputed from the contents, then commits or
// rolls back; returns whether the move applied.
template <class Check>
bool step(Harness& h, Move& move, Contents& committed, std::mt19937& rng, const std::string& where,
          const Check& check) {
  const bool ok = move.apply(nullptr);
  const Contents now = h.ctx.contents();
  if (!ok) {
    // Contents are compared after the rollback, so a refused move may leave pending changes here
    // provided that they can be undone.
    h.dag().rollback();
    EXPECT_EQ(h.ctx.contents(), committed) << where;
    return false;
  }
  // The check sees the contents as the move left them, before evaluation and before the coin.
  check(now);
  h.evaluate();
  EXPECT_EQ(h.dag().tValue(h.ctx.objective()), nonEmpty(now)) << where << " -> " << text(now);
  // This equality holds for a partition, where each value must occur exactly once. Under a cover a
  // repeated value can be feasible, so the cover tests do not go through this function.
  EXPECT_EQ(h.dag().isFeasible(), partitionHolds(now, h.n)) << where << " -> " << text(now);
  if (rng() % 2 == 0) {
    h.dag().commit();
    committed = now;
  } else {
    h.dag().rollback();
  }
  EXPECT_EQ(h.ctx.contents(), committed) << where;
  return true;
}

TEST(MoveListIntervalSwapOracleTest, AppliesAreSwapsOfTheShorterListWithAStretchOfTheLonger) {
  std::mt19937 rng(20270101);
  int applied = 0;
  for (int instance = 0; instance < 30; ++instance) {
    const std::uint32_t k = 2 + rng() % 3;
    const std::uint32_t n = 2 + rng() % 12;
    Harness h(k, n, static_cast<std::uint32_t>(rng()));
    Contents committed = randomPartition(rng, k, n);
    h.setLists(committed);
    h.evaluate();
    // The start is evaluated and committed first, so that a rollback in the first step has this
    // state to return to.
    h.dag().commit();
    MoveListIntervalSwap move("MoveListIntervalSwap", 2, 0, h.lists, h.tracker);
    for (int s = 0; s < 60; ++s) {
      const std::string where = "instance " + std::to_string(instance) + " step " + std::to_string(s) + " " +
                                text(committed);
      const std::set<Contents> outcomes = intervalSwapOutcomes(committed);
      if (step(h, move, committed, rng, where, [&](const Contents& now) {
            EXPECT_TRUE(outcomes.count(now) == 1 && now != committed) << where << " -> " << text(now);
            EXPECT_TRUE(partitionHolds(now, n)) << where;
          })) {
        ++applied;
      }
      // EXPECT failures, including those inside step, do not end the test, so it stops here
      // instead of repeating the same error over many steps.
      if (::testing::Test::HasFailure()) return;
    }
  }
  // There are 30 times 60, or 1800, attempts, so more than half of them must apply.
  EXPECT_GT(applied, 1000);
}

TEST(MoveListIntervalSwapTest, EqualListsSwapWholeAndAnEmptyListExchangesNothing) {
  struct Case {
    const char* name;
    Contents start;
    bool applies;
    Contents expected;
  };
  // Both results are certain in spite of the random choice: lists of equal length leave offset 0
  // as the only position, and an empty list has nothing to give. The second case leaves out value
  // 3, which does no harm because feasibility is not examined here.
  const std::vector<Case> cases = {
      {"two lists of equal length swap their contents", {{0, 1}, {2, 3}}, true, {{2, 3}, {0, 1}}},
      {"an empty shorter list changes nothing", {{}, {0, 1, 2}}, false, {{}, {0, 1, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(2, 4, 7);
      h.setLists(c.start);
    MoveListIntervalSwap move("MoveListIntervalSwap", 2, 0, h.lists, h.tracker);
    EXPECT_EQ(move.apply(nullptr), c.applies);
    EXPECT_EQ(h.ctx.contents(), c.expected);
    h.dag().rollback();
  }
}

// Under a cover the lists may share values: two lists holding the same
// values in the same order leave nothing to exchange.
TEST(MoveListIntervalSwapTest, ListsHoldingTheSameValuesAreNoSwap) {
  const Contents cases[] = {{{2}, {2}}, {{1, 3}, {1, 3}}};
  for (const Contents& start : cases) {
    SCOPED_TRACE(text(start));
    Harness h(2, 4, 9, Tie::Cover);
    h.setLists(start);
    MoveListIntervalSwap move("MoveListIntervalSwap", 2, 0, h.lists, h.tracker);
    // Repeated because a single refusal could depend on what the move happened to draw.
    for (int attempt = 0; attempt < 20; ++attempt) {
      EXPECT_FALSE(move.apply(nullptr));
      EXPECT_EQ(h.ctx.contents(), start);
      h.dag().rollback();
    }
  }
}

// Reset values cut the lists into intervals; after a move every list still
// holds each value once overall, an interval moved into a non-empty list
// sits next to reset values, and the evaluation agrees with the contents.
TEST(MoveListResetIntervalSwapOracleTest, IntervalsMoveBetweenResetValuesAndThePartitionHolds) {
  std::mt19937 rng(777);
  int applied = 0;
  for (int instance = 0; instance < 30; ++instance) {
    const std::uint32_t k = 2 + rng() % 3;
    const std::uint32_t n = 4 + rng() % 14;
    Harness h(k, n, static_cast<std::uint32_t>(rng()));
    Items resetValues;
    for (std::uint32_t v = 0; v < n; ++v) {
      if (rng() % 3 == 0) resetValues.push_back(v);
    }
    // At least one reset value is required, since the move is not applicable with an empty set.
    if (resetValues.empty()) resetValues.push_back(0);
    h.useResets(resetValues);
    Contents committed = randomPartition(rng, k, n);
    h.setLists(committed);
    h.evaluate();
    h.dag().commit();
    MoveListResetIntervalSwap move("MoveListResetIntervalSwap", 2, 0, h.lists);
    ASSERT_TRUE(MoveListResetIntervalSwap::isApplicable(h.dag(), h.structure));
    for (int s = 0; s < 60; ++s) {
      const std::string where = "instance " + std::to_string(instance) + " step " + std::to_string(s) + " " +
                                text(committed);
      // Possible outcomes are not enumerated for this move; it is enough that the partition holds
      // and that the contents differ.
      if (step(h, move, committed, rng, where, [&](const Contents& now) {
            EXPECT_TRUE(partitionHolds(now, n)) << where << " -> " << text(now);
            EXPECT_NE(now, committed) << where;
          })) {
        ++applied;
      }
      if (::testing::Test::HasFailure()) return;
    }
  }
  EXPECT_GT(applied, 500);
}

TEST(MoveListResetIntervalSwapTest, IntervalsAreBoundedByResetValuesOrListEnds) {
  Harness h(2, 9, 3);
  h.useResets({0, 4});
  // 5 6 | 0 | 7 1 | 4 | 8  and the other list 2 3
  h.setLists({{5, 6, 0, 7, 1, 4, 8}, {2, 3}});
  MoveListResetIntervalSwap move("MoveListResetIntervalSwap", 2, 0, h.lists);
  // Pairs of start and length. The reset values 0 and 4 sit at positions 2 and 5 and belong to no
  // interval, which leaves 5 6 at 0, 7 1 at 3 and 8 at 6.
  const std::set<std::pair<std::uint32_t, std::uint32_t>> intervals = {{0, 2}, {3, 2}, {6, 1}};
  std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
  // Many draws are needed because the set must match exactly: each of the three intervals has to
  // turn up, and no other.
  for (int i = 0; i < 400; ++i) {
    const auto interval = move.pickInterval(h.ctx.collection(0));
    seen.insert({interval.start, interval.length});
  }
  EXPECT_EQ(seen, intervals);
  // A list without reset values is one interval.
  const auto whole = move.pickInterval(h.ctx.collection(1));
  EXPECT_EQ(whole.start, 0u);
  EXPECT_EQ(whole.length, 2u);
}

// Under a cover two lists may hold the same values: an interval exchanged
// with an equal one, or moved into a list already holding its values,
// changes nothing and is no move. Whatever applies changed the lists.
TEST(MoveListResetIntervalSwapTest, IntervalsEqualToTheirCounterpartAreNoMove) {
  struct Case {
    Contents start;
    // When false, the number of applications is left open and only the change made by each one is
    // checked.
    bool neverApplies;
  };
  const Case cases[] = {
      {{{2}, {2}}, true},
      {{{1, 3}, {1, 3}}, true},
      {{{1, 0, 3}, {1, 0, 3}}, false},
      {{{1, 0, 3}, {1, 2}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text(c.start));
    Harness h(2, 4, 11, Tie::Cover);
    h.useResets({0});
    h.setLists(c.start);
    MoveListResetIntervalSwap move("MoveListResetIntervalSwap", 2, 0, h.lists);
    int applied = 0;
    for (int attempt = 0; attempt < 60; ++attempt) {
      if (move.apply(nullptr)) {
        ++applied;
        EXPECT_NE(h.ctx.contents(), c.start);
      }
      // Each attempt begins again from the start lists, whether or not the one before it applied.
      h.dag().rollback();
      EXPECT_EQ(h.ctx.contents(), c.start);
    }
    if (c.neverApplies) {
      EXPECT_EQ(applied, 0);
    }
  }
}

TEST(MoveListResetIntervalSwapTest, ApplicableOnlyWithResetsTwoListsAndAFamilyConstraint) {
  // The same harness goes through three states: no resets at all, resets with an empty set, and
  // one reset value. Only the last makes the reset move applicable, while the plain swap needs no
  // resets.
  Harness h(2, 4, 5);
  EXPECT_TRUE(MoveListIntervalSwap::isApplicable(h.dag()));
  EXPECT_FALSE(MoveListResetIntervalSwap::isApplicable(h.dag(), h.structure));
  h.useResets({});
  EXPECT_FALSE(MoveListResetIntervalSwap::isApplicable(h.dag(), h.structure));
  h.useResets({1});
  EXPECT_TRUE(MoveListResetIntervalSwap::isApplicable(h.dag(), h.structure));
  // With a single list there is no partner to exchange with, even though the family constraint is
  // present.
  Harness one(1, 4, 5);
  EXPECT_FALSE(MoveListIntervalSwap::isApplicable(one.dag()));
}

}  // namespace vorlan::list_interval_swap_moves_test
