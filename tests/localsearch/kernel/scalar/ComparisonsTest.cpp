/*
 * Checks the scale that widens the tolerance of a comparison node, and the integer comparisons on
 * doubles. The scale tests assemble a bare KernelDag through DagBuilder, since comparisonScale
 * needs only the kinds, children and constants of the model and no evaluated values. The other
 * tests call the helpers directly on doubles, with the weight on fractions, infinities, NaN and
 * the edges of the int64 range.
 */
#include "localsearch/kernel/scalar/Comparisons.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <random>
#include <vector>

#include "core/NumericHelpers.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace comparisons_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Appends nodes to a kernel model; children must exist already.
class DagBuilder {
 public:
  // The leading 0 lets the children of node i be read as the range from childStart[i] to
  // childStart[i + 1], for the first node too.
  DagBuilder() { dag_.childStart.push_back(0); }

  // Every parallel array grows by one entry per node, and the constant is stored as the bits of
  // the double. After two leaves and a sum over {x, x}, childStart is {0, 0, 0, 2}. The index
  // returned is the one later nodes use as a child.
  NodeIndex add(NodeKind k, std::uint8_t valueType, double extra, std::initializer_list<NodeIndex> children = {}) {
    dag_.kind.push_back(k);
    dag_.valueType.push_back(valueType);
    dag_.extra.push_back(std::bit_cast<std::uint64_t>(extra));
    dag_.children.insert(dag_.children.end(), children);
    dag_.childStart.push_back(static_cast<std::uint32_t>(dag_.children.size()));
    return dag_.nbNodes++;
  }
  const KernelDag& dag() const { return dag_; }

 private:
  KernelDag dag_;
};

constexpr std::uint8_t kBool = KernelDag::kBooleanType;
constexpr std::uint8_t kInt = KernelDag::kIntegerType;
constexpr std::uint8_t kFloat = KernelDag::kFloatType;

TEST(ComparisonsTest, ScaleIsTheLargestConstantTermOfTheOperands) {
  // Operands shared by every case.
  DagBuilder b;
  const NodeIndex x = b.add(kind::kInteger, kInt, 0);
  const NodeIndex y = b.add(kind::kFloat, kFloat, 0);
  const NodeIndex sumMinus500 = b.add(kind::kSum, kInt, -500, {x, x});
  const NodeIndex sumQuarter = b.add(kind::kSum, kFloat, 0.25, {y, x});
  const NodeIndex scalarSum7 = b.add(kind::kScalarSum, kFloat, -7, {y});
  const NodeIndex twenty = b.add(kind::kConstant, kInt, 20);
  const NodeIndex thousand = b.add(kind::kConstant, kFloat, -1000);
  const NodeIndex trueConstant = b.add(kind::kConstant, kBool, 1);
  const NodeIndex max300 = b.add(kind::kMax, kInt, 300, {x, x});
  const NodeIndex sum3000 = b.add(kind::kSum, kInt, 3000, {x, x});
  // The scale is the largest absolute constant among the operands, and at least 1: -500 against 20
  // gives 500, while true against a sum with 0.25 gives 1. The inequality kinds kNeq and
  // kDoubleNeq, and kinds that compare nothing, give 1 whatever their operands hold.
  const struct {
    NodeKind kind;
    NodeIndex left, right;
    double scale;
  } cases[] = {
      {kind::kLeq, sumMinus500, twenty, 500},
      {kind::kLeq, trueConstant, sumQuarter, 1},
      {kind::kEq, x, twenty, 20},
      {kind::kGeq, sum3000, sumMinus500, 3000},
      {kind::kGt, x, y, 1},
      {kind::kLt, max300, x, 1},  // only sums carry their constant term
      {kind::kDoubleEq, y, thousand, 1000},
      {kind::kDoubleGeq, scalarSum7, y, 7},
      {kind::kDoubleGt, y, sumQuarter, 1},
      {kind::kDoubleLeq, y, sum3000, 3000},
      {kind::kDoubleLt, thousand, trueConstant, 1000},
      {kind::kNeq, sumMinus500, twenty, 1},
      {kind::kDoubleNeq, sum3000, y, 1},
      {kind::kSum, sum3000, y, 1},
      {kind::kMax, sum3000, y, 1},
  };
  for (const auto& c : cases) {
    // Each case extends its own copy, so the operand indices stay valid and the nodes of earlier
    // cases do not pile up.
    DagBuilder withNode = b;
    const NodeIndex node = withNode.add(c.kind, kBool, 0, {c.left, c.right});
    EXPECT_EQ(comparisonScale(withNode.dag(), node), c.scale)
        << kernelKindName(c.kind) << "(" << kernelKindName(b.dag().kind[c.left]) << ", "
        << kernelKindName(b.dag().kind[c.right]) << ")";
  }
}

