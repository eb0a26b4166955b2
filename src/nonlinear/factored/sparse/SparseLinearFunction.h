// The sparse affine function c + sum a_i x_i of the factored model: the
// linear part of every linear row and the carrier of the presolve's linear
// reasoning (activity bounds, bound tightening, fixing, substitution).
//
// Precision conventions. Evaluation, dot products, folded constants and
// the compensated gradient accumulators keep a (sum, error) pair built
// with error-free two-sum steps, so that values compared with tolerances
// near zero keep their low-order bits. A value or folded constant that is
// not finite (NaN or either infinity) is reported as +infinity: such a row
// reads as violated to every caller. Activity bounds use plain sums.
//
// Invariants: indices.size() == coefficients.size() == nbTerms; term i is
// (indices[i], coefficients[i]). After canonicalize the indices are
// strictly increasing and no coefficient is smaller in magnitude than the
// epsilon used. Only canonicalize, sortTerms (and the constraint's
// permuteVariables) reorder terms; the operations that search for a
// variable (computeActivityBoundsWithout, removeTerm) need increasing
// indices.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vorlan {

struct NegligibleTermRule;

class FactoredDomain;

// One running value of a compensated sum: the rounded sum and the error
// carried alongside it.
struct CompensatedPair {
  double sum = 0.0;
  double error = 0.0;
};

// Adds p to the running pair: the exact rounding error of sum + p goes
// into the carried error, which is then folded back into the sum.
inline void addCompensated(CompensatedPair& pair, double p) noexcept {
  const double t = pair.sum + p;
  const double z = t - pair.sum;
  const double err = (pair.sum - (t - z)) + (p - z);
  pair.error += err;
  pair.sum = pair.error + t;
  pair.error -= pair.sum - t;
}

class SparseLinearFunction {
public:
  // (minimum, maximum) of the function over a box.
  using Activity = std::pair<double, double>;
  // The requirement lo <= function <= hi.
  using Range = std::pair<double, double>;

  std::uint64_t nbTerms = 0;
  double constant = 0.0;
  std::vector<std::uint64_t> indices;
  std::vector<double> coefficients;

  // c + sum a_i point[indices[i]], compensated; +infinity when not finite.
  double evaluate(const std::vector<double>& point) const noexcept;
  // sum a_i v[indices[i]] without the constant, compensated; +infinity
  // when not finite; 0 without terms.
  double dot(const std::vector<double>& v) const noexcept;

  // (minimum, maximum) over the box of the domain's bounds.
  Activity computeActivityBounds(const FactoredDomain& bounds) const noexcept;
  // The same pair for the function without the term of `variable`, which
  // must be a term (indices increasing); the pair of the whole function
  // when it is not.
  Activity computeActivityBoundsWithout(const FactoredDomain& bounds, std::uint64_t variable) const noexcept;
  // Bounds on every variable from range.first <= f <= range.second and the
  // activity pair, handed to the domain's tighten term by term.
  void tightenVariableBounds(FactoredDomain& domain, Range range, Activity activity) const;

  // Sorts by index, merges equal indices, zeroes a constant below epsilon
  // and drops coefficients below epsilon in magnitude (strictly).
  void canonicalize(double epsilon);
  // Sorts by index, merges equal indices, zeroes a constant below
  // rule.threshold and leaves out the terms the rule allows, their
  // smallest values folded into the constant; returns the sum of their
  // ranges, rounded up.
  double canonicalize(const NegligibleTermRule& rule);
  void sortTerms();
  // Folds every term whose variable has a number (not NaN) in `values`
  // into the constant and removes it; the others keep their order.
  void fixVariables(const std::vector<double>& values);
  void scale(double factor) noexcept;
  void addTerm(std::uint64_t variable, double coefficient);
  // Removes the term of `variable` (binary search, indices increasing);
  // nothing when the variable has no term.
  void removeTerm(std::uint64_t variable);

  // Largest coefficient magnitude: 0 without terms, NaN when a coefficient
  // is NaN.
  double maxAbsCoefficient() const noexcept;
  // Square root of the plain sum of squared coefficients.
  double coefficientNorm() const noexcept;
  // Every variable integer in the domain and every coefficient integral.
  bool hasIntegralActivity(const FactoredDomain& domain) const;
  // Constant exactly -1, every coefficient exactly 1 on a binary variable.
  bool isSetPackingRow(const FactoredDomain& domain) const;
  // " + 2 x3 - x5": the terms in order.
  std::string termsToString() const;
};

}  // namespace vorlan
