// Constraints the detector reads route by route: the limit on the number of
// customers of a route, the customers a route may never visit, the
// precedences between customers of one route, and the customers fixed at
// the first and last positions of a route.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <ostream>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/TraceContext.h"
#include "model/NodeKinds.h"
#include "presolve/domains/CollectionDomain.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/routing/RoutingPatterns.h"
#include "presolve/routing/RoutingStructureRules.h"
#include "routing/detect/VrpDetector.h"

namespace vorlan {

namespace vrp_route_constraints {

bool isUpperLimitComparison(NodeKind k) {
  return k == kind::kLeq || k == kind::kLt || k == kind::kDoubleLeq || k == kind::kDoubleLt;
}

// The tightest limit stated on count(list): a bound presolve set on the
// count, or constraints count(list) <= K; +inf when there is none. `full`
// tells whether every route must reach it: count(list) == K, or a count
// the presolve fixed.
double statedVisitLimit(PNode list, bool& full) {
  double h = std::numeric_limits<double>::infinity();
  full = false;
  const auto take = [&h, &full](double x, bool exact) {
    if (x < h || std::isnan(x)) {
      h = x;
      full = exact;
    } else if (x == h && exact) {
      full = true;
    }
  };
  for (const PNode c : parentsOf(list)) {
    if (c.type() != kind::kCount) continue;
    if (c.lower() == c.upper()) take(c.upper(), true);
    if ((c.restrictionMarks() & kMarkUpper) != 0) {
      take(c.upper() < c.lower() ? -1.0 : c.upper(), false);
      continue;
    }
    for (const PNode q : parentsOf(c)) {
      if (!q.isConstraint() || q.operandCount() != 2) continue;
      const bool equal = q.type() == kind::kEq || q.type() == kind::kDoubleEq;
      if (!equal && !isUpperLimitComparison(q.type())) continue;
      if (q.operand(0) != c && !(equal && q.operand(1) == c)) continue;
      const PNode k = q.operand(q.operand(0) == c ? 1 : 0);
      if (k.type() == kind::kConstant) take(k.value(), equal);
    }
  }
  return h;
}

// The limit every route has anyway: n, and per capacity the capacity over
// the smallest demand.
double implicitVisitLimit(const VrpCandidate& c, PNode list) {
  double m = static_cast<double>(c.nbElements);
  for (const CapacityDimension& d : c.capacityDimensions) {
    const PNode weights = d.weights;
    const double w = weights.upper() < weights.lower() ? 1.0 : weights.lower();
    if (!(w > 0)) continue;
    const double* capacity = d.capacities.find(list);
    if (capacity == nullptr) continue;
    const double y = std::floor(*capacity / w + 1e-6);
    if (y < m || std::isnan(y)) m = y;
  }
  return m;
}

// floor(c + 0.5 + 1e-6) when it is a 64-bit value.
std::optional<std::int64_t> roundedValue(double c) {
  if (std::isnan(c + 0.5)) return std::nullopt;
  const double v = std::floor(c + 0.5 + 1e-6);
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (!(v > -kLimit && v < kLimit)) return std::nullopt;
  return static_cast<std::int64_t>(v);
}

// The values the domain of `list` excludes, in the domain's order.
std::vector<std::int64_t> excludedValues(PNode list) {
  std::vector<std::int64_t> out;
  const PDomain* domain = list.domain();
  if (domain == nullptr || !isCollectionDomainKind(domain->kind())) return out;
  static_cast<const CollectionDomain*>(domain)->inOutValues(nullptr, &out);
  return out;
}

// Sorts the matches by position (stable) and keeps, per list, the values
// at contiguous positions from 0.
NodeOrderedMap<std::vector<std::int64_t>> contiguousPositions(std::vector<FixedPositionMatch> matches) {
  std::stable_sort(matches.begin(), matches.end(),
                   [](const FixedPositionMatch& a, const FixedPositionMatch& b) { return a.position < b.position; });
  NodeOrderedMap<std::vector<std::int64_t>> byList;
  for (const FixedPositionMatch& m : matches) {
    if (!m.root.isConstraint()) continue;
    if (std::vector<std::int64_t>* values = byList.find(m.list)) {
      if (m.position == static_cast<std::int64_t>(values->size())) values->push_back(m.value);
    } else if (m.position == 0) {
      byList.set(m.list, {m.value});
    }
  }
  return byList;
}

// An insertion-ordered set of values.
struct OrderedValues {
  std::vector<std::int64_t> values;
  std::set<std::int64_t> members;
  bool insert(std::int64_t v) {
    if (!members.insert(v).second) return false;
    values.push_back(v);
    return true;
  }
  bool contains(std::int64_t v) const { return members.contains(v); }
  void erase(std::int64_t v) {
    if (members.erase(v) == 0) return;
    values.erase(std::find(values.begin(), values.end(), v));
  }
  bool empty() const { return values.empty(); }
};

// The transitive closure of `successors` over the customers 0 .. n - 1,
// each customer output after all of its successors; customers on or before
// a cycle give nothing.
std::vector<std::pair<std::uint32_t, std::uint32_t>> closePrecedences(std::map<std::int64_t, OrderedValues> successors,
                                                                      std::uint32_t n) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
  std::map<std::int64_t, OrderedValues> pending = successors;
  std::set<std::int64_t> ready;
  for (std::int64_t x = 0; x < n; ++x) {
    const auto it = pending.find(x);
    if (it == pending.end() || it->second.empty()) ready.insert(x);
  }
  while (!ready.empty()) {
    const std::int64_t x = *ready.begin();
    ready.erase(ready.begin());
    const auto own = successors.find(x);
    if (own != successors.end()) {
      for (const std::int64_t y : own->second.values) {
        pairs.emplace_back(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
      }
    }
    for (std::int64_t z = 0; z < n; ++z) {
      const auto zs = successors.find(z);
      if (zs == successors.end() || !zs->second.contains(x)) continue;
      if (own != successors.end()) {
        const std::vector<std::int64_t> add = own->second.values;
        for (const std::int64_t y : add) zs->second.insert(y);
      }
      OrderedValues& zp = pending[z];
      zp.erase(x);
      if (zp.empty()) ready.insert(z);
    }
  }
  return pairs;
}

}  // namespace vrp_route_constraints

void VrpDetector::findVisitLimits() {
  using namespace vrp_route_constraints;
  std::vector<VrpCandidate> kept;
  kept.reserve(candidates_.size());
  for (VrpCandidate& c : candidates_) {
    if (c.status == VrpCandidate::kClosedTour) {
      kept.push_back(std::move(c));
      continue;
    }
    std::unordered_map<std::uint32_t, double> limits;
    PNode fullList;  // a list whose every route must reach its limit
    double total = 0.0;
    for (const PNode list : c.lists) {
      bool full = false;
      const double h = statedVisitLimit(list, full);
      const double m = implicitVisitLimit(c, list);
      if (full && fullList.isEmpty()) fullList = list;
      // A route that cannot reach its limit anyway is not full.
      if (full && h > m) total = std::numeric_limits<double>::infinity();
      total += std::min(h, m);
      if (h >= m) continue;
      limits[list.index] = h;
    }
    // The routing model bounds the visits from above only: a limit every
    // route must reach is that bound when the routes, visiting every
    // customer, cannot hold fewer, their limits adding up to the customers.
    if (!fullList.isEmpty() && (c.disjointMode != 0 || total != static_cast<double>(c.nbElements))) {
      if (auto* os = trace(TraceChannel::Vrp, 2)) {
        *os << "Visit limits: the count of " << fullList.toShortString()
            << " is fixed, and the routes may hold fewer visits than their limits: the structure is declined"
            << std::endl;
      }
      continue;
    }
    if (limits.size() == c.lists.size()) c.maxVisits = std::move(limits);
    kept.push_back(std::move(c));
  }
  candidates_ = std::move(kept);
}

void VrpDetector::findPrecedences() {
  using namespace vrp_route_constraints;
  std::vector<CustomerPairMatch> listOrders, familyOrders, sameRoutes;
  {
    PMatcher matcher(*dag_);
    addListPrecedenceRule(matcher, listOrders);
    addFamilyPrecedenceRule(matcher, familyOrders);
    addFamilyPairRule(matcher, sameRoutes);
    matcher.matchAll();
  }
  for (VrpCandidate& c : candidates_) {
    if (c.status == VrpCandidate::kClosedTour) continue;
    std::set<std::pair<std::int64_t, std::int64_t>> orderPairs;
    for (const CustomerPairMatch& m : familyOrders) {
      if (!c.family.isEmpty() && m.collection == c.family) orderPairs.insert({m.first, m.second});
    }
    std::map<std::int64_t, OrderedValues> successors;
    for (const CustomerPairMatch& m : sameRoutes) {
      if (c.family.isEmpty() || m.collection != c.family) continue;
      if (orderPairs.contains({m.first, m.second})) successors[m.first].insert(m.second);
    }
    // A precedence stated route by route counts only when every route has it,
    // and only when every customer is visited: index_of(L, a) <= index_of(L, b)
    // lets b be visited without a, which the routing model's precedences
    // (both on one route in order, or neither visited) would refuse.
    std::vector<std::pair<std::int64_t, std::int64_t>> pairOrder;
    std::map<std::pair<std::int64_t, std::int64_t>, std::set<std::uint32_t>> listsOfPair;
    for (const CustomerPairMatch& m : listOrders) {
      if (c.disjointMode != 0 || !c.lists.contains(m.collection)) continue;
      const std::pair<std::int64_t, std::int64_t> key{m.first, m.second};
      auto [it, inserted] = listsOfPair.try_emplace(key);
      if (inserted) pairOrder.push_back(key);
      it->second.insert(m.collection.index);
    }
    for (const auto& key : pairOrder) {
      if (listsOfPair[key].size() >= c.lists.size()) successors[key.first].insert(key.second);
    }
    c.precedences = closePrecedences(std::move(successors), c.nbElements);
  }
}

void VrpDetector::findForbiddenCustomers() {
  using namespace vrp_route_constraints;
  for (VrpCandidate& c : candidates_) {
    if (c.status == VrpCandidate::kClosedTour) continue;
    const std::int64_t n = c.nbElements;
    for (const PNode list : c.lists) {
      std::vector<std::int64_t> forbidden = excludedValues(list);
      if (forbidden.empty()) {
        for (const PNode p : parentsOf(list)) {
          if (p.type() != kind::kContains || p.operandCount() < 2) continue;
          for (const PNode q : parentsOf(p)) {
            if (q.type() != kind::kNot || !q.isConstraint()) continue;
            const PNode value = p.operand(1);
            if (value.type() != kind::kConstant) continue;
            const std::optional<std::int64_t> v = roundedValue(value.value());
            if (v && *v >= 0 && *v <= n) forbidden.push_back(*v);
          }
        }
      }
      if (!forbidden.empty()) c.forbiddenCustomers[list.index] = std::move(forbidden);
    }
  }
}

void VrpDetector::findFixedRouteEnds() {
  using namespace vrp_route_constraints;
  std::vector<FixedPositionMatch> fromStart, fromEnd;
  {
    PMatcher matcher(*dag_);
    addFixedPositionRule(matcher, fromStart);
    addFixedPositionFromEndRule(matcher, fromEnd);
    matcher.matchAll();
  }
  const NodeOrderedMap<std::vector<std::int64_t>> prefixes = contiguousPositions(std::move(fromStart));
  const NodeOrderedMap<std::vector<std::int64_t>> suffixes = contiguousPositions(std::move(fromEnd));
  for (VrpCandidate& c : candidates_) {
    if (c.status == VrpCandidate::kClosedTour) continue;
    for (const auto& [list, values] : prefixes) {
      if (c.lists.contains(list) && !c.fixedFirstCustomers.contains(list)) c.fixedFirstCustomers.set(list, values);
    }
    for (const auto& [list, values] : suffixes) {
      if (c.lists.contains(list) && !c.fixedLastCustomers.contains(list)) c.fixedLastCustomers.set(list, values);
    }
  }
}

}  // namespace vorlan
