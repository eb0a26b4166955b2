// Helpers of the tests that solve scheduling models through the C interface
// with the scheduling engine alone: the solve's settings with its log
// captured, counting words of the log, the check that a model is detected
// with nothing lifted and reaches the least cost an enumeration gives, and
// the pieces of flexible job-shop
// models (machine lists, durations per machine, optional intervals per
// eligible machine, job chains) with the least makespan a search over them
// gives, and reading their solutions back.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test::scheduling_solve {

// A log writer appending to the std::string at `data`.
inline void appendToLog(VnOptimizer*, const char* text, int length, void* data) {
  static_cast<std::string*>(data)->append(text, static_cast<std::size_t>(length));
}

// How often `word` stands in `text`, the occurrences not overlapping.
inline std::size_t countOf(const std::string& text, const std::string& word) {
  std::size_t n = 0;
  for (std::size_t p = text.find(word); p != std::string::npos; p = text.find(word, p + word.size())) ++n;
  return n;
}

// The settings of a solve by the scheduling engine alone (no local search,
// no MINLP engine).
struct SchedulingOnly {
  int verbosity = 2;                    // schedulingVerbosity; level 2 names every lifted node
  int detectionVerbosity = -1;          // schedulingDetectionVerbosity; the default when negative
  int threads = 1;                      // nbThreads; the default when 0
  int timeLimit = 20;                   // seconds
  bool advancedStats = true;            // advancedStatsEnabled; the default when false
  const char* debugVariable = nullptr;  // when this environment variable is set: verbosity 4, detection 3
};

// Sets the parameters of `m` to `settings` and appends its log to `log`.
inline void setSchedulingOnly(VnOptimizer* m, std::string& log, const SchedulingOnly& settings) {
  VnAttributes* params = vn_params(m);
  vn_attrs_set_int(params, "ls", 0);
  vn_attrs_set_int(params, "minlp", 0);
  vn_attrs_set_int(params, "scheduling", 1);
  vn_attrs_set_int(params, "schedulingVerbosity", settings.verbosity);
  if (settings.detectionVerbosity >= 0) vn_attrs_set_int(params, "schedulingDetectionVerbosity", settings.detectionVerbosity);
  if (settings.threads > 0) vn_attrs_set_int(params, "nbThreads", settings.threads);
  if (settings.debugVariable != nullptr && std::getenv(settings.debugVariable) != nullptr) {
    vn_attrs_set_int(params, "schedulingVerbosity", 4);
    vn_attrs_set_int(params, "schedulingDetectionVerbosity", 3);
  }
  vn_attrs_set_int(params, "timeLimit", settings.timeLimit);
  if (settings.advancedStats) vn_attrs_set_bool(params, "advancedStatsEnabled", true);
  vn_set_log_writer(m, appendToLog, &log, 0);
}

// Sets `m` to solve with the scheduling engine alone on one thread within
// `timeLimit` seconds, the detection log at level 3, and appends its log
// to `log`.
inline void setSchedulingDetectionLog(VnOptimizer* m, std::string& log, int timeLimit) {
  VnAttributes* params = vn_params(m);
  vn_attrs_set_int(params, "ls", 0);
  vn_attrs_set_int(params, "minlp", 0);
  vn_attrs_set_int(params, "scheduling", 1);
  vn_attrs_set_int(params, "nbThreads", 1);
  vn_attrs_set_int(params, "timeLimit", timeLimit);
  vn_attrs_set_int(params, "schedulingDetectionVerbosity", 3);
  vn_set_log_writer(m, appendToLog, &log, 0);
}

// The constant matrix of `rows` (square or not), a constant array a row.
inline int constantMatrix(VnOptimizer* m, const std::vector<std::vector<std::int64_t>>& rows) {
  std::vector<int> arrays;
  for (const std::vector<std::int64_t>& row : rows)
    arrays.push_back(vn_create_int_const_array(m, row.data(), static_cast<int>(row.size())));
  return vn_create_expression_n(m, VN_OPERATOR_ARRAY, arrays.data(), static_cast<int>(arrays.size()));
}

// Whether a solve returned a solution.
inline bool hasSolution(VnSolutionStatus status) {
  return status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL;
}

