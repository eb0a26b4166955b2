// Finalised kernel models for the move-structure tests, written as one row
// per node and built through KernelDagBuilder (so parents, ranks, levels
// and categories exist).
#pragma once

#include <cstdint>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_moves {

struct Row {
  NodeKind kind;
  std::uint8_t valueType;
  double lo;
  double hi;
  std::vector<NodeIndex> children = {};
  std::vector<double> coefficients = {};
  double constant = 0;
  bool checked = false;  // flagged as a constraint (keep mark)
};

struct KernelSpec {
  std::vector<Row> rows;
  std::vector<NodeIndex> constraints = {};
  std::vector<NodeIndex> objectives = {};
  std::vector<std::int32_t> directions = {};  // 1 maximize
  std::uint32_t nbPriorities = 0;
};

inline KernelDag buildKernel(const KernelSpec& spec) {
  KernelDagBuilder b;
  for (const Row& row : spec.rows) {
    b.kinds.push_back(row.kind);
    b.valueTypes.push_back(row.valueType);
    b.lowerBounds.push_back(row.lo);
    b.upperBounds.push_back(row.hi);
    b.children.emplace_back();
    for (NodeIndex c : row.children) b.children.back().push_back(c);
    b.coefficients.emplace_back();
    for (double x : row.coefficients) b.coefficients.back().push_back(x);
    b.constantValues.push_back(row.constant);
    b.changedBits.push_back(0);
    b.keepMarks.push_back(row.checked ? 1 : 0);
  }
  b.failable.resize(static_cast<std::uint32_t>(spec.rows.size()));
  b.constraints = spec.constraints;
  b.objectives = spec.objectives;
  b.objectiveDirections = spec.directions;
  b.nbPriorities = spec.nbPriorities;
  return KernelDag(std::move(b));
}

}  // namespace vorlan::testing_moves
