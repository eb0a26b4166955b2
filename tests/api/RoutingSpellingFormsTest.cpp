// Routing models written in other spellings than the canonical one, solved
// through the C interface by the routing engine alone and with the default
// engines: a per-route limit on the visits written on count(route), or as
// a sum of unit demands, beside the canonical sum(route, c => 1) <= L, also
// where every route must fill it (the presolve then fixes the counts); and
// the distances in one (n + 1) x (n + 1) matrix with the depot as row and
// column 0 (customer c at index c + 1) or as the last row and column, its
// nodes read directly or through an index array. Each spelling gives the
// canonical one's status, value and bound, and the canonical one proves the
// optimum of the enumeration. The near misses (an index array that is no
// shift, a limit on some routes only, a limit one route must reach that
// the others let it miss) are not read as the structure, and nothing they
// publish contradicts the enumeration.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/CInterfaceWriter.h"
#include "api/RoutePlans.h"
#include "api/RouteSpellings.h"
#include "api/RoutingSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace routing_spelling_forms_test {

using route_spellings::Instance;
using route_spellings::Legs;
using route_spellings::Limit;
using routing_solve_support::Result;
using routing_solve_support::solveInto;

// The routing engine alone, or every engine at its default.
enum class Engines { RoutingAlone, Defaults };

// `timeLimit` is far above what the read forms need; the near misses,
// which may not be proven, get a short one.
Result solve(const Instance& instance, Limit limit, Legs legs, Engines engines, int timeLimit = 60) {
  Result r;
  OptimizerPtr o =
      engines == Engines::RoutingAlone ? routing_solve_support::routingAlone(r, 1, timeLimit) : createOptimizer();
  if (engines == Engines::Defaults) {
    VnAttributes* params = vn_params(o.get());
    vn_attrs_set_int(params, "vrpVerbosity", 1);
    vn_attrs_set_int(params, "timeLimit", timeLimit);
    vn_attrs_set_int(params, "nbThreads", 2);
    vn_set_log_writer(o.get(), routing_solve_support::appendToLog, &r.log, 0);
  }
  CInterfaceWriter w{o.get()};
  const int total = route_spellings::writeModel(w, instance, limit, legs);
  solveInto(o.get(), total, r);
  return r;
}

// The routing engine alone, its detector's report at verbosity 2.
Result reported(const Instance& instance, Limit limit, Legs legs, int timeLimit) {
  Result r;
  OptimizerPtr o = routing_solve_support::routingAlone(r, 2, timeLimit);
  CInterfaceWriter w{o.get()};
  const int total = route_spellings::writeModel(w, instance, limit, legs);
  solveInto(o.get(), total, r);
  return r;
}

// Every spelling of `forms` against the first one, the canonical, which
// must prove the enumerated optimum; each report holds `reported` too, and
// the depot legs unless `legsFound` is false (equal legs, which the
// presolve folds into a constant once every route is used).
template <class Form>
void expectCanonicalResults(const Instance& instance, const std::vector<Form>& forms,
                            const std::function<Result(Form, Engines)>& solveForm, const std::string& reported = "",
                            bool legsFound = true) {
  SCOPED_TRACE(instance.toString());
  const route_plans::BestPlan best = route_spellings::bruteForce(instance);
  ASSERT_TRUE(best.feasible);
  for (const Engines engines : {Engines::RoutingAlone, Engines::Defaults}) {
    SCOPED_TRACE(engines == Engines::RoutingAlone ? "routing engine alone" : "default engines");
    const Result canonical = solveForm(forms.front(), engines);
    ASSERT_EQ(canonical.status, VN_SOLUTION_STATUS_OPTIMAL) << canonical.log;
    ASSERT_EQ(canonical.value, best.value) << canonical.log;
    for (std::size_t f = 1; f < forms.size(); ++f) {
      SCOPED_TRACE(route_spellings::text(forms[f]));
      const Result r = solveForm(forms[f], engines);
      EXPECT_EQ(r.log.find("customers -> depot distance found") != std::string::npos, legsFound) << r.log;
      EXPECT_EQ(r.log.find("depot -> customers distance found") != std::string::npos, legsFound) << r.log;
      EXPECT_NE(r.log.find(reported), std::string::npos) << r.log;
      EXPECT_EQ(r.status, canonical.status) << r.log;
      EXPECT_EQ(r.value, canonical.value) << r.log;
      EXPECT_EQ(r.bound, canonical.bound) << r.log;
    }
  }
}

