/*
 * Checks that two opposite inequalities over the same pair of nodes, such as x <= y and y <= x,
 * are merged into one equality when both are known to be true. Constraints are compared as text
 * for a table of small models, then the failable flag of the equality is checked for comparisons
 * that are not all constraints. The last test enumerates random models and requires that the same
 * points satisfy them before and after the run. A comparison counts as known true through bounds
 * of [1, 1], which the tests set separately from the constraint role where the difference matters.
 */
#include "presolve/actions/simplifiers/InequalityCoupleSimplifier.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace inequality_couple_simplifier_test {

using rewrite_test::Builder;
using rewrite_test::describe;

// The constraints, described, in list order.
std::vector<std::string> constraintTexts(PDag& dag, const Builder& b) {
  // The order and any repetition are kept, so comparing the result also shows a constraint that
  // moved, was duplicated or was left over.
  std::vector<std::string> texts;
  for (const std::uint32_t c : dag.constraints()) texts.push_back(describe(dag.node(c), b.names));
  return texts;
}

// Being a constraint and being known true are two separate facts about a node, and this sets both.
// Cases that need only one of them set it by hand.
PNode requireNode(PDag& dag, PNode n) {
  n.setBounds({1, 1});
  dag.addConstraint(n);
  return n;
}

struct Case {
  // The name is printed when a case fails, together with the whole graph.
  const char* name;
  // Builds the model over x, y (x first) and returns nothing.
  std::function<void(PDag&, Builder&, PNode, PNode)> build;
  std::vector<std::string> constraints;  // after the run
  // Counted over all nodes of the graph, so an equality that is not a constraint is noticed as
  // well.
  std::uint32_t equalities;              // eq or double_eq nodes after the run
};

