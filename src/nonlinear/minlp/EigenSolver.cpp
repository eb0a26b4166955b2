/*
 * Turns a list of quadratic terms into the smallest eigenvalue of their matrix by splitting it
 * into independent blocks. One call numbers the variables, groups them and their terms into
 * blocks, then solves or bounds the blocks in turn and keeps the minimum. The steps hand their
 * results over through member vectors, so their order is fixed and one object cannot serve two
 * calls at once.
 */
#include "nonlinear/minlp/EigenSolver.h"

#include <algorithm>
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
  // Tested before gather() writes position_, so this early return leaves nothing to undo.
  for (double c : coefficients) {
    if (!std::isfinite(c)) return kNaN;
  }
  gather(first, second);
  groupComponents(first, second);
  double smallest = std::numeric_limits<double>::infinity();
  for (std::uint64_t k = 0; k + 1 < componentStart_.size() && !std::isnan(smallest); ++k) {
    const std::uint64_t size = componentStart_[k + 1] - componentStart_[k];
    // Only the LAPACK calls take long enough to be worth a poll.
    if (size > kPollSize && checkStop()) {
      // A break rather than a return, so that position_ is still restored below.
      smallest = kNaN;
      break;
    }
    const double value = size <= kDenseLimit ? denseComponent(k, first, second, coefficients, sign)
                                             : gershgorinComponent(k, first, second, coefficients, sign);
    // std::min(smallest, NaN) would return smallest and lose the failure, so a NaN is stored
    // directly; it also ends the loop.
    smallest = std::isnan(value) ? value : std::min(smallest, value);
  }
  // Resets just the entries this call wrote, which costs the number of gathered variables and not
  // the size of position_.
  for (std::uint64_t v : gathered_) position_[v] = kAbsent;
  return smallest;
}

void EigenSolver::gather(std::span<const std::uint64_t> first, std::span<const std::uint64_t> second) {
  gathered_.clear();
  auto place = [this](std::uint64_t v) {
    if (v >= position_.size()) position_.resize(v + 1, kAbsent);
    if (position_[v] == kAbsent) {
      position_[v] = gathered_.size();
      gathered_.push_back(v);
    }
  };
  for (std::size_t t = 0; t < first.size(); ++t) {
    place(first[t]);
    place(second[t]);
  }
}

// Joins positions by union-find, then sorts positions and terms into blocks; gather() must have
// run on the same terms. For x5*x7, x2*x2, x7*x9 the variables 5, 7, 2, 9 have positions 0 to 3.
// The blocks are {0, 1, 3} and {2}, so componentStart_ is {0, 3, 4}, local_ is {0, 1, 0, 2},
// termStart_ is {0, 2, 3} and termOrder_ is {0, 2, 1}.
void EigenSolver::groupComponents(std::span<const std::uint64_t> first, std::span<const std::uint64_t> second) {
  const std::uint64_t n = gathered_.size();
  // Union-find over the positions, joined by the product terms.
  parent_.resize(n);
  for (std::uint64_t p = 0; p < n; ++p) parent_[p] = p;
  auto find = [this](std::uint64_t p) {
    while (parent_[p] != p) {
      parent_[p] = parent_[parent_[p]];
      p = parent_[p];
    }
    return p;
  };
  for (std::size_t t = 0; t < first.size(); ++t) {
    const std::uint64_t a = find(position_[first[t]]);
    const std::uint64_t b = find(position_[second[t]]);
    // The smaller position becomes the root, so a block's root is its first position and the
    // blocks are numbered in first-seen order.
    if (a != b) parent_[std::max(a, b)] = std::min(a, b);
  }
  // Components numbered by their first position; each position gets its
  // component and its row inside the component's matrix.
  component_.assign(n, kAbsent);
  local_.resize(n);
  componentStart_.assign(1, 0);
  std::vector<std::uint64_t>& sizes = parent_;  // reused: roots are known from here on
  // Roots are copied out first because sizes shares its storage with parent_: find() no longer
  // works once sizes.assign() has run.
  std::vector<std::uint64_t> roots(n);
  for (std::uint64_t p = 0; p < n; ++p) roots[p] = find(p);
  std::uint64_t nbComponents = 0;
  for (std::uint64_t p = 0; p < n; ++p) {
    if (roots[p] == p) component_[p] = nbComponents++;
  }
  sizes.assign(nbComponents, 0);
  for (std::uint64_t p = 0; p < n; ++p) {
    // A root comes no later than its members and keeps its own number when rewritten, so one pass
    // in place is enough.
    component_[p] = component_[roots[p]];
    local_[p] = sizes[component_[p]]++;
  }
  for (std::uint64_t k = 0; k < nbComponents; ++k) componentStart_.push_back(componentStart_.back() + sizes[k]);
  // The terms bucketed by component, in term order within each.
  termStart_.assign(nbComponents + 1, 0);
  // Both variables of a term lie in one block, so the first is enough to find it. Counts go one
  // slot up, and the running sum then turns them into start offsets.
  for (std::size_t t = 0; t < first.size(); ++t) ++termStart_[component_[position_[first[t]]] + 1];
  for (std::uint64_t k = 0; k < nbComponents; ++k) termStart_[k + 1] += termStart_[k];
  termOrder_.resize(first.size());
  std::vector<std::uint64_t> next(termStart_.begin(), termStart_.end() - 1);
  for (std::size_t t = 0; t < first.size(); ++t) termOrder_[next[component_[position_[first[t]]]]++] = t;
}

