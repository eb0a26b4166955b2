/*
 * Checks products over hand-set children, in an integer and a double family, from the plain
 * evaluation steps up to the handlers. HandNode announces a child's change with set, after which
 * evaluate produces the tentative value and commit or rollback settles it. The integer handler
 * keeps the product of its constant and the factors that are neither zero nor NaN, beside counts
 * of the zeros and NaNs, so a factor can be exchanged without reading the others. Several tests
 * read this kept state between set and evaluate, since set already updates it.
 */
#include "localsearch/nary/NodeProduct.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/NumericHelpers.h"
#include "localsearch/kernel/dag/NodeVisitor.h"
#include "localsearch/nary/HandNode.h"

namespace vorlan {
namespace node_product_test {

using testing_nary::HandNode;
using testing_nary::kBool;
using testing_nary::kFloat;
using testing_nary::kInf;
using testing_nary::kInt;
using testing_nary::kNaN;

constexpr double kTwo40 = 1099511627776.0;  // 2^40

HandNode integerProduct(double constant, const std::vector<double>& values) {
  return HandNode(kind::kProduct, kInt, kInt, constant, values, createProductTemplate);
}
// Children are integers unless told otherwise, even under a double product. This matters for
// infinity: an integer child passes it on as 2^63, a kFloat child as a true infinity.
HandNode doubleProduct(double constant, const std::vector<double>& values, std::uint8_t childType = kInt) {
  return HandNode(kind::kProduct, kFloat, childType, constant, values, createDoubleProductTemplate);
}

// NaN differs from itself under ==, hence the separate test. Zeros of either sign count as the
// same here, so a test that cares about the sign must use signbit.
bool sameOrBothNaN(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

TEST(NodeProductTest, EvaluationSteps) {
  // The integer step gives 2 * 1 * -2 = -4 where the double step gives 2 * 1.5 * -2 = -6. 2^40 *
  // 2^40 = 2^80 exceeds 64 bits, so the integer step answers an infinity of the product's sign
  // while the double step holds the value exactly. Zero cancels infinity only in the integer step;
  // NaN wins over zero in both.
  const struct {
    double constant;
    std::vector<double> values;
    double integer;
    double real;
  } cases[] = {
      {1, {}, 1, 1},
      {1, {3, 0, 5}, 0, 0},
      {2, {1.5, -2}, -4, -6},  // the integer step truncates each factor
      {1, {0, kInf}, 0, kNaN},
      {1, {kNaN, 0}, kNaN, kNaN},
      {1, {kTwo40, kTwo40}, kInf, kTwo40 * kTwo40},
      {-1, {kTwo40, kTwo40}, -kInf, -kTwo40 * kTwo40},
      {3, {kTwo40}, 3 * kTwo40, 3 * kTwo40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.values.size());
    EXPECT_TRUE(sameOrBothNaN(integerProductStep(c.constant, c.values), c.integer));
    EXPECT_TRUE(sameOrBothNaN(doubleProductStep(c.constant, c.values), c.real));
  }
}

TEST(NodeProductTest, ZeroChildLeavesTheKeptProduct) {
  HandNode h = integerProduct(1, {3, 0, 5});
  auto& p = dynamic_cast<NodeProduct&>(h.handler());
  EXPECT_EQ(h.value(), 0);
  EXPECT_EQ(p.productWithoutZerosAndNaN(), 15);
  EXPECT_EQ(p.getProductWithoutZerosAndNaN(), 15);
  EXPECT_EQ(p.zerosCount(), 1u);
  // The zero leaves and 2 enters, so the kept 15 becomes 30 and the zero count falls to 0. Reading
  // the children again, with the planted 100, would give 100 * 2 * 5 = 1000.
  h.set(1, 2);
  // A recomputation would read the unannounced change of child 0.
  h.dag().values(0).tValue = 100;
  h.evaluate();
  EXPECT_EQ(h.tValue(), 30);
  // The planted value is removed before the commit, because it belongs to no announced change and
  // the consistency check follows.
  h.dag().values(0).tValue = 3;
  h.commit();
  EXPECT_EQ(h.value(), 30);
  EXPECT_EQ(p.zerosCount(), 0u);
  EXPECT_TRUE(h.handler().isCorrectlyCommitted(h.dag(), h.node()));
}

TEST(NodeProductTest, OverflowIsRecomputedExactly) {
  for (double sign : {1.0, -1.0}) {
    HandNode h = integerProduct(1, {kTwo40, sign * kTwo40});
    EXPECT_EQ(h.value(), sign * kInf);
    // Dividing 2^40 out of an infinite product cannot bring back the other factor, so 3 * 2^40 is
    // only reached by multiplying the children again.
    h.set(0, 3);
    h.evaluate();
    EXPECT_EQ(h.tValue(), sign * 3 * kTwo40);
    h.commit();
    EXPECT_TRUE(h.handler().isCorrectlyCommitted(h.dag(), h.node()));
  }
  // An infinite factor divided out leaves an undefined kept product until
  // the evaluation.
  HandNode h = integerProduct(1, {kInf, 5});
  auto& p = dynamic_cast<NodeProduct&>(h.handler());
  EXPECT_EQ(h.value(), kInf);
  h.set(0, 2);
  EXPECT_EQ(p.tProductWithoutZerosAndNaN(), kIntUndefined);
  h.evaluate();
  EXPECT_EQ(h.tValue(), 10);
  EXPECT_EQ(p.tProductWithoutZerosAndNaN(), 10);
}

TEST(NodeProductTest, ZerosAndUndefinedChildren) {
  EXPECT_EQ(integerProduct(1, {0, kInf}).value(), 0);
  // 0 * inf is undefined between doubles; an integer infinity is read as
  // the number 2^63, which a zero factor cancels.
  EXPECT_TRUE(std::isnan(doubleProduct(1, {0, kInf}, kFloat).value()));
  EXPECT_EQ(doubleProduct(1, {0, kInf}).value(), 0);
  EXPECT_EQ(doubleProduct(-1, {kInf}).value(), -9223372036854775808.0);
  EXPECT_TRUE(std::isnan(integerProduct(1, {kNaN, 0}).value()));

  // NaN beats zero; leaving NaN brings the zero back.
  HandNode h = integerProduct(2, {4, 0, 3});
  auto& p = dynamic_cast<NodeProduct&>(h.handler());
  h.set(0, kNaN);
  h.evaluate();
  EXPECT_TRUE(std::isnan(h.tValue()));
  EXPECT_EQ(p.tNanCount(), 1u);
  // The kept product includes the constant: 2 * 3 = 6, without the NaN and the zero.
  EXPECT_EQ(p.tProductWithoutZerosAndNaN(), 6);
  h.commit();
  EXPECT_TRUE(h.handler().isCorrectlyCommitted(h.dag(), h.node()));
  // Both special factors leave in one move, giving 2 * 7 * 1 * 3 = 42. The rollback must then
  // restore the counts and the kept product along with the NaN value.
  h.set(0, 7);
  h.set(1, 1);
  h.evaluate();
  EXPECT_EQ(h.tValue(), 42);
  h.rollback();
  EXPECT_TRUE(std::isnan(h.tValue()));
  EXPECT_EQ(p.tNanCount(), p.nanCount());
  EXPECT_EQ(p.tZerosCount(), p.zerosCount());
  EXPECT_EQ(p.tProductWithoutZerosAndNaN(), p.productWithoutZerosAndNaN());
  EXPECT_TRUE(h.handler().isCorrectlyCommitted(h.dag(), h.node()));

  // +0 to -0 moves neither a count nor the product.
  HandNode z = integerProduct(1, {0.0, 5});
  auto& q = dynamic_cast<NodeProduct&>(z.handler());
  z.set(0, -0.0);
  EXPECT_EQ(q.tZerosCount(), 1u);
  EXPECT_EQ(q.tProductWithoutZerosAndNaN(), 5);
  z.evaluate();
  EXPECT_FALSE(std::signbit(z.tValue()));
}

TEST(NodeProductTest, DecisionSearchesAndCandidates) {
  NodeIndex decision = 0;
  std::uint32_t state = 9;
  for (bool real : {false, true}) {
    HandNode h = real ? doubleProduct(1, {kNaN, 2}) : integerProduct(1, {kNaN, 2});
    // A NaN value has no direction, so both directed searches fail without advancing the
    // generator, while the search for any change still succeeds.
    EXPECT_FALSE(h.handler().findIncreasingDecision(h.dag(), state, decision, h.node()));
    EXPECT_FALSE(h.handler().findDecreasingDecision(h.dag(), state, decision, h.node()));
    EXPECT_EQ(state, 9u);
    EXPECT_TRUE(h.handler().findChangingDecision(h.dag(), state, decision, h.node()));
    EXPECT_FALSE(h.log().empty());
    // The changing search may have advanced the generator, so the seed is set again for the next
    // pass.
    state = 9;
    EXPECT_EQ(h.handler().nbIncreaseCandidates(h.dag(), h.node()), 0u);
    EXPECT_EQ(h.handler().nbDecreaseCandidates(h.dag(), h.node()), 0u);
    EXPECT_FALSE(h.handler().isIncreaseCandidate(h.dag(), h.node(), 0));
    EXPECT_EQ(h.handler().randomIncreaseCandidate(h.dag(), state, h.node()), Node::kNoCandidate);
    EXPECT_EQ(h.handler().randomDecreaseCandidate(h.dag(), state, h.node()), Node::kNoCandidate);
  }
  HandNode h = integerProduct(1, {3, 2});
  EXPECT_TRUE(h.handler().findIncreasingDecision(h.dag(), state, decision, h.node()));
}

TEST(NodeProductTest, DumpLines) {
  // Cuts off whatever the dump writes before the constant, leaving the lines compared here.
  auto tail = [](HandNode& h) {
    std::ostringstream os;
    h.handler().writeDump(h.dag(), h.node(), os);
    const std::string text = os.str();
    return text.substr(text.find("constant="));
  };
  // Each quantity appears as recomputed, tentative and committed. The infinite factor stays in the
  // kept product and prints as the largest 64-bit integer, while the zero and the NaN show up only
  // in their counts.
  HandNode h = integerProduct(1, {kInf, 0, kNaN});
  EXPECT_EQ(tail(h),
            "constant=1\ncomputeTValueWithoutZerosAndNaN=9223372036854775807\n"
            "tProductWithoutZerosAndNaN_=9223372036854775807\nproductWithoutZerosAndNaN_=9223372036854775807\n"
            "computeTNaNCount=1\ntNaNCount=1\nNaNCount=1\ncomputeTZerosCount=1\ntZerosCount=1\nzerosCount=1\n\n");
  HandNode d = doubleProduct(2.5, {1, 2});
  EXPECT_EQ(tail(d), "constant=2.5\n");
}

TEST(NodeProductTest, ChildChecks) {
  const struct {
    std::uint8_t type;
    std::vector<std::uint8_t> childTypes;
    std::string message;
  } cases[] = {
      {kInt, {}, "Node product [bounds: -inf, inf] must contain at least one child."},
      {kFloat, {}, "Node product [bounds: -inf, inf] must contain at least one child."},
      {kInt, {kBool, kInt, kFloat}, "Child #2 of product [bounds: -inf, inf] must have an integer domain."},
      {kInt, {255}, "Child #0 of product [bounds: -inf, inf] must have an integer domain."},
      {kFloat, {kFloat, 255}, "Child #1 of product [bounds: -inf, inf] must have an integer or double domain."},
  };
  for (const auto& c : cases) {
    const KernelDag kernel = testing_nary::nodeOverChildren(kind::kProduct, c.type, 1, c.childTypes);
    Dag dag(kernel);
    const NodeIndex node = kernel.nbNodes - 1;
    Node& h = c.type == kFloat ? createDoubleProductTemplate(dag, node) : createProductTemplate(dag, node);
    try {
      h.checkChildren(dag, node);
      // Reached only when checkChildren accepts the children, which is the failure in this loop.
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const KernelError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // Both kinds of children pass where they belong.
  const KernelDag kernel = testing_nary::nodeOverChildren(kind::kProduct, kFloat, 1, {kBool, kInt, kFloat});
  Dag dag(kernel);
  EXPECT_NO_THROW(createDoubleProductTemplate(dag, 3).checkChildren(dag, 3));
}

// Appends one word per product visited, so the final string shows which overload was chosen and in
// what order.
struct FamilyVisitor final : NodeVisitor {
  void visit(NodeFunArg&, NodeIndex) override {}
  void visit(NodeConstant&, NodeIndex) override {}
  void visit(NodeValueVariable&, NodeIndex) override {}
  void visit(NodeBooleanVar&, NodeIndex) override {}
  void visit(NodeProduct&, NodeIndex) override { seen += "int "; }
  void visit(NodeDoubleProduct&, NodeIndex) override { seen += "double "; }
  std::string seen;
};

TEST(NodeProductTest, VisitorSeesTheFamily) {
  // With 2000 factors the handler must still arrive as a NodeProduct, whatever the number of
  // children.
  HandNode i = integerProduct(1, std::vector<double>(2000, 1));
  HandNode d = doubleProduct(1, {1});
  FamilyVisitor v;
  i.handler().accept(v, i.node());
  d.handler().accept(v, d.node());
  EXPECT_EQ(v.seen, "int double ");
}

}  // namespace
}  // namespace vorlan
