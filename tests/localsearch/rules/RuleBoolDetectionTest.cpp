/*
 * Builds small kernel models row by row and checks which boolean rule, if any, a detection
 * function makes of the constraint in the last row. The row helpers describe decisions, constants,
 * sums and comparisons, and an operand is named by the position of its row, so adding a row in the
 * middle shifts the indices after it. One helper runs a single detector on a model, another runs
 * it over a table of cases and compares rule type and watched nodes. The last test leaves
 * detection to the scan of the fixed fields and reads the rules, their order and the report.
 */
#include "localsearch/rules/RuleBoolDetection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/kernel/EngineFixture.h"
#include "localsearch/rules/RuleBool.h"
#include "localsearch/rules/RuleSum.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "localsearch/rules/TestRule.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace rule_bool_detection_test {

using namespace testing_engine;

constexpr std::uint8_t kB = KernelDag::kBooleanType;
constexpr std::uint8_t kI = KernelDag::kIntegerType;

ModelRow boolean() { return {kind::kBoolean, kB, 0, 1}; }
ModelRow integer() { return {kind::kInteger, kI, 0, 5}; }
// The value is given three times, as both bounds and as the constant itself, so that bounds and
// value agree. The empty braces are the children and coefficients.
ModelRow constant(double x) { return {kind::kConstant, kI, x, x, {}, {}, x}; }
// Both bounds are 1, so the comparison can only be true.
ModelRow comparison(NodeKind k, NodeIndex a, NodeIndex b) { return {k, kB, 1, 1, {a, b}, {}, 0, true}; }
// The bounds come from the caller and are not derived from the coefficients. A case can so state a
// range narrower than the terms span, as [-3, 0] for 3 b1 - 3 b2, whose terms alone reach from -3
// to 3.
ModelRow scalarSum(std::vector<NodeIndex> children, std::vector<double> coefficients, double lo, double hi,
                   double constantTerm = 0) {
  return {kind::kScalarSum, kI, lo, hi, std::move(children), std::move(coefficients), constantTerm};
}

using Detector = std::unique_ptr<Rule> (*)(RulesNetworkFixedFields&, NodeIndex);

// What a detection function returns for the last row of `rows`, which is
// the constraint: the rule's type and its two first watched nodes.
struct Found {
  RuleType type;
  std::vector<NodeIndex> nodes;
};

// Type and nodes are copied into the result, because the rule, the fixed fields and the kernel all
// end with this function.
std::optional<Found> detect(const std::vector<ModelRow>& rows, Detector detector, std::int32_t rulesSize = 4) {
  const NodeIndex last = static_cast<NodeIndex>(rows.size() - 1);
  // The empty second argument names no objective, so the last row is a constraint and nothing
  // more.
  const KernelDag kernel = buildKernel(rows, {}, 1);
  RulesNetworkParameters parameters = testing_rules::defaultParameters();
  // Set before the fixed fields are built, since the detector is handed those and not the
  // parameters.
  parameters.rulesSize = rulesSize;
  RulesNetworkFixedFields fixedFields(kernel, parameters, DetectedRules{});
  const std::unique_ptr<Rule> rule = detector(fixedFields, last);
  if (!rule) return std::nullopt;
  Found found{rule->type(), {}};
  // The order of the nodes is kept as the rule gives it, since for an implication it tells the
  // direction.
  for (std::int32_t i = 0; i < rule->nbNodes(); ++i) found.nodes.push_back(rule->node(i));
  // These use EXPECT because ASSERT returns without a value and does not compile in a function
  // that returns one. They hold for each rule detected here: it has no structure, no function over
  // a sub-Dag, and is its own parent.
  EXPECT_FALSE(rule->hasStructure());
  EXPECT_FALSE(rule->hasSubDagFunction());
  EXPECT_EQ(rule->parentRule(), rule.get());
  return found;
}

struct Case {
  const char* name;
  std::vector<ModelRow> rows;
  std::vector<NodeIndex> expected;  // the rule's watched nodes; empty: none
};

