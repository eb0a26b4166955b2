/*
 * Checks a rule that lets the value of a condition decide which of two branch rules must hold: 1
 * selects the true branch, 0 the false one, and a missing branch counts as true. The behaviour
 * tests wrap stub branches in a RuleCondition, start a bench on it, move the condition's leaves
 * and compare the answers and the stubs' call counts. Others cover structure ids, watched nodes,
 * text and a repair through a scanned model. The detection tests run detectRuleCondition on "if"
 * nodes, with branch rules filed beforehand or built on demand, and collectLeaves on the
 * expressions a condition may use.
 */
#include "localsearch/rules/scalar/RuleCondition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/kernel/EngineFixture.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/rules/KernelModelWriter.h"
#include "localsearch/rules/RuleBench.h"
#include "localsearch/rules/scalar/RuleCompositeDetection.h"
#include "localsearch/rules/RuleDetection.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "localsearch/rules/TestRule.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace rule_condition_test {

using testing_engine::ModelRow;
using testing_rule_bench::RuleBench;

// Stands for a condition without a value. It differs from itself, so results must be tested with
// isnan and not by equality.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A branch rule whose answers the test fixes.
class FlagRule final : public testing_rules::FixedAnswerRule {
public:
  // The nodes are a parameter here so that the two branches can watch different or overlapping
  // decisions. The type Xor is what the branches show in the printed text.
  FlagRule(std::vector<NodeIndex> nodes, RuleStatus status, bool satisfied, bool structured = false,
           std::uint8_t tag = 0)
      : FixedAnswerRule(RuleType::Xor, std::move(nodes), status, satisfied, structured, tag) {}
};

// Node 0: the condition c (an integer decision over [0, 5]); nodes 1 and 2
// the decisions the branches watch; node 3 the constant 2; node 4 the
// boolean a = 2 read from node 1; node 5 the objective.
std::vector<ModelRow> rows() {
  // The condition ranges up to 5 rather than 1 so that the tests can give it a value that selects
  // neither branch, such as 2.
  return {
      {kind::kInteger, KernelDag::kIntegerType, 0, 5},
      {kind::kInteger, KernelDag::kIntegerType, 0, 9},
      {kind::kInteger, KernelDag::kIntegerType, 0, 9},
      {kind::kConstant, KernelDag::kIntegerType, 2, 2, {}, {}, 2},
      {kind::kEq, KernelDag::kBooleanType, 0, 1, {1, 3}},
      {kind::kSum, KernelDag::kIntegerType, -testing_engine::kInf, testing_engine::kInf, {0, 1, 2}},
  };
}

// The defaults describe a branch that is present, satisfied and repairs; an empty {} in the table
// of cases means exactly that.
struct Branch {
  bool present = true;
  RuleStatus status = RuleStatus::Holds;
  bool satisfied = true;
};

// status and satisfied are the answers expected from propagate and isSatisfied; the two counts say
// how often each branch may be propagated.
struct Case {
  const char* what;
  double c;
  Branch ruleTrue;
  Branch ruleFalse;
  RuleStatus status;
  bool satisfied;
  std::int64_t trueCalls;
  std::int64_t falseCalls;
};

