#include "localsearch/collections/packing/CollectionPackingUtils.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/NumericHelpers.h"
#include "localsearch/collections/structure/CollectionSlot.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/kernel/evaluation/CommitEngine.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/kernel/collections/NodeSetVar.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

template <class T>
T packingPlus(T a, T b) noexcept {
  if constexpr (std::is_same_v<T, long long>) {
    return addIntValues(a, b);
  } else {
    return a + b;
  }
}

template <class T>
T packingMinus(T a, T b) noexcept {
  if constexpr (std::is_same_v<T, long long>) {
    return subIntValues(a, b);
  } else {
    return a - b;
  }
}

template <class T>
T packingFromNodeValue(double x) noexcept {
  if constexpr (std::is_same_v<T, long long>) {
    return packingWeightToInt(x);
  } else {
    return x;
  }
}

bool isPackingCollectionKind(std::uint32_t k) noexcept { return k == kind::kList || k == kind::kSet; }

bool packingHasParentOfKind(const KernelDag& kernel, std::int32_t node, NodeKind wanted) {
  if (node < 0) return false;
  const auto n = static_cast<NodeIndex>(node);
  if (isPackingCollectionKind(kernel.kind[n])) return false;
  for (const NodeIndex parent : kernel.parentsOf(n)) {
    if (kernel.kind[parent] == wanted) return true;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// AbstractCollectionPackingUtils

AbstractCollectionPackingUtils::AbstractCollectionPackingUtils(Dag& dag, const CollectionVarFixedFields& fields,
                                                               const PackingWeightFunction& function)
    : dag_(&dag), fixedFields_(&fields), function_(&function) {
  const KernelDag& kernel = dag.kernel();
  collectionsAreLists_ =
      !function.collections.empty() && kernel.kind[function.collections.front()] == kind::kList ? 1 : 0;
  const std::size_t n = function.collections.size();
  sortedElements_.assign(n, {});
  elementsStale_.assign(n, 1);
  elementCount_.assign(n, 0);
  collections_.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const NodeIndex c = function.collections[i];
    collections_.push_back(c);
    indexByCollection_[c] = static_cast<std::uint32_t>(i);
  }
}

AbstractCollectionPackingUtils::~AbstractCollectionPackingUtils() = default;

bool AbstractCollectionPackingUtils::isSingleCollection() const noexcept {
  const std::int32_t r = function_->rangeNode;
  return r >= 0 && isPackingCollectionKind(dag_->kernel().kind[static_cast<NodeIndex>(r)]);
}

bool AbstractCollectionPackingUtils::coversWholeFamily() const noexcept {
  if (isSingleCollection()) return true;
  const std::int32_t r = function_->rangeNode;
  if (r < 0) return false;
  return dag_->kernel().nbChildren(static_cast<NodeIndex>(r)) == collections_.size();
}

bool AbstractCollectionPackingUtils::familyUnderPartition() const noexcept {
  return packingHasParentOfKind(dag_->kernel(), function_->rangeNode, kind::kPartition);
}

bool AbstractCollectionPackingUtils::familyUnderDisjoint() const noexcept {
  return packingHasParentOfKind(dag_->kernel(), function_->rangeNode, kind::kDisjoint);
}

bool AbstractCollectionPackingUtils::familyUnderCover() const noexcept {
  return packingHasParentOfKind(dag_->kernel(), function_->rangeNode, kind::kCover);
}

bool AbstractCollectionPackingUtils::firstCollectionIsSet() const noexcept {
  return !collections_.empty() && dag_->kernel().kind[collections_.front()] == kind::kSet;
}

bool AbstractCollectionPackingUtils::firstCollectionIsList() const noexcept {
  return !collections_.empty() && dag_->kernel().kind[collections_.front()] == kind::kList;
}

AbstractCollectionPackingUtils::Range AbstractCollectionPackingUtils::collectionsInOrder() {
  sortOrderIfStale();
  return order_;
}

std::vector<std::uint32_t> AbstractCollectionPackingUtils::collectionsInReverseOrder() {
  sortOrderIfStale();
  return {order_.rbegin(), order_.rend()};
}

AbstractCollectionPackingUtils::Range AbstractCollectionPackingUtils::emptyCollections() {
  sortOrderIfStale();
  return Range(order_).first(std::min<std::size_t>(emptyCount_, order_.size()));
}

AbstractCollectionPackingUtils::Range AbstractCollectionPackingUtils::nonEmptyCollections() {
  sortOrderIfStale();
  return Range(order_).subspan(std::min<std::size_t>(emptyCount_, order_.size()));
}

std::uint32_t AbstractCollectionPackingUtils::firstInOrder() {
  sortOrderIfStale();
  return order_.front();
}

std::uint32_t AbstractCollectionPackingUtils::lastInOrder() {
  sortOrderIfStale();
  return order_.back();
}

bool AbstractCollectionPackingUtils::firstNonEmpty(std::uint32_t& index) {
  if (emptyCount_ >= collections_.size()) return false;
  sortOrderIfStale();
  index = order_[emptyCount_];
  return true;
}

AbstractCollectionPackingUtils::Range AbstractCollectionPackingUtils::elementsByWeight(std::uint32_t index) {
  refreshIfStale(index);
  return sortedElements_[index];
}

std::vector<std::uint32_t> AbstractCollectionPackingUtils::elementsByWeightReversed(std::uint32_t index) {
  refreshIfStale(index);
  return {sortedElements_[index].rbegin(), sortedElements_[index].rend()};
}

std::uint32_t AbstractCollectionPackingUtils::lightestElement(std::uint32_t index) {
  refreshIfStale(index);
  return sortedElements_[index].front();
}

std::uint32_t AbstractCollectionPackingUtils::heaviestElement(std::uint32_t index) {
  refreshIfStale(index);
  return sortedElements_[index].back();
}

// A non-member gets the number of collections, an index no query accepts.
std::uint32_t AbstractCollectionPackingUtils::indexOfCollection(NodeIndex collection) const noexcept {
  const auto it = indexByCollection_.find(collection);
  return it == indexByCollection_.end() ? nbCollections() : it->second;
}

// ---------------------------------------------------------------------------
// CollectionPackingUtils<T>

template <class T>
CollectionPackingUtils<T>::CollectionPackingUtils(Dag& dag, const CollectionVarFixedFields& fields,
                                                  const PackingWeights<T>& table)
    : AbstractCollectionPackingUtils(dag, fields, *table.function), table_(&table) {
  const std::size_t n = collections_.size();
  load_.reserve(n);
  emptyCount_ = 0;
  fullCount_ = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const NodeIndex c = collections_[i];
    const std::int64_t sum = function_->sumNodeOf(c);
    load_.push_back(sum >= 0 ? packingFromNodeValue<T>(dag.value(static_cast<NodeIndex>(sum))) : T{});
    // The counts follow the committed solution the structure starts from,
    // so that a structure built over non-empty collections is exact too.
    elementCount_[i] = committedCollectionSize(dag, c);
    if (elementCount_[i] == 0) {
      load_[i] = T{};
      ++emptyCount_;
    }
    if (isFull(static_cast<std::uint32_t>(i))) ++fullCount_;
  }
  order_.resize(n);
  for (std::size_t i = 0; i < n; ++i) order_[i] = static_cast<std::uint32_t>(i);
  positionInOrder_.assign(n, 0);
  orderStale_ = true;
  sortOrder();
}

