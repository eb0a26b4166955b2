/*
 * Builds linear rows over two or three variables, each read as coefficients times variables plus a
 * constant <= 0, and serves them to the solvers. For two variables the secant and tangent setters
 * turn points of a curve into coefficients; normalizeRow then clears a row that is useless over
 * the given bounds, or scales it. After that a row only gives its value, its constant gradient and
 * the rank-one matrix of its penalty term. Lowering a constant weakens a row, so rounding is
 * corrected in that direction. Sums that are not finite come back as +infinity, which makes a row
 * look violated rather than satisfied.
 */
#include "nonlinear/models/RelaxationRows.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/sparse/SparsityPattern.h"
#include "nonlinear/minlp/relaxations/RelaxationRowLists.h"

namespace vorlan {

namespace {

// s + e = a + b exactly.
inline void twoSum(double a, double b, double& s, double& e) noexcept {
  // Works whichever operand is larger, but only in the written order of operations: a compiler
  // allowed to reassociate would reduce e to 0. If the sum overflows, e becomes NaN, which the
  // callers' final finiteness test catches.
  s = a + b;
  const double z = s - a;
  e = (a - (s - z)) + (b - z);
}

// fa b - a fb with the rounding errors of both products and of their
// difference carried along; +infinity when the result is not finite.
double secantNumerator(double a, double fa, double b, double fb) noexcept {
  // The two products can nearly cancel, and their rounding errors would then dominate the
  // difference. Each fma recovers the exact error of its product; eq belongs to the added product
  // and ep to the subtracted one, hence the opposite signs below.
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

// A constant below this magnitude becomes 0. A coefficient below it clears a two-variable row,
// while a three-variable row only loses that term.
constexpr double kTinyRelaxationNumber = 5e-32;
// Rows with a larger coefficient are left out. Such coefficients come from
// huge bounds (a free variable's, or one that branching and tightening only
// brought down to 1e15 or so); the LP/MIP library refuses matrix entries
// from 1e15 on, and rows that large carry no useful information anyway.
constexpr double kHugeRelaxationCoefficient = 1e12;

double rowFiniteOrPlusInfinity(double x) noexcept {
  return std::isfinite(x) ? x : std::numeric_limits<double>::infinity();
}

// a + b + c with two-sum steps, the errors added to the final sum.
double rowCompensatedSum3(double a, double b, double c) noexcept {
  double s1, e1;
  twoSum(a, b, s1, e1);
  double s2, e2;
  twoSum(s1, c, s2, e2);
  return rowFiniteOrPlusInfinity(s2 + (e1 + e2));
}

// The larger of a and b, NaN when either is NaN.
double rowMaxOrNaN(double a, double b) noexcept {
  // std::max would keep or lose a NaN depending on the order of its arguments, since comparisons
  // with NaN are false.
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  return a < b ? b : a;
}

// The bound at which coefficient * x is largest.
double rowActivityBound(double coefficient, std::uint64_t variable, const std::vector<double>& lower,
                     const std::vector<double>& upper) noexcept {
  // A zero coefficient takes the lower bound. If that is infinite the product is NaN, the activity
  // sum becomes +infinity and the row is not judged redundant.
  return coefficient > 0.0 ? upper[variable] : lower[variable];
}

std::int32_t rowScalingModeOf(const RelaxationRowLists& settings) noexcept {
  // Without a parameter record the mode is that of a default-constructed NlpParameters.
  return settings.parameters != nullptr ? settings.parameters->relaxationScaling : NlpParameters{}.relaxationScaling;
}

// output[v_i] += weight (g . v) g_i over the n variables of a linear row.
template <std::size_t n>
void addRowOuterProduct(const std::uint64_t (&vars)[n], const double (&coefs)[n], const std::vector<double>& v,
                        std::vector<double>& output, double weight) noexcept {
  // The matrix g g^T is never formed. For coefficients 2 and 3, v = (1, 1) and weight 0.5, dot is
  // 5 and t is 2.5, so the outputs grow by 5 and 7.5.
  double dot = 0.0;
  for (std::size_t i = 0; i < n; ++i) dot += coefs[i] * v[vars[i]];
  const double t = weight * dot;
  for (std::size_t i = 0; i < n; ++i) output[vars[i]] += t * coefs[i];
}

template <std::size_t n>
void addRowOuterPattern(const std::uint64_t (&vars)[n], SparsityPattern& pattern) {
  // Enters the pairs i <= j by position in the row: three entries for two variables, six for
  // three. addRowOuterValues must make its additions in this same order, so change the two loops
  // together.
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i; j < n; ++j) pattern.addEntry(vars[i], vars[j]);
  }
}

template <std::size_t n>
void addRowOuterDense(const std::uint64_t (&vars)[n], const double (&coefs)[n], DenseMatrix& matrix,
                      double weight) noexcept {
  // Fills both triangles. A variable standing twice in the row still gets the right diagonal:
  // coefficients 2 and 3 add 4 + 6 + 6 + 9 = 25, the square of their sum.
  for (std::size_t i = 0; i < n; ++i) {
    matrix.at(vars[i], vars[i]) += weight * coefs[i] * coefs[i];
    for (std::size_t j = i + 1; j < n; ++j) {
      const double value = weight * coefs[i] * coefs[j];
      matrix.at(vars[i], vars[j]) += value;
      matrix.at(vars[j], vars[i]) += value;
    }
  }
}

// In the order of addRowOuterPattern, the diagonal at half weight.
template <std::size_t n>
void addRowOuterValues(const double (&coefs)[n], HessianValueCursor& cursor, double weight) noexcept {
  // For coefficients 2 and 3 and weight 1 the values are 2, 6 and 4.5, where the dense form has 4,
  // 6 and 9.
  for (std::size_t i = 0; i < n; ++i) {
    cursor.add(weight * coefs[i] * coefs[i] / 2.0);
    for (std::size_t j = i + 1; j < n; ++j) cursor.add(weight * coefs[i] * coefs[j]);
  }
}

template <std::size_t n>
void getRowGradient(const std::uint64_t (&vars)[n], const double (&coefs)[n], std::vector<std::uint64_t>* indices,
                    std::vector<double>* values) {
  // Either output may be null. Coefficients equal to 0 are listed too, so the number of entries
  // depends only on the kind of row.
  if (indices != nullptr) indices->assign(vars, vars + n);
  if (values != nullptr) values->assign(coefs, coefs + n);
}

void clearHessianOutputs(std::vector<std::uint64_t>* rows, std::vector<std::uint64_t>* columns,
                         std::vector<double>* values) noexcept {
  if (rows != nullptr) rows->clear();
  if (columns != nullptr) columns->clear();
  if (values != nullptr) values->clear();
}

}  // namespace

