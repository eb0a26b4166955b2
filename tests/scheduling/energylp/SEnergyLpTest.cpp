// The energy LP relaxation: its edge cases, every outcome of the facade
// (only an optimal LP bounds, only a proved infeasible one refutes), and the
// validity oracle: on random 4x4 job-shops and 5-task RCPSP instances the
// bound never exceeds the optimum found by exhaustive search, and the node
// is called infeasible only when no schedule fits the horizon.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <numeric>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "algorithms/mipsolver/MipSolverException.h"
#include "scheduling/energylp/SEnergyLp.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/SJobShopHarness.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/search/SSearchMaster.h"

namespace vorlan::energy_lp_test {

using mipsolver::SolveStatus;

bool rootConsistent(const SModel& model) {
  return (model.rootFlags & SModel::kRootInconsistent) == 0 && model.conflict == nullptr;
}

// Marks every interval as a makespan interval and fills the tails, as the
// relaxation context does.
void markAll(SModel& model, SRelaxNRJLPContext& context) {
  for (SIntervalVar* x : model.intervalVars) x->setFlag(sflag::kMark);
  context.model = &model;
  context.computeTails();
}

// A relaxation whose solve returns a chosen outcome, or throws.
class StubRelax final : public SRelaxNRJLP {
 public:
  using SRelaxNRJLP::SRelaxNRJLP;
  SNrjLpOutcome outcome;
  int throwCode = -1;  // a facade error code to throw, -1 for none
  bool throwOther = false;

 protected:
  SNrjLpOutcome optimize() override {
    if (throwCode >= 0) throw mipsolver::MipSolverException(throwCode, "stub");
    if (throwOther) throw std::runtime_error("stub");
    SNrjLpOutcome o = outcome;
    o.columnValues.assign(static_cast<std::size_t>(columnCount()), 0.5);
    return o;
  }
};

// One present interval of length 5 with its start in [0, 10], marked.
struct SingleInterval {
  SingleInterval() {
    x = model.createIntervalVar(false, 0, 10, 5, 15, 5, 5);
    model.close();
    markAll(model, context);
  }
  SModel model;
  SIntervalVar* x = nullptr;
  SRelaxNRJLPContext context;
};

TEST(SEnergyLp, AllIntervalsAbsentGiveNoResultAndNoColumn) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(true, 0, 10, 0, 10, 1, 1);
  SIntervalVar* b = model.createIntervalVar(true, 0, 10, 0, 10, 2, 2);
  model.close();
  a->setAbsent();
  b->setAbsent();
  model.propagate();
  ASSERT_TRUE(a->isAbsent() && b->isAbsent());
  SRelaxNRJLPContext context;
  markAll(model, context);
  SRelaxNRJLP relax(context);
  EXPECT_EQ(relax.run(), SRelaxNRJLP::kNoResult);
  EXPECT_EQ(relax.columnCount(), 0);
  EXPECT_EQ(relax.solver().variableCount(), 0);
  EXPECT_EQ(context.bound, kSMinusInf);
}

TEST(SEnergyLp, OneIntervalOfLengthFiveBoundsTheMakespanByFive) {
  // Plain, and time-indexed (a sum over the start asks for it).
  for (bool timeIndexed : {false, true}) {
    SCOPED_TRACE(timeIndexed ? "time-indexed" : "plain");
    SModel model;
    SIntervalVar* x = model.createIntervalVar(false, 0, 10, 5, 15, 5, 5);
    if (timeIndexed) model.createSum({model.createIntervalStart(x), model.createIntegerVar(false, 0, 20)});
    model.close();
    SRelaxNRJLPContext context;
    markAll(model, context);
    SRelaxNRJLP relax(context);
    ASSERT_EQ(relax.run(), SRelaxNRJLP::kSolved);
    EXPECT_GE(relax.lastObjective(), 5.0 - 1e-9);
    EXPECT_GE(context.bound, 5);
    EXPECT_EQ(relax.timeIndexed != 0, timeIndexed);
  }
}

