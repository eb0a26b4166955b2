/*
 * Checks that decisions determined by an equation are replaced by an expression over the other
 * terms, and that this neither loses nor adds solutions. The table prints each decision as a term
 * after the run and compares the texts. A random oracle enumerates the feasible points of small
 * systems before and after the run and compares the sets. Both rely on an eliminated decision
 * keeping its node and model index while its kind changes, which is how it is found again.
 */
#include "presolve/actions/finders/PivotDetector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace pivot_detector_test {

using rewrite_test::Builder;
using rewrite_test::describe;
using namespace kind;
constexpr SubValueType kB = subvalue::kBool;
constexpr SubValueType kI = subvalue::kInt;

struct Case {
  const char* name;
  std::int32_t level;
  // Builds the equations; the decisions are the nodes named in `names`.
  std::function<void(Builder&)> build;
  // Each decision as a term after the run, "name = term", in name order.
  std::vector<std::string> expected;
};

// "name = term" for every named node, in model index order.
std::vector<std::string> decisionTerms(PDag& dag, const std::vector<std::string>& names) {
  // Slots are addressed by model index, so the result follows the order of the names, not the node
  // order. A decision without a node would leave its slot empty.
  std::vector<std::string> terms(names.size());
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    const PNode n = dag.node(i);
    const std::uint32_t m = n.modelIndex();
    if (m >= names.size()) continue;
    dag.setModelIndex(i, kNoNode);  // describe the node itself, not its name
    terms[m] = names[m] + " = " + describe(n, names);
    // Put back before the next node is described, so that terms using this decision print its name
    // and not its expression.
    dag.setModelIndex(i, m);
  }
  return terms;
}

// Adding the comparison as a constraint makes it an equation that must hold; a comparison merely
// present in the graph would not be one.
PNode requiredEq(Builder& b, NodeKind k, PNode p, PNode q) {
  const PNode e = b.op(k, kB, {p, q});
  b.dag.addConstraint(e);
  return e;
}

