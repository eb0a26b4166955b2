// Interval models solved by the scheduling engine through the C interface:
// a single-machine model whose optimum a brute force over the task orders
// gives, the switch that keeps the engine out, and the statistics and log
// lines a host sees. The single-machine models keep their pairs apart
// either by an `or` of two comparisons (a disjunction that must hold, which
// the translation posts as a bound on the sum of its comparisons) or by a
// sum of the comparisons written by the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/IntervalModels.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace scheduling_solve_test {

namespace im = interval_models;

// A log writer appending to the std::string `data` points to.
void appendToSchedulingLog(VnOptimizer*, const char* text, int length, void* data) {
  static_cast<std::string*>(data)->append(text, static_cast<std::size_t>(length));
}

bool hasNameWithPrefix(const std::vector<std::string>& names, const std::string& prefix) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return n.rfind(prefix, 0) == 0; });
}

// Four jobs on one machine: lengths, release dates, and the precedences
// (a, b) meaning end(a) <= start(b).
struct SingleMachine {
  std::array<std::int64_t, 4> lengths;
  std::array<std::int64_t, 4> releases;
  std::vector<std::pair<int, int>> precedences;
  std::int64_t horizon;
};

// How a pair of jobs is kept apart: or(end(a) <= start(b), end(b) <=
// start(a)), or the sum of the two comparisons at least 1; None leaves the
// pairs to a constraint the test adds itself.
enum class Apart { Or, Sum, None };

// The model: four intervals in [0, horizon], length(a) == p, start(a) >= r,
// the precedences, no overlap as two comparisons per pair, and the latest
// end minimised.
im::Model singleMachineModel(const SingleMachine& s, Apart apart = Apart::Or) {
  im::Model m;
  for (int a = 0; a < 4; ++a) {
    m.intervals.push_back({0, s.horizon, false});
    m.constraints.push_back(im::eq(im::length(a), im::constant(s.lengths[static_cast<std::size_t>(a)])));
    m.constraints.push_back(im::leq(im::constant(s.releases[static_cast<std::size_t>(a)]), im::start(a)));
  }
  for (const auto& [a, b] : s.precedences) m.constraints.push_back(im::leq(im::end(a), im::start(b)));
  for (int a = 0; a < 4 && apart != Apart::None; ++a) {
    for (int b = a + 1; b < 4; ++b) {
      const im::ExprPtr before = im::leq(im::end(a), im::start(b));
      const im::ExprPtr after = im::leq(im::end(b), im::start(a));
      m.constraints.push_back(apart == Apart::Or ? im::anyOf({before, after})
                                                 : im::leq(im::constant(1), im::sum({before, after})));
    }
  }
  m.objective = im::max({im::end(0), im::end(1), im::end(2), im::end(3)});
  return m;
}

// Transition times between jobs: entry [a][b] is the least time between the
// end of a and the start of b when b comes right after a.
using Transitions = std::array<std::array<std::int64_t, 4>, 4>;

// The least makespan over the 24 orders: each order is scheduled as early
// as its release dates (and the transitions between neighbours) allow,
// which is optimal for that order; an order that breaks a precedence is
// skipped.
std::int64_t bruteForceMakespan(const SingleMachine& s, const Transitions& transitions = {}) {
  std::array<int, 4> order{0, 1, 2, 3};
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  do {
    std::array<int, 4> position{};
    for (int k = 0; k < 4; ++k) position[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])] = k;
    const bool respects = std::all_of(s.precedences.begin(), s.precedences.end(), [&](const auto& p) {
      return position[static_cast<std::size_t>(p.first)] < position[static_cast<std::size_t>(p.second)];
    });
    if (!respects) continue;
    std::int64_t time = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const auto a = static_cast<std::size_t>(order[k]);
      const std::int64_t ready = k == 0 ? time : time + transitions[static_cast<std::size_t>(order[k - 1])][a];
      time = std::max(ready, s.releases[a]) + s.lengths[a];
    }
    best = std::min(best, time);
  } while (std::next_permutation(order.begin(), order.end()));
  return best;
}

const SingleMachine kSingleMachines[] = {
    {{3, 2, 4, 1}, {0, 1, 2, 5}, {{0, 2}}, 30},
    {{5, 1, 2, 3}, {6, 0, 0, 1}, {}, 30},
    {{2, 2, 2, 2}, {0, 0, 0, 0}, {{3, 2}, {2, 1}, {1, 0}}, 20},
    {{4, 3, 1, 6}, {9, 0, 3, 0}, {{1, 0}}, 40},
};

std::vector<std::string> statusLines(const std::string& log);

