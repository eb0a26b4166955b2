/*
 * Checks the running weight totals kept along a list and the position recorded as the first one
 * above the capacity. Each test writes a list into the solution, calls build for its totals, then
 * writes the longer list and calls insert to bring the totals up to date. The overflow position
 * carries over from one insertion to the next, so the tests compare it with its value before the
 * call as well as with the totals. Fixed cases cover the edges, refused calls must leave the
 * totals alone, and random insertions are held against sums recomputed from scratch.
 */
#include "localsearch/collections/packing/CumulativeListWeights.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "localsearch/kernel/IntersectionModel.h"
#include "localsearch/routing/DimensionElements.h"

namespace vorlan {
namespace cumulative_list_weights_test {

using testing_intersection::IntersectionContext;
using testing_intersection::kInt;

// Stands for no known overflow, in the expectations before and after an insertion.
constexpr std::int64_t kNone = CumulativeListWeights::kNoOverflow;

// A list over 0 .. 9 (node 0).
IntersectionContext listModel() {
  return IntersectionContext({{kind::kList, kInt, 0, 9, {}, {}, testing_at::listDomain(0, 10)}});
}

// The pointer is stored, not the weights, so the vector has to outlive the dimension and whatever
// reads through it.
void setWeights(PickUpAndDeliveryWeightFixedFields& d, const std::vector<double>* weights, double capacity) {
  d.weightTable = weights;
  d.capacity = capacity;
}

// Turns totals into text so that a failure prints whole lists. The stream keeps six significant
// digits, which is exact for the small whole numbers used here.
std::string show(const std::vector<double>& v) {
  std::ostringstream os;
  for (double x : v) os << x << " ";
  return os.str();
}

// The list and the overflow position before an insertion, and the totals and overflow position
// expected after it. The position may equal the list's length, which appends.
struct InsertCase {
  const char* name;
  std::vector<std::int64_t> list;  // before the insertion
  std::uint32_t position, element;
  std::int64_t overflowBefore;
  std::vector<double> totals;  // after
  std::int64_t overflowAfter;
};

// Worked case: {1, 9, 5} weighs 2 each, so the totals are 2, 4, 6. Inserting value 7 of weight 1
// at 0 gives 1, 3, 5, 7, and position 3 is the first above 6.
TEST(CumulativeListWeightsTest, AnInsertionShiftsAndRaisesTheLaterTotalsAndFindsTheFirstOverflow) {
  // Weights of the values 0 .. 9; capacity 6.
  const std::vector<double> weights = {1, 2, 0, -3, 5, 2, 1, 1, 6, 2};
  // The search for an overflow starts behind the inserted element. Inserting value 8 at 1 gives 2,
  // 8, 10, 12: the 8 at position 1 is already above 6, yet the position reported is 2.
  const std::vector<InsertCase> cases = {
      {"at the end one total is appended", {0, 1}, 2, 6, kNone, {1, 3, 4}, kNone},
      {"weight 0 shifts the totals unchanged", {0, 1, 6}, 1, 2, kNone, {1, 1, 3, 4}, kNone},
      {"a negative weight lowers the later totals", {4, 0}, 0, 3, kNone, {-3, 2, 3}, kNone},
      {"a negative weight in the middle", {1, 9, 5}, 1, 3, kNone, {2, -1, 1, 3}, kNone},
      {"a heavy element at 0 overflows the last position", {1, 9, 5}, 0, 7, kNone, {1, 3, 5, 7}, 3},
      {"a heavier one overflows from position 1", {1, 9, 5}, 0, 4, kNone, {5, 7, 9, 11}, 1},
      {"a total equal to the capacity is no overflow", {1, 9}, 0, 5, kNone, {2, 4, 6}, kNone},
      {"no overflow keeps a known one", {0, 1}, 1, 6, 7, {1, 2, 4}, 7},
      {"an overflow replaces a known later one", {1, 9, 5}, 1, 8, 3, {2, 8, 10, 12}, 2},
      {"an overflow replaces a known earlier one", {1, 9, 5, 6}, 2, 4, 1, {2, 4, 9, 11, 12}, 3},
      {"into an empty list", {}, 0, 8, kNone, {6}, kNone},
  };
  for (const InsertCase& c : cases) {
    SCOPED_TRACE(c.name);
    IntersectionContext m = listModel();
    PickUpAndDeliveryWeightFixedFields dimension;
    setWeights(dimension, &weights, 6);
    CumulativeListWeights cumul(*m.dag, &dimension);
    m.writeList(0, c.list);
    cumul.build(0);
    ASSERT_EQ(cumul.prefixWeights().size(), c.list.size());
    // build does not look for overflows: the list {1, 9, 5, 6} has the total 7 above the capacity
    // 6 and still starts at kNone.
    ASSERT_EQ(cumul.firstOverflow(), kNone);
    // Puts a known overflow in place, so the cases can tell a kept position from a replaced one.
    // The 7 of one case lies beyond its three elements and must survive untouched.
    cumul.setFirstOverflow(c.overflowBefore);
    std::vector<std::int64_t> after = c.list;
    after.insert(after.begin() + c.position, c.element);
    m.writeList(0, after);
    cumul.insert(0, c.position, c.element);
    EXPECT_EQ(show(cumul.prefixWeights()), show(c.totals));
    EXPECT_EQ(cumul.firstOverflow(), c.overflowAfter);
  }
}

TEST(CumulativeListWeightsTest, AnElementWithoutAWeightOrAPositionPastTheTotalsIsRefused) {
  const std::vector<double> weights = {1, 2, 3};
  IntersectionContext m = listModel();
  PickUpAndDeliveryWeightFixedFields dimension;
    setWeights(dimension, &weights, 10);
  CumulativeListWeights cumul(*m.dag, &dimension);
  m.writeList(0, {0, 1});
  cumul.build(0);
  m.writeList(0, {0, 1, 5});
  // Position 2 is a valid append, so this throw comes from element 5, for which the three weights
  // have no entry.
  EXPECT_THROW(cumul.insert(0, 2, 5), std::out_of_range);
  // Element 2 has a weight; here it is position 3 that lies past the two totals.
  EXPECT_THROW(cumul.insert(0, 3, 2), std::out_of_range);
  // Both refusals come before any change: the totals are still those of {0, 1}.
  EXPECT_EQ(show(cumul.prefixWeights()), show({1, 3}));
}

// Random insertions into random lists: after each, the totals equal the
// sums recomputed from the list, and firstOverflow is the first position
// after the insertion whose total passes the capacity when there is one,
// else what it was.
TEST(CumulativeListWeightsTest, RandomInsertionsEqualARecomputation) {
  // The fixed seed repeats the same draws from run to run.
  std::mt19937 random(20261231);
  auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  int overflows = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<double> weights(10);
    // Whole-number weights keep the sums in double exact, so the totals can be compared as text.
    for (double& w : weights) w = draw(-4, 6);
    const double capacity = draw(0, 12);
    IntersectionContext m = listModel();
    PickUpAndDeliveryWeightFixedFields dimension;
    setWeights(dimension, &weights, capacity);
    CumulativeListWeights cumul(*m.dag, &dimension);
    std::vector<std::int64_t> list;
    // Values not yet in the list. Taking from here keeps a value from entering twice.
    std::vector<std::int64_t> absent = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::shuffle(absent.begin(), absent.end(), random);
    for (int k = draw(0, 3); k > 0; --k) {
      list.push_back(absent.back());
      absent.pop_back();
    }
    m.writeList(0, list);
    cumul.build(0);
    std::ostringstream history;
    history << "weights " << show(weights) << "capacity " << capacity << "\n";
    // Starting from up to three elements, each round inserts until all ten are in, which makes 7
    // to 10 insertions.
    while (!absent.empty()) {
      const auto position = static_cast<std::uint32_t>(draw(0, static_cast<int>(list.size())));
      const std::int64_t element = absent.back();
      absent.pop_back();
      list.insert(list.begin() + position, element);
      m.writeList(0, list);
      // Has to be read before insert, which may overwrite it; it is the expected result when no
      // later total passes the capacity.
      const std::int64_t before = cumul.firstOverflow();
      cumul.insert(0, position, static_cast<std::uint32_t>(element));
      history << "insert " << element << " at " << position << "\n";
      SCOPED_TRACE(history.str());
      std::vector<double> totals;
      double total = 0;
      for (std::int64_t v : list) totals.push_back(total += weights[static_cast<std::size_t>(v)]);
      std::int64_t expected = before;
      for (std::size_t i = position + 1; i < list.size(); ++i) {
        if (totals[i] > capacity) {
          expected = static_cast<std::int64_t>(i);
          break;
        }
      }
      ASSERT_EQ(show(cumul.prefixWeights()), show(totals));
      ASSERT_EQ(cumul.firstOverflow(), expected);
      overflows += expected != before ? 1 : 0;
    }
  }
  // Counts the insertions that changed the overflow position. Among the 2100 to 3000 insertions
  // more than 100 must do so, or the comparison above would hardly exercise the search.
  EXPECT_GT(overflows, 100);
}

}  // namespace cumulative_list_weights_test
}  // namespace vorlan
