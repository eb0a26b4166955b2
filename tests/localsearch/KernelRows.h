// One node of a hand-written kernel model appended to a builder's columns,
// for the fixtures that write their models node by node.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeStructure.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_kernel {

struct KernelRow {
  NodeKind kind;
  std::uint8_t valueType;
  double lo;
  double hi;
  std::vector<NodeIndex> children;
  std::vector<double> coefficients;
  double constant = 0;
  std::unique_ptr<NodeStructure> structure;
  // A constraint is kept and listed among the builder's constraints.
  bool constraint = false;
};

// Appends the row (no presolve restriction marks) and returns its index.
inline NodeIndex appendKernelRow(KernelDagBuilder& b, KernelRow row) {
  const auto node = static_cast<NodeIndex>(b.kinds.size());
  b.kinds.push_back(row.kind);
  b.valueTypes.push_back(row.valueType);
  b.lowerBounds.push_back(row.lo);
  b.upperBounds.push_back(row.hi);
  b.children.emplace_back();
  for (NodeIndex c : row.children) b.children.back().push_back(c);
  b.coefficients.emplace_back();
  for (double c : row.coefficients) b.coefficients.back().push_back(c);
  b.constantValues.push_back(row.constant);
  b.changedBits.push_back(0);
  b.keepMarks.push_back(row.constraint ? 1 : 0);
  b.structures.push_back(std::move(row.structure));
  if (row.constraint) b.constraints.push_back(node);
  return node;
}

}  // namespace vorlan::testing_kernel
