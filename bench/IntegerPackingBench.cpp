// Bin packing written two ways through the C interface, solved with the
// default engines: bins as sets (one set per bin, a partition, each load a
// sum of one size lambda within the capacity, the non-empty bins counted)
// and one integer per item (where[i] in 0..K-1, each bin's load
// sum(size[i] * (where[i] == k)) within the capacity, each bin's use
// or(where[i] == k), the uses counted). K is the count of first fit
// decreasing plus one. A plain program printing one table: per instance
// and spelling the best value, the bound, the status and the seconds of
// vn_solve, and whether the packing passed an independent check (every
// item once, every load within the capacity, the objective the bins used).
// A third row solves the integer spelling without the routing and packing
// engine, the bound the other engines prove alone.
//
// Usage: integer_packing_bench [--time-limit S] [--threads T] [file] [name...]
// (default: 10 s, 4 threads, the shared binpack1, u120_00). The status is
// 1 when a packing fails the check or a bound passes a packing found.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "BinPackingFile.h"
#include "vorlan/vorlan.h"

namespace integer_packing_bench {

struct Problem {
  std::string name;
  std::int64_t capacity = 0;
  std::vector<std::int64_t> sizes;
  std::int64_t bestKnown = 0;
};

struct Row {
  bool solved = false;
  bool optimal = false;
  bool checked = true;
  std::int64_t best = -1;
  std::int64_t bound = 0;
  double seconds = 0;
};

// The bin of each item in the solution, or -1.
using BinsOf = std::function<std::vector<std::int64_t>(VnSolution*)>;

Row solve(const Problem& p, int timeLimit, int threads, bool integer, bool packingEngine) {
  Row row;
  VnOptimizer* o = vn_create_optimizer();
  VnAttributes* params = vn_params(o);
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "nbThreads", threads);
  vn_attrs_set_int(params, "timeLimit", timeLimit);
  if (!packingEngine) vn_attrs_set_int(params, "vrp", 0);
  const int n = static_cast<int>(p.sizes.size());
  const std::int64_t k = bench_binpacking::firstFitDecreasing(p) + 1;
  const auto c = [o](std::int64_t v) { return vn_create_int_constant(o, v); };
  std::vector<int> used;
  BinsOf binsOf;
  if (integer) {
    std::vector<int> where;
    for (int i = 0; i < n; ++i) where.push_back(vn_create_expression_2(o, VN_OPERATOR_INT, c(0), c(k - 1)));
    for (std::int64_t b = 0; b < k; ++b) {
      std::vector<int> terms, tests;
      for (int i = 0; i < n; ++i) {
        terms.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, c(p.sizes[static_cast<std::size_t>(i)]),
                                               vn_create_expression_2(o, VN_OPERATOR_EQ, where[static_cast<std::size_t>(i)], c(b))));
        tests.push_back(vn_create_expression_2(o, VN_OPERATOR_EQ, where[static_cast<std::size_t>(i)], c(b)));
      }
      const int load = vn_create_expression_n(o, VN_OPERATOR_SUM, terms.data(), n);
      vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, load, c(p.capacity)));
      used.push_back(vn_create_expression_n(o, VN_OPERATOR_OR, tests.data(), n));
    }
    binsOf = [where](VnSolution* s) {
      std::vector<std::int64_t> out;
      for (const int x : where) out.push_back(vn_solution_int_value(s, x));
      return out;
    };
  } else {
    const int table = vn_create_int_const_array(o, p.sizes.data(), n);
    const int item = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
    const int size = vn_create_expression_2(o, VN_OPERATOR_LAMBDA_FUNCTION, item,
                                            vn_create_expression_2(o, VN_OPERATOR_AT, table, item));
    std::vector<int> bins;
    for (std::int64_t b = 0; b < k; ++b) {
      const int bin = vn_create_expression_1(o, VN_OPERATOR_SET, c(n));
      bins.push_back(bin);
      vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, vn_create_expression_2(o, VN_OPERATOR_SUM, bin, size),
                                                  c(p.capacity)));
      used.push_back(vn_create_expression_2(o, VN_OPERATOR_GT, vn_create_expression_1(o, VN_OPERATOR_COUNT, bin), c(0)));
    }
    vn_add_constraint(o, vn_create_expression_n(o, VN_OPERATOR_PARTITION, bins.data(), static_cast<int>(bins.size())));
    binsOf = [bins, n](VnSolution* s) {
      std::vector<std::int64_t> out(static_cast<std::size_t>(n), -1);
      for (std::size_t b = 0; b < bins.size(); ++b) {
        VnCollection* items = vn_solution_collection_value(s, bins[b]);
        for (int j = 0; j < vn_collection_count(items); ++j) {
          const std::int64_t i = vn_collection_get(items, j);
          // An item in two bins fails the check below.
          out[static_cast<std::size_t>(i)] = out[static_cast<std::size_t>(i)] < 0 ? static_cast<std::int64_t>(b) : -2;
        }
      }
      return out;
    };
  }
  const int nbUsed = vn_create_expression_n(o, VN_OPERATOR_SUM, used.data(), static_cast<int>(used.size()));
  vn_add_objective(o, nbUsed, VN_OBJECTIVE_MINIMIZE);
  vn_close(o);
  const auto start = std::chrono::steady_clock::now();
  vn_solve(o);
  row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  VnSolution* solution = vn_best_solution(o);
  const VnSolutionStatus status = vn_solution_status(solution);
  row.optimal = status == VN_SOLUTION_STATUS_OPTIMAL;
  row.solved = row.optimal || status == VN_SOLUTION_STATUS_FEASIBLE;
  row.bound = vn_solution_int_objective_bound(solution, 0);
  if (row.solved) {
    row.best = vn_solution_int_value(solution, nbUsed);
    const std::vector<std::int64_t> bin = binsOf(solution);
    std::vector<std::int64_t> loads(static_cast<std::size_t>(k), 0);
    for (int i = 0; i < n; ++i) {
      const std::int64_t b = bin[static_cast<std::size_t>(i)];
      if (b < 0 || b >= k) {
        row.checked = false;
        continue;
      }
      loads[static_cast<std::size_t>(b)] += p.sizes[static_cast<std::size_t>(i)];
    }
    std::int64_t nonEmpty = 0;
    for (const std::int64_t l : loads) {
      if (l > p.capacity) row.checked = false;
      if (l > 0) ++nonEmpty;
    }
    if (nonEmpty != row.best) row.checked = false;
  }
  vn_delete_optimizer(o);
  return row;
}

}  // namespace integer_packing_bench

