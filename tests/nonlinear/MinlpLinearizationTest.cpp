#include "nonlinear/MinlpLinearization.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/ActionProgress.h"
#include "core/TraceContext.h"
#include "model/BModel.h"
#include "model/NodeKinds.h"
#include "model/OperatorCodes.h"
#include "presolve/Preprocessor.h"
#include "presolve/actions/rewriters/DomainConverter.h"
#include "presolve/actions/rewriters/DuplicatesRemover.h"
#include "presolve/actions/finders/PivotDetector.h"
#include "presolve/actions/simplifiers/VariableTypeSimplifier.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagText.h"
#include "presolve/linearization/OrphanTaggedRangeReformulator.h"
#include "presolve/linearization/SchedulingReformulator.h"
#include "presolve/linearization/SetReformulator.h"
#include "presolve/routing/RoutingReformulator.h"
#include "solver/parameters/BParameters.h"
#include "solver/ModelPreprocessor.h"

namespace vorlan {
namespace minlp_linearization_test {

class TextHandler final : public TraceHandler {
public:
  void write(const char* text, std::int32_t length) override { this->text.append(text, static_cast<std::size_t>(length)); }
  std::string text;
};

enum class ModelKind { Integer, Set, List, Interval };

const char* nameOf(ModelKind k) {
  switch (k) {
    case ModelKind::Integer:
      return "integer";
    case ModelKind::Set:
      return "set";
    case ModelKind::List:
      return "list";
    case ModelKind::Interval:
      return "interval";
  }
  return "?";
}

std::uint32_t intConstantExpr(BModel& m, std::int64_t v) { return m.intConstant(v); }

std::uint32_t expression(BModel& m, std::uint8_t code, const std::vector<std::uint32_t>& operands) {
  const std::uint32_t e = m.createExpression(code);
  for (const std::uint32_t o : operands) m.addOperand(e, o);
  return e;
}

// Integer: maximise 3a + 2b + 4c subject to 2a + 3b + 2c <= 4, a, b, c in
// [0, 1]. Set and list: maximise the count of a collection over 5 values
// under count <= 3. Interval: minimise the start of an interval in
// [0, 10) under length >= 4.
void buildModel(BModel& m, ModelKind k) {
  switch (k) {
    case ModelKind::Integer: {
      std::vector<std::uint32_t> x;
      for (int i = 0; i < 3; ++i) {
        x.push_back(expression(m, op::kInt, {intConstantExpr(m, 0), intConstantExpr(m, 1)}));
      }
      const std::int64_t weight[] = {2, 3, 2};
      const std::int64_t value[] = {3, 2, 4};
      std::vector<std::uint32_t> weighted;
      std::vector<std::uint32_t> valued;
      for (int i = 0; i < 3; ++i) {
        weighted.push_back(expression(m, op::kProd, {intConstantExpr(m, weight[i]), x[i]}));
        valued.push_back(expression(m, op::kProd, {intConstantExpr(m, value[i]), x[i]}));
      }
      m.addConstraint(expression(m, op::kLeq, {expression(m, op::kSum, weighted), intConstantExpr(m, 4)}));
      m.addObjective(expression(m, op::kSum, valued), ObjectiveDirection::Maximize);
      break;
    }
    case ModelKind::Set:
    case ModelKind::List: {
      const std::uint32_t c = expression(m, k == ModelKind::Set ? op::kSet : op::kList, {intConstantExpr(m, 5)});
      const std::uint32_t count = expression(m, op::kCount, {c});
      m.addConstraint(expression(m, op::kLeq, {count, intConstantExpr(m, 3)}));
      m.addObjective(count, ObjectiveDirection::Maximize);
      break;
    }
    case ModelKind::Interval: {
      const std::uint32_t iv = expression(m, op::kInterval, {intConstantExpr(m, 0), intConstantExpr(m, 10)});
      const std::uint32_t length = expression(m, op::kLength, {iv});
      m.addConstraint(expression(m, op::kLeq, {intConstantExpr(m, 4), length}));
      m.addObjective(expression(m, op::kStart, {iv}), ObjectiveDirection::Minimize);
      break;
    }
  }
  m.close();
}

struct Fixture {
  explicit Fixture(ModelKind k) : parameters(nullptr) {
    buildModel(model, k);
    preprocessor = std::make_unique<Preprocessor>(model);
    preprocessor->convert(ConversionRequest{});
    parameters.registerParameters();
  }

