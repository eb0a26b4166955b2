// The energy-LP searches: the root proof trusts only an LP proved
// infeasible and takes a bound and the presence guide only from an optimal
// one; on random two-machine instances with alternative assignments the LP
// bound stays below the brute-force optimum and the dives store schedules
// checked independently; the rule lists, the forcing order and the
// cancel and delay rules of each variant.
#include "scheduling/search/strategies/SSearchNRJLP.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <utility>
#include <string>
#include <vector>

#include "algorithms/mipsolver/MipSolver.h"
#include "algorithms/mipsolver/MipSolverException.h"
#include "core/TraceContext.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/SJobShopHarness.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/search/strategies/SObjectiveLandscape.h"
#include "scheduling/search/SSearchComposite.h"
#include "scheduling/search/strategies/SSearchLexEval.h"
#include "scheduling/search/SSearchMaster.h"
#include "scheduling/search/strategies/SSearchRelaxation.h"

namespace vorlan::scheduling {
namespace ssearch_nrjlp_test {

using mipsolver::SolveStatus;

// A relaxation whose solve gives a chosen outcome, or throws a facade error.
class StubRelax final : public SRelaxNRJLP {
 public:
  StubRelax(SRelaxNRJLPContext& context, SNrjLpOutcome result, int errorCode)
      : SRelaxNRJLP(context), outcome(std::move(result)), throwCode(errorCode) {}
  SNrjLpOutcome outcome;
  int throwCode;

 protected:
  SNrjLpOutcome optimize() override {
    if (throwCode >= 0) throw mipsolver::MipSolverException(throwCode, "stub");
    return outcome;
  }
};

SSearchSettings quietSettings() {
  // A master whose portfolio does not matter here.
  SSearchSettings s;
  s.initialSolutionIterations = 0;
  s.randomEvalIterations = 0;
  s.shavingBudget = 0;
  s.skipBounds = true;
  s.skipLS = true;
  s.skipLNS = true;
  return s;
}

// Jobs with a release date and a length on each of two machines; each job
// is one optional interval per machine, exactly one of them present (the
// presence of one is the absence of the other), the makespan to minimise.
struct Job {
  std::int64_t release;
  std::int64_t length[2];
};

std::string describe(const std::vector<Job>& jobs) {
  std::ostringstream out;
  for (const Job& j : jobs) out << "(r " << j.release << ", p " << j.length[0] << "/" << j.length[1] << ") ";
  return out.str();
}

// The best makespan over every assignment; on one machine, jobs in release
// order are an optimal sequence.
std::int64_t bestMakespan(const std::vector<Job>& jobs) {
  const std::size_t n = jobs.size();
  std::vector<std::size_t> byRelease(n);
  for (std::size_t i = 0; i < n; ++i) byRelease[i] = i;
  std::stable_sort(byRelease.begin(), byRelease.end(),
                   [&](std::size_t a, std::size_t b) { return jobs[a].release < jobs[b].release; });
  std::int64_t best = INT64_MAX;
  for (std::uint32_t set = 0; set < (1U << n); ++set) {
    std::int64_t end[2] = {0, 0};
    for (std::size_t i : byRelease) {
      const int m = static_cast<int>((set >> i) & 1U);
      end[m] = std::max(end[m], jobs[i].release) + jobs[i].length[m];
    }
    best = std::min(best, std::max(end[0], end[1]));
  }
  return best;
}

constexpr std::int64_t kHorizon = 200;

struct AlternativeModel {
  explicit AlternativeModel(const std::vector<Job>& instance) : jobs(instance) {
    std::vector<SIntervalVar*> machine[2];
    std::vector<SIntegerVar*> ends;
    for (const Job& j : jobs) {
      std::vector<SIntervalVar*> alternatives;
      for (int m = 0; m < 2; ++m) {
        alternatives.push_back(
            model.createIntervalVar(true, j.release, kHorizon, 0, kHorizon, j.length[m], j.length[m]));
        machine[m].push_back(alternatives.back());
        ends.push_back(model.createIntervalEnd(alternatives.back()));
      }
      model.postLiteralRelation(true, false, alternatives[0]->presenceVar(), true, alternatives[1]->presenceVar());
      alts.push_back(alternatives);
    }
    for (auto& m : machine) model.postDisjoint(m, nullptr, nullptr, nullptr);
    model.objective->addTerm(0, model.createMaxPresent(ends));
    model.close();
    store = std::make_unique<SSolution>(model);
    bounds = std::make_unique<SObjectiveValues>(model);
    master = std::make_unique<SSearchMaster>(model, nullptr, store.get(), bounds.get(), quietSettings());
  }

