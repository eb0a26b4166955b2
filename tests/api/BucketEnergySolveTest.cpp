// Energy limits per time bucket, written through the C interface as sums of
// height x count(intersection(range(lo, hi), task)): the scheduling engine
// takes all of them as one bucket-energy expression (nothing is lifted)
// and reaches the optimum a brute force over the start times gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/SchedulingSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace bucket_energy_solve_test {

// These sizes keep the enumeration small: a task of length 2 has 15 starts, so four tasks give at
// most 15^4 = 50,625 assignments. Raising kTasks multiplies that by up to 15 per task.
constexpr int kTasks = 4;
constexpr int kBuckets = 4;
constexpr std::int64_t kBucketWidth = 4;
// The buckets tile [0, 16) without a gap, bucket b covering [4b, 4b + 4), so each time unit of a
// scheduled task is charged to exactly one bucket.
constexpr std::int64_t kHorizon = kBuckets * kBucketWidth;

// One random problem, shared by the brute force and the model builder so that both solve the same
// data. lengths, heights and weights are indexed by task, limits by bucket.
struct Instance {
  std::array<std::int64_t, kTasks> lengths{};
  std::array<std::int64_t, kTasks> heights{};
  std::array<std::int64_t, kTasks> weights{};
  std::array<std::int64_t, kBuckets> limits{};

  std::string text() const {
    std::ostringstream s;
    for (int i = 0; i < kTasks; ++i) s << "task " << i << ": p " << lengths[i] << " h " << heights[i] << " w " << weights[i] << "\n";
    for (int b = 0; b < kBuckets; ++b) s << "bucket " << b << " limit " << limits[b] << "\n";
    return s.str();
  }
};

// Length shared by the half-open spans [s, e) and [lo, hi). For overlap(3, 6, 4, 8) it is min(6,
// 8) - max(3, 4) = 2; for overlap(0, 2, 4, 8) the difference is -2 and is clamped to 0, otherwise
// a distant task would subtract energy from a bucket.
std::int64_t overlap(std::int64_t s, std::int64_t e, std::int64_t lo, std::int64_t hi) {
  return std::max<std::int64_t>(0, std::min(e, hi) - std::max(s, lo));
}

// The least weighted sum of ends over every start assignment within the
// horizon that keeps each bucket's energy within its limit; -1 when none.
std::int64_t bruteForce(const Instance& in) {
  // -1 can mean "none found" because real costs are positive: the test draws weights of at least 1
  // and lengths of at least 2.
  std::int64_t best = -1;
  std::array<std::int64_t, kTasks> start{};
  // Depth-first choice of a start for task i. A lambda cannot name itself, so it receives itself
  // as `self` for the recursive call.
  const auto search = [&](auto&& self, int i) -> void {
    if (i == kTasks) {
      for (int b = 0; b < kBuckets; ++b) {
        std::int64_t energy = 0;
        for (int k = 0; k < kTasks; ++k) {
          // A task that crosses a boundary pays in both buckets: start 3, length 3 and height 2
          // gives 2 * 1 = 2 to bucket 0 and 2 * 2 = 4 to bucket 1. Nothing here keeps tasks apart,
          // as the model has no such constraint either.
          energy += in.heights[k] * overlap(start[k], start[k] + in.lengths[k], b * kBucketWidth, (b + 1) * kBucketWidth);
        }
        // Energy equal to the limit is accepted, matching the LEQ constraint of the model. The
        // check waits until all starts are chosen, so start[] holds no leftover from another
        // branch.
        if (energy > in.limits[b]) return;
      }
      std::int64_t cost = 0;
      for (int k = 0; k < kTasks; ++k) cost += in.weights[k] * (start[k] + in.lengths[k]);
      if (best < 0 || cost < best) best = cost;
      return;
    }
    // The last start tried is kHorizon - length, so ends stay within the bounds given to the
    // model's interval expressions.
    for (std::int64_t s = 0; s + in.lengths[i] <= kHorizon; ++s) {
      start[i] = s;
      self(self, i + 1);
    }
  };
  search(search, 0);
  return best;
}

