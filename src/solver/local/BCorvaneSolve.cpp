// The solve road of the local solver: from the checks of the settings to the
// final report, around one run of the task group.
//
// A solve owns nothing beyond its own run: every object it creates (tasks,
// monitors, task group, synchronizer) replaces the one of the previous solve
// and stays in the solver afterwards, so that the statistics and the best
// solution remain readable until the next solve or `open`.
//
// Stopping: `stop` may come from any thread at any moment. While the solve
// starts up there is no group to stop yet, or only the previous one, and a
// group clears its stop flag when its run begins; a stop seen during the
// solve is therefore also kept on the solver (BCorvane.cpp) and handed to
// the new group by a thread hook when its first task thread starts, which is
// after that clearing. Before that, the set-up of the tasks polls the kept
// stop and the time limit (setUpInterrupt), which counts from the start of
// the solve like the group's clock: a large model's set-up does not run past
// either.
#include "solver/local/BCorvane.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "core/ActionProgress.h"
#include "core/ConsoleLogger.h"
#include "core/Errors.h"
#include "core/TraceContext.h"
#include "model/BExpressionData.h"
#include "model/BModel.h"
#include "model/BSolution.h"
#include "model/Operator.h"
#include "solver/parameters/BParameters.h"
#include "solver/local/BPhase.h"
#include "solver/reports/BSolutionSynchronizer.h"
#include "solver/tasks/BbTask.h"
#include "solver/Environment.h"
#include "solver/tasks/LsTask.h"
#include "solver/messaging/MessageBus.h"
#include "solver/tasks/MinlpTask.h"
#include "solver/tasks/NlpTask.h"
#include "solver/local/PhaseProgress.h"
#include "solver/tasks/SchedulingTask.h"
#include "solver/tasks/SolverTask.h"
#include "solver/tasks/TaskGroup.h"
#include "solver/tasks/VrpTask.h"
#include "solver/monitors/ClusterMonitor.h"
#include "solver/monitors/DisplayMonitor.h"
#include "solver/monitors/GapThresholdsMonitor.h"
#include "solver/monitors/LimitMonitors.h"
#include "solver/monitors/PhaseMonitors.h"
#include "solver/monitors/SolutionBoxMonitor.h"
#include "solver/monitors/SynchroMonitor.h"
#include "solver/monitors/TickMonitors.h"

