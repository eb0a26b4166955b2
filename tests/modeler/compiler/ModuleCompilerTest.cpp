#include "modeler/compiler/ModuleCompiler.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modeler/compiler/DeclarationsFixture.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/VmCustomization.h"

namespace vorlan::declarations_test {
namespace module_compiler_test {

using ModuleCompilerTest = DeclarationsFixture;
using Fixture = DeclarationsFixture;

// One rejected declaration. The work is split in two so that an error in the preparation cannot
// pass for the expected one.
struct ErrorCase {
  const char* label;
  std::function<void(Fixture&)> setUp;  // runs without error
  std::function<void(Fixture&)> failing;
  const char* message;
};

void pragma(Fixture& f, std::string_view pragmaName, const Value& value) {
  f.declarations().pragmaWithValue(f.name(pragmaName), value);
}
void derive(Fixture& f, std::string_view className, std::string_view parent) {
  // The last argument leaves the new class open to further derivation.
  f.declarations().createDerivedClass(f.name(className), parent, false);
}

const ErrorCase kErrorCases[] = {
    {"FunctionTwice", [](Fixture& f) { f.function("f", {}); },
     [](Fixture& f) { f.function("f", {}); },
     "Cannot create function 'f': this name is already used by a use statement, a class, a "
     "variable or a function."},
    {"FunctionOverAssignedGlobal",
     [](Fixture& f) { f.module->addGlobal(f.name("x"), kGlobalAssigned, Value::nil()); },
     [](Fixture& f) { f.function("x", {}); },
     "Cannot create function 'x': this name is already used by a read-write global variable."},
    {"ClassOverFunction", [](Fixture& f) { f.function("A", {}); },
     [](Fixture& f) { f.declarations().createClass(f.name("A"), false); },
     "Cannot create class 'A': this name is already used by a use statement, a class, a variable "
     "or a function."},
    {"ModelingSetAboveRange", [](Fixture&) {},
     [](Fixture& f) { pragma(f, "modelingset", Value::fromDouble(15.5)); },
     "The pragma 'modelingset' must be between 0 and 15."},
    {"ModelingSetBelowRange", [](Fixture&) {},
     [](Fixture& f) { pragma(f, "modelingset", Value::fromInt(-1)); },
     "The pragma 'modelingset' must be between 0 and 15."},
    {"ModelingSetWithoutValue", [](Fixture&) {},
     [](Fixture& f) { f.declarations().pragma(f.name("modelingset")); },
     "The pragma 'modelingset' only accepts numbers but a value of type 'nil' was found."},
    {"ModelingSetIdentifier", [](Fixture&) {},
     [](Fixture& f) { pragma(f, "modelingset", Value::fromReference(f.name("foo"))); },
     "The pragma 'modelingset' only accepts numbers but a value of type 'String' was found."},
    {"UnknownPragma", [](Fixture&) {},
     [](Fixture& f) { f.declarations().pragma(f.name("ModelingSet")); },
     "The pragma 'ModelingSet' does not exist or is not supported."},
    {"SuperClassModuleMissing", [](Fixture&) {}, [](Fixture& f) { derive(f, "B", "m.A"); },
     "Cannot find the super class 'm.A': the module 'm' does not exist."},
    {"SuperClassNotModule", [](Fixture& f) { f.function("g", {}); },
     [](Fixture& f) { derive(f, "B", "g.A"); },
     "Cannot find the super class 'g.A': the global variable 'g' is not a module."},
    {"SuperClassIsItself", [](Fixture&) {}, [](Fixture& f) { derive(f, "B", "B"); },
     "Cannot find the super class 'B': the type 'B' does not exist."},
    {"SuperClassNotType", [](Fixture& f) { f.function("g", {}); },
     [](Fixture& f) { derive(f, "B", "g"); },
     "Cannot find the super class 'g': the global variable 'g' is not a type."},
    {"SuperClassFinal",
     [](Fixture& f) {
       f.declarations().createClass(f.name("A"), true);
       // Closes A, so that B is declared outside of it and finds it complete.
       f.declarations().endClass();
     },
     [](Fixture& f) { derive(f, "B", "A"); }, "Cannot extend the class 'A' which is marked final."},
    {"ImportMissingName",
     [](Fixture& f) { f.declarations().addImportAs(f.name("nothing"), f.name("alias")); },
     [](Fixture& f) { f.declarations().useFromModule("m"); },
     "Module 'm' has no variable 'nothing'."},
    {"ImportNilValue",
     [](Fixture& f) {
       // A global that is declared but still nil, the state a name has when it is read before
       // anything defines it. The import finds the name and refuses the value.
       f.module->addGlobal(f.name("empty"), kGlobalDeclared, Value::nil());
       f.declarations().addImportAs(f.name("empty"), f.name("e"));
     },
     [](Fixture& f) { f.declarations().useFromModule("m"); },
     "Variable 'empty' in the module 'm' cannot be imported because it is not a function, a class "
     "or a module."},
    {"ImportOverFunction", [](Fixture& f) { f.function("h", {}); },
     [](Fixture& f) { f.declarations().addImport(f.name("h")); },
     "Cannot import function or class 'h': this name is already used by a use statement, a class, "
     "a variable or a function."},
};

TEST(ModuleCompilerErrorTest, CompileErrors) {
  for (const ErrorCase& c : kErrorCases) {
    Fixture fixture;
    // Runs outside compileError, so an error here fails the test as an exception and is not
    // compared with the message.
    c.setUp(fixture);
    EXPECT_EQ(fixture.compileError([&] { c.failing(fixture); }), c.message) << c.label;
  }
}

TEST_F(ModuleCompilerTest, FunctionIsAConstantGlobalHoldingItsCompiledCode) {
  function("f", {"a", "b"});
  EXPECT_EQ(module->globalFlags(globalIndex("f")), kGlobalReadOnly);
  auto& f = *static_cast<UserFunction*>(globalValue("f").asReference());
  // The function carries the module name as a prefix, while its global is found under the short
  // name.
  EXPECT_EQ(f.name()->view(), "m.f");
  EXPECT_EQ(f.argumentCount(), 2u);
  // An empty body still gets code that returns nil.
  EXPECT_EQ(listing(f.segment()), (Lines{"OP_PUSH_NIL", "OP_RETURN"}));
  EXPECT_TRUE(call("f", {Value::fromInt(1), Value::fromInt(2)}).get().isNil());
}

TEST_F(ModuleCompilerTest, GlobalReadBeforeTheFunctionBecomesTheFunction) {
  // The caller is compiled while "later" has no definition. The read creates a global marked as
  // declared, and the emitted code refers to that entry.
  function("caller", {}, [&] {
    emitter().pushVariable(name("later"));
    emitter().beginArguments();
    emitter().endCall();
    emitter().returnValue();
  });
  const std::uint32_t read = globalIndex("later");
  EXPECT_EQ(module->globalFlags(read), kGlobalDeclared);
  function("later", {}, [&] {
    emitter().pushInt(7);
    emitter().returnValue();
  });
  // The definition must take over the existing entry and not add a new one, or the code already
  // emitted in caller would go on reading a nil.
  EXPECT_EQ(globalIndex("later"), read);
  EXPECT_EQ(module->globalFlags(read), kGlobalReadOnly);
  EXPECT_EQ(call("caller").get().asInt(), 7);
}

TEST_F(ModuleCompilerTest, PragmasSetTheModuleOptions) {
  // Both ends of the range are accepted, as an integer and as a double.
  pragma(*this, "modelingset", Value::fromInt(0));
  EXPECT_EQ(module->modelingSet(), 0.0);
  pragma(*this, "modelingset", Value::fromDouble(15));
  EXPECT_EQ(module->modelingSet(), 15.0);
  pragma(*this, "usedeprecated", Value::fromInt(3));
  declarations().pragma(name("altexternalfunction"));
  EXPECT_TRUE(module->useDeprecated());
  EXPECT_TRUE(module->altExternalFunction());
}

// Declares "bound" in each module handed to the module hook, as an
// optimizer customization declares its modeling functions.
class ModuleHookRecorder final : public VmCustomization {
public:
  // Keeps a pointer to the caller's vector, which has to outlive the machine holding this object.
  explicit ModuleHookRecorder(std::vector<std::string>& bound) : bound_(&bound) {}
  void bindModule(VModule& module, ModuleCompiler& compiler) override {
    // The name is read through the compiler, which checks that the compiler passed to the hook
    // belongs to the module being bound.
    bound_->push_back(compiler.module().name());
    module.addGlobal(module.modeler().intern("bound"), kGlobalReadOnly, Value::fromInt(1));
  }
  bool linkInt(std::int64_t, Value*) override { return false; }
  bool linkDouble(double, Value*) override { return false; }
  bool modifyInt(std::int64_t, std::int32_t) override { return false; }
  bool modifyDouble(double, std::int32_t) override { return false; }

private:
  std::vector<std::string>* bound_;
};

TEST(ModuleCompilerHookTest, EndHeaderHandsTheModuleToTheCustomization) {
  // Declared before the modeler, so it is destroyed after the customization that points to it.
  std::vector<std::string> bound;
  VModeler modeler;
  modeler.setUpMachine(std::make_unique<ModuleHookRecorder>(bound));
  RefPtr<VModule> module(new VModule(modeler, "p"));
  Compiler compiler(modeler, *module, "p.vn");
  ModuleCompiler declarations(compiler, *module);
  // The hook runs inside this call. The global it adds is in place before the first declaration of
  // the module body, as the refused function below proves.
  declarations.endHeader();
  EXPECT_EQ(bound, (std::vector<std::string>{"p"}));
  try {
    declarations.beginFunction(modeler.intern("bound"));
    FAIL() << "no error";
  } catch (const yy::parser::syntax_error& e) {
    EXPECT_STREQ(e.what(),
                 "Cannot create function 'bound': this name is already used by a use statement, a "
                 "class, a variable or a function.");
  }
}

TEST_F(ModuleCompilerTest, UseStatementsBindModulesAndCopyValues) {
  RefPtr<VModule> other(new VModule(modeler, "a.b"));
  modeler.registerModule(*other);
  // A read-write global can be imported as well; the import takes the value it holds at that
  // moment.
  other->addGlobal(name("k"), kGlobalAssigned, Value::fromInt(42));
  declarations().useModuleAs("a.b", name("c"));
  EXPECT_EQ(globalValue("c").asReference(), other.get());
  EXPECT_EQ(module->globalFlags(globalIndex("c")), kGlobalReadOnly);
  // These calls note the names only. The lookup happens in useFromModule, which applies to both,
  // so one module value arrives under two names.
  declarations().addImport(name("k"));
  declarations().addImportAs(name("k"), name("k2"));
  declarations().useFromModule("a.b");
  other->storeGlobal(0, Value::fromInt(0));  // later changes are not seen
  EXPECT_EQ(globalValue("k").asInt(), 42);
  EXPECT_EQ(globalValue("k2").asInt(), 42);
}

TEST_F(ModuleCompilerTest, MissingModuleEndsTheCompilationWithAModelerError) {
  try {
    declarations().useModule(name("nowhere"));
    FAIL() << "no error";
  } catch (const ModelerError& e) {
    EXPECT_STREQ(e.what(),
                 "Cannot load module 'nowhere': The module doesn't exist or is not accessible.");
  }
}

TEST_F(ModuleCompilerTest, SuperClassFoundThroughAModulePath) {
  RefPtr<VModule> other(new VModule(modeler, "lib"));
  modeler.registerModule(*other);
  RefPtr<VClass> base(new VClass(modeler, other.get(), "lib.A"));
  other->addGlobal(name("A"), kGlobalReadOnly, Value::fromReference(base.get()));
  // Needed before derive, because the path "lib.A" starts from a global of the compiling module;
  // registering lib with the modeler is not enough.
  declarations().useModule(name("lib"));
  derive(*this, "B", "lib.A");
  // The parent is the same class object that lib holds, not a copy. The new class takes the prefix
  // of its own module, giving m.B.
  EXPECT_EQ(classNamed("B").superClass(), base.get());
  EXPECT_EQ(classNamed("B").name(), "m.B");
}

}  // namespace
}  // namespace vorlan::declarations_test
