/*
 * Drives the three moves built from ListCoupleMoves.h on small hand-made list models and checks
 * the lists after each attempt. A harness wires a couple list, and for the cross exchange linked
 * value pairs, into the move structures; a test then sets the start lists, builds a move through
 * its factory and calls apply. Contents are read between apply and rollback, because that is when
 * an applied change, or one left behind by a refusal, shows. The couple tests also copy the
 * generator state before apply to predict which couples the move will draw, so they depend on the
 * order and range of the move's first draws.
 */
#include "localsearch/moves/routing/ListCoupleMoves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/values/CollectionValueRelations.h"
#include "localsearch/collections/groups/SuperGroups.h"
#include "localsearch/moves/ListChainHarness.h"
#include "localsearch/routing/DimensionElements.h"
#include "localsearch/routing/RoutingDimensions.h"

namespace vorlan::list_couple_moves_test {

using namespace testing_list_chains;
using Couples = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// Adds a fixed couple list to the shared harness, so a test decides exactly which couples a move
// can draw.
struct CoupleHarness : Harness {
  CoupleHarness(std::uint32_t k, std::uint32_t n, Couples entries, std::uint32_t seed = 5)
      : Harness(routeModel(k, n), uniformDistance(n, 1.0), seed) {
    couples.entries = std::move(entries);
    // The view keeps the address of this object's own member, so the harness must outlive the
    // moves built on it, and a copy of it would still point at the source's couples.
    lists.coupleView().couples = &couples;
  }
  ListCouples couples;
};

// With exactly two couples the two draws fall on one couple half of the
// time, and exactly then the move fails; on distinct couples lying in
// their lists it always applies.
TEST(ListCoupleMovesTest, WithTwoCouplesBothDrawsOnOneCoupleFail) {
  for (const bool block : {false, true}) {
    SCOPED_TRACE(block ? "block exchange" : "couple exchange");
    CoupleHarness h(2, 8, {{0, 1}, {4, 6}});
    h.setLists({{0, 2, 1, 3}, {4, 5, 6, 7}});
    std::unique_ptr<Move> move;
    if (block) {
      move = buildMoveListBlockExchange("MoveListCoupleBlockExchange", 10, h.lists);
    } else {
      move = buildMoveListCoupleExchange("MoveListCoupleExchange", 10, h.lists);
    }
    int same = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
      // Built from a copy of the state, so looking ahead leaves the generator that the move will
      // draw from where it was.
      RandomGenerator replay(h.lists.random().state());
      // The two operands may be evaluated in either order, which does not matter here because
      // equality is symmetric.
      const bool sameCouple = replay.below(2) == replay.below(2);
      same += sameCouple ? 1 : 0;
      const bool applied = move->apply(nullptr);
      ASSERT_EQ(applied, !sameCouple) << "attempt " << attempt;
      if (!applied) {
        ASSERT_EQ(h.ctx.contents(), h.committed());
      }
      h.rollback();
    }
    // With 1000 attempts at one chance in two, about 500 repeats are expected with a standard
    // deviation near 16, so these bounds lie more than six deviations away.
    EXPECT_GT(same, 400);
    EXPECT_LT(same, 600);
  }
}

