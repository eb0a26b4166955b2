// Small kernel models for handler tests, written as one row per node.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_kernel {

struct NodeRow {
  NodeKind kind;
  std::uint8_t valueType;
  double lo;
  double hi;
  std::vector<NodeIndex> children = {};
  double constant = 0;  // the extra word of a constant
  bool failable = false;
  bool constraint = false;
};

// Fills the kernel's columns directly, so a node's index is its row's position. Children lie end
// to end, and childStart has one entry more than there are rows: child counts 0, 2, 1 give 0, 0,
// 2, 3, where node 1 owns children 0 and 1.
inline KernelDag makeKernel(std::initializer_list<NodeRow> rows, std::vector<NodeIndex> formerDecisions = {}) {
  KernelDag k;
  k.nbNodes = static_cast<std::uint32_t>(rows.size());
  k.failable.resize(k.nbNodes);
  k.childStart.push_back(0);
  std::int32_t constraints = 0;
  NodeIndex i = 0;
  for (const NodeRow& row : rows) {
    k.kind.push_back(row.kind);
    k.valueType.push_back(row.valueType);
    k.valueClass.push_back(static_cast<std::uint8_t>(nodeValueTypeOf(row.kind)));
    k.minBound.push_back(row.lo);
    k.maxBound.push_back(row.hi);
    std::uint64_t word;
    // Copies the bits of the double, since a numeric cast would turn 0.5 into 0.
    std::memcpy(&word, &row.constant, sizeof word);
    k.extra.push_back(word);
    // Constraints are numbered densely in row order: flags false, true, true give -1, 0, 1.
    k.constraintIndex.push_back(row.constraint ? constraints++ : -1);
    if (row.failable) k.failable.set(i);
    k.children.insert(k.children.end(), row.children.begin(), row.children.end());
    k.childStart.push_back(static_cast<std::uint32_t>(k.children.size()));
    ++i;
  }
  k.formerDecisions = std::move(formerDecisions);
  // Takes no argument and works on the stored list, so it must follow the assignment above.
  k.indexFormerDecisions();
  return k;
}

}  // namespace vorlan::testing_kernel
