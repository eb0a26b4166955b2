// How late vn_solve returns after its time limit or a vn_stop on large
// integer models at the default parameters (every engine on), and the peak
// memory of the solve: the companion of ls_large_stop_bench, whose knapsack
// the local search alone would answer. The models:
//   knapsack N  - N booleans, weights and values drawn from 1-50, capacity
//                 half the total weight, maximised;
//   mixed N     - the knapsack with N/2 more items taken in a fraction (a
//                 float in [0, 1] each), so that the exact rows' vertex of
//                 a solution is a real LP;
//   assignment K - K x K booleans, each row and each column taking one, of
//                 costs drawn from 1-1000, minimised;
//   lpfacility K - an LP file read by vn_load_environment: a facility
//                 location of K facilities (booleans) and 10 K customers,
//                 every shipment a float bounded by the facility's opening
//                 (10 K^2 floats and as many rows), demands and costs from a
//                 fixed seed, minimised; the file is written to the
//                 temporary directory first;
//   lp N        - an LP file read the same way: a pure LP of N rows and N
//                 floats in [0, 10], each row over a tenth of the floats
//                 with coefficients from 1-100 and a right-hand side of 5
//                 times their sum, maximising a sum of costs from 1-100
//                 (lp 4000: 1.6 million nonzeros, several seconds of CLP's
//                 dual simplex, of which the model's build and its load
//                 into CLP take a good part);
//   file PATH   - an LP or MPS file read the same way (file:/tmp/x.lp).
// Each run is a child process (its peak resident memory is its own): the
// model is built through the C interface and solved once, ended either by a
// "timeLimit" of 5 s or by vn_stop sent some seconds after the solve started
// running (2 s by default, with a limit of 60 s behind it). It prints, per
// model and thread count, the median and the worst time from the start of
// the run to the return of vn_solve under the limit, the median and the
// worst delay from the stop to the return, the worst peak RSS, the statuses
// of the answers, and what the mixed-integer task's polish of the answer
// did in each run (P published its exact point, C cut off by the stop, -
// neither).
//
//   large_mip_stop_bench [runs] [threads,...] [model:size,...] [parameter=value,...] [stop seconds,...]
//   (default 3 2,4,8 knapsack:200000,knapsack:500000,knapsack:1000000,mixed:200000,assignment:450 "" 2;
//   the fourth argument sets integer parameters, engine switches such as minlp=0 for instance,
//   load=N, which keeps N busy processes running beside the solves, and limit=S, the limit of the
//   limit columns in place of 5 s; each stop moment gives its own columns; with VERBOSE set in the
//   environment each solve's figures go to stderr)
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "SolveWatcher.h"
#include "vorlan/vorlan.h"

namespace large_mip_stop_bench {

using solve_watcher::Clock;

constexpr int kDefaultLimitSeconds = 5;
constexpr int kBackstopLimitSeconds = 60;

double secondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

int product(VnOptimizer* o, int coefficient, int x) {
  return vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, coefficient), x);
}

int sumOf(VnOptimizer* o, std::vector<int>& terms) {
  return vn_create_expression_n(o, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
}

// The knapsack; with `fractions` items taken in a fraction beside the
// booleans.
void buildKnapsack(VnOptimizer* o, int booleans, int fractions) {
  std::mt19937 random(3);
  std::uniform_int_distribution<int> draw(1, 50);
  std::vector<int> weighted;
  std::vector<int> valued;
  std::int64_t total = 0;
  for (int i = 0; i < booleans + fractions; ++i) {
    const int x = i < booleans ? vn_create_expression(o, VN_OPERATOR_BOOL)
                               : vn_create_expression_2(o, VN_OPERATOR_FLOAT, vn_create_double_constant(o, 0.0),
                                                        vn_create_double_constant(o, 1.0));
    const int weight = draw(random);
    total += weight;
    weighted.push_back(product(o, weight, x));
    valued.push_back(product(o, draw(random), x));
  }
  const int weight = sumOf(o, weighted);
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, weight,
                                              vn_create_int_constant(o, static_cast<int>(total / 2))));
  vn_add_objective(o, sumOf(o, valued), VN_OBJECTIVE_MAXIMIZE);
}