// How many nodes the scheduling engine lifted in the solve of `m`.
inline std::int64_t liftedNodes(VnOptimizer* m) { return vn_attrs_get_llong(vn_stats(m), "scheduling0.model.liftedNodes"); }

// A fixture whose optimizers solve with the scheduling engine alone under
// `settings_` (a derived fixture's constructor changes them), their log in
// `log_`.
class SchedulingOnlyTest : public ApiTest {
 protected:
  OptimizerPtr schedulingOnly() {
    OptimizerPtr o = createOptimizer();
    setSchedulingOnly(o.get(), log_, settings_);
    return o;
  }

  // Closes and solves `m`, expecting no error; its best solution.
  static VnSolution* closeAndSolve(VnOptimizer* m) {
    vn_close(m);
    vn_solve(m);
    expectNoError();
    return vn_best_solution(m);
  }

  // What a solve gives: the optimizer (alive while its solution and
  // statistics are read), its best solution and the solution's status.
  struct Solved {
    OptimizerPtr optimizer;
    VnSolution* solution = nullptr;
    VnSolutionStatus status = VN_SOLUTION_STATUS_INCONSISTENT;
  };

  // log_ emptied, an optimizer of schedulingOnly() on which `build(m)`
  // states the model, closed and solved.
  template <class Build>
  Solved solveModel(Build build) {
    log_.clear();
    Solved s;
    s.optimizer = schedulingOnly();
    build(s.optimizer.get());
    s.solution = closeAndSolve(s.optimizer.get());
    s.status = vn_solution_status(s.solution);
    return s;
  }

  // Closes and solves `m`, expecting no error, its log written to stderr
  // first when the environment sets settings_.debugVariable; checks that
  // the model is detected with nothing lifted. Its best solution, or null
  // when the log says no model was detected.
  VnSolution* solveDetectedUnlifted(VnOptimizer* m) {
    vn_close(m);
    vn_solve(m);
    expectNoError();
    if (settings_.debugVariable != nullptr && std::getenv(settings_.debugVariable) != nullptr) std::fputs(log_.c_str(), stderr);
    const std::size_t detected = log_.find("Scheduling model detected");
    EXPECT_NE(detected, std::string::npos) << log_;
    if (detected == std::string::npos) return nullptr;
    const std::string line = log_.substr(detected, log_.find('\n', detected) - detected);
    EXPECT_EQ(line.find("(lifted:"), std::string::npos) << line;
    EXPECT_EQ(log_.find("Lifting node"), std::string::npos) << log_;
    return vn_best_solution(m);
  }

  // What a cost model's solve must reach: the enumerated least cost, or
  // that cost proven optimal.
  enum class Optimum { Reached, Proven };

  // Cost models checked against an enumeration: `rounds` instances drawn
  // by `next()`, each with text() and best() (the least total cost an
  // enumeration gives), each solved by solveDetectedUnlifted from an
  // emptied log once `build(m, inst)` stated its model and returned the
  // total cost. Each solve gives a solution whose total is best() within
  // a relative 1e-9; with Optimum::Proven, within a relative 1e-6, never
  // below best(), and proven optimal.
  template <class Next, class Build>
  void expectEnumeratedOptimum(int rounds, Next next, Build build, Optimum optimum) {
    for (int round = 0; round < rounds; ++round) {
      const auto inst = next();
      SCOPED_TRACE("round " + std::to_string(round) + ": " + inst.text());
      log_.clear();
      OptimizerPtr o = schedulingOnly();
      const int total = build(o.get(), inst);
      VnSolution* solution = solveDetectedUnlifted(o.get());
      ASSERT_NE(solution, nullptr);
      const VnSolutionStatus status = vn_solution_status(solution);
      ASSERT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << log_;
      const double expected = inst.best();
      if (optimum == Optimum::Reached) {
        EXPECT_NEAR(vn_solution_double_value(solution, total), expected, 1e-9 * std::max(1.0, std::fabs(expected))) << log_;
        continue;
      }
      const double value = vn_solution_double_value(solution, total);
      const double tolerance = 1e-6 * std::max(1.0, std::fabs(expected));
      // Never a value below the optimum; the complete search reaches the
      // optimum and proves it well within the limit.
      EXPECT_GE(value, expected - tolerance) << log_;
      EXPECT_EQ(status, VN_SOLUTION_STATUS_OPTIMAL) << log_;
      EXPECT_NEAR(value, expected, tolerance) << log_;
    }
  }

