/*
 * Checks linear rows over two or three variables, read as coefficients times variables plus
 * constant <= 0, from construction through normalisation to evaluation, gradient and text. Most
 * tests run a table of literal cases through one method and compare results exactly, so the tables
 * also record the rules for dropping and scaling rows. The sampling tests instead compare rows
 * with a curve, or with the same row before normalisation, at many points of an interval or box.
 * Where double rounding would hide an error, the reference value is computed in long double.
 */
#include "nonlinear/models/RelaxationRows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/minlp/relaxations/RelaxationRowLists.h"

namespace vorlan {
namespace relaxation_rows_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
// NaN is unequal to itself, so expectations holding it go through std::isnan or sameNumber instead
// of a plain equality check.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(RelaxationRowsTest, RelaxationRowScale) {
  struct Case {
    double c, scale;
  };
  const std::vector<Case> cases = {{-0.25, 1}, {-40, 40}, {0, 1}, {1, 1}, {0.999, 1}, {2.5, 2.5}, {-1e300, 1e300}};
  for (const Case& c : cases) {
    Relax2 two;
    two.constant = c.c;
    Relax3 three;
    three.constant = c.c;
    EXPECT_EQ(two.constantScale(), c.scale) << c.c;
    EXPECT_EQ(three.constantScale(), c.scale) << c.c;
  }
}

// Emptiness has to come from the coefficients, because the default index 0 is also a valid
// variable. The scale starts at 1, so dividing by it is harmless even for a row that was never
// normalised.
TEST(RelaxationRowsTest, DefaultRowsAreEmptyWithUnitScale) {
  const Relax2 two;
  EXPECT_TRUE(two.isEmpty());
  EXPECT_EQ(two.scale, 1.0);
  EXPECT_EQ(two.firstVar, 0u);
  EXPECT_EQ(two.secondVar, 0u);
  const Relax3 three;
  EXPECT_TRUE(three.isEmpty());
  EXPECT_EQ(three.scale, 1.0);
  EXPECT_EQ(three.thirdVar, 0u);
}

// Builders write (firstCoef, secondCoef, constant) and leave the variables
// and the scale alone.
struct BuilderCase {
  std::string name;
  // A plain function pointer accepts only lambdas without captures, which is why the builders pass
  // their answer out through a static variable.
  Relax2 (*build)();
  double c1, c2, c0;
  double returned;  // setSecantOver's answer, NaN for the others
};

// The values 7, 3 and 2.5 all differ from the defaults 0, 0 and 1, so a builder that resets the
// variables or the scale is noticed.
Relax2 preset() {
  Relax2 row;
  row.firstVar = 7;
  row.secondVar = 3;
  row.scale = 2.5;
  return row;
}

