#include "localsearch/lists/RouteScheduleCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/routing/DimensionElements.h"
#include "localsearch/routing/LatenessModel.h"
#include "localsearch/routing/RoutingDimensions.h"

namespace vorlan::route_schedule_cache_test {

using testing_lateness::kInf;
using testing_lateness::kNaN;
using testing_lateness::RouteData;
using testing_lateness::RouteInstance;
using testing_lateness::RouteModel;
using Route = std::vector<std::int64_t>;

bool same(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return a == b || std::fabs(a - b) <= 1e-9 * (1 + std::fabs(a) + std::fabs(b));
}
double hi(double a, double b) { return std::isnan(a) || std::isnan(b) ? kNaN : std::max(a, b); }
double lo(double a, double b) { return std::isnan(a) || std::isnan(b) ? kNaN : std::min(a, b); }

// Earliest end of every visit when each starts as soon as it can; the last
// one includes the way home when the home lateness is counted.
std::vector<double> earliestEnds(const RouteData& d, const Route& r) {
  std::vector<double> ends;
  for (std::size_t k = 0; k < r.size(); ++k) {
    const double reach = k == 0 ? d.start(r[0]) : ends.back() + d.travel(r[k - 1], r[k]);
    ends.push_back(hi(reach, d.opens(r[k])) + d.serves(r[k]));
  }
  if (!ends.empty() && d.in.home) ends.back() += d.back(r.back());
  return ends;
}

// Latest start of every visit that keeps it and every later visit within
// its due time (and the return within the horizon when that is counted).
std::vector<double> latestStarts(const RouteData& d, const Route& r) {
  std::vector<double> starts(r.size());
  for (std::size_t k = r.size(); k-- > 0;) {
    double limit = d.dueEnd(r[k]);
    if (k + 1 < r.size()) {
      limit = lo(limit, starts[k + 1] - d.travel(r[k], r[k + 1]));
    } else if (d.in.home) {
      limit = lo(limit, d.in.horizon - d.back(r[k]));
    }
    starts[k] = limit - d.serves(r[k]);
  }
  return starts;
}

RouteInstance randomInstance(std::mt19937& g) {
  const auto uniform = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(g); };
  const auto values = [&](std::size_t size, int a, int b) {
    std::vector<double> v(size);
    for (double& x : v) x = uniform(a, b);
    return v;
  };
  RouteInstance in;
  const auto n = static_cast<std::uint32_t>(uniform(2, 8));
  in.nbElements = n;
  in.matrix.clear();
  for (std::uint32_t i = 0; i < n; ++i) in.matrix.push_back(values(n, 0, 20));
  if (uniform(0, 3) > 0) in.startDist = values(n, 0, 30);
  if (uniform(0, 3) > 0) in.endDist = values(n, 0, 30);
  if (uniform(0, 4) > 0) in.earliest = values(n, 0, 100);
  if (uniform(0, 4) > 0) in.service = values(n, 0, 10);
  if (uniform(0, 1) > 0) {
    in.due = values(n, 20, 160);
  } else if (uniform(0, 1) > 0) {
    in.latestStart = values(n, 10, 150);
  }
  in.home = uniform(0, 1) > 0;
  in.horizon = uniform(100, 300);
  return in;
}

struct Cache {
  explicit Cache(RouteModel& m) {
    cache.dag = m.dag.get();
    cache.dimensions = m.registry.get();
    cache.earliestEnds.resize(1);
    cache.latestStarts.resize(1);
    cache.latenessOfList = {m.registry->uniqueLatenessOfList(m.list)};
  }
  RouteScheduleCache cache;
};

void expectSame(const std::vector<double>& got, const std::vector<double>& expected) {
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t k = 0; k < got.size(); ++k) EXPECT_TRUE(same(got[k], expected[k])) << "position " << k << ": "
                                                                                       << got[k] << " vs "
                                                                                       << expected[k];
}