TEST(SEnergyLp, OnlyAnOptimalOutcomeBoundsAndOnlyInfeasibleRefutes) {
  struct Case {
    SolveStatus status;
    int expected;
  };
  const Case cases[] = {
      {SolveStatus::Optimal, SRelaxNRJLP::kSolved},        {SolveStatus::Infeasible, SRelaxNRJLP::kInfeasible},
      {SolveStatus::NoResult, SRelaxNRJLP::kNoResult},     {SolveStatus::PrimalFeasible, SRelaxNRJLP::kNoResult},
      {SolveStatus::DualFeasible, SRelaxNRJLP::kNoResult}, {SolveStatus::Unbounded, SRelaxNRJLP::kNoResult},
      {SolveStatus::Feasible, SRelaxNRJLP::kNoResult},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.status));
    SingleInterval s;
    StubRelax relax(s.context);
    relax.outcome.status = c.status;
    relax.outcome.objective = 40.0;  // far above the truth: must never become a bound
    relax.outcome.hasObjective = true;
    relax.outcome.dualBound = 40.0;
    relax.outcome.hasDualBound = true;
    EXPECT_EQ(relax.run(), c.expected);
    EXPECT_EQ(s.context.bound, c.expected == SRelaxNRJLP::kSolved ? 40 : kSMinusInf);
  }
}

TEST(SEnergyLp, FacadeErrorsGiveNoResult) {
  // Time limit, stop, iteration limits, unknown outcome, failure; then any
  // other exception.
  for (int code : {30, 31, 32, 35, 38, 4, 33, -2}) {
    SCOPED_TRACE(code);
    SingleInterval s;
    StubRelax relax(s.context);
    if (code >= 0) relax.throwCode = code;
    relax.throwOther = code < 0;
    EXPECT_EQ(relax.run(), SRelaxNRJLP::kNoResult);
    EXPECT_EQ(s.context.bound, kSMinusInf);
  }
}

TEST(SEnergyLp, OptimumIsRoundedUpAfterTheTolerance) {
  struct Case {
    double objective;
    double dualBound;
    std::int64_t bound;
  };
  // A hair above an integer is that integer; the dual bound, when lower,
  // is the value used.
  const Case cases[] = {{12.0000004, 12.0000004, 12}, {12.01, 12.01, 13}, {12.5, 11.5, 12}, {-3.2, -3.2, -3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.objective);
    SingleInterval s;
    StubRelax relax(s.context);
    relax.outcome = {SolveStatus::Optimal, c.objective, true, c.dualBound, true, {}};
    ASSERT_EQ(relax.run(), SRelaxNRJLP::kSolved);
    EXPECT_EQ(s.context.bound, c.bound);
  }
}

TEST(SEnergyLp, TheBoundIsNeverLowered) {
  SingleInterval s;
  s.context.bound = 100;
  SRelaxNRJLP relax(s.context);
  ASSERT_EQ(relax.run(), SRelaxNRJLP::kSolved);
  EXPECT_EQ(s.context.bound, 100);
}

TEST(SEnergyLp, StoppedOrLimitedSolvesOfTheFacadeGiveNoResult) {
  // A 10x10 job-shop, with the facade's presolve off so that the simplex
  // iterates and ticks.
  std::mt19937 rng(5);
  const sjobshop::JobShopInstance inst = sjobshop::jobShopRandom(rng, 10, 20);
  auto solveWith = [&](bool stop, std::int32_t iterationLimit) {
    sjobshop::JobShopEngineModel m(inst, inst.totalDuration(), sjobshop::JobShopPropagation::kDisjointConstraint);
    EXPECT_TRUE(m.rootConsistent);
    SRelaxNRJLPContext context;
    markAll(m.model, context);
    SRelaxNRJLP relax(context);
    relax.solver().setIntParameter(mipsolver::kParamPresolve, 0);
    if (iterationLimit > 0) relax.solver().setIntParameter(mipsolver::kParamIterationLimit, iterationLimit);
    m.model.stopRequested = stop ? 1 : 0;
    const int result = relax.run();
    return std::pair<int, std::int64_t>{result, context.bound};
  };
  const auto free = solveWith(false, 0);
  ASSERT_EQ(free.first, SRelaxNRJLP::kSolved);
  // A stop requested before the solve interrupts it at its first tick.
  EXPECT_EQ(solveWith(true, 0), (std::pair<int, std::int64_t>{SRelaxNRJLP::kNoResult, kSMinusInf}));
  // One simplex iteration is not enough.
  EXPECT_EQ(solveWith(false, 1), (std::pair<int, std::int64_t>{SRelaxNRJLP::kNoResult, kSMinusInf}));
}

