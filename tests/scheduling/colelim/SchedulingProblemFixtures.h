// Engine models for the column-elimination tests: no-overlap constraints of
// any size (the posting factory turns two intervals into a disjunction
// pair, so the constraints are built directly), sums that keep a single
// operand, and random single-machine instances with their brute-force
// evaluation.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/colelim/SchedulingDDProblem.h"
#include "scheduling/constraints/SConstantMatrix.h"
#include "scheduling/constraints/disjunctive/SDisjointCt.h"
#include "scheduling/constraints/networks/SPrecNetNodes.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/expressions/integer/SIntegerSetSumExpr.h"

namespace vorlan::scheduling::colelim_test {

// A no-overlap constraint over the intervals, on list (its own list when
// null) and with the transition matrix (none when null).
inline SDisjointCt* addNoOverlap(SModel& model, const std::vector<SIntervalVar*>& intervals,
                                 SListVar* list = nullptr, SConstantMatrix* matrix = nullptr) {
  SDisjointCt* ct = model.create<SDisjointCt>(intervals, matrix, nullptr, list);
  model.constraints.push_back(ct);
  model.disjoints.push_back(ct);
  return ct;
}

// A sum expression over the operands, even a single one.
inline SIntegerVar* sumOf(SModel& model, const std::vector<SIntegerVar*>& operands) {
  return model.addSetSum(model.create<SIntegerSetSumExpr>(operands));
}

// A present interval of fixed length, starting in [release, horizon].
inline SIntervalVar* fixedTask(SModel& model, std::int64_t release, std::int64_t length, std::int64_t horizon) {
  return model.createIntervalVar(false, release, horizon, release, horizon + length, length, length);
}

inline SIntervalVar* optionalTask(SModel& model, std::int64_t length, std::int64_t horizon) {
  return model.createIntervalVar(true, 0, horizon, 0, horizon + length, length, length);
}

// Detection with an unlimited arc budget; fails the test when refused.
inline std::unique_ptr<SchedulingProblem> detectOrFail(SModel& model) {
  SchedulingRefusal why = SchedulingRefusal::kAccepted;
  auto problem = SchedulingProblem::detect(model, UINT64_MAX, &why);
  EXPECT_NE(problem, nullptr) << "refused: " << describe(why);
  return problem;
}

inline SchedulingRefusal refusalOf(SModel& model, std::uint64_t maxArcs = UINT64_MAX) {
  SchedulingRefusal why = SchedulingRefusal::kAccepted;
  auto problem = SchedulingProblem::detect(model, maxArcs, &why);
  EXPECT_EQ(problem == nullptr, why != SchedulingRefusal::kAccepted);
  return why;
}

// --- single-machine instances -----------------------------------------------

struct Job {
  std::int64_t release = 0;
  std::int64_t processing = 1;
  std::int64_t due = 1;
  std::int64_t weight = 1;
};

struct Instance {
  std::vector<Job> jobs;
  // Pairs (a, b): b starts after a ends.
  std::vector<std::pair<int, int>> precedences;
  // The weight of the machine's completion time in the objective (0: none).
  std::int64_t completionWeight = 0;

  std::string describe() const {
    std::ostringstream out;
    for (const Job& j : jobs) out << "(r " << j.release << ", p " << j.processing << ", d " << j.due << ", w " << j.weight << ") ";
    for (const auto& p : precedences) out << p.first << "->" << p.second << " ";
    out << "cw " << completionWeight;
    return out.str();
  }

  std::int64_t horizon() const {
    std::int64_t r = 0;
    std::int64_t total = 0;
    for (const Job& j : jobs) {
      r = std::max(r, j.release);
      total += j.processing;
    }
    return r + total;
  }

