// Positions are read on the lists as they were before the attempt: the
// destroyers only record, and destroy edits every touched route once at the
// end. Values are the items 0 .. n - 1 of the target route's domain; -1
// stands for a route end in every distance lookup.
#include "localsearch/moves/routing/RoutingDestroyers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "localsearch/collections/editing/CollectionCandidatePicker.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/ValueGroups.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/collections/NodeCollectionFamily.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/lists/CandidateLists.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/routing/RoutingDimensions.h"
#include "localsearch/routing/RoutingDistances.h"
#include "localsearch/search/HeuristicPulsar.h"

namespace vorlan {

namespace routing_destroyers {

// A NaN read from a list becomes kRouteEnd, so the value reads further down can be handed to a
// distance lookup or tested with a plain sign check.
std::int64_t asValue(double x) {
  return std::isnan(x) ? kRouteEnd : static_cast<std::int64_t>(x);
}

}  // namespace routing_destroyers

// ---------------------------------------------------------------------------
// RemovalSet

void RemovalSet::reset(std::uint32_t n) {
  // recordLists and recordValues are parallel arrays with one entry per removal; recordsByValue
  // holds, for each value, the indices of its entries in them. The three must be emptied together,
  // or an index left in recordsByValue would point into the wrong removal.
  recordLists.clear();
  recordValues.clear();
  // The inner vectors are cleared one by one instead of being replaced, so they keep their storage
  // from one attempt to the next.
  for (auto& records : recordsByValue) records.clear();
  recordsByValue.resize(n);
  valueState.assign(n, 0);
}

// A value may have records in several routes, so the question is asked per route: value 4 removed
// from route A still counts as unremoved in route B. Values outside the table have no record.
bool RemovalSet::hasRecordIn(std::int64_t value, NodeIndex route) const noexcept {
  if (value < 0 || static_cast<std::uint64_t>(value) >= recordsByValue.size()) return false;
  for (const std::uint32_t r : recordsByValue[static_cast<std::size_t>(value)]) {
    if (recordLists[r] == route) return true;
  }
  return false;
}

// Free means not removed from any route in this attempt. It says nothing about whether a route
// holds the value, so callers still look up the holder. A value outside the table counts as free.
bool RemovalSet::isFree(std::int64_t value) const noexcept { return recordCountOf(value) == 0; }

std::uint32_t RemovalSet::recordCountOf(std::int64_t value) const noexcept {
  if (value < 0 || static_cast<std::uint64_t>(value) >= recordsByValue.size()) return 0;
  return static_cast<std::uint32_t>(recordsByValue[static_cast<std::size_t>(value)].size());
}

// ---------------------------------------------------------------------------
// TouchedRouteRecord

std::uint32_t TouchedRouteRecord::size() const noexcept { return view->tentativeLength(); }

std::int64_t TouchedRouteRecord::valueAt(std::uint32_t position) const noexcept {
  return routing_destroyers::asValue(view->tentativeElementAt(position));
}

// Evaluates the list in its present tentative state. The same call therefore gives the cost before
// the removals when made from touchRoute and the cost after them when made from costDecrease. A
// list without dimensions to evaluate costs 0.
double TouchedRouteRecord::cost() const {
  const RoutingDimensions& dimensions = structure->routing().dimensions();
  if (!dimensions.hasDimensionsToEvaluate(list)) return 0.0;
  return dimensions.evaluateList(structure->dag(), list, true, false);
}

// Walks left from the position over the recorded removals, since the list itself still contains
// them. With values 5 8 3 9 and position 1 recorded, previousKept(2) skips 8 and returns 5;
// previousKept(0) returns kRouteEnd.
std::int64_t TouchedRouteRecord::previousKept(std::uint32_t position) const {
  for (std::uint32_t p = position; p > 0; --p) {
    if (!removed(p - 1)) return valueAt(p - 1);
  }
  return kRouteEnd;
}

// The distance saved by taking out one more element, measured between its nearest kept neighbours
// on both sides. With values 5 8 3 9 and position 2 already recorded, removalSaving(1) moves q
// from 1 to 2, reads next = 9 and returns d(5,8) + d(8,9) - d(5,9). It needs the reader that
// touchRoute sets when a distance is known.
double TouchedRouteRecord::removalSaving(std::uint32_t position) const {
  const std::int64_t prev = previousKept(position);
  std::uint32_t q = position;
  const std::uint32_t n = size();
  while (q + 1 < n && removed(q + 1)) ++q;
  const std::int64_t next = q + 1 < n ? valueAt(q + 1) : kRouteEnd;
  const std::int64_t v = valueAt(position);
  return reader(prev, v) + reader(v, next) - reader(prev, next);
}

// ---------------------------------------------------------------------------
// RoutingDestroyer: shared steps

RoutingDestroyer::RoutingDestroyer(ListMoveStructure& structure)
    : structure_(&structure), picker_(&structure.context().picker()) {}

// With `families` set, the model must also have a collection constraint at the optimized priority;
// destroyers that find the holder of a value through routeHolding depend on such a family.
bool RoutingDestroyer::hasDistances(bool families) const {
  if (structure_->routing().distances().distances().empty()) return false;
  if (!families) return true;
  const Dag& dag = structure_->dag();
  return dag.kernel().aggregate(KernelAggregate::CollectionConstraints).countAt(dag.optimizedPriority()) > 0;
}

// Reads the front of the picked lists, so it requires a selectTarget that has picked one.
NodeIndex RoutingDestroyer::selectedRoute() const { return picker_->picked.front(); }

const NodeListVar& RoutingDestroyer::listView(NodeIndex list) const {
  // The cast is unchecked: the node must be a list decision. routeHolding tests isList before it
  // returns a holder for this reason.
  return static_cast<const NodeListVar&>(structure_->dag().handler(list));
}

std::uint32_t RoutingDestroyer::sizeOf(NodeIndex list) const { return listView(list).tentativeLength(); }

std::int64_t RoutingDestroyer::valueAt(NodeIndex list, std::uint32_t position) const {
  return routing_destroyers::asValue(listView(list).tentativeElementAt(position));
}

// Callers take a negative result to mean that the list does not hold the value.
std::int64_t RoutingDestroyer::positionOf(NodeIndex list, std::int64_t value) const {
  return listView(list).tentativePositionOf(value);
}

bool RoutingDestroyer::isActive(NodeIndex list) const {
  const std::vector<NodeIndex>& picked = picker_->picked;
  return std::find(picked.begin(), picked.end(), list) != picked.end();
}

// A draw from 0 to k - 1. For k of 0 or 1 it returns 0 without using the random generator, so a
// caller that turns the result into a position must rule out the empty case first.
std::uint32_t RoutingDestroyer::draw(std::uint64_t k) const {
  if (k < 2) return 0;
  const auto bounded = static_cast<std::uint32_t>(std::min<std::uint64_t>(k, std::numeric_limits<std::uint32_t>::max()));
  return structure_->context().random().below(bounded);
}

double RoutingDestroyer::uniform(double a, double b) const { return structure_->context().random().uniform(a, b); }

// Walks the neighbours from offset 0, where nextNeighbor begins at a random offset. The value is
// cast to unsigned, so callers first check that it lies in 0 .. nbItems - 1.
NeighborCursor RoutingDestroyer::cursorFromStart(std::int64_t value) const {
  return NeighborCursor(candidates_->outView(static_cast<std::uint64_t>(value), CandidateLists::kBoth), 0, value,
                        candidates_->limit());
}

// Being 0 without a family, it makes the walk of RandomNeighborsDestroyer end before its first
// step.
std::uint32_t RoutingDestroyer::familyValueCount() const noexcept {
  return family_ != nullptr ? family_->domainSize() : 0;
}

// The family stores the owner as an index among its children, which is translated here into the
// node of the list. The result is -1 without a family, for a value outside the domain, for a value
// without owner, and when the owner is a collection other than a list.
std::int64_t RoutingDestroyer::routeHolding(std::int64_t value) const {
  if (family_ == nullptr || value < 0 || static_cast<std::uint64_t>(value) >= family_->domainSize()) return -1;
  const std::int32_t owner = family_->ownerOf(static_cast<std::uint32_t>(value));
  if (owner < 0) return -1;
  const NodeIndex holder =
      structure_->dag().kernel().childrenOf(static_cast<NodeIndex>(familyNode_))[static_cast<std::size_t>(owner)];
  if (!structure_->fixedFields().isList(holder)) return -1;
  return holder;
}

// Picks the route to destroy and, when the model has collection constraints, the family that ties
// it to the other routes. True means that destroy can start: a route is picked and the constraints
// on its family hold in the committed state.
bool RoutingDestroyer::selectTarget(std::int32_t targeting) {
  familyNode_ = kNoFamily;
  family_ = nullptr;
  CollectionCandidatePicker& picker = *picker_;
  picker.reset();
  const Dag& dag = structure_->dag();
  const std::uint32_t families =
      dag.kernel().aggregate(KernelAggregate::CollectionConstraints).countAt(dag.optimizedPriority());
  if (families > 0) picker.linkage = 1;
  picker.targeted = targeting != 0;
  if (!picker.hasCandidateInGroup() || picker.picked.empty()) return false;
  // family_ stays null here: routeHolding then answers -1 for every value, and removeLinkedValues
  // looks for linked values in the selected route only.
  if (families == 0) return true;
  familyNode_ = picker.pickLinkingFamily(picker.picked.front());
  if (familyNode_ < 0) {
    // Any negative answer is normalised to kNoFamily, the value removeLinkedValues compares
    // against.
    familyNode_ = kNoFamily;
    return false;
  }
  family_ = &static_cast<const NodeCollectionFamily&>(dag.handler(static_cast<NodeIndex>(familyNode_)));
  const NodeCollectionFamily& f = *family_;
  // Each kind of parent constraint counts its own violations: a partition both uncovered and
  // over-covered elements, a disjoint only the over-covered, a cover only the uncovered. Two
  // unassigned elements give 2 under a partition and refuse the target, but 0 under a disjoint,
  // which accepts it.
  std::int64_t unsatisfied = 0;
  if (f.hasPartitionParent()) unsatisfied += f.committedUncovered() + f.committedOverCovered();
  if (f.hasDisjointParent()) unsatisfied += f.committedOverCovered();
  if (f.hasCoverParent()) unsatisfied += f.committedUncovered();
  return unsatisfied == 0;
}

// Runs in two stages: selectRemovals and removeLinkedValues record positions on the unedited
// lists, then each touched list is edited once. Editing earlier would shift the positions recorded
// after it. Needs a successful selectTarget. A false from the last line comes after the edits,
// which are not undone here.
bool RoutingDestroyer::destroy(HeuristicPulsar* pulsar, const DistanceFixedFields& distance,
                               const CandidateLists& candidates, RemovalSet& removal, std::uint32_t count) {
  distance_ = &distance;
  candidates_ = &candidates;
  removal.reset(structure_->fixedFields().valueCount(selectedRoute()));
  totalCost_ = 0.0;
  records_.clear();
  selectRemovals(pulsar, removal, count);
  removeLinkedValues(pulsar, removal);
  // totalCost_ is the sum of the dimension costs the touched routes had before any edit. If one of
  // them makes it nonzero, the attempt ends with the lists still unedited.
  if (totalCost_ != 0.0) return false;
  std::vector<std::uint32_t> positions;
  for (const TouchedRouteRecord& record : records_) {
    // A route can be touched without losing anything, for instance when WorstDestroyer merely
    // compared its elements; it needs no edit.
    if (record.removedPositions.empty()) continue;
    positions.assign(record.removedPositions.begin(), record.removedPositions.end());
    structure_->editor().updateList(record.list, positions);
  }
  // totalCost_ is 0 at this point, so d is minus the cost after the edits. A cost of 3 gives d =
  // -3 and a false result; a cost of 0, or one within kTolerance of it, is accepted.
  const double d = costDecrease();
  return d >= 0.0 || approxEqual(d, 0.0, kTolerance);
}

// Has its meaning only after the edits, because cost() reads the lists as they are now while
// totalCost_ was summed when the routes were touched.
double RoutingDestroyer::costDecrease() const {
  double after = 0.0;
  for (const TouchedRouteRecord& record : records_) after += record.cost();
  return totalCost_ - after;
}

std::int64_t RoutingDestroyer::recordIndexOf(NodeIndex route) const {
  for (std::size_t i = 0; i < records_.size(); ++i) {
    if (records_[i].list == route) return static_cast<std::int64_t>(i);
  }
  return -1;
}

// Gives the route its single record, creating it on first touch. It returns an index and not a
// reference, since a later touch may grow records_ and move its entries. Every route must be
// touched before the edits begin, as its cost before the removals is read here.
std::uint32_t RoutingDestroyer::touchRoute(HeuristicPulsar* pulsar, NodeIndex route) {
  const std::int64_t known = recordIndexOf(route);
  if (known >= 0) return static_cast<std::uint32_t>(known);
  if (pulsar != nullptr) pulsar->pulse();
  if (!isActive(route)) picker_->activate(route);
  TouchedRouteRecord record;
  record.list = route;
  record.view = &listView(route);
  record.structure = structure_;
  record.distance = distance_;
  if (distance_ != nullptr) record.reader = DistanceReader(*distance_, structure_->dag());
  records_.push_back(std::move(record));
  totalCost_ += records_.back().cost();
  return static_cast<std::uint32_t>(records_.size() - 1);
}

// Records one removal without editing the list. The entry goes into the route's set of positions
// and into the three tables of the RemovalSet, which the destroyers use to count removals and to
// skip elements already taken.
void RoutingDestroyer::removeAt(RemovalSet& removal, std::uint32_t record, std::uint32_t position) {
  TouchedRouteRecord& route = records_[record];
  const std::int64_t v = position < route.size() ? route.valueAt(position) : 0;
  const std::int64_t value = v < 0 ? 0 : v;
  // A position already recorded is ignored, so overlapping removals do not produce a second record
  // or inflate recordCount.
  if (!route.removedPositions.insert(position).second) return;
  // The new record's index is the size before the push; recordLists and recordValues must
  // therefore grow together below.
  const auto index = static_cast<std::uint32_t>(removal.recordValues.size());
  // The tables were sized by the domain of the selected route; a larger value coming from another
  // route extends them.
  if (static_cast<std::uint64_t>(value) >= removal.recordsByValue.size()) {
    removal.recordsByValue.resize(static_cast<std::size_t>(value) + 1);
    removal.valueState.resize(static_cast<std::size_t>(value) + 1, 0);
  }
  removal.recordsByValue[static_cast<std::size_t>(value)].push_back(index);
  removal.recordLists.push_back(route.list);
  removal.recordValues.push_back(value);
  // The state is reset only by the first record of a value. A further record of it, from another
  // route, leaves the state as it stands.
  if (removal.recordsByValue[static_cast<std::size_t>(value)].size() == 1) {
    removal.valueState[static_cast<std::size_t>(value)] = 0;
  }
}

// Positions may be taken in rising order because nothing shifts while removals are merely
// recorded.
void RoutingDestroyer::removeRoute(RemovalSet& removal, std::uint32_t record) {
  const std::uint32_t n = records_[record].size();
  for (std::uint32_t p = 0; p < n; ++p) removeAt(removal, record, p);
}

// Extends the removals so that values of one group leave together. If 4 and 7 form a group and 4
// was removed, 7 is located in the route holding it and removed there too. Must run after
// selectRemovals and before the lists are edited.
void RoutingDestroyer::removeLinkedValues(HeuristicPulsar* pulsar, RemovalSet& removal) {
  const CollectionVarFixedFields& fields = structure_->fixedFields();
  const NodeIndex selected = selectedRoute();
  std::unordered_set<std::int64_t> seen;
  // recordCount is read again on each pass because removeAt appends to the records being walked.
  // Values added here are thus examined in turn, and their own groups are followed as well.
  for (std::uint32_t i = 0; i < removal.recordCount(); ++i) {
    const std::int64_t v = removal.recordValues[i];
    // Groups are looked up as seen from the selected route, also for values removed from another
    // one.
    const ValueGroup* group = fields.valueGroupOf(static_cast<std::uint32_t>(v), selected);
    if (group == nullptr) continue;
    for (const std::uint32_t member : group->values) {
      const std::int64_t w = member;
      if (seen.count(w) != 0) continue;
      NodeIndex route = selected;
      if (familyNode_ == kNoFamily) {
        if (removal.hasRecordIn(w, route)) continue;
      } else {
        const std::int64_t holder = routeHolding(w);
        if (holder < 0) continue;
        route = static_cast<NodeIndex>(holder);
        if (removal.hasRecordIn(w, route)) continue;
      }
      const std::int64_t p = positionOf(route, w);
      if (p < 0) continue;
      const std::uint32_t record = touchRoute(pulsar, route);
      removeAt(removal, record, static_cast<std::uint32_t>(p));
      seen.insert(w);
    }
  }
}

// ---------------------------------------------------------------------------
// The destroyers

std::uint32_t IntervalDestroyer::maxRemovals() const { return sizeOf(selectedRoute()); }

// Removes one run of consecutive elements. Minimum and maximum length are both m, which fixes the
// length: a count of 5 on a route of 3 asks for 3, the whole route. Nothing is recorded if the
// picker returns no segment.
void IntervalDestroyer::selectRemovals(HeuristicPulsar* pulsar, RemovalSet& removal, std::uint32_t count) {
  const NodeIndex route = selectedRoute();
  const std::uint32_t record = touchRoute(pulsar, route);
  const std::uint32_t m = std::min(count, sizeOf(route));
  if (m == 0) return;
  SegmentRequest request;
  request.minLength = m;
  request.maxLength = m;
  request.kind = SegmentRequest::kInner;
  const std::optional<ListSegment> segment = structure_->picker().pickSegment(route, request, picker_->targetValue, m, m);
  if (!segment || segment->length == 0) return;
  for (std::uint32_t p = segment->start; p < segment->end(); ++p) removeAt(removal, record, p);
}

// All or nothing: a route of 5 with a count of 4 is left alone, not shortened.
void SingleRouteDestroyer::selectRemovals(HeuristicPulsar* pulsar, RemovalSet& removal, std::uint32_t count) {
  const NodeIndex route = selectedRoute();
  const std::uint32_t size = sizeOf(route);
  if (size == 0 || count < size) return;
  removeRoute(removal, touchRoute(pulsar, route));
}

// Empties whole routes, beginning with the selected one and going on to routes that hold
// neighbours of removed elements.
void NearRoutesDestroyer::selectRemovals(HeuristicPulsar* pulsar, RemovalSet& removal, std::uint32_t count) {
  const NodeIndex selected = selectedRoute();
  const std::uint32_t size = sizeOf(selected);
  if (size == 0) return;
  std::int64_t seed = valueAt(selected, draw(size));
  std::int64_t route = selected;
  while (route != -1) {
    const auto r = static_cast<NodeIndex>(route);
    // The total stays strictly below count. With a count of 10 and 6 elements recorded, a next
    // route of 4 reaches 10 and stops the loop, while one of 3 is taken.
    if (std::uint64_t{removal.recordCount()} + sizeOf(r) >= count) return;
    removeRoute(removal, touchRoute(pulsar, r));
    route = nextRoute(removal, seed);
  }
}

// Returns the route of the first neighbour of the seed that is not removed yet. As routes are
// removed whole, such a neighbour lies in an untouched route. The seed is passed by reference, so
// a replacement drawn here also serves the next call.
std::int64_t NearRoutesDestroyer::nextRoute(RemovalSet& removal, std::int64_t& seed) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (seed >= 0 && static_cast<std::uint64_t>(seed) < candidates_->nbItems()) {
      NeighborCursor cursor = cursorFromStart(seed);
      for (cursor.begin(); !cursor.done(); cursor.next()) {
        const auto t = static_cast<std::int64_t>(cursor.current().item);
        const std::int64_t holder = routeHolding(t);
        // A neighbour held by no list ends the walk for this seed; the next attempt draws another
        // seed among the removed values.
        if (holder < 0) break;
        if (!removal.hasRecordIn(t, static_cast<NodeIndex>(holder))) return holder;
      }
    }
    if (removal.recordCount() == 0) return -1;
    seed = removal.recordValues[draw(removal.recordCount())];
  }
  return -1;
}

