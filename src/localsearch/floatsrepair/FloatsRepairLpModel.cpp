// Construction of the floats-repair LP model: the activation checks, the
// order in which stocks, objectives and constraints are linearized, the
// indexes the repairers read, and the activation report.
#include "localsearch/floatsrepair/FloatsRepairLpModel.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/floatsrepair/CoefficientsContainer.h"
#include "localsearch/floatsrepair/FloatsRepairClassification.h"
#include "localsearch/floatsrepair/FloatsRepairSubDagFunctions.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/solution/Solution.h"
#include "model/NodeKinds.h"
#include "solver/parameters/BParameters.h"
#include "solver/parameters/ParameterHandles.h"

namespace vorlan {
namespace {

// Decides whether a kernel model can be repaired through an LP or a nonlinear solver, and prepares
// the LP when it can. Constructing the model does the work: build linearizes stocks, then
// objectives, then constraints, and leaves its verdict in status and solverKind. The indexes are
// made only for an activated linear model. The stages share lp and classification, which release
// drops on a failure or a switch to the nonlinear solver, so status and solverKind must be checked
// before either is used. createFloatsRepairModel is the entry point and filters on float
// decisions, the enabling parameter and model size first.
std::uint32_t kernelNodesOfKind(const KernelDag& kernel, NodeKind k) noexcept {
  // A kind past the end of the count table is treated as absent instead of being read out of
  // range.
  return k < kernel.nbNodesByKind.size() ? kernel.nbNodesByKind[k] : 0;
}

// TooManyNonZeros and LinearizationFailed fall into the empty default because report words them
// itself, with the limit or the failing node.
const char* activationReasonLine(FloatsRepairActivation status) noexcept {
  switch (status) {
    case FloatsRepairActivation::NotEnabled: return "  The floats repairer is not enabled.";
    case FloatsRepairActivation::ForbiddenKinds: return "  There is nodes with forbidden types in the model.";
    case FloatsRepairActivation::NoFloats: return "  There is no floats in the model.";
    case FloatsRepairActivation::NoCombinatorial: return "  There is no combinatorial nodes in the model.";
    case FloatsRepairActivation::StockLinearizationFailed: return "  The linearization of a stock node failed.";
    case FloatsRepairActivation::NoConstraints: return "  There is no constraints in the LP model.";
    case FloatsRepairActivation::NoVariables: return "  There is no variables in the LP model.";
    default: return "";
  }
}

}  // namespace

FloatsRepairParameters FloatsRepairParameters::read(const BParameters& p) {
  FloatsRepairParameters r;
  r.enabled = p.get(param::floatsRepairEnabled);
  r.maxTargetedNodes = p.get(param::floatsRepairMaxTargetedNodes);
  r.nodesLimit = p.get(param::floatsRepairNodesLimit);
  r.nzLimit = p.get(param::floatsRepairNzLimit);
  r.maxBound = p.get(param::floatsRepairMaxBound);
  r.nlpEnabled = p.get(param::floatsRepairNlpEnabled);
  r.dumpLpFile = p.get(param::dumpFloatsRepairLpFile);
  return r;
}

FloatsRepairLpModel::FloatsRepairLpModel(const KernelDag& kernelModel, const FloatsRepairParameters& settings)
    : kernel(kernelModel),
      parameters(settings),
      binaryCoefficients(std::make_unique<BinaryCoefficientsContainer>(kernelModel)),
      variadicCoefficients(std::make_unique<VariadicCoefficientsContainer>(kernelModel)) {
  if (!parameters.enabled) {
    status = FloatsRepairActivation::NotEnabled;
    return;
  }
  // A negative first node marks the range as empty; indexDescriptors and descriptorsOf both test
  // for it before computing offsets.
  boundNodeFirst = -1;
  boundNodeLast = 0;
  status = FloatsRepairActivation::Activated;
  solverKind = FloatsRepairSolverKind::Linear;
  build();
  if (status == FloatsRepairActivation::Activated) {
    if (solverKind == FloatsRepairSolverKind::Linear) {
      // This may append rows and columns, so it comes before the adjacency and the descriptor
      // index, which are sized from the final counts.
      if (lp->nbObjectives >= 2) lp->buildObjectiveColumns();
      lp->buildAdjacency();
      indexDescriptors();
      binaryCoefficients->finalize(*classification);
      variadicCoefficients->finalize(*classification);
      // Must precede the next statement, which hands boundNodes to the dependency structures.
      collectBoundNodes();
      dependencyStructures = std::make_unique<FloatsRepairSubDagFunctions>(this, kernel, *classification, boundNodes,
                                                                           *binaryCoefficients);
    } else {
      // The nonlinear route takes no classification, since build has already released it here.
      dependencyStructures = std::make_unique<FloatsRepairSubDagFunctions>(this, kernel);
    }
  }
  handledConstraints = KernelBitset{};
}

FloatsRepairLpModel::~FloatsRepairLpModel() = default;

// Leaves status, solverKind and failingNode alone, so report can still explain the outcome
// afterwards.
void FloatsRepairLpModel::release() {
  lp.reset();
  classification.reset();
}

// Tests a list of kinds and then every kind numbered from kStock upwards. The numbering matters: a
// new kind placed after kStock is excluded from the nonlinear solver automatically, while one
// placed before it must be added to the list.
bool FloatsRepairLpModel::hasNonNlpKinds() const {
  for (NodeKind k : {kind::kDistance, kind::kIf, kind::kModulo, kind::kIntervalEq, kind::kXor, kind::kArrayOfArrays,
                     kind::kArray, kind::kConstArray, kind::kAt}) {
    if (kernelNodesOfKind(kernel, k) > 0) return true;
  }
  for (std::size_t k = kind::kStock; k < kernel.nbNodesByKind.size(); ++k) {
    if (kernel.nbNodesByKind[k] > 0) return true;
  }
  return false;
}

// The checks that only read counts come first, so a model rejected by them returns before lp or
// classification is allocated.
void FloatsRepairLpModel::build() {
  if (kernelNodesOfKind(kernel, kind::kExternalEval) > 0 || kernelNodesOfKind(kernel, kind::kArrayExternalEval) > 0) {
    status = FloatsRepairActivation::ForbiddenKinds;
    return;
  }
  if (kernelNodesOfKind(kernel, kind::kFloat) == 0) {
    status = FloatsRepairActivation::NoFloats;
    return;
  }
  const std::uint32_t nbFloats = kernel.category(KernelCategory::FloatDecisions).count();
  // Equal counts mean that every decision is a float: 5 decisions with 5 floats stop here, 6 with
  // 5 go on.
  if (kernel.aggregate(KernelAggregate::Decisions).count() == nbFloats) {
    status = FloatsRepairActivation::NoCombinatorial;
    return;
  }
  lp = std::make_unique<FloatsRepairLpMatrix>();
  classification = std::make_unique<FloatsRepairClassification>();
  classification->classify(kernel);
  classification->collectDecisions(kernel);
  // -1 means that the node has no column. nodeHasColumn carries the same fact as a bitset, so both
  // are updated together.
  columnOfNode.assign(kernel.nbNodes, -1);
  nodeHasColumn.resize(kernel.nbNodes);
  handledConstraints.resize(static_cast<std::uint32_t>(kernel.constraints.size()));

  const NodeCategory& stocks = kernel.category(KernelCategory::Stocks);
  for (std::uint32_t i = 0; i < stocks.count(); ++i) {
    const NodeIndex stock = stocks.at(i);
    if (kernel.kind[stock] != kind::kStock || kernel.valueType[stock] != KernelDag::kFloatType ||
        !isFloatDependent(stock)) {
      continue;
    }
    // Carries the level column from one child to the next; the stock takes the one left after the
    // last child. It stays at -1 when there are no children, and then the stock gets no column.
    std::int32_t level = -1;
    for (std::uint32_t k = 0; k < kernel.nbChildren(stock); ++k) {
      if (!linearizeStockLevel(stock, k, level)) {
        status = FloatsRepairActivation::StockLinearizationFailed;
        release();
        return;
      }
    }
    if (level >= 0) {
      columnOfNode[stock] = level;
      nodeHasColumn.set(stock);
    }
  }

  // Runs after the stock loop, so the columns of stocks are already recorded when objectives and
  // constraints are linearized.
  buildObjectives();
  // Only a failure on the first objective leads to the nonlinear solver here. When a later one
  // fails, the linear route continues with the objectives completed before it.
  if (parameters.nlpEnabled && !firstObjectiveComplete && !hasNonNlpKinds()) {
    status = FloatsRepairActivation::Activated;
    solverKind = FloatsRepairSolverKind::Nonlinear;
    release();
    return;
  }

  std::vector<NodeIndex> order = kernel.constraints;
  // Sorts a copy by rank and keeps the original order on ties: constraints ranked 4, 2, 4 are
  // taken as second, first, third.
  std::stable_sort(order.begin(), order.end(),
                   [&](NodeIndex a, NodeIndex b) { return kernel.rank[a] < kernel.rank[b]; });
  for (NodeIndex constraint : order) {
    if (!linearizeConstraint(constraint)) {
      failingNode = static_cast<std::int32_t>(constraint);
      if (parameters.nlpEnabled && !hasNonNlpKinds()) {
        status = FloatsRepairActivation::Activated;
        solverKind = FloatsRepairSolverKind::Nonlinear;
      } else {
        status = FloatsRepairActivation::LinearizationFailed;
      }
      release();
      return;
    }
    // Tested after each constraint so that an oversized matrix stops growing early. Reaching the
    // limit exactly is accepted, and a negative limit becomes a huge unsigned value that in
    // practice never triggers.
    if (static_cast<std::uint32_t>(lp->nbNonZeros) > static_cast<std::uint32_t>(parameters.nzLimit)) {
      status = FloatsRepairActivation::TooManyNonZeros;
      release();
      return;
    }
  }
  if (lp->nbRows == 0) {
    status = FloatsRepairActivation::NoConstraints;
    release();
  } else if (lp->nbColumns <= 1) {
    status = FloatsRepairActivation::NoVariables;
    release();
  } else {
    status = FloatsRepairActivation::Activated;
    solverKind = FloatsRepairSolverKind::Linear;
  }
}

// Keeps the longest run of leading objectives that linearize. If the second of three fails, one
// objective remains, firstObjectiveComplete is true and objectiveComplete is false.
void FloatsRepairLpModel::buildObjectives() {
  objectiveComplete = true;
  firstObjectiveComplete = false;
  nbCompleteObjectives = 0;
  for (std::size_t i = 0; i < kernel.objectives.size(); ++i) {
    const std::int32_t slot = lp->nbObjectives;
    // The subscript creates an empty weight map, so an objective that adds no weights still owns
    // its slot.
    lp->objectiveCoefficients[slot];
    ++lp->nbObjectives;
    const bool maximized = i < kernel.objectiveDirections.size() && kernel.objectiveDirections[i] == 1;
    // The sign turns maximization into minimization; an objective without a recorded direction is
    // minimized. Failure comes back through objectiveComplete, not through a return value.
    addObjectiveTerm(slot, kernel.objectives[i], maximized ? -1.0 : 1.0);
    if (i == 0) firstObjectiveComplete = objectiveComplete;
    if (!objectiveComplete) {
      // Drops the partial weights along with the slot, so a half-linearized objective cannot steer
      // the LP.
      lp->objectiveCoefficients.erase(slot);
      --lp->nbObjectives;
      return;
    }
    ++nbCompleteObjectives;
  }
}

void FloatsRepairLpModel::indexDescriptors() {
  describedColumns.resize(static_cast<std::uint32_t>(lp->nbColumns));
  descriptorOfColumn.assign(static_cast<std::size_t>(lp->nbColumns), nullptr);
  if (boundNodeFirst < 0) return;
  // One list per node of the range, addressed by offset: with a range of 12 to 15 there are four
  // lists, and node 14 uses index 2.
  descriptorsByNode.assign(static_cast<std::size_t>(boundNodeLast - boundNodeFirst + 1), {});
  // There is no bounds check, so every node passed in must lie between boundNodeFirst and
  // boundNodeLast.
  auto listFor = [&](std::int32_t node) -> std::vector<const ColumnBoundDescriptor*>& {
    return descriptorsByNode[static_cast<std::size_t>(node - boundNodeFirst)];
  };
  for (const auto& owned : columnBoundDescriptors) {
    // The indexes hold plain pointers; columnBoundDescriptors keeps ownership and must outlive
    // them.
    const ColumnBoundDescriptor* d = owned.get();
    descriptorOfColumn[static_cast<std::size_t>(d->column)] = d;
    describedColumns.set(static_cast<std::uint32_t>(d->column));
    if (isFloatDecision(d->node)) listFor(static_cast<std::int32_t>(d->node)).push_back(d);
    for (const std::vector<NodeIndex>* nodes : {&d->lowerNodes, &d->upperNodes}) {
      for (NodeIndex n : *nodes) {
        // Files the descriptor under the decisions behind its bounds, so that a change to a
        // decision leads to the columns whose bounds may move. A decision behind several bound
        // nodes gets the same descriptor more than once.
        for (std::int32_t decision : classification->decisions(n)) listFor(decision).push_back(d);
      }
    }
  }
}

void FloatsRepairLpModel::collectBoundNodes() {
  boundNodes.clear();
  for (const auto& d : columnBoundDescriptors) {
    for (NodeIndex n : d->lowerNodes) boundNodes.push_back(static_cast<std::int32_t>(n));
    for (NodeIndex n : d->upperNodes) boundNodes.push_back(static_cast<std::int32_t>(n));
  }
  // Sorting brings equal nodes together, as unique needs: 7, 3, 7 becomes 3, 7.
  std::sort(boundNodes.begin(), boundNodes.end());
  boundNodes.erase(std::unique(boundNodes.begin(), boundNodes.end()), boundNodes.end());
}

// A node outside the range gets the shared empty list, so callers can iterate without testing
// first. Widening to 64 bits keeps a large index from wrapping negative before the comparison.
const std::vector<const ColumnBoundDescriptor*>& FloatsRepairLpModel::descriptorsOf(NodeIndex node) const noexcept {
  const auto n = static_cast<std::int64_t>(node);
  if (boundNodeFirst < 0 || n < boundNodeFirst || n > boundNodeLast) return emptyDescriptors;
  return descriptorsByNode[static_cast<std::size_t>(n - boundNodeFirst)];
}

std::string FloatsRepairLpModel::report() const {
  std::ostringstream os;
  os << "Floats repairer activated = " << (isActivated() ? "true" : "false") << '\n';
  os << "  solver : " << (solverKind == FloatsRepairSolverKind::Nonlinear ? "NLP" : "LP");
  if (isActivated()) {
    // Matrix statistics exist only for the linear solver; a nonlinear model ends its report after
    // the solver line.
    if (solverKind == FloatsRepairSolverKind::Linear && lp != nullptr) {
      os << "\n  nb objectives complete = " << nbCompleteObjectives;
      os << "\n  objective complete = " << (objectiveComplete ? "true" : "false");
      os << "\n  nb variables = " << lp->nbColumns;
      os << "\n  nb constraints = " << lp->nbRows;
      os << "\n  nb non zero = " << lp->nbNonZeros;
    }
    return os.str();
  }
  os << '\n';
  if (status == FloatsRepairActivation::TooManyNonZeros) {
    os << "  The number of non zeros in the LP matrix has exceeded the limit of " << parameters.nzLimit << ".";
  } else if (status == FloatsRepairActivation::LinearizationFailed) {
    os << "  The linearization failed at node : " << kernel.describeNode(static_cast<NodeIndex>(failingNode)) << ".";
  } else {
    os << activationReasonLine(status);
  }
  return os.str();
}

FloatsRepairModelBundle createFloatsRepairModel(const KernelDag& kernel, const BParameters& solverParameters) {
  FloatsRepairModelBundle bundle;
  if (kernel.category(KernelCategory::FloatDecisions).countAt(kernel.lastPriority) == 0) return bundle;
  bundle.parameters = std::make_unique<FloatsRepairParameters>(FloatsRepairParameters::read(solverParameters));
  const FloatsRepairParameters& p = *bundle.parameters;
  // The limit is exclusive: with nodesLimit at 1000, a kernel of 1000 nodes is rejected.
  if (p.enabled && kernel.nbNodes < static_cast<std::uint32_t>(p.nodesLimit)) {
    // The model is returned even if its construction ended without activation, so callers must
    // check isActivated and not just that the pointer is set.
    bundle.model = std::make_unique<FloatsRepairLpModel>(kernel, p);
    bundle.rootSolution = std::make_unique<RootSolution>(kernel);
    return bundle;
  }
  // Makes this rejection look the same as the early return above, with no parameters, model or
  // root solution set here.
  bundle.parameters.reset();
  return bundle;
}

}  // namespace vorlan
