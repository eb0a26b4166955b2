// Finalised kernel models for tests of the evaluation context, written as
// one row per node. Constraint rows are checked nodes (keep mark set) and
// enter the constraint list.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_engine {

inline constexpr double kInf = std::numeric_limits<double>::infinity();

struct ModelRow {
  NodeKind kind;
  std::uint8_t valueType;
  double lo;
  double hi;
  std::vector<NodeIndex> children = {};
  std::vector<double> coefficients = {};
  double constant = 0;  // a constant's value, or an n-ary node's constant term
  bool constraint = false;
};

struct ModelObjective {
  NodeIndex node;
  std::int32_t direction;  // 0 minimize, 1 maximize
};

// Appends row i's kind, value type, bounds, children, coefficients and
// constraint mark to the builder's columns (any row type with those fields).
template <class Row>
void appendRowColumns(KernelDagBuilder& b, NodeIndex i, const Row& row) {
    b.kinds.push_back(row.kind);
    b.valueTypes.push_back(row.valueType);
    b.lowerBounds.push_back(row.lo);
    b.upperBounds.push_back(row.hi);
    b.children.emplace_back();
    for (NodeIndex c : row.children) b.children.back().push_back(c);
    b.coefficients.emplace_back();
    for (double c : row.coefficients) b.coefficients.back().push_back(c);
  b.keepMarks.push_back(row.constraint ? 1 : 0);
  if (row.constraint) b.constraints.push_back(i);
}

// `failable` lists the nodes that may be undefined without being violated.
inline KernelDag buildKernel(const std::vector<ModelRow>& rows, const std::vector<ModelObjective>& objectives,
                             std::uint32_t nbPriorities, const std::vector<NodeIndex>& failable = {}) {
  KernelDagBuilder b;
  for (NodeIndex i = 0; i < rows.size(); ++i) {
    const ModelRow& row = rows[i];
    appendRowColumns(b, i, row);
    b.constantValues.push_back(row.constant);
  }
  for (const ModelObjective& o : objectives) {
    b.objectives.push_back(o.node);
    b.objectiveDirections.push_back(o.direction);
  }
  b.failable.resize(static_cast<std::uint32_t>(rows.size()));
  for (NodeIndex i : failable) b.failable.set(i);
  b.nbPriorities = nbPriorities;
  return KernelDag(std::move(b));
}

}  // namespace vorlan::testing_engine