std::uint32_t RandomNeighborsDestroyer::maxRemovals() const { return sizeOf(selectedRoute()); }

// A random walk: remove an element, step to one of its neighbours not removed yet, and repeat,
// across routes. It ends at count, at a value no list holds, or when nextNeighbor finds nothing
// and returns -1.
void RandomNeighborsDestroyer::selectRemovals(HeuristicPulsar* pulsar, RemovalSet& removal, std::uint32_t count) {
  const NodeIndex selected = selectedRoute();
  const std::uint32_t size = sizeOf(selected);
  if (size == 0) return;
  std::int64_t v = valueAt(selected, draw(size));
  std::uint32_t removed = 0;
  while (removed < count && v >= 0 && static_cast<std::uint64_t>(v) < familyValueCount()) {
    const std::int64_t holder = routeHolding(v);
    if (holder < 0) return;
    const auto route = static_cast<NodeIndex>(holder);
    const std::int64_t p = positionOf(route, v);
    if (p < 0) return;
    removeAt(removal, touchRoute(pulsar, route), static_cast<std::uint32_t>(p));
    ++removed;
    v = nextNeighbor(removal, v);
  }
}

std::int64_t RandomNeighborsDestroyer::nextNeighbor(const RemovalSet& removal, std::int64_t value) const {
  if (static_cast<std::uint64_t>(value) >= candidates_->nbItems()) return -1;
  const NeighborView view = candidates_->outView(static_cast<std::uint64_t>(value), CandidateLists::kBoth);
  // The random starting offset varies the step taken from a value; starting from 0 would favour
  // the same neighbours each time.
  NeighborCursor cursor(view, draw(view.size()), value, candidates_->limit());
  for (cursor.begin(); !cursor.done(); cursor.next()) {
    const auto t = static_cast<std::int64_t>(cursor.current().item);
    if (removal.isFree(t)) return t;
  }
  return -1;
}

