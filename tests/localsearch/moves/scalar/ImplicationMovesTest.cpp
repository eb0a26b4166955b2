// The implication moves: without a super group nothing is built and an
// apply changes nothing; with membership links the moves make the linked
// memberships agree (an equivalence asserted through a set's values, an
// implication followed from either side).
#include "localsearch/moves/scalar/ImplicationMoves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/values/CollectionValueRelations.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/groups/SuperGroups.h"
#include "localsearch/moves/SetMoveHarness.h"

namespace vorlan {
namespace implication_moves_test {

using testing_collections::CollectionModel;
using testing_collections::Tie;
using testing_collections::tiedModel;
using testing_set_moves::Contents;
using testing_set_moves::SetMoveHarness;

bool holds(const Contents& c, std::size_t set, std::int64_t v) {
  return std::find(c[set].begin(), c[set].end(), v) != c[set].end();
}

// Two standalone sets over 0 .. 5 with the links given as (low value in
// set 0, high value in set 1, type).
void link(SetMoveHarness& h, std::uint32_t type) {
  CollectionValueRelations relations;
  relations.links.push_back(MembershipLink{1, 2, type, h.context.collection(0), h.context.collection(1)});
  h.fields.detectStructures(relations, SuperGroupFixedFields::kDefaultMaxFreeCollectionsByValueSize);
}

TEST(ImplicationMovesTest, WithoutSuperGroupsNothingIsBuiltAndNothingChanges) {
  SetMoveHarness h(tiedModel(2, 6, Tie::None), {{1, 3}, {2}});
  h.fields.detectStructures(CollectionValueRelations{}, SuperGroupFixedFields::kDefaultMaxFreeCollectionsByValueSize);
  ASSERT_EQ(h.fields.superGroups()->superGroupCount(), 0u);
  EXPECT_FALSE(MoveSingleImplication::isApplicable(h.context.kernel(), h.fields));
  EXPECT_FALSE(MoveSetFullImplication::isApplicable(h.context.kernel(), h.fields));
  EXPECT_FALSE(MoveListFullImplication::isApplicable(h.context.kernel(), h.fields));
  MoveSingleImplication single(10, 0, h.structure, h.tracker);
  MoveSetFullImplication full(10, 0, h.structure, h.tracker);
  const std::size_t listeners = h.dag().collectionListeners().size();
  for (Move* move : {static_cast<Move*>(&single), static_cast<Move*>(&full)}) {
    SCOPED_TRACE(move->name());
    EXPECT_FALSE(move->apply(nullptr));
    EXPECT_EQ(h.context.contents(), (Contents{{1, 3}, {2}}));
    EXPECT_EQ(h.dag().collectionListeners().size(), listeners);
  }
}

TEST(ImplicationMovesTest, TheFullImplicationMakesTheLinkedValueFollow) {
  // 1 in set 0 exactly when 2 in set 1; only set 0 is non-empty, so the
  // move asserts the super groups of 1 in set 0.
  SetMoveHarness h(tiedModel(2, 6, Tie::None), {{1, 3}, {}});
  link(h, 2);
  ASSERT_GT(h.fields.superGroups()->superGroupCount(), 0u);
  EXPECT_TRUE(MoveSetFullImplication::isApplicable(h.context.kernel(), h.fields));
  EXPECT_FALSE(MoveListFullImplication::isApplicable(h.context.kernel(), h.fields));
  MoveSetFullImplication move(10, 0, h.structure, h.tracker);
  EXPECT_EQ(move.name(), "MoveSetFullImplication");
  const std::size_t listeners = h.dag().collectionListeners().size();
  ASSERT_TRUE(move.apply(nullptr));
  const Contents after = h.context.contents();
  EXPECT_TRUE(holds(after, 0, 1)) << testing::PrintToString(after);
  EXPECT_TRUE(holds(after, 1, 2)) << testing::PrintToString(after);
  EXPECT_EQ(h.dag().collectionListeners().size(), listeners);
  h.settle(move, false);
  EXPECT_EQ(h.context.contents(), (Contents{{1, 3}, {}}));
}

TEST(ImplicationMovesTest, AFullImplicationOnValuesOfNoSuperGroupChangesNothing) {
  SetMoveHarness h(tiedModel(2, 6, Tie::None), {{3, 4}, {}});
  link(h, 2);
  MoveSetFullImplication move(10, 0, h.structure, h.tracker);
  EXPECT_FALSE(move.apply(nullptr));
  EXPECT_EQ(h.context.contents(), (Contents{{3, 4}, {}}));
}

TEST(ImplicationMovesTest, TheSingleImplicationMakesBrokenLinksAgree) {
  // An equivalence broken at the start: whichever side the move draws, an
  // applied move leaves both memberships equal.
  std::uint32_t applied = 0;
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    SetMoveHarness h(tiedModel(2, 6, Tie::None), {{1, 3}, {}}, {}, seed);
    link(h, 2);
    ASSERT_TRUE(MoveSingleImplication::isApplicable(h.context.kernel(), h.fields));
    MoveSingleImplication move(10, 0, h.structure, h.tracker);
    EXPECT_EQ(move.name(), "MoveSingleImplication");
    if (!move.apply(nullptr)) continue;
    ++applied;
    const Contents after = h.context.contents();
    EXPECT_EQ(holds(after, 0, 1), holds(after, 1, 2)) << testing::PrintToString(after);
    EXPECT_TRUE(holds(after, 0, 3));
    h.settle(move, false);
    EXPECT_EQ(h.context.contents(), (Contents{{1, 3}, {}}));
  }
  EXPECT_GT(applied, 20u);
}

TEST(ImplicationMovesTest, TheSingleImplicationFollowsAnImplicationBothWays) {
  // 1 in set 0 implies 2 in set 1, broken at the start. Re-asserting the
  // present side (held, so it changes nothing itself) brings 2 into set 1;
  // asserting the absent side takes 1 out of set 0.
  SetMoveHarness h(tiedModel(2, 6, Tie::None), {{1, 3}, {}}, {}, 3);
  link(h, 0);
  ASSERT_EQ(h.fields.superGroups()->implicationCount(), 1u);
  MoveSingleImplication move(10, 0, h.structure, h.tracker);
  std::uint32_t followed = 0;
  std::uint32_t withdrawn = 0;
  for (int attempt = 0; attempt < 60; ++attempt) {
    if (!move.apply(nullptr)) {
      // A refusal leaves the sets as they were.
      ASSERT_EQ(h.context.contents(), (Contents{{1, 3}, {}}));
      h.settle(move, false);
      continue;
    }
    const Contents after = h.context.contents();
    SCOPED_TRACE(testing::PrintToString(after));
    if (after == Contents{{1, 3}, {2}}) {
      ++followed;
    } else {
      EXPECT_EQ(after, (Contents{{3}, {}}));
      ++withdrawn;
    }
    h.settle(move, false);
    ASSERT_EQ(h.context.contents(), (Contents{{1, 3}, {}}));
  }
  EXPECT_GT(followed, 5u);
  EXPECT_GT(withdrawn, 5u);
}

}  // namespace implication_moves_test
}  // namespace vorlan