  // The log so far, written to stderr first when the environment sets
  // settings_.debugVariable; log_ is left empty.
  std::string takeLog() {
    if (settings_.debugVariable != nullptr && std::getenv(settings_.debugVariable) != nullptr) std::fputs(log_.c_str(), stderr);
    std::string log = std::move(log_);
    log_.clear();
    return log;
  }

  SchedulingOnly settings_;
  std::string log_;
};

// The values of the list `list` in `solution`, in order.
inline std::vector<int> listValue(VnSolution* solution, int list) {
  VnCollection* c = vn_solution_collection_value(solution, list);
  std::vector<int> values;
  for (int p = 0; p < vn_collection_count(c); ++p) values.push_back(static_cast<int>(vn_collection_get(c, p)));
  return values;
}

// Lists of values written "[ a b ] [ c ] ".
template <class Lists>
std::string listsOf(const Lists& lists) {
  std::ostringstream out;
  for (const auto& seq : lists) {
    out << "[";
    for (const int op : seq) out << " " << op;
    out << " ] ";
  }
  return out.str();
}

// "op 3: 4 0 7", the durations of operation `op` per machine.
template <class Row>
std::string durationRow(int op, const Row& row) {
  std::ostringstream out;
  out << "op " << op << ":";
  for (const std::int64_t d : row) out << " " << d;
  return out.str();
}

// The durations of every operation per machine, a line each.
template <class Durations>
std::string durationTable(const Durations& durations) {
  std::string out;
  for (std::size_t i = 0; i < durations.size(); ++i) out += durationRow(static_cast<int>(i), durations[i]) + "\n";
  return out;
}

// The sum over the operations of their longest duration.
template <class Durations>
std::int64_t horizonOf(const Durations& durations) {
  std::int64_t horizon = 0;
  for (const auto& row : durations) horizon += *std::max_element(row.begin(), row.end());
  return horizon;
}

// Consecutive items of `list` do not overlap: and(range(1, count(list)),
// i => end(items[list[i - 1]]) <= start(items[list[i]])), `items` an array
// expression.
inline void addListSequence(VnOptimizer* m, int items, int list) {
  const int count = vn_create_expression_1(m, VN_OPERATOR_COUNT, list);
  const int i = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
  const int previous =
      vn_create_expression_2(m, VN_OPERATOR_AT, list, vn_create_expression_2(m, VN_OPERATOR_SUM, i, vn_create_int_constant(m, -1)));
  const int next = vn_create_expression_2(m, VN_OPERATOR_AT, list, i);
  const int body = vn_create_expression_2(
      m, VN_OPERATOR_LEQ, vn_create_expression_1(m, VN_OPERATOR_END, vn_create_expression_2(m, VN_OPERATOR_AT, items, previous)),
      vn_create_expression_1(m, VN_OPERATOR_START, vn_create_expression_2(m, VN_OPERATOR_AT, items, next)));
  vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_AND,
                                              vn_create_expression_2(m, VN_OPERATOR_RANGE, vn_create_int_constant(m, 1), count),
                                              vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, i, body)));
}

// Item `index` (the interval `item`) may not be in `list` when its duration
// there is 0, and lasts `duration` when it is; returns contains(list, index).
inline int addDurationOn(VnOptimizer* m, int list, int item, int index, std::int64_t duration) {
  const int holds = vn_create_expression_2(m, VN_OPERATOR_CONTAINS, list, vn_create_int_constant(m, index));
  if (duration == 0) {
    vn_add_constraint(m, vn_create_expression_1(m, VN_OPERATOR_NOT, holds));
  } else {
    const int length = vn_create_expression_1(m, VN_OPERATOR_LENGTH, item);
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, holds,
                                                vn_create_expression_2(m, VN_OPERATOR_EQ, length, vn_create_int_constant(m, duration))));
  }
  return holds;
}

// Intervals and the machine lists over them.
struct MachineLists {
  std::vector<int> ops;  // the intervals
  int array = -1;        // the array of the intervals
  std::vector<int> lists;
};

