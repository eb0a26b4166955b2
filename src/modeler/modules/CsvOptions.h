// The options of the csv module: one record per call, built with the
// defaults, overwritten by the program's option map (CsvModule::applyOptions)
// and copied into the parser, which may still set the delimiter, the decimal
// and the header row.
//
// Texts and lists are counted references: a copy of a record shares the
// Strings and the maps of its source and takes one more reference to each;
// scalar fields and the column records are copied. The column records of
// the columns named in the option "columnOptions" are kept in a growable
// array indexed by column; every column beyond the array uses the default
// record.
//
// Every failure is a ModelerError whose message names the option or the
// column at fault; see each operation.
#pragma once

#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "modeler/runtime/Value.h"

namespace vorlan {

class VMap;
class VModeler;
class VString;

// The type of a column; `Undefined` lets the parser infer each cell's type.
enum class CsvColumnType : std::uint8_t { Bool = 0, Int = 1, Double = 2, String = 3, Undefined = 4 };

// What a cell that does not convert (error policy) or an empty cell (empty
// policy) becomes. Each policy admits three of the four words.
enum class CsvValuePolicy : std::uint8_t {
  UseDefaultError = 0,
  UseDefaultEmpty = 1,
  SetNil = 2,
  ThrowError = 3,
};

// What a line with more fields (long policy) or fewer fields (short policy)
// than expected does.
enum class CsvLinePolicy : std::uint8_t {
  IgnoreCols = 0,
  AddMissingCols = 1,
  FillMissingCols = 2,
  SkipLine = 3,
  ThrowError = 4,
};

// The options of one column. Copies count the name and the two default
// values again; destruction drops defaultEmptyValue, then
// defaultErrorValue, then the name.
struct CsvColumnOptions {
  RefPtr<VString> name;  // none by default
  CsvColumnType type = CsvColumnType::Undefined;
  CsvValuePolicy errorValuePolicy = CsvValuePolicy::SetNil;
  HeldValue defaultErrorValue;
  CsvValuePolicy emptyValuePolicy = CsvValuePolicy::SetNil;
  HeldValue defaultEmptyValue;

  // The word of the type in messages: "boolean", "integer", "double",
  // "string", or "undefined".
  std::string_view typeName() const noexcept;
};

class CsvOptions {
 public:
  // The defaults: delimiter ",", decimal ".", quote and escape the double
  // quote (no escape String), header row 0, internStrings and
  // trimWhitespace false, skipEmptyLines true, no line to skip, the default
  // value lists (interned Strings of `modeler`), long lines ignoreCols,
  // short lines fillMissingCols, no column options.
  explicit CsvOptions(VModeler& modeler);
  CsvOptions(const CsvOptions&) = default;
  CsvOptions& operator=(const CsvOptions&) = default;
  ~CsvOptions();

  VModeler& modeler() const noexcept { return *modeler_; }

  // ---- separators ----
  // Each setter checks its text first: "<Word> char cannot be empty.",
  // "<Word> char must be of length 1." (more than one character) or
  // "<Word> char cannot be a line break." ("\n" or "\r"), Word being
  // Delimiter, Decimal, Quote or Escape. The delimiter and decimal setters
  // mark their value as given; the quote setter leaves the escape alone.
  void setDelimiter(VString& text);
  void setDecimal(VString& text);
  void setQuote(VString& text);
  void setEscape(VString& text);

  VString& delimiterText() const noexcept { return *delimiter_; }
  VString& decimalText() const noexcept { return *decimal_; }
  VString& quoteText() const noexcept { return *quote_; }
  VString* escapeText() const noexcept { return escape_.get(); }  // null: none given
  char32_t delimiter() const noexcept { return delimiterChar_; }
  char32_t decimal() const noexcept { return decimalChar_; }
  char32_t quote() const noexcept { return quoteChar_; }
  char32_t escape() const noexcept { return escapeChar_; }
  bool delimiterGiven() const noexcept { return delimiterGiven_; }
  bool decimalGiven() const noexcept { return decimalGiven_; }

  // ---- scalar options ----
  std::int32_t headerRow() const noexcept { return headerRow_; }
  // Values below -1 become -1.
  void setHeaderRow(std::int64_t row) noexcept;
  bool internStrings = false;
  bool trimWhitespace = false;
  bool skipEmptyLines = true;
  CsvLinePolicy longLinePolicy = CsvLinePolicy::IgnoreCols;
  CsvLinePolicy shortLinePolicy = CsvLinePolicy::FillMissingCols;