template <class T>
bool CollectionPackingUtils<T>::isFull(std::uint32_t index) const noexcept {
  return index < table_->capacities.size() && load_[index] == table_->capacities[index];
}

template <class T>
bool CollectionPackingUtils<T>::isConstrained(std::uint32_t index) const noexcept {
  return index < table_->constrained.size() && table_->constrained[index];
}

template <class T>
int CollectionPackingUtils<T>::compareWeights(std::uint32_t a, std::uint32_t b) const noexcept {
  const std::vector<T>& w = table_->weights;
  if (a >= w.size() || b >= w.size()) return 1;
  if (w[a] < w[b]) return -1;
  if (w[a] == w[b]) return 0;
  return 1;
}

template <class T>
int CollectionPackingUtils<T>::compareLoads(std::uint32_t a, std::uint32_t b) const noexcept {
  if (load_[a] < load_[b]) return -1;
  if (load_[a] == load_[b]) return 0;
  return 1;
}

template <class T>
bool CollectionPackingUtils<T>::ranksBefore(std::uint32_t a, std::uint32_t b) const noexcept {
  const bool aEmpty = elementCount_[a] == 0;
  const bool bEmpty = elementCount_[b] == 0;
  if (aEmpty || bEmpty) return aEmpty && !bEmpty;
  if (load_[a] < load_[b]) return true;
  if (load_[b] < load_[a]) return false;
  if (elementCount_[a] != elementCount_[b]) return elementCount_[a] < elementCount_[b];
  return a > b;
}

