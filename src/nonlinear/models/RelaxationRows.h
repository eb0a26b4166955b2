// The two- and three-variable rows of the linear relaxation:
// firstCoef x[firstVar] + secondCoef x[secondVar] (+ thirdCoef x[thirdVar])
// + constant <= 0.
//
// The relations of the factored model write these rows into the
// relaxation's row lists; the builders below fill the coefficients of a
// two-variable row from secants and tangents of a curve y = f(x), the
// first variable being the argument x and the second the result y. The
// caller writes the two indices. A row whose numbers are all 0 is empty:
// it keeps its place in its list and constrains nothing. `scale` is set by
// the relaxation's normalisation and never touched by the builders.
#pragma once

#include <cmath>
#include <cstdint>

namespace vorlan {

// The scale of a relaxation row by its constant: max(1, |c|).
inline double relaxationRowScale(double c) noexcept {
  const double magnitude = std::fabs(c);
  return magnitude < 1.0 ? 1.0 : magnitude;
}

struct Relax2 {
  std::uint64_t firstVar = 0;
  std::uint64_t secondVar = 0;
  double firstCoef = 0.0;
  double secondCoef = 0.0;
  double constant = 0.0;
  double scale = 1.0;

  double constantScale() const noexcept { return relaxationRowScale(constant); }
  bool isEmpty() const noexcept { return firstCoef == 0.0 && secondCoef == 0.0 && constant == 0.0; }

  // The secant of the curve through (a, fa) and (b, fb): firstCoef gets its
  // slope (fb - fa) / (b - a) and constant its intercept
  // (fa b - a fb) / (b - a), the numerator summed without rounding loss
  // (+infinity when it is not finite). When a and b are both 0 the constant
  // becomes NaN and the slope is left as it was. secondCoef is untouched.
  void secantLine(double a, double fa, double b, double fb) noexcept;
  // y - secant(x) <= 0 (the curve lies below the secant). A NaN constant
  // empties the row. Returns 1 for a written row, 0 for an emptied one.
  double setSecantOver(double a, double fa, double b, double fb) noexcept;
  // secant(x) - y <= 0; a NaN constant empties the row.
  void setSecantUnder(double a, double fa, double b, double fb) noexcept;
  // fa + s (x - a) - y <= 0, the tangent of slope s at (a, fa).
  void setTangentUnder(double a, double fa, double s) noexcept;
  // y - (fa + s (x - a)) <= 0.
  void setTangentOver(double a, double fa, double s) noexcept;

private:
  void clear() noexcept { firstCoef = secondCoef = constant = 0.0; }
};

struct Relax3 {
  std::uint64_t firstVar = 0;
  std::uint64_t secondVar = 0;
  std::uint64_t thirdVar = 0;
  double firstCoef = 0.0;
  double secondCoef = 0.0;
  double thirdCoef = 0.0;
  double constant = 0.0;
  double scale = 1.0;

  double constantScale() const noexcept { return relaxationRowScale(constant); }
  bool isEmpty() const noexcept {
    return firstCoef == 0.0 && secondCoef == 0.0 && thirdCoef == 0.0 && constant == 0.0;
  }
};

}  // namespace vorlan
