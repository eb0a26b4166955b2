/*
 * Builds tiny interval models in memory and checks how precedence-like constraints are reduced to
 * a difference of two interval end points bounded by a constant. The model builder appends
 * expression nodes and a constraint, then turns the result into a kernel; the detector reads that
 * kernel and the table compares its fields with the expected normal form. A second test takes the
 * same kind of kernel through the fixed fields, checking the rule objects built from it and that a
 * parameter switch turns them off. Nodes have to be added before the kernel is built, since
 * detection works on the kernel.
 */
#include "localsearch/rules/intervals/RuleIntervalLeqDetection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "localsearch/kernel/IntervalModel.h"
#include "localsearch/rules/RuleDetection.h"
#include "localsearch/rules/intervals/RuleIntervalLeq.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "localsearch/rules/TestRule.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace rule_interval_leq_detection_test {

using testing_interval::kBool;
using testing_interval::kInt;
using testing_interval::Row;
using testing_interval::Spec;

constexpr std::uint8_t kS = kind::kStart;
constexpr std::uint8_t kE = kind::kEnd;

// Intervals a (node 0) and b (node 1), an integer decision d (node 2) and
// a boolean decision x (node 3); the test adds the constraint's nodes.
struct Model {
  static constexpr NodeIndex a = 0;
  static constexpr NodeIndex b = 1;
  static constexpr NodeIndex d = 2;
  static constexpr NodeIndex x = 3;

  // The push order here has to match the constants a, b, d and x, because a node's index is its
  // position in the rows. Inserting a row before the boolean would silently shift what the
  // expectations refer to.
  Model() {
    spec.rows = {Row{kind::kInterval}, Row{kind::kInterval}, Row{kind::kInteger, {}, kInt, 0, 10},
                 Row{kind::kBoolean, {}, kBool, 0, 1}};
    spec.domains[a] = {};
    spec.domains[b] = {};
  }
  // Returns the position of the new row, so operands are numbered before the node that uses them.
  // Sibling arguments of one call may be evaluated in either order in C++, so expectations name
  // only the four fixed nodes, never a helper-created one.
  NodeIndex add(Row r) {
    spec.rows.push_back(std::move(r));
    return static_cast<NodeIndex>(spec.rows.size() - 1);
  }
  NodeIndex start(NodeIndex i) { return add(Row{kind::kStart, {i}}); }
  NodeIndex end(NodeIndex i) { return add(Row{kind::kEnd, {i}}); }
  NodeIndex constant(double v) { return add(testing_interval::constant(v)); }
  // The last row field is an added constant for a sum but the multiplier for a product:
  // sum({end(a)}, 3) is end(a) + 3, while product(start(b), -1) is -start(b).
  NodeIndex sum(std::vector<NodeIndex> ops, double c = 0) { return add(Row{kind::kSum, std::move(ops), kInt, -1e9, 1e9, c}); }
  NodeIndex product(NodeIndex op, double c) { return add(Row{kind::kProduct, {op}, kInt, -1e9, 1e9, c}); }
  // The constraint; its node is the constraint under test.
  NodeIndex constraint(NodeKind k, NodeIndex first, NodeIndex second) {
    const NodeIndex c = add(Row{k, {first, second}, kBool, 0, 1});
    // Registering the node as a constraint is separate from adding its row. The order of
    // registration matters to the second test, which expects its second constraint at rule index
    // 1.
    spec.constraints.push_back(c);
    return c;
  }
  // Appends a constant 0 as objective, so it changes the spec and belongs after the last node.
  // Indexes handed out earlier are used on the kernel as they are.
  std::unique_ptr<KernelDag> build() {
    spec.objective = add(testing_interval::constant(0));
    return testing_interval::kernelOf(testing_interval::allFailable(spec));
  }

  Spec spec;
};

