// A kernel model written node by node for the chain detection tests;
// children come before their parents. The tests derive their own models,
// with the bounds and the nodes they need.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "localsearch/KernelRows.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_kernel_model {

class KernelModelWriter {
public:
  static constexpr std::uint8_t kBool = KernelDag::kBooleanType;
  static constexpr std::uint8_t kInt = KernelDag::kIntegerType;

  NodeIndex add(NodeKind k, std::uint8_t type, std::vector<NodeIndex> children = {},
                std::vector<double> coefficients = {}, double constant = 0, double lo = -100, double hi = 100,
                std::unique_ptr<NodeStructure> structure = nullptr) {
    return testing_kernel::appendKernelRow(
        b_, {k, type, lo, hi, std::move(children), std::move(coefficients), constant, std::move(structure), false});
  }

  // A list variable over 0 .. n - 1, of any length up to n.
  NodeIndex list(std::uint32_t n, double lo, double hi) {
    auto s = std::make_unique<NodeListStructure>();
    s->node = static_cast<NodeIndex>(b_.kinds.size());
    s->domainSize = n;
    s->minSize = 0;
    s->maxSize = n;
    return add(kind::kList, kInt, {}, {}, 0, lo, hi, std::move(s));
  }
  NodeIndex constArray(std::vector<double> values, std::uint8_t type = kInt) {
    return add(kind::kConstArray, type, {}, std::move(values));
  }
  NodeIndex array(std::vector<NodeIndex> ops, std::uint8_t type = kInt) {
    return add(kind::kArray, type, std::move(ops));
  }
  NodeIndex at(std::vector<NodeIndex> ops, std::uint8_t type = kInt) {
    return add(kind::kAt, type, std::move(ops));
  }
  NodeIndex sum(std::vector<NodeIndex> ops, double constant = 0, std::uint8_t type = kInt) {
    return add(kind::kSum, type, std::move(ops), {}, constant);
  }
  NodeIndex scalarSum(std::vector<NodeIndex> ops, std::vector<double> coefficients, double constant = 0,
                      std::uint8_t type = kInt) {
    return add(kind::kScalarSum, type, std::move(ops), std::move(coefficients), constant);
  }
  NodeIndex funArg(std::uint8_t type = kInt) { return add(kind::kFunArg, type); }

protected:
  // The kernel model of the nodes written so far, in one priority.
  std::unique_ptr<KernelDag> finish() {
    b_.nbPriorities = 1;
    b_.failable.resize(static_cast<std::uint32_t>(b_.kinds.size()));
    return std::make_unique<KernelDag>(std::move(b_));
  }

  KernelDagBuilder b_;
};

}  // namespace vorlan::testing_kernel_model
