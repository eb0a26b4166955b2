/*
 * Checks which presence rules the detection builds from a presolve graph. A test writes its graph
 * node by node through Graph, registers some relations as constraints and calls detect, which
 * fills the context and runs detectRules on it. The rules found are cast to the expected class,
 * and their node indices, constants and modes are compared with the nodes of the graph. Rules of
 * relations that are not enforced go elsewhere, to the condition branches of the result or to the
 * rule pool of the context, so the context stays readable after detect.
 */
#include "localsearch/rules/intervals/RulePresenceDetection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/rules/RuleDetection.h"
#include "localsearch/rules/intervals/RulePresence.h"
#include "localsearch/rules/RulesNetworkParameters.h"
#include "localsearch/rules/TestRule.h"
#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace rule_presence_detection_test {

// A presolve graph written node by node, and the detection run over it.
class Graph {
public:
  PNode interval() { return dag.addNode(kind::kInterval, subvalue::kInt); }
  // Operands are added in the order given, so for a comparison the first one is the left side. The
  // value type defaults to boolean, and callers that build integer or collection nodes pass their
  // own.
  PNode node(NodeKind k, std::vector<PNode> operands, SubValueType s = subvalue::kBool) {
    PNode n = dag.addNode(k, s);
    for (const PNode operand : operands) n.addOperand(operand);
    return n;
  }
  PNode presence(PNode x) { return node(kind::kPresence, {x}); }
  PNode constant(std::int64_t v) { return dag.addIntConstant(v); }
  PNode sum(std::vector<PNode> operands, double constant = 0) {
    PNode s = node(kind::kSum, std::move(operands), subvalue::kInt);
    // The constant term is stored as the value of the sum node itself and not as an operand:
    // presence(a) + 1 is a sum with one operand and value 1.
    s.dag->setValue(s.index, constant);
    return s;
  }
  PNode scalarSum(std::vector<PNode> operands, std::vector<double> coefficients, double constant = 0) {
    PNode s = node(kind::kScalarSum, std::move(operands), subvalue::kInt);
    // Coefficients are appended in operand order, so {a, b} with {1, -1} and constant 2 stands for
    // a - b + 2.
    for (const double a : coefficients) s.addCoefficient(a);
    s.dag->setValue(s.index, constant);
    return s;
  }
  // A relation that must hold.
  PNode constraint(NodeKind k, std::vector<PNode> operands) {
    PNode n = node(k, std::move(operands));
    // Without this call the relation is just an expression in the graph, and with free bounds it
    // gives no entry in the list of rules.
    dag.addConstraint(n);
    return n;
  }

  DetectedRules detect(bool presenceEnabled = true) {
    parameters = testing_rules::defaultParameters();
    parameters.rulePresenceEnabled = presenceEnabled;
    // The context points at members of this object, so the Graph has to stay alive and in place
    // for as long as the context is read.
    context.graph = &dag;
    context.parameters = &parameters;
    return detectRules(context);
  }

  PDag dag;
  RulesNetworkParameters parameters;
  // A member and not a local of detect, so that a test can look into the rule pool afterwards.
  RuleDetectionContext context;
};

