/*
 * Turns the free values of one constraint into route content by cheapest insertion. The path is
 * prepare, then buildCandidates, then bestInsertion and applyInsertion for one candidate after
 * another in shuffled order, and last writeBack; prepare has to come first because it picks the
 * distance that every length is computed with. Trial insertions edit the working route in place
 * and are undone, so a route leaves bestInsertion as it entered, and the winner travels in best_.
 * Route content, packing checker, free_ and routeOfValue_ describe the same placement and must
 * change together.
 */
#include "localsearch/moves/routing/ListBestInsertionInitializer.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/NumericHelpers.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/lists/CandidateLists.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/moves/routing/ListSavingsInitializer.h"
#include "localsearch/routing/RoutingDistances.h"
#include "localsearch/routing/RoutingStructure.h"
#include "localsearch/search/HeuristicPulsar.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

// Lengths are running sums of distances, so two routes of equal length can differ by rounding;
// mayGoOn treats differences within this tolerance as ties.
constexpr double kLengthTolerance = 1e-6;
constexpr std::uint32_t kCandidatesPerPulse = 50;
// Greedy instead of exhaustive above this many values per candidate.
constexpr std::size_t kExhaustiveMaxValues = 3;

// The cast is unchecked: the caller must pass a node whose handler is a NodeListVar.
const NodeListVar& routedListNode(const Dag& dag, NodeIndex list) {
  return static_cast<const NodeListVar&>(dag.handler(list));
}

RouteEvaluation evaluationMinus(const RouteEvaluation& x, const RouteEvaluation& y) {
  return {x.cost - y.cost, x.a - y.a, x.b - y.b};
}

void addEvaluation(InitListBestInsertion::Insertion& x, const RouteEvaluation& change) {
  x.cost += change.cost;
  x.a += change.a;
  x.b += change.b;
}

void subtractEvaluation(InitListBestInsertion::Insertion& x, const RouteEvaluation& change) {
  x.cost -= change.cost;
  x.a -= change.a;
  x.b -= change.b;
}

}  // namespace

InitListBestInsertion::InitListBestInsertion(CollectionVarMoveStructure& structure, std::int32_t maxNbRoutes,
                                             std::int32_t nearestNeighborLimit)
    : DistributionInitializer(structure), nearestNeighborLimit_(nearestNeighborLimit), maxNbRoutes_(maxNbRoutes) {}

bool InitListBestInsertion::isApplicable(const CollectionVarMoveStructure& structure) const {
  return listInitializerApplicable(structure, *this);
}

bool InitListBestInsertion::acceptsConstraint(NodeIndex node) const {
  if (!isDistributionKind(node)) return false;
  const KernelDag& k = kernel();
  if (k.nbChildren(node) == 0) return false;
  const NodeIndex array = k.child(node, 0);
  if (k.nbChildren(array) == 0 || k.kind[k.child(array, 0)] != kind::kList) return false;
  const std::uint32_t n = valueCountOf(array);
  // The sign test must come first: cast to unsigned, a limit of -1 would become 4294967295 and
  // accept every size instead of none.
  return maxNbRoutes_ >= 0 && n <= static_cast<std::uint32_t>(maxNbRoutes_);
}

// ---------------------------------------------------------------------------
// Routes

bool InitListBestInsertion::isFree(std::uint64_t value) const noexcept {
  // The bound is tested before the lookup, so a value outside the domain counts as not free.
  return value < free_.size() && free_.contains(static_cast<std::uint32_t>(value));
}

double InitListBestInsertion::d(std::int64_t from, std::int64_t to) const {
  return distance_->distance(dag(), from, to);
}

RouteEvaluation InitListBestInsertion::evaluate(const Route& /*route*/) const {
  // The sum over the dimensions registered for the route's list; none is
  // registered by this engine yet, so every route evaluates to (0, 0, 0).
  return {};
}

RouteEvaluation InitListBestInsertion::delta(const Route& route) const {
  return evaluationMinus(evaluate(route), route.baseline);
}