namespace vorlan {

// Runs on every task thread of a solve's group as it starts.
class BCorvane::StopRelay final : public ThreadCallback {
public:
  explicit StopRelay(BCorvane& solver) noexcept : solver_(solver) {}
  void onThreadStart() override { solver_.relayKeptStop(); }
  void onThreadEnd() override {}

private:
  BCorvane& solver_;
};

// The heartbeat of a solve's set-up: fires the host's time ticks that come
// due before the group runs, through the first time-tick monitor of the
// solve. The registrations keep their last tick, so the group's monitors go
// on from there with the same period. A callback of such a tick sees the
// statistics of the tasks built so far only.
class BCorvane::SetUpTicks final : public SetUpHeartbeat {
public:
  explicit SetUpTicks(const BCorvane& solver) noexcept : solver_(solver) {}
  void follow(TimeTickMonitor* monitor) noexcept { monitor_.store(monitor); }
  bool following() const noexcept { return monitor_.load() != nullptr; }
  void beat() override {
    TimeTickMonitor* monitor = monitor_.load();
    if (monitor == nullptr || !monitor->enabled()) return;
    const std::int32_t seconds = solver_.solveSeconds();
    // The tick at 0 stays the group's first synchronisation, which every
    // task has joined: a set-up shorter than a second ticks as it did.
    if (seconds >= 1 && seconds >= monitor->nextTick()) monitor->fireDue(seconds);
  }

private:
  const BCorvane& solver_;
  // Atomic: the statistics may read `following` from another thread.
  std::atomic<TimeTickMonitor*> monitor_{nullptr};
};

namespace {

constexpr const char* kInitializeSolver = "Initialize solver";
constexpr const char* kPushInitialSolution = "Push initial solution";
constexpr std::int32_t kNoTimeLimit = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kNoIterationLimit = std::numeric_limits<std::int64_t>::max();

// The distinct (package, core) pairs of the processor topology; the logical
// processors when the topology cannot be read; at least 1.
std::uint32_t machinePhysicalCores() {
  namespace fs = std::filesystem;
  std::set<std::pair<long, long>> cores;
  std::error_code error;
  for (fs::directory_iterator it("/sys/devices/system/cpu", error); !error && it != fs::directory_iterator();
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= 3 || name.compare(0, 3, "cpu") != 0) continue;
    if (name.find_first_not_of("0123456789", 3) != std::string::npos) continue;
    long package = -1;
    long core = -1;
    std::ifstream(it->path() / "topology" / "physical_package_id") >> package;
    std::ifstream(it->path() / "topology" / "core_id") >> core;
    if (package >= 0 && core >= 0) cores.emplace(package, core);
  }
  if (!cores.empty()) return static_cast<std::uint32_t>(cores.size());
  return std::max(1u, std::thread::hardware_concurrency());
}

// A root progress record whose every change is a progress event of `phase`.
void reportProgressOf(ActionProgress& record, ConsoleLogger& log, const char* phase) {
  record.callbacks.push_back([&log, phase](ActionProgress& r) {
    sendProgress(log, ProgressRecord::kUpdate, phase, std::round(r.completion() * 100.0));
  });
}

// The pre-solve check of every expression that keeps data (external
// functions check the host's evaluation points), in index order.
void validateExpressionData(BModel& model) {
  for (std::uint32_t e = 0; e < model.expressionCount(); ++e) {
    if (!operatorDescriptor(model.op(e)).hasData) continue;
    if (BExpressionData* data = model.data(e)) data->validate();
  }
}

std::string phaseNumber(std::int64_t index) { return std::to_string(static_cast<std::uint64_t>(index)); }

std::string sameObjectiveWarning(std::int64_t first, std::int64_t last) {
  return "Phase " + phaseNumber(first) + " to " + phaseNumber(last) + " focus on the same objective, " +
         "which means they are equivalent to a single phase with cumulated duration. " +
         "Specify different optimized objective if phases are intended to have different behaviors.";
}

// The cluster monitors of one kind: local search with and without floats
// repair, then every other engine's tasks.
template <typename Base>
void appendClusterMonitors(BSolver& solver, std::vector<std::unique_ptr<TaskMonitor>>& monitors) {
  monitors.push_back(std::make_unique<ClusterMonitor<Base, LsTask>>(
      solver, [](const LsTask& task) { return task.hasFloatsRepairer(); }));
  monitors.push_back(std::make_unique<ClusterMonitor<Base, LsTask>>(
      solver, [](const LsTask& task) { return !task.hasFloatsRepairer(); }));
  monitors.push_back(std::make_unique<ClusterMonitor<Base, MinlpTask>>(solver));
  monitors.push_back(std::make_unique<ClusterMonitor<Base, NlpTask>>(solver));
  monitors.push_back(std::make_unique<ClusterMonitor<Base, VrpTask>>(solver));
  monitors.push_back(std::make_unique<ClusterMonitor<Base, SchedulingTask>>(solver));
  monitors.push_back(std::make_unique<ClusterMonitor<Base, BbTask>>(solver));
}

}  // namespace

void BCorvane::solve() {
  // Cleared before Running is stored: a stop that sees Running belongs to
  // this solve.
  stopKept_.store(false);
  StateSwitch running(*this, VnState::Running);
  ScopedTraceContext logContext(&traceContext());
  startSolveClock();
  // Outside a solve the set-up interrupt is never raised.
  struct Disarm {
    BCorvane& solver;
    ~Disarm() {
      solver.unfollowTimeTicks();
      solver.setUpInterrupt_ = SetUpInterrupt();
    }
  } disarm{*this};
  try {
    fireCallbacks(VnCallbackType::SolveStarted);
    runSolveSteps();
  } catch (...) {
    try {
      fireCallbacks(VnCallbackType::SolveEnded);
    } catch (...) {
      // The failure of the solve is the one the host hears of.
    }
    throw;
  }
  fireCallbacks(VnCallbackType::SolveEnded);
}

