// openpyxl as the independent reader and writer of workbooks: workbooks our
// layer writes (random sheets of integers, doubles, booleans, shared and
// inline strings, errors and dates) are read by openpyxl, and workbooks
// openpyxl writes are read by our layer, saved again with a change and read
// by openpyxl once more; both sides reduce each cell to the same canonical
// line and the sets of lines must agree.
//
// Canonical line: book, sheet, A1 reference and value, tab-separated; the
// value is "i:<decimal>", "d:<the double's 64 bits as a signed decimal>",
// "b:1"/"b:0", "s:<hex of the UTF-8 bytes>", "e:<error code>" or
// "t:<YYYY-MM-DDTHH:MM:SS>" for a date. Empty cells have no line.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modeler/modules/ModuleTestSupport.h"
#include "modeler/modules/OoxmlWorkbook.h"

namespace vorlan {
namespace ooxml_oracle_test {

using module_test::readFile;
using module_test::TemporaryDirectory;
using module_test::writeFile;
namespace ox = ooxml;

// Workbooks made in each direction. The second test passes the number on to the Python script, so
// both sides agree on the names py0 to py199.
constexpr int kBooks = 200;

// Placed in front of every script, which may therefore use sys, openpyxl and dump without
// importing them. The order of the checks in canon matters: error codes are also str, bool is a
// subclass of int, and datetime is a subclass of date, so the narrower kind must come first. Half
// a second is added because strftime cuts fractions off: 11:59:59.9999 has to become 12:00:00.
// Sheet titles are written as hex, so no character in them can break the tab-separated line.
constexpr const char* kCanonicalPython = R"PY(
import datetime, struct, sys
import openpyxl

def canon(cell):
    v = cell.value
    if v is None:
        return None
    if cell.data_type == 'e':
        return 'e:' + v
    if v is True:
        return 'b:1'
    if v is False:
        return 'b:0'
    if isinstance(v, int):
        return 'i:%d' % v
    if isinstance(v, float):
        return 'd:%d' % struct.unpack('<q', struct.pack('<d', v))[0]
    if isinstance(v, str):
        return 's:' + v.encode('utf-8').hex()
    if isinstance(v, datetime.datetime):
        v = v + datetime.timedelta(microseconds=500000)
        return 't:' + v.strftime('%Y-%m-%dT%H:%M:%S')
    if isinstance(v, datetime.date):
        return 't:' + v.strftime('%Y-%m-%dT00:00:00')
    return 'unknown:' + repr(v)

def dump(books, out):
    for book in books:
        wb = openpyxl.load_workbook(book)
        for ws in wb.worksheets:
            for row in ws.iter_rows():
                for cell in row:
                    c = canon(cell)
                    if c is not None:
                        out.write('%s\t%s\t%s\t%s\n' % (book.rsplit('/', 1)[-1], ws.title.encode('utf-8').hex(),
                                                        cell.coordinate, c))
)PY";

// argv[1]: output file, argv[2..]: workbooks.
constexpr const char* kReadScript = R"PY(
with open(sys.argv[1], 'w', encoding='utf-8') as out:
    dump(sys.argv[2:], out)
)PY";

// argv[1]: seed, argv[2]: directory, argv[3]: count, argv[4]: output file of
// the canonical lines of what was written.
constexpr const char* kWriteScript = R"PY(
import random
rnd = random.Random(int(sys.argv[1]))
ALPHABET = list('abcXYZ019 _-&<>"\'=;') + ['\n', '\t', '\u00e4', '\u00df', '\u4e2d', '\U0001F600']
def text():
    s = ''.join(rnd.choice(ALPHABET) for _ in range(rnd.randint(1, 12)))
    return s if s[0] != '=' else 'x' + s
books = []
for b in range(int(sys.argv[3])):
    wb = openpyxl.Workbook()
    for s in range(rnd.randint(1, 3)):
        ws = wb.active if s == 0 else wb.create_sheet()
        ws.title = 'P%d_%d' % (s, rnd.randint(0, 999))
        for _ in range(rnd.randint(0, 60)):
            r, c = rnd.randint(1, 40), rnd.randint(1, 30)
            kind = rnd.randint(0, 6)
            if kind == 0:
                v = rnd.randint(-2**63, 2**63 - 1) if rnd.random() < 0.3 else rnd.randint(-1000, 1000)
            elif kind == 1:
                v = rnd.uniform(-1e6, 1e6) if rnd.random() < 0.5 else rnd.random() * 10 ** rnd.randint(-300, 300)
            elif kind == 2:
                v = rnd.random() < 0.5
            elif kind == 3 or kind == 4:
                v = text()
            elif kind == 5:
                v = rnd.choice(['#N/A', '#DIV/0!', '#VALUE!', '#REF!', '#NAME?', '#NUM!', '#NULL!'])
            else:
                v = datetime.datetime(rnd.randint(1901, 9998), rnd.randint(1, 12), rnd.randint(1, 28),
                                      rnd.randint(0, 23), rnd.randint(0, 59), rnd.randint(0, 59))
            cell = ws.cell(row=r, column=c, value=v)
            if kind != 6:
                cell.number_format = 'General'  # an earlier date's format goes
    path = '%s/py%d.xlsx' % (sys.argv[2], b)
    wb.save(path)
    books.append(path)
with open(sys.argv[4], 'w', encoding='utf-8') as out:
    dump(books, out)
)PY";

// The text of the ooxml::Error `action` raises, or "(no error)".
inline std::string errorOf(const std::function<void()>& action) {
  // Only ooxml::Error becomes text; any other exception passes through and fails the test.
  try {
    action();
  } catch (const ox::Error& e) {
    return e.what();
  }
  return "(no error)";
}

