// Reading MPS files: this library's reader (readMps, into a builder that
// only resolves names and counts what it receives, so that the reader's own
// work is timed) beside CoinUtils' CoinMpsIO on the same file. Files: the
// COIN-OR sample nw460.mps when installed, and a generated file of about
// 200 MB (2,000 rows, 1,240,000 columns of three lines each, an RHS and a
// BOUNDS section; laid out in fixed columns, which both readers read).
// Throughput is the file's size per second.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "CoinMpsIO.hpp"
#include "io/LpCreator.h"
#include "io/MpsReader.h"

namespace formats_lp_bench {

using vorlan::LpIndicator;
using vorlan::LpName;

// Resolves names like the real builder and counts every other call.
class CountingLpCreator final : public vorlan::LpCreator {
public:
  // Rises by one per counted call, however many terms its vectors hold. Lookups, the creation of
  // rows and columns, their name setters and getVariableType leave it alone, so it is not the
  // total number of calls.
  std::int64_t calls = 0;

  // A hit costs one hash lookup; a miss takes the next index and stores it under the name. The
  // names A, B, A give 0, 1, 0.
  std::int32_t getOrAddVariable(const std::string& name) override {
    const auto found = variables_.find(name);
    if (found != variables_.end()) return found->second;
    const std::int32_t v = addVariable();
    variables_.emplace(name, v);
    return v;
  }
  // Adds no name to the map, so nbVariables_ can exceed the map's size until setVariableName or
  // getOrAddVariable fills it in.
  std::int32_t addVariable() override { return nbVariables_++; }
  std::int32_t findVariable(const std::string& name) override {
    const auto found = variables_.find(name);
    return found == variables_.end() ? -1 : found->second;
  }
  std::int32_t addConstraint(std::int32_t) override { return nbConstraints_++; }
  // The sense goes no further than addConstraint, which drops it; for a name already present it is
  // not compared with the earlier one.
  std::int32_t getOrAddConstraint(const std::string& name, std::int32_t sense) override {
    const auto found = constraints_.find(name);
    if (found != constraints_.end()) return found->second;
    const std::int32_t c = addConstraint(sense);
    constraints_.emplace(name, c);
    return c;
  }
  std::int32_t findConstraint(const std::string& name) override {
    const auto found = constraints_.find(name);
    return found == constraints_.end() ? -1 : found->second;
  }
  // Overwrites: a name already in the map now leads to c, and another name given to c before keeps
  // leading to it too.
  void setConstraintName(std::int32_t c, const std::string& name) override { constraints_[name] = c; }
  void setRhs(std::int32_t, double) override { ++calls; }
  void setRange(std::int32_t, double) override { ++calls; }
  void setRowBounds(std::int32_t, double, double) override { ++calls; }
  void addLinearTerm(std::int32_t, double, std::int32_t) override { ++calls; }
  void addLinearTerms(std::int32_t, const std::vector<double>&, const std::vector<std::int32_t>&) override { ++calls; }
  void addQuadraticTerm(std::int32_t, double, std::int32_t, std::int32_t) override { ++calls; }
  void addQuadraticTerms(std::int32_t, const std::vector<double>&, const std::vector<std::int32_t>&,
                         const std::vector<std::int32_t>&) override {
    ++calls;
  }
  void setIndicator(std::int32_t, const LpIndicator&) override { ++calls; }
  void setVariableName(std::int32_t v, const std::string& name) override { variables_[name] = v; }
  // Returns the requested type unchanged but does not store it, so getVariableType answers 0 even
  // after a call here.
  std::int32_t setVariableType(std::int32_t, std::int32_t type) override {
    ++calls;
    return type;
  }
  std::int32_t getVariableType(std::int32_t) override { return 0; }
  void setUpperBound(std::int32_t, double) override { ++calls; }
  void setLowerBound(std::int32_t, double) override { ++calls; }
  void setObjectiveName(const std::string&) override { ++calls; }
  void setObjectiveSense(std::int32_t) override { ++calls; }
  void addObjectiveTerm(double, std::int32_t) override { ++calls; }
  void addObjectiveTerms(const std::vector<double>&, const std::vector<std::int32_t>&) override { ++calls; }
  void addObjectiveQuadraticTerm(double, std::int32_t, std::int32_t) override { ++calls; }
  void addObjectiveQuadraticTerms(const std::vector<double>&, const std::vector<std::int32_t>&,
                                  const std::vector<std::int32_t>&) override {
    ++calls;
  }
  void addObjectiveConstant(double) override { ++calls; }
  void addMinConstraint(const std::vector<std::int32_t>&, std::int32_t, double, const LpName&) override { ++calls; }
  void addMaxConstraint(const std::vector<std::int32_t>&, std::int32_t, double, const LpName&) override { ++calls; }
  void addOrConstraint(const std::vector<std::int32_t>&, std::int32_t, const LpName&) override { ++calls; }
  void addAndConstraint(const std::vector<std::int32_t>&, std::int32_t, const LpName&) override { ++calls; }
  void addNorm0Constraint(const std::vector<std::int32_t>&, std::int32_t, double, const LpName&) override { ++calls; }
  void addNorm1Constraint(const std::vector<std::int32_t>&, std::int32_t, double, const LpName&) override { ++calls; }
  void addNorm2Constraint(const std::vector<std::int32_t>&, std::int32_t, double, const LpName&) override { ++calls; }
  void addNormInfConstraint(const std::vector<std::int32_t>&, std::int32_t, double, const LpName&) override {
    ++calls;
  }
  void addAbsConstraint(std::int32_t, std::int32_t, const LpName&) override { ++calls; }
  void addPwlConstraint(std::int32_t, std::int32_t, const std::vector<double>&, const std::vector<double>&,
                        const LpName&) override {
    ++calls;
  }
  void addPolyConstraint(std::int32_t, std::int32_t, const std::vector<double>&, const std::vector<std::uint32_t>&,
                         const LpName&) override {
    ++calls;
  }
  void addPowConstraint(std::int32_t, std::int32_t, double, const LpName&) override { ++calls; }
  void addExpConstraint(std::int32_t, std::int32_t, const LpName&) override { ++calls; }
  void addExpaConstraint(std::int32_t, std::int32_t, double, const LpName&) override { ++calls; }
  void addLogConstraint(std::int32_t, std::int32_t, const LpName&) override { ++calls; }
  void addLogaConstraint(std::int32_t, std::int32_t, double, const LpName&) override { ++calls; }
  void addLogisticConstraint(std::int32_t, std::int32_t, const LpName&) override { ++calls; }
  void addSinConstraint(std::int32_t, std::int32_t, const LpName&) override { ++calls; }
  void addCosConstraint(std::int32_t, std::int32_t, const LpName&) override { ++calls; }
  void addTanConstraint(std::int32_t, std::int32_t, const LpName&) override { ++calls; }
  void build() override { ++calls; }

private:
  // Two maps, so a row and a column may bear the same name without clashing.
  std::unordered_map<std::string, std::int32_t> variables_;
  std::unordered_map<std::string, std::int32_t> constraints_;
  std::int32_t nbVariables_ = 0;
  std::int32_t nbConstraints_ = 0;
};

// Must stay above 1200: the three steps between a column's rows add up to as much as 3 · 400, and
// a smaller modulus could bring a row back to the first one.
constexpr int kRows = 2000;
// Names are written with seven digits, so the count must not pass 10,000,000, or longer names
// would push the fields out of their fixed columns.
constexpr int kColumns = 1240000;

// The generated file, written once per process and removed at its end.
class GeneratedFile {
public:
  // Writes the sections in the order MPS requires, rows before the columns that refer to them. The
  // process id in the path keeps two benchmarks running at once apart. If the file cannot be
  // opened, written_ stays false and the benchmarks skip.
  GeneratedFile()
      : path_((std::filesystem::temp_directory_path() / ("vorlan-bench-" + std::to_string(::getpid()) + ".mps"))
                  .string()) {
    std::FILE* out = std::fopen(path_.c_str(), "w");
    if (out == nullptr) return;
    std::mt19937_64 random(200);
    std::uniform_int_distribution<int> row(0, kRows - 1);
    std::uniform_int_distribution<int> step(0, 399);
    std::uniform_real_distribution<double> value(-100.0, 100.0);
    std::fprintf(out, "NAME          GENERATED\nROWS\n N  COST\n");
    // E, L and G in turn: R0000000 is an equality, R0000001 at most, R0000002 at least, which
    // gives 667, 667 and 666 rows.
    for (int i = 0; i < kRows; ++i) std::fprintf(out, " %c  R%07d\n", i % 3 == 0 ? 'E' : i % 3 == 1 ? 'L' : 'G', i);
    std::fprintf(out, "COLUMNS\n");
    for (int j = 0; j < kColumns; ++j) {
      // The integer block opens before column 620,000 and closes after column 621,000, so 1,001
      // columns are integer and the rest continuous.
      if (j == kColumns / 2) std::fprintf(out, "    MARKER    'MARKER'                 'INTORG'\n");
      // Four distinct rows: steps of 1 to 400 from a random first one.
      int rows[4];
      rows[0] = row(random);
      // With 1900 as the previous row and a step of 399, the next is 2300 mod 2000 = 300. The
      // steps total at most 1200, short of a full turn of 2000, so no row repeats within a column.
      for (int k = 1; k < 4; ++k) rows[k] = (rows[k - 1] + 1 + step(random)) % kRows;
      // Five entries per column, the objective and four rows, on consecutive lines, since MPS
      // wants a column's entries together. COST is padded to the width of a row name so that the
      // number starts in the same place; the longest number, -100.000000, fits the width of 12.
      std::fprintf(out, "    C%07d  COST      %12.6f   R%07d  %12.6f\n", j, value(random), rows[0], value(random));
      std::fprintf(out, "    C%07d  R%07d  %12.6f   R%07d  %12.6f\n", j, rows[1], value(random), rows[2],
                   value(random));
      std::fprintf(out, "    C%07d  R%07d  %12.6f\n", j, rows[3], value(random));
      if (j == kColumns / 2 + 1000) std::fprintf(out, "    MARKER    'MARKER'                 'INTEND'\n");
    }
    std::fprintf(out, "RHS\n");
    for (int i = 0; i < kRows; ++i) std::fprintf(out, "    RHS       R%07d  %12.6f\n", i, value(random));
    std::fprintf(out, "BOUNDS\n");
    // Every seventh column gets an upper bound, 177,143 in all. Adding 100 keeps it between 0 and
    // 200, not below the default lower bound of 0.
    for (int j = 0; j < kColumns; j += 7) std::fprintf(out, " UP BND       C%07d  %12.6f\n", j, 100.0 + value(random));
    std::fprintf(out, "ENDATA\n");
    written_ = std::fclose(out) == 0;
  }
  // Runs at normal process exit, as the one object is the static in generated(). If the file was
  // never created, remove just returns false.
  ~GeneratedFile() { std::filesystem::remove(path_); }
  const std::string& path() const { return path_; }
  bool written() const { return written_; }

private:
  std::string path_;
  bool written_ = false;
};

// The static is built at the first call, so a run filtered to the other benchmarks does not write
// the file, and both readers share one copy. The callers reach it before their timed loops, which
// keeps the writing out of the figures.
const GeneratedFile& generated() {
  static const GeneratedFile file;
  return file;
}

// An empty result stands for a sample that is absent or whose directory was not configured at
// build time; readOurs and readCoin then skip.
std::string sample(const char* name) {
#ifdef VORLAN_COIN_SAMPLE_DIR
  const std::filesystem::path path = std::filesystem::path(VORLAN_COIN_SAMPLE_DIR) / name;
  if (std::filesystem::exists(path)) return path.string();
#endif
  (void)name;
  return "";
}

void readOurs(benchmark::State& state, const std::string& path) {
  if (path.empty()) {
    state.SkipWithError("file not available");
    return;
  }
  std::int64_t calls = 0;
  // Opening the file and creating and destroying the builder are timed along with the read. The
  // builder is new at each iteration so that its maps start empty and names are added again rather
  // than found.
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    CountingLpCreator creator;
    vorlan::readMps(in, creator);
    calls = creator.calls;
    benchmark::DoNotOptimize(calls);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(path)));
  state.counters["fileMB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  state.counters["calls"] = static_cast<double>(calls);
}

