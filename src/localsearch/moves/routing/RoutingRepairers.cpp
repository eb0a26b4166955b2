// The repairers edit lists only through the list insertion helper; every
// tentative insertion of a search is taken out again before the next
// position, route or item is tried, so that only the final insertions stay.
#include "localsearch/moves/routing/RoutingRepairers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "localsearch/collections/editing/CollectionCandidatePicker.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/packing/PackingWeightFunctions.h"
#include "localsearch/collections/values/ValueGroups.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/collections/NodeCollectionFamily.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/lists/CandidateLists.h"
#include "localsearch/lists/ListBestInsertion.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/lists/RouteScheduleCache.h"
#include "localsearch/moves/routing/RoutingDestroyers.h"
#include "localsearch/routing/DimensionElements.h"
#include "localsearch/routing/DistanceStructures.h"
#include "localsearch/routing/RoutingDimensions.h"
#include "localsearch/routing/RoutingDistances.h"
#include "localsearch/search/HeuristicPulsar.h"

namespace vorlan {

namespace routing_repairers {

// Slack for the comparisons of start times, violation sums and insertion costs below, so that
// rounding noise neither rejects a visit that just fits nor passes for a cheaper insertion.
constexpr double kTolerance = 1e-6;

// A NaN element stands for no value and becomes kRouteEnd; casting NaN to an integer would be
// undefined behaviour, hence the test before the cast.
std::int64_t asValue(double x) { return std::isnan(x) ? kRouteEnd : static_cast<std::int64_t>(x); }

}  // namespace routing_repairers

// Sorts indices into keys, not the keys themselves, so each index in order must be below
// keys.size(). With keys {5, NaN, 5, 7}, the decreasing order is 3, 2, 0, 1 and the increasing one
// 0, 2, 3, 1.
void sortRepairOrder(std::vector<std::uint32_t>& order, const std::vector<double>& keys, bool decreasing) {
  // A NaN key compares with nothing, which is no ordering std::sort may be
  // given: such items go last, by increasing index.
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    const bool unknownA = std::isnan(keys[a]);
    const bool unknownB = std::isnan(keys[b]);
    // When exactly one key is NaN, a comes first if b is the unknown one; two unknown items fall
    // back to their indices.
    if (unknownA || unknownB) return unknownA != unknownB ? unknownB : a < b;
    if (keys[a] != keys[b]) return decreasing ? keys[a] > keys[b] : keys[a] < keys[b];
    // Equal keys are split by index, and the split turns round with the direction. This makes the
    // order total, so the result does not depend on how std::sort treats equal elements.
    return decreasing ? a > b : a < b;
  });
}

// ---------------------------------------------------------------------------
// RoutingRepairer

RoutingRepairer::RoutingRepairer(ListMoveStructure& structure)
    : structure_(&structure), routing_(&structure.routing()), picker_(&structure.context().picker()) {}

// Call before repair: the pointers are stored without a copy and must stay valid until the repair
// ends. The removal set is read without a null test by the repairers below, whereas a null pulsar
// merely switches the pulses off.
void RoutingRepairer::setAttempt(std::int64_t familyNode, const DistanceFixedFields* distance,
                                 const CandidateLists* candidates, HeuristicPulsar* pulsar, const RemovalSet* removal) {
  // Any negative node folds into the one unsigned sentinel, so later code has a single value to
  // compare with.
  familyNode_ = familyNode < 0 ? kNoFamily : static_cast<std::uint32_t>(familyNode);
  distance_ = distance;
  candidateLists_ = candidates;
  pulsar_ = pulsar;
  removal_ = removal;
}

// The cast is unchecked: the caller must pass a node whose handler is a list variable.
const NodeListVar& RoutingRepairer::listView(NodeIndex list) const {
  return static_cast<const NodeListVar&>(structure_->dag().handler(list));
}

// Reads the tentative content, so the destroyer's removals and the trial insertions of a running
// search are already counted in.
std::uint32_t RoutingRepairer::sizeOf(NodeIndex list) const { return listView(list).tentativeLength(); }

std::int64_t RoutingRepairer::valueAt(NodeIndex list, std::uint32_t position) const {
  return routing_repairers::asValue(listView(list).tentativeElementAt(position));
}

bool RoutingRepairer::contains(NodeIndex list, std::int64_t value) const {
  // A negative position means that the value is absent from the tentative list.
  return listView(list).tentativePositionOf(value) >= 0;
}

// ---------------------------------------------------------------------------
// BppFitAlgorithm

template <class T>
std::int64_t BppFitAlgorithm<T>::choose(const Item& item, std::uint32_t rule) const {
  // Returns the index of an opened bin, or -1 when none can take the item. With 5, 3 and 8
  // remaining and a weight of 3, first fit gives bin 0, worst fit bin 2 (5 left) and best fit bin
  // 1 (0 left).
  std::int64_t chosen = -1;
  for (std::size_t b = 0; b < bins_.size(); ++b) {
    const T remaining = bins_[b].remaining;
    // Written as a negated comparison so that a NaN capacity or weight skips the bin too.
    if (!(remaining >= item.weight)) continue;
    const T left = remaining - item.weight;
    switch (rule) {
      case kFirstFit:
        return static_cast<std::int64_t>(b);
      case kWorstFit:
        // A bin the item would fill exactly is never taken.
        if (!(left > 0)) break;
        // The strict comparison keeps the earliest bin among equals, here and in the best-fit
        // case.
        if (chosen < 0 || left > bins_[static_cast<std::size_t>(chosen)].remaining - item.weight) {
          chosen = static_cast<std::int64_t>(b);
        }
        break;
      // Best fit, and also what an unknown rule number falls back to.
      default:
        if (chosen < 0 || left < bins_[static_cast<std::size_t>(chosen)].remaining - item.weight) {
          chosen = static_cast<std::int64_t>(b);
        }
        break;
    }
  }
  return chosen;
}

// Places the items in the given order and opens bins in the order of capacities, one more whenever
// no opened bin takes the item. Returns 0 once each item has a bin and 1 when a further bin would
// be needed but the capacities are used up.
template <class T>
std::uint32_t BppFitAlgorithm<T>::run(const std::vector<T>& capacities, const std::vector<Item>& items,
                                      std::uint32_t rule) {
  // The bins of the previous run are dropped here, so one object can serve many attempts; callers
  // must read bins() before the next run.
  bins_.clear();
  for (const Item& item : items) {
    std::int64_t b = choose(item, rule);
    if (b < 0) {
      if (bins_.size() >= capacities.size()) return 1;
      // The number of opened bins is also the index of the next capacity, so bin b has
      // capacities[b] from the start. Callers rely on this to lead a bin back to its list.
      bins_.push_back(Bin{capacities[bins_.size()], {}});
      b = static_cast<std::int64_t>(bins_.size() - 1);
    }
    Bin& bin = bins_[static_cast<std::size_t>(b)];
    bin.remaining -= item.weight;
    bin.items.push_back(item);
  }
  return 0;
}

