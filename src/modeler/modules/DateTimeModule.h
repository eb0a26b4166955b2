// The builtin module "datetime": calendar dates with a time of day
// (datetime.DateTime) and signed durations (datetime.TimeSpan), their
// arithmetic, formatting and parsing.
//
// Globals, in registration order, all read-only: the functions now,
// utcNow, today, isLeapYear, date (7, 6 or 3 integer arguments), span (5, 4
// or 3), fromEpochSeconds, fromEpochMilliseconds, parse(input, format),
// then the classes DateTime and TimeSpan (final, no constructor: values
// come from the functions, the methods and the operators).
//
// DateTime: properties date, year, month, day, dayOfWeek, dayOfYear, hour,
// minute, second, millisecond; methods add(TimeSpan), addYears(n),
// addMonths(n), addDays(x), addHours(x), addMinutes(x), addSeconds(x),
// addMilliseconds(x), format(String), toEpochSeconds(),
// toEpochMilliseconds(). TimeSpan: properties days, hours, minutes,
// seconds, milliseconds (integers, truncated toward zero, every part of a
// negative span zero or negative), totalDays ... totalMilliseconds
// (doubles); methods add(TimeSpan) and addDays ... addMilliseconds.
//
// Operators: DateTime + TimeSpan, TimeSpan + DateTime, DateTime -
// TimeSpan (DateTime); DateTime - DateTime, TimeSpan +/- TimeSpan, -TimeSpan
// (TimeSpan); <, <=, >, >= between two values of one class; == and != with
// any right operand (equal when of the same class and count). Anything else
// is the machine's operator error. The string form of a DateTime is the
// format "yyyy-MM-dd HH:mm:ss.ff", that of a TimeSpan timeSpanText.
#pragma once

#include <cstdint>

#include "modeler/modules/DateTimeValues.h"
#include "modeler/runtime/VModule.h"
#include "modeler/runtime/Value.h"

namespace vorlan {

class VModeler;
class VString;

class DateTimeModule final : public VModule {
 public:
  // The module "datetime" with its functions, then the class DateTime
  // with its members, then TimeSpan. Count 0: the registry takes the first
  // reference.
  explicit DateTimeModule(VModeler& modeler);
  // Releases the TimeSpan class, then the DateTime class.
  ~DateTimeModule() override;

  VClass& dateTimeClass() const noexcept { return *dateTimeClass_; }
  VClass& timeSpanClass() const noexcept { return *timeSpanClass_; }
  // Added to the three-digit year of parsing ("yyy"): 2000.
  std::int32_t baseYear() const noexcept { return baseYear_; }

  // True when `v` references a DateTime / TimeSpan of this module.
  bool isDateTime(const Value& v) const noexcept { return v.isInstanceOf(dateTimeClass_.get()); }
  bool isTimeSpan(const Value& v) const noexcept { return v.isInstanceOf(timeSpanClass_.get()); }

  // New values (count 0). The parts are tested as dateTimeCount,
  // dateCount and timeSpanCount say (DateTimeValues.h).
  VDateTime* makeDateTime(std::int32_t year, std::int32_t month, std::int32_t day,
                          std::int32_t hour, std::int32_t minute, std::int32_t second,
                          std::int32_t millisecond = 0) const;
  VDateTime* makeDate(std::int32_t year, std::int32_t month, std::int32_t day) const;
  VTimeSpan* makeTimeSpan(std::int32_t hours, std::int32_t minutes, std::int32_t seconds) const;
  VTimeSpan* makeTimeSpan(std::int32_t days, std::int32_t hours, std::int32_t minutes,
                          std::int32_t seconds, std::int32_t milliseconds = 0) const;
  // A value of a time count / microsecond count; kDateTimeRangeMessage for
  // a special count.
  VDateTime* newDateTime(std::int64_t count) const;
  VTimeSpan* newTimeSpan(std::int64_t count) const;

  // The text of `time` by `format` as a new String (count 0); an empty
  // format gives the format String itself.
  static VString* formatDateTime(const VDateTime& time, VString& format);
  // The DateTime that `input` holds by `format` (count 0); the parse
  // errors are ModelerErrors (DateTimeFormat.h).
  static VDateTime* parseDateTime(const DateTimeModule& module, const VString& input,
                                  const VString& format);

 private:
  RefPtr<VClass> dateTimeClass_;  // released last
  RefPtr<VClass> timeSpanClass_;
  std::int32_t baseYear_ = 2000;
};

// The modeler's module "datetime", made through the builtin-module
// registry on first use.
DateTimeModule& getDateTimeModule(VModeler& modeler);

}  // namespace vorlan