class SchedulingSolveTest : public ApiTest {
protected:
  // The local search and the mixed-integer engine off, so that the
  // scheduling engine is the one that solves; its trace at level 1.
  OptimizerPtr schedulingOnly(int scheduling = 1) {
    OptimizerPtr o = createOptimizer();
    VnAttributes* params = vn_params(o.get());
    vn_attrs_set_int(params, "ls", 0);
    vn_attrs_set_int(params, "minlp", 0);
    vn_attrs_set_int(params, "scheduling", scheduling);
    vn_attrs_set_int(params, "schedulingVerbosity", 1);
    vn_attrs_set_int(params, "timeLimit", 20);
    vn_attrs_set_bool(params, "advancedStatsEnabled", true);
    vn_set_log_writer(o.get(), appendToSchedulingLog, &log_, 0);
    return o;
  }

  void expectBruteForceOptimum(Apart apart);
  void expectListSequenceOptimum(const SingleMachine& s, const Transitions& transitions);

  std::string log_;
};

TEST_F(SchedulingSolveTest, WithSchedulingOffNoSchedulingTaskRuns) {
  for (const SingleMachine& s : kSingleMachines) {
    log_.clear();
    OptimizerPtr o = schedulingOnly(0);
    const im::Model model = singleMachineModel(s);
    im::build(o.get(), model);
    vn_close(o.get());
    vn_solve(o.get());
    expectNoError();
    const std::vector<std::string> names = attributeNames(vn_stats(o.get()));
    EXPECT_FALSE(names.empty());
    EXPECT_FALSE(hasNameWithPrefix(names, "scheduling0.")) << im::toString(model);
    EXPECT_FALSE(vn_attrs_is_defined(vn_stats(o.get()), "scheduling0.solver.nbIterations"));
    EXPECT_EQ(log_.find("Scheduling model detected"), std::string::npos) << log_;
  }
}

// The scheduling engine, alone, reaches the optimum of each single-machine
// model, and the statistics show its tasks on the whole model (no node
// lifted).
void SchedulingSolveTest::expectBruteForceOptimum(Apart apart) {
  for (const SingleMachine& s : kSingleMachines) {
    log_.clear();
    OptimizerPtr o = schedulingOnly();
    const im::Model model = singleMachineModel(s, apart);
    const im::Built built = im::build(o.get(), model);
    vn_close(o.get());
    vn_solve(o.get());
    expectNoError();
    const std::int64_t optimum = bruteForceMakespan(s);
    VnSolution* solution = vn_best_solution(o.get());
    const VnSolutionStatus status = vn_solution_status(solution);
    EXPECT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL)
        << im::toString(model) << log_;
    EXPECT_EQ(vn_solution_int_value(solution, built.objective), optimum) << im::toString(model) << log_;
    const std::vector<im::Value> values = im::read(solution, built);
    EXPECT_TRUE(im::isFeasible(model, values)) << im::toString(model) << im::toString(values);
    EXPECT_EQ(im::evaluate(*model.objective, values), optimum) << im::toString(values);
    EXPECT_LE(vn_solution_int_objective_bound(solution, 0), optimum);
    EXPECT_NE(log_.find("<sched> Scheduling model detected"), std::string::npos) << log_;
    const std::vector<std::string> names = attributeNames(vn_stats(o.get()));
    EXPECT_TRUE(hasNameWithPrefix(names, "scheduling0.")) << log_;
    EXPECT_TRUE(vn_attrs_is_defined(vn_stats(o.get()), "scheduling0.solver.nbIterations"));
    EXPECT_EQ(vn_attrs_get_llong(vn_stats(o.get()), "scheduling0.model.intervalDecVars"), 4);
    EXPECT_EQ(vn_attrs_get_llong(vn_stats(o.get()), "scheduling0.model.liftedNodes"), 0) << log_;
  }
}

TEST_F(SchedulingSolveTest, SingleMachineApartBySumsReachesTheBruteForceOptimum) {
  expectBruteForceOptimum(Apart::Sum);
}

TEST_F(SchedulingSolveTest, SingleMachineApartByOrReachesTheBruteForceOptimum) {
  expectBruteForceOptimum(Apart::Or);
}