class BucketEnergySolveTest : public scheduling_solve::SchedulingOnlyTest {
 protected:
  BucketEnergySolveTest() {
    // Level 2 traces every lifted node.
    settings_.verbosity = 2;
  }
};

// The energy of each bucket written out term by term, or as a sum over
// range(0, n) of heights[i] * count(intersection(window, tasks[i])) with
// the heights in a constant table.
class BucketEnergyFormTest : public BucketEnergySolveTest, public ::testing::WithParamInterface<bool> {};

// Each round draws an instance, gets the reference optimum by brute force, builds the same problem
// in the form chosen by the parameter and compares the results. The seed is fixed inside the test,
// so both forms are tried on the same instances.
TEST_P(BucketEnergyFormTest, EnergyLimitsPerBucketReachTheBruteForceOptimum) {
  const bool funSum = GetParam();
  std::mt19937 draw(37131);
  int solved = 0;
  for (int round = 0; round < 3; ++round) {
    Instance in;
    for (int i = 0; i < kTasks; ++i) {
      // Lengths are 2 to 4, heights 1 to 3 and weights 1 to 4. Changing the order or number of
      // draws changes the later instances too.
      in.lengths[i] = 2 + static_cast<std::int64_t>(draw() % 3);
      in.heights[i] = 1 + static_cast<std::int64_t>(draw() % 3);
      in.weights[i] = 1 + static_cast<std::int64_t>(draw() % 4);
    }
    // Limits of 5 to 8 are tight enough to shape the schedule. A task of length 4 and height 3
    // needs 12 inside one bucket, which no limit allows, so it has to straddle a boundary 2 and 2,
    // costing 6 on each side; if no two neighbouring limits reach 6, the instance has no solution.
    for (int b = 0; b < kBuckets; ++b) in.limits[b] = 5 + static_cast<std::int64_t>(draw() % 4);
    const std::int64_t best = bruteForce(in);
    SCOPED_TRACE(in.text());
    if (best < 0) continue;
    ++solved;
    // The checks below search the whole log, so text from an earlier round must not remain in it.
    log_.clear();
    OptimizerPtr o = schedulingOnly();
    VnOptimizer* m = o.get();
    std::array<int, kTasks> tasks{};
    std::vector<int> ends;
    for (int i = 0; i < kTasks; ++i) {
      tasks[i] = vn_create_expression_2(m, VN_OPERATOR_INTERVAL, vn_create_int_constant(m, 0),
                                        vn_create_int_constant(m, kHorizon));
      const int length = vn_create_expression_1(m, VN_OPERATOR_LENGTH, tasks[i]);
      vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, length, vn_create_int_constant(m, in.lengths[i])));
      const int end = vn_create_expression_1(m, VN_OPERATOR_END, tasks[i]);
      // Despite its name, `ends` holds weight * end, so the plain sum taken as the objective
      // equals the cost computed in bruteForce.
      ends.push_back(vn_create_expression_2(m, VN_OPERATOR_PROD, vn_create_int_constant(m, in.weights[i]), end));
    }
    const int taskArray = vn_create_expression_n(m, VN_OPERATOR_ARRAY, tasks.data(), kTasks);
    const int heightTable = vn_create_int_const_array(m, in.heights.data(), kTasks);
    for (int b = 0; b < kBuckets; ++b) {
      // The window runs from 4b to 4b + 4, the same bounds that bruteForce passes to overlap; the
      // two must change together.
      const int window = vn_create_expression_2(m, VN_OPERATOR_RANGE, vn_create_int_constant(m, b * kBucketWidth),
                                                vn_create_int_constant(m, (b + 1) * kBucketWidth));
      int energy = -1;
      if (funSum) {
        // Each bucket gets its own argument expression, which the lambda below binds. As i runs
        // over range(0, kTasks), it indexes both the task array and the height table, so their
        // order must agree.
        const int i = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
        const int task = vn_create_expression_2(m, VN_OPERATOR_AT, taskArray, i);
        const int length =
            vn_create_expression_1(m, VN_OPERATOR_COUNT, vn_create_expression_2(m, VN_OPERATOR_INTERSECTION, window, task));
        const int body = vn_create_expression_2(m, VN_OPERATOR_PROD, vn_create_expression_2(m, VN_OPERATOR_AT, heightTable, i), length);
        const int tasksRange = vn_create_expression_2(m, VN_OPERATOR_RANGE, vn_create_int_constant(m, 0), vn_create_int_constant(m, kTasks));
        energy = vn_create_expression_2(m, VN_OPERATOR_SUM, tasksRange, vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, i, body));
      } else {
        std::vector<int> terms;
        for (int i = 0; i < kTasks; ++i) {
          const int common = vn_create_expression_2(m, VN_OPERATOR_INTERSECTION, window, tasks[i]);
          const int length = vn_create_expression_1(m, VN_OPERATOR_COUNT, common);
          terms.push_back(vn_create_expression_2(m, VN_OPERATOR_PROD, vn_create_int_constant(m, in.heights[i]), length));
        }
        energy = vn_create_expression_n(m, VN_OPERATOR_SUM, terms.data(), kTasks);
      }
      vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, energy, vn_create_int_constant(m, in.limits[b])));
    }
    const int objective = vn_create_expression_n(m, VN_OPERATOR_SUM, ends.data(), kTasks);
    vn_add_objective(m, objective, VN_OBJECTIVE_MINIMIZE);
    vn_close(m);
    vn_solve(m);
    expectNoError();
    EXPECT_NE(log_.find("Scheduling model detected"), std::string::npos) << log_;
    // This absence means something only while the verbosity is high enough for lifted nodes to be
    // traced; the statistic on the next line checks the same without relying on the log.
    EXPECT_EQ(log_.find("Lifting node"), std::string::npos) << log_;
    EXPECT_EQ(vn_attrs_get_llong(vn_stats(m), "scheduling0.model.liftedNodes"), 0) << log_;
    // One expression is expected although kBuckets = 4 separate constraints were added.
    EXPECT_EQ(vn_attrs_get_llong(vn_stats(m), "scheduling0.model.buckets"), 1) << log_;
    VnSolution* solution = vn_best_solution(m);
    const VnSolutionStatus status = vn_solution_status(solution);
    // FEASIBLE is enough, since a solve may stop before proving optimality; the comparison with
    // the brute force below is what establishes the optimum. Stopping here on another status
    // avoids reading a value from a solution that has none.
    ASSERT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << log_;
    EXPECT_EQ(vn_solution_int_value(solution, objective), best) << log_;
  }
  // Rounds without a feasible schedule are skipped, so this keeps the test from passing without
  // having solved anything.
  EXPECT_GT(solved, 0);
}