// A couple with a value in a fixed list end never moves.
TEST(ListCoupleMovesTest, FixedListEndsKeepTheirValues) {
  for (const bool block : {false, true}) {
    SCOPED_TRACE(block ? "block exchange" : "couple exchange");
    // Couple {0, 1} contains the fixed value 0, so {4, 6} and {2, 3} are there to leave something
    // that can move: two of the nine ordered draws, (1, 2) and (2, 1), give an exchange.
    CoupleHarness h(2, 8, {{0, 1}, {4, 6}, {2, 3}});
    // The counts {1, 0} fix one value at the head of list 0 and none in list 1; no tail is fixed.
    h.setLists({{0, 2, 1, 3}, {4, 5, 6, 7}}, {1, 0}, {0, 0});
    std::unique_ptr<Move> move;
    if (block) {
      move = buildMoveListBlockExchange("MoveListCoupleBlockExchange", 10, h.lists);
    } else {
      move = buildMoveListCoupleExchange("MoveListCoupleExchange", 10, h.lists);
    }
    int applied = 0;
    for (int attempt = 0; attempt < 500; ++attempt) {
      if (move->apply(nullptr)) {
        ++applied;
        ASSERT_EQ(h.ctx.content(0).front(), 0);
      } else {
        ASSERT_EQ(h.ctx.contents(), h.committed());
      }
      h.rollback();
    }
    EXPECT_GT(applied, 0);
  }
}

// One start with the expected result of both moves. Where a move is refused, its expected contents
// repeat the start, so the same comparison shows that nothing was written.
struct ExchangeCase {
  const char* name;
  Contents start;
  Couples couples;  // exactly two: the draws are replayed
  bool coupleApplies;
  Contents afterCouple;
  bool blockApplies;
  Contents afterBlock;
};

// The outcome of both moves once the draws give the first couple first.
TEST(ListCoupleMovesTest, ExchangesOfValuesAndOfBlocks) {
  // The couple move swaps first with first and second with second, while the block move swaps the
  // whole stretches between the members, whichever member comes first. In the reversed case, 3
  // trades with 6 and 0 with 5, giving {5, 1, 2, 6, 8}; as blocks, 0 1 2 3 trades with 5 6, giving
  // {5, 6, 8}. Couples {0, 3} and {2, 5} in one list cover positions 0 to 3 and 2 to 5, so the
  // values can still swap but the blocks cannot.
  const std::vector<ExchangeCase> cases = {
      {"two lists, values trade places", {{0, 1, 2, 3}, {4, 5, 6, 7}}, {{1, 3}, {4, 5}}, true,
       {{0, 4, 2, 5}, {1, 3, 6, 7}}, true, {{0, 4, 5}, {1, 2, 3, 6, 7}}},
      {"reversed couple, blocks of different lengths", {{0, 1, 2, 3, 8}, {4, 5, 6, 7}}, {{3, 0}, {6, 5}}, true,
       {{5, 1, 2, 6, 8}, {4, 0, 3, 7}}, true, {{5, 6, 8}, {4, 0, 1, 2, 3, 7}}},
      {"one list, disjoint blocks", {{0, 1, 2, 3, 4, 5}, {6, 7}}, {{0, 1}, {3, 5}}, true,
       {{3, 5, 2, 0, 4, 1}, {6, 7}}, true, {{3, 4, 5, 2, 0, 1}, {6, 7}}},
      {"one list, overlapping blocks", {{0, 1, 2, 3, 4, 5}, {6, 7}}, {{0, 3}, {2, 5}}, true,
       {{2, 1, 0, 5, 4, 3}, {6, 7}}, false, {{0, 1, 2, 3, 4, 5}, {6, 7}}},
      {"a couple split over two lists", {{0, 1, 2, 3}, {4, 5, 6, 7}}, {{0, 4}, {1, 2}}, false,
       {{0, 1, 2, 3}, {4, 5, 6, 7}}, false, {{0, 1, 2, 3}, {4, 5, 6, 7}}},
      {"a value in no list", {{0, 1, 2}, {4, 5, 6, 7}}, {{0, 3}, {5, 6}}, false, {{0, 1, 2}, {4, 5, 6, 7}}, false,
       {{0, 1, 2}, {4, 5, 6, 7}}},
  };
  for (const ExchangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool block : {false, true}) {
      // Nine values rather than eight, because one case uses the value 8.
      CoupleHarness h(2, 9, c.couples);
      h.setLists(c.start);
      std::unique_ptr<Move> move;
      if (block) {
        move = buildMoveListBlockExchange("MoveListCoupleBlockExchange", 10, h.lists);
      } else {
        move = buildMoveListCoupleExchange("MoveListCoupleExchange", 10, h.lists);
      }
      // Draw until the generator gives the first couple, then the second.
      int tries = 0;
      // Steps the real generator one draw at a time until its next two draws are 0 then 1, about
      // one state in four. The bound on tries ends the test instead of looping forever.
      for (;; ++tries) {
        ASSERT_LT(tries, 100);
        RandomGenerator replay(h.lists.random().state());
        // Two separate statements fix the order of the draws, which matters here because i and j
        // must match the first and second couple.
        const std::uint32_t i = replay.below(2);
        const std::uint32_t j = replay.below(2);
        if (i == 0 && j == 1) break;
        h.lists.random().next();
      }
      const bool applied = move->apply(nullptr);
      EXPECT_EQ(applied, block ? c.blockApplies : c.coupleApplies) << (block ? "block" : "couple");
      EXPECT_EQ(h.ctx.contents(), block ? c.afterBlock : c.afterCouple) << (block ? "block" : "couple");
      h.rollback();
    }
  }
}

