// Where a path of the routing diagram breaks a routing rule, how the states
// along it are refined so that it no longer does, the flow view the flow
// solvers read, and the routes of an integral flow.
//
// The refiner replays a path with exact states (refinedTransition without a
// conflict: the whole visited set, exact loads in every dimension, exact
// time, the route's truck group) and asks checkTransition at every arc.
// The checks read only the state, never the rest of the path (apart from
// the position of an earlier visit), so that an arc refused from a refined
// state is refused for every path through it: a refined state carries the
// route's group only when every path into it started with that group, and
// its loads and time are never above those of any route through it.
#include <algorithm>
#include <cmath>
#include <limits>

#include "diagrams/DiagramPath.h"
#include "routing/ddvrp/VrpDynamicProgram.h"

namespace vorlan {

namespace vrp_conflicts {

// For a revisit found without precedences, first is the position on the path of the arc that
// visited the customer before. The other conflicts leave it at zero.
VrpConflict conflictOf(VrpConflictType type, std::uint32_t first = 0) {
  VrpConflict conflict;
  conflict.type = type;
  conflict.first = first;
  conflict.found = true;
  return conflict;
}

// Whether a check of the given type runs under the filter.
bool runs(const VrpConflictFilter& filter, VrpConflictType type, bool precedences) {
  // With precedences, refinedTransition refines the whole state whatever the conflict was, so the
  // checks that ask here run even when the filter names another type.
  return !filter.restricted || filter.type == type || precedences;
}

// The first arc has to leave the root state. The precedence checks need this because the visited
// set is compared with whole predecessor and successor sets, and a path that begins midway lacks
// the customers before it.
bool isComplete(const VrpDiagramPath& path) {
  return !path.empty() && path.front().from != nullptr && path.front().from->kind == kVrpRoot;
}

// The departure cost of customer i by the cheapest truck type, capped.
double departureCost(const VrpModel& m, std::uint32_t t, std::uint32_t i) {
  // The cost is that of the given type t. The minimum over the truck types is taken by the loop in
  // createConstraints.
  return std::min(m.depotArcCost(t, i), VrpModel::kCostCap);
}

}  // namespace vrp_conflicts

// The result nbMembers() means that the group is unknown. That is the case for a customer state
// that transition built, since it drops the member on leaving the start, until refinedTransition
// copies the member back in.
std::uint32_t VrpDynamicProgram::routeMember(const VrpState& s) const {
  if (s.kind == kVrpRouteStarted || s.kind == kVrpAtCustomer) return s.member;
  return nbMembers();
}

// A load vector shorter than the number of dimensions counts as zero in the missing ones, so a
// state that tracks no loads can still be tested against the demand of c alone.
bool VrpDynamicProgram::dimensionFails(const std::vector<double>& loads, std::uint32_t c, std::uint32_t i,
                                       double bound) const {
  const double x = (i < loads.size() ? loads[i] : 0.0) + demandView.demand(i, c);
  return exceeds(x, bound);
}

// One type has to hold the load in every dimension at once, with the demand of c already added.
bool VrpDynamicProgram::truckTypeTakes(const std::vector<double>& loads, std::uint32_t c, std::uint32_t t) const {
  for (std::uint32_t i = 0; i < demandView.nbDimensions(); ++i)
    if (dimensionFails(loads, c, i, demandView.capacity(t, i))) return false;
  return true;
}

// The member's maxima give a quick refusal, but they may come from different truck types. With
// capacities (10, 5) and (5, 10) the maxima are (10, 10), and a load of (6, 6) passes them
// although neither type takes it, hence the second loop.
bool VrpDynamicProgram::memberTakes(const std::vector<double>& loads, std::uint32_t c, std::uint32_t m) const {
  const TruckDistanceFamilyMember& member = members[m];
  for (std::uint32_t i = 0; i < demandView.nbDimensions(); ++i)
    if (dimensionFails(loads, c, i, member.maxCapacity[i])) return false;
  for (const std::uint32_t t : member.truckTypes)
    if (truckTypeTakes(loads, c, t)) return true;
  return false;
}

// This is the same two-step test one level up: the family maxima first, then a search for one
// member with a type that takes the load. It needs no knowledge of which member started the route.
bool VrpDynamicProgram::familyTakes(const std::vector<double>& loads, std::uint32_t c, std::uint32_t f) const {
  const TruckDistanceFamily& family = families[f];
  for (std::uint32_t i = 0; i < demandView.nbDimensions(); ++i)
    if (dimensionFails(loads, c, i, family.maxCapacity[i])) return false;
  for (const std::uint32_t m : family.members)
    if (memberTakes(loads, c, m)) return true;
  return false;
}

// Adds the demand of c in each dimension without rounding, unlike transition, which moves the
// tracked dimension only and may round it down.
std::vector<double> VrpDynamicProgram::exactLoads(const std::vector<double>& loads, std::uint32_t c) const {
  const std::uint32_t dims = demandView.nbDimensions();
  std::vector<double> out = loads;
  out.resize(dims, 0.0);
  for (std::uint32_t i = 0; i < dims; ++i) out[i] += demandView.demand(i, c);
  return out;
}

// Returns the first broken rule, or a conflict with found unset if the arc stands. The state is
// the one before the arc, so loads and time do not yet include the customer being visited.
VrpConflict VrpDynamicProgram::checkTransition(const VrpState& s, VrpLabel label, const VrpDiagramPath& path,
                                               const VrpConflictFilter& filter) {
  namespace vc = vrp_conflicts;
  const VrpModel& model = *model_;
  const bool precedences = hasPrecedences_;
  const std::uint32_t nbM = nbMembers();
  const std::uint32_t m = routeMember(s);
  const bool memberKnown = m < nbM;

  if (label.kind == kVrpVisitLabel) {
    const std::uint32_t c = static_cast<std::uint32_t>(label.index);
    if (vc::runs(filter, VrpConflictType::Revisit, precedences)) {
      // The size test comes first because a state may carry a set too small to hold bit c.
      if (s.visited.size() > c && s.visited.test(c)) {
        std::uint32_t first = 0;
        // The earlier position tells where the repeated customer entered the path. With
        // precedences it stays zero, as the refinement then does not depend on it.
        if (!precedences) {
          for (std::size_t k = 0; k < path.size(); ++k)
            if (path[k].label == label) {
              first = static_cast<std::uint32_t>(k);
              break;
            }
        }
        return vc::conflictOf(VrpConflictType::Revisit, first);
      }
      if (precedences && vc::isComplete(path) && s.visited.size() == n_) {
        bool broken = false;
        // A visit is refused if a predecessor of c has not been visited yet or a successor of c
        // already has. If a must come before b, the path that visits b first is stopped at b.
        model.predecessors[c].forEachSet([&](std::uint32_t b) { broken = broken || !s.visited.test(b); });
        model.successors[c].forEachSet([&](std::uint32_t a) { broken = broken || s.visited.test(a); });
        if (broken) return vc::conflictOf(VrpConflictType::Revisit);
      }
    }
    if (hasCapacities() && vc::runs(filter, VrpConflictType::Capacity, precedences)) {
      // A load that no type of the family takes is a Capacity conflict. A load that suits the
      // family but not the group that started the route is a Group conflict, whose refinement also
      // keeps the member in the state.
      if (!familyTakes(s.loads, c, s.family)) return vc::conflictOf(VrpConflictType::Capacity);
      if (memberKnown && !memberTakes(s.loads, c, m)) return vc::conflictOf(VrpConflictType::Group);
    }
    if (hasTimeWindows() && vc::runs(filter, VrpConflictType::Time, precedences)) {
      // A state that is not at a customer travels from the depot, which has index n_.
      const std::uint32_t from = s.kind == kVrpAtCustomer ? s.node : n_;
      if (missesWindow(c, finishTime(from, c, s.time))) return vc::conflictOf(VrpConflictType::Time);
    }
    if ((!filter.restricted || filter.type == VrpConflictType::Group) && s.kind == kVrpAtCustomer && memberKnown) {
      // One truck type of the group that may drive the arc is enough. Without a known member the
      // test is skipped, since another group of the family might drive it.
      bool admitted = false;
      for (const std::uint32_t t : members[m].truckTypes)
        if (!model.isArcForbidden(t, s.node, c, 0)) {
          admitted = true;
          break;
        }
      if (!admitted) return vc::conflictOf(VrpConflictType::Group);
    }
    return VrpConflict{};
  }

  if (label.kind == kVrpReturnLabel) {
    // A return label packs the truck type and its member as t * nbM + m. With 3 members, index 7
    // gives member 7 % 3 = 1 and truck type 7 / 3 = 2.
    const std::uint32_t k = static_cast<std::uint32_t>(label.index);
    const std::uint32_t mm = k % nbM;
    const std::uint32_t t = k / nbM;
    if (precedences && vc::isComplete(path) && s.visited.size() == n_) {
      bool broken = false;
      // At the end of the route a visited customer whose successor is missing breaks the rule, so
      // both ends of a precedence have to lie on the same route. Missing predecessors were already
      // refused at the visit.
      s.visited.forEachSet([&](std::uint32_t v) {
        model.successors[v].forEachSet([&](std::uint32_t a) { broken = broken || !s.visited.test(a); });
      });
      if (broken) return vc::conflictOf(VrpConflictType::Revisit);
    }
    if (s.kind == kVrpAtCustomer && hasTimeWindows() && vc::runs(filter, VrpConflictType::Time, precedences)) {
      if (missesReturn(s.node, s.time)) return vc::conflictOf(VrpConflictType::Time);
    }
    if (vc::runs(filter, VrpConflictType::Group, precedences)) {
      // The route has to end with a truck of the group it started with, because the departure was
      // priced and counted for that group.
      if (memberKnown && m != mm) return vc::conflictOf(VrpConflictType::Group);
      if (s.kind == kVrpAtCustomer && model.isLastArcForbidden(t, s.node, 0))
        return vc::conflictOf(VrpConflictType::Group);
      if (hasCapacities()) {
        // The visit checks only showed that some type takes the load. The return label fixes the
        // type, so the load is now compared with that type's own capacity in each dimension.
        for (std::size_t i = 0; i < s.loads.size(); ++i)
          if (exceeds(s.loads[i], demandView.capacity(t, static_cast<std::uint32_t>(i))))
            return vc::conflictOf(VrpConflictType::Group);
      }
    }
  }
  return VrpConflict{};
}

VrpState VrpDynamicProgram::refinedTransition(const VrpState& p, VrpLabel label, const VrpState& ch,
                                              const VrpConflict& conflict) {
  // Start, return and close arcs keep their child state unchanged. Refinement happens on visits.
  if (label.kind != kVrpVisitLabel) return ch;
  const std::uint32_t c = static_cast<std::uint32_t>(label.index);
  // Without a conflict the exact replay state is wanted, and with precedences partial refinement
  // is not used. In both cases each component is taken over from the parent.
  const bool all = !conflict.found || hasPrecedences_;
  VrpState next = ch;
  if (all) {
    if (p.visited.size() == next.visited.size())
      p.visited.forEachSet([&next](std::uint32_t v) { next.visited.set(v); });
  } else if (conflict.type == VrpConflictType::Revisit && conflict.label.kind == kVrpVisitLabel) {
    // Just the customer that was visited twice is remembered, not the whole set, so states that
    // differ in other customers can still coincide.
    const std::uint32_t v = static_cast<std::uint32_t>(conflict.label.index);
    if (v < next.visited.size()) next.visited.set(v);
  }
  // A Group conflict needs exact loads as well as the member, since whether a truck type of the
  // group fits depends on both.
  const bool loads = all || conflict.type == VrpConflictType::Capacity || conflict.type == VrpConflictType::Group;
  if (loads && hasCapacities()) next.loads = exactLoads(p.loads, c);
  if ((all || conflict.type == VrpConflictType::Time) && hasTimeWindows())
    next.time = finishTime(p.kind == kVrpAtCustomer ? p.node : n_, c, p.time);
  // The parent's member may itself be the unknown value nbMembers(), which is then passed on
  // unchanged.
  if (all || conflict.type == VrpConflictType::Group) next.member = p.member;
  return next;
}

// --- the flow view -----------------------------------------------------------------

int VrpDynamicProgram::arcCapacity(const VrpState& s, VrpLabel /*label*/, const VrpState& s2) {
  // Truck counts are compared as 64-bit values and cut to the largest int, so a huge fleet does
  // not turn into a negative capacity.
  const auto clamp = [](std::uint64_t x) {
    return static_cast<int>(std::min<std::uint64_t>(x, static_cast<std::uint64_t>(std::numeric_limits<int>::max())));
  };
  // Up to as many routes can start in a group as it has trucks over its types. Return and close
  // arcs of a type are limited by that type's own count, and an arc that visits a customer carries
  // one route at most.
  if (s2.kind == kVrpRouteStarted) return clamp(members[s2.member].nbTrucks);
  if (s.kind == kVrpRouteStarted) return s2.kind == kVrpRouteEnded ? clamp(model_->truckTypes[s2.node].nbTrucks) : 1;
  if (s.kind == kVrpRouteEnded) return clamp(model_->truckTypes[s.node].nbTrucks);
  return 1;
}

void VrpDynamicProgram::arcConstraints(const VrpState& /*from*/, VrpLabel label, const VrpState& /*to*/,
                                       const std::function<void(unsigned)>& add) {
  // The customer index serves as the constraint number, which relies on createConstraints
  // registering one constraint per customer in index order.
  if (label.kind == kVrpVisitLabel) add(static_cast<unsigned>(label.index));
}

unsigned VrpDynamicProgram::createConstraints(
    const std::function<unsigned(std::unique_ptr<FlowConstraint<VrpState, VrpLabel>>)>& registerConstraint) {
  namespace vc = vrp_conflicts;
  const VrpModel& m = *model_;
  const double n = n_;
  const std::uint32_t dims = demandView.nbDimensions();
  for (std::uint32_t i = 0; i < n_; ++i) {
    // With optional visits a customer may be left out, so its constraint is an upper bound of one
    // with weight zero.
    if (m.optionalVisitMode() != 0) {
      registerConstraint(std::make_unique<LessEqual1FlowConstraint<VrpState, VrpLabel>>(0.0));
      continue;
    }
    double weight = std::numeric_limits<double>::infinity();
    for (std::uint32_t t = 0; t < m.nbTruckTypes(); ++t) {
      // For each truck type the weight is the larger of 2 * cost / n and 2 * cost * demand /
      // capacity over the dimensions, and the smallest over the types is kept. With n = 10, cost
      // 50, demand 3 and capacity 20 these are 10 and 15, so the type gives 15.
      const double out = vc::departureCost(m, t, i);
      double v = 0;
      if (dims == 0) {
        v = 2 * out / n;
      } else {
        const double o = std::max(1.0, out);
        v = 2 * o / n;
        for (std::uint32_t k = 0; k < dims; ++k) {
          const double share = std::fabs(2 * o * demandView.demand(k, i) / demandView.capacity(t, k));
          // A NaN share, such as zero demand over zero capacity, is kept on purpose: later
          // comparisons with it fail, so it reaches the finite test below and the weight becomes
          // zero.
          if (share > v || std::isnan(share)) v = share;
        }
      }
      if (v < weight || std::isnan(v)) weight = v;
    }
    if (!std::isfinite(weight)) weight = 0;
    registerConstraint(std::make_unique<Exactly1FlowConstraint<VrpState, VrpLabel>>(weight));
  }
  return n_;
}

bool VrpDynamicProgram::pathsToRoutes(const std::vector<VrpDiagramPath>& paths,
                                      std::vector<std::vector<std::vector<std::int32_t>>>& routes) const {
  VrpBitset covered(n_);
  std::uint32_t nbCovered = 0;
  for (const VrpDiagramPath& path : paths) {
    if (path.empty() || path.front().from == nullptr || path.front().from->kind != kVrpRoot) continue;
    // The tail of the last arc must be an ended route, whose node field holds the truck type
    // rather than a customer.
    const VrpState* last = path.back().from;
    if (last == nullptr || last->kind != kVrpRouteEnded) continue;
    const std::uint32_t t = last->node;
    if (t >= routes.size()) routes.resize(t + 1);
    std::vector<std::int32_t>& route = routes[t].emplace_back();
    for (const PathArc<VrpState, VrpLabel>& arc : path) {
      if (arc.label.kind != kVrpVisitLabel) continue;
      const std::uint32_t c = static_cast<std::uint32_t>(arc.label.index);
      // A second visit to a customer rejects the whole flow. Routes appended before that point
      // stay in the output, so the caller must not use it after false.
      if (c >= n_ || covered.test(c)) return false;
      covered.set(c);
      ++nbCovered;
      route.push_back(static_cast<std::int32_t>(c));
    }
  }
  // Customers left out are accepted in optional visit mode 1 alone.
  if (n_ > 0 && nbCovered < n_) return model_->optionalVisitMode() == 1;
  return true;
}

void VrpDynamicProgram::routeLabels(const std::vector<std::int32_t>& route, std::uint32_t t,
                                    std::vector<VrpLabel>& labels) const {
  // An unknown truck type adds no labels. Otherwise the sequence is start, visits, return and
  // close, the same label values that forEachLabel produces, so the route can be followed in the
  // diagram.
  if (t >= memberOfTruckType.size()) return;
  const std::uint32_t m = memberOfTruckType[t];
  labels.push_back(VrpLabel{kVrpStartLabel, static_cast<std::int32_t>(m)});
  for (const std::int32_t c : route) labels.push_back(VrpLabel{kVrpVisitLabel, c});
  labels.push_back(VrpLabel{kVrpReturnLabel, static_cast<std::int32_t>(t * nbMembers() + m)});
  labels.push_back(VrpLabel{kVrpCloseLabel, static_cast<std::int32_t>(n_)});
}

}  // namespace vorlan