  // Appends the action list and returns the flag it answers.
  bool build() { return appendMinlpLinearizationActions(*preprocessor, parameters, links); }

  std::vector<std::string> topLevelNames() const {
    std::vector<std::string> names;
    PActionGroup<void, void>& actions = preprocessor->actions();
    for (std::size_t i = 0; i < actions.size(); ++i) names.push_back(actions.entry(i).name());
    return names;
  }

  PActionGroup<LinearizationState, void>& group() const {
    PActionGroup<void, void>& actions = preprocessor->actions();
    for (std::size_t i = 0; i < actions.size(); ++i) {
      if (auto* g = dynamic_cast<PActionGroup<LinearizationState, void>*>(&actions.entry(i))) return *g;
    }
    throw std::logic_error("no linearization group");
  }

  BModel model;
  std::unique_ptr<Preprocessor> preprocessor;
  BParameters parameters;
  LinearizationExprLinks links{model};
};

// The head of every list (defaults: no pivot detection, indicator finder).
const std::vector<std::string> kHead = {"IndicatorFinder", "LightDffSimplifier", "LightDffSimplifier",
                                        "LightDffSimplifier", "ListAdjSumExtractor", "ListAdjSumFinder"};
const std::vector<std::string> kMiddle = {"NodeRemover", "NaturallyDefinedCalculator", "DomainConverter",
                                          "RangeParentsSimplifier", "DuplicatesRemover"};

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct OrderCase {
  ModelKind model;
  bool pivotPatterns;
  bool indicatorFinder;
  bool flag;
  std::vector<std::string> names;
};

TEST(MinlpLinearizationTest, TheActionListFollowsTheSwitchesAndTheDecisionKinds) {
  const std::vector<std::string> tail = {"Linearization", "VariableTypeSimplifier", "Constraintifier"};
  const std::vector<std::string> interval = {"IntervalConverter", "RangeParentsSimplifier", "CumulativeFinder"};
  const std::vector<std::string> headWithout = {kHead.begin() + 1, kHead.end()};
  const std::vector<OrderCase> cases = {
      {ModelKind::Integer, false, true, false, concat({kHead, kMiddle, tail, {"Reorderer"}})},
      {ModelKind::Integer, true, true, false, concat({{"PivotDetector"}, kHead, kMiddle, tail, {"Reorderer"}})},
      {ModelKind::Integer, true, false, false, concat({{"PivotDetector"}, headWithout, kMiddle, tail, {"Reorderer"}})},
      {ModelKind::Integer, false, false, false, concat({headWithout, kMiddle, tail, {"Reorderer"}})},
      {ModelKind::Set, false, true, true, concat({kHead, kMiddle, {"Reorderer"}, tail})},
      {ModelKind::List, false, true, true, concat({kHead, kMiddle, {"Reorderer"}, tail})},
      // The interval block, then RangeParentsSimplifier a second time.
      {ModelKind::Interval, false, true, true, concat({kHead, interval, kMiddle, {"Reorderer"}, tail})},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(testing::Message() << nameOf(c.model) << " model, pivot patterns " << c.pivotPatterns
                                    << ", indicator finder " << c.indicatorFinder);
    Fixture f(c.model);
    f.parameters.setBool("minlpPresolvePivotPatterns", c.pivotPatterns);
    f.parameters.setBool("indicatorFinderEnabled", c.indicatorFinder);
    EXPECT_EQ(f.build(), c.flag);
    EXPECT_EQ(f.topLevelNames(), c.names);
    // The group: its name, its members in order, each available and one step.
    PActionGroup<LinearizationState, void>& group = f.group();
    EXPECT_EQ(group.name(), "Linearization");
    std::vector<std::string> members;
    std::vector<bool> available;
    for (std::size_t i = 0; i < group.size(); ++i) {
      members.push_back(group.entry(i).name());
      available.push_back(group.entry(i).available());
    }
    EXPECT_EQ(members, (std::vector<std::string>{"OrphanTaggedRangeReformulator", "SchedulingReformulator",
                                                 "RoutingReformulator", "SetReformulator", "ExprLinksReporter"}));
    EXPECT_EQ(available, (std::vector<bool>{true, true, true, true, true}));
    EXPECT_EQ(group.nbSteps(), 5u);
  }
}

TEST(MinlpLinearizationTest, ThePivotDetectorTakesThePivotingLevel) {
  for (const std::int32_t level : {0, 1, 3}) {
    Fixture f(ModelKind::Integer);
    f.parameters.setBool("minlpPresolvePivotPatterns", true);
    f.parameters.setInt("pivotingLevel", level);
    f.build();
    auto* adapter = dynamic_cast<PSimpleActionAdapter<PivotDetector, void, std::int32_t>*>(
        &f.preprocessor->actions().entry(0));
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(adapter->action().level(), level);
  }
}

// The first top-level action of class `Action`, built with `Args`.
template <class Action, class... Args>
Action* firstAction(Preprocessor& preprocessor) {
  PActionGroup<void, void>& actions = preprocessor.actions();
  for (std::size_t i = 0; i < actions.size(); ++i) {
    if (auto* adapter = dynamic_cast<PSimpleActionAdapter<Action, void, Args...>*>(&actions.entry(i))) {
      return &adapter->action();
    }
  }
  return nullptr;
}

// The settings the simplifiers take from the parameters: contains facts of
// set decisions stay in the domains unless "minlpConvertContains", the
// duplicates remover's threads, the variable type simplifier's direction.
TEST(MinlpLinearizationTest, TheSimplifiersTakeTheirSettings) {
  struct Case {
    bool convertContains;
    std::int32_t threads;
    bool boolToInt;
  };
  for (const Case c : {Case{false, 0, false}, Case{true, 3, true}, Case{false, 8, true}}) {
    SCOPED_TRACE(testing::Message() << c.convertContains << " " << c.threads << " " << c.boolToInt);
    Fixture f(ModelKind::Set);
    f.parameters.setBool("minlpConvertContains", c.convertContains);
    f.parameters.setInt("nbThreads", c.threads);
    f.parameters.setBool("preprocessBoolToInt", c.boolToInt);
    f.build();
    const DomainConverter* converter = firstAction<DomainConverter>(*f.preprocessor);
    ASSERT_NE(converter, nullptr);
    EXPECT_EQ(converter->skipsContainsFor(kind::kSet), !c.convertContains);
    EXPECT_FALSE(converter->skipsContainsFor(kind::kList));
    const DuplicatesRemover* remover = firstAction<DuplicatesRemover, std::uint32_t>(*f.preprocessor);
    ASSERT_NE(remover, nullptr);
    EXPECT_EQ(remover->nbThreads(), static_cast<std::uint32_t>(c.threads));
    const VariableTypeSimplifier* simplifier = firstAction<VariableTypeSimplifier, bool>(*f.preprocessor);
    ASSERT_NE(simplifier, nullptr);
    EXPECT_EQ(simplifier->boolToInt(), c.boolToInt);
  }
}

// What the reformulators are handed, by
// "minlp" and the count-union limit (an integer parameter handed over as a
// double).
struct ArgumentCase {
  std::int32_t minlp;
  std::int32_t countUnionLimit;  // 0: the default
  double handedLimit;
  bool notForced;
};

TEST(MinlpLinearizationTest, TheReformulatorsAreHandedTheirParameters) {
  const std::vector<ArgumentCase> cases = {
      {1, 0, 500000.0, true}, {2, 0, 500000.0, false}, {0, 0, 500000.0, true}, {1, 1234, 1234.0, true}};
  for (const ArgumentCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "minlp " << c.minlp << " limit " << c.countUnionLimit);
    Fixture f(ModelKind::Set);
    f.parameters.setInt("minlp", c.minlp);
    if (c.countUnionLimit != 0) f.parameters.setInt("maxLinearizeCountUnionSumDomainSize", c.countUnionLimit);
    f.parameters.setInt("maxRoutingReformulationSize", 77);
    f.parameters.setInt("maxSetReformulationNbSet", 12);
    f.build();
    PActionGroup<LinearizationState, void>& group = f.group();
    // The orphan range reformulator takes no argument.
    EXPECT_NE((dynamic_cast<PSimpleActionAdapter<OrphanTaggedRangeReformulator, LinearizationState>*>(
                  &group.entry(0))),
              nullptr);
    using SchedulingAdapter = PSimpleActionAdapter<SchedulingReformulator, LinearizationState, std::int32_t, double>;
    auto* scheduling = dynamic_cast<SchedulingAdapter*>(&group.entry(1));
    ASSERT_NE(scheduling, nullptr) << group.entry(1).name();
    const double limit = c.handedLimit;
    EXPECT_EQ(scheduling->action().maxSize(), 100000u);
    EXPECT_EQ(scheduling->action().maxCountDomainSize(), limit);
    using RoutingAdapter =
        PSimpleActionAdapter<RoutingReformulator, LinearizationState, std::int32_t, std::int32_t, double>;
    auto* routing = dynamic_cast<RoutingAdapter*>(&group.entry(2));
    ASSERT_NE(routing, nullptr) << group.entry(2).name();
    EXPECT_EQ(routing->action().maxRoutingReformulationSize(), 77);
    EXPECT_EQ(routing->action().maxHeterogeneousRoutingReformulationSize(), 100000);
    EXPECT_EQ(routing->action().maxLinearizeCountUnionSumDomainSize(), limit);
    using SetAdapter = PSimpleActionAdapter<SetReformulator, LinearizationState, bool, std::int32_t, std::int32_t,
                                            std::int32_t, double>;
    auto* set = dynamic_cast<SetAdapter*>(&group.entry(group.size() - 2));
    ASSERT_NE(set, nullptr) << group.entry(group.size() - 2).name();
    EXPECT_EQ(set->action().checkLimits(), c.notForced);
    EXPECT_EQ(set->action().maxRange(), 100000);
    EXPECT_EQ(set->action().maxNbSets(), 12);
    EXPECT_EQ(set->action().maxSetDomainsSum(), 100000);
    EXPECT_EQ(set->action().countUnionLimit(), limit);
  }
}

// The lines between the start of the group and its end, tags removed.
std::vector<std::string> groupLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.size() <= 8) continue;
    const std::string body = line.substr(8);
    if (body == "--- Executing Linearization ---") inside = true;
    if (body == "--- Executing VariableTypeSimplifier ---") inside = false;
    if (inside && body.rfind("--- ", 0) == 0) lines.push_back(body);
  }
  return lines;
}

