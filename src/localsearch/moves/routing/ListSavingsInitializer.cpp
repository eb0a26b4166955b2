/*
 * Builds starting routes by merging: filled lists and free elements begin as separate routes, and
 * joins of route ends are applied in order of their saving. initialize drives the run: prepare
 * gathers lists, distance and routes, up to three rounds each fill savings_, sort it and apply it,
 * and assignRoutes writes the result into the lists. endpoints_, routeOf_, live_ and the route
 * groups describe the same routes and must change together, as they do in appendRoute. Each
 * RouteGroup carries a checker that decides whether its routes may merge with those of another
 * group.
 */
#include "localsearch/moves/routing/ListSavingsInitializer.h"

#include <algorithm>
#include <boost/sort/flat_stable_sort/flat_stable_sort.hpp>
#include <cstdint>
#include <limits>
#include <unordered_set>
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
#include "localsearch/routing/RoutingDistances.h"
#include "localsearch/routing/RoutingStructure.h"
#include "localsearch/search/HeuristicPulsar.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace list_savings_detail {

// The list's tentative elements in order.
std::vector<std::uint32_t> listElements(const Dag& dag, NodeIndex list) {
  const auto& handler = static_cast<const NodeListVar&>(dag.handler(list));
  std::vector<std::uint32_t> out;
  out.reserve(handler.tentativeLength());
  for (std::uint32_t p = 0; p < handler.tentativeLength(); ++p) {
    out.push_back(static_cast<std::uint32_t>(handler.tentativeElementAt(p)));
  }
  return out;
}

// A negative limit wraps to a huge unsigned value, -1 to 4294967295, and so acts as no limit in
// the comparisons that use it.
std::uint32_t unsignedLimit(std::int32_t limit) noexcept { return static_cast<std::uint32_t>(limit); }

}  // namespace list_savings_detail

namespace lsd = list_savings_detail;

const RoutingDistances* routingDistancesOf(const CollectionVarMoveStructure& structure) noexcept {
  if (structure.listMoveStructure == nullptr) return nullptr;
  return &structure.listMoveStructure->routing().distances();
}

bool listInitializerApplicable(const CollectionVarMoveStructure& structure, const DistributionInitializer& initializer) {
  const KernelDag& kernel = structure.dag().kernel();
  if (kernel.category(KernelCategory::ListDecisions).count() == 0) return false;
  const AgregatedCategory& constraints = kernel.aggregate(KernelAggregate::CollectionConstraints);
  if (constraints.count() == 0) return false;
  const RoutingDistances* distances = routingDistancesOf(structure);
  if (distances == nullptr || distances->distances().empty()) return false;
  for (std::uint32_t i = 0; i < constraints.count(); ++i) {
    if (initializer.acceptsConstraint(constraints.at(i))) return true;
  }
  return false;
}

InitListClarkeAndWright::InitListClarkeAndWright(CollectionVarMoveStructure& structure, std::int32_t maxNbRoutes)
    : DistributionInitializer(structure), maxNbRoutes_(maxNbRoutes) {}

bool InitListClarkeAndWright::isApplicable(const CollectionVarMoveStructure& structure) const {
  return listInitializerApplicable(structure, *this);
}

// The constraint's first child is taken as its family, and the family's first child alone decides
// whether it counts as a family of lists.
bool InitListClarkeAndWright::acceptsConstraint(NodeIndex node) const {
  if (!isDistributionKind(node)) return false;
  const KernelDag& k = kernel();
  if (k.nbChildren(node) == 0) return false;
  const NodeIndex family = k.child(node, 0);
  if (k.nbChildren(family) == 0 || k.kind[k.child(family, 0)] != kind::kList) return false;
  // Every element starts as a route of its own: the limit on routes caps
  // the domain size.
  return valueCountOf(family) <= lsd::unsignedLimit(maxNbRoutes_);
}

// ---------------------------------------------------------------------------
// The run

