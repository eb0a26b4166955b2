// Pick-up-and-delivery models written through the C interface and solved
// by the local search: requests (a pick-up 2r and its delivery 2r + 1)
// over routes tied by a partition, each route holding at most two values
// more than half of them, the distance minimised. Each request is kept in
// one route and, where the model says so, its pick-up before its delivery,
// in the spellings a modeller writes: the same route through the
// memberships of every route (==, <= or an if, one constraint per request
// or a conjunction over the requests) or through find over the routes; the
// order through index_of on every route (<= one constraint per request or
// a conjunction over the requests, < under an if on the pick-up's
// membership) or through the positions in the route find chooses.
//
// The search records the requests as couples and runs the couple, block
// and cross exchanges on them.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/DepotRouteModels.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_couples_solve_test {

using depot_route_models::kDepot;
using depot_route_models::Point;
using depot_route_models::RouteModelFixture;
using depot_route_models::travel;

// How a request is kept in one route.
enum class SameRoute {
  None,             // left to the order constraints
  ContainsPerRoute, // contains(routes[k], p) == contains(routes[k], d) for every k
  ContainsPerList,  // the same on the list decisions themselves
  ContainsButLast,  // the same as ContainsPerRoute on every route but the last
  ImpliesPerRoute,  // contains(routes[k], p) <= contains(routes[k], d) for every k
  IfPerRoute,       // if(contains(routes[k], p), contains(routes[k], d), 1) for every k
  AndOverRequests,  // and(0..n, r => contains(routes[k], P[r]) == contains(routes[k], D[r])) for every k
  FindOverRoutes,   // find(routes, p) == find(routes, d)
};

// How its pick-up is put before its delivery.
enum class Order {
  None,
  LeqPerRoute,         // index_of(routes[k], p) <= index_of(routes[k], d) for every k
  AndOverRequests,     // and(0..n, r => index_of(routes[k], P[r]) <= index_of(routes[k], D[r])) for every k
  IfPickUpPerRoute,    // if(contains(routes[k], p), index_of(routes[k], p) < index_of(routes[k], d), 1)
  InTheRouteFindGives, // index_of(routes[find(routes, p)], p) < index_of(routes[find(routes, d)], d)
  OrPerRoute,          // or(not(contains(routes[k], p)), index_of(routes[k], p) < index_of(routes[k], d))
};

struct Spelling {
  const char* name;
  SameRoute same;
  Order order;
};

