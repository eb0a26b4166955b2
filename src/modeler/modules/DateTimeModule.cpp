/*
 * Makes DateTime and TimeSpan available to programs as the "datetime" module. The constructor
 * registers the entry functions, creates both classes and fills in their properties, methods and
 * operators. An entry checks its arguments, reaches the module through the function or object it
 * was called on, computes with plain 64-bit counts of microseconds and wraps the result in a new
 * object. Objects are created through newDateTime and newTimeSpan, which pass the count through
 * checkedCount. Operators return false for operands they do not handle, while entries throw.
 */
#include "modeler/modules/DateTimeModule.h"

#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include "modeler/modules/DateTimeFormat.h"
#include "modeler/modules/NativeBinding.h"
#include "modeler/runtime/BuiltinChecks.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/TypeMessages.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"

namespace vorlan {

namespace {

// The cast is unchecked. It relies on the entries being called through the functions that the
// constructor registers.
const BuiltinFunction& functionOf(Reference* function) {
  return *static_cast<BuiltinFunction*>(function);
}

// Valid for functions registered on a DateTimeModule, as those in this module are; the downcast
// itself tests nothing.
const DateTimeModule& moduleOfFunction(Reference* function) {
  return static_cast<const DateTimeModule&>(functionOf(function).module());
}

// The module of a DateTime or TimeSpan object (its class's module).
const DateTimeModule& moduleOfObject(const Reference* object) {
  // The object must be of one of the two classes created by this module, or the cast gives a wrong
  // type.
  return *static_cast<const DateTimeModule*>(object->vclass()->module());
}

// Whatever is not exactly a DateTime is read as a TimeSpan, so callers must have settled the class
// before.
std::int64_t countOf(const Reference* object) {
  const DateTimeModule& module = moduleOfObject(object);
  if (object->vclass() == &module.dateTimeClass()) {
    return static_cast<const VDateTime*>(object)->count();
  }
  return static_cast<const VTimeSpan*>(object)->count();
}

// Call after isDateTime has accepted the value; nothing is tested here.
std::int64_t dateTimeCountOf(const Value& v) {
  return static_cast<const VDateTime*>(v.asReference())->count();
}

// The TimeSpan counterpart, to be called after isTimeSpan has accepted the value.
std::int64_t timeSpanCountOf(const Value& v) {
  return static_cast<const VTimeSpan*>(v.asReference())->count();
}

// Results of arithmetic pass through here to newDateTime, so an entry need not range-check its
// count itself.
Value dateTimeValue(const DateTimeModule& module, std::int64_t count) {
  return Value::fromReference(module.newDateTime(count));
}

Value timeSpanValue(const DateTimeModule& module, std::int64_t count) {
  return Value::fromReference(module.newTimeSpan(count));
}

// The value is compared in 64 bits before int32At narrows it, so no bits are lost there.
bool isInt32Argument(const Value& v) noexcept {
  return v.isIntegerKind() && v.asInt() >= std::numeric_limits<std::int32_t>::min() &&
         v.asInt() <= std::numeric_limits<std::int32_t>::max();
}

// True for a count of zero; callers test the count first.
bool allInt32(const Value* arguments, std::int64_t count) noexcept {
  for (std::int64_t i = 0; i < count; ++i) {
    if (!isInt32Argument(arguments[i])) return false;
  }
  return true;
}

// Requires that allInt32 has accepted the arguments.
std::int32_t int32At(const Value* arguments, std::int64_t i) noexcept {
  return static_cast<std::int32_t>(arguments[i].asInt());
}

// The error is built from the function's name and the actual arguments, so it can report what the
// program passed.
[[noreturn]] void noOverload(Reference* function, const Value* arguments, std::int64_t count) {
  throwNoOverload(functionOf(function).name()->view(), arguments,
                  static_cast<std::size_t>(count));
}

// ---- Module functions ---------------------------------------------------------

void nowEntry(Value* out, Reference* function, Value*, std::int64_t count) {
  checkArgumentCount(0, count);
  *out = dateTimeValue(moduleOfFunction(function), localNowCount());
}

void utcNowEntry(Value* out, Reference* function, Value*, std::int64_t count) {
  checkArgumentCount(0, count);
  *out = dateTimeValue(moduleOfFunction(function), utcNowCount());
}

void todayEntry(Value* out, Reference* function, Value*, std::int64_t count) {
  checkArgumentCount(0, count);
  // The clock is read once and kept, so the range test and the subtraction work on the same
  // moment.
  const std::int64_t now = localNowCount();
  // Called for its exception alone; the fields are thrown away.
  calendarFields(now);  // the local date passes the calendar range
  *out = dateTimeValue(moduleOfFunction(function), now - timeOfDay(now));
}

void isLeapYearEntry(Value* out, Reference*, Value* arguments, std::int64_t count) {
  checkArgumentCount(1, count);
  const std::int64_t year = argAsInt(arguments, 0);
  // Tested on the full 64-bit value, before the year is handed on. Both 0 and 65535 are accepted.
  if (year < 0 || year > 65535) throw ModelerError("The integer for argument #0 is out of bounds.");
  *out = Value::fromBool(isLeapYear(year));
}

void dateEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  const DateTimeModule& module = moduleOfFunction(function);
  // Other counts, and arguments that are not integers of 32 bits, end in the no-overload error
  // below. Four or five arguments are refused too, so a time needs at least hour, minute and
  // second.
  if ((count == 7 || count == 6 || count == 3) && allInt32(arguments, count)) {
    const auto a = [arguments](std::int64_t i) { return int32At(arguments, i); };
    // Three arguments are a date at midnight; with six, the milliseconds are taken as 0.
    if (count == 3) {
      *out = Value::fromReference(module.makeDate(a(0), a(1), a(2)));
    } else {
      *out = Value::fromReference(module.makeDateTime(a(0), a(1), a(2), a(3), a(4), a(5),
                                                      count == 7 ? a(6) : 0));
    }
    return;
  }
  noOverload(function, arguments, count);
}

void spanEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  const DateTimeModule& module = moduleOfFunction(function);
  if ((count == 5 || count == 4 || count == 3) && allInt32(arguments, count)) {
    const auto a = [arguments](std::int64_t i) { return int32At(arguments, i); };
    // The first argument changes meaning with the count: span(1, 2, 3) is 1 hour, 2 minutes and 3
    // seconds, but span(1, 2, 3, 4) is 1 day, 2 hours, 3 minutes and 4 seconds.
    if (count == 3) {
      *out = Value::fromReference(module.makeTimeSpan(a(0), a(1), a(2)));
    } else {
      *out = Value::fromReference(module.makeTimeSpan(a(0), a(1), a(2), a(3),
                                                      count == 5 ? a(4) : 0));
    }
    return;
  }
  noOverload(function, arguments, count);
}

