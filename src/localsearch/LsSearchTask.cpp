#include "localsearch/LsSearchTask.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/ClockCountdown.h"
#include "core/EraseFirst.h"
#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "core/SetUpInterrupt.h"
#include "core/TraceContext.h"
#include "localsearch/floatsrepair/FloatsRepairLpModel.h"
#include "localsearch/floatsrepair/FloatsRepairer.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/solution/IntervalSolution.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/solution/ListSolution.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/kernel/collections/NodeSetVar.h"
#include "localsearch/kernel/solution/SetSolution.h"
#include "localsearch/kernel/solution/Solution.h"
#include "localsearch/kernel/solution/SolutionLoader.h"
#include "localsearch/kernel/evaluation/Transaction.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/repair/InitializerFactory.h"
#include "localsearch/moves/repair/RepairerFactory.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/rules/collections/DagCollectionContents.h"
#include "localsearch/rules/PreEvalListenerCallback.h"
#include "localsearch/rules/RulesNetwork.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "localsearch/rules/RulesNetworkParameters.h"
#include "localsearch/search/AcceptanceStrategies.h"
#include "localsearch/search/AmplifyStrategy.h"
#include "localsearch/search/AnnealingStrategy.h"
#include "localsearch/search/CollectionDecreasingStrategy.h"
#include "localsearch/search/FilterStrategy.h"
#include "localsearch/search/Heuristic.h"
#include "localsearch/search/HeuristicCallback.h"
#include "localsearch/search/RestartStrategies.h"
#include "model/BCollection.h"
#include "model/BDecisions.h"
#include "model/BModel.h"
#include "model/BSolution.h"
#include "model/NodeKinds.h"
#include "presolve/Preprocessor.h"
#include "solver/local/BCorvane.h"
#include "solver/attributes/BFunctionalAttributes.h"
#include "solver/parameters/BParameters.h"
#include "solver/attributes/BSolutionDescriptor.h"
#include "solver/messaging/MessageBus.h"
#include "solver/parameters/ParameterHandles.h"

namespace vorlan {

namespace {

constexpr std::uint64_t kPhasePending = std::uint64_t{1} << 32;

// The work between two yields that read the clock: the time limit and the
// progress lines are seen this late at most (twice that while the loop
// slows down), and a stop is seen at every iteration regardless.
constexpr std::chrono::microseconds kClockPeriod{250};

bool isScalarDecisionKind(NodeKind k) noexcept {
  return k == kind::kBoolean || k == kind::kInteger || k == kind::kFloat;
}

bool isDecisionKind(NodeKind k) noexcept {
  return isScalarDecisionKind(k) || k == kind::kList || k == kind::kSet || k == kind::kInterval;
}

bool isFloatScalar(const KernelDag& kernel, NodeIndex node) noexcept {
  return kernel.valueClass[node] == 0 && kernel.valueType[node] == KernelDag::kFloatType;
}

// Model decisions of boolean or integer type take integers.
bool isIntegralDecision(const BDecisions& decisions, std::uint32_t i) {
  const BModel& model = decisions.model();
  const ExprType type = model.record(model.decisions()[i]).exprType();
  return type == ExprType::Bool || type == ExprType::Int;
}

}  // namespace

// The task's hooks in the search loop: between two iterations the task
// shares its best solution, yields its time slice, processes its messages,
// changes phase and loads a received solution.
class LsSearchTask::HeurCallback final : public HeuristicCallback {
public:
  explicit HeurCallback(LsSearchTask& task)
      : task_(task),
        sendPeriod_(task.environment().parameters().get(param::syncSendIterations)),
        nextSendIteration_(sendPeriod_) {
    task_.heuristic().addCallback(this);
  }
  ~HeurCallback() override { task_.heuristic().removeCallback(this); }
  HeurCallback(const HeurCallback&) = delete;
  HeurCallback& operator=(const HeurCallback&) = delete;