double compensatedSum4(double a, double b, double c, double d) noexcept {
  // The error of each step is kept aside and added last. For 1e16, 1, -1e16 and 0 a plain sum
  // gives 0, because the 1 is lost in the first step; here it survives in e1 and the result is 1.
  double s1, e1;
  twoSum(a, b, s1, e1);
  double s2, e2;
  twoSum(s1, c, s2, e2);
  double s3, e3;
  twoSum(s2, d, s3, e3);
  return rowFiniteOrPlusInfinity(s3 + ((e1 + e2) + e3));
}

// Finds the line y = firstCoef x + constant through both points. The intercept is (fa b - a fb) /
// (b - a), which avoids multiplying by the rounded slope. For the square on [1, 3] the slope is 8
// / 2 = 4 and the intercept (3 - 9) / 2 = -3. A NaN constant tells the callers that there is no
// line; two equal nonzero ends with equal values also give it, as 0 / 0.
void Relax2::secantLine(double a, double fa, double b, double fb) noexcept {
  if (a == 0.0 && b == 0.0) {
    constant = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  firstCoef = (fb - fa) / (b - a);
  constant = secantNumerator(a, fa, b, fb) / (b - a);
}

// The rounded slope and intercept of a secant can leave an end of the
// chord outside the row by a fraction of the ends' last place, a whole
// unit from 2^52 on, and a relaxation must keep every point of the curve:
// the constant is lowered until the row holds at both ends, each residual
// summed without rounding loss, one place further for the subtraction.
void Relax2::holdThrough(double a, double fa, double b, double fb) noexcept {
  if (!std::isfinite(constant)) return;
  // The callers set secondCoef to 1 or -1 beforehand, so its product with y is exact; only the
  // first product needs its rounding error passed on as a separate term.
  const auto residual = [this](double x, double y) {
    const double p = firstCoef * x;
    return compensatedSum4(p, std::fma(firstCoef, x, -p), secondCoef * y, constant);
  };
  const double excess = std::max(residual(a, fa), residual(b, fb));
  if (!(excess > 0.0)) return;
  constant = std::nextafter(constant - excess, -std::numeric_limits<double>::infinity());
}

// States y <= secant, which holds between a and b for a convex curve. The signs are turned before
// holdThrough, whose residuals are those of the finished row. For the square on [1, 3] the row is
// -4x + y + 3 <= 0, and the curve point (2, 4) gives -1. Returns 1 for a row and 0 when it was
// cleared.
double Relax2::setSecantOver(double a, double fa, double b, double fb) noexcept {
  secantLine(a, fa, b, fb);
  firstCoef = -firstCoef;
  secondCoef = 1.0;
  constant = -constant;
  if (std::isnan(constant)) {
    clear();
    return 0.0;
  }
  holdThrough(a, fa, b, fb);
  return 1.0;
}

// States y >= secant, which holds between a and b for a concave curve. For the negated square on
// [1, 3] the row is -4x - y + 3 <= 0, with value -1 at (2, -4).
void Relax2::setSecantUnder(double a, double fa, double b, double fb) noexcept {
  secantLine(a, fa, b, fb);
  secondCoef = -1.0;
  if (std::isnan(constant)) {
    clear();
    return;
  }
  holdThrough(a, fa, b, fb);
}

// States y >= fa + s (x - a), the side on which a convex curve lies. For the square at a = 3 with
// slope 6 the constant is 9 - 18 = -9, and the point (2, 4) gives 12 - 4 - 9 = -1. The fma rounds
// the constant only once.
void Relax2::setTangentUnder(double a, double fa, double s) noexcept {
  firstCoef = s;
  secondCoef = -1.0;
  constant = std::fma(-a, s, fa);
}

// The same line with all signs turned, y <= fa + s (x - a), for a concave curve.
void Relax2::setTangentOver(double a, double fa, double s) noexcept {
  firstCoef = -s;
  secondCoef = 1.0;
  constant = -std::fma(-a, s, fa);
}

void Relax2::normalizeRow(std::int32_t scalingMode, bool scaleRows, const std::vector<double>& lower,
                          const std::vector<double>& upper) noexcept {
  scale = 1.0;
  if (std::fabs(constant) < kTinyRelaxationNumber) constant = 0.0;
  const double a1 = std::fabs(firstCoef);
  const double a2 = std::fabs(secondCoef);
  if (a1 >= kHugeRelaxationCoefficient || a2 >= kHugeRelaxationCoefficient || firstCoef == 0.0 ||
      secondCoef == 0.0) {
    clear();
    return;
  }
  // The largest value the row can take over the box; at most 0 means that no point in the box
  // violates it. With x in [0, 4] and y in [0, 10], x - y - 5 reaches 4 - 0 - 5 = -1, so the row
  // is cleared. That verdict holds for these bounds only: once they widen, the row must be built
  // again.
  const double maxActivity = rowCompensatedSum3(firstCoef * rowActivityBound(firstCoef, firstVar, lower, upper),
                                             secondCoef * rowActivityBound(secondCoef, secondVar, lower, upper),
                                             constant);
  if (maxActivity <= 0.0 || a1 < kTinyRelaxationNumber || a2 < kTinyRelaxationNumber) {
    clear();
    return;
  }
  // Mode 1 brings the largest coefficient to magnitude 1, and mode 2 does so only when that
  // shrinks the row. Mode 3 makes the magnitudes multiply to 1: 4 and 9 give scale 6. Mode 4 gives
  // the coefficients unit length.
  switch (scalingMode) {
    case 1: scale = rowMaxOrNaN(a1, a2); break;
    case 2: scale = rowMaxOrNaN(rowMaxOrNaN(a1, a2), 1.0); break;
    case 3: scale = std::sqrt(a1 * a2); break;
    case 4: scale = std::sqrt(firstCoef * firstCoef + secondCoef * secondCoef); break;
    default: scale = 1.0; break;
  }
  // Dividing the constant along with the coefficients by a positive scale keeps the row's
  // direction and its solutions, up to rounding. The scale is recorded even when the row is left
  // undivided.
  if (scaleRows) {
    firstCoef /= scale;
    secondCoef /= scale;
    constant /= scale;
  }
}

void Relax2::normalizeRow(const RelaxationRowLists& settings, const std::vector<double>& lower,
                          const std::vector<double>& upper) noexcept {
  normalizeRow(rowScalingModeOf(settings), settings.scaleRows, lower, upper);
}

double Relax2::evaluate(const std::vector<double>& point) const noexcept {
  return rowCompensatedSum3(point[firstVar] * firstCoef, point[secondVar] * secondCoef, constant);
}

// A linear row has the same gradient everywhere, so no point is asked for.
void Relax2::addScaledGradientUncompensated(std::vector<double>& vector, double weight) const noexcept {
  vector[firstVar] += weight * firstCoef;
  vector[secondVar] += weight * secondCoef;
}

double Relax2::evaluate(const std::vector<double>& point) {
  // The cast picks the const overload; without it the function would call itself forever.
  return static_cast<const Relax2&>(*this).evaluate(point);
}

void Relax2::addScaledGradient(std::vector<CompensatedPair>& accumulator, double weight) const {
  // Only the coefficients are accumulated. A caller building a Lagrangian has to add weight times
  // the constant itself.
  addCompensated(accumulator[firstVar], weight * firstCoef);
  addCompensated(accumulator[secondVar], weight * secondCoef);
}

void Relax2::getGradient(std::vector<std::uint64_t>* indices, std::vector<double>* values) const {
  getRowGradient({firstVar, secondVar}, {firstCoef, secondCoef}, indices, values);
}

void Relax2::getHessian(std::vector<std::uint64_t>* rows, std::vector<std::uint64_t>* columns,
                        std::vector<double>* values) const {
  // The row has no second derivatives, so whatever the vectors held is removed. The penalty
  // functions below instead add weight g g^T, the second derivative of weight / 2 times the
  // squared row value.
  clearHessianOutputs(rows, columns, values);
}

void Relax2::addScaledPenaltyHessianProduct(const std::vector<double>& v, std::vector<double>& output,
                                            double weight) const {
  addRowOuterProduct({firstVar, secondVar}, {firstCoef, secondCoef}, v, output, weight);
}

void Relax2::addPenaltyHessianPattern(SparsityPattern& pattern) const {
  addRowOuterPattern({firstVar, secondVar}, pattern);
}

void Relax2::addScaledPenaltyHessianDense(DenseMatrix& matrix, double weight) const {
  addRowOuterDense({firstVar, secondVar}, {firstCoef, secondCoef}, matrix, weight);
}

void Relax2::addScaledPenaltyHessianValues(HessianValueCursor& cursor, double weight) const {
  addRowOuterValues({firstCoef, secondCoef}, cursor, weight);
}

std::string Relax2::toString() const {
  std::ostringstream out;
  // For reading only: the stream's default precision keeps six significant digits, and a negative
  // term prints as "+ -3".
  out << firstCoef << " x" << firstVar << " + " << secondCoef << " x" << secondVar << " + " << constant << " <= 0";
  return out.str();
}

void Relax3::normalizeRow(std::int32_t scalingMode, bool scaleRows, const std::vector<double>& lower,
                          const std::vector<double>& upper) noexcept {
  scale = 1.0;
  // This must come before the magnitudes are taken, because the count of zeros and the search for
  // the smallest coefficient both test for exactly 0.
  for (double* number : {&firstCoef, &secondCoef, &thirdCoef, &constant}) {
    if (std::fabs(*number) < kTinyRelaxationNumber) *number = 0.0;
  }
  const double a1 = std::fabs(firstCoef);
  const double a2 = std::fabs(secondCoef);
  const double a3 = std::fabs(thirdCoef);
  if (a1 >= kHugeRelaxationCoefficient || a2 >= kHugeRelaxationCoefficient || a3 >= kHugeRelaxationCoefficient) {
    clear();
    return;
  }
  const double maxActivity = compensatedSum4(firstCoef * rowActivityBound(firstCoef, firstVar, lower, upper),
                                             secondCoef * rowActivityBound(secondCoef, secondVar, lower, upper),
                                             thirdCoef * rowActivityBound(thirdCoef, thirdVar, lower, upper),
                                             constant);
  // One zero coefficient leaves a usable row in two variables. With two or more zeros at most one
  // variable remains, and the row is cleared.
  const int zeros = (firstCoef == 0.0) + (secondCoef == 0.0) + (thirdCoef == 0.0);
  if (maxActivity <= 0.0 || zeros >= 2) {
    clear();
    return;
  }
  const double largest = rowMaxOrNaN(rowMaxOrNaN(a1, a2), a3);
  switch (scalingMode) {
    case 1: scale = largest; break;
    case 2: scale = rowMaxOrNaN(largest, 1.0); break;
    case 3: {
      // Zeros are skipped, since they would make the scale 0. At least two coefficients are
      // nonzero here. For 8, 0 and 2 the scale is sqrt(8 * 2) = 4, and the row becomes 2, 0 and
      // 0.5.
      double smallest = std::numeric_limits<double>::infinity();
      for (double a : {a1, a2, a3}) {
        if (a != 0.0 && a < smallest) smallest = a;
      }
      // A NaN coefficient has made the largest magnitude NaN.
      scale = std::sqrt(largest * smallest);
      break;
    }
    case 4: scale = std::sqrt(firstCoef * firstCoef + secondCoef * secondCoef + thirdCoef * thirdCoef); break;
    default: scale = 1.0; break;
  }
  if (scaleRows) {
    firstCoef /= scale;
    secondCoef /= scale;
    thirdCoef /= scale;
    constant /= scale;
  }
}

void Relax3::normalizeRow(const RelaxationRowLists& settings, const std::vector<double>& lower,
                          const std::vector<double>& upper) noexcept {
  normalizeRow(rowScalingModeOf(settings), settings.scaleRows, lower, upper);
}

double Relax3::evaluate(const std::vector<double>& point) const noexcept {
  // The three products are rounded singly; only their sum with the constant is compensated.
  return compensatedSum4(point[firstVar] * firstCoef, point[secondVar] * secondCoef, point[thirdVar] * thirdCoef,
                         constant);
}

double Relax3::evaluate(const std::vector<double>& point) {
  return static_cast<const Relax3&>(*this).evaluate(point);
}

void Relax3::addScaledGradient(std::vector<CompensatedPair>& accumulator, double weight) const {
  addCompensated(accumulator[firstVar], weight * firstCoef);
  addCompensated(accumulator[secondVar], weight * secondCoef);
  addCompensated(accumulator[thirdVar], weight * thirdCoef);
}

void Relax3::addScaledGradientUncompensated(std::vector<double>& vector, double weight) const noexcept {
  vector[firstVar] += weight * firstCoef;
  vector[secondVar] += weight * secondCoef;
  vector[thirdVar] += weight * thirdCoef;
}

void Relax3::getGradient(std::vector<std::uint64_t>* indices, std::vector<double>* values) const {
  // The variables stand in the same order here as in the penalty functions below, so position i
  // means the same term in all of them.
  getRowGradient({firstVar, secondVar, thirdVar}, {firstCoef, secondCoef, thirdCoef}, indices, values);
}

void Relax3::getHessian(std::vector<std::uint64_t>* rows, std::vector<std::uint64_t>* columns,
                        std::vector<double>* values) const {
  clearHessianOutputs(rows, columns, values);
}

void Relax3::addScaledPenaltyHessianProduct(const std::vector<double>& v, std::vector<double>& output,
                                            double weight) const {
  addRowOuterProduct({firstVar, secondVar, thirdVar}, {firstCoef, secondCoef, thirdCoef}, v, output, weight);
}

void Relax3::addPenaltyHessianPattern(SparsityPattern& pattern) const {
  addRowOuterPattern({firstVar, secondVar, thirdVar}, pattern);
}

void Relax3::addScaledPenaltyHessianDense(DenseMatrix& matrix, double weight) const {
  addRowOuterDense({firstVar, secondVar, thirdVar}, {firstCoef, secondCoef, thirdCoef}, matrix, weight);
}

void Relax3::addScaledPenaltyHessianValues(HessianValueCursor& cursor, double weight) const {
  // Adds six values, including those of a zero coefficient, so that the cursor keeps step with the
  // pattern.
  addRowOuterValues({firstCoef, secondCoef, thirdCoef}, cursor, weight);
}

std::string Relax3::toString() const {
  std::ostringstream out;
  out << firstCoef << " x" << firstVar << " + " << secondCoef << " x" << secondVar << " + " << thirdCoef << " x"
      << thirdVar << " + " << constant << " <= 0";
  return out.str();
}

}  // namespace vorlan
