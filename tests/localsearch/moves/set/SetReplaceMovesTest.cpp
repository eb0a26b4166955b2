#include "localsearch/moves/set/SetReplaceMoves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/moves/SetMoveHarness.h"

namespace vorlan {
namespace set_replace_moves_test {

using testing_collections::CollectionModel;
using testing_collections::CollectionSpec;
using testing_collections::Tie;
using testing_collections::tiedModel;
using testing_set_moves::Contents;
using testing_set_moves::SetMoveHarness;
using testing_set_moves::slotMismatch;

// A move of the family: removeCount values leave, addCount values enter
// (addCount < 0: a removal move, which adds nothing).
struct MoveKind {
  std::int32_t removeCount;
  std::int32_t addCount;
  std::string name() const {
    return addCount < 0 ? "remove " + std::to_string(removeCount)
                        : "replace " + std::to_string(removeCount) + " by " + std::to_string(addCount);
  }
  std::unique_ptr<Move> make(CollectionVarMoveStructure& s, std::uint32_t rate = 0) const {
    if (addCount < 0) return std::make_unique<MoveSetRemove>("remove", 10, rate, removeCount, s);
    return std::make_unique<MoveSetReplace>("replace", 10, rate, removeCount, addCount, s);
  }
};
const MoveKind kAllMoves[] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {1, -1}, {2, -1}};

std::set<std::int64_t> asSet(const std::vector<std::int64_t>& v) { return {v.begin(), v.end()}; }
std::set<std::int64_t> minus(const std::set<std::int64_t>& a, const std::set<std::int64_t>& b) {
  std::set<std::int64_t> out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
  return out;
}

// Sets 0 to 2 partition 0 .. 11; sets 3 to 5 belong to no constraint.
CollectionModel partitionAndStandalone() {
  CollectionModel m = tiedModel(3, 12, Tie::Partition);
  for (int i = 0; i < 3; ++i) m.collections.push_back(CollectionSpec{});
  return m;
}

// A partitioned set is never changed, whether standalone sets stand beside
// it or it is the only set there is.
TEST(SetReplaceMovesTest, PartitionedSetsAreNeverChanged) {
  const struct {
    const char* name;
    CollectionModel model;
    Contents start;
    std::uint32_t firstFree;  // index of the first standalone set
  } cases[] = {
      {"beside standalone sets", partitionAndStandalone(),
       {{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}, {0, 1, 2}, {}, {3, 4, 5, 6}}, 3},
      {"the only set", tiedModel(1, 6, Tie::Partition), {{0, 1, 2, 3, 4, 5}}, 1},
      {"a partition with a missing value", tiedModel(2, 6, Tie::Partition), {{0, 1}, {3, 4}}, 2},
  };
  for (const auto& c : cases) {
    for (const MoveKind& kind : kAllMoves) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << kind.name());
      SetMoveHarness h(c.model, c.start);
      const std::unique_ptr<Move> move = kind.make(h.structure);
      std::uint32_t applied = 0;
      for (int attempt = 0; attempt < 200; ++attempt) {
        const Contents before = h.context.contents();
        const bool result = move->apply(nullptr);
        const Contents after = h.context.contents();
        for (std::uint32_t i = 0; i < c.firstFree; ++i) ASSERT_EQ(after[i], c.start[i]) << "set " << i;
        if (result) {
          ++applied;
          ASSERT_GE(h.structure.picker().picked.front(), c.firstFree);
        } else {
          ASSERT_EQ(after, before);
        }
        h.settle(*move, attempt % 3 == 0);
      }
      EXPECT_EQ(applied > 0, c.firstFree < c.model.nbCollections());
    }
  }
}

// One standalone set over 0 .. 3: a move succeeds exactly when the set holds
// removeCount values and lacks addCount values.
TEST(SetReplaceMovesTest, CountsTheSetCannotMeetRefuseTheMove) {
  const struct {
    std::vector<std::int64_t> start;
    MoveKind kind;
    bool possible;
  } cases[] = {
      {{0, 1, 2}, {1, 2}, false},  // one free value left
      {{0, 1, 2}, {1, 1}, true},   {{0, 1, 2}, {2, 1}, true},   {{0, 1, 2}, {2, 2}, false},
      {{0, 1}, {2, 2}, true},      {{0}, {2, 1}, false},        {{0}, {1, 2}, true},
      {{0, 1, 2, 3}, {1, 1}, false}, {{0}, {1, -1}, true},      {{0}, {2, -1}, false},
      {{0, 3}, {2, -1}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind.name() << " on " << testing::PrintToString(c.start));
    SetMoveHarness h(tiedModel(1, 4, Tie::None), {c.start});
    const std::unique_ptr<Move> move = c.kind.make(h.structure);
    bool any = false;
    for (int attempt = 0; attempt < 20; ++attempt) {
      const bool result = move->apply(nullptr);
      any = any || result;
      if (!result) {
        EXPECT_EQ(h.context.contents(), Contents{c.start});
      }
      h.settle(*move, false);
    }
    EXPECT_EQ(any, c.possible);
    EXPECT_EQ(h.context.contents(), Contents{c.start});
  }
}

