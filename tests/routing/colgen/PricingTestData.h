// Pricing inputs for the label and route-function tests: resource profiles
// of generated routing models, random reduced-cost matrices, random
// rank-one and subset-row cuts, random ng-neighbourhoods, and a brute-force
// enumeration of the routes the pricing must find.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "routing/colgen/BucketGraph.h"
#include "routing/colgen/Labels.h"
#include "routing/colgen/RouteFunctions.h"
#include "../vrp/VrpInstances.h"

namespace vorlan {
namespace pricing_test_data {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The resources of a routing model as the solver derives them: one
// capacity of the given limit over the model's first demands, then time
// when asked (windows of the customers, the latest return at both depots).
inline std::vector<RcspResourceSpec> modelProfile(const VrpModel& model, double capacity, bool withTime) {
  const std::uint32_t n = model.nbCustomers();
  const std::uint32_t nv = n + 2;
  std::vector<RcspResourceSpec> profile;
  RcspResourceSpec cap;
  cap.kind = RcspResourceKind::capacity;
  cap.limit = capacity;
  cap.consumption.assign(nv, 0.0);
  for (std::uint32_t c = 0; c < n; ++c) cap.consumption[c + 2] = model.capacityConstraints[0].demands[c];
  profile.push_back(cap);
  if (withTime) {
    RcspResourceSpec time;
    time.kind = RcspResourceKind::time;
    time.limit = model.latestReturn();
    time.lower.assign(nv, 0.0);
    time.upper.assign(nv, model.latestReturn());
    time.consumption.assign(nv, 0.0);
    time.arcConsumption.assign(nv, std::vector<double>(nv, 0.0));
    for (std::uint32_t c = 0; c < n; ++c) {
      const TimeWindow& w = model.timeWindows[c];
      time.lower[c + 2] = w.readyTime;
      time.upper[c + 2] = w.dueTime;
      time.consumption[c + 2] = w.serviceTime;
      for (std::uint32_t depot = 0; depot < 2; ++depot) {
        time.arcConsumption[depot][c + 2] = model.travelTime(n, c);
        time.arcConsumption[c + 2][depot] = model.travelTime(c, n);
      }
      for (std::uint32_t d = 0; d < n; ++d)
        if (d != c) time.arcConsumption[c + 2][d + 2] = model.travelTime(c, d);
    }
    profile.push_back(time);
  }
  return profile;
}

// Truck type 0's arc costs minus random customer duals; no arc into the
// source, out of the sink or between the depots, and a few customer arcs
// forbidden. The symmetric form splits each dual over the two arcs of a
// customer and opens the arcs back into the source at the cost of those to
// the sink, as the symmetric labeling reads them.
inline std::vector<double> randomReducedCosts(const VrpModel& model, std::mt19937& rng, bool symmetric = false) {
  const std::uint32_t n = model.nbCustomers();
  const std::uint32_t nv = n + 2;
  std::uniform_real_distribution<double> dual(30.0, 160.0);
  std::vector<double> duals(nv, 0.0);
  for (std::uint32_t c = 0; c < n; ++c) duals[c + 2] = dual(rng);
  std::vector<double> rc(static_cast<std::size_t>(nv) * nv, kInf);
  const auto at = [nv, &rc](std::uint32_t u, std::uint32_t w) -> double& { return rc[u * nv + w]; };
  if (symmetric) {
    for (std::uint32_t c = 0; c < n; ++c) {
      const double leg = model.depotArcCost(0, c) - duals[c + 2] / 2;
      at(0, c + 2) = at(c + 2, 1) = at(c + 2, 0) = leg;
      for (std::uint32_t d = c + 1; d < n; ++d)
        if (rng() % 10 != 0)
          at(c + 2, d + 2) = at(d + 2, c + 2) = model.arcCost(0, c, d) - (duals[c + 2] + duals[d + 2]) / 2;
    }
    return rc;
  }
  for (std::uint32_t c = 0; c < n; ++c) {
    at(0, c + 2) = model.depotArcCost(0, c) - duals[c + 2];
    at(c + 2, 1) = model.returnArcCost(0, c);
    for (std::uint32_t d = 0; d < n; ++d)
      if (d != c && rng() % 10 != 0) at(c + 2, d + 2) = model.arcCost(0, c, d) - duals[d + 2];
  }
  return rc;
}

// Random cuts over the customers with their patterns; the records stay
// where they are for the life of the object.
struct RandomCuts {
  std::deque<RankOnePattern> patterns;
  std::deque<VrpColgenRankOneCut> cuts;
  std::vector<const VrpColgenRankOneCut*> rankOne;
  std::vector<double> rankOnePenalties;
  std::vector<const VrpColgenRankOneCut*> subsetRow;
  std::vector<double> subsetRowPenalties;

