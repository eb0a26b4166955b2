/*
 * Keeps a limited-memory BFGS matrix B = gamma I - V1 V1^T + V2 V2^T and solves KKT systems that
 * contain it by correcting solves with a sparse matrix. An accepted pair (s, y) enters through
 * update, which rebuilds V1 (negativeColumns_) and V2 (positiveColumns_) straight away. appendTo
 * puts only gamma into a sparse matrix; the KKT system class assembles and factorizes the matrix,
 * then passes each right-hand side to solveAugmented, which brings in the columns by two Woodbury
 * steps. Update the pairs before factorize, not between factorize and its solves, or the stored
 * matrix and the columns describe different B.
 */
#include "nonlinear/ipm/IpmCompactLbfgs.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "nonlinear/hooks/StopCallback.h"
#include "nonlinear/linalg/IpmLinearSolver.h"
#include "nonlinear/linalg/SparseTripletMatrix.h"

// LAPACK and BLAS through the Fortran calling convention: every argument by
// address, the lengths of character arguments appended after the others.
extern "C" {
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, std::size_t uploLength);
void dtrsv_(const char* uplo, const char* trans, const char* diag, const int* n, const double* a, const int* lda,
            double* x, const int* incx, std::size_t uploLength, std::size_t transLength, std::size_t diagLength);
void dsytrf_(const char* uplo, const int* n, double* a, const int* lda, int* ipiv, double* work, const int* lwork,
             int* info, std::size_t uploLength);
void dsytrs_(const char* uplo, const int* n, const int* nrhs, const double* a, const int* lda, const int* ipiv,
             double* b, const int* ldb, int* info, std::size_t uploLength);
}

