// The solver that solves on the local machine.
//
// Besides what every solver holds (BSolver), the local solver owns what a
// solve needs: the environments of the engines that the close built, the
// message bus over which its tasks exchange bounds and solutions, the task
// group that runs them, the tasks and monitors of the current solve, and the
// hook that hands the solver's logging set-up to the group's worker threads.
// Its statistics read the tasks and the task group (BStatistics through
// StatisticsSource).
//
// Life cycle of the solve objects: the environments are built by `close`;
// the tasks, the monitors and the task group are created by a solve,
// replacing those of an earlier one; `open` deletes them all. The message
// bus lives as long as the solver, its client queues as long as the solve
// objects.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/ConfigFile.h"  // complete for the constructor's default argument
#include "core/SetUpInterrupt.h"
#include "core/Stopwatch.h"
#include "solver/BSolver.h"
#include "solver/reports/BStatistics.h"

namespace vorlan {

struct ActionProgress;
class BDualBounds;
struct ResidualDomain;
class BSolutionSynchronizer;
struct ConversionRequest;
class Environment;
class MessageBus;
class ModelPreprocessor;
class SolverTask;
class Task;
class TaskGroup;
class TaskMonitor;

// The thread budget of one solve.
struct ThreadBudget {
  std::uint32_t threads = 1;
  std::uint32_t tasks = 1;
};

// Invariants: bus_ is never null and holds the solver's reducers;
// traceConfigurator_ is never null; statistics() is the BStatistics built
// for this solver.
class BCorvane final : public BSolver, private StatisticsSource {
public:
  // The part, in percent, of the progress of model preprocessing that the
  // warnings pass takes when it runs.
  static constexpr std::uint32_t kDefaultWarningsShare = 10;

  // Takes the configuration (may be null) and a model to copy (null: a new
  // empty model). The new solver is in state Modeling with no solve object.
  explicit BCorvane(std::unique_ptr<ConfigFile> configuration = nullptr, const BModel* modelToCopy = nullptr);
  // Deletes the monitors, the tasks, the environments, the thread hooks,
  // the task group, the synchronizer and the message bus, in this order,
  // then the base.
  ~BCorvane() override;

  // Closes the model and preprocesses it: stores Stopped, builds the
  // environments, runs the warnings pass and the preprocessing loop, and
  // leaves the merged dual bounds in the best solution. On failure the
  // previous state and trace context come back and, when the model was
  // open, the environments go and the model is open again, so that the host
  // can fix it and close again.
  void close() override;
  // Deletes every monitor, every task, every environment, the
  // synchronizer, the task group and every client queue of the bus (the
  // reducers stay), reopens the model and stores Modeling. The best
  // solution and the statistics stay.
  void open() override;
  // Runs one search on the closed model in the calling thread and returns
  // when it is over, the state and the thread's trace context as they were:
  // fires the SolveStarted callbacks, warns about unknown parameters and
  // doubtful phases, creates the tasks of the environments within the
  // thread budget, runs them in a new task group under the monitors of a
  // normal solve, prints the header and the final report, and fires the
  // SolveEnded callbacks, also when a step failed (the failure then
  // propagates; an error of those callbacks is dropped in its favour). The
  // tasks, monitors, task group and synchronizer stay until the next solve
  // or `open`.
  void solve() override;
  // Asks the running search to end and returns at once: raises the task
  // group's stop flag when there is a group. A stop that comes while a solve
  // is under way (Running or Paused) is also kept for that solve, so that it
  // is not lost when the solve's own group does not run yet: the group picks
  // it up as its first task thread starts. A stop during a close ends its
  // preprocessing actions early (they keep sound bounds). Any thread; takes
  // no lock.
  void stop() override;
  // Replaces the inconsistency core as "iisLevel" says: 0 the fast search,
  // 1 the fast search then, when it found nothing, the deep analysis, 2
  // the deep analysis alone, 3 and more nothing. A stop, and for the deep
  // analysis "timeLimit" (counted from this call), ends it early with the
  // smallest inconsistent set found, which is then not proven irreducible.
  void computeInconsistency() override;

