// External expressions: evaluated once every argument is fixed, exactly
// once per fixing, again after a restore to a state with an open argument;
// the answer lands on the result (value, absent, conflict); a throwing
// function is a conflict with a trace line, an interruption leaves the
// propagation. A random oracle replays fixing orders from the root and
// compares the calls with the tuples the dives completed.
#include "scheduling/expressions/SExternalExpr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/TraceContext.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SSetVar.h"
#include "scheduling/engine/STestModel.h"

namespace vorlan {
namespace sexternalexprtest {

// The integer values of the arguments, as the function saw them.
using Tuple = std::vector<std::int64_t>;

// A function recording every call's integer arguments and answering their
// sum.
struct Recorder {
  // One tuple per call, in call order, so comparing the whole vector checks the number of calls,
  // their order and their values at once.
  std::vector<Tuple> calls;

  SExternalEvaluator<long long> sum() {
    // The function keeps a pointer to this recorder, so the recorder must stay alive and in place
    // for as long as the model may evaluate the expression.
    return [this](const std::vector<SVar*>& args) {
      Tuple t;
      long long s = 0;
      for (SVar* v : args) {
        // The minimum stands for the value because the arguments are fixed when the function runs.
        // The cast is unchecked, so this function may be given integer variables only.
        t.push_back(static_cast<SIntegerVar*>(v)->getMin());
        s += t.back();
      }
      calls.push_back(t);
      return SExternalResult<long long>{true, s};
    };
  }
};

// Gives access to the expression's own counters behind a result variable; the cast yields null if
// the variable is defined by another class.
SExternalIntegerExprImpl* integerExprOf(SIntegerVar* r) {
  return dynamic_cast<SExternalIntegerExprImpl*>(r->definingExpression());
}

SExternalFloatExprImpl* floatExprOf(SFloatVar* r) {
  return dynamic_cast<SExternalFloatExprImpl*>(r->definingExpression());
}

struct RecordingHandler final : TraceHandler {
  // The length decides how much is copied, so the text need not end in a null character.
  void write(const char* text, std::int32_t length) override { log.append(text, static_cast<std::size_t>(length)); }
  // Grows with each write and is not cleared, which lets a test detect silence by comparing sizes
  // before and after a step.
  std::string log;
};

TEST(SExternalExpr, WithoutArgumentsItIsEvaluatedOnceAtInitialPropagation) {
  SModel model;
  int calls = 0;
  SIntegerVar* r = model.createExternalIntegerExpr(
      [&](const std::vector<SVar*>&) {
        ++calls;
        return SExternalResult<long long>{true, 42};
      },
      {});
  SExternalIntegerExprImpl* e = integerExprOf(r);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(calls, 0);  // construction evaluates nothing
  EXPECT_FALSE(r->isPresent());
  ASSERT_TRUE(stest::postExpressions(model));
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(r->isPresent());
  EXPECT_EQ(r->getRange(), (SIntRange{42, 42}));
  ASSERT_TRUE(model.propagateFromScratch(false));
  // The restore does not call the function again: with no arguments, there is none that could have
  // become open, and the value found at the initial propagation stays valid.
  EXPECT_EQ(calls, 1);
  // The expression's own counter has to agree with the count kept by the function.
  EXPECT_EQ(e->evaluations, 1u);
}

TEST(SExternalExpr, ConstructionKeepsTheFullOptionalRangeAndTakesTheFunction) {
  SModel model;
  // The function is a named variable, not a temporary, so that its state can be inspected after it
  // was moved into the factory.
  SExternalEvaluator<double> f = [](const std::vector<SVar*>&) { return SExternalResult<double>{true, 1.0}; };
  SFloatVar* x = model.createFloatVar(false, 0, 1);
  SFloatVar* r = model.createExternalFloatExpr(std::move(f), {x});
  EXPECT_FALSE(static_cast<bool>(f));  // NOLINT(bugprone-use-after-move): left empty by the factory
  SExternalFloatExprImpl* e = floatExprOf(r);
  ASSERT_NE(e, nullptr);
  EXPECT_FALSE(r->isPresent());
  EXPECT_FALSE(r->isAbsent());
  EXPECT_EQ(r->getMin(), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(r->getMax(), std::numeric_limits<double>::infinity());
  // The result is derived from the arguments, so it must not be flagged as a decision variable.
  EXPECT_FALSE(r->hasFlag(sflag::kDecision));
  EXPECT_EQ(e->exprKind(), 31);
  EXPECT_EQ(e->exprType(), SExprType::Float);
  const std::string text = e->print(true);
  EXPECT_NE(text.find(" = external(" + x->print(false) + ")"), std::string::npos) << text;
}

TEST(SExternalExpr, ArgumentsFixedAtPostTimeAreEvaluatedAtOnceAndUndefinedMakesTheResultAbsent) {
  // Both operands are fixed before posting, so no later change of a variable could trigger the
  // evaluation; posting has to do it. The defined answer gives 7..7, the undefined one makes the
  // optional result absent.
  for (const bool defined : {true, false}) {
    SModel model;
    SIntegerVar* x = model.createIntegerVar(false, 3, 3);
    SIntegerVar* y = model.createIntegerVar(false, 4, 4);
    int calls = 0;
    SIntegerVar* r = model.createExternalIntegerExpr(
        [&](const std::vector<SVar*>&) {
          ++calls;
          // The 0 is only a filler: with the first member false the value must not reach the
          // result.
          return SExternalResult<long long>{defined, defined ? 7 : 0};
        },
        {x, y});
    ASSERT_TRUE(stest::postExpressions(model));
    EXPECT_EQ(calls, 1);
    if (defined) {
      EXPECT_EQ(r->getRange(), (SIntRange{7, 7}));
    } else {
      EXPECT_TRUE(r->isAbsent());
    }
  }
}

TEST(SExternalExpr, AfterARestoreWithAnOpenArgumentItIsEvaluatedAgainWhenFixedAgain) {
  SModel model;
  SIntegerVar* x = model.createIntegerVar(false, 0, 3);
  SIntegerVar* y = model.createIntegerVar(false, 5, 5);
  Recorder recorder;
  SIntegerVar* r = model.createExternalIntegerExpr(recorder.sum(), {x, y});
  ASSERT_TRUE(stest::postExpressions(model));
  // y is fixed from the start, but x is still 0..3, so one open argument is enough to hold the
  // call back.
  EXPECT_TRUE(recorder.calls.empty());
  EXPECT_FALSE(r->isPresent());  // nothing deduced before
  x->setRange(2, 2);
  ASSERT_EQ(model.conflict, nullptr);
  // The sum is 2 + 5. The range is already there when setRange returns, so the narrowing
  // propagates at once.
  EXPECT_EQ(r->getRange(), (SIntRange{7, 7}));
  // Narrowing further after the fixing calls nothing.
  x->setRange(1, 3);
  // Undoes the fixing of x. The check that x is back at 0..3 shows that the next setRange is a new
  // fixing and not a repetition.
  ASSERT_TRUE(model.propagateFromScratch(false));
  EXPECT_EQ(x->getRange(), (SIntRange{0, 3}));
  x->setRange(1, 1);
  ASSERT_EQ(model.conflict, nullptr);
  EXPECT_EQ(r->getRange(), (SIntRange{6, 6}));
  // Exactly two calls, one per fixing: 2 + 5, then 1 + 5. y was fixed before posting and must
  // still count as fixed after the restore, or the second call would be missing.
  EXPECT_EQ(recorder.calls, (std::vector<Tuple>{{2, 5}, {1, 5}}));
}

TEST(SExternalExpr, AnIntervalAListAndAFloatAreWaitedForAndEachFixingCountsOnce) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(false, 0, 10, 0, 20, 0, 20);
  SListVar* l = model.createListVar(2);
  SFloatVar* x = model.createFloatVar(false, 0, 1);
  int calls = 0;
  SFloatVar* r = model.createExternalFloatExpr(
      [&](const std::vector<SVar*>& args) {
        ++calls;
        // Checked inside the function, because only there can the state at the moment of the call
        // be seen.
        EXPECT_TRUE(args[0]->isFixed() && args[1]->isFixed() && args[2]->isFixed());
        return SExternalResult<double>{true, 0.5};
      },
      {a, l, x});
  SExternalFloatExprImpl* e = floatExprOf(r);
  ASSERT_TRUE(stest::postExpressions(model));
  a->setStartRange(2, 2);
  // The interval takes two narrowings to become fixed, start and then end, yet it must raise the
  // counter by one only. The counter decides when the function runs, so counting an argument twice
  // would start it while another one is open.
  a->setEndRange(5, 5);
  EXPECT_TRUE(e->isArgumentMarked(0));
  EXPECT_EQ(e->nbFixedArguments, 1);
  l->appendHead(1);
  EXPECT_EQ(e->nbFixedArguments, 1);  // element 0 still open
  l->appendHead(0);
  EXPECT_EQ(e->nbFixedArguments, 2);
  // Two of the three arguments are fixed here, the interval and the list; the float is the last
  // one and triggers the call.
  EXPECT_EQ(calls, 0);
  x->setRange(0.25, 0.25);
  ASSERT_EQ(model.conflict, nullptr);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(r->getRange(), (SFloatRange{0.5, 0.5}));
  // A set argument too: fixed once every element is decided.
  SModel other;
  SSetVar* s = other.createSetVar(2);
  int setCalls = 0;
  SIntegerVar* q = other.createExternalIntegerExpr(
      [&](const std::vector<SVar*>&) {
        ++setCalls;
        return SExternalResult<long long>{true, 1};
      },
      {s});
  ASSERT_TRUE(stest::postExpressions(other));
  // An element is decided either by requiring or by excluding it, so the set {0} is complete only
  // after the exclusion of 1.
  s->require(0);
  EXPECT_EQ(setCalls, 0);
  s->exclude(1);
  EXPECT_EQ(setCalls, 1);
  EXPECT_EQ(q->getRange(), (SIntRange{1, 1}));
}

TEST(SExternalExpr, AnswersThatDoNotFitTheResultAreConflicts) {
  struct Case {
    const char* name;
    double answer;
    double lo;
    double hi;
  };
  // NaN compares false with both bounds, so a plain test for being below or above the range would
  // let it through; it needs its own row. The answers 11 and -11 miss -10..10 by one on either
  // side.
  const Case cases[] = {
      {"NaN", std::numeric_limits<double>::quiet_NaN(), -10, 10},
      {"above the range", 11.0, -10, 10},
      {"below the range", -11.0, -10, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SModel model;
    SFloatVar* x = model.createFloatVar(false, 0, 1);
    SFloatVar* r = model.createExternalFloatExpr(
        [&](const std::vector<SVar*>&) {
          return SExternalResult<double>{true, c.answer};
        },
        {x});
    // A new result spans all floats and would accept 11, so it is narrowed first to give the
    // answers something to miss.
    r->setRange(c.lo, c.hi);
    ASSERT_TRUE(stest::postExpressions(model));
    x->setRange(1, 1);
    EXPECT_NE(model.conflict, nullptr);
    // The branch is rejected, the model is not: back to the root it is open.
    ASSERT_TRUE(model.propagateFromScratch(false));
    EXPECT_FALSE(r->isPresent());
  }
}

TEST(SExternalExpr, AThrowingFunctionIsAConflictWithATraceLine) {
  sexternalexprtest::RecordingHandler handler;
  TraceContext context;
  // Level 1 is enabled, which shows the first failure but not messages of level 2.
  context.channel(TraceChannel::Scheduling) = {1, &handler};
  // The scope refers to the context, and the context to the handler, so both are declared earlier
  // and outlive it.
  const ScopedTraceContext scope(&context);
  SModel model;
  SIntegerVar* x = model.createIntegerVar(false, 0, 3);
  int calls = 0;
  SIntegerVar* r = model.createExternalIntegerExpr(
      [&](const std::vector<SVar*>&) -> SExternalResult<long long> {
        // Two unrelated exception types are thrown, one per call, because either must end as a
        // conflict instead of escaping from setRange.
        if (++calls == 1) throw BuilderError("External function returned NaN when it wasn't allowed.");
        throw std::runtime_error("host failure");
      },
      {x});
  SExternalIntegerExprImpl* e = integerExprOf(r);
  ASSERT_TRUE(stest::postExpressions(model));
  x->setRange(1, 1);
  EXPECT_NE(model.conflict, nullptr);
  EXPECT_EQ(e->failures, 1u);
  EXPECT_NE(handler.log.find("External function of " + r->print(false) +
                             " failed (External function returned NaN when it "
                             "wasn't allowed.): the branch is "
                             "infeasible."),
            std::string::npos)
      << handler.log;
  // Later failures are traced at level 2 only.
  ASSERT_TRUE(model.propagateFromScratch(false));
  const std::size_t before = handler.log.size();
  x->setRange(2, 2);
  EXPECT_NE(model.conflict, nullptr);
  EXPECT_EQ(e->failures, 2u);
  // The second failure is counted and causes a conflict, but it must add nothing to the level 1
  // log.
  EXPECT_EQ(handler.log.size(), before);
  ASSERT_TRUE(model.propagateFromScratch(false));
  // The restore after the second failure must not try the function again, as x is open once more.
  EXPECT_EQ(calls, 2);
}

TEST(SExternalExpr, AnInterruptionLeavesThePropagationAndTheModelStaysRestorable) {
  SModel model;
  SIntegerVar* x = model.createIntegerVar(false, 0, 3);
  bool interrupt = true;
  SIntegerVar* r = model.createExternalIntegerExpr(
      [&](const std::vector<SVar*>&) -> SExternalResult<long long> {
        if (interrupt) throw InterruptionError("stop", nullptr);
        return {true, 9};
      },
      {x});
  ASSERT_TRUE(stest::postExpressions(model));
  // Unlike other exceptions, this one passes through setRange to the caller. It leaves in the
  // middle of a propagation, so pending work may be left behind that the restore below has to
  // clear.
  EXPECT_THROW(x->setRange(1, 1), InterruptionError);
  interrupt = false;
  ASSERT_TRUE(model.propagateFromScratch(false));
  x->setRange(2, 2);
  // The normal answer after the restore shows that no trace of the abandoned propagation blocks
  // the next evaluation.
  ASSERT_EQ(model.conflict, nullptr);
  EXPECT_EQ(r->getRange(), (SIntRange{9, 9}));
}

// From the root, each dive fixes the arguments in a random order, some of
// them to a value another constraint forces (x <= y fixes y when x reaches
// y's maximum), and is then undone. The function must have been called
// exactly once per dive that fixed every argument, on the values it fixed.
TEST(SExternalExpr, RandomDivesCallTheFunctionOncePerCompletedTuple) {
  // The fixed seed gives the same sequence of draws on each run, so a failing instance can be
  // replayed.
  std::mt19937 random(20270101);
  std::size_t completed = 0;
  for (int instance = 0; instance < 30; ++instance) {
    SModel model;
    std::vector<SIntegerVar*> xs;
    std::uniform_int_distribution<int> count(1, 4);
    const int n = count(random);
    for (int i = 0; i < n; ++i) xs.push_back(model.createIntegerVar(false, 0, 2));
    Recorder recorder;
    const std::vector<SVar*> operands(xs.begin(), xs.end());
    model.createExternalIntegerExpr(recorder.sum(), operands);
    // With domains 0..2, fixing x0 to 2 forces x1 to 2 as well, so the last open argument may be
    // fixed by propagation instead of by the dive.
    if (n >= 2) model.postLessOrEqual(xs[0], xs[1]);
    ASSERT_TRUE(stest::postExpressions(model));
    std::vector<Tuple> expected;
    std::ostringstream history;
    for (int dive = 0; dive < 20; ++dive) {
      ASSERT_TRUE(model.propagateFromScratch(false));
      std::vector<int> order(static_cast<std::size_t>(n));
      for (int i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = i;
      std::shuffle(order.begin(), order.end(), random);
      // Between one and n variables are visited, so some dives end with open arguments and must
      // produce no call.
      const std::size_t stop = std::uniform_int_distribution<std::size_t>(1, order.size())(random);
      for (std::size_t k = 0; k < stop && model.conflict == nullptr; ++k) {
        SIntegerVar* v = xs[static_cast<std::size_t>(order[k])];
        // A variable already fixed by the constraint is passed over, since setting it again would
        // not be a new fixing.
        if (v->getMin() == v->getMax()) continue;
        // The value is drawn from the current range, not from 0..2, so it respects what the
        // constraint has already removed.
        const std::int64_t value = std::uniform_int_distribution<std::int64_t>(v->getMin(), v->getMax())(random);
        history << " x" << order[k] << "=" << value;
        v->setRange(value, value);
      }
      history << " |";
      bool all = model.conflict == nullptr;
      Tuple t;
      for (SIntegerVar* v : xs) {
        // All variables are examined, not just those the dive set, because propagation may have
        // completed the tuple.
        all = all && v->getMin() == v->getMax();
        t.push_back(v->getMin());
      }
      if (all) expected.push_back(t);
    }
    SCOPED_TRACE("n = " + std::to_string(n) + ", dives:" + history.str());
    // Equality of the vectors rules out missing, repeated and reordered calls as well as wrong
    // argument values.
    EXPECT_EQ(recorder.calls, expected);
    completed += expected.size();
  }
  // There are 30 * 20 = 600 dives; without this bound the comparison could pass with hardly any
  // completed tuple.
  EXPECT_GT(completed, 100u);  // the dives do complete tuples
}

}  // namespace sexternalexprtest
}  // namespace vorlan
