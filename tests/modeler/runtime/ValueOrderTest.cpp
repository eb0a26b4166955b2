#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modeler/runtime/MapTestSupport.h"
#include "modeler/runtime/ValueOrder.h"

namespace vorlan {
namespace value_order_test {

using maptest::Values;

struct OrderCase {
  const char* a;
  const char* b;
  int expected;  // sign of compareValues(a, b)
};

int sign(int x) { return (x > 0) - (x < 0); }

TEST(ValueOrderTest, Table) {
  const std::vector<OrderCase> cases = {
      // Types first: nil, integers, doubles, objects.
      {"nil", "nil", 0},
      {"nil", "-5", -1},
      {"nil", "false", -1},
      {"9223372036854775807", "-inf", -1},
      {"1", "0.5", -1},
      {"1.5", "a", -1},
      {"nan", "a", -1},
      {"-9223372036854775808", "nil", 1},
      // Integers by signed value; a bool is its integer.
      {"-3", "2", -1},
      {"-9223372036854775808", "9223372036854775807", -1},
      {"true", "1", 0},
      {"false", "0", 0},
      {"true", "2", -1},
      {"false", "-1", 1},
      // Doubles: NaN after everything, all NaNs equal, 0.0 equals -0.0.
      {"nan", "inf", 1},
      {"-inf", "nan", -1},
      {"nan", "-nan", 0},
      {"0.0", "-0.0", 0},
      {"2.5", "2.25", 1},
      // An int and a double are never equal.
      {"1", "1.0", -1},
      {"1.0", "1", 1},
      // Strings: bytes, a proper prefix first.
      {"a", "b", -1},
      {"ab", "a", 1},
      {"abc", "abc", 0},
  };
  VModeler modeler;
  Values values(modeler);
  for (const OrderCase& c : cases) {
    const Value a = values.parse(c.a);
    const Value b = values.parse(c.b);
    EXPECT_EQ(sign(compareValues(a, b)), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(sign(compareValues(b, a)), -c.expected) << c.b << " vs " << c.a;
  }
}

// Objects of a class with the default compare: one object equals itself
// only, and the order between two objects is consistent both ways.
TEST(ValueOrderTest, DefaultObjectOrderIsConsistent) {
  VModeler modeler;
  Values values(modeler);
  const Value first = Value::fromReference(values.map());
  const Value second = Value::fromReference(values.map());
  EXPECT_EQ(compareValues(first, first), 0);
  EXPECT_NE(compareValues(first, second), 0);
  EXPECT_EQ(sign(compareValues(first, second)), -sign(compareValues(second, first)));
}

}  // namespace
}  // namespace vorlan
