/*
 * Translates a RandomQp without quadratic terms into a MipSolver model and turns the solver's
 * outcome back into a QpOracleResult. The loader first creates the columns with bounds, kinds and
 * costs, then adds one constraint per row, since rows refer to columns by index. The solve runs
 * only after loading has finished, and the primal values are read only on an optimal status.
 */
#include "nonlinear/oracles/ClpLpOracle.h"

#include <cmath>
#include <map>
#include <string>

#include "algorithms/mipsolver/MipSolver.h"

namespace vorlan {
namespace clp_lp_oracle {

namespace detail {

using mipsolver::BoundKind;

// The facade takes a kind beside the two bounds, so both must agree. [2, 2] gives Fixed, [0, 5]
// Ranged, [0, inf) Lower and (-inf, inf) Free.
BoundKind kindOf(double lower, double upper) {
  const bool hasLower = std::isfinite(lower);
  const bool hasUpper = std::isfinite(upper);
  if (hasLower && hasUpper) return lower == upper ? BoundKind::Fixed : BoundKind::Ranged;
  if (hasLower) return BoundKind::Lower;
  return hasUpper ? BoundKind::Upper : BoundKind::Free;
}

// Rows of the instance with repeated positions summed, columns ascending.
std::vector<std::map<std::int32_t, double>> rowsOf(const random_qp::RandomQp& qp) {
  // Sized by the row count, not by the entries, so a row without entries stays in place as an
  // empty map and later rows keep their index.
  std::vector<std::map<std::int32_t, double>> rows(static_cast<std::size_t>(qp.rowCount()));
  for (std::size_t k = 0; k < qp.a.entryCount(); ++k) {
    // Entries (0, 2, 1.5) and (0, 2, 0.5) become one coefficient 2.0, so no column is passed twice
    // in a row.
    rows[static_cast<std::size_t>(qp.a.rows[k])][qp.a.cols[k]] += qp.a.values[k];
  }
  return rows;
}

void load(const random_qp::RandomQp& qp, mipsolver::MipSolver& solver) {
  const std::size_t n = static_cast<std::size_t>(qp.n);
  solver.addVariables(qp.n);
  std::vector<BoundKind> kinds(n);
  for (std::size_t j = 0; j < n; ++j) kinds[j] = kindOf(qp.lower[j], qp.upper[j]);
  solver.setVariableLowers(qp.lower);
  solver.setVariableUppers(qp.upper);
  solver.setVariableKinds(kinds);
  solver.setObjectiveCoefficients(qp.c);
  solver.setObjectiveOffset(qp.constant);
  const auto rows = rowsOf(qp);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::vector<std::int32_t> columns;
    std::vector<double> values;
    for (const auto& [j, v] : rows[i]) {
      columns.push_back(j);
      values.push_back(v);
    }
    // The first qp.equalities rows are equations; the rest have only the upper side b. With
    // equalities = 2, rows 0 and 1 are Fixed and row 2 is Upper.
    const bool equality = i < static_cast<std::size_t>(qp.equalities);
    solver.addConstraint(static_cast<std::int32_t>(columns.size()), columns.data(), values.data(),
                         equality ? BoundKind::Fixed : BoundKind::Upper, equality ? qp.b[i] : -INFINITY, qp.b[i]);
  }
}

}  // namespace detail

random_qp::QpOracleResult solveLpWithClp(const random_qp::RandomQp& qp) {
  random_qp::QpOracleResult result;
  if (!qp.isLinear()) {
    result.detail = "the instance has quadratic terms";
    return result;
  }
  try {
    mipsolver::MipSolver solver;
    detail::load(qp, solver);
    solver.setIntParameter(mipsolver::kParamAlgorithm, 2);  // dual simplex
    solver.setIntParameter(mipsolver::kParamPresolve, 0);
    solver.Optimize();
    switch (solver.getStatus()) {
      case mipsolver::SolveStatus::Optimal:
        result.status = random_qp::QpOracleStatus::Optimal;
        result.objective = solver.getObjectiveValue();
        result.x.resize(static_cast<std::size_t>(qp.n));
        for (std::int32_t j = 0; j < qp.n; ++j) result.x[static_cast<std::size_t>(j)] = solver.getVariableValue(j);
        break;
      case mipsolver::SolveStatus::Infeasible: result.status = random_qp::QpOracleStatus::Infeasible; break;
      case mipsolver::SolveStatus::Unbounded: result.status = random_qp::QpOracleStatus::Unbounded; break;
      default: break;
    }
    result.detail = "facade status " + std::to_string(static_cast<int>(solver.getStatus()));
  } catch (const mipsolver::MipSolverException& error) {
    result.status = random_qp::QpOracleStatus::Other;
    result.detail = std::string("facade exception: ") + error.what();
  }
  return result;
}

}  // namespace clp_lp_oracle
}  // namespace vorlan
