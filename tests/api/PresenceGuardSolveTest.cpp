// Optional intervals tied to booleans, presence(T[i]) + 0 == x[i], solved
// through the C interface under a time limit or a vn_stop, on one and four
// threads. The engine's complete search once dived forever on them (an
// interval's start fixed while its presence was open), growing its memory:
// every solve here must return, the watchdog ending the program when one
// has not after an allowance far beyond what a loaded machine needs.
//  - Guarded pairs: n intervals of given lengths on one machine within a
//    horizon, the weights of the booleans maximised. The pairs of one
//    interval g are guarded by presence(T[g]) alone: when T[g] is present
//    the other interval of the pair is read, so it must be present too. The
//    optimum is enumerated over the subsets.
//  - Pulse and reservoir: two optional intervals of lengths 1 and 2 and one
//    of length 3 in [0, 8], a pulse of capacity 5 (heights 3, 1, 1), a
//    reservoir from level 1 at most 5 (steps 0, -2, 0 at the starts, 2, 1,
//    0 at the ends), end(I1) <= start(I2) and end(I1) <= start(I0), the
//    weighted booleans maximised. The optimum is enumerated over the
//    presences and starts.
// A published solution is checked by this test's own evaluation, an
// OPTIMAL value is the optimum and the bound never lies below it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/SolveWatch.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace presence_guard_solve_test {

using Clock = std::chrono::steady_clock;
using Values = std::vector<std::int64_t>;

// What a returned solve may take at most before the watchdog ends the
// program: the limit or the stop is a second or less.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(VORLAN_SANITIZED)
constexpr auto kWatchdog = std::chrono::seconds(300);
#else
constexpr auto kWatchdog = std::chrono::seconds(90);
#endif

struct GuardedPairs {
  Values lengths;
  Values weights;
  std::int64_t horizon = 0;
  std::size_t guarded = 0;
};

std::string describe(const GuardedPairs& g) {
  std::ostringstream os;
  os << "horizon " << g.horizon << ", pairs of " << g.guarded << " guarded by its presence, (length, weight):";
  for (std::size_t i = 0; i < g.lengths.size(); ++i) os << " (" << g.lengths[i] << ", " << g.weights[i] << ")";
  return os.str();
}

// The best weight over the subsets that fit on the machine (the lengths sum
// to the horizon at most) and hold every interval when they hold the
// guarded one.
std::int64_t enumeratedOptimum(const GuardedPairs& g) {
  const auto n = static_cast<std::uint32_t>(g.lengths.size());
  std::int64_t best = 0;
  for (std::uint32_t s = 0; s < (1U << n); ++s) {
    if ((s >> g.guarded & 1U) != 0 && s != (1U << n) - 1) continue;
    std::int64_t length = 0;
    std::int64_t weight = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
      if ((s >> i & 1U) == 0) continue;
      length += g.lengths[i];
      weight += g.weights[i];
    }
    if (length <= g.horizon) best = std::max(best, weight);
  }
  return best;
}

// The sample of the family, then random instances of 3 to 5 intervals.
std::vector<GuardedPairs> guardedInstances() {
  std::vector<GuardedPairs> out{{{1, 2, 3, 2}, {2, 4, 1, 1}, 6, 2}};
  std::mt19937 random(20270102);
  while (out.size() < 4) {
    GuardedPairs g;
    const std::size_t n = 3 + random() % 3;
    for (std::size_t i = 0; i < n; ++i) {
      g.lengths.push_back(1 + static_cast<std::int64_t>(random() % 3));
      g.weights.push_back(1 + static_cast<std::int64_t>(random() % 5));
    }
    g.horizon = random() % 2 == 0 ? 6 : 8;
    g.guarded = random() % n;
    out.push_back(g);
  }
  return out;
}

struct Built {
  std::vector<int> tasks;
  std::vector<int> chosen;
  int objective = -1;
};

int constant(VnOptimizer* m, std::int64_t v) { return vn_create_int_constant(m, v); }
int op1(VnOptimizer* m, VnOperator o, int a) { return vn_create_expression_1(m, o, a); }
int op2(VnOptimizer* m, VnOperator o, int a, int b) { return vn_create_expression_2(m, o, a, b); }

