// The LP synchronisation of the floats repair.
//
// Every cached value is set absolutely (the new value of a source, the new
// presence of an element, the new bounds of a column), and only the solver's
// coefficients are moved by differences: a coefficient's entry moves by its
// factor times the change of its source's cached value. Because each update
// recomputes its values from the Dag or from the decisions, an update that
// runs twice, or a commit after a move update, converges on the same LP.
#include "localsearch/floatsrepair/FloatsRepairUpdater.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "algorithms/mipsolver/MipSolver.h"
#include "localsearch/floatsrepair/CoefficientsContainer.h"
#include "localsearch/floatsrepair/FloatsRepairLpModel.h"
#include "localsearch/floatsrepair/FloatsRepairSolving.h"
#include "localsearch/floatsrepair/FloatsRepairSubDagFunctions.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/kernel/functions/SubDagFunction.h"

namespace vorlan {
namespace floats_repair_updater {

// The element an element-value term reads, as a position; false for a NaN,
// a non-integer or a negative element, which no coefficient has.
bool elementPosition(double element, std::uint32_t& position) noexcept {
  // Written as a negated >= so that a NaN, for which every comparison is false, is refused by the
  // first test. The range is tested before the cast, because converting a double beyond 32
  // unsigned bits is undefined. So 3.0 gives position 3, while 2.5 and -1.0 are refused.
  if (!(element >= 0) || element > 4294967295.0 || element != std::floor(element)) return false;
  position = static_cast<std::uint32_t>(element);
  return true;
}

}  // namespace floats_repair_updater

namespace fru = floats_repair_updater;

// dependencyStructures is dereferenced here, so it must not be null. The caches stay empty until
// initialize() sizes them, and the updates index them without a check.
FloatsRepairUpdater::FloatsRepairUpdater(Dag& dag, const FloatsRepairLpModel& lpModel)
    : dag_(dag), lpModel_(lpModel), functions_(*lpModel.dependencyStructures) {}

FloatsRepairUpdater::~FloatsRepairUpdater() = default;

double FloatsRepairUpdater::nodeValue(NodeIndex node, bool tentative) const {
  return tentative ? dag_.tValue(node) : dag_.value(node);
}

// Only lists and sets distinguish tentative from committed content here; for an array the flag has
// no effect. A node without collection data reads as 0, the same value as an absent element.
double FloatsRepairUpdater::elementValueOf(NodeIndex node, std::uint32_t position, bool tentative) const {
  const CollectionData<double>* view = collectionDataOf<double>(dag_, node);
  if (view == nullptr) return 0;
  const KernelDag& kernel = dag_.kernel();
  if (kernel.isList(node) || kernel.isSet(node)) {
    // containsIndex answers for the tentative content and hasMemberIndex for the committed one.
    // Swapping them would make a commit restore the content from before the move.
    return (tentative ? view->containsIndex(position) : view->hasMemberIndex(position)) ? 1.0 : 0.0;
  }
  // An array: the element at the position (a constant array's never moves).
  const double x = view->valueAt(position);
  return std::isnan(x) ? 0.0 : x;
}

// Must run before a load: the load reads these caches, and all later differences are taken from
// them. Only committed values are read, so a move in progress enters the LP through update()
// afterwards.
void FloatsRepairUpdater::initialize() {
  const BinaryCoefficientsContainer& binary = *lpModel_.binaryCoefficients;
  binarySourceValues_.assign(binary.size(), 0.0);
  for (std::size_t i = 0; i < binary.size(); ++i) {
    // A NaN never enters the LP: the cache (and so the loaded coefficient)
    // keeps 0 until the source is defined again.
    const double x = dag_.value(binary.coefficient(i).node);
    binarySourceValues_[i] = std::isnan(x) ? 0.0 : x;
  }
  const VariadicCoefficientsContainer& variadic = *lpModel_.variadicCoefficients;
  elementPresence_.assign(variadic.size(), 0.0);
  for (std::size_t i = 0; i < variadic.size(); ++i) {
    const VariadicCoefficient& c = variadic.coefficient(i);
    elementPresence_[i] = elementValueOf(c.node, c.position, false);
  }
  boundValues_.assign(functions_.boundNodes.size(), 0.0);
  for (std::size_t j = 0; j < boundValues_.size(); ++j) {
    // Unlike the sources above, a NaN is kept as it is: the repairer looks for NaN bound values
    // after the move update and refuses the move when it finds one.
    boundValues_[j] = dag_.value(static_cast<NodeIndex>(functions_.boundNodes[j]));
  }
  // The presences were just read from the committed state, so no earlier move update is left to
  // take back.
  touchedElements_.clear();
  scratchNodes_.clear();
  scratchDescriptors_.clear();
}

// ---- Move update --------------------------------------------------------------

bool FloatsRepairUpdater::update(FloatsRepairHost& repairer) {
  const std::vector<NodeIndex>& modified = dag_.commitEngine().modifiedDecisions();
  // With no modified decision the cached values still hold, and the solver is left alone.
  if (modified.empty()) return true;
  // The separate flag is needed because compile may yield a null function, which the tests below
  // accept: a null pointer alone would not tell "not compiled yet" from "nothing to evaluate".
  if (!compiled_) {
    sourcesFunction_ = functions_.compile(dag_, FloatsRepairSubDagFunctions::Function::CoefficientSources);
    boundsFunction_ = functions_.compile(dag_, FloatsRepairSubDagFunctions::Function::BoundValues);
    compiled_ = true;
  }
  refusedSource_ = false;
  if (sourcesFunction_ != nullptr) {
    FloatsRepairSubDagFunctions::evaluateOutputs(*sourcesFunction_, outputs_);
    // Output i belongs to entry i of coefficientSources, so both must keep the same order. A NaN
    // does not end this loop; only a stop request does.
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
      if (!setBinarySourceValue(repairer, static_cast<NodeIndex>(functions_.coefficientSources[i]), outputs_[i])) {
        return false;
      }
    }
  }
  // The first flag selects the tentative content, the second records every coefficient moved, so
  // that the commit or rollback can set it again.
  if (!applyCollectionChanges(repairer, true, true)) return false;
  if (repairer.stopRequested()) {
    repairer.requestRebuild();
    return false;
  }
  // Runs before the bound values are refreshed, so a described objective column is first set from
  // the old cache. If a bound value then changes, the recomputation below sets the columns of the
  // decisions' descriptors again.
  resetObjectiveColumnBounds(repairer);
  if (boundsFunction_ != nullptr) {
    FloatsRepairSubDagFunctions::evaluateOutputs(*boundsFunction_, outputs_);
    bool stored = false;
    // The store is the left operand on purpose: with "stored || storeBoundValue(...)" the short
    // circuit would skip all outputs after the first changed one.
    for (std::size_t i = 0; i < outputs_.size(); ++i) stored = storeBoundValue(i, outputs_[i]) || stored;
    if (stored) recomputeDescriptorBounds(repairer);
  }
  // A NaN source is reported only here, after the other sources, the collections and the bounds
  // have been brought up to date.
  return !refusedSource_;
}

