// Problems of the Hock-Schittkowski collection of nonlinear programming test
// examples (W. Hock, K. Schittkowski, "Test Examples for Nonlinear
// Programming Codes", 1981) as light DFFs, with the collection's starting
// point and known optimum, for the end-to-end tests of the nonlinear solvers.
//
// Each graph has one minimised objective and the problem's variables and
// rows as the collection states them: variable j of the problem is variable
// j of the graph (the `variables` order), each equality is one Eq row and
// each inequality one Geq or Leq row (a two-sided row lo <= e <= hi is two
// rows), the simple bounds are the variables' bounds.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nonlinear/dff/LightDff.h"
#include "nonlinear/minlp/DffSolution.h"

namespace vorlan {
namespace hock_schittkowski {

struct HsProblem {
  std::string name;                        // "HS071", ...
  std::unique_ptr<LightDff> dff;           // never null
  std::unique_ptr<DffSolution> solution;   // a point over *dff, every value 0
  std::vector<double> start;               // the collection's starting point
  double optimum = 0.0;                    // the known optimal value f*
  std::vector<double> optimalPoint;        // x* where the collection gives it, else empty
  // How closely the objective at optimalPoint meets `optimum` (relative to
  // max(1, |f*|)) and how far its rows and bounds may be violated
  // (absolute), as the digits of x* allow.
  double objectiveTolerance = 0.0;
  double feasibilityTolerance = 0.0;
};

// "HS071", "HS035", "HS038", "HS044", "HS076", "HS100", "HS106", "HS118".
const std::vector<std::string>& problemNames();

// A freshly built problem; std::invalid_argument for a name not in
// problemNames().
HsProblem makeProblem(std::string_view name);

// The objective of the graph's only objective node at x (x in the graph's
// variable order), evaluated by the DFF evaluator in the graph's own sense.
double objectiveAt(const LightDff& dff, std::span<const double> x);

// The largest violation at x, by the DFF evaluator, of the rows (|a - b|
// for an Eq row, the positive part of a - b for Leq, of b - a for Geq) and
// of the variables' bounds; 0 for a feasible point, NaN when a row is NaN.
double maxViolationAt(const LightDff& dff, std::span<const double> x);

}  // namespace hock_schittkowski
}  // namespace vorlan