template <class T>
void CollectionPackingUtils<T>::sortOrder() {
  orderStale_ = false;
  std::stable_sort(order_.begin(), order_.end(),
                   [this](std::uint32_t a, std::uint32_t b) { return ranksBefore(a, b); });
  for (std::size_t p = 0; p < order_.size(); ++p) positionInOrder_[order_[p]] = static_cast<std::uint32_t>(p);
}

template <class T>
void CollectionPackingUtils<T>::reposition(std::uint32_t index, bool now) {
  if (orderStale_) return;
  const auto n = static_cast<std::uint32_t>(order_.size());
  std::uint32_t p = positionInOrder_[index];
  const bool empty = elementCount_[index] == 0;
  const auto swapWith = [&](std::uint32_t q) {
    const std::uint32_t other = order_[q];
    order_[q] = index;
    order_[p] = other;
    positionInOrder_[other] = p;
    positionInOrder_[index] = q;
    p = q;
  };
  const auto risesPast = [&](std::uint32_t q) {
    const std::uint32_t pred = order_[q];
    if (empty) return true;
    return elementCount_[pred] != 0 && ranksBefore(index, pred);
  };
  if (p > 0 && risesPast(p - 1)) {
    if (!now) {
      orderStale_ = true;
      return;
    }
    if (empty) {
      while (p > 0) swapWith(p - 1);
    } else {
      while (p > 0 && risesPast(p - 1)) swapWith(p - 1);
    }
    return;
  }
  const auto sinksPast = [&](std::uint32_t q) {
    const std::uint32_t succ = order_[q];
    if (elementCount_[succ] == 0) return true;
    return !empty && ranksBefore(succ, index);
  };
  if (p + 1 < n && sinksPast(p + 1)) {
    if (!now) {
      orderStale_ = true;
      return;
    }
    while (p + 1 < n && sinksPast(p + 1)) swapWith(p + 1);
  }
}

template <class T>
void CollectionPackingUtils<T>::onCollectionCommitted(NodeIndex collection, bool repositionNow) {
  const auto it = indexByCollection_.find(collection);
  if (it == indexByCollection_.end()) return;
  const std::uint32_t i = it->second;
  const bool wasFull = isFull(i);
  const std::uint64_t oldCount = elementCount_[i];
  elementsStale_[i] = 1;
  const std::uint64_t newCount = collectionSize(*dag_, collection);
  elementCount_[i] = newCount;
  if (newCount == 0) {
    load_[i] = T{};
  } else {
    const std::vector<T>& w = table_->weights;
    const auto change = [&](std::uint64_t v, bool before, bool after) {
      if (before == after || v >= w.size()) return;
      load_[i] = after ? packingPlus(load_[i], w[v]) : packingMinus(load_[i], w[v]);
    };
    const KernelDag& kernel = dag_->kernel();
    if (kernel.isSet(collection)) {
      const auto& set = static_cast<const NodeSetVar&>(dag_->handler(collection));
      for (const std::uint64_t v : set.touchedValues()) {
        const auto value = static_cast<std::uint32_t>(v);
        change(v, set.isCommittedMember(value), set.isTentativeMember(value));
      }
    } else if (kernel.isList(collection)) {
      const auto& list = static_cast<const NodeListVar&>(dag_->handler(collection));
      for (const std::uint32_t v : list.touchedValues()) {
        change(v, list.committedPositionOf(v) >= 0, list.tentativePositionOf(v) >= 0);
      }
    }
  }
  if (oldCount == 0 && newCount != 0) --emptyCount_;
  if (oldCount != 0 && newCount == 0) ++emptyCount_;
  const bool full = isFull(i);
  if (!wasFull && full) ++fullCount_;
  if (wasFull && !full) --fullCount_;
  reposition(i, repositionNow);
}

