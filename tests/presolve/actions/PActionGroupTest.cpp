/*
 * Checks how a preprocessor's action groups run: how steps are counted, how progress advances,
 * what is traced and what an exception leaves behind. Each test builds a Fixture, emplaces small
 * actions into the top group or into a sub-group made by addGroup, and runs the top group with an
 * ActionProgress. The actions report through data the test owns: a journal, a run counter, or the
 * static counters of a state that the sub-group builds for its run. Trace output is gathered in a
 * TextHandler, which sees text only while a ScopedTraceContext is installed.
 */
#include "presolve/actions/PAction.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/ActionProgress.h"
#include "core/TraceContext.h"
#include "model/BModel.h"
#include "presolve/Preprocessor.h"
#include "presolve/actions/linearizations/LinearizationState.h"

namespace vorlan {
namespace p_action_group_test {

class TextHandler final : public TraceHandler {
public:
  // The length is passed on explicitly, so the text need not end with a null character. The
  // parameter hides the member of the same name, hence this->text.
  void write(const char* text, std::int32_t length) override { this->text.append(text, static_cast<std::size_t>(length)); }
  std::string text;
};

// Appends its name and the graph's node count to a shared journal.
class JournalAction final : public PAction<void> {
public:
  // The group supplies the graph itself; emplace passes only the arguments after it. The journal
  // is kept by reference and must outlive the action's runs.
  JournalAction(PDag& dag, std::string name, std::vector<std::string>& journal)
      : dag_(dag), name_(std::move(name)), journal_(journal) {}
  void run() override { journal_.push_back(name_ + " " + std::to_string(dag_.nodeCount())); }
  std::string name() const override { return name_; }

private:
  PDag& dag_;
  std::string name_;
  std::vector<std::string>& journal_;
};

// A state of a sub-group: counts how many were built and are alive.
struct CountingState {
  // The counters are static and so shared by the tests of this binary: a test that checks built
  // must reset it first, while alive returns to 0 by itself once the states are destroyed.
  static inline int built = 0;
  static inline int alive = 0;
  explicit CountingState(Preprocessor&) {
    ++built;
    ++alive;
  }
  ~CountingState() { --alive; }
  std::vector<std::string> seen;
};

class CalculatorAction final : public PAction<CountingState> {
public:
  CalculatorAction(PDag&, std::string name, bool fail) : name_(std::move(name)), fail_(fail) {}
  void run(CountingState& state) override {
    // The throw comes before the journal entry, so a failing action leaves no name in seen.
    if (fail_) throw std::runtime_error(name_ + " failed");
    state.seen.push_back(name_);
  }
  std::string name() const override { return name_; }

private:
  std::string name_;
  bool fail_;
};

// Not a PAction: run with the state, without a virtual table.
class Reformulator {
public:
  Reformulator(PDag&, int& runs) : runs_(runs) {}
  void run(LinearizationState&) { ++runs_; }
  std::string name() const { return "Reformulator"; }

private:
  int& runs_;
};

struct Fixture {
  // The model comes before the preprocessor because members are initialized in declaration order
  // and the preprocessor is constructed from it.
  BModel model;
  Preprocessor preprocessor{model};
  std::vector<std::string> journal;
};

TEST(PActionGroupTest, AnEmptyGroupHasNoStepAndWritesNothing) {
  Fixture f;
  TextHandler handler;
  TraceContext context;
  // Verbosity 10 lies above level 2, where announcements start, so an empty text means the group
  // had nothing to announce rather than that tracing was off.
  context.channel(TraceChannel::Preprocessing) = {10, &handler};
  ScopedTraceContext installed(&context);
  ActionProgress progress;
  EXPECT_EQ(f.preprocessor.actions().nbSteps(), 0u);
  f.preprocessor.actions().run(progress, nullptr);
  EXPECT_EQ(handler.text, "");
  EXPECT_EQ(progress.done, 0u);
}

TEST(PActionGroupTest, StepsCountSimpleActionsAndAdvanceOncePerAction) {
  Fixture f;
  PActionGroup<void, void>& top = f.preprocessor.actions();
  top.emplace<JournalAction>(std::string("First"), f.journal);
  auto& group = f.preprocessor.addGroup<CountingState>("BoundsCalculator");
  for (const char* name : {"A", "B", "C"}) group.emplace<CalculatorAction>(std::string(name), false);
  top.emplace<JournalAction>(std::string("Last"), f.journal);
  // The sub-group counts through its actions and adds no step of its own: 1 + 3 + 1 = 5.
  EXPECT_EQ(top.nbSteps(), 5u);
  EXPECT_EQ(group.nbSteps(), 3u);
  EXPECT_EQ(group.name(), "BoundsCalculator");

  ActionProgress progress;
  progress.total = 5;
  std::vector<std::uint64_t> seen;
  // Records done at each call, so the list shows both the number of advances and their values.
  progress.callbacks.push_back([&](ActionProgress& record) { seen.push_back(record.done); });
  CountingState::built = 0;
  top.run(progress, nullptr);
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));
  // The model is empty, so each journal entry ends with a node count of 0.
  EXPECT_EQ(f.journal, (std::vector<std::string>{"First 0", "Last 0"}));
  EXPECT_EQ(CountingState::built, 1);
  EXPECT_EQ(CountingState::alive, 0);
  top.run(progress, nullptr);  // a group runs again with a fresh state
  EXPECT_EQ(CountingState::built, 2);
  // A run adds to the progress it is given and does not reset it: 5 steps from the first run and 5
  // from the second, past the total of 5.
  EXPECT_EQ(progress.done, 10u);
}

