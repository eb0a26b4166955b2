// The arc-flow bounder of the routing engine through the C interface, as a
// host calls it: a plain program printing three tables.
//
// The fleets of the library instances are as large as the routes of their
// best known solutions (6 and 26).
//
// 1. "x120": X-n120-k6 (best known 13332, 6 trucks) with the arc bounder
//    ("vrpBounderEngineChoice" 1: the arc relaxation only), the other
//    engines at their defaults (their solutions are the bounder's upper
//    bound), 4 threads and a 288 s limit (--x120-limit S). It prints the
//    distance bound the bounder had reported at 10, 30, 60, 120 and 288 s
//    (from its "distance lower bound: " trace lines), when its run ended,
//    its final bound beside the published objective bound, and its
//    statistics block (LP solves and times, cuts per family, fixed arcs).
// 2. "x101": X-n101-k25 (optimum 27591, 26 routes) with the default
//    settings and 4 threads, limit 300 s: the wall time to the proven
//    optimum.
// 3. "gen": generated CVRPs of 50, 100 and 200 customers (seed 7: a depot
//    and customers at random points of a 1000 x 1000 square, rounded
//    Euclidean distances, demands 1 .. 10, about 20 customers per route:
//    k = ceil(n / 20) trucks whose capacity is 110% of the mean load),
//    each solved twice with 4 threads and the other engines on: once with
//    the arc bounder (choice 1), once with branch-cut-price (choice 2).
//    Arc root: the bounder's bound when its run (cut-and-price and probing
//    at the root) ended, with that time; BCP root: the tree's bound when
//    its root node was done (the last "BCP solver global lower bound
//    refined  to" line before the root's children, its strong branching or
//    its closing, or its last bound when it proves the optimum there),
//    with that time. Both gaps are to the best solution of the two solves
//    (its routes checked). A root not done within the limit
//    (--gen-limit S, 120 s) shows the last bound with "open".
//
// Every solution read back passes an independent check (every customer
// once, the loads within the capacity, the objective equal to the routes'
// cost). The logs go to a temporary folder, kept with --keep. Usage:
//   arc_bounder_bench [--x120-limit S] [--gen-limit S] [--keep]
//                     [x120 | x120-bcp | x101 | gen]...
// (default: x120 x101 gen; "x120-bcp" is X-n120-k6 with branch-cut-price
// under the same limit, its bound at the same times and its root). The status is 1 when a solution fails the check or
// a proven optimum disagrees with the known one.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "RoutingBenchLog.h"
#include "TwoIndexCvrpLp.h"
#include "api/CvrpApiWriter.h"
#include "routing/CvrpInstances.h"
#include "routing/CvrpLibReader.h"
#include "vorlan/vorlan.h"

namespace arc_bounder_bench {

using vorlan::cvrp_instances::CvrpInstance;
using vorlan::cvrp_instances::Routes;
namespace lp = vorlan::two_index_cvrp_lp;
namespace writer = vorlan::test::cvrp_api_writer;
using vorlan::routing_bench_log::fixed;
using vorlan::routing_bench_log::numberAfter;
using vorlan::routing_bench_log::percent;

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
constexpr int kThreads = 4;
constexpr std::uint32_t kGeneratorSeed = 7;

// What the routing task's trace shows during one solve.
struct Trace {
  std::chrono::steady_clock::time_point begin = std::chrono::steady_clock::now();
  std::string pending;  // an unfinished line of the log
  std::FILE* copy = nullptr;
  // The arc bounder.
  std::vector<std::pair<double, double>> arcBounds;  // (seconds, bound)
  double arcEndSeconds = kNone;                      // its "Stats: " line
  double arcFinal = kNone;                           // its "best lower bound: "
  // Its last cut-and-price pass (probing follows), with the bound then.
  double cutAndPriceSeconds = kNone;
  double cutAndPriceBound = kNone;
  bool inStats = false;
  std::vector<std::string> stats;
  // The branch-cut-price tree.
  std::vector<std::pair<double, double>> treeBounds;  // (seconds, bound)
  double lastRefined = kNone;
  double lastRefinedSeconds = kNone;
  double rootBound = kNone;
  double rootSeconds = kNone;
  bool rootDone = false;
};

double seconds(const Trace& t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t.begin).count();
}