  SSearchArgs args(std::uint8_t options) {
    return SSearchArgs{&model, &model.randomB, store.get(), bounds.get(), options};
  }
  template <class Search>
  void adopt(Search& s) {
    s.master = master.get();
  }

  // The stored solution checked against the instance: one interval per
  // job present, fixed, no overlap on a machine, releases kept and the
  // objective the largest end. Returns that makespan, -1 on a failure.
  std::int64_t checkStore() const {
    if (!store->allFixed) return -1;
    std::vector<std::pair<std::int64_t, std::int64_t>> busy[2];
    std::int64_t makespan = 0;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      int chosen = -1;
      for (int m = 0; m < 2; ++m) {
        const SIntervalDomain& d = store->intervals[alts[i][static_cast<std::size_t>(m)]->intervalIndex];
        if (d.present == 0) continue;
        if (chosen >= 0 || d.startMin != d.startMax || d.endMin != d.endMax) return -1;
        if (d.endMin - d.startMin != jobs[i].length[m] || d.startMin < jobs[i].release) return -1;
        chosen = m;
        busy[m].emplace_back(d.startMin, d.endMin);
        makespan = std::max(makespan, d.endMin);
      }
      if (chosen < 0) return -1;
    }
    for (auto& b : busy) {
      std::sort(b.begin(), b.end());
      for (std::size_t k = 1; k < b.size(); ++k) {
        if (b[k].first < b[k - 1].second) return -1;
      }
    }
    if (store->objectiveValues.integerRanges.size() != 1) return -1;
    if (store->objectiveValues.integerRanges[0].lo != makespan) return -1;
    return makespan;
  }