TEST(PActionGroupTest, ActionsAreAnnouncedFromLevelTwoWithTheirGroup) {
  struct Case {
    std::int32_t verbosity;
    std::string executing;
  };
  const Case cases[] = {
      {1, ""},
      {2,
       "--- Executing DuplicatesRemover ---\n"
       "--- Executing BoundsCalculator ---\n"
       "--- Executing BoundsCalculator/RefineBoundsCalculator ---\n"
       "--- Executing Linearization ---\n"
       "--- Executing Linearization/Reformulator ---\n"},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.preprocessor.actions().emplace<JournalAction>(std::string("DuplicatesRemover"), f.journal);
    f.preprocessor.addGroup<CountingState>("BoundsCalculator")
        .emplace<CalculatorAction>(std::string("RefineBoundsCalculator"), false);
    int runs = 0;
    f.preprocessor.addGroup<LinearizationState>("Linearization").emplace<Reformulator>(runs);
    TextHandler handler;
    TraceContext context;
    context.channel(TraceChannel::Preprocessing) = {c.verbosity, &handler};
    ScopedTraceContext installed(&context);
    ActionProgress progress;
    f.preprocessor.actions().run(progress, nullptr);
    // The action runs at both levels; the verbosity changes only what is written.
    EXPECT_EQ(runs, 1);
    std::string executing;
    // Cuts out each announcement from its dashes to its newline, which drops the channel prefix
    // and the graph summaries so that the rest can be compared as one string.
    for (std::size_t at = 0; (at = handler.text.find("--- Executing", at)) != std::string::npos;) {
      const std::size_t end = handler.text.find('\n', at);
      executing += handler.text.substr(at, end + 1 - at);
      at = end;
    }
    EXPECT_EQ(executing, c.executing) << "verbosity " << c.verbosity;
    if (c.verbosity == 2) {
      // An empty line before each announcement, the graph summary after
      // each action.
      EXPECT_NE(handler.text.find("<pp...> \n<pp...> --- Executing DuplicatesRemover ---\n"), std::string::npos);
      EXPECT_NE(handler.text.find("--- Executing DuplicatesRemover ---\n<pp...> \n<pp...> 0 nodes, 0 operands"),
                std::string::npos);
    }
  }
}

TEST(PActionGroupTest, AnExceptionLeavesTheProgressAndDestroysTheState) {
  Fixture f;
  auto& group = f.preprocessor.addGroup<CountingState>("BoundsCalculator");
  group.emplace<CalculatorAction>(std::string("A"), false);
  group.emplace<CalculatorAction>(std::string("B"), true);
  group.emplace<CalculatorAction>(std::string("C"), false);
  ActionProgress progress;
  try {
    f.preprocessor.actions().run(progress, nullptr);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "B failed");
  }
  // A has advanced the progress to 1; B throws before its own step is counted, and C adds none.
  EXPECT_EQ(progress.done, 1u);
  // Unwinding destroys the state of the interrupted group too.
  EXPECT_EQ(CountingState::alive, 0);
}

}  // namespace
}  // namespace vorlan
