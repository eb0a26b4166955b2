// The time-lag and load rules of the route dimension detection, on the
// graphs the preprocessing leaves for models written with the public
// operators, and on graphs written node by node in the exact shapes the
// rules accept; the registration of a load match on a kernel model.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "localsearch/routing/DimensionDetection.h"
#include "localsearch/routing/DimensionElements.h"
#include "localsearch/routing/RoutingDimensions.h"
#include "localsearch/routing/PresolvedModel.h"
#include "model/NodeKinds.h"
#include "model/OperatorCodes.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagText.h"

namespace vorlan::dimension_lag_weight_rules_test {

using testing_presolved::ModelWriter;
using testing_presolved::PresolvedModel;

enum class Rule { TimeLag, Weight };

DimensionMatches detect(PDag& graph, Rule rule) {
  DimensionMatches out;
  DimensionPatternDetector detector(graph, out);
  if (rule == Rule::TimeLag) detector.addTimeLagRule();
  if (rule == Rule::Weight) detector.addWeightRule();
  detector.run();
  return out;
}

// --- Time lags

// Two routes partitioning six items; the end times along route k are the
// running sums of the service durations D. T(x) is the end time of item x:
// ends[find(routes, x)][index_of(routes[find(routes, x)], x)].
struct LagModel {
  ModelWriter w;
  std::uint32_t routes[2] = {w.list(6), w.list(6)};
  std::uint32_t family = w.exprOf(op::kArray, {routes[0], routes[1]});
  std::uint32_t durations = w.constArray({10, 20, 10, 30, 10, 5});
  std::uint32_t ends = endTimes();

  LagModel() { w.constraint(w.exprOf(op::kPartition, {routes[0], routes[1]})); }

