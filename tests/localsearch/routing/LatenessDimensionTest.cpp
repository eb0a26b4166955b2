#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/routing/DimensionElements.h"
#include "localsearch/routing/LatenessModel.h"
#include "localsearch/routing/RoutingDimensions.h"

namespace vorlan::lateness_dimension_test {

using testing_lateness::kInf;
using testing_lateness::kNaN;
using testing_lateness::RouteInstance;
using testing_lateness::RouteModel;
using testing_lateness::RouteData;
using testing_lateness::Slot;
using Route = std::vector<std::int64_t>;

bool same(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  if (a == b) return true;
  return std::fabs(a - b) <= 1e-9 * (1 + std::fabs(a) + std::fabs(b));
}

// --- An independent simulation of the route timing, read from the raw
// instance data.

double hi(double a, double b) { return std::isnan(a) || std::isnan(b) ? kNaN : std::max(a, b); }
double lo(double a, double b) { return std::isnan(a) || std::isnan(b) ? kNaN : std::min(a, b); }
double pos(double d) { return hi(0, d); }

struct Oracle : testing_lateness::RouteData {
  double clampToDeparture(double x) const {
    return std::isnan(x) ? x : std::min(in.departureHi, std::max(in.departureLo, x));
  }

  double latestDeparture(const Route& r) const {
    if (in.departure == Slot::None || r.empty()) return 0;
    // End of the last service when leaving at 0 and never waiting longer
    // than the windows require.
    double t = 0;
    for (std::size_t k = 0; k < r.size(); ++k) {
      const double reach = k == 0 ? start(r[0]) : t + travel(r[k - 1], r[k]);
      t = hi(reach, opens(r[k])) + serves(r[k]);
    }
    // Back from that end, visit by visit.
    double c = t - serves(r.back());
    for (std::size_t k = r.size() - 1; k > 0; --k) {
      const std::int64_t e = r[k - 1];
      c = lo(c - travel(e, r[k]), dueEnd(e)) - serves(e);
    }
    return clampToDeparture(c - start(r[0]));
  }

  double plainCost(const Route& r) const {
    if (r.empty()) return 0;
    double cost = 0;
    double t = 0;
    double leave = 0;
    for (std::size_t k = 0; k < r.size(); ++k) {
      const double reach = k == 0 ? start(r[0]) : t + travel(r[k - 1], r[k]);
      const double begin = hi(reach, opens(r[k]));
      if (k == 0) leave = begin - start(r[0]);
      t = begin + serves(r[k]);
      if (in.perVisit) cost += pos(t - dueEnd(r[k]));
    }
    const double home = t + back(r.back());
    if (in.home) cost += pos(home - in.horizon);
    if (in.durationExcess) cost += pos(home - leave - in.maxDuration);
    if (in.duration) cost += home - latestDeparture(r);
    return cost;
  }

  // The slack schedule: node 0 the depot, node k the k-th visit.
  struct Slack {
    std::vector<double> E, L, D, T, S;
    std::vector<std::vector<std::pair<std::size_t, double>>> lag;
  };
  Slack slack(const Route& r) const {
    const std::size_t n = r.size();
    Slack s;
    s.E = {0};
    s.L = {std::isnan(in.horizon) ? kInf : in.horizon};
    s.D = {0};
    s.T = {start(r[0])};
    for (std::size_t k = 0; k < n; ++k) {
      s.E.push_back(opens(r[k]));
      s.L.push_back(dueEnd(r[k]));
      s.D.push_back(serves(r[k]));
      s.T.push_back(k + 1 < n ? travel(r[k], r[k + 1]) : back(r[k]));
    }
    s.lag.resize(n + 1);
    for (std::size_t p = 0; p < n; ++p) {
      for (const auto& [c, b, w] : in.lags) {
        if (static_cast<std::int64_t>(b) != r[p]) continue;
        for (std::size_t q = 0; q < p; ++q) {
          if (r[q] == static_cast<std::int64_t>(c)) s.lag[p + 1].emplace_back(q + 1, w);
        }
      }
    }
    s.S.assign(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i) {
      double x = s.S[i];
      for (std::size_t j = i + 1; j <= n; ++j) x = hi(x + s.T[j - 1], s.E[j]) + s.D[j];
      double y = x;
      for (std::size_t k = n; k > i; --k) {
        double h = kInf;
        for (const auto& [q, w] : s.lag[k - 1]) {
          if (q < i) h = lo(h, s.S[q] + w);
        }
        y = lo(lo(h, y - s.D[k] - s.T[k - 1]), s.L[k - 1]);
      }
      s.S[i] += hi(0, y - s.S[i]);
      s.S[i + 1] = hi(s.S[i] + s.T[i], s.E[i + 1]) + s.D[i + 1];
    }
    return s;
  }