// `count` intervals in [0, horizon], their array, and `machines` lists of
// them whose consecutive items do not overlap.
inline MachineLists addMachineLists(VnOptimizer* m, int count, int machines, std::int64_t horizon) {
  MachineLists l;
  for (int i = 0; i < count; ++i) {
    l.ops.push_back(vn_create_expression_2(m, VN_OPERATOR_INTERVAL, vn_create_int_constant(m, 0), vn_create_int_constant(m, horizon)));
  }
  l.array = vn_create_expression_n(m, VN_OPERATOR_ARRAY, l.ops.data(), count);
  for (int k = 0; k < machines; ++k) {
    const int list = vn_create_expression_1(m, VN_OPERATOR_LIST, vn_create_int_constant(m, count));
    l.lists.push_back(list);
    addListSequence(m, l.array, list);
  }
  return l;
}

// Each item lasts durations[item][k] on the machine k whose list holds it,
// and is not in the lists of the machines where that is 0.
template <class Durations>
void addDurationsOn(VnOptimizer* m, const MachineLists& l, const Durations& durations) {
  for (std::size_t i = 0; i < l.ops.size(); ++i) {
    for (std::size_t k = 0; k < l.lists.size(); ++k) addDurationOn(m, l.lists[k], l.ops[i], static_cast<int>(i), durations[i][k]);
  }
}

// A flexible shop: an interval in [0, horizon] per operation, a list per
// machine, consecutive operations of a list apart, an operation lasting
// its duration on the machine whose list holds it, the lists a partition
// of the operations.
template <class Durations>
MachineLists addFlexibleMachines(VnOptimizer* m, const Durations& durations, std::int64_t horizon) {
  const int machines = static_cast<int>(durations.empty() ? 0 : durations[0].size());
  MachineLists l = addMachineLists(m, static_cast<int>(durations.size()), machines, horizon);
  addDurationsOn(m, l, durations);
  vn_add_constraint(m, vn_create_expression_n(m, VN_OPERATOR_PARTITION, l.lists.data(), machines));
  return l;
}

// iif(presence(x), then, 1): holds when x is absent, reads x only when
// present.
inline int whenPresent(VnOptimizer* m, int x, int then) {
  return vn_create_expression_3(m, VN_OPERATOR_IF, vn_create_expression_1(m, VN_OPERATOR_PRESENCE, x), then, vn_create_int_constant(m, 1));
}

// iif(presence(p) and presence(q), end(p) <= start(q) or end(q) <= start(p), 1):
// two optional intervals apart when both are present.
inline void addApartWhenBothPresent(VnOptimizer* m, int p, int q) {
  const int both = vn_create_expression_2(m, VN_OPERATOR_AND, vn_create_expression_1(m, VN_OPERATOR_PRESENCE, p),
                                          vn_create_expression_1(m, VN_OPERATOR_PRESENCE, q));
  const int apart = vn_create_expression_2(
      m, VN_OPERATOR_OR,
      vn_create_expression_2(m, VN_OPERATOR_LEQ, vn_create_expression_1(m, VN_OPERATOR_END, p),
                             vn_create_expression_1(m, VN_OPERATOR_START, q)),
      vn_create_expression_2(m, VN_OPERATOR_LEQ, vn_create_expression_1(m, VN_OPERATOR_END, q),
                             vn_create_expression_1(m, VN_OPERATOR_START, p)));
  vn_add_constraint(m, vn_create_expression_3(m, VN_OPERATOR_IF, both, apart, vn_create_int_constant(m, 1)));
}

// Operations with an optional interval per eligible machine, no lists.
struct Alternatives {
  std::vector<int> ops;
  std::vector<std::vector<int>> onMachine;  // [op][machine], -1 where not eligible
};