// T[i] optional in [0, H], x[i] a boolean, presence(T[i]) + 0 == x[i],
// iif(presence(T[i]), length(T[i]) == l[i], 1); returns T[i] and x[i].
std::pair<int, int> tiedTask(VnOptimizer* m, std::int64_t horizon, std::int64_t length) {
  const int task = op2(m, VN_OPERATOR_OPTIONAL_INTERVAL, constant(m, 0), constant(m, horizon));
  const int chosen = vn_create_expression(m, VN_OPERATOR_BOOL);
  const int presence = op1(m, VN_OPERATOR_PRESENCE, task);
  vn_add_constraint(m, op2(m, VN_OPERATOR_EQ, op2(m, VN_OPERATOR_SUM, presence, constant(m, 0)), chosen));
  vn_add_constraint(m, vn_create_expression_3(m, VN_OPERATOR_IF, presence,
                                              op2(m, VN_OPERATOR_EQ, op1(m, VN_OPERATOR_LENGTH, task), constant(m, length)),
                                              constant(m, 1)));
  return {task, chosen};
}

int weighted(VnOptimizer* m, const std::vector<int>& chosen, const Values& weights) {
  std::vector<int> terms;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    terms.push_back(op2(m, VN_OPERATOR_PROD, constant(m, weights[i]), chosen[i]));
  }
  return vn_create_expression_n(m, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
}

Built buildGuarded(VnOptimizer* m, const GuardedPairs& g) {
  Built b;
  for (const std::int64_t length : g.lengths) {
    const auto [task, chosen] = tiedTask(m, g.horizon, length);
    b.tasks.push_back(task);
    b.chosen.push_back(chosen);
  }
  const auto presence = [&](std::size_t i) { return op1(m, VN_OPERATOR_PRESENCE, b.tasks[i]); };
  for (std::size_t a = 0; a < b.tasks.size(); ++a) {
    for (std::size_t c = a + 1; c < b.tasks.size(); ++c) {
      const int guard = a == g.guarded || c == g.guarded ? presence(g.guarded)
                                                         : op2(m, VN_OPERATOR_AND, presence(a), presence(c));
      const int apart = op2(m, VN_OPERATOR_OR,
                            op2(m, VN_OPERATOR_LEQ, op1(m, VN_OPERATOR_END, b.tasks[a]), op1(m, VN_OPERATOR_START, b.tasks[c])),
                            op2(m, VN_OPERATOR_LEQ, op1(m, VN_OPERATOR_END, b.tasks[c]), op1(m, VN_OPERATOR_START, b.tasks[a])));
      vn_add_constraint(m, vn_create_expression_3(m, VN_OPERATOR_IF, guard, apart, constant(m, 1)));
    }
  }
  b.objective = weighted(m, b.chosen, g.weights);
  vn_add_objective(m, b.objective, VN_OBJECTIVE_MAXIMIZE);
  return b;
}

// What a solution of the guarded pairs breaks, empty when it holds.
std::string guardedBreak(const GuardedPairs& g, const std::vector<VnInterval>& t, const Values& x) {
  const std::size_t n = g.lengths.size();
  const auto present = [&](std::size_t i) { return t[i].start <= t[i].end; };
  for (std::size_t i = 0; i < n; ++i) {
    if (present(i) != (x[i] == 1)) return "presence " + std::to_string(i) + " is not its boolean";
    if (!present(i)) continue;
    if (t[i].start < 0 || t[i].end > g.horizon) return "task " + std::to_string(i) + " out";
    if (t[i].end - t[i].start != g.lengths[i]) return "length " + std::to_string(i);
  }
  for (std::size_t a = 0; a < n; ++a) {
    for (std::size_t c = a + 1; c < n; ++c) {
      const bool guarded = a == g.guarded || c == g.guarded;
      if (guarded ? !present(g.guarded) : !(present(a) && present(c))) continue;
      if (!present(a) || !present(c)) return "pair " + std::to_string(a) + "-" + std::to_string(c) + " reads an absent task";
      if (t[a].end > t[c].start && t[c].end > t[a].start) return "pair " + std::to_string(a) + "-" + std::to_string(c) + " overlaps";
    }
  }
  return "";
}

// The pulse and reservoir sample.
constexpr std::int64_t kPulseHorizon = 8;
const Values kPulseLengths{1, 2, 3};
const Values kPulseHeights{3, 1, 1};
const Values kStartSteps{0, -2, 0};
const Values kEndSteps{2, 1, 0};
const Values kPulseWeights{2, 3};

