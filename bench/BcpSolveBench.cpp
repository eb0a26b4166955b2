// Capacitated routing solved to proven optimality through the C interface
// by the routing engine alone, beside the CBC command line on the
// two-index formulation of the same instances: a plain program printing
// one table.
//
// Instances: E-n13-k4 (the tests' copy; optimum 247, 4 trucks) and the
// routing tests' generated oracle CVRPs (tests/routing/colgen/CvrpOracles.h:
// a depot and customers at random points of a 100 x 100 square, rounded
// Euclidean distances, demands 1 .. 10, 2 to 4 trucks, seeds 1 to 3) of 15,
// 25 and 40 customers. The model is the one users write
// (tests/api/CvrpApiWriter.h): a list per truck, a partition, the loads
// bounded, the route distances with their depot legs, the total minimised;
// an empty list is an unused truck.
//
// Rows, per instance:
// - vorlan: vn_solve with only the routing engine ("vrp" 1, the other
//   engines off, one thread) and the time limit (60 s unless
//   --time-limit S). "time" is the wall time of vn_solve when it ends
//   optimal, "-" otherwise; "best" the best solution's cost (its routes
//   pass an independent check: every customer once, the loads within the
//   capacity, the objective equal to the routes' cost); "bound" the
//   objective bound at the end, "gap" (best - bound) / best. "first" is the
//   first bound the solve published above the one it started with, with
//   its time (from the task's "Dual bounds" trace lines, else from the
//   callbacks: each display and every second), and "root" the routing
//   task's bound when its root node was done, read from its trace (the
//   last "BCP solver global lower bound refined  to" line before the
//   root's children, its strong branching or its closing); "-" when the
//   trace shows none (a stop during the root's column generation). "root
//   gap" compares the root bound with the reference ("ref": the known
//   optimum, the brute-force optimum at 15 customers or fewer, else the
//   best solution of either solver).
// - cbc: `cbc <file.lp> sec S timeMode elapsed threads 1 solve` on the
//   two-index formulation with every rounded capacity row written out
//   (bench/TwoIndexCvrpLp.h), for E-n13-k4 and the 15-customer instances
//   (2^15 - 1 capacity rows; beyond that the file alone is out of reach).
//   "time" is the wall time of the child when CBC reports an optimum,
//   "root" its continuous objective (the LP with every capacity row).
//
// The LP files and the logs of both solvers go to a temporary folder,
// removed at the end unless --keep is given (the folder is printed). Usage:
//   bcp_solve_bench [--time-limit S] [--keep] [E-n13-k4 | customers]...
// (default: E-n13-k4 15 25 40). The status is 1 when a solution fails
// the check or a proven optimum disagrees with the reference.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "RoutingBenchLog.h"
#include "TwoIndexCvrpLp.h"
#include "api/CvrpApiWriter.h"
#include "routing/CvrpInstances.h"
#include "routing/CvrpLibReader.h"
#include "routing/colgen/CvrpOracles.h"
#include "vorlan/vorlan.h"

namespace bcp_solve_bench {

using vorlan::cvrp_instances::CvrpInstance;
using vorlan::cvrp_instances::Routes;
namespace lp = vorlan::two_index_cvrp_lp;
namespace writer = vorlan::test::cvrp_api_writer;
using vorlan::routing_bench_log::fixed;
using vorlan::routing_bench_log::numberAfter;
using vorlan::routing_bench_log::percent;

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
constexpr std::uint32_t kSeeds = 3;
constexpr std::int64_t kBruteForceLimit = 15;
constexpr std::int64_t kCbcLimit = 15;

struct Case {
  std::string name;
  CvrpInstance inst;
  double reference = kNone;  // a known or enumerated optimum
  const char* referenceKind = "";
};

// What the routing task's trace and the published bounds show during one
// solve.
struct Trace {
  std::chrono::steady_clock::time_point begin;
  std::string pending;  // an unfinished line of the log
  double lastRefined = kNone;
  double rootBound = kNone;
  bool rootDone = false;
  std::int64_t startBound = 0;
  bool started = false;
  double firstBound = kNone;
  double firstSeconds = kNone;
  std::int64_t nodes = 0;  // nodes the tree popped
  std::FILE* copy = nullptr;  // where the log is kept, if anywhere
};

void noteFirstBound(Trace& t, double bound) {
  if (!t.started || !std::isnan(t.firstBound) || !(bound > static_cast<double>(t.startBound))) return;
  t.firstBound = bound;
  t.firstSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t.begin).count();
}

