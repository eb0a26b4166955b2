// A sparse quadratic function over the factored model's variables,
//
//   f(x) = c + sum_k a_k x_{v_k} + sum_t q_t x_{i_t} x_{j_t},
//
// the body of the quadratic rows and the form of the model's objective.
// A plain value type: the terms are flat parallel vectors, so that
// evaluation and derivatives walk them without allocating.
//
// Terms: quadratic terms have i_t <= j_t (a diagonal term i_t == j_t stands
// for q x_i^2). A function built from a normalised QuadraticExpression has
// its linear terms sorted by variable and its quadratic terms sorted by
// (i, j), both without duplicates; the rewriting operations keep that order
// unless they say otherwise.
//
// Derived data (variables, positions, rows, per-variable coefficients, the
// gradient buffer) is meaningful only while `prepared` is set: every change
// of the terms clears it (and a change of the quadratic terms also clears
// `eigenvaluesKnown`); prepare() rebuilds it. Calling a derived-data
// operation on a stale function is a caller error and is not detected.
//
// The rewriting operations turn a NaN or infinite constant into +infinity,
// so that such a row reads as infeasible; nothing raises but the standard
// length error of a full vector.
#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "nonlinear/factored/sparse/QuadraticExpression.h"
#include "nonlinear/factored/sparse/SparseLinearFunction.h"
#include "presolve/Interval.h"

namespace vorlan {

class FactoredDomain;
class SparsityPattern;
struct HessianValueCursor;
struct VariableSubstitution;

class SparseQuadraticFunction {
public:
  using LinearTerm = QuadraticExpression::LinearTerm;
  using QuadraticTerm = QuadraticExpression::QuadraticTerm;

  // Unused slot of a variable-to-position map.
  static constexpr std::uint64_t kNoPosition = 2147483647;

  SparseQuadraticFunction() = default;
  // Constant, linear and quadratic terms copied in the expression's order.
  explicit SparseQuadraticFunction(const QuadraticExpression& e);
  // Constant and linear terms copied; no quadratic term.
  explicit SparseQuadraticFunction(const SparseLinearFunction& f);

  // --- assignment (derived fields untouched, both flags cleared) ---
  void assign(const QuadraticExpression& e);
  // Constant and linear terms of f, then clearQuadraticTerms().
  void assignLinear(const SparseLinearFunction& f);
  // Constant and all terms of f, not its derived fields.
  void assignTerms(const SparseQuadraticFunction& f);
  void clearQuadraticTerms();

  // --- derived data ---
  // Builds every derived field and sets `prepared`. sortSpace holds at least
  // nbQuadratic values (its contents are left unspecified); positionMap is
  // indexed by model variable, and the entries of this function's variables
  // hold kNoPosition on entry and on exit (other entries untouched).
  void prepare(std::vector<std::uint64_t>& sortSpace, std::vector<std::uint64_t>& positionMap);

  // --- evaluation and derivatives (x indexed by model variable) ---
  // The terms' value without the constant as a compensated pair: the linear
  // products a x_v in order, then (q x_i) x_j.
  CompensatedPair evaluate(const std::vector<double>& x) const noexcept;
  // gradient[p] = df/dx at position p; requires `prepared`.
  void computeGradient(const std::vector<double>& x) noexcept;
  // Compensated sum of gradient[p] * d[variables[p]]; +infinity when NaN or
  // infinite.
  double gradientDot(const std::vector<double>& d) const noexcept;
  // The three quadratic lists, into whichever output is given.
  void getQuadraticTerms(std::vector<std::uint64_t>* first, std::vector<std::uint64_t>* second,
                         std::vector<double>* coefficients) const;
  // out[i] += s q v[j] and out[j] += s q v[i] per quadratic term.
  void addHessianTimesVector(const std::vector<double>& v, std::vector<double>& out, double s) const noexcept;
  // matrix is n x n row after row (n = `dimension`): 2 s q at (i, i) for a
  // diagonal term, s q at (i, j) and (j, i) otherwise.
  void addToDenseHessian(double* matrix, std::uint64_t dimension, double s) const noexcept;
  // (i, j) of every quadratic term, in term order.
  void addHessianPattern(SparsityPattern& pattern) const;
  // (v_a, v_b) for every pair of positions a <= b, a the outer loop.
  void addPenaltyHessianPattern(SparsityPattern& pattern) const;
  // The pattern of the Hessian: (i_t, j_t) of every quadratic term in term
  // order, one stamp each.
  void appendHessianPattern(SparsityPattern& pattern) const;
  // The upper triangle of the outer product g g^T of the gradient: for every
  // position a, (v_a, v_a) and then (v_a, v_b) for b > a; n (n + 1) / 2
  // entries for n variables. Requires `prepared`.
  void appendOuterProductPattern(SparsityPattern& pattern) const;
  // At the cursor, per quadratic term in order: s q off the diagonal, s 2q / 2
  // on it (the stored diagonal is half the Hessian's).
  void addHessianValues(HessianValueCursor& cursor, double s) const noexcept;