// An interval in [0, horizon] per operation and an optional one y(i, k)
// per machine k where durations[i][k] > 0, equal to operation i and
// lasting durations[i][k] when present, exactly one y(i, .) present, and
// two present intervals of one machine apart.
template <class Durations>
Alternatives addAlternatives(VnOptimizer* m, const Durations& durations, std::int64_t horizon) {
  const std::size_t machines = durations.empty() ? 0 : durations[0].size();
  Alternatives a;
  for (std::size_t i = 0; i < durations.size(); ++i) {
    const int op = vn_create_expression_2(m, VN_OPERATOR_INTERVAL, vn_create_int_constant(m, 0), vn_create_int_constant(m, horizon));
    a.ops.push_back(op);
    a.onMachine.emplace_back(machines, -1);
    std::vector<int> presences;
    for (std::size_t k = 0; k < machines; ++k) {
      const std::int64_t d = durations[i][k];
      if (d == 0) continue;
      const int y =
          vn_create_expression_2(m, VN_OPERATOR_OPTIONAL_INTERVAL, vn_create_int_constant(m, 0), vn_create_int_constant(m, horizon));
      a.onMachine.back()[k] = y;
      vn_add_constraint(m, whenPresent(m, y, vn_create_expression_2(m, VN_OPERATOR_EQ, y, op)));
      vn_add_constraint(m, whenPresent(m, y, vn_create_expression_2(m, VN_OPERATOR_EQ, vn_create_expression_1(m, VN_OPERATOR_LENGTH, y),
                                                                    vn_create_int_constant(m, d))));
      presences.push_back(vn_create_expression_1(m, VN_OPERATOR_PRESENCE, y));
    }
    const int sum = vn_create_expression_n(m, VN_OPERATOR_SUM, presences.data(), static_cast<int>(presences.size()));
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, sum, vn_create_int_constant(m, 1)));
  }
  for (std::size_t k = 0; k < machines; ++k) {
    for (std::size_t i = 0; i < durations.size(); ++i) {
      const int p = a.onMachine[i][k];
      if (p < 0) continue;
      for (std::size_t j = i + 1; j < durations.size(); ++j) {
        const int q = a.onMachine[j][k];
        if (q < 0) continue;
        addApartWhenBothPresent(m, p, q);
      }
    }
  }
  return a;
}

// Two operations that a schedule runs on one machine do not overlap;
// machine[i] is the machine of operation i, runs[i] its interval.
template <class Runs, class Machines>
void expectApartOnMachines(const Runs& runs, const Machines& machine) {
  for (std::size_t i = 0; i < runs.size(); ++i) {
    for (std::size_t j = i + 1; j < runs.size(); ++j) {
      if (machine[i] != machine[j]) continue;
      const VnInterval& p = runs[i];
      const VnInterval& q = runs[j];
      EXPECT_TRUE(p.end <= q.start || q.end <= p.start) << i << " and " << j << " overlap";
    }
  }
}

// The operations of each of `jobs` jobs, `steps` consecutive ones of `ops`
// each, run in order; with `lastEnds`, the end of each job's last operation
// is appended to it.
inline void addJobChains(VnOptimizer* m, const std::vector<int>& ops, int jobs, int steps, std::vector<int>* lastEnds = nullptr) {
  for (int j = 0; j < jobs; ++j) {
    for (int s = 0; s + 1 < steps; ++s) {
      const int a = ops[static_cast<std::size_t>(j * steps + s)];
      const int c = ops[static_cast<std::size_t>(j * steps + s + 1)];
      vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, vn_create_expression_1(m, VN_OPERATOR_END, a),
                                                  vn_create_expression_1(m, VN_OPERATOR_START, c)));
    }
    if (lastEnds != nullptr) {
      lastEnds->push_back(vn_create_expression_1(m, VN_OPERATOR_END, ops[static_cast<std::size_t>(j * steps + steps - 1)]));
    }
  }
}

// The job chains and the makespan, max of the jobs' last ends, minimised;
// returns the makespan.
inline int addJobsAndMakespan(VnOptimizer* m, const std::vector<int>& ops, int jobs, int steps) {
  std::vector<int> lastEnds;
  addJobChains(m, ops, jobs, steps, &lastEnds);
  const int makespan = vn_create_expression_n(m, VN_OPERATOR_MAX, lastEnds.data(), jobs);
  vn_add_objective(m, makespan, VN_OBJECTIVE_MINIMIZE);
  return makespan;
}

// The makespan, the max of the intervals' ends, minimised; returns it.
template <class Intervals>
int addMakespan(VnOptimizer* m, const Intervals& intervals) {
  std::vector<int> ends;
  for (const int a : intervals) ends.push_back(vn_create_expression_1(m, VN_OPERATOR_END, a));
  const int makespan = vn_create_expression_n(m, VN_OPERATOR_MAX, ends.data(), static_cast<int>(ends.size()));
  vn_add_objective(m, makespan, VN_OBJECTIVE_MINIMIZE);
  return makespan;
}