void readLine(Trace& t, const std::string& line) {
  const double now = seconds(t);
  const double arc = numberAfter(line, "distance lower bound: ");
  if (!std::isnan(arc)) t.arcBounds.emplace_back(now, arc);
  if (line.find("cut-and-price: ") != std::string::npos && !t.arcBounds.empty()) {
    t.cutAndPriceSeconds = now;
    t.cutAndPriceBound = t.arcBounds.back().second;
  }
  if (line.find("Stats: ") != std::string::npos && line.find("Cuts Stats") == std::string::npos) {
    t.arcEndSeconds = now;
    t.inStats = true;
  }
  if (t.inStats) {
    t.stats.push_back(line);
    const double final = numberAfter(line, "best lower bound: ");
    if (!std::isnan(final)) t.arcFinal = final;
    if (line.find("nb rows in lp ") != std::string::npos) t.inStats = false;
  }
  const double refined = numberAfter(line, "BCP solver global lower bound refined  to ");
  if (!std::isnan(refined)) {
    t.lastRefined = refined;
    t.lastRefinedSeconds = now;
    t.treeBounds.emplace_back(now, refined);
  }
  if (t.rootDone) return;
  if (vorlan::routing_bench_log::rootNodeDone(line)) {
    t.rootDone = true;
    t.rootBound = t.lastRefined;
    t.rootSeconds = now;
  }
}

void onLog(VnOptimizer*, const char* text, int length, void* data) {
  Trace& t = *static_cast<Trace*>(data);
  vorlan::routing_bench_log::takeLog(t.pending, t.copy, text, length,
                                     [&t](const std::string& line) { readLine(t, line); });
}

void onStarted(VnOptimizer*, VnCallbackType, void* data) {
  static_cast<Trace*>(data)->begin = std::chrono::steady_clock::now();
}

struct Settings {
  int choice = 0;            // "vrpBounderEngineChoice"
  int timeLimit = 60;
  bool traced = true;        // the routing trace at level 3, parsed
  std::string logName;
};

struct Outcome {
  std::string status;
  double seconds = kNone;  // wall time of vn_solve
  double best = kNone;     // checked
  double bound = kNone;    // the published objective bound
  Trace trace;
};

Outcome solve(const CvrpInstance& inst, const Settings& s, const lp::ScratchFolder& folder, bool& failed) {
  Outcome out;
  if (s.traced) out.trace.copy = std::fopen((folder.path() / s.logName).c_str(), "w");
  VnOptimizer* o = vn_create_optimizer();
  VnAttributes* params = vn_params(o);
  vn_attrs_set_int(params, "nbThreads", kThreads);
  vn_attrs_set_int(params, "timeLimit", s.timeLimit);
  vn_attrs_set_int(params, "vrpBounderEngineChoice", s.choice);
  if (s.traced) {
    vn_attrs_set_int(params, "verbosity", 1);
    vn_attrs_set_int(params, "vrpVerbosity", 3);
    vn_set_log_writer(o, onLog, &out.trace, 0);
  } else {
    vn_attrs_set_int(params, "verbosity", 0);
  }
  vn_add_callback(o, VN_CALLBACK_SOLVE_STARTED, onStarted, &out.trace);
  const writer::Written written = writer::RoutingWriter(o).write(inst);
  vn_close(o);
  const auto begin = std::chrono::steady_clock::now();
  vn_solve(o);
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  VnLastError error{};
  if (vn_check_last_error(&error)) {
    out.status = std::string("error: ") + (error.message != nullptr ? error.message : "");
    failed = true;
  } else {
    VnSolution* solution = vn_best_solution(o);
    const VnSolutionStatus status = vn_solution_status(solution);
    if (status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) {
      const Routes routes = writer::readRoutes(solution, written);
      const std::string fault = vorlan::cvrp_instances::checkRoutes(inst, routes);
      const std::int64_t value = vn_solution_int_value(solution, written.total);
      if (!fault.empty() || value != vorlan::cvrp_instances::routesCost(inst, routes)) {
        std::fprintf(stderr, "%s: invalid routes: %s\n", s.logName.c_str(),
                     fault.empty() ? "objective differs from the routes' cost" : fault.c_str());
        failed = true;
      }
      out.best = static_cast<double>(value);
      out.status = status == VN_SOLUTION_STATUS_OPTIMAL ? "optimal" : "feasible";
    } else {
      out.status = status == VN_SOLUTION_STATUS_INCONSISTENT ? "inconsistent" : "no solution";
    }
    out.bound = static_cast<double>(vn_solution_int_objective_bound(solution, 0));
  }
  vn_delete_optimizer(o);
  if (out.trace.copy != nullptr) std::fclose(out.trace.copy);
  out.trace.copy = nullptr;
  return out;
}

