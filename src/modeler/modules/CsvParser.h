// The CSV parser of the csv module: turns the text of a modeler reader into
// rows, maps from the 0-based column index to the cell value (an empty cell
// has no entry).
//
// Construction settles everything that comes before the first row: the
// delimiter (detected over the first block of text when not given), the
// decimal (a ";" delimiter makes it "," unless given), the consistency of
// the options, the column names of the column options and of the header
// line. Then readAll reads the whole table, or nextRow one row at a time.
//
// Lines end at LF, CR LF or a lone CR outside quotes; a quoted field may
// span lines and doubles its quote (or uses the escape) to hold one. Lines
// before the header row and those of skipLines are skipped; every line is
// held to the expected number of fields by the long-line and short-line
// policies. Cell values come from the conversion of CsvCells.cpp.
//
// Failures are ModelerErrors. A failure leaves the parser half way through a
// line: from then on every read raises the first failure's message again, so
// no row is ever built from that state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "modeler/modules/CsvOptions.h"
#include "modeler/runtime/SymbolTable.h"
#include "modeler/runtime/Value.h"

namespace vorlan {

class Buffer;
class CoreModule;
class VAbstractReader;
class VMap;

class CsvParser {
 public:
  // Takes a reference to `source`, copies `options` and runs the start
  // sequence (detection, validation, column names, header line); a failure
  // there propagates and nothing is kept.
  CsvParser(VAbstractReader& source, const CsvOptions& options);
  ~CsvParser();
  CsvParser(const CsvParser&) = delete;
  CsvParser& operator=(const CsvParser&) = delete;

  // Reads every remaining line; rows() then holds the whole table.
  void readAll();
  // The next row, or nil once the input is exhausted (uncounted: rows()
  // keeps it).
  Value nextRow();

  // Every row produced so far, under 0, 1, ...
  VMap& rows() const noexcept { return *rows_; }
  // Column index -> name String.
  VMap& names() const noexcept { return *names_; }
  const CsvOptions& options() const noexcept { return options_; }
  std::int64_t expectedColumns() const noexcept { return expected_; }

  // ---- cell conversion (CsvCells.cpp) ----
  // Sets the pending value from the cell bytes (nothing when none was
  // collected); raises under the throwError policies.
  void convertField(bool quoted);
  // Number (integer mode for int columns: no double, no NaN), boolean and
  // String forms of a text of the cell; the first two are true when a value
  // was stored. A decimal other than "." is read as "." in double mode, in a
  // copy of the text: the cell keeps its bytes.
  bool convertNumber(std::string_view text, bool integerMode);
  bool convertBool(std::string_view text);
  void convertString(std::string_view text);
  // The value of a cell that did not convert, and of an empty cell, for the
  // column record `column` (both raise under throwError).
  Value applyErrorPolicy(const CsvColumnOptions& column) const;
  Value emptyValue(const CsvColumnOptions& column) const;

  // The pending value of the field being read (tests).
  const Value& pendingValue() const noexcept { return pending_.get(); }
  // Replaces the cell bytes and the position of the field (tests of the
  // conversion).
  void setCell(std::string_view bytes, std::int64_t line, std::int64_t column);

 private:
  static constexpr char32_t kEnd = 0xFFFFFFFF;

  // ---- input ----
  // The character at the read position (its bytes in peekLength_), or kEnd.
  char32_t peek();
  void advance() noexcept;
  // Appends the bytes of the character at the read position to the cell.
  void appendCurrent();
  // Pulls more text, keeping the bytes not yet consumed; false at the end.
  bool refill();

  // ---- lines ----
  void start();
  // Reads until one line has ended or the input has ended.
  void readRow();
  // Reads the field at the read position; may end the cell and the line.
  void readField();
  void skipLine();
  void endCell();
  void endLine();
  void endOfInput();
  void endRow();
  void handleShortRow(std::int64_t n);
  void appendRow();
  void setColumnName(std::int64_t k, const Value& value);
  void nameUnnamedColumn(std::int64_t i);
  bool isLineEnd(char32_t c) const noexcept { return c == U'\n' || c == U'\r'; }
  // Consumes a line end at the read position (CR LF as one).
  void consumeLineEnd();
  // Runs a read, recording its failure or raising the recorded one.
  template <class F>
  void guarded(F&& read);

  // The texts of one value list, taken again whenever the list has changed
  // since (a reader's program may change the maps between rows).
  class ListTexts {
   public:
    bool contains(const VMap& list, std::string_view text);

   private:
    const VMap* map_ = nullptr;
    std::uint64_t stamp_ = 0;
    std::vector<std::string> texts_;
  };
  enum List { kNan, kNil, kInf, kTrue, kFalse, kListCount };
  bool inList(List which, std::string_view text);

  RefPtr<VAbstractReader> source_;
  CsvOptions options_;
  CoreModule& core_;
  RefPtr<VMap> rows_;
  RefPtr<VMap> names_;
  RefPtr<VMap> row_;
  std::string cell_;     // bytes of the field being read
  std::string scratch_;  // a number text with its decimal replaced
  RefPtr<Buffer> input_;
  const char* pos_ = nullptr;  // read position in the input buffer
  const char* end_ = nullptr;  // end of the data in the input buffer
  std::size_t peekLength_ = 0;
  bool sourceEnded_ = false;
  VSymbolTable symbols_;
  std::int64_t line_ = 0;
  std::int64_t column_ = 0;
  HeldValue pending_;
  std::int64_t expected_ = 0;
  bool lineHasText_ = false;
  bool endOfInput_ = false;
  bool rowReady_ = false;
  std::unordered_set<std::string> usedNames_;
  std::optional<std::string> failure_;
  ListTexts lists_[kListCount];
};

}  // namespace vorlan
