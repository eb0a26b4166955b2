/*
 * Checks what a Preprocessor remembers about decisions whose nodes are merged, retyped or removed,
 * and what it reports, exports, copies and traces. Tests work either on a Fixture, whose graph is
 * built by hand, or on a model turned into a graph by convert or copyTo. Changes to the graph are
 * queued as Step actions or taken from a plan, and run executes them in order. While it runs,
 * replacements are noted as equalities and removals as fixed values, which expandScalarValues and
 * exportNodeMap later combine. Tests of the trace install a TraceContext first, because the text
 * is collected as the actions are built and run.
 */
#include "presolve/Preprocessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/ActionProgress.h"
#include "core/Errors.h"
#include "core/NumericHelpers.h"
#include "core/TraceContext.h"
#include "model/BModel.h"
#include "model/BObjectiveBounds.h"
#include "model/OperatorCodes.h"
#include "solver/PreprocessingPlan.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/graph/NodeRemoval.h"
#include "presolve/graph/NodeReplacement.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace preprocessor_test {

using Indices = std::vector<std::uint32_t>;

class TextHandler final : public TraceHandler {
public:
  // The length is passed on, so the text need not end in a null character. The parameter hides the
  // member of the same name, hence this->.
  void write(const char* text, std::int32_t length) override { this->text.append(text, static_cast<std::size_t>(length)); }
  std::string text;
};

// The non-empty trace lines without their channel tag.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // The tag "<pp...> " is eight characters long and is cut by length, without looking at it. A
    // line holding nothing but the tag is dropped here, so blank trace lines never reach the
    // expectations.
    if (line.size() > 8) lines.push_back(line.substr(8));
  }
  return lines;
}

// An action running a function of the graph.
class Step final : public PAction<void> {
public:
  // The action list supplies the graph when the step is emplaced; addStep passes the body alone.
  Step(PDag& dag, std::function<void(PDag&)> body) : dag_(dag), body_(std::move(body)) {}
  void run() override { body_(dag_); }
  std::string name() const override { return "Step"; }

private:
  // Held by reference, so a step must not be run after its graph is gone.
  PDag& dag_;
  std::function<void(PDag&)> body_;
};

// The first node standing for model expression m.
PNode nodeOf(PDag& dag, std::uint32_t m) {
  // If two nodes name the same expression, the lower index wins. Tests search again instead of
  // keeping a node across a run, because compaction drops removed nodes and can renumber the
  // others.
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    if (dag.modelIndex(i) == m) return dag.node(i);
  }
  // The fatal macros of GoogleTest return without a value and cannot be used here. The test is
  // marked as failed and goes on with a default node.
  ADD_FAILURE() << "no node for expression " << m;
  return {};
}

// Meant for graphs with a single node of the type; with several, the one of lowest index is
// returned.
PNode firstOfType(PDag& dag, NodeKind type) {
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    if (dag.type(i) == type) return dag.node(i);
  }
  ADD_FAILURE() << "no node of type " << int{type};
  return {};
}

void remove(PDag& dag, std::initializer_list<PNode> nodes) {
  // The span points into the initializer list, which lives until the call has returned.
  removeNodes(dag, std::span<const PNode>(nodes.begin(), nodes.size()));
}

// Decisions, by ordinal: d1, d2, d3 integers, f float, b bool, iv, iv2
// intervals, l list. Objectives: minimize d1 + d2 + d3 + b (integer),
// maximize f. The graph holds one node per decision, built by hand.
struct Fixture {
  // The order is shared by three places: these names, the create calls in the constructor and the
  // table of kinds. A new decision has to go into the same position in each of them, or nodes get
  // the wrong type.
  enum Ordinal : std::uint32_t { D1, D2, D3, F, B, IV, IV2, L, kCount };

  Fixture() {
    const auto create = [&](std::uint8_t code, std::initializer_list<std::int64_t> operands) {
      const std::uint32_t e = model.createExpression(code);
      for (std::int64_t v : operands) model.addOperand(e, model.intConstant(v));
      return e;
    };
    create(op::kInt, {0, 10});
    create(op::kInt, {0, 10});
    create(op::kInt, {0, 10});
    create(op::kFloat, {0, 5});
    create(op::kBool, {});
    create(op::kInterval, {0, 10});
    create(op::kInterval, {0, 10});
    create(op::kList, {3});
    const std::uint32_t total = model.createExpression(op::kSum);
    // The numbers are the ordinals of D1, D2, D3 and B.
    for (std::uint32_t k : {0u, 1u, 2u, 4u}) model.addOperand(total, model.decisions()[k]);
    model.addObjective(total, ObjectiveDirection::Minimize);
    model.addObjective(model.decisions()[F], ObjectiveDirection::Maximize);
    model.close();
    sum = model.objectives()[0];
    preprocessor = std::make_unique<Preprocessor>(model);
    PDag& dag = preprocessor->pdag();
    const struct {
      NodeKind type;
      SubValueType sub;
    } kinds[kCount] = {{kind::kInteger, subvalue::kInt},  {kind::kInteger, subvalue::kInt},
                       {kind::kInteger, subvalue::kInt},  {kind::kFloat, subvalue::kFloat},
                       {kind::kBoolean, subvalue::kBool}, {kind::kInterval, subvalue::kInt},
                       {kind::kInterval, subvalue::kInt}, {kind::kList, subvalue::kInt}};
    // The graph starts empty, so the node of ordinal k gets index k. Several tests count on that
    // until nodes are removed. The objectives of the model get no nodes here; a test that needs
    // them adds its own.
    for (std::uint32_t k = 0; k < kCount; ++k) {
      const PNode n = dag.addNode(kinds[k].type, kinds[k].sub);
      dag.setModelIndex(n.index, decision(k));
    }
  }

  std::uint32_t decision(std::uint32_t ordinal) const { return model.decisions()[ordinal]; }
  PDag& dag() { return preprocessor->pdag(); }
  PNode node(std::uint32_t ordinal) { return nodeOf(dag(), decision(ordinal)); }
  void addStep(std::function<void(PDag&)> body) { preprocessor->actions().emplace<Step>(std::move(body)); }

  // Declared before the preprocessor, which is built from it, so the model is destroyed after it.
  BModel model;
  std::uint32_t sum = 0;
  std::unique_ptr<Preprocessor> preprocessor;
};