void buildAssignment(VnOptimizer* o, int k) {
  std::mt19937 random(5);
  std::uniform_int_distribution<int> draw(1, 1000);
  std::vector<int> x(static_cast<std::size_t>(k) * static_cast<std::size_t>(k));
  std::vector<int> costs;
  for (std::size_t i = 0; i < x.size(); ++i) {
    x[i] = vn_create_expression(o, VN_OPERATOR_BOOL);
    costs.push_back(product(o, draw(random), x[i]));
  }
  const int one = vn_create_int_constant(o, 1);
  for (int r = 0; r < k; ++r) {
    std::vector<int> row;
    std::vector<int> column;
    for (int c = 0; c < k; ++c) {
      row.push_back(x[static_cast<std::size_t>(r) * k + c]);
      column.push_back(x[static_cast<std::size_t>(c) * k + r]);
    }
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_EQ, sumOf(o, row), one));
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_EQ, sumOf(o, column), one));
  }
  vn_add_objective(o, sumOf(o, costs), VN_OBJECTIVE_MINIMIZE);
}

// The facility location of the lpfacility family as an LP file.
std::string writeFacilityFile(int facilities) {
  const int customers = 10 * facilities;
  std::mt19937 random(7);
  std::uniform_int_distribution<int> demandDraw(5, 35);
  std::uniform_int_distribution<int> costDraw(10, 90);
  std::uniform_int_distribution<int> fixedDraw(500, 1500);
  std::vector<int> demand(static_cast<std::size_t>(customers));
  for (int& d : demand) d = demandDraw(random);
  const char* folder = std::getenv("TMPDIR");
  const std::string path = std::string(folder != nullptr ? folder : "/tmp") + "/large_mip_stop_facility_" +
                           std::to_string(facilities) + "_" + std::to_string(getpid()) + ".lp";
  FILE* out = std::fopen(path.c_str(), "w");
  if (out == nullptr) std::abort();
  std::fprintf(out, "Minimize\n obj:");
  for (int i = 0; i < facilities; ++i) {
    std::fprintf(out, " + %d y%d", fixedDraw(random), i);
    for (int j = 0; j < customers; ++j) std::fprintf(out, " + %d x%d_%d\n", costDraw(random), i, j);
  }
  std::fprintf(out, "Subject To\n");
  for (int j = 0; j < customers; ++j) {
    std::fprintf(out, " d%d:", j);
    for (int i = 0; i < facilities; ++i) std::fprintf(out, " + x%d_%d", i, j);
    std::fprintf(out, " = %d\n", demand[static_cast<std::size_t>(j)]);
  }
  for (int i = 0; i < facilities; ++i) {
    for (int j = 0; j < customers; ++j) {
      std::fprintf(out, " o%d_%d: x%d_%d - %d y%d <= 0\n", i, j, i, j, demand[static_cast<std::size_t>(j)], i);
    }
  }
  std::fprintf(out, "Binaries\n");
  for (int i = 0; i < facilities; ++i) std::fprintf(out, " y%d\n", i);
  std::fprintf(out, "End\n");
  std::fclose(out);
  return path;
}

// The pure LP of the lp family as an LP file.
std::string writeLpFile(int size) {
  std::mt19937 random(2);
  std::uniform_int_distribution<int> draw(1, 100);
  std::vector<int> columns(static_cast<std::size_t>(size));
  const char* folder = std::getenv("TMPDIR");
  const std::string path = std::string(folder != nullptr ? folder : "/tmp") + "/large_mip_stop_lp_" +
                           std::to_string(size) + "_" + std::to_string(getpid()) + ".lp";
  FILE* out = std::fopen(path.c_str(), "w");
  if (out == nullptr) std::abort();
  std::fprintf(out, "Maximize\n obj:");
  for (int j = 0; j < size; ++j) std::fprintf(out, " + %d x%d\n", draw(random), j);
  std::fprintf(out, "Subject To\n");
  const int perRow = std::max(1, size / 10);
  for (int i = 0; i < size; ++i) {
    for (int j = 0; j < size; ++j) columns[static_cast<std::size_t>(j)] = j;
    std::shuffle(columns.begin(), columns.end(), random);
    long long sum = 0;
    std::fprintf(out, " c%d:", i);
    for (int k = 0; k < perRow; ++k) {
      const int a = draw(random);
      sum += a;
      std::fprintf(out, " + %d x%d", a, columns[static_cast<std::size_t>(k)]);
    }
    std::fprintf(out, " <= %lld\n", 5 * sum);
  }
  std::fprintf(out, "Bounds\n");
  for (int j = 0; j < size; ++j) std::fprintf(out, " 0 <= x%d <= 10\n", j);
  std::fprintf(out, "End\n");
  std::fclose(out);
  return path;
}

struct Family {
  std::string name;
  int size = 0;
  std::string path;  // of the file family
};

// An integer parameter set before the close.
struct Setting {
  std::string name;
  int value = 0;
};