// The single machine written as a sequence: a list L over the four jobs
// with count(L) == 4 and and(range(1, count(L)), i => end(A[L[i - 1]]) +
// M[L[i - 1]][L[i]] <= start(A[L[i]])), the transition term left out when
// every transition is 0. The recogniser condenses the loop into one
// disjunctive constraint over the list, and the engine reaches the
// brute-force optimum with every pair of jobs apart.
void SchedulingSolveTest::expectListSequenceOptimum(const SingleMachine& s, const Transitions& transitions) {
  log_.clear();
  OptimizerPtr o = schedulingOnly();
  VnOptimizer* m = o.get();
  vn_attrs_set_int(vn_params(m), "schedulingDetectionVerbosity", 3);
  // Without a bound that closes the gap the move search and the
  // large-neighbourhood search run until the time limit; the dives alone
  // reach these optima.
  vn_attrs_set_bool(vn_params(m), "schedulingSkipLS", true);
  vn_attrs_set_bool(vn_params(m), "schedulingSkipLNS", true);
  const im::Model model = singleMachineModel(s, Apart::None);
  const im::Built built = im::build(m, model);
  std::ostringstream shown;
  shown << im::toString(model) << "transitions:";
  bool anyTransition = false;
  std::vector<int> rows;
  for (const auto& row : transitions) {
    for (const std::int64_t t : row) {
      shown << " " << t;
      anyTransition = anyTransition || t != 0;
    }
    shown << ";";
    rows.push_back(vn_create_int_const_array(m, row.data(), 4));
  }
  const int matrix = vn_create_expression_n(m, VN_OPERATOR_ARRAY, rows.data(), 4);

  const int jobs = vn_create_expression_n(m, VN_OPERATOR_ARRAY, built.intervals.data(), 4);
  const int list = vn_create_expression_1(m, VN_OPERATOR_LIST, vn_create_int_constant(m, 4));
  const int count = vn_create_expression_1(m, VN_OPERATOR_COUNT, list);
  vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, count, vn_create_int_constant(m, 4)));
  const int i = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
  const int previous = vn_create_expression_2(
      m, VN_OPERATOR_AT, list, vn_create_expression_2(m, VN_OPERATOR_SUM, i, vn_create_int_constant(m, -1)));
  const int next = vn_create_expression_2(m, VN_OPERATOR_AT, list, i);
  int ready = vn_create_expression_1(m, VN_OPERATOR_END, vn_create_expression_2(m, VN_OPERATOR_AT, jobs, previous));
  if (anyTransition) {
    ready = vn_create_expression_2(m, VN_OPERATOR_SUM, ready,
                                   vn_create_expression_3(m, VN_OPERATOR_AT, matrix, previous, next));
  }
  const int body = vn_create_expression_2(
      m, VN_OPERATOR_LEQ, ready,
      vn_create_expression_1(m, VN_OPERATOR_START, vn_create_expression_2(m, VN_OPERATOR_AT, jobs, next)));
  const int loop = vn_create_expression_2(
      m, VN_OPERATOR_AND, vn_create_expression_2(m, VN_OPERATOR_RANGE, vn_create_int_constant(m, 1), count),
      vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, i, body));
  vn_add_constraint(m, loop);
  vn_close(m);
  vn_solve(m);
  expectNoError();

  EXPECT_NE(log_.find("[ disjoint ]"), std::string::npos) << shown.str() << log_;
  const std::int64_t optimum = bruteForceMakespan(s, transitions);
  VnSolution* solution = vn_best_solution(m);
  const VnSolutionStatus status = vn_solution_status(solution);
  ASSERT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << shown.str() << log_;
  EXPECT_EQ(vn_solution_int_value(solution, built.objective), optimum) << shown.str() << log_;
  const std::vector<im::Value> values = im::read(solution, built);
  EXPECT_TRUE(im::isFeasible(model, values)) << shown.str() << im::toString(values);
  // Jobs apart, each waiting for its transition after the one before it.
  for (std::size_t a = 0; a < 4; ++a) {
    for (std::size_t b = 0; b < 4; ++b) {
      if (a == b || values[a].start > values[b].start) continue;
      EXPECT_LE(values[a].end, values[b].start) << shown.str() << im::toString(values);
    }
  }
  EXPECT_EQ(vn_solution_int_value(solution, loop), 1) << shown.str();
}

TEST_F(SchedulingSolveTest, SingleMachineAsAListSequenceReachesTheBruteForceOptimum) {
  for (const SingleMachine& s : kSingleMachines) expectListSequenceOptimum(s, {});
}

// Random transition times, from job positions on a line (so that no detour
// is shorter than a direct transition), over the four single machines.
TEST_F(SchedulingSolveTest, SingleMachineListSequenceWithTransitionsReachesTheBruteForceOptimum) {
  std::mt19937 draw(20261231);
  std::uniform_int_distribution<std::int64_t> position(0, 6);
  for (const SingleMachine& s : kSingleMachines) {
    std::array<std::int64_t, 4> at{};
    for (std::int64_t& p : at) p = position(draw);
    Transitions transitions{};
    for (std::size_t a = 0; a < 4; ++a) {
      for (std::size_t b = 0; b < 4; ++b) transitions[a][b] = at[a] > at[b] ? at[a] - at[b] : at[b] - at[a];
    }
    expectListSequenceOptimum(s, transitions);
  }
}

