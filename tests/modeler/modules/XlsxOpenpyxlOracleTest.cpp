// Python's openpyxl as the independent spreadsheet implementation: it reads
// every workbook the module writes (shared strings), and writes workbooks
// that the module reads (inline strings, as openpyxl writes them, and in
// every other workbook shared strings, after a rewrite of the parts). Both sides reduce each non-empty cell to one canonical line
//   <sheet> <column> <row> <value>
// with the value as "B0"/"B1", "I<decimal>", "F<16 hex digits of the
// double's bits>", "S<hex of the UTF-8 bytes>" or
// "D<yyyy-mm-ddThh:mm:ss>", and the sorted line lists must agree.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "modeler/modules/DateTimeModule.h"
#include "modeler/modules/XlsxTestSupport.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VString.h"

namespace vorlan {
namespace xlsx_oracle_test {

using module_test::readFile;
using module_test::writeFile;

// All workbooks of a direction go to one Python run, so a larger count lengthens its command line
// and uses up more of its single time limit.
constexpr int kWorkbooks = 40;
constexpr int kSheetsPerWorkbook = 5;  // 200 sheets each way

// A raw literal, so backslash escapes reach Python as written. canon_value tests bool before int
// because Python's bool is a subclass of int and True would otherwise become I1. Dates get half a
// second added before the fraction is cut, which rounds to the nearest second. Random floats are
// never whole numbers, as those could come back as ints. Dates start on 1900-03-01, after the
// nonexistent 1900-02-29 that spreadsheet serial numbers count. In write mode odd seeds get the
// shared string table, and the lines returned are those read back from the final file.
constexpr std::string_view kPython = R"PY(
import datetime, random, re, struct, sys, zipfile
from xml.sax.saxutils import escape
import openpyxl

def canon_value(v):
    if isinstance(v, bool):
        return 'B1' if v else 'B0'
    if isinstance(v, int):
        return 'I%d' % v
    if isinstance(v, float):
        return 'F' + struct.pack('>d', v).hex()
    if isinstance(v, str):
        return 'S' + v.encode('utf-8').hex()
    if isinstance(v, datetime.datetime):
        v = v + datetime.timedelta(microseconds=500000)
        return 'D' + v.strftime('%Y-%m-%dT%H:%M:%S')
    raise ValueError('unexpected value %r' % (v,))

def canon_book(path):
    book = openpyxl.load_workbook(path)
    lines = []
    for i, sheet in enumerate(book.worksheets):
        for row in sheet.iter_rows():
            for cell in row:
                if cell.value is None:
                    continue
                lines.append('%d %d %d %s' % (i, cell.column - 1, cell.row - 1, canon_value(cell.value)))
    return lines

ALPHABET = 'abcXYZ 019<>&"\'\t\n' + '\u00e9\u00df\u20ac\u4e2d\U0001F600'

def random_value(rng):
    kind = rng.randrange(6)
    if kind == 0:
        return None
    if kind == 1:
        return rng.randrange(-2**53 + 1, 2**53)
    if kind == 2:
        while True:
            v = rng.uniform(-1, 1) * 10 ** rng.randrange(-8, 15)
            if v != int(v):
                return v
    if kind == 3:
        return rng.random() < 0.5
    if kind == 4:
        n = rng.randrange(1, 12)
        return ''.join(rng.choice(ALPHABET) for _ in range(n))
    start = datetime.datetime(1900, 3, 1)
    return start + datetime.timedelta(seconds=rng.randrange(0, 8099 * 365 * 86400))

def shared_strings(path):
    # Moves the text of every inline-string cell (what openpyxl writes) into
    # a shared string table.
    with zipfile.ZipFile(path) as z:
        parts = {n: z.read(n) for n in z.namelist()}
    strings, index = [], {}
    def repl(m):
        text = m.group(2)
        if text not in index:
            index[text] = len(strings)
            strings.append(text)
        return '<c%s t="s"><v>%d</v></c>' % (m.group(1), index[text])
    for name in list(parts):
        if name.startswith('xl/worksheets/sheet'):
            text = parts[name].decode('utf-8')
            text = re.sub(r'<c([^>]*?) t="inlineStr"><is><t[^>]*>(.*?)</t></is></c>', repl, text,
                          flags=re.S)
            parts[name] = text.encode('utf-8')
    parts['xl/sharedStrings.xml'] = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" uniqueCount="%d">'
        % len(strings) + ''.join('<si><t xml:space="preserve">%s</t></si>' % t for t in strings)
        + '</sst>').encode('utf-8')
    types = parts['[Content_Types].xml'].decode('utf-8')
    parts['[Content_Types].xml'] = types.replace('</Types>',
        '<Override PartName="/xl/sharedStrings.xml" ContentType="application/'
        'vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>').encode('utf-8')
    rels = parts['xl/_rels/workbook.xml.rels'].decode('utf-8')
    parts['xl/_rels/workbook.xml.rels'] = rels.replace('</Relationships>',
        '<Relationship Id="rIdShared" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
        'relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>').encode('utf-8')
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        for n, data in parts.items():
            z.writestr(n, data)

def write_book(path, seed, sheets):
    rng = random.Random(seed)
    book = openpyxl.Workbook()
    lines = []
    for i in range(sheets):
        sheet = book.active if i == 0 else book.create_sheet('S%d' % i)
        rows, cols = rng.randrange(1, 12), rng.randrange(1, 9)
        for r in range(rows):
            for c in range(cols):
                v = random_value(rng)
                if r == 0 and c == 0 and v is None:
                    v = 1
                if v is None:
                    continue
                sheet.cell(row=r + 1, column=c + 1, value=v)
                lines.append('%d %d %d %s' % (i, c, r, canon_value(v)))
    book.save(path)
    if seed % 2 == 1:
        shared_strings(path)
    # openpyxl writes doubles with 16 significant digits: the values it
    # stored are the ones it reads back.
    stored = canon_book(path)
    if len(stored) != len(lines) or any(a.split(' ')[:3] != b.split(' ')[:3] or
                                        (a[a.rindex(' ') + 1] != 'F' and a != b)
                                        for a, b in zip(sorted(stored), sorted(lines))):
        raise ValueError('openpyxl did not read back what it wrote: %s' % path)
    return stored

mode = sys.argv[1]
if mode == 'read':
    for path in sys.argv[2:]:
        with open(path + '.canon', 'w', encoding='utf-8') as out:
            out.write('\n'.join(canon_book(path)) + '\n')
else:
    sheets = int(sys.argv[2])
    for arg in sys.argv[3:]:
        seed, path = arg.split('=', 1)
        lines = write_book(path, int(seed), sheets)
        with open(path + '.canon', 'w', encoding='utf-8') as out:
            out.write('\n'.join(lines) + '\n')
)PY";