// The bodies of choose and run stand in this source file, so other translation units can link only
// against the two weight types instantiated here.
template class BppFitAlgorithm<long long>;
template class BppFitAlgorithm<double>;

// ---------------------------------------------------------------------------
// PackingRepairer

bool PackingRepairer::isApplicable() const {
  // Packing weighs values and places them by distance without evaluating a dimension, hence the
  // second condition.
  return !routing_->collections().packingWeights().empty() && !routing_->dimensions().hasListEntries();
}

// Draws one weight function uniformly over the integer and the float records, numbered through
// with the integer ones first. With 2 integer and 3 float records, a draw of 3 means
// floatWeights[1].
bool PackingRepairer::repair(const DistanceFixedFields& /*distance*/, const CandidateLists& /*candidates*/) {
  const PackingWeightRecords& records = routing_->collections().packingWeights();
  const auto nbInt = static_cast<std::uint32_t>(records.intWeights.size());
  const auto total = nbInt + static_cast<std::uint32_t>(records.floatWeights.size());
  // Without records there is nothing to draw from, and the draw below needs a positive bound.
  if (total == 0) return false;
  const std::uint32_t f = structure_->random().below(total);
  if (f < nbInt) {
    const PackingWeights<long long>& w = *records.intWeights[f];
    return pack<long long>(w.weights, w.capacities, *w.function);
  }
  const PackingWeights<double>& w = *records.floatWeights[f - nbInt];
  return pack<double>(w.weights, w.capacities, *w.function);
}

