/*
 * Runs the scheduling engine as one environment of the solver. preprocess judges whether the model
 * suits the engine and builds the engine models on a private copy of the presolved graph,
 * createTasks turns those models into search tasks, and report tells the outcome. status_ carries
 * the verdict from one stage to the next, and tasks are created only while it is Detected. The
 * order of taskModels_ matters: the first entry is the reference translation, whose lifted nodes,
 * decision map and fixed values are kept in members, ordinary copies follow, and a restricted
 * model, if there is one, comes last.
 */
#include "scheduling/SchedulingEnvironment.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include "core/ActionProgress.h"
#include "core/TraceContext.h"
#include "model/BModel.h"
#include "presolve/actions/rewriters/DomainConverter.h"
#include "presolve/actions/bounds/NaturallyDefinedCalculator.h"
#include "presolve/actions/finders/TwinFinder.h"
#include "presolve/graph/PDag.h"
#include "scheduling/SchedulingParameters.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/model/SModelDump.h"
#include "scheduling/engine/model/SModelStatistics.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/task/SchedulingSearchTask.h"
#include "scheduling/translation/SchedulingTranslator.h"
#include "solver/local/BCorvane.h"
#include "solver/parameters/BParameters.h"
#include "solver/local/EngineRegistry.h"
#include "solver/parameters/ParameterHandles.h"

