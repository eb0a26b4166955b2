/*
 * Turns time counts into text and text back into time counts, both steered by a format string. For
 * output, appendDateTimeText walks the format, asks formatRuleLength how many bytes form one
 * specifier and lets a Formatter write it. For input, a Parser walks format and input side by
 * side, gathers the fields in its members and builds the count at the end in finish. The two
 * directions split runs of letters by separate rules, so a change to the vocabulary has to be made
 * in both. A Formatter or Parser holds the state of a single call.
 */
#include "modeler/modules/DateTimeFormat.h"

#include <array>
#include <cstddef>
#include <optional>

#include "modeler/modules/DateTimeValues.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/UnicodeClasses.h"

namespace vorlan {

namespace {

// Positions carry the meaning: entry 0 is month 1, so writing subtracts one from the month and
// reading adds one to the index.
constexpr std::array<std::string_view, 12> kFullMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
// Reading needs all four letters of "Sept": the input "Sep 5" matches no entry here and fails for
// "MMM".
constexpr std::array<std::string_view, 12> kShortMonthNames = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sept", "Oct", "Nov", "Dec"};
// Monday comes first because a dayOfWeek of 1 means Monday in both directions.
constexpr std::array<std::string_view, 7> kFullDayNames = {
    "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
constexpr std::array<std::string_view, 7> kShortDayNames = {"Mon", "Tue", "Wed", "Thu",
                                                            "Fri", "Sat", "Sun"};
// The last three mean before Christ.
constexpr std::array<std::string_view, 6> kEraNames = {"a.d.", "a.d", "ad", "b.c.", "b.c", "bc"};
// Index 1 must stay the afternoon in both day-half tables, since readSpecifier tests for it by
// number.
constexpr std::array<std::string_view, 2> kLongDayHalves = {"am", "pm"};
constexpr std::array<std::string_view, 2> kShortDayHalves = {"a", "p"};

bool isFormatLetter(char c) noexcept {
  switch (c) {
    case 'y': case 'M': case 'd': case 'H': case 'h':
    case 'm': case 's': case 'f': case 'g': case 't':
      return true;
    default:
      return false;
  }
}

// `v` in decimal with at least `width` digits.
void appendNumber(std::string& out, std::int64_t v, int width) {
  // Digits are produced lowest first and then copied out backwards. `v` must not be negative, as
  // the remainder would then give characters below '0'. For 7 with width 2, one zero is padded and
  // the result is "07".
  char digits[24];
  int n = 0;
  // The body runs once even for zero, which therefore gives "0" and not an empty text.
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0);
  for (int i = n; i < width; ++i) out += '0';
  while (n > 0) out += digits[--n];
}

// The length of the run of `c` at the front of `rest`, at most `cap`.
std::size_t runLength(std::string_view rest, char c, std::size_t cap) noexcept {
  // The cap leaves the rest of a long run for the next specifier: five y's with a cap of 4 give 4,
  // then 1.
  std::size_t n = 0;
  while (n < rest.size() && n < cap && rest[n] == c) ++n;
  return n;
}

// ---- Formatting ------------------------------------------------------------

class Formatter {
 public:
  // The clock fields are worked out at once, while the date waits for date(). A format with no
  // date specifier thus works on counts outside the calendar range.
  Formatter(std::string& out, std::int64_t count) : out_(out), count_(count) {
    timeFields(count, time_);
  }

  // Writes the specifier of `letter` repeated `n` times (n as the longest
  // rule matched).
  void write(char letter, std::size_t n) {
    switch (letter) {
      case 'y': {
        const std::int32_t year = date().year;
        if (n == 4) {
          appendNumber(out_, year, 4);
        } else {
          // The year 2007 gives "07" for "yy" and "7" for "y"; the century is dropped in both.
          appendNumber(out_, year % 100, n == 2 ? 2 : 1);
        }
        return;
      }
      case 'M': {
        const std::int32_t month = date().month;
        if (n == 4) {
          out_ += kFullMonthNames[static_cast<std::size_t>(month - 1)];
        } else if (n == 3) {
          out_ += kShortMonthNames[static_cast<std::size_t>(month - 1)];
        } else {
          // Here `n` is 1 or 2 and serves directly as the least number of digits.
          appendNumber(out_, month, static_cast<int>(n));
        }
        return;
      }
      case 'd': {
        if (n >= 3) {
          const auto index = static_cast<std::size_t>(date().dayOfWeek - 1);
          out_ += n == 4 ? kFullDayNames[index] : kShortDayNames[index];
        } else {
          appendNumber(out_, date().day, static_cast<int>(n));
        }
        return;
      }
      case 'H':
        appendNumber(out_, time_.hour, static_cast<int>(n));
        return;
      case 'h': {
        // Hours 0 and 12 both leave remainder 0 and are shown as 12; hour 13 is shown as 1.
        const std::int32_t h = time_.hour % 12;
        appendNumber(out_, h == 0 ? 12 : h, static_cast<int>(n));
        return;
      }
      case 'm':
        appendNumber(out_, time_.minute, static_cast<int>(n));
        return;
      case 's':
        appendNumber(out_, time_.second, static_cast<int>(n));
        return;
      case 'f':
        if (n == 3) {
          // Shorter fractions are cut, not rounded: 987 milliseconds give "987", "98" and "9".
          appendNumber(out_, time_.millisecond, 3);
        } else if (n == 2) {
          appendNumber(out_, time_.millisecond / 10, 2);
        } else {
          appendNumber(out_, time_.millisecond / 100, 1);
        }
        return;
      case 't':
        if (n == 2) {
          out_ += time_.hour < 12 ? "AM" : "PM";
        } else {
          out_ += time_.hour < 12 ? 'A' : 'P';
        }
        return;
      default:  // 'g'
        out_ += "A.D.";
        return;
    }
  }

