/*
 * Pushes the search towards solutions that use fewer collections. The constructor picks the
 * collections and the highest target. After that, beforeMove() is the one place that enables,
 * retargets or restarts the attempt, by comparing the best snapshot with the target. restart()
 * closes and clears a choice of collections, commits, and hands the result to the heuristic's
 * repair. Two counts are kept apart: emptyNow_ follows the committed state through beforeCommit(),
 * while bestEmpty_ belongs to bestSnapshot_ and must change together with it.
 */
#include "localsearch/search/CollectionDecreasingStrategy.h"

#include <algorithm>
#include <ostream>

#include "core/NumericHelpers.h"
#include "core/TraceContext.h"
#include "localsearch/collections/structure/CollectionSlot.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/structure/UsedCollectionsObjective.h"
#include "localsearch/kernel/evaluation/CommitEngine.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/solution/ListSolution.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/solution/SetSolution.h"
#include "localsearch/kernel/solution/Solution.h"
#include "localsearch/kernel/evaluation/Transaction.h"
#include "localsearch/search/Heuristic.h"

namespace vorlan {

namespace collection_decreasing_detail {

constexpr std::int32_t kTraceLevel = 2;
constexpr double kBoundTolerance = 1e-6;

// A collection without a stored value, or whose value is neither a set nor a list, counts as
// empty.
bool isEmptyIn(const LoadableSolution& solution, NodeIndex collection) {
  const NodeSolution* node = solution.nodeSolution(collection);
  if (node == nullptr) return true;
  if (const LoadableSetSolution* set = asLoadableSet(node)) {
    return std::all_of(set->members().words.begin(), set->members().words.end(),
                       [](std::uint32_t w) { return w == 0; });
  }
  if (const LoadableListSolution* list = node->asLoadableList()) return list->length() == 0;
  return true;
}

}  // namespace collection_decreasing_detail

CollectionDecreasingStrategy::CollectionDecreasingStrategy(Heuristic& heuristic,
                                                           CollectionVarMoveStructure& moveStructure,
                                                           std::int32_t level)
    : heuristic_(heuristic),
      dag_(moveStructure.dag()),
      moveStructure_(moveStructure),
      level_(level),
      seedBase_(heuristic.random().state()),
      bestSnapshot_(moveStructure.dag().kernel()) {
  const KernelDag& kernel = dag_.kernel();
  const UsedCollectionsObjective* used = moveStructure_.fixedFields().usedCollectionsObjective();
  if (used != nullptr && used->family != UsedCollectionsObjective::kNone && !used->collections.empty()) {
    collections_ = used->collections;
    const auto children = static_cast<std::uint32_t>(kernel.childrenOf(used->family).size());
    // At least one child of the family stays open: with maxEmpty 10 and 8 children the target is
    // capped at 7. The test for 0 children keeps the unsigned subtraction from wrapping.
    maxTarget_ = std::min(used->maxEmpty, children == 0 ? 0u : children - 1);
    // This is a number of leading objectives, not an index: with the value 2, objectives 0 and 1
    // must be at their bounds before the strategy starts. At other levels it is 0 and the bound
    // check passes at once.
    objectiveChecks_ = level_ == 1 ? used->objective : 0;
    moveStructure_.focusNode = used->family;
    moveStructure_.setClosedCollections({});
    registered_ = true;
  } else if (level_ > 1) {
    const Category& all = kernel.aggregate(KernelAggregate::ListAndSetDecisions);
    for (std::uint32_t i = 0; i < all.count(); ++i) collections_.push_back(all.at(i));
    objectiveChecks_ = 0;
    maxTarget_ = collections_.empty() ? 0 : static_cast<std::uint32_t>(collections_.size()) - 1;
    registered_ = !collections_.empty();
  }
  isCollection_.resize(kernel.nbNodes);
  for (const NodeIndex c : collections_) isCollection_.set(c);
  if (registered_) {
    dag_.addCommitListener(this);
    // beforeCommit() only adds differences, so the count has to start from the committed sizes.
    for (const NodeIndex c : collections_) {
      if (committedCollectionSize(dag_, c) == 0) ++emptyNow_;
    }
  }
}

CollectionDecreasingStrategy::~CollectionDecreasingStrategy() {
  auto& listeners = dag_.commitEngine().commitListeners();
  // The list holds CommitListener pointers, and with two base classes that address can differ from
  // `this`, hence the cast. A strategy that never registered is not found and nothing is erased.
  const auto it = std::find(listeners.begin(), listeners.end(), static_cast<CommitListener*>(this));
  if (it != listeners.end()) listeners.erase(it);
}

void CollectionDecreasingStrategy::beforeCommit(Dag& dag) {
  for (const NodeIndex d : dag.commitEngine().modifiedDecisions()) {
    if (d >= isCollection_.bitCount || !isCollection_.test(d)) continue;
    // Before the commit takes effect the committed size is still the old one and the current size
    // the new one. A list going from 3 elements to 0 adds one to the count; going from 3 to 2
    // leaves it alone.
    const bool wasEmpty = committedCollectionSize(dag, d) == 0;
    const bool isEmpty = collectionSize(dag, d) == 0;
    if (wasEmpty && !isEmpty) --emptyNow_;
    if (!wasEmpty && isEmpty) ++emptyNow_;
  }
}

bool CollectionDecreasingStrategy::objectivesAtBounds() const {
  const KernelDag& kernel = dag_.kernel();
  const std::uint32_t checks = std::min<std::uint32_t>(objectiveChecks_, kernel.objectives.size());
  for (std::uint32_t i = 0; i < checks; ++i) {
    const NodeIndex node = kernel.objectives[i];
    // A maximized objective is compared with its upper bound, any other with its lower bound. The
    // values are those of the best snapshot, not of the current state.
    const bool maximized = kernel.objectiveDirections[i] == 1;
    const double bound = maximized ? kernel.maxBound[node] : kernel.minBound[node];
    if (!approxEqual(bestSnapshot_.objectiveValues[i], bound, collection_decreasing_detail::kBoundTolerance)) {
      return false;
    }
  }
  return true;
}

void CollectionDecreasingStrategy::setEnabled(bool flag) {
  if (std::ostream* os = trace(TraceChannel::Ls, collection_decreasing_detail::kTraceLevel)) {
    *os << "CollectionDecreasingStrategy: " << (flag ? "enabled" : "disabled") << std::endl;
  }
  enabled_ = flag;
  // Both directions start over: no target, no closed collection, and the next enabled pass through
  // beforeMove() takes its first-time branch.
  firstTime_ = true;
  target_ = 0;
  moveStructure_.setClosedCollections({});
}

void CollectionDecreasingStrategy::beforeMove(Move& /*move*/) {
  const auto nbObjectives = static_cast<std::uint32_t>(dag_.kernel().objectives.size());
  const Solution* current = dag_.currentSolution();
  // A tie also replaces the snapshot, so bestEmpty_ describes the latest of equally good
  // solutions.
  if (current != nullptr && compareSnapshots(bestSnapshot_, current->snapshot(),
                                             dag_.settings().feasibilityComparatorType, nbObjectives) <= 0) {
    bestSnapshot_ = current->snapshot();
    bestEmpty_ = emptyNow_;
  }
  if (!enabled_) {
    if (registered_ && bestEmpty_ != static_cast<std::int32_t>(maxTarget_) &&
        bestSnapshot_.summary.violatedConstraints == 0 && objectivesAtBounds()) {
      setEnabled(true);
    }
    if (!enabled_) return;
  }
  // At the highest target nothing is left to gain; disabling also reopens the closed collections.
  if (bestEmpty_ == static_cast<std::int32_t>(maxTarget_)) {
    setEnabled(false);
    return;
  }
  // target_ is still 0 here, so this restart closes nothing. The next call computes a target of at
  // least 1, sees the difference and restarts with it.
  if (firstTime_) {
    firstTime_ = false;
    window_ = baseWindow_;
    failures_ = 0;
    restart();
    return;
  }
  // One more than the best has, within 1 and maxTarget_: with maxTarget_ 7, a best of 3 gives 4
  // and a best of 9 gives 7. The inner max keeps a negative count from wrapping in the unsigned
  // cast.
  const std::uint32_t t =
      std::max<std::uint32_t>(1, std::min<std::uint32_t>(static_cast<std::uint32_t>(std::max(bestEmpty_ + 1, 0)),
                                                          maxTarget_));
  if (t != target_) {
    if (std::ostream* os = trace(TraceChannel::Ls, collection_decreasing_detail::kTraceLevel)) {
      *os << "CollectionDecreasingStrategy: change target to " << collections_.size() - t << std::endl;
    }
    target_ = t;
    window_ = baseWindow_;
    failures_ = 0;
    restart();
    return;
  }
  bool ignoredEmpty = true;
  for (const NodeIndex c : collections_) {
    if (moveStructure_.isClosedCollection(c) && collectionSize(dag_, c) != 0) ignoredEmpty = false;
  }
  // If the closed set no longer has target_ members, or one of them holds something, the running
  // window proves nothing. The restart is then not counted as a failure.
  if (moveStructure_.closedCount() != target_ || !ignoredEmpty) {
    window_ = baseWindow_;
    failures_ = 0;
    restart();
    return;
  }
  if (heuristic_.nbIterations() <= lastRestartIteration_ + window_) return;
  ++failures_;
  // With the defaults, the first two failures keep the window at 5000; the third exceeds
  // maxFailures_, raises it to 15000 and sets the count back to 0.
  if (failures_ > maxFailures_) {
    window_ += windowIncrement_;
    failures_ = 0;
  }
  restart();
}

void CollectionDecreasingStrategy::restart() {
  ++restartCount_;
  // Each restart gets its own seed, derived from the state captured at construction.
  heuristic_.random().setState(seedBase_ + restartCount_);
  // Taken before the repair below, whose repairers also advance the iteration count, so their
  // iterations use up part of the new window.
  lastRestartIteration_ = heuristic_.nbIterations();
  if (std::ostream* os = trace(TraceChannel::Ls, collection_decreasing_detail::kTraceLevel)) {
    *os << "CollectionDecreasingStrategy: restart (" << collections_.size() - target_ << ")" << std::endl;
  }
  // The empty collections first, in list order, then collections drawn
  // from a random start, scanning cyclically.
  const auto n = static_cast<std::uint32_t>(collections_.size());
  std::vector<char> chosen(n, 0);
  std::vector<NodeIndex> ignored;
  for (std::uint32_t i = 0; i < n && ignored.size() < target_; ++i) {
    if (collectionSize(dag_, collections_[i]) == 0) {
      chosen[i] = 1;
      ignored.push_back(collections_[i]);
    }
  }
  // Each pass adds exactly one collection, because an unchosen one exists as long as fewer than n
  // are ignored. With n = 5, r = 3 and entries 3 and 4 already chosen, the scan wraps and takes
  // entry 0.
  while (ignored.size() < target_ && ignored.size() < n) {
    const std::uint32_t r = n <= 1 ? 0 : moveStructure_.random().below(n);
    for (std::uint32_t k = 0; k < n; ++k) {
      const std::uint32_t i = (r + k) % n;
      if (chosen[i] != 0) continue;
      chosen[i] = 1;
      ignored.push_back(collections_[i]);
      break;
    }
  }
  // Must come before the clearing loop, which asks the move structure which collections are
  // closed.
  moveStructure_.setClosedCollections(ignored);
  if (std::ostream* os = trace(TraceChannel::Ls, collection_decreasing_detail::kTraceLevel)) {
    *os << "CollectionDecreasingStrategy: clear ignored collections" << std::endl;
  }
  const KernelDag& kernel = dag_.kernel();
  const Category& all = kernel.aggregate(KernelAggregate::ListAndSetDecisions);
  for (std::uint32_t i = 0; i < all.count(); ++i) {
    const NodeIndex c = all.at(i);
    if (!moveStructure_.isClosedCollection(c)) continue;
    if (kernel.isSet(c)) {
      dag_.clearSet(c);
    } else if (kernel.isList(c)) {
      dag_.clearList(c);
    }
  }
  // The commit lets beforeCommit() count the cleared collections; repairDag() then does nothing if
  // the solution is still feasible.
  dag_.commit();
  heuristic_.repairDag();
}

bool CollectionDecreasingStrategy::decidePriorityChange(std::uint32_t current, std::uint32_t next,
                                                        PriorityAnswer& answer) {
  if (!enabled_) return false;
  // Clearing collections often breaks constraints, and the heuristic then asks to go from, say, 3
  // to 0: that is refused. Going from 0 to 3, or asking for the same level, reloads the best
  // solution.
  answer = next < current ? PriorityAnswer::Keep : PriorityAnswer::ChangeAndReload;
  return true;
}

std::int32_t CollectionDecreasingStrategy::countEmpty(const LoadableSolution& solution) const {
  std::int32_t count = 0;
  for (const NodeIndex c : collections_) {
    if (collection_decreasing_detail::isEmptyIn(solution, c)) ++count;
  }
  return count;
}

void CollectionDecreasingStrategy::offerSolution(LoadableSolution& solution) {
  const auto nbObjectives = static_cast<std::uint32_t>(dag_.kernel().objectives.size());
  if (compareSnapshots(bestSnapshot_, solution.snapshot(), dag_.settings().feasibilityComparatorType,
                       nbObjectives) <= 0) {
    bestSnapshot_ = solution.snapshot();
    // Counted in the offered solution itself, since emptyNow_ describes the committed state of the
    // dag.
    bestEmpty_ = countEmpty(solution);
  }
}

bool CollectionDecreasingStrategy::acceptSolution(LoadableSolution& solution) {
  if (!enabled_) return true;
  const std::int32_t count = countEmpty(solution);
  if (count < static_cast<std::int32_t>(target_)) return false;
  if (std::ostream* os = trace(TraceChannel::Ls, collection_decreasing_detail::kTraceLevel)) {
    *os << "CollectionDecreasingStrategy: accept solution (" << static_cast<std::int32_t>(collections_.size()) - count
        << ")" << std::endl;
  }
  return true;
}

}  // namespace vorlan
