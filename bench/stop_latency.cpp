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
// With --large, the same delays on large routing instances instead, where
// the set-ups and the searches of every engine are long (a tour of 1,002
// cities, routes through 199 customers; bench/LargeRoutingCases.h), solved
// at the default parameters and by the local search, the mixed-integer
// task and the routing task each alone, on the given thread counts, each
// case `--solves` times stopped at a random moment of [--stop-from,
// --stop-to] seconds and as many times ended by "timeLimit" --limit:
//
//   stop_latency --large [--solves N] [--limit S] [--stop-from S] [--stop-to S]
//       [--threads 1,4] [--case tour|routes]... [--engines default|ls|minlp|vrp]...
//       [--tsp FILE] [--cvrp FILE] [--load N] [--stacks DIR] [--sample-after S]
//
// --tsp and --cvrp read TSPLIB / CVRPLIB files (EUC_2D) in place of the
// drawn instances (pr1002, X-n200-k36). --load N runs N busy processes
// beside the solves for the whole run, on the processor set the bench was
// given (run it under taskset to load a few cores: 4 cores and a load of
// 26 are a load of about 100 on 15). The table also names the tasks that
// the solve reported as not answering the stop after a second; with
// --stacks, every thread's stack is written to DIR (by gdb) when a solve
// has not returned a second (--sample-after S) after its stop or limit;
// gdb holds the process, so a sampled solve's delay is left out of the
// figures (such solves are counted, and are late when S is 1 or more).
// Each solve's stop or limit and return are also printed to stderr, on
// the monotonic clock, to be matched with a profile (perf record -k
// CLOCK_MONOTONIC) of the moments after the stop.
//
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "LargeRoutingCases.h"
#include "api/CvrpApiWriter.h"
#include "api/StopLimitModels.h"
#include "vorlan/vorlan.h"

namespace stop_latency {

using Clock = std::chrono::steady_clock;
namespace models = vorlan::test::stop_limit_models;
namespace cvrp_instances = vorlan::cvrp_instances;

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

// ---- Large routing instances (--large) ----

struct LargeOptions {
  int solves = 3;
  int limit = 20;
  double stopFrom = 5;
  double stopTo = 15;
  std::vector<int> threads{1, 4};
  std::vector<std::string> cases;    // empty: both
  std::vector<std::string> engines;  // empty: every set
  std::string tspFile;
  std::string cvrpFile;
  int load = 0;
  std::string stacksDir;
  double sampleAfter = 1.0;
};

// The engine sets of the large table: "default" leaves the parameters as
// they are, the others leave that engine alone.
constexpr const char* kLargeEngineSets[] = {"default", "ls", "minlp", "vrp"};

// Busy processes, each spinning on one of the processors the bench may use,
// ended (by their ids) when the table is done or the bench dies.
class BusyLoad {
public:
  explicit BusyLoad(int count) {
    for (int k = 0; k < count; ++k) {
      const pid_t pid = fork();
      if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        volatile std::uint64_t spin = 0;
        for (;;) spin = spin + 1;
      }
      if (pid > 0) children_.push_back(pid);
    }
  }
  ~BusyLoad() {
    for (const pid_t pid : children_) kill(pid, SIGKILL);
    for (const pid_t pid : children_) waitpid(pid, nullptr, 0);
  }
  BusyLoad(const BusyLoad&) = delete;
  BusyLoad& operator=(const BusyLoad&) = delete;

private:
  std::vector<pid_t> children_;
};

// The names of the tasks the solve's log reports as late to answer a stop.
struct LateTaskLog {
  std::string pending;
  std::set<std::string> tasks;

  static void write(VnOptimizer*, const char* text, int length, void* data) {
    auto* self = static_cast<LateTaskLog*>(data);
    self->pending.append(text, static_cast<std::size_t>(length));
    std::size_t end = 0;
    while ((end = self->pending.find('\n')) != std::string::npos) {
      const std::string line = self->pending.substr(0, end);
      self->pending.erase(0, end + 1);
      static const std::string kBefore = "The ";
      static const std::string kAfter = " task has not answered the stop";
      const std::size_t after = line.find(kAfter);
      const std::size_t before = line.rfind(kBefore, after);
      if (after != std::string::npos && before != std::string::npos) {
        self->tasks.insert(line.substr(before + kBefore.size(), after - before - kBefore.size()));
      }
    }
  }
};