void readLine(Trace& t, const std::string& line) {
  // The task's line for each bound it publishes.
  noteFirstBound(t, numberAfter(line, "> Dual bounds "));
  const double refined = numberAfter(line, "BCP solver global lower bound refined  to ");
  if (!std::isnan(refined)) t.lastRefined = refined;
  if (line.find("BCP solver popped node with id = ") != std::string::npos) ++t.nodes;
  if (t.rootDone) return;
  // A stop during the root's column generation leaves no root bound.
  if (vorlan::routing_bench_log::rootNodeDone(line)) {
    t.rootDone = true;
    t.rootBound = t.lastRefined;
  }
}

void onLog(VnOptimizer*, const char* text, int length, void* data) {
  Trace& t = *static_cast<Trace*>(data);
  vorlan::routing_bench_log::takeLog(t.pending, t.copy, text, length,
                                     [&t](const std::string& line) { readLine(t, line); });
}

// Reads the published bound: its value when the solve starts, then the
// first value above it (the trace's lines time it more finely than the
// ticks).
void onTick(VnOptimizer* o, VnCallbackType type, void* data) {
  Trace& t = *static_cast<Trace*>(data);
  const std::int64_t bound = vn_solution_int_objective_bound(vn_best_solution(o), 0);
  if (type == VN_CALLBACK_SOLVE_STARTED) {
    t.startBound = bound;
    t.started = true;
    t.begin = std::chrono::steady_clock::now();
    return;
  }
  noteFirstBound(t, static_cast<double>(bound));
}

struct Row {
  std::string solver;
  std::string status;
  double seconds = kNone;  // to proven optimality
  double best = kNone;
  double bound = kNone;
  double first = kNone;
  double firstSeconds = kNone;
  double root = kNone;
  std::string note;
};

