#include "localsearch/LsEnvironment.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <span>
#include <sstream>
#include <utility>

#include "core/ActionProgress.h"
#include "core/SetUpInterrupt.h"
#include "core/TraceContext.h"
#include "localsearch/KernelDagFromGraph.h"
#include "localsearch/KernelDumper.h"
#include "localsearch/LsSearchTask.h"
#include "localsearch/floatsrepair/FloatsRepairLpModel.h"
#include "localsearch/intervals/IntervalMoveFixedFields.h"
#include "localsearch/intervals/PresenceChainDetector.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/dag/NodeFactory.h"
#include "localsearch/kernel/solution/Solution.h"
#include "localsearch/rules/RulesNetworkParameters.h"
#include "model/BFunctionData.h"
#include "model/BModel.h"
#include "model/NodeKinds.h"
#include "model/OperatorCodes.h"
#include "presolve/Preprocessor.h"
#include "presolve/graph/FloatsNlpRepairRegistry.h"
#include "presolve/graph/PDag.h"
#include "solver/local/BCorvane.h"
#include "solver/attributes/BFunctionContext.h"
#include "solver/parameters/BParameters.h"
#include "solver/local/EngineRegistry.h"
#include "solver/parameters/ParameterHandles.h"
#include "solver/PreprocessingPlan.h"

