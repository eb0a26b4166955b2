// The family helpers of the collection move structure: the disjoint
// families' free values a collection may take, and the values a collection
// of cover families may give up, checked on fixed contents and, on random
// covers, against a scan of the family counts.
#include "localsearch/collections/structure/CollectionFamilyHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"

namespace vorlan::collection_family_helpers_test {

using testing_collections::CollectionContext;
using testing_collections::CollectionModel;
using testing_collections::Tie;
using testing_collections::tiedModel;

struct Helpers {
  CollectionContext context;
  CollectionVarFixedFields fields;
  CollectionGroupCounters counters;
  CollectionCoverFamilies covers;
  Helpers(CollectionModel m, const std::vector<std::vector<std::int64_t>>& contents)
      : context(std::move(m)), fields(context.kernel(), {}, {}) {
    context.assign(contents);
    counters.build(context.dag(), fields);
    covers.build(context.dag(), fields);
  }
  NodeIndex c(std::uint32_t i) const { return context.collection(i); }
};

TEST(CollectionFamilyHelpersTest, OutsideDisjointFamiliesEveryValueIsBelowTheLimit) {
  Helpers h(tiedModel(2, 5, Tie::Partition), {{0, 1}, {2, 3, 4}});
  for (std::uint32_t v = 0; v < 5; ++v) EXPECT_TRUE(h.counters.allBelowLimit(h.c(0), v)) << v;
  RandomGenerator random(3);
  std::vector<std::uint32_t> out(1);
  EXPECT_FALSE(h.counters.pickAddableValues(h.c(0), random, out));
  EXPECT_FALSE(h.covers.pickRemovableValues(h.c(0), random, out));
}

TEST(CollectionFamilyHelpersTest, AddableValuesAreFreeInTheFamilyAndNotForbidden) {
  CollectionModel m = tiedModel(3, 8, Tie::Disjoint);
  m.collections[2].forbidden = {4};
  Helpers h(m, {{0, 1}, {2}, {}});
  for (std::uint32_t v = 0; v < 8; ++v) EXPECT_EQ(h.counters.allBelowLimit(h.c(2), v), v >= 3) << v;
  EXPECT_EQ(h.counters.valueMarks.size(), 8u);

  // Six values from five free ones: false, and the generator untouched.
  RandomGenerator random(11);
  std::vector<std::uint32_t> six(6);
  EXPECT_FALSE(h.counters.pickAddableValues(h.c(2), random, six));
  EXPECT_EQ(random.state(), RandomGenerator(11).state());
  // Five free values, one forbidden in set 2: five cannot be found there,
  // but can in set 1.
  std::vector<std::uint32_t> five(5);
  EXPECT_FALSE(h.counters.pickAddableValues(h.c(2), random, five));
  ASSERT_TRUE(h.counters.pickAddableValues(h.c(1), random, five));
  EXPECT_EQ(std::set<std::uint32_t>(five.begin(), five.end()), (std::set<std::uint32_t>{3, 4, 5, 6, 7}));
  for (std::uint32_t seed = 0; seed < 200; ++seed) {
    RandomGenerator r(seed);
    std::vector<std::uint32_t> out(1 + seed % 4);
    ASSERT_TRUE(h.counters.pickAddableValues(h.c(2), r, out));
    const std::set<std::uint32_t> distinct(out.begin(), out.end());
    EXPECT_EQ(distinct.size(), out.size());
    for (const std::uint32_t v : out) {
      EXPECT_GE(v, 3u);
      EXPECT_NE(v, 4u);
    }
  }
}

TEST(CollectionFamilyHelpersTest, RemovableValuesStayCoveredAndAreNotRequired) {
  CollectionModel m = tiedModel(3, 6, Tie::Cover);
  m.collections[0].needed = {1};
  Helpers h(m, {{0, 1, 2}, {1, 2, 3, 5}, {2, 4, 5}});
  // Set 0: 0 is held once, 1 is required, so only 2 may go.
  for (std::uint32_t seed = 0; seed < 100; ++seed) {
    RandomGenerator r(seed);
    std::vector<std::uint32_t> one(1);
    ASSERT_TRUE(h.covers.pickRemovableValues(h.c(0), r, one));
    EXPECT_EQ(one[0], 2u);
    std::vector<std::uint32_t> two(2);
    EXPECT_FALSE(h.covers.pickRemovableValues(h.c(0), r, two));
  }
  // Set 1: 1, 2 and 5 are held twice or more, 3 once.
  std::set<std::uint32_t> seen;
  for (std::uint32_t seed = 0; seed < 200; ++seed) {
    RandomGenerator r(seed);
    std::vector<std::uint32_t> two(2);
    ASSERT_TRUE(h.covers.pickRemovableValues(h.c(1), r, two));
    EXPECT_NE(two[0], two[1]);
    for (const std::uint32_t v : two) {
      EXPECT_TRUE(v == 1 || v == 2 || v == 5) << v;
      seen.insert(v);
    }
  }
  EXPECT_EQ(seen, (std::set<std::uint32_t>{1, 2, 5}));
}

// Random covers of two overlapping families: each pick holds values the
// collection has, that every cover family of it holds twice or more and
// that it does not require; a single value is found whenever one exists.
TEST(CollectionFamilyHelpersTest, RandomCoversAgainstAScanOfTheCounts) {
  std::mt19937 rng(909);
  for (int round = 0; round < 200; ++round) {
    const std::uint32_t n = 3 + rng() % 8;
    CollectionModel m;
    m.nbValues = n;
    m.collections.resize(4);
    m.families.push_back({{0, 1, 2}, Tie::Cover});
    m.families.push_back({{1, 2, 3}, Tie::Cover});
    std::vector<std::vector<std::int64_t>> contents(4);
    for (std::uint32_t i = 0; i < 4; ++i) {
      for (std::uint32_t v = 0; v < n; ++v) {
        if (rng() % 2 == 0) contents[i].push_back(v);
      }
      if (!contents[i].empty() && rng() % 3 == 0) m.collections[i].needed = {contents[i][rng() % contents[i].size()]};
    }
    SCOPED_TRACE(m.describe());
    Helpers h(m, contents);
    const auto holds = [&](std::uint32_t i, std::uint32_t v) {
      return std::find(contents[i].begin(), contents[i].end(), v) != contents[i].end();
    };
    const auto countIn = [&](const std::vector<std::uint32_t>& members, std::uint32_t v) {
      std::uint32_t k = 0;
      for (const std::uint32_t i : members) k += holds(i, v) ? 1 : 0;
      return k;
    };
    for (std::uint32_t i = 0; i < 4; ++i) {
      std::vector<const std::vector<std::uint32_t>*> families;
      for (const auto& f : m.families) {
        if (std::find(f.members.begin(), f.members.end(), i) != f.members.end()) families.push_back(&f.members);
      }
      const auto removable = [&](std::uint32_t v) {
        if (!holds(i, v)) return false;
        if (std::find(m.collections[i].needed.begin(), m.collections[i].needed.end(), v) !=
            m.collections[i].needed.end()) {
          return false;
        }
        return std::all_of(families.begin(), families.end(), [&](const auto* f) { return countIn(*f, v) >= 2; });
      };
      bool any = false;
      for (std::uint32_t v = 0; v < n; ++v) any = any || removable(v);
      for (std::uint32_t k = 1; k <= 3; ++k) {
        RandomGenerator r(static_cast<std::uint32_t>(round * 7 + k));
        std::vector<std::uint32_t> out(k);
        const bool found = h.covers.pickRemovableValues(h.c(i), r, out);
        if (k == 1) {
          EXPECT_EQ(found, any) << "collection " << i;
        }
        if (!found) continue;
        EXPECT_EQ(std::set<std::uint32_t>(out.begin(), out.end()).size(), k);
        for (const std::uint32_t v : out) EXPECT_TRUE(removable(v)) << "collection " << i << " value " << v;
      }
    }
  }
}

}  // namespace vorlan::collection_family_helpers_test
