// The sub-DAG dimension detector on kernel models built from preprocessed
// graphs of models written with the public operators: routes whose end
// times are running sums of service durations, checked against a horizon
// or minimised.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "localsearch/routing/DimensionDetection.h"
#include "localsearch/routing/DimensionElements.h"
#include "localsearch/routing/PresolvedModel.h"
#include "localsearch/routing/RoutingDimensions.h"
#include "localsearch/kernel/functions/SubDagFunctionBuilder.h"
#include "model/NodeKinds.h"
#include "model/OperatorCodes.h"

namespace vorlan::sub_dag_dimension_detector_test {

using testing_presolved::ModelWriter;
using testing_presolved::PresolvedModel;
using E = DimensionElementFixedFields;

// Routes over six items; the end of route k is the last of the running
// sums of the durations, read by a constraint or an objective.
struct RouteModel {
  // Declared first because the initialiser of durations already calls it, and members are
  // initialised in declaration order.
  ModelWriter w;
  std::uint32_t durations = w.constArray({10, 20, 10, 30, 10, 5});
  // Holds expression indices of the written model, not kernel nodes. outputs[k] belongs to
  // routes[k] only as long as endsByHorizon is called once after each addRoute, in the same order.
  std::vector<std::uint32_t> routes;
  std::vector<std::uint32_t> outputs;  // the expression each route's dimension should reproduce

  // The running sums over the route, the step written by `step` (default
  // D[x]), starting at `initial` (default 0).
  std::uint32_t endTimes(std::uint32_t route, std::function<std::uint32_t(std::uint32_t x)> step = nullptr,
                         std::uint32_t initial = ~0u) {
    // With the default step, the route 0, 1, 2 has the running sums 10, 30, 40, so its end time is
    // 40.
    if (!step) step = [this](std::uint32_t x) { return w.at(durations, x); };
    // ~0u means that no start was given; 0 would not do as the marker, because it can be the index
    // of a real expression. The constant 0 is written only in that case.
    return w.runningTotals(
        route, [&](std::uint32_t x, std::uint32_t) { return step(x); }, initial == ~0u ? w.constant(0) : initial);
  }
  std::uint32_t lastOf(std::uint32_t route, std::uint32_t totals) {
    // The length of the route is a decision, so the last position has to be written as an
    // expression: count - 1, which is position 2 for three visits. An empty route gives -1, a
    // position no running sum has.
    return w.at(totals, w.sub(w.count(route), w.constant(1)));
  }
  std::uint32_t addRoute() {
    routes.push_back(w.list(6));
    return routes.back();
  }
  // end <= 100 as a constraint: the comparison is the output.
  void endsByHorizon(std::uint32_t route, std::uint32_t totals) {
    const std::uint32_t check = w.leq(lastOf(route, totals), w.constant(100));
    w.constraint(check);
    outputs.push_back(check);
  }
};

// Takes a written model through preprocessing, the kernel and the detector in its constructor, so
// a test only reads the result. The registry is built on the kernel and declared after it, which
// means it is also destroyed before it. The text of the graph is kept for the failure messages.
struct Detected {
  PresolvedModel presolved;
  std::unique_ptr<KernelDag> kernel;
  std::unique_ptr<RoutingDimensions> registry;
  std::string graphText;

