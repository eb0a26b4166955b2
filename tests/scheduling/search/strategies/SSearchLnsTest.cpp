// The large-neighbourhood search on job-shops: nothing happens before the
// first solution; the fragment learner warms up in shuffled rounds; the
// selector catalogue follows the model; every learner consulted in an
// iteration, and only those, receives the iteration's reward; the incumbent
// never gets worse and every stored schedule passes the independent check.
#include "scheduling/search/strategies/SSearchLns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/TraceContext.h"
#include "presolve/Stn.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/search/decisions/SDecGraph.h"
#include "scheduling/search/strategies/SSearchLexEval.h"
#include "scheduling/search/SearchJobShops.h"

namespace vorlan::scheduling {
namespace lns_search_test {

using search_job_shops::checkStoredSchedule;
using search_job_shops::JobShopFixture;
using search_job_shops::randomJobShop;

class LnsTraceSink final : public TraceHandler {
 public:
  void write(const char* text, std::int32_t length) override { received.append(text, static_cast<std::size_t>(length)); }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(received);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  std::string received;
};

// Stores a first schedule by lexicographic dives (at most a few).
bool storeFirstSolution(JobShopFixture& f) {
  SSearchArgs args = f.args;
  args.options = SSearchArgs::kObjectiveCut;
  SSearchLexEval lexeval(args);
  for (int k = 0; k < 20 && !f.store.allFixed; ++k) lexeval.execute();
  return f.store.allFixed && f.js.model.propagateFromScratch(true);
}

std::int64_t storedMakespan(const JobShopFixture& f) { return f.store.objectiveValues.integerRanges[0].lo; }

std::vector<std::int64_t> storedStarts(const JobShopFixture& f) {
  std::vector<std::int64_t> starts;
  for (const SIntervalVar* x : f.js.ops) starts.push_back(f.store.intervals[x->intervalIndex].startMin);
  return starts;
}

// What every learner of the search has been rewarded so far: the count and
// the sum over its alternatives.
struct RewardTotals {
  double count = 0.0;
  double sum = 0.0;
};

template <class T>
bool addTotals(const SLearnerBase* base, RewardTotals& out) {
  const auto* learner = dynamic_cast<const SLearner<T>*>(base);
  if (learner == nullptr) return false;
  for (const double c : learner->rewardCounts) out.count += c;
  for (const double s : learner->rewardSums) out.sum += s;
  return true;
}

std::vector<RewardTotals> rewardTotals(const SSearchLns& lns) {
  std::vector<RewardTotals> out;
  for (const auto& learner : lns.learners) {
    RewardTotals t;
    const bool known = addTotals<unsigned>(learner.get(), t) || addTotals<double>(learner.get(), t) ||
                       addTotals<bool>(learner.get(), t) ||
                       addTotals<SObjectiveSumRestrict::Proportions>(learner.get(), t) ||
                       addTotals<SObjectiveRestrict::CutType>(learner.get(), t);
    EXPECT_TRUE(known) << "a learner of an unexpected type";
    out.push_back(t);
  }
  return out;
}

std::size_t learnerIndex(const SSearchLns& lns, const SLearnerBase* learner) {
  for (std::size_t i = 0; i < lns.learners.size(); ++i) {
    if (lns.learners[i].get() == learner) return i;
  }
  ADD_FAILURE() << "the learner is not owned by the search";
  return 0;
}

// The index of the alternative whose reward count rose in the last
// iteration, -1 when none did.
int lastChoice(const std::vector<double>& before, const std::vector<double>& after) {
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (after[i] != before[i]) return static_cast<int>(i);
  }
  return -1;
}

std::vector<std::string> fragmentTags(const SSearchLns& lns) {
  std::vector<std::string> tags;
  for (const auto& fragment : lns.fragments) tags.push_back(fragment->tag());
  return tags;
}

TEST(SSearchLnsTest, WithoutASolutionARunDoesNothing) {
  JobShopFixture f(randomJobShop(3, 5), 0);
  ASSERT_TRUE(f.js.rootConsistent);
  SSearchLns lns(f.args);
  const std::uint32_t state = f.js.model.randomB.state();
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(lns.execute());
  EXPECT_FALSE(lns.hasStatus(SSearch::kHasSolution | SSearch::kImprovedSolution));
  EXPECT_FALSE(f.store.allFixed);
  // No learner was consulted, nothing was drawn.
  EXPECT_EQ(f.js.model.randomB.state(), state);
  for (const auto& learner : lns.learners) EXPECT_EQ(learner->toString(false), "-");
  EXPECT_EQ(lns.fragmentLearner->roundRobinCount, 0u);
  EXPECT_EQ(lns.selectorLearner->roundRobinCount, 0u);
  for (const RewardTotals& t : rewardTotals(lns)) EXPECT_EQ(t.count, 0.0);
  EXPECT_EQ(lns.currentFragment, nullptr);
}

TEST(SSearchLnsTest, JobShopFragmentsLearnersAndSettings) {
  JobShopFixture f(randomJobShop(4, 5), 0);
  SSearchLns lns(f.args);
  EXPECT_STREQ(lns.tag(), "lns");
  EXPECT_EQ(lns.options, 0);
  // Chains of jobs make several precedence components; machines make
  // disjoint constraints; there are no groups and no length sums.
  EXPECT_EQ(fragmentTags(lns), (std::vector<std::string>{"random", "window", "slack", "compnt", "disj"}));
  EXPECT_EQ(lns.fragmentLearner->items, (std::vector<unsigned>{0, 1, 2, 3, 4}));
  EXPECT_EQ(lns.selectorLearner->size(), lns.selectors.size());
  EXPECT_EQ(lns.objectiveRestrict.levelCount, 1u);
  EXPECT_EQ(lns.objectiveRestrict.cut, f.js.model.objectiveCut);
  // Creation order: the cut kind, the restriction objects (2 + 3 + 4), the
  // fragments' learners, then the two index learners.
  EXPECT_EQ(lns.learners.front().get(), lns.objectiveRestrict.cutTypeLearner);
  EXPECT_EQ(learnerIndex(lns, lns.landscapeRestrict.applyLearner), 1u);
  EXPECT_EQ(learnerIndex(lns, lns.objectiveSumRestrict.applyLearner), 3u);
  EXPECT_EQ(learnerIndex(lns, lns.incumbentRestrict.intervalLearner), 6u);
  EXPECT_EQ(learnerIndex(lns, lns.fragments.front()->learners.front()), 10u);
  EXPECT_EQ(lns.learners[lns.learners.size() - 2].get(), lns.fragmentLearner);
  EXPECT_EQ(lns.learners.back().get(), lns.selectorLearner);
  EXPECT_EQ(lns.fragmentLearner->learningRate, 0.2);
  EXPECT_EQ(lns.selectorLearner->learningRate, 0.2);
  EXPECT_EQ(lns.objectiveRestrict.cutTypeLearner->learningRate, 0.03);
  EXPECT_EQ(lns.objectiveRestrict.cutTypeLearner->warmupRounds, 5u);
  EXPECT_EQ(lns.fragmentLearner->explorationRate, 0.01);
  EXPECT_EQ(lns.dive.search, &lns);
  EXPECT_EQ(lns.dive.cut, 1);
}

// A model of three intervals on one resource; the first may be optional,
// and an integer decision may bound the second's start.
struct SmallModel {
  SmallModel(bool optional, bool valueDecision) {
    intervals.push_back(model.createIntervalVar(optional, 0, 40, 0, 40, 3, 5));
    intervals.push_back(model.createIntervalVar(false, 0, 40, 0, 40, 4, 6));
    intervals.push_back(model.createIntervalVar(false, 0, 40, 0, 40, 5, 7));
    model.postDisjoint(intervals, nullptr, nullptr, nullptr);
    std::vector<SIntegerVar*> ends;
    for (SIntervalVar* x : intervals) ends.push_back(model.createIntervalEnd(x));
    if (valueDecision) {
      y = model.createIntegerVar(false, 0, 5);
      y->setFlag(sflag::kDecision);
      model.postLessOrEqual(y, model.createIntervalStart(intervals[1]));
    }
    model.objective->addTerm(0, model.createMaxPresent(ends));
    model.close();
    store = std::make_unique<SSolution>(model);
    bounds = std::make_unique<SObjectiveValues>(model);
    args = SSearchArgs{&model, &model.randomB, store.get(), bounds.get(), 0};
  }