// Sends vn_stop at `at` (when `stop`), writes every thread's stack to
// `stacks` (when not empty) if the solve has not returned a second after
// `at`, and sends a second stop kSecondStopAfter after `at`.
class LargeStopper {
public:
  LargeStopper(VnOptimizer* o, Clock::time_point at, bool stop, std::string stacks, double sampleAfter)
      : stacks_(std::move(stacks)),
        sampleAfter_(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(sampleAfter))),
        thread_([this, o, at, stop] { run(o, at, stop); }) {}
  ~LargeStopper() { solveReturned(); }
  LargeStopper(const LargeStopper&) = delete;
  LargeStopper& operator=(const LargeStopper&) = delete;

  void solveReturned() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      returned_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  // Whether the stacks were written while the solve ran (vn_solve is on
  // one of them); a sample taken after the return is removed.
  bool caught() const { return caught_; }
  bool stopped() const { return stopped_; }
  bool restopped() const { return restopped_; }
  Clock::time_point stoppedAt() const { return stoppedAt_; }
  // The time gdb held the process, 0 without a sample.
  double sampledSeconds() const { return sampledSeconds_; }

private:
  void run(VnOptimizer* o, Clock::time_point at, bool stop) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (changed_.wait_until(lock, at, [this] { return returned_; })) return;
    if (stop) {
      stoppedAt_ = Clock::now();
      stopped_ = true;
      vn_stop(o);
    }
    const Clock::time_point sampleAt = (stop ? stoppedAt_ : at) + sampleAfter_;
    if (!stacks_.empty() && !changed_.wait_until(lock, sampleAt, [this] { return returned_; })) {
      // gdb runs on every processor, not on the loaded few the bench was
      // given: there it would take many seconds to attach.
      const long processors = sysconf(_SC_NPROCESSORS_CONF);
      const std::string command = "taskset -c 0-" + std::to_string(std::max(processors, 1L) - 1) + " gdb -p " +
                                  std::to_string(getpid()) + " -batch -ex 'thread apply all bt' > '" + stacks_ +
                                  "' 2>&1";
      const Clock::time_point from = Clock::now();
      lock.unlock();
      const int status = std::system(command.c_str());
      (void)status;
      lock.lock();
      sampledSeconds_ = secondsBetween(from, Clock::now());
      std::ifstream written(stacks_);
      const std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
      caught_ = text.find("vn_solve") != std::string::npos;
      if (!caught_) std::remove(stacks_.c_str());
    }
    if (changed_.wait_until(lock, at + kSecondStopAfter, [this] { return returned_; })) return;
    restopped_ = true;
    vn_stop(o);
  }

  std::string stacks_;
  Clock::duration sampleAfter_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool returned_ = false;
  bool stopped_ = false;
  bool restopped_ = false;
  bool caught_ = false;
  Clock::time_point stoppedAt_;
  double sampledSeconds_ = 0;
  std::thread thread_;
};

struct LargeDelays {
  Delays delays;    // of the solves that were not sampled
  int late = 0;     // answered more than a second after the stop or limit
  int sampled = 0;  // stacks written while the solve ran (left out of the delays)
  std::set<std::string> lateTasks;
};

