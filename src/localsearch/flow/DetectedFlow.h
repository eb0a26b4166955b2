// A min-cost-flow network found inside a local-search model: some float
// decisions and some linear sums of them are flows on arcs between
// conservation nodes, and some boolean decisions switch arcs on.
//
// The flow detector fills one record per model; the environment owns it for
// the whole run and the flow moves only read it. The moves turn the current
// solution into arc flows (computeDagFlow), re-optimise the flows and write
// them back into the decisions (writeBack).
//
// Conventions:
// - Nodes, arcs, booleans and cardinality groups (sumBools) are numbered by
//   their positions in the vectors below; the last node is the outside node.
// - A node's demand is its required net inflow (inflow minus outflow).
// - Every arc's lower bound is 0; per-arc vectors hold one entry per arc,
//   per-boolean vectors one entry per boolean.
// - The arcs of one float or sum record are consecutive segments of one flow
//   variable's range, filled in list order (first arc to capacity, then the
//   next). A boolean's arcs are the segments above the threshold from which
//   the boolean must be 1.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace vorlan {

class Dag;

// Boolean states the moves hand to writeBack and isBoolUsed, one per boolean.
inline constexpr std::int32_t kFlowBoolOn = 0;
inline constexpr std::int32_t kFlowBoolOff = 1;
inline constexpr std::int32_t kFlowBoolFree = 2;

// A float decision carrying flow: its value is offset plus the flows of its
// arcs.
struct FlowFloatRecord {
  std::int32_t node = 0;
  double offset = 0;
  std::vector<std::int32_t> arcs;
};

// A node (minus a second node when present) whose value carries flow: that
// value is offset plus the flows of its arcs. A second node stands for the
// difference of the two sides of a comparison.
struct FlowSumRecord {
  std::int32_t node = 0;
  std::int32_t secondNode = 0;
  bool hasSecondNode = false;
  double offset = 0;
  std::vector<std::int32_t> arcs;
};

struct DetectedFlow {
  bool hasArcCosts = false;   // some |arc cost| > 1e-6
  bool hasBoolCosts = false;  // some |boolean cost| > 1e-6
  std::vector<double> demands;  // per node, the outside node last
  std::vector<std::int32_t> arcSource;
  std::vector<std::int32_t> arcTarget;
  std::vector<double> arcCapacity;
  std::vector<FlowFloatRecord> floats;
  std::vector<FlowSumRecord> sums;
  std::vector<double> arcCost;  // per unit of flow
  std::vector<std::int32_t> boolNodes;  // kernel node of each boolean
  // Per boolean, the arcs that may carry flow only when it is 1.
  std::vector<std::set<std::int32_t>> boolArcs;
  std::vector<double> boolCost;  // objective cost of setting the boolean to 1
  std::vector<std::int32_t> forcedTrue;   // boolean indices that must be 1
  std::vector<std::int32_t> forcedFalse;  // boolean indices that must be 0
  std::vector<std::set<std::int32_t>> boolSumBools;    // per boolean, its sumBools
  std::vector<std::set<std::int32_t>> sumBoolMembers;  // per sumBool, its booleans
  std::vector<double> sumBoolCapacity;  // per sumBool, most booleans at 1

  std::uint32_t nbNodes() const noexcept { return static_cast<std::uint32_t>(demands.size()); }
  std::uint32_t nbArcs() const noexcept { return static_cast<std::uint32_t>(arcSource.size()); }
  std::uint32_t nbBools() const noexcept { return static_cast<std::uint32_t>(boolNodes.size()); }

  // The dump: node count, arc count, one line per node demand, then every
  // float and sum record with one line per arc (and its booleans).
  std::string toString() const;

  // Fills `flows` (resized to one entry per arc) from the committed values
  // of `dag`, each value clamped into its node's bounds. False when a value
  // is NaN or exceeds what its record's arcs can carry.
  bool computeDagFlow(const Dag& dag, std::vector<double>& flows) const;

  // Sets every float record's decision to offset plus its arcs' flows
  // (clamped into its bounds) and every boolean to isBoolUsed, as tentative
  // values of the current move. Sum records are left to the evaluation.
  // `boolStates` holds one kFlowBool* state per boolean.
  void writeBack(std::span<const double> flows, std::span<const std::int32_t> boolStates, Dag& dag) const;

  // On: true; off: false; free: some arc of the boolean carries more than
  // 1e-6.
  bool isBoolUsed(std::uint32_t boolIndex, std::span<const std::int32_t> boolStates,
                  std::span<const double> flows) const;
};

}  // namespace vorlan
