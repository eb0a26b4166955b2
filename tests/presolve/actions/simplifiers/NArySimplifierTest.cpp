#include "presolve/actions/simplifiers/NArySimplifier.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace nary_simplifier_test {

using rewrite_test::Builder;
using rewrite_test::describe;
using rewrite_test::evaluate;
using rewrite_test::kInf;
using rewrite_test::kNaN;
using namespace kind;
constexpr SubValueType kB = subvalue::kBool;
constexpr SubValueType kI = subvalue::kInt;
constexpr SubValueType kF = subvalue::kFloat;

struct Case {
  const char* name;
  std::function<PNode(Builder&)> build;
  const char* expected;
  // Further checks on the rewritten node, when any.
  std::function<void(PNode)> check;
};

TEST(NArySimplifierTest, RewritesEachOperatorIntoItsNormalForm) {
  const Case cases[] = {
      {"a neutral operand goes",
       [](Builder& b) { return b.op(kAnd, kB, {b.boolean("x"), b.constant(1), b.boolean("y")}); }, "and(x, y)", {}},
      {"an absorbing operand decides",
       [](Builder& b) { return b.op(kAnd, kB, {b.boolean("x"), b.constant(0), b.boolean("y")}); }, "0", {}},
      {"an absorbing operand keeps the operands that may fail",
       [](Builder& b) {
         const PNode x = b.boolean("x");
         x.setFailable(true);
         return b.op(kAnd, kB, {x, b.constant(0), b.boolean("y")});
       },
       "and(0, x)",
       [](PNode v) {
         EXPECT_EQ(v.lower(), 0);
         EXPECT_EQ(v.upper(), 0);
       }},
      {"an operand required true is not folded away",
       [](Builder& b) {
         const PNode required = b.op(kLeq, kB, {b.integer("x", 0, 3), b.integer("y", 0, 3)});
         required.setBounds({1, 1});
         return b.op(kAnd, kB, {required, b.boolean("z")});
       },
       "and(leq(x, y), z)", {}},
      {"an operand required true does not decide an or",
       [](Builder& b) {
         const PNode required = b.op(kLeq, kB, {b.integer("x", 0, 3), b.integer("y", 0, 3)});
         required.setBounds({1, 1});
         return b.op(kOr, kB, {required, b.boolean("z")});
       },
       "or(leq(x, y), z)", {}},
      {"a single-parent and melts into its parent",
       [](Builder& b) {
         const PNode a = b.boolean("a");
         const PNode inner = b.op(kAnd, kB, {b.boolean("b"), b.boolean("c")});
         return b.op(kAnd, kB, {a, inner, b.boolean("d")});
       },
       "and(a, b, c, d)", {}},
      {"a shared and stays an operand",
       [](Builder& b) {
         const PNode a = b.boolean("a");
         const PNode inner = b.op(kAnd, kB, {b.boolean("b"), b.boolean("c")});
         b.op(kNot, kB, {inner});
         return b.op(kAnd, kB, {a, inner, b.boolean("d")});
       },
       "and(a, and(b, c), d)", {}},
      {"a repeated operand stands at its last place",
       [](Builder& b) {
         const PNode a = b.boolean("a");
         return b.op(kOr, kB, {a, b.boolean("b"), a});
       },
       "or(b, a)", {}},
      {"De Morgan",
       [](Builder& b) {
         const PNode na = b.op(kNot, kB, {b.boolean("a")});
         const PNode nb = b.op(kNot, kB, {b.boolean("b")});
         return b.op(kAnd, kB, {na, nb});
       },
       "not(or(a, b))", {}},
      {"one negation is not enough for De Morgan",
       [](Builder& b) {
         const PNode na = b.op(kNot, kB, {b.boolean("a")});
         return b.op(kAnd, kB, {na, b.boolean("b")});
       },
       "and(not(a), b)", {}},
      {"a merged term takes the place of its last occurrence",
       [](Builder& b) {
         const PNode x = b.integer("x", 0, 5);
         const PNode y = b.integer("y", 0, 5);
         const PNode twice = b.op(kProduct, kI, {b.constant(2), y});
         return b.op(kSum, kI, {b.constant(3), x, twice, x});
       },
       "scalar_sum[3](2*y, 2*x)", {}},
      {"a negation in a sum is one minus its operand",
       [](Builder& b) {
         const PNode x = b.integer("x", 0, 5);
         return b.op(kSum, kI, {x, b.op(kNot, kB, {b.boolean("b")})});
       },
       "scalar_sum[1](1*x, -1*b)", {}},
      {"a sum of constants is a constant",
       [](Builder& b) { return b.op(kSum, kI, {b.constant(2), b.constant(3)}); }, "5", {}},
      {"opposite terms cancel",
       [](Builder& b) {
         const PNode x = b.integer("x", 0, 5);
         return b.op(kSum, kI, {x, b.op(kProduct, kI, {b.constant(-1), x})});
       },
       "0", {}},
      {"nested maxima fold their constants",
       [](Builder& b) {
         const PNode x = b.integer("x", -kInf, kInf);
         const PNode y = b.integer("y", -kInf, kInf);
         const PNode inner = b.op(kMax, kI, {y, b.constant(7)});
         return b.op(kMax, kI, {x, b.constant(5), inner});
       },
       "max[7](y, x)", {}},
      {"a negated operand makes a scalar minimum",
       [](Builder& b) {
         const PNode x = b.integer("x", 0, 5);
         const PNode y = b.integer("y", 0, 5);
         return b.op(kMin, kI, {b.op(kProduct, kI, {b.constant(-1), x}), y});
       },
       "scalar_min[inf](1*y, -1*x)", {}},
      {"a term that never reaches the maximum goes",
       [](Builder& b) {
         const PNode x = b.integer("x", 0, 3);
         const PNode y = b.integer("y", 5, 9);
         return b.op(kMax, kI, {x, y});
       },
       "max[-inf](y)", {}},
      {"a product folds its fixed factors",
       [](Builder& b) { return b.op(kProduct, kI, {b.constant(2), b.integer("x", 0, 5), b.constant(3)}); },
       "product[6](x)", {}},
      {"a zero factor decides a bounded product",
       [](Builder& b) { return b.op(kProduct, kI, {b.constant(0), b.integer("x", 0, 5)}); }, "0", {}},
      {"a square stays",
       [](Builder& b) {
         const PNode x = b.integer("x", 0, 5);
         return b.op(kProduct, kI, {x, x});
       },
       "product[1](x, x)", {}},
      {"a NaN constant leaves a maximum alone",
       [](Builder& b) { return b.op(kMax, kI, {b.integer("x", 0, 5), b.integer("y", 0, 5)}, kNaN, {}); },
       "max[nan](x, y)", {}},
      {"an infinite constant leaves a sum alone",
       [](Builder& b) { return b.op(kSum, kI, {b.integer("x", 0, 5), b.constant(2)}, kInf, {}); },
       "sum[inf](x, 2)", {}},
      {"a division by a power of two is a scaled term",
       [](Builder& b) { return b.op(kSum, kF, {b.op(kDoubleDivide, kF, {b.integer("x", 0, 5), b.constant(4)})}); },
       "scalar_sum[0](0.25*x)", {}},
      {"a division by three stays a division",
       [](Builder& b) {
         return b.op(kSum, kF, {b.constant(1), b.op(kDoubleDivide, kF, {b.integer("x", 0, 5), b.constant(3)})});
       },
       "sum[1](double_divide(x, 3))", {}},
      {"a choice between k and 0 is k times its condition",
       [](Builder& b) {
         const PNode x = b.integer("x", 0, 5);
         return b.op(kSum, kI, {x, b.op(kIf, kI, {b.boolean("c"), b.constant(4), b.constant(0)})});
       },
       "scalar_sum[0](1*x, 4*c)", {}},
      {"a single-parent hull melts into its parent, operands by descending index",
       [](Builder& b) {
         const auto interval = [&](const char* name) {
           const PNode n = b.dag.addNode(kInterval, kI);
           n.setFailable(false);
           return b.named(n, name);
         };
         const PNode x = interval("x");
         const PNode y = interval("y");
         const PNode z = interval("z");
         return b.op(kHull, kI, {b.op(kHull, kI, {x, y}), z, x});
       },
       "hull(z, y, x)", {}},
      {"a folded product far outside the bounds keeps the node inconsistent",
       [](Builder& b) {
         const PNode v = b.op(kProduct, kI, {b.constant(2), b.constant(3)});
         v.setBounds({0, 5});
         return v;
       },
       "6", [](PNode v) { EXPECT_TRUE(v.isInconsistent()); }},
      {"a folded maximum far outside the bounds keeps the node inconsistent",
       [](Builder& b) {
         const PNode v = b.op(kMax, kI, {b.constant(3), b.constant(9)});
         v.setBounds({0, 5});
         return v;
       },
       "9", [](PNode v) { EXPECT_TRUE(v.isInconsistent()); }},
      {"a folded product one rounding away from the bounds is moved onto them",
       [](Builder& b) {
         const PNode v = b.op(kProduct, kF, {b.constant(0.1), b.constant(3)});
         v.setBounds({0.30000000000000004, 1});
         return v;
       },
       "0.30000000000000004", [](PNode v) { EXPECT_FALSE(v.isInconsistent()); }},
  };
  for (const Case& c : cases) {
    PDag dag;
    Builder b(dag);
    const PNode root = c.build(b);
    NArySimplifier action(dag);
    action.run();
    const PNode v = dag.node(root.index);
    EXPECT_EQ(describe(v, b.names), c.expected) << c.name;
    if (c.check) c.check(v);
    dag.checkInvariants();
  }
}

