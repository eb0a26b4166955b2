#include "modeler/runtime/BuiltinChecks.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/TypeMessages.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VString.h"
#include "VmTestSupport.h"

namespace vorlan {
namespace builtin_checks_test {

const BuiltinFunction& asBuiltin(Reference* function) {
  return *static_cast<BuiltinFunction*>(function);
}

// A String method taking one String: argument, then receiver.
void startsWithEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  const BuiltinFunction& f = asBuiltin(function);
  checkArgumentCount(1, count);
  VString* prefix = argAsString(f, arguments, 0);
  auto* self = static_cast<VString*>(
      checkSelfClass(f, arguments, &f.module().modeler().coreModule().stringClass()));
  *out = Value::fromBool(self->view().starts_with(prefix->view()));
}

// A String method without arguments.
void lengthEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  const BuiltinFunction& f = asBuiltin(function);
  checkArgumentCount(0, count);
  auto* self = static_cast<VString*>(
      checkSelfClass(f, arguments, &f.module().modeler().coreModule().stringClass()));
  *out = Value::fromInt(static_cast<std::int64_t>(self->view().size()));
}

// A String method taking (String, int): arguments from the last to the first.
void indexOfEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  const BuiltinFunction& f = asBuiltin(function);
  checkArgumentCount(2, count);
  const std::int64_t from = argAsInt(arguments, 1);
  VString* needle = argAsString(f, arguments, 0);
  auto* self = static_cast<VString*>(
      checkSelfClass(f, arguments, &f.module().modeler().coreModule().stringClass()));
  const auto at = self->view().find(needle->view(), static_cast<std::size_t>(from));
  *out = Value::fromInt(at == std::string_view::npos ? -1 : static_cast<std::int64_t>(at));
}

// Overloaded: split(String) or split(String, int).
void splitEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  const BuiltinFunction& f = asBuiltin(function);
  const VClass* string = &f.module().modeler().coreModule().stringClass();
  if (count == 1 && arguments[0].isInstanceOf(string)) {
    *out = Value::fromInt(1);
  } else if (count == 2 && arguments[0].isInstanceOf(string) && arguments[1].isIntegerKind()) {
    *out = Value::fromInt(argAsInt(arguments, 1));
  } else {
    throwNoOverload(f.name()->view(), arguments, static_cast<std::size_t>(count));
    return;
  }
  checkSelfClass(f, arguments, string);
}