  // The stored schedule checked on its own terms: fixed dates within the
  // lengths, the compulsory intervals present, no two present ones
  // overlapping, the decision below the second start and the objective the
  // latest end; the objective value, -1 when the check failed.
  std::int64_t checkedObjective() const {
    if (!store->allFixed) return -1;
    std::int64_t latest = kSMinusInf;
    std::vector<std::pair<std::int64_t, std::int64_t>> placed;
    for (std::size_t k = 0; k < intervals.size(); ++k) {
      const SIntervalDomain& d = store->intervals[intervals[k]->intervalIndex];
      if (d.absent != 0) {
        if (k != 0) return -1;
        continue;
      }
      if (d.startMin != d.startMax || d.endMin != d.endMax) return -1;
      const std::int64_t length = d.endMin - d.startMin;
      if (length < 3 + static_cast<std::int64_t>(k) || length > 5 + static_cast<std::int64_t>(k)) return -1;
      for (const auto& [start, end] : placed) {
        if (d.startMin < end && start < d.endMin) return -1;
      }
      placed.emplace_back(d.startMin, d.endMin);
      latest = std::max(latest, d.endMin);
    }
    if (y != nullptr) {
      std::int64_t value = 0;
      if (!store->integerValue(*y, value)) return -1;
      if (value > store->intervals[intervals[1]->intervalIndex].startMin) return -1;
    }
    const SObjectiveValues& values = store->objectiveValues;
    if (values.integerRanges.size() != 1 || values.integerRanges[0].lo != latest ||
        values.integerRanges[0].hi != latest) {
      return -1;
    }
    return latest;
  }