namespace vorlan {

namespace scheduling_environment {

// The seed step between two tasks of the environment.
constexpr std::uint32_t kSeedStep = 1009;

// A condenser or translator step that threw: the model is not one the
// engine takes.
void traceRefusal(const char* step, const std::exception& error) {
  // trace gives a null stream when nothing is to be written at this level, so the text is built
  // only when someone reads it.
  if (auto* os = trace(TraceChannel::Scheduling, 1)) {
    *os << step << " stopped by an error: " << error.what() << std::endl;
  }
}

}  // namespace scheduling_environment

// Defaulted here, where the included headers make SModel and SSolution complete types, which
// deleting them requires.
SchedulingEnvironment::TaskModel::TaskModel() = default;
SchedulingEnvironment::TaskModel::~TaskModel() = default;
// A move passes on the pointers and leaves the engine model at its heap address, so an initial
// solution built from that model still fits it after the entry has joined the list.
SchedulingEnvironment::TaskModel::TaskModel(TaskModel&&) noexcept = default;
SchedulingEnvironment::TaskModel& SchedulingEnvironment::TaskModel::operator=(TaskModel&&) noexcept = default;

// The bounds start out claiming nothing, with infeasibility 0; a proof of inconsistency later sets
// it to 1. They are built from solver.model(), so the solver must already have its model.
SchedulingEnvironment::SchedulingEnvironment(BCorvane& solver) : solver_(solver), dualBounds_(solver.model()) {
  dualBounds_.resetToInfinity();
  dualBounds_.setInfeasibility(0);
}

SchedulingEnvironment::~SchedulingEnvironment() = default;

BModel& SchedulingEnvironment::model() const noexcept { return solver_.model(); }

const BParameters& SchedulingEnvironment::parameters() const noexcept { return solver_.parameters(); }

// The parameter has three settings: 0 or less is off, a positive value is on, and 2 also forces
// detection past the fast scan.
bool SchedulingEnvironment::isEnabled() const { return parameters().get(param::scheduling) > 0; }
bool SchedulingEnvironment::isForced() const { return parameters().get(param::scheduling) == 2; }

// The switch is read again besides the status, so turning the engine off after preprocessing is
// reported as well. The last sentence is a fallback that a Detected status would reach too, so the
// answer makes sense only after a refusal.
std::string SchedulingEnvironment::refusal() const {
  if (!isEnabled() || status_ == Disabled) return "it is switched off";
  if (status_ == FastDetectionFailed) return "the model has no interval decision";
  if (status_ == Inconsistent) return "its preprocessing proved the model inconsistent";
  return "the model is not one its translation takes";
}

// --- preprocessing -----------------------------------------------------------

bool SchedulingEnvironment::fastScanFindsInterval(const PDag& graph) {
  // The first interval or black-box node in index order decides: an interval at node 3 and a black
  // box at node 5 give true, the reverse gives false. A graph with neither gives false.
  for (std::uint32_t i = 0; i < graph.nodeCount(); ++i) {
    const NodeKind k = graph.type(i);
    if (k == kind::kInterval) return true;
    if (k >= kind::kBlackBox && k <= kind::kArrayBlackBoxEval) return false;
  }
  return false;
}

// Recognizes a model whose interval decisions were all settled by the presolve: the graph has no
// interval node left, while the original model still lists an interval decision.
bool SchedulingEnvironment::intervalsAllDecided(const PDag& graph) const {
  for (std::uint32_t i = 0; i < graph.nodeCount(); ++i) {
    const NodeKind k = graph.type(i);
    // A float decision leaves the engine a search it cannot complete: it
    // would run to the limit on a model the other engines take as well.
    if (k == kind::kInterval || k == kind::kFloat || (k >= kind::kBlackBox && k <= kind::kArrayBlackBoxEval)) {
      return false;
    }
  }
  // The decisions come from the original model, since the presolved graph no longer shows the
  // intervals that were fixed.
  const BModel& m = model();
  const std::vector<std::uint32_t>& decisions = m.decisions();
  return std::any_of(decisions.begin(), decisions.end(),
                     [&m](std::uint32_t d) { return m.type(d) == ExprType::Interval; });
}

void SchedulingEnvironment::preprocess(ModelPreprocessor& commonPreprocessor, ActionProgress& progress) {
  // Starts from success; each early way out below replaces it with its own reason.
  status_ = Detected;
  if (!isEnabled()) {
    status_ = Disabled;
    return;
  }
  // The cast is to a reference, so a preprocessor of another class ends in std::bad_cast rather
  // than in a null pointer.
  auto& common = dynamic_cast<Preprocessor&>(commonPreprocessor);
  // Cleared for each run, because the detection settings and the test on lifted nodes both read
  // it.
  intervalsDecided_ = false;
  // When forced, the failed scan is ignored and intervalsDecided_ stays false, so a translation
  // that lifts nodes is then accepted.
  if (!fastScanFindsInterval(common.pdag()) && !isForced()) {
    if (!intervalsAllDecided(common.pdag())) {
      status_ = FastDetectionFailed;
      return;
    }
    intervalsDecided_ = true;
  }

  // The common result stays untouched for the other environments: all the
  // work below happens on a copy, released on every way out.
  Preprocessor own(model());
  common.copyTo(own);
  addConversionActions(own);
  if (auto* os = trace(TraceChannel::Preprocessing, 1)) *os << "Run scheduling preprocessing" << std::endl;
  // The run needs a graph to work on. If the common preprocessing left none, it is converted here,
  // after the actions have been added.
  if (own.graphEmpty()) own.convert(ConversionRequest{});
  own.run(progress);
  // Exported before the inconsistency test, so the bounds found are kept on that way out too.
  own.exportBounds(dualBounds_);
  if (own.isInconsistent()) {
    status_ = Inconsistent;
    return;
  }
  // detect also answers true when it has proved the model inconsistent and set the status itself;
  // only a refusal is turned into DetectionFailed here.
  if (!detect(own)) status_ = DetectionFailed;
}

SchedulingEnvironment::ConversionExclusions SchedulingEnvironment::conversionExclusions() const {
  const BParameters& p = parameters();
  const std::vector<NodeKind> intervals = intervalValueKinds();
  const std::vector<NodeKind> collections{kind::kSet, kind::kList};
  // An empty list excludes nothing, so conversion is the default. Switching off the conversion of
  // interval starts fills intervalStart with all interval-valued kinds, and a start is then left
  // alone whatever interval expression it is taken of.
  ConversionExclusions lists;
  if (!p.get(param::schedulingConvertIntervalStart)) lists.intervalStart = intervals;
  if (!p.get(param::schedulingConvertIntervalEnd)) lists.intervalEnd = intervals;
  if (!p.get(param::schedulingConvertIntervalLength)) lists.intervalLength = intervals;
  if (!p.get(param::schedulingConvertIntervalPresence)) lists.intervalPresence = intervals;
  if (!p.get(param::schedulingConvertContains)) lists.contains = collections;
  if (!p.get(param::schedulingConvertCount)) lists.count = collections;
  return lists;
}

std::vector<NodeKind> SchedulingEnvironment::intervalValueKinds() {
  std::vector<NodeKind> kinds;
  // The upper bound is inclusive because kMaxNodeKind is itself a kind to be tested.
  for (std::uint32_t k = 0; k <= kMaxNodeKind; ++k) {
    const auto nodeKind = static_cast<NodeKind>(k);
    if (nodeValueTypeOf(nodeKind) == NodeValueType::Interval) kinds.push_back(nodeKind);
  }
  return kinds;
}

void SchedulingEnvironment::addConversionActions(Preprocessor& copy) {
  // The twin finder (interval twins only), the naturally-defined bound
  // calculator and the domain converter, in this order; the converter
  // leaves alone the parents the scheduling parameters keep unconverted.
  PActionGroup<void, void>& actions = copy.actions();
  if (parameters().get(param::findTwinsEnabled)) actions.emplace<TwinFinder>(TwinFinder::kIntervalTwins);
  actions.emplace<NaturallyDefinedCalculator>();
  const ConversionExclusions exclusions = conversionExclusions();
  // Set up through the returned reference after it has joined the list, which is early enough
  // because the copy runs only once this function is done.
  DomainConverter& converter = actions.emplace<DomainConverter>();
  converter.skipCountFor(exclusions.count);
  converter.skipContainsFor(exclusions.contains);
  converter.skipStartFor(exclusions.intervalStart);
  converter.skipEndFor(exclusions.intervalEnd);
  converter.skipLengthFor(exclusions.intervalLength);
  converter.skipPresenceFor(exclusions.intervalPresence);
}

// --- detection ---------------------------------------------------------------

bool SchedulingEnvironment::condenserProvedInconsistent(const SCondenser& condenser) {
  // Either proof is enough: a node found inconsistent or a contradiction in the logical network.
  // It tells something only after the condenser has run.
  return !condenser.inconsistentNodes.empty() || condenser.logNet.contradictory();
}

bool SchedulingEnvironment::detect(Preprocessor& copy) {
  const BParameters& p = parameters();
  SCondenser::RunSettings settings;
  // Clamped before the cast, since -1 would turn into 4294967295 as an unsigned value.
  settings.verbosity = static_cast<std::uint32_t>(std::max(p.get(param::schedulingDetectionVerbosity), 0));
  // Reads as (isForced() || intervalsDecided_) ? 1 : 0. Decided intervals set it as well, because
  // the graph then has no interval node to show.
  settings.force = isForced() || intervalsDecided_ ? 1 : 0;
  settings.listTransitions = p.get(param::schedulingDetectionListTransitions) ? 1 : 0;
  settings.bucketExprs = p.get(param::schedulingDetectionBucketExprs) ? 1 : 0;
  std::unique_ptr<SCondenser> condenser;
  // Both the construction and the run may throw. A standard exception counts as a refusal of the
  // model, so the solve goes on without this engine.
  try {
    condenser = std::make_unique<SCondenser>(copy.pdag(), settings);
    if (!condenser->run()) return false;
  } catch (const std::exception& error) {
    scheduling_environment::traceRefusal("Detection", error);
    return false;
  }
  return detectWith(copy, *condenser);
}

bool SchedulingEnvironment::detectWith(Preprocessor& copy, SCondenser& condenser) {
  // A proof is an answer, hence true. No engine model is built, and createTasks stops at the
  // Inconsistent status.
  if (condenserProvedInconsistent(condenser)) {
    dualBounds_.setInfeasibility(1);
    status_ = Inconsistent;
    return true;
  }
  // Without the reference translation there is nothing to run, so its failure refuses the model.
  // The results of the later builds are ignored: a failed copy just means one task fewer.
  if (!buildTaskModel(copy, condenser, true)) return false;

  // The dump shows the first engine model as translated, before the other
  // tasks' copies are built.
  const std::string& dumpDir = parameters().get(param::schedulingDumpDir);
  if (!dumpDir.empty()) {
    const SDumpReport report = dumpModel(dumpDir, *taskModels_.front().model);
    for (const std::string& error : report.errors) {
      solver_.warn(error);
      if (auto* os = trace(TraceChannel::Scheduling, 1)) *os << error << std::endl;
    }
  }
  // Has to follow the first build, because the number of tasks depends on the size of the first
  // engine model.
  const std::uint32_t planned = plannedTaskCount();
  for (std::uint32_t i = 1; i < planned; ++i) buildTaskModel(copy, condenser, false);
  // Lifted capacities leave the tasks no way to tell a schedule that holds
  // them: a restricted translation searches schedules that do.
  if (liftedCapacityCount_ != 0) buildTaskModel(copy, condenser, false, true);
  status_ = Detected;
  return true;
}

// Translates the condensed model into a fresh engine model, so that each task has its own. With
// first set it also records what the translation reveals about the model; with restricted set it
// builds the variant that is searched for the lifted capacities. False means that nothing was
// added to the list.
bool SchedulingEnvironment::buildTaskModel(Preprocessor& copy, SCondenser& condenser, bool first, bool restricted) {
  const BParameters& p = parameters();
  STranslatorSettings settings;
  settings.verbosity = p.get(param::schedulingDetectionVerbosity);
  settings.liftMode = p.get(param::schedulingDetectionLiftEnabled) ? 1 : 0;
  settings.setExprsMaxSize = p.get(param::schedulingDetectionSetExprsMaxSize);
  settings.quadraticMaxSize = p.get(param::schedulingDetectionQuadraticMaxSize);
  settings.restrictCapacities = restricted;

  // The engine model joins the list only once translated and closed, so a
  // failure leaves the list as it was.
  TaskModel entry;
  entry.model = std::make_unique<SModel>();
  entry.restricted = restricted;
  // Held in locals until the model has been closed, so that an exception in between leaves the
  // members as they were.
  std::int32_t lifted = 0;
  std::size_t liftedCapacities = 0;
  std::vector<std::string> liftedTexts;
  std::vector<std::int64_t> decisions;
  try {
    // The engine refuses the expression classes it lacks with an SError:
    // that makes the model one the engine does not take, not a user error.
    {
      SchedulingTranslator translator(&copy, condenser, entry.model, settings);
      if (!translator.succeeded) return false;
      // With no capacity restricted, this model would merely repeat the relaxation, so it is
      // dropped.
      if (restricted && translator.restrictedCapacities == 0) return false;
      // A model whose intervals the presolve decided is taken only to answer
      // it whole: a relaxation of a model without intervals proves nothing
      // and would search until the limit, where the other engines may take
      // it as it is.
      if (first && intervalsDecided_ && translator.liftedCount != 0) {
        if (auto* os = trace(TraceChannel::Scheduling, 1)) {
          *os << "Model without intervals declined: its translation lifted " << translator.liftedCount << " nodes"
              << std::endl;
        }
        return false;
      }
      if (first) {
        lifted = translator.liftedCount;
        liftedCapacities = translator.liftedCapacities.size();
        liftedTexts = std::move(translator.liftedConstraints);
        translator.exportDecisionMap(decisions);
      } else if (!restricted && translator.liftedCount != liftedCount_) {
        // Every task's model must enforce what the first one does: the
        // first translation tells whether the engine solves a relaxation.
        // A copy that lifted other nodes would relax the model unnoticed.
        if (auto* os = trace(TraceChannel::Scheduling, 1)) {
          *os << "Task model dropped: its translation lifted " << translator.liftedCount << " nodes, the first "
              << liftedCount_ << std::endl;
        }
        return false;
      }
    }
    SModel& engineModel = *entry.model;
    // Limits and options are set while the model is still open, and negative parameters count as
    // 0.
    engineModel.precNetPathLimit = std::max<std::int64_t>(p.get(param::schedulingPrecNetPathLimit), 0);
    engineModel.initLengthPropBudget = std::max<std::int64_t>(p.get(param::schedulingInitLengthPropBudget), 0);
    if (p.get(param::schedulingHandleTriangularInequality)) {
      engineModel.options = static_cast<std::uint8_t>(engineModel.options | SModel::kHandleTriangularInequality);
    } else {
      // The bit is cleared explicitly, so the result follows the parameter whatever the options
      // held before.
      engineModel.options = static_cast<std::uint8_t>(engineModel.options & ~SModel::kHandleTriangularInequality);
    }
    engineModel.maxSizeTriangleIneqCheck = std::max(p.get(param::schedulingMaxSizeTriangleIneqCheck), 0);
    engineModel.rootNonOverlap = std::max<std::int64_t>(p.get(param::schedulingRootNonOverlapBudget), 0);
    engineModel.close();
    // Built from this very model once it is closed; it cannot be shared with the models of other
    // tasks.
    entry.initialSolution = std::make_unique<SSolution>(engineModel);
  } catch (const std::exception& error) {
    scheduling_environment::traceRefusal("Translation", error);
    return false;
  }

  if (first) {
    const SModel& engineModel = *entry.model;
    liftedCount_ = lifted;
    liftedCapacityCount_ = liftedCapacities;
    liftedConstraints_ = std::move(liftedTexts);
    decisionMap_ = std::move(decisions);
    // The engine models enforce exactly what the translation posted.
    overConstrained_ = false;
    // The engine model may leave constraints out but adds none, so a conflict in it also rules out
    // the original model. In an over-constrained model a conflict would prove nothing, which is
    // what the guard is for. The status is not changed by it.
    const bool conflict =
        (engineModel.rootFlags & SModel::kRootInconsistent) != 0 || engineModel.conflict != nullptr;
    if (!overConstrained_ && conflict) dualBounds_.setInfeasibility(1);
    // What the presolve fixed or removed is saved here because the copy is released at the end of
    // preprocess.
    copy.expandScalarValues(copy.fixedScalarValues(), fixedScalars_);
    emptyCollections_ = copy.removedCollectionDecisions();
    copy.expandWideValues(copy.fixedIntervalValues(), fixedIntervals_);
  }
  taskModels_.push_back(std::move(entry));
  return true;
}

std::uint32_t SchedulingEnvironment::plannedTaskCount() const {
  const BParameters& p = parameters();
  const std::int64_t listeners =
      taskModels_.empty() ? 0 : static_cast<std::int64_t>(taskModels_.front().model->listeners.size());
  // A first model with at least this many listeners gets a single task. A limit of 0 or less
  // therefore means one task for any model.
  if (listeners >= std::max<std::int64_t>(p.get(param::schedulingSingleTaskLimit), 0)) return 1;
  const std::int32_t maxTasks = p.get(param::schedulingMaxNbTasks);
  // An explicit maximum, or a complete search, is taken at its word; the default gives up one
  // task. A maximum of 4 plans 4 tasks in the first case and 3 in the second, and a maximum of 1
  // plans 1 in both.
  if (p.isSet(param::schedulingMaxNbTasks) || p.get(param::schedulingCompleteSearch) > 0) {
    return static_cast<std::uint32_t>(std::max(maxTasks, 1));
  }
  return static_cast<std::uint32_t>(std::max(maxTasks - 1, 1));
}

// --- tasks -------------------------------------------------------------------

std::vector<SchedulingEnvironment::TaskPlan> SchedulingEnvironment::planTasks(std::uint32_t count, std::int32_t seed,
                                                                              std::int32_t completeSearch) {
  using scheduling::SchedulingSearchMode;
  // A negative seed counts as 0.
  const auto base = static_cast<std::uint32_t>(std::max(seed, 0));
  std::vector<TaskPlan> plan;
  plan.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    // With seed 7, three tasks get the seeds 7, 1016 and 2025, and run the base search, LNS and,
    // if asked for, the complete search. A plan of fewer than three tasks has no complete search.
    TaskPlan task{SchedulingSearchMode::LNS_SEARCH, i * scheduling_environment::kSeedStep + base};
    if (i == 0) task.mode = SchedulingSearchMode::BASE_SEARCH;
    if (i == 2 && completeSearch > 0) task.mode = SchedulingSearchMode::COMPLETE_SEARCH;
    plan.push_back(task);
  }
  return plan;
}

