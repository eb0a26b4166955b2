/*
 * Checks the text forms of date-time values with tables of cases: counts written by dateTimeText,
 * text read by parseDateTimeText, and the exact messages raised on bad input. The helpers turn a
 * ModelerError into an "error: " string, so one expected field can hold a value or a failure.
 * Parsed counts are written back in a fixed full format before they are compared, so the parse
 * cases lean on the formatter, which the first test covers by itself. Further tests check round
 * trips and the message builders.
 */
#include "modeler/modules/DateTimeFormat.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modeler/modules/DateTimeValues.h"
#include "modeler/runtime/ModelerError.h"

namespace vorlan {
namespace datetime_format_test {

// Parsing starts from this date in these tests (the module starts from
// today's local date).
constexpr ParseStartDate kStart{2021, 6, 15};

// Three fraction digits, because the default format writes only two and would hide a wrong last
// digit of the milliseconds.
constexpr std::string_view kFull = "yyyy-MM-dd HH:mm:ss.fff";

// The parsed value in the full format, or "error: " and the message.
std::string parsed(std::string_view input, std::string_view format,
                   const ParseStartDate& start = kStart) {
  try {
    // 2000 is the base for short years: "24" read by yy gives 2024 and "999" read by yyy gives
    // 2999. Date fields the format does not name come from start, and time fields it does not name
    // are zero.
    return dateTimeText(parseDateTimeText(input, format, 2000, start), kFull);
  } catch (const ModelerError& e) {
    return std::string("error: ") + e.what();
  }
}

// Passes the count on without a calendar check of its own, so a case can use a count outside the
// years 1400..9999 and show which specifiers refuse it.
std::string formatted(std::int64_t count, std::string_view format) {
  try {
    return dateTimeText(count, format);
  } catch (const ModelerError& e) {
    return std::string("error: ") + e.what();
  }
}

struct FormatCase {
  // In microseconds, so minCalendarCount() - 1 lies one microsecond before the first calendar day
  // and its time reads 23:59:59.999.
  std::int64_t count;
  std::string format;
  std::string expected;
};

struct ParseCase {
  std::string input;
  std::string format;
  // A successful case spells out all seven fields, so it also fixes the values of those the format
  // left out.
  std::string expected;
};

TEST(DateTimeFormatTest, FormatSpecifiers) {
  // The fields all differ, so a mixed-up specifier shows at once. The one-digit month, day, minute
  // and second also tell padded from plain forms: mm writes 07, m writes 7.
  const std::int64_t t = dateTimeCount(2024, 3, 5, 14, 7, 9, 123);
  // Hour 0 must read 12 with AM on the 12-hour clock; noon below is the matching edge, 12 with PM.
  const std::int64_t morning = dateTimeCount(2024, 3, 5, 0, 30, 0, 0);
  const std::int64_t ten = dateTimeCount(2024, 3, 5, 10, 0, 0, 0);
  const std::int64_t noon = dateTimeCount(2024, 3, 5, 12, 0, 0, 0);
  // A year whose last two digits are below ten separates yy from y: 1405 gives 05 and 5, while
  // 2024 gives 24 for both.
  const std::int64_t early = dateTimeCount(1405, 1, 7, 3, 4, 5, 6);
  // A run of one letter is split from the left into the longest known specifiers: yyy is yy then
  // y, so 2024 gives 2424, and ffff is fff then f, so 123 ms gives 1231. Letters inside plain
  // words count too: at ten o'clock the t of "Date:" becomes A unless a backslash escapes it. A
  // backslash that ends the format is written as itself. Fractions are cut, not rounded.
  const std::vector<FormatCase> cases = {
      {t, std::string(kDefaultDateTimeFormat), "2024-03-05 14:07:09.12"},
      {t, "yyyy yy y", "2024 24 24"},
      {early, "yyyy yy y", "1405 05 5"},
      {t, "yyy", "2424"},
      {t, "yyyyy", "202424"},
      {t, "MMMM MMM MM M", "March Mar 03 3"},
      {dateCount(2024, 9, 1), "MMMM MMM", "September Sept"},
      {dateCount(2024, 5, 1), "MMMM MMM", "May May"},
      {t, "dddd ddd dd d", "Tuesday Tue 05 5"},
      {dateCount(2024, 1, 7), "dddd ddd", "Sunday Sun"},
      {t, "HH H hh h", "14 14 02 2"},
      {morning, "HH H hh h", "00 0 12 12"},
      {noon, "hh tt t", "12 PM P"},
      {morning, "hh:mm tt", "12:30 AM"},
      {t, "mm m ss s", "07 7 09 9"},
      {t, "fff ff f", "123 12 1"},
      {t, "ffff", "1231"},
      {t, "tt t", "PM P"},
      {ten, "tt t", "AM A"},
      {t, "gg g", "A.D. A.D."},
      {ten, "Date: yyyy", "DaAe: 2024"},
      {ten, "Da\\te: yyyy", "Date: 2024"},
      {t, "\\d", "d"},
      {t, "\\", "\\"},
      {t, "yyyy\\", "2024\\"},
      {t, "\\\\", "\\"},
      {t, "T Y D S x", "T Y D S x"},
      {t, "yyyy-MM-ddTHH:mm", "2024-03-05T14:07"},
      {t, "\xC3\xA9t\xC3\xA9", "\xC3\xA9P\xC3\xA9"},
      {t, "", ""},
      // Time specifiers work out of the calendar range; date specifiers do not.
      {minCalendarCount() - 1, "HH:mm:ss.fff", "23:59:59.999"},
      {minCalendarCount() - 1, "yyyy", "error: Year is out of valid range: 1400..9999"},
      {maxCalendarCount() + 1, "M", "error: Year is out of valid range: 1400..9999"},
      {maxCalendarCount() + 1, "ddd", "error: Year is out of valid range: 1400..9999"},
      {maxCalendarCount() + 1, "tt gg", "AM A.D."},
      {maxCalendarCount(), "yyyy-MM-dd HH:mm:ss.fff", "9999-12-31 23:59:59.999"},
      {minCalendarCount(), "yyyy-MM-dd dddd", "1400-01-01 Wednesday"},
  };
  // A failing row does not stop the loop, so one run reports every broken row, each named by its
  // format.
  for (const FormatCase& c : cases) {
    EXPECT_EQ(formatted(c.count, c.format), c.expected) << c.format;
  }
}

// The text is scanned against the whole format before the clock and calendar checks run. Rows with
// two faults fix that order: "2024-13-01x" reports the extra x, not month 13, and "0:00 PM BC"
// reports BC, not hour 0.
TEST(DateTimeFormatTest, ParseInputs) {
  // Doubled number specifiers need two digits, so MM refuses "3-", while M, d, h and y take one or
  // two. Unlike in formatting, yyy is a single three-digit field. MMMM needs the whole name; MMM
  // takes "Jun" and leaves the e of "June" to the format's own e. A field given twice keeps the
  // last value. Second 60 is accepted and carries over: 23:59:60 becomes midnight of the next day.
  const std::vector<ParseCase> cases = {
      {"2024-03-05 14:07:09.12", "yyyy-MM-dd HH:mm:ss.ff", "2024-03-05 14:07:09.120"},
      {"5/3/24", "d/M/yy", "2024-03-05 00:00:00.000"},
      {"14:30", "HH:mm", "2021-06-15 14:30:00.000"},
      {"", "", "2021-06-15 00:00:00.000"},
      {"20240305", "yyyyMMdd", "2024-03-05 00:00:00.000"},
      {"2:30 PM", "h:mm tt", "2021-06-15 14:30:00.000"},
      {"12:05 am", "hh:mm tt", "2021-06-15 00:05:00.000"},
      {"12:05 pm", "hh:mm tt", "2021-06-15 12:05:00.000"},
      {"12:05", "hh:mm", "2021-06-15 12:05:00.000"},
      {"11:05 p", "h:mm t", "2021-06-15 23:05:00.000"},
      {"0:30 pm", "h:mm tt", "error: 12-hour clock hour must be in [1,12]."},
      {"13:00", "h:mm", "error: 12-hour clock hour must be in [1,12]."},
      {"13:00 PM", "HH:mm tt", "error: AM/PM not allowed with 24-hour specifiers (H/HH)."},
      // "t" reads the P; the M left over is reported before the clock checks.
      {"1:00 PM", "H:mm t",
       "error: The input string contains more characters than the format string."},
      {"1:00 P", "H:mm t", "error: AM/PM not allowed with 24-hour specifiers (H/HH)."},
      {"1:00 PM", "H:mm tt", "error: AM/PM not allowed with 24-hour specifiers (H/HH)."},
      {"1:00 PM", "m:ss tt", "error: AM/PM requires 12-hour specifiers (h/hh)."},
      {"2024-3-05", "yyyy-MM-dd",
       "error: Unable to convert the input string to a valid number for the 'MM' specifier."},
      {"2024-03-05x", "yyyy-MM-dd",
       "error: The input string contains more characters than the format string."},
      {"2024-03", "yyyy-MM-dd", "error: Format mismatch. Character 45 is expected."},
      {"2024/03/05", "yyyy-MM-dd", "error: Format mismatch. Character 45 is expected."},
      {"Tuesday 2024-03-05", "dddd yyyy-MM-dd", "2024-03-05 00:00:00.000"},
      {"tue 2024-03-05", "ddd yyyy-MM-dd", "2024-03-05 00:00:00.000"},
      {"Monday 2024-03-05", "dddd yyyy-MM-dd",
       "error: The day of the week does not match the date."},
      {"Someday 2024-03-05", "dddd yyyy-MM-dd",
       "error: Unable to convert the input string to a valid value for the 'dddd' specifier."},
      {"SEPT 5 2024", "MMM d yyyy", "2024-09-05 00:00:00.000"},
      {"Sep 5 2024", "MMM d yyyy",
       "error: Unable to convert the input string to a valid value for the 'MMM' specifier."},
      {"June", "MMMe", "2021-06-15 00:00:00.000"},
      {"June", "MMM", "error: The input string contains more characters than the format string."},
      {"june 1", "MMMM d", "2021-06-01 00:00:00.000"},
      {"Juli", "MMMM",
       "error: Unable to convert the input string to a valid value for the 'MMMM' specifier."},
      {"2024 A.D.", "yyyy gg", "2024-06-15 00:00:00.000"},
      {"2024 ad", "yyyy g", "2024-06-15 00:00:00.000"},
      {"44 BC", "yy g", "error: BC dates are not supported."},
      {"44 b.c.", "yy gg", "error: BC dates are not supported."},
      {"44 xx", "yy g",
       "error: Unable to convert the input string to a valid value for the 'gg' specifier."},
      {"1 x", "h t",
       "error: Unable to convert the input string to a valid value for the 't' specifier."},
      {"1 xm", "h tt",
       "error: Unable to convert the input string to a valid value for the 'tt' specifier."},
      {"24:00", "HH:mm", "error: Hour is out of the range [0, 23]."},
      {"2023-02-29", "yyyy-MM-dd", "error: Day of month is not valid for year"},
      {"2023-13-01", "yyyy-MM-dd", "error: Month number is out of range 1..12"},
      {"2023-12-00", "yyyy-MM-dd", "error: Day of month value is out of range 1..31"},
      {"1399", "yyyy", "error: Year is out of valid range: 1400..9999"},
      {"y2024", "\\yyyyy", "2024-06-15 00:00:00.000"},
      {"2024", "yyyy\\", "error: Invalid escape sequence."},
      {"999", "yyy", "2999-06-15 00:00:00.000"},
      {"7", "y", "2007-06-15 00:00:00.000"},
      {"17", "y", "2017-06-15 00:00:00.000"},
      {"2", "yy",
       "error: Unable to convert the input string to a valid number for the 'yy' specifier."},
      {"x", "d",
       "error: Unable to convert the input string to a valid number for the 'd' specifier."},
      {"123", "s",
       "error: The input string contains more characters than the format string."},
      {"5", "f", "2021-06-15 00:00:00.500"},
      {"05", "ff", "2021-06-15 00:00:00.050"},
      {"005", "fff", "2021-06-15 00:00:00.005"},
      {"12", "fff",
       "error: Unable to convert the input string to a valid number for the 'fff' specifier."},
      {"23:59:60", "HH:mm:ss", "2021-06-16 00:00:00.000"},
      {"2024 2025", "yyyy yyyy", "2025-06-15 00:00:00.000"},
      {"T10", "THH", "2021-06-15 10:00:00.000"},
      {"t10", "THH", "error: Format mismatch. Character 84 is expected."},
      {"\xC3\xA9 10", "\xC3\xA9 HH", "2021-06-15 10:00:00.000"},
      {"e 10", "\xC3\xA9 HH", "error: Format mismatch. Character 233 is expected."},
      // A non-ASCII digit stops the digits.
      {"1\xD9\xA3", "HH",
       "error: Unable to convert the input string to a valid number for the 'HH' specifier."},
      // Names match ignoring case by simple case folding.
      {"MARCH 1", "MMMM d", "2021-03-01 00:00:00.000"},
      // A character folding to a letter of the name is matched whole: the
      // long s (two bytes) stands for the s of August and Tuesday.
      {"Augu\xC5\xBF" "t 5", "MMMM d", "2021-08-05 00:00:00.000"},
      {"Tue\xC5\xBF" "day 2024-03-05", "dddd yyyy-MM-dd", "2024-03-05 00:00:00.000"},
      {"\xC5\xBF" "ep 1", "MMM d",
       "error: Unable to convert the input string to a valid value for the 'MMM' specifier."},
      {"\xC5\xBF" "ept 1", "MMM d", "2021-09-01 00:00:00.000"},
      {"10 PM", "hh tt", "2021-06-15 22:00:00.000"},
      // The scan reports the first offending position, left to right.
      {"x-13-01", "yyyy-MM-dd",
       "error: Unable to convert the input string to a valid number for the 'yyyy' specifier."},
      {"2024-13-01x", "yyyy-MM-dd",
       "error: The input string contains more characters than the format string."},
      {"0:00 PM BC", "h:mm tt g", "error: BC dates are not supported."},
  };
  for (const ParseCase& c : cases) {
    // Input and format are both printed because neither alone names a row: "June" appears with two
    // formats and "yyyy-MM-dd" with many inputs.
    EXPECT_EQ(parsed(c.input, c.format), c.expected) << c.input << " / " << c.format;
  }
}

// Text written with the default format reads back the same with it.
TEST(DateTimeFormatTest, DefaultFormatRoundTrip) {
  // 120 ms rather than 123, since the default format keeps two fraction digits and a third would
  // be lost on the way back.
  const std::int64_t t = dateTimeCount(2024, 3, 5, 14, 7, 9, 120);
  const std::string text = dateTimeText(t, kDefaultDateTimeFormat);
  EXPECT_EQ(text, "2024-03-05 14:07:09.12");
  EXPECT_EQ(parseDateTimeText(text, kDefaultDateTimeFormat, 2000, kStart), t);
  // The weekday is read back and checked against the date, and the hour survives only if hh and tt
  // are combined: 11 with PM gives 23 again.
  const std::string full = "dddd, d MMMM yyyy hh:mm:ss.fff tt";
  // 7 ms must be written as 007; without the zeros fff could not read it back.
  const std::int64_t u = dateTimeCount(1999, 12, 31, 23, 59, 58, 7);
  EXPECT_EQ(dateTimeText(u, full), "Friday, 31 December 1999 11:59:58.007 PM");
  EXPECT_EQ(parseDateTimeText(dateTimeText(u, full), full, 2000, kStart), u);
}

TEST(DateTimeFormatTest, MessagesOfTheScan) {
  EXPECT_EQ(invalidNumberMessage("MM"),
            "Unable to convert the input string to a valid number for the 'MM' specifier.");
  EXPECT_EQ(invalidValueMessage("gg"),
            "Unable to convert the input string to a valid value for the 'gg' specifier.");
  // The character is given by its code, 45 being the hyphen. Outside ASCII the code point is used,
  // not the bytes: the parse table expects 233 for a two-byte letter.
  EXPECT_EQ(formatMismatchMessage(45), "Format mismatch. Character 45 is expected.");
}

}  // namespace datetime_format_test
}  // namespace vorlan
