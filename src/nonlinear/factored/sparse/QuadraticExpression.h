// A quadratic form over numbered variables, constant + sum of linear terms
// a * x_v + sum of quadratic terms q * x_i * x_j, and the accumulators that
// sum many scaled forms over n variables.
//
// The expression is the working form in which quadratic functions are
// assembled and rewritten before they become SparseQuadraticFunctions.
//
// Normalised form: linear terms sorted by variable, no two on the same
// variable; quadratic terms with i <= j, sorted by (i, j), no two on the same
// pair. A term (i, i, q) stands for q * x_i^2 and (i, j, q) with i != j for
// q * x_i * x_j, so the Hessian has 2q on the diagonal and q in both halves.
//
// The sorted operations (addLinearTerm, addQuadraticTerm, mergeLinearTerms,
// mergeQuadraticTerms, mergeScaled, addProductWithVariable, multiply, square)
// require a normalised expression and keep it normalised; the appending ones
// (addVariable, addTerm, setAffine, addScaled, addOuterProduct, addSquare) do
// not, and are followed by normalize(). Terms whose coefficients cancel to 0
// stay until removeSmallTerms or removeZeroLinearTerms drop them.
//
// Reserving beyond the maximum vector size raises std::length_error;
// nothing else fails.
#pragma once

#include <cstdint>
#include <vector>

namespace vorlan {

class SparseLinearFunction;
class SparseQuadraticFunction;

// What a rewrite may leave out of a function or row: a term whose
// coefficient is below `threshold` in magnitude and whose whole value (the
// coefficient times its variables' largest magnitudes within `lower` and
// `upper`) stays below `feasibility`; a coefficient of exactly 0 always. A
// term left out is not taken as 0: its smallest value over the box joins
// the constant, so that only its varying part is lost. An inequality
// (c + sum <= 0) or a minimized objective so written lies at or below the
// full one at every point: the row holds every point the full row holds,
// and a lower bound of the objective is one of the full objective. An
// equality so written may exclude points of the full row, by up to the
// left-out range, which the rewrites return for their callers to account
// for. Without bounds every variable is taken as unbounded (only zeros
// are left out).
struct NegligibleTermRule {
  double threshold = 0.0;
  double feasibility = 0.0;
  const std::vector<double>* lower = nullptr;
  const std::vector<double>* upper = nullptr;

  // The bounds of v, infinite when v has none.
  double lowerOf(std::uint64_t v) const noexcept;
  double upperOf(std::uint64_t v) const noexcept;
  // Whether the term a x (x = y for a linear term) may be left out; then
  // `smallest` receives its smallest value over the box and `range` the
  // difference of its largest and smallest values (as rounded).
  bool leavesOut(double a, std::uint64_t x, std::uint64_t y, bool quadratic, double& smallest,
                 double& range) const noexcept;
};

// The sum of ranges, one ulp up per range so that it covers their
// rounding.
double addRange(double sum, double range) noexcept;

struct QuadraticExpression {
  struct LinearTerm {
    std::uint64_t variable;
    double coefficient;

    friend bool operator==(const LinearTerm&, const LinearTerm&) = default;
  };
  // coefficient * x_i * x_j
  struct QuadraticTerm {
    std::uint64_t i;
    std::uint64_t j;
    double coefficient;

    friend bool operator==(const QuadraticTerm&, const QuadraticTerm&) = default;
  };

  // Which terms of a SparseQuadraticFunction a conversion takes.
  enum class FunctionTerms { Affine, All };

  std::vector<LinearTerm> linearTerms;
  double constant = 0.0;
  std::vector<QuadraticTerm> quadraticTerms;

  QuadraticExpression() = default;
  // The constant and linear terms of f (Affine), or all its terms with each
  // quadratic term stored as (min(i, j), max(i, j), q) (All); term order kept.
  QuadraticExpression(const SparseQuadraticFunction& f, FunctionTerms which);
  explicit QuadraticExpression(const SparseLinearFunction& f);

