/*
 * Checks which boolean rule, if any, the detection functions build for a constraint of a small
 * hand-made model. A model is a list of rows whose children are positions in that list; detect
 * builds a kernel from it, asks one detection function about the last row and returns what came
 * back, and check compares this with a table of cases. The tables set forms that must match, with
 * the order of their nodes, beside near misses that must not. The later tests let
 * RulesNetworkFixedFields scan a model itself and compare its rules and their order with what the
 * functions should give.
 */
#include "localsearch/rules/scalar/RuleBoolDetection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/kernel/EngineFixture.h"
#include "localsearch/rules/scalar/RuleBool.h"
#include "localsearch/rules/scalar/RuleSum.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "localsearch/rules/TestRule.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace rule_bool_detection_test {

using namespace testing_engine;

constexpr std::uint8_t kB = KernelDag::kBooleanType;
constexpr std::uint8_t kI = KernelDag::kIntegerType;

ModelRow boolean() { return {kind::kBoolean, kB, 0, 1}; }
// Differs from a boolean in both type and bounds, so a case that swaps one in expects no rule even
// when the shape around it is right.
ModelRow integer() { return {kind::kInteger, kI, 0, 5}; }
// The value is given three times: as both bounds, which fixes the node, and as the row's number in
// the last field.
ModelRow constant(double x) { return {kind::kConstant, kI, x, x, {}, {}, x}; }
// Both bounds are 1, so the comparison is required to be true, and the final flag is set on the
// rows that act as constraints here. The order of a and b counts: geq(b1, b2) must give the nodes
// as {1, 0}, where leq(b1, b2) gives {0, 1}.
ModelRow comparison(NodeKind k, NodeIndex a, NodeIndex b) { return {k, kB, 1, 1, {a, b}, {}, 0, true}; }
// The bounds are taken as given and not worked out from the terms. The cases rely on this: x + y
// can reach 0, 1 and 2, and writing [1, 2] or [0, 1] is what states that at least one, or at most
// one, of the two is true.
ModelRow scalarSum(std::vector<NodeIndex> children, std::vector<double> coefficients, double lo, double hi,
                   double constantTerm = 0) {
  return {kind::kScalarSum, kI, lo, hi, std::move(children), std::move(coefficients), constantTerm};
}

using Detector = std::unique_ptr<Rule> (*)(RulesNetworkFixedFields&, NodeIndex);

// What a detection function returns for the last row of `rows`, which is
// the constraint: the rule's type and its two first watched nodes.
struct Found {
  RuleType type;
  // Holds every node the rule reports, in the rule's own order, so a rule over a sum of three
  // terms gives three entries. The values are copied out because the rule, its fixed fields and
  // the kernel end with detect.
  std::vector<NodeIndex> nodes;
};

// Calls the detector directly on the last row, so the answer does not depend on which function the
// scan in the constructor of the fixed fields would have chosen. The default rulesSize of 4 is
// what makes a sum of five terms fail in the tables; pass another size to move that limit.
std::optional<Found> detect(const std::vector<ModelRow>& rows, Detector detector, std::int32_t rulesSize = 4) {
  // Needs at least one row: on an empty list the subtraction would wrap around and give no valid
  // node.
  const NodeIndex last = static_cast<NodeIndex>(rows.size() - 1);
  const KernelDag kernel = buildKernel(rows, {}, 1);
  RulesNetworkParameters parameters = testing_rules::defaultParameters();
  // Has to be set before the fixed fields are built, since they receive the parameters in their
  // constructor.
  parameters.rulesSize = rulesSize;
  RulesNetworkFixedFields fixedFields(kernel, parameters, DetectedRules{});
  const std::unique_ptr<Rule> rule = detector(fixedFields, last);
  // A null rule is the detector's way to say that the constraint is not of its form. It leaves
  // here, before the rule is dereferenced below.
  if (!rule) return std::nullopt;
  Found found{rule->type(), {}};
  for (std::int32_t i = 0; i < rule->nbNodes(); ++i) found.nodes.push_back(rule->node(i));
  // Each rule found in any table also passes these three checks: it has no structure, no sub-dag
  // function, and is its own parent, that is, it stands alone and is not a part of another rule.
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

// An empty expected list means that the detector must refuse the row. Otherwise the type and the
// full node list must agree, order included, so {0, 1} and {1, 0} are different answers.
void check(const std::vector<Case>& cases, Detector detector, RuleType type) {
  for (const Case& c : cases) {
    // Adds the name of the case to each failure below, as the line number alone would be the same
    // for the whole table.
    SCOPED_TRACE(c.name);
    const std::optional<Found> found = detect(c.rows, detector);
    if (c.expected.empty()) {
      EXPECT_FALSE(found.has_value());
      continue;
    }
    // Must be fatal because the next lines read the optional. It ends check and with it the
    // remaining cases of the table, but not the test that called it, which goes on after the call.
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->type, type);
    EXPECT_EQ(found->nodes, c.expected);
  }
}

