/*
 * Checks the csv reader from two sides. Most tests go through script expressions: the text is
 * stored in a global of the program module, csv.deserialize reads it with an option map, and the
 * result comes back as one described string or an error message. The last two tests build
 * CsvParser in C++ on a string reader and call it step by step. The globals live in the fixture,
 * which gtest builds anew for each test, so calls within one test overwrite each other's globals
 * while separate tests share none.
 */
#include "modeler/modules/CsvParser.h"

#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "modeler/modules/CsvTestSupport.h"
#include "modeler/modules/IoModule.h"
#include "modeler/modules/ModuleTestSupport.h"
#include "modeler/modules/TextReaders.h"
#include "modeler/runtime/VMap.h"

namespace vorlan {
namespace csv_parser_test {

using csv_test::CsvFixture;

class CsvParserTest : public CsvFixture {
 protected:
  // The rows and the column names of `text` read with the option map
  // `options`, as "<rows> names <names>", or the error message.
  std::string table(std::string_view text, std::string_view options = "{}") {
    // The text goes through a global, so its quotes and line breaks need no escaping. The options
    // are spliced into the expression as source and are unescaped twice, first by C++ and then by
    // the script.
    setText("t", text);
    const std::string error = assign("c", "csv.deserialize(t, " + std::string(options) + ")");
    // When the call fails, assign() leaves c as it was, so going on would describe the table of
    // the case before.
    if (!error.empty()) return error;
    return eval("c.rows") + " names " + eval("c.colNames");
  }
};

// One input with its options and the expected return of table(). The members are bare pointers, so
// a text ends at its first zero byte, and a std::string behind c_str() must outlive the case.
struct TableCase {
  const char* text;
  const char* options;
  // Holds a described table or an error message, since table() returns both in the same way.
  const char* table;
};

TEST_F(CsvParserTest, LinesAndFields) {
  // The descriptions carry types: 1 is an int, 'a' a String. An empty cell leaves no entry, so
  // a,,c has only the keys 0 and 2. Row keys count the rows kept, not the lines: with the empty
  // line skipped, 3,4 is row 1, and with skipEmptyLines = false it is row 2. After a closing
  // quote, white space is ignored, while other text replaces the quoted part, so "abc"x reads as
  // x.
  const TableCase cases[] = {
      {"a,b\n1,2\n3,4", "{}", "{0: {0: 1, 1: 2}, 1: {0: 3, 1: 4}} names {0: 'a', 1: 'b'}"},
      {"a,b\n1,2\n3,4\n", "{}", "{0: {0: 1, 1: 2}, 1: {0: 3, 1: 4}} names {0: 'a', 1: 'b'}"},
      // A final line end adds no row, whatever the empty policy of column 0.
      {"a,b\n1,2\n",
       "{columnOptions = {0: {type = \"int\", emptyValuePolicy = \"useDefaultEmpty\"}}}",
       "{0: {0: 1, 1: 2}} names {0: 'a', 1: 'b'}"},
      {"a,b\n1,2\n", "{columnOptions = {0: {emptyValuePolicy = \"throwError\"}}}",
       "{0: {0: 1, 1: 2}} names {0: 'a', 1: 'b'}"},
      // LF, CR LF and a lone CR end lines.
      {"1,2\r\n3,4\n5,6\r7,8", "{headerRow = -1}",
       "{0: {0: 1, 1: 2}, 1: {0: 3, 1: 4}, 2: {0: 5, 1: 6}, 3: {0: 7, 1: 8}} names {}"},
      {"1,2\r\r3,4", "{headerRow = -1}", "{0: {0: 1, 1: 2}, 1: {0: 3, 1: 4}} names {}"},
      {"1,2\r\r3,4", "{headerRow = -1, skipEmptyLines = false}",
       "{0: {0: 1, 1: 2}, 1: {}, 2: {0: 3, 1: 4}} names {}"},
      {"a,,c", "{headerRow = -1}", "{0: {0: 'a', 2: 'c'}} names {}"},
      {"x,y,z\n,,\n1,2,3", "{headerRow = -1}",
       "{0: {0: 'x', 1: 'y', 2: 'z'}, 1: {0: 1, 1: 2, 2: 3}} names {}"},
      {"x,y,z\n,,\n1,2,3", "{headerRow = -1, skipEmptyLines = false}",
       "{0: {0: 'x', 1: 'y', 2: 'z'}, 1: {}, 2: {0: 1, 1: 2, 2: 3}} names {}"},
      {"x,y,z\n,,\n", "{headerRow = -1, skipEmptyLines = false, columnOptions = {1: {type = "
       "\"string\", emptyValuePolicy = \"useDefaultEmpty\"}}}",
       // The column options make the width 2.
       "{0: {0: 'x', 1: 'y'}, 1: {1: ''}} names {}"},
      {"", "{}", "{} names {}"},
      {"\n\n", "{headerRow = -1}", "{} names {}"},
      {"a,b", "{}", "{} names {0: 'a', 1: 'b'}"},
      // Quotes.
      {"\"x,\"\"y\"\"\r\nz\",2", "{headerRow = -1}", "{0: {0: 'x,\"y\"\r\nz', 1: 2}} names {}"},
      {"\"abc\"  ,1", "{headerRow = -1}", "{0: {0: 'abc', 1: 1}} names {}"},
      {"\"abc\"x,1", "{headerRow = -1}", "{0: {0: 'x', 1: 1}} names {}"},
      {"  \"abc\",1", "{headerRow = -1}", "{0: {0: 'abc', 1: 1}} names {}"},
      {"\"\",\"\"\"\"", "{headerRow = -1}", "{0: {1: '\"'}} names {}"},
      {"\"a\" \"b\",1", "{headerRow = -1}", "{0: {0: 'b', 1: 1}} names {}"},
      {"a\"b,1", "{headerRow = -1}", "{0: {0: 'a\"b', 1: 1}} names {}"},
      {"\"a\\\"b\"", "{headerRow = -1, escape = \"\\\\\"}", "{0: {0: 'a\"b'}} names {}"},
      {"\"a\\b\",1", "{headerRow = -1, escape = \"\\\\\"}", "{0: {0: 'b\"', 1: 1}} names {}"},
      {"'a\"'b',c", "{headerRow = -1, quote = \"'\"}", "{0: {0: 'a'b', 1: 'c'}} names {}"},
      {"'x,y',1", "{headerRow = -1, quote = \"'\"}", "{0: {0: 'x,y', 1: 1}} names {}"},
      // Control characters vanish from plain fields.
      {"a\tb,1", "{headerRow = -1, delimiter = \",\"}", "{0: {0: 'ab', 1: 1}} names {}"},
      {"x\t \ty", "{headerRow = -1, delimiter = \"\\t\"}", "{0: {0: 'x', 2: 'y'}} names {}"},
      {"\"a\tb\",1", "{headerRow = -1}", "{0: {0: 'a\tb', 1: 1}} names {}"},
  };
  // EXPECT lets the remaining cases run after a failure. The text and options are printed because
  // the cases have no names.
  for (const TableCase& c : cases) EXPECT_EQ(table(c.text, c.options), c.table) << c.text << " " << c.options;
}

TEST_F(CsvParserTest, AQuotedFieldLeftOpenRaisesItsPosition) {
  EXPECT_EQ(table("\"abc", "{headerRow = -1}"), "Unexpected end of input in CSV (line 1, col 1).");
  EXPECT_EQ(table("a,b\n1,\"x\ny", "{}"), "Unexpected end of input in CSV (line 2, col 2).");
  // A quoted line break belongs to its line.
  EXPECT_EQ(table("\"a\nb\",1\nx,y\n",
                  "{headerRow = -1, columnOptions = {1: {type = \"int\", errorValuePolicy = "
                  "\"throwError\"}}}"),
            "Cannot parse integer value in CSV file (line 2, col 2).");
}

TEST_F(CsvParserTest, TheDelimiterIsDetectedFromTheFirstBlock) {
  // The expected values show the decimal at work: with "," as decimal, 1,5 becomes the double
  // d:1.5, and with "." it is no number and stays the String '1,5'. A text without a delimiter,
  // such as ab, gives a single column.
  const TableCase cases[] = {
      {"a;b;c\n1;2;3\n", "{}", "{0: {0: 1, 1: 2, 2: 3}} names {0: 'a', 1: 'b', 2: 'c'}"},
      // ";" makes the decimal "," unless one is given.
      {"a;b\n1,5;2\n", "{}", "{0: {0: d:1.5, 1: 2}} names {0: 'a', 1: 'b'}"},
      {"a;b\n1,5;2\n", "{decimal = \".\"}", "{0: {0: '1,5', 1: 2}} names {0: 'a', 1: 'b'}"},
      {"a;b\n1,5;2\n", "{delimiter = \";\"}", "{0: {0: d:1.5, 1: 2}} names {0: 'a', 1: 'b'}"},
      {"a|b\n1|2\n", "{}", "{0: {0: 1, 1: 2}} names {0: 'a', 1: 'b'}"},
      {"a\tb\n1\t2\n", "{}", "{0: {0: 1, 1: 2}} names {0: 'a', 1: 'b'}"},
      {"ab\n12\n", "{}", "{0: {0: 12}} names {0: 'ab'}"},
      {"a,b\n1,2,3\n", "{}", "{0: {0: 1, 1: 2}} names {0: 'a', 1: 'b'}"},
      // A given delimiter is not detected.
      {"a;b\n1;2\n", "{delimiter = \",\"}", "{0: {0: '1;2'}} names {0: 'a;b'}"},
  };
  for (const TableCase& c : cases) EXPECT_EQ(table(c.text, c.options), c.table) << c.text << " " << c.options;
}

TEST_F(CsvParserTest, HeaderNamesAndGeneratedNames) {
  // An empty header cell at column n is named "Unnamed: n", with " (1)", " (2)" and so on added
  // while that name is taken. Names written in the header come first, even from later columns: in
  // the header ,Unnamed: 0,Unnamed: 0 (1) column 0 becomes 'Unnamed: 0 (2)'. A written name that
  // occurs twice is an error. skipLines holds line numbers from 0, and headerRow counts the lines
  // left after skipping. Lines above the header are not parsed for quotes, so an open quote there
  // swallows nothing.
  const TableCase cases[] = {
      {"a,a\n", "{}", "The column name a cannot be used twice."},
      {"a,,b\n1,2,3", "{}", "{0: {0: 1, 1: 2, 2: 3}} names {0: 'a', 1: 'Unnamed: 1', 2: 'b'}"},
      {"Unnamed: 1,,\n", "{}",
       "{} names {0: 'Unnamed: 1', 1: 'Unnamed: 1 (1)', 2: 'Unnamed: 2'}"},
      {"Unnamed: 1,Unnamed: 1 (1),\n", "{}",
       "{} names {0: 'Unnamed: 1', 1: 'Unnamed: 1 (1)', 2: 'Unnamed: 2'}"},
      {",Unnamed: 0,Unnamed: 0 (1)\n", "{}",
       "{} names {0: 'Unnamed: 0 (2)', 1: 'Unnamed: 0', 2: 'Unnamed: 0 (1)'}"},
      {"a,b,\n1,2,3,4", "{}", "{0: {0: 1, 1: 2, 2: 3}} names {0: 'a', 1: 'b', 2: 'Unnamed: 2'}"},
      {"1,NULL, x \n5", "{}", "{0: {0: 5}} names {0: '1', 1: 'Unnamed: 1', 2: ' x '}"},
      {" x ,y\n", "{trimWhitespace = true}", "{} names {0: 'x', 1: 'y'}"},
      {"x\ny\na,b\n1,2", "{headerRow = 2}", "{0: {0: 1, 1: 2}} names {0: 'a', 1: 'b'}"},
      {"x\na,b\n1,2", "{skipLines = {0}}", "{0: {0: 1, 1: 2}} names {0: 'a', 1: 'b'}"},
      {"x\ny\na,b\n1,2", "{skipLines = {0, 1}}", "{0: {0: 1, 1: 2}} names {0: 'a', 1: 'b'}"},
      {"a,b\nc,d\n1,2\nx\n3,4", "{headerRow = 1, skipLines = {3}}",
       "{0: {0: 1, 1: 2}, 1: {0: 3, 1: 4}} names {0: 'c', 1: 'd'}"},
      {"\"q\na,b\n1,2", "{headerRow = 1}", "{0: {0: 1, 1: 2}} names {0: 'a', 1: 'b'}"},
      {"z\na,b\n1,2", "{}", "{0: {0: 'a'}, 1: {0: 1}} names {0: 'z'}"},
      {"1,2\n3,4,5\n6", "{headerRow = -1}",
       "{0: {0: 1, 1: 2}, 1: {0: 3, 1: 4}, 2: {0: 6}} names {}"},
      // Names from the column options, then from the header.
      {"a,b\n1,2", "{columnOptions = {1: {name = \"B\"}}}",
       "{0: {0: 1, 1: 2}} names {0: 'a', 1: 'B'}"},
      {"B,x\n1,2", "{columnOptions = {1: {name = \"B\"}}}", "The column name B cannot be used twice."},
      {"a\n1", "{columnOptions = {3: {}}}",
       "{0: {0: 1}} names {0: 'a', 1: 'Unnamed: 1', 2: 'Unnamed: 2', 3: 'Unnamed: 3'}"},
      {"1,2\n", "{headerRow = -1, columnOptions = {3: {name = \"d\"}}}",
       "{0: {0: 1, 1: 2}} names {3: 'd'}"},
      {"1,2\n", "{headerRow = -1, columnOptions = {0: {name = \"p\"}, 1: {name = \"p\"}}}",
       "The column name p cannot be used twice."},
  };
  for (const TableCase& c : cases) EXPECT_EQ(table(c.text, c.options), c.table) << c.text << " " << c.options;
}

TEST_F(CsvParserTest, LongAndShortLinePolicies) {
  // The long line stands between two that fit, so each case also shows that reading goes on
  // normally after it.
  const std::string longText = "a,b\n1,2\n1,2,3\n4,5";
  const std::string shortText = "a,b,c\n1\n7,8,9";
  // Line numbers in the messages include the header line. Empty fields at the end count towards
  // the length, so 1,2,, has 4 values. With addMissingCols the table gains a column, but rows
  // already read are not filled up. In the case of width 4, column 1 is an empty field and takes
  // the int default 0, while column 3 is missing from the line and takes its given default 8.
  const TableCase cases[] = {
      {longText.c_str(), "{}", "{0: {0: 1, 1: 2}, 1: {0: 1, 1: 2}, 2: {0: 4, 1: 5}} names {0: 'a', 1: 'b'}"},
      {longText.c_str(), "{longLinePolicy = \"addMissingCols\"}",
       "{0: {0: 1, 1: 2}, 1: {0: 1, 1: 2, 2: 3}, 2: {0: 4, 1: 5}} names {0: 'a', 1: 'b', 2: "
       "'Unnamed: 2'}"},
      {longText.c_str(), "{longLinePolicy = \"skipLine\"}",
       "{0: {0: 1, 1: 2}, 1: {0: 4, 1: 5}} names {0: 'a', 1: 'b'}"},
      {longText.c_str(), "{longLinePolicy = \"throwError\"}",
       "Line 3 is too long. Expected 2 values but got 3."},
      {"1,2\n1,2,,\n", "{headerRow = -1, longLinePolicy = \"throwError\"}",
       "Line 2 is too long. Expected 2 values but got 4."},
      {shortText.c_str(), "{}", "{0: {0: 1}, 1: {0: 7, 1: 8, 2: 9}} names {0: 'a', 1: 'b', 2: 'c'}"},
      {shortText.c_str(),
       "{columnOptions = {2: {type = \"string\", emptyValuePolicy = \"useDefaultEmpty\"}}}",
       "{0: {0: 1, 2: ''}, 1: {0: 7, 1: 8, 2: '9'}} names {0: 'a', 1: 'b', 2: 'c'}"},
      {shortText.c_str(), "{shortLinePolicy = \"skipLine\"}",
       "{0: {0: 7, 1: 8, 2: 9}} names {0: 'a', 1: 'b', 2: 'c'}"},
      {shortText.c_str(), "{shortLinePolicy = \"throwError\"}",
       "Line 2 is too short. Expected 3 values but got 1."},
      {shortText.c_str(), "{columnOptions = {1: {emptyValuePolicy = \"throwError\"}}}",
       "Cannot parse empty value in CSV file (line 2, col 2)."},
      // Width 4, line 1,,3: three fields; only column 3 is filled.
      {"a,b,c,d\n1,,3",
       "{columnOptions = {1: {type = \"int\", emptyValuePolicy = \"useDefaultEmpty\"}, 2: {type = "
       "\"int\", emptyValuePolicy = \"useDefaultEmpty\", defaultEmptyValue = 9}, 3: {type = "
       "\"int\", emptyValuePolicy = \"useDefaultEmpty\", defaultEmptyValue = 8}}}",
       "{0: {0: 1, 1: 0, 2: 3, 3: 8}} names {0: 'a', 1: 'b', 2: 'c', 3: 'd'}"},
      // A line of empty fields counts no field.
      {"a,b\n,\n", "{skipEmptyLines = false, shortLinePolicy = \"throwError\"}",
       "Line 2 is too short. Expected 2 values but got 0."},
  };
  for (const TableCase& c : cases) EXPECT_EQ(table(c.text, c.options), c.table) << c.text << " " << c.options;
}

TEST_F(CsvParserTest, TextBeyondOneBufferIsReadWhole) {
  // Three-byte characters, so that buffer ends fall inside characters.
  std::string text = "k,v\n";
  // Lines take 9 to 13 bytes as the number grows, which shifts the characters against any fixed
  // buffer size.
  for (int i = 0; i < 20000; ++i) text += "\xE6\x97\xA5" + std::to_string(i) + ",\xE2\x82\xAC\n";
  const std::string big(100000, 'q');
  // Row 20000: a quoted field of 100000 + 1 + 100000 characters, with the line break kept inside
  // it.
  text += "\"" + big + "\n" + big + "\",end\n";
  // Row 20001: a plain field of 70000 + 1 + 70000 characters, as the two-byte character counts
  // once and the control byte is dropped.
  text += std::string(70000, 'p') + "\x01\xC3\xA9" + std::string(70000, 'p') + ",tail\n";
  setText("t", text);
  ASSERT_EQ(assign("c", "csv.deserialize(t)"), "");
  // 20000 short rows and the two long ones; the header line is not a row. ASSERT stops here
  // because the checks below index into these rows.
  ASSERT_EQ(eval("c.nbRows"), "20002");
  EXPECT_EQ(eval("c.rows[20001][0].length()"), "140001");  // the control byte dropped
  EXPECT_EQ(eval("c.rows[20001][1]"), "'tail'");
  // The literal is split after \xA5 because a hex escape takes in all hex digits that follow it,
  // here the digits of 19999.
  EXPECT_EQ(eval("c.rows[19999]"), "{0: '\xE6\x97\xA5" "19999', 1: '\xE2\x82\xAC'}");
  EXPECT_EQ(eval("c.rows[20000][0].length()"), "200001");
  EXPECT_EQ(eval("c.rows[20000][1]"), "'end'");

  // The same through a file read as UTF-8.
  module_test::TemporaryDirectory dir("csvparser");
  const std::string path = dir.path("big.csv");
  module_test::writeFile(path, text);
  setText("p", path);
  // Here the bytes pass through a charset decoder first, and the row and character counts must
  // come out the same.
  ASSERT_EQ(assign("f", "csv.parse(p, charset.lookup(\"utf-8\"))"), "");
  ASSERT_EQ(eval("f.nbRows"), "20002");
  EXPECT_EQ(eval("f.rows[20001][0].length()"), "140001");
  EXPECT_EQ(eval("f.rows[12345]"), "{0: '\xE6\x97\xA5" "12345', 1: '\xE2\x82\xAC'}");
  EXPECT_EQ(eval("f.rows[20000][0].length()"), "200001");
}

TEST_F(CsvParserTest, ManyLinesToSkip) {
  std::string text;
  // The script gets a reference to this very map, and the RefPtr holds it for the whole test.
  const RefPtr<VMap> skip(modeler.coreModule().newMap());
  for (std::int64_t i = 0; i < 60000; ++i) {
    text += std::to_string(i) + "\n";
    // Skips two lines of three, 40000 in all. Line n stays when 59999 - n is a multiple of 3,
    // which gives 2, 5, 8 up to 59999.
    if (i % 3 != 0) skip->add(Value::fromInt(60000 - 1 - i));  // in no order
  }
  setGlobal("skip", Value::fromReference(skip.get()));
  setText("t", text);
  ASSERT_EQ(assign("c", "csv.deserialize(t, {headerRow = -1, skipLines = skip})"), "");
  EXPECT_EQ(eval("c.nbRows"), "20000");
  EXPECT_EQ(eval("c.rows[0]"), "{0: 2}");  // 59999 - 2 is a multiple of 3
  EXPECT_EQ(eval("c.rows[19999]"), "{0: 59999}");
  // A reader sees the list as it is at each line.
  ASSERT_EQ(assign("few", "{1}"), "");
  ASSERT_EQ(assign("r", "csv.readString(\"0\\n1\\n2\\n3\\n4\", {headerRow = -1, skipLines = few})"), "");
  EXPECT_EQ(eval("r.nextRow()"), "{0: 0}");
  EXPECT_EQ(eval("r.nextRow()"), "{0: 2}");
  ASSERT_EQ(assign("ignored", "few.add(3)"), "");
  EXPECT_EQ(eval("r.nextRow()"), "{0: 4}");
}

TEST_F(CsvParserTest, TheParserCanBeDrivenFromNativeCode) {
  // The parser is declared after the text, the reader and the options, so it is destroyed before
  // them.
  const RefPtr<VString> text(modeler.coreModule().newString("a;b\n1;2\n3;4\n"));
  const RefPtr<VStringReader> reader(getIoModule(modeler).newStringReader(*text));
  const CsvOptions options(modeler);
  CsvParser parser(*reader, options);
  // The start sequence ran: detection, the decimal rule, the header.
  EXPECT_EQ(parser.options().delimiter(), U';');
  EXPECT_EQ(parser.options().decimal(), U',');
  EXPECT_FALSE(options.delimiterGiven());  // the caller's record is untouched
  EXPECT_EQ(parser.expectedColumns(), 2);
  EXPECT_EQ(csv_test::describe(modeler, Value::fromReference(&parser.names())), "{0: 'a', 1: 'b'}");
  // Building the parser consumed the header line only; data rows are read by nextRow(), which
  // returns each row and also adds it to rows().
  EXPECT_EQ(parser.rows().count(), 0);
  EXPECT_EQ(csv_test::describe(modeler, parser.nextRow()), "{0: 1, 1: 2}");
  EXPECT_EQ(parser.rows().count(), 1);
  EXPECT_EQ(csv_test::describe(modeler, parser.nextRow()), "{0: 3, 1: 4}");
  EXPECT_EQ(csv_test::describe(modeler, parser.nextRow()), "nil");
  // Asking again after the end must give nil once more and add no row, as the count below
  // confirms.
  EXPECT_EQ(csv_test::describe(modeler, parser.nextRow()), "nil");
  EXPECT_EQ(parser.rows().count(), 2);
}

TEST_F(CsvParserTest, CellConversionWorksOnTheCellBuffer) {
  const RefPtr<VString> text(modeler.coreModule().newString(""));
  const RefPtr<VStringReader> reader(getIoModule(modeler).newStringReader(*text));
  CsvOptions options(modeler);
  // Must be set before the parser is built, because the constructor already looks for the header.
  options.setHeaderRow(-1);
  CsvParser parser(*reader, options);
  const auto convert = [&](std::string_view bytes, bool quoted) {
    parser.setCell(bytes, 3, 1);
    parser.convertField(quoted);
    return csv_test::describe(modeler, parser.pendingValue());
  };
  EXPECT_EQ(convert("12", false), "12");
  EXPECT_EQ(convert("", false), "nil");
  EXPECT_EQ(convert(" a ", true), "' a '");
  // Quotes do not keep a cell from being converted: a quoted false is still a bool.
  EXPECT_EQ(convert("false", true), "false");
  // These options are handed straight to the policy methods and are not part of the parser's own
  // options.
  CsvColumnOptions throwing;
  throwing.type = CsvColumnType::Double;
  throwing.errorValuePolicy = CsvValuePolicy::ThrowError;
  throwing.emptyValuePolicy = CsvValuePolicy::ThrowError;
  // The position comes from the last setCell(), made by the convert() calls above, so this check
  // must follow one of them.
  EXPECT_EQ(module_test::messageOf([&] { parser.applyErrorPolicy(throwing); }),
            "Cannot parse double value in CSV file (line 4, col 2).");
  EXPECT_EQ(module_test::messageOf([&] { parser.emptyValue(throwing); }),
            "Cannot parse empty value in CSV file (line 4, col 2).");
}

}  // namespace csv_parser_test
}  // namespace vorlan