TEST(PreprocessorTest, DecisionOrdinalsFollowTheDecisionList) {
  Fixture f;
  // The map leads from the model's expression index to the ordinal. Comparing the size as well
  // rules out entries for expressions that are not decisions, such as the sum.
  for (std::uint32_t k = 0; k < Fixture::kCount; ++k) EXPECT_EQ(f.preprocessor->decisionOrdinals().at(f.decision(k)), k);
  EXPECT_EQ(f.preprocessor->decisionOrdinals().size(), std::size_t{Fixture::kCount});
  EXPECT_FALSE(f.preprocessor->incompleteFailabilityInference());
}

// d1 merged into d2, then d2 into d3, each removed; d3 is fixed last.
TEST(PreprocessorTest, AChainOfMergedDecisionsGivesEveryDecisionTheLastValue) {
  Fixture f;
  {
    PDag& dag = f.dag();
    // The sum gives the decisions a parent, so each merge has an operand to redirect. The three
    // low ends 0, 2 and 4 differ, which lets the records show whose bounds were used.
    const PNode s = dag.addNode(kind::kSum, subvalue::kInt);
    for (std::uint32_t k : {Fixture::D1, Fixture::D2, Fixture::D3}) s.addOperand(f.node(k));
    f.node(Fixture::D1).setBounds({0, 10});
    f.node(Fixture::D2).setBounds({2, 10});
    f.node(Fixture::D3).setBounds({4, 4});
  }
  const auto merge = [&](std::uint32_t from, std::uint32_t to) {
    // from and to are captured by value, since they are gone once merge returns, long before the
    // step runs. The nodes are looked up inside the step, because the steps before it may have
    // moved them.
    return [&f, from, to](PDag& dag) {
      replaceNode(f.node(from), f.node(to), kReplaceOnly);
      remove(dag, {f.node(from)});
    };
  };
  f.addStep(merge(Fixture::D1, Fixture::D2));
  f.addStep(merge(Fixture::D2, Fixture::D3));
  // After both merges d3 is still used by the sum, so the two are removed together in one call.
  f.addStep([&f](PDag& dag) { remove(dag, {firstOfType(dag, kind::kSum), f.node(Fixture::D3)}); });
  ActionProgress progress;
  f.preprocessor->run(progress);
  EXPECT_EQ(progress.total, 3u);
  EXPECT_EQ(progress.done, 3u);
  // The listener that run attaches is detached again by the time it returns.
  EXPECT_TRUE(f.dag().listeners().empty());

  const Preprocessor& p = *f.preprocessor;
  EXPECT_EQ(p.decisionEqualities(), (std::vector<DecisionEquality>{{f.decision(Fixture::D1), f.decision(Fixture::D2)},
                                                                   {f.decision(Fixture::D2), f.decision(Fixture::D3)}}));
  // Each removal records a value from the bounds of the removed node alone: [0, 10] gives 0, [2,
  // 10] gives 2 and [4, 4] gives 4. These entries are not yet a consistent solution.
  const std::vector<FixedScalarValue> recorded = {FixedScalarValue::ofInt(Fixture::D1, 0),
                                                  FixedScalarValue::ofInt(Fixture::D2, 2),
                                                  FixedScalarValue::ofInt(Fixture::D3, 4)};
  EXPECT_EQ(p.fixedScalarValues(), recorded);
  // Expansion follows the equalities d1 to d2 to d3 and gives the whole chain the value at its
  // end. The recorded 0 and 2 are overridden by 4.
  const std::vector<FixedScalarValue> expanded = {FixedScalarValue::ofInt(Fixture::D1, 4),
                                                  FixedScalarValue::ofInt(Fixture::D2, 4),
                                                  FixedScalarValue::ofInt(Fixture::D3, 4)};
  std::vector<FixedScalarValue> out;
  p.expandScalarValues(p.fixedScalarValues(), out);
  EXPECT_EQ(out, expanded);
  p.expandScalarValues({FixedScalarValue::ofInt(Fixture::D3, 4)}, out);  // only d3 fixed
  EXPECT_EQ(out, expanded);
  // The output is replaced and not appended to, so the three values left from the call before must
  // disappear.
  p.expandScalarValues({}, out);
  EXPECT_TRUE(out.empty());
}

// d1 merged into d2, then d2 into d3, each removed at bounds it no longer
// has alone; d3 stays in the graph unfixed. The removals recorded bounds,
// not values: every decision of the chain follows d3's node.
TEST(PreprocessorTest, AChainMergedIntoAnUnfixedDecisionGivesNoFixedValue) {
  Fixture f;
  {
    PDag& dag = f.dag();
    const PNode s = dag.addNode(kind::kSum, subvalue::kInt);
    for (std::uint32_t k : {Fixture::D1, Fixture::D2, Fixture::D3}) s.addOperand(f.node(k));
    f.node(Fixture::D1).setBounds({1, 10});
    f.node(Fixture::D2).setBounds({2, 10});
    f.node(Fixture::D3).setBounds({2, 10});
  }
  const auto merge = [&](std::uint32_t from, std::uint32_t to) {
    return [&f, from, to](PDag& dag) {
      replaceNode(f.node(from), f.node(to), kReplaceOnly);
      remove(dag, {f.node(from)});
    };
  };
  f.addStep(merge(Fixture::D1, Fixture::D2));
  f.addStep(merge(Fixture::D2, Fixture::D3));
  ActionProgress progress;
  f.preprocessor->run(progress);
  const Preprocessor& p = *f.preprocessor;
  // d3 was never removed and has no entry. The 1 and 2 are just the low ends of the merged nodes
  // at their removal.
  ASSERT_EQ(p.fixedScalarValues(), (std::vector<FixedScalarValue>{FixedScalarValue::ofInt(Fixture::D1, 1),
                                                                  FixedScalarValue::ofInt(Fixture::D2, 2)}));
  std::vector<FixedScalarValue> out;
  // The chain ends in d3, which has no value in the input, so the entries for d1 and d2 must be
  // dropped. Keeping them would fix two decisions that are meant to equal d3 at values that differ
  // from each other.
  p.expandScalarValues(p.fixedScalarValues(), out);
  // The message is evaluated only if the check fails, so front() is never called on an empty
  // vector.
  EXPECT_TRUE(out.empty()) << out.size() << " values, the first of ordinal " << out.front().ordinal;
  std::vector<std::uint32_t> map;
  p.exportNodeMap(map);
  for (std::uint32_t k : {Fixture::D1, Fixture::D2, Fixture::D3}) {
    EXPECT_EQ(map[f.decision(k)], f.node(Fixture::D3).index) << "d" << k + 1;
  }
  // A value outside the chain stays.
  p.expandScalarValues({FixedScalarValue::ofInt(Fixture::D2, 5), FixedScalarValue::ofInt(Fixture::B, 1)}, out);
  EXPECT_EQ(out, (std::vector<FixedScalarValue>{FixedScalarValue::ofInt(Fixture::B, 1)}));
}