  void onRunStart() override {
    task_.refreshPrimalBounds();
    task_.runStarting();
    task_.applyPendingPhase();
  }
  void onIteration() override {
    if (newBestPending_ && task_.sharesBestSolutions()) {
      const auto iteration = static_cast<std::int64_t>(task_.heuristic().nbIterations());
      if (iteration >= nextSendIteration_) {
        task_.sendBestSolution();
        nextSendIteration_ += sendPeriod_;
        newBestPending_ = false;
      }
    }
    if (clockCountdown_.due()) {
      task_.yield();
    } else {
      task_.yieldWithoutClock();
    }
    task_.processMessages();
    task_.applyPendingPhase();
    if (receiveEnabled_) task_.loadPendingSolution();
  }
  void onTick() override { task_.yield(); }
  void onRunEnd() override {
    task_.refreshPrimalBounds();
    task_.runEnding();
  }
  void onInitializationStart() override { receiveEnabled_ = false; }
  void onInitializationEnd() override { receiveEnabled_ = true; }
  void onNewBest() override {
    if (auto* os = trace(TraceChannel::Ls, 6)) *os << "New solution found" << std::endl;
    task_.refreshPrimalBounds();
    if (auto* os = trace(TraceChannel::Ls, 6)) {
      *os << "Send new primal bounds: " << task_.ownPrimal().toString() << std::endl;
    }
    task_.broadcast(TypedMessage<BPrimalBounds>(task_.ownPrimal()));
    newBestPending_ = true;
  }

private:
  LsSearchTask& task_;
  bool newBestPending_ = false;
  bool receiveEnabled_ = true;
  std::int64_t sendPeriod_;
  std::int64_t nextSendIteration_;
  ClockCountdown clockCountdown_{kClockPeriod};
};

// Lets the task tick while the rules network propagates at length.
class LsSearchTask::RulesNetworkCallback final : public PreEvalListenerCallback {
public:
  explicit RulesNetworkCallback(LsSearchTask& task) : task_(task) {
    task_.rulesNetwork().tickCallbacks().push_back(this);
  }
  ~RulesNetworkCallback() override { eraseFirst<PreEvalListenerCallback>(task_.rulesNetwork().tickCallbacks(), this); }
  RulesNetworkCallback(const RulesNetworkCallback&) = delete;
  RulesNetworkCallback& operator=(const RulesNetworkCallback&) = delete;

  void call() override { task_.heuristic().tick(); }

private:
  LsSearchTask& task_;
};

// Lets the task tick while the floats repairer's solver runs at length.
class LsSearchTask::FloatsRepairCallback final : public PreEvalListenerCallback {
public:
  explicit FloatsRepairCallback(LsSearchTask& task) : task_(task) {
    task_.floatsRepairer_->tickCallbacks().push_back(this);
  }
  ~FloatsRepairCallback() override {
    eraseFirst<PreEvalListenerCallback>(task_.floatsRepairer_->tickCallbacks(), this);
  }
  FloatsRepairCallback(const FloatsRepairCallback&) = delete;
  FloatsRepairCallback& operator=(const FloatsRepairCallback&) = delete;

  void call() override { task_.heuristic().tick(); }

private:
  LsSearchTask& task_;
};

namespace {

std::uint64_t unsignedSetting(std::int32_t value) noexcept {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(value));
}

}  // namespace

CollectionEvalThresholds readCollectionEvalThresholds(const BParameters& parameters) {
  CollectionEvalThresholds thresholds;
  thresholds.maxSizeIterableBitSet = unsignedSetting(parameters.get(param::maxSizeIterableBitSet));
  thresholds.maxNbChildrenUnionContainsEval = unsignedSetting(parameters.get(param::maxNbChildrenUnionContainsEval));
  thresholds.containsComplexityThreshold = unsignedSetting(parameters.get(param::containsComplexityThreshold));
  return thresholds;
}