// A division by a fixed d is folded into a coefficient only when 1/d is
// exact: the sum then takes every value the division took, to the bit.
TEST(NArySimplifierTest, ADivisionKeepsItsExactValueInASum) {
  const double divisors[] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 0.5, 0.25, -2, -3, 1024, 0.1};
  for (const double d : divisors) {
    PDag dag;
    Builder b(dag);
    const PNode x = b.integer("x", -10, 10);
    const PNode root = b.op(kSum, kF, {b.op(kDoubleDivide, kF, {x, b.constant(d)})});
    NArySimplifier(dag).run();
    const std::string term = describe(dag.node(root.index), b.names);
    for (double v = -10; v <= 10; ++v) {
      EXPECT_EQ(evaluate(dag.node(root.index), {v}), v / d) << "x = " << v << ", d = " << d << ": " << term;
    }
  }
}

// The exact sum of doubles (MPFR at 2048 bits holds every sum below, whose
// parts lie between 2^-80 and 2^60), rounded once to nearest.
double exactSum(const std::vector<double>& parts) {
  mpfr_t sum;
  mpfr_init2(sum, 2048);
  mpfr_set_zero(sum, 1);
  for (const double p : parts) mpfr_add_d(sum, sum, p, MPFR_RNDN);
  const double nearest = mpfr_get_d(sum, MPFR_RNDN);
  mpfr_clear(sum);
  return nearest;
}

