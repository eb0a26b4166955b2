// Throughput of the csv module: csv.parse of a generated CSV file of 100 MB
// (a header line, then rows of integers, doubles, booleans, plain and quoted
// Strings with doubled quotes, delimiters and line breaks inside, and empty
// cells), read through a file stream as UTF-8.
//
// The rate counts the bytes of the file.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "modeler/modules/CharsetModule.h"
#include "modeler/modules/CsvModule.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VmCustomization.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"

namespace vorlan {
namespace modeler_csv_bench {

constexpr std::size_t kFileBytes = 100'000'000;

// A CSV text of at least `bytes` bytes, the same for a given seed.
std::string generateTable(std::size_t bytes, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<std::int64_t> integer(-1'000'000'000, 1'000'000'000);
  std::uniform_real_distribution<double> real(-1e6, 1e6);
  std::string text = "id,name,value,count,flag,note,empty,weight\n";
  text.reserve(bytes + 4096);
  char number[64];
  for (std::size_t row = 0; text.size() < bytes; ++row) {
    text += std::to_string(row);
    text += ",item ";
    text += std::to_string(integer(random));
    text += ',';
    std::snprintf(number, sizeof number, "%.17g", real(random));
    text += number;
    text += ',';
    text += std::to_string(integer(random));
    text += row % 2 == 0 ? ",true," : ",false,";
    text += row % 5 == 0 ? "\"caf\xC3\xA9, \"\"quoted\"\"\nline\"" : "plain text";
    text += ",,";
    std::snprintf(number, sizeof number, "%.6f", real(random));
    text += number;
    text += '\n';
  }
  return text;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_CsvParse(benchmark::State& state) {
  const std::string table = generateTable(kFileBytes, 2026);
  char pattern[] = "/tmp/vorlan-csv-bench-XXXXXX";
  const int fd = ::mkstemp(pattern);
  if (fd < 0) {
    state.SkipWithError("no temporary file");
    return;
  }
  ::close(fd);
  const std::string path = pattern;
  std::ofstream(path, std::ios::binary) << table;

  VModeler modeler;
  modeler.setUpMachine(nullptr);
  CsvModule& csv = getCsvModule(modeler);
  std::uint32_t parseIndex = 0;
  csv.findGlobal(modeler.intern("parse"), parseIndex);
  const Value parse = csv.global(parseIndex);
  Charset& utf8 = getCharsetModule(modeler).lookup("utf-8");
  const RefPtr<VString> pathText(VString::fromText(&modeler.stringClass(), path));
  double rate = 0;
  for (auto _ : state) {
    // csv.parse(path, charset.lookup("utf-8")); the receiver slot first.
    Value arguments[] = {Value::nil(), Value::fromReference(pathText.get()),
                         Value::fromReference(&utf8)};
    const auto start = std::chrono::steady_clock::now();
    Value out;
    modeler.call(&out, parse, arguments + 1, 2);
    const HeldValue content(out);
    releaseValue(out);  // the call's own reference
    rate = static_cast<double>(table.size()) / 1e6 / secondsSince(start);
    const auto& read = *static_cast<CsvContent*>(content.get().asReference());
    if (read.rows().count() == 0) state.SkipWithError("no row was read");
    state.counters["rows"] = static_cast<double>(read.rows().count());
  }
  state.counters["parse_MB/s"] = rate;
  std::remove(path.c_str());
}

BENCHMARK(BM_CsvParse)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace modeler_csv_bench
}  // namespace vorlan