std::string load() {
  double avg[3] = {0, 0, 0};
  if (getloadavg(avg, 3) < 1) return "?";
  return fixed(avg[0], 1);
}

// The last bound of a series by a given time.
double boundAt(const std::vector<std::pair<double, double>>& bounds, double at) {
  double b = kNone;
  for (const auto& [when, value] : bounds)
    if (when <= at) b = value;
  return b;
}

double boundAt(const Trace& t, double at) { return boundAt(t.arcBounds, at); }

// The number of routes of the instance's solution file (0 without one).
std::int64_t solutionRoutes(const std::string& name) {
  std::FILE* f = std::fopen((std::string(VORLAN_CVRP_DATA_DIR) + "/" + name + ".sol").c_str(), "r");
  if (f == nullptr) return 0;
  std::int64_t routes = 0;
  char line[4096];
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::strncmp(line, "Route", 5) == 0) ++routes;
  std::fclose(f);
  return routes;
}

// The fleet is the larger of the name's truck count (the fewest trucks the
// demand needs) and the routes of the best known solution: X-n101-k25's
// optimum uses 26 routes.
CvrpInstance library(const std::string& name) {
  const auto lib = vorlan::cvrplib_reader::readFile(std::string(VORLAN_CVRP_DATA_DIR) + "/" + name + ".vrp");
  const std::int64_t trucks = std::max(vorlan::cvrplib_reader::trucksInName(lib.name), solutionRoutes(name));
  return vorlan::cvrplib_reader::toCvrpInstance(lib, trucks);
}

// The table of a bound series at 1, 10, 30, 60, 120 and 288 s, up to the
// limit.
void printBoundsAt(const char* column, const std::vector<std::pair<double, double>>& bounds, int limit) {
  std::printf("%-10s %s\n", "at (s)", column);
  for (const double at : {1.0, 10.0, 30.0, 60.0, 120.0, 288.0}) {
    if (at > limit) break;
    std::printf("%-10.0f %s\n", at, fixed(boundAt(bounds, at), 1).c_str());
  }
}

bool x120(int limit, const lp::ScratchFolder& folder) {
  constexpr double kBestKnown = 13332;
  constexpr double kTarget = 13235;
  std::printf("\n== X-n120-k6, arc bounder (vrpBounderEngineChoice 1), %d threads, %d s; load %s ==\n", kThreads,
              limit, load().c_str());
  bool failed = false;
  Settings s;
  s.choice = 1;
  s.timeLimit = limit;
  s.logName = "x120.arc.log";
  const Outcome r = solve(library("X-n120-k6"), s, folder, failed);
  printBoundsAt("arc bound", r.trace.arcBounds, limit);
  const double final = std::isnan(r.trace.arcFinal) ? boundAt(r.trace, 1e18) : r.trace.arcFinal;
  const bool stopped = r.status != "optimal" && !(r.trace.arcEndSeconds < r.seconds - 1.0);
  std::printf("run ended: %s s%s; final arc bound %s (gap to %g: %s; target %g %s); published bound %s; best %s (%s)\n",
              fixed(r.trace.arcEndSeconds, 1).c_str(), stopped ? " (stopped by the limit)" : "",
              fixed(final, 1).c_str(), kBestKnown,
              percent(kBestKnown - final, kBestKnown).c_str(), kTarget, final >= kTarget ? "met" : "missed",
              fixed(r.bound, 0).c_str(), fixed(r.best, 0).c_str(), r.status.c_str());
  std::printf("last cut-and-price pass at %s s with the bound %s; the rest is probing\n",
              fixed(r.trace.cutAndPriceSeconds, 1).c_str(), fixed(r.trace.cutAndPriceBound, 1).c_str());
  for (const std::string& line : r.trace.stats) std::printf("  | %s\n", line.c_str());
  std::fflush(stdout);
  return failed;
}

