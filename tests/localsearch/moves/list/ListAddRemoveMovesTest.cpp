#include "localsearch/moves/list/ListAddRemoveMoves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/collections/values/CollectionValueRelations.h"
#include "localsearch/collections/groups/SuperGroups.h"
#include "localsearch/moves/ListChainHarness.h"
#include "localsearch/moves/list/ListReplaceMoves.h"

namespace vorlan::list_add_remove_moves_test {

using namespace testing_list_chains;
using testing_collections::CollectionModel;
using testing_collections::CollectionSpec;
using testing_collections::Tie;

constexpr std::uint32_t kRate = 50;

CollectionModel standaloneLists(std::uint32_t k, std::uint32_t n) {
  CollectionModel m;
  m.nbValues = n;
  for (std::uint32_t i = 0; i < k; ++i) m.collections.push_back(CollectionSpec{true, std::nullopt, {}, {}});
  return m;
}

std::unique_ptr<Harness> harness(CollectionModel model, std::uint32_t seed) {
  std::mt19937 rng(seed);
  const std::uint32_t n = model.nbValues;
  return std::make_unique<Harness>(std::move(model), randomDistance(rng, n), seed);
}

MoveListRemove::RemovalRule oneAt(std::int32_t anchor) {
  return [anchor](std::uint32_t) { return ListIntervalConstraint{1, 1, anchor, 0, 0}; };
}

std::set<std::int64_t> valuesOf(const Items& items) { return {items.begin(), items.end()}; }

// With k = 3 and only two values of the domain missing, the addition takes
// one or both of them (an attempt that finds a value chosen before is
// lost), wherever it puts them; a full list is refused.
TEST(MoveListAddTest, AddsAtMostTheMissingValues) {
  for (const std::int32_t position : {MoveListAdd::kAnywhere, MoveListAdd::kHead, MoveListAdd::kTail}) {
    SCOPED_TRACE(position);
    auto h = harness(standaloneLists(1, 8), 7);
    MoveListAdd move("MoveListAdd", 3, 1, kRate, h->lists, position);
    EXPECT_EQ(move.name(), "3-MoveListAdd");
    const Items start = {5, 0, 7, 2, 4, 1};
    h->setLists({start});
    std::set<std::size_t> sizes;
    for (int attempt = 0; attempt < 50; ++attempt) {
      ASSERT_TRUE(move.apply(nullptr));
      const Items now = h->ctx.content(0);
      ASSERT_GE(now.size(), 7u);
      ASSERT_LE(now.size(), 8u);
      sizes.insert(now.size());
      std::set<std::int64_t> added = valuesOf(now);
      for (const std::int64_t v : start) added.erase(v);
      ASSERT_TRUE(std::includes(std::set<std::int64_t>{3, 6}.begin(), std::set<std::int64_t>{3, 6}.end(),
                                added.begin(), added.end()));
      // The old values keep their order.
      Items kept;
      for (const std::int64_t v : now) {
        if (v != 3 && v != 6) kept.push_back(v);
      }
      EXPECT_EQ(kept, start);
      h->rollback();
    }
    EXPECT_EQ(sizes, (std::set<std::size_t>{7, 8}));
    h->setLists({{3, 5, 0, 7, 2, 4, 1, 6}});
    for (int attempt = 0; attempt < 20; ++attempt) {
      ASSERT_FALSE(move.apply(nullptr));
      ASSERT_EQ(h->ctx.content(0), (Items{3, 5, 0, 7, 2, 4, 1, 6}));
      h->rollback();
    }
  }
}

// The head and tail forms insert at the ends of the free part, inside the
// fixed prefix and suffix; the plain form anywhere between them.
TEST(MoveListAddTest, PositionsStayInsideTheFreePart) {
  const struct {
    std::int32_t position;
    const char* what;
  } cases[] = {{MoveListAdd::kHead, "head"}, {MoveListAdd::kTail, "tail"}, {MoveListAdd::kAnywhere, "anywhere"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto h = harness(standaloneLists(1, 10), 11);
    MoveListAdd move("MoveListAdd", 1, 1, kRate, h->lists, c.position);
    const Items start = {8, 1, 2, 3, 9};
    std::set<std::size_t> places;
    for (int attempt = 0; attempt < 200; ++attempt) {
      h->setLists({start}, {1}, {1});
      ASSERT_TRUE(move.apply(nullptr));
      const Items now = h->ctx.content(0);
      ASSERT_EQ(now.size(), 6u);
      ASSERT_EQ(now.front(), 8);
      ASSERT_EQ(now.back(), 9);
      ASSERT_EQ(move.lastChoice().size(), 1u);
      const auto at = static_cast<std::size_t>(
          std::find(now.begin(), now.end(), static_cast<std::int64_t>(move.lastChoice()[0])) - now.begin());
      places.insert(at);
      h->rollback();
    }
    const std::set<std::size_t> expected = c.position == MoveListAdd::kHead   ? std::set<std::size_t>{1}
                                           : c.position == MoveListAdd::kTail ? std::set<std::size_t>{4}
                                                                              : std::set<std::size_t>{1, 2, 3, 4};
    EXPECT_EQ(places, expected);
  }
}

// Under a disjoint family a value another list holds never comes in, and a
// forbidden value never does.
TEST(MoveListAddTest, TakesOnlyValuesNoOtherListHolds) {
  CollectionModel model = routeModel(2, 6, {}, Tie::Disjoint);
  model.collections[0].forbidden = {5};
  auto h = harness(std::move(model), 5);
  MoveListAdd move("MoveListAdd", 2, 1, kRate, h->lists, MoveListAdd::kAnywhere);
  h->setLists({{0}, {1, 2}});
  int applied = 0;
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (!move.apply(nullptr)) {
      ASSERT_EQ(h->ctx.contents(), (Contents{{0}, {1, 2}}));
      h->rollback();
      continue;
    }
    ++applied;
    const Contents now = h->ctx.contents();
    const std::vector<int> seen = occurrences(now, 6);
    for (const int s : seen) ASSERT_LE(s, 1) << text(now);
    ASSERT_EQ(std::count(now[0].begin(), now[0].end(), 5), 0) << text(now);
    h->rollback();
  }
  EXPECT_GT(applied, 0);
}

// "MoveListRemove1T" takes the last value of the free part, "MoveListRemove1H"
// the first, "MoveListRemove1" any one of it; the fixed ends stay.
TEST(MoveListRemoveTest, RemovesAtTheAnchor) {
  const struct {
    std::int32_t anchor;
    const char* what;
    std::set<std::int64_t> removable;
  } cases[] = {{SegmentRequest::kTail, "tail", {4}},
               {SegmentRequest::kHead, "head", {1}},
               {SegmentRequest::kInner, "anywhere", {1, 2, 3, 4}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto h = harness(standaloneLists(1, 8), 3);
    MoveListRemove move("MoveListRemove1", 1, kRate, h->lists, oneAt(c.anchor));
    const Items start = {7, 1, 2, 3, 4, 6};
    std::set<std::int64_t> removed;
    for (int attempt = 0; attempt < 200; ++attempt) {
      h->setLists({start}, {1}, {1});
      ASSERT_TRUE(move.apply(nullptr));
      const Items now = h->ctx.content(0);
      ASSERT_EQ(now.size(), 5u);
      ASSERT_EQ(now.front(), 7);
      ASSERT_EQ(now.back(), 6);
      for (const std::int64_t v : start) {
        if (std::find(now.begin(), now.end(), v) == now.end()) removed.insert(v);
      }
      h->rollback();
    }
    EXPECT_EQ(removed, c.removable);
  }
}

// An empty list gives nothing; a value needed in the list never leaves it.
TEST(MoveListRemoveTest, RefusesEmptyListsAndNeededValues) {
  CollectionModel model = standaloneLists(1, 5);
  model.collections[0].needed = {3};
  auto h = harness(std::move(model), 9);
  MoveListRemove tail("MoveListRemove1T", 1, kRate, h->lists, oneAt(SegmentRequest::kTail));
  h->setLists({{0, 3}});
  for (int attempt = 0; attempt < 20; ++attempt) {
    ASSERT_FALSE(tail.apply(nullptr));
    ASSERT_EQ(h->ctx.content(0), (Items{0, 3}));
    h->rollback();
  }
  auto empty = harness(standaloneLists(1, 5), 9);
  MoveListRemove any("MoveListRemove1", 1, kRate, empty->lists, oneAt(SegmentRequest::kInner));
  for (int attempt = 0; attempt < 20; ++attempt) {
    ASSERT_FALSE(any.apply(nullptr));
    empty->rollback();
  }
}

// The free part of the second list goes, in order, behind the free part of
// the first; a value needed in the second list stays there. A list whose
// values are all needed gives nothing, and a receiving list at its size
// limit is refused.
TEST(MoveListAppendListTest, AppendsTheSecondListsFreePart) {
  {
    CollectionModel model = routeModel(2, 8, {}, Tie::Disjoint);
    model.collections[1].needed = {5};
    auto h = harness(std::move(model), 4);
    MoveListAppendList move("MoveListAppendList", 1, kRate, h->lists);
    EXPECT_DOUBLE_EQ(move.bonus(), 3.0);
    const Contents start = {{0, 1}, {4, 5, 6}};
    std::set<Contents> outcomes;
    for (int attempt = 0; attempt < 100; ++attempt) {
      h->setLists(start);
      if (!move.apply(nullptr)) {
        ASSERT_EQ(h->ctx.contents(), start);
      } else {
        outcomes.insert(h->ctx.contents());
      }
      h->rollback();
    }
    // Into the first list (the second keeps its needed value), or the
    // first list's values appended to the second.
    EXPECT_EQ(outcomes, (std::set<Contents>{{{0, 1, 4, 6}, {5}}, {{}, {4, 5, 6, 0, 1}}}));
  }
  {
    CollectionModel model = routeModel(2, 6, {}, Tie::Disjoint);
    model.collections[0].needed = {0, 1};
    model.collections[1].needed = {2, 3};
    auto h = harness(std::move(model), 4);
    MoveListAppendList move("MoveListAppendList", 1, kRate, h->lists);
    const Contents start = {{0, 1}, {2, 3}};
    h->setLists(start);
    for (int attempt = 0; attempt < 50; ++attempt) {
      ASSERT_FALSE(move.apply(nullptr));
      ASSERT_EQ(h->ctx.contents(), start);
      h->rollback();
    }
  }
  {
    // Both lists counted within [0, 3]: three values cannot take two more.
    auto h = harness(routeModel(2, 6, {3, 3}, Tie::Disjoint), 4);
    MoveListAppendList move("MoveListAppendList", 1, kRate, h->lists);
    const Contents start = {{0, 1, 2}, {3, 4, 5}};
    h->setLists(start);
    for (int attempt = 0; attempt < 50; ++attempt) {
      ASSERT_FALSE(move.apply(nullptr));
      ASSERT_EQ(h->ctx.contents(), start);
      h->rollback();
    }
  }
}

struct ReplaceCase {
  const char* pattern;
  std::int32_t valueStrategy;
  std::int32_t insertionStrategy;
};

constexpr ReplaceCase kReplaceCases[] = {
    {"Rand_R", 0, 1},  {"Rand_IP", 0, 0}, {"Close_B", 1, 3}, {"Clust_B", 1, 3},
    {"Chain_B", 2, 3}, {"Close_B", 3, 3}, {"Near_IP", 4, 0}, {"Chain_R", 5, 1},
};

// With counts (1, 2) a replacement takes one value out and puts two in, or
// takes two out and puts one in; with (0, m) it takes nothing out and puts
// 1 to m in; with equal counts the in-place and random-position forms keep
// the length. Values that come in were not in the list.
TEST(MoveListReplaceTest, CountsOfRemovedAndInsertedValues) {
  const struct {
    std::uint32_t minimum;
    std::uint32_t maximum;
  } counts[] = {{1, 2}, {0, 1}, {0, 4}, {2, 2}, {2, 4}};
  for (const ReplaceCase& c : kReplaceCases) {
    for (const auto& count : counts) {
      SCOPED_TRACE(std::string(c.pattern) + " " + std::to_string(count.minimum) + "-" + std::to_string(count.maximum));
      auto h = harness(standaloneLists(1, 30), 21);
      MoveListReplace move("MoveListReplace" + std::string(c.pattern), 1, kRate, h->lists, count.minimum,
                           count.maximum, ListReplacePattern{c.pattern, 2, c.valueStrategy, c.insertionStrategy});
      EXPECT_EQ(move.name(), "MoveListReplace" + std::string(c.pattern) + std::to_string(count.minimum) + "-" +
                                 std::to_string(count.maximum));
      const Items start = {3, 14, 15, 9, 2, 6, 5, 28, 18, 1, 0, 27};
      std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
      int applied = 0;
      for (int attempt = 0; attempt < 300; ++attempt) {
        h->setLists({start});
        if (!move.apply(nullptr)) {
          ASSERT_EQ(h->ctx.content(0), start);
          h->rollback();
          continue;
        }
        ++applied;
        const Items now = h->ctx.content(0);
        std::uint32_t left = 0;
        for (const std::int64_t v : start) left += std::find(now.begin(), now.end(), v) == now.end() ? 1 : 0;
        const auto entered = static_cast<std::uint32_t>(now.size() + left - start.size());
        ASSERT_EQ(left, move.lastRemoved()) << CollectionModel::listText(now);
        ASSERT_GE(entered, 1u);
        ASSERT_LE(entered, count.maximum);
        if (count.minimum == 0) {
          ASSERT_EQ(left, 0u);
        }
        // The best insertions may leave a value out; the others place all.
        if (c.insertionStrategy <= 1) {
          ASSERT_EQ(entered, move.lastDrawn());
        }
        seen.insert({left, entered});
        h->rollback();
      }
      EXPECT_GT(applied, 0);
      if (count.minimum == 1 && count.maximum == 2 && c.valueStrategy == 0) {
        EXPECT_EQ(seen, (std::set<std::pair<std::uint32_t, std::uint32_t>>{{1, 2}, {2, 1}}));
      }
      if (count.minimum == 1 && count.maximum == 2) {
        for (const auto& s : seen) EXPECT_TRUE(s.first == 1 || s.first == 2);
      }
      if (count.minimum == count.maximum && c.valueStrategy == 0) {
        for (const auto& s : seen) EXPECT_EQ(s.first, s.second);
      }
    }
  }
}

// A list holding its whole domain, and a list under a partition, are
// refused.
TEST(MoveListReplaceTest, RefusesFullListsAndPartitions) {
  for (const bool partition : {false, true}) {
    SCOPED_TRACE(partition ? "partition" : "full list");
    auto h = partition ? harness(routeModel(2, 6), 2) : harness(standaloneLists(1, 6), 2);
    const Contents start = partition ? Contents{{0, 1, 2}, {3, 4, 5}} : Contents{{4, 0, 5, 1, 3, 2}};
    for (const ReplaceCase& c : kReplaceCases) {
      MoveListReplace move("MoveListReplace", 1, kRate, h->lists, 1, 2,
                           ListReplacePattern{c.pattern, 2, c.valueStrategy, c.insertionStrategy});
      h->setLists(start);
      for (int attempt = 0; attempt < 50; ++attempt) {
        ASSERT_FALSE(move.apply(nullptr)) << c.pattern;
        ASSERT_EQ(h->ctx.contents(), start);
        h->rollback();
      }
    }
  }
}

// With value groups, an ordered group {2 before 5} and an unordered one
// {1, 6}: the additions bring a chosen value's mates (the ordered ones in
// order), the removals and replacements take a leaving value's mates out
// too, and a needed mate (7, with 3) keeps its group in place. After every
// apply that returns true each group is whole or absent and 2 precedes 5.
TEST(ListGrowShrinkGroupsTest, GroupsComeAndGoWhole) {
  CollectionModel model = standaloneLists(1, 9);
  model.collections[0].needed = {7};
  auto h = harness(std::move(model), 13);
  CollectionValueRelations relations;
  const NodeIndex list = h->ctx.collection(0);
  relations.relations.push_back(ValueRelation{2, 5, 3, 1, list});
  relations.relations.push_back(ValueRelation{1, 6, 2, 1, list});
  relations.relations.push_back(ValueRelation{3, 7, 2, 1, list});
  h->fields.detectStructures(relations, SuperGroupFixedFields::kDefaultMaxFreeCollectionsByValueSize);
  ASSERT_EQ(h->fields.nbGroups(), 3u);
  std::vector<std::unique_ptr<Move>> moves;
  for (const std::int32_t position : {MoveListAdd::kAnywhere, MoveListAdd::kHead, MoveListAdd::kTail}) {
    moves.push_back(std::make_unique<MoveListAdd>("MoveListAdd", 1, 1, kRate, h->lists, position));
  }
  for (const std::int32_t anchor : {SegmentRequest::kInner, SegmentRequest::kTail, SegmentRequest::kHead}) {
    moves.push_back(std::make_unique<MoveListRemove>("MoveListRemove1", 1, kRate, h->lists, oneAt(anchor)));
  }
  for (const ReplaceCase& c : kReplaceCases) {
    moves.push_back(std::make_unique<MoveListReplace>("MoveListReplace", 1, kRate, h->lists, 1, 2,
                                                      ListReplacePattern{c.pattern, 2, c.valueStrategy,
                                                                         c.insertionStrategy}));
  }
  h->setLists({{0, 7, 3, 4}});
  Items committed = h->ctx.content(0);
  std::mt19937 rng(13);
  std::vector<int> applied(moves.size(), 0);
  for (int step = 0; step < 6000; ++step) {
    const std::size_t i = static_cast<std::size_t>(step) % moves.size();
    SCOPED_TRACE(moves[i]->name());
    const bool ok = moves[i]->apply(nullptr);
    const Items now = h->ctx.content(0);
    if (!ok) {
      ASSERT_EQ(now, committed);
      h->rollback();
      continue;
    }
    ++applied[i];
    const auto at = [&](std::int64_t v) { return std::find(now.begin(), now.end(), v) - now.begin(); };
    const auto holds = [&](std::int64_t v) { return std::find(now.begin(), now.end(), v) != now.end(); };
    ASSERT_EQ(holds(2), holds(5)) << CollectionModel::listText(committed) << " -> " << CollectionModel::listText(now);
    if (holds(2)) {
      ASSERT_LT(at(2), at(5)) << CollectionModel::listText(committed) << " -> " << CollectionModel::listText(now);
    }
    ASSERT_EQ(holds(1), holds(6)) << CollectionModel::listText(committed) << " -> " << CollectionModel::listText(now);
    ASSERT_TRUE(holds(7) && holds(3)) << CollectionModel::listText(now);
    h->evaluate();
    if (rng() % 2 == 0) {
      h->ctx.dag().commit();
      committed = now;
    } else {
      h->rollback();
    }
  }
  for (std::size_t i = 0; i < moves.size(); ++i) EXPECT_GT(applied[i], 0) << moves[i]->name() << " " << i;
}

}  // namespace vorlan::list_add_remove_moves_test
