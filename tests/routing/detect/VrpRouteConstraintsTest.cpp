// The detector's passes over the constraints a route carries: visit limits,
// forbidden customers, time windows with lateness and a return deadline,
// precedences, and fixed first and last customers, each on the smallest
// fleet model that states it, and the near misses that must stay
// undetected.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/BModel.h"
#include "model/OperatorCodes.h"
#include "presolve/graph/PDag.h"
#include "presolve/routing/ConstantArrayStore.h"
#include "presolve/graph/PDagText.h"
#include "routing/VrpHandOff.h"
#include "routing/VrptwModels.h"
#include "routing/detect/DetectedModels.h"
#include "routing/vrp/VrpModel.h"
#include "routing/vrp/VrpSolution.h"
#include "routing/vrp/VrpTables.h"

namespace vorlan {
namespace vrp_route_constraints_test {

using vrptw_models::VrptwInstance;
using vrptw_models::Windows;

// The writer's emitter over a BModel.
struct ModelEmitter {
  // Operands and results are passed around as int handles of expressions in this one model, so a
  // handle made by one emitter means nothing to another.
  BModel model;
  int constant(std::int64_t v) { return int(model.intConstant(v)); }
  int constArray(const std::vector<std::int64_t>& v) {
    return int(model.createIntConstArray(v.data(), std::uint32_t(v.size())));
  }
  // Operand order carries the meaning: kAt takes the array and then the index, kLt the smaller
  // side first, and kLambdaFunction its arguments before its body.
  int node(std::uint8_t o, const std::vector<int>& operands) {
    const std::uint32_t e = model.createExpression(o);
    for (const int x : operands) model.addOperand(e, std::uint32_t(x));
    return int(e);
  }
  // Creates a new argument on each call, so the handle has to be kept and used both as an operand
  // of the lambda and inside its body.
  int argument() { return int(model.createExpression(op::kArgument)); }
  void constraint(int e) { model.addConstraint(std::uint32_t(e)); }
  void minimize(int e) { model.addObjective(std::uint32_t(e), ObjectiveDirection::Minimize); }
};

// Three customers, two trucks, windows wide enough for any order.
VrptwInstance smallFleet(Windows windows) {
  // Customers are numbered 0 to 3, so each per-customer array below has four values. The tests
  // quote single entries of this data: departure[2] = 9, back[0] = 9 and distances[1][3] = 6.
  // Changing a number here means changing those expectations and the arrival times worked out in
  // the hand-off test.
  VrptwInstance inst;
  inst.n = 4;
  inst.trucks = 2;
  inst.distances = {{0, 3, 4, 5}, {3, 0, 2, 6}, {4, 2, 0, 1}, {5, 6, 1, 0}};
  inst.depotOut = {2, 3, 4, 5};
  inst.depotIn = {5, 4, 3, 2};
  inst.windows = windows;
  // Travel times equal the distances, but the legs from and to the depot have their own times,
  // different from the leg costs. A pass that mixed up the two would fail the value checks.
  // Setting depotDue does not yet state a deadline: that takes returnDeadline, which stays as the
  // instance has it.
  if (windows != Windows::None) {
    inst.travel = inst.distances;
    inst.departure = {7, 8, 9, 10};
    inst.ready = {0, 5, 10, 15};
    inst.service = {1, 2, 3, 4};
    inst.due = {50, 60, 70, 80};
    inst.back = {9, 8, 7, 6};
    inst.depotDue = 200;
  }
  return inst;
}

// Keeps the model, the handles the writer returned and the detection together for the length of a
// check. The candidate pointer refers into the detection, so it must not be used after this object
// is gone. It stays null unless exactly one candidate was found.
struct Detected {
  ModelEmitter emitter;
  vrptw_models::Written written;
  std::unique_ptr<vrp_detected_models::Detection> detection;
  const VrpCandidate* candidate = nullptr;
};

// Writes the instance, lets extra add constraints to the same model, and only then runs detection,
// so the passes see both together. An empty extra is skipped. Finding no candidate and finding
// several both leave the pointer null, which is why tests assert on it before they check anything
// else.
std::unique_ptr<Detected> detect(const VrptwInstance& inst,
                                 const std::function<void(ModelEmitter&, const vrptw_models::Written&)>& extra = {}) {
  // The object is built on the heap first because the writer is given its emitter; moving the
  // pointer out at the end leaves the model where it is.
  auto d = std::make_unique<Detected>();
  vrptw_models::VrptwWriter<ModelEmitter> writer(d->emitter);
  d->written = writer.write(inst);
  if (extra) extra(d->emitter, d->written);
  d->detection = vrp_detected_models::detectIn(d->emitter.model);
  if (d->detection->candidates().size() == 1) d->candidate = &d->detection->candidates().front();
  return d;
}

using Extra = std::function<void(ModelEmitter&, const vrptw_models::Written&)>;

// The position of customer c in its route of family f: index_of(f[find(f, c)], c).
int familyPosition(ModelEmitter& e, int f, std::int64_t c) {
  // The find picks the route that holds c, so the position is counted within that route, whichever
  // truck it belongs to.
  return e.node(op::kIndexOf, {e.node(op::kAt, {f, e.node(op::kFind, {f, e.constant(c)})}), e.constant(c)});
}
// a before b over family f, with a and b on the same route of family g.
Extra familyPrecedence(bool sameFamily) {
  // The flag is captured by value because the returned function runs after this one has ended.
  return [sameFamily](ModelEmitter& e, const vrptw_models::Written& w) {
    const int f = e.node(op::kArray, {w.lists[0], w.lists[1]});
    int g = f;
    // With the equality stated over two fresh lists, nothing ties customers 1 and 2 to one route
    // of f. Customer 1 at position 0 of truck 0 and customer 2 at position 1 of truck 1 then
    // satisfy 0 < 1 without any order between them, so the pair must not be read as a precedence.
    if (!sameFamily) {
      const int y0 = e.node(op::kList, {e.constant(4)});
      const int y1 = e.node(op::kList, {e.constant(4)});
      g = e.node(op::kArray, {y0, y1});
    }
    e.constraint(e.node(op::kLt, {familyPosition(e, f, 1), familyPosition(e, f, 2)}));
    e.constraint(e.node(op::kEq, {e.node(op::kFind, {g, e.constant(1)}), e.node(op::kFind, {g, e.constant(2)})}));
  };
}

// Visit end times that never travel: array(0..count, (i, p) => p + service[x[i]], 0), with their
// lateness against the due times forced to zero.
Extra lateWithoutTravel() {
  // On the route 0, 1, 2, 3 the end times are 1, 3, 6 and 10. Against the due times 5, 6, 7 and 8
  // only the last visit is late, by 2. The shape resembles a lateness sum, but no travel time
  // enters it.
  return [](ModelEmitter& e, const vrptw_models::Written& w) {
    const int service = e.constArray({1, 2, 3, 4});
    const int due = e.constArray({5, 6, 7, 8});
    std::vector<int> late;
    for (const int x : w.lists) {
      const int count = e.node(op::kCount, {x});
      const int i = e.argument();
      const int p = e.argument();
      // Here i is the position in the route and p the value computed for the position before it,
      // which starts at the 0 given as the array's last operand.
      const int end = e.node(op::kSum, {p, e.node(op::kAt, {service, e.node(op::kAt, {x, i})})});
      const int range = e.node(op::kRange, {e.constant(0), count});
      const int times = e.node(op::kArray, {range, e.node(op::kLambdaFunction, {i, p, end}), e.constant(0)});
      const int j = e.argument();
      // Cutting off at zero keeps an early visit from paying for a late one, so the sum is zero
      // exactly when no visit is late.
      const int lateness = e.node(op::kMax, {e.constant(0), e.node(op::kSub, {e.node(op::kAt, {times, j}),
                                                                              e.node(op::kAt, {due, e.node(op::kAt, {x, j})})})});
      late.push_back(e.node(op::kSum, {e.node(op::kRange, {e.constant(0), count}), e.node(op::kLambdaFunction, {j, lateness})}));
    }
    // One equality covers both routes: the summands are never negative, so a total of zero forces
    // each of them to zero.
    e.constraint(e.node(op::kEq, {e.node(op::kSum, late), e.constant(0)}));
  };
}

// The candidate holds its times as doubles while the instance holds integers. Values this small
// convert exactly, so the tests can compare with plain equality.
std::vector<double> doubles(const std::vector<std::int64_t>& v) { return std::vector<double>(v.begin(), v.end()); }

// Each case starts from the small fleet, alters the instance through change or the written model
// through extra, and then checks the one candidate found. The last two cases use the same path to
// show that a similar statement leaves the candidate's fields empty.
TEST(VrpRouteConstraintsTest, EachStructureIsDetectedOnItsSmallestModel) {
  using Check = std::function<void(const VrpCandidate&, const Detected&, const VrptwInstance&)>;
  // Both change and extra may be left empty; the loop tests the first before calling it and detect
  // tests the second.
  struct Case {
    const char* name;
    Windows windows;
    std::function<void(VrptwInstance&)> change;
    Extra extra;
    Check check;
  };
  // Finds the graph node of truck k by its model index, so the checks do not depend on the order
  // of the candidate's lists. Returns an empty node if no list matches.
  const auto listAt = [](const Detected& d, std::size_t k) {
    for (const PNode l : d.candidate->lists)
      if (l.modelIndex() == std::uint32_t(d.written.lists[k])) return l;
    return PNode();
  };
  const auto noWindows = [](const VrpCandidate& c) {
    EXPECT_FALSE(c.hasTimeWindows);
    EXPECT_FALSE(c.hasReturnDeadline);
    EXPECT_TRUE(c.latenessNode.isEmpty());
  };
  // Shared by the hard, soft and deadline cases, whose customer windows are the same. The leg
  // times from the depot must come whole from the array, hence the added constant of zero.
  const auto windowsAsWritten = [](const VrpCandidate& c, const VrptwInstance& inst) {
    EXPECT_TRUE(c.hasTimeWindows);
    EXPECT_EQ(c.releaseTimes, doubles(inst.ready));
    EXPECT_EQ(c.serviceTimes, doubles(inst.service));
    EXPECT_EQ(c.dueTimes, doubles(inst.due));
    ASSERT_NE(c.travelTimeValues, nullptr);
    ASSERT_NE(c.depotToCustomerTimeValues, nullptr);
    EXPECT_EQ(c.depotToCustomerTimesConstant, 0.0);
  };
  const Case cases[] = {
      {"a visit limit on every route", Windows::None, [](VrptwInstance& i) { i.maxVisits = 3; }, {},
       [&](const VrpCandidate& c, const Detected& d, const VrptwInstance&) {
         // The limits are keyed by the index of the list node and there must be one for each
         // route. A limit of 3 can bind on four customers; the limit of 4 in the next case cannot,
         // and is expected to leave no entry.
         ASSERT_EQ(c.maxVisits.size(), 2u);
         for (std::size_t k = 0; k < 2; ++k) EXPECT_EQ(c.maxVisits.at(listAt(d, k).index), 3.0);
         noWindows(c);
       }},
      {"a visit limit no tighter than the customers", Windows::None, [](VrptwInstance& i) { i.maxVisits = 4; }, {},
       [](const VrpCandidate& c, const Detected&, const VrptwInstance&) { EXPECT_TRUE(c.maxVisits.empty()); }},
      {"a customer forbidden to one truck", Windows::None, [](VrptwInstance& i) { i.forbidden[1] = {2}; }, {},
       [&](const VrpCandidate& c, const Detected& d, const VrptwInstance&) {
         // Only truck 1 was given a forbidden customer, so truck 0 must have no entry. The same
         // fact has to reach the route record, which is addressed by route position and not by
         // node index.
         ASSERT_EQ(c.forbiddenCustomers.size(), 1u);
         EXPECT_EQ(c.forbiddenCustomers.at(listAt(d, 1).index), std::vector<std::int64_t>{2});
         EXPECT_EQ(c.routeRecords[1].forbiddenElements.count(2), 1u);
       }},
      {"hard windows", Windows::Hard, {}, {},
       [&](const VrpCandidate& c, const Detected& d, const VrptwInstance& inst) {
         windowsAsWritten(c, inst);
         // With hard windows the lateness is a constrained expression and no objective. This is
         // the difference that later decides whether the routing model forbids lateness.
         EXPECT_EQ(c.latenessNode.modelIndex(), std::uint32_t(d.written.lateness));
         EXPECT_FALSE(c.latenessNode.isObjective());
         EXPECT_FALSE(c.hasReturnDeadline);
         // The instance does hold a depot due time of 200, but its deadline was not switched on,
         // so the candidate must report no bound.
         EXPECT_EQ(c.depotDueTime, std::numeric_limits<double>::infinity());
         // These are departure[2] and travel[1][3] of the small fleet.
         EXPECT_EQ((*c.depotToCustomerTimeValues)[2], 9.0);
         EXPECT_EQ(c.travelTimeValues->at(1, 3), 6.0);
       }},
      {"soft windows, lateness minimized first", Windows::Soft, {}, {},
       [&](const VrpCandidate& c, const Detected&, const VrptwInstance& inst) {
         windowsAsWritten(c, inst);
         // The window tables match the hard case; what tells the two apart is that the lateness is
         // now itself an objective.
         EXPECT_TRUE(c.latenessNode.isObjective());
         EXPECT_FALSE(c.hasReturnDeadline);
       }},
      {"a return deadline", Windows::Hard, [](VrptwInstance& i) { i.returnDeadline = true; }, {},
       [&](const VrpCandidate& c, const Detected&, const VrptwInstance& inst) {
         windowsAsWritten(c, inst);
         EXPECT_TRUE(c.hasReturnDeadline);
         // The deadline adds the depot's due time and the times of the way back, whose first entry
         // is back[0] = 9.
         EXPECT_EQ(c.depotDueTime, 200.0);
         ASSERT_NE(c.customerToDepotTimeValues, nullptr);
         EXPECT_EQ((*c.customerToDepotTimeValues)[0], 9.0);
         EXPECT_EQ(c.customerToDepotTimesConstant, 0.0);
       }},
      {"a precedence on every route", Windows::None, [](VrptwInstance& i) { i.precedences = {{0, 3}}; }, {},
       [](const VrpCandidate& c, const Detected&, const VrptwInstance&) {
         // A pair names the earlier customer first.
         EXPECT_EQ(c.precedences, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 3}}));
       }},
      {"a chain of precedences, closed", Windows::None, [](VrptwInstance& i) { i.precedences = {{0, 1}, {1, 2}}; }, {},
       [](const VrpCandidate& c, const Detected&, const VrptwInstance&) {
         // From 0 before 1 and 1 before 2 follows 0 before 2, which the instance does not state
         // and the pass must add. The vectors are compared element by element, so the order in
         // which the pass emits the pairs is checked too.
         EXPECT_EQ(c.precedences, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 2}, {0, 1}, {0, 2}}));
       }},
      {"a precedence over the family with both on one route", Windows::None, {}, familyPrecedence(true),
       [](const VrpCandidate& c, const Detected&, const VrptwInstance&) {
         // The pair comes from the constraint over the family: 1 precedes 2, and the equality of
         // the two finds puts both on one route.
         EXPECT_EQ(c.precedences, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 2}}));
       }},
      {"fixed first customers", Windows::None, [](VrptwInstance& i) { i.fixedFirst[0] = {1, 0}; }, {},
       [&](const VrpCandidate& c, const Detected& d, const VrptwInstance&) {
         ASSERT_EQ(c.fixedFirstCustomers.size(), 1u);
         // The customers are kept in visiting order: truck 0 starts with 1 and goes on to 0.
         // Sorting them would change the constraint.
         EXPECT_EQ(*c.fixedFirstCustomers.find(listAt(d, 0)), (std::vector<std::int64_t>{1, 0}));
         EXPECT_TRUE(c.fixedLastCustomers.empty());
       }},
      {"fixed last customers", Windows::None, [](VrptwInstance& i) { i.fixedLast[1] = {3, 2}; }, {},
       [&](const VrpCandidate& c, const Detected& d, const VrptwInstance&) {
         ASSERT_EQ(c.fixedLastCustomers.size(), 1u);
         // The sequence must come back as the instance gave it, and nothing may slip into the map
         // of fixed first customers.
         EXPECT_EQ(*c.fixedLastCustomers.find(listAt(d, 1)), (std::vector<std::int64_t>{3, 2}));
         EXPECT_TRUE(c.fixedFirstCustomers.empty());
       }},
      {"costs per used route and per customer inside the fleet's total", Windows::None,
       [](VrptwInstance& i) {
         // Both costs belong on the route records next to the distance. A used route with two
         // customers then costs 40 + 2 * 3 = 46 on top of its distances.
         i.perRoute = 40;
         i.perCustomer = 3;
       },
       {},
       [](const VrpCandidate& c, const Detected&, const VrptwInstance&) {
         ASSERT_EQ(c.routeRecords.size(), 2u);
         for (const RouteRecord& r : c.routeRecords) {
           EXPECT_EQ(r.usedWeight, 40.0);
           EXPECT_EQ(r.countWeight, 3.0);
           EXPECT_EQ(r.distanceWeight, 1.0);
         }
       }},
      // Near misses.
      {"a window on a time that is no arrival", Windows::None, {}, lateWithoutTravel(),
       [&](const VrpCandidate& c, const Detected&, const VrptwInstance&) { noWindows(c); }},
      {"a precedence across two families", Windows::None, {}, familyPrecedence(false),
       [](const VrpCandidate& c, const Detected&, const VrptwInstance&) { EXPECT_TRUE(c.precedences.empty()); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // A fresh instance for each case keeps one case's change from reaching the next.
    VrptwInstance inst = smallFleet(k.windows);
    if (k.change) k.change(inst);
    const auto d = detect(inst, k.extra);
    ASSERT_NE(d->candidate, nullptr) << inst.toString() << toString(d->detection->dag());
    k.check(*d->candidate, *d, inst);
  }
}

