// The super-group check of the set moves that insert or remove values, on
// random small models: membership links drawn so that the start solution
// satisfies them, then thousands of attempts of every move. After each
// kept move every super group is whole (every equivalence link holds); a
// refused move leaves the contents as they were. Implications are followed
// only from super groups the repair had to change, so a move that itself
// made both memberships of an implication may leave it broken: they are not
// checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/values/CollectionValueRelations.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/groups/SuperGroups.h"
#include "localsearch/moves/SetMoveHarness.h"
#include "localsearch/moves/set/SetMoves.h"
#include "localsearch/moves/set/SetReplaceMoves.h"

namespace vorlan::set_moves_super_group_oracle_test {

using testing_collections::CollectionModel;
using testing_collections::CollectionSpec;
using testing_collections::FamilySpec;
using testing_collections::Tie;
using testing_set_moves::Contents;
using testing_set_moves::SetMoveHarness;

using MoveMaker = std::function<std::unique_ptr<Move>(CollectionVarMoveStructure&)>;

struct Membership {
  std::uint32_t collection = 0;  // index in the model
  std::int64_t value = 0;
};

bool holds(const Contents& contents, Membership m) {
  const std::vector<std::int64_t>& c = contents[m.collection];
  return std::find(c.begin(), c.end(), m.value) != c.end();
}

// A random start: under a partition every value in one set, otherwise each
// membership with probability 1/2 (under a disjoint family in at most one
// set).
Contents randomStart(std::mt19937& rng, std::uint32_t k, std::uint32_t n, Tie tie) {
  Contents start(k);
  for (std::uint32_t v = 0; v < n; ++v) {
    if (tie == Tie::Partition) {
      start[rng() % k].push_back(v);
    } else if (tie == Tie::Disjoint) {
      const std::uint32_t c = static_cast<std::uint32_t>(rng() % (k + 1));
      if (c < k) start[c].push_back(v);
    } else {
      for (std::uint32_t c = 0; c < k; ++c) {
        if (rng() % 2 == 0) start[c].push_back(v);
      }
    }
  }
  return start;
}

struct Link {
  Membership low;
  Membership high;
  std::uint32_t type = 2;  // 0: low implies high, 1: the converse, 2: equivalent
};

// `count` links between random memberships that the start satisfies: an
// equivalence (or, one time in three, an implication) between memberships
// of the same state, the implication from the absent to the present one
// otherwise.
std::vector<Link> randomLinks(std::mt19937& rng, const Contents& start, std::uint32_t n, std::uint32_t count) {
  std::vector<Link> links;
  const auto k = static_cast<std::uint32_t>(start.size());
  while (links.size() < count) {
    Membership a{static_cast<std::uint32_t>(rng() % k), static_cast<std::int64_t>(rng() % n)};
    Membership b{static_cast<std::uint32_t>(rng() % k), static_cast<std::int64_t>(rng() % n)};
    if (a.collection == b.collection && a.value == b.value) continue;
    if (b.value < a.value) std::swap(a, b);
    const bool ha = holds(start, a);
    const bool hb = holds(start, b);
    std::uint32_t type = 2;
    if (ha != hb) {
      type = ha ? 1 : 0;
    } else if (rng() % 3 == 0) {
      type = static_cast<std::uint32_t>(rng() % 2);
    }
    links.push_back(Link{a, b, type});
  }
  return links;
}

std::string describeLinks(const std::vector<Link>& links) {
  std::ostringstream os;
  for (const Link& l : links) {
    os << l.low.value << "@c" << l.low.collection << (l.type == 0 ? " -> " : l.type == 1 ? " <- " : " <-> ")
       << l.high.value << "@c" << l.high.collection << "; ";
  }
  return os.str();
}

// "" when every super group is whole in `contents`, else the first split one.
std::string splitSuperGroup(const SuperGroupFixedFields& groups, const SetMoveHarness& h, const Contents& contents) {
  for (std::uint32_t g = 0; g < groups.superGroupCount(); ++g) {
    const SuperGroup& group = groups.superGroup(g);
    std::uint32_t present = 0;
    std::ostringstream os;
    for (const SuperGroupMember& m : group.members) {
      std::uint32_t index = 0;
      while (index < contents.size() && h.context.collection(index) != m.collectionId) ++index;
      if (index == contents.size()) return "member outside the sets";
      if (holds(contents, Membership{index, m.value})) ++present;
      os << m.value << "@c" << index << " ";
    }
    if (present != 0 && present != group.members.size()) return "split super group " + os.str();
  }
  return "";
}

std::string brokenEquivalence(const std::vector<Link>& links, const Contents& contents) {
  for (const Link& l : links) {
    const bool a = holds(contents, l.low);
    const bool b = holds(contents, l.high);
    if (l.type == 2 && a != b) {
      return describeLinks({l});
    }
  }
  return "";
}

struct Case {
  const char* name;
  Tie tie;  // Tie::None: standalone sets
  std::vector<std::pair<const char*, MoveMaker>> moves;
  // Whether some repair must fail: a family that holds a value once
  // forbids some super groups from being made whole.
  bool refusals;
};

MoveMaker cycle(std::uint32_t k) {
  return [=](CollectionVarMoveStructure& s) { return std::make_unique<MoveSetCycleK>("cycle", 10, k, 1, s); };
}
MoveMaker interSet(std::int32_t give, std::int32_t take) {
  return [=](CollectionVarMoveStructure& s) { return std::make_unique<MoveKLInterSet>("kl", 10, 0, give, take, s); };
}
MoveMaker add(std::int32_t count) {
  return [=](CollectionVarMoveStructure& s) { return std::make_unique<MoveSetAdd>("add", 10, 0, count, s); };
}
MoveMaker remove(std::int32_t count) {
  return [=](CollectionVarMoveStructure& s) { return std::make_unique<MoveSetRemove>("remove", 10, 0, count, s); };
}
MoveMaker replace(std::int32_t out, std::int32_t in) {
  return [=](CollectionVarMoveStructure& s) {
    return std::make_unique<MoveSetReplace>("replace", 10, 0, out, in, s);
  };
}

TEST(SetMovesSuperGroupOracleTest, KeptMovesKeepEverySuperGroupWhole) {
  const Case cases[] = {
      {"partition: cycles and inter-set moves",
       Tie::Partition,
       {{"cycle3", cycle(3)},
        {"cycle4", cycle(4)},
        {"relocate10", interSet(1, 0)},
        {"relocate01", interSet(0, 1)},
        {"swap11", interSet(1, 1)},
        {"swap21", interSet(2, 1)}},
       true},
      {"standalone sets: additions, removals, replacements",
       Tie::None,
       {{"add1", add(1)}, {"add2", add(2)}, {"remove1", remove(1)}, {"replace11", replace(1, 1)},
        {"replace21", replace(2, 1)}},
       false},
      {"disjoint family: relocations and swaps",
       Tie::Disjoint,
       {{"relocate10", interSet(1, 0)}, {"relocate01", interSet(0, 1)}, {"swap11", interSet(1, 1)},
        {"swap21", interSet(2, 1)}},
       true},
  };
  constexpr std::uint32_t kModels = 10;
  constexpr std::uint32_t kAttempts = 1000;
  std::mt19937 rng(20261231);
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    std::uint32_t kept = 0;
    std::uint32_t refusedAfterChange = 0;
    std::uint32_t flips = 0;
    for (std::uint32_t model = 0; model < kModels; ++model) {
      const std::uint32_t k = 4 + static_cast<std::uint32_t>(rng() % 2);
      const std::uint32_t n = 8 + static_cast<std::uint32_t>(rng() % 5);
      CollectionModel m;
      m.nbValues = n;
      for (std::uint32_t c = 0; c < k; ++c) m.collections.push_back(CollectionSpec{});
      if (t.tie != Tie::None) {
        FamilySpec family;
        family.tie = t.tie;
        for (std::uint32_t c = 0; c < k; ++c) family.members.push_back(c);
        m.families.push_back(family);
      }
      const Contents start = randomStart(rng, k, n, t.tie);
      const std::vector<Link> links = randomLinks(rng, start, n, 3 + static_cast<std::uint32_t>(rng() % 4));
      SetMoveHarness h(m, start, {}, static_cast<std::uint32_t>(rng()));
      CollectionValueRelations relations;
      for (const Link& l : links) {
        relations.links.push_back(MembershipLink{l.low.value, l.high.value, l.type, h.context.collection(l.low.collection),
                                                 h.context.collection(l.high.collection)});
      }
      h.fields.detectStructures(relations, SuperGroupFixedFields::kDefaultMaxFreeCollectionsByValueSize);
      const SuperGroupFixedFields& groups = *h.fields.superGroups();
      ASSERT_GT(groups.superGroupCount(), 0u);
      std::vector<std::unique_ptr<Move>> moves;
      for (const auto& entry : t.moves) moves.push_back(entry.second(h.structure));
      SCOPED_TRACE(m.describe() + "links " + describeLinks(links));
      ASSERT_EQ(splitSuperGroup(groups, h, h.context.contents()), "");
      ASSERT_TRUE(h.context.feasibleByRecount());
      for (std::uint32_t attempt = 0; attempt < kAttempts; ++attempt) {
        const std::size_t which = rng() % moves.size();
        Move& move = *moves[which];
        const Contents before = h.context.contents();
        SCOPED_TRACE(std::string(t.moves[which].first) + " from " + testing::PrintToString(before));
        const bool ok = move.apply(nullptr);
        const Contents tentative = h.context.contents();
        // One kept move in eight is dropped as a search would reject it.
        const bool keep = ok && rng() % 8 != 0;
        if (!ok && tentative != before) ++refusedAfterChange;
        h.settle(move, keep);
        const Contents after = h.context.contents();
        if (!keep) {
          ASSERT_EQ(after, before);
          continue;
        }
        ++kept;
        ASSERT_EQ(splitSuperGroup(groups, h, after), "") << testing::PrintToString(after);
        ASSERT_EQ(brokenEquivalence(links, after), "") << testing::PrintToString(after);
        ASSERT_TRUE(h.context.feasibleByRecount()) << testing::PrintToString(after);
        for (const Link& l : links) {
          if (holds(before, l.low) != holds(after, l.low)) ++flips;
        }
      }
    }
    EXPECT_GT(kept, kModels * kAttempts / 10);
    // Some kept moves changed linked memberships (made whole), and under a
    // family some refusals came after the move's own changes.
    EXPECT_GT(flips, 50u);
    if (t.refusals) {
      EXPECT_GT(refusedAfterChange, 0u);
    }
  }
}

}  // namespace vorlan::set_moves_super_group_oracle_test
