/*
 * Checks that a cluster monitor narrows its base monitor to some of a group's tasks. The first
 * test skips the run: it starts one monitor for local search and one for nonlinear tasks by hand,
 * then asks both for a token for four kinds of task. The second runs a real group, where a
 * nonlinear task triggers a display while another task keeps yielding beside it. The display
 * counter of the nonlinear task is shared between the two scripts, since the other task waits on
 * it before it ends.
 */
#include "solver/monitors/ClusterMonitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "solver/attributes/BMapAttributes.h"
#include "solver/actions/DisplayableAction.h"
#include "solver/tasks/LsTask.h"
#include "solver/MonitorTestSupport.h"
#include "solver/tasks/NlpTask.h"
#include "solver/tasks/TaskContext.h"
#include "solver/tasks/TaskGroup.h"
#include "solver/monitors/DisplayMonitor.h"
#include "solver/monitors/TickMonitors.h"

namespace vorlan {
namespace cluster_monitor_test {

using namespace monitortest;

// A task of the nonlinear kind that displays itself; its search is the
// test's script.
class DisplayingNlpTask final : public NlpTask, public DisplayableAction {
public:
  using Script = std::function<void(DisplayingNlpTask&)>;

  // Without a script the task does nothing when run, which is enough where it only has to exist so
  // that a token can be asked for it.
  DisplayingNlpTask(MonitorFixture& fixture, Script script = {})
      : NlpTask(fixture.solver, fixture.bus), stats_(nullptr), script_(std::move(script)) {}

  void run() override {
    if (script_) script_(*this);
  }
  void stop() override {}
  void receiveInitialSolution(BSolution&) override {}
  void receiveSolution(const BDecisions&, const BPrimalBounds&) override {}
  void publishSolution() override {}
  BAttributes& statistics() override { return stats_; }
  void display() override { ++displays; }

  // Atomic because the other task's script polls it while the group may be counting a display.
  std::atomic<int> displays{0};

private:
  BMapAttributes stats_;
  Script script_;
};

// One value per task object built below; the expected results are lists of these.
enum class Kind { LsWithRepair, LsWithoutRepair, Nlp, Plain };

// Which tasks receive a token from a cluster monitor: those of its type that
// its predicate accepts, and only while the base monitor is active.
TEST(ClusterMonitorTest, TokensGoToTheClusterWhileTheBaseIsActive) {
  struct Case {
    const char* name;
    bool display;  // else time ticks
    bool active;   // verbosity above 0, or a time-tick callback registered
    bool lsWithRepair;  // the LsTask cluster's predicate; the NlpTask cluster takes all
    std::vector<Kind> withToken;
  };
  // Rows with an inactive base expect an empty list even though the predicate would accept a task.
  // The row without floats repair swaps which local search task is accepted and leaves the
  // nonlinear one in.
  const std::vector<Case> cases = {
      {"display, local search with floats repair", true, true, true, {Kind::LsWithRepair, Kind::Nlp}},
      {"display, local search without floats repair", true, true, false, {Kind::LsWithoutRepair, Kind::Nlp}},
      {"display at verbosity 0", true, false, true, {}},
      {"ticks, local search with floats repair", false, true, true, {Kind::LsWithRepair, Kind::Nlp}},
      {"ticks without a time-tick callback", false, false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MonitorFixture f;
    ScriptedClock clock;
    CallbackRecorder recorder(clock);
    // Has to come before onStart below, so that the callback is already registered when the
    // monitors start.
    if (!c.display && c.active) recorder.add(f.solver, VnCallbackType::TimeTicked);
    if (c.display && !c.active) f.solver.parameters().setInt("verbosity", 0);
    const bool repair = c.lsWithRepair;
    const auto predicate = [repair](const LsTask& task) { return task.hasFloatsRepairer() == repair; };
    std::unique_ptr<TaskMonitor> ls;
    std::unique_ptr<TaskMonitor> nlp;
    if (c.display) {
      ls = std::make_unique<ClusterMonitor<DisplayMonitor, LsTask>>(f.solver, predicate);
      nlp = std::make_unique<ClusterMonitor<DisplayMonitor, NlpTask>>(f.solver);
    } else {
      ls = std::make_unique<ClusterMonitor<TimeTickMonitor, LsTask>>(f.solver, predicate);
      nlp = std::make_unique<ClusterMonitor<TimeTickMonitor, NlpTask>>(f.solver);
    }
    TaskGroup group(1, SchedulerKind::TickSlices, 10);
    // The group never runs here, so the monitors are started by hand before a token is asked for.
    ls->onStart(group);
    nlp->onStart(group);
    ScriptedLsTask withRepair(f, true);
    ScriptedLsTask withoutRepair(f, false);
    DisplayingNlpTask nonlinear(f);
    PlainTask plain;
    // Same order as the kinds in the expected lists, because the vectors are compared element by
    // element.
    const std::vector<std::pair<Kind, Task*>> tasks = {{Kind::LsWithRepair, &withRepair},
                                                       {Kind::LsWithoutRepair, &withoutRepair},
                                                       {Kind::Nlp, &nonlinear},
                                                       {Kind::Plain, &plain}};
    std::vector<Kind> withToken;
    for (const auto& [kind, task] : tasks) {
      TaskContext context(group, *task, SchedulerKind::TickSlices);
      // One token from either monitor is enough. The plain task is of neither type, so it must be
      // refused by both.
      if (ls->makeToken(context) != nullptr || nlp->makeToken(context) != nullptr) withToken.push_back(kind);
    }
    EXPECT_EQ(withToken, c.withToken);
  }
}

// A cluster's display shows and asks only its own tasks; the others run on
// without stopping at its synchronisation point.
TEST(ClusterMonitorTest, OnlyTheClusterTakesPartInTheBaseMonitor) {
  MonitorFixture f;
  ClusterMonitor<DisplayMonitor, NlpTask> display(f.solver);
  TaskGroup group(2, SchedulerKind::TickSlices, 10, f.clock.source());
  // Moving the clock to 1 s makes the display due, and the yield is where the task stops for it.
  DisplayingNlpTask nonlinear(f, [&f](DisplayingNlpTask& task) {
    f.clock.set(1);
    task.yield();
  });
  MonitoredTask other([&nonlinear](MonitoredTask& task) {
    // Alive until the display happened: a finished task would take part.
    const auto deadline = std::chrono::steady_clock::now() + kTimeout / 2;
    // The wait is bounded by half of kTimeout, so a display that doesn't come ends in an exception
    // rather than an endless loop.
    while (nonlinear.displays == 0) {
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("no display happened");
      task.yield();
    }
  });
  group.addTask(nonlinear);
  group.addTask(other);
  group.addMonitor(display);

  runGroup(group);

  EXPECT_EQ(nonlinear.displays, 1);
  // This task yielded throughout and can count displays, so 0 shows that it was left out and not
  // merely missed.
  EXPECT_EQ(other.displays, 0);
  EXPECT_EQ(f.log.joined(), "[  1 sec,       0 itr]: No feasible solution found (infeas = 1)\n");
}

}  // namespace
}  // namespace vorlan
