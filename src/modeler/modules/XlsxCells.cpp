/*
 * Reads and writes the cells of a spreadsheet sheet on behalf of modeler scripts. Each entry
 * function first works out from its arguments how the cell or range is addressed, then checks the
 * receiver, then finds the cell and converts the value. The untyped paths, for single cells and
 * for ranges, share cellToValue and setCellFromValue, while the typed accessors accept or produce
 * one kind of value. An argument list that fits no form ends in noOverload, before the receiver is
 * looked at. Writes also set the cell's format, taken from the two format indexes the sheet object
 * carries.
 */
#include "modeler/modules/XlsxCells.h"

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

#include "modeler/modules/DateTimeModule.h"
#include "modeler/modules/XlsxModule.h"
#include "modeler/runtime/BuiltinChecks.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/TypeMessages.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"

namespace vorlan {

namespace xlsx_cells {

constexpr std::uint32_t kLastColumn = 16383;
constexpr std::uint32_t kLastRow = 1048575;

// The cast is unchecked: it relies on the entries being called with the builtin function they were
// registered as.
const BuiltinFunction& functionOf(Reference* function) {
  return *static_cast<BuiltinFunction*>(function);
}

[[noreturn]] void noOverload(Reference* function, const Value* arguments, std::int64_t count) {
  throwNoOverload(functionOf(function).name()->view(), arguments, static_cast<std::size_t>(count));
}

// Integers beyond 32 bits do not count as an address at all. A column of 5000000000 therefore ends
// in the no-overload error, while 20000 passes here and is refused later by checkLimit with the
// range message.
bool isInt32(const Value& v) {
  if (!v.isIntegerKind()) return false;
  const std::int64_t i = v.asInt();
  return i >= INT32_MIN && i <= INT32_MAX;
}

bool isString(Reference* function, const Value& v) {
  return v.isInstanceOf(&functionOf(function).module().modeler().stringClass());
}

// Precondition: the value has already been tested with isString, since the cast is unchecked. The
// view borrows the string's characters, so it must not outlive the string.
std::string_view stringView(const Value& v) {
  return static_cast<VString*>(v.asReference())->view();
}

// "<name> is outside valid range [0,<limit>]" when `value`, taken as
// unsigned 32-bit, exceeds `limit`.
void checkLimit(std::int64_t value, std::uint32_t limit, std::string_view name) {
  // The unsigned cast lets one comparison catch both ends: -1 becomes 4294967295 and fails like
  // any number that is too large. Callers must keep the value small enough not to wrap back into
  // range, which the 32-bit tests on the arguments ensure.
  if (static_cast<std::uint32_t>(value) > limit) {
    throw ModelerError(std::string(name) + " is outside valid range [0," + std::to_string(limit) +
                       "]");
  }
}

// The receiver, a live sheet of the module's sheet class.
VXlsxSheet& sheetSelf(Reference* function, const Value* arguments) {
  const auto& f = functionOf(function);
  auto& module = static_cast<XlsxModule&>(f.module());
  // The class check must come before the result is used as a sheet, because the cast itself proves
  // nothing.
  auto& sheet =
      *static_cast<VXlsxSheet*>(checkSelfClass(f, arguments, module.sheetClass.get()));
  // Called only for its exception: it throws when the worksheet was deleted, so no method goes on
  // to work with a dead sheet.
  sheet.sheet();
  return sheet;
}

// How a call addresses its cell: by reference (one String), by numbers (two
// 32-bit integers), or by neither.
enum class CellForm { None, Reference, Numbers };

// The form of arguments [0, count) when `extra` value arguments follow the
// cell address.
CellForm cellForm(Reference* function, const Value* arguments, std::int64_t count,
                  std::int64_t extra) {
  // The count is compared first, so no argument is read that was not passed. With extra 1, the
  // arguments ("B2", 5) give Reference and (1, 1, 5) give Numbers; with extra 0, the same
  // addresses are expected without the trailing value.
  if (count == 1 + extra && isString(function, arguments[0])) return CellForm::Reference;
  if (count == 2 + extra && isInt32(arguments[0]) && isInt32(arguments[1])) {
    return CellForm::Numbers;
  }
  return CellForm::None;
}

ooxml::Cell cellAt(VXlsxSheet& sheet, std::int64_t column, std::int64_t row) {
  // Both numbers are checked before they are narrowed to 32 bits. The column is tested first, so
  // it is the one named when both are out of range.
  checkLimit(column, kLastColumn, "columnNumber");
  checkLimit(row, kLastRow, "rowNumber");
  return sheet.sheet().cell(static_cast<std::uint32_t>(column), static_cast<std::uint32_t>(row));
}

// The form must not be None here: everything that is not Reference is read as two integers.
ooxml::Cell findCell(VXlsxSheet& sheet, CellForm form, const Value* arguments) {
  if (form == CellForm::Reference) return sheet.sheet().cell(stringView(arguments[0]));
  return cellAt(sheet, arguments[0].asInt(), arguments[1].asInt());
}

// The position of the value argument of a setter form.
std::int64_t valuePosition(CellForm form) { return form == CellForm::Reference ? 1 : 2; }

DateTimeModule& dateTimeModuleOf(VModeler& modeler) { return getDateTimeModule(modeler); }

// The serial day number of a DateTime value; refuses years before 1900.
double toExcelDateTime(const VDateTime& time) {
  const CalendarFields fields = calendarFields(time.count());
  return toExcelSerial(fields);
}

// A new DateTime (count 0) of the serial number `fields` came from.
Value toDateTime(VModeler& modeler, const ooxml::DateTimeFields& fields) {
  return Value::fromReference(dateTimeModuleOf(modeler).makeDateTime(
      fields.year, fields.month, fields.day, fields.hour, fields.minute, fields.second, 0));
}

// Builds for instance "Cell of type STRING is not assignable to type int.", with the first name
// taken from the module's value type enum and the second from the getter.
[[noreturn]] void typeMismatch(VXlsxSheet& sheet, const ooxml::Cell& cell, std::string_view word) {
  std::string message = "Cell of type ";
  message += sheet.owner->module->valueTypeName(cell.valueType());
  message.append(" is not assignable to type ").append(word).append(".");
  throw ModelerError(message);
}

// Runs the typed read `read` of `cell` under translation; a type mismatch
// of the layer becomes the cell-type message naming `word`.
template <class Read>
void typedRead(VXlsxSheet& sheet, const ooxml::Cell& cell, std::string_view word, Read&& read) {
  translateLibraryErrors([&] {
    // The inner handler has to sit inside the translation, so that it sees the type mismatch while
    // it still has its own type and can name the cell's actual type.
    try {
      read();
    } catch (const ooxml::ValueTypeError&) {
      typeMismatch(sheet, cell, word);
    }
  });
}

// ---- getValue / setValue ----------------------------------------------------

void getValueEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  const CellForm form = cellForm(function, arguments, count, 0);
  if (form == CellForm::None) noOverload(function, arguments, count);
  VXlsxSheet& sheet = sheetSelf(function, arguments);
  VModeler& modeler = sheet.owner->module->modeler();
  // Finding the cell is part of the translated step, because a malformed reference string can fail
  // in the library just as the read can.
  translateLibraryErrors([&] { *out = cellToValue(modeler, findCell(sheet, form, arguments)); });
}

void setValueEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  // The extra 1 stands for the value. Its type is not tested here; setCellFromValue refuses what a
  // cell cannot hold.
  const CellForm form = cellForm(function, arguments, count, 1);
  if (form == CellForm::None) noOverload(function, arguments, count);
  VXlsxSheet& sheet = sheetSelf(function, arguments);
  const Value value = arguments[valuePosition(form)];
  translateLibraryErrors([&] { setCellFromValue(sheet, findCell(sheet, form, arguments), value); });
  *out = Value::nil();
}

