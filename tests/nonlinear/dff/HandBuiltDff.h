// Light DFFs written node by node in tests: the derived columns (ranks,
// order, parents, variables, constraint classes, counts) are filled here by
// their plain definitions, so that a test states only the graph.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "nonlinear/dff/LightDff.h"

namespace vorlan {
namespace hand_built_dff {

// One node as a test writes it. The bounds default to 0, not to infinity, so an open node has to
// state both; a constant's value goes into coefs as well as the bounds, as nothing is copied
// between them.
struct HandNode {
  DffNodeType type;
  double lower = 0.0;
  double upper = 0.0;
  std::vector<std::uint64_t> operands = {};
  std::vector<double> coefs = {};
  bool integer = false;
  // For a lifted node the group must be at most the number of objectives, because fillObjectives
  // counts into that entry.
  std::uint64_t group = 0;
  bool failable = false;
  bool lifted = false;
};

struct HandObjective {
  std::uint64_t node;
  bool minimize = true;
};

// The columns are appended to, so dff must be new; each start is taken before its values are
// inserted.
inline void fillNodeColumns(LightDff& dff, const std::vector<HandNode>& nodes) {
  dff.nbNodes = nodes.size();
  for (const HandNode& node : nodes) {
    dff.types.push_back(dffCode(node.type));
    dff.lower.push_back(node.lower);
    dff.upper.push_back(node.upper);
    dff.operandStart.push_back(dff.operands.size());
    dff.operandCount.push_back(node.operands.size());
    dff.operands.insert(dff.operands.end(), node.operands.begin(), node.operands.end());
    dff.coefStart.push_back(dff.coefs.size());
    dff.coefCount.push_back(node.coefs.size());
    dff.coefs.insert(dff.coefs.end(), node.coefs.begin(), node.coefs.end());
    dff.isInteger.push_back(node.integer);
    dff.objectiveGroup.push_back(node.group);
    dff.isFailable.push_back(node.failable);
    dff.isLifted.push_back(node.lifted);
  }
}

// Operands come before their parents in `nodes`.
inline void fillRanksAndParents(LightDff& dff) {
  const std::uint64_t n = dff.nbNodes;
  dff.rankOfNode.assign(n, 0);
  for (std::uint64_t node = 0; node < n; ++node) {
    for (std::uint64_t k = 0; k < dff.nbOperands(node); ++k) {
      dff.rankOfNode[node] = std::max(dff.rankOfNode[node], dff.rankOfNode[dff.operand(node, k)] + 1);
    }
  }
  dff.nbRanks = n == 0 ? 0 : *std::max_element(dff.rankOfNode.begin(), dff.rankOfNode.end()) + 1;
  // Collecting the nodes rank by rank yields the order directly, with ascending indices inside a
  // rank; ranks {0, 1, 0} give {0, 2, 1}.
  for (std::uint64_t rank = 0; rank < dff.nbRanks; ++rank) {
    dff.rankStart.push_back(dff.order.size());
    for (std::uint64_t node = 0; node < n; ++node) {
      if (dff.rankOfNode[node] == rank) dff.order.push_back(node);
    }
    dff.rankSize.push_back(dff.order.size() - dff.rankStart.back());
  }
  for (std::uint64_t node = 0; node < n; ++node) {
    dff.parentStart.push_back(dff.parents.size());
    // Scans the whole graph for each node, a quadratic cost that small test graphs bear; a parent
    // that reads the node twice is listed twice.
    for (std::uint64_t p = 0; p < n; ++p) {
      for (std::uint64_t k = 0; k < dff.nbOperands(p); ++k) {
        if (dff.operand(p, k) == node) dff.parents.push_back(p);
      }
    }
    dff.parentCount.push_back(dff.parents.size() - dff.parentStart.back());
  }
}

inline void fillVariables(LightDff& dff) {
  dff.variableOfNode.assign(dff.nbNodes, kDffNone);
  for (std::uint64_t node = 0; node < dff.nbNodes; ++node) {
    const bool isFloat = dff.nodeType(node) == dffCode(DffNodeType::Float);
    const bool isInt = dff.nodeType(node) == dffCode(DffNodeType::Int);
    if (!isFloat && !isInt) continue;
    // The size before push_back is the position the node is about to take.
    dff.variableOfNode[node] = dff.variables.size();
    dff.variables.push_back(node);
    dff.nbFloats += isFloat ? 1 : 0;
    dff.nbIntegers += isInt ? 1 : 0;
    // && binds tighter than ?:, so the whole conjunction decides: an Int of [0, 1] adds 1, a Float
    // of the same bounds 0.
    dff.nbBools += isInt && dff.lower[node] == 0.0 && dff.upper[node] == 1.0 ? 1 : 0;
  }
  dff.nbVariables = dff.nbFloats + dff.nbIntegers;
}

inline void fillConstraints(LightDff& dff, const std::vector<std::uint64_t>& constraints) {
  dff.isConstraint.assign(dff.nbNodes, false);
  for (const std::uint64_t node : constraints) {
    dff.constraints.push_back(node);
    dff.isConstraint[node] = true;
    const int type = dff.nodeType(node);
    // A constraint of another type enters neither list and is counted in nbConstraints only.
    if (type == dffCode(DffNodeType::Eq)) dff.equalities.push_back(node);
    if (type == dffCode(DffNodeType::Leq) || type == dffCode(DffNodeType::Lt) || type == dffCode(DffNodeType::Geq) ||
        type == dffCode(DffNodeType::Gt)) {
      dff.inequalities.push_back(node);
    }
  }
  dff.nbConstraints = dff.constraints.size();
  dff.nbEqualities = dff.equalities.size();
  dff.nbInequalities = dff.inequalities.size();
}

inline void fillObjectives(LightDff& dff, const std::vector<HandObjective>& objectives) {
  dff.nbObjectives = objectives.size();
  dff.objectiveOfNode.assign(dff.nbNodes, kDffNone);
  for (std::uint64_t i = 0; i < objectives.size(); ++i) {
    dff.objectives.push_back(objectives[i].node);
    dff.minimizeObjective.push_back(objectives[i].minimize);
    // min keeps the first position of a node that several objectives use. This relies on kDffNone
    // being larger than any position.
    dff.objectiveOfNode[objectives[i].node] = std::min(dff.objectiveOfNode[objectives[i].node], i);
  }
  // Groups run from 0 to nbObjectives, one more than there are objectives.
  dff.liftedNodesByObjective.assign(dff.nbObjectives + 1, 0);
  for (std::uint64_t node = 0; node < dff.nbNodes; ++node) {
    if (dff.isLifted[node]) ++dff.liftedNodesByObjective[dff.objectiveGroup[node]];
  }
}

// fillNodeColumns must run first: the other steps read the node count, types, bounds, operands or
// groups it writes. A node may occur in several objectives, and both trailing lists may be empty.
inline LightDff handBuiltDff(const std::vector<HandNode>& nodes, const std::vector<std::uint64_t>& constraints = {},
                             const std::vector<HandObjective>& objectives = {}) {
  LightDff dff;
  fillNodeColumns(dff, nodes);
  fillRanksAndParents(dff);
  fillVariables(dff);
  fillConstraints(dff, constraints);
  fillObjectives(dff, objectives);
  return dff;
}

}  // namespace hand_built_dff
}  // namespace vorlan