// One solve of `instance` by `engines` on `threads` threads: stopped at
// `stopAfter` seconds after the call when it is positive, else ended by
// the limit.
void measureLarge(const cvrp_instances::CvrpInstance& instance, const std::string& engines, int threads,
                  const LargeOptions& options, double stopAfter, const std::string& stacks, LargeDelays& out) {
  VnOptimizer* o = vn_create_optimizer();
  vorlan::test::cvrp_api_writer::RoutingWriter(o).write(instance);
  VnAttributes* params = vn_params(o);
  if (engines != "default") models::useOnly(params, engines.c_str());
  LateTaskLog log;
  vn_set_log_writer(o, &LateTaskLog::write, &log, 0);
  vn_attrs_set_int(params, "verbosity", 1);
  vn_attrs_set_int(params, "nbThreads", threads);
  const int limit = stopAfter > 0 ? static_cast<int>(std::ceil(stopAfter)) + kBackstopLimitSeconds : options.limit;
  vn_attrs_set_int(params, "timeLimit", limit);
  vn_close(o);
  const Clock::time_point called = Clock::now();
  const Clock::time_point target =
      stopAfter > 0 ? called + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(stopAfter))
                    : called + std::chrono::seconds(options.limit);
  LargeStopper stopper(o, target, stopAfter > 0, stacks, options.sampleAfter);
  vn_solve(o);
  const Clock::time_point returned = Clock::now();
  stopper.solveReturned();
  Delays& delays = out.delays;
  if (stopper.restopped()) ++delays.restopped;
  const bool ended = stopAfter > 0 ? stopper.stopped() : returned >= target;
  const Clock::time_point from = stopAfter > 0 ? stopper.stoppedAt() : target;
  const double delay = secondsBetween(from, returned);
  // gdb held the process for part of a sampled solve's delay, and a solve
  // it missed had answered while gdb started: neither delay is counted.
  const bool sampled = stopper.sampledSeconds() > 0;
  if (!ended) {
    ++delays.early;
  } else if (stopper.caught()) {
    ++out.sampled;
    if (options.sampleAfter >= 1.0) ++out.late;
  } else if (!sampled) {
    delays.seconds.push_back(delay);
    if (delay > 1.0) ++out.late;
  }
  // One line per solve, on the monotonic clock, to match with a profile.
  const auto monotonic = [](Clock::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); };
  std::fprintf(stderr, "solve %s %d threads: %s at %.3f, returned at %.3f, %.1f ms%s\n", engines.c_str(), threads,
               stopAfter > 0 ? "stop" : "limit", ended ? monotonic(from) : 0.0, monotonic(returned),
               ended ? 1000 * delay : 0.0, !ended ? " (ended before)" : stopper.caught() ? " (sampled)" : "");
  out.lateTasks.insert(log.tasks.begin(), log.tasks.end());
  vn_delete_optimizer(o);
}

bool chosen(const std::vector<std::string>& wanted, const std::string& name) {
  return wanted.empty() || std::find(wanted.begin(), wanted.end(), name) != wanted.end();
}