TEST(PreprocessorTest, RemovingATaggedDecisionThrowsOutOfTheRun) {
  Fixture f;
  // The tag marks a decision whose node has come to stand for an expression. It is set by hand
  // here, without such a change of type.
  f.dag().setFlag(f.node(Fixture::D1).index, PNodeFlag::Tagged);
  bool after = false;
  f.addStep([&f](PDag& dag) { remove(dag, {f.node(Fixture::D1)}); });
  // This second step shows that the run stops at the exception: the flag must still be false
  // afterwards.
  f.addStep([&after](PDag&) { after = true; });
  ActionProgress progress;
  try {
    f.preprocessor->run(progress);
    FAIL() << "no exception";
  } catch (const PreprocessorError& e) {
    EXPECT_STREQ(e.what(), "Cannot remove a decision taggedInner node");
  }
  EXPECT_FALSE(after);
  // A step is counted once it has finished, so the one that threw does not count. The listener
  // must be detached on this path too.
  EXPECT_EQ(progress.done, 0u);
  EXPECT_TRUE(f.dag().listeners().empty());
  EXPECT_EQ(f.dag().nodeCount(), std::uint32_t{Fixture::kCount});  // marked, not compacted
  EXPECT_TRUE(f.node(Fixture::D1).isMarkedForRemoval());
  // The exception comes before anything is recorded, so the decision has no value although its
  // node is already marked.
  EXPECT_TRUE(f.preprocessor->fixedScalarValues().empty());
}

TEST(PreprocessorTest, ARemovedDecisionRecordsTheValueItKeeps) {
  Fixture f;
  // An integer takes the nearest whole number inside its bounds, so 2.3 becomes 3. d3 gets no
  // bounds in this test and is expected to record 0.
  f.node(Fixture::D1).setBounds({2.3, 7});
  f.node(Fixture::D2).setBounds({1, -1});  // empty bounds count as [1, -1]
  f.node(Fixture::F).setBounds({1, -1});
  f.node(Fixture::B).setBounds({1, 1});
  const PNode present = f.node(Fixture::IV2);
  // The cast is to a reference, so a domain of another kind throws std::bad_cast instead of giving
  // a null pointer.
  auto& domain = dynamic_cast<IntervalDomain&>(*present.domain());
  // IV2 is made present and IV is left optional, so both outcomes are covered. A present interval
  // records the low ends of its start [2, 3] and end [5, 8], that is 2 and 5; an optional one is
  // recorded as absent, written 0 and -1.
  domain.requirePresent(present);
  domain.restrictStart(present, {2, 3});
  domain.restrictEnd(present, {5, 8});
  f.addStep([&f](PDag& dag) {
    std::vector<PNode> all;
    // The nodes are gathered before the first removal and go in a single call, so no lookup
    // happens on a partly removed graph.
    for (std::uint32_t k = 0; k < Fixture::kCount; ++k) all.push_back(f.node(k));
    removeNodes(dag, all);
  });
  ActionProgress progress;
  f.preprocessor->run(progress);
  const Preprocessor& p = *f.preprocessor;
  EXPECT_EQ(p.fixedScalarValues(), (std::vector<FixedScalarValue>{
                                       FixedScalarValue::ofInt(Fixture::D1, 3), FixedScalarValue::ofInt(Fixture::D2, 1),
                                       FixedScalarValue::ofInt(Fixture::D3, 0),
                                       FixedScalarValue::ofDouble(Fixture::F, 1.0), FixedScalarValue::ofInt(Fixture::B, 1)}));
  // The first interval may still be absent.
  EXPECT_EQ(p.fixedIntervalValues(), (std::vector<FixedIntervalValue>{{Fixture::IV, 0, -1}, {Fixture::IV2, 2, 5}}));
  // A list has no scalar value to keep, so just its ordinal is noted.
  EXPECT_EQ(p.removedCollectionDecisions(), Indices{Fixture::L});
  EXPECT_EQ(f.dag().nodeCount(), 0u);
}

// A number removed with bounds that hold several values keeps the one
// nearest to 0, finite whenever an end is: a float in (-inf, 5] that no row
// read kept -inf, and the model's 0 * -inf in the objective was undefined.
TEST(PreprocessorTest, ARemovedNumberKeepsTheFiniteValueOfItsBoundsNearestZero) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const struct {
    DoubleInterval bounds;
    double floatValue;
    std::int64_t intValue;
  } cases[] = {
      {{-kInf, 5}, 0.0, 0},   {{-kInf, -7.5}, -7.5, -8}, {{2.5, kInf}, 2.5, 3},     {{-kInf, kInf}, 0.0, 0},
      {{-4, 21}, 0.0, 0},     {{3, 3}, 3.0, 3},          {{-kInf, -0.5}, -0.5, -1},
      // No integer in [0.25, 0.75]: the integer keeps the lower end of its
      // empty bounds [1, -1], as an empty float keeps 1.
      {{0.25, 0.75}, 0.25, 1},
  };
  // Both nodes get the same bounds, and the integer one rounds them inward first. For (-inf, -7.5]
  // the float keeps -7.5 while the integer keeps -8, the largest whole number in range. For [-4,
  // 21] both keep 0, not the low end.
  for (const auto& c : cases) {
    // A fresh fixture is needed for each row, because the run takes the two nodes out of the
    // graph.
    Fixture f;
    f.node(Fixture::D1).setBounds(c.bounds);
    f.node(Fixture::F).setBounds(c.bounds);
    f.addStep([&f](PDag& dag) { remove(dag, {f.node(Fixture::D1), f.node(Fixture::F)}); });
    ActionProgress progress;
    f.preprocessor->run(progress);
    const std::vector<FixedScalarValue> expected = {FixedScalarValue::ofInt(Fixture::D1, c.intValue),
                                                    FixedScalarValue::ofDouble(Fixture::F, c.floatValue)};
    EXPECT_EQ(f.preprocessor->fixedScalarValues(), expected) << "[" << c.bounds.lo << ", " << c.bounds.hi << "]";
  }
}

