/*
 * Checks the 64-bit microsecond counts behind dates and time spans: arithmetic, unit scaling,
 * calendar fields, span texts and epoch conversions, against Boost's date-time types and against
 * values worked out by hand. Most tests are tables whose rows run one operation inside a try
 * block, so `got` ends up as either the result as text or the error message, and a single
 * comparison covers both outcomes. The edges of the 64-bit range come back in most groups, because
 * Boost reserves the largest value, the one below it and the smallest for infinities and
 * not-a-date-time. Ordinary counts therefore run from min + 1 to max - 2.
 */
#include "modeler/modules/DateTimeValues.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modeler/modules/ModuleTestSupport.h"
#include "modeler/runtime/ModelerError.h"

namespace vorlan {
namespace datetime_values_test {

using module_test::messageOf;
using Limits = std::numeric_limits<std::int64_t>;

// Expected results in the tables below are compared with the whole message, so a change of wording
// in the values must be repeated here.
const std::string kRange = "Date-time value is out of range.";
const std::string kYear = "Year is out of valid range: 1400..9999";

// The count is Boost's: day number times the microseconds of a day plus
// the time of day; conversions to and from time points keep it.
TEST(DateTimeValuesTest, CountsOfTimePoints) {
  // 2440588 is the day number of 1970-01-01; the next check ties the same count to the calendar
  // date.
  EXPECT_EQ(epochCount(), std::int64_t{2440588} * kMicrosecondsPerDay);
  EXPECT_EQ(dateCount(1970, 1, 1), epochCount());
  // The last argument is in microseconds, while `dateTimeCount` takes milliseconds: 123456 is
  // therefore matched by 123 milliseconds plus 456 added to the count.
  const boost::posix_time::ptime t(boost::gregorian::date(2024, 3, 5),
                                   boost::posix_time::time_duration(14, 7, 9, 123456));
  const std::int64_t count = timeCount(t);
  EXPECT_EQ(count, dateTimeCount(2024, 3, 5, 14, 7, 9, 123) + 456);
  EXPECT_EQ(timeFromCount(count), t);
  // Counts below day 0 have no calendar date here but must still survive the round trip.
  EXPECT_EQ(timeCount(timeFromCount(-5)), -5);
  EXPECT_EQ(durationCount(durationFromCount(-90 * kMicrosecondsPerMinute)),
            -90 * kMicrosecondsPerMinute);
  EXPECT_EQ(durationFromCount(-90 * kMicrosecondsPerMinute),
            -boost::posix_time::minutes(90));
  EXPECT_EQ(minCalendarCount(), dateCount(1400, 1, 1));
  // The upper limit is the last microsecond of 9999-12-31, not its midnight, so times during that
  // day stay inside the calendar.
  EXPECT_EQ(maxCalendarCount(), dateCount(9999, 12, 31) + kMicrosecondsPerDay - 1);
}

TEST(DateTimeValuesTest, SpecialCountsAreRefused) {
  struct Case {
    std::int64_t count;
    bool special;
  };
  // The neighbours max - 2 and min + 1 are listed to pin both borders of the ordinary range
  // exactly.
  const Case cases[] = {{Limits::max(), true},     {Limits::max() - 1, true},
                        {Limits::min(), true},     {Limits::max() - 2, false},
                        {Limits::min() + 1, false}, {0, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(isSpecialCount(c.count), c.special) << c.count;
    EXPECT_EQ(messageOf([&] { checkedCount(c.count); }), c.special ? kRange : "(no error)")
        << c.count;
  }
  // Boost agrees on which counts are special.
  EXPECT_TRUE(timeFromCount(Limits::max()).is_pos_infinity());
  // The mapping matters as well as the set: min is negative infinity, max positive infinity and
  // max - 1 not-a-date-time.
  EXPECT_TRUE(timeFromCount(Limits::min()).is_neg_infinity());
  EXPECT_TRUE(timeFromCount(Limits::max() - 1).is_not_a_date_time());
  EXPECT_FALSE(timeFromCount(Limits::max() - 2).is_special());
}

// Checked arithmetic: the exact result, or the range error where the
// result leaves 64 bits or would be one of the special counts.
TEST(DateTimeValuesTest, CheckedArithmetic) {
  struct Case {
    const char* what;
    std::int64_t (*operation)(std::int64_t, std::int64_t);
    std::int64_t a;
    std::int64_t b;
    std::string expected;
  };
  const auto add = [](std::int64_t a, std::int64_t b) { return addCounts(a, b); };
  const auto sub = [](std::int64_t a, std::int64_t b) { return subtractCounts(a, b); };
  // Takes a second argument it ignores, so that negation fits the same function pointer as the
  // two-operand operations.
  const auto neg = [](std::int64_t a, std::int64_t) { return negateCount(a); };
  // Results that fit in 64 bits can still be refused. Since min + 1 equals -max, both 0 - (min +
  // 1) and the negation of min + 1 give max, which means +infinity; negating min + 2 gives max -
  // 1, not-a-date-time. Negating max - 2 gives min + 3, an ordinary count.
  const std::vector<Case> cases = {
      {"add", add, 1, 2, "3"},
      {"add", add, Limits::max() - 3, 1, std::to_string(Limits::max() - 2)},
      {"add", add, Limits::max() - 2, 1, kRange},  // not-a-date-time
      {"add", add, Limits::max() - 2, 2, kRange},  // +infinity
      {"add", add, Limits::max(), 1, kRange},      // wraps
      {"add", add, Limits::min() + 2, -1, std::to_string(Limits::min() + 1)},
      {"add", add, Limits::min() + 1, -1, kRange},  // -infinity
      {"add", add, Limits::min() + 1, -2, kRange},
      {"subtract", sub, 5, 7, "-2"},
      {"subtract", sub, Limits::min() + 1, 1, kRange},
      {"subtract", sub, Limits::max() - 2, -1, kRange},
      {"subtract", sub, 0, Limits::min() + 1, kRange},
      {"negate", neg, 7, 0, "-7"},
      {"negate", neg, Limits::max() - 2, 0, std::to_string(Limits::min() + 3)},
      {"negate", neg, Limits::min() + 1, 0, kRange},
      {"negate", neg, Limits::min() + 2, 0, kRange},
  };
  for (const Case& c : cases) {
    std::string got;
    try {
      got = std::to_string(c.operation(c.a, c.b));
    } catch (const ModelerError& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.expected) << c.what << " " << c.a << " " << c.b;
  }
}

TEST(DateTimeValuesTest, UnitDeltas) {
  struct Case {
    std::int64_t unit;
    double x;
    std::string expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Fractions are cut toward zero: -0.0009 ms is -0.9 microseconds and gives 0, where rounding
  // would give -1. 106751991 days is the last whole number of days that fits. The literal
  // -9007199254740993.0 is already -9007199254740992 as a double, hence its expected product. For
  // 9223372036854.775807 seconds the product in doubles rounds to 2^63, one past the largest
  // count.
  const std::vector<Case> cases = {
      {kMicrosecondsPerDay, 0.5, "43200000000"},
      {kMicrosecondsPerMillisecond, 1.5, "1500"},
      {kMicrosecondsPerSecond, -1, "-1000000"},
      {kMicrosecondsPerDay, 1e-12, "0"},
      {kMicrosecondsPerMillisecond, -0.0009, "0"},
      {kMicrosecondsPerHour, -2.75, "-9900000000"},
      {kMicrosecondsPerDay, 106751991, "9223372022400000000"},
      {kMicrosecondsPerDay, 106751992, kRange},
      // Whole numbers multiply exactly beyond the 53 bits of a double.
      {kMicrosecondsPerMillisecond, 84921797757541, "84921797757541000"},
      {kMicrosecondsPerMillisecond, -9007199254740993.0, "-9007199254740992000"},
      {kMicrosecondsPerSecond, 9223372036854.775807, kRange},
      {kMicrosecondsPerMillisecond, -1e300, kRange},
      {kMicrosecondsPerMinute, nan, kRange},
      {kMicrosecondsPerMinute, inf, kRange},
      {kMicrosecondsPerMinute, -inf, kRange},
  };
  for (const Case& c : cases) {
    std::string got;
    try {
      got = std::to_string(unitDelta(c.unit, c.x));
    } catch (const ModelerError& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.expected) << c.unit << " * " << c.x;
  }
}

TEST(DateTimeValuesTest, CalendarFieldsOfCounts) {
  // The 456 added microseconds must show up in their own field and leave the milliseconds at 123.
  // 5 March 2024 is a Tuesday, day 2 with Monday as 1, and day 31 + 29 + 5 = 65 of a leap year.
  const CalendarFields f = calendarFields(dateTimeCount(2024, 3, 5, 14, 7, 9, 123) + 456);
  EXPECT_EQ(f.year, 2024);
  EXPECT_EQ(f.month, 3);
  EXPECT_EQ(f.day, 5);
  EXPECT_EQ(f.dayOfWeek, 2);
  EXPECT_EQ(f.dayOfYear, 65);
  EXPECT_EQ(f.hour, 14);
  EXPECT_EQ(f.minute, 7);
  EXPECT_EQ(f.second, 9);
  EXPECT_EQ(f.millisecond, 123);
  EXPECT_EQ(f.microsecond, 456);
  EXPECT_EQ(messageOf([] { calendarFields(minCalendarCount() - 1); }), kYear);
  EXPECT_EQ(messageOf([] { calendarFields(maxCalendarCount() + 1); }), kYear);
  // This count is not special, so the year error is expected here and not the range error.
  EXPECT_EQ(messageOf([] { calendarFields(Limits::min() + 1); }), kYear);
  EXPECT_EQ(calendarFields(maxCalendarCount()).second, 59);
  // The time of day of a count before day 0 is counted from its own midnight.
  EXPECT_EQ(timeOfDay(-1), kMicrosecondsPerDay - 1);
  EXPECT_EQ(timeOfDay(-kMicrosecondsPerDay), 0);
  CalendarFields t;
  // One hour before day 0 reads as 23:00 of the day before; a plain C++ remainder would give a
  // negative hour.
  timeFields(-kMicrosecondsPerHour, t);
  EXPECT_EQ(t.hour, 23);
  EXPECT_EQ(t.minute, 0);
}

TEST(DateTimeValuesTest, SpanCounts) {
  struct Case {
    std::int32_t days, hours, minutes, seconds, milliseconds;
    std::string expected;
  };
  // Hours, minutes and seconds share one sign: if one of them is negative, their magnitudes are
  // joined and the whole is negated, so -1 h 30 min is -01:30:00 and not -00:30:00. Days and
  // milliseconds are added with their own signs: -1 day and 2 h give -22:00:00, and -1 s with 500
  // ms gives minus half a second. The row of 100000000 days needs 2400000000 hours, more than a
  // signed 32-bit number holds.
  const std::vector<Case> cases = {
      {0, 1, 30, 0, 0, "01:30:00"},
      {0, -1, 30, 0, 0, "-01:30:00"},
      {0, 1, -30, 0, 0, "-01:30:00"},
      {0, 0, 0, -1, 500, "-00:00:00.500000"},
      {0, 0, 0, 1, -500, "00:00:00.500000"},
      {1, 0, 0, 0, 0, "24:00:00"},
      {-1, 2, 0, 0, 0, "-22:00:00"},
      {0, 0, 0, 0, 1, "00:00:00.001000"},
      {100000000, 0, 0, 0, 0, "2400000000:00:00"},
      {106751, 23, 47, 16, 854, "2562047:47:16.854000"},
      {2147483647, 23, 59, 59, 999, kRange},
      {-2147483647 - 1, -24, -60, -60, -1000, kRange},
  };
  for (const Case& c : cases) {
    std::string got;
    try {
      got = timeSpanText(timeSpanCount(c.days, c.hours, c.minutes, c.seconds, c.milliseconds));
    } catch (const ModelerError& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.expected) << c.days << " " << c.hours << " " << c.minutes << " "
                               << c.seconds << " " << c.milliseconds;
  }
}

TEST(DateTimeValuesTest, SpanTexts) {
  struct Case {
    std::int64_t count;
    std::string expected;
  };
  // Hours keep growing past 24, and the six-digit fraction appears just when it is not zero. The
  // special counts print as Boost's words instead of raising an error.
  const std::vector<Case> cases = {
      {0, "00:00:00"},
      {3, "00:00:00.000003"},
      {kMicrosecondsPerSecond / 2, "00:00:00.500000"},
      {-90 * kMicrosecondsPerMinute, "-01:30:00"},
      {2 * kMicrosecondsPerDay, "48:00:00"},
      {100 * kMicrosecondsPerHour + 1, "100:00:00.000001"},
      {Limits::max() - 2, "2562047788:00:54.775805"},
      {Limits::min() + 1, "-2562047788:00:54.775807"},
      {Limits::max(), "+infinity"},
      {Limits::min(), "-infinity"},
      {Limits::max() - 1, "not-a-date-time"},
  };
  for (const Case& c : cases) EXPECT_EQ(timeSpanText(c.count), c.expected) << c.count;
}

TEST(DateTimeValuesTest, EpochConversions) {
  struct Case {
    const char* what;
    std::int64_t (*operation)(std::int64_t);
    std::int64_t argument;
    std::string expected;
  };
  // Half a second before the epoch tells truncation from flooring: whole seconds give 0, not -1,
  // while milliseconds give an exact -500.
  const std::int64_t halfBefore = epochCount() - kMicrosecondsPerSecond / 2;
  // Seconds can fail at either step, in the multiplication by 1000000 or in adding the epoch's
  // count, so each limit has its row. The last millisecond row fails in the multiplication
  // although the sum with the positive epoch count would fit again.
  const std::vector<Case> cases = {
      {"seconds of", &epochSecondsOf, halfBefore, "0"},
      {"milliseconds of", &epochMillisecondsOf, halfBefore, "-500"},
      {"seconds of", &epochSecondsOf, epochCount() - 1500000, "-1"},
      {"seconds of", &epochSecondsOf, Limits::min() + 1, kRange},
      {"from seconds", &countFromEpochSeconds, -1, std::to_string(epochCount() - 1000000)},
      {"from seconds", &countFromEpochSeconds, Limits::max() / 1000000 + 1, kRange},
      {"from seconds", &countFromEpochSeconds, (Limits::max() - epochCount()) / 1000000,
       std::to_string(epochCount() + (Limits::max() - epochCount()) / 1000000 * 1000000)},
      {"from seconds", &countFromEpochSeconds, (Limits::max() - epochCount()) / 1000000 + 1,
       kRange},
      {"from milliseconds", &countFromEpochMilliseconds, 1500,
       std::to_string(epochCount() + 1500000)},
      {"from milliseconds", &countFromEpochMilliseconds, Limits::min() / 1000,
       std::to_string(epochCount() + Limits::min() / 1000 * 1000)},
      {"from milliseconds", &countFromEpochMilliseconds, Limits::min() / 1000 - 1, kRange},
  };
  for (const Case& c : cases) {
    std::string got;
    try {
      got = std::to_string(c.operation(c.argument));
    } catch (const ModelerError& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.expected) << c.what << " " << c.argument;
  }
}

TEST(DateTimeValuesTest, LeapYears) {
  // 2000 and 1600 are divisible by 400, 1900 by 100 but not by 400. Years outside 1400..9999 raise
  // the year error instead of answering false.
  EXPECT_TRUE(isLeapYear(2000));
  EXPECT_FALSE(isLeapYear(1900));
  EXPECT_TRUE(isLeapYear(2024));
  EXPECT_FALSE(isLeapYear(2023));
  EXPECT_TRUE(isLeapYear(1600));
  EXPECT_FALSE(isLeapYear(9999));
  EXPECT_EQ(messageOf([] { isLeapYear(1399); }), kYear);
  EXPECT_EQ(messageOf([] { isLeapYear(10000); }), kYear);
}

}  // namespace datetime_values_test
}  // namespace vorlan
