/*
 * Evaluates the distances used by routing moves: weighted element sums, values derived from route
 * dimensions, and the cheaper direction of another distance. Each lookup first normalises both
 * items and answers 0 for equal ones, so the work behind it sees distinct items. The
 * dimension-based classes share one lookup, which consults the cache and calls their
 * computeDistance on a miss, and NaN serves there as the mark of a cell not yet computed. The
 * reader picks its shortcut once, at construction, and otherwise forwards to the distance it was
 * given.
 */
#include "localsearch/routing/DistanceStructures.h"

#include <algorithm>
#include <cmath>
#include <array>
#include <limits>

#include "localsearch/kernel/functions/SubDagFunctionBuilder.h"
#include "localsearch/routing/DimensionElements.h"

namespace vorlan {

namespace {

constexpr double kDistanceInfinity = std::numeric_limits<double>::infinity();

// Clamps instead of wrapping: 65536 * 65536 is 4294967296, which a plain cast would turn into 0
// and which comes out here as 4294967295.
std::uint32_t saturate32(std::uint64_t x) noexcept {
  return x > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                      : static_cast<std::uint32_t>(x);
}

// The comparison goes position by position, so the same terms added in another order count as
// different. A NaN weight makes a list unequal even to itself.
bool sameClassicTerms(const std::vector<ClassicDistanceFixedFields::Term>& a,
               const std::vector<ClassicDistanceFixedFields::Term>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Elements are deduplicated by the registry: equal ones are one object.
    if (a[i].element != b[i].element || !distanceWeightsEqual(a[i].weight, b[i].weight)) return false;
  }
  return true;
}

// Visits the start, between and end terms in that order; stops at the first
// term for which f answers true and returns true then.
template <class F>
bool anyClassicTerm(const std::vector<ClassicDistanceFixedFields::Term>& start,
             const std::vector<ClassicDistanceFixedFields::Term>& between,
             const std::vector<ClassicDistanceFixedFields::Term>& end, F&& f) {
  for (const auto* group : {&start, &between, &end}) {
    for (const ClassicDistanceFixedFields::Term& t : *group) {
      if (f(*t.element)) return true;
    }
  }
  return false;
}

// The larger of a and b; NaN when either is.
double maxOrNaN(double a, double b) noexcept {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  return std::max(a, b);
}

}  // namespace

bool distanceWeightsEqual(double a, double b) noexcept {
  // Exact equality comes first because the difference of two equal infinities is NaN and would
  // fail the tolerance test below.
  if (a == b) return true;
  if (std::isnan(a) || std::isnan(b)) return false;
  // The tolerance is absolute up to magnitude 1 and relative above it: 1000000 and 1000001 are
  // equal, since 1 <= 2.000002. The relation is not transitive (0, 1.5e-6 and 3e-6), so it cannot
  // serve as an ordering or hashing key.
  return std::fabs(a - b) <= 2e-6 * std::max({1.0, std::fabs(a), std::fabs(b)});
}

// --- ClassicDistanceFixedFields ---

ClassicDistanceFixedFields::ClassicDistanceFixedFields(std::int32_t size, const KernelDag& kernel)
    : DistanceFixedFields(size), kernel_(&kernel) {}

// Adding an element twice keeps two terms, whose weighted values add up in distance. Only the
// pointer is kept, so the element must outlive this object.
void ClassicDistanceFixedFields::addTerm(const DistanceElement& element, double weight) {
  switch (element.mode()) {
    case DistanceElement::kFromStart: startTerms_.push_back({&element, weight}); break;
    case DistanceElement::kToEnd: endTerms_.push_back({&element, weight}); break;
    default: betweenTerms_.push_back({&element, weight}); break;
  }
}

bool ClassicDistanceFixedFields::equals(const DistanceFixedFields& other) const {
  if (other.kind() != kClassic) return false;
  const auto* o = dynamic_cast<const ClassicDistanceFixedFields*>(&other);
  return o != nullptr && sameClassicTerms(startTerms_, o->startTerms_) && sameClassicTerms(betweenTerms_, o->betweenTerms_) &&
         sameClassicTerms(endTerms_, o->endTerms_);
}

bool ClassicDistanceFixedFields::involvesExternalFunctions() const {
  return anyClassicTerm(startTerms_, betweenTerms_, endTerms_,
                 [this](const DistanceElement& e) { return e.involvesExternalFunctions(*kernel_); });
}

// The cost is that of the dearest element, not the sum over the terms. The callback answers false
// throughout so that the visit reaches every term; without terms the cost is 0.
std::uint32_t ClassicDistanceFixedFields::evaluationCost() const {
  std::uint32_t cost = 0;
  anyClassicTerm(startTerms_, betweenTerms_, endTerms_, [&cost](const DistanceElement& e) {
    cost = std::max(cost, e.evaluationCost());
    return false;
  });
  return cost;
}

// "All terms are precomputed" is asked as "no term is not", which lets the visit stop at the first
// counterexample. A distance without terms therefore counts as precomputed; the two cache queries
// below work the same way.
bool ClassicDistanceFixedFields::isPrecomputed() const {
  return !anyClassicTerm(startTerms_, betweenTerms_, endTerms_, [](const DistanceElement& e) { return !e.isPrecomputed(); });
}