namespace vorlan {

namespace {
namespace lbfgs {

constexpr double kEpsilon = 2.220446049250313e-16;
// This is 100 times kEpsilon. A step or gradient change whose largest entry is smaller carries
// mostly rounding noise, so update ignores the pair.
constexpr double kTinyNorm = 2.220446049250313e-14;
constexpr double kMaxScaling = 4503599627370496.0;  // 2^52
// The shift grows by a factor of 100 per retry, so the five retries add about 1.5e-8, 1.5e-6,
// 1.5e-4, 1.5e-2 and 1.5 to the diagonal.
constexpr double kFirstShift = 1.4901161193847656e-08;  // sqrt(eps)
constexpr int kShiftRetries = 5;
// 46340^2 = 2147395600 is below the 32-bit limit 2147483647, while 46341^2 = 2147488281 is above
// it.
constexpr std::uint64_t kMaxMemory = 46340;  // memory^2 still fits an int

double dot(const IpmVector& a, const IpmVector& b, std::uint64_t n) {
  const double* x = a.data();
  const double* y = b.data();
  double sum = 0.0;
  for (std::uint64_t i = 0; i < n; ++i) sum += x[i] * y[i];
  return sum;
}

// Longer vectors pass: the callers read and write the first n entries and leave the rest alone.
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
    // Accumulates instead of assigning, so triplets that share a position sum up, and whatever out
    // held on entry stays in the result.
    out[static_cast<std::uint64_t>(col)] += J.values[e] * y[static_cast<std::uint64_t>(row)];
  }
}

bool anyNonFinite(const std::vector<double>& v) {
  for (const double x : v)
    if (!std::isfinite(x)) return true;
  return false;
}

// Symmetric indefinite factorization of the lower triangle of the k x k
// column-major matrix a; the LAPACK info (0 on success).
int factorizeIndefinite(std::vector<double>& a, std::vector<std::int32_t>& pivots, int k) {
  pivots.assign(static_cast<std::size_t>(k), 0);
  int info = 0;
  // With lwork = -1 LAPACK only reports the workspace size it would like and leaves the matrix
  // alone, so the second call still sees the original entries.
  int lwork = -1;
  double size = 0.0;
  dsytrf_("L", &k, a.data(), &k, pivots.data(), &size, &lwork, &info, 1);
  if (info != 0) return info;
  lwork = std::max(1, static_cast<int>(size));
  std::vector<double> work(static_cast<std::size_t>(lwork));
  // Overwrites a with the factors. A positive info means an exactly zero pivot: the matrix is
  // singular and the factors must not be used for a solve.
  dsytrf_("L", &k, a.data(), &k, pivots.data(), work.data(), &lwork, &info, 1);
  return info;
}

// b = C^{-1} b with a factorization of factorizeIndefinite; the LAPACK info.
int solveIndefinite(const std::vector<double>& a, const std::vector<std::int32_t>& pivots, std::vector<double>& b) {
  // The order comes from the length of b, so b must have exactly as many entries as the factorized
  // matrix has rows. The solution overwrites b.
  const int k = static_cast<int>(b.size());
  const int one = 1;
  int info = 0;
  dsytrs_("L", &k, &one, a.data(), &k, pivots.data(), b.data(), &k, &info, 1);
  return info;
}

// The columns' products with the first n entries of v.
void transposedColumnsProduct(const std::vector<IpmVector>& columns, const std::vector<double>& v, std::uint64_t n,
                              std::vector<double>& out) {
  out.assign(columns.size(), 0.0);
  for (std::size_t j = 0; j < columns.size(); ++j) {
    double sum = 0.0;
    for (std::uint64_t i = 0; i < n; ++i) sum += columns[j][i] * v[i];
    out[j] = sum;
  }
}

// out (length order) = columns times t, zero from row n on.
void columnsProduct(const std::vector<IpmVector>& columns, const std::vector<double>& t, std::uint64_t n,
                    std::uint64_t order, std::vector<double>& out) {
  out.assign(order, 0.0);
  for (std::size_t j = 0; j < columns.size(); ++j)
    for (std::uint64_t i = 0; i < n; ++i) out[i] += columns[j][i] * t[j];
}

// Extends a column to the KKT order, because B touches only the first n rows of the system. With n
// = 3 and order = 5, the column (a, b, c) becomes (a, b, c, 0, 0).
std::vector<double> padded(const IpmVector& column, std::uint64_t n, std::uint64_t order) {
  std::vector<double> out(order, 0.0);
  for (std::uint64_t i = 0; i < n; ++i) out[i] = column[i];
  return out;
}

double headDot(const IpmVector& column, const std::vector<double>& v, std::uint64_t n) {
  double sum = 0.0;
  for (std::uint64_t i = 0; i < n; ++i) sum += column[i] * v[i];
  return sum;
}

}  // namespace lbfgs
}  // namespace


IpmCompactLBFGS::IpmCompactLBFGS(std::uint64_t n, std::uint64_t kktOrder, std::uint64_t memory, bool damped)
    : n_(n), kktOrder_(kktOrder), memory_(memory), damped_(damped) {
  if (kktOrder < n) throw std::invalid_argument("IpmCompactLBFGS: the KKT order is below the number of variables.");
  if (memory > lbfgs::kMaxMemory) throw std::invalid_argument("IpmCompactLBFGS: the memory exceeds 46340 pairs.");
  // Runs after the limit check, so the product cannot overflow. With this room reserved, the later
  // assign calls for k * k entries, k <= memory, need no new allocation.
  const std::size_t square = static_cast<std::size_t>(memory * memory);
  middle_.reserve(square);
  woodbury1_.reserve(square);
  woodbury2_.reserve(square);
  pivots1_.reserve(memory);
  pivots2_.reserve(memory);
}

IpmCompactLBFGS::~IpmCompactLBFGS() = default;