// A route dimension whose violations on any new content are scripted;
// counts its evaluations.
struct ViolatingDimension final : DimensionFixedFields {
  explicit ViolatingDimension(std::int32_t violations) : violations(violations) {}
  // Never equal to another element, so addOrMerge finds nothing to merge it with, and the test can
  // cast the returned pointer back to this type.
  bool equals(const DimensionElementFixedFields& /*other*/) const override { return false; }
  void mergeInto(DimensionElementFixedFields& /*existing*/) const override {}
  int kind() const noexcept override { return kLateness; }
  void accept(DimensionElementVisitor& /*visitor*/, const DimensionListsOf& /*listsOf*/) const override {}
  DimensionValue evaluate(Dag& /*dag*/, NodeIndex /*list*/, std::span<const std::int64_t> /*content*/,
                          const RoutingDimensions& /*registry*/) const override {
    ++evaluations;
    return DimensionValue{0.0, violations, 0};
  }
  // The current content reports a default value and is not counted, so the counter moves only when
  // new content is evaluated.
  DimensionValue evaluateCurrent(Dag& /*dag*/, NodeIndex /*list*/, const RoutingDimensions& /*r*/) const override {
    return {};
  }
  bool isDirectlyEvaluated() const noexcept override { return true; }
  bool allOutputsAreConstraints(const KernelDag& /*kernel*/) const override { return false; }
  bool isOutput(NodeIndex /*node*/) const noexcept override { return false; }
  bool adjustExtraVariables(Dag& /*dag*/, RandomGenerator& /*random*/, NodeIndex /*list*/,
                            const RoutingDimensions& /*registry*/) override {
    return false;
  }
  bool isInactive() const noexcept override { return false; }

  std::int32_t violations;
  // Mutable because evaluate is const; the tests compare it before and after an apply.
  mutable int evaluations = 0;
};

// k lists; values 2i and 2i + 1 form a linked pair for i < pairs.
struct CrossHarness : Harness {
  // Needs 2 * pairs <= n, since the highest linked value is 2 * pairs - 1.
  CrossHarness(std::uint32_t k, std::uint32_t n, std::uint32_t pairs, std::uint32_t seed,
               std::unique_ptr<MatrixDistance> matrix)
      : Harness(routeModel(k, n), std::move(matrix), seed) {
    // These two couples stay the same whatever `pairs` is; the links that grow with it are the
    // relations below.
    couples.entries = {{0, 1}, {2, 3}};
    lists.coupleView().couples = &couples;
    CollectionValueRelations relations;
    for (std::uint32_t i = 0; i < pairs; ++i) {
      for (std::uint32_t l = 0; l < k; ++l) {
        // One relation per pair and per list, so that a pair is linked wherever it lies: 6 pairs
        // over 2 lists give 12 relations.
        relations.relations.push_back(ValueRelation{2 * i, 2 * i + 1, 3, 1, ctx.collection(l)});
      }
    }
    fields.detectStructures(relations, SuperGroupFixedFields::kDefaultMaxFreeCollectionsByValueSize);
  }
  ListCouples couples;
};

