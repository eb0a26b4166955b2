// Builds the structure descriptors of the kernel model from the presolved
// graph: one descriptor, or null, per node, from the node's kind, bounds,
// operands, parents, data set and domain. The graph is only read (its
// parent lists may be rebuilt when stale) and must still hold its data sets
// and domains, so the descriptors are built before the kernel model takes
// the graph's columns.
//
// Descriptors are built for interval-valued nodes, const_array, stock,
// list, set, external, array external, collection_family, compact_array,
// fun_cumulative and fun_state; every other kind gets null. The builder never reports an error: what it cannot describe (a
// missing data set or domain, a constant array too wide for its bitset)
// gets the plain form.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "localsearch/kernel/NodeStructure.h"

namespace vorlan {

class BParameters;
class PDag;

// The limits of the descriptors, read from the parameters of their names.
struct NodeStructureLimits {
  std::int64_t maxConstArrayStructureSize = 1000000;  // "maxConstArrayStructureSize"
  std::int64_t maxFunDistinctSize = 10000;            // "maxFunDistinctSize"
};

NodeStructureLimits readNodeStructureLimits(const BParameters& parameters);

class NodeStructureBuilder {
public:
  NodeStructureBuilder(PDag& graph, const NodeStructureLimits& limits) noexcept : graph_(&graph), limits_(limits) {}

  // The descriptor of graph node `node`, or null.
  std::unique_ptr<NodeStructure> buildStructure(std::uint32_t node);
  // The descriptors of every node, in node order.
  std::vector<std::unique_ptr<NodeStructure>> buildAll();

private:
  std::unique_ptr<NodeStructure> buildInterval(std::uint32_t node) const;
  std::unique_ptr<NodeStructure> buildConstArray(std::uint32_t node);
  std::unique_ptr<NodeStructure> buildStock(std::uint32_t node) const;
  std::unique_ptr<NodeStructure> buildCollection(std::uint32_t node, bool isList) const;
  std::unique_ptr<NodeStructure> buildCollectionFamily(std::uint32_t node) const;
  std::unique_ptr<NodeStructure> buildCompactArray(std::uint32_t node) const;
  std::unique_ptr<NodeStructure> buildNativeFunction(std::uint32_t node, bool isArray) const;
  std::unique_ptr<NodeStructure> buildFunCumulative(std::uint32_t node) const;
  std::unique_ptr<NodeStructure> buildFunState(std::uint32_t node) const;

  PDag* graph_;
  NodeStructureLimits limits_;
};

}  // namespace vorlan
