// Shared fixture of the csv tests: a modeler with a program module that uses
// csv, io and charset, globals set from native text, expressions evaluated in
// the module, and values described with their types.
//
//   setText("t", "a,b\n1,2");
//   EXPECT_EQ(eval("csv.deserialize(t).rows"), "{0: {0: 1, 1: 2}}");
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "modeler/modules/IoModule.h"
#include "modeler/modules/ModuleTestSupport.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VModule.h"
#include "modeler/runtime/VString.h"
#include "modeler/runtime/VmCustomization.h"

namespace vorlan::csv_test {

// A value with its type: "3" for an int, "d:2.5" for a double, "true",
// "nil", "'text'" for a String, a map as "{key: value, ...}" in iteration
// order, else "object <type>".
inline std::string describe(const VModeler& modeler, const Value& v) {
  if (v.isNil()) return "nil";
  if (v.isBool()) return v.asBool() ? "true" : "false";
  if (v.isInt()) return std::to_string(v.asInt());
  if (v.isDouble()) return "d:" + valueText(v);
  if (VMap::isMap(v)) {
    std::string out = "{";
    VMap::Cursor cursor(*VMap::fromValue(v));
    Value key;
    Value element;
    while (cursor.next(key, element)) {
      if (out.size() > 1) out += ", ";
      out += describe(modeler, key) + ": " + describe(modeler, element);
    }
    return out + "}";
  }
  if (v.isInstanceOf(&modeler.stringClass())) {
    return "'" + std::string(static_cast<VString*>(v.asReference())->view()) + "'";
  }
  return "object " + std::string(v.typeName());
}

class CsvFixture : public ::testing::Test {
 public:
  CsvFixture() {
    modeler.setUpMachine(nullptr);
    constexpr std::string_view source = "use csv;\nuse io;\nuse charset;\n";
    const RefPtr<VMemoryInputStream> stream(getIoModule(modeler).newMemoryInputStream(
        source.data(), source.data() + source.size()));
    program = &modeler.loadModule("main", *stream, "main.vnm");
  }
  void TestBody() override {}

  // Sets the global `name` of the program to a new String of `bytes`.
  void setText(std::string_view name, std::string_view bytes) {
    const RefPtr<VString> text(modeler.coreModule().newStringFromBytes(
        bytes.data(), bytes.data() + bytes.size()));
    setGlobal(name, Value::fromReference(text.get()));
  }
  void setGlobal(std::string_view name, const Value& value) {
    VString* interned = modeler.intern(name);
    std::uint32_t index = 0;
    if (program->findGlobal(interned, index)) {
      program->defineGlobal(index, value);
    } else {
      program->addGlobal(interned, kGlobalAssigned, value);
    }
  }

  // The described value of `expression`, or "error: " / "uncaught: " and
  // the message of its failure.
  std::string eval(std::string_view expression) {
    try {
      const HeldValue v = modeler.eval(*program, expression);
      return describe(modeler, v.get());
    } catch (const ModelerError& e) {
      return std::string("error: ") + e.what();
    } catch (const UncaughtModelerError& e) {
      return std::string("uncaught: ") + e.what();
    }
  }
  // The message of the failure of `expression`, or "(no error)".
  std::string errorOf(std::string_view expression) {
    const std::string r = eval(expression);
    for (std::string_view prefix : {"error: ", "uncaught: "}) {
      if (r.starts_with(prefix)) return r.substr(prefix.size());
    }
    return "(no error)";
  }
  // Sets the global `name` to the value of `expression`: "" when it
  // succeeds, else the message of its failure.
  std::string assign(std::string_view name, std::string_view expression) {
    try {
      const HeldValue v = modeler.eval(*program, expression);
      setGlobal(name, v.get());
    } catch (const ModelerError& e) {
      return e.what();
    } catch (const UncaughtModelerError& e) {
      return e.what();
    }
    return "";
  }
  // The value of `expression`, held.
  HeldValue value(std::string_view expression) { return modeler.eval(*program, expression); }

  VModeler modeler;
  VModule* program = nullptr;  // kept by the modeler's registry
};

}  // namespace vorlan::csv_test
