// The spreadsheet workbook layer: cell references, serial day numbers,
// workbooks created, saved and read again, sheets, cells, ranges, extents
// and the errors of each.
#include "modeler/modules/OoxmlWorkbook.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modeler/modules/ModuleTestSupport.h"

namespace vorlan {
namespace ooxml_workbook_test {

using module_test::readFile;
using module_test::TemporaryDirectory;
using module_test::writeFile;
namespace ox = ooxml;

// The text of the ooxml::Error `action` raises, or "(no error)".
inline std::string errorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ox::Error& e) {
    return e.what();
  }
  return "(no error)";
}

// ---- cell references ----

struct ReferenceCase {
  const char* text;
  std::uint32_t column;
  std::uint32_t row;
};

TEST(OoxmlCellReference, ParsesTheA1Form) {
  const ReferenceCase cases[] = {
      {"A1", 0, 0},        {"B1", 1, 0},          {"A2", 0, 1},          {"Z9", 25, 8},
      {"AA10", 26, 9},     {"AZ1", 51, 0},        {"BA1", 52, 0},        {"ZZ1", 701, 0},
      {"AAA1", 702, 0},    {"XFD1", 16383, 0},    {"A1048576", 0, 1048575}, {"XFD1048576", 16383, 1048575},
      {"b3", 1, 2},        {"xfd1", 16383, 0},
  };
  for (const ReferenceCase& c : cases) {
    ox::CellReference r = ox::parseCellReference(c.text);
    EXPECT_EQ(r.column, c.column) << c.text;
    EXPECT_EQ(r.row, c.row) << c.text;
    if (std::string(c.text) != "b3" && std::string(c.text) != "xfd1") {
      EXPECT_EQ(ox::formatCellReference(c.column, c.row), c.text);
    }
  }
}

TEST(OoxmlCellReference, RefusesInvalidReferences) {
  const char* cases[] = {"", "A", "1", "A0", "A01", "XFE1", "A1048577", "AAAA1", "A-1", "$A$1", "A1:B2", " A1", "A1 ", "1A"};
  for (const char* text : cases)
    EXPECT_EQ(errorOf([&] { ox::parseCellReference(text); }),
              std::string("CellReference::parse: invalid cell reference \"") + text + "\"")
        << text;
  EXPECT_EQ(errorOf([] { ox::formatCellReference(16384, 0); }),
            "CellReference::format: cell (16384, 0) is outside the sheet");
  EXPECT_THROW(ox::parseCellReference("A0"), ox::CellAddressError);
}

TEST(OoxmlCellReference, ColumnNamesRoundTrip) {
  for (std::uint32_t column = 0; column < ox::kMaxColumns; ++column) {
    std::string name = ox::columnName(column);
    ASSERT_EQ(ox::parseCellReference(name + "1").column, column) << name;
  }
}

// ---- serial day numbers ----

struct SerialCase {
  ox::DateTimeFields fields;
  double serial;
};

TEST(OoxmlSerialDates, ConvertsCalendarFields) {
  const SerialCase cases[] = {
      {{1900, 1, 1, 0, 0, 0}, 1.0},           {{1900, 1, 31, 0, 0, 0}, 31.0},
      {{1900, 2, 28, 0, 0, 0}, 59.0},         {{1900, 2, 29, 0, 0, 0}, 60.0},
      {{1900, 3, 1, 0, 0, 0}, 61.0},          {{1901, 1, 1, 0, 0, 0}, 367.0},
      {{2000, 1, 1, 0, 0, 0}, 36526.0},       {{2000, 1, 1, 12, 0, 0}, 36526.5},
      {{2024, 2, 29, 6, 0, 0}, 45351.25},     {{9999, 12, 31, 0, 0, 0}, 2958465.0},
      {{1970, 1, 1, 0, 0, 0}, 25569.0},
  };
  for (const SerialCase& c : cases) {
    EXPECT_EQ(ox::serialFromDateTime(c.fields), c.serial) << c.fields.year << "-" << c.fields.month << "-" << c.fields.day;
    EXPECT_EQ(ox::dateTimeFromSerial(c.serial), c.fields) << c.serial;
  }
  // 23:59:59 and a little: the seconds round, into the next day when due.
  EXPECT_EQ(ox::dateTimeFromSerial(36526.0 + 86399.4 / 86400), (ox::DateTimeFields{2000, 1, 1, 23, 59, 59}));
  EXPECT_EQ(ox::dateTimeFromSerial(36526.0 + 86399.6 / 86400), (ox::DateTimeFields{2000, 1, 2, 0, 0, 0}));
  EXPECT_EQ(ox::dateTimeFromSerial(59.9999999), (ox::DateTimeFields{1900, 2, 29, 0, 0, 0}));
}