LsSearchTask::LsSearchTask(LsEnvironment& environment, const LsTaskSettings& settings)
    : LsTask(environment.solver(), environment.solver().messageBus()),
      environment_(environment),
      index_(settings.index),
      autoPhaseEnabled_(settings.autoPhaseEnabled),
      fullRestartLevel_(settings.fullRestartLevel),
      floatsRepairEnabled_(settings.floatsRepairEnabled),
      collectionDecreasingEnabled_(settings.collectionDecreasingEnabled) {
  subscribeSolutionRequests();
  const SetUpInterrupt& interrupt = environment_.solver().setUpInterrupt();
  const SetUpPoller poller(&interrupt);
  random_ = std::make_unique<RandomGenerator>(static_cast<std::uint32_t>(settings.seed));
  LsSharedStructures& shared = environment_.shared();
  // A task that repairs floats layers its solutions on the root solution
  // the environment made with the floats-repair model; the others share
  // the common root.
  RootSolution* root = floatsRepairEnabled_ && shared.floatsRepairRootSolution != nullptr
                           ? shared.floatsRepairRootSolution.get()
                           : shared.rootSolution.get();
  bestSolution_ = std::make_unique<IncrementalSolution>(*root);
  dag_ = std::make_unique<Dag>(
      *environment_.kernel(), bestSolution_.get(),
      DagSettings{shared.feasibilityComparatorType, &interrupt, readCollectionEvalThresholds(environment_.parameters())});
  poller.check();
  fillFunctionTables(*dag_);
  setUpHeuristic();
  poller.check();
  moveStructures_ = std::make_unique<MoveStructures>(
      *dag_, *random_, shared, [heuristic = heuristic_.get()] { return heuristic->targetObjective(); },
      static_cast<std::int32_t>(environment_.parameters().get(param::weightOrderRecomputationThreshold)));
  poller.check();
  setUpRulesNetwork(interrupt);
  poller.check();
  setUpStrategies();
  setUpMovePool();
  poller.check();
  registerStatistics();
  // The model's own evaluation judges every solution this task publishes:
  // the kernel evaluates the presolved graph, whose rewrites keep the
  // model's values at feasible points only (a defined divisor required by
  // an index becomes a constraint, the divisor a constant), and it computes
  // in doubles, rounding integers beyond 2^53.
  setCheckedWithModel(true);
  refreshPrimalBounds();
}

// The members go in reverse order of declaration: the search components
// before what they point into.
LsSearchTask::~LsSearchTask() = default;

void LsSearchTask::setUpHeuristic() {
  const BParameters& p = environment_.parameters();
  heuristic_ = std::make_unique<Heuristic>(*dag_, *random_, *bestSolution_);
  heuristic_->setCheckEnabled(p.get(param::lsCheckEnabled));
  heuristic_->setFirstCheckedIteration(static_cast<std::uint64_t>(std::max<std::int64_t>(
      p.get(param::firstCheckedIteration), 0)));
}

void LsSearchTask::setUpRulesNetwork(const SetUpInterrupt& interrupt) {
  collectionContents_ = std::make_unique<DagCollectionContents>(*dag_);
  rulesNetwork_ = std::make_unique<RulesNetwork>(*environment_.shared().rulesNetworkFixedFields, *dag_, *random_,
                                                 !floatsRepairEnabled_, collectionContents_.get(), &interrupt,
                                                 moveStructures_->collectionMoveStructure.get());
  // The environment enables the repair only over an activated model.
  const FloatsRepairLpModel* lpModel = environment_.shared().floatsRepairLpModel.get();
  if (floatsRepairEnabled_ && lpModel != nullptr) {
    floatsRepairer_ = std::make_unique<FloatsRepairer>(*lpModel, *dag_, environment_.parameters(),
                                                       environment_.shared().floatsRepairGraph.get());
  }
}

