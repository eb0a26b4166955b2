/*
 * Holds the tentative and committed state of a node graph and is where decisions are changed. The
 * main constructor builds the node handlers, then the commit engine, then the base transaction on
 * which later layers stack. A change writes a tentative value through a handler or value pair and
 * marks the node modified in the commit engine; for lists and sets, the collection listeners then
 * hear which elements came or went. On commit, recordCommit passes the old and new values to the
 * current transaction if it is recording. Loading a solution is a rollback, a replay of the
 * differing decisions and a commit.
 */
#include "localsearch/kernel/dag/Dag.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <vector>

#include "core/Errors.h"
#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "core/SetUpInterrupt.h"
#include "localsearch/kernel/evaluation/ChangedPriorityListener.h"
#include "localsearch/kernel/evaluation/CollectionModificationListener.h"
#include "localsearch/kernel/dag/Node.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/dag/NodeFactory.h"
#include "localsearch/kernel/intervals/NodeIntervalVar.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/kernel/collections/NodeSetVar.h"
#include "localsearch/kernel/scalar/SignedZero.h"
#include "localsearch/kernel/solution/Solution.h"
#include "localsearch/kernel/functions/SubDagEvaluationContext.h"
#include "localsearch/kernel/evaluation/Transaction.h"
#include "localsearch/kernel/evaluation/ViolationSummary.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

// Direction codes of kernel.objectiveDirections. The two objective comparisons answer false for
// any other code.
constexpr std::int32_t kMinimize = 0;
constexpr std::int32_t kMaximize = 1;
// Used only for float objectives in isObjectiveSignificantlyBetter; other objectives are compared
// exactly.
constexpr double kObjectiveTolerance = 1e-6;

bool isFloatScalar(const KernelDag& kernel, NodeIndex node) noexcept {
  return kernel.valueClass[node] == static_cast<std::uint8_t>(NodeValueType::Scalar) &&
         kernel.valueType[node] == KernelDag::kFloatType;
}

// Truncated toward zero; undefined and out-of-range values give the
// smallest 64-bit integer.
std::int64_t truncatedObjective(double x) noexcept {
  // The bounds are asymmetric on purpose: 2^63 itself does not fit a 64-bit integer while -2^63
  // does, hence >= above and < below. 2^63 - 1 has no exact double, so it cannot serve as the
  // limit.
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (std::isnan(x) || x >= kLimit || x < -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(x);
}

}  // namespace

// Prepares value pairs, empty handler slots and the dirty set, but creates no node and no
// transaction. The handler slots stay null here, which destroyHandlers tolerates.
Dag::Dag(const KernelDag& kernel)
    : kernel_(&kernel),
      subDagContext_(std::make_unique<SubDagEvaluationContext>(*this)),
      handlers_(kernel.nbNodes, nullptr),
      values_(kernel.nbNodes) {
  commitEngine_.prepareDirtySet(kernel.nbNodes);
}

Dag::Dag(const KernelDag& kernel, LoadableSolution* solution, const DagSettings& settings)
    : kernel_(&kernel), settings_(settings) {
  // Thrown before any handler exists, so nothing needs undoing yet.
  if (kernel.objectives.empty()) throw KernelError("No objective.");
  subDagContext_ = std::make_unique<SubDagEvaluationContext>(*this);
  values_.assign(kernel.nbNodes, ValuePair{});
  optimizedPriority_ = kernel.nbPriorities;
  handlers_.assign(kernel.nbNodes, nullptr);
  // The destructor does not run for an object whose constructor throws, so handlers already built
  // when an interrupt or an error arrives have to be destroyed here. Slots not yet filled are null
  // and are skipped.
  try {
    SetUpPoller poller(settings.interrupt);
    poller.check();
    for (NodeIndex node = 0; node < kernel.nbNodes; ++node) {
      createNode(*this, node);
      poller.tick();
    }
    // Calls evaluate their function's compiled body from their init.
    subDagContext_->compileFunctionBodies();
    // The engine and then the base transaction are initialized only once all nodes are created and
    // the function bodies are compiled.
    commitEngine_.initialize(*this);
    baseTransaction_ = std::make_unique<Transaction>(*this);
    baseTransaction_->initialize(solution);
    // Set only after initialize has succeeded. recordCommit and saveCommittedState accept a null
    // current solution and do nothing then.
    currentSolution_ = baseTransaction_.get();
  } catch (...) {
    destroyHandlers();
    throw;
  }
}