// Text in this form contains no tab or newline, so any string fits into a canonical line.
inline std::string hexOf(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

inline std::string fieldsText(const ox::DateTimeFields& f) {
  // A year of four digits makes 19 characters and the terminator; snprintf would cut off anything
  // beyond the buffer.
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", f.year, f.month, f.day, f.hour, f.minute,
                f.second);
  return buffer;
}

// The canonical value of one of our cells; dates are the cells whose format
// is not General.
inline std::string canonOf(const ox::Workbook& book, ox::Cell cell) {
  switch (cell.valueType()) {
    // The empty text tells the caller to leave the cell out, as the Python side does for None.
    case ox::ValueType::Empty: return "";
    case ox::ValueType::Bool: return cell.getBool() ? "b:1" : "b:0";
    case ox::ValueType::Int:
      // A date at midnight has a whole number as its serial and so may arrive as an Int. That is
      // why the format is asked in this case as well as for doubles.
      if (book.numberFormatId(cell.formatIndex()) != ox::kGeneralNumberFormat)
        return "t:" + fieldsText(cell.getDateTime());
      return "i:" + std::to_string(cell.getInt());
    case ox::ValueType::Double:
      if (book.numberFormatId(cell.formatIndex()) != ox::kGeneralNumberFormat)
        return "t:" + fieldsText(cell.getDateTime());
      // The bits are compared, not a decimal rendering, so a difference in the last place is
      // noticed: 1.0 becomes "d:4607182418800017408".
      return "d:" + std::to_string(std::bit_cast<std::int64_t>(cell.getDouble()));
    case ox::ValueType::Error: return "e:" + cell.getString();
    case ox::ValueType::String: return "s:" + hexOf(cell.getString());
  }
  return "";
}

inline std::set<std::string> linesOf(const std::string& text) {
  // A set, because the two sides may visit the cells in different orders.
  std::set<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.insert(line);
  return lines;
}

inline std::string difference(const std::set<std::string>& expected, const std::set<std::string>& actual) {
  std::string out;
  // One counter serves both loops and counts only lines that differ. At most 10 missing lines are
  // printed, and extra ones until the counter reaches 20: after 3 missing lines there is room for
  // 17 extra ones, after 20 or more for none.
  int shown = 0;
  for (const std::string& line : expected)
    if (!actual.count(line) && shown++ < 10) out += "  missing: " + line + "\n";
  for (const std::string& line : actual)
    if (!expected.count(line) && shown++ < 20) out += "  extra:   " + line + "\n";
  return out;
}

// Gives each test a temporary directory and a Python interpreter that can import openpyxl. Tests
// exchange data with Python through files in that directory and the exit status of the script.
class OoxmlOracle : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.made());
    // Takes the first interpreter whose import of openpyxl succeeds, since a python3 found first
    // on the path may lack the package.
    for (const char* candidate : {"python3", "/usr/bin/python3"}) {
      std::string probe = std::string(candidate) + " -c 'import openpyxl' >/dev/null 2>&1";
      if (std::system(probe.c_str()) == 0) {
        python_ = candidate;
        break;
      }
    }
    // A missing oracle is a failure and not a skip. Being fatal in SetUp, it also keeps the test
    // body from running with an empty command.
    ASSERT_FALSE(python_.empty()) << "python3 with openpyxl (python3-openpyxl) is needed as the oracle";
  }

  // Runs `body` after the canonical definitions with `arguments`.
  bool runPython(const char* body, const std::string& arguments) {
    // Each call writes the same script file anew, so a test may run several scripts one after the
    // other. The name is then registered for removal more than once, which does no harm because
    // the result of unlink is not looked at.
    std::string script = dir_.path("oracle.py");
    writeFile(script, std::string(kCanonicalPython) + body);
    // `arguments` goes to the shell as it stands, so callers put quotes around each path. The
    // timeout ends a script that hangs, and its nonzero status then counts as failure.
    std::string command = "timeout 600 " + python_ + " '" + script + "' " + arguments;
    return std::system(command.c_str()) == 0;
  }

  TemporaryDirectory dir_{"ooxml-oracle"};
  std::string python_;
};

