// Job-shop instances and their models built through the C interface, with
// what a test needs to judge a solve on its own: a reader of the OR-Library
// text form, random small instances, an independent schedule checker and an
// exact optimum for small instances.
//
// One interval decision per operation, its length fixed to the duration;
// the operations of a job follow each other (written as end <= start, as
// start >= end, or as a bound on the difference end - start); the latest
// end of the jobs is minimised; a job with a release date starts at it or
// later (written as start > release - 1). A machine keeps its operations
// apart in one of four ways:
// - Lists: a list decision L over the machine's operations holding all of
//   them, and the loop and(range(1, count(L)), i => end(A[L[i-1]]) +
//   setup[L[i-1]][L[i]] <= start(A[L[i]])), the setup read from a constant
//   matrix, written as a constant when every setup is the same, or left
//   out;
// - Pairs: for every two operations or(end(a) <= start(b), end(b) <=
//   start(a)); PairsBooleanOrder: a boolean decision per pair, before ?
//   end(a) <= start(b) : end(b) <= start(a); PairsMaxMin: max(start(a),
//   start(b)) >= min(end(a), end(b)) (without setups only);
// - IfLoop: the same list loop with its comparison written as
//   iif(start(A[L[i]]) >= end(A[L[i-1]]), 1, 0) == 1;
// - MaxLoop: the same list loop with its comparison written as
//   max(end(A[L[i-1]]), start(A[L[i]])) == start(A[L[i]]), a shape that
//   states the same order but is no comparison between the two elements.
// The latest end is the max of the jobs' last ends, or a float decision
// at least every one of them (written x >= end or end <= x).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "vorlan/vorlan.h"

namespace vorlan::test::jobshop_models {

struct Operation {
  int machine = 0;
  std::int64_t duration = 0;
};

// jobs[j][k] is the k-th operation of job j. `setup`, when not empty, is
// the time a machine needs between two of its operations, indexed by the
// jobs of the operations (setup[a][b] after job a's operation, before job
// b's); every job visits each machine at most once.
struct Instance {
  std::string name;
  int machines = 0;
  std::vector<std::vector<Operation>> jobs;
  std::vector<std::vector<std::int64_t>> setup;
  // When not empty, the earliest start of each job.
  std::vector<std::int64_t> release;

  int jobCount() const { return static_cast<int>(jobs.size()); }
  std::int64_t totalDuration() const {
    std::int64_t total = 0;
    for (const auto& job : jobs) {
      for (const Operation& op : job) total += op.duration;
    }
    return total;
  }
  // A horizon no optimal schedule exceeds: all operations in a row, with
  // the largest setup before each.
  std::int64_t releaseOf(int job) const {
    return release.empty() ? 0 : release[static_cast<std::size_t>(job)];
  }
  std::int64_t horizon() const {
    std::int64_t largest = 0;
    for (const std::int64_t r : release) largest = std::max(largest, r);
    for (const auto& row : setup) {
      for (const std::int64_t s : row) largest = std::max(largest, s);
    }
    std::int64_t count = 0;
    for (const auto& job : jobs) count += static_cast<std::int64_t>(job.size());
    return totalDuration() + largest * (count + 1);
  }
  // The setup when every entry of the matrix has the same value, -1
  // otherwise (or without setups).
  std::int64_t uniformSetup() const {
    if (setup.empty()) return -1;
    const std::int64_t first = setup.front().empty() ? -1 : setup.front().front();
    for (const auto& row : setup) {
      for (const std::int64_t s : row) {
        if (s != first) return -1;
      }
    }
    return first;
  }
  std::int64_t setupBetween(int jobA, int jobB) const {
    return setup.empty() ? 0 : setup[static_cast<std::size_t>(jobA)][static_cast<std::size_t>(jobB)];
  }
};

inline std::string toString(const Instance& instance) {
  std::ostringstream out;
  out << instance.name << ": " << instance.jobCount() << " jobs, " << instance.machines
      << " machines (machine duration per operation)\n";
  for (const auto& job : instance.jobs) {
    for (const Operation& op : job) out << " " << op.machine << " " << op.duration;
    out << "\n";
  }
  if (!instance.release.empty()) {
    out << "release dates:";
    for (const std::int64_t r : instance.release) out << " " << r;
    out << "\n";
  }
  if (!instance.setup.empty()) {
    out << "setup between jobs:\n";
    for (const auto& row : instance.setup) {
      for (const std::int64_t s : row) out << " " << s;
      out << "\n";
    }
  }
  return out.str();
}

// The OR-Library text form: lines starting with '#' are comments, then
// `jobs machines`, then per job its `machine duration` pairs. A malformed
// text throws std::runtime_error.
inline Instance parseOrLibrary(std::istream& in, std::string name) {
  std::string text;
  for (std::string line; std::getline(in, line);) {
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first != std::string::npos && line[first] == '#') continue;
    text += line + "\n";
  }
  std::istringstream numbers(text);
  Instance instance;
  instance.name = std::move(name);
  int jobs = 0;
  if (!(numbers >> jobs >> instance.machines) || jobs <= 0 || instance.machines <= 0) {
    throw std::runtime_error("job-shop text without a valid `jobs machines` line: " + instance.name);
  }
  for (int j = 0; j < jobs; ++j) {
    std::vector<Operation> job;
    for (int k = 0; k < instance.machines; ++k) {
      Operation op;
      if (!(numbers >> op.machine >> op.duration) || op.machine < 0 || op.machine >= instance.machines ||
          op.duration < 0) {
        throw std::runtime_error("job-shop text with a bad operation (job " + std::to_string(j) + "): " +
                                 instance.name);
      }
      job.push_back(op);
    }
    instance.jobs.push_back(std::move(job));
  }
  return instance;
}

