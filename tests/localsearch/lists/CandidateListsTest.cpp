/*
 * Checks how nearest-neighbour candidate lists are built from a distance and how they are read
 * back. MatrixDistance serves costs from a small matrix and records each lookup, while Context
 * supplies the Dag and a seeded random generator. Most tests build CandidateLists with an
 * evaluation budget, a length limit and a tree switch, then compare lists, views and cursors with
 * results worked out from the matrix. A build is complete when the budget covers each item, and it
 * samples pairs otherwise. The last tests move up to CandidateListsSet, which shares one budget
 * over a registry of distances, and to RoutingStructure, which takes its settings from parameters.
 */
#include "localsearch/lists/CandidateLists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/routing/DimensionElements.h"
#include "localsearch/routing/DistanceStructures.h"
#include "localsearch/routing/RoutingDistances.h"
#include "localsearch/routing/RoutingStructure.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace candidate_lists_test {

using Matrix = std::vector<std::vector<double>>;
using Entries = std::vector<std::pair<std::uint64_t, double>>;

// Stands for a pair without a usable distance. It compares false with every number, so it has to
// be filtered out explicitly before any sorting or comparison with zero.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Returned for a lookup outside the matrix, and placed in a matrix to give an embedding an
// infinite error.
constexpr double kInf = std::numeric_limits<double>::infinity();

// A distance over an in-memory matrix that records every evaluation.
// "Direct" distances (precomputed) let the grouping check pairs by
// evaluation.
class MatrixDistance final : public DistanceFixedFields {
public:
  // The base class is initialised before m_, so m.size() is read before the matrix is moved away.
  explicit MatrixDistance(Matrix m, bool direct = true)
      : DistanceFixedFields(static_cast<std::int32_t>(m.size())), m_(std::move(m)), direct_(direct) {}
  // A distance of n items, 1 between any two, with the given cost data.
  MatrixDistance(std::uint32_t n, std::uint32_t cost, bool external, std::uint32_t family = 2)
      : MatrixDistance(Matrix(n, std::vector<double>(n, 1.0))) {
    // Set in the body because a delegating constructor cannot initialise members itself.
    cost_ = cost;
    external_ = external;
    family_ = family;
  }

  std::uint32_t kind() const override { return kClassic; }
  // Identity, not contents: two distances over equal matrices still count as different.
  bool equals(const DistanceFixedFields& other) const override { return &other == this; }
  bool hasRouteEndTerms() const override { return false; }
  std::uint32_t familyCode() const override { return family_; }
  bool involvesExternalFunctions() const override { return external_; }
  std::uint32_t evaluationCost() const override { return cost_; }
  bool isPrecomputed() const override { return direct_; }
  double distance(Dag& /*dag*/, std::int64_t from, std::int64_t to) const override {
    // The diagonal is answered without being recorded, so `evaluations` counts pairs of distinct
    // items and a full build of n items shows n * (n - 1) of them.
    if (from == to) return 0;
    const auto n = static_cast<std::int64_t>(m_.size());
    if (from < 0 || to < 0 || from >= n || to >= n) {
      // Fails the test but still returns a value, so the run goes on without indexing past the
      // matrix.
      ADD_FAILURE() << "lookup of a missing item (" << from << ", " << to << ")";
      return kInf;
    }
    evaluations.emplace_back(from, to);
    return m_[static_cast<std::size_t>(from)][static_cast<std::size_t>(to)];
  }
  void freezeCache() override { ++freezes; }
  bool isCacheEnabled() const override { return false; }
  bool isCacheComplete() const override { return false; }
  std::uint32_t weight() const override { return 10; }

  // Ordered pairs in call order, repeats included. Comparing its size with that of a set made from
  // it shows whether pairs were looked up twice. Mutable because distance() is const.
  mutable std::vector<std::pair<std::int64_t, std::int64_t>> evaluations;
  // Counts the calls, so that a test can require exactly one per distance.
  int freezes = 0;

private:
  Matrix m_;
  bool direct_;
  std::uint32_t cost_ = 1;
  bool external_ = false;
  std::uint32_t family_ = 2;
};

std::string describe(const Matrix& m) {
  std::ostringstream os;
  os << "matrix " << m.size() << "x" << m.size() << ":\n";
  for (const auto& row : m) {
    for (const double x : row) os << " " << x;
    os << "\n";
  }
  return os.str();
}

// Keeps the list's order, so comparing the result with an expected vector also checks how ties are
// ordered.
Entries entriesOf(const NeighborList& list) {
  Entries out;
  for (const NeighborEntry& e : list.entries()) out.emplace_back(e.item, e.distance);
  return out;
}

std::vector<std::uint64_t> itemsOf(const NeighborView& view) {
  std::vector<std::uint64_t> out;
  for (std::uint32_t p = 0; p < view.size(); ++p) out.push_back(view.at(p).item);
  return out;
}

// The default limit of 25 is above the number of partners in each small matrix here, so a list is
// cut just where a test passes a smaller limit.
CandidateLists::BuildSettings settings(std::uint64_t budget, std::int32_t limit = 25, bool kdTree = true) {
  CandidateLists::BuildSettings s;
  s.perItemBudget = budget;
  s.nearestLimit = limit;
  s.kdTreeEnabled = kdTree;
  return s;
}

// A bare evaluation context: the test distances never read it.
struct Context {
  // Declared before `dag`, which is constructed from it.
  KernelDag kernel;
  Dag dag{kernel};
  // The fixed seed makes each Context draw the same sequence. Tests rely on this when they compare
  // two separate builds.
  RandomGenerator random{91};
};

// Every walk of a cursor, in visiting order.
std::vector<std::uint64_t> walk(NeighborCursor cursor) {
  // The cursor is a copy, so the caller's stays where it was. begin() is called again here, so a
  // cursor that has already begun is still walked from its first entry.
  std::vector<std::uint64_t> out;
  for (cursor.begin(); !cursor.done(); cursor.next()) out.push_back(cursor.current().item);
  return out;
}