// The limits of the passes: what a pass must leave out although the model
// states something close to its structure.
TEST(VrpRouteConstraintsTest, StructuresStatedOnlyInPartAreLeftOut) {
  struct Case {
    const char* name;
    Extra extra;
    std::function<void(const VrpCandidate&, const Detected&)> check;
    // Set for the one case in which customers may be left out; it is copied into the instance
    // before the model is written.
    bool optionalVisits = false;
  };
  const auto at = [](ModelEmitter& e, int x, std::int64_t p) { return e.node(op::kAt, {x, e.constant(p)}); };
  const Case cases[] = {
      {"a visit limit on one route of two",
       [](ModelEmitter& e, const vrptw_models::Written& w) {
         // Route 1 stays unlimited. A map with an entry for one route only would later fail in
         // buildRouteRecords, which looks up every route once the map is not empty, so the pass
         // has to record all routes or none.
         e.constraint(e.node(op::kLeq, {e.node(op::kCount, {w.lists[0]}), e.constant(3)}));
       },
       [](const VrpCandidate& c, const Detected&) { EXPECT_TRUE(c.maxVisits.empty()); }},
      {"a visit limit written as K >= count",
       [](ModelEmitter& e, const vrptw_models::Written& w) {
         // The constant stands on the left, so this has the meaning of count <= 3 but not its
         // shape.
         for (const int x : w.lists) e.constraint(e.node(op::kGeq, {e.constant(3), e.node(op::kCount, {x})}));
       },
       [](const VrpCandidate& c, const Detected&) {
         // Either the presolve turned it into a bound on the count, or it
         // stays a constraint the pass does not read: never a wrong limit.
         for (const auto& [list, limit] : c.maxVisits) EXPECT_EQ(limit, 3.0);
       }},
      {"a visit limit the capacity already implies",
       [](ModelEmitter& e, const vrptw_models::Written& w) {
         // The two lightest customers weigh 3 + 3 = 6 and a third brings the load to at least 10,
         // above the capacity of 9. No route can hold more than two customers, so the limit of 3
         // adds nothing.
         const int weights = e.constArray({3, 4, 3, 5});
         for (const int x : w.lists) {
           const int v = e.argument();
           const int load = e.node(op::kSum, {x, e.node(op::kLambdaFunction, {v, e.node(op::kAt, {weights, v})})});
           e.constraint(e.node(op::kLeq, {load, e.constant(9)}));
           e.constraint(e.node(op::kLeq, {e.node(op::kCount, {x}), e.constant(3)}));
         }
       },
       [](const VrpCandidate& c, const Detected&) {
         // Checking that the capacity was found shows that the missing visit limit is not caused
         // by a load the passes failed to read.
         EXPECT_EQ(c.capacityDimensions.size(), 1u);
         EXPECT_TRUE(c.maxVisits.empty());
       }},
      {"a customer fixed at the second position only",
       [at](ModelEmitter& e, const vrptw_models::Written& w) { e.constraint(e.node(op::kEq, {at(e, w.lists[0], 1), e.constant(2)})); },
       [](const VrpCandidate& c, const Detected&) { EXPECT_TRUE(c.fixedFirstCustomers.empty()); }},
      {"fixed positions with a gap keep the contiguous start",
       [at](ModelEmitter& e, const vrptw_models::Written& w) {
         // Position 1 stays open between the two fixed ones. Only customer 1 at position 0 belongs
         // to an unbroken start of the route, so customer 3 at position 2 must not be appended to
         // it.
         e.constraint(e.node(op::kEq, {at(e, w.lists[0], 0), e.constant(1)}));
         e.constraint(e.node(op::kEq, {at(e, w.lists[0], 2), e.constant(3)}));
       },
       [](const VrpCandidate& c, const Detected&) {
         ASSERT_EQ(c.fixedFirstCustomers.size(), 1u);
         EXPECT_EQ(c.fixedFirstCustomers.begin()->second, std::vector<std::int64_t>{1});
       }},
      {"a precedence stated on one route of two",
       [](ModelEmitter& e, const vrptw_models::Written& w) {
         // The order is stated for truck 0 alone. Truck 1 could still serve 2 before 1, so a
         // precedence for the whole fleet would be too strong.
         e.constraint(e.node(op::kLeq, {e.node(op::kIndexOf, {w.lists[0], e.constant(1)}),
                                        e.node(op::kIndexOf, {w.lists[0], e.constant(2)})}));
       },
       [](const VrpCandidate& c, const Detected&) { EXPECT_TRUE(c.precedences.empty()); }},
      {"a precedence on every route of customers that may stay unvisited",
       [](ModelEmitter& e, const vrptw_models::Written& w) {
         for (const int x : w.lists)
           e.constraint(e.node(op::kLeq, {e.node(op::kIndexOf, {x, e.constant(1)}), e.node(op::kIndexOf, {x, e.constant(2)})}));
       },
       [](const VrpCandidate& c, const Detected&) {
         // The mode shows that the fleet was found with customers that may stay unvisited. The
         // absent precedence is thus the pass's decision and not a failed detection.
         EXPECT_EQ(c.disjointMode, 1u);
         EXPECT_TRUE(c.precedences.empty());
       },
       true},
      {"an order over the family without the same route",
       [](ModelEmitter& e, const vrptw_models::Written& w) {
         // This is the position comparison of familyPrecedence without its equality of finds, so 1
         // and 2 may still be on different trucks.
         const int f = e.node(op::kArray, {w.lists[0], w.lists[1]});
         e.constraint(e.node(op::kLt, {familyPosition(e, f, 1), familyPosition(e, f, 2)}));
       },
       [](const VrpCandidate& c, const Detected&) { EXPECT_TRUE(c.precedences.empty()); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // No windows are written here, so besides the plain fleet each model holds just what its extra
    // adds.
    VrptwInstance inst = smallFleet(Windows::None);
    inst.optionalVisits = k.optionalVisits;
    const auto d = detect(inst, k.extra);
    ASSERT_NE(d->candidate, nullptr) << toString(d->detection->dag());
    k.check(*d->candidate, *d);
  }
}

// The routing model handed off from a detected fleet with hard windows, a
// return deadline, a precedence and fixed route ends refuses every planted
// route set that breaks one of them, and accepts the one that keeps them
// all; with soft windows a late route set stays feasible and loses to the
// punctual one.
TEST(VrpRouteConstraintsTest, TheHandedOffModelRefusesPlantedRoutesThatBreakItsConstraints) {
  // The same routes are judged under both kinds of windows, so only the treatment of lateness may
  // differ between the two rounds.
  for (const Windows windows : {Windows::Hard, Windows::Soft}) {
    SCOPED_TRACE(int(windows));
    VrptwInstance inst = smallFleet(windows);
    inst.returnDeadline = true;
    // The due time of 26 lies between the returns of the two route sets compared below: the
    // punctual one is back at 25 and the late one at 27.
    inst.depotDue = 26;
    inst.precedences = {{0, 2}};
    inst.fixedFirst[0] = {0};
    inst.fixedLast[1] = {3};
    const auto d = detect(inst);
    ASSERT_NE(d->candidate, nullptr) << toString(d->detection->dag());
    ASSERT_TRUE(d->candidate->hasReturnDeadline);
    // The context only borrows the graph, the array store and this table store. All are created
    // before the model and so are destroyed after it.
    TableStore tables;
    const VrpHandOffContext context{&d->detection->dag(), &d->detection->detector->arrayStore(), &tables, 15};
    const std::unique_ptr<VrpModel> model = buildRoutingModel(*d->candidate, context);
    EXPECT_EQ(model->latenessForbidden, windows == Windows::Hard);
    // Plants one route per truck, keyed by the model index of the truck's list, so the test does
    // not rely on the order of routes inside the model.
    const auto solution = [&](const std::vector<std::uint32_t>& first, const std::vector<std::uint32_t>& second) {
      VrpListValues lists;
      lists[std::uint32_t(d->written.lists[0])] = first;
      lists[std::uint32_t(d->written.lists[1])] = second;
      return model->solutionFromLists(lists);
    };
    // Truck 0 reaches 0 at 7 and leaves at 8, reaches 1 at 11 and leaves at 13, reaches 2 at 15
    // and leaves at 18, and is back at 25. Truck 1 reaches 3 at 10, waits until 15, leaves at 19
    // and is back at 25.
    const VrpSolution punctual = solution({0, 1, 2}, {3});
    ASSERT_TRUE(punctual.valid);
    EXPECT_TRUE(model->isFeasible(punctual));
    // Both trucks are on time here, back at 21 and 25, so the precedence alone makes the set
    // infeasible: 0 and 2 are on different routes.
    EXPECT_FALSE(model->isFeasible(solution({0, 1}, {2, 3}))) << "0 must come before 2 on its route";
    EXPECT_FALSE(model->isFeasible(solution({1, 0, 2}, {3}))) << "truck 0 starts with 0";
    // Truck 0 is back at exactly 26, which still meets the deadline, so the refusal comes from the
    // fixed last customer of truck 1.
    EXPECT_FALSE(model->isFeasible(solution({0, 2, 3}, {1}))) << "truck 1 ends with 3";
    // Back at the depot at 27, one after its due time.
    const VrpSolution late = solution({0, 2, 1}, {3});
    // A valid solution may still be infeasible: the lists convert in both rounds, and isFeasible
    // alone decides about the lateness.
    ASSERT_TRUE(late.valid);
    if (windows == Windows::Hard) {
      EXPECT_FALSE(model->isFeasible(late));
    } else {
      EXPECT_TRUE(model->isFeasible(late));
      // A result of 1 means that the first argument is the better solution.
      EXPECT_EQ(model->compareSolutions(punctual, late), 1);
    }
  }
}

}  // namespace vrp_route_constraints_test
}  // namespace vorlan