std::uint32_t WorstDestroyer::maxRemovals() const { return sizeOf(selectedRoute()); }

// Greedy removal: each round compares the elements of the picked routes and records the one with
// the largest removalSaving. Savings are computed anew in every round because a removal changes
// the kept neighbours of the elements around it.
void WorstDestroyer::selectRemovals(HeuristicPulsar* pulsar, RemovalSet& removal, std::uint32_t count) {
  // The budget counts savings computed, over all rounds together. A count of 5 gives 200, and the
  // scan stops once it has fallen to 1, after 199 evaluations. The best element found by then is
  // still removed.
  std::int64_t budget = std::int64_t{40} * count;
  while (removal.recordCount() < count) {
    const auto k = static_cast<std::uint32_t>(picker_->picked.size());
    if (k == 0) return;
    const std::uint32_t g = draw(k);
    bool found = false;
    double best = 0.0;
    std::uint32_t bestRecord = 0;
    std::uint32_t bestPosition = 0;
    for (std::uint32_t j = 0; j < k && budget > 1; ++j) {
      // The rotation by g, and the one by o within the route, let a random candidate come first,
      // which matters for ties and when the budget runs out before everything is seen.
      const NodeIndex route = picker_->picked[(j + g) % k];
      const std::uint32_t record = touchRoute(pulsar, route);
      const std::uint32_t size = records_[record].size();
      if (size == 0) continue;
      const std::uint32_t o = draw(size);
      for (std::uint32_t i = 0; i < size; ++i) {
        const std::uint32_t p = (i + o) % size;
        if (removal.hasRecordIn(records_[record].valueAt(p), route)) continue;
        const double s = records_[record].removalSaving(p);
        --budget;
        // A later candidate must win by more than kTolerance, so among nearly equal savings the
        // first one scanned is kept.
        if (!found || (s > best && !approxEqual(s, best, kTolerance))) {
          found = true;
          best = s;
          bestRecord = record;
          bestPosition = p;
        }
        if (budget <= 1) break;
      }
    }
    if (!found) return;
    removeAt(removal, bestRecord, bestPosition);
    if (budget <= 1) return;
  }
}