void BCorvane::startSolveClock() {
  solveStart_ = std::chrono::steady_clock::now();
  const std::int32_t limit = effectiveTimeLimit();
  SteadyTimePoint deadline = SteadyTimePoint::max();
  if (limit < kNoTimeLimit) deadline = solveStart_ + std::chrono::seconds(std::max(limit, 0));
  if (!setUpTicks_) setUpTicks_ = std::make_unique<SetUpTicks>(*this);
  setUpInterrupt_ = SetUpInterrupt(&stopKept_, deadline, setUpTicks_.get());
}

void BCorvane::followTimeTicks() {
  monitors_.clear();
  appendClusterMonitors<TimeTickMonitor>(*this, monitors_);
  // Every cluster's monitor fires the same registrations: one serves.
  auto& first = static_cast<ClusterMonitor<TimeTickMonitor, LsTask>&>(*monitors_.front());
  static_cast<SetUpTicks&>(*setUpTicks_).follow(&first.base());
}

void BCorvane::unfollowTimeTicks() noexcept {
  if (setUpTicks_) static_cast<SetUpTicks&>(*setUpTicks_).follow(nullptr);
}

bool BCorvane::settingUp() const noexcept {
  return setUpTicks_ && static_cast<const SetUpTicks&>(*setUpTicks_).following();
}

std::int32_t BCorvane::solveSeconds() const noexcept {
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - solveStart_);
  return static_cast<std::int32_t>(std::min<std::int64_t>(elapsed.count(), std::numeric_limits<std::int32_t>::max()));
}

void BCorvane::runSolveSteps() {
  warnUnknownParameters();
  validateExpressionData(model());
  checkPhases();
  dumpModel();
  if (parameters().get(param::iis)) computeInconsistency();
  // The previous synchronizer is still a solution callback of the previous
  // tasks; initializeSolver deletes them before anything could call it.
  synchronizer_ = std::make_unique<BSolutionSynchronizer>(*this, *bus_);
  // Read by the ticks of the set-up already.
  stats().resetCounters();
  followTimeTicks();
  initializeSolver();
  addMonitors();
  pushInitialSolution();
  unfollowTimeTicks();

  ConsoleLogger& log = logger();
  log.messageLevel = 1;
  if (log.level >= log.messageLevel) {
    log.endLine();
    printSolveHeader(log);
    log.endLine();
  }
  for (const std::unique_ptr<Environment>& environment : environments_) environment->report();
  reportRefusals(log);

  const std::shared_ptr<TaskGroup> group = taskGroup_.load();
  group->run();

  solution()->setObjectiveCount(static_cast<std::uint32_t>(model().objectives().size()));
  log.messageLevel = 1;
  if (log.level >= log.messageLevel) {
    log.endLine();
    printFinalReport(log);
    log.endLine();
  }
  reportAbandonedChecks(log);
  log.messageLevel = 1;
  printViolatedExpressions(log);
  finalCheck();
}

std::uint32_t BCorvane::coreCount() const {
  if (coreCount_ != 0) return coreCount_;
  static const std::uint32_t machine = machinePhysicalCores();
  return machine;
}

