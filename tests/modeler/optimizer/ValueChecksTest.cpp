#include "modeler/optimizer/ValueChecks.h"

#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "modeler/optimizer/OptimizerObjects.h"
#include "modeler/optimizer/VorlanModule.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VmCustomization.h"
#include "modeler/runtime/VString.h"

namespace vorlan {
namespace value_checks_test {

class ValueChecksTest : public ::testing::Test {
protected:
  ValueChecksTest() { modeler.setUpMachine(nullptr); }
  ~ValueChecksTest() override { modeler.closeNativeResources(kOptimizerResourceKind); }

  // The result as text, or the message of the ModelerError.
  static std::string outcome(const std::function<std::string()>& check) {
    try {
      return check();
    } catch (const ModelerError& e) {
      return std::string("error: ") + e.what();
    }
  }

  VModeler modeler;
  RefPtr<VorlanModule> module{new VorlanModule(modeler)};
};

TEST_F(ValueChecksTest, ValueChecksReadTagsOnly) {
  const RefPtr<VString> text(modeler.coreModule().newString("abc"));
  const Value string = Value::fromReference(text.get());
  const struct {
    const char* name;
    std::function<std::string()> check;
    const char* expected;
  } rows[] = {
      {"boolean 1", [] { return std::to_string(expectBoolean(Value::fromInt(1))); }, "1"},
      {"boolean true", [] { return std::to_string(expectBoolean(Value::fromBool(true))); }, "1"},
      {"boolean 0", [] { return std::to_string(expectBoolean(Value::fromInt(0))); }, "0"},
      {"boolean 2", [] { return std::to_string(expectBoolean(Value::fromInt(2))); },
       "error: A boolean is expected but 'int' was found."},
      {"boolean 1.0", [] { return std::to_string(expectBoolean(Value::fromDouble(1.0))); },
       "error: A boolean is expected but 'double' was found."},
      {"integer true", [] { return std::to_string(expectInteger(Value::fromBool(true))); }, "1"},
      {"integer -5", [] { return std::to_string(expectInteger(Value::fromInt(-5))); }, "-5"},
      {"integer 3.0", [] { return std::to_string(expectInteger(Value::fromDouble(3.0))); },
       "error: An integer is expected but 'double' was found."},
      {"integer nil", [] { return std::to_string(expectInteger(Value::nil())); },
       "error: An integer is expected but 'nil' was found."},
      {"int32 max+1", [] { return std::to_string(expectInt32(Value::fromInt(2147483648LL))); },
       "error: The given integer is out of bounds."},
      {"int32 min", [] { return std::to_string(expectInt32(Value::fromInt(-2147483648LL))); }, "-2147483648"},
      {"int32 1.5", [] { return std::to_string(expectInt32(Value::fromDouble(1.5))); },
       "error: An integer is expected but 'double' was found."},
      {"string", [&] { return std::string(expectString(modeler, string)->view()); }, "abc"},
      {"string nil", [&] { return std::string(expectString(modeler, Value::nil())->view()); },
       "error: A value of type 'String' is expected but 'nil' was found"},
      {"string 1", [&] { return std::string(expectString(modeler, Value::fromInt(1))->view()); },
       "error: A value of type 'String' is expected but 'int' was found"},
  };
  for (const auto& row : rows) EXPECT_EQ(outcome(row.check), row.expected) << row.name;
}

TEST_F(ValueChecksTest, ExpressionArgumentsAndReceiversMustBeOfTheExactClass) {
  const RefPtr<VVorlanOptimizer> o(module->createOptimizer());
  const RefPtr<VNode> x(o->model().createIntConstant(4));
  Value arguments[2] = {Value::fromReference(o.get()), Value::fromReference(x.get())};
  EXPECT_EQ(&expectExpressionArgument(*module, &arguments[1]), x.get());
  EXPECT_EQ(outcome([&] {
              Value args[2] = {Value::nil(), Value::fromInt(3)};
              expectExpressionArgument(*module, &args[1]);
              return std::string();
            }),
            "error: 'vorlan.VnExpression' is expected for agument #0 but 'int' was provided.");

  const RefPtr<BuiltinFunction> f(BuiltinFunction::create(*module, modeler.intern("vorlan.isClosed"), nullptr));
  // The receiver is the value before the first argument.
  EXPECT_EQ(&checkReceiver(*f, &arguments[1], module->vnClass(VnClass::Optimizer)), o.get());
  EXPECT_EQ(outcome([&] {
              checkReceiver(*f, &arguments[1], module->vnClass(VnClass::Model));
              return std::string();
            }),
            "error: Function 'vorlan.isClosed' cannot be applied on type 'vorlan.VorlanOptimizer'. Type "
            "'vorlan.VnModel' is expected.");
}

}  // namespace
}  // namespace vorlan
