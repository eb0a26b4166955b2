/*
 * Tests integer ranges through the operation table of their class: iteration with and without
 * keys, text, equality with the range on either side, and size. A range yields its start but not
 * its end, and one whose end lies below its start is undefined and yields nothing. The fixture
 * keeps the ranges it creates in a list of counted holders, so the plain values passed between the
 * helpers stay valid until the test ends.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VRange.h"
#include "modeler/runtime/VString.h"

namespace vorlan {
namespace v_range_test {

class VRangeTest : public ::testing::Test {
 protected:
  Value range(std::int64_t start, std::int64_t end) {
    // The returned Value carries no count of its own; the holder in held_ keeps the range alive.
    // Growth of the vector relocates holders, not range objects, so values handed out earlier
    // remain good.
    held_.emplace_back(
        Value::fromReference(VRange::create(&modeler_.coreClass(CoreClass::Range), start, end)));
    return held_.back().get();
  }

  // "value" or "key:value" items of a for loop over the range.
  std::string iterate(const Value& r, bool withKeys) {
    Value it;
    EXPECT_TRUE(r.referenceClass()->ops().iterator(r.asReference(), &it));
    // Holds the iterator for the whole loop, because the plain Value in "it" does not count, and
    // releases it on return.
    const HeldValue iterator(it);
    const ClassOperations& ops = it.referenceClass()->ops();
    std::string out;
    Value key;
    Value value;
    while (withKeys ? ops.nextWithKey(it.asReference(), &key, &value)
                    : ops.next(it.asReference(), &value)) {
      if (!out.empty()) out += ' ';
      if (withKeys) out += std::to_string(key.asInt()) + ":";
      out += std::to_string(value.asInt());
    }
    return out;
  }

  std::string text(const Value& r) {
    const RefPtr<VString> s(r.referenceClass()->ops().toString(r.asReference()));
    return std::string(s->view());
  }

  // Runs both eq and ne and requires opposite booleans, so each comparison in the tests checks the
  // two operations against each other.
  bool equal(const Value& a, const Value& b) {
    Value eq;
    Value ne;
    EXPECT_TRUE(a.referenceClass()->ops().eq(a.asReference(), &b, &eq));
    EXPECT_TRUE(a.referenceClass()->ops().ne(a.asReference(), &b, &ne));
    EXPECT_TRUE(eq.isBool() && ne.isBool());
    EXPECT_NE(eq.asBool(), ne.asBool());
    return eq.asBool();
  }

  VModeler modeler_;
  // Declared after modeler_ and so destroyed before it: the ranges are released while the modeler
  // that supplies their class still exists.
  std::vector<HeldValue> held_;
};

struct RangeCase {
  std::int64_t start;
  std::int64_t end;
  const char* values;
  const char* keyed;
  const char* text;
};

TEST_F(VRangeTest, IterationAndText) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  // Keys count from 0 whatever the start is: -3 to -1 gives 0:-3 and 1:-2. The last row begins at
  // the lowest 64-bit integer.
  const std::vector<RangeCase> cases = {
      {2, 5, "2 3 4", "0:2 1:3 2:4", "2...5"},
      {3, 3, "", "", "3...3"},
      {5, 2, "", "", "undefined range"},
      {-3, -1, "-3 -2", "0:-3 1:-2", "-3...-1"},
      {kMin, kMin + 2, "-9223372036854775808 -9223372036854775807",
       "0:-9223372036854775808 1:-9223372036854775807",
       "-9223372036854775808...-9223372036854775806"},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " to " + std::to_string(c.end));
    const Value r = range(c.start, c.end);
    EXPECT_EQ(iterate(r, false), c.values);
    EXPECT_EQ(iterate(r, true), c.keyed);
    EXPECT_EQ(text(r), c.text);
  }
}

TEST_F(VRangeTest, Equality) {
  struct EqualityCase {
    std::int64_t a0, a1, b0, b1;
    bool equal;
  };
  // All undefined ranges are equal, so 5 to 2 matches 9 to -4. An empty range such as 0 to 0 is
  // still defined and differs from them.
  const std::vector<EqualityCase> cases = {
      {2, 5, 2, 5, true},  {2, 5, 2, 6, false}, {2, 5, 1, 5, false},
      {3, 3, 3, 3, true},  {3, 3, 4, 4, false}, {5, 2, 9, -4, true},
      {5, 2, 0, 0, false}, {0, 0, 5, 2, false}, {-3, -1, -3, -1, true},
  };
  for (const EqualityCase& c : cases) {
    EXPECT_EQ(equal(range(c.a0, c.a1), range(c.b0, c.b1)), c.equal)
        << c.a0 << "..." << c.a1 << " vs " << c.b0 << "..." << c.b1;
  }
  const Value two = Value::fromInt(2);
  EXPECT_FALSE(equal(range(2, 3), two));
  Value out;
  const Value r = range(2, 3);
  // In the right-hand forms the range is the second operand. An operand of another type compares
  // as unequal and is not an error.
  ASSERT_TRUE(r.referenceClass()->ops().eqRight(r.asReference(), &two, &out));
  EXPECT_FALSE(out.asBool());
  ASSERT_TRUE(r.referenceClass()->ops().neRight(r.asReference(), &two, &out));
  EXPECT_TRUE(out.asBool());
}

TEST_F(VRangeTest, Size) {
  EXPECT_EQ(static_cast<VRange*>(range(2, 5).asReference())->size(), 3u);
  // The size of an undefined range is 0, not the difference 2 - 5 = -3.
  const Value undefined = range(5, 2);
  EXPECT_EQ(static_cast<VRange*>(undefined.asReference())->size(), 0u);
}

}  // namespace
}  // namespace vorlan
