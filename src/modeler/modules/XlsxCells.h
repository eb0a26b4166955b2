// Cells, cell values and ranges of the xlsx module's sheet objects.
//
// Cells are addressed by an A1 reference String or by two 0-based integers,
// the column first (0 to 16383), then the row (0 to 1048575). Values pass
// between cells and modeler values as:
//   EMPTY -> nil, BOOL -> boolean, INT -> integer, DOUBLE -> double,
//   ERROR -> NaN, STRING -> a new String;
// and back: boolean, integer, double and String are written with the
// sheet's general format, a DateTime as its serial day number with the
// sheet's date format, nil clears the cell; any other value is refused.
//
// Serial day numbers follow the spreadsheet's 1900 date system: 1900-01-01
// is day 1 and 1900 counts as a leap year (day 60 is February 29, 1900,
// which no DateTime can hold). Dates are written without their
// milliseconds and read back with the seconds rounded.
#pragma once

#include <cstdint>
#include <string>

#include "modeler/modules/DateTimeValues.h"
#include "modeler/modules/OoxmlWorkbook.h"
#include "modeler/runtime/Value.h"

namespace vorlan {

class CoreModule;
class VClass;
class VModeler;
class VXlsxSheet;

// Adds the sixteen cell, range and extent methods to the sheet class.
void registerSheetMethods(CoreModule& core, VClass& sheetClass);

// The modeler value of `cell` (a new String has count 0).
Value cellToValue(VModeler& modeler, const ooxml::Cell& cell);

// Stores `value` in `cell` with `sheet`'s formats; throws ModelerError for a
// value no cell can hold, leaving the cell as it was.
void setCellFromValue(VXlsxSheet& sheet, ooxml::Cell cell, const Value& value);

// The serial day number of the date and time of `fields` (year to
// second; the milliseconds are dropped); throws ModelerError "Invalid year.
// Must be >= 1900." for an earlier year.
double toExcelSerial(const CalendarFields& fields);

}  // namespace vorlan