Row solveVorlan(const Case& c, int timeLimit, const lp::ScratchFolder& folder, bool& failed) {
  Row row;
  row.solver = "vorlan";
  Trace trace;
  const auto logPath = folder.path() / (c.name + ".vorlan.log");
  trace.copy = std::fopen(logPath.c_str(), "w");
  VnOptimizer* o = vn_create_optimizer();
  VnAttributes* params = vn_params(o);
  vn_attrs_set_int(params, "ls", 0);
  vn_attrs_set_int(params, "minlp", 0);
  vn_attrs_set_int(params, "nlp", 0);
  vn_attrs_set_int(params, "scheduling", 0);
  vn_attrs_set_int(params, "vrp", 1);
  vn_attrs_set_int(params, "verbosity", 1);
  vn_attrs_set_int(params, "vrpVerbosity", 3);
  vn_attrs_set_int(params, "nbThreads", 1);
  vn_attrs_set_int(params, "timeLimit", timeLimit);
  vn_set_log_writer(o, onLog, &trace, 0);
  vn_add_callback(o, VN_CALLBACK_SOLVE_STARTED, onTick, &trace);
  vn_add_callback(o, VN_CALLBACK_DISPLAY, onTick, &trace);
  VnCallbackOptions everySecond{0, 1, false};
  vn_add_callback_2(o, VN_CALLBACK_TIME_TICKED, onTick, &everySecond, &trace);
  const writer::Written written = writer::RoutingWriter(o).write(c.inst);
  vn_close(o);
  const auto begin = std::chrono::steady_clock::now();
  vn_solve(o);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  VnLastError error{};
  if (vn_check_last_error(&error)) {
    row.status = "error";
    row.note = error.message != nullptr ? error.message : "";
    vn_delete_optimizer(o);
    if (trace.copy != nullptr) std::fclose(trace.copy);
    return row;
  }
  VnSolution* solution = vn_best_solution(o);
  const VnSolutionStatus status = vn_solution_status(solution);
  if (status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) {
    const Routes routes = writer::readRoutes(solution, written);
    const std::string fault = vorlan::cvrp_instances::checkRoutes(c.inst, routes);
    const std::int64_t value = vn_solution_int_value(solution, written.total);
    if (!fault.empty() || value != vorlan::cvrp_instances::routesCost(c.inst, routes)) {
      row.note = "invalid routes: " + (fault.empty() ? "objective differs from the routes' cost" : fault);
      failed = true;
    }
    row.best = static_cast<double>(value);
    row.status = status == VN_SOLUTION_STATUS_OPTIMAL ? "optimal" : "feasible";
    if (status == VN_SOLUTION_STATUS_OPTIMAL) row.seconds = seconds;
  } else {
    row.status = status == VN_SOLUTION_STATUS_INCONSISTENT ? "inconsistent" : "no solution";
  }
  row.bound = static_cast<double>(vn_solution_int_objective_bound(solution, 0));
  // A bound published after the last tick still counts as the first one.
  onTick(o, VN_CALLBACK_TIME_TICKED, &trace);
  if (std::isnan(trace.firstBound) && row.bound > static_cast<double>(trace.startBound)) {
    trace.firstBound = row.bound;
    trace.firstSeconds = seconds;
  }
  row.first = trace.firstBound;
  row.firstSeconds = trace.firstSeconds;
  row.root = trace.rootBound;
  if (row.note.empty()) {
    char note[64];
    std::snprintf(note, sizeof note, "%lld nodes, ended after %.2f s", static_cast<long long>(trace.nodes), seconds);
    row.note = note;
  }
  vn_delete_optimizer(o);
  if (trace.copy != nullptr) std::fclose(trace.copy);
  return row;
}

Row solveCbc(const Case& c, int timeLimit, const lp::ScratchFolder& folder) {
  Row row;
  row.solver = "cbc";
  const auto lpPath = folder.path() / (c.name + ".lp");
  const auto write0 = std::chrono::steady_clock::now();
  const std::int64_t rows = lp::writeLpFile(c.inst, lpPath);
  const double writeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - write0).count();
  const lp::CbcResult r = lp::runCbc(lpPath, folder.path() / (c.name + ".cbc.log"), timeLimit);
  char note[96];
  std::snprintf(note, sizeof note, "%lld rows, written in %.2f s", static_cast<long long>(rows), writeSeconds);
  row.note = note;
  if (!r.failure.empty()) {
    row.status = "error";
    row.note = r.failure;
    return row;
  }
  row.status = r.optimal ? "optimal" : r.infeasible ? "infeasible" : r.stopped ? "stopped" : "unknown";
  if (r.optimal) row.seconds = r.wallSeconds;
  if (r.hasSolution) row.best = r.objective;
  if (r.hasBound) row.bound = r.bound;
  if (r.hasRootBound) row.root = r.rootBound;
  return row;
}

void printHeader() {
  std::printf("%-12s %-6s %-11s %-8s %-8s %-8s %-8s %-16s %-8s %-9s %-8s %s\n", "instance", "solver", "status", "time",
              "best", "bound", "gap", "first (s)", "root", "root gap", "ref", "note");
}

void printRow(const Case& c, const Row& r, double reference) {
  const std::string first =
      std::isnan(r.first) ? "-" : fixed(r.first, 0) + " (" + fixed(r.firstSeconds, 2) + ")";
  std::printf("%-12s %-6s %-11s %-8s %-8s %-8s %-8s %-16s %-8s %-9s %-8s %s\n", c.name.c_str(), r.solver.c_str(),
              r.status.c_str(), fixed(r.seconds, 2).c_str(), fixed(r.best, 0).c_str(), fixed(r.bound, 1).c_str(),
              percent(r.best - r.bound, r.best).c_str(), first.c_str(), fixed(r.root, 2).c_str(),
              percent(reference - r.root, reference).c_str(), fixed(reference, 0).c_str(), r.note.c_str());
  std::fflush(stdout);
}

