/*
 * Builds small kernel models by hand, runs the routing distance detection over them and checks
 * what lands in the registry. A test composes an objective with KernelNodes, hands the built
 * kernel to Detected, whose constructor runs the detection at once, and then reads the elements,
 * the classic distances and the text report. Elements are the single priced reads (between two
 * items, from the route start, to the route end), and a classic distance groups them with weights
 * and lists the objective expressions it accounts for. Node indices taken while building stay
 * valid for comparison because the kernel is kept inside Detected.
 */
#include "localsearch/routing/DistanceDetection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/functions/SubDagFunctionBuilder.h"
#include "localsearch/routing/DetectionKernel.h"
#include "localsearch/routing/DistanceElements.h"
#include "localsearch/routing/DistanceStructures.h"
#include "localsearch/routing/RoutingDistances.h"
#include "localsearch/routing/RoutingStructure.h"

namespace vorlan {
namespace distance_detection_test {

using kind::kAt;
using testing_detection::KernelNodes;
constexpr std::uint8_t kInt = testing_detection::kInt;

// Items are 0 to 4. The constant arrays indexed directly by an item therefore hold five values,
// and a list that contains every item has its last one at position 4.
constexpr std::uint32_t kN = 5;

// A kernel model and the registry detection filled over it.
struct Detected {
  // Detection runs inside the constructor body, after the other members have been
  // default-constructed, so a Detected is complete as soon as it exists. The report is copied out
  // of the local stream before that stream goes away.
  explicit Detected(std::unique_ptr<KernelDag> model) : kernel(std::move(model)) {
    std::ostringstream os;
    detectRoutingDistances(*kernel, dimensions, distances, false, false, &os);
    report = os.str();
  }
  // Gives null when entry i is of another class, which the tests turn into a failure with
  // ASSERT_NE. An index past the end throws from at() instead, so tests check the number of
  // distances first.
  const ClassicDistanceFixedFields* classic(std::size_t i) const {
    return dynamic_cast<const ClassicDistanceFixedFields*>(distances.distances().at(i).get());
  }