TEST_F(OoxmlOracle, OpenpyxlReadsTheWorkbooksWeWrite) {
  // The fixed seed makes the engine deliver the same numbers in every run, so a failing book can
  // be made again.
  std::mt19937_64 random(20261229);
  std::set<std::string> expected;
  // Collects the quoted paths of all books, so that one Python run reads them all.
  std::string books;
  const char* errors[] = {"#N/A", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#NULL!"};
  // Characters XML has to escape, white space that must not be trimmed or normalized, UTF-8
  // sequences of two, three and four bytes, and the underscore, with which escapes such as _x000D_
  // begin.
  const std::vector<std::string> alphabet = {"a", "b", "Z", "0", " ", "&", "<", ">", "\"", "'", "\n", "\t",
                                             "\u00e4", "\u4e2d", "\U0001F600", "_"};
  for (int b = 0; b < kBooks; ++b) {
    std::string name = "our" + std::to_string(b) + ".xlsx";
    std::string file = dir_.path(name);
    books += " '" + file + "'";
    ox::Workbook book = ox::Workbook::create(file);
    // Made once per book; the date cells below share this format index.
    std::uint64_t dateFormat = book.createCellFormat();
    book.setNumberFormatId(dateFormat, ox::kShortDateNumberFormat);
    int sheets = 1 + static_cast<int>(random() % 3);
    for (int s = 0; s < sheets; ++s) {
      std::string title = "S" + std::to_string(s) + "_\u00e4" + std::to_string(random() % 1000);
      // A new book already has a sheet named "Sheet1", so the first round takes that one and
      // renames it, and only later rounds add sheets.
      ox::Worksheet sheet = s == 0 ? book.worksheet(std::int64_t{0}) : book.addWorksheet(title);
      if (s == 0) book.renameWorksheet("Sheet1", title);
      // Keyed by cell reference, because random positions repeat. The last value written to a cell
      // replaces the earlier one here just as it does in the sheet.
      std::map<std::string, std::string> cells;
      // May be 0; such a sheet stays empty and adds no line.
      int count = static_cast<int>(random() % 60);
      for (int k = 0; k < count; ++k) {
        ox::Cell cell = sheet.cell(static_cast<std::uint32_t>(random() % 30), static_cast<std::uint32_t>(random() % 40));
        std::string canon;
        switch (random() % 8) {
          case 0: {
            // One third of the integers use all 64 bits, the others lie between -1000 and 1000,
            // from 0 to 2000 less 1000.
            std::int64_t v = random() % 3 == 0 ? static_cast<std::int64_t>(random())
                                               : static_cast<std::int64_t>(random() % 2001) - 1000;
            cell.setInt(v);
            canon = "i:" + std::to_string(v);
            break;
          }
          case 1: {
            double v = std::uniform_real_distribution<double>(-1e6, 1e6)(random);
            // Scales by a power of two between 2^-600 and 2^599. The value before is below 2^20 in
            // size, so the result stays finite.
            if (random() % 2 == 0) v = std::ldexp(v, static_cast<int>(random() % 1200) - 600);
            // Whole doubles have to remain doubles in the file: were 5.0 read back as the integer
            // 5, its line would be "i:5" and not match.
            if (random() % 10 == 0) v = std::floor(v);
            cell.setDouble(v);
            canon = "d:" + std::to_string(std::bit_cast<std::int64_t>(v));
            break;
          }
          case 2: {
            bool v = random() % 2 == 0;
            cell.setBool(v);
            canon = v ? "b:1" : "b:0";
            break;
          }
          case 3:
          case 4: {
            std::string v;
            for (int n = 1 + static_cast<int>(random() % 12); n > 0; --n) v += alphabet[random() % alphabet.size()];
            // Both ways of storing a text must read back alike, so the canonical line does not
            // tell them apart.
            if (random() % 2 == 0) cell.setString(v);
            else cell.setInlineString(v);
            canon = "s:" + hexOf(v);
            break;
          }
          case 5: {
            const char* v = errors[random() % 7];
            cell.setError(v);
            canon = std::string("e:") + v;
            break;
          }
          default: {
            // Years run from 1901 to 9998 and so stay clear of 1900, in which Excel's serials
            // count a 29 February that did not exist. Days end at 28, which every month has.
            ox::DateTimeFields f{1901 + static_cast<int>(random() % 8098), 1 + static_cast<int>(random() % 12),
                                 1 + static_cast<int>(random() % 28), static_cast<int>(random() % 24),
                                 static_cast<int>(random() % 60), static_cast<int>(random() % 60)};
            // A date is a number plus a date format; without the second call openpyxl would return
            // the bare serial.
            cell.setDouble(ox::serialFromDateTime(f));
            cell.setFormatIndex(dateFormat);
            canon = "t:" + fieldsText(f);
            break;
          }
        }
        // An earlier round may have made this cell a date. If its format stayed, openpyxl would
        // read the new number as a date. Every branch of the switch fills `canon`, so its first
        // character exists.
        if (canon[0] != 't') cell.setFormatIndex(0);
        cells[cell.reference()] = canon;
      }
      // Done after all writes to the sheet, so only the final value of each cell is expected.
      for (const auto& [reference, canon] : cells)
        expected.insert(name + "\t" + hexOf(title) + "\t" + reference + "\t" + canon);
    }
    // Writes the file that Python opens after the loop.
    book.save();
  }
  std::string out = dir_.path("read.txt");
  // The script fails as a whole if openpyxl cannot load one of the books, so this also shows that
  // every file is acceptable to it.
  ASSERT_TRUE(runPython(kReadScript, "'" + out + "'" + books));
  std::set<std::string> actual = linesOf(readFile(out));
  EXPECT_EQ(actual.size(), expected.size());
  // Compared inside EXPECT_TRUE, so a failure prints the short difference and not two sets of many
  // thousand lines.
  EXPECT_TRUE(actual == expected) << "seed 20261229, books our0..our" << kBooks - 1 << "\n"
                                  << difference(expected, actual);
}

TEST_F(OoxmlOracle, WeReadTheWorkbooksOpenpyxlWritesAndKeepThemReadable) {
  const int seed = 871;
  std::string written = dir_.path("written.txt");
  // The script creates these files itself. Naming them through path() registers them for removal;
  // otherwise they would stay behind and the directory, not being empty, would stay too.
  for (int b = 0; b < kBooks; ++b) dir_.path("py" + std::to_string(b) + ".xlsx");
  ASSERT_TRUE(runPython(kWriteScript, std::to_string(seed) + " '" + dir_.location() + "' " +
                                          std::to_string(kBooks) + " '" + written + "'"));
  std::set<std::string> expected = linesOf(readFile(written));
  // Without this, two empty sets would agree and the test would pass with nothing compared.
  ASSERT_FALSE(expected.empty());
  std::set<std::string> actual;
  // Starts as what openpyxl wrote and gains one line per book for the cell added below, so it
  // describes the files after our save.
  std::set<std::string> changed = expected;
  std::string books;
  for (int b = 0; b < kBooks; ++b) {
    std::string name = "py" + std::to_string(b) + ".xlsx";
    std::string file = dir_.location() + "/" + name;
    books += " '" + file + "'";
    ox::Workbook book = ox::Workbook::open(file);
    for (const std::string& title : book.sheetNames()) {
      ox::Worksheet sheet = book.worksheet(title);
      // An empty sheet has no last row: 0 - 1 in unsigned arithmetic would give 4294967295. The
      // max() on the column count guards a sheet with rows but no cells in the same way.
      if (sheet.rowCount() == 0) continue;
      for (ox::Cell cell : sheet.range(ox::CellReference{0, 0},
                                       ox::CellReference{std::max(sheet.columnCount(), 1u) - 1, sheet.rowCount() - 1})) {
        std::string canon = canonOf(book, cell);
        // Gathered before the change below, so `actual` holds only what openpyxl wrote.
        if (!canon.empty()) actual.insert(name + "\t" + hexOf(title) + "\t" + cell.reference() + "\t" + canon);
      }
    }
    // A change of ours, saved over openpyxl's file.
    ox::Worksheet first = book.worksheet(std::int64_t{0});
    // The script fills rows 1 to 40 and columns 1 to 30, which is A to AD. AF50 is column 32 in
    // row 50, so it cannot replace a cell that is still expected.
    first.cell("AF50").setString("added by us");
    changed.insert(name + "\t" + hexOf(first.name()) + "\tAF50\ts:" + hexOf("added by us"));
    book.save();
  }
  EXPECT_TRUE(actual == expected) << "seed " << seed << "\n" << difference(expected, actual);
  std::string reread = dir_.path("reread.txt");
  // openpyxl reads the same files a second time, now as saved by our layer.
  ASSERT_TRUE(runPython(kReadScript, "'" + reread + "'" + books));
  std::set<std::string> again = linesOf(readFile(reread));
  // Anything our open and save lost or altered shows up here as a missing or extra line, even when
  // our own reading of it was right.
  EXPECT_TRUE(again == changed) << "seed " << seed << " after our save\n" << difference(changed, again);
}

// A package written by hand (through python's zipfile) with what other
// writers produce: a prefixed main namespace, relationship targets that are
// absolute or climb with "..", rows and cells without their reference, rich
// and escaped strings, formulas with and without results, no styles part, a
// calculation chain, sheet-local names and a part no relationship names.
constexpr const char* kHandWrittenScript = R"PY(
import zipfile
M = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'
R = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
P = 'http://schemas.openxmlformats.org/package/2006/relationships'
W = 'application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml'
parts = {
'[Content_Types].xml': '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
  '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
  '<Default Extension="xml" ContentType="application/xml"/>'
  '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
  '<Override PartName="/xl/worksheets/a.xml" ContentType="%s"/>'
  '<Override PartName="/xl/worksheets/b.xml" ContentType="%s"/>'
  '<Override PartName="/xl/worksheets/c.xml" ContentType="%s"/>'
  '<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>'
  '<Override PartName="/xl/calcChain.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml"/>'
  '</Types>' % (W, W, W),
'_rels/.rels': '<Relationships xmlns="%s"><Relationship Id="rId1" Type="%s/officeDocument" Target="/xl/workbook.xml"/></Relationships>' % (P, R),
'xl/workbook.xml': '<x:workbook xmlns:x="%s" xmlns:r="%s"><x:bookViews><x:workbookView activeTab="2"/></x:bookViews>'
  '<x:sheets><x:sheet name="One" sheetId="1" r:id="rId1"/><x:sheet name="Two" sheetId="2" r:id="rId2"/>'
  '<x:sheet name="Three" sheetId="5" r:id="rId3"/></x:sheets><x:definedNames>'
  '<x:definedName name="a" localSheetId="0">One!$A$1</x:definedName><x:definedName name="b" localSheetId="1">Two!$A$1</x:definedName>'
  '<x:definedName name="c" localSheetId="2">Three!$A$1</x:definedName></x:definedNames></x:workbook>' % (M, R),
'xl/_rels/workbook.xml.rels': '<Relationships xmlns="%s">'
  '<Relationship Id="rId1" Type="%s/worksheet" Target="worksheets/a.xml"/>'
  '<Relationship Id="rId2" Type="%s/worksheet" Target="../xl/worksheets/b.xml"/>'
  '<Relationship Id="rId3" Type="%s/worksheet" Target="/xl/worksheets/c.xml"/>'
  '<Relationship Id="rId4" Type="%s/sharedStrings" Target="sharedStrings.xml"/>'
  '<Relationship Id="rId9" Type="%s/calcChain" Target="calcChain.xml"/></Relationships>' % (P, R, R, R, R, R),
'xl/sharedStrings.xml': '<x:sst xmlns:x="%s"><x:si><x:t>plain</x:t></x:si>'
  '<x:si><x:r><x:rPr><x:b/></x:rPr><x:t xml:space="preserve">rich </x:t></x:r><x:r><x:t>text</x:t></x:r><x:rPh sb="0" eb="1"><x:t>phonetic</x:t></x:rPh></x:si>'
  '<x:si><x:t>esc_x000D_aped_x005F_x0041_</x:t></x:si></x:sst>' % M,
'xl/worksheets/a.xml': '<x:worksheet xmlns:x="%s"><x:sheetData>'
  '<x:row><x:c t="s"><x:v>0</x:v></x:c><x:c t="s"><x:v>1</x:v></x:c></x:row>'
  '<x:row r="3" ht="30" customHeight="1"><x:c r="B3" t="inlineStr"><x:is><x:r><x:t>in</x:t></x:r><x:r><x:t>line</x:t></x:r></x:is></x:c>'
  '<x:c r="C3"><x:f>SUM(1,2)</x:f><x:v></x:v></x:c><x:c r="D3" t="str"><x:f>"a"&amp;"b"</x:f><x:v>ab</x:v></x:c>'
  '<x:c r="E3" t="s"><x:v>2</x:v></x:c><x:c r="F3" t="b"><x:v>true</x:v></x:c><x:c r="G3"><x:v> 1.5E3 </x:v></x:c>'
  '<x:c r="H3"><x:v>99999999999999999999</x:v></x:c></x:row><x:row r="5"/></x:sheetData>'
  '<x:mergeCells count="1"><x:mergeCell ref="A1:B1"/></x:mergeCells></x:worksheet>' % M,
'xl/worksheets/b.xml': '<worksheet xmlns="%s"><sheetData><row r="1"><c r="A1"><v>2</v></c></row></sheetData></worksheet>' % M,
'xl/worksheets/c.xml': '<worksheet xmlns="%s"><sheetData><row r="2"><c r="B2" t="e"><v>#REF!</v></c></row></sheetData></worksheet>' % M,
'xl/calcChain.xml': '<calcChain xmlns="%s"><c r="C3" i="1"/></calcChain>' % M,
'customXml/item1.xml': '<custom>keep me</custom>',
}
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for name, text in parts.items():
        z.writestr(name, text)
)PY";

