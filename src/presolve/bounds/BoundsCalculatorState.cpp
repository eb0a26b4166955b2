/*
 * Keeps the work queue of one bound calculation and feeds it from change notices. While a
 * BoundsCalculatorListener exists, a change that forwardRefresh() or backwardPush() makes comes
 * back through record(), which pushes the node and its parents for a later pop(). The state also
 * registers its failability listener, which passes an incomplete inference on to the preprocessor
 * as a mark.
 */
#include "presolve/bounds/BoundsCalculatorState.h"

#include <algorithm>

#include "presolve/Preprocessor.h"
#include "presolve/graph/PDag.h"
#include "presolve/ranges/DomainTightening.h"

namespace vorlan {

// --- BoundsCalculatorFailabilityListener ---

BoundsCalculatorFailabilityListener::BoundsCalculatorFailabilityListener(BoundsCalculatorState& state,
                                                                         Preprocessor& owner)
    : state_(state), owner_(owner) {
  // Runs during the state's construction and relies on inference_ being declared, and so built,
  // before this listener.
  state_.inference().failabilityListeners().push_back(this);
}

BoundsCalculatorFailabilityListener::~BoundsCalculatorFailabilityListener() {
  auto& listeners = state_.inference().failabilityListeners();
  listeners.erase(std::remove(listeners.begin(), listeners.end(), this), listeners.end());
}

void BoundsCalculatorFailabilityListener::onInferenceIncomplete() { owner_.setIncompleteFailabilityInference(true); }

// --- BoundsCalculatorState ---

BoundsCalculatorState::BoundsCalculatorState(Preprocessor& owner)
    : dag_(&owner.pdag()),
      owner_(&owner),
      levels_(owner.pdag()),
      inQueue_(owner.pdag().nodeCount(), false),
      inference_(owner.pdag()),
      failabilityListener_(*this, owner) {
  levels_.computeLevels();
  levels_.buildLevelIndex();
  inference_.detectAtGraph();
}

BoundsCalculatorState::~BoundsCalculatorState() = default;

bool BoundsCalculatorState::stopRequested() const noexcept { return owner_->stopRequested(); }

void BoundsCalculatorState::push(std::uint32_t n) {
  // A node made after construction has no bit yet. Growing to the node count at once spares a
  // resize for each further new node.
  if (n >= inQueue_.size()) inQueue_.resize(std::max<std::size_t>(n + 1, dag_->nodeCount()), false);
  if (inQueue_[n]) return;
  inQueue_[n] = true;
  queue_.push_back(n);
}

std::uint32_t BoundsCalculatorState::pop() {
  const std::uint32_t n = queue_.front();
  queue_.pop_front();
  // Cleared on removal, so a change made while n is being worked on can queue it again.
  inQueue_[n] = false;
  return n;
}

void BoundsCalculatorState::clearQueue() {
  queue_.clear();
  inQueue_.assign(dag_->nodeCount(), false);
}

// --- BoundsCalculatorListener ---

BoundsCalculatorListener::BoundsCalculatorListener(BoundsCalculatorState& state) : state_(state) {
  state_.dag().addDomainListener(this);
  state_.dag().domainManagers().addListener(this);
}

BoundsCalculatorListener::~BoundsCalculatorListener() {
  state_.dag().domainManagers().removeListener(this);
  state_.dag().removeDomainListener(this);
}

void BoundsCalculatorListener::record(PNode node) {
  state_.push(node.index);
  // Parents are queued because their own ranges are inferred from this node's.
  for (const PNode parent : node.parents()) state_.push(parent.index);  // parents() rebuilds stale lists
}

// --- Per-node steps ---

void forwardRefresh(PNode n) {
  n.refreshFloatBounds();
  (void)n.intersectBoundsTyped(n.inferFloatRange());
  // A node without a domain has only its bounds to tighten.
  if (PDomain* domain = n.domain()) propagateDomainBounds(n, *domain);
  n.refreshFailableAndArrayDomain();
}

void backwardPush(PNode n, SupersetFamilyCache& cache, bool failabilityByKind) {
  if (failabilityByKind) n.updateFailableByKind();
  (void)n.propagateOperandBounds();  // an emptied operand is seen by its own stop test
  propagateFamilyContains(cache, n);
}

bool stopTest(PNode n) { return n.isInconsistent(); }

}  // namespace vorlan
