// The column-elimination search: its place in the master's complete-search
// portfolio, and its bounds and schedules on random single-machine
// instances checked against the optimum over every job order.
#include "scheduling/colelim/ColumnEliminationSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/TraceContext.h"
#include "scheduling/colelim/SchedulingProblemFixtures.h"
#include "scheduling/engine/SJobShopHarness.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/search/SSearchComposite.h"
#include "scheduling/search/SSearchMaster.h"

namespace vorlan::scheduling {
namespace column_elimination_search_test {

using colelim_test::Instance;
using colelim_test::Objective;
using colelim_test::OneMachineModel;

// Collects the text written to a trace channel so that a test can look for a message as a whole
// line. Lines are cut only when read; the raw text stays in `received` for substring searches and
// for failure output.
class TraceSink final : public TraceHandler {
 public:
  // Appends exactly `length` characters, so the text needs no terminating null, and a line that
  // arrives in several writes is joined before `lines()` splits it.
  void write(const char* text, std::int32_t length) override { received.append(text, static_cast<std::size_t>(length)); }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(received);
    // Drops the first 8 characters of a line, so expected messages are written without them. A
    // line of exactly 8 characters becomes empty, while a shorter one is kept whole.
    for (std::string line; std::getline(in, line);) out.push_back(line.size() >= 8 ? line.substr(8) : line);
    return out;
  }
  // Compares whole lines after the cut, not substrings: a message with extra text before or after
  // it doesn't match.
  bool has(const std::string& line) const {
    const std::vector<std::string> all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
  }
  std::string received;
};

// A job-shop whose objective is the weighted sum of the jobs' completion
// times (the end of each job's last operation), one no-overlap constraint
// per machine.
struct WeightedJobShop {
  explicit WeightedJobShop(const sjobshop::JobShopInstance& inst, const std::vector<std::int64_t>& weights) {
    // The sum of all durations serves as the horizon: running every operation one after another
    // ends by then, so at least one schedule fits.
    const std::int64_t h = inst.totalDuration();
    std::vector<std::vector<SIntervalVar*>> onMachine(static_cast<std::size_t>(inst.machines));
    std::vector<SIntegerVar*> terms;
    for (int j = 0; j < inst.jobs; ++j) {
      SIntervalVar* previous = nullptr;
      for (int k = 0; k < inst.machines; ++k) {
        const sjobshop::JobShopOperation& o = inst.op(j, k);
        SIntervalVar* x = colelim_test::fixedTask(model, 0, o.duration, h);
        onMachine[static_cast<std::size_t>(o.machine)].push_back(x);
        // Chains an operation to its predecessor in the same job: it may start no earlier than the
        // other's end, with no added delay. The first operation of a job has no predecessor and
        // gets no arc.
        if (previous != nullptr) model.addPrecedenceArc(previous->endNode, 0, x->startNode, false);
        previous = x;
      }
      // After the inner loop `previous` is the job's last operation, so its end is the job's
      // completion time. This needs at least one machine, and `weights` must hold an entry for
      // each job.
      terms.push_back(model.createTimesConstant(model.createIntervalEnd(previous), weights[static_cast<std::size_t>(j)]));
    }
    // The machine groups are complete only once every job has been walked, so the no-overlap
    // constraints come after the job loop, and the model is closed last, with its constraints and
    // objective in place.
    for (const auto& intervals : onMachine) colelim_test::addNoOverlap(model, intervals);
    model.objective->addTerm(0, colelim_test::sumOf(model, terms));
    model.close();
  }
  SModel model;
};

// Members of the master's pool by tag.
std::vector<std::string> poolTags(const SSearchMaster& master) {
  std::vector<std::string> tags;
  for (const auto& s : master.composite->pool) tags.emplace_back(s->tag());
  return tags;
}

// Builds a master over a model with a chosen complete-search mode. The master receives pointers to
// `store` and `bounds`, so those two are declared before it: members are constructed in
// declaration order and destroyed in reverse.
struct MasterRun {
  explicit MasterRun(SModel& model, std::uint32_t completeSearch)
      : store(model), bounds(model), master(model, nullptr, &store, &bounds, settingsFor(completeSearch)) {}
  static SSearchSettings settingsFor(std::uint32_t completeSearch) {
    SSearchSettings s;
    s.taskMode = 2;
    s.completeSearch = completeSearch;
    return s;
  }
  SSolution store;
  SObjectiveValues bounds;
  SSearchMaster master;
};

// Runs two objectives through the modes. Mode 1 turns both objectives down and leaves only the
// nogood search; modes 2 and 4 build the search all the same, 2 ahead of the nogood search and 4
// alone; mode 3 leaves it out without even looking for a disjunctive problem.
TEST(ColumnEliminationSearchTest, CompleteSearchModesBuildTheSearchWhereTheObjectiveAllowsIt) {
  std::mt19937 rng(7);
  const sjobshop::JobShopInstance inst = sjobshop::jobShopRandom(rng, 3, 5);
  struct Case {
    bool makespan;
    std::uint32_t mode;
    std::vector<std::string> pool;
    bool refusedObjective;  // the "Will not launch" line
  };
  const Case cases[] = {
      {false, 1, {"nogoods"}, true},  // a sum over the last operations only: not every job is weighted
      {false, 2, {"colelim", "nogoods"}, false},
      {false, 4, {"colelim"}, false},
      {true, 1, {"nogoods"}, true},
      {true, 2, {"colelim", "nogoods"}, false},
      {true, 4, {"colelim"}, false},
      {true, 3, {"nogoods"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.makespan ? "makespan" : "weighted completion") + ", mode " + std::to_string(c.mode));
    // Each case has its own sink, so a line traced by an earlier case can't satisfy a later check.
    // The sink is declared before the scope that routes traces to it and so outlives it, and the
    // scope is open before the master is built, since the expected lines come from that
    // construction.
    TraceSink sink;
    TraceContext context;
    context.channel(TraceChannel::Scheduling) = {4, &sink};
    ScopedTraceContext scope(&context);
    // One owner for each model kind keeps the chosen model alive for the whole case, while `model`
    // gives the common code below one pointer to either.
    std::unique_ptr<sjobshop::JobShopEngineModel> makespanModel;
    std::unique_ptr<WeightedJobShop> weightedModel;
    SModel* model = nullptr;
    if (c.makespan) {
      makespanModel = std::make_unique<sjobshop::JobShopEngineModel>(
          inst, inst.totalDuration(), sjobshop::JobShopPropagation::kDisjointConstraint, true);
      model = &makespanModel->model;
    } else {
      weightedModel = std::make_unique<WeightedJobShop>(inst, std::vector<std::int64_t>{1, 2, 3});
      model = &weightedModel->model;
    }
    ASSERT_EQ(model->conflict, nullptr);
    MasterRun run(*model, c.mode);
    // The vectors are compared in order, so this checks the position of each search in the pool as
    // well as its presence.
    EXPECT_EQ(poolTags(run.master), c.pool) << sink.received;
    EXPECT_EQ(sink.has("Column elimination: Will not launch on this type of objective"), c.refusedObjective)
        << sink.received;
    EXPECT_EQ(sink.has("Column elimination: Disjunctive scheduling problem detected"), c.mode != 3) << sink.received;
    EXPECT_EQ(sink.received.find("skipped"), std::string::npos) << sink.received;
    EXPECT_TRUE(run.master.unavailable.empty());
  }
}

// With one machine, each job's only operation is also its last, so all four intervals carry a
// weight in the objective. Mode 1 then accepts the search, unlike the several-machine shops above,
// where the earlier operations of a job have no term.
TEST(ColumnEliminationSearchTest, AWeightedSumOverEveryJobLaunchesWithoutForce) {
  const sjobshop::JobShopInstance inst = [] {
    sjobshop::JobShopInstance i;
    i.jobs = 4;
    i.machines = 1;
    i.ops = {{0, 3}, {0, 2}, {0, 4}, {0, 1}};
    return i;
  }();
  TraceSink sink;
  TraceContext context;
  context.channel(TraceChannel::Scheduling) = {4, &sink};
  ScopedTraceContext scope(&context);
  WeightedJobShop m(inst, {1, 2, 3, 4});
  MasterRun run(m.model, 1);
  EXPECT_EQ(poolTags(run.master), (std::vector<std::string>{"colelim"})) << sink.received;
  EXPECT_FALSE(sink.has("Column elimination: Will not launch on this type of objective"));
}

// The model holds one integer variable and no intervals, so there is no machine to detect. Mode 1
// then falls back to the nogood search, while mode 4 has no fallback and leaves the pool empty.
TEST(ColumnEliminationSearchTest, AModelWithoutDisjunctiveProblemFallsBackToTheNogoodSearch) {
  SModel model;
  SIntegerVar* x = model.createIntegerVar(false, 0, 10);
  model.objective->addTerm(0, x);
  model.close();
  TraceSink sink;
  TraceContext context;
  context.channel(TraceChannel::Scheduling) = {4, &sink};
  ScopedTraceContext scope(&context);
  MasterRun run(model, 1);
  EXPECT_EQ(poolTags(run.master), (std::vector<std::string>{"nogoods"}));
  EXPECT_TRUE(sink.has("Column elimination: Disjunctive scheduling problem detection failed")) << sink.received;
  MasterRun forced(model, 4);
  EXPECT_TRUE(poolTags(forced.master).empty());
}

// The search alone on a model, with the task's store and bounds.
struct StandaloneSearch {
  explicit StandaloneSearch(SModel& model) : store(model), bounds(model) {
    SSearchArgs args;
    args.model = &model;
    args.rng = &model.randomB;
    args.solutionStore = &store;
    args.bounds = &bounds;
    search = createColumnEliminationSearch(args, true, UINT64_MAX, false);
  }
  // The cast is unchecked and is valid only for a search made by the factory call above; the tests
  // check that `search` isn't null before they use it.
  SSearchColElim* colElim() const { return static_cast<SSearchColElim*>(search.get()); }
  // Reads the lower end of the objective's range in `bounds`, which is the proven bound. The value
  // of the best schedule is kept apart, in the store.
  std::int64_t lowerBound() const { return bounds.integerRanges[bounds.terms[0].slot].lo; }
  // Means something only once a schedule has been captured, which is why the tests check
  // `store.allFixed` first.
  std::int64_t bestValue() const { return store.objectiveValues.integerRanges[store.objectiveValues.terms[0].slot].lo; }