void LsSearchTask::setUpStrategies() {
  const BParameters& p = environment_.parameters();
  Heuristic& h = *heuristic_;
  if (collectionDecreasingEnabled_ && moveStructures_->collectionMoveStructure != nullptr) {
    auto strategy = std::make_unique<CollectionDecreasingStrategy>(
        h, *moveStructures_->collectionMoveStructure, p.get(param::collectionDecreasingLevel));
    if (strategy->registered()) {
      collectionDecreasingStrategy_ = std::move(strategy);
      h.addStrategy(collectionDecreasingStrategy_.get());
      if (std::ostream* os = trace(TraceChannel::Ls, 2)) *os << "CollectionDecreasingStrategy: created" << std::endl;
    }
  }
  if (fullRestartLevel_ != 0) {
    const auto period = static_cast<std::uint64_t>(std::max<std::int64_t>(p.get(param::fullRestartPeriod), 0));
    fullRestartStrategy_ = std::make_unique<FullRestartStrategy>(h, *dag_, fullRestartLevel_, period);
    h.addStrategy(fullRestartStrategy_.get());
  }
  if (!floatsRepairEnabled_ && p.get(param::amplifierEnabled)) {
    amplifyStrategy_ = std::make_unique<AmplifyStrategy>(h, *dag_);
    h.addStrategy(amplifyStrategy_.get());
  }
  const bool exploration = p.get(param::moveExplorationEnabled);
  filterStrategy_ = std::make_unique<FilterStrategy>(h, h.pool(), p.get(param::moveFilteringPeriod), exploration);
  feasRestartStrategy_ = std::make_unique<FeasRestartStrategy>(*dag_);
  feasibilityStrategy_ = std::make_unique<FeasibilityStrategy>(*dag_);
  previousObjectivesStrategy_ = std::make_unique<PreviousObjectivesStrategy>(h, *dag_);
  restartStrategy_ = std::make_unique<RestartStrategy>(h, *dag_);
  currentObjectiveStrategy_ = std::make_unique<CurrentObjectiveStrategy>(h, *dag_);
  annealingStrategy_ = std::make_unique<AnnealingStrategy>(h);
  for (HeuristicStrategy* strategy : {static_cast<HeuristicStrategy*>(filterStrategy_.get()),
                                      static_cast<HeuristicStrategy*>(feasRestartStrategy_.get()),
                                      static_cast<HeuristicStrategy*>(feasibilityStrategy_.get()),
                                      static_cast<HeuristicStrategy*>(previousObjectivesStrategy_.get()),
                                      static_cast<HeuristicStrategy*>(restartStrategy_.get()),
                                      static_cast<HeuristicStrategy*>(currentObjectiveStrategy_.get()),
                                      static_cast<HeuristicStrategy*>(annealingStrategy_.get())}) {
    h.addStrategy(strategy);
  }
  const std::int32_t restartingLevel = p.get(param::restartingLevel);
  const std::int32_t annealingLevel = p.get(param::annealingLevel);
  annealingStrategy_->setWindowSize(static_cast<std::uint32_t>(std::max(annealingLevel, 0)) + 1);
  const auto ratio = static_cast<std::uint32_t>(10 * std::max(restartingLevel, 0));
  restartStrategy_->setRatio(ratio);
  restartStrategy_->setMinIterationsBetweenRestarts(
      static_cast<std::uint64_t>(std::max<std::int64_t>(p.get(param::minIterationsBeforeRestart), 0)));
  restartStrategy_->setRestartingSize(p.get(param::restartingSize));
  feasRestartStrategy_->setRatio(ratio);
}

void LsSearchTask::setUpMovePool() {
  moveFactory_ = std::make_unique<MoveFactory>(
      MoveFactory{environment_.parameters(), heuristic_->pool(), *dag_, *random_, *moveStructures_, heuristic_.get()});
  moveFactory_->fillPool();
  // The initializers that build the first solutions: the collection and
  // list ones over the task's collection move structure (none without
  // one), the presence one over the optional intervals, then the repair
  // initializer, which the factory lists only when the search loop has a
  // repairer.
  initializerFactory_ = std::make_unique<InitializerFactory>(
      InitializerFactory{environment_.parameters(), *heuristic_, *dag_, *random_,
                         moveStructures_->collectionMoveStructure.get(),
                         environment_.shared().collectionDistances.get(),
                         environment_.shared().intervalMoveFixedFields.get()});
  initializerFactory_->addCollectionInitializers(heuristic_->initializers());
  initializerFactory_->addListInitializers(heuristic_->initializers());
  initializerFactory_->addPresenceInitializer(heuristic_->initializers());
  // The repairers come before the repair initializer, which exists only
  // when the search loop has one.
  RepairerFactory{environment_.parameters(), *dag_, *random_, *moveStructures_}.addAll(heuristic_->repairers());
  initializerFactory_->addRepairInitializer(heuristic_->initializers());
}

void LsSearchTask::run() {
  if (auto* os = trace(TraceChannel::Ls, 1)) *os << "Task started" << std::endl;
  {
    HeurCallback heuristicCallback(*this);
    std::optional<FloatsRepairCallback> floatsCallback;
    if (floatsRepairer_ != nullptr) floatsCallback.emplace(*this);
    RulesNetworkCallback rulesCallback(*this);
    heuristic_->run();
    publishSolution();
    if (auto* os = trace(TraceChannel::Ls, 1)) *os << "Task stopped" << std::endl;
  }
}

void LsSearchTask::stop() {
  if (floatsRepairer_ != nullptr) floatsRepairer_->requestStop();
  if (environment_.shared().rulesNetworkFixedFields->parameters().tickEnabled) rulesNetwork_->requestStop();
  heuristic_->stop();
}

std::int64_t LsSearchTask::iterationCount() const {
  return static_cast<std::int64_t>(heuristic_->nbIterations());
}

void LsSearchTask::setOptimizedObjective(std::int32_t index) {
  pendingPhase_.store(kPhasePending | static_cast<std::uint32_t>(index), std::memory_order_release);
}

std::int32_t LsSearchTask::currentPhase() const { return static_cast<std::int32_t>(heuristic_->targetObjective()); }