bool InitListClarkeAndWright::initialize(HeuristicPulsar* pulsar, NodeIndex node) {
  joins_ = 0;
  if (!prepare(node)) return false;
  stopMerging_ = false;
  savings_.clear();
  addOrderedGroupSavings();
  sortSavings(savings_, pulsar);
  applySavings();
  // The later rounds compute savings afresh from the routes as merged so far: first between
  // neighbours, then over each pair of live routes. Once the stop test is met no further round
  // runs, but the routes are still written.
  if (!stopMerging_) {
    addNeighbourSavings();
    sortSavings(savings_, pulsar);
    applySavings();
  }
  if (!stopMerging_) {
    addAllPairsSavings(pulsar);
    sortSavings(savings_, pulsar);
    applySavings();
  }
  assignRoutes();
  ++runCount_;
  return true;
}

// The order matters: completeGroups uses up free values before buildRoutes turns the others into
// routes, the depot tables need distance_, and forceGroups needs routeOf_. One distance, picked
// for the first routing list, values the joins for all lists.
bool InitListClarkeAndWright::prepare(NodeIndex constraint) {
  const KernelDag& k = kernel();
  family_ = k.child(constraint, 0);
  n_ = valueCountOf(family_);
  structure().freeValueSet(family_, free_);
  completeGroups();

  collectRoutingLists(family_);
  if (routingLists_.empty()) return false;
  referenceList_ = routingLists_.front();
  const RoutingDistances* distances = routingDistancesOf(structure());
  distance_ = distances->pickElementForList(random(), referenceList_);
  if (distance_ == nullptr) return false;
  candidates_ = distance_->candidateLists();

  toDepot_.assign(n_, 0.0);
  fromDepot_.assign(n_, 0.0);
  for (std::uint32_t j = 0; j < n_; ++j) {
    toDepot_[j] = distance(j, kRouteEnd);
    fromDepot_[j] = distance(kRouteEnd, j);
  }
  buildRoutes();
  if (fixedFields().nbGroups() == 0) return true;
  return forceGroups();
}

// Puts the still-free members of the groups of placed elements into the
// list that holds the element: an ordered group's member right after the
// member that precedes it in the group (the group's first member at the
// head), an unordered group's at the end. No value group is detected yet,
// so this finds nothing to do.
void InitListClarkeAndWright::completeGroups() {
  if (fixedFields().nbGroups() == 0) return;
  const KernelDag& k = kernel();
  const NodeCategory& lists = k.category(KernelCategory::ListDecisions);
  for (std::uint32_t l = 0; l < lists.count(); ++l) {
    const NodeIndex list = lists.at(l);
    std::vector<std::uint32_t> content = lsd::listElements(dag(), list);
    bool changed = false;
    for (std::size_t p = 0; p < content.size(); ++p) {
      const ValueGroup* group = fixedFields().valueGroupOf(content[p], list);
      if (group == nullptr) continue;
      for (std::size_t g = 0; g < group->values.size(); ++g) {
        const std::uint32_t member = group->values[g];
        if (member >= free_.size() || !free_.contains(member)) continue;
        // With list {1, 5} and ordered group {5, 8, 3}, 8 goes in behind 5 and 3 behind 8, giving
        // {1, 5, 8, 3}. A member whose predecessor is not in this list goes to the head. The loop
        // over `p` re-reads the size, so inserted elements are visited too.
        std::size_t at = content.size();
        if (group->ordered) {
          at = 0;
          if (g > 0) {
            const auto previous = std::find(content.begin(), content.end(), group->values[g - 1]);
            if (previous != content.end()) at = static_cast<std::size_t>(previous - content.begin()) + 1;
          }
        }
        content.insert(content.begin() + static_cast<std::ptrdiff_t>(at), member);
        free_.remove(member);
        changed = true;
      }
    }
    if (!changed) continue;
    dag().clearList(list);
    for (std::uint32_t v : content) dag().appendListElement(list, static_cast<double>(v));
  }
}

