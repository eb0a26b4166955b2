// The size measure of a presolve graph that the iterative bound
// calculators and the inconsistency search scale their credit budgets by,
// so that their running time stays proportional to the model.
#pragma once

#include <cstdint>

namespace vorlan {

class PDag;

// The weight of node i: 1 + operand count + coefficient count, where a
// collection family counts each operand as the universe size of its data
// set (unsigned 64-bit arithmetic, wrapping). Also the cost of one visit of
// the node by a credited propagation.
std::uint64_t nodeWeight(const PDag& dag, std::uint32_t i);

// multiplier times the sum of the node weights.
std::uint64_t weightedSize(const PDag& dag, std::uint64_t multiplier);

}  // namespace vorlan
