// Small numeric routines shared by the nonlinear solvers.
#pragma once

#include <vector>

namespace vorlan {

// The smallest of the four values, NaN when any of them is NaN. Pairs
// (a, b) and (c, d) are reduced first, then the two results; within a pair
// that compares equal the second member wins (so -0 and +0 give the second).
double nanMin4(double a, double b, double c, double d) noexcept;

// sqrt(sum over i < p.size() of (p_i - q_i)^2), summed in index order in one
// accumulator. Precondition: q.size() >= p.size().
double euclideanDistance(const std::vector<double>& p, const std::vector<double>& q) noexcept;

}  // namespace vorlan