class BuiltinChecksTest : public vm_test::MachineFixture {
protected:
  BuiltinChecksTest() {
    CoreModule& core = modeler.coreModule();
    VClass& string = core.stringClass();
    for (const auto& [name, entry] : std::vector<std::pair<const char*, BuiltinEntry>>{
             {"startsWith", startsWithEntry},
             {"length", lengthEntry},
             {"indexOf", indexOfEntry},
             {"split", splitEntry}}) {
      const std::size_t index = core.registerBuiltinMethod(string, name, entry);
      methods[name] = Value::fromReference(string.memberFunction(index));
    }
  }
  Value text(const char* s) {
    strings.emplace_back(modeler.coreModule().newString(s));
    return Value::fromReference(strings.back().get());
  }
  // Calls method `name` on `self`; the error text, or "" when it succeeds.
  std::string callError(const char* name, const Value& self, std::vector<Value> arguments) {
    arguments.insert(arguments.begin(), self);
    try {
      Value out;
      modeler.call(&out, methods.at(name), arguments.data() + 1,
                   static_cast<std::int64_t>(arguments.size()) - 1);
      releaseValue(out);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  std::map<std::string, Value> methods;  // the class's members hold them
  std::vector<RefPtr<VString>> strings;
};

TEST_F(BuiltinChecksTest, ReportsCountThenArgumentsFromLastThenReceiver) {
  const struct {
    const char* method;
    Value self;
    std::vector<Value> arguments;
    std::string message;
  } cases[] = {
      {"length", text("abc"), {Value::fromInt(1)},
       "0 argument(s) were expected but 1 were provided."},
      {"length", Value::fromInt(3), {Value::fromInt(1), Value::fromInt(2)},
       "0 argument(s) were expected but 2 were provided."},
      {"startsWith", Value::fromInt(3), {},
       "1 argument(s) were expected but 0 were provided."},
      {"length", Value::fromInt(3), {},
       "Function 'core.length' cannot be applied on type 'int'. Type 'String' is expected."},
      {"startsWith", Value::fromInt(3), {Value::fromInt(4)},
       "'String' is expected for agument #0 but 'int' was provided."},
      {"startsWith", Value::fromDouble(1.5), {text("a")},
       "Function 'core.startsWith' cannot be applied on type 'double'. Type 'String' is "
       "expected."},
      {"indexOf", Value::nil(), {Value::nil(), Value::fromDouble(2.0)},
       "An integer is expected for argument #1 but 'double' was provided."},
      {"indexOf", Value::nil(), {Value::nil(), Value::fromInt(0)},
       "'String' is expected for agument #0 but 'nil' was provided."},
      {"split", text("a,b"), {text("a"), text(",")},
       "Cannot find an overloaded function for 'core.split' with 2 arguments of types: "
       "String, String"},
      {"split", text("a,b"), {Value::fromInt(1), Value::fromInt(2), Value::fromInt(3)},
       "Cannot find an overloaded function for 'core.split' with 3 arguments of types: "
       "int, int, int"},
      {"split", Value::fromBool(true), {text(",")},
       "Function 'core.split' cannot be applied on type 'bool'. Type 'String' is expected."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(callError(c.method, c.self, c.arguments), c.message) << c.method;
  }
}

TEST_F(BuiltinChecksTest, PassingChecksRunTheWorkWithConvertedValues) {
  const Value self = text("banana");
  std::vector<Value> arguments{self, text("an"), Value::fromBool(true)};
  Value out;
  modeler.call(&out, methods.at("indexOf"), arguments.data() + 1, 2);
  EXPECT_EQ(out.tag, Value::kTagInt);
  EXPECT_EQ(out.asInt(), 1);  // true is read as the start 1
  arguments = {self, text("ban")};
  modeler.call(&out, methods.at("startsWith"), arguments.data() + 1, 1);
  EXPECT_EQ(out.tag, Value::kTagBool);
  EXPECT_TRUE(out.asBool());
}

std::string checkError(const std::function<void()>& check) {
  try {
    check();
  } catch (const ModelerError& e) {
    return e.what();
  }
  return "";
}

TEST(BuiltinChecksConversionTest, ConvertsOrRefusesEachKind) {
  const Value values[] = {Value::nil(), Value::fromBool(true), Value::fromBool(false),
                          Value::fromInt(1), Value::fromInt(2), Value::fromDouble(2.5),
                          Value::fromInt(-2147483648LL), Value::fromInt(2147483647LL),
                          Value::fromInt(2147483648LL), Value::fromInt(-2147483649LL)};
  EXPECT_TRUE(argAsBool(values, 1));
  EXPECT_FALSE(argAsBool(values, 2));
  EXPECT_TRUE(argAsBool(values, 3));
  EXPECT_EQ(argAsInt(values, 1), 1);
  EXPECT_EQ(argAsInt(values, 2), 0);
  EXPECT_EQ(argAsInt(values, 8), 2147483648LL);
  EXPECT_EQ(argAsInt32(values, 6), -2147483647 - 1);
  EXPECT_EQ(argAsInt32(values, 7), 2147483647);
  EXPECT_EQ(argAsDouble(values, 1), 1.0);
  EXPECT_EQ(argAsDouble(values, 5), 2.5);
  const std::int64_t big = (std::int64_t{1} << 53) + 1;
  const Value bigValue[] = {Value::fromInt(big)};
  EXPECT_EQ(argAsDouble(bigValue, 0), static_cast<double>(big));

  const struct {
    std::function<void()> check;
    std::string message;
  } refusals[] = {
      {[&] { argAsBool(values, 4); }, "A boolean is expected for argument #4 but 'int' was provided."},
      {[&] { argAsBool(values, 5); }, "A boolean is expected for argument #5 but 'double' was provided."},
      {[&] { argAsInt(values, 5); }, "An integer is expected for argument #5 but 'double' was provided."},
      {[&] { argAsInt(values, 0); }, "An integer is expected for argument #0 but 'nil' was provided."},
      {[&] { argAsInt32(values, 8); }, "The integer for argument #8 is out of bounds."},
      {[&] { argAsInt32(values, 9); }, "The integer for argument #9 is out of bounds."},
      {[&] { argAsInt32(values, 5); }, "An integer is expected for argument #5 but 'double' was provided."},
      {[&] { argAsDouble(values, 0); },
       "An integer or a double is expected for argument #0 but 'nil' was provided."},
      {[&] { argAsObject(values, 3, nullptr); },
       "'(null)' is expected for agument #3 but 'int' was provided."},
  };
  for (const auto& r : refusals) EXPECT_EQ(checkError(r.check), r.message);
}

}  // namespace
}  // namespace vorlan
