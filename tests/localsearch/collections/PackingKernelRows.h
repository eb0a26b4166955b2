// Kernel rows of the bin-packing fixtures: set bins under a collection
// family and a hard partition, and the weight lambda v => weights[v].
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "localsearch/KernelRows.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_packing {

struct PartitionedBins {
  std::vector<NodeIndex> bins;
  NodeIndex family = 0;
  NodeIndex partition = 0;
};

// k set decisions over n items (sizes 0 to n), their family and a hard
// partition over it, appended in this order.
inline PartitionedBins appendPartitionedSetBins(KernelDagBuilder& b, std::uint32_t n, std::uint32_t k) {
  using testing_kernel::appendKernelRow;
  using testing_kernel::KernelRow;
  PartitionedBins out;
  for (std::uint32_t i = 0; i < k; ++i) {
    auto s = std::make_unique<NodeSetStructure>();
    s->node = static_cast<NodeIndex>(b.kinds.size());
    s->domainSize = n;
    s->minSize = 0;
    s->maxSize = n;
    out.bins.push_back(
        appendKernelRow(b, KernelRow{kind::kSet, KernelDag::kIntegerType, 0, 0, {}, {}, 0, std::move(s), false}));
  }
  auto f = std::make_unique<NodeCollectionFamilyStructure>();
  f->globalOccurrence = {1, 1};
  f->nbValues = n;
  f->minTotalSize = 0;
  f->node = static_cast<NodeIndex>(b.kinds.size());
  out.family = appendKernelRow(
      b, KernelRow{kind::kCollectionFamily, KernelDag::kIntegerType, 0, 0, out.bins, {}, 0, std::move(f), false});
  out.partition = appendKernelRow(
      b, KernelRow{kind::kPartition, KernelDag::kBooleanType, 1, 1, {out.family}, {}, 0, nullptr, true});
  return out;
}

// The lambda v => weights[v] over a constant array of `type`: the array, the
// argument, the read and the function, appended in this order; returns the
// function.
inline NodeIndex appendWeightLambda(KernelDagBuilder& b, const std::vector<double>& weights, std::uint8_t type) {
  using testing_kernel::appendKernelRow;
  using testing_kernel::KernelRow;
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const NodeIndex array =
      appendKernelRow(b, KernelRow{kind::kConstArray, type, -kInf, kInf, {}, weights, 0, nullptr, false});
  const NodeIndex arg =
      appendKernelRow(b, KernelRow{kind::kFunArg, KernelDag::kIntegerType, -kInf, kInf, {}, {}, 0, nullptr, false});
  const NodeIndex at = appendKernelRow(b, KernelRow{kind::kAt, type, -kInf, kInf, {array, arg}, {}, 0, nullptr, false});
  return appendKernelRow(b, KernelRow{kind::kFunction, type, -kInf, kInf, {arg, at}, {}, 0, nullptr, false});
}

}  // namespace vorlan::testing_packing