ThreadBudget BCorvane::computeThreads() {
  const std::uint32_t cores = coreCount();
  // The registry keeps both in [0, 1024].
  const auto nbThreads = static_cast<std::uint32_t>(std::max(parameters().get(param::nbThreads), 0));
  const auto nbTasks = static_cast<std::uint32_t>(std::max(parameters().get(param::nbTasks), 0));
  ThreadBudget budget;
  if (parameters().get(param::taskAllocationStrategy) != 0) {
    budget.threads = nbThreads == 0 ? cores : std::min(nbThreads, cores);
    const auto applicable = static_cast<std::uint32_t>(
        std::count_if(environments_.begin(), environments_.end(),
                      [](const std::unique_ptr<Environment>& environment) { return environment->isApplicable(); }));
    budget.tasks = nbTasks != 0 ? nbTasks : std::max(budget.threads, applicable);
    return budget;
  }
  const std::int32_t minimum = parameters().get(param::minNbThreads);
  const std::string designed =
      "Vorlan Optimizer is designed to run on at least " + std::to_string(minimum) + " threads. ";
  if (nbThreads != 0 && static_cast<std::int64_t>(nbThreads) < minimum) {
    warn(designed + "Limiting the number of threads to " + std::to_string(nbThreads) +
         " may cause a significant loss in performance.");
  } else if (static_cast<std::int64_t>(cores) < minimum) {
    warn(designed + "Your system has only " + std::to_string(cores) +
         " physical cores, which may cause a significant loss in performance.");
  }
  budget.threads = nbThreads != 0 ? nbThreads : std::max(cores, static_cast<std::uint32_t>(std::max(minimum, 0)));
  budget.tasks = budget.threads;
  return budget;
}

void BCorvane::initializeSolver() {
  ConsoleLogger& log = logger();
  sendProgress(log, ProgressRecord::kStart, kInitializeSolver, 0.0);
  tasks_.clear();
  const ThreadBudget budget = computeThreads();
  std::uint64_t reserved = 0;
  for (const std::unique_ptr<Environment>& environment : environments_) reserved += environment->reservedTasks();
  std::uint64_t remaining = reserved > budget.tasks ? 0 : budget.tasks - reserved;

  ActionProgress progress;
  reportProgressOf(progress, log, kInitializeSolver);
  progress.total += environments_.size();
  const SetUpPoller poller(&setUpInterrupt_);
  for (const std::unique_ptr<Environment>& environment : environments_) {
    const std::uint64_t own = environment->reservedTasks();
    if (own + remaining > 0) {
      const std::size_t before = tasks_.size();
      const std::uint64_t freeSlots = budget.tasks > before ? budget.tasks - before : 0;
      ActionProgress child(&progress);
      const auto cap = static_cast<std::uint32_t>(std::min<std::uint64_t>(own + remaining, UINT32_MAX));
      try {
        poller.check();
        environment->createTasks(tasks_, child, cap,
                                 static_cast<std::uint32_t>(std::max<std::uint64_t>(freeSlots, 1)));
      } catch (const SetUpInterrupted&) {
        // A stop or the time limit came during the set-up: the tasks built
        // so far run, and stop at once; no engine builds more.
        break;
      }
      // The environment's own reserved tasks come first; what it took
      // beyond them leaves the shared budget, what it left of them joins it.
      const std::uint64_t created = tasks_.size() - before;
      remaining = remaining + own >= created ? remaining + own - created : 0;
    }
    progress.stepDone();
  }

  auto group = std::make_unique<TaskGroup>(budget.threads, SchedulerKind::TimeSlices,
                                           static_cast<std::uint64_t>(parameters().get(param::timeSchedulerMicrosSlice)));
  if (!stopRelay_) stopRelay_ = std::make_unique<StopRelay>(*this);
  group->addThreadCallback(*traceConfigurator_);
  group->addThreadCallback(*stopRelay_);
  group->addEventQueue(*synchronizer_);
  synchronizer_->addListener(static_cast<EventListener&>(*group));
  // The loop sees the time limit through its monitors only after the
  // events it is processing: the clock is read here too.
  const std::int32_t limit = effectiveTimeLimit();
  const SteadyTimePoint deadline =
      limit < kNoTimeLimit ? solveStart_ + std::chrono::seconds(std::max(limit, 0)) : SteadyTimePoint::max();
  const TaskGroup* watched = group.get();
  synchronizer_->setStopMoment([watched, deadline]() -> std::optional<SteadyTimePoint> {
    std::optional<SteadyTimePoint> at = watched->stopRequestedAt();
    if (SteadyTimePoint::clock::now() >= deadline && (!at || deadline < *at)) at = deadline;
    return at;
  });
  for (const std::unique_ptr<SolverTask>& task : tasks_) {
    group->addTask(*task);
    synchronizer_->addAction(*task);
  }
  group->countTimeFrom(solveStart_);
  group->setUnresponsiveTaskReporter([this](const std::string& name) {
    warn("The " + name + " task has not answered the stop after 1 second; the solve ends when it does.");
  });
  installTaskGroup(std::move(group));
  sendProgress(log, ProgressRecord::kEnd, kInitializeSolver, 100.0);
}