// A secant through (a, fa) and (b, fb) has slope (fb - fa) / (b - a) and intercept (fa b - a fb) /
// (b - a). For (1, 1) and (3, 9) that is 8 / 2 = 4 and (3 - 9) / 2 = -3. The "over" row carries y
// with coefficient 1 and the line negated; the "under" row has the opposite signs.
TEST(RelaxationRowsTest, BuildersWriteTheRowsOfSecantsAndTangents) {
  // Static storage lets the captureless lambdas below name this variable. Each one writes it, with
  // NaN where the builder returns nothing, so no case sees the answer of the previous one.
  static double returned = kNaN;
  const std::vector<BuilderCase> cases = {
      // y = x^2 between (1, 1) and (3, 9): y - 4x + 3 <= 0.
      {"secant over x^2", [] { Relax2 r = preset(); returned = r.setSecantOver(1, 1, 3, 9); return r; }, -4, 1, 3, 1},
      // 4x - 3 - y <= 0.
      {"secant under x^2", [] { Relax2 r = preset(); r.setSecantUnder(1, 1, 3, 9); returned = kNaN; return r; }, 4,
       -1, -3, kNaN},
      // Tangent of x^2 at 2: 4 + 4 (x - 2) - y <= 0.
      {"tangent under x^2", [] { Relax2 r = preset(); r.setTangentUnder(2, 4, 4); returned = kNaN; return r; }, 4,
       -1, -4, kNaN},
      {"tangent over x^2", [] { Relax2 r = preset(); r.setTangentOver(2, 4, 4); returned = kNaN; return r; }, -4, 1,
       4, kNaN},
      // Both abscissae 0: the row is emptied.
      {"secant over at 0 and 0", [] { Relax2 r = preset(); returned = r.setSecantOver(0, 1, 0, 2); return r; }, 0, 0,
       0, 0},
      {"secant under at 0 and 0", [] { Relax2 r = preset(); r.setSecantUnder(0, 1, 0, 2); returned = kNaN; return r; },
       0, 0, 0, kNaN},
      // A secant whose value overflows: the constant becomes +infinity
      // before the negation.
      {"secant over overflowing", [] { Relax2 r = preset(); returned = r.setSecantOver(1, 1e308, 1e10, 1e308); return r; },
       -0.0, 1, -kInf, 1},
  };
  for (const BuilderCase& c : cases) {
    // build() must run before the checks, since it also sets `returned` for this case.
    const Relax2 row = c.build();
    // Equality treats -0.0 and 0.0 as the same, so the sign of a zero coefficient is not tested.
    // Infinities of the same sign compare equal, which the overflowing case relies on.
    EXPECT_EQ(row.firstCoef, c.c1) << c.name;
    EXPECT_EQ(row.secondCoef, c.c2) << c.name;
    EXPECT_EQ(row.constant, c.c0) << c.name;
    EXPECT_EQ(row.firstVar, 7u) << c.name;
    EXPECT_EQ(row.secondVar, 3u) << c.name;
    EXPECT_EQ(row.scale, 2.5) << c.name;
    if (std::isnan(c.returned)) {
      EXPECT_TRUE(std::isnan(returned)) << c.name;
    } else {
      EXPECT_EQ(returned, c.returned) << c.name;
    }
  }
}

// With a = b = 0 there is no slope to compute. secantLine then leaves both coefficients as it
// found them and reports the failure through a NaN constant, whereas setSecantOver turns the same
// kind of input into an empty row and returns 0. The values 5 and -1 are there to show that
// nothing was written.
TEST(RelaxationRowsTest, SecantLineAtTwoZeroAbscissaeKeepsTheSlope) {
  Relax2 row;
  row.firstCoef = 5;
  row.secondCoef = -1;
  row.secantLine(0, 1, 0, 2);
  EXPECT_EQ(row.firstCoef, 5);
  EXPECT_EQ(row.secondCoef, -1);
  EXPECT_TRUE(std::isnan(row.constant));
}

// The intercept (fa b - a fb) / (b - a) keeps the bits a plain evaluation
// loses: with u = 2^-52, a = fb = 1 + u, fa = 1 + 2u and b = 1 the product
// a fb = 1 + 2u + u^2 rounds to fa b, so the plain numerator is 0 while
// the exact one is -u^2.
TEST(RelaxationRowsTest, SecantInterceptIsComputedWithoutCancellation) {
  // ldexp gives 2^-52 exactly, the spacing of doubles just above 1, so 1 + u and 1 + 2u are stored
  // without rounding.
  const double u = std::ldexp(1, -52);
  const double a = 1 + u, fa = 1 + 2 * u, b = 1, fb = 1 + u;
  Relax2 row;
  row.secantLine(a, fa, b, fb);
  EXPECT_EQ(row.constant, u);  // -u^2 / -u
  // The slope is (fb - fa) / (b - a) = -u / -u = 1, and both differences are exact.
  EXPECT_EQ(row.firstCoef, 1.0);
}

TEST(RelaxationRowsTest, SecantRowsHoldOnTheCurveOfAConvexFunction) {
  // y = e^x between -1 and 2: the secant lies above, tangents below.
  const double a = -1, b = 2;
  Relax2 over, under;
  over.setSecantOver(a, std::exp(a), b, std::exp(b));
  // e^x is its own derivative, so the value and the slope at 0.5 are the same number.
  under.setTangentUnder(0.5, std::exp(0.5), std::exp(0.5));
  // The 31 points include both ends of the interval, where the secant meets the curve and its
  // residual is zero up to rounding. The tolerance of 1e-12 is there for those points and for the
  // tangent point.
  for (int i = 0; i <= 30; ++i) {
    const double x = a + (b - a) * i / 30.0;
    const double y = std::exp(x);
    EXPECT_LE(over.firstCoef * x + over.secondCoef * y + over.constant, 1e-12) << x;
    EXPECT_LE(under.firstCoef * x + under.secondCoef * y + under.constant, 1e-12) << x;
  }
}

