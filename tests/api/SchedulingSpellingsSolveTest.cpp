// Scheduling structures written in the several ways a user writes them,
// solved by the scheduling engine alone through the C interface: each
// spelling must reach the engine as the canonical one does (nothing
// lifted, the same structure in the model) and end with the same status,
// value and bound; the optimum is checked against a brute force.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/JobShopModels.h"
#include "api/MachineOrderMakespan.h"
#include "api/SchedulingSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace scheduling_spellings_solve_test {

namespace ss = scheduling_solve;

// Expression shorthands over one optimizer.
struct Exprs {
  VnOptimizer* m;
  int c(std::int64_t v) const { return vn_create_int_constant(m, v); }
  int e1(VnOperator op, int a) const { return vn_create_expression_1(m, op, a); }
  int e2(VnOperator op, int a, int b) const { return vn_create_expression_2(m, op, a, b); }
  int en(VnOperator op, const std::vector<int>& xs) const {
    return vn_create_expression_n(m, op, xs.data(), static_cast<int>(xs.size()));
  }
  int array(const std::vector<int>& xs) const { return en(VN_OPERATOR_ARRAY, xs); }
  int at(int a, int i) const { return e2(VN_OPERATOR_AT, a, i); }
  int start(int t) const { return e1(VN_OPERATOR_START, t); }
  int end(int t) const { return e1(VN_OPERATOR_END, t); }
  int length(int t) const { return e1(VN_OPERATOR_LENGTH, t); }
  void constrain(int x) const { vn_add_constraint(m, x); }
};

// One machine with sequence-dependent setups: the jobs' lengths and the
// setup matrix.
struct Machine {
  std::vector<std::int64_t> lengths;
  std::vector<std::vector<std::int64_t>> setups;

  std::string text() const {
    std::ostringstream out;
    out << "lengths";
    for (const std::int64_t v : lengths) out << " " << v;
    out << "; setups";
    for (const auto& row : setups) {
      for (const std::int64_t v : row) out << " " << v;
      out << " |";
    }
    return out.str();
  }

  // The least latest end over every order.
  std::int64_t best() const {
    const std::size_t n = lengths.size();
    return ss::leastOverOrders(n, [&](const std::vector<std::size_t>& order) -> std::int64_t {
      std::int64_t end = 0;
      for (std::size_t k = 0; k < n; ++k) end = (k == 0 ? 0 : end + setups[order[k - 1]][order[k]]) + lengths[order[k]];
      return end;
    });
  }
};

Machine randomMachine(std::mt19937& draw, std::size_t n) {
  Machine mc;
  mc.setups.assign(n, std::vector<std::int64_t>(n, 0));
  for (std::size_t j = 0; j < n; ++j) {
    mc.lengths.push_back(std::uniform_int_distribution<std::int64_t>(1, 5)(draw));
    for (std::size_t k = 0; k < n; ++k) {
      if (j != k) mc.setups[j][k] = std::uniform_int_distribution<std::int64_t>(0, 4)(draw);
    }
  }
  return mc;
}

// How the loop over consecutive elements of the machine's list is written.
struct SetupLoop {
  const char* name;
  bool constantRange;  // range(1, n) beside count(L) == n, else range(1, count(L))
  bool copies;         // each L[i - 1] and L[i] written anew where it is read
  bool twoArrays = false;  // L[i] read in a second array of the jobs, in reverse order (no sequence)
};

const SetupLoop kSetupLoops[] = {
    {"and(range(1, count(L)), ...), shared elements", false, false},
    {"and(range(1, n), ...), shared elements", true, false},
    {"and(range(1, count(L)), ...), elements written at each read", false, true},
    {"and(range(1, n), ...), elements written at each read", true, true},
};

using jobshop_models::Makespan;

struct MakespanSpelling {
  const char* name;
  Makespan form;
};

const MakespanSpelling kMakespanSpellings[] = {
    {"max(ends)", Makespan::Max},
    {"float x, x >= end", Makespan::FloatAtLeast},
    {"float x, end <= x", Makespan::FloatEndsBelow},
};