// ---- Commit and rollback ------------------------------------------------------

void FloatsRepairUpdater::onCommit(FloatsRepairHost& repairer) { syncWithDag(repairer, true); }

// Reads committed values, so whatever the move update pushed is taken back by the same differences
// in the other direction.
void FloatsRepairUpdater::onRollback(FloatsRepairHost& repairer) { syncWithDag(repairer, false); }

// Coefficients come first, then column bounds. Each step may end at a stop request, which leaves
// the caches and the solver partly updated; the rebuild flag then makes the repairer reload
// instead of continuing from that state.
void FloatsRepairUpdater::syncWithDag(FloatsRepairHost& repairer, bool tentative) {
  auto stopped = [&repairer] {
    if (!repairer.stopRequested()) return false;
    repairer.requestRebuild();
    return true;
  };
  if (!applyBinaryChanges(repairer, tentative) || stopped()) return;
  if (!applyCollectionChanges(repairer, tentative, false) || stopped()) return;
  // Follows the change walks, and reads the Dag itself for the elements that those walks do not
  // list.
  if (!restoreTouchedElements(repairer, tentative) || stopped()) return;
  resetObjectiveColumnBounds(repairer);
  if (stopped()) return;
  // The cache must be refreshed before the recomputation, which reads only the cache. Unlike the
  // move update, the recomputation then runs even if no value was stored.
  refreshBoundValues(tentative);
  if (stopped()) return;
  recomputeDescriptorBounds(repairer);
}

