// Optional intervals tied to booleans, presence(T[i]) + 0 == x[i], solved
// through the C interface under a time limit, a vn_stop or to a proof, on
// one and four threads. The engine's complete search once dived forever on them (an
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

#include <algorithm>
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

// How the pairs of the guarded interval g are written: under its presence
// (iif(presence(g), apart, 1), iif(!presence(g), 1, apart)), under the
// boolean tied to it (iif(x[g], apart, 1)), or as an or or a comparison
// with the presence (!presence(g) || apart, apart || !presence(g),
// presence(g) <= apart, apart >= presence(g)). The last four read apart,
// and so both intervals, whether or not g is present: the model holds them
// only with every interval of those pairs present.
enum class GuardSpelling { If, IfNot, ChosenIf, NotOr, OrNot, Leq, Geq };

constexpr GuardSpelling kGuardSpellings[] = {GuardSpelling::If,    GuardSpelling::IfNot, GuardSpelling::ChosenIf,
                                             GuardSpelling::NotOr, GuardSpelling::OrNot, GuardSpelling::Leq,
                                             GuardSpelling::Geq};

const char* nameOf(GuardSpelling s) {
  switch (s) {
    case GuardSpelling::If: return "iif(presence(g), apart, 1)";
    case GuardSpelling::IfNot: return "iif(!presence(g), 1, apart)";
    case GuardSpelling::ChosenIf: return "iif(x[g], apart, 1)";
    case GuardSpelling::NotOr: return "!presence(g) || apart";
    case GuardSpelling::OrNot: return "apart || !presence(g)";
    case GuardSpelling::Leq: return "presence(g) <= apart";
    case GuardSpelling::Geq: return "apart >= presence(g)";
  }
  return "?";
}

// The spelling reads the pair whether or not g is present.
bool readsOutright(GuardSpelling s) {
  return s == GuardSpelling::NotOr || s == GuardSpelling::OrNot || s == GuardSpelling::Leq || s == GuardSpelling::Geq;
}

std::string describe(const GuardedPairs& g) {
  std::ostringstream os;
  os << "horizon " << g.horizon << ", pairs of " << g.guarded << " guarded by its presence, (length, weight):";
  for (std::size_t i = 0; i < g.lengths.size(); ++i) os << " (" << g.lengths[i] << ", " << g.weights[i] << ")";
  return os.str();
}