// Full updates equal the simulated schedules; after inserting or removing
// one visit, updating from (up to) the position touched gives the same
// vectors as recomputing them.
TEST(RouteScheduleCacheOracle, IncrementalUpdatesMatchTheSchedules) {
  std::mt19937 g(77031);
  for (int round = 0; round < 400; ++round) {
    RouteInstance in = randomInstance(g);
    Route all(in.nbElements);
    for (std::uint32_t e = 0; e < in.nbElements; ++e) all[e] = e;
    std::shuffle(all.begin(), all.end(), g);
    const std::int64_t spare = all.back();
    all.pop_back();
    in.route = all;
    SCOPED_TRACE("round " + std::to_string(round) + "\n" + in.describe());
    RouteModel m(in);
    Cache c(m);
    RouteScheduleCache& cache = c.cache;
    const RouteData data{in};
    Route route = in.route;
    m.setRoute(route);
    cache.updateEarliestEnds(0, 0);
    cache.updateLatestStarts(0, static_cast<std::uint32_t>(route.size()));
    expectSame(cache.earliestEnds[0], earliestEnds(data, route));
    expectSame(cache.latestStarts[0], latestStarts(data, route));
    for (int step = 0; step < 6; ++step) {
      const bool insert = std::find(route.begin(), route.end(), spare) == route.end();
      std::uint32_t p = 0;
      if (insert) {
        p = static_cast<std::uint32_t>(std::uniform_int_distribution<std::size_t>(0, route.size())(g));
        route.insert(route.begin() + p, spare);
      } else {
        const auto at = static_cast<std::uint32_t>(std::find(route.begin(), route.end(), spare) - route.begin());
        if (at == 0) {
          // A visit taken from the front changes no latest start: move it
          // one step back instead.
          std::swap(route[0], route[1]);
          p = 1;
        } else {
          route.erase(route.begin() + at);
          p = at - 1;
        }
      }
      SCOPED_TRACE("step " + std::to_string(step) + (insert ? " insert at " : " from ") + std::to_string(p));
      m.setRoute(route);
      cache.updateEarliestEnds(0, p);
      cache.updateLatestStarts(0, p);
      expectSame(cache.earliestEnds[0], earliestEnds(data, route));
      expectSame(cache.latestStarts[0], latestStarts(data, route));
    }
    EXPECT_TRUE(same(cache.travel(0, route[0], route[1]), data.travel(route[0], route[1])));
    EXPECT_TRUE(same(cache.serviceDuration(0, route[0]), data.serves(route[0])));
  }
}

// Hand-computed schedule of a short route: two visits 10 apart, 20 from the
// depot each way, due at 50 and 80, served in 5, the horizon at 90.
TEST(RouteScheduleCache, ShortRouteWithAndWithoutHomeLateness) {
  struct Case {
    const char* name;
    bool home;
    std::vector<double> ends;
    std::vector<double> starts;
  };
  const Case cases[] = {
      // Ends 25 and 40, plus 20 home; the last visit must end by
      // min(90 - 20, 80) = 70, the first by min(65 - 10, 50) = 50.
      {"home lateness", true, {25, 60}, {45, 65}},
      {"no home lateness", false, {25, 40}, {45, 75}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RouteInstance in;
    in.nbElements = 2;
    in.matrix = {{0, 10}, {10, 0}};
    in.startDist = {20, 20};
    in.endDist = {20, 20};
    in.earliest = {0, 0};
    in.service = {5, 5};
    in.due = {50, 80};
    in.horizon = 90;
    in.home = c.home;
    RouteModel m(in);
    Cache cache(m);
    m.setRoute({0, 1});
    cache.cache.updateEarliestEnds(0, 0);
    cache.cache.updateLatestStarts(0, 2);
    expectSame(cache.cache.earliestEnds[0], c.ends);
    expectSame(cache.cache.latestStarts[0], c.starts);
    // An emptied route empties both vectors.
    m.setRoute({});
    cache.cache.updateEarliestEnds(0, 0);
    cache.cache.updateLatestStarts(0, 0);
    EXPECT_TRUE(cache.cache.earliestEnds[0].empty());
    EXPECT_TRUE(cache.cache.latestStarts[0].empty());
  }
}

// The time bounds the cache and the repairers take: an unknown (NaN) time
// on either side leaves the result unknown, whichever side it is on.
TEST(RouteScheduleCache, TimeBoundsKeepAnUnknownTimeOnEitherSide) {
  const struct {
    double a, b, later, earlier;
  } cases[] = {
      {1, 2, 2, 1},       {2, 1, 2, 1},          {3, 3, 3, 3},          {-kInf, 4, 4, -kInf},
      {kInf, 4, kInf, 4}, {kNaN, 1, kNaN, kNaN}, {1, kNaN, kNaN, kNaN}, {kNaN, kInf, kNaN, kNaN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b));
    EXPECT_TRUE(same(route_times::maxOf(c.a, c.b), c.later));
    EXPECT_TRUE(same(route_times::minOf(c.a, c.b), c.earlier));
  }
}

}  // namespace vorlan::route_schedule_cache_test