// A random model of 1 to 5 standalone sets over 3 to 12 values; a set has
// a count node with probability 2/3 (bounds [lo, hi], possibly lo == hi)
// and some needed and forbidden values; the start holds the needed values
// and random others, with no regard to the bounds.
CollectionModel randomStandaloneModel(std::mt19937& rng) {
  const auto draw = [&](std::uint32_t lo, std::uint32_t hi) {
    return lo + static_cast<std::uint32_t>(rng() % (hi - lo + 1));
  };
  CollectionModel m;
  m.nbValues = draw(3, 12);
  const std::uint32_t k = draw(1, 5);
  for (std::uint32_t i = 0; i < k; ++i) {
    CollectionSpec c;
    if (rng() % 3 != 0) {
      const std::uint32_t lo = draw(0, m.nbValues);
      const std::uint32_t hi = rng() % 3 == 0 ? lo : draw(lo, m.nbValues);
      c.count = std::make_pair(double(lo), double(hi));
    }
    std::vector<std::int64_t> start;
    for (std::uint32_t v = 0; v < m.nbValues; ++v) {
      switch (rng() % 8) {
        case 0: c.needed.push_back(v); start.push_back(v); break;
        case 1: c.forbidden.push_back(v); break;
        default:
          if (rng() % 2 == 0) start.push_back(v);
      }
    }
    m.collections.push_back(c);
    m.feasible.push_back(start);
  }
  return m;
}

// The record's guards of the two moves: replacements of equal counts need a
// standalone set or a disjoint or cover node; unequal counts and removals
// need a variable-size set standalone or in such a node.
TEST(SetReplaceMovesTest, RecordGuards) {
  const auto fixed = std::make_pair(2.0, 2.0);
  CollectionModel partitionBesideFixed = tiedModel(2, 6, Tie::Partition);
  partitionBesideFixed.collections.push_back(CollectionSpec{false, fixed, {}, {}});
  const struct {
    const char* name;
    CollectionModel model;
    bool equal;    // canReplace (1, 1) and (2, 2)
    bool unequal;  // canReplace (1, 2) and (2, 1)
    bool remove;   // canRemove
  } cases[] = {
      {"standalone variable-size sets", tiedModel(3, 6, Tie::None), true, true, true},
      {"standalone fixed-size sets", tiedModel(3, 6, Tie::None, fixed), true, false, false},
      {"partitioned sets only", tiedModel(3, 6, Tie::Partition), false, false, false},
      {"a partition beside a fixed-size standalone set", partitionBesideFixed, true, false, false},
      {"partitioned sets beside standalone ones", partitionAndStandalone(), true, true, true},
      {"variable-size sets under a disjoint node", tiedModel(3, 6, Tie::Disjoint), true, true, true},
      {"fixed-size sets under a disjoint node", tiedModel(3, 6, Tie::Disjoint, fixed), true, false, false},
      {"variable-size sets under a cover", tiedModel(3, 6, Tie::Cover), true, true, true},
      {"fixed-size sets under a cover", tiedModel(3, 6, Tie::Cover, fixed), true, false, false},
      {"lists under a disjoint node, no set", tiedModel(2, 4, Tie::Disjoint, std::nullopt, true), false, false,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << "\n" << c.model);
    const testing_collections::CollectionContext m(c.model);
    const CollectionVarFixedFields r(m.kernel(), {}, {});
    EXPECT_EQ(r.canReplace(1, 1), c.equal);
    EXPECT_EQ(r.canReplace(2, 2), c.equal);
    EXPECT_EQ(r.canReplace(1, 2), c.unequal);
    EXPECT_EQ(r.canReplace(2, 1), c.unequal);
    EXPECT_EQ(r.canRemove(), c.remove);
  }
}

