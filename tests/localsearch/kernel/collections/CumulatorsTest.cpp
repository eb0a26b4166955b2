#include "localsearch/kernel/collections/Cumulators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace vorlan::cumulators_test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kTwo53 = 9007199254740992.0;

enum class Kind { IntSum, DoubleSum, Product, Min, Max, And, Or, Xor };

const char* kindName(Kind k) {
  switch (k) {
    case Kind::IntSum: return "integer sum";
    case Kind::DoubleSum: return "double sum";
    case Kind::Product: return "product";
    case Kind::Min: return "min";
    case Kind::Max: return "max";
    case Kind::And: return "and";
    case Kind::Or: return "or";
    case Kind::Xor: return "xor";
  }
  return "";
}

// One operation: '+' adds the term, '-' removes it.
struct Op {
  char what;
  double y;
};

std::string opsText(const std::vector<Op>& ops) {
  std::ostringstream os;
  os.precision(17);
  for (const Op& op : ops) os << op.what << op.y << " ";
  return os.str();
}

// Equal bit patterns up to the NaN payload: NaN equals NaN, +0 differs
// from -0.
bool sameBits(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return a == b && std::signbit(a) == std::signbit(b);
}

template <class C>
double run(const std::vector<Op>& ops) {
  C c;
  c.reset();
  for (const Op& op : ops) {
    if (op.what == '+') {
      c.add(op.y);
    } else {
      c.remove(op.y);
    }
  }
  return c.value();
}

double runKind(Kind k, const std::vector<Op>& ops) {
  switch (k) {
    case Kind::IntSum: return run<SumCumulator<long long>>(ops);
    case Kind::DoubleSum: return run<SumCumulator<double>>(ops);
    case Kind::Product: return run<ProductIncrementalCumulator>(ops);
    case Kind::Min: return run<MinCumulator>(ops);
    case Kind::Max: return run<MaxCumulator>(ops);
    case Kind::And: return run<AndCumulator>(ops);
    case Kind::Or: return run<OrCumulator>(ops);
    case Kind::Xor: return run<XorCumulator>(ops);
  }
  return kNaN;
}

TEST(CumulatorsTest, AnEmptyFoldGivesTheIdentityOfEachKind) {
  const struct {
    Kind kind;
    double value;
  } cases[] = {
      {Kind::IntSum, 0}, {Kind::DoubleSum, 0}, {Kind::Product, 1}, {Kind::Min, kNaN},
      {Kind::Max, kNaN}, {Kind::And, 1},       {Kind::Or, 0},      {Kind::Xor, 0},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(sameBits(runKind(c.kind, {}), c.value)) << kindName(c.kind);
  }
}

