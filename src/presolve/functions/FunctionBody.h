// The body of a one-argument lambda, gathered for tabulation: its nodes, an
// evaluation order, the arrays its `at` nodes read, and whether it is closed
// (it depends on nothing but its argument and constant data).
//
// The body is walked breadth-first from its result down to the argument.
// The walk ranks each node by when it is met, and a node met again is
// ranked again after the node that uses it. Ranks alone do not make an
// evaluation order: a node re-met after its own operands were ranked would
// then sit after them. `order` is therefore a topological order of the
// walked nodes (every node before its operands) that breaks ties by rank, so
// it is the rank order itself whenever that order is already topological.
//
// The arrays read by `at` nodes are not part of the body's evaluation: their
// sub-graphs are walked once per ArraySubDagCache and shared between the
// bodies that read them.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "presolve/PNode.h"

namespace vorlan {

class PDag;

// The sub-graph of one array node.
struct ArraySubDag {
  // No node of `nodes` has a decision kind.
  bool decisionFree = true;
  // The array and every node reachable from it through operands, once each,
  // breadth-first from the array.
  std::vector<PNode> nodes;
};

// The sub-graphs of the arrays read by the bodies collected with it, keyed
// by array node index. The graph must not change while the cache is used;
// entries are never invalidated.
class ArraySubDagCache {
public:
  explicit ArraySubDagCache(PDag& graph) : graph_(&graph) {}

  // Walks the sub-graph of `array` (a node of this cache's graph) without
  // storing it.
  ArraySubDag compute(PNode array) const;
  // The stored entry of `array`, computed and stored on first use.
  const ArraySubDag& entry(PNode array);
  std::size_t size() const noexcept { return entries_.size(); }

private:
  PDag* graph_;
  std::unordered_map<std::uint32_t, ArraySubDag> entries_;
};

struct FunctionBody {
  // The body's nodes in the order first met; where an array is first met,
  // its sub-graph follows; the argument comes last.
  std::vector<PNode> nodes;
  // The walked body nodes and the argument (not the arrays' sub-graphs),
  // every node before its operands: the result first, the argument last.
  std::vector<PNode> order;
  // For each `at` node of the body (by index), its array operand.
  std::unordered_map<std::uint32_t, PNode> atArrays;
  // No decision and no other lambda's argument lies in the body, and every
  // array it reads is decision-free.
  bool closed = false;
};

// Fills `result`, whose containers must be empty, with the body of
// `function`: a function node whose operand 0 is its argument (fun_arg or
// array_fun_arg) and operand 1 the body's result. Array sub-graphs come
// from, and are stored in, `cache`, which belongs to the same graph.
void collectFunctionBody(ArraySubDagCache& cache, FunctionBody& result, PNode function);

}  // namespace vorlan
