#include "modeler/runtime/VModeler.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "modeler/modules/ByteStreams.h"
#include "modeler/modules/IoModule.h"
#include "modeler/runtime/CodeSegment.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VException.h"
#include "modeler/runtime/VModule.h"
#include "modeler/runtime/VString.h"
#include "modeler/runtime/VmCustomization.h"

namespace vorlan {
namespace module_eval_test {

class ModuleEvalTest : public ::testing::Test {
protected:
  ModuleEvalTest() { modeler.setUpMachine(nullptr); }

  // Loads `source` as the module `name` (file "<name>.vnm").
  VModule& load(std::string_view name, std::string_view source) {
    const RefPtr<VMemoryInputStream> stream(
        getIoModule(modeler).newMemoryInputStream(source.data(), source.data() + source.size()));
    return modeler.loadModule(name, *stream, std::string(name) + ".vnm");
  }
  std::string text(const Value& v) {
    const RefPtr<VString> s(valueToString(v, modeler));
    return std::string(s->view());
  }
  // The text form of the value of `expression` in `module`, or the message
  // of the error it raises.
  std::string evaluate(VModule& module, std::string_view expression) {
    try {
      return text(modeler.eval(module, expression).get());
    } catch (const ModelerError& e) {
      return std::string("error: ") + e.what();
    } catch (const UncaughtModelerError& e) {
      return std::string("uncaught: ") + e.what();
    }
  }
  std::uint32_t globalIndex(const VModule& module, std::string_view name) {
    std::uint32_t index = 0;
    EXPECT_TRUE(module.findGlobal(modeler.intern(name), index)) << name;
    return index;
  }