// A second solve of the same closed model runs new tasks over the same
// engine models: it gives the same optimum and the same bound again, and
// never calls the model inconsistent.
TEST_F(SchedulingSolveTest, ASecondSolveOfTheSameModelGivesTheSameAnswer) {
  for (const SingleMachine& s : kSingleMachines) {
    log_.clear();
    OptimizerPtr o = schedulingOnly();
    const im::Model model = singleMachineModel(s, Apart::Or);
    const im::Built built = im::build(o.get(), model);
    vn_close(o.get());
    const std::int64_t optimum = bruteForceMakespan(s);
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE("solve " + std::to_string(round));
      vn_solve(o.get());
      expectNoError();
      VnSolution* solution = vn_best_solution(o.get());
      const VnSolutionStatus status = vn_solution_status(solution);
      EXPECT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL)
          << im::toString(model) << log_;
      EXPECT_EQ(vn_solution_int_value(solution, built.objective), optimum) << im::toString(model) << log_;
      EXPECT_LE(vn_solution_int_objective_bound(solution, 0), optimum) << log_;
      EXPECT_TRUE(im::isFeasible(model, im::read(solution, built))) << im::toString(model);
    }
  }
}

// The test's own evaluation of the interval models agrees with the
// library's: a random assignment of each random model, given as the
// initial solution of a solve that runs no engine and no iteration, comes
// back unchanged, and each constraint is violated, and the objective has
// the value, exactly as the test evaluates them.
TEST_F(SchedulingSolveTest, TheOwnEvaluationAgreesWithTheLibrary) {
  std::mt19937 seeds(20261230);
  int violated = 0;
  int holding = 0;
  int absent = 0;
  for (int k = 0; k < 60; ++k) {
    const std::uint32_t seed = seeds();
    const im::Model model = im::RandomModel(seed).draw();
    std::mt19937 draw(seed);
    std::vector<im::Value> given;
    for (const im::IntervalDecision& d : model.intervals) {
      if (d.optional && draw() % 3 == 0) {
        given.push_back({0, -1});
        ++absent;
        continue;
      }
      const std::int64_t start = d.lo + static_cast<std::int64_t>(draw() % static_cast<std::uint32_t>(d.hi - d.lo + 1));
      given.push_back({start, start + static_cast<std::int64_t>(draw() % static_cast<std::uint32_t>(d.hi - start + 1))});
    }
    OptimizerPtr o = schedulingOnly(0);
    vn_attrs_set_llong(vn_params(o.get()), "iterationLimit", 0);
    const im::Built built = im::build(o.get(), model);
    vn_close(o.get());
    VnSolution* solution = vn_best_solution(o.get());
    for (std::size_t i = 0; i < given.size(); ++i) {
      vn_solution_set_interval_value(solution, built.intervals[i], VnInterval{given[i].start, given[i].end});
    }
    vn_solve(o.get());
    expectNoError();
    solution = vn_best_solution(o.get());
    const std::vector<im::Value> values = im::read(solution, built);
    const std::string shown = "seed " + std::to_string(seed) + ":\n" + im::toString(model) + im::toString(values);
    EXPECT_EQ(im::toString(values), im::toString(given)) << shown;
    for (std::size_t c = 0; c < model.constraints.size(); ++c) {
      const bool own = im::evaluate(*model.constraints[c], values) != 1;
      EXPECT_EQ(vn_solution_is_violated(solution, built.constraints[c]), own)
          << "constraint " << im::toString(*model.constraints[c]) << "\n" << shown;
      (own ? violated : holding) += 1;
    }
    const std::int64_t objective = im::evaluate(*model.objective, values);
    EXPECT_EQ(vn_solution_is_undefined(solution, built.objective), objective == im::kUndefined) << shown;
    if (objective != im::kUndefined) {
      EXPECT_EQ(vn_solution_int_value(solution, built.objective), objective) << shown;
    }
    expectNoError();
  }
  EXPECT_GT(violated, 50);
  EXPECT_GT(holding, 50);
  EXPECT_GT(absent, 5);
}

