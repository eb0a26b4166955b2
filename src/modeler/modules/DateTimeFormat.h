// Text forms of DateTime values: formatting and parsing with format strings.
//
// Both directions share one vocabulary of specifiers made of the letters
// y, M, d, H, h, m, s, f, g and t, and a backslash escape. Month and day
// names are English and fixed; the short name of September is "Sept".
//
// Formatting walks the format as bytes. At each position the longest
// specifier wins ("yyyy", "MMMM", "dddd"; "MMM", "ddd", "fff"; the doubled
// letters; a single letter); there is no three-letter year, so "yyy" is
// "yy" then "y". A backslash followed by a byte writes that byte; every
// other byte is copied. Specifier letters count wherever they stand, also
// inside words.
//
//   yyyy year, 4 digits    yy year % 100, 2 digits   y  year % 100
//   MMMM full month name   MMM short month name      MM month, 2 digits  M month
//   dddd full day name     ddd short day name        dd day, 2 digits    d day
//   HH / H hour 0-23       hh / h hour 1-12          mm / m minute       ss / s second
//   fff milliseconds       ff hundredths             f tenths
//   tt "AM"/"PM"           t "A"/"P"                 gg / g "A.D."
//
// Parsing walks the format and the input together. Digits are ASCII only
// (exact counts for the doubled specifiers and f/ff/fff, one or two for the
// single letters, greedy); "yyy" adds the module's base year and "yy"/"y"
// add 2000; names are matched ignoring case (simple case folding), the
// first candidate in table order that the input continues with; eras are
// "a.d.", "a.d", "ad", "b.c.", "b.c", "bc"; day halves "am"/"pm" (tt) and
// "a"/"p" (t). Any other format character must equal the next input
// character. Fields start from today's local date at 00:00:00.000; a field
// read twice keeps the later value. Errors are ModelerErrors, raised at the
// first offending position; the checks after the scan come in the order of
// the messages below.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vorlan {

inline constexpr std::string_view kDefaultDateTimeFormat = "yyyy-MM-dd HH:mm:ss.ff";

inline constexpr std::string_view kInvalidEscapeMessage = "Invalid escape sequence.";
inline constexpr std::string_view kExtraInputMessage =
    "The input string contains more characters than the format string.";
inline constexpr std::string_view kBcDatesMessage = "BC dates are not supported.";
inline constexpr std::string_view kAmPmWith24HourMessage =
    "AM/PM not allowed with 24-hour specifiers (H/HH).";
inline constexpr std::string_view kAmPmWithout12HourMessage =
    "AM/PM requires 12-hour specifiers (h/hh).";
inline constexpr std::string_view kTwelveHourRangeMessage = "12-hour clock hour must be in [1,12].";
inline constexpr std::string_view kDayOfWeekMismatchMessage =
    "The day of the week does not match the date.";

// "Unable to convert the input string to a valid number for the '<s>' specifier."
std::string invalidNumberMessage(std::string_view specifier);
// "Unable to convert the input string to a valid value for the '<s>' specifier."
std::string invalidValueMessage(std::string_view specifier);
// "Format mismatch. Character <code point> is expected."
std::string formatMismatchMessage(std::int64_t codePoint);

// Appends the text of the time count `count` by `format` to `out`. A
// specifier of the year, month, day or day of week on a count outside the
// calendar range throws "Year is out of valid range: 1400..9999".
void appendDateTimeText(std::string& out, std::int64_t count, std::string_view format);
inline std::string dateTimeText(std::int64_t count, std::string_view format) {
  std::string out;
  appendDateTimeText(out, count, format);
  return out;
}

// The local calendar date parsing starts from.
struct ParseStartDate {
  std::int32_t year = 0;
  std::int32_t month = 0;
  std::int32_t day = 0;
};
// Today's date from the microsecond clock's local time ("could not convert
// calendar time to local time" when the conversion fails).
ParseStartDate localToday();

// The time count that `input` holds by `format`, starting from `start` at
// 00:00:00.000. The final date and time are built as dateTimeCount does
// (DateTimeValues.h), with its tests and messages.
std::int64_t parseDateTimeText(std::string_view input, std::string_view format,
                               std::int32_t baseYear, const ParseStartDate& start);

}  // namespace vorlan