inline Instance parseOrLibrary(const std::string& text, std::string name) {
  std::istringstream in(text);
  return parseOrLibrary(in, std::move(name));
}

inline Instance readOrLibraryFile(const std::string& path, std::string name) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  return parseOrLibrary(in, std::move(name));
}

// A random instance: every job visits every machine once in a random
// order, durations in [1, maxDuration]; with `setups`, a random setup
// matrix over the jobs with values in [0, 3].
inline Instance randomInstance(std::uint32_t seed, int jobs, int machines, std::int64_t maxDuration,
                               bool setups = false) {
  std::mt19937 random(seed);
  Instance instance;
  instance.name = "random seed " + std::to_string(seed);
  instance.machines = machines;
  for (int j = 0; j < jobs; ++j) {
    std::vector<int> order(static_cast<std::size_t>(machines));
    for (int m = 0; m < machines; ++m) order[static_cast<std::size_t>(m)] = m;
    std::shuffle(order.begin(), order.end(), random);
    std::vector<Operation> job;
    for (const int m : order) {
      job.push_back({m, std::uniform_int_distribution<std::int64_t>(1, maxDuration)(random)});
    }
    instance.jobs.push_back(std::move(job));
  }
  if (setups) {
    instance.setup.assign(static_cast<std::size_t>(jobs), std::vector<std::int64_t>(static_cast<std::size_t>(jobs), 0));
    for (auto& row : instance.setup) {
      for (std::int64_t& s : row) s = std::uniform_int_distribution<std::int64_t>(0, 3)(random);
    }
  }
  return instance;
}

// --- schedules, the checker and the exact optimum ----------------------------

// start[j][k] and end[j][k] of each operation.
struct Schedule {
  std::vector<std::vector<std::int64_t>> start;
  std::vector<std::vector<std::int64_t>> end;
};

inline std::string toString(const Schedule& schedule) {
  std::ostringstream out;
  for (std::size_t j = 0; j < schedule.start.size(); ++j) {
    out << "job " << j << ":";
    for (std::size_t k = 0; k < schedule.start[j].size(); ++k) {
      out << " [" << schedule.start[j][k] << ", " << schedule.end[j][k] << ")";
    }
    out << "\n";
  }
  return out.str();
}

inline std::int64_t makespanOf(const Schedule& schedule) {
  std::int64_t latest = 0;
  for (const auto& ends : schedule.end) {
    for (const std::int64_t e : ends) latest = std::max(latest, e);
  }
  return latest;
}

