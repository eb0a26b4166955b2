// The build of the neighbour lists and their queries.
//
// Building evaluates distances, which may be costly (a distance can run a
// compiled model function per pair), so the set shares one evaluation
// budget among its distances: a distance whose per-item share covers every
// item evaluates every ordered pair, and only then may colocated items (at
// distance 0 of each other both ways) be merged into groups. Otherwise each
// item evaluates a sample of pairs: the items close to it in a planar
// embedding of the distance (trilateration from three reference items, then
// a 2-d tree), or a random sample when the embedding fits the distance
// badly.
#include "localsearch/lists/CandidateLists.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include "core/NumericHelpers.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/moves/routing/KdTree2.h"
#include "localsearch/routing/DistanceStructures.h"
#include "localsearch/routing/RoutingDistances.h"

namespace vorlan {

// ---------------------------------------------------------------------------
// NeighborList, BoundedNeighborLists, NeighborView, NeighborCursor

NeighborList::NeighborList(std::vector<NeighborEntry> entries, std::int32_t bitsetThreshold)
    : entries_(std::move(entries)) {
  if (entries_.empty()) return;
  for (const NeighborEntry& e : entries_) maxItem_ = std::max(maxItem_, static_cast<std::uint32_t>(e.item));
  const std::int64_t weight = std::int64_t{bitsetThreshold} * static_cast<std::int64_t>(entries_.size());
  if (weight < std::int64_t{maxItem_} + 1) return;
  hasBitset_ = true;
  bitset_.assign(static_cast<std::size_t>(maxItem_) / 32 + 1, 0u);
  for (const NeighborEntry& e : entries_) {
    const auto item = static_cast<std::uint32_t>(e.item);
    bitset_[item >> 5] |= 1u << (item & 31);
  }
}

bool NeighborList::contains(std::uint64_t item) const noexcept {
  if (hasBitset_) {
    if (item > maxItem_) return false;
    const auto i = static_cast<std::uint32_t>(item);
    return ((bitset_[i >> 5] >> (i & 31)) & 1u) != 0;
  }
  return std::any_of(entries_.begin(), entries_.end(), [item](const NeighborEntry& e) { return e.item == item; });
}

BoundedNeighborLists::BoundedNeighborLists(std::uint32_t items, std::uint32_t capacity)
    : capacity_(capacity), lists_(items) {}

void BoundedNeighborLists::offer(std::uint32_t item, double d, std::uint32_t neighbor) {
  if (capacity_ == 0 || std::isnan(d)) return;
  std::vector<NeighborEntry>& list = lists_[item];
  if (list.size() < capacity_) {
    list.emplace_back();
  } else if (d >= list.back().distance) {
    return;
  }
  // The last slot is free (new) or holds the worst entry, which falls off.
  std::size_t pos = list.size() - 1;
  while (pos > 0 && list[pos - 1].distance > d) {
    list[pos] = list[pos - 1];
    --pos;
  }
  list[pos] = NeighborEntry{neighbor, d};
}

std::uint32_t NeighborView::size() const noexcept {
  return (first_ != nullptr ? first_->size() : 0u) + (second_ != nullptr ? second_->size() : 0u);
}

const NeighborEntry& NeighborView::at(std::uint32_t position) const noexcept {
  const std::uint32_t firstSize = first_ != nullptr ? first_->size() : 0u;
  if (position < firstSize) return (*first_)[position];
  return (*second_)[position - firstSize];
}

std::uint32_t NeighborCursor::end() const noexcept {
  const std::int64_t visits = std::max<std::int64_t>(0, limit_) + (excluded_ >= 0 ? 1 : 0);
  return static_cast<std::uint32_t>(std::min<std::int64_t>(view_.size(), visits));
}

void NeighborCursor::begin() noexcept {
  step_ = 0;
  if (excluded_ >= 0 && view_.size() > 0 && view_.at(start_ % view_.size()).item == static_cast<std::uint64_t>(excluded_))
    step_ = 1;
}

void NeighborCursor::next() noexcept {
  ++step_;
  if (step_ == end() || excluded_ < 0) return;
  if (current().item == static_cast<std::uint64_t>(excluded_)) ++step_;
}

const NeighborEntry& NeighborCursor::current() const noexcept {
  return view_.at(static_cast<std::uint32_t>((std::uint64_t{start_} + step_) % view_.size()));
}

// ---------------------------------------------------------------------------
// CandidateLists: queries

namespace {

// The evaluations a trilateration-guided build asks of the 2-d tree per
// item, whatever the budget: the lists keep the best of them.
constexpr std::uint32_t kKdTreeQueryCount = 100;

const NeighborList* neighborListOrNull(const std::vector<NeighborList>& lists, std::uint64_t item) noexcept {
  return item < lists.size() ? &lists[item] : nullptr;
}

NeighborView concatView(const NeighborList* colocated, const NeighborList* nearest, std::uint32_t kind) {
  if (kind == CandidateLists::kColocated) return NeighborView(colocated, nullptr);
  if (kind == CandidateLists::kNearest) return NeighborView(nearest, nullptr);
  if (kind == CandidateLists::kBoth) {
    if (colocated == nullptr) return NeighborView(nearest, nullptr);
    return NeighborView(colocated, nearest);
  }
  return NeighborView();
}

}  // namespace

std::uint32_t CandidateLists::nbItems() const noexcept {
  return static_cast<std::uint32_t>(std::max<std::int32_t>(0, distance_->size()));
}

std::int64_t CandidateLists::groupOf(std::uint64_t item) const noexcept {
  if (!grouped_ || item >= groupOf_.size()) return -1;
  return groupOf_[item];
}

NeighborView CandidateLists::outView(std::uint64_t item, std::uint32_t kind) const {
  const std::int64_t g = groupOf(item);
  const NeighborList* colocated =
      grouped_ ? (g >= 0 ? &groupLists_[static_cast<std::size_t>(g)] : nullptr) : neighborListOrNull(colocatedOut_, item);
  return concatView(colocated, neighborListOrNull(nearestOut_, item), kind);
}

NeighborView CandidateLists::inView(std::uint64_t item, std::uint32_t kind) const {
  const std::int64_t g = groupOf(item);
  const NeighborList* colocated =
      grouped_ ? (g >= 0 ? &groupLists_[static_cast<std::size_t>(g)] : nullptr) : neighborListOrNull(colocatedIn_, item);
  return concatView(colocated, neighborListOrNull(nearestIn_, item), kind);
}

namespace {

NeighborCursor cursorFromRandomStart(NeighborView view, RandomGenerator& random, std::int64_t excluded, std::int32_t limit) {
  const std::uint32_t total = view.size();
  const std::uint32_t start = total > 1 ? random.below(total) : 0u;
  return NeighborCursor(view, start, excluded, limit);
}

}  // namespace

NeighborCursor CandidateLists::randomCursor(RandomGenerator& random, std::uint64_t item, std::uint32_t kind) const {
  const std::int64_t excluded = groupOf(item) >= 0 ? static_cast<std::int64_t>(item) : -1;
  return cursorFromRandomStart(outView(item, kind), random, excluded, limit_);
}

NeighborCursor CandidateLists::randomInCursor(RandomGenerator& random, std::uint64_t item, std::uint32_t kind) const {
  const std::int64_t excluded = groupOf(item) >= 0 ? static_cast<std::int64_t>(item) : -1;
  return cursorFromRandomStart(inView(item, kind), random, excluded, limit_);
}

namespace {

// One entry of a non-empty list, uniformly (no draw for a list of one).
std::int64_t uniformNeighborEntry(RandomGenerator& random, const NeighborList& list) {
  return static_cast<std::int64_t>(list[random.below(list.size())].item);
}

}  // namespace

std::int64_t CandidateLists::randomOutNeighbor(RandomGenerator& random, std::uint64_t item) const {
  return randomNeighbor(random, item, colocatedOut_, nearestOut_);
}

std::int64_t CandidateLists::randomInNeighbor(RandomGenerator& random, std::uint64_t item) const {
  return randomNeighbor(random, item, colocatedIn_, nearestIn_);
}

std::int64_t CandidateLists::randomNeighbor(RandomGenerator& random, std::uint64_t item,
                                            const std::vector<NeighborList>& colocated,
                                            const std::vector<NeighborList>& nearest) const {
  const std::int64_t g = groupOf(item);
  const bool usable = grouped_ ? g >= 0
                               : colocated.size() == nbItems() && item < colocated.size() && !colocated[item].empty();
  if (usable && (random.next() >> 31) != 0) {
    if (!grouped_) return uniformNeighborEntry(random, colocated[item]);
    const NeighborList& group = groupLists_[static_cast<std::size_t>(g)];
    const std::uint32_t s = group.size();
    const std::uint32_t idx = s - 1 > 1 ? random.below(s - 1) : 0u;
    const std::uint64_t member = group[idx].item;
    return static_cast<std::int64_t>(member == item ? group[s - 1].item : member);
  }
  if (item >= nearest.size() || nearest[item].empty()) return -1;
  return uniformNeighborEntry(random, nearest[item]);
}

bool CandidateLists::isInNeighbor(Dag& dag, std::uint64_t a, std::uint64_t item) const {
  if (distance_->isPrecomputed() &&
      std::isnan(distance_->distance(dag, static_cast<std::int64_t>(a), static_cast<std::int64_t>(item))))
    return false;
  if (grouped_) {
    const std::int64_t g = groupOf(item);
    if (g >= 0 && groupLists_[static_cast<std::size_t>(g)].contains(a)) return true;
  } else if (item < colocatedIn_.size() && colocatedIn_[item].contains(a)) {
    return true;
  }
  return item < nearestIn_.size() && nearestIn_[item].contains(a);
}

// ---------------------------------------------------------------------------
// CandidateLists: build

namespace {

// The four build-time lists of one distance and the rule that routes an
// evaluated pair to them.
struct CandidatePairLists {
  CandidatePairLists(std::uint32_t n, std::uint32_t colocatedCapacity, std::uint32_t nearestCapacity)
      : colocatedOut(n, colocatedCapacity),
        colocatedIn(n, colocatedCapacity),
        nearestOut(n, nearestCapacity),
        nearestIn(n, nearestCapacity) {}

