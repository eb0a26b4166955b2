// Scheduling models that call the host's own functions, solved by the
// scheduling engine alone through the C interface. Three tasks share one
// machine; the objective is a host function of their starts, which the
// engine knows only once every start is fixed.
//
// What is checked, and how:
//   - the model is detected with nothing lifted;
//   - every call is on a complete tuple of starts within their windows,
//     read as integers; a start tagged boolean is 0 or 1, and the engine's
//     calls do tag starts 0 and 1 boolean;
//   - a second host function over the same starts (a constraint that always
//     holds) is called on exactly the same tuples as the objective: each
//     expression is evaluated once per fixing the search makes, and both
//     see the same fixings (compared as multisets, since the threads
//     interleave);
//   - the best solution's objective, as the library reports it, equals the
//     function at the solution's starts, and the optimum, proven by the
//     complete search, equals a brute force over every start tuple (on the
//     default instance and on random ones of a fixed seed);
//   - an interruption from inside the function ends the solve;
//   - a function that throws, or a double function that may not return NaN
//     and does, on odd starts of the first task rejects those tuples: the
//     solve ends without error at the brute-force optimum over even starts,
//     with a trace line for the failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace scheduling_external_solve_test {

constexpr std::int64_t kHorizon = 8;
// The third task's complete search proves the models of an integer
// objective in well under a second. The float objective's solve gets a
// shorter limit, of which the search needs only a fraction to reach the
// optimum whether or not it ends with a proof.
// The integer objective's solves end at their proofs.
constexpr int kTimeLimit = kProofAllowance;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(VORLAN_SANITIZED)
constexpr int kFloatTimeLimit = 30;
#else
constexpr int kFloatTimeLimit = 3;
#endif

using Tuple = std::array<std::int64_t, 3>;

// One instance: the task lengths and the cost's parameters,
// (s0 - target)^2 + w1 s1 + w2 |s2 - pivot|.
struct Instance {
  std::array<std::int64_t, 3> lengths{2, 3, 1};
  std::int64_t target = 4;
  std::int64_t w1 = 2;
  std::int64_t w2 = 3;
  std::int64_t pivot = 2;
};

// The instance being solved; the host functions read it.
Instance current;

std::string describe(const Instance& i) {
  return "lengths " + std::to_string(i.lengths[0]) + " " + std::to_string(i.lengths[1]) + " " +
         std::to_string(i.lengths[2]) + ", cost (s0 - " + std::to_string(i.target) + ")^2 + " + std::to_string(i.w1) +
         " s1 + " + std::to_string(i.w2) + " |s2 - " + std::to_string(i.pivot) + "|";
}

std::int64_t cost(const Tuple& s) {
  const std::int64_t d = s[0] - current.target;
  return d * d + current.w1 * s[1] + current.w2 * (s[2] >= current.pivot ? s[2] - current.pivot : current.pivot - s[2]);
}

// The calls of one host function, from any thread.
struct CallLog {
  std::mutex mutex;
  std::vector<Tuple> tuples;
  // Arguments that were not integers, or tagged boolean with another value
  // than 0 or 1.
  int badArguments = 0;
  // Arguments 0 or 1 tagged boolean: the engine's tags. (The model's own
  // evaluator, which checks the solutions, tags every start an integer.)
  int boolTagged = 0;

  Tuple record(VnArguments* arguments) {
    Tuple t{};
    const std::lock_guard lock(mutex);
    if (vn_arguments_count(arguments) != 3) {
      ++badArguments;
      return t;
    }
    for (int i = 0; i < 3; ++i) {
      const std::int64_t v = vn_arguments_get_int(arguments, i);
      t[static_cast<std::size_t>(i)] = v;
      const int type = vn_arguments_type(arguments, i);
      if (type == VN_TYPE_BOOL && (v == 0 || v == 1)) {
        ++boolTagged;
      } else if (type != VN_TYPE_INT) {
        ++badArguments;
      }
    }
    tuples.push_back(t);
    return t;
  }
};

CallLog objectiveLog;
CallLog witnessLog;

int64_t objectiveFunction(VnOptimizer*, VnArguments* arguments, void*) { return cost(objectiveLog.record(arguments)); }

