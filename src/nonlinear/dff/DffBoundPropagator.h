// Feasibility-based bound tightening over a light DFF.
//
// One interval per node. `propagate` starts from the DFF's bounds (the
// constraint nodes held at [1, 1]), applies the fixings, runs a forward
// phase from the changed nodes to their parents in increasing (rank, index)
// order, restricts the objectives to the given bounds, and runs a backward
// phase from the constraints and restricted objectives to their operands in
// decreasing (rank, index) order. Every interval encloses the values its
// node takes at the points of the starting box that satisfy the fixings,
// the constraints and the objective bounds: products, quotients, sums and
// the library functions are rounded outward (presolve's DoubleInterval
// functions and directed rounding for the sums).
//
// The propagator reads the DFF (not owned, unchanged) and may write the
// bounds it reached into a DFF of the same nodes (writeBack).
#pragma once

#include <cstdint>
#include <memory>
#include <queue>
#include <utility>
#include <vector>

#include "presolve/Interval.h"

namespace vorlan {

class LightDff;

// The outcome of a propagation. The codes are those the callers store.
enum class BoundPropagationResult : int {
  Infeasible = 0,   // some interval became empty; `bounds` must not be used
  Done = 1,         // `bounds` holds the tightened intervals
  Unsupported = 2,  // the DFF holds a node type the propagation does not treat
};

class DffBoundPropagator {
public:
  // A (node, value) fixing, or an (objective number, value) bound.
  using Entry = std::pair<std::uint64_t, double>;

  explicit DffBoundPropagator(const LightDff& graph);

  // n intervals [-inf, +inf].
  static std::vector<DoubleInterval> unboundedIntervals(std::uint64_t n);

  // Overwrites every entry of `bounds` and propagates. Unsupported types
  // (Xor, Mod, Pw, CteA, 1DArr, NDArr, CompA, At, Ext, ExtCall) are refused
  // before anything else is computed.
  [[nodiscard]] BoundPropagationResult propagate(const std::vector<Entry>& fixings,
                                                 const std::vector<Entry>& objectiveLower,
                                                 const std::vector<Entry>& objectiveUpper);
  [[nodiscard]] BoundPropagationResult propagate(const std::vector<Entry>& fixings) {
    return propagate(fixings, {}, {});
  }

  // lower[i] = bounds[i].lo and upper[i] = bounds[i].hi for every node of
  // `target`, which must have the nodes of the propagator's DFF.
  void writeBack(LightDff& target) const;

  // A new DFF with the propagated bounds, built node by node in index order
  // so that every index stays: a variable whose interval is a single value
  // v becomes a constant v (with the variable's integer bit); every other
  // node keeps its type, operands, constants, bits and group (a CompA node
  // its array) and gets its interval as bounds. Constraints and objectives
  // are declared as in the DFF, and the result is created well-posed with
  // pruning: null when that creation refuses (see LightDFFCreator).
  // External functions are not copied (the propagation refuses them).
  std::unique_ptr<LightDff> tightenedCopy() const;

  const LightDff* dff;
  std::vector<DoubleInterval> bounds;  // one per node

private:
  // Min-heap (forward) or max-heap (backward) of (rank, index) keys with a
  // membership bit per node, so that a node is queued at most once.
  class NodeQueue {
  public:
    NodeQueue(const LightDff& graph, bool highestFirst);
    void push(std::uint64_t node);
    bool empty() const { return heap_.empty(); }
    std::uint64_t pop();
    void clear();

  private:
    using Key = std::pair<std::uint64_t, std::uint64_t>;  // (rank, index)
    struct Order {
      bool highestFirst;
      bool operator()(const Key& a, const Key& b) const { return highestFirst ? a < b : a > b; }
    };
    const LightDff* dff_;
    std::priority_queue<Key, std::vector<Key>, Order> heap_;
    std::vector<bool> queued_;
  };

  // The interval of node n computed from its operands' intervals.
  DoubleInterval forwardInterval(std::uint64_t n) const;
  // Narrows the operands of n from its interval; false when one empties.
  bool backwardTighten(std::uint64_t n);
  // Intersects the interval of `node` with r (a NaN end of r is ignored);
  // false when the result is empty.
  bool narrow(std::uint64_t node, DoubleInterval r);
  // Backward rules of the sums, products, powers and comparisons.
  bool tightenSum(std::uint64_t n, bool scaled);
  bool tightenProduct(std::uint64_t n);
  bool tightenDivision(std::uint64_t n);
  bool tightenPower(std::uint64_t n);
  bool tightenComparison(std::uint64_t n, int type);
  bool tightenLogical(std::uint64_t n, int type);
  // The forward rules of the sums, powers and comparisons.
  DoubleInterval sumInterval(std::uint64_t n, bool scaled) const;
  DoubleInterval powerInterval(std::uint64_t n) const;
  DoubleInterval comparisonInterval(std::uint64_t n, int type) const;

  NodeQueue forward_;
  NodeQueue backward_;
};

}  // namespace vorlan