TEST(MoveListCrossExchangeTest, ListsOfThreeValuesAreNeverCut) {
  std::mt19937 rng(9);
  CrossHarness h(2, 10, 2, 9, randomDistance(rng, 10));
  // The short list comes first, then second, then on both sides. With two lists in all, a single
  // one that cannot be cut leaves no partner for an exchange.
  const struct {
    Contents start;
  } cases[] = {{{{0, 2, 4}, {1, 3, 5, 6, 7, 8, 9}}}, {{{1, 3, 5, 6, 7, 8, 9}, {0, 2, 4}}}, {{{0, 2, 4}, {1, 3, 5}}}};
  for (const auto& c : cases) {
    h.setLists(c.start);
    const auto move = buildMoveListCrossExchange("MoveListCrossExchange", 10, h.lists);
    for (int attempt = 0; attempt < 300; ++attempt) {
      ASSERT_FALSE(move->apply(nullptr)) << text(c.start);
      ASSERT_EQ(h.ctx.contents(), c.start);
      h.rollback();
    }
  }
}

// A violation left by the tail exchange refuses the move before any
// reinsertion and before any write; without it the same cuts go on.
TEST(MoveListCrossExchangeTest, ViolationAfterTheTailExchangeRejectsBeforeReinsertion) {
  for (const std::int32_t violations : {1, 0}) {
    SCOPED_TRACE("violations " + std::to_string(violations));
    // Seeded inside the loop so both runs get the same distances and differ only in the scripted
    // violations.
    std::mt19937 rng(10);
    CrossHarness h(2, 12, 6, 10, randomDistance(rng, 12));
    // The registry takes ownership, and the raw pointer stays usable while h lives. The same
    // object serves both lists, so its counter covers evaluations on either.
    auto* dimension = static_cast<ViolatingDimension*>(
        h.routing.dimensions().addOrMerge(std::make_unique<ViolatingDimension>(violations)));
    h.routing.dimensions().attach(h.ctx.collection(0), *dimension);
    h.routing.dimensions().attach(h.ctx.collection(1), *dimension);
    // Most cuts separate some pair.
    h.setLists({{0, 2, 4, 1, 3, 5}, {6, 8, 10, 7, 9, 11}});
    // Cutting list 0 after the value 4 leaves 0, 2 and 4 in the head and 1, 3 and 5 in the tail,
    // so exchanging tails splits all three of its pairs and gives reinsertion work to do.
    const auto move = buildMoveListCrossExchange("MoveListCrossExchange", 10, h.lists);
    int evaluated = 0;
    int reinserted = 0;
    for (int attempt = 0; attempt < 300; ++attempt) {
      const Contents before = h.ctx.contents();
      const int calls = dimension->evaluations;
      const bool applied = move->apply(nullptr);
      if (dimension->evaluations > calls) ++evaluated;
      if (violations != 0) {
        ASSERT_FALSE(applied);
        ASSERT_FALSE(move->reinsertionTried());
        // Compared before the rollback, which would otherwise hide a tentative write.
        ASSERT_EQ(h.ctx.contents(), before);
      } else if (move->reinsertionTried()) {
        ++reinserted;
      }
      h.rollback();
    }
    // Keeps the rejections above from passing merely because no attempt got as far as the
    // dimension.
    EXPECT_GT(evaluated, 50);
    if (violations == 0) {
      EXPECT_GT(reinserted, 50);
    }
  }
}

