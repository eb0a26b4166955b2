#include "localsearch/collections/groups/SuperGroupContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/values/CollectionValueRelations.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/collections/groups/SuperGroups.h"
#include "localsearch/kernel/dag/Dag.h"

namespace vorlan::super_group_context_test {

using testing_collections::CollectionContext;
using testing_collections::CollectionModel;
using testing_collections::CollectionSpec;
using testing_collections::FamilySpec;
using testing_collections::Tie;
using Contents = std::vector<std::vector<std::int64_t>>;

constexpr std::uint32_t kValues = 8;

// Three collections A, B, C over 0 .. 7, optionally tied by one family
// over all three; `links` are membership links between them (collection
// indices in the node fields).
struct Fixture {
  Fixture(bool lists, std::optional<Tie> tie, std::vector<MembershipLink> links, const Contents& start,
          std::uint32_t seed = 5, std::vector<FamilySpec> families = {})
      : m(model(lists, tie, std::move(families))), record(m.kernel(), {}, {}), tracker(record, m.dag()), rng(seed) {
    CollectionValueRelations relations;
    for (MembershipLink l : links) {
      l.lowNode = m.collection(l.lowNode);
      l.highNode = m.collection(l.highNode);
      relations.links.push_back(l);
    }
    record.detectStructures(relations, SuperGroupFixedFields::kDefaultMaxFreeCollectionsByValueSize);
    ms = std::make_unique<CollectionVarMoveStructure>(m.dag(), record, tracker, nullptr, rng);
    m.assign(start);
  }
  static CollectionModel model(bool lists, std::optional<Tie> tie, std::vector<FamilySpec> families) {
    CollectionModel model;
    model.nbValues = kValues;
    for (int i = 0; i < 3; ++i) model.collections.push_back(CollectionSpec{lists, std::nullopt, {}, {}});
    if (tie) model.families.push_back(FamilySpec{{0, 1, 2}, *tie});
    for (FamilySpec& f : families) model.families.push_back(std::move(f));
    return model;
  }
  bool holds(std::uint32_t i, std::int64_t v) const {
    const std::vector<std::int64_t> c = m.content(i);
    return std::find(c.begin(), c.end(), v) != c.end();
  }
  bool edit(std::uint32_t i, std::int64_t v, bool add) {
    const NodeIndex c = m.collection(i);
    const auto x = static_cast<double>(v);
    if (m.kernel().isSet(c)) return add ? m.dag().addSetElement(c, x) : m.dag().removeSetElement(c, x);
    return add ? m.dag().appendListElement(c, x) : m.dag().removeListElement(c, x);
  }
  // Checks the move: keeps it (evaluated and committed) when the check
  // passes, else rolls it back.
  bool settle() {
    const bool ok = ms->superGroupCheck().propagate();
    if (ok) {
      m.dag().evaluateUpToLevel(EvaluationRequest{m.kernel().nbPriorities, false});
      m.dag().commit();
    } else {
      m.dag().rollback();
    }
    return ok;
  }
  std::string describe() const {
    std::ostringstream os;
    for (std::uint32_t i = 0; i < 3; ++i) os << "ABC"[i] << CollectionModel::listText(m.content(i)) << " ";
    return os.str();
  }

