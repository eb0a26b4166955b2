// Structure tests of a light DFF, by which the nonlinear engines choose
// their models and solvers.
//
// The degree tests walk the graph's order once and give every node a
// polynomial degree in the decisions (constants 0, variables 1, sums the
// highest operand degree, products the sum), failing as soon as a node has
// no rule or its degree passes the test's limit:
//   - isLinearModel: degree at most 1 everywhere, and every constraint an
//     Eq, Leq or Geq that no other node uses (integer variables allowed);
//   - isPiecewiseLinearModel: the same over the piecewise-linear operators
//     too (Abs, Min, Max, Or, Pw, array reads, ...), as a MIP can represent;
//   - isConvexQuadraticObjective: no constraint, one objective, degree 2,
//     and every degree-2 node entering the objective with a non-negative
//     weight (its signed coefficient, found by a reverse sweep at 0).
// isSmoothContinuous has no degrees: it fails at the first integer,
// non-smooth or logical node.
#pragma once

#include <cstdint>
#include <vector>

namespace vorlan {

class LightDff;

// Per node: whether its value depends on no variable.
std::vector<bool> constantNodes(const LightDff& dff);

bool isSmoothContinuous(const LightDff& dff);
bool isLinearModel(const LightDff& dff);
bool isPiecewiseLinearModel(const LightDff& dff);
bool isConvexQuadraticObjective(const LightDff& dff);

// Per node: whether it takes an integral value at every point where it is
// defined, as the graph computes it in doubles: an integer node, a constant
// integral number, and the sums, products, minima, maxima, absolute values
// and conditionals of such nodes with integral weights. A sum or product of
// integral doubles rounds to an integral double (every double past 2^52 is
// one), so this holds however large the values grow.
std::vector<bool> integralNodes(const LightDff& dff);

}  // namespace vorlan
