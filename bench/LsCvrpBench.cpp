// Capacitated routing solved through the C interface for a time limit, the
// model the one users write (tests/api/CvrpApiWriter.h): a list per truck,
// a partition, the loads bounded, the route distances with their depot
// legs, the total minimised. One row per run: the best cost at the end and
// at 60 s, the reference beside it and the gaps, the objective bound at the
// end, the second at which the incumbent last improved, and whether the
// routes pass an independent check (every customer once, the loads within
// the capacity, the objective equal to the routes' cost); then a line
// "timeline" with every improvement of the incumbent as second:cost and a
// line "bounds" with every rise of the bound as second:bound (read at each
// published solution and every second through the time ticks).
//
// Usage:
//   ls_cvrp_bench --file X.vrp [--trucks K] [--best B] [options]
//   ls_cvrp_bench --random N [--seed S] [options]
// Without --trucks a file gets k + k / 10 + 1 trucks, k = ceil(total demand
// / capacity); without --best the reference is the "Cost" line of the .sol
// file beside the .vrp one when there is one. The X files and the X-like
// instances of bench/data (bench/XLikeCvrpGenerator.cpp; 150 and 200
// customers, about 6 per route) are run four threads for 300 s, two at a
// time, by bench/run_cvrp_x.sh.
// Options: --seconds T (60), --threads P (4), --label L, --stats 1 (the
// solve's statistics at the end as "stats" lines: iterations and move
// outcomes summed over the tasks; the tasks' own tables, the moves' among
// them, are printed in the log with --set lsVerbosity=4), --shared-demand 1
// (one demand function read by every truck's load, instead of one per
// truck as the shared writer has it), and any number of
// --set name=value (an integer parameter, e.g. moveListIlsEnabled=0 or
// ls=0) and --flag name=0|1 (a boolean one, e.g.
// moveListEjectionChainEnabled=0). By default each route's load has a
// function of its own, as a loop over the routes writes it. A random
// instance has N
// customers at random points of a 1,000 x 1,000 square (rounded Euclidean
// distances, the depot in the centre), demands 1 .. 100, capacity 1,000 and
// trucks the bound ceil(total demand / capacity) plus a tenth of it and one
// more.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "api/CvrpApiWriter.h"
#include "routing/CvrpInstances.h"
#include "routing/CvrpLibReader.h"
#include "vorlan/vorlan.h"

namespace ls_cvrp_bench {

namespace writer = vorlan::test::cvrp_api_writer;
using vorlan::cvrp_instances::CvrpInstance;
using vorlan::cvrp_instances::Routes;

struct Options {
  std::string file;
  std::int64_t trucks = 0;
  std::int64_t best = -1;
  std::int64_t random = 0;
  std::uint32_t seed = 1;
  int seconds = 60;
  int threads = 4;
  std::string label;
  std::vector<std::pair<std::string, int>> sets;
  std::vector<std::pair<std::string, bool>> flags;
  bool sharedDemand = false;
  bool stats = false;  // the statistics printed at the end
};

CvrpInstance randomInstance(std::int64_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> coordinate(0, 1000);
  std::uniform_int_distribution<std::int64_t> demand(1, 100);
  std::vector<std::pair<double, double>> points{{500, 500}};
  for (std::int64_t i = 0; i < n; ++i) points.emplace_back(coordinate(rng), coordinate(rng));
  const auto distance = [&](std::size_t a, std::size_t b) {
    return static_cast<std::int64_t>(
        std::lround(std::hypot(points[a].first - points[b].first, points[a].second - points[b].second)));
  };
  CvrpInstance inst;
  inst.n = n;
  inst.capacity = 1000;
  std::int64_t total = 0;
  inst.distances.assign(static_cast<std::size_t>(n), std::vector<std::int64_t>(static_cast<std::size_t>(n), 0));
  for (std::int64_t i = 0; i < n; ++i) {
    const auto a = static_cast<std::size_t>(i + 1);
    for (std::int64_t j = 0; j < n; ++j) inst.distances[i][j] = distance(a, static_cast<std::size_t>(j + 1));
    inst.demands.push_back(demand(rng));
    total += inst.demands.back();
    inst.depotOut.push_back(distance(0, a));
    inst.depotIn.push_back(distance(a, 0));
  }
  const std::int64_t bound = (total + inst.capacity - 1) / inst.capacity;
  inst.trucks = bound + bound / 10 + 1;
  return inst;
}

struct Progress {
  int total = -1;
  std::int64_t best = -1;
  double lastImprovement = 0;
  std::int64_t bound = std::numeric_limits<std::int64_t>::min();
  std::chrono::steady_clock::time_point begin;
  std::vector<std::pair<double, std::int64_t>> timeline;  // second, cost
  std::vector<std::pair<double, std::int64_t>> bounds;    // second, bound
};

// The statistics as "stats <second> name = value" lines.
void dumpStatistics(VnOptimizer* o, double seconds) {
  VnAttributes* stats = vn_stats(o);
  if (stats == nullptr) return;
  const int length = vn_attrs_to_string(stats, nullptr, 0);
  if (length <= 0) return;
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  vn_attrs_to_string(stats, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(length));
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    std::printf("stats %.0f %s\n", seconds, text.substr(begin, end - begin).c_str());
    begin = end + 1;
  }
  std::fflush(stdout);
}