// Over random standalone models, every move that returns true changes the
// picked set only, by exactly its counts, within the universe, keeping the
// needed values and taking no forbidden one; a refusal on a picked set is
// one the set could not meet; a rollback restores the contents and a
// commit keeps them, the slots following.
TEST(SetReplaceMovesTest, RandomStandaloneModelsOracle) {
  std::mt19937 rng(2024);
  std::vector<std::uint32_t> appliedOverall(std::size(kAllMoves), 0);
  for (int round = 0; round < 60; ++round) {
    const CollectionModel model = randomStandaloneModel(rng);
    SCOPED_TRACE(testing::Message() << "round " << round << "\n" << model);
    SetMoveHarness h(model, model.feasible, {}, static_cast<std::uint32_t>(rng()));
    std::vector<std::unique_ptr<Move>> moves;
    for (const MoveKind& kind : kAllMoves) moves.push_back(kind.make(h.structure, rng() % 2 == 0 ? 0 : 50));
    std::vector<std::uint32_t> applied(moves.size(), 0);
    for (int attempt = 0; attempt < 400; ++attempt) {
      const std::size_t which = rng() % moves.size();
      const MoveKind& kind = kAllMoves[which];
      Move& move = *moves[which];
      SCOPED_TRACE(testing::Message() << "attempt " << attempt << ", " << kind.name());
      const Contents before = h.context.contents();
      const bool result = move.apply(nullptr);
      const Contents after = h.context.contents();
      const std::vector<NodeIndex>& picked = h.structure.picker().picked;
      if (!picked.empty() && kind.addCount < 0) {
        const CollectionSpec& shape = model.collections[picked.front()];
        ASSERT_FALSE(shape.count && shape.count->first == shape.count->second) << "a fixed-size set picked";
      }
      if (result) {
        ++applied[which];
        ASSERT_EQ(picked.size(), 1u);
        const NodeIndex b = picked.front();
        for (std::uint32_t i = 0; i < model.nbCollections(); ++i) {
          if (i != b) {
            ASSERT_EQ(after[i], before[i]) << "set " << i;
          }
        }
        ASSERT_EQ(h.context.set(b).tentativeCount(), static_cast<std::int64_t>(after[b].size()))
            << "a value outside the universe";
        const std::set<std::int64_t> lost = minus(asSet(before[b]), asSet(after[b]));
        const std::set<std::int64_t> gained = minus(asSet(after[b]), asSet(before[b]));
        EXPECT_EQ(lost.size(), static_cast<std::size_t>(kind.removeCount));
        EXPECT_EQ(gained.size(), static_cast<std::size_t>(std::max(kind.addCount, 0)));
        const CollectionSpec& shape = model.collections[b];
        for (const std::int64_t v : shape.needed) EXPECT_EQ(lost.count(v), 0u) << "needed " << v << " left";
        for (const std::int64_t v : shape.forbidden) EXPECT_EQ(gained.count(v), 0u) << "forbidden " << v << " entered";
      } else {
        ASSERT_EQ(after, before);
        if (!picked.empty()) {
          // The picked set could not give removeCount values or take
          // addCount values.
          const NodeIndex b = picked.front();
          const CollectionSpec& shape = model.collections[b];
          const std::set<std::int64_t> held = asSet(before[b]);
          std::int64_t removable = 0;
          std::int64_t addable = 0;
          for (std::uint32_t v = 0; v < model.nbValues; ++v) {
            const bool needed = std::count(shape.needed.begin(), shape.needed.end(), v) > 0;
            const bool forbidden = std::count(shape.forbidden.begin(), shape.forbidden.end(), v) > 0;
            if (held.count(v) && !needed) ++removable;
            if (!held.count(v) && !forbidden) ++addable;
          }
          EXPECT_TRUE(removable < kind.removeCount || addable < kind.addCount)
              << "set " << b << " holds " << removable << " removable and lacks " << addable << " addable values";
        }
      }
      const bool keep = result && rng() % 2 == 0;
      h.settle(move, keep);
      ASSERT_EQ(h.context.contents(), keep ? after : before);
      ASSERT_EQ(slotMismatch(h.structure, h.dag()), "");
    }
    for (std::size_t i = 0; i < moves.size(); ++i) appliedOverall[i] += applied[i];
  }
  for (std::size_t i = 0; i < appliedOverall.size(); ++i) {
    EXPECT_GT(appliedOverall[i], 0u) << kAllMoves[i].name();
  }
}

}  // namespace set_replace_moves_test
}  // namespace vorlan