 private:
  // The calendar fields, read on the first specifier that needs them.
  const CalendarFields& date() {
    // Kept after the first call, so a format with several date specifiers converts the count once.
    // calendarFields throws here when the count has no calendar date.
    if (!date_) date_ = calendarFields(count_);
    return *date_;
  }

  std::string& out_;
  std::int64_t count_;
  CalendarFields time_;
  std::optional<CalendarFields> date_;
};

// The number of format bytes the formatting rule at the front of `rest`
// covers for its letter.
std::size_t formatRuleLength(std::string_view rest) noexcept {
  const char c = rest[0];
  // `rest` must not be empty. The result is at least 1, which keeps the loop in appendDateTimeText
  // moving.
  const std::size_t run = runLength(rest, c, 4);
  if (run == 4 && (c == 'y' || c == 'M' || c == 'd')) return 4;
  // 'y' is left out on purpose of this test, so "yyy" falls through to 2 and its last letter
  // becomes a specifier of its own.
  if (run >= 3 && (c == 'M' || c == 'd' || c == 'f')) return 3;
  if (run >= 2) return 2;
  return 1;
}

// ---- Parsing ---------------------------------------------------------------

class Parser {
 public:
  // The date starts as `start` and the clock as zero, so a field the format does not mention keeps
  // that value. The input is not copied and must outlive the parser.
  Parser(std::string_view input, std::int32_t baseYear, const ParseStartDate& start)
      : at_(input.data()), end_(input.data() + input.size()), baseYear_(baseYear) {
    year_ = start.year;
    month_ = start.month;
    day_ = start.day;
  }

  // Each pass uses up one specifier or one literal character of the format. Checks that need
  // several fields wait for finish, because the fields may come in any order.
  std::int64_t run(std::string_view format) {
    std::size_t i = 0;
    while (i < format.size()) {
      const std::string_view rest = format.substr(i);
      const char c = rest[0];
      if (isFormatLetter(c)) {
        i += readSpecifier(c, rest);
        continue;
      }
      const char* f = format.data() + i;
      const char* fEnd = format.data() + format.size();
      if (c == '\\') {
        ++f;
        // A lone backslash at the end is an error here, whereas appendDateTimeText copies it to
        // the output.
        if (f == fEnd) throw ModelerError(std::string(kInvalidEscapeMessage));
      }
      // Literals are compared as whole code points, so the error can name the full character. The
      // call moves `f` past the character, and the next line turns that into the new offset.
      const char32_t expected = decodeUtf8(f, fEnd);
      i = static_cast<std::size_t>(f - format.data());
      // Input that ends too early gets the same message as a wrong character.
      if (at_ == end_) throw ModelerError(formatMismatchMessage(expected));
      const char32_t actual = decodeUtf8(at_, end_);
      if (actual != expected) throw ModelerError(formatMismatchMessage(expected));
    }
    return finish();
  }