TEST(SEnergyLp, Ft06RootBoundReachesTheBusiestMachine) {
  const sjobshop::JobShopInstance inst = sjobshop::jobShopFt06();
  sjobshop::JobShopEngineModel m(inst, inst.totalDuration(), sjobshop::JobShopPropagation::kDisjointConstraint);
  SRelaxNRJLPContext context;
  markAll(m.model, context);
  SRelaxNRJLP relax(context);
  ASSERT_EQ(relax.run(), SRelaxNRJLP::kSolved);
  std::vector<std::int64_t> load(static_cast<std::size_t>(inst.machines), 0);
  for (const sjobshop::JobShopOperation& o : inst.ops) load[static_cast<std::size_t>(o.machine)] += o.duration;
  EXPECT_GE(context.bound, *std::max_element(load.begin(), load.end()));
  EXPECT_LE(context.bound, 55);
}

// --- the validity oracle --------------------------------------------------------------------

// The relaxation at the root of a model whose horizon bounds every end:
// the bound must not exceed the optimum, and infeasibility may only be
// claimed when the horizon is below the optimum.
void checkAgainstOptimum(SModel& model, std::int64_t optimum, std::int64_t horizon, const std::string& instance,
                         bool timeIndexed = false) {
  SRelaxNRJLPContext context;
  markAll(model, context);
  SRelaxNRJLP relax(context);
  const int result = relax.run();
  if (timeIndexed && result != SRelaxNRJLP::kNoResult) {
    EXPECT_NE(relax.timeIndexed, 0) << instance;
  }
  if (horizon >= optimum) {
    EXPECT_NE(result, SRelaxNRJLP::kInfeasible) << instance << "horizon " << horizon;
  }
  if (result == SRelaxNRJLP::kSolved) {
    EXPECT_LE(context.bound, optimum) << instance << "horizon " << horizon;
  }
}

// A job-shop as an engine model with one disjunctive constraint per
// machine; withSum adds a sum over the last ends, which makes the program
// time-indexed (start and end columns, precedence and sum rows).
bool buildJobShop(SModel& model, const sjobshop::JobShopInstance& inst, std::int64_t horizon, bool withSum) {
  std::vector<SIntervalVar*> ops;
  std::vector<std::vector<SIntervalVar*>> onMachine(static_cast<std::size_t>(inst.machines));
  std::vector<SIntegerVar*> ends;
  for (int j = 0; j < inst.jobs; ++j) {
    for (int k = 0; k < inst.machines; ++k) {
      const sjobshop::JobShopOperation& o = inst.op(j, k);
      SIntervalVar* x = model.createIntervalVar(false, 0, horizon, 0, horizon, o.duration, o.duration);
      if (k > 0) model.addPrecedenceArc(ops.back()->endNode, 0, x->startNode, false);
      ops.push_back(x);
      onMachine[static_cast<std::size_t>(o.machine)].push_back(x);
    }
    ends.push_back(model.createIntervalEnd(ops.back()));
  }
  for (const auto& machine : onMachine) model.postDisjoint(machine, nullptr, nullptr, nullptr);
  if (withSum) model.createSum(ends);
  model.close();
  return rootConsistent(model);
}

TEST(SEnergyLp, TimeIndexedJobShopBoundsNeverExceedTheOptimum) {
  std::mt19937 rng(424242);
  for (int trial = 0; trial < 12; ++trial) {
    const sjobshop::JobShopInstance inst = sjobshop::jobShopRandom(rng, 4, 9);
    const std::int64_t optimum = sjobshop::jobShopBruteForce(inst);
    for (std::int64_t horizon : {inst.totalDuration(), optimum, optimum - 1}) {
      SModel model;
      if (!buildJobShop(model, inst, horizon, true)) {
        EXPECT_LT(horizon, optimum) << inst.describe();
        continue;
      }
      checkAgainstOptimum(model, optimum, horizon, inst.describe(), true);
    }
  }
}

TEST(SEnergyLp, JobShopBoundsNeverExceedTheOptimum) {
  std::mt19937 rng(20261231);
  for (int trial = 0; trial < 12; ++trial) {
    const sjobshop::JobShopInstance inst = sjobshop::jobShopRandom(rng, 4, 9);
    const std::int64_t optimum = sjobshop::jobShopBruteForce(inst);
    for (std::int64_t horizon : {inst.totalDuration(), optimum, optimum - 1}) {
      sjobshop::JobShopEngineModel m(inst, horizon, sjobshop::JobShopPropagation::kDisjointConstraint);
      if (!m.rootConsistent) {
        EXPECT_LT(horizon, optimum) << inst.describe();
        continue;
      }
      checkAgainstOptimum(m.model, optimum, horizon, inst.describe());
    }
  }
}