void fromEpochSecondsEntry(Value* out, Reference* function, Value* arguments,
                           std::int64_t count) {
  checkArgumentCount(1, count);
  // The argument is read as an integer, so seconds with a fraction need fromEpochMilliseconds.
  const std::int64_t n = argAsInt(arguments, 0);
  *out = dateTimeValue(moduleOfFunction(function), countFromEpochSeconds(n));
}

void fromEpochMillisecondsEntry(Value* out, Reference* function, Value* arguments,
                                std::int64_t count) {
  checkArgumentCount(1, count);
  const std::int64_t n = argAsInt(arguments, 0);
  *out = dateTimeValue(moduleOfFunction(function), countFromEpochMilliseconds(n));
}

void parseEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(2, count);
  const BuiltinFunction& f = functionOf(function);
  // The format is tested before the input, which decides the error when both arguments have the
  // wrong type.
  const VString* format = argAsString(f, arguments, 1);
  const VString* input = argAsString(f, arguments, 0);
  *out = Value::fromReference(
      DateTimeModule::parseDateTime(moduleOfFunction(function), *input, *format));
}

// ---- DateTime members ---------------------------------------------------------

const VDateTime& dateTimeSelf(Reference* function, const Value* arguments) {
  // checkSelfClass runs before the cast, so the methods below can use the result as a DateTime.
  // The object is not part of `count`: a method with one parameter checks for a count of 1.
  const BuiltinFunction& f = functionOf(function);
  return *static_cast<const VDateTime*>(
      checkSelfClass(f, arguments, &moduleOfFunction(function).dateTimeClass()));
}