// Checks the package argv[1] after our change; prints what is wrong, if
// anything, to argv[2].
constexpr const char* kHandWrittenCheckScript = R"PY(
import zipfile
problems = []
z = zipfile.ZipFile(sys.argv[1])
names = z.namelist()
if names[0] != '[Content_Types].xml': problems.append('content types are not first: %r' % names[:3])
if z.read('customXml/item1.xml') != b'<custom>keep me</custom>': problems.append('customXml/item1.xml changed')
for gone in ['xl/calcChain.xml', 'xl/worksheets/b.xml']:
    if gone in names: problems.append(gone + ' is still there')
wbxml = z.read('xl/workbook.xml').decode('utf-8')
for part in ['name="a" localSheetId="0"', 'name="c" localSheetId="1"', 'activeTab="0"']:
    if part not in wbxml: problems.append('workbook.xml lacks ' + part)
if 'name="b"' in wbxml: problems.append('the name of the deleted sheet stayed')
wb = openpyxl.load_workbook(sys.argv[1])
if wb.sheetnames != ['One', 'Three', 'New']: problems.append('sheets %r' % wb.sheetnames)
one = wb['One']
# openpyxl reads neither rich text nor the escape of a carriage return:
# the string items must be kept as they were.
sst = z.read('xl/sharedStrings.xml').decode('utf-8')
for item in ['<x:r><x:rPr><x:b/></x:rPr><x:t xml:space="preserve">rich </x:t></x:r>', 'esc_x000D_aped_x005F_x0041_']:
    if item not in sst: problems.append('sharedStrings.xml lacks ' + item)
