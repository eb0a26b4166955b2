// Job-shops searched by the local search through the C interface, on the
// list formulation (a list per machine and its sequence loop), printing
// one table:
//
// - a seeded 20 x 10 job-shop (durations in [1, 99]) for 30 s with the
//   local search alone (scheduling and mixed-integer engines off): the
//   task-move attempts per second, measured with the interval and list
//   moves switched off so that every iteration is a task move, and the
//   makespan after 30 s with every move on;
// - ft10 for 10 s, one thread, the local search alone with every move on:
//   the makespan;
// - ft10 (optimum 930) for 60 s, the local search alone: the makespan and
//   its ratio to the optimum (target: at most 957);
// - ft10 for 60 s with both engines on: the makespan and the number of
//   incumbents the local search found and sent to the solve, counted from
//   the lines its tasks print ("New solution found" and "Send best
//   solution", "lsVerbosity" 10).
//
// "Every move on" switches on, besides the move families on by default,
// the few that are off by default. Usage: jobshop_ls_bench [ft10 file]
// (default: the shared data copy, else the tests' embedded copy). Two
// threads unless a row says otherwise, seed 1. With
// jobshop_ls_bench <ft10 file> <seconds>, only the row of ft10 with the
// local search alone (default moves), on one thread, for that many seconds.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "api/JobShopModels.h"
#include "vorlan/vorlan.h"

namespace job_shop_ls_bench {

namespace jm = vorlan::test::jobshop_models;

void appendToLog(VnOptimizer*, const char* text, int length, void* data) {
  static_cast<std::string*>(data)->append(text, static_cast<std::size_t>(length));
}

struct Run {
  std::int64_t makespan = -1;
  std::int64_t iterations = 0;
  double seconds = 0;
  std::int64_t lsFound = 0;
  std::int64_t lsSent = 0;
  bool valid = false;
};

std::int64_t countLines(const std::string& log, const std::string& text) {
  std::int64_t count = 0;
  for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++count;
  return count;
}

enum class Moves { Default, TaskOnly, Every };

// The move families the local search leaves off unless asked.
const char* const kMovesOffByDefault[] = {"moveListShiftEnabled", "moveListExchangeEnabled",
                                          "moveSetIntersectionSaturateEnabled"};

// One solve of `instance` under `limit` seconds: TaskOnly switches the
// interval and list moves off, Every switches every move family on.
Run solve(const jm::Instance& instance, int limit, bool scheduling, Moves moves, int threads = 2) {
  VnOptimizer* o = vn_create_optimizer();
  std::string log;
  vn_set_log_writer(o, appendToLog, &log, 0);
  const jm::Built built = jm::build(o, instance, jm::Formulation::Lists);
  VnAttributes* params = vn_params(o);
  vn_attrs_set_int(params, "timeLimit", limit);
  vn_attrs_set_int(params, "nbThreads", threads);
  vn_attrs_set_int(params, "seed", 1);
  vn_attrs_set_int(params, "minlp", 0);
  vn_attrs_set_int(params, "scheduling", scheduling ? 1 : 0);
  if (scheduling) vn_attrs_set_int(params, "lsVerbosity", 10);
  if (moves == Moves::Every) {
    for (const char* name : kMovesOffByDefault) vn_attrs_set_int(params, name, 1);
  }
  if (moves == Moves::TaskOnly) {
    vn_attrs_set_int(params, "moveIntervalEnabled", 0);
    vn_attrs_set_int(params, "moveListEnabled", 0);
  }
  vn_close(o);
  const auto start = std::chrono::steady_clock::now();
  vn_solve(o);
  Run run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.iterations = vn_attrs_get_llong(vn_stats(o), "nbIterations");
  VnSolution* best = vn_best_solution(o);
  const VnSolutionStatus status = vn_solution_status(best);
  if (status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) {
    run.makespan = vn_solution_int_value(best, built.objective);
    run.valid = jm::checkSchedule(instance, jm::read(best, built), run.makespan).empty();
  }
  run.lsFound = countLines(log, "New solution found");
  run.lsSent = countLines(log, "Send best solution");
  vn_delete_optimizer(o);
  return run;
}

jm::Instance ft10(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : "/work/shared/data/jobshop/ft10.txt";
  if (std::ifstream(path)) return jm::readOrLibraryFile(path, "ft10");
  return jm::parseOrLibrary(std::string(jm::kFt10), "ft10");
}

void row(const char* what, const Run& run, const std::string& extra) {
  std::printf("%-52s %9lld %6s %12.0f  %s\n", what, static_cast<long long>(run.makespan), run.valid ? "yes" : "NO",
              run.seconds > 0 ? static_cast<double>(run.iterations) / run.seconds : 0.0, extra.c_str());
  std::fflush(stdout);
}

}  // namespace job_shop_ls_bench

int main(int argc, char** argv) {
  using namespace job_shop_ls_bench;
  std::printf("%-52s %9s %6s %12s  %s\n", "run", "makespan", "valid", "iter/s", "notes");
  if (argc > 2) {
    const int seconds = std::max(1, std::atoi(argv[2]));
    const std::string what = "ft10, local search alone, 1 thread, " + std::to_string(seconds) + " s";
    row(what.c_str(), solve(ft10(argc, argv), seconds, false, Moves::Default, 1), "optimum 930");
    return 0;
  }
  const jm::Instance random = jm::randomInstance(20261230, 20, 10, 99);
  row("20 x 10, task moves only, 30 s", solve(random, 30, false, Moves::TaskOnly), "iter/s = task-move attempts/s");
  row("20 x 10, every move, 30 s", solve(random, 30, false, Moves::Every), "");
  const jm::Instance instance = ft10(argc, argv);
  row("ft10, local search alone, every move, 1 thread, 10 s", solve(instance, 10, false, Moves::Every, 1),
      "optimum 930");
  const Run alone = solve(instance, 60, false, Moves::Default);
  std::ostringstream note;
  note << "optimum 930, ratio " << static_cast<double>(alone.makespan) / 930.0 << ", target <= 957";
  row("ft10, local search alone, 60 s", alone, note.str());
  const Run both = solve(instance, 60, true, Moves::Default);
  row("ft10, both engines, 60 s", both,
      "local search: " + std::to_string(both.lsFound) + " incumbents found, " + std::to_string(both.lsSent) + " sent");
  return 0;
}