// Replaces the arc p-q by p-v and v-q, reading both neighbours before the content shifts. With
// content {5} and 7 inserted at 1, the length gains d(5,7) + d(7,-1) - d(5,-1). The index may
// equal the content size, which means the end.
double InitListBestInsertion::insertAt(Route& route, std::uint32_t i, std::uint64_t v) const {
  const std::int64_t p = i == 0 ? kRouteEnd : static_cast<std::int64_t>(route.content[i - 1]);
  const std::int64_t q = i == route.content.size() ? kRouteEnd : static_cast<std::int64_t>(route.content[i]);
  const auto x = static_cast<std::int64_t>(v);
  const double former = route.length;
  route.length += d(p, x) + d(x, q) - d(p, q);
  route.content.insert(route.content.begin() + i, static_cast<double>(v));
  return former;
}

// The length is put back from the saved number instead of being recomputed, so no rounding builds
// up over many trials. Insertions must be undone last first, each with the length its own insertAt
// returned.
void InitListBestInsertion::removeAt(Route& route, std::uint32_t i, double formerLength) const {
  route.content.erase(route.content.begin() + i);
  route.length = formerLength;
}

// The relation is directed: it asks whether `other` is listed for `item`, not the reverse. An item
// with a negative group, or beyond the end of a table, simply has no neighbours there, and the
// nearest lists are still consulted.
bool InitListBestInsertion::inCandidateListsOf(std::uint64_t item, std::uint64_t other) const {
  const CandidateLists& lists = *candidateLists_;
  if (lists.grouped()) {
    const std::int64_t g = lists.groupOf(item);
    if (g >= 0 && lists.groupLists()[static_cast<std::size_t>(g)].contains(other)) return true;
  } else if (item < lists.colocatedOut().size() && lists.colocatedOut()[item].contains(other)) {
    return true;
  }
  return item < lists.nearestOut().size() && lists.nearestOut()[item].contains(other);
}

// One near arc is enough: the position passes when either p-v or v-q is a neighbour pair, seen
// from its start or from its end. Both ends of a route pass at once, so an empty route has a
// position for every value.
bool InitListBestInsertion::neighbourAllows(const Route& route, std::uint32_t i, std::uint64_t v) const {
  if (i == 0 || i == route.content.size()) return true;  // next to the depot
  // Without candidate lists there is no neighbourhood to restrict to.
  if (candidateLists_ == nullptr) return true;
  const auto p = static_cast<std::uint64_t>(route.content[i - 1]);
  const auto q = static_cast<std::uint64_t>(route.content[i]);
  // Undefined distances come out of the distances as +infinity, never NaN,
  // so membership alone decides (the in-neighbour tests check NaN
  // themselves for distances that evaluate pairs directly).
  Dag& context = dag();
  return candidateLists_->isInNeighbor(context, p, v) || inCandidateListsOf(p, v) || inCandidateListsOf(v, q) ||
         candidateLists_->isInNeighbor(context, v, q);
}

// ---------------------------------------------------------------------------
// Comparison

bool InitListBestInsertion::mayGoOn(const Insertion& x, const Insertion& best, bool partial) const {
  // Until a complete insertion is known there is nothing to beat, so everything goes on. Greedy
  // passes `partial` because it compares insertions that are still incomplete and needs the real
  // comparison.
  if (!partial && !best.complete()) return true;
  if (!cheapMode_) {
    // The integers decide before any cost is looked at: a lower a wins whatever b and cost are. A
    // cost that is lower only within the tolerance does not win by itself and falls through to the
    // lengths.
    if (x.a != best.a) return x.a < best.a;
    if (x.b != best.b) return x.b < best.b;
    if (x.cost > best.cost) return false;
    if (x.cost < best.cost && !approxEqual(x.cost, best.cost, kLengthTolerance)) return true;
  }
  // Ties go on, so of two equal insertions the later one replaces the earlier. Against a best
  // length of 10, a length of 10 passes and 10.5 is refused.
  return !(best.length < x.length && !approxEqual(best.length, x.length, kLengthTolerance));
}

// Counts the evaluations in which the route's baseline or the change has a positive b. The tenth
// turns the cheap mode on, after which mayGoOn looks at lengths only and delta is no longer
// called.
void InitListBestInsertion::countCheapMode(const Route& route, const RouteEvaluation& change) {
  if (cheapMode_ || (route.baseline.b <= 0 && change.b <= 0)) return;
  ++cheapModeCount_;
  if (cheapModeCount_ >= kCheapModeThreshold) cheapMode_ = true;
}