// ---------------------------------------------------------------------------

TEST(CandidateListsTest, NeighborListBuildsItsBitsetWhenDense) {
  // The bitset is built when size * threshold reaches the largest item plus one. For {3, 7} that
  // is 8: threshold 4 gives 2 * 4 = 8 and builds it, threshold 3 gives 6 and does not.
  struct Case {
    std::vector<std::uint64_t> items;
    std::int32_t threshold;
    bool bitset;
  };
  const Case cases[] = {
      {{3, 7}, 8, true},    // 16 >= 8
      {{3, 7}, 4, true},    // 8 >= 8
      {{3, 7}, 3, false},   // 6 < 8
      {{40}, 8, false},     // 8 < 41
      {{0, 1, 2}, 1, true}, // 3 >= 3
      {{}, 8, false},
  };
  for (const Case& c : cases) {
    std::vector<NeighborEntry> entries;
    for (const std::uint64_t i : c.items) entries.push_back({i, 1.0});
    const NeighborList list(entries, c.threshold);
    SCOPED_TRACE(::testing::Message() << "threshold " << c.threshold << " size " << c.items.size());
    EXPECT_EQ(list.hasBitset(), c.bitset);
    // Membership must not depend on the bitset, so each case gets the same queries. Going up to 49
    // also asks for items past the end of the bitsets built here.
    for (std::uint64_t item = 0; item < 50; ++item) {
      const bool expected = std::find(c.items.begin(), c.items.end(), item) != c.items.end();
      EXPECT_EQ(list.contains(item), expected) << "item " << item;
    }
    // An item far past the largest one must be refused by a range check. Cut to 32 bits this
    // number would become 0, which the list {0, 1, 2} does contain.
    EXPECT_FALSE(list.contains(std::uint64_t{1} << 40));
  }
}

TEST(CandidateListsTest, BoundedListsKeepOfferingOrderAmongTiesAndRefuseTheWorstDistance) {
  BoundedNeighborLists lists(2, 3);
  // Two lists of at most three entries. After these three offers list 0 holds items 11 (3), 10 (5)
  // and 12 (5): sorted by distance, with ties in the order they were offered.
  lists.offer(0, 5, 10);
  lists.offer(0, 3, 11);
  lists.offer(0, 5, 12);
  EXPECT_EQ(lists.entriesOf(0).size(), 3u);
  lists.offer(0, 5, 13);  // full, equal to the worst: refused
  // NaN cannot be ranked against the held distances, so it is refused and the list stays as it
  // was.
  lists.offer(0, kNaN, 14);
  lists.offer(0, 3, 15);  // after the held 3, pushes the last 5 out
  std::vector<std::pair<std::uint64_t, double>> got;
  for (const NeighborEntry& e : lists.entriesOf(0)) got.emplace_back(e.item, e.distance);
  EXPECT_EQ(got, (Entries{{11, 3}, {15, 3}, {10, 5}}));
  // Offers to list 0 leave the other list untouched.
  EXPECT_TRUE(lists.entriesOf(1).empty());

  // With room for nothing there is no worst entry to compare with, so an offer has to be refused
  // before one is read.
  BoundedNeighborLists none(1, 0);
  none.offer(0, 1, 1);
  EXPECT_TRUE(none.entriesOf(0).empty());
}

