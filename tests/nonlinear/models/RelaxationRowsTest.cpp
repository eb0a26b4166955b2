#include "nonlinear/models/RelaxationRows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace vorlan {
namespace relaxation_rows_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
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
  Relax2 (*build)();
  double c1, c2, c0;
  double returned;  // setSecantOver's answer, NaN for the others
};

Relax2 preset() {
  Relax2 row;
  row.firstVar = 7;
  row.secondVar = 3;
  row.scale = 2.5;
  return row;
}

TEST(RelaxationRowsTest, BuildersWriteTheRowsOfSecantsAndTangents) {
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
    const Relax2 row = c.build();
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
  const double u = std::ldexp(1, -52);
  const double a = 1 + u, fa = 1 + 2 * u, b = 1, fb = 1 + u;
  Relax2 row;
  row.secantLine(a, fa, b, fb);
  EXPECT_EQ(row.constant, u);  // -u^2 / -u
  EXPECT_EQ(row.firstCoef, 1.0);
}

TEST(RelaxationRowsTest, SecantRowsHoldOnTheCurveOfAConvexFunction) {
  // y = e^x between -1 and 2: the secant lies above, tangents below.
  const double a = -1, b = 2;
  Relax2 over, under;
  over.setSecantOver(a, std::exp(a), b, std::exp(b));
  under.setTangentUnder(0.5, std::exp(0.5), std::exp(0.5));
  for (int i = 0; i <= 30; ++i) {
    const double x = a + (b - a) * i / 30.0;
    const double y = std::exp(x);
    EXPECT_LE(over.firstCoef * x + over.secondCoef * y + over.constant, 1e-12) << x;
    EXPECT_LE(under.firstCoef * x + under.secondCoef * y + under.constant, 1e-12) << x;
  }
}

}  // namespace relaxation_rows_test
}  // namespace vorlan
