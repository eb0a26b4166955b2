// The builtin module "csv": reading CSV text from files, stream readers and
// Strings.
//
// Globals, read-only, in index order: the classes CsvContent and CsvReader
// (final, no base), then the functions parse, deserialize, read and
// readString. parse (a path, with an optional Charset, else
// "iso-8859-1", and an optional option map; or a StreamReader and an
// optional option map) and deserialize (a String and an optional option
// map) read the whole text into a CsvContent; read (the forms of parse) and
// readString (those of deserialize) return a CsvReader that hands out one
// row per nextRow call.
//
// A CsvContent offers the table read-only: nbCols, nbRows, colNames, rows,
// and, built on first read and kept, cols, colsByName and rowsByColName. A
// CsvReader offers nextRow, nextRowByColName, rowNumber and colNames. The
// members by column name raise "Cannot use this function because no column
// names have been found or provided." when there is no name.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "modeler/runtime/VModule.h"
#include "modeler/runtime/Value.h"

namespace vorlan {

class CsvOptions;
class CsvParser;
class VClass;
class VMap;
class VModeler;
class VString;

class CsvModule final : public VModule {
 public:
  // Builds the two classes with their members, then the four functions.
  // Count 0: the module registry takes the first reference.
  explicit CsvModule(VModeler& modeler);
  ~CsvModule() override;

  VClass& contentClass() const noexcept { return *contentClass_; }
  VClass& readerClass() const noexcept { return *readerClass_; }

  // Reads the keys of `map` into `options`, in the fixed order delimiter,
  // decimal, quote, escape, headerRow, internStrings, trimWhitespace,
  // skipEmptyLines, skipLines, nanValues, nilValues, infValues, trueValues,
  // falseValues, columnOptions, longLinePolicy, shortLinePolicy; the first
  // failing key raises. Other keys are ignored; an absent key or a nil value
  // leaves the field as it is.
  static void applyOptions(CsvOptions& options, const VMap& map);

  // The value of option `key` as a String, integer, boolean or map; nil
  // when absent or nil. A value of another type raises "A string / An
  // integer / A boolean / A map is expected for the option '<key>' but a
  // value of type <type> was provided".
  static VString* readStringOption(const VMap& map, std::string_view key);
  static std::optional<std::int64_t> readHeaderRowOption(const VMap& map);
  static std::optional<bool> readBoolOption(const VMap& map, std::string_view key);
  static VMap* readMapOption(const VMap& map, std::string_view key);

 private:
  RefPtr<VClass> contentClass_;
  RefPtr<VClass> readerClass_;
};

// A table read at once (class csv.CsvContent): the parser's names and rows,
// and the views built from them on first use.
class CsvContent final : public Reference {
 public:
  // Counts the class and the two maps. Count 0.
  CsvContent(VClass& contentClass, VMap& names, VMap& rows);
  ~CsvContent();
  static void destroyObject(Reference* object);

  VMap& names() const noexcept { return *names_; }
  VMap& rows() const noexcept { return *rows_; }
  std::int64_t columnCount() const;
  // Raises unless there is a column name.
  void requireColumnNames() const;
  VMap& columns();
  VMap& columnsByName();
  VMap& rowsByColName();

 private:
  RefPtr<VMap> names_;
  RefPtr<VMap> rows_;
  RefPtr<VMap> rowsByColName_;
  RefPtr<VMap> cols_;
  RefPtr<VMap> colsByName_;
};

// A reader of one row at a time (class csv.CsvReader): owns its parser,
// which holds the source reader.
class CsvReaderObject final : public Reference {
 public:
  // Counts the class; takes the parser. Count 0.
  CsvReaderObject(VClass& readerClass, std::unique_ptr<CsvParser> parser);
  ~CsvReaderObject();
  static void destroyObject(Reference* object);

  CsvParser& parser() const noexcept { return *parser_; }

 private:
  std::unique_ptr<CsvParser> parser_;
};

// The modeler's module "csv", made through the builtin-module registry on
// first use.
CsvModule& getCsvModule(VModeler& modeler);

// The message of the members that need column names.
inline constexpr std::string_view kNoColumnNamesMessage =
    "Cannot use this function because no column names have been found or provided.";

}  // namespace vorlan
