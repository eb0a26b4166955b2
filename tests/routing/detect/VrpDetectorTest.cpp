// The routing detector over models written as users write them: closed,
// presolved by the common plan, then by the routing list (adjacency sums,
// simplifications, domain facts restated as constraints), then detected.
#include "routing/detect/VrpDetector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/ActionProgress.h"
#include "model/BModel.h"
#include "model/NodeKinds.h"
#include "model/OperatorCodes.h"
#include "presolve/Preprocessor.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagText.h"
#include "routing/detect/DetectedModels.h"
#include "solver/parameters/BParameters.h"
#include "solver/PreprocessingPlan.h"

namespace vorlan {
namespace vrp_detector_test {

using namespace vrp_detected_models;

// The weight of the first slot of `sum` holding `term` (1 in a plain sum);
// 0 when it holds none.
double weightIn(PNode sum, PNode term) {
  // The first match decides, so a term held twice is reported with the weight of its first slot.
  // In scalar_sum(1*d, 7*t) the result for t is 7.
  for (std::uint32_t i = 0; i < sum.operandCount(); ++i) {
    if (sum.operand(i) != term) continue;
    // The slot is checked against the coefficient count before the read, so a slot without a
    // stored coefficient counts as 1.
    return sum.type() == kind::kScalarSum && i < sum.coefficientCount() ? sum.coefficient(i) : 1.0;
  }
  return 0.0;
}

// The model expression behind a node of the graph (kNoNode for a node the
// presolve made).
std::uint32_t modelIndexOf(PNode n) { return n.modelIndex(); }

// Each case is written as a model, presolved and detected, then the candidate is compared with
// what the case asked for. The accepted forms come first. The near misses each spoil one condition
// and must give no candidate.
TEST(VrpDetectorTest, FleetsOfRoutesAreDetectedInTheirCommonForms) {
  // The size limit is strict. Five customers are accepted under a limit of 6 and refused under a
  // limit of 5. The entries are positional, so a new field in the middle of FleetCase would shift
  // the values after it.
  const FleetCase cases[] = {
      {"distance only, partition", 2, 5, Tie::Partition, false, false, Goal::MinimizeTotal},
      {"three trucks, depot legs and capacities", 3, 6, Tie::Partition, true, true, Goal::MinimizeTotal},
      {"optional customers under disjoint", 2, 5, Tie::Disjoint, true, true, Goal::MinimizeTotal, false, false, 10000,
       1, 1},
      {"used trucks counted in the total", 2, 5, Tie::Partition, true, true, Goal::UsedCountInTotal},
      {"used trucks first, distance second", 2, 5, Tie::Partition, true, false, Goal::UsedCountFirst, false, false,
       10000, 1, 0, 1},
      {"maximized total: weights turn negative", 2, 4, Tie::Partition, false, false, Goal::MaximizeTotal, false, false,
       10000, 1, 0, 0, -1},
      {"a cost per customer visited", 2, 5, Tie::Disjoint, true, false, Goal::MinimizeTotal, false, false, 10000, 1, 1,
       0, 1, 3},
      {"maximized, with depot legs and a cost per customer", 2, 5, Tie::Disjoint, true, false, Goal::MaximizeTotal, false,
       false, 10000, 1, 1, 0, -1, 3},
      {"family below the size limit", 2, 5, Tie::Partition, false, false, Goal::MinimizeTotal, false, false, 6},
      // Near misses.
      {"lists tied by nothing", 2, 5, Tie::None, true, true, Goal::MinimizeTotal, false, false, 10000, 0},
      {"distance bounded, never minimized", 2, 5, Tie::Partition, true, true, Goal::BoundedOnly, false, false, 10000, 0},
      {"each route its own objective", 2, 5, Tie::Partition, false, false, Goal::SeparateObjectives, false, false,
       10000, 0},
      {"one row of the matrix too short", 2, 5, Tie::Partition, false, false, Goal::MinimizeTotal, true, false, 10000,
       0},
      {"one route missing from the total", 3, 5, Tie::Partition, false, false, Goal::MinimizeTotal, false, true, 10000,
       0},
      {"family at the size limit", 2, 5, Tie::Partition, false, false, Goal::MinimizeTotal, false, false, 5, 0},
  };
  // A fixed seed keeps the drawn data repeatable. The generator runs on through the cases, so a
  // case added in the middle can change the data of those after it.
  std::mt19937 rng(4711);
  for (const FleetCase& c : cases) {
    SCOPED_TRACE(c.name);
    ModelWriter w;
    const Fleet fleet = writeFleet(w, c, rng);
    const auto d = detectIn(w.model, c.maxSize);
    // Fatal, with the graph printed, because the checks below read the first candidate.
    ASSERT_EQ(d->candidates().size(), c.nbCandidates) << toString(d->dag());
    // A near miss ends here, as there is no candidate to look into.
    if (c.nbCandidates == 0) continue;
    const VrpCandidate& v = d->candidates().front();
    EXPECT_EQ(v.status, VrpCandidate::kFamily);
    EXPECT_EQ(v.disjointMode, c.disjointMode);
    EXPECT_EQ(v.nbElements, static_cast<std::uint32_t>(c.n));
    EXPECT_EQ(v.objectiveIndex, c.objectiveIndex);
    EXPECT_EQ(v.family.type(), kind::kCollectionFamily);
    ASSERT_EQ(v.lists.size(), fleet.lists.size());
    std::vector<std::uint32_t> listExprs;
    for (const PNode l : v.lists) listExprs.push_back(modelIndexOf(l));
    // Compared as sets of model indices: the family has to hold the written lists, in whichever
    // order the presolve left them.
    EXPECT_EQ(std::set<std::uint32_t>(listExprs.begin(), listExprs.end()),
              std::set<std::uint32_t>(fleet.lists.begin(), fleet.lists.end()));
    // One total; every recorded term is one of its operands, weighted as
    // the objective reads it, and it holds nothing else.
    ASSERT_EQ(v.distanceTerms.size(), 1u);
    const auto& [total, terms] = v.distanceTerms.front();
    const std::size_t k = fleet.lists.size();
    const bool usedInTotal = c.goal == Goal::UsedCountInTotal;
    // The sizes are in the order of the map indices, so they have to follow any change to that
    // enumeration. A depot leg counts in two maps, once for the first customer and once for the
    // last.
    const std::size_t expectedSizes[DistanceTerms::kMapCount] = {
        k, c.depotLegs ? k : 0, c.depotLegs ? k : 0, 0, usedInTotal ? k : 0, c.perCustomer != 0 ? k : 0, 0};
    // A set of node indices, because a depot leg is one node recorded in two maps. Three trucks
    // with depot legs give nine entries but six distinct terms.
    std::set<std::uint32_t> recorded;
    for (std::size_t m = 0; m < DistanceTerms::kMapCount; ++m) {
      ASSERT_EQ(terms.maps[m].size(), expectedSizes[m]) << "map " << m << "\n" << toString(d->dag());
      // A used truck costs 100 and a customer perCustomer, and any other term weighs 1. The case's
      // sign multiplies them all, so a cost of 3 per customer in a maximized total is expected as
      // -3.
      const double weight = (m == DistanceTerms::kUsedIndicator ? 100.0
                             : m == DistanceTerms::kCount     ? double(c.perCustomer)
                                                              : 1.0) *
                            c.coef;
      for (const auto& [list, entry] : terms.maps[m]) {
        EXPECT_EQ(entry.list, list);
        EXPECT_TRUE(v.lists.contains(list));
        EXPECT_EQ(entry.coef, weight) << "map " << m;
        // The recorded coefficient was compared with the expected weight just above. This reads
        // the weight from the sum as well, so the entry and the graph can't drift apart together
        // unnoticed.
        EXPECT_EQ(weightIn(total, entry.term), weight) << "map " << m << ": " << total.toString();
        recorded.insert(entry.term.index);
      }
    }
    // Together with the check that each recorded term has a slot in the total, equal counts mean
    // that no foreign operand is left in it.
    EXPECT_EQ(total.operandCount(), recorded.size()) << total.toString();
    for (const auto& [list, entry] : terms.map(DistanceTerms::kCount)) {
      EXPECT_EQ(entry.term.type(), kind::kCount);
      EXPECT_EQ(entry.term.operand(0), list);
    }
    for (const auto& [list, entry] : terms.map(DistanceTerms::kRouteDistance)) {
      EXPECT_EQ(entry.term.type(), kind::kListAdjSum);
      EXPECT_EQ(entry.term.operand(1), list);
      // The matrix is reached through the graph: operand 2 of the adjacency sum is its function,
      // whose operand 2 is the body, and the first operand of that body is the matrix read.
      EXPECT_EQ(entry.data, entry.term.operand(2).operand(2).operand(0));
      EXPECT_EQ(entry.data.type(), kind::kArrayOfArrays);
    }
    // Depot legs: the guarded sum of both reads, from the depot at the
    // first customer, back to it from the last.
    for (const auto& [list, entry] : terms.map(DistanceTerms::kFirstElement)) {
      EXPECT_EQ(entry.term.type(), kind::kIf);
      // Both maps hold the same conditional node and differ in their data, the array read at the
      // first customer or at the last.
      EXPECT_EQ(terms.map(DistanceTerms::kLastElement).find(list)->term, entry.term);
      ASSERT_EQ(entry.data.nbValues(), static_cast<std::uint64_t>(c.n));
      const PNode back = terms.map(DistanceTerms::kLastElement).find(list)->data;
      for (std::int64_t j = 0; j < c.n; ++j) {
        // The leg out costs 5 + j and the leg back 9 - j % 4. For five customers that is 5, 6, 7,
        // 8, 9 out and 9, 8, 7, 6, 9 back, so swapped arrays would be noticed.
        EXPECT_EQ(entry.data.valueAt(static_cast<std::uint64_t>(j)), double(5 + j));
        EXPECT_EQ(back.valueAt(static_cast<std::uint64_t>(j)), double(9 - j % 4));
      }
    }
    // The demands bound every route by n.
    ASSERT_EQ(v.capacityDimensions.size(), c.capacity ? 1u : 0u);
    if (c.capacity) {
      const CapacityDimension& dimension = v.capacityDimensions.front();
      EXPECT_EQ(dimension.weights.type(), kind::kConstArray);
      EXPECT_EQ(dimension.weights.nbValues(), static_cast<std::uint64_t>(c.n));
      // A dimension has to name a capacity for each route. One route without a bound would leave
      // the fleet without this dimension.
      ASSERT_EQ(dimension.capacities.size(), fleet.lists.size());
      for (const auto& [list, capacity] : dimension.capacities) {
        EXPECT_TRUE(v.lists.contains(list));
        EXPECT_EQ(capacity, double(c.n));
      }
    }
    EXPECT_TRUE(v.runningLoadCapacityDimensions.empty());
    // A sum counting every used truck (its own objective) is the count node.
    ASSERT_EQ(v.rewrittenNode.has_value(), c.goal == Goal::UsedCountFirst);
    if (v.rewrittenNode) {
      // The sum held all the indicators already, so the count node is the first objective itself
      // and not a new node under it.
      EXPECT_EQ(v.rewrittenNode->index, d->dag().objectives().front());
    }
    d->dag().checkInvariants();
  }
}

// --- Capacities ---

enum class LoadForm { Sum, Running, RunningWindow };

struct CapacityCase {
  const char* name;
  LoadForm form;
  // The load is on the left, so kLeq and kLt give an upper bound and kGeq a lower one.
  std::uint8_t relation;      // of load and capacity, in this order
  std::int64_t capacity;
  // The first nbBounded lists get the constraint. Below three, some route has no capacity and no
  // dimension is expected.
  int nbBounded;              // lists carrying the constraint, of three
  bool negativeWeight = false;
  bool shortWeights = false;  // n - 1 weights
  std::size_t nbDimensions = 1;
  // Differs from the written capacity for a strict relation: an integral load below 9 is at most
  // 8.
  double expected = 9;        // the capacity of every route
};

TEST(VrpDetectorTest, CapacitiesAreUpperBoundsOnTheWeightedLoadOfEveryRoute) {
  // A negative weight rules out the bound on the whole load but not the running one. With weights
  // of zero or more the load after any prefix is at most the final load, so one bound covers the
  // way there. With a negative weight a route can exceed the capacity midway and end below it,
  // unless each prefix is bounded.
  const CapacityCase cases[] = {
      {"load <= 9 on every route", LoadForm::Sum, op::kLeq, 9, 3},
      {"integer load < 9: at most 8", LoadForm::Sum, op::kLt, 9, 3, false, false, 1, 8},
      {"load >= 2 is no capacity", LoadForm::Sum, op::kGeq, 2, 3, false, false, 0},
      {"a negative weight", LoadForm::Sum, op::kLeq, 9, 3, true, false, 0},
      {"two routes of three bounded", LoadForm::Sum, op::kLeq, 9, 2, false, false, 0},
      {"running load <= 9 after every customer", LoadForm::Running, op::kLeq, 9, 3},
      {"running load >= 9 is no capacity", LoadForm::Running, op::kGeq, 9, 3, false, false, 0},
      {"1 <= running load <= 9", LoadForm::RunningWindow, op::kLeq, 9, 3},
      {"running load with a negative weight", LoadForm::Running, op::kLeq, 9, 3, true},
      {"running load on two routes of three", LoadForm::Running, op::kLeq, 9, 2, false, false, 0},
  };
  // Has to match the number of demands below, one for each customer.
  const std::int64_t n = 6;
  std::mt19937 rng(31);
  for (const CapacityCase& c : cases) {
    SCOPED_TRACE(c.name);
    ModelWriter w;
    const Expr m = w.matrix(randomMatrix(rng, n));
    std::vector<std::int64_t> weights = {2, 1, 3, 2, 1, 2};
    if (c.negativeWeight) weights[3] = -1;
    const Expr demand = w.constArray(weights);
    const Expr tie = w.model.createExpression(op::kPartition);
    const Expr total = w.model.createExpression(op::kSum);
    for (int k = 0; k < 3; ++k) {
      const Expr x = w.expr(op::kList, {w.constant(n)});
      w.model.addOperand(tie, x);
      // Each list joins the partition and the total before its bound is considered, so a route
      // left unbounded still belongs to the family and lacks nothing but its capacity.
      w.model.addOperand(total, w.routeDistance(m, x, w.expr(op::kCount, {x})));
      if (k >= c.nbBounded) continue;
      if (c.form == LoadForm::Sum) {
        // One constraint on the load of the complete route. The running forms below bound the load
        // at each position instead.
        w.model.addConstraint(w.expr(c.relation, {w.load(x, demand), w.constant(c.capacity)}));
        continue;
      }
      // cum = the loads after each prefix of the route; every one bounded.
      const Expr count = w.expr(op::kCount, {x});
      const Expr i = w.model.createExpression(op::kArgument);
      const Expr prev = w.model.createExpression(op::kArgument);
      // Adds the demand of the customer at position i to the load so far, starting from 0. For a
      // route 2, 0 with demands 3 and 2 the array is 3, 5.
      const Expr step = w.expr(op::kSum, {prev, w.expr(op::kAt, {demand, w.expr(op::kAt, {x, i})})});
      const Expr cum = w.expr(op::kArray, {w.expr(op::kRange, {w.constant(0), count}),
                                           w.expr(op::kLambdaFunction, {i, prev, step}), w.constant(0)});
      // A new argument, since this lambda walks the positions of the finished array and is
      // separate from the one that built it.
      const Expr p = w.model.createExpression(op::kArgument);
      Expr check = w.expr(c.relation, {w.expr(op::kAt, {cum, p}), w.constant(c.capacity)});
      if (c.form == LoadForm::RunningWindow) {
        // Puts the lower bound first in the conjunction, so the upper bound has to be picked out
        // of several conditions on the same read.
        check = w.expr(op::kAnd, {w.expr(op::kLeq, {w.constant(1), w.expr(op::kAt, {cum, p})}), check});
      }
      // The conjunction runs over the positions 0 to count - 1. An empty route has no position and
      // so meets it.
      w.model.addConstraint(w.expr(op::kAnd, {w.expr(op::kRange, {w.constant(0), count}), w.expr(op::kLambdaFunction, {p, check})}));
    }
    w.model.addConstraint(tie);
    w.model.addObjective(total, ObjectiveDirection::Minimize);
    const auto d = detectIn(w.model);
    ASSERT_EQ(d->candidates().size(), 1u) << toString(d->dag());
    const VrpCandidate& v = d->candidates().front();
    const bool running = c.form != LoadForm::Sum;
    const std::vector<CapacityDimension>& dimensions = running ? v.runningLoadCapacityDimensions : v.capacityDimensions;
    // The form of the constraint decides where the dimension goes. The other list must stay empty,
    // or one written bound would count as two.
    EXPECT_TRUE((running ? v.capacityDimensions : v.runningLoadCapacityDimensions).empty());
    ASSERT_EQ(dimensions.size(), c.nbDimensions) << toString(d->dag());
    if (c.nbDimensions == 0) continue;
    const CapacityDimension& dimension = dimensions.front();
    ASSERT_EQ(dimension.capacities.size(), 3u);
    for (const auto& [list, capacity] : dimension.capacities) EXPECT_EQ(capacity, c.expected);
    std::vector<double> read;
    for (std::uint32_t i = 0; i < dimension.weights.nbValues(); ++i) read.push_back(dimension.weights.valueAt(i));
    // The weights are compared value by value in customer order, including the -1 of the accepted
    // running case.
    EXPECT_EQ(read, std::vector<double>(weights.begin(), weights.end()));
  }
}

// --- Travelling salesman: one list holding every city ---

enum class Fullness { CountEquals, CountAtLeastTwo, SinglePartition };
// The arc back from the last city to the first: absent, read from the matrix of the route, or read
// from a second one.
enum class Arc { None, SameMatrix, OtherMatrix };

// One list over n cities, the way it is made full, and the weights of route and closing arc in the
// objective. The candidate counts as closed if the arc uses the same matrix with the same weight
// as the route.
struct TourCase {
  const char* name;
  std::int64_t n;
  Fullness fullness;
  Arc arc;
  std::int64_t routeWeight = 1;  // weights in the objective, 1 and 1 a plain sum
  std::int64_t arcWeight = 1;
  std::uint32_t maxSize = 10000;
  std::size_t nbCandidates = 1;
  bool closed = false;
};

TEST(VrpDetectorTest, SingleToursNeedAListHoldingEveryCity) {
  // Equal weights of 2 still close the tour, while 2 and 3 leave it open. An open tour remains a
  // candidate, unlike a list that may skip cities. The limit of 5 with five cities would refuse a
  // family but does not apply here.
  const TourCase cases[] = {
      {"count(x) = n, open path", 5, Fullness::CountEquals, Arc::None},
      {"count(x) = n, closed by the last arc", 6, Fullness::CountEquals, Arc::SameMatrix, 1, 1, 10000, 1, true},
      {"partition of the one list", 5, Fullness::SinglePartition, Arc::SameMatrix, 1, 1, 10000, 1, true},
      {"no size limit for single tours", 5, Fullness::CountEquals, Arc::SameMatrix, 1, 1, 5, 1, true},
      {"2 route + 2 arc: closed", 5, Fullness::CountEquals, Arc::SameMatrix, 2, 2, 10000, 1, true},
      {"2 route + 3 arc: open", 5, Fullness::CountEquals, Arc::SameMatrix, 2, 3},
      {"the arc over another matrix: open", 5, Fullness::CountEquals, Arc::OtherMatrix},
      {"a list not covering every city", 5, Fullness::CountAtLeastTwo, Arc::SameMatrix, 1, 1, 10000, 0},
  };
  std::mt19937 rng(99);
  for (const TourCase& c : cases) {
    SCOPED_TRACE(c.name);
    ModelWriter w;
    const Expr m = w.matrix(randomMatrix(rng, c.n));
    const Expr other = w.matrix(randomMatrix(rng, c.n));
    const Expr x = w.expr(op::kList, {w.constant(c.n)});
    const Expr count = w.expr(op::kCount, {x});
    // An equal count and a partition made of the one list both force all n cities into it. A count
    // of at least 2 allows shorter lists, so the matrix entry from position n - 1 is no sign of a
    // full tour.
    switch (c.fullness) {
      case Fullness::CountEquals: w.model.addConstraint(w.expr(op::kEq, {count, w.constant(c.n)})); break;
      case Fullness::CountAtLeastTwo: w.model.addConstraint(w.expr(op::kGeq, {count, w.constant(2)})); break;
      case Fullness::SinglePartition: w.model.addConstraint(w.expr(op::kPartition, {x})); break;
    }
    // A weight of 1 adds no product, so the objective is written as a plain sum and both ways of
    // holding a weight are covered.
    const auto weighted = [&](std::int64_t weight, Expr e) {
      return weight == 1 ? e : w.expr(op::kProd, {w.constant(weight), e});
    };
    // The length is passed as the constant n, where the fleets of the capacity cases pass the
    // count of each list.
    const Expr route = w.routeDistance(m, x, w.constant(c.n));
    Expr total = weighted(c.routeWeight, route);
    if (c.arc != Arc::None) {
      // Row x[n - 1] and column x[0], the step from the last city back to the first.
      const Expr arc = w.expr(op::kAt, {c.arc == Arc::SameMatrix ? m : other, w.expr(op::kAt, {x, w.constant(c.n - 1)}),
                                        w.expr(op::kAt, {x, w.constant(0)})});
      total = w.expr(op::kSum, {total, weighted(c.arcWeight, arc)});
    }
    w.model.addObjective(total, ObjectiveDirection::Minimize);
    const auto d = detectIn(w.model, c.maxSize);
    ASSERT_EQ(d->candidates().size(), c.nbCandidates) << toString(d->dag());
    if (c.nbCandidates == 0) continue;
    const VrpCandidate& v = d->candidates().front();
    EXPECT_EQ(v.status, c.closed ? VrpCandidate::kClosedTour : VrpCandidate::kSingleList);
    EXPECT_EQ(v.disjointMode, 0u);
    // A single list needs no family node, so the candidate's family is empty and its disjoint mode
    // is 0.
    EXPECT_TRUE(v.family.isEmpty());
    // Closing the tour takes one element off: six cities give 5, while an open path over five
    // keeps 5.
    EXPECT_EQ(v.nbElements, static_cast<std::uint32_t>(c.closed ? c.n - 1 : c.n));
    EXPECT_EQ(v.objectiveIndex, 0u);
    ASSERT_EQ(v.lists.size(), 1u);
    EXPECT_EQ(modelIndexOf(v.lists.front()), x);
    EXPECT_TRUE(v.capacityDimensions.empty());
    ASSERT_EQ(v.distanceTerms.size(), 1u) << toString(d->dag());
    const auto& [kept, terms] = v.distanceTerms.front();
    const auto& routes = terms.map(DistanceTerms::kRouteDistance);
    ASSERT_EQ(routes.size(), 1u);
    const TermEntry& entry = routes.front().second;
    EXPECT_EQ(entry.term.type(), kind::kListAdjSum);
    EXPECT_EQ(entry.coef, double(c.routeWeight));
    const auto& arcs = terms.map(DistanceTerms::kClosingArc);
    // An arc over another matrix, or with another weight, is not recorded as closing, although the
    // objective still contains it.
    ASSERT_EQ(arcs.size(), c.closed ? 1u : 0u);
    if (c.closed) {
      const TermEntry& arc = arcs.front().second;
      EXPECT_EQ(arc.term.type(), kind::kAt);
      EXPECT_EQ(arc.data, entry.data);
      EXPECT_EQ(arc.coef, double(c.arcWeight));
    }
    // The kept total is the route distance itself, or a sum holding the
    // recorded terms only, split out of the objective or left as it was.
    if (kept != entry.term) {
      // For an open tour with an arc in the objective the kept sum has one operand, the route, so
      // the arc has been split away from it. A closed tour keeps both.
      ASSERT_EQ(kept.operandCount(), c.closed ? 2u : 1u) << kept.toString();
      EXPECT_EQ(weightIn(kept, entry.term), double(c.routeWeight)) << kept.toString();
      if (c.closed) {
        EXPECT_EQ(weightIn(kept, arcs.front().second.term), double(c.arcWeight)) << kept.toString();
      }
    }
    // Detection can split sums in the graph, so its consistency is checked after the candidate's
    // contents.
    d->dag().checkInvariants();
  }
}

}  // namespace vrp_detector_test
}  // namespace vorlan