TEST(PreprocessorTest, TheListenerTagsDecisionsThatBecomeExpressions) {
  Fixture f;
  PDag& dag = f.dag();
  Preprocessor::DecisionListener listener(*f.preprocessor);
  dag.addListener(&listener);
  const PNode d1 = f.node(Fixture::D1);
  dag.setTypeColumns(d1.index, kind::kSum, subvalue::kInt);
  // The listener receives the former type as an argument and finds the new one on the node, so the
  // columns have to be changed before this call. Integer to sum stops being a decision type and is
  // tagged.
  listener.typeChanged(d1, kind::kInteger, subvalue::kInt);
  EXPECT_TRUE(d1.isTagged());
  const PNode d2 = f.node(Fixture::D2);
  dag.setTypeColumns(d2.index, kind::kBoolean, subvalue::kBool);  // still a decision type
  listener.typeChanged(d2, kind::kInteger, subvalue::kInt);
  EXPECT_FALSE(d2.isTagged());

  // A decision replaced by an expression hands it its model index and tags
  // it; a constant takes the index untagged.
  const PNode expression = dag.addNode(kind::kSum, subvalue::kInt);
  const PNode constant = dag.addIntConstant(3);
  // The test calls the listener directly, so the graph's edges are not touched and what is seen is
  // the bookkeeping alone.
  listener.replaced(d2, expression);
  listener.replaced(f.node(Fixture::D3), constant);
  EXPECT_EQ(expression.modelIndex(), f.decision(Fixture::D2));
  EXPECT_TRUE(expression.isTagged());
  EXPECT_EQ(constant.modelIndex(), f.decision(Fixture::D3));
  EXPECT_FALSE(constant.isTagged());
  // An equality links two decisions. Neither the sum nor the constant stood for one, so both
  // replacements pass on the model index and add no equality.
  EXPECT_TRUE(f.preprocessor->decisionEqualities().empty());
  // A node of no model expression changes nothing.
  dag.setModelIndex(constant.index, kNoNode);
  // With its model index cleared the constant stands for nothing, so replacing it by a decision
  // leaves no trace in the records.
  listener.replaced(constant, d1);
  EXPECT_TRUE(f.preprocessor->decisionEqualities().empty());
}

TEST(PreprocessorTest, TheNodeMapFollowsMergedAndTaggedDecisions) {
  Fixture f;
  std::vector<std::uint32_t> out;
  f.preprocessor->exportNodeMap(out);
  ASSERT_EQ(out.size(), f.model.expressionCount());
  // On an untouched fixture node indices equal ordinals, so the ordinal map also serves as the
  // expected node map. Expressions without a node, such as the constants, map to kNoNode.
  for (std::uint32_t m = 0; m < out.size(); ++m) {
    const auto it = f.preprocessor->decisionOrdinals().find(m);
    EXPECT_EQ(out[m], it == f.preprocessor->decisionOrdinals().end() ? kNoNode : it->second) << m;
  }

  // d1 merged into d2 and removed: d1 reports the node of d2.
  {
    const PNode s = f.dag().addNode(kind::kSum, subvalue::kInt);
    s.addOperand(f.node(Fixture::D1));
  }
  f.addStep([&f](PDag& dag) {
    replaceNode(f.node(Fixture::D1), f.node(Fixture::D2), kReplaceOnly);
    remove(dag, {f.node(Fixture::D1)});
  });
  ActionProgress progress;
  f.preprocessor->run(progress);
  f.preprocessor->exportNodeMap(out);
  // d1 has no node of its own any more; its entry is found through the recorded equality. The
  // index of d2 is read after the run, since the removal may have changed it.
  EXPECT_EQ(out[f.decision(Fixture::D1)], f.node(Fixture::D2).index);
  EXPECT_EQ(out[f.decision(Fixture::D2)], f.node(Fixture::D2).index);

  // A tagged node keeps its expression against a later node naming it too.
  const PNode d3 = f.node(Fixture::D3);
  // Two nodes now name the same expression. The tagged one wins although the other has the higher
  // index, and once the tag is cleared the later node takes the entry. The first node is kept in
  // d3 because a new lookup would not tell the two apart.
  f.dag().setFlag(d3.index, PNodeFlag::Tagged);
  const PNode later = f.dag().addNode(kind::kSum, subvalue::kInt);
  f.dag().setModelIndex(later.index, f.decision(Fixture::D3));
  f.preprocessor->exportNodeMap(out);
  EXPECT_EQ(out[f.decision(Fixture::D3)], d3.index);
  f.dag().clearFlag(d3.index, PNodeFlag::Tagged);
  f.preprocessor->exportNodeMap(out);
  EXPECT_EQ(out[f.decision(Fixture::D3)], later.index);
}

TEST(PreprocessorTest, ExpandedValuesAreConvertedBetweenIntegerAndFloat) {
  Fixture f;
  Preprocessor::DecisionListener listener(*f.preprocessor);
  f.dag().addListener(&listener);
  // Merging an integer into a float is legal, so each value has to be converted to the type of the
  // decision that receives it.
  listener.replaced(f.node(Fixture::D1), f.node(Fixture::F));  // d1 takes f's value
  listener.replaced(f.node(Fixture::IV), f.node(Fixture::IV2));
  const Preprocessor& p = *f.preprocessor;
  std::vector<FixedScalarValue> out;
  p.expandScalarValues({FixedScalarValue::ofDouble(Fixture::F, 2.6)}, out);
  // 2.6 is rounded to 3 and not cut to 2. The result is in order of ordinals, so d1 comes before
  // the float it was derived from.
  EXPECT_EQ(out, (std::vector<FixedScalarValue>{FixedScalarValue::ofInt(Fixture::D1, 3),
                                                FixedScalarValue::ofDouble(Fixture::F, 2.6)}));
  p.expandScalarValues({FixedScalarValue::ofDouble(Fixture::F, std::numeric_limits<double>::quiet_NaN())}, out);
  // NaN has no integer counterpart and becomes kIntUndefined.
  EXPECT_EQ(out[0], FixedScalarValue::ofInt(Fixture::D1, kIntUndefined));
  std::vector<FixedIntervalValue> wide;
  // Interval values follow the equalities too, with start and end taken over unchanged.
  p.expandWideValues({{Fixture::IV2, 2, 5}}, wide);
  EXPECT_EQ(wide, (std::vector<FixedIntervalValue>{{Fixture::IV, 2, 5}, {Fixture::IV2, 2, 5}}));

  // A second fixture tests the other direction. In the first one the float already is the end of a
  // chain.
  Fixture g;
  Preprocessor::DecisionListener other(*g.preprocessor);
  g.dag().addListener(&other);
  other.replaced(g.node(Fixture::F), g.node(Fixture::D2));  // f takes d2's value
  g.preprocessor->expandScalarValues({FixedScalarValue::ofInt(Fixture::D2, 3)}, out);
  EXPECT_EQ(out, (std::vector<FixedScalarValue>{FixedScalarValue::ofInt(Fixture::D2, 3),
                                                FixedScalarValue::ofDouble(Fixture::F, 3.0)}));
  g.preprocessor->expandScalarValues({FixedScalarValue::ofInt(Fixture::D2, kIntPlusInfinity)}, out);
  // The integer infinity must arrive as the infinite double, not as the large finite number that a
  // plain cast would give.
  EXPECT_EQ(out[1].doubleValue(), std::numeric_limits<double>::infinity());
}