  VModeler modeler;
};

TEST_F(ModuleEvalTest, ExpressionsSeeTheModulesGlobals) {
  VModule& m = load("m", "function twice(v) { return 2 * v; }");
  m.addGlobal(modeler.intern("limit"), kGlobalAssigned, Value::fromInt(20));
  struct Case {
    const char* expression;
    const char* result;
  };
  const Case cases[] = {
      {"1 + 2", "3"},
      {"limit * 2 + 1", "41"},
      {"twice(limit)", "40"},
      {"limit > 3 ? \"big\" : \"small\"", "big"},
      {"(limit + 1) % 4", "1"},
      {"", "error: syntax error, unexpected end-of-file"},
      {"1 +", "error: syntax error, unexpected end-of-file"},
  };
  for (const Case& c : cases) EXPECT_EQ(evaluate(m, c.expression), c.result) << c.expression;
}

TEST_F(ModuleEvalTest, AnUndeclaredNameIsNilAndBecomesAnOrdinaryGlobal) {
  VModule& m = modeler.createModule("m");
  EXPECT_EQ(evaluate(m, "later"), "nil");
  ASSERT_EQ(m.globalCount(), 1u);
  EXPECT_EQ(m.globalName(0)->view(), "later");
  EXPECT_EQ(m.globalFlags(0), kGlobalDeclared);
  EXPECT_TRUE(m.global(0).isNil());
  m.storeGlobal(0, Value::fromInt(5));
  EXPECT_EQ(evaluate(m, "later + 1"), "6");
  EXPECT_EQ(m.globalCount(), 1u);
}

TEST_F(ModuleEvalTest, EvaluatedCodeIsTheAnonymousFunctionOfFileEval) {
  VModule& m = load("m", "function fail() { throw \"failed\"; }");
  try {
    modeler.eval(m, "1 + fail()");
    FAIL() << "no error";
  } catch (const UncaughtModelerError& e) {
    EXPECT_STREQ(e.what(), "failed");
    const VException* exception = VException::fromValue(Value::fromReference(e.exception()));
    ASSERT_NE(exception, nullptr);
    ASSERT_EQ(exception->stackTrace().size(), 2u);  // innermost first
    const auto* thrower = static_cast<UserFunction*>(exception->stackTrace()[0]->function());
    const auto* evaluated = static_cast<UserFunction*>(exception->stackTrace()[1]->function());
    EXPECT_EQ(thrower->name()->view(), "m.fail");
    EXPECT_EQ(thrower->segment().fileName->view(), "m.vnm");
    EXPECT_EQ(evaluated->name()->view(), "<anonymous>");
    EXPECT_EQ(evaluated->segment().fileName->view(), "<eval>");
    EXPECT_EQ(&evaluated->module(), &m);
  }
}

TEST_F(ModuleEvalTest, ModuleMembersAreReadAndWrittenAsTheModuleAllows) {
  load("m", "function f() { return 1; }\nfunction setX(v) { x = v; }");
  VModule& n = load("n",
                    "use m;\n"
                    "function setF() { m.f = 1; }\n"
                    "function setY() { m.y = 2; }\n"
                    "function getY() { return m.y; }\n"
                    "function setXByIndex(v) { m[\"x\"] = v; }\n"
                    "function getX() { return m[\"x\"]; }\n"
                    "function byInteger() { return m[1]; }\n"
                    "function module() { return m; }");
  struct Case {
    const char* expression;
    const char* result;
  };
  const Case cases[] = {
      {"setF()",
       "uncaught: The class, function or global variable 'f' for the module 'm' is readonly and "
       "cannot be modified."},
      {"setY()", "uncaught: The module 'm' has no class, function or global variable named 'y'."},
      {"getY()", "uncaught: The module 'm' has no class, function or global variable named 'y'."},
      {"getX()", "nil"},
      {"m.setX(4)", "nil"},
      {"getX()", "4"},
      {"setXByIndex(9)", "nil"},
      {"m.x + m.f()", "10"},
      {"module()", "<module m>"},
      {"byInteger()",
       "uncaught: Cannot use the index operator '[]' on type 'module'  with index of type 'int'."},
  };
  for (const Case& c : cases) EXPECT_EQ(evaluate(n, c.expression), c.result) << c.expression;
  EXPECT_EQ(text(Value::fromReference(&modeler.createModule("geo.tools"))), "<module geo.tools>");
}

TEST_F(ModuleEvalTest, IterationYieldsGlobalsInDeclarationOrderAndTypeOneSkipsReadOnlyOnes) {
  load("shapes", "function area() { return 1; }");
  VModule& m = load("m", "use shapes;\nfunction f() { x = 1; }\nfunction g() { return y; }");
  struct Case {
    std::int64_t type;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {kIterateAllGlobals, {"shapes", "f", "x", "g", "y"}},
      {kIterateWritableGlobals, {"x", "y"}},
  };
  for (const Case& c : cases) {
    const RefPtr<Reference> it(createModuleIterator(m, c.type));
    std::vector<std::string> names;
    Value key;
    Value value;
    while (it->vclass()->ops().nextWithKey(it.get(), &key, &value)) {
      names.push_back(text(key));
      EXPECT_EQ(value, m.global(globalIndex(m, names.back())));
    }
    EXPECT_EQ(names, c.names) << "type " << c.type;
  }
}

// A customization that marks the modules a host creates.
class PreparingCustomization final : public VmCustomization {
public:
  void prepareModule(VModule& module) override {
    module.addGlobal(module.modeler().intern("host"), kGlobalReadOnly, Value::fromInt(1));
  }
  bool linkInt(std::int64_t, Value*) override { return false; }
  bool linkDouble(double, Value*) override { return false; }
  bool modifyInt(std::int64_t, std::int32_t) override { return false; }
  bool modifyDouble(double, std::int32_t) override { return false; }
};

TEST(ModuleCreationTest, CreatedModulesArePreparedByTheCustomization) {
  VModeler modeler;
  modeler.setUpMachine(std::make_unique<PreparingCustomization>());
  VModule& created = modeler.createModule("m");
  ASSERT_EQ(created.globalCount(), 1u);
  EXPECT_EQ(created.globalName(0)->view(), "host");
  EXPECT_EQ(created.globalFlags(0), kGlobalReadOnly);
  EXPECT_EQ(valueText(modeler.eval(created, "host + 1").get()), "2");
  EXPECT_EQ(modeler.findLoadedModule("m"), &created);
}

}  // namespace
}  // namespace vorlan
