// The math and random modules as a host sees them: a program loaded through
// the C interface prints rounded values and seeded draws on the standard
// output the host installed, and its errors come back as the last error.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "ApiTestSupport.h"
#include "ModelerDataSupport.h"
#include "ModelerProgramFixture.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace math_random_program_test {

using modeler_data::refOf;

constexpr const char* kProgram =
    "use math;\n"
    "use random;\n"
    "use io;\n"
    "function rounded() {\n"
    "  io.stdout.print(math.round(2.5) + \" \" + math.round(-2.5) + \" \" + math.floor(-1.0000005)\n"
    "      + \" \" + math.ceil(3.000002) + \" \" + math.pow(3, 2) + \" \" + math.abs(-3));\n"
    "}\n"
    "function draws() {\n"
    "  local r = random.create(42);\n"
    "  local s = \"\";\n"
    "  for [i in 0...5] s = s + r.next(100) + \" \";\n"
    "  io.stdout.print(s);\n"
    "}\n"
    "function reversed() { return random.create(1).next(3, 2); }\n"
    "function badSeed() { return random.create(0); }\n"
    "function badPow() { return math.pow(\"a\", \"b\"); }\n";

class MathRandomProgramTest : public modeler_program::ProgramTest {
protected:
  void SetUp() override {
    ProgramTest::SetUp();
    load("mr", kProgram);
    collectOutput();
  }
};

TEST_F(MathRandomProgramTest, ProgramPrintsRoundedValuesAndSeededDraws) {
  vnm_eval(refOf(module), "rounded()");
  expectNoError();
  EXPECT_EQ(received, "3 -2 -1 4 9 3");
  received.clear();
  vnm_eval(refOf(module), "draws()");
  expectNoError();
  EXPECT_EQ(received, "37 95 73 59 15 ");
}

TEST_F(MathRandomProgramTest, ErrorsReachTheHost) {
  struct Row {
    const char* expression;
    std::string_view message;
  };
  const Row rows[] = {
      {"reversed()", "The first argument must be less than or equals to the second."},
      {"badSeed()", "The seed must be a strictly positive integer"},
      {"badPow()", "An integer or a double is expected for argument #1 but 'String' was provided."},
  };
  for (const Row& row : rows) {
    const std::string message = errorOf(row.expression);
    EXPECT_EQ(message.rfind(row.message, 0), 0u) << row.expression << ": " << message;
  }
  EXPECT_EQ(received, "");
}

}  // namespace math_random_program_test
}  // namespace vorlan::test