  std::vector<Job> jobs;
  SModel model;
  std::vector<std::vector<SIntervalVar*>> alts;
  std::unique_ptr<SSolution> store;
  std::unique_ptr<SObjectiveValues> bounds;
  std::unique_ptr<SSearchMaster> master;
};

std::vector<Job> randomJobs(std::mt19937& rng, std::size_t n) {
  std::uniform_int_distribution<int> release(0, 8);
  std::uniform_int_distribution<int> length(1, 7);
  std::vector<Job> jobs;
  for (std::size_t i = 0; i < n; ++i) jobs.push_back({release(rng), {length(rng), length(rng)}});
  return jobs;
}

std::vector<std::string> texts(const std::vector<std::unique_ptr<SSelector>>& selectors) {
  std::vector<std::string> result;
  for (const auto& s : selectors) result.push_back(s->toString());
  return result;
}

// --- the root proof ----------------------------------------------------------

TEST(SSearchNRJLPTest, OnlyProvenStatusesGiveABoundTheGuideOrAProof) {
  struct Case {
    const char* name;
    SolveStatus status;
    int errorCode;
    int result;
  };
  const Case cases[] = {
      {"optimal", SolveStatus::Optimal, -1, SRelaxNRJLP::kSolved},
      {"infeasible", SolveStatus::Infeasible, -1, SRelaxNRJLP::kInfeasible},
      {"primal feasible", SolveStatus::PrimalFeasible, -1, SRelaxNRJLP::kNoResult},
      {"dual feasible", SolveStatus::DualFeasible, -1, SRelaxNRJLP::kNoResult},
      {"unbounded", SolveStatus::Unbounded, -1, SRelaxNRJLP::kNoResult},
      {"feasible", SolveStatus::Feasible, -1, SRelaxNRJLP::kNoResult},
      {"no result", SolveStatus::NoResult, -1, SRelaxNRJLP::kNoResult},
      {"time limit", SolveStatus::NoResult, 30, SRelaxNRJLP::kNoResult},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AlternativeModel m({{0, {3, 4}}, {1, {2, 5}}, {2, {4, 4}}});
    ASSERT_EQ(m.model.conflict, nullptr);
    SSearchNRJLPInfeasibility search(m.args(SSearchArgs::kObjectiveCut), relaxationParameters(SSearchSettings{}));
    m.adopt(search);
    search.relaxationMaker = [&c](SRelaxNRJLPContext& context) {
      SNrjLpOutcome outcome;
      outcome.status = c.status;
      outcome.objective = 40.0;
      outcome.hasObjective = true;
      outcome.dualBound = 40.0;
      outcome.hasDualBound = true;
      return std::make_unique<StubRelax>(context, outcome, c.errorCode);
    };
    EXPECT_FALSE(search.execute());
    EXPECT_EQ(search.lastResult, c.result);
    const bool solved = c.result == SRelaxNRJLP::kSolved;
    const bool infeasible = c.result == SRelaxNRJLP::kInfeasible;
    EXPECT_EQ(search.lastBound, solved ? 40 : kSMinusInf);
    EXPECT_EQ(m.master->guide(0) != nullptr, solved);
    EXPECT_EQ(search.hasStatus(SSearch::kInfeasible), infeasible);
    EXPECT_EQ(m.model.conflict, infeasible ? m.model.stopConflict : nullptr);
    // The marks of the relaxation are gone with it.
    for (const SIntervalVar* x : m.model.intervalVars) EXPECT_FALSE(x->hasFlag(sflag::kMark));
  }
}

TEST(SSearchNRJLPTest, StoppedOrLimitedLpProvesNothing) {
  // A 10x10 job-shop with the facade's presolve off, so that the simplex
  // iterates: one iteration is not enough, and a stop interrupts the solve.
  std::mt19937 rng(5);
  const sjobshop::JobShopInstance inst = sjobshop::jobShopRandom(rng, 10, 20);
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(variant);
    sjobshop::JobShopEngineModel js(inst, inst.totalDuration(), sjobshop::JobShopPropagation::kDisjointConstraint, true);
    ASSERT_EQ(js.model.conflict, nullptr);
    SSolution store(js.model);
    SObjectiveValues bounds(js.model);
    SSearchMaster master(js.model, nullptr, &store, &bounds, quietSettings());
    SSearchNRJLPInfeasibility search(SSearchArgs{&js.model, &js.model.randomB, &store, &bounds, SSearchArgs::kObjectiveCut},
                                     relaxationParameters(SSearchSettings{}));
    search.master = &master;
    search.relaxationMaker = [&js, variant](SRelaxNRJLPContext& context) {
      auto relax = std::make_unique<SRelaxNRJLP>(context);
      relax->solver().setIntParameter(mipsolver::kParamPresolve, 0);
      if (variant == 1) relax->solver().setIntParameter(mipsolver::kParamIterationLimit, 1);
      if (variant == 2) js.model.stopRequested = 1;
      return relax;
    };
    EXPECT_FALSE(search.execute());
    js.model.stopRequested = 0;
    EXPECT_EQ(search.lastResult, variant == 0 ? SRelaxNRJLP::kSolved : SRelaxNRJLP::kNoResult);
    EXPECT_FALSE(search.hasStatus(SSearch::kInfeasible));
    EXPECT_EQ(master.guide(0) != nullptr, variant == 0);
    if (variant == 0) {
      EXPECT_GE(search.lastBound, 0);
    } else {
      EXPECT_EQ(search.lastBound, kSMinusInf);
      EXPECT_EQ(js.model.conflict, nullptr);
    }
  }
}