// The constant a sum folds from its fixed terms is their exact sum, rounded
// once: the model sums a row compensated, so the order the fold meets the
// terms in must not move it. The LP row -634751454439.86072 x0 +
// 952127181659.79102 x1 + 317375727219.93036 x2 + 634751454439.86072 y0 = 0
// at x = (-2, -1, -1) folds to 2^-14, and y0 ~ -9.6e-17 meets the window of
// 2e-6; folded at nearest from the last term it read 0, which no y0 of the
// window's box met, and the mixed-integer engine answered INCONSISTENT.
TEST(NArySimplifierTest, AFoldOfFixedTermsIsTheirExactSumRoundedOnce) {
  const struct {
    const char* name;
    double start;
    std::vector<double> coefficients;
    std::vector<double> values;  // of the fixed integers, one per coefficient
    double expected;
  } cases[] = {
      {"terms near 1e12 that cancel to 2^-14", 0, {-634751454439.86072, 952127181659.79102, 317375727219.93036},
       {-2, -1, -1}, 0x1p-14},
      {"a unit between two opposite 1e16", 1e16, {1, -1e16}, {1, 1}, 1},
      {"tenths whose plain sum rounds up", 0.1, {0.2, 0.3}, {1, 1}, 0.6},
      {"the sum's own constant joins the exact fold", 1269502908879.7214, {952127181659.79102, 317375727219.93036},
       {-1, -1}, 0x1p-14},
  };
  for (const auto& c : cases) {
    PDag dag;
    Builder b(dag);
    std::vector<PNode> operands;
    std::vector<double> coefficients = c.coefficients;
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      operands.push_back(b.integer("x" + std::to_string(i), c.values[i], c.values[i]));
    }
    operands.push_back(b.decision("y", kFloat, -0.25, 1.875));
    coefficients.push_back(634751454439.86072);
    const PNode root = b.op(kScalarSum, kF, operands, c.start, coefficients);
    NArySimplifier(dag).run();
    const PNode v = dag.node(root.index);
    ASSERT_EQ(v.type(), kScalarSum) << c.name << ": " << describe(v, b.names);
    ASSERT_EQ(v.operandCount(), 1U) << c.name << ": " << describe(v, b.names);
    EXPECT_EQ(v.value(), c.expected) << c.name << ": " << describe(v, b.names);
    dag.checkInvariants();
  }
}

