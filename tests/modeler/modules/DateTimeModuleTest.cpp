/*
 * Evaluates script expressions against the datetime module and compares the printed result or
 * error message with the expected text. Most tests are tables of such pairs, covering
 * construction, overloads, calendar and fractional arithmetic, epoch conversion, operators and
 * overflow. Some work on the C++ objects directly to check the module's globals, a method entry
 * given a foreign receiver, the clock, value ordering and reference counts. The fixture supplies
 * the modeler, the module and evaluate, while the lifetime test builds a modeler of its own.
 */
#include "modeler/modules/DateTimeModule.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modeler/modules/BuiltinModules.h"
#include "modeler/modules/DateTimeTestSupport.h"
#include "modeler/modules/ModuleTestSupport.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/ValueOrder.h"

namespace vorlan {
namespace datetime_module_test {

using datetime_test::ExpressionCase;

// The expected text also shows the kind of a result: dates and spans print bare, strings stand in
// single quotes, doubles follow the word double, and a raised error begins with "error: ". So
// "1500" and "double 1500" are different results.
class DateTimeModuleTest : public datetime_test::DateTimeFixture {
 protected:
  void expectAll(const std::vector<ExpressionCase>& cases) {
    for (const ExpressionCase& c : cases) {
      // The expression is printed on failure because many rows of a table share the same expected
      // text, and the loop goes on to the next row.
      EXPECT_EQ(evaluate(c.expression), c.expected) << c.expression;
    }
  }
};

// Raised when a calendar field is needed and the year lies outside 1400..9999. The range error
// below belongs to the 64-bit count instead. A date just past 9999 meets neither until something
// asks for its year, month or day.
const std::string kYearError = "error: Year is out of valid range: 1400..9999";
const std::string kRangeError = "error: Date-time value is out of range.";

// The registry makes the module; its globals come in registration order
// and are read-only; the classes are final and named after the module.
TEST_F(DateTimeModuleTest, ModuleGlobalsAndClasses) {
  // Compared by address: loading by name must hand back the module the fixture already has,
  // because a second one would bring its own DateTime and TimeSpan classes.
  EXPECT_EQ(&loadBuiltinModule(modeler, "datetime"), &datetime);
  // The order is part of the test, since the loop below pairs globalName(i) with names[i]. A new
  // global has to be entered here at its place in the registration order.
  const char* names[] = {"now",  "utcNow", "today",           "isLeapYear",
                         "date", "span",   "fromEpochSeconds", "fromEpochMilliseconds",
                         "parse", "DateTime", "TimeSpan"};
  // Stops the test on a mismatch, because the loop runs to globalCount() and would read past the
  // end of names if the module had more globals.
  ASSERT_EQ(datetime.globalCount(), std::size(names));
  for (std::uint32_t i = 0; i < datetime.globalCount(); ++i) {
    EXPECT_EQ(datetime.globalName(i)->view(), names[i]);
    EXPECT_EQ(datetime.globalFlags(i), kGlobalReadOnly) << names[i];
  }
  EXPECT_EQ(datetime.dateTimeClass().name(), "datetime.DateTime");
  EXPECT_EQ(datetime.timeSpanClass().name(), "datetime.TimeSpan");
  EXPECT_TRUE(datetime.dateTimeClass().isFinal());
  EXPECT_TRUE(datetime.timeSpanClass().isFinal());
  EXPECT_EQ(datetime.dateTimeClass().constructorIndex(), -1);
  // The base year for short years in datetime.parse: "5/3/24" with "d/M/yy" gives 2024.
  EXPECT_EQ(datetime.baseYear(), 2000);
  // These totals change with any property or method added to or removed from the two classes, so
  // they have to be changed together with the module.
  EXPECT_EQ(datetime.dateTimeClass().propertyCount(), 10);
  EXPECT_EQ(datetime.dateTimeClass().methodCount(), 11);
  EXPECT_EQ(datetime.timeSpanClass().propertyCount(), 10);
  EXPECT_EQ(datetime.timeSpanClass().methodCount(), 6);
  expectAll({
      {"typeof datetime.date(2024, 1, 1)", "<type datetime.DateTime>"},
      {"typeof datetime.span(1, 0, 0)", "<type datetime.TimeSpan>"},
  });
}

// Months arithmetic keeps the day, or the month's end when the start was
// at one, lowered to the last day of a shorter month.
TEST_F(DateTimeModuleTest, MonthsArithmetic) {
  // February 28 of 2023 is a month's end, so a year later it becomes February 29; April 30
  // likewise moves to May 31. The year edges are exact: 1400 + 8599 = 9999 passes, 2024 + 7976 =
  // 10000 raises. In the wrap case 12 * 357913942 = 4294967304, which is 2^32 + 8 and would look
  // like eight months in 32 bits. The last row starts beyond the calendar, so it raises although
  // the month before would be back inside it.
  expectAll({
      {"datetime.date(2024, 1, 31).addMonths(1)", "2024-02-29 00:00:00.00"},
      {"datetime.date(2023, 1, 31).addMonths(1)", "2023-02-28 00:00:00.00"},
      {"datetime.date(2024, 2, 29).addYears(1)", "2025-02-28 00:00:00.00"},
      {"datetime.date(2023, 2, 28).addYears(1)", "2024-02-29 00:00:00.00"},
      {"datetime.date(2024, 4, 30).addMonths(1)", "2024-05-31 00:00:00.00"},
      {"datetime.date(2024, 3, 31).addMonths(-1)", "2024-02-29 00:00:00.00"},
      {"datetime.date(2024, 3, 15, 10, 20, 30, 450).addMonths(-15)", "2022-12-15 10:20:30.45"},
      {"datetime.date(2024, 12, 5).addMonths(1)", "2025-01-05 00:00:00.00"},
      {"datetime.date(2024, 1, 5).addMonths(0)", "2024-01-05 00:00:00.00"},
      {"datetime.date(1400, 1, 1).addYears(8599)", "9999-01-01 00:00:00.00"},
      {"datetime.date(9999, 12, 1).addMonths(1)", kYearError},
      {"datetime.date(1400, 1, 1).addMonths(-1)", kYearError},
      {"datetime.date(2024, 1, 1).addYears(7976)", kYearError},
      // 12 * n leaves 32 bits: the date does not wrap to a few months away.
      {"datetime.date(2024, 1, 1).addYears(357913942)", kYearError},
      {"datetime.date(2024, 1, 1).addYears(-357913942)", kYearError},
      {"datetime.date(9999, 12, 31).addDays(1).addMonths(-1)", kYearError},
  });
}

// Construction tests the time of day first, then the date, each on the
// whole signed value.
TEST_F(DateTimeModuleTest, ConstructionFromParts) {
  // Second 60 is allowed and carries: 23:59:60.999 becomes 00:00:00.999 of the next day, printed
  // as .99 because the default text cuts the third digit. 65537 and 67424 would turn into 1 and
  // 1888 if cut to 16 bits, both acceptable values, so these rows prove that the full number is
  // tested. Whether the day exists in its month is tested last, after the year: year 0 with
  // February 30 reports the year.
  expectAll({
      {"datetime.date(2024, 3, 5)", "2024-03-05 00:00:00.00"},
      {"datetime.date(2024, 3, 5, 14, 7, 9)", "2024-03-05 14:07:09.00"},
      {"datetime.date(2024, 3, 5, 14, 7, 9, 123)", "2024-03-05 14:07:09.12"},
      {"datetime.date(2024, 3, 5, 23, 59, 60, 999)", "2024-03-06 00:00:00.99"},
      {"datetime.date(2024, 3, 5, 23, 59, 60, 999).millisecond", "999"},
      {"datetime.date(2024, 3, 5, 12, 0, 60) == datetime.date(2024, 3, 5, 12, 1, 0)", "true"},
      {"datetime.date(2024, 2, 30)", "error: Day of month is not valid for year"},
      {"datetime.date(2023, 2, 29, 0, 0, 0, 0)", "error: Day of month is not valid for year"},
      {"datetime.date(2024, 4, 31)", "error: Day of month is not valid for year"},
      {"datetime.date(2024, 13, 1)", "error: Month number is out of range 1..12"},
      {"datetime.date(2024, 0, 1)", "error: Month number is out of range 1..12"},
      {"datetime.date(1399, 12, 31)", kYearError},
      {"datetime.date(10000, 1, 1)", kYearError},
      {"datetime.date(2024, 1, 0)", "error: Day of month value is out of range 1..31"},
      {"datetime.date(2024, 1, 65537)", "error: Day of month value is out of range 1..31"},
      {"datetime.date(2024, 65537, 1)", "error: Month number is out of range 1..12"},
      {"datetime.date(67424, 1, 1)", kYearError},
      {"datetime.date(2024, 3, 5, 25, 0, 0)", "error: Hour is out of the range [0, 23]."},
      {"datetime.date(2024, 3, 5, 24, 0, 0)", "error: Hour is out of the range [0, 23]."},
      {"datetime.date(2024, 3, 5, -1, 0, 0)", "error: Hour is out of the range [0, 23]."},
      {"datetime.date(2024, 3, 5, 0, 60, 0)", "error: Minute is out of the range [0, 59]."},
      {"datetime.date(2024, 3, 5, 0, -1, 0)", "error: Minute is out of the range [0, 59]."},
      {"datetime.date(2024, 3, 5, 0, 0, 61)", "error: Second is out of the range [0, 60]."},
      {"datetime.date(2024, 3, 5, 0, 0, -1)", "error: Second is out of the range [0, 60]."},
      {"datetime.date(2024, 3, 5, 0, 0, 0, 1000)",
       "error: Millisecond is out of the range [0, 999]."},
      {"datetime.date(2024, 3, 5, 0, 0, 0, -1)",
       "error: Millisecond is out of the range [0, 999]."},
      // Several bad parts: hour, minute, second, millisecond, day, month, year.
      {"datetime.date(0, 0, 0, 24, 60, 61, 1000)", "error: Hour is out of the range [0, 23]."},
      {"datetime.date(0, 0, 0, 0, 60, 61, 1000)", "error: Minute is out of the range [0, 59]."},
      {"datetime.date(0, 0, 0, 0, 0, 61, 1000)", "error: Second is out of the range [0, 60]."},
      {"datetime.date(0, 0, 0, 0, 0, 0, 1000)",
       "error: Millisecond is out of the range [0, 999]."},
      {"datetime.date(0, 0, 0)", "error: Day of month value is out of range 1..31"},
      {"datetime.date(0, 0, 1)", "error: Month number is out of range 1..12"},
      {"datetime.date(0, 2, 30)", kYearError},
  });
}

// date and span choose their form by count; every argument must be an
// integer of 32 bits, else the no-overload error names all of them.
TEST_F(DateTimeModuleTest, OverloadsAndArgumentChecks) {
  // Both messages go on with the argument count and the type names, which the rows append.
  const std::string noDate = "error: Cannot find an overloaded function for 'datetime.date' with ";
  const std::string noSpan = "error: Cannot find an overloaded function for 'datetime.span' with ";
  // date takes 3, 6 or 7 arguments and rejects 2, 4 and 5; span takes hours, minutes and seconds,
  // with days in front as the fourth and milliseconds at the end as the fifth. A bool counts as an
  // integer, so true is month 1. 2147483648 is listed as int yet matches no form, being one above
  // the 32-bit maximum. parse(1, 2) names argument 1, so the format is checked before the input.
  // isLeapYear lets 10000 through to the year check but stops 70000 and -1 as arguments.
  expectAll({
      {"datetime.date(2024, 1, 1.5)", noDate + "3 arguments of types: int, int, double"},
      {"datetime.date(2024, 1)", noDate + "2 arguments of types: int, int"},
      {"datetime.date(2024, 1, 1, 0)", noDate + "4 arguments of types: int, int, int, int"},
      {"datetime.date(2024, 1, 1, 0, 0)",
       noDate + "5 arguments of types: int, int, int, int, int"},
      {"datetime.date(2024, 1, 2147483648)", noDate + "3 arguments of types: int, int, int"},
      {"datetime.date(2024, \"1\", 1)", noDate + "3 arguments of types: int, String, int"},
      {"datetime.date(2024, true, 1)", "2024-01-01 00:00:00.00"},
      {"datetime.span(1, 2)", noSpan + "2 arguments of types: int, int"},
      {"datetime.span(1, 2, 3.0)", noSpan + "3 arguments of types: int, int, double"},
      {"datetime.now(1)", "error: 0 argument(s) were expected but 1 were provided."},
      {"datetime.utcNow(1)", "error: 0 argument(s) were expected but 1 were provided."},
      {"datetime.today(1, 2)", "error: 0 argument(s) were expected but 2 were provided."},
      {"datetime.parse(\"2024\")", "error: 2 argument(s) were expected but 1 were provided."},
      {"datetime.parse(1, 2)",
       "error: 'String' is expected for agument #1 but 'int' was provided."},
      {"datetime.parse(1, \"yyyy\")",
       "error: 'String' is expected for agument #0 but 'int' was provided."},
      {"datetime.isLeapYear(2000)", "true"},
      {"datetime.isLeapYear(1900)", "false"},
      {"datetime.isLeapYear(2024)", "true"},
      {"datetime.isLeapYear(2023)", "false"},
      {"datetime.isLeapYear(1600)", "true"},
      {"datetime.isLeapYear(1399)", kYearError},
      {"datetime.isLeapYear(10000)", kYearError},
      {"datetime.isLeapYear(70000)", "error: The integer for argument #0 is out of bounds."},
      {"datetime.isLeapYear(-1)", "error: The integer for argument #0 is out of bounds."},
      {"datetime.isLeapYear(2024.0)",
       "error: An integer is expected for argument #0 but 'double' was provided."},
      {"datetime.fromEpochSeconds(1.5)",
       "error: An integer is expected for argument #0 but 'double' was provided."},
      {"datetime.fromEpochMilliseconds()",
       "error: 1 argument(s) were expected but 0 were provided."},
      {"datetime.date(2024, 1, 1).add(1)",
       "error: 'datetime.TimeSpan' is expected for agument #0 but 'int' was provided."},
      {"datetime.date(2024, 1, 1).add(datetime.date(2024, 1, 1))",
       "error: 'datetime.TimeSpan' is expected for agument #0 but 'datetime.DateTime' was "
       "provided."},
      {"datetime.date(2024, 1, 1).addDays(\"x\")",
       "error: An integer or a double is expected for argument #0 but 'String' was provided."},
      {"datetime.date(2024, 1, 1).addMonths(2147483648)",
       "error: The integer for argument #0 is out of bounds."},
      {"datetime.date(2024, 1, 1).addMonths(1.0)",
       "error: An integer is expected for argument #0 but 'double' was provided."},
      {"datetime.date(2024, 1, 1).addYears()",
       "error: 1 argument(s) were expected but 0 were provided."},
      {"datetime.date(2024, 1, 1).format(1)",
       "error: 'String' is expected for agument #0 but 'int' was provided."},
      {"datetime.date(2024, 1, 1).toEpochSeconds(1)",
       "error: 0 argument(s) were expected but 1 were provided."},
      {"datetime.span(1, 0, 0).add(2)",
       "error: 'datetime.TimeSpan' is expected for agument #0 but 'int' was provided."},
      {"datetime.span(1, 0, 0).addHours(nil)",
       "error: An integer or a double is expected for argument #0 but 'nil' was provided."},
  });
}

// Properties are read-only members.
TEST_F(DateTimeModuleTest, PropertiesAreReadOnly) {
  // The assignments sit in functions with untyped parameters, so the class of d and s is known
  // only when they are called. Loading this module must therefore succeed, and the error comes
  // from the eval calls below.
  const std::string program = "use datetime;\n"
                              "function setYear(d) { d.year = 2000; return d; }\n"
                              "function setDays(s) { s.days = 1; return s; }\n";
  const RefPtr<VMemoryInputStream> stream(
      io.newMemoryInputStream(program.data(), program.data() + program.size()));
  // Loaded outside the try blocks: an exception here fails the test instead of passing for the
  // expected message.
  VModule& other = modeler.loadModule("setters", *stream, "setters.vnm");
  std::string message;
  try {
    // If the assignment were accepted, nothing would be thrown, message would stay empty and the
    // comparison after the block would fail.
    modeler.eval(other, "setYear(datetime.date(2024, 1, 1))");
  } catch (const std::exception& e) {
    message = e.what();
  }
  EXPECT_EQ(message, "Cannot assign a value to the readonly member 'year'.");
  // Emptied so that the next comparison can only see a message from the second call, not the one
  // left by the first.
  message.clear();
  try {
    modeler.eval(other, "setDays(datetime.span(1, 0, 0))");
  } catch (const std::exception& e) {
    message = e.what();
  }
  EXPECT_EQ(message, "Cannot assign a value to the readonly member 'days'.");
}

// A method called on a receiver of another class names the method and
// both classes.
TEST_F(DateTimeModuleTest, MethodsCheckTheirReceiver) {
  // The method is fetched from the class and its entry called directly, because a script looks
  // members up on the receiver's own class and so would not hand a TimeSpan to a DateTime method.
  std::size_t index = 0;
  // Must hold before going on: index means something only when the member was found.
  ASSERT_TRUE(datetime.dateTimeClass().findMember(modeler.intern("toEpochSeconds"), index));
  Reference* method = datetime.dateTimeClass().memberFunction(index);
  // Held for the whole test, so the receiver stays alive while the entry runs.
  const RefPtr<VTimeSpan> span(datetime.makeTimeSpan(1, 0, 0));
  // The receiver goes in the slot just before the arguments. The entry gets call + 1 with a count
  // of 0, so it finds the receiver one slot below its argument pointer, and the array needs no
  // further element.
  Value call[1] = {Value::fromReference(span.get())};
  Value out;
  const std::string message = module_test::messageOf([&] {
    // toEpochSeconds takes no arguments, so the count of 0 is right and the message can only come
    // from the receiver check.
    static_cast<BuiltinFunction*>(method)->entry()(&out, method, call + 1, 0);
  });
  EXPECT_EQ(message,
            "Function 'datetime.toEpochSeconds' cannot be applied on type 'datetime.TimeSpan'. "
            "Type 'datetime.DateTime' is expected.");
}

TEST_F(DateTimeModuleTest, CalendarProperties) {
  // Weekdays run from 1 for Monday to 7 for Sunday. Adding a day to 9999-12-31 gives a date that
  // exists as a count but has no calendar fields. Its hour and an HH:mm format still work, since
  // they need only the time of day. Joining it to a string raises, because the default text
  // contains the year. On the low side, one millisecond before 1400-01-01 reads 23:59:59.999 PM,
  // so the time of day counts up from midnight there as well.
  expectAll({
      {"datetime.date(2024, 1, 1).dayOfWeek", "1"},
      {"datetime.date(2024, 1, 7).dayOfWeek", "7"},
      {"datetime.date(2024, 3, 5).dayOfWeek", "2"},
      {"datetime.date(2024, 12, 31).dayOfYear", "366"},
      {"datetime.date(2023, 12, 31).dayOfYear", "365"},
      {"datetime.date(2024, 1, 1).dayOfYear", "1"},
      {"datetime.date(2024, 3, 5, 14, 7, 9, 123).year", "2024"},
      {"datetime.date(2024, 3, 5, 14, 7, 9, 123).month", "3"},
      {"datetime.date(2024, 3, 5, 14, 7, 9, 123).day", "5"},
      {"datetime.date(2024, 3, 5, 14, 7, 9, 123).hour", "14"},
      {"datetime.date(2024, 3, 5, 14, 7, 9, 123).minute", "7"},
      {"datetime.date(2024, 3, 5, 14, 7, 9, 123).second", "9"},
      {"datetime.date(2024, 3, 5, 14, 7, 9, 123).millisecond", "123"},
      {"datetime.date(2024, 3, 5, 14, 7, 9, 123).date", "2024-03-05 00:00:00.00"},
      {"datetime.date(2024, 3, 5, 14, 7, 9, 123).date.hour", "0"},
      // Out of the calendar range: held and compared, but no calendar fields.
      {"datetime.date(9999, 12, 31).addDays(1) > datetime.date(9999, 12, 31)", "true"},
      {"datetime.date(9999, 12, 31).addDays(1).year", kYearError},
      {"datetime.date(9999, 12, 31).addDays(1).month", kYearError},
      {"datetime.date(9999, 12, 31).addDays(1).day", kYearError},
      {"datetime.date(9999, 12, 31).addDays(1).dayOfWeek", kYearError},
      {"datetime.date(9999, 12, 31).addDays(1).dayOfYear", kYearError},
      {"datetime.date(9999, 12, 31).addDays(1).hour", "0"},
      {"datetime.date(9999, 12, 31).addDays(1).format(\"HH:mm\")", "'00:00'"},
      {"datetime.date(9999, 12, 31).addDays(1).format(\"yyyy\")", kYearError},
      {"datetime.date(1400, 1, 1).addMilliseconds(-1).format(\"dd\")", kYearError},
      {"datetime.date(1400, 1, 1).addMilliseconds(-1).format(\"HH:mm:ss.fff tt\")",
       "'23:59:59.999 PM'"},
      {"\"\" + datetime.date(9999, 12, 31).addDays(1)", kYearError},
  });
}

TEST_F(DateTimeModuleTest, FractionalAdditions) {
  // Amounts are turned into whole microseconds. 1.5 ms becomes 1500 of them and 0.003 ms becomes
  // 3, while 0.000000000001 days is 0.0864 microseconds and vanishes, leaving the date equal to
  // its start. true counts as 1. Span text does not fold hours into days, so a day added to one
  // hour prints 25:00:00, and a sign leads the whole text: 1 h - 2.5 h prints -01:30:00.
  expectAll({
      {"datetime.date(2024, 3, 5).addDays(0.5)", "2024-03-05 12:00:00.00"},
      {"datetime.date(2024, 3, 5).addDays(-1)", "2024-03-04 00:00:00.00"},
      {"datetime.date(2024, 3, 5).addHours(1.5)", "2024-03-05 01:30:00.00"},
      {"datetime.date(2024, 3, 5).addMinutes(90)", "2024-03-05 01:30:00.00"},
      {"datetime.date(2024, 3, 5).addSeconds(-1)", "2024-03-04 23:59:59.00"},
      {"datetime.date(2024, 3, 5).addMilliseconds(1.5) - datetime.date(2024, 3, 5)",
       "00:00:00.001500"},
      {"datetime.date(2024, 3, 5).addDays(0.000000000001) == datetime.date(2024, 3, 5)", "true"},
      {"datetime.date(2024, 3, 5).addDays(true)", "2024-03-06 00:00:00.00"},
      {"datetime.span(1, 0, 0).addDays(1)", "25:00:00"},
      {"datetime.span(1, 0, 0).addHours(-2.5)", "-01:30:00"},
      {"datetime.span(0, 0, 0).addMinutes(1)", "00:01:00"},
      {"datetime.span(0, 0, 0).addSeconds(0.25)", "00:00:00.250000"},
      {"datetime.span(0, 0, 0).addMilliseconds(0.003)", "00:00:00.000003"},
  });
}

TEST_F(DateTimeModuleTest, EpochConversions) {
  // Half a second before 1970 gives 0 seconds, not -1: the division cuts toward zero, while the
  // millisecond form keeps -500. -9223372036855 seconds is just beyond the 64-bit count once
  // multiplied by 1000000. 9223372036854775 milliseconds times 1000 would still fit 64 bits, yet
  // it is refused, so the usable range ends before the plain product does. 9000000000000000
  // milliseconds lies far past year 9999 and still comes back unchanged, as no calendar field is
  // read.
  expectAll({
      {"datetime.fromEpochSeconds(0)", "1970-01-01 00:00:00.00"},
      {"datetime.fromEpochSeconds(-1)", "1969-12-31 23:59:59.00"},
      {"datetime.fromEpochMilliseconds(1500)", "1970-01-01 00:00:01.50"},
      {"datetime.fromEpochMilliseconds(1500).millisecond", "500"},
      {"datetime.fromEpochSeconds(1709647629)", "2024-03-05 14:07:09.00"},
      {"datetime.date(1969, 12, 31, 23, 59, 59, 500).toEpochSeconds()", "0"},
      {"datetime.date(1969, 12, 31, 23, 59, 59, 500).toEpochMilliseconds()", "-500"},
      {"datetime.date(2024, 3, 5, 14, 7, 9, 123).toEpochMilliseconds()", "1709647629123"},
      {"datetime.date(2024, 3, 5, 14, 7, 9, 123).toEpochSeconds()", "1709647629"},
      {"datetime.fromEpochSeconds(9223372036854775807)", kRangeError},
      {"datetime.fromEpochSeconds(-9223372036855)", kRangeError},
      {"datetime.fromEpochMilliseconds(9223372036854775)", kRangeError},
      {"datetime.fromEpochMilliseconds(9000000000000000).toEpochMilliseconds()",
       "9000000000000000"},
  });
}

TEST_F(DateTimeModuleTest, TimeSpanPartsAndText) {
  // The parts of a negative span are each cut toward zero and carry its sign: -90 minutes gives
  // hours -1 and minutes -30. One negative part among hours, minutes and seconds makes them all
  // negative, so span(-1, 30, 0) is -01:30:00, not minus half an hour. Milliseconds are added with
  // their own sign instead: -1 s and 500 ms make -0.5 s. Six fraction digits are printed only when
  // the fraction is not zero. 100000000 days are 2400000000 hours, more than a signed 32-bit
  // number holds, and still fit the count.
  expectAll({
      {"datetime.span(0, -90, 0)", "-01:30:00"},
      {"datetime.span(0, -90, 0).hours", "-1"},
      {"datetime.span(0, -90, 0).minutes", "-30"},
      {"datetime.span(0, -90, 0).days", "0"},
      {"datetime.span(0, -90, 0).totalHours", "double -1.5"},
      {"datetime.span(0, -90, 0).totalMinutes", "double -90"},
      {"datetime.span(1, 30, 0)", "01:30:00"},
      {"datetime.span(-1, 30, 0)", "-01:30:00"},
      {"datetime.span(1, 0, 0, 0)", "24:00:00"},
      {"datetime.span(2, 0, 0, 0)", "48:00:00"},
      {"datetime.span(5, 0, 0, 0)", "120:00:00"},
      {"datetime.span(0, 0, 0, 0, 1)", "00:00:00.001000"},
      {"datetime.span(0, 0, 0, -1, 500)", "-00:00:00.500000"},
      {"datetime.span(0, 0, 0, 0, -1500)", "-00:00:01.500000"},
      {"datetime.span(1, 2, 3, 4, 5).days", "1"},
      {"datetime.span(1, 2, 3, 4, 5).hours", "2"},
      {"datetime.span(1, 2, 3, 4, 5).minutes", "3"},
      {"datetime.span(1, 2, 3, 4, 5).seconds", "4"},
      {"datetime.span(1, 2, 3, 4, 5).milliseconds", "5"},
      {"datetime.span(-1, -2, -3, -4, -5).milliseconds", "-5"},
      {"datetime.span(-1, -2, -3, -4, -5).seconds", "-4"},
      {"datetime.span(-1, -2, -3, -4, -5).days", "-1"},
      {"datetime.span(0, 0, 0, 1, 500).totalSeconds", "double 1.5"},
      {"datetime.span(0, 0, 0, 1, 500).totalMilliseconds", "double 1500"},
      {"datetime.span(3, 0, 0, 0).totalDays", "double 3"},
      {"datetime.span(0, 0, 0).addMilliseconds(0.003)", "00:00:00.000003"},
      {"\"d=\" + datetime.span(0, 0, 30)", "'d=00:00:30'"},
      {"(datetime.date(9999, 12, 31) - datetime.date(1400, 1, 1)).totalMilliseconds == "
       "(datetime.date(9999, 12, 31) - datetime.date(1400, 1, 1)).totalSeconds * 1000",
       "true"},
      // Days are folded into hours exactly, not in 32 bits.
      {"datetime.span(100000000, 0, 0, 0)", "2400000000:00:00"},
      {"datetime.span(100000000, 0, 0, 0).days", "100000000"},
      {"datetime.span(2147483647, 23, 59, 59)", kRangeError},
      {"datetime.span(-2147483648, 0, 0, 0)", kRangeError},
  });
}

TEST_F(DateTimeModuleTest, Operators) {
  // Operands as script text, pasted into the expressions below. The date stands at noon so that
  // subtracting the midnight before gives 36:00:00, a result with more than 24 hours.
  const std::string dt = "datetime.date(2024, 3, 5, 12, 0, 0)";
  const std::string ts = "datetime.span(1, 30, 0)";
  // Equality between different types is false and raises nothing, also against nil or a number,
  // while ordering across types raises. A span may stand on either side of + with a date, but date
  // + date and span - date have no meaning and raise. A date has no unary minus, although a span
  // does. Equal spans may be built from different parts: 90 minutes equals 1 hour 30.
  expectAll({
      {dt + " + " + ts, "2024-03-05 13:30:00.00"},
      {ts + " + " + dt, "2024-03-05 13:30:00.00"},
      {dt + " - " + ts, "2024-03-05 10:30:00.00"},
      {dt + ".add(" + ts + ")", "2024-03-05 13:30:00.00"},
      {dt + " - datetime.date(2024, 3, 4)", "36:00:00"},
      {"datetime.date(2024, 3, 4) - " + dt, "-36:00:00"},
      {ts + " + " + ts, "03:00:00"},
      {ts + " - datetime.span(2, 0, 0)", "-00:30:00"},
      {ts + ".add(" + ts + ")", "03:00:00"},
      {"-" + ts, "-01:30:00"},
      {"-(-" + ts + ")", "01:30:00"},
      {dt + " < datetime.date(2024, 3, 6)", "true"},
      {dt + " <= " + dt, "true"},
      {dt + " > " + dt, "false"},
      {dt + " >= datetime.date(2024, 3, 6)", "false"},
      {ts + " < datetime.span(2, 0, 0)", "true"},
      {ts + " >= datetime.span(2, 0, 0)", "false"},
      {dt + " == datetime.date(2024, 3, 5, 12, 0, 0)", "true"},
      {dt + " != datetime.date(2024, 3, 5, 12, 0, 0)", "false"},
      {dt + " == " + ts, "false"},
      {dt + " != nil", "true"},
      {dt + " == 3", "false"},
      {"3 == " + dt, "false"},
      {ts + " == datetime.span(0, 90, 0)", "true"},
      {ts + " != \"01:30:00\"", "true"},
      {dt + " < " + ts,
       "error: Cannot apply '<' operator to types 'datetime.DateTime' and 'datetime.TimeSpan'."},
      {dt + " < 3",
       "error: Cannot apply '<' operator to types 'datetime.DateTime' and 'int'."},
      {dt + " + " + dt,
       "error: Cannot apply '+' operator to types 'datetime.DateTime' and 'datetime.DateTime'."},
      {ts + " - " + dt,
       "error: Cannot apply '-' operator to types 'datetime.TimeSpan' and 'datetime.DateTime'."},
      {ts + " * 2", "error: Cannot apply '*' operator to types 'datetime.TimeSpan' and 'int'."},
      {"-" + dt, "error: Cannot apply '-' operator on type 'datetime.DateTime'."},
      {dt + " + 1", "error: Cannot apply '+' operator to types 'datetime.DateTime' and 'int'."},
  });
}

// Arithmetic whose result would leave the 64-bit count raises instead of
// wrapping or landing on a special value.
TEST_F(DateTimeModuleTest, OverflowRaisesOutOfRange) {
  // 9000000000000 seconds are 9 * 10^18 microseconds, close under the 64-bit limit of about 9.22 *
  // 10^18. Each value is valid by itself; only arithmetic on it overflows, as the difference of
  // the two would be 18 * 10^18.
  const std::string far = "datetime.fromEpochSeconds(9000000000000)";
  const std::string before = "datetime.fromEpochSeconds(-9000000000000)";
  // 106751991 days is the largest whole number of days the count can hold. It leaves room for
  // about four more hours, so adding one day raises. Each path is tried by itself: operators, the
  // add method and the fractional adders. 1e308 * 10 is infinite, and infinity minus infinity is
  // not a number, which must raise as well, since it has no count. Subtracting a negative span
  // overflows at the top just as adding a positive one does.
  expectAll({
      {far + " - " + before, kRangeError},
      {before + " - " + far, kRangeError},
      {far + ".addDays(10000000)", kRangeError},
      {before + ".addDays(-10000000)", kRangeError},
      {"datetime.date(2024, 1, 1).addDays(1e20)", kRangeError},
      {"datetime.date(2024, 1, 1).addMilliseconds(-1e300)", kRangeError},
      {"datetime.date(2024, 1, 1).addSeconds(1e308 * 10 - 1e308 * 10)", kRangeError},
      {"datetime.span(0, 0, 0).addDays(106751991)", "2562047784:00:00"},
      {"datetime.span(0, 0, 0).addDays(106751991).addDays(1)", kRangeError},
      {"datetime.span(0, 0, 0).addDays(106751991) + datetime.span(0, 0, 0).addDays(1)",
       kRangeError},
      {"datetime.span(0, 0, 0).addDays(-106751991) - datetime.span(0, 0, 0).addDays(1)",
       kRangeError},
      {far + " + datetime.span(0, 0, 0).addDays(106751991)", kRangeError},
      {far + ".add(datetime.span(0, 0, 0).addDays(106751991))", kRangeError},
      {far + " - datetime.span(0, 0, 0).addDays(-106751991)", kRangeError},
      {"datetime.span(0, 0, 0).addDays(106751991).add(datetime.span(0, 0, 0).addDays(1))",
       kRangeError},
  });
}

TEST_F(DateTimeModuleTest, FormatAndParseFunctions) {
  // parse fills date fields missing from the format with today's date, so the rows that read only
  // a time look at hour and minute; their full text would change from day to day. Rows with a
  // complete date can compare everything. The format results stand in quotes because they are
  // strings, not dates.
  expectAll({
      {"datetime.date(2024, 3, 5, 14, 7, 9, 123).format(\"dddd d MMMM yyyy, h:mm tt\")",
       "'Tuesday 5 March 2024, 2:07 PM'"},
      {"datetime.date(2024, 9, 1).format(\"MMM\")", "'Sept'"},
      {"datetime.date(2024, 3, 5).format(\"\")", "''"},
      {"datetime.parse(\"2024-03-05 14:07:09.12\", \"yyyy-MM-dd HH:mm:ss.ff\")",
       "2024-03-05 14:07:09.12"},
      {"datetime.parse(\"2024-03-05 14:07:09.12\", \"yyyy-MM-dd HH:mm:ss.ff\").millisecond",
       "120"},
      {"datetime.parse(\"5/3/24\", \"d/M/yy\")", "2024-03-05 00:00:00.00"},
      {"datetime.parse(\"2:30 PM\", \"h:mm tt\").hour", "14"},
      {"datetime.parse(\"2:30 PM\", \"h:mm tt\").minute", "30"},
      {"datetime.parse(\"14:30\", \"HH:mm\").hour", "14"},
      {"datetime.parse(\"0:30 pm\", \"h:mm tt\")", "error: 12-hour clock hour must be in [1,12]."},
      {"datetime.parse(\"Monday 2024-03-05\", \"dddd yyyy-MM-dd\")",
       "error: The day of the week does not match the date."},
      {"datetime.parse(\"44 BC\", \"yy g\")", "error: BC dates are not supported."},
      {"datetime.parse(\"24:00\", \"HH:mm\")", "error: Hour is out of the range [0, 23]."},
      {"datetime.parse(\"2023-02-29\", \"yyyy-MM-dd\")",
       "error: Day of month is not valid for year"},
  });
}

// The clock functions read the machine's clock: now lies between two
// readings of the same clock, today is now's date, utcNow is a DateTime.
TEST_F(DateTimeModuleTest, ClockFunctions) {
  // Read before the script runs. Together with after it brackets the script's reading, so the test
  // needs no fixed time and no tolerance.
  const std::int64_t before = localNowCount();
  const HeldValue now = modeler.eval(*module, "datetime.now()");
  const std::int64_t after = localNowCount();
  // Stops the test if the result is of another type, because the next line casts the reference
  // without a check of its own.
  ASSERT_TRUE(datetime.isDateTime(now.get()));
  const std::int64_t count = static_cast<VDateTime*>(now.get().asReference())->count();
  EXPECT_LE(before, count);
  EXPECT_LE(count, after);

  const HeldValue today = modeler.eval(*module, "datetime.today()");
  ASSERT_TRUE(datetime.isDateTime(today.get()));
  const std::int64_t day = static_cast<VDateTime*>(today.get().asReference())->count();
  EXPECT_EQ(timeOfDay(day), 0);
  // Read after today() has run, so today's midnight cannot lie above it, even when the day changes
  // during the test.
  const std::int64_t later = localNowCount();
  EXPECT_LE(day, later);
  // The right side is midnight of the day on which the test began. A bound is used instead of
  // equality because today() may already fall on the next day.
  EXPECT_GE(day, before - timeOfDay(before));

  const HeldValue utc = modeler.eval(*module, "datetime.utcNow()");
  ASSERT_TRUE(datetime.isDateTime(utc.get()));
  const std::int64_t u = static_cast<VDateTime*>(utc.get().asReference())->count();
  // Local and universal time differ by at most a day's zone offsets.
  EXPECT_LE(u - later, kMicrosecondsPerDay);
  // The two bounds cover the two directions: this one zones ahead of universal time, where the
  // local count is larger, and the one above zones behind it. u is read last, so before - u can
  // only shrink with the time that passes.
  EXPECT_LE(before - u, kMicrosecondsPerDay);
}

// The three-way comparison orders two values of one class by their count
// and keeps the two classes apart.
TEST_F(DateTimeModuleTest, CompareSlotOrdersByCount) {
  const RefPtr<VDateTime> early(datetime.makeDate(2024, 3, 5));
  // One second after early, the only difference between the two.
  const RefPtr<VDateTime> late(datetime.makeDateTime(2024, 3, 5, 0, 0, 0, 1));
  // A separate object with the same count as early, so the result 0 below comes from the value and
  // not from identity.
  const RefPtr<VDateTime> same(datetime.makeDate(2024, 3, 5));
  // The spans have a negative and a positive count, so their order also shows that the sign is
  // respected.
  const RefPtr<VTimeSpan> shortSpan(datetime.makeTimeSpan(0, 0, -1));
  const RefPtr<VTimeSpan> longSpan(datetime.makeTimeSpan(1, 0, 0));
  const Value e = Value::fromReference(early.get());
  const Value l = Value::fromReference(late.get());
  const Value s = Value::fromReference(same.get());
  const Value a = Value::fromReference(shortSpan.get());
  const Value b = Value::fromReference(longSpan.get());
  EXPECT_EQ(compareValues(e, l), -1);
  EXPECT_EQ(compareValues(l, e), 1);
  EXPECT_EQ(compareValues(e, s), 0);
  EXPECT_EQ(compareValues(a, b), -1);
  EXPECT_EQ(compareValues(b, a), 1);
  // Which class comes first is left open. The test asks only that the answer is not 0, that it
  // turns round when the operands are swapped, and that it is the same for another pair with other
  // counts; sorting a mixed list needs all three.
  const int across = compareValues(e, a);
  EXPECT_NE(across, 0);
  EXPECT_EQ(compareValues(a, e), -across);
  EXPECT_EQ(compareValues(l, b), across);
}

// Values outlive the module's hold on their classes.
TEST(DateTimeModuleLifetimeTest, ValuesKeepTheirClass) {
  // A modeler of its own, so the counts below do not depend on what the fixture keeps alive.
  VModeler modeler;
  DateTimeModule& datetime = getDateTimeModule(modeler);
  VClass& cls = datetime.dateTimeClass();
  // Taken as the base because the module and the modeler already hold references to the class;
  // only the change from it matters.
  const std::uint32_t held = cls.refCount();
  {
    const RefPtr<VDateTime> a(datetime.makeDateTime(2024, 3, 5, 14, 7, 9, 123));
    // One DateTime adds exactly one reference to its class. This is checked before the span is
    // made, so nothing but a has been created since the base was taken.
    EXPECT_EQ(cls.refCount(), held + 1);
    EXPECT_EQ(a->count(), dateTimeCount(2024, 3, 5, 14, 7, 9, 123));
    const RefPtr<VTimeSpan> s(datetime.makeTimeSpan(1, 2, 3, 4, 5));
    // 1 day and 2 hours are 26 hours; with 3 minutes and 4 seconds that makes 93784 seconds, or
    // 93784000000 microseconds, and the 5 ms add 5000.
    EXPECT_EQ(s->count(), ((((24 + 2) * 60 + 3) * 60 + 4) * kMicrosecondsPerSecond) + 5000);
  }
  // The block has ended and released a and s. A higher number here would mean that a value left a
  // reference behind, a lower one that it released a reference it did not own.
  EXPECT_EQ(cls.refCount(), held);
}

}  // namespace datetime_module_test
}  // namespace vorlan