namespace vorlan {

namespace {

// Presolve graph flag: a model decision that the presolve turned into an
// expression of other decisions.
constexpr std::uint8_t kDecisionBecameExpression = 0x20;

bool graphHasKind(const PDag& graph, NodeKind k) {
  for (std::uint32_t i = 0; i < graph.nodeCount(); ++i) {
    if (graph.type(i) == k) return true;
  }
  return false;
}

// An external function written in the modeling language: its evaluation is
// not safe from several threads at once.
bool hasLanguageFunction(BModel& model) {
  if (model.operatorCount(op::kExternalFunction) == 0) return false;
  for (std::uint32_t e = 0; e < model.expressionCount(); ++e) {
    if (model.op(e) != op::kExternalFunction) continue;
    auto* data = dynamic_cast<BFunctionData*>(model.data(e));
    if (data == nullptr) continue;
    const BFunctionContext* context = data->functionContext();
    if (context != nullptr && context->getBool("fromPavLanguage")) return true;
  }
  return false;
}

}  // namespace

std::int32_t nextTaskSeed(std::uint32_t& state) noexcept {
  state = state * 1664525u + 1013904223u;
  return static_cast<std::int32_t>((static_cast<std::uint64_t>(state) * 2147483647u) >> 32);
}

std::vector<std::optional<LsTaskSettings>> planLsTasks(const LsTaskPlanInput& input) {
  std::vector<std::optional<LsTaskSettings>> plan;
  plan.reserve(input.count);
  auto state = static_cast<std::uint32_t>(input.seed);
  std::uint32_t plainAllowance = input.freeThreads == 0 ? 0 : input.freeThreads - 1;
  int role = 0;
  for (std::uint32_t i = 0; i < input.count; ++i) {
    LsTaskSettings settings;
    settings.index = static_cast<std::int32_t>(i);
    settings.seed = nextTaskSeed(state);
    settings.floatsRepairEnabled = input.repairAll && input.repairActive;
    bool created = true;
    if (i >= 1) {
      if (role == 0 && input.autoPhase) {
        settings.autoPhaseEnabled = true;
        role = 1;
      } else if (role <= 1 && input.repairActive) {
        settings.floatsRepairEnabled = true;
        role = 2;
      } else if (role <= 2 && input.fullRestartLevel >= 1) {
        settings.fullRestartLevel = input.fullRestartLevel;
        role = 3;
      } else if (role <= 3 && input.collectionDecreasingLevel > 0 && input.hasCollections) {
        settings.collectionDecreasingEnabled = true;
        role = 4;
      } else if (plainAllowance == 0) {
        created = false;
      } else {
        --plainAllowance;
      }
    }
    plan.push_back(created ? std::optional<LsTaskSettings>(settings) : std::nullopt);
  }
  return plan;
}

LsEnvironment::LsEnvironment(BCorvane& solver) : solver_(solver), model_(solver.model()), dualBounds_(model_) {
  dualBounds_.resetToInfinity();
  dualBounds_.setInfeasibility(0);
}

LsEnvironment::~LsEnvironment() = default;

const BParameters& LsEnvironment::parameters() const noexcept { return solver_.parameters(); }

void LsEnvironment::preprocess(ModelPreprocessor& modelPreprocessor, ActionProgress& progress) {
  auto& preprocessor = dynamic_cast<Preprocessor&>(modelPreprocessor);
  preprocessor.actions().clear();
  if (auto* os = trace(TraceChannel::Preprocessing)) *os << "Run LS preprocessing" << std::endl;
  if (preprocessor.graphEmpty()) preprocessor.convert(ConversionRequest{});
  preprocessor.appendActions(
      localSearchPreprocessingPlan(parameters(), graphHasKind(preprocessor.pdag(), kind::kInterval)));
  preprocessor.run(progress);

  PDag& graph = preprocessor.pdag();
  unhandled_.clear();
  const bool blackBox = graphHasKind(graph, kind::kBlackBoxEval) || graphHasKind(graph, kind::kArrayBlackBoxEval);
  applicable_ = !blackBox && !preprocessor.isInconsistent();
  if (blackBox && !preprocessor.isInconsistent()) unhandled_.push_back("external functions");
  if (applicable_) {
    preprocessor.exportNodeMap(nodeMap_);
    preprocessor.expandScalarValues(preprocessor.fixedScalarValues(), fixedScalarValues_);
    removedCollectionDecisions_ = preprocessor.removedCollectionDecisions();
    preprocessor.expandWideValues(preprocessor.fixedIntervalValues(), fixedIntervalValues_);
    formerDecisions_.clear();
    for (std::uint32_t i = 0; i < graph.nodeCount(); ++i) {
      if ((graph.flags(i) & kDecisionBecameExpression) != 0 && nodeValueTypeOf(graph.type(i)) == NodeValueType::Scalar) {
        formerDecisions_.push_back(i);
      }
    }
  }
  setClasses_.clear();
  listClasses_.clear();
  if (applicable_) {
    // The kernel construction takes the graph's columns: the classes are
    // found before.
    setClasses_ = CollectionSymmetryDetector(graph, parameters(), kind::kSet).takeClasses();
    listClasses_ = CollectionSymmetryDetector(graph, parameters(), kind::kList).takeClasses();
  }
  preprocessor.exportBounds(dualBounds_);
  if (!applicable_) return;

  // The chains are found on the graph, whose node numbering the kernel
  // model keeps, before the kernel construction takes its columns.
  std::vector<PresenceChain> chains;
  if (graphHasKind(graph, kind::kInterval)) chains = PresenceChainDetector().detect(graph);
  // The nonlinear side of the floats repair is solved over the graph with
  // the kernel's numbering: a copy is taken before the columns move, and
  // dropped below unless that side is the one the repair uses.
  std::unique_ptr<PDag> floatsGraph;
  if (floatsNlpRepairFactory() && graphHasKind(graph, kind::kFloat)) floatsGraph = graph.clone();
  KernelConstruction construction = constructKernel(graph, parameters());
  rulesParameters_ = std::move(construction.rulesParameters);
  kernel_ = std::move(construction.kernel);
  applicable_ = kernelSupported();
  // The dump is a diagnosis: it is written for a kernel model the search
  // does not handle too, whose unsupported nodes it marks.
  if (!applicable_) {
    if (parameters().isSet(param::dumpKernelFile)) dumpKernel(parameters().get(param::dumpKernelFile));
    return;
  }
  buildSharedStructures(shared_, *kernel_, parameters(), *rulesParameters_, construction.detection, setClasses_,
                        listClasses_);
  const FloatsRepairLpModel* lpModel = shared_.floatsRepairLpModel.get();
  if (lpModel != nullptr && lpModel->status == FloatsRepairActivation::Activated &&
      lpModel->solverKind == FloatsRepairSolverKind::Nonlinear) {
    shared_.floatsRepairGraph = std::move(floatsGraph);
  }
  if (shared_.intervalMoveFixedFields != nullptr) shared_.intervalMoveFixedFields->addPresenceChains(chains);
  if (parameters().isSet(param::dumpKernelFile)) dumpKernel(parameters().get(param::dumpKernelFile));
}

bool LsEnvironment::dumpKernel(const std::string& path) const {
  if (kernel_ == nullptr) return false;
  // A plain file, opened by its name as given: truncated, never run. What
  // exists under the name and is no regular file (a folder, a pipe that
  // would block the close until someone reads it, a device) is left alone.
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    solver_.warn("The kernel model could not be written: '" + path + "' is not a regular file.");
    return false;
  }
  std::ofstream file(path, std::ios_base::out | std::ios_base::trunc);
  if (!file.is_open()) {
    solver_.warn("The kernel model could not be written: the file '" + path + "' cannot be opened for writing.");
    return false;
  }
  file.precision(17);
  // Without shared structures over this kernel model (one the search does
  // not handle), the decisions take the values of a fresh root solution.
  std::unique_ptr<RootSolution> fresh;
  if (shared_.rootSolution == nullptr || &shared_.rootSolution->kernel() != kernel_.get()) {
    fresh = std::make_unique<RootSolution>(*kernel_);
  }
  const KernelDumper dumper(*kernel_, fresh != nullptr ? *fresh : *shared_.rootSolution);
  dumper.writeModelFunction(file);
  dumper.writeParamFunction(file);
  file.flush();
  if (!file) {
    solver_.warn("The kernel model could not be written completely to the file '" + path + "'.");
    return false;
  }
  return true;
}

