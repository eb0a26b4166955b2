// The family group moves on two partitioned families over the same values:
// a swap never draws one group twice and fails with a single group; every
// relocation that succeeds leaves some group wholly held by one of its
// host families, and no value in a member that forbids it.
#include "localsearch/moves/set/SetFamilyGroupMoves.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/values/CollectionValueRelations.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/ValueGroupIndexes.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/moves/SetMoveHarness.h"

namespace vorlan {
namespace set_family_group_moves_test {

using testing_collections::CollectionModel;
using testing_collections::CollectionSpec;
using testing_collections::FamilySpec;
using testing_collections::Tie;
using testing_set_moves::Contents;
using testing_set_moves::SetMoveHarness;

// c0, c1 partition the values of the first family, c2, c3 those of the
// second; c2 forbids value 0.
CollectionModel twoFamilies() {
  CollectionModel m;
  m.nbValues = 6;
  m.collections.resize(4);
  m.collections[2].forbidden = {0};
  m.families.push_back(FamilySpec{{0, 1}, Tie::Partition});
  m.families.push_back(FamilySpec{{2, 3}, Tie::Partition});
  return m;
}

// Together relations on both families for each listed pair.
CollectionValueRelations together(const SetMoveHarness& h, const std::vector<std::pair<int, int>>& pairs) {
  CollectionValueRelations r;
  for (const auto& [a, b] : pairs) {
    for (std::uint32_t f = 0; f < 2; ++f) r.relations.push_back(ValueRelation{a, b, 2, 0, h.context.family(f)});
  }
  return r;
}

std::string text(const Contents& c) {
  std::ostringstream os;
  for (const std::vector<std::int64_t>& s : c) {
    os << "{";
    for (std::int64_t v : s) os << " " << v;
    os << " } ";
  }
  return os.str();
}

bool familyHoldsAll(const SetMoveHarness& h, std::uint32_t family, const std::vector<std::uint32_t>& values) {
  const Contents c = h.context.contents();
  for (const std::uint32_t v : values) {
    bool held = false;
    for (const std::uint32_t m : {family * 2, family * 2 + 1}) {
      for (const std::int64_t x : c[m]) held = held || x == static_cast<std::int64_t>(v);
    }
    if (!held) return false;
  }
  return true;
}

bool someGroupWhole(const SetMoveHarness& h, std::span<const FamilyValueGroup> groups) {
  for (const FamilyValueGroup& g : groups) {
    for (std::uint32_t f = 0; f < 2; ++f) {
      if (familyHoldsAll(h, f, g.values)) return true;
    }
  }
  return false;
}

TEST(SetFamilyGroupMovesTest, SwapFailsWithASingleGroup) {
  SetMoveHarness h(twoFamilies(), {{0, 1, 2}, {3, 4, 5}, {1, 2, 3}, {0, 4, 5}});
  h.fields.detectStructures(together(h, {{1, 2}}), 1000);
  ASSERT_EQ(h.fields.familyGroups().size(), 1u);
  MoveSetFamilyGroupSwap swap(1, h.structure);
  for (int i = 0; i < 200; ++i) {
    EXPECT_FALSE(swap.apply(nullptr));
    h.settle(swap, false);
  }
  EXPECT_EQ(swap.firstGroup(), -1);
}

TEST(SetFamilyGroupMovesTest, SwapNeverDrawsOneGroupTwice) {
  SetMoveHarness h(twoFamilies(), {{0, 1, 2}, {3, 4, 5}, {1, 2, 3}, {0, 4, 5}});
  h.fields.detectStructures(together(h, {{1, 2}, {3, 4}, {0, 5}}), 1000);
  ASSERT_EQ(h.fields.familyGroups().size(), 3u);
  MoveSetFamilyGroupSwap swap(1, h.structure);
  std::set<std::int64_t> firsts;
  for (int i = 0; i < 2000; ++i) {
    const bool applied = swap.apply(nullptr);
    h.settle(swap, false);
    if (swap.firstGroup() < 0) continue;
    EXPECT_NE(swap.firstGroup(), swap.secondGroup());
    firsts.insert(swap.firstGroup());
    (void)applied;
  }
  EXPECT_EQ(firsts.size(), 3u);
}

// Random starts: every move that succeeds leaves a group wholly held by one
// family (checked before rollback) and value 0 out of c2.
TEST(SetFamilyGroupMovesTest, AppliedMovesPlaceWholeGroupsAndRespectForbiddenValues) {
  for (std::uint32_t seed = 1; seed <= 5; ++seed) {
    SCOPED_TRACE(seed);
    RandomGenerator draw(seed);
    Contents start(4);
    for (std::int64_t v = 0; v < 6; ++v) {
      start[draw.below(2)].push_back(v);
      start[v == 0 ? 3 : 2 + draw.below(2)].push_back(v);
    }
    SetMoveHarness h(twoFamilies(), start, {}, seed);
    h.fields.detectStructures(together(h, {{1, 2}, {3, 4}}), 1000);
    ASSERT_EQ(h.fields.familyGroups().size(), 2u);
    ASSERT_FALSE(h.fields.valueNotForced(0, h.context.collection(2)));
    MoveSetFamilyGroupRelocate relocate(1, h.structure);
    MoveSetFamilyGroupSwap swap(1, h.structure);
    int applied[2] = {0, 0};
    for (int i = 0; i < 10000; ++i) {
      Move& move = i % 2 == 0 ? static_cast<Move&>(relocate) : static_cast<Move&>(swap);
      const bool ok = move.apply(nullptr);
      if (ok) {
        ++applied[i % 2];
        const Contents c = h.context.contents();
        SCOPED_TRACE(move.name() + " on " + text(start) + " gives " + text(c));
        EXPECT_TRUE(someGroupWhole(h, h.fields.familyGroups()));
        for (const std::int64_t x : c[2]) EXPECT_NE(x, 0);
      }
      h.settle(move, false);
      ASSERT_EQ(text(h.context.contents()), text(start));
    }
    EXPECT_GT(applied[0], 0);
    EXPECT_GT(applied[1], 0);
  }
}

}  // namespace set_family_group_moves_test
}  // namespace vorlan