// The best weight over the subsets that fit on the machine (the lengths sum
// to the horizon at most) and hold every interval when they hold the
// guarded one (every interval at all when the spelling reads the pairs
// outright); -1 when no subset does.
std::int64_t enumeratedOptimum(const GuardedPairs& g, GuardSpelling spelling = GuardSpelling::If) {
  const auto n = static_cast<std::uint32_t>(g.lengths.size());
  std::int64_t best = -1;
  for (std::uint32_t s = 0; s < (1U << n); ++s) {
    const bool all = s == (1U << n) - 1;
    if (((s >> g.guarded & 1U) != 0 || readsOutright(spelling)) && !all) continue;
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

Built buildGuarded(VnOptimizer* m, const GuardedPairs& g, GuardSpelling spelling = GuardSpelling::If) {
  Built b;
  for (const std::int64_t length : g.lengths) {
    const auto [task, chosen] = tiedTask(m, g.horizon, length);
    b.tasks.push_back(task);
    b.chosen.push_back(chosen);
  }
  const auto presence = [&](std::size_t i) { return op1(m, VN_OPERATOR_PRESENCE, b.tasks[i]); };
  for (std::size_t a = 0; a < b.tasks.size(); ++a) {
    for (std::size_t c = a + 1; c < b.tasks.size(); ++c) {
      const int apart = op2(m, VN_OPERATOR_OR,
                            op2(m, VN_OPERATOR_LEQ, op1(m, VN_OPERATOR_END, b.tasks[a]), op1(m, VN_OPERATOR_START, b.tasks[c])),
                            op2(m, VN_OPERATOR_LEQ, op1(m, VN_OPERATOR_END, b.tasks[c]), op1(m, VN_OPERATOR_START, b.tasks[a])));
      if (a != g.guarded && c != g.guarded) {
        const int both = op2(m, VN_OPERATOR_AND, presence(a), presence(c));
        vn_add_constraint(m, vn_create_expression_3(m, VN_OPERATOR_IF, both, apart, constant(m, 1)));
        continue;
      }
      const int guard = presence(g.guarded);
      const int absent = op1(m, VN_OPERATOR_NOT, guard);
      int ct = -1;
      switch (spelling) {
        case GuardSpelling::If: ct = vn_create_expression_3(m, VN_OPERATOR_IF, guard, apart, constant(m, 1)); break;
        case GuardSpelling::IfNot: ct = vn_create_expression_3(m, VN_OPERATOR_IF, absent, constant(m, 1), apart); break;
        case GuardSpelling::ChosenIf:
          ct = vn_create_expression_3(m, VN_OPERATOR_IF, b.chosen[g.guarded], apart, constant(m, 1));
          break;
        case GuardSpelling::NotOr: ct = op2(m, VN_OPERATOR_OR, absent, apart); break;
        case GuardSpelling::OrNot: ct = op2(m, VN_OPERATOR_OR, apart, absent); break;
        case GuardSpelling::Leq: ct = op2(m, VN_OPERATOR_LEQ, guard, apart); break;
        case GuardSpelling::Geq: ct = op2(m, VN_OPERATOR_GEQ, apart, guard); break;
      }
      vn_add_constraint(m, ct);
    }
  }
  b.objective = weighted(m, b.chosen, g.weights);
  vn_add_objective(m, b.objective, VN_OBJECTIVE_MAXIMIZE);
  return b;
}

// What a solution of the guarded pairs breaks, empty when it holds.
std::string guardedBreak(const GuardedPairs& g, const std::vector<VnInterval>& t, const Values& x,
                         GuardSpelling spelling = GuardSpelling::If) {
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
      const bool read = guarded ? readsOutright(spelling) || present(g.guarded) : present(a) && present(c);
      if (!read) continue;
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

// The solve ends at a limit of 1 s, at a stop 0.5 s after the call, or by
// a proof within a limit far beyond what these models need (a fraction of
// a second on a quiet machine).
enum class Ending { TimeLimit, Stop, Proof };
constexpr int kProofLimit = 60;

// The engines of a solve: every engine, every engine but the local search,
// or the scheduling engine alone.
enum class Engines { Default, LocalSearchOff, SchedulingAlone };

const char* nameOf(Engines e) {
  switch (e) {
    case Engines::Default: return "default engines";
    case Engines::LocalSearchOff: return "\"ls\" 0";
    case Engines::SchedulingAlone: return "the scheduling engine alone";
  }
  return "?";
}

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
  Outcome solve(Build build, int threads, Ending ending, const std::string& cell, Engines engines = Engines::Default) {
    OptimizerPtr optimizer = createOptimizer();
    VnOptimizer* o = optimizer.get();
    VnAttributes* params = vn_params(o);
    vn_attrs_set_int(params, "verbosity", 0);
    vn_attrs_set_int(params, "nbThreads", threads);
    vn_attrs_set_int(params, "seed", 3);
    vn_attrs_set_int(params, "timeLimit", ending == Ending::TimeLimit ? 1 : ending == Ending::Proof ? kProofLimit : 600);
    if (engines != Engines::Default) vn_attrs_set_int(params, "ls", 0);
    if (engines == Engines::SchedulingAlone) {
      for (const char* other : {"minlp", "nlp", "bb", "vrp"}) vn_attrs_set_int(params, other, 0);
    }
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

// Constraints guarded by one presence are modelled whole: every spelling of
// the guarded pairs is proven (or the model, whose spelling asks for every
// interval, proven to have no schedule) by the scheduling engine alone and
// with "ls" 0, on one thread (the complete search in the only task's pool)
// and on four (the complete search the third task).
TEST_P(PresenceGuardSolveTest, GuardedPairsAreProvenInEverySpelling) {
  for (const GuardedPairs& g : guardedInstances()) {
    for (const GuardSpelling spelling : kGuardSpellings) {
      for (const Engines engines : {Engines::SchedulingAlone, Engines::LocalSearchOff}) {
        const std::string cell = describe(g) + ", the guarded pairs written " + nameOf(spelling) + ", " +
                                 nameOf(engines) + ", " + std::to_string(GetParam()) + " thread(s)";
        const Outcome out = solve([&](VnOptimizer* o) { return buildGuarded(o, g, spelling); }, GetParam(),
                                  Ending::Proof, cell, engines);
        const std::int64_t optimum = enumeratedOptimum(g, spelling);
        if (optimum < 0) {
          EXPECT_EQ(out.status, VN_SOLUTION_STATUS_INCONSISTENT) << cell;
          continue;
        }
        expectSound(out, optimum, g.weights,
                    [&](const std::vector<VnInterval>& t, const Values& x) { return guardedBreak(g, t, x, spelling); },
                    cell);
        EXPECT_EQ(out.status, VN_SOLUTION_STATUS_OPTIMAL) << cell;
      }
    }
  }
}

// Two optional intervals tied to booleans: b (length 2 within [3, 4]) can
// never be present, and a (length 1 within [0, 4], height 3 on a capacity
// of 2 where b has height 1) present would overload the capacity, so the
// one schedule has both absent. Minimised: the weight of each boolean left
// out (3 and 4) and the latest end of the present intervals.
constexpr std::int64_t kAllAbsentHorizon = 4;

Built buildAllAbsent(VnOptimizer* m) {
  Built b;
  const auto [a, xa] = tiedTask(m, kAllAbsentHorizon, 1);
  const int late = op2(m, VN_OPERATOR_OPTIONAL_INTERVAL, constant(m, 3), constant(m, kAllAbsentHorizon));
  const int xb = vn_create_expression(m, VN_OPERATOR_BOOL);
  const int pb = op1(m, VN_OPERATOR_PRESENCE, late);
  vn_add_constraint(m, op2(m, VN_OPERATOR_EQ, op2(m, VN_OPERATOR_SUM, pb, constant(m, 0)), xb));
  vn_add_constraint(m, vn_create_expression_3(m, VN_OPERATOR_IF, pb,
                                              op2(m, VN_OPERATOR_EQ, op1(m, VN_OPERATOR_LENGTH, late), constant(m, 2)),
                                              constant(m, 1)));
  b.tasks = {a, late};
  b.chosen = {xa, xb};
  const int pa = op1(m, VN_OPERATOR_PRESENCE, a);
  const int apart = op2(m, VN_OPERATOR_OR,
                        op2(m, VN_OPERATOR_LEQ, op1(m, VN_OPERATOR_END, a), op1(m, VN_OPERATOR_START, late)),
                        op2(m, VN_OPERATOR_LEQ, op1(m, VN_OPERATOR_END, late), op1(m, VN_OPERATOR_START, a)));
  vn_add_constraint(m, vn_create_expression_3(m, VN_OPERATOR_IF, op2(m, VN_OPERATOR_AND, pa, pb), apart, constant(m, 1)));
  const int t = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
  const int load = op2(m, VN_OPERATOR_SUM, op2(m, VN_OPERATOR_PROD, constant(m, 3), op2(m, VN_OPERATOR_CONTAINS, a, t)),
                       op2(m, VN_OPERATOR_CONTAINS, late, t));
  vn_add_constraint(m, op2(m, VN_OPERATOR_AND, op2(m, VN_OPERATOR_RANGE, constant(m, 0), constant(m, kAllAbsentHorizon)),
                           op2(m, VN_OPERATOR_LAMBDA_FUNCTION, t, op2(m, VN_OPERATOR_LEQ, load, constant(m, 2)))));
  const auto missed = [m](int x, std::int64_t w) {
    return op2(m, VN_OPERATOR_PROD, constant(m, w), op2(m, VN_OPERATOR_SUB, constant(m, 1), x));
  };
  const auto endIfPresent = [m](int task, int presence) {
    return vn_create_expression_3(m, VN_OPERATOR_IF, presence, op1(m, VN_OPERATOR_END, task), constant(m, 0));
  };
  const std::vector<int> terms{missed(xa, 3), missed(xb, 4),
                               op2(m, VN_OPERATOR_MAX, endIfPresent(a, pa), endIfPresent(late, pb))};
  b.objective = vn_create_expression_n(m, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
  vn_add_objective(m, b.objective, VN_OBJECTIVE_MINIMIZE);
  return b;
}

// The objective of an assignment the model accepts, -1 for one it refuses.
std::int64_t allAbsentValue(const std::vector<VnInterval>& t, const Values& x) {
  const auto present = [&](std::size_t i) { return t[i].start <= t[i].end; };
  const std::int64_t lengths[] = {1, 2};
  const std::int64_t releases[] = {0, 3};
  for (std::size_t i = 0; i < 2; ++i) {
    if (present(i) != (x[i] == 1)) return -1;
    if (!present(i)) continue;
    if (t[i].start < releases[i] || t[i].end > kAllAbsentHorizon || t[i].end - t[i].start != lengths[i]) return -1;
  }
  if (present(0) && present(1) && t[0].end > t[1].start && t[1].end > t[0].start) return -1;
  for (std::int64_t time = 0; time < kAllAbsentHorizon; ++time) {
    const auto runs = [&](std::size_t i) { return present(i) && t[i].start <= time && time < t[i].end ? 1 : 0; };
    if (3 * runs(0) + runs(1) > 2) return -1;
  }
  return 3 * (1 - x[0]) + 4 * (1 - x[1]) + std::max(present(0) ? t[0].end : 0, present(1) ? t[1].end : 0);
}

TEST_P(PresenceGuardSolveTest, TheAllAbsentScheduleIsFoundAndProven) {
  // The optimum over every presence and start of the two intervals.
  std::int64_t optimum = -1;
  for (std::int64_t sa = -1; sa + 1 <= kAllAbsentHorizon; ++sa) {
    for (std::int64_t sb = -1; sb + 2 <= kAllAbsentHorizon; ++sb) {
      const std::vector<VnInterval> t{sa < 0 ? VnInterval{1, 0} : VnInterval{sa, sa + 1},
                                      sb < 0 ? VnInterval{1, 0} : VnInterval{sb, sb + 2}};
      const std::int64_t v = allAbsentValue(t, {sa < 0 ? 0 : 1, sb < 0 ? 0 : 1});
      if (v >= 0 && (optimum < 0 || v < optimum)) optimum = v;
    }
  }
  ASSERT_EQ(optimum, 7);
  for (const Engines engines : {Engines::SchedulingAlone, Engines::LocalSearchOff, Engines::Default}) {
    const std::string cell = std::string("the all-absent schedule, ") + nameOf(engines) + ", " +
                             std::to_string(GetParam()) + " thread(s)";
    const Outcome out = solve(buildAllAbsent, GetParam(), Ending::Proof, cell, engines);
    ASSERT_EQ(out.status, VN_SOLUTION_STATUS_OPTIMAL) << cell;
    EXPECT_EQ(out.value, optimum) << cell;
    EXPECT_EQ(allAbsentValue(out.tasks, out.chosen), optimum) << cell;
    EXPECT_EQ(out.bound, optimum) << cell;
  }
}

// An interval the presolve finds absent (length 3 within [0, 2]), its
// boolean with it, and a free boolean y: the scheduling engine alone,
// which used to find no interval left to take, answers with the
// presolve's schedule and y, proven.
TEST_P(PresenceGuardSolveTest, AModelWhoseIntervalsThePresolveDecidesIsAnswered) {
  const std::string cell = "intervals decided by the presolve, " + std::to_string(GetParam()) + " thread(s)";
  int y = -1;
  const auto build = [&y](VnOptimizer* m) {
    Built b;
    const auto [task, chosen] = tiedTask(m, 2, 3);
    y = vn_create_expression(m, VN_OPERATOR_BOOL);
    b.tasks = {task};
    b.chosen = {chosen};
    b.objective = op2(m, VN_OPERATOR_SUM, chosen, op2(m, VN_OPERATOR_PROD, constant(m, 2), y));
    vn_add_objective(m, b.objective, VN_OBJECTIVE_MAXIMIZE);
    return b;
  };
  const Outcome out = solve(build, GetParam(), Ending::Proof, cell, Engines::SchedulingAlone);
  ASSERT_EQ(out.status, VN_SOLUTION_STATUS_OPTIMAL) << cell;
  EXPECT_EQ(out.value, 2) << cell;
  ASSERT_EQ(out.tasks.size(), 1u);
  EXPECT_GT(out.tasks[0].start, out.tasks[0].end) << cell;
  EXPECT_EQ(out.chosen, (Values{0})) << cell;
}

// An interval decision read by nothing (the presolve removes it), a
// boolean y, and with `withFloat` a float f in [0.5, 2.5], y (+ f)
// maximised, the local search and the mixed-integer engine off, no time
// limit. Without the float the scheduling engine takes the model left
// without intervals and proves it; with it, the engine, which cannot
// complete a search over a float, does not take it (it searched without
// end), and the solve returns at once.
TEST_P(PresenceGuardSolveTest, AModelWhoseIntervalsThePresolveRemovesIsTakenOnlyWithoutAFloat) {
  for (const bool withFloat : {false, true}) {
    const std::string cell = std::string("intervals removed by the presolve, ") + (withFloat ? "a float" : "no float") +
                             ", no time limit, " + std::to_string(GetParam()) + " thread(s)";
    OptimizerPtr optimizer = createOptimizer();
    VnOptimizer* o = optimizer.get();
    VnAttributes* params = vn_params(o);
    vn_attrs_set_int(params, "verbosity", 0);
    vn_attrs_set_int(params, "nbThreads", GetParam());
    for (const char* other : {"ls", "minlp"}) vn_attrs_set_int(params, other, 0);
    const int task = op2(o, VN_OPERATOR_INTERVAL, constant(o, 0), constant(o, 3));
    const int y = vn_create_expression(o, VN_OPERATOR_BOOL);
    int objective = y;
    if (withFloat) {
      const int f = vn_create_expression_2(o, VN_OPERATOR_FLOAT, vn_create_double_constant(o, 0.5),
                                           vn_create_double_constant(o, 2.5));
      objective = op2(o, VN_OPERATOR_SUM, y, f);
    }
    vn_add_objective(o, objective, VN_OBJECTIVE_MAXIMIZE);
    vn_close(o);
    {
      Watchdog watchdog(cell, kWatchdog);
      vn_solve(o);
    }
    expectNoError();
    EXPECT_EQ(vn_state(o), VN_STATE_STOPPED) << cell;
    EXPECT_EQ(vn_attrs_is_defined(vn_stats(o), "scheduling0.model.liftedNodes") != 0, !withFloat) << cell;
    if (withFloat) continue;
    VnSolution* best = vn_best_solution(o);
    ASSERT_EQ(vn_solution_status(best), VN_SOLUTION_STATUS_OPTIMAL) << cell;
    EXPECT_EQ(vn_solution_int_value(best, y), 1) << cell;
    const VnInterval interval = vn_solution_interval_value(best, task);
    EXPECT_LE(0, interval.start) << cell;
    EXPECT_LE(interval.start, interval.end) << cell;
    EXPECT_LE(interval.end, 3) << cell;
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, PresenceGuardSolveTest, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + (info.param == 1 ? "Thread" : "Threads");
                         });

void appendToLog(VnOptimizer*, const char* text, int length, void* data) {
  static_cast<std::string*>(data)->append(text, static_cast<std::size_t>(length));
}

// A constraint under a presence whose body holds an operator the engine
// form does not read (a remainder): the detection log at level 2 names the
// sub-expression that stopped it; a body it reads draws no such line.
class PresenceGuardLogTest : public ApiTest {};

TEST_F(PresenceGuardLogTest, TheDetectionLogNamesTheSubExpressionAGuardedFormStopsAt) {
  for (const bool remainder : {true, false}) {
    OptimizerPtr optimizer = createOptimizer();
    VnOptimizer* o = optimizer.get();
    std::string log;
    vn_set_log_writer(o, appendToLog, &log, 0);
    VnAttributes* params = vn_params(o);
    vn_attrs_set_int(params, "verbosity", 0);
    vn_attrs_set_int(params, "schedulingDetectionVerbosity", 2);
    const auto [task, chosen] = tiedTask(o, 10, 3);
    const int end = op1(o, VN_OPERATOR_END, task);
    const int body = remainder ? op2(o, VN_OPERATOR_EQ, op2(o, VN_OPERATOR_MOD, end, constant(o, 2)), constant(o, 0))
                               : op2(o, VN_OPERATOR_LEQ, end, constant(o, 7));
    vn_add_constraint(o, vn_create_expression_3(o, VN_OPERATOR_IF, op1(o, VN_OPERATOR_PRESENCE, task), body,
                                                constant(o, 1)));
    vn_add_objective(o, chosen, VN_OBJECTIVE_MAXIMIZE);
    vn_close(o);
    expectNoError();
    const std::size_t line = log.find("Guarded constraint #");
    if (!remainder) {
      EXPECT_EQ(line, std::string::npos) << log;
      continue;
    }
    ASSERT_NE(line, std::string::npos) << log;
    const std::string text = log.substr(line, log.find('\n', line) - line);
    EXPECT_NE(text.find("left to the plain translation"), std::string::npos) << text;
    EXPECT_NE(text.find("modulo"), std::string::npos) << text;
  }
}

}  // namespace presence_guard_solve_test
}  // namespace vorlan::test
