// Programs of a host use the xlsx module through the vnm_* exports: a
// workbook written, saved and read back by the program, and the module's
// errors as the host's pending error.
#include <filesystem>
#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "ApiTestSupport.h"
#include "ModelerDataSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace xlsx_program_test {

using modeler_data::refOf;

// Runs a small script through the module's exports and compares what comes back with values worked
// out by hand. SetUp writes the script to a file of its own and loads it as a module; TearDown
// deletes the modeler and then both files. In between, a test calls a script function through
// eval, which passes the workbook path as the only argument, and then expects either no error or
// one given message.
constexpr const char* kProgram =
    "use xlsx;\n"
    "function write(path) { local d = xlsx.create(path); local s = d.getSheet(0);\n"
    "  s.setValue(\"B2\", 40); s.writeRangeValues(\"C2:D2\", {0: {0: 1.5, 1: true}}); d.save(); }\n"
    "function total(path) { local s = xlsx.open(path).getSheet(\"Sheet1\");\n"
    "  local row = s.readRangeValues(1, 1, 3, 1)[0];\n"
    "  return row[0] + row[1] + (row[2] ? 1 : 0) + s.rowCount() * 100 + s.columnCount() * 1000; }\n"
    "function deleted(path) { local d = xlsx.create(path); local s = d.createSheet(\"Two\");\n"
    "  d.deleteSheet(\"Two\"); return s.getValue(0, 0); }\n"
    "function outside(path) { return xlsx.create(path).getSheet(0).getValue(16384, 0); }\n";

class XlsxProgramTest : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    // Files of their own per test: ctest runs the tests side by side.
    const std::filesystem::path dir(::testing::TempDir());
    const std::string stem =
        std::string("XlsxProgramTest_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    source = dir / (stem + ".vnm");
    book = dir / (stem + ".xlsx");
    // The temporary stream closes at the end of this statement, so the whole script is on disk
    // before the module is loaded from it.
    std::ofstream(source) << kProgram;
    modeler = vnm_create_modeler();
    ASSERT_NE(modeler, nullptr);
    module = vnm_load_module_from_file(modeler, "x", source.string().c_str());
    ASSERT_EQ(vnm_type(module.type), VNM_TYPE_MODULE) << takeLastError().message;
  }
  void TearDown() override {
    vnm_delete_modeler(modeler);
    // Removing a path that does not exist is no error, so a test that saved no workbook passes
    // here too.
    std::filesystem::remove(source);
    std::filesystem::remove(book);
    ApiTest::TearDown();
  }

  VnmData eval(const std::string& function) {
    return vnm_eval(refOf(module), (function + "(\"" + book.string() + "\")").c_str());
  }

  std::filesystem::path source;
  std::filesystem::path book;
  VnmModeler* modeler = nullptr;
  VnmData module{};
};

TEST_F(XlsxProgramTest, WorkbookWrittenAndReadBack) {
  eval("write");
  expectNoError();
  ASSERT_TRUE(std::filesystem::exists(book));
  const VnmData total = eval("total");
  expectNoError();
  ASSERT_EQ(vnm_type(total.type), VNM_TYPE_DOUBLE);
  double value = 0;
  // The value field holds the bits of the double, so they are copied and not converted.
  std::memcpy(&value, &total.value, sizeof value);
  // Cells B2, C2 and D2 give 40 + 1.5 + 1. Both counts run from the sheet's origin, so row 2 and
  // column D make 2 and 4, and the total is 4242.5, which a double holds exactly.
  EXPECT_EQ(value, 40 + 1.5 + 1 + 2 * 100 + 4 * 1000);
}

TEST_F(XlsxProgramTest, ModuleErrorsReachTheHost) {
  struct Case {
    const char* function;
    const char* message;
  };
  const Case cases[] = {
      {"deleted", "Sheet has been deleted."},
      {"outside", "columnNumber is outside valid range [0,16383]"},
  };
  for (const Case& c : cases) {
    eval(c.function);
    const TakenError e = takeLastError();
    ASSERT_TRUE(e.pending) << c.function;
    // The message, then the stack trace from the native method outwards.
    const std::size_t end = e.message.find('\n');
    EXPECT_EQ(e.message.substr(0, end), c.message) << c.function;
    // Takes the second line with its leading newline, up to the next one.
    EXPECT_EQ(e.message.substr(end, e.message.find('\n', end + 1) - end),
              "\n    at function xlsx.getValue (native function)")
        << c.function;
  }
}

}  // namespace xlsx_program_test
}  // namespace vorlan::test
