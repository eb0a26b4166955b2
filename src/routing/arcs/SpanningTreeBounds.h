// Two cheap combinatorial lower bounds on the total distance of a routing
// model, computed by the arc-flow bounder before it builds its LP.
//
// Both relax routes to forests. A route through k customers is a path: one
// arc leaving the depot, k - 1 customer arcs, one arc returning. A solution
// with r routes therefore holds a spanning forest of r trees over the
// customers (n - r customer arcs), r arcs leaving the depot to distinct
// customers and r arcs entering it from distinct customers. Dropping the
// degree, capacity and time constraints leaves a problem that Kruskal's
// algorithm solves exactly: the greedy scan is optimal on the truncated
// graphic matroid for costs of any sign, so its prefix with n - r edges is
// a cheapest forest with n - r edges, and the cheapest r depot arcs of each
// direction complete it. Directions are dropped on customer arcs (each arc
// is an undirected edge, so the cheaper direction of a pair is what counts).
//
// - `VrpOneTreeBound` (one truck): the tour minus its depot arcs is a
//   Hamiltonian path, hence a spanning tree: the cheapest spanning tree of
//   the customers plus the cheapest departure and the cheapest return.
// - `VrpForestBound` (several trucks): one Kruskal scan yields every route
//   count r at once; the bound is the least value over r between the
//   model's minNbTrucks and nbTrucks.
//
// Costs are those of truck type 0 (`VrpModel::arcCost`). A caller may raise
// an arc's cost to +infinity (`forbid`) when no route can use it; a route
// count that needs such an arc is then worth +infinity rather than skipped,
// and +infinity as the whole bound means that no route set exists at all.
// A NaN cost makes the bound NaN, which compares false with everything and
// is therefore never taken for an improvement; a -infinity cost gives the
// trivial bound -infinity.
//
// Both scans poll: at the first edge and then every ceil(m / 20)-th edge of
// the m edges of the scanned list they call every stop callback, then give
// up without a result when `stopRequested` is set. The bounder registers a
// callback that ticks its own callbacks and sets the flag once it is
// stopped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "routing/bcp/LagrangianBound.h"  // ForestArc: (from = tail, to = head, cost)

namespace vorlan {

class VrpModel;

// Nodes 0..n-1 are the customers, n the depot; nodeCount = n + 1.
class VrpOneTreeBound {
public:
  // Reads the costs of every arc (i, j), i != j, over the nodeCount nodes.
  // Throws std::invalid_argument unless nodeCount is the model's
  // nbCustomers + 1 and the model has a truck type.
  VrpOneTreeBound(const VrpModel& model, std::uint32_t nodeCount);

  // The cheapest spanning tree of the customers plus the least departure
  // and the least return cost (penalties included); 0 without customers,
  // -infinity when stopped. The arc list keeps its order.
  double compute();

  // Sets the cost of arc (tail, head) to +infinity. Throws
  // std::invalid_argument for a loop or a node outside the graph.
  void forbid(std::uint32_t tail, std::uint32_t head);

  // The position of arc (tail, head) in `arcs` (tail != head).
  std::size_t arcIndex(std::uint32_t tail, std::uint32_t head) const noexcept;

  std::uint32_t nodeCount = 0;
  std::uint32_t depot = 0;
  // Every arc (i, j), i != j, in row-major order: arcIndex(i, j).
  std::vector<ForestArc> arcs;
  // Per node, added to the cost of every arc entering it (in) or leaving it
  // (out); all zero unless a caller sets them. Size nodeCount.
  std::vector<double> inPenalties;
  std::vector<double> outPenalties;
  bool stopRequested = false;
  std::vector<std::function<void()>> stopCallbacks;
};

// The outcome of a forest scan. `bound` is empty until a scan ends
// unstopped. `forestEdges` lists every customer edge the scan took, in
// order; the first `nbForestEdges` of them form the forest of the chosen
// route count `nbRoutes` (0 when no route count in range was reached).
struct VrpForestBoundResult {
  std::optional<double> bound;
  std::uint32_t nbRoutes = 0;
  std::uint32_t nbForestEdges = 0;
  std::vector<ForestArc> forestEdges;
};

class VrpForestBound {
public:
  // Reads the costs of the arcs leaving the depot, entering it and between
  // customers, each list in row-major order. Route counts from minNbTrucks
  // to nbTrucks are tried. Throws std::invalid_argument unless nodeCount is
  // the model's nbCustomers + 1 and the model has a truck type.
  VrpForestBound(const VrpModel& model, std::uint32_t nodeCount, std::int32_t minNbTrucks, std::uint32_t nbTrucks);

  // The least, over route counts r from minNbTrucks to nbTrucks (and r = n
  // when nbTrucks >= n), of the cheapest forest with n - r customer edges
  // plus the r cheapest departure and the r cheapest return costs;
  // +infinity when no such r is reached. -infinity when stopped. The arc
  // lists keep their order; the details are in result().
  double compute();

  // The record of the last compute (empty bound before it, and after a
  // stopped one).
  const VrpForestBoundResult& result() const noexcept { return result_; }

  // Sets the cost of arc (tail, head) to +infinity in whichever list holds
  // it. Throws std::invalid_argument for a loop or a node outside the graph.
  void forbid(std::uint32_t tail, std::uint32_t head);

  // The cost of arc (tail, head) as the scan sees it: its listed cost plus
  // the tail's out penalty, the head's in penalty, the forward multipliers
  // listed for (tail, head) and the reverse multipliers listed for
  // (head, tail). Throws std::invalid_argument when a penalty vector or the
  // list table has the wrong size or a list names a missing multiplier.
  double adjustedCost(const ForestArc& arc) const;

  std::uint32_t nodeCount = 0;
  std::uint32_t depot = 0;
  std::int32_t minNbTrucks = 0;
  std::uint32_t nbTrucks = 0;
  std::vector<ForestArc> depotOutArcs;   // (depot, j) for j = 0..n-1
  std::vector<ForestArc> depotInArcs;    // (i, depot) for i = 0..n-1
  std::vector<ForestArc> customerArcs;   // (i, j), i != j customers, row-major
  // Per node, size nodeCount, all zero unless a caller sets them.
  std::vector<double> inPenalties;   // added for the head
  std::vector<double> outPenalties;  // added for the tail
  // Either empty (no multipliers) or one list per ordered pair, at
  // tail * nodeCount + head, of indices into both multiplier vectors.
  std::vector<std::vector<std::uint32_t>> multiplierLists;
  std::vector<double> forwardMultipliers;  // read for the arc itself
  std::vector<double> reverseMultipliers;  // read for the arc's reverse
  bool stopRequested = false;
  std::vector<std::function<void()>> stopCallbacks;

private:
  VrpForestBoundResult result_;
};

}  // namespace vorlan
