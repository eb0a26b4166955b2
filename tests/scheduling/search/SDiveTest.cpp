/*
 * Drives runDive with a scripted selector and an executor whose step can be replaced, and checks
 * the result, the gain, the solution store and the texts. A dive takes a decision from the
 * selector, has the executor apply it and notifies the selector on success, until the selector
 * answers null, an execution fails or a stop is requested. A complete state is then compared with
 * the store, which some tests share between dives so that later ones have a value to beat. The
 * last tests cover messages and trace lines.
 */
#include "scheduling/search/SDive.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/TraceContext.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/engine/STestModel.h"
#include "scheduling/search/decisions/SDec.h"
#include "scheduling/search/SExecutor.h"
#include "scheduling/search/SSearchMaster.h"
#include "scheduling/search/selection/SSelector.h"

namespace vorlan::scheduling {
namespace sdive_test {

// x, y in [0, 10]; the objective minimises x + y. One value decision per
// variable.
struct DiveModel {
  // z spans 0 to 20, so an executor that goes to the maximum ends at the worst objective, 20, and
  // one that goes to the minimum at the best, 0. The decisions are numbered by hand; the number
  // shows in texts such as d7.
  DiveModel() {
    x = model.createIntegerVar(false, 0, 10);
    y = model.createIntegerVar(false, 0, 10);
    z = model.createPlus(x, y);
    model.objective->addTerm(0, z);
    model.close();
    dx = std::make_unique<SIntegerVDec>(x);
    dy = std::make_unique<SIntegerVDec>(y);
    dx->index = 0;
    dy->index = 1;
  }
  SModel model;
  SIntegerRangeVar* x = nullptr;
  SIntegerRangeVar* y = nullptr;
  SIntegerVar* z = nullptr;
  std::unique_ptr<SIntegerVDec> dx;
  std::unique_ptr<SIntegerVDec> dy;
};

// Hands out the first decision of its script that is not fixed; the
// contexts it saw are recorded.
class ScriptSelector final : public SSelector {
 public:
  explicit ScriptSelector(std::vector<SDec*> script) : script_(std::move(script)) {}
  // Keeps the context seen here, because the dive sets the pointer back to null before it ends and
  // a test could not read it afterwards.
  void init() override {
    ++inits;
    contextAtInit = context;
  }
  // The script is scanned from its start at each call, so a decision still open after its
  // execution comes back before the next one; the bisection test relies on that. Null means
  // nothing is left to decide. A function in next replaces the script, and it may return fixed
  // decisions.
  SDec* select() override {
    if (next) return next();
    for (SDec* d : script_) {
      if (!d->isFixed()) return d;
    }
    return nullptr;
  }
  void notify(SDec* d) override { notified.push_back(d); }
  std::string toString() const override { return "scripted"; }

  std::function<SDec*()> next;
  int inits = 0;
  SDiveContext* contextAtInit = nullptr;
  std::vector<SDec*> notified;

 private:
  std::vector<SDec*> script_;
};

// Applies a value decision by fixing the variable at its minimum or maximum;
// a body may replace that.
class ValueExecutor final : public SExecutor {
 public:
  ValueExecutor(SModel& model, bool toMax) : model_(model), toMax_(toMax) {}
  void init() override { ++inits; }
  // Counts the call before looking at body, so replaced steps count too. The default step closes
  // the range from one side, for example setMin(10) on [0, 10] with toMax, and reports failure if
  // the model is then in conflict.
  bool execute(SDec& d) override {
    ++executions;
    if (body) return body(d);
    SIntegerVar* v = d.integerVar();
    if (toMax_) {
      v->setMin(v->getMax());
    } else {
      v->setMax(v->getMin());
    }
    return model_.conflict == nullptr;
  }

  std::function<bool(SDec&)> body;
  int inits = 0;
  int executions = 0;