  // The constant of f, its terms appended as they are stored.
  void assign(const SparseQuadraticFunction& f);
  // The constant of f, its terms appended.
  void assign(const SparseLinearFunction& f);

  // Releases both vectors and sets the constant to 0.
  void clear() noexcept;
  // Sets the constant to 0 and releases the linear terms.
  void clearAffine() noexcept;

  // Terms held: linear plus quadratic (the constant is not a term).
  std::uint64_t termCount() const noexcept { return linearTerms.size() + quadraticTerms.size(); }
  bool empty() const noexcept { return linearTerms.empty() && quadraticTerms.empty() && constant == 0.0; }

  // --- appending (unsorted) ---
  void addVariable(std::uint64_t v) { linearTerms.push_back({v, 1.0}); }
  void addTerm(std::uint64_t v, double a) { linearTerms.push_back({v, a}); }
  // Appends (v, a) and sets the constant to c.
  void setAffine(double a, std::uint64_t v, double c) {
    linearTerms.push_back({v, a});
    constant = c;
  }
  // constant += x * other.constant; appends other's linear then quadratic
  // terms, their coefficients multiplied by x unless x is 1.
  void addScaled(double x, const QuadraticExpression& other);
  // Appends x * (sum a_k x_k) * (sum b_l x_l): one term per pair (k, l).
  void addOuterProduct(const std::vector<LinearTerm>& a, const std::vector<LinearTerm>& b, double x);
  // Appends x * (sum a_k x_k)^2: a_k^2 on the diagonal and one term
  // 2 a_k a_l per unordered pair k < l of positions.
  void addSquare(const std::vector<LinearTerm>& a, double x);

  // --- sorted insertion and merging (normalised operands) ---
  // Sums a into the term of v or inserts (v, a) at its sorted place.
  void addLinearTerm(double a, std::uint64_t v);
  // Orders (i, j) as (min, max), then sums q into that term or inserts it.
  void addQuadraticTerm(double q, std::uint64_t i, std::uint64_t j);
  // linearTerms += x * other.linearTerms.
  void mergeLinearTerms(double x, const QuadraticExpression& other);
  // quadraticTerms += x * terms (a sorted term list).
  void mergeQuadraticTerms(double x, const std::vector<QuadraticTerm>& terms);
  // this += x * other.
  void mergeScaled(double x, const QuadraticExpression& other);
  // this += other * x_v for an other without quadratic terms.
  void addProductWithVariable(const QuadraticExpression& other, std::uint64_t v);
  // this = this * other; the product must have degree at most two (not
  // checked: with quadratic terms on this, other's non-constant part is
  // ignored; with quadratic terms on other, this's linear terms are).
  void multiply(const QuadraticExpression& other);
  // this = this^2 for an expression without quadratic terms (quadratic
  // terms present stay unsquared).
  void square();

  // --- scaling and pruning ---
  // The constant and every linear coefficient times x.
  void scaleAffine(double x);
  // Every linear coefficient times x (nothing when x is 1).
  void scaleLinearTerms(double x);
  // Every quadratic coefficient times x (nothing when x is 1).
  void scaleQuadraticTerms(double x);
  // Sorts both term lists and merges equal keys by summing (sums of 0
  // kept); a pair (i, j) with i > j is first turned into (j, i). Releases
  // unused capacity.
  void normalize();
  // removeSmallLinearTerms(threshold), then drops the quadratic terms with
  // |q| < threshold; releases unused capacity. NaN coefficients are kept.
  void removeSmallTerms(double threshold);
  // The constant becomes 0 when |c| < rule.threshold; leaves out the terms
  // the rule allows (their smallest values folded into the constant) and
  // returns the sum of their ranges, rounded up: the most by which the
  // expression now lies below the full one. Releases unused capacity.
  double foldNegligibleTerms(const NegligibleTermRule& rule);
  // The constant becomes 0 when |c| < threshold; drops the linear terms with
  // |a| < threshold; releases unused capacity. NaN coefficients are kept.
  void removeSmallLinearTerms(double threshold);
  // foldNegligibleTerms on a constant and linear terms alone (their order
  // kept), without zeroing the constant.
  static double foldNegligibleLinearTerms(double& constant, std::vector<LinearTerm>& terms,
                                          const NegligibleTermRule& rule);
  // Drops the linear terms whose coefficient is exactly 0 (capacity kept).
  void removeZeroLinearTerms();
  // Removes the linear term of v from the sorted linear part: the first and
  // the last term are tested directly, any other is found by binary search.
  // Nothing happens when v has no term.
  void removeLinearTerm(std::uint64_t v);
  // No quadratic term, exactly one linear term and constant 0.
  bool isSingleVariable() const noexcept {
    return quadraticTerms.empty() && linearTerms.size() == 1 && constant == 0.0;
  }

