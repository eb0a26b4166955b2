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

constexpr int kBooks = 200;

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
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", f.year, f.month, f.day, f.hour, f.minute,
                f.second);
  return buffer;
}

// The canonical value of one of our cells; dates are the cells whose format
// is not General.
inline std::string canonOf(const ox::Workbook& book, ox::Cell cell) {
  switch (cell.valueType()) {
    case ox::ValueType::Empty: return "";
    case ox::ValueType::Bool: return cell.getBool() ? "b:1" : "b:0";
    case ox::ValueType::Int:
      if (book.numberFormatId(cell.formatIndex()) != ox::kGeneralNumberFormat)
        return "t:" + fieldsText(cell.getDateTime());
      return "i:" + std::to_string(cell.getInt());
    case ox::ValueType::Double:
      if (book.numberFormatId(cell.formatIndex()) != ox::kGeneralNumberFormat)
        return "t:" + fieldsText(cell.getDateTime());
      return "d:" + std::to_string(std::bit_cast<std::int64_t>(cell.getDouble()));
    case ox::ValueType::Error: return "e:" + cell.getString();
    case ox::ValueType::String: return "s:" + hexOf(cell.getString());
  }
  return "";
}

inline std::set<std::string> linesOf(const std::string& text) {
  std::set<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.insert(line);
  return lines;
}

inline std::string difference(const std::set<std::string>& expected, const std::set<std::string>& actual) {
  std::string out;
  int shown = 0;
  for (const std::string& line : expected)
    if (!actual.count(line) && shown++ < 10) out += "  missing: " + line + "\n";
  for (const std::string& line : actual)
    if (!expected.count(line) && shown++ < 20) out += "  extra:   " + line + "\n";
  return out;
}

class OoxmlOracle : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.made());
    for (const char* candidate : {"python3", "/usr/bin/python3"}) {
      std::string probe = std::string(candidate) + " -c 'import openpyxl' >/dev/null 2>&1";
      if (std::system(probe.c_str()) == 0) {
        python_ = candidate;
        break;
      }
    }
    ASSERT_FALSE(python_.empty()) << "python3 with openpyxl (python3-openpyxl) is needed as the oracle";
  }

  // Runs `body` after the canonical definitions with `arguments`.
  bool runPython(const char* body, const std::string& arguments) {
    std::string script = dir_.path("oracle.py");
    writeFile(script, std::string(kCanonicalPython) + body);
    std::string command = "timeout 600 " + python_ + " '" + script + "' " + arguments;
    return std::system(command.c_str()) == 0;
  }

  TemporaryDirectory dir_{"ooxml-oracle"};
  std::string python_;
};

