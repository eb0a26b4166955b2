// Second opinion on a linear RandomQp (Q = 0) from CLP through the project's
// LP/MIP facade, for the interior-point oracle tests.
#pragma once

#include "nonlinear/oracles/RandomQp.h"

namespace vorlan {
namespace clp_lp_oracle {

// Loads rows, bounds, costs and constant into a MipSolver and runs it (dual
// simplex, presolve off). The facade's Optimal, Infeasible and Unbounded map
// to the same statuses, anything else (and a facade exception) to Other with
// the reason in detail. An instance with Q entries is refused with Other.
random_qp::QpOracleResult solveLpWithClp(const random_qp::RandomQp& qp);

}  // namespace clp_lp_oracle
}  // namespace vorlan