bool ClassicDistanceFixedFields::isCacheEnabled() const {
  return !anyClassicTerm(startTerms_, betweenTerms_, endTerms_,
                  [](const DistanceElement& e) { return !e.isCacheEnabled(); });
}

bool ClassicDistanceFixedFields::isCacheComplete() const {
  return !anyClassicTerm(startTerms_, betweenTerms_, endTerms_,
                  [](const DistanceElement& e) { return !e.isCacheComplete(); });
}

double ClassicDistanceFixedFields::distance(Dag& dag, std::int64_t from, std::int64_t to) const {
  from = normalizeItem(from);
  to = normalizeItem(to);
  // This also settles route end to route end, so past this point at most one of the two items is
  // the route end and exactly one group of terms applies.
  if (from == to) return 0.0;
  double sum = 0.0;
  if (from == kRouteEnd) {
    for (const Term& t : startTerms_) sum += t.weight * t.element->endValue(dag, to);
  } else if (to == kRouteEnd) {
    for (const Term& t : endTerms_) sum += t.weight * t.element->endValue(dag, from);
  } else {
    for (const Term& t : betweenTerms_) sum += t.weight * t.element->value(dag, from, to);
  }
  return sum;
}

// --- DistanceReader ---

DistanceReader::DistanceReader(const DistanceFixedFields& distance, Dag& dag) noexcept
    : distance_(&distance), dag_(&dag) {
  const auto* classic = dynamic_cast<const ClassicDistanceFixedFields*>(&distance);
  // On every early return cells_ stays null, which sends all lookups through the distance itself.
  // Start and end terms need no check, because the direct path takes only pairs of real items.
  if (classic == nullptr || classic->betweenTerms().size() != 1) return;
  const ClassicDistanceFixedFields::Term& term = classic->betweenTerms().front();
  const DistanceElement& element = *term.element;
  const std::size_t side = element.size();
  // The element's own lookup is the one read here: a pair element whose
  // cache holds its n x n cells.
  if (element.mode() != DistanceElement::kBetween || side == 0 || element.cache().size() < side * side) return;
  cells_ = element.cache().cells();
  side_ = static_cast<std::int64_t>(side);
  weight_ = term.weight;
}

// --- CachedDistanceFixedFields ---

double CachedDistanceFixedFields::distance(Dag& dag, std::int64_t from, std::int64_t to) const {
  from = normalizeItem(from);
  to = normalizeItem(to);
  if (from == to) return 0.0;
  const std::int64_t n = size();
  // Items outside the range would index past the table, so their values are computed each time and
  // never stored.
  const bool cached = from >= kRouteEnd && from < n && to >= kRouteEnd && to < n;
  // The shift by one puts the route end in row and column 0. With n = 4 a row has 5 cells: (route
  // end, 2) is cell 3, (2, route end) is cell 15 and (1, 3) is cell 14.
  const std::size_t cell = cached ? static_cast<std::size_t>(from + 1) * static_cast<std::size_t>(n + 1) +
                                        static_cast<std::size_t>(to + 1)
                                  : 0;
  if (cached) {
    const double held = cache_.load(cell);
    if (!std::isnan(held)) return held;
  }
  double x = computeDistance(dag, from, to);
  // A stored NaN would read as "not computed" and be worked out again at every lookup. Replacing
  // it with infinity also makes an undefined pair one that no minimising move prefers.
  if (std::isnan(x)) x = kDistanceInfinity;
  if (cached) cache_.store(cell, x);
  return x;
}

void CachedDistanceFixedFields::enableCache() {
  const std::size_t side = static_cast<std::size_t>(std::max<std::int32_t>(0, size())) + 1;
  cache_.enable(side * side);
}

std::uint32_t CachedDistanceFixedFields::cacheSize() const {
  const std::uint64_t n = static_cast<std::uint64_t>(std::max<std::int32_t>(0, size()));
  return saturate32(n * n);
}

bool CachedDistanceFixedFields::isCacheComplete() const {
  const std::uint64_t n = static_cast<std::uint64_t>(std::max<std::int32_t>(0, size()));
  // Of the (n + 1) * (n + 1) cells, the n + 1 on the diagonal are never stored, because distance
  // answers equal items before touching the cache. For n = 4 that leaves 25 - 5 = 20.
  return cache_.storedCount() == n * (n + 1);
}

// --- TimeWindowsDistanceFixedFields ---

TimeWindowsDistanceFixedFields::TimeWindowsDistanceFixedFields(std::int32_t size,
                                                               const TimeWindowsFixedFields& timeWindows)
    : CachedDistanceFixedFields(size), timeWindows_(&timeWindows) {}

// Defined here because the conversion to the base pointer needs the complete type, which the
// header only declares.
const DimensionElementFixedFields* TimeWindowsDistanceFixedFields::dimensionElement() const noexcept {
  return timeWindows_;
}

