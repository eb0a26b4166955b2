// Two graph operations shared by the structure detectors.
//
// findObjectiveContribution tells which objective a node feeds and by
// which factor its value is scaled on the way up, so that a detector can
// choose among candidate cost expressions the one that is (part of) an
// objective and read its sign. resetAsScalarSum turns a node in place into
// a scalar_sum, so that a detector can rebuild it as a weighted sum while
// every parent keeps pointing at it.
#pragma once

#include <cstdint>

#include "presolve/PNode.h"

namespace vorlan {

class PDag;

struct ObjectiveContribution {
  std::uint32_t objectiveIndex = 0;  // position in the graph's objective list
  std::uint32_t depth = 0;           // parent steps from the start node
  double multiplier = 0.0;           // factor applied to the start node's value
  bool found = false;
};

// Breadth-first search over every upward path from `start`: the nearest
// objective wins, then the lowest objective index, then the first found.
// The multiplier takes the coefficient of a scalar_sum (at the first slot
// holding the node) and the constant factor of a product; every other kind
// passes it through. `found` is false when no objective is reachable.
void findObjectiveContribution(ObjectiveContribution& result, PDag& dag, PNode start);

// Resets the node in place to a scalar_sum of sub value type `subValueType`,
// keeping its operands, coefficients and constant part as they are stored
// (callers then rebuild them). Runs under downward rounding; the domain
// facts the node held beyond its operands survive; traced on "pp" above
// level 6 ("Resetting ", then "       to ").
void resetAsScalarSum(PNode node, SubValueType subValueType);

}  // namespace vorlan
