#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "presolve/convert/ConvertTestSupport.h"
#include "model/ExactSum.h"
#include "model/OperatorCodes.h"

namespace vorlan {
namespace linear_folding_test {

using test::convertModel;
using test::describeOperands;
using test::nodeFor;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

std::string number(double v) {
  std::ostringstream out;
  out.precision(17);
  out << v;
  return out.str();
}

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

// A double sum of constants alone becomes a constant of the model's own
// value: the model takes each difference and quotient rounded once and
// each sum compensated in its operands' order, where a fold in the
// collection's order lost -3 / 2147483645 beside -2147483649 and read
// -3 / 2147483645 - (2147483649.0 - 2147483651) as 2, not
// 1.9999999986030161, and the close bounded an objective of it past its
// value. Random trees of sums, differences and quotients of constants near
// 2^20 to 2^52 beside small quotients (fixed seed; the tree is printed on
// failure) are folded to the value the model's rules give them (its
// operators' evaluation: a - b, a / b, ExactSum in order).
TEST(LinearFoldingTest, ASumOfConstantsAloneIsTheModelsValue) {
  struct Tree {
    std::uint32_t e;
    std::string text;
    double value;  // as the model evaluates it
  };
  std::mt19937_64 rng(727400);
  const double magnitudes[] = {1048576, 2147483648.0, 3037000500.0, 4294967296.0, 1099511627776.0,
                               4503599627370496.0};
  int checked = 0;
  for (int round = 0; round < 3000; ++round) {
    ModelBuilder t;
    const double m = magnitudes[rng() % std::size(magnitudes)];
    // A constant near +-m (a double or an integer), or a small quotient.
    const auto leaf = [&]() -> Tree {
      const int pick = static_cast<int>(rng() % 3);
      const std::int64_t offset = static_cast<std::int64_t>(rng() % 7) - 3;
      const double sign = rng() % 2 == 0 ? 1.0 : -1.0;
      if (pick == 0) {
        const double v = sign * (m + static_cast<double>(offset));
        return {t.real(v), number(v), v};
      }
      if (pick == 1) {
        const std::int64_t v = static_cast<std::int64_t>(sign * m) + offset;
        return {t.integer(v), std::to_string(v), static_cast<double>(v)};
      }
      const std::int64_t a = static_cast<std::int64_t>(rng() % 9) - 4;
      const std::int64_t k = static_cast<std::int64_t>(m) - 3 + static_cast<std::int64_t>(rng() % 5);
      return {t.node(op::kDiv, {t.integer(a), t.integer(k)}), std::to_string(a) + " / " + std::to_string(k),
              static_cast<double>(a) / static_cast<double>(k)};
    };
    std::function<Tree(int)> tree = [&](int depth) -> Tree {
      if (depth == 0) return leaf();
      const int pick = static_cast<int>(rng() % 3);
      if (pick == 0) return leaf();
      const Tree a = tree(depth - 1);
      const Tree b = tree(depth - 1);
      if (pick == 1) return {t.node(op::kSub, {a.e, b.e}), "(" + a.text + " - " + b.text + ")", a.value - b.value};
      const Tree c = tree(depth - 1);
      ExactSum sum;
      for (const double x : {a.value, b.value, c.value}) sum.add(x);
      return {t.node(op::kSum, {a.e, b.e, c.e}), "sum(" + a.text + ", " + b.text + ", " + c.text + ")",
              sum.value()};
    };
    Tree root = tree(3);
    if (t.model.op(root.e) == op::kDiv || t.model.op(root.e) == op::kConst) {
      const Tree other = leaf();
      root = {t.node(op::kSub, {root.e, other.e}), "(" + root.text + " - " + other.text + ")",
              root.value - other.value};
    }
    t.model.addObjective(t.intDecision(), ObjectiveDirection::Minimize);
    t.model.close();
    t.model.addConstraint(root.e);
    const double own = root.value;
    const std::unique_ptr<PDag> dag = convertModel(t.model);
    const PNode n = nodeFor(*dag, root.e);
    ASSERT_FALSE(n.isEmpty()) << root.text;
    // An integer difference inside is a node of its own, an operand here.
    if (n.type() != kind::kConstant) continue;
    EXPECT_EQ(n.value(), own) << "round " << round << ": " << root.text << " read " << number(n.value())
                              << ", the model's value " << number(own);
    ++checked;
  }
  EXPECT_GT(checked, 1000);
}

// A sum of terms and constants folds the constants exactly, rounded once,
// whatever order it meets them in: sum(f, -3 / k, -(m + 1.0) + (m + 3))
// keeps 2 - 3 / k beside f at every magnitude m.
TEST(LinearFoldingTest, TheConstantsOfASumFoldExactly) {
  const double magnitudes[] = {1048576, 2147483648.0, 3037000500.0, 4294967296.0, 1099511627776.0};
  for (const double m : magnitudes) {
    SCOPED_TRACE(number(m));
    ModelBuilder b;
    const Vars v(b);
    const std::int64_t k = static_cast<std::int64_t>(m) - 3;
    const std::uint32_t quotient = b.node(op::kDiv, {b.integer(-3), b.integer(k)});
    const std::uint32_t difference = b.node(op::kSub, {b.real(m + 1), b.integer(static_cast<std::int64_t>(m) + 3)});
    const std::uint32_t e = b.node(op::kSub, {b.node(op::kSum, {v.f, quotient}), difference});
    b.model.addObjective(v.x, ObjectiveDirection::Minimize);
    b.model.close();
    b.model.addConstraint(e);
    const std::unique_ptr<PDag> dag = convertModel(b.model);
    const PNode n = nodeFor(*dag, e);
    ASSERT_FALSE(n.isEmpty());
    // The quotient's weight is 1 / k, rounded, times -3: the fold's own
    // rounding of the term, which the exact sum then keeps whole.
    const double term = (1.0 / static_cast<double>(k)) * -3.0;
    EXPECT_EQ(n.value(), 2.0 + term) << "the constant of sum(f, " << number(term) << ", 2)";
  }
}

}  // namespace
}  // namespace vorlan