  void offer(std::uint32_t i, std::uint32_t j, double d) {
    if (i == j || std::isnan(d)) return;
    if (d == 0) {
      colocatedOut.offer(i, d, j);
      colocatedIn.offer(j, d, i);
    } else {
      nearestOut.offer(i, d, j);
      nearestIn.offer(j, d, i);
    }
  }

  BoundedNeighborLists colocatedOut;
  BoundedNeighborLists colocatedIn;
  BoundedNeighborLists nearestOut;
  BoundedNeighborLists nearestIn;
};

double evaluatePair(const DistanceFixedFields& distance, Dag& dag, std::uint32_t from, std::uint32_t to) {
  return distance.distance(dag, from, to);
}

void offerAllPairs(const DistanceFixedFields& distance, Dag& dag, std::uint32_t n, CandidatePairLists& lists) {
  for (std::uint32_t i = 0; i < n; ++i) {
    for (std::uint32_t j = 0; j < n; ++j) {
      if (i != j) lists.offer(i, j, evaluatePair(distance, dag, i, j));
    }
  }
}

// `budget` (< n) distinct partners per item, drawn without replacement
// from one permutation kept across items.
void offerRandomPairs(const DistanceFixedFields& distance, Dag& dag, RandomGenerator& random, std::uint32_t n,
                 std::uint64_t budget, CandidatePairLists& lists) {
  std::vector<std::uint32_t> items(n);
  std::vector<std::uint32_t> positions(n);
  for (std::uint32_t i = 0; i < n; ++i) items[i] = positions[i] = i;
  for (std::uint32_t j = 0; j < n; ++j) {
    std::uint32_t k = n;
    for (std::uint64_t b = 0; b < budget; ++b) {
      const std::uint32_t idx = k > 1 ? random.below(k) : 0u;
      const std::uint32_t x = items[idx];
      if (positions[x] < k) {
        --k;
        const std::uint32_t y = items[k];
        std::swap(items[positions[x]], items[k]);
        positions[y] = positions[x];
        positions[x] = k;
      }
      if (x != j) lists.offer(j, x, evaluatePair(distance, dag, j, x));
    }
  }
}

struct EmbeddedPoint {
  double x = 0.0;
  double y = 0.0;
};

EmbeddedPoint pointOrOrigin(double x, double y) {
  if (std::isnan(x) || std::isnan(y)) return {};
  return {x, y};
}

double embeddedDistance(const EmbeddedPoint& p, double x, double y) {
  const double dx = p.x - x;
  const double dy = p.y - y;
  return std::sqrt(dx * dx + dy * dy);
}

// The planar embedding of a distance by trilateration from items 0, 1 and a
// third reference c off their line; `error` is the mean gap between the
// embedded and the true distances to the references (NaN or infinite when
// some distance is). Requires n >= 3.
struct PlanarEmbedding {
  std::vector<EmbeddedPoint> points;
  double meanError = 0.0;
};

PlanarEmbedding embedByTrilateration(const DistanceFixedFields& distance, Dag& dag, std::uint32_t n) {
  const double a = evaluatePair(distance, dag, 0, 1);
  std::uint32_t c = n - 1;
  double xc = 0.0;
  double yc = 0.0;
  for (std::uint32_t i = 2; i < n; ++i) {
    const double d0 = evaluatePair(distance, dag, 0, i);
    const double d1 = evaluatePair(distance, dag, 1, i);
    xc = (d0 * d0 - d1 * d1 + a * a) / (2 * a);
    yc = std::sqrt(d0 * d0 - xc * xc);
    c = i;
    if (yc != 0 || std::isnan(yc)) break;
  }
  const EmbeddedPoint third = pointOrOrigin(xc, yc);
  xc = third.x;
  yc = third.y;

  PlanarEmbedding out;
  out.points.resize(n);
  std::vector<double> r(3 * std::size_t{n});
  for (std::uint32_t i = 0; i < n; ++i) {
    const double r0 = evaluatePair(distance, dag, 0, i);
    const double r1 = evaluatePair(distance, dag, 1, i);
    const double r2 = evaluatePair(distance, dag, c, i);
    const double A = r0 * r0 - r1 * r1 + a * a;
    const double B = r1 * r1 - r2 * r2 - a * a + xc * xc + yc * yc;
    out.points[i] = pointOrOrigin(A / (2 * a), (B * 2 * a - A * 2 * (xc - a)) / (2 * yc * 2 * a));
    r[3 * i] = r0;
    r[3 * i + 1] = r1;
    r[3 * i + 2] = r2;
  }
  double sum = 0.0;
  for (std::uint32_t i = 0; i < n && std::isfinite(sum); ++i) {
    const EmbeddedPoint& p = out.points[i];
    sum += std::fabs(embeddedDistance(p, 0, 0) - r[3 * i]) + std::fabs(embeddedDistance(p, a, 0) - r[3 * i + 1]) +
           std::fabs(embeddedDistance(p, xc, yc) - r[3 * i + 2]);
  }
  out.meanError = sum / (3.0 * n);
  return out;
}

void offerTreePairs(const DistanceFixedFields& distance, Dag& dag, const std::vector<EmbeddedPoint>& points, CandidatePairLists& lists) {
  const auto n = static_cast<std::uint32_t>(points.size());
  std::vector<KdPoint> kd(n);
  for (std::uint32_t i = 0; i < n; ++i) kd[i] = KdPoint{i, points[i].x, points[i].y};
  const KdTree2 tree(std::move(kd));
  std::vector<std::uint32_t> found;
  for (std::uint32_t i = 0; i < n; ++i) {
    tree.nearest(points[i].x, points[i].y, kKdTreeQueryCount, found);
    for (const std::uint32_t q : found) {
      if (q != i) lists.offer(i, q, evaluatePair(distance, dag, i, q));
    }
  }
}

std::vector<NeighborList> finishLists(BoundedNeighborLists& lists, std::uint32_t n, std::int32_t threshold) {
  std::vector<NeighborList> out;
  out.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) out.emplace_back(std::move(lists.entriesOf(i)), threshold);
  return out;
}

}  // namespace

