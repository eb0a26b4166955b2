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
#include <string>
#include <vector>

namespace vorlan {

class RelaxationRowLists;

// a + b + c + d added in this order with error-free two-sum steps, the
// accumulated errors added to the final sum; a result that is NaN or
// infinite is returned as +infinity.
double compensatedSum4(double a, double b, double c, double d) noexcept;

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

  // Cleans the row over the box [lower, upper]: a constant below 5e-32 in
  // magnitude becomes 0; the row is emptied when a coefficient reaches
  // 4.5e15 in magnitude, when a coefficient is 0 or below 5e-32, or when its
  // maximal activity over the box is <= 0 (it can never be violated).
  // Otherwise `scale` follows the scaling mode (1: max |c|; 2: max(|c|, 1);
  // 3: sqrt |c1 c2|; 4: the Euclidean norm of (c1, c2); any other: 1) and,
  // with scaleRows, the coefficients and the constant are divided by it.
  // `scale` is 1 on an emptied row. NaN data propagates into the scale.
  void normalizeRow(std::int32_t scalingMode, bool scaleRows, const std::vector<double>& lower,
                    const std::vector<double>& upper) noexcept;
  // The same with the mode of the lists' parameters (the default mode when
  // they have none) and their row-scaling flag.
  void normalizeRow(const RelaxationRowLists& settings, const std::vector<double>& lower,
                    const std::vector<double>& upper) noexcept;
  // firstCoef x[firstVar] + secondCoef x[secondVar] + constant, summed
  // without rounding loss; +infinity when NaN or infinite.
  double evaluate(const std::vector<double>& point) const noexcept;
  // vector[firstVar] += weight firstCoef, then vector[secondVar] += weight
  // secondCoef.
  void addScaledGradientUncompensated(std::vector<double>& vector, double weight) const noexcept;
  // "c1 xi + c2 xj + c0 <= 0".
  std::string toString() const;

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

  // As Relax2::normalizeRow with three coefficients: every number below
  // 5e-32 in magnitude becomes 0; the row is emptied when a coefficient
  // reaches 4.5e15 in magnitude, when its maximal activity over the box is
  // <= 0, or when two or three coefficients are 0 (one zero coefficient is
  // kept). Mode 3 scales by sqrt(largest * smallest nonzero magnitude).
  void normalizeRow(std::int32_t scalingMode, bool scaleRows, const std::vector<double>& lower,
                    const std::vector<double>& upper) noexcept;
  void normalizeRow(const RelaxationRowLists& settings, const std::vector<double>& lower,
                    const std::vector<double>& upper) noexcept;
  // "c1 xi + c2 xj + c3 xk + c0 <= 0".
  std::string toString() const;

private:
  void clear() noexcept { firstCoef = secondCoef = thirdCoef = constant = 0.0; }
};

}  // namespace vorlan