// Oracle (fixed seed): on random routes with linked pairs each in one
// list, every applied cross exchange keeps each value in exactly one list,
// both members of every pair in one list, the first before the second,
// and exchanges the tails of two lists; a refused one leaves the lists as
// they were, and so does the roll-back of an applied one.
TEST(MoveListCrossExchangeTest, OracleEveryValueOnceAndPairsWholeAndInOrder) {
  std::mt19937 rng(777);
  int applied = 0;
  for (int instance = 0; instance < 20; ++instance) {
    const std::uint32_t k = 2 + rng() % 7;
    const std::uint32_t pairs = 3 + rng() % 10;
    // Leaves room for every pair and at least ten values: 3 pairs with a draw of 0 would give 6,
    // which is raised to 10.
    const std::uint32_t n = std::max<std::uint32_t>(10, 2 * pairs + rng() % 30);
    CrossHarness h(k, n, pairs, static_cast<std::uint32_t>(rng()), randomDistance(rng, n));
    Contents start(k);
    for (std::uint32_t i = 0; i < pairs; ++i) {
      Items& l = start[rng() % k];
      const std::size_t a = rng() % (l.size() + 1);
      l.insert(l.begin() + static_cast<std::ptrdiff_t>(a), 2 * i);
      // The insertion above has already lengthened l, so l.size() - a is at least 1 and the modulo
      // is never by zero. With three values and a = 3, the list now has four, and b can only be 4,
      // the end.
      const std::size_t b = a + 1 + rng() % (l.size() - a);
      l.insert(l.begin() + static_cast<std::ptrdiff_t>(b), 2 * i + 1);
    }
    for (std::uint32_t v = 2 * pairs; v < n; ++v) {
      Items& l = start[rng() % k];
      l.insert(l.begin() + static_cast<std::ptrdiff_t>(rng() % (l.size() + 1)), v);
    }
    h.setLists(start);
    SCOPED_TRACE(h.ctx.model().describe() + "start " + text(start));
    const auto move = buildMoveListCrossExchange("MoveListCrossExchange", 10, h.lists);
    for (int step = 0; step < 500; ++step) {
      const Contents before = h.ctx.contents();
      if (!move->apply(nullptr)) {
        ASSERT_EQ(h.ctx.contents(), before);
        h.rollback();
        continue;
      }
      ++applied;
      const Contents after = h.ctx.contents();
      SCOPED_TRACE("before " + text(before) + " after " + text(after));
      for (int seen : occurrences(after, n)) ASSERT_EQ(seen, 1);
      for (std::uint32_t i = 0; i < pairs; ++i) {
        bool found = false;
        for (const Items& l : after) {
          const auto a = std::find(l.begin(), l.end(), static_cast<std::int64_t>(2 * i));
          const auto b = std::find(l.begin(), l.end(), static_cast<std::int64_t>(2 * i + 1));
          // The pair lies in another list. Past this line at least one member is here, so the
          // other must be too.
          if (a == l.end() && b == l.end()) continue;
          ASSERT_TRUE(a != l.end() && b != l.end()) << "pair " << i << " split";
          ASSERT_LT(a - l.begin(), b - l.begin()) << "pair " << i << " out of order";
          found = true;
        }
        ASSERT_TRUE(found);
      }
      std::uint32_t changed = 0;
      for (std::uint32_t l = 0; l < k; ++l) changed += after[l] != before[l] ? 1 : 0;
      // Exactly two changed lists means that values split off by the cut were put back within the
      // two lists exchanged, and that no applied move left everything as it was.
      ASSERT_EQ(changed, 2u);
      if (rng() % 2 == 0) {
        // Committing about half of the results lets later steps start from lists the move itself
        // produced, not just from the random start.
        h.commit();
      } else {
        h.rollback();
        ASSERT_EQ(h.ctx.contents(), before);
      }
    }
  }
  // Without this, a move that refused every attempt would pass the oracle.
  EXPECT_GT(applied, 100);
}

}  // namespace vorlan::list_couple_moves_test
