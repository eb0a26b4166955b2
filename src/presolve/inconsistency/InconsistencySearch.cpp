// The inconsistency search's state, its budgeted propagation, the snapshot
// that undoes a round, and the fast detection. The core extraction built on
// them is in InconsistencyCore.cpp.
//
// Propagation follows only the active part of the graph: the sub-DAGs of
// the candidates switched on. A changed node is always revisited, its
// parents only when they are active, so a switched-off constraint never
// narrows anything, while the bounds its operands get from the active part
// still flow into it.
#include "presolve/inconsistency/InconsistencySearch.h"

#include <algorithm>
#include <numeric>
#include <ostream>
#include <utility>

#include "core/RoundingModeGuard.h"
#include "core/TraceContext.h"
#include "presolve/bounds/BoundsCalculatorState.h"
#include "presolve/bounds/StnCalculator.h"
#include "presolve/convert/PConverter.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagLevels.h"
#include "presolve/graph/PDagWeightedSize.h"

namespace vorlan {

namespace {

// Number of node visits between two progress() calls inside a propagation or the top-down sweep.
constexpr std::uint64_t kProgressEveryNodes = 1000;

bool isScalar(PNode n) { return nodeValueTypeOf(n.type()) == NodeValueType::Scalar; }

}  // namespace

// --- IndexedNodeSet ---

void IndexedNodeSet::reset(std::uint32_t n) {
  // members_ is a permutation of 0 to n - 1 and position_ its inverse; the first count_ members
  // form the set. Starting from the identity with count_ at 0 gives the empty set.
  members_.resize(n);
  std::iota(members_.begin(), members_.end(), 0u);
  position_ = members_;
  count_ = 0;
}

void IndexedNodeSet::add(std::uint32_t i) noexcept {
  if (contains(i)) return;
  // Node i trades places with the first non-member. With n = 4 and an empty set, add(2) turns
  // members_ into 2, 1, 0, 3 and sets position_[0] to 2 and position_[2] to 0. The old position of
  // i must be handed to the other node before it is overwritten.
  const std::uint32_t other = members_[count_];
  std::swap(members_[count_], members_[position_[i]]);
  position_[other] = position_[i];
  position_[i] = count_;
  ++count_;
}

// --- Listener registration, for the length of a run ---

class InconsistencySearch::Registration {
public:
  explicit Registration(InconsistencySearch& search) : search_(search) {
    search_.dag_->addDomainListener(&search_.listener_);
    search_.dag_->domainManagers().addListener(&search_.listener_);
  }
  // Runs on every exit from the scope in run(), exceptions included, so the graph gets back the
  // constraint flags that relax() cleared.
  ~Registration() {
    search_.dag_->domainManagers().removeListener(&search_.listener_);
    search_.dag_->removeDomainListener(&search_.listener_);
    search_.restoreConstraintFlags();
  }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

private:
  InconsistencySearch& search_;
};

// --- Construction and run ---

InconsistencySearch::InconsistencySearch(PDag& dag, std::vector<PNode>& result, TimeSource clock)
    : InconsistencyCalculator(std::move(clock)),
      dag_(&dag),
      result_(&result),
      stnTrigger_(std::max<std::uint64_t>(100, weightedSize(dag, 4))),
      propagationCredit_(std::max<std::uint64_t>(200, weightedSize(dag, 10))) {
  markStart();
}

InconsistencySearch::~InconsistencySearch() = default;

void InconsistencySearch::run() {
  runStarting();
  rngState_ = 0;
  flags_ = 0;  // a pending stop request stays
  exhausted_ = false;
  result_->clear();
  reset();
  // Must come before relax(), which clears the constraint flags that the collection reads.
  collectCandidates();
  const PNode alreadyFalse = relax();
  // relax() ran before the listener was registered, so its changes were not recorded. Marking
  // every node makes the first snapshot cover the whole graph; later ones save only what changed.
  changed_.addAll();
  takeSnapshot();
  {
    RoundingModeGuard rounding(RoundingModeGuard::kDownward);
    Registration registration(*this);
    if (auto* os = trace(TraceChannel::Builder, 1)) *os << "Search simple inconsistency" << std::endl;
    progress();
    countStep();
    // A constraint whose bounds were empty from the start is a core on its own, so no propagation
    // is needed.
    if (!alreadyFalse.isEmpty()) {
      result_->assign(1, alreadyFalse);
      setFoundSet(1, 1);
    } else if (!detectFastConsistency()) {
      computeIis();
    }
    runEnding();
  }
}

void InconsistencySearch::reset() {
  const std::uint32_t n = dag_->nodeCount();
  nodeState_.assign(n, kCandidate);
  isConstraint_.assign(n, false);
  // Kept apart from the graph's flag, which is cleared and set again as constraints are switched
  // off and on.
  for (const std::uint32_t c : dag_->constraints()) isConstraint_[c] = true;
  for (auto* list : {&candidates_, &sure_, &switchedOn_, &dropped_, &failures_, &activationStack_}) list->clear();
  changed_.reset(n);
  active_.reset(n);
  queue_.clear();
  inQueue_.assign(n, false);
  savedFailable_.assign(n, false);
  savedConstraint_.assign(n, false);
  savedLower_.assign(n, 1);
  savedUpper_.assign(n, -1);
  // Clearing first drops the domains cloned by an earlier run; resizing alone would keep them.
  savedDomains_.clear();
  savedDomains_.resize(n);
  guide_ = Guide{};
}

void InconsistencySearch::collectCandidates() {
  // Candidates are listed by descending index, so the lowest ones sit at the back, where the core
  // extraction starts taking them.
  for (std::uint32_t i = dag_->nodeCount(); i-- > 0;) {
    const PNode n = dag_->node(i);
    if (n.isConstraint() || n.isObjective()) candidates_.push_back(i);
  }
}

PNode InconsistencySearch::relax() {
  PNode alreadyFalse;
  // The emptiness tests finish before the next loop resets any bounds to [0, 1], which would erase
  // the evidence. The first empty constraint is returned, or an empty handle if there is none.
  for (const std::uint32_t c : dag_->constraints()) {
    const PNode n = dag_->node(c);
    if (alreadyFalse.isEmpty() && n.getBounds().isEmpty()) alreadyFalse = n;
  }
  for (const std::uint32_t c : dag_->constraints()) {
    dag_->node(c).setBounds({0, 1});
    dag_->clearFlag(c, PNodeFlag::Constraint);
  }
  return alreadyFalse;
}

void InconsistencySearch::restoreConstraintFlags() {
  for (const std::uint32_t c : dag_->constraints()) dag_->setFlag(c, PNodeFlag::Constraint);
}

// --- Hearing changes and queueing ---

void InconsistencySearch::onNodeChanged(PNode n) {
  // Recorded before the failure test, so that restoreSnapshot() also repairs a node that failed.
  changed_.add(n.index);
  if (n.isInconsistent()) {
    failures_.push_back(n.index);
    return;
  }
  push(n.index);
  for (const PNode p : n.parents()) {
    if (!active_.contains(p.index)) continue;
    push(p.index);
    pushFunctionAncestors(p);
  }
}

void InconsistencySearch::push(std::uint32_t n) {
  if (inQueue_[n]) return;
  inQueue_[n] = true;
  queue_.push_back(n);
}

// Queues the functions directly above p, then the functions directly above those, stopping at any
// other kind. They are queued even when inactive.
void InconsistencySearch::pushFunctionAncestors(PNode p) {
  // Function bodies nest shallowly: a plain list guards against diamonds.
  std::vector<std::uint32_t> seen;
  std::vector<PNode> work{p};
  while (!work.empty()) {
    const PNode x = work.back();
    work.pop_back();
    for (const PNode f : x.parents()) {
      if (f.type() != kind::kFunction || std::find(seen.begin(), seen.end(), f.index) != seen.end()) continue;
      seen.push_back(f.index);
      push(f.index);
      work.push_back(f);
    }
  }
}

void InconsistencySearch::clearQueue() {
  for (const std::uint32_t n : queue_) inQueue_[n] = false;
  queue_.clear();
}

// --- Switching on ---

void InconsistencySearch::activateSubDags() {
  while (!activationStack_.empty()) {
    const std::uint32_t i = activationStack_.back();
    activationStack_.pop_back();
    // An operand shared by several parents can be stacked more than once before it is popped.
    // Skipping active nodes is enough because their operands were stacked when they became active.
    if (active_.contains(i)) continue;
    active_.add(i);
    push(i);
    for (const PNode operand : dag_->node(i).operands()) {
      if (!active_.contains(operand.index)) activationStack_.push_back(operand.index);
    }
  }
}

void InconsistencySearch::switchOnConstraint(PNode c) {
  // The flag is not heard by the listener: record the node for the restore.
  dag_->setFlag(c.index, PNodeFlag::Constraint);
  changed_.add(c.index);
  // Intersecting, rather than assigning, keeps a contradiction visible: [0, 1] becomes [1, 1], but
  // [0, 0] becomes empty.
  c.setBounds(intersectDoubleIntervals(c.getBounds(), {1, 1}));
}

void InconsistencySearch::activateNodes(std::span<const std::uint32_t> nodes) {
  for (const std::uint32_t i : nodes) {
    activationStack_.push_back(i);
    // Constraints are forced to hold; an objective is only made active, with no bound imposed.
    if (isConstraint_[i]) switchOnConstraint(dag_->node(i));
  }
  activateSubDags();
}

// --- Propagation ---

void InconsistencySearch::propagateToFixPoint() {
  // The sum of the weights of the visited nodes. The loop also stops when this reaches the credit,
  // so returning without a failure does not prove that a fix point was reached.
  std::uint64_t used = 0;
  std::uint64_t visited = 0;
  bool networkRun = false;
  while (!queue_.empty()) {
    const std::uint32_t i = queue_.front();
    queue_.pop_front();
    // Cleared before the node is processed, so that a change it causes can queue it again.
    inQueue_[i] = false;
    if (!failures_.empty() || used >= propagationCredit_) break;
    if (++visited % kProgressEveryNodes == 0) progress();
    const PNode n = dag_->node(i);
    forwardRefresh(n);
    n.refreshFailability(nullptr);
    backwardPush(n, familyCache_, true);
    used += nodeWeight(*dag_, i);
    // The temporal network runs at most once per call, and only after enough work has been spent.
    // Bounds it changes are queued through the listener and handled by the remaining iterations.
    if ((flags_ & kNetworkUseless) == 0 && !networkRun && used >= stnTrigger_) {
      runTemporalNetwork();
      networkRun = true;
    }
  }
  clearQueue();
}

void InconsistencySearch::runTemporalNetwork() {
  StnCalculator network(*dag_);
  const StnCalculator::Propagation outcome = network.propagateOnly();
  // Only the first network run of a search decides whether the network is useless; later outcomes
  // are ignored.
  if ((flags_ & kNetworkTried) != 0) return;
  flags_ |= kNetworkTried;
  if (outcome.nbNodes == 0) flags_ |= kNetworkUseless;
}

// --- Snapshot ---

void InconsistencySearch::takeSnapshot() {
  for (const std::uint32_t i : changed_.members()) {
    const PNode n = dag_->node(i);
    savedFailable_[i] = n.isFailable();
    savedConstraint_[i] = n.isConstraint();
    const DoubleInterval b = n.getBounds();
    savedLower_[i] = b.lo;
    savedUpper_[i] = b.hi;
    // Non-scalar nodes keep their domain too; their bounds are saved as
    // well, since some of their rules narrow them.
    if (isScalar(n)) continue;
    if (const PDomain* domain = n.domain()) {
      // The first save clones the domain and later ones reuse that copy. assign() takes the source
      // first and the target second, the reverse of the restore.
      if (savedDomains_[i]) {
        domain->manager().assign(*domain, *savedDomains_[i]);
      } else {
        savedDomains_[i] = domain->manager().clone(*domain);
      }
    }
  }
  changed_.clear();
  failures_.clear();
}

void InconsistencySearch::restoreSnapshot() {
  for (const std::uint32_t i : changed_.members()) {
    const PNode n = dag_->node(i);
    n.setFailable(savedFailable_[i]);
    if (savedConstraint_[i]) {
      dag_->setFlag(i, PNodeFlag::Constraint);
    } else {
      dag_->clearFlag(i, PNodeFlag::Constraint);
    }
    if (PDomain* domain = n.domain(); domain != nullptr && savedDomains_[i]) {
      domain->manager().assign(*savedDomains_[i], *domain);
    }
    n.setBounds(makeDoubleInterval(savedLower_[i], savedUpper_[i]));
  }
  // Cleared after the write-back, so whatever the listener recorded meanwhile goes too. The queue
  // is left alone: computeIis() and recordSure() empty it before propagating again.
  changed_.clear();
  failures_.clear();
}

// --- Fast detection ---

bool InconsistencySearch::detectFastConsistency() {
  if (auto* os = trace(TraceChannel::Builder, 1)) *os << "Detect Fast consistency" << std::endl;
  progress();
  PDagLevels levels(*dag_);
  levels.computeLevels();
  levels.buildLevelIndex();
  // With every node active, changes heard during both sweeps queue all the parents for the fix
  // point.
  active_.addAll();
  const std::vector<std::uint32_t>& order = levels.order();
  const std::vector<std::uint32_t>& offsets = levels.offsets();

  if (auto* os = trace(TraceChannel::Builder, 2)) *os << "Bottom up..." << std::endl;
  for (std::uint64_t level = 0; level < levels.levelCount(); ++level) {
    progress();
    for (std::uint32_t k = offsets[level]; k < offsets[level + 1]; ++k) {
      const PNode n = dag_->node(order[k]);
      forwardRefresh(n);
      n.refreshFailability(nullptr);
    }
  }

  progress();
  if (auto* os = trace(TraceChannel::Builder, 2)) *os << "Top down..." << std::endl;
  // Constraints are imposed only after the bottom-up sweep, so that sweep computes bounds from the
  // operands alone.
  for (const std::uint32_t c : dag_->constraints()) {
    const PNode n = dag_->node(c);
    switchOnConstraint(n);
    n.setFailable(false);
  }
  for (const std::uint32_t o : dag_->objectives()) dag_->node(o).setFailable(false);
  std::uint64_t visited = 0;
  for (std::uint64_t level = levels.levelCount(); level-- > 0;) {
    progress();
    for (std::uint32_t k = offsets[level]; k < offsets[level + 1]; ++k) {
      if (++visited % kProgressEveryNodes == 0) progress();
      backwardPush(dag_->node(order[k]), familyCache_, true);
    }
  }

  progress();
  if (auto* os = trace(TraceChannel::Builder, 2)) *os << "Fix point..." << std::endl;
  // Starts from the nodes queued by the two sweeps. If a sweep already recorded a failure, this
  // stops at the first node popped.
  propagateToFixPoint();
  progress();

  // Must be read before restoreSnapshot(), which clears failures_.
  const bool inconsistent = !failures_.empty();
  restoreSnapshot();
  active_.clear();
  if (inconsistent) {
    setFoundSet(static_cast<std::int32_t>(candidates_.size()), 0);
  } else {
    setFoundSet(0, 0);
  }
  return !inconsistent;
}

// --- The search over a model ---

namespace {

// The graph of a model and the nodes of the core, built before the search
// that works on them.
struct ModelGraph {
  explicit ModelGraph(BModel& model) { PConverter::convert(model, dag); }
  PDag dag;
  std::vector<PNode> nodes;
};

class ModelInconsistencySearch final : private ModelGraph, public InconsistencySearch {
public:
  // Bases are built in declaration order, so the graph is already converted when the
  // InconsistencySearch constructor weighs it. The caller's core vector is held by reference and
  // must outlive this object.
  ModelInconsistencySearch(BModel& model, std::vector<std::int32_t>& core)
      : ModelGraph(model), InconsistencySearch(ModelGraph::dag, ModelGraph::nodes), core_(core) {}

  void run() override {
    core_.clear();
    InconsistencySearch::run();
    for (const PNode n : nodes) {
      // Nodes with no counterpart in the model are left out, so the reported core can be shorter
      // than the node list.
      if (n.modelIndex() != kNoNode) core_.push_back(static_cast<std::int32_t>(n.modelIndex()));
    }
  }

private:
  std::vector<std::int32_t>& core_;
};

}  // namespace

std::unique_ptr<InconsistencyCalculator> createInconsistencySearch(BModel& model, std::vector<std::int32_t>& core) {
  return std::make_unique<ModelInconsistencySearch>(model, core);
}

}  // namespace vorlan