  double slackCost(const Route& r) const {
    if (r.empty()) return 0;
    const Slack s = slack(r);
    const std::size_t n = r.size();
    const double home = s.S[n] + s.T[n];
    double cost = 0;
    if (in.perVisit) {
      for (std::size_t k = 0; k <= n; ++k) cost += pos(s.S[k] - s.L[k]);
    }
    if (in.home) cost += pos(home - in.horizon);
    if (in.durationExcess) cost += pos(home - s.S[0] - in.maxDuration);
    if (in.duration) cost += home - s.S[0];
    for (std::size_t k = 0; k <= n; ++k) {
      for (const auto& [q, w] : s.lag[k]) cost += pos(s.S[k] - s.S[q] - w);
    }
    return cost;
  }

  double cost(const Route& r) const { return in.waiting ? slackCost(r) : plainCost(r); }
};

// What a decision of the given slot receives for x.
double received(Slot slot, double lower, double upper, double x) {
  if (slot != Slot::Float) {
    const double f = std::floor(x + 1e-6);
    x = std::isnan(f) || f < -9.2e18 || f > 9.2e18 ? static_cast<double>(std::numeric_limits<std::int64_t>::min())
                                                   : f;
    if (slot == Slot::Boolean) {
      lower = std::max(lower, 0.0);
      upper = std::min(upper, 1.0);
    }
  }
  return std::isnan(x) ? x : std::min(upper, std::max(lower, x));
}

// --- Random instances.

RouteInstance randomInstance(std::mt19937& g) {
  const auto uniform = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(g); };
  const auto chance = [&](int percent) { return uniform(1, 100) <= percent; };
  const auto values = [&](std::size_t size, int a, int b) {
    std::vector<double> v(size);
    for (double& x : v) x = uniform(a, b);
    return v;
  };
  RouteInstance in;
  const std::uint32_t n = static_cast<std::uint32_t>(uniform(1, 7));
  in.nbElements = n;
  std::size_t locations = n;
  if (chance(40)) {
    locations = static_cast<std::size_t>(uniform(1, static_cast<int>(n) + 1));
    in.matrixIndex = values(n, 0, static_cast<int>(locations) - 1);
    // Now and then a fractional location (truncated) or one past the matrix.
    for (double& x : in.matrixIndex) {
      if (chance(10)) x += 0.5;
      if (chance(2)) x = static_cast<double>(locations);
    }
  }
  const std::size_t rows = chance(3) ? locations - 1 : locations;
  for (std::size_t i = 0; i < rows; ++i) in.matrix.push_back(values(locations, 0, 20));
  if (rows == 0) in.matrix.clear();
  in.matrix.resize(rows);
  if (chance(75)) {
    if (chance(30)) {
      in.startIndex = values(n, 0, 2);
      in.startDist = values(3, 0, 40);
    } else {
      in.startDist = values(n, 0, 40);
    }
  }
  if (chance(75)) {
    if (chance(30)) {
      in.endIndex = values(n, 0, 2);
      in.endDist = values(3, 0, 40);
    } else {
      in.endDist = values(n, 0, 40);
    }
  }
  if (chance(80)) in.earliest = values(n, 0, 100);
  if (chance(70)) in.service = values(n, 0, 10);
  if (chance(30)) in.constantDuration = uniform(1, 5);
  if (chance(50)) {
    in.due = values(n, 0, 60);
    for (std::uint32_t e = 0; e < n; ++e) in.due[e] += in.earliest.empty() ? 20 : in.earliest[e];
  } else if (chance(40)) {
    in.latestStart = values(n, 10, 150);
  }
  in.horizon = chance(10) ? kNaN : uniform(50, 300);
  in.maxDuration = chance(10) ? kNaN : uniform(20, 200);
  in.perVisit = chance(50);
  in.home = chance(50);
  in.durationExcess = chance(50);
  in.duration = chance(50);
  const int d = uniform(1, 10);
  in.departure = d <= 3 ? Slot::None : d <= 8 ? Slot::Float : Slot::Integer;
  if (in.departure != Slot::None && chance(50)) {
    in.departureLo = uniform(0, 30);
    in.departureHi = uniform(30, 120);
  }
  in.waiting = chance(50);
  if (in.waiting) {
    const std::uint32_t operands = chance(20) ? n - 1 : n;
    for (std::uint32_t k = 0; k < operands; ++k) {
      const int w = uniform(1, 10);
      in.waits.push_back(w <= 7 ? Slot::Float : w <= 8 ? Slot::Integer : Slot::Constant);
    }
  }
  if (n > 1 && chance(in.waiting ? 70 : 30)) {
    const int count = uniform(1, 4);
    for (int j = 0; j < count; ++j) {
      const auto c = static_cast<std::uint32_t>(uniform(0, static_cast<int>(n) - 1));
      auto b = static_cast<std::uint32_t>(uniform(0, static_cast<int>(n) - 2));
      if (b >= c) ++b;
      in.lags.emplace_back(c, b, uniform(0, 15));
    }
  }
  std::vector<std::int64_t> all(n);
  for (std::uint32_t e = 0; e < n; ++e) all[e] = e;
  std::shuffle(all.begin(), all.end(), g);
  all.resize(static_cast<std::size_t>(uniform(chance(10) ? 0 : 1, static_cast<int>(n))));
  in.route = all;
  return in;
}

