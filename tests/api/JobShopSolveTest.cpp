// Job-shops solved through the C interface by the scheduling engine alone:
// the pairwise disjunctions and the list loops (in two body shapes) reach
// the exact optimum of small random instances, a loop shape the condenser
// does not know is lifted without its relaxed answer being published, the
// known instances give valid schedules within sound bounds (ft06 and la01
// their optima), and every schedule returned passes a checker that knows
// nothing but the instance. The engine's statistics and trace show what
// it received: the precedences of the jobs, one disjunctive constraint
// per machine for the list loops, and the nodes the translation stopped at.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/JobShopModels.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace jobshop_solve_test {

namespace js = jobshop_models;

void appendToJobShopLog(VnOptimizer*, const char* text, int length, void* data) {
  static_cast<std::string*>(data)->append(text, static_cast<std::size_t>(length));
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "  " + line + "\n";
  return text;
}

// The lines of the log starting with `prefix`.
std::vector<std::string> linesWith(const std::string& log, const std::string& prefix) {
  std::vector<std::string> found;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.find(prefix) != std::string::npos) found.push_back(line);
  }
  return found;
}

struct SolveOutcome {
  VnSolutionStatus status = VN_SOLUTION_STATUS_INCONSISTENT;
  std::int64_t makespan = -1;
  std::int64_t bound = -1;
  js::Schedule schedule;
  std::vector<std::string> failures;  // of the checker, and of the claimed objective
  bool schedulingRan = false;
  std::int64_t disjoints = 0;
  std::int64_t disjointPairs = 0;
  std::int64_t precedences = 0;
  std::int64_t lifted = -1;
  std::int64_t constraints = 0;
  double seconds = 0;
};

class JobShopSolveTest : public ApiTest {
protected:
  // The scheduling engine alone with its trace, under a time limit in
  // seconds. At detection level 1 the translation names each node it stops
  // at; at level 3 the condenser lists the nodes it made.
  OptimizerPtr schedulingOnly(int timeLimit, int detectionVerbosity = 1) {
    OptimizerPtr o = createOptimizer();
    VnAttributes* params = vn_params(o.get());
    js::useSchedulingEngineOnly(params, timeLimit);
    vn_attrs_set_int(params, "schedulingVerbosity", 1);
    vn_attrs_set_bool(params, "advancedStatsEnabled", true);
    vn_attrs_set_int(params, "schedulingDetectionVerbosity", detectionVerbosity);
    vn_set_log_writer(o.get(), appendToJobShopLog, &log_, 0);
    return o;
  }

  // Builds, closes and solves the instance in `o`, then judges the best
  // solution with the checker. A known optimum given as `target` ends the
  // solve as soon as it is reached.
  SolveOutcome solve(VnOptimizer* o, const js::Instance& instance, js::Formulation formulation,
                     js::PrecedenceForm precedence = js::PrecedenceForm::Leq,
                     std::optional<std::int64_t> target = std::nullopt) {
    SolveOutcome out;
    const js::Built built = js::build(o, instance, formulation, precedence);
    vn_close(o);
    if (target) vn_set_int_objective_threshold(o, 0, *target);
    const auto begin = std::chrono::steady_clock::now();
    vn_solve(o);
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    expectNoError();
    VnSolution* solution = vn_best_solution(o);
    out.status = vn_solution_status(solution);
    VnAttributes* stats = vn_stats(o);
    out.schedulingRan = vn_attrs_is_defined(stats, "scheduling0.solver.nbIterations");
    const auto statistic = [stats](const char* name) {
      return vn_attrs_is_defined(stats, name) ? vn_attrs_get_llong(stats, name) : std::int64_t{-1};
    };
    out.disjoints = statistic("scheduling0.model.disjoints");
    out.disjointPairs = statistic("scheduling0.model.disjointPairs");
    out.precedences = statistic("scheduling0.model.precNet");
    out.lifted = statistic("scheduling0.model.liftedNodes");
    out.constraints = statistic("scheduling0.model.constraints");
    out.bound = vn_solution_int_objective_bound(solution, 0);
    if (out.status != VN_SOLUTION_STATUS_FEASIBLE && out.status != VN_SOLUTION_STATUS_OPTIMAL) return out;
    out.makespan = vn_solution_int_value(solution, built.objective);
    out.schedule = js::read(solution, built);
    out.failures = js::checkSchedule(instance, out.schedule, out.makespan);
    return out;
  }