// Members go in reverse order of declaration: the collection listeners, the
// base transaction, the value pairs, the handler list, the engine's storage
// and last the arena with the handlers' memory.
Dag::~Dag() { destroyHandlers(); }

// Runs the destructors without freeing memory, because the handlers live in an arena. Each slot is
// nulled afterwards, so a second call finds nothing to destroy.
void Dag::destroyHandlers() noexcept {
  for (Node*& handler : handlers_) {
    if (handler != nullptr) handler->~Node();
    handler = nullptr;
  }
}

void Dag::addCommitListener(CommitListener* listener) { commitEngine_.commitListeners().push_back(listener); }

// Listeners are told only of a real change, and after the field is updated, so one that reads the
// priority back sees the new value.
void Dag::setOptimizedPriority(std::uint32_t priority) {
  if (priority == optimizedPriority_) return;
  optimizedPriority_ = priority;
  for (ChangedPriorityListener* listener : priorityListeners_) listener->priorityChanged(priority);
}

// Brings the decisions counted at the optimized priority to a default: scalars and intervals as
// near to zero as their domain permits, lists and sets empty. The changes are tentative; nothing
// is committed here.
void Dag::resetDecisions() {
  const KernelDag& k = *kernel_;
  for (KernelCategory which : {KernelCategory::BooleanDecisions, KernelCategory::IntegerDecisions,
                               KernelCategory::FloatDecisions}) {
    const NodeCategory& decisions = k.category(which);
    const std::uint32_t count = decisions.countAt(optimizedPriority_);
    for (std::uint32_t i = 0; i < count; ++i) {
      const NodeIndex node = decisions.at(i);
      // Zero clamped into the bounds: [-1, 1] gives 0, [3, 10] gives 3 and [-5, -2] gives -2.
      commitEngine_.setDecisionValue(*this, node, std::min(k.maxBound[node], std::max(k.minBound[node], 0.0)));
    }
  }
  const NodeCategory& intervals = k.category(KernelCategory::IntervalDecisions);
  const std::uint32_t count = intervals.countAt(optimizedPriority_);
  for (std::uint32_t i = 0; i < count; ++i) {
    const NodeIndex node = intervals.at(i);
    // Asks for the absent interval [0, 0] and lets the node's domain adjust it, so the cell
    // written below may differ from the request.
    const IntervalCell cell = intervalDefault(node, 0, 0, false);
    setIntervalValue(node, cell.start, cell.end, cell.present);
  }
  const NodeCategory& lists = k.category(KernelCategory::ListDecisions);
  const std::uint32_t listCount = lists.countAt(optimizedPriority_);
  // Going through clearList rather than the handler marks the node and reports each lost element
  // to the collection listeners.
  for (std::uint32_t i = 0; i < listCount; ++i) clearList(lists.at(i));
  const NodeCategory& sets = k.category(KernelCategory::SetDecisions);
  const std::uint32_t setCount = sets.countAt(optimizedPriority_);
  for (std::uint32_t i = 0; i < setCount; ++i) clearSet(sets.at(i));
}

// Rounds x for a non-float node, clamps it to the node's bounds and writes it tentatively. Nodes
// that are not float, boolean or integer decisions are left untouched.
void Dag::setDecisionWithinBounds(NodeIndex node, double x) {
  const KernelDag& k = *kernel_;
  const bool floatScalar = k.valueClass[node] == 0 && k.valueType[node] == KernelDag::kFloatType;
  if (!floatScalar) {
    // The small shift keeps a value just under an integer from dropping by one: 2.9999995 becomes
    // 3, while 2.7 still becomes 2.
    const double f = std::floor(x + 1e-6);
    // Only doubles in [-2^63, 2^63) convert to a 64-bit integer.
    const bool fits = f >= -9223372036854775808.0 && f < 9223372036854775808.0;
    // NaN fails both range comparisons and so turns into the smallest integer, which the clamp
    // below then lifts to the lower bound. Only a float node can therefore still carry NaN past
    // this point.
    x = static_cast<double>(fits ? static_cast<std::int64_t>(f) : std::numeric_limits<std::int64_t>::min());
  }
  if (!std::isnan(x)) x = std::max(k.minBound[node], std::min(k.maxBound[node], x));
  const NodeKind nodeKind = k.kind[node];
  if (nodeKind == kind::kFloat) {
    commitEngine_.setDecisionValue(*this, node, x);
  } else if (nodeKind == kind::kBoolean || nodeKind == kind::kInteger) {
    ValuePair& pair = values_[node];
    // An unchanged value leaves the node unmarked, so no propagation is requested for it.
    if (pair.tValue == x) return;
    pair.tValue = x;
    commitEngine_.markModified(*this, node);
  }
}