expect = {'A1': 'plain', 'B3': 'inline', 'C3': '=SUM(1,2)', 'D3': '="a"&"b"', 'F3': True, 'G3': 1500,
          'A7': 'changed'}
for ref, value in expect.items():
    if one[ref].value != value: problems.append('%s is %r, not %r' % (ref, one[ref].value, value))
if one.row_dimensions[3].height != 30: problems.append('row 3 lost its height')
if [str(r) for r in one.merged_cells.ranges] != ['A1:B1']: problems.append('merged cells %r' % one.merged_cells.ranges)
if wb['Three']['B2'].value != '#REF!': problems.append('Three!B2 is %r' % wb['Three']['B2'].value)
if wb['New']['A1'].value != 3.25: problems.append('New!A1 is %r' % wb['New']['A1'].value)
with open(sys.argv[2], 'w') as out:
    out.write('\n'.join(problems))
)PY";

// Opens the hand-made package, checks how each oddity is read, then deletes, changes and adds
// sheets and saves. The result is checked twice: by our layer after reopening, and by a Python
// script that also looks at the raw parts.
TEST_F(OoxmlOracle, PackagesOfOtherWritersAreReadAndKeptWhole) {
  std::string file = dir_.path("hand.xlsx");
  ASSERT_TRUE(runPython(kHandWrittenScript, "'" + file + "'"));
  {
    ox::Workbook book = ox::Workbook::open(file);
    // The three sheets are reached by a relative target, one that climbs with ".." and an absolute
    // one.
    EXPECT_EQ(book.sheetNames(), (std::vector<std::string>{"One", "Two", "Three"}));
    ox::Worksheet one = book.worksheet("One");
    // Neither the row nor its two cells carry a reference, so their places follow from counting:
    // first row, columns A and B.
    EXPECT_EQ(one.cell("A1").getString(), "plain");
    EXPECT_TRUE(one.cell("A1").isSharedString());
    // The two runs are joined; the phonetic text stored beside them is not part of the value.
    EXPECT_EQ(one.cell("B1").getString(), "rich text");
    EXPECT_EQ(one.cell("B3").getString(), "inline");
    EXPECT_FALSE(one.cell("B3").isSharedString());
    // The formula is there, but its result element is empty, so the cell has a formula and no
    // value.
    EXPECT_EQ(one.cell("C3").valueType(), ox::ValueType::Empty);
    EXPECT_TRUE(one.cell("C3").hasFormula());
    EXPECT_EQ(one.cell("D3").getString(), "ab");
    EXPECT_TRUE(one.cell("D3").hasFormula());
    // _x000D_ stands for a carriage return and _x005F_ for an underscore. The underscore so gained
    // must not start a new escape: "_x005F_x0041_" gives the text "_x0041_" and not "A".
    EXPECT_EQ(one.cell("E3").getString(), "esc\raped_x0041_");
    EXPECT_TRUE(one.cell("F3").getBool());
    // The number is written as " 1.5E3 ": the blanks around it are ignored, and the exponent form
    // makes it a double although its value is whole.
    EXPECT_EQ(one.cell("G3").valueType(), ox::ValueType::Double);
    EXPECT_EQ(one.cell("G3").getDouble(), 1500.0);
    // Twenty nines exceed the 64-bit integers, so the cell falls back to a double, and the nearest
    // one is 1e20.
    EXPECT_EQ(one.cell("H3").valueType(), ox::ValueType::Double);
    EXPECT_EQ(one.cell("H3").getDouble(), 1e20);
    // The empty row 5 counts as a row; the eight columns come from H3.
    EXPECT_EQ(one.rowCount(), 5u);
    EXPECT_EQ(one.columnCount(), 8u);
    EXPECT_EQ(book.worksheet("Two").cell("A1").getInt(), 2);
    EXPECT_EQ(book.worksheet("Three").cell("B2").getString(), "#REF!");
    // The position in the sheet list counted from 0, not the sheetId, which is 5.
    EXPECT_EQ(book.worksheet("Three").index(), 2u);
    // A styles part is made when the package has none.
    std::uint64_t format = book.createCellFormat();
    // Index 0 is the default format, so the first one created is 1.
    EXPECT_EQ(format, 1u);
    // "Three" moves from index 2 to 1. The check script expects the rest of the workbook part to
    // follow: the local name of "Two" goes, the one of "Three" gets localSheetId 1, and the active
    // tab becomes 0.
    book.deleteSheet("Two");
    EXPECT_EQ(book.worksheet("Three").index(), 1u);
    // `one` was taken before the deletion and has to keep working after it.
    one.cell("A7").setString("changed");
    one.cell("A7").setFormatIndex(format);
    ox::Worksheet added = book.addWorksheet("New");
    added.cell("A1").setDouble(3.25);
    book.save();
  }
  // Reads the saved file through a new Workbook, so these checks see what was written and not what
  // the first object still had in memory.
  ox::Workbook again = ox::Workbook::open(file);
  EXPECT_EQ(again.sheetNames(), (std::vector<std::string>{"One", "Three", "New"}));
  EXPECT_EQ(again.worksheet("One").cell("A7").getString(), "changed");
  EXPECT_EQ(again.worksheet("One").cell("A7").formatIndex(), 1u);
  // The escapes must survive the save; written back unescaped, the text would read differently
  // now.
  EXPECT_EQ(again.worksheet("One").cell("E3").getString(), "esc\raped_x0041_");
  EXPECT_TRUE(again.worksheet("One").cell("C3").hasFormula());
  EXPECT_EQ(again.worksheet("New").cell("A1").getDouble(), 3.25);
  std::string problems = dir_.path("problems.txt");
  ASSERT_TRUE(runPython(kHandWrittenCheckScript, "'" + file + "' '" + problems + "'"));
  // The script writes one line per problem, so an empty file is success. readFile also gives an
  // empty text for a file that is not there, which is why the script's own success is required
  // first.
  EXPECT_EQ(readFile(problems), "");
}

