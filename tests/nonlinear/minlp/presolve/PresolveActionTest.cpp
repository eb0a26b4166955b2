#include "nonlinear/minlp/presolve/PresolveAction.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "core/RoundingModeGuard.h"
#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/minlp/presolve/PostsolveStack.h"
#include "nonlinear/minlp/presolve/Presolver.h"

#include "PresolveTestSupport.h"

namespace vorlan::PresolveActionTest {

// An action that reduces as its script says, execution by execution (0
// past the end), logs "<code><reductions>" for every run and may act on
// the presolver first.
class ScriptedAction final : public PresolveAction {
public:
  ScriptedAction(std::string code, std::vector<std::uint64_t> script, std::vector<std::string>* log)
      : PresolveAction(std::move(code)), script(std::move(script)), log(log) {}
  std::unique_ptr<PresolveAction> clone() const override { return std::make_unique<ScriptedAction>(*this); }
  void apply(Presolver& presolver, int unused) override {
    EXPECT_EQ(unused, 0);
    const std::uint64_t k = executions;
    reductions = k < script.size() ? script[k] : 0;
    if (effect) effect(presolver, *this);
    if (log != nullptr) log->push_back(code + std::to_string(reductions));
  }
  void reportStatistics(MinlpStatistics::Presolve& statistics) override { statistics.nfix += 100; }
  void onNewVariable(FactoredModel& model) override { variableCountsSeen.push_back(model.nbVariables); }

  std::vector<std::uint64_t> script;
  std::vector<std::string>* log;
  std::function<void(Presolver&, ScriptedAction&)> effect;
  std::vector<std::uint64_t> variableCountsSeen;
};

using presolve_test_support::TraceLog;

// A model of three float variables in [0, 4] with one linear row, and the
// presolve state over it; the variable cleaner between rounds is a
// scripted action logging "VREM0".
struct Frame {
  NlpParameters parameters;
  FactoredModel model{parameters};
  PresolvePlan plan;
  PostsolveStack postsolve;
  RandomGenerator random{7};
  MinlpStatistics statistics;
  std::vector<std::string> log;
  int cleanUps = 0;
  PresolveActionFactories factories;
  std::unique_ptr<Presolver> presolver;

  Frame() {
    for (int v = 0; v < 3; ++v) model.addFloatVariable(0.0, 4.0);
    model.addLinearEq(LinearExpression{{{0, 1.0}, {1, 1.0}}, -2.0});
    factories.actions["VREM"] = [this](const NlpParameters&) {
      return std::make_unique<ScriptedAction>("VREM", std::vector<std::uint64_t>{}, &log);
    };
    factories.cleanUp = [this](Presolver&) { ++cleanUps; };
    presolver = std::make_unique<Presolver>(model, plan, postsolve, random, statistics, factories);
  }