// The cast is unchecked: the assert disappears in release builds, so callers must pass an interval
// node.
NodeIntervalVar& Dag::intervalHandler(NodeIndex node) const noexcept {
  assert(kernel_->isInterval(node));
  return static_cast<NodeIntervalVar&>(*handlers_[node]);
}

// False means the handler reported no change, and the node is then not marked modified.
bool Dag::setIntervalValue(NodeIndex node, double start, double end, bool present) {
  if (!intervalHandler(node).setTentativeInterval(start, end, present)) return false;
  commitEngine_.markModified(*this, node);
  return true;
}

IntervalCell Dag::intervalDefault(NodeIndex node, double start, double end, bool present) const noexcept {
  return clampToIntervalDomain(intervalDomainOf(*kernel_, node), start, end, present);
}

NodeListVar& Dag::listHandler(NodeIndex node) const noexcept {
  assert(kernel_->isList(node));
  return static_cast<NodeListVar&>(*handlers_[node]);
}

// An undefined element is not reported; a defined one reaches the listeners as a 64-bit integer.
void Dag::tellElementAdded(NodeIndex node, double x) const {
  if (std::isnan(x)) return;
  for (CollectionModificationListener* listener : collectionListeners_) listener->elementAdded(node, toInt64Saturated(x));
}

void Dag::tellElementRemoved(NodeIndex node, double x) const {
  if (std::isnan(x)) return;
  for (CollectionModificationListener* listener : collectionListeners_) {
    listener->elementRemoved(node, toInt64Saturated(x));
  }
}

// Overwrites one position and returns whether the handler reported a change. With listeners on [4,
// 7], writing 9 at position 0 reports 4 removed and 9 added, while writing 7 there reports only
// the removal of 4, since 7 was already in the list.
bool Dag::setListElement(NodeIndex node, std::uint32_t position, double x) {
  NodeListVar& list = listHandler(node);
  if (position >= list.tentativeLength()) return false;
  // Without listeners there is no need to read the former element or look up the new one.
  if (collectionListeners_.empty()) {
    if (!list.setElement(position, x)) return false;
    commitEngine_.markModified(*this, node);
    return true;
  }
  const double former = list.tentativeElementAt(position);
  const std::int64_t v = toInt64Saturated(x);
  // Has to be read before setElement, after which the list would contain v in any case.
  const bool wasInList = !std::isnan(x) && list.tentativePositionOf(v) >= 0;
  if (!list.setElement(position, x)) return false;
  commitEngine_.markModified(*this, node);
  if (toInt64Saturated(former) != v) {
    tellElementRemoved(node, former);
    if (!wasInList) tellElementAdded(node, x);
  }
  return true;
}

// Differs from setListElement in what listeners hear: the overwritten element is reported as
// removed, but the arrival of x is not reported here.
bool Dag::placeListElement(NodeIndex node, std::uint32_t position, double x, std::int64_t from) {
  NodeListVar& list = listHandler(node);
  if (position >= list.tentativeLength()) return false;
  // The 0.0 is a filler, read only when there are listeners, in which case the real element has
  // been fetched.
  const double former = collectionListeners_.empty() ? 0.0 : list.tentativeElementAt(position);
  if (!list.placeElement(position, x, from)) return false;
  commitEngine_.markModified(*this, node);
  if (!collectionListeners_.empty() && toInt64Saturated(former) != toInt64Saturated(x)) {
    tellElementRemoved(node, former);
  }
  return true;
}

bool Dag::truncateList(NodeIndex node, std::uint32_t length) {
  NodeListVar& list = listHandler(node);
  const std::uint32_t before = list.tentativeLength();
  std::vector<double> tail;
  if (!collectionListeners_.empty()) {
    // The tail must be copied before the resize drops it. Cutting a list of 5 to 3 saves positions
    // 3 and 4, which are reported once the node is marked.
    for (std::uint32_t p = length; p < before; ++p) tail.push_back(list.tentativeElementAt(p));
  }
  if (!list.resize(length)) return false;
  commitEngine_.markModified(*this, node);
  for (double x : tail) tellElementRemoved(node, x);
  return true;
}

bool Dag::clearList(NodeIndex node) { return truncateList(node, 0); }