TEST(PreprocessorTest, ExportedBoundsComeFromTheObjectiveNodes) {
  struct Case {
    const char* name;
    DoubleInterval sumBounds;
    bool sumFailable;
    DoubleInterval floatBounds;
    bool bothObjectives;
    std::int64_t sumBound;
    // The two bounds go with the directions: the minimised sum exports a lower bound to an integer
    // cell, the maximised float an upper bound to a double cell.
    double floatBound;
    std::uint32_t infeasibility;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // In the first row the sum cannot be below 4.2, so its integer bound is rounded up to 5. Empty
  // bounds mean infeasible only on a node that cannot fail: the failable sum exports its low end
  // 1, the other reports one infeasibility and no bound. In the last row the graph has one
  // objective and the model two, so nothing is exported and both cells stay unbounded.
  const Case cases[] = {
      {"bounds", {4.2, 9}, false, {1, 3.5}, true, 5, 3.5, 0},
      {"empty failable", {1, -1}, true, {2, 2}, true, 1, 2, 0},
      {"inconsistent", {1, -1}, false, {2, 2}, true, kIntMinusInfinity, 2, 1},
      {"one objective node", {4.2, 9}, false, {1, 3.5}, false, kIntMinusInfinity, inf, 0},
  };
  for (const Case& c : cases) {
    Fixture f;
    PDag& dag = f.dag();
    const PNode s = dag.addNode(kind::kSum, subvalue::kInt);
    // The second argument is the position of the objective in the model, 0 for the sum and 1 for
    // the float.
    dag.addObjective(s, 0);
    s.setBounds(c.sumBounds);
    dag.setFailableFlag(s.index, c.sumFailable);
    if (c.bothObjectives) dag.addObjective(f.node(Fixture::F), 1);
    f.node(Fixture::F).setBounds(c.floatBounds);
    BDualBounds bounds(f.model);
    // A value other than those expected is set first, to show that exportBounds overwrites it,
    // also with 0.
    bounds.setInfeasibility(7);
    f.preprocessor->exportBounds(bounds);
    EXPECT_EQ(bounds.intCell(0), c.sumBound) << c.name;
    EXPECT_EQ(bounds.doubleCell(1), c.floatBound) << c.name;
    EXPECT_EQ(bounds.infeasibility(), c.infeasibility) << c.name;
    std::vector<std::uint32_t> inconsistent;
    f.preprocessor->collectInconsistentNodes(inconsistent);
    // The flag and the list of nodes are two views of the same state and must agree in each row.
    EXPECT_EQ(f.preprocessor->isInconsistent(), !inconsistent.empty()) << c.name;
  }
}

TEST(PreprocessorTest, ACopyCarriesTheGraphAndTheBookkeeping) {
  Fixture f;
  f.node(Fixture::D3).setBounds({6, 6});
  // One decision is removed before copying, so the bookkeeping has something in it to carry over.
  f.addStep([&f](PDag& dag) { remove(dag, {f.node(Fixture::D3)}); });
  ActionProgress progress;
  f.preprocessor->run(progress);

  Preprocessor target(f.model);
  f.preprocessor->copyTo(target);
  EXPECT_EQ(target.pdag().nodeCount(), f.dag().nodeCount());
  EXPECT_EQ(target.fixedScalarValues(), f.preprocessor->fixedScalarValues());
  EXPECT_EQ(target.actions().size(), 0u);  // actions stay with their owner
  // A node added to the copy must not show up in the source, which still has the seven nodes left
  // after the removal.
  target.pdag().addIntConstant(1);
  EXPECT_EQ(f.dag().nodeCount(), std::uint32_t{Fixture::kCount - 1});

  // Copying onto itself must change nothing. If the target were cleared before the source is read,
  // both the graph and the records would be lost.
  f.preprocessor->copyTo(*f.preprocessor);
  EXPECT_EQ(f.dag().nodeCount(), std::uint32_t{Fixture::kCount - 1});
  EXPECT_EQ(f.preprocessor->fixedScalarValues(), (std::vector<FixedScalarValue>{FixedScalarValue::ofInt(Fixture::D3, 6)}));
}

// The graph of x = int(0, 10); s = sum(x, 2, 3); leq(s, 20); minimize s.
TEST(PreprocessorTest, ARunIsFramedBySummariesByVerbosity) {
  struct Case {
    std::int32_t verbosity;
    std::vector<std::string> lines;
  };
  // Four nodes, but three operands: x under the sum, and the sum and 20 under leq. The terms 2 and
  // 3 are no operands; they are folded into the value 5 of the sum.
  const std::vector<std::string> summary = {"4 nodes, 3 operands", "integer = 1", "constant = 1", "leq = 1", "sum = 1",
                                            "Dag is inconsistent: false"};
  std::vector<std::string> level1 = {"--- Before preprocessing ---"};
  level1.insert(level1.end(), summary.begin(), summary.end());
  level1.push_back("--- After preprocessing ---");
  // No action is queued, so the summary after the run repeats the one before it.
  level1.insert(level1.end(), summary.begin(), summary.end());
  const Case cases[] = {{0, {}}, {1, level1}};
  for (const Case& c : cases) {
    Fixture f;
    PDag& dag = f.dag();
    // Empties the fixture's graph: each node is marked and compact then drops them. The index is
    // tested before it is decremented, so the unsigned counter handles 0 and stops.
    for (std::uint32_t k = Fixture::kCount; k-- > 0;) dag.setFlag(k, PNodeFlag::MarkedForRemoval);
    dag.compact();
    const PNode k = dag.addIntConstant(20);
    const PNode x = dag.addNode(kind::kInteger, subvalue::kInt);
    x.setBounds({0, 10});
    const PNode s = dag.addNode(kind::kSum, subvalue::kInt);
    s.addOperand(x);
    dag.setValue(s.index, 5);
    dag.addObjective(s, 0);
    const PNode leq = dag.addNode(kind::kLeq, subvalue::kBool);
    leq.addOperand(s);
    leq.addOperand(k);
    dag.addConstraint(leq);
    TextHandler handler;
    TraceContext context;
    context.channel(TraceChannel::Preprocessing) = {c.verbosity, &handler};
    // Declared after the handler and the context it points to, so it is destroyed before them.
    ScopedTraceContext installed(&context);
    ActionProgress progress;
    f.preprocessor->run(progress);
    EXPECT_EQ(linesOf(handler.text), c.lines) << "verbosity " << c.verbosity;
  }
}

TEST(PreprocessorTest, HighVerbositiesAddTheTableAndTheDump) {
  Fixture f;
  TextHandler handler;
  TraceContext context;
  context.channel(TraceChannel::Preprocessing) = {6, &handler};
  ScopedTraceContext installed(&context);
  // The step does nothing; it is there so that the trace has an action to announce.
  f.addStep([](PDag&) {});
  ActionProgress progress;
  f.preprocessor->run(progress);
  const std::string& text = handler.text;
  EXPECT_NE(text.find("<pp...> PDag summary:\n<pp...> "), std::string::npos);
  // The announcement is preceded by a line holding just the tag, which linesOf would drop. That is
  // why the raw text is searched here.
  EXPECT_NE(text.find("<pp...> \n<pp...> --- Executing Step ---\n"), std::string::npos);
  EXPECT_NE(text.find("<pp...> Nodes: \n"), std::string::npos);
  // The list is the decision of ordinal 7, and its node still has that index because nothing was
  // removed.
  EXPECT_NE(text.find("#7 list"), std::string::npos);
}

// x = int(0, 10); s = sum(x, 2, 3); leq(s, 20); minimize s.
TEST(PreprocessorTest, AConvertedModelIsTracedAroundTheRun) {
  BModel model;
  const std::uint32_t x = model.createExpression(op::kInt);
  model.addOperand(x, model.intConstant(0));
  model.addOperand(x, model.intConstant(10));
  const std::uint32_t s = model.createExpression(op::kSum);
  model.addOperand(s, x);
  model.addOperand(s, model.intConstant(2));
  model.addOperand(s, model.intConstant(3));
  const std::uint32_t leq = model.createExpression(op::kLeq);
  model.addOperand(leq, s);
  model.addOperand(leq, model.intConstant(20));
  model.addConstraint(leq);
  model.addObjective(s, ObjectiveDirection::Minimize);
  model.close();
  Preprocessor preprocessor(model);
  ASSERT_TRUE(preprocessor.graphEmpty());
  // A default request converts the whole model, constraint and objective included, into the graph
  // that was empty until now.
  preprocessor.convert(ConversionRequest{});
  TextHandler handler;
  TraceContext context;
  context.channel(TraceChannel::Preprocessing) = {6, &handler};
  ScopedTraceContext installed(&context);
  ActionProgress progress;
  preprocessor.run(progress);
  const std::vector<std::string> lines = linesOf(handler.text);
  // Node 0 is the constant 20, and 2 + 3 appears as the folded 5 in front of the operand. The sum
  // is unbounded although x is in [0, 10], because conversion has not derived any bounds for it
  // and no calculator is queued.
  const std::vector<std::string> expected = {
      "--- Before preprocessing ---",
      "4 nodes, 3 operands",
      "integer = 1",
      "constant = 1",
      "leq = 1",
      "sum = 1",
      "PDag summary:",
      "Objectives:",
      "        minimize N O   #2 sum[ -int_inf, int_inf ]( 5, #1 integer )",
      "Nodes: ",
      "        #0 constant[ 20 ]( 20 )",
      "  N   F #1 integer[ 0, 10 ](  )",
      "  N O   #2 sum[ -int_inf, int_inf ]( 5, #1 integer )",
      "  N  C  #3 leq[ true ]( #2 sum, #0 constant )",
      "Dag is inconsistent: false",
      "PDag:",
  };
  // The length is asserted first, since building the prefix below would otherwise read past the
  // end. What follows the heading "PDag:" is left open by the comparison.
  ASSERT_GE(lines.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(expected.size())),
            expected);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "--- After preprocessing ---"), lines.end());

  std::vector<std::uint32_t> nodeMap;
  preprocessor.exportNodeMap(nodeMap);
  // These are the numbers shown after # in the dump above, so the map and the trace must describe
  // the same graph.
  EXPECT_EQ(nodeMap[x], 1u);
  EXPECT_EQ(nodeMap[s], 2u);
  EXPECT_EQ(nodeMap[leq], 3u);
  BDualBounds bounds(model);
  preprocessor.exportBounds(bounds);
  EXPECT_EQ(bounds.infeasibility(), 0u);
}


