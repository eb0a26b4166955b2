#include "presolve/patterns/PatternBuilders.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "presolve/graph/PDag.h"

namespace vorlan {
namespace pattern_builders_test {

PTypePattern typeIs(NodeKind t) { return PTypePattern(std::vector<NodeKind>{t}); }

// A small model: x in [1, 1], y in [0, 4], b boolean, c = 3, the constraint
// x + y <= 3 (a leq over a sum and a constant), and a failable product.
struct Model {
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
    dag.addConstraint(leq);
    product.addOperand(y);
    product.addOperand(y);
  }

  // The names of the nodes the pattern matches, in index order.
  std::string matches(const PPattern& p) {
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
  for (const Case& c : cases) EXPECT_EQ(m.matches(*c.pattern), c.matches) << c.what;
}

TEST(PatternBuildersTest, AllChildrenChildIsHeldThroughItsOwnConjunction) {
  const PTypePattern intVar = typeIs(kind::kInteger);
  const PAndPattern built = typedWithAllChildren(typeIs(kind::kSum), intVar, 2);
  ASSERT_EQ(built.children().size(), 2u);
  const auto* all = dynamic_cast<const PAllChildrenPattern*>(built.children()[1].get());
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(all->minCount(), 2u);
  EXPECT_EQ(all->maxCount(), kUnboundedCount);
  EXPECT_NE(dynamic_cast<const PAndPattern*>(all->child().get()), nullptr);
}

// x against the constant c, every comparison both ways round.
TEST(PatternBuildersTest, ComparisonsMatchWrittenEitherWayRound) {
  PDag dag;
  const PNode x = dag.addNode(kind::kInteger, subvalue::kInt);
  const PNode c = dag.addIntConstant(3);
  const struct {
    NodeKind kind;
    bool xFirst;
    const char* name;
  } nodes[] = {{kind::kGeq, true, "x>=c"},       {kind::kLeq, false, "c<=x"},      {kind::kLeq, true, "x<=c"},
               {kind::kDoubleGeq, true, "x>=.c"}, {kind::kDoubleLeq, false, "c<=.x"}, {kind::kLt, true, "x<c"},
               {kind::kGt, false, "c>x"},          {kind::kGt, true, "x>c"},          {kind::kDoubleLt, true, "x<.c"},
               {kind::kDoubleGt, false, "c>.x"},   {kind::kEq, true, "x==c"},        {kind::kEq, false, "c==x"},
               {kind::kDoubleEq, false, "c==.x"}};
  for (const auto& n : nodes) {
    const PNode node = dag.addNode(n.kind, subvalue::kBool);
    node.addOperand(n.xFirst ? x : c);
    node.addOperand(n.xFirst ? c : x);
  }
  const auto matches = [&](const PPattern& p) {
    std::string out;
    for (std::uint32_t i = 2; i < dag.nodeCount(); ++i) {
      PMatcherContext context;
      context.root = dag.node(i);
      if (p.match(dag.node(i), context)) out += std::string(out.empty() ? "" : " ") + nodes[i - 2].name;
    }
    return out;
  };
  const PAndPattern xp(typeIs(kind::kInteger));
  const PAndPattern cp(typeIs(kind::kConstant));
  EXPECT_EQ(matches(eitherOrientationPattern8(xp, cp)), "x>=c c<=x x>=.c c<=.x");
  EXPECT_EQ(matches(eitherOrientationPattern12(xp, cp)), "x<c c>x x<.c c>.x");
  EXPECT_EQ(matches(eitherOrderPattern7(xp, cp)), "x==c c==x c==.x");
}

}  // namespace
}  // namespace vorlan