TEST(RuleConditionTest, TheConditionPicksTheBranchThatMustHold) {
  // Sets present to false; the other members keep their defaults and are not read for an absent
  // branch.
  const Branch none{false};
  // propagate and isSatisfied part ways at c = 2. propagate compares with 0 and 1, finds neither
  // and answers Holds without calling a branch, while isSatisfied lets the false branch decide, so
  // a violated one gives false. For an undefined condition both answers are negative, although
  // both branches would hold.
  const Case cases[] = {
      {"c = 1: the true branch answers", 1, {true, RuleStatus::LeftAlone, false}, {}, RuleStatus::LeftAlone, false, 1,
       0},
      {"c = 1 without a true branch holds without work", 1, none, {true, RuleStatus::Failed, false}, RuleStatus::Holds,
       true, 0, 0},
      {"c = 0: the false branch's failure passes through", 0, {}, {true, RuleStatus::Failed, false},
       RuleStatus::Failed, false, 0, 1},
      {"c = 0 without a false branch", 0, {true, RuleStatus::Failed, false}, none, RuleStatus::Holds, true, 0, 0},
      {"c = 2 with a violated false branch: propagate succeeds, the relation does not hold", 2, {},
       {true, RuleStatus::Failed, false}, RuleStatus::Holds, false, 0, 0},
      {"c = 2 with a satisfied false branch", 2, {true, RuleStatus::Failed, false}, {true, RuleStatus::Failed, true},
       RuleStatus::Holds, true, 0, 0},
      {"an undefined condition fails", kNaN, {}, {}, RuleStatus::Failed, false, 0, 0},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    RuleBench bench(rows(), {1, 0, 0});
    // An absent branch is passed as a null pointer, which the condition accepts on either side.
    auto ruleTrue = t.ruleTrue.present ? std::make_unique<FlagRule>(std::vector<NodeIndex>{1}, t.ruleTrue.status,
                                                                     t.ruleTrue.satisfied)
                                       : nullptr;
    auto ruleFalse = t.ruleFalse.present ? std::make_unique<FlagRule>(std::vector<NodeIndex>{2}, t.ruleFalse.status,
                                                                       t.ruleFalse.satisfied)
                                         : nullptr;
    // Kept to read the counters once the condition owns the branches; null for an absent branch,
    // whose count is then taken as 0.
    const FlagRule* trueRule = ruleTrue.get();
    const FlagRule* falseRule = ruleFalse.get();
    std::vector<std::unique_ptr<Rule>> rules;
    // Node 0 is a decision, so it is both the condition and its own single leaf.
    rules.push_back(std::make_unique<RuleCondition>(std::move(ruleTrue), std::move(ruleFalse), 0,
                                                    std::vector<NodeIndex>{0}));
    bench.start(std::move(rules));
    // The bench starts at c = 1, so the value under test reaches the rule through a move, as it
    // would during the search.
    bench.move(0, t.c);
    const auto& rule = static_cast<const RuleCondition&>(bench.rule(0));
    if (std::isnan(t.c)) {
      EXPECT_TRUE(std::isnan(rule.conditionValue(*bench.network)));
    } else {
      EXPECT_EQ(rule.conditionValue(*bench.network), t.c);
    }
    EXPECT_EQ(rule.propagate(*bench.network), t.status);
    EXPECT_EQ(rule.isSatisfied(*bench.network), t.satisfied);
    // Read after both questions, so the counts also show that isSatisfied propagates no branch: in
    // the first case a second propagation would make 2.
    EXPECT_EQ(trueRule != nullptr ? trueRule->calls : 0, t.trueCalls);
    EXPECT_EQ(falseRule != nullptr ? falseRule->calls : 0, t.falseCalls);
  }
}

TEST(RuleConditionTest, TheConditionIsAnyExpressionOverItsLeaves) {
  // c is "node 1 = 2": the function over leaf 1 computes it afresh.
  RuleBench bench(rows(), {0, 0, 0});
  std::vector<std::unique_ptr<Rule>> rules;
  // The condition is node 4 but its leaf is node 1, the decision the moves change. The false
  // branch is null, as nothing here asks for it.
  rules.push_back(std::make_unique<RuleCondition>(
      std::make_unique<FlagRule>(std::vector<NodeIndex>{2}, RuleStatus::Holds, true), nullptr, 4,
      std::vector<NodeIndex>{1}));
  bench.start(std::move(rules));
  const auto& rule = static_cast<const RuleCondition&>(bench.rule(0));
  EXPECT_TRUE(rule.hasSubDagFunction());
  EXPECT_EQ(bench.network->nbSubDagFunctions(), 1u);
  // The return to 2 after 3 would expose a value kept from an earlier call: the expected results
  // are 1, 0, 1, 0. No evaluation of the graph runs between the moves and the reads.
  for (const double a : {2.0, 3.0, 2.0, 0.0}) {
    bench.move(1, a);
    EXPECT_EQ(rule.conditionValue(*bench.network), a == 2 ? 1 : 0) << a;
  }
}

