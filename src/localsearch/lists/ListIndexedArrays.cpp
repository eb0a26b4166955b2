/*
 * Looks for an integer array read at an element of a list and judges from bounds whether its
 * values differ. The search climbs the graph from the list: first to the parents that read one of
 * its elements, then to their parents that use that element as an index. A one-dimensional array
 * is accepted as it is, while an array of arrays must first pass a check that yields its path of
 * constant indices. Both cases end in the same comparison of bounds, and the first array accepted
 * settles the answer, even when that answer is false.
 */
#include "localsearch/lists/ListIndexedArrays.h"

#include <algorithm>

#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

bool isIntegerAt(const KernelDag& kernel, NodeIndex node) {
  return kernel.kind[node] == kind::kAt && kernel.valueType[node] == KernelDag::kIntegerType;
}

bool isBooleanOrInteger(const KernelDag& kernel, NodeIndex node) {
  return kernel.valueType[node] == KernelDag::kBooleanType || kernel.valueType[node] == KernelDag::kIntegerType;
}

// The node the path leads to from `start`, or false when a step leaves the
// children.
bool follow(const KernelDag& kernel, NodeIndex start, const std::vector<std::int64_t>& path, NodeIndex& out) {
  NodeIndex node = start;
  for (const std::int64_t index : path) {
    if (index < 0 || index >= static_cast<std::int64_t>(kernel.nbChildren(node))) return false;
    node = kernel.child(node, static_cast<std::uint32_t>(index));
  }
  out = node;
  return true;
}

}  // namespace

bool matchArrayOfArraysAccess(const KernelDag& kernel, NodeIndex element, NodeIndex access, NodeIndex array,
                              std::vector<std::int64_t>& path) {
  path.clear();
  if (kernel.nbChildren(access) < 2 || kernel.child(access, 1) != element) return false;
  // Child 1 is the element, so the constant indices start at child 2. An access with just two
  // children leaves the path empty and still matches.
  for (std::uint32_t i = 2; i < kernel.nbChildren(access); ++i) {
    const NodeIndex index = kernel.child(access, i);
    if (kernel.kind[index] != kind::kConstant || !isBooleanOrInteger(kernel, index)) {
      path.clear();
      return false;
    }
    path.push_back(toInt64Saturated(kernel.extraAsDouble(index)));
  }
  for (const NodeIndex sub : kernel.childrenOf(array)) {
    NodeIndex node = sub;
    for (const std::int64_t index : path) {
      const NodeKind k = kernel.kind[node];
      const bool constant = (k == kind::kConstArray || k == kind::kCompactArray) && isBooleanOrInteger(kernel, node);
      if (constant || index < 0 || index >= static_cast<std::int64_t>(kernel.nbChildren(node))) {
        path.clear();
        return false;
      }
      node = kernel.child(node, static_cast<std::uint32_t>(index));
    }
  }
  return true;
}

// An empty path addresses the children of the array themselves. A child in which the path cannot
// be followed is left out of the comparison.
bool addressedValuesVary(const KernelDag& kernel, NodeIndex array, const std::vector<std::int64_t>& path) {
  std::vector<NodeIndex> addressed;
  for (const NodeIndex sub : kernel.childrenOf(array)) {
    NodeIndex node = sub;
    if (follow(kernel, sub, path, node)) addressed.push_back(node);
  }
  const auto vary = [&](const std::vector<double>& bounds) {
    std::vector<std::int64_t> values;
    for (const double b : bounds) values.push_back(toInt64Saturated(b));
    std::sort(values.begin(), values.end());
    return !values.empty() && values.front() != values.back();
  };
  std::vector<double> upper;
  std::vector<double> lower;
  for (const NodeIndex node : addressed) {
    upper.push_back(kernel.maxBound[node]);
    lower.push_back(kernel.minBound[node]);
  }
  // Bounds stand in for values: upper bounds 3, 3 and 7 vary, while two nodes both bounded by 0
  // and 5 do not, even if they later take different values.
  return vary(upper) || vary(lower);
}

bool findListIndexedArray(const KernelDag& kernel, NodeIndex list, NodeIndex& array, std::vector<std::int64_t>& path) {
  path.clear();
  for (const NodeIndex element : kernel.parentsOf(list)) {
    if (!isIntegerAt(kernel, element) || kernel.nbChildren(element) < 2 || kernel.child(element, 0) != list) continue;
    for (const NodeIndex access : kernel.parentsOf(element)) {
      if (!isIntegerAt(kernel, access) || kernel.nbChildren(access) < 2) continue;
      const NodeIndex read = kernel.child(access, 0);
      // Written before the kind is tested, so after a false result it may name a node that did not
      // qualify.
      array = read;
      if (kernel.kind[read] == kind::kArray && kernel.valueType[read] == KernelDag::kIntegerType) {
        return addressedValuesVary(kernel, read, path);
      }
      if (kernel.kind[read] == kind::kArrayOfArrays && kernel.valueType[read] == KernelDag::kIntegerType &&
          matchArrayOfArraysAccess(kernel, element, access, read, path)) {
        return addressedValuesVary(kernel, read, path);
      }
    }
  }
  return false;
}

}  // namespace vorlan
