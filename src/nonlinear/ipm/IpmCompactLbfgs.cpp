#include "nonlinear/ipm/IpmCompactLbfgs.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "nonlinear/linalg/SparseTripletMatrix.h"

// LAPACK and BLAS through the Fortran calling convention: every argument by
// address, the lengths of character arguments appended after the others.
extern "C" {
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, std::size_t uploLength);
void dtrsv_(const char* uplo, const char* trans, const char* diag, const int* n, const double* a, const int* lda,
            double* x, const int* incx, std::size_t uploLength, std::size_t transLength, std::size_t diagLength);
}

namespace vorlan {

namespace {
namespace compact_lbfgs {

constexpr double kEpsilon = 2.220446049250313e-16;
constexpr double kTinyNorm = 2.220446049250313e-14;
constexpr double kMaxScaling = 4503599627370496.0;  // 2^52
constexpr double kFirstShift = 1.4901161193847656e-08;  // sqrt(eps)
constexpr int kShiftRetries = 5;
constexpr std::uint64_t kMaxMemory = 46340;  // memory^2 still fits an int

double dot(const IpmVector& a, const IpmVector& b, std::uint64_t n) {
  const double* x = a.data();
  const double* y = b.data();
  double sum = 0.0;
  for (std::uint64_t i = 0; i < n; ++i) sum += x[i] * y[i];
  return sum;
}

void requireLength(const IpmVector& v, std::uint64_t n, const char* operation) {
  if (v.size() < n)
    throw std::invalid_argument(std::string(operation) + ": the vector is shorter than the number of variables.");
}

bool anyNonFinite(const IpmVector& v, std::uint64_t n) {
  for (std::uint64_t i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return true;
  return false;
}

// out = J^T y over J's triplets (rows index y, columns index out).
void addTransposedProduct(const SparseTripletMatrix& J, const IpmMultipliersVector& y, IpmVector& out) {
  const std::uint64_t n = out.size();
  for (std::size_t e = 0; e < J.entryCount(); ++e) {
    const std::int32_t row = J.rows[e];
    const std::int32_t col = J.cols[e];
    if (row < 0 || col < 0 || static_cast<std::uint64_t>(row) >= y.size() || static_cast<std::uint64_t>(col) >= n)
      throw std::invalid_argument("IpmCompactLBFGS: a Jacobian entry lies outside the multipliers or the variables.");
    out[static_cast<std::uint64_t>(col)] += J.values[e] * y[static_cast<std::uint64_t>(row)];
  }
}

}  // namespace compact_lbfgs
}  // namespace

using namespace compact_lbfgs;

IpmCompactLBFGS::IpmCompactLBFGS(std::uint64_t n, std::uint64_t kktOrder, std::uint64_t memory, bool damped)
    : n_(n), kktOrder_(kktOrder), memory_(memory), damped_(damped) {
  if (kktOrder < n) throw std::invalid_argument("IpmCompactLBFGS: the KKT order is below the number of variables.");
  if (memory > kMaxMemory) throw std::invalid_argument("IpmCompactLBFGS: the memory exceeds 46340 pairs.");
  const std::size_t square = static_cast<std::size_t>(memory * memory);
  middle_.reserve(square);
  woodbury1_.reserve(square);
  woodbury2_.reserve(square);
  pivots1_.reserve(memory);
  pivots2_.reserve(memory);
}

int IpmCompactLBFGS::multiply(const IpmVector& v, IpmVector& r) const {
  requireLength(v, n_, "IpmCompactLBFGS::multiply");
  requireLength(r, n_, "IpmCompactLBFGS::multiply");
  // r may alias v: work on a copy of v.
  const IpmVector x(v);
  for (std::uint64_t i = 0; i < n_; ++i) r[i] = 0.0;
  for (const IpmVector& column : negativeColumns_) {
    const double t = dot(column, x, n_);
    for (std::uint64_t i = 0; i < n_; ++i) r[i] += column[i] * t;
  }
  for (std::uint64_t i = 0; i < n_; ++i) r[i] = -r[i];
  for (const IpmVector& column : positiveColumns_) {
    const double t = dot(column, x, n_);
    for (std::uint64_t i = 0; i < n_; ++i) r[i] += column[i] * t;
  }
  for (std::uint64_t i = 0; i < n_; ++i) r[i] += gamma_ * x[i];
  return anyNonFinite(r, n_) ? 1 : 0;
}

double IpmCompactLBFGS::quadraticForm(const IpmVector& v) const {
  IpmVector r(n_);
  (void)multiply(v, r);  // a non-finite product shows in the value
  return dot(v, r, n_);
}

void IpmCompactLBFGS::appendTo(SparseTripletMatrix* target) const {
  if (target == nullptr) return;
  target->reserve(target->entryCount() + n_);
  for (std::uint64_t i = 0; i < n_; ++i) {
    const auto index = static_cast<std::int32_t>(i);
    target->add(index, index, gamma_);
  }
}

void IpmCompactLBFGS::update(const IpmVector& s, const IpmVector& y) {
  if (s.size() != n_ || y.size() != n_)
    throw std::invalid_argument("IpmCompactLBFGS::update: a correction vector does not have one entry per variable.");
  if (memory_ == 0 || s.maxNorm() < kTinyNorm || y.maxNorm() < kTinyNorm) return;

  const double sy = dot(s, y, n_);
  IpmVector ybar(y);
  bool plainTest = !damped_;
  if (damped_) {
    IpmVector bs(n_);
    if (multiply(s, bs) != 0) {
      plainTest = true;
    } else {
      // Powell damping: mix in B s until the curvature is 0.2 s^T B s.
      const double sBs = dot(s, bs, n_);
      if (sy < 0.2 * sBs) {
        const double theta = 0.8 * sBs / (sBs - sy);
        for (std::uint64_t i = 0; i < n_; ++i) ybar[i] = theta * y[i] + (1.0 - theta) * bs[i];
      }
    }
  }
  if (plainTest && sy <= kEpsilon * s.euclideanNorm() * y.euclideanNorm()) return;

  const double curvature = dot(s, ybar, n_);
  const double scaling = dot(ybar, ybar, n_) / curvature;
  // Also refuses a NaN scaling, which a non-finite pair gives.
  if (!(scaling > 0.0 && scaling <= kMaxScaling)) return;

  if (sPairs_.size() >= memory_) {
    sPairs_.pop_front();
    yPairs_.pop_front();
    curvatures_.pop_front();
  }
  sPairs_.push_back(IpmVector(s));
  yPairs_.push_back(std::move(ybar));
  curvatures_.push_back(curvature);
  gamma_ = scaling;
  k_ = std::min<std::uint64_t>(memory_, sPairs_.size());
  work1_.assign(k_, 0.0);
  work2_.assign(k_, 0.0);
  work3_.assign(k_, 0.0);
  if (!rebuildColumns()) reset();
}

void IpmCompactLBFGS::buildMiddle(double shift) {
  const std::uint64_t k = k_;
  middle_.assign(k * k, 0.0);
  for (std::uint64_t i = 0; i < k; ++i)
    for (std::uint64_t j = i; j < k; ++j) middle_[j + i * k] += gamma_ * dot(sPairs_[j], sPairs_[i], n_);
  for (std::uint64_t i = 0; i < k; ++i)
    for (std::uint64_t j = i; j < k; ++j) {
      double sum = 0.0;
      for (std::uint64_t l = 0; l < i; ++l)
        sum += dot(sPairs_[j], yPairs_[l], n_) * dot(sPairs_[i], yPairs_[l], n_) / curvatures_[l];
      middle_[j + i * k] += sum;
    }
  for (std::uint64_t i = 0; i < k; ++i) middle_[i + i * k] += shift;
}

bool IpmCompactLBFGS::rebuildColumns() {
  const std::uint64_t k = k_;
  const int order = static_cast<int>(k);
  int info = 0;
  buildMiddle(0.0);
  dpotrf_("L", &order, middle_.data(), &order, &info, 1);
  double shift = kFirstShift;
  for (int retry = 0; info != 0 && retry < kShiftRetries; ++retry, shift *= 100.0) {
    buildMiddle(shift);
    dpotrf_("L", &order, middle_.data(), &order, &info, 1);
  }
  if (info != 0) return false;

  // V1 = (gamma S + Y D^{-1} L^T) F^{-T}, one column per unit vector.
  negativeColumns_.assign(k, IpmVector(n_));
  const int one = 1;
  for (std::uint64_t j = 0; j < k; ++j) {
    std::vector<double>& u = work1_;
    std::vector<double>& w = work2_;
    u.assign(k, 0.0);
    u[j] = 1.0;
    dtrsv_("L", "T", "N", &order, middle_.data(), &order, u.data(), &one, 1, 1, 1);
    for (std::uint64_t i = 0; i < k; ++i) {
      double sum = 0.0;
      for (std::uint64_t l = i + 1; l < k; ++l) sum += dot(sPairs_[l], yPairs_[i], n_) * u[l];
      w[i] = sum / curvatures_[i];
    }
    IpmVector& column = negativeColumns_[j];
    for (std::uint64_t l = 0; l < k; ++l) {
      const double a = gamma_ * u[l];
      const double b = w[l];
      const IpmVector& sl = sPairs_[l];
      const IpmVector& yl = yPairs_[l];
      for (std::uint64_t i = 0; i < n_; ++i) column[i] += a * sl[i] + b * yl[i];
    }
  }
  // V2 = Y D^{-1/2}.
  positiveColumns_.assign(k, IpmVector(n_));
  for (std::uint64_t i = 0; i < k; ++i) {
    const double scale = 1.0 / std::sqrt(curvatures_[i]);
    for (std::uint64_t e = 0; e < n_; ++e) positiveColumns_[i][e] = yPairs_[i][e] * scale;
  }
  return true;
}

bool IpmCompactLBFGS::secantCheck(double tol) const {
  if (sPairs_.empty()) return true;
  IpmVector r(n_);
  (void)multiply(sPairs_.back(), r);  // a NaN fails the comparison below
  const IpmVector& y = yPairs_.back();
  for (std::uint64_t i = 0; i < n_; ++i)
    if (!(std::fabs(y[i] - r[i]) <= tol)) return false;
  return true;
}

void IpmCompactLBFGS::reset() {
  sPairs_.clear();
  yPairs_.clear();
  curvatures_.clear();
  gamma_ = 1.0;
  k_ = 0;
  negativeColumns_.clear();
  positiveColumns_.clear();
  middle_.clear();
  work1_.clear();
  work2_.clear();
  work3_.clear();
}

void IpmCompactLBFGS::recordPoint(const IpmDecisionsVector& x, const IpmDecisionsVector& g,
                                  const SparseTripletMatrix& J, const IpmMultipliersVector& y) {
  requireLength(x, n_, "IpmCompactLBFGS::recordPoint");
  requireLength(g, n_, "IpmCompactLBFGS::recordPoint");
  IpmDecisionsVector product(n_);
  addTransposedProduct(J, y, product);
  previousJacobianProduct_ = std::move(product);
  previousPoint_ = x;
  previousGradient_ = g;
}

IpmDecisionsVector IpmCompactLBFGS::step(const IpmDecisionsVector& x) const {
  const IpmDecisionsVector& previous = previousPoint_.value();
  IpmDecisionsVector out(previous.size());
  out.setAxpy(-1.0, previous, x);
  return out;
}

IpmDecisionsVector IpmCompactLBFGS::gradientChange(const IpmDecisionsVector& g, const SparseTripletMatrix& J,
                                                   const IpmMultipliersVector& y) const {
  const IpmDecisionsVector& previousGradient = previousGradient_.value();
  const IpmDecisionsVector& previousProduct = previousJacobianProduct_.value();
  requireLength(g, n_, "IpmCompactLBFGS::gradientChange");
  IpmDecisionsVector current(n_);
  addTransposedProduct(J, y, current);
  IpmDecisionsVector out(n_);
  for (std::uint64_t i = 0; i < n_; ++i)
    out[i] = (g[i] + current[i]) - (previousGradient[i] + previousProduct[i]);
  return out;
}

}  // namespace vorlan