TEST(RuleConditionTest, BranchStructuresTakeConsecutiveIdsTrueFirst) {
  struct IdCase {
    bool trueStructured, falseStructured;
    std::size_t trueId, falseId;  // kNoId when none
    std::int32_t count;
  };
  // Ids start at 1 because the stub filed first holds 0. With both branches structured they are 1
  // and 2; when the true branch has no structure, the false one moves up to 1 and the true one
  // keeps kNoId.
  const IdCase cases[] = {
      {true, true, 1, 2, 2},
      {false, true, Rule::kNoId, 1, 1},
      {true, false, 1, Rule::kNoId, 1},
  };
  for (const IdCase& t : cases) {
    SCOPED_TRACE(std::to_string(t.trueStructured) + std::to_string(t.falseStructured));
    RuleBench bench(rows(), {0, 0, 0});
    auto ruleTrue = std::make_unique<FlagRule>(std::vector<NodeIndex>{1}, RuleStatus::Holds, true, t.trueStructured, 7);
    auto ruleFalse =
        std::make_unique<FlagRule>(std::vector<NodeIndex>{2}, RuleStatus::Holds, true, t.falseStructured, 9);
    const Rule* trueRule = ruleTrue.get();
    const Rule* falseRule = ruleFalse.get();
    std::vector<std::unique_ptr<Rule>> rules;
    // A structured rule ahead of it takes id 0.
    rules.push_back(std::make_unique<FlagRule>(std::vector<NodeIndex>{1}, RuleStatus::Holds, true, true, 3));
    rules.push_back(std::make_unique<RuleCondition>(std::move(ruleTrue), std::move(ruleFalse), 0,
                                                    std::vector<NodeIndex>{0}));
    bench.start(std::move(rules));
    // Index 1, as the stub ahead of the condition is rule 0.
    const Rule& condition = bench.rule(1);
    EXPECT_TRUE(condition.hasStructure());
    EXPECT_EQ(condition.nbStructures(), t.count);
    EXPECT_EQ(trueRule->structureId(), t.trueId);
    EXPECT_EQ(falseRule->structureId(), t.falseId);
    // The stub's own structure plus those of the branches: 3 in the first case, 2 in the others.
    ASSERT_EQ(bench.network->nbStructures(), static_cast<std::size_t>(1 + t.count));
    // The network holds each branch's structure at that branch's id.
    if (t.trueId != Rule::kNoId) {
      // The tags 7, 9 and 3 differ, so a structure stored under a neighbour's id would show. The
      // guard is needed because kNoId is no index into the network.
      EXPECT_EQ(bench.network->structure(t.trueId).kind(), 7);
    }
    if (t.falseId != Rule::kNoId) {
      EXPECT_EQ(bench.network->structure(t.falseId).kind(), 9);
    }
  }
}