class LocalSearchCouplesSolveTest : public RouteModelFixture {
protected:
  // Writes the model over `points` (pick-up 2r, delivery 2r + 1) and
  // `routes` lists; returns the lists.
  std::vector<int> write(const std::vector<Point>& points, int routeCount, const Spelling& spelling) {
    const int n = static_cast<int>(points.size());
    const int requests = n / 2;
    const depot_route_models::DepotDistances distances = depot_route_models::writeDepotDistances(m_, points);
    const int matrix = distances.matrix;
    const int startDist = distances.fromDepot;
    const int endDist = distances.toDepot;

    std::vector<int> lists;
    for (int k = 0; k < routeCount; ++k) lists.push_back(e1(VN_OPERATOR_LIST, c(n)));
    vn_add_constraint(m_, vn_create_expression_n(m_, VN_OPERATOR_PARTITION, lists.data(), routeCount));
    const int family = vn_create_expression_n(m_, VN_OPERATOR_ARRAY, lists.data(), routeCount);
    const auto route = [&](int k) { return e2(VN_OPERATOR_AT, family, c(k)); };
    const auto index = [&](int list, int value) { return e2(VN_OPERATOR_INDEXOF, list, value); };

    std::vector<std::int64_t> pickUps;
    std::vector<std::int64_t> deliveries;
    for (int r = 0; r < requests; ++r) {
      pickUps.push_back(2 * r);
      deliveries.push_back(2 * r + 1);
    }
    for (int r = 0; r < requests; ++r) {
      const int p = 2 * r;
      const int d = 2 * r + 1;
      if (spelling.same == SameRoute::FindOverRoutes) {
        vn_add_constraint(m_,
                          e2(VN_OPERATOR_EQ, e2(VN_OPERATOR_FIND, family, c(p)), e2(VN_OPERATOR_FIND, family, c(d))));
      }
      if (spelling.order == Order::InTheRouteFindGives) {
        const auto position = [&](int v) {
          return index(e2(VN_OPERATOR_AT, family, e2(VN_OPERATOR_FIND, family, c(v))), c(v));
        };
        vn_add_constraint(m_, e2(VN_OPERATOR_LT, position(p), position(d)));
      }
      for (int k = 0; k < routeCount; ++k) {
        switch (spelling.same) {
          case SameRoute::ContainsPerRoute:
            vn_add_constraint(m_, e2(VN_OPERATOR_EQ, e2(VN_OPERATOR_CONTAINS, route(k), c(p)),
                                     e2(VN_OPERATOR_CONTAINS, route(k), c(d))));
            break;
          case SameRoute::ContainsButLast:
            if (k + 1 == routeCount) break;
            vn_add_constraint(m_, e2(VN_OPERATOR_EQ, e2(VN_OPERATOR_CONTAINS, route(k), c(p)),
                                     e2(VN_OPERATOR_CONTAINS, route(k), c(d))));
            break;
          case SameRoute::ContainsPerList:
            vn_add_constraint(m_, e2(VN_OPERATOR_EQ, e2(VN_OPERATOR_CONTAINS, lists[k], c(p)),
                                     e2(VN_OPERATOR_CONTAINS, lists[k], c(d))));
            break;
          case SameRoute::ImpliesPerRoute:
            vn_add_constraint(m_, e2(VN_OPERATOR_LEQ, e2(VN_OPERATOR_CONTAINS, route(k), c(p)),
                                     e2(VN_OPERATOR_CONTAINS, route(k), c(d))));
            break;
          case SameRoute::IfPerRoute:
            vn_add_constraint(m_, e3(VN_OPERATOR_IF, e2(VN_OPERATOR_CONTAINS, route(k), c(p)),
                                     e2(VN_OPERATOR_CONTAINS, route(k), c(d)), c(1)));
            break;
          default:
            break;
        }
        switch (spelling.order) {
          case Order::LeqPerRoute:
            vn_add_constraint(m_, e2(VN_OPERATOR_LEQ, index(route(k), c(p)), index(route(k), c(d))));
            break;
          case Order::OrPerRoute:
            vn_add_constraint(m_, e2(VN_OPERATOR_OR, e1(VN_OPERATOR_NOT, e2(VN_OPERATOR_CONTAINS, route(k), c(p))),
                                     e2(VN_OPERATOR_LT, index(route(k), c(p)), index(route(k), c(d)))));
            break;
          case Order::IfPickUpPerRoute:
            vn_add_constraint(m_, e3(VN_OPERATOR_IF, e2(VN_OPERATOR_CONTAINS, route(k), c(p)),
                                     e2(VN_OPERATOR_LT, index(route(k), c(p)), index(route(k), c(d))), c(1)));
            break;
          default:
            break;
        }
      }
    }
    const int pickUp = array(pickUps);
    const int delivery = array(deliveries);
    if (spelling.same == SameRoute::AndOverRequests) {
      for (int k = 0; k < routeCount; ++k) {
        const int r = arg();
        const int together = e2(VN_OPERATOR_EQ, e2(VN_OPERATOR_CONTAINS, route(k), e2(VN_OPERATOR_AT, pickUp, r)),
                                e2(VN_OPERATOR_CONTAINS, route(k), e2(VN_OPERATOR_AT, delivery, r)));
        vn_add_constraint(m_, e2(VN_OPERATOR_AND, e2(VN_OPERATOR_RANGE, c(0), c(requests)),
                                 e2(VN_OPERATOR_LAMBDA_FUNCTION, r, together)));
      }
    }
    if (spelling.order == Order::AndOverRequests) {
      for (int k = 0; k < routeCount; ++k) {
        const int r = arg();
        const int before = e2(VN_OPERATOR_LEQ, index(route(k), e2(VN_OPERATOR_AT, pickUp, r)),
                              index(route(k), e2(VN_OPERATOR_AT, delivery, r)));
        vn_add_constraint(m_, e2(VN_OPERATOR_AND, e2(VN_OPERATOR_RANGE, c(0), c(requests)),
                                 e2(VN_OPERATOR_LAMBDA_FUNCTION, r, before)));
      }
    }

    std::vector<int> lengths;
    for (const int list : lists) {
      const auto element = [&](int i) { return e2(VN_OPERATOR_AT, list, i); };
      const int count = e1(VN_OPERATOR_COUNT, list);
      // At most two values more than half of them, so that two routes are
      // long enough to be cut.
      vn_add_constraint(m_, e2(VN_OPERATOR_LEQ, count, c(n / 2 + 2)));
      const int i = arg();
      const int legs = e2(VN_OPERATOR_SUM, e2(VN_OPERATOR_RANGE, c(1), count),
                          e2(VN_OPERATOR_LAMBDA_FUNCTION, i,
                             e3(VN_OPERATOR_AT, matrix, element(e2(VN_OPERATOR_SUB, i, c(1))), element(i))));
      const int ends = e2(VN_OPERATOR_SUM, e2(VN_OPERATOR_AT, startDist, element(c(0))),
                          e2(VN_OPERATOR_AT, endDist, element(e2(VN_OPERATOR_SUB, count, c(1)))));
      lengths.push_back(e3(VN_OPERATOR_IF, e2(VN_OPERATOR_GT, count, c(0)), e2(VN_OPERATOR_SUM, legs, ends), c(0)));
    }
    distance_ = vn_create_expression_n(m_, VN_OPERATOR_SUM, lengths.data(), routeCount);
    vn_add_objective(m_, distance_, VN_OBJECTIVE_MINIMIZE);
    return lists;
  }