int64_t witnessFunction(VnOptimizer*, VnArguments* arguments, void*) {
  witnessLog.record(arguments);
  return 0;
}

int64_t throwingOnOdd(VnOptimizer*, VnArguments* arguments, void*) {
  const Tuple t = objectiveLog.record(arguments);
  if (t[0] % 2 != 0) throw std::runtime_error("host refuses odd starts");
  return cost(t);
}

double nanOnOdd(VnOptimizer*, VnArguments* arguments, void*) {
  const Tuple t = objectiveLog.record(arguments);
  if (t[0] % 2 != 0) return std::numeric_limits<double>::quiet_NaN();
  return static_cast<double>(cost(t));
}

int64_t interrupting(VnOptimizer*, VnArguments* arguments, void*) {
  objectiveLog.record(arguments);
  vn_interrupt("the host stops here", nullptr);
  return 0;
}

// The same cost read from the three intervals themselves. Calls whose
// intervals have other lengths than the model's are not the engine's (the
// model's evaluator also evaluates the starting point, where every interval
// is [0, 0)): they are counted apart.
int otherLengths = 0;

int64_t intervalObjective(VnOptimizer*, VnArguments* arguments, void*) {
  Tuple t{};
  const std::lock_guard lock(objectiveLog.mutex);
  bool lengths = true;
  for (int i = 0; i < vn_arguments_count(arguments); ++i) {
    if (i >= 3 || vn_arguments_type(arguments, i) != VN_TYPE_INTERVAL) {
      ++objectiveLog.badArguments;
      return 0;
    }
    const VnInterval a = vn_arguments_get_interval(arguments, i);
    t[static_cast<std::size_t>(i)] = a.start;
    lengths = lengths && a.end - a.start == current.lengths[static_cast<std::size_t>(i)];
  }
  if (lengths) {
    objectiveLog.tuples.push_back(t);
  } else {
    ++otherLengths;
  }
  return cost(t);
}

void appendToLog(VnOptimizer*, const char* text, int length, void* data) {
  static_cast<std::string*>(data)->append(text, static_cast<std::size_t>(length));
}

// The least cost over every tuple of starts that keeps the tasks apart
// (and, with evenFirst, starts the first task at an even time).
std::int64_t bruteForce(bool evenFirst) {
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  Tuple s{};
  for (s[0] = 0; s[0] + current.lengths[0] <= kHorizon; ++s[0]) {
    if (evenFirst && s[0] % 2 != 0) continue;
    for (s[1] = 0; s[1] + current.lengths[1] <= kHorizon; ++s[1]) {
      for (s[2] = 0; s[2] + current.lengths[2] <= kHorizon; ++s[2]) {
        bool apart = true;
        for (std::size_t a = 0; a < 3; ++a) {
          for (std::size_t b = a + 1; b < 3; ++b) {
            apart = apart && (s[a] + current.lengths[a] <= s[b] || s[b] + current.lengths[b] <= s[a]);
          }
        }
        if (apart) best = std::min(best, cost(s));
      }
    }
  }
  return best;
}

enum class Objective { Counting, Throwing, NanOnOdd, Interrupting, OfIntervals };