// Scans the content on each call because earlier insertions shift the indices. A value that is not
// found gives 0, the same answer as a value at the head.
std::uint32_t InitListBestInsertion::indexInRoute(const Route& route, std::uint64_t value) const {
  const auto it = std::find(route.content.begin(), route.content.end(), static_cast<double>(value));
  return it == route.content.end() ? 0 : static_cast<std::uint32_t>(it - route.content.begin());
}

std::uint32_t InitListBestInsertion::firstPosition(const Insertion& x) const {
  // In an ordered group the next value must come after the one placed last: with that one at index
  // 3, the search starts at 4. The first value, or a value of an unordered group, may start at the
  // head.
  return x.ordered && !x.positions.empty() ? x.positions.back() + 1 : 0;
}

// ---------------------------------------------------------------------------
// Enumeration

void InitListBestInsertion::exhaustive(Route& route, Insertion& x, bool filter) {
  // Each recursion level places one value, and positions.size() tells which is next. A complete x
  // has already passed mayGoOn against best_ one level up, so it is stored without another
  // comparison.
  if (x.complete()) {
    best_ = x;
    return;
  }
  const std::uint64_t v = x.values[x.positions.size()];
  if (!isFree(v)) {
    // Already in this route (the only route tried for a candidate with a
    // placed value): its index bounds the later values of an ordered group.
    x.positions.push_back(indexInRoute(route, v));
    exhaustive(route, x, filter);
    x.positions.pop_back();
    return;
  }
  const std::uint32_t first = firstPosition(x);
  // The bound is inclusive, as the last index means appending. Deeper levels remove what they
  // insert, so the size is the same at each step. Unfiltered and unpruned, two unordered values in
  // a route of two give 3 * 4 = 12 placements.
  for (std::uint32_t i = first; i <= route.content.size(); ++i) {
    // Counted before the filter, so rejected positions use up the position budget but not the
    // evaluation budget.
    ++positionsTried_;
    if (filter && !neighbourAllows(route, i, v)) continue;
    ++evaluationsMade_;
    const double former = insertAt(route, i, v);
    const RouteEvaluation change = cheapMode_ ? RouteEvaluation{} : delta(route);
    addEvaluation(x, change);
    const double formerX = x.length;
    x.length = route.length;
    x.positions.push_back(i);
    // Cuts the branch as soon as the partial insertion compares worse than best_. The length used
    // is that of the route so far; what the remaining values would add is not looked at.
    if (mayGoOn(x, best_, false)) {
      countCheapMode(route, change);
      exhaustive(route, x, filter);
    }
    // Route, evaluation, length and positions must all be back as they were before the next index
    // is tried, whether or not the branch was followed.
    removeAt(route, i, former);
    subtractEvaluation(x, change);
    x.length = formerX;
    x.positions.pop_back();
  }
}

