// Shared helpers of the math and random module tests: a modeler with its
// machine and one loaded program, expressions evaluated in it and values
// described with their types.
#pragma once

#include <charconv>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "modeler/modules/IoModule.h"
#include "modeler/modules/ByteStreams.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VModule.h"
#include "modeler/runtime/VString.h"
#include "modeler/runtime/VmCustomization.h"

namespace vorlan::library_module_test {

// The shortest text that reads back as `d` ("3", "29.000000000000004", "nan").
inline std::string doubleText(double d) {
  char text[64];
  const auto r = std::to_chars(text, text + sizeof text, d);
  return std::string(text, r.ptr);
}

// A value with its type: "nil", "true", "int 3", "double 2.5", a String
// between ' quotes, another object as "<class>".
inline std::string describe(const Value& v) {
  if (v.isNil()) return "nil";
  if (v.isBool()) return v.asBool() ? "true" : "false";
  if (v.isInt()) return "int " + std::to_string(v.asInt());
  if (v.isDouble()) return "double " + doubleText(v.asDouble());
  if (v.typeName() == "String") {
    return "'" + std::string(static_cast<VString*>(v.asReference())->view()) + "'";
  }
  return "<" + std::string(v.typeName()) + ">";
}

class ProgramFixture : public ::testing::Test {
protected:
  explicit ProgramFixture(std::string_view source) {
    modeler.setUpMachine(nullptr);
    const RefPtr<VMemoryInputStream> stream(getIoModule(modeler).newMemoryInputStream(
        source.data(), source.data() + source.size()));
    program = &modeler.loadModule("program", *stream, "program.vnm");
  }

  // The value of `expression` in the program, or "error: " and the message.
  HeldValue eval(std::string_view expression) { return modeler.eval(*program, expression); }
  std::string evaluate(std::string_view expression) {
    try {
      return describe(eval(expression).get());
    } catch (const ModelerError& e) {
      return std::string("error: ") + e.what();
    } catch (const UncaughtModelerError& e) {
      return std::string("error: ") + e.what();
    }
  }

  // The global `name` of `module` called with `arguments` (no receiver).
  std::string call(VModule& module, std::string_view name, std::vector<Value> arguments) {
    try {
      std::uint32_t index = 0;
      if (!module.findGlobal(modeler.intern(name), index)) return "(no global)";
      arguments.insert(arguments.begin(), Value::nil());
      Value out;
      modeler.call(&out, module.global(index), arguments.data() + 1,
                   static_cast<std::int64_t>(arguments.size()) - 1);
      const HeldValue held(out);
      releaseValue(out);
      return describe(held.get());
    } catch (const ModelerError& e) {
      return std::string("error: ") + e.what();
    } catch (const UncaughtModelerError& e) {
      return std::string("error: ") + e.what();
    }
  }

  VModeler modeler;
  VModule* program = nullptr;
};

}  // namespace vorlan::library_module_test