TEST(OoxmlSerialDates, RefusesWhatHasNoSerial) {
  struct Case {
    std::function<void()> action;
    const char* message;
  };
  const Case cases[] = {
      {[] { ox::serialFromDateTime({1899, 12, 31, 23, 59, 59}); }, "DateTime::toSerial: year 1899 is before 1900"},
      {[] { ox::serialFromDateTime({2023, 2, 29, 0, 0, 0}); }, "DateTime::toSerial: invalid date or time"},
      {[] { ox::serialFromDateTime({2024, 13, 1, 0, 0, 0}); }, "DateTime::toSerial: invalid date or time"},
      {[] { ox::serialFromDateTime({2024, 4, 31, 0, 0, 0}); }, "DateTime::toSerial: invalid date or time"},
      {[] { ox::serialFromDateTime({2024, 4, 1, 24, 0, 0}); }, "DateTime::toSerial: invalid date or time"},
      {[] { ox::serialFromDateTime({2024, 4, 1, 0, 60, 0}); }, "DateTime::toSerial: invalid date or time"},
      {[] { ox::serialFromDateTime({2024, 4, 1, 0, 0, -1}); }, "DateTime::toSerial: invalid date or time"},
      {[] { ox::dateTimeFromSerial(0.5); }, "DateTime::fromSerial: serial number 0.5 is below 1"},
      {[] { ox::dateTimeFromSerial(-3.0); }, "DateTime::fromSerial: serial number -3.0 is below 1"},
      {[] { ox::dateTimeFromSerial(std::nan("")); }, "DateTime::fromSerial: serial number NaN is below 1"},
      {[] { ox::dateTimeFromSerial(INFINITY); }, "DateTime::fromSerial: serial number INF is too large"},
      {[] { ox::dateTimeFromSerial(1e300); }, "DateTime::fromSerial: serial number 1e+300 is too large"},
  };
  for (const Case& c : cases) EXPECT_EQ(errorOf(c.action), c.message);
  EXPECT_THROW(ox::dateTimeFromSerial(0.0), ox::DateTimeError);
}

// A second method: whole days counted one by one from 1900-01-01 with the
// spreadsheet's month lengths (1900 a leap year).
TEST(OoxmlSerialDates, AgreesWithDayByDayCounting) {
  auto leap = [](int y) { return y == 1900 || (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0)); };
  const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  ox::DateTimeFields date{1900, 1, 1, 0, 0, 0};
  std::mt19937 random(87);
  for (int serial = 1; date.year <= 2100; ++serial) {
    ox::DateTimeFields timed = date;
    timed.hour = static_cast<int>(random() % 24);
    timed.minute = static_cast<int>(random() % 60);
    timed.second = static_cast<int>(random() % 60);
    double expected = serial + (timed.hour * 3600 + timed.minute * 60 + timed.second) / 86400.0;
    ASSERT_EQ(ox::serialFromDateTime(timed), expected)
        << timed.year << "-" << timed.month << "-" << timed.day << " " << timed.hour << ":" << timed.minute << ":"
        << timed.second;
    ASSERT_EQ(ox::dateTimeFromSerial(expected), timed) << expected;
    int length = lengths[date.month - 1] + (date.month == 2 && leap(date.year) ? 1 : 0);
    if (++date.day > length) {
      date.day = 1;
      if (++date.month > 12) {
        date.month = 1;
        ++date.year;
      }
    }
  }
}

// ---- workbooks ----

class OoxmlWorkbook : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.made()); }
  std::string path(const std::string& name) { return dir_.path(name); }
  TemporaryDirectory dir_{"ooxml"};
};

