#include "scheduling/search/strategies/SSearchNogoods.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/TraceContext.h"
#include "scheduling/constraints/disjunctive/SDisjointCt.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/search/SearchJobShops.h"

namespace vorlan::scheduling {
namespace nogoods_test {

// The search with its steps opened to the tests.
class OpenNogoods final : public SSearchNogoods {
 public:
  using SSearchNogoods::SSearchNogoods;
  using SSearchNogoods::cleanChoices;
  using SSearchNogoods::cleanNogoods;
  using SSearchNogoods::conflictCore;
  using SSearchNogoods::dive;
  using SSearchNogoods::diveDecisionBudget;
  using SSearchNogoods::firstChoice;
  using SSearchNogoods::initCandidates;
  using SSearchNogoods::learn;
  using SSearchNogoods::recordNogood;
  using SSearchNogoods::resetToRoot;
  void setLearning(bool on) { learning = on; }

  // A candidate made by hand, with one choice per range.
  std::size_t addChoices(SVar* var, std::uint8_t category, std::int32_t table, std::uint32_t typeIndex,
                         std::vector<std::unique_ptr<SRestraint>> restraints) {
    SBranchCandidate c;
    c.varIndex = static_cast<std::int32_t>(var->id);
    c.var = var;
    c.category = category;
    for (auto& r : restraints) c.choices.push_back(SBranchChoice{std::move(r), 0.0});
    candidates.push_back(std::move(c));
    auto& slots = candidateIndex[static_cast<std::size_t>(table)];
    if (slots.size() <= typeIndex) slots.resize(typeIndex + 1, -1);
    slots[typeIndex] = static_cast<std::int32_t>(candidates.size() - 1);
    return candidates.size() - 1;
  }
  // An existing nogood made of the given literals.
  void addNogood(std::vector<std::unique_ptr<SRestraint>> literals) {
    auto n = std::make_unique<SNogood>(std::move(literals), nogoodQueue);
    n->gaps = &currentGaps;
    nogoods.push_back(std::move(n));
    nogoods.back()->initWatches();
  }
  std::vector<std::string> nogoodTexts() const {
    std::vector<std::string> out;
    for (const auto& n : nogoods) {
      std::string text;
      for (const auto& l : n->literals) text += (text.empty() ? "" : " & ") + l->toString();
      out.push_back(text);
    }
    return out;
  }
};

SSearchArgs nogoodArgs(SModel& model, SSolution& store, SObjectiveValues& bounds) {
  return SSearchArgs{&model, &model.randomB, &store, &bounds, SSearchArgs::kObjectiveCut};
}

// Two integer variables x, y in [0, 10] minimising x.
struct TwoIntegers {
  TwoIntegers() {
    x = model.createIntegerVar(false, 0, 10);
    y = model.createIntegerVar(false, 0, 10);
    model.objective->addTerm(0, x);
    model.close();
  }
  SModel model;
  SIntegerRangeVar* x = nullptr;
  SIntegerRangeVar* y = nullptr;
};

std::unique_ptr<SRestraint> inRange(SVar* v, std::int64_t lo, std::int64_t hi) {
  return std::make_unique<SIntegerRangeRestraint>(v, lo, hi);
}

template <class... R>
std::vector<std::unique_ptr<SRestraint>> restraints(R... rs) {
  std::vector<std::unique_ptr<SRestraint>> out;
  (out.push_back(std::move(rs)), ...);
  return out;
}

// An interval a of length 2 with its start in [0, 10] beside a fixed b over
// [3, 5): a starts at 1 at the latest or at 5 at the earliest, which the
// root's bounds cannot show.
struct HoleModel {
  HoleModel() {
    a = model.createIntervalVar(false, 0, 10, 0, 12, 2, 2);
    b = model.createIntervalVar(false, 3, 3, 5, 5, 2, 2);
    model.addDisjointPair(a, b, 0, 0, nullptr);
    model.objective->addTerm(0, model.createIntervalStart(a));
    model.close();
  }
  SModel model;
  SIntervalVar* a = nullptr;
  SIntervalVar* b = nullptr;
};

TEST(SSearchNogoodsTest, ARootThatCannotHoldEndsTheSearch) {
  // Infeasible at closing: two intervals of length 5 that must not overlap
  // inside [0, 9].
  {
    SModel model;
    SIntervalVar* a = model.createIntervalVar(false, 0, 4, 0, 9, 5, 5);
    SIntervalVar* b = model.createIntervalVar(false, 0, 4, 0, 9, 5, 5);
    model.addDisjointPair(a, b, 0, 0, nullptr);
    model.close();
    SSolution store(model);
    SObjectiveValues bounds(model);
    OpenNogoods search(nogoodArgs(model, store, bounds));
    EXPECT_EQ(search.dive(&store), SSearchNogoods::kRootConflict);
    EXPECT_TRUE(search.execute());
    EXPECT_TRUE(search.hasStatus(SSearch::kInfeasible));
    EXPECT_FALSE(search.hasStatus(SSearch::kOptimal));
  }
  // Consistent, but the strict cut of a held solution x = 0 leaves nothing.
  {
    TwoIntegers m;
    m.x->setMax(0);
    m.y->setMax(0);
    m.model.updateObjectiveCut();
    SSolution store(m.model);
    store.capture(m.model, true);
    ASSERT_TRUE(store.allFixed);
    ASSERT_TRUE(m.model.propagateFromScratch(false));
    SObjectiveValues bounds(m.model);
    OpenNogoods search(nogoodArgs(m.model, store, bounds));
    EXPECT_TRUE(search.execute());
    EXPECT_TRUE(search.hasStatus(SSearch::kOptimal));
    EXPECT_FALSE(search.hasStatus(SSearch::kInfeasible));
    EXPECT_EQ(search.dive(&store), SSearchNogoods::kRootConflict);
  }
}

// A solution another search stored becomes the cut's reference: with
// x = 0 held, nothing better exists, which the step proves at once. Without
// the news the cut knows nothing of it and the dive finds x = 0 again.
TEST(SSearchNogoodsTest, ASolutionFoundElsewhereBecomesTheReference) {
  for (const bool told : {true, false}) {
    TwoIntegers m;
    m.x->setMax(0);
    m.y->setMax(0);
    SSolution store(m.model);
    store.capture(m.model, true);
    ASSERT_TRUE(store.allFixed);
    ASSERT_TRUE(m.model.propagateFromScratch(false));
    SObjectiveValues bounds(m.model);
    OpenNogoods search(nogoodArgs(m.model, store, bounds));
    if (told) search.setStatus(SSearch::kSolutionElsewhere);
    EXPECT_TRUE(search.execute());
    EXPECT_EQ(search.hasStatus(SSearch::kOptimal), told);
    EXPECT_FALSE(search.hasStatus(SSearch::kSolutionElsewhere));
    EXPECT_FALSE(search.hasStatus(SSearch::kImprovedSolution));
  }
}

TEST(SSearchNogoodsTest, AFailedProbeLeavesTheOtherHalfAndRefutesItsRangeForGood) {
  TwoIntegers m;
  SSolution store(m.model);
  SObjectiveValues bounds(m.model);
  OpenNogoods search(nogoodArgs(m.model, store, bounds));
  // Values 0..5 of x were refuted once: the bounds of x are kept off them as
  // soon as they move, which the root has not seen yet.
  search.permanentGaps.integerGaps(m.x->integerIndex).exclude(0, 5);
  search.resetToRoot();
  ASSERT_EQ(m.x->getMin(), 0);
  search.initCandidates();
  const SBranchCandidate* cx = nullptr;
  for (const SBranchCandidate& c : search.candidates)
    if (c.var == m.x && c.category == 6) cx = &c;
  ASSERT_NE(cx, nullptr);
  // x in [0, 5] failed; x in [5, 10] stays as the only choice.
  ASSERT_EQ(cx->choices.size(), 1u);
  EXPECT_EQ(cx->choices[0].restraint->toString(), m.x->print(false) + " in 5..10");
  search.resetToRoot();
  EXPECT_EQ(m.x->getMin(), 6);
  EXPECT_EQ(m.x->getMax(), 10);
  EXPECT_EQ(search.permanentGaps.integerGaps(m.x->integerIndex).nextAllowed(0), 6);
  // y probes both halves without a failure.
  const SBranchCandidate* cy = nullptr;
  for (const SBranchCandidate& c : search.candidates)
    if (c.var == m.y && c.category == 6) cy = &c;
  ASSERT_NE(cy, nullptr);
  EXPECT_EQ(cy->choices.size(), 2u);
}

TEST(SSearchNogoodsTest, AFixedCandidateGivesNoChoice) {
  TwoIntegers m;
  SSolution store(m.model);
  SObjectiveValues bounds(m.model);
  OpenNogoods search(nogoodArgs(m.model, store, bounds));
  search.resetToRoot();
  search.initCandidates();
  ASSERT_EQ(search.candidates.size(), 2u);
  for (std::size_t c = 0; c < 2; ++c) EXPECT_GE(search.firstChoice(c), 0);
  search.resetToRoot();
  m.x->setMin(4);
  m.x->setMax(4);
  m.model.saveAll();
  search.resetToRoot();
  ASSERT_TRUE(m.x->isFixed());
  const std::size_t cx = search.candidates[0].var == m.x ? 0 : 1;
  EXPECT_EQ(search.firstChoice(cx), -1);
  EXPECT_GE(search.firstChoice(1 - cx), 0);
}

TEST(SSearchNogoodsTest, EqualScoresGiveTheFirstChoiceButForTheRareRandomSwap) {
  TwoIntegers m;
  SSolution store(m.model);
  SObjectiveValues bounds(m.model);
  OpenNogoods search(nogoodArgs(m.model, store, bounds));
  search.resetToRoot();
  const std::size_t c = search.addChoices(
      m.x, 6, 1, m.x->integerIndex,
      restraints(inRange(m.x, 0, 2), inRange(m.x, 2, 4), inRange(m.x, 4, 6), inRange(m.x, 6, 8), inRange(m.x, 8, 10)));
  int first = 0;
  const int draws = 2000;
  for (int k = 0; k < draws; ++k) {
    const std::int32_t i = search.firstChoice(c);
    ASSERT_GE(i, 0);
    if (i == 0) ++first;
  }
  // Each of the five positions is swapped with a chance of 2 %.
  EXPECT_GT(first, draws * 85 / 100);
  EXPECT_LT(first, draws);
  // A better score wins whatever the order.
  search.candidates[c].choices[3].score = 1.0;
  int fourth = 0;
  for (int k = 0; k < draws; ++k) fourth += search.firstChoice(c) == 3 ? 1 : 0;
  EXPECT_GT(fourth, draws * 85 / 100);
}

TEST(SSearchNogoodsTest, IntervalCandidatesFollowWhatIsLeftOpen) {
  SModel model;
  // Present with a fixed start: its length alone is open.
  SIntervalVar* a = model.createIntervalVar(false, 4, 4, 0, 20, 2, 5);
  // Optional: start, length and presence, whatever its ranges.
  SIntervalVar* b = model.createIntervalVar(true, 0, 10, 0, 20, 3, 3);
  // Present with a fixed length: its start alone.
  SIntervalVar* c = model.createIntervalVar(false, 0, 10, 0, 20, 3, 3);
  model.objective->addTerm(0, model.createIntervalEnd(c));
  model.close();
  SSolution store(model);
  SObjectiveValues bounds(model);
  OpenNogoods search(nogoodArgs(model, store, bounds));
  search.resetToRoot();
  search.initCandidates();
  std::vector<std::pair<const SVar*, int>> made;
  for (const SBranchCandidate& cand : search.candidates) made.emplace_back(cand.var, cand.category);
  const std::vector<std::pair<const SVar*, int>> expected{{a, 10}, {b, 9}, {b, 10}, {b, 3}, {c, 9}};
  EXPECT_EQ(made, expected);
  // The presence of b is branched on as absent, then present.
  const SBranchCandidate& presence = search.candidates[3];
  ASSERT_EQ(presence.choices.size(), 2u);
  EXPECT_EQ(presence.choices[0].restraint->toString(), "!presence(" + b->print(false) + ")");
  EXPECT_EQ(presence.choices[1].restraint->toString(), "presence(" + b->print(false) + ")");
}

TEST(SSearchNogoodsTest, StatisticsText) {
  TwoIntegers m;
  SSolution store(m.model);
  SObjectiveValues bounds(m.model);
  OpenNogoods search(nogoodArgs(m.model, store, bounds));
  EXPECT_EQ(search.statistics(), " #decisions=0, #choices/decisions=0.0, #nogoods=0, #literals/nogoods=0.0");
  const int counts[4] = {1, 2, 3, 4};
  for (int k = 0; k < 4; ++k) {
    std::vector<std::unique_ptr<SRestraint>> rs;
    for (int i = 0; i < counts[k]; ++i) rs.push_back(inRange(m.x, i, i + 1));
    search.addChoices(m.x, 6, 1, 0, std::move(rs));
  }
  search.addNogood(restraints(inRange(m.x, 1, 2), inRange(m.y, 3, 3), inRange(m.y, 5, 6)));
  search.addNogood(restraints(inRange(m.x, 7, 8), inRange(m.y, 0, 0)));
  EXPECT_EQ(search.statistics(), " #decisions=4, #choices/decisions=2.5, #nogoods=2, #literals/nogoods=2.5");
}

class StatisticsSink final : public TraceHandler {
 public:
  void write(const char* text, std::int32_t length) override { received.append(text, static_cast<std::size_t>(length)); }
  int statisticsLines() const {
    int n = 0;
    for (std::size_t at = received.find("#decisions="); at != std::string::npos; at = received.find("#decisions=", at + 1)) ++n;
    return n;
  }
  std::string received;
};

// Every thousandth step writes the statistics after the search's header,
// above verbosity 5 only.
TEST(SSearchNogoodsTest, EveryThousandthStepTracesItsStatistics) {
  for (const int verbosity : {5, 6}) {
    TwoIntegers m;
    SSolution store(m.model);
    SObjectiveValues bounds(m.model);
    OpenNogoods search(nogoodArgs(m.model, store, bounds));
    StatisticsSink sink;
    TraceContext context;
    context.channel(TraceChannel::Scheduling) = {verbosity, &sink};
    ScopedTraceContext scope(&context);
    for (int k = 0; k < 1999; ++k) search.execute();
    EXPECT_EQ(sink.statisticsLines(), verbosity > 5 ? 1 : 0) << sink.received;
    if (verbosity > 5) {
      EXPECT_NE(sink.received.find(" sec, nogoods   1000 itr]: #decisions=2, #choices/decisions="),
                std::string::npos)
          << sink.received;
    }
  }
}

TEST(SSearchNogoodsTest, ADiveFailingAtItsFirstDecisionLearnsAUnitThatTheRootRefutes) {
  HoleModel m;
  SSolution store(m.model);
  SObjectiveValues bounds(m.model);
  OpenNogoods search(nogoodArgs(m.model, store, bounds));
  search.resetToRoot();
  ASSERT_EQ(m.a->domain.startMin, 0);
  ASSERT_EQ(m.a->domain.startMax, 10);
  search.addChoices(m.a, 9, 7, m.a->intervalIndex,
                    restraints(std::make_unique<SIntervalRangeRestraint>(m.a, SIntervalBound::Start, 2, 4)));
  EXPECT_EQ(search.dive(&store), SSearchNogoods::kNoSolution);
  ASSERT_EQ(search.decisions.size(), 1u);
  ASSERT_NE(m.model.conflict, nullptr);
  EXPECT_EQ(search.conflictCore(), (std::vector<std::size_t>{0}));
  search.learn();
  const std::string literal = "start(" + m.a->print(false) + ") in 2..4";
  EXPECT_EQ(search.nogoodTexts(), (std::vector<std::string>{literal}));
  search.cleanNogoods();
  EXPECT_TRUE(search.nogoods.empty());
  // The range lies inside the domain: the refutation leaves a hole that the
  // permanent gaps keep.
  const SVarGaps& gaps = search.permanentGaps.startGaps(m.a->intervalIndex);
  EXPECT_EQ(gaps.nextAllowed(2), 5);
  EXPECT_EQ(gaps.prevAllowed(4), 1);
  search.resetToRoot();
  EXPECT_EQ(m.model.conflict, nullptr);
  // A start held in [2, 6] now goes straight to 5.
  m.a->setStartMin(2);
  EXPECT_EQ(m.a->domain.startMin, 5);
}

TEST(SSearchNogoodsTest, LearntNogoodsMergeSubsumeAndAreNotDuplicated) {
  TwoIntegers m;
  SSolution store(m.model);
  SObjectiveValues bounds(m.model);
  const std::string x = m.x->print(false);
  const std::string y = m.y->print(false);
  struct Case {
    const char* what;
    std::vector<std::pair<std::int64_t, std::int64_t>> existingX;  // x range, y range pairs below
    std::vector<std::pair<std::int64_t, std::int64_t>> existingY;
    std::vector<std::pair<std::int64_t, std::int64_t>> learnt;  // x range, then y range (empty: none)
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"merge", {{0, 2}}, {{1, 1}}, {{3, 4}, {1, 1}}, {x + " in 0..4 & " + y + " == 1"}},
      {"subsume", {{1, 2}}, {{3, 3}}, {{0, 5}}, {x + " in 0..5"}},
      {"duplicate", {{1, 2}}, {{3, 3}}, {{1, 2}, {3, 3}}, {x + " in 1..2 & " + y + " == 3"}},
      {"neither", {{0, 2}}, {{1, 1}}, {{4, 5}, {1, 1}}, {x + " in 0..2 & " + y + " == 1", x + " in 4..5 & " + y + " == 1"}},
  };
  for (const Case& c : cases) {
    OpenNogoods search(nogoodArgs(m.model, store, bounds));
    search.resetToRoot();
    for (std::size_t i = 0; i < c.existingX.size(); ++i) {
      search.addNogood(restraints(inRange(m.x, c.existingX[i].first, c.existingX[i].second),
                                  inRange(m.y, c.existingY[i].first, c.existingY[i].second)));
    }
    const SNogood* first = search.nogoods[0].get();
    search.decisions.push_back(inRange(m.x, c.learnt[0].first, c.learnt[0].second));
    if (c.learnt.size() > 1) search.decisions.push_back(inRange(m.y, c.learnt[1].first, c.learnt[1].second));
    std::vector<std::size_t> core;
    for (std::size_t i = 0; i < search.decisions.size(); ++i) core.push_back(i);
    search.recordNogood(core);
    EXPECT_EQ(search.nogoodTexts(), c.expected) << c.what;
    if (std::string(c.what) == "duplicate") {
      EXPECT_EQ(search.nogoods[0].get(), first);
    }
  }
}

TEST(SSearchNogoodsTest, ANogoodThatNeverPropagatesIsForgottenAfter3000Cleanings) {
  TwoIntegers m;
  SSolution store(m.model);
  SObjectiveValues bounds(m.model);
  OpenNogoods search(nogoodArgs(m.model, store, bounds));
  search.addNogood(restraints(inRange(m.x, 1, 2), inRange(m.y, 3, 3)));
  search.nogoods[0]->age = 2998;
  search.cleanNogoods();
  search.cleanNogoods();
  ASSERT_EQ(search.nogoods.size(), 1u);
  EXPECT_EQ(search.nogoods[0]->age, 3000u);
  search.cleanNogoods();
  EXPECT_TRUE(search.nogoods.empty());
}

TEST(SSearchNogoodsTest, AChoiceInsideThePermanentGapsIsRefutedAndErased) {
  TwoIntegers m;
  SSolution store(m.model);
  SObjectiveValues bounds(m.model);
  OpenNogoods search(nogoodArgs(m.model, store, bounds));
  search.resetToRoot();
  const std::size_t c =
      search.addChoices(m.x, 6, 1, m.x->integerIndex, restraints(inRange(m.x, 0, 3), inRange(m.x, 3, 10)));
  search.permanentGaps.integerGaps(m.x->integerIndex).exclude(0, 4);
  search.cleanChoices();
  // The dead choice went; the other is narrowed to what the gaps and the
  // root leave of it.
  ASSERT_EQ(search.candidates[c].choices.size(), 1u);
  EXPECT_EQ(search.candidates[c].choices[0].restraint->toString(), m.x->print(false) + " in 5..10");
  search.resetToRoot();
  EXPECT_EQ(m.x->getMin(), 5);
}

// What the nogoods refute during a dive holds under its decisions only: a
// step leaves nothing of it that would refuse a solution imposed on the
// model afterwards (as the task does with the solutions of other tasks).
TEST(SSearchNogoodsTest, AStepLeavesNoHoleOfItsDiveBehind) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(false, 0, 10);
  SIntegerRangeVar* y = model.createIntegerVar(false, 0, 10);
  // Neither y nor z is branched on, so the dive ends with them open.
  y->clearFlag(sflag::kDecision);
  SIntegerRangeVar* z = model.createIntegerVar(false, 0, 10);
  z->clearFlag(sflag::kDecision);
  model.objective->addTerm(0, x);
  model.close();
  SSolution store(model);
  SObjectiveValues bounds(model);
  OpenNogoods search(nogoodArgs(model, store, bounds));
  search.addNogood(restraints(inRange(x, 0, 3), inRange(y, 0, 4)));
  EXPECT_TRUE(search.execute());
  // The dive fixed x to 0, which made the nogood refute y in [0, 4].
  ASSERT_EQ(x->getMin(), 0);
  ASSERT_TRUE(x->isFixed());
  ASSERT_EQ(y->getMin(), 5);
  ASSERT_EQ(model.conflict, nullptr);
  ASSERT_FALSE(store.allFixed);
  // Another schedule, x = 4 and y = 2, violates no nogood.
  ASSERT_TRUE(model.propagateFromScratch(false));
  x->setMin(4);
  y->setMax(2);
  EXPECT_EQ(model.conflict, nullptr);
  EXPECT_EQ(y->getMax(), 2);
}

