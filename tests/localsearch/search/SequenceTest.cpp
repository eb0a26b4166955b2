/*
 * Tests a move that is made of stages of other moves. apply opens a transaction of its own on the
 * dag and runs the attempts of each stage, committing the kept ones into it; its result says only
 * whether the run succeeded. Control then has to come back through onOutcome, after a failed apply
 * too, which closes the transaction and keeps or drops its changes. Many tests script the moves on
 * a few booleans whose sum is minimised, others use lists and a candidate picker, and the last
 * compares random models before and after runs that are taken back.
 */
#include "localsearch/search/Sequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/editing/CollectionCandidatePicker.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/structure/CollectionSlot.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/OracleFixture.h"
#include "localsearch/kernel/solution/Solution.h"
#include "localsearch/moves/Move.h"
#include "localsearch/moves/scalar/MoveStructures.h"
#include "localsearch/search/DefaultStrategies.h"
#include "localsearch/search/Heuristic.h"
#include "localsearch/search/HeuristicFixture.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace sequence_test {

using testing_oracle::kBool;
using testing_oracle::kInf;
using testing_oracle::kInt;
using testing_oracle::ModelRow;

// n booleans and their sum, minimised.
KernelDag booleanSum(std::uint32_t n) {
  std::vector<ModelRow> rows(n, ModelRow{kind::kBoolean, kBool, 0, 1});
  ModelRow sum{kind::kSum, kInt, -kInf, kInf};
  // The sum is the node right after the booleans, so the tests read it as value(n), for example
  // value(3) when there are three of them.
  for (NodeIndex i = 0; i < n; ++i) sum.children.push_back(i);
  rows.push_back(sum);
  return testing_oracle::buildKernel(rows, {{n, 0}}, 1);
}

struct Search {
  explicit Search(KernelDag k) : kernel(std::move(k)) {}
  // Members are initialised in the order of their declaration, and each builds on those above it:
  // best and dag on kernel, heuristic on dag, random and best. Reordering them would use objects
  // before they exist.
  KernelDag kernel;
  RootSolution best{kernel};
  Dag dag{kernel, &best, DagSettings{}};
  RandomGenerator random{11};
  Heuristic heuristic{dag, random, best};

  // Sets the booleans and commits, outside any sequence.
  void commit(const std::vector<double>& values) {
    for (NodeIndex i = 0; i < values.size(); ++i) dag.setScalarValue(i, values[i]);
    // Evaluating before the commit brings the sum up to date with the booleans, so that the next
    // run is measured against the right objective.
    dag.evaluateUpToLevel({dag.optimizedPriority(), false});
    dag.commit();
  }
};

// A scripted move: each apply runs the next step of `script` (the step's
// index is the apply count), or the last one once the script is used up.
class Scripted final : public Move {
public:
  using Step = std::function<bool(Scripted&, std::uint32_t)>;
  Scripted(Heuristic& heuristic, Step step, int rate = 1)
      : Move(rate, &heuristic.dag(), &heuristic.random(), false), step_(std::move(step)) {
    name_ = "Scripted";
  }
  // A single step serves all attempts and tells them apart by its index, which starts at 0. The
  // increment is done before the step runs, so applies already includes the current attempt there.
  bool apply(HeuristicPulsar*) override { return step_(*this, applies++); }
  void flip(NodeIndex decision) { flipBoolean(decision); }
  std::uint32_t applies = 0;

private:
  Step step_;
};

StageDescription stage(std::uint32_t attempts, std::uint32_t minSuccesses, std::uint32_t tolerated,
                       std::vector<std::unique_ptr<Move>> moves) {
  // infeasibleAllowed keeps its default here; a test that needs another value sets it on the
  // result.
  StageDescription d;
  d.attempts = attempts;
  d.minSuccesses = minSuccesses;
  d.toleratedCount = tolerated;
  d.moves = std::move(moves);
  return d;
}

// A unique_ptr cannot be copied, which rules out filling the vector from an initializer list, so
// the move is pushed instead.
std::vector<std::unique_ptr<Move>> one(std::unique_ptr<Move> move) {
  std::vector<std::unique_ptr<Move>> moves;
  moves.push_back(std::move(move));
  return moves;
}

