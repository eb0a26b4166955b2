// Whole-model queries of a factored model that the linear views over its
// relaxation read: linearity, integrality and the term count of its rows.
#pragma once

#include <cstdint>

namespace vorlan {

class FactoredModel;

// No relation of any kind, no quadratic row and no quadratic objective term.
bool isLinearFactoredModel(const FactoredModel& model) noexcept;
// Some variable carries the integer flag of the domain.
bool hasIntegerVariables(const FactoredModel& model) noexcept;
// The number of variables of every row and relation, summed over all kinds.
std::uint64_t countConstraintTerms(const FactoredModel& model) noexcept;

}  // namespace vorlan