// Tries to fit the removed values into fewer bins than there are touched lists, over kAttempts
// random orders and fitting rules. A bin starts from the full capacity of its list, so the touched
// lists are expected to be empty by now. A false return leaves the lists unedited, because editing
// starts only once a packing has been found.
template <class T>
bool PackingRepairer::pack(const std::vector<T>& weights, const std::vector<T>& capacities,
                           const PackingWeightFunction& f) {
  using Fit = BppFitAlgorithm<T>;
  RandomGenerator& rng = structure_->random();
  // Bins: the touched lists with their capacities.
  std::vector<std::pair<T, std::uint32_t>> binList;
  // A copy, because binList keeps indices into it while the lists are being edited.
  const std::vector<NodeIndex> touched = picker_->picked;
  T sum = 0;
  T smallest = 0;
  T largest = 0;
  for (std::uint32_t i = 0; i < touched.size(); ++i) {
    const NodeIndex list = touched[i];
    // A touched list outside the weight function has no capacity here, which ends the attempt. The
    // capacity index is the position of the list among f.collections, not its node number.
    if (!f.contains(list)) return false;
    const auto at = std::find(f.collections.begin(), f.collections.end(), list);
    const auto index = static_cast<std::size_t>(at - f.collections.begin());
    if (at == f.collections.end() || index >= capacities.size()) return false;
    const T c = capacities[index];
    sum += c;
    // The first list seeds both extremes; the zeros they start from would otherwise win as the
    // smallest capacity.
    smallest = i == 0 ? c : std::min(smallest, c);
    largest = i == 0 ? c : std::max(largest, c);
    binList.emplace_back(c, i);
  }
  std::vector<typename Fit::Item> items;
  T removed = 0;
  for (const std::int64_t v : removal_->recordValues) {
    const auto element = static_cast<std::uint32_t>(v);
    // A value beyond the weight table weighs nothing but still becomes an item, since it has to go
    // back into a list.
    const T w = element < weights.size() ? weights[element] : T{0};
    items.push_back(typename Fit::Item{element, w});
    removed += w;
  }
  // At least one list must stay unused, and leaving out the smallest gives the most room. With
  // capacities 10, 10 and 6, a removed weight of 21 exceeds 20, so no packing can succeed and the
  // attempts are spared.
  if (removed > sum - smallest) return false;
  // With equal capacities the order of the bins changes nothing in the fit, so shuffling them
  // would only use up random draws.
  const bool unequal = smallest != largest;
  std::vector<T> capacityOrder;
  for (const auto& bin : binList) capacityOrder.push_back(bin.first);
  constexpr std::uint32_t kRules[] = {Fit::kFirstFit, Fit::kWorstFit, Fit::kBestFit};
  Fit fit;
  for (std::uint32_t attempt = 0; attempt < kAttempts; ++attempt) {
    const std::size_t n = items.size();
    // A Fisher-Yates shuffle in place: position j receives one of the items j to n - 1. Writing
    // the condition as j + 1 < n avoids the unsigned wrap of n - 1 when there are no items.
    for (std::size_t j = 0; j + 1 < n; ++j) std::swap(items[j], items[j + rng.below(static_cast<std::uint32_t>(n - j))]);
    if (unequal) {
      const std::size_t m = binList.size();
      for (std::size_t j = 0; j + 1 < m; ++j) {
        std::swap(binList[j], binList[j + rng.below(static_cast<std::uint32_t>(m - j))]);
      }
      // Kept in step with binList: bin b of the fit is read back below as the list behind
      // binList[b].
      for (std::size_t j = 0; j < m; ++j) capacityOrder[j] = binList[j].first;
    }
    const std::uint32_t rule = kRules[rng.below(3)];
    // A fit that uses as many bins as there are touched lists gains nothing and is dropped like a
    // failed one. With 3 touched lists, at most 2 bins are accepted.
    if (fit.run(capacityOrder, items, rule) != 0 || fit.bins().size() >= touched.size()) continue;
    // Each opened bin goes to its list.
    const RoutingDistances& distances = routing_->distances();
    for (std::size_t b = 0; b < fit.bins().size(); ++b) {
      const NodeIndex list = touched[binList[b].second];
      std::vector<std::uint32_t> values;
      for (const auto& item : fit.bins()[b].items) values.push_back(item.element);
      // Without a distance the order inside the list has no cost to compare, so the whole bin goes
      // in at the front at once; otherwise its values pass one by one through the insertion
      // search.
      if (!distances.hasDistance(list)) {
        structure_->editor().insertValues(list, 0, values);
        continue;
      }
      ListBestInsertion insertion(*structure_, list, 0, ListBestInsertion::kNoLevelLimit, false);
      for (const std::uint32_t v : values) {
        insertion.prepare(v);
        BestInsertionState state(insertion, nullptr);
        insertion.evaluate(v, state);
      }
    }
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// TimedRouteView

std::uint32_t TimedRouteView::size() const {
  return static_cast<const NodeListVar&>(dag->handler(list)).tentativeLength();
}

std::int64_t TimedRouteView::valueAt(std::uint32_t position) const {
  return routing_repairers::asValue(static_cast<const NodeListVar&>(dag->handler(list)).tentativeElementAt(position));
}

double TimedRouteView::earliestServiceEnd(std::uint32_t position) const {
  // The cached end holds for each visit but the last one of a route with a home lateness. For that
  // one the end of service is rebuilt: with the previous visit ending at 10, a travel of 5, an
  // opening at 20 and a duration of 3, it is max(15, 20) + 3 = 23.
  const std::vector<double>& ends = cache->earliestEnds[index];
  const std::uint32_t n = size();
  const bool home = lateness->homeLatenessNode != DimensionElementFixedFields::kAbsent;
  if (!home || position + 1 != n) return ends[position];
  // The cache adds the return to the depot to the last visit: a value
  // inserted behind it starts from the end of its service instead.
  const TimeWindowsFixedFields& tw = *lateness->timeWindows;
  const ArrayDistancesFixedFields& dist = *tw.arrayDistances;
  const std::int64_t v = valueAt(position);
  const double arrival =
      position == 0 ? dist.startDistance(*dag, v) : ends[position - 1] + dist.travel(*dag, valueAt(position - 1), v);
  return route_times::maxOf(arrival, tw.earliestStart(*dag, v)) + tw.serviceDuration(*dag, v);
}

// Tells whether x fits at p by comparing its earliest start with its latest start, both drawn from
// the cached times of the two neighbours, so no visit further away is looked at. This holds only
// while the cache matches the tentative list.
bool TimedRouteView::canInsert(std::int64_t x, std::uint32_t p) const {
  const TimeWindowsFixedFields& tw = *lateness->timeWindows;
  const ArrayDistancesFixedFields& dist = *tw.arrayDistances;
  const std::uint32_t n = size();
  // With the previous visit ending at 10, a travel of 5 and an opening at 12, x starts at 15. If
  // the next visit must start by 30 and lies 6 away, x must end by 24 and, lasting 3, start by 21:
  // it fits.
  const double a = p > 0 ? earliestServiceEnd(p - 1) + dist.travel(*dag, valueAt(p - 1), x) : dist.startDistance(*dag, x);
  const double earliest = route_times::maxOf(a, tw.earliestStart(*dag, x));
  const double due = tw.latestEnd(*dag, x);
  double b = due;
  if (p < n) {
    b = cache->latestStarts[index][p] - dist.travel(*dag, x, valueAt(p));
  } else if (lateness->homeLatenessNode != DimensionElementFixedFields::kAbsent) {
    // Behind the last visit the limit is the return to the depot by the horizon. Without a home
    // lateness only the due time of x remains.
    b = route_times::minOf(lateness->horizon - dist.endDistance(*dag, x), due);
  }
  const double latest = route_times::minOf(b, due) - tw.serviceDuration(*dag, x);
  // An undefined time rejects the position outright, before the tolerance test gets to see a NaN.
  if (std::isnan(earliest) || std::isnan(latest)) return false;
  return earliest <= latest || approxEqual(earliest, latest, routing_repairers::kTolerance);
}

// Narrows the inclusive range [first, last] without reading travel times, which is valid only when
// travel times and durations are not negative. The result holds at least one position even if none
// is feasible, so canInsert must still test what is left.
std::pair<std::uint32_t, std::uint32_t> TimedRouteView::pruneRange(std::int64_t x, std::uint32_t first,
                                                                   std::uint32_t last) const {
  const TimeWindowsFixedFields& tw = *lateness->timeWindows;
  const std::uint32_t n = size();
  const std::vector<double>& starts = cache->latestStarts[index];
  // The earliest moment x can end wherever it stands. With an opening end of 8 and latest starts
  // 5, 7 and 12, positions 0 and 1 are dropped and first becomes 2.
  const double opening = tw.earliestStart(*dag, x) + tw.serviceDuration(*dag, x);
  // Before position `first`, x would end after the next visit's latest start.
  while (first < n && opening > starts[first]) ++first;
  // From `last` on, x would start after the previous visit's earliest end
  // and still have to end by its due time.
  const double due = tw.latestEnd(*dag, x);
  // With earliest ends 4, 9 and 15, a duration of 3 and a due time of 13, position 3 fails (18 >
  // 13) and position 2 stays (12), so last becomes 2.
  const double duration = tw.serviceDuration(*dag, x);
  while (last > first && earliestServiceEnd(last - 1) + duration > due) --last;
  return {first, last};
}

// An edit shifts the earliest ends from the position onwards and the latest starts from it
// backwards, so both tables need a refresh. Call it after the list has been edited, because the
// view reads the tentative content.
void TimedRouteView::update(RouteScheduleCache& writable, std::uint32_t position) const {
  writable.updateEarliestEnds(index, position);
  writable.updateLatestStarts(index, position);
}

// ---------------------------------------------------------------------------
// GreedyInsertWithBlinksRepairer: items and routes

std::uint32_t GreedyInsertWithBlinksRepairer::RepairItem::size() const noexcept {
  // A group is placed as a whole and counts as many values as it has members; a value without a
  // group is an item of size 1.
  return group != nullptr ? static_cast<std::uint32_t>(group->values.size()) : 1;
}

std::int64_t GreedyInsertWithBlinksRepairer::RepairItem::valueAt(std::uint32_t k) const noexcept {
  return group != nullptr ? std::int64_t{group->values[k]} : value;
}

bool GreedyInsertWithBlinksRepairer::RepairItem::ordered() const noexcept {
  return group != nullptr && group->ordered;
}

GreedyInsertWithBlinksRepairer::GreedyInsertWithBlinksRepairer(ListMoveStructure& structure,
                                                               const BlinkSettings& settings)
    : RoutingRepairer(structure), settings_(settings) {
  // A rate of 0 would make the countdowns wrap below zero to 4294967295 at the first evaluation,
  // so both rates are raised to at least 1.
  settings_.costComputationRate = std::max<std::uint32_t>(1, settings_.costComputationRate);
  settings_.dimensionComputationRate = std::max<std::uint32_t>(1, settings_.dimensionComputationRate);
  resetEvaluations();
}

bool GreedyInsertWithBlinksRepairer::isApplicable() const { return !routing_->distances().distances().empty(); }

// Called once for each item by repair, so an item starts with a full budget; the countdowns to the
// next pulse restart as well.
void GreedyInsertWithBlinksRepairer::resetEvaluations() noexcept {
  costEvaluations_ = 0;
  dimensionEvaluations_ = 0;
  costUntilPulse_ = settings_.costComputationRate;
  dimensionsUntilPulse_ = settings_.dimensionComputationRate;
}

// The pulses fall on the multiples of the rates: each count runs down to the
// next one instead of dividing.
void GreedyInsertWithBlinksRepairer::countCostEvaluation() {
  // With a rate of 100, the pulses fall on evaluations 100, 200 and so on. The pulsar may be null,
  // and the countdown then runs without effect.
  ++costEvaluations_;
  if (--costUntilPulse_ != 0) return;
  costUntilPulse_ = settings_.costComputationRate;
  if (pulsar_ != nullptr) pulsar_->pulse();
}

void GreedyInsertWithBlinksRepairer::countDimensionEvaluation() {
  ++dimensionEvaluations_;
  if (--dimensionsUntilPulse_ != 0) return;
  dimensionsUntilPulse_ = settings_.dimensionComputationRate;
  if (pulsar_ != nullptr) pulsar_->pulse();
}

bool GreedyInsertWithBlinksRepairer::budgetExhausted(std::uint32_t k) const noexcept {
  // Both limits grow with the item: with a cost limit of 50, a group of 3 may use 150 evaluations.
  // Under shared time windows the dimension limit is dropped, as those tests read cached times
  // instead of evaluating dimensions.
  return costEvaluations_ >= k * settings_.costLimit ||
         (!sharedTimeWindows_ && dimensionEvaluations_ >= k * settings_.latenessLimit);
}

// Valid only for timed routes, whose cache entry detectTimeWindows has checked. The view borrows
// its pointers and sees the cache as constant, which is why update takes the writable cache
// separately.
TimedRouteView GreedyInsertWithBlinksRepairer::timedView(const RepairRoute& route) const {
  const RouteScheduleCache& cache = structure_->scheduleCache();
  return TimedRouteView{&structure_->dag(), &cache, cache.latenessOfList[route.cacheIndex], route.list,
                        route.cacheIndex};
}

bool GreedyInsertWithBlinksRepairer::sameTimeWindows(NodeIndex a, NodeIndex b) const {
  const RoutingDimensions& registry = routing_->dimensions();
  const LatenessFixedFields* first = registry.uniqueLatenessOfList(a);
  const LatenessFixedFields* second = registry.uniqueLatenessOfList(b);
  // Compares the identity of the time windows, not their content: two equal copies count as
  // different. A list without a unique lateness matches nothing, not even itself.
  return first != nullptr && second != nullptr && first->timeWindows != nullptr &&
         first->timeWindows == second->timeWindows;
}

// Decides whether feasibility can be read from the schedule cache and whether positions can be
// pruned. Each early return leaves both flags false, which selects the general dimension test. It
// must run once the picked lists are complete and before addRoute, which copies the flag into the
// route.
void GreedyInsertWithBlinksRepairer::detectTimeWindows() {
  sharedTimeWindows_ = false;
  nonNegativeTimes_ = false;
  const std::vector<NodeIndex>& picked = picker_->picked;
  if (picked.empty()) return;
  const RoutingDimensions& registry = routing_->dimensions();
  const LatenessFixedFields* lateness = registry.uniqueLatenessOfList(picked.front());
  if (lateness == nullptr || lateness->timeWindows == nullptr || lateness->timeWindows->arrayDistances == nullptr) return;
  // The schedule cache knows the lateness of every list decision.
  const RouteScheduleCache& cache = structure_->scheduleCache();
  const NodeCategory& lists = structure_->dag().kernel().category(KernelCategory::ListDecisions);
  for (const NodeIndex list : picked) {
    if (!sameTimeWindows(picked.front(), list)) return;
    const std::uint32_t index = lists.indexOf(list);
    // One list without a cached lateness is enough to give up the shared mode, since its view
    // would hold a null lateness.
    if (index >= cache.latenessOfList.size() || cache.latenessOfList[index] == nullptr) return;
  }
  sharedTimeWindows_ = true;
  const TimeWindowsFixedFields& tw = *lateness->timeWindows;
  const KernelDag& kernel = structure_->dag().kernel();
  const auto nonNegative = [&kernel](NodeIndex node) {
    return node < kernel.minBound.size() && kernel.minBound[node] >= 0;
  };
  const NodeIndex matrix = tw.arrayDistances->matrix;
  // Pruning relies on times that do not decrease along a route, so the matrix, the service
  // durations and the constant duration must all have a lower bound of at least 0. An absent
  // duration array is no obstacle, an absent matrix is.
  nonNegativeTimes_ = matrix != DimensionElementFixedFields::kAbsent && nonNegative(matrix) &&
                      (tw.durationArray == DimensionElementFixedFields::kAbsent || nonNegative(tw.durationArray)) &&
                      tw.constantDuration >= 0;
}

namespace routing_repairers {

// The uniform draw u of a generator state is q / 2147483647 with q the
// state scaled to [0, 2147483647). u < kBlinkRate exactly when q is below
// the smallest q whose quotient reaches the rate (the quotient grows with
// q), which this finds with the very same division.
std::uint64_t blinkThreshold() noexcept {
  constexpr double kScale = 2147483647.0;
  // The truncated product is a first guess that rounding may put slightly off; the two loops then
  // step down and up to the exact boundary.
  auto q = static_cast<std::uint64_t>(GreedyInsertWithBlinksRepairer::kBlinkRate * kScale);
  while (q > 0 && static_cast<double>(q - 1) / kScale >= GreedyInsertWithBlinksRepairer::kBlinkRate) --q;
  while (static_cast<double>(q) / kScale < GreedyInsertWithBlinksRepairer::kBlinkRate) ++q;
  return q;
}

// Computed once at start-up, so a blink costs a multiplication, a shift and an integer comparison
// in place of a division.
const std::uint64_t kBlinkThreshold = blinkThreshold();

}  // namespace routing_repairers

bool GreedyInsertWithBlinksRepairer::blinks(std::uint32_t state) noexcept {
  // The 64-bit product cannot overflow, and the shift divides by 2^32. A state of 2147483648, half
  // the range, scales to 1073741823.
  return ((std::uint64_t{state} * 2147483647u) >> 32) < routing_repairers::kBlinkThreshold;
}

// Uses one draw of the shared generator per tested position, so adding or skipping a test changes
// the random sequence of everything that follows.
bool GreedyInsertWithBlinksRepairer::blink() { return blinks(structure_->random().next()); }

// Appends a route whose index is its place in routes_. The rest of the class refers to routes by
// this index, because the push at the end may move the elements and invalidate references.
void GreedyInsertWithBlinksRepairer::addRoute(NodeIndex list) {
  RepairRoute route;
  route.list = list;
  route.index = static_cast<std::uint32_t>(routes_.size());
  route.size = sizeOf(list);
  route.hasDimensions = !routing_->dimensions().dimensionsOf(list).empty();
  route.timed = sharedTimeWindows_;
  route.cacheIndex = structure_->dag().kernel().category(KernelCategory::ListDecisions).indexOf(list);
  // A list with committed content starts the checker from that content; one committed empty starts
  // from nothing, and then no recorded removal has to be taken back out of it.
  const int mode = listView(list).committedLength() > 0 ? CollectionPackingChecker::kStartCommitted
                                                        : CollectionPackingChecker::kStartEmpty;
  route.checker.reset(structure_->context(), list, mode);
  // The checker counts the committed content: the values the destroyer
  // took out of the list leave it again.
  for (std::uint32_t r = 0; r < removal_->recordCount(); ++r) {
    if (removal_->recordLists[r] == list && mode == CollectionPackingChecker::kStartCommitted) {
      route.checker.remove(static_cast<std::uint32_t>(removal_->recordValues[r]));
    }
  }
  if (route.timed) {
    // The destroyer changed the list since the cache last saw it.
    RouteScheduleCache& cache = structure_->scheduleCache();
    // A full refresh: the earliest ends from the front, the latest starts from the back. The trial
    // insertions later refresh from their own position and build on these values.
    cache.updateEarliestEnds(route.cacheIndex, 0);
    cache.updateLatestStarts(route.cacheIndex, static_cast<std::uint32_t>(route.size));
  }
  routeOrder_.push_back(route.index);
  routes_.push_back(std::move(route));
}

// Widens the touched lists by the routes that now hold near neighbours of the removed values, so
// that an item may move to a route the destroyer left alone. Without a family no owner can be
// looked up and nothing is added.
void GreedyInsertWithBlinksRepairer::addNeighbourRoutes() {
  if (family_ == nullptr) return;
  const KernelDag& kernel = structure_->dag().kernel();
  const std::span<const NodeIndex> members = kernel.childrenOf(familyNode_);
  const CollectionVarMoveStructure& context = structure_->context();
  for (const std::int64_t v : removal_->recordValues) {
    // Values outside the candidate table have no neighbours to read.
    if (v < 0 || static_cast<std::uint64_t>(v) >= candidateLists_->nbItems()) continue;
    NeighborCursor cursor(candidateLists_->outView(static_cast<std::uint64_t>(v), CandidateLists::kBoth), 0, v,
                          candidateLists_->limit());
    for (cursor.begin(); !cursor.done(); cursor.next()) {
      const std::uint64_t w = cursor.current().item;
      if (w >= family_->domainSize()) continue;
      const std::int32_t owner = family_->ownerOf(static_cast<std::uint32_t>(w));
      // A neighbour without an owner is unassigned, for instance because it was removed itself,
      // and points to no route.
      if (owner < 0) continue;
      const NodeIndex g = members[static_cast<std::size_t>(owner)];
      if (!structure_->fixedFields().isList(g)) continue;
      // Closed lists must not be edited, and empty ones are left to findEmptyList.
      if (context.isClosedCollection(g) || sizeOf(g) == 0) continue;
      const std::vector<NodeIndex>& picked = picker_->picked;
      if (std::find(picked.begin(), picked.end(), g) == picked.end()) picker_->activate(g);
    }
  }
}

// Rebuilds the working state of one attempt, and its order matters: neighbour routes extend the
// picked lists, the time windows are judged over those lists, the routes copy the verdict, and the
// orderings offered depend on it. Nothing is inserted here.
void GreedyInsertWithBlinksRepairer::prepare() {
  routes_.clear();
  routeOrder_.clear();
  items_.clear();
  itemOrder_.clear();
  orderings_.clear();
  family_ = familyNode_ == kNoFamily
                ? nullptr
                : &static_cast<const NodeCollectionFamily&>(structure_->dag().handler(familyNode_));
  addNeighbourRoutes();

  // Items, in record order: a group once its members are all collected as
  // often as the value has records.
  const CollectionVarFixedFields& fields = structure_->fixedFields();
  // The groups are looked up through the first picked list, which stands for the others.
  const NodeIndex first = picker_->picked.empty() ? 0 : picker_->picked.front();
  std::vector<std::uint32_t> collected(removal_->recordsByValue.size() + 1, 0);
  const auto collectedCount = [&](std::int64_t v) -> std::uint32_t {
    return v >= 0 && static_cast<std::size_t>(v) < collected.size() ? collected[static_cast<std::size_t>(v)] : 0;
  };
  const auto collect = [&](std::int64_t v) {
    if (v < 0) return;
    if (static_cast<std::size_t>(v) >= collected.size()) collected.resize(static_cast<std::size_t>(v) + 1, 0);
    ++collected[static_cast<std::size_t>(v)];
  };
  // A value recorded in two routes gives two items: its count is 2, and the collected counts 0 and
  // 1 both stay below it. For a group {3, 4} with one record each, the record of 3 creates the
  // item and collects both members, so the record of 4 creates none.
  for (std::uint32_t r = 0; r < removal_->recordCount(); ++r) {
    const std::int64_t v = removal_->recordValues[r];
    const std::uint32_t count = removal_->recordCountOf(v);
    const ValueGroup* group = picker_->picked.empty() ? nullptr : fields.valueGroupOf(static_cast<std::uint32_t>(v), first);
    RepairItem item;
    item.value = v;
    item.group = group;
    bool create = false;
    if (group != nullptr) {
      // One member still short of the count is enough to create the group again; all its members
      // are then collected together, since the group is placed as a whole.
      for (const std::uint32_t member : group->values) create = create || collectedCount(member) < count;
      if (create) {
        for (const std::uint32_t member : group->values) collect(member);
      }
    } else if (collectedCount(v) < count) {
      create = true;
      collect(v);
    }
    if (!create) continue;
    const auto& records = removal_->recordsByValue[static_cast<std::size_t>(v)];
    // The state selects the record whose list counts as the origin, clamped at both ends to an
    // existing record. The origin serves the time-window ordering further down, not the placement.
    const auto state = static_cast<std::size_t>(std::max(0, removal_->valueState[static_cast<std::size_t>(v)]));
    item.originList = removal_->recordLists[records[std::min(state, records.size() - 1)]];
    itemOrder_.push_back(static_cast<std::uint32_t>(items_.size()));
    items_.push_back(item);
  }

  detectTimeWindows();

  // Candidate routes: the touched lists that hold values, none too long.
  for (const NodeIndex list : picker_->picked) {
    const std::uint32_t size = sizeOf(list);
    if (size >= 1 && size <= settings_.routeSizeLimit) addRoute(list);
  }

  // Orderings.
  RandomGenerator& rng = structure_->random();
  Dag& dag = structure_->dag();
  const DistanceFixedFields* distance = distance_;
  const auto sortBy = [](std::vector<std::uint32_t>& order, const std::vector<double>& keys, bool decreasing) {
    sortRepairOrder(order, keys, decreasing);
  };
  // The key of an item is its distance from the route end, the largest or the smallest over a
  // group. A NaN distance loses each comparison and leaves the key alone; an item with nothing but
  // NaN keeps its infinity and goes last in both orderings.
  const auto distanceKeys = [this, &dag, distance](bool largest) {
    std::vector<double> keys;
    for (const RepairItem& item : items_) {
      double key = largest ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
      for (std::uint32_t k = 0; k < item.size(); ++k) {
        const double d = distance->distance(dag, kRouteEnd, item.valueAt(k));
        key = largest ? std::max(key, d) : std::min(key, d);
      }
      keys.push_back(key);
    }
    return keys;
  };
  // The orderings are a shuffle, farthest first, nearest first and, where the data allows,
  // heaviest first and least slack first. They capture this object and references to the generator
  // and the records, so they are rebuilt for each attempt.
  orderings_.emplace_back([&rng](std::vector<std::uint32_t>& order) { rng.shuffle(order); });
  orderings_.emplace_back(
      [sortBy, distanceKeys](std::vector<std::uint32_t>& order) { sortBy(order, distanceKeys(true), true); });
  orderings_.emplace_back(
      [sortBy, distanceKeys](std::vector<std::uint32_t>& order) { sortBy(order, distanceKeys(false), false); });
  const PackingWeightRecords& records = fields.packingWeights();
  if (!records.empty()) {
    orderings_.emplace_back([this, &rng, &records, sortBy](std::vector<std::uint32_t>& order) {
      const auto nbInt = static_cast<std::uint32_t>(records.intWeights.size());
      const auto total = nbInt + static_cast<std::uint32_t>(records.floatWeights.size());
      // A drawn weight function is usable only if it covers all the picked lists. After five draws
      // without success the order falls back to a shuffle.
      for (int drawCount = 0; drawCount < 5; ++drawCount) {
        const std::uint32_t f = rng.below(total);
        const PackingWeightFunction* function =
            f < nbInt ? records.intWeights[f]->function : records.floatWeights[f - nbInt]->function;
        bool covers = true;
        for (const NodeIndex list : picker_->picked) covers = covers && function->contains(list);
        if (!covers) continue;
        std::vector<double> keys;
        for (const RepairItem& item : items_) {
          double key = -9223372036854775808.0;
          for (std::uint32_t k = 0; k < item.size(); ++k) {
            const auto v = static_cast<std::size_t>(item.valueAt(k));
            double w = 0.0;
            if (f < nbInt) {
              const auto& weights = records.intWeights[f]->weights;
              w = v < weights.size() ? static_cast<double>(weights[v]) : 0.0;
            } else {
              const auto& weights = records.floatWeights[f - nbInt]->weights;
              w = v < weights.size() ? weights[v] : 0.0;
            }
            // The heaviest member stands for the group; the first one replaces the starting key.
            key = k == 0 ? w : std::max(key, w);
          }
          keys.push_back(key);
        }
        sortBy(order, keys, true);
        return;
      }
      rng.shuffle(order);
    });
  }
  if (sharedTimeWindows_) {
    orderings_.emplace_back([this, sortBy, &dag](std::vector<std::uint32_t>& order) {
      const RoutingDimensions& registry = routing_->dimensions();
      // Cannot be null here: this ordering is offered only under shared time windows, which
      // detectTimeWindows grants only if the first picked list has a lateness.
      const LatenessFixedFields* common = registry.uniqueLatenessOfList(picker_->picked.front());
      std::vector<double> keys;
      for (const RepairItem& item : items_) {
        const LatenessFixedFields* own = registry.uniqueLatenessOfList(item.originList);
        const TimeWindowsFixedFields& tw = *(own != nullptr && own->timeWindows != nullptr ? own : common)->timeWindows;
        double key = -9223372036854775808.0;
        for (std::uint32_t k = 0; k < item.size(); ++k) {
          const std::int64_t v = item.valueAt(k);
          // The slack is the freedom to shift the start: a due time of 50, a duration of 10 and an
          // opening at 20 leave 20. Items with little slack go first, while the routes still have
          // room; a group counts with its most flexible member.
          const double slack = tw.latestEnd(dag, v) - tw.serviceDuration(dag, v) - tw.earliestStart(dag, v);
          key = k == 0 ? slack : std::max(key, slack);
        }
        keys.push_back(key);
      }
      sortBy(order, keys, false);
    });
  }
}

std::int64_t GreedyInsertWithBlinksRepairer::findEmptyList() const {
  // The first route serves below as the reference for the time windows, so there must be one.
  if (routes_.empty() || family_ == nullptr) return -1;
  const CollectionVarMoveStructure& context = structure_->context();
  // An explicit order of the family decides which empty list is opened first; without one the
  // order of the children does.
  const std::vector<NodeIndex>* explicitOrder = context.familyOrder(familyNode_);
  const std::span<const NodeIndex> members =
      explicitOrder != nullptr ? std::span<const NodeIndex>(*explicitOrder) : structure_->dag().kernel().childrenOf(familyNode_);
  for (const NodeIndex list : members) {
    if (context.isClosedCollection(list)) continue;
    if (!structure_->fixedFields().isList(list)) continue;
    if (sizeOf(list) != 0) continue;
    // addRoute marks the list as timed whenever the windows are shared, so a list with other time
    // windows must not be opened.
    if (sharedTimeWindows_ && !sameTimeWindows(list, routes_.front().list)) continue;
    return list;
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Placement

void GreedyInsertWithBlinksRepairer::copyRoute(const RepairRoute& route) const {
  // Made on the first cost question, so routes that are never priced cost nothing. There is one
  // arc more than values: route {4, 9} has the arcs end to 4, 4 to 9 and 9 to end, and arcs[i]
  // leads into position i.
  const auto n = static_cast<std::uint32_t>(route.size);
  route.values.resize(n);
  for (std::uint32_t i = 0; i < n; ++i) route.values[i] = valueAt(route.list, i);
  route.arcs.resize(std::size_t{n} + 1);
  for (std::uint32_t i = 0; i <= n; ++i) {
    const std::int64_t prev = i > 0 ? route.values[i - 1] : kRouteEnd;
    const std::int64_t next = i < n ? route.values[i] : kRouteEnd;
    route.arcs[i] = reader_(prev, next);
  }
  route.copied = true;
}

double GreedyInsertWithBlinksRepairer::insertionCost(const RepairRoute& route, std::int64_t x,
                                                     std::uint32_t p) const {
  // The cost is the detour through x: with 4 to reach it, 5 to leave it and a replaced arc of 7,
  // the result is 2. The copy must match the tentative list, which insert and remove take care of.
  if (!route.copied) copyRoute(route);
  const auto n = static_cast<std::uint32_t>(route.size);
  const std::int64_t prev = p > 0 ? route.values[p - 1] : kRouteEnd;
  const std::int64_t next = p < n ? route.values[p] : kRouteEnd;
  return reader_(prev, x) + reader_(x, next) - route.arcs[p];
}

bool GreedyInsertWithBlinksRepairer::canInsert(RepairRoute& route, std::int64_t x, std::uint32_t p) {
  // A list holds a value at most once, so a route that already has x is refused before the
  // costlier tests.
  if (contains(route.list, x)) return false;
  if (!route.hasDimensions || route.size == 0) return true;
  if (route.timed) {
    ++timedTests_;
    return timedView(route).canInsert(x, p);
  }
  const RoutingDimensions& registry = routing_->dimensions();
  const std::span<DimensionFixedFields* const> dimensions = registry.dimensionsOf(route.list);
  const bool anyActive =
      std::any_of(dimensions.begin(), dimensions.end(), [](const DimensionFixedFields* d) { return !d->isInactive(); });
  if (!anyActive) return true;
  // The general test edits the list, sums the violations of the active dimensions and takes x out
  // again. It bypasses insert and remove, as the copy, the checker and the size need not follow
  // such a short-lived change.
  structure_->editor().insertValue(route.list, p, static_cast<std::uint32_t>(x));
  double violations = 0.0;
  for (const DimensionFixedFields* d : dimensions) {
    if (d->isInactive()) continue;
    violations += d->evaluateCurrent(structure_->dag(), route.list, registry).violations;
  }
  structure_->editor().removeSegment(route.list, p, 1);
  // A NaN sum fails this comparison and so rejects the position.
  return std::fabs(violations) < routing_repairers::kTolerance;
}

// Keeps the copied values and arcs, the list, the packing checker, the size and the schedule in
// step. Whoever edits a route beside this method and remove must restore it before either runs
// again.
void GreedyInsertWithBlinksRepairer::insert(RepairRoute& route, std::int64_t x, std::uint32_t p) {
  if (route.copied) {
    const auto n = static_cast<std::uint32_t>(route.size);
    const std::int64_t prev = p > 0 ? route.values[p - 1] : kRouteEnd;
    const std::int64_t next = p < n ? route.values[p] : kRouteEnd;
    // The arc into p is split in two: inserting 6 at position 1 of {4, 9} replaces the arc 4 to 9
    // by 4 to 6 and 6 to 9. Both neighbours were read before the copy changes.
    route.arcs[p] = reader_(prev, x);
    route.arcs.insert(route.arcs.begin() + p + 1, reader_(x, next));
    route.values.insert(route.values.begin() + p, x);
  }
  structure_->editor().insertValue(route.list, p, static_cast<std::uint32_t>(x));
  route.checker.add(static_cast<std::uint32_t>(x));
  ++route.size;
  // Comes after the list edit, because the refreshed times are computed from the new content.
  if (route.timed) timedView(route).update(structure_->scheduleCache(), p);
}

// The exact inverse of insert; x must be the value standing at p. Undoing several insertions has
// to run in reverse order, as each position refers to the route as it was at that insertion.
void GreedyInsertWithBlinksRepairer::remove(RepairRoute& route, std::int64_t x, std::uint32_t p) {
  if (route.copied) {
    route.values.erase(route.values.begin() + p);
    route.arcs.erase(route.arcs.begin() + p + 1);
    // The value is already erased, so position p now holds its former successor and the two arcs
    // merge into one.
    const std::int64_t prev = p > 0 ? route.values[p - 1] : kRouteEnd;
    const std::int64_t next = p < route.values.size() ? route.values[p] : kRouteEnd;
    route.arcs[p] = reader_(prev, next);
  }
  structure_->editor().removeSegment(route.list, p, 1);
  route.checker.remove(static_cast<std::uint32_t>(x));
  --route.size;
  if (route.timed) timedView(route).update(structure_->scheduleCache(), p);
}

std::pair<std::uint32_t, std::uint32_t> GreedyInsertWithBlinksRepairer::positionRange(const RepairRoute& route,
                                                                                      const RepairItem& item,
                                                                                      std::int64_t x,
                                                                                      std::int64_t h) {
  const auto n = static_cast<std::uint32_t>(route.size);
  // Members of an ordered group must stand behind their predecessor: with the previous one at
  // position 2, the search starts at 3. The range is inclusive, and n means behind the last visit.
  const std::uint32_t first = std::min(item.ordered() && h >= 0 ? static_cast<std::uint32_t>(h + 1) : 0, n);
  if (!nonNegativeTimes_ || !route.timed || n == 0) return {first, n};
  const std::pair<std::uint32_t, std::uint32_t> range = timedView(route).pruneRange(x, first, n);
  prunedPositions_ += (range.first - first) + (n - range.second);
  return range;
}

// Tries the positions of the item's values depth first and records the cheapest complete placement
// in result. Returns false only when the budget runs out, which ends the search on all levels; the
// route is back in its former state either way.
bool GreedyInsertWithBlinksRepairer::placeExhaustive(RepairRoute& route, const RepairItem& item, double cost,
                                                     std::vector<std::uint32_t>& partial, PlacementResult& result) {
  const auto depth = static_cast<std::uint32_t>(partial.size());
  // Reaching the full depth means an improvement, because the cost test before the last step has
  // already compared this total with the best one.
  if (depth == item.size()) {
    result.cost = cost;
    result.groupSize = item.size();
    result.route = route.index;
    result.positions = partial;
    return true;
  }
  const std::int64_t x = item.valueAt(depth);
  const std::int64_t h = depth > 0 ? std::int64_t{partial.back()} : -1;
  const auto [first, last] = positionRange(route, item, x, h);
  const std::uint32_t m = last - first;
  // A random start rotates the scan, so that a budget running out early does not favour the front
  // of the route. With first 2, last 5 and start 4, the positions are 4, 5, 2 and 3.
  const std::uint32_t start = first < last ? first + structure_->random().below(m + 1) : first;
  const std::uint32_t k = item.size();
  // The positions start, start + 1, ..., last, first, ..., start - 1.
  std::uint32_t p = start;
  for (std::uint32_t i = 0; i <= m; ++i, p = p == last ? first : p + 1) {
    if (budgetExhausted(k)) return false;
    if (blink()) continue;
    countCostEvaluation();
    const double d = insertionCost(route, x, p);
    // A partial cost that does not clearly beat the best placement cuts the whole branch. The best
    // cost carries over from the routes searched before, so the cut sharpens as the search goes
    // on.
    if (result.complete() && (!(cost + d < result.cost) || approxEqual(cost + d, result.cost, routing_repairers::kTolerance))) {
      continue;
    }
    if (!sharedTimeWindows_) countDimensionEvaluation();
    if (!canInsert(route, x, p)) continue;
    // A feasible position is counted here and once more after the recursion, so feasible branches
    // use up the dimension budget faster. Under shared time windows these counts only drive the
    // pulses.
    countDimensionEvaluation();
    partial.push_back(p);
    const bool lastValue = depth + 1 == item.size();
    // The last value needs no real insertion, since nothing is placed after it. Earlier ones do,
    // because the positions and costs of the next member refer to the route that contains them.
    if (!lastValue) insert(route, x, p);
    const bool goOn = placeExhaustive(route, item, cost + d, partial, result);
    // Runs before the result of the recursion is looked at, so the route is restored even when the
    // budget has run out.
    if (!lastValue) remove(route, x, p);
    partial.pop_back();
    countDimensionEvaluation();
    if (!goOn) return false;
  }
  return true;
}

// Settles the members one after the other and does not come back to an earlier choice, which keeps
// large groups affordable. The members stay in the route only during the search, and each way out
// takes them back.
void GreedyInsertWithBlinksRepairer::placeSequential(RepairRoute& route, const RepairItem& item,
                                                     PlacementResult& result) {
  double c = 0.0;
  std::vector<std::uint32_t> positions;
  std::vector<std::int64_t> inserted;
  const auto undo = [&]() {
    // Last in, first out: a recorded position is valid only while the members inserted before it
    // are in place.
    for (std::size_t k = inserted.size(); k > 0; --k) remove(route, inserted[k - 1], positions[k - 1]);
  };
  for (std::uint32_t k = 0; k < item.size(); ++k) {
    const std::int64_t x = item.valueAt(k);
    const std::int64_t h = k > 0 ? std::int64_t{positions.back()} : -1;
    const auto [first, last] = positionRange(route, item, x, h);
    const std::uint32_t m = last - first;
    const std::uint32_t start = first < last ? first + structure_->random().below(m + 1) : first;
    countCostEvaluation();
    std::uint32_t best = start;
    double bestCost = insertionCost(route, x, start);
    const std::uint32_t size = item.size();
    // The positions start, start + 1, ..., last, first, ..., start - 1.
    std::uint32_t p = start;
    for (std::uint32_t i = 0; i <= m; ++i, p = p == last ? first : p + 1) {
      if (budgetExhausted(size)) {
        undo();
        return;
      }
      if (blink()) continue;
      countCostEvaluation();
      const double d = insertionCost(route, x, p);
      const bool promising = !result.complete() ||
                             (c + d < result.cost && !approxEqual(c + d, result.cost, routing_repairers::kTolerance));
      if (!promising) continue;
      if (!sharedTimeWindows_) countDimensionEvaluation();
      if (canInsert(route, x, p)) {
        if (d < bestCost) {
          best = p;
          bestCost = d;
        }
        countDimensionEvaluation();
      }
    }
    // Inserting a value the route already holds would put it there twice, so the route is given up
    // for this item.
    if (contains(route.list, x)) {
      undo();
      return;
    }
    c += bestCost;
    positions.push_back(best);
    inserted.push_back(x);
    insert(route, x, best);
  }
  // Replaces the best placement of the other routes only when clearly cheaper, so near ties keep
  // the earlier route.
  if (!result.complete() || (c < result.cost && !approxEqual(c, result.cost, routing_repairers::kTolerance))) {
    result.cost = c;
    result.groupSize = item.size();
    result.route = route.index;
    result.positions = positions;
  }
  undo();
}

// Places the items one by one, each at its cheapest placement found or in an empty list. Returns
// false as soon as an item finds neither; the items placed before it then stay in their lists.
bool GreedyInsertWithBlinksRepairer::repair(const DistanceFixedFields& distance, const CandidateLists& candidates) {
  // The arguments replace what setAttempt stored; prepare already reads both, so they must be set
  // first.
  distance_ = &distance;
  candidateLists_ = &candidates;
  reader_ = DistanceReader(distance, structure_->dag());
  prepare();
  RandomGenerator& rng = structure_->random();
  const auto nbOrderings = static_cast<std::uint32_t>(orderings_.size());
  orderings_[rng.below(nbOrderings)](itemOrder_);
  for (const std::uint32_t itemIndex : itemOrder_) {
    const RepairItem item = items_[itemIndex];
    const std::uint32_t k = item.size();
    PlacementResult result;
    result.groupSize = k;
    resetEvaluations();
    // Shuffled for each item, so that the routes missed when the budget runs out vary. Lists
    // opened for earlier items take part as well.
    rng.shuffle(routeOrder_);
    for (const std::uint32_t r : routeOrder_) {
      if (budgetExhausted(k)) break;
      RepairRoute& route = routes_[r];
      if (route.size == 0 || contains(route.list, item.valueAt(0))) continue;
      // The packing test runs on the checker alone, with the whole group added and taken out again
      // while the list stays untouched. Members already in the route are left out, so that undoing
      // removes just what was added.
      std::vector<std::uint32_t> added;
      for (std::uint32_t j = 0; j < k; ++j) {
        const auto v = static_cast<std::uint32_t>(item.valueAt(j));
        if (contains(route.list, v)) continue;
        route.checker.add(v);
        added.push_back(v);
      }
      const bool fits = route.checker.size() <= route.checker.capacity() && !route.checker.isViolated();
      for (const std::uint32_t v : added) route.checker.remove(v);
      if (!fits) continue;
      // The exhaustive search grows with the power of the group size: 3 members in a route of 20
      // values have 21 x 22 x 23 = 10626 placements. Larger groups take the sequential way.
      if (k <= kMaxExhaustiveSize) {
        ++exhaustivePlacements_;
        std::vector<std::uint32_t> partial;
        placeExhaustive(route, item, 0.0, partial, result);
      } else {
        ++sequentialPlacements_;
        placeSequential(route, item, result);
      }
    }
    std::uint32_t target = result.route;
    std::vector<std::uint32_t> positions = result.positions;
    // Also reached when blinks or the budget kept the search from completing a placement, not just
    // when no route fits.
    if (!result.complete() || target == kNoRoute) {
      const std::int64_t empty = findEmptyList();
      if (empty < 0) return false;
      // May move the elements of routes_ and adds to routeOrder_, so it runs after the loop over
      // the routes, and the reference to the target is taken afterwards.
      addRoute(static_cast<NodeIndex>(empty));
      target = routes_.back().index;
      positions.clear();
      for (std::uint32_t j = 0; j < k; ++j) positions.push_back(j);
    }
    RepairRoute& route = routes_[target];
    // Replays the search in the same member order, as each position counts the members placed
    // before it. Positions {2, 2} thus put the second member directly in front of the first.
    for (std::uint32_t j = 0; j < k; ++j) insert(route, item.valueAt(j), positions[j]);
  }
  return true;
}

}  // namespace vorlan