void SchedulingEnvironment::createTasks(std::vector<std::unique_ptr<SolverTask>>& tasks, ActionProgress& progress,
                                        std::uint32_t maxTasks, std::uint32_t /*freeSlots*/) {
  if (!isEnabled()) {
    status_ = Disabled;
    return;
  }
  // This stops after an inconsistency proof as well as after a refusal: neither leaves anything to
  // search.
  if (status_ != Detected) return;
  const bool restriction = hasRestriction();
  // The restricted model is kept out of this count, since it takes the last slot rather than one
  // by position.
  const std::size_t others = taskModels_.size() - (restriction ? 1 : 0);
  std::uint32_t count = static_cast<std::uint32_t>(std::min<std::size_t>(maxTasks, others));
  // The restriction is the only task that can find a schedule holding the
  // lifted capacities: it runs even when the relaxation takes every slot.
  if (restriction && count < 2) ++count;
  const std::vector<TaskPlan> plan =
      planTasks(count, parameters().get(param::seed), parameters().get(param::schedulingCompleteSearch));
  // The total grows before the first step is reported done, so progress does not run past it.
  progress.total += count;
  createdTaskCount_ = count;
  createdCompleteSearchTask_ = std::any_of(plan.begin(), plan.end(), [](const TaskPlan& task) {
    return task.mode == scheduling::SchedulingSearchMode::COMPLETE_SEARCH;
  });
  for (std::uint32_t i = 0; i < count; ++i) {
    const bool restricted = restriction && i + 1 == count;
    TaskModel& entry = restricted ? taskModels_.back() : taskModels_[i];
    // Each task works on a different entry, so no two share an engine model. The entries remain
    // owned by taskModels_.
    tasks.push_back(std::make_unique<SchedulingSearchTask>(*this, i, plan[i].seed, *entry.model,
                                                           *entry.initialSolution, plan[i].mode, restricted));
    progress.stepDone();
  }
}

