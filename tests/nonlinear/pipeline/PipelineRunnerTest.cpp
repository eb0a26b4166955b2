/*
 * Drives PipelineRunner through small graphs of stages and checks which stages run, in what order,
 * and how run() ends. A stage is a function returning a code: 0 leads to onSuccess, and another
 * code, a missing function or an exception leads to otherwise. The lambdas write the stages that
 * really ran into a list of calls, while Recorder keeps what the runner announced, so the two can
 * be compared. Links and callbacks are set before run(), which starts at the first stage added.
 */
#include "nonlinear/pipeline/PipelineRunner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorlan {
namespace pipeline_runner_test {

// Records what the runner tells its listeners; stops the runner at a given
// tick (0: never).
class Recorder final : public PipelineTickCallback, public PipelineLoggingCallback {
public:
  Recorder(PipelineRunner* runner, int stopAtTick) : runner_(runner), stopAtTick_(stopAtTick) {}
  void tick() override {
    ++ticks;
    // Asks again at each tick from stopAtTick_ on; a limit of 0 never touches runner_.
    if (stopAtTick_ > 0 && ticks >= stopAtTick_) runner_->requestStop();
  }
  void stageStarted(const std::string& name) override { events.push_back(name); }
  // The prefix keeps messages apart from stage names, since both share one list to preserve their
  // relative order.
  void message(const std::string& text) override { events.push_back("message: " + text); }

  int ticks = 0;
  std::vector<std::string> events;

private:
  PipelineRunner* runner_;
  int stopAtTick_;
};

// a -> (b on success, c otherwise); b -> d either way; c ends; d ends.
struct Diamond {
  // The stage functions capture this, so a Diamond must stay where it was built: a copy or move
  // would leave them writing to the old object's calls.
  explicit Diamond(std::uint16_t aResult, int stopAtTick = 0) : recorder(&runner, stopAtTick) {
    a = runner.addStage("a", [this, aResult] {
      calls.push_back("a");
      return aResult;
    });
    b = runner.addStage("b", [this] {
      calls.push_back("b");
      // A non-zero code takes b's otherwise link, which also leads to d, so the walk goes on.
      return std::uint16_t{1};
    });
    c = runner.addStage("c", [this] {
      calls.push_back("c");
      return std::uint16_t{0};
    });
    d = runner.addStage("d", [this] {
      calls.push_back("d");
      return std::uint16_t{0};
    });
    a->onSuccess = b;
    a->otherwise = c;
    b->onSuccess = d;
    b->otherwise = d;
    runner.addTickCallback(&recorder);
    runner.addLoggingCallback(&recorder);
  }
  // Declared before recorder, which is given its address, and so destroyed after it.
  PipelineRunner runner;
  Recorder recorder;
  PipelineStage* a;
  PipelineStage* b;
  PipelineStage* c;
  PipelineStage* d;
  std::vector<std::string> calls;
};

TEST(PipelineRunnerTest, FollowsTheLinkChosenByEachResult) {
  struct Case {
    std::uint16_t aResult;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {0, {"a", "b", "d"}},
      {1, {"a", "c"}},
      {2, {"a", "c"}},
      {7, {"a", "c"}},
  };
  for (const Case& k : cases) {
    Diamond g(k.aResult);
    EXPECT_EQ(g.runner.run(), kRunnerEnded) << "a returns " << k.aResult;
    EXPECT_EQ(g.calls, k.calls) << "a returns " << k.aResult;
    EXPECT_EQ(g.recorder.events, k.calls) << "a returns " << k.aResult;
    // One tick per stage: the path a, b, d gives 3 and the path a, c gives 2.
    EXPECT_EQ(g.recorder.ticks, static_cast<int>(k.calls.size()));
  }
}

TEST(PipelineRunnerTest, TheStopFlagEndsTheWalkBeforeTheNextStage) {
  // Stopped at the second tick: "a" ran, "b" is never announced.
  Diamond g(0, 2);
  EXPECT_EQ(g.runner.run(), kRunnerStopped);
  EXPECT_EQ(g.calls, std::vector<std::string>{"a"});
  EXPECT_EQ(g.recorder.events, std::vector<std::string>{"a"});
  EXPECT_TRUE(g.runner.stopRequested());

  Diamond before(0);
  // A flag raised before run() is not cleared by it, so not even the root runs.
  before.runner.requestStop();
  EXPECT_EQ(before.runner.run(), kRunnerStopped);
  EXPECT_TRUE(before.calls.empty());
}

// The stage returns 0 but has no onSuccess link, which is a normal end and not an error.
TEST(PipelineRunnerTest, AMissingSuccessorEndsTheRunWithZero) {
  PipelineRunner runner;
  int calls = 0;
  PipelineStage* only = runner.addStage("only", [&calls] {
    ++calls;
    return std::uint16_t{0};
  });
  EXPECT_EQ(runner.root(), only);
  EXPECT_EQ(runner.run(), kRunnerEnded);
  EXPECT_EQ(calls, 1);
}

TEST(PipelineRunnerTest, AStageWithoutFunctionTakesItsOtherLink) {
  PipelineRunner runner;
  std::vector<std::string> calls;
  // The empty braces give a stage with no function to call.
  PipelineStage* empty = runner.addStage("empty", {});
  PipelineStage* yes = runner.addStage("yes", [&calls] {
    calls.push_back("yes");
    return std::uint16_t{0};
  });
  PipelineStage* no = runner.addStage("no", [&calls] {
    calls.push_back("no");
    return std::uint16_t{0};
  });
  empty->onSuccess = yes;
  empty->otherwise = no;
  EXPECT_EQ(runner.run(), kRunnerEnded);
  EXPECT_EQ(calls, std::vector<std::string>{"no"});
}

TEST(PipelineRunnerTest, AThrowingStageFailsAndTheRunFallsBack) {
  PipelineRunner runner;
  Recorder recorder(&runner, 0);
  runner.addLoggingCallback(&recorder);
  std::vector<std::string> calls;
  // The return type is spelled out because a body that only throws would be deduced as returning
  // void.
  PipelineStage* bad = runner.addStage("bad", []() -> std::uint16_t { throw std::runtime_error("no factorization"); });
  PipelineStage* good = runner.addStage("good", [&calls] {
    calls.push_back("good");
    return std::uint16_t{0};
  });
  PipelineStage* fallback = runner.addStage("fallback", [&calls] {
    calls.push_back("fallback");
    return std::uint16_t{0};
  });
  bad->onSuccess = good;
  bad->otherwise = fallback;
  EXPECT_EQ(runner.run(), kRunnerEnded);
  EXPECT_EQ(calls, std::vector<std::string>{"fallback"});
  // The stage is announced before its function is called, so its name precedes the failure message
  // that carries the exception's text.
  const std::vector<std::string> events = {"bad", "message: Stage \"bad\" failed: no factorization", "fallback"};
  EXPECT_EQ(recorder.events, events);
}

TEST(PipelineRunnerTest, RemovedCallbacksHearNothing) {
  Diamond g(0);
  g.runner.removeTickCallback(&g.recorder);
  g.runner.removeLoggingCallback(&g.recorder);
  EXPECT_EQ(g.runner.run(), kRunnerEnded);
  EXPECT_EQ(g.recorder.ticks, 0);
  EXPECT_TRUE(g.recorder.events.empty());
  // Removing the listeners silences the reports only: a, b and d still run.
  EXPECT_EQ(g.calls.size(), 3u);
}

}  // namespace pipeline_runner_test
}  // namespace vorlan