TEST_F(OoxmlWorkbook, CreateWritesABlankWorkbookAtOnce) {
  std::string file = path("blank.xlsx");
  writeFile(file, "old content");
  ox::Workbook book = ox::Workbook::create(file);
  EXPECT_NE(readFile(file), "old content");
  EXPECT_EQ(readFile(file).substr(0, 2), "PK");
  EXPECT_EQ(book.sheetNames(), std::vector<std::string>{"Sheet1"});
  EXPECT_EQ(book.path(), file);
  ox::Workbook again = ox::Workbook::open(file);
  EXPECT_EQ(again.sheetNames(), std::vector<std::string>{"Sheet1"});
  ox::Worksheet sheet = again.worksheet(std::int64_t{0});
  EXPECT_EQ(sheet.rowCount(), 0u);
  EXPECT_EQ(sheet.columnCount(), 0u);
}

TEST_F(OoxmlWorkbook, ValuesRoundTripThroughTheFile) {
  std::string file = path("values.xlsx");
  {
    ox::Workbook book = ox::Workbook::create(file);
    ox::Worksheet sheet = book.worksheet("Sheet1");
    sheet.cell("A1").setInt(42);
    sheet.cell("B1").setInt(INT64_MIN);
    sheet.cell("C1").setDouble(3.0);
    sheet.cell("D1").setDouble(0.1);
    sheet.cell("E1").setDouble(-1.5e-300);
    sheet.cell("F1").setDouble(1e20);
    sheet.cell("G1").setBool(true);
    sheet.cell("H1").setBool(false);
    sheet.cell("A2").setString("shared & <text>");
    sheet.cell("B2").setString("shared & <text>");
    sheet.cell("C2").setInlineString("inline \"quoted\"");
    sheet.cell("D2").setError("#N/A");
    sheet.cell("E2").setString("  spaces kept\t");
    sheet.cell("F2").setString("ctrl\x01\rend _x0041_ and _x");
    sheet.cell("G2").setString("umlaut \u00e4 and \u4e2d \U0001F600");
    sheet.cell("H2").setDouble(std::nan(""));
    sheet.cell("A3").setDouble(-INFINITY);
    sheet.cell("B3");  // looked up only: an empty cell
    sheet.cell(3, 9).setInt(7);
    book.save();
  }
  ox::Workbook book = ox::Workbook::open(file);
  ox::Worksheet sheet = book.worksheet("Sheet1");
  struct Expected {
    const char* reference;
    ox::ValueType type;
  };
  const Expected types[] = {
      {"A1", ox::ValueType::Int},    {"B1", ox::ValueType::Int},    {"C1", ox::ValueType::Double},
      {"D1", ox::ValueType::Double}, {"E1", ox::ValueType::Double}, {"F1", ox::ValueType::Double},
      {"G1", ox::ValueType::Bool},   {"H1", ox::ValueType::Bool},   {"A2", ox::ValueType::String},
      {"B2", ox::ValueType::String}, {"C2", ox::ValueType::String}, {"D2", ox::ValueType::Error},
      {"E2", ox::ValueType::String}, {"F2", ox::ValueType::String}, {"G2", ox::ValueType::String},
      {"H2", ox::ValueType::Double}, {"A3", ox::ValueType::Double}, {"B3", ox::ValueType::Empty},
      {"D10", ox::ValueType::Int},
  };
  for (const Expected& e : types)
    EXPECT_STREQ(ox::valueTypeName(sheet.cell(e.reference).valueType()), ox::valueTypeName(e.type)) << e.reference;
  EXPECT_EQ(sheet.cell("A1").getInt(), 42);
  EXPECT_EQ(sheet.cell("B1").getInt(), INT64_MIN);
  EXPECT_EQ(sheet.cell("C1").getDouble(), 3.0);
  EXPECT_EQ(sheet.cell("D1").getDouble(), 0.1);
  EXPECT_EQ(sheet.cell("E1").getDouble(), -1.5e-300);
  EXPECT_EQ(sheet.cell("F1").getDouble(), 1e20);
  EXPECT_TRUE(sheet.cell("G1").getBool());
  EXPECT_FALSE(sheet.cell("H1").getBool());
  EXPECT_EQ(sheet.cell("A2").getString(), "shared & <text>");
  EXPECT_TRUE(sheet.cell("A2").isSharedString());
  EXPECT_EQ(sheet.cell("C2").getString(), "inline \"quoted\"");
  EXPECT_FALSE(sheet.cell("C2").isSharedString());
  EXPECT_EQ(sheet.cell("D2").getString(), "#N/A");
  EXPECT_TRUE(std::isnan(sheet.cell("D2").getDouble()));
  EXPECT_EQ(sheet.cell("E2").getString(), "  spaces kept\t");
  EXPECT_EQ(sheet.cell("F2").getString(), "ctrl\x01\rend _x0041_ and _x");
  EXPECT_EQ(sheet.cell("G2").getString(), "umlaut \u00e4 and \u4e2d \U0001F600");
  EXPECT_TRUE(std::isnan(sheet.cell("H2").getDouble()));
  EXPECT_EQ(sheet.cell("A3").getDouble(), -INFINITY);
  EXPECT_EQ(sheet.cell(3, 9).getInt(), 7);
  EXPECT_EQ(sheet.rowCount(), 10u);
  EXPECT_EQ(sheet.columnCount(), 8u);
}