class RoutingSpellingFormsTest : public ApiTest {};

// Eight customers on three trucks of at most three visits: every route
// visits two customers at least, so the presolve drops the test of an
// empty route that guards its depot legs.
TEST_F(RoutingSpellingFormsTest, EveryVisitLimitFormGivesTheCanonicalResult) {
  for (const std::uint32_t seed : {3u, 4u}) {
    const Instance instance = route_spellings::randomInstance(seed, 8, 3, 3);
    expectCanonicalResults<Limit>(instance,
                                  {Limit::LambdaOne, Limit::CountLeq, Limit::CountLt, Limit::GeqCount, Limit::UnitDemands},
                                  [&](Limit l, Engines e) { return solve(instance, l, Legs::Arrays, e); });
  }
}

TEST_F(RoutingSpellingFormsTest, EveryDepotMatrixFormGivesTheCanonicalResult) {
  for (const std::uint32_t seed : {5u, 6u}) {
    const Instance instance = route_spellings::randomInstance(seed, 8, 3, 0);
    expectCanonicalResults<Legs>(instance,
                                 {Legs::Arrays, Legs::DepotFirst, Legs::DepotFirstSplit, Legs::DepotLast,
                                  Legs::NodeArrayFirst, Legs::NodeArrayLast},
                                 [&](Legs l, Engines e) { return solve(instance, Limit::None, l, e); });
  }
}

// The depot matrix with a visit limit on count(route): the guard of the
// depot legs dropped by the presolve, the legs read in the matrix.
TEST_F(RoutingSpellingFormsTest, ADepotMatrixUnderACountLimitGivesTheCanonicalResult) {
  const Instance instance = route_spellings::randomInstance(7, 8, 3, 3);
  expectCanonicalResults<Legs>(instance, {Legs::Arrays, Legs::DepotFirst, Legs::DepotLast, Legs::NodeArrayFirst},
                               [&](Legs l, Engines e) { return solve(instance, Limit::CountLeq, l, e); });
}

// As many customers as the routes may hold: every route is full, and the
// presolve fixes each count (its route distance then sums over a constant
// range and its last leg reads a constant position). The limit is read as
// the limit of routes that all fill it.
TEST_F(RoutingSpellingFormsTest, AVisitLimitEveryRouteFillsGivesTheCanonicalResult) {
  for (const auto& [seed, n, trucks] : {std::tuple{9u, 6, 2}, std::tuple{10u, 6, 3}}) {
    const Instance instance = route_spellings::randomInstance(seed, n, trucks, n / trucks);
    expectCanonicalResults<Limit>(
        instance, {Limit::LambdaOne, Limit::CountLeq, Limit::CountLt, Limit::GeqCount, Limit::CountEq},
        [&](Limit l, Engines e) { return solve(instance, l, Legs::Arrays, e); },
        "demands [1, 1, 1, ...] | truckCapacity: " + std::to_string(n / trucks));
  }
}

// Four customers on two routes of at most two visits, every depot leg
// alike: once the presolve fixes the counts, the legs add a constant.
TEST_F(RoutingSpellingFormsTest, AFullVisitLimitWithEqualDepotLegsGivesTheCanonicalResult) {
  Instance instance = route_spellings::randomInstance(15, 4, 2, 2);
  for (std::int64_t& d : instance.cvrp.depot) d = 5;
  for (std::int64_t& d : instance.back) d = 5;
  expectCanonicalResults<Limit>(
      instance, {Limit::LambdaOne, Limit::CountLeq, Limit::CountEq},
      [&](Limit l, Engines e) { return solve(instance, l, Legs::Arrays, e); },
      "demands [1, 1, 1, ...] | truckCapacity: 2", false);
}