double TimeWindowsDistanceFixedFields::computeDistance(Dag& dag, std::int64_t from, std::int64_t to) const {
  const TimeWindowsFixedFields& tw = *timeWindows_;
  const ArrayDistancesFixedFields* travel = tw.arrayDistances;
  if (from == kRouteEnd) {
    // Leaving the route start at 0, service at `to` begins on arrival or at
    // its earliest start, whichever is later.
    const double arrival = travel != nullptr ? travel->startDistance(dag, to) : 0.0;
    return maxOrNaN(arrival, tw.earliestStart(dag, to));
  }
  if (to == kRouteEnd) {
    return tw.serviceDuration(dag, from) + (travel != nullptr ? travel->endDistance(dag, from) : 0.0);
  }
  const double serviceFrom = tw.serviceDuration(dag, from);
  const double leg = travel != nullptr ? travel->travel(dag, from, to) : 0.0;
  const double earliestTo = tw.earliestStart(dag, to);
  // The earliest end of service at `to` when `from` is served first at its
  // earliest: past the due end of `to`, the order is infeasible.
  const double earliestEnd = tw.earliestStart(dag, from) + serviceFrom + leg + tw.serviceDuration(dag, to);
  const double dueTo = tw.latestEnd(dag, to);
  // The tolerance keeps orders that are late by rounding only: with a due end of 100, an earliest
  // end of 100.0001 passes and 100.001 is infeasible.
  if (dueTo < earliestEnd && !distanceWeightsEqual(dueTo, earliestEnd)) return kDistanceInfinity;
  // The wait at `to` that no schedule of `from` within its window avoids
  // counts as travel.
  return serviceFrom + maxOrNaN(leg, maxOrNaN(0.0, earliestTo - tw.latestEnd(dag, from)));
}

// --- SubDagDimensionDistanceFixedFields ---

SubDagDimensionDistanceFixedFields::SubDagDimensionDistanceFixedFields(std::int32_t size,
                                                                       const UnrootedSubDagFixedFields& function)
    : CachedDistanceFixedFields(size), function_(&function) {}

const DimensionElementFixedFields* SubDagDimensionDistanceFixedFields::dimensionElement() const noexcept {
  return function_;
}

bool SubDagDimensionDistanceFixedFields::equals(const DistanceFixedFields& other) const {
  if (other.kind() != kind() || other.familyCode() != familyCode() || other.size() != size()) return false;
  const auto* o = dynamic_cast<const SubDagDimensionDistanceFixedFields*>(&other);
  // The pointer test spares the deeper comparison when both distances use the same function
  // object.
  return o != nullptr && (o->function_ == function_ || function_->equals(*o->function_));
}

std::uint32_t SubDagDimensionDistanceFixedFields::evaluationCost() const {
  const std::uint64_t nodes = function_->function != nullptr ? function_->function->order.size() : 0;
  return saturate32(3 * nodes);
}

double SubDagDimensionDistanceFixedFields::computeDistance(Dag& dag, std::int64_t from, std::int64_t to) const {
  if (from == kRouteEnd || to == kRouteEnd) {
    const std::array<std::int64_t, 1> route{from == kRouteEnd ? to : from};
    const DimensionValue v = function_->evaluateOutputs(dag, route, 0.0);
    if (v.violations > 0 || v.undefined > 0) return kDistanceInfinity;
    return 0.5 * v.cost;
  }
  const std::array<std::int64_t, 2> route{from, to};
  const DimensionValue v = function_->evaluateOutputs(dag, route, 0.0);
  if (v.violations > 0 || v.undefined > 0) return kDistanceInfinity;
  // What the one-item routes of both items leave at their outer ends.
  return v.cost - distance(dag, kRouteEnd, from) - distance(dag, to, kRouteEnd);
}

// --- UndirectedDistanceFixedFields ---

UndirectedDistanceFixedFields::UndirectedDistanceFixedFields(const DistanceFixedFields& underlying)
    : DistanceFixedFields(underlying.size()), underlying_(&underlying) {}

// Equality is that of the wrapped distances. Two wrappers of one time-window distance are thus
// never equal, as that class answers false even for itself.
bool UndirectedDistanceFixedFields::equals(const DistanceFixedFields& other) const {
  if (other.kind() != kind() || other.familyCode() != familyCode()) return false;
  const auto* o = dynamic_cast<const UndirectedDistanceFixedFields*>(&other);
  return o != nullptr && underlying_->equals(*o->underlying_);
}

double UndirectedDistanceFixedFields::distance(Dag& dag, std::int64_t from, std::int64_t to) const {
  from = normalizeItem(from);
  to = normalizeItem(to);
  if (from == to) return 0.0;
  const double forward = underlying_->distance(dag, from, to);
  const double backward = underlying_->distance(dag, to, from);
  // std::min would return or drop a NaN depending on which argument holds it, and the result would
  // then differ between (from, to) and (to, from).
  if (std::isnan(forward) || std::isnan(backward)) return std::numeric_limits<double>::quiet_NaN();
  return std::min(forward, backward);
}

}  // namespace vorlan