bool largeTable(const LargeOptions& options) {
  struct Case {
    std::string name;
    cvrp_instances::CvrpInstance instance;
  };
  std::vector<Case> cases;
  std::string error;
  if (chosen(options.cases, "tour")) {
    cases.push_back({"tour", options.tspFile.empty() ? large_routing_cases::drillingTour()
                                                     : large_routing_cases::readInstance(options.tspFile, 0, error)});
  }
  if (error.empty() && chosen(options.cases, "routes")) {
    cases.push_back({"routes", options.cvrpFile.empty()
                                   ? large_routing_cases::clusteredRouting()
                                   : large_routing_cases::readInstance(options.cvrpFile, 0, error)});
  }
  if (!error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  BusyLoad load(options.load);
  std::printf("Delay from the stop or the limit to the return of vn_solve, ms (%d solves each; limit %d s, stops "
              "in [%.1f, %.1f] s; %d busy processes beside)\n",
              options.solves, options.limit, options.stopFrom, options.stopTo, options.load);
  std::printf("%-7s %5s %8s %7s | %3s  %9s  %9s | %3s  %9s  %9s | %4s %5s %7s %9s  %s\n", "case", "n", "engines",
              "threads", "n", "stop med", "stop max", "n", "limit med", "limit max", "late", "early", "sampled",
              "restopped", "tasks late to answer");
  std::mt19937 random(20261231);
  std::uniform_real_distribution<double> moment(options.stopFrom, options.stopTo);
  int sample = 0;
  for (const Case& c : cases) {
    for (const char* engines : kLargeEngineSets) {
      if (!chosen(options.engines, engines)) continue;
      for (const int threads : options.threads) {
        LargeDelays stops;
        LargeDelays limits;
        const auto stacks = [&options, &sample, &c, engines, threads](const char* kind) {
          if (options.stacksDir.empty()) return std::string();
          return options.stacksDir + "/" + c.name + "-" + engines + "-" + std::to_string(threads) + "t-" + kind +
                 "-" + std::to_string(++sample) + ".txt";
        };
        for (int k = 0; k < options.solves; ++k) {
          measureLarge(c.instance, engines, threads, options, moment(random), stacks("stop"), stops);
        }
        for (int k = 0; k < options.solves; ++k) {
          measureLarge(c.instance, engines, threads, options, 0, stacks("limit"), limits);
        }
        std::string late;
        for (const std::set<std::string>* names : {&stops.lateTasks, &limits.lateTasks}) {
          for (const std::string& name : *names) late += (late.empty() ? "" : ", ") + name;
        }
        const std::string stopText = summary(stops.delays);
        const std::string limitText = summary(limits.delays);
        std::printf("%-7s %5lld %8s %7d | %s | %s | %4d %5d %7d %9d  %s\n", c.name.c_str(),
                    static_cast<long long>(c.instance.n), engines, threads, stopText.c_str(), limitText.c_str(),
                    stops.late + limits.late, stops.delays.early + limits.delays.early,
                    stops.sampled + limits.sampled, stops.delays.restopped + limits.delays.restopped,
                    late.empty() ? "-" : late.c_str());
        std::fflush(stdout);
      }
    }
  }
  return true;
}

std::vector<int> countsOf(const char* text) {
  std::vector<int> counts;
  for (const char* at = text; *at != '\0';) {
    char* end = nullptr;
    const long v = std::strtol(at, &end, 10);
    if (end == at) break;
    counts.push_back(static_cast<int>(v));
    at = *end == ',' ? end + 1 : end;
  }
  return counts;
}

bool parseLarge(int argc, char** argv, LargeOptions& options) {
  for (int i = 2; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    const std::string arg = argv[i];
    if (arg == "--solves" && hasValue) {
      options.solves = std::atoi(argv[++i]);
    } else if (arg == "--limit" && hasValue) {
      options.limit = std::atoi(argv[++i]);
    } else if (arg == "--stop-from" && hasValue) {
      options.stopFrom = std::atof(argv[++i]);
    } else if (arg == "--stop-to" && hasValue) {
      options.stopTo = std::atof(argv[++i]);
    } else if (arg == "--threads" && hasValue) {
      options.threads = countsOf(argv[++i]);
    } else if (arg == "--case" && hasValue) {
      options.cases.emplace_back(argv[++i]);
    } else if (arg == "--engines" && hasValue) {
      options.engines.emplace_back(argv[++i]);
    } else if (arg == "--tsp" && hasValue) {
      options.tspFile = argv[++i];
    } else if (arg == "--cvrp" && hasValue) {
      options.cvrpFile = argv[++i];
    } else if (arg == "--load" && hasValue) {
      options.load = std::atoi(argv[++i]);
    } else if (arg == "--stacks" && hasValue) {
      options.stacksDir = argv[++i];
    } else if (arg == "--sample-after" && hasValue) {
      options.sampleAfter = std::atof(argv[++i]);
    } else {
      std::fprintf(stderr,
                   "usage: %s --large [--solves N] [--limit S] [--stop-from S] [--stop-to S] [--threads 1,4] "
                   "[--case tour|routes]... [--engines default|ls|minlp|vrp]... [--tsp FILE] [--cvrp FILE] "
                   "[--load N] [--stacks DIR] [--sample-after S]\n",
                   argv[0]);
      return false;
    }
  }
  return options.solves >= 0 && options.limit > 0 && options.stopFrom > 0 && options.stopFrom <= options.stopTo &&
         !options.threads.empty() && options.load >= 0;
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
  if (argc > 1 && std::strcmp(argv[1], "--large") == 0) {
    stop_latency::LargeOptions large;
    if (!stop_latency::parseLarge(argc, argv, large)) return 2;
    return stop_latency::largeTable(large) ? 0 : 2;
  }
  stop_latency::Options options;
  if (!stop_latency::parse(argc, argv, options)) return 2;
  if (options.solves > 0) stop_latency::latencyTable(options);
  if (options.cutSeconds > 0) stop_latency::cutComparison(options);
  return 0;
}
