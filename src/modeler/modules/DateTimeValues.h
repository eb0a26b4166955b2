// DateTime and TimeSpan values of the "datetime" module, and the calendar
// and clock arithmetic behind them.
//
// A DateTime (VDateTime) holds one Boost.Date_Time time point (ptime) at
// microsecond resolution. Its content is one signed 64-bit count, here
// called the time count: the Gregorian day number of Boost.Date_Time (the
// Julian day number; 1970-01-01 is day 2440588) times kMicrosecondsPerDay,
// plus the microseconds since midnight. A TimeSpan (VTimeSpan) holds one
// Boost.Date_Time duration: a signed 64-bit count of microseconds. Ordering
// and differences of values are those of their counts. Both values are
// immutable.
//
// The three extreme counts are Boost's special values (the largest is
// +infinity, the smallest -infinity, the largest minus one
// not-a-date-time). No operation here produces them: every sum,
// difference, negation, epoch conversion and unit folding whose exact
// result would leave the 64-bit count or land on a special value throws
// ModelerError kDateTimeRangeMessage instead of wrapping.
//
// The calendar range is the years 1400 to 9999. Construction from parts
// enforces it; day and time arithmetic does not, but reading the calendar
// fields of a count outside it throws kYearRangeMessage.
//
// Other modules (the spreadsheet cells) recognise a DateTime by its class
// (DateTimeModule::dateTimeClass) and read it through timeCount and
// calendarFields, or build one through DateTimeModule::makeDateTime.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "modeler/runtime/Value.h"

