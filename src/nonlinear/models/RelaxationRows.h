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
//
// As rows of the convex relaxation the two kinds answer the constraint
// interface: linear and convex, the fixed coefficients as gradient, no
// Hessian, g g^T as outer product, valid unless empty, violation scale
// max(1, |constant|) and factor 1 / scale. The model-side operations do
// nothing (RelaxationConstraint).
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "nonlinear/minlp/relaxations/RelaxationConstraint.h"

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

struct Relax2 : RelaxationConstraint {
  Relax2() = default;
  Relax2(std::uint64_t firstVar, std::uint64_t secondVar, double firstCoef, double secondCoef, double constant,
         double scale) noexcept
      : firstVar(firstVar), secondVar(secondVar), firstCoef(firstCoef), secondCoef(secondCoef), constant(constant),
        scale(scale) {}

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
  // Lowers the constant, when rounding left (a, fa) or (b, fb) outside the
  // row, until both hold.
  void holdThrough(double a, double fa, double b, double fb) noexcept;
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
  // 1e12 in magnitude, when a coefficient is 0 or below 5e-32, or when its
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
  void addScaledGradientUncompensated(std::vector<double>& vector, double weight) const noexcept override;
  // "c1 xi + c2 xj + c0 <= 0".
  std::string toString() const override;

  // The constraint interface.
  std::uint64_t size() const override { return 3; }
  std::uint64_t nbVariables() const override { return 2; }
  bool isLinear() const override { return true; }
  bool isConvex() const override { return true; }
  // As the const evaluate.
  double evaluate(const std::vector<double>& point) override;
  void computeDerivatives(const std::vector<double>&) override {}
  void addScaledGradient(std::vector<CompensatedPair>& accumulator, double weight) const override;
  void getGradient(std::vector<std::uint64_t>* indices, std::vector<double>* values) const override;
  // Empties the given outputs.
  void getHessian(std::vector<std::uint64_t>* rows, std::vector<std::uint64_t>* columns,
                  std::vector<double>* values) const override;
  void addScaledHessianProduct(const std::vector<double>&, std::vector<double>&, double) const override {}
  void addScaledPenaltyHessianProduct(const std::vector<double>& v, std::vector<double>& output,
                                      double weight) const override;
  void addHessianPattern(SparsityPattern&) const override {}
  // (first, first), (first, second), (second, second).
  void addPenaltyHessianPattern(SparsityPattern& pattern) const override;
  void addScaledHessianDense(DenseMatrix&, double) const override {}
  void addScaledHessianValues(HessianValueCursor&, double) const override {}
  void addScaledPenaltyHessianDense(DenseMatrix& matrix, double weight) const override;
  void addScaledPenaltyHessianValues(HessianValueCursor& cursor, double weight) const override;
  void skipHessianValues(HessianValueCursor&) const override {}
  void skipPenaltyHessianValues(HessianValueCursor& cursor) const override { cursor.skip(3); }
  std::uint64_t nbHessianEntries() const override { return 0; }
  std::uint64_t nbPenaltyHessianEntries() const override { return 3; }
  std::uint64_t hessianProductCost() const override { return 0; }
  std::uint64_t penaltyHessianProductCost() const override { return 4; }
  bool isValid() const override { return !isEmpty(); }
  double violationScale(const std::vector<double>&) const override { return constantScale(); }
  // 1 / scale.
  double scalingFactor(const NlpParameters&, const std::vector<double>&, const std::vector<double>&,
                       std::vector<double>&) const override {
    return 1.0 / scale;
  }

private:
  void clear() noexcept { firstCoef = secondCoef = constant = 0.0; }
};

struct Relax3 : RelaxationConstraint {
  Relax3() = default;
  Relax3(std::uint64_t firstVar, std::uint64_t secondVar, std::uint64_t thirdVar, double firstCoef,
         double secondCoef, double thirdCoef, double constant, double scale) noexcept
      : firstVar(firstVar), secondVar(secondVar), thirdVar(thirdVar), firstCoef(firstCoef), secondCoef(secondCoef),
        thirdCoef(thirdCoef), constant(constant), scale(scale) {}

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
  // firstCoef x[firstVar] + secondCoef x[secondVar] + thirdCoef
  // x[thirdVar] + constant, summed without rounding loss; +infinity when NaN
  // or infinite.
  double evaluate(const std::vector<double>& point) const noexcept;
  // "c1 xi + c2 xj + c3 xk + c0 <= 0".
  std::string toString() const override;

  // The constraint interface.
  std::uint64_t size() const override { return 4; }
  std::uint64_t nbVariables() const override { return 3; }
  bool isLinear() const override { return true; }
  bool isConvex() const override { return true; }
  // As the const evaluate.
  double evaluate(const std::vector<double>& point) override;
  void computeDerivatives(const std::vector<double>&) override {}
  void addScaledGradient(std::vector<CompensatedPair>& accumulator, double weight) const override;
  void addScaledGradientUncompensated(std::vector<double>& vector, double weight) const noexcept override;
  void getGradient(std::vector<std::uint64_t>* indices, std::vector<double>* values) const override;
  // Empties the given outputs.
  void getHessian(std::vector<std::uint64_t>* rows, std::vector<std::uint64_t>* columns,
                  std::vector<double>* values) const override;
  void addScaledHessianProduct(const std::vector<double>&, std::vector<double>&, double) const override {}
  void addScaledPenaltyHessianProduct(const std::vector<double>& v, std::vector<double>& output,
                                      double weight) const override;
  void addHessianPattern(SparsityPattern&) const override {}
  // The six pairs (1, 1), (1, 2), (1, 3), (2, 2), (2, 3), (3, 3) of the
  // three variables.
  void addPenaltyHessianPattern(SparsityPattern& pattern) const override;
  void addScaledHessianDense(DenseMatrix&, double) const override {}
  void addScaledHessianValues(HessianValueCursor&, double) const override {}
  void addScaledPenaltyHessianDense(DenseMatrix& matrix, double weight) const override;
  void addScaledPenaltyHessianValues(HessianValueCursor& cursor, double weight) const override;
  void skipHessianValues(HessianValueCursor&) const override {}
  void skipPenaltyHessianValues(HessianValueCursor& cursor) const override { cursor.skip(6); }
  std::uint64_t nbHessianEntries() const override { return 0; }
  std::uint64_t nbPenaltyHessianEntries() const override { return 6; }
  std::uint64_t hessianProductCost() const override { return 0; }
  std::uint64_t penaltyHessianProductCost() const override { return 6; }
  bool isValid() const override { return !isEmpty(); }
  double violationScale(const std::vector<double>&) const override { return constantScale(); }
  // 1 / scale.
  double scalingFactor(const NlpParameters&, const std::vector<double>&, const std::vector<double>&,
                       std::vector<double>&) const override {
    return 1.0 / scale;
  }

private:
  void clear() noexcept { firstCoef = secondCoef = thirdCoef = constant = 0.0; }
};

}  // namespace vorlan