// The same instance and limit with branch-cut-price (the automatic choice
// there), for comparison under the same load.
bool x120Tree(int limit, const lp::ScratchFolder& folder) {
  std::printf("\n== X-n120-k6, branch-cut-price (vrpBounderEngineChoice 2), %d threads, %d s; load %s ==\n",
              kThreads, limit, load().c_str());
  bool failed = false;
  Settings s;
  s.choice = 2;
  s.timeLimit = limit;
  s.logName = "x120.bcp.log";
  const Outcome r = solve(library("X-n120-k6"), s, folder, failed);
  printBoundsAt("tree bound", r.trace.treeBounds, limit);
  std::printf("root %s (%s s); published bound %s; best %s (%s)\n",
              r.trace.rootDone ? fixed(r.trace.rootBound, 1).c_str() : "open",
              fixed(r.trace.rootSeconds, 1).c_str(), fixed(r.bound, 0).c_str(), fixed(r.best, 0).c_str(),
              r.status.c_str());
  std::fflush(stdout);
  return failed;
}

bool x101(const lp::ScratchFolder& folder) {
  constexpr double kOptimum = 27591;
  std::printf("\n== X-n101-k25, default settings, %d threads, 300 s; load %s ==\n", kThreads, load().c_str());
  bool failed = false;
  Settings s;
  s.timeLimit = 300;
  s.traced = false;
  s.logName = "x101";
  const Outcome r = solve(library("X-n101-k25"), s, folder, failed);
  std::printf("status %s, best %s, bound %s, time %s s\n", r.status.c_str(), fixed(r.best, 0).c_str(),
              fixed(r.bound, 0).c_str(), fixed(r.seconds, 1).c_str());
  if (r.status == "optimal" && r.best != kOptimum) {
    std::fprintf(stderr, "X-n101-k25 proven at %g, the optimum is %g\n", r.best, kOptimum);
    failed = true;
  }
  std::fflush(stdout);
  return failed;
}

// Customers and the depot at random points of a 1000 x 1000 square,
// rounded Euclidean distances, demands 1 .. 10, about 20 customers per
// route.
CvrpInstance generated(std::int64_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> coordinate(0, 1000);
  std::uniform_int_distribution<std::int64_t> demand(1, 10);
  std::vector<double> x(static_cast<std::size_t>(n + 1)), y(static_cast<std::size_t>(n + 1));
  for (std::int64_t v = 0; v <= n; ++v) {
    x[v] = coordinate(rng);
    y[v] = coordinate(rng);
  }
  const auto dist = [&](std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(std::lround(std::hypot(x[a] - x[b], y[a] - y[b])));
  };
  CvrpInstance inst;
  inst.n = n;
  inst.trucks = (n + 19) / 20;
  inst.distances.assign(static_cast<std::size_t>(n), std::vector<std::int64_t>(static_cast<std::size_t>(n), 0));
  std::int64_t total = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    for (std::int64_t j = 0; j < n; ++j) inst.distances[i][j] = dist(i, j);
    inst.demands.push_back(demand(rng));
    total += inst.demands.back();
    inst.depotOut.push_back(dist(n, i));
    inst.depotIn.push_back(dist(i, n));
  }
  inst.capacity = (11 * total + 10 * inst.trucks - 1) / (10 * inst.trucks);
  return inst;
}