// Cell positions are passed column first, then row. write reuses the sheet that create supplies
// for index 0 and adds S1, S2 and so on for the others; its range form always covers 8 columns, so
// generated rows must not be wider. read returns maps nested by sheet, row and column, while dates
// takes cells as {sheet, column, row} and answers under the same keys.
constexpr std::string_view kProgram = R"(use xlsx;
function write(path, sheets, byRange) {
  local d = xlsx.create(path);
  for [i, rows in sheets] {
    local s = nil;
    if (i == 0) s = d.getSheet(0); else s = d.createSheet("S" + i);
    if (byRange) {
      s.writeRangeValues(0, 0, 8, rows.count(), rows);
    } else {
      for [r, row in rows] for [c, v in row] s.setValue(c, r, v);
    }
  }
  d.save();
}
function read(path) {
  local d = xlsx.open(path);
  local out = {};
  for [i, name in d.getSheetNames()] {
    local s = d.getSheet(name);
    out[i] = s.readRangeValues(0, 0, s.columnCount(), s.rowCount());
  }
  return out;
}
function dates(path, cells) {
  local d = xlsx.open(path);
  local out = {};
  for [k, cell in cells] {
    local t = d.getSheet(cell[0]).getDateTimeValue(cell[1], cell[2]);
    out[k] = {t.year, t.month, t.day, t.hour, t.minute, t.second};
  }
  return out;
}
)";