// Secants of |x| (above) and -|x| (below) between integers far apart, up
// to 2^53: the rounded slope and intercept once left an end of the chord
// outside the row by a tenth, which excluded that point from the
// relaxation. Each row holds at both ends, read in 64-bit mantissas
// (residuals near 1e15 known to 1e-4), and gives up less than one unit.
TEST(RelaxationRowsTest, SecantsHoldAtBothEndsOfLongChords) {
  struct Chord {
    double a, b;
  };
  const Chord chords[] = {{-39999998, 999999999999999},
                          {-3, 9007199254740991},
                          {-1000000000000001, 999999},
                          {-999999999999999, -39999998},
                          {39999996, 999999999999999},
                          {-2, 3}};
  // For the shortest chord, -2 to 3 on |x|, the slope is (3 - 2) / 5 = 0.2 and the intercept (2 *
  // 3 + 2 * 3) / 5 = 2.4. The row y - 0.2x - 2.4 is 0 at both ends: 2 + 0.4 - 2.4 and 3 - 0.6 -
  // 2.4.
  for (const Chord& c : chords) {
    for (const bool over : {true, false}) {
      const double sign = over ? 1.0 : -1.0;
      Relax2 row;
      if (over) {
        row.setSecantOver(c.a, std::fabs(c.a), c.b, std::fabs(c.b));
      } else {
        row.setSecantUnder(c.a, -std::fabs(c.a), c.b, -std::fabs(c.b));
      }
      for (const double x : {c.a, c.b}) {
        // Doubles near 1e15 are 0.125 apart, so evaluating the row in double could hide an error
        // of a tenth. Casting one factor of each product makes the products and the sum long
        // double. The expression sign * |x| is the curve's value at x.
        const long double residual = static_cast<long double>(row.firstCoef) * x +
                                     static_cast<long double>(row.secondCoef) * (sign * std::fabs(x)) +
                                     static_cast<long double>(row.constant);
        EXPECT_LE(residual, 1e-4L) << c.a << " " << c.b << " at " << x << (over ? " over" : " under");
        // The lower limit matters as much as the upper one: a row shifted far down would hold at
        // both ends and yet be too loose to be of use.
        EXPECT_GT(residual, -1.0L) << c.a << " " << c.b << " at " << x << (over ? " over" : " under");
      }
    }
  }
}

// Seventeen significant digits tell any two different finite doubles apart, so comparing two texts
// compares the stored numbers. The variable indices are not part of the text.
std::string rowText(const Relax2& row) {
  std::ostringstream out;
  out.precision(17);
  out << "(" << row.firstCoef << ", " << row.secondCoef << ", " << row.constant << "; scale " << row.scale << ")";
  return out.str();
}

std::string rowText(const Relax3& row) {
  std::ostringstream out;
  out.precision(17);
  out << "(" << row.firstCoef << ", " << row.secondCoef << ", " << row.thirdCoef << ", " << row.constant
      << "; scale " << row.scale << ")";
  return out.str();
}