TEST(SSearchNRJLPTest, AnLpInfeasibleAtTheRootProvesTheModelInfeasible) {
  // Three tasks of height 2 on a capacity of 3 never run together; their
  // 15 units of time do not fit before 12, which no compulsory part shows
  // to the propagation.
  SModel model;
  std::vector<SIntervalVar*> tasks;
  std::vector<SIntegerVar*> heights;
  std::vector<SIntegerVar*> ends;
  for (int i = 0; i < 3; ++i) {
    tasks.push_back(model.createIntervalVar(false, 0, 7, 0, 12, 5, 5));
    heights.push_back(model.getIntegerConstant(2));
    ends.push_back(model.createIntervalEnd(tasks.back()));
  }
  model.postFunctionLeqValue(model.createIntervalCumul(tasks, heights), 3);
  model.objective->addTerm(0, model.createMaxPresent(ends));
  model.close();
  ASSERT_EQ(model.conflict, nullptr);
  SSolution store(model);
  SObjectiveValues bounds(model);
  SSearchMaster master(model, nullptr, &store, &bounds, quietSettings());
  SSearchNRJLPInfeasibility search(SSearchArgs{&model, &model.randomB, &store, &bounds, SSearchArgs::kObjectiveCut},
                                   relaxationParameters(SSearchSettings{}));
  search.master = &master;
  ASSERT_TRUE(model.propagateFromScratch(true));
  EXPECT_FALSE(search.execute());
  EXPECT_EQ(search.lastResult, SRelaxNRJLP::kInfeasible);
  EXPECT_TRUE(search.hasStatus(SSearch::kInfeasible));
  EXPECT_NE(model.conflict, nullptr);
}

TEST(SSearchNRJLPTest, WithAStoredSolutionAnInfeasibleLpProvesItOptimal) {
  // Under the cut the program holds only better schedules: none is no proof
  // that there is no schedule at all.
  AlternativeModel m({{0, {3, 4}}, {1, {2, 5}}, {2, {4, 4}}});
  SSearchLexEval lexeval(m.args(SSearchArgs::kObjectiveCut));
  m.adopt(lexeval);
  lexeval.execute();
  ASSERT_TRUE(m.store->allFixed);
  SSearchNRJLPInfeasibility search(m.args(SSearchArgs::kObjectiveCut), relaxationParameters(SSearchSettings{}));
  m.adopt(search);
  search.relaxationMaker = [](SRelaxNRJLPContext& context) {
    SNrjLpOutcome outcome;
    outcome.status = SolveStatus::Infeasible;
    return std::make_unique<StubRelax>(context, outcome, -1);
  };
  EXPECT_FALSE(search.execute());
  EXPECT_TRUE(search.hasStatus(SSearch::kOptimal));
  EXPECT_FALSE(search.hasStatus(SSearch::kInfeasible));
}

TEST(SSearchNRJLPTest, AKnownSolutionCancelsTheProofAndAStopIsNoProof) {
  AlternativeModel m({{0, {3, 4}}, {1, {2, 5}}, {2, {4, 4}}});
  SSearchNRJLPInfeasibility search(m.args(SSearchArgs::kObjectiveCut), relaxationParameters(SSearchSettings{}));
  m.adopt(search);
  EXPECT_FALSE(search.isCanceled());
  m.master->setStatus(SSearch::kHasSolution);
  EXPECT_TRUE(search.isCanceled());
  m.master->clearStatus(SSearch::kHasSolution);
  // Under a stop the solve is interrupted: no proof, no guide.
  m.model.stopRequested = 1;
  EXPECT_FALSE(search.execute());
  EXPECT_EQ(search.lastResult, SRelaxNRJLP::kNoResult);
  EXPECT_FALSE(search.hasStatus(SSearch::kInfeasible));
  EXPECT_EQ(m.master->guide(0), nullptr);
  m.model.stopRequested = 0;
}

// --- random instances against brute force ---------------------------------------