void build(VnOptimizer* o, const Family& family) {
  if (family.name == "file") {
    vn_attrs_set_bool(vn_params(o), "useAdvancedFormats", true);
    vn_load_environment(o, family.path.c_str());
    return;
  }
  if (family.name == "lpfacility" || family.name == "lp") {
    const std::string path = family.name == "lp" ? writeLpFile(family.size) : writeFacilityFile(family.size);
    vn_attrs_set_bool(vn_params(o), "useAdvancedFormats", true);
    vn_load_environment(o, path.c_str());
    std::remove(path.c_str());
  } else if (family.name == "assignment") {
    buildAssignment(o, family.size);
  } else if (family.name == "mixed") {
    buildKnapsack(o, family.size, family.size / 2);
  } else {
    buildKnapsack(o, family.size, 0);
  }
}

// What a child reports through its pipe.
struct Outcome {
  double elapsed = -1.0;  // seconds from the start of the run to the return
  double delay = -1.0;    // seconds from the stop to the return (-1: none sent)
  int status = -1;        // VnSolutionStatus of the best solution
  char polish = '?';      // P, C or - (see the header)
};

// An attribute of the statistics, 0 when the solve has none.
long long statistic(VnOptimizer* o, const char* name) {
  VnAttributes* stats = vn_stats(o);
  return vn_attrs_is_defined(stats, name) ? static_cast<long long>(vn_attrs_get_llong(stats, name)) : 0;
}

// One solve in this process: stopped `stopAfter` seconds after it started
// running when positive, else ended by its limit.
Outcome solveOnce(const Family& family, int threads, double stopAfter, int limit,
                  const std::vector<Setting>& settings) {
  VnOptimizer* o = vn_create_optimizer();
  build(o, family);
  VnAttributes* params = vn_params(o);
  for (const Setting& setting : settings) vn_attrs_set_int(params, setting.name.c_str(), setting.value);
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "nbThreads", threads);
  vn_attrs_set_int(params, "timeLimit", stopAfter > 0.0 ? kBackstopLimitSeconds : limit);
  if (vn_state(o) == VN_STATE_MODELING) vn_close(o);
  solve_watcher::SolveWatcher watcher(o, stopAfter);
  vn_solve(o);
  const Clock::time_point end = Clock::now();
  watcher.solveReturned();
  Outcome outcome;
  outcome.elapsed = secondsBetween(watcher.running(), end);
  if (watcher.stopped() != Clock::time_point{}) outcome.delay = secondsBetween(watcher.stopped(), end);
  outcome.status = static_cast<int>(vn_solution_status(vn_best_solution(o)));
  outcome.polish = statistic(o, "minlp.polish.published") > 0 ? 'P' : statistic(o, "minlp.polish.cutOff") > 0 ? 'C' : '-';
  if (std::getenv("VERBOSE") != nullptr) {
    std::fprintf(stderr, "%s %d threads %s: %.3f s from the start of the run, delay %.3f s, polish %c\n",
                 family.name.c_str(), threads, stopAfter > 0.0 ? "stop" : "limit", outcome.elapsed, outcome.delay,
                 outcome.polish);
  }
  vn_delete_optimizer(o);
  return outcome;
}

struct Runs {
  std::vector<double> delays;
  long peakKb = 0;
  std::string statuses;
  std::string polishes;
};

// The solve in a child process; its outcome and peak RSS into `runs`.
void measure(const Family& family, int threads, double stopAfter, int limit, const std::vector<Setting>& settings,
             Runs& runs) {
  const bool stop = stopAfter > 0.0;
  int channel[2];
  if (pipe(channel) != 0) std::abort();
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    const Outcome outcome = solveOnce(family, threads, stopAfter, limit, settings);
    if (write(channel[1], &outcome, sizeof outcome) != static_cast<ssize_t>(sizeof outcome)) _exit(1);
    _exit(0);
  }
  close(channel[1]);
  Outcome outcome;
  const bool read_ = read(channel[0], &outcome, sizeof outcome) == static_cast<ssize_t>(sizeof outcome);
  close(channel[0]);
  int wstatus = 0;
  rusage usage{};
  wait4(child, &wstatus, 0, &usage);
  runs.peakKb = std::max(runs.peakKb, usage.ru_maxrss);
  if (!read_ || !WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) {
    runs.statuses += 'X';  // the child failed
    runs.polishes += 'X';
    return;
  }
  if (!stop) runs.delays.push_back(outcome.elapsed);
  if (stop && outcome.delay >= 0) runs.delays.push_back(outcome.delay);
  static const char kLetters[] = "NIFO";  // inconsistent, infeasible, feasible, optimal
  runs.statuses += outcome.status >= 0 && outcome.status <= 3 ? kLetters[outcome.status] : '?';
  runs.polishes += outcome.polish;
}