// Every value the element computes along a random route (cost with and
// without waiting decisions, the latest departure, the current cost and the
// departure and waiting values it writes) equals the simulation.
TEST(LatenessDimensionOracle, MatchesTheSimulatedSchedule) {
  std::mt19937 g(20240611);
  RandomGenerator unused(3);
  for (int round = 0; round < 1500; ++round) {
    const RouteInstance in = randomInstance(g);
    SCOPED_TRACE("round " + std::to_string(round) + "\n" + in.describe());
    RouteModel m(in);
    const Oracle oracle{{in}};
    const DimensionValue value = m.lateness->evaluate(*m.dag, m.list, in.route, *m.registry);
    EXPECT_TRUE(same(value.cost, oracle.cost(in.route))) << value.cost << " vs " << oracle.cost(in.route);
    EXPECT_EQ(value.violations, 0);
    EXPECT_EQ(value.undefined, 0);
    EXPECT_TRUE(same(m.lateness->latestDeparture(*m.dag, in.route), oracle.latestDeparture(in.route)));

    m.setRoute(in.route);
    // Without waiting decisions the current cost is that of the model's
    // output nodes.
    double outputs = 0;
    const bool present[4] = {in.perVisit, in.home, in.durationExcess, in.duration};
    for (int o = 0; o < 4; ++o) {
      m.dag->setScalarValue(m.outputs[o], 1.5 + o);
      if (present[o]) outputs += 1.5 + o;
    }
    const double current = m.lateness->evaluateCurrent(*m.dag, m.list, *m.registry).cost;
    EXPECT_TRUE(same(current, in.waiting ? oracle.cost(in.route) : outputs)) << current;

    std::vector<double> before;
    for (NodeIndex w : m.waitOperands) before.push_back(m.dag->tValue(w));
    const double departureBefore = m.departure != RouteModel::E::kAbsent ? m.dag->tValue(m.departure) : 0;
    const bool adjusted = m.lateness->adjustExtraVariables(*m.dag, unused, m.list, *m.registry);
    if (!in.waiting) {
      EXPECT_EQ(adjusted, in.departure != Slot::None);
      if (in.departure != Slot::None) {
        EXPECT_TRUE(same(m.dag->tValue(m.departure),
                         received(in.departure, in.departureLo, in.departureHi, oracle.latestDeparture(in.route))));
      }
      continue;
    }
    if (in.route.empty()) {
      EXPECT_FALSE(adjusted);
      if (in.departure != Slot::None) {
        EXPECT_TRUE(same(m.dag->tValue(m.departure), departureBefore));
      }
      continue;
    }
    const Oracle::Slack s = oracle.slack(in.route);
    bool expected = false;
    if (in.departure != Slot::None) {
      expected = true;
      EXPECT_TRUE(same(m.dag->tValue(m.departure), received(in.departure, in.departureLo, in.departureHi, s.S[0])))
          << m.dag->tValue(m.departure) << " vs " << s.S[0];
    }
    // The waiting before visit k: its start less the earliest start the
    // vehicle could make.
    double reach = (in.departure != Slot::None ? s.S[0] : 0) + s.T[0];
    for (std::size_t k = 1; k <= in.route.size(); ++k) {
      const auto e = static_cast<std::size_t>(in.route[k - 1]);
      const double wait = s.S[k] - s.D[k] - hi(s.E[k], reach);
      reach = s.S[k] + s.T[k];
      if (e >= in.waits.size()) continue;
      const double got = m.dag->tValue(m.waitOperands[e]);
      if (in.waits[e] == Slot::Constant) {
        EXPECT_TRUE(same(got, before[e]));
        continue;
      }
      expected = true;
      EXPECT_TRUE(same(got, received(in.waits[e], -kInf, kInf, wait))) << "element " << e << ": " << got << " vs "
                                                                      << wait;
    }
    // Elements off the route keep their waiting values.
    for (std::size_t e = 0; e < in.waits.size(); ++e) {
      if (std::find(in.route.begin(), in.route.end(), static_cast<std::int64_t>(e)) == in.route.end()) {
        EXPECT_TRUE(same(m.dag->tValue(m.waitOperands[e]), before[e]));
      }
    }
    EXPECT_EQ(adjusted, expected);
  }
}