// A formula's value written by us replaces the formula.
TEST_F(OoxmlOracle, AValueReplacesAFormula) {
  std::string file = dir_.path("formula.xlsx");
  // openpyxl writes a formula without computing it, so A2 is stored with no result and the cell
  // below has a formula but an Empty value.
  ASSERT_TRUE(runPython(R"PY(
wb = openpyxl.Workbook()
wb.active['A1'] = 2
wb.active['A2'] = '=A1*3'
wb.save(sys.argv[1])
)PY",
                        "'" + file + "'"));
  {
    ox::Workbook book = ox::Workbook::open(file);
    ox::Cell formula = book.worksheet(std::int64_t{0}).cell("A2");
    EXPECT_TRUE(formula.hasFormula());
    EXPECT_EQ(formula.valueType(), ox::ValueType::Empty);
    // Setting a value has to drop the formula too; otherwise a spreadsheet program would compute
    // A2 again and lose the 6.
    formula.setInt(6);
    EXPECT_FALSE(formula.hasFormula());
    book.save();
  }
  std::string out = dir_.path("formula.txt");
  ASSERT_TRUE(runPython(kReadScript, "'" + out + "' '" + file + "'"));
  // "Sheet" is the title openpyxl gives its first sheet. Had the formula stayed, the second line
  // would carry the text "=A1*3" as an "s:" value.
  const std::set<std::string> expected = {"formula.xlsx\t" + hexOf("Sheet") + "\tA1\ti:2",
                                          "formula.xlsx\t" + hexOf("Sheet") + "\tA2\ti:6"};
  EXPECT_TRUE(linesOf(readFile(out)) == expected) << readFile(out);
}

// Copies the package argv[1] to argv[2] with the entry argv[3] replaced by
// the bytes of the file argv[4], or left out when argv[4] is "-".
constexpr const char* kReplaceEntryScript = R"PY(
import zipfile
with zipfile.ZipFile(sys.argv[1]) as src, zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as dst:
    for name in src.namelist():
        if name != sys.argv[3]:
            dst.writestr(name, src.read(name))
    if sys.argv[4] != '-':
        with open(sys.argv[4], 'rb') as f:
            dst.writestr(sys.argv[3], f.read())
)PY";