bool gen(int limit, const lp::ScratchFolder& folder) {
  std::printf("\n== generated CVRPs (seed %u), root bounds, %d threads, %d s per solve; load %s ==\n", kGeneratorSeed,
              kThreads, limit, load().c_str());
  std::printf("%-6s %-4s %-8s %-9s %-16s %-8s %-9s %-16s %-8s %-6s %s\n", "n", "k", "best", "arc root", "gap", "arc s",
              "bcp root", "gap", "bcp s", "load", "solves");
  bool failed = false;
  for (const std::int64_t n : {50, 100, 200}) {
    const CvrpInstance inst = generated(n, kGeneratorSeed);
    Settings arcSettings;
    arcSettings.choice = 1;
    arcSettings.timeLimit = limit;
    arcSettings.logName = "n" + std::to_string(n) + ".arc.log";
    const Outcome arc = solve(inst, arcSettings, folder, failed);
    Settings bcpSettings = arcSettings;
    bcpSettings.choice = 2;
    bcpSettings.logName = "n" + std::to_string(n) + ".bcp.log";
    const Outcome bcp = solve(inst, bcpSettings, folder, failed);
    double best = arc.best;
    if (std::isnan(best) || bcp.best < best) best = bcp.best;
    // A proven optimum of the tree is the reference whatever the other found.
    if (bcp.status == "optimal") best = bcp.best;
    // The bounder writes its statistics when its run ends, also when the
    // solve's limit stops it: such a run counts as open.
    const bool arcDone = !std::isnan(arc.trace.arcFinal) &&
                         (arc.status == "optimal" || arc.trace.arcEndSeconds < arc.seconds - 1.0);
    const double arcRoot = arcDone ? arc.trace.arcFinal : boundAt(arc.trace, 1e18);
    const double arcSeconds = arcDone ? arc.trace.arcEndSeconds : kNone;
    // A tree proving the optimum at its root never leaves it: its root
    // bound is then its last one.
    const bool bcpClosed = !bcp.trace.rootDone && bcp.status == "optimal";
    const bool bcpDone = bcp.trace.rootDone || bcpClosed;
    const double bcpRoot = bcp.trace.rootDone ? bcp.trace.rootBound : bcp.trace.lastRefined;
    const double bcpSeconds = bcp.trace.rootDone ? bcp.trace.rootSeconds
                              : bcpClosed        ? bcp.trace.lastRefinedSeconds
                                                 : kNone;
    const std::string arcGap = percent(best - arcRoot, best) + (arcDone ? "" : " open");
    const std::string bcpGap = percent(best - bcpRoot, best) + (bcpDone ? "" : " open");
    const std::string note = "arc cut-and-price " + fixed(arc.trace.cutAndPriceBound, 1) + " at " +
                             fixed(arc.trace.cutAndPriceSeconds, 1) + " s; arc " + arc.status + " in " +
                             fixed(arc.seconds, 1) + " s, bcp " + bcp.status + " in " + fixed(bcp.seconds, 1) + " s" +
                             (bcpClosed ? " (closed at its root)" : "");
    std::printf("%-6lld %-4lld %-8s %-9s %-16s %-8s %-9s %-16s %-8s %-6s %s\n", static_cast<long long>(n),
                static_cast<long long>(inst.trucks), fixed(best, 0).c_str(), fixed(arcRoot, 1).c_str(),
                arcGap.c_str(), fixed(arcSeconds, 1).c_str(), fixed(bcpRoot, 1).c_str(), bcpGap.c_str(),
                fixed(bcpSeconds, 1).c_str(), load().c_str(), note.c_str());
    std::fflush(stdout);
  }
  return failed;
}

}  // namespace arc_bounder_bench

int main(int argc, char** argv) {
  using namespace arc_bounder_bench;
  int x120Limit = 288;
  int genLimit = 120;
  bool keep = false;
  std::vector<std::string> parts;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--x120-limit" || a == "--gen-limit") && i + 1 < argc) {
      const int value = std::atoi(argv[++i]);
      if (value <= 0) {
        std::fprintf(stderr, "%s takes a positive number of seconds\n", a.c_str());
        return 2;
      }
      (a == "--x120-limit" ? x120Limit : genLimit) = value;
    } else if (a == "--keep") {
      keep = true;
    } else if (a == "x120" || a == "x120-bcp" || a == "x101" || a == "gen") {
      parts.push_back(a);
    } else {
      std::fprintf(stderr, "usage: arc_bounder_bench [--x120-limit S] [--gen-limit S] [--keep] "
                           "[x120|x120-bcp|x101|gen]...\n");
      return 2;
    }
  }
  if (parts.empty()) parts = {"x120", "x101", "gen"};
  lp::ScratchFolder folder("vorlan-arc-bounder-bench");
  if (keep) folder.keep();
  std::printf("logs in %s%s\n", folder.path().c_str(), keep ? " (kept)" : "");
  bool failed = false;
  for (const std::string& p : parts) {
    if (p == "x120") failed |= x120(x120Limit, folder);
    if (p == "x120-bcp") failed |= x120Tree(x120Limit, folder);
    if (p == "x101") failed |= x101(folder);
    if (p == "gen") failed |= gen(genLimit, folder);
  }
  return failed ? 1 : 0;
}