// Random rows of fixed terms at magnitudes from 1e-6 to 1e17 that cancel in
// part, with one free term: the folded constant is within one unit in the
// last place of the exact sum of the constant and the products (each exact:
// the fixed values are powers of two), whatever the order of the terms.
TEST(NArySimplifierTest, OracleAFoldIsWithinOneUnitOfTheExactSum) {
  std::mt19937 rng(20270104);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> exponent(-6, 16);
  std::uniform_int_distribution<int> count(2, 7);
  std::uniform_int_distribution<int> valueIndex(0, 6);
  const double values[] = {-4, -2, -1, 0, 1, 2, 4};
  int cancelling = 0;
  for (int instance = 0; instance < 3000; ++instance) {
    PDag dag;
    Builder b(dag);
    const double start =
        std::uniform_int_distribution<int>(0, 2)(rng) == 0 ? 0.0 : mantissa(rng) * std::pow(10.0, exponent(rng));
    std::vector<std::pair<double, double>> terms;  // (coefficient, fixed value)
    const int n = count(rng);
    for (int i = 0; i < n; ++i) {
      double coefficient = mantissa(rng) * std::pow(10.0, exponent(rng));
      // Half the terms repeat an earlier one's magnitude with the other
      // sign, so that the large parts cancel and the small ones remain.
      if (i > 0 && rng() % 2 == 0) {
        coefficient = -terms[rng() % terms.size()].first * (1 + 1e-13 * static_cast<double>(rng() % 7));
      }
      terms.emplace_back(coefficient, values[valueIndex(rng)]);
    }
    std::shuffle(terms.begin(), terms.end(), rng);
    std::vector<PNode> operands;
    std::vector<double> coefficients;
    std::vector<double> parts = {start};
    for (const auto& [coefficient, x] : terms) {
      operands.push_back(b.integer("x" + std::to_string(operands.size()), x, x));
      coefficients.push_back(coefficient);
      parts.push_back(coefficient * x);
    }
    operands.push_back(b.decision("y", kFloat, -1, 1));
    coefficients.push_back(3.5);
    const PNode root = b.op(kScalarSum, kF, operands, start, coefficients);
    const std::string before = describe(dag.node(root.index), b.names);
    NArySimplifier(dag).run();
    const PNode v = dag.node(root.index);
    const double exact = exactSum(parts);
    double plain = 0;
    for (const double p : parts) plain += p;
    if (plain != exact) ++cancelling;
    ASSERT_EQ(v.operandCount(), 1U) << "instance " << instance << ": " << before << " -> " << describe(v, b.names);
    const double unit = std::max(std::nextafter(std::fabs(exact), kInf) - std::fabs(exact), 0x1p-1074);
    ASSERT_LE(std::fabs(v.value() - exact), unit)
        << "instance " << instance << ": " << before << " -> " << describe(v, b.names) << ", exact sum "
        << rewrite_test::numberText(exact);
    dag.checkInvariants();
  }
  // The draws reach sums whose plain fold drifts.
  EXPECT_GT(cancelling, 300);
}

// The value of a node of the kinds below as the model computes it: an
// integral node holds its infinities as +-inf and saturates there, and a
// double node reads them as the numbers +-2^63.
double modelValue(PNode n, double x) {
  const bool integral = n.subValueType() != subvalue::kFloat;
  const auto operand = [&](std::uint32_t i) {
    const double v = modelValue(n.operand(i), x);
    const bool integralOperand = n.operand(i).subValueType() != subvalue::kFloat;
    return integral || !integralOperand ? v : std::clamp(v, -0x1p63, 0x1p63);
  };
  const auto saturated = [integral](double v) {
    if (!integral || std::fabs(v) < 0x1p63) return v;
    return v < 0 ? -kInf : kInf;
  };
  const auto weight = [&](std::uint32_t i) {
    return n.coefficientCount() == n.operandCount() ? n.coefficient(i) : 1.0;
  };
  switch (n.type()) {
    case kInteger: return x;
    case kConstant: return n.value();
    case kIf: return operand(0) != 0 ? operand(1) : operand(2);
    case kProduct: {
      double p = n.value();
      for (std::uint32_t i = 0; i < n.operandCount(); ++i) p = saturated(p * operand(i));
      return p;
    }
    case kSum:
    case kScalarSum: {
      double s = n.value();
      for (std::uint32_t i = 0; i < n.operandCount(); ++i) s = saturated(s + weight(i) * operand(i));
      return s;
    }
    case kMin:
    case kScalarMin:
    case kMax:
    case kScalarMax: {
      const bool max = n.type() == kMax || n.type() == kScalarMax;
      double m = n.value();
      for (std::uint32_t i = 0; i < n.operandCount(); ++i) {
        const double t = weight(i) * operand(i);
        m = max ? std::max(m, t) : std::min(m, t);
      }
      return m;
    }
    default: return kNaN;
  }
}