bool LsSearchTask::sharesBestSolutions() const {
  if (hasFloatsRepairer()) return true;
  const auto objectives = static_cast<std::int64_t>(environment_.kernel()->objectives.size());
  return autoPhaseEnabled_ && currentPhase() < objectives - 1;
}

void LsSearchTask::applyPendingPhase() {
  // Called between two iterations: a plain load keeps the locked exchange
  // off the loop while no phase is pending.
  if ((pendingPhase_.load(std::memory_order_relaxed) & kPhasePending) == 0) return;
  const std::uint64_t word = pendingPhase_.exchange(0, std::memory_order_acq_rel);
  if ((word & kPhasePending) == 0) return;
  const auto phase = static_cast<std::uint32_t>(word);
  heuristic_->setTargetObjective(phase);
  const KernelDag& kernel = *environment_.kernel();
  heuristic_->changeOptimizedPriority(dag_->isFeasible() ? std::min(phase + 1, kernel.nbPriorities) : 0);
  heuristic_->pool().resetPeriods();
}

void LsSearchTask::fillBestBounds(BPrimalBounds& bounds) const {
  const StateSnapshot& snapshot = bestSolution_->snapshot();
  bounds.resetToInfinity();
  // A best solution never evaluated holds the worst state: no solution.
  const std::int32_t violated = snapshot.summary.violatedConstraints;
  if (violated == std::numeric_limits<std::int32_t>::max()) {
    bounds.setInfeasibility(BObjectiveBounds::kNoSolution);
    return;
  }
  const KernelDag& kernel = *environment_.kernel();
  const std::uint32_t count = std::min<std::uint32_t>(bounds.objectiveCount(),
                                                      static_cast<std::uint32_t>(kernel.objectives.size()));
  // The checked objectives count in the summary already; an undefined
  // objective the kernel does not check still makes the solution
  // infeasible, so that no undefined value is announced as a feasible bound.
  std::uint32_t undefined = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const double x = snapshot.objectiveValues[i];
    const NodeIndex node = kernel.objectives[i];
    if (std::isnan(x) && !kernel.isCheckedObjective(node)) ++undefined;
    if (isFloatScalar(kernel, node)) {
      bounds.setDouble(i, x);
    } else {
      bounds.setInt(i, toInt64Saturated(x));
    }
  }
  // The violated constraints; when none is, the other violated checked
  // nodes: a node whose bounds or definedness presolve made a requirement
  // is one the model refutes when it is violated, even where no constraint
  // node states it.
  const std::int32_t violatedChecked = violated > 0 ? violated : snapshot.summary.violatedCount;
  bounds.setInfeasibility(static_cast<std::uint32_t>(violatedChecked) + undefined);
}

void LsSearchTask::refreshPrimalBounds() {
  BPrimalBounds bounds(environment_.model());
  fillBestBounds(bounds);
  setOwnPrimal(bounds);
}

void LsSearchTask::writeFixedValues(BDecisions& decisions) const {
  for (const FixedScalarValue& fixed : environment_.fixedScalarValues()) {
    if (isIntegralDecision(decisions, fixed.ordinal)) {
      decisions.setIntClamped(fixed.ordinal, fixed.intValue());
    } else {
      decisions.setDoubleClamped(fixed.ordinal, fixed.doubleValue());
    }
  }
  for (const std::uint32_t ordinal : environment_.removedCollectionDecisions()) {
    decisions.setCollectionClamped(ordinal, std::make_unique<BDynamicCollection>());
  }
  for (const FixedIntervalValue& fixed : environment_.fixedIntervalValues()) {
    IntervalPair value{fixed.start, fixed.end};
    decisions.setIntervalClamped(fixed.ordinal, value);
  }
}

std::uint32_t LsSearchTask::kernelNodeOf(std::uint32_t decision) const {
  const std::uint32_t expression = environment_.model().decisions()[decision];
  const std::vector<std::uint32_t>& nodeMap = environment_.nodeMap();
  if (expression >= nodeMap.size()) return kNoKernelNode;
  const std::uint32_t node = nodeMap[expression];
  return node < environment_.kernel()->nbNodes ? node : kNoKernelNode;
}

