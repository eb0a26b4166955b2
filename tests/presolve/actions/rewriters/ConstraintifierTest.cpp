/*
 * Checks how bounds marked on a node become explicit constraints. Nodes are built with bounds and
 * marks set by hand, the Constraintifier is run, and the graph's constraint list is compared as
 * text, in order. Further tests cover the option that skips bounds already implied by a
 * constraint, and the sharing and conversion of the constants the new comparisons use. The
 * expected strings name nodes by index, so the order in which a test creates its nodes matters.
 */
#include "presolve/actions/rewriters/Constraintifier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "presolve/graph/PDag.h"

namespace vorlan {
namespace constraintifier_test {

using Strings = std::vector<std::string>;

constexpr double kInf = std::numeric_limits<double>::infinity();

// A non-failable expression over a fresh decision, with the given bounds,
// restriction marks and keep marks.
PNode expression(PDag& dag, SubValueType s, DoubleInterval bounds, std::uint8_t restriction, std::uint8_t keep = 0,
                 NodeKind type = kind::kAbs) {
  // The decision below takes the kind that matches the sub value type; anything but float and
  // boolean is an integer.
  const NodeKind decision =
      s == subvalue::kFloat ? kind::kFloat : (s == subvalue::kBool ? kind::kBoolean : kind::kInteger);
  // In an empty graph this decision becomes #0 and the expression over it #1, the indices used in
  // the expected strings.
  const PNode x = dag.addNode(decision, s);
  const PNode n = dag.addNode(type, s);
  n.addOperand(x);
  // The bounds are imposed and not derived from the operand, so the case alone decides what there
  // is to state.
  n.setBounds(bounds);
  n.setFailable(false);
  dag.setRestrictionMarks(n.index, restriction);
  dag.setKeepMarks(n.index, keep);
  return n;
}

// A constraint as "kind(operands)": a constant by its value ("f" after a
// float one), any other node as "#index".
std::string describe(PNode c) {
  std::ostringstream os;
  os << kernelKindName(c.type()) << '(';
  for (std::uint32_t i = 0; i < c.operandCount(); ++i) {
    const PNode x = c.operand(i);
    if (i > 0) os << ", ";
    if (x.type() == kind::kConstant) {
      // The suffix keeps an integer 4 and a float 4 apart, which would otherwise print alike.
      os << x.value() << (x.subValueType() == subvalue::kFloat ? "f" : "");
    } else {
      os << '#' << x.index;
    }
  }
  os << ')';
  return os.str();
}

Strings constraintsOf(PDag& dag) {
  Strings out;
  // List order is kept, so expectations are sensitive to it: a lower bound is stated before an
  // upper one.
  for (const std::uint32_t c : dag.constraints()) out.push_back(describe(dag.node(c)));
  return out;
}

TEST(ConstraintifierTest, StatesOwnBoundsAsConstraints) {
  struct Case {
    const char* name;
    std::function<void(PDag&)> build;  // the node checked is #1
    Strings constraints;
  };
  // Equal ends take precedence over the marks: [4, 4] with only the upper mark gives eq(#1, 4),
  // not a leq. For booleans, fixed to false adds a new negation, not(#1), whereas fixed to true
  // makes node #1 itself the constraint; it prints as not(#0) because it is a kNot over the
  // decision.
  const Case cases[] = {
      {"change byte 1 states the lower bound",
       [](PDag& dag) { expression(dag, subvalue::kInt, {2, 9}, kMarkLower); },
       {"geq(#1, 2)"}},
      {"change byte 3 states both bounds",
       [](PDag& dag) { expression(dag, subvalue::kInt, {2, 9}, kMarkLower | kMarkUpper); },
       {"geq(#1, 2)", "leq(#1, 9)"}},
      {"change byte 2 states the upper bound",
       [](PDag& dag) { expression(dag, subvalue::kInt, {2, 9}, kMarkUpper); },
       {"leq(#1, 9)"}},
      {"an infinite upper bound is not stated",
       [](PDag& dag) { expression(dag, subvalue::kInt, {2, kInf}, kMarkLower | kMarkUpper); },
       {"geq(#1, 2)"}},
      {"an infinite lower bound is not stated",
       [](PDag& dag) { expression(dag, subvalue::kInt, {-kInf, 9}, kMarkLower | kMarkUpper); },
       {"leq(#1, 9)"}},
      {"the information byte counts too",
       [](PDag& dag) { expression(dag, subvalue::kInt, {2, 9}, 0, kMarkUpper); },
       {"leq(#1, 9)"}},
      {"a float fixed to one value gets a double equality",
       [](PDag& dag) { expression(dag, subvalue::kFloat, {0.5, 0.5}, 0, kMarkLower | kMarkUpper); },
       {"double_eq(#1, 0.5f)"}},
      {"float bounds get double comparisons with float constants",
       [](PDag& dag) { expression(dag, subvalue::kFloat, {0.5, 2.5}, kMarkLower | kMarkUpper); },
       {"double_geq(#1, 0.5f)", "double_leq(#1, 2.5f)"}},
      {"an integer fixed to one value gets an equality, whatever bound is marked",
       [](PDag& dag) { expression(dag, subvalue::kInt, {4, 4}, kMarkUpper); },
       {"eq(#1, 4)"}},
      {"a boolean fixed to false gets its negation",
       [](PDag& dag) { expression(dag, subvalue::kBool, {0, 0}, 7, 0, kind::kNot); },
       {"not(#1)"}},
      {"a boolean fixed to true becomes a constraint",
       [](PDag& dag) { expression(dag, subvalue::kBool, {1, 1}, 7, 0, kind::kNot); },
       {"not(#0)"}},
      {"a free boolean gets nothing",
       [](PDag& dag) { expression(dag, subvalue::kBool, {0, 1}, 7, 0, kind::kNot); },
       {}},
      {"no restriction and no information",
       [](PDag& dag) { expression(dag, subvalue::kInt, {2, 9}, 0); },
       {}},
      {"only the failability changed",
       [](PDag& dag) { expression(dag, subvalue::kInt, {2, 9}, kMarkNonFailable, kMarkNonFailable); },
       {}},
      {"a failable node",
       [](PDag& dag) { expression(dag, subvalue::kInt, {2, 9}, 7).setFailable(true); },
       {}},
      {"empty bounds",
       [](PDag& dag) { expression(dag, subvalue::kInt, DoubleInterval::empty(), 7); },
       {}},
      {"a decision",
       [](PDag& dag) {
         // The one case not built by `expression`: a lone decision with finite bounds, for which
         // nothing may be stated.
         const PNode x = dag.addNode(kind::kInteger, subvalue::kInt);
         x.setBounds({2, 9});
         x.setFailable(false);
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PDag dag;
    c.build(dag);
    Constraintifier(dag).run();
    EXPECT_EQ(constraintsOf(dag), c.constraints);
    for (const std::uint32_t k : dag.constraints()) {
      // A constraint has to be true, so its lower bound must be 1, and it must have a value, so it
      // can't be failable. This holds for new comparisons and for a node turned into a constraint
      // alike.
      EXPECT_EQ(dag.node(k).getBounds().lo, 1.0);
      EXPECT_FALSE(dag.node(k).isFailable());
    }
    dag.checkInvariants();
  }
}

// With skipStatedBounds, a bound that a constraint comparing the node with
// a constant implies is not stated again; a weaker constraint leaves it.
TEST(ConstraintifierTest, BoundsTheConstraintsStateAreSkippedOnRequest) {
  struct Case {
    const char* name;
    NodeKind comparison;
    // Says on which side the node stands, which reverses the meaning: geq(x, 9) is a lower bound,
    // geq(9, x) an upper one.
    bool nodeFirst;
    std::int64_t constant;
    Strings added;  // after the existing constraint, with the flag
  };
  // The node has bounds [2, 9]. x >= 3 implies x >= 2, so only leq(#1, 9) is added, whereas x >= 1
  // still admits 1 and implies neither bound. An equality with 5 lies within both ends and makes
  // both superfluous.
  const Case cases[] = {
      {"x >= 3 states the lower bound 2", kind::kGeq, true, 3, {"leq(#1, 9)"}},
      {"x >= 1 is weaker than the lower bound 2", kind::kGeq, true, 1, {"geq(#1, 2)", "leq(#1, 9)"}},
      {"3 <= x states the lower bound", kind::kLeq, false, 3, {"leq(#1, 9)"}},
      {"x <= 9 states the upper bound", kind::kLeq, true, 9, {"geq(#1, 2)"}},
      {"9 >= x states the upper bound", kind::kGeq, false, 9, {"geq(#1, 2)"}},
      {"x <= 10 is weaker than the upper bound 9", kind::kLeq, true, 10, {"geq(#1, 2)", "leq(#1, 9)"}},
      {"x == 5 states both", kind::kEq, true, 5, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without the flag both bounds are stated whatever the existing constraint says, which shows
    // that the skipping is due to the flag.
    for (const bool skip : {false, true}) {
      PDag dag;
      const PNode x = expression(dag, subvalue::kInt, {2, 9}, kMarkLower | kMarkUpper);
      const PNode k = dag.addIntConstant(c.constant);
      const PNode existing = dag.addNode(c.comparison, subvalue::kBool);
      existing.addOperand(c.nodeFirst ? x : k);
      existing.addOperand(c.nodeFirst ? k : x);
      dag.addConstraint(existing);
      Constraintifier(dag, skip).run();
      // The existing constraint stays first and unchanged; new ones are appended behind it.
      Strings expected = {describe(existing)};
      // The conditional mixes an existing object with a temporary, so it yields a copy, whose
      // lifetime the reference extends.
      const Strings& added = skip ? c.added : Strings{"geq(#1, 2)", "leq(#1, 9)"};
      expected.insert(expected.end(), added.begin(), added.end());
      EXPECT_EQ(constraintsOf(dag), expected) << "skip " << skip;
      dag.checkInvariants();
    }
  }
}

TEST(ConstraintifierTest, AnExistingConstraintIsLeftAsItIs) {
  PDag dag;
  const PNode x = expression(dag, subvalue::kInt, {2, 9}, 7);
  dag.addConstraint(x);
  Constraintifier(dag).run();
  EXPECT_EQ(constraintsOf(dag), Strings{"abs(#0)"});
  // Only the decision and the expression exist: neither a comparison nor a constant was made for
  // the bounds.
  EXPECT_EQ(dag.nodeCount(), 2u);
}

TEST(ConstraintifierTest, EqualValuesShareOneConstantNodePerKind) {
  PDag dag;
  const PNode a = expression(dag, subvalue::kInt, {4, 9}, kMarkLower);
  // The infinite upper end is not marked, so this node too gets just one constraint, with the same
  // integer 4 as the first.
  const PNode b = expression(dag, subvalue::kInt, {4, kInf}, kMarkLower);
  const PNode c = expression(dag, subvalue::kFloat, {4, 5}, kMarkLower);
  // -0.0 and 0.0 compare equal but differ in their bits, so a lookup by bit pattern would make two
  // nodes here.
  const PNode d = expression(dag, subvalue::kFloat, {-0.0, 5}, kMarkLower);
  const PNode e = expression(dag, subvalue::kFloat, {0.0, 5}, kMarkLower);
  Constraintifier constraintifier(dag);
  constraintifier.run();
  ASSERT_EQ(dag.constraints().size(), 5u);
  // Relies on one constraint per expression, in the order of creation, with the constant as second
  // operand.
  const auto constantOf = [&dag](std::size_t k) { return dag.node(dag.constraints()[k]).operand(1); };
  EXPECT_EQ(constantOf(0), constantOf(1));
  EXPECT_NE(constantOf(1), constantOf(2));  // the float 4 is a node of its own
  EXPECT_EQ(constantOf(3), constantOf(4));  // -0 and +0
  EXPECT_EQ(constantOf(2).subValueType(), subvalue::kFloat);
  // Each expression is read by its own comparison and by nothing else.
  for (const PNode n : {a, b, c, d, e}) EXPECT_EQ(n.parentCount(), 1u);
}

TEST(ConstraintifierTest, ConstantsSaturateToTheIntegerCodes) {
  PDag dag;
  Constraintifier constraintifier(dag);
  // With true as second argument the value is made an integer by cutting towards zero: 2.9 gives
  // 2, and -2.9 gives -2 where a floor would give -3.
  EXPECT_EQ(constraintifier.constant(2.9, true).value(), 2.0);
  EXPECT_EQ(constraintifier.constant(-2.9, true).value(), -2.0);
  // 1e30 is far beyond a 64-bit integer, which ends near 9.2e18, so it becomes an infinity of the
  // same sign instead of overflowing.
  EXPECT_EQ(constraintifier.constant(1e30, true).value(), kInf);
  EXPECT_EQ(constraintifier.constant(-1e30, true).value(), -kInf);
  EXPECT_TRUE(std::isnan(constraintifier.constant(std::nan(""), true).value()));
  // 2.5 is cut to 2 before the lookup, so both calls return the same node.
  EXPECT_EQ(constraintifier.constant(2.0, true), constraintifier.constant(2.5, true));
  const PNode nan = constraintifier.constant(std::nan(""), false);
  EXPECT_NE(constraintifier.constant(std::nan(""), false), nan);  // a NaN key is never found again
}

}  // namespace constraintifier_test
}  // namespace vorlan