// --- Lookups.

struct LookupCase {
  const char* name;
  RouteInstance in;
  std::int64_t a;
  std::int64_t b;
  double start, end, travel, earliest, service, due;
};

RouteInstance lookupInstance() {
  RouteInstance in;
  in.nbElements = 4;
  in.matrix = {{0, 1, 2}, {10, 11, 12}};  // location 2 has no row
  in.earliest = {5, 6, 7};
  in.service = {1, 2, 3};
  in.constantDuration = 0.5;
  in.due = {50, 60, 70};
  in.startDist = {100, 200, 300};
  in.endDist = {7, 8, 9};
  return in;
}

std::vector<LookupCase> lookupCases() {
  std::vector<LookupCase> cases;
  RouteInstance base = lookupInstance();
  cases.push_back({"direct", base, 1, 2, 200, 8, 12, 6, 2.5, 60});
  cases.push_back({"past the arrays", base, 3, 0, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN});
  cases.push_back({"no matrix row", base, 2, 0, 300, 9, kNaN, 7, 3.5, 70});
  RouteInstance indexed = base;
  indexed.matrixIndex = {1.9, 0, -0.5, 5};  // truncated toward zero; 5 lies past the matrix
  indexed.startIndex = {2, 2.7, 0, 1};
  indexed.endIndex = {1, 0, kNaN, 1};
  cases.push_back({"through index arrays", indexed, 0, 2, 300, 8, 10, 5, 1.5, 50});
  cases.push_back({"truncated indices", indexed, 1, 0, 300, 7, 1, 6, 2.5, 60});
  cases.push_back({"undefined and far locations", indexed, 2, 3, 100, kNaN, kNaN, 7, 3.5, 70});
  RouteInstance bare;
  bare.nbElements = 3;
  bare.matrix = {{0, 4}, {6, 0}};
  cases.push_back({"absent arrays", bare, 1, 0, 0, 0, 6, 0, 0, kInf});
  RouteInstance starts = base;
  starts.due.clear();
  starts.latestStart = {20, 30, 40};
  cases.push_back({"due from the latest start", starts, 1, 1, 200, 8, 11, 6, 2.5, 32.5});
  return cases;
}

