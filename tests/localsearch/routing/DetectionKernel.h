// Finalised kernel models for the detection tests, written node by node:
// each call appends one node and returns its index. Lists range over
// 0 .. n - 1 with the size range given; the last node added through
// objective() is the one minimised objective.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_detection {

inline constexpr std::uint8_t kBool = KernelDag::kBooleanType;
inline constexpr std::uint8_t kInt = KernelDag::kIntegerType;
inline constexpr std::uint8_t kFloat = KernelDag::kFloatType;

// Fills the builder's parallel arrays, one entry per node in each, so a node's index is its
// position in all of them. Children are passed by index and therefore have to be added before
// their parent.
class KernelNodes {
public:
  static constexpr double kInf = std::numeric_limits<double>::infinity();

  NodeIndex node(NodeKind k, std::uint8_t type, std::vector<NodeIndex> children = {}, double constant = 0,
                 std::vector<double> coefficients = {}, double lo = -kInf, double hi = kInf) {
    b_.kinds.push_back(k);
    b_.valueTypes.push_back(type);
    b_.lowerBounds.push_back(lo);
    b_.upperBounds.push_back(hi);
    b_.children.emplace_back();
    for (NodeIndex c : children) b_.children.back().push_back(c);
    b_.coefficients.emplace_back();
    for (double c : coefficients) b_.coefficients.back().push_back(c);
    b_.constantValues.push_back(constant);
    b_.keepMarks.push_back(0);
    b_.changedBits.push_back(0);
    b_.structures.emplace_back();
    return static_cast<NodeIndex>(b_.kinds.size() - 1);
  }
  // The structure goes into the last slot, so it has to be set before another node is appended. It
  // carries the list's own index as well as its domain and size range.
  NodeIndex list(std::uint32_t n, std::int64_t minSize = 0) {
    const NodeIndex l = node(kind::kList, kInt);
    auto s = std::make_unique<NodeListStructure>();
    s->node = l;
    s->domainSize = n;
    s->minSize = minSize;
    s->maxSize = n;
    b_.structures.back() = std::move(s);
    return l;
  }
  // Constants 0 and 1 are typed boolean and other values integer; both bounds equal the value.
  NodeIndex constant(double v) { return node(kind::kConstant, v == 0 || v == 1 ? kBool : kInt, {}, v, {}, v, v); }
  NodeIndex intDecision(double lo, double hi) { return node(kind::kInteger, kInt, {}, 0, {}, lo, hi); }
  NodeIndex constArray(const std::vector<double>& values) { return node(kind::kConstArray, kInt, {}, 0, values); }
  // The matrix rows[i][j] = 10 i + j (i, j < size) as an array of arrays.
  NodeIndex matrix(std::uint32_t size) {
    std::vector<NodeIndex> rows;
    for (std::uint32_t i = 0; i < size; ++i) {
      std::vector<double> row;
      // Row 2 of a matrix of size 3 is 20, 21, 22. Entries are distinct up to size 10; from 11 on
      // they repeat, as 10 is both (0, 10) and (1, 0).
      for (std::uint32_t j = 0; j < size; ++j) row.push_back(10.0 * i + j);
      rows.push_back(constArray(row));
    }
    return node(kind::kArrayOfArrays, kInt, rows);
  }
  NodeIndex at(NodeIndex array, NodeIndex index) { return node(kind::kAt, kInt, {array, index}); }
  NodeIndex at(NodeIndex array, NodeIndex i, NodeIndex j) { return node(kind::kAt, kInt, {array, i, j}); }
  NodeIndex shifted(NodeIndex x, double k) { return node(kind::kSum, kInt, {x}, k); }
  NodeIndex sum(std::vector<NodeIndex> children) { return node(kind::kSum, kInt, std::move(children)); }
  NodeIndex product(NodeIndex x, double factor) { return node(kind::kProduct, kInt, {x}, factor); }
  NodeIndex count(NodeIndex list) { return node(kind::kCount, kInt, {list}); }
  NodeIndex argument() { return node(kind::kFunArg, kInt); }
  // list_adj_sum(range(0, count(list)), list, (a, b) => body(a, b)).
  template <class Body>
  NodeIndex adjSum(NodeIndex list, Body body) {
    // The arguments must exist before body runs, because its nodes refer to them. The function
    // node comes after the body's nodes and lists its arguments first and the body last.
    const NodeIndex a = argument();
    const NodeIndex b = argument();
    const NodeIndex f = node(kind::kFunction, kInt, {a, b, body(a, b)});
    const NodeIndex range = node(kind::kRange, kInt, {constant(0), count(list)});
    return node(kind::kListAdjSum, kInt, {range, list, f});
  }
  // fun_sum(range(1, count(list)), i => body(i)).
  template <class Body>
  NodeIndex funSum(NodeIndex list, Body body) {
    // Starting at 1 lets the body read position i - 1: a list of four elements gives i = 1, 2, 3,
    // and position 0 contributes nothing.
    const NodeIndex i = argument();
    const NodeIndex f = node(kind::kFunction, kInt, {i, body(i)});
    const NodeIndex range = node(kind::kRange, kInt, {constant(1), count(list)});
    return node(kind::kFunSum, kInt, {range, f});
  }

  // Call it once, after the last node: the failable set is sized by the final node count, and the
  // builder is moved into the kernel, which leaves nothing to build from again.
  std::unique_ptr<KernelDag> build(NodeIndex objective) {
    b_.objectives = {objective};
    b_.objectiveDirections = {0};
    b_.nbPriorities = 1;
    b_.failable.resize(static_cast<std::uint32_t>(b_.kinds.size()));
    return std::make_unique<KernelDag>(std::move(b_));
  }

private:
  KernelDagBuilder b_;
};

}  // namespace vorlan::testing_detection