TEST_F(OoxmlOracle, OpenpyxlReadsTheWorkbooksWeWrite) {
  std::mt19937_64 random(20261229);
  std::set<std::string> expected;
  std::string books;
  const char* errors[] = {"#N/A", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#NULL!"};
  const std::vector<std::string> alphabet = {"a", "b", "Z", "0", " ", "&", "<", ">", "\"", "'", "\n", "\t",
                                             "\u00e4", "\u4e2d", "\U0001F600", "_"};
  for (int b = 0; b < kBooks; ++b) {
    std::string name = "our" + std::to_string(b) + ".xlsx";
    std::string file = dir_.path(name);
    books += " '" + file + "'";
    ox::Workbook book = ox::Workbook::create(file);
    std::uint64_t dateFormat = book.createCellFormat();
    book.setNumberFormatId(dateFormat, ox::kShortDateNumberFormat);
    int sheets = 1 + static_cast<int>(random() % 3);
    for (int s = 0; s < sheets; ++s) {
      std::string title = "S" + std::to_string(s) + "_\u00e4" + std::to_string(random() % 1000);
      ox::Worksheet sheet = s == 0 ? book.worksheet(std::int64_t{0}) : book.addWorksheet(title);
      if (s == 0) book.renameWorksheet("Sheet1", title);
      std::map<std::string, std::string> cells;
      int count = static_cast<int>(random() % 60);
      for (int k = 0; k < count; ++k) {
        ox::Cell cell = sheet.cell(static_cast<std::uint32_t>(random() % 30), static_cast<std::uint32_t>(random() % 40));
        std::string canon;
        switch (random() % 8) {
          case 0: {
            std::int64_t v = random() % 3 == 0 ? static_cast<std::int64_t>(random())
                                               : static_cast<std::int64_t>(random() % 2001) - 1000;
            cell.setInt(v);
            canon = "i:" + std::to_string(v);
            break;
          }
          case 1: {
            double v = std::uniform_real_distribution<double>(-1e6, 1e6)(random);
            if (random() % 2 == 0) v = std::ldexp(v, static_cast<int>(random() % 1200) - 600);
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
            ox::DateTimeFields f{1901 + static_cast<int>(random() % 8098), 1 + static_cast<int>(random() % 12),
                                 1 + static_cast<int>(random() % 28), static_cast<int>(random() % 24),
                                 static_cast<int>(random() % 60), static_cast<int>(random() % 60)};
            cell.setDouble(ox::serialFromDateTime(f));
            cell.setFormatIndex(dateFormat);
            canon = "t:" + fieldsText(f);
            break;
          }
        }
        if (canon[0] != 't') cell.setFormatIndex(0);
        cells[cell.reference()] = canon;
      }
      for (const auto& [reference, canon] : cells)
        expected.insert(name + "\t" + hexOf(title) + "\t" + reference + "\t" + canon);
    }
    book.save();
  }
  std::string out = dir_.path("read.txt");
  ASSERT_TRUE(runPython(kReadScript, "'" + out + "'" + books));
  std::set<std::string> actual = linesOf(readFile(out));
  EXPECT_EQ(actual.size(), expected.size());
  EXPECT_TRUE(actual == expected) << "seed 20261229, books our0..our" << kBooks - 1 << "\n"
                                  << difference(expected, actual);
}

TEST_F(OoxmlOracle, WeReadTheWorkbooksOpenpyxlWritesAndKeepThemReadable) {
  const int seed = 871;
  std::string written = dir_.path("written.txt");
  for (int b = 0; b < kBooks; ++b) dir_.path("py" + std::to_string(b) + ".xlsx");
  ASSERT_TRUE(runPython(kWriteScript, std::to_string(seed) + " '" + dir_.location() + "' " +
                                          std::to_string(kBooks) + " '" + written + "'"));
  std::set<std::string> expected = linesOf(readFile(written));
  ASSERT_FALSE(expected.empty());
  std::set<std::string> actual;
  std::set<std::string> changed = expected;
  std::string books;
  for (int b = 0; b < kBooks; ++b) {
    std::string name = "py" + std::to_string(b) + ".xlsx";
    std::string file = dir_.location() + "/" + name;
    books += " '" + file + "'";
    ox::Workbook book = ox::Workbook::open(file);
    for (const std::string& title : book.sheetNames()) {
      ox::Worksheet sheet = book.worksheet(title);
      if (sheet.rowCount() == 0) continue;
      for (ox::Cell cell : sheet.range(ox::CellReference{0, 0},
                                       ox::CellReference{std::max(sheet.columnCount(), 1u) - 1, sheet.rowCount() - 1})) {
        std::string canon = canonOf(book, cell);
        if (!canon.empty()) actual.insert(name + "\t" + hexOf(title) + "\t" + cell.reference() + "\t" + canon);
      }
    }
    // A change of ours, saved over openpyxl's file.
    ox::Worksheet first = book.worksheet(std::int64_t{0});
    first.cell("AF50").setString("added by us");
    changed.insert(name + "\t" + hexOf(first.name()) + "\tAF50\ts:" + hexOf("added by us"));
    book.save();
  }
  EXPECT_TRUE(actual == expected) << "seed " << seed << "\n" << difference(expected, actual);
  std::string reread = dir_.path("reread.txt");
  ASSERT_TRUE(runPython(kReadScript, "'" + reread + "'" + books));
  std::set<std::string> again = linesOf(readFile(reread));
  EXPECT_TRUE(again == changed) << "seed " << seed << " after our save\n" << difference(changed, again);
}

}  // namespace ooxml_oracle_test
}  // namespace vorlan