// A resource-constrained project: tasks with durations and heights on one
// resource of constant capacity, and precedences between them.
struct Rcpsp {
  std::vector<std::int64_t> durations;
  std::vector<std::int64_t> heights;
  std::int64_t capacity = 0;
  std::vector<std::pair<int, int>> precedences;  // first ends before second starts

  std::int64_t totalDuration() const { return std::accumulate(durations.begin(), durations.end(), std::int64_t{0}); }
  std::string describe() const {
    std::ostringstream out;
    out << "capacity " << capacity << ", tasks (duration, height):";
    for (std::size_t i = 0; i < durations.size(); ++i) out << " (" << durations[i] << ", " << heights[i] << ")";
    out << ", precedences:";
    for (const auto& [a, b] : precedences) out << " " << a << "<" << b;
    out << "\n";
    return out.str();
  }
};

Rcpsp randomRcpsp(std::mt19937& rng, int n) {
  Rcpsp p;
  p.capacity = 2 + static_cast<std::int64_t>(rng() % 4);
  for (int i = 0; i < n; ++i) {
    p.durations.push_back(1 + static_cast<std::int64_t>(rng() % 5));
    p.heights.push_back(1 + static_cast<std::int64_t>(rng() % static_cast<unsigned>(p.capacity)));
  }
  for (int a = 0; a < n; ++a) {
    for (int b = a + 1; b < n; ++b) {
      if (rng() % 5 == 0) p.precedences.emplace_back(a, b);
    }
  }
  return p;
}

// The least makespan over the serial schedules of every order that
// respects the precedences: the active schedules hold an optimal one.
std::int64_t rcpspBruteForce(const Rcpsp& p) {
  const int n = static_cast<int>(p.durations.size());
  std::vector<int> order(static_cast<std::size_t>(n));
  std::iota(order.begin(), order.end(), 0);
  const std::int64_t horizon = p.totalDuration();
  std::int64_t best = -1;
  do {
    std::vector<int> position(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) position[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])] = k;
    bool respects = true;
    for (const auto& [a, b] : p.precedences)
      respects = respects && position[static_cast<std::size_t>(a)] < position[static_cast<std::size_t>(b)];
    if (!respects) continue;
    std::vector<std::int64_t> usage(static_cast<std::size_t>(horizon + 1), 0);
    std::vector<std::int64_t> end(static_cast<std::size_t>(n), 0);
    std::int64_t makespan = 0;
    for (int i : order) {
      const auto ui = static_cast<std::size_t>(i);
      std::int64_t t = 0;
      for (const auto& [a, b] : p.precedences) {
        if (b == i) t = std::max(t, end[static_cast<std::size_t>(a)]);
      }
      for (;; ++t) {
        bool fits = true;
        for (std::int64_t u = t; u < t + p.durations[ui] && fits; ++u)
          fits = usage[static_cast<std::size_t>(u)] + p.heights[ui] <= p.capacity;
        if (fits) break;
      }
      for (std::int64_t u = t; u < t + p.durations[ui]; ++u) usage[static_cast<std::size_t>(u)] += p.heights[ui];
      end[ui] = t + p.durations[ui];
      makespan = std::max(makespan, end[ui]);
    }
    if (best < 0 || makespan < best) best = makespan;
  } while (std::next_permutation(order.begin(), order.end()));
  return best;
}

// The project as an engine model whose ends are bounded by the horizon;
// false when the root propagation refutes it.
bool buildRcpsp(SModel& model, const Rcpsp& p, std::int64_t horizon, bool withSum = false) {
  std::vector<SIntervalVar*> tasks;
  std::vector<SIntegerVar*> heights;
  for (std::size_t i = 0; i < p.durations.size(); ++i) {
    tasks.push_back(model.createIntervalVar(false, 0, horizon, 0, horizon, p.durations[i], p.durations[i]));
    heights.push_back(model.getIntegerConstant(p.heights[i]));
  }
  for (const auto& [a, b] : p.precedences) {
    model.addPrecedenceArc(tasks[static_cast<std::size_t>(a)]->endNode, 0,
                           tasks[static_cast<std::size_t>(b)]->startNode, false);
  }
  model.postFunctionLeqValue(model.createIntervalCumul(tasks, heights), p.capacity);
  if (withSum) {
    std::vector<SIntegerVar*> ends;
    for (SIntervalVar* x : tasks) ends.push_back(model.createIntervalEnd(x));
    model.createSum(ends);
  }
  model.close();
  return rootConsistent(model);
}

