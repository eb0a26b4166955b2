// The objective currently optimised in lexicographic order, as the
// evaluator's statistics and the mixed-integer search see it.
//
// Objectives 0 .. nbEarlierObjectives - 1 have already been optimised and
// their best values are kept in `referenceValues`; a point must not make
// them worse (beyond the gap limit). The mixed-integer search raises
// `nbEarlierObjectives` and fills the references as it fixes objectives.
#pragma once

#include <cstdint>
#include <vector>

namespace vorlan {

class LightDff;

struct ObjectiveLevel {
  // The level of objective k of `graph` (k < nbObjectives): no earlier
  // objective, every reference the worst value of its direction, and the
  // lifted nodes of groups 0 .. k + 1 (those that the objective and its
  // predecessors see).
  ObjectiveLevel(const LightDff& graph, std::uint32_t k);

  const LightDff* dff;
  std::uint32_t objectiveIndex;
  std::uint64_t objectiveNode;
  std::uint32_t nbEarlierObjectives = 0;
  // One per objective: -inf for a minimised one, +inf for a maximised one.
  std::vector<double> referenceValues;
  std::uint64_t liftedCount = 0;
};

}  // namespace vorlan
