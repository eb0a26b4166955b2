/*
 * Goes once over the linear inequalities, looks for rows where the nonpositive coefficient of a
 * single binary covers the largest sum of the other terms, and swaps such a row for two-variable
 * rows. The old row stays in place, marked by a NaN constant. A stop request takes effect between
 * rows, so no row is left half split.
 */
#include "nonlinear/minlp/presolve/substitution/ConstraintDisaggregator.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/minlp/presolve/Presolver.h"

namespace vorlan {

void ConstraintDisaggregator::apply(Presolver& presolver, int) {
  FactoredModel& model = presolver.model;
  const FactoredDomain& domain = model.domain;
  const std::size_t count = model.linearIneqs.size();
  for (std::size_t r = 0; r < count; ++r) {
    if (model.checkStop()) return;
    SparseLinearIneq& row = model.linearIneqs[r];
    // NaN also compares unequal to 0, so rows already marked as deleted are skipped here.
    if (row.constant != 0.0 || row.indices.size() <= 2) continue;
    std::optional<std::size_t> binary;
    bool ok = true;
    for (std::size_t t = 0; t < row.indices.size() && ok; ++t) {
      const std::uint64_t x = row.indices[t];
      const double a = row.coefficients[t];
      if (model.isBinary(x) && a <= 0.0) {
        if (binary) ok = false;
        binary = t;
      } else if (domain.lowerBounds[x] < 0.0 || a < 0.0) {
        ok = false;
      }
    }
    if (!binary || !ok) continue;
    const double bigM = -row.coefficients[*binary];
    double reach = 0.0;
    for (std::size_t t = 0; t < row.indices.size(); ++t) {
      if (t == *binary) continue;
      const double a = row.coefficients[t];
      const std::uint64_t x = row.indices[t];
      reach += a * (a < 0.0 ? domain.lowerBounds[x] : domain.upperBounds[x]);
    }
    // The negated test also rejects a NaN reach, which a zero coefficient times an infinite bound
    // produces. For 2 x + 3 y - 10 z <= 0 with upper bounds 2, reach is 4 + 6 = 10 and the row is
    // split.
    if (!(reach <= bigM)) continue;
    const std::uint64_t z = row.indices[*binary];
    std::vector<std::uint64_t> variables;
    for (std::size_t t = 0; t < row.indices.size(); ++t) {
      // A zero coefficient leaves its variable free of the row: it gets no
      // row of its own, which would force it to 0 with z.
      if (t != *binary && row.coefficients[t] > 0.0) variables.push_back(row.indices[t]);
    }
    row.constant = std::numeric_limits<double>::quiet_NaN();
    ++reductions;
    // `row` may move as rows are appended.
    for (const std::uint64_t x : variables) {
      // An infinite upper bound cannot get here: it would have made reach infinite and failed the
      // test against bigM.
      model.addLinearIneq2(1.0, x, -domain.upperBounds[x], z, 0.0);
    }
    presolver.linearInequalityIndexValid = false;
  }
}

void ConstraintDisaggregator::reportStatistics(MinlpStatistics::Presolve& statistics) {
  statistics.ndis += static_cast<std::int64_t>(reductions);
}

}  // namespace vorlan