template <class T>
void CollectionPackingUtils<T>::refreshElements(std::uint32_t index) {
  std::vector<std::uint32_t>& out = sortedElements_[index];
  out.clear();
  // The committed content: a move may read the list after changing the
  // collection tentatively, and the list must survive its rollback.
  const NodeIndex collection = collections_[index];
  const KernelDag& kernel = dag_->kernel();
  if (kernel.isSet(collection)) {
    const auto& set = static_cast<const NodeSetVar&>(dag_->handler(collection));
    for (std::uint32_t v = 0; v < set.domainSize(); ++v) {
      if (set.committedMembers().test(v)) out.push_back(v);
    }
  } else if (kernel.isList(collection)) {
    const auto& list = static_cast<const NodeListVar&>(dag_->handler(collection));
    for (std::uint32_t p = 0; p < list.committedLength(); ++p) {
      const double x = list.committedElementAt(p);
      if (x == x && x >= 0) out.push_back(static_cast<std::uint32_t>(x));
    }
  }
  const std::vector<T>& w = table_->weights;
  const auto weightOf = [&w](std::uint32_t v) { return v < w.size() ? w[v] : T{}; };
  std::sort(out.begin(), out.end(), [&](std::uint32_t a, std::uint32_t b) {
    const T wa = weightOf(a);
    const T wb = weightOf(b);
    if (wa < wb) return true;
    if (wb < wa) return false;
    return a < b;
  });
  elementsStale_[index] = 0;
}

template <class T>
T CollectionPackingUtils<T>::sumOfWeights(std::span<const std::uint32_t> values) const noexcept {
  T total{};
  const std::vector<T>& w = table_->weights;
  for (const std::uint32_t v : values) {
    if (v < w.size()) total = packingPlus(total, w[v]);
  }
  return total;
}

template <class T>
T CollectionPackingUtils<T>::bestFitSubset(T capacity, std::int64_t last, std::span<const T> w,
                                           std::vector<std::uint32_t>& chosen, std::int32_t depth) const {
  if (last < 0) return T{};
  const auto k = static_cast<std::size_t>(last);
  bool fits = true;
  if constexpr (std::is_same_v<T, long long>) {
    fits = capacity == kIntUndefined || w[k] == kIntUndefined || !(capacity < w[k]);
  } else {
    fits = !(capacity < w[k]) || approxEqual(capacity, w[k], 1e-6);
  }
  if (!fits) return k == 0 ? T{} : bestFitSubset(capacity, last - 1, w, chosen, depth);
  if (depth > 0) {
    std::vector<std::uint32_t> without;
    std::vector<std::uint32_t> with;
    const T totalWithout = k == 0 ? T{} : bestFitSubset(capacity, last - 1, w, without, depth - 1);
    T totalWith = k == 0 ? T{} : bestFitSubset(packingMinus(capacity, w[k]), last - 1, w, with, depth - 1);
    totalWith = packingPlus(totalWith, w[k]);
    if (totalWithout > totalWith) {
      chosen.insert(chosen.end(), without.begin(), without.end());
      return totalWithout;
    }
    chosen.insert(chosen.end(), with.begin(), with.end());
    chosen.push_back(static_cast<std::uint32_t>(k));
    return totalWith;
  }
  if (capacity == T{}) return T{};
  T total{};
  for (std::int64_t i = last; i >= 0; --i) {
    const T next = packingPlus(total, w[static_cast<std::size_t>(i)]);
    if (!(next <= capacity)) continue;
    chosen.push_back(static_cast<std::uint32_t>(i));
    total = next;
    if (total == capacity) break;
  }
  return total;
}

template class CollectionPackingUtils<long long>;
template class CollectionPackingUtils<double>;

// ---------------------------------------------------------------------------
// CollectionPackingStructure

CollectionPackingStructure::CollectionPackingStructure(CollectionVarMoveStructure& context,
                                                       std::int32_t recomputationThreshold)
    : context_(&context),
      targets_(context.random(), *this),
      listener_(*this, recomputationThreshold) {
  build();
  context.dag().addCommitListener(&listener_);
}

CollectionPackingStructure::~CollectionPackingStructure() {
  auto& listeners = context_->dag().commitEngine().commitListeners();
  const auto it = std::find(listeners.begin(), listeners.end(), static_cast<CommitListener*>(&listener_));
  if (it != listeners.end()) listeners.erase(it);
}

Dag& CollectionPackingStructure::dag() const noexcept { return context_->dag(); }

const CollectionVarFixedFields& CollectionPackingStructure::fixedFields() const noexcept {
  return context_->fixedFields();
}

RandomGenerator& CollectionPackingStructure::random() const noexcept { return context_->random(); }