class SchedulingExternalSolveTest : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    resetLogs();
  }

  static void resetLogs() {
    objectiveLog.tuples.clear();
    objectiveLog.badArguments = 0;
    objectiveLog.boolTagged = 0;
    witnessLog.tuples.clear();
    witnessLog.badArguments = 0;
  }

  // Builds and solves the model; answers the objective expression.
  int solve(Objective kind, bool withWitness) {
    optimizer_ = createOptimizer();
    VnOptimizer* m = optimizer_.get();
    VnAttributes* params = vn_params(m);
    vn_attrs_set_int(params, "ls", 0);
    vn_attrs_set_int(params, "minlp", 0);
    vn_attrs_set_int(params, "scheduling", 1);
    vn_attrs_set_int(params, "schedulingVerbosity", 1);
    vn_attrs_set_int(params, "nbThreads", 3);
    vn_attrs_set_int(params, "timeLimit", kind == Objective::NanOnOdd ? kFloatTimeLimit : kTimeLimit);
    vn_set_log_writer(m, appendToLog, &log_, 0);
    for (std::size_t a = 0; a < 3; ++a) {
      const int interval = vn_create_expression_2(m, VN_OPERATOR_INTERVAL, vn_create_int_constant(m, 0),
                                                  vn_create_int_constant(m, kHorizon));
      vn_add_constraint(
          m, vn_create_expression_2(m, VN_OPERATOR_EQ, vn_create_expression_1(m, VN_OPERATOR_LENGTH, interval),
                                    vn_create_int_constant(m, current.lengths[a])));
      intervals_[a] = interval;
      starts_[a] = vn_create_expression_1(m, VN_OPERATOR_START, interval);
    }
    for (std::size_t a = 0; a < 3; ++a) {
      for (std::size_t b = a + 1; b < 3; ++b) {
        const int before = vn_create_expression_2(
            m, VN_OPERATOR_LEQ, vn_create_expression_1(m, VN_OPERATOR_END, intervals_[a]), starts_[b]);
        const int after = vn_create_expression_2(m, VN_OPERATOR_LEQ,
                                                 vn_create_expression_1(m, VN_OPERATOR_END, intervals_[b]), starts_[a]);
        vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_OR, before, after));
      }
    }
    int f = 0;
    switch (kind) {
      case Objective::Counting: f = vn_create_int_external_function(m, objectiveFunction, nullptr); break;
      case Objective::Throwing: f = vn_create_int_external_function(m, throwingOnOdd, nullptr); break;
      case Objective::OfIntervals: f = vn_create_int_external_function(m, intervalObjective, nullptr); break;
      case Objective::Interrupting: f = vn_create_int_external_function(m, interrupting, nullptr); break;
      case Objective::NanOnOdd:
        f = vn_create_double_external_function(m, nanOnOdd, nullptr);
        vn_attrs_set_bool(vn_expr_attrs(m, f), "nanable", false);
        break;
    }
    const int objective = kind == Objective::OfIntervals ? callOnIntervals(m, f) : call(m, f);
    if (withWitness) {
      const int g = vn_create_int_external_function(m, witnessFunction, nullptr);
      vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, call(m, g), vn_create_int_constant(m, 0)));
    }
    vn_add_objective(m, objective, VN_OBJECTIVE_MINIMIZE);
    vn_close(m);
    vn_solve(m);
    if (kind != Objective::Interrupting) expectNoError();
    return objective;
  }

  int call(VnOptimizer* m, int f) const {
    const int operands[] = {f, starts_[0], starts_[1], starts_[2]};
    return vn_create_expression_n(m, VN_OPERATOR_CALL, operands, 4);
  }

  int callOnIntervals(VnOptimizer* m, int f) const {
    const int operands[] = {f, intervals_[0], intervals_[1], intervals_[2]};
    return vn_create_expression_n(m, VN_OPERATOR_CALL, operands, 4);
  }

  Tuple solutionStarts() const {
    VnSolution* best = vn_best_solution(optimizer_.get());
    return {vn_solution_int_value(best, starts_[0]), vn_solution_int_value(best, starts_[1]),
            vn_solution_int_value(best, starts_[2])};
  }

  void expectDetectedWithNothingLifted() const {
    const std::size_t at = log_.find("Scheduling model detected");
    ASSERT_NE(at, std::string::npos) << log_;
    const std::string line = log_.substr(at, log_.find('\n', at) - at);
    EXPECT_EQ(line.find("(lifted"), std::string::npos) << line;
  }

  OptimizerPtr optimizer_;
  std::array<int, 3> intervals_{};
  std::array<int, 3> starts_{};
  std::string log_;
};