// ---- typed setters -----------------------------------------------------------

// The shared part of the typed setters: `accepts` tests the value argument,
// `write` stores it in the cell.
template <class Accepts, class Write>
void typedSet(Value* out, Reference* function, Value* arguments, std::int64_t count,
              Accepts&& accepts, Write&& write) {
  const CellForm form = cellForm(function, arguments, count, 1);
  // The order of the two tests matters: accepts may only look at the value argument once a
  // matching form has proved that it exists. A value of the wrong type is reported as a missing
  // overload, not as a conversion error.
  if (form == CellForm::None || !accepts(arguments[valuePosition(form)])) {
    noOverload(function, arguments, count);
  }
  VXlsxSheet& sheet = sheetSelf(function, arguments);
  const Value value = arguments[valuePosition(form)];
  translateLibraryErrors([&] {
    ooxml::Cell cell = findCell(sheet, form, arguments);
    write(cell, value);
    // Resets the format along with the value. A cell that held a date would otherwise keep its
    // date format and show a plain number as a day.
    cell.setFormatIndex(sheet.generalFormat);
  });
  *out = Value::nil();
}

void setBoolValueEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  typedSet(
      out, function, arguments, count, [](const Value& v) { return v.isBooleanLike(); },
      [](ooxml::Cell& cell, const Value& v) { cell.setBool(v.asInt() != 0); });
}

void setIntValueEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  // Only the address is limited to 32 bits; the value is passed on as the full 64-bit integer.
  typedSet(
      out, function, arguments, count, [](const Value& v) { return v.isIntegerKind(); },
      [](ooxml::Cell& cell, const Value& v) { cell.setInt(v.asInt()); });
}

void setDoubleValueEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  typedSet(
      out, function, arguments, count,
      [](const Value& v) { return v.isIntegerKind() || v.isDouble(); },
      [](ooxml::Cell& cell, const Value& v) {
        // Integers are widened to double, which is exact up to 2^53 in magnitude; larger ones may
        // be rounded.
        cell.setDouble(v.isDouble() ? v.asDouble() : static_cast<double>(v.asInt()));
      });
}

void setStringValueEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  typedSet(
      out, function, arguments, count,
      [function](const Value& v) { return isString(function, v); },
      [](ooxml::Cell& cell, const Value& v) { cell.setString(stringView(v)); });
}

// Does not use typedSet, because it ends with the sheet's date format instead of the general one
// and has to compute the serial number first.
void setDateTimeValueEntry(Value* out, Reference* function, Value* arguments,
                           std::int64_t count) {
  const CellForm form = cellForm(function, arguments, count, 1);
  if (form == CellForm::None) noOverload(function, arguments, count);
  VModeler& modeler = functionOf(function).module().modeler();
  const Value value = arguments[valuePosition(form)];
  if (!dateTimeModuleOf(modeler).isDateTime(value)) noOverload(function, arguments, count);
  VXlsxSheet& sheet = sheetSelf(function, arguments);
  // Computed before the cell is looked up, so a year before 1900 throws while the sheet is still
  // untouched.
  const double serial = toExcelDateTime(*static_cast<VDateTime*>(value.asReference()));
  translateLibraryErrors([&] {
    ooxml::Cell cell = findCell(sheet, form, arguments);
    cell.setDouble(serial);
    cell.setFormatIndex(sheet.dateFormat);
  });
  *out = Value::nil();
}

// ---- typed getters -----------------------------------------------------------

// The cell of a getter call, found outside the translation.
ooxml::Cell getterCell(Reference* function, Value* arguments, std::int64_t count,
                       VXlsxSheet*& sheet) {
  const CellForm form = cellForm(function, arguments, count, 0);
  if (form == CellForm::None) noOverload(function, arguments, count);
  // The sheet is handed back through the parameter because the callers need it afterwards, for the
  // type mismatch message and to reach the modeler.
  sheet = &sheetSelf(function, arguments);
  return findCell(*sheet, form, arguments);
}

void getBoolValueEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  VXlsxSheet* sheet = nullptr;
  const ooxml::Cell cell = getterCell(function, arguments, count, sheet);
  typedRead(*sheet, cell, "boolean", [&] { *out = Value::fromBool(cell.getBool()); });
}

void getIntValueEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  VXlsxSheet* sheet = nullptr;
  const ooxml::Cell cell = getterCell(function, arguments, count, sheet);
  typedRead(*sheet, cell, "int", [&] { *out = Value::fromInt(cell.getInt()); });
}

void getDoubleValueEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  VXlsxSheet* sheet = nullptr;
  const ooxml::Cell cell = getterCell(function, arguments, count, sheet);
  typedRead(*sheet, cell, "double", [&] { *out = Value::fromDouble(cell.getDouble()); });
}

void getStringValueEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  VXlsxSheet* sheet = nullptr;
  const ooxml::Cell cell = getterCell(function, arguments, count, sheet);
  std::string text;
  // Only the library read runs under translation. The text is copied out first and the modeler
  // string is made from it afterwards, by pointer range, so its length does not depend on a
  // terminating zero.
  typedRead(*sheet, cell, "string", [&] { text = cell.getString(); });
  *out = Value::fromReference(sheet->owner->module->modeler().coreModule().newStringFromBytes(
      text.data(), text.data() + text.size()));
}

void getDateTimeValueEntry(Value* out, Reference* function, Value* arguments,
                           std::int64_t count) {
  VXlsxSheet* sheet = nullptr;
  const ooxml::Cell cell = getterCell(function, arguments, count, sheet);
  ooxml::DateTimeFields fields;
  typedRead(*sheet, cell, "DateTime", [&] {
    // An error value has no date: its number is NaN.
    if (cell.valueType() == ooxml::ValueType::Error) typeMismatch(*sheet, cell, "DateTime");
    fields = cell.getDateTime();
  });
  *out = toDateTime(sheet->owner->module->modeler(), fields);
}

// ---- ranges and extents ------------------------------------------------------

// The range addressed by the first `count` arguments of a range call, or
// none when they fit none of the three forms. The receiver is checked once
// a form matched.
std::optional<ooxml::Range> rangeOf(Reference* function, Value* arguments, std::int64_t count,
                                    VXlsxSheet*& sheet) {
  // One string names the whole range, such as "B2:D5", and is left to the library to parse.
  if (count == 1 && isString(function, arguments[0])) {
    sheet = &sheetSelf(function, arguments);
    return sheet->sheet().range(stringView(arguments[0]));
  }
  // Two strings name the top left and the bottom right corner, in that order.
  if (count == 2 && isString(function, arguments[0]) && isString(function, arguments[1])) {
    sheet = &sheetSelf(function, arguments);
    const ooxml::CellReference topLeft = ooxml::parseCellReference(stringView(arguments[0]));
    const ooxml::CellReference bottomRight = ooxml::parseCellReference(stringView(arguments[1]));
    return sheet->sheet().range(topLeft, bottomRight);
  }
  // Four integers are the start column, the start row, the number of columns and the number of
  // rows; the last two are sizes, not end positions.
  if (count == 4 && isInt32(arguments[0]) && isInt32(arguments[1]) && isInt32(arguments[2]) &&
      isInt32(arguments[3])) {
    sheet = &sheetSelf(function, arguments);
    const std::int64_t columnStart = arguments[0].asInt();
    const std::int64_t rowStart = arguments[1].asInt();
    // The end is inclusive, hence the minus one: the arguments 1, 2, 3, 4 cover columns 1 to 3 and
    // rows 2 to 5, which is B3:D6. The sums are made in 64 bits from 32-bit operands and cannot
    // overflow.
    const std::int64_t columnEnd = columnStart + arguments[2].asInt() - 1;
    const std::int64_t rowEnd = rowStart + arguments[3].asInt() - 1;
    // The starts are checked before the ends. With a start known to be in range, a negative size
    // large enough to matter gives an end that the unsigned comparison in checkLimit still sees as
    // too large.
    checkLimit(columnStart, kLastColumn, "columnStart");
    checkLimit(rowStart, kLastRow, "rowStart");
    checkLimit(columnEnd, kLastColumn, "columnEnd");
    checkLimit(rowEnd, kLastRow, "rowEnd");
    return sheet->sheet().range(
        ooxml::CellReference{static_cast<std::uint32_t>(columnStart),
                             static_cast<std::uint32_t>(rowStart)},
        ooxml::CellReference{static_cast<std::uint32_t>(columnEnd),
                             static_cast<std::uint32_t>(rowEnd)});
  }
  return std::nullopt;
}

// Hands a new map over as a native result (count 0 again).
void handOverMap(Value* out, RefPtr<VMap>& map) {
  VMap* raw = map.get();
  // The extra count keeps the map alive while the RefPtr gives up its own. Resetting first would
  // drop the last count and destroy the map; disown then takes the extra count away without
  // destroying it.
  raw->retain();
  map.reset();
  raw->disown();
  *out = Value::fromReference(raw);
}

