// Python's csv module as an independent implementation: seeded random tables
// (delimiters, quotes, doubled quotes, embedded line breaks, non-ASCII text)
// are written by python3's csv.writer and read back by csv.deserialize as
// String columns, cell for cell.
#include <cstdint>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "modeler/modules/CsvTestSupport.h"
#include "modeler/modules/ModuleTestSupport.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VString.h"

namespace vorlan {
namespace csv_python_oracle_test {

using csv_test::CsvFixture;

// One generated table together with the writer settings Python uses for it; options() derives the
// matching reader settings from the same members.
struct Table {
  char delimiter;
  char quote;
  bool crlf;      // line terminator "\r\n", else "\n"
  bool quoteAll;  // csv.QUOTE_ALL, else csv.QUOTE_MINIMAL
  std::size_t columns;
  std::vector<std::vector<std::string>> rows;  // ragged; "" is an empty cell
};

// Fragments cells are made of: plain text, every separator, both quotes, line
// breaks, white space inside text, and non-ASCII characters.
const std::vector<std::string>& fragments() {
  // 7, -1.5, true and NULL are included because they look like other types and must still come
  // back as text.
  static const std::vector<std::string> all = {
      "a", "b", "Z", "7", "42", "-1.5", "x y", ",", ";", "|", "\"", "'", "\"\"", "\n", "\r\n",
      "\r", " ", "\xC2\xA0", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "NULL", "true", "#"};
  return all;
}

bool onlyWhiteSpace(const std::string& s) {
  for (char c : s) {
    // Tests single bytes: \xC2 and \xA0 together form the no-break space, and no other fragment
    // contains either byte. An empty string also returns true.
    if (c != ' ' && c != '\n' && c != '\r' && c != '\xC2' && c != '\xA0') return false;
  }
  return true;
}

Table randomTable(std::mt19937_64& rng) {
  // Gives 0 to n - 1, so n must not be 0. The generator's sequence is fixed by the C++ standard,
  // while that of the library distributions is not, so the plain remainder gives the same tables
  // everywhere. Adding or moving a draw changes all tables after it.
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  Table t;
  t.delimiter = ",;\t|"[pick(4)];
  t.quote = "\"'"[pick(2)];
  t.crlf = pick(2) == 0;
  t.quoteAll = pick(3) == 0;
  t.columns = 1 + pick(6);
  const std::size_t nRows = 1 + pick(8);
  for (std::size_t r = 0; r < nRows; ++r) {
    // Between 1 and t.columns cells, so a row never exceeds the width that options() declares and
    // none of its cells is cut off.
    std::vector<std::string> row(1 + pick(t.columns));
    for (std::string& cell : row) {
      if (pick(4) == 0) continue;  // empty
      const std::size_t n = 1 + pick(5);
      for (std::size_t k = 0; k < n; ++k) {
        const std::string& p = fragments()[pick(fragments().size())];
        // Python quotes a lone CR only when the terminator holds one.
        if (p == "\r" && !t.crlf && !t.quoteAll) continue;
        cell += p;
      }
      // Leaves "" as the only cell without visible text, which lets compare() expect nil for ""
      // and a String for everything else. It also covers a cell whose only draws were dropped CRs.
      if (cell.empty() || onlyWhiteSpace(cell)) cell += "w";
    }
    t.rows.push_back(std::move(row));
  }
  return t;
}

std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    // Plain char may be signed; without the cast a byte such as 0xC3 could become a negative
    // index. Here it gives 12 and 3, so "c3".
    const auto b = static_cast<unsigned char>(c);
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// The instance as the python script reads it.
std::string instanceText(const std::vector<Table>& tables) {
  // The first line is the number of tables. Each table then has a line of five numbers and one
  // line per row.
  std::string out = std::to_string(tables.size()) + "\n";
  for (const Table& t : tables) {
    // Delimiter and quote are written as character codes, since a tab or ";" itself could upset
    // the split into numbers. For example, 44 34 1 0 2 means comma, double quote, CR LF, minimal
    // quoting and two rows.
    out += std::to_string(static_cast<int>(t.delimiter)) + " " +
           std::to_string(static_cast<int>(t.quote)) + " " + (t.crlf ? "1" : "0") + " " +
           (t.quoteAll ? "1" : "0") + " " + std::to_string(t.rows.size()) + "\n";
    for (const auto& row : t.rows) {
      for (std::size_t c = 0; c < row.size(); ++c) {
        if (c > 0) out += ' ';
        // Hex keeps spaces and line breaks in a cell from breaking up the row line, and "-" can't
        // be confused with a hex digit.
        out += row[c].empty() ? "-" : hex(row[c]);
      }
      out += "\n";
    }
  }
  return out;
}

// Each table is written as its length in bytes, a line feed and the raw text. The length is taken
// after encoding, because C++ cuts the file by bytes, and the file is opened as binary so that CR
// and LF stay as written.
constexpr std::string_view kScript = R"(import csv, io, sys
with open(sys.argv[1], encoding="ascii") as tables, open(sys.argv[2], "wb") as out:
    count = int(tables.readline())
    for _ in range(count):
        d, q, crlf, qall, nrows = (int(x) for x in tables.readline().split())
        buffer = io.StringIO()
        writer = csv.writer(buffer, delimiter=chr(d), quotechar=chr(q),
                            lineterminator="\r\n" if crlf else "\n",
                            quoting=csv.QUOTE_ALL if qall else csv.QUOTE_MINIMAL)
        for _ in range(nrows):
            cells = tables.readline().rstrip("\n").split(" ")
            writer.writerow(["" if c == "-" else bytes.fromhex(c).decode("utf-8") for c in cells])
        data = buffer.getvalue().encode("utf-8")
        out.write(str(len(data)).encode("ascii") + b"\n" + data)
)";

// A printable form of a text for failure messages.
std::string visible(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += c;
    }
  }
  return out;
}

