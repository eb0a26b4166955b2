/*
 * Runs the finder over small hand-built graphs and checks which node a reader is left with. Each
 * table case builds a graph and names the expected result; one loop then adds an array that reads
 * the examined node, runs the finder once, checks the graph's invariants and looks at what the
 * array now reads. A rewrite is thus seen through the use, while the examined node itself stays in
 * the graph. The later tests cover effects the table can't express: the constraint role, accesses
 * that are shortened in place, and the name.
 */
#include "presolve/actions/finders/UnaryFinder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "presolve/graph/PDag.h"

namespace vorlan {
namespace unary_finder_test {

constexpr double kInf = std::numeric_limits<double>::infinity();

// A non-failable node of kind k over [lo, hi].
PNode decision(PDag& dag, NodeKind k, double lo, double hi) {
  // Kinds other than boolean and float fall through to the integer sub value type.
  const SubValueType s = k == kind::kBoolean ? subvalue::kBool : k == kind::kFloat ? subvalue::kFloat : subvalue::kInt;
  const PNode n = dag.addNode(k, s);
  // A PNode is a handle into the graph, so setting through a const copy changes the node that
  // every other handle to it sees.
  n.setBounds({lo, hi});
  // Failability blocks some of the rewrites, so it is cleared here; cases that need a failable
  // operand set it again afterwards.
  n.setFailable(false);
  return n;
}

PNode intVar(PDag& dag, double lo, double hi) { return decision(dag, kind::kInteger, lo, hi); }
PNode boolVar(PDag& dag) { return decision(dag, kind::kBoolean, 0, 1); }

// A non-failable node of kind k, sub value type s, with folded constant v
// and the operands.
PNode op(PDag& dag, NodeKind k, SubValueType s, double v, std::vector<PNode> operands) {
  const PNode n = dag.addNode(k, s);
  // The folded constant takes part in the node's value next to the operands: 3 in sum(x) + 3, 5 in
  // max(5, x). Kinds that have no use for it are given 0 by the cases.
  dag.setValue(n.index, v);
  // Operand order carries meaning: kIf takes condition, then-branch and else-branch, kAt takes the
  // array followed by its indices.
  for (const PNode o : operands) n.addOperand(o);
  // No bounds are set here. A case whose outcome depends on the bounds of an inner node sets them
  // after this call.
  n.setFailable(false);
  return n;
}

PNode constArray(PDag& dag, std::vector<double> values) {
  const PNode n = dag.addNode(kind::kConstArray, subvalue::kInt);
  // The elements are stored as coefficients, not as operand nodes, so an access to one of them has
  // no existing node to hand back and needs a new constant.
  n.appendCoefficients(values);
  n.setFailable(false);
  return n;
}

// The case builds the examined node and names what its use should read
// after the run: `expected` (the node itself when unchanged), or, when
// `expected` is empty, a new constant of value `constant`.
struct Built {
  // The node under test; the loop adds its reader after the build, so a case must not add one
  // itself.
  PNode examined;
  PNode expected;
  // Only compared when `expected` is empty; the default is never looked at otherwise.
  double constant = 0;
};

// The builder receives the graph instead of owning one, so each case starts from a fresh graph and
// no node of one case can be found by another.
struct RewriteCase {
  const char* label;
  std::function<Built(PDag&)> build;
};

// Many cases come in pairs that differ in one fact, such as a bound, a constant or a failable
// flag, so that a failure points at the condition that was misjudged. When adding a rewrite, add
// the nearest input that must stay unchanged too.
const std::vector<RewriteCase>& rewriteCases() {
  static const std::vector<RewriteCase> cases = {
      {"sum(x) + 0 -> x", [](PDag& d) { PNode x = intVar(d, 0, 5); return Built{op(d, kind::kSum, subvalue::kInt, 0, {x}), x}; }},
      {"sum(x) + 3 unchanged", [](PDag& d) { PNode s = op(d, kind::kSum, subvalue::kInt, 3, {intVar(d, 0, 5)}); return Built{s, s}; }},
      {"product(x) * 1 -> x", [](PDag& d) { PNode x = intVar(d, 0, 5); return Built{op(d, kind::kProduct, subvalue::kInt, 1, {x}), x}; }},
      {"product(x) * 2 unchanged", [](PDag& d) { PNode p = op(d, kind::kProduct, subvalue::kInt, 2, {intVar(d, 0, 5)}); return Built{p, p}; }},
      {"scalar_sum 1*x -> x",
       [](PDag& d) {
         PNode x = intVar(d, 0, 5);
         PNode s = op(d, kind::kScalarSum, subvalue::kInt, 0, {x});
         // Coefficients pair with operands by position. With coefficient 1 and constant 0 the sum
         // is 1*x + 0, which is x.
         s.addCoefficient(1);
         return Built{s, x};
       }},
      {"scalar_sum 2*x unchanged",
       [](PDag& d) {
         PNode s = op(d, kind::kScalarSum, subvalue::kInt, 0, {intVar(d, 0, 5)});
         // With x = 3 the sum is 6, so a constant of 0 alone is not enough to drop it.
         s.addCoefficient(2);
         return Built{s, s};
       }},
      {"max(x) without constant -> x",
       [](PDag& d) { PNode x = intVar(d, 0, 9); return Built{op(d, kind::kMax, subvalue::kInt, -kInf, {x}), x}; }},
      {"max(5, x), x in [6, 9] -> x",
       [](PDag& d) { PNode x = intVar(d, 6, 9); return Built{op(d, kind::kMax, subvalue::kInt, 5, {x}), x}; }},
      {"max(5, x), x in [0, 9] unchanged",
       [](PDag& d) { PNode m = op(d, kind::kMax, subvalue::kInt, 5, {intVar(d, 0, 9)}); return Built{m, m}; }},
      // Bounds narrowed from above (say by m != 5) are no reason: read as
      // x, m != 5 would accept x = 3, where max(5, 3) = 5.
      {"max(5, x), x in [0, 9], node narrowed above 5 unchanged",
       [](PDag& d) {
         PNode x = intVar(d, 0, 9);
         PNode m = op(d, kind::kMax, subvalue::kInt, 5, {x});
         // From x in [0, 9] alone the node ranges over [5, 9]. The tighter [6, 9] is a demand on
         // the node, and x keeps [0, 9], so the decision has to rest on the operand's range.
         m.setBounds({6, 9});
         return Built{m, m};
       }},
      {"min(5, x), x in [0, 9], node narrowed below 5 unchanged",
       [](PDag& d) {
         PNode m = op(d, kind::kMin, subvalue::kInt, 5, {intVar(d, 0, 9)});
         // The mirror image of the max case: read as x, a node demanded to differ from 5 would
         // accept x = 7, where min(5, 7) = 5.
         m.setBounds({0, 4});
         return Built{m, m};
       }},
      {"max(5, abs(y)), abs narrowed to [6, 9] from above, unchanged",
       [](PDag& d) {
         PNode a = op(d, kind::kAbs, subvalue::kInt, 0, {intVar(d, -9, 9)});
         // For y in [-9, 9] the inner node can take any value in [0, 9]. At y = 3 the max is 5
         // while abs(y) is 3, so even an operand's own bounds count only if its operands justify
         // them.
         a.setBounds({6, 9});
         PNode m = op(d, kind::kMax, subvalue::kInt, 5, {a});
         return Built{m, m};
       }},
      {"abs(abs(y)) -> abs(y)",
       [](PDag& d) {
         PNode a = op(d, kind::kAbs, subvalue::kInt, 0, {intVar(d, -9, 9)});
         // This is the range abs has by itself over [-9, 9], not a narrowing, so the outer abs
         // changes nothing and goes.
         a.setBounds({0, 9});
         return Built{op(d, kind::kAbs, subvalue::kInt, 0, {a}), a};
       }},
      {"abs(x - 1), x - 1 narrowed to [0, 4] from above, unchanged",
       [](PDag& d) {
         PNode s = op(d, kind::kSum, subvalue::kInt, -1, {intVar(d, 0, 5)});
         // With x in [0, 5] the sum really spans [-1, 4]. At x = 0 it is -1 and its abs is 1, so
         // the stored lower bound 0 does not justify dropping the abs.
         s.setBounds({0, 4});
         PNode a = op(d, kind::kAbs, subvalue::kInt, 0, {s});
         return Built{a, a};
       }},
      {"min(5, x), x in [0, 4] -> x",
       [](PDag& d) { PNode x = intVar(d, 0, 4); return Built{op(d, kind::kMin, subvalue::kInt, 5, {x}), x}; }},
      {"min(5, x), x in [0, 9] unchanged",
       [](PDag& d) { PNode m = op(d, kind::kMin, subvalue::kInt, 5, {intVar(d, 0, 9)}); return Built{m, m}; }},
      {"xor(b) -> b", [](PDag& d) { PNode b = boolVar(d); return Built{op(d, kind::kXor, subvalue::kBool, 0, {b}), b}; }},
      {"xor(1, b) unchanged", [](PDag& d) { PNode x = op(d, kind::kXor, subvalue::kBool, 1, {boolVar(d)}); return Built{x, x}; }},
      {"and(b) -> b", [](PDag& d) { PNode b = boolVar(d); return Built{op(d, kind::kAnd, subvalue::kBool, 0, {b}), b}; }},
      {"abs(x), x in [0, 5] -> x", [](PDag& d) { PNode x = intVar(d, 0, 5); return Built{op(d, kind::kAbs, subvalue::kInt, 0, {x}), x}; }},
      {"abs(x), x in [-1, 5] unchanged",
       [](PDag& d) { PNode a = op(d, kind::kAbs, subvalue::kInt, 0, {intVar(d, -1, 5)}); return Built{a, a}; }},
      {"not(not(b)) -> b",
       [](PDag& d) {
         PNode b = boolVar(d);
         // The operand of the inner negation is expected, not either of the two kNot nodes.
         return Built{op(d, kind::kNot, subvalue::kBool, 0, {op(d, kind::kNot, subvalue::kBool, 0, {b})}), b};
       }},
      {"eq(b, 1) -> b",
       [](PDag& d) { PNode b = boolVar(d); return Built{op(d, kind::kEq, subvalue::kBool, 0, {b, d.addIntConstant(1)}), b}; }},
      {"eq(1, b) -> b",
       [](PDag& d) { PNode b = boolVar(d); return Built{op(d, kind::kEq, subvalue::kBool, 0, {d.addIntConstant(1), b}), b}; }},
      {"eq(x, 1), x in [0, 5] unchanged",
       [](PDag& d) {
         // The comparison yields 0 or 1 while x may be 3, so comparing with 1 is the identity only
         // for a 0/1 operand.
         PNode e = op(d, kind::kEq, subvalue::kBool, 0, {intVar(d, 0, 5), d.addIntConstant(1)});
         return Built{e, e};
       }},
      // A failable operand may have no value where b does: the comparison
      // stays.
      {"eq(b, failable 1) stays",
       [](PDag& d) {
         PNode b = boolVar(d);
         PNode one = intVar(d, 1, 1);
         // The bounds [1, 1] still fix the value; the flag alone is what keeps the comparison.
         one.setFailable(true);
         const PNode eq = op(d, kind::kEq, subvalue::kBool, 0, {b, one});
         return Built{eq, eq};
       }},
      // 1 only because a requirement above narrowed it: the comparison stays.
      {"eq(b, abs(x) narrowed to 1) stays",
       [](PDag& d) {
         PNode b = boolVar(d);
         PNode x = intVar(d, -1, 1);
         PNode a = op(d, kind::kAbs, subvalue::kInt, 0, {x});
         // Over x in [-1, 1] the abs is 0 at x = 0. With b = 1 the comparison is then 0, which
         // differs from b.
         a.setBounds({1, 1});
         a.setFailable(false);
         const PNode eq = op(d, kind::kEq, subvalue::kBool, 0, {b, a});
         return Built{eq, eq};
       }},
      {"neq(b, 0) -> b",
       [](PDag& d) { PNode b = boolVar(d); return Built{op(d, kind::kNeq, subvalue::kBool, 0, {b, d.addIntConstant(0)}), b}; }},
      {"neq(b, failable 0) unchanged",
       [](PDag& d) {
         PNode zero = intVar(d, 0, 0);
         zero.setFailable(true);
         PNode e = op(d, kind::kNeq, subvalue::kBool, 0, {boolVar(d), zero});
         return Built{e, e};
       }},
      {"modulo(a, 7), a in [0, 6] -> a",
       [](PDag& d) { PNode a = intVar(d, 0, 6); return Built{op(d, kind::kModulo, subvalue::kInt, 0, {a, d.addIntConstant(7)}), a}; }},
      {"modulo(a, 7), a in [0, 7] unchanged",
       [](PDag& d) {
         // The single value 7 makes the difference: 7 modulo 7 is 0, whereas every value in [0, 6]
         // maps to itself.
         PNode m = op(d, kind::kModulo, subvalue::kInt, 0, {intVar(d, 0, 7), d.addIntConstant(7)});
         return Built{m, m};
       }},
      {"modulo(x - 1, 7), x - 1 narrowed to [0, 6] from above, unchanged",
       [](PDag& d) {
         PNode s = op(d, kind::kSum, subvalue::kInt, -1, {intVar(d, 0, 7)});
         // From x in [0, 7] the sum spans [-1, 6], so -1 lies outside the range on which modulo 7
         // is known to be the identity.
         s.setBounds({0, 6});
         PNode m = op(d, kind::kModulo, subvalue::kInt, 0, {s, d.addIntConstant(7)});
         return Built{m, m};
       }},
      {"double_divide(x, 1) -> x",
       [](PDag& d) {
         PNode x = decision(d, kind::kFloat, 0, 3);
         return Built{op(d, kind::kDoubleDivide, subvalue::kFloat, 0, {x, d.addIntConstant(1)}), x};
       }},
      {"double_floor(int x) -> x",
       [](PDag& d) { PNode x = intVar(d, 0, 5); return Built{op(d, kind::kDoubleFloor, subvalue::kInt, 0, {x}), x}; }},
      {"double_floor(float x) unchanged",
       [](PDag& d) {
         // A float operand may be 2.5, whose floor is 2; only an operand that is integer already
         // can replace its floor.
         PNode f = op(d, kind::kDoubleFloor, subvalue::kInt, 0, {decision(d, kind::kFloat, 0, 5)});
         return Built{f, f};
       }},
      {"if(1, x, y) -> x",
       [](PDag& d) {
         PNode x = intVar(d, 0, 5);
         // The other branch is a different node with different bounds, so picking the wrong one
         // shows in the index.
         return Built{op(d, kind::kIf, subvalue::kInt, 0, {d.addIntConstant(1), x, intVar(d, 2, 3)}), x};
       }},
      {"if(0, x, y) -> y",
       [](PDag& d) {
         PNode y = intVar(d, 2, 3);
         return Built{op(d, kind::kIf, subvalue::kInt, 0, {d.addIntConstant(0), intVar(d, 0, 5), y}), y};
       }},
      {"if(c, 1, 0) -> c",
       [](PDag& d) {
         PNode c = boolVar(d);
         // Taking 1 where c is 1 and 0 where c is 0 reproduces c, and the node is boolean like c.
         return Built{op(d, kind::kIf, subvalue::kBool, 0, {c, d.addIntConstant(1), d.addIntConstant(0)}), c};
       }},
      {"if(c, x, x) -> x",
       [](PDag& d) { PNode x = intVar(d, 0, 5); return Built{op(d, kind::kIf, subvalue::kInt, 0, {boolVar(d), x, x}), x}; }},
      {"if(failable c, x, x) unchanged",
       [](PDag& d) {
         PNode x = intVar(d, 0, 5);
         PNode c = boolVar(d);
         // Equal branches make the value independent of c, but a c without a value may leave the
         // whole node without one, where x has one.
         c.setFailable(true);
         PNode i = op(d, kind::kIf, subvalue::kInt, 0, {c, x, x});
         return Built{i, i};
       }},
      {"at(array(p, q, r), 2) -> r",
       [](PDag& d) {
         PNode r = intVar(d, 0, 3);
         // Indices count from 0, so index 2 reaches the third element, r.
         PNode a = op(d, kind::kArray, subvalue::kInt, 0, {intVar(d, 0, 1), intVar(d, 0, 2), r});
         return Built{op(d, kind::kAt, subvalue::kInt, 0, {a, d.addIntConstant(2)}), r};
       }},
      {"at(const_array(4, 5, 6), 1) -> new constant 5",
       [](PDag& d) {
         // Index 1 of (4, 5, 6) is 5. The empty PNode tells the loop to look for a freshly made
         // constant.
         return Built{op(d, kind::kAt, subvalue::kInt, 0, {constArray(d, {4, 5, 6}), d.addIntConstant(1)}), PNode{}, 5};
       }},
      {"at(array(p, q, r), 3) unchanged",
       [](PDag& d) {
         PNode a = op(d, kind::kArray, subvalue::kInt, 0, {intVar(d, 0, 1), intVar(d, 0, 2), intVar(d, 0, 3)});
         // Valid indices are 0 to 2. An access just past the end reaches no element, so the node
         // has to stay.
         PNode at = op(d, kind::kAt, subvalue::kInt, 0, {a, d.addIntConstant(3)});
         return Built{at, at};
       }},
      {"at(array(p, q, r), -1) unchanged",
       [](PDag& d) {
         PNode a = op(d, kind::kArray, subvalue::kInt, 0, {intVar(d, 0, 1), intVar(d, 0, 2), intVar(d, 0, 3)});
         // The check needs a lower end as well: -1 must not wrap round to a large or a last index.
         PNode at = op(d, kind::kAt, subvalue::kInt, 0, {a, d.addIntConstant(-1)});
         return Built{at, at};
       }},
      {"sum(product(abs(x))) with neutral constants -> x in one run",
       [](PDag& d) {
         PNode x = intVar(d, 0, 5);
         // Every level is neutral: abs over [0, 5], times 1, plus 0. The finder runs once, so each
         // level has to see its operand's replacement rather than the original operand.
         PNode chain = op(d, kind::kSum, subvalue::kInt, 0,
                          {op(d, kind::kProduct, subvalue::kInt, 1, {op(d, kind::kAbs, subvalue::kInt, 0, {x})})});
         return Built{chain, x};
       }},
  };
  return cases;
}

TEST(UnaryFinderTest, RewritesTheUseOfEachUnaryNode) {
  for (const RewriteCase& c : rewriteCases()) {
    SCOPED_TRACE(c.label);
    PDag dag;
    const Built built = c.build(dag);
    // A holder reads the examined node, as any parent would.
    const PNode holder = op(dag, kind::kArray, subvalue::kInt, 0, {built.examined});
    // Taken after the holder is added, so a node made by the run is appended at exactly this
    // index.
    const std::uint32_t before = dag.nodeCount();
    UnaryFinder finder(dag);
    finder.run();
    dag.checkInvariants();
    const PNode read = holder.operand(0);
    if (built.expected.isEmpty()) {
      // Exactly one node may appear; a second one would mean the constant was built twice or
      // something else was left behind.
      ASSERT_EQ(dag.nodeCount(), before + 1);
      EXPECT_EQ(read.index, before);
      EXPECT_EQ(read.type(), kind::kConstant);
      EXPECT_EQ(read.value(), built.constant);
    } else {
      EXPECT_EQ(read.index, built.expected.index) << read.toString();
      EXPECT_EQ(dag.nodeCount(), before) << "replaced nodes stay in the graph";
    }
  }
}

// A constraint replaced by its operand passes the role on.
TEST(UnaryFinderTest, AReplacedConstraintPassesItsRoleOn) {
  PDag dag;
  const PNode b = boolVar(dag);
  const PNode e = op(dag, kind::kEq, subvalue::kBool, 0, {b, dag.addIntConstant(1)});
  dag.addConstraint(e);
  UnaryFinder(dag).run();
  // The whole list is compared, so the comparison must have left it and b must be in it just once.
  EXPECT_EQ(dag.constraints(), std::vector<std::uint32_t>{b.index});
  // A constraint has to be true, so b goes from [0, 1] to [1, 1] when it takes over the role.
  EXPECT_EQ(b.getBounds(), (DoubleInterval{1, 1}));
}

// at(A, 1, j) with j not fixed reads row 1 of A from then on; the index
// operand used goes.
TEST(UnaryFinderTest, AnAccessWithAFreeIndexStartsFromTheElementReached) {
  PDag dag;
  const PNode row0 = op(dag, kind::kArray, subvalue::kInt, 0, {intVar(dag, 0, 1), intVar(dag, 0, 2)});
  const PNode row1 = op(dag, kind::kArray, subvalue::kInt, 0, {intVar(dag, 0, 3), intVar(dag, 0, 4)});
  const PNode a = op(dag, kind::kArrayOfArrays, subvalue::kInt, 0, {row0, row1});
  const PNode j = intVar(dag, 0, 1);
  // The constant 1 selects row1, while j in [0, 1] leaves the rest of the access open, so no
  // single element can replace the node.
  const PNode at = op(dag, kind::kAt, subvalue::kInt, 0, {a, dag.addIntConstant(1), j});
  UnaryFinder(dag).run();
  dag.checkInvariants();
  // The access is edited in place from (a, 1, j) to (row1, j). The assertion also guards the
  // operand reads below.
  ASSERT_EQ(at.operandCount(), 2u);
  EXPECT_EQ(at.operand(0), row1);
  EXPECT_EQ(at.operand(1), j);
  // The access was the only reader of the outer array, which is left without parents but is not
  // removed.
  EXPECT_EQ(a.parentCount(), 0u);
}

// The array operand is read through its replacement even when no index
// can be used.
TEST(UnaryFinderTest, AnUnusableIndexStillReadsTheArraysReplacement) {
  PDag dag;
  const PNode p = intVar(dag, 0, 3);
  const PNode inner = op(dag, kind::kArray, subvalue::kInt, 0, {p, intVar(dag, 0, 3)});
  // if(c, inner, inner) is inner.
  const PNode chosen = op(dag, kind::kIf, subvalue::kInt, 0, {boolVar(dag), inner, inner});
  // The index spans [0, 1], so the access itself can't be resolved; only its first operand may
  // change.
  const PNode at = op(dag, kind::kAt, subvalue::kInt, 0, {chosen, intVar(dag, 0, 1)});
  UnaryFinder(dag).run();
  dag.checkInvariants();
  EXPECT_EQ(at.operand(0), inner);
}

TEST(UnaryFinderTest, IsNamedUnaryFinder) {
  PDag dag;
  EXPECT_EQ(UnaryFinder(dag).name(), "UnaryFinder");
}

}  // namespace unary_finder_test
}  // namespace vorlan