TEST(SSearchNRJLPTest, BoundsAndStoredSchedulesOnRandomAlternatives) {
  std::mt19937 rng(4242);
  int tight = 0;
  for (int round = 0; round < 30; ++round) {
    const std::vector<Job> jobs = randomJobs(rng, 3 + static_cast<std::size_t>(round % 4));
    SCOPED_TRACE(describe(jobs));
    const std::int64_t truth = bestMakespan(jobs);
    AlternativeModel m(jobs);
    ASSERT_EQ(m.model.conflict, nullptr);
    SSearchNRJLPInfeasibility proof(m.args(SSearchArgs::kObjectiveCut), relaxationParameters(SSearchSettings{}));
    m.adopt(proof);
    EXPECT_FALSE(proof.execute());
    ASSERT_EQ(proof.lastResult, SRelaxNRJLP::kSolved);
    ASSERT_LE(proof.lastBound, truth);
    if (proof.lastBound == truth) ++tight;
    ASSERT_NE(m.master->guide(0), nullptr);
    for (const auto& pair : m.alts) {
      for (const SIntervalVar* x : pair) {
        const auto r = m.master->guide(0)->get(x, 0);
        ASSERT_LE(r.first, r.second);
        EXPECT_GE(r.first, -1e-9);
        EXPECT_LE(r.first, 1.0 + 1e-9);
      }
    }
    // The first-solution rounding, then the guided dives over its solution;
    // every stored schedule is one and never beats the optimum.
    SSearchNRJLPForcePresence forcing(m.args(SSearchArgs::kObjectiveCut), 1);
    m.adopt(forcing);
    while (!forcing.isCanceled() && forcing.execute()) {
    }
    if (!m.store->allFixed) {
      SSearchLexEval lexeval(m.args(SSearchArgs::kObjectiveCut));
      m.adopt(lexeval);
      lexeval.execute();
    }
    ASSERT_TRUE(m.store->allFixed);
    std::int64_t found = m.checkStore();
    ASSERT_GE(found, truth);
    SSearchNRJLPGuided guided(m.args(SSearchArgs::kObjectiveCut));
    m.adopt(guided);
    ASSERT_FALSE(guided.isDelayed());
    ASSERT_FALSE(guided.isCanceled());
    int runs = 0;
    while (guided.execute()) ++runs;
    EXPECT_EQ(runs + 1, 12);
    found = m.checkStore();
    ASSERT_GE(found, truth);
  }
  EXPECT_GT(tight, 0);
}

// --- the guided dives ------------------------------------------------------------------

TEST(SSearchNRJLPTest, GuidedListsInOrderOneDivePerRun) {
  const std::vector<std::string> plain = {
      "partial_static{ -pmin(lpguide), emin, lmin }", "{ emin, -pmin(lpguide) }",         "{ pslk, -pmin(lpguide), smax }",
      "{ smin, ddpth, -pmin(lpguide) }", "{ emin, smin, -pmin(lpguide) }",  "{ emin, emax, -pmin(lpguide) }",
      "{ smin, sslk, -pmin(lpguide) }",  "{ smin, -pmin(lpguide), did }",   "{ emin, lmax, -pmin(lpguide) }",
      "{ smin, -pmin(lpguide), -smax }", "{ smin, -pmin(lpguide), emax }",  "{ emin, -pmin(lpguide), did }",
  };
  for (std::uint8_t options : {SSearchArgs::kObjectiveCut, std::uint8_t{SSearchArgs::kObjectiveCut | SSearchArgs::kLazyPropagation}}) {
    const bool lazy = (options & SSearchArgs::kLazyPropagation) != 0;
    SCOPED_TRACE(lazy ? "lazy" : "plain");
    AlternativeModel m({{0, {3, 4}}, {1, {2, 5}}, {2, {4, 4}}, {0, {1, 6}}});
    SSearchNRJLPGuided guided(m.args(options));
    m.adopt(guided);
    EXPECT_TRUE(guided.isCanceled());
    EXPECT_TRUE(guided.isDelayed());
    SSearchNRJLPInfeasibility proof(m.args(SSearchArgs::kObjectiveCut), relaxationParameters(SSearchSettings{}));
    m.adopt(proof);
    proof.execute();
    EXPECT_FALSE(guided.isCanceled());
    SSearchLexEval lexeval(m.args(SSearchArgs::kObjectiveCut));
    m.adopt(lexeval);
    lexeval.execute();
    ASSERT_TRUE(m.store->allFixed);
    EXPECT_FALSE(guided.isDelayed());
    for (int run = 1; run <= 12; ++run) EXPECT_EQ(guided.execute(), run < 12) << "run " << run;
    EXPECT_EQ(guided.nextSelector, 12U);
    const std::vector<std::string> got = texts(guided.selectors);
    if (!lazy) {
      EXPECT_EQ(got, plain);
    } else {
      // Bound, length and slack rules frozen; the guide, depth and order
      // rules never.
      ASSERT_EQ(got.size(), 12U);
      EXPECT_NE(got[0].find("-pmin(lpguide), freeze(emin), freeze(lmin)"), std::string::npos) << got[0];
      EXPECT_NE(got[3].find("freeze(smin), ddpth, -pmin(lpguide)"), std::string::npos) << got[3];
      EXPECT_NE(got[7].find("freeze(smin), -pmin(lpguide), did"), std::string::npos) << got[7];
    }
  }
}