TEST(RulePresenceDetectionTest, PresenceEqualsContainsAsAConstraintOrInsideAnIf) {
  for (const bool familyForm : {false, true}) {
    SCOPED_TRACE(familyForm ? "family_contains" : "contains");
    Graph g;
    const PNode x = g.interval();
    const PNode s0 = g.node(kind::kSet, {}, subvalue::kInt);
    const PNode s1 = g.node(kind::kList, {}, subvalue::kInt);
    const PNode family = g.node(kind::kCollectionFamily, {s0, s1}, subvalue::kInt);
    // Both forms test the same value against different containers: the set s0 alone, or the family
    // of s0 and s1. The family node exists in both rounds but is used by the relation in the
    // second one only.
    const auto containsOf = [&](std::int64_t v) {
      return familyForm ? g.node(kind::kFamilyContains, {family, g.constant(v)})
                        : g.node(kind::kContains, {s0, g.constant(v)});
    };
    // The constraint, with the operands in the other order for the family.
    const PNode c3 = containsOf(3);
    if (familyForm) {
      g.constraint(kind::kEq, {c3, g.presence(x)});
    } else {
      g.constraint(kind::kEq, {g.presence(x), c3});
    }
    // The same relation inside an "if": filed under the equality.
    const PNode inner = g.node(kind::kEq, {g.presence(x), containsOf(2)});
    // The equality is the second operand of the "if" and is not a constraint, so it must not add a
    // second entry to the rules counted below.
    g.node(kind::kIf, {g.dag.addNode(kind::kBoolean, subvalue::kBool), inner, g.constant(1)});
    const DetectedRules found = g.detect();
    ASSERT_EQ(found.rules.size(), 1u);
    const auto* rule = dynamic_cast<const RulePresenceContains*>(found.rules[0].get());
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->interval(), x.index);
    EXPECT_EQ(rule->value(), 3u);
    EXPECT_EQ(rule->hasStructure(), familyForm);
    if (familyForm) {
      EXPECT_EQ(rule->family(), family.index);
      // Exactly one of family and collection is set, and kNone marks the other one.
      EXPECT_EQ(rule->collection(), RulePresenceContains::kNone);
      // The nodes of the rule are the interval and then the collections, here 1 + 2 = 3. The
      // family node itself is not among them.
      ASSERT_EQ(rule->nbNodes(), 3);
      EXPECT_EQ(rule->node(1), s0.index);
      EXPECT_EQ(rule->node(2), s1.index);
    } else {
      EXPECT_EQ(rule->collection(), s0.index);
      EXPECT_EQ(rule->family(), RulePresenceContains::kNone);
      ASSERT_EQ(rule->nbNodes(), 2);
      EXPECT_EQ(rule->node(1), s0.index);
    }
    EXPECT_EQ(rule->node(0), x.index);
    // The condition pass took the inner rule to the "if"'s branches.
    ASSERT_TRUE(found.conditionBranches.contains(inner.index));
    const auto* branch = dynamic_cast<const RulePresenceContains*>(found.conditionBranches.at(inner.index).get());
    ASSERT_NE(branch, nullptr);
    EXPECT_EQ(branch->value(), 2u);
  }
}

struct AlternativeCase {
  const char* what;
  NodeKind comparison;
  // Which sides: 0 presence(a), 1 presence(a) + presence(b), 2 presence(b),
  // 3 presence(b) + presence(a), 4 constant 1, 5 presence(a) + 1,
  // 6 scalar sum a - b + 2
  int left;
  int right;
  // When false, no rule is expected and the fields below are not read.
  bool built;
  // Expected left and right intervals of the rule, once terms that occur on both sides have
  // cancelled out.
  std::vector<int> plus;   // 0 a, 1 b
  std::vector<int> minus;
  double bound;
  // 1 for at most, 2 for equal, matching the comparison after it has been turned into one of these
  // two forms.
  std::int32_t mode;
};