TEST(MinlpLinearizationTest, TheGroupTracesItsMembersInOrder) {
  struct Case {
    ModelKind model;
    std::int32_t verbosity;
    std::vector<std::string> lines;
  };
  const std::vector<std::string> members = {"--- Executing Linearization ---",
                                            "--- Executing Linearization/OrphanTaggedRangeReformulator ---",
                                            "--- Executing Linearization/SchedulingReformulator ---",
                                            "--- Executing Linearization/RoutingReformulator ---",
                                            "--- Executing Linearization/SetReformulator ---",
                                            "--- Executing Linearization/ExprLinksReporter ---"};
  const std::vector<Case> cases = {
      {ModelKind::Integer, 1, {}},
      {ModelKind::Set, 1, {}},
      {ModelKind::Integer, 2, members},
      {ModelKind::Set, 2, members},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << nameOf(c.model) << " " << c.verbosity);
    Fixture f(c.model);
    f.build();
    TextHandler handler;
    TraceContext context;
    context.channel(TraceChannel::Preprocessing) = {c.verbosity, &handler};
    ScopedTraceContext installed(&context);
    ActionProgress progress;
    f.preprocessor->run(progress);
    EXPECT_EQ(groupLines(handler.text), c.lines);
    EXPECT_EQ(progress.done, progress.total);
    EXPECT_EQ(progress.total, f.preprocessor->actions().nbSteps());
  }
}