// Fixes the best position of each value in turn and never revisits it, so the work adds up instead
// of multiplying: three unordered values in a route of two cost 3 + 4 + 5 = 12 trials, against 3 *
// 4 * 5 = 60 full placements.
void InitListBestInsertion::greedy(Route& route, Insertion& x, bool filter) {
  struct Placed {
    std::uint32_t position;
    double former;
  };
  std::vector<Placed> placed;
  for (std::size_t k = 0; k < x.values.size(); ++k) {
    const std::uint64_t v = x.values[k];
    if (!isFree(v)) {
      x.positions.push_back(indexInRoute(route, v));
      continue;
    }
    const std::uint32_t first = firstPosition(x);
    Insertion chosen;
    bool found = false;
    for (std::uint32_t i = first; i <= route.content.size(); ++i) {
      ++positionsTried_;
      if (filter && !neighbourAllows(route, i, v)) continue;
      ++evaluationsMade_;
      const double former = insertAt(route, i, v);
      const RouteEvaluation change = cheapMode_ ? RouteEvaluation{} : delta(route);
      // The trial is a copy, so x needs no undoing here; only the route does.
      Insertion trial = x;
      addEvaluation(trial, change);
      trial.length = route.length;
      trial.positions.push_back(i);
      // The first trial is taken unseen, because the default `chosen` has length 0 and would beat
      // almost any real route.
      if (!found || mayGoOn(trial, chosen, true)) {
        chosen = std::move(trial);
        found = true;
      }
      countCheapMode(route, change);
      removeAt(route, i, former);
    }
    // When the filter leaves no position for a value, x stays incomplete; the values placed before
    // it are still taken out below.
    if (!found) break;
    x = std::move(chosen);
    // The value goes into the route for good during this pass, so that later values are measured
    // against it.
    placed.push_back({x.positions.back(), insertAt(route, x.positions.back(), v)});
  }
  // Undone in reverse because later insertions shift earlier ones. After inserting at 2 and then
  // at 1, the first value sits at 3; removing index 1 brings it back to 2, where it was recorded.
  for (auto it = placed.rbegin(); it != placed.rend(); ++it) removeAt(route, it->position, it->former);
  // Only a complete insertion may displace the best one: a greedy pass that
  // stopped early must not replace a placement found before.
  if (x.complete() && mayGoOn(x, best_, false)) best_ = x;
}

bool InitListBestInsertion::routeAdmits(const Route& route, const Candidate& candidate) const {
  if (hasValueTables_) {
    // One refused value rules the route out for the whole candidate, since its values are not
    // split over routes.
    for (std::uint64_t v : candidate.values) {
      if (!fixedFields().valueNotForced(static_cast<std::uint32_t>(v), route.list)) return false;
    }
  }
  // The values still to place; those already in the route are counted.
  std::vector<std::uint32_t> adding;
  for (std::uint64_t v : candidate.values) {
    if (isFree(v)) adding.push_back(static_cast<std::uint32_t>(v));
  }
  // The checker is asked about all the new values in one call, not one by one.
  return route.checker.canAddAll(adding);
}

void InitListBestInsertion::enumerate(std::uint32_t route, const Candidate& candidate, bool filter,
                                      Procedure procedure) {
  Insertion x;
  x.route = route;
  x.values = candidate.values;
  x.ordered = candidate.ordered;
  // Starts from the route's present length with a zero evaluation. Results go to best_, which is
  // kept from one route to the next, so each route has to compete with those enumerated before it.
  x.length = routes_[route].length;
  if (procedure == Procedure::Exhaustive) {
    exhaustive(routes_[route], x, filter);
  } else {
    greedy(routes_[route], x, filter);
  }
}

