/*
 * Keeps assignments as stacked layers: a root stores a value for each position, while an
 * incremental layer stores its own value at the positions it has marked modified and reads the
 * rest through its parent. A setter updates the layer's view and passes the old value to the
 * registered child layers, which pin it so that their own view stays put. Setters and parent hooks
 * come in an integer and a float form, which differ in whether the sign of zero counts. Walks over
 * changed positions go down layer by layer until they meet the given ancestor or the root.
 */
#include "localsearch/kernel/solution/Solution.h"

#include <algorithm>
#include <string>

#include "core/Errors.h"
#include "localsearch/kernel/solution/IntervalSolution.h"
#include "localsearch/kernel/solution/ListSolution.h"
#include "localsearch/kernel/solution/SetSolution.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

// One node solution per collection position, each initialised in order.
template <class Base, class ListLayer, class SetLayer, class IntervalLayer>
std::vector<std::unique_ptr<Base>> createNodeSolutions(LoadableSolution& layer) {
  // The order of out is what makes lookup by collection position work. The caller assigns its
  // nodeSolutions_ from the result, so during initialize the layer's own nodeSolution() has
  // nothing to index yet.
  std::vector<std::unique_ptr<Base>> out;
  out.reserve(layer.nbCollections());
  for (std::uint32_t c = 0; c < layer.nbCollections(); ++c) {
    const NodeIndex node = layer.collectionNode(c);
    if (layer.kernel().isSet(node)) {
      out.push_back(std::make_unique<SetLayer>());
    } else if (layer.kernel().isInterval(node)) {
      out.push_back(std::make_unique<IntervalLayer>());
    } else {
      out.push_back(std::make_unique<ListLayer>());
    }
    out.back()->initialize(layer, node);
  }
  return out;
}

const NodeCategory& trackedCategory(const KernelDag& kernel) {
  return kernel.category(KernelCategory::FormerDecisions);
}

}  // namespace

// ---------------------------------------------------------------------------
// Solution

Solution::Solution(const KernelDag& kernel) : kernel_(&kernel), snapshot_(kernel) {
  nbDecisions_ = kernel.aggregate(KernelAggregate::Decisions).count();
  nbTracked_ = trackedCategory(kernel).count();
  // Float decisions form one contiguous range after the booleans and integers, so two numbers are
  // enough to recognise them. With 3 booleans, 2 integers and 4 floats the range starts at 5 and
  // holds positions 5 to 8. isFloatDecision(3) computes 3 - 5 in unsigned arithmetic, which wraps
  // to a huge number and fails the single comparison with 4.
  floatDecisionsBegin_ = kernel.category(KernelCategory::BooleanDecisions).count() +
                         kernel.category(KernelCategory::IntegerDecisions).count();
  floatDecisionsCount_ = kernel.category(KernelCategory::FloatDecisions).count();
}

Solution::~Solution() = default;

// Tracked positions have no precomputed float range, so the type is read from the kernel node on
// each call.
bool Solution::isFloatTracked(std::uint32_t position) const {
  const NodeIndex node = trackedNode(position);
  return kernel_->valueClass[node] == 0 && kernel_->valueType[node] == KernelDag::kFloatType;
}

NodeIndex Solution::decisionNode(std::uint32_t position) const {
  return kernel_->aggregate(KernelAggregate::Decisions).at(position);
}

NodeIndex Solution::trackedNode(std::uint32_t position) const { return trackedCategory(*kernel_).at(position); }

