// Hock-Schittkowski problems with finite bounds, for the benches that hand
// them to solvers which want every variable bounded.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "nonlinear/dff/LightDff.h"
#include "nonlinear/oracles/HockSchittkowski.h"

namespace vorlan::hs_bounded_problems {

// The bound that stands for an infinite one of the collection.
inline constexpr double kFreeBound = 1e6;

// Infinite bounds of the problem's variables become +-kFreeBound, and the
// start point is kept inside them.
inline void boundVariables(hock_schittkowski::HsProblem& problem) {
  LightDff& dff = *problem.dff;
  for (std::size_t j = 0; j < dff.variables.size(); ++j) {
    const std::uint64_t node = dff.variables[j];
    dff.lower[node] = std::max(dff.lower[node], -kFreeBound);
    dff.upper[node] = std::min(dff.upper[node], kFreeBound);
    problem.start[j] = std::clamp(problem.start[j], dff.lower[node], dff.upper[node]);
  }
}

}  // namespace vorlan::hs_bounded_problems