// States the machine; the makespan objective's expression.
int buildMachine(VnOptimizer* m, const Machine& mc, const SetupLoop& loop, Makespan makespan = Makespan::Max) {
  const Exprs x{m};
  const std::size_t n = mc.lengths.size();
  std::int64_t horizon = 0;
  for (std::size_t j = 0; j < n; ++j) horizon += mc.lengths[j] + 10;
  std::vector<int> jobs;
  std::vector<int> ends;
  for (std::size_t j = 0; j < n; ++j) {
    const int job = x.e2(VN_OPERATOR_INTERVAL, x.c(0), x.c(horizon));
    x.constrain(x.e2(VN_OPERATOR_EQ, x.length(job), x.c(mc.lengths[j])));
    jobs.push_back(job);
    ends.push_back(x.end(job));
  }
  std::vector<int> rows;
  for (const auto& row : mc.setups) rows.push_back(vn_create_int_const_array(m, row.data(), static_cast<int>(n)));
  const int matrix = x.array(rows);
  const int tasks = x.array(jobs);
  const int nextTasks = loop.twoArrays ? x.array(std::vector<int>(jobs.rbegin(), jobs.rend())) : tasks;
  const int list = x.e1(VN_OPERATOR_LIST, x.c(static_cast<std::int64_t>(n)));
  const int count = x.e1(VN_OPERATOR_COUNT, list);
  x.constrain(x.e2(VN_OPERATOR_EQ, count, x.c(static_cast<std::int64_t>(n))));
  const int i = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
  const int sharedPrevious = x.at(list, x.e2(VN_OPERATOR_SUB, i, x.c(1)));
  const int sharedNext = x.at(list, i);
  const auto previous = [&] { return loop.copies ? x.at(list, x.e2(VN_OPERATOR_SUB, i, x.c(1))) : sharedPrevious; };
  const auto next = [&] { return loop.copies ? x.at(list, i) : sharedNext; };
  const int body = x.e2(VN_OPERATOR_LEQ,
                        x.e2(VN_OPERATOR_SUM, x.end(x.at(tasks, previous())), x.at(x.at(matrix, previous()), next())),
                        x.start(x.at(nextTasks, next())));
  const int upper = loop.constantRange ? x.c(static_cast<std::int64_t>(n)) : count;
  x.constrain(x.e2(VN_OPERATOR_AND, x.e2(VN_OPERATOR_RANGE, x.c(1), upper), x.e2(VN_OPERATOR_LAMBDA_FUNCTION, i, body)));
  return jobshop_models::writeMakespan(m, ends, makespan, horizon + 100);
}

// Jobs on resources of limited capacity: each job uses a height of each
// resource while it runs.
struct Capacities {
  std::vector<std::int64_t> lengths;
  std::vector<std::int64_t> releases;
  std::vector<std::vector<std::int64_t>> heights;  // per resource, per job
  std::vector<std::int64_t> capacities;            // per resource
  std::int64_t horizon = 0;

  std::string text() const {
    std::ostringstream out;
    out << "lengths";
    for (const std::int64_t v : lengths) out << " " << v;
    out << "; releases";
    for (const std::int64_t v : releases) out << " " << v;
    for (std::size_t r = 0; r < heights.size(); ++r) {
      out << "; resource " << r << " capacity " << capacities[r] << " heights";
      for (const std::int64_t v : heights[r]) out << " " << v;
    }
    out << "; horizon " << horizon;
    return out.str();
  }