// A double operator reads an integer infinity as the number +-2^63: a
// term at an integer infinity reaches a double extremum there, and a fixed
// factor at one scales a term by 2^63.
TEST(NArySimplifierTest, ADoubleOperatorReadsAnIntegerInfinityAsTwoTo63) {
  constexpr double kTwoTo63 = 0x1p63;
  const struct {
    const char* name;
    std::function<PNode(Builder&)> build;
    double value;  // at x = 1
  } cases[] = {
      {"min(1e300, intinf)",
       [](Builder& b) {
         return b.op(kMin, kF, {b.constant(1e300), b.dag.addIntConstant(INT64_MAX)});
       },
       kTwoTo63},
      {"max(-1e300, -intinf)",
       [](Builder& b) {
         return b.op(kMax, kF, {b.constant(-1e300), b.dag.addIntConstant(-INT64_MAX)});
       },
       -kTwoTo63},
      {"scalar_min(1e300, 2 * intinf)",
       [](Builder& b) {
         return b.op(kScalarMin, kF, {b.constant(1e300), b.dag.addIntConstant(INT64_MAX)}, kInf, {1, 2});
       },
       2 * kTwoTo63},
      {"min(1e300, if(x, intinf, x))",
       [](Builder& b) {
         const PNode x = b.integer("x", 0, 1);
         return b.op(kMin, kF, {b.constant(1e300), b.op(kIf, kI, {x, b.dag.addIntConstant(INT64_MAX), x})});
       },
       kTwoTo63},
      {"0.5 + (-1e-7 * intinf * x)",
       [](Builder& b) {
         const PNode x = b.integer("x", 0, 2);
         const PNode p = b.op(kProduct, kF, {b.dag.addIntConstant(INT64_MAX), x}, -1e-7, {});
         return b.op(kSum, kF, {p}, 0.5, {});
       },
       0.5 + -1e-7 * kTwoTo63},
      {"max(-1e300, -1e-7 * intinf * x)",
       [](Builder& b) {
         const PNode x = b.integer("x", 0, 2);
         const PNode p = b.op(kProduct, kF, {b.dag.addIntConstant(INT64_MAX), x}, -1e-7, {});
         return b.op(kMax, kF, {b.constant(-1e300), p});
       },
       -1e-7 * kTwoTo63},
  };
  for (const auto& c : cases) {
    PDag dag;
    Builder b(dag);
    const PNode root = c.build(b);
    ASSERT_EQ(modelValue(dag.node(root.index), 1), c.value)
        << c.name << ": " << describe(dag.node(root.index), b.names);
    NArySimplifier(dag).run();
    const PNode v = dag.node(root.index);
    const std::string term = describe(v, b.names);
    EXPECT_FALSE(v.isInconsistent()) << c.name << " became " << term;
    EXPECT_TRUE(v.getBounds().contains(c.value)) << c.name << " became " << term;
    EXPECT_EQ(modelValue(v, 1), c.value) << c.name << " became " << term;
    dag.checkInvariants();
  }
}

