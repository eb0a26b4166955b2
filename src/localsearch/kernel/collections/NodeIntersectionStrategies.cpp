#include "localsearch/kernel/collections/NodeIntersectionStrategies.h"

#include <cmath>
#include <limits>

#include "core/NumericConstants.h"
#include "core/NumericHelpers.h"

namespace vorlan {

namespace intersection_strategy_detail {


SetValueRecord childRecord(const IntersectionChild& child, bool incremental, std::int64_t containsThreshold) {
  if (child.constant) return SetValueRecord::alias(child.view);
  const std::optional<std::int64_t> cost = child.view->containsCost();
  if (child.collection && cost.has_value() && *cost <= containsThreshold) return SetValueRecord::alias(child.view);
  return SetValueRecord::hash(incremental);
}

// The undefined positions a move left inside a list decision: a value
// written at one position moves there from another, and a list grown by
// truncateList is undefined at its new positions until they are written.
// Neither is reported as a change. Below the committed length a hole has a
// change record (an undefined element where the committed list holds
// one); past it, a position without a record is a hole. So only the
// records and the positions the list grew by are read; a committed hole is
// seen by the full evaluation the committed marks call for.
std::uint32_t tentativeListHoles(const CollectionData<double>& child) noexcept {
  if (child.representation() != CollectionRepresentation::ListDecision) return 0;
  const ListDecisionFields& list = child.listFields();
  const std::int64_t length = *list.tentativeLength;
  const auto committedLength = static_cast<std::int64_t>(list.committed->size());
  std::uint32_t holes = 0;
  for (const ListChangeEntry& entry : *list.entries) {
    if (entry.value == kIntUndefined && entry.position >= 0 && entry.position < length) ++holes;
  }
  for (std::int64_t p = committedLength; p < length; ++p) {
    const auto up = static_cast<std::size_t>(p);
    if (up >= list.positionEntry->size() || (*list.positionEntry)[up] == -1) ++holes;
  }
  return holes;
}

}  // namespace intersection_strategy_detail

// --- IntersectionChildStore ---

IntersectionChildStore::IntersectionChildStore(const IntersectionChild& child, bool incremental,
                                               std::int64_t containsThreshold)
    : view_(child.view), record_(intersection_strategy_detail::childRecord(child, incremental, containsThreshold)) {}

bool IntersectionChildStore::contains(double x) const noexcept {
  if (isAlias()) return !std::isnan(x) && view_->contains(x);
  return record_.contains(x);
}

bool IntersectionChildStore::isUndefined() const noexcept {
  return isAlias() ? view_->isUndefined() : record_.store().tentativeUndefined > 0;
}

// --- per-child update ---

void NodeIntersectionIncrementalEval::evaluateIncremental() {
  const std::vector<const CollectionData<double>*>& children = followedChildren();
  // Each undefined child holds one mark; any other mark stands for a NaN
  // element, which its child may replace without reporting it.
  std::uint32_t undefinedChildren = 0;
  for (const CollectionData<double>* child : children) undefinedChildren += child->hasUndefined() ? 1 : 0;
  if (result_->store().committedUndefined > undefinedChildren) {
    evaluate();

    return;
  }
  for (std::size_t i = 0; i < children.size(); ++i) {
    const CollectionData<double>& child = *children[i];
    const bool was = child.hasUndefined();
    const bool is = child.isUndefined();
    if (was && is) continue;
    if (was) {
      result_->remove(numeric_constants::kNaN);
      storeOf(i).remove(numeric_constants::kNaN);
      child.forEachTentative([&](double x) { addChildValue(i, x); });
    } else if (is) {
      child.forEachCommitted([&](double x) { removeChildValue(i, x); });
      storeOf(i).add(numeric_constants::kNaN);
      result_->add(numeric_constants::kNaN);
    } else {
      child.forEachRemoved([&](double x) { removeChildValue(i, x); });
      child.forEachAdded([&](double x) { addChildValue(i, x); });
      // Each hole is one undefined element, as a full evaluation counts it.
      for (std::uint32_t h = intersection_strategy_detail::tentativeListHoles(child); h > 0; --h) {
        addChildValue(i, numeric_constants::kNaN);
      }
    }
  }
}

// --- NodeIntersectionClassicEval ---

NodeIntersectionClassicEval::NodeIntersectionClassicEval() : elementCounts_(SetValueRecord::hash(false)) {}

void NodeIntersectionClassicEval::initChildren(const std::vector<IntersectionChild>& children) {
  childStores_.clear();
  varChildren_.clear();
  constChildren_.clear();
  distinctChildren_.clear();
  for (const IntersectionChild& child : children) {
    if (child.constant) {
      constChildren_.push_back(child.view);
      continue;
    }
    varChildren_.push_back(child.view);
    childStores_.push_back(std::make_unique<IntersectionChildStore>(child, incremental_, containsThreshold_));
    distinctChildren_.push_back(child.collection);
  }
}

bool NodeIntersectionClassicEval::acceptsValue(double x) const noexcept {
  if (std::isnan(x)) return true;
  if (!inBounds(x)) return false;
  for (const CollectionData<double>* c : constChildren_) {
    if (!c->containsCommitted(x)) return false;
  }
  return true;
}

void NodeIntersectionClassicEval::evaluate() {
  elementCounts_.clear();
  result_->clear();
  for (auto& store : childStores_) store->clear();
  // With empty bounds the filter refuses every number; undefined children
  // are still marked, as the updates mark them.
  const std::uint32_t n = static_cast<std::uint32_t>(varChildren_.size());
  for (std::size_t i = 0; i < varChildren_.size(); ++i) {
    IntersectionChildStore& store = *childStores_[i];
    if (varChildren_[i]->isUndefined()) {
      result_->add(numeric_constants::kNaN);
      store.add(numeric_constants::kNaN);
      continue;
    }
    kept_.clear();
    varChildren_[i]->forEachTentative([&](double x) {
      if (!acceptsValue(x)) return;
      // A repeated value of a child with repetitions is counted once.
      if (std::isnan(x) || distinctChildren_[i] || !store.contains(x)) kept_.push_back(x);
      store.add(x);
    });
    for (double x : kept_) {
      elementCounts_.add(x);
      if (std::isnan(x)) {
        result_->add(x);
      } else if (elementCounts_.countOf(x) == n) {
        result_->add(x);
      }
    }
  }
}

void NodeIntersectionClassicEval::removeChildValue(std::size_t i, double x) {
  if (!acceptsValue(x)) return;
  IntersectionChildStore& store = *childStores_[i];
  store.remove(x);
  if (std::isnan(x)) {
    result_->remove(x);
    elementCounts_.remove(x);
    return;
  }
  if (!distinctChildren_[i] && store.contains(x)) return;  // another copy remains in the child
  if (result_->contains(x)) result_->remove(x);
  elementCounts_.remove(x);
}

void NodeIntersectionClassicEval::addChildValue(std::size_t i, double x) {
  if (!acceptsValue(x)) return;
  IntersectionChildStore& store = *childStores_[i];
  if (std::isnan(x)) {
    store.add(x);
    elementCounts_.add(x);
    result_->add(x);
    return;
  }
  if (distinctChildren_[i] || !store.contains(x)) {
    elementCounts_.add(x);
    if (elementCounts_.countOf(x) == varChildren_.size()) result_->add(x);
  }
  store.add(x);
}

void NodeIntersectionClassicEval::commit() {
  elementCounts_.commit();
  for (auto& store : childStores_) store->commit();
}

void NodeIntersectionClassicEval::rollback() {
  elementCounts_.rollback();
  for (auto& store : childStores_) store->rollback();
}

bool NodeIntersectionClassicEval::isCommitted() const {
  if (!elementCounts_.isCorrectlyCommitted()) return false;
  for (const auto& store : childStores_) {
    if (!store->isCommitted()) return false;
  }
  return true;
}

// --- NodeIntersectionContainsEval ---

void NodeIntersectionContainsEval::initChildren(const std::vector<IntersectionChild>& children) {
  childStores_.clear();
  children_.clear();
  for (const IntersectionChild& child : children) {
    children_.push_back(child.view);
    childStores_.push_back(std::make_unique<IntersectionChildStore>(child, incremental_, containsThreshold_));
  }
}

bool NodeIntersectionContainsEval::othersContain(std::size_t i, double x) const noexcept {
  for (std::size_t j = 0; j < childStores_.size(); ++j) {
    if (j == i) continue;
    if (childStores_[j]->isUndefined() || !childStores_[j]->contains(x)) return false;
  }
  return true;
}

void NodeIntersectionContainsEval::evaluate() {
  result_->clear();
  for (auto& store : childStores_) store->clear();
  std::size_t best = children_.size();
  std::int64_t bestCount = std::numeric_limits<std::int64_t>::max();
  for (std::size_t i = 0; i < children_.size(); ++i) {
    IntersectionChildStore& store = *childStores_[i];
    if (children_[i]->isUndefined()) {
      result_->add(numeric_constants::kNaN);
      store.add(numeric_constants::kNaN);
      continue;
    }
    const std::int64_t count = children_[i]->size();
    if (count < bestCount) {
      best = i;
      bestCount = count;
    }
    // A NaN element of any child is one undefined mark, as the updates
    // count it when it enters any child.
    children_[i]->forEachTentative([&](double x) {
      store.add(x);
      if (std::isnan(x)) result_->add(x);
    });
  }
  if (best == children_.size()) return;  // every child undefined: nothing scanned
  children_[best]->forEachTentative([&](double x) {
    if (std::isnan(x) || !inBounds(x) || !othersContain(best, x)) return;
    result_->add(x);
  });
}

void NodeIntersectionContainsEval::removeChildValue(std::size_t i, double x) {
  if (!std::isnan(x) && !inBounds(x)) return;
  childStores_[i]->remove(x);
  if (std::isnan(x) || result_->contains(x)) result_->remove(x);
}

void NodeIntersectionContainsEval::addChildValue(std::size_t i, double x) {
  if (!std::isnan(x) && !inBounds(x)) return;
  childStores_[i]->add(x);
  if (std::isnan(x)) {
    result_->add(x);
  } else if (othersContain(i, x) && !result_->contains(x)) {
    result_->add(x);
  }
}

void NodeIntersectionContainsEval::commit() {
  for (auto& store : childStores_) store->commit();
}

void NodeIntersectionContainsEval::rollback() {
  for (auto& store : childStores_) store->rollback();
}

bool NodeIntersectionContainsEval::isCommitted() const {
  for (const auto& store : childStores_) {
    if (!store->isCommitted()) return false;
  }
  return true;
}

}  // namespace vorlan
