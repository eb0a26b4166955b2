/*
 * Computes the norms, finiteness test, linear combination and bound test of the dense vectors, and
 * how far positive entries can move along a direction before one reaches zero. Both maxStep
 * methods hand their own entries, plus the offset of the matching block in the search direction,
 * to one shared routine. Those offsets are worked out once, in the IpmSearchDirection constructor.
 * The swap methods exchange the value arrays together with the block counts, so each object keeps
 * counts that match its size.
 */
#include "nonlinear/ipm/IpmVector.h"

#include <cmath>
#include <stdexcept>
#include <utility>

namespace vorlan {

double IpmVector::euclideanNorm() const noexcept {
  double sum = 0.0;
  for (const double v : values_) sum += v * v;
  return std::sqrt(sum);
}

double IpmVector::maxNorm() const noexcept {
  double best = 0.0;
  for (const double v : values_) {
    const double a = std::fabs(v);
    // Once best is NaN, a > best is false for ordinary numbers, so later entries cannot overwrite
    // it.
    if (a > best || std::isnan(a)) best = a;  // a NaN entry makes the norm NaN
  }
  return best;
}

double IpmVector::oneNorm() const noexcept {
  double sum = 0.0;
  for (const double v : values_) sum += std::fabs(v);
  return sum;
}

bool IpmVector::hasNonFinite() const noexcept {
  for (const double v : values_)
    if (!std::isfinite(v)) return true;
  return false;
}

void IpmVector::setAxpy(double a, const IpmVector& x, const IpmVector& y) {
  // The target's size governs the loop: longer operands are accepted and their tails ignored. The
  // target may also be x or y, since each index is read before it is written.
  const std::uint64_t n = size();
  if (x.size() < n || y.size() < n)
    throw std::invalid_argument("setAxpy: the operands are shorter than the target vector.");
  const double* xs = x.data();
  const double* ys = y.data();
  double* out = data();
  for (std::uint64_t i = 0; i < n; ++i) out[i] = a * xs[i] + ys[i];
}

bool withinBounds(std::uint64_t count, const double* lower, const double* upper, const double* x, double tol) noexcept {
  // The negated test makes a NaN in x or in a bound fail, where two separate "outside" comparisons
  // would let it pass.
  for (std::uint64_t i = 0; i < count; ++i)
    if (!(lower[i] - tol <= x[i] && x[i] <= upper[i] + tol)) return false;
  return true;
}

namespace {

// min(1, min |v_i / d_i| over d_i < 0) for i < count; d is read from offset.
double boundaryStep(const double* v, std::uint64_t count, const IpmVector& d, std::uint64_t offset) {
  // Checked before the loop because operator[] does no range check of its own.
  if (offset + count > d.size())
    throw std::invalid_argument("maxStep: the search direction does not match the vector's layout.");
  double alpha = 1.0;
  for (std::uint64_t i = 0; i < count; ++i) {
    const double di = d[offset + i];
    if (di < 0.0) {  // false for NaN
      // With v = 2 and d = -4 the ratio is 0.5, so half the step brings the entry to zero. An
      // entry already at 0 with a negative direction gives alpha 0.
      const double ratio = std::fabs(v[i] / di);
      if (ratio < alpha) alpha = ratio;
    }
  }
  return alpha;
}

}  // namespace

double IpmSlacksVector::maxStep(const IpmSearchDirection& d) const {
  return boundaryStep(data(), size(), d, d.slacksStart());
}

void IpmSlacksVector::swap(IpmSlacksVector& other) noexcept {
  swapValues(other);
  std::swap(nbInequalitySlacks_, other.nbInequalitySlacks_);
  std::swap(nbLowerSlacks_, other.nbLowerSlacks_);
  std::swap(nbUpperSlacks_, other.nbUpperSlacks_);
}

double IpmMultipliersVector::maxStep(const IpmSearchDirection& d) const {
  // Values and direction are both advanced by nbEqualities_, so d must have the same number of
  // equalities as this vector.
  return boundaryStep(data() + nbEqualities_, size() - nbEqualities_, d, d.multipliersStart() + nbEqualities_);
}

void IpmMultipliersVector::swap(IpmMultipliersVector& other) noexcept {
  swapValues(other);
  std::swap(nbEqualities_, other.nbEqualities_);
  std::swap(nbInequalities_, other.nbInequalities_);
  std::swap(nbLowerBounds_, other.nbLowerBounds_);
  std::swap(nbUpperBounds_, other.nbUpperBounds_);
}

// Inequalities and bounds count twice, once as multiplier and once as slack. Later offsets are
// built from earlier members, so the initialisation order matters. For counts 3, 1, 2, 1, 1 the
// size is 12 and the offsets are 3, 4, 6, 7, 8, 10, 11.
IpmSearchDirection::IpmSearchDirection(std::uint64_t nbDecisions, std::uint64_t nbEqualities,
                                       std::uint64_t nbInequalities, std::uint64_t nbLowerBounds,
                                       std::uint64_t nbUpperBounds)
    : IpmVector(nbDecisions + nbEqualities + 2 * (nbInequalities + nbLowerBounds + nbUpperBounds)),
      nbDecisions_(nbDecisions),
      nbEqualities_(nbEqualities),
      nbInequalities_(nbInequalities),
      nbLowerBounds_(nbLowerBounds),
      nbUpperBounds_(nbUpperBounds),
      multipliersStart_(nbDecisions),
      inequalityMultipliersStart_(nbDecisions + nbEqualities),
      lowerMultipliersStart_(inequalityMultipliersStart_ + nbInequalities),
      upperMultipliersStart_(lowerMultipliersStart_ + nbLowerBounds),
      slacksStart_(upperMultipliersStart_ + nbUpperBounds),
      lowerSlacksStart_(slacksStart_ + nbInequalities),
      upperSlacksStart_(lowerSlacksStart_ + nbLowerBounds) {}

void IpmSearchDirection::swap(IpmSearchDirection& other) noexcept {
  swapValues(other);
  std::swap(nbDecisions_, other.nbDecisions_);
  std::swap(nbEqualities_, other.nbEqualities_);
  std::swap(nbInequalities_, other.nbInequalities_);
  std::swap(nbLowerBounds_, other.nbLowerBounds_);
  std::swap(nbUpperBounds_, other.nbUpperBounds_);
  std::swap(multipliersStart_, other.multipliersStart_);
  std::swap(inequalityMultipliersStart_, other.inequalityMultipliersStart_);
  std::swap(lowerMultipliersStart_, other.lowerMultipliersStart_);
  std::swap(upperMultipliersStart_, other.upperMultipliersStart_);
  std::swap(slacksStart_, other.slacksStart_);
  std::swap(lowerSlacksStart_, other.lowerSlacksStart_);
  std::swap(upperSlacksStart_, other.upperSlacksStart_);
}

}  // namespace vorlan