void LsSearchTask::writeDecisionValues(BDecisions& decisions) const {
  const KernelDag& kernel = *environment_.kernel();
  const AgregatedCategory& decisionNodes = kernel.aggregate(KernelAggregate::Decisions);
  const NodeCategory& tracked = kernel.category(KernelCategory::FormerDecisions);
  const auto store = [&](std::uint32_t i, NodeIndex node, double x) {
    if (!isFloatScalar(kernel, node)) {
      const std::int64_t v = toInt64Saturated(x);
      if (isIntegralDecision(decisions, i)) {
        decisions.setIntClamped(i, v);
      } else {
        decisions.setDoubleClamped(i, int64ToDouble(v));
      }
    } else {
      decisions.setNumber(i, x);
    }
  };
  for (std::uint32_t i = 0; i < decisions.count(); ++i) {
    const NodeIndex node = kernelNodeOf(i);
    if (node == kNoKernelNode) continue;
    const NodeKind k = kernel.kind[node];
    if (isScalarDecisionKind(k)) {
      store(i, node, bestSolution_->decisionValue(decisionNodes.indexOf(node)));
    } else if (k == kind::kSet) {
      // The members in increasing order; a list decision the presolve made
      // a set (nothing reads its order) takes them in that order.
      const LoadableSetSolution* set = asLoadableSet(bestSolution_->nodeSolution(node));
      auto value = std::make_unique<BDynamicCollection>();
      if (set != nullptr) {
        const KernelBitset& members = set->members();
        for (std::uint32_t v = 0; v < members.bitCount; ++v) {
          if (members.test(v)) value->add(v);
        }
      }
      decisions.setCollectionClamped(i, std::move(value));
    } else if (k == kind::kList) {
      // The elements in list order.
      const NodeSolution* solution = bestSolution_->nodeSolution(node);
      const LoadableListSolution* list = solution != nullptr ? solution->asLoadableList() : nullptr;
      auto value = std::make_unique<BDynamicCollection>();
      if (list != nullptr) {
        value->reserve(list->length());
        for (const double x : list->elements()) {
          if (!std::isnan(x)) value->add(static_cast<std::int64_t>(x));
        }
      }
      decisions.setCollectionClamped(i, std::move(value));
    } else if (k == kind::kInterval) {
      // An absent interval is written as a pair whose start lies past its
      // end, the form the model reads as absent.
      const LoadableIntervalSolution* interval = asLoadableInterval(bestSolution_->nodeSolution(node));
      IntervalPair value{0, -1};
      if (interval != nullptr && interval->presence()) {
        value = IntervalPair{toInt64Saturated(interval->start()), toInt64Saturated(interval->end())};
      }
      decisions.setIntervalClamped(i, value);
    } else if (!isDecisionKind(k) && kernel.isExtraSolutionNode(node)) {
      store(i, node, bestSolution_->trackedValue(tracked.indexOf(node)));
    }
  }
}

void LsSearchTask::loadDecisions(const BDecisions& decisions) {
  const KernelDag& kernel = *environment_.kernel();
  const BModel& model = environment_.model();
  for (std::uint32_t i = 0; i < decisions.count(); ++i) {
    const NodeIndex node = kernelNodeOf(i);
    if (node == kNoKernelNode) continue;
    if (kernel.kind[node] == kind::kSet) {
      loadSetValue(node, decisions.collectionAt(i));
      continue;
    }
    if (kernel.kind[node] == kind::kList) {
      loadListValue(node, decisions.collectionAt(i));
      continue;
    }
    if (kernel.kind[node] == kind::kInterval) {
      // A start past the end is the absent interval; the window is then
      // kept where the domain puts it. The kernel's domain may be narrower
      // than the model's after the presolve: the value is moved into it.
      const IntervalPair& value = decisions.intervalAt(i);
      const bool present = value.first <= value.second;
      const double start = present ? int64ToDouble(value.first) : 0.0;
      const double end = present ? int64ToDouble(value.second) : 0.0;
      const IntervalCell cell = dag_->intervalDefault(node, start, end, present);
      dag_->setIntervalValue(node, cell.start, cell.end, cell.present);
      continue;
    }
    if (!isScalarDecisionKind(kernel.kind[node])) continue;
    // A float decision merged into an integer twin (or the other way round)
    // shares a node of the other type: its value is read as stored and, for
    // an integer node, rounded to the nearest integer.
    const bool storedDouble = model.type(model.decisions()[i]) == ExprType::Double;
    double x = storedDouble ? decisions.doubleAt(i) : static_cast<double>(decisions.intAt(i));
    if (storedDouble && !isFloatScalar(kernel, node) && std::isfinite(x)) x = std::floor(x + 0.5);
    if (!std::isnan(x)) x = std::min(kernel.maxBound[node], std::max(kernel.minBound[node], x));
    dag_->setScalarValue(node, x);
  }
}