// Draws durations[op][machine] in [1, 9], every machine eligible for
// every operation.
template <class Durations>
void drawEveryDuration(Durations& durations, std::mt19937& draw) {
  std::uniform_int_distribution<std::int64_t> duration(1, 9);
  for (auto& row : durations) {
    for (auto& d : row) d = duration(draw);
  }
}

// Draws durations[op][machine]: each operation eligible on two or three
// machines taken at random (0 on the others), for a duration in [1, 9].
template <std::size_t Machines, std::size_t Ops>
void drawDurations(std::array<std::array<std::int64_t, Machines>, Ops>& durations, std::mt19937& draw) {
  std::uniform_int_distribution<int> count(2, 3);
  std::uniform_int_distribution<std::int64_t> duration(1, 9);
  for (auto& row : durations) {
    std::array<int, Machines> machines{};
    std::iota(machines.begin(), machines.end(), 0);
    std::shuffle(machines.begin(), machines.end(), draw);
    const int eligible = count(draw);
    for (int e = 0; e < eligible; ++e) row[static_cast<std::size_t>(machines[static_cast<std::size_t>(e)])] = duration(draw);
  }
}

// The least makespan of a flexible job-shop of `jobs` jobs of `steps`
// operations each, operation j * steps + s being step s of job j, with
// durations[op][machine] 0 where the machine is not eligible; the largest
// std::int64_t when no schedule fits. `start(op, k, t)` is the earliest
// start of op on machine k when the machine and the job are free from t
// (t itself when nothing else holds it), or -1 when op may not start on k
// then.
// Appending the operations in the order of their starts in an optimal
// schedule, each as early as its machine, its job and `start` allow, never
// starts one later: a search over the appending orders and machines, cut
// by a bound (each job's remaining work on its fastest machines), finds
// the optimum.
template <class Durations, class Start>
std::int64_t leastMakespan(const Durations& durations, int jobs, int steps, Start start) {
  const std::size_t machines = durations.empty() ? 0 : durations[0].size();
  std::vector<std::int64_t> fastest;
  for (const auto& row : durations) {
    std::int64_t f = std::numeric_limits<std::int64_t>::max();
    for (const std::int64_t d : row) {
      if (d > 0) f = std::min(f, d);
    }
    fastest.push_back(f);
  }
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  std::vector<int> next(static_cast<std::size_t>(jobs), 0);
  std::vector<std::int64_t> jobReady(static_cast<std::size_t>(jobs), 0);
  std::vector<std::int64_t> machineFree(machines, 0);
  const auto search = [&](const auto& self, std::int64_t makespan) -> void {
    std::int64_t bound = makespan;
    bool done = true;
    for (int j = 0; j < jobs; ++j) {
      std::int64_t t = jobReady[static_cast<std::size_t>(j)];
      for (int s = next[static_cast<std::size_t>(j)]; s < steps; ++s) {
        done = false;
        // Saturated: an operation with no eligible machine leaves no schedule.
        const std::int64_t f = fastest[static_cast<std::size_t>(j * steps + s)];
        t = f > std::numeric_limits<std::int64_t>::max() - t ? std::numeric_limits<std::int64_t>::max() : t + f;
      }
      bound = std::max(bound, t);
    }
    if (bound >= best) return;
    if (done) {
      best = makespan;
      return;
    }
    for (int j = 0; j < jobs; ++j) {
      const int s = next[static_cast<std::size_t>(j)];
      if (s == steps) continue;
      const int op = j * steps + s;
      for (std::size_t k = 0; k < machines; ++k) {
        const std::int64_t d = durations[static_cast<std::size_t>(op)][k];
        if (d == 0) continue;
        const std::int64_t ready = jobReady[static_cast<std::size_t>(j)];
        const std::int64_t free = machineFree[k];
        const std::int64_t begin = start(op, static_cast<int>(k), std::max(ready, free));
        if (begin < 0) continue;
        const std::int64_t end = begin + d;
        jobReady[static_cast<std::size_t>(j)] = end;
        machineFree[k] = end;
        ++next[static_cast<std::size_t>(j)];
        self(self, std::max(makespan, end));
        --next[static_cast<std::size_t>(j)];
        jobReady[static_cast<std::size_t>(j)] = ready;
        machineFree[k] = free;
      }
    }
  };
  search(search, 0);
  return best;
}

}  // namespace vorlan::test::scheduling_solve