TEST(CumulatorsTest, AdditionsAndRemovalsGiveTheFoldOfTheRemainingTerms) {
  const struct {
    Kind kind;
    std::vector<Op> ops;
    double value;
  } cases[] = {
      // Ten additions of 0.1: a plain running sum gives 0.9999999999999999.
      {Kind::DoubleSum, std::vector<Op>(10, Op{'+', 0.1}), 1.0},
      {Kind::DoubleSum, {{'+', 1e16}, {'+', 1}, {'+', -1e16}}, 1.0},
      {Kind::DoubleSum, {{'+', 1e16}, {'+', 1}, {'-', 1}}, 1e16},
      {Kind::IntSum, {{'+', 3}, {'+', 4}, {'+', 5}, {'-', 4}}, 8},
      {Kind::IntSum, {{'+', kInf}, {'+', -kInf}}, kNaN},
      {Kind::IntSum, {{'+', kInf}, {'+', -kInf}, {'-', kInf}}, kNaN},
      {Kind::IntSum, {{'+', 2}, {'+', kNaN}}, kNaN},
      {Kind::Product, {{'+', 2}, {'+', 0}, {'+', 3}}, 0},
      {Kind::Product, {{'+', 2}, {'+', 0}, {'+', 3}, {'-', 0}}, 6},
      {Kind::Product, {{'+', 0}, {'+', kNaN}, {'+', 5}}, 0},  // a zero wins over NaN
      {Kind::Product, {{'+', 0}, {'+', kNaN}, {'+', 5}, {'-', 0}}, kNaN},
      {Kind::Product, {{'+', 0}, {'+', 4}, {'+', 0}, {'-', 0}}, 0},
      {Kind::Product, {{'+', 0}, {'+', 4}, {'+', 0}, {'-', 0}, {'-', 0}}, 4},
      {Kind::Product, {{'+', 1e300}, {'+', 1e10}}, kInf},
      // No compensation runs past an infinity: only a refold gives 1e300.
      {Kind::Product, {{'+', 1e300}, {'+', 1e10}, {'-', 1e10}}, kInf},
      {Kind::Product, {{'+', 0.1}, {'+', 3}}, 0.30000000000000004},
      {Kind::Product, {{'+', 0.1}, {'+', 3}, {'-', 3}}, 0.1},
      {Kind::Min, {{'+', 3}, {'+', kNaN}, {'+', 1}}, kNaN},
      {Kind::Min, {{'+', kNaN}}, kNaN},
      {Kind::Min, {{'+', 2}, {'+', 5}, {'-', 5}}, 2},
      {Kind::Min, {{'+', 2}, {'+', 5}, {'-', 2}}, kNaN},  // stale
      {Kind::Min, {{'+', 0.0}, {'+', -0.0}}, -0.0},       // the later term wins
      {Kind::Min, {{'+', -0.0}, {'+', 0.0}}, 0.0},
      {Kind::Max, {{'+', 0.0}, {'+', -0.0}}, -0.0},
      {Kind::Max, {{'+', -0.0}, {'+', 0.0}}, 0.0},
      {Kind::Max, {{'+', 3}, {'+', 7}, {'+', 5}, {'-', 5}}, 7},
      {Kind::Max, {{'+', 3}, {'+', 7}, {'+', 5}, {'-', 5}, {'-', 7}}, kNaN},
      {Kind::Max, {{'+', 7}, {'+', 7}, {'-', 7}}, kNaN},  // one of two equal maxima
      {Kind::Max, {{'+', 4}, {'-', 4}}, kNaN},             // the last term
      {Kind::Max, {{'+', 4}, {'+', kNaN}, {'-', 1}}, kNaN},
      {Kind::And, {{'+', 1}, {'+', 2}, {'+', 1}}, 1},  // 2 is not 0
      {Kind::And, {{'+', 0.5}}, 1},
      {Kind::And, {{'+', -0.0}}, 0},
      {Kind::And, {{'+', 0}, {'+', kNaN}}, kNaN},  // undefined outweighs false
      {Kind::And, {{'+', 0}, {'+', 1}, {'+', 0}, {'-', 0}}, 0},
      {Kind::And, {{'+', 0}, {'+', 1}, {'+', 0}, {'-', 0}, {'-', 0}}, 1},
      {Kind::Or, {{'+', 2}}, 0},  // 2 is not 1
      {Kind::Or, {{'+', 0.5}, {'+', 0}}, 0},
      {Kind::Or, {{'+', 1}, {'+', 2}, {'+', 1}}, 1},
      {Kind::Or, {{'+', kNaN}, {'+', 1}}, kNaN},
      {Kind::Or, {{'+', kNaN}, {'+', 1}, {'-', kNaN}}, 1},
      {Kind::Xor, {{'+', 1}, {'+', 1}, {'+', 1}}, 1},
      {Kind::Xor, {{'+', 1}, {'+', 1}, {'+', 1}, {'-', 1}}, 0},
      {Kind::Xor, {{'+', 1}, {'+', 0.5}}, 1},
      {Kind::Xor, {{'+', 1}, {'+', kNaN}}, kNaN},
  };
  for (const auto& c : cases) {
    const double v = runKind(c.kind, c.ops);
    EXPECT_TRUE(sameBits(v, c.value)) << kindName(c.kind) << " " << opsText(c.ops) << "gives " << v;
  }
}

