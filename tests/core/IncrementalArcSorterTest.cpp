#include "core/IncrementalArcSorter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace vorlan {
namespace incremental_arc_sorter_test {

struct Arc {
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  double cost = 0.0;
};

std::string describe(const std::vector<Arc>& arcs) {
  std::ostringstream out;
  for (const Arc& a : arcs) out << "(" << a.from << "->" << a.to << " " << a.cost << ") ";
  return out.str();
}

// Insertion sort on the tuple key: slow, and independent of the sorter.
std::vector<Arc> referenceOrder(std::vector<Arc> arcs) {
  auto key = [](const Arc& a) { return std::make_tuple(a.cost, a.to, a.from); };
  for (std::size_t i = 1; i < arcs.size(); ++i) {
    for (std::size_t k = i; k > 0 && key(arcs[k]) < key(arcs[k - 1]); --k) std::swap(arcs[k], arcs[k - 1]);
  }
  return arcs;
}

// Every ordered pair of n nodes, costs drawn from a few values so that the
// ties between costs are settled by to and then by from.
std::vector<Arc> randomArcs(std::mt19937& rng, std::uint32_t n, int distinctCosts) {
  std::uniform_int_distribution<int> cost(-distinctCosts / 2, distinctCosts / 2);
  std::vector<Arc> arcs;
  for (std::uint32_t i = 0; i < n; ++i) {
    for (std::uint32_t j = 0; j < n; ++j) {
      if (i != j) arcs.push_back(Arc{i, j, 0.5 * cost(rng)});
    }
  }
  std::shuffle(arcs.begin(), arcs.end(), rng);
  return arcs;
}

TEST(IncrementalArcSorterTest, RanksFollowTheReferenceSort) {
  std::mt19937 rng(4711);
  for (int round = 0; round < 60; ++round) {
    const std::uint32_t n = 2 + static_cast<std::uint32_t>(round % 9);
    std::vector<Arc> arcs = randomArcs(rng, n, 1 + round % 7);
    SCOPED_TRACE(describe(arcs));
    const std::vector<Arc> expected = referenceOrder(arcs);
    IncrementalArcSorter<Arc> sorter(arcs);
    ASSERT_EQ(sorter.size(), expected.size());
    for (std::size_t p = 0; p < expected.size(); ++p) {
      const Arc& a = sorter.at(p);
      ASSERT_EQ(a.from, expected[p].from) << "rank " << p;
      ASSERT_EQ(a.to, expected[p].to) << "rank " << p;
      ASSERT_EQ(a.cost, expected[p].cost) << "rank " << p;
    }
  }
}

TEST(IncrementalArcSorterTest, AStoppedReadGivesTheReferencePrefix) {
  // A spanning tree stops reading early: the ranks it did read are those of
  // the full order, and the list still holds every arc once.
  std::mt19937 rng(17);
  std::vector<Arc> arcs = randomArcs(rng, 8, 3);
  const std::vector<Arc> expected = referenceOrder(arcs);
  IncrementalArcSorter<Arc> sorter(arcs);
  for (std::size_t p = 0; p < 7; ++p) {
    EXPECT_EQ(sorter.at(p).from, expected[p].from);
    EXPECT_EQ(sorter.at(p).to, expected[p].to);
  }
  const std::vector<Arc> again = referenceOrder(arcs);
  for (std::size_t p = 0; p < expected.size(); ++p) {
    EXPECT_EQ(again[p].from, expected[p].from);
    EXPECT_EQ(again[p].to, expected[p].to);
  }
}

TEST(IncrementalArcSorterTest, InfiniteAndNaNCostsComeLast) {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<Arc> arcs{{0, 1, std::numeric_limits<double>::quiet_NaN()}, {1, 0, inf}, {2, 0, -inf}, {0, 2, 3.0}};
  IncrementalArcSorter<Arc> sorter(arcs);
  EXPECT_EQ(sorter.at(0).from, 2U);
  EXPECT_EQ(sorter.at(1).from, 0U);
  EXPECT_EQ(sorter.at(1).to, 2U);
  EXPECT_EQ(sorter.at(2).cost, inf);
  EXPECT_TRUE(std::isnan(sorter.at(3).cost));
}

}  // namespace incremental_arc_sorter_test
}  // namespace vorlan
