// Least levels with precedences, solved by the scheduling engine alone
// ("ls" and "minlp" off) on one, two and three threads. A least level is a
// lower bound on a load over a window, written as the lambda
// and(range(a, b), t => sum(h * contains(x, t)) >= k), which the engine
// posts on a cumul function of steps; the precedences tie the end of one
// interval to the start of another. Small random models of three intervals
// (IntervalModels.h) are checked against the brute force over every
// assignment: every published status, value and bound must hold, and a
// feasible model must get a schedule, on every thread count (the searches
// of the portfolio alone may miss every schedule a level asks for; the
// complete search finds them, in the base task when no task of its own
// runs it). The exact model of a false optimum the engine once proved
// stands apart, with its optimum on each thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/IntervalModels.h"
#include "api/SoundnessOracle.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace least_level_soundness_test {

namespace im = interval_models;

constexpr std::uint32_t kSeed = 20270101;
constexpr long long kModels = 100;  // per thread count
constexpr int kShownModels = 3;    // failing models printed in full

// The draw of one model: three intervals within [0, H), H from 6 to 8, each
// of a fixed length or of a length within bounds; one or two precedences
// end(a) + d <= start(b) (d 0 or 1) along one order of the intervals; one
// or two least levels over a window of one to three times (half of them
// at the end of the horizon), over two or three of the intervals with
// heights 1 to 3 and a level mostly at most the tallest height, else at
// most their total; now and then a capacity over the whole horizon as
// well; and a weighted sum of the ends (or the latest end) minimised.
class LeastLevelModel {
 public:
  explicit LeastLevelModel(std::uint32_t seed) : random_(seed) {}

  im::Model draw() {
    im::Model m;
    const std::int64_t horizon = pick(6, 8);
    for (int i = 0; i < kIntervals; ++i) {
      m.intervals.push_back({0, horizon, false});
      const std::int64_t lo = pick(1, 3);
      if (chance(50)) {
        m.constraints.push_back(im::eq(im::length(i), im::constant(lo)));
      } else {
        m.constraints.push_back(im::leq(im::constant(lo), im::length(i)));
        m.constraints.push_back(im::leq(im::length(i), im::constant(lo + pick(1, 2))));
      }
    }
    // The precedences follow one order of the intervals, which no cycle
    // then makes infeasible.
    std::vector<int> order{0, 1, 2};
    std::shuffle(order.begin(), order.end(), random_);
    for (int p = pick(1, 2); p > 0; --p) {
      const int first = pick(0, kIntervals - 2);
      const int a = order[static_cast<std::size_t>(first)];
      const int b = order[static_cast<std::size_t>(pick(first + 1, kIntervals - 1))];
      const std::int64_t delay = chance(70) ? 0 : 1;
      const im::ExprPtr before = delay == 0 ? im::end(a) : im::sum({im::end(a), im::constant(delay)});
      m.constraints.push_back(im::leq(before, im::start(b)));
    }
    for (int l = pick(1, 2); l > 0; --l) {
      std::vector<im::Usage> usages;
      std::int64_t tallest = 0;
      std::int64_t total = 0;
      while (usages.size() < 2) {
        usages.clear();
        tallest = 0;
        total = 0;
        for (int i = 0; i < kIntervals; ++i) {
          if (!chance(75)) continue;
          usages.push_back({i, pick(1, 3)});
          tallest = std::max(tallest, usages.back().height);
          total += usages.back().height;
        }
      }
      // Mostly a level one interval can meet, now and then one that needs
      // several at once; the windows lean to the end of the horizon.
      const std::int64_t level = chance(75) ? pick(1, static_cast<int>(tallest)) : pick(1, static_cast<int>(total));
      const std::int64_t from = chance(50) ? horizon - pick(1, 2) : pick(0, static_cast<int>(horizon) - 1);
      const std::int64_t to = std::min(horizon, from + pick(1, 3));
      m.constraints.push_back(im::leastLevel(std::move(usages), level, from, to, chance(30), chance(50)));
    }
    if (chance(25)) {
      std::vector<im::Usage> usages;
      for (int i = 0; i < kIntervals; ++i) usages.push_back({i, pick(1, 3)});
      m.constraints.push_back(im::capacity(std::move(usages), pick(3, 5), horizon));
    }
    std::vector<im::ExprPtr> ends;
    for (int i = 0; i < kIntervals; ++i) {
      const std::int64_t weight = pick(1, 3);
      ends.push_back(weight == 1 ? im::end(i) : im::prod({im::constant(weight), im::end(i)}));
    }
    m.objective = chance(80) ? im::sum(std::move(ends)) : im::max({im::end(0), im::end(1), im::end(2)});
    return m;
  }

 private:
  static constexpr int kIntervals = 3;

  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
  bool chance(int percent) { return pick(1, 100) <= percent; }

  std::mt19937 random_;
};

struct Solve {
  std::vector<std::string> failures;  // the claims refuted
  bool scheduled = false;             // a schedule was published
  VnSolutionStatus status = VN_SOLUTION_STATUS_INCONSISTENT;
  std::int64_t value = 0;
  std::int64_t bound = 0;
  std::vector<im::Value> at;
};