void readRangeValuesEntry(Value* out, Reference* function, Value* arguments,
                          std::int64_t count) {
  VXlsxSheet* sheet = nullptr;
  const std::optional<ooxml::Range> range = rangeOf(function, arguments, count, sheet);
  // Must precede every use of sheet, which stays null when no form matched.
  if (!range) noOverload(function, arguments, count);
  VModeler& modeler = sheet->owner->module->modeler();
  CoreModule& core = modeler.coreModule();
  // Held by a RefPtr so that the result, with the rows added so far, is freed when a later cell
  // read throws.
  RefPtr<VMap> result(core.newMap());
  std::vector<VMap*> rows;
  rows.reserve(range->numRows());
  // Creates one map for each row up front, so the cells can then be stored by row offset in
  // whatever order the range delivers them. The raw pointers in rows stay usable because result
  // holds the maps.
  for (std::uint32_t r = 0; r < range->numRows(); ++r) {
    VMap* row = core.newMap();
    result->add(Value::fromReference(row));
    rows.push_back(row);
  }
  const ooxml::CellReference topLeft = range->topLeft();
  for (const ooxml::Cell cell : *range) {
    // A string cell yields a new string that nobody owns yet. Holding it for the length of the
    // loop body keeps it alive while it is stored, and gives the hold up afterwards.
    const HeldValue value(cellToValue(modeler, cell));
    // Keys are offsets from the top left corner, not sheet positions: for the range C5:D6, cell D6
    // lands in row 1 under key 1.
    rows[cell.row() - topLeft.row]->set(Value::fromInt(cell.column() - topLeft.column),
                                        value.get());
  }
  handOverMap(out, result);
}

void writeRangeValuesEntry(Value* out, Reference* function, Value* arguments,
                           std::int64_t count) {
  const VClass* mapClass = &functionOf(function).module().modeler().mapClass();
  // The map is the last argument. The count test comes first because an address needs at least one
  // argument of its own, and because it keeps the index from going below zero.
  if (count < 2 || !arguments[count - 1].isInstanceOf(mapClass)) {
    noOverload(function, arguments, count);
  }
  VXlsxSheet* sheet = nullptr;
  // Leaves the map out of the count, so that rangeOf sees 1, 2 or 4 address arguments. The error
  // that follows still reports the full list.
  const std::optional<ooxml::Range> range = rangeOf(function, arguments, count - 1, sheet);
  if (!range) noOverload(function, arguments, count);
  const VMap& values = *VMap::fromValue(arguments[count - 1]);
  const ooxml::CellReference topLeft = range->topLeft();
  for (const ooxml::Cell cell : *range) {
    // Uses the same offsets as readRangeValuesEntry, so a map read from one range can be written
    // to another: for B2:C3, cell C2 takes the value at row 0, key 1.
    const Value row = values.get(Value::fromInt(cell.row() - topLeft.row));
    // A row that is not a map leaves its cells as they are. This differs from a nil inside a row
    // map, which clears the cell.
    if (!row.isInstanceOf(mapClass)) continue;
    const Value value = VMap::fromValue(row)->get(Value::fromInt(cell.column() - topLeft.column));
    // Cells are written as they are visited, so when an unsupported value throws, the cells before
    // it already have their new contents.
    setCellFromValue(*sheet, cell, value);
  }
  *out = Value::nil();
}

void rowCountEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(0, count);
  *out = Value::fromInt(sheetSelf(function, arguments).sheet().rowCount());
}

void columnCountEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(0, count);
  *out = Value::fromInt(sheetSelf(function, arguments).sheet().columnCount());
}

}  // namespace xlsx_cells

}  // namespace vorlan