  // The twin requests drawn from `seed` over kRoutes routes, the model
  // written in `spelling`, solved with the verbose log and the exchanges
  // on for `iterations` iterations; the optimizer, its log in log_.
  OptimizerPtr solveTwinRequests(std::uint32_t seed, std::int64_t iterations, const Spelling& spelling);

  int distance_ = -1;
};

// Requests in twins at one place: requests 2t and 2t + 1 pick up and
// deliver at one point, so that a route visits each request's values side
// by side and trading the places of twins, or of the blocks they span,
// costs nothing: the search accepts such exchanges.
std::vector<Point> twinRequests(std::mt19937& rng, int requests) {
  std::uniform_int_distribution<int> coordinate(0, 100);
  std::vector<Point> points;
  for (int r = 0; r < requests; r += 2) {
    const Point place{static_cast<double>(coordinate(rng)), static_cast<double>(coordinate(rng))};
    for (int v = 0; v < 4 && 2 * r + v < 2 * requests; ++v) points.push_back(place);
  }
  return points;
}

std::string describe(const std::vector<Point>& points) {
  std::ostringstream os;
  for (std::size_t v = 0; v < points.size(); ++v) os << "v" << v << " (" << points[v].x << ", " << points[v].y << ")\n";
  return os.str();
}

// The length of the routes as the model states it.
std::int64_t lengthOf(const std::vector<Point>& points, const std::vector<std::vector<int>>& routes) {
  std::int64_t total = 0;
  for (const std::vector<int>& route : routes) {
    if (route.empty()) continue;
    total += travel(kDepot, points[route.front()]) + travel(points[route.back()], kDepot);
    for (std::size_t i = 1; i < route.size(); ++i) total += travel(points[route[i - 1]], points[route[i]]);
  }
  return total;
}

constexpr int kRequests = 6;
constexpr int kRoutes = 3;

OptimizerPtr LocalSearchCouplesSolveTest::solveTwinRequests(std::uint32_t seed, std::int64_t iterations,
                                                            const Spelling& spelling) {
  std::mt19937 rng(seed);
  const std::vector<Point> points = twinRequests(rng, kRequests);
  OptimizerPtr o = searchOnly();
  m_ = o.get();
  vn_attrs_set_int(vn_params(m_), "lsVerbosity", 4);
  vn_attrs_set_int(vn_params(m_), "moveListExchangeEnabled", 1);
  vn_attrs_set_llong(vn_params(m_), "iterationLimit", iterations);
  write(points, kRoutes, spelling);
  solve(m_);
  return o;
}