// Every rule a schedule of the instance must obey, checked from the
// instance alone: each operation lasts its duration and starts at 0 or
// later, the operations of a job follow each other, two operations of one
// machine never overlap (with the setup between them in either order), and
// the makespan claimed is the latest end. Returns the failures, empty when
// the schedule is valid.
inline std::vector<std::string> checkSchedule(const Instance& instance, const Schedule& schedule,
                                              std::int64_t claimedMakespan) {
  std::vector<std::string> failures;
  const auto at = [](int j, int k) { return "operation (" + std::to_string(j) + ", " + std::to_string(k) + ")"; };
  if (schedule.start.size() != instance.jobs.size() || schedule.end.size() != instance.jobs.size()) {
    failures.push_back("the schedule has the wrong number of jobs");
    return failures;
  }
  struct Placed {
    int job;
    int k;
    std::int64_t start;
    std::int64_t end;
  };
  std::vector<std::vector<Placed>> byMachine(static_cast<std::size_t>(instance.machines));
  for (int j = 0; j < instance.jobCount(); ++j) {
    const auto& job = instance.jobs[static_cast<std::size_t>(j)];
    if (schedule.start[static_cast<std::size_t>(j)].size() != job.size() ||
        schedule.end[static_cast<std::size_t>(j)].size() != job.size()) {
      failures.push_back("job " + std::to_string(j) + " has the wrong number of operations");
      continue;
    }
    for (int k = 0; k < static_cast<int>(job.size()); ++k) {
      const std::int64_t s = schedule.start[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)];
      const std::int64_t e = schedule.end[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)];
      const Operation& op = job[static_cast<std::size_t>(k)];
      if (s < 0) failures.push_back(at(j, k) + " starts before 0");
      if (k == 0 && s < instance.releaseOf(j)) failures.push_back(at(j, k) + " starts before its job's release");
      if (e - s != op.duration) {
        failures.push_back(at(j, k) + " lasts " + std::to_string(e - s) + " instead of " + std::to_string(op.duration));
      }
      if (k > 0 && schedule.end[static_cast<std::size_t>(j)][static_cast<std::size_t>(k - 1)] > s) {
        failures.push_back(at(j, k) + " starts before its predecessor in the job ends");
      }
      byMachine[static_cast<std::size_t>(op.machine)].push_back({j, k, s, e});
    }
  }
  for (std::size_t m = 0; m < byMachine.size(); ++m) {
    const auto& ops = byMachine[m];
    for (std::size_t a = 0; a < ops.size(); ++a) {
      for (std::size_t b = a + 1; b < ops.size(); ++b) {
        const Placed& x = ops[a];
        const Placed& y = ops[b];
        const bool xFirst = x.end + instance.setupBetween(x.job, y.job) <= y.start;
        const bool yFirst = y.end + instance.setupBetween(y.job, x.job) <= x.start;
        if (!xFirst && !yFirst) {
          failures.push_back(at(x.job, x.k) + " and " + at(y.job, y.k) + " overlap on machine " + std::to_string(m));
        }
      }
    }
  }
  if (failures.empty() && makespanOf(schedule) != claimedMakespan) {
    failures.push_back("makespan claimed " + std::to_string(claimedMakespan) + ", the latest end is " +
                       std::to_string(makespanOf(schedule)));
  }
  return failures;
}

// The exact optimum by a depth-first search over dispatch orders: each step
// appends the next operation of one job to its machine, at the earliest
// time its job and its machine (with the setup from the machine's last
// operation) allow. Every choice of machine orders without a cycle is
// reached this way (dispatch in a topological order of the orders), and
// each is scheduled as early as those orders allow, so the least makespan
// found is the optimum. Without setups the search branches on the
// Giffler-Thompson conflict set only (the active schedules, among which an
// optimal one lies); with setups it branches on every job. A branch stops
// when a lower bound (a job's or a machine's remaining work from its ready
// time) reaches the best makespan found.
class ExactSolver {
public:
  explicit ExactSolver(const Instance& instance) : instance_(instance) {
    const auto jobs = static_cast<std::size_t>(instance.jobCount());
    next_.assign(jobs, 0);
    jobReady_.assign(jobs, 0);
    jobLeft_.assign(jobs, 0);
    machineReady_.assign(static_cast<std::size_t>(instance.machines), 0);
    machineLeft_.assign(static_cast<std::size_t>(instance.machines), 0);
    machineLast_.assign(static_cast<std::size_t>(instance.machines), -1);
    for (std::size_t j = 0; j < jobs; ++j) {
      jobReady_[j] = instance.releaseOf(static_cast<int>(j));
      for (const Operation& op : instance.jobs[j]) {
        jobLeft_[j] += op.duration;
        machineLeft_[static_cast<std::size_t>(op.machine)] += op.duration;
      }
    }
    best_ = std::numeric_limits<std::int64_t>::max();
    for (const auto& job : instance.jobs) remaining_ += static_cast<int>(job.size());
  }

  std::int64_t solve() {
    search(0);
    return best_;
  }
  std::int64_t nodes() const { return nodes_; }

private:
  std::int64_t earliestStart(int j) const {
    const Operation& op = instance_.jobs[static_cast<std::size_t>(j)][static_cast<std::size_t>(next_[static_cast<std::size_t>(j)])];
    const auto m = static_cast<std::size_t>(op.machine);
    const std::int64_t setup = machineLast_[m] < 0 ? 0 : instance_.setupBetween(machineLast_[m], j);
    return std::max(jobReady_[static_cast<std::size_t>(j)], machineReady_[m] + setup);
  }

  std::int64_t lowerBound(std::int64_t makespan) const {
    std::int64_t bound = makespan;
    for (std::size_t j = 0; j < jobReady_.size(); ++j) bound = std::max(bound, jobReady_[j] + jobLeft_[j]);
    for (std::size_t m = 0; m < machineReady_.size(); ++m) {
      if (machineLeft_[m] > 0) bound = std::max(bound, machineReady_[m] + machineLeft_[m]);
    }
    return bound;
  }