// Digits are lowercase because Python's hex() writes them so, and the lines are compared as text.
std::string hexOf(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (const char c : bytes) {
    // Plain char may be signed, and a byte such as 0xC3 would then give a negative index. As
    // unsigned it splits into 12 and 3, hence "c3".
    const auto b = static_cast<unsigned char>(c);
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

// Printing the bits makes the comparison exact, with no rounding through decimal text. 1.5 becomes
// F3ff8000000000000, the same digits Python gets by packing the double in big-endian order.
std::string doubleCanon(double d) {
  char text[32];
  std::snprintf(text, sizeof text, "F%016llx",
                static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(d)));
  return text;
}

// Zero padding must match Python's strftime pattern, since the lines are compared as text. Four
// digits are enough, as the years used here run from 1900 to 9999.
std::string dateCanon(int year, int month, int day, int hour, int minute, int second) {
  char text[40];
  std::snprintf(text, sizeof text, "D%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour,
                minute, second);
  return text;
}

std::vector<std::string> sortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // A workbook without any value gives a .canon file holding just a newline, which must count as
    // no lines rather than as one empty line.
    if (!line.empty()) lines.push_back(line);
  }
  // The order is by bytes, so "0 10 0" comes before "0 2 0". That does not matter as long as both
  // sides are sorted here or by the same comparison.
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The lines of `a` missing from `b`, for the failure report.
std::string missingLines(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::string> missing;
  // set_difference needs both inputs sorted. It also counts repeats: a line found twice in `a` and
  // once in `b` is reported once.
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(missing));
  std::string text;
  // Ten lines are enough to see the kind of mismatch; a wholly misread workbook could otherwise
  // print hundreds.
  for (std::size_t i = 0; i < missing.size() && i < 10; ++i) text += "  " + missing[i] + "\n";
  return text;
}

// Gives both directions the Python script on disk, the compiled helper program, and a store that
// keeps generated script values alive while a test uses them.
class XlsxOpenpyxlOracleTest : public xlsx_test::XlsxFixture {
 protected:
  void SetUp() override {
    // The import is tried in a separate process with its output discarded, so only the exit status
    // counts. A missing openpyxl fails the test instead of skipping it, and googletest does not
    // run the test body after a fatal failure in SetUp.
    if (std::system("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") != 0) {
      FAIL() << "/usr/bin/python3 with openpyxl (python3-openpyxl) is needed as the oracle";
    }
    script = dir.path("oracle.py");
    writeFile(script, kPython);
    // The stream is given pointers into the program text, which is a constant with static storage
    // and so outlives the stream.
    const RefPtr<VMemoryInputStream> stream(
        io.newMemoryInputStream(kProgram.data(), kProgram.data() + kProgram.size()));
    program = &modeler.loadModule("xlsxoracle", *stream, "xlsxoracle.vnm");
  }

  bool runPython(const std::vector<std::string>& arguments) {
    // Each argument is put in single quotes for the shell, so none may contain a single quote
    // itself. When the limit of 600 seconds is reached, timeout ends Python with a nonzero status
    // and the function returns false.
    std::string command = "timeout 600 /usr/bin/python3 '" + script + "'";
    for (const std::string& a : arguments) command += " '" + a + "'";
    return std::system(command.c_str()) == 0;
  }

  // Calls the program function `name`; the result is kept by the caller.
  HeldValue call(std::string_view name, std::vector<Value> arguments) {
    std::uint32_t index = 0;
    if (!program->findGlobal(modeler.intern(name), index)) throw ModelerError("no function");
    // An extra nil goes in front and the pointer passed on skips it, so the slot just before the
    // first argument exists and belongs to this vector. For two arguments the vector has three
    // entries, and the count given to the call is again 2.
    arguments.insert(arguments.begin(), Value::nil());
    Value out;
    modeler.call(&out, program->global(index), arguments.data() + 1,
                 static_cast<std::int64_t>(arguments.size()) - 1);
    // The holder is made before `out` is released; the other way round, the result could lose its
    // last reference in between.
    HeldValue held(out);
    releaseValue(out);
    return held;
  }

