/*
 * Does the date and time arithmetic on plain signed 64-bit microsecond counts and leaves to Boost
 * the day numbers, month lengths, clock readings and the time points held by values. Parts are
 * range-tested and folded into a count, counts are combined by overflow-checked helpers, and a
 * count is split back into fields or text by division. Failures reach the caller as ModelerError.
 * The only shared state is a few function-local constants (zero point, calendar bounds, epoch),
 * each computed on first use and then fixed.
 */
#include "modeler/modules/DateTimeValues.h"

#include <cmath>
#include <exception>
#include <limits>
#include <string>

#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/VClass.h"

namespace vorlan {

namespace {

using boost::gregorian::gregorian_calendar;
using Limits = std::numeric_limits<std::int64_t>;

[[noreturn]] void throwOutOfRange() { throw ModelerError(std::string(kDateTimeRangeMessage)); }
[[noreturn]] void throwYearRange() { throw ModelerError(std::string(kYearRangeMessage)); }

// The time point whose count is 0 (day 0 at midnight): differences from it
// read the count of any time point.
const boost::posix_time::ptime& zeroTime() noexcept {
  static const boost::posix_time::ptime zero(
      boost::posix_time::ptime::time_rep_type(static_cast<boost::int64_t>(0)));
  return zero;
}

// The casts narrow to 16 bits without a test, so callers pass parts already in range. A day past
// its month's end is not noticed here, which is why dateCount builds a Boost date instead.
std::int64_t dayNumberOf(std::int32_t year, std::int32_t month, std::int32_t day) {
  return static_cast<std::int64_t>(gregorian_calendar::day_number(
      gregorian_calendar::ymd_type(static_cast<unsigned short>(year),
                                   static_cast<unsigned short>(month),
                                   static_cast<unsigned short>(day))));
}

// Floor division and remainder by a positive divisor.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) noexcept {
  // C++ division truncates toward zero, so a negative dividend with a remainder needs one less: -1
  // / 10 gives 0 with remainder -1, and the floor is -1.
  const std::int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

std::int32_t lastDayOfMonth(std::int32_t year, std::int32_t month) {
  return static_cast<std::int32_t>(gregorian_calendar::end_of_month_day(
      static_cast<unsigned short>(year), static_cast<unsigned short>(month)));
}

// Needs v from 0 to 99; a larger value would give a character that is not a digit. The callers
// pass remainders of 60.
void appendTwoDigits(std::string& out, std::int64_t v) {
  out += static_cast<char>('0' + v / 10);
  out += static_cast<char>('0' + v % 10);
}

}  // namespace

// --- Counts -------------------------------------------------------------------

bool isSpecialCount(std::int64_t count) noexcept {
  return count == Limits::max() || count == Limits::max() - 1 || count == Limits::min();
}

std::int64_t checkedCount(std::int64_t count) {
  if (isSpecialCount(count)) throwOutOfRange();
  return count;
}

// The zero point has count 0, so the difference in ticks is the count itself.
std::int64_t timeCount(const boost::posix_time::ptime& time) noexcept {
  return (time - zeroTime()).ticks();
}

boost::posix_time::ptime timeFromCount(std::int64_t count) noexcept {
  return boost::posix_time::ptime(
      boost::posix_time::ptime::time_rep_type(static_cast<boost::int64_t>(count)));
}

// The fourth argument is in ticks, which are microseconds here, so the count passes through
// unscaled.
boost::posix_time::time_duration durationFromCount(std::int64_t count) noexcept {
  return boost::posix_time::time_duration(0, 0, 0, count);
}

std::int64_t addCounts(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  // Two tests are needed because a sum can fit 64 bits and still be reserved: (2^63 - 3) + 1 does
  // not overflow, but 2^63 - 2 is the count of not-a-date-time.
  if (__builtin_add_overflow(a, b, &r)) throwOutOfRange();
  return checkedCount(r);
}

std::int64_t subtractCounts(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (__builtin_sub_overflow(a, b, &r)) throwOutOfRange();
  return checkedCount(r);
}

// Going through the checked subtraction covers both bad cases: the smallest count has no positive
// counterpart, and -(2^63 - 1) would become the largest count, which is reserved.
std::int64_t negateCount(std::int64_t a) { return subtractCounts(0, a); }

std::int64_t unitDelta(std::int64_t unit, double x) {
  // 2^63 is exact as a double; every double below it in magnitude
  // truncates to a 64-bit integer.
  constexpr double kLimit = 9223372036854775808.0;
  // The bounds keep the cast below defined. A NaN fails the first comparison and an infinity fails
  // a bound, so both go on to the double product and are refused there.
  if (std::trunc(x) == x && x < kLimit && x > -kLimit) {
    // A whole number of units is multiplied exactly: the double product
    // would round away microseconds beyond 2^53 (about 285 years).
    std::int64_t delta = 0;
    // With the day unit, x = 106751991 still fits, while 106751992 passes 2^63 microseconds and
    // throws.
    if (__builtin_mul_overflow(static_cast<std::int64_t>(x), unit, &delta)) throwOutOfRange();
    return checkedCount(delta);
  }
  // Only fractional or unusable x gets here. 1.5 days gives 129600000000; 1.5 microseconds' worth
  // of seconds is cut to 1. The test is a negated "inside" rather than an "outside" because a NaN
  // compares false with everything and must throw before the cast.
  const double product = static_cast<double>(unit) * x;
  if (!(product < kLimit && product > -kLimit)) throwOutOfRange();
  return checkedCount(static_cast<std::int64_t>(product));
}

// --- Calendar -----------------------------------------------------------------

std::int64_t minCalendarCount() noexcept {
  static const std::int64_t count = dayNumberOf(kMinCalendarYear, 1, 1) * kMicrosecondsPerDay;
  return count;
}

std::int64_t maxCalendarCount() noexcept {
  // The midnight after the last day, less one microsecond, so the bound is inclusive.
  static const std::int64_t count =
      (dayNumberOf(kMaxCalendarYear, 12, 31) + 1) * kMicrosecondsPerDay - 1;
  return count;
}

std::int64_t timeOfDay(std::int64_t count) noexcept {
  // Floor division keeps the result non-negative before day 0: count -1 lies in day -1 and gives
  // 86399999999, which is 23:59:59.999999.
  return count - floorDiv(count, kMicrosecondsPerDay) * kMicrosecondsPerDay;
}

void timeFields(std::int64_t count, CalendarFields& fields) noexcept {
  // Each field is the day's microseconds divided by its unit, less what the next larger unit
  // holds. 3723004005 gives hour 1, minute 62 % 60 = 2, second 3723 % 60 = 3, millisecond 4 and
  // microsecond 5.
  const std::int64_t m = timeOfDay(count);
  fields.hour = static_cast<std::int32_t>(m / kMicrosecondsPerHour);
  fields.minute = static_cast<std::int32_t>((m / kMicrosecondsPerMinute) % 60);
  fields.second = static_cast<std::int32_t>((m / kMicrosecondsPerSecond) % 60);
  fields.millisecond = static_cast<std::int32_t>((m / kMicrosecondsPerMillisecond) % 1000);
  fields.microsecond = static_cast<std::int32_t>(m % kMicrosecondsPerMillisecond);
}

CalendarFields calendarFields(std::int64_t count) {
  // Must come first: within the range counts are positive, so the plain division below equals the
  // floor and the day number fits Boost's integer type. The special counts lie outside the range
  // and throw here too.
  if (count < minCalendarCount() || count > maxCalendarCount()) throwYearRange();
  CalendarFields fields;
  const auto dayNumber =
      static_cast<gregorian_calendar::date_int_type>(count / kMicrosecondsPerDay);
  const gregorian_calendar::ymd_type ymd = gregorian_calendar::from_day_number(dayNumber);
  fields.year = ymd.year;
  fields.month = ymd.month;
  fields.day = ymd.day;
  // Boost counts the week from Sunday = 0.
  fields.dayOfWeek = (gregorian_calendar::day_of_week(ymd) + 6) % 7 + 1;
  fields.dayOfYear = boost::gregorian::date(ymd).day_of_year();
  timeFields(count, fields);
  return fields;
}

std::int64_t dateCount(std::int32_t year, std::int32_t month, std::int32_t day) {
  // Each range is tested on the whole value before Boost narrows it.
  if (day < 1 || day > 31) throw ModelerError(boost::gregorian::bad_day_of_month().what());
  if (month < 1 || month > 12) throw ModelerError(boost::gregorian::bad_month().what());
  if (year < kMinCalendarYear || year > kMaxCalendarYear) throwYearRange();
  try {
    // With the ranges above tested, what is left for Boost to refuse is a day beyond its month,
    // such as 30 February. Its exception is turned into a ModelerError with the same text.
    const boost::gregorian::date date(static_cast<unsigned short>(year),
                                      static_cast<unsigned short>(month),
                                      static_cast<unsigned short>(day));
    return static_cast<std::int64_t>(date.day_number()) * kMicrosecondsPerDay;
  } catch (const std::out_of_range& e) {
    throw ModelerError(e.what());
  }
}

std::int64_t dateTimeCount(std::int32_t year, std::int32_t month, std::int32_t day,
                           std::int32_t hour, std::int32_t minute, std::int32_t second,
                           std::int32_t millisecond) {
  // The time parts are tested before the date, so when both are wrong the time error is the one
  // reported.
  if (hour < 0 || hour > 23) throw ModelerError(std::string(kHourRangeMessage));
  if (minute < 0 || minute > 59) throw ModelerError(std::string(kMinuteRangeMessage));
  if (second < 0 || second > 60) throw ModelerError(std::string(kSecondRangeMessage));
  if (millisecond < 0 || millisecond > 999) {
    throw ModelerError(std::string(kMillisecondRangeMessage));
  }
  const std::int64_t midnight = dateCount(year, month, day);
  // The 64-bit 3600 widens the sum before it is scaled to microseconds. Second 60 needs no special
  // case: 23:59:60 adds 86400 seconds, which is 00:00 of the next day.
  return midnight + (hour * std::int64_t{3600} + minute * 60 + second) * kMicrosecondsPerSecond +
         millisecond * kMicrosecondsPerMillisecond;
}

std::int64_t timeSpanCount(std::int32_t days, std::int32_t hours, std::int32_t minutes,
                           std::int32_t seconds, std::int32_t milliseconds) {
  // Days and hours are folded first, so only their combined sign counts. For 1 day, -30 hours, 15
  // minutes and 500 milliseconds the folded hours are -6, the whole span turns negative, (6 * 60 +
  // 15) * 60 = 22500 seconds become -22500000000, and the milliseconds bring that to -22499500000.
  const std::int64_t foldedHours = std::int64_t{days} * 24 + hours;
  const bool negative = foldedHours < 0 || minutes < 0 || seconds < 0;
  const std::int64_t h = foldedHours < 0 ? -foldedHours : foldedHours;
  // Widened before negation, because the smallest 32-bit value has no positive 32-bit counterpart.
  const std::int64_t m = minutes < 0 ? -std::int64_t{minutes} : minutes;
  const std::int64_t s = seconds < 0 ? -std::int64_t{seconds} : seconds;
  // |hours'| * 3600 + ... stays far below 2^63 seconds; the microseconds may not.
  const std::int64_t totalSeconds = (h * 60 + m) * 60 + s;
  std::int64_t micro = 0;
  if (__builtin_mul_overflow(totalSeconds, kMicrosecondsPerSecond, &micro)) throwOutOfRange();
  if (negative) micro = -micro;  // |micro| <= 2^63 - 1 here
  return addCounts(micro, std::int64_t{milliseconds} * kMicrosecondsPerMillisecond);
}

std::int64_t addMonthsToCount(std::int64_t count, std::int64_t months) {
  const CalendarFields start = calendarFields(count);
  // A start at the month's end stays at the end: 28 February 2023 plus one month is 31 March, not
  // 28 March.
  const bool atMonthEnd = start.day == lastDayOfMonth(start.year, start.month);
  // Month index from year 0; |months| is far below 2^62, so no overflow.
  const std::int64_t index = std::int64_t{start.year} * 12 + (start.month - 1) + months;
  // Counting months from year 0 makes year borrowing automatic. January 2024 minus one month is
  // index 24287, so year 2023 with remainder 11, month 12. The floor keeps the remainder in 0 to
  // 11 for a negative index, and the year is tested in 64 bits before it is narrowed.
  const std::int64_t targetYear = floorDiv(index, 12);
  if (targetYear < kMinCalendarYear || targetYear > kMaxCalendarYear) throwYearRange();
  const auto year = static_cast<std::int32_t>(targetYear);
  const auto month = static_cast<std::int32_t>(index - targetYear * 12 + 1);
  const std::int32_t last = lastDayOfMonth(year, month);
  // Lowers a day the target month lacks: 30 January 2023 plus one month gives 28 February.
  const std::int32_t day = atMonthEnd || start.day > last ? last : start.day;
  // Moving the count by whole days leaves the time of day untouched. Both dates are in the
  // calendar range, so the plain arithmetic cannot overflow.
  const std::int64_t shift = dayNumberOf(year, month, day) - dayNumberOf(start.year, start.month, start.day);
  return count + shift * kMicrosecondsPerDay;
}

bool isLeapYear(std::int64_t year) {
  if (year < kMinCalendarYear || year > kMaxCalendarYear) throwYearRange();
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// --- Epoch --------------------------------------------------------------------

std::int64_t epochCount() noexcept {
  static const std::int64_t count =
      timeCount(boost::posix_time::ptime(boost::gregorian::date(1970, 1, 1)));
  return count;
}

std::int64_t countFromEpochSeconds(std::int64_t seconds) {
  std::int64_t micro = 0;
  // The scaling to microseconds and the shift to the epoch can each overflow, so each has its own
  // check.
  if (__builtin_mul_overflow(seconds, kMicrosecondsPerSecond, &micro)) throwOutOfRange();
  return addCounts(epochCount(), micro);
}

std::int64_t countFromEpochMilliseconds(std::int64_t milliseconds) {
  std::int64_t micro = 0;
  if (__builtin_mul_overflow(milliseconds, kMicrosecondsPerMillisecond, &micro)) {
    throwOutOfRange();
  }
  return addCounts(epochCount(), micro);
}

std::int64_t epochSecondsOf(std::int64_t count) {
  // Before the epoch the division rounds up toward zero: 1.5 seconds before it gives -1, not -2.
  return subtractCounts(count, epochCount()) / kMicrosecondsPerSecond;
}

std::int64_t epochMillisecondsOf(std::int64_t count) {
  return subtractCounts(count, epochCount()) / kMicrosecondsPerMillisecond;
}

// --- Clock --------------------------------------------------------------------

std::int64_t localNowCount() {
  try {
    // The count records no time zone, so this wall-clock value differs from utcNowCount by the
    // local offset.
    return timeCount(boost::posix_time::microsec_clock::local_time());
  } catch (const std::exception& e) {
    throw ModelerError(e.what());
  }
}

std::int64_t utcNowCount() {
  try {
    return timeCount(boost::posix_time::microsec_clock::universal_time());
  } catch (const std::exception& e) {
    throw ModelerError(e.what());
  }
}

// --- Text ---------------------------------------------------------------------

std::string timeSpanText(std::int64_t count) {
  // The special counts are handled first, which also keeps the negation below from overflowing on
  // the smallest count.
  if (count == Limits::max()) return "+infinity";
  if (count == Limits::max() - 1) return "not-a-date-time";
  if (count == Limits::min()) return "-infinity";
  std::string out;
  if (count < 0) out += '-';
  const std::int64_t t = count < 0 ? -count : count;
  const std::int64_t hours = t / kMicrosecondsPerHour;
  // Hours are padded to two digits but never folded into days, so a span of 100 hours starts with
  // "100".
  if (hours < 10) out += '0';
  out += std::to_string(hours);
  out += ':';
  appendTwoDigits(out, (t / kMicrosecondsPerMinute) % 60);
  out += ':';
  appendTwoDigits(out, (t / kMicrosecondsPerSecond) % 60);
  const std::int64_t fraction = t % kMicrosecondsPerSecond;
  if (fraction != 0) {
    const std::string digits = std::to_string(fraction);
    out += '.';
    // The fraction is 1 to 999999, so it has at most six digits and the subtraction cannot wrap.
    // 1500 microseconds is padded to ".001500".
    out.append(6 - digits.size(), '0');
    out += digits;
  }
  return out;
}

// --- Values -------------------------------------------------------------------

VDateTime::VDateTime(VClass& dateTimeClass, const boost::posix_time::ptime& t) noexcept
    : Reference(&dateTimeClass), time(t) {
  dateTimeClass.retain();
}

// Pairs with the retain in the constructor, so each value holds one reference to its class for its
// whole life.
VDateTime::~VDateTime() { vclass()->release(); }

// The cast is unchecked, so the object must really be a VDateTime. The destructor is private,
// which leaves this as the way to free one.
void VDateTime::destroy(Reference* object) { delete static_cast<VDateTime*>(object); }

VTimeSpan::VTimeSpan(VClass& timeSpanClass, const boost::posix_time::time_duration& d) noexcept
    : Reference(&timeSpanClass), duration(d) {
  timeSpanClass.retain();
}

VTimeSpan::~VTimeSpan() { vclass()->release(); }

// Same contract as VDateTime::destroy: unchecked cast, and the class reference is released by the
// destructor.
void VTimeSpan::destroy(Reference* object) { delete static_cast<VTimeSpan*>(object); }

}  // namespace vorlan