  void search(std::int64_t makespan) {
    ++nodes_;
    if (remaining_ == 0) {
      best_ = std::min(best_, makespan);
      return;
    }
    if (lowerBound(makespan) >= best_) return;
    const int jobs = instance_.jobCount();
    std::vector<int> choices;
    const auto hasNext = [&](int j) {
      return next_[static_cast<std::size_t>(j)] < static_cast<int>(instance_.jobs[static_cast<std::size_t>(j)].size());
    };
    if (instance_.setup.empty()) {
      int chosen = -1;
      std::int64_t chosenEnd = std::numeric_limits<std::int64_t>::max();
      for (int j = 0; j < jobs; ++j) {
        if (!hasNext(j)) continue;
        const std::int64_t e = earliestStart(j) + operationOf(j).duration;
        if (e < chosenEnd) {
          chosenEnd = e;
          chosen = j;
        }
      }
      const int machine = operationOf(chosen).machine;
      for (int j = 0; j < jobs; ++j) {
        if (hasNext(j) && operationOf(j).machine == machine && earliestStart(j) < chosenEnd) choices.push_back(j);
      }
    } else {
      for (int j = 0; j < jobs; ++j) {
        if (hasNext(j)) choices.push_back(j);
      }
    }
    for (const int j : choices) {
      const Operation op = operationOf(j);
      const auto m = static_cast<std::size_t>(op.machine);
      const auto ju = static_cast<std::size_t>(j);
      const std::int64_t s = earliestStart(j);
      const std::int64_t e = s + op.duration;
      const std::int64_t savedJobReady = jobReady_[ju];
      const std::int64_t savedMachineReady = machineReady_[m];
      const int savedLast = machineLast_[m];
      jobReady_[ju] = e;
      machineReady_[m] = e;
      machineLast_[m] = j;
      jobLeft_[ju] -= op.duration;
      machineLeft_[m] -= op.duration;
      ++next_[ju];
      --remaining_;
      search(std::max(makespan, e));
      ++remaining_;
      --next_[ju];
      machineLeft_[m] += op.duration;
      jobLeft_[ju] += op.duration;
      machineLast_[m] = savedLast;
      machineReady_[m] = savedMachineReady;
      jobReady_[ju] = savedJobReady;
    }
  }

  const Operation& operationOf(int j) const {
    return instance_.jobs[static_cast<std::size_t>(j)][static_cast<std::size_t>(next_[static_cast<std::size_t>(j)])];
  }

  const Instance& instance_;
  std::vector<int> next_;
  std::vector<std::int64_t> jobReady_;
  std::vector<std::int64_t> jobLeft_;
  std::vector<std::int64_t> machineReady_;
  std::vector<std::int64_t> machineLeft_;
  std::vector<int> machineLast_;
  int remaining_ = 0;
  std::int64_t best_ = 0;
  std::int64_t nodes_ = 0;
};

inline std::int64_t exactMakespan(const Instance& instance) { return ExactSolver(instance).solve(); }

// A second, plain oracle for tiny instances: every assignment of machine
// orders (a permutation per machine), each scheduled as early as its
// orders allow by longest paths; orders with a cycle are skipped.
inline std::int64_t makespanOverAllMachineOrders(const Instance& instance) {
  const int jobs = instance.jobCount();
  std::vector<std::vector<int>> onMachine(static_cast<std::size_t>(instance.machines));
  for (int j = 0; j < jobs; ++j) {
    for (const Operation& op : instance.jobs[static_cast<std::size_t>(j)]) {
      onMachine[static_cast<std::size_t>(op.machine)].push_back(j);
    }
  }
  for (auto& order : onMachine) std::sort(order.begin(), order.end());
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  const std::function<void(std::size_t)> enumerate = [&](std::size_t machine) {
    if (machine < onMachine.size()) {
      do {
        enumerate(machine + 1);
      } while (std::next_permutation(onMachine[machine].begin(), onMachine[machine].end()));
      return;
    }
    // Relax the start times until they settle; a cycle keeps them growing
    // past the horizon.
    std::vector<std::vector<std::int64_t>> start(static_cast<std::size_t>(jobs));
    for (int j = 0; j < jobs; ++j) {
      start[static_cast<std::size_t>(j)].assign(instance.jobs[static_cast<std::size_t>(j)].size(), 0);
      if (!start[static_cast<std::size_t>(j)].empty()) start[static_cast<std::size_t>(j)][0] = instance.releaseOf(j);
    }
    const auto positionOf = [&](int j, int m) {
      const auto& job = instance.jobs[static_cast<std::size_t>(j)];
      for (std::size_t k = 0; k < job.size(); ++k) {
        if (job[k].machine == m) return k;
      }
      return job.size();
    };
    const std::int64_t horizon = instance.horizon();
    for (bool changed = true; changed;) {
      changed = false;
      for (int j = 0; j < jobs; ++j) {
        const auto& job = instance.jobs[static_cast<std::size_t>(j)];
        for (std::size_t k = 1; k < job.size(); ++k) {
          const std::int64_t ready = start[static_cast<std::size_t>(j)][k - 1] + job[k - 1].duration;
          if (start[static_cast<std::size_t>(j)][k] < ready) {
            start[static_cast<std::size_t>(j)][k] = ready;
            changed = true;
          }
        }
      }
      for (int m = 0; m < instance.machines; ++m) {
        const auto& order = onMachine[static_cast<std::size_t>(m)];
        for (std::size_t p = 1; p < order.size(); ++p) {
          const int a = order[p - 1];
          const int b = order[p];
          const std::size_t ka = positionOf(a, m);
          const std::size_t kb = positionOf(b, m);
          const std::int64_t ready = start[static_cast<std::size_t>(a)][ka] +
                                     instance.jobs[static_cast<std::size_t>(a)][ka].duration +
                                     instance.setupBetween(a, b);
          if (start[static_cast<std::size_t>(b)][kb] < ready) {
            start[static_cast<std::size_t>(b)][kb] = ready;
            changed = true;
          }
        }
      }
      bool cyclic = false;
      for (const auto& starts : start) {
        for (const std::int64_t s : starts) cyclic = cyclic || s > horizon;
      }
      if (cyclic) return;
    }
    std::int64_t makespan = 0;
    for (int j = 0; j < jobs; ++j) {
      const auto& job = instance.jobs[static_cast<std::size_t>(j)];
      if (!job.empty()) makespan = std::max(makespan, start[static_cast<std::size_t>(j)].back() + job.back().duration);
    }
    best = std::min(best, makespan);
  };
  enumerate(0);
  return best;
}

