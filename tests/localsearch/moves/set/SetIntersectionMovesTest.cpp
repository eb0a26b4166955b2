#include "localsearch/moves/set/SetIntersectionMoves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/patterns/IntersectionFixedFields.h"
#include "localsearch/collections/patterns/IntersectionSelector.h"
#include "localsearch/moves/SetMoveHarness.h"

namespace vorlan::set_intersection_moves_test {

using testing_collections::CollectionModel;
using testing_collections::CollectionSpec;
using testing_collections::FamilySpec;
using testing_collections::Tie;
using testing_set_moves::Contents;
using testing_set_moves::SetMoveHarness;
using Values = std::vector<std::int64_t>;

// A holder of hand-made intersection records over the harness's sets
// (collection indices), each with its count bounds.
struct Intersections {
  Intersections(SetMoveHarness& h, const std::vector<std::pair<std::vector<std::uint32_t>, std::array<double, 2>>>& rows)
      : holder(h.context.kernel()) {
    holder.intersectionsPerCollection.resize(h.fields.nbCollections());
    for (const auto& [members, bounds] : rows) {
      std::vector<NodeIndex> nodes;
      for (const std::uint32_t i : members) nodes.push_back(h.context.collection(i));
      std::sort(nodes.begin(), nodes.end());
      auto record = std::make_unique<IntersectionFixedFields>(nodes.front(), h.context.kernel(), nodes,
                                                              std::vector<NodeIndex>{}, bounds);
      record->computePossibleValues(h.fields);
      for (const NodeIndex c : nodes) holder.intersectionsPerCollection[h.fields.positionOf(c)].push_back(record.get());
      holder.intersections.push_back(std::move(record));
    }
  }
  IntersectionsFixedFields holder;
};

Values common(const Contents& contents, const std::vector<std::uint32_t>& members) {
  Values out = contents[members[0]];
  for (const std::uint32_t m : members) {
    Values next;
    std::set_intersection(out.begin(), out.end(), contents[m].begin(), contents[m].end(), std::back_inserter(next));
    out = next;
  }
  return out;
}

CollectionModel setsModel(std::vector<CollectionSpec> sets, std::vector<FamilySpec> families = {}) {
  CollectionModel m;
  m.nbValues = 10;
  m.collections = std::move(sets);
  m.families = std::move(families);
  return m;
}

// The add move on the intersection of sets 0 and 1: the number of common
// values after one apply, what the other sets hold after it, and whether a
// second apply still finds something to add.
TEST(SetIntersectionMovesTest, AddGrowsTheIntersectionUpToItsDeficitWithinThePackingLimits) {
  struct Case {
    const char* name;
    CollectionModel model;
    Contents start;
    std::array<double, 2> bounds;
    std::uint32_t count;
    std::optional<std::size_t> commonAfter;  // none: the move refuses
    bool secondApplies;
  };
  const CollectionSpec free{};
  CollectionSpec atMostFour{};
  atMostFour.count = std::make_pair(0.0, 4.0);
  const Case cases[] = {
      {"count 3, deficit 2: two values", setsModel({free, free, free}), {{0, 1, 5}, {1, 2, 6}, {3}}, {3, 3}, 3, 3,
       false},
      {"count 1, deficit 2: one value, then another", setsModel({free, free, free}), {{0, 1, 5}, {1, 2, 6}, {3}},
       {3, 3}, 1, 2, true},
      {"required size below the lower bound: deficit 0", setsModel({free, free, free}), {{0, 1, 5}, {1, 2, 6}, {3}},
       {3, 2}, 3, std::nullopt, false},
      {"already at the required size", setsModel({free, free, free}), {{1, 2}, {1, 2}, {}}, {2, 2}, 3, std::nullopt,
       false},
      // Set 1 holds 3 of at most 4 values, all in set 0: of three new
      // values only the first fits.
      {"set 1 has room for one value", setsModel({free, atMostFour, free}), {{0, 1, 2, 5, 6}, {1, 2, 6}, {}},
       {0, 10}, 3, 4, false},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    SetMoveHarness h(t.model, t.start);
    Intersections x(h, {{{0, 1}, t.bounds}});
    MoveSetIntersectionAdd move("add", 10, 0, t.count, h.structure, &x.holder, 1);
    const bool applied = move.apply(nullptr);
    const Contents after = h.context.contents();
    if (!t.commonAfter) {
      EXPECT_FALSE(applied);
      EXPECT_EQ(after, t.start);
      continue;
    }
    ASSERT_TRUE(applied);
    EXPECT_EQ(common(after, {0, 1}).size(), *t.commonAfter) << testing::PrintToString(after);
    EXPECT_EQ(after[2], t.start[2]);
    // Nothing but common values entered, nothing left.
    for (const std::uint32_t s : {0u, 1u}) {
      EXPECT_TRUE(std::includes(after[s].begin(), after[s].end(), t.start[s].begin(), t.start[s].end()));
    }
    h.settle(move, true);
    EXPECT_TRUE(h.context.feasibleByRecount());
    EXPECT_EQ(move.apply(nullptr), t.secondApplies);
    h.settle(move, false);
  }
}

// Set 0 is under a partition with set 2, set 1 holds 5 .. 9 and can take
// no more: the values entering the intersection of sets 0 and 1 come from
// set 2, which loses them, and the partition still holds.
TEST(SetIntersectionMovesTest, AddTakesTheValueOutOfThePartitionMemberThatHeldIt) {
  CollectionSpec full{};
  full.count = std::make_pair(5.0, 5.0);
  SetMoveHarness h(setsModel({{}, full, {}}, {FamilySpec{{0, 2}, Tie::Partition}}),
                   {{0, 1, 2, 3, 4}, {5, 6, 7, 8, 9}, {5, 6, 7, 8, 9}});
  Intersections x(h, {{{0, 1}, {0, 2}}});
  MoveSetIntersectionAdd move("add", 10, 0, 2, h.structure, &x.holder, 1);
  std::uint32_t applied = 0;
  for (int attempt = 0; attempt < 20 && applied == 0; ++attempt) {
    if (!move.apply(nullptr)) {
      h.settle(move, false);
      continue;
    }
    ++applied;
    const Contents after = h.context.contents();
    const Values both = common(after, {0, 1});
    ASSERT_EQ(both.size(), 2u) << testing::PrintToString(after);
    for (const std::int64_t v : both) {
      EXPECT_GE(v, 5);
      EXPECT_EQ(std::count(after[2].begin(), after[2].end(), v), 0) << v;
    }
    EXPECT_EQ(after[2].size(), 3u);
    EXPECT_EQ(after[1], (Values{5, 6, 7, 8, 9}));
    h.settle(move, true);
    EXPECT_TRUE(h.context.feasibleByRecount()) << testing::PrintToString(h.context.contents());
  }
  EXPECT_EQ(applied, 1u);
}

// Records over {0, 1} (common values 1 and 2) and {1, 2} (none in common,
// a required size of 3): "F->U" copies values of the first into the second by adding
// them to set 2 only; an intersection over the same sets as another is
// never a target of a copy.
TEST(SetIntersectionMovesTest, DuplicateCopiesCommonValuesIntoTheSetsTheTargetLacks) {
  const Contents start = {{1, 2, 3}, {1, 2, 4}, {}};
  SetMoveHarness h(setsModel({{}, {}, {}}), start);
  Intersections x(h, {{{0, 1}, {0, 10}}, {{1, 2}, {0, 3}}});
  MoveSetIntersectionDuplicate move("dup", 10, 0, h.structure, &x.holder, true, 3, 1);
  std::uint32_t applied = 0;
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (!move.apply(nullptr)) {
      h.settle(move, false);
      ASSERT_EQ(h.context.contents(), start);
      continue;
    }
    ++applied;
    const Contents after = h.context.contents();
    EXPECT_EQ(after[0], start[0]);
    EXPECT_EQ(after[1], start[1]);
    // 1 and 2 join set 2 (the deficit of 3 allows both).
    EXPECT_EQ(after[2], (Values{1, 2})) << testing::PrintToString(after);
    h.settle(move, false);
  }
  EXPECT_GT(applied, 0u);

