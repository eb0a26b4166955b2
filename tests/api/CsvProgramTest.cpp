// A program that reads CSV files through the csv module, loaded and run
// through the vnm_* exports: tables by column name, a reader stepping
// through rows, and the module's errors reaching the host.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "ApiTestSupport.h"
#include "ModelerDataSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace csv_program_test {

using modeler_data::refOf;
using modeler_data::text;

// Runs a small script inside an embedded modeler and checks what comes back across the C
// interface. The fixture writes the script to a temporary file and loads it afresh for each test,
// with the data file's location bound to the module variable path. A test that needs data writes
// its own CSV there before evaluating a call, since the file is opened only when the script
// function runs.
constexpr const char* kProgram =
    "use csv;\n"
    "use charset;\n"
    "function total(path) {\n"
    "  local c = csv.parse(path, charset.UTF_8, {delimiter = \";\"});\n"
    "  local s = 0;\n"
    "  for [k, v in c.colsByName[\"weight\"]] s = s + v;\n"
    "  return s;\n"
    "}\n"
    "function names(path) {\n"
    "  local r = csv.read(path, charset.UTF_8);\n"
    "  local out = \"\";\n"
    "  local row = r.nextRowByColName();\n"
    "  while (row != nil) {\n"
    "    out = out + row[\"name\"] + \"|\";\n"
    "    row = r.nextRowByColName();\n"
    "  }\n"
    "  return out + r.rowNumber;\n"
    "}\n"
    "function duplicate() { return csv.deserialize(\"a,a\"); }\n";

class CsvProgramTest : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string stem = std::string("CsvProgramTest_") + test->name();
    program = std::filesystem::path(::testing::TempDir()) / (stem + ".vnm");
    data = std::filesystem::path(::testing::TempDir()) / (stem + ".csv");
    // The temporary stream is destroyed at the end of this statement, so the script is flushed and
    // closed before the loader opens it.
    std::ofstream(program) << kProgram;
    modeler = vnm_create_modeler();
    ASSERT_NE(modeler, nullptr);
    module = vnm_load_module_from_file(modeler, "p", program.string().c_str());
    // The streamed message is evaluated only when the assertion fails, so a successful load leaves
    // the error state untouched for expectNoError below.
    ASSERT_EQ(vnm_type(module.type), VNM_TYPE_MODULE) << takeLastError().message;
    vnm_module_set(refOf(module), "path", vnm_create_string(modeler, data.string().c_str()));
    expectNoError();
  }
  void TearDown() override {
    vnm_delete_modeler(modeler);
    std::filesystem::remove(program);
    // Removing a file that does not exist just returns false, which covers the test that writes no
    // CSV.
    std::filesystem::remove(data);
    ApiTest::TearDown();
  }

  std::filesystem::path program;
  std::filesystem::path data;
  VnmModeler* modeler = nullptr;
  VnmData module{};
};

TEST_F(CsvProgramTest, AProgramSumsAColumnByName) {
  // The commas are decimal marks here: 1,5 + 2 + 0,25 gives 3.75. The quoted name contains the
  // delimiter and must stay one field, or its weight would land in the wrong column.
  std::ofstream(data) << "name;weight\nb\xC3\xA9ta;1,5\nalpha;2\n\"g;amma\";0,25\n";
  const VnmData result = vnm_eval(refOf(module), "total(path)");
  expectNoError();
  ASSERT_EQ(vnm_type(result.type), VNM_TYPE_DOUBLE);
  double value = 0;
  std::memcpy(&value, &result.value, sizeof value);
  // Exact comparison holds because every term and partial sum is a binary fraction.
  EXPECT_EQ(value, 3.75);
}

TEST_F(CsvProgramTest, AProgramStepsThroughRows) {
  std::ofstream(data) << "name,weight\nb\xC3\xA9ta,1\nalpha,2\n\"g,amma\",3\n";
  const VnmData result = vnm_eval(refOf(module), "names(path)");
  expectNoError();
  ASSERT_EQ(vnm_type(result.type), VNM_TYPE_STRING);
  vnm_inc_ref(refOf(result));  // a floating result: held while it is read
  // The trailing 3 is rowNumber after the loop: the header is not counted, nor is the final call
  // that returned nil.
  EXPECT_EQ(text(result), "b\xC3\xA9ta|alpha|g,amma|3");
  vnm_dec_ref(refOf(result));
}

TEST_F(CsvProgramTest, TheModuleErrorsReachTheHost) {
  const VnmData result = vnm_eval(refOf(module), "duplicate()");
  EXPECT_EQ(vnm_type(result.type), VNM_TYPE_NIL);
  const TakenError e = takeLastError();
  EXPECT_TRUE(e.pending);
  // The message, then the stack trace from the native function on.
  EXPECT_EQ(e.message.substr(0, e.message.find('\n')), "The column name a cannot be used twice.");
  EXPECT_NE(e.message.find("\n    at function csv.deserialize (native function)\n    at function "
                           "p.duplicate"),
            std::string::npos)
      << e.message;
}

}  // namespace csv_program_test
}  // namespace vorlan::test
