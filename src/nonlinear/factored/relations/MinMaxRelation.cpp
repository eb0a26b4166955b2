// z = min(c, x1..xn) and z = max(c, x1..xn): evaluation with the attaining
// operand, presolve reasoning, locks and relaxation rows.
//
// One body per operation serves both classes: a sense record says which
// comparison wins, which bound a relation works on and how its derivative
// is signed, and the helpers below are written once for the minimum.
#include "nonlinear/factored/relations/MinMaxRelation.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <type_traits>
#include <utility>

#include "model/ObjectiveComparator.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/model/FactoredDomain.h"
#include "nonlinear/factored/sparse/SparsityPattern.h"
#include "nonlinear/minlp/branching/BranchingStatistics.h"
#include "nonlinear/minlp/branching/DirectionTracker.h"
#include "nonlinear/minlp/relaxations/RelaxationRowLists.h"

namespace vorlan {

namespace {

// Used by addBoundRows when the row lists carry no parameters, as the width below which an
// interval gets no secant.
constexpr double kMinMaxDefaultEpsilonFeas = 1e-6;

// Fixes the direction at compile time: MinRelation reads as minimum, every other type as maximum.
// The functions below are therefore correct for these two classes only, and a change to one
// expression usually needs its mirror image on the other side of the `?`.
template <class R>
struct ExtremumSense {
  static constexpr bool isMin = std::is_same_v<R, MinRelation>;
  // a strictly beats b (false when either is NaN).
  static bool beats(double a, double b) noexcept { return isMin ? a < b : a > b; }
  // The winner of a running extremum where a NaN candidate replaces it.
  static double poisoned(double running, double candidate) noexcept {
    // NaN is sticky in both directions: a NaN candidate takes over, and once running is NaN no
    // number beats it. From 3, the candidates NaN and then 1 leave NaN, whereas beats alone would
    // skip the NaN and give 1 for a minimum.
    return std::isnan(candidate) || beats(candidate, running) ? candidate : running;
  }
  // The derivative of the residual with respect to z (the support takes
  // the opposite sign).
  static constexpr double zSlope = isMin ? -1.0 : 1.0;
  // A constant this far on the losing side counts as no constant at all, so its sign must not
  // influence what is deduced about z.
  static bool absent(double c) noexcept { return isMin ? c >= 1e32 : c <= -1e32; }
  static const char* name() noexcept { return isMin ? " = min(" : " = max("; }
};

// Leaves the operands strictly increasing. computeValueOf searches them by bisection, and the
// relaxation and the penalty pattern take one group of entries per operand. Dropping a duplicate
// is harmless because min(x, x) = x, and likewise for max.
template <class R>
void sortOperandsOf(R& r) {
  std::sort(r.operands.begin(), r.operands.end());
  r.operands.erase(std::unique(r.operands.begin(), r.operands.end()), r.operands.end());
}

// The map is indexed by the old number and gives the new one. It need not keep the order and may
// send two operands to the same variable, hence the new sort and removal of duplicates. The
// support is not mapped, so evaluate has to run again before the gradient and penalty methods read
// it.
template <class R>
void renumber(R& r, const std::vector<std::uint64_t>& map) {
  r.result = map[r.result];
  for (std::uint64_t& x : r.operands) x = map[x];
  sortOperandsOf(r);
}

// Returns the residual and stores the attaining operand in support, which the gradient and penalty
// methods read later: they describe the point of the last evaluation. For min(5, x1, x2) with x1 =
// x2 = 3 and z = 4, the support is x1 and the residual 3 - 4 = -1.
template <class R>
double evaluateOf(R& r, const std::vector<double>& point) {
  double m = r.constant;
  // The result's own index stands for "the constant attains the extremum". As an operand must
  // strictly beat the running value, a tie with the constant keeps this marker, and a tie between
  // operands keeps the lower index.
  std::uint64_t s = r.result;
  for (const std::uint64_t x : r.operands) {
    if (ExtremumSense<R>::beats(point[x], m)) {
      m = point[x];
      s = x;
    }
  }
  r.support = s;
  // The order of the subtraction fixes the derivative signs: zSlope and both gradient routines
  // have to change with it.
  return ExtremumSense<R>::isMin ? m - point[r.result] : point[r.result] - m;
}

// For the result this computes the extremum, with NaN passed on, unlike evaluateOf, which skips a
// NaN operand. For an operand it copies z's value, which makes that operand level with z but does
// not check that the constant and the other operands stay on their side. Any other variable leaves
// the point unchanged.
template <class R>
void computeValueOf(const R& r, std::vector<double>& point, std::uint64_t variable) {
  if (std::binary_search(r.operands.begin(), r.operands.end(), variable)) {
    point[variable] = point[r.result];
  } else if (variable == r.result) {
    double m = r.constant;
    for (const std::uint64_t x : r.operands) m = ExtremumSense<R>::poisoned(m, point[x]);
    point[r.result] = m;
  }
}

// z equals one of the operands or the constant, so it is integral when all of them are. One
// continuous operand is enough to give up.
template <class R>
void inferIntegralityOf(const R& r, FactoredDomain& domain) {
  for (const std::uint64_t x : r.operands) {
    if (!domain.integer[x]) return;
  }
  const double c = r.constant;
  // Rounding to nearest leaves an integral constant as it is: 3 gives floor(3.5) = 3, while 2.5
  // gives floor(3.0) = 3 and fails the test.
  if (c == std::floor(c + 0.5) || ExtremumSense<R>::absent(c)) domain.integer[r.result] = true;
}

// Carries signs both ways, from z to the operands and from the operands and the constant to z, by
// writing 0 straight into the bound arrays. It touches only bounds that lie on the wrong side of
// 0.
template <class R>
void propagateSignsOf(const R& r, FactoredDomain& domain) {
  std::vector<double>& lower = domain.lowerBounds;
  std::vector<double>& upper = domain.upperBounds;
  const std::uint64_t z = r.result;
  // Every operand is at least z (min), at most z (max).
  const bool zSigned = ExtremumSense<R>::isMin ? lower[z] >= 0 : upper[z] <= 0;
  const bool absent = ExtremumSense<R>::absent(r.constant);
  // An absent constant passes both tests. In a minimum with constant 1e32 and one operand in [-5,
  // -1], the constant would otherwise hide that z is nonpositive.
  bool allNonnegative = r.constant >= 0 || absent;
  bool allNonpositive = r.constant <= 0 || absent;
  for (const std::uint64_t x : r.operands) {
    // The flags read an operand's bounds before z's sign is applied to them. Nothing is lost by
    // that: the bound is moved to 0 only when z already has the matching bound at 0 or beyond.
    if (lower[x] < 0) allNonnegative = false;
    if (upper[x] > 0) allNonpositive = false;
    if (zSigned) {
      if (ExtremumSense<R>::isMin && lower[x] < 0) lower[x] = 0;
      if (!ExtremumSense<R>::isMin && upper[x] > 0) upper[x] = 0;
    }
  }
  if (allNonnegative && lower[z] < 0) lower[z] = 0;
  if (allNonpositive && upper[z] > 0) upper[z] = 0;
}

// The extremum is monotone in every operand, so z lies between the extremum of the lower bounds
// and that of the upper bounds. For min(4, x1, x2) with x1 in [1, 6] and x2 in [2, 3], z gets [1,
// 3]. NaN bounds carry through to lo and hi.
template <class R>
void tightenBoundsOf(const R& r, FactoredDomain& domain) {
  const std::uint64_t z = r.result;
  double lo = r.constant, hi = r.constant;
  for (const std::uint64_t x : r.operands) {
    lo = ExtremumSense<R>::poisoned(lo, domain.lowerBounds[x]);
    hi = ExtremumSense<R>::poisoned(hi, domain.upperBounds[x]);
    // Only one side of z says something about each operand: z >= 1 in a minimum forces every
    // operand to at least 1, while z <= 3 only says that some operand or the constant is at most
    // 3.
    if (ExtremumSense<R>::isMin) {
      domain.tightenLower(x, domain.lowerBounds[z]);
    } else {
      domain.tightenUpper(x, domain.upperBounds[z]);
    }
  }
  domain.tighten(z, lo, hi);
}

// First merges the codes of z and all operands into one, then imposes it on the whole group. With
// z locked up, x1 unlocked and permission bit 1 set, x1 becomes locked up too and is enqueued.
template <class R>
void propagateLocksOf(const R& r, DirectionTracker& tracker, std::uint8_t permissions) {
  constexpr std::uint16_t kDown = DirectionTracker::kLockedDown, kUp = DirectionTracker::kLockedUp;
  constexpr std::uint16_t kNone = DirectionTracker::kNoLock, kBoth = DirectionTracker::kLockedBoth;
  std::vector<std::uint16_t>& codes = tracker.codes;
  // z moves in the same direction as every operand: one code for all.
  std::uint16_t b = codes[r.result];
  for (const std::uint64_t x : r.operands) {
    const std::uint16_t a = codes[x];
    // An unlocked variable does not influence the merge. The first lock found is adopted, and any
    // different one afterwards turns the common code into both, where it stays.
    if (a == b || a == kNone) continue;
    b = b == kNone ? a : kBoth;
  }
  if (b == kNone) return;
  // Bit 1 of the permissions allows an upward lock to spread and bit 2 a downward one. Without the
  // matching bit, or after a conflict, the whole group is locked both ways.
  const bool permitted = (b == kUp && (permissions & 1) != 0) || (b == kDown && (permissions & 2) != 0);
  if (b == kBoth || !permitted) {
    tracker.markBoth(r.result);
    for (const std::uint64_t x : r.operands) tracker.markBoth(x);
    return;
  }
  tracker.impose(r.result, b);
  const std::uint16_t opposite = b == kUp ? kDown : kUp;
  for (const std::uint64_t x : r.operands) {
    const std::uint16_t a = codes[x];
    if (a == opposite) {
      codes[x] = kBoth;
    } else if (a == kNone) {
      codes[x] = b;
    } else {
      // An operand that already has the code is left alone and not enqueued, so only changed
      // operands go to the tracker's queue.
      continue;
    }
    tracker.enqueue(x);
  }
}

// These rows hold for any bounds. There is exactly one per operand, the number reserveRelaxation
// sets aside. The constant gets no row: tightenBoundsOf applies it to z's bounds instead.
template <class R>
void addStaticRows(const R& r, RelaxationRowLists& rows) {
  for (const std::uint64_t x : r.operands) {
    Relax2& row = rows.nextStaticRelax2();
    row.firstVar = r.result;
    row.secondVar = x;
    // min: z - x <= 0; max: x - z <= 0.
    row.firstCoef = ExtremumSense<R>::isMin ? 1.0 : -1.0;
    row.secondCoef = -row.firstCoef;
    row.constant = 0.0;
  }
}

// std::min and std::max may return the number when one argument is NaN, depending on the argument
// order. The sum a + b yields NaN whichever argument it is.
double nanPoisonedMin(double a, double b) noexcept { return std::isnan(a) || std::isnan(b) ? a + b : std::min(a, b); }
double nanPoisonedMax(double a, double b) noexcept { return std::isnan(a) || std::isnan(b) ? a + b : std::max(a, b); }

// The operand whose bounds decide z (min: smallest lower bound, max:
// largest upper bound; the first among equals) and whether every other
// operand provably stays beyond it, so that z = extremum(c, x_best).
template <class R>
bool dominatingOperand(const R& r, const FactoredDomain& domain, std::size_t& best) {
  const std::vector<double>& lower = domain.lowerBounds;
  const std::vector<double>& upper = domain.upperBounds;
  const std::vector<std::uint64_t>& x = r.operands;
  // Needs at least one operand, since x[best] is read below; addBoundRows returns earlier when
  // there is none.
  best = 0;
  for (std::size_t i = 1; i < x.size(); ++i) {
    if (ExtremumSense<R>::isMin ? lower[x[i]] < lower[x[best]] : upper[x[i]] > upper[x[best]]) best = i;
  }
  // The value z cannot pass, judging by the constant and the best operand alone. For a minimum
  // with c = 10, x1 in [0, 3] and x2 in [4, 8], reach is 3; x2 starts at 4 and can never attain,
  // so z = min(10, x1). With x2 in [2, 8] the test fails.
  const double reach = ExtremumSense<R>::isMin ? nanPoisonedMin(r.constant, upper[x[best]]) : nanPoisonedMax(r.constant, lower[x[best]]);
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (i == best) continue;
    // Written as a negated comparison so that a NaN in reach or in the bound counts as not proven.
    // A single operand never gets here and dominates as it is.
    if (!(ExtremumSense<R>::isMin ? lower[x[i]] > reach : reach >= upper[x[i]])) return false;
  }
  return true;
}

// Always fills one slot per operand, whatever the bounds, so the relation's share of the list
// keeps its size. At most one of these rows, that of the dominating operand, becomes a real
// constraint; the others stay 0 <= 0.
template <class R>
void addBoundRows(const R& r, RelaxationRowLists& rows, const FactoredDomain& domain) {
  const std::size_t n = r.operands.size();
  if (n == 0) return;
  // Takes the block directly from the array, so reserveRelaxation must have made room for it
  // before. The count moves on at once, which keeps the block claimed on the early return below.
  Relax2* const first = &rows.boundRelax2[rows.boundRelax2Count];
  rows.boundRelax2Count += n;
  for (std::size_t i = 0; i < n; ++i) {
    // The operand comes first here and z second, the reverse of the static rows; the coefficients
    // below depend on it.
    first[i].firstVar = r.operands[i];
    first[i].secondVar = r.result;
    first[i].firstCoef = first[i].secondCoef = first[i].constant = 0.0;
  }
  std::size_t best = 0;
  if (!dominatingOperand(r, domain, best)) return;
  Relax2& row = first[best];
  const double L = domain.lowerBounds[r.operands[best]], U = domain.upperBounds[r.operands[best]];
  const double c = r.constant;
  const double epsilonFeas = rows.parameters != nullptr ? rows.parameters->epsilonFeas : kMinMaxDefaultEpsilonFeas;
  // A secant's slope divides by U - L, so an interval that is almost a point keeps its zero row.
  const bool wide = relativeDifference(U, L) > epsilonFeas;
  if (ExtremumSense<R>::isMin) {
    // With x in [0, 4] and c = 2, min(x, 2) runs from 0 to 2 over the interval and the secant
    // demands z >= x / 2. When c <= L the row stays zero: z is then the constant, which
    // tightenBoundsOf expresses through z's bounds.
    if (c >= U) {
      // With the bound-independent z <= x_best: z = x_best.
      row.firstCoef = 1.0;
      row.secondCoef = -1.0;
    } else if (c > L && wide) {
      // min(x, c) is concave: its secant over [L, U] lies below z.
      row.setSecantUnder(L, L, U, c);
    }
  } else {
    // The mirror case: with x in [0, 4] and c = 2, max(x, 2) goes from 2 to 4 and the secant
    // demands z <= 2 + x / 2. When U <= c, z is the constant and no row is needed.
    if (L >= c) {
      row.firstCoef = -1.0;
      row.secondCoef = 1.0;
    } else if (U > c && wide) {
      // max(x, c) is convex: its secant over [L, U] lies above z.
      row.setSecantOver(L, c, U, U);
    }
  }
}

// Uses the support of the last evaluation. When the constant attains, support equals the result
// and only z has a derivative. For a minimum with weight 2 and support x3, z receives -2 and x3
// receives +2.
template <class R>
void addScaledGradientOf(const R& r, std::vector<CompensatedPair>& accumulator, double weight) {
  addCompensated(accumulator[r.result], ExtremumSense<R>::zSlope * weight);
  if (r.support != r.result) addCompensated(accumulator[r.support], -ExtremumSense<R>::zSlope * weight);
}

template <class R>
void addScaledGradientUncompensatedOf(const R& r, std::vector<double>& gradient, double weight) {
  if (ExtremumSense<R>::isMin) {
    gradient[r.result] -= weight;
    if (r.support != r.result) gradient[r.support] += weight;
  } else {
    gradient[r.result] += weight;
    if (r.support != r.result) gradient[r.support] -= weight;
  }
}

// Lists z and then all operands, with explicit zeros for those that do not attain. The indices
// therefore stay the same when the support moves, and the two vectors match entry by entry. Either
// pointer may be null.
template <class R>
void getGradientOf(const R& r, std::vector<std::uint64_t>* indices, std::vector<double>* values) {
  if (indices != nullptr) {
    indices->assign(1, r.result);
    indices->insert(indices->end(), r.operands.begin(), r.operands.end());
  }
  if (values != nullptr) {
    values->assign(1, ExtremumSense<R>::zSlope);
    for (const std::uint64_t x : r.operands) values->push_back(x == r.support ? -ExtremumSense<R>::zSlope : 0.0);
  }
}

// The residual is piecewise linear, so it has no second-order terms; old content of the vectors is
// removed.
void clearExtremumHessian(std::vector<std::uint64_t>* rows, std::vector<std::uint64_t>* columns,
                  std::vector<double>* values) {
  if (rows != nullptr) rows->clear();
  if (columns != nullptr) columns->clear();
  if (values != nullptr) values->clear();
}

// Adds weight * g * (g . v), g being the residual's gradient. g is plus or minus (e_z - e_s), and
// its sign cancels in the product, so minimum and maximum share the code. With weight 2, v[z] = 3
// and v[s] = 1, z gets +4 and s gets -4.
template <class R>
void penaltyProduct(const R& r, const std::vector<double>& v, std::vector<double>& output, double weight) {
  const std::uint64_t z = r.result, s = r.support;
  if (s == z) {
    output[z] += weight * v[z];
    return;
  }
  const double t = weight * (v[z] - v[s]);
  output[z] += t;
  output[s] -= t;
}

// Enters every operand, not just the current support, because the support changes from point to
// point. The order (z, z), then (x, x) and (z, x) for each operand, is the one penaltyValues walks
// through; the two must change together.
template <class R>
void penaltyPattern(const R& r, SparsityPattern& pattern) {
  pattern.addEntry(r.result, r.result);
  for (const std::uint64_t x : r.operands) {
    pattern.addEntry(x, x);
    pattern.addEntry(r.result, x);
  }
}

// Writes the same matrix as penaltyProduct applies, with both symmetric off-diagonal entries.
template <class R>
void penaltyDense(const R& r, DenseMatrix& matrix, double weight) {
  const std::uint64_t z = r.result, s = r.support;
  matrix.at(z, z) += weight;
  if (s == z) return;
  matrix.at(s, s) += weight;
  matrix.at(s, z) -= weight;
  matrix.at(z, s) -= weight;
}

// Each off-diagonal pair has one entry, with the full weight, while diagonal entries get half: the
// stored part plus its transpose gives the matrix of penaltyDense.
template <class R>
void penaltyValues(const R& r, HessianValueCursor& cursor, double weight) {
  cursor.add(weight / 2);
  for (const std::uint64_t x : r.operands) {
    if (x == r.support) {
      cursor.add(weight / 2);
      cursor.add(-weight);
    } else {
      // Steps over this operand's two pattern entries; without it all later values would land in
      // the wrong places.
      cursor.skip(2);
    }
  }
}

// Finds the extremum again from the given point instead of reading support, which belongs to the
// last evaluated point and may differ.
template <class R>
void recordViolationOf(const R& r, BranchingStatistics& statistics, const std::vector<double>& point) {
  double m = r.constant;
  std::uint64_t attaining = 0;
  for (const std::uint64_t x : r.operands) {
    if (ExtremumSense<R>::beats(point[x], m)) {
      m = point[x];
      attaining = x;
    }
  }
  const double z = point[r.result];
  // The equality test comes first so that equal infinities give 0; their difference would be NaN.
  const double violation = m == z ? 0.0 : std::fabs(m - z);
  statistics.addViolation(attaining, violation);
}

// Prints for example "x0 = min(x1,x2, 5)". The last operand is followed by a comma only when a
// constant comes after it.
template <class R>
std::string toStringOf(const R& r) {
  std::ostringstream out;
  out << 'x' << r.result << ExtremumSense<R>::name();
  const bool constant = r.hasConstant();
  for (std::size_t i = 0; i < r.operands.size(); ++i) {
    out << 'x' << r.operands[i];
    if (i + 1 < r.operands.size() || constant) out << ',';
  }
  if (constant) out << ' ' << r.constant;
  out << ')';
  return out.str();
}

}  // namespace

