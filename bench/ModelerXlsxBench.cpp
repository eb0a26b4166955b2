// Throughput of the xlsx module: a program writes 10^6 cells (1000 rows of
// 1000 columns: integers, doubles, Strings and booleans) through setValue
// and saves the workbook, then opens it again and reads every cell through
// readRangeValues and getValue.
//
// Rates are cells per second; writing includes the save, reading the open.
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "modeler/modules/ByteStreams.h"
#include "modeler/modules/IoModule.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VmCustomization.h"

namespace vorlan {
namespace modeler_xlsx_bench {

// The product, 1,000,000, is the count both readers must return; it fits an int, in which the
// check below computes it.
constexpr int kRows = 1000;
constexpr int kColumns = 1000;

// Cell calls take the column first, then the row. The kind of value depends on c % 4 alone, so a
// column holds one kind: row 2, column 5 gives k = 1 and stores 2 + 0.005 = 2.005. No branch
// stores nil, which lets readCells count cells by comparing with nil; a stored false still counts.
// Each reader opens the workbook itself, so both read rates carry the cost of an open.
constexpr std::string_view kProgram = R"(use xlsx;
function write(path, rows, columns) {
  local d = xlsx.create(path);
  local s = d.getSheet(0);
  for [r in 0...rows] {
    for [c in 0...columns] {
      local k = c % 4;
      if (k == 0) s.setValue(c, r, r * columns + c);
      else if (k == 1) s.setValue(c, r, r + c / 1000.0);
      else if (k == 2) s.setValue(c, r, "cell " + (c % 100));
      else s.setValue(c, r, (r + c) % 2 == 0);
    }
  }
  d.save();
}
function readRange(path) {
  local s = xlsx.open(path).getSheet(0);
  local rows = s.readRangeValues(0, 0, s.columnCount(), s.rowCount());
  local n = 0;
  for [r, row in rows] n = n + row.count();
  return n;
}
function readCells(path, rows, columns) {
  local s = xlsx.open(path).getSheet(0);
  local n = 0;
  for [r in 0...rows] for [c in 0...columns] if (s.getValue(c, r) != nil) n = n + 1;
  return n;
}
)";

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The module is loaded once, outside the timed loop; each phase is then one eval of a short call
// into it, timed by hand. The write must come first, since both reads open the file it saves.
void BM_XlsxWriteAndRead(benchmark::State& state) {
  VModeler modeler;
  modeler.setUpMachine(nullptr);
  IOModule& io = getIoModule(modeler);
  const RefPtr<VMemoryInputStream> stream(
      io.newMemoryInputStream(kProgram.data(), kProgram.data() + kProgram.size()));
  VModule& program = modeler.loadModule("xlsxbench", *stream, "xlsxbench.vnm");
  // A writable array, because mkdtemp replaces the X's in place; afterwards it holds the folder's
  // name, which the path and the final rmdir use.
  char pattern[] = "/tmp/vorlan-xlsx-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    state.SkipWithError("no temporary directory");
    return;
  }
  const std::string path = std::string(pattern) + "/bench.xlsx";
  const std::string sizes = std::to_string(kRows) + ", " + std::to_string(kColumns);
  // The cast comes first, so the product is computed in double.
  const double cells = static_cast<double>(kRows) * kColumns;
  double writeRate = 0;
  double rangeRate = 0;
  double cellRate = 0;
  for (auto _ : state) {
    const auto writeStart = std::chrono::steady_clock::now();
    modeler.eval(program, "write(\"" + path + "\", " + sizes + ")");
    writeRate = cells / secondsSince(writeStart);

    const auto rangeStart = std::chrono::steady_clock::now();
    const HeldValue ranged = modeler.eval(program, "readRange(\"" + path + "\")");
    rangeRate = cells / secondsSince(rangeStart);

    const auto cellStart = std::chrono::steady_clock::now();
    const HeldValue counted = modeler.eval(program, "readCells(\"" + path + "\", " + sizes + ")");
    cellRate = cells / secondsSince(cellStart);
    // Checked after the last clock reading, so it adds nothing to the rates. A failure still
    // reaches the unlink and rmdir below.
    if (ranged.get().asInt() != kRows * kColumns || counted.get().asInt() != kRows * kColumns) {
      state.SkipWithError("cells were lost");
    }
  }
  ::unlink(path.c_str());
  ::rmdir(pattern);
  // Already divided by the measured seconds, so these are plain values without a rate flag.
  state.counters["write_cells/s"] = writeRate;
  state.counters["readRange_cells/s"] = rangeRate;
  state.counters["getValue_cells/s"] = cellRate;
}

// One iteration, as each pass overwrites the three rates; the reported time covers all phases
// together.
BENCHMARK(BM_XlsxWriteAndRead)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace modeler_xlsx_bench
}  // namespace vorlan