TEST_F(OoxmlOracle, BrokenPackagesAreRefusedWithTheirReason) {
  const std::string blank = dir_.path("blank.xlsx");
  // No save() is needed here: create() already leaves a complete package on disk, which the script
  // below copies.
  ox::Workbook::create(blank);
  const std::string m = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
  const std::string r = "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
  // Wraps rows in the smallest worksheet that can be read, so each case shows only the markup it
  // is about.
  auto sheet = [&](const std::string& data) { return "<worksheet " + m + "><sheetData>" + data + "</sheetData></worksheet>"; };
  // One entry of the blank package, the content to put in its place, and the end of the message
  // that opening must then give.
  struct Case {
    const char* entry;
    std::string content;  // "-": the entry is left out
    std::string reason;
  };
  // Each package differs from the blank one in a single entry, so the reason can only come from
  // that entry. The limits are tested one step beyond: a sheet has 1048576 rows, which makes
  // 1048577 the first bad number, and XFD is the last column, so a cell without reference after
  // XFD1 has no place left.
  const Case cases[] = {
      {"xl/workbook.xml", "-", "the package has no part \"xl/workbook.xml\""},
      {"xl/workbook.xml", "<workbook", "part \"xl/workbook.xml\" is not well-formed XML (Error parsing start element tag)"},
      {"xl/workbook.xml", "<workbook " + m + "><sheets/></workbook>", "the workbook has no worksheet"},
      {"xl/workbook.xml", "<workbook " + m + "/>", "the workbook has no sheet list"},
      {"xl/workbook.xml", "<book/>", "part \"xl/workbook.xml\" is not a workbook"},
      {"xl/workbook.xml",
       "<workbook " + m + " " + r + "><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/>"
           "<sheet name=\"Twin\" sheetId=\"2\" r:id=\"rId1\"/></sheets></workbook>",
       "sheets \"Sheet1\" and \"Twin\" share one part"},
      {"xl/workbook.xml",
       "<workbook " + m + " " + r + "><sheets><sheet name=\"Lost\" sheetId=\"1\" r:id=\"rId7\"/></sheets></workbook>",
       "sheet \"Lost\" has no part"},
      {"_rels/.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>",
       "the package has no workbook"},
      {"[Content_Types].xml", "-", "the package has no part \"[Content_Types].xml\""},
      {"xl/worksheets/sheet1.xml", "<chartsheet " + m + "/>", "part \"xl/worksheets/sheet1.xml\" is not a worksheet"},
      {"xl/worksheets/sheet1.xml", "<worksheet " + m + "/>", "worksheet \"Sheet1\": no sheetData element"},
      {"xl/worksheets/sheet1.xml", sheet("<row r=\"0\"/>"), "worksheet \"Sheet1\": invalid row number \"0\""},
      {"xl/worksheets/sheet1.xml", sheet("<row r=\"1048577\"/>"),
       "worksheet \"Sheet1\": invalid row number \"1048577\""},
      {"xl/worksheets/sheet1.xml", sheet("<row r=\"1\"><c r=\"A0\"><v>1</v></c></row>"),
       "worksheet \"Sheet1\": invalid cell reference \"A0\""},
      {"xl/worksheets/sheet1.xml", sheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>5</v></c></row>"),
       "worksheet \"Sheet1\": shared string index \"5\" in cell A1 is out of range"},
      {"xl/worksheets/sheet1.xml", sheet("<row r=\"1\"><c r=\"B1\" t=\"x\"><v>5</v></c></row>"),
       "worksheet \"Sheet1\": unknown cell type \"x\" in cell B1"},
      {"xl/worksheets/sheet1.xml", sheet("<row r=\"2\"><c r=\"A2\"><v>abc</v></c></row>"),
       "worksheet \"Sheet1\": invalid number \"abc\" in cell A2"},
      {"xl/worksheets/sheet1.xml", sheet("<row r=\"1\"><c r=\"A1\" t=\"b\"><v>2</v></c></row>"),
       "worksheet \"Sheet1\": invalid boolean \"2\" in cell A1"},
      {"xl/worksheets/sheet1.xml", sheet("<row r=\"1\"><c r=\"A1\" s=\"x\"><v>2</v></c></row>"),
       "worksheet \"Sheet1\": invalid style index \"x\" of cell A1"},
      {"xl/worksheets/sheet1.xml", sheet("<row r=\"1\"><c r=\"XFD1\"/><c><v>1</v></c></row>"),
       "worksheet \"Sheet1\": too many cells in row 1"},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string content = dir_.path("content" + std::to_string(n));
    // The number is used for both files of a round and raised only here, after the content file
    // has taken it.
    std::string broken = dir_.path("broken" + std::to_string(n++) + ".xlsx");
    if (c.content != "-") writeFile(content, c.content);
    // The quotes also matter for the entry name: the shell would otherwise treat the brackets in
    // [Content_Types].xml as a pattern.
    ASSERT_TRUE(runPython(kReplaceEntryScript, "'" + blank + "' '" + broken + "' '" + c.entry + "' '" +
                                                   (c.content == "-" ? std::string("-") : content) + "'"));
    // The whole message is compared, path included. A package that opens after all gives "(no
    // error)" and fails.
    EXPECT_EQ(errorOf([&] { ox::Workbook::open(broken); }),
              "Workbook::open: cannot read \"" + broken + "\": " + c.reason)
        << c.entry << ": " << c.content;
  }
}