void InitListClarkeAndWright::collectRoutingLists(NodeIndex family) {
  // The focus family offers its open candidates, another family all its children. Lists without a
  // distance drop out, so the elements they hold get no route.
  const std::span<const NodeIndex> lists = family == structure().focusNode
                                               ? std::span<const NodeIndex>(structure().openCandidates())
                                               : kernel().childrenOf(family);
  const RoutingDistances* distances = routingDistancesOf(structure());
  routingLists_.clear();
  if (distances == nullptr) return;
  for (NodeIndex list : lists) {
    if (distances->hasDistance(list)) routingLists_.push_back(list);
  }
}

double InitListClarkeAndWright::distance(std::int64_t from, std::int64_t to) const {
  return distance_->distance(dag(), from, to);
}

void InitListClarkeAndWright::buildRoutes() {
  records_.clear();
  groups_.clear();
  endpoints_.clear();
  routeOf_.assign(n_, nullptr);
  for (NodeIndex list : routingLists_) {
    const std::vector<std::uint32_t> content = lsd::listElements(dag(), list);
    if (!content.empty()) createRoute(content);
  }
  // Routes made from filled lists count towards the limit: with limit 5 and two filled lists, at
  // most three free elements get a route of their own and the others stay free.
  const std::uint32_t limit = lsd::unsignedLimit(maxNbRoutes_);
  while (free_.top() > 0 && records_.size() < limit) {
    const std::uint32_t k = random().below(free_.top());
    const std::uint32_t e = free_.item(k);
    const std::uint32_t single[] = {e};
    createRoute(single);
    free_.remove(e);
  }
  // Joins add no record, so the set can be sized here. It starts with every record and loses those
  // that are appended to another.
  live_.reset(static_cast<std::uint32_t>(records_.size()));
  live_.setTop(static_cast<std::uint32_t>(records_.size()));
}

// Routes and groups are held by unique_ptr, so the raw pointers in routeOf_, endpoints_ and the
// groups stay valid while records_ grows. The group must be attached before appendElements, which
// adds each element to the group's checker. The list that the checker is set up for is drawn at
// random.
InitListClarkeAndWright::SavingsRoute& InitListClarkeAndWright::createRoute(std::span<const std::uint32_t> elements) {
  auto route = std::make_unique<SavingsRoute>();
  route->index = static_cast<std::uint32_t>(records_.size());
  auto group = std::make_unique<RouteGroup>();
  const auto lists = static_cast<std::uint32_t>(routingLists_.size());
  group->checker.reset(structure(), routingLists_[random().below(lists)], CollectionPackingChecker::kStartEmpty);
  group->routes.push_back(route.get());
  route->group = group.get();
  SavingsRoute& out = *route;
  records_.push_back(std::move(route));
  groups_.push_back(std::move(group));
  appendElements(out, elements);
  return out;
}

void InitListClarkeAndWright::appendElements(SavingsRoute& route, std::span<const std::uint32_t> elements) {
  for (std::uint32_t e : elements) {
    // endpoints_ keeps just the first and last element of a route. Appending 3, 5, 8 gives {3},
    // then {3, 5}, then {3, 8}: 5 leaves when 8 arrives, while 3 stayed when 5 arrived because it
    // is also the front.
    if (!route.elements.empty() && route.elements.back() != route.elements.front()) {
      endpoints_.erase(route.elements.back());
    }
    route.elements.push_back(e);
    routeOf_[e] = &route;
    endpoints_[e] = &route;
    route.group->checker.add(e);
  }
}

// ---------------------------------------------------------------------------
// Groups

std::vector<const ValueGroup*> InitListClarkeAndWright::groupsSeenFromReference(bool ordered) const {
  std::vector<const ValueGroup*> out;
  std::unordered_set<const ValueGroup*> seen;
  for (std::uint32_t v = 0; v < n_; ++v) {
    const ValueGroup* g = ordered ? fixedFields().orderedGroupOf(v, referenceList_)
                                  : fixedFields().unorderedGroupOf(v, referenceList_);
    if (g != nullptr && seen.insert(g).second) out.push_back(g);
  }
  return out;
}

