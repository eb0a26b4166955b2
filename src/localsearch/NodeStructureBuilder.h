// Builds the structure descriptors of the kernel model from the presolved
// graph: one descriptor, or null, per node, from the node's kind, bounds,
// operands, parents, data set and domain. The graph is only read (its
// parent lists may be rebuilt when stale) and must still hold its data sets
// and domains, so the descriptors are built before the kernel model takes
// the graph's columns.
//
// Descriptors are built for interval-valued nodes, const_array, stock,
// list, set, function (when a fun_distinct applies it and it is closed),
// external, array external, collection_family, compact_array,
// fun_cumulative, fun_state, the int, interval and step cumuls,
// intersection and union; every other kind gets null. The builder never
// reports an error: what it cannot describe (a missing data set or domain,
// a constant array too wide for its bitset, a function that is not closed
// or too wide) gets the plain form or none.
//
// The function and bound descriptors recompute bounds from the operands
// alone, since what the presolve derived from the constraints need not hold
// in the states a local search walks through. The recomputation works on
// the graph's own bounds and domains and puts every node it touched back
// as it found it, so the kernel model and the other descriptors read the
// presolve's results.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "localsearch/kernel/dag/NodeStructure.h"
#include "presolve/Interval.h"

namespace vorlan {

class BParameters;
class PDag;
class PDagLevels;

// The limits of the descriptors, read from the parameters of their names.
struct NodeStructureLimits {
  std::int64_t maxConstArrayStructureSize = 1000000;  // "maxConstArrayStructureSize"
  std::int64_t maxFunDistinctSize = 10000;            // "maxFunDistinctSize"
};

NodeStructureLimits readNodeStructureLimits(const BParameters& parameters);

class NodeStructureBuilder {
public:
  NodeStructureBuilder(PDag& graph, const NodeStructureLimits& limits);
  ~NodeStructureBuilder();
  NodeStructureBuilder(const NodeStructureBuilder&) = delete;
  NodeStructureBuilder& operator=(const NodeStructureBuilder&) = delete;

  // The descriptor of graph node `node`, or null.
  std::unique_ptr<NodeStructure> buildStructure(std::uint32_t node);
  // The descriptors of every node, in node order.
  std::vector<std::unique_ptr<NodeStructure>> buildAll();

private:
  // Marks of one walk over the graph, cleared in time proportional to what
  // the walk reached.
  struct Traversal {
    std::vector<bool> visited;        // per node
    std::vector<std::uint32_t> list;  // the visited nodes, in visiting order
    std::uint32_t smallest = 0;       // the smallest and largest index in list
    std::uint32_t largest = 0;
    std::vector<std::uint32_t> stack;

    void clear();
    // Marks the node; false when it already was.
    bool visit(std::uint32_t node);
  };

  std::unique_ptr<NodeStructure> buildInterval(std::uint32_t node) const;
  std::unique_ptr<NodeStructure> buildConstArray(std::uint32_t node);
  std::unique_ptr<NodeStructure> buildStock(std::uint32_t node) const;
  std::unique_ptr<NodeStructure> buildCollection(std::uint32_t node, bool isList) const;
  std::unique_ptr<NodeStructure> buildCollectionFamily(std::uint32_t node) const;
  std::unique_ptr<NodeStructure> buildCompactArray(std::uint32_t node) const;
  std::unique_ptr<NodeStructure> buildNativeFunction(std::uint32_t node, bool isArray) const;
  std::unique_ptr<NodeStructure> buildFunCumulative(std::uint32_t node) const;
  std::unique_ptr<NodeStructure> buildFunState(std::uint32_t node) const;
  std::unique_ptr<NodeStructure> buildCumul(std::uint32_t node) const;
  std::unique_ptr<NodeStructure> buildFunction(std::uint32_t node);
  std::unique_ptr<NodeStructure> buildBound(std::uint32_t node);

  // The function reads only its own arguments and no decision.
  bool isClosedFunction(std::uint32_t function);
  // Gives the seeds and every node below them (the scalar decisions too
  // unless spareScalarDecisions) the widest bounds of their type and full
  // domains, re-evaluates them by increasing level (operands first) and
  // returns the recomputed bounds of the seeds; then puts every touched
  // node's bounds and domain back, also when an exception leaves.
  std::vector<DoubleInterval> recomputeBounds(const std::vector<std::uint32_t>& seeds, bool spareScalarDecisions);
  const PDagLevels& levels();

  PDag* graph_;
  NodeStructureLimits limits_;
  std::unique_ptr<PDagLevels> levels_;  // built at the first recomputation
  Traversal traversal_;
};

}  // namespace vorlan