 private:
  SModel& model_;
  bool toMax_;
};

// Reads the lower bound of the first term, which is the objective value only for a complete stored
// state, where both bounds agree. The model needs at least one objective term.
std::int64_t storedObjective(const SSolution& store) {
  return store.objectiveValues.integerRanges[store.objectiveValues.terms[0].slot].lo;
}

TEST(SDiveTest, RootConflictIsProvenOnlyOutsideLazyModeAndWithoutStop) {
  struct Case {
    bool lazy;
    bool stop;
    SDiveResult expected;
  };
  const Case cases[] = {
      {false, false, SDiveResult::rootConflict},
      {true, false, SDiveResult::noSolution},
      {false, true, SDiveResult::noSolution},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "lazy=" << c.lazy << " stop=" << c.stop);
    DiveModel m;
    ASSERT_EQ(m.model.conflict, nullptr);
    // The minimum 11 lies above the maximum 10, so the model is in conflict before the dive
    // starts; the flags raised below decide whether that counts as a proof.
    m.x->setMin(11);
    ASSERT_NE(m.model.conflict, nullptr);
    if (c.lazy) m.model.setFlag(SModel::kLazyMode);
    if (c.stop) m.model.stopRequested = 1;
    ScriptSelector selector({m.dx.get(), m.dy.get()});
    ValueExecutor executor(m.model, false);
    SSolution store(m.model);
    SDiveContext context{&m.model, nullptr, 0.5, 1};
    EXPECT_EQ(runDive(context, selector, executor, &store, false), c.expected);
    // Neither the selector nor the executor was touched; the gain of the
    // dive before is gone, since this one gained nothing.
    EXPECT_EQ(selector.inits, 0);
    EXPECT_EQ(executor.inits, 0);
    EXPECT_EQ(selector.contextAtInit, nullptr);
    EXPECT_EQ(context.gain, 0.0);
    EXPECT_FALSE(store.allFixed);
  }
}

TEST(SDiveTest, StopFlagEndsWithStoppedEvenWhenTheSelectorFinished) {
  // Stop raised while executing the last decision (the selector then has
  // nothing left), or the first one (the next execution fails).
  for (const bool onLast : {true, false}) {
    SCOPED_TRACE(onLast ? "stop on the last decision" : "stop on the first decision");
    DiveModel m;
    ScriptSelector selector({m.dx.get(), m.dy.get()});
    ValueExecutor executor(m.model, false);
    SIntegerVar* stopper = onLast ? static_cast<SIntegerVar*>(m.y) : m.x;
    executor.body = [&](SDec& d) {
      if (d.integerVar() == stopper) m.model.stopRequested = 1;
      d.integerVar()->setMax(d.integerVar()->getMin());
      return m.model.conflict == nullptr;
    };
    SSolution store(m.model);
    SDiveContext context{&m.model, nullptr, 0.0, 1};
    // With the stop on the last decision, both variables are fixed at 0 and select() answers null,
    // which against an empty store would be an improvement. The flag takes precedence, and the
    // state is not stored.
    EXPECT_EQ(runDive(context, selector, executor, &store, true), SDiveResult::stopped);
    EXPECT_FALSE(store.allFixed);
    EXPECT_EQ(selector.context, nullptr);
    EXPECT_EQ(executor.context, nullptr);
    m.model.stopRequested = 0;
  }
}

TEST(SDiveTest, FailedExecutionEndsWithNoSolutionAndLeavesTheStore) {
  DiveModel m;
  ScriptSelector selector({m.dx.get(), m.dy.get()});
  ValueExecutor executor(m.model, false);
  executor.body = [&](SDec& d) {
    // y is refused before its range is touched, so dy stays open while x is fixed at 3, and the
    // selector is notified of dx alone.
    if (d.integerVar() == m.y) return false;
    d.integerVar()->setMax(3);
    d.integerVar()->setMin(3);
    return true;
  };
  SSolution store(m.model);
  SDiveContext context{&m.model, nullptr, 7.0, 1};
  EXPECT_EQ(runDive(context, selector, executor, &store, true), SDiveResult::noSolution);
  EXPECT_EQ(context.gain, 0.0);
  EXPECT_FALSE(store.allFixed);
  EXPECT_TRUE(m.dx->isDone());
  EXPECT_FALSE(m.dy->isDone());
  ASSERT_EQ(selector.notified.size(), 1u);
  EXPECT_EQ(selector.notified[0], m.dx.get());
  EXPECT_EQ(selector.contextAtInit, &context);
  EXPECT_EQ(selector.context, nullptr);
  EXPECT_EQ(executor.context, nullptr);
}

TEST(SDiveTest, CompleteStateWithoutStoreImprovesWithGainOne) {
  DiveModel m;
  ScriptSelector selector({m.dx.get(), m.dy.get()});
  ValueExecutor executor(m.model, true);
  SDiveContext context{&m.model, nullptr, 0.0, 1};
  // With no store there is nothing to compare with, so a complete state counts as improved and the
  // gain is 1 rather than a difference.
  EXPECT_EQ(runDive(context, selector, executor, nullptr, true), SDiveResult::improved);
  EXPECT_EQ(context.gain, 1.0);
  EXPECT_EQ(m.z->getMin(), 20);
  EXPECT_EQ(m.z->getMax(), 20);
  EXPECT_EQ(selector.inits, 1);
  EXPECT_EQ(executor.inits, 1);
  EXPECT_EQ(executor.executions, 2);
  EXPECT_EQ(selector.notified.size(), 2u);
  EXPECT_TRUE(m.dx->isDone() && m.dy->isDone());
  // The cut took the complete state as its reference.
  EXPECT_EQ(m.model.objectiveCut->reference.unfixedCount, 0);
  EXPECT_EQ(m.model.objectiveCut->pending, 1);
}

TEST(SDiveTest, StoreComparisonGivesImprovedEquivalentAndTheGainOfTheFirstTerm) {
  // The three dives share the model, the store and the context. Each has to start from the open
  // ranges again: the first leaves x and y at 10, and the last could not set them to 2 and 3
  // otherwise.
  DiveModel m;
  SSolution store(m.model);
  SDiveContext context{&m.model, nullptr, 0.0, 1};
  {
    ScriptSelector selector({m.dx.get(), m.dy.get()});
    ValueExecutor high(m.model, true);
    EXPECT_EQ(runDive(context, selector, high, &store, true), SDiveResult::improved);
    EXPECT_EQ(context.gain, 1.0);  // the store was empty
    ASSERT_TRUE(store.allFixed);
    EXPECT_EQ(storedObjective(store), 20);
  }
  {
    ScriptSelector selector({m.dx.get(), m.dy.get()});
    ValueExecutor high(m.model, true);
    EXPECT_EQ(runDive(context, selector, high, &store, true), SDiveResult::equivalent);
    EXPECT_EQ(context.gain, 0.0);
    EXPECT_EQ(storedObjective(store), 20);
  }
  {
    // 2 + 3 beats 20 by 15.
    ScriptSelector selector({m.dx.get(), m.dy.get()});
    ValueExecutor mid(m.model, false);
    mid.body = [&](SDec& d) {
      const std::int64_t v = d.integerVar() == m.x ? 2 : 3;
      d.integerVar()->setMin(v);
      d.integerVar()->setMax(v);
      return m.model.conflict == nullptr;
    };
    EXPECT_EQ(runDive(context, selector, mid, &store, true), SDiveResult::improved);
    EXPECT_EQ(context.gain, 15.0);
    EXPECT_EQ(storedObjective(store), 5);
  }
}

TEST(SDiveTest, WithoutTheCutABetterStateIsEquivalentAndStillStored) {
  DiveModel m;
  SSolution store(m.model);
  SDiveContext context{&m.model, nullptr, 3.0, 1};
  ScriptSelector first({m.dx.get(), m.dy.get()});
  ValueExecutor high(m.model, true);
  ASSERT_EQ(runDive(context, first, high, &store, true), SDiveResult::improved);
  // The store holds 20 and the next dive reaches 0, yet with the cut off the gain is 0 instead of
  // 20. The store is overwritten all the same.
  context.cut = 0;
  ScriptSelector second({m.dx.get(), m.dy.get()});
  ValueExecutor low(m.model, false);
  EXPECT_EQ(runDive(context, second, low, &store, true), SDiveResult::equivalent);
  EXPECT_EQ(context.gain, 0.0);
  EXPECT_EQ(storedObjective(store), 0);
}

TEST(SDiveTest, SameDecisionTwiceWithoutChangeIsAnError) {
  DiveModel m;
  m.dx->index = 7;
  ScriptSelector selector({});
  // Hands out dx at each call, while the body below reports success without narrowing x. The first
  // handout is executed; at the second the dive finds nothing changed and throws before executing
  // it, hence the single execution.
  selector.next = [&] { return m.dx.get(); };
  ValueExecutor executor(m.model, false);
  executor.body = [](SDec&) { return true; };
  SDiveContext context{&m.model, nullptr, 0.0, 1};
  try {
    runDive(context, selector, executor, nullptr, true);
    FAIL() << "the dive did not end";
  } catch (const SError& e) {
    EXPECT_EQ(std::string(e.what()),
              "The scheduling search was handed decision d7 twice in a row without any change.");
  }
  EXPECT_EQ(executor.executions, 1);
  // The contexts are cleared on the way out through the exception too.
  EXPECT_EQ(selector.context, nullptr);
  EXPECT_EQ(executor.context, nullptr);
}

TEST(SDiveTest, SameDecisionAgainAfterAChangeIsAllowed) {
  // Bisection on x: the decision comes back while each execution halves x.
  DiveModel m;
  ScriptSelector selector({m.dx.get(), m.dy.get()});
  ValueExecutor executor(m.model, false);
  executor.body = [&](SDec& d) {
    SIntegerVar* v = d.integerVar();
    // The division rounds down, so the new maximum lies below the old one while the range holds
    // two values or more: [0, 1] gives 0 + 1 / 2 = 0. Each handout thus changes the variable, and
    // the repeat check does not throw.
    v->setMax(v->getMin() + (v->getMax() - v->getMin()) / 2);
    return m.model.conflict == nullptr;
  };
  SDiveContext context{&m.model, nullptr, 0.0, 1};
  EXPECT_EQ(runDive(context, selector, executor, nullptr, true), SDiveResult::improved);
  EXPECT_EQ(m.z->getMax(), 0);
  // 10 -> 5 -> 2 -> 1 -> 0 for each variable.
  EXPECT_EQ(executor.executions, 8);
}

TEST(SDiveTest, MessageShowsTheCompletionOfAFailedDive) {
  SModel model;
  SIntegerRangeVar* a = model.createIntegerVar(false, 0, 4);
  model.createIntegerVar(false, 0, 4);
  model.createIntegerVar(false, 0, 4);
  stest::openForPropagation(model);
  // One of the three variables is now fixed, which gives the 33.33% below.
  a->setMax(0);
  ScriptSelector selector({});
  SDiveContext context{&model, nullptr, 0.0, 1};
  // No search: the selector's text, then the completion for a failure; the
  // empty decision graph counts as complete.
  EXPECT_EQ(diveMessage(context, 3, selector), "scripted, completion: decisions=100.00% variables=33.33%");
  EXPECT_EQ(diveMessage(context, 1, selector), "scripted");
  EXPECT_EQ(diveMessage(context, 2, selector), "scripted");
}

class DiveTraceSink final : public TraceHandler {
 public:
  void write(const char* text, std::int32_t length) override { out.append(text, static_cast<std::size_t>(length)); }
  std::string out;
};

// Runs one dive of the given outcome with the scheduling channel at the
// verbosity and answers what the channel received.
std::string traceOfDive(int outcome, std::int32_t verbosity) {
  DiveModel m;
  DiveTraceSink sink;
  TraceContext traces;
  traces.channel(TraceChannel::Scheduling).verbosity = verbosity;
  traces.channel(TraceChannel::Scheduling).handler = &sink;
  SSolution store(m.model);
  SDiveContext context{&m.model, nullptr, 0.0, 1};
  // An equivalent result needs a stored solution of the same value, so a first dive fills the
  // store with 20. It runs before the trace context is installed, which keeps its line out of the
  // sink.
  if (outcome == 2) {
    ScriptSelector selector({m.dx.get(), m.dy.get()});
    ValueExecutor executor(m.model, true);
    runDive(context, selector, executor, &store, true);
  }
  ScriptSelector selector({m.dx.get(), m.dy.get()});
  ValueExecutor executor(m.model, true);
  // Refusing the first decision leaves x, y and z open, hence the 0.00% of variables expected for
  // this outcome.
  if (outcome == 3) executor.body = [](SDec&) { return false; };
  ScopedTraceContext scope(&traces);
  const SDiveResult result = runDive(context, selector, executor, &store, true);
  EXPECT_EQ(result, outcome == 1 ? SDiveResult::improved
                                 : outcome == 2 ? SDiveResult::equivalent : SDiveResult::noSolution);
  return sink.out;
}

TEST(SDiveTest, DiveLinesAppearFromTheirVerbosity) {
  struct Case {
    int outcome;
    std::int32_t quiet;
    std::int32_t loud;
  };
  // quiet is the highest verbosity at which the outcome writes nothing, and loud is one above it,
  // where the line appears: 5 for improved, 7 for equivalent, 8 for no solution.
  const Case cases[] = {{1, 4, 5}, {2, 6, 7}, {3, 7, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "outcome " << c.outcome);
    EXPECT_EQ(traceOfDive(c.outcome, c.quiet), "");
    const std::string line = traceOfDive(c.outcome, c.loud);
    if (c.outcome == 3) {
      EXPECT_EQ(line.rfind("<sched> scripted, completion: decisions=", 0), 0u) << line;
      EXPECT_NE(line.find("% variables=0.00%\n"), std::string::npos) << line;
    } else {
      EXPECT_EQ(line, "<sched> scripted\n");
    }
  }
  // The root state comes first from verbosity 20.
  EXPECT_EQ(traceOfDive(1, 19).find("STATE AT ITERATION ROOT"), std::string::npos);
  const std::string dump = traceOfDive(1, 20);
  EXPECT_EQ(dump.rfind("<sched> ---- STATE AT ITERATION ROOT\n", 0), 0u) << dump;
  EXPECT_NE(dump.find("<sched> scripted\n"), std::string::npos);
}

TEST(SDiveTest, MessageOfASearchStartsWithItsHeader) {
  DiveModel m;
  SSolution store(m.model);
  SObjectiveValues bounds(m.model);
  SSearchSettings settings;
  settings.taskIndex = 3;
  SSearchMaster master(m.model, nullptr, &store, &bounds, settings);
  // With a master the message starts with its header and names the outcome; with null, as in the
  // tests before, it starts with the selector's text.
  SDiveContext context{&m.model, &master, 0.0, 1};
  ScriptSelector selector({});
  // The header is read before and after the message and either may match, since it can change
  // between two calls.
  const std::string before = master.header();
  const std::string text = diveMessage(context, 2, selector);
  const std::string after = master.header();
  EXPECT_TRUE(text == before + " equivalent solution, scripted" || text == after + " equivalent solution, scripted")
      << text;
  EXPECT_EQ(text.rfind("#3 [", 0), 0u) << text;
  const std::string improved = diveMessage(context, 1, selector);
  EXPECT_NE(improved.find("]: solution improved, scripted"), std::string::npos) << improved;
  const std::string failed = diveMessage(context, 3, selector);
  EXPECT_NE(failed.find("]: no solution, scripted, completion: decisions="), std::string::npos) << failed;
}

TEST(SDiveTest, AspectNames) {
  const char* const expected[] = {"presence", "value", "start", "end", "length", "unknown", "", ""};
  // Codes 6 and 7 have no name and give an empty string, not null, which EXPECT_STREQ would tell
  // apart. int{code} prints a number where a std::uint8_t would come out as a character.
  for (std::uint8_t code = 0; code < 8; ++code) EXPECT_STREQ(varAspectName(code), expected[code]) << int{code};
}

}  // namespace sdive_test
}  // namespace vorlan::scheduling