  SetMoveHarness same(setsModel({{}, {}, {}}), start);
  Intersections twins(same, {{{0, 1}, {0, 10}}, {{0, 1}, {0, 10}}});
  MoveSetIntersectionDuplicate both("dup", 10, 0, same.structure, &twins.holder, false, 3, 2);
  for (int attempt = 0; attempt < 20; ++attempt) {
    EXPECT_FALSE(both.apply(nullptr));
    same.settle(both, false);
  }
}

TEST(SetIntersectionMovesTest, SelectorDrawsOnlyValuesMissingFromTheIntersection) {
  SetMoveHarness h(setsModel({{}, {}}), {{0, 1, 2, 3}, {2, 3, 4}});
  Intersections x(h, {{{0, 1}, {0, 10}}});
  IntersectionSelector selector(h.structure, &x.holder);
  const IntersectionFixedFields& record = *x.holder.intersections[0];
  EXPECT_EQ(selector.currentValues(record), (std::vector<std::uint32_t>{2, 3}));
  EXPECT_EQ(selector.deficit(record), 8u);
  std::vector<std::uint32_t> out;
  ASSERT_TRUE(selector.chooseNewValues(record, 8, out));
  std::sort(out.begin(), out.end());
  EXPECT_EQ(out, (std::vector<std::uint32_t>{0, 1, 4, 5, 6, 7, 8, 9}));
  // Only 8 are missing: 9 cannot be found, the draws stop with what they found.
  EXPECT_FALSE(selector.chooseNewValues(record, 9, out));
  EXPECT_EQ(out.size(), 8u);
  EXPECT_TRUE(selector.chooseNewValues(record, 0, out));
  EXPECT_TRUE(out.empty());
}