const VTimeSpan& timeSpanSelf(Reference* function, const Value* arguments) {
  // Same contract as dateTimeSelf, for the methods of TimeSpan.
  const BuiltinFunction& f = functionOf(function);
  return *static_cast<const VTimeSpan*>(
      checkSelfClass(f, arguments, &moduleOfFunction(function).timeSpanClass()));
}

using FieldOf = std::int32_t CalendarFields::*;

// The field is a template argument, so each property gets its own plain function pointer to
// register. The conversion goes through calendarFields and throws for a count outside the calendar
// range.
template <FieldOf field>
bool calendarProperty(Value* out, Reference* object) {
  *out = Value::fromInt(calendarFields(static_cast<VDateTime*>(object)->count()).*field);
  return true;
}

// Goes through timeFields and so needs no valid calendar date. Use it for clock fields; date
// fields belong to calendarProperty.
template <FieldOf field>
bool timeProperty(Value* out, Reference* object) {
  CalendarFields fields;
  timeFields(static_cast<VDateTime*>(object)->count(), fields);
  *out = Value::fromInt(fields.*field);
  return true;
}

// Removing the time of day leaves midnight of the same day. The result is a new DateTime and the
// object itself is unchanged.
bool dateProperty(Value* out, Reference* object) {
  const std::int64_t count = static_cast<VDateTime*>(object)->count();
  *out = dateTimeValue(moduleOfObject(object), count - timeOfDay(count));
  return true;
}

void dateTimeAddEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(1, count);
  const DateTimeModule& module = moduleOfFunction(function);
  // The argument is tested before self, as in the other methods here that take one. Keep that
  // order, since it decides which error a program sees.
  const auto* span =
      static_cast<const VTimeSpan*>(argAsObject(arguments, 0, &module.timeSpanClass()));
  const VDateTime& self = dateTimeSelf(function, arguments);
  *out = dateTimeValue(module, addCounts(self.count(), span->count()));
}

// addYears and addMonths share this body: with a step of 12, addYears(2) adds 24 months. Months
// differ in length, so they cannot go through unitDelta as days and hours do.
template <std::int64_t monthsPerStep>
void dateTimeAddMonthsEntry(Value* out, Reference* function, Value* arguments,
                            std::int64_t count) {
  checkArgumentCount(1, count);
  const std::int32_t n = argAsInt32(arguments, 0);
  const VDateTime& self = dateTimeSelf(function, arguments);
  // 12 n months are counted in 64 bits: a wrapped product would move the
  // date by a few months where the program asked for millions of years.
  *out = dateTimeValue(moduleOfFunction(function),
                       addMonthsToCount(self.count(), monthsPerStep * std::int64_t{n}));
}

// Fractions are allowed because the amount is a double: addHours(1.5) asks for 5,400,000,000
// microseconds.
template <std::int64_t unit>
void dateTimeAddUnitEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(1, count);
  const double x = argAsDouble(arguments, 0);
  const VDateTime& self = dateTimeSelf(function, arguments);
  *out = dateTimeValue(moduleOfFunction(function), addCounts(self.count(), unitDelta(unit, x)));
}

void dateTimeFormatEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(1, count);
  // Not const, because formatDateTime may hand this very string back as the result.
  VString* format = argAsString(functionOf(function), arguments, 0);
  const VDateTime& self = dateTimeSelf(function, arguments);
  *out = Value::fromReference(DateTimeModule::formatDateTime(self, *format));
}

void toEpochSecondsEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(0, count);
  *out = Value::fromInt(epochSecondsOf(dateTimeSelf(function, arguments).count()));
}

void toEpochMillisecondsEntry(Value* out, Reference* function, Value* arguments,
                              std::int64_t count) {
  checkArgumentCount(0, count);
  *out = Value::fromInt(epochMillisecondsOf(dateTimeSelf(function, arguments).count()));
}

// ---- TimeSpan members ---------------------------------------------------------

// t / unit truncated toward zero, remainder `modulo` (sign of the
// dividend); modulo 0 keeps the quotient whole.
template <std::int64_t unit, std::int64_t modulo>
bool spanPartProperty(Value* out, Reference* object) {
  // Each part keeps the sign of the whole: minus 90 minutes has hours -1 and minutes -30. A span
  // of 25 hours has days 1 and hours 1, as the modulo of 24 removes the full day.
  const std::int64_t q = static_cast<VTimeSpan*>(object)->count() / unit;
  *out = Value::fromInt(modulo == 0 ? q : q % modulo);
  return true;
}