TEST(CumulatorsTest, TheDoubleSumCarriesItsCorrectionAndErrorBound) {
  const struct {
    std::vector<Op> ops;
    double sum, correction, errorBound;
  } cases[] = {
      {{{'+', 1e16}, {'+', 1}}, 1e16, 1, 0},
      {{{'+', 1e16}, {'+', 1}, {'-', 1}}, 1e16, 0, 0},
      {{{'+', 1e16}, {'+', 1}, {'+', -1e16}}, 1, 0, 0},
  };
  for (const auto& c : cases) {
    SumCumulator<double> s;
    s.reset();
    for (const Op& op : c.ops) op.what == '+' ? s.add(op.y) : s.remove(op.y);
    EXPECT_EQ(s.value(), c.sum) << opsText(c.ops);
    EXPECT_EQ(s.exactSum().compensation(), c.correction) << opsText(c.ops);
    EXPECT_EQ(s.exactSum().errorMagnitude(), c.errorBound) << opsText(c.ops);
    EXPECT_TRUE(s.isTrusted()) << opsText(c.ops);  // an error bound of 0 is stable
  }
}

TEST(CumulatorsTest, TheProductCountsZerosApartAndCompensatesItsRounding) {
  ProductIncrementalCumulator p;
  p.reset();
  p.add(2);
  p.add(0);
  p.add(3);
  EXPECT_EQ(p.value(), 0);
  EXPECT_EQ(p.zeroCount(), 1u);
  EXPECT_EQ(p.product(), 6);
  p.remove(0);
  EXPECT_EQ(p.value(), 6);
  EXPECT_EQ(p.zeroCount(), 0u);
  EXPECT_TRUE(p.isTrusted());  // exact: no refold needed

  ProductIncrementalCumulator q;
  q.reset();
  q.multiply(0.1);
  q.multiply(3);
  EXPECT_EQ(q.value(), 0.30000000000000004);
  EXPECT_NEAR(q.error(), -2.8e-17, 0.1e-17);
  q.divide(3);
  EXPECT_EQ(q.value(), 0.1);
  EXPECT_GT(q.totalError(), 0);

  ProductIncrementalCumulator r;
  r.reset();
  r.multiply(1e300);
  r.multiply(1e10);
  EXPECT_EQ(r.value(), kInf);
  EXPECT_TRUE(r.isUnstable());
  r.divide(1e10);
  EXPECT_EQ(r.value(), kInf);
  EXPECT_TRUE(r.isUnstable());  // the owner refolds
  r.reset();
  r.multiply(1e300);
  EXPECT_EQ(r.value(), 1e300);
  EXPECT_TRUE(r.isTrusted());
}

TEST(CumulatorsTest, TheStabilityRuleOfTheCompensatedRecords) {
  const double tiny = std::ldexp(1.0, -1000);
  const double smallest = std::ldexp(1.0, -1074);
  const struct {
    double value, error, totalError;
    bool unstable;
  } cases[] = {
      {kNaN, 0, 0, true},
      {kInf, 0, 0, true},
      {-kInf, 0, 0, true},
      {0.3, 1e-17, 0, false},           // an error bound of 0 is stable
      {1.0, 0, 1e-30, false},           // far below half a unit in the last place
      {1.0, 0, 1e-16, true},            // could move the value by one unit
      {1e16, 0.25, 0.25, false},
      // A compensation window ending at 0 is widened to -2^-1022, which
      // moves a value of 2^-1000.
      {tiny, smallest, smallest, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isCompensationUnstable(c.value, c.error, c.totalError), c.unstable)
        << c.value << " " << c.error << " " << c.totalError;
  }
}