// --- models through the C interface ------------------------------------------

enum class Formulation { Lists, Pairs, IfLoop, MaxLoop, PairsBooleanOrder, PairsMaxMin };
// How a job's precedence is written: end(a) <= start(b); start(b) >=
// end(a); end(a) - start(b) <= 0.
enum class PrecedenceForm { Leq, Geq, Difference };

inline const char* toString(Formulation f) {
  switch (f) {
    case Formulation::Lists: return "lists";
    case Formulation::Pairs: return "pairs";
    case Formulation::IfLoop: return "if loop";
    case Formulation::MaxLoop: return "max loop";
    case Formulation::PairsBooleanOrder: return "pairs by a boolean order";
    case Formulation::PairsMaxMin: return "pairs as max of starts >= min of ends";
  }
  return "";
}
inline const char* toString(PrecedenceForm f) {
  switch (f) {
    case PrecedenceForm::Leq: return "end <= start";
    case PrecedenceForm::Geq: return "start >= end";
    case PrecedenceForm::Difference: return "end - start <= 0";
  }
  return "";
}

// How the latest end of a set of ends is minimised.
enum class Makespan {
  Max,                 // max(ends)
  FloatAtLeast,        // a float decision x with x >= end for each end
  FloatEndsBelow,      // the same written end <= x
  FloatReadElsewhere,  // x >= end for each end, and x also read by x <= 3 * end(first)
};

inline const char* toString(Makespan f) {
  switch (f) {
    case Makespan::Max: return "max(ends)";
    case Makespan::FloatAtLeast: return "float x, x >= end";
    case Makespan::FloatEndsBelow: return "float x, end <= x";
    case Makespan::FloatReadElsewhere: return "float x, x >= end, x <= 3 * end";
  }
  return "";
}

// The objective's expression over `ends` in form `form`, its constraints
// stated; `horizon` bounds the float decision.
inline int writeMakespan(VnOptimizer* m, const std::vector<int>& ends, Makespan form, std::int64_t horizon) {
  if (form == Makespan::Max) return vn_create_expression_n(m, VN_OPERATOR_MAX, ends.data(), static_cast<int>(ends.size()));
  const int mk = vn_create_expression_2(m, VN_OPERATOR_FLOAT, vn_create_double_constant(m, 0),
                                        vn_create_double_constant(m, static_cast<double>(horizon)));
  for (const int e : ends) {
    vn_add_constraint(m, form == Makespan::FloatEndsBelow ? vn_create_expression_2(m, VN_OPERATOR_LEQ, e, mk)
                                                          : vn_create_expression_2(m, VN_OPERATOR_GEQ, mk, e));
  }
  if (form == Makespan::FloatReadElsewhere) {
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, mk,
                                                vn_create_expression_2(m, VN_OPERATOR_PROD, vn_create_int_constant(m, 3),
                                                                       ends.front())));
  }
  return mk;
}

// The model's expressions: the interval of each operation, the list of
// each machine (Lists and IfLoop) and the objective.
struct Built {
  std::vector<std::vector<int>> operations;
  std::vector<int> lists;
  int objective = -1;
};