// The remainder is taken first, which drops the whole seconds: minus 1.5 seconds leaves -500,000
// microseconds, so -500. Microseconds below a full millisecond are cut.
bool spanMillisecondsProperty(Value* out, Reference* object) {
  *out = Value::fromInt((static_cast<VTimeSpan*>(object)->count() % kMicrosecondsPerSecond) /
                        kMicrosecondsPerMillisecond);
  return true;
}

// The whole span in one unit, with its fraction: 90 minutes give a totalHours of 1.5. Counts
// beyond 2^53 may lose their last digits in the double.
template <std::int64_t unit>
bool spanTotalProperty(Value* out, Reference* object) {
  *out = Value::fromDouble(static_cast<double>(static_cast<VTimeSpan*>(object)->count()) /
                           static_cast<double>(unit));
  return true;
}

void timeSpanAddEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(1, count);
  const DateTimeModule& module = moduleOfFunction(function);
  // Takes a TimeSpan alone. Adding a DateTime to a span is left to the + operator in timeSpanAdd.
  const auto* other =
      static_cast<const VTimeSpan*>(argAsObject(arguments, 0, &module.timeSpanClass()));
  const VTimeSpan& self = timeSpanSelf(function, arguments);
  *out = timeSpanValue(module, addCounts(self.count(), other->count()));
}

// Mirrors dateTimeAddUnitEntry, but the result stays a TimeSpan.
template <std::int64_t unit>
void timeSpanAddUnitEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(1, count);
  const double x = argAsDouble(arguments, 0);
  const VTimeSpan& self = timeSpanSelf(function, arguments);
  *out = timeSpanValue(moduleOfFunction(function), addCounts(self.count(), unitDelta(unit, x)));
}

// ---- Operations ---------------------------------------------------------------

bool sameClass(const Reference* self, const Value* other) noexcept {
  return other->isInstanceOf(self->vclass());
}

// Gives an order for mixed classes too, unlike orderOp. The class addresses decide then, so that
// order is consistent within a run but says nothing about time.
int dateTimeCompare(Reference* a, Reference* b) {
  if (a->vclass() != b->vclass()) {
    // std::less is used because the plain < on unrelated pointers has no guaranteed order.
    return std::less<const VClass*>()(a->vclass(), b->vclass()) ? -1 : 1;
  }
  const std::int64_t x = countOf(a);
  const std::int64_t y = countOf(b);
  // Compared rather than subtracted, as a difference of two counts could overflow and would not
  // fit an int.
  return x < y ? -1 : (x > y ? 1 : 0);
}

// DateTime + TimeSpan.
bool dateTimeAdd(Reference* self, const Value* other, Value* out) {
  const DateTimeModule& module = moduleOfObject(self);
  // Two DateTimes cannot be added. False leaves `out` untouched and reports the operand as not
  // handled.
  if (!module.isTimeSpan(*other)) return false;
  *out = dateTimeValue(module, addCounts(countOf(self), timeSpanCountOf(*other)));
  return true;
}

// DateTime - DateTime, DateTime - TimeSpan.
bool dateTimeSub(Reference* self, const Value* other, Value* out) {
  const DateTimeModule& module = moduleOfObject(self);
  // The result type depends on the right side: the distance between two DateTimes is a TimeSpan,
  // while taking a span away gives a DateTime.
  if (module.isDateTime(*other)) {
    *out = timeSpanValue(module, subtractCounts(countOf(self), dateTimeCountOf(*other)));
    return true;
  }
  if (module.isTimeSpan(*other)) {
    *out = dateTimeValue(module, subtractCounts(countOf(self), timeSpanCountOf(*other)));
    return true;
  }
  return false;
}

// TimeSpan + TimeSpan, TimeSpan + DateTime.
bool timeSpanAdd(Reference* self, const Value* other, Value* out) {
  const DateTimeModule& module = moduleOfObject(self);
  if (module.isTimeSpan(*other)) {
    *out = timeSpanValue(module, addCounts(countOf(self), timeSpanCountOf(*other)));
    return true;
  }
  // Lets a sum be written in either order; the result is the same DateTime that dateTimeAdd gives.
  if (module.isDateTime(*other)) {
    *out = dateTimeValue(module, addCounts(dateTimeCountOf(*other), countOf(self)));
    return true;
  }
  return false;
}

