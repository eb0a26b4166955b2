// Small graphs for the value-range and node-query tests: nodes built from a
// kind, operands, coefficients and a constant part, with bounds set
// directly.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>

#include "presolve/Interval.h"
#include "presolve/graph/PDag.h"

namespace vorlan::ranges_test {

inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr DoubleInterval kAll{-kInf, kInf};
inline constexpr DoubleInterval kEmpty{1, -1};

// A node of `type` over `operands`, with its coefficients and constant
// part; bounds are left at their defaults.
inline PNode addNode(PDag& dag, NodeKind type, SubValueType sub, std::initializer_list<PNode> operands,
                     std::initializer_list<double> coefficients = {}, double value = 0) {
  const PNode n = dag.addNode(type, sub);
  for (PNode x : operands) n.addOperand(x);
  for (double c : coefficients) n.addCoefficient(c);
  dag.setValue(n.index, value);
  return n;
}

// A failable-free leaf of `type` (an integer decision by default) with the
// given bounds.
inline PNode addLeaf(PDag& dag, DoubleInterval bounds, SubValueType sub = subvalue::kInt,
                     NodeKind type = kind::kInteger) {
  const PNode n = dag.addNode(type, sub);
  n.setBounds(bounds);
  n.setFailable(false);
  return n;
}

// Exact comparison of intervals; both empty forms compare equal.
inline bool sameInterval(DoubleInterval a, DoubleInterval b) {
  if (a.isEmpty() || b.isEmpty()) return a.isEmpty() && b.isEmpty();
  return a == b;
}

inline std::string text(DoubleInterval x) {
  if (x.isEmpty()) return "[empty]";
  return "[" + std::to_string(x.lo) + ", " + std::to_string(x.hi) + "]";
}

// Every node of the graph, one line each.
inline std::string graphText(PDag& dag) {
  std::string out;
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) out += dag.node(i).toString() + "\n";
  return out;
}

}  // namespace vorlan::ranges_test
