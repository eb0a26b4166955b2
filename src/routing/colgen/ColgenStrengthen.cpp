// Strengthening of a converged master: rounded capacity cuts on the arc
// flows of the master solution, then larger ng-neighbourhoods against the
// cycles of the routes in use. The rank-one cuts, tried last, are in
// ColgenRankOneCuts.cpp.
//
// Each step either changes the master, and the column generation resumes
// to price against the new rows or the tighter route set, or leaves it
// untouched and hands over to the next step. When none changes anything,
// the bound of the node is final.
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <vector>

#include "core/TraceContext.h"
#include "routing/capcuts/CapacityCutSeparation.h"
#include "routing/capcuts/CutPool.h"
#include "routing/colgen/RouteFunctions.h"
#include "routing/colgen/VrpColGenSolver.h"
#include "routing/vrp/VrpEdgeList.h"
#include "routing/vrp/VrpModel.h"

namespace vorlan {

namespace colgen_strengthen_detail {

constexpr double kFlowTolerance = 1e-6;
constexpr std::int32_t kMaxCutsPerCall = 100;
constexpr double kSeparationTolerance = 1e-6;

}  // namespace colgen_strengthen_detail

bool VrpColGenSolver::strengthen() {
  const std::int32_t rowsBefore = master.constraintCount();
  if (separateCapacityCuts()) {
    if (auto* os = trace(TraceChannel::Vrp, 4))
      *os << (master.constraintCount() - rowsBefore) << " RCCs added, " << capacityCuts.size() << " total"
          << std::endl;
    return true;
  }
  tick();
  if (stopRequested || resyncRequested) return true;

  const std::size_t poolBefore = columns.size();
  if (updateNgNeighbourhoods()) {
    if (auto* os = trace(TraceChannel::Vrp, 4))
      *os << "Ng paths updated, removed " << (poolBefore - columns.size()) << " non elementary paths" << std::endl;
    return true;
  }
  tick();
  if (stopRequested || resyncRequested) return true;

  const std::size_t rankOneBefore = rankOneCuts.size() + subsetRowCuts.size();
  if (separateRankOneCuts()) {
    const std::size_t total = rankOneCuts.size() + subsetRowCuts.size();
    if (auto* os = trace(TraceChannel::Vrp, 4))
      *os << (total - rankOneBefore) << " R1Cs added, " << total << " total" << std::endl;
    return true;
  }
  tick();
  if (stopRequested || resyncRequested) return true;

  sendIntegralSolution();
  if (auto* os = trace(TraceChannel::Vrp, 3))
    *os << "VRP colgen ended with final lower bound " << lowerBound << std::endl;
  return false;
}

void VrpColGenSolver::computeArcFlows() {
  using colgen_strengthen_detail::kFlowTolerance;
  arcFlows.assign(nbCustomers + 1, std::vector<double>(nbCustomers + 1, 0.0));
  for (std::size_t p = 0; p < columns.size(); ++p) {
    const std::vector<std::uint32_t>& cs = columns[p]->customers;
    if (cs.empty()) continue;
    const double v = master.getVariableValue(masterColumn(static_cast<std::uint32_t>(p)));
    if (v < kFlowTolerance) continue;
    arcFlows[0][cs.front() + 1] += v;
    for (std::size_t k = 0; k + 1 < cs.size(); ++k) arcFlows[cs[k] + 1][cs[k + 1] + 1] += v;
    arcFlows[cs.back() + 1][0] += v;
  }
}

std::vector<std::vector<double>> VrpColGenSolver::separationDemands() const {
  std::vector<std::vector<double>> result;
  result.reserve(nbCapacityConstraints);
  for (const CapacityConstraint& cc : model->capacityConstraints) {
    std::vector<double> perNode(nbCustomers + 1, 0.0);
    for (std::uint32_t c = 0; c < nbCustomers && c < cc.demands.size(); ++c) perNode[c + 1] = cc.demands[c];
    result.push_back(std::move(perNode));
  }
  return result;
}

bool VrpColGenSolver::separateCapacityCuts() {
  using namespace colgen_strengthen_detail;
  const auto n = static_cast<std::int32_t>(nbCustomers);
  const std::vector<std::vector<double>> nodeDemands = separationDemands();
  VrpEdgeList edges;
  edgeListFromFlows(edges, arcFlows);

  for (std::uint32_t k = 0; k < nbCapacityConstraints; ++k) {
    TransientCutPool newCuts(kMaxCutsPerCall);
    unsigned char integralAndFeasible = 0;
    double largestViolation = 0;
    RCC_Separate(n, nodeDemands[k].data(), model->capacityConstraints[k].truckCapacity, edges.edgeCount(),
                 edges.tails.data(), edges.heads.data(), edges.values.data(), capacityCutPool, kMaxCutsPerCall,
                 kSeparationTolerance, kSeparationTolerance, &integralAndFeasible, &largestViolation, newCuts.pool);
    // Integral flows that respect the capacity are routes: no capacity cut
    // can cut them off, for this constraint or another.
    if (integralAndFeasible != 0) return false;
    if (newCuts.pool->size == 0) continue;

    for (std::int32_t j = 0; j < newCuts.pool->size; ++j) {
      const CutRecord* record = newCuts.pool->slots[j];
      if (record == nullptr) continue;
      const std::int32_t size = record->nodeListSize;
      VrpColgenCapacityCut cut;
      // A large set is written over its complement, whose row holds fewer
      // arcs of each route.
      cut.storedAsGiven = n / 2 >= size;
      cut.fillFromCutRecord(*record, n);
      cut.listMembers(n);
      cut.rhs = record->rightHandSide + (cut.storedAsGiven ? 0.0 : static_cast<double>(n - 2 * size));
      cut.row = master.constraintCount();
      addCapacityCut(cut);
      CUTPOOL_Move(newCuts.pool, capacityCutPool, j, 0);
    }
    return true;
  }
  return false;
}

void VrpColGenSolver::addCapacityCut(const VrpColgenCapacityCut& cut) {
  capacityCuts.push_back(cut);
  std::vector<std::int32_t> cols;
  std::vector<double> values;
  if (!cut.storedAsGiven) {
    // Every route enters and leaves the complement through the depot once
    // more than it crosses into the set: the truck columns take that back.
    for (std::uint32_t t = 0; t < nbTruckTypes; ++t) {
      cols.push_back(static_cast<std::int32_t>(t));
      values.push_back(-1.0);
    }
  }
  for (std::size_t p = 0; p < columns.size(); ++p) {
    const double a = cut.columnCoefficient(*columns[p]);
    if (std::fabs(a) <= kEntryTolerance) continue;
    cols.push_back(masterColumn(static_cast<std::uint32_t>(p)));
    values.push_back(a);
  }
  master.addConstraint(static_cast<std::int32_t>(cols.size()), cols.data(), values.data(), mipsolver::BoundKind::Upper,
                       -std::numeric_limits<double>::infinity(), cut.rhs);
}

bool VrpColGenSolver::updateNgNeighbourhoods() {
  using colgen_strengthen_detail::kFlowTolerance;
  bool found = false;
  for (std::size_t p = 0; p < columns.size(); ++p) {
    const std::vector<std::uint32_t>& cs = columns[p]->customers;
    if (cs.size() < 2) continue;
    const double v = master.getVariableValue(masterColumn(static_cast<std::uint32_t>(p)));
    if (v < kFlowTolerance) continue;
    for (const auto& [first, second] : routeCycles(cs, *model)) {
      found = true;
      // The customers inside the cycle must remember its repeated one, so
      // that the pricing can no longer return to it.
      for (std::int32_t k = first + 1; k < second; ++k)
        ngNeighbourhoods[cs[static_cast<std::size_t>(k)] + 2].set(cs[static_cast<std::size_t>(first)] + 2);
    }
  }
  if (!found) return false;
  removeNonNgColumns();
  return true;
}

void VrpColGenSolver::removeNonNgColumns() {
  std::vector<std::uint32_t> marked;
  for (std::size_t p = 0; p < columns.size(); ++p) {
    PricingBitset memory(nbVertices);
    for (const std::uint32_t c : columns[p]->customers) {
      const std::uint32_t v = c + 2;
      if (memory.test(v)) {
        marked.push_back(static_cast<std::uint32_t>(p));
        break;
      }
      memory.andWith(ngNeighbourhoods[v]);
      memory.set(v);
    }
  }
  removeColumns(marked);
}

}  // namespace vorlan