  // --- rewriting ---
  // Every variable index v becomes map[v]; nothing re-sorted, no flag change.
  void renumber(const std::vector<std::uint64_t>& map);
  // Renumbers, then sorts both term lists (no merging); clears `prepared`.
  void renumberAndSort(const std::vector<std::uint64_t>& map);
  // Renumbers, merges terms on equal keys and drops |coefficient| <
  // threshold.
  void renumberAndMerge(const std::vector<std::uint64_t>& map, double threshold);
  // x_old = scale * y_new + offset for every old variable: offsets fold into
  // the constant, then terms are merged and |coefficient| < threshold
  // dropped.
  void substituteAffine(const std::vector<VariableSubstitution>& map, double threshold);
  // renumberAndMerge and substituteAffine leaving out only what `rule`
  // allows (QuadraticExpression::foldNegligibleTerms); each returns the sum
  // of the left-out terms' ranges, rounded up.
  double renumberAndMerge(const std::vector<std::uint64_t>& map, const NegligibleTermRule& rule);
  double substituteAffine(const std::vector<VariableSubstitution>& map, const NegligibleTermRule& rule);
  // The substitution itself (offsets folded, terms renamed), unmerged.
  void substituteAffineTerms(const std::vector<VariableSubstitution>& map);
  // values[v] is the fixed value of v, NaN when v is not fixed: fixed parts
  // fold into the constant or into linear terms.
  void substituteFixedValues(const std::vector<double>& values);
  // products maps i + n * j to the known value of x_i x_j: the off-diagonal
  // terms found fold into the constant. Returns the number removed.
  std::uint64_t substituteKnownProducts(const std::unordered_map<std::uint64_t, double>& products,
                                        std::uint64_t n);
  // Removes the linear term of v (which must exist; linear terms sorted).
  void removeLinearTerm(std::uint64_t v);
  // Multiplies the function by x (derived coefficients and eigenvalue bounds
  // included; the bounds swap when x < 0).
  void scale(double x);

  // --- statistics ---
  // Largest |q| then |a|; 0 without terms; NaN when a coefficient is NaN.
  double maxAbsCoefficient() const noexcept;
  // (smallest, largest) |coefficient| over quadratic then linear terms;
  // (+infinity, -infinity) without terms.
  std::pair<double, double> coefficientRange() const noexcept;
  // Largest upper[v] - lower[v] over the quadratic variables; 0 without.
  double maxQuadraticVariableWidth(const std::vector<double>& lower, const std::vector<double>& upper) const noexcept;
  // Scale of the feasibility tolerance at x.
  double violationScale(const std::vector<double>& x) const noexcept;
  // Factor by which the augmented-Lagrangian model multiplies the row, by
  // scaling mode (1, 2, 3; any other gives 1). work holds the pair (lo, hi)
  // of variable v at 2v and 2v + 1, all 0 on entry and on exit (grown with
  // zeros when too short). A factor that is not finite and positive (no
  // terms, a zero or NaN coefficient, an overflow) is 1.
  double scalingFactor(int mode, const std::vector<double>& lower, const std::vector<double>& upper,
                       std::vector<double>& work) const;
  // Integral constant (unless ignoreConstant), integral coefficients on
  // integer variables only.
  bool isIntegral(const std::vector<bool>& integerFlags, bool ignoreConstant) const noexcept;
  // Quadratic terms per variable (0 without variables).
  double termDensity() const noexcept {
    if (nbVariables == 0) return 0.0;
    return static_cast<double>(nbQuadratic) / static_cast<double>(nbVariables);
  }

  // --- lock analysis ---
  // The lock codes of the row f(x) <= 0 over the box [lower, upper]: a
  // variable whose partial derivative is >= 0 over the box is a
  // non-decreasing use (code kNoLock becomes kLockedUp, kLockedDown becomes
  // kLockedBoth), one whose derivative is <= 0 a non-increasing use
  // (kNoLock -> kLockedDown, kLockedUp -> kLockedBoth), any other makes the
  // code kLockedBoth (codes of DirectionTracker). A variable whose code
  // changed is appended to the queue unless its queued flag is set.
  // Requires `prepared`.
  void propagateLocks(const std::vector<double>& lower, const std::vector<double>& upper,
                      std::vector<std::uint16_t>& codes, std::vector<bool>& queued,
                      std::deque<std::uint64_t>& queue) const;