void LsSearchTask::loadSetValue(NodeIndex node, const BCollection& value) {
  // The wanted membership, values outside the set's domain left out (the
  // model's domain check refuses them before they get here); then every
  // value whose tentative membership differs is flipped, in increasing
  // order, so that an unchanged set marks nothing.
  const auto& set = static_cast<const NodeSetVar&>(dag_->handler(node));
  const std::uint32_t n = set.domainSize();
  std::vector<bool> wanted(n, false);
  for (std::uint32_t j = 0; j < value.count(); ++j) {
    const std::int64_t v = value.get(j);
    if (v >= 0 && v < static_cast<std::int64_t>(n)) wanted[static_cast<std::size_t>(v)] = true;
  }
  for (std::uint32_t v = 0; v < n; ++v) {
    if (wanted[v] != set.isTentativeMember(v)) dag_->flipSetElement(node, static_cast<double>(v));
  }
}

void LsSearchTask::loadListValue(NodeIndex node, const BCollection& value) {
  // The wanted sequence: the values in the list's domain, each at its first
  // place (the model's domain check refuses the others before they get
  // here).
  const auto& list = static_cast<const NodeListVar&>(dag_->handler(node));
  const std::uint32_t n = list.domainSize();
  std::vector<bool> seen(n, false);
  std::vector<double> wanted;
  for (std::uint32_t j = 0; j < value.count(); ++j) {
    const std::int64_t v = value.get(j);
    if (v < 0 || v >= static_cast<std::int64_t>(n) || seen[static_cast<std::size_t>(v)]) continue;
    seen[static_cast<std::size_t>(v)] = true;
    wanted.push_back(static_cast<double>(v));
  }
  // Grow first, then write every position that differs, in order: a value
  // that sits further on moves and leaves a hole there, which a later
  // position fills or the final cut removes (an earlier position already
  // holds its own wanted value). An unchanged list marks nothing.
  const auto m = static_cast<std::uint32_t>(wanted.size());
  if (m > list.tentativeLength()) dag_->truncateList(node, m);
  for (std::uint32_t p = 0; p < m; ++p) {
    if (list.tentativeElementAt(p) != wanted[p]) dag_->setListElement(node, p, wanted[p]);
  }
  if (list.tentativeLength() > m) dag_->truncateList(node, m);
}

void LsSearchTask::receiveInitialSolution(BSolution& solution) {
  const BModel& model = environment_.model();
  BDecisions decisions = decisionsOf(solution);
  const std::vector<std::uint32_t>& expressions = model.decisions();
  for (std::uint32_t i = 0; i < expressions.size(); ++i) decisions.setDefined(i, solution.isAssigned(expressions[i]));
  BPrimalBounds bounds(model);
  solution.fillObjectiveBounds(bounds, bounds.objectiveCount());
  receiveSolution(decisions, bounds);
  loadPendingSolution();
  publishSolution();
}

void LsSearchTask::receiveSolution(const BDecisions& decisions, const BPrimalBounds& bounds) {
  if (pendingSolution_ != nullptr && bounds.compare(pendingSolution_->bounds) <= 0) return;
  auto pending = std::make_unique<BSolutionDescriptor>(environment_.model());
  pending->decisions = decisions;
  pending->bounds = bounds;
  pendingSolution_ = std::move(pending);
  // The Dag is about to load another solution: the repairer reloads its
  // solver before its next repair.
  if (floatsRepairer_ != nullptr) floatsRepairer_->requestRebuild();
}

void LsSearchTask::loadPendingSolution() {
  if (pendingSolution_ == nullptr || pendingSolution_->bounds.compare(ownPrimal()) <= 0) return;
  const BDecisions& decisions = pendingSolution_->decisions;
  bool anyGiven = false;
  for (std::uint32_t i = 0; i < decisions.count() && !anyGiven; ++i) anyGiven = decisions.isDefined(i);
  loadDecisions(decisions);
  pendingSolution_.reset();
  dag_->evaluateUpToLevel(EvaluationRequest{dag_->optimizedPriority(), false});
  dag_->commit();
  heuristic_->markBestIteration();
  if (Transaction* layer = dag_->currentSolution()->asTransaction()) layer->commitChanges();
  heuristic_->updateOptimizedPriority();
  heuristic_->setStartFromInitialSolution(anyGiven && !dag_->isFeasible());
  refreshPrimalBounds();
}