// The oracle: with a budget covering every item, each list is the stable
// sort of all the item's distances (offering order: increasing partner),
// cut at the limit; zeros go to the colocated lists, NaN nowhere.
TEST(CandidateListsTest, CompleteListsEqualASortOfAllDistances) {
  RandomGenerator gen(777);
  for (int round = 0; round < 60; ++round) {
    const std::uint32_t n = 5 + gen.below(56);
    const int flavour = round % 3;  // 0: ties only, 1: with zeros, 2: with NaN and zeros
    // Starts at zero so that the diagonal stays 0; the loops below fill just the other cells.
    Matrix m(n, std::vector<double>(n, 0.0));
    for (std::uint32_t i = 0; i < n; ++i) {
      for (std::uint32_t j = 0; j < n; ++j) {
        if (i == j) continue;
        const std::uint32_t r = gen.below(20);
        // Few distinct values for up to 60 items force many ties, which makes the offering order
        // matter. Each direction is drawn separately, so out lists and in lists differ.
        m[i][j] = 1 + gen.below(9);
        if (flavour >= 1 && r == 0) m[i][j] = 0;
        if (flavour == 2 && r == 1) m[i][j] = kNaN;
      }
    }
    // Ranges from 1 to past the n - 1 possible partners, so some rounds cut the lists and others
    // keep them whole.
    const auto limit = static_cast<std::int32_t>(1 + gen.below(n + 3));
    // Alternates with period 2 while the flavour has period 3, so the rounds cover all six
    // combinations.
    const bool direct = round % 2 == 0;
    SCOPED_TRACE(::testing::Message() << "limit " << limit << " direct " << direct << "\n" << describe(m));

    Context ctx;
    MatrixDistance distance(m, direct);
    CandidateLists lists(distance);
    lists.build(ctx.dag, ctx.random, settings(n + gen.below(3), limit));
    ASSERT_TRUE(lists.complete());

    // Repeats are dropped first: when distances are direct, the grouping may look up a pair again
    // to check it. Each ordered pair must still appear at least once.
    std::set<std::pair<std::int64_t, std::int64_t>> evaluated(distance.evaluations.begin(),
                                                               distance.evaluations.end());
    EXPECT_EQ(evaluated.size(), std::size_t{n} * (n - 1));
    if (!direct) {
      // Without direct distances the grouping works from the lists already built, so no pair is
      // looked up twice.
      EXPECT_EQ(distance.evaluations.size(), std::size_t{n} * (n - 1));
    }

    std::vector<Entries> nearOut(n), nearIn(n), coOut(n), coIn(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      for (std::uint32_t j = 0; j < n; ++j) {
        // NaN has to be skipped here: it is not equal to 0, so the lines below would put it among
        // the nearest.
        if (i == j || std::isnan(m[i][j])) continue;
        (m[i][j] == 0 ? coOut : nearOut)[i].emplace_back(j, m[i][j]);
        (m[i][j] == 0 ? coIn : nearIn)[j].emplace_back(i, m[i][j]);
      }
    }
    // Compares distances alone, so stable_sort leaves equal ones in order of increasing partner,
    // the order in which they were added above.
    const auto byDistance = [](const auto& a, const auto& b) { return a.second < b.second; };
    std::int32_t longest = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
      for (Entries* e : {&nearOut[i], &nearIn[i]}) {
        std::stable_sort(e->begin(), e->end(), byDistance);
        // The limit applies to the nearest part; the colocated lists are compared at full length.
        if (e->size() > static_cast<std::size_t>(limit)) e->resize(static_cast<std::size_t>(limit));
      }
      // An item's length is its colocated part plus its nearest part after the cut, taken in the
      // longer of the two directions. With limit 3, two partners at zero and ten others, it is 2 +
      // 3 = 5.
      longest = std::max<std::int32_t>(
          longest, static_cast<std::int32_t>(std::max(coOut[i].size() + nearOut[i].size(), coIn[i].size() + nearIn[i].size())));
      EXPECT_EQ(entriesOf(lists.nearestOut()[i]), nearOut[i]) << "out of " << i;
      EXPECT_EQ(entriesOf(lists.nearestIn()[i]), nearIn[i]) << "in of " << i;
      // A grouped build drops the per-item colocated lists, so they may be indexed just when it is
      // not grouped.
      if (!lists.grouped()) {
        EXPECT_EQ(entriesOf(lists.colocatedOut()[i]), coOut[i]) << "colocated out of " << i;
        EXPECT_EQ(entriesOf(lists.colocatedIn()[i]), coIn[i]) << "colocated in of " << i;
      }
    }
    EXPECT_EQ(lists.longestList(), longest);
    if (lists.grouped()) {
      // Members of one group are at 0 of each other both ways; items at 0
      // of each other share a group.
      for (std::uint32_t i = 0; i < n; ++i) {
        for (std::uint32_t j = 0; j < n; ++j) {
          if (i == j) continue;
          // Items outside any group share the value -1, so the sign is tested first; otherwise two
          // ungrouped items would look like members of one group.
          const bool together = lists.groupOf(i) >= 0 && lists.groupOf(i) == lists.groupOf(j);
          EXPECT_EQ(together, m[i][j] == 0 && m[j][i] == 0) << i << " and " << j;
        }
      }
    }
  }
}

TEST(CandidateListsTest, NearestLimitZeroBuildsNothing) {
  Context ctx;
  MatrixDistance distance({{0, 1, 0}, {1, 0, 2}, {0, 2, 0}});
  CandidateLists lists(distance);
  // The budget of 100 would cover the three items, so it is the limit of 0 alone that stops the
  // build. Items 0 and 2 are at zero of each other, and even they get no colocated entry.
  lists.build(ctx.dag, ctx.random, settings(100, 0));
  EXPECT_TRUE(distance.evaluations.empty());
  EXPECT_FALSE(lists.complete());
  // Taken before the reads so that the last check can show that cursors and neighbour draws over
  // empty views leave the generator alone.
  const std::uint32_t before = ctx.random.state();
  for (std::uint64_t i = 0; i < 3; ++i) {
    for (std::uint32_t kind = 0; kind < 3; ++kind) {
      EXPECT_EQ(lists.outView(i, kind).size(), 0u);
      EXPECT_EQ(lists.inView(i, kind).size(), 0u);
      NeighborCursor out = lists.randomCursor(ctx.random, i, kind);
      NeighborCursor in = lists.randomInCursor(ctx.random, i, kind);
      EXPECT_EQ(out.end(), 0u);
      EXPECT_EQ(in.end(), 0u);
      out.begin();
      EXPECT_TRUE(out.done());
    }
    // With no neighbour to choose from, the answer is -1.
    EXPECT_EQ(lists.randomOutNeighbor(ctx.random, i), -1);
    EXPECT_EQ(lists.randomInNeighbor(ctx.random, i), -1);
  }
  EXPECT_EQ(ctx.random.state(), before);
}

