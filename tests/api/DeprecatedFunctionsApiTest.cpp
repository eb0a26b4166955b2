// The deprecated global functions seen from a host: a program file with
// the pragma "usedeprecated" prints through the host's standard output
// writer and reports its failures through the last error; a module the
// host creates empty never gets them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ApiTestSupport.h"
#include "ModelerDataSupport.h"
#include "ModelerProgramFixture.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace deprecated_functions_api_test {

using modeler_data::refOf;

constexpr const char* kProgram =
    "pragma usedeprecated;\n"
    "function hello() { print(\"x\"); println(\" \", length(\"h\\u00e9llo\"), \" \", substring(\"abc\", true)); }\n"
    "function pieces() { return count(split(\"a,b,c\", \",\")); }\n";

class DeprecatedFunctionsApiTest : public modeler_program::ProgramTest {
protected:
  void SetUp() override {
    ProgramTest::SetUp();
    load("legacy", kProgram);
  }
};

TEST_F(DeprecatedFunctionsApiTest, PrintWritesToTheHostsStandardOutput) {
  std::string out;
  vnm_set_std_stream(modeler, 1, &modeler_program::collect, &modeler_program::ignoreFlush, &out);
  expectNoError();
  vnm_eval(refOf(module), "hello()");
  expectNoError();
  EXPECT_EQ(out, "x 5 bc\r\n");
  const VnmData pieces = vnm_eval(refOf(module), "pieces()");
  EXPECT_EQ(vnm_type(pieces.type), VNM_TYPE_INT);
  EXPECT_EQ(pieces.value, 3u);
  expectNoError();
}

TEST_F(DeprecatedFunctionsApiTest, FailuresReachTheHostWithTheirMessages) {
  struct Row {
    const char* input;
    const char* function;  // the innermost frame of the trace
    const char* message;
  };
  const std::vector<Row> rows = {
      {"substring(\"abc\")", "substring", "At least 2 argument(s) were expected but 1 were provided."},
      {"split(1, \",\")", "split", "'String' is expected for agument #0 but 'int' was provided."},
      {"error()", "error", "(error)"},
      {"error(\"stop\")", "error", "stop"},
      {"count(\"abc\")", "count", "Function 'count' can only handle argument of type map or cvexpression"},
      {"close({})", "close", "A stream reader or a file writer is expected for argument #0 but 'Map' was provided."},
  };
  for (const Row& row : rows) {
    vnm_eval(refOf(module), row.input);
    const TakenError e = takeLastError();
    EXPECT_TRUE(e.pending) << row.input;
    // The message, then the stack trace: the native function, then the
    // evaluated text.
    EXPECT_EQ(e.message, std::string(row.message) + "\n    at function " + row.function +
                             " (native function)\n    at function <anonymous> (file: <eval>, line: 1)")
        << row.input;
  }
}

TEST_F(DeprecatedFunctionsApiTest, AModuleCreatedByTheHostHasNone) {
  const VnmData created = vnm_create_module(modeler, "empty");
  ASSERT_EQ(vnm_type(created.type), VNM_TYPE_MODULE) << takeLastError().message;
  for (const char* name : {"split", "substring", "error", "openRead", "getSolutionStatus"}) {
    EXPECT_EQ(vnm_type(vnm_module_get(refOf(created), name).type), VNM_TYPE_NIL) << name;
    EXPECT_NE(vnm_type(vnm_module_get(refOf(module), name).type), VNM_TYPE_NIL) << name;
  }
  expectNoError();
}

}  // namespace deprecated_functions_api_test
}  // namespace vorlan::test
