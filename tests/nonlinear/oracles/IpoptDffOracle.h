// Second opinion on a continuous light DFF from Ipopt (through its C
// interface), for the end-to-end tests of the interior-point solver. Ipopt
// is linked into the test binary only.
//
// Ipopt sees the graph through the interior-point model of the DFF: values,
// objective gradient, Jacobian and the exact Hessian of the Lagrangian come
// from the model, the variables' bounds from the graph, each equality row
// as g(x) = 0 and each inequality as h(x) <= 0.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "nonlinear/dff/LightDff.h"

namespace vorlan {
namespace ipopt_dff_oracle {

struct IpoptDffOptions {
  double tolerance = 1e-10;
  int maxIterations = 3000;
  // Ipopt's adaptive barrier update ("mu_strategy adaptive") instead of its
  // default monotone one. With it Ipopt reaches the known optimum of every
  // Hock-Schittkowski problem of the tests from the collection's start; the
  // monotone update ends HS044 at its other local minimum, -13 at
  // (3, 0, 4, 0).
  bool adaptiveBarrier = true;
};

enum class IpoptDffStatus : std::uint8_t {
  Optimal,     // Solve_Succeeded
  Infeasible,  // Infeasible_Problem_Detected
  Unbounded,   // Diverging_Iterates
  Other,       // any other end: limits, numerical trouble, errors, no model
};

const char* ipoptDffStatusName(IpoptDffStatus status) noexcept;

struct IpoptDffResult {
  IpoptDffStatus status = IpoptDffStatus::Other;
  int ipoptStatus = 0;  // Ipopt's ApplicationReturnStatus code
  // The objective at x in the graph's own sense (a maximised objective is
  // not negated); meaningful when Optimal.
  double objective = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> x;  // Ipopt's last point, in the graph's variable order
  int iterations = 0;     // Ipopt's iteration count
  std::string detail;     // "Ipopt status <code>" or why Ipopt was not run
};

// Solves min f(x) over the graph (at most one objective, no integer
// variables required: integers are treated as continuous) from `start`
// (one value per variable, projected into the bounds by Ipopt). Throws
// std::invalid_argument when start does not have one value per variable.
IpoptDffResult solveWithIpopt(const LightDff& dff, std::span<const double> start, const IpoptDffOptions& options = {});

}  // namespace ipopt_dff_oracle
}  // namespace vorlan