// sum(x, f, y) compared with 0.625, f a term fixed at a value past 1 (the
// model's fixed abs(3.5), a decision of one value): the graph reads ==, <=
// and >= within 2e-6 max(1, s, |a|, |b|), s the sum's folded constant, and
// before the fold that constant is 0. Folded into it, f would widen the
// window to 2e-6 |f|, which the model, reading only the constants written
// in a sum, does not apply: the fixed abs(3.5) of sum(x, abs(3.5), iif(b,
// x, n)) >= 1.625 once read 7e-6 where the model reads 3.25e-6. At y = -f
// the sum is x, and every comparison, in every spelling and on either
// side, reads the same truth before and after the pass at each x across
// the window; a term of magnitude 1 at most, and a comparison already
// reading a sum's constant of 4, keep their form (the sum then folds a
// term within 4 only).
TEST(NArySimplifierTest, AFoldedConstantKeepsTheWindowOfTheComparisonsAboveItsSum) {
  struct Fixed {
    const char* text;
    double value;
    std::function<PNode(Builder&)> term;
  };
  const Fixed fixedTerms[] = {
      {"abs(3.5)", 3.5,
       [](Builder& b) {
         const PNode a = b.op(kAbs, kF, {b.constant(3.5)});
         a.setBounds({3.5, 3.5});
         return a;
       }},
      {"a float fixed at -6.25", -6.25, [](Builder& b) { return b.decision("f", kFloat, -6.25, -6.25); }},
      {"an integer fixed at 4", 4, [](Builder& b) { return b.integer("f", 4, 4); }},
      {"abs(0.75)", 0.75,
       [](Builder& b) {
         const PNode a = b.op(kAbs, kF, {b.constant(0.75)});
         a.setBounds({0.75, 0.75});
         return a;
       }},
  };
  const NodeKind comparisons[] = {kDoubleGeq, kDoubleLeq, kDoubleEq, kDoubleGt, kDoubleLt, kDoubleNeq};
  int rewritten = 0;
  for (const Fixed& f : fixedTerms) {
    for (const NodeKind comparison : comparisons) {
      for (const bool sumFirst : {true, false}) {
        for (const bool wideOther : {false, true}) {
          PDag dag;
          Builder b(dag);
          const PNode x = b.decision("x", kFloat, -8, 8);
          const PNode y = b.decision("y", kFloat, -8, 8);
          const PNode sum = b.op(kSum, kF, {x, f.term(b), y});
          // The other side: 0.625, or sum(4, z) at z = -3.375.
          const PNode other = wideOther ? b.op(kSum, kF, {b.decision("z", kFloat, -8, 8)}, 4, {}) : b.constant(0.625);
          const PNode test = b.op(comparison, kB, sumFirst ? std::vector<PNode>{sum, other} : std::vector<PNode>{other, sum});
          const PNode root = b.op(kIf, kF, {test, x, y});
          const std::unique_ptr<PDag> before = dag.clone();
          const std::string was = describe(dag.node(root.index), b.names);
          NArySimplifier(dag).run();
          dag.checkInvariants();
          const std::string is = describe(dag.node(root.index), b.names);
          SCOPED_TRACE(std::string(f.text) + ": " + was + " became " + is);
          // The fold takes place, but where the other side of ==, <= or >=
          // reads 4 and f would take the window to 6.25: no rewrite of the
          // comparison keeps that window, and the sum is left as it is.
          const bool widenable = comparison == kDoubleGeq || comparison == kDoubleLeq || comparison == kDoubleEq;
          const bool kept = widenable && wideOther && std::fabs(f.value) > 4;
          EXPECT_EQ(dag.node(sum.index).operandCount(), kept ? 3u : 2u);
          if (is.find("not(") != std::string::npos) ++rewritten;
          const bool plain = !widenable || std::fabs(f.value) <= 1 || wideOther;
          if (plain) {
            EXPECT_EQ(dag.node(test.index).type(), comparison);
          }
          std::vector<double> point(b.names.size(), 0.0);
          const std::size_t xs = 0, ys = 1;
          point[ys] = -f.value;
          for (std::size_t d = 2; d < b.names.size(); ++d) point[d] = b.names[d] == "z" ? -3.375 : f.value;
          for (int k = -40; k <= 40; ++k) {
            point[xs] = 0.625 + k * 2.5e-7;
            EXPECT_EQ(evaluate(before->node(test.index), point, nullptr, true),
                      evaluate(dag.node(test.index), point, nullptr, true))
                << "at x = " << rewrite_test::numberText(point[xs]);
          }
        }
      }
    }
  }
  // ==, <= and >= beside a plain side, for each term past 1 (3 x 3 x 2).
  EXPECT_EQ(rewritten, 18);
}