// Equal as doubles, NaN matching NaN.
bool sameNumber(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// The cases are filled by position, so the field order matters: input coefficients and constant,
// the bounds of the first and then the second variable, the mode, the scaling flag, and the
// expected row with its scale.
struct Normalize2Case {
  std::string name;
  double c1, c2, c0;
  double l1, u1, l2, u2;
  int mode;
  bool scaleRows;
  double e1, e2, e0, scale;
};

TEST(RelaxationRowsTest, TwoVariableRowsAreCleanedAndScaled) {
  // Expected scales by mode, from the coefficients alone: 1 takes the largest magnitude, 2 the
  // same but at least 1, 3 the geometric mean of the extremes, 4 the Euclidean norm, and other
  // values 1. For 2 and -8, mode 3 gives sqrt(2 * 8) = 4.
  const double r = 1.0 / std::sqrt(2.0);
  const std::vector<Normalize2Case> cases = {
      {"Euclidean scale, scaled", 1, -1, 0, 0, 1, 0, 1, 4, true, r, -r, 0, std::sqrt(2.0)},
      {"Euclidean scale, not scaled", 1, -1, 0, 0, 1, 0, 1, 4, false, 1, -1, 0, std::sqrt(2.0)},
      {"never violated on the box", 1, -1, 0, 0, 1, 2, 3, 4, true, 0, 0, 0, 1},
      {"activity exactly 0", 1, -1, 0, 0, 1, 1, 3, 4, true, 0, 0, 0, 1},
      {"zero second coefficient", 3, 0, -1, -5, 5, -5, 5, 1, true, 0, 0, 0, 1},
      {"zero first coefficient", 0, 3, -1, -5, 5, -5, 5, 1, true, 0, 0, 0, 1},
      {"zero second coefficient, unbounded box", 3, 0, -1, -kInf, kInf, -kInf, kInf, 4, true, 0, 0, 0, 1},
      {"tiny constant dropped first", 1, -1, 1e-40, 0, 1, 1, 2, 1, false, 0, 0, 0, 1},
      {"tiny constant dropped, row kept", 2, -1, 1e-40, 0, 1, 0, 2, 1, false, 2, -1, 0, 2},
      {"coefficient at 1e12", 1e12, -1, 0, 0, 1, 0, 1, 1, true, 0, 0, 0, 1},
      {"coefficient at -1e12", 1, -1e12, 0, 0, 1, 0, 1, 1, true, 0, 0, 0, 1},
      {"coefficient below 1e12", 9.9e11, -1, 0, 0, 1, 0, 1, 1, false, 9.9e11, -1, 0, 9.9e11},
      {"vanishing coefficient", 1, -1e-33, 0, 0, 1, 0, 1, 1, true, 0, 0, 0, 1},
      {"max magnitude", -3, 2, 1, 0, 1, 0, 1, 1, true, -1, 2.0 / 3.0, 1.0 / 3.0, 3},
      {"max magnitude and 1, small row", 0.25, -0.5, 0.125, 0, 1, 0, 1, 2, true, 0.25, -0.5, 0.125, 1},
      {"max magnitude and 1, large row", 4, -8, 2, 0, 1, 0, 1, 2, true, 0.5, -1, 0.25, 8},
      {"geometric mean", 2, -8, 0, 0, 1, 0, 1, 3, true, 0.5, -2, 0, 4},
      {"other mode", 2, -8, 1, 0, 1, 0, 1, 7, true, 2, -8, 1, 1},
      {"mode 0", 2, -8, 1, 0, 1, 0, 1, 0, true, 2, -8, 1, 1},
      {"infinite bound keeps the row", 1, 1, -1, 0, kInf, 0, 1, 1, true, 1, 1, -1, 1},
      {"negative coefficient uses the lower bound", -1, -1, -1, -kInf, 0, 0, 1, 1, true, -1, -1, -1, 1},
      {"NaN coefficient propagates into the scale", kNaN, 1, 0, 0, 1, 0, 1, 1, false, kNaN, 1, 0, kNaN},
  };
  // A row is emptied when its largest value over the box is at most 0: x - y with x in [0, 1] and
  // y in [2, 3] peaks at 1 - 2 = -1. It is also emptied when a coefficient is zero, vanishing or
  // at least 1e12 in magnitude, even if the box violates it, as 3x - 1 does on [-5, 5]. Dropping a
  // row can only loosen a relaxation.
  for (const Normalize2Case& c : cases) {
    Relax2 row;
    row.firstVar = 1;
    row.secondVar = 0;
    row.firstCoef = c.c1;
    row.secondCoef = c.c2;
    row.constant = c.c0;
    // 17 is a stale value that normalizeRow must overwrite, also when it empties the row or the
    // mode leaves the scale at 1.
    row.scale = 17;
    // The first variable has index 1 and the second index 0, so the bounds are stored in swapped
    // order. Looking them up by position in the row instead of by variable would fail the cases
    // with different boxes.
    const std::vector<double> lower = {c.l2, c.l1};
    const std::vector<double> upper = {c.u2, c.u1};
    row.normalizeRow(c.mode, c.scaleRows, lower, upper);
    // With scaleRows off, the scale is still computed and stored but the coefficients stay as they
    // were: 2 and -1 keep their values and the scale becomes 2.
    EXPECT_TRUE(sameNumber(row.firstCoef, c.e1) && sameNumber(row.secondCoef, c.e2) &&
                sameNumber(row.constant, c.e0) && sameNumber(row.scale, c.scale))
        << c.name << ": " << rowText(row);
    EXPECT_EQ(row.firstVar, 1u) << c.name;
    EXPECT_EQ(row.secondVar, 0u) << c.name;
  }
}

// This overload takes the mode from the parameters and the scaling flag from the lists, instead of
// receiving both as arguments.
TEST(RelaxationRowsTest, NormalizationReadsTheListsSettings) {
  NlpParameters parameters;
  parameters.relaxationScaling = 1;
  RelaxationRowLists lists(&parameters);
  lists.scaleRows = true;
  const std::vector<double> lower = {0, 0, 0};
  const std::vector<double> upper = {1, 1, 1};
  Relax2 two;
  two.firstVar = 0;
  two.secondVar = 1;
  two.firstCoef = 4;
  two.secondCoef = -2;
  two.constant = -1;
  two.normalizeRow(lists, lower, upper);
  // Mode 1 divides by the largest coefficient magnitude, 4, so (4, -2, -1) becomes (1, -0.5,
  // -0.25). The row survives because its largest value on the unit box is 4 - 1 = 3.
  EXPECT_EQ(rowText(two), rowText(Relax2{0, 1, 1, -0.5, -0.25, 4}));
  Relax3 three{0, 1, 2, 4, -2, 1, -1, 1};
  three.normalizeRow(lists, lower, upper);
  EXPECT_EQ(rowText(three), rowText(Relax3{0, 1, 2, 1, -0.5, 0.25, -0.25, 4}));
  // Without parameters the default mode (the Euclidean norm) applies.
  RelaxationRowLists bare;
  Relax2 unscaled{0, 1, 3, -4, 0, 1};
  unscaled.normalizeRow(bare, lower, upper);
  // The norm of (3, -4) is 5. It is recorded as the scale, but the coefficients are unchanged
  // because default lists do not ask for scaling.
  EXPECT_EQ(rowText(unscaled), rowText(Relax2{0, 1, 3, -4, 0, 5}));
}

struct Normalize3Case {
  std::string name;
  double c1, c2, c3, c0;
  int mode;
  bool scaleRows;
  double e1, e2, e3, e0, scale;
};

TEST(RelaxationRowsTest, ThreeVariableRowsAreCleanedAndScaled) {
  // Every variable in [0, 1].
  const std::vector<Normalize3Case> cases = {
      {"one zero coefficient is kept", 2, 0, -1, 0, 1, false, 2, 0, -1, 0, 2},
      {"two zero coefficients", 2, 0, 0, -1, 1, true, 0, 0, 0, 0, 1},
      {"three zero coefficients", 0, 0, 0, 1, 1, true, 0, 0, 0, 0, 1},
      {"tiny coefficient becomes 0", 2, 1e-40, -1, 0, 1, false, 2, 0, -1, 0, 2},
      {"tiny coefficients leave one", 2, 1e-40, -1e-35, 1, 1, false, 0, 0, 0, 0, 1},
      {"tiny constant becomes 0", 1, 1, -1, -1e-40, 1, false, 1, 1, -1, 0, 1},
      {"tiny constant dropped before the activity test", -1, -1, -1, 1e-40, 1, false, 0, 0, 0, 0, 1},
      {"never violated on the box", 1, -1, -1, -1, 1, false, 0, 0, 0, 0, 1},
      {"coefficient at 1e12", 1, -1, 1e12, 0, 1, false, 0, 0, 0, 0, 1},
      {"coefficient just below 1e12", 1, -1, 9.9e11, 0, 1, false, 1, -1, 9.9e11, 0, 9.9e11},
      {"max magnitude", -4, 2, 1, -1, 1, true, -1, 0.5, 0.25, -0.25, 4},
      {"max magnitude and 1", 0.5, -0.25, 0.125, 0, 2, true, 0.5, -0.25, 0.125, 0, 1},
      {"geometric mean of the nonzero extremes", 8, 0, -2, 1, 3, true, 2, 0, -0.5, 0.25, 4},
      {"Euclidean norm", 2, -3, 6, 7, 4, true, 2.0 / 7, -3.0 / 7, 6.0 / 7, 1, 7},
      {"other mode", 2, -3, 6, 7, 9, true, 2, -3, 6, 7, 1},
      {"NaN coefficient in the geometric mean", 2, kNaN, 1, 0, 3, false, 2, kNaN, 1, 0, kNaN},
  };
  // Four entries are needed because the rows below use variables 3, 0 and 2. Variable 1 belongs to
  // no row.
  const std::vector<double> lower = {0, 0, 0, 0};
  const std::vector<double> upper = {1, 1, 1, 1};
  for (const Normalize3Case& c : cases) {
    // A three-variable row may keep one zero coefficient, unlike a two-variable row, but is
    // emptied once two are zero. Tiny values count as zero before that test, so 2, 1e-40, -1e-35
    // leaves one coefficient and the row goes. Geometric means skip zeros: 8, 0, -2 gives sqrt(8 *
    // 2) = 4.
    Relax3 row{3, 0, 2, c.c1, c.c2, c.c3, c.c0, 9};
    row.normalizeRow(c.mode, c.scaleRows, lower, upper);
    EXPECT_TRUE(sameNumber(row.firstCoef, c.e1) && sameNumber(row.secondCoef, c.e2) &&
                sameNumber(row.thirdCoef, c.e3) && sameNumber(row.constant, c.e0) && sameNumber(row.scale, c.scale))
        << c.name << ": " << rowText(row);
    EXPECT_EQ(row.firstVar, 3u) << c.name;
    EXPECT_EQ(row.thirdVar, 2u) << c.name;
  }
}

// In plain double arithmetic 1e16 + 1 rounds back to 1e16, so the first case would give 0 instead
// of 1. A sum that is not finite comes back as +infinity whatever its sign, including NaN and
// negative overflow, so a row read as "value <= 0" cannot appear satisfied by an unusable value.
TEST(RelaxationRowsTest, CompensatedSumOfFour) {
  struct Case {
    double a, b, c, d, sum;
  };
  const std::vector<Case> cases = {
      {1e16, 1, -1e16, 0, 1},
      {1, 2, 3, 4, 10},
      {1e16, 1, 1, -1e16, 2},
      {0.1, 0.2, -0.3, 0, 2.7755575615628914e-17},  // the exact sum of the three doubles
      {kInf, 1, 2, 3, kInf},
      {1, -kInf, 2, 3, kInf},
      {1, 2, kNaN, 3, kInf},
      {1e308, 1e308, 0, 0, kInf},
      {-1e308, -1e308, 0, 0, kInf},
      {-5, 2, 0, 0, -3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compensatedSum4(c.a, c.b, c.c, c.d), c.sum) << c.a << " " << c.b << " " << c.c << " " << c.d;
  }
}

// Cleaning and scaling keep the solution set: random rows cutting a random
// box, random points of the box on both sides of the row keep their side;
// a row emptied as never violated holds at every point of the box.
TEST(RelaxationRowsTest, NormalizationKeepsEverySideOfTheRow) {
  // The fixed seed makes the engine's sequence repeatable. How the distribution maps it to doubles
  // is up to the standard library, so the instances may differ between platforms.
  std::mt19937_64 generator(20261220);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // Magnitudes are spread evenly in the exponent between 1e-3 and 1e3, so rows often mix
  // coefficients of very different size, and either sign is equally likely.
  auto coefficient = [&]() {
    const double magnitude = std::pow(10.0, -3.0 + 6.0 * unit(generator));
    return unit(generator) < 0.5 ? -magnitude : magnitude;
  };
  int kept = 0, emptied = 0, below = 0, above = 0;
  for (int instance = 0; instance < 400; ++instance) {
    // The mode cycles with period 5 and the row type with period 2, so ten consecutive instances
    // cover each mode with both row types.
    const int mode = 1 + instance % 5;  // 5: unit scale
    std::vector<double> lower(3), upper(3);
    for (int v = 0; v < 3; ++v) {
      lower[v] = -10.0 + 20.0 * unit(generator);
      upper[v] = lower[v] + 0.1 + 5.0 * unit(generator);
    }
    auto pointOfBox = [&]() {
      std::vector<double> x(3);
      for (int v = 0; v < 3; ++v) x[v] = lower[v] + (upper[v] - lower[v]) * unit(generator);
      return x;
    };
    const bool three = instance % 2 == 1;
    // A two-variable row gets c3 = 0, which lets the anchor, the reference value and the message
    // use the three-variable formulas for both types.
    const double c1 = coefficient(), c2 = coefficient(), c3 = three ? coefficient() : 0.0;
    // The row through a point of the box, shifted so that some rows miss it.
    const std::vector<double> anchor = pointOfBox();
    // About one row in five is shifted by up to 15 either way, the others by at most 0.25. The
    // large shifts are what push a row off the box, and a large negative one makes it redundant.
    const double shift = (unit(generator) < 0.2 ? 30.0 : 0.5) * (unit(generator) - 0.5);
    // By this choice the row's value at the anchor equals the shift, so a small shift leaves the
    // row passing close to a point of the box.
    const double c0 = -(c1 * anchor[0] + c2 * anchor[1] + c3 * anchor[2]) + shift;
    Relax2 row2{0, 1, c1, c2, c0, 1};
    Relax3 row3{0, 1, 2, c1, c2, c3, c0, 1};
    if (three) row3.normalizeRow(mode, true, lower, upper);
    else row2.normalizeRow(mode, true, lower, upper);
    const bool isEmpty = three ? row3.isEmpty() : row2.isEmpty();
    (isEmpty ? emptied : kept)++;
    const std::string instanceText = "instance " + std::to_string(instance) + " mode " + std::to_string(mode) +
                                     " row " + rowText(Relax3{0, 1, 2, c1, c2, c3, c0, 1}) + " box [" +
                                     std::to_string(lower[0]) + ", " + std::to_string(upper[0]) + "] x [" +
                                     std::to_string(lower[1]) + ", " + std::to_string(upper[1]) + "] x [" +
                                     std::to_string(lower[2]) + ", " + std::to_string(upper[2]) + "]";
    for (int p = 0; p < 50; ++p) {
      const std::vector<double> x = pointOfBox();
      const long double before = static_cast<long double>(c1) * x[0] + static_cast<long double>(c2) * x[1] +
                                 static_cast<long double>(c3) * x[2] + c0;
      // The sum of the term magnitudes sets the scale of the rounding error. A point whose value
      // is below 1e-9 of it has no reliable side and is skipped.
      const long double size = std::fabs(c1 * x[0]) + std::fabs(c2 * x[1]) + std::fabs(c3 * x[2]) + std::fabs(c0);
      if (std::fabs(before) < 1e-9L * size) continue;  // on the row within rounding
      if (isEmpty) {
        // Strictly negative is the right test here, because points with a value near zero were
        // skipped above.
        ASSERT_LT(before, 0.0L) << instanceText << " point " << x[0] << " " << x[1] << " " << x[2];
        continue;
      }
      const long double after =
          three ? static_cast<long double>(row3.firstCoef) * x[0] + static_cast<long double>(row3.secondCoef) * x[1] +
                      static_cast<long double>(row3.thirdCoef) * x[2] + row3.constant
                : static_cast<long double>(row2.firstCoef) * x[0] + static_cast<long double>(row2.secondCoef) * x[1] +
                      row2.constant;
      (before <= 0 ? below : above)++;
      // Dividing by a positive scale changes the value but not its sign, so the side must match
      // while the values themselves may differ.
      ASSERT_EQ(before <= 0, after <= 0) << instanceText << " point " << x[0] << " " << x[1] << " " << x[2]
                                         << " normalised " << (three ? rowText(row3) : rowText(row2));
    }
  }
  // The instances exercise both outcomes and both sides.
  EXPECT_GT(kept, 100);
  // These lower limits keep the test from passing without having tried anything, for example if
  // every row were emptied or every point lay on one side.
  EXPECT_GT(emptied, 10);
  EXPECT_GT(below, 1000);
  EXPECT_GT(above, 1000);
}

TEST(RelaxationRowsTest, EvaluationMatchesDirectComputation) {
  std::mt19937_64 generator(7311);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int instance = 0; instance < 1000; ++instance) {
    const Relax2 row{2, 0, 100 * unit(generator), 100 * unit(generator), 100 * unit(generator), 1};
    const std::vector<double> x = {10 * unit(generator), 10 * unit(generator), 10 * unit(generator)};
    // The products are rounded to double and only the sum is taken in long double, so the tight
    // relative tolerance measures how well evaluate adds up. The 1e-300 keeps the tolerance above
    // zero when the sum is 0.
    const long double direct =
        static_cast<long double>(x[2] * row.firstCoef) + static_cast<long double>(x[0] * row.secondCoef) + row.constant;
    EXPECT_NEAR(row.evaluate(x), static_cast<double>(direct), 1e-15 * (std::fabs(static_cast<double>(direct)) + 1e-300))
        << "instance " << instance << " row " << rowText(row) << " at " << x[0] << " " << x[1] << " " << x[2];
  }
  // Cancellation is summed without loss; non-finite values read as +infinity.
  EXPECT_EQ((Relax2{0, 1, 1e16, 1, -1e16, 1}.evaluate({1, 1})), 1.0);
  // The extra parentheses keep the preprocessor from splitting the macro's arguments at the commas
  // inside the braces.
  EXPECT_EQ((Relax2{0, 1, 1, 1, 0, 1}.evaluate({-kInf, 1})), kInf);
  EXPECT_EQ((Relax2{0, 1, 1, 1, 0, 1}.evaluate({kNaN, 1})), kInf);
  // Zero times infinity is NaN, so an infinite point gives +infinity even for a row whose
  // coefficients are both zero.
  EXPECT_EQ((Relax2{0, 1, 0, 0, 0, 1}.evaluate({kInf, 1})), kInf);
  // The first coefficient belongs to variable 1: 2 * 4 - 3 * 1 + 0.5 = 5.5.
  EXPECT_EQ((Relax2{1, 0, 2, -3, 0.5, 1}.evaluate({1, 4})), 5.5);
}