  SModel model;
  std::vector<SIntervalVar*> intervals;
  SIntegerRangeVar* y = nullptr;
  std::unique_ptr<SSolution> store;
  std::unique_ptr<SObjectiveValues> bounds;
  SSearchArgs args;
};

TEST(SSearchLnsTest, SelectorCatalogueGrowsWithValueDecisionsAndOptionalIntervals) {
  struct Case {
    bool optional;
    bool value;
    std::size_t selectors;
  };
  // Twelve always; seven for value decisions; five closing lists with
  // optional intervals, three without.
  const Case cases[] = {{false, false, 15}, {true, false, 17}, {false, true, 22}, {true, true, 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.optional ? "optional" : "compulsory") + (c.value ? ", values" : ""));
    SmallModel m(c.optional, c.value);
    ASSERT_EQ(m.model.conflict, nullptr);
    ASSERT_EQ((m.model.rootFlags & SModel::kHasOptionalIntervals) != 0, c.optional);
    ASSERT_EQ(m.model.decGraph->hasValueDecisions(), c.value);
    SSearchLns lns(m.args);
    EXPECT_EQ(lns.selectors.size(), c.selectors);
    EXPECT_EQ(lns.selectorLearner->size(), c.selectors);
    // Without lists of constraints between several jobs, the three
    // fragments that need nothing are still there.
    ASSERT_GE(lns.fragments.size(), 3u);
    EXPECT_EQ(fragmentTags(lns)[0], "random");
    EXPECT_EQ(fragmentTags(lns)[1], "window");
    EXPECT_EQ(fragmentTags(lns)[2], "slack");
  }
}

TEST(SSearchLnsTest, IterationsWithOptionalIntervalsAndValueDecisionsKeepValidSchedules) {
  for (const bool optional : {false, true}) {
    for (const bool value : {false, true}) {
      SCOPED_TRACE(std::string(optional ? "optional" : "compulsory") + (value ? ", values" : ""));
      SmallModel m(optional, value);
      SSearchArgs args = m.args;
      args.options = SSearchArgs::kObjectiveCut;
      SSearchLexEval lexeval(args);
      for (int k = 0; k < 20 && !m.store->allFixed; ++k) lexeval.execute();
      ASSERT_TRUE(m.store->allFixed);
      ASSERT_TRUE(m.model.propagateFromScratch(true));
      std::int64_t best = m.checkedObjective();
      ASSERT_GE(best, 0);
      SSearchLns lns(m.args);
      for (int k = 0; k < 40; ++k) {
        ASSERT_TRUE(lns.execute());
        const std::int64_t objective = m.checkedObjective();
        ASSERT_GE(objective, 0) << "iteration " << k;
        EXPECT_LE(objective, best) << "iteration " << k;
        EXPECT_EQ(lns.hasStatus(SSearch::kImprovedSolution), objective < best) << "iteration " << k;
        best = objective;
      }
      // Every consultation of the integer fixing needs value decisions.
      EXPECT_EQ(lns.incumbentRestrict.integerLearner->roundRobinCount > 0, value);
    }
  }
}