  // Declared before the registry so that it is destroyed after it. Tests also look node kinds up
  // in it once detection is over.
  std::unique_ptr<KernelDag> kernel;
  RoutingDimensions dimensions;
  RoutingDistances distances;
  std::string report;
};

// m[a][b] over an (n + 1)-square matrix.
NodeIndex routeCost(KernelNodes& g, NodeIndex route, NodeIndex m) {
  // The lambda receives two neighbouring items of the route, the earlier one as a, so a is the row
  // and b the column.
  return g.adjSum(route, [&](NodeIndex a, NodeIndex b) { return g.at(m, a, b); });
}

TEST(DistanceDetectionTest, ARouteCostWithBothEndsIsOneClassicDistanceWithOneTermPerGroup) {
  KernelNodes g;
  const NodeIndex route = g.list(kN);
  const NodeIndex m = g.matrix(kN);
  const NodeIndex d = g.constArray({3, 1, 4, 1, 5});
  const NodeIndex arcs = routeCost(g, route, m);
  const NodeIndex first = g.at(d, g.at(route, g.constant(0)));
  // The last item is read as route[count(route) - 1], which follows the current length of the
  // list. A fixed position would count as the last one only under the condition tested further
  // down.
  const NodeIndex last = g.at(d, g.at(route, g.shifted(g.count(route), -1)));
  const NodeIndex cost = g.sum({arcs, first, last});
  Detected detected(g.build(cost));

  const RoutingDistances& r = detected.distances;
  // One element for the matrix and one for either end. The order in the registry is part of what
  // is checked: between, start, end. The two end elements read the same array d and still stay
  // separate, since their modes differ.
  ASSERT_EQ(r.elements().size(), 3u);
  const auto* between = dynamic_cast<const MatrixDistanceElement*>(r.elements()[0].get());
  const auto* start = dynamic_cast<const MatrixDistanceElement*>(r.elements()[1].get());
  const auto* end = dynamic_cast<const MatrixDistanceElement*>(r.elements()[2].get());
  ASSERT_NE(between, nullptr);
  ASSERT_NE(start, nullptr);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(between->mode(), DistanceElement::kBetween);
  EXPECT_EQ(between->array(), m);
  EXPECT_EQ(between->rowOffset(), 0);
  EXPECT_EQ(between->columnOffset(), 0);
  EXPECT_EQ(start->mode(), DistanceElement::kFromStart);
  EXPECT_EQ(start->array(), d);
  EXPECT_EQ(start->endOffset(), 0);
  EXPECT_EQ(end->mode(), DistanceElement::kToEnd);
  EXPECT_EQ(end->array(), d);

  ASSERT_EQ(r.distances().size(), 1u);
  const ClassicDistanceFixedFields* classic = detected.classic(0);
  ASSERT_NE(classic, nullptr);
  EXPECT_EQ(classic->size(), static_cast<std::int32_t>(kN));
  ASSERT_EQ(classic->betweenTerms().size(), 1u);
  ASSERT_EQ(classic->startTerms().size(), 1u);
  ASSERT_EQ(classic->endTerms().size(), 1u);
  // Compares addresses: the terms of the distance point at the registry's own elements and hold no
  // copies.
  EXPECT_EQ(classic->betweenTerms()[0].element, between);
  EXPECT_EQ(classic->startTerms()[0].element, start);
  EXPECT_EQ(classic->endTerms()[0].element, end);
  for (const auto* terms : {&classic->betweenTerms(), &classic->startTerms(), &classic->endTerms()}) {
    EXPECT_EQ(terms->at(0).weight, 1.0);
  }
  ASSERT_EQ(classic->expressions().size(), 1u);
  // The listed expression is the whole sum, not the arcs node below it, because the sum adds
  // nothing except the three detected sources. That is also why it is pure.
  EXPECT_EQ(classic->expressions()[0].node, cost);
  EXPECT_TRUE(classic->expressions()[0].pure);
  EXPECT_TRUE(r.hasDistance(route));
  // Every element is used by the distance.
  for (std::uint32_t e = 0; e < 3; ++e) EXPECT_EQ(r.elementUsers().at(e), std::vector<std::uint32_t>{0});
  EXPECT_NE(detected.report.find("Distances:"), std::string::npos);
  EXPECT_NE(detected.report.find(" * Classic: 1\n"), std::string::npos);
  EXPECT_NE(detected.report.find(" * Matrix: 3\n"), std::string::npos);
}

// How the expression above the route cost shapes the classic distance.
TEST(DistanceDetectionTest, TheLinearExpressionAboveTheSourcesGivesTheWeightsAndThePureFlag) {
  // One row per way of wrapping the same route cost. The matrix element stays the same throughout,
  // and only its weight and the pure flag vary. Pure is false as soon as the expression contains
  // something the distance does not account for.
  struct Case {
    const char* name;
    // Builds the objective over the route cost.
    std::function<NodeIndex(KernelNodes&, NodeIndex route, NodeIndex arcs)> objective;
    std::size_t distances;
    double betweenWeight;
    bool pure;
  };
  const Case cases[] = {
      {"the cost alone", [](KernelNodes&, NodeIndex, NodeIndex arcs) { return arcs; }, 1, 1.0, true},
      {"twice the cost", [](KernelNodes& g, NodeIndex, NodeIndex arcs) { return g.product(arcs, 2); }, 1, 2.0, true},
      {"a weighted sum", [](KernelNodes& g, NodeIndex, NodeIndex arcs) {
         // The coefficient sits on the sum node, not in a product: 3 * arcs must give weight 3,
         // just as the product by 2 above gives weight 2.
         return g.node(kind::kScalarSum, kInt, {arcs}, 0, {3});
       }, 1, 3.0, true},
      {"the cost plus 1000 per visit",
       [](KernelNodes& g, NodeIndex route, NodeIndex arcs) { return g.sum({arcs, g.product(g.count(route), 1000)}); },
       1, 1.0, false},
      {"iif(c, cost, 0) with c not linear in the list",
       [](KernelNodes& g, NodeIndex, NodeIndex arcs) {
         // A boolean node without children, so it cannot depend on the route. Under such a
         // condition the iif either keeps the cost or drops it to 0, and the weight remains 1.
         const NodeIndex c = g.node(kind::kBoolean, testing_detection::kBool, {}, 0, {}, 0, 1);
         return g.node(kind::kIf, kInt, {c, arcs, g.constant(0)});
       },
       1, 1.0, true},
      {"iif(cost, 1, 0): a condition that reads the sources",
       [](KernelNodes& g, NodeIndex, NodeIndex arcs) {
         // Here the route cost also decides the condition, so the objective is no longer linear in
         // it. The direct arcs term still gives weight 1, but the expression is not pure.
         return g.sum({arcs, g.node(kind::kIf, kInt, {arcs, g.constant(1), g.constant(0)})});
       },
       1, 1.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KernelNodes g;
    const NodeIndex route = g.list(kN);
    const NodeIndex arcs = routeCost(g, route, g.matrix(kN));
    const NodeIndex objective = c.objective(g, route, arcs);
    Detected detected(g.build(objective));
    ASSERT_EQ(detected.distances.distances().size(), c.distances);
    const ClassicDistanceFixedFields* classic = detected.classic(0);
    ASSERT_NE(classic, nullptr);
    ASSERT_EQ(classic->betweenTerms().size(), 1u);
    EXPECT_EQ(classic->betweenTerms()[0].weight, c.betweenWeight);
    EXPECT_TRUE(classic->startTerms().empty());
    ASSERT_EQ(classic->expressions().size(), 1u);
    // In every row the listed node is the full objective, even when it is not pure: the impurity
    // is recorded in the flag and does not make the detection stop lower down.
    EXPECT_EQ(classic->expressions()[0].node, objective);
    EXPECT_EQ(classic->expressions()[0].pure, c.pure);
  }
}

// Costs at the route ends are registered as elements, but a classic distance needs a between
// element as well. With none, the two elements stay unused and the route has no distance.
TEST(DistanceDetectionTest, OnlyRouteEndCostsGiveNoClassicDistance) {
  KernelNodes g;
  const NodeIndex route = g.list(kN);
  const NodeIndex d = g.constArray({3, 1, 4, 1, 5});
  const NodeIndex cost = g.sum({g.at(d, g.at(route, g.constant(0))), g.at(d, g.at(route, g.shifted(g.count(route), -1)))});
  Detected detected(g.build(cost));
  EXPECT_EQ(detected.distances.elements().size(), 2u);
  EXPECT_TRUE(detected.distances.distances().empty());
  EXPECT_FALSE(detected.distances.hasDistance(route));
}

TEST(DistanceDetectionTest, ShiftedMatrixReadsGiveTheOffsets) {
  KernelNodes g;
  const NodeIndex route = g.list(kN);
  // Item 4 shifted by 1 reads index 5, so the matrix needs one more row and column than there are
  // items. Compare the next test, where it lacks them.
  const NodeIndex m = g.matrix(kN + 1);
  const NodeIndex arcs =
      g.adjSum(route, [&](NodeIndex a, NodeIndex b) { return g.at(m, g.shifted(a, 1), g.shifted(b, 1)); });
  Detected detected(g.build(arcs));
  ASSERT_EQ(detected.distances.elements().size(), 1u);
  const auto* element = dynamic_cast<const MatrixDistanceElement*>(detected.distances.elements()[0].get());
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(element->rowOffset(), 1);
  EXPECT_EQ(element->columnOffset(), 1);
  EXPECT_EQ(detected.distances.distances().size(), 1u);
}

// The same reads as in the previous test, over a smaller matrix. The offsets cannot be expressed
// as a plain matrix element for item 4, so the body becomes a function of two parameters:
// parameter 0 receives the item left and parameter 1 the item reached.
TEST(DistanceDetectionTest, AMatrixTooSmallForTheOffsetsIsCompiledInstead) {
  KernelNodes g;
  const NodeIndex route = g.list(kN);
  const NodeIndex m = g.matrix(kN);
  const NodeIndex arcs =
      g.adjSum(route, [&](NodeIndex a, NodeIndex b) { return g.at(m, g.shifted(a, 1), g.shifted(b, 1)); });
  Detected detected(g.build(arcs));
  ASSERT_EQ(detected.distances.elements().size(), 1u);
  const auto* element = dynamic_cast<const SubDagDistanceElement*>(detected.distances.elements()[0].get());
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(element->bindings(),
            (std::vector<SubDagBinding>{{SubDagBinding::kFrom, 0}, {SubDagBinding::kTo, 1}}));
}

TEST(DistanceDetectionTest, TheItemInPositionNMinusOneIsTheLastOnlyWhenTheListHoldsAllItems) {
  // With a minimum size of 0 or 4 the list may be shorter than five items, and route[4] is then
  // not known to be its last one. A minimum of 5 forces the list to hold every item, so position 4
  // is the end.
  for (const std::int64_t minSize : {std::int64_t{0}, std::int64_t{kN - 1}, std::int64_t{kN}}) {
    SCOPED_TRACE(minSize);
    KernelNodes g;
    const NodeIndex route = g.list(kN, minSize);
    const NodeIndex d = g.constArray({3, 1, 4, 1, 5});
    const NodeIndex cost = g.sum({routeCost(g, route, g.matrix(kN)), g.at(d, g.at(route, g.constant(kN - 1)))});
    Detected detected(g.build(cost));
    ASSERT_EQ(detected.distances.distances().size(), 1u);
    // The between part is found in all three rounds, so there is one distance either way. The
    // fixed position adds an end term in the last round alone.
    EXPECT_EQ(detected.classic(0)->endTerms().size(), minSize == kN ? 1u : 0u);
  }
}

TEST(DistanceDetectionTest, ColocatedReadsGoThroughTheLocationArray) {
  KernelNodes g;
  const NodeIndex route = g.list(kN);
  // Sized by locations, not by items: x maps the five items to locations 0 to 2.
  const NodeIndex m = g.matrix(3);
  const NodeIndex x = g.constArray({0, 2, 1, 1, 0});
  const NodeIndex arcs = g.adjSum(route, [&](NodeIndex a, NodeIndex b) { return g.at(m, g.at(x, a), g.at(x, b)); });
  // The start cost also goes through x. If item 1 comes first, its location is 2 and the cost is
  // 9.
  const NodeIndex start = g.at(g.constArray({7, 8, 9}), g.at(x, g.at(route, g.constant(0))));
  Detected detected(g.build(g.sum({arcs, start})));
  ASSERT_EQ(detected.distances.elements().size(), 2u);
  const auto* between = dynamic_cast<const ColocatedDistanceElement*>(detected.distances.elements()[0].get());
  const auto* first = dynamic_cast<const ColocatedDistanceElement*>(detected.distances.elements()[1].get());
  ASSERT_NE(between, nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(between->locations(), x);
  EXPECT_EQ(between->array(), m);
  EXPECT_EQ(first->mode(), DistanceElement::kFromStart);
}

// fun_sum bodies: which ones are a distance between consecutive items.
TEST(DistanceDetectionTest, AFunSumIsADistanceWhenItsBodyReadsTwoConsecutivePositionsOfOneList) {
  struct Case {
    const char* name;
    // The body over the argument i, the route x, another list y and a matrix.
    std::function<NodeIndex(KernelNodes&, NodeIndex i, NodeIndex x, NodeIndex y, NodeIndex m)> body;
    bool element;
  };
  const Case cases[] = {
      {"m[x[i - 1]][x[i]]",
       [](KernelNodes& g, NodeIndex i, NodeIndex x, NodeIndex, NodeIndex m) {
         return g.at(m, g.at(x, g.shifted(i, -1)), g.at(x, i));
       },
       true},
      {"m[x[i]][x[i - 1]]: read backwards, still from x[i - 1]",
       [](KernelNodes& g, NodeIndex i, NodeIndex x, NodeIndex, NodeIndex m) {
         // The direction of travel comes from the positions, not from the order of the matrix
         // indices: the item at i - 1 is still the one left, although it is used as the column
         // here.
         return g.at(m, g.at(x, i), g.at(x, g.shifted(i, -1)));
       },
       true},
      {"three positions",
       [](KernelNodes& g, NodeIndex i, NodeIndex x, NodeIndex, NodeIndex m) {
         return g.sum({g.at(m, g.at(x, g.shifted(i, -1)), g.at(x, i)), g.at(g.constArray({1, 2, 3, 4, 5}),
                                                                          g.at(x, g.shifted(i, 1)))});
       },
       false},
      {"two lists",
       [](KernelNodes& g, NodeIndex i, NodeIndex x, NodeIndex y, NodeIndex m) {
         return g.at(m, g.at(x, g.shifted(i, -1)), g.at(y, i));
       },
       false},
      {"positions two apart",
       [](KernelNodes& g, NodeIndex i, NodeIndex x, NodeIndex, NodeIndex m) {
         return g.at(m, g.at(x, g.shifted(i, -1)), g.at(x, g.shifted(i, 1)));
       },
       false},
      {"one position", [](KernelNodes& g, NodeIndex i, NodeIndex x, NodeIndex, NodeIndex) {
         return g.at(g.constArray({1, 2, 3, 4, 5}), g.at(x, i));
       }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KernelNodes g;
    const NodeIndex x = g.list(kN);
    const NodeIndex y = g.list(kN);
    const NodeIndex m = g.matrix(kN);
    // The count of y is added to the objective in every row, so both lists take part in the model
    // even when the body reads x alone.
    const NodeIndex sum = g.funSum(x, [&](NodeIndex i) { return c.body(g, i, x, y, m); });
    Detected detected(g.build(g.sum({sum, g.count(y)})));
    const RoutingDistances& r = detected.distances;
    // A rejected body leaves no trace: neither an element nor a distance is registered.
    if (!c.element) {
      EXPECT_TRUE(r.elements().empty());
      EXPECT_TRUE(r.distances().empty());
      continue;
    }
    ASSERT_EQ(r.elements().size(), 1u);
    const auto* element = dynamic_cast<const SubDagDistanceElement*>(r.elements()[0].get());
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->mode(), DistanceElement::kBetween);
    const SubDagFunctionDefinition* f = element->function();
    ASSERT_NE(f, nullptr);
    // Two parameters stand for the two list reads and the third for the remaining input, which is
    // bound to the constant one.
    ASSERT_EQ(f->parameters.size(), 3u);
    ASSERT_EQ(element->bindings().size(), 3u);
    // The read of x[i - 1] receives `from`, that of x[i] `to`, the argument 1.
    for (std::uint32_t k = 0; k < 2; ++k) {
      const NodeIndex read = f->parameters[k];
      ASSERT_EQ(detected.kernel->kind[read], kAt);
      // The builder may meet the two reads in either order, so the test tells them apart by their
      // index: i - 1 is a sum node, while plain i is the argument itself. The backwards row
      // depends on this.
      const bool previousPosition = detected.kernel->kind[detected.kernel->child(read, 1)] == kind::kSum;
      EXPECT_EQ(element->bindings()[k],
                (SubDagBinding{previousPosition ? SubDagBinding::kFrom : SubDagBinding::kTo, k}));
    }
    EXPECT_EQ(element->bindings()[2], (SubDagBinding{SubDagBinding::kOne, 2}));
    EXPECT_EQ(r.distances().size(), 1u);
  }
}

TEST(DistanceDetectionTest, RoutesPricedAlikeShareOneClassicDistanceListingEveryExpression) {
  KernelNodes g;
  const NodeIndex first = g.list(kN);
  const NodeIndex second = g.list(kN);
  const NodeIndex m = g.matrix(kN);
  const NodeIndex a = routeCost(g, first, m);
  const NodeIndex b = routeCost(g, second, m);
  const NodeIndex total = g.sum({a, b});
  Detected detected(g.build(total));
  const RoutingDistances& r = detected.distances;
  // Both routes read the same matrix in the same way, so their elements are equal and one is kept.
  // The routes then share the single distance.
  EXPECT_EQ(r.elements().size(), 1u);
  ASSERT_EQ(r.distances().size(), 1u);
  EXPECT_TRUE(r.hasDistance(first));
  EXPECT_TRUE(r.hasDistance(second));
  const ClassicDistanceFixedFields* classic = detected.classic(0);
  // The two costs meet in one sum, so there is a single listed expression, total, rather than one
  // per route. It is pure because both of its operands are priced by this distance.
  ASSERT_EQ(classic->expressions().size(), 1u);
  EXPECT_EQ(classic->expressions()[0].node, total);
  EXPECT_TRUE(classic->expressions()[0].pure);
}

// The list is used by the objective through its count, with no priced read. The report must still
// be written, with a zero count, and not be left empty.
TEST(DistanceDetectionTest, AModelWithoutRouteCostsRegistersNothingAndStillReports) {
  KernelNodes g;
  const NodeIndex route = g.list(kN);
  Detected detected(g.build(g.count(route)));
  EXPECT_TRUE(detected.distances.elements().empty());
  EXPECT_TRUE(detected.distances.distances().empty());
  EXPECT_NE(detected.report.find(" * Classic: 0\n"), std::string::npos);
}

}  // namespace distance_detection_test
}  // namespace vorlan