// Every spelling of a request, solved with every node checked after every
// iteration: the verbose log counts one couple per request and names no
// constraint it could not read, the move table lists the couple, block and
// cross exchanges, each is attempted and accepted (the cross exchange where
// the model orders the requests), and the best routes keep every request
// in one route (the pick-up first where the model orders them), with the
// length the model reports.
TEST_F(LocalSearchCouplesSolveTest, EverySpellingOfARequestGivesItsCoupleAndTheExchangesMoveThem) {
  const Spelling spellings[] = {
      {"contains(routes[k], p) == contains(routes[k], d)", SameRoute::ContainsPerRoute, Order::None},
      {"contains(list, p) == contains(list, d)", SameRoute::ContainsPerList, Order::None},
      {"contains(routes[k], p) <= contains(routes[k], d)", SameRoute::ImpliesPerRoute, Order::None},
      {"if(contains(routes[k], p), contains(routes[k], d), 1)", SameRoute::IfPerRoute, Order::None},
      {"and over the requests of contains ==", SameRoute::AndOverRequests, Order::None},
      {"find(routes, p) == find(routes, d)", SameRoute::FindOverRoutes, Order::None},
      {"index_of(routes[k], p) <= index_of(routes[k], d)", SameRoute::None, Order::LeqPerRoute},
      {"and over the requests of index_of <=", SameRoute::None, Order::AndOverRequests},
      {"if(contains(routes[k], p), index_of(routes[k], p) < index_of(routes[k], d), 1)", SameRoute::None,
       Order::IfPickUpPerRoute},
      {"contains ==, then index_of <=", SameRoute::ContainsPerRoute, Order::LeqPerRoute},
      {"contains ==, then if-guarded index_of <", SameRoute::ContainsPerRoute, Order::IfPickUpPerRoute},
      {"find ==, then if-guarded index_of <", SameRoute::FindOverRoutes, Order::IfPickUpPerRoute},
      {"find ==, then index_of < in the route find gives", SameRoute::FindOverRoutes, Order::InTheRouteFindGives},
  };
  std::mt19937 rng(20270101);
  const std::vector<Point> points = twinRequests(rng, kRequests);
  SCOPED_TRACE(describe(points));
  for (const Spelling& s : spellings) {
    SCOPED_TRACE(s.name);
    log_.clear();
    OptimizerPtr o = searchOnly();
    m_ = o.get();
    vn_attrs_set_int(vn_params(m_), "lsVerbosity", 4);
    vn_attrs_set_int(vn_params(m_), "lsCheckEnabled", 1);
    vn_attrs_set_int(vn_params(m_), "moveListExchangeEnabled", 1);
    vn_attrs_set_llong(vn_params(m_), "iterationLimit", 5000);
    const std::vector<int> lists = write(points, kRoutes, s);
    VnSolution* solution = solve(m_);
    EXPECT_NE(log_.find("- Nb couples detected: 6\n"), std::string::npos) << log_;
    EXPECT_EQ(log_.find("Value relations not read"), std::string::npos) << log_;
    VnAttributes* stats = vn_stats(m_);
    for (const char* move : {"MoveListCoupleExchange", "MoveListCoupleBlockExchange", "MoveListCrossExchange"}) {
      SCOPED_TRACE(move);
      EXPECT_NE(log_.find(std::string("  ") + move + " "), std::string::npos) << log_;
      const std::string key = std::string("ls0.moves.movesPool.") + move + ".";
      ASSERT_TRUE(vn_attrs_is_defined(stats, (key + "nbAttempted").c_str())) << log_;
      EXPECT_GT(vn_attrs_get_llong(stats, (key + "nbAttempted").c_str()), 0);
      // The cross exchange takes out and puts back the ordered pairs a cut
      // splits; a model that only keeps requests in one route has none,
      // so its cuts never split a request and it gives nothing back.
      if (std::string(move) != "MoveListCrossExchange" || s.order != Order::None) {
        EXPECT_GT(vn_attrs_get_llong(stats, (key + "nbAccepted").c_str()), 0) << log_;
      }
    }

    std::vector<std::vector<int>> routes(kRoutes);
    std::vector<int> routeOf(2 * kRequests, -1);
    std::vector<int> positionOf(2 * kRequests, -1);
    for (int k = 0; k < kRoutes; ++k) {
      VnCollection* value = vn_solution_collection_value(solution, lists[k]);
      for (int p = 0; p < vn_collection_count(value); ++p) {
        const auto v = static_cast<int>(vn_collection_get(value, p));
        ASSERT_TRUE(v >= 0 && v < 2 * kRequests) << v;
        ASSERT_EQ(routeOf[v], -1) << "value " << v << " twice";
        routeOf[v] = k;
        positionOf[v] = p;
        routes[k].push_back(v);
      }
    }
    for (int r = 0; r < kRequests; ++r) {
      SCOPED_TRACE(r);
      ASSERT_NE(routeOf[2 * r], -1);
      EXPECT_EQ(routeOf[2 * r], routeOf[2 * r + 1]);
      if (s.order != Order::None) {
        EXPECT_LT(positionOf[2 * r], positionOf[2 * r + 1]);
      }
    }
    EXPECT_EQ(vn_solution_int_value(solution, distance_), lengthOf(points, routes));
  }
}