// On the graph as converted, without the common presolve: a list that only
// its count reads (no tour, no sequence) and an interval whose range its
// start, end and length still read are left by every reformulator, and the
// report marks the linearization failed. A set decision becomes element
// literals, and an integer model passes the group unchanged; the record
// maps the expressions of both.
TEST(MinlpLinearizationTest, OnlyScalarModelsPassTheLinearization) {
  for (const ModelKind k : {ModelKind::Integer, ModelKind::Set, ModelKind::List, ModelKind::Interval}) {
    SCOPED_TRACE(nameOf(k));
    Fixture f(k);
    f.build();
    ActionProgress progress;
    f.preprocessor->run(progress);
    const bool linearized = k == ModelKind::Integer || k == ModelKind::Set;
    EXPECT_EQ(f.links.failed, !linearized);
    EXPECT_FALSE(f.links.failureDetail);
    // Without the state an element literal, which carries its set's model
    // expression, reads as the set itself.
    if (k != ModelKind::Set) {
      EXPECT_EQ(holdsUnlinearizedDecision(f.preprocessor->pdag(), f.model), !linearized);
    }
    if (k == ModelKind::Set) {
      // The set of 5 values: one element literal each, no set node left.
      ASSERT_EQ(f.links.elementNodes.size(), 1u);
      EXPECT_EQ(f.links.elementNodes.begin()->second.size(), 5u);
      for (const std::uint32_t node : f.links.elementNodes.begin()->second) EXPECT_NE(node, kNoNode);
      for (std::uint32_t i = 0; i < f.preprocessor->pdag().nodeCount(); ++i) {
        EXPECT_NE(f.preprocessor->pdag().type(i), kind::kSet) << i;
      }
    }
    // The map of report time (a scalar model is reordered after it).
    EXPECT_EQ(f.links.nodeMap.size(), f.model.expressionCount());
  }
}