InitListBestInsertion::Insertion InitListBestInsertion::bestInsertion(const Candidate& candidate) {
  best_ = Insertion{};
  // The values are set before any search so that best_ reads as incomplete: with both vectors
  // empty, complete() would be true and block the first real insertion.
  best_.values = candidate.values;
  best_.ordered = candidate.ordered;
  positionsTried_ = 0;
  evaluationsMade_ = 0;
  const auto nbRoutes = static_cast<std::uint32_t>(routes_.size());
  if (nbRoutes == 0 || candidate.values.empty()) return best_;

  // Sharing the budgets over the free values keeps the total work bounded: with 2000 free values a
  // candidate gets 5000 positions and 500 evaluations. The minimum of 1 avoids a division by zero.
  const std::uint64_t f = std::max<std::uint32_t>(free_.top(), 1);
  const std::uint64_t positionsAllowed = static_cast<std::uint64_t>(kPositionBudget) / f;
  const std::uint64_t evaluationsAllowed = static_cast<std::uint64_t>(kEvaluationBudget) / f;

  std::uint32_t target = kNoRoute;
  for (std::uint64_t v : candidate.values) {
    if (!isFree(v)) {
      // The first member already placed fixes the route, as the group has to stay together.
      target = v < routeOfValue_.size() ? routeOfValue_[v] : kNoRoute;
      // A member held outside every route: the rest cannot join it.
      if (target == kNoRoute) return best_;
      break;
    }
  }

  CandidateRecord* record = nullptr;
  if (records_ != nullptr) {
    records_->push_back(CandidateRecord{});
    // The pointer stays valid because nothing else is appended to the records during this call.
    record = &records_->back();
    record->candidate = candidate;
    record->freeCount = free_.top();
  }
  const std::size_t m = candidate.values.size();
  // Exhaustive search is kept for at most three values and short candidate lists. With a limit of
  // 10, a longest list of 20 still allows it and 21 switches to greedy. The 64-bit product cannot
  // overflow.
  const Procedure filtered =
      m > kExhaustiveMaxValues ||
              (candidateLists_ != nullptr &&
               std::int64_t{2} * nearestNeighborLimit_ < std::int64_t{candidateLists_->longestList()})
          ? Procedure::Greedy
          : Procedure::Exhaustive;

  const std::uint32_t start = random().below(nbRoutes);
  const std::uint32_t count = target == kNoRoute ? nbRoutes : 1;
  bool emptyTried = false;
  for (std::uint32_t t = 0; t < count; ++t) {
    // Walks the routes cyclically from a random start: with 4 routes and start 3 the order is 3,
    // 0, 1, 2. When the budget ends the walk early, the routes left out therefore vary.
    const std::uint32_t r = target == kNoRoute ? (start + t) % nbRoutes : target;
    const Route& route = routes_[r];
    if (!routeAdmits(route, candidate)) continue;
    if (route.content.empty()) {
      // One empty route stands for the others. The flag is set only after routeAdmits, so an empty
      // route that refuses the candidate does not use up the turn.
      if (emptyTried) continue;
      emptyTried = true;
    }
    enumerate(r, candidate, true, filtered);
    if (record != nullptr) record->tries.push_back({r, true, positionsTried_, evaluationsMade_});
    // Tested between routes, so the route being enumerated is always finished and may overshoot
    // the budget.
    if (positionsTried_ > positionsAllowed || evaluationsMade_ > evaluationsAllowed) break;
  }

  if (!best_.complete()) {
    // Fallback: one route without the neighbour filter. A candidate with a
    // placed member stays with that member's route.
    const std::uint32_t r = target == kNoRoute ? random().below(nbRoutes) : target;
    // If this route refuses as well, the result is incomplete and the values stay free.
    if (routeAdmits(routes_[r], candidate)) {
      enumerate(r, candidate, false, m >= kExhaustiveMaxValues + 1 ? Procedure::Greedy : Procedure::Exhaustive);
      if (record != nullptr) record->tries.push_back({r, false, positionsTried_, evaluationsMade_});
    }
  }
  if (record != nullptr) record->best = best_;
  return best_;
}

void InitListBestInsertion::applyInsertion(const Insertion& insertion) {
  // Also stops the result of an empty candidate, which reads as complete but carries kNoRoute.
  if (!insertion.complete() || insertion.route >= routes_.size()) return;
  Route& route = routes_[insertion.route];
  route.baseline.cost += insertion.cost;
  route.baseline.a += insertion.a;
  route.baseline.b += insertion.b;
  // The order matters: each position is an index that assumes the earlier values are already in.
  for (std::size_t k = 0; k < insertion.values.size(); ++k) {
    const std::uint64_t v = insertion.values[k];
    // A member that was in the route before has a position too, but only to keep positions aligned
    // with values.
    if (!isFree(v)) continue;
    insertAt(route, insertion.positions[k], v);
    route.checker.add(static_cast<std::uint32_t>(v));
    free_.remove(static_cast<std::uint32_t>(v));
    routeOfValue_[v] = insertion.route;
  }
  // Marks the newest record, so the insertion must be applied before bestInsertion is called for
  // another candidate.
  if (records_ != nullptr && !records_->empty()) records_->back().applied = true;
}

// ---------------------------------------------------------------------------
// The constraint

