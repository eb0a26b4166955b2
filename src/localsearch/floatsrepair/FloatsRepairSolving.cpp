// The linear side of the floats repair, the nonlinear holder and the Dag
// listener of a repairer.
//
// The facade is loaded once per rebuild; afterwards the objective sequence
// of a repair only switches costs and the violation columns' upper bounds,
// and setColumnBounds compares before it writes, so a solve after a small
// move starts warm from the previous basis and stays short (no presolve, no
// output, an iteration limit linear in the LP's size).
#include "localsearch/floatsrepair/FloatsRepairSolving.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core/EraseFirst.h"
#include "core/Errors.h"
#include "core/NumericHelpers.h"
#include "localsearch/floatsrepair/FloatsRepairLpModel.h"
#include "localsearch/floatsrepair/FloatsRepairUpdater.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/functions/SubDagFunctionBuilder.h"
#include "localsearch/rules/PreEvalListenerCallback.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace floats_repair_solving {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kFiniteLimit = 1e30;  // bounds beyond this are not in force
// How close two finite bounds must be for columnKindOf to report the column as Fixed rather than
// Ranged.
constexpr double kFixedTolerance = 1e-6;

// Facade codes after which the run's results are still read: none, an
// objective bound, iteration or MIP limits, an objective target, and 42.
bool isReadableOutcome(std::int32_t code) noexcept {
  switch (code) {
    case 0: case 31: case 35: case 38: case 41: case 42: return true;
    default: return false;
  }
}

// Derives the kind from which bounds are in force: [3, 3] gives Fixed, [0, 1e31] gives Lower
// because 1e31 exceeds kFiniteLimit, and [-inf, 5] gives Upper. A NaN bound fails its comparison
// and so counts as absent.
mipsolver::BoundKind columnKindOf(double lower, double upper) noexcept {
  const bool hasLower = lower >= -kFiniteLimit;
  const bool hasUpper = upper <= kFiniteLimit;
  if (hasLower && hasUpper) {
    return approxEqual(lower, upper, kFixedTolerance) ? mipsolver::BoundKind::Fixed : mipsolver::BoundKind::Ranged;
  }
  if (hasLower) return mipsolver::BoundKind::Lower;
  if (hasUpper) return mipsolver::BoundKind::Upper;
  return mipsolver::BoundKind::Free;
}

// Two doubles differ, a NaN on either side included.
bool boundDiffers(double a, double b) noexcept { return !(a == b); }

}  // namespace floats_repair_solving

namespace frs = floats_repair_solving;

// ---- Linear side ------------------------------------------------------------

FloatsRepairMipSolver::FloatsRepairMipSolver(FloatsRepairHost& repairer, const FloatsRepairLpMatrix& lp)
    : repairer_(repairer), lp_(lp), tick_(repairer, *this) {
  // The tick's destructor unregisters itself through this same solver_, so solver_ must be
  // constructed before tick_ and destroyed after it.
  solver_.addCallback(&tick_);
}

FloatsRepairMipSolver::~FloatsRepairMipSolver() = default;

FloatsRepairMipSolver::FloatsRepairMipCallbackTick::~FloatsRepairMipCallbackTick() {
  owner_.solver().removeCallback(this);
}

// Runs inside the solver's own loop. The listeners are called before the flags are read, so a stop
// or rebuild requested by one of them interrupts the run in the same tick. The owner's solver is
// the fallback when no solver is passed.
void FloatsRepairMipSolver::FloatsRepairMipCallbackTick::tick(mipsolver::MipSolver* solver, std::int32_t /*where*/) {
  for (PreEvalListenerCallback* callback : repairer_.tickCallbacks()) callback->call();
  if (repairer_.stopRequested() || repairer_.rebuildRequested()) {
    (solver != nullptr ? *solver : owner_.solver()).interrupt();
  }
}

std::int32_t FloatsRepairMipSolver::nbObjectives() const noexcept { return lp_.nbObjectives; }

void FloatsRepairMipSolver::configure() {
  solver_.setIntParameter(mipsolver::kParamLogging, 0);
  solver_.setIntParameter(mipsolver::kParamLogging2, 0);
  solver_.setIntParameter(mipsolver::kParamAlgorithm, 2);
  solver_.setIntParameter(mipsolver::kParamPresolve, 0);
  // Bounds the time of one solve. A run cut off here is not necessarily lost: solve still accepts
  // it when the facade reports one of the codes in isReadableOutcome.
  solver_.setIntParameter(mipsolver::kParamIterationLimit,
                          (lp_.nbColumns + lp_.nbRows) * kIterationsPerLine + kBaseIterations);
}