// Four intervals without any list of constraints; with chained set, the
// first two are chained by a precedence.
struct ListlessModel {
  explicit ListlessModel(bool chained) {
    std::vector<SIntervalVar*> intervals;
    for (int k = 0; k < 4; ++k) intervals.push_back(model.createIntervalVar(false, 0, 40, 0, 40, 2 + k, 2 + k));
    std::vector<SIntegerVar*> ends;
    for (SIntervalVar* x : intervals) ends.push_back(model.createIntervalEnd(x));
    if (chained) model.postLessOrEqual(ends[0], model.createIntervalStart(intervals[1]));
    model.objective->addTerm(0, model.createMaxPresent(ends));
    model.close();
    store = std::make_unique<SSolution>(model);
    bounds = std::make_unique<SObjectiveValues>(model);
    args = SSearchArgs{&model, &model.randomB, store.get(), bounds.get(), 0};
  }

  SModel model;
  std::unique_ptr<SSolution> store;
  std::unique_ptr<SObjectiveValues> bounds;
  SSearchArgs args;
};

TEST(SSearchLnsTest, WithoutListsTheGeneralFragmentsRemainAndComponentsByTheirRule) {
  for (const bool chained : {false, true}) {
    SCOPED_TRACE(chained ? "chained" : "independent");
    ListlessModel m(chained);
    ASSERT_EQ(m.model.conflict, nullptr);
    SSearchLns lns(m.args);
    // The component fragment joins when the component indices of the start
    // points, counted up to the highest, are neither one nor one per node.
    std::uint32_t highest = 0;
    for (const auto& node : lns.network->intervalNodes) {
      highest = std::max(highest, static_cast<const Stn<std::int64_t>::Node*>(node->startSide())->component());
    }
    const std::size_t count = std::size_t{highest} + 1;
    std::vector<std::string> expected{"random", "window", "slack"};
    if (count != 1 && count != lns.network->intervalNodes.size()) expected.push_back("compnt");
    EXPECT_EQ(fragmentTags(lns), expected);
    EXPECT_EQ(lns.fragmentLearner->size(), expected.size());
    EXPECT_EQ(lns.selectors.size(), 15u);
  }
}

TEST(SSearchLnsTest, JobShopSelectorsInCatalogueOrder) {
  JobShopFixture f(randomJobShop(5, 4), 0);
  SSearchLns lns(f.args);
  std::vector<std::string> texts;
  for (const auto& selector : lns.selectors) texts.push_back(selector->toString());
  const std::vector<std::string> expected = {
      "{ smin, emax, lmin }",  "{ smin, emax, did }", "{ smin, rand }",        "{ smin, ddpth }",
      "{ smin, -smax, lmin }", "{ emin, smin }",      "{ smin, smax, rand }",  "{ smin, smax, did }",
      "{ smin, -lmin, smax }", "{ smin, ddpth, emin }", "{ smin, smax }",      "{ smax, smin }",
      "{ smin, emax }",        "{ smin, lmin }",      "{ smin, lmin, rand }",
  };
  EXPECT_EQ(texts, expected);
}

TEST(SSearchLnsTest, DescribeNamesTheFragmentTheCutAndTheRestrictions) {
  JobShopFixture f(randomJobShop(6, 4), 0);
  SSearchLns lns(f.args);
  auto* window = dynamic_cast<STimeWindowFragment*>(lns.fragments[1].get());
  ASSERT_NE(window, nullptr);
  lns.currentFragment = window;
  window->startLearner->pending = {3};
  window->widthLearner->pending = {1};
  lns.objectiveRestrict.cutTypeLearner->pending = {1};
  lns.objectiveSumRestrict.applyLearner->pending = {1};
  lns.incumbentRestrict.intervalLearner->pending = {1};
  EXPECT_EQ(lns.describe(), "window[0.3,0.05][< objsum fixitv] ");
  lns.objectiveRestrict.cutTypeLearner->pending = {2};
  lns.objectiveSumRestrict.applyLearner->pending = {0};
  lns.landscapeRestrict.applyLearner->pending = {1};
  lns.incumbentRestrict.intervalLearner->pending.clear();
  lns.incumbentRestrict.integerLearner->pending = {1};
  EXPECT_EQ(lns.describe(), "window[0.3,0.05][<< landscp fixint] ");
  lns.objectiveRestrict.cutTypeLearner->pending.clear();
  lns.landscapeRestrict.applyLearner->pending.clear();
  lns.incumbentRestrict.integerLearner->pending.clear();
  EXPECT_EQ(lns.describe(), "window[0.3,0.05][-] ");
  lns.objectiveRestrict.cutTypeLearner->pending = {0};
  EXPECT_EQ(lns.describe(), "window[0.3,0.05][<=] ");
  lns.currentFragment = nullptr;
}