// One detector and one rule type serve the whole table. A case that should give a rule and gives
// none ends the table there, since the lines after the assertion read the result.
void check(const std::vector<Case>& cases, Detector detector, RuleType type) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Found> found = detect(c.rows, detector);
    if (c.expected.empty()) {
      EXPECT_FALSE(found.has_value());
      continue;
    }
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->type, type);
    EXPECT_EQ(found->nodes, c.expected);
  }
}

// The first watched node implies the second: leq(b1, b2) gives {0, 1}, and geq gives the same rule
// with the nodes swapped. For a sum with opposite coefficients the sum's bounds decide. In [-3, 0]
// the value 3 is excluded, which is b1 = 1, b2 = 0, so b1 implies b2; in [0, 3] it is -3, so b2
// implies b1. With the constant term 1 and bounds [0, 1] the excluded value is 2, again b1 = 1, b2
// = 0. Bounds [-3, 3] exclude nothing and [0, 0] excludes both, so neither is a single
// implication.
TEST(RuleBoolDetectionTest, ImplicationsBetweenTwoBooleans) {
  const std::vector<Case> cases = {
      {"leq(b1, b2)", {boolean(), boolean(), comparison(kind::kLeq, 0, 1)}, {0, 1}},
      {"geq(b1, b2)", {boolean(), boolean(), comparison(kind::kGeq, 0, 1)}, {1, 0}},
      {"lt(b1, b2)", {boolean(), boolean(), comparison(kind::kLt, 0, 1)}, {}},
      {"leq over an integer", {boolean(), integer(), comparison(kind::kLeq, 0, 1)}, {}},
      {"3 b1 - 3 b2 in [-3, 0]",
       {boolean(), boolean(), scalarSum({0, 1}, {3, -3}, -3, 0), constant(0), comparison(kind::kLeq, 2, 3)},
       {0, 1}},
      {"3 b1 - 3 b2 in [0, 3]",
       {boolean(), boolean(), scalarSum({0, 1}, {3, -3}, 0, 3), constant(0), comparison(kind::kGeq, 2, 3)},
       {1, 0}},
      {"constant first, -2 b1 + 2 b2 in [-2, 0]",
       {boolean(), boolean(), scalarSum({0, 1}, {-2, 2}, -2, 0), constant(0), comparison(kind::kGeq, 3, 2)},
       {1, 0}},
      {"a constant term: 1 + b1 - b2 in [0, 1]",
       {boolean(), boolean(), scalarSum({0, 1}, {1, -1}, 0, 1, 1), constant(1), comparison(kind::kLeq, 2, 3)},
       {0, 1}},
      {"3 b1 - 3 b2 in [-3, 3]",
       {boolean(), boolean(), scalarSum({0, 1}, {3, -3}, -3, 3), constant(0), comparison(kind::kLeq, 2, 3)},
       {}},
      {"3 b1 - 3 b2 in [0, 0]",
       {boolean(), boolean(), scalarSum({0, 1}, {3, -3}, 0, 0), constant(0), comparison(kind::kEq, 2, 3)},
       {}},
      {"2 b1 - 3 b2",
       {boolean(), boolean(), scalarSum({0, 1}, {2, -3}, -3, 0), constant(0), comparison(kind::kLeq, 2, 3)},
       {}},
      {"over an integer decision",
       {boolean(), integer(), scalarSum({0, 1}, {3, -3}, -3, 0), constant(0), comparison(kind::kLeq, 2, 3)},
       {}},
  };
  check(cases, &detectRuleBoolLeq, RuleType::BoolLeq);
}