// Both values are read before either is written, since the first write overwrites position a. The
// set of elements does not change, so the listeners are not told.
bool Dag::swapListElements(NodeIndex node, std::uint32_t a, std::uint32_t b) {
  NodeListVar& list = listHandler(node);
  if (a == b || a >= list.tentativeLength() || b >= list.tentativeLength()) return false;
  const double x = list.tentativeElementAt(a);
  const double y = list.tentativeElementAt(b);
  list.recordElementChange(a, y);
  list.recordElementChange(b, x);
  commitEngine_.markModified(*this, node);
  return true;
}

bool Dag::reverseListRange(NodeIndex node, std::uint32_t s, std::uint32_t k) {
  if (k < 2) return false;
  NodeListVar& list = listHandler(node);
  // Summed in 64 bits so that a large s + k cannot wrap and pass for a range inside the list.
  const std::uint64_t end = std::uint64_t{s} + k;
  if (end > list.tentativeLength()) {
    // Only the exchanges that stay inside the list happen.
    bool changed = false;
    // Position i mirrors 2s + k - 1 - i: s = 2 and k = 4 pair 2 with 5 and 3 with 4. In a list of
    // length 5 the first pair is refused and the second exchanged. The swap stands left of the ||
    // so that it still runs once changed is true.
    for (std::uint32_t i = s; i < s + k / 2; ++i) changed = swapListElements(node, i, 2 * s + k - 1 - i) || changed;
    return changed;
  }
  list.reverseRange(s, k);
  commitEngine_.markModified(*this, node);
  return true;
}

// Refuses a value outside 0 .. domainSize - 1 or already in the list, which keeps the elements
// distinct.
bool Dag::appendListElement(NodeIndex node, double x) {
  NodeListVar& list = listHandler(node);
  const std::int64_t v = toInt64Saturated(x);
  if (v < 0 || v >= static_cast<std::int64_t>(list.domainSize()) || list.tentativePositionOf(v) >= 0) return false;
  const std::uint32_t length = list.tentativeLength();
  // The list must grow first: the old length is a valid index only after the resize, as index 3 is
  // when a list goes from 3 to 4 elements.
  list.resize(length + 1);
  list.setElement(length, x);
  commitEngine_.markModified(*this, node);
  if (!collectionListeners_.empty()) tellElementAdded(node, x);
  return true;
}

// Closes the gap by shifting the following elements down one position, so their order is kept.
// Removing 8 from [5, 8, 2, 6] shifts to [5, 2, 6, 6], stores 8 at the end and shrinks to [5, 2,
// 6].
bool Dag::removeListElement(NodeIndex node, double x) {
  NodeListVar& list = listHandler(node);
  const std::int64_t v = toInt64Saturated(x);
  const std::int64_t p = v == kIntUndefined ? -1 : list.tentativePositionOf(v);
  if (p < 0) return false;
  for (auto i = static_cast<std::uint32_t>(p); i + 1 < list.tentativeLength(); ++i) {
    list.recordElementChange(i, list.tentativeElementAt(i + 1));
  }
  const std::uint32_t last = list.tentativeLength() - 1;
  // After the shift the last element stands twice. Storing v there makes the slot that the resize
  // drops hold the removed value instead of a copy of one that stays.
  list.recordElementChange(last, static_cast<double>(v));
  list.resize(last);
  commitEngine_.markModified(*this, node);
  if (!collectionListeners_.empty()) tellElementRemoved(node, static_cast<double>(v));
  return true;
}

NodeSetVar& Dag::setHandler(NodeIndex node) const noexcept {
  assert(kernel_->isSet(node));
  return static_cast<NodeSetVar&>(*handlers_[node]);
}

bool Dag::inSetDomain(const NodeSetVar& set, double x) const noexcept {
  const std::int64_t v = toInt64Saturated(x);
  return v >= 0 && v < static_cast<std::int64_t>(set.domainSize());
}

bool Dag::flipSetElement(NodeIndex node, double x) {
  NodeSetVar& set = setHandler(node);
  // The handler trusts its callers with the domain: a stray value would
  // write past its bitsets.
  if (!inSetDomain(set, x)) return false;
  // Read before the flip, which inverts the answer; it decides whether a removal or an addition is
  // reported.
  const bool wasMember = set.view().contains(x);
  set.flip(x);
  commitEngine_.markModified(*this, node);
  if (wasMember) {
    tellElementRemoved(node, x);
  } else {
    tellElementAdded(node, x);
  }
  return true;
}