void CandidateLists::build(Dag& dag, RandomGenerator& random, const BuildSettings& settings) {
  colocatedOut_.clear();
  colocatedIn_.clear();
  nearestOut_.clear();
  nearestIn_.clear();
  groupLists_.clear();
  groupOf_.clear();
  grouped_ = false;
  complete_ = false;
  longestList_ = 0;
  limit_ = settings.nearestLimit;
  const std::uint32_t n = nbItems();
  if (limit_ <= 0 || n == 0) {
    colocatedOut_.resize(n);
    colocatedIn_.resize(n);
    nearestOut_.resize(n);
    nearestIn_.resize(n);
    return;
  }
  const std::int64_t memory = std::max<std::int64_t>(0, settings.colocatedMemoryLimit);
  const auto colocatedCapacity = static_cast<std::uint32_t>(std::min<std::int64_t>(memory / n, n));
  CandidatePairLists lists(n, colocatedCapacity, static_cast<std::uint32_t>(limit_));

  // Fewer than three items cannot be embedded (two references at least,
  // a third off their line): they are evaluated completely, which costs at
  // most two evaluations.
  if (settings.perItemBudget >= n || n < 3) {
    offerAllPairs(*distance_, dag, n, lists);
    complete_ = true;
  } else if (!settings.kdTreeEnabled) {
    offerRandomPairs(*distance_, dag, random, n, settings.perItemBudget, lists);
  } else {
    const PlanarEmbedding embedding = embedByTrilateration(*distance_, dag, n);
    // A NaN error does not exceed the bound: the tree is used.
    if (embedding.meanError > settings.maxTrilaterationError) {
      offerRandomPairs(*distance_, dag, random, n, settings.perItemBudget, lists);
    } else {
      offerTreePairs(*distance_, dag, embedding.points, lists);
    }
  }

  colocatedOut_ = finishLists(lists.colocatedOut, n, settings.bitsetThreshold);
  colocatedIn_ = finishLists(lists.colocatedIn, n, settings.bitsetThreshold);
  nearestOut_ = finishLists(lists.nearestOut, n, settings.bitsetThreshold);
  nearestIn_ = finishLists(lists.nearestIn, n, settings.bitsetThreshold);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t in = colocatedIn_[i].size() + nearestIn_[i].size();
    const std::uint32_t out = colocatedOut_[i].size() + nearestOut_[i].size();
    longestList_ = std::max(longestList_, static_cast<std::int32_t>(std::max(in, out)));
  }
  if (complete_) detectGroups(dag, settings.bitsetThreshold);
}