// Bool() yields false and then true, which the name generator turns into Explicit and FunSum.
INSTANTIATE_TEST_SUITE_P(Forms, BucketEnergyFormTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "FunSum" : "Explicit"; });

// Tasks run on resources, each resource a list of tasks (the lists a
// partition), a list's tasks one after the other, each task only while its
// resource's calendar is open (iif(contains(L_r, i), and(T_i, t => C_r[t]),
// 1)), and per day the sum of h_i * count(intersection(day, T_i)) within a
// limit; the makespan is minimised. Solved on several threads: every
// scheduling task's engine model holds the energies, so no schedule of the
// engine is rejected by the model and the solve reaches the optimum a
// search over resources and starts gives.
namespace resource_days {

// These constants, Instance and bruteForce hide the outer ones of the same name inside this
// namespace, while overlap is still the outer function. Here the horizon is 3 days of 4 units, so
// 12.
constexpr int kTasks = 5;
constexpr int kResources = 2;
constexpr std::int64_t kDay = 4;
constexpr int kDays = 3;
constexpr std::int64_t kHorizon = kDay * kDays;

// skills[i][r] tells whether task i may run on resource r. open[r][t] is 1 when resource r works
// during [t, t + 1) and 0 otherwise; it is stored as 64-bit integers so that its data can be
// handed directly to the constant array of the model.
struct Instance {
  std::array<std::int64_t, kTasks> lengths{};
  std::array<std::int64_t, kTasks> heights{};
  std::array<std::int64_t, kTasks> releases{};
  std::array<std::array<bool, kResources>, kTasks> skills{};
  std::array<std::array<std::int64_t, kHorizon>, kResources> open{};
  std::array<std::int64_t, kDays> limits{};