bool timeSpanSub(Reference* self, const Value* other, Value* out) {
  const DateTimeModule& module = moduleOfObject(self);
  // A DateTime on the right is not handled, since a span minus a date has no meaning.
  if (!module.isTimeSpan(*other)) return false;
  *out = timeSpanValue(module, subtractCounts(countOf(self), timeSpanCountOf(*other)));
  return true;
}

// Goes through newTimeSpan like the other results, so the negated count is range-checked too.
bool timeSpanNeg(Reference* self, Value* out) {
  *out = timeSpanValue(moduleOfObject(self), negateCount(countOf(self)));
  return true;
}

// One body for the four order operators, with the comparison as the template argument. Operands of
// different classes are reported as not handled, so a DateTime and a TimeSpan have no order here.
template <class Order>
bool orderOp(Reference* self, const Value* other, Value* out) {
  if (!sameClass(self, other)) return false;
  *out = Value::fromBool(Order()(countOf(self), countOf(other->asReference())));
  return true;
}

bool equalValue(const Reference* self, const Value* other) {
  // The class test has to stand first: it guards both asReference and the read in countOf.
  return sameClass(self, other) && countOf(self) == countOf(other->asReference());
}

// Handles every operand: a value of another class gives the result false instead of being reported
// as not handled.
bool eqOp(Reference* self, const Value* other, Value* out) {
  *out = Value::fromBool(equalValue(self, other));
  return true;
}

// Built on equalValue as well, so it stays the exact opposite of eqOp.
bool neOp(Reference* self, const Value* other, Value* out) {
  *out = Value::fromBool(!equalValue(self, other));
  return true;
}

// The string is made by the modeler that owns the object's class. The length is passed by the end
// pointer, so zero bytes do not cut the text.
VString* stringOf(const Reference* object, const std::string& text) {
  return object->vclass()->modeler().coreModule().newStringFromBytes(
      text.data(), text.data() + text.size());
}

// The default format has date specifiers, so this throws for a count outside the calendar range.
// Its "ff" drops the last digit of the milliseconds: .257 is shown as .25.
VString* dateTimeToString(Reference* self) {
  return stringOf(self, dateTimeText(countOf(self), kDefaultDateTimeFormat));
}

VString* timeSpanToString(Reference* self) {
  return stringOf(self, timeSpanText(countOf(self)));
}

// Sets what both classes share; countOf lets the same functions serve either. Addition,
// subtraction and text differ and are set by the constructor.
void installOperations(VClass& cls) {
  ClassOperations& ops = cls.ops();
  ops.compare = &dateTimeCompare;
  ops.lt = &orderOp<std::less<std::int64_t>>;
  ops.le = &orderOp<std::less_equal<std::int64_t>>;
  ops.gt = &orderOp<std::greater<std::int64_t>>;
  ops.ge = &orderOp<std::greater_equal<std::int64_t>>;
  ops.eq = &eqOp;
  // Equality is symmetric, so the same function also serves when the object stands on the right.
  ops.eqRight = &eqOp;
  ops.ne = &neOp;
  ops.neRight = &neOp;
}

}  // namespace

