// The bounds and proofs of the scheduling engine's relaxation-driven
// searches on job-shops (the list formulation) through the C interface: one
// solve per row with its thread count and time limit, printing the best
// makespan, the published bound, whether the solve ended proven and its
// wall time. The default table: ft20, ft10, la16 and la20 on four threads
// for 60 s, ft06 on one and two threads for 5 s, la01 to la05 on two
// threads for 10 s. Usage:
//   jobshop_bounds_bench [seconds [instance...]]
// (a time limit replaces the 60 s of the long rows; instances replace the
// table's long rows).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "api/JobShopModels.h"
#include "vorlan/vorlan.h"

namespace jobshop_bounds_bench {

namespace js = vorlan::test::jobshop_models;

struct Row {
  std::string name;
  int threads = 4;
  int limit = 60;
};

js::BestSolution solve(const js::Instance& instance, const Row& row) {
  VnOptimizer* o = vn_create_optimizer();
  VnAttributes* params = vn_params(o);
  js::useSchedulingEngineOnly(params, row.limit);
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "nbThreads", row.threads);
  const js::Built built = js::build(o, instance, js::Formulation::Lists);
  vn_close(o);
  const js::BestSolution out = js::solveTimed(o, instance, built);
  vn_delete_optimizer(o);
  return out;
}

}  // namespace jobshop_bounds_bench

int main(int argc, char** argv) {
  namespace b = jobshop_bounds_bench;
  const int longLimit = argc > 1 ? std::atoi(argv[1]) : 60;
  std::vector<b::Row> rows;
  if (argc > 2) {
    for (int i = 2; i < argc; ++i) rows.push_back({argv[i], 4, longLimit});
  } else {
    for (const char* name : {"ft20", "ft10", "la16", "la20"}) rows.push_back({name, 4, longLimit});
    rows.push_back({"ft06", 1, 5});
    rows.push_back({"ft06", 2, 5});
    for (const char* name : {"la01", "la02", "la03", "la04", "la05"}) rows.push_back({name, 2, 10});
  }
  std::printf("%-6s %7s %6s %9s %7s %7s %9s  %s\n", "inst", "threads", "limit", "makespan", "bound", "proven", "seconds",
              "note");
  for (const b::Row& row : rows) {
    std::ifstream in(std::filesystem::path(VORLAN_JOBSHOP_DATA_DIR) / (row.name + ".txt"));
    if (!in) {
      std::printf("%-6s: no such instance\n", row.name.c_str());
      continue;
    }
    const auto instance = b::js::parseOrLibrary(in, row.name);
    const b::js::BestSolution out = b::solve(instance, row);
    std::printf("%-6s %7d %6d %9lld %7lld %7s %9.2f  %s\n", row.name.c_str(), row.threads, row.limit,
                static_cast<long long>(out.makespan), static_cast<long long>(out.bound), out.optimal() ? "yes" : "no",
                out.seconds, out.note().c_str());
    std::fflush(stdout);
  }
  return 0;
}
