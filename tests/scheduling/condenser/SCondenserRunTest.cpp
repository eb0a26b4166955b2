#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/TraceContext.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagText.h"
#include "scheduling/condenser/SCondenser.h"

namespace vorlan {
namespace scondenser_run_test {

PNode collectionNode(PDag& dag, NodeKind k, std::int64_t n) {
  const PNode c = dag.addNode(k, subvalue::kInt);
  dynamic_cast<DomainSizeDataSet&>(*c.dataSet()).domainSize = n;
  dynamic_cast<DecisionCollectionDomain&>(*c.domain()).init(n);
  return c;
}

class RunTraceSink final : public TraceHandler {
 public:
  void write(const char* text, std::int32_t length) override { received.append(text, static_cast<std::size_t>(length)); }
  std::string received;
};

// Runs the condenser with the scheduling channel captured.
std::string tracedRun(SCondenser& condenser, bool& ran) {
  RunTraceSink sink;
  TraceContext context;
  context.channel(TraceChannel::Scheduling).handler = &sink;
  {
    ScopedTraceContext scope(&context);
    ran = condenser.run();
  }
  return sink.received;
}

// The lines of `text` that contain `part`.
std::vector<std::string> linesWith(const std::string& text, const std::string& part) {
  std::vector<std::string> out;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(begin, end - begin);
    if (line.find(part) != std::string::npos) out.push_back(line);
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
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(begin, end - begin);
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
  bool build(SchedulingTranslator&) override { return true; }
  std::string toString(const SCondenser& condenser) const override {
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

TEST(SCondenserRunTest, GraphWithoutIntervalsRunsOnlyWhenForced) {
  for (const std::uint8_t force : {0, 1}) {
    PDag dag;
    dag.addNode(kind::kInteger, subvalue::kInt);
    collectionNode(dag, kind::kList, 3);
    SCondenser condenser(dag, {3, force, 0, 0});
    bool ran = false;
    const std::string text = tracedRun(condenser, ran);
    EXPECT_EQ(ran, force == 1) << int(force);
    EXPECT_EQ(condenser.integerVars.size(), force ? 2u : 1u) << int(force);
    EXPECT_EQ(condenser.listVars.size(), force ? 1u : 0u) << int(force);
    // Nothing is written when the run does not happen.
    EXPECT_EQ(text.empty(), force == 0) << text;
  }
}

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

  ASSERT_EQ(condenser.intervalVars.size(), 3u);
  EXPECT_EQ(condenser.intervalVars[1].key, SCondenser::VarKey(itv1));
  EXPECT_EQ(condenser.intervalVars[2].key, SCondenser::VarKey(itv2));
  EXPECT_EQ(condenser.findIntervalVar(SCondenser::VarKey(itv2)), 2u);
  ASSERT_EQ(condenser.integerVars.size(), 3u);
  EXPECT_EQ(condenser.integerVars[1].key, SCondenser::VarKey(b));
  EXPECT_EQ(condenser.integerVars[1].valueRange, (Int64Interval{0, 1}));
  EXPECT_EQ(condenser.integerVars[2].key, SCondenser::VarKey(x));
  EXPECT_EQ(condenser.integerVars[2].valueRange, (Int64Interval{-2, 9}));
  ASSERT_EQ(condenser.floatVars.size(), 1u);
  EXPECT_EQ(condenser.floatVars[0].node, f);
  ASSERT_EQ(condenser.setVars.size(), 1u);
  EXPECT_EQ(condenser.setVars[0].node, s);
  EXPECT_EQ(condenser.setVars[0].universeSize, 4);
  ASSERT_EQ(condenser.listVars.size(), 1u);
  EXPECT_EQ(condenser.listVars[0].node, l);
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
  dynamic_cast<DecisionCollectionDomain&>(*bad.domain()).restrictCount(bad, {5, 5});
  SCondenser condenser(dag, {});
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
  condenser.intervalVars[1].consistent = 0;
  condenser.integerVars[1].consistent = 0;
  condenser.floatVars[0].consistent = 0;
  condenser.listVars[0].consistent = 0;
  condenser.setVars[0].consistent = 0;
  condenser.finalize();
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
  condenser.internIntArray({3, 1, 2});
  auto node = std::make_unique<FakeNode>(5);
  node->read = {dag.node(0), dag.node(1)};
  node->defined = {dag.node(2)};
  condenser.cpNodes.push_back(std::move(node));
  condenser.cpNodes.push_back(std::make_unique<FakeNode>(18));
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
  const std::size_t graphAt = untagged.find(toString(dag) + "\n");
  const std::size_t dumpAt = untagged.find("Constants:\nVariables:\n");
  EXPECT_NE(graphAt, std::string::npos) << traced;
  EXPECT_NE(dumpAt, std::string::npos) << traced;
  EXPECT_LT(graphAt, dumpAt) << traced;
  EXPECT_TRUE(linesWith(traced, "skipped").empty()) << traced;
}

TEST(SCondenserRunTest, QuietBelowVerbosityThree) {
  PDag dag;
  dag.addNode(kind::kInterval, subvalue::kInt);
  SCondenser condenser(dag, {2, 0, 1, 1});
  bool ran = false;
  EXPECT_EQ(tracedRun(condenser, ran), "");
  EXPECT_TRUE(ran);
}

TEST(SCondenserRunTest, UnavailableStepsAreTracedInOrder) {
  struct Case {
    std::uint8_t listTransitions;
    std::uint8_t bucketExprs;
  };
  for (const Case c : {Case{0, 0}, Case{1, 0}, Case{0, 1}, Case{1, 1}}) {
    PDag dag;
    dag.addNode(kind::kInterval, subvalue::kInt);
    SCondenser condenser(dag, {4, 0, c.listTransitions, c.bucketExprs});
    bool ran = false;
    const std::vector<std::string> lines = linesWith(tracedRun(condenser, ran), "skipped");
    ASSERT_TRUE(ran);
    std::vector<std::string> expected;
    const auto step = [&expected](const std::string& steps, const std::string& name) {
      expected.push_back("condenser step " + steps + " (" + name + ") not available: skipped");
    };
    step("1", "collection families");
    step("2", "collection families, second pass");
    step("3", "couplings, first form");
    step("4", "couplings, second form");
    step("5", "couplings, third form");
    step("6", "implications");
    step("7", "logical links");
    step("9", "synchronised optional intervals");
    step("10", "optional-interval expressions");
    step("11-14", "interval bounds");
    step("15-18", "disjunctive groups");
    step("19", "matrix sums over lists");
    step("20-22", "disjoint pairs");
    step("23-24", "states");
    step("25-28", "precedences");
    step("29-31", "interval equalities");
    step("32", "cumulative functions");
    if (c.bucketExprs) step("33", "bucket energy");
    step("34-37", "transitions");
    step("38", "optional-interval intensity");
    step("39-44", "intensity and within");
    step("45", "ordered intervals bound constraints");
    step("46", "ordered intervals bound expressions");
    step("47", "list bound expressions");
    step("48", "overlaps");
    step("49", "piecewise functions");
    step("50", "variadic hulls");
    if (c.listTransitions) step("51", "list transitions");
    step("52-56", "alternatives");
    step("57", "sums over constant vectors");
    ASSERT_EQ(lines.size(), expected.size()) << int(c.listTransitions) << int(c.bucketExprs);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // Each traced line carries the channel's tag before the text.
      EXPECT_NE(lines[i].find(expected[i]), std::string::npos) << lines[i] << " vs " << expected[i];
      EXPECT_EQ(lines[i].size() - lines[i].find(expected[i]), expected[i].size()) << lines[i];
    }
  }
}

}  // namespace scondenser_run_test
}  // namespace vorlan