bool FloatsRepairUpdater::applyBinaryChanges(FloatsRepairHost& repairer, bool tentative) {
  const BinaryCoefficientsContainer& binary = *lpModel_.binaryCoefficients;
  // The ordered set merges the sources shared by several decisions: with {4, 7} and {7, 9}, the
  // nodes 4, 7 and 9 are each visited once.
  for (const NodeIndex d : dag_.commitEngine().modifiedDecisions()) {
    const std::set<std::int32_t>& sources = binary.dependentSourcesOf(d);
    scratchNodes_.insert(sources.begin(), sources.end());
  }
  bool running = true;
  for (const std::int32_t n : scratchNodes_) {
    const auto node = static_cast<NodeIndex>(n);
    if (!setBinarySourceValue(repairer, node, nodeValue(node, tentative))) {
      running = false;
      break;
    }
  }
  // Cleared after a stop too, which is why the loop breaks instead of returning: the collection
  // and bound steps fill the same set and would otherwise inherit these nodes.
  scratchNodes_.clear();
  return running;
}

bool FloatsRepairUpdater::applyCollectionChanges(FloatsRepairHost& repairer, bool tentative, bool moveUpdate) {
  const VariadicCoefficientsContainer& variadic = *lpModel_.variadicCoefficients;
  for (const NodeIndex d : dag_.commitEngine().modifiedDecisions()) {
    const std::set<std::int32_t>& sources = variadic.dependentSourcesOf(d);
    scratchNodes_.insert(sources.begin(), sources.end());
  }
  bool running = true;
  for (const std::int32_t n : scratchNodes_) {
    const auto node = static_cast<NodeIndex>(n);
    const CollectionData<double>* view = collectionDataOf<double>(dag_, node);
    if (view == nullptr) continue;
    auto apply = [&](bool present) {
      // present is copied because it is a parameter of the outer call, which has ended by the time
      // the walk runs the inner function. The other captures are references to variables that
      // outlive the walk.
      return [&, present](double element) {
        // The walk cannot be left from inside, so after a stop the remaining elements are passed
        // over one by one.
        if (running) running = setElementPresence(repairer, node, present, element, moveUpdate);
      };
    };
    // At a commit the added elements become present and the removed ones absent; a rollback swaps
    // the two. If a move adds 5 and removes 2, a commit sets 5 to 1 and 2 to 0, and a rollback
    // sets 5 to 0 and 2 to 1.
    view->forEachAdded(apply(tentative));
    view->forEachRemoved(apply(!tentative));
    if (!running) break;
  }
  scratchNodes_.clear();
  return running;
}

// An element that a move update set and that the move then gave back (added
// and removed again, say) is no longer listed by the change walks: its
// presence is set again from the Dag.
bool FloatsRepairUpdater::restoreTouchedElements(FloatsRepairHost& repairer, bool tentative) {
  const VariadicCoefficientsContainer& variadic = *lpModel_.variadicCoefficients;
  bool running = true;
  for (const std::int32_t c : touchedElements_) {
    const VariadicCoefficient& coefficient = variadic.coefficient(static_cast<std::size_t>(c));
    const bool present = elementValueOf(coefficient.node, coefficient.position, tentative) != 0;
    // moveUpdate must be false here: recording the coefficient would append to touchedElements_
    // while this loop iterates over it and could invalidate the iterators.
    running = setElementPresence(repairer, coefficient.node, present, coefficient.position, false);
    if (!running) break;
  }
  touchedElements_.clear();
  return running;
}

bool FloatsRepairUpdater::setBinarySourceValue(FloatsRepairHost& repairer, NodeIndex node, double x) {
  const std::uint64_t c = lpModel_.binaryCoefficients->coefficientOfNode[node];
  // A node without a coefficient counts as success, since the return value only says whether the
  // update may go on.
  if (c == BinaryCoefficientsContainer::kNoCoefficient) return true;
  if (std::isnan(x)) {
    // Never pushed: the solver's coefficient would stay NaN until a reload.
    refusedSource_ = true;
    return true;
  }
  const double old = binarySourceValues_[c];
  // The comparison is with the last pushed value, so small changes cannot add up unnoticed. From a
  // cached 2.0, a value of 2.0000006 is skipped; a later 2.0000012 is pushed with the whole
  // difference of 0.0000012.
  if (std::fabs(x - old) < kTolerance) return true;
  // Written before the entries move. If a stop interrupts shiftEntries, the cache is ahead of the
  // solver, and only a reload makes them agree again.
  binarySourceValues_[c] = x;
  return shiftEntries(repairer, lpModel_.binaryCoefficients->coefficient(c), x - old);
}

