// Draws against another collection's value: what each may return, the
// refusal before any draw when the other collection is too small, and on
// random contents every returned value checked against the contents.
#include "localsearch/collections/editing/OtherCollectionSampling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"

namespace vorlan::other_collection_sampling_test {

using testing_collections::CollectionContext;
using testing_collections::CollectionModel;
using testing_collections::Tie;
using testing_collections::tiedModel;

TEST(OtherCollectionSamplingTest, AddableAndRemovableAgainstTheOtherValue) {
  CollectionModel m = tiedModel(2, 8, Tie::None);
  m.collections[0].forbidden = {4};
  m.collections[0].needed = {1};
  CollectionContext context(m);
  context.assign({{0, 1, 2}, {1, 2, 3, 4, 5}});
  CollectionVarFixedFields fields(context.kernel(), {}, {});
  const NodeIndex a = context.collection(0);
  const NodeIndex b = context.collection(1);
  const OtherCollectionFilter intoA{&fields, a, b};
  ASSERT_EQ(context.content(0), (std::vector<std::int64_t>{0, 1, 2}));
  ASSERT_EQ(context.content(1), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
  // Each slot probes from its own random start, so a draw may miss values
  // an earlier slot skipped; what it returns is always right.
  std::uint32_t found = 0;
  for (std::uint32_t seed = 0; seed < 100; ++seed) {
    RandomGenerator random(seed);
    // In b, not in a, not forbidden in a: 3 and 5.
    std::vector<std::uint32_t> two(2);
    if (sampleAddableFromOther(context.dag(), a, random, intoA, two)) {
      ++found;
      EXPECT_EQ(std::set<std::uint32_t>(two.begin(), two.end()), (std::set<std::uint32_t>{3, 5}));
    }
    std::vector<std::uint32_t> three(3);
    EXPECT_FALSE(sampleAddableFromOther(context.dag(), a, random, intoA, three));
    // In a, in b, not needed in a: 2 only, which one slot always finds.
    std::vector<std::uint32_t> one(1);
    ASSERT_TRUE(sampleRemovableInOther(context.dag(), b, random, OtherCollectionFilter{&fields, a, a}, one));
    EXPECT_EQ(one[0], 2u);
  }
  EXPECT_GT(found, 0u);
  // b holds five values: six are refused before any draw.
  RandomGenerator random(5);
  std::vector<std::uint32_t> six(6);
  EXPECT_FALSE(sampleAddableFromOther(context.dag(), a, random, intoA, six));
  EXPECT_FALSE(sampleRemovableInOther(context.dag(), a, random, intoA, six));
  EXPECT_EQ(random.state(), RandomGenerator(5).state());
}

TEST(OtherCollectionSamplingTest, RandomContentsAgainstAScan) {
  std::mt19937 rng(77);
  for (int round = 0; round < 200; ++round) {
    const std::uint32_t n = 2 + rng() % 10;
    CollectionModel m = tiedModel(2, n, Tie::None);
    std::vector<std::vector<std::int64_t>> contents(2);
    for (std::uint32_t v = 0; v < n; ++v) {
      if (rng() % 2) contents[0].push_back(v);
      if (rng() % 2) contents[1].push_back(v);
      if (rng() % 5 == 0) m.collections[0].forbidden.push_back(v);
      else if (rng() % 5 == 0) m.collections[0].needed.push_back(v);
    }
    SCOPED_TRACE(m.describe());
    CollectionContext context(m);
    context.assign(contents);
    CollectionVarFixedFields fields(context.kernel(), {}, {});
    const NodeIndex a = context.collection(0);
    const NodeIndex b = context.collection(1);
    const auto in = [&](std::uint32_t i, std::uint32_t v) {
      return std::find(contents[i].begin(), contents[i].end(), v) != contents[i].end();
    };
    const auto listed = [](const std::vector<std::int64_t>& l, std::uint32_t v) {
      return std::find(l.begin(), l.end(), v) != l.end();
    };
    std::uint32_t addable = 0;
    std::uint32_t removable = 0;
    for (std::uint32_t v = 0; v < n; ++v) {
      addable += in(1, v) && !in(0, v) && !listed(m.collections[0].forbidden, v) ? 1 : 0;
      removable += in(1, v) && in(0, v) && !listed(m.collections[0].needed, v) ? 1 : 0;
    }
    for (std::uint32_t k = 1; k <= 3; ++k) {
      RandomGenerator random(static_cast<std::uint32_t>(round * 5 + k));
      std::vector<std::uint32_t> out(k);
      const OtherCollectionFilter filter{&fields, a, b};
      if (sampleAddableFromOther(context.dag(), a, random, filter, out)) {
        EXPECT_EQ(std::set<std::uint32_t>(out.begin(), out.end()).size(), k);
        for (const std::uint32_t v : out) {
          EXPECT_TRUE(in(1, v) && !in(0, v) && !listed(m.collections[0].forbidden, v)) << v;
        }
      } else if (k == 1) {
        EXPECT_EQ(addable, 0u);
      }
      if (sampleRemovableInOther(context.dag(), a, random, filter, out)) {
        EXPECT_EQ(std::set<std::uint32_t>(out.begin(), out.end()).size(), k);
        for (const std::uint32_t v : out) EXPECT_TRUE(in(1, v) && in(0, v) && !listed(m.collections[0].needed, v)) << v;
      } else if (k == 1) {
        EXPECT_EQ(removable, 0u);
      }
    }
  }
}

}  // namespace vorlan::other_collection_sampling_test