TEST(SEnergyLp, RcpspBoundsNeverExceedTheOptimum) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 40; ++trial) {
    const Rcpsp p = randomRcpsp(rng, 5);
    const std::int64_t optimum = rcpspBruteForce(p);
    for (std::int64_t horizon : {p.totalDuration(), optimum, optimum - 1}) {
      for (bool withSum : {false, true}) {
        SModel model;
        if (!buildRcpsp(model, p, horizon, withSum)) {
          EXPECT_LT(horizon, optimum) << p.describe();
          continue;
        }
        checkAgainstOptimum(model, optimum, horizon, p.describe(), withSum);
      }
    }
  }
}

TEST(SEnergyLp, RcpspEnergyBoundsAtLeastTheEnergyOverTheCapacity) {
  // Three tasks of height 2 on capacity 2 cannot overlap: the transformed
  // capacity makes the energy row a sequence, 3 + 4 + 5.
  Rcpsp p;
  p.durations = {3, 4, 5};
  p.heights = {2, 2, 2};
  p.capacity = 2;
  SModel model;
  ASSERT_TRUE(buildRcpsp(model, p, 100));
  SRelaxNRJLPContext context;
  markAll(model, context);
  SRelaxNRJLP relax(context);
  ASSERT_EQ(relax.run(), SRelaxNRJLP::kSolved);
  EXPECT_EQ(context.bound, 12);
}

TEST(SEnergyLp, UnboundedHorizonsSaturateAndStayValid) {
  // Ends and starts up to the infinity sentinel: the rows whose numbers
  // cannot be held are left out, no sum wraps, and the bound stays sound.
  std::mt19937 rng(11);
  for (int trial = 0; trial < 10; ++trial) {
    const Rcpsp p = randomRcpsp(rng, 5);
    const std::int64_t optimum = rcpspBruteForce(p);
    SModel model;
    ASSERT_TRUE(buildRcpsp(model, p, kSPlusInf)) << p.describe();
    checkAgainstOptimum(model, optimum, kSPlusInf, p.describe());
  }
  const sjobshop::JobShopInstance inst = sjobshop::jobShopFt06();
  sjobshop::JobShopEngineModel m(inst, kSPlusInf, sjobshop::JobShopPropagation::kDisjointConstraint);
  ASSERT_TRUE(m.rootConsistent);
  checkAgainstOptimum(m.model, 55, kSPlusInf, "ft06 ");
}

TEST(SEnergyLp, OptionalTasksNeverRaiseTheBoundAboveAnAbsentSchedule) {
  // A present task ends by 2; three optional tasks share a machine from
  // time 10 on. With all three absent the makespan is 2: the resource row
  // and the clique row must carry their constant only through the
  // resource-used column.
  SModel model;
  SIntervalVar* a = model.createIntervalVar(false, 0, 0, 2, 2, 2, 2);
  std::vector<SIntervalVar*> optional;
  for (int i = 0; i < 3; ++i) optional.push_back(model.createIntervalVar(true, 10, 100, 10, 100, 4, 4));
  model.postDisjoint(optional, nullptr, nullptr, nullptr);
  model.close();
  ASSERT_TRUE(rootConsistent(model));
  SRelaxNRJLPContext context;
  markAll(model, context);
  SRelaxNRJLP relax(context);
  ASSERT_EQ(relax.run(), SRelaxNRJLP::kSolved);
  EXPECT_LE(context.bound, 2);
  // The used column: one more column than intervals' presences, durations
  // and the makespan and zero columns.
  EXPECT_GT(relax.columnCount(), 2 * 4 + 2);
  // Once one of them is present the machine works from 10 for 4.
  optional[0]->setPresent();
  model.propagate();
  ASSERT_EQ(model.conflict, nullptr);
  ASSERT_EQ(relax.run(), SRelaxNRJLP::kSolved);
  EXPECT_GE(context.bound, 14);
  (void)a;
}