// The incumbent's cost at a second of the solve, -1 before the first one.
std::int64_t bestAt(const Progress& p, double seconds) {
  std::int64_t best = -1;
  for (const auto& [t, v] : p.timeline) {
    if (t <= seconds) best = v;
  }
  return best;
}

std::string timelineText(const std::vector<std::pair<double, std::int64_t>>& points) {
  std::string text;
  char item[64];
  for (const auto& [t, v] : points) {
    std::snprintf(item, sizeof item, " %.1f:%lld", t, static_cast<long long>(v));
    text += item;
  }
  return text;
}

// The "Cost" line of a CVRPLIB solution file, -1 without one.
std::int64_t solutionCost(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Cost", 0) == 0) return std::atoll(line.c_str() + 4);
  }
  return -1;
}

void onTick(VnOptimizer* o, VnCallbackType type, void* data) {
  Progress& p = *static_cast<Progress*>(data);
  if (type == VN_CALLBACK_SOLVE_STARTED) {
    p.begin = std::chrono::steady_clock::now();
    return;
  }
  VnSolution* solution = vn_best_solution(o);
  const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - p.begin).count();
  const std::int64_t bound = vn_solution_int_objective_bound(solution, 0);
  if (bound > p.bound) {
    p.bound = bound;
    p.bounds.emplace_back(now, bound);
  }
  const VnSolutionStatus status = vn_solution_status(solution);
  if (status != VN_SOLUTION_STATUS_FEASIBLE && status != VN_SOLUTION_STATUS_OPTIMAL) return;
  const std::int64_t value = vn_solution_int_value(solution, p.total);
  if (p.best < 0 || value < p.best) {
    p.best = value;
    p.lastImprovement = now;
    p.timeline.emplace_back(now, value);
  }
}

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return false;
    const std::string v = argv[++i];
    if (a == "--file") {
      o.file = v;
    } else if (a == "--trucks") {
      o.trucks = std::atoll(v.c_str());
    } else if (a == "--best") {
      o.best = std::atoll(v.c_str());
    } else if (a == "--random") {
      o.random = std::atoll(v.c_str());
    } else if (a == "--seed") {
      o.seed = static_cast<std::uint32_t>(std::atoll(v.c_str()));
    } else if (a == "--seconds") {
      o.seconds = std::atoi(v.c_str());
    } else if (a == "--threads") {
      o.threads = std::atoi(v.c_str());
    } else if (a == "--shared-demand") {
      o.sharedDemand = std::atoi(v.c_str()) != 0;
    } else if (a == "--stats") {
      o.stats = std::atoi(v.c_str()) != 0;
    } else if (a == "--label") {
      o.label = v;
    } else if (a == "--set" || a == "--flag") {
      const std::size_t eq = v.find('=');
      if (eq == std::string::npos) return false;
      const int value = std::atoi(v.c_str() + eq + 1);
      if (a == "--set") {
        o.sets.emplace_back(v.substr(0, eq), value);
      } else {
        o.flags.emplace_back(v.substr(0, eq), value != 0);
      }
    } else {
      return false;
    }
  }
  return !o.file.empty() || o.random > 0;
}