double EigenSolver::denseComponent(std::uint64_t k, std::span<const std::uint64_t> first,
                                   std::span<const std::uint64_t> second, std::span<const double> coefficients,
                                   double sign) {
  const std::uint64_t n = componentStart_[k + 1] - componentStart_[k];
  matrix_.assign(static_cast<std::size_t>(n * n), 0.0);
  for (std::uint64_t o = termStart_[k]; o < termStart_[k + 1]; ++o) {
    const std::uint64_t t = termOrder_[o];
    const std::uint64_t i = local_[position_[first[t]]];
    const std::uint64_t j = local_[position_[second[t]]];
    const double c = sign * coefficients[t];
    if (i == j) {
      // Added rather than assigned, so repeated terms sum up. A square 3*x*x puts 3 on the
      // diagonal; a product 3*x*y puts 1.5 in each half.
      matrix_[static_cast<std::size_t>(i + i * n)] += c;
    } else {
      // Both halves, so that the upper triangle holds the pair whatever
      // order the term names its variables in.
      matrix_[static_cast<std::size_t>(i + j * n)] += 0.5 * c;
      matrix_[static_cast<std::size_t>(j + i * n)] += 0.5 * c;
    }
  }
  return smallestEigenvalueDense(matrix_, n);
}

// Each eigenvalue lies in a disc centred on a diagonal entry, whose radius is the sum of the other
// magnitudes in that row, so the least centre minus radius bounds them all from below. For x*x +
// x*y the rows give 1 - 0.5 and 0 - 0.5, hence -0.5, while the true value is about -0.207.
double EigenSolver::gershgorinComponent(std::uint64_t k, std::span<const std::uint64_t> first,
                                        std::span<const std::uint64_t> second, std::span<const double> coefficients,
                                        double sign) {
  const std::uint64_t n = componentStart_[k + 1] - componentStart_[k];
  std::vector<double> diagonal(n, 0.0);
  std::vector<double> radius(n, 0.0);
  for (std::uint64_t o = termStart_[k]; o < termStart_[k + 1]; ++o) {
    const std::uint64_t t = termOrder_[o];
    const std::uint64_t i = local_[position_[first[t]]];
    const std::uint64_t j = local_[position_[second[t]]];
    const double c = sign * coefficients[t];
    if (i == j) {
      diagonal[i] += c;
    } else {
      // Repeated pairs add their magnitudes: the disc only grows.
      radius[i] += 0.5 * std::fabs(c);
      radius[j] += 0.5 * std::fabs(c);
    }
  }
  double smallest = std::numeric_limits<double>::infinity();
  for (std::uint64_t i = 0; i < n; ++i) smallest = std::min(smallest, diagonal[i] - radius[i]);
  return smallest;
}

double EigenSolver::smallestEigenvalueDense(std::vector<double>& matrix, std::uint64_t n) {
  if (n == 0) return 0.0;
  for (std::uint64_t j = 0; j < n; ++j) {
    for (std::uint64_t i = 0; i <= j; ++i) {
      if (!std::isfinite(matrix[static_cast<std::size_t>(i + j * n)])) return kNaN;
    }
  }
  if (n == 1) return matrix[0];
  // LAPACK takes int sizes, so too large an order is answered with NaN before the narrowing cast.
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
  // A work size of -1 only asks LAPACK for the array sizes it wants, returned in workSize and
  // iworkSize; the matrix is overwritten by the second call alone. The index range 1 to 1 picks
  // the smallest eigenvalue, since they are numbered in ascending order.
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