// An optional interval whose start is fixed at 3 while its presence is
// open, its start's choice 2..3: the choice holds without deciding the
// interval, and the upper half of its range is the range itself. The dive
// never takes that half again nor reopens for it (once it looped there,
// deciding the same range forever); a presence candidate left without
// choices gets the halves of its domain and the dive reaches a schedule.
TEST(SSearchNogoodsTest, AChoiceThatHoldsWithoutDecidingEndsTheDive) {
  struct Case {
    const char* name;
    bool presenceCandidate;
    int result;
    std::size_t decisions;
  };
  const Case cases[] = {
      {"presence branched on", true, SSearchNogoods::kImproved, 2},
      {"presence not branched on", false, SSearchNogoods::kNoSolution, 1},
  };
  for (const Case& c : cases) {
    SModel model;
    SIntervalVar* a = model.createIntervalVar(true, 3, 3, 5, 5, 2, 2);
    model.close();
    SSolution store(model);
    SObjectiveValues bounds(model);
    OpenNogoods search(nogoodArgs(model, store, bounds));
    search.resetToRoot();
    search.addChoices(a, 9, 7, a->intervalIndex,
                      restraints(std::make_unique<SIntervalRangeRestraint>(a, SIntervalBound::Start, 2, 3)));
    if (c.presenceCandidate) search.addChoices(a, 3, 6, a->intervalIndex, {});
    EXPECT_EQ(search.dive(&store), c.result) << c.name;
    EXPECT_EQ(search.decisions.size(), c.decisions) << c.name;
    EXPECT_LE(search.decisions.size(), search.diveDecisionBudget()) << c.name;
    std::size_t choices = 0;
    for (const SBranchCandidate& candidate : search.candidates) choices += candidate.choices.size();
    // The two halves of 2..3 and those of the presence.
    EXPECT_LE(choices, 4u) << c.name;
    EXPECT_EQ(store.allFixed, c.presenceCandidate) << c.name;
  }
}

