// One round of the branch-cut-price tree: the best open node is loaded into
// the column-generation master as extra rows, then either evaluated by
// column generation or, when it was evaluated before, split by strong
// branching into two children; its rows are removed before the next round.
//
// Soundness of closing. A node leaves the tree in three ways, and only with
// a proof:
//  - infeasible: its bound became +infinity, which the column generation
//    only reports with a Farkas proof (or a proven dual bound);
//  - bounded: its proven bound reaches the upper bound;
//  - solved: the column generation ended with an integral solution.
// A run that failed (the column generation reported an error, the tree
// stops with ERROR) closes nothing: the node's bound is not counted in
// closedLowerBound, and the run ends without a proof of optimality; only a
// solution the model accepted during the run is still taken.
// Every closed node's bound goes into closedLowerBound, so the global lower
// bound never rises above a bound that was not proven for all of the tree.
//
// A fractional node is pushed back with its branching candidates. When the
// generators of the enabled families find none (a fractional master whose
// arc flows, truck counts and sets all look integral), the arc family is
// tried as well when it was switched off for undirected pricing (two
// routes that are reversals of each other differ only there). When even
// that finds nothing, the node cannot be split: it is dropped with its
// bound kept in closedLowerBound, so that the tree never proves a bound
// above it and never mistakes it for a solved node. A child that finds the
// node store full is given up the same way, at its parent's bound.
//
// Strong branching re-solves the master from the parent's saved basis with
// the dual simplex, once per side of each candidate, and scores a candidate
// by the product of the two relative gains (clamped to [1e-6, 10000]); a
// candidate one of whose sides could not be evaluated keeps no score, and
// when none scores the random index drawn beforehand stands.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include "algorithms/mipsolver/MipSolver.h"
#include "core/NumericHelpers.h"
#include "core/TraceContext.h"
#include "model/ObjectiveComparator.h"
#include "routing/bcp/BcpNode.h"
#include "routing/bcp/BranchCutPriceSolver.h"
#include "routing/bcp/BranchingDecisions.h"
#include "routing/colgen/VrpColGenSolver.h"
#include "routing/vrp/VrpModel.h"

namespace vorlan {

namespace bcpnodeprocessing_detail {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNodeBoundTolerance = 1e-6;
constexpr double kMinGain = 1e-6;
constexpr double kMaxGain = 10000.0;
constexpr std::int32_t kDualSimplex = 2;

// Only an optimal point gives the LP's value; anything else counts as no
// solution, as in the column generation's own re-solve.
bool hasPrimalSolution(const mipsolver::MipSolver& lp) {
  return lp.getStatus() == mipsolver::SolveStatus::Optimal && lp.hasObjectiveValue();
}

// The master's values and basis statuses, to restart every candidate's
// solves from the parent's optimum.
struct MasterStart {
  std::vector<double> columnValues;
  std::vector<mipsolver::BasisStatus> columnStatuses;
  std::vector<double> rowValues;
  std::vector<mipsolver::BasisStatus> rowStatuses;

  void save(const mipsolver::MipSolver& lp) {
    const std::int32_t columns = lp.variableCount();
    const std::int32_t rows = lp.constraintCount();
    for (std::int32_t j = 0; j < columns; ++j) {
      columnValues.push_back(lp.getVariableValue(j));
      columnStatuses.push_back(lp.getVariableBasisStatus(j));
    }
    for (std::int32_t r = 0; r < rows; ++r) {
      rowValues.push_back(lp.getConstraintValue(r));
      rowStatuses.push_back(lp.getConstraintBasisStatus(r));
    }
  }

