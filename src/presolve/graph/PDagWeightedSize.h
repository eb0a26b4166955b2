// The size measure of a presolve graph that the iterative bound
// calculators and the inconsistency search scale their credit budgets by,
// so that their running time stays proportional to the model.
#pragma once

#include <cstdint>

namespace vorlan {

class PDag;

// multiplier times the sum over the nodes of 1 + operand count +
// coefficient count, where a collection family counts each operand as the
// universe size of its data set (unsigned 64-bit arithmetic, wrapping).
std::uint64_t weightedSize(const PDag& dag, std::uint64_t multiplier);

}  // namespace vorlan
