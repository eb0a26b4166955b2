// How late vn_solve returns after a stop or a time limit, per engine (each
// alone on the models of the stop and limit tests) and thread count: for
// each, `--solves` solves stopped by vn_stop from another thread at a
// random moment in [0.1 s, 2 s], and as many ended by "timeLimit" 1 s; it
// prints the median and the worst delay from the stop (or from the call
// plus the limit) to the return. Then the share of the single thread that
// the other engines take from the local search: a 200-node dense max-cut
// solved for `--cut-seconds` with the default parameters and with the
// local search alone, its iterations and final cut side by side.
//
//   stop_latency [--solves N] [--cut-seconds S] [--engine NAME]...
//
// A solve that does not return stays stuck; a second vn_stop is sent 30 s
// after the first (or after the limit) and counted, so that one broken
// engine does not end the program. A solve that ends before its stop or
// limit (it proved its optimum) is counted apart.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "api/StopLimitModels.h"
#include "vorlan/vorlan.h"

namespace stop_latency {

using Clock = std::chrono::steady_clock;
namespace models = vorlan::test::stop_limit_models;

constexpr int kLimitSeconds = 1;
constexpr int kBackstopLimitSeconds = 60;
constexpr double kEarliestStop = 0.1;
constexpr double kLatestStop = 2.0;
constexpr auto kSecondStopAfter = std::chrono::seconds(30);

struct Options {
  int solves = 20;
  int cutSeconds = 10;
  std::vector<std::string> engines;  // empty: every engine
};

// The delays of one kind of ending, in seconds, and the solves that ended
// before their stop or limit, or needed a second stop.
struct Delays {
  std::vector<double> seconds;
  int early = 0;
  int restopped = 0;
};

double secondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// Sends vn_stop at `at` (when `first`), and again kSecondStopAfter later,
// until told that vn_solve returned.
class TimedStopper {
public:
  TimedStopper(VnOptimizer* o, Clock::time_point at, bool first) : thread_([this, o, at, first] { run(o, at, first); }) {}
  ~TimedStopper() { solveReturned(); }
  TimedStopper(const TimedStopper&) = delete;
  TimedStopper& operator=(const TimedStopper&) = delete;

  // Ends the thread; the accessors are valid from then on.
  void solveReturned() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      returned_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  bool stopped() const { return stopped_; }
  bool restopped() const { return restopped_; }
  Clock::time_point stoppedAt() const { return stoppedAt_; }

private:
  void run(VnOptimizer* o, Clock::time_point at, bool first) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (first) {
      if (changed_.wait_until(lock, at, [this] { return returned_; })) return;
      stoppedAt_ = Clock::now();
      stopped_ = true;
      vn_stop(o);
    }
    if (changed_.wait_until(lock, at + kSecondStopAfter, [this] { return returned_; })) return;
    restopped_ = true;
    vn_stop(o);
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool returned_ = false;
  bool stopped_ = false;
  bool restopped_ = false;
  Clock::time_point stoppedAt_;
  std::thread thread_;
};

// One solve of `engine`'s model on `threads` threads: stopped at `stopAfter`
// seconds after the call when it is positive, else ended by the limit.
void measure(models::Engine engine, int threads, double stopAfter, Delays& delays) {
  VnOptimizer* o = vn_create_optimizer();
  models::build(o, engine);
  VnAttributes* params = vn_params(o);
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "nbThreads", threads);
  vn_attrs_set_int(params, "timeLimit", stopAfter > 0 ? kBackstopLimitSeconds : kLimitSeconds);
  vn_close(o);
  const Clock::time_point called = Clock::now();
  const Clock::time_point target =
      stopAfter > 0 ? called + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(stopAfter))
                    : called + std::chrono::seconds(kLimitSeconds);
  TimedStopper stopper(o, target, stopAfter > 0);
  vn_solve(o);
  const Clock::time_point returned = Clock::now();
  stopper.solveReturned();
  if (stopper.restopped()) ++delays.restopped;
  const bool ended = stopAfter > 0 ? stopper.stopped() : returned >= target;
  if (!ended) {
    ++delays.early;
  } else {
    delays.seconds.push_back(secondsBetween(stopAfter > 0 ? stopper.stoppedAt() : target, returned));
  }
  vn_delete_optimizer(o);
}