namespace detail {

inline int precedence(VnOptimizer* o, int before, int after, PrecedenceForm form) {
  const int e = vn_create_expression_1(o, VN_OPERATOR_END, before);
  const int s = vn_create_expression_1(o, VN_OPERATOR_START, after);
  switch (form) {
    case PrecedenceForm::Leq: return vn_create_expression_2(o, VN_OPERATOR_LEQ, e, s);
    case PrecedenceForm::Geq: return vn_create_expression_2(o, VN_OPERATOR_GEQ, s, e);
    case PrecedenceForm::Difference:
      return vn_create_expression_2(o, VN_OPERATOR_LEQ, vn_create_expression_2(o, VN_OPERATOR_SUB, e, s),
                                    vn_create_int_constant(o, 0));
  }
  return -1;
}

// Operations a and b of one machine kept apart in the pairwise form of
// `formulation` (Pairs, PairsBooleanOrder or PairsMaxMin), with the setup
// `ab` when a goes first and `ba` when b does (PairsMaxMin states none).
inline int apart(VnOptimizer* o, int a, int b, std::int64_t ab, std::int64_t ba, Formulation formulation) {
  const auto before = [&](int x, int y, std::int64_t setup) {
    int e = vn_create_expression_1(o, VN_OPERATOR_END, x);
    if (setup != 0) e = vn_create_expression_2(o, VN_OPERATOR_SUM, e, vn_create_int_constant(o, setup));
    return vn_create_expression_2(o, VN_OPERATOR_LEQ, e, vn_create_expression_1(o, VN_OPERATOR_START, y));
  };
  if (formulation == Formulation::PairsBooleanOrder) {
    return vn_create_expression_3(o, VN_OPERATOR_IF, vn_create_expression(o, VN_OPERATOR_BOOL), before(a, b, ab),
                                  before(b, a, ba));
  }
  if (formulation == Formulation::PairsMaxMin) {
    const int starts = vn_create_expression_2(o, VN_OPERATOR_MAX, vn_create_expression_1(o, VN_OPERATOR_START, a),
                                              vn_create_expression_1(o, VN_OPERATOR_START, b));
    const int ends = vn_create_expression_2(o, VN_OPERATOR_MIN, vn_create_expression_1(o, VN_OPERATOR_END, a),
                                            vn_create_expression_1(o, VN_OPERATOR_END, b));
    return vn_create_expression_2(o, VN_OPERATOR_GEQ, starts, ends);
  }
  return vn_create_expression_2(o, VN_OPERATOR_OR, before(a, b, ab), before(b, a, ba));
}

inline bool pairwise(Formulation f) {
  return f == Formulation::Pairs || f == Formulation::PairsBooleanOrder || f == Formulation::PairsMaxMin;
}

// The list loop of one machine over the intervals `ops` whose jobs are
// `jobsOf` (the setup matrix is read by the elements' jobs), its body in
// the shape of `formulation`.
inline int listLoop(VnOptimizer* o, const Instance& instance, const std::vector<int>& ops,
                    const std::vector<int>& jobsOf, Formulation formulation, int list) {
  const int array = vn_create_expression_n(o, VN_OPERATOR_ARRAY, ops.data(), static_cast<int>(ops.size()));
  int setup = -1;
  const std::int64_t uniform = instance.uniformSetup();
  if (!instance.setup.empty() && uniform < 0) {
    std::vector<int> rows;
    for (const int a : jobsOf) {
      std::vector<std::int64_t> row;
      for (const int b : jobsOf) row.push_back(instance.setupBetween(a, b));
      rows.push_back(vn_create_int_const_array(o, row.data(), static_cast<int>(row.size())));
    }
    setup = vn_create_expression_n(o, VN_OPERATOR_ARRAY, rows.data(), static_cast<int>(rows.size()));
  }
  const int i = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
  const int previous = vn_create_expression_2(
      o, VN_OPERATOR_AT, list, vn_create_expression_2(o, VN_OPERATOR_SUB, i, vn_create_int_constant(o, 1)));
  const int current = vn_create_expression_2(o, VN_OPERATOR_AT, list, i);
  int before = vn_create_expression_1(o, VN_OPERATOR_END, vn_create_expression_2(o, VN_OPERATOR_AT, array, previous));
  if (setup >= 0) {
    const int delay = vn_create_expression_2(o, VN_OPERATOR_AT, vn_create_expression_2(o, VN_OPERATOR_AT, setup, previous),
                                             current);
    before = vn_create_expression_2(o, VN_OPERATOR_SUM, before, delay);
  } else if (uniform > 0) {
    before = vn_create_expression_2(o, VN_OPERATOR_SUM, before, vn_create_int_constant(o, uniform));
  }
  const int after = vn_create_expression_1(o, VN_OPERATOR_START, vn_create_expression_2(o, VN_OPERATOR_AT, array, current));
  int body = -1;
  if (formulation == Formulation::Lists) {
    body = vn_create_expression_2(o, VN_OPERATOR_LEQ, before, after);
  } else if (formulation == Formulation::MaxLoop) {
    body = vn_create_expression_2(o, VN_OPERATOR_EQ, vn_create_expression_2(o, VN_OPERATOR_MAX, before, after), after);
  } else {
    const int holds = vn_create_expression_3(o, VN_OPERATOR_IF, vn_create_expression_2(o, VN_OPERATOR_GEQ, after, before),
                                             vn_create_int_constant(o, 1), vn_create_int_constant(o, 0));
    body = vn_create_expression_2(o, VN_OPERATOR_EQ, holds, vn_create_int_constant(o, 1));
  }
  const int lambda = vn_create_expression_2(o, VN_OPERATOR_LAMBDA_FUNCTION, i, body);
  const int range = vn_create_expression_2(o, VN_OPERATOR_RANGE, vn_create_int_constant(o, 1),
                                           vn_create_expression_1(o, VN_OPERATOR_COUNT, list));
  return vn_create_expression_2(o, VN_OPERATOR_AND, range, lambda);
}

}  // namespace detail