std::vector<Case> makeCases(const std::vector<std::string>& names) {
  std::vector<Case> cases;
  for (const std::string& name : names) {
    if (name == "E-n13-k4") {
      const auto lib = vorlan::cvrplib_reader::readFile(std::string(VORLAN_CVRP_DATA_DIR) + "/E-n13-k4.vrp");
      Case c;
      c.name = name;
      c.inst = vorlan::cvrplib_reader::toCvrpInstance(lib, vorlan::cvrplib_reader::trucksInName(lib.name));
      c.reference = 247;
      c.referenceKind = "known";
      cases.push_back(std::move(c));
      continue;
    }
    const auto n = static_cast<std::uint32_t>(std::strtoul(name.c_str(), nullptr, 10));
    if (n == 0) {
      std::fprintf(stderr, "not an instance: %s\n", name.c_str());
      std::exit(2);
    }
    for (std::uint32_t seed = 1; seed <= kSeeds; ++seed) {
      std::mt19937 rng(seed);
      const auto generated = vorlan::cvrp_oracles::makeOracleCvrp(n, rng);
      Case c;
      c.name = "n" + std::to_string(n) + "-s" + std::to_string(seed);
      c.inst = lp::fromVrpInstance(*generated);
      if (n <= kBruteForceLimit) {
        c.reference = vorlan::cvrp_oracles::bruteForceOptimum(generated->model);
        c.referenceKind = "enumerated";
      }
      cases.push_back(std::move(c));
    }
  }
  return cases;
}

}  // namespace bcp_solve_bench

int main(int argc, char** argv) {
  using namespace bcp_solve_bench;
  int timeLimit = 60;
  bool keep = false;
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--time-limit" && i + 1 < argc) {
      timeLimit = std::atoi(argv[++i]);
      if (timeLimit <= 0) {
        std::fprintf(stderr, "--time-limit takes a positive number of seconds\n");
        return 2;
      }
    } else if (a == "--keep") {
      keep = true;
    } else {
      names.push_back(a);
    }
  }
  if (names.empty()) names = {"E-n13-k4", "15", "25", "40"};
  const std::vector<Case> cases = makeCases(names);
  lp::ScratchFolder folder("vorlan-bcp-bench");
  if (keep) folder.keep();
  const bool cbc = lp::cbcAvailable();
  std::printf("time limit %d s per solve; files in %s%s; cbc %s\n", timeLimit, folder.path().c_str(),
              keep ? " (kept)" : "", cbc ? "found" : "not found");
  printHeader();
  bool failed = false;
  for (const Case& c : cases) {
    const Row v = solveVorlan(c, timeLimit, folder, failed);
    Row peer;
    const bool withCbc = cbc && c.inst.n <= kCbcLimit;
    if (withCbc) peer = solveCbc(c, timeLimit, folder);
    double reference = c.reference;
    if (std::isnan(reference)) {
      for (const Row* r : std::initializer_list<const Row*>{&v, &peer}) {
        if (!std::isnan(r->best) && (std::isnan(reference) || r->best < reference)) reference = r->best;
      }
    }
    for (const Row* r : std::initializer_list<const Row*>{&v, &peer}) {
      if (r->status == "optimal" && !std::isnan(c.reference) && r->best != c.reference) {
        std::fprintf(stderr, "%s: %s proves %g, the %s optimum is %g\n", c.name.c_str(), r->solver.c_str(), r->best,
                     c.referenceKind, c.reference);
        failed = true;
      }
    }
    printRow(c, v, reference);
    if (withCbc) printRow(c, peer, reference);
  }
  return failed ? 1 : 0;
}