std::string summary(Delays& d) {
  char text[96];
  if (d.seconds.empty()) {
    std::snprintf(text, sizeof text, "%3d  %9s  %9s", 0, "-", "-");
  } else {
    std::sort(d.seconds.begin(), d.seconds.end());
    const std::size_t n = d.seconds.size();
    const double median = n % 2 == 1 ? d.seconds[n / 2] : (d.seconds[n / 2 - 1] + d.seconds[n / 2]) / 2;
    std::snprintf(text, sizeof text, "%3zu  %9.1f  %9.1f", n, 1000 * median, 1000 * d.seconds.back());
  }
  return text;
}

void latencyTable(const Options& options) {
  std::printf("Delay from the stop or the limit to the return of vn_solve, ms (%d solves each)\n", options.solves);
  std::printf("%-16s %7s | %3s  %9s  %9s | %3s  %9s  %9s | %5s %9s\n", "engine", "threads", "n", "stop med",
              "stop max", "n", "limit med", "limit max", "early", "restopped");
  std::mt19937 random(20261230);
  std::uniform_real_distribution<double> moment(kEarliestStop, kLatestStop);
  for (const models::Engine engine : models::kEngines) {
    const std::string name = models::engineName(engine);
    if (!options.engines.empty() &&
        std::find(options.engines.begin(), options.engines.end(), name) == options.engines.end()) {
      continue;
    }
    for (const int threads : {1, 2, 4}) {
      Delays stops;
      Delays limits;
      for (int k = 0; k < options.solves; ++k) measure(engine, threads, moment(random), stops);
      for (int k = 0; k < options.solves; ++k) measure(engine, threads, 0, limits);
      const std::string stopText = summary(stops);
      const std::string limitText = summary(limits);
      std::printf("%-16s %7d | %s | %s | %5d %9d\n", name.c_str(), threads, stopText.c_str(), limitText.c_str(),
                  stops.early + limits.early, stops.restopped + limits.restopped);
      std::fflush(stdout);
    }
  }
}

struct CutRun {
  std::int64_t iterations = 0;
  std::int64_t cut = 0;
};

CutRun solveCut(int seconds, bool localSearchOnly) {
  VnOptimizer* o = vn_create_optimizer();
  const int objective = models::denseMaxCut(o, models::maxCutWeights(200, models::kMaxCutSeed), false);
  VnAttributes* params = vn_params(o);
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "nbThreads", 1);
  vn_attrs_set_int(params, "timeLimit", seconds);
  if (localSearchOnly) models::useOnly(params, "ls");
  vn_close(o);
  vn_solve(o);
  CutRun run;
  run.iterations = vn_attrs_get_llong(vn_stats(o), "nbIterations");
  run.cut = vn_solution_int_value(vn_best_solution(o), objective);
  vn_delete_optimizer(o);
  return run;
}

void cutComparison(const Options& options) {
  std::printf("\nDense max-cut of 200 nodes, 1 thread, %d s\n", options.cutSeconds);
  const CutRun all = solveCut(options.cutSeconds, false);
  const CutRun alone = solveCut(options.cutSeconds, true);
  std::printf("%-28s %14s %10s\n", "", "ls iterations", "cut");
  std::printf("%-28s %14lld %10lld\n", "default parameters", static_cast<long long>(all.iterations),
              static_cast<long long>(all.cut));
  std::printf("%-28s %14lld %10lld\n", "local search alone (\"ls\")", static_cast<long long>(alone.iterations),
              static_cast<long long>(alone.cut));
  std::printf("%-28s %14.3f %10.4f\n", "ratio default / alone",
              alone.iterations > 0 ? static_cast<double>(all.iterations) / static_cast<double>(alone.iterations) : 0.0,
              alone.cut > 0 ? static_cast<double>(all.cut) / static_cast<double>(alone.cut) : 0.0);
}

bool parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(argv[i], "--solves") == 0 && hasValue) {
      options.solves = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--cut-seconds") == 0 && hasValue) {
      options.cutSeconds = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--engine") == 0 && hasValue) {
      options.engines.emplace_back(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--solves N] [--cut-seconds S] [--engine NAME]...\n", argv[0]);
      return false;
    }
  }
  return options.solves >= 0 && options.cutSeconds >= 0;
}

}  // namespace stop_latency

int main(int argc, char** argv) {
  stop_latency::Options options;
  if (!stop_latency::parse(argc, argv, options)) return 2;
  if (options.solves > 0) stop_latency::latencyTable(options);
  if (options.cutSeconds > 0) stop_latency::cutComparison(options);
  return 0;
}
