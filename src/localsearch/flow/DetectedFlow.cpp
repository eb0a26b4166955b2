/*
 * Translates between the values held by a Dag and flows on the arcs of a detected network, and
 * prints that network. computeDagFlow starts from committed values, takes each record's offset
 * away and pours the rest into the record's arcs in list order; writeBack goes the other way,
 * summing arc flows into the float decisions and deriving the booleans. Both directions share one
 * tolerance of 1e-6, at or below which a flow counts as zero. The network is only read here, so
 * what changes lives in the flows and the Dag that are passed in.
 */
#include "localsearch/flow/DetectedFlow.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <sstream>

#include "core/TraceContext.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

namespace {

constexpr double kDetectedFlowTolerance = 1e-6;

// The committed value of `node` brought under its upper bound, then above
// its lower bound; NaN stays NaN.
double clampedCommittedFlowValue(const Dag& dag, std::int32_t node) {
  const KernelDag& k = dag.kernel();
  double v = dag.value(static_cast<NodeIndex>(node));
  if (v > k.maxBound[node]) v = k.maxBound[node];
  if (v < k.minBound[node]) v = k.minBound[node];
  return v;
}

// Spreads max(0, v) over `arcs` in list order, each arc up to its capacity.
// False when v is NaN or the arcs cannot carry it all.
bool distributeOverFlowArcs(double v, const std::vector<std::int32_t>& arcs, const std::vector<double>& capacity,
                std::vector<double>& flows) {
  // std::max(0.0, NaN) yields 0.0, so without this test an undefined value would pass as a zero
  // flow.
  if (std::isnan(v)) return false;
  double rest = std::max(0.0, v);
  // With v = 7 and capacities 5 and 4 the arcs receive 5 and 2. Arcs that are not reached keep the
  // zero computeDagFlow assigned.
  for (std::int32_t a : arcs) {
    if (rest <= kDetectedFlowTolerance) return true;
    const double f = std::min(rest, capacity[a]);
    flows[a] = f;
    rest -= f;
  }
  return rest <= kDetectedFlowTolerance;
}

void printFlowRecordArcs(std::ostream& os, const DetectedFlow& flow, const std::vector<std::int32_t>& arcs) {
  for (std::int32_t a : arcs) {
    os << "  (" << flow.arcSource[a] << ") -> (" << flow.arcTarget[a] << ") cost " << flow.arcCost[a] << " ub "
       << flow.arcCapacity[a];
    for (std::uint32_t j = 0; j < flow.nbBools(); ++j) {
      if (flow.boolArcs[j].count(a) != 0) os << " bool #" << flow.boolNodes[j] << " boolCost " << flow.boolCost[j];
    }
    os << '\n';
  }
}

}  // namespace

std::string DetectedFlow::toString() const {
  std::ostringstream os;
  os << "Nb nodes " << nbNodes() << '\n';
  os << "Nb arcs " << nbArcs() << '\n';
  for (std::uint32_t i = 0; i < nbNodes(); ++i) os << "node (" << i << ") demand " << demands[i] << '\n';
  for (const FlowFloatRecord& f : floats) {
    os << "float #" << f.node << " lb " << f.offset << '\n';
    printFlowRecordArcs(os, *this, f.arcs);
  }
  for (const FlowSumRecord& s : sums) {
    os << "sum #" << s.node;
    if (s.hasSecondNode) os << " - #" << s.secondNode;
    os << " lb " << s.offset << '\n';
    printFlowRecordArcs(os, *this, s.arcs);
  }
  return os.str();
}

bool DetectedFlow::computeDagFlow(const Dag& dag, std::vector<double>& flows) const {
  // After a false return the flows are only partly filled and must not be used.
  flows.assign(nbArcs(), 0.0);
  for (const FlowFloatRecord& f : floats) {
    if (!distributeOverFlowArcs(clampedCommittedFlowValue(dag, f.node) - f.offset, f.arcs, arcCapacity, flows)) return false;
  }
  for (const FlowSumRecord& s : sums) {
    double v = clampedCommittedFlowValue(dag, s.node);
    // Each side is clamped into its own bounds before the subtraction; the difference is not
    // clamped, and one below the offset becomes a zero flow.
    if (s.hasSecondNode) v -= clampedCommittedFlowValue(dag, s.secondNode);
    if (!distributeOverFlowArcs(v - s.offset, s.arcs, arcCapacity, flows)) return false;
  }
  return true;
}

void DetectedFlow::writeBack(std::span<const double> flows, std::span<const std::int32_t> boolStates,
                             Dag& dag) const {
  const KernelDag& k = dag.kernel();
  std::ostream* os = trace(TraceChannel::Ls, 10);
  for (const FlowFloatRecord& f : floats) {
    double value = f.offset;
    for (std::int32_t a : f.arcs) value += flows[a];
    // A sum of flows can land slightly outside the decision's bounds through rounding.
    value = std::max(value, k.minBound[f.node]);
    value = std::min(value, k.maxBound[f.node]);
    if (os != nullptr) *os << "set flow on #" << f.node << " to " << value << std::endl;
    dag.commitEngine().setDecisionValue(dag, static_cast<NodeIndex>(f.node), value);
  }
  for (std::uint32_t j = 0; j < nbBools(); ++j) {
    const bool used = isBoolUsed(j, boolStates, flows);
    const auto node = static_cast<NodeIndex>(boolNodes[j]);
    if (os != nullptr) *os << "set bool on #" << node << " to " << (used ? 1 : 0) << std::endl;
    ValuePair& pair = dag.values(node);
    const double b = used ? 1.0 : 0.0;
    // A boolean that already has the wanted value is neither written nor marked as modified.
    if (pair.tValue != b) {
      pair.tValue = b;
      dag.commitEngine().markModified(dag, node);
    }
  }
}

bool DetectedFlow::isBoolUsed(std::uint32_t boolIndex, std::span<const std::int32_t> boolStates,
                              std::span<const double> flows) const {
  // A fixed state wins over the flows: On gives true with empty arcs, and Off gives false even
  // when an arc carries flow.
  if (boolStates[boolIndex] == kFlowBoolOn) return true;
  if (boolStates[boolIndex] == kFlowBoolOff) return false;
  for (std::int32_t a : boolArcs[boolIndex]) {
    if (flows[a] > kDetectedFlowTolerance) return true;
  }
  return false;
}

}  // namespace vorlan