// --- report ------------------------------------------------------------------

void SchedulingEnvironment::report() {
  const BParameters& p = parameters();
  const bool warnings = p.get(param::schedulingWarningLevel) > 0;
  switch (status_) {
    case Detected: {
      std::string line = "Scheduling model detected";
      if (overConstrained_) {
        if (warnings) solver_.warn("Scheduling algorithms operate on an over-constrained version of the model.");
        line += " (over-constrained)";
      }
      if (liftedCount_ != 0) {
        // True when no other environment says it can take the model; this one is skipped by
        // address.
        const bool alone = std::none_of(
            solver_.environments().begin(), solver_.environments().end(),
            [this](const std::unique_ptr<Environment>& other) { return other.get() != this && other->isApplicable(); });
        // Said whatever the warning level when no engine is left to find a
        // solution: the host must learn why the solve ends without one.
        if (warnings || alone) solver_.warn(relaxationWarning(alone));
        line += " (lifted: " + std::to_string(liftedCount_) + ")";
      }
      if (auto* os = trace(TraceChannel::Scheduling, 1)) *os << line << '.' << std::endl;
      // The statistics below read the first entry, so an empty list has to leave here.
      if (taskModels_.empty()) break;
      const SModel& first = *taskModels_.front().model;
      if (auto* os = trace(TraceChannel::Scheduling, 2)) *os << first.computeStatistics().toString() << std::flush;
      if (p.get(param::schedulingPrintModel)) {
        if (auto* os = trace(TraceChannel::Scheduling, 0)) *os << first.toString() << std::flush;
      }
      break;
    }
    case DetectionFailed:
    case FastDetectionFailed:
      if (warnings) solver_.warn("Unable to run scheduling algorithms on the model.");
      if (auto* os = trace(TraceChannel::Scheduling, 1)) {
        *os << (status_ == DetectionFailed ? "Detection failed." : "Fast detection failed.") << std::endl;
      }
      break;
    case Inconsistent:
      if (auto* os = trace(TraceChannel::Scheduling, 1)) *os << "Inconsistent model." << std::endl;
      break;
    case Disabled:
      if (auto* os = trace(TraceChannel::Scheduling, 1)) *os << "Environment disabled." << std::endl;
      break;
  }
}