// Three records over pairs of three sets with 1, 3 and 0 common values: in
// every mode the chosen record holds the last set the picker activated and
// is, among that set's records, one the mode asks for (non-empty, under its
// requirement, the smallest non-empty, the largest).
TEST(SetIntersectionMovesTest, SelectorModesChooseAmongTheRecordsOfThePickedSet) {
  SetMoveHarness h(setsModel({{}, {}, {}}), {{0, 1, 2, 3}, {1, 4}, {1, 2, 3, 5}});
  Intersections x(h, {{{0, 1}, {0, 1}}, {{0, 2}, {0, 10}}, {{1, 2}, {0, 10}}});
  IntersectionSelector selector(h.structure, &x.holder);
  for (const int mode : {0, 1, 2, 3}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    std::uint32_t found = 0;
    for (int attempt = 0; attempt < 50; ++attempt) {
      const IntersectionFixedFields* chosen = selector.chooseIntersection(mode, 0);
      if (chosen == nullptr) continue;
      ++found;
      const NodeIndex set = h.structure.picker().picked.back();
      ASSERT_TRUE(std::binary_search(chosen->collections.begin(), chosen->collections.end(), set));
      const std::uint64_t size = selector.currentSize(*chosen);
      for (const IntersectionFixedFields* other : x.holder.intersectionsOf(h.fields.positionOf(set))) {
        const std::uint64_t otherSize = selector.currentSize(*other);
        if (mode == 2 && otherSize > 0) {
          EXPECT_LE(size, otherSize);
        }
        if (mode == 3) {
          EXPECT_GE(size, otherSize);
        }
      }
      if (mode == 1) {
        EXPECT_TRUE(selector.isUnderRequirement(*chosen));
      } else {
        EXPECT_GT(size, 0u);
      }
    }
    EXPECT_GT(found, 25u);
  }
}