  // Solves a known instance with the scheduling engine alone and checks
  // what must hold whatever the search reaches: a solution that passes the
  // checker. Prints the figures of the solve.
  SolveOutcome solveKnown(const js::Instance& instance, js::Formulation f, int timeLimit,
                          std::optional<std::int64_t> target = std::nullopt) {
    log_.clear();
    OptimizerPtr o = schedulingOnly(timeLimit);
    const SolveOutcome out = solve(o.get(), instance, f, js::PrecedenceForm::Leq, target);
    EXPECT_TRUE(out.status == VN_SOLUTION_STATUS_FEASIBLE || out.status == VN_SOLUTION_STATUS_OPTIMAL)
        << shown(instance, f, out);
    EXPECT_TRUE(out.failures.empty()) << shown(instance, f, out);
    std::cout << instance.name << " (" << js::toString(f) << "): makespan " << out.makespan << ", bound " << out.bound
              << ", status " << out.status << " after " << out.seconds << " s\n";
    return out;
  }

  std::string shown(const js::Instance& instance, js::Formulation f, const SolveOutcome& out) const {
    std::ostringstream text;
    text << js::toString(instance) << "formulation: " << js::toString(f) << "\nstatus " << out.status << ", makespan "
         << out.makespan << ", bound " << out.bound << "\nengine model: lifted " << out.lifted << ", disjoints "
         << out.disjoints << ", disjoint pairs " << out.disjointPairs << ", precedences " << out.precedences
         << ", constraints " << out.constraints << "\n"
         << js::toString(out.schedule) << "checker:\n"
         << joined(out.failures) << "scheduling trace:\n"
         << joined(linesWith(log_, "<sched>"));
    return text.str();
  }

  std::string log_;
};

// --- the oracles themselves ---------------------------------------------------

// The branch-and-bound over dispatch orders and the plain enumeration of
// every machine order agree on tiny instances, with and without setups and
// release dates.
TEST(JobShopOracleTest, TheSearchAgreesWithEveryMachineOrder) {
  std::mt19937 seeds(7301);
  for (int k = 0; k < 40; ++k) {
    const std::uint32_t seed = seeds();
    const bool setups = k % 2 == 1;
    js::Instance instance = js::randomInstance(seed, 3 + k % 2, 3, 9, setups);
    if (k % 3 == 0) {
      for (int j = 0; j < instance.jobCount(); ++j) instance.release.push_back((seed >> j) % 7);
    }
    EXPECT_EQ(js::exactMakespan(instance), js::makespanOverAllMachineOrders(instance)) << js::toString(instance);
  }
}

// A known case: ft06's optimum is 55.
TEST(JobShopOracleTest, TheSearchFindsTheOptimumOfFt06) {
  EXPECT_EQ(js::exactMakespan(js::parseOrLibrary(js::kFt06, "ft06")), 55);
}