// Computes r = B v from the columns without ever forming B, at a cost proportional to n times the
// number of columns. Returns 1 when one of the first n entries of r is not finite, else 0; r is
// filled in either case.
int IpmCompactLBFGS::multiply(const IpmVector& v, IpmVector& r) const {
  lbfgs::requireLength(v, n_, "IpmCompactLBFGS::multiply");
  lbfgs::requireLength(r, n_, "IpmCompactLBFGS::multiply");
  // r may alias v: work on a copy of v.
  const IpmVector x(v);
  for (std::uint64_t i = 0; i < n_; ++i) r[i] = 0.0;
  for (const IpmVector& column : negativeColumns_) {
    const double t = lbfgs::dot(column, x, n_);
    for (std::uint64_t i = 0; i < n_; ++i) r[i] += column[i] * t;
  }
  // r holds V1 V1^T v here. The sign must flip before the V2 part is added, since that part enters
  // B with a plus.
  for (std::uint64_t i = 0; i < n_; ++i) r[i] = -r[i];
  for (const IpmVector& column : positiveColumns_) {
    const double t = lbfgs::dot(column, x, n_);
    for (std::uint64_t i = 0; i < n_; ++i) r[i] += column[i] * t;
  }
  for (std::uint64_t i = 0; i < n_; ++i) r[i] += gamma_ * x[i];
  return lbfgs::anyNonFinite(r, n_) ? 1 : 0;
}

// A null r returns before v is read. The product is formed in local vectors, so the two arrays may
// overlap.
void IpmCompactLBFGS::multiply(const double* v, double* r) const {
  if (r == nullptr) return;
  IpmVector x(n_), out(n_);
  for (std::uint64_t i = 0; i < n_; ++i) x[i] = v[i];
  (void)multiply(x, out);  // callers of the raw form check the values
  for (std::uint64_t i = 0; i < n_; ++i) r[i] = out[i];
}

double IpmCompactLBFGS::quadraticForm(const double* v) const {
  IpmVector x(n_);
  for (std::uint64_t i = 0; i < n_; ++i) x[i] = v[i];
  return quadraticForm(x);
}

// The new system keeps a plain pointer to this object, so this object must outlive it.
std::unique_ptr<IpmAbstractKKTSystem> IpmCompactLBFGS::createKKTSystem() {
  return std::make_unique<IpmAugmentedCompactLBFGSSystem>(this);
}

double IpmCompactLBFGS::quadraticForm(const IpmVector& v) const {
  IpmVector r(n_);
  (void)multiply(v, r);  // a non-finite product shows in the value
  return lbfgs::dot(v, r, n_);
}

void IpmCompactLBFGS::appendTo(SparseTripletMatrix* target) const {
  if (target == nullptr) return;
  target->reserve(target->entryCount() + n_);
  for (std::uint64_t i = 0; i < n_; ++i) {
    const auto index = static_cast<std::int32_t>(i);
    target->add(index, index, gamma_);
  }
}