bool FloatsRepairUpdater::setElementPresence(FloatsRepairHost& repairer, NodeIndex node, bool present,
                                             double element, bool moveUpdate) {
  std::uint32_t position = 0;
  if (!fru::elementPosition(element, position)) return true;
  const std::int64_t c = lpModel_.variadicCoefficients->coefficientIndexOf(node, position);
  if (c == VariadicCoefficientsContainer::kNoCoefficient) return true;
  const double value = present ? 1.0 : 0.0;
  const auto i = static_cast<std::size_t>(c);
  const double old = elementPresence_[i];
  if (std::fabs(value - old) < kTolerance) return true;
  elementPresence_[i] = value;
  // Recorded only when the presence really changed. A coefficient moved twice is listed twice; the
  // second restore finds no difference and does nothing.
  if (moveUpdate) touchedElements_.push_back(static_cast<std::int32_t>(c));
  return shiftEntries(repairer, lpModel_.variadicCoefficients->coefficient(i), value - old);
}

// Adds the change instead of writing a new product, so anything else the entry holds is kept. With
// factor 3 and a source going from 2 to 5, delta is 3 and an entry of 10 becomes 19.
bool FloatsRepairUpdater::shiftEntries(FloatsRepairHost& repairer, const BaseCoefficient& coefficient,
                                       double delta) {
  mipsolver::MipSolver& solver = repairer.mipSolver()->solver();
  for (const auto& [key, factor] : coefficient.entries) {
    if (repairer.stopRequested()) {
      repairer.requestRebuild();
      return false;
    }
    const auto [row, column] = key;
    // Queues the rows of this column for the next activity check and marks the LP as changed.
    // Without it the repairer could take the LP for unchanged and keep its previous verdict.
    repairer.touchColumn(column);
    const double current = solver.getCoefficient(row, column).value_or(0.0);
    solver.setCoefficient(row, column, current + factor * delta);
  }
  return true;
}

// ---- Bounds ---------------------------------------------------------------------

bool FloatsRepairUpdater::storeBoundValue(std::size_t i, double v) {
  // A NaN on either side makes this comparison false, so a NaN gets stored and a cached NaN is
  // replaced by the next number. Two equal infinities also differ by NaN and count as stored.
  if (std::fabs(v - boundValues_[i]) < kTolerance) return false;
  boundValues_[i] = v;
  return true;
}

void FloatsRepairUpdater::refreshBoundValues(bool tentative) {
  // An empty table cannot be indexed by decision, so this test must come before the loop.
  if (functions_.boundNodesOfDecision.empty()) return;
  for (const NodeIndex d : dag_.commitEngine().modifiedDecisions()) {
    const std::vector<std::int32_t>& nodes = functions_.boundNodesOfDecision[d];
    scratchNodes_.insert(nodes.begin(), nodes.end());
  }
  for (const std::int32_t n : scratchNodes_) {
    const std::int32_t i = functions_.boundOutputOfNode[static_cast<std::size_t>(n)];
    if (i != FloatsRepairSubDagFunctions::kNoOutput) {
      storeBoundValue(static_cast<std::size_t>(i), nodeValue(static_cast<NodeIndex>(n), tentative));
    }
  }
  scratchNodes_.clear();
}

const std::vector<const ColumnBoundDescriptor*>& FloatsRepairUpdater::descriptorsListedFor(
    NodeIndex node) const noexcept {
  const std::int64_t first = lpModel_.boundNodeFirst;
  const auto n = static_cast<std::int64_t>(node);
  // The list covers only the nodes from boundNodeFirst to boundNodeLast, shifted to start at 0:
  // with a first node of 100, node 103 uses slot 3. Other nodes get the shared empty list, so
  // callers can iterate without a test.
  if (first < 0 || n < first || n > lpModel_.boundNodeLast) return lpModel_.emptyDescriptors;
  const auto i = static_cast<std::size_t>(n - first);
  return i < lpModel_.descriptorsByNode.size() ? lpModel_.descriptorsByNode[i] : lpModel_.emptyDescriptors;
}

