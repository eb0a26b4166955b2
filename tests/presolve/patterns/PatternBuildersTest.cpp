/*
 * Checks the helper functions that put larger patterns together from small ones, mostly by what
 * the result matches. The tests build a small graph, run a pattern over its nodes, and compare the
 * names of the matching nodes, joined in index order, with the intended text; an empty text means
 * no match. Contexts are created per node, so bindings from one attempt cannot influence the next.
 * One test instead looks inside a built pattern to check its structure and default limits.
 */
#include "presolve/patterns/PatternBuilders.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "presolve/graph/PDag.h"
#include "presolve/patterns/PatternServices.h"

namespace vorlan {
namespace pattern_builders_test {

PTypePattern typeIs(NodeKind t) { return PTypePattern(std::vector<NodeKind>{t}); }

// A small model: x in [1, 1], y in [0, 4], b boolean, c = 3, the constraint
// x + y <= 3 (a leq over a sum and a constant), and a failable product.
struct Model {
  // The graph comes before the handles because their initializers add nodes to it.
  PDag dag;
  PNode x = dag.addNode(kind::kInteger, subvalue::kInt);
  PNode y = dag.addNode(kind::kInteger, subvalue::kInt);
  PNode b = dag.addNode(kind::kBoolean, subvalue::kBool);
  PNode c = dag.addIntConstant(3);
  PNode sum = dag.addNode(kind::kSum, subvalue::kInt);
  PNode leq = dag.addNode(kind::kLeq, subvalue::kBool);
  PNode product = dag.addNode(kind::kProduct, subvalue::kFloat);

  Model() {
    dag.setBoundColumns(x.index, 1, 1);
    dag.setBoundColumns(y.index, 0, 4);
    sum.addOperand(x);
    sum.addOperand(y);
    leq.addOperand(sum);
    leq.addOperand(c);
    // Besides marking the root, this makes leq count as fixed to 1, which is why it turns up under
    // the fixed patterns although no bounds are set for it here.
    dag.addConstraint(leq);
    // y fills both slots. The case asking for two integer operands therefore shows that slots are
    // counted, not distinct nodes.
    product.addOperand(y);
    product.addOperand(y);
  }

