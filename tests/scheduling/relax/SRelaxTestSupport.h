// Single-machine instances for the relaxation tests: the engine model of
// one machine with release and due dates under one objective, and the
// optimum of that objective over every job order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"

namespace vorlan::srelax_test {

struct Job {
  std::int64_t release = 0;
  std::int64_t processing = 1;
  std::int64_t due = 1;
  std::int64_t weight = 1;
};

enum class Objective { kMaxLateness, kWeightedCompletion, kWeightedLate };

inline std::string describe(const std::vector<Job>& jobs) {
  std::ostringstream out;
  for (const Job& j : jobs) out << "(r " << j.release << ", p " << j.processing << ", d " << j.due << ", w " << j.weight << ") ";
  return out.str();
}

inline std::vector<Job> randomJobs(std::mt19937& rng, int n) {
  std::uniform_int_distribution<int> release(0, 8);
  std::uniform_int_distribution<int> processing(1, 6);
  std::uniform_int_distribution<int> slack(0, 10);
  std::uniform_int_distribution<int> weight(1, 4);
  std::vector<Job> jobs;
  for (int i = 0; i < n; ++i) {
    Job j;
    j.release = release(rng);
    j.processing = processing(rng);
    j.due = j.release + j.processing + slack(rng);
    j.weight = weight(rng);
    jobs.push_back(j);
  }
  return jobs;
}

inline std::int64_t horizonOf(const std::vector<Job>& jobs) {
  std::int64_t h = 0;
  for (const Job& j : jobs) h = std::max(h, j.release) + j.processing;
  std::int64_t total = 0;
  for (const Job& j : jobs) total += j.processing;
  std::int64_t r = 0;
  for (const Job& j : jobs) r = std::max(r, j.release);
  return std::max(h, r + total);
}

// The value of the objective when the jobs run in the given order, each as
// early as its release and the machine allow.
inline std::int64_t evaluate(const std::vector<Job>& jobs, const std::vector<int>& order, Objective o) {
  std::int64_t t = 0;
  std::int64_t value = o == Objective::kMaxLateness ? INT64_MIN : 0;
  for (int i : order) {
    const Job& j = jobs[static_cast<std::size_t>(i)];
    t = std::max(t, j.release) + j.processing;
    switch (o) {
      case Objective::kMaxLateness: value = std::max(value, t - j.due); break;
      case Objective::kWeightedCompletion: value += j.weight * t; break;
      case Objective::kWeightedLate: value += t > j.due ? j.weight : 0; break;
    }
  }
  return value;
}

// The optimum over every order (semi-active schedules dominate for these
// regular objectives).
inline std::int64_t bruteForce(const std::vector<Job>& jobs, Objective o) {
  std::vector<int> order(jobs.size());
  std::iota(order.begin(), order.end(), 0);
  std::int64_t best = INT64_MAX;
  do {
    best = std::min(best, evaluate(jobs, order, o));
  } while (std::next_permutation(order.begin(), order.end()));
  return best;
}

// One machine (a disjunctive constraint over every job) and the objective,
// minimised; the horizon lets every order fit.
class OneMachineModel {
 public:
  OneMachineModel(const std::vector<Job>& jobs, Objective o) {
    const std::int64_t h = horizonOf(jobs);
    for (const Job& j : jobs) intervals.push_back(model.createIntervalVar(false, j.release, h, 0, h, j.processing, j.processing));
    std::vector<SIntegerVar*> terms;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      SIntegerVar* end = model.createIntervalEnd(intervals[i]);
      switch (o) {
        case Objective::kMaxLateness: terms.push_back(model.createPlusConstant(end, -jobs[i].due)); break;
        case Objective::kWeightedCompletion: terms.push_back(model.createTimesConstant(end, jobs[i].weight)); break;
        case Objective::kWeightedLate:
          terms.push_back(
              model.createTimesConstant(model.createGreaterOrEqualConstant(end, jobs[i].due + 1), jobs[i].weight));
          break;
      }
    }
    objective = o == Objective::kMaxLateness ? model.createMaxPresent(terms) : model.createSum(terms);
    model.objective->addTerm(0, objective);
    model.postDisjoint(intervals, nullptr, nullptr, nullptr);
    model.close();
  }

  SModel model;
  std::vector<SIntervalVar*> intervals;
  SIntegerVar* objective = nullptr;
};

}  // namespace vorlan::srelax_test