// Random interval models solved by the scheduling engine alone: every
// solution returned holds against the model (the library's evaluation and
// the test's own), with the objective it claims, and every status and
// bound agrees with the brute force.
TEST_F(SchedulingSolveTest, RandomIntervalModelsGiveOnlySoundClaims) {
  std::mt19937 seeds(20261229);
  int detected = 0;
  int solved = 0;  // by the scheduling tasks
  int feasible = 0;
  int optional = 0;
  int fixedByTheClose = 0;
  constexpr int kInstances = 30;
  for (int k = 0; k < kInstances; ++k) {
    const std::uint32_t seed = seeds();
    const im::Model model = im::RandomModel(seed).draw();
    const im::Optimum optimum = im::bruteForce(model);
    log_.clear();
    OptimizerPtr o = schedulingOnly();
    vn_attrs_set_int(vn_params(o.get()), "timeLimit", 5);
    const im::Built built = im::build(o.get(), model);
    vn_close(o.get());
    vn_solve(o.get());
    expectNoError();
    const std::vector<std::string> failures = im::checkClaims(o.get(), model, built, optimum);
    std::string text;
    for (const std::string& f : failures) text += "  " + f + "\n";
    EXPECT_TRUE(failures.empty()) << "seed " << seed << ":\n" << im::toString(model) << text << log_;
    // The close proves the model inconsistent (then it has no feasible
    // assignment), or fixes every interval (then no interval is left for
    // the engine, and the close's solution is the answer), or hands the
    // model to the scheduling tasks.
    const bool ran = vn_attrs_is_defined(vn_stats(o.get()), "scheduling0.solver.nbIterations");
    const std::vector<std::string> lines = statusLines(log_);
    const VnSolutionStatus status = vn_solution_status(vn_best_solution(o.get()));
    const bool found = status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL;
    const std::string shown = "seed " + std::to_string(seed) + ":\n" + im::toString(model) + log_;
    ASSERT_EQ(lines.size(), 1u) << shown;
    if (lines[0] == "Inconsistent model.") {
      EXPECT_FALSE(optimum.feasible) << shown;
    } else if (lines[0] == "Fast detection failed.") {
      EXPECT_TRUE(found) << shown;
      ++fixedByTheClose;
    } else {
      EXPECT_EQ(lines[0].substr(0, 25), "Scheduling model detected") << shown;
      EXPECT_TRUE(ran) << shown;
    }
    detected += ran ? 1 : 0;
    feasible += optimum.feasible ? 1 : 0;
    solved += found && ran ? 1 : 0;
    optional += std::any_of(model.intervals.begin(), model.intervals.end(), [](const auto& i) { return i.optional; });
  }
  // The draw reaches feasible and infeasible models, with and without
  // optional intervals; the engine takes them and solves most.
  EXPECT_GT(feasible, kInstances / 2);
  EXPECT_LT(feasible, kInstances);
  EXPECT_GT(optional, 0);
  EXPECT_LT(optional, kInstances);
  EXPECT_GE(detected + fixedByTheClose, feasible);
  EXPECT_GT(detected, kInstances / 2);
  EXPECT_GT(solved, feasible / 2);
}


// An interval that may shrink to length 0 beside one that fills a
// capacity: at length 0 it runs at no time, so the resource bounds neither
// its start nor the objective over its end. Minimising end(i0) + end(i1) +
// presence(i2) with i0 in [2, 7], i1 in [0, 5] of length at least 3 and
// i2 optional has the optimum 5 at i0 = [2, 2), i1 = [0, 3), i2 absent; a
// high interval of length 0 inside a low one gives the last case its
// optimum 8 at i0 = [1, 4), i1 = [2, 2), i2 absent. One search task, so that
// the bounds of that task are what ends the solve.
TEST_F(SchedulingSolveTest, AZeroLengthIntervalUnderAFullCapacityIsNoBound) {
  const auto besideAFullOne = [](std::int64_t height, std::int64_t bound, bool swapped, std::int64_t i2From,
                                 std::int64_t i2To) {
    im::Model m;
    m.intervals = {{2, 7, false}, {0, 5, false}, {i2From, i2To, true}};
    m.constraints = {im::leq(im::constant(3), im::length(1)),
                     im::capacity({{0, height}, {1, height}}, bound, 8, swapped, false)};
    m.objective = im::sum({im::end(0), im::end(1), im::presence(2)});
    return m;
  };
  im::Model inside;
  inside.intervals = {{1, 6, false}, {2, 7, false}, {1, 7, true}};
  inside.constraints = {im::leq(im::constant(3), im::length(0)), im::capacity({{0, 1}, {1, 2}}, 2, 8)};
  inside.objective = im::sum({im::end(0), im::end(1), im::prod({im::constant(2), im::presence(2)}),
                              im::iif(im::presence(2), im::end(2), im::constant(2))});
  struct Case {
    const char* name;
    im::Model model;
    std::int64_t optimum;
    bool skipBounds;
  };
  const Case cases[] = {
      {"heights 2 under 2", besideAFullOne(2, 2, true, 2, 7), 5, false},
      {"unit heights under 1", besideAFullOne(1, 1, false, 2, 7), 5, false},
      {"i2 in [0, 3]", besideAFullOne(2, 2, true, 0, 3), 5, false},
      {"bounds off", besideAFullOne(2, 2, true, 2, 7), 5, true},
      {"height 2 of length 0 inside height 1", inside, 8, false},
  };
  for (const Case& c : cases) {
    const im::Optimum optimum = im::bruteForce(c.model);
    ASSERT_TRUE(optimum.feasible) << c.name;
    ASSERT_EQ(optimum.value, c.optimum) << c.name;
    log_.clear();
    OptimizerPtr o = schedulingOnly();
    VnAttributes* params = vn_params(o.get());
    vn_attrs_set_int(params, "nbThreads", 1);
    vn_attrs_set_int(params, "schedulingVerbosity", 5);
    if (c.skipBounds) vn_attrs_set_bool(params, "schedulingSkipBounds", true);
    const im::Built built = im::build(o.get(), c.model);
    vn_close(o.get());
    vn_solve(o.get());
    expectNoError();
    const std::string shown = std::string(c.name) + ":\n" + im::toString(c.model) + log_;
    std::string text;
    for (const std::string& f : im::checkClaims(o.get(), c.model, built, optimum)) text += "  " + f + "\n";
    EXPECT_TRUE(text.empty()) << text << shown;
    VnSolution* solution = vn_best_solution(o.get());
    EXPECT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL) << shown;
    EXPECT_EQ(vn_solution_int_value(solution, built.objective), c.optimum) << shown;
  }
}