  // The least latest end: the serial schedule of every order places each
  // job at the earliest time its heights fit, which reaches an optimal
  // schedule for some order.
  std::int64_t best() const {
    const std::size_t n = lengths.size();
    return ss::leastOverOrders(n, [&](const std::vector<std::size_t>& order) -> std::int64_t {
      std::vector<std::vector<std::int64_t>> load(heights.size(), std::vector<std::int64_t>(static_cast<std::size_t>(horizon), 0));
      std::int64_t makespan = 0;
      for (const std::size_t j : order) {
        std::int64_t t = releases[j];
        const auto fits = [&](std::int64_t from) {
          if (from + lengths[j] > horizon) return false;
          for (std::size_t r = 0; r < heights.size(); ++r) {
            for (std::int64_t u = from; u < from + lengths[j]; ++u) {
              if (load[r][static_cast<std::size_t>(u)] + heights[r][j] > capacities[r]) return false;
            }
          }
          return true;
        };
        while (t + lengths[j] <= horizon && !fits(t)) ++t;
        if (t + lengths[j] > horizon) return -1;
        for (std::size_t r = 0; r < heights.size(); ++r) {
          for (std::int64_t u = t; u < t + lengths[j]; ++u) load[r][static_cast<std::size_t>(u)] += heights[r][j];
        }
        makespan = std::max(makespan, t + lengths[j]);
      }
      return makespan;
    });
  }
};

Capacities randomCapacities(std::mt19937& draw, std::size_t n, std::size_t resources) {
  Capacities c;
  for (std::size_t j = 0; j < n; ++j) {
    c.lengths.push_back(std::uniform_int_distribution<std::int64_t>(1, 3)(draw));
    c.releases.push_back(std::uniform_int_distribution<std::int64_t>(0, 3)(draw));
  }
  for (std::size_t r = 0; r < resources; ++r) {
    c.capacities.push_back(std::uniform_int_distribution<std::int64_t>(2, 4)(draw));
    std::vector<std::int64_t> h;
    for (std::size_t j = 0; j < n; ++j) h.push_back(std::uniform_int_distribution<std::int64_t>(1, c.capacities.back())(draw));
    c.heights.push_back(h);
  }
  c.horizon = 3;
  for (const std::int64_t l : c.lengths) c.horizon += l;
  return c;
}

// How a job's use of a resource at time t is written.
enum class Pulse {
  Contains,        // h * contains(T, t)
  StartEnd,        // h * (start(T) <= t && t < end(T))
  StartLength,     // h * (t >= start(T) && t - start(T) < length(T))
  Conditional,     // iif(contains(T, t), h, 0)
  StartPlusLength,  // h * (t < start(T) + length(T) && start(T) <= t)
  FixedLength,      // h * (t >= start(T) && t - start(T) < L), L the fixed length of T
};

struct CapacitySpelling {
  const char* name;
  Pulse pulse;
  bool perInstant;    // one constraint per time instant, else and(range(0, H), t => ...)
  bool capacityLeft;  // capa >= load, else load <= capa
};

const CapacitySpelling kCapacitySpellings[] = {
    {"and over the range, contains, load <= capa", Pulse::Contains, false, false},
    {"and over the range, start <= t < end", Pulse::StartEnd, false, false},
    {"and over the range, iif(contains, h, 0)", Pulse::Conditional, false, false},
    {"and over the range, t >= start && t - start < length, capa >= load", Pulse::StartLength, false, true},
    {"and over the range, t >= start && t - start < length, load <= capa", Pulse::StartLength, false, false},
    {"one constraint per instant, contains, load <= capa", Pulse::Contains, true, false},
    {"one constraint per instant, contains, capa >= load", Pulse::Contains, true, true},
    {"one constraint per instant, start <= t < end", Pulse::StartEnd, true, false},
    {"one constraint per instant, t >= start && t - start < length", Pulse::StartLength, true, true},
};