// Builds the instance into `o` (state Modeling) and returns its
// expressions. The objective is added as a minimisation.
inline Built build(VnOptimizer* o, const Instance& instance, Formulation formulation,
                   PrecedenceForm precedence = PrecedenceForm::Leq, Makespan makespan = Makespan::Max) {
  Built built;
  const int zero = vn_create_int_constant(o, 0);
  const int horizon = vn_create_int_constant(o, instance.horizon());
  std::vector<std::vector<int>> onMachine(static_cast<std::size_t>(instance.machines));
  std::vector<std::vector<int>> jobsOnMachine(static_cast<std::size_t>(instance.machines));
  for (int j = 0; j < instance.jobCount(); ++j) {
    std::vector<int> ops;
    for (const Operation& op : instance.jobs[static_cast<std::size_t>(j)]) {
      const int t = vn_create_expression_2(o, VN_OPERATOR_INTERVAL, zero, horizon);
      vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_EQ, vn_create_expression_1(o, VN_OPERATOR_LENGTH, t),
                                                  vn_create_int_constant(o, op.duration)));
      onMachine[static_cast<std::size_t>(op.machine)].push_back(t);
      jobsOnMachine[static_cast<std::size_t>(op.machine)].push_back(j);
      ops.push_back(t);
    }
    for (std::size_t k = 1; k < ops.size(); ++k) vn_add_constraint(o, detail::precedence(o, ops[k - 1], ops[k], precedence));
    if (instance.releaseOf(j) > 0 && !ops.empty()) {
      vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_GT, vn_create_expression_1(o, VN_OPERATOR_START, ops[0]),
                                                  vn_create_int_constant(o, instance.releaseOf(j) - 1)));
    }
    built.operations.push_back(std::move(ops));
  }
  for (std::size_t m = 0; m < onMachine.size(); ++m) {
    const std::vector<int>& ops = onMachine[m];
    if (ops.size() < 2) continue;
    if (detail::pairwise(formulation)) {
      for (std::size_t a = 0; a < ops.size(); ++a) {
        for (std::size_t b = a + 1; b < ops.size(); ++b) {
          const int ja = jobsOnMachine[m][a];
          const int jb = jobsOnMachine[m][b];
          vn_add_constraint(o, detail::apart(o, ops[a], ops[b], instance.setupBetween(ja, jb),
                                             instance.setupBetween(jb, ja), formulation));
        }
      }
      continue;
    }
    const int list = vn_create_expression_1(o, VN_OPERATOR_LIST, vn_create_int_constant(o, static_cast<std::int64_t>(ops.size())));
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_EQ, vn_create_expression_1(o, VN_OPERATOR_COUNT, list),
                                                vn_create_int_constant(o, static_cast<std::int64_t>(ops.size()))));
    vn_add_constraint(o, detail::listLoop(o, instance, ops, jobsOnMachine[m], formulation, list));
    built.lists.push_back(list);
  }
  std::vector<int> lastEnds;
  for (const auto& ops : built.operations) {
    if (!ops.empty()) lastEnds.push_back(vn_create_expression_1(o, VN_OPERATOR_END, ops.back()));
  }
  built.objective = writeMakespan(o, lastEnds, makespan, instance.horizon());
  vn_add_objective(o, built.objective, VN_OBJECTIVE_MINIMIZE);
  return built;
}

// The parameters of a solve by the scheduling engine alone (the local
// search and the mixed-integer search off) on two threads with a fixed
// seed, under a time limit in seconds.
inline void useSchedulingEngineOnly(VnAttributes* params, int timeLimit) {
  vn_attrs_set_int(params, "ls", 0);
  vn_attrs_set_int(params, "minlp", 0);
  vn_attrs_set_int(params, "scheduling", 1);
  vn_attrs_set_int(params, "timeLimit", timeLimit);
  vn_attrs_set_int(params, "nbThreads", 2);
  vn_attrs_set_int(params, "seed", 1);
}