namespace vorlan {

class VClass;

inline constexpr std::string_view kDateTimeRangeMessage = "Date-time value is out of range.";
inline constexpr std::string_view kYearRangeMessage = "Year is out of valid range: 1400..9999";
inline constexpr std::string_view kHourRangeMessage = "Hour is out of the range [0, 23].";
inline constexpr std::string_view kMinuteRangeMessage = "Minute is out of the range [0, 59].";
inline constexpr std::string_view kSecondRangeMessage = "Second is out of the range [0, 60].";
inline constexpr std::string_view kMillisecondRangeMessage =
    "Millisecond is out of the range [0, 999].";

inline constexpr std::int64_t kMicrosecondsPerMillisecond = 1000;
inline constexpr std::int64_t kMicrosecondsPerSecond = 1000000;
inline constexpr std::int64_t kMicrosecondsPerMinute = 60 * kMicrosecondsPerSecond;
inline constexpr std::int64_t kMicrosecondsPerHour = 60 * kMicrosecondsPerMinute;
inline constexpr std::int64_t kMicrosecondsPerDay = 24 * kMicrosecondsPerHour;

inline constexpr std::int32_t kMinCalendarYear = 1400;
inline constexpr std::int32_t kMaxCalendarYear = 9999;

// --- Counts -------------------------------------------------------------------

// True for the three counts Boost reserves for its special values.
[[nodiscard]] bool isSpecialCount(std::int64_t count) noexcept;
// `count` itself, or ModelerError kDateTimeRangeMessage for a special count.
std::int64_t checkedCount(std::int64_t count);

// The time count of a time point, and the time point of a count.
[[nodiscard]] std::int64_t timeCount(const boost::posix_time::ptime& time) noexcept;
[[nodiscard]] boost::posix_time::ptime timeFromCount(std::int64_t count) noexcept;
[[nodiscard]] inline std::int64_t durationCount(const boost::posix_time::time_duration& d) noexcept {
  return d.ticks();
}
[[nodiscard]] boost::posix_time::time_duration durationFromCount(std::int64_t count) noexcept;

// Checked arithmetic of counts: the exact result, or kDateTimeRangeMessage
// when it leaves the 64-bit count or is a special count.
std::int64_t addCounts(std::int64_t a, std::int64_t b);
std::int64_t subtractCounts(std::int64_t a, std::int64_t b);
std::int64_t negateCount(std::int64_t a);
// `unit` microseconds (one of the kMicroseconds constants) times x,
// truncated toward zero; kDateTimeRangeMessage for a NaN or a product
// outside the 64-bit count. A whole x is multiplied exactly in integers
// (a double product would round microseconds away beyond 2^53).
std::int64_t unitDelta(std::int64_t unit, double x);

// --- Calendar -----------------------------------------------------------------

// The calendar fields of a time count.
struct CalendarFields {
  std::int32_t year = 0;
  std::int32_t month = 0;        // 1 to 12
  std::int32_t day = 0;          // 1 to 31
  std::int32_t dayOfWeek = 0;    // 1 = Monday ... 7 = Sunday
  std::int32_t dayOfYear = 0;    // 1 to 366
  std::int32_t hour = 0;         // 0 to 23
  std::int32_t minute = 0;       // 0 to 59
  std::int32_t second = 0;       // 0 to 59
  std::int32_t millisecond = 0;  // 0 to 999
  std::int32_t microsecond = 0;  // within the millisecond, 0 to 999
};

// The first and last time counts of the calendar range
// (1400-01-01 00:00:00.000000 and 9999-12-31 23:59:59.999999).
[[nodiscard]] std::int64_t minCalendarCount() noexcept;
[[nodiscard]] std::int64_t maxCalendarCount() noexcept;

// The microseconds since midnight of a count (0 to kMicrosecondsPerDay - 1;
// the day is the floor of count / kMicrosecondsPerDay, also for a count
// before day 0).
[[nodiscard]] std::int64_t timeOfDay(std::int64_t count) noexcept;
// The time fields of a count (hour to microsecond); never throws.
void timeFields(std::int64_t count, CalendarFields& fields) noexcept;
// Every field; ModelerError kYearRangeMessage outside the calendar range.
CalendarFields calendarFields(std::int64_t count);

// The time count of 00:00 of a date. Tests, each on the whole value, in
// this order, each throwing ModelerError with Boost's text: day 1 to 31
// ("Day of month value is out of range 1..31"), month 1 to 12 ("Month
// number is out of range 1..12"), year 1400 to 9999 (kYearRangeMessage),
// then the day within its month ("Day of month is not valid for year").
std::int64_t dateCount(std::int32_t year, std::int32_t month, std::int32_t day);

// The time count of a date and time of day. Tests in this order: hour 0 to
// 23, minute 0 to 59, second 0 to 60 (60 carries into the next minute),
// millisecond 0 to 999 (the k...RangeMessage texts), then the date as
// dateCount.
std::int64_t dateTimeCount(std::int32_t year, std::int32_t month, std::int32_t day,
                           std::int32_t hour, std::int32_t minute, std::int32_t second,
                           std::int32_t millisecond);

// The microsecond count of a span of days, hours, minutes, seconds and
// milliseconds: hours' = days * 24 + hours (exact, not folded in 32 bits);
// when any of hours', minutes, seconds is negative the span is minus
// ((|hours'| * 60 + |minutes|) * 60 + |seconds|) seconds, otherwise plus
// that; then milliseconds * 1000 is added with its own sign. No test on the
// parts; kDateTimeRangeMessage when the count leaves 64 bits.
std::int64_t timeSpanCount(std::int32_t days, std::int32_t hours, std::int32_t minutes,
                           std::int32_t seconds, std::int32_t milliseconds);

// Months arithmetic (Boost's month functor): the date moved by `months`
// months, keeping the day, or the end of the month when the start was at
// its month's end, lowered to the target month's last day; the time of day
// is kept. kYearRangeMessage when the start or the target year lies
// outside 1400..9999.
std::int64_t addMonthsToCount(std::int64_t count, std::int64_t months);

// True for a leap year of the Gregorian calendar; ModelerError
// kYearRangeMessage outside 1400..9999.
bool isLeapYear(std::int64_t year);

// --- Epoch --------------------------------------------------------------------

// The time count of 1970-01-01 00:00:00.000 (built once, on first use).
[[nodiscard]] std::int64_t epochCount() noexcept;
std::int64_t countFromEpochSeconds(std::int64_t seconds);
std::int64_t countFromEpochMilliseconds(std::int64_t milliseconds);
// Whole seconds / milliseconds since the epoch, truncated toward zero.
std::int64_t epochSecondsOf(std::int64_t count);
std::int64_t epochMillisecondsOf(std::int64_t count);

// --- Clock --------------------------------------------------------------------

// The microsecond clock's local time and universal time; ModelerError
// "could not convert calendar time to local time" / "... to UTC time" when
// the conversion fails.
std::int64_t localNowCount();
std::int64_t utcNowCount();

// --- Text ---------------------------------------------------------------------

// Boost's simple string form of a duration: "-" when negative, the hours
// with at least two digits, ":", minutes and seconds with two digits, then
// "." and six digits of microseconds when those are not zero; "+infinity",
// "-infinity" and "not-a-date-time" for the special counts.
std::string timeSpanText(std::int64_t count);

// --- Values -------------------------------------------------------------------

// The object behind a DateTime: the Reference header, then the time point.
// Counts its class; count 0 at creation.
class VDateTime final : public Reference {
 public:
  VDateTime(VClass& dateTimeClass, const boost::posix_time::ptime& time) noexcept;
  VDateTime(const VDateTime&) = delete;
  VDateTime& operator=(const VDateTime&) = delete;
  // The class's destroy operation: releases the class and frees the object.
  static void destroy(Reference* object);

  [[nodiscard]] std::int64_t count() const noexcept { return timeCount(time); }

  const boost::posix_time::ptime time;

 private:
  ~VDateTime();
};

// The object behind a TimeSpan: the Reference header, then the duration.
class VTimeSpan final : public Reference {
 public:
  VTimeSpan(VClass& timeSpanClass, const boost::posix_time::time_duration& duration) noexcept;
  VTimeSpan(const VTimeSpan&) = delete;
  VTimeSpan& operator=(const VTimeSpan&) = delete;
  static void destroy(Reference* object);

  [[nodiscard]] std::int64_t count() const noexcept { return durationCount(duration); }

  const boost::posix_time::time_duration duration;

 private:
  ~VTimeSpan();
};

}  // namespace vorlan