// Builds one sentence piece by piece, starting with a colon or a full stop depending on whether
// the lifted constraints have texts: without texts it says only that the model is relaxed. The
// closing full stop is added at the return.
std::string SchedulingEnvironment::relaxationWarning(bool alone) const {
  constexpr std::size_t kNamedConstraints = 3;
  std::string text = "Scheduling algorithms operate on a relaxed version of the model";
  if (!liftedConstraints_.empty()) {
    text += ": they cannot express ";
    // At most three constraints are named: with five, the text lists three and adds "and 2 more".
    const std::size_t named = std::min(liftedConstraints_.size(), kNamedConstraints);
    for (std::size_t i = 0; i < named; ++i) text += (i == 0 ? "" : "; ") + liftedConstraints_[i];
    if (liftedConstraints_.size() > named) {
      text += " and " + std::to_string(liftedConstraints_.size() - named) + " more";
    }
    text += ", which they leave out";
  }
  text += ". Their optimum is a bound on the model's only";
  if (hasRestriction()) {
    text += "; a restricted version, in which the intervals of the capacity constraints left out run in lanes "
            "within which they do not overlap, searches schedules that hold them, without bounds";
  }
  if (alone) {
    text += "; no other engine takes this model, so the solve ends without a solution unless a schedule of the "
            "relaxation";
    if (hasRestriction()) text += " or of the restricted version";
    text += " satisfies the constraints left out";
  }
  return text + ".";
}

// The engine becomes available only through a call of this function. Each call of the registered
// factory makes a new environment bound to the solver it is given.
void registerSchedulingEnvironment() {
  registerEnvironmentFactory(Engine::Scheduling,
                             [](BCorvane& solver) { return std::make_unique<SchedulingEnvironment>(solver); });
}

}  // namespace vorlan
