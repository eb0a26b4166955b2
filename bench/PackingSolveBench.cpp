// Bin packing through the C interface beside the CBC command line on the
// assignment formulation, in the same run: a plain program printing one
// table.
//
// Instances: the OR-Library file binpack1 (Falkenauer's u120_00 ..
// u120_19: 120 items of sizes 20 to 100, capacity 150, each with the best
// count known when the file was written). The model is the one users write:
// one set per bin over the items (as many bins as first fit decreasing
// needs, plus one), a partition, each bin's load a sum of one size lambda
// bounded by the capacity, the number of non-empty bins minimised.
//
// Rows, per instance:
// - vorlan: vn_solve with the local search and the routing and packing
//   engine (the mixed-integer, nonlinear, scheduling and black-box engines
//   off, two threads) within the time limit (60 s unless --time-limit S).
//   "best" is the best solution's number of bins (its packing passes an
//   independent check: every item once, every load within the capacity,
//   the objective equal to the bins used), "bound" the objective bound at
//   the end, "status" optimal or not, "time" the wall time of vn_solve.
// - cbc: `cbc <file.lp> sec S timeMode elapsed threads 1 solve` on the
//   assignment formulation (x[i][b] item i in bin b, y[b] bin b used, one
//   bin per item, the load of bin b at most C y[b], y[b] >= y[b + 1]),
//   with the same bins; "root" is its linear relaxation, "bound" its lower
//   bound at the end.
//
// The LP files and CBC's logs go to a temporary folder, removed at the end
// unless --keep is given. Usage:
//   packing_solve_bench [--time-limit S] [--keep] [--no-cbc] [file] [first] [count]
// (default: the shared binpack1, all 20 problems). The status is 1 when a
// packing fails the check, a proven optimum is above the file's count or a
// bound above a packing found.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BinPackingFile.h"
#include "TwoIndexCvrpLp.h"
#include "vorlan/vorlan.h"

namespace packing_solve_bench {

namespace lp = vorlan::two_index_cvrp_lp;

struct Problem {
  std::string name;
  std::int64_t capacity = 0;
  std::vector<std::int64_t> sizes;
  std::int64_t bestKnown = 0;
};

std::vector<Problem> read(const std::string& path) {
  return bench_binpacking::readBinPackingFile<Problem>(path);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct VorlanRow {
  bool solved = false;
  bool optimal = false;
  bool checked = true;
  std::int64_t best = -1;
  std::int64_t bound = 0;
  double seconds = 0;
  std::string failure;
};

VorlanRow solveVorlan(const Problem& p, std::int64_t nbBins, int timeLimit) {
  VorlanRow row;
  VnOptimizer* o = vn_create_optimizer();
  VnAttributes* params = vn_params(o);
  for (const char* engine : {"minlp", "nlp", "scheduling", "bb"}) vn_attrs_set_int(params, engine, 0);
  vn_attrs_set_int(params, "ls", 1);
  vn_attrs_set_int(params, "vrp", 1);
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "nbThreads", 2);
  vn_attrs_set_int(params, "timeLimit", timeLimit);
  const int n = static_cast<int>(p.sizes.size());
  const int table = vn_create_int_const_array(o, p.sizes.data(), n);
  const int item = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
  const int size =
      vn_create_expression_2(o, VN_OPERATOR_LAMBDA_FUNCTION, item, vn_create_expression_2(o, VN_OPERATOR_AT, table, item));
  std::vector<int> bins, used;
  for (std::int64_t b = 0; b < nbBins; ++b) {
    const int bin = vn_create_expression_1(o, VN_OPERATOR_SET, vn_create_int_constant(o, n));
    bins.push_back(bin);
    const int load = vn_create_expression_2(o, VN_OPERATOR_SUM, bin, size);
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, load, vn_create_int_constant(o, p.capacity)));
    used.push_back(vn_create_expression_2(o, VN_OPERATOR_GT, vn_create_expression_1(o, VN_OPERATOR_COUNT, bin),
                                          vn_create_int_constant(o, 0)));
  }
  vn_add_constraint(o, vn_create_expression_n(o, VN_OPERATOR_PARTITION, bins.data(), static_cast<int>(bins.size())));
  const int nbUsed = vn_create_expression_n(o, VN_OPERATOR_SUM, used.data(), static_cast<int>(used.size()));
  vn_add_objective(o, nbUsed, VN_OBJECTIVE_MINIMIZE);
  vn_close(o);
  const auto start = std::chrono::steady_clock::now();
  vn_solve(o);
  row.seconds = secondsSince(start);
  VnLastError error{};
  if (vn_check_last_error(&error)) row.failure = error.message != nullptr ? error.message : "error";
  VnSolution* solution = vn_best_solution(o);
  const VnSolutionStatus status = vn_solution_status(solution);
  row.optimal = status == VN_SOLUTION_STATUS_OPTIMAL;
  row.solved = row.optimal || status == VN_SOLUTION_STATUS_FEASIBLE;
  row.bound = vn_solution_int_objective_bound(solution, 0);
  if (row.solved) {
    row.best = vn_solution_int_value(solution, nbUsed);
    std::vector<int> seen(p.sizes.size(), 0);
    std::int64_t nonEmpty = 0;
    for (const int bin : bins) {
      VnCollection* items = vn_solution_collection_value(solution, bin);
      std::int64_t load = 0;
      for (int k = 0; k < vn_collection_count(items); ++k) {
        const std::int64_t i = vn_collection_get(items, k);
        ++seen[static_cast<std::size_t>(i)];
        load += p.sizes[static_cast<std::size_t>(i)];
      }
      if (load > p.capacity) row.checked = false;
      if (vn_collection_count(items) > 0) ++nonEmpty;
    }
    for (const int k : seen)
      if (k != 1) row.checked = false;
    if (nonEmpty != row.best) row.checked = false;
  }
  vn_delete_optimizer(o);
  return row;
}