std::uint32_t RandomDestroyer::maxRemovals() const { return sizeOf(selectedRoute()); }

// Removes values drawn from the whole domain of the selected route, each from the route that holds
// it. Holders are found through the family, so without one each try fails.
void RandomDestroyer::selectRemovals(HeuristicPulsar* pulsar, RemovalSet& removal, std::uint32_t count) {
  const std::uint32_t n = structure_->fixedFields().valueCount(selectedRoute());
  const std::uint32_t m = std::min(n, count);
  // Draws that meet only unassigned values end the loop after a bounded
  // number of tries instead of spinning (a value held by no route).
  std::uint64_t tries = 0;
  // For a domain of 10 values this allows 300 tries.
  const std::uint64_t maxTries = 100 + 20 * std::uint64_t{n};
  while (removal.recordCount() < m && tries++ < maxTries) {
    // The scan takes the first free value at or after l, wrapping round. With n = 5, l = 3 and
    // values 3 and 4 removed, it reaches value 0.
    const std::uint32_t l = draw(n);
    std::int64_t e = 0;
    for (std::uint32_t k = 0; k < n; ++k) {
      const std::uint32_t candidate = (l + k) % n;
      if (removal.isFree(candidate)) {
        e = candidate;
        break;
      }
    }
    const std::int64_t holder = routeHolding(e);
    if (holder < 0) continue;
    const auto route = static_cast<NodeIndex>(holder);
    // Needed for the case where no value was free: e is then still 0, and this test turns it away.
    if (removal.hasRecordIn(e, route)) continue;
    const std::int64_t p = positionOf(route, e);
    if (p < 0) continue;
    removeAt(removal, touchRoute(pulsar, route), static_cast<std::uint32_t>(p));
  }
}

