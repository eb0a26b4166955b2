// What the mixed-integer search knows about the objective it is solving when
// it builds a factored model: the graph, which objective of a lexicographic
// list it is, what the objectives before it reached, and the counters of
// nodes the graph or the extraction left without their exact definition.
#pragma once

#include <cstdint>
#include <vector>

namespace vorlan {

class LightDff;

struct DffObjectiveContext {
  // The graph; not owned.
  const LightDff* dff = nullptr;
  // Position of the objective being solved and its node in the graph.
  std::uint32_t objectiveIndex = 0;
  std::uint64_t objectiveNode = 0;
  // Objectives 0 .. nbKnownObjectives - 1 have been optimised; their optimal
  // values, one per objective.
  std::uint32_t nbKnownObjectives = 0;
  std::vector<double> optimalValues;
  // A bound per objective, indexed by objective.
  std::vector<double> objectiveBounds;
  // Ask for rows that keep the earlier objectives near their optimum.
  bool boundEarlierObjectives = false;
  // Lifted nodes of the current objective.
  std::uint64_t nbLiftedNodes = 0;
  // Nodes the extraction replaced by a free variable; raised by it.
  std::uint64_t nbRelaxedNodes = 0;
};

}  // namespace vorlan
