/*
 * Checks that a product over a range turns into a conjunction when the bounds of its integer
 * function admit nothing but 0 and 1, and stays a product otherwise. ProductModel builds a small
 * graph whose product node is rewritten in place, so the same handle is read before and after the
 * finder runs. One test checks the node's shape for chosen bounds, the other compares evaluated
 * values over a grid of range ends.
 */
#include "presolve/actions/finders/BooleanProductFinder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "presolve/actions/IndexingEvaluation.h"
#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace boolean_product_finder_test {

using indexing_evaluation::Evaluator;

// fun_product(range(x, y), v -> values[v]) of sub value type s, the
// function's bounds `bounds`.
struct ProductModel {
  // Must stay declared before b, which is initialised from it.
  PDag dag;
  rewrite_test::Builder b{dag};
  PNode product;
  PNode function;

  ProductModel(const std::vector<double>& values, DoubleInterval bounds, SubValueType s) {
    const PNode x = b.integer("x", -1, 2);
    const PNode y = b.integer("y", 0, 5);
    const PNode range = dag.addNode(kind::kRange, subvalue::kInt);
    range.addOperands(std::vector<PNode>{x, y});
    const PNode argument = dag.addNode(kind::kFunArg, subvalue::kInt);
    const PNode array = dag.addNode(kind::kConstArray, s == subvalue::kFloat ? subvalue::kFloat : subvalue::kInt);
    array.appendCoefficients(values);
    const PNode body = dag.addNode(kind::kAt, s);
    body.addOperands(std::vector<PNode>{array, argument});
    function = dag.addNode(kind::kFunction, s);
    function.addOperands(std::vector<PNode>{argument, body});
    // Set by hand, not derived from values, so a case can state bounds wider than its table.
    function.setBounds(bounds);
    product = dag.addNode(kind::kFunProduct, s);
    product.addOperands(std::vector<PNode>{range, function});
    dag.addConstraint(dag.addNode(kind::kLeq, subvalue::kBool));
    dag.node(dag.constraints()[0]).addOperands(std::vector<PNode>{product, dag.addIntConstant(7)});
  }
};

TEST(BooleanProductFinderTest, ProductsOfZerosAndOnesBecomeConjunctions) {
  struct Case {
    const char* name;
    DoubleInterval bounds;
    SubValueType s;
    NodeKind expected;
  };
  // The table is 0, 1, 1, 0 in each case, so the bounds and the sub value type alone decide: [0,
  // 2] keeps the product although no entry exceeds 1.
  const Case cases[] = {
      {"bounds [0, 1]", {0, 1}, subvalue::kInt, kind::kFunAnd},
      {"bounds [1, 1]", {1, 1}, subvalue::kInt, kind::kFunAnd},
      {"empty bounds", {1, -1}, subvalue::kInt, kind::kFunAnd},
      {"bounds [0, 2]", {0, 2}, subvalue::kInt, kind::kFunProduct},
      {"bounds [-1, 1]", {-1, 1}, subvalue::kInt, kind::kFunProduct},
      {"float values", {0, 1}, subvalue::kFloat, kind::kFunProduct},
  };
  for (const Case& c : cases) {
    ProductModel m({0, 1, 1, 0}, c.bounds, c.s);
    const PNode range = m.product.operand(0);
    BooleanProductFinder(m.dag).run();
    EXPECT_EQ(m.product.type(), c.expected) << c.name;
    ASSERT_EQ(m.product.operandCount(), 2u) << c.name;
    EXPECT_EQ(m.product.operand(0), range) << c.name;
    EXPECT_EQ(m.product.operand(1), m.function) << c.name;
    if (c.expected == kind::kFunAnd) {
      EXPECT_EQ(m.product.subValueType(), subvalue::kBool) << c.name;
    }
    m.dag.checkInvariants();
  }
}

// Random 0/1 tables: the node's value after the rewrite equals the
// product's at every point, failures included.
TEST(BooleanProductFinderTest, TheConjunctionTakesTheProductsValues) {
  std::mt19937 random(20261218);
  for (int round = 0; round < 200; ++round) {
    std::vector<double> values;
    for (int k = 0; k < 4; ++k) values.push_back(std::uniform_int_distribution<int>(0, 1)(random));
    ProductModel m(values, {0, 1}, subvalue::kInt);
    std::vector<double> before;
    // The grid goes beyond the four entries on purpose: x = -1 with y = 0 reads index -1, and y =
    // 5 reads index 4. Where x >= y the range is empty, as at x = 2, y = 1.
    for (double x = -1; x <= 2; ++x) {
      for (double y = 0; y <= 5; ++y) before.push_back(Evaluator({{0, x}, {1, y}}).of(m.product).scalar);
    }
    BooleanProductFinder(m.dag).run();
    ASSERT_EQ(m.product.type(), kind::kFunAnd);
    // Walks before in the order it was filled, so both loop nests must keep the same bounds and
    // nesting.
    std::size_t k = 0;
    for (double x = -1; x <= 2; ++x) {
      for (double y = 0; y <= 5; ++y, ++k) {
        const double after = Evaluator({{0, x}, {1, y}}).of(m.product).scalar;
        // NaN never equals itself, so points where both evaluations give NaN need their own test.
        ASSERT_TRUE(after == before[k] || (std::isnan(after) && std::isnan(before[k])))
            << "values " << values[0] << values[1] << values[2] << values[3] << " at x = " << x << ", y = " << y
            << ": " << before[k] << " became " << after;
      }
    }
  }
}

}  // namespace boolean_product_finder_test
}  // namespace vorlan