namespace {

// How the warning of an unsupported model names a node kind.
std::string unhandledName(NodeKind k) {
  switch (k) {
    case kind::kFloat: return "float decisions";
    case kind::kList: return "list decisions";
    case kind::kSet: return "set decisions";
    case kind::kInterval: return "interval decisions";
    case kind::kArray: return "arrays";
    case kind::kConstArray:
    case kind::kCompactArray: return "constant arrays";
    default: return std::string("the operator ") + kernelKindName(k);
  }
}

// "a", "a and b", "a, b and c".
std::string joinNames(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

// The reader at `position` among the children of a node of kind `k` reads
// the elements of an array where they are: an at indexes it, a sort, a
// query, a set operator or a fold walks its elements through the array's
// view, a piecewise function reads its breakpoints and values from its two
// constant arrays, a state node its index sequence, a cumul its item
// indices, a cumulative its capacity table (as its own profile), a window
// fold its compact arrays (as their run tables), an external call hands
// that view to the host.
bool readsArrayInPlace(NodeKind k, std::uint32_t position) noexcept {
  switch (k) {
    case kind::kAt:
    case kind::kSort:
    case kind::kContains:
    case kind::kCount:
    case kind::kDistinct:
    case kind::kFunDistinct:
    case kind::kAggregateSum:
    case kind::kAggregateProduct:
    case kind::kAggregateMin:
    case kind::kAggregateMax:
    case kind::kAggregateAnd:
    case kind::kAggregateOr:
    case kind::kAggregateXor:
    case kind::kFunSum:
    case kind::kFunProduct:
    case kind::kFunMin:
    case kind::kFunMax:
    case kind::kFunAnd:
    case kind::kFunOr:
    case kind::kFunXor: return position == 0;
    case kind::kIntersection:
    case kind::kPiecewise: return position <= 1;
    // The state node reads its index sequence through the array's view.
    case kind::kFunState: return position == 2;
    // A cumul reads its item indices through the array's view.
    case kind::kIntCumul:
    case kind::kIntervalCumul:
    case kind::kStepCumul: return position == 1;
    // A capacity table is read from the cumulative's own profile.
    case kind::kFunCumulative: return position == 2;
    // A window fold reads its arrays from their run tables.
    case kind::kCompactArraySum:
    case kind::kCompactArrayMin:
    case kind::kCompactArrayMax:
    case kind::kCompactArrayAnd:
    case kind::kCompactArrayOr: return position >= 2;
    case kind::kUnion: return true;
    case kind::kExternalEval:
    case kind::kArrayExternalEval: return position > 0;
    default: return false;
  }
}

// A plain array (constant, compact, of scalar nodes, or an array of such
// arrays) whose every reader reads its elements in place, or an array of
// arrays that is itself so read: the readers follow the elements through
// their own reads, so the moves on the decisions keep such a model sound.
bool isIndexedPlainArray(const KernelDag& kernel, NodeIndex node) {
  if (!hasArrayHandler(kernel.kind[node]) || kernel.kind[node] == kind::kIntervalArray) return false;
  if (!kernel.plainArrays.test(node)) return false;
  if (kernel.kind[node] == kind::kArray) {
    for (const NodeIndex c : kernel.childrenOf(node)) {
      if (kernel.valueClass[c] != 0) return false;
    }
  }
  const std::span<const NodeIndex> parents = kernel.parentsOf(node);
  for (std::size_t j = 0; j < parents.size(); ++j) {
    const NodeIndex p = parents[j];
    const std::uint32_t position = kernel.parentPosition[kernel.parentStart[node] + j];
    if (readsArrayInPlace(kernel.kind[p], position)) continue;
    if (kernel.kind[p] == kind::kArrayOfArrays && isIndexedPlainArray(kernel, p)) continue;
    return false;
  }
  return true;
}

// The member of a family that holds a value, at_list(F, find(F, v)) or
// at_set(F, find(F, v)) over a collection_family F, read only as a
// collection (a query or an at on its elements): the node is a view of the
// member the find designates, which its readers follow.
bool isFamilyMemberView(const KernelDag& kernel, NodeIndex node) {
  const NodeKind k = kernel.kind[node];
  if ((k != kind::kAtList && k != kind::kAtSet) || kernel.nbChildren(node) != 2) return false;
  const NodeIndex family = kernel.child(node, 0);
  const NodeIndex index = kernel.child(node, 1);
  if (kernel.kind[family] != kind::kCollectionFamily) return false;
  if (kernel.kind[index] != kind::kFind || kernel.nbChildren(index) < 1 || kernel.child(index, 0) != family) {
    return false;
  }
  const std::span<const NodeIndex> parents = kernel.parentsOf(node);
  if (parents.empty()) return false;
  for (std::size_t j = 0; j < parents.size(); ++j) {
    const std::uint32_t position = kernel.parentPosition[kernel.parentStart[node] + j];
    const NodeKind p = kernel.kind[parents[j]];
    const bool query = p == kind::kIndexOf || p == kind::kContains || p == kind::kCount || p == kind::kAt;
    if (!query || position != 0) return false;
  }
  return true;
}

// An array of function arrays (the running values along each collection)
// read only by at nodes that index both levels: each reader walks to the
// designated array's view and reads its element there.
bool isIndexedFunctionArrays(const KernelDag& kernel, NodeIndex node) {
  if (kernel.kind[node] != kind::kArrayOfArrays || kernel.nbChildren(node) == 0) return false;
  for (const NodeIndex c : kernel.childrenOf(node)) {
    const NodeKind k = kernel.kind[c];
    if (k != kind::kFunArray && k != kind::kPureFunArray) return false;
  }
  const std::span<const NodeIndex> parents = kernel.parentsOf(node);
  if (parents.empty()) return false;
  for (std::size_t j = 0; j < parents.size(); ++j) {
    const std::uint32_t position = kernel.parentPosition[kernel.parentStart[node] + j];
    if (kernel.kind[parents[j]] != kind::kAt || kernel.nbChildren(parents[j]) != 3 || position != 0) return false;
  }
  return true;
}

// An array of intervals whose every reader is an at_interval indexing it:
// the reader copies the designated interval's own tentative value, so the
// moves on the intervals keep such a model sound.
bool isIndexedIntervalArray(const KernelDag& kernel, NodeIndex node) {
  if (kernel.kind[node] != kind::kIntervalArray) return false;
  const std::span<const NodeIndex> parents = kernel.parentsOf(node);
  if (parents.empty()) return false;
  for (std::size_t j = 0; j < parents.size(); ++j) {
    const std::uint32_t position = kernel.parentPosition[kernel.parentStart[node] + j];
    if (kernel.kind[parents[j]] != kind::kAtInterval || position != 0) return false;
  }
  return true;
}

// An array of scalar nodes that only array functions return: calls read
// its elements inside the function's compiled body, never its Dag value.
bool isArrayFunctionResult(const KernelDag& kernel, NodeIndex node) {
  if (kernel.kind[node] != kind::kArray || kernel.parentsOf(node).empty()) return false;
  for (const NodeIndex c : kernel.childrenOf(node)) {
    if (kernel.valueClass[c] != 0) return false;
  }
  for (const NodeIndex p : kernel.parentsOf(node)) {
    if (kernel.kind[p] != kind::kArrayFunction || kernel.child(p, kernel.nbChildren(p) - 1) != node) return false;
  }
  return true;
}

}  // namespace

bool LsEnvironment::kernelSupported() {
  const KernelDag& kernel = *kernel_;
  for (NodeIndex node = 0; node < kernel.nbNodes; ++node) {
    const NodeKind k = kernel.kind[node];
    // Arrays are searched only where their readers read their elements in
    // place.
    if (hasNodeHandler(k)) continue;
    if (isIndexedPlainArray(kernel, node)) continue;
    if (isIndexedIntervalArray(kernel, node)) continue;
    if (isArrayFunctionResult(kernel, node)) continue;
    if (isFamilyMemberView(kernel, node)) continue;
    if (isIndexedFunctionArrays(kernel, node)) continue;
    if (auto* os = trace(TraceChannel::Ls)) {
      *os << "Local search does not apply: node " << node << " of kind " << kernelKindName(k)
          << " is not supported." << std::endl;
    }
    const std::string name = unhandledName(k);
    if (std::find(unhandled_.begin(), unhandled_.end(), name) == unhandled_.end()) unhandled_.push_back(name);
  }
  return unhandled_.empty();
}

std::uint32_t LsEnvironment::plannedTaskCount(std::uint32_t budget) const {
  const BParameters& p = parameters();
  if (!applicable_ || p.get(param::ls) == 0) return 0;
  if (p.isSet(param::nbTasks) && p.get(param::nbTasks) != 0) return budget;
  if (hasLanguageFunction(model_)) return 1;
  if (kernel_ != nullptr && static_cast<std::int64_t>(kernel_->nbNodes) > p.get(param::maxNbNodesForAutoThreads)) {
    return std::min<std::uint32_t>(2, budget);
  }
  return budget;
}

void LsEnvironment::createTasks(std::vector<std::unique_ptr<SolverTask>>& tasks, ActionProgress& progress,
                                std::uint32_t maxTasks, std::uint32_t freeSlots) {
  const std::uint32_t count = plannedTaskCount(maxTasks);
  if (!applicable_) return;
  const BParameters& p = parameters();
  LsTaskPlanInput input;
  input.count = count;
  input.freeThreads = std::max<std::uint32_t>(freeSlots, 1);
  input.seed = p.get(param::seed);
  input.fullRestartLevel = p.get(param::fullRestartLevel);
  input.collectionDecreasingLevel = p.get(param::collectionDecreasingLevel);
  input.autoPhase = p.get(param::autoMultiPhasesEnabled) && model_.objectives().size() >= 2 &&
                    solver_.nbEnabledPhases() == 0;
  const FloatsRepairLpModel* lpModel = shared_.floatsRepairLpModel.get();
  input.repairActive = lpModel != nullptr && lpModel->status == FloatsRepairActivation::Activated;
  input.repairAll = p.get(param::floatsRepairOnAllThreads);
  input.hasCollections = kernel_->nbListDecisions() + kernel_->category(KernelCategory::SetDecisions).count() > 0;

  progress.total += count;
  const std::size_t before = tasks.size();
  for (const std::optional<LsTaskSettings>& settings : planLsTasks(input)) {
    if (settings) {
      try {
        tasks.push_back(std::make_unique<LsSearchTask>(*this, *settings));
      } catch (const SetUpInterrupted&) {
        // A stop or the time limit came while the task was being built: it
        // is dropped, and so are the tasks not built yet. The search runs
        // with the tasks built so far, if any, which stop at once.
        if (auto* os = trace(TraceChannel::Ls, 1)) {
          *os << "Task set-up interrupted: " << tasks.size() - before << " tasks kept" << std::endl;
        }
        return;
      }
    }
    progress.stepDone();
  }
}

void LsEnvironment::report() {
  if (!unhandled_.empty() && parameters().get(param::ls) != 0) {
    solver_.warn("The local search does not handle " + joinNames(unhandled_) +
                 " yet: it does not run, and the decisions keep their starting values.");
  }
  if (kernel_ == nullptr) return;
  ConsoleLogger& log = solver_.logger();
  std::ostringstream text;
  kernel_->printStatistics(text);
  log.messageLevel = 10;
  log.print(text.str());
  if (log.level >= log.messageLevel) log.flush();
  if (const FloatsRepairLpModel* lpModel = shared_.floatsRepairLpModel.get()) {
    log.print(lpModel->report() + "\n");
    if (log.level >= log.messageLevel) log.flush();
  }
  log.messageLevel = 1;
}

std::uint32_t LsEnvironment::reservedTasks() const {
  return applicable_ && parameters().get(param::ls) != 0 ? 1 : 0;
}

std::string LsEnvironment::refusal() const {
  if (parameters().get(param::ls) == 0) return "it is switched off";
  if (!unhandled_.empty()) return "it does not handle " + joinNames(unhandled_);
  return "its preprocessing proved the model inconsistent";
}

void LsEnvironment::dualBounds(BDualBounds& bounds) const { bounds = dualBounds_; }

void registerLsEnvironment() {
  registerEnvironmentFactory(Engine::Ls, [](BCorvane& solver) { return std::make_unique<LsEnvironment>(solver); });
}

}  // namespace vorlan