// The mean over the non-empty lists at the optimized priority; empty ones would pull it down. It
// is NaN when every list is empty, which the callers test before using it.
double NearIntervalsDestroyer::averageRouteSize() const {
  const Dag& dag = structure_->dag();
  const Category& lists = dag.kernel().category(KernelCategory::ListDecisions);
  const std::uint32_t count = lists.countAt(dag.optimizedPriority());
  double sum = 0.0;
  std::uint32_t nonEmpty = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t size = sizeOf(lists.at(i));
    if (size == 0) continue;
    sum += size;
    ++nonEmpty;
  }
  return nonEmpty == 0 ? std::numeric_limits<double>::quiet_NaN() : sum / nonEmpty;
}

// The bound follows from the average size, capped at 15. An average of 9 gives 9 * (40 / 10 - 1) =
// 27; an average of 20 is cut to 15 and gives 15 * 1.5 = 22.5, truncated to 22.
std::uint32_t NearIntervalsDestroyer::maxRemovals() const {
  const double a = averageRouteSize();
  if (std::isnan(a)) return 0;
  const double length = std::min(15.0, a);
  const double bound = std::trunc(length * (40.0 / (length + 1.0) - 1.0));
  if (!(bound > 0.0)) return 0;
  return bound >= 4294967294.0 ? kNoLimit : static_cast<std::uint32_t>(bound);
}