// Runs iterations after a first solution, checking after each one that the
// incumbent is a schedule no worse than before and that an improvement
// flag goes with a better schedule.
struct LnsRun {
  LnsRun(unsigned seed, int size) : f(randomJobShop(seed, size), 0) {
    solved = f.js.rootConsistent && storeFirstSolution(f);
    if (solved) lns = std::make_unique<SSearchLns>(f.args);
  }

  void iterate() {
    const std::int64_t before = storedMakespan(f);
    ASSERT_TRUE(lns->execute());
    EXPECT_EQ(lns->currentFragment, nullptr);
    const std::int64_t after = checkStoredSchedule(f);
    ASSERT_GE(after, 0) << f.inst.describe();
    if (lns->hasStatus(SSearch::kImprovedSolution)) {
      ++improvements;
      EXPECT_LT(after, before) << f.inst.describe();
      EXPECT_GT(lns->gain, 0.0);
    } else {
      EXPECT_EQ(after, before) << f.inst.describe();
      EXPECT_EQ(lns->gain, 0.0);
    }
  }

  JobShopFixture f;
  bool solved = false;
  std::unique_ptr<SSearchLns> lns;
  int improvements = 0;
};

TEST(SSearchLnsTest, FirstIterationsAreShuffledRoundsOverTheFragments) {
  LnsRun run(7, 5);
  ASSERT_TRUE(run.solved);
  SSearchLns& lns = *run.lns;
  const std::size_t m = lns.fragments.size();
  ASSERT_EQ(m, 5u);
  std::vector<int> choices;
  for (std::size_t k = 0; k < 5 * m && !testing::Test::HasFatalFailure(); ++k) {
    const std::vector<double> before = lns.fragmentLearner->rewardCounts;
    run.iterate();
    const int choice = lastChoice(before, lns.fragmentLearner->rewardCounts);
    ASSERT_GE(choice, 0) << "iteration " << k << " consulted no fragment";
    choices.push_back(choice);
  }
  EXPECT_EQ(lns.fragmentLearner->roundRobinCount, 5 * m);
  std::set<std::vector<int>> orders;
  for (std::size_t round = 0; round < 5; ++round) {
    const std::vector<int> order(choices.begin() + static_cast<std::ptrdiff_t>(round * m),
                                 choices.begin() + static_cast<std::ptrdiff_t>((round + 1) * m));
    std::vector<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int>{0, 1, 2, 3, 4})) << "round " << round;
    orders.insert(order);
  }
  // The rounds are shuffled anew: with this seed they are not all alike.
  EXPECT_GT(orders.size(), 1u);
}

TEST(SSearchLnsTest, EveryConsultedLearnerAndOnlyItGetsTheIterationsReward) {
  int conflicts = 0;
  int improved = 0;
  int dives = 0;
  for (unsigned seed : {11u, 12u, 13u}) {
    LnsRun run(seed, 5);
    ASSERT_TRUE(run.solved);
    SSearchLns& lns = *run.lns;
    // A proven bound one below the incumbent leaves room: the strict cut
    // then often meets a kept part that cannot improve.
    run.f.bounds.integerRanges[0].lo = storedMakespan(run.f) - 1;
    for (int k = 0; k < 60 && !testing::Test::HasFatalFailure(); ++k) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " iteration " + std::to_string(k));
      const std::vector<RewardTotals> before = rewardTotals(lns);
      run.iterate();
      const std::vector<RewardTotals> after = rewardTotals(lns);
      const std::size_t selector = lns.learners.size() - 1;
      const bool dived = after[selector].count != before[selector].count;
      const double reward = lns.hasStatus(SSearch::kImprovedSolution) ? 10.0 : 0.0;
      EXPECT_EQ(after[selector].count - before[selector].count, dived ? 1.0 : 0.0);
      EXPECT_EQ(after[selector - 1].count - before[selector - 1].count, 1.0) << "the fragment learner";
      EXPECT_EQ(after[0].count - before[0].count, 1.0) << "the cut-kind learner";
      for (std::size_t i = 0; i < after.size(); ++i) {
        const double count = after[i].count - before[i].count;
        EXPECT_LE(count, 1.0) << "learner " << i;
        // Each consulted learner holds one choice: it gets the whole reward.
        EXPECT_DOUBLE_EQ(after[i].sum - before[i].sum, count * reward) << "learner " << i;
      }
      if (!dived) {
        ++conflicts;
        EXPECT_FALSE(lns.hasStatus(SSearch::kImprovedSolution));
      } else {
        ++dives;
      }
      if (reward > 0.0) ++improved;
    }
  }
  // Measured on these seeds: both outcomes occur.
  EXPECT_GT(conflicts, 0);
  EXPECT_GT(dives, 0);
  EXPECT_GT(improved, 0);
}