// The updater plays two parts: it supplies the cached combinatorial values, and its model supplies
// the descriptors whose bounds depend on them.
void FloatsRepairMipSolver::load(const FloatsRepairUpdater& updater) {
  load(updater, updater.lpModel().columnBoundDescriptors);
}

// Rebuilds the facade's model from nothing. Variables and constraints are added in bulk and in
// matrix order, so a column or row index of lp_ is used unchanged as the facade's index everywhere
// else in this class.
void FloatsRepairMipSolver::load(const FloatsRepairLoadValues& values,
                                 const std::vector<std::unique_ptr<ColumnBoundDescriptor>>& descriptors) {
  const auto nbColumns = static_cast<std::size_t>(lp_.nbColumns);
  const auto nbRows = static_cast<std::size_t>(lp_.nbRows);
  solver_.clearModel();
  solver_.addVariables(lp_.nbColumns);
  // Each column starts as Ranged whatever its bounds are; setColumnBounds picks a narrower kind
  // from columnKindOf once a bound really changes.
  solver_.setVariableKinds(std::vector<mipsolver::BoundKind>(nbColumns, mipsolver::BoundKind::Ranged));
  std::vector<double> lower;
  std::vector<double> upper;
  lp_.currentColumnBounds(values, descriptors, lower, upper);
  solver_.setVariableLowers(lower);
  solver_.setVariableUppers(upper);
  solver_.addConstraints(lp_.nbRows);
  std::vector<std::int32_t> rows;
  std::vector<std::int32_t> columns;
  std::vector<double> coefficients;
  // Fills three parallel vectors, one position per matrix entry, with dependent coefficients
  // already evaluated from the cached values. This must follow the creation of both variables and
  // constraints, which the indices refer to.
  lp_.currentCoefficients(values, rows, columns, coefficients);
  solver_.setCoefficients(static_cast<std::int32_t>(rows.size()), rows.data(), columns.data(), coefficients.data());
  solver_.setConstraintLowers(lp_.rowLower);
  solver_.setConstraintUppers(lp_.rowUpper);
  std::vector<mipsolver::BoundKind> rowKinds(nbRows);
  // The plain cast works because the matrix stores its row kinds as the facade's own bound-kind
  // bytes.
  for (std::size_t r = 0; r < nbRows; ++r) rowKinds[r] = static_cast<mipsolver::BoundKind>(lp_.rowKind[r]);
  solver_.setConstraintKinds(rowKinds);
  solver_.setMaximize(false);
  // The costs and currentObjective_ must agree: selectObjective trusts currentObjective_ to know
  // which costs to undo, so a reload has to put both back to the violation objective.
  setViolationCosts(1);
  currentObjective_ = 0;
}

// Violation columns have lower bound 0, so an upper bound of 0 pins them and forbids any
// violation, while infinity lets the rows be relaxed again.
void FloatsRepairMipSolver::setViolationUpperBounds(double upper) {
  for (const std::int32_t column : lp_.violationColumns) solver_.setVariableUpper(column, upper);
}

void FloatsRepairMipSolver::setViolationCosts(double cost) {
  for (const std::int32_t column : lp_.violationColumns) solver_.setObjectiveCoefficient(column, cost);
}

// Objective 0 is the sum of violations and k >= 1 is the real objective in slot k - 1, so k must
// lie in 0..nbObjectives. Going from 1 to 3 clears the cost of objectiveColumns[0] and gives
// objectiveColumns[2] cost 1. Old costs are cleared before new ones are set, so a column used by
// both objectives ends with the new cost.
void FloatsRepairMipSolver::selectObjective(std::int32_t k) {
  const std::int32_t from = currentObjective_;
  if (k == from) return;
  const bool single = nbObjectives() == 1;
  if (from == 0) {
    // The violation stays removed while real objectives are optimised.
    setViolationUpperBounds(0);
    setViolationCosts(0);
  } else if (single) {
    // With a single objective there is no objective column, since those are built only for two or
    // more; the weights of slot 0 are therefore written and cleared directly on their columns.
    for (const auto& entry : lp_.objectiveCoefficients.at(0)) solver_.setObjectiveCoefficient(entry.first, 0);
  } else {
    solver_.setObjectiveCoefficient(lp_.objectiveColumns[static_cast<std::size_t>(from - 1)], 0);
  }
  if (k == 0) {
    setViolationCosts(1);
    setViolationUpperBounds(frs::kInfinity);
  } else if (single) {
    for (const auto& [column, weight] : lp_.objectiveCoefficients.at(0)) solver_.setObjectiveCoefficient(column, weight);
  } else {
    // Cost 1 is enough even where the slot has one column with another positive weight: minimising
    // 5x and minimising x lead to the same x.
    solver_.setObjectiveCoefficient(lp_.objectiveColumns[static_cast<std::size_t>(k - 1)], 1);
  }
  currentObjective_ = k;
}

