/*
 * Runs short script programs against the xlsx module and compares the printed result, or the text
 * of the raised error, with an exact string. The table-driven tests hand such programs to one
 * shared helper, while the others call the runner directly and also look at the saved file, either
 * byte by byte or by opening it as an OOXML workbook. Programs in one test share the same workbook
 * file, so a later program sees what an earlier one saved. Table cases that need the file create
 * it first, which replaces the old one and keeps the cases independent.
 */
#include "modeler/modules/XlsxModule.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "modeler/modules/BuiltinModules.h"
#include "modeler/modules/OoxmlWorkbook.h"
#include "modeler/modules/XlsxTestSupport.h"

namespace vorlan {
namespace xlsx_module_test {

using module_test::readFile;
using xlsx_test::ProgramCase;

class XlsxModuleTest : public xlsx_test::XlsxFixture {
 protected:
  // EXPECT rather than ASSERT lets the rest of a table run after a mismatch, and the streamed body
  // tells which case failed, as the cases have no names.
  void expectCases(const std::vector<ProgramCase>& cases) {
    for (const ProgramCase& c : cases) EXPECT_EQ(run(c.body), c.expected) << c.body;
  }
};

TEST(XlsxMessageTest, LibraryMessagesAreCleaned) {
  struct Case {
    std::string_view message;
    std::string_view expected;
  };
  // Scope and method prefixes go, the first letter is capitalised, and a period is added unless
  // the text already ends in a punctuation mark. "Workbook::worksheet: sheet index 3 is out of
  // bounds" thus loses everything up to "sheet" and becomes "Sheet index 3 is out of bounds.".
  // Separators need not be colons: "A: b - c" shrinks to "C.", yet "a-b" keeps its hyphen. Text
  // that is empty after the cut stays empty and gets no period. Capitalising leaves non-ASCII
  // letters alone, so the bytes C3 A9 come back unchanged.
  const Case cases[] = {
      {"XLWorkbook::deleteSheet: workbook has no sheet with name \"Data\"",
       "Workbook has no sheet with name \"Data\"."},
      {"Workbook::worksheet: sheet index 3 is out of bounds", "Sheet index 3 is out of bounds."},
      {"Invalid operation. There must be at least one worksheet in the workbook.",
       "Invalid operation. There must be at least one worksheet in the workbook."},
      {"no colon here", "No colon here."},
      {"Class::method: Already capital!", "Already capital!"},
      {"Class::method: really?", "Really?"},
      {"A: b - c", "C."},
      {"A:: b:: c: d", "C: d."},
      {"X::y:   ", ""},
      {"", ""},
      {"Class::method: 1 is odd", "1 is odd."},
      {"A\nb: c", "A\nb: c."},
      {"A: b\n- c", "B\n- c."},
      {"A: \n b - c", "C."},
      {"A -: b", "B."},
      {"a-b", "A-b."},
      {"A:b-", ""},
      {"Class::method: \xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9."},
  };
  for (const Case& c : cases) EXPECT_EQ(cleanLibraryMessage(c.message), c.expected) << c.message;
}

// The module is a builtin; its globals are the two functions and the two
// classes, and the value-type enumeration names the six cell types.
TEST_F(XlsxModuleTest, ModuleGlobalsAndValueType) {
  XlsxModule& xlsx = getXlsxModule(modeler);
  // Comparing addresses shows that loading by name and the typed getter give the same module
  // object, not two equal ones.
  EXPECT_EQ(&loadBuiltinModule(modeler, "xlsx"), &xlsx);
  // Joining the names with a space after each one checks order, count and spelling in a single
  // comparison.
  std::string names;
  for (std::uint32_t i = 0; i < xlsx.globalCount(); ++i) {
    names += std::string(xlsx.globalName(i)->view()) + " ";
  }
  EXPECT_EQ(names, "open create XlsxDocument XlsxSheet ");
  EXPECT_EQ(xlsx.documentClass->name(), "xlsx.XlsxDocument");
  EXPECT_EQ(xlsx.sheetClass->name(), "xlsx.XlsxSheet");
  EXPECT_TRUE(xlsx.documentClass->isFinal());
  EXPECT_TRUE(xlsx.sheetClass->isFinal());
  EXPECT_EQ(xlsx.valueType->name()->view(), "XlsxValueType");
  std::string members;
  for (VString* m : xlsx.valueType->members()) members += std::string(m->view()) + " ";
  EXPECT_EQ(members, "EMPTY BOOL INT DOUBLE ERROR STRING ");
  std::uint32_t index = 0;
  // The enumeration can be reached through the module's field but is not a global, so a program
  // cannot look it up by name.
  EXPECT_FALSE(xlsx.findGlobal(modeler.intern("XlsxValueType"), index));
}

TEST_F(XlsxModuleTest, SheetsOfADocument) {
  // Indexes are positions, not fixed ids: after deleteSheet(1) the sheet "Three" moves from index
  // 2 to 1. A bool is accepted as an index, true meaning 1. Sheet objects are equal when they
  // stand for the same worksheet of the same open document, so opening one file twice gives
  // unequal sheets. Comparing a sheet with a document, a number or nil yields false instead of an
  // error.
  expectCases({
      {"local d = xlsx.create(path); return d.getSheetNames();", "{int 0: 'Sheet1'}"},
      {"local d = xlsx.create(path); d.createSheet(\"Two\"); d.createSheet(\"Three\");"
       " d.deleteSheet(1); return d.getSheetNames();",
       "{int 0: 'Sheet1', int 1: 'Three'}"},
      {"local d = xlsx.create(path); d.createSheet(\"Two\"); d.deleteSheet(\"Sheet1\");"
       " return d.getSheetNames();",
       "{int 0: 'Two'}"},
      {"local d = xlsx.create(path); d.createSheet(\"Two\");"
       " return d.getSheet(1) == d.getSheet(\"Two\");",
       "true"},
      {"local d = xlsx.create(path); d.createSheet(\"Two\"); return d.getSheet(true) == d.getSheet(1);",
       "true"},
      {"local d = xlsx.create(path); local a = d.getSheet(\"Sheet1\"); local b = d.getSheet(0);"
       " return {a == b, a != b, b == a};",
       "{int 0: true, int 1: false, int 2: true}"},
      {"local d = xlsx.create(path); d.createSheet(\"Two\"); local a = d.getSheet(0);"
       " return {a == d.getSheet(1), a != d.getSheet(1)};",
       "{int 0: false, int 1: true}"},
      {"local d = xlsx.create(path); local a = d.getSheet(0);"
       " return {a == d, a == 1, a == nil, nil == a, 1 != a, d == a};",
       "{int 0: false, int 1: false, int 2: false, int 3: false, int 4: true, int 5: false}"},
      {"xlsx.create(path).save(); local a = xlsx.open(path).getSheet(0);"
       " return a == xlsx.open(path).getSheet(0);",
       "false"},
  });
}

TEST_F(XlsxModuleTest, DocumentErrors) {
  const std::string noOverloadOpen =
      "error: Cannot find an overloaded function for 'xlsx.open' with 1 arguments of types: int";
  // Index cases separate two stages. 70000 fits an int and must reach the bounds check unchanged;
  // cut to 16 bits it would show up as 4464. 4294967296 is 2^32, too large for a 32-bit index, so
  // it already fails when the overload is chosen. Deleting the last sheet is refused both by name
  // and by index.
  expectCases({
      {"local d = xlsx.create(path); return d.deleteSheet(-1);",
       "error: Sheet index is out of bounds."},
      {"local d = xlsx.create(path); return d.deleteSheet(1);",
       "error: Sheet index is out of bounds."},
      {"local d = xlsx.create(path); d.deleteSheet(\"Nope\");",
       "error: Workbook has no sheet with name \"Nope\"."},
      {"local d = xlsx.create(path); d.deleteSheet(\"Sheet1\");",
       "error: Invalid operation. There must be at least one worksheet in the workbook."},
      {"local d = xlsx.create(path); d.deleteSheet(0);",
       "error: Invalid operation. There must be at least one worksheet in the workbook."},
      {"local d = xlsx.create(path); d.getSheet(\"Nope\");",
       "error: Workbook has no sheet with name \"Nope\"."},
      {"local d = xlsx.create(path); d.getSheet(-1);", "error: Sheet index -1 is out of bounds."},
      {"local d = xlsx.create(path); d.getSheet(1);", "error: Sheet index 1 is out of bounds."},
      {"local d = xlsx.create(path); d.getSheet(70000);",
       "error: Sheet index 70000 is out of bounds."},
      {"local d = xlsx.create(path); d.createSheet(\"Sheet1\");",
       "error: Sheet name \"Sheet1\" already exists."},
      {"xlsx.open(3);", noOverloadOpen},
      {"xlsx.open();",
       "error: Cannot find an overloaded function for 'xlsx.open' with 0 arguments of types: "},
      {"xlsx.create(3);", "error: 'String' is expected for agument #0 but 'int' was provided."},
      {"xlsx.create();", "error: 1 argument(s) were expected but 0 were provided."},
      {"local d = xlsx.create(path); d.getSheet(1.5);",
       "error: Cannot find an overloaded function for 'xlsx.getSheet' with 1 arguments of "
       "types: double"},
      {"local d = xlsx.create(path); d.getSheet(4294967296);",
       "error: Cannot find an overloaded function for 'xlsx.getSheet' with 1 arguments of "
       "types: int"},
      {"local d = xlsx.create(path); d.deleteSheet(nil);",
       "error: Cannot find an overloaded function for 'xlsx.deleteSheet' with 1 arguments of "
       "types: nil"},
      {"local d = xlsx.create(path); d.getSheetNames(1);",
       "error: 0 argument(s) were expected but 1 were provided."},
      {"local d = xlsx.create(path); d.createSheet(1);",
       "error: 'String' is expected for agument #0 but 'int' was provided."},
  });
}

// A file that cannot be read is named in the message, whose reason comes
// from the system.
TEST_F(XlsxModuleTest, MissingFileIsReported) {
  const std::string missing = dir.location() + "/missing.xlsx";
  const std::string text = run("return xlsx.open(\"" + missing + "\");");
  // rfind with position 0 can match only at the start, so this is a prefix test. The system's
  // reason after the colon varies between platforms and is left unchecked, apart from the closing
  // period.
  EXPECT_EQ(text.rfind("error: Cannot read \"" + missing + "\": ", 0), 0u) << text;
  EXPECT_EQ(text.back(), '.') << text;
}

// A sheet object whose worksheet was deleted never reaches the removed
// data: every later call raises the same error.
TEST_F(XlsxModuleTest, DeletedSheetIsRefused) {
  // The deleted sheet holds a value, so a call that still reached the old data could return 5
  // instead of the error.
  const std::string prelude =
      "local d = xlsx.create(path); local s = d.createSheet(\"Two\"); s.setValue(0, 0, 5);"
      " d.deleteSheet(\"Two\");";
  const char* calls[] = {
      "s.getValue(0, 0)",        "s.getValue(\"A1\")",          "s.setValue(0, 0, 1)",
      "s.getIntValue(0, 0)",     "s.setIntValue(\"A1\", 1)",     "s.getStringValue(0, 0)",
      "s.rowCount()",            "s.columnCount()",             "s.readRangeValues(\"A1:B2\")",
      "s.writeRangeValues(\"A1\", {})", "s.readRangeValues(0, 0, 1, 1)",
  };
  // The prelude runs again for each call, giving it a fresh document and a freshly deleted sheet.
  // In the check after the loop the new sheet's cell is nil, and a nil entry is left out of the
  // map, so only key 1 is printed.
  for (const char* call : calls) {
    EXPECT_EQ(run(prelude + " return " + call + ";"), "error: Sheet has been deleted.") << call;
  }
  // A new sheet of the same name is another worksheet.
  EXPECT_EQ(run(prelude + " local t = d.createSheet(\"Two\"); return {t.getValue(0, 0), s == t};"),
            "{int 1: false}");
}

// The steps build on each other and must stay in this order: the 7 saved first is what the next
// two blocks still expect in the original file. "B2" and (1, 1) name the same cell, as numeric
// positions are zero-based.
TEST_F(XlsxModuleTest, SaveOpenAndDrop) {
  // Written, saved, and read back by a second document.
  EXPECT_EQ(run("local d = xlsx.create(path); d.getSheet(0).setValue(\"B2\", 7); d.save();"
                " return xlsx.open(path).getSheet(0).getValue(1, 1);"),
            "int 7");
  const std::string saved = readFile(book);
  // With an empty snapshot the later comparisons would prove nothing, so the test stops here.
  ASSERT_FALSE(saved.empty());
  // Changes of a document dropped without save do not reach the file.
  EXPECT_EQ(run("local d = xlsx.open(path); d.getSheet(0).setValue(\"B2\", 8);"
                " d.createSheet(\"More\"); d = nil; return xlsx.open(path).getSheet(0).getValue(\"B2\");"),
            "int 7");
  // Comparing bytes also catches a rewrite that leaves the cell values as they were.
  EXPECT_EQ(readFile(book), saved);
  // saveAs writes the other file, and later saves go there.
  EXPECT_EQ(run("local d = xlsx.open(path); d.getSheet(0).setValue(\"B2\", 9); d.saveAs(other);"
                " d.getSheet(0).setValue(\"C3\", 1); d.save();"
                " local o = xlsx.open(other).getSheet(0);"
                " return {o.getValue(\"B2\"), o.getValue(\"C3\"), xlsx.open(path).getSheet(0).getValue(\"B2\")};"),
            "{int 0: int 9, int 1: int 1, int 2: int 7}");
  EXPECT_EQ(readFile(book), saved);
  // create replaces an existing file at once.
  EXPECT_EQ(run("xlsx.create(path); return xlsx.open(path).getSheet(0).getValue(\"B2\");"), "nil");
  EXPECT_NE(readFile(book), saved);
  // A sheet keeps its document alive after the program dropped it.
  EXPECT_EQ(run("local s = xlsx.create(path).getSheet(0); s.setValue(0, 0, 3); return s.getValue(0, 0);"),
            "int 3");
}

// Every sheet object adds its two cell formats (General and the short date
// format) to the workbook, saved with it.
TEST_F(XlsxModuleTest, SheetObjectsAddTwoCellFormats) {
  ASSERT_EQ(run("xlsx.create(path); return nil;"), "nil");
  // The count for a fresh file is the baseline, so the test does not depend on how many formats a
  // new workbook starts with.
  const std::size_t blank = ooxml::Workbook::open(book).cellFormatCount();
  ASSERT_EQ(run("local d = xlsx.open(path); d.getSheet(0); d.getSheet(\"Sheet1\");"
                " d.createSheet(\"Two\"); d.save(); return nil;"),
            "nil");
  ooxml::Workbook workbook = ooxml::Workbook::open(book);
  // Three sheet objects times two formats make 6, although two of the objects stand for the same
  // worksheet. ASSERT also keeps the loop below from asking for formats that do not exist.
  ASSERT_EQ(workbook.cellFormatCount(), blank + 6);
  // Formats are added in pairs, one pair per sheet object: object 2 owns blank + 4 (General, id 0)
  // and blank + 5 (short date, id 14).
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(workbook.numberFormatId(blank + 2 * i), 0u) << i;
    EXPECT_EQ(workbook.numberFormatId(blank + 2 * i + 1), 14u) << i;
  }
}

}  // namespace xlsx_module_test
}  // namespace vorlan
