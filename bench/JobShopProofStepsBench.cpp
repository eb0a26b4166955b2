// The proof of a job-shop's optimum counted in the scheduling engine's own
// search steps: la16 (10 jobs on 10 machines, optimum 945) by default.
//
// The first table proves it on one thread, the scheduling engine alone,
// with the machines written as lists and as pairwise disjunctions: per run
// the steps of each scheduling task ("schedulingK.solver.nbIterations"),
// the CPU seconds of the process during the solve, the wall seconds and
// the result. One thread runs one task, so for a fixed seed the steps are
// the same from run to run; the CPU seconds depend on the machine's load.
//
// The second table proves it on four threads over a few seeds: the base
// task, a large-neighbourhood task, the complete search and a second
// large-neighbourhood task share the work, so which task proves, and when,
// depends on the seed and on how the threads are scheduled. Per seed it
// gives the CPU and wall seconds, the steps of every task and the result.
//
// Usage:
//   jobshop_proof_steps_bench [--runs N] [--seeds N] [--limit S] [--defaults]
//                             [--one-seeds N] [--one-only | --four-only]
//                             [--writes lists|pairs] [instance [optimum]]
// --runs: runs per spelling and seed on one thread (default 3);
// --one-seeds: seeds on one thread (default 1); --seeds: seeds on
// four threads (default 6, seeds 1 to N); --limit: seconds per solve
// (default 120); --defaults: every engine on (the local search and the
// mixed-integer search beside the scheduling engine), where the tasks of
// one thread share it by time slices and the steps vary from run to run.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "api/JobShopModels.h"
#include "vorlan/vorlan.h"

namespace jobshop_proof_steps_bench {

namespace js = vorlan::test::jobshop_models;

struct Settings {
  int runs = 3;
  int oneSeeds = 1;
  int seeds = 6;
  int limit = 120;
  bool defaults = false;
  bool one = true;
  bool four = true;
  std::string writes;  // "lists" or "pairs" for one spelling only
  std::string instance = "la16";
  std::int64_t optimum = 945;
};

struct Outcome {
  js::BestSolution best;
  double cpuSeconds = 0;
  std::vector<std::int64_t> steps;  // -1 for a task that did not run
};

// The process's CPU time in seconds (every thread).
double cpuNow() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

Outcome solve(const js::Instance& instance, js::Formulation formulation, int threads, int seed,
              const Settings& settings) {
  Outcome out;
  VnOptimizer* o = vn_create_optimizer();
  VnAttributes* params = vn_params(o);
  if (settings.defaults) {
    vn_attrs_set_int(params, "timeLimit", settings.limit);
  } else {
    js::useSchedulingEngineOnly(params, settings.limit);
  }
  vn_attrs_set_int(params, "nbThreads", threads);
  vn_attrs_set_int(params, "seed", seed);
  vn_attrs_set_int(params, "verbosity", 0);
  const js::Built built = js::build(o, instance, formulation);
  vn_close(o);
  const double cpuBefore = cpuNow();
  out.best = js::solveTimed(o, instance, built);
  out.cpuSeconds = cpuNow() - cpuBefore;
  VnAttributes* stats = vn_stats(o);
  for (int task = 0; task < 8; ++task) {
    const std::string key = "scheduling" + std::to_string(task) + ".solver.nbIterations";
    if (!vn_attrs_is_defined(stats, key.c_str())) break;
    out.steps.push_back(vn_attrs_get_llong(stats, key.c_str()));
  }
  vn_delete_optimizer(o);
  return out;
}

std::string stepsText(const std::vector<std::int64_t>& steps) {
  std::string text;
  for (const std::int64_t s : steps) text += (text.empty() ? "" : " ") + std::to_string(s);
  return text.empty() ? "-" : text;
}

std::string resultText(const Outcome& out, const Settings& settings) {
  const js::BestSolution& best = out.best;
  if (!best.hasSchedule()) return "no schedule";
  std::string text = std::to_string(best.makespan) + "/" + std::to_string(best.bound);
  text += best.optimal() ? " proven" : " unproven";
  if (best.optimal() && best.makespan != settings.optimum) text += " (the known optimum differs)";
  if (!best.failures.empty()) text += ", invalid schedule: " + best.failures.front();
  return text;
}

void printRow(const char* spelling, int seed, int run, const Outcome& out, const Settings& settings) {
  std::printf("%-6s %4d %4d %9.2f %9.2f  %-28s %s\n", spelling, seed, run, out.cpuSeconds, out.best.seconds,
              stepsText(out.steps).c_str(), resultText(out, settings).c_str());
  std::fflush(stdout);
}

void header() {
  std::printf("%-6s %4s %4s %9s %9s  %-28s %s\n", "writes", "seed", "run", "cpu s", "wall s", "steps per task",
              "makespan/bound");
}

}  // namespace jobshop_proof_steps_bench

int main(int argc, char** argv) {
  namespace b = jobshop_proof_steps_bench;
  b::Settings settings;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto next = [&]() { return i + 1 < argc ? std::atoi(argv[++i]) : 0; };
    if (a == "--runs") {
      settings.runs = next();
    } else if (a == "--one-seeds") {
      settings.oneSeeds = next();
    } else if (a == "--seeds") {
      settings.seeds = next();
    } else if (a == "--limit") {
      settings.limit = next();
    } else if (a == "--defaults") {
      settings.defaults = true;
    } else if (a == "--one-only") {
      settings.four = false;
    } else if (a == "--four-only") {
      settings.one = false;
    } else if (a == "--writes" && i + 1 < argc) {
      settings.writes = argv[++i];
    } else {
      positional.push_back(a);
    }
  }
  if (!positional.empty()) settings.instance = positional[0];
  if (positional.size() > 1) settings.optimum = std::atoll(positional[1].c_str());
  std::ifstream in(std::filesystem::path(VORLAN_JOBSHOP_DATA_DIR) / (settings.instance + ".txt"));
  if (!in) {
    std::printf("%s: no such instance in %s\n", settings.instance.c_str(), VORLAN_JOBSHOP_DATA_DIR);
    return 1;
  }
  const b::js::Instance instance = b::js::parseOrLibrary(in, settings.instance);
  const struct {
    const char* name;
    b::js::Formulation formulation;
  } spellings[] = {{"lists", b::js::Formulation::Lists}, {"pairs", b::js::Formulation::Pairs}};
  std::printf("%s, %s, limit %d s\n", settings.instance.c_str(),
              settings.defaults ? "every engine" : "the scheduling engine alone", settings.limit);
  if (settings.one) {
    std::printf("\none thread\n");
    b::header();
    for (const auto& s : spellings) {
      if (!settings.writes.empty() && settings.writes != s.name) continue;
      for (int seed = 1; seed <= settings.oneSeeds; ++seed) {
        for (int run = 1; run <= settings.runs; ++run) {
          b::printRow(s.name, seed, run, b::solve(instance, s.formulation, 1, seed, settings), settings);
        }
      }
    }
  }
  if (settings.four) {
    std::printf("\nfour threads\n");
    b::header();
    for (const auto& s : spellings) {
      if (!settings.writes.empty() && settings.writes != s.name) continue;
      for (int seed = 1; seed <= settings.seeds; ++seed) {
        b::printRow(s.name, seed, 1, b::solve(instance, s.formulation, 4, seed, settings), settings);
      }
    }
  }
  return 0;
}
