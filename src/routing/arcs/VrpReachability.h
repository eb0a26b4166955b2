// Reachability cuts of a model with hard time windows.
//
// A customer can only be reached from the depot, and can only return to
// it, over arcs that lie on time-feasible paths. VrpReachabilityData lists
// them per customer (from a closure matrix of least time gaps between nodes
// and short time-feasible sequences); VrpFindReachabilityCuts measures,
// with a small max-flow LP, how much of the arc LP's flow travels between
// the depot and a customer (or a pair of customers that exclude each other)
// over those arcs only, and cuts the arcs of a minimum cut when that flow
// is below the number of customers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "algorithms/mipsolver/MipSolverCallback.h"
#include "routing/arcs/VrpCuts.h"

namespace vorlan {

class VrpCutSeparatorHost;
class VrpModel;
class VrpSupportGraph;

class VrpReachabilityData {
public:
  static constexpr std::size_t kListCap = 2000;

  explicit VrpReachabilityData(const VrpModel& model);

  // Both return false when `stop` said so (the data is then partial).
  bool computeGapMatrix(const std::function<bool()>& stop);
  bool computeArcLists(const std::function<bool()>& stop);

  // The least time from the end of service at i to the start of service at
  // j (node n is the depot).
  double gap(std::uint32_t i, std::uint32_t j) const { return gap_[static_cast<std::size_t>(i) * (n_ + 1) + j]; }
  // Arcs of time-feasible paths from the depot to c, with (depot, c),
  // sorted by tail then head; empty when c exceeded the cap.
  const std::vector<VrpArc>& arcsToCustomer(std::uint32_t c) const { return arcsTo_[c]; }
  // Arcs of time-feasible paths from c to the depot, with (c, depot).
  const std::vector<VrpArc>& arcsFromCustomer(std::uint32_t c) const { return arcsFrom_[c]; }
  // Whether a node sequence meets every window, the gaps standing for the
  // travel between consecutive nodes.
  bool isSequenceFeasible(const std::vector<std::uint32_t>& nodes) const;

private:
  const VrpModel& model_;
  std::uint32_t n_;
  std::vector<double> gap_;
  std::vector<std::vector<VrpArc>> arcsTo_;
  std::vector<std::vector<VrpArc>> arcsFrom_;
};

class VrpFindReachabilityCuts {
public:
  static constexpr std::uint32_t kMaxCustomers = 1500;

  // A tick callback of the max-flow solves: the host's tick, then a stop
  // of the running solve when the host's stop flags are set.
  class VrpMipCallback final : public mipsolver::MipSolverCallbackTick {
  public:
    explicit VrpMipCallback(VrpCutSeparatorHost& host) noexcept : host_(host) {}
    void tick(mipsolver::MipSolver* solver, std::int32_t where) override;

  private:
    VrpCutSeparatorHost& host_;
  };

  VrpFindReachabilityCuts(VrpCutSeparatorHost& host, const VrpModel& model);
  ~VrpFindReachabilityCuts();

  // The number of cuts added to the host's pool.
  std::uint32_t separate(const VrpSupportGraph& graph);
  // The data once built (null before, or after a stop while building).
  const VrpReachabilityData* data() const noexcept { return data_.get(); }
  // The max-flow problems solved so far.
  std::uint64_t solvedProblems() const noexcept { return solved_; }

private:
  // Solves the problem of `set` in one direction; true when a cut was added.
  bool solveProblem(const VrpSupportGraph& graph, const std::vector<std::uint32_t>& set, bool inbound);
  bool incompatible(std::uint32_t a, std::uint32_t b) const;

  VrpCutSeparatorHost& host_;
  const VrpModel& model_;
  std::unique_ptr<VrpReachabilityData> data_;
  std::uint32_t count_ = 0;
  std::uint64_t solved_ = 0;
};

}  // namespace vorlan