// Colocated items form groups when "at distance 0" is an equivalence: each
// colocated pair holds both ways, and an item colocated with earlier items
// is colocated with the whole group they form. Any breach keeps the
// per-item colocated lists.
void CandidateLists::detectGroups(Dag& dag, std::int32_t bitsetThreshold) {
  const std::uint32_t n = nbItems();
  const bool direct = distance_->isPrecomputed();
  std::vector<std::vector<std::uint32_t>> confirmed(n);
  for (std::uint32_t o = 0; o < n; ++o) {
    for (const NeighborEntry& e : colocatedOut_[o].entries()) {
      const auto j = static_cast<std::uint32_t>(e.item);
      if (direct) {
        const double back = distance_->distance(dag, j, o);
        if (std::isnan(back) || !approxEqual(back, 0.0, 1e-6)) return;
      } else if (!colocatedOut_[j].contains(o)) {
        return;
      }
      confirmed[o].push_back(j);
    }
  }

  std::vector<std::int64_t> groupOf(n, -1);
  std::vector<std::vector<std::uint32_t>> members;
  for (std::uint32_t i = 0; i < n; ++i) {
    std::int64_t group = -1;
    std::size_t earlier = 0;
    for (const std::uint32_t j : confirmed[i]) {
      if (j >= i) continue;
      if (groupOf[j] < 0 || (group >= 0 && groupOf[j] != group)) return;
      group = groupOf[j];
      ++earlier;
    }
    if (group < 0) {
      group = static_cast<std::int64_t>(members.size());
      members.emplace_back();
    } else if (earlier != members[static_cast<std::size_t>(group)].size()) {
      return;
    }
    groupOf[i] = group;
    members[static_cast<std::size_t>(group)].push_back(i);
  }

  // Success: groups of one carry nothing and are dropped.
  std::vector<std::int64_t> renumber(members.size(), -1);
  for (std::size_t g = 0; g < members.size(); ++g) {
    if (members[g].size() < 2) continue;
    renumber[g] = static_cast<std::int64_t>(groupLists_.size());
    std::vector<NeighborEntry> entries;
    entries.reserve(members[g].size());
    for (const std::uint32_t m : members[g]) entries.push_back(NeighborEntry{m, 0.0});
    groupLists_.emplace_back(std::move(entries), bitsetThreshold);
  }
  for (std::uint32_t i = 0; i < n; ++i) groupOf[i] = renumber[static_cast<std::size_t>(groupOf[i])];
  groupOf_ = std::move(groupOf);
  grouped_ = true;
  std::vector<NeighborList>().swap(colocatedOut_);
  std::vector<NeighborList>().swap(colocatedIn_);
}