TEST_F(OoxmlWorkbook, TypedReadsRefuseOtherTypes) {
  ox::Workbook book = ox::Workbook::create(path("typed.xlsx"));
  ox::Worksheet sheet = book.worksheet("Sheet1");
  sheet.cell("A1").setString("text");
  sheet.cell("B1").setBool(true);
  sheet.cell("C1").setError("#DIV/0!");
  sheet.cell("D1").setInt(3);
  struct Case {
    const char* reference;
    std::function<void(ox::Cell)> read;
    const char* message;
  };
  const Case cases[] = {
      {"A1", [](ox::Cell c) { c.getInt(); }, "Cell::getInt: value of type STRING is not an integer"},
      {"A1", [](ox::Cell c) { c.getBool(); }, "Cell::getBool: value of type STRING is not a boolean"},
      {"A1", [](ox::Cell c) { c.getDouble(); }, "Cell::getDouble: value of type STRING is not a number"},
      {"A1", [](ox::Cell c) { c.getDateTime(); }, "Cell::getDateTime: value of type STRING is not a date"},
      {"B1", [](ox::Cell c) { c.getInt(); }, "Cell::getInt: value of type BOOL is not an integer"},
      {"B1", [](ox::Cell c) { c.getString(); }, "Cell::getString: value of type BOOL is not a string"},
      {"C1", [](ox::Cell c) { c.getDateTime(); }, "Cell::getDateTime: value of type ERROR is not a date"},
      {"C1", [](ox::Cell c) { c.getBool(); }, "Cell::getBool: value of type ERROR is not a boolean"},
      {"D1", [](ox::Cell c) { c.getBool(); }, "Cell::getBool: value of type INT is not a boolean"},
      {"D1", [](ox::Cell c) { c.getString(); }, "Cell::getString: value of type INT is not a string"},
      {"E1", [](ox::Cell c) { c.getInt(); }, "Cell::getInt: value of type EMPTY is not an integer"},
      {"E1", [](ox::Cell c) { c.getDouble(); }, "Cell::getDouble: value of type EMPTY is not a number"},
      {"E1", [](ox::Cell c) { c.getDateTime(); }, "Cell::getDateTime: value of type EMPTY is not a date"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf([&] { c.read(sheet.cell(c.reference)); }), c.message) << c.reference;
    EXPECT_THROW(c.read(sheet.cell(c.reference)), ox::ValueTypeError);
  }
  // What each read accepts besides its own type.
  EXPECT_EQ(sheet.cell("B1").getDouble(), 1.0);
  EXPECT_EQ(sheet.cell("D1").getDouble(), 3.0);
  EXPECT_EQ(sheet.cell("E1").getString(), "");
  EXPECT_EQ(sheet.cell("C1").getString(), "#DIV/0!");
  EXPECT_EQ(sheet.cell("B1").getDateTime(), (ox::DateTimeFields{1900, 1, 1, 0, 0, 0}));
  EXPECT_EQ(sheet.cell("D1").getDateTime(), (ox::DateTimeFields{1900, 1, 3, 0, 0, 0}));
  sheet.cell("F1").setBool(false);
  EXPECT_EQ(errorOf([&] { sheet.cell("F1").getDateTime(); }), "DateTime::fromSerial: serial number 0.0 is below 1");
}