// Between two steps the learnt nogoods still propagate, in the searches the
// task runs on the same model: what they refute there holds under those
// searches' decisions only, and the restore that takes the decisions back
// leaves no hole of it.
TEST(SSearchNogoodsTest, WhatANogoodRefutesBetweenStepsGoesWithTheRestore) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(false, 0, 10);
  // The dive decides x alone: the nogood over y and z keeps its watches.
  SIntegerRangeVar* y = model.createIntegerVar(false, 0, 10);
  y->clearFlag(sflag::kDecision);
  SIntegerRangeVar* z = model.createIntegerVar(false, 0, 10);
  z->clearFlag(sflag::kDecision);
  model.objective->addTerm(0, x);
  model.close();
  SSolution store(model);
  SObjectiveValues bounds(model);
  OpenNogoods search(nogoodArgs(model, store, bounds));
  search.addNogood(restraints(inRange(y, 0, 4), inRange(z, 0, 3)));
  EXPECT_TRUE(search.execute());
  // Another search decides z <= 3: the nogood refutes y in [0, 4].
  ASSERT_TRUE(model.propagateFromScratch(false));
  z->setMax(3);
  ASSERT_EQ(model.conflict, nullptr);
  ASSERT_EQ(y->getMin(), 5);
  // Back at the root, y = 2 and z = 4 violate no nogood.
  ASSERT_TRUE(model.propagateFromScratch(false));
  z->setMin(4);
  y->setMax(2);
  EXPECT_EQ(model.conflict, nullptr);
  EXPECT_EQ(y->getMin(), 0);
  EXPECT_EQ(y->getMax(), 2);
}

