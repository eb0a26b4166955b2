// The json module beside a host's standard output: a writer installed
// through vnm_set_std_stream is of class io.Writer, which json.dump does not
// accept (only stream writers); a program serializes to a String and
// prints it instead.
#include <string>

#include <gtest/gtest.h>

#include "ApiTestSupport.h"
#include "ModelerDataSupport.h"
#include "ModelerProgramFixture.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace json_host_stream_test {

using modeler_data::refOf;

constexpr const char* kProgram =
    "use json;\n"
    "use io;\n"
    "function dumpOut() { json.dump({1, 2}, io.stdout); }\n"
    "function printOut() { io.stdout.print(json.serialize({\"a\": {1, 2}})); }\n";

class JsonHostStreamTest : public modeler_program::ProgramTest {
protected:
  void SetUp() override {
    ProgramTest::SetUp();
    load("j", kProgram);
    collectOutput();
  }
};

TEST_F(JsonHostStreamTest, DumpRefusesTheHostWriter) {
  vnm_eval(refOf(module), "dumpOut()");
  const TakenError e = takeLastError();
  ASSERT_TRUE(e.pending);
  EXPECT_EQ(e.message.rfind("Cannot find an overloaded function for 'json.dump' with 2 arguments "
                            "of types: Map, io.Writer",
                            0),
            0u)
      << e.message;
  EXPECT_EQ(received, "");
  vnm_eval(refOf(module), "printOut()");
  expectNoError();
  EXPECT_EQ(received, "{\"a\":[1,2]}");
}

}  // namespace json_host_stream_test
}  // namespace vorlan::test
