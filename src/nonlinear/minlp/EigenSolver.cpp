#include "nonlinear/minlp/EigenSolver.h"

#include <cmath>
#include <cstddef>
#include <limits>

// LAPACK through the Fortran calling convention: every argument by address,
// the lengths of character arguments appended after the others.
extern "C" {
void dsyevr_(const char* jobz, const char* range, const char* uplo, const int* n, double* a, const int* lda,
             const double* vl, const double* vu, const int* il, const int* iu, const double* abstol, int* m,
             double* w, double* z, const int* ldz, int* isuppz, double* work, const int* lwork, int* iwork,
             const int* liwork, int* info, std::size_t jobzLength, std::size_t rangeLength,
             std::size_t uploLength);
}

namespace vorlan {

namespace {
namespace eigen {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace eigen
}  // namespace

using eigen::kNaN;

EigenSolver::EigenSolver(std::uint64_t nbVariables) : position_(nbVariables, kAbsent) {}

double EigenSolver::smallestEigenvalue(std::span<const std::uint64_t> first, std::span<const std::uint64_t> second,
                                       std::span<const double> coefficients, double sign) {
  if (checkStop()) return kNaN;
  const std::size_t count = coefficients.size();
  if (count == 0) return 0.0;
  gathered_.clear();
  auto place = [this](std::uint64_t v) {
    if (v >= position_.size()) position_.resize(v + 1, kAbsent);
    if (position_[v] == kAbsent) {
      position_[v] = gathered_.size();
      gathered_.push_back(v);
    }
    return position_[v];
  };
  for (std::size_t t = 0; t < count; ++t) {
    place(first[t]);
    place(second[t]);
  }
  const std::uint64_t n = gathered_.size();
  matrix_.assign(static_cast<std::size_t>(n * n), 0.0);
  for (std::size_t t = 0; t < count; ++t) {
    const std::uint64_t i = position_[first[t]];
    const std::uint64_t j = position_[second[t]];
    const double c = sign * coefficients[t];
    if (i == j) {
      matrix_[static_cast<std::size_t>(i + i * n)] += c;
    } else {
      // Both halves, so that the upper triangle holds the pair whatever
      // order the term names its variables in.
      matrix_[static_cast<std::size_t>(i + j * n)] += 0.5 * c;
      matrix_[static_cast<std::size_t>(j + i * n)] += 0.5 * c;
    }
  }
  for (std::uint64_t v : gathered_) position_[v] = kAbsent;
  return smallestEigenvalueDense(matrix_, n);
}

double EigenSolver::smallestEigenvalueDense(std::vector<double>& matrix, std::uint64_t n) {
  if (n == 0) return 0.0;
  for (std::uint64_t j = 0; j < n; ++j) {
    for (std::uint64_t i = 0; i <= j; ++i) {
      if (!std::isfinite(matrix[static_cast<std::size_t>(i + j * n)])) return kNaN;
    }
  }
  if (n == 1) return matrix[0];
  if (n > static_cast<std::uint64_t>(std::numeric_limits<int>::max() / 2)) return kNaN;
  const int order = static_cast<int>(n);
  const int first = 1;
  const double bound = 0.0;     // vl and vu: not referenced for an index range
  const double abstol = 0.0;    // LAPACK's own default accuracy
  int found = 0;
  std::vector<double> values(static_cast<std::size_t>(n), kNaN);  // LAPACK writes up to n of them
  double z = 0.0;  // not referenced without eigenvectors
  const int ldz = 1;
  int isuppz[2] = {0, 0};
  int info = 0;
  double workSize = 0.0;
  int iworkSize = 0;
  int query = -1;
  dsyevr_("N", "I", "U", &order, matrix.data(), &order, &bound, &bound, &first, &first, &abstol, &found, values.data(),
          &z, &ldz, isuppz, &workSize, &query, &iworkSize, &query, &info, 1, 1, 1);
  if (info != 0) return kNaN;
  const int lwork = static_cast<int>(workSize);
  const int liwork = iworkSize;
  std::vector<double> work(static_cast<std::size_t>(lwork > 1 ? lwork : 1));
  std::vector<int> iwork(static_cast<std::size_t>(liwork > 1 ? liwork : 1));
  dsyevr_("N", "I", "U", &order, matrix.data(), &order, &bound, &bound, &first, &first, &abstol, &found, values.data(),
          &z, &ldz, isuppz, work.data(), &lwork, iwork.data(), &liwork, &info, 1, 1, 1);
  if (info != 0 || found != 1) return kNaN;
  return values[0];
}

}  // namespace vorlan