 private:
  // Reads the specifier at the front of `rest` (whose first letter is
  // `c`); returns the format bytes it covers.
  std::size_t readSpecifier(char c, std::string_view rest) {
    switch (c) {
      case 'y': {
        const std::size_t n = runLength(rest, 'y', 4);
        if (n == 4) {
          year_ = readDigits(4, 4, "yyyy");
        } else if (n == 3) {
          // With a base year of 1900, the input "123" gives 2023.
          year_ = readDigits(3, 3, "yyy") + baseYear_;
        } else if (n == 2) {
          year_ = readDigits(2, 2, "yy") + 2000;
        } else {
          year_ = readDigits(1, 2, "y") + 2000;
        }
        return n;
      }
      case 'M': {
        const std::size_t n = runLength(rest, 'M', 4);
        if (n == 4) {
          month_ = readName(kFullMonthNames, "MMMM") + 1;
        } else if (n == 3) {
          month_ = readName(kShortMonthNames, "MMM") + 1;
        } else if (n == 2) {
          month_ = readDigits(2, 2, "MM");
        } else {
          // The single-letter form takes a second digit when there is one: "Md" on the input "123"
          // reads month 12 and day 3.
          month_ = readDigits(1, 2, "M");
        }
        return n;
      }
      case 'd': {
        const std::size_t n = runLength(rest, 'd', 4);
        if (n == 4) {
          // One is added so that 0 can go on meaning that no day name was read.
          dayOfWeek_ = readName(kFullDayNames, "dddd") + 1;
        } else if (n == 3) {
          dayOfWeek_ = readName(kShortDayNames, "ddd") + 1;
        } else if (n == 2) {
          day_ = readDigits(2, 2, "dd");
        } else {
          day_ = readDigits(1, 2, "d");
        }
        return n;
      }
      case 'H':
      case 'h': {
        const std::size_t n = runLength(rest, c, 2);
        const bool twelve = c == 'h';
        // Both clocks share hour_, so a later hour specifier replaces an earlier one. The flags
        // record which clocks were seen, for the checks in finish.
        hour_ = n == 2 ? readDigits(2, 2, twelve ? "hh" : "HH") : readDigits(1, 2, twelve ? "h" : "H");
        (twelve ? seen12Hour_ : seen24Hour_) = true;
        return n;
      }
      case 'm': {
        const std::size_t n = runLength(rest, 'm', 2);
        minute_ = n == 2 ? readDigits(2, 2, "mm") : readDigits(1, 2, "m");
        return n;
      }
      case 's': {
        const std::size_t n = runLength(rest, 's', 2);
        second_ = n == 2 ? readDigits(2, 2, "ss") : readDigits(1, 2, "s");
        return n;
      }
      case 'f': {
        const std::size_t n = runLength(rest, 'f', 3);
        if (n == 3) {
          millisecond_ = readDigits(3, 3, "fff");
        } else if (n == 2) {
          // Scaled to milliseconds by the place of the digits: "25" for "ff" is 250, and "7" for
          // "f" is 700.
          millisecond_ = readDigits(2, 2, "ff") * 10;
        } else {
          millisecond_ = readDigits(1, 1, "f") * 100;
        }
        return n;
      }
      case 'g': {
        const std::size_t n = runLength(rest, 'g', 2);
        // The first three entries of kEraNames are the A.D. forms, so an index of 3 or more means
        // before Christ. Full forms stand before shorter ones there, or the closing dot of "a.d."
        // would be left in the input.
        beforeChrist_ = readName(kEraNames, "gg") >= 3;
        return n;
      }
      default: {  // 't'
        const std::size_t n = runLength(rest, 't', 2);
        const std::size_t half = n == 2 ? readName(kLongDayHalves, "tt") : readName(kShortDayHalves, "t");
        amPmRead_ = true;
        pm_ = half == 1;
        return n;
      }
    }
  }

  // Between `least` and `most` ASCII digits, greedy.
  std::int32_t readDigits(int least, int most, std::string_view specifier) {
    std::int32_t value = 0;
    int n = 0;
    // Stops at `most` even if more digits follow, which lets "yyyyMMdd" read "20240305". At most
    // four digits are asked for, so `value` cannot overflow.
    while (n < most && at_ < end_ && *at_ >= '0' && *at_ <= '9') {
      value = value * 10 + (*at_ - '0');
      ++at_;
      ++n;
    }
    if (n < least) throw ModelerError(invalidNumberMessage(specifier));
    return value;
  }

  // The position of the first name the input continues with, ignoring case.
  template <std::size_t N>
  std::size_t readName(const std::array<std::string_view, N>& names, std::string_view specifier) {
    // Table order decides between names that share a beginning. at_ moves on a match alone, so
    // every candidate is tried from the same place.
    for (std::size_t k = 0; k < N; ++k) {
      if (const char* after = matchedEnd(names[k])) {
        // Past the input characters that matched: a character that folds
        // to an ASCII letter (U+017F to s) may be longer than the letter,
        // and the next specifier must start after it, not inside it.
        at_ = after;
        return k;
      }
    }
    throw ModelerError(invalidValueMessage(specifier));
  }