TEST(LatenessDimensionLookups, ReadTheArraysOfTheRouteModel) {
  for (const LookupCase& c : lookupCases()) {
    SCOPED_TRACE(c.name);
    RouteModel m(c.in);
    EXPECT_TRUE(same(m.distances->startDistance(*m.dag, c.a), c.start)) << m.distances->startDistance(*m.dag, c.a);
    EXPECT_TRUE(same(m.distances->endDistance(*m.dag, c.a), c.end)) << m.distances->endDistance(*m.dag, c.a);
    EXPECT_TRUE(same(m.distances->travel(*m.dag, c.a, c.b), c.travel)) << m.distances->travel(*m.dag, c.a, c.b);
    EXPECT_TRUE(same(m.windows->earliestStart(*m.dag, c.a), c.earliest));
    EXPECT_TRUE(same(m.windows->serviceDuration(*m.dag, c.a), c.service));
    EXPECT_TRUE(same(m.windows->latestEnd(*m.dag, c.a), c.due)) << m.windows->latestEnd(*m.dag, c.a);
    // A context without handlers reads the same values from the model.
    const Dag bare(*m.kernel);
    EXPECT_TRUE(same(m.distances->startDistance(bare, c.a), c.start));
    EXPECT_TRUE(same(m.distances->endDistance(bare, c.a), c.end));
    EXPECT_TRUE(same(m.distances->travel(bare, c.a, c.b), c.travel));
    EXPECT_TRUE(same(m.windows->latestEnd(bare, c.a), c.due));
  }
}

// --- Edge cases.

// One customer opening at 100, 30 away from the depot both ways, served in
// 10: the plain schedule leaves at 70 and is back at 140.
RouteInstance openingAt100() {
  RouteInstance in;
  in.nbElements = 2;
  in.matrix = {{0, 5}, {5, 0}};
  in.earliest = {100, 0};
  in.service = {10, 0};
  in.startDist = {30, 30};
  in.endDist = {30, 30};
  in.route = {0};
  return in;
}

struct DepartureCase {
  const char* name;
  Slot slot;
  double lower;
  double upper;
  double expected;
};

TEST(LatenessDimensionEdges, LatestDepartureReachesTheFirstCustomerAtItsOpening) {
  const DepartureCase cases[] = {
      {"free", Slot::Float, -kInf, kInf, 70},
      {"upper bound below", Slot::Float, 0, 60, 60},
      {"lower bound above", Slot::Integer, 80, 200, 80},
  };
  for (const DepartureCase& c : cases) {
    SCOPED_TRACE(c.name);
    RouteInstance in = openingAt100();
    in.departure = c.slot;
    in.departureLo = c.lower;
    in.departureHi = c.upper;
    in.durationExcess = true;
    in.maxDuration = 0;
    RouteModel m(in);
    EXPECT_EQ(m.lateness->latestDeparture(*m.dag, in.route), c.expected);
    // The duration excess runs from the plain departure at 70.
    EXPECT_EQ(m.lateness->evaluate(*m.dag, m.list, in.route, *m.registry).cost, 70);
    RandomGenerator random(1);
    m.setRoute(in.route);
    EXPECT_TRUE(m.lateness->adjustExtraVariables(*m.dag, random, m.list, *m.registry));
    EXPECT_EQ(m.dag->tValue(m.departure), c.expected);
  }
}