// Returns true when the solver's results may be read. An exception carrying a readable code falls
// through to the last line like a normal end, but a stop request turns either into false, because
// the run may have been interrupted midway.
bool FloatsRepairMipSolver::solve(std::int32_t k) {
  try {
    selectObjective(k);
    solver_.Optimize();
  } catch (const mipsolver::MipSolverException& error) {
    if (!frs::isReadableOutcome(error.code())) return false;
  } catch (const DependencyFailure&) {
    // This handler has to stand before the catch-all, which would otherwise turn a library failure
    // into an ordinary failed solve.
    throw;  // the LP library failed: the task ends
  } catch (...) {
    return false;
  }
  return !repairer_.stopRequested();
}

// Returns whether anything was written. Going from [0, 1] to [0, 0] writes only the upper bound
// and the kind, which becomes Fixed. Equal infinities compare equal and cause no write, whereas a
// NaN counts as a change.
bool FloatsRepairMipSolver::setColumnBounds(std::int32_t column, double lower, double upper) {
  bool changed = false;
  if (frs::boundDiffers(lower, solver_.getVariableLower(column))) {
    solver_.setVariableLower(column, lower);
    changed = true;
  }
  if (frs::boundDiffers(upper, solver_.getVariableUpper(column))) {
    solver_.setVariableUpper(column, upper);
    changed = true;
  }
  if (!changed) return false;
  // The kind tells the facade which bounds are in force, so it is recomputed from both bounds even
  // when only one of them moved.
  solver_.setVariableKind(column, frs::columnKindOf(lower, upper));
  return true;
}

// ---- Nonlinear side ---------------------------------------------------------

namespace floats_repair_solving {

// The kinds the floats sub-model has a node type for.
bool hasSubModelType(NodeKind k) noexcept {
  switch (k) {
    case kind::kBoolean: case kind::kInteger: case kind::kFloat: case kind::kConstant: case kind::kAbs:
    case kind::kAnd: case kind::kOr: case kind::kXor: case kind::kNot: case kind::kEq: case kind::kDoubleEq:
    case kind::kNeq: case kind::kDoubleNeq: case kind::kGeq: case kind::kDoubleGeq: case kind::kGt:
    case kind::kDoubleGt: case kind::kLeq: case kind::kDoubleLeq: case kind::kLt: case kind::kDoubleLt:
    case kind::kIf: case kind::kModulo: case kind::kMax: case kind::kMin: case kind::kScalarMax:
    case kind::kScalarMin: case kind::kSum: case kind::kScalarSum: case kind::kProduct:
    case kind::kDoubleDivide: case kind::kArrayOfArrays: case kind::kArray: case kind::kConstArray:
    case kind::kCompactArray: case kind::kAt: case kind::kPiecewise: case kind::kDoubleCeil:
    case kind::kDoubleFloor: case kind::kDoubleRound: case kind::kDoubleSqrt: case kind::kDoubleLog:
    case kind::kDoubleExp: case kind::kDoublePow: case kind::kDoubleCos: case kind::kDoubleSin:
    case kind::kDoubleTan:
      return true;
    default:
      return false;
  }
}

// The array kinds whose non-scalar value the sub-model reads element by
// element.
bool isArrayKind(NodeKind k) noexcept {
  // Collection families and interval arrays are arrays here but have no sub-model type, so build
  // makes them leaves, and a parent reading one of them as a non-scalar child becomes a leaf too.
  switch (k) {
    case kind::kArrayOfArrays: case kind::kArray: case kind::kConstArray: case kind::kCollectionFamily:
    case kind::kCompactArray: case kind::kIntervalArray:
      return true;
    default:
      return false;
  }
}

bool isDecisionKind(NodeKind k) noexcept { return k == kind::kBoolean || k == kind::kInteger || k == kind::kFloat; }

// The nodes computed inside the body of some function node.
std::vector<bool> functionBodyNodes(const KernelDag& kernel) {
  std::vector<bool> inBody(kernel.nbNodes, false);
  // A kind beyond the end of nbNodesByKind has no counter, so it is skipped instead of being read
  // out of range.
  const auto last = static_cast<NodeKind>(kernel.nbNodesByKind.size());
  std::uint32_t count = 0;
  for (NodeKind f : {kind::kFunction, kind::kArrayFunction, kind::kIntervalFunction}) {
    if (f < last) count += kernel.nbNodesByKind[f];
  }
  if (count == 0) return inBody;
  const NodeCategory& functions = kernel.category(KernelCategory::Functions);
  for (std::uint32_t i = 0; i < functions.count(); ++i) {
    const SubDagFunctionDefinition* definition = kernel.functionDefinition(functions.at(i));
    if (definition == nullptr) continue;
    // The order of a definition lists the nodes of its body; a node marked by several functions is
    // simply marked again.
    for (const NodeIndex n : definition->order) inBody[n] = true;
  }
  return inBody;
}

}  // namespace floats_repair_solving