// Adds a stage of one scripted move and returns the move.
Scripted& addScripted(Sequence& sequence, std::uint32_t attempts, std::uint32_t minSuccesses,
                      std::uint32_t tolerated, Scripted::Step step, int rate = 1) {
  auto move = std::make_unique<Scripted>(sequence.heuristic(), std::move(step), rate);
  // The move lives on the heap, so the reference survives the handing over of its pointer. It may
  // be used only if addStage took the stage, and no longer than the sequence lives.
  Scripted& kept = *move;
  sequence.addStage(stage(attempts, minSuccesses, tolerated, one(std::move(move))));
  return kept;
}

const MoveCounters& counts(Move& move) { return move.statistics().period; }

TEST(SequenceTest, NamesRatioAndDroppedStages) {
  Search s(booleanSum(3));
  Sequence sequence("MoveBoolSequence", 1, s.heuristic);
  EXPECT_EQ(sequence.name(), "0-MoveBoolSequence");
  // Without stages the ratio is 1 rather than 1 divided by 0 attempts.
  EXPECT_DOUBLE_EQ(sequence.ratio(), 1.0);
  const auto flip = [](Scripted& m, std::uint32_t) {
    m.flip(0);
    return true;
  };
  struct Case {
    std::uint32_t attempts;
    std::uint32_t tolerated;
    bool withMove;
    bool added;
  };
  // Stages without attempts, without moves or with more tolerated changes than attempts are
  // dropped, while 4 tolerated of 4 is still taken. The two that stay give 8 + 4 = 12 attempts,
  // which show up in the name and as the ratio 1 / 12; the 2 and 4 attempts of dropped stages
  // leave no mark.
  for (const Case& c : {Case{0, 0, true, false}, Case{2, 3, true, false}, Case{4, 0, false, false},
                        Case{8, 1, true, true}, Case{4, 4, true, true}}) {
    const std::size_t before = sequence.stageCount();
    if (c.withMove) {
      addScripted(sequence, c.attempts, 2, c.tolerated, flip);
    } else {
      sequence.addStage(stage(c.attempts, 0, c.tolerated, {}));
    }
    EXPECT_EQ(sequence.stageCount(), before + (c.added ? 1 : 0)) << c.attempts << " " << c.tolerated;
  }
  EXPECT_EQ(sequence.name(), "12-MoveBoolSequence");
  EXPECT_DOUBLE_EQ(sequence.ratio(), 1.0 / 12);
  EXPECT_EQ(sequence.kind(), ModifierKind::Sequence);
  EXPECT_FALSE(sequence.isSuspendable());
  EXPECT_EQ(sequence.minAttemptsToDecrease(), 10u);
  EXPECT_EQ(sequence.minAttemptsToSuspend(), 0u);
}

TEST(SequenceTest, WithoutStagesApplyReturnsTrueAndTheRunClosesCleanly) {
  Search s(booleanSum(3));
  Sequence sequence("Empty", 1, s.heuristic);
  Solution* base = s.dag.currentSolution();
  // Even a run without stages pushes its transaction, which becomes the current solution.
  // onOutcome pops it again, so each apply needs one matching call.
  EXPECT_TRUE(sequence.apply(nullptr));
  EXPECT_EQ(s.dag.currentSolution(), &sequence.transaction());
  sequence.onOutcome(MoveOutcome::Accepted, true);
  EXPECT_EQ(s.dag.currentSolution(), base);
  EXPECT_EQ(sequence.statistics().period.accepted, 1u);
}

TEST(SequenceTest, MinimumSuccessesZeroNeverStopsTheRun) {
  Search s(booleanSum(3));
  Sequence sequence("Zero", 1, s.heuristic);
  Scripted& failing = addScripted(sequence, 5, 0, 0, [](Scripted&, std::uint32_t) { return false; });
  Scripted& second = addScripted(sequence, 3, 0, 0, [](Scripted&, std::uint32_t) { return false; });
  // No attempt succeeds, yet 0 successes are not below a minimum of 0, so the first stage uses all
  // its 5 attempts and hands on to the second. An attempt whose apply returns false is counted as
  // infeasible.
  EXPECT_TRUE(sequence.apply(nullptr));
  EXPECT_EQ(failing.applies, 5u);
  EXPECT_EQ(second.applies, 3u);
  EXPECT_EQ(counts(failing).infeasible, 5u);
  sequence.onOutcome(MoveOutcome::Rejected, true);
}

