// A small reader and writer of Office Open XML spreadsheet workbooks (.xlsx
// files), built on libzip (the package) and pugixml (its XML parts).
//
// A Workbook is read into memory whole when opened: its worksheets' cells
// go into our own cell store, the other parts stay as they were read and are
// written back unchanged (apart from the package bookkeeping: content types,
// relationships, the sheet list). Nothing is written to disk but by save or
// saveAs (and create, which writes its blank workbook at once); a workbook
// dropped without save leaves its file unchanged. Saving writes the whole
// package to a temporary file in the target's directory and renames it onto
// the target, so a failed save leaves the old file intact.
//
// Addressing: cells are given by (column, row), both 0-based (column 0 is
// "A", row 0 is spreadsheet row 1), or by an A1 reference ("A1", "XFD1048576").
// Looking a cell up creates it (empty) when it does not exist yet, for reads
// as well as writes; the sheet extents count such cells.
//
// Errors are exceptions derived from ooxml::Error whose text has the form
// "Class::method: text" (for instance
// "Workbook::deleteSheet: workbook has no sheet with name \"Data\""); a few
// texts that address the user directly carry no prefix ("Invalid operation.
// There must be at least one worksheet in the workbook.", "Sheet has been
// deleted.").
//
// Handles (Worksheet, Cell, Range) keep the workbook's state alive; a handle
// of a worksheet that was deleted from its workbook never reaches the removed
// data: every later use raises SheetError "Sheet has been deleted.".
//
// Not thread safe: one workbook and its handles are used by one thread.
#pragma once

#include <cstdint>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vorlan::ooxml {

// ---- errors ---------------------------------------------------------------

// The base of every error of this layer.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// An invalid cell reference or cell numbers outside the sheet, or a range
// whose bottom-right corner lies above or left of its top-left corner.
class CellAddressError : public Error {
 public:
  using Error::Error;
};
// A typed read of a cell holding a value of another type.
class ValueTypeError : public Error {
 public:
  using Error::Error;
};
// A date that has no serial day number (before 1900, a serial below 1, not
// finite or too large), or calendar fields out of range.
class DateTimeError : public Error {
 public:
  using Error::Error;
};
// Bad input text: a sheet name the format does not allow, text that is not
// valid UTF-8, an error code that is not one of the spreadsheet's.
class InputError : public Error {
 public:
  using Error::Error;
};
// Sheet lookups and changes: missing or duplicate names, an index out of
// bounds, deleting the last worksheet, use of a deleted worksheet.
class SheetError : public Error {
 public:
  using Error::Error;
};
// Reading or writing the file: missing or unreadable files, a package that is
// not a workbook, malformed XML, a failed write.
class FileError : public Error {
 public:
  using Error::Error;
};

// ---- cell values and addresses -------------------------------------------

// The type of a cell's value; the numbers are those of the spreadsheet
// module's value type enumeration.
enum class ValueType : std::uint8_t {
  Empty = 0,
  Bool = 1,
  Int = 2,
  Double = 3,
  Error = 4,
  String = 5,
};

// "EMPTY", "BOOL", "INT", "DOUBLE", "ERROR" or "STRING".
const char* valueTypeName(ValueType type);

inline constexpr std::uint32_t kMaxColumns = 16384;    // columns A..XFD
inline constexpr std::uint32_t kMaxRows = 1048576;     // rows 1..1048576

// The number format ids the spreadsheet defines without a declaration.
inline constexpr std::uint32_t kGeneralNumberFormat = 0;
inline constexpr std::uint32_t kShortDateNumberFormat = 14;

// A cell position, 0-based.
struct CellReference {
  std::uint32_t column = 0;
  std::uint32_t row = 0;
  friend bool operator==(const CellReference&, const CellReference&) = default;
};

// The position named by an A1 reference: one to three column letters (either
// case) A..XFD, then the row number 1..1048576 without sign or leading zero.
// Throws CellAddressError
// "CellReference::parse: invalid cell reference \"<text>\"".
CellReference parseCellReference(std::string_view text);
// The A1 reference of (column, row); throws CellAddressError when either is
// outside the sheet.
std::string formatCellReference(std::uint32_t column, std::uint32_t row);
// The letters of a 0-based column number ("A", "Z", "AA", "XFD").
std::string columnName(std::uint32_t column);

// ---- dates as serial day numbers ----------------------------------------

// Calendar fields of a date and time of day: month 1..12, day 1..31,
// hour 0..23, minute 0..59, second 0..59.
struct DateTimeFields {
  int year = 1900;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  friend bool operator==(const DateTimeFields&, const DateTimeFields&) = default;
};