void BCorvane::addMonitors() {
  appendClusterMonitors<DisplayMonitor>(*this, monitors_);
  monitors_.push_back(std::make_unique<IterationTickMonitor>(*this));
  monitors_.push_back(std::make_unique<TimeLimitMonitor>(effectiveTimeLimit()));
  monitors_.push_back(std::make_unique<IterationLimitMonitor>(effectiveIterationLimit()));
  monitors_.push_back(
      std::make_unique<FloatsRepairIterationLimitMonitor>(parameters().get(param::floatsRepairIterationLimit)));
  monitors_.push_back(std::make_unique<BoundsMonitor>(*this, *bus_));
  monitors_.push_back(
      std::make_unique<SynchroMonitor<LsTask>>(*this, [](const LsTask& task) { return !task.hasFloatsRepairer(); }));
  monitors_.push_back(std::make_unique<SolutionBoxMonitor>(*this, *bus_));
  if (nbEnabledPhases() > 0) {
    monitors_.push_back(std::make_unique<MultiPhaseMonitor>(*this, *bus_));
  } else {
    monitors_.push_back(std::make_unique<AutoPhaseMonitor>(*this, *bus_));
  }
  TaskGroup& group = *taskGroup();
  for (const std::unique_ptr<TaskMonitor>& monitor : monitors_) group.addMonitor(*monitor);
}

void BCorvane::pushInitialSolution() {
  ConsoleLogger& log = logger();
  sendProgress(log, ProgressRecord::kStart, kPushInitialSolution, 0.0);
  ActionProgress progress;
  reportProgressOf(progress, log, kPushInitialSolution);
  progress.total += tasks_.size();
  BSolution& best = *solution();
  for (const std::unique_ptr<SolverTask>& task : tasks_) {
    // Each copy walks every decision: the ticks keep their period.
    setUpInterrupt_.beat();
    task->receiveInitialSolution(best);
    progress.stepDone();
  }
  sendProgress(log, ProgressRecord::kEnd, kPushInitialSolution, 100.0);

  const std::vector<std::uint32_t>& decisions = model().decisions();
  const auto given = std::count_if(decisions.begin(), decisions.end(),
                                   [&best](std::uint32_t decision) { return best.isAssigned(decision); });
  if (given == 0) return;
  log.messageLevel = 1;
  if (log.level < log.messageLevel) return;
  const bool complete = static_cast<std::size_t>(given) == decisions.size();
  log.bold().blue().print("Info: ");
  log.print(std::string("A ") + (complete ? "complete" : "partial") + " initial solution has been provided.");
  log.resetStyle();
  log.endLine();
}

void BCorvane::reportRefusals(ConsoleLogger& log) {
  const bool taken = std::any_of(environments_.begin(), environments_.end(),
                                 [](const std::unique_ptr<Environment>& environment) { return environment->isApplicable(); });
  if (taken) return;
  log.messageLevel = 1;
  if (log.level < log.messageLevel) return;
  std::string reasons;
  for (std::size_t k = 0; k < environments_.size(); ++k) {
    if (!reasons.empty()) reasons += "; ";
    reasons += std::string(k < environmentEngines_.size() ? environmentEngines_[k] : "?") + ": " +
               environments_[k]->refusal();
  }
  if (environments_.empty()) reasons = "every engine is switched off";
  log.bold().blue().print("Info: ");
  log.print("The search ends at once: no engine takes this model (" + reasons + ").");
  log.resetStyle();
  log.endLine();
}

