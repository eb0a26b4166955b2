/*
 * Runs small assembled bytecode programs on a real machine and checks the value they return, the
 * text of the uncaught error they raise, or the model hooks they trigger. Each program goes
 * through assemble() and then the fixture's run() or runError(), which wrap it in a function of
 * module "m" and call it from native code. A Point object whose class answers two operators stands
 * in for a user type. Most tests end with expectAtRest(), so a program that leaves cells or frames
 * behind fails even when its result is right.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VmTestSupport.h"

namespace vorlan {
namespace vm_operators_test {

using bytecode_test::assemble;
using vm_test::HookCall;
using vm_test::MachineFixture;

// An object whose class answers "+" from the right (with the int 99) and
// "-" from the left (with the int 77); nothing else.
bool answerRight(Reference*, const Value*, Value* out) {
  *out = Value::fromInt(99);
  return true;
}
bool answerLeft(Reference*, const Value*, Value* out) {
  *out = Value::fromInt(77);
  return true;
}

// Gives each test a fresh Point class and one instance of it. The base fixture has already built
// the modeler by the time this constructor runs, so the class can be created from it here.
class VmOperatorsTest : public MachineFixture {
protected:
  VmOperatorsTest() {
    auto* cls = new VClass(modeler, nullptr, "Point");
    pointClass = RefPtr<VClass>(cls);
    cls->ops().destroy = &VClass::destroyInstance;
    // Just one side is set per operator: "+" has no left-hand answer and "-" no right-hand one.
    // The table relies on that gap: 1 + Point yields 99, while Point + 1 must raise the type
    // error.
    cls->ops().addRight = &answerRight;
    cls->ops().sub = &answerLeft;
    point = RefPtr<Reference>(cls->newInstance());
  }
  // Members are destroyed in reverse order and before the base class, so the instance is released
  // first, then the class, and the modeler last. Keep this declaration order.
  RefPtr<VClass> pointClass;
  RefPtr<Reference> point;
};

// One operator program: local 1 holds a Point object; the code ends with
// RETURN. Either the result value or the uncaught error text is expected.
struct OperatorCase {
  // Rows leave RETURN out; the loop in the test appends it together with the counts.
  const char* code;
  // Ignored when a message is set; such rows pass {}.
  Value result;
  const char* message;  // null when a result is expected
};

// Named because C++ has no literal for this value: the minus sign would be applied to a positive
// number that does not fit in 64 signed bits.
constexpr std::int64_t kMinInt = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMaxInt = std::numeric_limits<std::int64_t>::max();

TEST_F(VmOperatorsTest, OperatorTable) {
  // Operands are pushed left to right, so "7; 2; DIV" is 7 / 2 = 3.5, and DIV gives a double even
  // for 6 / 3. MOD takes the sign of the dividend: 7 % -2 is 1 and -7 % 2 is -1. The smallest
  // integer % -1 has its own row because the plain C++ expression overflows. Booleans count as 0
  // and 1 in arithmetic, and 0 and 1 pass as conditions, but 2 is refused. TERNARY takes its
  // condition from the top: 4, 5, false selects 5.
  const OperatorCase cases[] = {
      {"PUSH_SMALL_INT 7; PUSH_SMALL_INT 2; DIV", Value::fromDouble(3.5), nullptr},
      {"PUSH_SMALL_INT 6; PUSH_SMALL_INT 3; DIV", Value::fromDouble(2.0), nullptr},
      {"PUSH_SMALL_INT 7; PUSH_INT -2; MOD", Value::fromInt(1), nullptr},
      {"PUSH_INT -7; PUSH_SMALL_INT 2; MOD", Value::fromInt(-1), nullptr},
      {"PUSH_INT -9223372036854775808; PUSH_INT -1; MOD", Value::fromInt(0), nullptr},
      {"PUSH_SMALL_INT 5; PUSH_SMALL_INT 0; MOD", {}, "Division by zero"},
      {"PUSH_SMALL_INT 5; PUSH_DOUBLE 2.0; MOD", {},
       "Cannot apply '%' operator to types 'int' and 'double'."},
      {"PUSH_BOOL true; PUSH_BOOL true; ADD", Value::fromInt(2), nullptr},
      {"PUSH_BOOL true; NEG", Value::fromInt(-1), nullptr},
      {"PUSH_BOOL true; POS", Value::fromBool(true), nullptr},
      {"PUSH_NIL; PUSH_NIL; EQ", Value::fromBool(true), nullptr},
      {"PUSH_NIL; PUSH_SMALL_INT 0; EQ", Value::fromBool(false), nullptr},
      {"PUSH_NIL; LOCAL_PUSH 1; NEQ", Value::fromBool(true), nullptr},
      {"PUSH_SMALL_INT 1; PUSH_DOUBLE 1.0; EQ", Value::fromBool(true), nullptr},
      {"PUSH_BOOL true; PUSH_SMALL_INT 1; EQ", Value::fromBool(true), nullptr},
      {"PUSH_DOUBLE nan; PUSH_SMALL_INT 1; LT", Value::fromBool(false), nullptr},
      {"PUSH_DOUBLE nan; PUSH_DOUBLE nan; EQ", Value::fromBool(false), nullptr},
      {"PUSH_DOUBLE nan; PUSH_DOUBLE nan; NEQ", Value::fromBool(true), nullptr},
      {"PUSH_INT -3; PUSH_SMALL_INT 2; LT", Value::fromBool(true), nullptr},
      {"PUSH_SMALL_INT 2; PUSH_DOUBLE 2.5; GEQ", Value::fromBool(false), nullptr},
      {"PUSH_NIL; PUSH_SMALL_INT 1; ADD", {},
       "Cannot apply '+' operator to types 'nil' and 'int'."},
      // nil never reaches a class, even one with addRight.
      {"PUSH_NIL; LOCAL_PUSH 1; ADD", {},
       "Cannot apply '+' operator to types 'nil' and 'Point'."},
      {"PUSH_SMALL_INT 1; LOCAL_PUSH 1; ADD", Value::fromInt(99), nullptr},
      {"LOCAL_PUSH 1; PUSH_SMALL_INT 1; SUB", Value::fromInt(77), nullptr},
      {"LOCAL_PUSH 1; PUSH_SMALL_INT 1; ADD", {},
       "Cannot apply '+' operator to types 'Point' and 'int'."},
      {"PUSH_SMALL_INT 1; LOCAL_PUSH 1; EQ", Value::fromBool(false), nullptr},
      {"LOCAL_PUSH 1; LOCAL_PUSH 1; EQ", Value::fromBool(true), nullptr},
      {"PUSH_NIL; NEG", {}, "Cannot apply '-' operator on type 'nil'."},
      {"PUSH_SMALL_INT 2; NOT", {}, "Cannot apply '!' operator on type 'int'."},
      {"PUSH_SMALL_INT 1; NOT", Value::fromBool(false), nullptr},
      {"PUSH_BOOL true; PUSH_SMALL_INT 0; OR", Value::fromBool(true), nullptr},
      {"PUSH_SMALL_INT 2; PUSH_BOOL true; AND", {},
       "Cannot apply '&&' operator to types 'int' and 'bool'."},
      {"PUSH_SMALL_INT 4; PUSH_SMALL_INT 5; PUSH_BOOL false; TERNARY", Value::fromInt(5), nullptr},
      {"PUSH_DOUBLE 1.5; PUSH_NIL; RANGE_EXCL", {},
       "Cannot apply '...' operator to types 'double' and 'nil'."},
      {"PUSH_SMALL_INT 3; FOR done, 2; done: PUSH_NIL", {},
       "Value of type 'int' is not an iterator."},
      {"PUSH_SMALL_INT 3; ITERATOR", {}, "Value of type 'int' is not iterable."},
      {"LOCAL_PUSH 1; LOCAL_PUSH 1; TYPEOF; IS", Value::fromBool(true), nullptr},
      {"PUSH_SMALL_INT 1; LOCAL_PUSH 1; TYPEOF; IS", Value::fromBool(false), nullptr},
      {"PUSH_SMALL_INT 1; PUSH_SMALL_INT 2; IS", {},
       "Cannot apply 'is' operator to types 'int' and 'int'. A valid type is expected on the "
       "right side of the expression."},
      {"PUSH_SMALL_INT 1; TYPEOF", {}, "Cannot apply 'typeof' operator to type 'int'."},
      {"PUSH_SMALL_INT 1; ENTER 2; PUSH_NIL", {},
       "Cannot use try-with-resources statement on type 'int'."},
      {"LOCAL_PUSH 1; ENTER 2; PUSH_NIL", {},
       "Cannot use try-with-resources statement on type 'Point'."},
      {"LOCAL_PUSH 1; PUSH_SMALL_INT 1; INDEX_GET", {},
       "Cannot use the index operator '[]' on type 'Point'  with index of type 'int'."},
      {"LOCAL_PUSH 1; LOCAL_ASSG 2; LOCAL_PUSH 2; LOCAL_PUSH 1; EQ", Value::fromBool(true), nullptr},
      // Integer +, -, * and unary minus wrap modulo 2^64.
      {"PUSH_INT 9223372036854775807; PUSH_SMALL_INT 1; ADD", Value::fromInt(kMinInt), nullptr},
      {"PUSH_INT -9223372036854775808; PUSH_SMALL_INT 1; SUB", Value::fromInt(kMaxInt), nullptr},
      {"PUSH_INT -9223372036854775808; PUSH_INT -1; MUL", Value::fromInt(kMinInt), nullptr},
      {"PUSH_INT 4611686018427387904; PUSH_SMALL_INT 4; MUL", Value::fromInt(0), nullptr},
      {"PUSH_INT -9223372036854775808; NEG", Value::fromInt(kMinInt), nullptr},
      {"PUSH_SMALL_INT 3; PUSH_DOUBLE 0.5; MUL", Value::fromDouble(1.5), nullptr},
      {"PUSH_SMALL_INT 1; PUSH_SMALL_INT 0; DIV", Value::fromDouble(INFINITY), nullptr},
  };
  for (const OperatorCase& c : cases) {
    // Names the failing program in the output, as all rows share the same assertions.
    SCOPED_TRACE(c.code);
    // Three locals: 0 is the receiver (nil here), 1 the Point parameter, and 2 a spare one that
    // the FOR, ENTER and LOCAL_ASSG rows name as their operand.
    const auto code = assemble(std::string(c.code) + "; RETURN; COUNTS 3, 1, 0");
    const Value object = Value::fromReference(point.get());
    if (c.message) {
      // runError() gives "(no error)" when the program finishes normally, so a missing error shows
      // up as a text mismatch.
      EXPECT_EQ(runError(code, {object}), c.message);
    } else {
      const HeldValue result = run(code, {object});
      EXPECT_EQ(result.get(), c.result) << result.get().typeName() << " " << valueText(result.get());
    }
    // Checked after errors too: an uncaught exception must unwind the operands and the frame
    // completely, or the next row would start on a dirty stack.
    expectAtRest();
  }
}

TEST_F(VmOperatorsTest, ModelStatementsAndLinksGoToTheCustomization) {
  // The customization's install() records into this same list, so entries from the fixture's setup
  // are dropped before the comparison.
  hookCalls.clear();
  const HeldValue result = run(assemble(R"(
      PUSH_SMALL_INT 5; MODIFY 0
      PUSH_DOUBLE 2.5; MODIFY 1
      PUSH_BOOL true; MODIFY 2
      PUSH_SMALL_INT 7; LOCAL_LINK 1
      PUSH_DOUBLE 1.25; LOCAL_LINK 2
      LOCAL_PUSH 1; LOCAL_PUSH 2; ADD; RETURN
      COUNTS 3, 0, 0)"));
  // Linking replaces the value: 7 becomes 1000 + 7 = 1007 and 1.25 becomes 1.25 * 2 = 2.5, and the
  // locals hold these results, which add up to 1009.5. Both doubles are exact in binary, so plain
  // equality is enough.
  EXPECT_EQ(result.get(), Value::fromDouble(1009.5));
  // In program order, because vectors compare element by element. The boolean true reaches the
  // integer hook as 1, and the link hooks record 0 in the statement field, as they receive no
  // statement code.
  const std::vector<HookCall> expected = {
      {"modifyInt", 5, 0}, {"modifyDouble", 2.5, 1}, {"modifyInt", 1, 2},
      {"linkInt", 7, 0},   {"linkDouble", 1.25, 0}};
  EXPECT_EQ(hookCalls, expected);
}

// Covers two sources of refusal: operand types that cannot be used, such as nil or a Point, and an
// int that the customization itself turns down because statement code 5 lies above the constraint
// code.
TEST_F(VmOperatorsTest, RefusedStatementsAndConversionsRaiseTheirMessages) {
  const struct {
    const char* code;
    const char* message;
  } cases[] = {
      {"PUSH_NIL; MODIFY 0", "Cannot apply 'minimize' operator on type 'nil'."},
      {"PUSH_SMALL_INT 1; MODIFY 5", "Cannot apply '(unknown)' operator on type 'int'."},
      {"LOCAL_PUSH 1; MODIFY 2", "Cannot apply 'constraint' operator on type 'Point'."},
      {"PUSH_NIL; LOCAL_LINK 2",
       "Cannot use the link operator '<-' on type 'nil'. Only booleans, integers, doubles, maps "
       "and ranges can be linked and added to the model."},
      {"LOCAL_PUSH 1; LOCAL_LINK 2",
       "Cannot use the link operator '<-' on type 'Point'. Only booleans, integers, doubles, "
       "maps and ranges can be linked and added to the model."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // The statements under test supply no result, so a nil is pushed for RETURN. A program that
    // got past its statement would then return normally and be reported as "(no error)".
    const auto code = assemble(std::string(c.code) + "; PUSH_NIL; RETURN; COUNTS 3, 1, 0");
    EXPECT_EQ(runError(code, {Value::fromReference(point.get())}), c.message);
    expectAtRest();
  }
}

// FOR_EX puts the key in local 2 and the value in local 3, which is why four locals are declared;
// FOR puts the value in local 2 alone. Local 1 gathers the sum over both loops, so each must leave
// it intact for the other.
TEST_F(VmOperatorsTest, ForLoopsWalkMapsAndRanges) {
  // sum of key * 100 + value over {10, 20}, then of i over 2...5.
  const HeldValue result = run(assemble(R"(
      PUSH_SMALL_INT 0; LOCAL_ASSG 1
      MAP; PUSH_SMALL_INT 10; MAP_ADD; PUSH_SMALL_INT 20; MAP_ADD; POP
      ITERATOR
    pairs:
      FOR_EX pairsDone, 2
      LOCAL_PUSH 1; LOCAL_PUSH 2; PUSH_SMALL_INT 100; MUL; ADD; LOCAL_PUSH 3; ADD; LOCAL_ASSG 1
      GOTO_BWD pairs
    pairsDone:
      PUSH_SMALL_INT 2; PUSH_SMALL_INT 5; RANGE_EXCL; ITERATOR
    values:
      FOR valuesDone, 2
      LOCAL_PUSH 1; LOCAL_PUSH 2; ADD; LOCAL_ASSG 1
      GOTO_BWD values
    valuesDone:
      LOCAL_PUSH 1; RETURN
      COUNTS 4, 0, 0)"));
  // The map gives keys 0 and 1: 0 * 100 + 10 = 10, then 1 * 100 + 20 = 120. The range excludes its
  // end, so it adds 2 + 3 + 4 = 9, for 139 in total. Weighting the key by 100 exposes swapped keys
  // and values.
  EXPECT_EQ(result.get(), Value::fromInt(10 + 100 + 20 + 2 + 3 + 4));
  expectAtRest();
}

}  // namespace
}  // namespace vorlan
