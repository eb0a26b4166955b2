// Shared fixture of the machine tests: a modeler with its machine, a module
// "m" and a customization that records the model hooks; helpers that turn
// assembled code into functions and run them from native code.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "modeler/runtime/CodeSegment.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VModule.h"
#include "modeler/runtime/VirtualMachine.h"
#include "modeler/runtime/VmCustomization.h"
#include "modeler/support/Assembler.h"

namespace vorlan::vm_test {

// One recorded hook call: which hook, the number, the statement code.
struct HookCall {
  std::string hook;
  double number;
  std::int32_t statement;
  bool operator==(const HookCall&) const = default;
};

// Links an int n to the int 1000 + n and a double d to d * 2; applies every
// statement of code 0 to 2 and refuses others; records every call.
class RecordingCustomization final : public VmCustomization {
public:
  explicit RecordingCustomization(std::vector<HookCall>& calls) : calls_(&calls) {}
  void install(VModeler&) override { calls_->push_back({"install", 0, 0}); }
  bool linkInt(std::int64_t value, Value* out) override {
    calls_->push_back({"linkInt", static_cast<double>(value), 0});
    *out = Value::fromInt(1000 + value);
    return true;
  }
  bool linkDouble(double value, Value* out) override {
    calls_->push_back({"linkDouble", value, 0});
    *out = Value::fromDouble(value * 2);
    return true;
  }
  bool modifyInt(std::int64_t value, std::int32_t statement) override {
    calls_->push_back({"modifyInt", static_cast<double>(value), statement});
    return statement <= kStatementConstraint;
  }
  bool modifyDouble(double value, std::int32_t statement) override {
    calls_->push_back({"modifyDouble", value, statement});
    return statement <= kStatementConstraint;
  }

private:
  std::vector<HookCall>* calls_;
};

class MachineFixture : public ::testing::Test {
protected:
  MachineFixture() {
    modeler.setUpMachine(std::make_unique<RecordingCustomization>(hookCalls));
    module = RefPtr<VModule>(new VModule(modeler, "m"));
  }

  // A function of module "m" over the assembled code.
  RefPtr<UserFunction> function(std::string_view name, const bytecode_test::AssembledCode& code) {
    const RefPtr<CodeSegment> segment = bytecode_test::toCodeSegment(modeler, code);
    return RefPtr<UserFunction>(UserFunction::create(*module, modeler.intern(name), *segment));
  }
  // Declares `value` as a read-only global of "m"; returns its index.
  std::uint32_t global(std::string_view name, const Value& value) {
    return module->addGlobal(modeler.intern(name), kGlobalReadOnly, value);
  }

  // Calls `callee` from native code with a nil receiver; the result is held.
  HeldValue call(const Value& callee, std::vector<Value> arguments = {}) {
    arguments.insert(arguments.begin(), Value::nil());
    Value out;
    modeler.call(&out, callee, arguments.data() + 1, static_cast<std::int64_t>(arguments.size()) - 1);
    HeldValue held(out);
    releaseValue(out);  // the call's own reference
    return held;
  }
  HeldValue run(const bytecode_test::AssembledCode& code, std::vector<Value> arguments = {}) {
    const RefPtr<UserFunction> f = function("f", code);
    return call(Value::fromReference(f.get()), std::move(arguments));
  }
  // The text of the uncaught exception that running `code` raises.
  std::string runError(const bytecode_test::AssembledCode& code, std::vector<Value> arguments = {}) {
    try {
      run(code, std::move(arguments));
    } catch (const UncaughtModelerError& e) {
      return e.what();
    }
    return "(no error)";
  }
  // The machine is back at rest: nothing above the reserved cells, no frame.
  void expectAtRest() {
    VirtualMachine& vm = modeler.machine();
    EXPECT_EQ(vm.top(), vm.stackBegin() + VirtualMachine::kCellsBelowOutermostFrame);
    EXPECT_EQ(vm.base(), vm.top());
    EXPECT_EQ(vm.ip(), nullptr);
    EXPECT_TRUE(vm.frames().empty());
    EXPECT_EQ(vm.depth(), 0);
  }

  std::vector<HookCall> hookCalls;
  VModeler modeler;
  RefPtr<VModule> module;
};

}  // namespace vorlan::vm_test