// Overwriting the master cell of a shared formula leaves the cells that
// shared it with their results as plain values, so no formula names a
// master that is gone.
TEST_F(OoxmlOracle, SharedFormulasLoseTheirMasterCleanly) {
  const std::string blank = dir_.path("shared-blank.xlsx");
  ox::Workbook::create(blank);
  const std::string content = dir_.path("shared-sheet.xml");
  // Two groups of shared formulas: B1 is the master of group 0 with B2 and B3, C1 the master of
  // group 1 with C2. Only a master holds the formula text; the others name their group by `si` and
  // carry their last result.
  writeFile(content,
            "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
            "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><f t=\"shared\" ref=\"B1:B3\" si=\"0\">A1*2</f><v>2</v></c>"
            "<c r=\"C1\"><f t=\"shared\" ref=\"C1:C2\" si=\"1\">A1+1</f><v>2</v></c></row>"
            "<row r=\"2\"><c r=\"A2\"><v>2</v></c><c r=\"B2\"><f t=\"shared\" si=\"0\"/><v>4</v></c>"
            "<c r=\"C2\"><f t=\"shared\" si=\"1\"/><v>3</v></c></row>"
            "<row r=\"3\"><c r=\"B3\" t=\"str\"><f t=\"shared\" si=\"0\"/><v>x</v></c></row>"
            "</sheetData></worksheet>");
  const std::string file = dir_.path("shared.xlsx");
  ASSERT_TRUE(runPython(kReplaceEntryScript,
                        "'" + blank + "' '" + file + "' 'xl/worksheets/sheet1.xml' '" + content + "'"));
  {
    ox::Workbook book = ox::Workbook::open(file);
    ox::Worksheet sheet = book.worksheet(std::int64_t{0});
    for (const char* reference : {"B1", "B2", "B3", "C1", "C2"}) EXPECT_TRUE(sheet.cell(reference).hasFormula()) << reference;
    // Takes away the master of group 0, while the next line removes a mere member of group 1. Only
    // the first may affect other cells.
    sheet.cell("B1").setInt(10);
    sheet.cell("C2").clear();
    for (const char* reference : {"B1", "B2", "B3", "C2"}) EXPECT_FALSE(sheet.cell(reference).hasFormula()) << reference;
    EXPECT_TRUE(sheet.cell("C1").hasFormula());  // a master keeps its formula when a sharing cell goes
    book.save();
  }
  // The same facts are checked again from the file, to show that the formulas of B2 and B3 are
  // gone there as well and their results 4 and "x" stayed.
  ox::Workbook book = ox::Workbook::open(file);
  ox::Worksheet sheet = book.worksheet(std::int64_t{0});
  EXPECT_EQ(sheet.cell("B1").getInt(), 10);
  EXPECT_EQ(sheet.cell("B2").getInt(), 4);
  EXPECT_FALSE(sheet.cell("B2").hasFormula());
  EXPECT_EQ(sheet.cell("B3").getString(), "x");
  EXPECT_FALSE(sheet.cell("B3").hasFormula());
  EXPECT_TRUE(sheet.cell("C1").hasFormula());
  EXPECT_EQ(sheet.cell("C2").valueType(), ox::ValueType::Empty);
  std::string out = dir_.path("shared.txt");
  ASSERT_TRUE(runPython(kReadScript, "'" + out + "' '" + file + "'"));
  const std::string prefix = "shared.xlsx\t" + hexOf("Sheet1") + "\t";
  // openpyxl returns the text of a formula in place of its result, so C1 appears as the string
  // "=A1+1". C2 was cleared and has no line.
  const std::set<std::string> expected = {prefix + "A1\ti:1", prefix + "A2\ti:2", prefix + "B1\ti:10",
                                          prefix + "B2\ti:4",  prefix + "B3\ts:" + hexOf("x"),
                                          prefix + "C1\ts:" + hexOf("=A1+1")};
  EXPECT_TRUE(linesOf(readFile(out)) == expected) << readFile(out);
}

// Prints the texts of the string items of the package argv[1], one a line
// as hex, to argv[2].
constexpr const char* kSharedStringsScript = R"PY(
import zipfile, xml.etree.ElementTree as ET
z = zipfile.ZipFile(sys.argv[1])
root = ET.fromstring(z.read('xl/sharedStrings.xml'))
ns = '{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'
with open(sys.argv[2], 'w') as out:
    out.write('count=%s unique=%s\n' % (root.get('count'), root.get('uniqueCount')))
    for si in root.findall(ns + 'si'):
        out.write(''.join(t.text or '' for t in si.iter(ns + 't')).encode('utf-8').hex() + '\n')
)PY";

// Strings no cell uses any more leave the table when saving; the cells keep
// their texts.
TEST_F(OoxmlOracle, SavingDropsSharedStringsNoCellUses) {
  const std::string file = dir_.path("strings.xlsx");
  {
    ox::Workbook book = ox::Workbook::create(file);
    ox::Worksheet sheet = book.worksheet(std::int64_t{0});
    sheet.cell("A1").setString("gone");
    sheet.cell("B1").setString("kept");
    sheet.cell("C1").setString("twice");
    sheet.cell("C2").setString("twice");
    sheet.cell("D1").setString("cleared");
    // This save puts all four texts into the file, so the second one has to remove entries that
    // were already stored.
    book.save();
    // Replacing a string by a number and clearing a cell both end a use: "gone" and "cleared" have
    // no cell left after these two lines.
    sheet.cell("A1").setInt(1);
    sheet.cell("D1").clear();
    sheet.cell("E1").setString("new");
    // "kept" is in the table already and must not be entered a second time.
    sheet.cell("E2").setString("kept");
    book.save();
  }
  std::string out = dir_.path("strings.txt");
  ASSERT_TRUE(runPython(kSharedStringsScript, "'" + file + "' '" + out + "'"));
  // Five cells use strings, B1, C1, C2, E1 and E2, but only three texts differ. The remaining
  // items keep the order in which they were first set.
  EXPECT_EQ(readFile(out), "count=5 unique=3\n" + hexOf("kept") + "\n" + hexOf("twice") + "\n" + hexOf("new") + "\n");
  ox::Workbook book = ox::Workbook::open(file);
  ox::Worksheet sheet = book.worksheet(std::int64_t{0});
  // With unused items removed, those behind them move up, so the indexes stored in the cells must
  // have been rewritten to match. A stale index would show here as a wrong text.
  const std::pair<const char*, const char*> texts[] = {
      {"B1", "kept"}, {"C1", "twice"}, {"C2", "twice"}, {"E1", "new"}, {"E2", "kept"}};
  for (const auto& [reference, text] : texts) EXPECT_EQ(sheet.cell(reference).getString(), text) << reference;
  EXPECT_EQ(sheet.cell("A1").getInt(), 1);
  EXPECT_EQ(sheet.cell("D1").valueType(), ox::ValueType::Empty);
}

}  // namespace ooxml_oracle_test
}  // namespace vorlan
