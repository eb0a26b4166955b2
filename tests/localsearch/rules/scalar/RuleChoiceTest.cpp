/*
 * Checks that a choice rule holds as soon as a root evaluates to one or an alternative is
 * satisfied, and otherwise tries its alternatives until one repairs. The behaviour tests hand stub
 * alternatives to build(), which gives them to a choice, starts a bench on it and applies the
 * moves of a and b; the stubs' call counters then show how much work propagate did. Further tests
 * cover structure ids, the printed text and a repair through a scanned model. The detection tests
 * start from rules already filed under comparison nodes and follow, by pointer identity, which
 * composite takes them.
 */
#include "localsearch/rules/scalar/RuleChoice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/EngineFixture.h"
#include "localsearch/rules/KernelModelWriter.h"
#include "localsearch/rules/RuleBench.h"
#include "localsearch/rules/scalar/RuleCompositeDetection.h"
#include "localsearch/rules/RuleDetection.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "localsearch/rules/TestRule.h"
#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace rule_choice_test {

using testing_engine::ModelRow;
using testing_rule_bench::RuleBench;

// An alternative watching node 2 whose answers the test fixes.
class FixedRule final : public testing_rules::FixedAnswerRule {
public:
  // The stubs share the watched node 2, so a choice over several of them still has a single node.
  // A structured stub's tag comes back as the kind of its structure in the network.
  explicit FixedRule(RuleStatus status, bool satisfied = false, bool structured = false, std::uint8_t tag = 0)
      : FixedAnswerRule(RuleType::Or, {2}, status, satisfied, structured, tag) {}
};

// Nodes 0 and 1: the boolean operands a and b without rules; node 2 the
// decision the alternatives watch; node 3 the objective.
std::vector<ModelRow> rows() {
  return {
      {kind::kBoolean, KernelDag::kBooleanType, 0, 1},
      {kind::kBoolean, KernelDag::kBooleanType, 0, 1},
      {kind::kInteger, KernelDag::kIntegerType, 0, 9},
      {kind::kSum, KernelDag::kIntegerType, 0, 20, {0, 1, 2}},
  };
}

// The bench owns the choice, which owns the alternatives; the raw pointers here are valid while
// the bench lives. They are kept because the alternatives' unique_ptrs are moved into the choice.
struct Built {
  std::unique_ptr<RuleBench> bench;
  std::vector<const FixedRule*> alternatives;
  const Rule* choice = nullptr;
};

// A choice over the given alternatives and the roots a and b, in a bench
// whose move sets a and b.
Built build(const std::vector<FixedRule*>& alternatives, double a, double b, bool withRoots = true) {
  Built built;
  built.bench = std::make_unique<RuleBench>(rows(), std::vector<double>{0, 0, 0});
  std::vector<std::unique_ptr<Rule>> owned;
  for (FixedRule* r : alternatives) {
    // Takes ownership of what the caller made with new, so a caller must not delete a stub or pass
    // it to a second build.
    owned.emplace_back(r);
    built.alternatives.push_back(r);
  }
  // The same list serves as roots and as leaves: a and b are decisions, so each is its own leaf.
  // Without roots the choice has no function to evaluate.
  std::vector<NodeIndex> roots = withRoots ? std::vector<NodeIndex>{0, 1} : std::vector<NodeIndex>{};
  std::vector<std::unique_ptr<Rule>> rules;
  rules.push_back(std::make_unique<RuleChoice>(withRoots, std::move(owned), roots, roots));
  // Starting comes before the rest: rule(0) exists once the rules are handed over, and a and b
  // must change through moves from the initial 0, 0.
  built.bench->start(std::move(rules));
  built.choice = &built.bench->rule(0);
  built.bench->move(0, a);
  built.bench->move(1, b);
  return built;
}

// The total is compared rather than single counters because the first alternative tried is drawn
// at random; which stub is called may vary, the sum does not.
std::int64_t totalCalls(const Built& b) {
  std::int64_t calls = 0;
  for (const FixedRule* r : b.alternatives) calls += r->calls;
  return calls;
}

