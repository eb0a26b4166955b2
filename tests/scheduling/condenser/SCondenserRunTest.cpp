/*
 * Tests SCondenser::run() from the graph to its results: which variables it creates, when it
 * declines to run, what it reports as inconsistent, and what it dumps and traces. A test builds a
 * PDag, constructs a condenser with its settings, runs it, and then reads its public tables.
 * tracedRun() wraps the run where the trace text matters. The interval and integer tables begin
 * with an absent entry, so their decisions start at index 1, while floats, lists and sets start at
 * index 0. The last test feeds the condenser a graph presolved from a BModel.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/ActionProgress.h"
#include "core/TraceContext.h"
#include "model/BModel.h"
#include "model/OperatorCodes.h"
#include "presolve/Preprocessor.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagText.h"
#include "scheduling/condenser/SCondenser.h"
#include "solver/PreprocessingPlan.h"

namespace vorlan {
namespace scondenser_run_test {

// The data set and the domain each hold the candidate count and must be given the same n. k must
// be a list or set kind, since the reference casts throw std::bad_cast for other types.
PNode collectionNode(PDag& dag, NodeKind k, std::int64_t n) {
  const PNode c = dag.addNode(k, subvalue::kInt);
  dynamic_cast<DomainSizeDataSet&>(*c.dataSet()).domainSize = n;
  dynamic_cast<DecisionCollectionDomain&>(*c.domain()).init(n);
  return c;
}

// Collects the pieces written to one trace channel into a single string. The length is passed
// explicitly, so the text need not end in a null character, and a line may arrive in several
// pieces.
class RunTraceSink final : public TraceHandler {
 public:
  void write(const char* text, std::int32_t length) override { received.append(text, static_cast<std::size_t>(length)); }
  std::string received;
};

// Runs the condenser with the scheduling channel captured.
std::string tracedRun(SCondenser& condenser, bool& ran) {
  // Declared before the context and the scope, so it outlives both of them and is still there when
  // the text is returned.
  RunTraceSink sink;
  TraceContext context;
  // Just this channel gets the sink, so text on other channels does not reach the result.
  context.channel(TraceChannel::Scheduling).handler = &sink;
  {
    // The inner block ends the scope before the sink is read. The run's own result goes out
    // through ran, as the return value is the text.
    ScopedTraceContext scope(&context);
    ran = condenser.run();
  }
  return sink.received;
}

// The lines of `text` that contain `fragment`.
std::vector<std::string> linesWith(const std::string& text, const std::string& fragment) {
  std::vector<std::string> out;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    // A last line without a newline is still examined. begin then becomes text.size() + 1, which
    // ends the loop.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(begin, end - begin);
    if (line.find(fragment) != std::string::npos) out.push_back(line);
    begin = end + 1;
  }
  return out;
}

// The text without the channel tag at the start of each line.
std::string untag(const std::string& text) {
  const std::string tag = "<sched> ";
  std::string out;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    // Unlike in linesWith, end is one past the newline, so the newline stays in the copied line
    // and the text keeps its layout.
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(begin, end - begin);
    // rfind with position 0 can match just at the start, so a tag in the middle of a line is left
    // alone.
    if (line.rfind(tag, 0) == 0) line.erase(0, tag.size());
    out += line;
    begin = end;
  }
  return out;
}

// A condensed node of a test, reading and defining given nodes.
class FakeNode final : public SCondenser::CPNode {
 public:
  explicit FakeNode(std::int32_t k) : kind_(k) {}
  std::int32_t kind() const override { return kind_; }
  // Does nothing with the translator, because these tests stop at the condensed nodes.
  bool build(SchedulingTranslator&) override { return true; }
  std::string toString(const SCondenser& condenser) const override {
    // Reads the condenser it is given, so the dump shows that the node is passed the condenser
    // that owns it. The count includes the absent entry: one interval in the graph gives 2.
    return "fake over " + std::to_string(condenser.intervalVars.size()) + " intervals";
  }

 private:
  std::int32_t kind_;
};

TEST(SCondenserRunTest, ConstructionCopiesSettingsAndCounts) {
  PDag dag;
  dag.addNode(kind::kInterval, subvalue::kInt);
  dag.addNode(kind::kInterval, subvalue::kInt);
  dag.addNode(kind::kInteger, subvalue::kInt);
  // The settings are, in order, verbosity, force, listTransitions and bucketExprs. The type counts
  // are taken at construction, since they are read below without a run.
  SCondenser condenser(dag, {7, 1, 1, 0});
  EXPECT_EQ(condenser.dag(), &dag);
  EXPECT_EQ(condenser.verbosity, 7u);
  EXPECT_EQ(condenser.force, 1);
  EXPECT_EQ(condenser.listTransitions, 1);
  EXPECT_EQ(condenser.bucketExprs, 0);
  EXPECT_EQ(condenser.typeCounts().typeCount(kind::kInterval), 2);
  EXPECT_EQ(condenser.typeCounts().typeCount(kind::kInteger), 1);
  // Only the absent interval and the absent integer exist before the run.
  ASSERT_EQ(condenser.intervalVars.size(), 1u);
  ASSERT_EQ(condenser.integerVars.size(), 1u);
  EXPECT_EQ(condenser.intervalVars[0].absent, 1);
  EXPECT_EQ(condenser.integerVars[0].absent, 1);
  EXPECT_TRUE(condenser.cpNodes.empty());
  EXPECT_TRUE(condenser.condensedNodes.empty());
  EXPECT_TRUE(condenser.inconsistentNodes.empty());
}

// Without an interval there is nothing to schedule, so run() returns false and leaves the tables
// as constructed unless force is set.
TEST(SCondenserRunTest, GraphWithoutIntervalsRunsOnlyWhenForced) {
  for (const std::uint8_t force : {0, 1}) {
    PDag dag;
    dag.addNode(kind::kInteger, subvalue::kInt);
    collectionNode(dag, kind::kList, 3);
    // Verbosity 3 makes a run that takes place write text, so an empty trace shows that it did
    // not.
    SCondenser condenser(dag, {3, force, 0, 0});
    bool ran = false;
    const std::string text = tracedRun(condenser, ran);
    // The cast makes the message print a number, as a std::uint8_t would be streamed as a
    // character.
    EXPECT_EQ(ran, force == 1) << int(force);
    // The absent entry is there in both cases. The forced run adds the one integer of the graph.
    EXPECT_EQ(condenser.integerVars.size(), force ? 2u : 1u) << int(force);
    EXPECT_EQ(condenser.listVars.size(), force ? 1u : 0u) << int(force);
    // Nothing is written when the run does not happen.
    EXPECT_EQ(text.empty(), force == 0) << text;
  }
}

// The kinds are interleaved on purpose: each table must follow the order of node indices within
// its own kinds, whatever lies between them.
TEST(SCondenserRunTest, DecisionsGetVariablesInIndexOrder) {
  PDag dag;
  const PNode b = dag.addNode(kind::kBoolean, subvalue::kBool);
  const PNode itv1 = dag.addNode(kind::kInterval, subvalue::kInt);
  const PNode x = dag.addNode(kind::kInteger, subvalue::kInt);
  ASSERT_TRUE(x.setBounds({-2, 9}));
  const PNode f = dag.addNode(kind::kFloat, subvalue::kFloat);
  const PNode s = collectionNode(dag, kind::kSet, 4);
  const PNode l = collectionNode(dag, kind::kList, 2);
  const PNode c = dag.addIntConstant(5);
  const PNode sum = dag.addNode(kind::kSum, subvalue::kInt);
  const PNode itv2 = dag.addNode(kind::kInterval, subvalue::kInt);
  SCondenser condenser(dag, {});
  ASSERT_TRUE(condenser.run());

  // Two intervals and the absent entry at index 0.
  ASSERT_EQ(condenser.intervalVars.size(), 3u);
  EXPECT_EQ(condenser.intervalVars[1].key, SCondenser::VarKey(itv1));
  EXPECT_EQ(condenser.intervalVars[2].key, SCondenser::VarKey(itv2));
  EXPECT_EQ(condenser.findIntervalVar(SCondenser::VarKey(itv2)), 2u);
  ASSERT_EQ(condenser.integerVars.size(), 3u);
  EXPECT_EQ(condenser.integerVars[1].key, SCondenser::VarKey(b));
  // A boolean decision shares the integer table, with the range 0..1. It comes before x because
  // its node was added first.
  EXPECT_EQ(condenser.integerVars[1].valueRange, (Int64Interval{0, 1}));
  EXPECT_EQ(condenser.integerVars[2].key, SCondenser::VarKey(x));
  EXPECT_EQ(condenser.integerVars[2].valueRange, (Int64Interval{-2, 9}));
  // This table has no absent entry, so the first float is at index 0.
  ASSERT_EQ(condenser.floatVars.size(), 1u);
  EXPECT_EQ(condenser.floatVars[0].node, f);
  ASSERT_EQ(condenser.setVars.size(), 1u);
  EXPECT_EQ(condenser.setVars[0].node, s);
  EXPECT_EQ(condenser.setVars[0].universeSize, 4);
  ASSERT_EQ(condenser.listVars.size(), 1u);
  EXPECT_EQ(condenser.listVars[0].node, l);
  // 0 is a real position here, unlike in the interval table, where it means absent.
  EXPECT_EQ(condenser.listVarIndex(l), 0u);
  // Constants and expressions give no variable, and nothing is absorbed.
  EXPECT_FALSE(condenser.hasIntervalVar(SCondenser::VarKey(c)));
  EXPECT_FALSE(condenser.isCondensed(sum));
  EXPECT_TRUE(condenser.condensedNodes.empty());
  EXPECT_TRUE(condenser.cpNodes.empty());
  EXPECT_TRUE(condenser.inconsistentNodes.empty());
}

TEST(SCondenserRunTest, InconsistentCollectionIsReported) {
  PDag dag;
  dag.addNode(kind::kInterval, subvalue::kInt);
  const PNode good = collectionNode(dag, kind::kSet, 3);
  // A set of at least five of three candidates cannot exist.
  const PNode bad = collectionNode(dag, kind::kSet, 3);
  // Asking for 5 members of 3 candidates leaves no possible count.
  dynamic_cast<DecisionCollectionDomain&>(*bad.domain()).restrictCount(bad, {5, 5});
  SCondenser condenser(dag, {});
  // The run still returns true: a contradiction is reported through inconsistentNodes and the
  // variable's consistent flag, not through the result.
  ASSERT_TRUE(condenser.run());
  ASSERT_EQ(condenser.setVars.size(), 2u);
  EXPECT_EQ(condenser.setVars[0].consistent, 1);
  EXPECT_EQ(condenser.setVars[1].consistent, 0);
  ASSERT_EQ(condenser.inconsistentNodes.size(), 1u);
  EXPECT_EQ(condenser.inconsistentNodes.count(bad), 1u);
  EXPECT_EQ(condenser.inconsistentNodes.count(good), 0u);
}

TEST(SCondenserRunTest, FinalizeCollectsEveryKindOfVariable) {
  PDag dag;
  const PNode itv = dag.addNode(kind::kInterval, subvalue::kInt);
  const PNode x = dag.addNode(kind::kInteger, subvalue::kInt);
  const PNode f = dag.addNode(kind::kFloat, subvalue::kFloat);
  const PNode l = collectionNode(dag, kind::kList, 2);
  const PNode s = collectionNode(dag, kind::kSet, 2);
  SCondenser condenser(dag, {});
  ASSERT_TRUE(condenser.run());
  EXPECT_TRUE(condenser.inconsistentNodes.empty());
  // The run found no contradiction, so the flags are cleared by hand, one per table. Intervals and
  // integers use index 1 because index 0 is the absent entry, which belongs to no decision.
  condenser.intervalVars[1].consistent = 0;
  condenser.integerVars[1].consistent = 0;
  condenser.floatVars[0].consistent = 0;
  condenser.listVars[0].consistent = 0;
  condenser.setVars[0].consistent = 0;
  // Calling it again after the run rereads the flags and adds the nodes of the variables marked
  // inconsistent.
  condenser.finalize();
  // Compares the whole set, so an extra node, for instance one taken from an absent entry, would
  // fail the test as well.
  EXPECT_EQ(condenser.inconsistentNodes, (std::unordered_set<PNode, SCondenser::PNodeHash>{itv, x, f, l, s}));
}

TEST(SCondenserRunTest, DumpTextOfSmallModel) {
  PDag dag;
  dag.addNode(kind::kInterval, subvalue::kInt);
  const PNode x = dag.addNode(kind::kInteger, subvalue::kInt);
  ASSERT_TRUE(x.setBounds({1, 4}));
  collectionNode(dag, kind::kList, 2);
  SCondenser condenser(dag, {3, 0, 0, 0});
  bool ran = false;
  const std::string traced = tracedRun(condenser, ran);
  ASSERT_TRUE(ran);
  // Interned after the run, so the constant appears in the toString() below but not in the dump
  // already traced.
  condenser.internIntArray({3, 1, 2});
  auto node = std::make_unique<FakeNode>(5);
  // Nodes 0 and 1 are the interval and the integer, node 2 is the list. They show up as "#0 #1"
  // and "#2" in the line of this node.
  node->read = {dag.node(0), dag.node(1)};
  node->defined = {dag.node(2)};
  condenser.cpNodes.push_back(std::move(node));
  // Neither reads nor defines anything, which pins how empty node lists are printed.
  condenser.cpNodes.push_back(std::make_unique<FakeNode>(18));
  // The numbers of v0, v1 and l2 run on across the kinds and equal the node indices here, not the
  // positions in the tables, which are 1, 1 and 0. Condensed nodes are shown as position and kind,
  // then the defined nodes, then the read ones.
  const std::string expected =
      "Constants:\n"
      "   A0 constantIntArray(3, 1, 2)\n"
      "Variables:\n"
      "   abs interval(absent)\n"
      "   v0 interval(optional, start=-oo..+oo, length=0..+oo, end=-oo..+oo)\n"
      "   abs integer(absent)\n"
      "   v1 integer(range=1..4)\n"
      "   l2 list([(0),(1)])\n"
      "Expressions:\n"
      "Log net:\n"
      "\n"  // no literal and an empty network
      "\n"
      "Condenser:\n"
      "<#C0:5>{ #2 } <= { #0 #1 } [ fake over 2 intervals ]\n"
      "<#C1:18>{ } <= { } [ fake over 2 intervals ]\n";
  EXPECT_EQ(condenser.toString(), expected);
  // At verbosity 3 the run writes the graph's text, then the dump, each
  // line tagged with the channel.
  const std::string untagged = untag(traced);
  // The graph's text is taken after the run, so finding it in the trace also requires that the run
  // left that text unchanged.
  const std::size_t graphAt = untagged.find(toString(dag) + "\n");
  // The two headings are adjacent because no constant had been interned when the run wrote its
  // dump.
  const std::size_t dumpAt = untagged.find("Constants:\nVariables:\n");
  EXPECT_NE(graphAt, std::string::npos) << traced;
  EXPECT_NE(dumpAt, std::string::npos) << traced;
  EXPECT_LT(graphAt, dumpAt) << traced;
  EXPECT_TRUE(linesWith(traced, "skipped").empty()) << traced;
}

// The constants come table by table: integer arrays, float arrays, compact
// arrays, then interval sets, each in index order.
TEST(SCondenserRunTest, DumpListsConstantsTableByTable) {
  PDag dag;
  dag.addNode(kind::kInterval, subvalue::kInt);
  SCondenser condenser(dag, {});
  ASSERT_TRUE(condenser.run());
  // Interned in an order different from the dump's.
  condenser.internPairVector(SIntervalSetEntry::fromPairs({{2, 5}, {0, 1}}));
  // Three values give the runs {0, 4} and {2, 6}: 4 from position 0 and 6 from position 2. The
  // closing {3, 0} sits at the length of the list, and 4..6 is the range of the values.
  condenser.internValueList({4, 4, 6});
  condenser.internFloatArray({0.5, 1.5});
  condenser.internIntArray({9});
  condenser.internIntArray({1, 2});
  condenser.internFloatArray({2.5});
  // Numbering restarts in each table, so A0 and A1 occur for both the integer and the float
  // arrays.
  const std::string expected =
      "Constants:\n"
      "   A0 constantIntArray(9)\n"
      "   A1 constantIntArray(1, 2)\n"
      "   A0 constantFloatArray(0.5, 1.5)\n"
      "   A1 constantFloatArray(2.5)\n"
      "   F0 CA[ 4..6 ]( {0, 4} {2, 6} {3, 0} )\n"
      "   W0 constantIntervalSet(0..1, 2..5)\n"
      "Variables:\n";
  const std::string dump = condenser.toString();
  // Just the beginning is compared; what follows the Variables heading belongs to other tests.
  EXPECT_EQ(dump.substr(0, expected.size()), expected) << dump;
}

// Implications stated before the closure step are closed by the run:
// a => b and b => c give a => c, which the steps after the closure consult.
TEST(SCondenserRunTest, RunClosesTheLogicalNetwork) {
  // The pass without a run is the control: it shows that a => c is not available from the two
  // stated implications until the network is closed.
  for (const bool run : {false, true}) {
    PDag dag;
    const PNode a = dag.addNode(kind::kInterval, subvalue::kInt);
    const PNode b = dag.addNode(kind::kInterval, subvalue::kInt);
    const PNode c = dag.addNode(kind::kInterval, subvalue::kInt);
    SCondenser condenser(dag, {});
    const SCondenser::Literal la(a, -1);
    const SCondenser::Literal lb(b, -1);
    const SCondenser::Literal lc(c, -1);
    // The literals are added before any implication, and each must be new.
    for (const auto& l : {la, lb, lc}) ASSERT_TRUE(condenser.logNet.addLiteral(l));
    condenser.logNet.addImplication(true, la, false, true, lb);
    condenser.logNet.addImplication(true, lb, false, true, lc);
    if (run) {
      ASSERT_TRUE(condenser.run());
      EXPECT_TRUE(condenser.logNet.entails(la, false, lc));
      // Closing follows the direction of the implications and does not turn the chain into an
      // equivalence.
      EXPECT_FALSE(condenser.logNet.entails(lc, false, la));
      EXPECT_TRUE(condenser.inconsistentNodes.empty());
    } else {
      EXPECT_FALSE(condenser.logNet.entails(la, false, lc));
    }
  }
}

TEST(SCondenserRunTest, QuietBelowVerbosityThree) {
  PDag dag;
  dag.addNode(kind::kInterval, subvalue::kInt);
  // Both switches are on, so the steps they control must stay silent at verbosity 2 as well.
  SCondenser condenser(dag, {2, 0, 1, 1});
  bool ran = false;
  EXPECT_EQ(tracedRun(condenser, ran), "");
  EXPECT_TRUE(ran);
}

// Every step of the run is built: at verbosity 4, whatever the switches, no
// step is traced as skipped.
TEST(SCondenserRunTest, NoStepIsSkipped) {
  struct Case {
    std::uint8_t listTransitions;
    std::uint8_t bucketExprs;
  };
  // All four combinations of the two switches.
  for (const Case c : {Case{0, 0}, Case{1, 0}, Case{0, 1}, Case{1, 1}}) {
    PDag dag;
    dag.addNode(kind::kInterval, subvalue::kInt);
    SCondenser condenser(dag, {4, 0, c.listTransitions, c.bucketExprs});
    bool ran = false;
    const std::vector<std::string> lines = linesWith(tracedRun(condenser, ran), "skipped");
    // Needed besides the check below: a graph that is not run writes nothing, and would pass for
    // lack of lines.
    ASSERT_TRUE(ran);
    // The streamed part is evaluated just when the check fails, and then there is at least one
    // line, so front() is valid.
    EXPECT_TRUE(lines.empty()) << int(c.listTransitions) << int(c.bucketExprs) << ": " << lines.front();
  }
}

// interval(0, 100) starting at 10 or later; x = int(0, 10) with x <= 7; a
// list of 4 not empty, a set of 3 with at most 2 members, a bool and a
// float, presolved by the bounds calculators, then condensed.
TEST(SCondenserRunTest, PresolvedModelGivesOneVariablePerDecision) {
  BModel model;
  // Creates a decision with its lower and upper bound as operands, in that order. The float below
  // gets integer constants too.
  const auto bounded = [&model](std::uint8_t code, std::int64_t lo, std::int64_t hi) {
    const std::uint32_t e = model.createExpression(code);
    model.addOperand(e, model.intConstant(lo));
    model.addOperand(e, model.intConstant(hi));
    return e;
  };
  const std::uint32_t interval = bounded(op::kInterval, 0, 100);
  const std::uint32_t x = bounded(op::kInt, 0, 10);
  const std::uint32_t list = model.createExpression(op::kList);
  model.addOperand(list, model.intConstant(4));
  const std::uint32_t set = model.createExpression(op::kSet);
  model.addOperand(set, model.intConstant(3));
  const std::uint32_t b = model.createExpression(op::kBool);
  const std::uint32_t f = bounded(op::kFloat, -1, 2);
  // x <= 7 is stated as a constraint and not in the domain, so x can reach 0..7 just by the
  // presolve.
  const std::uint32_t leq = model.createExpression(op::kLeq);
  model.addOperand(leq, x);
  model.addOperand(leq, model.intConstant(7));
  model.addConstraint(leq);
  // Unused decisions are dropped: each of the others appears in a constraint.
  const auto constrain = [&model](std::uint8_t relation, std::uint8_t function, std::uint32_t e, std::int64_t v) {
    const std::uint32_t of = model.createExpression(function);
    model.addOperand(of, e);
    const std::uint32_t ct = model.createExpression(relation);
    model.addOperand(ct, of);
    model.addOperand(ct, model.intConstant(v));
    model.addConstraint(ct);
  };
  constrain(op::kGeq, op::kStart, interval, 10);
  constrain(op::kGeq, op::kCount, list, 1);
  constrain(op::kLeq, op::kCount, set, 2);
  const std::uint32_t sum = model.createExpression(op::kSum);
  // The boolean and the float are in no constraint. The objective is what keeps them in the graph.
  for (const std::uint32_t e : {x, b, f}) model.addOperand(sum, e);
  model.addObjective(sum, ObjectiveDirection::Minimize);
  // The model is complete and closed before it is handed to the preprocessor.
  model.close();

  Preprocessor preprocessor(model);
  preprocessor.convert(ConversionRequest{});
  // The two calculators are nested as children of one bounds action. They are appended after the
  // conversion and carried out by run().
  preprocessor.appendActions({{PreprocessingAction::BoundsCalculator,
                               std::monostate{},
                               {{PreprocessingAction::RefineBoundsCalculator, std::monostate{}, {}},
                                {PreprocessingAction::InferBoundsCalculator, InferBoundsCalculatorSettings{true}, {}}}}});
  ActionProgress progress;
  preprocessor.run(progress);
  // A contradiction would make the checks on the graph below meaningless, so the test stops here.
  ASSERT_FALSE(preprocessor.isInconsistent());
  PDag& dag = preprocessor.pdag();

  SCondenser condenser(dag, {});
  ASSERT_TRUE(condenser.run()) << toString(dag);
  // Gives the indices of the nodes of one kind, ascending. Conversion and presolve decide the node
  // numbering, so the test looks the nodes up instead of assuming their positions.
  const auto only = [&dag](NodeKind k) {
    std::vector<std::uint32_t> found;
    for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
      if (dag.type(i) == k) found.push_back(i);
    }
    return found;
  };
  ASSERT_EQ(only(kind::kInterval).size(), 1u) << toString(dag);
  ASSERT_EQ(condenser.intervalVars.size(), 2u);
  const SCondenser::IntervalVar& itv = condenser.intervalVars[1];
  EXPECT_EQ(itv.key.node.index, only(kind::kInterval)[0]);
  // The interval was not made optional, so it is surely present. Its start has been raised from 0
  // to 10 by the constraint, and its end keeps the 100 of the declaration.
  EXPECT_EQ(itv.present, 1) << itv.toString(condenser, true);
  EXPECT_EQ(itv.start.lo, 10) << itv.toString(condenser, true);
  EXPECT_EQ(itv.end.hi, 100) << itv.toString(condenser, true);

  // The integer and the boolean, in graph order; x carries the presolved bound.
  const std::size_t integers = only(kind::kInteger).size() + only(kind::kBoolean).size();
  // The extra 1 is the absent entry. The expected number is counted from the presolved graph.
  ASSERT_EQ(condenser.integerVars.size(), 1 + integers) << toString(dag);
  // Makes sure that the range check on x has really been reached, since the loop alone would also
  // pass with no integer in the table.
  bool sawX = false;
  for (std::size_t i = 1; i < condenser.integerVars.size(); ++i) {
    const SCondenser::IntegerVar& v = condenser.integerVars[i];
    if (v.key.node.type() == kind::kInteger) {
      sawX = true;
      EXPECT_EQ(v.valueRange, (Int64Interval{0, 7})) << v.toString(condenser, true);
    } else {
      EXPECT_EQ(v.valueRange, (Int64Interval{0, 1})) << v.toString(condenser, true);
    }
    // The first decision has just the absent entry before it, so the comparison starts at the
    // second. Strictly rising indices also rule out a node that is listed twice.
    if (i > 1) {
      EXPECT_LT(condenser.integerVars[i - 1].key.node.index, v.key.node.index);
    }
  }
  EXPECT_TRUE(sawX) << toString(dag);
  ASSERT_EQ(condenser.floatVars.size(), only(kind::kFloat).size());
  ASSERT_EQ(condenser.listVars.size(), 1u);
  EXPECT_EQ(condenser.listVars[0].universeSize, 4);
  // The lower end comes from count >= 1, the upper end from the 4 candidates. For the set below,
  // count <= 2 cuts the upper end from 3 to 2 and the lower end stays 0.
  EXPECT_EQ(condenser.listVars[0].size, (Int64Interval{1, 4}));
  ASSERT_EQ(condenser.setVars.size(), 1u);
  EXPECT_EQ(condenser.setVars[0].universeSize, 3);
  EXPECT_EQ(condenser.setVars[0].size, (Int64Interval{0, 2}));
  EXPECT_TRUE(condenser.inconsistentNodes.empty());
}

}  // namespace scondenser_run_test
}  // namespace vorlan