// With an iteration limit of 0 the tasks make no search step, and a
// complete initial solution given by the host comes back as the best
// solution: feasible, no worse than given, no better than the optimum.
TEST_F(SchedulingSolveTest, IterationLimitZeroKeepsACompleteInitialSolution) {
  const SingleMachine& s = kSingleMachines[0];
  OptimizerPtr o = schedulingOnly();
  vn_attrs_set_llong(vn_params(o.get()), "iterationLimit", 0);
  const im::Model model = singleMachineModel(s);
  const im::Built built = im::build(o.get(), model);
  vn_close(o.get());
  // The jobs in the order 1, 0, 3, 2, each as early as allowed.
  std::vector<im::Value> given(4);
  std::int64_t time = 0;
  for (const int a : {1, 0, 3, 2}) {
    const std::int64_t start = std::max(time, s.releases[static_cast<std::size_t>(a)]);
    time = start + s.lengths[static_cast<std::size_t>(a)];
    given[static_cast<std::size_t>(a)] = {start, time};
  }
  ASSERT_TRUE(im::isFeasible(model, given)) << im::toString(given);
  VnSolution* solution = vn_best_solution(o.get());
  for (std::size_t a = 0; a < 4; ++a) {
    vn_solution_set_interval_value(solution, built.intervals[a], VnInterval{given[a].start, given[a].end});
  }
  expectNoError();
  vn_solve(o.get());
  expectNoError();
  solution = vn_best_solution(o.get());
  const VnSolutionStatus status = vn_solution_status(solution);
  EXPECT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << log_;
  const std::vector<im::Value> values = im::read(solution, built);
  EXPECT_TRUE(im::isFeasible(model, values)) << im::toString(values);
  const std::int64_t makespan = im::evaluate(*model.objective, values);
  EXPECT_LE(makespan, im::evaluate(*model.objective, given));
  EXPECT_GE(makespan, bruteForceMakespan(s));
  EXPECT_EQ(vn_attrs_get_llong(vn_stats(o.get()), "scheduling0.solver.nbIterations"), 0) << log_;
}

// The outcome of the detection as the scheduling trace shows it at level 1
// when a solve starts: one status line per solve. `switchedOffAfterClose` sets
// "scheduling" to 0 between the close and the solve.
struct DetectionCase {
  const char* label;
  int scheduling;
  bool switchedOffAfterClose;
  void (*write)(VnOptimizer*);
  const char* line;
  bool tasks;  // whether scheduling tasks run
  bool liftOff = false;  // "schedulingDetectionLiftEnabled" false
};

void PrintTo(const DetectionCase& c, std::ostream* os) { *os << c.label; }

void writeWithoutIntervals(VnOptimizer* o) {
  const int x = vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, 0), vn_create_int_constant(o, 9));
  const int y = vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, 0), vn_create_int_constant(o, 9));
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, vn_create_expression_2(o, VN_OPERATOR_SUM, x, y),
                                              vn_create_int_constant(o, 7)));
  vn_add_objective(o, vn_create_expression_2(o, VN_OPERATOR_SUB, x, y), VN_OBJECTIVE_MINIMIZE);
}

void writeSingleMachine(VnOptimizer* o) { im::build(o, singleMachineModel(kSingleMachines[0])); }

// x, y in [0, 9], x + y <= 7, minimize x - y: -7 at x = 0, y = 7.
constexpr std::int64_t kWithoutIntervalsOptimum = -7;