void CollectionPackingStructure::build() {
  owned_.clear();
  bucketed_.clear();
  byOrdinal_.clear();
  byCollection_.clear();
  bucketStart_ = {};
  bucketCount_ = {};
  multiCollectionCount_ = 0;
  const CollectionVarFixedFields& fields = fixedFields();
  const PackingWeightRecords& records = fields.packingWeights();
  std::array<std::array<std::array<std::vector<AbstractCollectionPackingUtils*>, 2>, kNbGroups>, 2> buckets;
  std::vector<std::pair<std::int64_t, AbstractCollectionPackingUtils*>> ranked;
  const auto classify = [&](std::unique_ptr<AbstractCollectionPackingUtils> owned) {
    AbstractCollectionPackingUtils* u = owned.get();
    owned_.push_back(std::move(owned));
    ranked.emplace_back(u->function().ordinal, u);
    const std::uint32_t l = u->collectionsAreLists();
    const std::uint32_t f = u->isFloat();
    const std::uint32_t part = u->coversWholeFamily() ? 0 : 1;
    if (u->familyUnderPartition()) buckets[l][0 + part][f].push_back(u);
    if (u->familyUnderDisjoint()) buckets[l][2 + part][f].push_back(u);
    if (u->familyUnderCover()) buckets[l][4 + part][f].push_back(u);
    if (u->isSingleCollection()) buckets[l][6][f].push_back(u);
    if (u->nbCollections() >= 2) ++multiCollectionCount_;
  };
  for (const auto& table : records.intWeights) {
    if (table == nullptr || table->function == nullptr) continue;
    classify(std::make_unique<CollectionPackingUtils<long long>>(dag(), fields, *table));
  }
  for (const auto& table : records.floatWeights) {
    if (table == nullptr || table->function == nullptr) continue;
    classify(std::make_unique<CollectionPackingUtils<double>>(dag(), fields, *table));
  }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [ordinal, u] : ranked) byOrdinal_.push_back(u);
  for (std::uint32_t l = 0; l < 2; ++l) {
    for (std::uint32_t g = 0; g < kNbGroups; ++g) {
      for (std::uint32_t f = 0; f < 2; ++f) {
        bucketStart_[l][g][f] = static_cast<std::uint32_t>(bucketed_.size());
        bucketCount_[l][g][f] = static_cast<std::uint32_t>(buckets[l][g][f].size());
        bucketed_.insert(bucketed_.end(), buckets[l][g][f].begin(), buckets[l][g][f].end());
      }
    }
  }
  byCollection_.assign(fields.nbCollections(), {});
  std::vector<const AbstractCollectionPackingUtils*> seen;
  for (AbstractCollectionPackingUtils* u : bucketed_) {
    if (std::find(seen.begin(), seen.end(), u) != seen.end()) continue;
    seen.push_back(u);
    for (std::uint32_t i = 0; i < u->nbCollections(); ++i) {
      const std::uint32_t position = fields.positionOf(u->collectionAt(i));
      if (position < byCollection_.size()) byCollection_[position].push_back(u);
    }
  }
}

void CollectionPackingStructure::Listener::beforeCommit(Dag& dag) {
  if (owner_->owned_.empty()) return;
  const KernelDag& kernel = dag.kernel();
  const std::vector<NodeIndex>& modified = dag.commitEngine().modifiedDecisions();
  std::int64_t n = 0;
  for (const NodeIndex d : modified) {
    if (kernel.isSet(d) || kernel.isList(d)) ++n;
  }
  const bool now = n < threshold_;
  const CollectionVarFixedFields& fields = owner_->fixedFields();
  for (const NodeIndex d : modified) {
    if (!kernel.isSet(d) && !kernel.isList(d)) continue;
    for (AbstractCollectionPackingUtils* u : owner_->utilitiesOf(fields.positionOf(d))) {
      u->onCollectionCommitted(d, now);
    }
  }
}

std::span<AbstractCollectionPackingUtils* const> CollectionPackingStructure::levelZeroSetRange() const noexcept {
  const std::uint32_t first = bucketStart_[0][0][0];
  const std::uint32_t end = bucketStart_[0][6][0];
  return std::span<AbstractCollectionPackingUtils* const>(bucketed_).subspan(first, end - first);
}

std::span<AbstractCollectionPackingUtils* const> CollectionPackingStructure::utilitiesOf(
    std::uint32_t position) const noexcept {
  if (position >= byCollection_.size()) return {};
  return byCollection_[position];
}

}  // namespace vorlan
