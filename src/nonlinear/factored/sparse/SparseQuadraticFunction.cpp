// Sparse quadratic functions: construction, the derived position caches,
// compensated evaluation, derivatives in every storage form, rewriting by
// the presolve, coefficient statistics and printing.
//
// The derived caches exist so that gradients are written densely by
// position: `variables` lists each variable once (quadratic variables
// first), and every term knows the positions of its variables. Rewriting
// goes through a QuadraticExpression, which re-sorts, merges and prunes.
#include "nonlinear/factored/sparse/SparseQuadraticFunction.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "nonlinear/factored/model/FactoredConstraint.h"
#include "nonlinear/factored/sparse/SparsityPattern.h"
#include "nonlinear/minlp/branching/DirectionTracker.h"

namespace vorlan {

namespace {

constexpr double kQuadraticInfinity = std::numeric_limits<double>::infinity();

// NaN and both infinities become +infinity, so one value stands for every failed computation.
double quadraticFiniteOrInfinity(double v) noexcept { return std::isfinite(v) ? v : kQuadraticInfinity; }

// q * [lo, hi] as an interval; a zero coefficient gives [0, 0] whatever
// the bounds (a term that contributes nothing has no infinite range).
std::pair<double, double> scaledBoundInterval(double q, double lo, double hi) noexcept {
  // Without this, 0 times an infinite bound would give NaN and spoil the sums it is added to.
  if (q == 0.0) return {0.0, 0.0};
  const double a = q * lo;
  const double b = q * hi;
  // A negative factor swaps the ends: q = -2 on [1, 3] gives [-6, -2].
  return q > 0.0 ? std::pair<double, double>{a, b} : std::pair<double, double>{b, a};
}

// One signed term of the printed form: " + ", " - ", the magnitude unless
// it is 1, or 0 for a zero coefficient.
void writeSignedCoefficient(std::ostringstream& out, double a) {
  // Zero takes the minus sign and prints as " - 0 "; 2.5 prints as " + 2.5 " and -1 as " - ", with
  // the variable name following directly.
  out << (a > 0.0 ? " + " : " - ");
  if (a == 0.0) {
    out << 0.0 << " ";
  } else if (std::fabs(a) != 1.0) {
    out << std::fabs(a) << " ";
  }
}

// The lock transitions of one variable for a use that is non-decreasing in
// it, non-increasing, or neither; the variable is queued when its code
// changed.
void recordQuadraticLock(std::uint64_t v, bool nonDecreasing, bool nonIncreasing, std::vector<std::uint16_t>& codes,
                         std::vector<bool>& queued, std::deque<std::uint64_t>& queue) {
  // Codes only gain locks here: a variable locked in the opposite direction goes to kLockedBoth
  // and stays there, whichever row is processed next.
  std::uint16_t& code = codes[v];
  const std::uint16_t before = code;
  // A use that is both non-decreasing and non-increasing, such as a derivative of 0, takes this
  // branch and counts as an upward lock.
  if (nonDecreasing) {
    if (code == DirectionTracker::kLockedDown) code = DirectionTracker::kLockedBoth;
    if (code == DirectionTracker::kNoLock) code = DirectionTracker::kLockedUp;
  } else if (nonIncreasing) {
    if (code == DirectionTracker::kLockedUp) code = DirectionTracker::kLockedBoth;
    if (code == DirectionTracker::kNoLock) code = DirectionTracker::kLockedDown;
  } else {
    // Also reached when the derivative range is NaN, since both flags are then false; the variable
    // gets the most restrictive code.
    code = DirectionTracker::kLockedBoth;
  }
  // The queued flag keeps a waiting variable from entering the queue twice; an unchanged code
  // queues nothing, which lets repeated propagation come to rest.
  if (code != before && !queued[v]) {
    queued[v] = true;
    queue.push_back(v);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and assignment

SparseQuadraticFunction::SparseQuadraticFunction(const QuadraticExpression& e) { assign(e); }

SparseQuadraticFunction::SparseQuadraticFunction(const SparseLinearFunction& f)
    : constant(f.constant), nbLinear(f.nbTerms), linearVariables(f.indices), linearCoefficients(f.coefficients) {}

// Terms are taken over in the expression's order without sorting or merging, so the caller brings
// them into shape first. The position caches still describe the old terms afterwards, hence the
// cleared flags: prepare() must run before anything that works by position.
void SparseQuadraticFunction::assign(const QuadraticExpression& e) {
  constant = e.constant;
  nbLinear = e.linearTerms.size();
  linearVariables.resize(nbLinear);
  linearCoefficients.resize(nbLinear);
  for (std::uint64_t k = 0; k < nbLinear; ++k) {
    linearVariables[k] = e.linearTerms[k].variable;
    linearCoefficients[k] = e.linearTerms[k].coefficient;
  }
  nbQuadratic = e.quadraticTerms.size();
  quadFirst.resize(nbQuadratic);
  quadSecond.resize(nbQuadratic);
  quadCoefficients.resize(nbQuadratic);
  for (std::uint64_t t = 0; t < nbQuadratic; ++t) {
    quadFirst[t] = e.quadraticTerms[t].i;
    quadSecond[t] = e.quadraticTerms[t].j;
    quadCoefficients[t] = e.quadraticTerms[t].coefficient;
  }
  prepared = false;
  eigenvaluesKnown = false;
}

// Turns the function into a purely linear one; clearQuadraticTerms also resets both flags, which
// covers the new linear part.
void SparseQuadraticFunction::assignLinear(const SparseLinearFunction& f) {
  constant = f.constant;
  nbLinear = f.nbTerms;
  linearVariables = f.indices;
  linearCoefficients = f.coefficients;
  clearQuadraticTerms();
}

// Copies the terms without the caches or the eigenvalues, so the target needs its own prepare()
// even if the source was prepared.
void SparseQuadraticFunction::assignTerms(const SparseQuadraticFunction& f) {
  constant = f.constant;
  nbLinear = f.nbLinear;
  linearVariables = f.linearVariables;
  linearCoefficients = f.linearCoefficients;
  nbQuadratic = f.nbQuadratic;
  quadFirst = f.quadFirst;
  quadSecond = f.quadSecond;
  quadCoefficients = f.quadCoefficients;
  prepared = false;
  eigenvaluesKnown = false;
}

void SparseQuadraticFunction::clearQuadraticTerms() {
  quadFirst.clear();
  quadSecond.clear();
  quadCoefficients.clear();
  nbQuadratic = 0;
  prepared = false;
  eigenvaluesKnown = false;
}

// ---------------------------------------------------------------------------
// Derived data

void SparseQuadraticFunction::prepare(std::vector<std::uint64_t>& sortSpace, std::vector<std::uint64_t>& positionMap) {
  // 1. Variables: the sorted second indices merged with the first ones
  // (non-decreasing when the terms are sorted), repeats skipped.
  std::copy(quadSecond.begin(), quadSecond.end(), sortSpace.begin());
  // sortSpace is scratch owned by the caller and must hold at least nbQuadratic entries, as it is
  // not resized here. Its contents beyond this end are ignored.
  const auto secondEnd = sortSpace.begin() + static_cast<std::ptrdiff_t>(nbQuadratic);
  std::sort(sortSpace.begin(), secondEnd);
  std::vector<std::uint64_t> unsortedFirst;
  const std::vector<std::uint64_t>* first = &quadFirst;
  // The merge below needs both inputs sorted. The copy is made just for the unsorted case, because
  // quadFirst itself must stay aligned with quadSecond and quadCoefficients.
  if (!std::is_sorted(quadFirst.begin(), quadFirst.end())) {  // terms not re-sorted since a renumbering
    unsortedFirst = quadFirst;
    std::sort(unsortedFirst.begin(), unsortedFirst.end());
    first = &unsortedFirst;
  }
  variables.clear();
  {
    auto a = first->begin();
    auto b = sortSpace.begin();
    // Two-way merge of sorted lists. The terms (1,3), (1,5), (3,3) give the firsts 1 1 3 and the
    // seconds 3 3 5, and hence the variables 1 3 5.
    while (a != first->end() || b != secondEnd) {
      std::uint64_t v;
      if (b == secondEnd || (a != first->end() && *a <= *b)) {
        v = *a++;
      } else {
        v = *b++;
      }
      // The merged sequence is non-decreasing, so equal values are adjacent and comparing with the
      // last one is enough to drop repeats.
      if (variables.empty() || variables.back() != v) variables.push_back(v);
    }
  }
  // Splits the list: positions below this count have a diagonal coefficient and a row, those from
  // it on are linear-only. propagateLocks relies on the split.
  nbQuadraticVariables = variables.size();
  // The linear-only variables in linear-term order, each once.
  for (std::uint64_t p = 0; p < nbQuadraticVariables; ++p) positionMap[variables[p]] = p;
  for (const std::uint64_t v : linearVariables) {
    if (positionMap[v] == kNoPosition) {
      positionMap[v] = variables.size();
      variables.push_back(v);
    }
  }
  nbVariables = variables.size();
  // Sized here because computeGradient merely fills the buffer. The zeros are placeholders until
  // it runs at a point.
  gradient.assign(nbVariables, 0.0);

  // 2. Positions through the map, which is then restored.
  linearPositions.resize(nbLinear);
  for (std::uint64_t k = 0; k < nbLinear; ++k) linearPositions[k] = positionMap[linearVariables[k]];
  quadFirstPositions.resize(nbQuadratic);
  quadSecondPositions.resize(nbQuadratic);
  for (std::uint64_t t = 0; t < nbQuadratic; ++t) {
    quadFirstPositions[t] = positionMap[quadFirst[t]];
    quadSecondPositions[t] = positionMap[quadSecond[t]];
  }
  // Resets just the entries that were set, so the caller can share one large map among many
  // functions without clearing it whole.
  for (const std::uint64_t v : variables) positionMap[v] = kNoPosition;

  // 3. Per-variable data.
  variableLinearCoefficients.assign(nbVariables, 0.0);
  // An assignment, not a sum: the terms must be merged beforehand, as of two linear terms on one
  // variable the last alone would be kept. The same holds for the squares below.
  for (std::uint64_t k = 0; k < nbLinear; ++k) variableLinearCoefficients[linearPositions[k]] = linearCoefficients[k];
  diagonalCoefficients.assign(nbQuadraticVariables, 0.0);
  rows.assign(nbQuadraticVariables, SparseLinearFunction());
  for (std::uint64_t t = 0; t < nbQuadratic; ++t) {
    const std::uint64_t pi = quadFirstPositions[t];
    const std::uint64_t pj = quadSecondPositions[t];
    const double q = quadCoefficients[t];
    if (pi == pj) {
      // Holds q of q x^2, not the second derivative 2q; users supply the factor 2.
      diagonalCoefficients[pi] = q;
    } else {
      // A mixed term goes into the rows of both its variables, so that a row alone gives the mixed
      // part of that variable's derivative. The term 2 x1 x3 puts (x3, 2) in the row of x1 and
      // (x1, 2) in the row of x3.
      rows[pi].addTerm(quadSecond[t], q);
      rows[pj].addTerm(quadFirst[t], q);
    }
  }
  for (SparseLinearFunction& row : rows) row.sortTerms();
  prepared = true;
}

// ---------------------------------------------------------------------------
// Evaluation and derivatives

CompensatedPair SparseQuadraticFunction::evaluate(const std::vector<double>& x) const noexcept {
  // Leaves out the constant, which the constraint's evaluate adds. It reads the terms directly, so
  // it works without prepare().
  CompensatedPair pair;
  for (std::uint64_t k = 0; k < nbLinear; ++k) addCompensated(pair, linearCoefficients[k] * x[linearVariables[k]]);
  for (std::uint64_t t = 0; t < nbQuadratic; ++t) {
    addCompensated(pair, (quadCoefficients[t] * x[quadFirst[t]]) * x[quadSecond[t]]);
  }
  return pair;
}

void SparseQuadraticFunction::computeGradient(const std::vector<double>& x) noexcept {
  // Needs the prepared positions; the buffer is overwritten, so results do not add up over several
  // points.
  std::fill(gradient.begin(), gradient.end(), 0.0);
  for (std::uint64_t k = 0; k < nbLinear; ++k) gradient[linearPositions[k]] += linearCoefficients[k];
  for (std::uint64_t t = 0; t < nbQuadratic; ++t) {
    const double q = quadCoefficients[t];
    // For a square both lines hit the same position and give 2 q x together: q = 3 at x = 2 adds 6
    // twice, which is 12.
    gradient[quadFirstPositions[t]] += q * x[quadSecond[t]];
    gradient[quadSecondPositions[t]] += q * x[quadFirst[t]];
  }
}

double SparseQuadraticFunction::gradientDot(const std::vector<double>& d) const noexcept {
  // Four products per step, added in order: the same sequence of
  // compensated additions as one product per step.
  CompensatedPair pair;
  std::uint64_t p = 0;
  // Written as p + 4 <= nbVariables because nbVariables - 4 would wrap around for fewer than four
  // variables. The loop after it takes the zero to three left over.
  for (; p + 4 <= nbVariables; p += 4) {
    const double p0 = gradient[p] * d[variables[p]];
    const double p1 = gradient[p + 1] * d[variables[p + 1]];
    const double p2 = gradient[p + 2] * d[variables[p + 2]];
    const double p3 = gradient[p + 3] * d[variables[p + 3]];
    addCompensated(pair, p0);
    addCompensated(pair, p1);
    addCompensated(pair, p2);
    addCompensated(pair, p3);
  }
  for (; p < nbVariables; ++p) addCompensated(pair, gradient[p] * d[variables[p]]);
  return quadraticFiniteOrInfinity(pair.sum);
}

void SparseQuadraticFunction::getQuadraticTerms(std::vector<std::uint64_t>* firstOut,
                                                std::vector<std::uint64_t>* secondOut,
                                                std::vector<double>* coefficientsOut) const {
  // A null pointer means that the caller does not want that part. The coefficients are those of
  // the terms, so a square yields q rather than its second derivative 2q.
  if (firstOut != nullptr) *firstOut = quadFirst;
  if (secondOut != nullptr) *secondOut = quadSecond;
  if (coefficientsOut != nullptr) *coefficientsOut = quadCoefficients;
}

void SparseQuadraticFunction::addHessianTimesVector(const std::vector<double>& v, std::vector<double>& out,
                                                    double s) const noexcept {
  for (std::uint64_t t = 0; t < nbQuadratic; ++t) {
    const std::uint64_t i = quadFirst[t];
    const std::uint64_t j = quadSecond[t];
    const double q = quadCoefficients[t];
    // With i == j both updates go to the same entry and produce the 2 s q v[i] of a square, so no
    // separate diagonal case is needed.
    out[i] += s * q * v[j];
    out[j] += s * q * v[i];
  }
}

void SparseQuadraticFunction::addToDenseHessian(double* matrix, std::uint64_t dimension, double s) const noexcept {
  for (std::uint64_t t = 0; t < nbQuadratic; ++t) {
    const std::uint64_t i = quadFirst[t];
    const std::uint64_t j = quadSecond[t];
    const double q = quadCoefficients[t];
    if (i == j) {
      // The matrix is stored with dimension entries per row. A square has one cell, which takes
      // the whole second derivative 2q; a mixed term fills both mirrored cells with q.
      matrix[i * dimension + i] += 2.0 * s * q;
    } else {
      matrix[i * dimension + j] += s * q;
      matrix[j * dimension + i] += s * q;
    }
  }
}

void SparseQuadraticFunction::addHessianPattern(SparsityPattern& pattern) const { appendHessianPattern(pattern); }

void SparseQuadraticFunction::addPenaltyHessianPattern(SparsityPattern& pattern) const {
  appendOuterProductPattern(pattern);
}

void SparseQuadraticFunction::appendHessianPattern(SparsityPattern& pattern) const {
  // One entry per term, in term order. addHessianValues supplies its values in this same sequence,
  // so the two loops must be changed together.
  for (std::uint64_t t = 0; t < nbQuadratic; ++t) pattern.addEntry(quadFirst[t], quadSecond[t]);
}

void SparseQuadraticFunction::appendOuterProductPattern(SparsityPattern& pattern) const {
  // Needs the prepared variable list. The order is the diagonal entry, then the later positions:
  // (0,0), (0,1), (1,1) for two variables, as addScaledPenaltyHessianValues fills them.
  for (std::uint64_t a = 0; a < nbVariables; ++a) {
    pattern.addEntry(variables[a], variables[a]);
    for (std::uint64_t b = a + 1; b < nbVariables; ++b) pattern.addEntry(variables[a], variables[b]);
  }
}

void SparseQuadraticFunction::addHessianValues(HessianValueCursor& cursor, double s) const noexcept {
  for (std::uint64_t t = 0; t < nbQuadratic; ++t) {
    const double q = quadCoefficients[t];
    // The second derivative 2q of a square is halved, as in the penalty form, so that the triangle
    // plus its transpose is the Hessian. With s = 2 and q = 3 the entry is 6 and the full diagonal
    // 12.
    cursor.add(quadFirst[t] == quadSecond[t] ? s * (2.0 * q) / 2.0 : s * q);
  }
}

// ---------------------------------------------------------------------------
// Rewriting

void SparseQuadraticFunction::renumber(const std::vector<std::uint64_t>& map) {
  // Renames variables in place, in the terms and in the caches alike. Positions do not change, so
  // a prepared function stays prepared, provided that the map sends distinct variables to distinct
  // ones. The terms may lose their sorted order, which prepare() allows for.
  for (std::uint64_t& v : quadFirst) v = map[v];
  for (std::uint64_t& v : quadSecond) v = map[v];
  for (std::uint64_t& v : linearVariables) v = map[v];
  for (std::uint64_t& v : variables) v = map[v];
  for (SparseLinearFunction& row : rows) {
    for (std::uint64_t& v : row.indices) v = map[v];
  }
}

void SparseQuadraticFunction::renumberAndSort(const std::vector<std::uint64_t>& map) {
  for (std::uint64_t& v : quadFirst) v = map[v];
  for (std::uint64_t& v : quadSecond) v = map[v];
  for (std::uint64_t& v : linearVariables) v = map[v];
  // Built after the indices are mapped, so the expression already carries the new numbers and
  // sorting is all that is left to do.
  QuadraticExpression e(*this, QuadraticExpression::FunctionTerms::All);
  std::stable_sort(e.linearTerms.begin(), e.linearTerms.end(),
                   [](const LinearTerm& a, const LinearTerm& b) { return a.variable < b.variable; });
  std::stable_sort(e.quadraticTerms.begin(), e.quadraticTerms.end(), [](const QuadraticTerm& a, const QuadraticTerm& b) {
    return a.i != b.i ? a.i < b.i : a.j < b.j;
  });
  // Saved first because assign clears the flag, although the eigenvalues themselves remain stored.
  const bool eigenvalues = eigenvaluesKnown;
  assign(e);
  eigenvaluesKnown = eigenvalues;  // a permutation keeps the spectrum
}

void SparseQuadraticFunction::renumberAndMerge(const std::vector<std::uint64_t>& map, double threshold) {
  for (std::uint64_t& v : quadFirst) v = map[v];
  for (std::uint64_t& v : quadSecond) v = map[v];
  for (std::uint64_t& v : linearVariables) v = map[v];
  QuadraticExpression e(*this, QuadraticExpression::FunctionTerms::All);
  // Merging comes before pruning, since a coefficient can be judged only once its repeats are
  // summed: if x1 and x2 both map to x1, 5 x1 - 5 x2 vanishes, while two small pieces may add up
  // to a term worth keeping.
  e.normalize();
  e.removeSmallTerms(threshold);
  assign(e);
}

void SparseQuadraticFunction::substituteAffine(const std::vector<VariableSubstitution>& map, double threshold) {
  // Leaves repeated variables and stale caches behind; the normalize and assign below put both
  // right.
  substituteAffineTerms(map);
  QuadraticExpression e(*this, QuadraticExpression::FunctionTerms::All);
  e.normalize();
  e.removeSmallTerms(threshold);
  assign(e);
  // The folded offsets can overflow. A constant of +infinity then makes the function's value read
  // as not finite instead of as a NaN.
  constant = quadraticFiniteOrInfinity(constant);
}

// Same path as the overload with a threshold, except that a rule decides which terms go and the
// amount reported by foldNegligibleTerms is handed to the caller.
double SparseQuadraticFunction::renumberAndMerge(const std::vector<std::uint64_t>& map, const NegligibleTermRule& rule) {
  for (std::uint64_t& v : quadFirst) v = map[v];
  for (std::uint64_t& v : quadSecond) v = map[v];
  for (std::uint64_t& v : linearVariables) v = map[v];
  QuadraticExpression e(*this, QuadraticExpression::FunctionTerms::All);
  e.normalize();
  const double varying = e.foldNegligibleTerms(rule);
  assign(e);
  return varying;
}

double SparseQuadraticFunction::substituteAffine(const std::vector<VariableSubstitution>& map,
                                                 const NegligibleTermRule& rule) {
  substituteAffineTerms(map);
  QuadraticExpression e(*this, QuadraticExpression::FunctionTerms::All);
  e.normalize();
  const double varying = e.foldNegligibleTerms(rule);
  assign(e);
  // Comes after assign, which overwrites the constant with the expression's, including whatever
  // the folding put into it.
  constant = quadraticFiniteOrInfinity(constant);
  return varying;
}

void SparseQuadraticFunction::substituteAffineTerms(const std::vector<VariableSubstitution>& map) {
  // Each variable is replaced by scale * y + offset. The constant parts are gathered with
  // compensation, because many offsets of differing size and sign may cancel.
  CompensatedPair folded{constant, 0.0};
  std::vector<std::uint64_t> newLinearVariables;
  std::vector<double> newLinearCoefficients;
  for (std::uint64_t t = 0; t < nbQuadratic; ++t) {
    const VariableSubstitution& si = map[quadFirst[t]];
    const VariableSubstitution& sj = map[quadSecond[t]];
    const double q = quadCoefficients[t];
    // A product expands into four parts. With x0 = 2 y0 + 1, x1 = 3 y1 + 4 and q = 5 they are the
    // constant 20, the linear terms 40 y0 and 15 y1, and the quadratic term 30 y0 y1. A square
    // yields two equal linear terms on the same variable.
    addCompensated(folded, (q * si.offset) * sj.offset);
    newLinearVariables.push_back(si.index);
    newLinearCoefficients.push_back(q * si.scale * sj.offset);
    newLinearVariables.push_back(sj.index);
    newLinearCoefficients.push_back(q * si.offset * sj.scale);
    quadFirst[t] = si.index;
    quadSecond[t] = sj.index;
    // Overwritten last, as the two linear coefficients above are computed from the old q.
    quadCoefficients[t] = sj.scale * si.scale * q;
  }
  for (std::uint64_t k = 0; k < nbLinear; ++k) {
    const VariableSubstitution& s = map[linearVariables[k]];
    const double a = linearCoefficients[k];
    addCompensated(folded, a * s.offset);
    linearVariables[k] = s.index;
    linearCoefficients[k] = s.scale * a;
  }
  // Appended after the loop over the old linear terms: the new ones already refer to the new
  // variables and would be substituted a second time if they were in the list earlier.
  linearVariables.insert(linearVariables.end(), newLinearVariables.begin(), newLinearVariables.end());
  linearCoefficients.insert(linearCoefficients.end(), newLinearCoefficients.begin(), newLinearCoefficients.end());
  nbLinear = linearVariables.size();
  constant = folded.sum + folded.error;
}

void SparseQuadraticFunction::substituteFixedValues(const std::vector<double>& values) {
  CompensatedPair folded{constant, 0.0};
  QuadraticExpression e;
  bool linearRemoved = false;
  for (std::uint64_t k = 0; k < nbLinear; ++k) {
    const double value = values[linearVariables[k]];
    // NaN marks a variable that stays free; any other value, 0 included, fixes it. The free terms
    // are collected in e, which may become the new linear part.
    if (std::isnan(value)) {
      e.linearTerms.push_back({linearVariables[k], linearCoefficients[k]});
    } else {
      addCompensated(folded, linearCoefficients[k] * value);
      linearRemoved = true;
    }
  }
  std::uint64_t kept = 0;
  for (std::uint64_t t = 0; t < nbQuadratic; ++t) {
    const std::uint64_t i = quadFirst[t];
    const std::uint64_t j = quadSecond[t];
    const double q = quadCoefficients[t];
    const double u = values[i];
    const double w = values[j];
    const bool uFixed = !std::isnan(u);
    const bool wFixed = !std::isnan(w);
    if (uFixed && wFixed) {
      // Squares end up here or in the last branch, since both their factors share one value.
      addCompensated(folded, (u * q) * w);
    } else if (uFixed) {
      // With x0 fixed at 2, the term 3 x0 x1 becomes the linear term 6 x1. At 0 the product
      // vanishes, so no linear term is created for it.
      if (u != 0.0) e.addLinearTerm(u * q, j);
    } else if (wFixed) {
      if (w != 0.0) e.addLinearTerm(w * q, i);
    } else {
      // Compacts the arrays in place; kept does not exceed t, so no term is overwritten before it
      // has been read.
      quadFirst[kept] = i;
      quadSecond[kept] = j;
      quadCoefficients[kept] = q;
      ++kept;
      continue;
    }
  }
  const bool quadraticRemoved = kept != nbQuadratic;
  if (quadraticRemoved) {
    nbQuadratic = kept;
    quadFirst.resize(kept);
    quadSecond.resize(kept);
    quadCoefficients.resize(kept);
    prepared = false;
    eigenvaluesKnown = false;
    // A coefficient produced by a fixed factor can cancel an existing one, 6 x1 against -6 x1 for
    // instance, and would leave a zero term.
    e.removeZeroLinearTerms();
  }
  // e holds all remaining linear terms, old and new, so it replaces the arrays whole. If nothing
  // was removed they already agree and are left alone.
  if (linearRemoved || quadraticRemoved) {
    nbLinear = e.linearTerms.size();
    linearVariables.resize(nbLinear);
    linearCoefficients.resize(nbLinear);
    for (std::uint64_t k = 0; k < nbLinear; ++k) {
      linearVariables[k] = e.linearTerms[k].variable;
      linearCoefficients[k] = e.linearTerms[k].coefficient;
    }
  }
  // The loss of a linear term invalidates the positions but not the eigenvalues, which depend on
  // the quadratic part alone.
  if (linearRemoved) prepared = false;
  constant = quadraticFiniteOrInfinity(folded.sum + folded.error);
}

// Replaces mixed products whose value is known by constants and returns how many were removed.
// Squares are left in place even if the table has a key for them.
std::uint64_t SparseQuadraticFunction::substituteKnownProducts(const std::unordered_map<std::uint64_t, double>& products,
                                                               std::uint64_t n) {
  CompensatedPair folded{constant, 0.0};
  std::uint64_t kept = 0;
  for (std::uint64_t t = 0; t < nbQuadratic; ++t) {
    const std::uint64_t i = quadFirst[t];
    const std::uint64_t j = quadSecond[t];
    if (i != j) {
      // The key encodes the ordered pair: with n = 10 the term (2, 5) looks up 52, not 25. The
      // table must be built with the same n and with the first index as the low part, and n must
      // exceed the indices for keys to be distinct.
      const auto found = products.find(i + n * j);
      if (found != products.end()) {
        addCompensated(folded, found->second * quadCoefficients[t]);
        continue;
      }
    }
    quadFirst[kept] = i;
    quadSecond[kept] = j;
    quadCoefficients[kept] = quadCoefficients[t];
    ++kept;
  }
  const std::uint64_t removed = nbQuadratic - kept;
  // Without a match the constant, the caches and the eigenvalue flag stay exactly as they were.
  if (removed > 0) {
    nbQuadratic = kept;
    quadFirst.resize(kept);
    quadSecond.resize(kept);
    quadCoefficients.resize(kept);
    prepared = false;
    eigenvaluesKnown = false;
    constant = quadraticFiniteOrInfinity(folded.sum + folded.error);
  }
  return removed;
}

void SparseQuadraticFunction::removeLinearTerm(std::uint64_t v) {
  // Binary search, so the linear variables must be in ascending order, which a plain renumber can
  // break. A variable without a linear term is ignored.
  const auto it = std::lower_bound(linearVariables.begin(), linearVariables.end(), v);
  if (it == linearVariables.end() || *it != v) return;
  const auto k = it - linearVariables.begin();
  linearVariables.erase(it);
  linearCoefficients.erase(linearCoefficients.begin() + k);
  nbLinear = linearVariables.size();
  // The eigenvalue flag stays set because the quadratic part is untouched.
  prepared = false;
}

// Scales terms and derived data together, so a prepared function needs no new prepare(). The
// gradient buffer is not scaled: it keeps the old scale until computeGradient runs again.
void SparseQuadraticFunction::scale(double x) {
  constant *= x;
  for (double& a : linearCoefficients) a *= x;
  for (double& q : quadCoefficients) q *= x;
  for (double& a : variableLinearCoefficients) a *= x;
  for (double& q : diagonalCoefficients) q *= x;
  for (SparseLinearFunction& row : rows) {
    for (double& q : row.coefficients) q *= x;
  }
  const double lo = x * minEigenvalue;
  const double hi = x * maxEigenvalue;
  // A negative factor reverses the order of the spectrum: x = -2 turns the range [1, 3] into [-6,
  // -2].
  minEigenvalue = x < 0.0 ? hi : lo;
  maxEigenvalue = x < 0.0 ? lo : hi;
}

// ---------------------------------------------------------------------------
// Statistics

double SparseQuadraticFunction::maxAbsCoefficient() const noexcept {
  // The constant is left out, so normalize compares it separately. Without terms the result is 0.
  double m = 0.0;
  for (const double q : quadCoefficients) {
    // Returned at once, because std::max(m, NaN) would yield m and hide it.
    if (std::isnan(q)) return q;
    m = std::max(m, std::fabs(q));
  }
  for (const double a : linearCoefficients) {
    if (std::isnan(a)) return a;
    m = std::max(m, std::fabs(a));
  }
  return m;
}

std::pair<double, double> SparseQuadraticFunction::coefficientRange() const noexcept {
  // Without terms the range stays (+infinity, -infinity), which scalingFactor turns into the
  // neutral factor 1. A NaN fails both comparisons and is passed over.
  double lo = kQuadraticInfinity;
  double hi = -kQuadraticInfinity;
  const auto visit = [&](double c) {
    const double m = std::fabs(c);
    if (m < lo) lo = m;
    if (m > hi) hi = m;
  };
  for (const double q : quadCoefficients) visit(q);
  for (const double a : linearCoefficients) visit(a);
  return {lo, hi};
}

double SparseQuadraticFunction::maxQuadraticVariableWidth(const std::vector<double>& lower,
                                                          const std::vector<double>& upper) const noexcept {
  double m = 0.0;
  // Needs the prepared list, whose first nbQuadraticVariables entries are those in quadratic
  // terms. An unbounded variable gives an infinite width.
  for (std::uint64_t p = 0; p < nbQuadraticVariables; ++p) {
    const double width = upper[variables[p]] - lower[variables[p]];
    if (std::isnan(width)) return width;
    m = std::max(m, width);
  }
  return m;
}

double SparseQuadraticFunction::violationScale(const std::vector<double>& x) const noexcept {
  // NaN-propagating maximum.
  const auto maxOf = [](double a, double b) { return std::isnan(a) || a > b ? a : b; };
  // A missing kind of term counts as 1. The result is at least 1 unless a NaN gets through:
  // coefficients 3 and -7, a largest |x| of 2 and a constant of 5 give 7.
  double largestQ = nbQuadratic == 0 ? 1.0 : 0.0;
  for (const double q : quadCoefficients) largestQ = maxOf(std::fabs(q), largestQ);
  double largestA = nbLinear == 0 ? 1.0 : 0.0;
  for (const double a : linearCoefficients) largestA = maxOf(std::fabs(a), largestA);
  double largestX = 1.0;
  for (std::uint64_t p = 0; p < nbVariables; ++p) largestX = maxOf(std::fabs(x[variables[p]]), largestX);
  double r = maxOf(largestQ, largestA);
  r = maxOf(r, largestX);
  return maxOf(r, maxOf(std::fabs(constant), 1.0));
}

double SparseQuadraticFunction::scalingFactor(int mode, const std::vector<double>& lower,
                                              const std::vector<double>& upper, std::vector<double>& work) const {
  double factor = 1.0;
  if (mode == 1) {
    // Brings the largest coefficient to magnitude 1. If all are zero the division gives infinity,
    // which the check at the end replaces by 1.
    factor = 1.0 / maxAbsCoefficient();
  } else if (mode == 2) {
    // The ranges of the partial derivatives over the box; a diagonal term
    // contributes twice, as 2 q x_i.
    std::uint64_t needed = 0;
    for (const std::uint64_t v : linearVariables) needed = std::max(needed, v + 1);
    for (const std::uint64_t v : quadFirst) needed = std::max(needed, v + 1);
    for (const std::uint64_t v : quadSecond) needed = std::max(needed, v + 1);
    // Two slots per variable, the lower and the upper end of its derivative range. The caller's
    // buffer must hold zeros in the slots used; it grows when needed and is zeroed again by visit,
    // so it can serve the next row.
    if (work.size() < 2 * needed) work.resize(2 * needed, 0.0);
    for (std::uint64_t k = 0; k < nbLinear; ++k) {
      const std::uint64_t v = linearVariables[k];
      work[2 * v] += linearCoefficients[k];
      work[2 * v + 1] += linearCoefficients[k];
    }
    for (std::uint64_t t = 0; t < nbQuadratic; ++t) {
      const std::uint64_t i = quadFirst[t];
      const std::uint64_t j = quadSecond[t];
      const double q = quadCoefficients[t];
      const auto fromI = scaledBoundInterval(q, lower[i], upper[i]);
      const auto fromJ = scaledBoundInterval(q, lower[j], upper[j]);
      // The derivative of q x_i x_j by x_j is q x_i, so the range from x_i goes to j and the other
      // way round. For a square both go to the same slots.
      work[2 * j] += fromI.first;
      work[2 * j + 1] += fromI.second;
      work[2 * i] += fromJ.first;
      work[2 * i + 1] += fromJ.second;
    }
    // Starting from 1 keeps the root at 1 or more, so it can be divided by even if no derivative
    // is bounded away from zero.
    double s = 1.0;
    const auto visit = [&](std::uint64_t v) {
      const double lo = work[2 * v];
      const double hi = work[2 * v + 1];
      if (lo == 0.0 && hi == 0.0) return;  // visited already, or a zero range
      // The smallest magnitude the derivative takes over the box: 2 for [2, 5] and for [-5, -2], 0
      // for [-1, 3], which contains 0.
      const double d = (lo <= 0.0 && 0.0 <= hi) ? 0.0 : std::min(std::fabs(lo), std::fabs(hi));
      s += d * d;
      // Clearing restores the buffer and also marks the variable as done, so one that occurs in
      // several terms enters the sum once.
      work[2 * v] = 0.0;
      work[2 * v + 1] = 0.0;
    };
    for (const std::uint64_t v : linearVariables) visit(v);
    for (std::uint64_t t = 0; t < nbQuadratic; ++t) {
      visit(quadFirst[t]);
      visit(quadSecond[t]);
    }
    const double root = std::sqrt(s);
    const double m = maxAbsCoefficient();
    // Divides by the larger of the largest coefficient and the gradient estimate; a NaN
    // coefficient is passed on to the final check.
    factor = (std::isnan(m) || m > root) ? 1.0 / m : 1.0 / root;
  } else if (mode == 3) {
    const auto range = coefficientRange();
    // Divides by the geometric mean of the extreme magnitudes, which centres them around 1: 4 and
    // 9 give the factor 1/6 and become 2/3 and 3/2.
    factor = 1.0 / std::sqrt(range.second * range.first);
  }
  // A row without terms, with a zero or NaN coefficient or with a sum that
  // overflows has no meaningful factor: it keeps its own scale.
  if (!std::isfinite(factor) || !(factor > 0.0)) return 1.0;
  return factor;
}

bool SparseQuadraticFunction::isIntegral(const std::vector<bool>& integerFlags, bool ignoreConstant) const noexcept {
  // True when integer flags and integral coefficients make the value integral at integer points.
  // This is sufficient but not necessary: 0.5 x + 0.5 x is rejected.
  const auto integral = [](double c) { return c == std::floor(c + 0.5); };
  if (!ignoreConstant && !integral(constant)) return false;
  for (std::uint64_t k = 0; k < nbLinear; ++k) {
    if (!integerFlags[linearVariables[k]] || !integral(linearCoefficients[k])) return false;
  }
  for (std::uint64_t t = 0; t < nbQuadratic; ++t) {
    if (!integerFlags[quadFirst[t]] || !integerFlags[quadSecond[t]] || !integral(quadCoefficients[t])) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Lock analysis

void SparseQuadraticFunction::propagateLocks(const std::vector<double>& L, const std::vector<double>& U,
                                             std::vector<std::uint16_t>& codes, std::vector<bool>& queued,
                                             std::deque<std::uint64_t>& queue) const {
  // The range of df/dx_v = 2u x_v + l + sum t x_w over the box.
  for (std::uint64_t p = 0; p < nbQuadraticVariables; ++p) {
    // Needs the prepared caches; p indexes variables, diagonalCoefficients and rows alike.
    const std::uint64_t v = variables[p];
    const double u = diagonalCoefficients[p];
    const double l = variableLinearCoefficients[p];
    // The end of the box that minimises 2u x_v is the upper bound for negative u and the lower one
    // otherwise. For x^2 on [1, 4] the range is [2, 8] and the variable is locked upward; on [-1,
    // 4] it is [-2, 8] and both directions are locked.
    double lo = 2.0 * u * (u < 0.0 ? U[v] : L[v]) + l;
    double hi = 2.0 * u * (u < 0.0 ? L[v] : U[v]) + l;
    const SparseLinearFunction& row = rows[p];
    for (std::uint64_t k = 0; k < row.nbTerms; ++k) {
      const double t = row.coefficients[k];
      const std::uint64_t w = row.indices[k];
      // The terms are bounded one by one, so the sum encloses the derivative's range over the box.
      lo += t * (t < 0.0 ? U[w] : L[w]);
      hi += t * (t < 0.0 ? L[w] : U[w]);
    }
    recordQuadraticLock(v, lo >= 0.0, hi <= 0.0, codes, queued, queue);
  }
  for (std::uint64_t p = nbQuadraticVariables; p < nbVariables; ++p) {
    const double l = variableLinearCoefficients[p];
    // The derivative is the coefficient itself, so the bounds play no part and one direction is
    // enough; a coefficient of 0 counts as upward.
    recordQuadraticLock(variables[p], l >= 0.0, !(l >= 0.0), codes, queued, queue);
  }
}

// ---------------------------------------------------------------------------
// Printing

std::string SparseQuadraticFunction::linearTermsToString() const {
  std::ostringstream out;
  for (std::uint64_t k = 0; k < nbLinear; ++k) {
    // Writes the sign with its spaces, so terms can be strung together without separators: 2 x0
    // and -x1 give " + 2 x0 - x1".
    writeSignedCoefficient(out, linearCoefficients[k]);
    out << "x" << linearVariables[k];
  }
  return out.str();
}

std::string SparseQuadraticFunction::quadraticTermsToString() const {
  // Caps the length of the text for large functions. Exactly 50 terms print in full; from the 51st
  // on the dots stand for the rest.
  constexpr std::uint64_t kPrintedTerms = 50;
  std::ostringstream out;
  for (std::uint64_t t = 0; t < nbQuadratic && t < kPrintedTerms; ++t) {
    writeSignedCoefficient(out, quadCoefficients[t]);
    out << "x" << quadFirst[t] << " x" << quadSecond[t];
  }
  if (nbQuadratic > kPrintedTerms) out << " ... ";
  return out.str();
}

std::string SparseQuadraticFunction::toString() const {
  std::ostringstream out;
  // A zero constant is omitted, so a function with neither constant nor terms prints as an empty
  // string.
  if (constant != 0.0) out << constant;
  out << linearTermsToString() << quadraticTermsToString();
  return out.str();
}

}  // namespace vorlan