// The use of job `job` (interval `task`, height h, length `length`) at time t.
int pulseAt(const Exprs& x, Pulse pulse, int task, std::int64_t h, int t, std::int64_t length = 0) {
  switch (pulse) {
    case Pulse::Contains:
      return x.e2(VN_OPERATOR_PROD, x.c(h), x.e2(VN_OPERATOR_CONTAINS, task, t));
    case Pulse::StartEnd:
      return x.e2(VN_OPERATOR_PROD, x.c(h),
                  x.e2(VN_OPERATOR_AND, x.e2(VN_OPERATOR_LEQ, x.start(task), t), x.e2(VN_OPERATOR_LT, t, x.end(task))));
    case Pulse::StartLength:
      return x.e2(VN_OPERATOR_PROD, x.c(h),
                  x.e2(VN_OPERATOR_AND, x.e2(VN_OPERATOR_GEQ, t, x.start(task)),
                       x.e2(VN_OPERATOR_LT, x.e2(VN_OPERATOR_SUB, t, x.start(task)), x.length(task))));
    case Pulse::Conditional:
      return vn_create_expression_3(x.m, VN_OPERATOR_IF, x.e2(VN_OPERATOR_CONTAINS, task, t), x.c(h), x.c(0));
    case Pulse::StartPlusLength:
      return x.e2(VN_OPERATOR_PROD, x.c(h),
                  x.e2(VN_OPERATOR_AND, x.e2(VN_OPERATOR_LT, t, x.e2(VN_OPERATOR_SUM, x.start(task), x.length(task))),
                       x.e2(VN_OPERATOR_LEQ, x.start(task), t)));
    case Pulse::FixedLength:
      return x.e2(VN_OPERATOR_PROD, x.c(h),
                  x.e2(VN_OPERATOR_AND, x.e2(VN_OPERATOR_GEQ, t, x.start(task)),
                       x.e2(VN_OPERATOR_LT, x.e2(VN_OPERATOR_SUB, t, x.start(task)), x.c(length))));
  }
  return -1;
}

// States the jobs and the capacities; the makespan objective's expression.
// jobsOut, when given, receives the jobs' intervals.
int buildCapacities(VnOptimizer* m, const Capacities& cap, const CapacitySpelling& spelling,
                    std::vector<int>* jobsOut = nullptr) {
  const Exprs x{m};
  const std::size_t n = cap.lengths.size();
  std::vector<int> jobs;
  std::vector<int> ends;
  for (std::size_t j = 0; j < n; ++j) {
    const int job = x.e2(VN_OPERATOR_INTERVAL, x.c(0), x.c(cap.horizon));
    x.constrain(x.e2(VN_OPERATOR_EQ, x.length(job), x.c(cap.lengths[j])));
    x.constrain(x.e2(VN_OPERATOR_GEQ, x.start(job), x.c(cap.releases[j])));
    jobs.push_back(job);
    ends.push_back(x.end(job));
  }
  if (jobsOut != nullptr) *jobsOut = jobs;
  for (std::size_t r = 0; r < cap.heights.size(); ++r) {
    const auto limit = [&](int t) {
      std::vector<int> terms;
      for (std::size_t j = 0; j < n; ++j) {
        terms.push_back(pulseAt(x, spelling.pulse, jobs[j], cap.heights[r][j], t, cap.lengths[j]));
      }
      const int load = x.en(VN_OPERATOR_SUM, terms);
      return spelling.capacityLeft ? x.e2(VN_OPERATOR_GEQ, x.c(cap.capacities[r]), load)
                                   : x.e2(VN_OPERATOR_LEQ, load, x.c(cap.capacities[r]));
    };
    if (spelling.perInstant) {
      for (std::int64_t t = 0; t < cap.horizon; ++t) x.constrain(limit(x.c(t)));
    } else {
      const int t = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
      x.constrain(x.e2(VN_OPERATOR_AND, x.e2(VN_OPERATOR_RANGE, x.c(0), x.c(cap.horizon)),
                       x.e2(VN_OPERATOR_LAMBDA_FUNCTION, t, limit(t))));
    }
  }
  return x.en(VN_OPERATOR_MAX, ends);
}