// Groups replace the per-item lists just when "at distance zero" is symmetric and transitive over
// the whole matrix. A single pair that breaks this turns grouping off for all items. In "zero is
// not transitive", 0 and 1 are at zero and so are 1 and 2, but 0 and 2 are at 4, so no group is
// kept.
TEST(CandidateListsTest, ColocatedGroupsFormOnlyFromAnEquivalence) {
  struct Case {
    const char* name;
    Matrix m;
    bool grouped;
    std::vector<std::int64_t> groupOf;
    std::vector<std::vector<std::uint64_t>> groups;
  };
  const double x = 4;
  const Case cases[] = {
      {"two at zero both ways", {{0, 0, x}, {0, 0, x}, {x, x, 0}}, true, {0, 0, -1}, {{0, 1}}},
      {"third at zero from one only", {{0, 0, x}, {0, 0, x}, {0, x, 0}}, false, {}, {}},
      {"one at zero to the third only", {{0, 0, 0}, {0, 0, x}, {x, x, 0}}, false, {}, {}},
      {"zero is not transitive", {{0, 0, x}, {0, 0, 0}, {x, 0, 0}}, false, {}, {}},
      {"three and a single", {{0, 0, 0, x}, {0, 0, 0, x}, {0, 0, 0, x}, {x, x, x, 0}}, true, {0, 0, 0, -1}, {{0, 1, 2}}},
      {"two interleaved groups", {{0, x, 0, x}, {x, 0, x, 0}, {0, x, 0, x}, {x, 0, x, 0}}, true, {0, 1, 0, 1},
       {{0, 2}, {1, 3}}},
      {"no zero", {{0, 1, 2}, {1, 0, 3}, {2, 3, 0}}, true, {-1, -1, -1}, {}},
  };
  // A matrix without zeros still counts as grouped, with no groups and -1 for each item. Groups
  // are numbered by their first member: in the interleaved case items 0 and 2 form group 0, items
  // 1 and 3 form group 1.
  for (const Case& c : cases) {
    // The zero relation is checked by evaluating pairs in one run and from the built lists in the
    // other; both must reach the same answer.
    for (const bool direct : {true, false}) {
      SCOPED_TRACE(::testing::Message() << c.name << (direct ? " (direct)" : " (by lists)"));
      Context ctx;
      MatrixDistance distance(c.m, direct);
      CandidateLists lists(distance);
      // A budget equal to the item count is the smallest that gives a complete build for these
      // sizes.
      lists.build(ctx.dag, ctx.random, settings(c.m.size()));
      ASSERT_TRUE(lists.complete());
      ASSERT_EQ(lists.grouped(), c.grouped);
      if (!c.grouped) {
        // The per-item colocated lists stay.
        ASSERT_EQ(lists.colocatedOut().size(), c.m.size());
        for (std::uint64_t i = 0; i < c.m.size(); ++i) {
          EXPECT_EQ(lists.groupOf(i), -1);
          for (std::uint64_t j = 0; j < c.m.size(); ++j) {
            // The diagonal of the matrix is zero too, but an item is not listed as its own
            // colocated partner, hence the i != j.
            EXPECT_EQ(lists.colocatedOut()[i].contains(j), i != j && c.m[i][j] == 0);
          }
        }
        continue;
      }
      // The group lists take the place of the per-item ones, in both directions.
      EXPECT_TRUE(lists.colocatedOut().empty());
      EXPECT_TRUE(lists.colocatedIn().empty());
      for (std::uint64_t i = 0; i < c.m.size(); ++i) EXPECT_EQ(lists.groupOf(i), c.groupOf[i]) << "item " << i;
      ASSERT_EQ(lists.groupLists().size(), c.groups.size());
      for (std::size_t g = 0; g < c.groups.size(); ++g) {
        std::vector<std::uint64_t> members;
        // A group list holds all its members in increasing order, each at distance 0, so whoever
        // reads it for one member has to skip that member.
        for (const NeighborEntry& e : lists.groupLists()[g].entries()) {
          members.push_back(e.item);
          EXPECT_EQ(e.distance, 0.0);
        }
        EXPECT_EQ(members, c.groups[g]);
      }
    }
  }
}

TEST(CandidateListsTest, SampledBuildsNeverGroup) {
  // Items 0 and 1 at zero both ways; a budget below n samples pairs.
  Matrix m(6, std::vector<double>(6, 3.0));
  for (std::size_t i = 0; i < 6; ++i) m[i][i] = 0;
  m[0][1] = m[1][0] = 0;
  for (const bool kdTree : {true, false}) {
    Context ctx;
    MatrixDistance distance(m);
    CandidateLists lists(distance);
    // Budget 5 for six items is one short of a complete build. With pairs left unseen the zero
    // relation cannot be established, so items 0 and 1 stay ungrouped whether or not the tree is
    // used.
    lists.build(ctx.dag, ctx.random, settings(5, 25, kdTree));
    EXPECT_FALSE(lists.complete());
    EXPECT_FALSE(lists.grouped());
    EXPECT_EQ(lists.groupOf(0), -1);
  }
}