TEST_F(OoxmlWorkbook, BadInputGetsAClearError) {
  ox::Workbook book = ox::Workbook::create(path("input.xlsx"));
  ox::Worksheet sheet = book.worksheet("Sheet1");
  EXPECT_EQ(errorOf([&] { sheet.cell("A1").setString("bad \xff byte"); }), "Cell::setString: text is not valid UTF-8");
  EXPECT_EQ(errorOf([&] { sheet.cell("A1").setInlineString("\xc3"); }),
            "Cell::setInlineString: text is not valid UTF-8");
  EXPECT_EQ(errorOf([&] { sheet.cell("A1").setString("\xed\xa0\x80"); }), "Cell::setString: text is not valid UTF-8");
  EXPECT_EQ(errorOf([&] { sheet.cell("A1").setError("#WHAT"); }), "Cell::setError: invalid error code \"#WHAT\"");
  EXPECT_EQ(errorOf([&] { sheet.cell("A1").setFormatIndex(99); }), "Cell::setFormatIndex: no cell format 99");
  EXPECT_EQ(errorOf([&] { sheet.cell(16384, 0); }), "Worksheet::cell: cell (16384, 0) is outside the sheet");
  EXPECT_EQ(errorOf([&] { sheet.cell(0, 1048576); }), "Worksheet::cell: cell (0, 1048576) is outside the sheet");
  EXPECT_EQ(errorOf([&] { book.numberFormatId(5); }), "Workbook::numberFormatId: no cell format 5");
  EXPECT_EQ(errorOf([&] { book.setNumberFormatId(5, 14); }), "Workbook::setNumberFormatId: no cell format 5");
  // Nothing was written by the refused calls.
  EXPECT_EQ(sheet.cell("A1").valueType(), ox::ValueType::Empty);
  EXPECT_EQ(sheet.cell(16383, 1048575).reference(), "XFD1048576");
}

TEST_F(OoxmlWorkbook, SheetsAreListedAddedRenamedAndDeleted) {
  std::string file = path("sheets.xlsx");
  {
    ox::Workbook book = ox::Workbook::create(file);
    ox::Worksheet data = book.addWorksheet("Data");
    ox::Worksheet more = book.addWorksheet("Zahlen \u00e4");
    EXPECT_EQ(book.sheetNames(), (std::vector<std::string>{"Sheet1", "Data", "Zahlen \u00e4"}));
    EXPECT_EQ(data.index(), 1u);
    EXPECT_EQ(more.index(), 2u);
    EXPECT_TRUE(book.worksheet("data") == data);
    EXPECT_TRUE(book.worksheet(std::int64_t{1}) == data);
    EXPECT_FALSE(book.worksheet(std::int64_t{0}) == data);
    data.cell("B2").setString("in Data");
    more.cell("A1").setInt(5);
    book.renameWorksheet("Sheet1", "First");
    EXPECT_EQ(book.worksheet(std::int64_t{0}).name(), "First");
    book.save();
  }
  ox::Workbook book = ox::Workbook::open(file);
  EXPECT_EQ(book.sheetNames(), (std::vector<std::string>{"First", "Data", "Zahlen \u00e4"}));
  EXPECT_EQ(book.worksheet("Data").cell("B2").getString(), "in Data");
  book.deleteSheet("Data");
  EXPECT_EQ(book.sheetNames(), (std::vector<std::string>{"First", "Zahlen \u00e4"}));
  EXPECT_EQ(book.worksheet("Zahlen \u00e4").index(), 1u);
  ox::Worksheet added = book.addWorksheet("Data");
  added.cell("C3").setBool(true);
  book.save();
  ox::Workbook again = ox::Workbook::open(file);
  EXPECT_EQ(again.sheetNames(), (std::vector<std::string>{"First", "Zahlen \u00e4", "Data"}));
  EXPECT_EQ(again.worksheet("Data").cell("B2").valueType(), ox::ValueType::Empty);
  EXPECT_TRUE(again.worksheet("Data").cell("C3").getBool());
  EXPECT_EQ(again.worksheet("Zahlen \u00e4").cell("A1").getInt(), 5);
}