  explicit Detected(RouteModel& m) : presolved(m.w.model) {
    graphText = presolved.text();
    kernel = presolved.kernel();
    registry = std::make_unique<RoutingDimensions>(*kernel);
    SubDagDimensionDetector().run(*kernel, *registry);
  }
  // Translates an index of the written model into the kernel node it became. The two numberings
  // differ, so an expected node has to pass through here before it is compared.
  NodeIndex node(std::uint32_t expression) const { return presolved.nodeOf[expression]; }
  // Null when the list has no dimension, has several, or has one of another kind. The kind is
  // tested before the cast, which checks nothing itself.
  const SubDagDimensionFixedFields* dimensionOf(NodeIndex list) const {
    const auto dimensions = registry->dimensionsOf(list);
    if (dimensions.size() != 1 || dimensions[0]->kind() != E::kSubDagDimension) return nullptr;
    return static_cast<const SubDagDimensionFixedFields*>(dimensions[0]);
  }
};

TEST(SubDagDimensionDetectorTest, TwoRoutesWrittenTheSameWayShareOneFunctionAndGetOneDimensionEach) {
  RouteModel m;
  for (int k = 0; k < 2; ++k) {
    const std::uint32_t r = m.addRoute();
    // Both routes read the same durations in the same way, so their functions differ only in the
    // list they take. This is what allows one function to serve both.
    m.endsByHorizon(r, m.endTimes(r));
  }
  m.w.constraint(m.w.exprOf(op::kPartition, m.routes));
  m.w.minimize(m.w.count(m.routes[0]));
  Detected d(m);
  EXPECT_EQ(d.registry->countOfKind(E::kUnrootedSubDag), 1u) << d.graphText;
  EXPECT_EQ(d.registry->countOfKind(E::kSubDagDimension), 2u) << d.graphText;
  const UnrootedSubDagFixedFields* shared = nullptr;
  for (std::size_t k = 0; k < 2; ++k) {
    const NodeIndex list = d.node(m.routes[k]);
    const SubDagDimensionFixedFields* dimension = d.dimensionOf(list);
    ASSERT_NE(dimension, nullptr) << "route " << k << "\n" << d.graphText;
    EXPECT_EQ(dimension->outputs, std::vector<NodeIndex>{d.node(m.outputs[k])}) << d.graphText;
    // An output that is a constraint has label 0. The threshold is 0 too, since no output of this
    // dimension feeds an objective.
    EXPECT_EQ(dimension->outputLabels, std::vector<std::int32_t>{0});
    EXPECT_EQ(dimension->labelThreshold, 0);
    EXPECT_EQ(dimension->extraVariable, E::kAbsent);
    EXPECT_EQ(dimension->lists, std::vector<NodeIndex>{list});
    ASSERT_NE(dimension->unrootedFunction, nullptr);
    if (shared == nullptr) shared = dimension->unrootedFunction;
    EXPECT_EQ(dimension->unrootedFunction, shared);
  }
  // The shared function is that of the route examined first: its list is
  // the parameter and its output the root.
  ASSERT_NE(shared->function, nullptr);
  ASSERT_EQ(shared->function->parameters.size(), 1u);
  // Which route is examined first is left open. What must hold is that the parameter and the root
  // come from the same route, so the index found here picks both expected nodes.
  const std::size_t first = shared->function->parameters[0] == d.node(m.routes[0]) ? 0 : 1;
  EXPECT_EQ(shared->function->parameters[0], d.node(m.routes[first]));
  EXPECT_EQ(shared->function->roots, std::vector<NodeIndex>{d.node(m.outputs[first])});
}

// The count is the first objective and the end time the second, so the output gets label 2. Being
// the only output, it also sets the threshold to 2.
TEST(SubDagDimensionDetectorTest, AnOutputFeedingTheSecondObjectiveCarriesItsLabel) {
  RouteModel m;
  const std::uint32_t r = m.addRoute();
  m.w.minimize(m.w.count(r));
  const std::uint32_t end = m.lastOf(r, m.endTimes(r));
  m.w.minimize(end);
  Detected d(m);
  const SubDagDimensionFixedFields* dimension = d.dimensionOf(d.node(r));
  ASSERT_NE(dimension, nullptr) << d.graphText;
  EXPECT_EQ(dimension->outputs, std::vector<NodeIndex>{d.node(end)}) << d.graphText;
  EXPECT_EQ(dimension->outputLabels, std::vector<std::int32_t>{2});
  EXPECT_EQ(dimension->labelThreshold, 2);
}

// The steps of Detected are written out here because the registry must already hold the other
// dimension when the detector runs.
TEST(SubDagDimensionDetectorTest, AnOutputAlreadyReproducedByADimensionOfTheListIsLeftToIt) {
  RouteModel m;
  const std::uint32_t r = m.addRoute();
  m.endsByHorizon(r, m.endTimes(r));
  m.w.minimize(m.w.count(r));
  PresolvedModel presolved(m.w.model);
  const std::unique_ptr<KernelDag> kernel = presolved.kernel();
  RoutingDimensions registry(*kernel);
  auto lateness = std::make_unique<LatenessFixedFields>();
  lateness->perVisitLatenessNode = presolved.nodeOf[m.outputs[0]];
  auto* held = static_cast<LatenessFixedFields*>(registry.addOrMerge(std::move(lateness)));
  // The attachment ties the lateness element to this list, which is how the detector can find that
  // the output is already covered there.
  registry.attach(presolved.nodeOf[r], *held);
  SubDagDimensionDetector().run(*kernel, registry);
  EXPECT_EQ(registry.countOfKind(E::kSubDagDimension), 0u);
  EXPECT_EQ(registry.countOfKind(E::kUnrootedSubDag), 0u);
}

// What the end-time arrays read besides the route.
struct ReadCase {
  std::string name;
  // Writes the running sums for the route and returns their array. A case that expects an extra
  // variable stores that decision in `extra`; the others leave it at ~0u.
  std::function<std::uint32_t(RouteModel&, std::uint32_t route, std::uint32_t& extra)> totals;
  bool created;
  // Read only when `created` is true.
  bool extraVariable;
};

// GoogleTest finds this by argument-dependent lookup and prints the name of the case instead of
// its raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class SubDagDimensionReadsTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(SubDagDimensionReadsTest, OneScalarDecisionBecomesTheExtraVariableAnythingElseCreatesNothing) {
  const ReadCase& c = GetParam();
  RouteModel m;
  const std::uint32_t r = m.addRoute();
  std::uint32_t extra = ~0u;
  m.endsByHorizon(r, c.totals(m, r, extra));
  m.w.minimize(m.w.count(r));
  Detected d(m);
  // A rejected function must leave no trace: neither an element in the registry nor an entry for a
  // list.
  if (!c.created) {
    EXPECT_FALSE(d.registry->hasListEntries()) << d.graphText;
    EXPECT_TRUE(d.registry->elements().empty()) << d.graphText;
    return;
  }
  const SubDagDimensionFixedFields* dimension = d.dimensionOf(d.node(r));
  ASSERT_NE(dimension, nullptr) << d.graphText;
  EXPECT_EQ(dimension->outputs, std::vector<NodeIndex>{d.node(m.outputs[0])}) << d.graphText;
  // The order is part of the expectation: the list comes first and the extra decision, if there is
  // one, second.
  const std::vector<NodeIndex>& parameters = dimension->unrootedFunction->function->parameters;
  if (c.extraVariable) {
    EXPECT_EQ(dimension->extraVariable, d.node(extra)) << d.graphText;
    EXPECT_TRUE(dimension->hasExtraVariables());
    EXPECT_EQ(parameters, (std::vector<NodeIndex>{d.node(r), d.node(extra)}));
  } else {
    EXPECT_EQ(dimension->extraVariable, E::kAbsent);
    EXPECT_EQ(parameters, std::vector<NodeIndex>{d.node(r)});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Reads, SubDagDimensionReadsTest,
    ::testing::Values(
        ReadCase{"OnlyTheRoute", [](RouteModel& m, std::uint32_t r, std::uint32_t&) { return m.endTimes(r); }, true,
                 false},
        // The route starts at a departure decision.
        ReadCase{"OneIntegerDecision",
                 [](RouteModel& m, std::uint32_t r, std::uint32_t& extra) {
                   // The decision takes the place of the constant 0 at the start of the sums, so
                   // each end time depends on the route and on this one scalar.
                   extra = m.w.intDecision(0, 50);
                   return m.endTimes(r, nullptr, extra);
                 },
                 true, true},
        // A departure and a delay per visit.
        ReadCase{"TwoIntegerDecisions",
                 [](RouteModel& m, std::uint32_t r, std::uint32_t&) {
                   const std::uint32_t delay = m.w.intDecision(0, 5);
                   return m.endTimes(
                       r, [&m, delay](std::uint32_t x) { return m.w.sum(m.w.at(m.durations, x), delay); },
                       m.w.intDecision(0, 50));
                 },
                 false, false},
        // Items of a set take longer: the running sums depend on the set as
        // well as on the route.
        ReadCase{"ASetDecision",
                 [](RouteModel& m, std::uint32_t r, std::uint32_t&) {
                   const std::uint32_t slow = m.w.set(6);
                   return m.endTimes(r, [&m, slow](std::uint32_t x) {
                     return m.w.sum(m.w.at(m.durations, x), m.w.expr(op::kContains, {slow, x}));
                   });
                 },
                 false, false}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

TEST(SubDagDimensionDetectorTest, AModelWithoutArrayFunctionsGetsNoDimension) {
  RouteModel m;
  const std::uint32_t r = m.addRoute();
  // The duration of the first two visits, against a horizon.
  const std::uint32_t first = m.w.at(m.durations, m.w.at(r, m.w.constant(0)));
  // Two fixed positions are read directly, so there is an end time of sorts but no array computed
  // by a function.
  const std::uint32_t second = m.w.at(m.durations, m.w.at(r, m.w.constant(1)));
  m.w.constraint(m.w.leq(m.w.sum(first, second), m.w.constant(100)));
  m.w.minimize(m.w.count(r));
  Detected d(m);
  for (const NodeKind k : {kind::kFunArray, kind::kPureFunArray, kind::kArrayExternalEval}) {
    // Checks the premise of the test before its result. A kind beyond the end of the table has no
    // count, which is taken as no node of that kind.
    ASSERT_TRUE(k >= d.kernel->nbNodesByKind.size() || d.kernel->nbNodesByKind[k] == 0) << d.graphText;
  }
  EXPECT_TRUE(d.registry->elements().empty());
  EXPECT_FALSE(d.registry->hasListEntries());
}

}  // namespace vorlan::sub_dag_dimension_detector_test