bool InitListClarkeAndWright::forceGroups() {
  for (const bool ordered : {false, true}) {
    for (const ValueGroup* group : groupsSeenFromReference(ordered)) {
      // One refused merge ends the whole run: the false passes through prepare to initialize.
      if (!forceGroup(group->values)) return false;
    }
  }
  return true;
}

// A member without a route in this call (held by a list that has no
// routing distance, or left free when the route limit was reached) is
// skipped. After each merge the group absorbing the others is the one the
// next members join.
bool InitListClarkeAndWright::forceGroup(const std::vector<std::uint32_t>& members) {
  RouteGroup* first = nullptr;
  for (std::uint32_t m : members) {
    if (m < n_ && routeOf_[m] != nullptr) {
      first = routeOf_[m]->group;
      break;
    }
  }
  if (first == nullptr) return true;
  for (std::uint32_t m : members) {
    if (m >= n_ || routeOf_[m] == nullptr) continue;
    SavingsRoute& route = *routeOf_[m];
    RouteGroup* group = route.group;
    if (group == first) continue;
    if (!first->checker.canMerge(group->checker, route.elements)) return false;
    mergeGroups(first, group, route);
    first = route.group;
  }
  return true;
}

// The group with more routes absorbs the other, and a tie goes to `a`. With one route in `a` and
// three in `b`, `b` survives, so a caller must read route.group again afterwards. The absorbed
// group stays in groups_ until the next buildRoutes.
void InitListClarkeAndWright::mergeGroups(RouteGroup* a, RouteGroup* b, SavingsRoute& route) {
  if (a == b) return;
  RouteGroup* absorber = a->routes.size() >= b->routes.size() ? a : b;
  RouteGroup* absorbed = absorber == a ? b : a;
  absorber->checker.merge(absorbed->checker, route.elements);
  for (SavingsRoute* r : absorbed->routes) {
    if (r->group != absorbed || !live_.contains(r->index)) continue;
    absorber->routes.push_back(r);
    r->group = absorber;
  }
}

// Puts `b` behind `a`, so the old end of `a` and the start of `b` become inner elements and leave
// endpoints_. One-element routes depend on the order of the steps: a single `a` keeps its entry as
// the front, and a single `b` is erased, then entered again as the new end.
void InitListClarkeAndWright::appendRoute(SavingsRoute& a, SavingsRoute& b) {
  if (a.elements.back() != a.elements.front()) endpoints_.erase(a.elements.back());
  endpoints_.erase(b.elements.front());
  endpoints_[b.elements.back()] = &a;
  for (std::uint32_t e : b.elements) {
    a.elements.push_back(e);
    routeOf_[e] = &a;
  }
  // The merge reads b.elements and so has to come before they are cleared.
  mergeGroups(a.group, b.group, b);
  live_.remove(b.index);
  b.elements.clear();
  ++joins_;
}

// ---------------------------------------------------------------------------
// Savings

void InitListClarkeAndWright::addSaving(std::uint32_t i, std::uint32_t j) {
  // The value is the change in cost when j follows i directly, so a negative one is a gain. With
  // 10 from i to the depot, 8 from the depot to j and 5 between them it is -13, and ascending
  // order puts the best joins first.
  const double value = (-toDepot_[i] - fromDepot_[j]) + distance(i, j);
  savings_.push_back(Saving{i, j, value});
}

void InitListClarkeAndWright::addSavingWithDistance(std::uint32_t i, std::uint32_t j, double d) {
  savings_.push_back(Saving{i, j, (d - toDepot_[i]) - fromDepot_[j]});
}