TEST(RulePresenceDetectionTest, CountsOfPresentIntervalsAreComparedSideAgainstSide) {
  // The expected rule reads count(plus) - count(minus) <= bound, or = in mode 2. A count is a
  // whole number, so a + b < 1 becomes a + b <= 0. In a + 1 <= b + a the a cancels and -b <= -1
  // remains, hence no plus, b as minus and bound -1. In a - b + 2 >= 1 the sides are swapped to b
  // - a <= 1.
  const AlternativeCase cases[] = {
      {"a + b <= 1", kind::kLeq, 1, 4, true, {0, 1}, {}, 1, 1},
      {"a + b < 1", kind::kLt, 1, 4, true, {0, 1}, {}, 0, 1},
      {"a = b", kind::kEq, 0, 2, true, {0}, {1}, 0, 2},
      {"a >= b", kind::kGeq, 0, 2, true, {1}, {0}, 0, 1},
      {"a + 1 <= b + a", kind::kLeq, 5, 3, true, {}, {1}, -1, 1},
      {"a = a", kind::kEq, 0, 0, false, {}, {}, 0, 0},
      {"a - b + 2 >= 1", kind::kGeq, 6, 4, true, {1}, {0}, 1, 1},
  };
  for (const AlternativeCase& c : cases) {
    SCOPED_TRACE(c.what);
    Graph g;
    const PNode a = g.interval();
    const PNode b = g.interval();
    const auto side = [&](int which) {
      switch (which) {
        case 0: return g.presence(a);
        case 1: return g.sum({g.presence(a), g.presence(b)});
        case 2: return g.presence(b);
        // Same terms as case 1 in the other order, so the cancelling cannot depend on matching
        // positions.
        case 3: return g.sum({g.presence(b), g.presence(a)});
        case 4: return g.constant(1);
        case 5: return g.sum({g.presence(a)}, 1);
        default: return g.scalarSum({g.presence(a), g.presence(b)}, {1, -1}, 2);
      }
    };
    const PNode l = side(c.left);
    const PNode r = side(c.right);
    g.constraint(c.comparison, {l, r});
    const DetectedRules found = g.detect();
    // In a = a everything cancels and 0 = 0 remains, which needs no rule.
    if (!c.built) {
      EXPECT_TRUE(found.rules.empty());
      continue;
    }
    ASSERT_EQ(found.rules.size(), 1u);
    const auto* rule = dynamic_cast<const RulePresenceAlternative*>(found.rules[0].get());
    ASSERT_NE(rule, nullptr);
    const auto nodesOf = [&](const std::vector<int>& which) {
      std::vector<NodeIndex> out;
      // The numbers 0 and 1 of the table stand for a and b, whose indices are known once the graph
      // of the row has been built.
      for (const int w : which) out.push_back(w == 0 ? a.index : b.index);
      return out;
    };
    EXPECT_EQ(rule->left(), nodesOf(c.plus));
    EXPECT_EQ(rule->right(), nodesOf(c.minus));
    EXPECT_EQ(rule->constant(), c.bound);
    EXPECT_EQ(rule->mode(), c.mode);
  }
}