  std::string text() const {
    std::ostringstream os;
    for (const VrpColgenRankOneCut& c : cuts) {
      os << " cut d=" << c.denominator() << " members=";
      for (std::size_t l = 0; l < c.members.size(); ++l) os << c.members[l] << "/" << c.numerator(l) << ",";
      os << " memory=";
      for (std::uint32_t v = 0; v < c.memory.bitCount; ++v)
        if (c.memory.test(v)) os << v << ",";
      os << "\n";
    }
    return os.str();
  }
};

inline RankOnePattern makePattern(std::int32_t size, std::int32_t denominator, std::array<std::int32_t, 3> numerators,
                                  std::array<std::int32_t, 5> classes) {
  RankOnePattern p;
  p.size = size;
  p.denominator = denominator;
  p.rhs = 1;
  p.numerators = numerators;
  p.classVectors.push_back(classes);
  return p;
}

inline RandomCuts randomCuts(std::uint32_t n, std::uint32_t nbRankOne, std::uint32_t nbSubsetRow, std::mt19937& rng) {
  RandomCuts out;
  out.patterns.push_back(makePattern(3, 2, {1, 0, 0}, {0, 0, 0, 0, 0}));   // subset-row
  out.patterns.push_back(makePattern(4, 3, {2, 1, 0}, {0, 1, 1, 1, 1}));   // one 2/3, three 1/3
  out.patterns.push_back(makePattern(5, 4, {3, 1, 0}, {1, 0, 1, 1, 1}));   // one 3/4, four 1/4
  out.patterns.push_back(makePattern(5, 5, {1, 2, 3}, {0, 2, 1, 0, 1}));   // mixed fifths
  std::uniform_real_distribution<double> penalty(0.5, 30.0);
  const auto addCut = [&](const RankOnePattern& p) -> VrpColgenRankOneCut& {
    std::vector<std::uint32_t> vertices;
    for (std::uint32_t c = 0; c < n; ++c) vertices.push_back(c + 2);
    std::shuffle(vertices.begin(), vertices.end(), rng);
    const auto size = std::min<std::size_t>(static_cast<std::size_t>(p.size), vertices.size());
    VrpColgenRankOneCut cut;
    cut.pattern = &p;
    cut.members.assign(vertices.begin(), vertices.begin() + static_cast<std::ptrdiff_t>(size));
    std::sort(cut.members.begin(), cut.members.end());
    cut.memory = PricingBitset(n + 2);
    for (const std::uint32_t v : cut.members) cut.memory.set(v);
    for (std::size_t i = size; i < vertices.size(); ++i)
      if (rng() % 2 == 0) cut.memory.set(vertices[i]);
    out.cuts.push_back(cut);
    return out.cuts.back();
  };
  for (std::uint32_t i = 0; i < nbSubsetRow; ++i) {
    out.subsetRow.push_back(&addCut(out.patterns[0]));
    out.subsetRowPenalties.push_back(penalty(rng));
  }
  for (std::uint32_t i = 0; i < nbRankOne; ++i) {
    out.rankOne.push_back(&addCut(out.patterns[1 + i % 3]));
    out.rankOnePenalties.push_back(penalty(rng));
  }
  return out;
}

inline PricingCutTables tablesOf(const RandomCuts& cuts, std::uint32_t vertexCount) {
  return buildPricingCutTables(vertexCount, cuts.rankOne, cuts.rankOnePenalties, cuts.subsetRow,
                               cuts.subsetRowPenalties);
}

// Random ng-neighbourhoods of `size` other customers each; every customer
// vertex when elementary.
inline std::vector<PricingBitset> randomNg(std::uint32_t n, std::uint32_t size, bool elementary, std::mt19937& rng) {
  std::vector<PricingBitset> ng(n + 2, PricingBitset(n + 2));
  for (std::uint32_t c = 0; c < n; ++c) {
    std::vector<std::uint32_t> others;
    for (std::uint32_t d = 0; d < n; ++d)
      if (d != c) others.push_back(d);
    std::shuffle(others.begin(), others.end(), rng);
    for (std::size_t i = 0; i < others.size(); ++i)
      if (elementary || i < size) ng[c + 2].set(others[i] + 2);
  }
  return ng;
}

// Whether appending vertex v to the path keeps it an ng-path: no earlier
// visit of v that every vertex in between remembers.
inline bool ngAppendAllowed(const std::vector<std::uint32_t>& path, std::uint32_t v,
                            const std::vector<PricingBitset>& ng) {
  for (std::size_t i = path.size(); i-- > 0;) {
    if (path[i] == v) return false;
    if (!ng[path[i]].test(v)) return true;
  }
  return true;
}

struct EnumeratedRoutes {
  std::map<std::vector<std::uint32_t>, double> costs;  // customers -> reduced cost
  double best = kInf;
};

// Every non-empty route (customers) whose arcs are allowed, whose load fits
// capacity, whose lateness stays within the budget, and which is an
// ng-path for the given neighbourhoods (elementary when they are full);
// costs by routeReducedCost.
inline EnumeratedRoutes enumerateRoutes(const VrpModel& model, double capacity, bool withTime, double budget,
                                        RcspCostMatrix rc, const PricingCutTables& tables,
                                        double latenessWeight, const std::vector<PricingBitset>& ng) {
  EnumeratedRoutes out;
  const std::uint32_t n = model.nbCustomers();
  std::vector<std::uint32_t> path;  // pricing vertices
  const auto recurse = [&](auto&& self, double load, double time, double lateness) -> void {
    const std::uint32_t last = path.empty() ? 0 : path.back();
    if (!path.empty() && !std::isinf(rc[last][1])) {
      std::vector<std::uint32_t> customers;
      for (const std::uint32_t v : path) customers.push_back(v - 2);
      if (!withTime || routeLateness(customers, model) <= budget) {
        const double cost = routeReducedCost(customers, model, rc, tables, latenessWeight);
        out.costs[customers] = cost;
        out.best = std::min(out.best, cost);
      }
    }
    for (std::uint32_t c = 0; c < n; ++c) {
      const std::uint32_t v = c + 2;
      if (std::isinf(rc[last][v])) continue;
      const double nextLoad = load + model.capacityConstraints[0].demands[c];
      if (nextLoad > capacity) continue;
      if (!ngAppendAllowed(path, v, ng)) continue;
      double nextTime = time;
      double nextLateness = lateness;
      if (withTime) {
        const TimeWindow& w = model.timeWindows[c];
        const std::uint32_t from = path.empty() ? n : path.back() - 2;
        nextTime = std::max(time + model.travelTime(from, c), w.readyTime) + w.serviceTime;
        if (nextTime > w.dueTime) nextLateness += nextTime - w.dueTime;
        if (nextLateness > budget) continue;
      }
      path.push_back(v);
      self(self, nextLoad, nextTime, nextLateness);
      path.pop_back();
    }
  };
  recurse(recurse, 0.0, 0.0, 0.0);
  return out;
}

inline std::string matrixText(RcspCostMatrix rc) {
  std::ostringstream os;
  for (std::uint32_t u = 0; u < rc.dimension; ++u) {
    for (std::uint32_t w = 0; w < rc.dimension; ++w) os << rc[u][w] << " ";
    os << "\n";
  }
  return os.str();
}

}  // namespace pricing_test_data
}  // namespace vorlan
