// How late vn_solve returns after a stop or a time limit on a local-search
// model of a million decisions, where every solution a task publishes is
// evaluated by the whole model before it is taken: a 0-1 knapsack of
// `decisions` booleans (random weights and values, capacity a third of the
// total weight), maximised. For each thread count, `runs` solves stopped by
// vn_stop from another thread at a random moment in [0.5 s, 2.5 s] after the
// solve started running, and as many ended by "timeLimit" 2; it prints the
// median and the worst delay from the stop (or the limit) to the return, the
// number of delays above 1 s, and the number of the model's checks of
// published solutions abandoned after the stop (read from the log line of
// "verbosity" 2).
//
//   ls_large_stop_bench [runs] [decisions] [threads,...]   (default 20 1000000 1,4)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "SolveWatcher.h"
#include "vorlan/vorlan.h"

namespace ls_large_stop_bench {

using solve_watcher::Clock;

constexpr int kLimitSeconds = 2;
constexpr int kBackstopLimitSeconds = 60;
constexpr double kEarliestStop = 0.5;
constexpr double kLatestStop = 2.5;

double secondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// The knapsack through the C interface; the same instance for every run.
void buildKnapsack(VnOptimizer* o, int decisions) {
  std::mt19937 random(20270102);
  std::uniform_int_distribution<int> draw(1, 100);
  std::vector<int> weighted;
  std::vector<int> valued;
  weighted.reserve(static_cast<std::size_t>(decisions));
  valued.reserve(static_cast<std::size_t>(decisions));
  std::int64_t totalWeight = 0;
  for (int i = 0; i < decisions; ++i) {
    const int x = vn_create_expression(o, VN_OPERATOR_BOOL);
    const int weight = draw(random);
    totalWeight += weight;
    weighted.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, weight), x));
    valued.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, draw(random)), x));
  }
  const int weight = vn_create_expression_n(o, VN_OPERATOR_SUM, weighted.data(), static_cast<int>(weighted.size()));
  const int value = vn_create_expression_n(o, VN_OPERATOR_SUM, valued.data(), static_cast<int>(valued.size()));
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, weight,
                                              vn_create_int_constant(o, static_cast<int>(totalWeight / 3))));
  vn_add_objective(o, value, VN_OBJECTIVE_MAXIMIZE);
}

struct Runs {
  std::vector<double> delays;
  int late = 0;  // delays above 1 s
  long long abandoned = 0;
};

void appendLog(VnOptimizer*, const char* text, int length, void* data) {
  static_cast<std::string*>(data)->append(text, static_cast<std::size_t>(length));
}

// The count of the log's line on abandoned checks, 0 without one.
long long abandonedChecks(const std::string& log) {
  const std::string key = "checks abandoned after the stop: ";
  const std::size_t at = log.find(key);
  return at == std::string::npos ? 0 : std::atoll(log.c_str() + at + key.size());
}

// One solve on `threads` threads, stopped `stopAfter` seconds after it
// started running when positive, else ended by the limit.
void measure(int decisions, int threads, double stopAfter, Runs& runs) {
  VnOptimizer* o = vn_create_optimizer();
  buildKnapsack(o, decisions);
  VnAttributes* params = vn_params(o);
  std::string log;
  vn_attrs_set_int(params, "verbosity", 2);
  vn_set_log_writer(o, appendLog, &log, 0);
  vn_attrs_set_int(params, "nbThreads", threads);
  vn_attrs_set_int(params, "timeLimit", stopAfter > 0 ? kBackstopLimitSeconds : kLimitSeconds);
  vn_close(o);
  const Clock::time_point called = Clock::now();
  // A stop counts once the solve runs.
  solve_watcher::SolveWatcher watcher(o, stopAfter);
  vn_solve(o);
  const Clock::time_point end = Clock::now();
  watcher.solveReturned();
  Clock::time_point from = watcher.stopped();
  if (stopAfter <= 0) from = called + std::chrono::seconds(kLimitSeconds);
  if (from != Clock::time_point{}) {
    const double delay = secondsBetween(from, end);
    runs.delays.push_back(delay);
    if (delay > 1.0) ++runs.late;
  }
  runs.abandoned += abandonedChecks(log);
  vn_delete_optimizer(o);
}

std::string summary(Runs& r) {
  char text[128];
  if (r.delays.empty()) return "  0          -          -     -";
  std::sort(r.delays.begin(), r.delays.end());
  const std::size_t n = r.delays.size();
  const double median = n % 2 == 1 ? r.delays[n / 2] : (r.delays[n / 2 - 1] + r.delays[n / 2]) / 2;
  std::snprintf(text, sizeof text, "%3zu  %9.1f  %9.1f  %4d", n, 1000 * median, 1000 * r.delays.back(), r.late);
  return text;
}

}  // namespace ls_large_stop_bench

int main(int argc, char** argv) {
  using namespace ls_large_stop_bench;
  const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
  const int decisions = argc > 2 ? std::atoi(argv[2]) : 1000000;
  std::printf("Knapsack of %d booleans: delay from the stop or the limit to the return of vn_solve, ms\n", decisions);
  std::printf("%7s | %3s  %9s  %9s  %4s | %3s  %9s  %9s  %4s | %9s\n", "threads", "n", "stop med", "stop max", ">1 s",
              "n", "limit med", "limit max", ">1 s", "abandoned");
  std::mt19937 random(20270103);
  std::uniform_real_distribution<double> moment(kEarliestStop, kLatestStop);
  std::vector<int> threadCounts;
  for (const char* p = argc > 3 ? argv[3] : "1,4"; *p != '\0';) {
    threadCounts.push_back(std::atoi(p));
    while (*p != '\0' && *p != ',') ++p;
    if (*p == ',') ++p;
  }
  for (const int threads : threadCounts) {
    Runs stops;
    Runs limits;
    for (int k = 0; k < runs; ++k) measure(decisions, threads, moment(random), stops);
    for (int k = 0; k < runs; ++k) measure(decisions, threads, 0, limits);
    const std::string stopText = summary(stops);
    const std::string limitText = summary(limits);
    std::printf("%7d | %s | %s | %9lld\n", threads, stopText.c_str(), limitText.c_str(),
                stops.abandoned + limits.abandoned);
    std::fflush(stdout);
  }
  return 0;
}
