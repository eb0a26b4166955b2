// What the membership boolean over a constant array and the equality of an
// enumerated integer with a range integer hold right after their factories
// built them, before any propagation: the result's presence and domain and
// the caches the constructors reset. (The position, list element and
// distinct expressions have their construction cases with their other
// tests.)
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/bool/SBoolContainsExprs.h"
#include "scheduling/expressions/bool/SBoolEnumEqExprs.h"

namespace vorlan {

// The membership of an integer in a constant array: no window yet, the
// array's sorted index ready, the operand kept a second time when it is
// enumerated, and the result present exactly when the operand is.
TEST(SConstructionRowsTest, ArrayMembershipStartsWithoutAWindow) {
  for (const bool enumerated : {false, true}) {
    for (const bool optional : {false, true}) {
      SCOPED_TRACE(std::string(enumerated ? "enumerated" : "range") + (optional ? " optional" : ""));
      SModel m;
      SConstantArray<long long>* a = m.createConstantArray({7, 2, 5, 2});
      SIntegerVar* x = enumerated ? static_cast<SIntegerVar*>(m.createEnumVar(optional, 0, 9))
                                  : static_cast<SIntegerVar*>(m.createIntegerVar(optional, 0, 9));
      SIntegerVar* r = m.createArrayContains(a, x);
      auto* e = dynamic_cast<SBoolCstArrayContainsIntegerExpr*>(r->definingExpression());
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->lo, SBoolCstArrayContainsIntegerExpr::kNoWindow);
      EXPECT_EQ(e->hi, SBoolCstArrayContainsIntegerExpr::kNoWindow);
      EXPECT_EQ(a->sortedValues, (std::vector<long long>{2, 2, 5, 7}));
      EXPECT_EQ(e->enumView != nullptr, enumerated);
      EXPECT_EQ(r->isPresent(), !optional);
      EXPECT_EQ(r->getMin(), 0);
      EXPECT_EQ(r->getMax(), 1);
    }
  }
}

// An enumerated integer compared with a range integer: the enumerated side
// first, present exactly when both sides are.
TEST(SConstructionRowsTest, EnumeratedEqualityIsPresentWhenBothSidesAre) {
  for (const bool optionalX : {false, true}) {
    for (const bool optionalY : {false, true}) {
      SCOPED_TRACE(std::to_string(optionalX) + " " + std::to_string(optionalY));
      SModel m;
      SIntegerEnumVar* x = m.createEnumVar(optionalX, 0, 5);
      SIntegerVar* y = m.createIntegerVar(optionalY, 2, 8);
      SIntegerVar* r = m.createEqual(y, x);
      auto* e = dynamic_cast<SBoolEnumIntegerEqExpr*>(r->definingExpression());
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->x, x);
      EXPECT_EQ(e->y, y);
      EXPECT_EQ(r->isPresent(), !optionalX && !optionalY);
      EXPECT_FALSE(r->isAbsent());
    }
  }
}

}  // namespace vorlan