// Normal form: positive end point minus negative end point, related to rightHandSide plus the sum
// of coefficient times parameter. Relation 1 is "<=" and 2 is "=". For example end(a) + 3 <=
// start(b) becomes end(a) - start(b) <= -3, with a positive and b negative.
struct Expected {
  NodeIndex positive, negative;
  std::uint8_t positiveAccessor, negativeAccessor;
  double rightHandSide;
  std::uint32_t relation;
  std::vector<NodeIndex> parameters = {};
  std::vector<double> coefficients = {};
};

TEST(RuleIntervalLeqDetectionTest, PrecedencesAndWhatIsNotOne) {
  struct Case {
    const char* name;
    std::function<NodeIndex(Model&)> build;  // the constraint
    bool recognised;
    // Read only when recognised is true, so rejected cases leave it empty.
    Expected expected;
  };
  using M = Model;
  // End points are integers, so a strict end(a) < start(b) tightens to end(a) - start(b) <= -1.
  // The rejected cases cover a coefficient other than 1 or -1, a single interval on both sides, a
  // third end point, two end points of equal sign, a non-interval operand and "!=".
  const std::vector<Case> cases = {
      {"before(a, b)", [](M& m) { return m.constraint(kind::kBefore, M::a, M::b); }, true, {M::a, M::b, kE, kS, 0, 1}},
      {"end(a) + 3 <= start(b)",
       [](M& m) { return m.constraint(kind::kLeq, m.sum({m.end(M::a), m.constant(3)}), m.start(M::b)); }, true,
       {M::a, M::b, kE, kS, -3, 1}},
      {"end(a) + 3 <= start(b), the 3 the sum's own constant",
       [](M& m) { return m.constraint(kind::kLeq, m.sum({m.end(M::a)}, 3), m.start(M::b)); }, true,
       {M::a, M::b, kE, kS, -3, 1}},
      {"end(a) < start(b)", [](M& m) { return m.constraint(kind::kLt, m.end(M::a), m.start(M::b)); }, true,
       {M::a, M::b, kE, kS, -1, 1}},
      {"start(b) > end(a)", [](M& m) { return m.constraint(kind::kGt, m.start(M::b), m.end(M::a)); }, true,
       {M::a, M::b, kE, kS, -1, 1}},
      {"end(a) == start(b)", [](M& m) { return m.constraint(kind::kEq, m.end(M::a), m.start(M::b)); }, true,
       {M::a, M::b, kE, kS, 0, 2}},
      {"-start(b) <= -end(a)",
       [](M& m) { return m.constraint(kind::kLeq, m.product(m.start(M::b), -1), m.product(m.end(M::a), -1)); },
       true, {M::a, M::b, kE, kS, 0, 1}},
      {"start(b) >= end(a) + x, x boolean",
       [](M& m) { return m.constraint(kind::kGeq, m.start(M::b), m.sum({m.end(M::a), M::x})); }, true,
       {M::a, M::b, kE, kS, 0, 1, {M::x}, {-1}}},
      {"start(a) >= start(b) - 2", [](M& m) {
         // Moving terms gives start(b) - start(a) <= 2, so b becomes the positive interval
         // although a is written first.
         return m.constraint(kind::kGeq, m.start(M::a), m.sum({m.start(M::b)}, -2));
       }, true, {M::b, M::a, kS, kS, 2, 1}},
      // An integer decision is a general parameter, which the parameter
      // blocks cannot evaluate: no rule.
      {"start(b) >= end(a) + d, d an integer decision",
       [](M& m) { return m.constraint(kind::kGeq, m.start(M::b), m.sum({m.end(M::a), M::d})); }, false, {}},
      {"2 * end(a) <= start(b)",
       [](M& m) { return m.constraint(kind::kLeq, m.product(m.end(M::a), 2), m.start(M::b)); }, false, {}},
      {"end(a) <= start(a)", [](M& m) { return m.constraint(kind::kLeq, m.end(M::a), m.start(M::a)); }, false, {}},
      {"end(a) + start(a) <= start(b)",
       [](M& m) { return m.constraint(kind::kLeq, m.sum({m.end(M::a), m.start(M::a)}), m.start(M::b)); }, false, {}},
      {"end(a) + end(b) <= 4",
       [](M& m) { return m.constraint(kind::kLeq, m.sum({m.end(M::a), m.end(M::b)}), m.constant(4)); }, false, {}},
      {"before(d, b)", [](M& m) { return m.constraint(kind::kBefore, M::d, M::b); }, false, {}},
      {"end(a) != start(b)", [](M& m) { return m.constraint(kind::kNeq, m.end(M::a), m.start(M::b)); }, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model m;
    const NodeIndex node = c.build(m);
    const auto kernel = m.build();
    RuleIntervalLeqDetector detector;
    // A mismatch ends the whole test, not just this case, so the field checks below run only after
    // a detection that succeeded as expected.
    ASSERT_EQ(detector.detect(*kernel, node), c.recognised);
    if (!c.recognised) continue;
    EXPECT_EQ(detector.positiveInterval, c.expected.positive);
    EXPECT_EQ(detector.negativeInterval, c.expected.negative);
    EXPECT_EQ(detector.positiveAccessor, c.expected.positiveAccessor);
    EXPECT_EQ(detector.negativeAccessor, c.expected.negativeAccessor);
    // Exact comparison of doubles works because the constants are small integers, which doubles
    // represent without rounding.
    EXPECT_EQ(detector.rightHandSide, c.expected.rightHandSide);
    EXPECT_EQ(detector.relation, c.expected.relation);
    EXPECT_EQ(detector.parameters(), c.expected.parameters);
    EXPECT_EQ(detector.parameterCoefficients(), c.expected.coefficients);
    EXPECT_FALSE(detector.generalParameters());
  }
}

TEST(RuleIntervalLeqDetectionTest, TheFixedFieldsBuildOneRulePerPrecedence) {
  Model m;
  m.constraint(kind::kBefore, Model::a, Model::b);
  // Reads as end(a) + x + 2 <= start(b), hence end(a) - start(b) <= -2 - x. That is where the
  // setup of -2 and the coefficient of -1 for x below come from.
  m.constraint(kind::kGeq, m.start(Model::b), m.sum({m.end(Model::a), Model::x}, 2));
  const auto kernel = m.build();
  RulesNetworkParameters parameters = testing_rules::defaultParameters();
  const RulesNetworkFixedFields fixedFields(*kernel, parameters, DetectedRules{});
  EXPECT_EQ(fixedFields.report(), "[RulesNetworkFixedFields]\n- Nb rules detected = 2\n  * rule_interval_leq = 2\n");
  ASSERT_EQ(fixedFields.rules().size(), 2u);
  const auto* second = dynamic_cast<const RuleIntervalLeq*>(fixedFields.rules()[1].get());
  // Stops here if the rule has another type, as the checks below dereference the pointer.
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->setup(), -2);
  EXPECT_EQ(second->relation(), RuleIntervalLeq::kInequality);
  ASSERT_NE(second->parameterBlock(), nullptr);
  EXPECT_EQ(second->parameterBlock()->parameters, std::vector<NodeIndex>{Model::x});
  EXPECT_EQ(second->parameterBlock()->coefficients, std::vector<double>{-1});
  EXPECT_FALSE(second->hasSubDagFunction());
  // The detection function belongs to the leq rules.
  parameters.ruleLeqEnabled = false;
  // Uses the same kernel again, so the drop from two rules to none comes from the changed
  // parameter alone.
  const RulesNetworkFixedFields noLeq(*kernel, parameters, DetectedRules{});
  EXPECT_EQ(noLeq.report(), "[RulesNetworkFixedFields]\n- Nb rules detected = 0\n");
}

}  // namespace rule_interval_leq_detection_test
}  // namespace vorlan