TEST(MinlpLinearizationTest, AnIntegerModelPassesTheGroupUnchanged) {
  Fixture f(ModelKind::Integer);
  f.build();
  const std::string before = toString(f.preprocessor->pdag());
  ActionProgress progress;
  f.group().run(progress, nullptr);
  EXPECT_EQ(toString(f.preprocessor->pdag()), before);
  EXPECT_FALSE(f.links.failed);
  EXPECT_EQ(progress.done, 5u);  // the four reformulators' and the reporter's
  std::vector<std::uint32_t> nodeMap;
  f.preprocessor->exportNodeMap(nodeMap);
  EXPECT_EQ(f.links.nodeMap, nodeMap);
  ASSERT_EQ(f.links.nodeMap.size(), f.model.expressionCount());
  // Every decision is still a node of the graph.
  for (const std::uint32_t d : f.model.decisions()) EXPECT_NE(f.links.nodeMap[d], kNoNode) << d;
}

// A reformulator that gives up: its failure, with its detail, reaches the
// record even for a scalar model; a state that did not fail leaves the
// record's flags as they were.
TEST(MinlpLinearizationTest, TheReportCarriesTheStateFailure) {
  struct Case {
    bool failed;
    bool detail;
  };
  for (const Case c : {Case{false, false}, Case{true, false}, Case{true, true}}) {
    SCOPED_TRACE(testing::Message() << c.failed << c.detail);
    Fixture f(ModelKind::Integer);
    LinearizationState state(*f.preprocessor);
    if (c.failed) state.markFailed(c.detail);
    ExprLinksReporter reporter(f.preprocessor->pdag(), *f.preprocessor, f.links);
    reporter.run(state);
    EXPECT_EQ(f.links.failed, c.failed);
    EXPECT_EQ(f.links.failureDetail, c.detail);
    EXPECT_EQ(f.links.nodeMap.size(), f.model.expressionCount());
  }
  // The detail, once set, stays.
  Fixture f(ModelKind::Integer);
  LinearizationState state(*f.preprocessor);
  state.markFailed(true);
  state.markFailed(false);
  EXPECT_TRUE(state.failed());
  EXPECT_TRUE(state.failureDetail());
}

// The state's own links, triples and routing counts reach the record; a
// later triple of a key replaces an earlier one. The tables of the
// reformulations' listeners stay empty.
TEST(MinlpLinearizationTest, TheReportCopiesTheStateLinksTriplesAndCounts) {
  Fixture f(ModelKind::Integer);
  LinearizationState state(*f.preprocessor);
  state.links()[5] = {1, 2};
  state.links()[0] = {};
  state.triples() = {{3, 4, 5}, {8, 0, 1}, {3, 6, 7}};
  state.routingCounts() = {1, 2, 3};
  ExprLinksReporter reporter(f.preprocessor->pdag(), *f.preprocessor, f.links);
  reporter.run(state);
  EXPECT_EQ(f.links.stateLinks, (LinearizationNodeTable{{0, {}}, {5, {1, 2}}}));
  using Triple = LinearizationState::Triple;
  EXPECT_EQ(f.links.triples, (LinearizationTripleTable{{3, Triple{3, 6, 7}}, {8, Triple{8, 0, 1}}}));
  EXPECT_EQ(f.links.routingCounts.heterogeneousFleet, 1u);
  EXPECT_EQ(f.links.routingCounts.homogeneousFleet, 2u);
  EXPECT_EQ(f.links.routingCounts.permutation, 3u);
  EXPECT_TRUE(f.links.elementNodes.empty());
  EXPECT_TRUE(f.links.schedulingLinks.empty());
  EXPECT_TRUE(f.links.routingLinks.empty());
  EXPECT_TRUE(f.links.permutationLinks.empty());
  EXPECT_TRUE(f.links.collectionDecisionLinks.empty());
  EXPECT_TRUE(f.links.schedulingRecords.empty());
  EXPECT_FALSE(f.links.failed);
}