  std::uint32_t endTimes() {
    std::vector<std::uint32_t> rows;
    for (const std::uint32_t r : routes) {
      rows.push_back(w.runningTotals(
          w.range(w.constant(0), w.count(r)),
          [&](std::uint32_t i, std::uint32_t) { return w.at(durations, w.at(r, i)); }, w.constant(0)));
    }
    return w.exprOf(op::kArray, rows);
  }
  std::uint32_t time(std::int64_t x) {
    const std::uint32_t f = w.expr(op::kFind, {family, w.constant(x)});
    const std::uint32_t position = w.expr(op::kIndexOf, {w.at(family, f), w.constant(x)});
    return w.expr(op::kAt, {ends, f, position});
  }
};

struct LagCase {
  std::string name;
  // The term max(first, inner) of the objective.
  std::function<std::uint32_t(LagModel&)> inner;
  std::int64_t first;
  bool recorded;
  std::uint32_t later = 0;
  std::uint32_t earlier = 0;
  double lag = 0;
};

void PrintTo(const LagCase& c, std::ostream* os) { *os << c.name; }

class TimeLagRuleTest : public ::testing::TestWithParam<LagCase> {};

TEST_P(TimeLagRuleTest, RecordsTheLagOfEachTermOverTheFamily) {
  const LagCase& c = GetParam();
  LagModel m;
  ModelWriter& w = m.w;
  const std::uint32_t term = w.expr(op::kMax, {w.constant(c.first), c.inner(m)});
  w.minimize(w.sum(w.count(m.routes[0]), term));
  PresolvedModel p(w.model);
  const DimensionMatches out = detect(p.graph(), Rule::TimeLag);
  EXPECT_TRUE(out.lateness.empty());
  EXPECT_TRUE(out.weights.empty());
  if (!c.recorded) {
    EXPECT_TRUE(out.lags.empty()) << p.text();
    return;
  }
  ASSERT_EQ(out.lags.size(), 1u) << p.text();
  const TimeLag& lag = out.lags[0];
  EXPECT_EQ(lag.later, c.later);
  EXPECT_EQ(lag.earlier, c.earlier);
  EXPECT_EQ(lag.lag, c.lag);
  const PNode family(&p.graph(), lag.family);
  ASSERT_EQ(family.type(), kind::kCollectionFamily) << p.text();
  ASSERT_EQ(family.operandCount(), 2u);
  for (const std::uint32_t r : m.routes) {
    const PNode list(&p.graph(), p.nodeOf[r]);
    EXPECT_TRUE(family.operand(0) == list || family.operand(1) == list) << p.text();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Terms, TimeLagRuleTest,
    ::testing::Values(
        // The end of 2 at most 30 after the end of 4.
        LagCase{"LaterMinusEarlierMinus30",
                [](LagModel& m) { return m.w.sub(m.w.sub(m.time(2), m.time(4)), m.w.constant(30)); }, 0, true, 2, 4,
                30},
        // 7 - T(4) + T(2): the earlier term first, a positive constant.
        LagCase{"EarlierTermFirstPlus7",
                [](LagModel& m) { return m.w.sum(m.w.sub(m.w.constant(7), m.time(4)), m.time(2)); }, 0, true, 2, 4,
                -7},
        LagCase{"NoConstantTerm", [](LagModel& m) { return m.w.sub(m.time(5), m.time(0)); }, 0, true, 5, 0, 0},
        // Not a difference of two end times.
        LagCase{"SumOfTwoTimes", [](LagModel& m) { return m.w.sum(m.time(2), m.time(4)); }, 0, false},
        LagCase{"TwiceTheEarlierTime",
                [](LagModel& m) {
                  return m.w.sub(m.time(2), m.w.expr(op::kProd, {m.w.constant(2), m.time(4)}));
                },
                0, false},
        // max(1, ...) is not a lateness beyond the lag.
        LagCase{"FloorOfOne", [](LagModel& m) { return m.w.sub(m.time(2), m.time(4)); }, 1, false}),
    [](const ::testing::TestParamInfo<LagCase>& info) { return info.param.name; });

// --- Loads, on preprocessed graphs

struct LoadModel {
  ModelWriter w;
  std::uint32_t list = w.list(6);
  std::uint32_t weights = w.constArray({3, 4, 2, 5, 1, 6});
  std::uint32_t otherWeights = w.constArray({1, 1, 2, 2, 3, 3});
};

struct LoadCase {
  std::string name;
  bool fullList;  // a constraint count(list) = 6
  // The running totals of the model.
  std::function<std::uint32_t(LoadModel&)> totals;
  // The check of totals[i] against the capacity 10.
  std::function<std::uint32_t(LoadModel&, std::uint32_t total)> check;
  bool recorded;
  // For a recorded match: the weight is weights[e] (at of the array and
  // the parameter), the parameter the step lambda's element argument.
};

std::uint32_t overPositions(LoadModel& m) {
  ModelWriter& w = m.w;
  return w.runningTotals(
      w.range(w.constant(0), w.count(m.list)),
      [&](std::uint32_t i, std::uint32_t) { return w.at(m.weights, w.at(m.list, i)); }, w.constant(0));
}
std::uint32_t overElements(LoadModel& m) {
  ModelWriter& w = m.w;
  return w.runningTotals(
      m.list, [&](std::uint32_t x, std::uint32_t) { return w.at(m.weights, x); }, w.constant(0));
}
std::uint32_t atMostTen(LoadModel& m, std::uint32_t total) { return m.w.leq(total, m.w.constant(10)); }

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class WeightRuleOnPreprocessedGraphsTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(WeightRuleOnPreprocessedGraphsTest, RecordsTheLoadOfTheListWithTheElementAsParameter) {
  const LoadCase& c = GetParam();
  LoadModel m;
  ModelWriter& w = m.w;
  if (c.fullList) w.constraint(w.expr(op::kEq, {w.count(m.list), w.constant(6)}));
  const std::uint32_t totals = c.totals(m);
  const std::uint32_t i = w.argument();
  w.constraint(w.expr(op::kAnd, {w.range(w.constant(0), w.count(m.list)), w.lambda(i, c.check(m, w.at(totals, i)))}));
  w.minimize(w.at(m.list, w.constant(0)));
  PresolvedModel p(w.model);
  const DimensionMatches out = detect(p.graph(), Rule::Weight);
  EXPECT_TRUE(out.lags.empty());
  if (!c.recorded) {
    EXPECT_TRUE(out.weights.empty()) << p.text();
    return;
  }
  ASSERT_EQ(out.weights.size(), 1u) << p.text();
  const WeightMatch& match = out.weights[0];
  EXPECT_EQ(static_cast<std::uint32_t>(match.weighedList), p.nodeOf[m.list]);
  EXPECT_EQ(match.capacity, 10.0);
  // The graph iterates the elements: the weight is W[x], x the element
  // argument of the running sum's lambda.
  const PNode root(&p.graph(), static_cast<std::uint32_t>(match.weightRoot));
  const PNode parameter(&p.graph(), static_cast<std::uint32_t>(match.weightParameter));
  ASSERT_EQ(root.type(), kind::kAt) << p.text();
  EXPECT_TRUE(root.operand(1) == parameter) << p.text();
  EXPECT_EQ(root.operand(0).type(), kind::kConstArray);
  EXPECT_EQ(parameter.type(), kind::kFunArg);
  const PNode running = root.parents().begin() == root.parents().end() ? PNode{} : *root.parents().begin();
  ASSERT_FALSE(running.isEmpty());
  const PNode lambda = *running.parents().begin();
  ASSERT_EQ(lambda.type(), kind::kFunction) << p.text();
  EXPECT_TRUE(lambda.operand(0) == parameter);
}

INSTANTIATE_TEST_SUITE_P(
    Loads, WeightRuleOnPreprocessedGraphsTest,
    ::testing::Values(
        // The preprocessing rewrites a running sum over the positions that
        // reads W[L[i]] into one over the elements reading W[x].
        LoadCase{"OverPositionsOfAFullList", true, overPositions, atMostTen, true},
        LoadCase{"OverPositions", false, overPositions, atMostTen, true},
        LoadCase{"OverElements", true, overElements, atMostTen, true},
        LoadCase{"CapacityWrittenFirst", true, overElements,
                 [](LoadModel& m, std::uint32_t total) { return m.w.expr(op::kGeq, {m.w.constant(10), total}); },
                 true},
        // The preprocessing flattens previous + (W1[x] + W2[x]) into one
        // sum of three operands: no node holds the weight of an element.
        LoadCase{"TwoArraysFlattenedIntoTheRunningSum", true,
                 [](LoadModel& m) {
                   ModelWriter& w = m.w;
                   return w.runningTotals(
                       m.list,
                       [&](std::uint32_t x, std::uint32_t) {
                         return w.sum(w.at(m.weights, x), w.at(m.otherWeights, x));
                       },
                       w.constant(0));
                 },
                 atMostTen, false},
        // A capacity that is a decision.
        LoadCase{"CapacityDecision", true, overElements,
                 [](LoadModel& m, std::uint32_t total) { return m.w.leq(total, m.w.intDecision(0, 20)); }, false},
        // Totals starting at 5.
        LoadCase{"NonZeroStart", true,
                 [](LoadModel& m) {
                   ModelWriter& w = m.w;
                   return w.runningTotals(
                       m.list, [&](std::uint32_t x, std::uint32_t) { return w.at(m.weights, x); }, w.constant(5));
                 },
                 atMostTen, false},
        // The step reads W at the running total: no weight of an element.
        LoadCase{"StepReadsTheRunningTotal", true,
                 [](LoadModel& m) {
                   ModelWriter& w = m.w;
                   return w.runningTotals(
                       m.list,
                       [&](std::uint32_t, std::uint32_t previous) {
                         return w.at(m.weights, w.expr(op::kMod, {previous, w.constant(6)}));
                       },
                       w.constant(0));
                 },
                 atMostTen, false}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

// --- Loads, on graphs written node by node

// fun_and(range(0, count(L)), i => leq(at(A, i), 10)) as a constraint, A =
// fun_array(S, (x, p) => sum(p, X), 0); S and X written by the case.
struct LoadGraph {
  PDag dag;
  PNode list = dag.addNode(kind::kList, subvalue::kInt);
  PNode weights = constArray({3, 4, 2, 5, 1, 6});
  PNode otherWeights = constArray({1, 1, 2, 2, 3, 3});
  PNode x = dag.addNode(kind::kFunArg, subvalue::kInt);
  PNode p = dag.addNode(kind::kFunArg, subvalue::kInt);
  PNode count = node(kind::kCount, {list});
  PNode positions = node(kind::kRange, {dag.addIntConstant(0), count});

  PNode constArray(const std::vector<double>& values) {
    const PNode a = dag.addNode(kind::kConstArray, subvalue::kInt);
    for (const double v : values) a.addCoefficient(v);
    return a;
  }
  PNode node(NodeKind k, std::vector<PNode> operands) {
    const PNode n = dag.addNode(k, k == kind::kFunction || k == kind::kFunAnd || k == kind::kLeq ? subvalue::kBool
                                                                                                : subvalue::kInt);
    n.addOperands(operands);
    return n;
  }
  void close(PNode sequence, PNode weight) {
    const PNode step = node(kind::kSum, {p, weight});
    const PNode lambda = dag.addNode(kind::kFunction, subvalue::kInt);
    lambda.addOperands(std::vector<PNode>{x, p, step});
    const PNode totals = node(kind::kFunArray, {sequence, lambda, dag.addIntConstant(0)});
    const PNode i = dag.addNode(kind::kFunArg, subvalue::kInt);
    const PNode check = node(kind::kFunction, {i, node(kind::kLeq, {node(kind::kAt, {totals, i}), dag.addIntConstant(10)})});
    const PNode root = node(kind::kFunAnd, {positions, check});
    dag.addConstraint(root);
  }
};

struct HandCase {
  std::string name;
  bool overPositions;
  // The weight X; `parameter` receives the node the match should name.
  std::function<PNode(LoadGraph&, PNode& parameter)> weight;
  bool recorded;
};

void PrintTo(const HandCase& c, std::ostream* os) { *os << c.name; }

class WeightRuleShapesTest : public ::testing::TestWithParam<HandCase> {};

TEST_P(WeightRuleShapesTest, FindsTheParameterInsideTheWeight) {
  const HandCase& c = GetParam();
  LoadGraph g;
  PNode parameter;
  const PNode weight = c.weight(g, parameter);
  g.close(c.overPositions ? g.positions : g.list, weight);
  const DimensionMatches out = detect(g.dag, Rule::Weight);
  if (!c.recorded) {
    EXPECT_TRUE(out.weights.empty()) << toString(g.dag);
    return;
  }
  ASSERT_EQ(out.weights.size(), 1u) << toString(g.dag);
  const WeightMatch& m = out.weights[0];
  EXPECT_EQ(m.weighedList, static_cast<std::int32_t>(g.list.index));
  EXPECT_EQ(m.weightRoot, static_cast<std::int32_t>(weight.index));
  EXPECT_EQ(m.weightParameter, static_cast<std::int32_t>(parameter.index));
  EXPECT_EQ(m.capacity, 10.0);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, WeightRuleShapesTest,
    ::testing::Values(
        // Over range(0, count(L)), W[L[i]]: the element read L[i] stands for
        // the element.
        HandCase{"PositionsReadingTheElement", true,
                 [](LoadGraph& g, PNode& parameter) {
                   parameter = g.node(kind::kAt, {g.list, g.x});
                   return g.node(kind::kAt, {g.weights, parameter});
                 },
                 true},
        HandCase{"PositionsReadingTheElementIndexFirst", true,
                 [](LoadGraph& g, PNode& parameter) {
                   parameter = g.node(kind::kAt, {g.list, g.x});
                   return g.node(kind::kAt, {parameter, g.weights});
                 },
                 true},
        // Over L itself, W[x]: the lambda's argument.
        HandCase{"ElementsReadingTheArgument", false,
                 [](LoadGraph& g, PNode& parameter) {
                   parameter = g.x;
                   return g.node(kind::kAt, {g.weights, g.x});
                 },
                 true},
        // W1[x] + W2[x]: two arrays at one parameter.
        HandCase{"TwoArraysAtOneElement", false,
                 [](LoadGraph& g, PNode& parameter) {
                   parameter = g.x;
                   return g.node(kind::kSum, {g.node(kind::kAt, {g.weights, g.x}), g.node(kind::kAt, {g.otherWeights, g.x})});
                 },
                 true},
        HandCase{"TwoArraysAtOneElementRead", true,
                 [](LoadGraph& g, PNode& parameter) {
                   parameter = g.node(kind::kAt, {g.list, g.x});
                   return g.node(kind::kSum, {g.node(kind::kAt, {g.weights, parameter}),
                                              g.node(kind::kAt, {g.otherWeights, parameter})});
                 },
                 true},
        // W1[x] + W2[p]: two different parameters.
        HandCase{"TwoDifferentParameters", false,
                 [](LoadGraph& g, PNode&) {
                   return g.node(kind::kSum, {g.node(kind::kAt, {g.weights, g.x}), g.node(kind::kAt, {g.otherWeights, g.p})});
                 },
                 false},
        // W[x] + p depends on the running total as well.
        HandCase{"ElementsAlsoReadTheRunningTotal", false,
                 [](LoadGraph& g, PNode&) { return g.node(kind::kSum, {g.node(kind::kAt, {g.weights, g.x}), g.p}); },
                 false},
        // Over positions, W[L[i]] + i depends on the position as well.
        HandCase{"PositionsAlsoReadThePosition", true,
                 [](LoadGraph& g, PNode&) {
                   return g.node(kind::kSum, {g.node(kind::kAt, {g.weights, g.node(kind::kAt, {g.list, g.x})}), g.x});
                 },
                 false},
        // Over positions, W[i] reads no element.
        HandCase{"PositionsReadingThePosition", true,
                 [](LoadGraph& g, PNode&) { return g.node(kind::kAt, {g.weights, g.x}); }, false},
        // A weight read from no constant array.
        HandCase{"NoConstantArray", false, [](LoadGraph& g, PNode&) { return g.node(kind::kSum, {g.x}); }, false}),
    [](const ::testing::TestParamInfo<HandCase>& info) { return info.param.name; });

TEST(WeightRuleShapesTest, ASequenceThatIsARangeOverNoListGivesNothing) {
  LoadGraph g;
  const PNode fixed = g.node(kind::kRange, {g.dag.addIntConstant(0), g.dag.addIntConstant(6)});
  g.close(fixed, g.node(kind::kAt, {g.weights, g.node(kind::kAt, {g.list, g.x})}));
  EXPECT_TRUE(detect(g.dag, Rule::Weight).weights.empty()) << toString(g.dag);
}

// --- Registration

TEST(RegisterWeightMatchTest, BuildsOneWeightElementAttachedToTheListAndMergesAnEqualMatch) {
  LoadModel m;
  ModelWriter& w = m.w;
  w.constraint(w.expr(op::kEq, {w.count(m.list), w.constant(6)}));
  const std::uint32_t totals = overElements(m);
  const std::uint32_t i = w.argument();
  w.constraint(w.expr(op::kAnd, {w.range(w.constant(0), w.count(m.list)), w.lambda(i, atMostTen(m, w.at(totals, i)))}));
  w.minimize(w.at(m.list, w.constant(0)));
  PresolvedModel p(w.model);
  const DimensionMatches out = detect(p.graph(), Rule::Weight);
  ASSERT_EQ(out.weights.size(), 1u) << p.text();
  const std::unique_ptr<KernelDag> kernel = p.kernel();
  RoutingDimensions registry(*kernel);
  registerWeightMatch(registry, out.weights[0]);
  registerWeightMatch(registry, out.weights[0]);
  ASSERT_EQ(registry.elements().size(), 1u);
  const auto list = static_cast<NodeIndex>(out.weights[0].weighedList);
  const std::vector<const PickUpAndDeliveryWeightFixedFields*> weights = registry.weightDimensionsOfList(list);
  ASSERT_EQ(weights.size(), 1u);
  const PickUpAndDeliveryWeightFixedFields& element = *weights[0];
  EXPECT_EQ(element.weighedList, list);
  EXPECT_EQ(element.weightRoot, static_cast<NodeIndex>(out.weights[0].weightRoot));
  EXPECT_EQ(element.weightParameter, static_cast<NodeIndex>(out.weights[0].weightParameter));
  EXPECT_EQ(element.capacity, 10.0);
  EXPECT_EQ(element.lists, std::vector<NodeIndex>{list});
  EXPECT_EQ(registry.countOfKind(DimensionElementFixedFields::kPickUpAndDeliveryWeight), 1u);
  // The kernel keeps the graph's numbering: the recorded nodes are the
  // list decision and an at node over a constant array there too.
  EXPECT_EQ(kernel->kind[list], kind::kList);
  EXPECT_EQ(kernel->kind[element.weightRoot], kind::kAt);
  EXPECT_EQ(kernel->kind[element.weightParameter], kind::kFunArg);
}

TEST(RegisterWeightMatchTest, AMatchWithoutListRegistersNothing) {
  LoadModel m;
  m.w.minimize(m.w.at(m.list, m.w.constant(0)));
  PresolvedModel p(m.w.model);
  const std::unique_ptr<KernelDag> kernel = p.kernel();
  RoutingDimensions registry(*kernel);
  registerWeightMatch(registry, WeightMatch{});
  EXPECT_TRUE(registry.elements().empty());
  EXPECT_FALSE(registry.hasListEntries());
}

}  // namespace vorlan::dimension_lag_weight_rules_test