TEST(RuleChoiceTest, ARootEvaluatingToOneSatisfiesTheChoiceWithoutWork) {
  for (const auto& [a, b] : {std::pair{1.0, 0.0}, std::pair{0.0, 1.0}}) {
    // Both stubs would fail and are not satisfied, so a positive answer can come from the root
    // alone.
    Built built = build({new FixedRule(RuleStatus::Failed), new FixedRule(RuleStatus::Failed)}, a, b);
    EXPECT_TRUE(built.choice->isSatisfied(*built.bench->network));
    EXPECT_EQ(built.choice->propagate(*built.bench->network), RuleStatus::Holds);
    EXPECT_EQ(totalCalls(built), 0);
  }
}

TEST(RuleChoiceTest, TheAlternativesAreTriedUntilOneRepairs) {
  struct Case {
    const char* what;
    std::vector<RuleStatus> statuses;
    RuleStatus expected;
    std::int64_t calls;
  };
  const RuleStatus H = RuleStatus::Holds, F = RuleStatus::Failed, L = RuleStatus::LeftAlone;
  // Holds outranks LeftAlone, which outranks Failed. LeftAlone does not end the loop: F, L, F
  // makes 3 calls from whichever start is drawn, while H, H, H makes 1. With no alternative the
  // answer is Failed after 0 calls.
  const Case cases[] = {
      {"every alternative fails", {F, F, F}, F, 3},
      {"one leaves the decision, none repairs", {F, L, F}, L, 3},
      {"the first that repairs ends the loop", {H, H, H}, H, 1},
      {"no alternative", {}, F, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<FixedRule*> alternatives;
    for (const RuleStatus s : c.statuses) alternatives.push_back(new FixedRule(s));
    Built built = build(alternatives, 0, 0);
    // With a = b = 0 no root holds, and the stubs are unsatisfied by default, even those whose
    // propagate would answer Holds. So propagate has to go through the loop.
    EXPECT_FALSE(built.choice->isSatisfied(*built.bench->network));
    EXPECT_EQ(built.choice->propagate(*built.bench->network), c.expected);
    EXPECT_EQ(totalCalls(built), c.calls);
  }
}

TEST(RuleChoiceTest, ASatisfiedAlternativeSatisfiesTheChoice) {
  // Both stubs would answer Failed if propagated, so Holds with 0 calls shows that propagate looks
  // for a satisfied alternative before trying to repair.
  Built built = build({new FixedRule(RuleStatus::Failed), new FixedRule(RuleStatus::Failed, true)}, 0, 0, false);
  EXPECT_FALSE(built.choice->hasSubDagFunction());
  EXPECT_TRUE(built.choice->isSatisfied(*built.bench->network));
  EXPECT_EQ(built.choice->propagate(*built.bench->network), RuleStatus::Holds);
  EXPECT_EQ(totalCalls(built), 0);
}

TEST(RuleChoiceTest, TheStartingAlternativeIsDrawnOnlyAmongSeveral) {
  Built one = build({new FixedRule(RuleStatus::Holds)}, 0, 0);
  // Read after build, so that propagate is the one step between the two readings. With a single
  // alternative there is nothing to draw and the state must stay as it was.
  const std::uint32_t before = one.bench->random.state();
  EXPECT_EQ(one.choice->propagate(*one.bench->network), RuleStatus::Holds);
  EXPECT_EQ(one.bench->random.state(), before);
  // Among three, the one that repairs is drawn: over a few states each is
  // the first tried at least once.
  std::vector<int> firsts(3, 0);
  for (std::uint32_t seed = 0; seed < 30; ++seed) {
    // A new bench for each seed, so the counters start at 0 and one propagate adds exactly one
    // call.
    Built three = build({new FixedRule(RuleStatus::Holds), new FixedRule(RuleStatus::Holds),
                         new FixedRule(RuleStatus::Holds)},
                        0, 0);
    // The product wraps modulo 2^32, which spreads small seeds over the state range: seed 1 gives
    // 2654435761, seed 2 gives 1013904226. It is set after build so that setup cannot disturb the
    // draw.
    three.bench->random.setState(seed * 2654435761u);
    ASSERT_EQ(three.choice->propagate(*three.bench->network), RuleStatus::Holds);
    // The first stub tried holds and ends the loop, so one counter reads 1 and the two others 0.
    // Over the 30 seeds the three sums add up to 30.
    for (int i = 0; i < 3; ++i) firsts[static_cast<std::size_t>(i)] += static_cast<int>(three.alternatives[i]->calls);
  }
  for (const int f : firsts) EXPECT_GT(f, 0);
}

TEST(RuleChoiceTest, StructuredAlternativesTakeConsecutiveIds) {
  std::vector<std::unique_ptr<Rule>> alternatives;
  alternatives.push_back(std::make_unique<FixedRule>(RuleStatus::Holds, false, true, 4));
  alternatives.push_back(std::make_unique<FixedRule>(RuleStatus::Holds));
  alternatives.push_back(std::make_unique<FixedRule>(RuleStatus::Holds, false, true, 8));
  // Taken before the move below empties the vector; the choice keeps the objects themselves, so
  // the pointers stay valid.
  const Rule* first = alternatives[0].get();
  const Rule* second = alternatives[1].get();
  const Rule* third = alternatives[2].get();
  RuleChoice choice(false, std::move(alternatives), {}, {});
  EXPECT_TRUE(choice.hasStructure());
  EXPECT_EQ(choice.nbStructures(), 2);
  // The given id goes to the first structured alternative and the count advances over structured
  // ones only: 5 for the first, none for the second, 6 for the third.
  choice.setStructureId(5);
  EXPECT_EQ(first->structureId(), 5u);
  EXPECT_EQ(second->structureId(), Rule::kNoId);
  EXPECT_EQ(third->structureId(), 6u);
  EXPECT_EQ(first->parentRule(), &choice);
  EXPECT_EQ(third->parentRule(), &choice);
  EXPECT_TRUE(choice.isCompound());
  // Through a network: structure i of the choice is its i-th structured
  // alternative's.
  RuleBench bench(rows(), {0, 0, 0});
  // The first three alternatives belong to the choice above, so the network needs a set of its
  // own.
  std::vector<std::unique_ptr<Rule>> parts;
  parts.push_back(std::make_unique<FixedRule>(RuleStatus::Holds, false, true, 4));
  parts.push_back(std::make_unique<FixedRule>(RuleStatus::Holds));
  parts.push_back(std::make_unique<FixedRule>(RuleStatus::Holds, false, true, 8));
  std::vector<std::unique_ptr<Rule>> rules;
  rules.push_back(std::make_unique<RuleChoice>(false, std::move(parts), std::vector<NodeIndex>{},
                                               std::vector<NodeIndex>{}));
  bench.start(std::move(rules));
  ASSERT_EQ(bench.network->nbStructures(), 2u);
  EXPECT_EQ(bench.network->structure(0).kind(), 4);
  EXPECT_EQ(bench.network->structure(1).kind(), 8);
  // The three parts watch node 2, and the choice lists a shared node once.
  EXPECT_EQ(bench.rule(0).nbNodes(), 1);
}

TEST(RuleChoiceTest, TextListsTheAlternatives) {
  std::vector<std::unique_ptr<Rule>> alternatives;
  alternatives.push_back(std::make_unique<FixedRule>(RuleStatus::Holds));
  const RuleChoice choice(false, std::move(alternatives), {}, {});
  const std::string text = choice.toString();
  // rfind with position 0 can match at the start alone, which makes this a prefix test. It stops
  // before the parent's value, which is not checked.
  EXPECT_EQ(text.rfind("      rule_choice: \n        -       rule_or: parentRule_: ", 0), 0u) << text;
}

TEST(RuleChoiceTest, TheScanBuildsTheChoiceAndTheNetworkRepairsThroughIt) {
  // or(a, x <= y) as a constraint: a is a root, the comparison's leq rule
  // the one alternative.
  const std::vector<ModelRow> model = {
      {kind::kBoolean, KernelDag::kBooleanType, 0, 1},
      {kind::kInteger, KernelDag::kIntegerType, 0, 9},
      {kind::kInteger, KernelDag::kIntegerType, 0, 9},
      {kind::kLeq, KernelDag::kBooleanType, 0, 1, {1, 2}},
      {kind::kOr, KernelDag::kBooleanType, 0, 1, {0, 3}, {}, 0, true},
      {kind::kSum, KernelDag::kIntegerType, 0, 18, {1, 2}},
  };
  for (const double a : {0.0, 1.0}) {
    SCOPED_TRACE(a);
    // 2 <= 5 holds at the start, so the move of x below is what breaks the comparison.
    RuleBench bench(model, {a, 2, 5});
    // No rule is handed in; the one found next comes from the scan of the model.
    bench.start({});
    ASSERT_EQ(bench.fixedFields->rules().size(), 1u);
    const auto& choice = static_cast<const RuleChoice&>(bench.rule(0));
    ASSERT_EQ(choice.type(), RuleType::Choice);
    ASSERT_EQ(choice.alternatives().size(), 1u);
    EXPECT_EQ(choice.alternatives()[0]->type(), RuleType::LeqInt);
    EXPECT_EQ(choice.roots(), std::vector<NodeIndex>{0});
    // The move raises x above y: unless a holds, the leq rule raises y.
    bench.move(1, 7);
    bench.dag.evaluateUpToLevel({bench.kernel.nbPriorities, false});
    // With a = 0 the repair lifts y from 5 to 7 to meet x = 7. With a = 1 the root already
    // satisfies the "or", so y stays at 5 although 7 <= 5 is false.
    EXPECT_EQ(bench.t(2), a == 1 ? 5 : 7);
    EXPECT_TRUE(choice.isSatisfied(*bench.network));
  }
}

// --- Detection

class OrModel : public testing_kernel_model::KernelModelWriter {
public:
  // Operands are added before the nodes that read them, since add returns the index they are named
  // by; finish comes last. In withRule, a and notA stay without a rule while cmp gets one filed by
  // the test; withoutRule has no such operand.
  OrModel() {
    a = add(kind::kBoolean, kBool, {}, {}, 0, 0, 1);
    b = add(kind::kBoolean, kBool, {}, {}, 0, 0, 1);
    x = add(kind::kInteger, kInt, {}, {}, 0, 0, 9);
    four = add(kind::kConstant, kInt, {}, {}, 4, 4, 4);
    cmp = add(kind::kGeq, kBool, {x, four}, {}, 0, 0, 1);
    notA = add(kind::kNot, kBool, {a}, {}, 0, 0, 1);
    withRule = add(kind::kOr, kBool, {a, notA, cmp}, {}, 0, 0, 1);
    withoutRule = add(kind::kOr, kBool, {a, b}, {}, 0, 0, 1);
    kernel = finish();
  }
  NodeIndex a, b, x, four, cmp, notA, withRule, withoutRule;
  std::unique_ptr<KernelDag> kernel;
};

TEST(RuleChoiceDetectionTest, OperandsWithRulesBecomeAlternativesTheOthersRoots) {
  OrModel m;
  RulesNetworkParameters parameters = testing_rules::defaultParameters();
  // No detection function may build a rule of its own for the comparison.
  parameters.ruleLeqEnabled = parameters.ruleBoolEnabled = parameters.ruleTerEnabled = false;
  DetectedRules detected;
  auto filed = std::make_unique<testing_rules::TestRule>(std::vector<NodeIndex>{m.x});
  const Rule* filedRule = filed.get();
  detected.choiceParts[m.cmp] = std::move(filed);
  RulesNetworkFixedFields fixedFields(*m.kernel, parameters, std::move(detected));

  EXPECT_EQ(detectRuleChoice(fixedFields, m.withoutRule), nullptr);
  // cmp is not an "or". A rule is filed under it, and this refusal must leave that rule in place
  // for the next call to take.
  EXPECT_EQ(detectRuleChoice(fixedFields, m.cmp), nullptr);
  const std::unique_ptr<Rule> made = detectRuleChoice(fixedFields, m.withRule);
  ASSERT_NE(made, nullptr);
  const auto& choice = static_cast<const RuleChoice&>(*made);
  ASSERT_EQ(choice.alternatives().size(), 1u);
  EXPECT_EQ(choice.alternatives()[0].get(), filedRule);
  EXPECT_EQ(choice.roots(), (std::vector<NodeIndex>{m.a, m.notA}));
  // The leaves of each root, one root after the other.
  EXPECT_EQ(choice.leaves(), (std::vector<NodeIndex>{m.a, m.a}));
  EXPECT_TRUE(choice.hasSubDagFunction());
  // The filed rule is taken once: asked again, the node has none.
  EXPECT_EQ(detectRuleChoice(fixedFields, m.withRule), nullptr);
}

TEST(RuleChoiceDetectionTest, PoolRulesGoToTheChoiceBeforeTheCondition) {
  // cmp1 is an operand of an "or" and the then branch of an "if"; cmp2 only
  // the else branch of another "if"; cmp3 is in no composite.
  PDag dag;
  const PNode a = dag.addNode(kind::kBoolean, subvalue::kBool);
  const PNode c = dag.addNode(kind::kBoolean, subvalue::kBool);
  const PNode x = dag.addNode(kind::kInteger, subvalue::kInt);
  const PNode one = dag.addIntConstant(1);
  const auto comparison = [&](std::int64_t k) {
    PNode cmp = dag.addNode(kind::kGeq, subvalue::kBool);
    cmp.addOperand(x);
    cmp.addOperand(dag.addIntConstant(k));
    return cmp;
  };
  const PNode cmp1 = comparison(1);
  const PNode cmp2 = comparison(2);
  const PNode cmp3 = comparison(3);
  PNode orNode = dag.addNode(kind::kOr, subvalue::kBool);
  orNode.addOperand(a);
  orNode.addOperand(cmp1);
  PNode if1 = dag.addNode(kind::kIf, subvalue::kBool);
  // The operands are the condition, the then branch and the else branch, in that order; the
  // constant 1 stands for a branch that is true.
  for (const PNode operand : {c, cmp1, one}) if1.addOperand(operand);
  PNode if2 = dag.addNode(kind::kIf, subvalue::kBool);
  for (const PNode operand : {c, one, cmp2}) if2.addOperand(operand);

  const RulesNetworkParameters parameters = testing_rules::defaultParameters();
  RuleDetectionContext context;
  context.graph = &dag;
  context.parameters = &parameters;
  for (const PNode cmp : {cmp1, cmp2, cmp3}) {
    context.rulePool[cmp.index] = std::make_unique<testing_rules::TestRule>(std::vector<NodeIndex>{x.index});
  }
  // Taken before detectRules moves the rules out of the pool; later the addresses tell which
  // composite received which rule.
  const Rule* rule1 = context.rulePool[cmp1.index].get();
  const Rule* rule2 = context.rulePool[cmp2.index].get();
  DetectedRules found = detectRules(context);
  // cmp1 qualifies for both maps but its rule can have one owner, and the choice gets it. The
  // sizes are tested before the lookups because operator[] would insert a missing key.
  ASSERT_EQ(found.choiceParts.size(), 1u);
  EXPECT_EQ(found.choiceParts[cmp1.index].get(), rule1);
  ASSERT_EQ(found.conditionBranches.size(), 1u);
  EXPECT_EQ(found.conditionBranches[cmp2.index].get(), rule2);
  // The pool keeps its keys; only the rule of cmp3 is still there.
  EXPECT_EQ(context.rulePool.size(), 3u);
  EXPECT_EQ(context.rulePool[cmp1.index], nullptr);
  EXPECT_EQ(context.rulePool[cmp2.index], nullptr);
  EXPECT_NE(context.rulePool[cmp3.index], nullptr);
  // The rule of cmp3 stays in the pool; it is not turned into a network rule of its own here.
  EXPECT_TRUE(found.rules.empty());
}

}  // namespace rule_choice_test
}  // namespace vorlan