TEST(PreprocessorTest, FailableRootsAreMarkedCountedAndTracedToTheirCause) {
  struct Case {
    const char* name;
    bool objectiveFailable;
    NodeKind middleType;
    bool middleFailable;
    bool constraintFailable;
    std::optional<NanRisk> risk;
  };
  // Graph: objective o = sum(m), m = <middle>(leaf), leaf failable; a
  // constraint c = leq(leaf, k). Model indices: o 100, m 101, leaf 102, c 103.
  const Case cases[] = {
      {"cause below", true, kind::kSum, true, false, NanRisk{true, 100, 102, false}},
      {"stops at an if", true, kind::kIf, true, false, NanRisk{true, 100, 101, false}},
      {"no failable operand", true, kind::kSum, false, false, NanRisk{true, 100, 100, true}},
      {"constraint only", false, kind::kSum, true, true, NanRisk{false, 103, 102, false}},
      {"nothing failable", false, kind::kSum, true, false, std::nullopt},
  };
  for (const Case& c : cases) {
    Fixture f;
    PDag& dag = f.dag();
    const PNode leaf = dag.addNode(kind::kInteger, subvalue::kInt);
    const PNode middle = dag.addNode(c.middleType, subvalue::kInt);
    middle.addOperand(leaf);
    const PNode root = dag.addNode(kind::kSum, subvalue::kInt);
    root.addOperand(middle);
    const PNode constraint = dag.addNode(kind::kLeq, subvalue::kBool);
    constraint.addOperand(leaf);
    constraint.addOperand(dag.addIntConstant(4));
    dag.addObjective(root, 0);
    dag.addConstraint(constraint);
    for (auto [node, m] : {std::pair{root, 100u}, {middle, 101u}, {leaf, 102u}, {constraint, 103u}}) {
      dag.setModelIndex(node.index, m);
    }
    dag.setFailableFlag(middle.index, c.middleFailable);
    // The middle node may already be failable at this point and the count is still 0: it counts
    // objectives and constraints, not inner nodes.
    EXPECT_EQ(f.preprocessor->failableCount(), 0) << c.name;
    if (c.objectiveFailable) dag.setFailableFlag(root.index, true);
    if (c.constraintFailable) dag.setFailableFlag(constraint.index, true);
    EXPECT_EQ(f.preprocessor->failableCount(), (c.objectiveFailable ? 1 : 0) + (c.constraintFailable ? 1 : 0)) << c.name;
    const std::optional<NanRisk> risk = f.preprocessor->findNanRisk();
    // Once both are known to agree on having a value, reading c.risk inside the condition below is
    // valid.
    ASSERT_EQ(risk.has_value(), c.risk.has_value()) << c.name;
    if (risk) {
      EXPECT_EQ(risk->onObjective, c.risk->onObjective) << c.name;
      EXPECT_EQ(risk->rootExpression, c.risk->rootExpression) << c.name;
      EXPECT_EQ(risk->causeExpression, c.risk->causeExpression) << c.name;
      EXPECT_EQ(risk->causeIsRoot, c.risk->causeIsRoot) << c.name;
    }
    f.preprocessor->markConstraintsAndObjectivesFailable();
    // One objective and one constraint, so the count is 2 whichever of them was failable before.
    EXPECT_EQ(f.preprocessor->failableCount(), 2) << c.name;
  }
}