// The size test comes first so that a large model never pays for the passes of build; the object
// then keeps its reason in unusable_ and holds no nodes.
FloatsRepairNlpSubModel::FloatsRepairNlpSubModel(Dag& dag) : dag_(dag) {
  const KernelDag& kernel = dag.kernel();
  if (kernel.category(KernelCategory::FloatDecisions).count() > kMaxFloats ||
      kernel.constraints.size() > kMaxConstraints) {
    unusable_ = FloatsRepairNlpUnusable::TooLarge;
    return;
  }
  build();
}

// Two passes over the ranks, children first: the first decides which nodes
// are leaves (variables read from the Dag) and which carry a value the
// sub-model takes as given; the second numbers the nodes.
void FloatsRepairNlpSubModel::build() {
  const KernelDag& kernel = dag_.kernel();
  const std::vector<bool> inBody = frs::functionBodyNodes(kernel);
  std::vector<bool> leaf(kernel.nbNodes, false);
  std::vector<bool> given(kernel.nbNodes, false);
  for (const std::vector<NodeIndex>& nodes : kernel.nodesByRank) {
    for (const NodeIndex n : nodes) {
      const NodeKind k = kernel.kind[n];
      const bool scalar = kernel.valueStructure(n) == 0;
      // A scalar of an unsupported kind becomes an ordinary variable that its parents can still
      // use, so given stays false for it; a non-scalar one is marked as given.
      if (!frs::hasSubModelType(k)) {
        leaf[n] = true;
        given[n] = !scalar;
        continue;
      }
      if (inBody[n] || (!scalar && !frs::isArrayKind(k))) {
        leaf[n] = true;
        given[n] = true;
        continue;
      }
      // A parent becomes a leaf when it reads an array that is itself a leaf, a non-scalar that is
      // neither an array nor a float external, or a scalar computed in a function body. Since
      // ranks go children first, the flags of c are final here. The parent is not marked as given,
      // so a scalar one stops the spread: a sum over it remains an inner node.
      for (const NodeIndex c : kernel.childrenOf(n)) {
        const bool childScalar = kernel.valueStructure(c) == 0;
        const NodeKind ck = kernel.kind[c];
        const bool doubleExternal = ck == kind::kExternal && kernel.valueType[c] == KernelDag::kFloatType;
        if ((!childScalar && frs::isArrayKind(ck) && leaf[c]) ||
            (!childScalar && !frs::isArrayKind(ck) && !doubleExternal) || (childScalar && given[c])) {
          leaf[n] = true;
          break;
        }
      }
    }
  }
  dffToKernel_.reserve(kernel.nbNodes);
  variableIndex_.reserve(kernel.nbNodes);
  for (const std::vector<NodeIndex>& nodes : kernel.nodesByRank) {
    for (const NodeIndex n : nodes) {
      const NodeKind k = kernel.kind[n];
      // One compact array that would have to be an inner node rules out the whole sub-model, while
      // a compact array that is a leaf is accepted. Everything numbered so far is dropped so that
      // no partial mapping remains.
      if (!leaf[n] && k == kind::kCompactArray) {
        unusable_ = FloatsRepairNlpUnusable::NoSubModel;
        dffToKernel_.clear();
        variableIndex_.clear();
        nbVariables_ = 0;
        nbIntegerVariables_ = 0;
        return;
      }
      // dffToKernel_ and variableIndex_ grow together: a node's position in both is its sub-model
      // index, and children come before parents. Variables are numbered densely from 0 in that
      // same order.
      dffToKernel_.push_back(n);
      if (leaf[n] || frs::isDecisionKind(k)) {
        variableIndex_.push_back(nbVariables_++);
        if (kernel.valueType[n] != KernelDag::kFloatType) ++nbIntegerVariables_;
      } else {
        variableIndex_.push_back(kNotVariable);
      }
    }
  }
}