void InitListBestInsertion::completePlacedGroups() {
  // Every list decision of the model: the still-free members of the group
  // of each held value join that list (after their predecessor in an
  // ordered group, the first member at the head; at the end otherwise).
  const KernelDag& k = kernel();
  const NodeCategory& lists = k.category(KernelCategory::ListDecisions);
  const CollectionVarFixedFields& fields = fixedFields();
  if (fields.nbGroups() == 0) return;
  ListMoveStructure* editorOwner = structure().listMoveStructure;
  for (std::uint32_t l = 0; l < lists.count(); ++l) {
    const NodeIndex list = lists.at(l);
    // The length is read again at each step, so members inserted during the walk can be visited
    // too. Inserted members leave free_, which keeps them from being inserted twice.
    for (std::uint32_t p = 0; p < routedListNode(dag(), list).tentativeLength(); ++p) {
      const auto held = static_cast<std::uint32_t>(routedListNode(dag(), list).tentativeElementAt(p));
      const ValueGroup* group = fields.valueGroupOf(held, list);
      if (group == nullptr) continue;
      for (std::size_t g = 0; g < group->values.size(); ++g) {
        const std::uint32_t member = group->values[g];
        if (!isFree(member)) continue;
        bool inserted = false;
        if (group->ordered && editorOwner != nullptr) {
          // A predecessor found at index 2 gives 3; one that this list does not hold leaves 0, the
          // head.
          std::uint32_t at = 0;
          if (g > 0) {
            const NodeListVar& node = routedListNode(dag(), list);
            for (std::uint32_t q = 0; q < node.tentativeLength(); ++q) {
              if (node.tentativeElementAt(q) == static_cast<double>(group->values[g - 1])) at = q + 1;
            }
          }
          inserted = editorOwner->editor().insertValue(list, at, member) != 0;
        } else {
          inserted = dag().appendListElement(list, member);
        }
        // A refused member stays free and can still be placed as part of a candidate.
        if (inserted) free_.remove(member);
      }
    }
  }
}

bool InitListBestInsertion::prepare(NodeIndex node) {
  routes_.clear();
  routedLists_.clear();
  otherLists_.clear();
  distance_ = nullptr;
  candidateLists_ = nullptr;
  cheapMode_ = false;
  hasValueTables_ = false;
  const KernelDag& k = kernel();
  if (k.nbChildren(node) == 0) return false;
  array_ = k.child(node, 0);
  const std::uint32_t n = valueCountOf(array_);
  CollectionVarMoveStructure& s = structure();
  // The free set must exist before the groups are completed, since completion takes values out of
  // it, and both must precede the loading of routes, which copies the lists as they then stand.
  s.freeValueSet(array_, free_);
  completePlacedGroups();

  const std::span<const NodeIndex> lists = collectionsOf(node);
  for (NodeIndex list : lists) {
    // A single list with value states turns the test on for all routes.
    if (!fixedFields().valueStates(list).empty()) hasValueTables_ = true;
  }
  const RoutingDistances* distances = routingDistancesOf(s);
  for (NodeIndex list : lists) {
    if (distances != nullptr && distances->hasDistance(list)) {
      routedLists_.push_back(list);
    } else {
      otherLists_.push_back(list);
    }
  }
  if (routedLists_.empty()) return false;
  // One distance serves all the routes, so their lengths can be compared with each other.
  distance_ = distances->pickElementForList(random(), routedLists_.front());
  if (distance_ == nullptr) return false;
  candidateLists_ = distance_->candidateLists();

  routeOfValue_.assign(n, kNoRoute);
  routes_.resize(routedLists_.size());
  for (std::size_t r = 0; r < routedLists_.size(); ++r) {
    Route& route = routes_[r];
    route.list = routedLists_[r];
    // An empty route is the depot-depot arc. The first insertAt subtracts that same arc, so the
    // running length ends up as the sum of the real arcs.
    route.length = d(kRouteEnd, kRouteEnd);
    // Must be taken before the content is loaded, as it is what the baseline is measured from.
    const RouteEvaluation empty = evaluate(route);
    const NodeListVar& list = routedListNode(dag(), route.list);
    for (std::uint32_t p = 0; p < list.tentativeLength(); ++p) {
      const double x = list.tentativeElementAt(p);
      insertAt(route, p, static_cast<std::uint64_t>(x));
      if (x >= 0 && x < n) routeOfValue_[static_cast<std::size_t>(x)] = static_cast<std::uint32_t>(r);
    }
    // The checker starts from the list's size, which the content already is.
    route.checker.reset(s, route.list);
    route.baseline = evaluationMinus(evaluate(route), empty);
  }
  return true;
}