void readCoin(benchmark::State& state, const std::string& path) {
  if (path.empty()) {
    state.SkipWithError("file not available");
    return;
  }
  int columns = 0;
  for (auto _ : state) {
    CoinMpsIO io;
    // Silences the messages, whose printing would be timed too.
    io.messageHandler()->setLogLevel(0);
    // SkipWithError does not leave the loop by itself, hence the return; no throughput is then set
    // for a refused file.
    if (io.readMps(path.c_str(), "") != 0) {
      state.SkipWithError("CoinMpsIO refused the file");
      return;
    }
    columns = io.getNumCols();
    benchmark::DoNotOptimize(columns);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(path)));
  state.counters["fileMB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  state.counters["columns"] = columns;
}

void BM_ReadMpsNw460(benchmark::State& state) { readOurs(state, sample("nw460.mps")); }
void BM_CoinReadMpsNw460(benchmark::State& state) { readCoin(state, sample("nw460.mps")); }
void BM_ReadMpsGenerated200MB(benchmark::State& state) {
  readOurs(state, generated().written() ? generated().path() : std::string());
}
void BM_CoinReadMpsGenerated200MB(benchmark::State& state) {
  readCoin(state, generated().written() ? generated().path() : std::string());
}

BENCHMARK(BM_ReadMpsNw460);
BENCHMARK(BM_CoinReadMpsNw460);
BENCHMARK(BM_ReadMpsGenerated200MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CoinReadMpsGenerated200MB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace formats_lp_bench