TEST(InequalityCoupleSimplifierTest, CouplesBecomeEqualities) {
  // Puts u on the left, so the kind and the operand order together decide the direction: leq(x, y)
  // and geq(y, x) say the same thing.
  const auto cmp = [](PDag& dag, Builder& b, NodeKind k, PNode u, PNode v) {
    return requireNode(dag, b.op(k, subvalue::kBool, {u, v}));
  };
  const Case cases[] = {
      {"x <= y, y >= x, x >= y",
       [&](PDag& d, Builder& b, PNode x, PNode y) {
         // The first two constraints both say x <= y and the third says the reverse, so all three
         // must merge into one equality and not just the first matching pair.
         cmp(d, b, kind::kLeq, x, y);
         cmp(d, b, kind::kGeq, y, x);
         cmp(d, b, kind::kGeq, x, y);
       },
       {"eq(x, y)"}, 1},
      {"x <= y alone", [&](PDag& d, Builder& b, PNode x, PNode y) { cmp(d, b, kind::kLeq, x, y); }, {"leq(x, y)"}, 0},
      {"and(x <= y, y <= x)",
       [&](PDag& d, Builder& b, PNode x, PNode y) {
         // Both comparisons sit inside the and, and together they are all it requires. The
         // equality therefore takes the place of the and itself.
         requireNode(d, b.op(kind::kAnd, subvalue::kBool,
                             {b.op(kind::kLeq, subvalue::kBool, {x, y}), b.op(kind::kLeq, subvalue::kBool, {y, x})}));
       },
       {"eq(x, y)"}, 1},
      {"and(y <= x, x <= y)",
       [&](PDag& d, Builder& b, PNode x, PNode y) {
         // geq(y, x) is x <= y in other words. The expected eq(y, x) shows that the operand order
         // comes from the comparisons and is not sorted.
         requireNode(d, b.op(kind::kAnd, subvalue::kBool,
                             {b.op(kind::kLeq, subvalue::kBool, {y, x}), b.op(kind::kGeq, subvalue::kBool, {y, x})}));
       },
       {"eq(y, x)"}, 1},
      {"double_leq(x, y), double_geq(x, y)",
       [&](PDag& d, Builder& b, PNode x, PNode y) {
         // Comparisons of the double kinds must give double_eq; a plain eq would be a different
         // test of the two values.
         cmp(d, b, kind::kDoubleLeq, x, y);
         cmp(d, b, kind::kDoubleGeq, x, y);
       },
       {"double_eq(x, y)"}, 1},
      {"x < y, y < x",
       [&](PDag& d, Builder& b, PNode x, PNode y) {
         // Strict comparisons in both directions have no solution, while x = y has several, so
         // merging them would make an infeasible model feasible.
         cmp(d, b, kind::kLt, x, y);
         cmp(d, b, kind::kLt, y, x);
       },
       {"lt(x, y)", "lt(y, x)"}, 0},
      {"x <= y required, y <= x neither a constraint nor known true",
       [&](PDag& d, Builder& b, PNode x, PNode y) {
         cmp(d, b, kind::kLeq, x, y);
         // The or can hold through z alone. With x = 0, y = 1 and z true both constraints are met,
         // and an equality would exclude that point.
         d.addConstraint(b.op(kind::kOr, subvalue::kBool, {b.op(kind::kLeq, subvalue::kBool, {y, x}), b.boolean("z")}));
       },
       {"leq(x, y)", "or(leq(y, x), z)"}, 0},
      {"x <= y known true under an or, y >= x a constraint",
       [&](PDag& d, Builder& b, PNode x, PNode y) {
         const PNode inner = b.op(kind::kLeq, subvalue::kBool, {x, y});
         // Nothing in the or forces this comparison, but its bounds declare it true, and that is
         // enough to pair it with the constraint. It keeps its place under the or, and the
         // constraint becomes the equality.
         inner.setBounds({1, 1});
         requireNode(d, b.op(kind::kOr, subvalue::kBool, {inner, b.boolean("z")}));
         cmp(d, b, kind::kGeq, x, y);
       },
       {"or(leq(x, y), z)", "eq(x, y)"}, 1},
      {"x <= x twice", [&](PDag& d, Builder& b, PNode x, PNode) { cmp(d, b, kind::kLeq, x, x); cmp(d, b, kind::kGeq, x, x); },
       {"leq(x, x)", "geq(x, x)"}, 0},
  };
  for (const Case& c : cases) {
    PDag dag;
    Builder b(dag);
    // Both decisions have the same range, so the bounds give no reason to prefer one direction.
    const PNode x = b.integer("x", 0, 3);
    const PNode y = b.integer("y", 0, 3);
    c.build(dag, b, x, y);
    InequalityCoupleSimplifier(dag).run();
    EXPECT_EQ(constraintTexts(dag, b), c.constraints) << c.name << "\n" << rewrite_test::graphText(dag);
    std::uint32_t equalities = 0;
    for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
      const PNode n = dag.node(i);
      if (n.type() != kind::kEq && n.type() != kind::kDoubleEq) continue;
      ++equalities;
      // The equality stands for comparisons that were known true, so it has to carry the same [1,
      // 1] bounds.
      EXPECT_TRUE(n.lower() == 1 && n.upper() == 1) << c.name << ": " << n.toString();
    }
    EXPECT_EQ(equalities, c.equalities) << c.name << "\n" << rewrite_test::graphText(dag);
    dag.checkInvariants();
  }
}

