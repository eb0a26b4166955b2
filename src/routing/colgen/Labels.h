// Labels of the pricing: partial routes from a root (the source for forward
// labels, the sink for backward labels) with their reduced cost, resource
// values, lateness, rank-one cut states, subset-row bits and the vertices
// they may not revisit, and everything computed on one label or a pair:
// extension by one vertex, dominance and the join of a forward and a
// backward label.
//
// RcspLabel keeps elementary paths (a visited set) for the one-directional
// labelings; RcspBidirLabel keeps ng-paths (an ng-memory) for the exact
// bidirectional labeling, whose dominance covers everything that can change
// the future reduced cost: lateness, memory, resources and cut states.
//
// Cut states are limited-memory states: a rank-one state accumulates the
// numerators of the cut's members while the path stays inside the cut's
// memory, and pays the cut's penalty each time the state reaches the
// denominator. The per-vertex lists are ascending by cut index so that the
// state of a cut at the parent is found by a merge, never by a search.
#pragma once

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "routing/colgen/BucketGraph.h"
#include "routing/colgen/PricingBitset.h"
#include "routing/colgen/RankOneCut.h"

namespace vorlan {

// Unowned view of a square matrix of arc reduced costs over the pricing
// vertices, row-major (the layout of the solver's reduced-cost matrices);
// rc[u][w] is the arc u -> w, +infinity forbids it.
struct RcspCostMatrix {
  const double* data = nullptr;
  std::uint32_t dimension = 0;

  RcspCostMatrix() = default;
  RcspCostMatrix(const double* entries, std::uint32_t n) : data(entries), dimension(n) {}
  // A view of a dense n x n matrix (n = its square root).
  explicit RcspCostMatrix(const std::vector<double>& dense)
      : data(dense.data()), dimension(static_cast<std::uint32_t>(squareSide(dense.size()))) {}

  const double* operator[](std::size_t u) const noexcept { return data + u * dimension; }

private:
  static std::size_t squareSide(std::size_t size) noexcept {
    std::size_t n = 0;
    while (n * n < size) ++n;
    return n;
  }
};

// The cut side of the pricing input for the current duals. Cut indices are
// positions in rankOneCuts and subsetRowCuts; penalties are never negative.
// The source and the sink appear in no list and in no mask.
struct PricingCutTables {
  std::vector<const VrpColgenRankOneCut*> rankOneCuts;
  std::vector<double> rankOnePenalties;
  // Per vertex: (cut index, numerator) of exactly the rank-one cuts whose
  // memory holds the vertex, ascending by cut index; numerator 0 for a
  // memory vertex that is not a member.
  std::vector<std::vector<std::pair<std::int32_t, std::int32_t>>> vertexRankOneLists;
  std::vector<const VrpColgenRankOneCut*> subsetRowCuts;
  std::vector<double> subsetRowPenalties;
  std::vector<PricingBitset> vertexHalfMemory;   // bit s: the vertex is in cut s's memory
  std::vector<PricingBitset> vertexHalfMembers;  // bit s: the vertex is a member of cut s
  std::vector<std::vector<std::uint32_t>> subsetRowMemoryLists;
  std::vector<std::vector<std::int32_t>> subsetRowMemberLists;
};

// Builds the per-vertex lists and masks over vertexCount vertices from the
// two cut lists and their penalties (in list order).
PricingCutTables buildPricingCutTables(std::uint32_t vertexCount,
                                       const std::vector<const VrpColgenRankOneCut*>& rankOneCuts,
                                       const std::vector<double>& rankOnePenalties,
                                       const std::vector<const VrpColgenRankOneCut*>& subsetRowCuts,
                                       const std::vector<double>& subsetRowPenalties);

// What labels read of the labeling that owns them; the labelings keep one
// and fill it for one truck type and one pricing call. Nothing here is
// owned.
struct RcspLabelOwner {
  const RcspBucketGraph* graph = nullptr;
  RcspCostMatrix rc;
  const PricingCutTables* cuts = nullptr;
  // Lateness budget (0: lateness not priced) and the cost change per unit
  // of lateness, applied as -weight.
  double maxLateness = 0;
  double latenessWeight = 0;
  // Bidirectional labels only: the ng-neighbourhood of every vertex.
  const std::vector<PricingBitset>* ngNeighbourhoods = nullptr;
  bool symmetric = false;
  // Best joined cost so far; a join must beat it.
  double bestCost = std::numeric_limits<double>::infinity();
};

// A label of the one-directional labelings: an elementary forward path.
struct RcspLabel {
  const RcspLabelOwner* owner = nullptr;
  const RcspLabel* parent = nullptr;  // null for the root
  std::uint32_t vertex = 0;
  double cost = 0;
  std::vector<double> resources;  // graph order
  double lateness = 0;
  std::vector<std::int32_t> rankOneStates;  // one per entry of the vertex's rank-one list
  PricingBitset subsetRowBits;
  PricingBitset visited;

  RcspLabel() = default;
  // The root at the source when parent is null, else the extension of
  // parent to vertex; call canExtendTo first.
  RcspLabel(const RcspLabelOwner* owner, const RcspLabel* parent, std::uint32_t vertex);
};

// Whether label can be extended to w: w unvisited, the arc allowed, the
// total lateness within the budget and the resources within their bounds.
// Fills out with the new resource values.
bool canExtendTo(const RcspLabel& label, std::uint32_t w, std::vector<double>& out);
// The label's vertices from the source to the label.
std::vector<std::int32_t> route(const RcspLabel& label);

// A label of the bidirectional labeling: an ng-path from its root.
struct RcspBidirLabel {
  const RcspLabelOwner* owner = nullptr;
  std::uint32_t vertex = 0;
  // Null for a root; for a backward label the next vertex towards the sink.
  const RcspBidirLabel* parent = nullptr;
  RcspLabelType type = RcspLabelType::forwardHalf;
  double cost = 0;
  std::vector<double> resources;
  double lateness = 0;
  std::vector<std::int32_t> rankOneStates;
  PricingBitset subsetRowBits;
  PricingBitset ngMemory;

  RcspBidirLabel() = default;
  // A root (forward at the source, backward at the sink) when parent is
  // null, else the extension of parent to vertex; the caller has tested
  // the extension (canExtend and the lateness test).
  RcspBidirLabel(const RcspLabelOwner* owner, const RcspBidirLabel* parent, std::uint32_t vertex, bool forward);

  // Whether this dominates other (both at the same vertex): every
  // completion of other is at least as expensive when applied to this.
  bool dominates(const RcspBidirLabel& other, bool forward) const;
  bool isDominatedBy(const RcspBidirLabel& other, bool forward) const;
};

// Whether the forward label f and the backward label b (or, in symmetric
// mode, another forward label) make a feasible ng-route cheaper than the
// owner's best cost.
bool canJoin(const RcspBidirLabel& f, const RcspBidirLabel& b);
// Reduced cost of the route f then b (f alone when b is null), with the cut
// penalties the join completes.
double joinedCost(const RcspBidirLabel& f, const RcspBidirLabel* b);
// The vertices of f from its root, then those of b towards b's root.
std::vector<std::int32_t> joinedRoute(const RcspBidirLabel& f, const RcspBidirLabel& b);

}  // namespace vorlan