// The registry's dimension cost of a list is that of its tentative content:
// right after a tentative edit the lateness output nodes have not been
// evaluated and still hold the cost of the content before it, which is
// what best insertion read when it judged a position by them.
TEST(LatenessDimensionEdges, ListCostFollowsTheTentativeContent) {
  RouteInstance in = openingAt100();
  in.earliest = {100, 90};
  in.service = {10, 20};
  in.due = {115, 200};
  in.perVisit = true;
  RouteModel m(in);
  m.setRoute({0});
  EXPECT_EQ(m.registry->evaluateList(*m.dag, m.list, false, false), 0);
  // Serving 1 first (from 90 to 110, then 5 of travel) delays 0 to start at
  // 115 and end at 125, 10 past its due end.
  m.setRoute({1, 0});
  EXPECT_EQ(m.registry->evaluateList(*m.dag, m.list, false, false), 10);
  // The output node itself was not evaluated.
  EXPECT_EQ(m.lateness->evaluateCurrent(*m.dag, m.list, *m.registry).cost, 0);
}

// The duration term is the return less the latest departure, not clamped:
// a departure forced after the return gives a negative term.
TEST(LatenessDimensionEdges, DurationTermIsNotClamped) {
  RouteInstance in = openingAt100();
  in.duration = true;
  in.departure = Slot::Float;
  in.departureLo = 200;
  RouteModel m(in);
  EXPECT_EQ(m.lateness->evaluate(*m.dag, m.list, in.route, *m.registry).cost, 140 - 200);
  in.departureLo = -kInf;
  RouteModel free(in);
  EXPECT_EQ(free.lateness->evaluate(*free.dag, free.list, in.route, *free.registry).cost, 140 - 70);
}

TEST(LatenessDimensionEdges, EmptyRoute) {
  for (const bool waiting : {false, true}) {
    SCOPED_TRACE(waiting ? "waiting" : "plain");
    RouteInstance in = openingAt100();
    in.route.clear();
    in.perVisit = in.home = in.durationExcess = in.duration = true;
    in.horizon = -10;
    in.maxDuration = -10;
    in.departure = Slot::Integer;
    in.departureLo = 5;
    in.departureHi = 50;
    in.waiting = waiting;
    in.waits = {Slot::Float, Slot::Float};
    RouteModel m(in);
    EXPECT_EQ(m.lateness->evaluate(*m.dag, m.list, in.route, *m.registry), DimensionValue{});
    EXPECT_EQ(m.lateness->latestDeparture(*m.dag, in.route), 0);
    m.setRoute(in.route);
    m.dag->setScalarValue(m.departure, 20);
    RandomGenerator random(1);
    // Without waiting decisions the departure still goes to 0, into its
    // bounds; with them nothing is set.
    EXPECT_EQ(m.lateness->adjustExtraVariables(*m.dag, random, m.list, *m.registry), !waiting);
    EXPECT_EQ(m.dag->tValue(m.departure), waiting ? 20 : 5);
    if (waiting) {
      EXPECT_EQ(m.lateness->evaluateCurrent(*m.dag, m.list, *m.registry).cost, 0);
    }
  }
}

