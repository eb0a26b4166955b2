/*
 * Runs small programs that use the csv module and checks the text of their results or the message
 * of their failures. Input reaches a program through a global: setText puts a text there, while
 * file() writes a file to disk and puts in its path, which csv.parse and csv.read then open. Some
 * tests look at whole tables, others at readers that hand out one row per call. Such a reader
 * stays in the global r, with its position and its failure, from one eval to the next, so the
 * order of statements within a test matters.
 */
#include "modeler/modules/CsvModule.h"

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "modeler/modules/CsvTestSupport.h"
#include "modeler/modules/ModuleTestSupport.h"
#include "modeler/modules/TextReaders.h"

namespace vorlan {
namespace csv_module_test {

using csv_test::CsvFixture;

class CsvModuleTest : public CsvFixture {
 protected:
  // A file of the temporary directory holding `bytes`; its path is set as
  // the String global `name`.
  std::string file(std::string_view name, std::string_view bytes) {
    // One name serves on both sides: file("f", ...) writes f.csv in the directory and sets the
    // global f, so that a program can say csv.parse(f).
    const std::string path = dir.path(std::string(name) + ".csv");
    module_test::writeFile(path, bytes);
    setText(name, path);
    return path;
  }

  // gtest builds a new fixture object for each test, so each test has its own directory object and
  // can use a name such as f again.
  module_test::TemporaryDirectory dir{"csv"};
};

// The number of descriptors this process has open.
std::size_t openDescriptors() {
  // Listing the directory takes a descriptor of its own, which is counted too. The offset is the
  // same at each call, so compare two results with each other and do not read one as an absolute
  // number.
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++n;
  }
  return n;
}

// A program expression and the full message its evaluation must raise.
struct MessageCase {
  const char* expression;
  const char* message;
};

TEST_F(CsvModuleTest, GlobalsAreTheTwoClassesThenTheFourFunctions) {
  CsvModule& csv = getCsvModule(modeler);
  const char* names[] = {"CsvContent", "CsvReader", "parse", "deserialize", "read", "readString"};
  // An ASSERT, because the loop below indexes up to 5 and must not run on a shorter list. The
  // position in names is the index under which the module gives out the global.
  ASSERT_EQ(csv.globalCount(), 6u);
  for (std::uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(csv.globalName(i)->view(), names[i]) << i;
    EXPECT_EQ(csv.globalFlags(i), kGlobalReadOnly) << i;
  }
  EXPECT_EQ(csv.contentClass().name(), "csv.CsvContent");
  EXPECT_EQ(csv.readerClass().name(), "csv.CsvReader");
  EXPECT_TRUE(csv.contentClass().isFinal());
  EXPECT_TRUE(csv.readerClass().isFinal());
  EXPECT_EQ(csv.contentClass().superClass(), nullptr);
  EXPECT_EQ(eval("typeof csv.deserialize(\"a\")"), "object type");
}

TEST_F(CsvModuleTest, ParseOfAFileGivesTheTableByRowsAndByColumns) {
  file("f", "a,b\n1,2\n");
  // c is program text and not a value, so each eval below opens and parses the file anew. The
  // header line is no row: two lines of input give nbRows 1, and row 0 is the line "1,2".
  const std::string c = "csv.parse(f)";
  EXPECT_EQ(eval(c + ".colNames"), "{0: 'a', 1: 'b'}");
  EXPECT_EQ(eval(c + ".nbCols"), "2");
  EXPECT_EQ(eval(c + ".nbRows"), "1");
  EXPECT_EQ(eval(c + ".rows"), "{0: {0: 1, 1: 2}}");
  EXPECT_EQ(eval(c + ".cols"), "{0: {0: 1}, 1: {0: 2}}");
  EXPECT_EQ(eval(c + ".colsByName"), "{'a': {0: 1}, 'b': {0: 2}}");
  EXPECT_EQ(eval(c + ".rowsByColName"), "{0: {'a': 1, 'b': 2}}");
}

TEST_F(CsvModuleTest, DeserializeAndReadStringGiveTheSameTable) {
  setText("t", "a,b\n1,2\n");
  EXPECT_EQ(eval("csv.deserialize(t).rows"), "{0: {0: 1, 1: 2}}");
  EXPECT_EQ(eval("csv.deserialize(t).colsByName"), "{'a': {0: 1}, 'b': {0: 2}}");
  // With headerRow = -1 no line is taken as header, so the names become row 0 and the numbers move
  // to row 1.
  EXPECT_EQ(eval("csv.deserialize(t, {headerRow = -1}).rows"), "{0: {0: 'a', 1: 'b'}, 1: {0: 1, 1: 2}}");
  ASSERT_EQ(assign("r", "csv.readString(t)"), "");
  EXPECT_EQ(eval("typeof r == csv.CsvReader"), "true");
  EXPECT_EQ(eval("r.colNames"), "{0: 'a', 1: 'b'}");
  EXPECT_EQ(eval("r.rowNumber"), "0");
  EXPECT_EQ(eval("r.nextRow()"), "{0: 1, 1: 2}");
  EXPECT_EQ(eval("r.rowNumber"), "1");
  // The end is a lasting state: further calls give nil again, and rowNumber stays at 1 because it
  // counts rows handed out, not calls.
  EXPECT_EQ(eval("r.nextRow()"), "nil");
  EXPECT_EQ(eval("r.nextRow()"), "nil");
  EXPECT_EQ(eval("r.rowNumber"), "1");
  ASSERT_EQ(assign("r", "csv.readString(t, {headerRow = -1})"), "");
  // Reading the method as a property works even without column names; it is the call that needs
  // them, as MembersByNameNeedColumnNames shows.
  EXPECT_EQ(eval("r.nextRowByColName"), "object BuiltinFunction");
  EXPECT_EQ(eval("r.nextRow()"), "{0: 'a', 1: 'b'}");
  // Here the text is a literal inside the program, so the C++ source writes \\n and the program
  // turns it into a line break. The last line has one field for two columns; under the default
  // short line policy the missing cell is left out of the row, hence {'x': 3}.
  ASSERT_EQ(assign("r", "csv.readString(\"x,y\\n1,2\\n3\")"), "");
  EXPECT_EQ(eval("r.nextRowByColName()"), "{'x': 1, 'y': 2}");
  EXPECT_EQ(eval("r.nextRowByColName()"), "{'x': 3}");
  EXPECT_EQ(eval("r.nextRowByColName()"), "nil");
  EXPECT_EQ(eval("r.rowNumber"), "2");
  EXPECT_EQ(eval("typeof csv.deserialize(t) == csv.CsvContent"), "true");
}

TEST_F(CsvModuleTest, PropertiesHandOutTheSameMapsEveryTime) {
  setText("t", "a,b\n1,2\n3,4\n");
  ASSERT_EQ(assign("c", "csv.deserialize(t)"), "");
  for (const char* property : {"colNames", "rows", "cols", "colsByName", "rowsByColName"}) {
    const HeldValue first = value(std::string("c.") + property);
    const HeldValue second = value(std::string("c.") + property);
    // Compares the references and not the contents: two equal maps built separately would fail
    // here.
    EXPECT_EQ(first.get().asReference(), second.get().asReference()) << property;
  }
  // What a program changes in them, later reads return.
  ASSERT_EQ(assign("rows", "c.rows"), "");
  EXPECT_EQ(eval("rows.count()"), "2");
  ASSERT_EQ(assign("x", "rows.add(7)"), "");
  // nbRows follows the live rows map, so the added 7 counts although it is no row: 2 + 1 = 3.
  EXPECT_EQ(eval("c.nbRows"), "3");
  // The views were built at their first read, above, and are kept.
  EXPECT_EQ(eval("c.cols"), "{0: {0: 1, 1: 3}, 1: {0: 2, 1: 4}}");
  EXPECT_EQ(eval("c.rowsByColName"), "{0: {'a': 1, 'b': 2}, 1: {'a': 3, 'b': 4}}");
  // Built after changes, they see them; a value that is no row has no cells.
  ASSERT_EQ(assign("c", "csv.deserialize(t)"), "");
  // The two additions get the keys 2 and 3. Key 2 holds the number 7 and adds no cell to a column,
  // while key 3 gives column 1 the entry 3: 5, so row keys in a column can have gaps.
  ASSERT_EQ(assign("y", "c.rows.add(7)"), "");
  ASSERT_EQ(assign("y", "c.rows.add({1: 5})"), "");
  EXPECT_EQ(eval("c.cols"), "{0: {0: 1, 1: 3}, 1: {0: 2, 1: 4, 3: 5}}");
  EXPECT_EQ(eval("c.rowsByColName"), "{0: {'a': 1, 'b': 2}, 1: {'a': 3, 'b': 4}, 2: {}, 3: {'b': 5}}");
  EXPECT_EQ(eval("c.colsByName"), "{'a': {0: 1, 1: 3}, 'b': {0: 2, 1: 4, 3: 5}}");
}

TEST_F(CsvModuleTest, ColumnsWithoutNamesAreLeftOutOfTheViewsByName) {
  setText("t", "1,2,3\n,5\n");
  ASSERT_EQ(assign("c", "csv.deserialize(t, {headerRow = -1, columnOptions = {1: {name = \"b\"}, 2: {}}})"), "");
  // Once a name is given, nbCols counts the named columns: 1 here, although the first row has
  // three cells. Entry 2 is an empty record and names nothing.
  EXPECT_EQ(eval("c.nbCols"), "1");
  EXPECT_EQ(eval("c.colNames"), "{1: 'b'}");
  // The second line starts with an empty field and lacks its third. Both come out as nil under the
  // default policy, and a nil cell has no entry, so the row is {1: 5}.
  EXPECT_EQ(eval("c.rows"), "{0: {0: 1, 1: 2, 2: 3}, 1: {1: 5}}");
  EXPECT_EQ(eval("c.cols"), "{0: {0: 1}, 1: {0: 2, 1: 5}, 2: {0: 3}}");
  EXPECT_EQ(eval("c.colsByName"), "{'b': {0: 2, 1: 5}}");
  EXPECT_EQ(eval("c.rowsByColName"), "{0: {'b': 2}, 1: {'b': 5}}");
}

TEST_F(CsvModuleTest, MembersByNameNeedColumnNames) {
  const std::string message =
      "Cannot use this function because no column names have been found or provided.";
  setText("t", "1,,3\n4,5,6,7\n");
  ASSERT_EQ(assign("c", "csv.deserialize(t, {headerRow = -1})"), "");
  EXPECT_EQ(eval("c.colNames"), "{}");
  EXPECT_EQ(eval("c.nbCols"), "2");  // the entries of the first row
  EXPECT_EQ(eval("c.nbRows"), "2");
  // The first line fixes the width at three fields, so the fourth field of the second line, 7, is
  // dropped by the default long line policy. The width counts fields and nbCols entries, which is
  // why one is 3 and the other 2.
  EXPECT_EQ(eval("c.cols"), "{0: {0: 1, 1: 4}, 1: {1: 5}, 2: {0: 3, 1: 6}}");
  EXPECT_EQ(errorOf("c.colsByName"), message);
  EXPECT_EQ(errorOf("c.rowsByColName"), message);
  ASSERT_EQ(assign("r", "csv.readString(t, {headerRow = -1})"), "");
  // Unlike a failure inside a line, this refusal leaves the reader usable: the next call of
  // nextRow still gives the first row.
  EXPECT_EQ(errorOf("r.nextRowByColName()"), message);
  EXPECT_EQ(eval("r.rowNumber"), "0");  // nothing was read
  EXPECT_EQ(eval("r.nextRow()"), "{0: 1, 2: 3}");
  EXPECT_EQ(eval("csv.deserialize(\"\", {headerRow = -1}).nbCols"), "0");
}

TEST_F(CsvModuleTest, FilesAreDecodedWithTheirCharset) {
  file("f", "\xC3\xA9\n");
  // The two bytes are one character in UTF-8. Read with the default charset they become two, so
  // the length tells which charset was used without comparing the text itself.
  EXPECT_EQ(eval("csv.parse(f).colNames[0].length()"), "2");
  EXPECT_EQ(eval("csv.parse(f, charset.lookup(\"utf-8\")).colNames[0].length()"), "1");
  EXPECT_EQ(eval("csv.parse(f, charset.lookup(\"utf-8\")).colNames[0]"), "'\xC3\xA9'");
  // Options may directly follow the source, and the charset then keeps its default. With both
  // given, the charset comes first.
  EXPECT_EQ(eval("csv.parse(f, {headerRow = -1}).rows[0][0].length()"), "2");
  EXPECT_EQ(eval("csv.parse(f, charset.UTF_8, {headerRow = -1}).rows"), "{0: {0: '\xC3\xA9'}}");
  EXPECT_EQ(eval("csv.read(f).colNames[0].length()"), "2");
  EXPECT_EQ(eval("csv.read(f, charset.UTF_8).colNames[0].length()"), "1");
  EXPECT_EQ(eval("csv.read(f, {headerRow = -1}).nextRow()[0].length()"), "2");
  EXPECT_EQ(eval("csv.read(f, charset.UTF_8, {headerRow = -1}).nextRow()"), "{0: '\xC3\xA9'}");
  // Latin-1 bytes read as iso-8859-1 by default.
  file("g", "caf\xE9;x\n");
  // The delimiter is detected as ';' here. With a comma the whole line would be one name, ending
  // in ";x".
  EXPECT_EQ(eval("csv.parse(g).colNames[0]"), "'caf\xC3\xA9'");
}

TEST_F(CsvModuleTest, AStreamReaderIsReadFromItsPosition) {
  file("f", "skipped\na,b\n1,2\n");
  ASSERT_EQ(assign("s", "io.openRead(f)"), "");
  EXPECT_EQ(eval("s.readln()"), "'skipped'");
  EXPECT_EQ(eval("csv.parse(s).rows"), "{0: {0: 1, 1: 2}}");
  ASSERT_EQ(assign("s", "io.openRead(f)"), "");
  EXPECT_EQ(eval("csv.parse(s, {headerRow = 1}).colNames"), "{0: 'a', 1: 'b'}");
  ASSERT_EQ(assign("s", "io.openRead(f)"), "");
  ASSERT_EQ(assign("r", "csv.read(s, {skipLines = {0}})"), "");
  EXPECT_EQ(eval("r.nextRowByColName()"), "{'a': 1, 'b': 2}");
  ASSERT_EQ(assign("s", "io.openRead(f)"), "");
  ASSERT_EQ(assign("r", "csv.read(s)"), "");
  EXPECT_EQ(eval("r.colNames"), "{0: 'skipped'}");
}

TEST_F(CsvModuleTest, CallsMatchingNoFormRaiseTheNoOverloadError) {
  file("f", "a\n");
  // The functions pick a form by number and type of the arguments, and the message lists the types
  // in call order. A class itself counts as type, and charset and options in the wrong order match
  // no form.
  const MessageCase cases[] = {
      {"csv.parse(3)", "Cannot find an overloaded function for 'csv.parse' with 1 arguments of types: int"},
      {"csv.parse(io.StringReader)", "Cannot find an overloaded function for 'csv.parse' with 1 arguments of types: type"},
      {"csv.parse()", "Cannot find an overloaded function for 'csv.parse' with 0 arguments of types: "},
      {"csv.parse(f, 1)", "Cannot find an overloaded function for 'csv.parse' with 2 arguments of types: String, int"},
      {"csv.parse(f, {}, charset.UTF_8)",
       "Cannot find an overloaded function for 'csv.parse' with 3 arguments of types: String, Map, charset.Charset"},
      {"csv.parse(f, charset.UTF_8, {}, 1)",
       "Cannot find an overloaded function for 'csv.parse' with 4 arguments of types: String, charset.Charset, Map, int"},
      {"csv.read(1.5)", "Cannot find an overloaded function for 'csv.read' with 1 arguments of types: double"},
      {"csv.deserialize(f, charset.UTF_8)",
       "Cannot find an overloaded function for 'csv.deserialize' with 2 arguments of types: String, charset.Charset"},
      {"csv.deserialize(nil)", "Cannot find an overloaded function for 'csv.deserialize' with 1 arguments of types: nil"},
      {"csv.readString({})", "Cannot find an overloaded function for 'csv.readString' with 1 arguments of types: Map"},
      {"csv.readString(\"a\", {}, {})",
       "Cannot find an overloaded function for 'csv.readString' with 3 arguments of types: String, Map, Map"},
  };
  for (const MessageCase& c : cases) EXPECT_EQ(errorOf(c.expression), c.message) << c.expression;
  // A StringReader is not a StreamReader.
  setText("t", "a\n");
  ASSERT_EQ(assign("sr", "io.StringReader"), "");
  // The cast relies on setText having put a String in t. The reader is made through the IO module
  // in C++ and then replaces the class stored in sr.
  const HeldValue reader(Value::fromReference(getIoModule(modeler).newStringReader(
      *static_cast<VString*>(value("t").get().asReference()))));
  setGlobal("sr", reader.get());
  EXPECT_EQ(errorOf("csv.parse(sr)"),
            "Cannot find an overloaded function for 'csv.parse' with 1 arguments of types: io.StringReader");
  EXPECT_EQ(errorOf("csv.read(sr, {})"),
            "Cannot find an overloaded function for 'csv.read' with 2 arguments of types: io.StringReader, Map");
}

TEST_F(CsvModuleTest, ReaderMethodsTakeNoArgument) {
  ASSERT_EQ(assign("r", "csv.readString(\"a\\n1\")"), "");
  EXPECT_EQ(errorOf("r.nextRow(1)"), "0 argument(s) were expected but 1 were provided.");
  EXPECT_EQ(errorOf("r.nextRowByColName(1, 2)"), "0 argument(s) were expected but 2 were provided.");
  // The refused calls read nothing and do not count as a failure of the reader, so the first row
  // is still to come.
  EXPECT_EQ(eval("r.nextRow()"), "{0: 1}");
}

TEST_F(CsvModuleTest, FailuresOfTheStartRaiseAtTheCallLaterOnesAtTheirRow) {
  setText("t", "a,a\n1,2\n");
  // The header is read while the reader is made, so a bad header raises at csv.readString and no
  // reader comes into being.
  EXPECT_EQ(errorOf("csv.readString(t)"), "The column name a cannot be used twice.");
  EXPECT_EQ(errorOf("csv.readString(t, {quote = 1})"),
            "A string is expected for the option 'quote' but a value of type int was provided");
  EXPECT_EQ(errorOf("csv.readString(\"\", {decimal = \",\"})"),
            "All delimiters must be different but the same character is used for column delimiter and decimal.");
  setText("t", "a,b\n1,2\n3,x\n");
  const std::string typed = "{columnOptions = {1: {type = \"int\", errorValuePolicy = \"throwError\"}}}";
  EXPECT_EQ(errorOf("csv.deserialize(t, " + typed + ")"),
            "Cannot parse integer value in CSV file (line 3, col 2).");
  ASSERT_EQ(assign("r", "csv.readString(t, " + typed + ")"), "");
  EXPECT_EQ(eval("r.nextRow()"), "{0: 1, 1: 2}");
  EXPECT_EQ(errorOf("r.nextRow()"), "Cannot parse integer value in CSV file (line 3, col 2).");
}

// A reader whose call failed refuses every later call with the first message:
// its parser stopped half way through a line.
TEST_F(CsvModuleTest, AReaderThatFailedRaisesItsFirstFailureAgain) {
  struct Case {
    const char* text;
    const char* options;
    const char* message;
  };
  // Three of the texts have a good line "4,5" after the bad one. A reader that merely moved on
  // would return it at the second attempt, so the later attempts are the real test.
  const Case cases[] = {
      {"a,b\n1,2\n1,2,3\n4,5\n", "{longLinePolicy = \"throwError\"}",
       "Line 3 is too long. Expected 2 values but got 3."},
      {"a,b\n1,2\n1\n4,5\n", "{shortLinePolicy = \"throwError\"}",
       "Line 3 is too short. Expected 2 values but got 1."},
      {"a,b\n1,2\n1,x\n4,5\n",
       "{columnOptions = {1: {type = \"int\", errorValuePolicy = \"throwError\"}}}",
       "Cannot parse integer value in CSV file (line 3, col 2)."},
      {"a,b\n1,2\n\"open", "{}", "Unexpected end of input in CSV (line 3, col 1)."},
  };
  for (const Case& c : cases) {
    setText("t", c.text);
    ASSERT_EQ(assign("r", std::string("csv.readString(t, ") + c.options + ")"), "") << c.text;
    EXPECT_EQ(eval("r.nextRow()"), "{0: 1, 1: 2}") << c.text;
    for (int attempt = 0; attempt < 3; ++attempt) {
      EXPECT_EQ(errorOf("r.nextRow()"), c.message) << c.text << " attempt " << attempt;
      // Both methods raise the stored message, whichever of them is called.
      EXPECT_EQ(errorOf("r.nextRowByColName()"), c.message) << c.text << " attempt " << attempt;
    }
    // No row was added from the broken state.
    EXPECT_EQ(eval("r.rowNumber"), "1") << c.text;
  }
}

// The reader's options share the program's lists: a text added to one between
// two rows counts from the next row on.
TEST_F(CsvModuleTest, AReaderSeesItsListsAsTheyAreNow) {
  ASSERT_EQ(assign("nanList", "{\"x\"}"), "");
  ASSERT_EQ(assign("r", "csv.readString(\"h\\nx\\ny\\ny\\n\", {nanValues = nanList})"), "");
  // The given list replaces the default texts. The two lines "y" have the same text, yet the first
  // is read as a String and the second as NaN, because the list grew between them.
  EXPECT_EQ(eval("r.nextRow()"), "{0: d:nan}");
  EXPECT_EQ(eval("r.nextRow()"), "{0: 'y'}");
  ASSERT_EQ(assign("ignored", "nanList.add(\"y\")"), "");
  EXPECT_EQ(eval("r.nextRow()"), "{0: d:nan}");
  EXPECT_EQ(eval("r.nextRow()"), "nil");
}

TEST_F(CsvModuleTest, FilesCloseWhenNoReaderKeepsThem) {
  file("f", "a,b\n1,2\n");
  // The base for the comparisons below, taken before anything is parsed.
  const std::size_t before = openDescriptors();
  EXPECT_EQ(eval("csv.parse(f).nbRows"), "1");
  EXPECT_EQ(openDescriptors(), before);
  ASSERT_EQ(assign("r", "csv.read(f)"), "");
  EXPECT_EQ(openDescriptors(), before + 1);
  EXPECT_EQ(eval("r.nextRow()"), "{0: 1, 1: 2}");
  EXPECT_EQ(eval("r.nextRow()"), "nil");
  EXPECT_EQ(openDescriptors(), before + 1);  // the reader still holds it
  // The global was the last holder. Setting it to nil frees the reader at once, so the file is
  // already closed when the next line counts.
  setGlobal("r", Value::nil());
  EXPECT_EQ(openDescriptors(), before);
  // A failed parse closes its file as well.
  file("bad", "a,a\n");
  EXPECT_EQ(errorOf("csv.parse(bad)"), "The column name a cannot be used twice.");
  EXPECT_EQ(errorOf("csv.read(bad)"), "The column name a cannot be used twice.");
  EXPECT_EQ(openDescriptors(), before);
  // Wrong options must not leave the file open either.
  EXPECT_EQ(errorOf("csv.parse(f, {headerRow = \"x\"})"),
            "An integer is expected for the option 'headerRow' but a value of type String was provided");
  EXPECT_EQ(openDescriptors(), before);
  setText("missing", dir.location() + "/none.csv");
  EXPECT_EQ(errorOf("csv.parse(missing)"), "Error with I/O operation: No such file or directory");
}

// Numbers and white space follow the C locale whatever the host sets.
TEST_F(CsvModuleTest, HostLocaleIsIgnored) {
  // Copied into a string because a later setlocale call may overwrite the text the returned
  // pointer leads to.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
    // FAIL returns from the test. The locale needs no restoring here, since a setlocale call that
    // returns null changes nothing.
    FAIL() << "the locale de_DE.UTF-8 is missing (scripts/install-deps.sh generates it)";
  }
  char probe[16];
  // Proves that the locale took effect: it prints 1,5. Without this check the test could pass
  // under a locale that writes numbers as C does.
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  // The second field has spaces around the number and the third starts with a no-break space; both
  // must still read as numbers.
  setText("t", "x,y,z\n1.5, 2.5e3 ,\xC2\xA0-0.25\n");
  const HeldValue dot = value("csv.deserialize(t).rows");
  // The delimiter is detected as ';' and no decimal is given. Both "1,5" and "1.5" then read as
  // 1.5.
  setText("t", "x;y\n1,5;1.5\n");
  const HeldValue comma = value("csv.deserialize(t).rows");
  // The comma stays the delimiter although the host locale uses it as decimal sign, so "1,5" is
  // two fields. The 1 in the column of type double remains an integer, shown by the missing d: in
  // the description.
  setText("t", "x,y\n1,5\n");
  const HeldValue split = value("csv.deserialize(t, {columnOptions = {0: {type = \"double\"}}}).rows");
  // Restored before the first EXPECT, so that neither the descriptions nor the checks run under
  // the German locale.
  std::setlocale(LC_ALL, saved.c_str());
  // Described in the C locale.
  const auto d = [&](const HeldValue& v) { return csv_test::describe(modeler, v.get()); };
  EXPECT_EQ(std::string(probe), "1,5");  // the locale was in force
  EXPECT_EQ(d(dot), "{0: {0: d:1.5, 1: d:2500, 2: d:-0.25}}");
  EXPECT_EQ(d(comma), "{0: {0: d:1.5, 1: d:1.5}}");
  EXPECT_EQ(d(split), "{0: {0: 1, 1: 5}}");
}

}  // namespace csv_module_test
}  // namespace vorlan