// The name given to the base class is the key that getDateTimeModule looks up, so the two must
// stay equal. The names registered below are what programs use.
DateTimeModule::DateTimeModule(VModeler& modeler) : VModule(modeler, "datetime") {
  registerModuleFunction(*this, "now", &nowEntry);
  registerModuleFunction(*this, "utcNow", &utcNowEntry);
  registerModuleFunction(*this, "today", &todayEntry);
  registerModuleFunction(*this, "isLeapYear", &isLeapYearEntry);
  registerModuleFunction(*this, "date", &dateEntry);
  registerModuleFunction(*this, "span", &spanEntry);
  registerModuleFunction(*this, "fromEpochSeconds", &fromEpochSecondsEntry);
  registerModuleFunction(*this, "fromEpochMilliseconds", &fromEpochMillisecondsEntry);
  registerModuleFunction(*this, "parse", &parseEntry);

  CoreModule& core = modeler.coreModule();

  // Stored in the member because newDateTime and the class tests of the entries refer to it.
  // `destroy` is handed over so that the class can dispose of its objects.
  dateTimeClass_ = createBuiltinClass(*this, "DateTime", &VDateTime::destroy, true);
  VClass& dt = *dateTimeClass_;
  installOperations(dt);
  dt.ops().add = &dateTimeAdd;
  dt.ops().sub = &dateTimeSub;
  dt.ops().toString = &dateTimeToString;
  // Date parts go through calendarProperty and clock parts through timeProperty; only the first
  // group depends on the calendar range.
  core.registerBuiltinProperty(dt, "date", &dateProperty);
  core.registerBuiltinProperty(dt, "year", &calendarProperty<&CalendarFields::year>);
  core.registerBuiltinProperty(dt, "month", &calendarProperty<&CalendarFields::month>);
  core.registerBuiltinProperty(dt, "day", &calendarProperty<&CalendarFields::day>);
  core.registerBuiltinProperty(dt, "dayOfWeek", &calendarProperty<&CalendarFields::dayOfWeek>);
  core.registerBuiltinProperty(dt, "dayOfYear", &calendarProperty<&CalendarFields::dayOfYear>);
  core.registerBuiltinProperty(dt, "hour", &timeProperty<&CalendarFields::hour>);
  core.registerBuiltinProperty(dt, "minute", &timeProperty<&CalendarFields::minute>);
  core.registerBuiltinProperty(dt, "second", &timeProperty<&CalendarFields::second>);
  core.registerBuiltinProperty(dt, "millisecond", &timeProperty<&CalendarFields::millisecond>);
  core.registerBuiltinMethod(dt, "add", &dateTimeAddEntry);
  core.registerBuiltinMethod(dt, "addYears", &dateTimeAddMonthsEntry<12>);
  core.registerBuiltinMethod(dt, "addMonths", &dateTimeAddMonthsEntry<1>);
  // From here on the units have a fixed length, so one template scaled by microseconds is enough.
  core.registerBuiltinMethod(dt, "addDays", &dateTimeAddUnitEntry<kMicrosecondsPerDay>);
  core.registerBuiltinMethod(dt, "addHours", &dateTimeAddUnitEntry<kMicrosecondsPerHour>);
  core.registerBuiltinMethod(dt, "addMinutes", &dateTimeAddUnitEntry<kMicrosecondsPerMinute>);
  core.registerBuiltinMethod(dt, "addSeconds", &dateTimeAddUnitEntry<kMicrosecondsPerSecond>);
  core.registerBuiltinMethod(dt, "addMilliseconds",
                             &dateTimeAddUnitEntry<kMicrosecondsPerMillisecond>);
  core.registerBuiltinMethod(dt, "format", &dateTimeFormatEntry);
  core.registerBuiltinMethod(dt, "toEpochSeconds", &toEpochSecondsEntry);
  core.registerBuiltinMethod(dt, "toEpochMilliseconds", &toEpochMillisecondsEntry);

  timeSpanClass_ = createBuiltinClass(*this, "TimeSpan", &VTimeSpan::destroy, true);
  VClass& ts = *timeSpanClass_;
  installOperations(ts);
  ts.ops().add = &timeSpanAdd;
  ts.ops().sub = &timeSpanSub;
  ts.ops().neg = &timeSpanNeg;
  ts.ops().toString = &timeSpanToString;
  // A modulo of 0 keeps days whole, as there is no larger unit to carry into. The smaller parts
  // wrap at the size of the next unit.
  core.registerBuiltinProperty(ts, "days", &spanPartProperty<kMicrosecondsPerDay, 0>);
  core.registerBuiltinProperty(ts, "hours", &spanPartProperty<kMicrosecondsPerHour, 24>);
  core.registerBuiltinProperty(ts, "minutes", &spanPartProperty<kMicrosecondsPerMinute, 60>);
  core.registerBuiltinProperty(ts, "seconds", &spanPartProperty<kMicrosecondsPerSecond, 60>);
  core.registerBuiltinProperty(ts, "milliseconds", &spanMillisecondsProperty);
  // The totals express the full span in one unit and do not wrap.
  core.registerBuiltinProperty(ts, "totalDays", &spanTotalProperty<kMicrosecondsPerDay>);
  core.registerBuiltinProperty(ts, "totalHours", &spanTotalProperty<kMicrosecondsPerHour>);
  core.registerBuiltinProperty(ts, "totalMinutes", &spanTotalProperty<kMicrosecondsPerMinute>);
  core.registerBuiltinProperty(ts, "totalSeconds", &spanTotalProperty<kMicrosecondsPerSecond>);
  core.registerBuiltinProperty(ts, "totalMilliseconds",
                               &spanTotalProperty<kMicrosecondsPerMillisecond>);
  core.registerBuiltinMethod(ts, "add", &timeSpanAddEntry);
  core.registerBuiltinMethod(ts, "addDays", &timeSpanAddUnitEntry<kMicrosecondsPerDay>);
  core.registerBuiltinMethod(ts, "addHours", &timeSpanAddUnitEntry<kMicrosecondsPerHour>);
  core.registerBuiltinMethod(ts, "addMinutes", &timeSpanAddUnitEntry<kMicrosecondsPerMinute>);
  core.registerBuiltinMethod(ts, "addSeconds", &timeSpanAddUnitEntry<kMicrosecondsPerSecond>);
  core.registerBuiltinMethod(ts, "addMilliseconds",
                             &timeSpanAddUnitEntry<kMicrosecondsPerMillisecond>);
}