// Each recognised form says that exactly one of the two is 1, and the nodes come out as {0, 1}
// whichever side of the comparison they stand on. In the case -x - y the comparison is only a leq;
// the bounds [-1, -1] make it an exclusive or. Bounds [1, 2] also admit x = y = 1, and x <= not(y)
// admits x = y = 0, so both give none.
TEST(RuleBoolDetectionTest, ExclusiveOrsOfTwoBooleans) {
  // These four rows name their operand by index, 0 or 1, so they fit only models whose decisions
  // are the first two rows.
  const ModelRow notOf1{kind::kNot, kB, 0, 1, {1}};
  const ModelRow oneMinus1 = scalarSum({1}, {-1}, 0, 1, 1);
  const ModelRow minus0{kind::kProduct, kI, -1, 0, {0}, {}, -1};
  // With the row above this makes -x == y - 1, which is x = 1 - y: x = 1 gives -1 on the left and
  // needs y = 0, x = 0 needs y = 1. Over integers the same shape is no exclusive or.
  const ModelRow minusOne1{kind::kSum, kI, -1, 0, {1}, {}, -1};
  const std::vector<Case> cases = {
      {"x + y in [1, 1]",
       {boolean(), boolean(), scalarSum({0, 1}, {1, 1}, 1, 1), constant(1), comparison(kind::kEq, 2, 3)},
       {0, 1}},
      {"x + y in [1, 2]",
       {boolean(), boolean(), scalarSum({0, 1}, {1, 1}, 1, 2), constant(1), comparison(kind::kGeq, 2, 3)},
       {}},
      {"-x - y in [-1, -1], constant first",
       {boolean(), boolean(), scalarSum({0, 1}, {-1, -1}, -1, -1), constant(-1), comparison(kind::kLeq, 3, 2)},
       {0, 1}},
      {"2 x + 2 y in [2, 2]",
       {boolean(), boolean(), scalarSum({0, 1}, {2, 2}, 2, 2), constant(2), comparison(kind::kEq, 2, 3)},
       {}},
      {"sum x + y in [1, 1]",
       {boolean(), boolean(), {kind::kSum, kI, 1, 1, {0, 1}}, constant(1), comparison(kind::kDoubleEq, 2, 3)},
       {0, 1}},
      {"x == not(y)", {boolean(), boolean(), notOf1, comparison(kind::kEq, 0, 2)}, {0, 1}},
      {"not(y) == x", {boolean(), boolean(), notOf1, comparison(kind::kEq, 2, 0)}, {0, 1}},
      {"x == 1 - y", {boolean(), boolean(), oneMinus1, comparison(kind::kEq, 0, 2)}, {0, 1}},
      {"1 - y == x", {boolean(), boolean(), oneMinus1, comparison(kind::kEq, 2, 0)}, {0, 1}},
      {"-x == y - 1", {boolean(), boolean(), minus0, minusOne1, comparison(kind::kEq, 2, 3)}, {0, 1}},
      {"y - 1 == -x", {boolean(), boolean(), minus0, minusOne1, comparison(kind::kEq, 3, 2)}, {0, 1}},
      {"-x == y - 1 over integers",
       {integer(), integer(), {kind::kProduct, kI, -5, 0, {0}, {}, -1}, {kind::kSum, kI, -1, 4, {1}, {}, -1},
        comparison(kind::kEq, 2, 3)},
       {}},
      {"x <= not(y)", {boolean(), boolean(), notOf1, comparison(kind::kLeq, 0, 2)}, {}},
      {"xor(x, y)", {boolean(), boolean(), comparison(kind::kXor, 0, 1)}, {0, 1}},
      {"xor(x, y, z)", {boolean(), boolean(), boolean(), {kind::kXor, kB, 1, 1, {0, 1, 2}, {}, 0, true}}, {}},
      {"x == y", {boolean(), boolean(), comparison(kind::kEq, 0, 1)}, {}},
  };
  check(cases, &detectRuleXor, RuleType::Xor);
}