  void restore(mipsolver::MipSolver& lp) const {
    lp.clearSolution();
    for (std::size_t r = 0; r < rowValues.size(); ++r)
      lp.setConstraintStart(static_cast<std::int32_t>(r), rowValues[r], rowStatuses[r]);
    for (std::size_t j = 0; j < columnValues.size(); ++j)
      lp.setVariableStart(static_cast<std::int32_t>(j), columnValues[j], columnStatuses[j]);
  }
};

// Deletes the master row of the last branching row and forgets it.
void dropLastBranchingRow(VrpColGenSolver& colgen) {
  colgen.master.removeConstraint(colgen.branchingRows.back().row);
  colgen.branchingRows.pop_back();
}

// A NaN gain (an infinite value over an infinite norm) stays NaN, and a
// NaN score never beats the best one.
double clampedGain(double value, double parent, double norm) {
  const double gain = (value - parent) / norm;
  if (gain < kMinGain) return kMinGain;
  if (gain > kMaxGain) return kMaxGain;
  return gain;
}

void lowerClosedBound(double& closedLowerBound, double bound) {
  if (bound < closedLowerBound || std::isnan(bound)) closedLowerBound = bound;
}

std::ostream& nodeHead(std::ostream& os, const BcpNode& node) {
  return os << "BCP solver's current processed node (with id = " << node.id;
}

}  // namespace bcpnodeprocessing_detail

void BcpNode::saveDuals(const std::vector<double>& duals, std::size_t start) {
  const std::size_t m = decisions.size();
  const auto at = [&duals](std::size_t i) { return i < duals.size() ? duals[i] : 0.0; };
  savedBranchDuals.clear();
  for (std::size_t i = start; i < start + m; ++i) savedBranchDuals.push_back(at(i));
  savedDuals.clear();
  for (std::size_t i = 0; i < start; ++i) savedDuals.push_back(at(i));
  for (std::size_t i = start + m; i < duals.size(); ++i) savedDuals.push_back(duals[i]);
}

void VrpBranchCutPriceSolver::processNextNode() {
  currentNode = &popNode();
  BcpNode& node = *currentNode;
  const auto rows = static_cast<std::size_t>(colgen.master.constraintCount());
  applyNodeDecisions(node);
  colgen.lowerBound = node.lowerBound;

  bool undirected = model->symmetricCosts && !model->hasTimeWindows();
  for (const VrpBcpBranchingDecision* d : node.decisions) {
    if (!undirected) break;
    undirected = d->undirectedCompatible();
  }
  colgen.symmetricPricing = undirected;
  // Rank-one cuts are separated at the root only.
  colgen.rankOneEnabled = node.isRoot;

  if (node.lowerBound == -bcpnodeprocessing_detail::kInfinity) {
    colgen.initializeDuals();
  } else {
    std::vector<double> center = node.savedDuals;
    center.resize(rows, 0.0);
    center.insert(center.end(), node.savedBranchDuals.begin(), node.savedBranchDuals.end());
    colgen.stabilityCenter = std::move(center);
  }
  colgen.stopRequested = false;

  if (!isStopRequested() && node.status == 1) {
    const std::int32_t k = selectBranchingCandidate(node.candidates);
    if (k == -1) {
      node.status = 0;
    } else {
      BranchingCandidate& chosen = node.candidates[static_cast<std::size_t>(k)];
      createChild(node, chosen.first);
      createChild(node, chosen.second);
    }
  }
  if (!isStopRequested() && node.status != 1) {
    evaluateNode();
    const BcpStopReason r = reason();
    if (r == BcpStopReason::RUNNING || r == BcpStopReason::RESTART) colgen.removeColumnsAboveBound(upperBound);
  }
  removeNodeDecisionRows(node);
  currentNode = nullptr;
}

void VrpBranchCutPriceSolver::applyNodeDecisions(BcpNode& node) {
  if (node.isRoot) return;
  const auto nbTypes = static_cast<std::int32_t>(colgen.nbTruckTypes);
  for (VrpBcpBranchingDecision* d : node.decisions) {
    const std::int32_t row = colgen.master.constraintCount();
    appendDecisionRow(colgen.master, *d, nbTypes, colgen.columns);
    colgen.branchingRows.push_back(BranchingRow{row, d});
  }
}

void VrpBranchCutPriceSolver::removeNodeDecisionRows(BcpNode& node) {
  if (node.isRoot || colgen.branchingRows.empty()) return;
  std::vector<std::int32_t> removed;
  removed.reserve(colgen.branchingRows.size());
  for (const BranchingRow& b : colgen.branchingRows) removed.push_back(b.row);
  std::sort(removed.begin(), removed.end());
  if (removed.back() - removed.front() + 1 == static_cast<std::int32_t>(removed.size()))
    colgen.master.removeConstraintRange(removed.front(), removed.back());
  else
    colgen.master.removeConstraints(static_cast<std::int32_t>(removed.size()), removed.data());
  // Rows behind the deleted ones move down by the number deleted before them.
  const auto shift = [&removed](std::int32_t& row) {
    if (row < 0) return;
    row -= static_cast<std::int32_t>(std::lower_bound(removed.begin(), removed.end(), row) - removed.begin());
  };
  for (VrpColgenCapacityCut& cut : colgen.capacityCuts) shift(cut.row);
  for (auto& cut : colgen.rankOneCuts) shift(cut->row);
  for (auto& cut : colgen.subsetRowCuts) shift(cut->row);
  colgen.branchingRows.clear();
}

void VrpBranchCutPriceSolver::evaluateNode() {
  using namespace bcpnodeprocessing_detail;
  BcpNode& node = *currentNode;
  const auto c0 = static_cast<std::uint32_t>(colgen.columns.size());
  colgen.run();
  colgen.pendingColumns.clear();
  node.status = 1;

  // A failed run proves nothing about the node: it is neither closed nor
  // counted, and the tree stops on the error. A solution the model
  // accepted during the run is still a solution.
  if (reason() == BcpStopReason::ERROR) {
    if (node.solution.has_value() && node.solutionValue < upperBound &&
        !approxEqual(node.solutionValue, upperBound, kNodeBoundTolerance)) {
      refineUpperBound(node.solutionValue);
      publishSolution(node);
      processMessages();
    }
    return;
  }

  const auto closeWithoutSolution = [this, &node, c0] {
    lowerClosedBound(closedLowerBound, node.lowerBound);
    colgen.removeColumnsFrom(c0);
  };
  if (node.lowerBound == kInfinity) {
    if (auto* os = trace(TraceChannel::Vrp, 3)) nodeHead(*os, node) << ") is infeasible" << std::endl;
    closeWithoutSolution();
    return;
  }
  if (node.lowerBound >= upperBound || approxEqual(node.lowerBound, upperBound, kNodeBoundTolerance)) {
    if (auto* os = trace(TraceChannel::Vrp, 3)) nodeHead(*os, node) << ") cannot improve global bounds" << std::endl;
    closeWithoutSolution();
    return;
  }
  if (node.solution.has_value()) {
    if (auto* os = trace(TraceChannel::Vrp, 3)) nodeHead(*os, node) << ") has a valid integer solution" << std::endl;
    lowerClosedBound(closedLowerBound, node.lowerBound);
    if (node.solutionValue < upperBound && !approxEqual(node.solutionValue, upperBound, kNodeBoundTolerance)) {
      refineUpperBound(node.solutionValue);
      publishSolution(node);
      processMessages();
    }
    return;
  }

  if (reason() != BcpStopReason::RUNNING) return;
  // A node evaluated again (strong branching found no master solution)
  // gets candidates from its new master solution only.
  node.candidates.clear();
  for (const auto& [type, count] : candidateTypes) {
    if (count <= 0) continue;
    switch (type) {
      case 0: generateArcCandidates(node.candidates, count); break;
      case 1: generateGubArcCandidates(node.candidates, count); break;
      case 2: generateEdgeCandidates(node.candidates, count); break;
      case 3: generateTruckCandidates(node.candidates, count); break;
      case 4: colgen.branchingSetCandidates(node.candidates, count); break;
      case 5: generateCustomerTruckCandidates(node.candidates, count); break;
      case 6: generateGubCustomerTruckCandidates(node.candidates, count); break;
      case 7: generateClusterCandidates(node.candidates, count); break;
      case 8: generateBetweenClustersCandidates(node.candidates, count); break;
      default: break;
    }
  }
  // Undirected pricing switched the arc family off; a master that is
  // fractional only in the orientation of its routes splits on an arc.
  constexpr std::int32_t kFallbackCount = 5;
  if (node.candidates.empty() && candidateTypes.find(0) == candidateTypes.end())
    generateArcCandidates(node.candidates, kFallbackCount);
  if (node.candidates.empty()) {
    if (auto* os = trace(TraceChannel::Vrp, 3))
      nodeHead(*os, node) << ") is fractional without branching candidate, dropped with its bound" << std::endl;
    lowerClosedBound(closedLowerBound, node.lowerBound);
    return;
  }
  const std::size_t start =
      colgen.branchingRows.empty() ? 0 : static_cast<std::size_t>(colgen.branchingRows.front().row);
  node.saveDuals(colgen.stabilityCenter, start);
  pushNode(node);
}

void VrpBranchCutPriceSolver::createChild(BcpNode& parent, std::unique_ptr<VrpBcpBranchingDecision>& slot) {
  VrpBcpBranchingDecision* decision = slot.get();
  decisions.push_back(std::move(slot));
  if (!nodeStore.empty() && nodeStore.size() >= nodeStore.maxNodes) {
    // No room for the child: its subtree is given up, and its bound (at
    // least the parent's) stays counted so the global bound remains proven.
    bcpnodeprocessing_detail::lowerClosedBound(closedLowerBound, parent.lowerBound);
    return;
  }
  BcpNode& child = nodeStore.newNode();
  child.isRoot = false;
  child.lowerBound = parent.lowerBound;
  child.solutionValue = bcpnodeprocessing_detail::kInfinity;
  child.decisions = parent.decisions;
  child.decisions.push_back(decision);
  child.status = 0;
  child.savedDuals = parent.savedDuals;
  child.savedBranchDuals = parent.savedBranchDuals;
  pushNode(child);
}

std::int32_t VrpBranchCutPriceSolver::selectBranchingCandidate(std::vector<BranchingCandidate>& candidates) {
  using namespace bcpnodeprocessing_detail;
  const auto n = static_cast<std::uint32_t>(candidates.size());
  // Nothing to branch on: the caller evaluates the node again.
  if (n == 0) return -1;
  if (n == 1) {
    if (auto* os = trace(TraceChannel::Vrp, 3))
      *os << "BCP strong branching selected decision of type " << candidates[0].first->typeName()
          << " (only candidate)" << std::endl;
    return 0;
  }
  double parent = 0.0;
  const bool ok = colgen.evaluateMaster(parent);
  rngState = rngState * 1664525u + 1013904223u;
  const auto k = static_cast<std::int32_t>((static_cast<std::uint64_t>(n) * rngState) >> 32);
  if (isStopRequested() || colgen.resyncRequested || !ok) return k;
  if (!hasPrimalSolution(colgen.master)) return -1;
  const double norm = std::max(1e-6, upperBound - parent);

  MasterStart start;
  start.save(colgen.master);
  double best = 0.0;
  std::int32_t chosen = k;
  for (std::uint32_t i = 0; i < n; ++i) {
    BranchingCandidate& candidate = candidates[i];
    start.restore(colgen.master);
    colgen.addBranchingRow(candidate.first.get());
    colgen.master.setIntParameter(mipsolver::kParamAlgorithm, kDualSimplex);
    colgen.optimizeMaster();
    double left = kInfinity;
    const bool leftOk = !colgen.stopRequested && !colgen.resyncRequested && !colgen.masterError;
    if (leftOk && hasPrimalSolution(colgen.master)) left = colgen.master.getObjectiveValue();
    dropLastBranchingRow(colgen);

    for (VrpCallback* cb : callbacks) cb->tick();
    if (upperBound < kInfinity && relativeDifference(upperBound, lowerBound) <= settings->gapLimit) {
      requestStop(BcpStopReason::OPT);
      return 0;
    }
    if (stopRequested || colgen.resyncRequested) return 0;
    if (!leftOk) continue;

    start.restore(colgen.master);
    colgen.addBranchingRow(candidate.second.get());
    double right = 0.0;
    const bool rightOk = colgen.evaluateMaster(right);
    dropLastBranchingRow(colgen);
    if (isStopRequested() || colgen.resyncRequested) return 0;
    if (!rightOk) continue;
    const double score = clampedGain(left, parent, norm) * clampedGain(right, parent, norm);
    if (score > best) {
      best = score;
      chosen = static_cast<std::int32_t>(i);
    }
  }
  if (auto* os = trace(TraceChannel::Vrp, 3))
    *os << "BCP strong branching selected decision of type "
        << candidates[static_cast<std::size_t>(chosen)].first->typeName() << std::endl;
  return chosen;
}

}  // namespace vorlan
