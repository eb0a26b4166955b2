/*
 * Works directly on the unsorted triplet list, in one pass per product or quadratic form, counting
 * each off-diagonal entry for its mirror too, so repeated positions add up without being merged
 * first.
 */
#include "nonlinear/ipm/IpmHessian.h"

#include "nonlinear/ipm/IpmKktSystem.h"

namespace vorlan {

IpmAbstractHessian::~IpmAbstractHessian() = default;

IpmHessianMatrix::IpmHessianMatrix(std::int64_t order) : order_(order) {
  entries_.nbRows = order;
  entries_.nbCols = order;
}

void IpmHessianMatrix::multiply(const double* v, double* r) const {
  if (r == nullptr) return;
  // r is cleared before v is read, so the two arrays must not overlap.
  for (std::int64_t i = 0; i < entries_.nbRows; ++i) r[i] = 0.0;
  const std::size_t count = entries_.entryCount();
  for (std::size_t e = 0; e < count; ++e) {
    const std::int32_t i = entries_.rows[e];
    const std::int32_t j = entries_.cols[e];
    const double a = entries_.values[e];
    r[i] += a * v[j];
    // A diagonal entry is its own mirror and must count once. The single entry (1, 0, 3) with v =
    // (1, 2) gives r = (6, 3), and quadraticForm gives 12, the same as v . r.
    if (i != j) r[j] += a * v[i];
  }
}

double IpmHessianMatrix::quadraticForm(const double* v) const {
  double sum = 0.0;
  const std::size_t count = entries_.entryCount();
  for (std::size_t e = 0; e < count; ++e) {
    const std::int32_t i = entries_.rows[e];
    const std::int32_t j = entries_.cols[e];
    const double term = v[i] * entries_.values[e] * v[j];
    sum += i == j ? term : 2.0 * term;
  }
  return sum;
}

void IpmHessianMatrix::appendTo(SparseTripletMatrix* target) const {
  if (target == nullptr) return;
  target->append(entries_, 0);
}

std::int64_t IpmHessianMatrix::nonZeros() const { return static_cast<std::int64_t>(entries_.values.size()); }

std::unique_ptr<IpmAbstractKKTSystem> IpmHessianMatrix::createKKTSystem() {
  return std::make_unique<IpmAugmentedSystem>();
}

}  // namespace vorlan