bool Dag::addSetElement(NodeIndex node, double x) {
  NodeSetVar& set = setHandler(node);
  // Refusing a present element means that the flip below can only add.
  if (!inSetDomain(set, x) || set.view().contains(x)) return false;
  set.flip(x);
  commitEngine_.markModified(*this, node);
  tellElementAdded(node, x);
  return true;
}

bool Dag::removeSetElement(NodeIndex node, double x) {
  NodeSetVar& set = setHandler(node);
  if (!set.view().contains(x)) return false;
  set.flip(x);
  commitEngine_.markModified(*this, node);
  tellElementRemoved(node, x);
  return true;
}

bool Dag::clearSet(NodeIndex node) {
  NodeSetVar& set = setHandler(node);
  std::vector<double> members;
  // The members are gone after clear, so they are collected first, and only if someone will be
  // told.
  if (!collectionListeners_.empty()) set.view().forEachTentative([&members](double x) { members.push_back(x); });
  if (!set.clear()) return false;
  commitEngine_.markModified(*this, node);
  // Makes the order of the reports increasing, whatever order the view lists its members in.
  std::sort(members.begin(), members.end());
  for (double x : members) tellElementRemoved(node, x);
  return true;
}

// Looks at tentative values. A node that does not count as an infeasibility answers false without
// its handler being asked.
bool Dag::isViolatedNow(NodeIndex node) const {
  if (!countsAsInfeasibility(*kernel_, node)) return false;
  return handlers_[node]->isViolatedTentative(*this, node);
}

// Hands the layer both the committed and the tentative value, so it is useful only while the pair
// still holds the two. The tests are not exclusive: a node is recorded under each category it
// belongs to.
void Dag::recordCommit(NodeIndex node) {
  Transaction* layer = currentSolution_ != nullptr ? currentSolution_->asTransaction() : nullptr;
  if (layer == nullptr || !layer->isRecording()) return;
  const KernelDag& k = *kernel_;
  const ValuePair& pair = values_[node];
  const AgregatedCategory& decisions = k.aggregate(KernelAggregate::Decisions);
  if (decisions.containsNode(node)) layer->decisionChanged(decisions.indexOf(node), pair.value, pair.tValue);
  if (k.isFormerDecision(node)) {
    layer->trackedChanged(k.category(KernelCategory::FormerDecisions).indexOf(node), pair.value, pair.tValue);
  }
  if (k.isList(node) || k.isSet(node) || k.isInterval(node)) layer->nodeSolution(node)->recordCommit(*this);
}

void Dag::saveCommittedState() {
  if (Transaction* layer = currentSolution_ != nullptr ? currentSolution_->asTransaction() : nullptr) {
    layer->saveObjectiveValues();
  }
}

// Detaches the top layer and makes its parent current. The popped layer is neither deleted nor
// rolled back here. The result is null when there is no parent or the parent is not a transaction.
// Requires the current solution to be a transaction.
Transaction* Dag::popTransaction() {
  Transaction* popped = currentSolution_->asTransaction();
  assert(popped != nullptr);
  Solution* parent = popped->parent();
  popped->setParent(nullptr);
  currentSolution_ = parent;
  return parent != nullptr ? parent->asTransaction() : nullptr;
}

// Moves the committed state to that of solution, touching only decisions changed on either side
// since the common ancestor; the others already agree.
void Dag::loadSolution(LoadableSolution& solution) {
  // Pending tentative changes are dropped first, so that the final commit contains only the loaded
  // values.
  commitEngine_.rollback(*this);
  const Solution* ancestor = Solution::commonAncestor(currentSolution_, &solution);
  const auto load = [this, &solution](std::uint32_t position) { loadScalarDecision(*this, position, solution); };
  solution.forEachChangedDecision(ancestor, load);
  // Decisions changed only on the current side must be reset too, again with values from solution.
  // If the ancestor has x = 1, y = 2, solution set x = 5 and the current side set y = 7, the first
  // pass loads x = 5 and this one y = 2.
  currentSolution_->forEachChangedDecision(ancestor, load);
  const auto loadCollection = [this, &solution](std::uint32_t c) {
    solution.nodeSolution(solution.collectionNode(c))->loadInto(*this);
  };
  solution.forEachChangedCollection(ancestor, loadCollection);
  currentSolution_->forEachChangedCollection(ancestor, loadCollection);
  commitEngine_.commit(*this);
}

// Here k is a position among the aggregated decisions, not a node index. False is returned for a
// position past the end.
bool loadScalarDecision(Dag& dag, std::uint32_t k, const LoadableSolution& source) {
  const AgregatedCategory& decisions = dag.kernel().aggregate(KernelAggregate::Decisions);
  if (k >= decisions.count()) return false;
  return dag.setScalarValue(decisions.at(k), source.decisionValue(k));
}