// The tables the state's listeners hold, filed by the model expression of
// the set their literals stand for: element slots over the whole domain,
// the required elements after the state's own entries, the scheduling
// links as entries and records. A node without a model expression files
// nothing there; the scheduling table takes every literal by the list it
// names.
TEST(MinlpLinearizationTest, TheReportFilesTheListenerTablesByModelExpression) {
  Fixture f(ModelKind::Set);
  PDag& dag = f.preprocessor->pdag();
  std::uint32_t set = kNoNode;
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    if (dag.type(i) == kind::kSet) set = i;
  }
  ASSERT_NE(set, kNoNode);
  const std::uint32_t m = dag.modelIndex(set);
  ASSERT_LT(m, f.model.expressionCount());
  LinearizationState state(*f.preprocessor);
  const auto literal = [&](std::uint32_t expression) {
    const PNode b = dag.addNode(kind::kBoolean, subvalue::kBool);
    dag.setModelIndex(b.index, expression);
    return b;
  };
  const PNode l0 = literal(m);
  const PNode l2 = literal(m);
  const PNode l4 = literal(m);
  const PNode loose = literal(kNoNode);
  state.setData().addElementDecision(l0, 0);
  state.setData().addElementDecision(l2, 2);
  state.setData().addElementDecision(l4, 4);
  state.setData().addElementDecision(loose, 1);
  state.setData().requiredElements()[static_cast<std::int32_t>(m)] = {3, 1, 3};
  state.links()[m] = {3};
  state.schedulingData().addLiteralLink(l0, static_cast<std::int32_t>(m), 0);
  state.schedulingData().addOrderLink(l2, static_cast<std::int32_t>(m), 0, 2);
  state.schedulingData().addLiteralLink(loose, static_cast<std::int32_t>(m), 1);

  // A tagged range of expression 2 (a stand-in: any key) and a state
  // triple of the same key, which the range's replaces.
  state.triples().push_back({2, 9, 9});
  state.taggedRanges().addRange(2, l0.index, l4.index);

  ExprLinksReporter reporter(dag, *f.preprocessor, f.links);
  reporter.run(state);
  EXPECT_EQ(f.links.triples, (LinearizationTripleTable{{2, LinearizationState::Triple{2, l0.index, l4.index}}}));
  EXPECT_EQ(f.links.elementNodes, (LinearizationNodeTable{{m, {l0.index, kNoNode, l2.index, kNoNode, l4.index}}}));
  EXPECT_EQ(f.links.stateLinks, (LinearizationNodeTable{{m, {3, 1}}}));
  EXPECT_EQ(f.links.collectionDecisionLinks,
            (LinearizationLinkTable{{m, {LinearizationLinkEntry{m, {0, l0.index}}}}}));
  EXPECT_EQ(f.links.schedulingRecords,
            (LinearizationLinkTable{{m, {LinearizationLinkEntry{m, {0, 2, l2.index}}}}}));
  // The scheduling table holds every literal under the list it names, the
  // one standing for no model expression too, in node order.
  EXPECT_EQ(f.links.schedulingLinks, (LinearizationLinkTable{{m,
                                                              {LinearizationLinkEntry{m, {0, l0.index}},
                                                               LinearizationLinkEntry{m, {0, 2, l2.index}},
                                                               LinearizationLinkEntry{m, {1, loose.index}}}}}));
  // The set decision itself is still there.
  EXPECT_TRUE(f.links.failed);

  // Once the decision goes, its literals are its linearized form: with the
  // state they do not count as a decision left over.
  dag.setFlag(set, PNodeFlag::MarkedForRemoval);
  EXPECT_TRUE(holdsUnlinearizedDecision(dag, f.model));
  EXPECT_FALSE(holdsUnlinearizedDecision(dag, f.model, &state));
}