// Collects the scalar, non-float variables, which are the combinatorial values a repair holds
// fixed. Entries are keyed by sub-model index, not by kernel node, and the list is rebuilt on each
// call.
void FloatsRepairNlpSubModel::collectFixedValues() {
  const KernelDag& kernel = dag_.kernel();
  fixedValues_.clear();
  for (std::size_t i = 0; i < dffToKernel_.size(); ++i) {
    if (variableIndex_[i] == kNotVariable) continue;
    const NodeIndex n = dffToKernel_[i];
    if (kernel.valueStructure(n) != 0 || kernel.valueType[n] == KernelDag::kFloatType) continue;
    // Nodes up to the optimised priority are read through tValue, the others through value. With
    // an optimised priority of 1, nodes of priority 0 and 1 use tValue and those of priority 2 use
    // value.
    const bool tentative = dag_.optimizedPriority() >= kernel.priority[n];
    fixedValues_.emplace_back(static_cast<std::uint32_t>(i), tentative ? dag_.tValue(n) : dag_.value(n));
  }
}

FloatsRepairNlpRepair::FloatsRepairNlpRepair(Dag& dag, const BParameters& solverParameters, const PDag* graph)
    : dag_(dag), subModel_(std::make_unique<FloatsRepairNlpSubModel>(dag)) {
  // The solver lives in a layer this folder does not see: it is reached
  // through the registry, and only over a graph with the kernel's numbering.
  const FloatsNlpRepairFactory& factory = floatsNlpRepairFactory();
  // If any of the three conditions fails, solver_ stays null and each later solve returns false at
  // once.
  if (subModel_->usable() && graph != nullptr && factory) solver_ = factory(*graph, solverParameters);
  usable_ = solver_ != nullptr;
}

FloatsRepairNlpRepair::~FloatsRepairNlpRepair() = default;

// Fixes all but the float decisions, solves, then checks the point as a whole. Former results are
// cleared first, so a failed call leaves no values of an earlier repair behind.
bool FloatsRepairNlpRepair::solve(const std::function<bool()>& stop) {
  solvedValues_.clear();
  lastResult_ = FloatsNlpRepairResult::NotDone;
  if (!usable_) return false;
  FloatsRepairNlpSubModel& sub = *subModel_;
  sub.collectFixedValues();
  const KernelDag& kernel = dag_.kernel();
  std::vector<FloatsNlpRepairSolver::Entry> fixings;
  fixings.reserve(sub.fixedValues().size());
  // Translates sub-model indices back to kernel nodes, the numbering the solver's graph shares.
  for (const auto& [i, v] : sub.fixedValues()) fixings.emplace_back(sub.dffToKernel()[i], v);
  // A float the sub-model only reads (a leaf that is no float decision)
  // keeps its value: the repair moves the float decisions alone.
  const std::vector<NodeIndex>& nodes = sub.dffToKernel();
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (sub.variableIndex()[i] == FloatsRepairNlpSubModel::kNotVariable) continue;
    const NodeIndex n = nodes[i];
    // Float decisions are skipped because they are the unknowns. The next test skips the non-float
    // nodes, already fixed above, so no node is fixed twice.
    if (kernel.kind[n] == kind::kFloat || kernel.valueStructure(n) != 0) continue;
    if (kernel.valueType[n] != KernelDag::kFloatType) continue;
    const bool tentative = dag_.optimizedPriority() >= kernel.priority[n];
    fixings.emplace_back(n, tentative ? dag_.tValue(n) : dag_.value(n));
  }
  // An infinite or NaN value cannot serve as a fixing; the repair gives up before calling the
  // solver and the result stays NotDone.
  for (const auto& fixing : fixings) {
    if (!std::isfinite(fixing.second)) return false;
  }
  const auto [lower, upper] = objectiveBounds();
  std::vector<FloatsNlpRepairSolver::Entry> floats;
  lastResult_ = solver_->repair(fixings, lower, upper, stop, floats);
  if (lastResult_ != FloatsNlpRepairResult::Optimal && lastResult_ != FloatsNlpRepairResult::Feasible) return false;
  // The solver promises finite values; a value that is not, or a node that
  // is no float decision, makes the whole repair fail rather than commit
  // part of a point.
  for (const auto& [node, x] : floats) {
    // The range test must precede the kind test, which indexes the kernel's array with the
    // returned node.
    if (!std::isfinite(x) || node >= kernel.nbNodes || kernel.kind[node] != kind::kFloat) {
      lastResult_ = FloatsNlpRepairResult::NotDone;
      return false;
    }
  }
  // A feasible point the solver did not accept comes without values.
  if (floats.empty()) return false;
  solvedValues_.reserve(floats.size());
  for (const auto& [node, x] : floats) solvedValues_.emplace_back(static_cast<NodeIndex>(node), x);
  return true;
}