// The assignment formulation, bins 0 .. nbBins - 1 used in order.
void writeAssignmentLp(const Problem& p, std::int64_t nbBins, const std::filesystem::path& path) {
  std::ofstream out(path);
  const std::size_t n = p.sizes.size();
  out << "Minimize\n obj:";
  for (std::int64_t b = 0; b < nbBins; ++b) out << " + y" << b;
  out << "\nSubject To\n";
  for (std::size_t i = 0; i < n; ++i) {
    out << " one" << i << ":";
    for (std::int64_t b = 0; b < nbBins; ++b) out << " + x" << i << "_" << b;
    out << " = 1\n";
  }
  for (std::int64_t b = 0; b < nbBins; ++b) {
    out << " cap" << b << ":";
    for (std::size_t i = 0; i < n; ++i) out << " + " << p.sizes[i] << " x" << i << "_" << b;
    out << " - " << p.capacity << " y" << b << " <= 0\n";
  }
  for (std::int64_t b = 0; b + 1 < nbBins; ++b) out << " order" << b << ": y" << b << " - y" << b + 1 << " >= 0\n";
  out << "Binaries\n";
  for (std::int64_t b = 0; b < nbBins; ++b) out << " y" << b << "\n";
  for (std::size_t i = 0; i < n; ++i)
    for (std::int64_t b = 0; b < nbBins; ++b) out << " x" << i << "_" << b << "\n";
  out << "End\n";
}