TEST_F(OoxmlWorkbook, SheetErrorsHaveTheirTexts) {
  ox::Workbook book = ox::Workbook::create(path("errors.xlsx"));
  struct Case {
    std::function<void()> action;
    const char* message;
  };
  const Case cases[] = {
      {[&] { book.worksheet("Missing"); }, "Workbook::worksheet: workbook has no sheet with name \"Missing\""},
      {[&] { book.worksheet(std::int64_t{-1}); }, "Workbook::worksheet: sheet index -1 is out of bounds"},
      {[&] { book.worksheet(std::int64_t{1}); }, "Workbook::worksheet: sheet index 1 is out of bounds"},
      {[&] { book.deleteSheet("Missing"); }, "Workbook::deleteSheet: workbook has no sheet with name \"Missing\""},
      {[&] { book.deleteSheet("Sheet1"); },
       "Invalid operation. There must be at least one worksheet in the workbook."},
      {[&] { book.addWorksheet("SHEET1"); }, "Workbook::addWorksheet: sheet name \"SHEET1\" already exists"},
      {[&] { book.addWorksheet(""); }, "Workbook::addWorksheet: invalid sheet name \"\""},
      {[&] { book.addWorksheet("a:b"); }, "Workbook::addWorksheet: invalid sheet name \"a:b\""},
      {[&] { book.addWorksheet("a[1]"); }, "Workbook::addWorksheet: invalid sheet name \"a[1]\""},
      {[&] { book.addWorksheet("x/y"); }, "Workbook::addWorksheet: invalid sheet name \"x/y\""},
      {[&] { book.addWorksheet("'quoted'"); }, "Workbook::addWorksheet: invalid sheet name \"'quoted'\""},
      {[&] { book.addWorksheet("why?"); }, "Workbook::addWorksheet: invalid sheet name \"why?\""},
      {[&] { book.addWorksheet(std::string(32, 'n')); },
       "Workbook::addWorksheet: invalid sheet name \"nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn\""},
      {[&] { book.renameWorksheet("Missing", "X"); },
       "Workbook::renameWorksheet: workbook has no sheet with name \"Missing\""},
      {[&] { book.renameWorksheet("Sheet1", "a*b"); }, "Workbook::renameWorksheet: invalid sheet name \"a*b\""},
  };
  for (const Case& c : cases) EXPECT_EQ(errorOf(c.action), c.message);
  EXPECT_THROW(book.worksheet("Missing"), ox::SheetError);
  EXPECT_THROW(book.addWorksheet(""), ox::InputError);
  // 31 characters (not bytes) are allowed.
  std::string thirtyOne;
  for (int i = 0; i < 31; ++i) thirtyOne += "\u00e4";
  EXPECT_EQ(book.addWorksheet(thirtyOne).name(), thirtyOne);
  EXPECT_EQ(book.sheetNames(), (std::vector<std::string>{"Sheet1", thirtyOne}));
}

TEST_F(OoxmlWorkbook, HandlesOfADeletedSheetNeverReachItsData) {
  ox::Workbook book = ox::Workbook::create(path("deleted.xlsx"));
  ox::Worksheet doomed = book.addWorksheet("Doomed");
  doomed.cell("A1").setInt(1);
  ox::Cell cell = doomed.cell("A1");
  ox::Range range = doomed.range("A1:B2");
  book.deleteSheet("Doomed");
  EXPECT_TRUE(doomed.isDeleted());
  const std::vector<std::function<void()>> uses = {
      [&] { doomed.name(); },        [&] { doomed.index(); },       [&] { doomed.cell("A1"); },
      [&] { doomed.cell(0, 0); },    [&] { doomed.rowCount(); },    [&] { doomed.columnCount(); },
      [&] { doomed.range("A1"); },   [&] { cell.getInt(); },        [&] { cell.setInt(2); },
      [&] { cell.valueType(); },     [&] { cell.clear(); },         [&] { range.cell(0, 0); },
      [&] { *range.begin(); },
  };
  for (std::size_t i = 0; i < uses.size(); ++i) EXPECT_EQ(errorOf(uses[i]), "Sheet has been deleted.") << i;
  // A new sheet of the same name is another sheet.
  ox::Worksheet reborn = book.addWorksheet("Doomed");
  EXPECT_FALSE(reborn == doomed);
  EXPECT_EQ(reborn.cell("A1").valueType(), ox::ValueType::Empty);
}