Built buildPulse(VnOptimizer* m) {
  Built b;
  for (std::size_t i = 0; i < 2; ++i) {
    const auto [task, chosen] = tiedTask(m, kPulseHorizon, kPulseLengths[i]);
    b.tasks.push_back(task);
    b.chosen.push_back(chosen);
  }
  const int fixed = op2(m, VN_OPERATOR_INTERVAL, constant(m, 0), constant(m, kPulseHorizon));
  vn_add_constraint(m, op2(m, VN_OPERATOR_EQ, op1(m, VN_OPERATOR_LENGTH, fixed), constant(m, kPulseLengths[2])));
  b.tasks.push_back(fixed);
  const auto window = [m](int body, int t) {
    return op2(m, VN_OPERATOR_AND, op2(m, VN_OPERATOR_RANGE, constant(m, 0), constant(m, kPulseHorizon)),
               op2(m, VN_OPERATOR_LAMBDA_FUNCTION, t, body));
  };
  {
    const int t = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
    std::vector<int> terms;
    for (std::size_t i = 0; i < 3; ++i) {
      terms.push_back(op2(m, VN_OPERATOR_PROD, constant(m, kPulseHeights[i]), op2(m, VN_OPERATOR_CONTAINS, b.tasks[i], t)));
    }
    const int load = vn_create_expression_n(m, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
    vn_add_constraint(m, window(op2(m, VN_OPERATOR_LEQ, load, constant(m, 5)), t));
  }
  {
    const int t = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
    std::vector<int> terms{constant(m, 1)};
    for (std::size_t i = 0; i < 3; ++i) {
      terms.push_back(op2(m, VN_OPERATOR_PROD, constant(m, kStartSteps[i]),
                          op2(m, VN_OPERATOR_LEQ, op1(m, VN_OPERATOR_START, b.tasks[i]), t)));
      terms.push_back(op2(m, VN_OPERATOR_PROD, constant(m, kEndSteps[i]),
                          op2(m, VN_OPERATOR_LEQ, op1(m, VN_OPERATOR_END, b.tasks[i]), t)));
    }
    const int level = vn_create_expression_n(m, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
    vn_add_constraint(m, window(op2(m, VN_OPERATOR_LEQ, level, constant(m, 5)), t));
  }
  vn_add_constraint(m, op2(m, VN_OPERATOR_LEQ, op1(m, VN_OPERATOR_END, b.tasks[1]), op1(m, VN_OPERATOR_START, b.tasks[2])));
  vn_add_constraint(m, op2(m, VN_OPERATOR_LEQ, op1(m, VN_OPERATOR_END, b.tasks[1]), op1(m, VN_OPERATOR_START, b.tasks[0])));
  b.objective = weighted(m, b.chosen, kPulseWeights);
  vn_add_objective(m, b.objective, VN_OBJECTIVE_MAXIMIZE);
  return b;
}

// What a solution of the pulse sample breaks, empty when it holds. Every
// constraint but the lengths reads the starts and ends of all three
// intervals: an absent one leaves them without value, which the model
// refuses.
std::string pulseBreak(const std::vector<VnInterval>& t, const Values& x) {
  for (std::size_t i = 0; i < 3; ++i) {
    const bool present = t[i].start <= t[i].end;
    if (i < 2 && present != (x[i] == 1)) return "presence " + std::to_string(i) + " is not its boolean";
    if (!present) return "task " + std::to_string(i) + " absent";
    if (t[i].start < 0 || t[i].end > kPulseHorizon) return "task " + std::to_string(i) + " out";
    if (t[i].end - t[i].start != kPulseLengths[i]) return "length " + std::to_string(i);
  }
  for (std::int64_t time = 0; time < kPulseHorizon; ++time) {
    std::int64_t load = 0;
    std::int64_t level = 1;
    for (std::size_t i = 0; i < 3; ++i) {
      if (t[i].start <= time && time < t[i].end) load += kPulseHeights[i];
      if (t[i].start <= time) level += kStartSteps[i];
      if (t[i].end <= time) level += kEndSteps[i];
    }
    if (load > 5) return "pulse at " + std::to_string(time);
    if (level > 5) return "reservoir at " + std::to_string(time);
  }
  if (t[1].end > t[2].start || t[1].end > t[0].start) return "precedence";
  return "";
}

// The best weight over every presence and start of the three intervals.
std::int64_t pulseOptimum() {
  std::int64_t best = -1;
  const std::int64_t h = kPulseHorizon;
  for (std::int64_t s0 = 0; s0 + kPulseLengths[0] <= h; ++s0) {
    for (std::int64_t s1 = 0; s1 + kPulseLengths[1] <= h; ++s1) {
      for (std::int64_t s2 = 0; s2 + kPulseLengths[2] <= h; ++s2) {
        const std::vector<VnInterval> t{{s0, s0 + kPulseLengths[0]}, {s1, s1 + kPulseLengths[1]}, {s2, s2 + kPulseLengths[2]}};
        if (pulseBreak(t, {1, 1}).empty()) best = std::max(best, kPulseWeights[0] + kPulseWeights[1]);
      }
    }
  }
  return best;
}

enum class Ending { TimeLimit, Stop };

class PresenceGuardSolveTest : public ApiTest, public ::testing::WithParamInterface<int> {
protected:
  struct Outcome {
    VnSolutionStatus status = VN_SOLUTION_STATUS_INCONSISTENT;
    std::int64_t value = 0;
    std::int64_t bound = 0;
    std::vector<VnInterval> tasks;
    Values chosen;
  };

  // Builds the model, solves it on `threads` threads with a limit of 1 s
  // (or a stop 0.5 s after the call, the limit far away) and reads the
  // best solution.
  template <class Build>
  Outcome solve(Build build, int threads, Ending ending, const std::string& cell) {
    OptimizerPtr optimizer = createOptimizer();
    VnOptimizer* o = optimizer.get();
    VnAttributes* params = vn_params(o);
    vn_attrs_set_int(params, "verbosity", 0);
    vn_attrs_set_int(params, "nbThreads", threads);
    vn_attrs_set_int(params, "seed", 3);
    vn_attrs_set_int(params, "timeLimit", ending == Ending::TimeLimit ? 1 : 600);
    const Built b = build(o);
    vn_close(o);
    {
      Watchdog watchdog(cell, kWatchdog);
      if (ending == Ending::Stop) {
        Stopper stopper(o, Clock::now() + std::chrono::milliseconds(500));
        vn_solve(o);
        stopper.solveReturned();
      } else {
        vn_solve(o);
      }
    }
    expectNoError();
    EXPECT_EQ(vn_state(o), VN_STATE_STOPPED) << cell;
    Outcome out;
    VnSolution* best = vn_best_solution(o);
    out.status = vn_solution_status(best);
    if (out.status == VN_SOLUTION_STATUS_INCONSISTENT) return out;
    out.bound = vn_solution_int_objective_bound(best, 0);
    if (out.status < VN_SOLUTION_STATUS_FEASIBLE) return out;
    out.value = vn_solution_int_value(best, b.objective);
    for (const int t : b.tasks) out.tasks.push_back(vn_solution_interval_value(best, t));
    for (const int x : b.chosen) out.chosen.push_back(vn_solution_int_value(best, x));
    return out;
  }

  // A published solution holds and is worth its value; OPTIMAL is the
  // optimum; the bound (of a maximisation) is never below it.
  template <class Break>
  void expectSound(const Outcome& out, std::int64_t optimum, const Values& weights, Break broken,
                   const std::string& cell) {
    ASSERT_NE(out.status, VN_SOLUTION_STATUS_INCONSISTENT) << cell;
    EXPECT_GE(out.bound, optimum) << cell;
    if (out.status < VN_SOLUTION_STATUS_FEASIBLE) return;
    EXPECT_EQ(broken(out.tasks, out.chosen), "") << cell;
    std::int64_t weight = 0;
    for (std::size_t i = 0; i < weights.size(); ++i) weight += weights[i] * out.chosen[i];
    EXPECT_EQ(out.value, weight) << cell;
    EXPECT_LE(out.value, optimum) << cell;
    if (out.status == VN_SOLUTION_STATUS_OPTIMAL) {
      EXPECT_EQ(out.value, optimum) << cell;
    }
  }

  void checkGuarded(const GuardedPairs& g, Ending ending) {
    const int threads = GetParam();
    const std::string cell = describe(g) + (ending == Ending::Stop ? ", stopped" : ", limit 1 s") + ", " +
                             std::to_string(threads) + " thread(s)";
    const Outcome out = solve([&g](VnOptimizer* o) { return buildGuarded(o, g); }, threads, ending, cell);
    expectSound(out, enumeratedOptimum(g), g.weights,
                [&g](const std::vector<VnInterval>& t, const Values& x) { return guardedBreak(g, t, x); }, cell);
  }
};

TEST_P(PresenceGuardSolveTest, GuardedPairsEndAtTheLimit) {
  for (const GuardedPairs& g : guardedInstances()) checkGuarded(g, Ending::TimeLimit);
}

TEST_P(PresenceGuardSolveTest, GuardedPairsEndAtAStop) { checkGuarded(guardedInstances().front(), Ending::Stop); }

TEST_P(PresenceGuardSolveTest, PulseAndReservoirEndAtTheLimitAndAtAStop) {
  const std::int64_t optimum = pulseOptimum();
  ASSERT_EQ(optimum, 5);
  for (const Ending ending : {Ending::TimeLimit, Ending::Stop}) {
    const std::string cell = std::string("pulse and reservoir, ") + (ending == Ending::Stop ? "stopped" : "limit 1 s") +
                             ", " + std::to_string(GetParam()) + " thread(s)";
    const Outcome out = solve(buildPulse, GetParam(), ending, cell);
    expectSound(out, optimum, kPulseWeights, pulseBreak, cell);
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, PresenceGuardSolveTest, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + (info.param == 1 ? "Thread" : "Threads");
                         });

}  // namespace presence_guard_solve_test
}  // namespace vorlan::test