// The model solved by the scheduling engine alone on `threads` threads
// within `timeLimit` seconds (a guard: a solve that proves its optimum ends
// in far less); the claims checked against `optimum`.
Solve solve(const im::Model& model, const im::Optimum& optimum, int threads, int timeLimit) {
  OptimizerPtr o = createOptimizer();
  VnAttributes* params = vn_params(o.get());
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "ls", 0);
  vn_attrs_set_int(params, "minlp", 0);
  vn_attrs_set_int(params, "nbThreads", threads);
  vn_attrs_set_int(params, "seed", 1);
  vn_attrs_set_int(params, "timeLimit", timeLimit);
  const im::Built built = im::build(o.get(), model);
  vn_close(o.get());
  vn_solve(o.get());
  expectNoError();
  Solve out;
  out.failures = im::checkClaims(o.get(), model, built, optimum);
  VnSolution* solution = vn_best_solution(o.get());
  out.status = vn_solution_status(solution);
  out.bound = vn_solution_int_objective_bound(solution, 0);
  out.scheduled = out.status == VN_SOLUTION_STATUS_FEASIBLE || out.status == VN_SOLUTION_STATUS_OPTIMAL;
  if (out.scheduled) {
    out.value = vn_solution_int_value(solution, built.objective);
    out.at = im::read(solution, built);
  }
  return out;
}

struct Threads {
  int count;
};

void PrintTo(const Threads& t, std::ostream* os) { *os << t.count << " threads"; }

class LeastLevelSoundnessTest : public ApiTest, public ::testing::WithParamInterface<Threads> {};

TEST_P(LeastLevelSoundnessTest, EveryClaimHoldsAndEveryFeasibleModelGetsASchedule) {
  const int threads = GetParam().count;
  const auto seed = static_cast<std::uint32_t>(soundness::environmentCount("VORLAN_ORACLE_SEED", kSeed));
  const long long models = soundness::environmentCount("VORLAN_ORACLE_MODELS", kModels);
  std::mt19937 seeds(seed);
  int refuting = 0;
  int shown = 0;
  int unscheduled = 0;  // feasible models the solve found no schedule for
  int feasible = 0;
  int optimal = 0;
  for (long long k = 0; k < models; ++k) {
    const std::uint32_t modelSeed = seeds();
    const im::Model model = LeastLevelModel(modelSeed).draw();
    const im::Optimum optimum = im::bruteForce(model);
    Solve s = solve(model, optimum, threads, 5);
    feasible += optimum.feasible ? 1 : 0;
    optimal += s.status == VN_SOLUTION_STATUS_OPTIMAL ? 1 : 0;
    const bool missed = optimum.feasible && !s.scheduled;
    unscheduled += missed ? 1 : 0;
    refuting += s.failures.empty() ? 0 : 1;
    if (missed) {
      s.failures.push_back("no schedule found, the brute force finds " + std::to_string(optimum.value) + " at " +
                           im::toString(optimum.at));
    }
    if (s.failures.empty() || ++shown > kShownModels) continue;
    std::string text;
    for (const std::string& f : s.failures) text += "  " + f + "\n";
    ADD_FAILURE() << "model " << k << " (seed " << modelSeed << "):\n" << im::toString(model) << text;
  }
  EXPECT_EQ(refuting, 0) << "models refuting a claim, of " << models;
  EXPECT_EQ(unscheduled, 0) << "feasible models without a schedule, of " << feasible;
  if (models < kModels) return;
  // The draw reaches feasible and infeasible models, and the solves prove
  // most optima.
  EXPECT_GT(feasible, models / 2);
  EXPECT_LT(feasible, models);
  EXPECT_GT(optimal, feasible / 2);
}

// Three intervals in [0, 8): length(I0) == 2, length(I2) == 2, 1 <=
// length(I1) <= 3; the load 2 I0 + 3 I1 + 3 I2 at least 1 over [7, 8);
// end(I0) <= start(I2); end(I0) + 2 end(I1) + 3 end(I2) minimised. The
// optimum is 28 (I0 [0, 2), I1 [0, 1), I2 [6, 8)): the last time is
// covered by the successor I2, which the engine once pruned, proving 30.
im::Model levelMetBySuccessor() {
  im::Model m;
  for (int i = 0; i < 3; ++i) m.intervals.push_back({0, 8, false});
  m.constraints = {im::eq(im::length(0), im::constant(2)), im::eq(im::length(2), im::constant(2)),
                   im::leq(im::constant(1), im::length(1)), im::leq(im::length(1), im::constant(3)),
                   im::leastLevel({{0, 2}, {1, 3}, {2, 3}}, 1, 7, 8), im::leq(im::end(0), im::start(2))};
  m.objective = im::sum({im::end(0), im::prod({im::constant(2), im::end(1)}), im::prod({im::constant(3), im::end(2)})});
  return m;
}

TEST_P(LeastLevelSoundnessTest, TheLevelMetBySuccessorIsProvenAt28) {
  const im::Model model = levelMetBySuccessor();
  const im::Optimum optimum = im::bruteForce(model);
  ASSERT_TRUE(optimum.feasible);
  ASSERT_EQ(optimum.value, 28);
  const Solve s = solve(model, optimum, GetParam().count, 60);
  EXPECT_TRUE(s.failures.empty()) << s.failures.front();
  EXPECT_EQ(s.status, VN_SOLUTION_STATUS_OPTIMAL);
  EXPECT_EQ(s.value, 28) << im::toString(s.at);
  EXPECT_EQ(s.bound, 28);
}

INSTANTIATE_TEST_SUITE_P(Threads, LeastLevelSoundnessTest, ::testing::Values(Threads{1}, Threads{2}, Threads{3}),
                         [](const ::testing::TestParamInfo<Threads>& info) {
                           return std::to_string(info.param.count) + "Threads";
                         });

}  // namespace least_level_soundness_test
}  // namespace vorlan::test