TEST(SequenceTest, ToleratedCountAcceptsTheFirstWorseningAttemptOnly) {
  Search s(booleanSum(3));
  Sequence sequence("Tolerated", 1, s.heuristic);
  // Each attempt sets the next boolean to 1: the sum gets worse each time.
  Scripted& move = addScripted(sequence, 3, 0, 1, [](Scripted& m, std::uint32_t i) {
    m.flip(i);
    return true;
  });
  // The first attempt takes the sum from 0 to 1 and uses up the single tolerated worsening. The
  // other two would each take it to 2, so they are rolled back one by one, while the first boolean
  // stays committed.
  EXPECT_TRUE(sequence.apply(nullptr));
  EXPECT_EQ(counts(move).accepted, 1u);
  EXPECT_EQ(counts(move).rejected, 2u);
  EXPECT_EQ(s.dag.value(0), 1);
  EXPECT_EQ(s.dag.value(1), 0);
  EXPECT_EQ(s.dag.value(2), 0);
  EXPECT_EQ(sequence.stage(0).runTolerated(), 1u);
  // Rejecting the run takes the accepted attempt back.
  sequence.onOutcome(MoveOutcome::Rejected, true);
  EXPECT_EQ(s.dag.value(0), 0);
}

TEST(SequenceTest, AnAttemptChangingADecisionCommittedEarlierInTheRunIsRejected) {
  Search s(booleanSum(2));
  Sequence sequence("Repeat", 1, s.heuristic);
  // First x0 0 -> 1 (worse, tolerated), then x0 1 -> 0 and x1 (better, but
  // x0 was committed in this run).
  Scripted& move = addScripted(sequence, 2, 0, 1, [](Scripted& m, std::uint32_t i) {
    m.flip(0);
    if (i == 1) m.flip(1);
    return true;
  });
  EXPECT_TRUE(sequence.apply(nullptr));
  EXPECT_EQ(counts(move).accepted, 1u);
  // The rejection also drops the flip of x1 made in the same attempt: an attempt is kept or
  // dropped as a whole.
  EXPECT_EQ(counts(move).rejected, 1u);
  EXPECT_EQ(counts(move).improved, 0u);
  EXPECT_EQ(s.dag.value(0), 1);
  EXPECT_EQ(s.dag.value(1), 0);
  // Accepting the run passes its committed changes on to the solution below, so they outlive the
  // transaction.
  sequence.onOutcome(MoveOutcome::Accepted, true);
  EXPECT_EQ(s.dag.value(0), 1);  // kept
}

TEST(SequenceTest, ARunStrictlyBetterThanBeforeEndsWithSuccessMidStage) {
  Search s(booleanSum(3));
  // Starts from a sum of 3, because from all zeros no flip could be an improvement.
  s.commit({1, 1, 1});
  Sequence sequence("Better", 1, s.heuristic);
  Scripted& move = addScripted(sequence, 5, 0, 0, [](Scripted& m, std::uint32_t i) {
    m.flip(i % 3);
    return true;
  });
  // This stage could never reach its 5 successes, so a true result shows that the run ended before
  // it: the first flip takes the sum from 3 to 2, and neither the other 4 attempts nor this stage
  // are run.
  Scripted& later = addScripted(sequence, 5, 5, 0, [](Scripted&, std::uint32_t) { return false; });
  EXPECT_TRUE(sequence.apply(nullptr));
  EXPECT_EQ(move.applies, 1u);
  EXPECT_EQ(later.applies, 0u);
  EXPECT_EQ(counts(move).improved, 1u);
  sequence.onOutcome(MoveOutcome::Improved, true);
  EXPECT_EQ(s.dag.value(0), 0);
  EXPECT_EQ(s.dag.value(3), 2);
}

TEST(SequenceTest, AStageBelowItsMinimumFailsTheRunAndTheRollbackUndoesEverything) {
  Search s(booleanSum(3));
  Sequence sequence("Fails", 1, s.heuristic);
  addScripted(sequence, 1, 1, 1, [](Scripted& m, std::uint32_t) {
    m.flip(2);
    return true;
  });
  // Both attempts fail, and 0 successes against a minimum of 1 fail the whole run, although the
  // stage before it met its own minimum.
  Scripted& failing = addScripted(sequence, 2, 1, 0, [](Scripted&, std::uint32_t) { return false; });
  Solution* base = s.dag.currentSolution();
  // A false result does not undo anything yet. The flip committed by the first stage stays visible
  // until onOutcome drops the transaction, so a caller must not skip that call.
  EXPECT_FALSE(sequence.apply(nullptr));
  EXPECT_EQ(failing.applies, 2u);
  EXPECT_EQ(s.dag.value(2), 1);  // committed inside the run
  sequence.onOutcome(MoveOutcome::Infeasible, true);
  EXPECT_EQ(s.dag.value(2), 0);
  EXPECT_EQ(s.dag.currentSolution(), base);
  EXPECT_EQ(sequence.statistics().period.infeasible, 1u);
}

