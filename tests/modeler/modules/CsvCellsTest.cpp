/*
 * Checks how the text of a CSV cell becomes a value, at two levels. The scan tests call the number
 * reader and the white space helpers directly, without a modeler. The fixture tests go through
 * csv.deserialize: they place the text in a small document, build an option map in script syntax
 * and compare the described result, which covers untyped detection, column types, the policies for
 * empty and erroneous cells, replaced value lists and the decimal mark. The last tests look at
 * error positions and at the sharing of equal strings.
 */
#include "modeler/modules/CsvCells.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "modeler/modules/CsvTestSupport.h"

namespace vorlan {
namespace csv_cells_test {

using csv_test::CsvFixture;

// One row for scanDecimalNumber. Only the value field that matches `kind` is compared; the other
// one is filled with 0 as a placeholder.
struct ScanCase {
  const char* text;
  CsvNumberKind kind;
  std::int64_t intValue;
  double doubleValue;
};

TEST(CsvCellsScanTest, NumbersAreReadWhole) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  using K = CsvNumberKind;
  // Integers run up to the 64-bit limits, and one step beyond either limit turns the result into a
  // double: -9223372036854775809 is read as -9223372036854775808.0, the nearest one. A fraction or
  // an exponent also makes a double, even for 1e3. Exponents out of range give infinity or 0
  // instead of a refusal, including one whose own digits would overflow an integer. Anything left
  // over after the number, such as the final x in "9223372036854775807x", makes the whole text no
  // number.
  const ScanCase cases[] = {
      {"0", K::Integer, 0, 0},
      {"-0", K::Integer, 0, 0},
      {"42", K::Integer, 42, 0},
      {"-42", K::Integer, -42, 0},
      {"9223372036854775807", K::Integer, kMax, 0},
      {"-9223372036854775808", K::Integer, kMin, 0},
      {"9223372036854775806", K::Integer, kMax - 1, 0},
      {"9223372036854775808", K::Double, 0, 9223372036854775808.0},
      {"-9223372036854775809", K::Double, 0, -9223372036854775808.0},
      {"92233720368547758070", K::Double, 0, 9.2233720368547758e19},
      {"12345678901234567890123", K::Double, 0, 1.2345678901234567e22},
      {"3.25", K::Double, 0, 3.25},
      {"-3.25", K::Double, 0, -3.25},
      {"0.5", K::Double, 0, 0.5},
      {"1e3", K::Double, 0, 1000.0},
      {"1E-2", K::Double, 0, 0.01},
      {"1e+2", K::Double, 0, 100.0},
      {"0e5", K::Double, 0, 0.0},
      {"2.5e-1", K::Double, 0, 0.25},
      {"1e400", K::Double, 0, std::numeric_limits<double>::infinity()},
      {"1e-700", K::Double, 0, 0.0},
      {"1e99999999999999999999", K::Double, 0, std::numeric_limits<double>::infinity()},
      {"", K::None, 0, 0},
      {"-", K::None, 0, 0},
      {"+1", K::None, 0, 0},
      {"01", K::None, 0, 0},
      {"-01", K::None, 0, 0},
      {".5", K::None, 0, 0},
      {"5.", K::None, 0, 0},
      {"1.e3", K::None, 0, 0},
      {"1e", K::None, 0, 0},
      {"1e+", K::None, 0, 0},
      {"1,5", K::None, 0, 0},
      {"12abc", K::None, 0, 0},
      {"0x10", K::None, 0, 0},
      {"1 000", K::None, 0, 0},
      {" 1", K::None, 0, 0},
      {"inf", K::None, 0, 0},
      {"nan", K::None, 0, 0},
      {"9223372036854775807x", K::None, 0, 0},
      {"--1", K::None, 0, 0},
  };
  for (const ScanCase& c : cases) {
    // No row expects -7, so a scan that reports the right kind without storing its result fails
    // the comparison.
    std::int64_t i = -7;
    double d = -7;
    EXPECT_EQ(scanDecimalNumber(c.text, i, d), c.kind) << c.text;
    // Each output is compared just for its own kind; the table sets no expectation for what the
    // other output holds, nor for either one after None.
    if (c.kind == K::Integer) {
      EXPECT_EQ(i, c.intValue) << c.text;
    }
    if (c.kind == K::Double) {
      EXPECT_EQ(d, c.doubleValue) << c.text;
    }
  }
  std::int64_t i = 0;
  double d = 0;
  ASSERT_EQ(scanDecimalNumber("-0.0", i, d), CsvNumberKind::Double);
  // The sign bit is tested because -0.0 == 0.0 is true, so an equality check would accept a lost
  // sign. Unlike "-0", which is the integer 0, "-0.0" keeps it.
  EXPECT_TRUE(std::signbit(d));
  // Digits beyond the mantissa's capacity are consumed and ignored.
  ASSERT_EQ(scanDecimalNumber("1.00000000000000000000000000001", i, d), CsvNumberKind::Double);
  EXPECT_EQ(d, 1.0);
}

TEST(CsvCellsScanTest, WhiteSpaceIsTheUnicodeSet) {
  // Includes the ends of the run from U+2000 to U+200A. U+200B, just past it, is in the list of
  // others below, as are the control characters 0x1C and 0x1F.
  const char32_t spaces[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000,
                             0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  // The cast makes a failure print the code point as a number.
  for (char32_t c : spaces) EXPECT_TRUE(isCsvWhiteSpace(c)) << static_cast<std::uint32_t>(c);
  const char32_t others[] = {0x00, 0x08, 0x1C, 0x1F, 0x21, 0x200B, 0xFEFF, 'a'};
  for (char32_t c : others) EXPECT_FALSE(isCsvWhiteSpace(c)) << static_cast<std::uint32_t>(c);
  // Only the ends are stripped; the space between a and b stays.
  EXPECT_EQ(stripCsvWhiteSpace(" \t a b \r\n"), "a b");
  // U+00A0 takes two bytes and U+3000 three, so stripping has to work on whole code points from
  // both ends, not on single bytes.
  EXPECT_EQ(stripCsvWhiteSpace("\xC2\xA0x\xE3\x80\x80"), "x");
  EXPECT_EQ(stripCsvWhiteSpace("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");  // zero width: no space
  EXPECT_EQ(stripCsvWhiteSpace("   "), "");
  EXPECT_EQ(stripCsvWhiteSpace(""), "");
}

// Reduces a cell test to one call: the text goes in, the described value comes out. In expected
// strings, "d:" marks a double and quotes mark a String, while integers, booleans and nil are
// bare.
class CsvCellsTest : public CsvFixture {
 protected:
  // The value of the text `cell` in the second field of a headerless line,
  // described ("nil" when the cell has no entry), under the option entries
  // `options` (map entries without braces) and the column options
  // `column` of that field.
  std::string cell(std::string_view text, std::string_view column = "",
                   std::string_view options = "", std::string_view delimiter = ",") {
    // The leading "x" field keeps the line from being blank when `text` is empty: "" gives "x,"
    // with an empty second field. `text` is inserted as it is, so a case that wants a quoted cell
    // has to include the quotes.
    setText("t", std::string("x") + std::string(delimiter) + std::string(text));
    // Builds the option map as script source. For the column options `type = "int"` the result is
    // {headerRow = -1, delimiter = ",", columnOptions = {1: {type = "int"}}}; key 1 is the second
    // field, counted from 0.
    std::string map = "{headerRow = -1, delimiter = \"" + std::string(delimiter) + "\"";
    if (!options.empty()) map += ", " + std::string(options);
    if (!column.empty()) map += ", columnOptions = {1: {" + std::string(column) + "}}";
    map += "}";
    return eval("csv.deserialize(t, " + map + ").rows[0][1]");
  }
};

// The raw cell text and the described value expected for it.
struct CellCase {
  const char* text;
  const char* value;
};

TEST_F(CsvCellsTest, UntypedCellsAreNumbersThenBooleansThenStrings) {
  // Numbers and the special words are recognized in the stripped text, with or without quotes, but
  // a cell that stays a String keeps its spaces. Here 1 and 0 are integers, though a bool column
  // accepts them as true and false. Words match by exact spelling: True is a boolean, TRUE is
  // text. Control characters inside a cell are dropped, so "4\t2" reads as 42, while the space in
  // "1 000" stays and prevents a number. Some literals are split because a hex escape would
  // otherwise swallow the following digits or letters.
  const CellCase cases[] = {
      {"42", "42"},
      {" 42 ", "42"},
      {"\" 42 \"", "42"},
      {"\xC2\xA0" "42\xE2\x80\x83", "42"},
      {" abc ", "' abc '"},
      {"3.25", "d:3.25"},
      {"1e3", "d:1000"},
      {"1E-2", "d:0.01"},
      {"-0", "0"},
      {"-0.0", "d:-0"},
      {"9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"9223372036854775808", "d:9.22337203685478e+18"},
      {"+1", "'+1'"},
      {"01", "'01'"},
      {".5", "'.5'"},
      {"5.", "'5.'"},
      {"0x10", "'0x10'"},
      {"1 000", "'1 000'"},
      {"1", "1"},
      {"0", "0"},
      {"true", "true"},
      {"True", "true"},
      {"false", "false"},
      {"False", "false"},
      {"TRUE", "'TRUE'"},
      {"NaN", "d:nan"},
      {"#N/A", "d:nan"},
      {"#N/A N/A", "d:nan"},
      {"-nan", "d:nan"},
      {"n/a", "d:nan"},
      {"inf", "d:inf"},
      {"Inf", "d:inf"},
      {"-inf", "d:-inf"},
      {"-Inf", "d:-inf"},
      {" -inf ", "d:-inf"},
      {"Infinity", "'Infinity'"},
      {"NULL", "nil"},
      {"null", "nil"},
      {"nil", "nil"},
      {"Nil", "'Nil'"},
      {"", "nil"},
      {"   ", "nil"},
      {"\"\"", "nil"},
      {"\"NULL\"", "nil"},
      {"4\t2", "42"},
      {"a\x01" "b", "'ab'"},
      {"\xC3\xA9t\xC3\xA9", "'\xC3\xA9t\xC3\xA9'"},
  };
  for (const CellCase& c : cases) EXPECT_EQ(cell(c.text), c.value) << c.text;
}

TEST_F(CsvCellsTest, TrimmingRemovesWhiteSpaceAroundUnquotedStringsOnly) {
  // The spaces inside quotes count as content, so the same option that trims the bare text leaves
  // the quoted one alone.
  EXPECT_EQ(cell(" abc ", "", "trimWhitespace = true"), "'abc'");
  EXPECT_EQ(cell("\" abc \"", "", "trimWhitespace = true"), "' abc '");
  EXPECT_EQ(cell(" abc ", "type = \"string\"", "trimWhitespace = true"), "'abc'");
  EXPECT_EQ(cell(" abc ", "type = \"string\""), "' abc '");
  // A nil text is looked up in the trimmed text only when trimming.
  EXPECT_EQ(cell(" NULL ", "type = \"string\""), "' NULL '");
  EXPECT_EQ(cell(" NULL ", "type = \"string\"", "trimWhitespace = true"), "nil");
  // Numbers and booleans are read from the stripped text whatever the options.
  EXPECT_EQ(cell("\" true \"", "type = \"bool\""), "true");
  // Trimming is off here and the spaces are quoted, yet the conversion to int succeeds.
  EXPECT_EQ(cell("\" 7 \"", "type = \"int\""), "7");
}

TEST_F(CsvCellsTest, TypedColumnsConvertOrApplyTheirErrorPolicy) {
  struct TypedCase {
    const char* text;
    const char* column;
    const char* value;
  };
  // An int column maps infinity to 9223372036854775807 and its negative to -9223372036854775807,
  // one above the smallest integer; nan has no integer and is an error. Text like 7.0 is refused
  // for an int, whereas 7 in a double column remains an integer. Without a given default,
  // useDefaultError yields 0, nan or false by column type. A given default is returned as written,
  // not converted: true comes out of an int column. An untyped column has no default for empty
  // cells, so it yields nil.
  const TypedCase cases[] = {
      {"7", "type = \"int\"", "7"},
      {"7.0", "type = \"int\"", "nil"},
      {"inf", "type = \"int\"", "9223372036854775807"},
      {"-inf", "type = \"int\"", "-9223372036854775807"},
      {"Inf", "type = \"int\"", "9223372036854775807"},
      {"nan", "type = \"int\"", "nil"},
      {"true", "type = \"int\"", "nil"},
      {"x", "type = \"int\", errorValuePolicy = \"useDefaultError\"", "0"},
      {"x", "type = \"int\", errorValuePolicy = \"useDefaultError\", defaultErrorValue = -1", "-1"},
      {"x", "type = \"int\", errorValuePolicy = \"useDefaultError\", defaultErrorValue = true",
       "true"},
      {"7", "type = \"double\"", "7"},
      {"7.5", "type = \"double\"", "d:7.5"},
      {"nan", "type = \"double\"", "d:nan"},
      {"-Inf", "type = \"double\"", "d:-inf"},
      {"x", "type = \"double\"", "nil"},
      {"x", "type = \"double\", errorValuePolicy = \"useDefaultError\"", "d:nan"},
      {"x", "type = \"double\", errorValuePolicy = \"useDefaultError\", defaultErrorValue = 2",
       "2"},
      {"1", "type = \"bool\"", "true"},
      {"0", "type = \"bool\"", "false"},
      {"True", "type = \"bool\"", "true"},
      {"yes", "type = \"bool\"", "nil"},
      {"yes", "type = \"bool\", errorValuePolicy = \"useDefaultError\"", "false"},
      {"yes", "type = \"bool\", errorValuePolicy = \"useDefaultError\", defaultErrorValue = 1",
       "1"},
      {"42", "type = \"string\"", "'42'"},
      {"true", "type = \"string\"", "'true'"},
      {"NULL", "type = \"string\"", "nil"},
      {"", "type = \"string\", emptyValuePolicy = \"useDefaultEmpty\"", "''"},
      {"", "type = \"string\", emptyValuePolicy = \"useDefaultEmpty\", defaultEmptyValue = \"-\"",
       "'-'"},
      {"NULL", "type = \"string\", emptyValuePolicy = \"useDefaultEmpty\"", "''"},
      {"", "emptyValuePolicy = \"useDefaultEmpty\"", "nil"},
      {"", "type = \"int\", emptyValuePolicy = \"useDefaultEmpty\"", "0"},
      {"", "type = \"double\", emptyValuePolicy = \"useDefaultEmpty\"", "d:nan"},
      {"", "type = \"bool\", emptyValuePolicy = \"useDefaultEmpty\", defaultEmptyValue = true",
       "true"},
      // A failed conversion under setNil counts as an empty cell.
      {"x", "type = \"int\", emptyValuePolicy = \"useDefaultEmpty\", defaultEmptyValue = 5", "5"},
  };
  for (const TypedCase& c : cases) EXPECT_EQ(cell(c.text, c.column), c.value) << c.text << " / " << c.column;
}

TEST_F(CsvCellsTest, TheValueListsOfTheOptionsReplaceTheDefaults) {
  // An empty list switches the recognition off: with no nan words, NaN is plain text, while the
  // infinity words still work because each option replaces its own list.
  const CellCase noNan[] = {{"NaN", "'NaN'"}, {"nan", "'nan'"}, {"inf", "d:inf"}};
  for (const CellCase& c : noNan) EXPECT_EQ(cell(c.text, "", "nanValues = {}"), c.value) << c.text;
  EXPECT_EQ(cell("missing", "", "nanValues = {\"missing\"}"), "d:nan");
  EXPECT_EQ(cell("\xE2\x88\x9E", "", "infValues = {\"\xE2\x88\x9E\"}"), "d:inf");
  // The list names just the positive form; a leading '-' in the cell selects the negative one.
  EXPECT_EQ(cell("-\xE2\x88\x9E", "type = \"int\"", "infValues = {\"\xE2\x88\x9E\"}"),
            "-9223372036854775807");
  EXPECT_EQ(cell("inf", "", "infValues = {\"\xE2\x88\x9E\"}"), "'inf'");
  EXPECT_EQ(cell("yes", "", "trueValues = {\"yes\"}, falseValues = {\"no\"}"), "true");
  EXPECT_EQ(cell("no", "type = \"bool\"", "trueValues = {\"yes\"}, falseValues = {\"no\"}"),
            "false");
  // Once the lists are replaced, 1 no longer means true even in a bool column; the conversion
  // fails and the cell is nil.
  EXPECT_EQ(cell("1", "type = \"bool\"", "trueValues = {\"yes\"}, falseValues = {\"no\"}"),
            "nil");
  EXPECT_EQ(cell("true", "", "trueValues = {\"yes\"}"), "'true'");
  EXPECT_EQ(cell("-", "", "nilValues = {\"-\"}"), "nil");
  EXPECT_EQ(cell("NULL", "", "nilValues = {\"-\"}"), "'NULL'");
  // Only the values of a list map count, not its keys.
  EXPECT_EQ(cell("k", "", "nilValues = {k = \"v\"}"), "'k'");
  EXPECT_EQ(cell("v", "", "nilValues = {k = \"v\"}"), "nil");
}

TEST_F(CsvCellsTest, ADecimalCommaMakesDoublesButNeverIntegers) {
  // No `decimal` option is passed, so the comma is accepted as a result of the ';' delimiter. The
  // point keeps working beside it, as the next check shows.
  EXPECT_EQ(cell("2,5", "type = \"double\"", "", ";"), "d:2.5");
  EXPECT_EQ(cell("2.5", "type = \"double\"", "", ";"), "d:2.5");
  EXPECT_EQ(cell("2,5", "", "", ";"), "d:2.5");
  // The comma is a fraction mark and not a digit separator, so 2,5 is neither 2 nor 25 as an int;
  // it is an error, and the cell becomes nil.
  EXPECT_EQ(cell("2,5", "type = \"int\"", "", ";"), "nil");
  EXPECT_EQ(cell("1,5e1", "", "", ";"), "d:15");
  // The replacement is made in a copy: a cell that stays a String keeps its text.
  EXPECT_EQ(cell("a,b", "", "", ";"), "'a,b'");
  // An explicit point overrides the comma that ';' would bring, which leaves 2,5 as text.
  EXPECT_EQ(cell("2,5", "", "decimal = \".\"", ";"), "'2,5'");
  // A decimal of several bytes.
  EXPECT_EQ(cell("2\xD9\xAB" "5", "", "decimal = \"\xD9\xAB\""), "d:2.5");
}

TEST_F(CsvCellsTest, ThrowErrorPoliciesNameTheLineAndTheColumn) {
  // The bad cell is in the last of five lines, so the message must carry a position that is
  // neither the first line nor the first column. Option key 2 counts from 0, while the reported
  // column 3 counts from 1.
  setText("t", "1,2,3\n1,2,3\n1,2,3\n1,2,3\n1,2,x\n");
  EXPECT_EQ(errorOf("csv.deserialize(t, {headerRow = -1, columnOptions = {2: {type = \"int\", "
                    "errorValuePolicy = \"throwError\"}}})"),
            "Cannot parse integer value in CSV file (line 5, col 3).");
  setText("t", "x,yes");
  EXPECT_EQ(errorOf("csv.deserialize(t, {headerRow = -1, columnOptions = {1: {type = \"bool\", "
                    "errorValuePolicy = \"throwError\"}}})"),
            "Cannot parse boolean value in CSV file (line 1, col 2).");
  EXPECT_EQ(errorOf("csv.deserialize(t, {headerRow = -1, columnOptions = {1: {type = \"double\", "
                    "errorValuePolicy = \"throwError\"}}})"),
            "Cannot parse double value in CSV file (line 1, col 2).");
  // Unconvertible under setNil, then an empty cell under throwError.
  EXPECT_EQ(errorOf("csv.deserialize(t, {headerRow = -1, columnOptions = {1: {type = \"int\", "
                    "emptyValuePolicy = \"throwError\"}}})"),
            "Cannot parse empty value in CSV file (line 1, col 2).");
  setText("t", "a,b\n1,\n");
  EXPECT_EQ(errorOf("csv.deserialize(t, {columnOptions = {1: {emptyValuePolicy = \"throwError\"}}})"),
            "Cannot parse empty value in CSV file (line 2, col 2).");
  // The header line has no empty values.
  setText("t", "a,\n1,2\n");
  // The empty header cell sits in the column that throws on empty values, yet parsing succeeds.
  // Row keys start at 0 after the header.
  EXPECT_EQ(eval("csv.deserialize(t, {columnOptions = {1: {emptyValuePolicy = \"throwError\"}}}).rows"),
            "{0: {0: 1, 1: 2}}");
}

TEST_F(CsvCellsTest, InternedStringsAreSharedWithinAParse) {
  setText("t", "abc,abc\nabc,x\n");
  const HeldValue shared = value("csv.deserialize(t, {headerRow = -1, internStrings = true}).rows");
  const HeldValue own = value("csv.deserialize(t, {headerRow = -1}).rows");
  // Returns the reference stored in a cell, so the checks below compare objects rather than texts.
  const auto at = [](const HeldValue& rows, std::int64_t r, std::int64_t c) {
    const VMap& row = *VMap::fromValue(VMap::fromValue(rows.get())->get(Value::fromInt(r)));
    return row.get(Value::fromInt(c)).asReference();
  };
  EXPECT_EQ(at(shared, 0, 0), at(shared, 0, 1));
  // Sharing reaches across rows, not just within one line.
  EXPECT_EQ(at(shared, 0, 0), at(shared, 1, 0));
  // Without the option, equal texts are separate String objects. The last check confirms that the
  // content is still "abc", so the difference is one of identity alone.
  EXPECT_NE(at(own, 0, 0), at(own, 0, 1));
  EXPECT_EQ(static_cast<VString*>(at(own, 1, 0))->view(), "abc");
}

}  // namespace csv_cells_test
}  // namespace vorlan
