#include "nonlinear/minlp/presolve/substitution/LinearVariableChangeFinder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <random>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "nonlinear/factored/relations/ComparisonRelation.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/relations/UnaryRelation.h"
#include "nonlinear/minlp/presolve/DepresolveActions.h"
#include "nonlinear/minlp/presolve/Presolver.h"

#include "../PresolveTestSupport.h"

namespace vorlan::LinearVariableChangeFinderTest {

using State = presolve_test_support::PresolveState;
using Entry = LinearVariableChangeFinder::SubstitutionEntry;

struct Row {
  double l;
  std::uint64_t t;
  double m;
  std::uint64_t o;
  double k;
};

struct ChangeCase {
  const char* name;
  std::vector<bool> integer;  // one per variable, bounds [-10, 10]
  std::vector<Row> rows;
  bool expOnX1 = false;       // x1 = exp(x3) pins x1
  std::vector<Entry> applied;  // target, source, scale, offset (bounds not compared)
  std::vector<bool> rowsDeleted;
};

TEST(LinearVariableChangeFinderTest, SubstitutionTable) {
  const ChangeCase cases[] = {
      {"2 x0 + 4 x1 - 8 = 0", {false, false}, {{2, 0, 4, 1, -8}}, false, {{1, 0, -0.5, 2.0}}, {true}},
      {"x0 - 1e7 x1 = 0: both ratios out of range", {false, false}, {{1, 0, -1e7, 1, 0}}, false, {}, {false}},
      {"x1 integer, x0 continuous: x0 goes", {false, true}, {{1, 0, -1, 1, 0}}, false, {{0, 1, 1.0, 0.0}}, {true}},
      {"x1 pinned by a relation: x0 goes", {false, false, false, false}, {{1, 0, -1, 1, -2}}, true,
       {{0, 1, 1.0, 2.0}}, {true}},
      {"a chain: x1 = x0 + 1, x2 = x1 + 1", {false, false, false}, {{-1, 0, 1, 1, -1}, {-1, 1, 1, 2, -1}}, false,
       {{1, 0, 1.0, 1.0}, {2, 0, 1.0, 2.0}}, {true, true}},
      {"integers with an odd offset: x1 = x0 + 0.5", {true, true}, {{-1, 0, 1, 1, -0.5}}, false, {}, {false}},
      {"integers with ratio 2: x1 = 2 x0 + 1", {true, true}, {{-2, 0, 1, 1, -1}}, false, {{1, 0, 2.0, 1.0}}, {true}},
      {"a pivot of 1e-12", {false, false}, {{1e-12, 0, -1e-12, 1, 1}}, false, {}, {false}},
      // Equalities on (0, 1), (1, 2) and (0, 2): the third would close a
      // cycle and stays a row.
      {"a cycle of three", {false, false, false}, {{1, 0, -1, 1, 0}, {1, 1, -1, 2, -1}, {1, 0, -1, 2, -3}}, false,
       {{1, 0, 1.0, 0.0}, {2, 0, 1.0, -1.0}}, {true, true, false}},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    State s;
    for (const bool integer : c.integer) {
      if (integer) {
        s.model.addIntVariable(-10.0, 10.0);
      } else {
        s.model.addFloatVariable(-10.0, 10.0);
      }
    }
    if (c.expOnX1) s.model.addUnaryRelation(1, 3, UnaryKind::Exp);
    for (const Row& r : c.rows) s.model.addLinearEq2(r.l, r.t, r.m, r.o, r.k);
    s.model.finalize();
    Presolver& p = s.start();
    p.determined.assign(c.integer.size(), false);
    LinearVariableChangeFinder finder;
    finder.apply(p, 0);
    EXPECT_EQ(finder.reductions, c.applied.size());
    ASSERT_EQ(finder.applied.size(), c.applied.size());
    for (std::size_t k = 0; k < c.applied.size(); ++k) {
      EXPECT_EQ(finder.applied[k].target, c.applied[k].target);
      EXPECT_EQ(finder.applied[k].source, c.applied[k].source);
      EXPECT_DOUBLE_EQ(finder.applied[k].scale, c.applied[k].scale);
      EXPECT_DOUBLE_EQ(finder.applied[k].offset, c.applied[k].offset);
      EXPECT_TRUE(p.determined[c.applied[k].target]);
    }
    for (std::size_t r = 0; r < c.rowsDeleted.size(); ++r) {
      EXPECT_EQ(std::isnan(s.model.linearEqs[r].constant), c.rowsDeleted[r]) << "row " << r;
    }
    EXPECT_EQ(s.postsolve.size(), c.applied.empty() ? 0u : 1u);
  }
}

// Bounds move both ways: x1 = -0.5 x0 + 2 with x0 in [-10, 10] and x1 in
// [0, 3] leaves x0 in [-2, 4]; the record maps a value of x0 back onto the
// deleted row.
TEST(LinearVariableChangeFinderTest, BoundsTransferAndPostsolve) {
  State s;
  s.model.addFloatVariable(-10.0, 10.0);
  s.model.addFloatVariable(0.0, 3.0);
  s.model.addLinearEq2(2, 0, 4, 1, -8);
  s.model.addLinearIneq2(1, 0, 1, 1, -5);  // x0 + x1 <= 5 becomes 0.5 x0 - 3 <= 0
  s.model.finalize();
  Presolver& p = s.start();
  LinearVariableChangeFinder finder;
  finder.apply(p, 0);
  ASSERT_EQ(finder.reductions, 1u);
  EXPECT_DOUBLE_EQ(s.model.domain.lowerBounds[0], -2.0);
  EXPECT_DOUBLE_EQ(s.model.domain.upperBounds[0], 4.0);
  const SparseLinearIneq& row = s.model.linearIneqs[0];
  ASSERT_EQ(row.nbTerms, 1u);
  EXPECT_EQ(row.indices[0], 0u);
  EXPECT_DOUBLE_EQ(row.coefficients[0], 0.5);
  EXPECT_DOUBLE_EQ(row.constant, -3.0);
  std::vector<double> point{3.0, std::nan("")};
  s.postsolve.postsolve(s.model, point);
  EXPECT_DOUBLE_EQ(point[1], 0.5);
  EXPECT_DOUBLE_EQ(2 * point[0] + 4 * point[1] - 8, 0.0);
}

// A comparison of a substituted variable is rewritten on its source:
// b = (x1 >= 3) with x1 = -2 x0 + 6 becomes b = (x0 <= 1.5), whose band of
// 2e-6 max(1, 1.5) in x0 is x1's of 2e-6 max(1, 3) at 3; a substitution
// through the comparison's own boolean resolves it.
TEST(LinearVariableChangeFinderTest, ComparisonsFollowTheSubstitution) {
  {
    State s;
    s.model.addFloatVariable(-10.0, 10.0);
    s.model.addFloatVariable(-10.0, 10.0);
    s.model.addIntVariable(0.0, 1.0);
    s.model.addComparisonRelation(2, 1, ComparisonRelation::kGreaterEqual, 3.0);
    s.model.addLinearEq2(2, 0, 1, 1, -6);  // x1 = -2 x0 + 6
    s.model.finalize();
    Presolver& p = s.start();
    LinearVariableChangeFinder finder;
    finder.apply(p, 0);
    ASSERT_EQ(finder.reductions, 1u);
    const ComparisonRelation& relation = s.model.comparisonRelations[0];
    EXPECT_EQ(relation.argument, 0u);
    EXPECT_EQ(relation.result, 2u);
    EXPECT_EQ(relation.kind, ComparisonRelation::kLessEqual);
    EXPECT_DOUBLE_EQ(relation.threshold, 1.5);
  }
  {
    // b = (x0 >= 1) with x0 - b = 0: x0 is replaced by b, giving b = (b >= 1).
    State s;
    s.model.addIntVariable(0.0, 1.0);
    s.model.addIntVariable(0.0, 1.0);
    s.model.addComparisonRelation(1, 0, ComparisonRelation::kGreaterEqual, 1.0);
    s.model.addLinearEq2(1, 0, -1, 1, 0);
    s.model.finalize();
    Presolver& p = s.start();
    LinearVariableChangeFinder finder;
    finder.apply(p, 0);
    EXPECT_EQ(finder.reductions, 2u);
    EXPECT_EQ(s.model.comparisonRelations[0].argument, kDeletedIndex);
  }
}

// A comparison of a continuous x rewritten over an integer source z (x =
// scale z + offset) accepts exactly the integers whose image the old one
// accepted: b = (x == 1.5e-6) with x = -0.5 z holds at z = 0 (x = 0 lies
// in the tolerance band around 1.5e-6), which a plain rewrite to
// b = (z == -3e-6) would lose. Random instances (fixed seed): dyadic and
// decimal scales and offsets, thresholds on the image of an integer, inside
// its tolerance band or clearly off it; every integer of z's range compared
// except those whose image sits on the band's edge, where the tolerance
// itself is undecided.
TEST(LinearVariableChangeFinderTest, ComparisonsOverAnIntegerSourceKeepTheAcceptedIntegers) {
  constexpr double kTolerance = 1e-6;
  static constexpr double kScales[] = {0.5, -0.5, 0.25, -0.25, 2, -2, 1.5, -1.5, 0.75, 3, -3, 0.1, -0.3};
  static constexpr double kOffsets[] = {0, 0.5, -1.25, 0.1, 3};
  static constexpr std::uint16_t kKinds[] = {ComparisonRelation::kGreaterEqual, ComparisonRelation::kLessEqual,
                                             ComparisonRelation::kEqual};
  std::mt19937 random(20240611);
  const auto pick = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  int compared = 0;
  for (int round = 0; round < 400; ++round) {
    const double scale = kScales[pick(0, 12)];
    const double offset = kOffsets[pick(0, 4)];
    const std::uint16_t kind = kKinds[pick(0, 2)];
    const double image = scale * pick(-8, 8) + offset;
    const double slack = toleranceSlack(image, kTolerance);
    const double gap = toleranceGap(image, kTolerance);
    const double deltas[] = {0, 0.75 * slack, -0.75 * slack, 3 * gap, -3 * gap, 0.3 * std::fabs(scale),
                             -0.5 * std::fabs(scale)};
    const double threshold = image + deltas[pick(0, 6)];
    State s;
    s.model.addIntVariable(-10.0, 10.0);   // z
    s.model.addFloatVariable(-100.0, 100.0);  // x
    s.model.addIntVariable(0.0, 1.0);      // b
    s.model.addComparisonRelation(2, 1, kind, threshold);
    s.model.addLinearEq2(1, 1, -scale, 0, -offset);  // x = scale z + offset
    s.model.finalize();
    Presolver& p = s.start();
    LinearVariableChangeFinder finder;
    finder.apply(p, 0);
    const ComparisonRelation& relation = s.model.comparisonRelations[0];
    const std::string instance = "b = (x " + std::to_string(kind) + " " + std::to_string(threshold) + "), x = " +
                                 std::to_string(scale) + " z + " + std::to_string(offset);
    ASSERT_EQ(relation.argument, 0u) << instance;
    for (int z = -10; z <= 10; ++z) {
      const double x = scale * z + offset;
      const double distance = std::fabs(x - threshold);
      if (distance >= 0.9 * toleranceSlack(threshold, kTolerance) && distance <= 1.1 * toleranceGap(threshold, kTolerance)) {
        continue;
      }
      ++compared;
      EXPECT_EQ(evaluateComparison(relation.kind, z, relation.threshold), evaluateComparison(kind, x, threshold))
          << instance << ": at z = " << z << " the rewrite reads " << relation.kind << " " << relation.threshold;
    }
  }
  EXPECT_GT(compared, 7000);
}

// A compared float x = scale z + offset is replaced by the float z only
// where the rewritten comparison reads every z as the old one read x: its
// band over z, scale times as wide in x's units, must be x's own. A wider
// one reads points past the threshold as within it, a narrower one points
// within it as past (y = (x + 0.5) / 2 compared at 0 over x in [-0.500004,
// -0.500002)). Random rows with a fixed seed, thresholds drawn so that some
// bands agree: each substitution is read at the threshold, inside its band
// and past it on both sides; each failure prints its instance.
TEST(LinearVariableChangeFinderTest, AComparedFloatMovesOntoAFloatOnlyWithItsOwnBand) {
  constexpr double kTolerance = 1e-6;
  static constexpr double kScales[] = {1, -1, 2, -2, 0.5, -0.5, 4, 1.0 / 255, 255, -3};
  static constexpr double kOffsets[] = {0, 0.25, -1.75, 6, -0.5};
  static constexpr double kMapped[] = {0, 0.25, -0.5, 1, -1.5, 3, -100, 0.75};
  static constexpr std::uint16_t kKinds[] = {ComparisonRelation::kGreaterEqual, ComparisonRelation::kLessEqual,
                                             ComparisonRelation::kEqual};
  std::mt19937 random(20270103u);
  const auto pick = [&random](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  int substituted = 0;
  int refused = 0;
  for (int round = 0; round < 600; ++round) {
    const double scale = kScales[pick(10)];
    const double offset = kOffsets[pick(5)];
    const double mapped = kMapped[pick(8)];
    const std::uint16_t kind = kKinds[pick(3)];
    const double threshold = scale * mapped + offset;
    State s;
    s.model.addFloatVariable(-1e4, 1e4);  // z
    s.model.addFloatVariable(-1e6, 1e6);  // x
    s.model.addIntVariable(0.0, 1.0);     // b
    s.model.addComparisonRelation(2, 1, kind, threshold);
    s.model.addLinearEq2(1, 1, -scale, 0, -offset);  // x = scale z + offset
    s.model.finalize();
    Presolver& p = s.start();
    LinearVariableChangeFinder finder;
    finder.apply(p, 0);
    const ComparisonRelation& relation = s.model.comparisonRelations[0];
    std::ostringstream instance;
    instance << std::setprecision(17) << "b = (x " << kind << " " << threshold << "), x = " << scale << " z + "
             << offset;
    if (relation.argument != 0u) {
      ASSERT_EQ(relation.argument, 1u) << instance.str();
      EXPECT_EQ(relation.threshold, threshold) << instance.str();
      ++refused;
      continue;
    }
    ++substituted;
    const double slack = toleranceSlack(relation.threshold, kTolerance);
    const double gap = toleranceGap(relation.threshold, kTolerance);
    for (const double d : {0.0, 0.5 * slack, -0.5 * slack, 1.5 * gap, -1.5 * gap}) {
      const double z = relation.threshold + d;
      const double x = scale * z + offset;
      EXPECT_EQ(evaluateComparison(relation.kind, z, relation.threshold), evaluateComparison(kind, x, threshold))
          << instance.str() << ": at z = " << z << " the rewrite reads " << relation.kind << " "
          << relation.threshold;
    }
  }
  EXPECT_GT(substituted, 60);
  EXPECT_GT(refused, 60);
}

TEST(LinearVariableChangeFinderTest, NoTwoTermEqualityChangesNothing) {
  State s;
  for (int v = 0; v < 3; ++v) s.model.addFloatVariable(-1.0, 1.0);
  s.model.addLinearEq3(1, 0, 1, 1, 1, 2, -1);
  s.model.addLinearIneq2(1, 0, 1, 1, -1);
  s.model.finalize();
  Presolver& p = s.start();
  LinearVariableChangeFinder finder;
  finder.apply(p, 0);
  EXPECT_EQ(finder.reductions, 0u);
  EXPECT_TRUE(s.postsolve.empty());
  EXPECT_TRUE(p.linearEqualityIndexValid);
}

// An integer x1 tied to a float x0 far from 0, l x0 + m x1 + k = 0 with
// x0's bounds the exact image of x1's range [lo, hi] rounded outward: the
// substitution of x0 by x1 hands x1's range back whole, however large the
// row's constant (the scale and offset are quotients rounded once, whose
// error far from 0 passes the slack of the integer rounding). Random rows
// with a fixed seed; each failure prints its instance.
TEST(LinearVariableChangeFinderTest, AnIntegerKeepsItsRangeThroughAFloatFarFromZero) {
  std::mt19937 random(20270102u);
  std::uniform_int_distribution<int> coefficient(2, 9);
  std::uniform_int_distribution<int> sign(0, 1);
  std::uniform_int_distribution<int> low(-3, 3);
  std::uniform_int_distribution<int> width(1, 3);
  std::uniform_real_distribution<double> exponent(3.0, 15.0);
  int checked = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const double l = (sign(random) ? 1.0 : -1.0) * coefficient(random);
    const double m = sign(random) ? 1.0 : -1.0;
    const double lo = low(random);
    const double hi = lo + width(random);
    // A constant with a fractional part, so that the quotients round.
    const double k = std::floor(std::pow(10.0, exponent(random))) + 0.75;
    // x0 = -(m x1 + k) / l over x1 in [lo, hi], each end rounded outward
    // as the presolve's propagation rounds it (upward, a lower end negated).
    double x0lo = 0.0;
    double x0hi = 0.0;
    {
      RoundingModeGuard upward(RoundingModeGuard::kUpward);
      const double a = (m * lo + k) / -l;
      const double b = (m * hi + k) / -l;
      const double na = (-(m * lo) - k) / l;
      const double nb = (-(m * hi) - k) / l;
      x0hi = std::max(a, b);
      x0lo = -std::max(-na, -nb);
    }
    State s;
    s.model.addFloatVariable(x0lo, x0hi);
    s.model.addIntVariable(lo, hi);
    s.model.addLinearEq2(l, 0, m, 1, k);
    s.model.finalize();
    Presolver& p = s.start();
    LinearVariableChangeFinder finder;
    finder.apply(p, 0);
    if (finder.reductions == 0) continue;
    ++checked;
    SCOPED_TRACE(::testing::Message() << std::setprecision(17) << l << " x0 + " << m << " x1 + " << k
                                      << " = 0, x0 in [" << x0lo << ", " << x0hi << "], x1 in [" << lo << ", " << hi
                                      << "]");
    EXPECT_TRUE(s.model.domain.consistent);
    EXPECT_LE(s.model.domain.lowerBounds[1], lo);
    EXPECT_GE(s.model.domain.upperBounds[1], hi);
  }
  EXPECT_GT(checked, 300);
}

// An integer x = z - o (o far from 0) in a row a x - y1 - y2 == 0 beside
// it: rewritten over z, the row's terms a z - a o must stay exact. With a
// o past 2^53 its constant rounded (x0 = x5 + 255717073 into -51143415 x0
// - x4 == 0 gave 1.3078e16, a unit off in its last place), and the row,
// its integers fixed at the model's one point, read 2 == 0. At every
// integer point the rows that remain hold exactly (in 128-bit integers),
// whatever the finder substituted. Random a and o from 1e3 to 2^31, fixed
// seed; a failure prints its instance.
TEST(LinearVariableChangeFinderTest, AnIntegerSubstitutionKeepsItsRowsExact) {
  std::mt19937_64 random(20270105u);
  const auto logUniform = [&](double lo, double hi) {
    return std::floor(std::exp(std::uniform_real_distribution<double>(std::log(lo), std::log(hi))(random)));
  };
  int substituted = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const double a = logUniform(1e3, 0x1p31);
    const double o = logUniform(1e3, 0x1p31);
    State s;
    // z (variable 0) first, so that the finder replaces x by z.
    s.model.addIntVariable(o - 2.0, o + 2.0);
    s.model.addIntVariable(-2.0, 2.0);
    s.model.addIntVariable(-2.0 * a, 2.0 * a);
    s.model.addIntVariable(0.0, 1.0);
    s.model.addLinearEq2(1.0, 0, -1.0, 1, -o);  // z - x - o == 0
    s.model.addLinearEq(LinearExpression{{{1, a}, {2, -1.0}, {3, -1.0}}, 0.0});
    s.model.finalize();
    Presolver& p = s.start();
    LinearVariableChangeFinder finder;
    finder.apply(p, 0);
    if (finder.reductions != 0) ++substituted;
    SCOPED_TRACE(::testing::Message() << std::setprecision(17) << "z - x == " << o << ", " << a
                                      << " x - y1 - y2 == 0, x in [-2, 2], y2 in [0, 1]");
    ASSERT_TRUE(s.model.domain.consistent);
    for (int x = -2; x <= 2; ++x) {
      for (int y2 = 0; y2 <= 1; ++y2) {
        const __int128 z = static_cast<__int128>(o) + x;
        const __int128 y1 = static_cast<__int128>(a) * x - y2;
        const __int128 values[] = {z, x, y1, y2};
        for (const SparseLinearEq& row : s.model.linearEqs) {
          if (std::isnan(row.constant)) continue;
          ASSERT_EQ(row.constant, std::trunc(row.constant));
          __int128 activity = static_cast<__int128>(row.constant);
          for (std::uint64_t k = 0; k < row.nbTerms; ++k) {
            ASSERT_EQ(row.coefficients[k], std::trunc(row.coefficients[k]));
            activity += static_cast<__int128>(row.coefficients[k]) * values[row.indices[k]];
          }
          EXPECT_TRUE(activity == 0) << "x = " << x << ", y2 = " << y2 << ": a row misses by "
                                     << static_cast<double>(activity);
        }
      }
    }
  }
  // Small products are still substituted.
  EXPECT_GT(substituted, 100);
}

}  // namespace vorlan::LinearVariableChangeFinderTest