// Draws how many routes lose a string, fewer when strings may be long. For a length of 9, c = 4; a
// uniform draw of 0.5 gives u = 1 + 0.5 * 3 = 2.5 and so 2 strings. The 1e-6 keeps a value just
// under an integer from being rounded down.
std::int32_t NearIntervalsDestroyer::drawStringCount(double maxStringLength) const {
  const double c = 40.0 / (maxStringLength + 1.0);
  // Without a string length there is no string to cut.
  if (std::isnan(c)) return 0;
  double d = c;
  if (c != 1.0) {
    const double u = 1.0 + uniform(0.0, 1.0) * (c - 1.0);
    d = u >= 1.0 ? std::min(c, u) : 1.0;
  }
  const double f = std::floor(d + 1e-6);
  if (std::isnan(f) || f >= 9.2e18 || f <= -9.2e18) return 0;
  return static_cast<std::int32_t>(std::clamp<double>(f, std::numeric_limits<std::int32_t>::min(),
                                                      std::numeric_limits<std::int32_t>::max()));
}

// Picks the last position, inclusive, of a window of `length` positions containing start. With 10
// elements, length 3 and start 4, s is drawn from 4 to 6, giving windows 2-4, 3-5 or 4-6. Near the
// front, the maximum with length - 1 keeps the window from beginning before position 0. Callers
// keep length within the route's size.
std::int64_t NearIntervalsDestroyer::stringEnd(std::int64_t length, std::uint32_t record, std::int64_t start) const {
  const auto t = static_cast<std::int64_t>(records_[record].size());
  const std::int64_t m = std::min(t, length + start);
  std::int64_t s = start;
  if (s < m - 1) s += draw(static_cast<std::uint64_t>(m - s));
  return std::max(length - 1, s);
}