TEST_F(OoxmlWorkbook, ExtentsCountCellsThatWereLookedUp) {
  ox::Workbook book = ox::Workbook::create(path("extents.xlsx"));
  ox::Worksheet sheet = book.worksheet("Sheet1");
  EXPECT_EQ(sheet.rowCount(), 0u);
  EXPECT_EQ(sheet.columnCount(), 0u);
  sheet.cell(10, 100);
  EXPECT_EQ(sheet.rowCount(), 101u);
  EXPECT_EQ(sheet.columnCount(), 11u);
  sheet.cell("C200").setInt(1);
  EXPECT_EQ(sheet.rowCount(), 200u);
  EXPECT_EQ(sheet.columnCount(), 11u);
}

TEST_F(OoxmlWorkbook, RangesVisitTheirCellsRowByRow) {
  ox::Workbook book = ox::Workbook::create(path("ranges.xlsx"));
  ox::Worksheet sheet = book.worksheet("Sheet1");
  ox::Range range = sheet.range("B2:C3");
  EXPECT_EQ(range.topLeft(), (ox::CellReference{1, 1}));
  EXPECT_EQ(range.bottomRight(), (ox::CellReference{2, 2}));
  EXPECT_EQ(range.numRows(), 2u);
  EXPECT_EQ(range.numColumns(), 2u);
  std::vector<std::string> visited;
  for (ox::Cell cell : range) visited.push_back(cell.reference());
  EXPECT_EQ(visited, (std::vector<std::string>{"B2", "C2", "B3", "C3"}));
  EXPECT_EQ(sheet.rowCount(), 3u);  // the visit created the cells
  EXPECT_EQ(sheet.columnCount(), 3u);
  EXPECT_TRUE(sheet.range(ox::CellReference{1, 1}, ox::CellReference{2, 2}).begin() != range.end());
  ox::Range single = sheet.range("D7");
  EXPECT_EQ(single.cellCount(), 1u);
  EXPECT_EQ((*single.begin()).reference(), "D7");
  range.cell(1, 0).setInt(9);
  EXPECT_EQ(sheet.cell("C2").getInt(), 9);
  struct Case {
    std::function<void()> action;
    const char* message;
  };
  const Case cases[] = {
      {[&] { sheet.range("C3:B2"); }, "Worksheet::range: range corners C3 and B2 are inverted"},
      {[&] { sheet.range("B3:C2"); }, "Worksheet::range: range corners B3 and C2 are inverted"},
      {[&] { sheet.range("A1:"); }, "CellReference::parse: invalid cell reference \"\""},
      {[&] { sheet.range("A1:B2:C3"); }, "CellReference::parse: invalid cell reference \"B2:C3\""},
      {[&] { sheet.range("A0:B2"); }, "CellReference::parse: invalid cell reference \"A0\""},
      {[&] { sheet.range(ox::CellReference{16384, 0}, ox::CellReference{16384, 0}); },
       "CellReference::format: cell (16384, 0) is outside the sheet"},
      {[&] { range.cell(2, 0); }, "Range::cell: offsets (2, 0) are outside the range"},
  };
  for (const Case& c : cases) EXPECT_EQ(errorOf(c.action), c.message);
}

TEST_F(OoxmlWorkbook, FormatsAreCreatedAndKeptPerCell) {
  std::string file = path("formats.xlsx");
  std::uint64_t general, date;
  {
    ox::Workbook book = ox::Workbook::create(file);
    std::size_t before = book.cellFormatCount();
    general = book.createCellFormat();
    date = book.createCellFormat();
    EXPECT_EQ(general, before);
    EXPECT_EQ(date, before + 1);
    book.setNumberFormatId(general, ox::kGeneralNumberFormat);
    book.setNumberFormatId(date, ox::kShortDateNumberFormat);
    ox::Worksheet sheet = book.worksheet("Sheet1");
    ox::Cell when = sheet.cell("A1");
    when.setDouble(ox::serialFromDateTime({2000, 1, 1, 12, 0, 0}));
    when.setFormatIndex(date);
    sheet.cell("B1").setInt(1);
    sheet.cell("B1").setFormatIndex(general);
    sheet.cell("C1").setInt(2);
    sheet.cell("C1").setFormatIndex(date);
    sheet.cell("C1").clear();
    book.save();
  }
  ox::Workbook book = ox::Workbook::open(file);
  EXPECT_EQ(book.cellFormatCount(), date + 1);
  ox::Worksheet sheet = book.worksheet("Sheet1");
  EXPECT_EQ(sheet.cell("A1").getDouble(), 36526.5);
  EXPECT_EQ(sheet.cell("A1").formatIndex(), date);
  EXPECT_EQ(book.numberFormatId(sheet.cell("A1").formatIndex()), ox::kShortDateNumberFormat);
  EXPECT_EQ(book.numberFormatId(sheet.cell("B1").formatIndex()), ox::kGeneralNumberFormat);
  EXPECT_EQ(sheet.cell("A1").getDateTime(), (ox::DateTimeFields{2000, 1, 1, 12, 0, 0}));
  EXPECT_EQ(sheet.cell("C1").valueType(), ox::ValueType::Empty);
  EXPECT_EQ(sheet.cell("C1").formatIndex(), 0u);
}

