// The cut separation of the arc bounder: routing cuts that the current point
// of the arc-flow LP violates, handed to the bounder's cut pool.
//
// The cheap separators run first: 2-cycles of more than one unit of flow,
// then the connected components of the customers measured against the
// vehicles they need. Only when they find nothing does the separator build
// the undirected edge list and call the capacity-cut package (rounded
// capacity cuts, one call per capacity dimension, seeded with the cuts it
// returned before) and, while fewer cuts than the caller's limit were found,
// its comb search. Every expensive step ends with the host's tick, so that
// a stop is honoured between steps.
//
// When the host enables the time-window families on a model in the
// no-lateness mode, the exact time-window capacity, impossible-sequence and
// approximate time-window capacity separators run after the capacity-cut
// package, and the reachability separator after the comb search.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "routing/vrp/VrpEdgeList.h"

namespace vorlan {

class VrpArcsLpSolver;
class VrpCutPool;
class VrpFindApproximateTwCapacityCuts;
class VrpFindExactTwCapacityCuts;
class VrpFindImpossibleSequenceCuts;
class VrpFindReachabilityCuts;
class VrpModel;
class VrpSupportGraph;
struct CutPool;

// What the separator needs of its bounder.
class VrpCutSeparatorHost {
public:
  virtual ~VrpCutSeparatorHost() = default;
  // The bounder's stop flags.
  virtual bool isStopped() const = 0;
  // A cooperative yield point; may raise the stop flags.
  virtual void tick() = 0;
  // Where the separated cuts go.
  virtual VrpCutPool& cutPool() = 0;
  // Whether the bounder separates the lateness (time-window) families.
  virtual bool latenessCutsEnabled() const = 0;
};

// The edge list of a support graph in the numbering of the capacity-cut
// package (customer c is c + 1, the depot n + 1, the smaller end first):
// each edge carries x_ij + x_ji, in order of first appearance over the
// nodes' outgoing lists.
void edgeListFromSupportGraph(VrpEdgeList& edges, const VrpSupportGraph& graph);

class VrpCutSeparator {
public:
  // Host and model are not owned and must outlive the separator.
  VrpCutSeparator(VrpCutSeparatorHost& host, const VrpModel& model);
  ~VrpCutSeparator();
  VrpCutSeparator(const VrpCutSeparator&) = delete;
  VrpCutSeparator& operator=(const VrpCutSeparator&) = delete;

  // Separates the LP's last optimal point (none without one); returns the
  // number of cuts added to the host's pool in this call.
  std::uint32_t separate(const VrpArcsLpSolver& lp, std::uint32_t expensiveLimit);
  // The same on a given support graph.
  std::uint32_t separate(const VrpSupportGraph& graph, std::uint32_t expensiveLimit);

  // "Cuts Stats: " and one line per timer, in seconds, on the "vrp"
  // channel at verbosity 2 or more.
  void printStats() const;

  // The microseconds spent per family, in report order.
  enum Timer : std::uint32_t {
    kConnexityCapacity,
    kGreedyCapacity,  // no separator of this build: stays 0
    kExactTwCapacity,
    kApproximateTwCapacity,
    kImpossibleSequences,
    kReachability,
    kPackageCapacity,
    kComb,
    kNbTimers
  };
  std::uint64_t timer(Timer t) const { return timers_[t]; }
  void setTimer(Timer t, std::uint64_t microseconds) { timers_[t] = microseconds; }

  // The cuts of each family added in the last call.
  std::uint32_t lastCoverCuts() const noexcept { return coverCuts_; }
  std::uint32_t lastConnexityCuts() const noexcept { return connexityCuts_; }
  std::uint32_t lastPackageCuts() const noexcept { return packageCuts_; }
  std::uint32_t lastCombCuts() const noexcept { return combCuts_; }

private:
  std::uint32_t findCoverCuts(const VrpSupportGraph& graph);
  std::uint32_t findConnexityCapacityCuts(const VrpSupportGraph& graph);
  std::uint32_t findPackageCapacityCuts(const VrpEdgeList& edges);
  std::uint32_t findCombCuts(const VrpEdgeList& edges);
  // The demands of dimension d as the package reads them: position c + 1
  // holds customer c's, position 0 is unused.
  std::vector<double> packageDemands(std::size_t d) const;
  // Whether the time-window families run: enabled by the host, on a model
  // with hard windows.
  bool timeWindowCutsApply();

  VrpCutSeparatorHost& host_;
  const VrpModel& model_;
  std::unique_ptr<VrpFindExactTwCapacityCuts> exactTwCapacity_;
  std::unique_ptr<VrpFindImpossibleSequenceCuts> impossibleSequences_;
  std::unique_ptr<VrpFindApproximateTwCapacityCuts> approximateTwCapacity_;
  std::unique_ptr<VrpFindReachabilityCuts> reachability_;
  std::uint64_t timers_[kNbTimers] = {};
  // The rounded capacity cuts the package returned before, so that it does
  // not return them again and can seed its heuristics with them.
  CutPool* oldCapacityCuts_ = nullptr;
  bool timeWindowNoteWritten_ = false;
  std::uint32_t coverCuts_ = 0;
  std::uint32_t connexityCuts_ = 0;
  std::uint32_t packageCuts_ = 0;
  std::uint32_t combCuts_ = 0;
};

}  // namespace vorlan