// The schedule a solution holds.
inline Schedule read(VnSolution* solution, const Built& built) {
  Schedule schedule;
  for (const auto& ops : built.operations) {
    std::vector<std::int64_t> starts;
    std::vector<std::int64_t> ends;
    for (const int t : ops) {
      const VnInterval v = vn_solution_interval_value(solution, t);
      starts.push_back(v.start);
      ends.push_back(v.end);
    }
    schedule.start.push_back(std::move(starts));
    schedule.end.push_back(std::move(ends));
  }
  return schedule;
}

// The best solution of a solve of `instance`: its status, and with a
// schedule its makespan, the objective bound and what the schedule breaks;
// the wall time of the solve when it was timed.
struct BestSolution {
  VnSolutionStatus status = VN_SOLUTION_STATUS_INCONSISTENT;
  std::int64_t makespan = -1;
  std::int64_t bound = -1;
  std::vector<std::string> failures;
  double seconds = 0;
  bool hasSchedule() const { return status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL; }
  bool optimal() const { return status == VN_SOLUTION_STATUS_OPTIMAL; }
  // "no schedule", "invalid schedule: <first failure>" or nothing.
  std::string note() const {
    if (!hasSchedule()) return "no schedule";
    return failures.empty() ? std::string() : "invalid schedule: " + failures.front();
  }
};

inline BestSolution readBest(VnOptimizer* o, const Instance& instance, const Built& built) {
  BestSolution best;
  VnSolution* solution = vn_best_solution(o);
  best.status = vn_solution_status(solution);
  if (!best.hasSchedule()) return best;
  best.makespan = vn_solution_int_value(solution, built.objective);
  best.bound = vn_solution_int_objective_bound(solution, 0);
  best.failures = checkSchedule(instance, read(solution, built), best.makespan);
  return best;
}

// Solves the closed model, timed from the call, and reads its best solution.
inline BestSolution solveTimed(VnOptimizer* o, const Instance& instance, const Built& built) {
  const auto begin = std::chrono::steady_clock::now();
  vn_solve(o);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  BestSolution best = readBest(o, instance, built);
  best.seconds = seconds;
  return best;
}

// The known instances, embedded (OR-Library text form) so that the tests
// need no file beside the binary. ft06: 6 jobs on 6 machines, optimum 55.
inline constexpr const char* kFt06 =
    "6 6\n"
    "2 1 0 3 1 6 3 7 5 3 4 6\n"
    "1 8 2 5 4 10 5 10 0 10 3 4\n"
    "2 5 3 4 5 8 0 9 1 1 4 7\n"
    "1 5 0 5 2 5 3 3 4 8 5 9\n"
    "2 9 1 3 4 5 5 4 0 3 3 1\n"
    "1 3 3 3 5 9 0 10 4 4 2 1\n";

// la01: 10 jobs on 5 machines, optimum 666.
inline constexpr const char* kLa01 =
    "10 5\n"
    "1 21 0 53 4 95 3 55 2 34\n"
    "0 21 3 52 4 16 2 26 1 71\n"
    "3 39 4 98 1 42 2 31 0 12\n"
    "1 77 0 55 4 79 2 66 3 77\n"
    "0 83 3 34 2 64 1 19 4 37\n"
    "1 54 2 43 4 79 0 92 3 62\n"
    "3 69 4 77 1 87 2 87 0 93\n"
    "2 38 0 60 1 41 3 24 4 83\n"
    "3 17 1 49 4 25 0 44 2 98\n"
    "4 77 3 79 2 43 1 75 0 96\n";

// ft10: 10 jobs on 10 machines, optimum 930.
inline constexpr const char* kFt10 =
    "10 10\n"
    "0 29 1 78 2 9 3 36 4 49 5 11 6 62 7 56 8 44 9 21\n"
    "0 43 2 90 4 75 9 11 3 69 1 28 6 46 5 46 7 72 8 30\n"
    "1 91 0 85 3 39 2 74 8 90 5 10 7 12 6 89 9 45 4 33\n"
    "1 81 2 95 0 71 4 99 6 9 8 52 7 85 3 98 9 22 5 43\n"
    "2 14 0 6 1 22 5 61 3 26 4 69 8 21 7 49 9 72 6 53\n"
    "2 84 1 2 5 52 3 95 8 48 9 72 0 47 6 65 4 6 7 25\n"
    "1 46 0 37 3 61 2 13 6 32 5 21 9 32 8 89 7 30 4 55\n"
    "2 31 0 86 1 46 5 74 4 32 6 88 8 19 9 48 7 36 3 79\n"
    "0 76 1 69 3 76 5 51 2 85 9 11 6 40 7 89 4 26 8 74\n"
    "1 85 0 13 2 61 6 7 8 64 9 76 5 47 3 52 4 90 7 45\n";

}  // namespace vorlan::test::jobshop_models