// Without any due array no visit is late, and with waiting decisions every
// service is pushed to just before the last one would be delayed.
TEST(LatenessDimensionEdges, NoDueArrayDelaysEveryServiceUpToTheLastOne) {
  RouteInstance in;
  in.nbElements = 3;
  in.matrix = {{0, 10, 10}, {10, 0, 10}, {10, 10, 0}};
  in.earliest = {0, 0, 100};
  in.service = {5, 5, 5};
  in.startDist = {10, 10, 10};
  in.perVisit = true;
  in.duration = true;
  in.departure = Slot::Float;
  in.waiting = true;
  in.waits = {Slot::Float, Slot::Float, Slot::Float};
  in.route = {0, 1, 2};
  RouteModel m(in);
  EXPECT_EQ(m.windows->latestEnd(*m.dag, 1), kInf);
  // The last service starts at 100 however early the route leaves: the
  // first two end at 75 and 90, the route leaves at 60 and is back at 105.
  EXPECT_EQ(m.lateness->evaluate(*m.dag, m.list, in.route, *m.registry).cost, 105 - 60);
  m.setRoute(in.route);
  RandomGenerator random(1);
  EXPECT_TRUE(m.lateness->adjustExtraVariables(*m.dag, random, m.list, *m.registry));
  EXPECT_EQ(m.dag->tValue(m.departure), 60);
  EXPECT_EQ(m.dag->tValue(m.waitOperands[0]), 0);
  EXPECT_EQ(m.dag->tValue(m.waitOperands[1]), 0);
  EXPECT_EQ(m.dag->tValue(m.waitOperands[2]), 0);
}