  // The end of the input characters that match `name` one by one ignoring
  // case, or null when the input does not continue with it.
  const char* matchedEnd(std::string_view name) const {
    // Works on a copy of at_, so a failed match leaves the input position as it was.
    const char* p = at_;
    for (const char c : name) {
      if (p == end_) return nullptr;
      const auto expected = static_cast<std::int32_t>(static_cast<unsigned char>(c));
      const auto actual = static_cast<std::int32_t>(decodeUtf8(p, end_));
      // Both sides are folded because the tables hold capitals too. Equal characters skip the
      // folding.
      if (actual != expected && simpleCaseFold(actual) != simpleCaseFold(expected)) return nullptr;
    }
    return p;
  }

  // Runs after the whole format has been used up. The order of the tests decides which message is
  // given when several would apply.
  std::int64_t finish() {
    if (at_ != end_) throw ModelerError(std::string(kExtraInputMessage));
    if (beforeChrist_) throw ModelerError(std::string(kBcDatesMessage));
    if (amPmRead_) {
      if (seen24Hour_) throw ModelerError(std::string(kAmPmWith24HourMessage));
      if (!seen12Hour_) throw ModelerError(std::string(kAmPmWithout12HourMessage));
    }
    if (seen12Hour_) {
      // Applies with or without a day half, so "0" is refused for "h" in both cases.
      if (hour_ < 1 || hour_ > 12) throw ModelerError(std::string(kTwelveHourRangeMessage));
      if (amPmRead_) {
        // 3 PM becomes 15 and 12 PM stays 12, while 12 AM becomes 0. Without a day half the hour
        // is kept as read.
        if (pm_ && hour_ < 12) hour_ += 12;
        if (!pm_ && hour_ == 12) hour_ = 0;
      }
    }
    // Impossible dates such as month 13 pass the scan, as readDigits counts digits only; they are
    // tested in this call.
    const std::int64_t count =
        dateTimeCount(year_, month_, day_, hour_, minute_, second_, millisecond_);
    // The day name does not choose a date, it only has to agree with the finished one. It cannot
    // be tested while reading, since it may stand before the date.
    if (dayOfWeek_ != 0 && calendarFields(count).dayOfWeek != dayOfWeek_) {
      throw ModelerError(std::string(kDayOfWeekMismatchMessage));
    }
    return count;
  }

  // at_ moves forward through the input up to end_; both point into the caller's text.
  const char* at_;
  const char* end_;
  std::int32_t baseYear_;
  std::int32_t year_ = 0;
  std::int32_t month_ = 0;
  std::int32_t day_ = 0;
  std::int32_t hour_ = 0;
  std::int32_t minute_ = 0;
  std::int32_t second_ = 0;
  std::int32_t millisecond_ = 0;
  std::int32_t dayOfWeek_ = 0;  // 0: none read
  bool amPmRead_ = false;
  bool pm_ = false;
  bool seen12Hour_ = false;
  bool seen24Hour_ = false;
  bool beforeChrist_ = false;
};

}  // namespace

std::string invalidNumberMessage(std::string_view specifier) {
  // The specifier is quoted as the caller spells it, so "M" and "MM" can be told apart in the
  // error.
  std::string m = "Unable to convert the input string to a valid number for the '";
  m.append(specifier).append("' specifier.");
  return m;
}

std::string invalidValueMessage(std::string_view specifier) {
  std::string m = "Unable to convert the input string to a valid value for the '";
  m.append(specifier).append("' specifier.");
  return m;
}

std::string formatMismatchMessage(std::int64_t codePoint) {
  return "Format mismatch. Character " + std::to_string(codePoint) + " is expected.";
}

void appendDateTimeText(std::string& out, std::int64_t count, std::string_view format) {
  // Text goes straight into `out`, so if a date specifier throws, what was written before it stays
  // there.
  Formatter formatter(out, count);
  std::size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    if (isFormatLetter(c)) {
      const std::size_t n = formatRuleLength(format.substr(i));
      formatter.write(c, n);
      i += n;
    } else if (c == '\\' && i + 1 < format.size()) {
      // One byte is enough for an escaped multi-byte character: its remaining UTF-8 bytes are not
      // format letters and are copied by the later passes.
      out += format[i + 1];
      i += 2;
    } else {
      out += c;
      ++i;
    }
  }
}

ParseStartDate localToday() {
  // All three fields come from one reading of the clock, so they cannot straddle midnight.
  const CalendarFields today = calendarFields(localNowCount());
  return {today.year, today.month, today.day};
}

std::int64_t parseDateTimeText(std::string_view input, std::string_view format,
                               std::int32_t baseYear, const ParseStartDate& start) {
  return Parser(input, baseYear, start).run(format);
}

}  // namespace vorlan