  // The plain value of the form at x (indexed by variable number).
  double evaluate(const std::vector<double>& x) const;
};

// Sums scaled affine parts of expressions over n variables in time
// proportional to the number of terms added.
//
// Invariants: values_[v] != 0 only for flagged v; the first nbTouched_
// entries of touched_ list the flagged variables once each (touched_ has one
// spare slot for the unconditional write of an already flagged variable).
class LinearAccumulator {
public:
  explicit LinearAccumulator(std::uint64_t n = 0);

  // Accumulates x * (constant and linear terms of e); returns the
  // accumulated constant.
  double add(double x, const QuadraticExpression& e);
  // Writes the constant and the accumulated terms, sorted by variable (sums
  // of 0 included), into the empty expression e and resets the accumulator.
  void flush(QuadraticExpression& e);

  std::uint64_t dimension() const noexcept { return dimension_; }
  double constant() const noexcept { return constant_; }
  std::uint64_t nbTouched() const noexcept { return nbTouched_; }

private:
  friend class DenseQuadraticAccumulator;

  // values_[v] += value, v listed as touched.
  void addValue(std::uint64_t v, double value);
  // Appends (row, v, value) for the touched v >= first in increasing v, by a
  // scan of [first, n) when more than half of it is touched, else by sorting
  // the touched list; resets what it emits.
  void emitRow(std::uint64_t row, std::uint64_t first, std::vector<QuadraticExpression::QuadraticTerm>& out);

  std::uint64_t dimension_;
  double constant_ = 0.0;
  std::vector<double> values_;
  std::uint64_t nbTouched_ = 0;
  std::vector<std::uint64_t> touched_;
  std::vector<bool> touchedFlags_;
};

// Sums scaled quadratic expressions over n <= a few thousand variables in
// dense rows (memory n^2): row i holds the coefficients of x_i x_j, j >= i.
class DenseQuadraticAccumulator {
public:
  explicit DenseQuadraticAccumulator(std::uint64_t n = 0);

  // Accumulates x * e; e's quadratic terms must have i <= j for a
  // normalised flush.
  void add(double x, const QuadraticExpression& e);
  // Writes the accumulated sum into the empty expression e and resets.
  void flush(QuadraticExpression& e);

  std::uint64_t dimension() const noexcept { return dimension_; }

private:
  std::uint64_t dimension_;
  LinearAccumulator linear_;
  std::vector<LinearAccumulator> rows_;
  std::uint64_t nbTouchedRows_ = 0;
  std::vector<std::uint64_t> touchedRows_;
  std::vector<bool> rowFlags_;
};

// The same sum as DenseQuadraticAccumulator, each row a sorted term vector.
class SparseQuadraticAccumulator {
public:
  explicit SparseQuadraticAccumulator(std::uint64_t n = 0);

  void add(double x, const QuadraticExpression& e);
  void flush(QuadraticExpression& e);

  std::uint64_t dimension() const noexcept { return dimension_; }

private:
  std::uint64_t dimension_;
  LinearAccumulator linear_;
  std::vector<QuadraticExpression> rows_;  // linear terms (column, q), constant 0
  std::uint64_t nbTouchedRows_ = 0;
  std::vector<std::uint64_t> touchedRows_;
  std::vector<bool> rowFlags_;
};

}  // namespace vorlan