// Oracle on random models (fixed seed): 4 or 5 sets over 8 values, some
// with an upper size bound, the first three under a partition, disjoint or
// cover family or none, and three random intersections over 2 or 3 sets.
// After every applied move (kept or dropped at random): a kept add grew its
// intersection; no set passed an upper size bound it met before; the family
// tie holds whenever it held; and a set outside the family only gained
// values.
TEST(SetIntersectionMovesTest, RandomMovesKeepSizeLimitsAndFamilies) {
  std::mt19937 rng(20261231);
  std::uint32_t applied[2] = {0, 0};
  for (int model = 0; model < 40; ++model) {
    const std::uint32_t k = 4 + static_cast<std::uint32_t>(rng() % 2);
    std::vector<CollectionSpec> sets(k);
    for (CollectionSpec& c : sets) {
      if (rng() % 3 == 0) c.count = std::make_pair(0.0, static_cast<double>(2 + rng() % 4));
    }
    const Tie ties[] = {Tie::Partition, Tie::Disjoint, Tie::Cover};
    const std::uint32_t tieDraw = static_cast<std::uint32_t>(rng() % 4);
    std::vector<FamilySpec> families;
    if (tieDraw < 3) families.push_back(FamilySpec{{0, 1, 2}, ties[tieDraw]});
    CollectionModel m = setsModel(sets, families);
    m.nbValues = 8;
    Contents start(k);
    for (std::uint32_t v = 0; v < 8; ++v) {
      // The family's start meets its tie; the others hold each value with
      // probability 1/2, within their bounds.
      if (!families.empty()) start[rng() % 3].push_back(v);
      for (std::uint32_t c = families.empty() ? 0 : 3; c < k; ++c) {
        const bool room = !sets[c].count || start[c].size() < sets[c].count->second;
        if (room && rng() % 2 == 0) start[c].push_back(v);
      }
    }
    if (!families.empty() && ties[tieDraw] == Tie::Disjoint) start[rng() % 3].clear();
    for (std::uint32_t c = 0; c < 3; ++c) {
      while (sets[c].count && start[c].size() > sets[c].count->second) start[c].pop_back();
    }
    for (std::vector<std::int64_t>& c : start) std::sort(c.begin(), c.end());
    SetMoveHarness h(m, start, {}, static_cast<std::uint32_t>(rng()));
    std::vector<std::pair<std::vector<std::uint32_t>, std::array<double, 2>>> rows;
    for (int r = 0; r < 3; ++r) {
      std::vector<std::uint32_t> members;
      const std::uint32_t size = 2 + static_cast<std::uint32_t>(rng() % 2);
      while (members.size() < size) {
        const auto c = static_cast<std::uint32_t>(rng() % k);
        if (std::find(members.begin(), members.end(), c) == members.end()) members.push_back(c);
      }
      rows.push_back({members, {0, static_cast<double>(1 + rng() % 5)}});
    }
    Intersections x(h, rows);
    MoveSetIntersectionAdd add("add", 10, 0, 1 + static_cast<std::uint32_t>(rng() % 3), h.structure, &x.holder, 1);
    MoveSetIntersectionDuplicate duplicate("dup", 10, 0, h.structure, &x.holder, rng() % 2 == 0, 3, 1);
    IntersectionSelector selector(h.structure, &x.holder);
    SCOPED_TRACE(m.describe());
    for (int attempt = 0; attempt < 250; ++attempt) {
      const bool isAdd = rng() % 2 == 0;
      Move& move = isAdd ? static_cast<Move&>(add) : static_cast<Move&>(duplicate);
      const Contents before = h.context.contents();
      const bool feasible = h.context.feasibleByRecount();
      std::vector<std::uint64_t> sizes;
      for (const auto& record : x.holder.intersections) sizes.push_back(selector.currentSize(*record));
      const bool ok = move.apply(nullptr);
      const Contents after = h.context.contents();
      SCOPED_TRACE((isAdd ? std::string("add from ") : std::string("duplicate from ")) +
                   testing::PrintToString(before) + " to " + testing::PrintToString(after));
      if (!ok) {
        ASSERT_EQ(after, before);
        h.settle(move, false);
        continue;
      }
      ++applied[isAdd ? 0 : 1];
      std::uint64_t grown = 0;
      for (std::size_t r = 0; r < sizes.size(); ++r) {
        grown += selector.currentSize(*x.holder.intersections[r]) > sizes[r] ? 1 : 0;
      }
      EXPECT_GT(grown, 0u);
      for (std::uint32_t c = 0; c < k; ++c) {
        if (sets[c].count && before[c].size() <= sets[c].count->second) {
          EXPECT_LE(after[c].size(), sets[c].count->second) << "set " << c;
        }
        if (families.empty() || c >= 3) {
          EXPECT_TRUE(std::includes(after[c].begin(), after[c].end(), before[c].begin(), before[c].end())) << c;
        }
      }
      if (feasible) {
        EXPECT_TRUE(h.context.feasibleByRecount());
      }
      if (testing::Test::HasFailure()) return;
      h.settle(move, rng() % 4 != 0);
    }
  }
  EXPECT_GT(applied[0], 50u);
  EXPECT_GT(applied[1], 10u);
}

}  // namespace vorlan::set_intersection_moves_test