  // The returned value is a plain one whose object stays alive through the entry in `kept`, so it
  // can be used until the fixture is destroyed.
  Value keep(Reference* object) {
    kept.emplace_back(Value::fromReference(object));
    return kept.back().get();
  }
  Value text(std::string_view bytes) {
    return keep(VString::fromText(&modeler.stringClass(), bytes));
  }

  std::string script;
  // Set by SetUp and not owned here; call() dereferences it without a check, so it works only
  // after SetUp has succeeded.
  VModule* program = nullptr;
  // Only ever grows during a test. Members of a derived class are destroyed before those of its
  // base, so these values are released while the inherited modeler still exists.
  std::vector<HeldValue> kept;
};

// A random value of the generator (nil for an empty cell) and its line.
struct Generated {
  Value value;
  std::string canon;
};

std::string randomText(std::mt19937_64& rng) {
  // Text is built from whole characters, not single bytes, so a UTF-8 sequence is never cut in
  // half. The pieces include XML markup characters, quotes, tab, newline and a four-byte
  // character, and a space may come first or last, where careless XML handling would lose it.
  static const std::vector<std::string> pieces = {
      "a", "b", "c", "X", "Z", " ", "0", "9", "<", ">", "&", "\"", "'", "\t", "\n",
      "\xC3\xA9", "\xC3\x9F", "\xE2\x82\xAC", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80"};
  // Gives 1 to 11 pieces. An empty string is never generated.
  const std::size_t n = 1 + rng() % 11;
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += pieces[rng() % pieces.size()];
  return s;
}

// Module writes, openpyxl reads.
TEST_F(XlsxOpenpyxlOracleTest, OpenpyxlReadsWhatTheModuleWrites) {
  DateTimeModule& dates = getDateTimeModule(modeler);
  CoreModule& core = modeler.coreModule();
  std::vector<std::string> paths;
  std::vector<std::string> expected;
  for (int book = 0; book < kWorkbooks; ++book) {
    // Each workbook has its own seed, so one that fails can be rebuilt without generating those
    // before it. The engine's sequence is fixed by the C++ standard, but that of
    // uniform_real_distribution is not, so doubles may differ between standard libraries.
    std::mt19937_64 rng(1000 + book);
    // Only this outer map is kept explicitly; the row and cell maps live on as its entries.
    const Value sheets = keep(core.newMap());
    std::string lines;
    for (int i = 0; i < kSheetsPerWorkbook; ++i) {
      const int rows = 1 + static_cast<int>(rng() % 11);
      // At most 8 columns, the width that the program's range write uses.
      const int cols = 1 + static_cast<int>(rng() % 8);
      VMap* rowMap = core.newMap();
      VMap::fromValue(sheets)->add(Value::fromReference(rowMap));
      for (int r = 0; r < rows; ++r) {
        VMap* row = core.newMap();
        // The row is added before it has cells, so a row that stays empty still takes its place
        // and the later rows keep their numbers.
        rowMap->add(Value::fromReference(row));
        for (int c = 0; c < cols; ++c) {
          Value v;
          std::string canon;
          switch (rng() % 6) {
            case 0:
              break;
            case 1: {
              // Runs from -2^53 to 2^53 - 1. Spreadsheet numbers are doubles, and each integer in
              // this range has an exact double, so no digit may be lost.
              const auto n = static_cast<std::int64_t>(rng() % (std::uint64_t{1} << 54)) -
                             (std::int64_t{1} << 53);
              v = Value::fromInt(n);
              canon = "I" + std::to_string(n);
              break;
            }
            case 2: {
              double d = 0;
              do {
                // Drawn in a statement of its own: inside the product below, C++ would not fix
                // which of the two draws comes first.
                const double unit = std::uniform_real_distribution<double>(-1, 1)(rng);
                d = unit * std::pow(10.0, static_cast<int>(rng() % 23) - 8);
              } while (d == std::trunc(d));
              v = Value::fromDouble(d);
              canon = doubleCanon(d);
              break;
            }
            case 3:
              v = Value::fromBool(rng() % 2 == 1);
              canon = v.asBool() ? "B1" : "B0";
              break;
            case 4: {
              const std::string s = randomText(rng);
              v = text(s);
              canon = "S" + hexOf(s);
              break;
            }
            default: {
              // Years run from 1901 to 9999, and a day of at most 28 is valid in every month, so
              // no combination needs a calendar check.
              const int year = 1901 + static_cast<int>(rng() % 8099);
              const int month = 1 + static_cast<int>(rng() % 12);
              const int day = 1 + static_cast<int>(rng() % 28);
              const int hour = static_cast<int>(rng() % 24);
              const int minute = static_cast<int>(rng() % 60);
              const int second = static_cast<int>(rng() % 60);
              const int millisecond = static_cast<int>(rng() % 1000);
              v = keep(dates.makeDateTime(year, month, day, hour, minute, second, millisecond));
              // The millisecond is left out of the expected line, while Python rounds to the
              // nearest second. The two agree for a value like 12:00:00.700 only if the cell holds
              // the whole second; with the fraction kept, Python would report 12:00:01.
              canon = dateCanon(year, month, day, hour, minute, second);
              break;
            }
          }
          // An empty cell gets neither a map entry nor a line, matching Python, which skips cells
          // whose value is None.
          if (v.isNil()) continue;
          // The column is the key, so skipped cells leave gaps and the cells after them keep their
          // columns.
          row->set(Value::fromInt(c), v);
          lines += std::to_string(i) + " " + std::to_string(c) + " " + std::to_string(r) + " " +
                   canon + "\n";
        }
      }
    }
    const std::string path = dir.path("written" + std::to_string(book) + ".xlsx");
    dir.path("written" + std::to_string(book) + ".xlsx.canon");
    try {
      // Even workbooks are written with one range call per sheet, odd ones cell by cell, so both
      // ways of writing are compared with openpyxl.
      call("write", {text(path), sheets, Value::fromBool(book % 2 == 0)});
    } catch (const std::exception& e) {
      FAIL() << "writing workbook " << book << " (seed " << 1000 + book << "): " << e.what();
    }
    paths.push_back(path);
    expected.push_back(lines);
  }
  std::vector<std::string> arguments = {"read"};
  arguments.insert(arguments.end(), paths.begin(), paths.end());
  // Without a successful run the .canon files may be missing or incomplete, and comparing them
  // would only bury the real cause.
  ASSERT_TRUE(runPython(arguments)) << "python3 failed reading the written workbooks";
  for (std::size_t b = 0; b < paths.size(); ++b) {
    const std::vector<std::string> want = sortedLines(expected[b]);
    const std::vector<std::string> got = sortedLines(readFile(paths[b] + ".canon"));
    EXPECT_EQ(got, want) << "workbook " << b << " (seed " << 1000 + b << ")\nwritten, not read:\n"
                         << missingLines(want, got) << "read, not written:\n"
                         << missingLines(got, want);
  }
}

// openpyxl writes, the module reads.
TEST_F(XlsxOpenpyxlOracleTest, ModuleReadsWhatOpenpyxlWrites) {
  CoreModule& core = modeler.coreModule();
  std::vector<std::string> arguments = {"write", std::to_string(kSheetsPerWorkbook)};
  std::vector<std::string> paths;
  for (int book = 0; book < kWorkbooks; ++book) {
    const std::string path = dir.path("python" + std::to_string(book) + ".xlsx");
    dir.path("python" + std::to_string(book) + ".xlsx.canon");
    paths.push_back(path);
    // The script splits this at the first "=" into seed and path. Seeds start at the even number
    // 2000, so workbooks with an odd number get the shared string table.
    arguments.push_back(std::to_string(2000 + book) + "=" + path);
  }
  ASSERT_TRUE(runPython(arguments)) << "python3 failed writing the workbooks";
  for (std::size_t b = 0; b < paths.size(); ++b) {
    // These are the values openpyxl found on reading its own file back, not the ones it drew,
    // since its decimal output can change the last bits of a double.
    const std::vector<std::string> want = sortedLines(readFile(paths[b] + ".canon"));
    // Date cells are the ones Python wrote as dates; the module reads them
    // with getDateTimeValue, every other cell through readRangeValues.
    const Value cells = keep(core.newMap());
    std::vector<std::string> dateKeys;
    for (const std::string& line : want) {
      std::istringstream in(line);
      std::int64_t sheet = 0, column = 0, row = 0;
      // Reading up to the next space is enough, because text values are hex and contain none. A
      // value is never empty: it starts with its type letter, even for a string.
      std::string value;
      in >> sheet >> column >> row >> value;
      if (value[0] != 'D') continue;
      VMap* cell = core.newMap();
      VMap::fromValue(cells)->add(Value::fromReference(cell));
      cell->add(Value::fromInt(sheet));
      cell->add(Value::fromInt(column));
      cell->add(Value::fromInt(row));
      // Entry k of this list and entry k of `cells` describe the same cell, which is how the
      // answers are matched below.
      dateKeys.push_back(std::to_string(sheet) + " " + std::to_string(column) + " " +
                         std::to_string(row));
    }
    std::vector<std::string> got;
    try {
      // Held until the end of the block, as the cursors walk maps that belong to this result.
      const HeldValue read = call("read", {text(paths[b])});
      VMap::Cursor sheetCursor(*VMap::fromValue(read.get()));
      Value sheetKey, rows;
      while (sheetCursor.next(sheetKey, rows)) {
        VMap::Cursor rowCursor(*VMap::fromValue(rows));
        Value rowKey, row;
        while (rowCursor.next(rowKey, row)) {
          VMap::Cursor cellCursor(*VMap::fromValue(row));
          Value columnKey, v;
          while (cellCursor.next(columnKey, v)) {
            // The maps are nested by sheet, row and column, but a line names the column before the
            // row, so the keys are put in a different order here.
            const std::string where = std::to_string(sheetKey.asInt()) + " " +
                                      std::to_string(columnKey.asInt()) + " " +
                                      std::to_string(rowKey.asInt());
            // A range read does not mark a cell as a date, so these positions are left out here
            // and filled in from the second call. Without this, each date cell would yield two
            // lines, one of them unexpected.
            if (std::find(dateKeys.begin(), dateKeys.end(), where) != dateKeys.end()) continue;
            std::string canon;
            if (v.isBool()) {
              canon = v.asBool() ? "B1" : "B0";
            } else if (v.isInt()) {
              canon = "I" + std::to_string(v.asInt());
            } else if (v.isDouble()) {
              canon = doubleCanon(v.asDouble());
            } else {
              // The cast relies on whatever is not a bool, int or double being a string; a new
              // kind of cell value would need its own branch before this one.
              canon = "S" + hexOf(static_cast<VString*>(v.asReference())->view());
            }
            got.push_back(where + " " + canon);
          }
        }
      }
      const HeldValue fields = call("dates", {text(paths[b]), cells});
      for (std::size_t k = 0; k < dateKeys.size(); ++k) {
        const VMap& f =
            *VMap::fromValue(VMap::fromValue(fields.get())->get(Value::fromInt(static_cast<std::int64_t>(k))));
        // Indexes follow the order in which the program's dates function lists its fields: year,
        // month, day, hour, minute, second.
        const auto part = [&](int i) { return static_cast<int>(f.get(Value::fromInt(i)).asInt()); };
        got.push_back(dateKeys[k] + " " +
                      dateCanon(part(0), part(1), part(2), part(3), part(4), part(5)));
      }
    } catch (const std::exception& e) {
      // ADD_FAILURE does not leave the test, so the remaining workbooks are still read. The
      // `continue` skips the comparison, as `got` is incomplete after an exception.
      ADD_FAILURE() << "reading workbook " << b << " (seed " << 2000 + b << "): " << e.what();
      continue;
    }
    // Lines were collected row by row with the dates at the end, whereas `want` is sorted; both
    // the comparison and missingLines need the same order.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want) << "workbook " << b << " (seed " << 2000 + b << ")\nwritten, not read:\n"
                         << missingLines(want, got) << "read, not written:\n"
                         << missingLines(got, want);
  }
}

}  // namespace xlsx_oracle_test
}  // namespace vorlan
