// Saving and loading a model of 1,000,000 expressions in the binary format,
// version 2 (LZ4 blobs), through the C interface: two arrays of 333,333
// integer decisions x and y in [0, 100], the products x[i] * y[i] and their
// minimised sum, the model left open (so the file holds the model sections
// only and a load does not close it). Building the model and creating the
// loading optimizer are not timed; the save (temporary file, checked
// writes, flush to the disk, rename) and the load are. Throughput is the
// file's size per second; "peakRssMB" is the process's peak resident size
// after the runs, against the file size in "fileMB".

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "vorlan/vorlan.h"

namespace file_formats_bench {

constexpr int kLength = 333333;

VnOptimizer* sumOfProducts() {
  VnOptimizer* o = vn_create_optimizer();
  vn_attrs_set_int(vn_params(o), "verbosity", 0);
  vn_attrs_set_int(vn_params(o), "cvbVersion", 2);
  const int lo = vn_create_int_constant(o, 0);
  const int hi = vn_create_int_constant(o, 100);
  std::vector<int> products(kLength);
  for (int i = 0; i < kLength; ++i) {
    const int x = vn_create_expression_2(o, VN_OPERATOR_INT, lo, hi);
    const int y = vn_create_expression_2(o, VN_OPERATOR_INT, lo, hi);
    products[i] = vn_create_expression_2(o, VN_OPERATOR_PROD, x, y);
  }
  vn_add_objective(o, vn_create_expression_n(o, VN_OPERATOR_SUM, products.data(), kLength), VN_OBJECTIVE_MINIMIZE);
  return o;
}

std::string benchFile() {
  return (std::filesystem::temp_directory_path() / ("vorlan-bench-" + std::to_string(::getpid()) + ".vnb")).string();
}

void report(benchmark::State& state, const std::string& path) {
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path));
  state.SetBytesProcessed(state.iterations() * size);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["fileMB"] = static_cast<double>(size) / 1e6;
  state.counters["expressions/s"] =
      benchmark::Counter(static_cast<double>(3 * kLength + 3), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peakRssMB"] = static_cast<double>(usage.ru_maxrss) / 1e3;
}

void BM_SaveVersion2(benchmark::State& state) {
  VnOptimizer* o = sumOfProducts();
  const std::string path = benchFile();
  for (auto _ : state) {
    vn_save_environment(o, path.c_str());
    if (vn_check_last_error(nullptr)) state.SkipWithError("the save failed");
  }
  report(state, path);
  std::remove(path.c_str());
  vn_delete_optimizer(o);
}
BENCHMARK(BM_SaveVersion2)->Unit(benchmark::kMillisecond);

void BM_LoadVersion2(benchmark::State& state) {
  const std::string path = benchFile();
  {
    VnOptimizer* o = sumOfProducts();
    vn_save_environment(o, path.c_str());
    vn_delete_optimizer(o);
  }
  for (auto _ : state) {
    state.PauseTiming();
    VnOptimizer* loaded = vn_create_optimizer();
    state.ResumeTiming();
    vn_load_environment(loaded, path.c_str());
    state.PauseTiming();
    if (vn_check_last_error(nullptr) || vn_nb_expressions(loaded) != 3 * kLength + 3) {
      state.SkipWithError("the load failed");
    }
    vn_delete_optimizer(loaded);
    state.ResumeTiming();
  }
  report(state, path);
  std::remove(path.c_str());
}
BENCHMARK(BM_LoadVersion2)->Unit(benchmark::kMillisecond);

}  // namespace