  // ---- lists ----
  // Every value must be an integer (a boolean passes), "Line to skip should
  // be of type int.", and be 0 or more, "Line to skip should be a positive
  // integer."; then the map becomes the skip list.
  void setSkipLines(VMap& lines);
  // Every value must be a non-empty String: "Value to consider as <Word>
  // should be of type string." / "... should not be an empty string.",
  // Word being NaN, nil, inf, true or false. The map replaces the list.
  void setNanValues(VMap& list);
  void setNilValues(VMap& list);
  void setInfValues(VMap& list);
  void setTrueValues(VMap& list);
  void setFalseValues(VMap& list);

  VMap& skipLines() const noexcept { return *skipLines_; }
  VMap& nanValues() const noexcept { return *nanValues_; }
  VMap& nilValues() const noexcept { return *nilValues_; }
  VMap& infValues() const noexcept { return *infValues_; }
  VMap& trueValues() const noexcept { return *trueValues_; }
  VMap& falseValues() const noexcept { return *falseValues_; }

  // ---- columns ----
  // Reads every entry (column index -> entry map) into a column record, in
  // iteration order, then keeps the map itself; see the messages in the
  // implementation's order of checks. An index must leave room for the
  // column count in 32 bits: "Column options keys must be smaller than
  // 2147483647."
  void setColumnOptions(VMap& columns);
  VMap& columnOptions() const noexcept { return *columnOptions_; }
  // The record of column `c`: the one the column options made, or the
  // default record.
  const CsvColumnOptions& column(std::int64_t c) const noexcept;
  // One more than the highest column with a record (0 when none): the
  // length of the record array, whose gaps hold default records.
  std::int64_t columnRecordCount() const noexcept;
  // The first column at or after `c` that may hold a record other than the
  // default one, or -1 when there is none: the columns in between have the
  // default record.
  std::int64_t nextColumnRecord(std::int64_t c) const noexcept;
  // The interned key "name" of the column entries.
  VString& nameKey() const noexcept { return *keys_[1]; }

  // ---- the parser's tests ----
  // The consistency test run once the delimiter and the decimal are known:
  // the three separators pairwise different (not the escape), and no text
  // in two value lists.
  void validate() const;
  // True when `line` is before the header row or is a value of skipLines.
  bool isSkippedLine(std::int64_t line) const;
  // True when some value of `list` is a String of exactly the bytes `text`.
  static bool listContains(const VMap& list, std::string_view text);

  // The delimiter the first text of the input suggests: of ",", ";", tab
  // and "|", the one whose count per line is the most regular (ties keep
  // the earlier); "," when none scores.
  static char32_t detectDelimiter(std::string_view text);
  // The score of `candidate` over `text` (0 when no line, or when every
  // line has the same count and that count is 0).
  static double delimiterScore(std::string_view text, char32_t candidate);
  // Sets the delimiter found by detectDelimiter (marks it given).
  void setDetectedDelimiter(char32_t c);

 private:
  // Checks `text` as a separator named `word` and returns its code point.
  static char32_t checkSeparatorChar(const VString& text, std::string_view word);

  VModeler* modeler_;
  RefPtr<VString> delimiter_;
  RefPtr<VString> decimal_;
  RefPtr<VString> quote_;
  RefPtr<VString> escape_;
  char32_t delimiterChar_ = U',';
  char32_t decimalChar_ = U'.';
  char32_t quoteChar_ = U'"';
  char32_t escapeChar_ = U'"';
  bool delimiterGiven_ = false;
  bool decimalGiven_ = false;
  std::int32_t headerRow_ = 0;
  RefPtr<VMap> skipLines_;
  // The skip list sorted, taken again when the list has changed since.
  mutable std::vector<std::int64_t> sortedSkipLines_;
  mutable const VMap* sortedFrom_ = nullptr;
  mutable std::uint64_t sortedStamp_ = 0;
  RefPtr<VMap> nanValues_;
  RefPtr<VMap> nilValues_;
  RefPtr<VMap> infValues_;
  RefPtr<VMap> trueValues_;
  RefPtr<VMap> falseValues_;
  RefPtr<VMap> columnOptions_;
  // The records of the columns below kDenseColumns in an array (gaps hold
  // default records); those of higher columns by index.
  static constexpr std::int64_t kDenseColumns = 4096;
  std::vector<CsvColumnOptions> columns_;
  std::map<std::int64_t, CsvColumnOptions> farColumns_;
  CsvColumnOptions defaultColumn_;
  // "type", "name", "errorValuePolicy", "defaultErrorValue",
  // "emptyValuePolicy", "defaultEmptyValue", interned.
  RefPtr<VString> keys_[6];
};

}  // namespace vorlan