// The serial day number of the spreadsheet's 1900 date system: 1 for
// 1900-01-01 00:00, plus one per day, plus the time of day as a fraction of
// a day. 1900 counts as a leap year, as the spreadsheet has it (serial 60 is
// 1900-02-29, 1900-03-01 is 61). Throws DateTimeError for a year below 1900
// ("DateTime::toSerial: year <y> is before 1900") and for fields out of range
// ("DateTime::toSerial: invalid date or time").
double serialFromDateTime(const DateTimeFields& fields);
// The calendar fields of a serial day number, the time of day rounded to
// the nearest second (a rounding up to midnight moves to the next day).
// Serial 60 gives 1900-02-29. Throws DateTimeError for a serial below 1 or
// NaN ("DateTime::fromSerial: serial number <s> is below 1") and for one
// that is infinite or beyond year 9999999
// ("DateTime::fromSerial: serial number <s> is too large").
DateTimeFields dateTimeFromSerial(double serial);

// ---- handles ---------------------------------------------------------------

namespace detail {
struct WorkbookState;
struct SheetState;
struct CellData;
}  // namespace detail

// One cell of a worksheet. Writes through a handle keep the cell's format
// index (clear drops it); reads never change the cell.
class Cell {
 public:
  std::uint32_t column() const { return column_; }  // 0-based
  std::uint32_t row() const { return row_; }        // 0-based
  // Its A1 reference.
  std::string reference() const;

  ValueType valueType() const;
  // Whether a String value is kept in the workbook's shared string table
  // (false for inline strings and formula results held in the cell).
  bool isSharedString() const;
  // Whether the cell has a formula (its value is the formula's cached result).
  bool hasFormula() const;

  // Typed reads; each throws ValueTypeError for a cell of a type it does not
  // accept, for instance "Cell::getInt: value of type STRING is not an
  // integer" ("a boolean", "an integer", "a number", "a string", "a date").
  bool getBool() const;            // BOOL
  std::int64_t getInt() const;     // INT
  double getDouble() const;        // INT, DOUBLE, BOOL (0 or 1); ERROR: quiet NaN
  std::string getString() const;   // STRING, EMPTY (""), ERROR (its code, "#N/A")
  // The date of a serial number held by an INT, DOUBLE or BOOL cell
  // (dateTimeFromSerial and its errors); an ERROR cell throws ValueTypeError.
  DateTimeFields getDateTime() const;

  // Writes replace value and formula.
  void setBool(bool value);
  void setInt(std::int64_t value);
  void setDouble(double value);
  // Text kept in the shared string table. Throws InputError
  // "Cell::setString: text is not valid UTF-8".
  void setString(std::string_view text);
  // Text kept in the cell itself (an inline string); same check.
  void setInlineString(std::string_view text);
  // An error value: one of "#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?",
  // "#NUM!", "#N/A", "#GETTING_DATA"; otherwise InputError
  // "Cell::setError: invalid error code \"<code>\"".
  void setError(std::string_view code);
  // Removes value, formula, format and every other attribute; the cell stays
  // in the sheet, empty.
  void clear();

  // The index of the cell's format in the workbook's cell formats (0 when
  // it has none of its own).
  std::uint64_t formatIndex() const;
  // Throws InputError "Cell::setFormatIndex: no cell format <i>" for an index
  // the workbook does not have.
  void setFormatIndex(std::uint64_t index);

 private:
  friend class Worksheet;
  friend class Range;
  Cell(std::shared_ptr<detail::WorkbookState> workbook, detail::SheetState* sheet,
       detail::CellData* data, std::uint32_t column, std::uint32_t row);
  detail::CellData& data() const;

  std::shared_ptr<detail::WorkbookState> workbook_;
  detail::SheetState* sheet_;
  detail::CellData* data_;
  std::uint32_t column_;
  std::uint32_t row_;
};

// A rectangle of cells. Iteration visits its cells row by row, left to
// right, creating missing ones.
class Range {
 public:
  CellReference topLeft() const { return topLeft_; }
  CellReference bottomRight() const { return bottomRight_; }
  std::uint32_t numRows() const { return bottomRight_.row - topLeft_.row + 1; }
  std::uint32_t numColumns() const { return bottomRight_.column - topLeft_.column + 1; }
  std::uint64_t cellCount() const {
    return static_cast<std::uint64_t>(numRows()) * numColumns();
  }
  // The cell at the offsets from the top-left corner; throws
  // CellAddressError when they leave the range.
  Cell cell(std::uint32_t columnOffset, std::uint32_t rowOffset) const;

  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Cell;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Cell;
    Cell operator*() const;
    iterator& operator++();
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const iterator& a, const iterator& b) {
      return a.range_ == b.range_ && a.position_ == b.position_;
    }

   private:
    friend class Range;
    iterator(const Range* range, CellReference position) : range_(range), position_(position) {}
    const Range* range_;
    CellReference position_;
  };
  iterator begin() const;
  iterator end() const;

 private:
  friend class Worksheet;
  Range(std::shared_ptr<detail::WorkbookState> workbook, detail::SheetState* sheet,
        CellReference topLeft, CellReference bottomRight);

  std::shared_ptr<detail::WorkbookState> workbook_;
  detail::SheetState* sheet_;
  CellReference topLeft_;
  CellReference bottomRight_;
};