// ft06 of Fisher and Thompson: each machine's operations kept apart by a
// list and the loop over its consecutive elements; the latest end
// minimised in the given form.
int buildJobShop(VnOptimizer* m, const jobshop_models::Instance& instance, Makespan form) {
  const Exprs x{m};
  const std::int64_t horizon = instance.horizon();
  std::vector<std::vector<int>> onMachine(static_cast<std::size_t>(instance.machines));
  std::vector<std::vector<int>> jobsOnMachine(static_cast<std::size_t>(instance.machines));
  std::vector<int> lastEnds;
  for (int j = 0; j < instance.jobCount(); ++j) {
    int previous = -1;
    for (const jobshop_models::Operation& op : instance.jobs[static_cast<std::size_t>(j)]) {
      const int t = x.e2(VN_OPERATOR_INTERVAL, x.c(0), x.c(horizon));
      x.constrain(x.e2(VN_OPERATOR_EQ, x.length(t), x.c(op.duration)));
      if (previous >= 0) x.constrain(x.e2(VN_OPERATOR_LEQ, x.end(previous), x.start(t)));
      onMachine[static_cast<std::size_t>(op.machine)].push_back(t);
      jobsOnMachine[static_cast<std::size_t>(op.machine)].push_back(j);
      previous = t;
    }
    lastEnds.push_back(x.end(previous));
  }
  for (std::size_t k = 0; k < onMachine.size(); ++k) {
    const std::vector<int>& ops = onMachine[k];
    const int list = x.e1(VN_OPERATOR_LIST, x.c(static_cast<std::int64_t>(ops.size())));
    x.constrain(x.e2(VN_OPERATOR_EQ, x.e1(VN_OPERATOR_COUNT, list), x.c(static_cast<std::int64_t>(ops.size()))));
    x.constrain(jobshop_models::detail::listLoop(m, instance, ops, jobsOnMachine[k], jobshop_models::Formulation::Lists, list));
  }
  return jobshop_models::writeMakespan(m, lastEnds, form, horizon);
}

class SchedulingSpellingsSolveTest : public ss::SchedulingOnlyTest {
 protected:
  SchedulingSpellingsSolveTest() {
    settings_.verbosity = 2;
    settings_.timeLimit = 30;
    settings_.debugVariable = "VORLAN_SPELLINGS_LOG";
  }

  // What a solve ends with.
  struct Outcome {
    VnSolutionStatus status = VN_SOLUTION_STATUS_INCONSISTENT;
    double value = 0;
    double bound = 0;
    std::string log;
  };

  // floatObjective: the objective is a float expression.
  template <class Build>
  Outcome solveWith(Build build, bool floatObjective = false) {
    log_.clear();
    OptimizerPtr o = schedulingOnly();
    const int objective = build(o.get());
    vn_add_objective(o.get(), objective, VN_OBJECTIVE_MINIMIZE);
    VnSolution* solution = closeAndSolve(o.get());
    Outcome out;
    out.status = vn_solution_status(solution);
    if (ss::hasSolution(out.status)) {
      out.value = floatObjective ? vn_solution_double_value(solution, objective)
                                 : static_cast<double>(vn_solution_int_value(solution, objective));
    }
    out.bound = floatObjective ? vn_solution_double_objective_bound(solution, 0)
                               : static_cast<double>(vn_solution_int_objective_bound(solution, 0));
    out.log = takeLog();
    return out;
  }
};

TEST_F(SchedulingSpellingsSolveTest, SetupLoopsBecomeDisjunctivesWithTheirMatrix) {
  std::mt19937 draw(1717);
  for (int round = 0; round < 3; ++round) {
    const Machine mc = randomMachine(draw, 5);
    const std::int64_t best = mc.best();
    SCOPED_TRACE("round " + std::to_string(round) + ": " + mc.text() + ", best " + std::to_string(best));
    for (const SetupLoop& loop : kSetupLoops) {
      SCOPED_TRACE(loop.name);
      const Outcome out = solveWith([&](VnOptimizer* m) { return buildMachine(m, mc, loop); });
      EXPECT_EQ(out.status, VN_SOLUTION_STATUS_OPTIMAL) << out.log;
      EXPECT_EQ(out.value, best) << out.log;
      EXPECT_EQ(out.bound, best) << out.log;
      EXPECT_EQ(out.log.find("(lifted:"), std::string::npos) << out.log;
      // One disjunctive over the list, with its matrix.
      EXPECT_NE(out.log.find("- disjoints           : 1"), std::string::npos) << out.log;
      EXPECT_NE(out.log.find("o constant matrices     : 1"), std::string::npos) << out.log;
    }
  }
}

