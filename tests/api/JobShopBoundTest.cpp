// The lower bounds the scheduling engine publishes for job-shops (the list
// formulation, one disjunctive constraint per machine) through the C
// interface: from the start of the search every machine's one-machine
// relaxation holds (checked against a preemptive schedule simulated here
// from the instance alone), a conflict of the relaxations under the best
// schedule's cut proves ft06 optimal on one and two threads, the bounds
// shorten the proof the complete search would make alone, and la01's bound
// closes on its makespan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/JobShopModels.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace jobshop_bound_test {

namespace js = jobshop_models;

void appendToBoundLog(VnOptimizer*, const char* text, int length, void* data) {
  static_cast<std::string*>(data)->append(text, static_cast<std::size_t>(length));
}

// The largest bound of one machine relaxed to preemption: each operation
// released at the sum of its job's earlier durations, delivered after the
// sum of its later ones; the machine always runs the released operation
// with the longest delivery (Jackson's preemptive rule, exact for this
// relaxation). Simulated unit by unit of the event times.
std::int64_t preemptiveMachineBound(const js::Instance& instance) {
  struct Op {
    std::int64_t release = 0;
    std::int64_t left = 0;
    std::int64_t tail = 0;
  };
  std::int64_t best = 0;
  for (int machine = 0; machine < instance.machines; ++machine) {
    std::vector<Op> ops;
    for (const auto& job : instance.jobs) {
      std::int64_t head = 0;
      std::int64_t total = 0;
      for (const js::Operation& op : job) total += op.duration;
      for (const js::Operation& op : job) {
        if (op.machine == machine) ops.push_back({head, op.duration, total - head - op.duration});
        head += op.duration;
      }
    }
    std::int64_t t = 0;
    std::size_t done = 0;
    while (done < ops.size()) {
      Op* run = nullptr;
      std::int64_t nextRelease = INT64_MAX;
      for (Op& o : ops) {
        if (o.left == 0) continue;
        if (o.release <= t) {
          if (run == nullptr || o.tail > run->tail) run = &o;
        } else {
          nextRelease = std::min(nextRelease, o.release);
        }
      }
      if (run == nullptr) {
        t = nextRelease;
        continue;
      }
      // Run until it completes or a release may preempt it.
      const std::int64_t slice = std::min(run->left, nextRelease - t);
      t += slice;
      run->left -= slice;
      if (run->left == 0) {
        ++done;
        best = std::max(best, t + run->tail);
      }
    }
  }
  return best;
}