// One worksheet of a workbook.
class Worksheet {
 public:
  // Throws SheetError "Sheet has been deleted." after its deletion.
  std::string name() const;
  // Its 0-based position among the workbook's worksheets.
  std::size_t index() const;
  bool isDeleted() const;

  // The cell at (column, row), 0-based; throws CellAddressError
  // "Worksheet::cell: cell (<column>, <row>) is outside the sheet".
  Cell cell(std::uint32_t column, std::uint32_t row);
  // The cell of an A1 reference (parseCellReference and its error).
  Cell cell(std::string_view reference);
  // "A1:C3" (split at the first ':'; both corners are A1 references) or a
  // single reference for a one-cell range.
  Range range(std::string_view reference);
  // Throws CellAddressError
  // "Worksheet::range: range corners <A1> and <B2> are inverted" when
  // bottomRight lies above or left of topLeft, and the cell error when
  // either is outside the sheet.
  Range range(CellReference topLeft, CellReference bottomRight);

  // 1-based number of the last row present in the sheet's data (0 for
  // none); rows without cells count.
  std::uint32_t rowCount() const;
  // Greatest 1-based column number of the last cell of any row (0 for none).
  std::uint32_t columnCount() const;

  // The same worksheet of the same workbook.
  friend bool operator==(const Worksheet& a, const Worksheet& b) {
    return a.sheet_ == b.sheet_;
  }

 private:
  friend class Workbook;
  Worksheet(std::shared_ptr<detail::WorkbookState> workbook, detail::SheetState* sheet);
  detail::SheetState& live() const;

  std::shared_ptr<detail::WorkbookState> workbook_;
  detail::SheetState* sheet_;
};

// A workbook package: its worksheets, shared strings and cell formats.
// Movable, not copyable; worksheets and cells handed out stay valid after
// the Workbook object is gone.
class Workbook {
 public:
  // Reads the file. Throws FileError
  // "Workbook::open: cannot read \"<path>\": <reason>" for a missing or
  // unreadable file, a package that is not a spreadsheet workbook, malformed
  // XML or cell data (the reason names the part, sheet and cell).
  static Workbook open(const std::string& path);
  // Writes a blank workbook with the one worksheet "Sheet1" to `path` at
  // once (replacing any file of that name) and opens it. Throws FileError
  // "Workbook::create: cannot write \"<path>\": <reason>".
  static Workbook create(const std::string& path);

  Workbook(Workbook&&) noexcept;
  Workbook& operator=(Workbook&&) noexcept;
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;
  ~Workbook();

  // The file that save writes.
  const std::string& path() const;
  // Writes the workbook to path(). Throws FileError
  // "Workbook::save: cannot write \"<path>\": <reason>".
  void save();
  // Writes the workbook to `path` (replacing any file there); later saves
  // write to `path`. Same error as save, named "Workbook::saveAs".
  void saveAs(const std::string& path);

  // Worksheet names in workbook order.
  std::vector<std::string> sheetNames() const;
  std::size_t sheetCount() const;
  // Throws SheetError
  // "Workbook::worksheet: workbook has no sheet with name \"<name>\"".
  Worksheet worksheet(std::string_view name);
  // The worksheet at the 0-based position; throws SheetError
  // "Workbook::worksheet: sheet index <i> is out of bounds".
  Worksheet worksheet(std::int64_t index);
  // Appends a new empty worksheet. Throws SheetError
  // "Workbook::addWorksheet: sheet name \"<name>\" already exists" (names
  // compare without regard to ASCII case) and InputError
  // "Workbook::addWorksheet: invalid sheet name \"<name>\"" (empty, longer
  // than 31 characters, holding one of : \ / ? * [ ] or a control
  // character, beginning or ending with an apostrophe, not UTF-8).
  Worksheet addWorksheet(std::string_view name);
  // Renames a worksheet; errors as addWorksheet and worksheet(name), named
  // "Workbook::renameWorksheet".
  void renameWorksheet(std::string_view name, std::string_view newName);
  // Removes a worksheet and its data. Throws SheetError
  // "Workbook::deleteSheet: workbook has no sheet with name \"<name>\"" and,
  // for the only worksheet, "Invalid operation. There must be at least one
  // worksheet in the workbook.".
  void deleteSheet(std::string_view name);

  // Cell formats ("xf" entries of the styles part).
  std::size_t cellFormatCount() const;
  // Appends a cell format with the General number format and the default
  // font, fill and border; returns its index.
  std::uint64_t createCellFormat();
  // The number format id of a cell format; throws InputError
  // "Workbook::numberFormatId: no cell format <i>".
  std::uint32_t numberFormatId(std::uint64_t format) const;
  // Throws InputError "Workbook::setNumberFormatId: no cell format <i>".
  void setNumberFormatId(std::uint64_t format, std::uint32_t numberFormatId);

 private:
  explicit Workbook(std::shared_ptr<detail::WorkbookState> state);
  std::shared_ptr<detail::WorkbookState> state_;
};

}  // namespace vorlan::ooxml
