// The part of a presolve graph between the model's objectives and a few
// bound nodes (the trucks used, the total distance, the lateness of a
// routing model), kept apart so that lower bounds proved on the bound
// nodes turn into bounds on the objectives, and known objective values
// into bounds on the bound nodes, without touching the graph the solve
// works on.
//
// The extraction copies the graph and keeps, in the copy:
// - the part: every node that lies on a path from an objective down to a
//   bound node (the objectives and the bound nodes included);
// - below every part node that reads a part node, its other operands with
//   everything below them, so that the landed bound calculators see the
//   same operands as in the original graph;
// - every objective, so that objective i of the copy is objective i of the
//   graph. A bound node that has no other bound node below it, and an
//   objective that reads no bound node, become plain decisions carrying
//   their interval: what lies below them plays no part.
// Nothing else survives. The intervals and failable flags of the copy at
// extraction are its initial state, which reset() brings back (integer
// nodes with integral bounds). Propagation only intersects intervals, so
// every interval it reaches holds for every assignment that respects the
// intervals it started from.
//
// The graph is a value: a task copies it and works on its copy.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "presolve/Interval.h"
#include "presolve/PNode.h"

namespace vorlan {

class PDag;

class ObjectiveBoundGraph {
public:
  // The bound graph of `dag` around `boundNodes` (nodes of `dag`, in the
  // order of the root indices); null when the list is empty. The graph is
  // only read. Throws std::invalid_argument when a bound node is empty or
  // belongs to another graph.
  static std::unique_ptr<ObjectiveBoundGraph> extract(const PDag& dag, const std::vector<PNode>& boundNodes);

  ObjectiveBoundGraph(const ObjectiveBoundGraph& other);
  ObjectiveBoundGraph& operator=(const ObjectiveBoundGraph&) = delete;
  ~ObjectiveBoundGraph();

  std::uint32_t rootCount() const noexcept { return static_cast<std::uint32_t>(roots_.size()); }
  std::uint32_t objectiveCount() const noexcept;
  // 0 minimize, 1 maximize.
  std::int32_t objectiveDirection(std::uint32_t i) const;

  DoubleInterval rootBounds(std::uint32_t root) const;
  DoubleInterval objectiveBounds(std::uint32_t objective) const;
  // The upper end of the root's interval; +inf when the interval is empty.
  double rootValue(std::uint32_t root) const;
  // Some root's interval is empty: the bounds given contradict each other.
  bool isInconsistent() const;

  // Every node takes its initial interval and failable flag again.
  void reset();
  // The root's interval is intersected with [x - 1e-6, +inf), the lower end
  // rounded up for an integer root; a NaN x empties it.
  void raiseLowerBound(std::uint32_t root, double x);
  // The objective's interval is intersected with (-inf, v] for a minimised
  // objective, [v, +inf) for a maximised one (rounded inward for an integer
  // objective); a NaN v empties it.
  void restrictObjective(std::uint32_t objective, double v);

  // Level by level from the roots up to the objectives, every part node
  // above a root intersects its interval with what its operands imply.
  void propagateUp();
  // Level by level from the objectives down to the roots, every part node
  // above a root narrows its operands from its own interval.
  void propagateDown();

  // The copy, for inspection; its node indices are not those of the source.
  const PDag& dag() const noexcept { return *dag_; }
  // The copy's node of root i.
  std::uint32_t rootNode(std::uint32_t root) const { return roots_[root]; }
  // Number of part nodes recomputed by the propagations.
  std::size_t innerNodeCount() const noexcept { return inner_.size(); }

private:
  ObjectiveBoundGraph();

  std::unique_ptr<PDag> dag_;      // the working copy
  std::unique_ptr<PDag> initial_;  // the copy as extracted, for reset
  std::vector<std::uint32_t> roots_;  // node of each root in the copy
  // The part nodes that read a part node, by ascending level.
  std::vector<std::uint32_t> inner_;
};

}  // namespace vorlan