  // The names of the nodes the pattern matches, in index order.
  std::string matches(const PPattern& p) {
    // Indexed by node index, so the order must follow the declaration order of the handles above.
    // A new node needs its name at the same position.
    const char* names[] = {"x", "y", "b", "c", "sum", "leq", "product"};
    std::string out;
    for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
      PMatcherContext context;
      context.root = dag.node(i);
      if (p.match(dag.node(i), context)) out += out.empty() ? names[i] : std::string(" ") + names[i];
    }
    return out;
  }
};

TEST(PatternBuildersTest, BuiltShapesMatchTheIntendedNodes) {
  Model m;
  const PTypePattern intVar = typeIs(kind::kInteger);
  struct Case {
    const char* what;
    std::shared_ptr<const PPattern> pattern;
    const char* matches;
  };
  // x is fixed to 1 and c to 3, so "fixed to one" takes x and leaves c out, while "fixed value"
  // takes both. y has the range [0, 4] and passes neither.
  const Case cases[] = {
      {"constraint", copyPattern(constraintPattern()), "leq"},
      {"fixed to one", copyPattern(fixedToOnePattern()), "x leq"},
      {"fixed value", copyPattern(fixedValuePattern()), "x c leq"},
      {"non-failable", copyPattern(andNonFailable(PTrueFilter())), "c leq"},
      {"non-failable sum", copyPattern(andNonFailable(typeIs(kind::kSum))), ""},
      {"and true filter", copyPattern(andTrueFilter(intVar)), "x y"},
      {"scalar bool", copyPattern(valueAndSubTypePattern(PValueTypePattern({NodeValueType::Scalar}),
                                                         PSubValueTypePattern({subvalue::kBool}))),
       "b leq"},
      {"and of", copyPattern(andOf(intVar, fixedValuePattern())), "x"},
      {"or of two type patterns", copyPattern(orOf(intVar, typeIs(kind::kProduct))), "x y product"},
      {"leq of a sum and the constant 3",
       copyPattern(typedWithChildren(typeIs(kind::kLeq), typeIs(kind::kSum), PNodeIntConstantPattern(3))), "leq"},
      {"leq of a sum and the constant 4",
       copyPattern(typedWithChildren(typeIs(kind::kLeq), typeIs(kind::kSum), PNodeIntConstantPattern(4))), ""},
      {"sum of at least 2 integer variables", copyPattern(typedWithAllChildren(typeIs(kind::kSum), intVar, 2)), "sum"},
      {"sum of at least 3 integer variables", copyPattern(typedWithAllChildren(typeIs(kind::kSum), intVar, 3)), ""},
      {"any node with at least 2 integer operands",
       copyPattern(typedWithAllChildren(PTrueFilter(), intVar, 2)), "sum product"},
  };
  // The stored pattern is a shared copy, so the temporaries that built it may be gone by now.
  for (const Case& c : cases) EXPECT_EQ(m.matches(*c.pattern), c.matches) << c.what;
}

TEST(PatternBuildersTest, AllChildrenChildIsHeldThroughItsOwnConjunction) {
  const PTypePattern intVar = typeIs(kind::kInteger);
  const PAndPattern built = typedWithAllChildren(typeIs(kind::kSum), intVar, 2);
  ASSERT_EQ(built.children().size(), 2u);
  // The type test is child 0 and the operand test child 1, so nodes of another kind are turned
  // away before their operands are visited.
  const auto* all = dynamic_cast<const PAllChildrenPattern*>(built.children()[1].get());
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(all->minCount(), 2u);
  // No maximum was passed to the builder, which must mean no upper limit.
  EXPECT_EQ(all->maxCount(), kUnboundedCount);
  // The bare type pattern that was handed in comes back wrapped in a conjunction.
  EXPECT_NE(dynamic_cast<const PAndPattern*>(all->child().get()), nullptr);
}

// x against the constant c, every comparison both ways round.
TEST(PatternBuildersTest, ComparisonsMatchWrittenEitherWayRound) {
  PDag dag;
  const PNode x = dag.addNode(kind::kInteger, subvalue::kInt);
  const PNode c = dag.addIntConstant(3);
  // The order of this table fixes the node indices. x and c take 0 and 1, so row k becomes node k
  // + 2.
  const struct {
    NodeKind kind;
    bool xFirst;
    const char* name;
  } nodes[] = {{kind::kGeq, true, "x>=c"},       {kind::kLeq, false, "c<=x"},      {kind::kLeq, true, "x<=c"},
               {kind::kDoubleGeq, true, "x>=.c"}, {kind::kDoubleLeq, false, "c<=.x"}, {kind::kLt, true, "x<c"},
               {kind::kGt, false, "c>x"},          {kind::kGt, true, "x>c"},          {kind::kDoubleLt, true, "x<.c"},
               {kind::kDoubleGt, false, "c>.x"},   {kind::kEq, true, "x==c"},        {kind::kEq, false, "c==x"},
               {kind::kDoubleEq, false, "c==.x"}, {kind::kGeq, false, "c>=x"},     {kind::kNeq, true, "x!=c"},
               {kind::kNeq, false, "c!=x"},        {kind::kDoubleNeq, true, "x!=.c"}};
  for (const auto& n : nodes) {
    const PNode node = dag.addNode(n.kind, subvalue::kBool);
    // Operand 0 is the left side, so the row {kLeq, false} becomes c <= x.
    node.addOperand(n.xFirst ? x : c);
    node.addOperand(n.xFirst ? c : x);
  }
  const auto matches = [&](const PPattern& p) {
    std::string out;
    // Starts at 2 to skip x and c, which have no row in the table.
    for (std::uint32_t i = 2; i < dag.nodeCount(); ++i) {
      PMatcherContext context;
      context.root = dag.node(i);
      if (p.match(dag.node(i), context)) out += std::string(out.empty() ? "" : " ") + nodes[i - 2].name;
    }
    return out;
  };
  const PAndPattern xp(typeIs(kind::kInteger));
  const PAndPattern cp(typeIs(kind::kConstant));
  // x >= c may also be written c <= x, and both the plain and the kDouble kinds count. The
  // opposite comparisons x<=c and c>=x must stay out.
  EXPECT_EQ(matches(eitherOrientationPattern8(xp, cp)), "x>=c c<=x x>=.c c<=.x");
  // The strict counterpart: x < c or c > x, in plain and kDouble kinds. x>c is the same kind as
  // c>x with the operands the other way round and must not match.
  EXPECT_EQ(matches(eitherOrientationPattern12(xp, cp)), "x<c c>x x<.c c>.x");
  EXPECT_EQ(matches(eitherOrderPattern7(xp, cp)), "x==c c==x c==.x");
  // Here the kDouble kinds are left out: c<=.x and x>=.c point the other way, and the table has no
  // kDouble row for this direction.
  EXPECT_EQ(matches(eitherOrientationPattern11(xp, cp)), "x<=c c>=x");
  // Against the constant 3 itself; another value matches nothing.
  EXPECT_EQ(matches(equalToConstantPattern(xp, 3)), "x==c c==x c==.x");
  EXPECT_EQ(matches(notEqualToConstantPattern(xp, 3)), "x!=c c!=x x!=.c");
  EXPECT_EQ(matches(notEqualToConstantPattern(xp, 4)), "");
  // The table has no row for c < x, so a single name is all that can come back.
  EXPECT_EQ(matches(greaterThanConstantPattern(xp, 3)), "x>c");
  EXPECT_EQ(matches(atLeastConstantPattern(xp, 3)), "x>=c c<=x x>=.c c<=.x");
  // The constant is compared for equality, not by implication: x >= 3 implies x >= 2, yet asking
  // for 2 matches nothing.
  EXPECT_EQ(matches(atLeastConstantPattern(xp, 2)), "");
}

// The value a node stores: a constant's, or the constant folded into one of
// the n-ary kinds (0 when none was).
TEST(PatternBuildersTest, TheConstantPatternReadsTheStoredValueOfItsKinds) {
  PDag dag;
  const PNode x = dag.addNode(kind::kInteger, subvalue::kInt);
  const auto withValue = [&](NodeKind k, SubValueType s, double v) {
    const PNode n = dag.addNode(k, s);
    // The other kinds get an operand, so that the stored value is a constant folded in beside a
    // real term.
    if (k != kind::kConstant) n.addOperand(x);
    dag.setValue(n.index, v);
    return n;
  };
  // The initializers add their nodes to the graph while the table is built. Rows that must not
  // match cover a differing value as well as kinds whose stored value is not read: count and at
  // hold 0 and are asked for 0, yet are refused.
  const struct {
    const char* what;
    PNode node;
    std::int64_t value;
    bool matches;
  } cases[] = {
      {"sum without folded constant", withValue(kind::kSum, subvalue::kInt, 0), 0, true},
      {"integer constant 0", dag.addIntConstant(0), 0, true},
      {"float constant 0.5 truncates to 0", dag.addFloatConstant(0.5), 0, true},
      {"sum whose folded constant is -1", withValue(kind::kSum, subvalue::kInt, -1), -1, true},
      {"sum whose folded constant is -1, against 0", withValue(kind::kSum, subvalue::kInt, -1), 0, false},
      {"scalar_sum", withValue(kind::kScalarSum, subvalue::kInt, 4), 4, true},
      {"product", withValue(kind::kProduct, subvalue::kInt, 2), 2, true},
      {"max", withValue(kind::kMax, subvalue::kInt, 3), 3, true},
      {"xor", withValue(kind::kXor, subvalue::kBool, 1), 1, true},
      {"count, whatever its value", withValue(kind::kCount, subvalue::kInt, 0), 0, false},
      {"at, whatever its value", withValue(kind::kAt, subvalue::kInt, 0), 0, false},
      {"a decision", x, 0, false},
  };
  for (const auto& c : cases) {
    PMatcherContext context;
    context.root = c.node;
    EXPECT_EQ(PConstantPattern<std::int64_t>(c.value).match(c.node, context), c.matches) << c.what;
  }
  PMatcherContext context;
  // 1.0 converts to 1 without loss, so a refusal can come from the value type alone.
  const PNode one = dag.addFloatConstant(1.0);
  context.root = one;
  EXPECT_FALSE(PNodeIntConstantPattern(1).match(one, context)) << "a float constant is no integer constant";
}

// The composition helpers over a graph holding each shape once.
TEST(PatternBuildersTest, CompositionHelpersBuildTheirConjunctions) {
  PDag dag;
  const PNode x = dag.addNode(kind::kInteger, subvalue::kInt);
  const PNode y = dag.addNode(kind::kInteger, subvalue::kInt);
  const PNode c = dag.addIntConstant(3);
  const PNode sum = dag.addNode(kind::kSum, subvalue::kInt);  // x + y - 1
  sum.addOperand(x);
  sum.addOperand(y);
  // The stored value is the folded constant, which turns the sum into x + y - 1 without a third
  // operand.
  dag.setValue(sum.index, -1);
  const PNode leq = dag.addNode(kind::kLeq, subvalue::kBool);  // c <= sum
  // The constant goes first, because the operand cases below compare in order: 3 against operand
  // 0, the sum pattern against operand 1.
  leq.addOperand(c);
  leq.addOperand(sum);
  // With its single integer operand, this node separates "some operand" from "all operands, at
  // least two".
  const PNode family = dag.addNode(kind::kCollectionFamily, subvalue::kInt);  // one operand
  family.addOperand(x);
  dag.setBoundColumns(x.index, 2, 2);
  dag.setBoundColumns(y.index, 0, 4);
  const char* names[] = {"x", "y", "c", "sum", "leq", "family"};
  const auto matches = [&](const PPattern& p) {
    std::string out;
    for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
      PMatcherContext context;
      context.root = dag.node(i);
      if (p.match(dag.node(i), context)) out += std::string(out.empty() ? "" : " ") + names[i];
    }
    return out;
  };
  const PTypePattern intVar = typeIs(kind::kInteger);
  const PAndPattern intVarAnd(intVar);
  const PAndPattern sumAnd(typeIs(kind::kSum));
  const POrPattern varOrConstant(intVar, typeIs(kind::kConstant));
  // Bounds must be equal, not merely contained: x has [2, 2] and c is 3, both inside [0, 4], yet y
  // alone matches. withAllChildren gets no count here, and the absence of family from its result
  // shows a default minimum of two.
  const struct {
    const char* what;
    std::shared_ptr<const PPattern> pattern;
    const char* matches;
  } cases[] = {
      {"sum with constant -1", copyPattern(withConstant(typeIs(kind::kSum), -1)), "sum"},
      {"sum with constant 0", copyPattern(withConstant(typeIs(kind::kSum), 0)), ""},
      {"int sum with constant -1",
       copyPattern(withConstant(PTypeAndSubValueTypePattern({typeKeyOf(kind::kSum, subvalue::kInt)}), -1)), "sum"},
      {"variable or constant within [0, 4]", copyPattern(withBounds(varOrConstant, 0, 4)), "y"},
      {"a single value", copyPattern(withSingletonBounds(PAndPattern(PTrueFilter()))), "x c"},
      {"leq over (3, a sum)", copyPattern(withChildren(typeIs(kind::kLeq), std::int32_t{3}, sumAnd)), "leq"},
      {"leq over (4, a sum)", copyPattern(withChildren(typeIs(kind::kLeq), std::int32_t{4}, sumAnd)), ""},
      // x fits both children and y only the first: x must give the first
      // up to y.
      {"sum over an integer and a fixed value in any order",
       copyPattern(withUnorderedChildren(sumAnd, intVarAnd, PAndPattern(PSingletonBoundsPattern<std::int64_t>()))),
       "sum"},
      {"all children integer, at least two", copyPattern(withAllChildren(PAndPattern(PTrueFilter()), intVar)), "sum"},
      {"some operand a sum", copyPattern(withAnyChild(POrPattern(typeIs(kind::kLeq)), sumAnd)), "leq"},
      {"some operand an integer", copyPattern(withAnyChild(POrPattern(PTrueFilter()), intVarAnd)), "sum family"},
  };
  for (const auto& c : cases) EXPECT_EQ(matches(*c.pattern), c.matches) << c.what;
}

}  // namespace
}  // namespace vorlan
