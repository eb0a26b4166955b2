// Finalised kernel models for the solution-layer tests, one row per node.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_layers {

struct LayerRow {
  NodeKind kind;
  std::uint8_t valueType;
  double lo;
  double hi;
  std::vector<NodeIndex> children = {};
  bool constraint = false;  // a checked node, in the constraint list
  double constant = 0;
};

// Directions pair with objectives by position, so keep both lists the same length: objectives {4,
// 5} with directions {0, 1} minimize node 4 and maximize node 5.
struct LayerModel {
  std::vector<LayerRow> rows;
  std::vector<NodeIndex> objectives = {};
  std::vector<std::int32_t> directions = {};  // 0 minimize, 1 maximize
  std::vector<NodeIndex> formerDecisions = {};
};

// Each pass of the loop pushes one entry to every per-node column, even an empty coefficient list,
// so that index i means the same node in all of them.
inline KernelDag makeLayerKernel(const LayerModel& model) {
  KernelDagBuilder b;
  for (NodeIndex i = 0; i < model.rows.size(); ++i) {
    const LayerRow& row = model.rows[i];
    b.kinds.push_back(row.kind);
    b.valueTypes.push_back(row.valueType);
    b.lowerBounds.push_back(row.lo);
    b.upperBounds.push_back(row.hi);
    b.children.emplace_back();
    for (NodeIndex c : row.children) b.children.back().push_back(c);
    b.coefficients.emplace_back();
    b.constantValues.push_back(row.constant);
    b.changedBits.push_back(0);
    b.keepMarks.push_back(row.constraint ? 1 : 0);
    // A constraint is recorded twice, as a keep mark on its node and as an index in this list,
    // which is therefore in row order.
    if (row.constraint) b.constraints.push_back(i);
  }
  b.failable.resize(static_cast<std::uint32_t>(model.rows.size()));
  b.objectives = model.objectives;
  b.objectiveDirections = model.directions;
  b.formerDecisions = model.formerDecisions;
  // One priority per objective: two objectives give 2, none gives 0.
  b.nbPriorities = static_cast<std::uint32_t>(model.objectives.size());
  return KernelDag(std::move(b));
}

}  // namespace vorlan::testing_layers