std::string summary(Runs& r) {
  char text[160];
  std::sort(r.delays.begin(), r.delays.end());
  const std::size_t n = r.delays.size();
  if (n == 0) {
    std::snprintf(text, sizeof text, "%9s  %9s  %6ld  %-6s %-6s", "-", "-", r.peakKb / 1024, r.statuses.c_str(),
                  r.polishes.c_str());
    return text;
  }
  const double median = n % 2 == 1 ? r.delays[n / 2] : (r.delays[n / 2 - 1] + r.delays[n / 2]) / 2;
  std::snprintf(text, sizeof text, "%9.0f  %9.0f  %6ld  %-6s %-6s", 1000 * median, 1000 * r.delays.back(),
                r.peakKb / 1024, r.statuses.c_str(), r.polishes.c_str());
  return text;
}

// Busy processes beside the solves, ended with the bench.
class Load {
public:
  explicit Load(int processes) {
    for (int i = 0; i < processes; ++i) {
      const pid_t child = fork();
      if (child == 0) {
        std::atomic<unsigned long> spin{0};
        for (;;) spin.fetch_add(1, std::memory_order_relaxed);
      }
      if (child > 0) children_.push_back(child);
    }
  }
  ~Load() {
    for (const pid_t child : children_) kill(child, SIGKILL);
    for (const pid_t child : children_) waitpid(child, nullptr, 0);
  }
  Load(const Load&) = delete;
  Load& operator=(const Load&) = delete;

private:
  std::vector<pid_t> children_;
};

std::vector<std::string> splitList(const char* text) {
  std::vector<std::string> items;
  std::string item;
  for (const char* p = text;; ++p) {
    if (*p == ',' || *p == '\0') {
      if (!item.empty()) items.push_back(item);
      item.clear();
      if (*p == '\0') break;
    } else {
      item += *p;
    }
  }
  return items;
}

}  // namespace large_mip_stop_bench

int main(int argc, char** argv) {
  using namespace large_mip_stop_bench;
  const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  std::vector<int> threadCounts;
  for (const std::string& t : splitList(argc > 2 ? argv[2] : "2,4,8")) threadCounts.push_back(std::atoi(t.c_str()));
  std::vector<Family> families;
  for (const std::string& f : splitList(
           argc > 3 ? argv[3] : "knapsack:200000,knapsack:500000,knapsack:1000000,mixed:200000,assignment:450")) {
    const std::size_t colon = f.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = f.substr(0, colon);
    if (name == "file") {
      families.push_back({name, 0, f.substr(colon + 1)});
    } else {
      families.push_back({name, std::atoi(f.c_str() + colon + 1), ""});
    }
  }
  std::vector<Setting> settings;
  int load = 0;
  int limit = kDefaultLimitSeconds;
  for (const std::string& item : splitList(argc > 4 ? argv[4] : "")) {
    const std::size_t equals = item.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = item.substr(0, equals);
    const int value = std::atoi(item.c_str() + equals + 1);
    if (name == "load") {
      load = value;
    } else if (name == "limit") {
      limit = value;
    } else {
      settings.push_back({name, value});
    }
  }
  std::vector<double> stopMoments;
  for (const std::string& t : splitList(argc > 5 ? argv[5] : "2")) stopMoments.push_back(std::atof(t.c_str()));
  std::printf("Time from the start of the run to the return of vn_solve under a limit of %d s, and delay from a\n"
              "stop sent S s after the start to the return, ms; %d busy processes beside;\n",
              limit, load);
  std::printf("peak RSS of the solving process, MB; statuses N I F O (X: the process failed); polish P C -\n");
  std::printf("%-18s %7s | %9s  %9s  %6s  %-6s %-6s", "model", "threads", "limit med", "limit max", "RSS", "status",
              "polish");
  for (const double moment : stopMoments) {
    std::printf(" | %6s%3.1f  %9s  %6s  %-6s %-6s", "stop S=", moment, "stop max", "RSS", "status", "polish");
  }
  std::printf("\n");
  const Load busy(load);
  for (const Family& family : families) {
    for (const int threads : threadCounts) {
      Runs limits;
      for (int k = 0; k < runs; ++k) measure(family, threads, 0.0, limit, settings, limits);
      const std::string name =
          family.name == "file" ? family.path.substr(family.path.find_last_of('/') + 1)
                                : family.name + " " + std::to_string(family.size);
      std::printf("%-18s %7d | %s", name.c_str(), threads, summary(limits).c_str());
      for (const double moment : stopMoments) {
        Runs stops;
        for (int k = 0; k < runs; ++k) measure(family, threads, moment, limit, settings, stops);
        std::printf(" | %s", summary(stops).c_str());
      }
      std::printf("\n");
      std::fflush(stdout);
    }
  }
  return 0;
}