// Tests whether x would improve on the tentative objective. An undefined x never does, any defined
// x beats an undefined objective, and a tie is not better.
bool Dag::isValueStrictlyBetter(std::uint32_t objective, double x) const noexcept {
  const std::int32_t direction = kernel_->objectiveDirections[objective];
  if (direction != kMinimize && direction != kMaximize) return false;
  const double t = tValue(kernel_->objectives[objective]);
  if (std::isnan(x)) return false;
  if (std::isnan(t)) return true;
  return direction == kMinimize ? x < t : x > t;
}

// Compares the other way round from isValueStrictlyBetter: is the tentative objective better than
// x? When minimizing, an integer objective of 9 against x = 10 is. If both are undefined the
// answer is false.
bool Dag::isObjectiveSignificantlyBetter(std::uint32_t objective, double x) const noexcept {
  const std::int32_t direction = kernel_->objectiveDirections[objective];
  if (direction != kMinimize && direction != kMaximize) return false;
  const NodeIndex node = kernel_->objectives[objective];
  const double t = tValue(node);
  if (std::isnan(t)) return false;
  if (std::isnan(x)) return true;
  const bool better = direction == kMinimize ? t < x : t > x;
  if (!better) return false;
  // A float gain within the tolerance counts as none; for other types any strict gain is enough.
  return !isFloatScalar(*kernel_, node) || !approxEqual(t, x, kObjectiveTolerance);
}

// A positive comparison means that the first summary is the better one. On a tie both this and
// isWorseThanSnapshot are false.
bool Dag::isBetterThanSnapshot(const StateSnapshot& snapshot) const noexcept {
  return ViolationSummary::compare(commitEngine_.tentativeSummary(), snapshot.summary,
                                   settings_.feasibilityComparatorType) > 0;
}

bool Dag::isWorseThanSnapshot(const StateSnapshot& snapshot) const noexcept {
  return ViolationSummary::compare(commitEngine_.tentativeSummary(), snapshot.summary,
                                   settings_.feasibilityComparatorType) < 0;
}

std::string Dag::tentativeObjectivesText() const {
  const std::int32_t infeasible = commitEngine_.tentativeSummary().violatedCount;
  if (infeasible <= 0 && kernel_->nbPriorities > 0) return objectivesText(true);
  return "No feasible solution found " + formatStateSummary(commitEngine_.tentativeSummary());
}

std::string Dag::committedObjectivesText() const {
  if (commitEngine_.committedSummary().violatedCount > 0) {
    return "No feasible solution found " + formatStateSummary(commitEngine_.committedSummary());
  }
  return objectivesText(false);
}

// Lists the first nbPriorities objectives, as in "(12, 3.5)". Floats use the stream's default
// format; the others are printed as integers, an undefined one as the smallest 64-bit integer.
std::string Dag::objectivesText(bool tentative) const {
  std::ostringstream os;
  os << "(";
  for (std::uint32_t i = 0; i < kernel_->nbPriorities; ++i) {
    const NodeIndex node = kernel_->objectives[i];
    const double x = tentative ? tValue(node) : value(node);
    if (i > 0) os << ", ";
    if (isFloatScalar(*kernel_, node)) {
      os << x;
    } else {
      os << truncatedObjective(x);
    }
  }
  os << ")";
  return os.str();
}

// Returns a position in list, not the node stored there, or -1 when the range is empty or nothing
// qualifies. It makes one draw for the start and then scans circularly: from = 2, to = 6 and a
// draw of 3 examine 5, 2, 3, 4. An admissible link that follows rejected ones is thus picked more
// often.
std::int32_t Dag::pickAdmissibleLink(RandomGenerator& random, std::span<const std::int32_t> list, std::uint32_t from,
                                    std::uint32_t to, std::int32_t excluded) const {
  if (from >= to) return -1;
  const std::uint32_t n = to - from;
  std::uint32_t p = from + random.below(n);
  for (std::uint32_t examined = 0; examined < n; ++examined) {
    const std::int32_t node = list[p];
    if (node != excluded && kernel_->priority[static_cast<NodeIndex>(node)] <= optimizedPriority_) {
      return static_cast<std::int32_t>(p);
    }
    // Wraps to from, not to 0, so the scan stays in the caller's range.
    if (++p == to) p = from;
  }
  return -1;
}

}  // namespace vorlan