namespace vorlan {

// Only stores entry pointers under their script names, so it can run while the class is still
// being built; the entries look up the module's sheetClass when they are called.
void registerSheetMethods(CoreModule& core, VClass& sheetClass) {
  using namespace xlsx_cells;
  core.registerBuiltinMethod(sheetClass, "getValue", &getValueEntry);
  core.registerBuiltinMethod(sheetClass, "setValue", &setValueEntry);
  core.registerBuiltinMethod(sheetClass, "getBoolValue", &getBoolValueEntry);
  core.registerBuiltinMethod(sheetClass, "setBoolValue", &setBoolValueEntry);
  core.registerBuiltinMethod(sheetClass, "getIntValue", &getIntValueEntry);
  core.registerBuiltinMethod(sheetClass, "setIntValue", &setIntValueEntry);
  core.registerBuiltinMethod(sheetClass, "getDoubleValue", &getDoubleValueEntry);
  core.registerBuiltinMethod(sheetClass, "setDoubleValue", &setDoubleValueEntry);
  core.registerBuiltinMethod(sheetClass, "getStringValue", &getStringValueEntry);
  core.registerBuiltinMethod(sheetClass, "setStringValue", &setStringValueEntry);
  core.registerBuiltinMethod(sheetClass, "getDateTimeValue", &getDateTimeValueEntry);
  core.registerBuiltinMethod(sheetClass, "setDateTimeValue", &setDateTimeValueEntry);
  core.registerBuiltinMethod(sheetClass, "rowCount", &rowCountEntry);
  core.registerBuiltinMethod(sheetClass, "columnCount", &columnCountEntry);
  core.registerBuiltinMethod(sheetClass, "readRangeValues", &readRangeValuesEntry);
  core.registerBuiltinMethod(sheetClass, "writeRangeValues", &writeRangeValuesEntry);
}

Value cellToValue(VModeler& modeler, const ooxml::Cell& cell) {
  switch (cell.valueType()) {
    case ooxml::ValueType::Empty:
      return Value::nil();
    case ooxml::ValueType::Bool:
      return Value::fromBool(cell.getBool());
    case ooxml::ValueType::Int:
      return Value::fromInt(cell.getInt());
    case ooxml::ValueType::Double:
      return Value::fromDouble(cell.getDouble());
    case ooxml::ValueType::Error:
      // A spreadsheet error has no modeler counterpart, so it becomes a NaN double that carries no
      // trace of which error it was.
      return Value::fromDouble(std::numeric_limits<double>::quiet_NaN());
    case ooxml::ValueType::String: {
      const std::string text = cell.getString();
      return Value::fromReference(
          modeler.coreModule().newStringFromBytes(text.data(), text.data() + text.size()));
    }
  }
  // Reached only when the type is none of the cases above.
  return Value::nil();
}

// The cell parameter is a handle passed by value; writing through it changes the sheet. The kinds
// are told apart by exact tests, so a boolean is stored as a boolean and not as 0 or 1.
void setCellFromValue(VXlsxSheet& sheet, ooxml::Cell cell, const Value& value) {
  VModeler& modeler = sheet.owner->module->modeler();
  if (value.isBool()) {
    cell.setBool(value.asBool());
  } else if (value.isInt()) {
    cell.setInt(value.asInt());
  } else if (value.isDouble()) {
    cell.setDouble(value.asDouble());
  } else if (value.isInstanceOf(&modeler.stringClass())) {
    cell.setString(xlsx_cells::stringView(value));
  } else if (value.isNil()) {
    // Returns early so that no format is put on the cleared cell.
    cell.clear();
    return;
  } else if (getDateTimeModule(modeler).isDateTime(value)) {
    // The conversion comes before the first write, because it throws for years before 1900 and the
    // cell must then stay unchanged.
    const double serial = xlsx_cells::toExcelDateTime(*static_cast<VDateTime*>(value.asReference()));
    cell.setDouble(serial);
    cell.setFormatIndex(sheet.dateFormat);
    return;
  } else {
    std::string message = "A boolean, a number, a string, a DateTime or nil ";
    message.append("is expected for cell values but a value of type ");
    message.append(value.typeName()).append(" was provided.");
    throw ModelerError(message);
  }
  // Shared end of the boolean, integer, double and string branches. The date branch has returned
  // by now, otherwise its date format would be overwritten here.
  cell.setFormatIndex(sheet.generalFormat);
}

double toExcelSerial(const CalendarFields& fields) {
  // The serial system starts in 1900, so earlier years have no number.
  if (fields.year < 1900) throw ModelerError("Invalid year. Must be >= 1900.");
  ooxml::DateTimeFields date;
  date.year = fields.year;
  date.month = fields.month;
  date.day = fields.day;
  date.hour = fields.hour;
  date.minute = fields.minute;
  date.second = fields.second;
  // Whole days form the integer part and the time of day the fraction: noon on 1900-01-02 is 2.5,
  // and 1900-03-01 is 61 because day 60 is taken by the leap day.
  return ooxml::serialFromDateTime(date);
}

}  // namespace vorlan