  std::string text() const {
    std::ostringstream s;
    for (int i = 0; i < kTasks; ++i) {
      s << "task " << i << ": p " << lengths[i] << " h " << heights[i] << " release " << releases[i] << " on";
      for (int r = 0; r < kResources; ++r) s << (skills[i][r] ? " " + std::to_string(r) : "");
      s << "\n";
    }
    for (int r = 0; r < kResources; ++r) {
      s << "calendar " << r << ":";
      for (const std::int64_t v : open[r]) s << " " << v;
      s << "\n";
    }
    for (int d = 0; d < kDays; ++d) s << "day " << d << " limit " << limits[d] << "\n";
    return s.str();
  }
};

Instance draw(std::mt19937& rng) {
  // The standard fixes the output of mt19937 but not how uniform_int_distribution maps it, so the
  // instances drawn from one seed can differ between standard libraries.
  const auto pick = [&rng](std::int64_t lo, std::int64_t hi) { return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng); };
  Instance in;
  for (int i = 0; i < kTasks; ++i) {
    in.lengths[i] = pick(1, 3);
    in.heights[i] = pick(1, 3);
    in.releases[i] = pick(0, kDay);
    // The first pick guarantees each task at least one resource. The second happens half the time
    // and may hit the same resource again, so a task can use both with probability 1/2 * 1/2 =
    // 1/4.
    in.skills[i][static_cast<std::size_t>(pick(0, kResources - 1))] = true;
    if (pick(0, 1) == 0) in.skills[i][static_cast<std::size_t>(pick(0, kResources - 1))] = true;
  }
  for (auto& calendar : in.open) {
    // Each unit is closed with probability 1/6, independently for each resource.
    for (auto& v : calendar) v = pick(0, 5) == 0 ? 0 : 1;
  }
  for (auto& limit : in.limits) limit = pick(3, 8);
  return in;
}

// The least makespan over every choice of resource and start per task
// that keeps each resource's tasks apart and within its calendar, and,
// with `energies`, each day's energy within its limit; -1 when none.
std::int64_t bruteForce(const Instance& in, bool energies) {
  std::int64_t best = -1;
  std::array<int, kTasks> on{};
  std::array<std::int64_t, kTasks> start{};
  std::array<std::int64_t, kDays> used{};
  const auto search = [&](auto&& self, int i, std::int64_t makespan) -> void {
    // Adding tasks never lowers the makespan, so a partial schedule that already reaches the best
    // one is cut. This also means that a complete schedule arriving below is strictly better and
    // can be stored without a comparison.
    if (best >= 0 && makespan >= best) return;
    if (i == kTasks) {
      best = makespan;
      return;
    }
    for (int r = 0; r < kResources; ++r) {
      if (!in.skills[i][r]) continue;
      for (std::int64_t s = in.releases[i]; s + in.lengths[i] <= kHorizon; ++s) {
        const std::int64_t e = s + in.lengths[i];
        bool fits = true;
        for (std::int64_t u = s; u < e && fits; ++u) fits = in.open[r][static_cast<std::size_t>(u)] != 0;
        // Only tasks 0 to i - 1 are placed, so only they are compared; later tasks check
        // themselves against this one. Tasks on one resource may touch: [2, 4) and [4, 5) are
        // accepted because the end is exclusive.
        for (int k = 0; k < i && fits; ++k) fits = on[k] != r || start[k] + in.lengths[k] <= s || e <= start[k];
        std::array<std::int64_t, kDays> added{};
        for (int d = 0; d < kDays && fits; ++d) {
          added[d] = in.heights[i] * overlap(s, e, d * kDay, (d + 1) * kDay);
          // Daily energy is summed over both resources. With `energies` false the limit is
          // ignored, but the amounts are still computed so that adding and removing them below
          // stays symmetrical.
          fits = !energies || used[d] + added[d] <= in.limits[d];
        }
        // `used` is changed only after this point, so a partly filled `added` from a failed day is
        // simply dropped.
        if (!fits) continue;
        on[i] = r;
        start[i] = s;
        for (int d = 0; d < kDays; ++d) used[d] += added[d];
        self(self, i + 1, std::max(makespan, e));
        // Undoes the additions made before the recursion, so that `used` again holds the energy of
        // tasks 0 to i - 1 when the next start is tried.
        for (int d = 0; d < kDays; ++d) used[d] -= added[d];
      }
    }
  };
  search(search, 0, 0);
  return best;
}