// Takes in one pair of step s and gradient change y, or leaves B as it was when the pair is too
// small, lacks curvature or gives an unusable scaling. The pairs stay ordered from oldest to
// newest, which buildMiddle and rebuildColumns rely on.
void IpmCompactLBFGS::update(const IpmVector& s, const IpmVector& y) {
  if (s.size() != n_ || y.size() != n_)
    throw std::invalid_argument("IpmCompactLBFGS::update: a correction vector does not have one entry per variable.");
  if (memory_ == 0 || s.maxNorm() < lbfgs::kTinyNorm || y.maxNorm() < lbfgs::kTinyNorm) return;

  const double sy = lbfgs::dot(s, y, n_);
  IpmVector ybar(y);
  bool plainTest = !damped_;
  if (damped_) {
    IpmVector bs(n_);
    // B is still the matrix from before this pair. If the product is not finite, damping is
    // impossible; ybar stays equal to y and the pair has to pass the undamped curvature test.
    if (multiply(s, bs) != 0) {
      plainTest = true;
    } else {
      // Powell damping: mix in B s until the curvature is 0.2 s^T B s.
      const double sBs = lbfgs::dot(s, bs, n_);
      if (sy < 0.2 * sBs) {
        // This theta makes s^T ybar exactly 0.2 s^T B s. With s^T B s = 1 and s^T y = -1, theta =
        // 0.8 / 2 = 0.4 and s^T ybar = 0.4 * (-1) + 0.6 * 1 = 0.2, so negative curvature turns
        // positive.
        const double theta = 0.8 * sBs / (sBs - sy);
        for (std::uint64_t i = 0; i < n_; ++i) ybar[i] = theta * y[i] + (1.0 - theta) * bs[i];
      }
    }
  }
  // The bound scales with both norms, so the test does not depend on the units of s and y. Zero
  // and negative curvature fail it.
  if (plainTest && sy <= lbfgs::kEpsilon * s.euclideanNorm() * y.euclideanNorm()) return;

  const double curvature = lbfgs::dot(s, ybar, n_);
  // Since ybar^T ybar is not negative, a positive scaling also proves that the curvature is
  // positive. The divisions by curvatures_ and the square root in rebuildColumns depend on that; a
  // zero curvature gives infinity or NaN and is refused as well.
  const double scaling = lbfgs::dot(ybar, ybar, n_) / curvature;
  // Also refuses a NaN scaling, which a non-finite pair gives.
  if (!(scaling > 0.0 && scaling <= lbfgs::kMaxScaling)) return;

  // The oldest pair leaves all three queues together, so that equal indices keep meaning the same
  // pair.
  if (sPairs_.size() >= memory_) {
    sPairs_.pop_front();
    yPairs_.pop_front();
    curvatures_.pop_front();
  }
  sPairs_.push_back(IpmVector(s));
  yPairs_.push_back(std::move(ybar));
  curvatures_.push_back(curvature);
  // The newest pair sets gamma for the whole matrix, so older pairs are also recombined with the
  // new value and the columns have to be rebuilt from scratch.
  gamma_ = scaling;
  k_ = std::min<std::uint64_t>(memory_, sPairs_.size());
  work1_.assign(k_, 0.0);
  work2_.assign(k_, 0.0);
  work3_.assign(k_, 0.0);
  // If the middle matrix cannot be factorized even with shifts, all pairs are dropped, the new one
  // included, and B falls back to the identity.
  if (!rebuildColumns()) reset();
}

// Fills the lower triangle, column-major, of M = gamma S^T S + L D^{-1} L^T + shift I, where L
// holds s_j^T y_l for j > l and D the curvatures. The upper triangle stays zero, as the
// factorization reads only the lower one.
void IpmCompactLBFGS::buildMiddle(double shift) {
  const std::uint64_t k = k_;
  middle_.assign(k * k, 0.0);
  for (std::uint64_t i = 0; i < k; ++i)
    for (std::uint64_t j = i; j < k; ++j) middle_[j + i * k] += gamma_ * lbfgs::dot(sPairs_[j], sPairs_[i], n_);
  for (std::uint64_t i = 0; i < k; ++i)
    for (std::uint64_t j = i; j < k; ++j) {
      double sum = 0.0;
      // L is strictly lower triangular, so only pairs older than both i and j contribute. With k =
      // 2, only entry (1, 1) gains a term, (s_1^T y_0)^2 / curvatures_[0].
      for (std::uint64_t l = 0; l < i; ++l)
        sum += lbfgs::dot(sPairs_[j], yPairs_[l], n_) * lbfgs::dot(sPairs_[i], yPairs_[l], n_) / curvatures_[l];
      middle_[j + i * k] += sum;
    }
  for (std::uint64_t i = 0; i < k; ++i) middle_[i + i * k] += shift;
}

