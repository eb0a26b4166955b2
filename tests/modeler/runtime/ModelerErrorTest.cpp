/*
 * Checks the error texts of the modeler and the ways they travel: as a ModelerError, as a thrown
 * String value and inside an UncaughtModelerError. The message builders take values or type names
 * and return text, so the larger tests are tables that compare a built text with a literal one.
 * Tests that need objects create their own VModeler first, because classes and strings are made
 * through it. Reference counts are checked as well, since an uncaught error holds both the
 * exception object and the thrown value.
 */
#include "modeler/runtime/ModelerError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "modeler/runtime/Bytecode.h"
#include "modeler/runtime/TypeMessages.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"

namespace vorlan {
namespace modeler_error_test {

TEST(ModelerErrorTest, CarriesItsMessageThroughCopiesAndBaseClasses) {
  const ModelerError original("Division by zero");
  const ModelerError copy(original);
  EXPECT_STREQ(copy.what(), "Division by zero");
  try {
    // Throwing the copy and catching it as VorlanError shows two things at once: handlers of the
    // base class receive a ModelerError, and message() gives them the same text as what().
    throw copy;
  } catch (const VorlanError& e) {
    EXPECT_EQ(e.message(), "Division by zero");
  }
}

// These scalars need no modeler, so they can be built at namespace scope before a test runs. The
// messages show their type and not their content, so the numbers chosen here do not matter.
const Value kInt = Value::fromInt(3);
const Value kBool = Value::fromBool(true);
const Value kDouble = Value::fromDouble(2.0);
const Value kNil = Value::nil();

// Some builders take a Value and find its type name themselves, others accept the name as text, as
// with 'Point'. The two rows for '+' swap nil and int to pin that the left operand is named first.
TEST(ModelerErrorTest, TypeMessages) {
  const struct {
    std::string built;
    const char* expected;
  } rows[] = {
      {binaryOperatorMessage(operatorText(Opcode::OP_MOD), kInt, kDouble),
       "Cannot apply '%' operator to types 'int' and 'double'."},
      {binaryOperatorMessage(operatorText(Opcode::OP_ADD), kNil, kInt),
       "Cannot apply '+' operator to types 'nil' and 'int'."},
      {binaryOperatorMessage(operatorText(Opcode::OP_ADD), kInt, kNil),
       "Cannot apply '+' operator to types 'int' and 'nil'."},
      {binaryOperatorMessage(operatorText(Opcode::OP_RANGE_EXCL), kBool, "Point"),
       "Cannot apply '...' operator to types 'bool' and 'Point'."},
      {unaryOperatorMessage(operatorText(Opcode::OP_NEG), kNil),
       "Cannot apply '-' operator on type 'nil'."},
      {unaryOperatorMessage(modifyStatementName(1), "String"),
       "Cannot apply 'maximize' operator on type 'String'."},
      {conditionalOperatorMessage(kInt, kNil, kDouble),
       "Cannot apply '?:' operator to types 'int', 'nil' and 'double'."},
      {isOperatorMessage(kInt, kInt),
       "Cannot apply 'is' operator to types 'int' and 'int'. A valid type is "
       "expected on the right side of the expression."},
      {typeofMessage(kDouble), "Cannot apply 'typeof' operator to type 'double'."},
      {newMessage(kBool), "Cannot use 'new' with value of type 'bool'."},
      {noConstructorMessage("Point"), "Type 'Point' has no valid constructor."},
      {notCallableMessage(kInt),
       "Value of type 'int' is not a function and is not callable."},
      {notIterableMessage(kNil), "Value of type 'nil' is not iterable."},
      {notAnIteratorMessage(kInt), "Value of type 'int' is not an iterator."},
      {branchMessage("Point"),
       "Cannot use a branch instruction with type 'Point'. A boolean is required."},
      {noMemberMessage(kInt, "size"),
       "Value of type 'int' has no member 'size' or the member is not "
       "accessible."},
      {indexMessage(kDouble, kNil),
       "Cannot use the index operator '[]' on type 'double'  with index of type "
       "'nil'."},
      {indexAssignmentMessage(kBool, kInt, "String"),
       "Cannot assign value of type 'bool' with 'int' index to type 'String'"},
      {memberAssignmentMessage(kDouble, "x", "Point"),
       "Cannot assign value of type 'double' to member 'x' of type 'Point'"},
      {assignmentOperatorMessage("VnExpression"),
       "Cannot use the assignment operator '=' on type 'VnExpression'. Try to use "
       "the link operator '<-' instead."},
      {linkOperatorMessage(kNil),
       "Cannot use the link operator '<-' on type 'nil'. Only booleans, integers, "
       "doubles, maps and ranges can be linked and added to the model."},
      {tryWithResourcesMessage(kInt),
       "Cannot use try-with-resources statement on type 'int'."},
      {argumentCountMessage("m.f", 2, 3),
       "Function 'm.f' takes 2 argument(s) but 3 were provided."},
      {std::string(kVariadicMessage),
       "Cannot call this function with a variable number of arguments. The given "
       "function does not support it."},
      {std::string(kDivisionByZeroMessage), "Division by zero"},
      {std::string(kStackedStatesMessage), "Too many stacked states"},
      {castMessage(kInt, "Map"), "Cannot cast 'int' to 'Map'."},
      {methodMemberMessage("area"),
       "Cannot assign a value to the member 'area'. A method with the same name "
       "is already declared."},
      {readOnlyMemberMessage("size"),
       "Cannot assign a value to the readonly member 'size'."},
  };
  // Whole texts are compared, so spacing and punctuation count: the index message has two spaces
  // before 'with', and the two messages about assigning a value to an index or a member end
  // without a full stop.
  for (const auto& row : rows) EXPECT_EQ(row.built, row.expected);
}

// The name follows from the kind of value and not from its content: the smallest int is still
// 'int' and a NaN is still 'double'.
TEST(ModelerErrorTest, TypeNamesOfScalarValues) {
  const struct {
    Value value;
    const char* name;
  } rows[] = {
      {Value::nil(), "nil"},
      {Value::fromBool(false), "bool"},
      {Value::fromInt(std::numeric_limits<std::int64_t>::min()), "int"},
      {Value::fromDouble(std::nan("")), "double"},
  };
  for (const auto& row : rows) EXPECT_EQ(TypeName(row.value).text(), row.name);
}

TEST(ModelerErrorTest, NoOverloadNamesTheCountAndEveryArgumentType) {
  // One array serves all rows, and the count decides how much of it is named. With 3 the list is
  // 'bool, double, nil', with 1 it stops after 'bool', and with 0 the message ends in the space
  // after the colon.
  const Value args[] = {Value::fromBool(true), Value::fromDouble(1.5), Value::nil()};
  const struct {
    std::size_t count;
    const char* message;
  } rows[] = {
      {0, "Cannot find an overloaded function for 'max' with 0 arguments of types: "},
      {1, "Cannot find an overloaded function for 'max' with 1 arguments of types: "
          "bool"},
      {3, "Cannot find an overloaded function for 'max' with 3 arguments of types: "
          "bool, double, nil"},
  };
  for (const auto& row : rows) {
    try {
      throwNoOverload("max", args, row.count);
    } catch (const ModelerError& e) {
      EXPECT_STREQ(e.what(), row.message);
    }
  }
}

// A type error is thrown as a Value holding a String, not as a C++ exception class, so the handler
// here catches Value. The empty message must also arrive as a real String.
TEST(ModelerErrorTest, TypeErrorsAreThrownAsModelerStrings) {
  VModeler m;
  const std::string messages[] = {
      binaryOperatorMessage(operatorText(Opcode::OP_ADD), Value::nil(), Value::fromInt(1)),
      notAnIteratorMessage(Value::fromInt(3)),
      "",
  };
  for (const std::string& message : messages) {
    try {
      raiseTypeError(m, message);
    } catch (const Value& thrown) {
      // Holding the value adds one count. The count of 1 checked below therefore means that the
      // string arrives with none, and a handler that wants to keep it has to hold it.
      const HeldValue held(thrown);
      ASSERT_TRUE(thrown.isInstanceOf(&m.stringClass()));
      EXPECT_EQ(static_cast<VString*>(thrown.asReference())->view(), message);
      EXPECT_EQ(thrown.asReference()->refCount(), 1u);
    }
  }
}

// An object standing for the escaped "Exception" object, of a class `name`.
RefPtr<Reference> newObject(VModeler& m, const char* name, ToStringOp toString = nullptr) {
  // The class gets its destroy operation before an instance exists, since the instance is released
  // through its class. Without a toString argument the class keeps the operation it already has.
  // The returned RefPtr holds the one count that the counting test starts from.
  auto* cls = new VClass(m, nullptr, name);
  cls->ops().destroy = &VClass::destroyInstance;
  if (toString) cls->ops().toString = toString;
  return RefPtr<Reference>(cls->newInstance());
}

TEST(ModelerErrorTest, ObjectsAreNamedByTheirClass) {
  VModeler m;
  const RefPtr<Reference> point = newObject(m, "Point");
  const RefPtr<VString> text(VString::fromText(&m.stringClass(), "ab"));
  // The second argument is a String with the text 'ab', yet the message must say 'String': objects
  // are described by their class and not by what they contain.
  const Value args[] = {Value::fromBool(true), Value::fromReference(text.get())};
  EXPECT_EQ(branchMessage(Value::fromReference(point.get())),
            "Cannot use a branch instruction with type 'Point'. A boolean is required.");
  EXPECT_EQ(noOverloadMessage("f", args, 2),
            "Cannot find an overloaded function for 'f' with 2 arguments of types: "
            "bool, String");
}

TEST(ModelerErrorTest, UncaughtErrorTextIsTheThrownValueBuiltOnce) {
  VModeler m;
  const RefPtr<Reference> exception = newObject(m, "Exception");
  const RefPtr<Reference> point = newObject(m, "Point");
  // The text comes from the thrown value alone, and the exception object adds nothing to it. An
  // object without its own toString prints its address as a signed decimal number, so that row
  // builds its expectation from the pointer itself.
  const struct {
    Value thrown;
    std::string text;
  } rows[] = {
      {Value::fromInt(42), "42"},
      {Value::fromDouble(-1.5), "-1.5"},
      {Value::fromBool(true), "true"},
      {Value::nil(), "nil"},
      {Value::fromReference(point.get()),
       "<Point instance at " +
           std::to_string(reinterpret_cast<std::intptr_t>(point.get())) + ">"},
  };
  for (const auto& row : rows) {
    const UncaughtModelerError error(exception.get(), row.thrown);
    const char* first = error.what();
    // Compared with a std::string, this checks the characters. The two checks after it compare
    // const char pointers, so the same text built again in another buffer would fail them.
    EXPECT_EQ(first, row.text);
    EXPECT_EQ(error.what(), first);  // built once, then kept
    const UncaughtModelerError copy(error);
    EXPECT_EQ(copy.what(), first);   // the copy shares the built text
  }
}

TEST(ModelerErrorTest, UncaughtErrorCountsWhatItHolds) {
  VModeler m;
  const RefPtr<Reference> exception = newObject(m, "Exception");
  const RefPtr<Reference> thrown = newObject(m, "Point");
  {
    // Each error object adds one count to the exception and one to the thrown value: both go from
    // 1 to 2 here and to 3 with the copy. Leaving the block destroys both errors and brings the
    // counts back to 1.
    const UncaughtModelerError error(exception.get(), Value::fromReference(thrown.get()));
    EXPECT_EQ(exception->refCount(), 2u);
    EXPECT_EQ(thrown->refCount(), 2u);
    const UncaughtModelerError copy(error);
    EXPECT_EQ(exception->refCount(), 3u);
    EXPECT_EQ(thrown->refCount(), 3u);
    EXPECT_EQ(copy.exception(), exception.get());
  }
  EXPECT_EQ(exception->refCount(), 1u);
  EXPECT_EQ(thrown->refCount(), 1u);
}

TEST(ModelerErrorTest, UncaughtErrorFallsBackWhenTheTextCannotBeBuilt) {
  VModeler m;
  const RefPtr<Reference> exception = newObject(m, "Exception");
  const RefPtr<Reference> thrown =
      newObject(m, "Broken", [](Reference*) -> VString* { throw ModelerError("no text"); });
  // The toString of this class throws while the text is being built. That ModelerError must not
  // escape from the error object, so what() answers with a fixed text instead.
  const UncaughtModelerError error(exception.get(), Value::fromReference(thrown.get()));
  EXPECT_STREQ(error.what(), "Unknown exception");
}

}  // namespace
}  // namespace vorlan
