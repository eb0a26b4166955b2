/*
 * Runs the element walks over small hand-built sets and ranges, collects what the callback
 * receives in a vector and compares it, order included, with a literal list. The field structs
 * hold only pointers to locals of the loop body or to the case itself, so those have to stay alive
 * until the walk returns. For ranges, the returned flag is checked too, and addRangeMembers runs
 * on the same cases so that both walks have to agree.
 */
#include "localsearch/kernel/collections/CollectionElementVisitors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace vorlan {
namespace collection_element_visitors_test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Resizes before setting any bit, so every member has to be below n; the cases go up to 66 with n
// = 70.
KernelBitset bitsOf(std::uint32_t n, const std::vector<std::uint32_t>& members) {
  KernelBitset bits;
  bits.resize(n);
  for (std::uint32_t v : members) bits.set(v);
  return bits;
}

struct SetCase {
  std::vector<std::uint32_t> committed;
  std::vector<std::uint32_t> toggled;  // toggle bits set now
  // May name an element whose toggle bit is clear again, so the walk has to check the bit as well
  // as this list.
  std::vector<std::uint64_t> touched;  // order of the first toggles
  std::vector<double> visited;
};

TEST(CollectionElementVisitorsTest, AToggledSetVisitsTheKeptMembersAscendingThenTheAddedOnesInToggleOrder) {
  const std::vector<SetCase> cases = {
      {{1, 4, 9}, {4, 7}, {4, 7}, {1, 9, 7}},
      {{1, 4, 9}, {4}, {4, 7}, {1, 9}},         // 7 toggled in and out again
      {{}, {}, {}, {}},                         // nothing
      {{0, 31, 32, 63, 64}, {}, {}, {0, 31, 32, 63, 64}},  // word boundaries
      {{2}, {66, 5, 2}, {66, 5, 2}, {66, 5}},   // added in the order of their first toggle
  };
  for (const SetCase& c : cases) {
    const std::uint32_t n = 70;
    const KernelBitset committed = bitsOf(n, c.committed);
    const KernelBitset toggle = bitsOf(n, c.toggled);
    SetDecisionFields set;
    set.committed = &committed;
    set.toggle = &toggle;
    set.touched = &c.touched;
    set.domainSize = &n;
    std::vector<double> seen;
    forEachToggledSetMember(set, [&](double x) { seen.push_back(x); });
    EXPECT_EQ(seen, c.visited);
  }
}

struct RangeCase {
  double start, end;
  bool present;
  // The expected return value: true for an absent or empty range, false for a present one with a
  // NaN or infinite bound.
  bool walked;
  std::vector<double> visited;
};

TEST(CollectionElementVisitorsTest, ARangeVisitsItsIntegersAndNothingWhenAbsentOrUnbounded) {
  const std::vector<RangeCase> cases = {
      {2.7, 5.2, true, true, {2, 3, 4}},
      {2, 5, false, true, {}},  // absent, whatever its bounds
      {-2, 1, true, true, {-2, -1, 0}},
      {3, 3, true, true, {}},
      {0, kInf, true, false, {}},
      {-kInf, 0, true, false, {}},
      {kNaN, 2, true, false, {}},
      {0, 9, true, true, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const RangeCase& c : cases) {
    const bool present = c.present;
    // Both pointers of each pair name the same variable, so the result does not depend on which
    // one is read.
    const RangeFields range{&c.start, &c.start, &c.end, &c.end, &present, &present};
    std::vector<double> seen;
    EXPECT_EQ(forEachRangeMember(range, [&](double x) { seen.push_back(x); }), c.walked) << c.start << " " << c.end;
    EXPECT_EQ(seen, c.visited);
    // The sum instance adds the same elements in the same order.
    double sum = 0.5;
    // Starting from 0.5 shows that the elements are added to the given sum; when the walk is
    // refused the sum has to stay 0.5.
    double expected = 0.5;
    for (double x : c.visited) expected = expected + x;
    EXPECT_EQ(addRangeMembers(range, sum), c.walked);
    EXPECT_EQ(sum, expected);
  }
}

}  // namespace collection_element_visitors_test
}  // namespace vorlan