// An interval of length 7 within [0, 5], beside one that fits.
void writeTooLong(VnOptimizer* o) {
  im::Model m;
  m.intervals = {{0, 5, false}, {0, 5, false}};
  m.constraints = {im::eq(im::length(0), im::constant(7)), im::eq(im::length(1), im::constant(2)),
                   im::leq(im::end(1), im::start(0))};
  m.objective = im::max({im::end(0), im::end(1)});
  im::build(o, m);
}

// Two intervals and an objective that adds to their ends a power of two
// float decisions whose base may be 0, which the engine has no expression
// for.
void writePowerInTheObjective(VnOptimizer* o) {
  int intervals[2];
  for (int& x : intervals) {
    x = vn_create_expression_2(o, VN_OPERATOR_INTERVAL, vn_create_int_constant(o, 0), vn_create_int_constant(o, 9));
  }
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_EQ, vn_create_expression_1(o, VN_OPERATOR_LENGTH, intervals[0]),
                                              vn_create_int_constant(o, 2)));
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_EQ, vn_create_expression_1(o, VN_OPERATOR_LENGTH, intervals[1]),
                                              vn_create_int_constant(o, 3)));
  const int end0 = vn_create_expression_1(o, VN_OPERATOR_END, intervals[0]);
  const int end1 = vn_create_expression_1(o, VN_OPERATOR_END, intervals[1]);
  const int base = vn_create_expression_2(o, VN_OPERATOR_FLOAT, vn_create_double_constant(o, 0.0),
                                          vn_create_double_constant(o, 1.0));
  const int exponent = vn_create_expression_2(o, VN_OPERATOR_FLOAT, vn_create_double_constant(o, 0.5),
                                              vn_create_double_constant(o, 2.0));
  const int terms[] = {end0, end1, vn_create_expression_2(o, VN_OPERATOR_POW, base, exponent)};
  vn_add_objective(o, vn_create_expression_n(o, VN_OPERATOR_SUM, terms, 3), VN_OBJECTIVE_MINIMIZE);
}

const DetectionCase kDetectionCases[] = {
    {"no interval decision", 1, false, writeWithoutIntervals, "Fast detection failed.", false},
    {"no interval decision, detection forced", 2, false, writeWithoutIntervals, "Scheduling model detected.", true},
    {"switched off after the close", 1, true, writeSingleMachine, "Environment disabled.", false},
    {"an interval longer than its horizon", 1, false, writeTooLong, "Inconsistent model.", false},
    // Without lifting, an objective with a term the engine has no expression
    // for has no translation, nor has the first engine model.
    {"an objective the engine lacks, lifting off", 1, false, writePowerInTheObjective, "Detection failed.", false, true},
};

// The status lines of the scheduling trace in `log`, without their tag.
std::vector<std::string> statusLines(const std::string& log) {
  static const char* const kStatuses[] = {"Scheduling model detected", "Detection failed.", "Fast detection failed.",
                                          "Inconsistent model.", "Environment disabled."};
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("<sched> ", 0) != 0) continue;
    line = line.substr(8);
    for (const char* status : kStatuses) {
      if (line.rfind(status, 0) == 0) lines.push_back(line);
    }
  }
  return lines;
}

class SchedulingDetectionTest : public SchedulingSolveTest, public ::testing::WithParamInterface<DetectionCase> {};

TEST_P(SchedulingDetectionTest, TheSolveTracesTheOutcome) {
  const DetectionCase& c = GetParam();
  OptimizerPtr o = schedulingOnly(c.scheduling);
  vn_attrs_set_llong(vn_params(o.get()), "iterationLimit", 1000);
  if (c.liftOff) vn_attrs_set_bool(vn_params(o.get()), "schedulingDetectionLiftEnabled", false);
  c.write(o.get());
  vn_close(o.get());
  expectNoError();
  if (c.switchedOffAfterClose) vn_attrs_set_int(vn_params(o.get()), "scheduling", 0);
  vn_solve(o.get());
  expectNoError();
  EXPECT_EQ(statusLines(log_), std::vector<std::string>{c.line}) << log_;
  EXPECT_EQ(vn_attrs_is_defined(vn_stats(o.get()), "scheduling0.solver.nbIterations"), c.tasks) << log_;
  if (c.write == writeWithoutIntervals && c.tasks) {
    // The scheduling tasks alone solve it.
    VnSolution* solution = vn_best_solution(o.get());
    EXPECT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL) << log_;
    EXPECT_EQ(vn_solution_int_value(solution, vn_objective(o.get(), 0)), kWithoutIntervalsOptimum) << log_;
  }
}

INSTANTIATE_TEST_SUITE_P(Outcomes, SchedulingDetectionTest, ::testing::ValuesIn(kDetectionCases),
                         [](const ::testing::TestParamInfo<DetectionCase>& info) {
                           std::string name;
                           for (const char* p = info.param.label; *p != '\0'; ++p) {
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           }
                           return name;
                         });

