/*
 * Runs small script programs against worksheets and compares the returned value, or the error, as
 * text. Cells are written and read by reference or by number, alone or as ranges, and a look at
 * the saved file through the workbook layer shows which number formats were stored. Numbers are
 * shown with their type, as in int 1 or double 1, so a value that changes kind on the way is
 * noticed.
 */
#include "modeler/modules/XlsxCells.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modeler/modules/OoxmlWorkbook.h"
#include "modeler/modules/XlsxTestSupport.h"
#include "modeler/runtime/ModelerError.h"

namespace vorlan {
namespace xlsx_cells_test {

using xlsx_test::ProgramCase;

// Programs start with a new workbook whose first sheet is s.
constexpr std::string_view kSheet = "local d = xlsx.create(path); local s = d.getSheet(0); ";

class XlsxCellsTest : public xlsx_test::XlsxFixture {
 protected:
  // Puts kSheet before every body, so each case starts from a newly created workbook and does not
  // see the cells of the case before it.
  void expectCases(const std::vector<ProgramCase>& cases) {
    for (const ProgramCase& c : cases) {
      EXPECT_EQ(run(std::string(kSheet) + c.body), c.expected) << c.body;
    }
  }

  // The number format id of the format of `reference` in the saved book.
  std::uint32_t savedNumberFormat(std::string_view reference) {
    // Opened from disk on every call, so the program must have saved the book before. The result
    // is the number format id behind the cell's format index, not that index.
    ooxml::Workbook workbook = ooxml::Workbook::open(book);
    return workbook.numberFormatId(workbook.worksheet(0).cell(reference).formatIndex());
  }
};

// Builds the message for a call whose arguments fit no overload. An empty type list leaves the
// text ending in the space after the colon.
std::string noOverload(std::string_view method, std::size_t count, std::string_view types) {
  return "error: Cannot find an overloaded function for 'xlsx." + std::string(method) + "' with " +
         std::to_string(count) + " arguments of types: " + std::string(types);
}

// Numbers count from 0 and the column comes first: with B1 set to 2 and A2 to 3, getValue(1, 0)
// returns 2 and getValue(0, 1) returns 3. References count rows from 1, so XFD1048576 is column
// 16383, row 1048575.
TEST_F(XlsxCellsTest, AddressingByReferenceAndNumbers) {
  // The column is checked before the row, so 20000 with 2000000 is reported as a column error
  // although both are too large.
  const std::string column = "error: columnNumber is outside valid range [0,16383]";
  const std::string row = "error: rowNumber is outside valid range [0,1048575]";
  // Booleans pass as numbers, so (true, false) means B1, which is empty here. 4294967296 is 2 to
  // the power of 32 and fits no overload, unlike 16384, which is accepted as an argument and then
  // fails the range check.
  expectCases({
      {"s.setValue(\"A1\", 1); s.setValue(\"B1\", 2); s.setValue(\"A2\", 3);"
       " return {s.getValue(0, 0), s.getValue(\"A1\"), s.getValue(1, 0), s.getValue(0, 1)};",
       "{int 0: int 1, int 1: int 1, int 2: int 2, int 3: int 3}"},
      {"return s.getValue(16384, 0);", column},
      {"return s.getValue(-1, 5);", column},
      {"return s.getValue(20000, 2000000);", column},
      {"return s.getValue(0, 1048576);", row},
      {"return s.getValue(0, -1);", row},
      {"return s.setValue(16384, 0, 1);", column},
      {"return s.getIntValue(0, 1048576);", row},
      {"s.setValue(16383, 1048575, 4); return s.getValue(\"XFD1048576\");", "int 4"},
      {"return s.getValue(true, false);", "nil"},
      {"return s.getValue(\"A0\");", "error: Invalid cell reference \"A0\"."},
      {"return s.setValue(\"XFE1\", 1);", "error: Invalid cell reference \"XFE1\"."},
      {"return s.getIntValue(\"A0\");",
       "error: CellReference::parse: invalid cell reference \"A0\""},
      {"return s.getValue(4294967296, 0);", noOverload("getValue", 2, "int, int")},
      {"return s.getValue(0.5, 0);", noOverload("getValue", 2, "double, int")},
      {"return s.getValue();", noOverload("getValue", 0, "")},
      {"return s.getValue(\"A1\", 2);", noOverload("getValue", 2, "String, int")},
  });
}

// The typed getters convert in some directions only: true reads as the double 1 and the int 4 as
// the double 4, but an int cell cannot be read as a boolean, nor a double cell as a string.
TEST_F(XlsxCellsTest, ValuesAndTypedAccess) {
  // Raised before the cell is changed: after 5 was set and a map refused, the cell still holds 5.
  const std::string mapValue =
      "error: A boolean, a number, a string, a DateTime or nil is expected for cell values but "
      "a value of type Map was provided.";
  // An empty cell reads as nil or as an empty string but has no int value; the nil leaves no entry
  // in the returned map, which is why its only key is 1. For writing, setBoolValue takes the int 1
  // but not 2 or 1.0, setIntValue turns true into 1 and refuses 1.5, and setDoubleValue stores 3
  // as a double.
  expectCases({
      {"s.setValue(\"A1\", 1); return s.getValue(\"A1\");", "int 1"},
      {"s.setValue(\"A1\", 2.5); return s.getValue(\"A1\");", "double 2.5"},
      {"s.setValue(\"A1\", true); return s.getValue(\"A1\");", "true"},
      {"s.setValue(\"A1\", \"text\"); return s.getValue(\"A1\");", "'text'"},
      {"s.setValue(\"A1\", 1); s.setValue(\"A1\", nil); return s.getValue(\"A1\");", "nil"},
      {"s.setValue(0, 0, {}); return nil;", mapValue},
      {"s.setValue(0, 0, 5); try { s.setValue(0, 0, {1}); } catch (e) {} return s.getValue(0, 0);",
       "int 5"},
      {"return {s.getValue(3, 3), s.getStringValue(3, 3)};", "{int 1: ''}"},
      {"return s.getIntValue(3, 3);", "error: Cell of type EMPTY is not assignable to type int."},
      {"s.setValue(\"A1\", \"x\"); return s.getIntValue(\"A1\");",
       "error: Cell of type STRING is not assignable to type int."},
      {"s.setValue(\"A1\", 3); return s.getBoolValue(\"A1\");",
       "error: Cell of type INT is not assignable to type boolean."},
      {"s.setValue(\"A1\", 3.5); return s.getStringValue(0, 0);",
       "error: Cell of type DOUBLE is not assignable to type string."},
      {"s.setValue(\"A1\", \"x\"); return s.getDoubleValue(0, 0);",
       "error: Cell of type STRING is not assignable to type double."},
      {"s.setValue(\"A1\", \"x\"); return s.getDateTimeValue(0, 0);",
       "error: Cell of type STRING is not assignable to type DateTime."},
      {"s.setValue(\"A1\", true); s.setValue(\"A2\", 4); return {s.getDoubleValue(\"A1\"),"
       " s.getDoubleValue(\"A2\"), s.getBoolValue(\"A1\"), s.getIntValue(\"A2\")};",
       "{int 0: double 1, int 1: double 4, int 2: true, int 3: int 4}"},
      {"s.setBoolValue(\"A1\", 1); return s.getValue(\"A1\");", "true"},
      {"s.setBoolValue(0, 0, false); return s.getValue(\"A1\");", "false"},
      {"s.setBoolValue(\"A1\", 2);", noOverload("setBoolValue", 2, "String, int")},
      {"s.setBoolValue(\"A1\", 1.0);", noOverload("setBoolValue", 2, "String, double")},
      {"s.setIntValue(\"A1\", 9223372036854775807); return s.getValue(\"A1\");",
       "int 9223372036854775807"},
      {"s.setIntValue(\"A1\", true); return s.getValue(\"A1\");", "int 1"},
      {"s.setIntValue(\"A1\", 1.5);", noOverload("setIntValue", 2, "String, double")},
      {"s.setDoubleValue(\"A1\", 3); return s.getValue(\"A1\");", "double 3"},
      {"s.setDoubleValue(1, 2, 0.25); return s.getValue(\"B3\");", "double 0.25"},
      {"s.setDoubleValue(\"A1\", \"x\");", noOverload("setDoubleValue", 2, "String, String")},
      {"s.setStringValue(\"A1\", \" <a&b> \"); return s.getStringValue(\"A1\");", "' <a&b> '"},
      {"s.setStringValue(\"A1\", 1);", noOverload("setStringValue", 2, "String, int")},
      {"s.setDateTimeValue(\"A1\", 1);", noOverload("setDateTimeValue", 2, "String, int")},
      {"s.setValue(\"A1\", 1, 2, 3);", noOverload("setValue", 4, "String, int, int, int")},
  });
}

// Values written by the module keep after save and reopen, with the general
// format for plain values.
TEST_F(XlsxCellsTest, WrittenValuesAreSavedWithTheGeneralFormat) {
  // The values are read through a second workbook object opened from the path, so they come from
  // the saved file and not from the first object's cells.
  EXPECT_EQ(run(std::string(kSheet) +
                "s.setValue(\"A1\", 1); s.setValue(\"A2\", -2.75); s.setValue(\"A3\", false);"
                " s.setStringValue(\"A4\", \"a<b>&\"); d.save();"
                " local t = xlsx.open(path).getSheet(0);"
                " return {t.getValue(\"A1\"), t.getValue(\"A2\"), t.getValue(\"A3\"), t.getValue(\"A4\")};"),
            "{int 0: int 1, int 1: double -2.75, int 2: false, int 3: 'a<b>&'}");
  for (const char* reference : {"A1", "A2", "A3", "A4"}) {
    EXPECT_EQ(savedNumberFormat(reference), 0u) << reference;
  }
}

// A cell holding an error value (written through the workbook layer).
TEST_F(XlsxCellsTest, ErrorCells) {
  {
    ooxml::Workbook workbook = ooxml::Workbook::create(book);
    workbook.worksheet(0).cell("A1").setError("#N/A");
    workbook.save();
  }
  // Opens the existing book; kSheet would create a new one in its place.
  const std::string open = "local s = xlsx.open(path).getSheet(0); ";
  // As a plain value or a double the cell gives NaN, and the error text itself is available as a
  // string. The int and DateTime reads below raise an error instead.
  EXPECT_EQ(run(open + "return {s.getValue(\"A1\"), s.getDoubleValue(0, 0), s.getStringValue(\"A1\")};"),
            "{int 0: double nan, int 1: double nan, int 2: '#N/A'}");
  EXPECT_EQ(run(open + "return s.getDateTimeValue(\"A1\");"),
            "error: Cell of type ERROR is not assignable to type DateTime.");
  EXPECT_EQ(run(open + "return s.getIntValue(\"A1\");"),
            "error: Cell of type ERROR is not assignable to type int.");
}

// Dates pass as serial day numbers of the 1900 date system with the date
// format; milliseconds are dropped.
TEST_F(XlsxCellsTest, DateTimeCells) {
  // Ends in a return, so it has to be the last part of a program.
  const std::string fields =
      "local t = s.getDateTimeValue(\"A1\"); return {t.year, t.month, t.day, t.hour, t.minute,"
      " t.second, t.millisecond};";
  // Serial 1 is 1900-01-01 and 59 is 1900-02-28, but 1900-03-01 is 61: the 1900 system counts a 29
  // February that did not exist, so reading 60 fails. Noon is half a day, hence 36526.5. Reading
  // rounds to the second: 36526.999999 lies about 0.09 seconds before midnight and becomes 2
  // January, 00:00:00. Serials below 1 are refused, while true counts as day 1. A year before 1900
  // is refused before the cell changes, so the 5 stays.
  expectCases({
      {"s.setValue(\"A1\", datetime.date(2000, 1, 1, 12, 0, 0, 750)); return s.getValue(\"A1\");",
       "double 36526.5"},
      {"s.setValue(\"A1\", datetime.date(2000, 1, 1, 12, 0, 0, 750)); " + fields,
       "{int 0: int 2000, int 1: int 1, int 2: int 1, int 3: int 12, int 4: int 0, int 5: int 0, "
       "int 6: int 0}"},
      {"s.setDateTimeValue(0, 0, datetime.date(1900, 1, 1)); return s.getValue(0, 0);", "double 1"},
      {"s.setDateTimeValue(0, 0, datetime.date(1900, 2, 28)); return s.getValue(0, 0);",
       "double 59"},
      {"s.setDateTimeValue(0, 0, datetime.date(1900, 3, 1)); return s.getValue(0, 0);",
       "double 61"},
      {"s.setDateTimeValue(\"A1\", datetime.date(9999, 12, 31, 23, 59, 59)); " + fields,
       "{int 0: int 9999, int 1: int 12, int 2: int 31, int 3: int 23, int 4: int 59, "
       "int 5: int 59, int 6: int 0}"},
      {"s.setValue(\"A1\", 5); s.setDateTimeValue(\"A1\", datetime.date(1899, 12, 31)); return nil;",
       "error: Invalid year. Must be >= 1900."},
      {"s.setValue(\"A1\", 5); try { s.setValue(\"A1\", datetime.date(1899, 12, 31)); } catch (e) {}"
       " return s.getValue(\"A1\");",
       "int 5"},
      {"s.setDoubleValue(\"A1\", 36526.999999); " + fields,
       "{int 0: int 2000, int 1: int 1, int 2: int 2, int 3: int 0, int 4: int 0, int 5: int 0, "
       "int 6: int 0}"},
      {"s.setIntValue(\"A1\", 61); " + fields,
       "{int 0: int 1900, int 1: int 3, int 2: int 1, int 3: int 0, int 4: int 0, int 5: int 0, "
       "int 6: int 0}"},
      {"s.setBoolValue(\"A1\", true); " + fields,
       "{int 0: int 1900, int 1: int 1, int 2: int 1, int 3: int 0, int 4: int 0, int 5: int 0, "
       "int 6: int 0}"},
      {"s.setDoubleValue(\"A1\", 0.5); return s.getDateTimeValue(\"A1\");",
       "error: Serial number 0.5 is below 1."},
      {"s.setIntValue(\"A1\", 60); return s.getDateTimeValue(\"A1\");",
       "error: Day of month is not valid for year"},
      {"s.setValue(\"A1\", datetime.span(1, 0, 0));", "error: A boolean, a number, a string, a "
       "DateTime or nil is expected for cell values but a value of type datetime.TimeSpan was provided."},
  });
}

TEST_F(XlsxCellsTest, DateTimeCellsUseTheDateFormat) {
  ASSERT_EQ(run(std::string(kSheet) +
                "s.setValue(\"A1\", datetime.date(2000, 1, 1, 12, 0, 0, 750));"
                " s.setDateTimeValue(\"A2\", datetime.date(2024, 2, 29)); s.setValue(\"A3\", 1);"
                " d.save(); return nil;"),
            "nil");
  // Id 14 is the built-in date format. setValue chooses it by the kind of value, as
  // setDateTimeValue does, and the plain 1 written through the same sheet object still gets id 0.
  EXPECT_EQ(savedNumberFormat("A1"), 14u);
  EXPECT_EQ(savedNumberFormat("A2"), 14u);
  EXPECT_EQ(savedNumberFormat("A3"), 0u);
}

// Each sheet object writes with its own two formats; reading a range and
// writing it back turns a date cell into a plain number of the general
// format.
TEST_F(XlsxCellsTest, FormatsOfSheetObjects) {
  // Here s and t are two objects for the same sheet. Reading B1 as a range gives the plain number
  // 36526.5, and writing that back replaces the date format.
  ASSERT_EQ(run(std::string(kSheet) +
                "local t = d.getSheet(\"Sheet1\"); s.setValue(\"A1\", 1); s.setValue(\"A2\", 2);"
                " t.setValue(\"A3\", 3); t.setValue(\"B1\", datetime.date(2000, 1, 1, 12, 0, 0));"
                " t.writeRangeValues(\"B1\", t.readRangeValues(\"B1\")); d.save();"
                " return t.getValue(\"B1\");"),
            "double 36526.5");
  ooxml::Workbook workbook = ooxml::Workbook::open(book);
  ooxml::Worksheet sheet = workbook.worksheet(0);
  // A1 and A2 were written through s and share one format index; A3 and B1 were written through t
  // and share another. The indexes differ although both lead to number format 0.
  const std::uint64_t first = sheet.cell("A1").formatIndex();
  EXPECT_EQ(sheet.cell("A2").formatIndex(), first);
  EXPECT_NE(sheet.cell("A3").formatIndex(), first);
  EXPECT_EQ(sheet.cell("B1").formatIndex(), sheet.cell("A3").formatIndex());
  for (const char* reference : {"A1", "A3", "B1"}) {
    EXPECT_EQ(workbook.numberFormatId(sheet.cell(reference).formatIndex()), 0u) << reference;
  }
}

// A range is returned as a map of rows, each a map of columns, both keyed by the offset from the
// start corner. Empty cells are left out, but a row without values remains as an empty map: D4:E6
// gives three of them.
TEST_F(XlsxCellsTest, Ranges) {
  const std::string fill =
      "s.setValue(\"B2\", 1); s.setValue(\"C2\", \"two\"); s.setValue(\"B3\", 3.5); ";
  // Shared by three ways of naming B2 to C3. The numeric form takes start column, start row,
  // number of columns and number of rows, so 1, 1, 2, 2 ends at column and row 1 + 2 - 1 = 2.
  const std::string block = "{int 0: {int 0: int 1, int 1: 'two'}, int 1: {int 0: double 3.5}}";
  // A count of 0 at column 0 ends at -1 and is out of range, while at column 5 it ends at 4, which
  // is valid but lies before the start. Writing clears cells missing from a row's map and leaves
  // alone rows that are missing or not maps. Entries outside the range are ignored. Cells are
  // written one after another, so a refused value leaves the earlier ones in place.
  expectCases({
      {fill + "return s.readRangeValues(\"B2:C3\");", block},
      {fill + "return s.readRangeValues(\"B2\", \"C3\");", block},
      {fill + "return s.readRangeValues(1, 1, 2, 2);", block},
      {fill + "return s.readRangeValues(\"B2\");", "{int 0: {int 0: int 1}}"},
      {"return s.readRangeValues(\"D4:E6\");", "{int 0: {}, int 1: {}, int 2: {}}"},
      {"return s.readRangeValues(0, 0, 16385, 1);",
       "error: columnEnd is outside valid range [0,16383]"},
      {"return s.readRangeValues(0, 0, 0, 1);", "error: columnEnd is outside valid range [0,16383]"},
      {"return s.readRangeValues(0, 0, 1, 0);", "error: rowEnd is outside valid range [0,1048575]"},
      {"return s.readRangeValues(0, 1048575, 1, 2);",
       "error: rowEnd is outside valid range [0,1048575]"},
      {"return s.readRangeValues(16384, 0, 1, 1);",
       "error: columnStart is outside valid range [0,16383]"},
      {"return s.readRangeValues(-1, -1, 1, 1);",
       "error: columnStart is outside valid range [0,16383]"},
      {"return s.readRangeValues(0, 1048576, 1, 1);",
       "error: rowStart is outside valid range [0,1048575]"},
      {"return s.readRangeValues(5, 0, 0, 1);",
       "error: Worksheet::range: range corners F1 and E1 are inverted"},
      {"return s.readRangeValues(\"C3:B2\");",
       "error: Worksheet::range: range corners C3 and B2 are inverted"},
      {"return s.readRangeValues(\"B2:\");",
       "error: CellReference::parse: invalid cell reference \"\""},
      {"return s.readRangeValues(1, 2);", noOverload("readRangeValues", 2, "int, int")},
      {"return s.writeRangeValues(\"A1\", 2);", noOverload("writeRangeValues", 2, "String, int")},
      {"return s.writeRangeValues(0, 0, 1, {});",
       noOverload("writeRangeValues", 4, "int, int, int, Map")},
      {"s.setValue(\"A1\", 1); s.setValue(\"A2\", 2); s.setValue(\"B2\", 3);"
       " s.writeRangeValues(\"A1:B2\", {0: {1: 5}}); return s.readRangeValues(\"A1:B2\");",
       "{int 0: {int 1: int 5}, int 1: {int 0: int 2, int 1: int 3}}"},
      {"s.setValue(\"A1\", 1); s.writeRangeValues(\"A1:B2\", {0: 7, 1: {0: true}});"
       " return s.readRangeValues(\"A1:B2\");",
       "{int 0: {int 0: int 1}, int 1: {int 0: true}}"},
      {"s.writeRangeValues(2, 3, 2, 1, {0: {0: \"a\", 1: 2.5, 5: 9}, 1: {0: 1}});"
       " return {s.readRangeValues(\"C4:E5\"), s.rowCount(), s.columnCount()};",
       "{int 0: {int 0: {int 0: 'a', int 1: double 2.5}, int 1: {}}, int 1: int 5, int 2: int 5}"},
      {"s.writeRangeValues(\"A1\", \"B1\", {0: {0: 1, 1: {}}});",
       "error: A boolean, a number, a string, a DateTime or nil is expected for cell values but "
       "a value of type Map was provided."},
      {"try { s.writeRangeValues(\"A1:B1\", {0: {0: 1, 1: {}}}); } catch (e) {}"
       " return s.readRangeValues(\"A1:B1\");",
       "{int 0: {int 0: int 1}}"},
      {"s.writeRangeValues(\"A1:A2\", {0: {0: datetime.date(2000, 1, 2)}, 1: {0: datetime.date(1800, 1, 1)}});",
       "error: Invalid year. Must be >= 1900."},
  });
}

// The extents count from A1 to the farthest row and column in use, which may come from different
// cells: C2 and A5 give 5 rows and 3 columns. Reading counts as use, so getValue(10, 100) on an
// empty sheet leaves 101 rows and 11 columns.
TEST_F(XlsxCellsTest, SheetExtents) {
  expectCases({
      {"return {s.rowCount(), s.columnCount()};", "{int 0: int 0, int 1: int 0}"},
      {"s.getValue(10, 100); return {s.rowCount(), s.columnCount()};",
       "{int 0: int 101, int 1: int 11}"},
      {"s.setValue(\"C2\", 1); s.setValue(\"A5\", 1); return {s.rowCount(), s.columnCount()};",
       "{int 0: int 5, int 1: int 3}"},
      {"s.rowCount(1);", "error: 0 argument(s) were expected but 1 were provided."},
  });
}

}  // namespace xlsx_cells_test
}  // namespace vorlan