// The model, built as the calendar bench builds it; returns the makespan.
int build(VnOptimizer* m, const Instance& in) {
  const auto c = [m](std::int64_t v) { return vn_create_int_constant(m, v); };
  std::array<int, kTasks> tasks{};
  std::vector<int> ends;
  for (int i = 0; i < kTasks; ++i) {
    tasks[i] = vn_create_expression_2(m, VN_OPERATOR_INTERVAL, c(0), c(kHorizon));
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, vn_create_expression_1(m, VN_OPERATOR_LENGTH, tasks[i]), c(in.lengths[i])));
    // A release of 0 needs no constraint because the interval's lower bound is already 0.
    if (in.releases[i] > 0) {
      vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, c(in.releases[i]), vn_create_expression_1(m, VN_OPERATOR_START, tasks[i])));
    }
    ends.push_back(vn_create_expression_1(m, VN_OPERATOR_END, tasks[i]));
  }
  const int array = vn_create_expression_n(m, VN_OPERATOR_ARRAY, tasks.data(), kTasks);
  std::vector<int> lists;
  for (int r = 0; r < kResources; ++r) {
    const int list = vn_create_expression_1(m, VN_OPERATOR_LIST, c(kTasks));
    lists.push_back(list);
    scheduling_solve::addListSequence(m, array, list);
    const int calendar = vn_create_int_const_array(m, in.open[r].data(), static_cast<int>(kHorizon));
    for (int i = 0; i < kTasks; ++i) {
      const int holds = vn_create_expression_2(m, VN_OPERATOR_CONTAINS, list, c(i));
      if (!in.skills[i][r]) {
        // Without the skill, the task is barred from this list, as bruteForce skips the resource.
        // No calendar constraint is then needed, since the condition guarding it could not be
        // true.
        vn_add_constraint(m, vn_create_expression_1(m, VN_OPERATOR_NOT, holds));
        continue;
      }
      const int t = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
      const int f = vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, t, vn_create_expression_2(m, VN_OPERATOR_AT, calendar, t));
      const int within = vn_create_expression_2(m, VN_OPERATOR_AND, tasks[i], f);
      // The constraint applies the calendar only if the list holds the task; otherwise the
      // constant 1 satisfies it. With the calendar closed at t = 5, a task over [4, 6) is refused
      // on this resource but may still run at that time on the other one.
      vn_add_constraint(m, vn_create_expression_3(m, VN_OPERATOR_IF, holds, within, c(1)));
    }
  }
  // Puts each task index into exactly one list, the counterpart of bruteForce choosing a single r
  // for each task. Without it a task could be left out of both lists and escape the calendars.
  vn_add_constraint(m, vn_create_expression_n(m, VN_OPERATOR_PARTITION, lists.data(), kResources));
  for (int d = 0; d < kDays; ++d) {
    const int window = vn_create_expression_2(m, VN_OPERATOR_RANGE, c(d * kDay), c((d + 1) * kDay));
    std::vector<int> terms;
    for (int i = 0; i < kTasks; ++i) {
      const int length = vn_create_expression_1(m, VN_OPERATOR_COUNT, vn_create_expression_2(m, VN_OPERATOR_INTERSECTION, window, tasks[i]));
      terms.push_back(vn_create_expression_2(m, VN_OPERATOR_PROD, c(in.heights[i]), length));
    }
    // The sum covers all tasks whatever list holds them, so a day's limit is shared by the
    // resources.
    const int energy = vn_create_expression_n(m, VN_OPERATOR_SUM, terms.data(), kTasks);
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, energy, c(in.limits[d])));
  }
  const int makespan = vn_create_expression_n(m, VN_OPERATOR_MAX, ends.data(), kTasks);
  vn_add_objective(m, makespan, VN_OBJECTIVE_MINIMIZE);
  // The caller needs this expression to read the objective value from the solution.
  return makespan;
}

}  // namespace resource_days