// Knapsacks of sixteen items on boolean variables, the value maximised: the
// search proves the optimum that trying every subset finds.
TEST(SSearchNogoodsProofTest, KnapsacksOnBooleansAreProvenAtTheBestSubset) {
  std::mt19937 random(2026);
  for (int round = 0; round < 6; ++round) {
    constexpr int kItems = 16;
    std::vector<std::int64_t> weight;
    std::vector<std::int64_t> value;
    for (int i = 0; i < kItems; ++i) {
      weight.push_back(1 + static_cast<std::int64_t>(random() % 9));
      value.push_back(1 + static_cast<std::int64_t>(random() % 9));
    }
    const std::int64_t capacity = 25 + static_cast<std::int64_t>(random() % 20);
    std::int64_t best = 0;
    for (int subset = 0; subset < (1 << kItems); ++subset) {
      std::int64_t w = 0;
      std::int64_t v = 0;
      for (int i = 0; i < kItems; ++i) {
        if ((subset >> i) & 1) {
          w += weight[static_cast<std::size_t>(i)];
          v += value[static_cast<std::size_t>(i)];
        }
      }
      if (w <= capacity) best = std::max(best, v);
    }
    SModel model;
    std::vector<SIntegerBoolVar*> take;
    std::vector<SIntegerVar*> weights;
    std::vector<SIntegerVar*> values;
    for (int i = 0; i < kItems; ++i) {
      take.push_back(model.createBoolVar(false, 0, 1));
      weights.push_back(model.createTimesConstant(take.back(), weight[static_cast<std::size_t>(i)]));
      values.push_back(model.createTimesConstant(take.back(), value[static_cast<std::size_t>(i)]));
    }
    model.postLessOrEqual(model.createSum(weights), model.getIntegerConstant(capacity));
    model.objective->addTerm(1, model.createSum(values));
    model.close();
    ASSERT_EQ(model.conflict, nullptr);
    SSolution store(model);
    SObjectiveValues bounds(model);
    OpenNogoods search(nogoodArgs(model, store, bounds));
    while (search.runCount < 20000 && !search.hasStatus(SSearch::kOptimal | SSearch::kInfeasible)) search.execute();
    ASSERT_TRUE(search.hasStatus(SSearch::kOptimal)) << "round " << round << " after " << search.runCount << " runs";
    ASSERT_TRUE(store.allFixed);
    std::int64_t w = 0;
    std::int64_t v = 0;
    for (int i = 0; i < kItems; ++i) {
      const SSolution::BoolEntry& e = store.booleans[take[static_cast<std::size_t>(i)]->boolIndex];
      // trueFlag: 0 was removed, so the item is taken.
      if (e.trueFlag != 0) {
        w += weight[static_cast<std::size_t>(i)];
        v += value[static_cast<std::size_t>(i)];
      }
    }
    EXPECT_LE(w, capacity) << "round " << round;
    EXPECT_EQ(v, best) << "round " << round;
    EXPECT_EQ(store.objectiveValues.integerRanges[0].lo, best) << "round " << round;
  }
}

