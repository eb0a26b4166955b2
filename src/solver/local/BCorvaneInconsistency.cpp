// Inconsistency cores of the local solver: a small set of constraints and
// objectives of an infeasible model that cannot hold together.
//
// Two methods, chosen by "iisLevel". The fast one hands the whole model to
// the presolve's inconsistency search (registered in the engine registry),
// run alone in a one-worker task group under the inconsistency display
// monitor; the search switches causes on and off in one presolve graph and
// propagates. The deep one is a deletion search over the constraints and
// objectives as elements of a monotone property, "a private solver proves
// this subset inconsistent": each check copies the model into a private
// solver, converts only the subset into a presolve graph, preprocesses it
// and runs a solve with zero limits, and the subset is inconsistent when the
// private best solution comes out INCONSISTENT. The minimal-subset search
// (also registered: it lives in a layer above this one) keeps the checks to
// a logarithmic number per cause. A core either method returns is minimal
// with respect to what its propagation proves, not necessarily to the truth.
//
// Ending early: `stop` raises the inconsistency stop flag and stops the fast
// search's group (a thread hook hands on a stop that came before the
// worker started, since a group's run clears earlier requests); the flag
// also ends a probe's preprocessing early. The deep analysis looks at the
// flag and at "timeLimit" before every check and then gives up with the
// smallest inconsistent subset it checked, which is not proven minimal.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/ConsoleLogger.h"
#include "core/Stopwatch.h"
#include "core/TraceContext.h"
#include "model/BModel.h"
#include "model/BSolution.h"
#include "solver/local/BCorvane.h"
#include "solver/parameters/BParameters.h"
#include "solver/reports/BSolutionSynchronizer.h"
#include "solver/local/EngineRegistry.h"
#include "solver/local/InconsistencyCalculator.h"
#include "solver/ModelPreprocessor.h"
#include "solver/tasks/TaskGroup.h"
#include "solver/monitors/GapThresholdsMonitor.h"
#include "solver/monitors/IisDisplayMonitor.h"
#include "solver/monitors/SolutionBoxMonitor.h"

namespace vorlan {

namespace {

// Depth of the expression texts of the core text.
constexpr std::int32_t kCoreTextDepth = 100;
constexpr std::int32_t kNoSize = -1;

// Why the deep analysis gave up before its end.
enum class Interruption : std::uint8_t { None, Stop, TimeLimit };

// Thrown by a check to leave the minimal-subset search; caught in
// deepInconsistencyCore, never leaves this file.
struct DeepAnalysisInterrupted {
  Interruption reason;
};

// Hands a stop that came before the worker of the fast search started to
// its group: the group's run clears the requests made before it.
class InconsistencyStopRelay final : public ThreadCallback {
public:
  InconsistencyStopRelay(const std::atomic<bool>& stop, TaskGroup& group) noexcept : stop_(stop), group_(group) {}
  void onThreadStart() override {
    if (stop_.load()) group_.requestStop();
  }
  void onThreadEnd() override {}

private:
  const std::atomic<bool>& stop_;
  TaskGroup& group_;
};

// One line at message level 1.
void printLine(ConsoleLogger& log, const std::string& text) {
  log.messageLevel = 1;
  if (log.level < log.messageLevel) return;
  log.print(text);
  log.endLine();
}

std::string rightAlignedIn3(std::int64_t value) {
  std::string text = std::to_string(value);
  if (text.size() < 3) text.insert(0, 3 - text.size(), ' ');
  return text;
}

// The verdict on a finished search; `interruption` tells whether it ended
// early, when the core is not proven irreducible.
void printVerdict(ConsoleLogger& log, std::size_t causes, Interruption interruption) {
  if (causes == 0) {
    printLine(log, "Inconsistency could not be proven");
  } else if (interruption == Interruption::Stop) {
    printLine(log, "Stop asked : inconsistency set has " + std::to_string(causes) + " causes.");
  } else if (interruption == Interruption::TimeLimit) {
    printLine(log, "Time limit reached : inconsistency set has " + std::to_string(causes) + " causes.");
  } else {
    printLine(log, "Irreducible inconsistency core found with " + std::to_string(causes) + " causes.");
  }
}

}  // namespace

// Elements 0 .. constraints - 1 stand for the model's constraints in list
// order, the next ones for its objectives.
//
// Invariants: `smallestSize_` is -1 until a check proved a subset
// inconsistent, then the size of the smallest such subset, which
// `smallest_` holds; `nextDisplay_` is in seconds of `displayClock_`,
// started by the first display.
class BCorvane::IisProperty {
public:
  IisProperty(BCorvane& outer, std::int32_t constraints, std::int32_t objectives)
      : elementCount_(constraints + objectives),
        constraintCount_(constraints),
        model_(outer.model()),
        parameters_(&outer.parameters()),
        log_(&outer.logger()),
        outer_(outer) {}