TEST(SEnergyLp, OptionalTasksOnOneMachineNeverExceedTheOptimum) {
  // Five tasks with release dates on one machine, some optional, every one
  // marked. Nothing forces an optional task in, so the optimum sequences
  // the present ones only (at least one is present).
  std::mt19937 rng(99);
  for (int trial = 0; trial < 60; ++trial) {
    struct Task {
      std::int64_t release;
      std::int64_t duration;
      bool optional;
    };
    std::vector<Task> tasks;
    std::ostringstream text;
    for (int i = 0; i < 5; ++i) {
      tasks.push_back(
          {static_cast<std::int64_t>(rng() % 10), 1 + static_cast<std::int64_t>(rng() % 6), i > 0 && rng() % 2 == 0});
      text << " (r" << tasks.back().release << ", p" << tasks.back().duration
           << (tasks.back().optional ? ", opt)" : ")");
    }
    std::vector<int> present;
    for (int i = 0; i < 5; ++i) {
      if (!tasks[static_cast<std::size_t>(i)].optional) present.push_back(i);
    }
    std::int64_t optimum = -1;
    do {
      std::int64_t t = 0;
      for (int i : present)
        t = std::max(t, tasks[static_cast<std::size_t>(i)].release) + tasks[static_cast<std::size_t>(i)].duration;
      if (optimum < 0 || t < optimum) optimum = t;
    } while (std::next_permutation(present.begin(), present.end()));
    SModel model;
    std::vector<SIntervalVar*> xs;
    for (const Task& task : tasks) {
      xs.push_back(model.createIntervalVar(task.optional, task.release, 100, task.release + task.duration, 100,
                                           task.duration, task.duration));
    }
    model.postDisjoint(xs, nullptr, nullptr, nullptr);
    model.close();
    ASSERT_TRUE(rootConsistent(model)) << text.str();
    checkAgainstOptimum(model, optimum, 100, text.str());
  }
}

TEST(SEnergyLp, TransformedCapacityKeepsPairwiseExclusiveTasks) {
  struct Case {
    std::vector<std::int64_t> heights;
    std::int64_t capacity;
    bool success;
    std::vector<std::int64_t> expected;
  };
  const Case cases[] = {
      {{3, 4}, 6, true, {1, 1}},  // 3 + 4 > 6: never together
      {{3, 3}, 6, false, {}},     // they fit together
      {{5, 1, 4, 2}, 6, true, {1, 0, 1, 0}},
      {{2}, 1, false, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::int64_t> heights;
    std::int64_t capacity = 0;
    const std::vector<std::int64_t> lengths(c.heights.size(), 1);
    EXPECT_EQ(SRelaxNRJLP::transformCapacity(lengths, c.heights, c.capacity, heights, capacity), c.success);
    if (c.success) {
      EXPECT_EQ(heights, c.expected);
      EXPECT_EQ(capacity, 1);
    }
  }
}

TEST(SEnergyLp, EnergyCutNeedsThreePulses) {
  SingleInterval s;
  SRelaxNRJLP relax(s.context);
  EXPECT_FALSE(relax.findEnergyCut({s.x, s.x}, {1, 1}, 2).found);
}

TEST(SEnergyLp, CliqueIsSkippedAboveTheNodeLimit) {
  const sjobshop::JobShopInstance inst = sjobshop::jobShopFt06();
  sjobshop::JobShopEngineModel m(inst, inst.totalDuration(), sjobshop::JobShopPropagation::kPairs);
  SRelaxNRJLPContext context;
  markAll(m.model, context);
  SRelaxNRJLP relax(context);
  EXPECT_TRUE(relax.findClique().first);
  context.maxCliqueNodes = 10;
  EXPECT_FALSE(relax.findClique().first);
  context.maxCliqueNodes = -5;
  EXPECT_FALSE(relax.findClique().first);
}

TEST(SEnergyLp, CliqueJoinsPulsesThatExceedTheCapacityTogether) {
  // Two intervals on two cumul functions of capacity 6 (one alone would
  // leave the clique to the resource's own row): heights 3 and 4 can never
  // run together, 3 and 3 can.
  struct Case {
    std::int64_t first;
    std::int64_t second;
    bool joined;
  };
  for (const Case& c : {Case{3, 4, true}, Case{3, 3, false}}) {
    SModel model;
    SIntervalVar* a = model.createIntervalVar(false, 0, 20, 0, 20, 4, 4);
    SIntervalVar* b = model.createIntervalVar(false, 0, 20, 0, 20, 5, 5);
    for (int k = 0; k < 2; ++k) {
      SFunctionVar* f =
          model.createIntervalCumul({a, b}, {model.getIntegerConstant(c.first), model.getIntegerConstant(c.second)});
      model.postFunctionLeqValue(f, 6);
    }
    model.close();
    ASSERT_TRUE(rootConsistent(model));
    SRelaxNRJLPContext context;
    markAll(model, context);
    SRelaxNRJLP relax(context);
    const auto [found, members] = relax.findClique();
    EXPECT_EQ(found, c.joined) << c.first << " " << c.second;
    if (found) {
      EXPECT_EQ(members.size(), 2U);
    }
    ASSERT_EQ(relax.run(), SRelaxNRJLP::kSolved);
    EXPECT_EQ(context.bound, c.joined ? 9 : 5);
  }
}

TEST(SEnergyLp, OneTakingPartPulseAddsNoEnergyRow) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(false, 0, 20, 0, 20, 4, 4);
  SIntervalVar* b = model.createIntervalVar(true, 0, 20, 0, 20, 5, 5);
  model.postFunctionLeqValue(
      model.createIntervalCumul({a, b}, {model.getIntegerConstant(2), model.getIntegerConstant(0)}), 3);
  model.close();
  SRelaxNRJLPContext context;
  markAll(model, context);
  SRelaxNRJLP relax(context);
  ASSERT_EQ(relax.run(), SRelaxNRJLP::kSolved);
  // Only the duration link rows of the optional interval.
  EXPECT_EQ(relax.rowCount(), 2);
}