// Two chains of four intervals in [0, 40] (end(a) <= start(next)), each
// interval at least as long as its least length, and the lengths summing to
// at least kLeastTotal: the latest end is minimised.
constexpr std::int64_t kChainHorizon = 40;
constexpr std::int64_t kLeastTotal = 30;
constexpr std::array<std::int64_t, 8> kLeastLengths{2, 1, 3, 2, 1, 2, 2, 1};

im::Model twoChainsModel() {
  im::Model m;
  std::vector<im::ExprPtr> lengths;
  for (int a = 0; a < 8; ++a) {
    m.intervals.push_back({0, kChainHorizon, false});
    m.constraints.push_back(im::leq(im::constant(kLeastLengths[static_cast<std::size_t>(a)]), im::length(a)));
    lengths.push_back(im::length(a));
    if (a % 4 != 3) m.constraints.push_back(im::leq(im::end(a), im::start(a + 1)));
  }
  m.constraints.push_back(im::leq(im::constant(kLeastTotal), im::sum(lengths)));
  m.objective = im::max({im::end(3), im::end(7)});
  return m;
}

// A chain ends no earlier than the sum of its lengths and can stretch its
// lengths up to any end: the least latest end M is the smallest one that
// holds both chains' least lengths and lets the two chains reach the total.
std::int64_t twoChainsMakespan() {
  std::array<std::int64_t, 2> least{0, 0};
  for (std::size_t a = 0; a < 8; ++a) least[a / 4] += kLeastLengths[a];
  for (std::int64_t m = 0; m <= kChainHorizon; ++m) {
    if (least[0] <= m && least[1] <= m && 2 * m >= kLeastTotal) return m;
  }
  return -1;
}

// Three scheduling tasks, each on its own engine model and thread, solve
// one model at once, each publishing its solutions (the complete search
// takes the others' solutions; in the last round every task does, after
// each search step): the solve ends with the optimum, the three tasks'
// statistics are there, and (under the thread sanitizer) nothing races.
class SchedulingThreeTaskSolveTest : public SchedulingSolveTest {};

TEST_F(SchedulingThreeTaskSolveTest, ThreeTasksReachTheOptimumTogether) {
  const std::int64_t optimum = twoChainsMakespan();
  ASSERT_EQ(optimum, 15);
  for (int round = 0; round < 3; ++round) {
    log_.clear();
    OptimizerPtr o = schedulingOnly();
    vn_attrs_set_int(vn_params(o.get()), "nbThreads", 3);
    vn_attrs_set_int(vn_params(o.get()), "seed", round);
    // The move search would run until the time limit: the gap stays open.
    vn_attrs_set_bool(vn_params(o.get()), "schedulingSkipLS", true);
    // The duplicate remover of the close runs its merges in oneTBB, whose
    // synchronisation the thread sanitizer cannot see: off, so that what
    // the sanitizer checks here are the solve's own threads.
    vn_attrs_set_bool(vn_params(o.get()), "duplicatesRemoverEnabled", false);
    if (round == 2) {
      vn_attrs_set_bool(vn_params(o.get()), "schedulingUseExternalSolutions", true);
      vn_attrs_set_llong(vn_params(o.get()), "schedulingRunsBetweenExternalRequests", 1);
    }
    const im::Model model = twoChainsModel();
    const im::Built built = im::build(o.get(), model);
    vn_close(o.get());
    vn_solve(o.get());
    expectNoError();
    for (const char* name : {"scheduling0.solver.nbIterations", "scheduling1.solver.nbIterations",
                             "scheduling2.solver.nbIterations"}) {
      EXPECT_TRUE(vn_attrs_is_defined(vn_stats(o.get()), name)) << name << "\n" << log_;
    }
    EXPECT_FALSE(vn_attrs_is_defined(vn_stats(o.get()), "scheduling3.solver.nbIterations"));
    EXPECT_EQ(vn_attrs_get_llong(vn_stats(o.get()), "scheduling0.model.liftedNodes"), 0) << log_;
    VnSolution* solution = vn_best_solution(o.get());
    const VnSolutionStatus status = vn_solution_status(solution);
    EXPECT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << log_;
    const std::vector<im::Value> values = im::read(solution, built);
    EXPECT_TRUE(im::isFeasible(model, values)) << im::toString(values);
    EXPECT_EQ(im::evaluate(*model.objective, values), optimum) << im::toString(values) << "\n" << log_;
    EXPECT_LE(vn_solution_int_objective_bound(solution, 0), optimum);
  }
}

}  // namespace scheduling_solve_test
}  // namespace vorlan::test