// Records the window from its end backwards, so when the removal target is reached midway, the
// elements at its front are the ones that stay.
void NearIntervalsDestroyer::removeString(RemovalSet& removal, std::int64_t length, std::uint32_t record,
                                          std::int64_t start) {
  const std::int64_t e = stringEnd(length, record, start);
  const auto size = static_cast<std::int64_t>(records_[record].size());
  for (std::int64_t i = e; i > e - length; --i) {
    if (removal.recordCount() >= static_cast<std::uint32_t>(std::max(0, removalTarget_))) return;
    if (i >= 0 && i < size) removeAt(removal, record, static_cast<std::uint32_t>(i));
  }
}

// Removes `length` elements from a longer window and keeps a block of k inside it. With 10
// elements, length 3, k = 1 and e = 5, b is 2 and the window is 2-5; p = 4 keeps position 4 and
// removes 5, 3 and 2.
void NearIntervalsDestroyer::removeSplitString(RemovalSet& removal, std::int64_t length, std::uint32_t record,
                                               std::int64_t start) {
  const auto t = static_cast<std::int64_t>(records_[record].size());
  const std::int64_t c = t - length;
  std::int64_t k = 0;
  // k is at most t - length, so the window of length + k fits the route. When the string covers
  // the whole route, k stays 0 and nothing is kept.
  if (c > 0) {
    k = 1;
    while (k < c && uniform(0.0, 1.0) < 0.01) ++k;
  }
  const std::int64_t e = stringEnd(length + k, record, start);
  const std::int64_t b = e - length;
  const std::int64_t p = b + (length > 0 ? draw(static_cast<std::uint64_t>(length + 1)) : 0);
  // The window has length + k positions, from b - k + 1 to e. Since p lies between b and e, the
  // kept block p - k + 1 .. p falls entirely inside it.
  for (std::int64_t i = e; i >= b - k + 1; --i) {
    if (removal.recordCount() >= static_cast<std::uint32_t>(std::max(0, removalTarget_))) return;
    if (p - k < i && i <= p) continue;
    if (i >= 0 && i < t) removeAt(removal, record, static_cast<std::uint32_t>(i));
  }
}