// Releases the classes in the reverse order of their creation, whatever order the members are
// declared in.
DateTimeModule::~DateTimeModule() {
  timeSpanClass_.reset();
  dateTimeClass_.reset();
}

VDateTime* DateTimeModule::makeDateTime(std::int32_t year, std::int32_t month, std::int32_t day,
                                        std::int32_t hour, std::int32_t minute,
                                        std::int32_t second, std::int32_t millisecond) const {
  // dateTimeCount checks the fields and gives its own error, before an object is allocated.
  return newDateTime(dateTimeCount(year, month, day, hour, minute, second, millisecond));
}

VDateTime* DateTimeModule::makeDate(std::int32_t year, std::int32_t month,
                                    std::int32_t day) const {
  return newDateTime(dateCount(year, month, day));
}

VTimeSpan* DateTimeModule::makeTimeSpan(std::int32_t hours, std::int32_t minutes,
                                        std::int32_t seconds) const {
  // Hours come first here. The values move one place to the right, with 0 for days and
  // milliseconds.
  return newTimeSpan(timeSpanCount(0, hours, minutes, seconds, 0));
}

VTimeSpan* DateTimeModule::makeTimeSpan(std::int32_t days, std::int32_t hours,
                                        std::int32_t minutes, std::int32_t seconds,
                                        std::int32_t milliseconds) const {
  return newTimeSpan(timeSpanCount(days, hours, minutes, seconds, milliseconds));
}

VDateTime* DateTimeModule::newDateTime(std::int64_t count) const {
  // The single place where DateTime objects are allocated in this code. checkedCount runs before
  // the conversion and the allocation, so a refused count creates nothing.
  return new VDateTime(*dateTimeClass_, timeFromCount(checkedCount(count)));
}

VTimeSpan* DateTimeModule::newTimeSpan(std::int64_t count) const {
  // Applies the same check as newDateTime, so both classes share one range.
  return new VTimeSpan(*timeSpanClass_, durationFromCount(checkedCount(count)));
}

VString* DateTimeModule::formatDateTime(const VDateTime& time, VString& format) {
  // An empty format gives back the caller's own string, not a copy. The count is not looked at, so
  // no range error can arise.
  if (format.empty()) return &format;
  std::string text;
  appendDateTimeText(text, time.count(), format.view());
  return time.vclass()->modeler().coreModule().newStringFromBytes(text.data(),
                                                                  text.data() + text.size());
}

VDateTime* DateTimeModule::parseDateTime(const DateTimeModule& module, const VString& input,
                                         const VString& format) {
  // Read even when the format names a full date, so a failing local clock fails each parse.
  // Without date specifiers in the format, the result depends on the day of the call.
  const ParseStartDate start = localToday();
  // The module supplies the base year for "yyy", so the same text may give another year in a
  // module set up differently.
  return module.newDateTime(
      parseDateTimeText(input.view(), format.view(), module.baseYear(), start));
}

DateTimeModule& getDateTimeModule(VModeler& modeler) {
  // The downcast relies on this name being registered for a DateTimeModule.
  return static_cast<DateTimeModule&>(modeler.getBuiltinModule("datetime"));
}

}  // namespace vorlan