// The node that implies comes first. With 3 b1 - 3 b2 the reachable values are -3, 0 and 3: bounds
// [-3, 0] shut out 3, which is b1 = 1 with b2 = 0, so b1 implies b2 and the nodes are {0, 1};
// bounds [0, 3] shut out -3 and turn the order round. Bounds [-3, 3] shut out nothing and [0, 0]
// shut out both, an equality, so neither is an implication.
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

TEST(RuleBoolDetectionTest, ExclusiveOrsOfTwoBooleans) {
  // This row is an operand and not a constraint: its bounds stay [0, 1] and it carries no
  // constraint flag.
  const ModelRow notOf1{kind::kNot, kB, 0, 1, {1}};
  // 1 - y as a scalar sum: coefficient -1 on node 1 plus a constant term of 1, which takes the
  // values 1 and 0.
  const ModelRow oneMinus1 = scalarSum({1}, {-1}, 0, 1, 1);
  // In a product row the number at the end is a factor, so this is -x with values in [-1, 0].
  const ModelRow minus0{kind::kProduct, kI, -1, 0, {0}, {}, -1};
  // In a sum row the same number is added, so this is y - 1, also in [-1, 0]. Setting it equal to
  // -x gives x = 1 - y, which is why the pair counts as an exclusive or.
  const ModelRow minusOne1{kind::kSum, kI, -1, 0, {1}, {}, -1};
  // Exactly one true means a sum held at 1: bounds [1, 1] match, while [1, 2] still admit both
  // being true. The form matters as well as the meaning: 2 x + 2 y held at 2 says the same thing,
  // yet is expected to give no rule. Swapping the two sides of an equality must not change the
  // node order.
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

// The shapes the or and nand forms share: 1 - y over node 1, -x over node 0
// and x - 1 over node 0 or node 1.
ModelRow oneMinus(NodeIndex y) { return scalarSum({y}, {-1}, 0, 1, 1); }
// The product form of minus: the trailing -1 multiplies, giving 0 or -1.
ModelRow minusOf(NodeIndex x) { return {kind::kProduct, kI, -1, 0, {x}, {}, -1}; }
// Same fields as minusOf except for the kind, and here the trailing -1 is added: x = 1 gives 0 and
// x = 0 gives -1.
ModelRow minusOne(NodeIndex x) { return {kind::kSum, kI, -1, 0, {x}, {}, -1}; }
// Has no coefficients, so each term weighs 1. As with scalarSum, the caller chooses the bounds,
// and they decide what the row says.
ModelRow plainSum(std::vector<NodeIndex> children, double lo, double hi) {
  return {kind::kSum, kI, lo, hi, std::move(children)};
}

// The bounds must shut out just the case where both are false. A constant term is taken off first:
// 2 + x + y in [3, 4] is x + y in [1, 2]. Among the forms with two operands, x >= 1 - y fails for
// x = y = 0 alone and matches, whereas x > 1 - y and x >= 2 - y need both to be true and do not.
// The node under a plain minus comes first, so x - 1 >= -y gives {1, 0}.
TEST(RuleBoolDetectionTest, OrsOfTwoBooleans) {
  const std::vector<Case> cases = {
      {"x + y >= 1, bounds [1, 2]",
       {boolean(), boolean(), scalarSum({0, 1}, {1, 1}, 1, 2), constant(1), comparison(kind::kGeq, 2, 3)},
       {0, 1}},
      {"1 <= x + y, constant first",
       {boolean(), boolean(), scalarSum({0, 1}, {1, 1}, 1, 2), constant(1), comparison(kind::kLeq, 3, 2)},
       {0, 1}},
      {"x + y = 1, bounds [1, 1]",
       {boolean(), boolean(), scalarSum({0, 1}, {1, 1}, 1, 1), constant(1), comparison(kind::kEq, 2, 3)},
       {}},
      {"-x - y <= -1, bounds [-2, -1]",
       {boolean(), boolean(), scalarSum({0, 1}, {-1, -1}, -2, -1), constant(-1), comparison(kind::kLeq, 2, 3)},
       {0, 1}},
      {"1.5 x + 1.2 y, both 1 once truncated",
       {boolean(), boolean(), scalarSum({0, 1}, {1.5, 1.2}, 1, 2), constant(1), comparison(kind::kGeq, 2, 3)},
       {0, 1}},
      {"a constant term: 2 + x + y in [3, 4]",
       {boolean(), boolean(), scalarSum({0, 1}, {1, 1}, 3, 4, 2), constant(3), comparison(kind::kGeq, 2, 3)},
       {0, 1}},
      {"x + 2 y never matches",
       {boolean(), boolean(), scalarSum({0, 1}, {1, 2}, 1, 3), constant(1), comparison(kind::kGeq, 2, 3)},
       {}},
      {"2 x + 2 y in [1, 4]",
       {boolean(), boolean(), scalarSum({0, 1}, {2, 2}, 1, 4), constant(1), comparison(kind::kGeq, 2, 3)},
       {}},
      {"over an integer decision",
       {boolean(), integer(), scalarSum({0, 1}, {1, 1}, 1, 6), constant(1), comparison(kind::kGeq, 2, 3)},
       {}},
      {"a float scalar sum",
       {boolean(), boolean(), {kind::kScalarSum, KernelDag::kFloatType, 1, 2, {0, 1}, {1, 1}}, constant(1),
        comparison(kind::kDoubleGeq, 2, 3)},
       {}},
      {"sum x + y in [1, 2], strict kind", {boolean(), boolean(), plainSum({0, 1}, 1, 2), constant(0),
                                             comparison(kind::kGt, 2, 3)},
       {0, 1}},
      {"sum x + y in [0, 2]", {boolean(), boolean(), plainSum({0, 1}, 0, 2), constant(1),
                                comparison(kind::kGeq, 2, 3)},
       {}},
      {"sum over an integer", {boolean(), integer(), plainSum({0, 1}, 1, 6), constant(1),
                                comparison(kind::kGeq, 2, 3)},
       {}},
      {"x >= 1 - y", {boolean(), boolean(), oneMinus(1), comparison(kind::kGeq, 0, 2)}, {0, 1}},
      {"x - 1 >= -y", {boolean(), boolean(), minusOne(0), minusOf(1), comparison(kind::kGeq, 2, 3)}, {1, 0}},
      {"1 - y <= x", {boolean(), boolean(), oneMinus(1), comparison(kind::kLeq, 2, 0)}, {0, 1}},
      {"-y <= x - 1", {boolean(), boolean(), minusOne(0), minusOf(1), comparison(kind::kLeq, 3, 2)}, {1, 0}},
      {"x > 1 - y", {boolean(), boolean(), oneMinus(1), comparison(kind::kGt, 0, 2)}, {}},
      {"x <= 1 - y", {boolean(), boolean(), oneMinus(1), comparison(kind::kLeq, 0, 2)}, {}},
      {"x >= 2 - y", {boolean(), boolean(), scalarSum({1}, {-1}, 1, 2, 2), comparison(kind::kGeq, 0, 2)}, {}},
      {"or(x, y)", {boolean(), boolean(), comparison(kind::kOr, 0, 1)}, {0, 1}},
      {"or(x, y, z)", {boolean(), boolean(), boolean(), {kind::kOr, kB, 1, 1, {0, 1, 2}, {}, 0, true}}, {}},
      {"or(x, i)", {boolean(), integer(), comparison(kind::kOr, 0, 1)}, {}},
  };
  check(cases, &detectRuleOr, RuleType::Or);
}

// The mirror of the or table: bounds [0, 1] on x + y shut out only the value 2, both true, and
// negated coefficients turn this into [-1, 0]. Bounds [1, 1] are refused because they also shut
// out both false. Of the two-operand forms, the direction decides: x <= 1 - y belongs here and x
// >= 1 - y does not.
TEST(RuleBoolDetectionTest, NandsOfTwoBooleans) {
  // Free to be 0 or 1 by its own bounds; it is the not above it that forces it to 0.
  const ModelRow and01{kind::kAnd, kB, 0, 1, {0, 1}};
  // Points at node 3 by number, so the and must be the fourth row. This is why these cases start
  // with three booleans although the and uses only nodes 0 and 1. Unlike the not in the exclusive
  // or table, this one is itself the constraint: bounds [1, 1] and the flag set.
  const ModelRow notOf3{kind::kNot, kB, 1, 1, {3}, {}, 0, true};
  const std::vector<Case> cases = {
      {"x + y <= 1, bounds [0, 1]",
       {boolean(), boolean(), scalarSum({0, 1}, {1, 1}, 0, 1), constant(1), comparison(kind::kLeq, 2, 3)},
       {0, 1}},
      {"-x - y >= -1, bounds [-1, 0]",
       {boolean(), boolean(), scalarSum({0, 1}, {-1, -1}, -1, 0), constant(-1), comparison(kind::kGeq, 2, 3)},
       {0, 1}},
      {"1 >= x + y, constant first",
       {boolean(), boolean(), scalarSum({0, 1}, {1, 1}, 0, 1), constant(1), comparison(kind::kGeq, 3, 2)},
       {0, 1}},
      {"x + y = 1, bounds [1, 1]",
       {boolean(), boolean(), scalarSum({0, 1}, {1, 1}, 1, 1), constant(1), comparison(kind::kEq, 2, 3)},
       {}},
      {"x + y >= 1, bounds [1, 2]",
       {boolean(), boolean(), scalarSum({0, 1}, {1, 1}, 1, 2), constant(1), comparison(kind::kGeq, 2, 3)},
       {}},
      {"x + 2 y never matches",
       {boolean(), boolean(), scalarSum({0, 1}, {1, 2}, 0, 1), constant(1), comparison(kind::kLeq, 2, 3)},
       {}},
      {"sum x + y in [0, 1]", {boolean(), boolean(), plainSum({0, 1}, 0, 1), constant(1),
                                comparison(kind::kDoubleLeq, 2, 3)},
       {0, 1}},
      {"sum over an integer", {boolean(), integer(), plainSum({0, 1}, 0, 1), constant(1),
                                comparison(kind::kLeq, 2, 3)},
       {}},
      {"x <= 1 - y", {boolean(), boolean(), oneMinus(1), comparison(kind::kLeq, 0, 2)}, {0, 1}},
      {"x - 1 <= -y", {boolean(), boolean(), minusOne(0), minusOf(1), comparison(kind::kLeq, 2, 3)}, {1, 0}},
      {"1 - y >= x", {boolean(), boolean(), oneMinus(1), comparison(kind::kGeq, 2, 0)}, {0, 1}},
      {"-y >= x - 1", {boolean(), boolean(), minusOne(0), minusOf(1), comparison(kind::kGeq, 3, 2)}, {1, 0}},
      {"x >= 1 - y", {boolean(), boolean(), oneMinus(1), comparison(kind::kGeq, 0, 2)}, {}},
      {"not(and(x, y))", {boolean(), boolean(), boolean(), and01, notOf3}, {0, 1}},
      {"not(and(x, y, z))",
       {boolean(), boolean(), boolean(), {kind::kAnd, kB, 0, 1, {0, 1, 2}}, notOf3},
       {}},
      {"not(and(x, i))", {boolean(), integer(), boolean(), {kind::kAnd, kB, 0, 1, {0, 1}}, notOf3}, {}},
      {"not(or(x, y))", {boolean(), boolean(), boolean(), {kind::kOr, kB, 0, 1, {0, 1}}, notOf3}, {}},
      {"or(x, y) is no nand", {boolean(), boolean(), comparison(kind::kOr, 0, 1)}, {}},
  };
  check(cases, &detectRuleNand, RuleType::Nand);
}

TEST(RuleBoolDetectionTest, SumsOfBooleansAgainstAConstant) {
  // Appends to the decisions the rows that state 1 <= x1 + ... + xn. For three decisions the
  // constant is node 3, the sum is node 4 with bounds [1, 3], and the comparison leq(3, 4) is node
  // 5, the last row, where detect looks for it.
  const auto atLeastOne = [](std::vector<ModelRow> decisions) {
    std::vector<NodeIndex> children;
    for (NodeIndex i = 0; i < decisions.size(); ++i) children.push_back(i);
    // Read before the rows below are appended, since the size grows with them. It serves as the
    // node of the constant, as one less than the node of the sum and as the sum's upper bound.
    const auto n = static_cast<NodeIndex>(decisions.size());
    decisions.push_back(constant(1));
    decisions.push_back(scalarSum(children, std::vector<double>(children.size(), 1), 1, n));
    decisions.push_back(comparison(kind::kLeq, n, n + 1));
    return decisions;
  };
  // Sums of three and four booleans match. Two terms do not, nor does a sum with an integer in it,
  // and five terms exceed the default rulesSize of 4.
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
  // The same five terms that the table refuses are accepted once the size allows them, so the
  // limit comes from the parameter and is not fixed at 4.
  const std::vector<ModelRow> five = atLeastOne({boolean(), boolean(), boolean(), boolean(), boolean()});
  EXPECT_TRUE(detect(five, &detectRuleSum, 5).has_value());
}

// The scan offers every constraint to the boolean detection functions in
// their order: each gets the rule of the first that recognises it, and the
// report counts them.
TEST(RuleBoolDetectionTest, TheScanBuildsTheBooleanRules) {
  // The numbers in the remarks are node numbers and must be kept in step when a row is added, as
  // later rows refer to earlier ones by position. Node 8, x == y, is there to show that a
  // constraint without a matching form adds no rule.
  const std::vector<ModelRow> rows = {
      boolean(), boolean(), boolean(),
      comparison(kind::kLeq, 0, 1),                     // 3: implication
      comparison(kind::kXor, 1, 2),                     // 4: xor
      scalarSum({0, 1, 2}, {1, 1, 1}, 2, 3), constant(2),
      comparison(kind::kGeq, 5, 6),                     // 7: sum
      comparison(kind::kEq, 0, 2),                      // 8: nothing
      comparison(kind::kOr, 0, 2),                      // 9: or
      scalarSum({1, 2}, {1, 1}, 0, 1), constant(1),
      comparison(kind::kLeq, 10, 11),                   // 12: nand
  };
  const KernelDag kernel = buildKernel(rows, {}, 1);
  RulesNetworkParameters parameters = testing_rules::defaultParameters();
  const RulesNetworkFixedFields fixedFields(kernel, parameters, DetectedRules{});
  // Fatal, because the lines below index the list. The rules follow the order of their constraints
  // in the model, nodes 3, 4, 7, 9 and 12, and not the order in which the functions are
  // registered.
  ASSERT_EQ(fixedFields.rules().size(), 5u);
  EXPECT_EQ(fixedFields.rules()[0]->type(), RuleType::BoolLeq);
  EXPECT_EQ(fixedFields.rules()[1]->type(), RuleType::Xor);
  EXPECT_EQ(fixedFields.rules()[2]->type(), RuleType::Sum);
  EXPECT_EQ(fixedFields.rules()[3]->type(), RuleType::Or);
  EXPECT_EQ(fixedFields.rules()[4]->type(), RuleType::Nand);
  // The report has its own order: the lines run alphabetically by rule name, unlike the rules
  // checked just above.
  EXPECT_EQ(fixedFields.report(),
            "[RulesNetworkFixedFields]\n- Nb rules detected = 5\n  * rule_bool_leq = 1\n  * rule_nand = 1\n"
            "  * rule_or = 1\n  * rule_sum = 1\n  * rule_xor = 1\n");
  // The boolean functions come first, in the order a node is offered to
  // them, so that a node of several forms goes to the first; all usable as
  // parts.
  const std::vector<Detector> order = {&detectRuleBoolLeq, &detectRuleOr, &detectRuleNand, &detectRuleXor,
                                       &detectRuleSum};
  // At least and not equal: other functions may be registered after these five, and only the first
  // places are fixed here.
  ASSERT_GE(fixedFields.ruleCreators().size(), order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(fixedFields.ruleCreators()[i].create, order[i]) << i;
    EXPECT_TRUE(fixedFields.ruleCreators()[i].usableAsPart) << i;
  }
  // Switched off, the boolean detection functions are not registered (the
  // linear ones, which would take the implication, and the chain ones are
  // switched off too).
  parameters.ruleBoolEnabled = false;
  parameters.ruleLeqEnabled = parameters.ruleTerEnabled = parameters.ruleChainEnabled = false;
  parameters.ruleEndPointEnabled = parameters.ruleConditionEnabled = false;
  // Scans the same kernel again, so the empty lists can only come from the switches. An empty
  // creator list also shows that no further function is registered under these settings.
  const RulesNetworkFixedFields off(kernel, parameters, DetectedRules{});
  EXPECT_TRUE(off.rules().empty());
  EXPECT_TRUE(off.ruleCreators().empty());
}

// Only the or rule answers x + y >= 1 and only the nand rule x + y <= 1:
// the scan takes each to the one function that recognises it, whatever the
// functions after it say.
TEST(RuleBoolDetectionTest, AnOrIsNoXorAndANandIsNoOr) {
  // Both models use x + y with unit weights and differ in the bounds: [1, 2] here leaves three of
  // the four assignments, [1, 1] below leaves two. That is enough to move the constraint from one
  // rule to the other.
  const std::vector<ModelRow> orRows = {boolean(), boolean(), scalarSum({0, 1}, {1, 1}, 1, 2), constant(1),
                                        comparison(kind::kGeq, 2, 3)};
  EXPECT_FALSE(detect(orRows, &detectRuleXor).has_value());
  EXPECT_FALSE(detect(orRows, &detectRuleNand).has_value());
  EXPECT_FALSE(detect(orRows, &detectRuleBoolLeq).has_value());
  const std::vector<ModelRow> xorRows = {boolean(), boolean(), scalarSum({0, 1}, {1, 1}, 1, 1), constant(1),
                                         comparison(kind::kEq, 2, 3)};
  EXPECT_FALSE(detect(xorRows, &detectRuleOr).has_value());
  EXPECT_FALSE(detect(xorRows, &detectRuleNand).has_value());
  EXPECT_TRUE(detect(xorRows, &detectRuleXor).has_value());
}

// Over every comparison kind and a range of two-boolean shapes, the scan
// gives each constraint the rule of the first boolean function, in
// registration order, that recognises it, ahead of the linear functions
// registered after them, which may take only what no boolean function
// recognises.
TEST(RuleBoolDetectionTest, TheScanTakesTheFirstFunctionThatMatches) {
  // Includes or, xor and not-equal next to the ordered comparisons, so that each kind is also
  // tried on operands it does not usually go with, such as a sum against a constant.
  const std::vector<NodeKind> kinds = {kind::kEq,       kind::kGeq,       kind::kGt,      kind::kLeq,
                                       kind::kLt,       kind::kDoubleEq,  kind::kDoubleGeq, kind::kDoubleLeq,
                                       kind::kOr,       kind::kXor,       kind::kNeq};
  // Operand rows appended after the two booleans (nodes 0 and 1); the
  // comparison then takes the operands given by position in the model.
  struct Shape {
    std::string name;
    // The first of these rows becomes node 2, the next node 3; a and b count in the same way.
    std::vector<ModelRow> extra;
    NodeIndex a;
    NodeIndex b;
  };
  std::vector<Shape> shapes = {{"x, y", {}, 0, 1},
                               {"x, 1 - y", {oneMinus(1)}, 0, 2},
                               {"1 - y, x", {oneMinus(1)}, 2, 0},
                               {"x - 1, -y", {minusOne(0), minusOf(1)}, 2, 3},
                               {"-y, x - 1", {minusOne(0), minusOf(1)}, 3, 2}};
  // The bounds run over every pair of whole numbers lo <= hi from -2 to 2, which is 15 ranges, and
  // steps of 1 are exact in a double. Some ranges cannot be met at all, such as x + y in [-2, -1];
  // they are kept because scan and direct calls have to agree on them too.
  for (const double c : {1.0, -1.0, 3.0}) {
    for (double lo = -2; lo <= 2; ++lo) {
      for (double hi = lo; hi <= 2; ++hi) {
        const std::string range = " in [" + std::to_string(lo) + ", " + std::to_string(hi) + "]";
        const ModelRow weighted = scalarSum({0, 1}, {c, c}, lo, hi);
        const ModelRow difference = scalarSum({0, 1}, {c, -c}, lo, hi);
        shapes.push_back({std::to_string(c) + " (x + y)" + range, {weighted, constant(1)}, 2, 3});
        shapes.push_back({"1, " + std::to_string(c) + " (x + y)" + range, {weighted, constant(1)}, 3, 2});
        shapes.push_back({std::to_string(c) + " (x - y)" + range, {difference, constant(0)}, 2, 3});
        // A plain sum has no coefficients, so its row is the same for each c and is added once per
        // range.
        if (c == 1.0) shapes.push_back({"sum x + y" + range, {plainSum({0, 1}, lo, hi), constant(1)}, 2, 3});
      }
    }
  }
  // Has to list the functions in their registration order, the one TheScanBuildsTheBooleanRules
  // checks, since the loop below takes the first match as the expected rule.
  const std::vector<std::pair<Detector, RuleType>> order = {{&detectRuleBoolLeq, RuleType::BoolLeq},
                                                            {&detectRuleOr, RuleType::Or},
                                                            {&detectRuleNand, RuleType::Nand},
                                                            {&detectRuleXor, RuleType::Xor},
                                                            {&detectRuleSum, RuleType::Sum}};
  // The linear detection functions, which come after these and take some
  // of the shapes they leave, are switched off.
  RulesNetworkParameters parameters = testing_rules::defaultParameters();
  parameters.ruleLeqEnabled = parameters.ruleTerEnabled = false;
  std::size_t matched = 0;
  for (const Shape& shape : shapes) {
    for (const NodeKind k : kinds) {
      std::vector<ModelRow> rows = {boolean(), boolean()};
      rows.insert(rows.end(), shape.extra.begin(), shape.extra.end());
      rows.push_back(comparison(k, shape.a, shape.b));
      SCOPED_TRACE(shape.name + ", kind " + std::to_string(k));
      // The reference answer, found without the scan: each function is asked in turn and the first
      // to build a rule decides the type. It stays empty when none of the five does.
      std::optional<RuleType> first;
      for (const auto& [detector, type] : order) {
        if (detect(rows, detector).has_value()) {
          first = type;
          break;
        }
      }
      const KernelDag kernel = buildKernel(rows, {}, 1);
      const RulesNetworkFixedFields fixedFields(kernel, parameters, DetectedRules{});
      // The model has one constraint, so a second rule would mean that the scan did not stop at
      // the first function that matched.
      ASSERT_LE(fixedFields.rules().size(), 1u);
      if (!first) {
        // Only a function registered after the boolean ones (a linear
        // relation) may take it.
        for (const auto& rule : fixedFields.rules()) {
          // No rule is required here, but if there is one it must not be of a boolean type, as
          // each of the five functions has just refused the same rows.
          for (const auto& [detector, type] : order) EXPECT_NE(rule->type(), type);
        }
        continue;
      }
      ++matched;
      ASSERT_EQ(fixedFields.rules().size(), 1u);
      EXPECT_EQ(fixedFields.rules()[0]->type(), *first);
    }
  }
  // Guards against an empty success: if the functions stopped recognising these shapes, the loop
  // would take the branch without a match each time and could pass without comparing a single
  // rule.
  EXPECT_GT(matched, 30u);
}

}  // namespace rule_bool_detection_test
}  // namespace vorlan