// Element 0 opens at 20 although the vehicle can be there at 10; element
// 1 opens at 100, so service 0 is pushed to start at 85. Its waiting value
// is the delay beyond the opening (65), not beyond the arrival. With a
// departure decision the route leaves later instead and nobody waits.
TEST(LatenessDimensionEdges, WaitingCountsOnlyTheVoluntaryDelay) {
  struct Case {
    const char* name;
    Slot departure;
    double firstWait;
  };
  const Case cases[] = {{"no departure decision", Slot::None, 65}, {"departure decision", Slot::Float, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RouteInstance in;
    in.nbElements = 2;
    in.matrix = {{0, 10}, {10, 0}};
    in.earliest = {20, 100};
    in.service = {5, 5};
    in.startDist = {10, 10};
    in.departure = c.departure;
    in.waiting = true;
    in.waits = {Slot::Float, Slot::Float};
    in.route = {0, 1};
    RouteModel m(in);
    m.setRoute(in.route);
    RandomGenerator random(1);
    EXPECT_TRUE(m.lateness->adjustExtraVariables(*m.dag, random, m.list, *m.registry));
    EXPECT_EQ(m.dag->tValue(m.waitOperands[0]), c.firstWait);
    EXPECT_EQ(m.dag->tValue(m.waitOperands[1]), 0);
    if (c.departure != Slot::None) {
      EXPECT_EQ(m.dag->tValue(m.departure), 75);
    }
  }
}

// A lag of 5 from c to b whose service ends are 8 apart costs 3; with b
// before c on the route the lag is ignored.
TEST(LatenessDimensionEdges, TimeLagsBetweenVisitsOfTheRoute) {
  struct Case {
    const char* name;
    Route route;
    double cost;
  };
  const Case cases[] = {{"earlier first", {0, 1}, 3}, {"earlier after", {1, 0}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RouteInstance in;
    in.nbElements = 2;
    in.matrix = {{0, 8}, {8, 0}};
    in.waiting = true;
    in.waits = {Slot::Float, Slot::Float};
    in.lags = {{0, 1, 5.0}};
    in.route = c.route;
    RouteModel m(in);
    EXPECT_EQ(m.lateness->evaluate(*m.dag, m.list, c.route, *m.registry).cost, c.cost);
    m.setRoute(c.route);
    EXPECT_EQ(m.lateness->evaluateCurrent(*m.dag, m.list, *m.registry).cost, c.cost);
    // A content evaluated without its list knows no lag.
    EXPECT_EQ(m.lateness->evaluate(*m.dag, RouteModel::E::kAbsent, c.route, *m.registry).cost, 0);
    int reported = 0;
    m.registry->forEachLag(m.list, 1, [&](std::uint32_t, double) { ++reported; });
    EXPECT_EQ(reported, 1);
    m.registry->forEachLag(RouteModel::E::kAbsent, 1, [&](std::uint32_t, double) { ++reported; });
    EXPECT_EQ(reported, 1);
  }
}

// A lag bounds the later visit by the end of the earlier one wherever that
// ends up: it does not hold the earlier visit back. Visit a is due at 10,
// c may then move up to 97 (z opens at 100, c -> b takes 3), and b follows.
TEST(LatenessDimensionEdges, LagFollowsTheEarlierVisit) {
  RouteInstance in;
  in.nbElements = 4;
  in.matrix = {{0, 0, 0, 0}, {0, 0, 3, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
  in.earliest = {0, 0, 0, 100};
  in.due = {10, kInf, kInf, kInf};
  in.waiting = true;
  in.waits = {Slot::Float, Slot::Float, Slot::Float, Slot::Float};
  in.lags = {{1, 2, 5.0}};
  in.route = {0, 1, 2, 3};
  in.perVisit = true;
  RouteModel m(in);
  EXPECT_EQ(m.lateness->evaluate(*m.dag, m.list, in.route, *m.registry).cost, 0);
  m.setRoute(in.route);
  RandomGenerator random(1);
  EXPECT_TRUE(m.lateness->adjustExtraVariables(*m.dag, random, m.list, *m.registry));
  const double waits[] = {10, 87, 0, 0};
  for (int e = 0; e < 4; ++e) EXPECT_EQ(m.dag->tValue(m.waitOperands[e]), waits[e]) << "element " << e;
}

// --- Setting a decision within its bounds.

struct BoundsCase {
  const char* name;
  Slot slot;
  double lower;
  double upper;
  double x;
  double expected;
};

TEST(DagSetDecisionWithinBounds, RoundsIntegersAndClampsIntoTheBounds) {
  const double smallest = static_cast<double>(std::numeric_limits<std::int64_t>::min());
  const BoundsCase cases[] = {
      {"integer just below", Slot::Integer, -kInf, kInf, 69.9999995, 70},
      {"integer half", Slot::Integer, -kInf, kInf, 69.5, 69},
      {"integer negative", Slot::Integer, -kInf, kInf, -0.5, -1},
      {"integer above", Slot::Integer, 0, 60, 70, 60},
      {"integer NaN", Slot::Integer, -kInf, kInf, kNaN, smallest},
      {"integer NaN bounded", Slot::Integer, 3, 9, kNaN, 3},
      {"integer huge", Slot::Integer, -kInf, kInf, 1e30, smallest},
      {"boolean", Slot::Boolean, 0, 1, 0.9999995, 1},
      {"boolean above", Slot::Boolean, 0, 1, 4, 1},
      {"float kept", Slot::Float, 0, 100, 69.5, 69.5},
      {"float above", Slot::Float, 0, 100, 150, 100},
      {"float NaN", Slot::Float, 0, 100, kNaN, kNaN},
  };
  for (const BoundsCase& c : cases) {
    SCOPED_TRACE(c.name);
    RouteInstance in;
    in.departure = c.slot;
    in.departureLo = c.lower;
    in.departureHi = c.upper;
    RouteModel m(in);
    m.dag->commit();
    m.dag->setDecisionWithinBounds(m.departure, c.x);
    EXPECT_TRUE(same(m.dag->tValue(m.departure), c.expected)) << m.dag->tValue(m.departure);
    const auto& modified = m.dag->commitEngine().modifiedDecisions();
    const bool changed = !same(m.dag->value(m.departure), c.expected);
    EXPECT_EQ(std::count(modified.begin(), modified.end(), m.departure), changed ? 1 : 0);
  }
}

TEST(DagSetDecisionWithinBounds, UnchangedIntegerIsNotMarked) {
  RouteInstance in;
  in.departure = Slot::Integer;
  in.departureLo = 0;
  in.departureHi = 100;
  RouteModel m(in);
  m.dag->setDecisionWithinBounds(m.departure, 42.2);
  m.dag->commit();
  ASSERT_EQ(m.dag->value(m.departure), 42);
  m.dag->setDecisionWithinBounds(m.departure, 41.9999999);
  EXPECT_TRUE(m.dag->commitEngine().modifiedDecisions().empty());
  EXPECT_EQ(m.dag->tValue(m.departure), 42);
}

}  // namespace vorlan::lateness_dimension_test
