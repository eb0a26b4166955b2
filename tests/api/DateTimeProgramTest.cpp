// The datetime module as a host sees it: a program loaded through the C
// interface prints dates, spans and formatted texts on the standard output
// the host installed, and its range and parse errors come back as the last
// error.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "ApiTestSupport.h"
#include "ModelerDataSupport.h"
#include "ModelerProgramFixture.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace datetime_program_test {

using modeler_data::refOf;

// Evaluates functions of one small program and compares what they leave behind: the text gathered
// in `received` or the pending last error. The fixture loads the program again for each test, so
// no output carries over. dates() joins eight results with "|", so a single string comparison
// covers them all.
constexpr const char* kProgram =
    "use datetime;\n"
    "use io;\n"
    "function dates() {\n"
    "  local d = datetime.date(2024, 1, 31);\n"
    "  io.stdout.print(d.addMonths(1) + \"|\" + datetime.date(2024, 2, 29).addYears(1) + \"|\"\n"
    "      + datetime.fromEpochSeconds(0) + \"|\" + datetime.span(0, -90, 0) + \"|\"\n"
    "      + datetime.date(2024, 1, 7).dayOfWeek + \"|\"\n"
    "      + datetime.date(1969, 12, 31, 23, 59, 59, 500).toEpochMilliseconds() + \"|\"\n"
    "      + datetime.parse(\"2:30 PM\", \"h:mm tt\").format(\"HH:mm\") + \"|\"\n"
    "      + datetime.date(2024, 9, 5).format(\"MMM\"));\n"
    "}\n"
    "function badDay() { return datetime.date(2024, 2, 30); }\n"
    "function badHour() { return datetime.date(2024, 3, 5, 25, 0, 0); }\n"
    "function badClock() { return datetime.parse(\"0:30 pm\", \"h:mm tt\"); }\n"
    "function tooFar() { return datetime.fromEpochSeconds(9000000000000).addDays(10000000); }\n"
    "function caught() {\n"
    "  try { datetime.date(1399, 12, 31); } catch (e) { io.stdout.print(\"caught \" + e); }\n"
    "}\n";

class DateTimeProgramTest : public modeler_program::ProgramTest {
protected:
  void SetUp() override {
    ProgramTest::SetUp();
    load("dt", kProgram);
    // Installed before a test evaluates anything, so `received` holds the program's whole output.
    collectOutput();
  }
};

TEST_F(DateTimeProgramTest, ProgramPrintsDatesSpansAndTexts) {
  vnm_eval(refOf(module), "dates()");
  expectNoError();
  // 31 January plus a month is cut back to 29 February, and 29 February plus a year to the 28th;
  // minus 90 minutes prints as -01:30:00; 7 January 2024, a Sunday, is day 7; half a second before
  // the epoch is -500 milliseconds.
  EXPECT_EQ(received,
            "2024-02-29 00:00:00.00|2025-02-28 00:00:00.00|1970-01-01 00:00:00.00|-01:30:00|7|"
            "-500|14:30|Sept");
}

TEST_F(DateTimeProgramTest, ErrorsReachTheHost) {
  struct Row {
    const char* expression;
    std::string_view message;
  };
  const Row rows[] = {
      {"badDay()", "Day of month is not valid for year"},
      {"badHour()", "Hour is out of the range [0, 23]."},
      {"badClock()", "12-hour clock hour must be in [1,12]."},
      {"tooFar()", "Date-time value is out of range."},
  };
  for (const Row& row : rows) {
    const std::string message = errorOf(row.expression);
    // rfind from position 0 can match only at the very start, so this is a prefix test that leaves
    // room for a stack trace after the message.
    EXPECT_EQ(message.rfind(row.message, 0), 0u) << row.expression << ": " << message;
  }
  EXPECT_EQ(received, "");
}

TEST_F(DateTimeProgramTest, ProgramsCatchTheErrors) {
  vnm_eval(refOf(module), "caught()");
  // An exception the program catches itself must not stay behind as the host's last error.
  expectNoError();
  // The exception's text is the message, then its stack trace.
  EXPECT_EQ(received.rfind("caught Year is out of valid range: 1400..9999\n"
                           "    at function datetime.date (native function)\n",
                           0),
            0u)
      << received;
}

}  // namespace datetime_program_test
}  // namespace vorlan::test