// Defines the members of both classes as thin calls to the templates above. The constructor starts
// support at the result, so until the first evaluate the derivatives are those of an attaining
// constant. The lines are joined by their backslashes before comments are removed, so a // comment
// inside would swallow the rest of the macro; use the block form there.
#define VORLAN_MIN_MAX_BODIES(R)                                                                                     \
  R::R(std::uint64_t result, std::vector<std::uint64_t> operands, double constant)                                  \
      : result(result), operands(std::move(operands)), constant(constant), support(result) {                        \
    sortOperands();                                                                                                  \
  }                                                                                                                  \
  void R::sortOperands() { sortOperandsOf(*this); }                                                                  \
  void R::renumberVariables(const std::vector<std::uint64_t>& map) { renumber(*this, map); }                         \
  void R::permuteVariables(const std::vector<std::uint64_t>& map) { renumber(*this, map); }                          \
  void R::mergeVariables(const std::vector<std::uint64_t>& map, double) { renumber(*this, map); }                    \
  void R::computeValue(std::vector<double>& point, std::uint64_t variable, const FactoredDomain&) {                  \
    computeValueOf(*this, point, variable);                                                                          \
  }                                                                                                                  \
  void R::inferIntegrality(FactoredDomain& domain) { inferIntegralityOf(*this, domain); }                            \
  void R::propagateSigns(FactoredDomain& domain) { propagateSignsOf(*this, domain); }                                \
  void R::tightenBounds(FactoredDomain& domain) { tightenBoundsOf(*this, domain); }                                  \
  void R::propagateLocks(DirectionTracker& tracker, std::uint8_t permissions) {                                      \
    propagateLocksOf(*this, tracker, permissions);                                                                   \
  }                                                                                                                  \
  void R::reserveRelaxation(RelaxationRowLists& rows, const FactoredDomain&) {                                       \
    rows.reserveStaticRelax2(operands.size());                                                                       \
    rows.reserveBoundRelax2(operands.size());                                                                        \
  }                                                                                                                  \
  void R::addRelaxationRows(RelaxationRowLists& rows, const FactoredDomain&) { addStaticRows(*this, rows); }         \
  void R::addBoundRelaxationRows(RelaxationRowLists& rows, const FactoredDomain& domain) {                           \
    addBoundRows(*this, rows, domain);                                                                               \
  }                                                                                                                  \
  double R::evaluate(const std::vector<double>& point) { return evaluateOf(*this, point); }                          \
  void R::addScaledGradient(std::vector<CompensatedPair>& accumulator, double weight) const {                        \
    addScaledGradientOf(*this, accumulator, weight);                                                                 \
  }                                                                                                                  \
  void R::addScaledGradientUncompensated(std::vector<double>& gradient, double weight) const {                       \
    addScaledGradientUncompensatedOf(*this, gradient, weight);                                                       \
  }                                                                                                                  \
  void R::getGradient(std::vector<std::uint64_t>* indices, std::vector<double>* values) const {                      \
    getGradientOf(*this, indices, values);                                                                           \
  }                                                                                                                  \
  void R::getHessian(std::vector<std::uint64_t>* rows, std::vector<std::uint64_t>* columns,                          \
                     std::vector<double>* values) const {                                                            \
    clearExtremumHessian(rows, columns, values);                                                                             \
  }                                                                                                                  \
  void R::addScaledPenaltyHessianProduct(const std::vector<double>& v, std::vector<double>& output,                  \
                                         double weight) const {                                                      \
    penaltyProduct(*this, v, output, weight);                                                                        \
  }                                                                                                                  \
  void R::addPenaltyHessianPattern(SparsityPattern& pattern) const { penaltyPattern(*this, pattern); }               \
  void R::addScaledPenaltyHessianDense(DenseMatrix& matrix, double weight) const {                                   \
    penaltyDense(*this, matrix, weight);                                                                             \
  }                                                                                                                  \
  void R::addScaledPenaltyHessianValues(HessianValueCursor& cursor, double weight) const {                           \
    penaltyValues(*this, cursor, weight);                                                                            \
  }                                                                                                                  \
  double R::violationScale(const std::vector<double>& point) const { return std::max(1.0, std::fabs(point[result])); } \
  void R::recordViolation(BranchingStatistics& statistics, const std::vector<double>& point) const {                 \
    recordViolationOf(*this, statistics, point);                                                                     \
  }                                                                                                                  \
  std::string R::toString() const { return toStringOf(*this); }

VORLAN_MIN_MAX_BODIES(MinRelation)
VORLAN_MIN_MAX_BODIES(MaxRelation)

#undef VORLAN_MIN_MAX_BODIES

}  // namespace vorlan
