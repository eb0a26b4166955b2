/*
 * Checks how SuperGroupPlacement removes, inserts and places values in a model of three
 * collections. Each test builds a fixture, gives the collections a content through the context,
 * then asks the placement for a change or a choice. Results are read back from the context's
 * content, from the returned node or from the calls the scripted enforcer recorded. The fixture
 * detects the super groups before it builds the placement, because the placement receives them at
 * construction. Choices draw on the fixture's random generator, so tests of choices run over many
 * seeds or many draws.
 */
#include "localsearch/collections/groups/SuperGroupPlacement.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/values/CollectionValueRelations.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/collections/groups/SuperGroups.h"

namespace vorlan::super_group_placement_test {

using testing_collections::CollectionContext;
using testing_collections::CollectionModel;
using testing_collections::CollectionSpec;
using testing_collections::FamilySpec;
using testing_collections::Tie;
using Content = std::vector<std::int64_t>;

// Records the super groups enforced; answers `answer`.
class ScriptedEnforcer final : public SuperGroupEnforcer {
public:
  bool enforce(const SuperGroup& group, bool present) override {
    // Recorded before the answer is given, so a refused enforcement counts as a call too; the
    // enforcement test relies on this when it expects a second call after a refusal.
    calls.emplace_back(group.index, present);
    return answer;
  }
  std::vector<std::pair<std::uint32_t, bool>> calls;
  bool answer = true;
};

// Sets (or lists) A, B, C over 0 .. 5 under a partition, and a plain family
// over B alone; the link (A, 1) <-> (B, 2) makes one super group, which
// builds the free-collection table.
struct Fixture {
  explicit Fixture(bool lists = false, std::uint32_t seed = 3, bool link = true)
      : m(model(lists)), record(m.kernel(), {}, {}), tracker(record, m.dag()), rng(seed) {
    CollectionValueRelations relations;
    // The first 2 is the value in B, the second the link type, which joins both memberships into
    // one group. Without the link the relations stay empty, and so does the free-collection table.
    if (link) relations.links.push_back(MembershipLink{1, 2, 2, m.collection(0), m.collection(1)});
    // Has to run before the placement is built, since record.superGroups() is handed to its
    // constructor below.
    record.detectStructures(relations, SuperGroupFixedFields::kDefaultMaxFreeCollectionsByValueSize);
    ms = std::make_unique<CollectionVarMoveStructure>(m.dag(), record, tracker, nullptr, rng);
    placement = std::make_unique<SuperGroupPlacement>(*ms, record.superGroups(), &enforcer, nullptr);
  }
  static CollectionModel model(bool lists) {
    CollectionModel model;
    model.nbValues = 6;
    for (int i = 0; i < 3; ++i) model.collections.push_back(CollectionSpec{lists, std::nullopt, {}, {}});
    model.families.push_back(FamilySpec{{0, 1, 2}, Tie::Partition});
    model.families.push_back(FamilySpec{{1}, Tie::None});
    return model;
  }
  // Members are destroyed in reverse order of declaration: the placement goes before the enforcer,
  // move structure and record it was given, and these go before the context that holds the kernel
  // and the dag.
  CollectionContext m;
  CollectionVarFixedFields record;
  OccurrenceTracker tracker;
  RandomGenerator rng;
  std::unique_ptr<CollectionVarMoveStructure> ms;
  ScriptedEnforcer enforcer;
  std::unique_ptr<SuperGroupPlacement> placement;
};

TEST(SuperGroupPlacementTest, RemovalAndInsertionNeverUndoTheCurrentMove) {
  struct Case {
    const char* name;
    std::vector<std::pair<char, std::int64_t>> steps;  // 'r' remove, 'i' insert, on A
    std::vector<int> results;                          // removal codes, insertion 1/0
    Content after;
  };
  // A holds {1, 2} committed.
  const Case cases[] = {
      {"removing a value not held", {{'r', 4}}, {SuperGroupPlacement::kNotPresent}, {1, 2}},
      {"removing a held value", {{'r', 2}}, {SuperGroupPlacement::kRemoved}, {1}},
      {"removing what the move inserted", {{'i', 3}, {'r', 3}}, {1, SuperGroupPlacement::kFailed}, {1, 2, 3}},
      {"inserting what the move removed", {{'r', 2}, {'i', 2}}, {SuperGroupPlacement::kRemoved, 0}, {1}},
      {"inserting a held value", {{'i', 1}}, {1}, {1, 2}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    // A new fixture per case keeps one case's changes from counting as part of the next case's
    // current move.
    Fixture s;
    s.m.assign({{1, 2}, {}, {}});
    std::vector<int> results;
    for (const auto& [op, v] : t.steps) {
      // Removal codes and insertion verdicts share one vector, so the bool is cast to 1 or 0.
      // Removing 2 and inserting it again gives {kRemoved, 0} and leaves A at {1}.
      results.push_back(op == 'r' ? s.placement->removeValue(v, s.m.collection(0))
                                  : static_cast<int>(s.placement->insertValue(v, s.m.collection(0))));
    }
    EXPECT_EQ(results, t.results);
    EXPECT_EQ(s.m.content(0), t.after);
  }
}

TEST(SuperGroupPlacementTest, ChangesEnforceTheSuperGroupsOfTheMembership) {
  Fixture s;
  s.m.assign({{}, {}, {}});
  // The membership (A, 1) is an end of the link, so inserting 1 into A asks the enforcer once,
  // with the group to be present.
  EXPECT_TRUE(s.placement->insertValue(1, s.m.collection(0)));
  ASSERT_EQ(s.enforcer.calls.size(), 1u);
  EXPECT_TRUE(s.enforcer.calls[0].second);
  // A value in no super group asks nothing; a refused enforcement fails.
  EXPECT_TRUE(s.placement->insertValue(3, s.m.collection(0)));
  EXPECT_EQ(s.enforcer.calls.size(), 1u);
  s.enforcer.answer = false;
  // The membership (B, 2) is the other end of the same link. The enforcer is still asked, which
  // makes two calls, but its refusal makes the insertion return false.
  EXPECT_FALSE(s.placement->insertValue(2, s.m.collection(1)));
  ASSERT_EQ(s.enforcer.calls.size(), 2u);
  // Drops the tentative insertions made so far before a new content is assigned.
  s.m.dag().rollback();
  s.m.assign({{1}, {}, {}});
  // A removal asks for the group to be absent, hence the recorded false; a refusal yields kFailed,
  // not kRemoved.
  EXPECT_EQ(s.placement->removeValue(1, s.m.collection(0)), SuperGroupPlacement::kFailed);
  EXPECT_FALSE(s.enforcer.calls.back().second);
}

TEST(SuperGroupPlacementTest, MaskedCollectionsAndForbiddenFamiliesAreNeverChosen) {
  struct Case {
    const char* name;
    bool maskA;
    bool forbidB;  // B's plain family forbidden
    std::set<std::int64_t> allowed;  // indices of the collections that may come out; -1 none
  };
  const Case cases[] = {
      {"nothing in the way", false, false, {0, 1, 2}},
      {"A masked", true, false, {1, 2}},
      {"A masked, B's family forbidden", true, true, {2}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    std::set<std::int64_t> seen;
    // The choice is random, so 30 seeds give 30 draws. The check is one-sided: a collection
    // outside `allowed` fails, while an allowed one that never comes out does not.
    for (std::uint32_t seed = 1; seed <= 30; ++seed) {
      Fixture s(false, seed);
      s.m.assign({{}, {}, {}});
      if (t.maskA) {
        // The span points at this local, so the node index needs a variable with an address.
        const NodeIndex a = s.m.collection(0);
        s.ms->setClosedCollections(std::span<const NodeIndex>(&a, 1));
      }
      PlacementRequest request;
      request.value = 4;
      // This family holds B alone, so forbidding it rules out B and leaves A and C open through
      // the partition.
      if (t.forbidB) request.forbiddenFamilies.push_back(s.m.family(1));
      const std::int64_t c = s.placement->chooseCollection(request, s.m.family(0));
      for (std::uint32_t i = 0; i < 3; ++i) {
        if (c == s.m.collection(i)) seen.insert(i);
      }
      // In each case at least C stays open, so -1 would be a wrong answer here.
      ASSERT_GE(c, 0);
    }
    for (const std::int64_t i : seen) EXPECT_TRUE(t.allowed.count(i)) << i;
  }
  // Everything in the way: no collection.
  Fixture s;
  s.m.assign({{}, {}, {}});
  // A and C are closed and B falls with its forbidden family, so the three children are all ruled
  // out.
  const NodeIndex closed[] = {s.m.collection(0), s.m.collection(2)};
  s.ms->setClosedCollections(closed);
  PlacementRequest request;
  request.value = 4;
  request.forbiddenFamilies.push_back(s.m.family(1));
  EXPECT_EQ(s.placement->chooseCollection(request, s.m.family(0)), -1);
}

TEST(SuperGroupPlacementTest, ValuesOutsideTheFreeCollectionTableHaveNoFreeCollection) {
  Fixture s;
  s.m.assign({{}, {}, {}});
  ASSERT_EQ(s.record.superGroups()->freeCollectionsByValue().size(), 6u);
  // The table has rows 0 to 5: 6 is the first value past its end, 1000 lies far beyond, and -1
  // would wrap if used as an unsigned index.
  for (const std::int64_t value : {std::int64_t{6}, std::int64_t{1000}, std::int64_t{-1}}) {
    PlacementRequest request;
    request.value = value;
    // No collection can hold it: the walk goes on past the free collections
    // and the neighbours to the family's children, which refuse it.
    EXPECT_EQ(s.placement->chooseCollection(request, s.m.family(0)), -1) << value;
  }
}

TEST(SuperGroupPlacementTest, TheNonEmptyChildIsOfferedTheValueFirst) {
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    // Without super groups there is no free-collection table.
    Fixture s(false, seed, false);
    ASSERT_TRUE(s.record.superGroups()->freeCollectionsByValue().empty());
    s.m.assign({{}, {0}, {}});
    PlacementRequest request;
    request.value = 3;
    // B is the only child with a content, so the answer is B for every seed and no random choice
    // shows.
    EXPECT_EQ(s.placement->chooseCollection(request, s.m.family(0)), s.m.collection(1));
    // When it cannot take the value, an empty one does.
    const NodeIndex b = s.m.collection(1);
    s.ms->setClosedCollections(std::span<const NodeIndex>(&b, 1));
    const std::int64_t other = s.placement->chooseCollection(request, s.m.family(0));
    EXPECT_TRUE(other == s.m.collection(0) || other == s.m.collection(2)) << other;
  }
}

TEST(SuperGroupPlacementTest, ListWithoutDistanceReceivesTheValueAtAUniformPosition) {
  std::set<std::int64_t> positions;
  // One fixture serves all the draws, so its generator moves on; a fixture rebuilt with the same
  // seed would repeat one position 40 times.
  Fixture s(true);
  s.m.assign({{4, 0, 2}, {}, {}});
  for (int draw = 0; draw < 40; ++draw) {
    // Takes back the previous insertion, so each draw starts from the committed {4, 0, 2}.
    s.m.dag().rollback();
    EXPECT_TRUE(s.placement->insertIntoList(5, s.m.collection(0)));
    Content after = s.m.content(0);
    ASSERT_EQ(after.size(), 4u);
    std::int64_t at = -1;
    Content others;
    for (std::size_t p = 0; p < after.size(); ++p) {
      if (after[p] == 5) {
        at = static_cast<std::int64_t>(p);
      } else {
        others.push_back(after[p]);
      }
    }
    EXPECT_EQ(others, (Content{4, 0, 2}));
    positions.insert(at);
  }
  // Three values leave four places, 0 to 3, both ends included. With uniform draws, 40 of them
  // miss one of the places about 4 times in 100,000.
  EXPECT_EQ(positions, (std::set<std::int64_t>{0, 1, 2, 3}));
}

TEST(SuperGroupPlacementTest, GroupsAndFamilyInclusion) {
  Fixture s;
  const NodeIndex a = s.m.collection(0);
  const NodeIndex b = s.m.collection(1);
  // A's first family under a tie is the partition; the plain family over B
  // lies within it.
  EXPECT_EQ(s.placement->groupOf(a), static_cast<std::int64_t>(s.m.family(0)));
  EXPECT_EQ(s.placement->groupOf(s.m.family(1)), static_cast<std::int64_t>(s.m.family(0)));
  EXPECT_EQ(s.placement->groupOf(s.m.family(0)), -1);
  EXPECT_TRUE(s.placement->belongsTo(b, s.m.family(1)));
  EXPECT_FALSE(s.placement->belongsTo(a, s.m.family(1)));
  // Inclusion runs one way: {B} lies within {A, B, C}, but not the reverse.
  EXPECT_TRUE(s.placement->belongsTo(s.m.family(1), s.m.family(0)));
  EXPECT_FALSE(s.placement->belongsTo(s.m.family(0), s.m.family(1)));
  s.m.assign({{}, {3}, {}});
  // Asked of a family, the membership holds when one of its children has the value: 3 is in B. The
  // value 9 lies outside 0 .. 5 and gives false.
  EXPECT_TRUE(s.placement->committedMembership(3, s.m.family(0)));
  EXPECT_FALSE(s.placement->committedMembership(4, s.m.family(0)));
  EXPECT_FALSE(s.placement->committedMembership(9, s.m.family(0)));
}

}  // namespace vorlan::super_group_placement_test