TEST(SEnergyLp, LargeMakespanBoundsKeepThePlainForm) {
  // A sum over the start asks for start and end columns, but an absent
  // interval could not sit at a bound of that size.
  for (std::int64_t maxAbsent : {std::int64_t{1000000}, std::int64_t{10}}) {
    SModel model;
    SIntervalVar* x = model.createIntervalVar(false, 20, 30, 25, 35, 5, 5);
    model.createSum({model.createIntervalStart(x), model.createIntegerVar(false, 0, 100)});
    model.close();
    SRelaxNRJLPContext context;
    markAll(model, context);
    context.maxAbsentValue = maxAbsent;
    SRelaxNRJLP relax(context);
    ASSERT_EQ(relax.run(), SRelaxNRJLP::kSolved);
    EXPECT_EQ(relax.timeIndexed != 0, maxAbsent > 25);
    EXPECT_EQ(relax.startColumn(*x) >= 0, maxAbsent > 25);
    EXPECT_GE(context.bound, 25);
  }
}

TEST(SEnergyLp, PresenceValuesGuideTheMasterAndTaskZeroDumpsTheProgram) {
  const sjobshop::JobShopInstance inst = sjobshop::jobShopFt06();
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vorlan_energy_lp_test";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  for (std::uint32_t task : {1u, 0u}) {
    sjobshop::JobShopEngineModel js(inst, inst.totalDuration(), sjobshop::JobShopPropagation::kDisjointConstraint,
                                    true);
    ASSERT_TRUE(js.rootConsistent);
    SSolution store(js.model);
    SObjectiveValues bounds(js.model);
    scheduling::SSearchSettings settings;
    settings.taskIndex = task;
    settings.dumpDir = dir.string();
    scheduling::SSearchMaster master(js.model, nullptr, &store, &bounds, settings);
    SRelaxNRJLPContext context;
    markAll(js.model, context);
    context.search = &master;
    SRelaxNRJLP relax(context);
    ASSERT_EQ(relax.run(), SRelaxNRJLP::kSolved);
    ASSERT_NE(master.guide(0), nullptr);
    for (const SIntervalVar* x : js.ops) {
      const auto range = master.guide(0)->get(x, 0);
      EXPECT_NEAR(range.first, 1.0, 1e-6);  // every operation is present
      EXPECT_EQ(range.first, range.second);
    }
    EXPECT_EQ(std::filesystem::exists(dir / "nrjlp.lp"), task == 0);
  }
  std::filesystem::remove_all(dir);
}

// --- expressions ------------------------------------------------------------------------------