// Enumerated and range variables together: minimise a weighted sum under
// a lower bound on the plain sum and an upper bound on a difference; the
// proven optimum is the one of trying every assignment.
TEST(SSearchNogoodsProofTest, WeightedSumsOnEnumeratedAndRangeVariablesAreProvenAtTheirMinimum) {
  std::mt19937 random(77);
  for (int round = 0; round < 6; ++round) {
    const std::int64_t w[3] = {1 + static_cast<std::int64_t>(random() % 7), 1 + static_cast<std::int64_t>(random() % 7),
                               1 + static_cast<std::int64_t>(random() % 7)};
    const std::int64_t atLeast = 6 + static_cast<std::int64_t>(random() % 8);
    const std::int64_t gap = static_cast<std::int64_t>(random() % 4);
    std::int64_t best = -1;
    for (std::int64_t a = 0; a <= 6; ++a)
      for (std::int64_t b = 0; b <= 6; ++b)
        for (std::int64_t c = 0; c <= 9; ++c) {
          if (a + b + c < atLeast || a - c > gap) continue;
          const std::int64_t v = w[0] * a + w[1] * b + w[2] * c;
          if (best < 0 || v < best) best = v;
        }
    SModel model;
    SIntegerVar* a = model.createEnumVar(false, 0, 6);
    SIntegerVar* b = model.createEnumVar(false, 0, 6);
    SIntegerVar* c = model.createIntegerVar(false, 0, 9);
    model.postLessOrEqual(model.getIntegerConstant(atLeast), model.createSum({a, b, c}));
    model.postLessOrEqual(model.createSum({a, model.createMinus(c)}), model.getIntegerConstant(gap));
    model.objective->addTerm(0, model.createSum({model.createTimesConstant(a, w[0]), model.createTimesConstant(b, w[1]),
                                                 model.createTimesConstant(c, w[2])}));
    model.close();
    ASSERT_EQ(model.conflict, nullptr);
    SSolution store(model);
    SObjectiveValues bounds(model);
    OpenNogoods search(nogoodArgs(model, store, bounds));
    while (search.runCount < 20000 && !search.hasStatus(SSearch::kOptimal | SSearch::kInfeasible)) search.execute();
    ASSERT_TRUE(search.hasStatus(SSearch::kOptimal)) << "round " << round << " after " << search.runCount << " runs";
    EXPECT_EQ(store.objectiveValues.integerRanges[0].lo, best) << "round " << round;
    bool enumerated = false;
    for (const SBranchCandidate& cand : search.candidates) enumerated = enumerated || cand.category == 8;
    EXPECT_TRUE(enumerated);
  }
}