TEST(PivotDetectorTest, EliminatesDecisionsThroughEquations) {
  const Case cases[] = {
      {"a single term becomes a constant", 1,
       [](Builder& b) { requiredEq(b, kEq, b.integer("x", 0, 10), b.constant(5)); }, {"x = 5"}},
      {"a single term outside its bounds is left", 1,
       [](Builder& b) { requiredEq(b, kEq, b.integer("x", 0, 4), b.constant(5)); }, {"x = integer()"}},
      {"a fixed sum of three unit terms waits for level 2", 1,
       [](Builder& b) {
         // There is no equality node here: a sum whose bounds are both 10 is itself the equation x
         // + y + z = 10.
         b.op(kSum, kI, {b.integer("x", 0, 10), b.integer("y", 0, 10), b.integer("z", 0, 10)}).setBounds({10, 10});
       },
       {"x = integer()", "y = integer()", "z = integer()"}},
      {"level 2 takes the last term of a fixed sum", 2,
       [](Builder& b) {
         // Solving for the last term gives z = 10 - x - y, hence the constant 10 and the weights
         // -1.
         b.op(kSum, kI, {b.integer("x", 0, 10), b.integer("y", 0, 10), b.integer("z", 0, 10)}).setBounds({10, 10});
       },
       {"x = integer()", "y = integer()", "z = scalar_sum[10](-1*x, -1*y)"}},
      {"only a weight dividing the others and the constant is a pivot", 1,
       [](Builder& b) {
         // 2x + 4y = 6 divided by 2 gives x = 3 - 2y in integers. Solving for y would give 1.5 -
         // 0.5x, so y does not qualify.
         const PNode p = b.op(kScalarSum, kI, {b.integer("x", 0, 10), b.integer("y", 0, 10)}, 0, {2, 4});
         requiredEq(b, kEq, p, b.constant(6));
       },
       {"x = scalar_sum[3](-2*y)", "y = integer()"}},
      {"a shared pivot blocks the second equation", 2,
       [](Builder& b) {
         // The first equation already turns x into 3. The second one contains x as well, so it is
         // left as an equation and y stays a decision, even at level 2.
         const PNode x = b.integer("x", 0, 10);
         requiredEq(b, kEq, x, b.constant(3));
         requiredEq(b, kEq, b.op(kSum, kI, {x, b.integer("y", 0, 10)}), b.constant(7));
       },
       {"x = 3", "y = integer()"}},
      {"a float equation takes its unit term", 1,
       [](Builder& b) {
         const PNode u = b.decision("u", kFloat, 0, 1);
         requiredEq(b, kDoubleEq, u, b.decision("v", kFloat, 0, 1));
       },
       {"u = sum[0](v)", "v = float()"}},
      {"booleans are never pivots, integers not in a float equation", 2,
       [](Builder& b) {
         // p + q = 1 has unit weights but just booleans, so nothing is solved. In the float
         // equation u is replaced, whereas n must keep to integer values.
         const PNode p = b.boolean("p");
         b.op(kSum, kI, {p, b.boolean("q")}).setBounds({1, 1});
         const PNode u = b.decision("u", kFloat, 0, 1);
         requiredEq(b, kDoubleEq, u, b.integer("n", 0, 1));
       },
       {"p = boolean()", "q = boolean()", "u = sum[0](n)", "n = integer()"}},
      {"a boolean is no pivot, the integer beside it is", 1,
       [](Builder& b) {
         // The equation is p = x; the boolean comes first and is passed over for x.
         const PNode p = b.boolean("p");
         requiredEq(b, kEq, p, b.integer("x", 0, 5));
       },
       {"p = boolean()", "x = sum[0](p)"}},
      {"a term depending on the pivot excludes it", 1,
       [](Builder& b) {
         // From x = y + abs(x), x would be defined through itself. Solved for y it reads y = x -
         // abs(x), which does not contain y.
         const PNode x = b.integer("x", -5, 5);
         const PNode y = b.integer("y", -5, 5);
         requiredEq(b, kEq, x, b.op(kSum, kI, {y, b.op(kAbs, kI, {x})}));
       },
       {"x = integer()", "y = scalar_sum[0](1*x, -1*abs(x))"}},
      {"a pending pivot closing a cycle excludes the second", 1,
       [](Builder& b) {
         // Taking x = abs(y) makes x depend on y. Taking y = abs(x) as well would make each depend
         // on the other, so the second equation is left.
         const PNode x = b.integer("x", 0, 5);
         const PNode y = b.integer("y", 0, 5);
         requiredEq(b, kEq, x, b.op(kAbs, kI, {y}));
         requiredEq(b, kEq, y, b.op(kAbs, kI, {x}));
       },
       {"x = sum[0](abs(y))", "y = integer()"}},
      {"a repeated decision is never its own pivot", 2,
       [](Builder& b) {
         // x appears in both terms, so solving for one of them leaves x on the other side. It
         // stays a decision although x = 2 is the one solution.
         const PNode x = b.integer("x", 0, 5);
         requiredEq(b, kEq, b.op(kSum, kI, {x, x}), b.constant(4));
       },
       {"x = integer()"}},
      {"an equation inside a lambda is not used", 1,
       [](Builder& b) {
         // The argument ranges over 0 to 3, so an equation with it gives x no single value. The
         // equation's bounds are set to {1, 1} to make it look required all the same.
         const PNode arg = b.dag.addNode(kFunArg, kI);
         arg.setBounds({0, 3});
         arg.setFailable(false);
         const PNode eq = b.op(kEq, kB, {b.integer("x", 0, 10), arg});
         eq.setBounds({1, 1});
         eq.setFailable(false);
         b.op(kFunction, kB, {arg, eq});
       },
       {"x = integer()"}},
      {"a non-integral weight leaves an integer equation", 2,
       [](Builder& b) {
         // x + 0.5y = 6 would give x = 5.5 for y = 1, which is no integer.
         const PNode p = b.op(kScalarSum, kI, {b.integer("x", 0, 10), b.integer("y", 0, 10)}, 0, {1, 0.5});
         requiredEq(b, kEq, p, b.constant(6));
       },
       {"x = integer()", "y = integer()"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PDag dag;
    Builder b(dag);
    c.build(b);
    PivotDetector detector(dag, c.level);
    detector.run();
    // A broken graph stops the test here, before its nodes are described.
    ASSERT_NO_THROW(dag.checkInvariants());
    EXPECT_EQ(decisionTerms(dag, b.names), c.expected) << rewrite_test::graphText(dag);
  }
}

TEST(PivotDetectorTest, APivotKeepsItsBoundsAsRestrictions) {
  PDag dag;
  Builder b(dag);
  const PNode x = b.integer("x", 0, 10);
  const PNode y = b.integer("y", 0, 10);
  const PNode z = b.integer("z", 2, 10);
  // z becomes 10 - x - y, but its own bounds [2, 10] must go on holding: x = 5 and y = 5 would
  // give z = 0, which was not allowed before.
  b.op(kSum, kI, {x, y, z}).setBounds({10, 10});
  PivotDetector detector(dag, 2);
  detector.run();
  ASSERT_EQ(z.type(), kScalarSum);
  EXPECT_EQ(z.lower(), 2);
  EXPECT_EQ(z.upper(), 10);
  // The expression implies [-10, 10]: the lower bound is a restriction.
  EXPECT_EQ(z.restrictionMarks() & kMarkLower, kMarkLower);
  EXPECT_FALSE(z.isFailable());
}

// --- Oracle: the feasible points before and after, by enumeration ---

struct System {
  // Declared before the builder, because members are initialised in declaration order and b is
  // built on dag.
  PDag dag;
  Builder b{dag};
  std::int32_t level = 1;
};

// Random equations over four integer decisions and one boolean.
void buildRandomSystem(System& s, std::mt19937& random) {
  Builder& b = s.b;
  std::vector<PNode> decisions;
  for (int d = 0; d < 4; ++d) {
    // The remainder is converted to int before 2 is subtracted, since unsigned arithmetic would
    // wrap. Lower bounds are -2 to 0 and a decision has 3 to 5 values, so with the boolean there
    // are at most 5^4 * 2 = 1250 points to enumerate.
    const double lo = static_cast<double>(static_cast<int>(random() % 3) - 2);
    decisions.push_back(b.integer("x" + std::to_string(d), lo, lo + 2 + static_cast<double>(random() % 3)));
  }
  decisions.push_back(b.boolean("p"));
  // 1 is listed twice, so half of the draws have a weight of 1 or -1.
  const double weights[] = {-2, -1, 1, 1, 2, 3};
  const int nbEquations = 1 + static_cast<int>(random() % 3);
  for (int e = 0; e < nbEquations; ++e) {
    std::vector<PNode> terms;
    std::vector<double> w;
    const int size = 1 + static_cast<int>(random() % 3);
    for (int t = 0; t < size; ++t) {
      // Drawn with repetition, so one decision can occur several times in an equation, as in x + x
      // = 4 above.
      terms.push_back(decisions[random() % decisions.size()]);
      w.push_back(weights[random() % 6]);
    }
    const double constant = static_cast<double>(static_cast<int>(random() % 5) - 2);
    const PNode lhs = b.op(kScalarSum, kI, terms, constant, w);
    switch (random() % 3) {
      case 0: requiredEq(b, kEq, lhs, b.constant(static_cast<double>(random() % 4))); break;
      // The decision on the left may also be among the terms on the right, which gives equations
      // where a term depends on its own pivot.
      case 1: requiredEq(b, kEq, decisions[random() % decisions.size()], lhs); break;
      // Fixing the sum at its own constant requires the weighted terms to add up to 0.
      default: lhs.setBounds({constant, constant}); break;  // a fixed sum
    }
  }
  s.level = 1 + static_cast<std::int32_t>(random() % 2);
}

// Every node within its bounds.
bool stateIsFeasible(PDag& dag, const std::vector<double>& point) {
  // Equations need no separate check: a required comparison or a fixed sum is a node whose bounds
  // admit one value. The negated test also rejects a NaN value.
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    const PNode n = dag.node(i);
    const double v = rewrite_test::evaluate(n, point);
    if (!(n.lower() <= v && v <= n.upper())) return false;
  }
  return true;
}

// The points (over all decisions, by model index) that satisfy the graph:
// the decisions still in it range over their bounds, the others take the
// value of the expression they became.
std::set<std::vector<double>> feasiblePoints(PDag& dag, std::size_t nbDecisions) {
  std::set<std::vector<double>> result;
  // Each point is a copy, since the entries of eliminated decisions are filled in below.
  for (std::vector<double> point : rewrite_test::allPoints(dag, nbDecisions)) {
    for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
      const PNode n = dag.node(i);
      // A model index on a node that is no longer a decision kind marks an eliminated decision.
      if (n.modelIndex() < nbDecisions && !rewrite_test::isDecisionKind(n.type())) {
        point[n.modelIndex()] = rewrite_test::evaluate(n, point);
      }
    }
    // Runs after the filling in, so an eliminated decision is also held to the bounds left on its
    // expression.
    if (stateIsFeasible(dag, point)) result.insert(point);
  }
  return result;
}

