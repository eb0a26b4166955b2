// Kernel models with list decisions for the list-solution tests, and
// readers of a context's committed lists.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/kernel/Dag.h"
#include "localsearch/kernel/KernelDag.h"
#include "localsearch/kernel/ListDecisionReads.h"
#include "localsearch/kernel/NodeStructures.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_list_layers {

// The needed and forbidden values are plain element values, and both lists are empty unless a test
// gives them.
struct ListShape {
  std::uint32_t domainSize;
  std::vector<std::int64_t> needed = {};
  std::vector<std::int64_t> forbidden = {};
};

// Node 0 an integer decision in [0, 3], node 1 its sum (the objective,
// minimized), then one list decision per shape: nodes 2, 3, ... at
// collection positions 0, 1, ...
inline KernelDag makeListKernel(const std::vector<ListShape>& lists) {
  // The columns of nodes 0 and 1 are written whole first, and the loop then appends one entry per
  // shape to each. A column added here needs both parts, or its later entries would shift to the
  // wrong node.
  KernelDagBuilder b;
  const auto n = static_cast<NodeIndex>(2 + lists.size());
  b.kinds = {kind::kInteger, kind::kSum};
  b.valueTypes = {KernelDag::kIntegerType, KernelDag::kIntegerType};
  b.lowerBounds = {0, 0};
  b.upperBounds = {3, 3};
  b.children.resize(2);
  b.children[1].push_back(0);
  // Sized for all nodes up front because the loop assigns by node index. Entries 0 and 1 stay
  // null, as neither node is a list.
  b.structures.resize(n);
  for (std::size_t i = 0; i < lists.size(); ++i) {
    const auto node = static_cast<NodeIndex>(2 + i);
    b.kinds.push_back(kind::kList);
    b.valueTypes.push_back(KernelDag::kIntegerType);
    b.lowerBounds.push_back(0);
    b.upperBounds.push_back(0);
    b.children.emplace_back();
    auto structure = std::make_unique<NodeListStructure>();
    structure->node = node;
    structure->domainSize = lists[i].domainSize;
    structure->neededValues = lists[i].needed;
    structure->forbiddenValues = lists[i].forbidden;
    b.structures[node] = std::move(structure);
  }
  b.failable.resize(n);
  b.objectives = {1};
  b.objectiveDirections = {0};
  b.nbPriorities = 1;
  return KernelDag(std::move(b));
}

// Copies the elements in position order; an empty list gives an empty vector.
inline std::vector<double> committedList(const Dag& dag, NodeIndex list) {
  std::vector<double> out;
  for (std::uint32_t i = 0; i < committedListLength(dag, list); ++i) out.push_back(committedListElement(dag, list, i));
  return out;
}

// Element by element, NaN equal to NaN.
inline bool sameList(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The first test rejects a position where just one side is NaN, the second compares values
    // only when neither is. So {1, NaN} equals {1, NaN} but differs from {1, 2}; a plain != would
    // call two NaNs different.
    if (std::isnan(a[i]) != std::isnan(b[i]) || (!std::isnan(a[i]) && a[i] != b[i])) return false;
  }
  return true;
}

// For failure messages: {1, 2.5} gives "[1, 2.5]" and an empty list "[]". The stream keeps its
// default six digits, so two lists that differ only beyond that print alike.
inline std::string listText(const std::vector<double>& values) {
  std::ostringstream os;
  os << "[";
  for (std::size_t i = 0; i < values.size(); ++i) os << (i > 0 ? ", " : "") << values[i];
  os << "]";
  return os.str();
}

}  // namespace vorlan::testing_list_layers