// --- the forcing search ----------------------------------------------------------------------

TEST(SSearchNRJLPTest, ForcingOrderByLpValueWithTiesInModelOrder) {
  SModel model;
  std::vector<SIntervalVar*> x;
  for (int i = 0; i < 5; ++i) x.push_back(model.createIntervalVar(true, 0, 50, 0, 60, 2, 2));
  std::vector<SIntegerVar*> ends;
  for (SIntervalVar* v : x) ends.push_back(model.createIntervalEnd(v));
  model.objective->addTerm(0, model.createMaxPresent(ends));
  model.close();
  SSolution store(model);
  SObjectiveValues bounds(model);
  SSearchMaster master(model, nullptr, &store, &bounds, quietSettings());
  SGuideTable* guide = master.resetGuide(0);
  // x[2] has no value; x[1] and x[3] tie; x[4] has an empty range.
  guide->set(x[0], 0, {0.25, 0.25});
  guide->set(x[1], 0, {0.5, 0.5});
  guide->set(x[3], 0, {0.5, 0.5});
  guide->set(x[4], 0, {1.0, -1.0});
  SSearchNRJLPForcePresence forcing(SSearchArgs{&model, &model.randomB, &store, &bounds, SSearchArgs::kObjectiveCut}, 1);
  forcing.master = &master;
  EXPECT_EQ(forcing.forcingOrder(), (std::vector<SIntervalVar*>{x[1], x[3], x[0]}));
  EXPECT_TRUE(forcing.execute());
  // The forced intervals are present in the stored solution; the one
  // without a value was decided by the dive.
  ASSERT_TRUE(store.allFixed);
  for (int i : {0, 1, 3}) EXPECT_NE(store.intervals[x[static_cast<std::size_t>(i)]->intervalIndex].present, 0) << i;
}

TEST(SSearchNRJLPTest, TheHigherAlternativeIsForcedAndTheOtherDropsOut) {
  for (int preferred = 0; preferred < 2; ++preferred) {
    SCOPED_TRACE(preferred);
    AlternativeModel m(std::vector<Job>{{0, {3, 4}}});
    SGuideTable* guide = m.master->resetGuide(0);
    guide->set(m.alts[0][0], 0, {preferred == 0 ? 0.75 : 0.25, preferred == 0 ? 0.75 : 0.25});
    guide->set(m.alts[0][1], 0, {preferred == 0 ? 0.25 : 0.75, preferred == 0 ? 0.25 : 0.75});
    SSearchNRJLPForcePresence forcing(m.args(SSearchArgs::kObjectiveCut), 1);
    m.adopt(forcing);
    forcing.execute();
    ASSERT_TRUE(m.store->allFixed);
    EXPECT_EQ(m.checkStore(), m.jobs[0].length[preferred]);
    EXPECT_NE(m.store->intervals[m.alts[0][static_cast<std::size_t>(preferred)]->intervalIndex].present, 0);
    EXPECT_NE(m.store->intervals[m.alts[0][static_cast<std::size_t>(1 - preferred)]->intervalIndex].absent, 0);
  }
}