  std::int32_t elementCount() const noexcept { return elementCount_; }
  // 1 for a constraint, 0 for an objective: no element is forced into the
  // result.
  std::int64_t priority(std::int64_t element) const noexcept { return element < constraintCount_ ? 1 : 0; }
  // Whether a private solver proves the subset inconsistent. Throws
  // DeepAnalysisInterrupted, before any work, after a stop or once the time
  // limit has passed.
  bool check(const std::vector<std::int64_t>& subset);

  // The smallest subset a check proved inconsistent; empty while none.
  const std::vector<std::int64_t>& smallest() const noexcept { return smallest_; }
  // The model expression of an element.
  std::int32_t expressionOf(std::int64_t element) const {
    const auto e = static_cast<std::size_t>(element);
    const std::uint32_t expression = element < constraintCount_ ? model_.constraints()[e]
                                                                 : model_.objectives()[e - constraintCount_];
    return static_cast<std::int32_t>(expression);
  }

private:
  // Whether a private solver over a copy of the model proves the subset
  // inconsistent: its preprocessing with the subset alone converted, then a
  // solve with zero limits.
  bool probe(const std::vector<std::int64_t>& subset);
  void preprocess(BCorvane& probe, const ConversionRequest& request);
  SolutionStatus solveWithZeroLimits(BCorvane& probe);
  // The progress line, at the first check and then every
  // "timeBetweenDisplays" seconds.
  void display();