TEST(CandidateListsTest, GroupedCursorNeverReturnsTheItem) {
  // Group {0, 1, 2}; items 3 to 5 at distinct distances.
  const Matrix m = {{0, 0, 0, 1, 2, 3}, {0, 0, 0, 2, 3, 1}, {0, 0, 0, 3, 1, 2},
                    {1, 2, 3, 0, 4, 5}, {2, 3, 1, 4, 0, 6}, {3, 1, 2, 5, 6, 0}};
  // An item's view holds its group of 3 plus min(limit, 3) nearest. Limit 1 gives 4 entries and at
  // most 2 steps, so a walk returns 1 or 2 items, depending on whether it passes over the item
  // itself.
  for (const std::int32_t limit : {1, 2, 3, 25}) {
    Context ctx;
    MatrixDistance distance(m);
    CandidateLists lists(distance);
    lists.build(ctx.dag, ctx.random, settings(6, limit));
    ASSERT_TRUE(lists.grouped());
    for (std::uint64_t item = 0; item < 3; ++item) {
      for (int draw = 0; draw < 40; ++draw) {
        const std::vector<std::uint64_t> seen = walk(lists.randomCursor(ctx.random, item, CandidateLists::kBoth));
        SCOPED_TRACE(::testing::Message() << "limit " << limit << " item " << item);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), item), 0);
        // A walk wraps round the end of the view, and this checks that it stops before meeting an
        // entry twice.
        EXPECT_EQ(std::set<std::uint64_t>(seen.begin(), seen.end()).size(), seen.size());
        // limit + 1 steps, one of which may fall on the item itself.
        const std::uint32_t total = lists.outView(item, CandidateLists::kBoth).size();
        const std::size_t end = std::min<std::size_t>(total, static_cast<std::size_t>(limit) + 1);
        EXPECT_TRUE(seen.size() == end || seen.size() + 1 == end) << seen.size() << " of " << end;
        // Here the steps cover the whole view of 6 entries, so the item is passed over in each
        // draw and exactly 5 remain.
        if (limit >= 25) {
          EXPECT_EQ(seen.size(), 2u + 3u);  // both other members and the 3 nearest
        }
      }
    }
    // A group member's colocated view is its group list, the item included.
    EXPECT_EQ(itemsOf(lists.outView(1, CandidateLists::kColocated)), (std::vector<std::uint64_t>{0, 1, 2}));
    // Item 4 belongs to no group, so its colocated view is empty.
    EXPECT_EQ(itemsOf(lists.inView(4, CandidateLists::kColocated)), std::vector<std::uint64_t>{});
  }

  // Begins past the item when the start offset points at it.
  const NeighborList group({{0, 0}, {1, 0}, {2, 0}}, 8);
  // The arguments after the view are the start offset, the item to leave out and the largest
  // number of steps. A null second part of the view counts as empty.
  NeighborCursor cursor(NeighborView(&group, nullptr), 0, 0, 25);
  cursor.begin();
  // The skipped entry counts as a step: the cursor began at step 0, met item 0 and moved on to
  // step 1.
  EXPECT_EQ(cursor.step(), 1u);
  EXPECT_EQ(walk(cursor), (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(walk(NeighborCursor(NeighborView(&group, nullptr), 1, 0, 25)), (std::vector<std::uint64_t>{1, 2}));
  // Item -1 leaves nothing out. Starting at offset 2 with two steps, the walk takes item 2, wraps
  // round to item 0 and stops.
  EXPECT_EQ(walk(NeighborCursor(NeighborView(&group, nullptr), 2, -1, 2)), (std::vector<std::uint64_t>{2, 0}));
}

TEST(CandidateListsTest, ViewsByKindAndCursorsOfOneEntryDrawNothing) {
  // Item 0: colocated {1}, nearest {2, 3} (limit 2); not grouped (0 -> 1 only).
  const Matrix m = {{0, 0, 1, 2}, {5, 0, 5, 5}, {5, 5, 0, 5}, {5, 5, 5, 0}};
  Context ctx;
  MatrixDistance distance(m);
  CandidateLists lists(distance);
  lists.build(ctx.dag, ctx.random, settings(4, 2));
  ASSERT_FALSE(lists.grouped());
  // Kind 0 reads the colocated part, 1 the nearest part and 2 both, colocated first.
  EXPECT_EQ(itemsOf(lists.outView(0, 0)), (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(itemsOf(lists.outView(0, 1)), (std::vector<std::uint64_t>{2, 3}));
  EXPECT_EQ(itemsOf(lists.outView(0, 2)), (std::vector<std::uint64_t>{1, 2, 3}));
  // A kind outside the three gives an empty view.
  EXPECT_EQ(lists.outView(0, 3).size(), 0u);
  // Into item 1, item 0 comes at zero and so stands first; items 2 and 3 follow at 5 each, in
  // offering order.
  EXPECT_EQ(itemsOf(lists.inView(1, 2)), (std::vector<std::uint64_t>{0, 2, 3}));

  const std::uint32_t before = ctx.random.state();
  const NeighborCursor one = lists.randomCursor(ctx.random, 0, CandidateLists::kColocated);
  // A view of one entry has a single possible start, so the cursor takes offset 0 without a draw.
  // The empty view below does the same.
  EXPECT_EQ(one.start(), 0u);
  EXPECT_EQ(ctx.random.state(), before);
  EXPECT_EQ(walk(one), (std::vector<std::uint64_t>{1}));
  const NeighborCursor none = lists.randomInCursor(ctx.random, 0, CandidateLists::kColocated);
  EXPECT_EQ(none.end(), 0u);
  EXPECT_EQ(ctx.random.state(), before);
  (void)lists.randomCursor(ctx.random, 0, CandidateLists::kBoth);
  // The view of both parts has three entries and so a real choice of start, which moves the
  // generator on.
  EXPECT_NE(ctx.random.state(), before);
}

TEST(CandidateListsTest, RandomNeighboursComeFromBothParts) {
  struct Case {
    const char* name;
    Matrix m;
    bool grouped;
  };
  const Case cases[] = {
      {"grouped", {{0, 0, 0, 1, 2}, {0, 0, 0, 1, 2}, {0, 0, 0, 1, 2}, {1, 1, 1, 0, 3}, {2, 2, 2, 3, 0}}, true},
      {"per item", {{0, 0, 0, 1, 2}, {9, 0, 9, 9, 9}, {9, 9, 0, 9, 9}, {9, 9, 9, 0, 9}, {9, 9, 9, 9, 0}}, false},
  };
  // In the second matrix items 1 and 2 are at zero from item 0, but the way back costs 9, so the
  // relation is not symmetric and the per-item lists are kept. Both storage forms must offer the
  // same neighbours.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Context ctx;
    MatrixDistance distance(c.m);
    CandidateLists lists(distance);
    lists.build(ctx.dag, ctx.random, settings(5));
    ASSERT_EQ(lists.grouped(), c.grouped);
    std::set<std::int64_t> outs;
    // Many draws for four possible partners, so that each of them turns up. Item 0 itself must
    // not, although the group list of the first case contains it.
    for (int draw = 0; draw < 400; ++draw) outs.insert(lists.randomOutNeighbor(ctx.random, 0));
    EXPECT_EQ(outs, (std::set<std::int64_t>{1, 2, 3, 4}));
    std::set<std::int64_t> ins;
    // Item 3 has no partner at zero in either matrix, so its in-neighbours come from the nearest
    // part alone.
    for (int draw = 0; draw < 400; ++draw) ins.insert(lists.randomInNeighbor(ctx.random, 3));
    EXPECT_EQ(ins, (std::set<std::int64_t>{0, 1, 2, 4}));
  }
}

TEST(CandidateListsTest, InNeighbourTestReadsColocatedAndNearestParts) {
  // 1 -> 0 at zero (0 is reached from 1 at no cost), 2 -> 0 nearest with limit 1;
  // 3 -> 0 pushed out by 2.
  const Matrix m = {{0, 7, 7, 7}, {0, 0, 7, 7}, {1, 7, 0, 7}, {2, 7, 7, 0}};
  Context ctx;
  MatrixDistance distance(m);
  CandidateLists lists(distance);
  // The limit of 1 does not count colocated entries, so item 0 keeps both 1 (at zero) and 2 (the
  // nearest) as in-neighbours.
  lists.build(ctx.dag, ctx.random, settings(4, 1));
  ASSERT_FALSE(lists.grouped());
  EXPECT_TRUE(lists.isInNeighbor(ctx.dag, 1, 0));
  EXPECT_TRUE(lists.isInNeighbor(ctx.dag, 2, 0));
  EXPECT_FALSE(lists.isInNeighbor(ctx.dag, 3, 0));
  // Items 0, 2 and 3 all reach item 1 at 7. With room for one entry the first offered, item 0,
  // stays, so the last check finds that 2 is not a neighbour.
  EXPECT_TRUE(lists.isInNeighbor(ctx.dag, 0, 1));
  EXPECT_FALSE(lists.isInNeighbor(ctx.dag, 2, 1));
}

// Straight-line distances between random points of a square: symmetric, zero on the diagonal, and
// reproducible from two coordinates per item, which is what the embedding needs in order to fit.
Matrix planarMatrix(RandomGenerator& gen, std::size_t n) {
  std::vector<std::pair<double, double>> p(n);
  for (auto& q : p) q = {gen.uniform(0, 1000), gen.uniform(0, 1000)};
  Matrix m(n, std::vector<double>(n));
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) m[i][j] = std::hypot(p[i].first - p[j].first, p[i].second - p[j].second);
  }
  return m;
}