TEST(RuleConditionTest, BranchesReportForTheConditionWhichWatchesTheirNodes) {
  // The branches overlap on node 2 on purpose: the condition must list it once.
  auto ruleTrue = std::make_unique<FlagRule>(std::vector<NodeIndex>{1, 2}, RuleStatus::Holds, true);
  auto ruleFalse = std::make_unique<FlagRule>(std::vector<NodeIndex>{2}, RuleStatus::Holds, true);
  const Rule* trueRule = ruleTrue.get();
  const RuleCondition rule(std::move(ruleTrue), std::move(ruleFalse), 0, {0});
  EXPECT_EQ(trueRule->parentRule(), &rule);
  EXPECT_EQ(rule.subRule(0), trueRule);
  EXPECT_EQ(rule.nbSubRules(), 2);
  // The union of {1, 2} and {2}. The condition's own node 0 is not in it; with it the count would
  // be 3. The next check asks for two different nodes without fixing their order.
  ASSERT_EQ(rule.nbNodes(), 2);
  EXPECT_NE(rule.node(0), rule.node(1));
  EXPECT_TRUE(rule.isCompound());
  const std::string text = rule.toString();
  // Position 0 makes this a prefix test; the id that follows is not compared. The branch lines
  // below are searched anywhere, since the text before them depends on that id.
  EXPECT_EQ(text.rfind(" F    rule_condition: subDagFunctionId_: ", 0), 0u) << text;
  EXPECT_NE(text.find("\n        - ruleTrue       rule_xor: parentRule_: "), std::string::npos) << text;
  EXPECT_NE(text.find("\n        - ruleFalse       rule_xor: parentRule_: "), std::string::npos) << text;
}

TEST(RuleConditionTest, TheScanBuildsTheConditionAndTheNetworkRepairsThroughIt) {
  // if(c, x <= y, 1) as a constraint: the branch is the leq rule the scan
  // builds on demand; the condition rule watches x and y.
  const std::vector<ModelRow> model = {
      {kind::kBoolean, KernelDag::kBooleanType, 0, 1},
      {kind::kInteger, KernelDag::kIntegerType, 0, 9},
      {kind::kInteger, KernelDag::kIntegerType, 0, 9},
      {kind::kLeq, KernelDag::kBooleanType, 0, 1, {1, 2}},
      {kind::kConstant, KernelDag::kBooleanType, 1, 1, {}, {}, 1},
      {kind::kIf, KernelDag::kBooleanType, 0, 1, {0, 3, 4}, {}, 0, true},
      {kind::kSum, KernelDag::kIntegerType, 0, 18, {1, 2}},
  };
  for (const double c : {1.0, 0.0}) {
    SCOPED_TRACE(c);
    // The comparison holds at the start, 2 <= 5, so a change of y can only answer the move below.
    RuleBench bench(model, {c, 2, 5});
    bench.start({});
    ASSERT_EQ(bench.fixedFields->rules().size(), 1u);
    // The leq rule is a part of the condition and is not counted as a detected rule of its own.
    EXPECT_EQ(bench.fixedFields->report(), "[RulesNetworkFixedFields]\n- Nb rules detected = 1\n  * rule_condition = 1\n");
    const auto& rule = static_cast<const RuleCondition&>(bench.rule(0));
    ASSERT_NE(rule.ruleTrue(), nullptr);
    EXPECT_EQ(rule.ruleTrue()->type(), RuleType::LeqInt);
    // The else branch is the constant 1, which needs no rule and leaves this side null.
    EXPECT_EQ(rule.ruleFalse(), nullptr);
    EXPECT_EQ(rule.condition(), 0u);
    // The move raises x above y: while c = 1 the leq rule raises y.
    bench.move(1, 7);
    bench.dag.evaluateUpToLevel({bench.kernel.nbPriorities, false});
    // With c = 1, x = 7 forces y from 5 to 7. With c = 0 the else branch is true, so x = 7 with y
    // = 5 is accepted without a repair or a failure.
    EXPECT_EQ(bench.t(2), c == 1 ? 7 : 5);
    EXPECT_EQ(bench.network->totalNbFailures(), 0);
    EXPECT_TRUE(rule.isSatisfied(*bench.network));
  }
}

// --- Detection