int run(const Options& options) {
  std::int64_t reference = options.best;
  CvrpInstance inst;
  std::string name;
  if (!options.file.empty()) {
    const vorlan::cvrplib_reader::CvrpLibInstance file = vorlan::cvrplib_reader::readFile(options.file);
    std::int64_t trucks = options.trucks;
    if (trucks <= 0) {
      std::int64_t total = 0;
      for (const std::int64_t d : file.demands) total += d;
      const std::int64_t k = (total + file.capacity - 1) / file.capacity;
      trucks = k + k / 10 + 1;
    }
    inst = vorlan::cvrplib_reader::toCvrpInstance(file, trucks);
    name = options.file.substr(options.file.find_last_of('/') + 1);
    if (reference < 0 && options.file.size() > 4) {
      reference = solutionCost(options.file.substr(0, options.file.size() - 4) + ".sol");
    }
  } else {
    inst = randomInstance(options.random, options.seed);
    name = "random" + std::to_string(options.random) + "-s" + std::to_string(options.seed);
  }
  VnOptimizer* o = vn_create_optimizer();
  VnAttributes* params = vn_params(o);
  // With a verbosity of the local search or of the routing engine set, the
  // logs go to the standard output.
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "timeLimit", options.seconds);
  vn_attrs_set_int(params, "nbThreads", options.threads);
  for (const auto& [key, value] : options.sets) vn_attrs_set_int(params, key.c_str(), value);
  for (const auto& [key, value] : options.flags) vn_attrs_set_bool(params, key.c_str(), value);
  const writer::Written written = writer::RoutingWriter(o).shareDemandFunction(options.sharedDemand).write(inst);
  Progress progress;
  progress.total = written.total;
  vn_add_callback(o, VN_CALLBACK_SOLVE_STARTED, onTick, &progress);
  VnCallbackOptions everySecond{0, 1, false};
  vn_add_callback_2(o, VN_CALLBACK_TIME_TICKED, onTick, &everySecond, &progress);
  vn_close(o);
  vn_solve(o);
  VnLastError error{};
  if (vn_check_last_error(&error)) {
    std::printf("%s: error %s\n", name.c_str(), error.message != nullptr ? error.message : "");
    vn_delete_optimizer(o);
    return 1;
  }
  onTick(o, VN_CALLBACK_TIME_TICKED, &progress);
  VnSolution* solution = vn_best_solution(o);
  const VnSolutionStatus status = vn_solution_status(solution);
  std::string check = "no solution";
  std::int64_t value = -1;
  if (status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) {
    const Routes routes = writer::readRoutes(solution, written);
    const std::string fault = vorlan::cvrp_instances::checkRoutes(inst, routes);
    value = vn_solution_int_value(solution, written.total);
    check = !fault.empty() ? "invalid: " + fault
            : value != vorlan::cvrp_instances::routesCost(inst, routes) ? "invalid: objective differs from the routes"
                                                                        : "ok";
  }
  const auto gapOf = [&](std::int64_t cost) {
    return reference > 0 && cost >= 0
               ? 100.0 * static_cast<double>(cost - reference) / static_cast<double>(reference)
               : -1.0;
  };
  const std::int64_t at60 = bestAt(progress, 60.0);
  const std::int64_t bound = vn_solution_int_objective_bound(solution, 0);
  std::printf("%-18s %-24s n=%lld trucks=%lld threads=%d limit=%ds at60=%lld gap60=%.2f%% best=%lld ref=%lld "
              "gap=%.2f%% bound=%lld last-improved=%.1fs routes=%s\n",
              options.label.empty() ? "-" : options.label.c_str(), name.c_str(), static_cast<long long>(inst.n),
              static_cast<long long>(inst.trucks), options.threads, options.seconds, static_cast<long long>(at60),
              gapOf(at60), static_cast<long long>(value), static_cast<long long>(reference), gapOf(value),
              static_cast<long long>(bound), progress.lastImprovement, check.c_str());
  std::printf("timeline%s\n", timelineText(progress.timeline).c_str());
  std::printf("bounds%s\n", timelineText(progress.bounds).c_str());
  if (options.stats) dumpStatistics(o, options.seconds);
  std::fflush(stdout);
  vn_delete_optimizer(o);
  return check == "ok" ? 0 : 1;
}

}  // namespace ls_cvrp_bench

int main(int argc, char** argv) {
  ls_cvrp_bench::Options options;
  if (!ls_cvrp_bench::parse(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: ls_cvrp_bench (--file X.vrp [--trucks K] [--best B] | --random N [--seed S]) [--seconds T] "
                 "[--threads P] [--label L] [--stats 1] [--shared-demand 1] [--set name=value]... [--flag name=0|1]...\n");
    return 2;
  }
  return ls_cvrp_bench::run(options);
}