void FloatsRepairUpdater::recomputeDescriptorBounds(FloatsRepairHost& repairer) {
  for (const NodeIndex d : dag_.commitEngine().modifiedDecisions()) {
    const std::vector<const ColumnBoundDescriptor*>& listed = descriptorsListedFor(d);
    // Ordering by descriptor index removes duplicates and gives an order that does not depend on
    // memory addresses.
    scratchDescriptors_.insert(listed.begin(), listed.end());
  }
  FloatsRepairMipSolver& solver = *repairer.mipSolver();
  for (const ColumnBoundDescriptor* d : scratchDescriptors_) {
    const auto [lower, upper] = descriptorBounds(*d);
    // The column's rows are queued only if setColumnBounds returns true; otherwise they need no
    // new check.
    if (solver.setColumnBounds(d->column, lower, upper)) repairer.touchColumn(d->column);
  }
  scratchDescriptors_.clear();
}

// With static bounds [0, 10], lower products 3 and 5 and an upper product 8, the result is [5, 8].
// Every node of the descriptor must have a bound output, because the looked-up index is used
// unchecked.
std::pair<double, double> FloatsRepairUpdater::descriptorBounds(const ColumnBoundDescriptor& d) const {
  const FloatsRepairLpMatrix& lp = *lpModel_.lp;
  const auto column = static_cast<std::size_t>(d.column);
  double lower = lp.columnLower[column];
  double upper = lp.columnUpper[column];
  for (std::size_t k = 0; k < d.lowerNodes.size(); ++k) {
    const std::int32_t i = functions_.boundOutputOfNode[d.lowerNodes[k]];
    const double v = boundValues_[static_cast<std::size_t>(i)] * d.lowerFactors[k];
    // A NaN product fails this comparison, like the one for the upper bound, and so leaves the
    // bound as it was. The undefined value has to be detected from boundValues() instead.
    if (v > lower) lower = v;
  }
  for (std::size_t k = 0; k < d.upperNodes.size(); ++k) {
    const std::int32_t i = functions_.boundOutputOfNode[d.upperNodes[k]];
    const double v = boundValues_[static_cast<std::size_t>(i)] * d.upperFactors[k];
    if (v < upper) upper = v;
  }
  return {lower, upper};
}

// The previous repair bounded each objective column by its optimum while it
// solved the later objectives; the next one starts from the load's bounds.
// A column without a descriptor gets its static bounds back: an objective
// column may be the column of a float decision, whose bounds must stay.
void FloatsRepairUpdater::resetObjectiveColumnBounds(FloatsRepairHost& repairer) {
  const std::int32_t complete = lpModel_.nbCompleteObjectives;
  // With at most one complete objective, the solve loop returns before it bounds any objective
  // column, so there is nothing to undo.
  if (complete <= 1) return;
  const FloatsRepairLpMatrix& lp = *lpModel_.lp;
  FloatsRepairMipSolver& solver = *repairer.mipSolver();
  const auto count = std::min<std::size_t>(static_cast<std::size_t>(complete), lp.objectiveColumns.size());
  for (std::size_t k = 0; k < count; ++k) {
    const std::int32_t column = lp.objectiveColumns[k];
    const auto c = static_cast<std::size_t>(column);
    std::pair<double, double> bounds{lp.columnLower[c], lp.columnUpper[c]};
    // A described column gets its bounds from the cached values; resetting it to the static ones
    // would drop the limits set by the decisions.
    if (lpModel_.describedColumns.test(static_cast<std::uint32_t>(column))) {
      bounds = descriptorBounds(*lpModel_.descriptorOfColumn[c]);
    }
    if (solver.setColumnBounds(column, bounds.first, bounds.second)) repairer.touchColumn(column);
  }
}

// ---- Cached values for a load -------------------------------------------------

double FloatsRepairUpdater::sourceValue(NodeIndex node) const {
  // A load reads the caches through this method instead of the Dag, so the loaded coefficients
  // match the values that later differences start from.
  const std::uint64_t c = lpModel_.binaryCoefficients->coefficientOfNode[node];
  if (c == BinaryCoefficientsContainer::kNoCoefficient) return std::numeric_limits<double>::quiet_NaN();
  return binarySourceValues_[c];
}

double FloatsRepairUpdater::elementPresence(NodeIndex node, std::uint32_t position) const {
  const std::int64_t c = lpModel_.variadicCoefficients->coefficientIndexOf(node, position);
  // The marker for "no coefficient" must be tested before the cast, which would turn it into an
  // index.
  if (c == VariadicCoefficientsContainer::kNoCoefficient) return 0.0;
  return elementPresence_[static_cast<std::size_t>(c)];
}

}  // namespace vorlan
