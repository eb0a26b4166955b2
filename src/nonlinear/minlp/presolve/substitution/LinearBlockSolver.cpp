/*
 * Sorts pointers to the live two-term equalities by their variable pair, so that rows over the
 * same two variables become neighbours, then walks the list once comparing each row with the one
 * before it. A neighbour pair is either solved into two fixed values, reduced to one row, or kept.
 * Deletion is a NaN written into a row's constant, and later steps of the same walk read that
 * mark.
 */
#include "nonlinear/minlp/presolve/substitution/LinearBlockSolver.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/minlp/presolve/Presolver.h"

namespace vorlan {

namespace linear_block_solver {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool isLiveTwoTermRow(const SparseLinearEq& row) { return row.nbTerms == 2 && !std::isnan(row.constant); }

}  // namespace linear_block_solver

void LinearBlockSolver::apply(Presolver& presolver, int) {
  RoundingModeGuard upward(RoundingModeGuard::kUpward);
  FactoredModel& model = presolver.model;
  FactoredDomain& domain = model.domain;
  presolver.buildLinearEqualityIndex();
  // Pointers are sorted instead of rows, so the model keeps its row order and deletions write
  // straight into it.
  std::vector<SparseLinearEq*> rows;
  for (SparseLinearEq& row : model.linearEqs) {
    if (linear_block_solver::isLiveTwoTermRow(row)) rows.push_back(&row);
  }
  if (rows.size() < 2) return;
  // Terms are stored in increasing variable order: equal pairs sort together.
  std::stable_sort(rows.begin(), rows.end(), [](const SparseLinearEq* a, const SparseLinearEq* b) {
    return std::pair(a->indices[0], a->indices[1]) < std::pair(b->indices[0], b->indices[1]);
  });
  for (std::size_t k = 1; k < rows.size(); ++k) {
    if ((k & 1023) == 0 && model.checkStop()) return;
    SparseLinearEq& previous = *rows[k - 1];
    SparseLinearEq& current = *rows[k];
    // Checked again because the previous step may have deleted a row: after a solved pair a third
    // row on the same variables finds no live neighbour before it, while after a singular pair the
    // surviving row is compared with the next.
    if (!linear_block_solver::isLiveTwoTermRow(previous) || !linear_block_solver::isLiveTwoTermRow(current)) continue;
    if (previous.indices[0] != current.indices[0] || previous.indices[1] != current.indices[1]) continue;
    if (previous.indices[0] == previous.indices[1]) continue;
    presolver.statistics.presolve.block2x2 += 1;
    // previous: t + g xv + m xw = 0; current: u + l xv + o xw = 0.
    const std::uint64_t v = previous.indices[0];
    const std::uint64_t w = previous.indices[1];
    const double t = previous.constant;
    const double g = previous.coefficients[0];
    const double m = previous.coefficients[1];
    const double u = current.constant;
    const double l = current.coefficients[0];
    const double o = current.coefficients[1];
    const double scale = std::max({1.0, std::fabs(g), std::fabs(l), std::fabs(m), std::fabs(o)});
    const double productScale = std::max(std::fabs(o * g), std::fabs(m * l));
    const double determinant = o * g - m * l;
    // Overflowing products can make the determinant infinite or NaN; such a pair stays as it is.
    if (!std::isfinite(determinant) || !std::isfinite(t) || !std::isfinite(u)) continue;
    const bool regular = std::fabs(determinant) / scale >= kSingularTolerance &&
                         std::fabs(determinant) >= kSingularTolerance * productScale;
    if (!regular) {
      // Only exactly proportional coefficient rows are settled: nearly
      // singular ones keep both rows.
      if (determinant != 0.0) continue;
      // Proportional rows agree when t o equals u m: x + 2y - 3 and 2x + 4y - 6 give -12 for both,
      // while -5 as the last constant gives -12 against -10, and 2 / 4 exceeds the tolerance.
      if (std::fabs(t * o - u * m) / scale > kSingularTolerance) domain.consistent = false;
      previous.constant = linear_block_solver::kNaN;
      reductions += 1;
      continue;
    }
    // Eliminates xv: x + y - 3 = 0 and x - y - 1 = 0 have determinant -2, so xw = (-3 + 1) / -2 =
    // 1 and then xv = 2. A nonzero determinant means g and l are not both zero, so the larger is a
    // valid divisor.
    const double xw = (t * l - u * g) / determinant;
    // xv from the row whose coefficient of xv is larger.
    const double xv = std::fabs(g) >= std::fabs(l) ? -(xw * m + t) / g : -(xw * o + u) / l;
    domain.tighten(v, xv, xv);
    domain.tighten(w, xw, xw);
    current.constant = linear_block_solver::kNaN;
    previous.constant = linear_block_solver::kNaN;
    reductions += 2;
  }
}

}  // namespace vorlan
