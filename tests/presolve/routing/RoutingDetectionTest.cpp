// The detection context's queries: the problem of a list, the item count,
// the registration of a problem's lists, the cover test of a set of lists
// and the unit-coefficient test of a scalar sum.
#include "presolve/routing/RoutingDetection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace routing_detection_test {

using rewrite_test::Builder;

// Two problems: 0 over lists a0, a1, a2 (registered in that family
// order), 1 over b0, b1; `loose` belongs to no problem (-1) and `absent`
// is not in listProblem at all.
struct Context {
  PDag dag;
  Builder b{dag};
  std::vector<PNode> a, bl;
  PNode loose, absent;
  RoutingDetection d;

  Context() {
    for (int i = 0; i < 3; ++i) a.push_back(rewrite_test::namedList(b, "a" + std::to_string(i), 4));
    for (int i = 0; i < 2; ++i) bl.push_back(rewrite_test::namedList(b, "b" + std::to_string(i), 4));
    loose = rewrite_test::namedList(b, "loose", 4);
    absent = rewrite_test::namedList(b, "absent", 4);
    // Registered in an order other than their indices so the sort matters.
    add(0, {a[2], a[0], a[1]});
    add(1, {bl[1], bl[0]});
    d.listProblem[loose.index] = -1;
  }
  void add(std::int32_t p, const std::vector<PNode>& lists) {
    d.problems[p];
    d.problemLists[p] = lists;
    d.itemCounts[p] = 4 + std::uint32_t(p);
    for (const PNode l : lists) d.listProblem[l.index] = p;
    EXPECT_TRUE(d.registerProblemLists(std::uint32_t(p)));
  }
};

TEST(RoutingDetectionTest, CoversExactlyTheListsOfTheFirstListsProblem) {
  Context c;
  const auto& a = c.a;
  const auto& b = c.bl;
  struct Case {
    std::string what;
    std::vector<PNode> lists;
    bool covers;
  };
  const std::vector<Case> cases = {
      {"in order", {a[0], a[1], a[2]}, true},
      {"reverse order", {a[2], a[1], a[0]}, true},
      {"the other problem", {b[0], b[1]}, true},
      {"one missing", {a[0], a[2]}, false},
      {"one repeated", {a[0], a[1], a[1]}, false},
      {"one repeated in place of a missing one", {a[0], a[0], a[2]}, false},
      {"one of another problem", {a[0], a[1], b[0]}, false},
      {"one more of another problem", {a[0], a[1], a[2], b[0]}, false},
      {"first of no problem", {c.loose, a[0], a[1], a[2]}, false},
      {"first not registered", {c.absent, a[0], a[1], a[2]}, false},
      {"first of no problem, then a whole problem", {c.loose, b[0], b[1]}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(c.d.coversProblemLists(k.lists), k.covers);
  }
}

TEST(RoutingDetectionTest, RegistrationSortsTheIndicesAndKeepsAnEarlierEntry) {
  Context c;
  std::vector<std::uint32_t> expected = {c.a[0].index, c.a[1].index, c.a[2].index};
  EXPECT_EQ(c.d.sortedProblemLists.at(0), expected);
  // A second registration after the lists changed leaves the entry as it was.
  c.d.problemLists[0].pop_back();
  EXPECT_TRUE(c.d.registerProblemLists(0));
  EXPECT_EQ(c.d.sortedProblemLists.at(0), expected);
  // A problem without lists gets an empty entry, which a list of it never covers.
  EXPECT_TRUE(c.d.registerProblemLists(7));
  EXPECT_TRUE(c.d.sortedProblemLists.at(7).empty());
  c.d.listProblem[c.absent.index] = 7;
  EXPECT_FALSE(c.d.coversProblemLists(std::vector<PNode>{c.absent}));
}

TEST(RoutingDetectionTest, UnknownKeysAreAnswers) {
  Context c;
  constexpr std::uint32_t kAllBits = std::numeric_limits<std::uint32_t>::max();
  EXPECT_EQ(c.d.problemOfList(c.a[1].index), 0);
  EXPECT_EQ(c.d.problemOfList(c.bl[0].index), 1);
  EXPECT_EQ(c.d.problemOfList(c.loose.index), -1);
  EXPECT_EQ(c.d.problemOfList(c.absent.index), -1);
  EXPECT_EQ(c.d.itemCount(0), 4u);
  EXPECT_EQ(c.d.itemCount(1), 5u);
  EXPECT_EQ(c.d.itemCount(2), kAllBits);
  EXPECT_EQ(c.d.itemCount(kAllBits), kAllBits);
}

TEST(RoutingDetectionTest, UnitCoefficientsAreCheckedOnTheOperandsOfTheSetOnly) {
  PDag dag;
  Builder b{dag};
  const PNode x = b.integer("x", 0, 9);
  const PNode y = b.integer("y", 0, 9);
  const PNode z = b.integer("z", 0, 9);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string what;
    std::vector<double> coefficients;
    std::set<std::uint32_t> operands;
    bool unit;
  };
  const std::vector<Case> cases = {
      {"2x + y + z, {y, z}", {2, 1, 1}, {y.index, z.index}, true},
      {"2x + y + z, {x}", {2, 1, 1}, {x.index}, false},
      {"2x + y + z, {x, y}", {2, 1, 1}, {x.index, y.index}, false},
      {"2x + y + z, {}", {2, 1, 1}, {}, true},
      {"x + y + NaN z, {z}", {1, 1, nan}, {z.index}, false},
      {"x + y + NaN z, {x, y}", {1, 1, nan}, {x.index, y.index}, true},
      {"x + y + 1.0000001 z, {z}", {1, 1, 1.0000001}, {z.index}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const PNode sum = b.op(kind::kScalarSum, subvalue::kInt, {x, y, z}, 0, k.coefficients);
    std::set<std::uint32_t> operands = k.operands;
    EXPECT_EQ(hasUnitCoefficients(sum, operands), k.unit);
    EXPECT_TRUE(operands.empty());
  }
}

}  // namespace routing_detection_test
}  // namespace vorlan