// With a per-item budget below n the build samples: guided by the plane
// when the embedding fits (a NaN error counts as fitting), at random
// otherwise. Ten items, one evaluation each: random sampling leaves at
// most one entry per item, the 2-d tree offers all of them.
TEST(CandidateListsTest, EmbeddingErrorChoosesTheSampling) {
  RandomGenerator gen(5);
  const Matrix base = planarMatrix(gen, 10);
  // Fills `out` with each item's nearest list and returns the length of the longest. Each call
  // makes its own Context, so all builds start from the same random state.
  const auto build = [](const Matrix& m, bool kdTree, std::vector<Entries>& out) {
    Context ctx;
    MatrixDistance distance(m);
    CandidateLists lists(distance);
    lists.build(ctx.dag, ctx.random, settings(1, 25, kdTree));
    EXPECT_FALSE(lists.complete());
    out.clear();
    std::size_t most = 0;
    for (std::size_t i = 0; i < 10; ++i) {
      out.push_back(entriesOf(lists.nearestOut()[i]));
      most = std::max(most, out.back().size());
    }
    return most;
  };

  std::vector<Entries> lists;
  // The same matrix and budget with the tree switched off and on: at most one entry per item
  // against all nine partners.
  EXPECT_LE(build(base, false, lists), 1u);
  EXPECT_EQ(build(base, true, lists), 9u);

  Matrix nanError = base;
  nanError[0][1] = kNaN;  // the first reference distance: every coordinate is lost
  // The build still goes through the tree. The longest list keeps nine entries because just one
  // direction of one pair is NaN; item 0 alone loses a partner.
  EXPECT_EQ(build(nanError, true, lists), 9u);
  EXPECT_EQ(lists[0].size(), 8u);  // all but itself and the NaN pair

  Matrix infiniteError = base;
  // Item 5 is put out of reach of items 0 and 1. Unlike a NaN error, an infinite one counts as not
  // fitting, so the build falls back to random sampling.
  infiniteError[0][5] = infiniteError[1][5] = kInf;
  std::vector<Entries> fallback;
  EXPECT_LE(build(infiniteError, true, fallback), 1u);
  // The same draws as a build without the tree.
  build(infiniteError, false, lists);
  // Both builds start from the same seed, so a rejected embedding that had used up random numbers
  // could show here as different lists.
  EXPECT_EQ(fallback, lists);
}

TEST(CandidateListsTest, PlanarDistancesAreSampledThroughTheTree) {
  RandomGenerator gen(31);
  // More items than the hundred points the tree returns, so the tree really has to choose; with
  // fewer it would simply offer everything.
  const std::size_t n = 150;
  const Matrix m = planarMatrix(gen, n);
  Context ctx;
  MatrixDistance distance(m);
  CandidateLists lists(distance);
  // Budget 2 is far below 150 items, which makes this a sampled build, yet each list must still
  // hold the true ten nearest.
  lists.build(ctx.dag, ctx.random, settings(2, 10));
  ASSERT_FALSE(lists.complete());
  // The embedding is exact up to rounding: each item meets its own ten
  // nearest among the hundred points the tree returns.
  for (std::size_t i = 0; i < n; ++i) {
    Entries expected;
    for (std::size_t j = 0; j < n; ++j) {
      if (j != i) expected.emplace_back(j, m[i][j]);
    }
    std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    expected.resize(10);
    EXPECT_EQ(entriesOf(lists.nearestOut()[i]), expected) << "item " << i;
  }
  // One evaluation per item and reference, then one per offered pair.
  EXPECT_LT(distance.evaluations.size(), n * 100 + 4 * n);
}

