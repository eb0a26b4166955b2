// Column elimination on single-machine total weighted tardiness with 40
// jobs (the OR-Library wt40 family: processing times in [1, 100], weights
// in [1, 10], due dates drawn in [P(1 - TF - RDD/2), P(1 - TF + RDD/2)] for
// the tardiness factor TF and the range RDD, P the total processing time).
// Instances are read from an OR-Library wt40 file when one is given (its
// first instances), generated with these parameters otherwise.
//
// Per instance, the column-elimination search runs alone on the engine
// model, started from a list-scheduling schedule improved by adjacent
// interchanges, for the time limit; it prints the proved gap (best
// schedule against the published lower bound), the final diagram size,
// the flow solves and refinements per second. Beside it, the `cbc` command
// line solves the time-indexed MIP of the same instance for the same time
// and prints its incumbent, bound and gap. A plain program printing one
// table. Usage:
//   schedule_col_elim_bench [seconds [instances [wt40 file|- [verbosity [jobs]]]]]
// (defaults: 60 s, 5 instances, generated; "-" generates; a verbosity
// writes the search's "scheduling" trace lines up to it on stderr; jobs
// replaces the 40 jobs of generated instances).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "core/TraceContext.h"
#include "scheduling/colelim/ColumnEliminationSearch.h"
#include "scheduling/constraints/disjunctive/SDisjointCt.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/expressions/integer/SIntegerSetSumExpr.h"