// The bound calculators become a group; the duplicates remover and the
// piecewise finder are entries of their own. A calculator planned outside
// the group has no action there: it stays a placeholder, traced as not
// available at its place when the actions run, never while they are built.
TEST(PreprocessorTest, PlannedCalculatorsFormAGroupAndTheRestIsTracedAsNotAvailable) {
  // An entry consists of an action, its settings and its members. std::monostate stands for an
  // action without settings, and the bounds calculator is the one entry with members.
  const PreprocessingPlan plan = {
      {PreprocessingAction::DuplicatesRemover, DuplicatesRemoverSettings{4}, {}},
      {PreprocessingAction::PiecewiseFinder, std::monostate{}, {}},
      {PreprocessingAction::BoundsCalculator,
       std::monostate{},
       {{PreprocessingAction::RefineBoundsCalculator, std::monostate{}, {}},
        {PreprocessingAction::InferBoundsCalculator, InferBoundsCalculatorSettings{true}, {}},
        {PreprocessingAction::RefineFailableCalculator, RefineFailableCalculatorSettings{3, 5, 25, 20000000}, {}},
        {PreprocessingAction::StnCalculator, std::monostate{}, {}},
        {PreprocessingAction::FixPointCalculator, FixPointCalculatorSettings{1000, 4, 25, 20000000}, {}}}},
      {PreprocessingAction::StnCalculator, std::monostate{}, {}},
  };
  struct Case {
    std::int32_t verbosity;
    std::vector<std::string> announced;  // Executing and Skipping lines of the run, in order
  };
  // A member is announced with the name of its group in front, after the line of the group itself.
  // The placeholder comes last, in its place in the plan. None of these lines appears at level 1.
  const Case cases[] = {
      {1, {}},
      {2,
       {"--- Executing DuplicatesRemover ---", "--- Executing PiecewiseFinder ---",
        "--- Executing BoundsCalculator ---", "--- Executing BoundsCalculator/RefineBoundsCalculator ---",
        "--- Executing BoundsCalculator/InferBoundsCalculator ---",
        "--- Executing BoundsCalculator/RefineFailableCalculator ---",
        "--- Executing BoundsCalculator/StnCalculator ---", "--- Executing BoundsCalculator/FixPointCalculator ---",
        "--- Skipping StnCalculator: not available ---"}},
  };
  for (const Case& c : cases) {
    Fixture f;
    TextHandler handler;
    TraceContext context;
    context.channel(TraceChannel::Preprocessing) = {c.verbosity, &handler};
    // Installed before appendActions, so that anything traced while the actions are built would be
    // caught by the check that the text is empty.
    ScopedTraceContext installed(&context);
    f.preprocessor->appendActions(plan);
    EXPECT_EQ(handler.text, "") << "verbosity " << c.verbosity;
    ASSERT_EQ(f.preprocessor->actions().size(), 4u);
    EXPECT_EQ(f.preprocessor->actions().entry(0).name(), "DuplicatesRemover");
    EXPECT_EQ(f.preprocessor->actions().entry(1).name(), "PiecewiseFinder");
    EXPECT_TRUE(f.preprocessor->actions().entry(1).available());
    EXPECT_EQ(f.preprocessor->actions().entry(2).name(), "BoundsCalculator");
    EXPECT_EQ(f.preprocessor->actions().entry(3).name(), "StnCalculator");
    EXPECT_FALSE(f.preprocessor->actions().entry(3).available());
    // The steps are one each for the remover and the finder plus five for the members of the
    // group. Neither the group itself nor the unavailable placeholder adds one.
    EXPECT_EQ(f.preprocessor->actions().nbSteps(), 7u);
    ActionProgress progress;
    f.preprocessor->run(progress);
    EXPECT_EQ(progress.done, 7u);
    std::vector<std::string> announced;
    std::istringstream in(handler.text);
    for (std::string line; std::getline(in, line);) {
      const std::size_t at = line.find("--- ");
      if (at == std::string::npos) continue;
      const std::string rest = line.substr(at);
      // rfind from position 0 tests for a prefix. It keeps the announcements and leaves out other
      // lines with dashes, such as the frame around the run.
      if (rest.rfind("--- Executing ", 0) == 0 || rest.rfind("--- Skipping ", 0) == 0) announced.push_back(rest);
    }
    EXPECT_EQ(announced, c.announced) << "verbosity " << c.verbosity << "\n" << handler.text;
  }
}