  std::int32_t elementCount_;
  std::int32_t constraintCount_;
  BModel& model_;
  const BParameters* parameters_;
  ConsoleLogger* log_;
  Stopwatch displayClock_;
  bool displayStarted_ = false;
  std::int32_t nextDisplay_ = 0;
  std::int32_t smallestSize_ = kNoSize;
  std::int32_t checkCount_ = 0;
  std::vector<std::int64_t> smallest_;
  BCorvane& outer_;
};

bool BCorvane::IisProperty::check(const std::vector<std::int64_t>& subset) {
  if (outer_.inconsistencyStop_.load()) throw DeepAnalysisInterrupted{Interruption::Stop};
  if (outer_.inconsistencyClock_.elapsedSeconds() >= outer_.parameters().get(param::timeLimit)) {
    throw DeepAnalysisInterrupted{Interruption::TimeLimit};
  }
  ++checkCount_;
  const bool inconsistent = probe(subset);
  if (outer_.inconsistencyStop_.load()) throw DeepAnalysisInterrupted{Interruption::Stop};
  if (inconsistent && (smallestSize_ == kNoSize || static_cast<std::int32_t>(subset.size()) < smallestSize_)) {
    smallestSize_ = static_cast<std::int32_t>(subset.size());
    smallest_ = subset;
  }
  display();
  return inconsistent;
}

bool BCorvane::IisProperty::probe(const std::vector<std::int64_t>& subset) {
  ConversionRequest request;
  request.wholeModel = false;
  for (const std::int64_t element : subset) {
    if (element < constraintCount_) {
      request.constraints.push_back(static_cast<std::int32_t>(element));
    } else {
      request.objectives.push_back(static_cast<std::int32_t>(element - constraintCount_));
    }
  }
  BCorvane probe(nullptr, &model_);
  if (parameters_ != nullptr && parameters_ != &probe.parameters()) probe.parameters().assignEntries(*parameters_);
  // A probe is the outer solver's private business: its log and traces
  // stay silent.
  probe.parameters().setInt("verbosity", 0);
  ScopedTraceContext traces(&probe.traceContext());
  preprocess(probe, request);
  return solveWithZeroLimits(probe) == SolutionStatus::Inconsistent;
}

void BCorvane::IisProperty::preprocess(BCorvane& probe, const ConversionRequest& request) {
  if (probe.solution() == nullptr) {
    probe.setSolution(std::make_unique<BSolution>(probe.model()));
  } else {
    probe.solution()->rebuild();
  }
  probe.parameters().setInt("schedulingMaxNbTasks", 1);
  probe.buildEnvironments();
  const std::unique_ptr<ModelPreprocessor> preprocessor = createPreprocessor(probe.model());
  preprocessor->setStopFlag(&outer_.inconsistencyStop_);
  probe.addCommonActions(*preprocessor);
  probe.runPreprocessing(*preprocessor, false, request);
}

SolutionStatus BCorvane::IisProperty::solveWithZeroLimits(BCorvane& probe) {
  BParameters& p = probe.parameters();
  p.setInt("nodeLimit", 1);
  for (const char* name : {"nlp", "bb", "ls", "vrp", "scheduling", "timeLimit"}) p.setInt(name, 0);
  p.setLlong("iterationLimit", 0);
  probe.synchronizer_ = std::make_unique<BSolutionSynchronizer>(probe, *probe.bus_);
  probe.initializeSolver();
  probe.addProbeMonitors();
  probe.pushInitialSolution();
  probe.stats().resetCounters();
  probe.taskGroup_.load()->run();
  const SolutionStatus status = probe.solution()->comparator().status(p.get(param::gapLimit));
  // The tasks go before the environments they use.
  probe.deleteSolveObjects();
  return status;
}

void BCorvane::IisProperty::display() {
  if (log_ == nullptr) return;
  if (!displayStarted_) {
    displayClock_.start();
    displayStarted_ = true;
    nextDisplay_ = 0;
  }
  const std::int32_t elapsed = displayClock_.elapsedSeconds();
  if (elapsed < nextDisplay_) return;
  nextDisplay_ = elapsed + parameters_->get(param::timeBetweenDisplays);
  std::string line = "[" + rightAlignedIn3(elapsed) + " sec, " + rightAlignedIn3(checkCount_) + " steps]: ";
  line += smallestSize_ == kNoSize ? std::string("Searching for inconsistency set...")
                                   : "Found inconsistency set with " + std::to_string(smallestSize_) + " causes.";
  printLine(*log_, line);
}

void BCorvane::computeInconsistency() {
  const std::int32_t level = parameters().get(param::iisLevel);
  if (level >= 3) return;
  inconsistencyStop_.store(false);
  inconsistencyClock_.start();
  if (level <= 1) {
    fastInconsistencyCore();
    // After a stop the host wants an answer now, not a deeper search.
    if (level == 0 || !inconsistency().expressions.empty() || inconsistencyStop_.load()) return;
    printLine(logger(), "Switching to deeper inconsistency analysis");
  }
  deepInconsistencyCore();
}

void BCorvane::fastInconsistencyCore() {
  ScopedTraceContext traces(&traceContext());
  printLine(logger(), "Computing inconsistency core...");
  std::vector<std::int32_t> causes;
  const std::unique_ptr<InconsistencyCalculator> search = makeInconsistencySearch(model(), causes);
  const auto group = std::make_shared<TaskGroup>(
      1, SchedulerKind::TimeSlices, static_cast<std::uint64_t>(parameters().get(param::timeSchedulerMicrosSlice)));
  IisDisplayMonitor monitor(*this, *search);
  InconsistencyStopRelay relay(inconsistencyStop_, *group);
  group->addTask(*search);
  group->addMonitor(monitor);
  group->addThreadCallback(*traceConfigurator_);
  group->addThreadCallback(relay);
  // Whatever happens, `stop` no longer reaches the group once it is gone.
  struct Unpublish {
    std::atomic<std::shared_ptr<TaskGroup>>& slot;
    ~Unpublish() { slot.store(nullptr); }
  } unpublish{inconsistencyGroup_};
  inconsistencyGroup_.store(group);
  group->run();
  const bool stopped = group->stopRequested() || inconsistencyStop_.load();
  inconsistency().expressions = std::move(causes);
  printVerdict(logger(), inconsistency().expressions.size(), stopped ? Interruption::Stop : Interruption::None);
}

void BCorvane::deepInconsistencyCore() {
  ScopedTraceContext traces(&traceContext());
  IisProperty property(*this, static_cast<std::int32_t>(model().constraints().size()),
                       static_cast<std::int32_t>(model().objectives().size()));
  SubsetProperty view;
  view.count = property.elementCount();
  view.group = [&property](std::int64_t element) { return property.priority(element); };
  view.holds = [&property](const std::vector<std::int64_t>& subset) { return property.check(subset); };
  std::vector<std::int64_t> elements;
  Interruption interruption = Interruption::None;
  try {
    elements = findMinimalSubset(view);
  } catch (const DeepAnalysisInterrupted& interrupted) {
    interruption = interrupted.reason;
    elements = property.smallest();
    std::sort(elements.begin(), elements.end());
  }
  std::vector<std::int32_t> causes;
  causes.reserve(elements.size());
  for (const std::int64_t element : elements) causes.push_back(property.expressionOf(element));
  inconsistency().expressions = std::move(causes);
  printVerdict(logger(), inconsistency().expressions.size(), interruption);
}

void BCorvane::addProbeMonitors() {
  monitors_.clear();
  monitors_.push_back(std::make_unique<BoundsMonitor>(*this, *bus_));
  monitors_.push_back(std::make_unique<SolutionBoxMonitor>(*this, *bus_));
  TaskGroup& group = *taskGroup();
  for (const std::unique_ptr<TaskMonitor>& monitor : monitors_) group.addMonitor(*monitor);
}

std::string BCorvane::inconsistencyCoreText(const InconsistencyRecord& core) {
  if (core.expressions.empty()) return "Empty inconsistency core.";
  const BModel& model = *core.model;
  std::string text = std::to_string(core.expressions.size()) + " causes in inconsistency core: \n";
  for (std::size_t i = 0; i < core.expressions.size(); ++i) {
    const auto e = static_cast<std::uint32_t>(core.expressions[i]);
    const std::uint8_t flags = model.flags(e);
    const char* role = (flags & exprflags::kConstraint) != 0  ? "constraint "
                       : (flags & exprflags::kObjective) != 0 ? "objective "
                                                              : "";
    text += "  expression #" + std::to_string(i) + ": " + role + model.expressionToString(e, kCoreTextDepth) + "\n";
  }
  return text;
}

}  // namespace vorlan