  // Whether the order respects every precedence.
  bool feasible(const std::vector<int>& order) const {
    std::vector<int> position(jobs.size());
    for (std::size_t i = 0; i < order.size(); ++i) position[static_cast<std::size_t>(order[i])] = static_cast<int>(i);
    for (const auto& p : precedences) {
      if (position[static_cast<std::size_t>(p.first)] > position[static_cast<std::size_t>(p.second)]) return false;
    }
    return true;
  }
};

enum class Objective { kWeightedCompletion, kWeightedTardiness, kWeightedLate };

inline Instance randomInstance(std::mt19937& rng, int n, bool withPrecedences) {
  std::uniform_int_distribution<int> release(0, 8);
  std::uniform_int_distribution<int> processing(1, 6);
  std::uniform_int_distribution<int> slack(0, 10);
  std::uniform_int_distribution<int> weight(1, 4);
  std::uniform_int_distribution<int> coin(0, 5);
  Instance inst;
  for (int i = 0; i < n; ++i) {
    Job j;
    j.release = release(rng);
    j.processing = processing(rng);
    j.due = j.release + j.processing + slack(rng);
    j.weight = weight(rng);
    inst.jobs.push_back(j);
  }
  if (withPrecedences) {
    for (int a = 0; a < n; ++a) {
      for (int b = a + 1; b < n; ++b) {
        if (coin(rng) == 0) inst.precedences.emplace_back(a, b);
      }
    }
  }
  inst.completionWeight = coin(rng) < 2 ? weight(rng) : 0;
  return inst;
}

// The completion time of each job when they run in the order, each as
// early as its release and the machine allow.
inline std::vector<std::int64_t> completions(const Instance& inst, const std::vector<int>& order) {
  std::vector<std::int64_t> ends(inst.jobs.size(), 0);
  std::int64_t t = 0;
  for (int i : order) {
    const Job& j = inst.jobs[static_cast<std::size_t>(i)];
    t = std::max(t, j.release) + j.processing;
    ends[static_cast<std::size_t>(i)] = t;
  }
  return ends;
}

inline std::int64_t evaluate(const Instance& inst, const std::vector<int>& order, Objective o) {
  const std::vector<std::int64_t> ends = completions(inst, order);
  std::int64_t value = 0;
  std::int64_t last = 0;
  for (std::size_t i = 0; i < inst.jobs.size(); ++i) {
    const Job& j = inst.jobs[i];
    last = std::max(last, ends[i]);
    switch (o) {
      case Objective::kWeightedCompletion: value += j.weight * ends[i]; break;
      case Objective::kWeightedTardiness: value += j.weight * std::max<std::int64_t>(0, ends[i] - j.due); break;
      case Objective::kWeightedLate: value += ends[i] > j.due ? j.weight : 0; break;
    }
  }
  return value + inst.completionWeight * last;
}

// One machine (a no-overlap constraint over every job), the precedences as
// end-to-start arcs, and the objective minimised.
class OneMachineModel {
 public:
  OneMachineModel(const Instance& inst, Objective o) {
    const std::int64_t h = inst.horizon();
    for (const Job& j : inst.jobs) intervals.push_back(fixedTask(model, j.release, j.processing, h));
    for (const auto& p : inst.precedences) {
      model.addPrecedenceArc(intervals[static_cast<std::size_t>(p.first)]->endNode, 0,
                             intervals[static_cast<std::size_t>(p.second)]->startNode, false);
    }
    std::vector<SIntegerVar*> terms;
    std::vector<SIntegerVar*> ends;
    for (std::size_t i = 0; i < inst.jobs.size(); ++i) {
      SIntegerVar* end = model.createIntervalEnd(intervals[i]);
      ends.push_back(end);
      const Job& j = inst.jobs[i];
      switch (o) {
        case Objective::kWeightedCompletion: terms.push_back(model.createTimesConstant(end, j.weight)); break;
        case Objective::kWeightedTardiness:
          terms.push_back(
              model.createTimesConstant(model.createMaxConstant(model.createPlusConstant(end, -j.due), 0), j.weight));
          break;
        case Objective::kWeightedLate:
          terms.push_back(model.createTimesConstant(model.createGreaterOrEqualConstant(end, j.due + 1), j.weight));
          break;
      }
    }
    if (inst.completionWeight != 0) {
      terms.push_back(model.createTimesConstant(model.createMaxPresent(ends), inst.completionWeight));
    }
    objective = sumOf(model, terms);
    model.objective->addTerm(0, objective);
    addNoOverlap(model, intervals);
  }

  SModel model;
  std::vector<SIntervalVar*> intervals;
  SIntegerVar* objective = nullptr;
};

}  // namespace vorlan::scheduling::colelim_test