TEST(ComparisonsTest, EqAndNeqCanBothHoldUnderALargeScale) {
  DagBuilder b;
  const NodeIndex y = b.add(kind::kFloat, kFloat, 0);
  const NodeIndex sum = b.add(kind::kSum, kFloat, 100, {y});
  const NodeIndex eq = b.add(kind::kDoubleEq, kBool, 0, {y, sum});
  const NodeIndex neq = b.add(kind::kDoubleNeq, kBool, 0, {y, sum});
  // The two values differ by 1e-5. The constant 100 of the sum gives eq a scale at which that
  // counts as equal, while neq keeps scale 1, at which it does not.
  const double a = 0.5;
  const double c = 0.50001;
  EXPECT_TRUE(nearlyEqual(a, c, comparisonScale(b.dag(), eq)));
  EXPECT_FALSE(nearlyEqual(a, c, comparisonScale(b.dag(), neq)));
  EXPECT_FALSE(approxEqual(a, c, 1e-6));  // so neq holds as well
}

// Both operands are truncated toward zero before they are compared: -2.7 is at least -2.0 because
// both become -2. NaN equals nothing, itself included, and is not at least anything. In every row
// equality and difference are opposites, unlike the scaled pair of the previous test.
TEST(ComparisonsTest, IntegerComparisonsTruncateAndSaturate) {
  const struct {
    double a, b;
    bool equals, differs, atLeast;
  } cases[] = {
      {2.7, 2.0, true, false, true},
      {-2.7, -2.0, true, false, true},
      {3.0, 4.0, false, true, false},
      {kInf, 9.3e18, true, false, true},  // both saturate to +infinity
      {1e300, kInf, true, false, true},
      {-kInf, -1e300, true, false, true},
      {-kInf, 5.0, false, true, false},
      {kNaN, 3.0, false, true, false},
      {3.0, kNaN, false, true, false},
      {kNaN, kNaN, false, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(integerEquals(c.a, c.b), c.equals) << c.a << " == " << c.b;
    EXPECT_EQ(integerDiffers(c.a, c.b), c.differs) << c.a << " != " << c.b;
    EXPECT_EQ(integerAtLeast(c.a, c.b), c.atLeast) << c.a << " >= " << c.b;
  }
}

// The cast without rounding gives the codes of toInt64Saturated: on the
// edges of the int64 range, on zeros, fractions, infinities and NaN, and on
// random doubles of every magnitude.
TEST(ComparisonsTest, TruncatedCodesAreTheSaturatedOnes) {
  // The first double above the int64 range, while -2^63 still belongs to it. The nextafter values
  // below step one double to either side of both edges.
  const double twoPow63 = 9223372036854775808.0;
  std::vector<double> values = {0.0,  -0.0, 0.5,       -0.5,       0.9999999,  -0.9999999, 2.7,  -2.7,
                                1e15, 1e19, -1e19,     twoPow63,   -twoPow63,  kInf,       -kInf, kNaN,
                                std::nextafter(twoPow63, 0.0), std::nextafter(-twoPow63, 0.0),
                                std::nextafter(twoPow63, kInf), std::nextafter(-twoPow63, -kInf)};
  std::mt19937_64 random(20270101);
  // Exponents up to 70 pass the edge at 2^63, so the draws reach saturation as well as tiny
  // fractions that truncate to 0. The signed mantissa covers both sides.
  std::uniform_real_distribution<double> exponent(-30.0, 70.0);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  for (int i = 0; i < 2000; ++i) values.push_back(mantissa(random) * std::pow(2.0, exponent(random)));
  for (const double x : values) EXPECT_EQ(truncatedInt64(x), toInt64Saturated(x)) << x;
}

}  // namespace
}  // namespace vorlan