// Cuts one string from each of several routes lying near a random element of the selected route.
// The neighbours of that element are walked in cursor order, and the route holding each one is cut
// around it, until the string count or the removal target is reached.
void NearIntervalsDestroyer::selectRemovals(HeuristicPulsar* pulsar, RemovalSet& removal, std::uint32_t count) {
  removalTarget_ = static_cast<std::int32_t>(std::min<std::uint32_t>(count, std::numeric_limits<std::int32_t>::max()));
  const double a = averageRouteSize();
  maxStringLength_ = std::isnan(a) ? a : std::min(15.0, a);
  stringCount_ = drawStringCount(maxStringLength_);
  const NodeIndex selected = selectedRoute();
  const std::uint32_t size = sizeOf(selected);
  if (size == 0 || stringCount_ <= 0 || std::isnan(maxStringLength_)) return;
  const std::int64_t seed = valueAt(selected, draw(size));
  if (seed < 0 || static_cast<std::uint64_t>(seed) >= candidates_->nbItems()) return;
  std::unordered_set<NodeIndex> ruined;
  NeighborCursor cursor = cursorFromStart(seed);
  for (cursor.begin(); !cursor.done(); cursor.next()) {
    if (removal.recordCount() >= static_cast<std::uint32_t>(std::max(0, removalTarget_))) return;
    if (ruined.size() >= static_cast<std::size_t>(stringCount_)) return;
    const auto t = static_cast<std::int64_t>(cursor.current().item);
    const std::int64_t holder = routeHolding(t);
    if (holder < 0) continue;
    const auto route = static_cast<NodeIndex>(holder);
    // The set of ruined routes is needed beside the removal records: a split string may keep the
    // very neighbour it was cut around, and its route would otherwise be cut again.
    if (removal.hasRecordIn(t, route) || ruined.count(route) != 0) continue;
    const std::int64_t s = positionOf(route, t);
    if (s < 0) continue;
    const auto routeSize = static_cast<double>(sizeOf(route));
    const double l = std::min(routeSize, maxStringLength_);
    // The length lies between 1 and the smaller of the route's size and the length cap. For l = 6,
    // a draw of 3.7 gives 3; for a route of one element both bounds are 1.
    const auto w = static_cast<std::int64_t>(std::floor(uniform(1.0, std::max(1.0, l)) + 1e-6));
    const std::uint32_t record = touchRoute(pulsar, route);
    if (uniform(0.0, 1.0) < 0.5) {
      removeString(removal, w, record, s);
    } else {
      removeSplitString(removal, w, record, s);
    }
    ruined.insert(route);
  }
}

std::uint32_t LongArcsDestroyer::maxRemovals() const { return sizeOf(selectedRoute()); }

// Covers the arcs between consecutive elements only, not those to and from the route ends. A route
// of fewer than two elements gives 0.
double LongArcsDestroyer::longestArc(NodeIndex route) const {
  const std::uint32_t size = sizeOf(route);
  double longest = 0.0;
  Dag& dag = structure_->dag();
  for (std::uint32_t i = 1; i < size; ++i) {
    const double d = distance_->distance(dag, valueAt(route, i - 1), valueAt(route, i));
    if (d > longest && !approxEqual(d, longest, kTolerance)) longest = d;
  }
  return longest;
}

// Goes round the selected route from a random arc and breaks long arcs by removing one of their
// two ends. The threshold is taken once, before any removal: with a longest arc of 50 it is 40, so
// an arc of 41 is broken and one of 38 stays.
void LongArcsDestroyer::selectRemovals(HeuristicPulsar* pulsar, RemovalSet& removal, std::uint32_t count) {
  const NodeIndex route = selectedRoute();
  const std::uint32_t record = touchRoute(pulsar, route);
  const std::uint32_t size = sizeOf(route);
  if (size <= 1) return;
  const double threshold = 0.8 * longestArc(route);
  Dag& dag = structure_->dag();
  std::uint32_t e = 1 + draw(size - 1);
  std::int64_t v = valueAt(route, e);
  // At most size - 1 steps are made, and a step that stays at the same e counts too, so the loop
  // ends even if no arc is long enough.
  for (std::uint32_t step = 0; step + 1 < size; ++step) {
    if (removal.recordCount() >= count) return;
    const TouchedRouteRecord& r = records_[record];
    // The arc tested runs from the nearest kept element, which need not be position e - 1 once
    // removals are recorded.
    const std::int64_t prev = r.previousKept(e);
    bool advance = true;
    if (prev != kRouteEnd && !r.removed(e)) {
      const double d = distance_->distance(dag, prev, v);
      if (d >= threshold || approxEqual(d, threshold, kTolerance)) {
        if (draw(2) == 1) {
          const std::int64_t q = positionOf(route, prev);
          if (q >= 0) removeAt(removal, record, static_cast<std::uint32_t>(q));
          // When the earlier end goes, e stays where it is: its new arc, from the next kept
          // element further left, is tested in the following step.
          advance = false;
        } else {
          removeAt(removal, record, e);
        }
      }
    }
    if (advance) {
      // Wraps to 1 and not 0, because the first element has no arc from an element before it; it
      // can be removed only as the earlier end of an arc.
      e = e + 1 == size ? 1 : e + 1;
      v = valueAt(route, e);
    }
  }
}

}  // namespace vorlan