void LsSearchTask::publishSolution() {
  refreshPrimalBounds();
  publishCandidate(ownPrimal(), [this](BDecisions& decisions) {
    writeFixedValues(decisions);
    writeDecisionValues(decisions);
  });
}

void LsSearchTask::sendBestSolution() {
  if (auto* os = trace(TraceChannel::Ls, 10)) *os << "Send best solution" << std::endl;
  auto descriptor = std::make_shared<BSolutionDescriptor>(environment_.model());
  writeFixedValues(descriptor->decisions);
  writeDecisionValues(descriptor->decisions);
  fillBestBounds(descriptor->bounds);
  broadcast(TypedMessage<SelfDestruct<BSolutionDescriptor>>(SelfDestruct<BSolutionDescriptor>(std::move(descriptor))));
}

void LsSearchTask::display() {
  if (auto* os = trace(TraceChannel::Ls, 4)) {
    heuristic_->pool().printStatistics(*os);
    *os << std::flush;
  }
  if (floatsRepairer_ != nullptr) {
    if (auto* os = trace(TraceChannel::Ls, 3)) {
      const std::string text = floatsRepairer_->statisticsText();
      *os << text;
      if (text.empty() || text.back() != '\n') *os << '\n';
      *os << std::flush;
    }
  }
  if (auto* os = trace(TraceChannel::Ls, 3)) {
    if (!environment_.shared().rulesNetworkFixedFields->rules().empty()) {
      *os << "Nb propagated rules: " << rulesNetwork_->totalNbPropagatedRules()
          << ", nb propagated vars: " << rulesNetwork_->totalNbPropagatedVariables()
          << ", nb failures: " << rulesNetwork_->totalNbFailures() << "." << std::endl;
    } else {
      *os << "No rules." << std::endl;
    }
  }
  if (auto* os = trace(TraceChannel::Ls, 3)) {
    heuristic_->print(*os);
    *os << std::flush;
  }
}

BAttributes& LsSearchTask::statistics() { return *statistics_; }

std::string LsSearchTask::statisticsPrefix() const { return "ls" + std::to_string(index_); }

int LsSearchTask::compare(const LsTask& other) const {
  const auto& rival = static_cast<const LsSearchTask&>(other);
  const auto objectives = static_cast<std::uint32_t>(environment_.kernel()->objectives.size());
  const int c = compareSnapshots(bestSolution_->snapshot(), rival.bestSolution_->snapshot(),
                                 environment_.shared().feasibilityComparatorType, objectives);
  if (c != 0) return c;
  const std::uint64_t mine = heuristic_->bestIteration();
  const std::uint64_t theirs = rival.heuristic_->bestIteration();
  if (mine < theirs) return 1;
  if (mine > theirs) return -1;
  return 0;
}

void LsSearchTask::synchronise(LsTask& best) {
  auto& winner = static_cast<LsSearchTask&>(best);
  LsSharedStructures& shared = environment_.shared();
  if (&winner == this) {
    SolutionLoader& bitsets = *shared.decisionBitsets;
    bitsets.collectDifferences(*bestSolution_, *shared.rootSolution);
    bitsets.apply(*bestSolution_, *shared.rootSolution);
    shared.rootSolution->snapshot() = bestSolution_->snapshot();
    bitsets.clear();
    return;
  }
  if (hasFloatsRepairer() && bestSolution_->snapshot().summary.violatedConstraints > 0) return;
  if (fullRestartStrategy_ != nullptr && fullRestartStrategy_->restartedOnce()) return;
  const auto objectives = static_cast<std::uint32_t>(environment_.kernel()->objectives.size());
  if (compareSnapshots(bestSolution_->snapshot(), winner.bestSolution_->snapshot(), shared.feasibilityComparatorType,
                       objectives) >= 0) {
    return;
  }
  for (HeuristicStrategy* strategy : heuristic_->strategies()) strategy->offerSolution(*winner.bestSolution_);
  for (HeuristicStrategy* strategy : heuristic_->strategies()) {
    if (!strategy->acceptSolution(*winner.bestSolution_)) return;
  }
  dag_->loadSolution(*winner.bestSolution_);
  heuristic_->updateBestSolution();
  // Outside a run no callback hears the new best.
  refreshPrimalBounds();
}

}  // namespace vorlan
