#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "presolve/convert/ConvertTestSupport.h"
#include "model/OperatorCodes.h"

namespace vorlan {
namespace linear_folding_test {

using test::convertModel;
using test::describeOperands;
using test::nodeFor;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Decisions the cases share: x, y, z integers in [0, 10], c and d booleans,
// f and g floats in [0, 1].
struct Vars {
  explicit Vars(ModelBuilder& b)
      : x(b.intDecision()),
        y(b.intDecision()),
        z(b.intDecision()),
        c(b.boolDecision()),
        d(b.boolDecision()),
        f(b.floatDecision()),
        g(b.floatDecision()) {}
  std::uint32_t x, y, z, c, d, f, g;
  std::map<std::uint32_t, std::string> names() const {
    return {{x, "x"}, {y, "y"}, {z, "z"}, {c, "c"}, {d, "d"}, {f, "f"}, {g, "g"}};
  }
};

struct FoldCase {
  const char* label;
  std::function<std::uint32_t(ModelBuilder&, const Vars&, std::map<std::uint32_t, std::string>&)> build;
  NodeKind kind;
  SubValueType sub;
  double value;
  std::vector<std::string> operands;
  std::vector<double> coefficients;
};

// Builds each case's expression as a root, converts the model and checks
// the expression's node.
void expectFolds(const std::vector<FoldCase>& cases) {
  for (const FoldCase& t : cases) {
    SCOPED_TRACE(t.label);
    ModelBuilder b;
    const Vars v(b);
    std::map<std::uint32_t, std::string> names = v.names();
    const std::uint32_t e = t.build(b, v, names);
    b.model.addObjective(v.x, ObjectiveDirection::Minimize);
    b.model.close();
    b.model.addConstraint(e);  // a root of any type, so that it is converted
    const std::unique_ptr<PDag> dag = convertModel(b.model);
    const PNode n = nodeFor(*dag, e);
    ASSERT_FALSE(n.isEmpty());
    EXPECT_EQ(kernelKindName(n.type()), std::string(kernelKindName(t.kind)));
    EXPECT_EQ(n.subValueType(), t.sub);
    EXPECT_EQ(n.value(), t.value);
    EXPECT_EQ(describeOperands(n, names), t.operands);
    EXPECT_EQ(std::vector<double>(n.coefficients().begin(), n.coefficients().end()), t.coefficients);
    dag->checkInvariants();
  }
}

TEST(LinearFoldingTest, SumsFlattenAndFoldTheirConstants) {
  using M = std::map<std::uint32_t, std::string>;
  expectFolds({
      {"sum(x, 2, 3)",
       [](ModelBuilder& b, const Vars& v, M&) { return b.node(op::kSum, {v.x, b.integer(2), b.integer(3)}); },
       kind::kSum, subvalue::kInt, 5, {"x"}, {}},
      {"sum(2, 3) is a constant",
       [](ModelBuilder& b, const Vars&, M&) { return b.node(op::kSum, {b.integer(2), b.integer(3)}); },
       kind::kConstant, subvalue::kInt, 5, {}, {}},
      {"an inner sum used once merges",
       [](ModelBuilder& b, const Vars& v, M&) { return b.node(op::kSum, {v.x, b.node(op::kSum, {v.y, v.z})}); },
       kind::kSum, subvalue::kInt, 0, {"x", "y", "z"}, {}},
      {"a shared inner sum keeps its node",
       [](ModelBuilder& b, const Vars& v, M& names) {
         const std::uint32_t s = b.node(op::kSum, {v.y, v.z});
         names[s] = "s";
         return b.node(op::kSum, {v.x, s, s});
       },
       kind::kSum, subvalue::kInt, 0, {"x", "s", "s"}, {}},
      {"a double sum does not merge an integer sum",
       [](ModelBuilder& b, const Vars& v, M&) { return b.node(op::kSum, {v.f, b.node(op::kSum, {v.x, v.y})}); },
       kind::kSum, subvalue::kFloat, 0, {"f", "sum"}, {}},
      // An integer multiple saturates before a double sum reads it: only
      // the weights -1, 0 and 1 become coefficients there.
      {"a double sum keeps an integer multiple",
       [](ModelBuilder& b, const Vars& v, M&) {
         return b.node(op::kSum, {v.f, b.node(op::kProd, {b.integer(3), v.x})});
       },
       kind::kSum, subvalue::kFloat, 0, {"f", "product"}, {}},
      {"a double sum weighs an integer negation",
       [](ModelBuilder& b, const Vars& v, M&) {
         return b.node(op::kSum, {v.f, b.node(op::kProd, {b.integer(-1), v.x})});
       },
       kind::kScalarSum, subvalue::kFloat, 0, {"f", "x"}, {1, -1}},
      {"sub(x, y)", [](ModelBuilder& b, const Vars& v, M&) { return b.node(op::kSub, {v.x, v.y}); },
       kind::kScalarSum, subvalue::kInt, 0, {"x", "y"}, {1, -1}},
      {"sub(x, x) keeps both", [](ModelBuilder& b, const Vars& v, M&) { return b.node(op::kSub, {v.x, v.x}); },
       kind::kScalarSum, subvalue::kInt, 0, {"x", "x"}, {1, -1}},
      {"a nested sub under a sub",
       [](ModelBuilder& b, const Vars& v, M&) { return b.node(op::kSub, {v.x, b.node(op::kSub, {v.y, v.z})}); },
       kind::kScalarSum, subvalue::kInt, 0, {"x", "y", "z"}, {1, -1, 1}},
      {"sum(prod(3, x))",
       [](ModelBuilder& b, const Vars& v, M&) { return b.node(op::kSum, {b.node(op::kProd, {b.integer(3), v.x})}); },
       kind::kScalarSum, subvalue::kInt, 0, {"x"}, {3}},
      {"sum(prod(x, y)) keeps the product",
       [](ModelBuilder& b, const Vars& v, M&) { return b.node(op::kSum, {b.node(op::kProd, {v.x, v.y})}); },
       kind::kSum, subvalue::kInt, 0, {"product"}, {}},
      {"sum(iif(c, 5, 0))",
       [](ModelBuilder& b, const Vars& v, M&) {
         return b.node(op::kSum, {b.node(op::kIf, {v.c, b.integer(5), b.integer(0)})});
       },
       kind::kScalarSum, subvalue::kInt, 0, {"c"}, {5}},
      {"sum(iif(c, 5, 1)) keeps the iif",
       [](ModelBuilder& b, const Vars& v, M&) {
         return b.node(op::kSum, {b.node(op::kIf, {v.c, b.integer(5), b.integer(1)})});
       },
       kind::kSum, subvalue::kInt, 0, {"if"}, {}},
      {"sum(div(f, 4))",
       [](ModelBuilder& b, const Vars& v, M&) { return b.node(op::kSum, {b.node(op::kDiv, {v.f, b.integer(4)})}); },
       kind::kScalarSum, subvalue::kFloat, 0, {"f"}, {0.25}},
      {"a double sum of constants", [](ModelBuilder& b, const Vars& v, M&) {
         return b.node(op::kSum, {v.f, b.real(0.5), b.integer(2)});
       },
       kind::kSum, subvalue::kFloat, 2.5, {"f"}, {}},
  });
}

TEST(LinearFoldingTest, MinimaAndMaximaFoldTheirBounds) {
  using M = std::map<std::uint32_t, std::string>;
  expectFolds({
      {"max(x, -2)", [](ModelBuilder& b, const Vars& v, M&) { return b.node(op::kMax, {v.x, b.integer(-2)}); },
       kind::kMax, subvalue::kInt, -2, {"x"}, {}},
      {"min(x, y)", [](ModelBuilder& b, const Vars& v, M&) { return b.node(op::kMin, {v.x, v.y}); }, kind::kMin,
       subvalue::kInt, kInf, {"x", "y"}, {}},
      {"max(x, max(y, z)) merges",
       [](ModelBuilder& b, const Vars& v, M&) { return b.node(op::kMax, {v.x, b.node(op::kMax, {v.y, v.z})}); },
       kind::kMax, subvalue::kInt, -kInf, {"x", "y", "z"}, {}},
      {"a negated inner max is not merged",
       [](ModelBuilder& b, const Vars& v, M&) {
         return b.node(op::kMax, {v.x, b.node(op::kProd, {b.integer(-1), b.node(op::kMax, {v.y, v.z})})});
       },
       kind::kScalarMax, subvalue::kInt, -kInf, {"x", "max"}, {1, -1}},
      {"min of constants", [](ModelBuilder& b, const Vars&, M&) {
         return b.node(op::kMin, {b.integer(4), b.integer(-3), b.integer(7)});
       },
       kind::kConstant, subvalue::kInt, -3, {}, {}},
      {"a double min", [](ModelBuilder& b, const Vars& v, M&) { return b.node(op::kMin, {v.f, b.real(0.5)}); },
       kind::kMin, subvalue::kFloat, 0.5, {"f"}, {}},
  });
}

TEST(LinearFoldingTest, ProductsAndLogicalOperatorsFoldTheirConstants) {
  using M = std::map<std::uint32_t, std::string>;
  expectFolds({
      {"prod(2, x, 3)",
       [](ModelBuilder& b, const Vars& v, M&) { return b.node(op::kProd, {b.integer(2), v.x, b.integer(3)}); },
       kind::kProduct, subvalue::kInt, 6, {"x"}, {}},
      {"prod(x, prod(y, 2))",
       [](ModelBuilder& b, const Vars& v, M&) {
         return b.node(op::kProd, {v.x, b.node(op::kProd, {v.y, b.integer(2)})});
       },
       kind::kProduct, subvalue::kInt, 2, {"x", "y"}, {}},
      // An integer product saturates before a double product reads it, so
      // only one that cannot (a variable times constants of magnitude at
      // most 1) merges.
      {"a double product keeps an integer product of two variables",
       [](ModelBuilder& b, const Vars& v, M&) { return b.node(op::kProd, {v.f, b.node(op::kProd, {v.x, v.y})}); },
       kind::kProduct, subvalue::kFloat, 1, {"f", "product"}, {}},
      {"a double product merges an integer negation",
       [](ModelBuilder& b, const Vars& v, M&) {
         return b.node(op::kProd, {v.f, b.node(op::kProd, {b.integer(-1), v.x})});
       },
       kind::kProduct, subvalue::kFloat, -1, {"f", "x"}, {}},
      {"a double product keeps an integer multiple",
       [](ModelBuilder& b, const Vars& v, M&) {
         return b.node(op::kProd, {v.f, b.node(op::kProd, {b.integer(3), v.x})});
       },
       kind::kProduct, subvalue::kFloat, 1, {"f", "product"}, {}},
      {"and(c, 1)", [](ModelBuilder& b, const Vars& v, M&) { return b.node(op::kAnd, {v.c, b.integer(1)}); },
       kind::kAnd, subvalue::kBool, 0, {"c"}, {}},
      {"and(c, 0) keeps a new constant 0 first",
       [](ModelBuilder& b, const Vars& v, M&) { return b.node(op::kAnd, {v.c, b.integer(0)}); }, kind::kAnd,
       subvalue::kBool, 0, {"const 0", "c"}, {}},
      {"and(1, 1)", [](ModelBuilder& b, const Vars&, M&) { return b.node(op::kAnd, {b.integer(1), b.integer(1)}); },
       kind::kConstant, subvalue::kBool, 1, {}, {}},
      {"and(c, and(d, c)) merges",
       [](ModelBuilder& b, const Vars& v, M&) { return b.node(op::kAnd, {v.c, b.node(op::kAnd, {v.d, v.c})}); },
       kind::kAnd, subvalue::kBool, 0, {"c", "d", "c"}, {}},
      {"or(c, 1)", [](ModelBuilder& b, const Vars& v, M&) { return b.node(op::kOr, {v.c, b.integer(1)}); },
       kind::kOr, subvalue::kBool, 0, {"const 1", "c"}, {}},
      {"xor(c, 1, 1)", [](ModelBuilder& b, const Vars& v, M&) {
         return b.node(op::kXor, {v.c, b.integer(1), b.integer(1)});
       },
       kind::kXor, subvalue::kBool, 0, {"c"}, {}},
      {"xor(c, 1)", [](ModelBuilder& b, const Vars& v, M&) { return b.node(op::kXor, {v.c, b.integer(1)}); },
       kind::kXor, subvalue::kBool, 1, {"c"}, {}},
  });
}

TEST(LinearFoldingTest, ScalarProductsBecomeWeightedSums) {
  using M = std::map<std::uint32_t, std::string>;
  expectFolds({
      {"two constant arrays", [](ModelBuilder& b, const Vars&, M&) {
         return b.node(op::kScalar, {b.intArray({1, 2}), b.intArray({3, 4})});
       },
       kind::kSum, subvalue::kInt, 11, {}, {}},
      {"constant weights", [](ModelBuilder& b, const Vars& v, M&) {
         return b.node(op::kScalar, {b.intArray({2, 3}), b.node(op::kArray, {v.x, v.y})});
       },
       kind::kScalarSum, subvalue::kInt, 0, {"x", "y"}, {2, 3}},
      {"weights second", [](ModelBuilder& b, const Vars& v, M&) {
         return b.node(op::kScalar, {b.node(op::kArray, {v.f, v.g}), b.doubleArray({0.5, 1.5})});
       },
       kind::kScalarSum, subvalue::kFloat, 0, {"f", "g"}, {0.5, 1.5}},
      {"no constant side", [](ModelBuilder& b, const Vars& v, M&) {
         return b.node(op::kScalar, {b.node(op::kArray, {v.x, v.y}), b.node(op::kArray, {v.y, v.z})});
       },
       kind::kSum, subvalue::kInt, 0, {"product", "product"}, {}},
  });
}

// Integer folding saturates to the infinities instead of wrapping around.
TEST(LinearFoldingTest, IntegerFoldingSaturates) {
  using M = std::map<std::uint32_t, std::string>;
  expectFolds({
      // The model adds in its own order, where x may bring the total back:
      // a fold that would leave the finite integers keeps the constant an
      // operand, and so does a constant no double holds (kMax - 1).
      {"a sum past the largest integer",
       [](ModelBuilder& b, const Vars& v, M&) { return b.node(op::kSum, {v.x, b.integer(kMax - 1), b.integer(5)}); },
       kind::kSum, subvalue::kInt, 0, {"x", "const 5", "const 9223372036854775808.000000"}, {}},
      {"a sum below the smallest integer",
       [](ModelBuilder& b, const Vars& v, M&) {
         return b.node(op::kSub, {b.node(op::kSub, {v.x, b.integer(kMax - 1)}), b.integer(kMax - 1)});
       },
       kind::kScalarSum, subvalue::kInt, 0, {"x", "const 9223372036854775808.000000", "const -9223372036854775808"},
       {1, -1, 1}},
      {"a product past the largest integer",
       [](ModelBuilder& b, const Vars& v, M&) {
         return b.node(op::kProd, {v.x, b.integer(std::int64_t{1} << 62), b.integer(4)});
       },
       kind::kProduct, subvalue::kInt, kInf, {"x"}, {}},
      // An infinite weight would make 0 * x undefined where the product is
      // 0: the product stays a term of its own.
      {"a weight past the largest integer",
       [](ModelBuilder& b, const Vars& v, M&) {
         return b.node(op::kSum, {b.node(op::kProd, {b.integer(std::int64_t{1} << 62), b.integer(-4), v.x})});
       },
       kind::kSum, subvalue::kInt, 0, {"product"}, {}},
      {"a dot product past the largest integer", [](ModelBuilder& b, const Vars&, M&) {
         return b.node(op::kScalar, {b.intArray({kMax / 2, 3}), b.intArray({3, kMax})});
       },
       kind::kSum, subvalue::kInt, kInf, {}, {}},
  });
}

}  // namespace
}  // namespace vorlan
