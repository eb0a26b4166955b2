// Fixture of the declaration tests, over the compile driver: the module
// "m" gets its ModuleCompiler (current from the start), and helpers replay
// the grammar actions of module functions, read compiled classes and run
// the result.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "modeler/compiler/ClassCompiler.h"
#include "modeler/compiler/CompileDriver.h"
#include "modeler/compiler/ModuleCompiler.h"
#include "modeler/runtime/VClass.h"

namespace vorlan::declarations_test {

using compile_test::Lines;
using compile_test::listing;

// Public, so that table rows (lambdas over the fixture) can drive it.
class DeclarationsFixture : public compile_test::CompileFixture {
public:
  DeclarationsFixture() {
    compiler->pushModule(std::make_unique<ModuleCompiler>(*compiler, *module));
  }
  void TestBody() override {}

  ModuleCompiler& declarations() { return *compiler->currentModule(); }
  ClassCompiler& currentClass() { return *compiler->currentClass(); }

  // function f(params) { body } through the ModuleCompiler.
  void function(
      std::string_view f, std::vector<std::string_view> params,
      const std::function<void()>& body = [] {}) {
    parameters(std::move(params));
    declarations().beginFunction(name(f));
    body();
    declarations().endFunction();
  }
  // Parameter names of the next function, method or constructor.
  void parameters(const std::vector<std::string_view>& params) {
    for (std::string_view p : params) compiler->addParameterName(name(p));
  }
  // The parse ends: the ModuleCompiler leaves the stack and finishes.
  void finishModule() { compiler->popModule()->finishModule(); }

  VClass& classNamed(std::string_view text) {
    return *static_cast<VClass*>(globalValue(text).asReference());
  }
  UserFunction& member(VClass& cls, std::string_view memberName) {
    std::size_t index = 0;
    EXPECT_TRUE(cls.findMember(name(memberName), index)) << memberName;
    return *static_cast<UserFunction*>(cls.memberFunction(index));
  }
  std::uint32_t symbol(std::string_view text) {
    return static_cast<std::uint32_t>(modeler.symbols().intern(text).id);
  }
  std::uint32_t globalIndex(std::string_view text) {
    std::uint32_t index = 0;
    EXPECT_TRUE(module->findGlobal(name(text), index)) << text;
    return index;
  }

  // Calls the module function `f` with a nil receiver; the result is held.
  HeldValue call(std::string_view f, std::vector<Value> arguments = {}) {
    return CompileFixture::call(globalValue(f), std::move(arguments));
  }
  using CompileFixture::call;
  // The field `fieldName` of the instance `object`.
  Value field(const Value& object, std::string_view fieldName) {
    const VClass* cls = object.referenceClass();
    std::size_t index = 0;
    EXPECT_TRUE(cls->findMember(name(fieldName), index)) << fieldName;
    return VClass::instanceFields(object.asReference())[cls->member(index).fieldIndex];
  }
};

}  // namespace vorlan::declarations_test