namespace schedule_col_elim_bench {

using Clock = std::chrono::steady_clock;

// Processing time, weight and due date of one job. heuristicOrder divides by p and by the mean of
// all p, so p must stay positive.
struct Job {
  std::int64_t p = 1;
  std::int64_t w = 1;
  std::int64_t d = 0;
};

struct Instance {
  std::string name;
  std::vector<Job> jobs;
  // Recomputed on each call. Besides scaling the due dates, it is the horizon of both models: with
  // no release dates, idle time cannot lower tardiness, so some best schedule ends exactly at this
  // sum.
  std::int64_t total() const {
    std::int64_t s = 0;
    for (const Job& j : jobs) s += j.p;
    return s;
  }
};

Instance generate(std::mt19937& rng, int n, double tf, double rdd, const std::string& name) {
  Instance inst;
  inst.name = name;
  std::uniform_int_distribution<int> p(1, 100);
  std::uniform_int_distribution<int> w(1, 10);
  // Due dates stay 0 here because their range depends on the total of all processing times. The
  // braces evaluate left to right, so p is drawn before w and a seed keeps giving the same jobs.
  for (int i = 0; i < n; ++i) inst.jobs.push_back(Job{p(rng), w(rng), 0});
  const double total = static_cast<double>(inst.total());
  // Clamped at 0 since a high tf makes the low end negative: total 2000, tf 1.0 and rdd 0.6 give
  // -600, hence 0, while hi becomes 600.
  const auto lo = static_cast<int>(std::max(0.0, std::floor(total * (1 - tf - rdd / 2))));
  // Kept at or above lo, because uniform_int_distribution requires its bounds in order.
  const auto hi = static_cast<int>(std::max(static_cast<double>(lo), std::floor(total * (1 - tf + rdd / 2))));
  std::uniform_int_distribution<int> d(lo, hi);
  for (Job& j : inst.jobs) j.d = d(rng);
  return inst;
}

// The OR-Library layout: per instance, n processing times, n weights, n due
// dates, whitespace separated.
std::vector<Instance> readWt40(const std::string& path, int count) {
  std::ifstream in(path);
  std::vector<Instance> out;
  const int n = 40;
  // Stops at `count` instances or at the first incomplete one. An unopened file yields no values
  // and so an empty list, on which main falls back to generated instances.
  while (static_cast<int>(out.size()) < count) {
    std::vector<std::int64_t> values;
    std::int64_t v = 0;
    while (static_cast<int>(values.size()) < 3 * n && in >> v) values.push_back(v);
    if (static_cast<int>(values.size()) < 3 * n) break;
    Instance inst;
    inst.name = "wt40-" + std::to_string(out.size() + 1);
    for (int i = 0; i < n; ++i) {
      // The three blocks lie one after the other, so job 3 takes values 3, 43 and 83.
      inst.jobs.push_back(Job{values[static_cast<std::size_t>(i)], values[static_cast<std::size_t>(n + i)],
                              values[static_cast<std::size_t>(2 * n + i)]});
    }
    out.push_back(std::move(inst));
  }
  return out;
}

// Weighted tardiness of the jobs run back to back from time 0 in the given order. With (p, w, d)
// of (3, 2, 2) and (2, 1, 10), the first order ends at 3 and 5 and costs 2; the reverse ends at 2
// and 5 and costs 6.
std::int64_t tardiness(const Instance& inst, const std::vector<int>& order) {
  std::int64_t t = 0;
  std::int64_t value = 0;
  for (int i : order) {
    const Job& j = inst.jobs[static_cast<std::size_t>(i)];
    t += j.p;
    value += j.w * std::max<std::int64_t>(0, t - j.d);
  }
  return value;
}

// The best of the apparent-tardiness-cost rule (k = 2) and of earliest due
// dates, improved by adjacent interchanges until none helps.
std::vector<int> heuristicOrder(const Instance& inst) {
  const std::size_t n = inst.jobs.size();
  double meanP = 0;
  for (const Job& j : inst.jobs) meanP += static_cast<double>(j.p);
  meanP /= static_cast<double>(n);
  std::vector<int> atc;
  std::vector<bool> used(n, false);
  std::int64_t t = 0;
  for (std::size_t k = 0; k < n; ++k) {
    int best = -1;
    // Below any index that nonnegative weights can give, so the first unused job is always taken
    // and best never stays -1, even when exp underflows to 0.
    double bestIndex = -1;
    for (std::size_t i = 0; i < n; ++i) {
      if (used[i]) continue;
      const Job& j = inst.jobs[i];
      // Time left before the job must start to be on time, counted from t, the end of the jobs
      // already placed. A late job gets 0 and competes on w / p alone.
      const double slack = std::max(0.0, static_cast<double>(j.d - j.p - t));
      // With w 5 and p 10 the index is 0.5 at no slack and about 0.18 once the slack reaches 2 *
      // meanP.
      const double index = static_cast<double>(j.w) / static_cast<double>(j.p) * std::exp(-slack / (2 * meanP));
      // The strict comparison leaves ties to the lowest job number, which keeps the order
      // reproducible.
      if (index > bestIndex) {
        bestIndex = index;
        best = static_cast<int>(i);
      }
    }
    used[static_cast<std::size_t>(best)] = true;
    atc.push_back(best);
    t += inst.jobs[static_cast<std::size_t>(best)].p;
  }
  std::vector<int> edd(n);
  std::iota(edd.begin(), edd.end(), 0);
  std::stable_sort(edd.begin(), edd.end(), [&](int a, int b) {
    return inst.jobs[static_cast<std::size_t>(a)].d < inst.jobs[static_cast<std::size_t>(b)].d;
  });
  std::vector<int> order = tardiness(inst, atc) <= tardiness(inst, edd) ? atc : edd;
  std::int64_t value = tardiness(inst, order);
  // Sweeps until a whole pass keeps no swap. Since a kept swap strictly lowers the integer value,
  // the loop ends. A job swapped forward is compared again at the next position, so one sweep can
  // carry it several places.
  for (bool improved = true; improved;) {
    improved = false;
    for (std::size_t i = 0; i + 1 < n; ++i) {
      std::swap(order[i], order[i + 1]);
      const std::int64_t v = tardiness(inst, order);
      if (v < value) {
        value = v;
        improved = true;
      } else {
        // Undoes the trial swap, so order and value match again before the next pair is tried.
        std::swap(order[i], order[i + 1]);
      }
    }
  }
  return order;
}

// Figures for one table row. best and bound are objective values; the remaining counters keep
// their defaults when there is no search or engine to read them from.
struct ColElimOutcome {
  std::int64_t best = -1;
  std::int64_t bound = -1;
  unsigned nodes = 0;
  unsigned arcs = 0;
  std::uint32_t flowSolves = 0;
  std::uint32_t refinements = 0;
  std::uint32_t branchNodes = 0;
  double seconds = 0;
  const char* status = "";
};

// Labels for the status column. The search runs under a cut taken from the known schedule, so an
// infeasible outcome is shown as "proved".
const char* statusName(vorlan::scheduling::BranchAndRefineStatus s) {
  switch (s) {
    case vorlan::scheduling::BranchAndRefineStatus::kNew: return "new";
    case vorlan::scheduling::BranchAndRefineStatus::kRunning: return "running";
    case vorlan::scheduling::BranchAndRefineStatus::kFeasible: return "feasible";
    case vorlan::scheduling::BranchAndRefineStatus::kClosed: return "closed";
    case vorlan::scheduling::BranchAndRefineStatus::kInfeasible: return "proved";
    case vorlan::scheduling::BranchAndRefineStatus::kInterrupted: return "stopped";
  }
  return "?";
}

// Sends the trace to stderr, apart from the table on stdout. The length is passed explicitly, so
// the text need not end in a null character.
class StderrTrace final : public vorlan::TraceHandler {
 public:
  void write(const char* text, std::int32_t length) override {
    std::fwrite(text, 1, static_cast<std::size_t>(length), stderr);
  }
};

// Builds the engine model, installs the heuristic schedule as the incumbent, then runs the search
// until it finishes or the timer thread asks it to stop.
ColElimOutcome runColumnElimination(const Instance& inst, double limit, int verbosity) {
  using namespace vorlan;
  using namespace vorlan::scheduling;
  ColElimOutcome out;
  StderrTrace sink;
  TraceContext context;
  context.channel(TraceChannel::Scheduling) = {verbosity, &sink};
  // Declared after sink and context, so it is destroyed before both and the installed context
  // never outlives what it points to.
  ScopedTraceContext scope(&context);
  SModel model;
  const std::int64_t horizon = inst.total();
  std::vector<SIntervalVar*> intervals;
  std::vector<SIntegerVar*> terms;
  for (const Job& j : inst.jobs) {
    SIntervalVar* x = model.createIntervalVar(false, 0, horizon, 0, horizon, j.p, j.p);
    intervals.push_back(x);
    // max(end - d, 0), multiplied by w below: the same cost as in tardiness(), so the engine's
    // objective and the heuristic's value agree.
    SIntegerVar* late = model.createMaxConstant(model.createPlusConstant(model.createIntervalEnd(x), -j.d), 0);
    terms.push_back(model.createTimesConstant(late, j.w));
  }
  SDisjointCt* machine = model.create<SDisjointCt>(intervals, nullptr, nullptr, nullptr);
  model.constraints.push_back(machine);
  model.disjoints.push_back(machine);
  model.objective->addTerm(0, model.addSetSum(model.create<SIntegerSetSumExpr>(terms)));
  model.close();

  SSolution store(model);
  SObjectiveValues bounds(model);
  // The heuristic schedule is the task's best and the objective cut.
  const std::vector<int> order = heuristicOrder(inst);
  // Fixes each interval's end at the running total in heuristic order; processing times 4 then 3
  // give ends 4 and 7.
  std::int64_t t = 0;
  for (int i : order) {
    t += inst.jobs[static_cast<std::size_t>(i)].p;
    intervals[static_cast<std::size_t>(i)]->setEndRange(t, t);
  }
  // The order matters: propagation carries the fixed ends into the objective, capture stores that
  // schedule, the cut is set from it, and only then is the model propagated from scratch so the
  // search does not start with the ends fixed.
  model.propagate();
  store.capture(model, true);
  model.updateObjectiveCut();
  model.propagateFromScratch(true);

  SSearchArgs args;
  args.model = &model;
  args.rng = &model.randomB;
  args.solutionStore = &store;
  args.bounds = &bounds;
  auto search = createColumnEliminationSearch(args, true, UINT64_MAX, false);
  // An unchecked downcast that relies on the factory's concrete type. search keeps ownership, so
  // colElim is valid only while search lives; a null search gives a null colElim, tested after the
  // loop.
  auto* colElim = static_cast<SSearchColElim*>(search.get());
  // Started after the model and the heuristic are done, so the limit and the per-second rates
  // cover the search itself.
  const auto start = Clock::now();
  std::atomic<bool> done{false};
  // Polls every 20 ms and requests the stop through the model, so execute() ends the run itself.
  // The lambda captures locals by reference and must be joined before they go out of scope.
  std::thread alarm([&] {
    while (!done.load()) {
      if (std::chrono::duration<double>(Clock::now() - start).count() >= limit) {
        model.stopRequested = 1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  while (search != nullptr && search->execute()) {
    if (auto* engine = colElim->engine()) {
      // Read after each step, so this counts the steps that left the loop in the refined state.
      if (engine->columnElimination().state == vorlan::LoopState::Refined) ++out.refinements;
    }
  }
  done.store(true);
  alarm.join();
  // Taken after the join, so it can include the remainder of the timer's last sleep.
  out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // The objective has a single term, hence terms[0]. The store holds the best schedule's value and
  // bounds holds the lower bound.
  out.best = store.objectiveValues.integerRanges[store.objectiveValues.terms[0].slot].lo;
  out.bound = bounds.integerRanges[bounds.terms[0].slot].lo;
  if (colElim != nullptr) {
    out.nodes = colElim->diagram().nbNodes();
    out.arcs = colElim->diagram().nbArcs();
    if (auto* engine = colElim->engine()) {
      out.flowSolves = engine->columnElimination().iteration;
      out.status = statusName(engine->status());
      out.branchNodes = static_cast<std::uint32_t>(colElim->tree().nodeCount());
    }
  }
  return out;
}

// The time-indexed model: x_j_t = 1 when job j starts at t.
void writeTimeIndexedLp(const Instance& inst, const std::filesystem::path& path) {
  std::ofstream out(path);
  const std::int64_t horizon = inst.total();
  const std::size_t n = inst.jobs.size();
  const auto name = [](std::size_t j, std::int64_t t) { return "x" + std::to_string(j) + "_" + std::to_string(t); };
  out << "Minimize\n obj:";
  for (std::size_t j = 0; j < n; ++j) {
    const Job& job = inst.jobs[j];
    // Only starts that let the job end within the horizon get a variable: p 3 and horizon 5 give t
    // = 0, 1, 2. The later loops must use the same limit, or they would name variables missing
    // from the "once" rows.
    for (std::int64_t t = 0; t + job.p <= horizon; ++t) {
      const std::int64_t c = job.w * std::max<std::int64_t>(0, t + job.p - job.d);
      // Zero costs are left out to shorten the file; those variables still appear in the rows and
      // in the Binary section.
      if (c != 0) out << " + " << c << " " << name(j, t) << "\n";
    }
  }
  out << "Subject To\n";
  for (std::size_t j = 0; j < n; ++j) {
    out << " once" << j << ":";
    for (std::int64_t t = 0; t + inst.jobs[j].p <= horizon; ++t) out << " + " << name(j, t);
    out << " = 1\n";
  }
  // One row per unit of time. Job j covers tau when it starts in [tau - p + 1, tau], so p 3 and
  // tau 4 give starts 2 to 4. The rows hold up to about horizon * horizon terms in all, which
  // dominates the file size.
  for (std::int64_t tau = 0; tau < horizon; ++tau) {
    out << " busy" << tau << ":";
    for (std::size_t j = 0; j < n; ++j) {
      const Job& job = inst.jobs[j];
      for (std::int64_t t = std::max<std::int64_t>(0, tau - job.p + 1); t <= tau && t + job.p <= horizon; ++t) {
        out << " + " << name(j, t);
      }
    }
    out << " <= 1\n";
  }
  out << "Binary\n";
  for (std::size_t j = 0; j < n; ++j) {
    for (std::int64_t t = 0; t + inst.jobs[j].p <= horizon; ++t) out << " " << name(j, t) << "\n";
  }
  out << "End\n";
}

// Returns the trimmed rest of the line after the last occurrence of label, or an empty string when
// it is absent. "Objective value:   12.0" gives "12.0".
std::string afterLabel(const std::string& log, const std::string& label) {
  const std::size_t at = log.rfind(label);
  if (at == std::string::npos) return {};
  const std::size_t begin = at + label.size();
  const std::size_t end = log.find('\n', begin);
  std::string text = log.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
  const std::size_t first = text.find_first_not_of(" \t");
  const std::size_t last = text.find_last_not_of(" \t\r");
  return first == std::string::npos ? std::string{} : text.substr(first, last - first + 1);
}

// Kept as text so that a figure missing from the log stays empty and is not mistaken for 0.
struct CbcOutcome {
  std::string result;
  std::string objective;
  std::string bound;
  double seconds = 0;
};

CbcOutcome runCbc(const Instance& inst, double limit, const std::filesystem::path& folder) {
  CbcOutcome out;
  // The shell's exit status tells whether cbc can be found. Without it, objective and bound stay
  // empty and the table shows them as NaN.
  if (std::system("command -v cbc >/dev/null 2>&1") != 0) {
    out.result = "no cbc on the path";
    return out;
  }
  const std::filesystem::path lp = folder / (inst.name + ".lp");
  writeTimeIndexedLp(inst, lp);
  // stderr is merged into the pipe, so the log holds all output. The quotes keep a path with
  // spaces in one argument.
  const std::string command = "cbc '" + lp.string() + "' sec " + std::to_string(limit) + " solve quit 2>&1";
  const auto start = Clock::now();
  std::string log;
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) log.append(buffer, n);
    pclose(pipe);
  }
  // Covers cbc's start and its reading of the model, but not the writing of the LP file.
  out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  out.result = afterLabel(log, "Result - ");
  out.objective = afterLabel(log, "Objective value:");
  out.bound = afterLabel(log, "Lower bound:");
  // At a proved optimum the bound equals the objective, so a log without a bound line still gives
  // a gap of 0.
  if (out.bound.empty() && out.result.find("Optimal") != std::string::npos) out.bound = out.objective;
  return out;
}

// Gap relative to the best value: best 200 and bound 150 give 25. A best of 0 cannot be a divisor,
// so the gap is 0 once the bound reaches it and 100 otherwise. NaN fails the first test and comes
// out as NaN.
double gapPercent(double best, double bound) {
  if (best <= 0) return bound >= best ? 0.0 : 100.0;
  return 100.0 * (best - bound) / best;
}

}  // namespace schedule_col_elim_bench

int main(int argc, char** argv) {
  using namespace schedule_col_elim_bench;
  const double limit = argc > 1 ? std::atof(argv[1]) : 60.0;
  const int count = argc > 2 ? std::atoi(argv[2]) : 5;
  std::vector<Instance> instances;
  if (argc > 3 && std::string(argv[3]) != "-") instances = readWt40(argv[3], count);
  const int verbosity = argc > 4 ? std::atoi(argv[4]) : 0;
  const int jobs = argc > 5 ? std::atoi(argv[5]) : 40;
  if (instances.empty()) {
    // One generator with a fixed seed serves all instances in turn, so asking for more instances
    // leaves the earlier ones unchanged, while another job count changes them.
    std::mt19937 rng(40);
    const double factors[][2] = {{0.2, 0.2}, {0.4, 0.6}, {0.6, 0.4}, {0.6, 0.8}, {0.8, 0.2}, {1.0, 0.6}};
    for (int i = 0; i < count; ++i) {
      // The six {tf, rdd} pairs repeat, so the seventh instance uses {0.2, 0.2} again with new
      // random draws.
      const auto& f = factors[static_cast<std::size_t>(i) % 6];
      std::ostringstream name;
      name << "gen" << i + 1 << "-tf" << f[0] << "-rdd" << f[1];
      instances.push_back(generate(rng, jobs, f[0], f[1], name.str()));
    }
  }
  std::error_code error;
  // The process id keeps the LP files of simultaneous runs apart. The folder is not removed at the
  // end.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("schedule_col_elim_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder, error);
  std::printf("Total weighted tardiness, %zu jobs, %.0f s per solver (LP files in %s)\n", instances.front().jobs.size(),
              limit, folder.string().c_str());
  std::printf("%-20s | %8s %8s %7s %8s %9s %9s %7s %7s %8s | %10s %10s %7s %s\n", "instance", "best", "bound",
              "gap %", "status", "nodes", "arcs", "solve/s", "refin/s", "branches", "cbc best", "cbc bound",
              "gap %", "cbc result");
  for (const Instance& inst : instances) {
    // The two solvers run one after the other, so they do not compete for the processor; a row can
    // take a little over twice the limit.
    const ColElimOutcome ce = runColumnElimination(inst, limit, verbosity);
    const CbcOutcome cbc = runCbc(inst, limit, folder);
    const double cbcBest = cbc.objective.empty() ? NAN : std::atof(cbc.objective.c_str());
    const double cbcBound = cbc.bound.empty() ? NAN : std::atof(cbc.bound.c_str());
    std::printf("%-20s | %8lld %8lld %7.2f %8s %9u %9u %7.2f %7.2f %8u | %10.0f %10.1f %7.2f %s\n", inst.name.c_str(),
                static_cast<long long>(ce.best), static_cast<long long>(ce.bound),
                gapPercent(static_cast<double>(ce.best), static_cast<double>(ce.bound)), ce.status, ce.nodes, ce.arcs,
                ce.seconds > 0 ? ce.flowSolves / ce.seconds : 0.0, ce.seconds > 0 ? ce.refinements / ce.seconds : 0.0,
                ce.branchNodes, cbcBest, cbcBound, gapPercent(cbcBest, cbcBound), cbc.result.c_str());
    // Shows each row as soon as it is finished, even when stdout is redirected and buffered.
    std::fflush(stdout);
  }
  return 0;
}
