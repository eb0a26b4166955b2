// The kernel models of the rules benches, written node by node.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "model/NodeKinds.h"

namespace vorlan::rules_bench_kernel {

class KernelModelBuilder {
public:
  static constexpr double kInf = std::numeric_limits<double>::infinity();

  // A node of the given kind and value type over `children`, with its
  // bounds, coefficients, constant value and structure; returns its index.
  NodeIndex add(NodeKind kind, std::uint8_t type, std::vector<NodeIndex> children, double lo = -kInf,
                double hi = kInf, std::vector<double> coefficients = {}, double constant = 0,
                std::unique_ptr<NodeStructure> structure = nullptr) {
    const auto index = static_cast<NodeIndex>(b_.kinds.size());
    b_.kinds.push_back(kind);
    b_.valueTypes.push_back(type);
    b_.lowerBounds.push_back(lo);
    b_.upperBounds.push_back(hi);
    b_.children.emplace_back();
    for (const NodeIndex c : children) b_.children.back().push_back(c);
    b_.coefficients.emplace_back();
    for (const double c : coefficients) b_.coefficients.back().push_back(c);
    b_.constantValues.push_back(constant);
    b_.keepMarks.push_back(0);
    b_.structures.push_back(std::move(structure));
    return index;
  }
  // An integer constant.
  NodeIndex constant(double x) { return add(kind::kConstant, KernelDag::kIntegerType, {}, x, x, {}, x); }
  void addConstraint(NodeIndex node) {
    b_.constraints.push_back(node);
    b_.keepMarks[node] = 1;
  }
  // The kernel with one objective of direction 0 and one priority.
  std::unique_ptr<KernelDag> build(NodeIndex objective) {
    b_.objectives.push_back(objective);
    b_.objectiveDirections.push_back(0);
    b_.failable.resize(static_cast<std::uint32_t>(b_.kinds.size()));
    b_.nbPriorities = 1;
    return std::make_unique<KernelDag>(std::move(b_));
  }

private:
  KernelDagBuilder b_;
};

}  // namespace vorlan::rules_bench_kernel