void InitListClarkeAndWright::addOrderedGroupSavings() {
  if (fixedFields().nbGroups() == 0) return;
  for (const ValueGroup* group : groupsSeenFromReference(true)) {
    // Links successive members: a group {4, 9, 2} yields the savings 4 to 9 and 9 to 2.
    for (std::size_t k = 0; k + 1 < group->values.size(); ++k) {
      if (group->values[k] < n_ && group->values[k + 1] < n_) addSaving(group->values[k], group->values[k + 1]);
    }
  }
}

void InitListClarkeAndWright::addNeighbourSavingsOf(std::uint32_t end, const SavingsRoute& route) {
  NeighborCursor cursor = candidates_->randomCursor(random(), end, CandidateLists::kBoth);
  for (cursor.begin(); !cursor.done(); cursor.next()) {
    const NeighborEntry& entry = cursor.current();
    if (entry.item == end || entry.item >= n_) continue;
    const auto other = static_cast<std::uint32_t>(entry.item);
    // Joins happen at route ends, so a neighbour that lies inside a route, has no route, or
    // belongs to this same route is passed over.
    const auto found = endpoints_.find(other);
    if (found == endpoints_.end() || found->second == &route) continue;
    addSavingWithDistance(end, other, entry.distance);
  }
}

void InitListClarkeAndWright::addNeighbourSavings() {
  savings_.clear();
  if (candidates_ == nullptr) return;  // no neighbour lists were built for this distance
  for (std::uint32_t k = 0; k < live_.top(); ++k) {
    const SavingsRoute& route = *records_[live_.item(k)];
    // A one-element route is scanned twice from the same element. Once one copy of a saving is
    // applied, the other finds both elements in one route, or one no longer an end, and is passed
    // over.
    addNeighbourSavingsOf(route.elements.back(), route);
    addNeighbourSavingsOf(route.elements.front(), route);
  }
}

void InitListClarkeAndWright::addAllPairsSavings(HeuristicPulsar* pulsar) {
  savings_.clear();
  std::uint64_t pairs = 0;
  // Both orders of a pair are tried, since they link different ends: 100 live routes make 9,900
  // pairs, hence the pulse. canMerge is asked here, which keeps savings_ smaller, and again in
  // applySavings because earlier joins change the groups.
  for (std::uint32_t a = 0; a < live_.top(); ++a) {
    const SavingsRoute& p = *records_[live_.item(a)];
    for (std::uint32_t b = 0; b < live_.top(); ++b) {
      if (a == b) continue;
      const SavingsRoute& q = *records_[live_.item(b)];
      if (++pairs % kPairsPerPulse == 0 && pulsar != nullptr) pulsar->pulse();
      if (p.group != q.group && p.group->checker.canMerge(q.group->checker, q.elements)) {
        addSaving(p.elements.back(), q.elements.front());
      }
    }
  }
}

// Values within the tolerance count as equal, and the stable sort then leaves them in the order
// they were produced.
bool InitListClarkeAndWright::savingLess(const Saving& a, const Saving& b) noexcept {
  return b.value > a.value && !approxEqual(a.value, b.value, 1e-6);
}

void InitListClarkeAndWright::sortSavings(std::vector<Saving>& savings, HeuristicPulsar* pulsar) {
  if (savings.empty()) return;
  std::uint32_t comparisons = 0;
  // The counter is captured by reference so that copies of the comparator made by the sort share
  // one count.
  boost::sort::flat_stable_sort(savings.begin(), savings.end(), [&](const Saving& a, const Saving& b) {
    if (++comparisons % kComparisonsPerPulse == 0 && pulsar != nullptr) pulsar->pulse();
    return savingLess(a, b);
  });
}