class ResourceDaysSolveTest : public scheduling_solve::SchedulingOnlyTest {
 protected:
  ResourceDaysSolveTest() {
    // Level 4 traces every schedule the model rejects; the third task runs
    // the complete search.
    settings_.verbosity = 4;
    settings_.threads = 4;
    settings_.timeLimit = 10;
  }
};

// Draws instances until two of them have an optimum raised by the energy limits, solves those, and
// checks the log, the statistics of each scheduling task and the makespan against the brute force.
TEST_F(ResourceDaysSolveTest, EveryTaskHoldsTheDailyEnergiesAndReachesTheOptimum) {
  namespace rd = resource_days;
  std::mt19937 rng(2);
  int binding = 0;
  // The cap of 200 draws ends the loop if suitable instances are rare; the final check then
  // reports the shortfall.
  for (int round = 0; round < 200 && binding < 2; ++round) {
    const rd::Instance in = rd::draw(rng);
    const std::int64_t best = rd::bruteForce(in, true);
    // Only instances whose energies raise the optimum: a schedule of a
    // model without them is then one the model rejects.
    const std::int64_t relaxed = rd::bruteForce(in, false);
    // Dropping limits can only keep or lower the makespan, so for a feasible instance `relaxed >=
    // best` means equal. Optima of 7 with energies and 6 without are kept; 7 and 7 are skipped.
    if (best < 0 || relaxed >= best) continue;
    ++binding;
    SCOPED_TRACE(in.text() + "optimum " + std::to_string(best) + ", without the energies " + std::to_string(relaxed));
    log_.clear();
    OptimizerPtr o = schedulingOnly();
    VnOptimizer* m = o.get();
    vn_attrs_set_int(vn_params(m), "schedulingCompleteSearch", 1);
    const int makespan = rd::build(m, in);
    vn_close(m);
    vn_solve(m);
    expectNoError();
    ASSERT_NE(log_.find("Scheduling model detected"), std::string::npos) << log_;
    EXPECT_EQ(log_.find("Task model dropped"), std::string::npos) << log_;
    // A schedule that ignored the energies could reach the lower relaxed makespan, but the model
    // would refuse it and leave this message in the log.
    EXPECT_EQ(log_.find("Solution rejected by the model"), std::string::npos) << log_;
    VnAttributes* stats = vn_stats(m);
    // At least two scheduling tasks must report the statistic, otherwise the loop below would have
    // nothing to compare with task 0.
    ASSERT_TRUE(vn_attrs_is_defined(stats, "scheduling1.model.buckets")) << log_;
    const long long buckets = vn_attrs_get_llong(stats, "scheduling0.model.buckets");
    EXPECT_GT(buckets, 0) << log_;
    for (int k = 1; k < 8; ++k) {
      const std::string key = "scheduling" + std::to_string(k) + ".model.buckets";
      // The number of scheduling tasks is not assumed: indices up to 7 are probed and undefined
      // keys skipped, while each one present must match the count of task 0.
      if (vn_attrs_is_defined(stats, key.c_str())) {
        EXPECT_EQ(vn_attrs_get_llong(stats, key.c_str()), buckets) << key;
      }
    }
    VnSolution* solution = vn_best_solution(m);
    const VnSolutionStatus status = vn_solution_status(solution);
    ASSERT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << log_;
    EXPECT_EQ(vn_solution_int_value(solution, makespan), best) << log_;
  }
  // Fails if fewer than two suitable instances were drawn, so a change to the seed, the ranges or
  // the order of draws cannot quietly empty the test.
  EXPECT_EQ(binding, 2);
}

}  // namespace bucket_energy_solve_test
}  // namespace vorlan::test