const Solution* Solution::commonAncestor(const Solution* a, const Solution* b) noexcept {
  // The outer walk starts at a and goes down, so the first layer also found under b is the nearest
  // one. If B stands on A, and A and C both stand on R, then B and C give R, while B and A give A.
  // Layers are matched by address, not by content, and a null argument gives null.
  for (const Solution* x = a; x != nullptr; x = x->parent()) {
    for (const Solution* y = b; y != nullptr; y = y->parent()) {
      if (x == y) return x;
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// LoadableSolution

LoadableSolution::~LoadableSolution() = default;

// The choice of setter matters for zeros: a float decision going from 0.0 to -0.0 would be dropped
// as no change by the integer setter.
void LoadableSolution::decisionChanged(std::uint32_t position, double, double newValue) {
  if (isFloatDecision(position)) {
    setDoubleDecisionValue(position, newValue);
  } else {
    setDecisionValue(position, newValue);
  }
}

void LoadableSolution::trackedChanged(std::uint32_t position, double, double newValue) {
  if (isFloatTracked(position)) {
    setDoubleTrackedValue(position, newValue);
  } else {
    setTrackedValue(position, newValue);
  }
}

// Reaches direct children only. Their hooks keep their own view unchanged, so grandchildren have
// nothing to learn and the hooks do not notify further.
void LoadableSolution::notifyDecision(std::uint32_t position, double oldValue, double newValue) {
  for (IncrementalSolution* child : children_) child->parentDecisionChanged(position, oldValue, newValue);
}

void LoadableSolution::notifyDoubleDecision(std::uint32_t position, double oldValue, double newValue) {
  for (IncrementalSolution* child : children_) child->parentDoubleDecisionChanged(position, oldValue, newValue);
}

void LoadableSolution::notifyTracked(std::uint32_t position, double oldValue, double newValue) {
  for (IncrementalSolution* child : children_) child->parentTrackedChanged(position, oldValue, newValue);
}

void LoadableSolution::notifyDoubleTracked(std::uint32_t position, double oldValue, double newValue) {
  for (IncrementalSolution* child : children_) child->parentDoubleTrackedChanged(position, oldValue, newValue);
}

// ---------------------------------------------------------------------------
// RootSolution

RootSolution::RootSolution(const KernelDag& kernel)
    : LoadableSolution(kernel), decisionValues_(nbDecisions(), 0.0), trackedValues_(nbTracked(), 0.0) {
  nodeSolutions_ = createNodeSolutions<RootNodeSolution, RootListSolution, RootSetSolution, RootIntervalSolution>(*this);
}

RootSolution::~RootSolution() = default;

// A root does not record what changed, so any ancestor other than itself, null included, yields
// all positions.
void RootSolution::forEachChangedCollection(const Solution* ancestor, PositionCallback f) const {
  if (ancestor == this) return;
  for (std::uint32_t c = 0; c < nbCollections(); ++c) f(c);
}

LoadableNodeSolution* RootSolution::nodeSolution(NodeIndex node) {
  return nodeSolutions_[collectionPosition(kernel(), node)].get();
}

const LoadableNodeSolution* RootSolution::nodeSolution(NodeIndex node) const {
  return nodeSolutions_[collectionPosition(kernel(), node)].get();
}

void RootSolution::forEachChangedDecision(const Solution* ancestor, PositionCallback f) const {
  if (ancestor == this) return;
  for (std::uint32_t p = 0; p < nbDecisions(); ++p) f(p);
}

void RootSolution::forEachChangedTracked(const Solution* ancestor, PositionCallback f) const {
  if (ancestor == this) return;
  for (std::uint32_t p = 0; p < nbTracked(); ++p) f(p);
}

// Writing an equal value returns early and leaves the children untouched. NaN equals nothing, so
// writing NaN over NaN still stores and notifies.
void RootSolution::setDecisionValue(std::uint32_t position, double x) {
  const double old = decisionValues_[position];
  if (sameIntegerValue(old, x)) return;
  decisionValues_[position] = x;
  notifyDecision(position, old, x);
}

void RootSolution::setDoubleDecisionValue(std::uint32_t position, double x) {
  const double old = decisionValues_[position];
  if (sameFloatValue(old, x)) return;
  decisionValues_[position] = x;
  notifyDoubleDecision(position, old, x);
}

void RootSolution::setTrackedValue(std::uint32_t position, double x) {
  const double old = trackedValues_[position];
  if (sameIntegerValue(old, x)) return;
  trackedValues_[position] = x;
  notifyTracked(position, old, x);
}

void RootSolution::setDoubleTrackedValue(std::uint32_t position, double x) {
  const double old = trackedValues_[position];
  if (sameFloatValue(old, x)) return;
  trackedValues_[position] = x;
  notifyDoubleTracked(position, old, x);
}

// ---------------------------------------------------------------------------
// IncrementalSolution

namespace {

// The layer's own value of p is meaningful while p is modified.
struct OverlaySide {
  std::vector<double>& values;
  IndexedPermutation& modified;
};

// Sets this layer's view of p to x: b is the current view, c the parent's.
// Returns whether the view changed (the caller notifies with (p, b, x)).
template <bool (*Same)(double, double) noexcept>
bool overlaySet(OverlaySide side, std::uint32_t p, double b, double c, double x) {
  if (!Same(x, c)) {
    side.values[p] = x;
    side.modified.insert(p);
  } else {
    side.modified.remove(p);
  }
  return !Same(x, b);
}

// The parent's view of p changed from oldValue to newValue: keep this view.
// Float positions compare by sign too, so that a view of -0.0 survives a
// parent moving to 0.0.
template <bool (*Same)(double, double) noexcept>
void overlayParentChanged(OverlaySide side, std::uint32_t p, double oldValue, double newValue) {
  if (!side.modified.contains(p)) {
    side.values[p] = oldValue;
    side.modified.insert(p);
  } else if (Same(side.values[p], newValue)) {
    side.modified.remove(p);
  }
}

}  // namespace

IncrementalSolution::IncrementalSolution(LoadableSolution& parent)
    : LoadableSolution(parent.kernel()),
      parent_(&parent),
      decisionValues_(nbDecisions(), 0.0),
      trackedValues_(nbTracked(), 0.0) {
  // From here on the parent's setters call this layer's hooks.
  parent.children_.push_back(this);
  // Taken once: the parent hooks adjust values only, so the snapshot keeps describing the view
  // this layer holds on to.
  snapshot() = parent.snapshot();
  modifiedDecisions_.reset(nbDecisions());
  modifiedTracked_.reset(nbTracked());
  // The mark sets are sized before the node solutions are created, because those receive this
  // layer and mark their collections through markCollection.
  modifiedCollections_.reset(nbCollections());
  nodeSolutions_ = createNodeSolutions<IncrementalNodeSolution, IncrementalListSolution, IncrementalSetSolution,
                                       IncrementalIntervalSolution>(*this);
}

// Uses parent_, which must therefore still be alive. The same holds one level up: layers stacked
// on this one have to be destroyed before it.
IncrementalSolution::~IncrementalSolution() {
  std::vector<IncrementalSolution*>& siblings = parent_->children_;
  const auto it = std::find(siblings.begin(), siblings.end(), this);
  if (it != siblings.end()) siblings.erase(it);
}

// For B on A on R, with 4 marked in B and 4 and 7 in A, a walk to ancestor R reports 4 for B, then
// 4 and 7 for A, and stops at R. The bound top() is reread at each step, so f must not change this
// layer's marks during the walk.
void IncrementalSolution::forEachChangedCollection(const Solution* ancestor, PositionCallback f) const {
  if (ancestor == this) return;
  for (std::uint32_t i = 0; i < modifiedCollections_.top(); ++i) f(modifiedCollections_.item(i));
  parent_->forEachChangedCollection(ancestor, f);
}

LoadableNodeSolution* IncrementalSolution::nodeSolution(NodeIndex node) {
  return nodeSolutions_[collectionPosition(kernel(), node)].get();
}

const LoadableNodeSolution* IncrementalSolution::nodeSolution(NodeIndex node) const {
  return nodeSolutions_[collectionPosition(kernel(), node)].get();
}

// Changes the mark alone: no content is copied and no child is told.
void IncrementalSolution::markCollection(std::uint32_t position, bool changed) {
  if (changed) {
    modifiedCollections_.insert(position);
  } else {
    modifiedCollections_.remove(position);
  }
}

void IncrementalSolution::forEachChangedDecision(const Solution* ancestor, PositionCallback f) const {
  if (ancestor == this) return;
  for (std::uint32_t i = 0; i < modifiedDecisions_.top(); ++i) f(modifiedDecisions_.item(i));
  parent_->forEachChangedDecision(ancestor, f);
}

void IncrementalSolution::forEachChangedTracked(const Solution* ancestor, PositionCallback f) const {
  if (ancestor == this) return;
  for (std::uint32_t i = 0; i < modifiedTracked_.top(); ++i) f(modifiedTracked_.item(i));
  parent_->forEachChangedTracked(ancestor, f);
}

// Goes down the stack until a layer has the position modified or the root is reached, so the cost
// of a read grows with the number of layers.
double IncrementalSolution::decisionValue(std::uint32_t position) const {
  return modifiedDecisions_.contains(position) ? decisionValues_[position] : parent_->decisionValue(position);
}

double IncrementalSolution::trackedValue(std::uint32_t position) const {
  return modifiedTracked_.contains(position) ? trackedValues_[position] : parent_->trackedValue(position);
}

void IncrementalSolution::setDecisionValue(std::uint32_t position, double x) {
  // b has to be read before overlaySet, which may overwrite the stored value or drop the mark; the
  // children need the old view to pin it. With R at 1 and A and B stacked on it unmodified,
  // setting 2 in A tells B of 1 to 2, and B pins 1. R itself is not written.
  const double b = decisionValue(position);
  if (overlaySet<sameIntegerValue>({decisionValues_, modifiedDecisions_}, position, b,
                                   parent_->decisionValue(position), x)) {
    notifyDecision(position, b, x);
  }
}

// With the parent at 0.0, setting -0.0 stores and marks it here, where the integer form would see
// no difference.
void IncrementalSolution::setDoubleDecisionValue(std::uint32_t position, double x) {
  const double b = decisionValue(position);
  if (overlaySet<sameFloatValue>({decisionValues_, modifiedDecisions_}, position, b,
                                 parent_->decisionValue(position), x)) {
    notifyDoubleDecision(position, b, x);
  }
}

void IncrementalSolution::setTrackedValue(std::uint32_t position, double x) {
  const double b = trackedValue(position);
  if (overlaySet<sameIntegerValue>({trackedValues_, modifiedTracked_}, position, b, parent_->trackedValue(position),
                                   x)) {
    notifyTracked(position, b, x);
  }
}

void IncrementalSolution::setDoubleTrackedValue(std::uint32_t position, double x) {
  const double b = trackedValue(position);
  if (overlaySet<sameFloatValue>({trackedValues_, modifiedTracked_}, position, b, parent_->trackedValue(position),
                                 x)) {
    notifyDoubleTracked(position, b, x);
  }
}

// This layer's children are not notified, since its view is the same before and after.
void IncrementalSolution::parentDecisionChanged(std::uint32_t position, double oldValue, double newValue) {
  overlayParentChanged<sameIntegerValue>({decisionValues_, modifiedDecisions_}, position, oldValue, newValue);
}

void IncrementalSolution::parentTrackedChanged(std::uint32_t position, double oldValue, double newValue) {
  overlayParentChanged<sameIntegerValue>({trackedValues_, modifiedTracked_}, position, oldValue, newValue);
}

void IncrementalSolution::parentDoubleDecisionChanged(std::uint32_t position, double oldValue, double newValue) {
  overlayParentChanged<sameFloatValue>({decisionValues_, modifiedDecisions_}, position, oldValue, newValue);
}

void IncrementalSolution::parentDoubleTrackedChanged(std::uint32_t position, double oldValue, double newValue) {
  overlayParentChanged<sameFloatValue>({trackedValues_, modifiedTracked_}, position, oldValue, newValue);
}

}  // namespace vorlan