// sum[c](x, f, y) >= 0.625, f fixed, as a constraint the model requires
// true and as the choice of an iif. A constraint may read a wider window
// than the model's, a relaxation whose points the model's check still
// decides (an LP row folding a fixed column of 2.4e13 into its constant
// was read within 2e-6 otherwise, which the library's rows cannot meet),
// but never a narrower one (c = 3.5 cancelled by f = -3.5): then the sum
// is left as it is. The choice reads the same window before and after.
TEST(NArySimplifierTest, AFoldUnderAConstraintMayWidenItsWindowButNeverNarrowIt) {
  struct Case {
    const char* name;
    double c;  // the sum's constant as written
    double f;  // the fixed term
    bool constraint;
    bool folded;
    bool negated;  // rewritten as the negation of its complement
  };
  const Case cases[] = {
      {"a constraint of a plain sum folding 3.5", 0, 3.5, true, true, false},
      {"a choice over a plain sum folding 3.5", 0, 3.5, false, true, true},
      {"a constraint of sum[3.5] folding 2", 3.5, 2, true, true, false},
      {"a choice over sum[3.5] folding 2", 3.5, 2, false, false, false},
      {"a constraint of sum[3.5] folding -3.5", 3.5, -3.5, true, false, false},
      {"a choice over sum[3.5] folding -3.5", 3.5, -3.5, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PDag dag;
    Builder b(dag);
    const PNode x = b.decision("x", kFloat, -16, 16);
    const PNode y = b.decision("y", kFloat, -16, 16);
    const PNode f = b.decision("f", kFloat, c.f, c.f);
    const PNode sum = b.op(kSum, kF, {x, f, y}, c.c, {});
    const PNode test = b.op(kDoubleGeq, kB, {sum, b.constant(0.625)});
    if (c.constraint) {
      test.setBounds({1, 1});
      dag.addConstraint(test);
    } else {
      b.op(kIf, kF, {test, x, y});
    }
    const std::unique_ptr<PDag> before = dag.clone();
    NArySimplifier(dag).run();
    dag.checkInvariants();
    EXPECT_EQ(dag.node(sum.index).operandCount(), c.folded ? 2u : 3u) << describe(dag.node(test.index), b.names);
    EXPECT_EQ(dag.node(test.index).type(), c.negated ? kNot : kDoubleGeq);
    // At y = -(c + f) the sum is x; across the window of either reading.
    std::vector<double> point = {0, -(c.c + c.f), c.f};
    for (int k = -60; k <= 60; ++k) {
      point[0] = 0.625 + k * 2.5e-7;
      const double was = evaluate(before->node(test.index), point, nullptr, true);
      const double is = evaluate(dag.node(test.index), point, nullptr, true);
      if (c.constraint) {
        EXPECT_GE(is, was) << "at x = " << rewrite_test::numberText(point[0]);
      } else {
        EXPECT_EQ(is, was) << "at x = " << rewrite_test::numberText(point[0]);
      }
    }
  }
}

TEST(NArySimplifierTest, IsNamedNarySimplifier) {
  PDag dag;
  EXPECT_EQ(NArySimplifier(dag).name(), "NarySimplifier");
}

// --- Oracle: random graphs over a few small decisions; every node present
// before the run has the same value after it at every point. ---

struct RandomGraph {
  PDag dag;
  Builder builder{dag};
  std::vector<PNode> pool;      // every node, leaves first
  std::vector<PNode> booleans;  // the 0/1 nodes of the pool
};

PNode pick(std::mt19937& rng, const std::vector<PNode>& from) {
  return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
}

int uniform(std::mt19937& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

void addRandomNode(RandomGraph& g, std::mt19937& rng) {
  Builder& b = g.builder;
  const auto operands = [&](int lo, int hi, const std::vector<PNode>& from) {
    std::vector<PNode> out;
    const int n = uniform(rng, lo, hi);
    for (int i = 0; i < n; ++i) out.push_back(pick(rng, from));
    return out;
  };
  const auto subOf = [](const std::vector<PNode>& xs) {
    bool real = false;
    for (const PNode x : xs) real = real || x.subValueType() == subvalue::kFloat;
    return real ? kF : kI;
  };
  const auto constantNear = [&] { return b.constant(uniform(rng, -2, 3)); };
  PNode n;
  switch (uniform(rng, 0, 10)) {
    case 0:
    case 1: n = b.op(uniform(rng, 0, 1) ? kAnd : kOr, kB, operands(1, 4, g.booleans)); break;
    case 2: n = b.op(kNot, kB, {pick(rng, g.booleans)}); break;
    case 3: {
      std::vector<PNode> xs = operands(1, 4, g.pool);
      if (uniform(rng, 0, 2) == 0) xs.push_back(constantNear());
      n = b.op(kSum, subOf(xs), xs, uniform(rng, -1, 1), {});
      break;
    }
    case 4: {
      std::vector<PNode> xs = operands(1, 3, g.pool);
      std::vector<double> cs;
      for (std::size_t i = 0; i < xs.size(); ++i) cs.push_back(uniform(rng, -2, 2));
      n = b.op(kScalarSum, subOf(xs), xs, uniform(rng, -1, 1), cs);
      break;
    }
    case 5: {
      std::vector<PNode> xs = operands(1, 3, g.pool);
      if (uniform(rng, 0, 1) == 0) xs.push_back(constantNear());
      n = b.op(kProduct, subOf(xs), xs, uniform(rng, 0, 1) ? 1 : -2, {});
      break;
    }
    case 6:
    case 7: {
      const bool max = uniform(rng, 0, 1) == 1;
      std::vector<PNode> xs = operands(1, 3, g.pool);
      if (uniform(rng, 0, 1) == 0) xs.push_back(constantNear());
      if (uniform(rng, 0, 1) == 0) {
        n = b.op(max ? kMax : kMin, subOf(xs), xs);
      } else {
        std::vector<double> cs;
        for (std::size_t i = 0; i < xs.size(); ++i) cs.push_back(uniform(rng, -2, 2));
        n = b.op(max ? kScalarMax : kScalarMin, subOf(xs), xs, max ? -kInf : kInf, cs);
      }
      break;
    }
    case 8: {
      const PNode k = uniform(rng, 0, 3) == 0 ? pick(rng, g.pool) : constantNear();
      const PNode zero = uniform(rng, 0, 3) == 0 ? pick(rng, g.pool) : b.constant(0);
      const std::vector<PNode> xs = {k, zero};
      n = b.op(kIf, subOf(xs), {pick(rng, g.booleans), k, zero});
      break;
    }
    case 9: {
      const double divisors[] = {1, 2, 3, 4, -2, 0.5};
      n = b.op(kDoubleDivide, kF, {pick(rng, g.pool), b.constant(divisors[uniform(rng, 0, 5)])});
      break;
    }
    default: {
      // A parent that shares one node of the pool.
      const PNode x = pick(rng, g.pool);
      n = b.op(kAbs, subOf({x}), {x});
      break;
    }
  }
  g.pool.push_back(n);
  // The logical operators take integral operands only.
  if (n.lower() >= 0 && n.upper() <= 1 && n.subValueType() != subvalue::kFloat) g.booleans.push_back(n);
}

std::unique_ptr<RandomGraph> randomGraph(std::mt19937& rng) {
  auto g = std::make_unique<RandomGraph>();
  const int nbLeaves = uniform(rng, 2, 4);
  for (int i = 0; i < nbLeaves; ++i) {
    const std::string name(1, static_cast<char>('a' + i));
    PNode leaf;
    if (i == 0 || uniform(rng, 0, 1) == 0) {
      leaf = g->builder.boolean(name);
    } else {
      const int lo = uniform(rng, -2, 1);
      leaf = g->builder.integer(name, lo, lo + uniform(rng, 0, 3));
    }
    g->pool.push_back(leaf);
    if (leaf.lower() >= 0 && leaf.upper() <= 1) g->booleans.push_back(leaf);
  }
  const int nbNodes = uniform(rng, 2, 7);
  for (int i = 0; i < nbNodes; ++i) addRandomNode(*g, rng);
  return g;
}

// Integral values agree exactly; float values up to the rounding that
// adding the folded constants in another order brings (divisions by
// constants are checked exactly on their own below).
bool sameValue(double a, double b, bool real) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  if (!real || std::isinf(a) || std::isinf(b)) return a == b;
  return std::fabs(a - b) <= 1e-12 * std::max(1.0, std::fabs(a));
}

TEST(NArySimplifierTest, OracleEveryNodeKeepsItsValueAtEveryPoint) {
  std::mt19937 rng(20261218);
  int rewritten = 0;
  for (int instance = 0; instance < 400; ++instance) {
    std::unique_ptr<RandomGraph> g = randomGraph(rng);
    PDag& dag = g->dag;
    const std::unique_ptr<PDag> before = dag.clone();
    const std::uint32_t count = dag.nodeCount();
    std::vector<std::string> terms;
    for (std::uint32_t i = 0; i < count; ++i) terms.push_back(describe(dag.node(i), g->builder.names));
    NArySimplifier action(dag);
    action.run();
    dag.checkInvariants();
    const auto points = rewrite_test::allPoints(dag, g->builder.names.size());
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::string after = describe(dag.node(i), g->builder.names);
      if (after != terms[i]) ++rewritten;
      for (const auto& point : points) {
        const double was = evaluate(before->node(i), point);
        const double is = evaluate(dag.node(i), point);
        if (!sameValue(was, is, before->node(i).subValueType() == subvalue::kFloat)) {
          std::string where;
          for (std::size_t d = 0; d < point.size(); ++d)
            where += g->builder.names[d] + "=" + rewrite_test::numberText(point[d]) + " ";
          ADD_FAILURE() << "instance " << instance << ", node #" << i << "\n  before: " << terms[i]
                        << "\n  after:  " << after << "\n  at " << where << ": " << was << " became " << is
                        << "\n" << rewrite_test::graphText(*before);
          return;
        }
      }
    }
  }
  // The instances exercise the rewrites, not only the traversal.
  EXPECT_GT(rewritten, 200);
}

}  // namespace nary_simplifier_test
}  // namespace vorlan