std::vector<InitListBestInsertion::Candidate> InitListBestInsertion::buildCandidates() {
  std::vector<Candidate> candidates;
  std::vector<std::uint32_t> pool(free_.items(), free_.items() + free_.top());
  // The inverse of the pool: the index of each value in it, with kNoRoute here meaning not in the
  // pool.
  std::vector<std::uint32_t> where(free_.size(), kNoRoute);
  for (std::uint32_t i = 0; i < pool.size(); ++i) where[pool[i]] = i;
  // Removes a value in constant time by moving the last one into its slot: taking 4 from {4, 7, 9}
  // leaves {9, 7}. The entry of the removed value is cleared last, which also covers the case
  // where it was itself the last. Taking a value twice does nothing.
  const auto take = [&](std::uint32_t value) {
    const std::uint32_t i = where[value];
    if (i == kNoRoute) return;
    const std::uint32_t last = pool.back();
    pool[i] = last;
    where[last] = i;
    pool.pop_back();
    where[value] = kNoRoute;
  };
  const NodeIndex firstList = routedLists_.empty() ? 0 : routedLists_.front();
  while (!pool.empty()) {
    const std::uint32_t value = pool[random().below(static_cast<std::uint32_t>(pool.size()))];
    const ValueGroup* group = routedLists_.empty() ? nullptr : fixedFields().valueGroupOf(value, firstList);
    Candidate candidate;
    if (group != nullptr) {
      // All members are kept, even those already placed, because bestInsertion finds the group's
      // route through them.
      candidate.values.assign(group->values.begin(), group->values.end());
      candidate.ordered = group->ordered;
      for (std::uint32_t member : group->values) {
        if (member < where.size()) take(member);
      }
      // Ensures the pool shrinks on each turn even if the group does not list the drawn value;
      // usually it is already gone.
      take(value);
    } else {
      candidate.values.push_back(value);
      take(value);
    }
    candidates.push_back(std::move(candidate));
  }
  return candidates;
}

// Until this call the insertions exist only in the working routes. The whole content is rewritten,
// since an insertion shifts every value behind it.
void InitListBestInsertion::writeBack() {
  for (const Route& route : routes_) {
    const auto length = static_cast<std::uint32_t>(route.content.size());
    dag().truncateList(route.list, length);
    for (std::uint32_t i = 0; i < length; ++i) dag().setListElement(route.list, i, route.content[i]);
  }
}

bool InitListBestInsertion::initialize(HeuristicPulsar* pulsar, NodeIndex node) {
  if (records_ != nullptr) records_->clear();
  // Without a routed list there is nothing to insert into, and the remaining free values are left
  // as they are.
  if (!prepare(node)) return true;
  const std::vector<Candidate> candidates = buildCandidates();
  std::vector<std::uint32_t> order(candidates.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  // A Fisher-Yates shuffle: three candidates draw from 3 and then from 2. Writing the bound as i +
  // 1 keeps it from wrapping around when there are no candidates.
  for (std::size_t i = 0; i + 1 < order.size(); ++i) {
    const std::size_t j = random().below(static_cast<std::uint32_t>(order.size() - i));
    std::swap(order[i], order[i + j]);
  }
  for (std::size_t c = 0; c < order.size() && free_.top() > 0; ++c) {
    // Pulses at candidates 0, 50, 100 and so on. An interruption raised here leaves before
    // writeBack, so the lists do not receive the routes built so far.
    if (c % kCandidatesPerPulse == 0 && pulsar != nullptr) pulsar->pulse();
    const Insertion best = bestInsertion(candidates[order[c]]);
    // A candidate that found no place is not tried again; its values stay in free_ for the step
    // after writeBack.
    if (best.complete()) applyInsertion(best);
  }
  writeBack();
  if (free_.top() > 0 && !otherLists_.empty()) {
    const NodeIndex target = otherLists_.front();
    // A copy is needed because removing from free_ during the loop would change the sequence being
    // walked.
    const std::vector<std::uint32_t> remaining(free_.items(), free_.items() + free_.top());
    for (std::uint32_t v : remaining) {
      dag().appendListElement(target, v);
      free_.remove(v);
    }
  }
  return true;
}

}  // namespace vorlan