TEST_F(OoxmlWorkbook, ADroppedWorkbookLeavesItsFileUnchanged) {
  std::string file = path("dropped.xlsx");
  {
    ox::Workbook book = ox::Workbook::create(file);
    book.worksheet("Sheet1").cell("A1").setInt(1);
    book.save();
  }
  const std::string saved = readFile(file);
  {
    ox::Workbook book = ox::Workbook::open(file);
    book.worksheet("Sheet1").cell("A1").setInt(2);
    book.addWorksheet("More");
    book.deleteSheet("Sheet1");
  }
  EXPECT_EQ(readFile(file), saved);
  EXPECT_EQ(ox::Workbook::open(file).worksheet("Sheet1").cell("A1").getInt(), 1);
}

TEST_F(OoxmlWorkbook, SaveAsWritesTheNewPathAndKeepsIt) {
  std::string first = path("first.xlsx");
  std::string second = path("second.xlsx");
  writeFile(second, "to be replaced");
  ox::Workbook book = ox::Workbook::create(first);
  const std::string blank = readFile(first);
  book.worksheet("Sheet1").cell("A1").setString("copy");
  book.saveAs(second);
  EXPECT_EQ(book.path(), second);
  EXPECT_EQ(readFile(first), blank);
  EXPECT_EQ(ox::Workbook::open(second).worksheet("Sheet1").cell("A1").getString(), "copy");
  book.worksheet("Sheet1").cell("A1").setString("again");
  book.save();
  EXPECT_EQ(ox::Workbook::open(second).worksheet("Sheet1").cell("A1").getString(), "again");
  EXPECT_EQ(readFile(first), blank);
  // The file keeps its permissions across a save.
  ASSERT_EQ(::chmod(second.c_str(), 0640), 0);
  book.save();
  struct stat info;
  ASSERT_EQ(::stat(second.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(OoxmlWorkbook, FileErrorsNameThePathAndTheReason) {
  std::string missing = path("missing.xlsx");
  std::string text = path("text.xlsx");
  writeFile(text, "not a zip archive at all");
  const std::string nowhere = dir_.location() + "/no/such/dir/out.xlsx";
  ox::Workbook book = ox::Workbook::create(path("fine.xlsx"));
  struct Case {
    std::function<void()> action;
    std::string message;
  };
  const Case cases[] = {
      {[&] { ox::Workbook::open(missing); },
       "Workbook::open: cannot read \"" + missing + "\": No such file or directory"},
      {[&] { ox::Workbook::open(text); }, "Workbook::open: cannot read \"" + text + "\": Not a zip archive"},
      {[&] { book.saveAs(nowhere); },
       "Workbook::saveAs: cannot write \"" + nowhere + "\": No such file or directory"},
      {[&] { ox::Workbook::create(nowhere); },
       "Workbook::create: cannot write \"" + nowhere + "\": No such file or directory"},
      {[&] { ox::Workbook::open(dir_.location()); },
       "Workbook::open: cannot read \"" + dir_.location() + "\": Is a directory"},
  };
  for (const Case& c : cases) EXPECT_EQ(errorOf(c.action), c.message);
  EXPECT_THROW(ox::Workbook::open(missing), ox::FileError);
  // A failed saveAs keeps the old path.
  EXPECT_EQ(book.path(), path("fine.xlsx"));
}

}  // namespace ooxml_workbook_test
}  // namespace vorlan