TEST(SEnergyLp, ExpressionColumnsFollowPresence) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(false, 0, 10, 0, 20, 3, 3);
  SIntervalVar* b = model.createIntervalVar(true, 0, 10, 0, 20, 2, 2);
  SIntegerVar* optional = model.createIntegerVar(true, 1, 5);
  SIntegerVar* start = model.createIntervalStart(a);
  SIntegerVar* sum = model.createSum({start, optional});
  SIntegerVar* t = model.createIntegerVar(false, 0, 100);
  model.postLessOrEqual(sum, t);
  model.close();
  ASSERT_TRUE(rootConsistent(model));
  SRelaxNRJLPContext context;
  markAll(model, context);
  SRelaxNRJLP relax(context);
  ASSERT_EQ(relax.run(), SRelaxNRJLP::kSolved);
  ASSERT_NE(relax.timeIndexed, 0);
  EXPECT_EQ(relax.columnOfIntegerVar(optional), -1);
  EXPECT_EQ(relax.columnOfIntegerVar(start), relax.startColumn(*a));
  EXPECT_EQ(relax.columnOfIntegerVar(a->presenceVar()), relax.presenceColumn(*a));
  // x + 0 as a view: one column and a row r - x in [0, 0].
  const std::int32_t rows = relax.rowCount();
  SIntegerVar* shifted = model.createCstPlusView(t, 0);
  const std::int32_t r = relax.columnOfIntegerVar(shifted);
  if (shifted != t) {
    ASSERT_EQ(relax.rowCount(), rows + 1);
    const SRelaxNRJLP::RowView row = relax.row(rows);
    EXPECT_EQ(row.lo, 0.0);
    EXPECT_EQ(row.hi, 0.0);
    EXPECT_EQ(row.terms.size(), 2U);
  } else {
    EXPECT_EQ(r, relax.columnOfIntegerVar(t));
  }
  // A sum whose operands all lack a column: a result column, no row.
  SIntegerVar* lone = model.createIntegerVar(true, 0, 3);
  SIntegerVar* other = model.createIntegerVar(true, 0, 4);
  SIntegerVar* empty = model.createSum({lone, other});
  if (empty->isPresent() && empty->definingExpression() != nullptr) {
    const std::int32_t before = relax.rowCount();
    EXPECT_GE(relax.columnOfIntegerVar(empty), 0);
    EXPECT_EQ(relax.rowCount(), before);
  }
  (void)b;
}

TEST(SEnergyLp, PairConstraintRowsOrderTheirViews) {
  // 100 - start(b) <= 100 - end(a), a pair over two views that are no time
  // points: b starts after a ends, so the makespan is at least 10. A sum
  // over the views asks for the time-indexed form.
  SModel model;
  SIntervalVar* a = model.createIntervalVar(false, 0, 50, 5, 55, 5, 5);
  SIntervalVar* b = model.createIntervalVar(false, 0, 50, 5, 55, 5, 5);
  SIntegerVar* left = model.createConstantMinusView(model.createIntervalStart(b), 100);
  SIntegerVar* right = model.createConstantMinusView(model.createIntervalEnd(a), 100);
  model.postLessOrEqual(left, right);
  model.createSum({left, right});
  model.close();
  ASSERT_TRUE(rootConsistent(model));
  SRelaxNRJLPContext context;
  markAll(model, context);
  SRelaxNRJLP relax(context);
  ASSERT_EQ(relax.run(), SRelaxNRJLP::kSolved);
  ASSERT_NE(relax.timeIndexed, 0);
  ASSERT_EQ(model.pairConstraints.size(), 1U);
  EXPECT_EQ(context.bound, 10);
  EXPECT_NE(relax.columnOfIntegerVar(left), -1);
}

TEST(SEnergyLp, PairConstraintsBetweenOneColumnAddNothing) {
  SRelaxNRJLPContext context;
  SingleInterval s;
  SRelaxNRJLP relax(s.context);
  ASSERT_EQ(relax.run(), SRelaxNRJLP::kSolved);
  const std::int32_t rows = relax.rowCount();
  SIntegerVar* v = s.model.createIntegerVar(false, 0, 4);
  relax.addEqualChainRows({v, v, v});
  EXPECT_EQ(relax.rowCount(), rows);
  SIntegerVar* w = s.model.createIntegerVar(false, 0, 4);
  relax.addEqualChainRows({v, w, v});
  EXPECT_EQ(relax.rowCount(), rows + 1);
}

}  // namespace vorlan::energy_lp_test