// Comparisons known true without being constraints: the equality may fail
// only when every comparison it replaces may. Replacing a constraint, it is
// a constraint, which never fails.
TEST(InequalityCoupleSimplifierTest, TheEqualityFailsOnlyWhenEveryComparisonMay) {
  struct Case {
    bool secondFailable;
    bool secondConstraint;
    bool constraint;
    bool failable;
  };
  // The first comparison is failable in all three cases. If the second is too, the equality may
  // fail; if it is not, that one already guarantees a result and the equality may not fail. In the
  // last case both are failable, but the second is a constraint, and this role decides.
  const Case cases[] = {{true, false, false, true}, {false, false, false, false}, {true, true, true, false}};
  for (const Case& c : cases) {
    PDag dag;
    Builder b(dag);
    const PNode x = b.integer("x", 0, 3);
    const PNode y = b.integer("y", 0, 3);
    const PNode first = b.op(kind::kLeq, subvalue::kBool, {x, y});
    const PNode second = b.op(kind::kLeq, subvalue::kBool, {y, x});
    // The bounds alone make these two known true; unless the case adds the role below, neither is
    // a constraint.
    first.setBounds({1, 1});
    second.setBounds({1, 1});
    first.setFailable(true);
    second.setFailable(c.secondFailable);
    if (c.secondConstraint) dag.addConstraint(second);
    InequalityCoupleSimplifier(dag).run();
    std::uint32_t found = 0;
    for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
      const PNode n = dag.node(i);
      // Both comparisons must be gone from the graph, not merely left without a use.
      EXPECT_NE(n.type(), kind::kLeq) << rewrite_test::graphText(dag);
      if (n.type() != kind::kEq) continue;
      ++found;
      EXPECT_EQ(n.isConstraint(), c.constraint);
      EXPECT_EQ(n.isFailable(), c.failable);
      EXPECT_TRUE(n.lower() == 1 && n.upper() == 1);
    }
    // The checks on the equality sit inside the loop and would be skipped silently if there were
    // none.
    EXPECT_EQ(found, 1u);
  }
}

// Random sets of comparisons between three decisions, each required or
// inside an and: at every point of the tiny space, the requirements hold
// after the run exactly where they held before, and every node that a
// constraint reads keeps its value.
TEST(InequalityCoupleSimplifierTest, RequirementsHoldAtTheSamePointsAsBefore) {
  std::mt19937 random(20261218);
  // lt and eq are mixed in so that couples also occur next to comparisons that cannot form one.
  const NodeKind kinds[] = {kind::kLeq, kind::kGeq, kind::kLt, kind::kEq};
  for (int round = 0; round < 300; ++round) {
    PDag dag;
    Builder b(dag);
    // Three values each give 27 combinations. The range of z is shifted, so some comparisons with
    // it hold more often than others.
    std::vector<PNode> xs = {b.integer("x", 0, 2), b.integer("y", 0, 2), b.integer("z", -1, 1)};
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    const int count = 1 + pick(5);
    for (int k = 0; k < count; ++k) {
      // The two sides are drawn independently and may be the same decision, which brings in x <= x
      // and also x < x, which is never true.
      const auto comparison = [&] { return b.op(kinds[pick(4)], subvalue::kBool, {xs[pick(3)], xs[pick(3)]}); };
      if (pick(4) == 0) {
        requireNode(dag, b.op(kind::kAnd, subvalue::kBool, {comparison(), comparison()}));
      } else {
        requireNode(dag, comparison());
      }
    }
    const auto points = rewrite_test::allPoints(dag, 3);
    // The constraint list is read at the time of the call, so the same function judges the model
    // before and after the run.
    const auto holds = [&](const std::vector<double>& p) {
      for (const std::uint32_t c : dag.constraints()) {
        if (rewrite_test::evaluate(dag.node(c), p) != 1) return false;
      }
      return true;
    };
    std::vector<bool> before;
    // The answers are stored now, because the run changes the graph in place.
    for (const auto& p : points) before.push_back(holds(p));
    std::string text;
    for (const std::uint32_t c : dag.constraints()) text += describe(dag.node(c), b.names) + "\n";
    InequalityCoupleSimplifier(dag).run();
    dag.checkInvariants();
    for (std::size_t k = 0; k < points.size(); ++k) {
      // The comparison works in both directions: a point that is lost and a point that is gained
      // are both errors.
      ASSERT_EQ(holds(points[k]), before[k]) << "round " << round << ", point " << k << "\nbefore:\n"
                                             << text << "after:\n" << rewrite_test::graphText(dag);
    }
  }
}

}  // namespace inequality_couple_simplifier_test
}  // namespace vorlan
