// Kernel models for the window, cumul and profile tests: the rows of the
// interval tests (IntervalModel.h) plus the structure descriptors of the
// other nodes (compact arrays, cumuls, state and cumulative functions),
// given per node.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "localsearch/kernel/IntervalModel.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "presolve/datasets/CompactArray.h"

namespace vorlan::testing_profile {

using testing_interval::Row;
using testing_interval::Spec;

// The interval models' kernel builder, which takes the other descriptors.
using testing_interval::Structures;
using testing_interval::kernelOf;

struct Model {
  Model(const Spec& spec, Structures extra)
      : kernel(kernelOf(spec, std::move(extra))), dag(std::make_unique<Dag>(*kernel, nullptr, DagSettings{})) {}

  std::unique_ptr<KernelDag> kernel;
  std::unique_ptr<Dag> dag;
};

// The run table of an integer array given by its elements.
inline std::unique_ptr<NodeCompactArrayStructure> compactOf(std::span<const std::int64_t> values) {
  const CompactArray<std::int64_t> a = CompactArray<std::int64_t>::fromValues(values);
  return NodeCompactArrayStructure::fromIntegerRuns(a.runs());
}

// The descriptor of a set or list decision over 0 .. n-1, of any size.
template <class Structure = NodeSetStructure>
std::unique_ptr<NodeStructure> collectionOf(NodeIndex node, std::uint32_t n) {
  auto s = std::make_unique<Structure>();
  s->node = node;
  s->domainSize = n;
  s->minSize = 0;
  s->maxSize = n;
  return s;
}

// The event pairs of a cumul value without its closing pair, sorted.
inline std::vector<std::pair<double, double>> sortedEvents(const std::vector<double>& value) {
  std::vector<std::pair<double, double>> events;
  for (std::size_t j = 0; j + 2 < value.size(); j += 2) events.emplace_back(value[j], value[j + 1]);
  std::sort(events.begin(), events.end());
  return events;
}

}  // namespace vorlan::testing_profile