TEST(SequenceTest, AnEmptySelectionIsRebuiltFromTheInitialRatesOrMakesNoAttempt) {
  Search s(booleanSum(3));
  const auto fail = [](Scripted&, std::uint32_t) { return false; };
  {
    Sequence sequence("Zeroed", 1, s.heuristic);
    Scripted& move = addScripted(sequence, 4, 0, 0, fail, 2);
    // The current rate drops to 0 while the initial one stays 2, so the draw list is empty when
    // the run starts. The run rebuilds it from the initial rate, and the list then holds two
    // entries for the one move.
    move.statistics().rate = 0;
    sequence.stage(0).pool().rebuildDrawList();
    ASSERT_TRUE(sequence.stage(0).pool().drawList().empty());
    EXPECT_TRUE(sequence.apply(nullptr));
    EXPECT_EQ(move.applies, 4u);
    EXPECT_EQ(sequence.stage(0).pool().drawList().size(), 2u);
    sequence.onOutcome(MoveOutcome::Rejected, true);
  }
  {
    Sequence sequence("NoRate", 1, s.heuristic);
    // An initial rate of 0 gives the rebuild nothing to draw from, so no attempt is made. That is
    // still a success with a minimum of 0, while the next case asks for 1 and fails.
    Scripted& move = addScripted(sequence, 4, 0, 0, fail, 0);
    EXPECT_TRUE(sequence.apply(nullptr));
    EXPECT_EQ(move.applies, 0u);
    EXPECT_EQ(sequence.stage(0).runAttempts(), 0u);
    sequence.onOutcome(MoveOutcome::Rejected, true);
  }
  {
    Sequence sequence("NoRateNeeded", 1, s.heuristic);
    addScripted(sequence, 4, 1, 0, fail, 0);
    EXPECT_FALSE(sequence.apply(nullptr));
    sequence.onOutcome(MoveOutcome::Infeasible, true);
  }
}

// A stop requested while a run is in progress reaches the stage loop at its
// next pulse: the loop takes the run back, pops its transaction and counts
// it as infeasible.
TEST(SequenceTest, AStopDuringARunTakesTheRunBack) {
  Search s(booleanSum(4));
  testing_search::DefaultStrategies strategies(s.heuristic);
  auto sequence = std::make_unique<Sequence>("Long", 1, s.heuristic);
  // Every attempt sets the next boolean to 1, a worsening the stage
  // tolerates up to 200 times; the search stops at its first tick.
  Scripted& move = addScripted(*sequence, 200, 0, 200, [](Scripted& m, std::uint32_t i) {
    // All zeros is the lowest sum, so no attempt can end the run early as an improvement. Past the
    // fourth boolean the step returns false and only keeps the stage busy until the pulse.
    if (i < 4) m.flip(i);
    return i < 4;
  });
  // Taken before the pool becomes the owner, so that the statistics can still be read after the
  // search.
  Sequence& kept = *sequence;
  s.heuristic.pool().add(std::move(sequence));
  s.heuristic.pool().rebuildDrawList();
  testing_search::OnTick stopAtOnce([&] { s.heuristic.stop(); });
  s.heuristic.addCallback(&stopAtOnce);
  s.heuristic.run();
  // The stage loop notices the stop after one pulse period of attempts. The 200 attempts of the
  // stage must stay above that period, or the run would end before the stop could reach it.
  EXPECT_EQ(move.applies, Sequence::kPulsePeriod);
  EXPECT_EQ(s.heuristic.nbSequenceAttempts(), 1u);
  EXPECT_EQ(kept.statistics().period.infeasible, 1u);
  EXPECT_EQ(s.dag.currentSolution(), s.dag.baseTransaction());
  for (NodeIndex i = 0; i < 4; ++i) EXPECT_EQ(s.dag.value(i), 0) << i;
  EXPECT_EQ(s.dag.value(4), 0);
}