// x in [0, 10] with x >= 7 and x <= 3: the calculators empty a node that
// cannot fail, announcing each member at level 2.
TEST(PreprocessorTest, TheCalculatorGroupRunsItsMembersInOrderAndFindsInconsistency) {
  BModel model;
  const std::uint32_t x = model.createExpression(op::kInt);
  model.addOperand(x, model.intConstant(0));
  model.addOperand(x, model.intConstant(10));
  // Neither constraint is wrong alone: x >= 7 leaves [7, 10] and x <= 3 leaves [0, 3]. Together
  // they give 7 and 3, which cross.
  const std::uint32_t geq = model.createExpression(op::kGeq);
  model.addOperand(geq, x);
  model.addOperand(geq, model.intConstant(7));
  const std::uint32_t leq = model.createExpression(op::kLeq);
  model.addOperand(leq, x);
  model.addOperand(leq, model.intConstant(3));
  model.addConstraint(geq);
  model.addConstraint(leq);
  model.addObjective(x, ObjectiveDirection::Minimize);
  model.close();
  Preprocessor preprocessor(model);
  preprocessor.convert(ConversionRequest{});
  // Conversion does not notice the conflict, so finding it after the run is the work of the
  // calculators.
  ASSERT_FALSE(preprocessor.isInconsistent());
  const PreprocessingPlan plan = {
      {PreprocessingAction::BoundsCalculator,
       std::monostate{},
       {{PreprocessingAction::RefineBoundsCalculator, std::monostate{}, {}},
        {PreprocessingAction::InferBoundsCalculator, InferBoundsCalculatorSettings{true}, {}},
        {PreprocessingAction::FixPointCalculator, FixPointCalculatorSettings{1000, 4, 25, 20000000}, {}}}},
  };
  TextHandler handler;
  TraceContext context;
  context.channel(TraceChannel::Preprocessing) = {2, &handler};
  ScopedTraceContext installed(&context);
  preprocessor.appendActions(plan);
  ActionProgress progress;
  preprocessor.run(progress);
  EXPECT_TRUE(preprocessor.isInconsistent());
  const std::string& text = handler.text;
  const std::size_t refine = text.find("--- Executing BoundsCalculator/RefineBoundsCalculator ---\n");
  const std::size_t infer = text.find("--- Executing BoundsCalculator/InferBoundsCalculator ---\n");
  const std::size_t fixPoint = text.find("--- Executing BoundsCalculator/FixPointCalculator ---\n");
  // npos is the largest value of its type, so a missing line would let the order check pass. Each
  // position is therefore asserted before it is compared.
  ASSERT_NE(refine, std::string::npos) << text;
  ASSERT_NE(infer, std::string::npos) << text;
  ASSERT_NE(fixPoint, std::string::npos) << text;
  EXPECT_LT(refine, infer);
  EXPECT_LT(infer, fixPoint);
  // Three members make three steps; the group adds none.
  EXPECT_EQ(progress.done, 3u);
}

// Constraints a <= 4 and b; objectives a + 1 (minimised) and b.
TEST(PreprocessorTest, ACopyConvertsTheWholeModelFirstUnlessASelectionWasConverted) {
  BModel model;
  const std::uint32_t a = model.createExpression(op::kInt);
  model.addOperand(a, model.intConstant(0));
  model.addOperand(a, model.intConstant(9));
  const std::uint32_t b = model.createExpression(op::kBool);
  const std::uint32_t leq = model.createExpression(op::kLeq);
  model.addOperand(leq, a);
  model.addOperand(leq, model.intConstant(4));
  const std::uint32_t plus = model.createExpression(op::kSum);
  model.addOperand(plus, a);
  model.addOperand(plus, model.intConstant(1));
  model.addConstraint(leq);
  model.addConstraint(b);
  model.addObjective(plus, ObjectiveDirection::Minimize);
  model.addObjective(b, ObjectiveDirection::Maximize);
  model.close();
  std::vector<std::uint32_t> nodeMap;

  Preprocessor source(model), copy(model);
  // Nothing has been converted yet. copyTo therefore has to fill the source's own graph before
  // copying it, which the check after the call confirms.
  ASSERT_TRUE(source.graphEmpty());
  source.copyTo(copy);
  EXPECT_FALSE(source.graphEmpty());
  EXPECT_EQ(copy.pdag().nodeCount(), source.pdag().nodeCount());
  EXPECT_EQ(copy.pdag().constraints().size(), 2u);
  EXPECT_EQ(copy.pdag().objectives().size(), 2u);
  copy.exportNodeMap(nodeMap);
  // The objective a + 1 and the constraint have nodes as well as the decisions, so the conversion
  // covered the model in full.
  for (std::uint32_t e : {a, b, leq, plus}) EXPECT_NE(nodeMap[e], kNoNode) << e;

  // Only the constraint at position 1 (b): no objective, so a constant 0
  // is minimised; a is not converted.
  Preprocessor subset(model), subsetCopy(model);
  // The request names positions in the model's lists, not expression indices: constraint 1 is b,
  // and the list of objectives is empty.
  subset.convert(ConversionRequest{false, {1}, {}});
  // The graph is no longer empty, so copyTo takes it as it is. Converting again here would bring
  // back the constraint and the objectives that were left out.
  subset.copyTo(subsetCopy);
  EXPECT_EQ(subsetCopy.pdag().constraints().size(), 1u);
  ASSERT_EQ(subsetCopy.pdag().objectives().size(), 1u);
  EXPECT_EQ(subsetCopy.pdag().type(subsetCopy.pdag().objectives()[0]), kind::kConstant);
  subsetCopy.exportNodeMap(nodeMap);
  EXPECT_NE(nodeMap[b], kNoNode);
  EXPECT_EQ(nodeMap[a], kNoNode);
}

}  // namespace
}  // namespace vorlan