int main(int argc, char** argv) {
  using namespace integer_packing_bench;
  int timeLimit = 10;
  int threads = 4;
  std::string path = std::string(VORLAN_BINPACKING_DATA_DIR) + "/binpack1.txt";
  std::vector<std::string> names;
  bool pathGiven = false;
  for (int a = 1; a < argc; ++a) {
    if (std::strcmp(argv[a], "--time-limit") == 0 && a + 1 < argc) {
      timeLimit = std::atoi(argv[++a]);
    } else if (std::strcmp(argv[a], "--threads") == 0 && a + 1 < argc) {
      threads = std::atoi(argv[++a]);
    } else if (!pathGiven) {
      path = argv[a];
      pathGiven = true;
    } else {
      names.emplace_back(argv[a]);
    }
  }
  if (names.empty()) names.emplace_back("u120_00");
  const std::vector<Problem> problems = bench_binpacking::readBinPackingFile<Problem>(path);
  std::printf("%-10s %-9s %6s %6s %6s %8s %8s %6s\n", "instance", "bins as", "known", "best", "bound", "status",
              "seconds", "check");
  int failed = 0;
  for (const std::string& name : names) {
    const auto p = std::find_if(problems.begin(), problems.end(), [&](const Problem& q) { return q.name == name; });
    if (p == problems.end()) {
      std::printf("%-10s not in %s\n", name.c_str(), path.c_str());
      failed = 1;
      continue;
    }
    for (const int spelling : {0, 1, 2}) {
      const bool integer = spelling > 0;
      const Row r = solve(*p, timeLimit, threads, integer, spelling < 2);
      const bool sound = r.checked && (!r.solved || r.bound <= r.best);
      if (!sound) failed = 1;
      std::printf("%-10s %-9s %6lld %6lld %6lld %8s %8.2f %6s\n", name.c_str(), spelling == 0 ? "sets" : spelling == 1 ? "integers" : "int,novrp",
                  static_cast<long long>(p->bestKnown), static_cast<long long>(r.best), static_cast<long long>(r.bound),
                  r.optimal ? "optimal" : (r.solved ? "feasible" : "none"), r.seconds, r.checked ? "ok" : "FAIL");
    }
  }
  return failed;
}