class CsvPythonOracleTest : public CsvFixture {
 protected:
  // The options reading table `t` as String columns.
  static std::string options(const Table& t) {
    // The value ends up inside a string literal of the script, so a tab and a double quote must be
    // escaped there.
    const std::string delimiter = t.delimiter == '\t' ? "\\t" : std::string(1, t.delimiter);
    const std::string quote = t.quote == '"' ? "\\\"" : std::string(1, t.quote);
    // Each setting guards the comparison: no header line, so the first row is data; empty lines
    // kept, so row numbers don't shift; no nil values, so NULL stays text; and the quote as its
    // own escape, because Python writes a quote inside a cell twice.
    std::string map = "{headerRow = -1, skipEmptyLines = false, nilValues = {}, delimiter = \"" +
                      delimiter + "\", quote = \"" + quote + "\", escape = \"" + quote +
                      "\", columnOptions = {";
    // Naming each column sets its type and also the table width. Otherwise a short first row would
    // set the width, and longer rows after it would lose cells.
    for (std::size_t c = 0; c < t.columns; ++c) {
      if (c > 0) map += ", ";
      map += std::to_string(c) + ": {type = \"string\"}";
    }
    return map + "}}";
  }

  // "" when the rows read from `text` are the table's cells, else the first
  // difference.
  std::string compare(const Table& t, const std::string& text) {
    setText("t", text);
    std::string error = assign("rows", "csv.deserialize(t, " + options(t) + ").rows");
    if (!error.empty()) return "error: " + error;
    // Keeps the row map alive while the references and string views below point into it.
    const HeldValue held = value("rows");
    const VMap& rows = *VMap::fromValue(held.get());
    if (rows.count() != static_cast<std::int64_t>(t.rows.size())) {
      return "rows: " + std::to_string(rows.count()) + " instead of " +
             std::to_string(t.rows.size());
    }
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
      const VMap& row = *VMap::fromValue(rows.get(Value::fromInt(static_cast<std::int64_t>(r))));
      std::int64_t expectedEntries = 0;
      for (std::size_t c = 0; c < t.rows[r].size(); ++c) {
        const std::string& cell = t.rows[r][c];
        const Value v = row.get(Value::fromInt(static_cast<std::int64_t>(c)));
        const std::string where = "row " + std::to_string(r) + " col " + std::to_string(c);
        // An empty cell must have no entry in the row map, so looking it up gives nil.
        if (cell.empty()) {
          if (!v.isNil()) return where + ": " + csv_test::describe(modeler, v) + " for an empty cell";
          continue;
        }
        ++expectedEntries;
        // The cast below is valid only for a String, so the type is checked first.
        if (!v.isInstanceOf(&modeler.stringClass())) {
          return where + ": " + csv_test::describe(modeler, v) + " instead of '" + visible(cell) + "'";
        }
        const std::string_view got = static_cast<VString*>(v.asReference())->view();
        if (got != cell) return where + ": '" + visible(got) + "' instead of '" + visible(cell) + "'";
      }
      // The loop looks only at the columns the table has; the count finds entries beyond them. A
      // row of a, "" and b must hold exactly 2.
      if (row.count() != expectedEntries) return "row " + std::to_string(r) + ": extra entries";
    }
    return "";
  }
};

TEST_F(CsvPythonOracleTest, TablesWrittenByPythonReadBackCellForCell) {
  if (std::system("python3 -c 'import csv' > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3 with its csv module is not available";
  }
  constexpr std::size_t kTables = 2000;
  // The fixed seed makes a reported table number repeatable, but only if all tables before it are
  // generated too, since they share one generator.
  std::mt19937_64 rng(20261229);
  std::vector<Table> tables;
  for (std::size_t i = 0; i < kTables; ++i) tables.push_back(randomTable(rng));

  module_test::TemporaryDirectory dir("csvoracle");
  ASSERT_TRUE(dir.made());
  const std::string script = dir.path("write.py");
  const std::string input = dir.path("tables.txt");
  const std::string written = dir.path("written.bin");
  module_test::writeFile(script, kScript);
  module_test::writeFile(input, instanceText(tables));
  // A single Python process writes all tables, and the time limit keeps a hanging script from
  // blocking the test run.
  const std::string command = "timeout 120 python3 " + script + " " + input + " " + written;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  const std::string all = module_test::readFile(written);
  std::size_t at = 0;
  std::size_t failures = 0;
  for (std::size_t i = 0; i < kTables; ++i) {
    const std::size_t newline = all.find('\n', at);
    ASSERT_NE(newline, std::string::npos) << "table " << i;
    // For "5\n1,2\r\n" at offset 0 the line feed is at 1, the length is 5, the text starts at 2
    // and the next table at 7. The length is needed because the text itself contains line breaks.
    const std::size_t length = std::stoul(all.substr(at, newline - at));
    const std::string text = all.substr(newline + 1, length);
    at = newline + 1 + length;
    const std::string difference = compare(tables[i], text);
    if (!difference.empty()) {
      ADD_FAILURE() << "table " << i << " (seed 20261229): " << difference << "\noptions "
                    << options(tables[i]) << "\ntext '" << visible(text) << "'";
      // Stops after five differing tables, as one fault in the parser could otherwise print
      // thousands of them.
      if (++failures == 5) break;
    }
  }
  // Nothing may follow the last table.
  EXPECT_EQ(at, all.size());
}

}  // namespace csv_python_oracle_test
}  // namespace vorlan
