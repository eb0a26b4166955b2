#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/structure/CollectionSlot.h"
#include "localsearch/kernel/dag/NodeClassification.h"

namespace vorlan::collection_slot_test {

using testing_collections::CollectionContext;
using testing_collections::Tie;
using testing_collections::tiedModel;

// The slot's arrays are inverse permutations, its active prefix is exactly
// `active`, and every position outside it is inactive.
void expectSlotHolds(const CandidateSlot& slot, const std::set<std::uint32_t>& active) {
  ASSERT_EQ(slot.members.size(), slot.memberCount);
  ASSERT_EQ(slot.memberPositions.size(), slot.memberCount);
  for (std::uint32_t i = 0; i < slot.memberCount; ++i) ASSERT_EQ(slot.memberPositions[slot.members[i]], i) << "index " << i;
  ASSERT_EQ(slot.nonEmptyCount, active.size());
  const std::set<std::uint32_t> prefix(slot.members.begin(), slot.members.begin() + slot.nonEmptyCount);
  EXPECT_EQ(prefix, active);
  for (std::uint32_t p = 0; p < slot.memberCount; ++p) EXPECT_EQ(slot.isActive(p), active.count(p) == 1) << "position " << p;
}

// Activations, deactivations (repeated ones included) and growth against a
// plain set of active positions.
TEST(CollectionSlotTest, SparseSetFollowsASetOfActivePositions) {
  std::mt19937 rng(20240611);
  CandidateSlot slot;
  slot.reset(4);
  std::set<std::uint32_t> active;
  for (int step = 0; step < 4000; ++step) {
    const std::uint32_t what = rng() % 10;
    if (what == 0) {
      const std::uint32_t grown = slot.memberCount + rng() % 3;
      slot.growTo(grown);
    } else {
      const std::uint32_t p = rng() % slot.memberCount;
      if (what < 6) {
        slot.activate(p);
        active.insert(p);
      } else {
        slot.deactivate(p);
        active.erase(p);
      }
    }
    ASSERT_NO_FATAL_FAILURE(expectSlotHolds(slot, active)) << "step " << step;
    if (slot.memberCount > 60) {
      slot.reset(5);
      active.clear();
    }
  }
}

// Growth keeps the order and the active prefix and appends the new
// positions in identity order; a smaller count changes nothing.
TEST(CollectionSlotTest, GrowthAppendsInactivePositionsInIdentityOrder) {
  CandidateSlot slot;
  slot.reset(3);
  slot.activate(2);
  slot.activate(0);
  const std::vector<std::uint32_t> before = slot.members;  // {2, 0, 1}
  ASSERT_EQ(before, (std::vector<std::uint32_t>{2, 0, 1}));
  slot.growTo(2);
  EXPECT_EQ(slot.members, before);
  slot.growTo(6);
  EXPECT_EQ(slot.members, (std::vector<std::uint32_t>{2, 0, 1, 3, 4, 5}));
  EXPECT_EQ(slot.nonEmptyCount, 2u);
  ASSERT_NO_FATAL_FAILURE(expectSlotHolds(slot, {0, 2}));
}

// A reset to the same size keeps the storage, restores the identity and
// empties the active prefix.
TEST(CollectionSlotTest, ResetRestoresIdentityWithoutReallocatingTheSameSize) {
  CandidateSlot slot;
  slot.reset(5);
  slot.activate(4);
  slot.activate(1);
  const std::uint32_t* storage = slot.members.data();
  slot.reset(5);
  EXPECT_EQ(slot.members.data(), storage);
  EXPECT_EQ(slot.members, (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(slot.memberPositions, (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(slot.nonEmptyCount, 0u);
  slot.reset(2);
  EXPECT_EQ(slot.memberCount, 2u);
  EXPECT_EQ(slot.members, (std::vector<std::uint32_t>{0, 1}));
}

struct RefreshCase {
  const char* name;
  std::uint32_t initialSize;  // the slot's size before the refresh
  std::vector<std::vector<std::int64_t>> contents;
  std::set<std::uint32_t> active;  // category positions expected active
  std::uint32_t size;              // the slot's size afterwards
};

// Refresh over the category of set decisions (the five sets of the model,
// positions = set indices): the slot grows to the category's count when it
// is smaller and never shrinks; positions beyond the count stay inactive.
TEST(CollectionSlotTest, RefreshMakesTheActivePrefixTheNonEmptyMembers) {
  const RefreshCase cases[] = {
      {"all empty", 5, {{}, {}, {}, {}, {}}, {}, 5},
      {"grows from nothing", 0, {{0}, {}, {1, 2}, {}, {3}}, {0, 2, 4}, 5},
      {"grows from fewer positions", 3, {{}, {4}, {}, {}, {0}}, {1, 4}, 5},
      {"positions beyond the count hold no member", 8, {{1}, {}, {}, {0, 2}, {}}, {0, 3}, 8},
  };
  for (const RefreshCase& c : cases) {
    SCOPED_TRACE(c.name);
    CollectionContext m(tiedModel(5, 6, Tie::Disjoint));
    m.assign(c.contents);
    CandidateSlot slot;
    slot.category = &m.kernel().category(KernelCategory::SetDecisions);
    slot.reset(c.initialSize);
    if (c.initialSize > 1) slot.activate(c.initialSize - 1);  // stale state the refresh must drop
    slot.refresh(m.dag());
    EXPECT_EQ(slot.memberCount, c.size);
    ASSERT_NO_FATAL_FAILURE(expectSlotHolds(slot, c.active));
  }
}

// A slot refreshed over 5 members (which leaves a shuffled permutation)
// and later over 8 grows to 8 positions in identity order before the
// scan: with every member empty the permutation is the identity, and
// otherwise it is the one a fresh slot reaches.
TEST(CollectionSlotTest, RefreshRebuildsAGrownSlotInIdentityOrder) {
  const std::vector<std::vector<std::vector<std::int64_t>>> later = {
      {{}, {}, {}, {}, {}, {}, {}, {}},
      {{}, {}, {}, {}, {}, {1}, {}, {2}},
      {{0}, {}, {}, {3}, {}, {}, {4}, {}},
  };
  for (const auto& contents : later) {
    CollectionContext five(tiedModel(5, 6, Tie::None));
    five.assign({{}, {}, {1}, {}, {2}});
    CandidateSlot slot;
    slot.category = &five.kernel().category(KernelCategory::SetDecisions);
    slot.refresh(five.dag());
    ASSERT_EQ(slot.members, (std::vector<std::uint32_t>{2, 4, 0, 3, 1}));

    CollectionContext eight(tiedModel(8, 6, Tie::None));
    eight.assign(contents);
    slot.category = &eight.kernel().category(KernelCategory::SetDecisions);
    slot.refresh(eight.dag());
    CandidateSlot fresh;
    fresh.category = slot.category;
    fresh.reset(8);
    fresh.refresh(eight.dag());
    EXPECT_EQ(slot.memberCount, 8u);
    EXPECT_EQ(slot.members, fresh.members);
    EXPECT_EQ(slot.memberPositions, fresh.memberPositions);
    EXPECT_EQ(slot.nonEmptyCount, fresh.nonEmptyCount);
  }
  CollectionContext eight(tiedModel(8, 6, Tie::None));
  eight.assign({{}, {}, {}, {}, {}, {}, {}, {}});
  CandidateSlot slot;
  slot.category = &eight.kernel().category(KernelCategory::SetDecisions);
  slot.reset(5);
  slot.activate(3);
  slot.refresh(eight.dag());
  EXPECT_EQ(slot.members, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(slot.nonEmptyCount, 0u);
}

// The size and membership reads of sets and lists, tentative and committed.
TEST(CollectionSlotTest, SizeReadsSeeTentativeAndCommittedValues) {
  testing_collections::CollectionModel model = tiedModel(2, 5, Tie::None);
  model.collections[1].list = true;
  CollectionContext m(model);
  m.assign({{1, 3}, {4, 0, 2}});
  m.write({{1}, {4}});
  const NodeIndex set = m.collection(0);
  const NodeIndex list = m.collection(1);
  EXPECT_EQ(collectionSize(m.dag(), set), 1u);
  EXPECT_EQ(committedCollectionSize(m.dag(), set), 2u);
  EXPECT_EQ(collectionSize(m.dag(), list), 1u);
  EXPECT_EQ(committedCollectionSize(m.dag(), list), 3u);
  EXPECT_TRUE(collectionHolds(m.dag(), set, 1));
  EXPECT_FALSE(collectionHolds(m.dag(), set, 3));
  EXPECT_TRUE(collectionHolds(m.dag(), list, 4));
  EXPECT_FALSE(collectionHolds(m.dag(), list, 0));
  EXPECT_EQ(collectionValueCount(m.dag(), set), 5u);
  EXPECT_EQ(collectionValueCount(m.dag(), list), 5u);
  EXPECT_EQ(collectionSize(m.dag(), m.objective()), 0u);
}

}  // namespace vorlan::collection_slot_test