// ---------------------------------------------------------------------------
// CandidateListsSet

CandidateListsSet::CandidateListsSet(Dag& dag, RoutingDistances& distances, const Settings& settings) {
  const NodeCategory& listDecisions = dag.kernel().category(KernelCategory::ListDecisions);
  listsOfListDecision_.resize(listDecisions.count());
  std::map<NodeIndex, std::uint32_t> positionOfList;
  for (std::uint32_t p = 0; p < listDecisions.count(); ++p) positionOfList.emplace(listDecisions.at(p), p);

  // Distances derived from route dimensions (family code 0) get their
  // lists after the others: the distances of one dimension element and one
  // size share one CandidateLists, built over the first of them and serving
  // every list decision mapped to any of them.
  const auto& held = distances.distances();
  const auto& distanceLists = distances.distanceLists();
  auto serveLists = [&](std::size_t id, std::uint32_t index) {
    if (id >= distanceLists.size()) return;
    for (const NodeIndex list : distanceLists[id]) {
      const auto it = positionOfList.find(list);
      if (it == positionOfList.end()) continue;
      std::vector<std::uint32_t>& served = listsOfListDecision_[it->second];
      if (std::find(served.begin(), served.end(), index) == served.end()) served.push_back(index);
    }
  };
  for (std::size_t id = 0; id < held.size(); ++id) {
    DistanceFixedFields& distance = *held[id];
    if (distance.familyCode() == 0 || distance.size() <= 0) continue;
    const auto index = static_cast<std::uint32_t>(lists_.size());
    lists_.push_back(std::make_unique<CandidateLists>(distance));
    distance.setCandidateLists(lists_.back().get());
    serveLists(id, index);
  }
  // The shared lists by (dimension element, size); a family-0 distance
  // that names no dimension element gets none.
  std::map<std::pair<const DimensionElementFixedFields*, std::int32_t>, std::uint32_t> shared;
  for (std::size_t id = 0; id < held.size(); ++id) {
    DistanceFixedFields& distance = *held[id];
    if (distance.familyCode() != 0 || distance.size() <= 0) continue;
    const auto* derived = dynamic_cast<const CachedDistanceFixedFields*>(&distance);
    const DimensionElementFixedFields* element = derived != nullptr ? derived->dimensionElement() : nullptr;
    if (element == nullptr) continue;
    const auto [it, created] =
        shared.emplace(std::make_pair(element, distance.size()), static_cast<std::uint32_t>(lists_.size()));
    if (created) lists_.push_back(std::make_unique<CandidateLists>(distance));
    distance.setCandidateLists(lists_[it->second].get());
    serveLists(id, it->second);
  }

  // The budget is shared in proportion to what one item's evaluations
  // cost; with nothing to pay for, every pair is evaluated.
  std::uint64_t cost = 0;
  for (const auto& lists : lists_) {
    const DistanceFixedFields& distance = lists->distance();
    const std::uint64_t perEvaluation =
        std::uint64_t{distance.evaluationCost()} +
        (distance.involvesExternalFunctions() ? static_cast<std::uint64_t>(kFunctionSurcharge) : 0u);
    cost += perEvaluation * static_cast<std::uint64_t>(distance.size());
  }
  const auto limit = static_cast<std::uint64_t>(std::max<std::int64_t>(0, settings.evaluationLimit));
  CandidateLists::BuildSettings build;
  build.kdTreeEnabled = settings.kdTreeEnabled;
  build.maxTrilaterationError = settings.maxTrilaterationError;
  build.perItemBudget = cost == 0 ? std::numeric_limits<std::uint64_t>::max() : limit / cost;
  build.nearestLimit = settings.nearestLimit;
  build.colocatedMemoryLimit = settings.colocatedMemoryLimit;
  build.bitsetThreshold = settings.bitsetThreshold;
  RandomGenerator random(static_cast<std::uint32_t>(settings.seed + 1818));
  for (const auto& lists : lists_) lists->build(dag, random, build);

  // Route-end values are read at every route end a move touches: the used
  // end elements compute them all now, then the distances stop caching.
  const auto& elements = distances.elements();
  const auto& users = distances.elementUsers();
  for (std::size_t e = 0; e < elements.size(); ++e) {
    const DistanceElement& element = *elements[e];
    if (element.mode() == DistanceElement::kBetween || !element.isCacheEnabled()) continue;
    if (e < users.size() && !users[e].empty()) element.fillEndCache(dag);
  }
  for (const auto& distance : held) distance->freezeCache();
}

const std::vector<std::uint32_t>& CandidateListsSet::listsOfListDecision(std::uint32_t position) const {
  static const std::vector<std::uint32_t> kNone;
  return position < listsOfListDecision_.size() ? listsOfListDecision_[position] : kNone;
}

}  // namespace vorlan