// presence(x) == b for a boolean decision b, either way round, ties them;
// a count over tied booleans is a count of presences, one over a boolean
// tied to nothing is not. Neither an integer decision nor an untied
// boolean makes a tie.
TEST(RulePresenceDetectionTest, BooleansTiedToPresencesCountAsPresences) {
  struct Case {
    const char* what;
    bool booleanFirst;
    // Puts a boolean without any equality into the count in place of the one tied to y.
    bool untiedInCount;
    // Makes the partner of presence(x) an integer decision, whose equality with a presence is not
    // taken as a tie.
    bool integerPartner;
  };
  const Case cases[] = {{"presence(x) == b", false, false, false},
                        {"b == presence(x)", true, false, false},
                        {"an untied boolean in the count", false, true, false},
                        {"an integer decision", false, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Graph g;
    const PNode x = g.interval();
    const PNode y = g.interval();
    const PNode bx = c.integerPartner ? g.node(kind::kInteger, {}, subvalue::kInt) : g.node(kind::kBoolean, {});
    const PNode by = g.node(kind::kBoolean, {});
    const PNode free = g.node(kind::kBoolean, {});
    for (const auto& [interval, b] : {std::pair{x, bx}, std::pair{y, by}}) {
      if (c.booleanFirst) {
        g.constraint(kind::kEq, {b, g.presence(interval)});
      } else {
        g.constraint(kind::kEq, {g.presence(interval), b});
      }
    }
    // The count asks for at least one of its two terms. It can be read as a count of presences
    // when both terms are tied booleans.
    g.constraint(kind::kGeq, {g.sum({bx, c.untiedInCount ? free : by}), g.constant(1)});
    const DetectedRules found = g.detect();
    std::vector<std::pair<NodeIndex, NodeIndex>> ties;
    const RulePresenceAlternative* count = nullptr;
    for (const auto& rule : found.rules) {
      if (const auto* tie = dynamic_cast<const RulePresenceBool*>(rule.get())) ties.emplace_back(tie->interval(), tie->boolean());
      if (const auto* a = dynamic_cast<const RulePresenceAlternative*>(rule.get())) count = a;
    }
    // The tie of y is found in every row, even where x has none, and the tie of x goes in front
    // because its constraint was added first.
    std::vector<std::pair<NodeIndex, NodeIndex>> expected{{y.index, by.index}};
    if (!c.integerPartner) expected.insert(expected.begin(), {x.index, bx.index});
    EXPECT_EQ(ties, expected);
    // One term that is not a presence is enough to drop the count rule, while the ties found next
    // to it stay.
    if (c.untiedInCount || c.integerPartner) {
      EXPECT_EQ(count, nullptr);
      continue;
    }
    ASSERT_NE(count, nullptr);
    // x + y >= 1 becomes -x - y <= -1, so both intervals are on the right, the left is empty and
    // the constant is -1. The rule names the intervals and not the booleans tied to them.
    EXPECT_EQ(count->right(), (std::vector<NodeIndex>{x.index, y.index}));
    EXPECT_TRUE(count->left().empty());
    EXPECT_EQ(count->constant(), -1);
    EXPECT_EQ(count->mode(), RulePresenceAlternative::kAtMost);
  }
}

// Every spelling of a tie between a presence and a boolean gives one
// RulePresenceBool, negated where the boolean is the absence; a tie to an
// integer decision or to a negation of a presence gives none.
TEST(RulePresenceDetectionTest, EverySpellingOfATieGivesOneRule) {
  struct Case {
    const char* what;
    // Adds the constraint of the row to the graph. It receives the nodes presence(x) and b, and
    // rows that need another partner leave b unused.
    std::function<void(Graph&, PNode presence, PNode b)> build;
    int rules;  // RulePresenceBool found: 0 or 1
    bool negated;
  };
  // With two values, presence(x) != b says the same as presence(x) == !b, so both spellings give a
  // negated tie: x present goes with b = 0. The order of the operands makes no difference.
  const Case cases[] = {
      {"presence(x) == b", [](Graph& g, PNode p, PNode b) { g.constraint(kind::kEq, {p, b}); }, 1, false},
      {"presence(x) != b", [](Graph& g, PNode p, PNode b) { g.constraint(kind::kNeq, {p, b}); }, 1, true},
      {"b != presence(x)", [](Graph& g, PNode p, PNode b) { g.constraint(kind::kNeq, {b, p}); }, 1, true},
      {"presence(x) == !b",
       [](Graph& g, PNode p, PNode b) { g.constraint(kind::kEq, {p, g.node(kind::kNot, {b})}); }, 1, true},
      {"!b == presence(x)",
       [](Graph& g, PNode p, PNode b) { g.constraint(kind::kEq, {g.node(kind::kNot, {b}), p}); }, 1, true},
      // Near-misses.
      {"presence(x) != an integer",
       [](Graph& g, PNode p, PNode) { g.constraint(kind::kNeq, {p, g.node(kind::kInteger, {}, subvalue::kInt)}); }, 0,
       false},
      {"!presence(x) != b",
       [](Graph& g, PNode p, PNode b) { g.constraint(kind::kNeq, {g.node(kind::kNot, {p}), b}); }, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Graph g;
    const PNode x = g.interval();
    const PNode b = g.node(kind::kBoolean, {});
    c.build(g, g.presence(x), b);
    const DetectedRules found = g.detect();
    std::vector<const RulePresenceBool*> ties;
    for (const auto& rule : found.rules) {
      // Other kinds of rules are passed over, so the count below is about ties alone.
      if (const auto* tie = dynamic_cast<const RulePresenceBool*>(rule.get())) ties.push_back(tie);
    }
    ASSERT_EQ(static_cast<int>(ties.size()), c.rules);
    // In a near-miss row there is no tie to inspect, and ties[0] would read past the end of an
    // empty vector.
    if (c.rules == 0) continue;
    EXPECT_EQ(ties[0]->interval(), x.index);
    EXPECT_EQ(ties[0]->boolean(), b.index);
    EXPECT_EQ(ties[0]->negated(), c.negated);
  }
}

TEST(RulePresenceDetectionTest, EverythingEquatedWithOneHullMakesOneRule) {
  Graph g;
  const PNode x = g.interval();
  const PNode y = g.interval();
  const PNode z = g.interval();
  const PNode w = g.interval();
  const PNode hull = g.node(kind::kHull, {x, y}, subvalue::kInt);
  // The hull is the right operand here and the left one in the next constraint, so both sides have
  // to be recognised and merged into the same rule.
  g.constraint(kind::kEq, {g.presence(x), g.presence(hull)});
  g.constraint(kind::kEq, {g.presence(hull), g.presence(z)});
  // Not enforced: left out.
  g.node(kind::kEq, {g.presence(w), g.presence(hull)});
  const DetectedRules found = g.detect();
  ASSERT_EQ(found.rules.size(), 1u);
  const auto* rule = dynamic_cast<const RulePresenceIntervalHull*>(found.rules[0].get());
  ASSERT_NE(rule, nullptr);
  // x is equated with the hull and is also one of its operands, y is an operand only, and z is
  // equated only. That gives three groups without overlap, and w appears in none of them.
  EXPECT_EQ(rule->intervalIntersection(), std::vector<NodeIndex>{x.index});
  EXPECT_EQ(rule->hullIntervalIdsOnly(), std::vector<NodeIndex>{y.index});
  EXPECT_EQ(rule->intervalIdsOnly(), std::vector<NodeIndex>{z.index});
  EXPECT_EQ(rule->level(), 0);
}

TEST(RulePresenceDetectionTest, TheEnforcedRootDecidesWhereARuleGoes) {
  struct Case {
    const char* what;
    bool constraint;
    // Bounds of the value of the relation: 1, 1 means that it must be true, 0, 0 that it must be
    // false.
    double lo, hi;
    bool toRules;
  };
  const Case cases[] = {
      {"a constraint", true, 0, 1, true},
      {"bounds forcing it true", false, 1, 1, true},
      {"bounds forcing it false", false, 0, 0, false},
      {"free", false, 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Graph g;
    const PNode a = g.interval();
    const PNode b = g.interval();
    const PNode root = c.constraint ? g.constraint(kind::kLeq, {g.presence(a), g.presence(b)})
                                    : g.node(kind::kLeq, {g.presence(a), g.presence(b)});
    // The bounds have to be in place before isEnforcedRoot and detect, as both depend on them.
    g.dag.setBoundColumns(root.index, c.lo, c.hi);
    EXPECT_EQ(isEnforcedRoot(root), c.toRules);
    const DetectedRules found = g.detect();
    EXPECT_EQ(found.rules.size(), c.toRules ? 1u : 0u);
    // A relation that is not enforced still gets its rule, kept in the pool under the index of its
    // root. Each root therefore ends up in one of the two places and not in both.
    EXPECT_EQ(g.context.rulePool.contains(root.index), !c.toRules);
  }
  // Switched off, the passes find nothing.
  Graph off;
  // The same relation as in the first row of the table, which gives one rule when the switch is
  // on.
  off.constraint(kind::kLeq, {off.presence(off.interval()), off.presence(off.interval())});
  EXPECT_TRUE(off.detect(false).rules.empty());
}

}  // namespace rule_presence_detection_test
}  // namespace vorlan