// The checker refuses each kind of broken schedule and accepts a valid one.
TEST(JobShopOracleTest, TheCheckerRefusesEachBrokenRule) {
  js::Instance instance;
  instance.name = "two jobs";
  instance.machines = 2;
  instance.jobs = {{{0, 3}, {1, 2}}, {{1, 4}, {0, 1}}};
  const js::Schedule valid{{{0, 4}, {0, 4}}, {{3, 6}, {4, 5}}};
  EXPECT_TRUE(js::checkSchedule(instance, valid, 6).empty()) << joined(js::checkSchedule(instance, valid, 6));
  struct Case {
    const char* what;
    js::Schedule schedule;
    std::int64_t makespan;
    std::string failure;
  };
  const Case cases[] = {
      {"wrong duration", {{{0, 4}, {0, 4}}, {{2, 6}, {4, 5}}}, 6, "operation (0, 0) lasts 2 instead of 3"},
      {"job order broken", {{{0, 2}, {0, 4}}, {{3, 4}, {4, 5}}}, 5, "operation (0, 1) starts before its predecessor in the job ends"},
      {"machine overlap", {{{2, 5}, {0, 4}}, {{5, 7}, {4, 5}}}, 7, "operation (0, 0) and operation (1, 1) overlap on machine 0"},
      {"negative start", {{{-1, 4}, {0, 4}}, {{2, 6}, {4, 5}}}, 6, "operation (0, 0) starts before 0"},
      {"wrong makespan", valid, 7, "makespan claimed 7, the latest end is 6"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> failures = js::checkSchedule(instance, c.schedule, c.makespan);
    ASSERT_FALSE(failures.empty()) << c.what;
    EXPECT_EQ(failures.front(), c.failure) << c.what << "\n" << joined(failures);
  }
  // A release date of job 1 after its first start, then a setup between
  // the two jobs on machine 0, break the valid schedule.
  instance.release = {0, 1};
  ASSERT_FALSE(js::checkSchedule(instance, valid, 6).empty());
  EXPECT_EQ(js::checkSchedule(instance, valid, 6).front(), "operation (1, 0) starts before its job's release");
  instance.release.clear();
  instance.setup = {{0, 2}, {2, 0}};
  EXPECT_FALSE(js::checkSchedule(instance, valid, 6).empty());
}

TEST(JobShopOracleTest, TheReaderSkipsCommentsAndRefusesBadTexts) {
  const js::Instance ft06 = js::parseOrLibrary(std::string("# comment\n#+++\n") + js::kFt06, "ft06");
  ASSERT_EQ(ft06.jobCount(), 6);
  EXPECT_EQ(ft06.machines, 6);
  EXPECT_EQ(ft06.jobs[1][2].machine, 4);
  EXPECT_EQ(ft06.jobs[1][2].duration, 10);
  EXPECT_EQ(ft06.totalDuration(), 197);
  EXPECT_THROW(js::parseOrLibrary("2\n", "short"), std::runtime_error);
  EXPECT_THROW(js::parseOrLibrary("1 2\n0 3 2 4\n", "machine out of range"), std::runtime_error);
  EXPECT_THROW(js::parseOrLibrary("1 2\n0 3\n", "missing operation"), std::runtime_error);
}

// --- solves through the C interface --------------------------------------------

// Random job-shops of 3x3 to 5x4, drawn from a fixed seed.
std::vector<js::Instance> randomInstances(bool setups = false) {
  struct Size {
    int jobs;
    int machines;
  };
  const Size sizes[] = {{3, 3}, {4, 3}, {3, 4}, {4, 4}, {5, 3}, {5, 4}};
  std::mt19937 seeds(setups ? 4242 : 20261229);
  std::vector<js::Instance> instances;
  for (const Size& size : sizes) instances.push_back(js::randomInstance(seeds(), size.jobs, size.machines, 9, setups));
  return instances;
}

constexpr js::PrecedenceForm kForms[] = {js::PrecedenceForm::Leq, js::PrecedenceForm::Geq,
                                         js::PrecedenceForm::Difference};

// Whether every node the translation stopped at is one of `kinds` (the
// node's text after its number starts with the kind).
bool stopsOnlyAt(const std::string& log, std::initializer_list<const char*> kinds) {
  for (const std::string& line : linesWith(log, "Stopping translation because of ")) {
    const std::size_t hash = line.find('#');
    const std::size_t space = line.find(' ', hash);
    if (hash == std::string::npos || space == std::string::npos) return false;
    const std::string kind = line.substr(space + 1, line.find('[', space) - space - 1);
    if (std::none_of(kinds.begin(), kinds.end(), [&](const char* k) { return kind == k; })) return false;
  }
  return true;
}

// The pairwise disjunctions: the scheduling engine alone reaches the exact
// optimum of each random instance, whichever way the job precedences are
// written, and its schedule passes the checker; it receives the whole
// model (nothing lifted) with every job precedence in its precedence
// network. Most are proven optimal.
TEST_F(JobShopSolveTest, PairwiseDisjunctionsReachTheExactOptimum) {
  int round = 0;
  int proven = 0;
  for (const js::Instance& instance : randomInstances()) {
    const std::int64_t optimum = js::exactMakespan(instance);
    for (int k = 0; k < 2; ++k) {
      log_.clear();
      OptimizerPtr o = schedulingOnly(3);
      const js::PrecedenceForm form = kForms[round++ % 3];
      SCOPED_TRACE(std::string("precedences written as ") + js::toString(form));
      const SolveOutcome out = solve(o.get(), instance, js::Formulation::Pairs, form);
      const std::string text = shown(instance, js::Formulation::Pairs, out);
      ASSERT_TRUE(out.status == VN_SOLUTION_STATUS_FEASIBLE || out.status == VN_SOLUTION_STATUS_OPTIMAL) << text;
      EXPECT_TRUE(out.failures.empty()) << text;
      EXPECT_EQ(out.makespan, optimum) << text;
      EXPECT_LE(out.bound, optimum) << text;
      if (out.status == VN_SOLUTION_STATUS_OPTIMAL) {
        EXPECT_EQ(out.bound, optimum) << text;
        ++proven;
      }
      EXPECT_TRUE(out.schedulingRan) << text;
      EXPECT_EQ(out.lifted, 0) << text;
      const auto jobs = static_cast<std::int64_t>(instance.jobCount());
      EXPECT_GE(out.precedences, jobs * (instance.machines - 1)) << text;
    }
  }
  EXPECT_GE(proven, 8);
}

// The list formulation (a list per machine and its sequence loop), its
// body a comparison or the same comparison as iif(c, 1, 0) == 1: the loop
// reaches the scheduling engine as one disjunctive constraint per machine,
// and the engine alone proves the exact optimum (its task's trace says
// so). The translation stops at nothing but the interval array that the
// condensed loop read.
TEST_F(JobShopSolveTest, ListLoopsReachTheExactOptimum) {
  int round = 0;
  for (const js::Instance& instance : randomInstances()) {
    const std::int64_t optimum = js::exactMakespan(instance);
    for (const js::Formulation f : {js::Formulation::Lists, js::Formulation::IfLoop}) {
      log_.clear();
      OptimizerPtr o = schedulingOnly(5);
      const js::PrecedenceForm form = kForms[round++ % 3];
      SCOPED_TRACE(std::string("precedences written as ") + js::toString(form));
      const SolveOutcome out = solve(o.get(), instance, f, form);
      const std::string text = shown(instance, f, out);
      EXPECT_EQ(out.disjoints, instance.machines) << text;
      EXPECT_TRUE(stopsOnlyAt(log_, {"interval_array"})) << text;
      ASSERT_EQ(out.status, VN_SOLUTION_STATUS_OPTIMAL) << text;
      EXPECT_TRUE(out.failures.empty()) << text;
      EXPECT_EQ(out.makespan, optimum) << text;
      EXPECT_EQ(out.bound, optimum) << text;
      EXPECT_TRUE(out.schedulingRan) << text;
      EXPECT_FALSE(linesWith(log_, "]: obj = " + std::to_string(optimum) + " bounds = ").empty()) << text;
    }
  }
}

// The list loop with setups, read from a constant matrix by the list's
// elements or written as a constant delay (every setup 3): the condenser
// makes one disjunctive node per machine, every schedule the engine
// returns obeys the setups, and its makespan and bound enclose the optimum
// of the plain enumeration with setups (a proven one is that optimum).
TEST_F(JobShopSolveTest, ListLoopsWithSetupsGiveValidSchedulesAroundTheOptimum) {
  for (const bool constant : {false, true}) {
    SCOPED_TRACE(constant ? "a constant delay" : "a setup matrix");
    int reached = 0;
    int count = 0;
    for (js::Instance instance : randomInstances(true)) {
      if (instance.jobCount() * instance.machines > 12) continue;
      ++count;
      if (constant) instance.setup.assign(instance.jobs.size(), std::vector<std::int64_t>(instance.jobs.size(), 3));
      ASSERT_EQ(instance.uniformSetup() == 3, constant);
      const std::int64_t optimum = js::makespanOverAllMachineOrders(instance);
      log_.clear();
      OptimizerPtr o = schedulingOnly(3, 3);
      const SolveOutcome out = solve(o.get(), instance, js::Formulation::Lists);
      const std::string text = shown(instance, js::Formulation::Lists, out) + "optimum " + std::to_string(optimum);
      EXPECT_EQ(static_cast<std::int64_t>(linesWith(log_, "[ disjoint ]").size()), instance.machines) << text;
      EXPECT_EQ(out.disjoints, instance.machines) << text;
      ASSERT_TRUE(out.status == VN_SOLUTION_STATUS_FEASIBLE || out.status == VN_SOLUTION_STATUS_OPTIMAL) << text;
      EXPECT_TRUE(out.failures.empty()) << text;
      EXPECT_GE(out.makespan, optimum) << text;
      EXPECT_LE(out.bound, optimum) << text;
      if (out.status == VN_SOLUTION_STATUS_OPTIMAL) {
        EXPECT_EQ(out.makespan, optimum) << text;
      }
      reached += out.makespan == optimum ? 1 : 0;
    }
    EXPECT_EQ(count, 3);
    std::cout << (constant ? "constant delay" : "setup matrix") << ": the optimum reached on " << reached << " of "
              << count << " instances\n";
  }
}

// Release dates written as strict bounds on the first starts (the close
// moves them into the intervals' own ranges): both formulations reach the
// exact optimum with the release dates, and every schedule keeps them.
TEST_F(JobShopSolveTest, ReleaseDatesHoldAndTheExactOptimumWithThem) {
  std::mt19937 random(515);
  for (js::Instance instance : randomInstances()) {
    instance.release.clear();
    for (int j = 0; j < instance.jobCount(); ++j) instance.release.push_back(std::uniform_int_distribution<int>(0, 12)(random));
    instance.release[0] = 5;
    const std::int64_t optimum = js::exactMakespan(instance);
    for (const js::Formulation f : {js::Formulation::Lists, js::Formulation::Pairs}) {
      log_.clear();
      OptimizerPtr o = schedulingOnly(3);
      const SolveOutcome out = solve(o.get(), instance, f);
      const std::string text = shown(instance, f, out) + "optimum " + std::to_string(optimum);
      ASSERT_TRUE(out.status == VN_SOLUTION_STATUS_FEASIBLE || out.status == VN_SOLUTION_STATUS_OPTIMAL) << text;
      EXPECT_TRUE(out.failures.empty()) << text;
      EXPECT_EQ(out.makespan, optimum) << text;
      EXPECT_LE(out.bound, optimum) << text;
    }
  }
}

// The loop written with a maximum is no shape the condenser knows: the
// translation cannot express the loop and lifts it, so the engine solves a relaxation (the machines left free). Its
// answer is never published as a solution (the model's own check refuses
// it), and the bound it publishes stays below the true optimum.
TEST_F(JobShopSolveTest, AnUnrecognisedLoopIsLiftedAndItsRelaxedAnswerNeverPublished) {
  for (const js::Instance& instance : randomInstances()) {
    const std::int64_t optimum = js::exactMakespan(instance);
    log_.clear();
    OptimizerPtr o = schedulingOnly(5);
    const SolveOutcome out = solve(o.get(), instance, js::Formulation::MaxLoop);
    const std::string text = shown(instance, js::Formulation::MaxLoop, out);
    EXPECT_NE(out.status, VN_SOLUTION_STATUS_OPTIMAL) << text;
    EXPECT_NE(out.status, VN_SOLUTION_STATUS_FEASIBLE) << text;
    EXPECT_NE(out.status, VN_SOLUTION_STATUS_INCONSISTENT) << text;
    EXPECT_LE(out.bound, optimum) << text;
    EXPECT_TRUE(out.schedulingRan) << text;
    // One lifted loop per machine; the interval array that only the loops
    // read is left to them.
    EXPECT_EQ(out.lifted, instance.machines) << text;
    EXPECT_EQ(out.disjoints, 0) << text;
    EXPECT_EQ(linesWith(log_, "<sched> Scheduling model detected (lifted: ").size(), 1u) << text;
  }
}

// ft06 through both formulations that reach the engine whole: the search
// reaches the optimum 55 (the solve ends there), the schedule passes the
// checker and the bound does not pass the optimum.
TEST_F(JobShopSolveTest, Ft06ReachesItsOptimum) {
  const js::Instance ft06 = js::parseOrLibrary(js::kFt06, "ft06");
  for (const js::Formulation f : {js::Formulation::Pairs, js::Formulation::Lists}) {
    const SolveOutcome out = solveKnown(ft06, f, 20, 55);
    EXPECT_EQ(out.makespan, 55) << shown(ft06, f, out);
    EXPECT_LE(out.bound, 55) << shown(ft06, f, out);
    if (f == js::Formulation::Lists) {
      EXPECT_EQ(out.disjoints, 6) << shown(ft06, f, out);
    }
  }
}

// What the condenser made of each formulation, read from its listing: one
// disjunction pair per two operations of a machine for the pairwise
// disjunctions, which cover every pair of the machine and so become one
// disjunctive resource per machine in the engine (no pair record left), one
// disjunctive node per machine for the list loops, and a precedence per job
// step either way; neither leaves anything lifted.
TEST_F(JobShopSolveTest, TheCondenserMakesTheEngineNodesOfEachFormulation) {
  for (const js::Instance& instance : randomInstances()) {
    const auto jobs = static_cast<std::int64_t>(instance.jobCount());
    for (const js::Formulation f : {js::Formulation::Pairs, js::Formulation::Lists}) {
      log_.clear();
      OptimizerPtr o = schedulingOnly(2, 3);
      const SolveOutcome out = solve(o.get(), instance, f);
      const std::string text = shown(instance, f, out);
      const auto count = [this](const char* name) {
        return static_cast<std::int64_t>(linesWith(log_, std::string("[ ") + name + " ]").size());
      };
      const auto precedences = static_cast<std::int64_t>(linesWith(log_, ") >= 0 ]").size());
      EXPECT_EQ(precedences, jobs * (instance.machines - 1)) << text;
      const std::int64_t pairs = f == js::Formulation::Pairs ? instance.machines * jobs * (jobs - 1) / 2 : 0;
      EXPECT_EQ(out.disjointPairs, 0) << text;
      EXPECT_EQ(out.disjoints, instance.machines) << text;
      if (f == js::Formulation::Pairs) {
        EXPECT_EQ(count("disjointPair"), pairs) << text;
        EXPECT_EQ(static_cast<std::int64_t>(linesWith(log_, "[ disjoint( ").size()), instance.machines) << text;
      } else {
        EXPECT_EQ(count("disjoint"), instance.machines) << text;
        EXPECT_EQ(count("disjointPair"), 0) << text;
      }
      EXPECT_EQ(out.lifted, 0) << text;
      EXPECT_TRUE(out.status == VN_SOLUTION_STATUS_FEASIBLE || out.status == VN_SOLUTION_STATUS_OPTIMAL) << text;
      EXPECT_TRUE(out.failures.empty()) << text;
    }
  }
}

// ft06 holds no pair record in either form: its pairwise disjunctions
// cover every pair of each machine and become the machine's disjunctive
// resource; the model text at "schedulingVerbosity" 2 says the same as the
// statistic (a machine left as pairs is counted in
// PairwiseMachineSolveTest).
TEST_F(JobShopSolveTest, TheDisjointPairsCountedAreThePairRecords) {
  const js::Instance ft06 = js::parseOrLibrary(js::kFt06, "ft06");
  for (const auto& [formulation, pairs] : {std::pair{js::Formulation::Pairs, 0}, {js::Formulation::Lists, 0}}) {
    log_.clear();
    OptimizerPtr o = schedulingOnly(20);
    VnAttributes* params = vn_params(o.get());
    vn_attrs_set_int(params, "schedulingVerbosity", 2);
    vn_attrs_set_llong(params, "schedulingIterationLimit", 100);
    const SolveOutcome out = solve(o.get(), ft06, formulation);
    const std::string text = shown(ft06, formulation, out);
    EXPECT_EQ(out.disjointPairs, pairs) << text;
    // The text leaves out the counts that are 0.
    const std::vector<std::string> lines = linesWith(log_, "  - disjoint_pairs      : ");
    EXPECT_EQ(lines.empty(), pairs == 0) << text << log_;
    for (const std::string& line : lines) EXPECT_TRUE(line.ends_with(": " + std::to_string(pairs))) << line;
  }
}

// la01 (10 jobs, 5 machines) reaches its optimum 666 within the limit.
TEST_F(JobShopSolveTest, La01ReachesItsOptimumWithinTheLimit) {
  const js::Instance la01 = js::parseOrLibrary(js::kLa01, "la01");
  for (const js::Formulation f : {js::Formulation::Lists, js::Formulation::Pairs}) {
    const SolveOutcome out = solveKnown(la01, f, 20, 666);
    EXPECT_EQ(out.makespan, 666) << shown(la01, f, out);
    EXPECT_LE(out.bound, 666) << shown(la01, f, out);
  }
}

// ft10 under a short limit: a valid schedule, and a bound that the known
// optimum 930 does not go below.
TEST_F(JobShopSolveTest, Ft10GivesAValidScheduleWithinASoundBound) {
  const js::Instance ft10 = js::parseOrLibrary(js::kFt10, "ft10");
  for (const js::Formulation f : {js::Formulation::Lists, js::Formulation::Pairs}) {
    const SolveOutcome out = solveKnown(ft10, f, 3);
    EXPECT_LE(out.bound, 930) << shown(ft10, f, out);
    EXPECT_GE(out.makespan, 930) << shown(ft10, f, out);
  }
}

// On two threads the second task runs the large-neighbourhood mode: its
// portfolio holds the large-neighbourhood search, which starts once the
// sequence is done (the composite's start line names the task and the
// search); the first task never runs it, unless forced. Bounded by an
// iteration limit per task, the time limit being only a safety net. The
// bound searches are off: they prove ft06 before any sequence reaches it.
TEST_F(JobShopSolveTest, TheSecondTaskRunsTheLargeNeighbourhoodSearch) {
  const js::Instance ft06 = js::parseOrLibrary(js::kFt06, "ft06");
  log_.clear();
  OptimizerPtr o = schedulingOnly(20);
  VnAttributes* params = vn_params(o.get());
  vn_attrs_set_bool(params, "schedulingSkipBounds", true);
  vn_attrs_set_int(params, "schedulingVerbosity", 4);
  vn_attrs_set_llong(params, "schedulingIterationLimit", 200);
  const SolveOutcome out = solve(o.get(), ft06, js::Formulation::Lists);
  ASSERT_TRUE(out.status == VN_SOLUTION_STATUS_FEASIBLE || out.status == VN_SOLUTION_STATUS_OPTIMAL)
      << shown(ft06, js::Formulation::Lists, out);
  EXPECT_TRUE(out.failures.empty()) << shown(ft06, js::Formulation::Lists, out);
  EXPECT_GE(out.makespan, 55);
  const auto started = [this](const std::string& task) {
    for (const std::string& line : linesWith(log_, task + " [")) {
      if (line.find(" lns ") != std::string::npos && line.find(" started") != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(started("#1")) << joined(linesWith(log_, "#1 ["));
  EXPECT_FALSE(started("#0"));
  VnAttributes* stats = vn_stats(o.get());
  ASSERT_TRUE(vn_attrs_is_defined(stats, "scheduling1.solver.nbIterations"));
  EXPECT_GT(vn_attrs_get_llong(stats, "scheduling1.solver.nbIterations"), 0);

  // On one thread the only task runs it when forced, and not otherwise
  // (without the random-evaluation dives, the first task's sequence ends
  // within the limit too).
  for (const bool force : {false, true}) {
    log_.clear();
    OptimizerPtr single = schedulingOnly(20);
    VnAttributes* p = vn_params(single.get());
    vn_attrs_set_int(p, "nbThreads", 1);
    vn_attrs_set_bool(p, "schedulingSkipBounds", true);
    vn_attrs_set_int(p, "schedulingVerbosity", 4);
    vn_attrs_set_llong(p, "schedulingIterationLimit", 200);
    vn_attrs_set_bool(p, "schedulingForceLNS", force);
    vn_attrs_set_llong(p, "schedulingRandomEvalIterations", 0);
    const SolveOutcome alone = solve(single.get(), ft06, js::Formulation::Lists);
    EXPECT_TRUE(alone.failures.empty()) << shown(ft06, js::Formulation::Lists, alone);
    EXPECT_EQ(started("#0"), force) << joined(linesWith(log_, "#0 ["));
  }
}

}  // namespace jobshop_solve_test
}  // namespace vorlan::test