  SSolution store;
  SObjectiveValues bounds;
  std::unique_ptr<SSearch> search;
};

// The best order over every permutation that keeps the precedences.
std::vector<int> bruteForceOrder(const Instance& inst, Objective o) {
  std::vector<int> order(inst.jobs.size());
  // Starting from the sorted order lets `next_permutation` visit all n! orders, at most 8! = 40320
  // here.
  std::iota(order.begin(), order.end(), 0);
  std::vector<int> best;
  std::int64_t bestValue = std::numeric_limits<std::int64_t>::max();
  do {
    // In a do-while loop `continue` jumps to the condition, so the permutation still advances past
    // an infeasible order.
    if (!inst.feasible(order)) continue;
    const std::int64_t value = colelim_test::evaluate(inst, order, o);
    // The strict comparison keeps the first of several equally good orders. If no order is
    // feasible, the result stays empty.
    if (value < bestValue) {
      bestValue = value;
      best = order;
    }
  } while (std::next_permutation(order.begin(), order.end()));
  return best;
}

// Fixes the schedule of the order in the model, captures it into the store
// as the task's best and makes it the objective cut, then restores the
// model's root.
void seedBestSchedule(OneMachineModel& m, const Instance& inst, const std::vector<int>& order, SSolution& store) {
  const std::vector<std::int64_t> ends = colelim_test::completions(inst, order);
  // `ends` is indexed by job, not by position in the order, so entry j belongs to interval j.
  for (std::size_t j = 0; j < ends.size(); ++j) m.intervals[j]->setEndRange(ends[j], ends[j]);
  m.model.propagate();
  // A failed ASSERT leaves only this helper, not the test that called it, so the caller carries on
  // with the failure recorded.
  ASSERT_EQ(m.model.conflict, nullptr);
  store.capture(m.model, true);
  ASSERT_TRUE(store.allFixed);
  // The cut is taken while the schedule is still fixed in the model; the restart from scratch on
  // the next line has to come after both it and the capture.
  m.model.updateObjectiveCut();
  m.model.propagateFromScratch(true);
}

const char* objectiveName(Objective o) {
  switch (o) {
    case Objective::kWeightedCompletion: return "weighted completion";
    case Objective::kWeightedTardiness: return "weighted tardiness";
    case Objective::kWeightedLate: return "weighted late jobs";
  }
  return "";
}

// Compares the search with brute force on 28 instances: six for each size from 3 to 6 and two each
// for 7 and 8. The bound is checked after every step, because one that overshoots midway would be
// wrong even if the final result matched.
TEST(ColumnEliminationSearchTest, BoundsNeverExceedTheOptimumAndTheSearchProvesItOnRandomSingleMachines) {
  std::mt19937 rng(1234);
  const Objective objectives[] = {Objective::kWeightedCompletion, Objective::kWeightedTardiness,
                                  Objective::kWeightedLate};
  int trials = 0;
  for (int n = 3; n <= 8; ++n) {
    const int count = n <= 6 ? 6 : 2;
    for (int t = 0; t < count; ++t) {
      // The counter moves on after it is read, so the objectives rotate by instance and not by
      // size. The seeding test below sees the new value and picks the 4th, 8th, up to the 28th
      // instance; those indices, 3, 7, 11 and so on, modulo 3 give 0, 1, 2, so each objective is
      // also tried seeded.
      const Objective o = objectives[static_cast<std::size_t>(trials++ % 3)];
      Instance inst = colelim_test::randomInstance(rng, n, t % 2 == 1);
      // Without the machine's completion term.
      inst.completionWeight = 0;
      // The completion weight is cleared before this call, so the brute-force optimum and the
      // model built below are for the same objective.
      const std::vector<int> bestOrder = bruteForceOrder(inst, o);
      const std::int64_t optimum = colelim_test::evaluate(inst, bestOrder, o);
      // Every fourth instance starts with the optimum known to the task:
      // the search then has only the proof to give.
      const bool seeded = trials % 4 == 0;
      SCOPED_TRACE(std::string(objectiveName(o)) + ": " + inst.describe() + ", optimum " + std::to_string(optimum) +
                   (seeded ? ", known beforehand" : ""));
      OneMachineModel m(inst, o);
      m.model.close();
      ASSERT_EQ(m.model.conflict, nullptr);
      StandaloneSearch s(m.model);
      ASSERT_NE(s.search, nullptr) << describe(colelim_test::refusalOf(m.model));
      if (seeded) seedBestSchedule(m, inst, bestOrder, s.store);
      int steps = 0;
      bool more = true;
      // The step limit turns a search that doesn't end into a test failure instead of a hang;
      // `more` is still true in that case.
      while (more && steps < 20000) {
        more = s.search->execute();
        ++steps;
        ASSERT_LE(s.lowerBound(), optimum) << "after step " << steps;
      }
      ASSERT_FALSE(more) << "no end after " << steps << " steps";
      ASSERT_NE(s.colElim()->engine(), nullptr);
      const BranchAndRefineStatus end = s.colElim()->engine()->status();
      // With the optimum already set as the cut, the search may find nothing better and end as
      // infeasible, which is as good a proof as closing. Without a known schedule it has to close.
      // In both cases the bound must reach the optimum.
      if (seeded) {
        EXPECT_TRUE(end == BranchAndRefineStatus::kClosed || end == BranchAndRefineStatus::kInfeasible);
      } else {
        EXPECT_EQ(end, BranchAndRefineStatus::kClosed);
      }
      EXPECT_EQ(s.lowerBound(), optimum);
      ASSERT_TRUE(s.store.allFixed) << "no schedule was captured";
      EXPECT_EQ(s.bestValue(), optimum);
    }
  }
}

// The smallest weighted sum of job completions over every choice of
// machine orders (an order choice whose graph with the job chains has a
// cycle is no schedule).
std::int64_t jobShopWeightedOptimum(const sjobshop::JobShopInstance& inst, const std::vector<std::int64_t>& weights) {
  // Operations are numbered job by job: operation k of job j is j * machines + k.
  const int n = inst.jobs * inst.machines;
  std::vector<std::vector<int>> orders(static_cast<std::size_t>(inst.machines));
  for (int a = 0; a < n; ++a) orders[static_cast<std::size_t>(inst.ops[static_cast<std::size_t>(a)].machine)].push_back(a);
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  // Recursion over the machines: each level tries all orders of one machine, and the level past
  // the last evaluates the full choice. Two machines with two operations each give 2! * 2! = 4
  // evaluations. `std::function` lets the lambda call itself by name.
  std::function<void(std::size_t)> choose = [&](std::size_t m) {
    if (m < orders.size()) {
      std::sort(orders[m].begin(), orders[m].end());
      do {
        choose(m + 1);
      } while (std::next_permutation(orders[m].begin(), orders[m].end()));
      return;
    }
    std::vector<std::vector<int>> succ(static_cast<std::size_t>(n));
    std::vector<int> indegree(static_cast<std::size_t>(n), 0);
    const auto arc = [&](int a, int b) {
      succ[static_cast<std::size_t>(a)].push_back(b);
      ++indegree[static_cast<std::size_t>(b)];
    };
    for (int a = 0; a + 1 < n; ++a) {
      // Links consecutive operations within a job and skips the step to the next job. With 3
      // machines, operation 1 gets an arc to 2, but operation 2 gets none, as 3 begins another
      // job.
      if (a % inst.machines + 1 < inst.machines) arc(a, a + 1);
    }
    for (const auto& order : orders) {
      for (std::size_t i = 0; i + 1 < order.size(); ++i) arc(order[i], order[i + 1]);
    }
    std::vector<std::int64_t> start(static_cast<std::size_t>(n), 0);
    std::vector<int> ready;
    for (int a = 0; a < n; ++a) {
      if (indegree[static_cast<std::size_t>(a)] == 0) ready.push_back(a);
    }
    int done = 0;
    // Takes operations in topological order. An operation becomes ready once all its predecessors
    // are done, so its start, the latest of their ends, is final when it is popped; the order
    // among ready ones doesn't matter.
    while (!ready.empty()) {
      const int a = ready.back();
      ready.pop_back();
      ++done;
      const std::int64_t end = start[static_cast<std::size_t>(a)] + inst.ops[static_cast<std::size_t>(a)].duration;
      for (int b : succ[static_cast<std::size_t>(a)]) {
        start[static_cast<std::size_t>(b)] = std::max(start[static_cast<std::size_t>(b)], end);
        if (--indegree[static_cast<std::size_t>(b)] == 0) ready.push_back(b);
      }
    }
    // Operations on a cycle never become ready. With job chains 0-1 and 2-3 and machine orders 3-0
    // and 1-2, every operation waits for another, `done` stays 0 and the choice is dropped.
    // Ordering each machine by operation number is free of cycles, so a value is always found.
    if (done < n) return;
    std::int64_t value = 0;
    for (int j = 0; j < inst.jobs; ++j) {
      const int last = j * inst.machines + inst.machines - 1;
      value += weights[static_cast<std::size_t>(j)] *
               (start[static_cast<std::size_t>(last)] + inst.ops[static_cast<std::size_t>(last)].duration);
    }
    best = std::min(best, value);
  };
  choose(0);
  return best;
}

// The same check as for single machines, but with precedence chains across machines and no
// seeding, so each run must find the schedule as well as prove it. Four trials use size 2, six
// size 3 and two size 4, which keeps the enumeration affordable.
TEST(ColumnEliminationSearchTest, BoundsNeverExceedTheOptimumAndTheSearchProvesItOnRandomJobShops) {
  std::mt19937 rng(4321);
  for (int trial = 0; trial < 12; ++trial) {
    const int size = trial < 4 ? 2 : trial < 10 ? 3 : 4;
    const sjobshop::JobShopInstance inst = sjobshop::jobShopRandom(rng, size, 5);
    std::vector<std::int64_t> weights;
    for (int j = 0; j < size; ++j) weights.push_back(1 + static_cast<std::int64_t>(rng() % 3));
    const std::int64_t optimum = jobShopWeightedOptimum(inst, weights);
    std::string text = inst.describe() + "weights";
    for (std::int64_t w : weights) text += " " + std::to_string(w);
    SCOPED_TRACE(text + ", optimum " + std::to_string(optimum));
    WeightedJobShop m(inst, weights);
    ASSERT_EQ(m.model.conflict, nullptr);
    StandaloneSearch s(m.model);
    ASSERT_NE(s.search, nullptr);
    int steps = 0;
    bool more = true;
    while (more && steps < 20000) {
      more = s.search->execute();
      ++steps;
      ASSERT_LE(s.lowerBound(), optimum) << "after step " << steps;
    }
    ASSERT_FALSE(more) << "no end after " << steps << " steps";
    EXPECT_EQ(s.colElim()->engine()->status(), BranchAndRefineStatus::kClosed);
    EXPECT_EQ(s.lowerBound(), optimum);
    ASSERT_TRUE(s.store.allFixed) << "no schedule was captured";
    EXPECT_EQ(s.bestValue(), optimum);
  }
}

// Feeds bounds straight to `publishBound` without running the search, to check the rounding and
// that the published bound never drops.
TEST(ColumnEliminationSearchTest, BoundsArePublishedInTheObjectiveUnitsRoundedUpWithTheSlack) {
  Instance inst;
  inst.jobs = {{0, 2, 5, 1}, {1, 3, 6, 1}, {0, 1, 4, 1}};
  OneMachineModel m(inst, Objective::kWeightedCompletion);
  m.model.close();
  StandaloneSearch s(m.model);
  ASSERT_NE(s.search, nullptr);
  // The diagram's objective is the model's (scale 1, offset 0): a bound
  // within 1e-6 above an integer publishes that integer, any more the next.
  const std::int64_t base = s.lowerBound();
  struct Case {
    double diagramBound;
    std::int64_t published;
  };
  const double b = static_cast<double>(base);
  // The cases share one search, so their order matters. An excess of 0.0000005 over base + 1 is
  // within the slack and publishes base + 1; 0.00001 is beyond it and gives base + 2; 3.5 rounds
  // up to 4. Infinity, NaN and the lower base + 2 then leave base + 4 in place.
  const Case cases[] = {{b + 1.0000005, base + 1},
                        {b + 1.00001, base + 2},
                        {b + 3.5, base + 4},
                        {std::numeric_limits<double>::infinity(), base + 4},
                        {std::numeric_limits<double>::quiet_NaN(), base + 4},
                        {b + 2.0, base + 4}};
  for (const Case& c : cases) {
    s.colElim()->publishBound(c.diagramBound);
    EXPECT_EQ(s.lowerBound(), c.published) << c.diagramBound;
  }
}

TEST(ColumnEliminationSearchTest, AStopRequestEndsTheSearchWithoutABound) {
  std::mt19937 rng(99);
  const Instance inst = colelim_test::randomInstance(rng, 6, false);
  OneMachineModel m(inst, Objective::kWeightedTardiness);
  m.model.close();
  StandaloneSearch s(m.model);
  ASSERT_NE(s.search, nullptr);
  const std::int64_t before = s.lowerBound();
  // Raised after the search is created but before its first step, so the engine exists yet ends as
  // interrupted, leaving the bound as it was and no schedule captured.
  m.model.stopRequested = 1;
  EXPECT_FALSE(s.search->execute());
  ASSERT_NE(s.colElim()->engine(), nullptr);
  EXPECT_EQ(s.colElim()->engine()->status(), BranchAndRefineStatus::kInterrupted);
  EXPECT_EQ(s.lowerBound(), before);
  EXPECT_FALSE(s.store.allFixed);
  // A further call after the interruption must also report that there is nothing more to do.
  EXPECT_FALSE(s.search->execute());
}

}  // namespace column_elimination_search_test
}  // namespace vorlan::scheduling