  CollectionContext m;
  CollectionVarFixedFields record;
  OccurrenceTracker tracker;
  RandomGenerator rng;
  std::unique_ptr<CollectionVarMoveStructure> ms;
};

// 4 in A iff 6 in B.
const MembershipLink kLink{4, 6, 2, 0, 1};

TEST(SuperGroupContextTest, MovesAreMadeWholeFollowingTheSuperGroup) {
  struct Case {
    const char* name;
    bool link;
    Contents start;
    std::vector<std::tuple<std::uint32_t, std::int64_t, bool>> edits;  // collection, value, add
    Contents after;
  };
  const Case cases[] = {
      {"4 enters A: 6 enters B", true, {{0}, {1}, {}}, {{0, 4, true}}, {{0, 4}, {1, 6}, {}}},
      {"6 leaves B: 4 leaves A", true, {{0, 4}, {1, 6}, {}}, {{1, 6, false}}, {{0}, {1}, {}}},
      {"4 leaves A and 6 leaves B: nothing more", true, {{0, 4}, {1, 6}, {}}, {{0, 4, false}, {1, 6, false}},
       {{0}, {1}, {}}},
      {"a value of no super group", true, {{0, 4}, {1, 6}, {}}, {{2, 3, true}}, {{0, 4}, {1, 6}, {3}}},
      {"no super group at all", false, {{0}, {1}, {}}, {{0, 4, true}}, {{0, 4}, {1}, {}}},
  };
  for (const bool lists : {false, true}) {
    for (const Case& t : cases) {
      SCOPED_TRACE(std::string(t.name) + (lists ? " (lists)" : " (sets)"));
      Fixture s(lists, std::nullopt, t.link ? std::vector<MembershipLink>{kLink} : std::vector<MembershipLink>{},
                t.start);
      EXPECT_EQ(s.ms->superGroupCheck().active(), t.link);
      for (const auto& [c, v, add] : t.edits) ASSERT_TRUE(s.edit(c, v, add));
      EXPECT_TRUE(s.settle());
      Contents after = s.m.contents();
      for (std::vector<std::int64_t>& c : after) std::sort(c.begin(), c.end());
      EXPECT_EQ(after, t.after);
    }
  }
}

// Random moves of one or two edits (transfers between the collections under
// a partition, toggles without a family), checked and kept or refused: no
// committed solution splits the super group, and under the partition every
// value stays in exactly one collection.
TEST(SuperGroupContextTest, RandomMovesNeverCommitASplitSuperGroup) {
  struct Case {
    const char* name;
    bool lists;
    std::optional<Tie> tie;
  };
  const Case cases[] = {
      {"sets, no family", false, std::nullopt},
      {"lists, no family", true, std::nullopt},
      {"sets, partition", false, Tie::Partition},
      {"lists, partition", true, Tie::Partition},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    const Contents start = {{0, 4}, {1, 6}, {2, 3, 5, 7}};
    Fixture s(t.lists, t.tie, {kLink}, start);
    std::mt19937 rng(20261231);
    std::uint32_t kept = 0;
    std::uint32_t refused = 0;
    std::uint32_t flips = 0;  // committed changes of the super group's state
    bool present = true;
    for (int attempt = 0; attempt < 1000; ++attempt) {
      const Contents before = s.m.contents();
      std::ostringstream move;
      const std::uint32_t edits = 1 + rng() % 2;
      for (std::uint32_t e = 0; e < edits; ++e) {
        // Values 4 and 6 are drawn more often.
        const std::int64_t v = rng() % 2 == 0 ? (rng() % 2 == 0 ? 4 : 6) : static_cast<std::int64_t>(rng() % kValues);
        if (t.tie) {
          std::uint32_t from = 0;
          while (from < 3 && !s.holds(from, v)) ++from;
          if (from == 3) continue;
          const std::uint32_t to = (from + 1 + rng() % 2) % 3;
          ASSERT_TRUE(s.edit(from, v, false));
          ASSERT_TRUE(s.edit(to, v, true));
          move << v << ": " << "ABC"[from] << " -> " << "ABC"[to] << "; ";
        } else {
          const std::uint32_t c = rng() % 3;
          const bool add = !s.holds(c, v);
          ASSERT_TRUE(s.edit(c, v, add));
          move << (add ? "+" : "-") << v << "@" << "ABC"[c] << "; ";
        }
      }
      SCOPED_TRACE("before " + testing::PrintToString(before) + ", move " + move.str());
      if (s.settle()) {
        ++kept;
      } else {
        ++refused;
        ASSERT_EQ(s.m.contents(), before);
      }
      ASSERT_EQ(s.holds(0, 4), s.holds(1, 6)) << s.describe();
      if (t.tie) {
        ASSERT_TRUE(s.m.feasibleByRecount()) << s.describe();
      }
      if (s.holds(0, 4) != present) {
        present = !present;
        ++flips;
      }
    }
    EXPECT_GT(kept, 100u);
    EXPECT_GT(flips, 10u);
    // From a whole super group of two members no move of toggles conflicts;
    // transfers under the partition can.
    if (t.tie) {
      EXPECT_GT(refused, 0u);
    }
  }
}

// 4 in A iff 6 in B iff 6 in C, B and C under a disjoint family: 6 cannot
// lie in both, so a move that puts 4 into A of a feasible solution cannot
// be made whole and is refused, changing nothing.
TEST(SuperGroupContextTest, AMoveForcedToSplitTheSuperGroupIsRefused) {
  for (const bool lists : {false, true}) {
    SCOPED_TRACE(lists ? "lists" : "sets");
    const Contents start = {{0}, {1}, {2}};
    Fixture s(lists, std::nullopt, {kLink, MembershipLink{4, 6, 2, 0, 2}}, start, 5,
              {FamilySpec{{1, 2}, Tie::Disjoint}});
    ASSERT_EQ(s.record.superGroups()->superGroupCount(), 1u);
    ASSERT_TRUE(s.m.dag().isFeasible());
    ASSERT_TRUE(s.edit(0, 4, true));
    EXPECT_FALSE(s.settle());
    EXPECT_EQ(s.m.contents(), start);
    // Taking 4 out of A again, or any other move, is not refused.
    ASSERT_TRUE(s.edit(0, 3, true));
    EXPECT_TRUE(s.settle());
  }
}

// Under a partition of A, B, C with the super group absent, a move that
// brings 4 into A and takes 6 from A to C would need 6 in B as well as in
// C, where the move put it: refused, rather than 6 held twice.
TEST(SuperGroupContextTest, AValueTheMovePlacedInTheGroupIsNotPlacedTwice) {
  for (const bool lists : {false, true}) {
    SCOPED_TRACE(lists ? "lists" : "sets");
    const Contents start = {{6}, {0, 3, 4, 7}, {1, 2, 5}};
    Fixture s(lists, Tie::Partition, {kLink}, start);
    ASSERT_TRUE(s.edit(1, 4, false));
    ASSERT_TRUE(s.edit(0, 4, true));
    ASSERT_TRUE(s.edit(0, 6, false));
    ASSERT_TRUE(s.edit(2, 6, true));
    EXPECT_FALSE(s.settle());
    EXPECT_EQ(s.m.contents(), start);
    // Without the second transfer the repair moves 6 from A into B.
    ASSERT_TRUE(s.edit(1, 4, false));
    ASSERT_TRUE(s.edit(0, 4, true));
    EXPECT_TRUE(s.settle());
    EXPECT_TRUE(s.holds(1, 6));
    EXPECT_FALSE(s.holds(0, 6));
    EXPECT_TRUE(s.m.feasibleByRecount()) << s.describe();
  }
}

}  // namespace vorlan::super_group_context_test