// c (a boolean decision) and two more booleans, an interval with its start,
// constants, a comparison start(x) >= 5 and "if" nodes over them.
class ConditionModel : public testing_kernel_model::KernelModelWriter {
public:
  // The four "if" nodes differ in what detection must tell apart: both branches constant true, an
  // else branch that is the constant false, a condition computed from two decisions, and a
  // condition that is itself a decision. Nodes are added before those that read them, and finish
  // comes last.
  ConditionModel() {
    c = add(kind::kBoolean, kBool, {}, {}, 0, 0, 1);
    d = add(kind::kBoolean, kBool, {}, {}, 0, 0, 1);
    cAndD = add(kind::kAnd, kBool, {c, d}, {}, 0, 0, 1);
    x = add(kind::kInterval, kInt, {}, {}, 0, 0, 0, intervalDomain());
    start = add(kind::kStart, kInt, {x}, {}, 0, 0, 100);
    five = add(kind::kConstant, kInt, {}, {}, 5, 5, 5);
    startGeq5 = add(kind::kGeq, kBool, {start, five}, {}, 0, 0, 1);
    one = add(kind::kConstant, kBool, {}, {}, 1, 1, 1);
    zero = add(kind::kConstant, kBool, {}, {}, 0, 0, 0);
    oneOne = add(kind::kIf, kBool, {c, one, one});
    startOrZero = add(kind::kIf, kBool, {c, startGeq5, zero});
    startOrOne = add(kind::kIf, kBool, {cAndD, startGeq5, one});
    plainStartOrOne = add(kind::kIf, kBool, {c, startGeq5, one});
    kernel = finish();
  }

  NodeIndex c, d, cAndD, x, start, five, startGeq5, one, zero, oneOne, startOrZero, startOrOne, plainStartOrOne;
  std::unique_ptr<KernelDag> kernel;

private:
  static std::unique_ptr<NodeStructure> intervalDomain() {
    auto s = std::make_unique<NodeIntervalStructure>();
    s->start = {0, 100};
    s->end = {0, 100};
    s->length = {0, 100};
    return s;
  }
};

TEST(RuleConditionDetectionTest, BranchesMustBeRulesOrTheConstantTrue) {
  ConditionModel m;
  const RulesNetworkParameters parameters = testing_rules::defaultParameters();
  // The comparison as detection would have filed it under its node.
  DetectedRules detected;
  auto filed = std::make_unique<testing_rules::TestRule>(std::vector<NodeIndex>{m.x});
  const Rule* filedRule = filed.get();
  detected.conditionBranches[m.startGeq5] = std::move(filed);
  RulesNetworkFixedFields fixedFields(*m.kernel, parameters, std::move(detected));
  // A reference to the map the detector takes rules from, so the test sees what was taken and can
  // file a rule again.
  auto& branches = fixedFields.detected().conditionBranches;

  // if(c, 1, 1): no branch rule.
  EXPECT_EQ(detectRuleCondition(fixedFields, m.oneOne), nullptr);
  // Not an "if".
  EXPECT_EQ(detectRuleCondition(fixedFields, m.startGeq5), nullptr);
  // if(c, start(x) >= 5, 0): the else branch is neither a rule nor the
  // constant true; the then branch's rule, taken, goes with the node.
  EXPECT_EQ(detectRuleCondition(fixedFields, m.startOrZero), nullptr);
  // contains is asked first because operator[] would insert a missing key with a null rule, and
  // the next check would then pass for the wrong reason.
  ASSERT_TRUE(branches.contains(m.startGeq5));
  EXPECT_EQ(branches[m.startGeq5], nullptr);

  // if(c and d, start(x) >= 5, 1) with the comparison's rule filed again.
  auto again = std::make_unique<testing_rules::TestRule>(std::vector<NodeIndex>{m.x});
  // The earlier rule was given up with the refused "if", so the old pointer must be replaced
  // before it is compared again.
  filedRule = again.get();
  branches[m.startGeq5] = std::move(again);
  const std::unique_ptr<Rule> made = detectRuleCondition(fixedFields, m.startOrOne);
  ASSERT_NE(made, nullptr);
  const auto& condition = static_cast<const RuleCondition&>(*made);
  EXPECT_EQ(condition.ruleTrue(), filedRule);
  EXPECT_EQ(condition.ruleFalse(), nullptr);
  EXPECT_EQ(condition.condition(), m.cAndD);
  // The condition is the "and" of c and d, so its function needs the two decisions below it and
  // not the node cAndD.
  EXPECT_EQ(condition.leaves(), (std::vector<NodeIndex>{m.c, m.d}));
  EXPECT_EQ(condition.type(), RuleType::Condition);
}