// A loop whose two elements read different arrays of intervals keeps no
// jobs apart as a sequence, and the detection log says which part stopped
// it.
TEST_F(SchedulingSpellingsSolveTest, ALoopOverTwoIntervalArraysIsNoSequenceAndTheLogSaysWhy) {
  settings_.detectionVerbosity = 2;
  settings_.timeLimit = 5;
  std::mt19937 draw(1721);
  const Machine mc = randomMachine(draw, 4);
  const SetupLoop loop{"two arrays", false, false, true};
  const Outcome out = solveWith([&](VnOptimizer* m) { return buildMachine(m, mc, loop); });
  EXPECT_NE(out.log.find("over consecutive list elements is no sequence: the two elements do not read the same intervals"),
            std::string::npos)
      << out.log;
  EXPECT_EQ(out.log.find("- disjoints"), std::string::npos) << out.log;
}

TEST_F(SchedulingSpellingsSolveTest, CapacitiesAndPulsesInEverySpellingAreOneCumulPerResource) {
  std::mt19937 draw(1718);
  for (int round = 0; round < 2; ++round) {
    const Capacities cap = randomCapacities(draw, 5, 2);
    const std::int64_t best = cap.best();
    SCOPED_TRACE("round " + std::to_string(round) + ": " + cap.text() + ", best " + std::to_string(best));
    for (const CapacitySpelling& spelling : kCapacitySpellings) {
      SCOPED_TRACE(spelling.name);
      const Outcome out = solveWith([&](VnOptimizer* m) { return buildCapacities(m, cap, spelling); });
      EXPECT_EQ(out.status, VN_SOLUTION_STATUS_OPTIMAL) << out.log;
      EXPECT_EQ(out.value, best) << out.log;
      EXPECT_EQ(out.bound, best) << out.log;
      EXPECT_EQ(out.log.find("(lifted:"), std::string::npos) << out.log;
      // One cumul node per resource.
      EXPECT_NE(out.log.find("- cumuls              : 2"), std::string::npos) << out.log;
    }
  }
}

// One constraint per instant: at the instants where a job's bounds make one
// half of its pulse always true, the presolve keeps only the other half
// (start(T) <= t alone near the start of the horizon, t < end(T) alone near
// its end). Those halves still stand for the pulse, so every instant joins
// the one cumul of the resource, in every spelling of the pulse, proven
// by the engine alone and under the default settings.
TEST_F(SchedulingSpellingsSolveTest, PulsesCutToOneHalfAtSomeInstantsStillMakeOneCumul) {
  Capacities cap;
  cap.lengths = {3, 2, 4, 2, 3};
  cap.releases = {0, 1, 0, 2, 3};
  cap.heights = {{2, 1, 2, 3, 1}};
  cap.capacities = {4};
  cap.horizon = 20;
  const std::int64_t best = cap.best();
  settings_.timeLimit = kProofAllowance;
  SCOPED_TRACE(cap.text() + ", best " + std::to_string(best));
  for (const Pulse pulse : {Pulse::Contains, Pulse::StartEnd, Pulse::StartLength, Pulse::StartPlusLength,
                            Pulse::FixedLength}) {
    for (const bool capacityLeft : {false, true}) {
      const CapacitySpelling spelling{"one constraint per instant", pulse, true, capacityLeft};
      SCOPED_TRACE("pulse " + std::to_string(static_cast<int>(pulse)) + (capacityLeft ? ", capa >= load" : ", load <= capa"));
      const Outcome out = solveWith([&](VnOptimizer* m) { return buildCapacities(m, cap, spelling); });
      EXPECT_EQ(out.status, VN_SOLUTION_STATUS_OPTIMAL) << out.log;
      EXPECT_EQ(out.value, best) << out.log;
      EXPECT_EQ(out.bound, best) << out.log;
      EXPECT_EQ(out.log.find("(lifted:"), std::string::npos) << out.log;
      EXPECT_NE(out.log.find("- cumuls              : 1"), std::string::npos) << out.log;
      // Under the default settings (every engine), the same proof.
      OptimizerPtr o = createOptimizer();
      vn_attrs_set_int(vn_params(o.get()), "timeLimit", kProofAllowance);
      vn_attrs_set_int(vn_params(o.get()), "verbosity", 0);
      const int objective = buildCapacities(o.get(), cap, spelling);
      vn_add_objective(o.get(), objective, VN_OBJECTIVE_MINIMIZE);
      VnSolution* solution = closeAndSolve(o.get());
      EXPECT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL);
      EXPECT_EQ(vn_solution_int_value(solution, objective), best);
      EXPECT_EQ(vn_solution_int_objective_bound(solution, 0), best);
    }
  }
}