// Small structures: nothing to divide by, no reference to read. The
// zero pair is checked back by evaluation (two more lookups).
TEST(CandidateListsTest, StructuresOfFewerThanThreeItemsAreBuiltCompletely) {
  struct Case {
    Matrix m;
    std::size_t evaluations;
    bool complete;
    std::vector<std::vector<std::uint64_t>> bothOut;
  };
  // With two items at zero, two lookups fill the lists and two more check the pair, 4 in all; each
  // view is then the group list, the item included. Distances 3 and 4 leave nothing to check, so 2
  // lookups are enough. No items at all counts as neither complete nor grouped.
  const Case cases[] = {
      {{}, 0, false, {}},
      {{{0}}, 0, true, {{}}},
      {{{0, 0}, {0, 0}}, 4, true, {{0, 1}, {0, 1}}},
      {{{0, 3}, {4, 0}}, 2, true, {{1}, {0}}},
  };
  for (const Case& c : cases) {
    for (const bool kdTree : {true, false}) {
      SCOPED_TRACE(::testing::Message() << c.m.size() << " items, tree " << kdTree);
      Context ctx;
      MatrixDistance distance(c.m);
      CandidateLists lists(distance);
      // Even a budget of 0 gives complete lists at these sizes, with the tree on or off.
      lists.build(ctx.dag, ctx.random, settings(0, 25, kdTree));
      EXPECT_EQ(lists.complete(), c.complete);
      // None of these matrices has a zero in one direction alone, so each complete build is also a
      // grouped one.
      EXPECT_EQ(lists.grouped(), c.complete);
      EXPECT_EQ(distance.evaluations.size(), c.evaluations);
      for (std::uint64_t i = 0; i < c.m.size(); ++i) EXPECT_EQ(itemsOf(lists.outView(i, CandidateLists::kBoth)), c.bothOut[i]);
    }
  }
}

// ---------------------------------------------------------------------------
// The set over a registry of distances

using testing_collections::CollectionContext;
using testing_collections::CollectionModel;
using testing_collections::CollectionSpec;

// Two list decisions, which the tests address as 0 and 1 when they map distances to them.
CollectionModel twoLists() {
  CollectionModel m;
  m.nbValues = 6;
  m.collections.push_back(CollectionSpec{true, std::nullopt, {}, {}});
  m.collections.push_back(CollectionSpec{true, std::nullopt, {}, {}});
  return m;
}

MatrixDistance& addDistance(RoutingDistances& registry, std::unique_ptr<MatrixDistance> d,
                            std::vector<NodeIndex> lists) {
  // The reference is taken before the pointer is moved. Moving a unique_ptr leaves the object in
  // place, so the reference stays valid for as long as the registry holds the distance.
  MatrixDistance& held = *d;
  const std::uint32_t id = registry.addDistance(std::move(d));
  for (const NodeIndex list : lists) registry.mapListToDistance(list, id);
  return held;
}

