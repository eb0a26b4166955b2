// Second opinion on a RandomQp from Ipopt (through its C interface), for the
// interior-point oracle tests. Ipopt is linked into the test binary only.
#pragma once

#include "nonlinear/oracles/RandomQp.h"

namespace vorlan {
namespace ipopt_qp_oracle {

struct IpoptQpOptions {
  double tolerance = 1e-10;
  int maxIterations = 3000;
};

// Solves the instance with the constant Hessian Q, the Jacobian A and the
// bounds as given, starting from the interior point when there is one (else
// from 0 projected into the bounds). Ipopt's statuses map to Optimal
// (Solve_Succeeded), Infeasible (Infeasible_Problem_Detected), Unbounded
// (Diverging_Iterates) and Other (everything else, the code in detail).
random_qp::QpOracleResult solveWithIpopt(const random_qp::RandomQp& qp, const IpoptQpOptions& options = {});

}  // namespace ipopt_qp_oracle
}  // namespace vorlan