  // --- inconsistency cores (BCorvaneInconsistency.cpp) ---
  // The deep analysis's view of one subset of the constraints and
  // objectives: whether a private solver proves it inconsistent.
  class IisProperty;
  // Runs the registered inconsistency search over the whole model in a
  // task group of its own and makes its causes the core; prints the
  // verdict.
  void fastInconsistencyCore();
  // Searches a minimal inconsistent subset of the constraints and
  // objectives, each subset checked by a private solver over a copy of the
  // model; makes it the core and prints the verdict.
  void deepInconsistencyCore();
  // "Empty inconsistency core." or the count followed by " causes in
  // inconsistency core: ", then one line per cause "  expression #<i>: "
  // with "constraint " or "objective " and the expression's text.
  static std::string inconsistencyCoreText(const InconsistencyRecord& core);
  // Replaces the monitors with those of an inconsistency probe, a bounds
  // monitor and a solution-box monitor, registered with the task group.
  void addProbeMonitors();

  // --- close and preprocessing (BCorvaneClose.cpp) ---
  // Appends one environment per engine whose parameter is at least 1, in
  // the engines' fixed order.
  void buildEnvironments();
  // The warnings pass over a copy of `preprocessor`'s graph.
  void warningsPass(ModelPreprocessor& preprocessor);
  // The preprocessing loop: the common step, then one step per environment;
  // stores the merged dual bounds into the best solution.
  void runPreprocessing(ModelPreprocessor& preprocessor, bool report, const ConversionRequest& request);
  // The common presolve left the decisions `domains`: the model's best of
  // their points, when it accepts one, becomes the best solution and its
  // values `proved` (BCorvaneClose.cpp says when the points are searched).
  void searchResidualPoints(const std::vector<ResidualDomain>& domains, bool wide, BDualBounds& proved);
  void addCommonActions(ModelPreprocessor& preprocessor);
  void addWarningsActions(ModelPreprocessor& preprocessor);
  std::vector<std::unique_ptr<Environment>>& environments() noexcept { return environments_; }

  // --- solve road (BCorvaneSolve.cpp) ---
  // The worker threads and the task budget of a solve, from
  // "taskAllocationStrategy", "nbThreads", "nbTasks", "minNbThreads", the
  // core count and the applicable environments. Under the fixed strategy
  // (0) it warns when fewer threads than "minNbThreads" are asked for or
  // available.
  ThreadBudget computeThreads();
  // Reports the phase "Initialize solver": deletes the previous tasks, has
  // the environments create this solve's tasks within the budget, and
  // installs a new task group running them, wired to the synchronizer.
  // Precondition: the solve's synchronizer exists.
  void initializeSolver();
  // Appends the monitors of a normal solve after the time-tick monitors
  // that followTimeTicks made (22 in all) and registers them, in order,
  // with the task group.
  void addMonitors();
  // Reports the phase "Push initial solution": hands the best solution to
  // every task; says whether the host gave a complete or partial one.
  void pushInitialSolution();
  // When no environment applies, says so on the log at level 1 with each
  // engine's refusal: the solve then ends at once.
  void reportRefusals(ConsoleLogger& log);
  // Warns once per name a host asked for that is no parameter.
  void warnUnknownParameters();
  // Throws ApiError for an enabled phase optimizing an objective the model
  // does not have; warns about limits that can never apply, objectives that
  // go backwards, runs of phases on one objective and unused objectives.
  void checkPhases();
  // When "dumpFile" was set to a file name, saves the environment there
  // (saveEnvironment) before the search starts; its failure ends the solve.
  void dumpModel();
  // At "verbosity" 2, when checks of published solutions were abandoned
  // after the stop, one line with the counts of checked and abandoned ones.
  void reportAbandonedChecks(ConsoleLogger& log);
  // With "finalCheckEnabled", recomputes the best solution and reports
  // every claim that does not hold.
  void finalCheck();
  // The physical processor cores the thread budget counts; 0 (the default)
  // stands for those of the machine.
  void setCoreCount(std::uint32_t cores) noexcept { coreCount_ = cores; }
  std::uint32_t coreCount() const;
  // Null until a solve creates one.
  BSolutionSynchronizer* synchronizer() const noexcept { return synchronizer_.get(); }