// Two lists over 10 values and a candidate picker over them.
struct Lists {
  Lists() : context(model()), fields(context.kernel(), {}, {}) {
    // Built in the constructor body, when random and the other members exist, and in this order,
    // because the structure takes the tracker.
    tracker = std::make_unique<OccurrenceTracker>(fields, context.dag());
    structure = std::make_unique<CollectionVarMoveStructure>(context.dag(), fields, *tracker, nullptr, random);
  }
  static testing_collections::CollectionModel model() {
    testing_collections::CollectionModel m;
    m.nbValues = 10;
    m.collections.push_back(testing_collections::CollectionSpec{true, std::nullopt, {}, {}});
    m.collections.push_back(testing_collections::CollectionSpec{true, std::nullopt, {}, {}});
    return m;
  }
  testing_collections::CollectionContext context;
  CollectionVarFixedFields fields;
  RandomGenerator random{3};
  std::unique_ptr<OccurrenceTracker> tracker;
  std::unique_ptr<CollectionVarMoveStructure> structure;
  RootSolution best{context.kernel()};
  Heuristic heuristic{context.dag(), random, best};
};

TEST(SequenceTest, AdaptativeRoutingSequenceLimitsTheNextStageAndClearsTheFocus) {
  Lists l;
  CollectionCandidatePicker& picker = l.structure->picker();
  const NodeIndex a = l.context.collection(0);
  const NodeIndex b = l.context.collection(1);
  // The first stage leaves 3 + 4 = 7 elements in the lists, and 50 attempts for each of them give
  // 350. That cuts the 1000 configured attempts down to 350 but leaves 200 as they are.
  for (const std::uint32_t configured : {1000u, 200u}) {
    RoutingSequenceAdaptative sequence("LargeReplace", 1, l.heuristic, &picker, 50);
    Dag& dag = l.context.dag();
    addScripted(sequence, 1, 1, 1, [&](Scripted&, std::uint32_t) {
      dag.clearList(a);
      dag.clearList(b);
      for (double v : {0, 1, 2}) dag.appendListElement(a, v);
      for (double v : {3, 4, 5, 6}) dag.appendListElement(b, v);
      return true;
    });
    std::vector<NodeIndex> seen;
    addScripted(sequence, configured, 0, 0, [&](Scripted&, std::uint32_t) {
      // Copied during the run, because onOutcome empties the list of the picker and a later look
      // would find nothing.
      seen = picker.allowed;
      return false;
    });
    EXPECT_TRUE(sequence.apply(nullptr));
    EXPECT_EQ(sequence.stage(1).runLimit(), std::min(configured, 350u));
    EXPECT_EQ(sequence.stage(1).runAttempts(), std::min(configured, 350u));
    EXPECT_EQ(seen, (std::vector<NodeIndex>{a, b}));
    EXPECT_EQ(sequence.focus(), (std::vector<NodeIndex>{a, b}));
    sequence.onOutcome(MoveOutcome::Rejected, true);
    EXPECT_TRUE(picker.allowed.empty());
    EXPECT_TRUE(sequence.focus().empty());
    // Rejecting the run empties the lists again, so the second configured count starts from the
    // same state as the first.
    EXPECT_EQ(collectionSize(l.context.dag(), l.context.collection(0)), 0u);
  }
}

TEST(SequenceTest, LocationSequenceFocusesOnTheChangedCollectionsUntilTheEnd) {
  Lists l;
  CollectionCandidatePicker& picker = l.structure->picker();
  const NodeIndex b = l.context.collection(1);
  LocationSequence sequence("Des&RepKLSeq22", 10, l.heuristic, &picker);
  Dag& dag = l.context.dag();
  addScripted(sequence, 1, 1, 1, [&](Scripted&, std::uint32_t) {
    // The second list is the only one to change, so it alone may appear in the focus.
    dag.appendListElement(b, 7);
    return true;
  });
  std::vector<NodeIndex> seen;
  addScripted(sequence, 2, 0, 0, [&](Scripted&, std::uint32_t) {
    seen = picker.allowed;
    return false;
  });
  EXPECT_TRUE(sequence.apply(nullptr));
  EXPECT_EQ(seen, std::vector<NodeIndex>{b});
  // Accepting keeps the new element but still lifts the focus; otherwise the picker would stay
  // limited to this list after the run.
  sequence.onOutcome(MoveOutcome::Accepted, true);
  EXPECT_TRUE(picker.allowed.empty());
  EXPECT_EQ(collectionSize(l.context.dag(), l.context.collection(1)), 1u);
}