std::vector<std::filesystem::path> instanceFiles() {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(VORLAN_JOBSHOP_DATA_DIR)) {
    if (entry.path().extension() == ".txt") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

js::Instance load(const std::string& name) {
  std::ifstream in(std::filesystem::path(VORLAN_JOBSHOP_DATA_DIR) / (name + ".txt"));
  return js::parseOrLibrary(in, name);
}

struct Outcome {
  VnSolutionStatus status = VN_SOLUTION_STATUS_INCONSISTENT;
  std::int64_t makespan = -1;
  std::int64_t bound = -1;
  // The search steps of every scheduling task.
  std::int64_t iterations = 0;
  std::vector<std::string> failures;
  std::string log;
};

class JobShopBoundTest : public ApiTest {
 protected:
  struct Settings {
    int threads = 2;
    int timeLimit = 1;
    int completeSearch = -1;  // the default when negative
    bool skipBounds = false;
  };

  Outcome solve(const js::Instance& instance, const Settings& s) {
    Outcome out;
    OptimizerPtr o = createOptimizer();
    vn_set_log_writer(o.get(), appendToBoundLog, &out.log, 0);
    VnAttributes* params = vn_params(o.get());
    js::useSchedulingEngineOnly(params, s.timeLimit);
    vn_attrs_set_int(params, "nbThreads", s.threads);
    vn_attrs_set_int(params, "schedulingVerbosity", 3);
    if (s.completeSearch >= 0) vn_attrs_set_int(params, "schedulingCompleteSearch", s.completeSearch);
    if (s.skipBounds) vn_attrs_set_bool(params, "schedulingSkipBounds", true);
    const js::Built built = js::build(o.get(), instance, js::Formulation::Lists);
    vn_close(o.get());
    vn_solve(o.get());
    expectNoError();
    VnSolution* solution = vn_best_solution(o.get());
    out.status = vn_solution_status(solution);
    out.bound = vn_solution_int_objective_bound(solution, 0);
    VnAttributes* stats = vn_stats(o.get());
    for (int task = 0; task < s.threads; ++task) {
      const std::string name = "scheduling" + std::to_string(task) + ".solver.nbIterations";
      if (vn_attrs_is_defined(stats, name.c_str())) out.iterations += vn_attrs_get_llong(stats, name.c_str());
    }
    if (out.status != VN_SOLUTION_STATUS_FEASIBLE && out.status != VN_SOLUTION_STATUS_OPTIMAL) return out;
    out.makespan = vn_solution_int_value(solution, built.objective);
    out.failures = js::checkSchedule(instance, js::read(solution, built), out.makespan);
    return out;
  }
};

// The simulation against hand-made cases: one machine gives the sum of its
// durations; a job's head and tail around its only operation on machine 1
// add to that machine's load.
TEST(PreemptiveMachineBoundTest, LoadsHeadsAndTails) {
  js::Instance one;
  one.machines = 1;
  one.jobs = {{{0, 3}}, {{0, 4}}, {{0, 2}}};
  EXPECT_EQ(preemptiveMachineBound(one), 9);
  js::Instance two;
  two.machines = 2;
  two.jobs = {{{0, 5}, {1, 2}}, {{1, 2}, {0, 6}}};
  // Machine 0: job 0's operation (release 0, tail 2) runs to 5 although
  // job 1's (release 2, tail 0) arrives meanwhile, then job 1's to 11:
  // max(5 + 2, 11 + 0). Machine 1 gives max(2 + 6, 7 + 0) = 8.
  EXPECT_EQ(preemptiveMachineBound(two), 11);
  // Without preemption by the longer tail the machine would idle: job 1's
  // operation released at 4 with tail 10 interrupts a long one.
  js::Instance three;
  three.machines = 2;
  three.jobs = {{{0, 8}}, {{1, 4}, {0, 1}, {1, 10}}};
  // Machine 0: 0..4 job 0, 4..5 job 1 (tail 10: 15), 5..9 job 0 (9).
  EXPECT_EQ(preemptiveMachineBound(three), 15);
}

TEST_F(JobShopBoundTest, EveryMachineBoundHoldsAfterOneSecond) {
  const std::vector<std::filesystem::path> files = instanceFiles();
  ASSERT_GE(files.size(), 23u);
  for (const std::filesystem::path& file : files) {
    const js::Instance instance = load(file.stem().string());
    const std::int64_t machineBound = preemptiveMachineBound(instance);
    const Outcome out = solve(instance, Settings{});
    SCOPED_TRACE(instance.name + ": makespan " + std::to_string(out.makespan) + ", bound " +
                 std::to_string(out.bound) + ", preemptive machine bound " + std::to_string(machineBound));
    ASSERT_TRUE(out.status == VN_SOLUTION_STATUS_FEASIBLE || out.status == VN_SOLUTION_STATUS_OPTIMAL);
    EXPECT_TRUE(out.failures.empty());
    EXPECT_GE(out.bound, machineBound);
    EXPECT_LE(out.bound, out.makespan);
    std::cout << instance.name << ": bound " << out.bound << " (machines " << machineBound << "), makespan "
              << out.makespan << "\n";
  }
}

// Without the complete-search task (one or two threads) the proof comes
// from the bound search of tasks 0 and 1, within 5 s; the sanitizer
// builds, many times slower, get a longer limit.
TEST_F(JobShopBoundTest, Ft06IsProvenOnOneAndTwoThreads) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(VORLAN_SANITIZED)
  constexpr int kLimit = 120;
#else
  constexpr int kLimit = 5;
#endif
  const js::Instance ft06 = load("ft06");
  for (const int threads : {1, 2}) {
    Settings s;
    s.threads = threads;
    s.timeLimit = kLimit;
    const Outcome out = solve(ft06, s);
    SCOPED_TRACE(std::to_string(threads) + " threads\n" + out.log);
    EXPECT_EQ(out.status, VN_SOLUTION_STATUS_OPTIMAL);
    EXPECT_EQ(out.makespan, 55);
    EXPECT_EQ(out.bound, 55);
    EXPECT_TRUE(out.failures.empty());
  }
}

// On one thread the complete search shares the pool of the only task, whose
// steps are the same from one run to the next (no other task publishes
// into it at a moment of its own): both solves prove 55, the bounds let the
// task stop after fewer steps.
TEST_F(JobShopBoundTest, BoundsShortenTheProofOfFt06) {
  const js::Instance ft06 = load("ft06");
  Settings s;
  s.threads = 1;
  s.timeLimit = 60;
  const Outcome with = solve(ft06, s);
  s.skipBounds = true;
  const Outcome without = solve(ft06, s);
  SCOPED_TRACE("steps with bounds " + std::to_string(with.iterations) + ", without " +
               std::to_string(without.iterations));
  ASSERT_EQ(with.status, VN_SOLUTION_STATUS_OPTIMAL) << with.log;
  ASSERT_EQ(without.status, VN_SOLUTION_STATUS_OPTIMAL) << without.log;
  EXPECT_EQ(with.bound, 55);
  EXPECT_EQ(without.bound, 55);
  EXPECT_LT(with.iterations, without.iterations);
  std::cout << "ft06 proof: " << with.iterations << " steps with the bounds, " << without.iterations << " without\n";
}

TEST_F(JobShopBoundTest, La01BoundClosesOnItsMakespan) {
  Settings s;
  s.timeLimit = 10;
  const Outcome out = solve(load("la01"), s);
  EXPECT_TRUE(out.failures.empty());
  EXPECT_EQ(out.bound, out.makespan) << out.log;
  EXPECT_EQ(out.status, VN_SOLUTION_STATUS_OPTIMAL);
}

}  // namespace jobshop_bound_test
}  // namespace vorlan::test