TEST(PivotDetectorTest, KeepsTheFeasiblePointsOfRandomSystems) {
  std::mt19937 random(20261218);
  int eliminated = 0;
  for (int instance = 0; instance < 600; ++instance) {
    System s;
    buildRandomSystem(s, random);
    const std::size_t n = s.b.names.size();
    const std::string before = rewrite_test::graphText(s.dag);
    // Taken before the run, while the decisions are all still free; the run changes the graph in
    // place.
    const std::set<std::vector<double>> expected = feasiblePoints(s.dag, n);
    PivotDetector detector(s.dag, s.level);
    detector.run();
    const std::string text = "level " + std::to_string(s.level) + "\nbefore:\n" + before + "after:\n" +
                             rewrite_test::graphText(s.dag);
    ASSERT_NO_THROW(s.dag.checkInvariants()) << text;
    // Equality of the sets catches both a lost solution and an invented one.
    ASSERT_EQ(feasiblePoints(s.dag, n), expected) << text;
    for (std::uint32_t i = 0; i < s.dag.nodeCount(); ++i) {
      const PNode d = s.dag.node(i);
      if (d.modelIndex() < n && !rewrite_test::isDecisionKind(d.type())) ++eliminated;
    }
  }
  EXPECT_GT(eliminated, 200);  // the instances do exercise the pivots
}

}  // namespace pivot_detector_test
}  // namespace vorlan
