// Random small linear and quadratic light DFFs over booleans, integers and
// floats, for the oracle of the model extractor.
//
// Every operator whose extraction stays linear or quadratic takes part:
// sums and scaled sums, products of one or two operands (proportional
// pairs included), division by a constant, powers 1 and 2, rounding of
// integers, remainders by a constant, If, And, Or, Xor and Not over
// booleans, reads of constant arrays at a constant index, and every
// function of a constant operand (exp, log, sqrt, trigonometric, abs, min,
// max, powers) and reads of a three-dimensional constant array at constant
// indices. Constraints are comparisons (strict ones between integer
// nodes), partition rows over booleans, and logical operators, If and array
// reads used as constraints.
//
// Values stay dyadic: constants are multiples of 1/4, divisors powers of
// two, float decisions take multiples of 1/4 at the sampled points, so the
// graph's values and the factored model's are computed exactly and a
// comparison is never decided by a tolerance.
//
// The objective and each constraint draw from their own random stream, so
// that `makeInstance` builds the same objective and the same constraint j
// whatever subset of the constraints it is asked to include.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "nonlinear/dff/LightDff.h"

namespace vorlan {
namespace random_linear_quadratic_dff {

struct Instance {
  std::unique_ptr<LightDff> dff;
  // The constraint nodes of the included constraints, by constraint number
  // (kDffNone for a constraint left out).
  std::vector<std::uint64_t> constraintNodes;
  std::uint64_t objectiveNode = 0;
  bool minimize = true;
};

// The number of constraints instance `seed` has.
std::size_t constraintCount(std::uint64_t seed);

// Builds instance `seed` with the constraints whose bit is set in
// `included` (one bit per constraint number).
Instance makeInstance(std::uint64_t seed, const std::vector<bool>& included);

// The same with every nonlinear operator as well: the objective sums a
// few nonlinear nodes (exp, log, sqrt, powers and odd powers, quotients,
// abs, trigonometric functions, min and max, products of three or more
// factors and patterns, comparisons used as values, rounding of floats,
// remainders of unknown sign or by a variable, array reads at variable
// indices, piecewise functions, If of variable branches) and a quadratic
// node; constraints bound a nonlinear node or are those of makeInstance.
// Two more decisions, floats in [0.5, 3] and [-3, -0.5], feed patterns.
Instance makeNonlinearInstance(std::uint64_t seed, const std::vector<bool>& included);

// A random point of the instance's decisions in their bounds, in the
// graph's variable order: booleans and integers at integer values, floats
// at multiples of 1/4.
std::vector<double> randomPoint(const LightDff& dff, std::mt19937_64& rng);

// "seed 12, constraints {0, 2}" and the nodes of the graph, one per line.
std::string describe(std::uint64_t seed, const std::vector<bool>& included, const LightDff& dff);

}  // namespace random_linear_quadratic_dff
}  // namespace vorlan