int run(int argc, char** argv) {
  int timeLimit = 60;
  bool keep = false;
  bool withCbc = true;
  std::vector<std::string> positional;
  for (int a = 1; a < argc; ++a) {
    if (std::strcmp(argv[a], "--time-limit") == 0 && a + 1 < argc) {
      timeLimit = std::atoi(argv[++a]);
    } else if (std::strcmp(argv[a], "--keep") == 0) {
      keep = true;
    } else if (std::strcmp(argv[a], "--no-cbc") == 0) {
      withCbc = false;
    } else {
      positional.emplace_back(argv[a]);
    }
  }
  const std::string file = positional.size() > 0 ? positional[0] : std::string(VORLAN_BINPACKING_DATA_DIR) + "/binpack1.txt";
  const std::size_t first = positional.size() > 1 ? std::strtoul(positional[1].c_str(), nullptr, 10) : 0;
  const std::vector<Problem> problems = read(file);
  const std::size_t count = positional.size() > 2 ? std::strtoul(positional[2].c_str(), nullptr, 10) : problems.size();
  if (problems.empty()) {
    std::fprintf(stderr, "no problem read from %s\n", file.c_str());
    return 1;
  }
  withCbc = withCbc && lp::cbcAvailable();
  std::filesystem::path folder = std::filesystem::temp_directory_path() / ("packing_solve_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::printf("%s: time limit %d s per solve; files in %s%s; cbc %s\n", file.c_str(), timeLimit, folder.c_str(),
              keep ? " (kept)" : "", withCbc ? "found" : "off");
  std::printf("%-8s %4s %5s %5s | %-6s %5s %5s %8s %8s | %-6s %5s %5s %6s %8s %8s\n", "instance", "n", "opt", "bins",
              "vorlan", "best", "bound", "status", "seconds", "cbc", "best", "bound", "root", "status", "seconds");
  int status = 0;
  int vorlanProven = 0, cbcProven = 0;
  for (std::size_t k = first; k < problems.size() && k < first + count; ++k) {
    const Problem& p = problems[k];
    const std::int64_t nbBins = bench_binpacking::firstFitDecreasing(p) + 1;
    const VorlanRow v = solveVorlan(p, nbBins, timeLimit);
    // The file's counts are upper bounds: a checked packing with fewer
    // bins improves on it, a proven optimum above it or a bound above the
    // packing found is wrong.
    if (!v.checked || !v.failure.empty() || (v.optimal && v.best > p.bestKnown) || v.bound > p.bestKnown ||
        (v.solved && v.bound > v.best))
      status = 1;
    if (v.optimal) ++vorlanProven;
    std::printf("%-8s %4zu %5lld %5lld | %-6s %5lld %5lld %8s %8.2f |", p.name.c_str(), p.sizes.size(),
                static_cast<long long>(p.bestKnown), static_cast<long long>(nbBins), v.checked ? "ok" : "WRONG",
                static_cast<long long>(v.best), static_cast<long long>(v.bound), v.optimal ? "optimal" : "open", v.seconds);
    if (withCbc) {
      const std::filesystem::path lpPath = folder / (p.name + ".lp");
      writeAssignmentLp(p, nbBins, lpPath);
      const lp::CbcResult c = lp::runCbc(lpPath, folder / (p.name + ".cbc.log"), timeLimit);
      if (c.optimal) ++cbcProven;
      std::printf(" %-6s %5s %5s %6s %8s %8.2f", c.ran ? "ran" : "failed",
                  c.hasSolution ? std::to_string(std::llround(c.objective)).c_str() : "-",
                  c.hasBound ? std::to_string(static_cast<long long>(std::ceil(c.bound - 1e-6))).c_str() : "-",
                  c.hasRootBound ? std::to_string(std::round(c.rootBound * 100) / 100).substr(0, 6).c_str() : "-",
                  c.optimal ? "optimal" : "open", c.wallSeconds);
    }
    if (v.solved && v.checked && v.best < p.bestKnown) std::printf(" (below the file's %lld)", static_cast<long long>(p.bestKnown));
    if (!v.failure.empty()) std::printf(" (%s)", v.failure.c_str());
    std::printf("\n");
    std::fflush(stdout);
  }
  std::printf("proven optimal: vorlan %d, cbc %d\n", vorlanProven, cbcProven);
  if (!keep) std::filesystem::remove_all(folder);
  return status;
}

}  // namespace packing_solve_bench

int main(int argc, char** argv) { return packing_solve_bench::run(argc, argv); }