  // --- bound propagation ---
  // Interval ends are computed under the caller's rounding toward
  // +infinity (lower ends as negations), so that they round outward; all
  // require `prepared`. An interval end is NaN only when a bound or a
  // coefficient is.
  //
  // An interval containing f over the domain's box: off-diagonal terms from
  // their corner products, each quadratic variable's univariate part
  // u x^2 + l x from univariateQuadraticRange, linear-only terms from their
  // bounds.
  DoubleInterval computeActivityBounds(const FactoredDomain& domain) const noexcept;
  // computeActivityBounds, tightened per quadratic variable v by taking v's
  // terms together as u x_v^2 + B x_v, B the interval of v's linear
  // coefficient plus its neighbour terms.
  DoubleInterval computeGroupedActivityBounds(const FactoredDomain& domain) const noexcept;
  // The grouped bounds minus the linear term of v, a variable that occurs
  // only linearly (the grouped bounds themselves when v is not one).
  DoubleInterval computeActivityBoundsWithout(const FactoredDomain& domain, std::uint64_t v) const noexcept;
  // Subtracts the terms of quadratic variable v (at position p) from rest,
  // an enclosure of f as computeActivityBounds gives it, and returns v's
  // interval coefficient B: rest then encloses f without every term that
  // contains x_v, and f lies in rest + u x_v^2 + B x_v.
  DoubleInterval removeVariableContribution(const FactoredDomain& domain, DoubleInterval& rest, std::uint64_t v,
                                            std::uint64_t p) const noexcept;
  // Tightens every variable's bounds so that f can still lie in target;
  // activity is computeActivityBounds over the same domain. Quadratic
  // variables first, in order (later ones see the earlier tightenings),
  // then the linear-only ones.
  void tightenVariableBounds(FactoredDomain& domain, DoubleInterval target, DoubleInterval activity) const;

  // --- printing ---
  std::string toString() const;
  std::string linearTermsToString() const;
  std::string quadraticTermsToString() const;

  double constant = 0.0;
  std::uint64_t nbLinear = 0;
  std::vector<std::uint64_t> linearVariables;
  std::vector<double> linearCoefficients;
  std::uint64_t nbQuadratic = 0;
  std::vector<std::uint64_t> quadFirst;
  std::vector<std::uint64_t> quadSecond;
  std::vector<double> quadCoefficients;
  // Derived: quadratic variables first (increasing), then the variables that
  // occur only in linear terms, in linear-term order.
  std::uint64_t nbQuadraticVariables = 0;
  std::uint64_t nbVariables = 0;
  std::vector<std::uint64_t> variables;
  std::vector<std::uint64_t> linearPositions;
  std::vector<std::uint64_t> quadFirstPositions;
  std::vector<std::uint64_t> quadSecondPositions;
  std::vector<double> diagonalCoefficients;        // per quadratic variable
  std::vector<double> variableLinearCoefficients;  // per variable
  // Per quadratic variable v: q x_w for every off-diagonal term on v, by w.
  std::vector<SparseLinearFunction> rows;
  std::vector<double> gradient;  // by position, at the last computeGradient
  double minEigenvalue = -std::numeric_limits<double>::infinity();
  double maxEigenvalue = std::numeric_limits<double>::infinity();
  bool eigenvaluesKnown = false;
  bool prepared = false;
};

// Univariate quadratic pieces of the bound propagation, under the caller's
// rounding toward +infinity like the members above. An empty result is
// (+infinity, -infinity); results are not intersected with the box unless
// said so.
//
// An interval containing u x^2 + l x over x; a binary x (isInteger, x
// exactly [0, 1]) gives the hull of 0 and u + l.
DoubleInterval univariateQuadraticRange(DoubleInterval x, bool isInteger, double u, double l) noexcept;
// The x on the sign side of x + b / 2 over X with x^2 + b x in R.
DoubleInterval solveShiftedSquare(DoubleInterval X, double b, DoubleInterval R) noexcept;
// The x >= 0 (X inside [0, +infinity)), resp. x <= 0, with x^2 + b x in R
// for some b in B; an integer X = [0, 1] is decided value by value.
DoubleInterval solveQuadraticNonnegative(DoubleInterval X, bool isInteger, DoubleInterval B,
                                         DoubleInterval R) noexcept;
DoubleInterval solveQuadraticNonpositive(DoubleInterval X, DoubleInterval B, DoubleInterval R) noexcept;
// New bounds of x_v from u x_v^2 + B x_v in R over v's current bounds.
DoubleInterval solveUnivariateQuadratic(const FactoredDomain& domain, std::uint64_t v, double u, DoubleInterval B,
                                        DoubleInterval R) noexcept;

}  // namespace vorlan