// Distances without items and family-0 ones that name no route dimension
// get no lists; every
// distance stops caching once the lists are built.
TEST(CandidateListsTest, SetServesEachListDecisionWithItsDistancesLists) {
  CollectionContext ctx(twoLists());
  RoutingDistances registry;
  MatrixDistance& a = addDistance(registry, std::make_unique<MatrixDistance>(6, 1, false), {0, 1});
  MatrixDistance& empty = addDistance(registry, std::make_unique<MatrixDistance>(0, 1, false), {1});
  MatrixDistance& dimension = addDistance(registry, std::make_unique<MatrixDistance>(6, 1, false, 0), {0});
  MatrixDistance& d = addDistance(registry, std::make_unique<MatrixDistance>(6, 1, false), {1});
  // Declared after the registry and so destroyed before it. While the set lives, the distances
  // point to lists that it owns.
  const CandidateListsSet set(ctx.dag(), registry, CandidateListsSet::Settings{});

  // Just `a` and `d` get lists, in the order they were added. The indices below refer to this
  // vector, not to the ids the registry handed out, so `d` is 1 although three distances were
  // added before it.
  ASSERT_EQ(set.lists().size(), 2u);
  EXPECT_EQ(a.candidateLists(), set.lists()[0].get());
  EXPECT_EQ(d.candidateLists(), set.lists()[1].get());
  EXPECT_EQ(empty.candidateLists(), nullptr);
  EXPECT_EQ(dimension.candidateLists(), nullptr);
  EXPECT_TRUE(empty.evaluations.empty());
  EXPECT_EQ(set.listsOfListDecision(0), (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(set.listsOfListDecision(1), (std::vector<std::uint32_t>{0, 1}));
  // A decision with no distance mapped to it gets an empty answer.
  EXPECT_TRUE(set.listsOfListDecision(2).empty());
  // Caching is stopped for the two distances without lists as well, once for each.
  for (const MatrixDistance* x : {&a, &empty, &dimension, &d}) EXPECT_EQ(x->freezes, 1);
  EXPECT_TRUE(set.lists()[0]->complete());
  EXPECT_EQ(set.lists()[0]->nearestOut()[3].size(), 5u);
}

// Distances derived from one route dimension element with one size share
// the lists built over the first of them, which serve every list decision
// of any of them; they come after the lists of the other distances.
TEST(CandidateListsTest, DimensionDistancesOfOneElementShareTheirLists) {
  CollectionContext ctx(twoLists());
  TimeWindowsFixedFields first;
  // The two elements differ just in this duration. They are declared before the registry, so they
  // outlive the distances built on them.
  first.constantDuration = 2;
  TimeWindowsFixedFields second;
  second.constantDuration = 3;
  RoutingDistances registry;
  auto add = [&registry](std::unique_ptr<DistanceFixedFields> d, NodeIndex list) {
    DistanceFixedFields* held = d.get();
    registry.mapListToDistance(list, registry.addDistance(std::move(d)));
    return held;
  };
  // a0 and a1 share element, size and type but belong to different decisions; b has the same size
  // over the other element; u is built on a0 but is not itself a dimension distance.
  DistanceFixedFields* a0 = add(std::make_unique<TimeWindowsDistanceFixedFields>(6, first), 0);
  DistanceFixedFields* a1 = add(std::make_unique<TimeWindowsDistanceFixedFields>(6, first), 1);
  DistanceFixedFields* b = add(std::make_unique<TimeWindowsDistanceFixedFields>(6, second), 1);
  DistanceFixedFields* u = add(std::make_unique<UndirectedDistanceFixedFields>(*a0), 0);
  const CandidateListsSet set(ctx.dag(), registry, CandidateListsSet::Settings{});

  ASSERT_EQ(set.lists().size(), 3u);
  // u was added last, yet its lists come first because those of the dimension distances are placed
  // after the rest.
  EXPECT_EQ(&set.lists()[0]->distance(), u);
  EXPECT_EQ(&set.lists()[1]->distance(), a0);
  EXPECT_EQ(&set.lists()[2]->distance(), b);
  EXPECT_EQ(u->candidateLists(), set.lists()[0].get());
  EXPECT_EQ(a0->candidateLists(), set.lists()[1].get());
  // a1 gets no lists of its own but points to those built over a0.
  EXPECT_EQ(a1->candidateLists(), set.lists()[1].get());
  EXPECT_EQ(b->candidateLists(), set.lists()[2].get());
  // Decision 0 has u (lists 0) and a0 (lists 1). Decision 1 has a1, which leads to the shared
  // lists 1, and b with lists 2.
  EXPECT_EQ(set.listsOfListDecision(0), (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(set.listsOfListDecision(1), (std::vector<std::uint32_t>{1, 2}));
  // Every pair costs the service of its first item: 2 for the first element.
  EXPECT_TRUE(set.lists()[1]->complete());
  ASSERT_EQ(set.lists()[1]->nearestOut()[3].size(), 5u);
  EXPECT_EQ(set.lists()[1]->nearestOut()[3].entries()[0].distance, 2.0);
}

// The budget per item is the evaluation limit over the summed cost of one
// item's evaluations (plus a surcharge for external functions); a zero
// cost builds every pair.
TEST(CandidateListsTest, SetSharesTheEvaluationBudget) {
  struct Case {
    std::int64_t limit;
    std::uint32_t cost;
    bool external;
    bool complete;
  };
  // Both distances have 10 items, so a budget of 10 per item is complete and 9 is not. The
  // division rounds down: 199 / 20 gives 9, and so does 10199 / 1020. With cost 0 there is nothing
  // to divide by, and a negative limit leaves just a sampled build.
  const Case cases[] = {
      {200, 1, false, true},      // 200 / (10 + 10) = 10 = n
      {199, 1, false, false},     // 9
      {0, 0, false, true},        // nothing to pay for
      {-5, 1, false, false},      // no budget
      {10200, 1, true, true},     // 10200 / (101 * 10 + 10) = 10
      {10199, 1, true, false},    // 9
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "limit " << c.limit << " cost " << c.cost << " external " << c.external);
    CollectionContext ctx(twoLists());
    RoutingDistances registry;
    // The external flag is set on the first distance alone, but its surcharge lowers the budget of
    // both.
    addDistance(registry, std::make_unique<MatrixDistance>(10, c.cost, c.external), {0});
    addDistance(registry, std::make_unique<MatrixDistance>(10, c.cost, false), {1});
    // This local variable hides the settings() helper of the same name, which builds the options
    // of a single CandidateLists.
    CandidateListsSet::Settings settings;
    settings.evaluationLimit = c.limit;
    const CandidateListsSet set(ctx.dag(), registry, settings);
    ASSERT_EQ(set.lists().size(), 2u);
    // One budget per item for all distances.
    EXPECT_EQ(set.lists()[0]->complete(), c.complete);
    EXPECT_EQ(set.lists()[1]->complete(), c.complete);
  }
}

// The routing structure reads the build settings from the parameters.
TEST(CandidateListsTest, RoutingStructureBuildsTheListsWithTheParameters) {
  CollectionContext ctx(twoLists());
  const CollectionVarFixedFields fields(ctx.kernel(), {}, {});
  RoutingStructure routing(fields);
  // The lists do not exist until buildCandidateLists is called, which happens below once the
  // distance has been registered.
  EXPECT_EQ(routing.candidateLists(), nullptr);
  Matrix m(6, std::vector<double>(6));
  for (std::size_t i = 0; i < 6; ++i) {
    // Each value spells out its row and column, so out lists and in lists cannot be mistaken for
    // each other: from 3 to 1 costs 31, from 1 to 3 costs 13. No pair of distinct items is at
    // zero.
    for (std::size_t j = 0; j < 6; ++j) m[i][j] = i == j ? 0.0 : static_cast<double>(10 * i + j);
  }
  MatrixDistance& distance = addDistance(routing.distances(), std::make_unique<MatrixDistance>(m), {1});
  BParameters parameters(nullptr);
  // The parameters are registered before one of them is set by name.
  parameters.registerParameters();
  parameters.setInt("nearestNeighborLimit", 2);
  routing.buildCandidateLists(ctx.dag(), parameters);

  ASSERT_NE(routing.candidateLists(), nullptr);
  const CandidateListsSet& set = *routing.candidateLists();
  ASSERT_EQ(set.lists().size(), 1u);
  EXPECT_EQ(distance.candidateLists(), set.lists()[0].get());
  EXPECT_EQ(set.listsOfListDecision(1), (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(distance.freezes, 1);
  const CandidateLists& lists = *set.lists()[0];
  // The value set by name above has reached the lists.
  EXPECT_EQ(lists.limit(), 2);
  EXPECT_TRUE(lists.complete());
  // Row 3 gives the two cheapest ways out, 30 and 31; column 3 gives the two cheapest ways in, 3
  // and 13. The limit of 2 cuts off the other three partners in both directions.
  EXPECT_EQ(entriesOf(lists.nearestOut()[3]), (Entries{{0, 30}, {1, 31}}));
  EXPECT_EQ(entriesOf(lists.nearestIn()[3]), (Entries{{0, 3}, {1, 13}}));
}

}  // namespace candidate_lists_test
}  // namespace vorlan
