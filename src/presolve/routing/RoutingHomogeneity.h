// The test that lets a routing problem take the homogeneous formulation
// (one set of arc variables for all its routes): every descriptor's data
// is the same on every route, and every node the recorded terms and
// constraints depend on is either data the formulation replaces or a
// count or position whose bounds the routing structure already
// guarantees.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/PNode.h"
#include "presolve/routing/RoutingStructureRecords.h"

namespace vorlan {

class Reformulator;

// Whether the bounds of `node` follow from the routing problem alone:
//  - count(l), l list-valued: the node's integer bounds hold the problem's
//    count range (an empty count range holds nothing to check);
//  - index_of(l, i), l list-valued and i a constant: for an item i outside
//    [0, n) there is no position to compare with, and the node is not
//    implied; otherwise its integer bounds hold item i's position interval
//    (widened to -1 below for a list, which may miss the item; nothing to
//    check when that range is empty);
//  - any other node: neither its restriction marks nor its keep marks
//    carry a bound bit (1 or 2).
bool isImpliedByRouting(PNode node, const RoutingProblemData& problem);

// A walk down the operands of a set of nodes that stops at the first node
// the routing problem does not imply (a constraint or an objective never
// is). One walk serves many runs; each run starts afresh.
class RoutingNodeWalk {
public:
  // Walks from `roots` (each tested, in order) down their operands; the
  // `stopNodes` are neither tested nor expanded, even as roots. Returns the
  // first blocking node, or the null node. A node reached twice is tested
  // once.
  PNode run(std::span<const PNode> roots, std::span<const PNode> stopNodes, const RoutingProblemData& problem);
  // The same from the operands of `nodes`, node by node in operand order.
  PNode runFromOperands(std::span<const PNode> nodes, std::span<const PNode> stopNodes,
                        const RoutingProblemData& problem);

  // The nodes the last run visited, in visiting order.
  const std::vector<std::uint32_t>& visited() const noexcept { return visitedList_; }

private:
  // Marks the node; false when it was already marked.
  bool visit(PNode node);
  bool blocks(PNode node, const RoutingProblemData& problem) const;

  std::vector<bool> visited_;
  std::vector<std::uint32_t> visitedList_;
  std::vector<PNode> stack_;
};

// A node of the kind and sub value type added to the reformulator's graph,
// made not failable (the graph's listeners told when that changes it).
PNode addNonFailableNode(Reformulator& reformulator, NodeKind kind, SubValueType subValueType);

}  // namespace vorlan