TEST_F(SchedulingExternalSolveTest, TheEngineCallsTheFunctionOnTheTuplesItFixesAndReachesTheOptimum) {
  // The default instance, then random ones (fixed seed).
  std::mt19937 random(141);
  std::uniform_int_distribution<std::int64_t> length(1, 2);
  std::uniform_int_distribution<std::int64_t> parameter(0, 5);
  for (int instance = 0; instance < 3; ++instance) {
    current = Instance{};
    if (instance > 0) {
      current.lengths = {length(random), length(random), length(random)};
      current.target = parameter(random);
      current.w1 = parameter(random);
      current.w2 = parameter(random);
      current.pivot = parameter(random);
    }
    SCOPED_TRACE(describe(current));
    resetLogs();
    log_.clear();
    const int objective = solve(Objective::Counting, true);
    expectDetectedWithNothingLifted();
    const Tuple s = solutionStarts();
    EXPECT_EQ(vn_solution_int_value(vn_best_solution(optimizer_.get()), objective), cost(s));
    EXPECT_EQ(cost(s), bruteForce(false)) << log_;
    EXPECT_EQ(vn_solution_status(vn_best_solution(optimizer_.get())), VN_SOLUTION_STATUS_OPTIMAL);
    EXPECT_EQ(objectiveLog.badArguments, 0);
    EXPECT_EQ(witnessLog.badArguments, 0);
    EXPECT_GT(objectiveLog.boolTagged, 0);
    ASSERT_FALSE(objectiveLog.tuples.empty());
    std::vector<Tuple> seen = objectiveLog.tuples;
    std::vector<Tuple> witnessed = witnessLog.tuples;
    std::sort(seen.begin(), seen.end());
    std::sort(witnessed.begin(), witnessed.end());
    EXPECT_EQ(seen, witnessed);
    for (const Tuple& t : seen) {
      for (std::size_t a = 0; a < 3; ++a) {
        EXPECT_GE(t[a], 0);
        EXPECT_LE(t[a] + current.lengths[a], kHorizon);
      }
    }
  }
  current = Instance{};
}

TEST_F(SchedulingExternalSolveTest, AThrowingOrNanFunctionRejectsItsTuplesAndTheSolveGoesOn) {
  for (const Objective kind : {Objective::Throwing, Objective::NanOnOdd}) {
    SCOPED_TRACE(kind == Objective::Throwing ? "throwing" : "NaN");
    log_.clear();
    objectiveLog.tuples.clear();
    const int objective = solve(kind, false);
    expectDetectedWithNothingLifted();
    const Tuple s = solutionStarts();
    EXPECT_EQ(s[0] % 2, 0);
    EXPECT_EQ(cost(s), bruteForce(true)) << log_;
    VnSolution* best = vn_best_solution(optimizer_.get());
    if (kind == Objective::Throwing) {
      EXPECT_EQ(vn_solution_int_value(best, objective), cost(s));
      EXPECT_NE(log_.find("failed (host refuses odd starts): the branch is infeasible."), std::string::npos) << log_;
    } else {
      EXPECT_EQ(vn_solution_double_value(best, objective), static_cast<double>(cost(s)));
      EXPECT_NE(log_.find("failed (External function returned NaN when it wasn't allowed.)"), std::string::npos)
          << log_;
    }
    // Odd first starts were met and rejected.
    EXPECT_TRUE(std::any_of(objectiveLog.tuples.begin(), objectiveLog.tuples.end(),
                            [](const Tuple& t) { return t[0] % 2 != 0; }));
  }
}

// Interval arguments reach the host as (start, end) pairs.
TEST_F(SchedulingExternalSolveTest, AFunctionOfTheIntervalsReadsTheirStartsAndEnds) {
  otherLengths = 0;
  const int objective = solve(Objective::OfIntervals, false);
  expectDetectedWithNothingLifted();
  const Tuple s = solutionStarts();
  EXPECT_EQ(vn_solution_int_value(vn_best_solution(optimizer_.get()), objective), cost(s));
  EXPECT_EQ(cost(s), bruteForce(false)) << log_;
  EXPECT_EQ(objectiveLog.badArguments, 0);
  EXPECT_FALSE(objectiveLog.tuples.empty());
  EXPECT_LE(otherLengths, 1);
}

// An interruption asked from inside the function ends the solve, as it does
// wherever host code runs.
TEST_F(SchedulingExternalSolveTest, AnInterruptionFromInsideTheFunctionEndsTheSolveWithItsMessage) {
  solve(Objective::Interrupting, false);
  expectError(VN_ERROR_INTERRUPTED, "the host stops here", "vn_solve");
  EXPECT_FALSE(objectiveLog.tuples.empty());
}

}  // namespace scheduling_external_solve_test
}  // namespace vorlan::test