// Changes one random decision with the move's generator.
class RandomChange final : public Move {
public:
  explicit RandomChange(Heuristic& heuristic) : Move(1, &heuristic.dag(), &heuristic.random(), false) {
    name_ = "RandomChange";
  }
  bool apply(HeuristicPulsar*) override {
    const AgregatedCategory& decisions = dag().kernel().aggregate(KernelAggregate::Decisions);
    const std::uint32_t n = decisions.count();
    // Without decisions there is nothing to pick, and below(0) is never asked for. With exactly
    // one, index 0 is taken without drawing a number for it.
    if (n == 0) return false;
    randomizeValue(decisions.at(n <= 1 ? 0 : random().below(n)), 1.0);
    return true;
  }
};

// Oracle: a run that is taken back leaves the context as it was before it,
// whether the run failed or the loop rejected it.
TEST(SequenceTest, ARolledBackRunRestoresTheContext) {
  // The fixed seed gives the same instances each time the test runs, and the scoped traces name
  // the model, the run and the seed when a check fails.
  std::mt19937 rng(20270101);
  // Guards the test against passing for nothing: 60 instances with 4 runs make 240, and more than
  // 120 of them must have committed a change before being taken back.
  int runsWithCommits = 0;
  for (int instance = 0; instance < 60; ++instance) {
    testing_oracle::RandomModel model(rng);
    SCOPED_TRACE(model.describe());
    Search s(model.kernel());
    const std::uint32_t seed = rng();
    s.random = RandomGenerator(seed);
    for (int run = 0; run < 4; ++run) {
      SCOPED_TRACE("run " + std::to_string(run) + " seed " + std::to_string(seed));
      const testing_oracle::State before = testing_oracle::stateOf(s.dag);
      const auto decisions = testing_oracle::decisionsOf(s.dag, false);
      Sequence sequence("Oracle", 1, s.heuristic);
      for (std::uint32_t st = 0; st < 2; ++st) {
        std::vector<std::unique_ptr<Move>> moves;
        moves.push_back(std::make_unique<RandomChange>(s.heuristic));
        moves.push_back(std::make_unique<RandomChange>(s.heuristic));
        // In runs 0 and 2 the second stage asks for 7 successes in 6 attempts, which cannot be
        // met, so the run fails unless it ends early as an improvement. Runs 1 and 3 ask for none.
        // Together they cover both the failed and the rejected way of being taken back.
        StageDescription d = stage(6, st == 1 && run % 2 == 0 ? 7 : 0, 3, std::move(moves));
        d.infeasibleAllowed = st == 0;
        sequence.addStage(std::move(d));
      }
      Solution* base = s.dag.currentSolution();
      const bool applied = sequence.apply(nullptr);
      // Has to be read before onOutcome, which takes the transaction back together with its
      // changes.
      if (!sequence.transaction().decisionChanges().empty()) ++runsWithCommits;
      sequence.onOutcome(applied ? MoveOutcome::Rejected : MoveOutcome::Infeasible, true);
      // Ends the test at once, since with the wrong solution on top the comparisons below would
      // mean nothing.
      ASSERT_EQ(s.dag.currentSolution(), base);
      const testing_oracle::State after = testing_oracle::stateOf(s.dag);
      EXPECT_EQ(testing_oracle::decisionsOf(s.dag, false), decisions);
      for (NodeIndex n = 0; n < after.values.size(); ++n) {
        // NaN never equals itself, so two NaNs are matched by a test of their own, whatever their
        // bits; other values go through sameBits.
        ASSERT_TRUE(testing_oracle::sameBits(after.values[n], before.values[n]) ||
                    (std::isnan(after.values[n]) && std::isnan(before.values[n])))
            << "node " << n << ": " << after.values[n] << " vs " << before.values[n];
      }
      EXPECT_EQ(after.blocks, before.blocks);
      EXPECT_EQ(testing_oracle::summaryDifference(after.committed, before.committed), "");
      // Move on from another committed state.
      RandomChange change(s.heuristic);
      change.apply(nullptr);
      // The next run takes its own snapshot of this state, so it does not matter whether the
      // change made the model better, worse or infeasible.
      s.dag.evaluateUpToLevel({s.dag.optimizedPriority(), false});
      s.dag.commit();
    }
  }
  // Most runs commit inner attempts before they are taken back.
  EXPECT_GT(runsWithCommits, 120);
}

}  // namespace sequence_test
}  // namespace vorlan
