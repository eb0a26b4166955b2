// The shared range helpers of construction (shifts with saturation, the
// disjointness test), the joined short texts of the model listing, and the
// refusal of expression classes not built yet.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/NumericHelpers.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/SExprSupport.h"

namespace vorlan {

namespace sexpr_support_test {

// The negated constant serves as minus infinity in the tables below, so the cases count on the two
// sentinels being symmetric around 0.
constexpr std::int64_t kSupportInf = kIntPlusInfinity;

TEST(SExprSupportRanges, ShiftRangeSaturatesAndKeepsEmptyRanges) {
  struct Case {
    SIntRange range;
    std::int64_t c;
    SIntRange expected;
  };
  // The two ends move independently. For {0, oo - 2} shifted by 10 the lower end becomes 10, while
  // the upper end would pass the sentinel by 8 and is clamped to it. In the last row both ends
  // clamp, which leaves the single value oo and not an empty range. The row {9, 2} shows that a
  // shift by 0 still has to normalise an empty input to {1, -1}.
  const Case cases[] = {
      {{1, 5}, 3, {4, 8}},
      {{1, 5}, -3, {-2, 2}},
      {{1, 5}, 0, {1, 5}},
      {{1, -1}, 7, {1, -1}},                                       // empty stays canonical empty
      {{9, 2}, 0, {1, -1}},                                        // any empty range
      {{0, kSupportInf}, 5, {5, kSupportInf}},                     // +oo stays +oo
      {{-kSupportInf, 0}, 5, {-kSupportInf, 5}},                   // -oo stays -oo
      {{0, kSupportInf - 2}, 10, {10, kSupportInf}},               // saturates at +oo
      {{-kSupportInf + 2, 0}, -10, {-kSupportInf, -10}},           // saturates at -oo
      {{kSupportInf - 1, kSupportInf - 1}, 10, {kSupportInf, kSupportInf}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shiftRange(c.range, c.c), c.expected)
        << "[" << c.range.min << ", " << c.range.max << "] + " << c.c;
  }
}

TEST(SExprSupportRanges, RangesDisjointWhenEmptyOrApart) {
  struct Case {
    SIntRange a;
    SIntRange b;
    bool disjoint;
  };
  // Ends are inclusive: {0, 3} and {4, 6} share no integer, but {0, 4} and {4, 6} share 4. An
  // empty range is disjoint from anything, even from an identical empty range.
  const Case cases[] = {
      {{0, 3}, {4, 6}, true},   {{0, 4}, {4, 6}, false}, {{4, 6}, {0, 3}, true},  {{0, 10}, {3, 4}, false},
      {{1, -1}, {0, 10}, true}, {{0, 10}, {5, 2}, true}, {{1, -1}, {1, -1}, true}, {{-kSupportInf, 0}, {0, 0}, false},
      {{2, 2}, {2, 2}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rangesDisjoint(c.a, c.b), c.disjoint)
        << "[" << c.a.min << ", " << c.a.max << "] and [" << c.b.min << ", " << c.b.max << "]";
  }
}

TEST(SExprSupportTexts, JoinObjectsSkipsAndNumbers) {
  SModel m;
  std::vector<SIntegerVar*> vars = {m.createIntegerVar(false, 0, 1), m.createIntegerVar(false, 0, 2),
                                    m.createIntegerVar(false, 0, 3)};
  const std::string a = vars[0]->print(false);
  const std::string b = vars[1]->print(false);
  const std::string c = vars[2]->print(false);
  // Distinct texts are needed here: with equal ones the expectations below could not tell a wrong
  // order or a wrongly skipped object from the right result.
  ASSERT_NE(a, b);
  const std::vector<SObject*> objects = asObjects(vars);
  EXPECT_EQ(joinObjects(objects, ", "), a + ", " + b + ", " + c);
  EXPECT_EQ(joinObjects({}, ", "), "");
  // The filter answers true for an object to leave out, and it compares by identity, not by text.
  const auto skipMiddle = [&](const SObject* o) { return o == vars[1]; };
  EXPECT_EQ(joinObjects(objects, " + ", skipMiddle), a + " + " + c);
  // Positions count the skipped objects.
  EXPECT_EQ(joinObjectsIndexed(objects, ",", skipMiddle, true), a + ":0," + c + ":2");
  // An empty filter skips nothing, and the false flag drops the positions.
  EXPECT_EQ(joinObjectsIndexed(objects, ",", {}, false), a + "," + b + "," + c);
  const auto skipAll = [](const SObject*) { return true; };
  // Skipping all three objects must leave no stray separator.
  EXPECT_EQ(joinObjects(objects, ",", skipAll), "");
}

TEST(SExprSupportTexts, UnavailableClassesAreRefusedWithTheirName) {
  try {
    refuseUnavailableExpression("SFloatCosExpr");
    // The text is checked inside the handler, so a helper that returned normally would pass
    // unnoticed without this line.
    ADD_FAILURE() << "no SError";
  } catch (const SError& e) {
    EXPECT_EQ(std::string(e.what()), "SFloatCosExpr is not available in the scheduling engine.");
  }
}

}  // namespace sexpr_support_test

}  // namespace vorlan
