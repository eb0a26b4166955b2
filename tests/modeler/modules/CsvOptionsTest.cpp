/*
 * Checks how a map of options becomes a CsvOptions record and which values are refused. Tests of
 * messages go through csv.deserialize, often on an empty text, so that the failure must come from
 * the options and not from a row. Tests of the stored fields call read(), which applies the map to
 * a fresh record without any parse; detection of the delimiter and the tests between options
 * belong to the start of a parse and are checked through deserialize. The remaining tests cover
 * defaults, records of single columns, sharing between copies, and the score used to choose a
 * delimiter.
 */
#include "modeler/modules/CsvOptions.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "modeler/modules/CsvModule.h"
#include "modeler/modules/CsvTestSupport.h"
#include "modeler/modules/ModuleTestSupport.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VString.h"

namespace vorlan {
namespace csv_options_test {

using csv_test::CsvFixture;
using module_test::messageOf;

class CsvOptionsTest : public CsvFixture {
 protected:
  // The options record `options` (a program expression) makes.
  CsvOptions read(std::string_view options) {
    // The expression must give a Map, since the result is dereferenced below. The record is
    // returned after this holder is gone, so what it took from the map has to live on by the
    // record's own references.
    const HeldValue map = value(options);
    CsvOptions record(modeler);
    CsvModule::applyOptions(record, *VMap::fromValue(map.get()));
    return record;
  }
  // Gives a null pointer a text of its own, so that an absent String and an empty one differ in a
  // comparison.
  std::string text(const VString* s) { return s == nullptr ? "(none)" : std::string(s->view()); }
};

// A map of options, written as program text, and the message it must raise. A type of this name in
// CsvModuleTest.cpp has other fields; the separate namespaces keep the two apart when both files
// go into one program.
struct MessageCase {
  const char* options;
  const char* message;
};

TEST_F(CsvOptionsTest, EachOptionRefusesAValueOfTheWrongType) {
  // The checks go by type and do not convert freely: headerRow refuses 1.0 although it is a whole
  // number, and the boolean options refuse 2 and 1.0. The integers 1 and 0 do pass as booleans,
  // and true and false pass as header rows, as tests below show.
  const MessageCase cases[] = {
      {"{delimiter = 1}",
       "A string is expected for the option 'delimiter' but a value of type int was provided"},
      {"{decimal = true}",
       "A string is expected for the option 'decimal' but a value of type bool was provided"},
      {"{quote = {}}",
       "A string is expected for the option 'quote' but a value of type Map was provided"},
      {"{escape = 2.5}",
       "A string is expected for the option 'escape' but a value of type double was provided"},
      {"{headerRow = \"1\"}",
       "An integer is expected for the option 'headerRow' but a value of type String was "
       "provided"},
      {"{headerRow = 1.0}",
       "An integer is expected for the option 'headerRow' but a value of type double was "
       "provided"},
      {"{internStrings = 2}",
       "A boolean is expected for the option 'internStrings' but a value of type int was "
       "provided"},
      {"{trimWhitespace = \"yes\"}",
       "A boolean is expected for the option 'trimWhitespace' but a value of type String was "
       "provided"},
      {"{skipEmptyLines = 1.0}",
       "A boolean is expected for the option 'skipEmptyLines' but a value of type double was "
       "provided"},
      {"{skipLines = 1}",
       "A map is expected for the option 'skipLines' but a value of type int was provided"},
      {"{nanValues = \"NaN\"}",
       "A map is expected for the option 'nanValues' but a value of type String was provided"},
      {"{nilValues = true}",
       "A map is expected for the option 'nilValues' but a value of type bool was provided"},
      {"{infValues = 1}",
       "A map is expected for the option 'infValues' but a value of type int was provided"},
      {"{trueValues = 1}",
       "A map is expected for the option 'trueValues' but a value of type int was provided"},
      {"{falseValues = 0}",
       "A map is expected for the option 'falseValues' but a value of type int was provided"},
      {"{columnOptions = \"x\"}",
       "A map is expected for the option 'columnOptions' but a value of type String was "
       "provided"},
      {"{longLinePolicy = 3}",
       "A string is expected for the option 'longLinePolicy' but a value of type int was "
       "provided"},
      {"{shortLinePolicy = {}}",
       "A string is expected for the option 'shortLinePolicy' but a value of type Map was "
       "provided"},
  };
  for (const MessageCase& c : cases) {
    // The text is good, so the options are the sole cause of the failure.
    setText("t", "a,b\n1,2\n");
    EXPECT_EQ(errorOf(std::string("csv.deserialize(t, ") + c.options + ")"), c.message)
        << c.options;
    // Read before any input: an empty text reports it too.
    EXPECT_EQ(errorOf(std::string("csv.deserialize(\"\", ") + c.options + ")"), c.message)
        << c.options;
  }
}

TEST_F(CsvOptionsTest, ValuesOfTheRightTypeAreCheckedByTheirRules) {
  // The list options are maps whose values are checked while their keys do not matter: {nil_text =
  // 2} fails for the 2, not for its key. In {2, -1} the first entry is good, so the check must go
  // through the whole list. Each line policy has its own set of words, compared with case:
  // fillMissingCols is refused for long lines and addMissingCols for short ones.
  const MessageCase cases[] = {
      {"{delimiter = \";;\"}", "Delimiter char must be of length 1."},
      {"{delimiter = \"\"}", "Delimiter char cannot be empty."},
      {"{delimiter = \"\\n\"}", "Delimiter char cannot be a line break."},
      {"{decimal = \"\\r\"}", "Decimal char cannot be a line break."},
      {"{decimal = \"ab\"}", "Decimal char must be of length 1."},
      {"{quote = \"\"}", "Quote char cannot be empty."},
      {"{escape = \"\\r\"}", "Escape char cannot be a line break."},
      {"{escape = \"\"}", "Escape char cannot be empty."},
      {"{skipLines = {\"a\"}}", "Line to skip should be of type int."},
      {"{skipLines = {1.5}}", "Line to skip should be of type int."},
      {"{skipLines = {2, -1}}", "Line to skip should be a positive integer."},
      {"{nanValues = {1}}", "Value to consider as NaN should be of type string."},
      {"{nanValues = {\"\"}}", "Value to consider as NaN should not be an empty string."},
      {"{nilValues = {nil_text = 2}}", "Value to consider as nil should be of type string."},
      {"{nilValues = {\"\"}}", "Value to consider as nil should not be an empty string."},
      {"{infValues = {true}}", "Value to consider as inf should be of type string."},
      {"{infValues = {\"\"}}", "Value to consider as inf should not be an empty string."},
      {"{trueValues = {{}}}", "Value to consider as true should be of type string."},
      {"{trueValues = {\"\"}}", "Value to consider as true should not be an empty string."},
      {"{falseValues = {0}}", "Value to consider as false should be of type string."},
      {"{falseValues = {\"\"}}", "Value to consider as false should not be an empty string."},
      {"{longLinePolicy = \"fillMissingCols\"}",
       "Long line policy is not valid. Expected a value among 'ignoreCols', 'addMissingCols', "
       "'skipLine' or 'throwError', got 'fillMissingCols'."},
      {"{longLinePolicy = \"IgnoreCols\"}",
       "Long line policy is not valid. Expected a value among 'ignoreCols', 'addMissingCols', "
       "'skipLine' or 'throwError', got 'IgnoreCols'."},
      {"{shortLinePolicy = \"ignoreCols\"}",
       "Short line policy is not valid. Expected a value among 'fillMissingCols', 'skipLine' or "
       "'throwError', got 'ignoreCols'."},
      {"{shortLinePolicy = \"addMissingCols\"}",
       "Short line policy is not valid. Expected a value among 'fillMissingCols', 'skipLine' or "
       "'throwError', got 'addMissingCols'."},
      // The first failing key in the fixed order is the one reported.
      {"{shortLinePolicy = 1, skipLines = 1, delimiter = 2}",
       "A string is expected for the option 'delimiter' but a value of type int was provided"},
      {"{falseValues = {\"\"}, headerRow = \"x\"}",
       "An integer is expected for the option 'headerRow' but a value of type String was "
       "provided"},
      {"{columnOptions = 1, nanValues = {2}}", "Value to consider as NaN should be of type string."},
  };
  for (const MessageCase& c : cases) {
    // Most of these values have the right type, so what fails is the rule for the option. Where a
    // map holds several bad options, the message follows the fixed order of reading and not the
    // order in the map: delimiter comes before skipLines, headerRow before falseValues, nanValues
    // before columnOptions.
    EXPECT_EQ(errorOf(std::string("csv.deserialize(\"\", ") + c.options + ")"), c.message)
        << c.options;
  }
}

TEST_F(CsvOptionsTest, ColumnOptionsAreCheckedEntryByEntry) {
  // Keys are column indexes from 0, while messages number columns from 1, so key 9 is reported as
  // column 10. The highest key allowed is 2147483646, because the number of records, highest key
  // plus one, must still fit in 32 bits. The key 9223372036854775807 has to be compared before it
  // is narrowed: its low 32 bits alone are -1, which would raise the message for negative keys.
  const MessageCase cases[] = {
      {"{\"2\": {}}", "Column options keys should be the column index."},
      {"{-1: {}}", "Column options keys must be positive or zero."},
      {"{2147483647: {}}", "Column options keys must be smaller than 2147483647."},
      {"{0: {}, 9223372036854775807: {}}", "Column options keys must be smaller than 2147483647."},
      {"{0: 1}", "Column options values should be of type map."},
      {"{1: {name = 3}}", "Name of column 2 must be of type string."},
      {"{0: {type = 1}}", "Type of column 1 must be of type string."},
      {"{0: {type = \"Int\"}}",
       "Type of column 1 is not valid. Expected a value among 'bool', 'int', 'double' or "
       "'string', got 'Int'."},
      {"{9: {type = \"integer\"}}",
       "Type of column 10 is not valid. Expected a value among 'bool', 'int', 'double' or "
       "'string', got 'integer'."},
      {"{0: {type = \"int\", errorValuePolicy = 1}}",
       "Error value policy of column 1 must be of type string."},
      {"{0: {type = \"int\", errorValuePolicy = \"useDefaultEmpty\"}}",
       "Error value policy of column 1 is not valid. Expected a value among 'useDefaultError', "
       "'setNil' or 'throwError', got 'useDefaultEmpty'."},
      {"{2: {emptyValuePolicy = 2}}", "Empty value policy of column 3 must be of type string."},
      {"{0: {emptyValuePolicy = \"useDefaultError\"}}",
       "Empty value policy of column 1 is not valid. Expected a value among 'useDefaultEmpty', "
       "'setNil' or 'throwError', got 'useDefaultError'."},
      {"{0: {type = \"bool\", errorValuePolicy = \"useDefaultError\", defaultErrorValue = 2}}",
       "Default error value of column 1 is not valid. Expected type is boolean."},
      {"{0: {type = \"int\", errorValuePolicy = \"useDefaultError\", defaultErrorValue = 1.5}}",
       "Default error value of column 1 is not valid. Expected type is integer."},
      {"{0: {type = \"double\", errorValuePolicy = \"useDefaultError\", defaultErrorValue = "
       "\"x\"}}",
       "Default error value of column 1 is not valid. Expected type is double."},
      {"{0: {type = \"bool\", emptyValuePolicy = \"useDefaultEmpty\", defaultEmptyValue = "
       "\"t\"}}",
       "Default empty value of column 1 is not valid. Expected type is boolean."},
      {"{3: {type = \"string\", emptyValuePolicy = \"useDefaultEmpty\", defaultEmptyValue = 1}}",
       "Default empty value of column 4 is not valid. Expected type is string."},
      // The name is read before the type, the type before the policies.
      {"{0: {type = \"x\", name = 1}}", "Name of column 1 must be of type string."},
      {"{0: {emptyValuePolicy = 1, type = \"x\"}}",
       "Type of column 1 is not valid. Expected a value among 'bool', 'int', 'double' or "
       "'string', got 'x'."},
  };
  for (const MessageCase& c : cases) {
    // Each map is pasted in as the value of columnOptions. The empty text shows that entries are
    // checked even when no such column is ever read.
    EXPECT_EQ(errorOf(std::string("csv.deserialize(\"\", {columnOptions = ") + c.options + "})"),
              c.message)
        << c.options;
  }
}

TEST_F(CsvOptionsTest, AnEntryWithoutTypeIgnoresItsErrorSettingsAndItsEmptyValue) {
  setText("t", "a\n\n");
  // Column 0 has no type, so the wrong error policy 5 and the map given as empty value go
  // unnoticed. Only the word of the empty value policy is still read. With skipEmptyLines off, the
  // second line becomes a row, and since there is no type its empty cell gets no default: the row
  // is {}.
  EXPECT_EQ(eval("csv.deserialize(t, {headerRow = -1, skipEmptyLines = false, columnOptions = "
                 "{0: {errorValuePolicy = 5, defaultErrorValue = \"z\", emptyValuePolicy = "
                 "\"useDefaultEmpty\", defaultEmptyValue = {}}}}).rows"),
            "{0: {0: 'a'}, 1: {}}");
}

TEST_F(CsvOptionsTest, ConsistencyIsTestedAtTheStartOfTheParse) {
  // These compare options with each other, and an option left out takes part with its default. So
  // quote = "," collides with the default delimiter, nanValues = {"NULL"} with the default
  // nilValues, and infValues = {"true"} with the default trueValues. When three characters are
  // equal, the pair of delimiter and quote is reported first. The cases on shared texts expect one
  // and the same message, whichever two lists are involved.
  const MessageCase cases[] = {
      {"{delimiter = \",\", decimal = \",\"}",
       "All delimiters must be different but the same character is used for column delimiter "
       "and decimal."},
      {"{quote = \",\"}",
       "All delimiters must be different but the same character is used for column delimiter "
       "and quote."},
      {"{delimiter = \".\"}",
       "All delimiters must be different but the same character is used for column delimiter "
       "and decimal."},
      {"{quote = \".\"}",
       "All delimiters must be different but the same character is used for quote and "
       "decimal."},
      {"{delimiter = \"|\", quote = \"|\", decimal = \"|\"}",
       "All delimiters must be different but the same character is used for column delimiter "
       "and quote."},
      {"{trueValues = {\"1\"}, falseValues = {\"1\"}}",
       "A same string cannot be used to define an infinite value and a true value."},
      {"{nanValues = {\"NULL\"}}",
       "A same string cannot be used to define an infinite value and a true value."},
      {"{infValues = {\"x\"}, nanValues = {\"x\"}}",
       "A same string cannot be used to define an infinite value and a true value."},
      {"{infValues = {\"true\"}}",
       "A same string cannot be used to define an infinite value and a true value."},
      {"{nilValues = {\"False\"}}",
       "A same string cannot be used to define an infinite value and a true value."},
  };
  for (const MessageCase& c : cases) {
    // The options are good one by one, so applying them raises nothing; the failure comes when the
    // parse starts, even on an empty text.
    EXPECT_EQ(errorOf(std::string("csv.deserialize(\"\", ") + c.options + ")"), c.message)
        << c.options;
  }
  // After detection: ";" is found, then compared with the decimal given.
  setText("t", "a;b\n1;2\n");
  // The decimal does not collide with the default delimiter ','. It fails because the comparison
  // uses the detected one, so detection has to run before this check.
  EXPECT_EQ(errorOf("csv.deserialize(t, {decimal = \";\"})"),
            "All delimiters must be different but the same character is used for column "
            "delimiter and decimal.");
  // The escape is compared with nothing.
  EXPECT_EQ(eval("csv.deserialize(\"x\", {headerRow = -1, escape = \",\"}).rows"), "{0: {0: 'x'}}");
}

TEST_F(CsvOptionsTest, DefaultsOfAFreshRecord) {
  CsvOptions o(modeler);
  EXPECT_EQ(o.delimiterText().view(), ",");
  EXPECT_EQ(o.decimalText().view(), ".");
  EXPECT_EQ(o.quoteText().view(), "\"");
  // Null stands for an escape that was not given. escape() still answers, with the double quote.
  EXPECT_EQ(o.escapeText(), nullptr);
  EXPECT_EQ(o.escape(), U'"');
  EXPECT_FALSE(o.delimiterGiven());
  EXPECT_FALSE(o.decimalGiven());
  EXPECT_EQ(o.headerRow(), 0);
  EXPECT_FALSE(o.internStrings);
  EXPECT_FALSE(o.trimWhitespace);
  EXPECT_TRUE(o.skipEmptyLines);
  EXPECT_EQ(o.longLinePolicy, CsvLinePolicy::IgnoreCols);
  EXPECT_EQ(o.shortLinePolicy, CsvLinePolicy::FillMissingCols);
  // The cast is needed because fromReference takes a pointer to a non-const object; the list is
  // merely described, not changed.
  const auto list = [&](const VMap& m) { return csv_test::describe(modeler, Value::fromReference(const_cast<VMap*>(&m))); };
  EXPECT_EQ(list(o.nanValues()),
            "{0: '#N/A', 1: '#N/A N/A', 2: '#NA', 3: '-NaN', 4: '-nan', 5: '<NA>', 6: 'N/A', 7: "
            "'NA', 8: 'NaN', 9: 'n/a', 10: 'nan'}");
  EXPECT_EQ(list(o.nilValues()), "{0: 'nil', 1: 'NULL', 2: 'null'}");
  EXPECT_EQ(list(o.infValues()), "{0: 'inf', 1: 'Inf'}");
  EXPECT_EQ(list(o.trueValues()), "{0: 'true', 1: 'True', 2: '1'}");
  EXPECT_EQ(list(o.falseValues()), "{0: 'false', 1: 'False', 2: '0'}");
  EXPECT_EQ(list(o.skipLines()), "{}");
  EXPECT_EQ(list(o.columnOptions()), "{}");
  // The default texts are the modeler's interned Strings.
  EXPECT_EQ(&o.delimiterText(), modeler.intern(","));
  EXPECT_EQ(o.nilValues().get(Value::fromInt(1)).asReference(), modeler.intern("NULL"));
  // No column has a record yet; asking for one gives the default record instead of failing.
  EXPECT_EQ(o.column(0).type, CsvColumnType::Undefined);
  EXPECT_EQ(o.column(0).errorValuePolicy, CsvValuePolicy::SetNil);
  EXPECT_EQ(o.column(0).emptyValuePolicy, CsvValuePolicy::SetNil);
  EXPECT_EQ(o.column(0).typeName(), "undefined");
}

TEST_F(CsvOptionsTest, TheMapOverwritesFieldsAndNilMeansAbsent) {
  // A nil value leaves the default in place and does not mark the option as given, and a key the
  // record does not know is passed over without an error.
  const CsvOptions none = read(
      "{delimiter = nil, decimal = nil, quote = nil, escape = nil, headerRow = nil, "
      "internStrings = nil, skipLines = nil, nanValues = nil, columnOptions = nil, "
      "longLinePolicy = nil, unknownKey = 3}");
  EXPECT_EQ(none.delimiterText().view(), ",");
  EXPECT_FALSE(none.delimiterGiven());
  EXPECT_EQ(none.headerRow(), 0);
  EXPECT_EQ(none.nanValues().count(), 11);

  // 1 and 0 are taken as true and false. The escape passes through two levels of quoting: four
  // backslashes in C++ are two in the program, which make one character.
  const CsvOptions o = read(
      "{delimiter = \";\", decimal = \",\", quote = \"'\", escape = \"\\\\\", headerRow = 3, "
      "internStrings = 1, trimWhitespace = true, skipEmptyLines = 0, skipLines = {4, 7}, "
      "nanValues = {}, longLinePolicy = \"addMissingCols\", shortLinePolicy = \"skipLine\"}");
  EXPECT_EQ(o.delimiter(), U';');
  EXPECT_TRUE(o.delimiterGiven());
  EXPECT_EQ(o.decimal(), U',');
  EXPECT_TRUE(o.decimalGiven());
  EXPECT_EQ(o.quote(), U'\'');
  EXPECT_EQ(text(o.escapeText()), "\\");
  EXPECT_EQ(o.escape(), U'\\');
  EXPECT_EQ(o.headerRow(), 3);
  EXPECT_TRUE(o.internStrings);
  EXPECT_TRUE(o.trimWhitespace);
  EXPECT_FALSE(o.skipEmptyLines);
  // The given list takes the place of the default one and is not merged with it, so an empty map
  // turns the NaN texts off.
  EXPECT_EQ(o.nanValues().count(), 0);
  EXPECT_EQ(o.longLinePolicy, CsvLinePolicy::AddMissingCols);
  EXPECT_EQ(o.shortLinePolicy, CsvLinePolicy::SkipLine);
  EXPECT_TRUE(o.isSkippedLine(0));
  EXPECT_TRUE(o.isSkippedLine(2));
  EXPECT_FALSE(o.isSkippedLine(3));
  EXPECT_TRUE(o.isSkippedLine(4));
  EXPECT_FALSE(o.isSkippedLine(5));
  EXPECT_TRUE(o.isSkippedLine(7));

  // A quote alone keeps the escape at the double quote.
  const CsvOptions q = read("{quote = \"'\"}");
  EXPECT_EQ(q.quote(), U'\'');
  EXPECT_EQ(q.escape(), U'"');
  EXPECT_EQ(q.escapeText(), nullptr);
  // A single non-ASCII character is one character.
  const CsvOptions e = read("{delimiter = \"\xC3\xA9\"}");
  EXPECT_EQ(e.delimiter(), U'\u00E9');
}

TEST_F(CsvOptionsTest, HeaderRowIsA32BitNumberNotBelowMinusOne) {
  struct Case {
    const char* value;
    std::int32_t row;
  };
  // Numbers below -1 are raised to -1, which means no header. Larger ones keep their low 32 bits:
  // 4294967298 is 4294967296 + 2, so the row is 2. Booleans count as 1 and 0.
  const Case cases[] = {{"-5", -1}, {"-1", -1}, {"true", 1}, {"false", 0}, {"7", 7},
                        {"4294967298", 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(read(std::string("{headerRow = ") + c.value + "}").headerRow(), c.row) << c.value;
  }
}

TEST_F(CsvOptionsTest, ColumnRecordsFillAnArrayUpToTheHighestIndex) {
  // The keys are out of order on purpose, 2 before 0, so a lower index must not disturb records
  // already made. No error default is given for a column, and the sole empty default is the 4 of
  // column 0; the others must come from the type.
  const CsvOptions o = read(
      "{columnOptions = {2: {name = \"c\", type = \"int\", errorValuePolicy = \"useDefaultError\", "
      "emptyValuePolicy = \"useDefaultEmpty\"}, 0: {type = \"double\", errorValuePolicy = "
      "\"useDefaultError\", emptyValuePolicy = \"useDefaultEmpty\", defaultEmptyValue = 4}, 4: "
      "{type = \"string\", errorValuePolicy = \"useDefaultError\", emptyValuePolicy = "
      "\"useDefaultEmpty\"}, 5: {type = \"bool\", errorValuePolicy = \"throwError\", "
      "emptyValuePolicy = \"useDefaultEmpty\"}}}");
  // The highest key is 5, so there are 6 records, though the map has 4 entries; 1 and 3 are gaps.
  ASSERT_EQ(o.columnRecordCount(), 6);
  const auto d = [&](const HeldValue& v) { return csv_test::describe(modeler, v.get()); };
  EXPECT_EQ(text(o.column(2).name.get()), "c");
  EXPECT_EQ(o.column(2).type, CsvColumnType::Int);
  // The default follows the type: 0 for int and NaN for the error value of a double column. A
  // string column has nil as error default but the empty text as empty default.
  EXPECT_EQ(d(o.column(2).defaultErrorValue), "0");
  EXPECT_EQ(d(o.column(2).defaultEmptyValue), "0");
  EXPECT_EQ(o.column(0).type, CsvColumnType::Double);
  EXPECT_EQ(d(o.column(0).defaultErrorValue), "d:nan");
  // An integer given for a double column stays an integer.
  EXPECT_EQ(d(o.column(0).defaultEmptyValue), "4");
  EXPECT_EQ(o.column(1).type, CsvColumnType::Undefined);  // a gap: a default record
  EXPECT_EQ(o.column(3).name.get(), nullptr);
  EXPECT_EQ(d(o.column(4).defaultErrorValue), "nil");
  EXPECT_EQ(d(o.column(4).defaultEmptyValue), "''");
  EXPECT_EQ(o.column(5).errorValuePolicy, CsvValuePolicy::ThrowError);
  // The policy is throwError, so no default is filled in for errors, whereas the empty value of
  // the same column becomes false.
  EXPECT_EQ(d(o.column(5).defaultErrorValue), "nil");
  EXPECT_EQ(d(o.column(5).defaultEmptyValue), "false");
  EXPECT_EQ(o.column(6).type, CsvColumnType::Undefined);  // beyond: the default record
  EXPECT_EQ(o.columnOptions().count(), 4);
  // The words stand in the order of the enum values 0 to 4, so a change of that order breaks the
  // cast below. They are the names used in messages, which is why bool reads as "boolean" here.
  const std::string_view words[] = {"boolean", "integer", "double", "string", "undefined"};
  for (int t = 0; t < 5; ++t) {
    CsvColumnOptions record;
    record.type = static_cast<CsvColumnType>(t);
    EXPECT_EQ(record.typeName(), words[t]);
  }
}

// Records of far columns are kept by index: no array of that length is made,
// and filling a short line visits only the columns that have a record.
TEST_F(CsvOptionsTest, FarColumnsKeepTheirRecordsWithoutAnArray) {
  const CsvOptions o = read(
      "{columnOptions = {1: {type = \"int\"}, 100000: {type = \"bool\"}, 2147483646: {}}}");
  // One more than the highest key, whatever the number of records really kept.
  EXPECT_EQ(o.columnRecordCount(), 2147483647);
  EXPECT_EQ(o.column(1).type, CsvColumnType::Int);
  EXPECT_EQ(o.column(100000).type, CsvColumnType::Bool);
  EXPECT_EQ(o.column(99999).type, CsvColumnType::Undefined);
  // Gives the first index at or after its argument that has a record, or -1. Column 0 is found
  // although the map does not name it, because it is a gap below column 1 and holds a default
  // record. From 2 the search goes straight to 100000.
  EXPECT_EQ(o.nextColumnRecord(0), 0);
  EXPECT_EQ(o.nextColumnRecord(2), 100000);
  EXPECT_EQ(o.nextColumnRecord(100001), 2147483646);
  EXPECT_EQ(o.nextColumnRecord(2147483647), -1);
  setText("t", "1,2\n3\n");
  // Both lines are short against a width of 2147483647, and filling them must step from record to
  // record; visiting every column would take billions of steps per line. Columns without a record
  // get no entry.
  EXPECT_EQ(eval("csv.deserialize(t, {headerRow = -1, columnOptions = {100000: {type = \"int\", "
                 "emptyValuePolicy = \"useDefaultEmpty\"}, 2147483646: {type = \"string\", "
                 "emptyValuePolicy = \"useDefaultEmpty\", defaultEmptyValue = \"far\"}}}).rows"),
            "{0: {0: 1, 1: 2, 100000: 0, 2147483646: 'far'}, 1: {0: 3, 100000: 0, 2147483646: 'far'}}");
  // The same width counts as the expected number of values, so the two fields of the first line
  // are too few.
  EXPECT_EQ(errorOf("csv.deserialize(t, {headerRow = -1, shortLinePolicy = \"throwError\", "
                    "columnOptions = {2147483646: {}}})"),
            "Line 1 is too short. Expected 2147483647 values but got 2.");
  // A missing field is handled as an empty one, so the empty value policy of its column applies.
  // Index 70000 is col 70001 in the message.
  EXPECT_EQ(errorOf("csv.deserialize(t, {headerRow = -1, columnOptions = {70000: "
                    "{emptyValuePolicy = \"throwError\"}}})"),
            "Cannot parse empty value in CSV file (line 1, col 70001).");
}

TEST_F(CsvOptionsTest, ACopySharesTheObjectsAndKeepsItsOwnScalars) {
  CsvOptions source = read("{delimiter = \";\", columnOptions = {1: {name = \"n\"}}}");
  VString& delimiter = source.delimiterText();
  VString& name = *source.column(1).name;
  // The counts are taken as a base and compared by difference, since other holders may exist. The
  // C++ references above add nothing to them.
  const std::uint32_t delimiterCount = delimiter.refCount();
  const std::uint32_t nameCount = name.refCount();
  const std::uint32_t listCount = source.nanValues().refCount();
  {
    // The copy adds one reference to each shared object, including the names inside the column
    // records, and gives it back at the end of this block.
    CsvOptions copy(source);
    EXPECT_EQ(&copy.delimiterText(), &delimiter);
    EXPECT_EQ(&copy.nanValues(), &source.nanValues());
    EXPECT_EQ(&copy.columnOptions(), &source.columnOptions());
    EXPECT_EQ(delimiter.refCount(), delimiterCount + 1);
    EXPECT_EQ(name.refCount(), nameCount + 1);
    EXPECT_EQ(source.nanValues().refCount(), listCount + 1);
    // The parser's changes stay in its copy.
    copy.setDetectedDelimiter(U'|');
    // Puts another String in the copy's field and leaves the shared object alone; the checks below
    // would fail if the String itself were changed.
    copy.setDecimal(*modeler.intern(","));
    copy.setHeaderRow(4);
    EXPECT_EQ(source.delimiter(), U';');
    EXPECT_EQ(source.decimal(), U'.');
    EXPECT_FALSE(source.decimalGiven());
    EXPECT_EQ(source.headerRow(), 0);
  }
  EXPECT_EQ(delimiter.refCount(), delimiterCount);
  EXPECT_EQ(name.refCount(), nameCount);
  EXPECT_EQ(source.nanValues().refCount(), listCount);
}

TEST_F(CsvOptionsTest, ListsMatchWholeTextsCaseSensitively) {
  const CsvOptions o(modeler);
  EXPECT_TRUE(CsvOptions::listContains(o.nanValues(), "NaN"));
  EXPECT_TRUE(CsvOptions::listContains(o.nanValues(), "#N/A N/A"));
  EXPECT_FALSE(CsvOptions::listContains(o.nanValues(), "NAN"));
  // Neither another case, nor a longer text, nor the empty one matches an entry.
  EXPECT_FALSE(CsvOptions::listContains(o.nanValues(), "Na"));
  EXPECT_FALSE(CsvOptions::listContains(o.nanValues(), "NaNa"));
  EXPECT_FALSE(CsvOptions::listContains(o.nanValues(), ""));
}

TEST_F(CsvOptionsTest, DetectionPicksTheMostRegularCandidate) {
  struct Case {
    const char* text;
    char32_t delimiter;
  };
  // Where a candidate cuts the lines evenly, more fields win: in "a,b;c;d" the comma gives 2
  // fields per line and the semicolon 3. In "x;y" over "1,2,3,4" neither is even, with 2 then 1
  // fields against 1 then 4, and the less uneven semicolon is taken. Without any candidate in the
  // text the comma remains.
  const Case cases[] = {
      {"a;b;c\n1;2;3\n", U';'},   {"a|b\n1|2\n", U'|'},          {"abc\ndef\n", U','},
      {"a,b\n1,2,3\n", U','},     {"a\tb\tc\r\n1\t2\t3", U'\t'}, {"a,b;c;d\n1,2;3;4\n", U';'},
      {"x;y\n1,2,3,4\n", U';'},   {"", U','},
  };
  for (const Case& c : cases) {
    // Compared as numbers, so that a failure prints the code point.
    EXPECT_EQ(static_cast<std::uint32_t>(CsvOptions::detectDelimiter(c.text)),
              static_cast<std::uint32_t>(c.delimiter))
        << c.text;
  }
  // The lines have 2 and 3 fields, so the mean is 2.5 and the variance 0.25. Then 0.25 / 2.5 =
  // 0.1, and 1 - sqrt(0.1) / 2.5 is about 0.874. Even lines score their number of fields instead,
  // as below, which puts a regular candidate with two or more fields ahead of this one.
  EXPECT_NEAR(CsvOptions::delimiterScore("a,b\n1,2,3\n", U','), 1 - std::sqrt(0.1) / 2.5, 1e-12);
  EXPECT_NEAR(CsvOptions::delimiterScore("a,b\n1,2,3\n", U','), 0.874, 1e-3);
  // "\r\n" counts as one line break and a lone "\r" as another. That makes three lines of 2 fields
  // each, with no break needed after the last.
  EXPECT_EQ(CsvOptions::delimiterScore("a|b\r\n1|2\r1|3", U'|'), 2.0);
  EXPECT_EQ(CsvOptions::delimiterScore("ab\ncd\n", U'|'), 0.0);
  EXPECT_EQ(CsvOptions::delimiterScore("", U','), 0.0);
  // Quotes are not looked at.
  EXPECT_EQ(CsvOptions::delimiterScore("\"a,b\",c\n1,2,3\n", U','), 3.0);
}

TEST_F(CsvOptionsTest, RecordsAreReadDirectlyToo) {
  CsvOptions o(modeler);
  // The setters raise the same messages when called from C++ without a map of options.
  EXPECT_EQ(messageOf([&] { o.setQuote(*modeler.intern("")); }), "Quote char cannot be empty.");
  EXPECT_EQ(messageOf([&] { o.setDelimiter(*modeler.intern("\r")); }),
            "Delimiter char cannot be a line break.");
  // A setter must check its value before it stores anything, so that a caller who catches the
  // failure still has a usable record.
  EXPECT_EQ(o.delimiter(), U',');  // unchanged by a refused value
  EXPECT_FALSE(o.delimiterGiven());
}

}  // namespace csv_options_test
}  // namespace vorlan