// Asks the repair for a first objective at least as good as the current value, but only if no
// constraint is violated and that value is finite. With v = 12, direction 1 gives [12, +inf] and
// any other direction [-inf, 12]. Under violations the interval is unbounded, so regaining
// feasibility may worsen the objective.
std::pair<double, double> FloatsRepairNlpRepair::objectiveBounds() const {
  const std::pair<double, double> unbounded{-frs::kInfinity, frs::kInfinity};
  const KernelDag& kernel = dag_.kernel();
  if (dag_.commitEngine().nbViolatedConstraints() != 0 || kernel.objectives.empty()) return unbounded;
  const double v = dag_.value(kernel.objectives[0]);
  if (!std::isfinite(v)) return unbounded;
  if (kernel.objectiveDirections[0] == 1) return {v, frs::kInfinity};
  return {-frs::kInfinity, v};
}

// ---- Listener ---------------------------------------------------------------

FloatsRepairListener::FloatsRepairListener(Dag& dag, FloatsRepairHost& repairer) : dag_(dag), repairer_(repairer) {
  CommitEngine& engine = dag_.commitEngine();
  engine.commitListeners().push_back(this);
  engine.rollbackListeners().push_back(this);
  engine.evalListeners().push_back(this);
}

FloatsRepairListener::~FloatsRepairListener() {
  CommitEngine& engine = dag_.commitEngine();
  // The explicit template argument names the base class whose pointer the list holds, so that this
  // is converted to it before the search.
  eraseFirst<CommitListener>(engine.commitListeners(), this);
  eraseFirst<RollbackListener>(engine.rollbackListeners(), this);
  eraseFirst<EvalListener>(engine.evalListeners(), this);
}

void FloatsRepairListener::beforeCommit(Dag& /*dag*/) {
  // The move ends here, so the count restarts and the first evaluation of the next move that
  // modifies a decision triggers a repair.
  moveSizeAtLastRepair_ = 0;
  repairer_.onCommit();
}

void FloatsRepairListener::afterCommit(Dag& /*dag*/) {}

void FloatsRepairListener::beforeRollback(Dag& /*dag*/) {
  moveSizeAtLastRepair_ = 0;
  repairer_.onRollback();
}

void FloatsRepairListener::afterRollback(Dag& /*dag*/) {}

// Repairs only if the move has grown since the last evaluation. With 3 modified decisions and a
// recorded size of 0 a repair runs; if it modifies 2 floats, 5 is recorded, and the next
// evaluation repairs only from 6 on.
void FloatsRepairListener::beforeEvaluation(Dag& /*dag*/, std::uint32_t /*level*/) {
  if (moveSizeAtLastRepair_ < dag_.commitEngine().modifiedDecisions().size()) repairer_.repair();
  // The size is read again after the repair rather than reused, so that decisions the repair
  // itself modified do not count as growth.
  moveSizeAtLastRepair_ = dag_.commitEngine().modifiedDecisions().size();
}

void FloatsRepairListener::afterEvaluation(Dag& /*dag*/, std::uint32_t /*level*/) {}

}  // namespace vorlan
