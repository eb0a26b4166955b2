// Fixture of the core-class method tests: calls builtin methods through the
// machine's function-call entry, as modeler code does, with any receiver.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VString.h"
#include "VmTestSupport.h"

namespace vorlan::method_test {

class MethodFixture : public vm_test::MachineFixture {
protected:
  // The function of method `name` of `cls`; fails the test when missing.
  Value method(const VClass& cls, std::string_view name) {
    std::size_t index = 0;
    EXPECT_TRUE(cls.findMember(modeler.intern(name), index)) << name;
    return Value::fromReference(cls.memberFunction(index));
  }

  // self.name(arguments...) with the method of `cls`; the result is held.
  HeldValue call(const VClass& cls, const Value& self, std::string_view name,
                 std::vector<Value> arguments = {}) {
    const Value function = method(cls, name);
    arguments.insert(arguments.begin(), self);
    Value out;
    modeler.call(&out, function, arguments.data() + 1,
                 static_cast<std::int64_t>(arguments.size()) - 1);
    HeldValue held(out);
    releaseValue(out);
    return held;
  }

  // The error text of the same call, or "(no error)".
  std::string callError(const VClass& cls, const Value& self, std::string_view name,
                        std::vector<Value> arguments = {}) {
    try {
      call(cls, self, name, std::move(arguments));
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(no error)";
  }

  // self.name read by the machine's member access (OP_MEMBER_GET).
  HeldValue member(const Value& self, std::string_view name) {
    const std::string symbol = std::to_string(modeler.symbols().intern(name).id);
    return run(bytecode_test::assemble("LOCAL_PUSH 1; MEMBER_GET " + symbol +
                                       "; RETURN; COUNTS 2, 1, 0"),
               {self});
  }

  // self.name(arguments...) as compiled code calls a method: the member is
  // fetched from the object (OP_MEMBER_GET_KEEP_SWAP), then called.
  HeldValue invoke(const Value& self, std::string_view name, std::vector<Value> arguments = {}) {
    const std::string symbol = std::to_string(modeler.symbols().intern(name).id);
    const std::size_t n = arguments.size();
    std::string code = "LOCAL_PUSH 1; MEMBER_GET_KEEP_SWAP " + symbol;
    for (std::size_t i = 0; i < n; ++i) code += "; LOCAL_PUSH " + std::to_string(i + 2);
    code += "; CALL " + std::to_string(n) + "; RETURN; COUNTS " + std::to_string(n + 2) + ", " +
            std::to_string(n + 1) + ", 0";
    arguments.insert(arguments.begin(), self);
    return run(bytecode_test::assemble(code), std::move(arguments));
  }

  // A new String held by the fixture.
  Value text(std::string_view s) {
    held.emplace_back(Value::fromReference(VString::fromText(&modeler.stringClass(), s)));
    return held.back().get();
  }
  // Keeps a new object (count 0) alive.
  Value keep(Reference* object) {
    held.emplace_back(Value::fromReference(object));
    return held.back().get();
  }

  std::vector<HeldValue> held;
};

}  // namespace vorlan::method_test