TEST(SSearchLnsTest, WithoutRoomTheCutPostsNothingAndTheObjectiveSumChoiceIsWithdrawn) {
  LnsRun run(21, 5);
  ASSERT_TRUE(run.solved);
  SSearchLns& lns = *run.lns;
  // The bound closes on the incumbent: no level has room.
  const std::int64_t makespan = storedMakespan(run.f);
  run.f.bounds.integerRanges[0].lo = makespan;
  SLearner<bool>& objsum = *lns.objectiveSumRestrict.applyLearner;
  SLearner<SObjectiveRestrict::CutType>& cutType = *lns.objectiveRestrict.cutTypeLearner;
  for (int k = 0; k < 30 && !testing::Test::HasFatalFailure(); ++k) run.iterate();
  EXPECT_EQ(run.improvements, 0);
  EXPECT_EQ(storedMakespan(run.f), makespan);
  // The true choices of the objective-sum learner were made (warm-up
  // rounds alternate) but never counted; the false ones were.
  EXPECT_GE(objsum.roundRobinCount, 10u);
  EXPECT_EQ(objsum.rewardCounts[1], 0.0);
  EXPECT_GT(objsum.rewardCounts[0], 0.0);
  // Every cut kind was chosen and rewarded although kinds 1 and 2 posted
  // nothing.
  for (std::size_t kind = 0; kind < 3; ++kind) EXPECT_GT(cutType.rewardCounts[kind], 0.0) << "kind " << kind;
}

TEST(SSearchLnsTest, CutKindsOnTheFirstOpenLevel) {
  LnsRun run(22, 5);
  ASSERT_TRUE(run.solved);
  SModel& model = run.f.js.model;
  SSearchLns& lns = *run.lns;
  SObjectiveRestrict& restrict = lns.objectiveRestrict;
  SIntegerVar* objective = static_cast<SIntegerVar*>(model.objective->terms[0]);
  const std::int64_t makespan = storedMakespan(run.f);
  // The dives left the cut strict; the search runs with a cut that only
  // holds the incumbent.
  model.objectiveCut->strict = 0;
  for (const std::int64_t lowerBound : {makespan, makespan - 40}) {
    run.f.bounds.integerRanges[0].lo = lowerBound;
    for (int k = 0; k < 12; ++k) {
      ASSERT_TRUE(model.propagateFromScratch(true));
      ASSERT_EQ(objective->getMax(), makespan);
      const double room = static_cast<double>(makespan - lowerBound);
      EXPECT_EQ(restrict.firstOpenLevel(&run.f.bounds), room > 0 ? 0u : 1u);
      EXPECT_EQ(restrict.firstOpenLevel(nullptr), 1u) << "no bounds, no room";
      restrict.apply(&run.f.bounds);
      ASSERT_EQ(restrict.cutTypeLearner->pending.size(), 1u);
      const auto kind = restrict.cutTypeLearner->items[restrict.cutTypeLearner->pending[0]];
      std::int64_t expected = makespan;
      if (room > 0 && kind == SObjectiveRestrict::CutType::strict) expected = makespan - 1;
      if (room > 0 && kind == SObjectiveRestrict::CutType::random) {
        // The draw is the last step of the generator.
        const double u = static_cast<double>(static_cast<float>(
            static_cast<double>((std::uint64_t{model.randomB.state()} * 2147483647u) >> 32) / 2147483647.0));
        const double demand = u * 0.1 * room;
        expected = makespan - static_cast<std::int64_t>(std::ceil(demand - 1e-6));
      }
      if (model.conflict == nullptr) {
        EXPECT_EQ(objective->getMax(), expected) << "kind " << learnerItemText(kind) << " room " << room;
      } else {
        // Only a real demand can fail at the root.
        EXPECT_LT(expected, makespan) << "kind " << learnerItemText(kind) << " room " << room;
      }
      restrict.cutTypeLearner->reward(0.0);
    }
  }
}

