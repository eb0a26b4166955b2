/*
 * Caching and registry side of route distances. Distances and elements are registered under ids
 * that are their positions in the vectors, lists are mapped to distance ids, and a move then draws
 * one distance for its list by weight. An element lookup reads its cell first, computes on a miss
 * and stores the result, turning NaN into infinity because NaN marks an empty cell. Registration
 * must be over before decideCache, which adds up the cells needed and opens the caches of all
 * distances and elements or of none.
 */
#include "localsearch/routing/RoutingDistances.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <ostream>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/functions/SubDagFunctionBuilder.h"

namespace vorlan {

namespace {

// Being NaN, the marker is unequal even to itself, so readers test a cell with std::isnan and
// never with ==.
constexpr double kCellNotComputed = std::numeric_limits<double>::quiet_NaN();
constexpr double kCellInfinity = std::numeric_limits<double>::infinity();

// The 32-bit cache sizes saturate instead of wrapping.
std::uint32_t saturateCells32(std::uint64_t x) noexcept {
  // A pair element of 70000 items needs 70000 * 69999 = 4899930000 cells, more than 32 bits hold,
  // and reports 4294967295. Wrapping would make a huge cache look smaller to decideCache.
  return x > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                      : static_cast<std::uint32_t>(x);
}

// The comparison is made in signed 64 bits, so a route end (-1) stays negative and is refused
// instead of becoming a huge unsigned index.
bool isCachedItem(std::int64_t item, std::uint32_t size) noexcept {
  return item >= 0 && item < static_cast<std::int64_t>(size);
}

}  // namespace

// --- DistanceCache ---

void DistanceCache::enable(std::size_t cells) {
  // Replaces the whole vector with plain writes, so no lookup may run at the same time. It also
  // drops the values held before, which is why the stored count restarts at 0.
  cells_.assign(cells, kCellNotComputed);
  stored_ = 0;
  enabled_ = true;
  frozen_ = false;
}

std::uint32_t DistanceCache::storedCount() const noexcept {
  return std::atomic_ref<std::uint32_t>(stored_).load(std::memory_order_relaxed);
}

double DistanceCache::load(std::size_t cell) const noexcept {
  // A cache that was never enabled has no cells, so each load reports "not computed" and the
  // caller falls back to computing.
  if (cell >= cells_.size()) return kCellNotComputed;
  return loadCell(cells_[cell]);
}

void DistanceCache::store(std::size_t cell, double x) noexcept {
  // NaN is refused because a cell holding it would still read as empty while being counted as
  // stored.
  if (frozen_ || cell >= cells_.size() || std::isnan(x)) return;
  // Only the thread that still finds the cell empty stores and counts it;
  // the expected value has the bits the cells were filled with.
  double expected = kCellNotComputed;
  if (std::atomic_ref<double>(cells_[cell]).compare_exchange_strong(expected, x, std::memory_order_relaxed,
                                                                    std::memory_order_relaxed)) {
    std::atomic_ref<std::uint32_t>(stored_).fetch_add(1, std::memory_order_relaxed);
  }
}

// --- DistanceElement ---

void DistanceElement::enableCache() {
  // Widened before the multiplication, so that n * n is not computed in 32 bits. The pair cache
  // allocates the diagonal too, which keeps the index a plain from * n + to, although cacheSize
  // leaves those n cells out.
  const std::size_t n = size_;
  cache_.enable(mode_ == kBetween ? n * n : n);
}

std::uint32_t DistanceElement::cacheSize() const {
  const std::uint64_t n = size_;
  if (n == 0) return 0;
  return mode_ == kBetween ? saturateCells32(n * (n - 1)) : static_cast<std::uint32_t>(n);
}

double DistanceElement::endValue(Dag& dag, std::int64_t item) const {
  const bool cached = isCachedItem(item, size_);
  // An item outside 0 .. size - 1, such as a route end, has no cell: its value is computed anew at
  // each call.
  if (cached) {
    const double held = cache_.load(static_cast<std::size_t>(item));
    if (!std::isnan(held)) return held;
  }
  double x = computeEndValue(dag, item);
  // Without this replacement the store would be refused and an undefined value would be evaluated
  // again at every lookup.
  if (std::isnan(x)) x = kCellInfinity;
  if (cached) cache_.store(static_cast<std::size_t>(item), x);
  return x;
}

double DistanceElement::value(Dag& dag, std::int64_t from, std::int64_t to) const {
  // Answered before the cache is touched, so diagonal cells are never filled here. With 4 items
  // the cache is complete at 4 * 3 = 12 stored cells, not 16.
  if (from == to) return 0.0;
  const bool cached = isCachedItem(from, size_) && isCachedItem(to, size_);
  // Row by origin: with 4 items, the pair (2, 3) is in cell 2 * 4 + 3 = 11.
  const std::size_t cell = cached ? static_cast<std::size_t>(from) * size_ + static_cast<std::size_t>(to) : 0;
  if (cached) {
    const double held = cache_.load(cell);
    if (!std::isnan(held)) return held;
  }
  // Several threads may miss the same cell and compute it together; the first store is kept and
  // each caller returns the value it computed itself.
  double x = computeValue(dag, from, to);
  if (std::isnan(x)) x = kCellInfinity;
  if (cached) cache_.store(cell, x);
  return x;
}

void DistanceElement::fillEndCache(Dag& dag) const {
  // Called for its effect on the cache only; with the cache closed or frozen the missing values
  // are computed and dropped.
  for (std::int64_t i = 0; i < static_cast<std::int64_t>(size_); ++i) endValue(dag, i);
}

// --- RoutingDistances ---

RoutingDistances::RoutingDistances(std::int64_t maxSizeCachedDistance)
    : maxSizeCachedDistance_(static_cast<std::uint64_t>(std::max<std::int64_t>(0, maxSizeCachedDistance))) {}

// Defined here because the header only forward declares SubDagFunctionDefinition, and destroying
// the owned definitions needs the complete type.
RoutingDistances::~RoutingDistances() = default;

std::uint32_t RoutingDistances::addDistance(std::unique_ptr<DistanceFixedFields> distance) {
  // Bounds the cost of registration, since each new distance is compared with all held ones. Past
  // the limit equal distances may coexist under different ids.
  if (distances_.size() <= kDedupLimit) {
    for (std::size_t id = 0; id < distances_.size(); ++id) {
      const DistanceFixedFields& held = *distances_[id];
      if (held.size() == distance->size() && distance->equals(held)) return static_cast<std::uint32_t>(id);
    }
  }
  distances_.push_back(std::move(distance));
  return static_cast<std::uint32_t>(distances_.size() - 1);
}

void RoutingDistances::mapListToDistance(NodeIndex list, std::uint32_t id) {
  std::vector<std::uint64_t>& ids = listDistances_[list];
  // A list holds an id once; a duplicate would count the weight of that distance twice in
  // pickElementForList.
  if (std::find(ids.begin(), ids.end(), std::uint64_t{id}) != ids.end()) return;
  ids.push_back(id);
  // Grows past the id to spare later resizes: id 3 gives 7 entries, the last three empty until
  // their ids are mapped. shrinkDistanceLists trims the surplus.
  if (id >= distanceLists_.size()) distanceLists_.resize(2 * static_cast<std::size_t>(id) + 1);
  distanceLists_[id].push_back(list);
}

std::uint32_t RoutingDistances::addElement(std::unique_ptr<DistanceElement> element) {
  // Equality reads the kernel model (sub-DAG signatures): the registry's
  // kernel is set before detection adds elements; without one every element
  // is kept.
  if (kernel_ != nullptr) {
    for (std::size_t id = 0; id < elements_.size(); ++id) {
      if (element->equals(*kernel_, *elements_[id])) return static_cast<std::uint32_t>(id);
    }
  }
  elements_.push_back(std::move(element));
  return static_cast<std::uint32_t>(elements_.size() - 1);
}

// The returned pointer stays valid when functions_ grows, since only the owning pointers move, not
// the definitions.
SubDagFunctionDefinition* RoutingDistances::addFunction(std::unique_ptr<SubDagFunctionDefinition> definition) {
  functions_.push_back(std::move(definition));
  return functions_.back().get();
}

bool RoutingDistances::hasDistance(NodeIndex list) const {
  const auto it = listDistances_.find(list);
  return it != listDistances_.end() && !it->second.empty();
}

const DistanceFixedFields* RoutingDistances::pickElementForList(RandomGenerator& random, NodeIndex list) const {
  const auto it = listDistances_.find(list);
  if (it == listDistances_.end() || it->second.empty()) return nullptr;
  const std::vector<std::uint64_t>& ids = it->second;
  // A single distance is returned whatever its weight, even 0, and without consuming a random
  // number.
  if (ids.size() == 1) return distances_[ids[0]].get();
  std::uint64_t total = 0;
  for (std::uint64_t id : ids) total += distances_[id]->weight();
  // With weights 2 and 1 the total is 3: a draw of 0 or 1 gives the first distance, a draw of 2
  // the second. If the total is 0, no running sum exceeds 0 and the result is null.
  const std::uint64_t drawn = total >= 2 ? random.below(saturateCells32(total)) : 0;
  std::uint64_t running = 0;
  for (std::uint64_t id : ids) {
    running += distances_[id]->weight();
    if (running > drawn) return distances_[id].get();
  }
  return nullptr;
}

std::uint32_t RoutingDistances::countDistances(std::uint32_t kind) const {
  std::uint32_t count = 0;
  for (const auto& d : distances_) count += d->kind() == kind ? 1 : 0;
  return count;
}

std::uint32_t RoutingDistances::countActiveElements(std::uint32_t kind) const {
  std::uint32_t count = 0;
  for (std::size_t id = 0; id < elements_.size(); ++id) {
    // elementUsers_ is filled through its accessor and may be shorter than elements_; an element
    // without an entry counts as unused.
    const bool used = id < elementUsers_.size() && !elementUsers_[id].empty();
    count += used && elements_[id]->kind() == kind ? 1 : 0;
  }
  return count;
}

void RoutingDistances::printReport(std::ostream* os) const {
  if (os == nullptr) return;
  *os << "\n"
      << "Distances:\n"
      << "- Numbers of distances by type:\n"
      << " * Classic: " << countDistances(DistanceFixedFields::kClassic) << "\n"
      << " * TimeWindows: " << countDistances(DistanceFixedFields::kTimeWindows) << "\n"
      << " * SubDagDimension: " << countDistances(DistanceFixedFields::kSubDagDimension) << "\n"
      << " * Undirected: " << countDistances(DistanceFixedFields::kUndirected) << "\n"
      << "- Numbers of active distance elements by type:\n"
      << " * SubDag: " << countActiveElements(DistanceElement::kSubDag) << "\n"
      << " * Matrix: " << countActiveElements(DistanceElement::kMatrix) << "\n"
      << " * Colocated: " << countActiveElements(DistanceElement::kColocated) << "\n";
}

void RoutingDistances::decideCache(std::ostream* os) {
  // The bound in 64 bits: any side up to 2^32 - 1 squares without wrapping;
  // a larger one saturates.
  const std::uint64_t side = maxSizeCachedDistance_;
  // The total must stay strictly below this bound. A side of 5000 gives 25000000: one pair element
  // of 5000 items needs 24995000 cells and fits, one of 5001 items needs 25005000 and does not. A
  // side of 0 disables the caches as soon as one distance or element is held.
  const std::uint64_t limit =
      side > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint64_t>::max() : side * side;
  std::uint64_t total = 0;
  bool fits = true;
  for (const auto& d : distances_) {
    total += d->cacheSize();
    if (total >= limit) {
      fits = false;
      break;
    }
  }
  if (fits) {
    for (const auto& e : elements_) {
      total += e->cacheSize();
      if (total >= limit) {
        fits = false;
        break;
      }
    }
  }
  cachesEnabled_ = fits;
  if (os != nullptr) *os << (fits ? "- Cache: enabled\n" : "- Cache: disabled\n");
  if (!fits) return;
  // Opened only once the whole sum is known, so a refusal never leaves some caches allocated.
  for (const auto& d : distances_) d->enableCache();
  for (const auto& e : elements_) e->enableCache();
}

void RoutingDistances::shrinkDistanceLists() {
  // Every registered distance keeps an entry, even without lists, so the result can be indexed by
  // any distance id. The scan from the end extends this only if a higher id has lists.
  std::size_t used = distances_.size();
  for (std::size_t id = distanceLists_.size(); id > used; --id) {
    if (!distanceLists_[id - 1].empty()) {
      used = id;
      break;
    }
  }
  distanceLists_.resize(used);
  distanceLists_.shrink_to_fit();
}

}  // namespace vorlan