// A float objective over integer decisions: the results of its float
// expressions are decided by their operands, so the search branches on the
// integers alone and proves the least value a brute force gives.
TEST(SSearchNogoodsProofTest, FloatCostsOfIntegerVariablesAreProvenAtTheirMinimum) {
  std::mt19937 random(4093);
  for (int round = 0; round < 8; ++round) {
    double target[3];
    double weight[3];
    for (int i = 0; i < 3; ++i) {
      target[i] = static_cast<double>(random() % 37) / 4.0;
      weight[i] = static_cast<double>(1 + random() % 6) / 2.0;
    }
    const std::int64_t atLeast = 8 + static_cast<std::int64_t>(random() % 12);
    const double price = static_cast<double>(random() % 9) / 3.0;
    // sum of w (x - t)^2, plus a price times |a - b|.
    const auto cost = [&](const std::int64_t (&x)[3]) {
      double v = 0.0;
      for (int i = 0; i < 3; ++i) {
        const double d = static_cast<double>(x[i]) - target[i];
        v += weight[i] * d * d;
      }
      return v + price * std::fabs(static_cast<double>(x[0] - x[1]));
    };
    double best = std::numeric_limits<double>::infinity();
    for (std::int64_t a = 0; a <= 9; ++a)
      for (std::int64_t b = 0; b <= 9; ++b)
        for (std::int64_t c = 0; c <= 9; ++c) {
          if (a + b + c < atLeast) continue;
          const std::int64_t x[3] = {a, b, c};
          best = std::min(best, cost(x));
        }
    std::ostringstream text;
    text << "round " << round << ": at least " << atLeast << ", price " << price;
    for (int i = 0; i < 3; ++i) text << ", " << weight[i] << " (x" << i << " - " << target[i] << ")^2";
    SCOPED_TRACE(text.str());
    SModel model;
    SIntegerVar* x[3];
    std::vector<SFloatVar*> terms;
    for (int i = 0; i < 3; ++i) {
      x[i] = model.createIntegerVar(false, 0, 9);
      SFloatVar* d = model.createFloatPlusConstant(model.createIntegerToFloat(x[i]), -target[i]);
      terms.push_back(model.createFloatTimesConstant(model.createFloatSquare(d), weight[i]));
    }
    SFloatVar* gap = model.createFloatAbs(
        model.createFloatPlus(model.createIntegerToFloat(x[0]), model.createFloatMinusView(model.createIntegerToFloat(x[1]))));
    terms.push_back(model.createFloatTimesConstant(gap, price));
    model.postLessOrEqual(model.getIntegerConstant(atLeast), model.createSum({x[0], x[1], x[2]}));
    model.objective->addTerm(0, model.createFloatSum(terms));
    model.close();
    ASSERT_EQ(model.conflict, nullptr);
    SSolution store(model);
    SObjectiveValues bounds(model);
    OpenNogoods search(nogoodArgs(model, store, bounds));
    while (search.runCount < 20000 && !search.hasStatus(SSearch::kOptimal | SSearch::kInfeasible)) search.execute();
    ASSERT_TRUE(search.hasStatus(SSearch::kOptimal)) << "after " << search.runCount << " runs";
    ASSERT_TRUE(store.allFixed);
    std::int64_t values[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(store.integerValue(*x[i], values[i]));
    EXPECT_GE(values[0] + values[1] + values[2], atLeast);
    EXPECT_NEAR(cost(values), best, 1e-6 * std::max(1.0, best));
    EXPECT_NEAR(store.objectiveValues.floatRanges[0].lo, best, 1e-6 * std::max(1.0, best));
    for (const SBranchCandidate& cand : search.candidates) EXPECT_NE(cand.var->type(), SVarType::Float);
  }
}

// The optimum at a piecewise function's jump, met by a float result of an
// integer decision: f(pow(x, 0.5)) + x, f falling from 10 to 0 at 2 (the
// later point winning there), is least at x = 4 (value 4), just beside
// x = 5. The leaf x = 4 must be read at the jump's later value, and no
// other leaf claimed optimal.
TEST(SSearchNogoodsProofTest, AnOptimumAtAJumpReachedThroughAFloatResultIsProven) {
  SModel model;
  SIntegerVar* x = model.createIntegerVar(false, 0, 9);
  SConstantPiecewise* f = model.createConstantPiecewise({0.0, 2.0, 2.0, 3.0}, {10.0, 10.0, 0.0, 0.0});
  SFloatVar* price = model.createFloatAtConstantPiecewise(f, model.createPow(model.createIntegerToFloat(x), 0.5));
  model.objective->addTerm(0, model.createFloatSum({price, model.createIntegerToFloat(x)}));
  model.close();
  ASSERT_EQ(model.conflict, nullptr);
  SSolution store(model);
  SObjectiveValues bounds(model);
  OpenNogoods search(nogoodArgs(model, store, bounds));
  while (search.runCount < 3000 && !search.hasStatus(SSearch::kOptimal | SSearch::kInfeasible)) search.execute();
  ASSERT_TRUE(search.hasStatus(SSearch::kOptimal)) << "after " << search.runCount << " runs";
  ASSERT_TRUE(store.allFixed);
  std::int64_t value = -1;
  ASSERT_TRUE(store.integerValue(*x, value));
  EXPECT_EQ(value, 4);
  EXPECT_NEAR(store.objectiveValues.floatRanges[0].lo, 4.0, 1e-6);
  EXPECT_NEAR(store.objectiveValues.floatRanges[0].hi, 4.0, 1e-6);
}

// --- the search as a whole on job-shops -------------------------------------------------

// A job-shop with one disjunctive constraint per machine minimising the
// largest end. The not-first/not-last and edge-finding propagators are not
// added at closing: with budgets, the complete-search mode adds them when
// the search first runs; without, the disjunctive constraints propagate
// alone, which leaves the search more conflicts to learn from.
struct JobShopModel {
  JobShopModel(const sjobshop::JobShopInstance& instance, bool strongBudgets) : inst(instance) {
    const std::int64_t h = inst.totalDuration();
    for (const sjobshop::JobShopOperation& o : inst.ops) {
      ops.push_back(model.createIntervalVar(false, 0, h, 0, h, o.duration, o.duration));
    }
    for (std::size_t a = 0; a + 1 < ops.size(); ++a) {
      if (static_cast<int>(a) % inst.machines + 1 < inst.machines) {
        model.addPrecedenceArc(ops[a]->endNode, 0, ops[a + 1]->startNode, false);
      }
    }
    for (int machine = 0; machine < inst.machines; ++machine) {
      std::vector<SIntervalVar*> group;
      for (std::size_t a = 0; a < ops.size(); ++a)
        if (inst.ops[a].machine == machine) group.push_back(ops[a]);
      model.postDisjoint(group, nullptr, nullptr, nullptr);
    }
    std::vector<SIntegerVar*> ends;
    for (SIntervalVar* x : ops) ends.push_back(model.createIntervalEnd(x));
    model.objective->addTerm(0, model.createMaxPresent(ends));
    if (strongBudgets) {
      model.disjointNFNLBudget = INT64_MAX / 2;
      model.disjointEFBudget = INT64_MAX / 2;
    }
    model.close();
  }
  // The makespan of the stored schedule when the checker accepts it and the
  // stored objective says the same; -1 otherwise.
  std::int64_t storedMakespan(const SSolution& store) const {
    if (!store.allFixed) return -1;
    std::vector<std::int64_t> starts;
    for (const SIntervalVar* x : ops) starts.push_back(store.intervals[x->intervalIndex].startMin);
    const std::int64_t makespan = sjobshop::jobShopCheckedMakespan(inst, starts);
    const SObjectiveValues& v = store.objectiveValues;
    if (v.integerRanges.size() != 1 || v.integerRanges[0].lo != makespan || v.integerRanges[0].hi != makespan) return -1;
    return makespan;
  }

  sjobshop::JobShopInstance inst;
  SModel model;
  std::vector<SIntervalVar*> ops;
};

struct ProofRun {
  bool proven = false;
  std::int64_t makespan = -1;
  std::uint64_t runs = 0;
};

// Runs the search alone until it proves its incumbent optimal, or gives up
// after maxRuns; every stored schedule passes the checker.
ProofRun proveJobShop(JobShopModel& js, bool learning, std::uint64_t maxRuns) {
  SSolution store(js.model);
  SObjectiveValues bounds(js.model);
  OpenNogoods search(nogoodArgs(js.model, store, bounds));
  search.setLearning(learning);
  ProofRun out;
  while (search.runCount < maxRuns) {
    EXPECT_TRUE(search.execute());
    if (search.hasStatus(SSearch::kImprovedSolution)) {
      EXPECT_GE(js.storedMakespan(store), 0) << "run " << search.runCount;
    }
    if (search.hasStatus(SSearch::kInfeasible)) ADD_FAILURE() << "a job-shop is never infeasible";
    if (search.hasStatus(SSearch::kOptimal | SSearch::kInfeasible)) {
      out.proven = search.hasStatus(SSearch::kOptimal);
      break;
    }
  }
  out.runs = search.runCount;
  out.makespan = js.storedMakespan(store);
  return out;
}

constexpr unsigned kProofSeeds[] = {11, 23, 37, 41, 53, 67, 79, 97};

// Each instance of the table, with the strong propagators that the first
// run adds, is proven at the optimum that enumerating every machine order
// finds.
void proveTableWithStrongPropagation(std::size_t from, std::size_t to) {
  for (std::size_t k = from; k < to; ++k) {
    const sjobshop::JobShopInstance inst = search_job_shops::randomJobShop(kProofSeeds[k], 4);
    const std::int64_t optimum = sjobshop::jobShopBruteForce(inst);
    JobShopModel js(inst, true);
    const ProofRun run = proveJobShop(js, true, 100000);
    EXPECT_TRUE(run.proven) << "seed " << kProofSeeds[k] << ", " << run.runs << " runs\n" << inst.describe();
    EXPECT_EQ(run.makespan, optimum) << "seed " << kProofSeeds[k] << "\n" << inst.describe();
  }
}

TEST(SSearchNogoodsProofTest, RandomJobShopsAreProvenAtTheirExactOptimumFirstHalf) {
  proveTableWithStrongPropagation(0, 4);
}

TEST(SSearchNogoodsProofTest, RandomJobShopsAreProvenAtTheirExactOptimumSecondHalf) {
  proveTableWithStrongPropagation(4, 8);
}

// Learnt nogoods never cut off the optimum: with learning and without it
// (a failed dive then forbids its whole decision path, sound by
// construction), every instance of the table is proven at the same
// optimum, the one found by enumeration.
TEST(SSearchNogoodsProofTest, LearningOnAndOffReachTheSameOptimum) {
  for (const unsigned seed : kProofSeeds) {
    const sjobshop::JobShopInstance inst = search_job_shops::randomJobShop(seed, 4);
    const std::int64_t optimum = sjobshop::jobShopBruteForce(inst);
    JobShopModel withModel(inst, false);
    JobShopModel withoutModel(inst, false);
    const ProofRun with = proveJobShop(withModel, true, 100000);
    const ProofRun without = proveJobShop(withoutModel, false, 100000);
    EXPECT_TRUE(with.proven) << "seed " << seed << ", " << with.runs << " runs\n" << inst.describe();
    EXPECT_TRUE(without.proven) << "seed " << seed << ", " << without.runs << " runs\n" << inst.describe();
    EXPECT_EQ(with.makespan, optimum) << "seed " << seed << "\n" << inst.describe();
    EXPECT_EQ(without.makespan, with.makespan) << "seed " << seed << "\n" << inst.describe();
  }
}

// Larger instances, where the search learns many nogoods (about a hundred
// over these three): the proven optimum is the one of a depth-first branch
// and bound over machine rankings.
TEST(SSearchNogoodsProofTest, LearntNogoodsKeepTheOptimumOfLargerJobShops) {
  for (const unsigned seed : {5u, 9u, 13u}) {
    const sjobshop::JobShopInstance inst = search_job_shops::randomJobShop(seed, 5);
    sjobshop::JobShopEngineModel reference(inst, inst.totalDuration(), sjobshop::JobShopPropagation::kDisjointConstraint);
    sjobshop::JobShopBranching branching(reference, inst);
    const std::int64_t optimum = branching.solve(inst.totalDuration()).makespan;
    ASSERT_GT(optimum, 0);
    JobShopModel js(inst, false);
    const ProofRun run = proveJobShop(js, true, 100000);
    EXPECT_TRUE(run.proven) << "seed " << seed << ", " << run.runs << " runs\n" << inst.describe();
    EXPECT_EQ(run.makespan, optimum) << "seed " << seed << "\n" << inst.describe();
  }
}

// ft06 from scratch, the search alone on the disjunctive constraints: it
// finds 55 and proves that nothing shorter exists.
TEST(SSearchNogoodsProofTest, Ft06IsProvenAt55) {
  JobShopModel js(sjobshop::jobShopFt06(), false);
  const ProofRun run = proveJobShop(js, true, 100000);
  EXPECT_TRUE(run.proven) << run.runs << " runs";
  EXPECT_EQ(run.makespan, 55);
}

// The first run switches the model into the complete-search mode and
// prepares it once: the strong propagators join every disjunctive
// constraint, and later runs add none.
TEST(SSearchNogoodsProofTest, TheFirstRunPreparesTheCompleteSearchModeOnce) {
  JobShopModel js(search_job_shops::randomJobShop(11, 4), true);
  const auto propagatorCount = [&js]() {
    std::size_t n = 0;
    for (SConstraint* c : js.model.disjoints) n += static_cast<SDisjointCt*>(c)->globalPropagators.size();
    return n;
  };
  ASSERT_EQ(js.model.disjoints.size(), 4u);
  EXPECT_EQ(propagatorCount(), 0u);
  EXPECT_FALSE(js.model.isCompleteSearchMode());
  SSolution store(js.model);
  SObjectiveValues bounds(js.model);
  OpenNogoods search(nogoodArgs(js.model, store, bounds));
  search.execute();
  EXPECT_TRUE(js.model.isCompleteSearchMode());
  EXPECT_NE(js.model.options & SModel::kStrongPropagation, 0);
  EXPECT_NE(js.model.options & SModel::kStrongPropagatorsAdded, 0);
  EXPECT_EQ(propagatorCount(), 8u);
  js.model.enterCompleteSearchMode();
  search.execute();
  EXPECT_EQ(propagatorCount(), 8u);
}

}  // namespace nogoods_test
}  // namespace vorlan::scheduling