TEST(SSearchLnsTest, AnEquivalentScheduleReplacesTheIncumbentWithoutImprovement) {
  LnsTraceSink sink;
  TraceContext context;
  context.channel(TraceChannel::Scheduling) = {7, &sink};
  ScopedTraceContext scope(&context);
  int equivalent = 0;
  int moved = 0;
  for (unsigned seed : {31u, 32u}) {
    LnsRun run(seed, 5);
    ASSERT_TRUE(run.solved);
    for (int k = 0; k < 40 && !testing::Test::HasFatalFailure(); ++k) {
      const std::vector<std::int64_t> before = storedStarts(run.f);
      const std::size_t lines = sink.lines().size();
      run.iterate();
      const std::vector<std::string> all = sink.lines();
      const bool sawEquivalent =
          std::any_of(all.begin() + static_cast<std::ptrdiff_t>(lines), all.end(),
                      [](const std::string& l) { return l.find("equivalent solution, ") != std::string::npos; });
      if (!sawEquivalent) continue;
      ++equivalent;
      EXPECT_FALSE(run.lns->hasStatus(SSearch::kImprovedSolution));
      EXPECT_TRUE(run.lns->hasStatus(SSearch::kHasSolution));
      EXPECT_EQ(run.lns->gain, 0.0);
      if (storedStarts(run.f) != before) ++moved;
    }
  }
  // The dive lines name the iteration: fragment, cut kind, restrictions.
  const std::regex shape(R"(.*lns.*(solution improved|equivalent solution|no solution), )"
                         R"((random|window|slack|compnt|disj)\[[^\]]*\]\[(-|<=|<|<<)( objsum)?( landscp)?)"
                         R"(( fixitv)?( fixint)?\] \{.*)");
  int diveLines = 0;
  for (const std::string& line : sink.lines()) {
    if (line.find("solution") == std::string::npos || line.find(" lns ") == std::string::npos) continue;
    if (line.find(" obj = ") != std::string::npos) continue;
    ++diveLines;
    EXPECT_TRUE(std::regex_match(line, shape)) << line;
  }
  EXPECT_GT(diveLines, 0);
  // Measured: equivalent schedules occur, and some differ from the one
  // they replace.
  EXPECT_GT(equivalent, 0);
  EXPECT_GT(moved, 0);
}

TEST(SSearchLnsTest, AStopLeavesTheIncumbentAndTheSearchGoesOnAfterwards) {
  LnsRun run(41, 5);
  ASSERT_TRUE(run.solved);
  SSearchLns& lns = *run.lns;
  const std::vector<std::int64_t> starts = storedStarts(run.f);
  run.f.js.model.stopRequested = 1;
  for (int k = 0; k < 5; ++k) {
    EXPECT_TRUE(lns.execute());
    EXPECT_FALSE(lns.hasStatus(SSearch::kImprovedSolution));
    EXPECT_EQ(storedStarts(run.f), starts);
    EXPECT_EQ(lns.currentFragment, nullptr);
  }
  // Nothing the stopped iterations consulted was paid.
  for (const RewardTotals& t : rewardTotals(lns)) EXPECT_EQ(t.sum, 0.0);
  run.f.js.model.stopRequested = 0;
  for (int k = 0; k < 20 && !testing::Test::HasFatalFailure(); ++k) run.iterate();
}

TEST(SSearchLnsTest, IterationsOnRandomJobShopsNeverWorsenTheIncumbent) {
  const unsigned seeds[] = {101, 102, 103, 104, 105, 106};
  int improvements = 0;
  for (const unsigned seed : seeds) {
    LnsRun run(seed, 6);
    ASSERT_TRUE(run.solved) << run.f.inst.describe();
    SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + run.f.inst.describe());
    for (int k = 0; k < 40 && !testing::Test::HasFatalFailure(); ++k) run.iterate();
    improvements += run.improvements;
  }
  // Measured: the search improves the lexicographic first schedule on
  // these shops.
  EXPECT_GT(improvements, 0);
}

}  // namespace lns_search_test
}  // namespace vorlan::scheduling