void BCorvane::warnUnknownParameters() {
  for (const std::string& name : parameters().undefinedNames()) {
    warn("The advanced parameter \"" + name + "\" does not exist.");
  }
}

void BCorvane::checkPhases() {
  const std::int64_t count = nbPhases();
  if (count == 0) return;
  const auto objectives = static_cast<std::int32_t>(model().objectives().size());
  std::int64_t runStart = 0;           // first phase of the current run on one objective
  std::int32_t largest = 0;            // largest optimized objective
  std::int32_t lastObjective = 0;      // of the last enabled phase
  bool lastLimited = true;             // the last enabled phase had a limit
  bool limitWarned = false;
  bool anyEnabled = false;
  for (std::int64_t i = 0; i < count; ++i) {
    const BPhaseParameters& params = phase(static_cast<std::int32_t>(i)).params();
    if (!params.enabled()) continue;
    const bool limited = params.timeLimit() < kNoTimeLimit || params.iterationLimit() < kNoIterationLimit;
    const std::int32_t objective = params.optimizedObjective();
    params.checkOptimizedObjective(objective);
    if (!limitWarned && !lastLimited && limited) {
      warn("Phase " + phaseNumber(i) + " has a time or iteration limit, whereas the previous phase had none. " +
           "Its limits and those of the next phases will never be considered.");
      limitWarned = true;
    }
    const std::int32_t previous = i == 0 ? objective : lastObjective;
    largest = std::max(largest, objective);
    if (objective < previous) {
      // The earlier phase is named i - 1 even when that one is disabled.
      warn("Phase " + phaseNumber(i) + " has optimized objective " + std::to_string(objective) + ", whereas phase " +
           phaseNumber(i - 1) + " has optimized objective " + std::to_string(previous) +
           ". It is recommended that phases progress monotonically in terms of objectives.");
    }
    if (objective != previous) {
      if (runStart < i - 1) warn(sameObjectiveWarning(runStart, i - 1));
      runStart = i;
    }
    lastObjective = objective;
    lastLimited = limited;
    anyEnabled = true;
  }
  if (!anyEnabled) return;
  if (runStart < count - 1) warn(sameObjectiveWarning(runStart, count - 1));
  if (largest < objectives - 1) {
    warn("All objectives after objective " + std::to_string(largest) +
         " are not used in any phase and will therefore be discarded. " + "This affects objectives " +
         std::to_string(largest + 1) + " through " + std::to_string(objectives - 1) + ".");
  }
}

void BCorvane::dumpModel() {
  if (!parameters().isSet(param::dumpFile)) return;
  const std::string path = parameters().get(param::dumpFile);
  if (!path.empty()) saveEnvironment(path);
}

void BCorvane::reportAbandonedChecks(ConsoleLogger& log) {
  const std::uint64_t abandoned = synchronizer_->abandonedCount();
  log.messageLevel = 2;
  if (abandoned == 0 || log.level < log.messageLevel) return;
  log.print("Solutions checked by the model: ").print(synchronizer_->checkedCount());
  log.print("; checks abandoned after the stop: ").print(abandoned);
  log.print(" (the solution kept is the best one the model accepted)");
  log.endLine();
}

void BCorvane::finalCheck() {
  if (!parameters().get(param::finalCheckEnabled)) return;
  ConsoleLogger& log = logger();
  log.messageLevel = 1;
  const bool active = log.level >= log.messageLevel;
  if (active) {
    log.endLine();
    log.print("Checking solution...");
    log.endLine();
  }
  solution()->verify(parameters().get(param::gapLimit));
  if (active) {
    log.print("Checked.");
    log.endLine();
  }
}

}  // namespace vorlan
