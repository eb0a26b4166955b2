// Building, merging and summing quadratic expressions.
//
// The sorted operations keep the term lists normalised by sorted insertion
// (binary search plus one vector shift) and by linear merges of two sorted
// lists; the merges take three shortcuts (an empty side, a single term,
// disjoint key ranges) that avoid building a new vector. The accumulators
// sum scaled expressions in dense arrays and list each touched index once,
// so that a sum costs time proportional to the terms added; the emission
// order comes from a dense scan when more than half of the range is touched
// and from sorting the touched list otherwise.
#include "nonlinear/factored/sparse/QuadraticExpression.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "nonlinear/factored/sparse/SparseLinearFunction.h"
#include "nonlinear/factored/sparse/SparseQuadraticFunction.h"

namespace vorlan {

namespace {

using ExprLinearTerm = QuadraticExpression::LinearTerm;
using ExprQuadraticTerm = QuadraticExpression::QuadraticTerm;

// Key access and ordering shared by the linear and quadratic term lists.
std::uint64_t termKey(const ExprLinearTerm& t) noexcept { return t.variable; }
// Quadratic keys compare lexicographically, first by i and then by j, so a sorted list reads row
// by row: (1,1), (1,4), (2,2). Lists that the sorted operations touch must hold each pair with i
// <= j, or the same product could sit under two keys.
std::pair<std::uint64_t, std::uint64_t> termKey(const ExprQuadraticTerm& t) noexcept { return {t.i, t.j}; }

template <class Term>
bool keyLess(const Term& a, const Term& b) noexcept {
  return termKey(a) < termKey(b);
}

template <class Term>
bool keyEqual(const Term& a, const Term& b) noexcept {
  return termKey(a) == termKey(b);
}

// The count is tested as a 64-bit value before it is passed to reserve, so a platform with a
// narrower size type throws instead of reserving a truncated amount.
template <class Term>
void reserveFor(std::vector<Term>& v, std::uint64_t count) {
  if (count > v.max_size()) throw std::length_error("vector::reserve");
  v.reserve(count);
}

// Sums t into the term of its key or inserts it at its sorted place.
template <class Term>
void sortedInsert(std::vector<Term>& v, const Term& t) {
  // Appending is tested first, so building a list in ascending key order costs no search and no
  // shift. An empty list must take this branch too, since the later tests read back() and front().
  if (v.empty() || keyLess(v.back(), t)) {
    v.push_back(t);
  } else if (keyEqual(v.back(), t)) {
    v.back().coefficient += t.coefficient;
  } else if (keyLess(t, v.front())) {
    v.insert(v.begin(), t);
  } else if (keyEqual(v.front(), t)) {
    v.front().coefficient += t.coefficient;
  } else {
    // Here the key lies strictly between the first and the last, so lower_bound cannot return
    // end() and reading *it is valid. Removing one of the earlier end tests would break that
    // guarantee.
    const auto it = std::lower_bound(v.begin(), v.end(), t, keyLess<Term>);
    if (keyEqual(*it, t)) {
      it->coefficient += t.coefficient;
    } else {
      v.insert(it, t);
    }
  }
}

// The iterator parameters are nested types from which Term cannot be deduced, so callers name it
// explicitly. A factor of exactly 1 leaves the coefficients untouched.
template <class Term>
void scaleRange(typename std::vector<Term>::iterator first, typename std::vector<Term>::iterator last, double x) {
  if (x == 1.0) return;
  for (; first != last; ++first) first->coefficient *= x;
}

// self += x * other, both sorted by key without duplicates.
template <class Term>
void mergeSorted(std::vector<Term>& self, double x, const std::vector<Term>& other) {
  // The general merge of self = (1: 2), (4: 1) with x = 2 and other = (2: 3), (4: 5) gives (1: 2),
  // (2: 6), (4: 11). Terms whose coefficients cancel to 0 stay in the list; dropping them is left
  // to the remove functions.
  if (other.empty()) return;
  if (self.empty()) {
    self = other;
    scaleRange<Term>(self.begin(), self.end(), x);
    return;
  }
  if (other.size() == 1) {
    // The term is copied because other is const and must keep its unscaled coefficient.
    Term t = other.front();
    t.coefficient *= x;
    sortedInsert(self, t);
    return;
  }
  // The comparison is strict: if the last key of self equals the first key of other, the lists go
  // on to the full merge, where the two coefficients are summed. Plain concatenation would leave a
  // duplicate key.
  if (keyLess(self.back(), other.front())) {
    // The old size is kept as an offset, not an iterator, because the insertion may reallocate.
    // Only the appended part is scaled by x.
    const std::size_t before = self.size();
    self.insert(self.end(), other.begin(), other.end());
    scaleRange<Term>(self.begin() + static_cast<std::ptrdiff_t>(before), self.end(), x);
    return;
  }
  if (keyLess(other.back(), self.front())) {
    self.insert(self.begin(), other.begin(), other.end());
    scaleRange<Term>(self.begin(), self.begin() + static_cast<std::ptrdiff_t>(other.size()), x);
    return;
  }
  std::vector<Term> merged;
  reserveFor(merged, static_cast<std::uint64_t>(self.size()) + other.size());
  std::size_t a = 0;
  std::size_t b = 0;
  while (a < self.size() && b < other.size()) {
    if (keyLess(self[a], other[b])) {
      merged.push_back(self[a++]);
    } else if (keyLess(other[b], self[a])) {
      Term t = other[b++];
      t.coefficient *= x;
      merged.push_back(t);
    } else {
      Term t = self[a++];
      t.coefficient += x * other[b++].coefficient;
      merged.push_back(t);
    }
  }
  // At most one of the two tails is non-empty. The tail of self is copied as it stands, while that
  // of other still needs the factor x.
  for (; a < self.size(); ++a) merged.push_back(self[a]);
  for (; b < other.size(); ++b) {
    Term t = other[b];
    t.coefficient *= x;
    merged.push_back(t);
  }
  self = std::move(merged);
}

// Sorts by key and merges runs of equal keys into their first term.
template <class Term>
void sortAndMergeTerms(std::vector<Term>& v) {
  // The stable sort keeps equal keys in the order they were added, so their coefficients are
  // summed in that order and the rounded result is reproducible. For example (3: 1), (1: 2), (3:
  // 4) becomes (1: 2), (3: 5).
  std::stable_sort(v.begin(), v.end(), keyLess<Term>);
  std::size_t out = 0;
  for (std::size_t k = 0; k < v.size(); ++k) {
    // The write position out never passes the read position k, so compacting in place cannot
    // overwrite a term that is still to be read.
    if (out > 0 && keyEqual(v[out - 1], v[k])) {
      v[out - 1].coefficient += v[k].coefficient;
    } else {
      v[out++] = v[k];
    }
  }
  v.resize(out);
  v.shrink_to_fit();
}

// The quadratic terms of (sum A) * (sum B) for two sorted, duplicate-free
// linear lists, normalised, the two products of a pair of distinct
// variables merged into one term.
void appendProductTerms(const std::vector<ExprLinearTerm>& A, const std::vector<ExprLinearTerm>& B,
                        std::vector<ExprQuadraticTerm>& out) {
  // The product of the sizes is an upper bound: each pair of factors yields at most one term, and
  // mixed pairs of two shared variables are merged.
  reserveFor(out, out.size() + static_cast<std::uint64_t>(A.size()) * B.size());
  std::size_t k = 0;
  std::size_t l = 0;
  // Each round takes the smallest variable left in either list as the row and emits all its
  // products with variables not smaller, so rows and columns come out ascending. With A = 2 x1 + 3
  // x2 and B = 5 x1 + 7 x2 it emits (1,1: 10), then (1,2: 3*5 + 2*7 = 29), then (2,2: 21).
  while (k < A.size() && l < B.size()) {
    const ExprLinearTerm& a = A[k];
    const ExprLinearTerm& b = B[l];
    if (a.variable < b.variable) {
      // B has no term in this variable, as its remaining keys are all larger. Products with B's
      // earlier terms were emitted when those were the row, so starting at l neither misses nor
      // repeats a pair.
      for (std::size_t r = l; r < B.size(); ++r) out.push_back({a.variable, B[r].variable, a.coefficient * B[r].coefficient});
      ++k;
    } else if (b.variable < a.variable) {
      for (std::size_t r = k; r < A.size(); ++r) out.push_back({b.variable, A[r].variable, b.coefficient * A[r].coefficient});
      ++l;
    } else {
      // The variable w is in both lists, so its row draws on the rest of A times b and the rest of
      // B times a. Merging the two tails by variable keeps the row sorted and sums the two
      // contributions to one pair.
      const std::uint64_t w = a.variable;
      out.push_back({w, w, a.coefficient * b.coefficient});
      std::size_t ka = k + 1;
      std::size_t lb = l + 1;
      while (ka < A.size() && lb < B.size()) {
        if (A[ka].variable < B[lb].variable) {
          out.push_back({w, A[ka].variable, A[ka].coefficient * b.coefficient});
          ++ka;
        } else if (B[lb].variable < A[ka].variable) {
          out.push_back({w, B[lb].variable, a.coefficient * B[lb].coefficient});
          ++lb;
        } else {
          out.push_back({w, A[ka].variable, A[ka].coefficient * b.coefficient + a.coefficient * B[lb].coefficient});
          ++ka;
          ++lb;
        }
      }
      for (; ka < A.size(); ++ka) out.push_back({w, A[ka].variable, A[ka].coefficient * b.coefficient});
      for (; lb < B.size(); ++lb) out.push_back({w, B[lb].variable, a.coefficient * B[lb].coefficient});
      ++k;
      ++l;
    }
  }
}

// m(m+1)/2 terms of (sum c_a x_a)^2 in position order.
void appendSquareTerms(const std::vector<ExprLinearTerm>& L, std::vector<ExprQuadraticTerm>& out) {
  // Cross products are doubled because each unordered pair is listed once: (2 x1 + 3 x2)^2 gives
  // 4, 12 and 9 for (1,1), (1,2) and (2,2). The output is sorted and free of duplicates only if L
  // is.
  const std::uint64_t m = L.size();
  reserveFor(out, out.size() + m * (m + 1) / 2);
  for (std::size_t a = 0; a < L.size(); ++a) {
    out.push_back({L[a].variable, L[a].variable, L[a].coefficient * L[a].coefficient});
    for (std::size_t b = a + 1; b < L.size(); ++b) {
      out.push_back({L[a].variable, L[b].variable, (L[a].coefficient * 2.0) * L[b].coefficient});
    }
  }
}

// Marks index v in a touched list with one spare slot: the write is
// unconditional, the count grows only for a new index.
void markTouchedIndex(std::vector<std::uint64_t>& touched, std::uint64_t& count, std::vector<bool>& flags,
                 std::uint64_t v) {
  // Once all n indices are flagged, count equals n and this write still happens, which is why the
  // accumulators size their touched lists n + 1. Slots from count onwards hold leftovers and must
  // not be read.
  touched[count] = v;
  if (!flags[v]) {
    flags[v] = true;
    ++count;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// QuadraticExpression

QuadraticExpression::QuadraticExpression(const SparseQuadraticFunction& f, FunctionTerms which)
    : constant(f.constant) {
  linearTerms.reserve(f.nbLinear);
  for (std::uint64_t k = 0; k < f.nbLinear; ++k) linearTerms.push_back({f.linearVariables[k], f.linearCoefficients[k]});
  if (which == FunctionTerms::All) {
    quadraticTerms.reserve(f.nbQuadratic);
    for (std::uint64_t t = 0; t < f.nbQuadratic; ++t) {
      const std::uint64_t i = f.quadFirst[t];
      const std::uint64_t j = f.quadSecond[t];
      // Each pair is stored with the smaller index first, but the order of the terms is the
      // function's own and repeated pairs are not merged.
      quadraticTerms.push_back({std::min(i, j), std::max(i, j), f.quadCoefficients[t]});
    }
  }
}

QuadraticExpression::QuadraticExpression(const SparseLinearFunction& f) { assign(f); }

// The constant is replaced while the terms are appended to those already present, so a plain copy
// needs an empty expression to start from. Index pairs are taken in the function's order;
// normalize establishes i <= j and the sorting.
void QuadraticExpression::assign(const SparseQuadraticFunction& f) {
  constant = f.constant;
  for (std::uint64_t k = 0; k < f.nbLinear; ++k) linearTerms.push_back({f.linearVariables[k], f.linearCoefficients[k]});
  for (std::uint64_t t = 0; t < f.nbQuadratic; ++t) {
    quadraticTerms.push_back({f.quadFirst[t], f.quadSecond[t], f.quadCoefficients[t]});
  }
}

void QuadraticExpression::assign(const SparseLinearFunction& f) {
  constant = f.constant;
  for (std::uint64_t k = 0; k < f.nbTerms; ++k) linearTerms.push_back({f.indices[k], f.coefficients[k]});
}

// Swapping with empty temporaries releases the storage, which std::vector::clear would keep.
void QuadraticExpression::clear() noexcept {
  constant = 0.0;
  std::vector<LinearTerm>().swap(linearTerms);
  std::vector<QuadraticTerm>().swap(quadraticTerms);
}

void QuadraticExpression::clearAffine() noexcept {
  constant = 0.0;
  std::vector<LinearTerm>().swap(linearTerms);
}

// Terms are appended without sorting or merging, which is cheaper than mergeScaled when many
// expressions are summed, but normalize has to run before any sorted operation. The old sizes mark
// where the new terms begin, so x is applied to those alone.
void QuadraticExpression::addScaled(double x, const QuadraticExpression& other) {
  constant += x * other.constant;
  const std::size_t linearBefore = linearTerms.size();
  const std::size_t quadraticBefore = quadraticTerms.size();
  linearTerms.insert(linearTerms.end(), other.linearTerms.begin(), other.linearTerms.end());
  quadraticTerms.insert(quadraticTerms.end(), other.quadraticTerms.begin(), other.quadraticTerms.end());
  if (x == 1.0) return;
  for (std::size_t k = linearBefore; k < linearTerms.size(); ++k) linearTerms[k].coefficient *= x;
  for (std::size_t k = quadraticBefore; k < quadraticTerms.size(); ++k) quadraticTerms[k].coefficient *= x;
}

// Pairs are appended as they come, so (i, j) and (j, i) may both appear and i may exceed j. The
// list needs normalize before it is used as sorted.
void QuadraticExpression::addOuterProduct(const std::vector<LinearTerm>& a, const std::vector<LinearTerm>& b,
                                          double x) {
  for (const LinearTerm& s : a) {
    for (const LinearTerm& t : b) quadraticTerms.push_back({s.variable, t.variable, x * s.coefficient * t.coefficient});
  }
}

void QuadraticExpression::addSquare(const std::vector<LinearTerm>& a, double x) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    quadraticTerms.push_back({a[i].variable, a[i].variable, x * a[i].coefficient * a[i].coefficient});
    for (std::size_t j = i + 1; j < a.size(); ++j) {
      quadraticTerms.push_back({a[i].variable, a[j].variable, 2.0 * x * a[i].coefficient * a[j].coefficient});
    }
  }
}

void QuadraticExpression::addLinearTerm(double a, std::uint64_t v) { sortedInsert(linearTerms, LinearTerm{v, a}); }

// Swapping the indices first makes x_i x_j and x_j x_i fall on the same key, so their coefficients
// are summed in one term.
void QuadraticExpression::addQuadraticTerm(double q, std::uint64_t i, std::uint64_t j) {
  if (i > j) std::swap(i, j);
  sortedInsert(quadraticTerms, QuadraticTerm{i, j, q});
}

void QuadraticExpression::mergeLinearTerms(double x, const QuadraticExpression& other) {
  mergeSorted(linearTerms, x, other.linearTerms);
}

void QuadraticExpression::mergeQuadraticTerms(double x, const std::vector<QuadraticTerm>& terms) {
  mergeSorted(quadraticTerms, x, terms);
}

// Both expressions must be normalised, as the merges rely on sorted, duplicate-free lists; the
// result is then normalised as well.
void QuadraticExpression::mergeScaled(double x, const QuadraticExpression& other) {
  constant += x * other.constant;
  mergeLinearTerms(x, other);
  mergeQuadraticTerms(x, other.quadraticTerms);
}

// The factor other is taken as affine: its constant turns into a linear term in v and each linear
// term into a product with v. For other = 4 + 2 x1 + 5 x7 and v = 3, this adds 4 x3, 2 x1 x3 and 5
// x3 x7.
void QuadraticExpression::addProductWithVariable(const QuadraticExpression& other, std::uint64_t v) {
  addLinearTerm(other.constant, v);
  std::vector<QuadraticTerm> products;
  products.reserve(other.linearTerms.size());
  for (const LinearTerm& t : other.linearTerms) products.push_back({std::min(t.variable, v), std::max(t.variable, v), t.coefficient});
  // other's terms are sorted by w, so (min(w, v), max(w, v)) is sorted too.
  mergeQuadraticTerms(1.0, products);
}

void QuadraticExpression::multiply(const QuadraticExpression& other) {
  const double c = constant;
  // The result has to stay quadratic, so a factor with quadratic terms requires the other to be a
  // constant. In this branch other contributes its constant alone, and in the next one this
  // expression contributes only c.
  if (!quadraticTerms.empty()) {
    if (other.constant != 1.0) {
      scaleAffine(other.constant);
      scaleQuadraticTerms(other.constant);
    }
  } else if (!other.quadraticTerms.empty()) {
    mergeLinearTerms(c, other);
    mergeQuadraticTerms(c, other.quadraticTerms);
    constant = other.constant * c;
  } else {
    // The products must be formed first, while the linear terms are unscaled; then the own terms
    // are scaled, and only afterwards are other's merged in with c. (2 x1 + 3)(5 x2 + 7) gives 10
    // x1 x2, then 14 x1, then 15 x2, and the constant 21.
    appendProductTerms(linearTerms, other.linearTerms, quadraticTerms);
    scaleLinearTerms(other.constant);
    mergeLinearTerms(c, other);
    constant = other.constant * c;
  }
}

// Valid for an affine expression with sorted linear terms: the squares are appended to
// quadraticTerms, which should be empty. The linear terms are read before they are scaled, and the
// constant is squared last because the factor 2 * constant needs its old value. (2 x + 3)^2 gives
// 4 x^2 + 12 x + 9.
void QuadraticExpression::square() {
  if (!linearTerms.empty()) {
    appendSquareTerms(linearTerms, quadraticTerms);
    scaleLinearTerms(2.0 * constant);
  }
  constant = constant * constant;
}

void QuadraticExpression::scaleAffine(double x) {
  constant *= x;
  for (LinearTerm& t : linearTerms) t.coefficient *= x;
}

void QuadraticExpression::scaleLinearTerms(double x) {
  if (x == 1.0) return;
  for (LinearTerm& t : linearTerms) t.coefficient *= x;
}

void QuadraticExpression::scaleQuadraticTerms(double x) {
  if (x == 1.0) return;
  for (QuadraticTerm& q : quadraticTerms) q.coefficient *= x;
}

void QuadraticExpression::normalize() {
  sortAndMergeTerms(linearTerms);
  // The indices must be ordered before sorting; otherwise (2,1) and (1,2) would get different keys
  // and never be merged.
  for (QuadraticTerm& q : quadraticTerms) {
    if (q.i > q.j) std::swap(q.i, q.j);
  }
  sortAndMergeTerms(quadraticTerms);
}

// The comparison is strict, so a threshold of 0 removes nothing, not even zero coefficients, and a
// NaN coefficient is kept.
void QuadraticExpression::removeSmallTerms(double threshold) {
  removeSmallLinearTerms(threshold);
  std::erase_if(quadraticTerms, [threshold](const QuadraticTerm& q) { return std::fabs(q.coefficient) < threshold; });
  quadraticTerms.shrink_to_fit();
}

// Without a bound array, or for a variable beyond its end, the variable counts as unbounded, which
// makes leavesOut keep its nonzero terms.
double NegligibleTermRule::lowerOf(std::uint64_t v) const noexcept {
  return lower != nullptr && v < lower->size() ? (*lower)[v] : -std::numeric_limits<double>::infinity();
}

double NegligibleTermRule::upperOf(std::uint64_t v) const noexcept {
  return upper != nullptr && v < upper->size() ? (*upper)[v] : std::numeric_limits<double>::infinity();
}

bool NegligibleTermRule::leavesOut(double a, std::uint64_t x, std::uint64_t y, bool quadratic, double& smallest,
                                   double& range) const noexcept {
  smallest = 0.0;
  range = 0.0;
  // A zero coefficient is handled before the bounds are read, since 0 times an infinite bound
  // would be NaN and the term would be kept.
  if (a == 0.0) return true;
  if (!(std::fabs(a) < threshold)) return false;
  const double lx = lowerOf(x);
  const double ux = upperOf(x);
  // A linear term is treated as a product with a second factor fixed to [1, 1], so one formula
  // serves both kinds.
  const double ly = quadratic ? lowerOf(y) : 1.0;
  const double uy = quadratic ? upperOf(y) : 1.0;
  const double whole = std::fabs(a) * std::max(std::fabs(lx), std::fabs(ux)) * std::max(std::fabs(ly), std::fabs(uy));
  // The negated comparison also keeps the term when whole is NaN, as with a variable fixed at 0
  // times an unbounded one. Past this test the bounds in use give finite products.
  if (!(whole < feasibility)) return false;
  // A product over a box takes its extremes at the corners. For a = 1e-9 and a linear x in [-2,
  // 3], smallest is -2e-9 and range is 5e-9. For a square the two factors are treated as
  // independent, so the interval may be wider than the true one but still covers it.
  const double corners[] = {a * lx * ly, a * lx * uy, a * ux * ly, a * ux * uy};
  smallest = *std::min_element(std::begin(corners), std::end(corners));
  const double largest = *std::max_element(std::begin(corners), std::end(corners));
  range = largest - smallest;
  return true;
}

// Stepping to the next double above makes up for the rounding of the addition, so under
// round-to-nearest the sum is not below the exact one. A zero range leaves the sum unchanged, so
// fixed terms do not inflate it.
double addRange(double sum, double range) noexcept {
  return range > 0.0 ? std::nextafter(sum + range, std::numeric_limits<double>::infinity()) : sum;
}

double QuadraticExpression::foldNegligibleLinearTerms(double& constant, std::vector<LinearTerm>& terms,
                                                      const NegligibleTermRule& rule) {
  double folded = constant;
  double varying = 0.0;
  // The predicate also accumulates, which works because erase_if applies it exactly once per term.
  // The constant takes the smallest value of each dropped term, and the returned width bounds how
  // far above that the dropped terms together can rise.
  std::erase_if(terms, [&](const LinearTerm& t) {
    double smallest = 0.0;
    double range = 0.0;
    if (!rule.leavesOut(t.coefficient, t.variable, t.variable, false, smallest, range)) return false;
    folded += smallest;
    varying = addRange(varying, range);
    return true;
  });
  constant = folded;
  return varying;
}

double QuadraticExpression::foldNegligibleTerms(const NegligibleTermRule& rule) {
  // The small constant is cleared before folding; done afterwards, it could wipe out the
  // contributions of the dropped terms.
  if (std::fabs(constant) < rule.threshold) constant = 0.0;
  double varying = foldNegligibleLinearTerms(constant, linearTerms, rule);
  linearTerms.shrink_to_fit();
  double folded = constant;
  std::erase_if(quadraticTerms, [&](const QuadraticTerm& q) {
    double smallest = 0.0;
    double range = 0.0;
    if (!rule.leavesOut(q.coefficient, q.i, q.j, true, smallest, range)) return false;
    folded += smallest;
    varying = addRange(varying, range);
    return true;
  });
  quadraticTerms.shrink_to_fit();
  constant = folded;
  return varying;
}

void QuadraticExpression::removeSmallLinearTerms(double threshold) {
  if (std::fabs(constant) < threshold) constant = 0.0;
  std::erase_if(linearTerms, [threshold](const LinearTerm& t) { return std::fabs(t.coefficient) < threshold; });
  linearTerms.shrink_to_fit();
}

void QuadraticExpression::removeZeroLinearTerms() {
  std::erase_if(linearTerms, [](const LinearTerm& t) { return t.coefficient == 0.0; });
}

// Needs the linear terms sorted by variable without duplicates. Both ends are tried before the
// binary search, and an absent variable leaves the list unchanged.
void QuadraticExpression::removeLinearTerm(std::uint64_t v) {
  if (linearTerms.empty()) return;
  if (linearTerms.front().variable == v) {
    linearTerms.erase(linearTerms.begin());
    return;
  }
  if (linearTerms.back().variable == v) {
    linearTerms.pop_back();
    return;
  }
  if (linearTerms.size() <= 2) return;
  // The search covers only the interior, because both ends are known not to be v. A result at the
  // last element therefore means that v is absent.
  const auto it = std::lower_bound(linearTerms.begin() + 1, linearTerms.end() - 1, v,
                                   [](const LinearTerm& t, std::uint64_t w) { return t.variable < w; });
  if (it != linearTerms.end() - 1 && it->variable == v) linearTerms.erase(it);
}

// Works on unsorted lists with repeated terms too, since every term is simply added. The point x
// must have an entry for each variable that occurs.
double QuadraticExpression::evaluate(const std::vector<double>& x) const {
  double r = constant;
  for (const LinearTerm& t : linearTerms) r += t.coefficient * x[t.variable];
  for (const QuadraticTerm& q : quadraticTerms) r += q.coefficient * x[q.i] * x[q.j];
  return r;
}

// ---------------------------------------------------------------------------
// LinearAccumulator

LinearAccumulator::LinearAccumulator(std::uint64_t n)
    : dimension_(n), values_(n, 0.0), touched_(n + 1, 0), touchedFlags_(n, false) {}

// Membership is kept in the flags, not read from the value, so an index whose contributions cancel
// to 0 is still emitted. The index must be below the dimension given at construction.
void LinearAccumulator::addValue(std::uint64_t v, double value) {
  markTouchedIndex(touched_, nbTouched_, touchedFlags_, v);
  values_[v] += value;
}

// Returns the running constant over everything added since the last flush, not just the share of
// e.
double LinearAccumulator::add(double x, const QuadraticExpression& e) {
  for (const ExprLinearTerm& t : e.linearTerms) addValue(t.variable, x * t.coefficient);
  constant_ += x * e.constant;
  return constant_;
}

// The constant of e is overwritten while its linear terms are appended to. Each emitted entry is
// reset on the way, so the accumulator is ready for the next sum without clearing the whole
// arrays.
void LinearAccumulator::flush(QuadraticExpression& e) {
  e.constant = constant_;
  constant_ = 0.0;
  reserveFor(e.linearTerms, e.linearTerms.size() + nbTouched_);
  const auto emit = [&](std::uint64_t v) {
    e.linearTerms.push_back({v, values_[v]});
    values_[v] = 0.0;
    touchedFlags_[v] = false;
  };
  // Both branches emit ascending variables and differ only in cost. With dimension 10, six touched
  // indices are found by scanning and five by sorting the touched list.
  if (nbTouched_ > dimension_ / 2) {
    for (std::uint64_t v = 0; v < dimension_; ++v) {
      if (touchedFlags_[v]) emit(v);
    }
  } else {
    std::sort(touched_.begin(), touched_.begin() + static_cast<std::ptrdiff_t>(nbTouched_));
    for (std::uint64_t k = 0; k < nbTouched_; ++k) emit(touched_[k]);
  }
  nbTouched_ = 0;
}

// Each touched index must be at least first, because the scan starts there and would pass over
// smaller ones. Quadratic terms therefore need i <= j before they are added; the row's constant is
// not emitted.
void LinearAccumulator::emitRow(std::uint64_t row, std::uint64_t first, std::vector<ExprQuadraticTerm>& out) {
  const auto emit = [&](std::uint64_t v) {
    out.push_back({row, v, values_[v]});
    values_[v] = 0.0;
    touchedFlags_[v] = false;
  };
  if (nbTouched_ > (dimension_ - first) / 2) {
    for (std::uint64_t v = first; v < dimension_; ++v) {
      if (touchedFlags_[v]) emit(v);
    }
  } else {
    std::sort(touched_.begin(), touched_.begin() + static_cast<std::ptrdiff_t>(nbTouched_));
    for (std::uint64_t k = 0; k < nbTouched_; ++k) emit(touched_[k]);
  }
  nbTouched_ = 0;
}

// ---------------------------------------------------------------------------
// Quadratic accumulators

DenseQuadraticAccumulator::DenseQuadraticAccumulator(std::uint64_t n)
    : dimension_(n), linear_(n), rows_(n, LinearAccumulator(n)), touchedRows_(n + 1, 0), rowFlags_(n, false) {}

// Term (i, j) goes to slot j of row i, so repeated pairs are summed in constant time, at the price
// of n dense rows of length n.
void DenseQuadraticAccumulator::add(double x, const QuadraticExpression& e) {
  linear_.add(x, e);
  for (const ExprQuadraticTerm& q : e.quadraticTerms) {
    markTouchedIndex(touchedRows_, nbTouchedRows_, rowFlags_, q.i);
    rows_[q.i].addValue(q.j, x * q.coefficient);
  }
}

void DenseQuadraticAccumulator::flush(QuadraticExpression& e) {
  linear_.flush(e);
  // The touched counts must be summed before emission, because emitRow resets them. They give the
  // exact number of new terms, so the output is allocated once.
  std::uint64_t total = 0;
  for (std::uint64_t k = 0; k < nbTouchedRows_; ++k) total += rows_[touchedRows_[k]].nbTouched();
  reserveFor(e.quadraticTerms, e.quadraticTerms.size() + total);
  const auto emit = [&](std::uint64_t i) {
    rows_[i].emitRow(i, i, e.quadraticTerms);
    rowFlags_[i] = false;
  };
  // Visiting rows in ascending order, each with ascending columns, makes the appended terms sorted
  // by (i, j) without a final sort.
  if (nbTouchedRows_ > dimension_ / 2) {
    for (std::uint64_t i = 0; i < dimension_; ++i) {
      if (rowFlags_[i]) emit(i);
    }
  } else {
    std::sort(touchedRows_.begin(), touchedRows_.begin() + static_cast<std::ptrdiff_t>(nbTouchedRows_));
    for (std::uint64_t k = 0; k < nbTouchedRows_; ++k) emit(touchedRows_[k]);
  }
  nbTouchedRows_ = 0;
}

SparseQuadraticAccumulator::SparseQuadraticAccumulator(std::uint64_t n)
    : dimension_(n), linear_(n), rows_(n), touchedRows_(n + 1, 0), rowFlags_(n, false) {}

// A row is an expression whose linear terms serve as (column, coefficient) pairs. Sorted insertion
// merges repeated columns, so memory follows the distinct pairs instead of n squared, but a new
// column may cost a search and a shift.
void SparseQuadraticAccumulator::add(double x, const QuadraticExpression& e) {
  linear_.add(x, e);
  for (const ExprQuadraticTerm& q : e.quadraticTerms) {
    markTouchedIndex(touchedRows_, nbTouchedRows_, rowFlags_, q.i);
    rows_[q.i].addLinearTerm(x * q.coefficient, q.j);
  }
}

void SparseQuadraticAccumulator::flush(QuadraticExpression& e) {
  linear_.flush(e);
  std::uint64_t total = 0;
  for (std::uint64_t k = 0; k < nbTouchedRows_; ++k) total += rows_[touchedRows_[k]].linearTerms.size();
  reserveFor(e.quadraticTerms, e.quadraticTerms.size() + total);
  const auto emit = [&](std::uint64_t i) {
    for (const ExprLinearTerm& t : rows_[i].linearTerms) e.quadraticTerms.push_back({i, t.variable, t.coefficient});
    // Clearing the row also frees its storage, so memory held between sums does not build up; the
    // next sum allocates its rows anew.
    rows_[i].clear();
    rowFlags_[i] = false;
  };
  if (nbTouchedRows_ > dimension_ / 2) {
    for (std::uint64_t i = 0; i < dimension_; ++i) {
      if (rowFlags_[i]) emit(i);
    }
  } else {
    std::sort(touchedRows_.begin(), touchedRows_.begin() + static_cast<std::ptrdiff_t>(nbTouchedRows_));
    for (std::uint64_t k = 0; k < nbTouchedRows_; ++k) emit(touchedRows_[k]);
  }
  nbTouchedRows_ = 0;
}

}  // namespace vorlan