TEST(RelaxationRowsTest, ScaledGradientAddsBothCoefficients) {
  std::vector<double> gradient = {1, 2, 3};
  Relax2{2, 0, 4, -1, 9, 1}.addScaledGradientUncompensated(gradient, 0.5);
  // Factor times coefficient is added to what is already there: 3 + 0.5 * 4 = 5 and 1 - 0.5 * 1 =
  // 0.5. The constant 9 plays no part.
  EXPECT_EQ(gradient, (std::vector<double>{0.5, 2, 5}));
  // A row over one variable twice adds both coefficients to it.
  Relax2{1, 1, 4, -1, 9, 1}.addScaledGradientUncompensated(gradient, -2);
  // Variable 1 receives both contributions: 2 - 2 * 4 + 2 * 1 = -4.
  EXPECT_EQ(gradient, (std::vector<double>{0.5, -4, 5}));
}

TEST(RelaxationRowsTest, RowTexts) {
  // Signs stay with the numbers, hence "+ -2.5", and the scale is not printed.
  EXPECT_EQ((Relax2{3, 7, 1, -2.5, 0.125, 1}.toString()), "1 x3 + -2.5 x7 + 0.125 <= 0");
  // Numbers are shortened to six significant digits, so this text is for reading and cannot
  // restore a row. The largest 64-bit index must print in full.
  EXPECT_EQ((Relax2{0, 18446744073709551615u, 1.0 / 3.0, 1e20, 0, 1}.toString()),
            "0.333333 x0 + 1e+20 x18446744073709551615 + 0 <= 0");
  EXPECT_EQ((Relax2{}.toString()), "0 x0 + 0 x0 + 0 <= 0");
  EXPECT_EQ((Relax3{4, 5, 6, 1, 2, -3, -1e-7, 1}.toString()), "1 x4 + 2 x5 + -3 x6 + -1e-07 <= 0");
  EXPECT_EQ((Relax3{0, 1, 2, std::sqrt(0.5), kInf, kNaN, -kInf, 1}.toString()),
            "0.707107 x0 + inf x1 + nan x2 + -inf <= 0");
}

}  // namespace relaxation_rows_test
}  // namespace vorlan