void InitListClarkeAndWright::applySavings() {
  for (const Saving& s : savings_) {
    // The records count the initial routes (joins create none).
    if (records_.size() <= routingLists_.size() && s.value > 0) {
      stopMerging_ = true;
      return;
    }
    // Leaving out savings at random lets repeated runs build different routes.
    if (random().uniform(0.0, 1.0) < kSkipProbability) continue;
    const auto di = endpoints_.find(s.from);
    const auto ej = endpoints_.find(s.to);
    // An earlier join may have moved either element inside a route, which makes this saving stale.
    if (di == endpoints_.end() || ej == endpoints_.end()) continue;
    SavingsRoute& d = *di->second;
    SavingsRoute& e = *ej->second;
    if (&d == &e) continue;
    // The usual join has s.from at the end of `d` and s.to at the start of `e`. If s.from starts
    // `d` and s.to ends `e`, then `e` goes first and the two elements meet in the opposite order.
    if (d.elements.back() == s.from) {
      if (e.elements.front() == s.to && d.group != e.group &&
          d.group->checker.canMerge(e.group->checker, e.elements)) {
        appendRoute(d, e);
      }
    } else if (e.elements.back() == s.to && d.elements.front() == s.from && e.group != d.group &&
               e.group->checker.canMerge(d.group->checker, d.elements)) {
      appendRoute(e, d);
    }
  }
}

// ---------------------------------------------------------------------------
// Writing the routes

// The lists are taken in family order: the smaller capacity would come
// first when two lists differ in a packing weight limit, and no weight is
// detected by this engine, so no limit decides between two lists.
void InitListClarkeAndWright::assignRoutes() {
  std::vector<NodeIndex> remaining = routingLists_;
  std::vector<CollectionPackingChecker> checkers(remaining.size());
  for (std::size_t l = 0; l < remaining.size(); ++l) {
    checkers[l].reset(structure(), remaining[l], CollectionPackingChecker::kStartEmpty);
  }
  // records_ may grow while this walks it (routes cut by writeRoute).
  for (std::size_t r = 0; r < records_.size(); ++r) {
    // The reference survives the growth of records_ in writeRoute, as the vector moves its
    // pointers and not the routes.
    SavingsRoute& route = *records_[r];
    if (route.elements.empty()) continue;
    if (remaining.empty()) break;
    // If no list accepts the whole route, the last one is used and writeRoute cuts the route where
    // it stops fitting.
    std::size_t chosen = remaining.size() - 1;
    for (std::size_t l = 0; l < remaining.size(); ++l) {
      if (checkers[l].canAddAll(route.elements)) {
        chosen = l;
        break;
      }
    }
    writeRoute(*records_[r], remaining[chosen]);
    remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(chosen));
    checkers.erase(checkers.begin() + static_cast<std::ptrdiff_t>(chosen));
  }
  // A routing list left without a route had its elements taken into the
  // routes, all of which were written to other lists (routes are dropped
  // only once every list has one): keeping them would place them twice.
  for (NodeIndex list : remaining) dag().clearList(list);
}

void InitListClarkeAndWright::writeRoute(SavingsRoute& route, NodeIndex list) {
  CollectionPackingChecker checker;
  checker.reset(structure(), list, CollectionPackingChecker::kStartEmpty);
  dag().clearList(list);
  for (std::size_t p = 0; p < route.elements.size(); ++p) {
    // For route {4, 7, 2, 9} with 2 refused, the list gets 4 and 7, and {2, 9} becomes a new
    // record that the loop in assignRoutes reaches later. That record has no group and is not
    // live, so it must not be created before merging is over. Each call uses up one list, which
    // bounds the cutting.
    const std::uint32_t e = route.elements[p];
    if (!checker.canAdd(e)) {
      auto rest = std::make_unique<SavingsRoute>();
      rest->index = static_cast<std::uint32_t>(records_.size());
      rest->elements.assign(route.elements.begin() + static_cast<std::ptrdiff_t>(p), route.elements.end());
      records_.push_back(std::move(rest));
      return;
    }
    checker.add(e);
    if (!structure().holds(list, e)) dag().appendListElement(list, static_cast<double>(e));
  }
}

}  // namespace vorlan