// Derives V1 and V2 from the stored pairs and gamma. For one pair s = (1, 0), y = (2, 0): gamma =
// 4 / 2 = 2, M = 2, and both columns are (sqrt 2, 0), so B = 2 I - diag(2, 0) + diag(2, 0) and B s
// = y. Returns false, with the old columns still in place, when no shift makes M positive
// definite.
bool IpmCompactLBFGS::rebuildColumns() {
  const std::uint64_t k = k_;
  const int order = static_cast<int>(k);
  int info = 0;
  buildMiddle(0.0);
  dpotrf_("L", &order, middle_.data(), &order, &info, 1);
  double shift = lbfgs::kFirstShift;
  for (int retry = 0; info != 0 && retry < lbfgs::kShiftRetries; ++retry, shift *= 100.0) {
    // The failed factorization has overwritten part of the matrix, so M is built anew and not just
    // shifted again.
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
    // Solves F^T u = e_j with the Cholesky factor F of M, which makes u column j of F^{-T}.
    dtrsv_("L", "T", "N", &order, middle_.data(), &order, u.data(), &one, 1, 1, 1);
    for (std::uint64_t i = 0; i < k; ++i) {
      double sum = 0.0;
      // Forms w = D^{-1} L^T u. Row i of L^T holds the products of y_i with newer steps only, so
      // the last w is zero.
      for (std::uint64_t l = i + 1; l < k; ++l) sum += lbfgs::dot(sPairs_[l], yPairs_[i], n_) * u[l];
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

// Tests B s = y entry by entry, with an absolute tolerance, for the newest pair; y is the stored
// vector, damped if damping applied. A diagonal shift in rebuildColumns makes the equation hold
// only approximately. Without pairs there is nothing to violate and the result is true.
bool IpmCompactLBFGS::secantCheck(double tol) const {
  if (sPairs_.empty()) return true;
  IpmVector r(n_);
  (void)multiply(sPairs_.back(), r);  // a NaN fails the comparison below
  const IpmVector& y = yPairs_.back();
  for (std::uint64_t i = 0; i < n_; ++i)
    if (!(std::fabs(y[i] - r[i]) <= tol)) return false;
  return true;
}

// Returns to B = I. The point, gradient and Jacobian product saved by recordPoint survive, so the
// next step and gradientChange can still be formed.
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

// Stores the reference that step and gradientChange subtract, so it has to run before either of
// them. J^T y is saved as a product, which spares keeping a copy of the Jacobian and the
// multipliers.
void IpmCompactLBFGS::recordPoint(const IpmDecisionsVector& x, const IpmDecisionsVector& g,
                                  const SparseTripletMatrix& J, const IpmMultipliersVector& y) {
  lbfgs::requireLength(x, n_, "IpmCompactLBFGS::recordPoint");
  lbfgs::requireLength(g, n_, "IpmCompactLBFGS::recordPoint");
  IpmDecisionsVector product(n_);
  lbfgs::addTransposedProduct(J, y, product);
  // The members are assigned only after the product has succeeded, so a Jacobian entry out of
  // range throws with the previous record intact.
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

// Returns the change of g + J^T y since recordPoint. The current product uses the multipliers
// given here; the recorded one keeps those given to recordPoint.
IpmDecisionsVector IpmCompactLBFGS::gradientChange(const IpmDecisionsVector& g, const SparseTripletMatrix& J,
                                                   const IpmMultipliersVector& y) const {
  const IpmDecisionsVector& previousGradient = previousGradient_.value();
  const IpmDecisionsVector& previousProduct = previousJacobianProduct_.value();
  lbfgs::requireLength(g, n_, "IpmCompactLBFGS::gradientChange");
  IpmDecisionsVector current(n_);
  lbfgs::addTransposedProduct(J, y, current);
  IpmDecisionsVector out(n_);
  for (std::uint64_t i = 0; i < n_; ++i)
    out[i] = (g[i] + current[i]) - (previousGradient[i] + previousProduct[i]);
  return out;
}

// One solve with the sparse matrix alone, without the columns. It uses its own options; those
// given to solveAugmented reach only plainSolve.
bool IpmCompactLBFGS::innerSolve(const std::vector<double>& rhs, std::vector<double>& out,
                                 const SparseTripletMatrix& K, IpmLinearSolver& solver) const {
  LinearSolverOptions verified;
  verified.checkResidual = true;
  verified.computeInertia = false;
  verified.computeResidual = false;
  verified.residualTolerance = std::numeric_limits<double>::infinity();
  LinearSolverInfo info;
  out.assign(kktOrder_, 0.0);
  return solver.solve(static_cast<std::int64_t>(K.entryCount()), K.rows.data(), K.cols.data(), K.values.data(),
                      static_cast<std::int32_t>(kktOrder_), rhs.data(), out.data(), &info, verified) == 0;
}

// Solves (K - V1 V1^T) out = rhs as t + K^{-1} V1 C1^{-1} V1^T t with t = K^{-1} rhs. woodbury1_
// and pivots1_ must already hold the factors of C1 for this same K, which solveAugmented sees to.
// It overwrites work1_.
bool IpmCompactLBFGS::solveWithFirstUpdate(const std::vector<double>& rhs, std::vector<double>& out,
                                           const SparseTripletMatrix& K, IpmLinearSolver& solver) {
  std::vector<double> t;
  if (!innerSolve(rhs, t, K, solver)) return false;
  if (sPairs_.empty()) {
    out = std::move(t);
    return true;
  }
  std::vector<double>& w = work1_;
  lbfgs::transposedColumnsProduct(negativeColumns_, t, n_, w);
  if (lbfgs::solveIndefinite(woodbury1_, pivots1_, w) != 0) return false;
  std::vector<double> h, v;
  lbfgs::columnsProduct(negativeColumns_, w, n_, kktOrder_, h);
  if (!innerSolve(h, v, K, solver)) return false;
  out.assign(kktOrder_, 0.0);
  for (std::uint64_t i = 0; i < kktOrder_; ++i) out[i] = t[i] + v[i];
  return !lbfgs::anyNonFinite(out);
}

// Solves (K - V1 V1^T + V2 V2^T) out = rhs, treating the two updates one after the other: A = K -
// V1 V1^T first, then A + V2 V2^T. With k pairs this takes k solves for C1, 2k for C2 and 4 for
// the right-hand side, so 19 for k = 5. Returns 0 on success and 1 on failure.
int IpmCompactLBFGS::solveAugmented(std::vector<double>& out, const SparseTripletMatrix& K, IpmLinearSolver& solver,
                                    const std::vector<double>& rhs, const LinearSolverOptions& options) {
  if (rhs.size() != kktOrder_)
    throw std::invalid_argument("IpmCompactLBFGS::solveAugmented: the right-hand side does not match the KKT order.");
  if (K.nbRows != static_cast<std::int64_t>(kktOrder_) || K.nbCols != K.nbRows)
    throw std::invalid_argument("IpmCompactLBFGS::solveAugmented: the matrix does not match the KKT order.");
  const auto plainSolve = [&]() {
    out.assign(kktOrder_, 0.0);
    LinearSolverInfo info;
    const std::int32_t status =
        solver.solve(static_cast<std::int64_t>(K.entryCount()), K.rows.data(), K.cols.data(), K.values.data(),
                     static_cast<std::int32_t>(kktOrder_), rhs.data(), out.data(), &info, options);
    return status != 0 ? 1 : 0;
  };
  if (sPairs_.empty()) return plainSolve();

  const std::uint64_t k = k_;
  const int order = static_cast<int>(k);
  std::vector<double> q, qq, e;
  // C1 = I - V1^T K^{-1} V1.
  woodbury1_.assign(k * k, 0.0);
  for (std::uint64_t j = 0; j < k; ++j) woodbury1_[j + j * k] = 1.0;
  for (std::uint64_t j = 0; j < k; ++j) {
    if (!innerSolve(lbfgs::padded(negativeColumns_[j], n_, kktOrder_), q, K, solver)) return 1;
    // C1 is symmetric, so only the lower triangle is filled, which is the one factorizeIndefinite
    // reads. The subtraction can make C1 indefinite, hence no Cholesky factorization here.
    for (std::uint64_t l = j; l < k; ++l) woodbury1_[l + j * k] -= lbfgs::headDot(negativeColumns_[l], q, n_);
  }
  if (lbfgs::factorizeIndefinite(woodbury1_, pivots1_, order) != 0) return plainSolve();

  // C2 = I + V2^T A^{-1} V2, A^{-1} = K^{-1} + K^{-1} V1 C1^{-1} V1^T K^{-1}.
  woodbury2_.assign(k * k, 0.0);
  for (std::uint64_t j = 0; j < k; ++j) woodbury2_[j + j * k] = 1.0;
  for (std::uint64_t j = 0; j < k; ++j) {
    if (!innerSolve(lbfgs::padded(positiveColumns_[j], n_, kktOrder_), q, K, solver)) return 1;
    // Adds the K^{-1} term of A^{-1}; the rest of the loop body reuses the same q for the V1
    // correction term, which needs one more solve.
    for (std::uint64_t l = j; l < k; ++l) woodbury2_[l + j * k] += lbfgs::headDot(positiveColumns_[l], q, n_);
    std::vector<double>& t = work2_;
    lbfgs::transposedColumnsProduct(negativeColumns_, q, n_, t);
    if (lbfgs::solveIndefinite(woodbury1_, pivots1_, t) != 0) return 1;
    lbfgs::columnsProduct(negativeColumns_, t, n_, kktOrder_, e);
    if (!innerSolve(e, qq, K, solver)) return 1;
    for (std::uint64_t l = j; l < k; ++l) woodbury2_[l + j * k] += lbfgs::headDot(positiveColumns_[l], qq, n_);
  }
  if (lbfgs::factorizeIndefinite(woodbury2_, pivots2_, order) != 0) return plainSolve();

  // (A + V2 V2^T)^{-1} rhs = t1 - A^{-1} V2 C2^{-1} V2^T t1.
  std::vector<double> t1, t2, u;
  if (!solveWithFirstUpdate(rhs, t1, K, solver)) return 1;
  std::vector<double>& w = work3_;
  lbfgs::transposedColumnsProduct(positiveColumns_, t1, n_, w);
  if (lbfgs::solveIndefinite(woodbury2_, pivots2_, w) != 0) return 1;
  lbfgs::columnsProduct(positiveColumns_, w, n_, kktOrder_, u);
  if (!solveWithFirstUpdate(u, t2, K, solver)) return 1;
  out.assign(kktOrder_, 0.0);
  for (std::uint64_t i = 0; i < kktOrder_; ++i) out[i] = t1[i] - t2[i];
  return lbfgs::anyNonFinite(out) ? 1 : 0;
}

// The system owns its linear solver but only borrows the Hessian.
IpmAugmentedCompactLBFGSSystem::IpmAugmentedCompactLBFGSSystem(IpmCompactLBFGS* hessian)
    : solver_(std::make_unique<IpmLinearSolver>()), hessian_(hessian) {
  if (hessian == nullptr) throw std::invalid_argument("IpmAugmentedCompactLBFGSSystem: the Hessian is null.");
}

IpmAugmentedCompactLBFGSSystem::~IpmAugmentedCompactLBFGSSystem() = default;

// Assembles the matrix and factorizes it, keeping it for later solves. Status 1 means stopped and
// 2 means that the matrix is not defined at s and y. The solves take the columns from hessian_ and
// not from H, so H has to be that same object.
KKTFactorizeResult IpmAugmentedCompactLBFGSSystem::factorize(
    const IpmDecisionsVector& x, const IpmSlacksVector& s, const IpmMultipliersVector& y, const IpmAbstractHessian& H,
    const SparseTripletMatrix& J, IpmRegularization& regularization, const std::vector<std::int64_t>& L,
    const std::vector<std::int64_t>& U, const KKTSolveOptions& options, IpmStatistics& statistics) {
  StopCallback<IpmAbstractKKTSystem> hook(solver_.get(), this);
  KKTFactorizeResult result;
  if (checkStop()) {
    result.status = 1;
    return result;
  }
  if (!kktAssemblyDefined(s, y)) {
    // A matrix from an earlier call may still be stored. The flag keeps solve and solveCorrector
    // from using it for a point it does not belong to, until a later factorize gets past this
    // test.
    refused_ = true;
    result.status = 2;
    return result;
  }
  refused_ = false;
  matrix_ = buildAugmentedMatrix(x, s, y, H, J, regularization, L, U);
  const SparseTripletMatrix& K = *matrix_;
  LinearSolverInfo info;
  const std::int32_t status =
      solver_->factorize(static_cast<std::int64_t>(K.entryCount()), K.rows.data(), K.cols.data(), K.values.data(),
                         static_cast<std::int32_t>(K.nbRows), &info, linearSolverOptions(options));
  countLinearSolverInfo(info, false, statistics);
  result.extended = info.factorizedExtended;
  if (status == kLinearSolverStopped || checkStop()) result.status = 1;
  return result;
}

// Solves the reduced system with the matrix of the last factorize and the current columns. Returns
// 0 on success, 1 after a stop and 2 on failure; the callers make sure that a matrix exists.
std::int32_t IpmAugmentedCompactLBFGSSystem::solveReduced(const std::vector<double>& rhs, std::vector<double>& w,
                                                          const KKTSolveOptions& options) {
  const int failed = hessian_->solveAugmented(w, *matrix_, *solver_, rhs, linearSolverOptions(options));
  // A stop that ended an inner solve reports as a stop, not as a failure.
  if (checkStop()) return 1;
  return failed != 0 ? 2 : 0;
}

// Builds the reduced right-hand side, solves, and expands w to the full direction. Calling it
// before any factorize is a logic error and throws, whereas a refused matrix is an ordinary
// outcome and gives status 2. out is written only when the status is 0.
KKTSolveResult IpmAugmentedCompactLBFGSSystem::solve(double mu, const IpmDecisionsVector& x, const IpmSlacksVector& s,
                                                     const IpmMultipliersVector& y, const IpmDecisionsVector& r,
                                                     const IpmMultipliersVector& c, const std::vector<double>& l,
                                                     const std::vector<double>& u, const std::vector<std::int64_t>& L,
                                                     const std::vector<std::int64_t>& U, IpmSearchDirection& out,
                                                     const KKTSolveOptions& options, IpmStatistics& /*statistics*/) {
  if (!matrix_ && !refused_)
    throw std::logic_error("IpmAugmentedCompactLBFGSSystem::solve: no KKT matrix has been assembled.");
  StopCallback<IpmAbstractKKTSystem> hook(solver_.get(), this);
  KKTSolveResult result;
  if (checkStop()) {
    result.status = 1;
    return result;
  }
  if (refused_) {
    result.status = 2;
    return result;
  }
  const std::vector<double> rhs = newtonRightHandSide(mu, x, s, y, r, c, l, u, L, U);
  std::vector<double> w;
  result.status = solveReduced(rhs, w, options);
  if (result.status == 0) expandNewtonDirection(w, mu, x, s, y, c, L, U, out);
  return result;
}

// Follows the same path as solve and reuses the same factorized matrix, but its right-hand side
// and its expansion also depend on the predictor direction. That direction must therefore be
// complete before this call.
KKTSolveResult IpmAugmentedCompactLBFGSSystem::solveCorrector(
    double mu, const IpmDecisionsVector& x, const IpmSlacksVector& s, const IpmMultipliersVector& y,
    const std::vector<std::int64_t>& L, const std::vector<std::int64_t>& U, const IpmSearchDirection& predictor,
    IpmSearchDirection& out, const KKTSolveOptions& options, IpmStatistics& /*statistics*/) {
  if (!matrix_ && !refused_)
    throw std::logic_error("IpmAugmentedCompactLBFGSSystem::solveCorrector: no KKT matrix has been assembled.");
  StopCallback<IpmAbstractKKTSystem> hook(solver_.get(), this);
  KKTSolveResult result;
  if (checkStop()) {
    result.status = 1;
    return result;
  }
  if (refused_) {
    result.status = 2;
    return result;
  }
  const std::vector<double> rhs = correctorRightHandSide(mu, x, s, y, predictor, L, U);
  std::vector<double> w;
  result.status = solveReduced(rhs, w, options);
  if (result.status == 0) expandCorrectorDirection(w, mu, x, s, y, predictor, L, U, out);
  return result;
}

}  // namespace vorlan