TEST(RuleConditionDetectionTest, ABranchWithoutAFiledRuleAsksThePartDetectors) {
  // if(c, start(x) >= 5, 1): the end-point rule is built on demand.
  ConditionModel m;
  const RulesNetworkParameters parameters = testing_rules::defaultParameters();
  // Nothing is filed under the comparison, so a branch rule can come from the part detectors
  // alone.
  RulesNetworkFixedFields fixedFields(*m.kernel, parameters, DetectedRules{});
  const std::unique_ptr<Rule> made = detectRuleCondition(fixedFields, m.plainStartOrOne);
  ASSERT_NE(made, nullptr);
  const auto& condition = static_cast<const RuleCondition&>(*made);
  ASSERT_NE(condition.ruleTrue(), nullptr);
  EXPECT_EQ(condition.ruleTrue()->type(), RuleType::Start);
  // A branch built on demand is tied to the condition just like a filed one.
  EXPECT_EQ(condition.ruleTrue()->parentRule(), made.get());
  EXPECT_EQ(condition.ruleFalse(), nullptr);
  EXPECT_EQ(condition.leaves(), std::vector<NodeIndex>{m.c});
  // Without the end-point detectors the branch is no rule.
  RulesNetworkParameters noEndPoints = parameters;
  noEndPoints.ruleEndPointEnabled = false;
  RulesNetworkFixedFields without(*m.kernel, noEndPoints, DetectedRules{});
  // The then branch is neither a rule nor the constant true, so the whole "if" yields no rule.
  EXPECT_EQ(detectRuleCondition(without, m.plainStartOrOne), nullptr);
}

TEST(RuleConditionDetectionTest, LeavesOfExpressionsComputedByAFunction) {
  class Model : public testing_kernel_model::KernelModelWriter {
  public:
    Model() {
      a = add(kind::kInteger, kInt);
      b = add(kind::kInteger, kInt);
      // a is an operand twice, yet collectLeaves reports it once: the leaves of this sum are a and
      // b.
      total = sum({a, b, a});
      external = add(kind::kExternal, kInt);
      withExternal = sum({a, external});
      deep = a;
      // Eleven sums nested around a. The one leaf is an ordinary decision, so it is the nesting
      // alone that makes collectLeaves refuse this expression below.
      for (int i = 0; i < 11; ++i) deep = sum({deep});
      kernel = finish();
    }
    NodeIndex a, b, total, external, withExternal, deep;
    std::unique_ptr<KernelDag> kernel;
  } m;
  std::vector<NodeIndex> leaves;
  EXPECT_TRUE(rule_composite_detection::collectLeaves(*m.kernel, m.total, {}, leaves));
  EXPECT_EQ(leaves, (std::vector<NodeIndex>{m.a, m.b}));
  leaves.clear();
  // The third argument lists nodes the expression may not read. b is a leaf of total, so the same
  // sum that was accepted above is refused.
  EXPECT_FALSE(rule_composite_detection::collectLeaves(*m.kernel, m.total, {m.b}, leaves));
  leaves.clear();
  // The external node rules out the whole sum, although its other operand a is a plain decision.
  EXPECT_FALSE(rule_composite_detection::collectLeaves(*m.kernel, m.withExternal, {}, leaves));
  leaves.clear();
  EXPECT_FALSE(rule_composite_detection::collectLeaves(*m.kernel, m.deep, {}, leaves));
}

}  // namespace rule_condition_test
}  // namespace vorlan