TEST(CumulatorsTest, ExtremesCountTheirTermsAndInvalidateOnlyWhenTheExtremeMayLeave) {
  MaxCumulator m;
  m.reset();
  for (double y : {3.0, 7.0, 5.0}) m.add(y);
  EXPECT_EQ(m.count(), 3u);
  m.remove(5);
  EXPECT_EQ(m.value(), 7);
  EXPECT_TRUE(m.isTrusted());
  m.remove(7);
  EXPECT_TRUE(std::isnan(m.value()));
  EXPECT_FALSE(m.isTrusted());
  EXPECT_EQ(m.count(), 1u);

  MinCumulator n;
  n.reset();
  n.add(-kInf);
  EXPECT_EQ(n.value(), -kInf);
  EXPECT_FALSE(n.isTrusted());  // an infinite extreme is refolded
}

TEST(CumulatorsTest, LogicalCumulatorsCountExactly) {
  AndCumulator a;
  a.reset();
  for (double y : {1.0, 0.0, 0.0, kNaN, 0.5}) a.add(y);
  EXPECT_EQ(a.falseCount(), 2u);
  EXPECT_EQ(a.undefinedCount(), 1u);
  a.remove(kNaN);
  EXPECT_EQ(a.value(), 0);
  OrCumulator o;
  o.reset();
  for (double y : {1.0, 2.0, 1.0, kNaN}) o.add(y);
  EXPECT_EQ(o.trueCount(), 2u);
  EXPECT_EQ(o.undefinedCount(), 1u);
  EXPECT_TRUE(o.isTrusted());
}

// The integer sum is trusted while the magnitudes of its terms sum below
// 2^53: past that a sum over the same terms in another order may round
// differently, so the owner must refold.
TEST(CumulatorsTest, TheIntegerSumIsTrustedOnlyBelowTwoToTheFiftyThree) {
  const struct {
    std::vector<Op> ops;
    double value;
    bool trusted;
  } cases[] = {
      {{{'+', kTwo53 - 1}}, kTwo53 - 1, true},
      {{{'+', kTwo53 - 1}, {'+', 1}}, kTwo53, false},
      {{{'+', kTwo53}}, kTwo53, false},
      {{{'+', -kTwo53}}, -kTwo53, false},
      {{{'+', 5}, {'+', -3}, {'-', 5}}, -3, true},
      {{{'+', kInf}}, kInf, false},
      {{{'+', kNaN}}, kNaN, false},
      // A large term that left keeps the record poisoned: its partial
      // sums may have rounded.
      {{{'+', 1}, {'+', 0x1p60}, {'-', 0x1p60}}, 0, false},
      // The sum stays small while its terms do not: 2^53 + 1 rounds to
      // 2^53 in a fold in this order, and the incremental value 1 would
      // disagree with it.
      {{{'+', kTwo53}, {'+', -kTwo53}, {'+', 1}}, 1, false},
  };
  for (const auto& c : cases) {
    SumCumulator<long long> s;
    s.reset();
    for (const Op& op : c.ops) op.what == '+' ? s.add(op.y) : s.remove(op.y);
    EXPECT_TRUE(sameBits(s.value(), c.value)) << opsText(c.ops);
    EXPECT_EQ(s.isTrusted(), c.trusted) << opsText(c.ops);
  }
  // The fold of {2^53, 1, -2^53} in that order: the reason the last case
  // above is not trusted.
  EXPECT_EQ(run<SumCumulator<long long>>({{'+', kTwo53}, {'+', 1}, {'+', -kTwo53}}), 0);
  SumCumulator<long long> s;
  s.add(kTwo53);
  s.reset();
  s.add(2);
  EXPECT_TRUE(s.isTrusted());  // a reset clears the poison
  EXPECT_EQ(s.magnitude(), 2);
}

}  // namespace vorlan::cumulators_test