// An order the rules do not read (here an or of the pick-up's absence and
// the order) records no couple, so the exchanges are not built, and the
// verbose log names each constraint and the node that stopped the rules.
TEST_F(LocalSearchCouplesSolveTest, AnUnreadSpellingIsNamedWithTheNodeThatStoppedIt) {
  const OptimizerPtr o = solveTwinRequests(20270102, 2000, {"or", SameRoute::None, Order::OrPerRoute});
  EXPECT_NE(log_.find("- Nb couples detected: 0\n"), std::string::npos) << log_;
  const std::string header = "Value relations not read from 18 constraints:\n";
  const std::size_t at = log_.find(header);
  ASSERT_NE(at, std::string::npos) << log_;
  // One line per request and route, each naming the or (after the log's
  // line prefix).
  std::istringstream lines(log_.substr(at + header.size()));
  std::string line;
  const std::string head = "- or(not(contains(list#";
  const std::string tail = ": stopped at or(not(contains(...)), lt(index_of(...), index_of(...)))";
  for (int i = 0; i < kRequests * kRoutes; ++i) {
    ASSERT_TRUE(std::getline(lines, line)) << log_;
    const std::size_t start = line.find("- ");
    ASSERT_NE(start, std::string::npos) << line;
    EXPECT_EQ(line.compare(start, head.size(), head), 0) << line;
    ASSERT_GE(line.size(), tail.size()) << line;
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
  }
  for (const char* move : {"MoveListCoupleExchange", "MoveListCoupleBlockExchange", "MoveListCrossExchange"}) {
    EXPECT_EQ(log_.find(std::string("  ") + move + " "), std::string::npos) << move << "\n" << log_;
  }
}

// Requests kept together on some routes only may part on the others: no
// couple is recorded, and the verbose log names each pair left out.
TEST_F(LocalSearchCouplesSolveTest, PairsThatHoldOnSomeRoutesOnlyAreNoCouples) {
  const OptimizerPtr o =
      solveTwinRequests(20270104, 1000, {"all routes but the last", SameRoute::ContainsButLast, Order::None});
  EXPECT_NE(log_.find("- Nb couples detected: 0\n"), std::string::npos) << log_;
  for (int r = 0; r < kRequests; ++r) {
    const std::string line = "- Group (" + std::to_string(2 * r) + ", " + std::to_string(2 * r + 1) +
                             ") left out: it holds on 2 of 3 collections\n";
    EXPECT_NE(log_.find(line), std::string::npos) << line << log_;
  }
  EXPECT_EQ(log_.find("  MoveListCoupleExchange "), std::string::npos) << log_;
}

}  // namespace local_search_couples_solve_test
}  // namespace vorlan::test