TEST(SSearchNRJLPTest, ForcingVariantsTheirListsAndWhenTheyRun) {
  AlternativeModel m({{0, {3, 4}}, {1, {2, 5}}, {2, {4, 4}}});
  // Without the objective cut, so that every run dives from the root.
  SSearchNRJLPForcePresence first(m.args(0), 1);
  SSearchNRJLPForcePresence improving(m.args(0), 0);
  m.adopt(first);
  m.adopt(improving);
  EXPECT_STREQ(first.tag(), "lpfrcpf");
  EXPECT_STREQ(improving.tag(), "lpfrcpo");
  // Without the LP guide both are canceled.
  m.master->landscape.reset();
  EXPECT_TRUE(first.isCanceled());
  EXPECT_TRUE(improving.isCanceled());
  m.master->resetGuide(0);
  EXPECT_FALSE(first.isCanceled());
  EXPECT_FALSE(first.isDelayed());
  // The improving variant waits for a solution and needs the landscape.
  EXPECT_TRUE(improving.isDelayed());
  EXPECT_TRUE(improving.isCanceled());
  SSearchBuildLandscape landscape(m.args(0));
  m.adopt(landscape);
  landscape.execute();
  ASSERT_NE(m.master->landscape, nullptr);
  ASSERT_NE(m.master->guide(2), nullptr);
  EXPECT_FALSE(improving.isCanceled());
  // The first-solution variant runs its five lists until it has a solution.
  for (int run = 1; run <= 5; ++run) EXPECT_EQ(first.execute(), run < 5);
  EXPECT_EQ(texts(first.selectors), (std::vector<std::string>{"{ smin, emax, lmin }", "{ smin, -smax, lmin }",
                                                              "{ emin, smin }", "{ smin, smax }", "{ smax, smin }"}));
  ASSERT_TRUE(m.store->allFixed);
  first.setStatus(SSearch::kHasSolution);
  EXPECT_TRUE(first.isCanceled());
  improving.setStatus(SSearch::kHasSolution);
  EXPECT_FALSE(improving.isDelayed());
  for (int run = 1; run <= 12; ++run) EXPECT_EQ(improving.execute(), run < 12);
  const std::vector<std::string> got = texts(improving.selectors);
  ASSERT_EQ(got.size(), 12U);
  // A guided rule first: the list's head is static.
  EXPECT_EQ(got[0], "partial_static{ smax(olguide), smin, rand }");
  EXPECT_EQ(got[7], "partial_static{ emax(olguide), emin, lmin }");
  EXPECT_EQ(got[11], "{ emin, emax(olguide), rand }");
  EXPECT_GE(m.checkStore(), bestMakespan(m.jobs));
}

class TraceSink final : public TraceHandler {
 public:
  void write(const char* text, std::int32_t length) override { received.append(text, static_cast<std::size_t>(length)); }
  std::string received;
};

// --- in the master's portfolio ------------------------------------------------------------

TEST(SSearchNRJLPTest, PortfolioRunsOnRandomAlternativesEndSound) {
  // The whole sequence with the energy-LP searches at their steps (no pool,
  // so that it ends): the stored schedule holds, an optimality claim is the
  // brute-force optimum and nothing is infeasible. The dichotomic bound
  // search solves the LP through its relaxations, so the guided dives start.
  std::mt19937 rng(77);
  int guidedStarts = 0;
  for (int round = 0; round < 12; ++round) {
    const std::vector<Job> jobs = randomJobs(rng, 7 + static_cast<std::size_t>(round % 3));
    SCOPED_TRACE(describe(jobs));
    const std::int64_t truth = bestMakespan(jobs);
    AlternativeModel m(jobs);
    SSearchSettings settings;
    settings.initialSolutionIterations = 20;
    settings.simuIterations = 2;
    settings.randomEvalIterations = 20;
    settings.shavingBudget = 10000;
    settings.skipLS = true;
    settings.skipLNS = true;
    SSearchMaster master(m.model, nullptr, m.store.get(), m.bounds.get(), settings);
    for (const char* name : {"SSearchNRJLPGuided", "SSearchNRJLPForcePresence", "SSearchNRJLPInfeasibility"}) {
      EXPECT_EQ(std::find(master.unavailable.begin(), master.unavailable.end(), name), master.unavailable.end());
    }
    TraceSink sink;
    TraceContext context;
    context.channel(TraceChannel::Scheduling) = {4, &sink};
    int steps = 0;
    {
      ScopedTraceContext scope(&context);
      while (steps < 20000 && master.execute()) ++steps;
    }
    ASSERT_LT(steps, 20000);
    ASSERT_FALSE(master.hasStatus(SSearch::kInfeasible));
    std::istringstream lines(sink.received);
    for (std::string line; std::getline(lines, line);) {
      if (line.find(", lpguide ") != std::string::npos && line.find(" started") != std::string::npos) {
        ++guidedStarts;
        break;
      }
    }
    const std::int64_t found = m.checkStore();
    ASSERT_GE(found, truth);
    if (master.hasStatus(SSearch::kOptimal)) {
      EXPECT_EQ(found, truth);
    }
  }
  EXPECT_GT(guidedStarts, 0);
}

}  // namespace ssearch_nrjlp_test
}  // namespace vorlan::scheduling
