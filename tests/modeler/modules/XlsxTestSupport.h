// Shared helpers of the xlsx module tests: a modeler whose programs run a
// body of statements over two workbook paths of a temporary directory, the
// result described as text (or "error: " and the message).
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "modeler/modules/ByteStreams.h"
#include "modeler/modules/IoModule.h"
#include "modeler/modules/JsonTestSupport.h"
#include "modeler/modules/ModuleTestSupport.h"
#include "modeler/modules/XlsxModule.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VmCustomization.h"

namespace vorlan::xlsx_test {

class XlsxFixture : public ::testing::Test {
 protected:
  XlsxFixture() : io(getIoModule(modeler)) {
    modeler.setUpMachine(nullptr);
    book = dir.path("book.xlsx");
    other = dir.path("other.xlsx");
  }

  // The description of what `body` returns, run as the body of a function
  // of the parameters `path` (the workbook book) and `other` (a second
  // workbook path); a program that uses "datetime." also uses that module.
  std::string run(std::string_view body) {
    std::string program = "use xlsx;\n";
    if (body.find("datetime.") != std::string_view::npos) program += "use datetime;\n";
    program += "function run(path, other) {\n";
    program.append(body).append("\n}\n");
    try {
      const RefPtr<VMemoryInputStream> stream(
          io.newMemoryInputStream(program.data(), program.data() + program.size()));
      const std::string name = "xlsxcase" + std::to_string(++programs_);
      VModule& module = modeler.loadModule(name, *stream, name + ".vnm");
      const HeldValue v =
          modeler.eval(module, "run(\"" + book + "\", \"" + other + "\")");
      return json_test::describe(v.get());
    } catch (const std::exception& e) {
      return std::string("error: ") + e.what();
    }
  }

  module_test::TemporaryDirectory dir{"xlsx"};
  VModeler modeler;
  IOModule& io;
  std::string book;
  std::string other;

 private:
  int programs_ = 0;
};

// One program and the description it must give.
struct ProgramCase {
  std::string body;
  std::string expected;
};

}  // namespace vorlan::xlsx_test