  MessageBus& messageBus() noexcept { return *bus_; }
  BStatistics& stats() noexcept { return static_cast<BStatistics&>(*statistics()); }
  // Null until a solve installs one.
  TaskGroup* taskGroup() const noexcept { return taskGroup_.load().get(); }
  // Replaces the task group. Called by a solve before its group runs, on the
  // solving thread; the previous group is deleted once a concurrent `stop`
  // that still reaches it has returned.
  void installTaskGroup(std::unique_ptr<TaskGroup> group);
  std::vector<std::unique_ptr<SolverTask>>& tasks() noexcept { return tasks_; }
  std::vector<std::unique_ptr<TaskMonitor>>& monitors() noexcept { return monitors_; }
  TraceConfigurator& traceConfigurator() noexcept { return *traceConfigurator_; }
  std::uint32_t warningsShare() const noexcept { return warningsShare_; }
  // What the set-up of the current solve's tasks polls: raised by a stop
  // that came during the solve and once the solve's time limit, counted
  // from the start of the solve, has passed. Never raised outside a solve.
  const SetUpInterrupt& setUpInterrupt() const noexcept { return setUpInterrupt_; }

private:
  class StopRelay;
  class SetUpTicks;

  void taskStatistics(std::vector<BAttributes*>& containers) const override;
  std::int32_t runningTime() const override;
  void deleteSolveObjects() noexcept;
  // Steps of `solve` between the SolveStarted and SolveEnded callbacks.
  void runSolveSteps();
  // Records the start of the solve and arms the set-up interrupt, whose
  // heartbeat fires the host's time ticks once followTimeTicks has made the
  // time-tick monitors.
  void startSolveClock();
  // Replaces the monitors with the time-tick monitors alone, which the
  // set-up's heartbeat follows until the group runs; addMonitors adds the
  // others after them.
  void followTimeTicks();
  // The heartbeat fires nothing more: the group keeps the ticks from here.
  void unfollowTimeTicks() noexcept;
  // Between followTimeTicks and unfollowTimeTicks: the tasks are being set
  // up and no group runs. Any thread.
  bool settingUp() const noexcept;
  // Whole seconds since the start of the current or last solve.
  std::int32_t solveSeconds() const noexcept;
  // Hands a stop kept by `stop` to the running group; on a task thread.
  void relayKeptStop() noexcept;

  // Declared in construction order; destroyed in reverse.
  std::unique_ptr<MessageBus> bus_;
  // A client of the bus: goes before it.
  std::unique_ptr<BSolutionSynchronizer> synchronizer_;
  // Atomic: `stop` reads it from any thread while a solve may replace it.
  std::atomic<std::shared_ptr<TaskGroup>> taskGroup_;
  std::unique_ptr<TraceConfigurator> traceConfigurator_;
  // Registered with every task group of a solve; created by the first one.
  std::unique_ptr<ThreadCallback> stopRelay_;
  // The heartbeat of the set-up interrupt (a SetUpTicks); created by the
  // first solve.
  std::unique_ptr<SetUpHeartbeat> setUpTicks_;
  // A stop that came while the current solve was under way.
  std::atomic<bool> stopKept_{false};
  // When the current or last solve started: its time limit and running time
  // count from there, set-up included.
  SteadyTimePoint solveStart_{};
  SetUpInterrupt setUpInterrupt_;
  // Raised by every `stop`, cleared when a close starts; its preprocessors
  // read it.
  std::atomic<bool> closeStop_{false};
  // Raised by every `stop`, cleared when an inconsistency computation
  // starts; its searches and the preprocessors of its probes read it.
  std::atomic<bool> inconsistencyStop_{false};
  // The group of the running fast inconsistency search, which `stop`
  // reaches; null outside it.
  std::atomic<std::shared_ptr<TaskGroup>> inconsistencyGroup_;
  // Runs from the start of the last inconsistency computation.
  Stopwatch inconsistencyClock_;
  std::uint32_t coreCount_ = 0;
  std::vector<std::unique_ptr<Environment>> environments_;
  // The switch name of the engine of each environment, in their order.
  std::vector<std::string_view> environmentEngines_;
  std::vector<std::unique_ptr<SolverTask>> tasks_;
  std::vector<std::unique_ptr<TaskMonitor>> monitors_;
  std::uint32_t warningsShare_ = kDefaultWarningsShare;
};

}  // namespace vorlan
