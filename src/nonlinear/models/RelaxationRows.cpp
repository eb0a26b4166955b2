#include "nonlinear/models/RelaxationRows.h"

#include <cmath>
#include <limits>

namespace vorlan {

namespace {

// s + e = a + b exactly.
inline void twoSum(double a, double b, double& s, double& e) noexcept {
  s = a + b;
  const double z = s - a;
  e = (a - (s - z)) + (b - z);
}

// fa b - a fb with the rounding errors of both products and of their
// difference carried along; +infinity when the result is not finite.
double secantNumerator(double a, double fa, double b, double fb) noexcept {
  const double p = a * fb;
  const double q = fa * b;
  const double ep = std::fma(a, fb, -p);
  const double eq = std::fma(b, fa, -q);
  double s1, e1;
  twoSum(q, -p, s1, e1);
  double s2, e2;
  twoSum(s1, e1 + eq, s2, e2);
  double s3, e3;
  twoSum(s2, -ep, s3, e3);
  const double result = s3 + (e2 + e3);
  return std::isfinite(result) ? result : std::numeric_limits<double>::infinity();
}

}  // namespace

void Relax2::secantLine(double a, double fa, double b, double fb) noexcept {
  if (a == 0.0 && b == 0.0) {
    constant = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  firstCoef = (fb - fa) / (b - a);
  constant = secantNumerator(a, fa, b, fb) / (b - a);
}

double Relax2::setSecantOver(double a, double fa, double b, double fb) noexcept {
  secantLine(a, fa, b, fb);
  firstCoef = -firstCoef;
  secondCoef = 1.0;
  constant = -constant;
  if (std::isnan(constant)) {
    clear();
    return 0.0;
  }
  return 1.0;
}

void Relax2::setSecantUnder(double a, double fa, double b, double fb) noexcept {
  secantLine(a, fa, b, fb);
  secondCoef = -1.0;
  if (std::isnan(constant)) clear();
}

void Relax2::setTangentUnder(double a, double fa, double s) noexcept {
  firstCoef = s;
  secondCoef = -1.0;
  constant = std::fma(-a, s, fa);
}

void Relax2::setTangentOver(double a, double fa, double s) noexcept {
  firstCoef = -s;
  secondCoef = 1.0;
  constant = -std::fma(-a, s, fa);
}

}  // namespace vorlan
