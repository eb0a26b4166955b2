// The support graph of an arc-LP point and the incremental evaluation of a
// node set against it, which the capacity-type separators use while they
// grow or assemble candidate sets S.
//
// `VrpSupportGraph` keeps, for every node, the arcs of positive LP value
// (at least 1e-6) that enter and leave it, each list sorted by the other
// end. `VrpNodeSetEvaluation` observes one `VrpNodeSet` and keeps current,
// while the set grows (and loses the depot), the LP flow entering S, the
// demand S must be served with, and the data of a time-window bound on the
// vehicles S needs:
// - by capacity, max over the dimensions of ceil(demand / capacity): the
//   demand of a set without the depot is its members' demand, the demand of
//   a set holding the depot is that of the customers outside it (x(delta-(S))
//   = x(delta+(complement of S)), and the complement needs its vehicles);
// - by time windows, the fewest k such that the members' service time plus
//   the cheapest forest of k trees over their pairwise travel times fits
//   into k times the span from the earliest ready time to the latest due
//   time. k routes serving the members hold such a forest (the arcs between
//   consecutive members of each route), and each route spends its service
//   and travel within that span. The forest prefix sums come from one
//   Kruskal scan over the pair list, kept sorted as members join.
#pragma once

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

#include "routing/arcs/VrpCuts.h"

namespace vorlan {

class VrpModel;
class VrpArcsLpSolver;

// One arc as its end node sees it: the other end and the LP value.
struct VrpSupportPair {
  std::uint32_t node = 0;
  double value = 0;
  friend bool operator==(const VrpSupportPair&, const VrpSupportPair&) = default;
};

// Invariants: incoming_ and outgoing_ hold one list per node 0 .. depot;
// every list is sorted by node, holds distinct nodes and values of at least
// kMinValue; (t, x) is in incoming(h) exactly when (h, x) is in outgoing(t).
class VrpSupportGraph {
public:
  static constexpr double kMinValue = 1e-6;

  // The graph of nodes 0 .. depot without arcs.
  explicit VrpSupportGraph(std::uint32_t depot = 0);

  // The arcs of the LP's last optimal point with a value of at least 1e-6.
  // Without an optimal point (a stopped or failed solve) the graph has no
  // arcs, so nothing is separated from it.
  void build(const VrpArcsLpSolver& lp);
  // The given arcs of a graph of depot `depot` (values below 1e-6 are
  // dropped). Throws std::invalid_argument for a loop, an end beyond the
  // depot or an arc given twice.
  void build(std::uint32_t depot, const std::vector<std::pair<VrpArc, double>>& arcs);

  std::uint32_t depot() const noexcept { return depot_; }
  std::uint32_t nodeCount() const noexcept { return depot_ + 1; }
  // The arcs entering v as (tail, value), by tail.
  const std::vector<VrpSupportPair>& incoming(std::uint32_t v) const { return incoming_.at(v); }
  // The arcs leaving v as (head, value), by head.
  const std::vector<VrpSupportPair>& outgoing(std::uint32_t v) const { return outgoing_.at(v); }

private:
  void reset(std::uint32_t depot);
  void append(VrpArc arc, double value);
  void sortLists();

  std::uint32_t depot_ = 0;
  std::vector<std::vector<VrpSupportPair>> incoming_;
  std::vector<std::vector<VrpSupportPair>> outgoing_;
};

// The figures of one node set against one support graph, kept current
// through the set's observer calls. The set, the graph and the model are
// not owned and must outlive the evaluation; the evaluation registers
// itself as the set's observer (replacing any other) and unregisters on
// destruction while it is still the set's observer.
//
// Invariants: memberDemand_[d] is the members' demand in dimension d;
// inflow_ is x(delta-(S)) up to rounding; with time windows, members_ lists
// the members in set order and pairs_ every ordered pair of distinct
// positions as (pair time, i, j), sorted ascending.
class VrpNodeSetEvaluation final : public VrpNodeSetObserver {
public:
  // Throws std::invalid_argument when the set's depot number, the graph's
  // depot and the model's number of customers differ.
  VrpNodeSetEvaluation(VrpNodeSet& set, const VrpSupportGraph& graph, const VrpModel& model, bool useTimeWindows);
  ~VrpNodeSetEvaluation() override;
  VrpNodeSetEvaluation(const VrpNodeSetEvaluation&) = delete;
  VrpNodeSetEvaluation& operator=(const VrpNodeSetEvaluation&) = delete;

  void onNodeAdded(std::uint32_t node) override;
  void onDepotRemoved() override;

  // x(delta-(S)): the LP value of the arcs entering S.
  double inflow() const noexcept { return inflow_; }
  // The demand S is served with, in capacity dimension d: its members'
  // demand, or, when S holds the depot, the demand of the customers
  // outside S.
  double demand(std::size_t d) const;
  std::size_t dimensionCount() const noexcept { return memberDemand_.size(); }
  bool usesTimeWindows() const noexcept { return useTimeWindows_; }

  // 0 without a member customer; else the largest of 1 and, over the
  // dimensions, ceil(demand / capacity) (a quotient within 1e-9 of an
  // integer counts as that integer).
  std::uint32_t vehiclesByCapacity() const;
  // 0 without a member customer; else the fewest k (at most the number of
  // members) that the time-window argument admits. Only with time windows
  // (1 otherwise).
  std::uint32_t vehiclesByTimeWindows() const;
  // 0 without a member customer or when S holds every node; else
  // vehiclesByCapacity, with time windows the larger of both bounds.
  std::uint32_t vehiclesNeeded() const;

private:
  // (pair time, position i, position j).
  using TimedPair = std::tuple<double, std::uint32_t, std::uint32_t>;

  double pairTime(std::uint32_t a, std::uint32_t b) const;
  void addTimeWindowMember(std::uint32_t customer);

  VrpNodeSet& set_;
  const VrpSupportGraph& graph_;
  const VrpModel& model_;
  bool useTimeWindows_;
  std::vector<double> memberDemand_;
  double inflow_ = 0;
  std::vector<std::uint32_t> members_;
  std::vector<TimedPair> pairs_;
  double earliestReady_ = 0;
  double latestDue_ = 0;
  double totalService_ = 0;
};

}  // namespace vorlan