  ScriptedAction& add(PresolveSequence& sequence, std::string code, std::vector<std::uint64_t> script,
                      bool repeat = false) {
    auto action = std::make_unique<ScriptedAction>(std::move(code), std::move(script), &log);
    action->repeat = repeat;
    ScriptedAction& ref = *action;
    sequence.actions.push_back(std::move(action));
    return ref;
  }
};

std::string joined(const std::vector<std::string>& items) {
  std::ostringstream out;
  for (const auto& item : items) out << item << ' ';
  return out.str();
}

struct RoundCase {
  const char* name;
  std::vector<std::uint64_t> first;
  bool firstRepeats;
  std::vector<std::uint64_t> second;
  std::int64_t rounds;
  const char* log;
};

// Rounds run until one reduces nothing; a variable cleaner runs after
// every reducing round and never after the last.
TEST(PresolveActionTest, RoundsRunToAFixedPoint) {
  const RoundCase cases[] = {
      {"nothing reduces", {}, false, {}, 1, "AAAA0 BBBB0 "},
      {"one reduction in the first round", {2}, false, {}, 2, "AAAA2 BBBB0 VREM0 AAAA0 BBBB0 "},
      {"repeat while reducing", {1, 3, 0, 0}, true, {}, 2, "AAAA1 AAAA3 AAAA0 BBBB0 VREM0 AAAA0 BBBB0 "},
      {"the last action reduces twice", {}, false, {1, 1}, 3,
       "AAAA0 BBBB1 VREM0 AAAA0 BBBB1 VREM0 AAAA0 BBBB0 "},
      {"a repeating action reduces once a round", {1, 0, 1, 0}, true, {}, 3,
       "AAAA1 AAAA0 BBBB0 VREM0 AAAA1 AAAA0 BBBB0 VREM0 AAAA0 BBBB0 "},
  };
  for (const RoundCase& c : cases) {
    Frame f;
    PresolveSequence sequence;
    ScriptedAction& a = f.add(sequence, "AAAA", c.first, c.firstRepeats);
    ScriptedAction& b = f.add(sequence, "BBBB", c.second);
    sequence.run(*f.presolver);
    EXPECT_EQ(f.statistics.presolve.npass, c.rounds) << c.name;
    EXPECT_EQ(joined(f.log), c.log) << c.name;
    EXPECT_FALSE(f.presolver->changed) << c.name;
    EXPECT_EQ(b.executions, static_cast<std::uint64_t>(c.rounds)) << c.name;
    EXPECT_GE(a.executions, b.executions) << c.name;
    EXPECT_TRUE(f.presolver->running.empty()) << c.name;
  }
}

// Switched off or over an inconsistent model, a sequence runs nothing and
// counts no round.
TEST(PresolveActionTest, NoRoundWhenActionsAreOffOrTheModelIsInconsistent) {
  for (const bool inconsistent : {false, true}) {
    Frame f;
    if (inconsistent) {
      f.model.domain.consistent = false;
    } else {
      f.parameters.minlpPresolveActions = false;
    }
    PresolveSequence sequence;
    ScriptedAction& a = f.add(sequence, "AAAA", {1});
    sequence.run(*f.presolver);
    EXPECT_EQ(f.statistics.presolve.npass, 0) << inconsistent;
    EXPECT_EQ(a.executions, 0u) << inconsistent;
    EXPECT_TRUE(f.log.empty()) << inconsistent;
  }
}

// A stop requested inside an action lets it finish, runs nothing after it
// and no variable cleaner; an action that always reduces runs until then.
TEST(PresolveActionTest, StopRequestEndsTheSequenceAfterTheRunningAction) {
  Frame f;
  PresolveSequence sequence;
  ScriptedAction& a = f.add(sequence, "AAAA", std::vector<std::uint64_t>(100, 1), true);
  f.add(sequence, "BBBB", {1});
  a.effect = [](Presolver& presolver, ScriptedAction& self) {
    if (self.executions == 4) presolver.model.requestStop();
  };
  sequence.run(*f.presolver);
  EXPECT_EQ(a.executions, 5u);
  EXPECT_EQ(joined(f.log), "AAAA1 AAAA1 AAAA1 AAAA1 AAAA1 ");
  EXPECT_EQ(f.statistics.presolve.npass, 1);
  EXPECT_TRUE(f.presolver->changed);
}

// An inconsistency found by an action ends the rounds without a cleaner
// and later actions return at once without counting an execution.
TEST(PresolveActionTest, InconsistencyStopsTheRound) {
  Frame f;
  PresolveSequence sequence;
  ScriptedAction& a = f.add(sequence, "AAAA", {1});
  ScriptedAction& b = f.add(sequence, "BBBB", {1});
  a.effect = [](Presolver& presolver, ScriptedAction&) { presolver.model.domain.tighten(0, 5.0, 6.0); };
  sequence.run(*f.presolver);
  EXPECT_FALSE(f.model.domain.consistent);
  EXPECT_EQ(a.executions, 1u);
  EXPECT_EQ(b.executions, 0u);
  EXPECT_EQ(b.reductions, 0u);
  EXPECT_EQ(joined(f.log), "AAAA1 ");
}

// One execution: the cutoff lowers the objective upper bound, the
// snapshots hold the bounds at the start, the action is running during
// apply only, and a reducing run reports, cleans up and writes its table
// row while a non-reducing one does none of these.
class Cutoff final : public FactoredModel::DualCallback {
public:
  double objectiveCutoff() override { return 7.0; }
  void onObjectiveLowerBound(double bound) override { bounds.push_back(bound); }
  std::vector<double> bounds;
};

TEST(PresolveActionTest, ExecutionProtocol) {
  for (const std::uint64_t reduced : {0u, 3u}) {
    Frame f;
    Cutoff cutoff;
    f.model.dualCallbacks.push_back(&cutoff);
    f.model.domain.objectiveLowerBound = -2.0;
    f.model.domain.objectiveUpperBound = 10.0;
    f.model.setTraceLevel(6);
    TraceLog trace(f.model);
    ScriptedAction action("ABCD", {reduced}, &f.log);
    action.reductions = 99;
    bool sawRunning = false;
    action.effect = [&](Presolver& presolver, ScriptedAction& self) {
      sawRunning = presolver.running.size() == 1 && presolver.running[0] == &self;
      EXPECT_EQ(self.objectiveLowerSnapshot, -2.0);
      EXPECT_EQ(self.objectiveUpperSnapshot, 7.0);
      EXPECT_TRUE(self.consistentSnapshot);
      presolver.model.domain.objectiveLowerBound = 1.0;
    };
    action.execute(*f.presolver);
    EXPECT_TRUE(sawRunning);
    EXPECT_TRUE(f.presolver->running.empty());
    EXPECT_EQ(action.executions, 1u);
    EXPECT_EQ(action.reductions, reduced);
    EXPECT_EQ(f.model.domain.objectiveUpperBound, 7.0);
    EXPECT_EQ(f.presolver->changed, reduced > 0);
    EXPECT_EQ(f.statistics.presolve.nfix, reduced > 0 ? 100 : 0);
    EXPECT_EQ(f.cleanUps, reduced > 0 ? 1 : 0);
    const std::vector<double> expectedBounds = reduced > 0 ? std::vector<double>{-2.0, 1.0} : std::vector<double>{-2.0};
    EXPECT_EQ(cutoff.bounds, expectedBounds);
    ASSERT_EQ(trace.texts.size(), reduced > 0 ? 1u : 0u);
    if (reduced > 0) {
      EXPECT_EQ(trace.texts[0].substr(0, 21), "[ABCD]              1");
    }
  }
}

// A stopped or inconsistent model: reductions reset, apply not called,
// no execution counted.
TEST(PresolveActionTest, ExecuteReturnsAtOnceOnAStoppedOrInconsistentModel) {
  for (const bool stopped : {true, false}) {
    Frame f;
    if (stopped) {
      f.model.requestStop();
    } else {
      f.model.domain.consistent = false;
    }
    ScriptedAction action("ABCD", {1}, &f.log);
    action.reductions = 5;
    action.execute(*f.presolver);
    EXPECT_EQ(action.reductions, 0u) << stopped;
    EXPECT_EQ(action.executions, 0u) << stopped;
    EXPECT_TRUE(f.log.empty()) << stopped;
  }
}

// An exception passes through execute, which still takes the action off
// the running list.
TEST(PresolveActionTest, ExceptionLeavesTheRunningListEmpty) {
  Frame f;
  ScriptedAction action("ABCD", {1}, &f.log);
  action.effect = [](Presolver&, ScriptedAction&) { throw std::runtime_error("Action failed."); };
  f.presolver->running.push_back(&action);  // a nested occurrence goes too
  EXPECT_THROW(action.execute(*f.presolver), std::runtime_error);
  EXPECT_TRUE(f.presolver->running.empty());
  EXPECT_EQ(action.executions, 0u);
}

// A variable added while an action runs: the action sees the old count,
// a record is pushed and every index turns invalid.
TEST(PresolveActionTest, NewVariableDuringARun) {
  Frame f;
  ScriptedAction action("ABCD", {1}, &f.log);
  std::uint64_t added = 0;
  action.effect = [&](Presolver& presolver, ScriptedAction&) { added = presolver.addBinaryVariable(); };
  f.presolver->determined.assign(3, false);
  action.execute(*f.presolver);
  EXPECT_EQ(added, 3u);
  EXPECT_EQ(action.variableCountsSeen, std::vector<std::uint64_t>{3});
  EXPECT_EQ(f.model.nbVariables, 4u);
  EXPECT_TRUE(f.model.domain.isBinary(3));
  EXPECT_EQ(f.postsolve.size(), 1u);
  EXPECT_EQ(f.presolver->determined.size(), 4u);
  const Presolver& p = *f.presolver;
  EXPECT_FALSE(p.objectivePositionsValid || p.relationIndexValid || p.linearEqualityIndexValid ||
               p.linearInequalityIndexValid || p.quadraticEqualityIndexValid || p.quadraticInequalityIndexValid);
}

// Clones are deep: same codes, flags and counts, separate objects; plan
// clones copy the present slots only.
TEST(PresolveActionTest, SequenceAndPlanClonesAreDeep) {
  Frame f;
  auto sequence = std::make_unique<PresolveSequence>();
  f.add(*sequence, "AAAA", {1}, true);
  f.add(*sequence, "BBBB", {});
  sequence->run(*f.presolver);
  f.plan.slots[2] = std::move(sequence);
  const auto copy = f.plan.clone();
  EXPECT_FALSE(copy->slots[0] || copy->slots[1] || copy->slots[3]);
  ASSERT_TRUE(copy->slots[2]);
  const auto& original = f.plan.slots[2]->actions;
  const auto& cloned = copy->slots[2]->actions;
  ASSERT_EQ(cloned.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_NE(cloned[i].get(), original[i].get());
    EXPECT_EQ(cloned[i]->code, original[i]->code);
    EXPECT_EQ(cloned[i]->repeat, original[i]->repeat);
    EXPECT_EQ(cloned[i]->executions, original[i]->executions);
  }
  EXPECT_EQ(cloned[0]->executions, 3u);
}

// appendAll moves every element in order and leaves the source empty.
TEST(PresolveActionTest, AppendAllMovesInOrder) {
  std::vector<std::unique_ptr<int>> to;
  to.push_back(std::make_unique<int>(1));
  std::vector<std::unique_ptr<int>> from;
  for (int k = 2; k <= 4; ++k) from.push_back(std::make_unique<int>(k));
  PresolveSequence::appendAll(to, from);
  ASSERT_EQ(to.size(), 4u);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(*to[k], k + 1);
  EXPECT_TRUE(from.empty());
  EXPECT_EQ(from.capacity(), 0u);
}

// The table row of a run under the presolve's upward rounding prints its
// figures as at round to nearest, and the mode comes back upward.
TEST(PresolveActionTest, TableRowIsPrintedAtRoundToNearest) {
  Frame f;
  f.model.setTraceLevel(6);
  f.parameters.solveStartMicroseconds = statisticsClockMicroseconds();
  TraceLog trace(f.model);
  ScriptedAction action("ABCD", {1}, &f.log);
  action.effect = [](Presolver& presolver, ScriptedAction&) {
    presolver.model.domain.objectiveLowerBound = 0.1;
    presolver.model.domain.tighten(2, 0.0, 0.3);
  };
  {
    RoundingModeGuard upward(RoundingModeGuard::kUpward);
    action.execute(*f.presolver);
    EXPECT_EQ(std::fegetround(), FE_UPWARD);
  }
  ASSERT_EQ(trace.texts.size(), 1u);
  EXPECT_EQ(trace.texts[0].substr(0, 63), "[ABCD]            0.1           inf           inf           8.3") << trace.texts[0];
}

}  // namespace vorlan::PresolveActionTest
