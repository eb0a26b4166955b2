/*
 * Exercises the Range class through its methods, its bound properties, the range operators,
 * comparison and the for loop. Ranges come either straight from the core module or from bytecode
 * run by the machine, and both ways lead to the same half-open form, where the end is not part of
 * the range. Three states recur in the tables: a filled range such as 1 to 4, a degenerate one
 * such as 3 to 3, which is empty but keeps its bounds, and a void one such as 5 to 2, whose bounds
 * cannot be read.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "MethodTestSupport.h"
#include "modeler/runtime/MapOperations.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VRange.h"
#include "modeler/runtime/ValueOrder.h"

namespace vorlan {
namespace range_methods_test {

// Reading start or end of a void range fails with this text. Since bound() returns error texts
// like results, the tables can list it in place of a number.
constexpr const char* kVoidBounds = "This interval is void and has no valid bounds.";

class RangeMethodsTest : public method_test::MethodFixture {
protected:
  VClass& rangeClass() { return modeler.coreClass(CoreClass::Range); }
  // The end is exclusive: range(1, 4) covers 1, 2 and 3. The new object is held by the fixture
  // until the test ends, so the plain Value returned here stays usable without a holder of its
  // own.
  Value range(std::int64_t start, std::int64_t end) {
    return keep(modeler.coreModule().newRange(start, end));
  }
  // a..b or a...b made by the machine's range operators.
  HeldValue rangeOperator(std::int64_t a, std::int64_t b, bool inclusive) {
    // Local 1 is the start and local 2 the end, pushed in that order for the operator. The caller
    // has to keep the returned holder for as long as it uses the range.
    return run(bytecode_test::assemble(std::string("LOCAL_PUSH 1; LOCAL_PUSH 2; ") +
                                       (inclusive ? "RANGE_INCL" : "RANGE_EXCL") +
                                       "; RETURN; COUNTS 3, 2, 0"),
               {Value::fromInt(a), Value::fromInt(b)});
  }
  // The result of a method without arguments, as text.
  std::string result(const Value& self, const char* name) {
    // Errors are not caught here, unlike in bound(), so a method that fails unexpectedly ends the
    // test instead of giving a text to compare.
    return valueText(invoke(self, name).get());
  }
  std::string bound(const Value& self, const char* name) {
    try {
      return valueText(member(self, name).get());
    } catch (const std::exception& e) {
      return e.what();
    }
  }
};

// The count is end minus start, but 0 for a void range: 1 to 4 gives 3, -3 to -1 gives 2, and 5 to
// 2 gives 0 rather than -3. Void and degenerate exclude each other, so 3 to 3 has no elements and
// still answers both bounds.
TEST_F(RangeMethodsTest, MembersByRange) {
  const struct {
    std::int64_t start, end;
    const char* isVoid;
    const char* isDegenerate;
    const char* count;
    std::string start_, end_;
  } cases[] = {
      {1, 4, "false", "false", "3", "1", "4"},
      {-3, -1, "false", "false", "2", "-3", "-1"},
      {3, 3, "false", "true", "0", "3", "3"},
      {5, 2, "true", "false", "0", kVoidBounds, kVoidBounds},
      {0, -1, "true", "false", "0", kVoidBounds, kVoidBounds},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " to " + std::to_string(c.end));
    const Value r = range(c.start, c.end);
    EXPECT_EQ(result(r, "isVoid"), c.isVoid);
    EXPECT_EQ(result(r, "isDegenerate"), c.isDegenerate);
    EXPECT_EQ(result(r, "count"), c.count);
    EXPECT_EQ(bound(r, "start"), c.start_);
    EXPECT_EQ(bound(r, "end"), c.end_);
    // The size operation reports success by its return value and the number through the pointer.
    // Starting from -1 exposes an operation that returns true without writing.
    std::int64_t size = -1;
    ASSERT_TRUE(rangeClass().ops().size(r.asReference(), &size));
    EXPECT_EQ(std::to_string(size), c.count);
    expectAtRest();
  }
}

// 1..3 is stored with the end 4, one past its last element, which makes it equal to 1...4. Both
// ranges must therefore report the bounds 1 and 4.
TEST_F(RangeMethodsTest, InclusiveAndExclusiveOperatorsGiveEqualRanges) {
  const HeldValue inclusive = rangeOperator(1, 3, true);
  const HeldValue exclusive = rangeOperator(1, 4, false);
  ASSERT_TRUE(inclusive.get().isInstanceOf(&rangeClass()));
  EXPECT_EQ(compareValues(inclusive.get(), exclusive.get()), 0);
  Value eq;
  // Equality has its own class operation besides the ordering used above, so both are asked. It
  // writes a bool Value to the last argument, while its own return value tells whether it could
  // answer.
  ASSERT_TRUE(rangeClass().ops().eq(inclusive.get().asReference(), &exclusive.get(), &eq));
  EXPECT_EQ(eq, Value::fromBool(true));
  for (const HeldValue* r : {&inclusive, &exclusive}) {
    EXPECT_EQ(result(r->get(), "count"), "3");
    EXPECT_EQ(bound(r->get(), "start"), "1");
    EXPECT_EQ(bound(r->get(), "end"), "4");
  }
}

// Bools count as the integers 0 and 1: true lies in 1 to 4, false does not, but false lies in 0 to
// 1. A double is refused even though 1.5 is between the bounds, and a void range does not contain
// its own start, its end or a number between them.
TEST_F(RangeMethodsTest, Contains) {
  const struct {
    std::int64_t start, end;
    Value x;
    std::string expected;
  } cases[] = {
      {1, 4, Value::fromInt(1), "true"},
      {1, 4, Value::fromInt(3), "true"},
      {1, 4, Value::fromInt(4), "false"},
      {1, 4, Value::fromInt(0), "false"},
      {1, 4, Value::fromBool(true), "true"},
      {1, 4, Value::fromBool(false), "false"},
      {0, 1, Value::fromBool(false), "true"},
      {3, 3, Value::fromInt(3), "false"},
      {5, 2, Value::fromInt(3), "false"},
      {5, 2, Value::fromInt(5), "false"},
      {5, 2, Value::fromInt(2), "false"},
      {1, 4, Value::fromDouble(1.5),
       "An integer is expected for argument #0 but 'double' was provided."},
      {1, 4, Value::nil(), "An integer is expected for argument #0 but 'nil' was provided."},
  };
  for (const auto& c : cases) {
    const Value r = range(c.start, c.end);
    std::string got;
    try {
      got = valueText(invoke(r, "contains", {c.x}).get());
    } catch (const std::exception& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.expected) << c.start << " to " << c.end << " contains " << valueText(c.x);
  }
}

// Rows with two mistakes show which check comes first. On the receiver 7, an extra argument is
// reported before the receiver, and so is a double argument; the wrong receiver is named once the
// count and the argument are right.
TEST_F(RangeMethodsTest, ChecksCountThenArgumentThenReceiver) {
  const VClass& cls = rangeClass();
  const Value r = range(1, 4);
  const Value notRange = Value::fromInt(7);
  const struct {
    const char* method;
    Value self;
    std::vector<Value> arguments;
    const char* message;
  } cases[] = {
      {"count", r, {Value::fromInt(1)}, "0 argument(s) were expected but 1 were provided."},
      {"isVoid", notRange, {Value::fromInt(1)}, "0 argument(s) were expected but 1 were provided."},
      {"contains", r, {}, "1 argument(s) were expected but 0 were provided."},
      {"contains", notRange, {Value::fromDouble(2.0)},
       "An integer is expected for argument #0 but 'double' was provided."},
      {"contains", notRange, {Value::fromInt(2)},
       "Function 'core.contains' cannot be applied on type 'int'. Type 'Range' is expected."},
      {"isDegenerate", Value::nil(), {},
       "Function 'core.isDegenerate' cannot be applied on type 'nil'. Type 'Range' is expected."},
  };
  for (const auto& c : cases) {
    // callError takes the function from the Range class itself. Looking the member up on the
    // receiver would not reach these functions for an int or nil.
    EXPECT_EQ(callError(cls, c.self, c.method, c.arguments), c.message) << c.method;
  }
}

TEST_F(RangeMethodsTest, BoundsAreReadOnlyProperties) {
  const Value r = range(1, 4);
  const std::string symbol = std::to_string(modeler.symbols().intern("start").id);
  std::string error;
  try {
    // After the assignment the code would return nil normally, so an assignment that went through
    // would leave the error text empty and fail the comparison.
    run(bytecode_test::assemble("LOCAL_PUSH 1; PUSH_SMALL_INT 9; MEMBER_SET_ASSG " + symbol +
                                "; PUSH_NIL; RETURN; COUNTS 2, 1, 0"),
        {r});
  } catch (const std::exception& e) {
    error = e.what();
  }
  EXPECT_EQ(error, "Cannot assign a value to the readonly member 'start'.");
  EXPECT_EQ(bound(r, "start"), "1");
}

// Ranges order as map keys and sort values: defined ranges by start, then
// end; every undefined range after them and equal to every other.
TEST_F(RangeMethodsTest, OrderOfRanges) {
  // The start decides first: 1 to 4 precedes 2 to 3 although its end is larger. With equal starts
  // the end decides. A degenerate range is a defined one and takes its normal place, while 5 to 2
  // and 9 to -4 compare as equal despite their different bounds.
  const struct {
    std::int64_t a0, a1, b0, b1;
    int order;
  } cases[] = {
      {1, 4, 1, 4, 0},  {1, 4, 2, 3, -1}, {2, 3, 1, 4, 1},  {1, 3, 1, 4, -1},
      {3, 3, 3, 4, -1}, {5, 2, 1, 4, 1},  {1, 4, 5, 2, -1}, {5, 2, 9, -4, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compareValues(range(c.a0, c.a1), range(c.b0, c.b1)), c.order)
        << c.a0 << "..." << c.a1 << " vs " << c.b0 << "..." << c.b1;
  }
  // Against another class: by the address of the classes, both ways.
  const Value s = text("abc");
  // Class addresses differ between runs, so the sign cannot be predicted. What must hold is that
  // the result is not 0 and that swapping the operands negates it.
  const int rangeFirst = compareValues(range(1, 2), s);
  EXPECT_NE(rangeFirst, 0);
  EXPECT_EQ(compareValues(s, range(1, 2)), -rangeFirst);

  // Equal ranges are one key of a map; sorting orders by the bounds.
  VMap* m = static_cast<VMap*>(keep(modeler.coreModule().newMap()).asReference());
  // Five insertions leave three entries. The second undefined range finds the key of the first and
  // replaces 1 by 2, and the second 2 to 6 replaces 3 by 4.
  m->set(range(5, 2), Value::fromInt(1));
  m->set(range(9, -4), Value::fromInt(2));
  m->set(range(2, 6), Value::fromInt(3));
  m->set(range(2, 6), Value::fromInt(4));
  m->set(range(1, 9), Value::fromInt(5));
  EXPECT_EQ(mapText(*m), "{1...9 : 5, 2...6 : 4, undefined range : 2}");
  VMap* list = static_cast<VMap*>(keep(modeler.coreModule().newMap()).asReference());
  const std::pair<std::int64_t, std::int64_t> bounds[] = {{5, 2}, {2, 6}, {1, 9}, {2, 3}, {0, -1}};
  // Here the ranges are values and not keys, so the two undefined ones both stay in the list and
  // both appear at the end of the sorted result.
  for (const auto& [a, b] : bounds) list->add(range(a, b));
  const Value sorted = keep(mapSort(*list));
  EXPECT_EQ(mapText(*VMap::fromValue(sorted)),
            "{1...9, 2...3, 2...6, undefined range, undefined range}");
}

TEST_F(RangeMethodsTest, ForLoopOverARangeYieldsKeysAndValues) {
  // s = ""; for (k, v in r) s = s + k + ":" + v + " "; return s
  const std::string colon = std::to_string(modeler.symbols().intern(":").id);
  const std::string space = std::to_string(modeler.symbols().intern(" ").id);
  const std::string empty = std::to_string(modeler.symbols().intern("").id);
  // Local 1 is the range, 2 the growing text, 3 the key and 4 the value of the current step.
  // FOR_EX is given 3, the first of the two loop locals, and leaves for 'done' when the range is
  // exhausted.
  const auto code = bytecode_test::assemble(
      "PUSH_STRING " + empty + "; LOCAL_ASSG 2; LOCAL_PUSH 1; ITERATOR\n"
      "loop: FOR_EX done, 3\n"
      "LOCAL_PUSH 2; LOCAL_PUSH 3; ADD; PUSH_STRING " + colon + "; ADD; LOCAL_PUSH 4; ADD\n"
      "PUSH_STRING " + space + "; ADD; LOCAL_ASSG 2; GOTO_BWD loop\n"
      "done: LOCAL_PUSH 2; RETURN; COUNTS 5, 1, 0");
  // Keys are positions counted from 0 and values are the elements, so 1..3 gives 0:1, 1:2 and 2:3.
  // Degenerate and void ranges leave the loop at once and the text stays empty.
  const struct {
    std::int64_t a, b;
    bool inclusive;
    const char* walk;
  } cases[] = {
      {1, 3, true, "0:1 1:2 2:3 "},
      {1, 4, false, "0:1 1:2 2:3 "},
      {3, 3, false, ""},
      {5, 2, false, ""},
  };
  for (const auto& c : cases) {
    const HeldValue r = rangeOperator(c.a, c.b, c.inclusive);
    const HeldValue walk = run(code, {r.get()});
    EXPECT_EQ(std::string(static_cast<VString*>(walk.get().asReference())->view()), c.walk);
    expectAtRest();
  }
}

}  // namespace
}  // namespace vorlan
