// Shared helpers of the datetime tests: a modeler running a program that
// uses the module, expressions evaluated in it and described as text.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "modeler/modules/ByteStreams.h"
#include "modeler/modules/DateTimeModule.h"
#include "modeler/modules/IoModule.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VModule.h"
#include "modeler/runtime/VString.h"
#include "modeler/runtime/VmCustomization.h"

namespace vorlan::datetime_test {

// A value as text: nil, true, false, an integer in decimal, a double as
// "double " and its text form, a String quoted with ', another object by
// its string form (a DateTime "2024-03-05 14:07:09.12", a TimeSpan
// "-01:30:00").
inline std::string describe(const Value& v, VModeler& modeler) {
  if (v.isNil()) return "nil";
  if (v.isBool()) return v.asBool() ? "true" : "false";
  if (v.isInt()) return std::to_string(v.asInt());
  const RefPtr<VString> text(valueToString(v, modeler));
  if (v.isDouble()) return "double " + std::string(text->view());
  if (v.isInstanceOf(&modeler.stringClass())) return "'" + std::string(text->view()) + "'";
  return std::string(text->view());
}

class DateTimeFixture : public ::testing::Test {
 protected:
  // `program` is loaded after "use datetime;".
  explicit DateTimeFixture(std::string_view program = "")
      : io(getIoModule(modeler)), datetime(getDateTimeModule(modeler)) {
    modeler.setUpMachine(nullptr);
    const std::string text = "use datetime;\n" + std::string(program);
    const RefPtr<VMemoryInputStream> stream(
        io.newMemoryInputStream(text.data(), text.data() + text.size()));
    module = &modeler.loadModule("datetimetest", *stream, "datetimetest.vnm");
  }

  // The description of `expression` evaluated in the program, or "error: "
  // and the message.
  std::string evaluate(std::string_view expression) {
    try {
      const HeldValue v = modeler.eval(*module, expression);
      return describe(v.get(), modeler);
    } catch (const std::exception& e) {
      return std::string("error: ") + e.what();
    }
  }

  VModeler modeler;
  IOModule& io;
  DateTimeModule& datetime;
  VModule* module = nullptr;
};

// One expression and the description it must give.
struct ExpressionCase {
  std::string expression;
  std::string expected;
};

}  // namespace vorlan::datetime_test