// The arcs of a linearized permutation go to the permutation table under
// the list's model expression, in variable order; an arc variable carrying
// the list's expression is the list's linearized form.
TEST(MinlpLinearizationTest, TheReportFilesThePermutationArcsUnderTheirList) {
  Fixture f(ModelKind::List);
  PDag& dag = f.preprocessor->pdag();
  std::uint32_t list = kNoNode;
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    if (dag.type(i) == kind::kList) list = i;
  }
  ASSERT_NE(list, kNoNode);
  const std::uint32_t m = dag.modelIndex(list);
  ASSERT_LT(m, f.model.expressionCount());
  LinearizationState state(*f.preprocessor);
  const auto arc = [&](std::int32_t from, std::int32_t to) {
    const PNode b = dag.addNode(kind::kBoolean, subvalue::kBool);
    dag.setModelIndex(b.index, m);
    state.routingRecord().addPermutationArcVar(b, static_cast<std::int32_t>(m), from, to);
    return b;
  };
  const PNode second = arc(1, 0);
  const PNode first = arc(5, 1);
  const PNode last = arc(0, 5);
  // The listener's table is unordered; the report follows the variables.
  ASSERT_LT(second.index, first.index);
  dag.setFlag(list, PNodeFlag::MarkedForRemoval);
  ExprLinksReporter reporter(dag, *f.preprocessor, f.links);
  reporter.run(state);
  EXPECT_EQ(f.links.permutationLinks, (LinearizationLinkTable{{m,
                                                               {LinearizationLinkEntry{m, {1, 0, second.index}},
                                                                LinearizationLinkEntry{m, {5, 1, first.index}},
                                                                LinearizationLinkEntry{m, {0, 5, last.index}}}}}));
  EXPECT_TRUE(f.links.routingLinks.empty());
  EXPECT_FALSE(f.links.failed);
  EXPECT_TRUE(holdsUnlinearizedDecision(dag, f.model));
  EXPECT_FALSE(holdsUnlinearizedDecision(dag, f.model, &state));
}

// An interval decision whose range the orphan reformulation replaced by two
// bound nodes is filed as a triple and read back from those nodes; one
// whose bound the graph dropped cannot be read back and is refused. A
// tagged range of another expression is filed but names no interval.
TEST(MinlpLinearizationTest, AnIntervalRecordedAsATaggedRangeIsReadBackFromItsBounds) {
  struct Case {
    const char* name;
    bool interval;
    bool lowerKept;
    bool failed;
  };
  const std::vector<Case> cases = {
      {"interval decision", true, true, false},
      {"interval decision without its lower bound", true, false, true},
      {"constant of the model", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(ModelKind::Interval);
    std::uint32_t m = kNoNode;
    for (std::uint32_t e = 0; e < f.model.expressionCount(); ++e) {
      if (f.model.type(e) == ExprType::Interval && f.model.op(e) == op::kInterval) m = e;
    }
    if (!c.interval) m = 0;
    ASSERT_NE(m, kNoNode);
    PDag& dag = f.preprocessor->pdag();
    // No node stands for the decision any more.
    for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
      if (dag.type(i) == kind::kInterval || dag.type(i) == kind::kRange || dag.modelIndex(i) == m) {
        dag.setFlag(i, PNodeFlag::MarkedForRemoval);
      }
    }
    LinearizationState state(*f.preprocessor);
    const std::uint32_t lower = c.lowerKept ? dag.addIntConstant(0).index : kNoNode;
    const std::uint32_t upper = dag.addIntConstant(4).index;
    state.taggedRanges().addRange(m, lower, upper);
    ExprLinksReporter reporter(dag, *f.preprocessor, f.links);
    reporter.run(state);
    EXPECT_EQ(f.links.failed, c.failed);
    EXPECT_EQ(f.links.triples, (LinearizationTripleTable{{m, LinearizationState::Triple{m, lower, upper}}}));
    using Bounds = std::unordered_map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>>;
    const Bounds expected = c.interval && c.lowerKept ? Bounds{{m, {lower, upper}}} : Bounds{};
    EXPECT_EQ(linearizedIntervalBounds(f.links.triples, f.model), expected);
  }
}

}  // namespace minlp_linearization_test
}  // namespace vorlan