// The same, the distances in the depot matrix read through an index array.
TEST_F(RoutingSpellingFormsTest, AFullVisitLimitOverAnIndexArrayGivesTheCanonicalResult) {
  const Instance instance = route_spellings::randomInstance(11, 6, 2, 3);
  expectCanonicalResults<Legs>(
      instance, {Legs::Arrays, Legs::NodeArrayFirst, Legs::NodeArrayLast},
      [&](Legs l, Engines e) { return solve(instance, Limit::CountLeq, l, e); },
      "demands [1, 1, 1, ...] | truckCapacity: 3");
}

// What a model the detector does not read whole may publish: a solution
// the enumeration accepts, a bound no better than its optimum, OPTIMAL
// only at that optimum.
void expectSound(const Instance& instance, const Result& r) {
  const route_plans::BestPlan best = route_spellings::bruteForce(instance);
  ASSERT_TRUE(best.feasible);
  EXPECT_LE(r.bound, best.value) << r.log;
  if (r.status == VN_SOLUTION_STATUS_OPTIMAL || r.status == VN_SOLUTION_STATUS_FEASIBLE) {
    EXPECT_GE(r.value, best.value) << r.log;
  }
  if (r.status == VN_SOLUTION_STATUS_OPTIMAL) {
    EXPECT_EQ(r.value, best.value) << r.log;
  }
}

// An index array that maps the customers to other rows than consecutive
// ones is no shifted read: the report names it, and no routing task is
// made of a structure the detector does not read.
TEST_F(RoutingSpellingFormsTest, AnIndexArrayThatIsNoShiftIsNamedInTheReport) {
  const Instance instance = route_spellings::randomInstance(12, 6, 2, 0);
  SCOPED_TRACE(instance.toString());
  const Result r = reported(instance, Limit::None, Legs::NodeArrayNotShift, 2);
  EXPECT_NE(r.log.find("is no shift of the customers' indices (customer 5 at 1, customer 0 at 2)"), std::string::npos)
      << r.log;
  EXPECT_EQ(r.log.find("VrpTask(s) created"), std::string::npos) << r.log;
  expectSound(instance, solve(instance, Limit::None, Legs::NodeArrayNotShift, Engines::Defaults, 2));
}

// A limit stated on the first route only, or one the first route must
// reach while the others may hold fewer (the limits add up to more
// customers than there are): the routing model, which bounds visits from
// above on every route, cannot state either. Every spelling stays sound against the enumeration, and
// the equality the routes need not fill declines the structure.
TEST_F(RoutingSpellingFormsTest, AVisitLimitNotOnEveryRouteOrNotFilledIsNoRouteLimit) {
  Instance some = route_spellings::randomInstance(13, 5, 2, 3);
  some.limitedRoutes = 1;
  Instance exact = route_spellings::randomInstance(14, 5, 3, 2);
  exact.exactRoutes = 1;
  for (const Instance* instance : {&some, &exact}) {
    SCOPED_TRACE(instance->toString());
    for (const Engines engines : {Engines::RoutingAlone, Engines::Defaults}) {
      for (const Limit limit : {Limit::LambdaOne, Limit::CountLeq}) {
        SCOPED_TRACE(route_spellings::text(limit));
        expectSound(*instance, solve(*instance, limit, Legs::Arrays, engines, 2));
      }
    }
  }
  const Result r = reported(exact, Limit::CountLeq, Legs::Arrays, 2);
  EXPECT_NE(r.log.find("and the routes may hold fewer visits than their limits: the structure is declined"),
            std::string::npos)
      << r.log;
}

// Rows and columns shifted apart read no distance between customers: the
// report names the read that stopped the detector.
TEST_F(RoutingSpellingFormsTest, ARouteReadShiftedApartIsNamedInTheReport) {
  const Instance instance = route_spellings::randomInstance(8, 6, 2, 0);
  const Result r = reported(instance, Limit::None, Legs::ShiftedApart, 10);
  EXPECT_NE(r.log.find("is not read at the customers' indices: its rows are shifted by 1, its columns by 0"),
            std::string::npos)
      << r.log;
  EXPECT_EQ(r.log.find("VrpTask(s) created"), std::string::npos) << r.log;
}

}  // namespace routing_spelling_forms_test
}  // namespace vorlan::test