TEST(RuleBoolDetectionTest, SumsOfBooleansAgainstAConstant) {
  // Appends to n decisions the constant 1 as node n, their sum as node n + 1 and the comparison 1
  // <= sum as the last node. Three decisions give constant 3, sum 4 and comparison 5.
  const auto atLeastOne = [](std::vector<ModelRow> decisions) {
    std::vector<NodeIndex> children;
    for (NodeIndex i = 0; i < decisions.size(); ++i) children.push_back(i);
    // Read before the rows are appended, because it is both the index of the constant and the
    // upper bound of the sum.
    const auto n = static_cast<NodeIndex>(decisions.size());
    decisions.push_back(constant(1));
    decisions.push_back(scalarSum(children, std::vector<double>(children.size(), 1), 1, n));
    decisions.push_back(comparison(kind::kLeq, n, n + 1));
    return decisions;
  };
  // Two terms are too few for this rule, and five are over the default size limit of 4 that the
  // helper sets.
  const std::vector<Case> cases = {
      {"1 <= x1 + x2 + x3", atLeastOne({boolean(), boolean(), boolean()}), {0, 1, 2}},
      {"1 <= x1 + x2 + x3 + x4", atLeastOne({boolean(), boolean(), boolean(), boolean()}), {0, 1, 2, 3}},
      {"1 <= x1 + x2", atLeastOne({boolean(), boolean()}), {}},
      {"an integer among the terms", atLeastOne({boolean(), integer(), boolean()}), {}},
      {"five terms", atLeastOne({boolean(), boolean(), boolean(), boolean(), boolean()}), {}},
  };
  check(cases, &detectRuleSum, RuleType::Sum);
  // The size limit: three terms need rulesSize 3; rulesSize 2 builds none.
  const std::vector<ModelRow> three = atLeastOne({boolean(), boolean(), boolean()});
  EXPECT_TRUE(detect(three, &detectRuleSum, 3).has_value());
  EXPECT_FALSE(detect(three, &detectRuleSum, 2).has_value());
  const std::vector<ModelRow> five = atLeastOne({boolean(), boolean(), boolean(), boolean(), boolean()});
  // The same five terms are accepted once the limit is 5, so the limit is inclusive and was the
  // reason for the refusal above.
  EXPECT_TRUE(detect(five, &detectRuleSum, 5).has_value());
}

// The scan offers every constraint to the boolean detection functions in
// their order: each gets the rule of the first that recognises it, and the
// report counts them.
TEST(RuleBoolDetectionTest, TheScanBuildsTheBooleanRules) {
  const std::vector<ModelRow> rows = {
      boolean(), boolean(), boolean(),
      comparison(kind::kLeq, 0, 1),                     // 3: implication
      comparison(kind::kXor, 1, 2),                     // 4: xor
      scalarSum({0, 1, 2}, {1, 1, 1}, 2, 3), constant(2),
      comparison(kind::kGeq, 5, 6),                     // 7: sum
      comparison(kind::kEq, 0, 2),                      // 8: nothing
  };
  const KernelDag kernel = buildKernel(rows, {}, 1);
  RulesNetworkParameters parameters = testing_rules::defaultParameters();
  const RulesNetworkFixedFields fixedFields(kernel, parameters, DetectedRules{});
  ASSERT_EQ(fixedFields.rules().size(), 3u);
  // The rules stand in the order of their constraints, nodes 3, 4 and 7. The report below lists
  // them by name instead, so the sum comes before the xor.
  EXPECT_EQ(fixedFields.rules()[0]->type(), RuleType::BoolLeq);
  EXPECT_EQ(fixedFields.rules()[1]->type(), RuleType::Xor);
  EXPECT_EQ(fixedFields.rules()[2]->type(), RuleType::Sum);
  EXPECT_EQ(fixedFields.report(),
            "[RulesNetworkFixedFields]\n- Nb rules detected = 3\n  * rule_bool_leq = 1\n  * rule_sum = 1\n"
            "  * rule_xor = 1\n");
  // Switched off, the boolean detection functions are not registered (the
  // linear ones, which would take the implication, and the chain ones are
  // switched off too).
  parameters.ruleBoolEnabled = false;
  parameters.ruleLeqEnabled = parameters.ruleTerEnabled = parameters.ruleChainEnabled = false;
  // A second object is built over the same kernel, because creators are registered and rules
  // detected during construction.
  const RulesNetworkFixedFields off(kernel, parameters, DetectedRules{});
  EXPECT_TRUE(off.rules().empty());
  EXPECT_TRUE(off.ruleCreators().empty());
}

}  // namespace rule_bool_detection_test
}  // namespace vorlan
