/*
 * Solves a RandomQp with Ipopt and translates the outcome into a QpOracleResult. solveWithIpopt
 * turns bounds and right-hand sides into Ipopt's ranges, sets the options, picks a start and runs
 * the solver. The callbacks reach the instance through a Run passed as user data, which also
 * collects the iteration count. Q and A are handed over triplet by triplet in stored order, so the
 * structure and the values of an entry share one index.
 */
#include "nonlinear/oracles/IpoptQpOracle.h"

#include <IpStdCInterface.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace vorlan {
namespace ipopt_qp_oracle {

namespace detail {

using random_qp::QpOracleResult;
using random_qp::QpOracleStatus;
using random_qp::RandomQp;

constexpr double kIpoptInfinity = 1e20;  // beyond Ipopt's +-1e19 limits

// Brings infinite bounds to +-1e20, which Ipopt reads as no bound; 2.0 stays 2.0.
double clampInfinite(double value) { return std::clamp(value, -kIpoptInfinity, kIpoptInfinity); }

// What Ipopt's callbacks see: the instance and the iteration count so far.
struct Run {
  // Not owned; the instance has to live until IpoptSolve returns.
  const RandomQp* qp = nullptr;
  int iterations = 0;
};

// Relies on the user data being the Run that solveWithIpopt passes to IpoptSolve.
const RandomQp& instance(UserDataPtr data) { return *static_cast<Run*>(data)->qp; }

Bool countIteration(Index /*mode*/, Index iteration, Number, Number, Number, Number, Number, Number, Number, Number,
                    Index, UserDataPtr data) {
  static_cast<Run*>(data)->iterations = iteration;
  return TRUE;
}

Bool evalObjective(Index n, Number* x, Bool /*newX*/, Number* value, UserDataPtr data) {
  *value = instance(data).objective(std::span<const double>(x, static_cast<std::size_t>(n)));
  return TRUE;
}

// c + Q x with Q given by one triangle.
Bool evalGradient(Index n, Number* x, Bool /*newX*/, Number* gradient, UserDataPtr data) {
  const RandomQp& qp = instance(data);
  // Overwrites Ipopt's array with c, so the loop below can add to it.
  std::copy(qp.c.begin(), qp.c.end(), gradient);
  for (std::size_t k = 0; k < qp.q.entryCount(); ++k) {
    const std::int32_t i = qp.q.rows[k];
    const std::int32_t j = qp.q.cols[k];
    gradient[i] += qp.q.values[k] * x[j];
    // An off-diagonal triplet stands for both halves of Q, a diagonal one must count once. For Q =
    // (0,0,2) (0,1,1) (1,1,2), c = (-3, 0) and x = (2, -1), the gradient is (-3 + 4 - 1, 2 - 2) =
    // (0, 0).
    if (i != j) gradient[j] += qp.q.values[k] * x[i];
  }
  (void)n;
  return TRUE;
}

Bool evalRows(Index n, Number* x, Bool /*newX*/, Index m, Number* g, UserDataPtr data) {
  const std::vector<double> activity =
      instance(data).rowActivities(std::span<const double>(x, static_cast<std::size_t>(n)));
  std::copy(activity.begin(), activity.begin() + m, g);
  return TRUE;
}

Bool evalJacobian(Index /*n*/, Number* /*x*/, Bool /*newX*/, Index /*m*/, Index count, Index* rows, Index* cols,
                  Number* values, UserDataPtr data) {
  const RandomQp& qp = instance(data);
  for (Index k = 0; k < count; ++k) {
    const std::size_t e = static_cast<std::size_t>(k);
    // Null values mark the call for the structure; later calls fill in numbers for the same k.
    if (values == nullptr) {
      rows[k] = qp.a.rows[e];
      cols[k] = qp.a.cols[e];
    } else {
      values[k] = qp.a.values[e];
    }
  }
  return TRUE;
}

// The rows are linear: the Hessian of the Lagrangian is factor * Q, handed
// over as its lower triangle.
Bool evalHessian(Index /*n*/, Number* /*x*/, Bool /*newX*/, Number factor, Index /*m*/, Number* /*lambda*/,
                 Bool /*newLambda*/, Index count, Index* rows, Index* cols, Number* values, UserDataPtr data) {
  const RandomQp& qp = instance(data);
  for (Index k = 0; k < count; ++k) {
    const std::size_t e = static_cast<std::size_t>(k);
    if (values == nullptr) {
      // Whichever triangle the triplet came from, the larger index becomes the row: (0, 1) is
      // passed as (1, 0). Repeated triplets stay separate entries, which Ipopt sums.
      rows[k] = std::max(qp.q.rows[e], qp.q.cols[e]);
      cols[k] = std::min(qp.q.rows[e], qp.q.cols[e]);
    } else {
      // The multipliers play no part, as linear rows have no second derivatives.
      values[k] = factor * qp.q.values[e];
    }
  }
  return TRUE;
}

// The copies supply the mutable char buffers that the C interface asks for.
void setString(IpoptProblem problem, const char* key, const char* value) {
  std::string k = key;
  std::string v = value;
  AddIpoptStrOption(problem, k.data(), v.data());
}

void setNumber(IpoptProblem problem, const char* key, double value) {
  std::string k = key;
  AddIpoptNumOption(problem, k.data(), value);
}

void setInteger(IpoptProblem problem, const char* key, int value) {
  std::string k = key;
  AddIpoptIntOption(problem, k.data(), value);
}

QpOracleStatus statusOf(ApplicationReturnStatus status) {
  switch (status) {
    case Solve_Succeeded: return QpOracleStatus::Optimal;
    case Infeasible_Problem_Detected: return QpOracleStatus::Infeasible;
    case Diverging_Iterates: return QpOracleStatus::Unbounded;
    // Also takes the iteration limit and a solve to the acceptable tolerance only.
    default: return QpOracleStatus::Other;
  }
}

}  // namespace detail

random_qp::QpOracleResult solveWithIpopt(const random_qp::RandomQp& qp, const IpoptQpOptions& options) {
  using detail::clampInfinite;
  const std::size_t n = static_cast<std::size_t>(qp.n);
  const std::size_t m = static_cast<std::size_t>(qp.rowCount());
  std::vector<double> lower(n), upper(n), rowLower(m), rowUpper(m);
  for (std::size_t j = 0; j < n; ++j) {
    lower[j] = clampInfinite(qp.lower[j]);
    upper[j] = clampInfinite(qp.upper[j]);
  }
  for (std::size_t i = 0; i < m; ++i) {
    // The first rows are the equalities. With one equality and b = (1, 0.5), the ranges are [1, 1]
    // and [-1e20, 0.5].
    rowLower[i] = i < static_cast<std::size_t>(qp.equalities) ? qp.b[i] : -detail::kIpoptInfinity;
    rowUpper[i] = qp.b[i];
  }
  // The entry counts include repeated triplets, matching what the Jacobian and Hessian callbacks
  // write.
  IpoptProblem problem = CreateIpoptProblem(
      qp.n, lower.data(), upper.data(), qp.rowCount(), rowLower.data(), rowUpper.data(),
      static_cast<Index>(qp.a.entryCount()), static_cast<Index>(qp.q.entryCount()), 0, detail::evalObjective,
      detail::evalRows, detail::evalGradient, detail::evalJacobian, detail::evalHessian);
  random_qp::QpOracleResult result;
  if (problem == nullptr) {
    result.detail = "CreateIpoptProblem failed";
    return result;
  }
  detail::setString(problem, "sb", "yes");  // no banner
  detail::setInteger(problem, "print_level", 0);
  // These three hold because the objective is quadratic and the rows are linear. They let Ipopt
  // reuse the derivatives of its first evaluation; with a nonlinear row it would go on with stale
  // ones.
  detail::setString(problem, "hessian_constant", "yes");
  detail::setString(problem, "jac_c_constant", "yes");
  detail::setString(problem, "jac_d_constant", "yes");
  detail::setNumber(problem, "tol", options.tolerance);
  // Ipopt relaxes every bound by 1e-8 relative unless told not to; the
  // oracle answers for the bounds as stated.
  detail::setNumber(problem, "bound_relax_factor", 0.0);
  detail::setInteger(problem, "max_iter", options.maxIterations);

  std::vector<double> x(n, 0.0);
  // An instance without an interior point, such as a generated infeasible one, has a vector of
  // another size here and starts from the projection of 0.
  if (qp.interior.size() == n) {
    x = qp.interior;
  } else {
    // std::clamp requires low <= high, which the inner min keeps even for crossed bounds: [2, 5]
    // gives 2, while lower 2 with upper 1 gives 1.
    for (std::size_t j = 0; j < n; ++j) x[j] = std::clamp(0.0, std::min(lower[j], upper[j]), upper[j]);
  }
  SetIntermediateCallback(problem, detail::countIteration);
  double objective = 0.0;
  detail::Run run{&qp, 0};
  const ApplicationReturnStatus status =
      IpoptSolve(problem, x.data(), nullptr, &objective, nullptr, nullptr, nullptr, &run);
  FreeIpoptProblem(problem);
  result.status = detail::statusOf(status);
  result.detail = "Ipopt status " + std::to_string(static_cast<int>(status));
  result.iterations = run.iterations;
  // Other outcomes leave objective and x at their defaults, so callers check the status before
  // reading them.
  if (result.status == random_qp::QpOracleStatus::Optimal) {
    result.objective = objective;
    result.x = std::move(x);
  }
  return result;
}

}  // namespace ipopt_qp_oracle
}  // namespace vorlan