TEST_F(SchedulingSpellingsSolveTest, FloatMakespansBoundedByIntegerEndsAreTheIntegerMakespan) {
  std::mt19937 draw(1719);
  for (int round = 0; round < 2; ++round) {
    const Machine mc = randomMachine(draw, 5);
    const std::int64_t best = mc.best();
    SCOPED_TRACE("round " + std::to_string(round) + ": " + mc.text() + ", best " + std::to_string(best));
    for (const MakespanSpelling& spelling : kMakespanSpellings) {
      SCOPED_TRACE(spelling.name);
      const Outcome out = solveWith([&](VnOptimizer* m) { return buildMachine(m, mc, kSetupLoops[0], spelling.form); },
                                    spelling.form != Makespan::Max);
      EXPECT_EQ(out.status, VN_SOLUTION_STATUS_OPTIMAL) << out.log;
      EXPECT_EQ(out.value, static_cast<double>(best)) << out.log;
      EXPECT_EQ(out.bound, static_cast<double>(best)) << out.log;
    }
  }
}

TEST_F(SchedulingSpellingsSolveTest, Ft06WithAFloatMakespanIsProvenAt55) {
  settings_.threads = 3;
  settings_.timeLimit = 120;
  const jobshop_models::Instance ft06 = jobshop_models::parseOrLibrary(jobshop_models::kFt06, "ft06");
  for (const MakespanSpelling& spelling : kMakespanSpellings) {
    SCOPED_TRACE(spelling.name);
    const Outcome out =
        solveWith([&](VnOptimizer* m) { return buildJobShop(m, ft06, spelling.form); }, spelling.form != Makespan::Max);
    EXPECT_EQ(out.status, VN_SOLUTION_STATUS_OPTIMAL) << out.log;
    EXPECT_EQ(out.value, 55.0) << out.log;
    EXPECT_EQ(out.bound, 55.0) << out.log;
  }
}

// A float makespan read by another constraint is kept as a float, and the
// verbose detection log names the reader.
TEST_F(SchedulingSpellingsSolveTest, AFloatMakespanReadElsewhereStaysAFloat) {
  settings_.detectionVerbosity = 2;
  settings_.timeLimit = 10;
  std::mt19937 draw(1720);
  const Machine mc = randomMachine(draw, 4);
  const Outcome out = solveWith(
      [&](VnOptimizer* m) { return buildMachine(m, mc, kSetupLoops[0], Makespan::FloatReadElsewhere); }, true);
  EXPECT_TRUE(ss::hasSolution(out.status)) << out.log;
  EXPECT_NE(out.log.find("kept as a float: it is read by"), std::string::npos) << out.log;
}

}  // namespace scheduling_spellings_solve_test
}  // namespace vorlan::test
