// What the branch-cut-price tree asks of the column generation between two
// runs: branching rows, re-solves of the master for candidate evaluation,
// column removals, flows and truck counts for the choice of branchings,
// the lowering of the lateness limit, and the hand-over of integral master
// solutions.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include "core/TraceContext.h"
#include "routing/bcp/BcpNode.h"
#include "routing/capcuts/BranchingSets.h"
#include "routing/capcuts/CutPool.h"
#include "routing/colgen/ColgenCallback.h"
#include "routing/colgen/VrpColGenSolver.h"
#include "routing/vrp/VrpEdgeList.h"
#include "routing/vrp/VrpModel.h"
#include "routing/vrp/VrpSolution.h"

namespace vorlan {

namespace colgen_tree_services_detail {

// Used for both ends of the integrality test: values up to it count as 0, values from 1 minus it
// as 1.
constexpr double kValueTolerance = 1e-6;
constexpr std::int32_t kDualSimplex = 2;
// A boundary flow of 3 corresponds to the fraction 0.5 computed in branchingSetCandidates.
constexpr double kBoundaryTarget = 3.0;

// The limit lies just below 2^53, up to which a double holds every integer exactly. It also keeps
// the conversion to 64 bits and the sum in trucksForDemand from overflowing.
bool isWhole(double x) noexcept { return std::isfinite(x) && std::fabs(x) < 9.0e15 && x == std::floor(x); }

// The trucks of one capacity that carry a demand: ceil(demand / capacity).
// With integral data the quotient is rounded on integers, so that a demand
// that is an exact multiple of the capacity never takes one truck more, and
// one unit above it never one less; other data keep a small tolerance
// against the rounding of the division.
double trucksForDemand(double demand, double capacity) noexcept {
  // Written as a negation so that a NaN demand gives 0 as well.
  if (!(demand > 0)) return 0.0;
  if (isWhole(demand) && isWhole(capacity) && capacity > 0) {
    const auto d = static_cast<std::int64_t>(demand);
    const auto q = static_cast<std::int64_t>(capacity);
    // For capacity 50, a demand of 100 gives 149 / 50 = 2 and a demand of 101 gives 150 / 50 = 3.
    return static_cast<double>((d + q - 1) / q);
  }
  return std::ceil(demand / capacity - 1e-6);
}

// Frees a transient cut pool however the call ends.
struct TransientSetPool {
  CutPool* pool = nullptr;
  explicit TransientSetPool(std::int32_t dimension) { CUTPOOL_Create(&pool, dimension); }
  ~TransientSetPool() { CUTPOOL_Free(&pool); }
  // A copy would free the same pool a second time.
  TransientSetPool(const TransientSetPool&) = delete;
  TransientSetPool& operator=(const TransientSetPool&) = delete;
};

}  // namespace colgen_tree_services_detail

// Writes the decision as a row over the present columns, with the truck columns first and the
// route columns after them. Coefficients within kEntryTolerance of zero are left out of the sparse
// row.
void VrpColGenSolver::addBranchingRow(VrpBcpBranchingDecision* decision) {
  std::vector<std::int32_t> cols;
  std::vector<double> values;
  for (std::uint32_t t = 0; t < nbTruckTypes; ++t) {
    const double a = decision->truckTypeCoefficient(static_cast<std::int32_t>(t));
    if (std::fabs(a) <= kEntryTolerance) continue;
    cols.push_back(static_cast<std::int32_t>(t));
    values.push_back(a);
  }
  for (std::size_t p = 0; p < columns.size(); ++p) {
    const double a = decision->columnCoefficient(*columns[p]);
    if (std::fabs(a) <= kEntryTolerance) continue;
    cols.push_back(masterColumn(static_cast<std::uint32_t>(p)));
    values.push_back(a);
  }
  // Read before the row is added, when the count equals the index the new row will get.
  const std::int32_t row = master.constraintCount();
  // A sense other than kRowAtLeast is written as an upper bound.
  const double rhs = decision->rightHandSide();
  constexpr double inf = std::numeric_limits<double>::infinity();
  if (decision->rowSense() == kRowAtLeast)
    master.addConstraint(static_cast<std::int32_t>(cols.size()), cols.data(), values.data(),
                         mipsolver::BoundKind::Lower, rhs, inf);
  else
    master.addConstraint(static_cast<std::int32_t>(cols.size()), cols.data(), values.data(),
                         mipsolver::BoundKind::Upper, -inf, rhs);
  // Keeps the bare pointer, so the decision must live as long as this entry is used.
  branchingRows.push_back({row, decision});
}

// False means that the solve was interrupted or failed, and value is then left untouched. True
// with an infinite value means that the master has no optimal solution to offer, which ranks such
// a candidate as the worst possible bound.
bool VrpColGenSolver::evaluateMaster(double& value) {
  // Added rows leave the last basis dual feasible, so the dual simplex can continue from it. The
  // parameter stays set after the call.
  master.setIntParameter(mipsolver::kParamAlgorithm, colgen_tree_services_detail::kDualSimplex);
  optimizeMaster();
  if (stopRequested || resyncRequested || masterError) return false;
  const bool primal = master.getStatus() == mipsolver::SolveStatus::Optimal && master.hasObjectiveValue();
  value = primal ? master.getObjectiveValue() : std::numeric_limits<double>::infinity();
  return true;
}

// The small margin keeps columns whose bound equals the upper bound up to rounding.
void VrpColGenSolver::removeColumnsAboveBound(double upperBound) {
  const std::size_t before = columns.size();
  std::vector<std::uint32_t> marked;
  for (std::size_t p = 0; p < columns.size(); ++p)
    if (columns[p]->bound > upperBound + 1e-6) marked.push_back(static_cast<std::uint32_t>(p));
  removeColumns(marked);
  if (auto* os = trace(TraceChannel::Vrp, 3))
    *os << "BCP solver removed " << marked.size() << "/" << before << " columns, " << columns.size() << " remaining"
        << std::endl;
}

// Removes the tail of the pool from position first on; a position at or past the end removes
// nothing.
void VrpColGenSolver::removeColumnsFrom(std::uint32_t first) {
  std::vector<std::uint32_t> marked;
  for (std::size_t p = first; p < columns.size(); ++p) marked.push_back(static_cast<std::uint32_t>(p));
  removeColumns(marked);
  if (auto* os = trace(TraceChannel::Vrp, 3))
    *os << "BCP solver removed all " << marked.size() << " columns previously generated, " << columns.size()
        << " remaining" << std::endl;
}

// Lowering the limit of the row is not enough to keep late routes out: under a limit of 10, a
// route with coefficient 15 at value 0.5 adds just 7.5 to the row. Such columns are therefore
// removed one by one, by their coefficient.
void VrpColGenSolver::removeLateColumns() {
  if (latenessRow_ < 0) return;
  const std::int32_t length = master.rowLength(latenessRow_);
  std::vector<std::int32_t> cols(static_cast<std::size_t>(std::max(length, 0)));
  std::vector<double> values(cols.size());
  const std::int32_t read = length > 0 ? master.getRow(latenessRow_, cols.data(), values.data()) : 0;
  const auto T = static_cast<std::int32_t>(nbTruckTypes);
  std::vector<std::uint32_t> marked;
  for (std::int32_t e = 0; e < read; ++e) {
    // Route columns follow the truck columns: with two truck types, master column 5 is route 3.
    // Negative results are truck columns and are passed over.
    const std::int32_t p = cols[static_cast<std::size_t>(e)] - T;
    if (p < 0 || static_cast<std::size_t>(p) >= columns.size()) continue;
    // A route exactly at the limit stays.
    if (values[static_cast<std::size_t>(e)] > maxLateness) marked.push_back(static_cast<std::uint32_t>(p));
  }
  // The order of the row entries is not relied on: the positions go to removeColumns ascending and
  // distinct, as from the other callers here.
  std::sort(marked.begin(), marked.end());
  marked.erase(std::unique(marked.begin(), marked.end()), marked.end());
  removeColumns(marked);
}

// Entry [c][t] sums the values of the routes of type t through customer c. Customers count from 0
// here, whereas arcFlows keeps index 0 for the depot. A route that visits a customer twice adds
// its value twice.
std::vector<std::vector<double>> VrpColGenSolver::customerTruckFlows() const {
  std::vector<std::vector<double>> flows(nbCustomers, std::vector<double>(nbTruckTypes, 0.0));
  for (std::size_t p = 0; p < columns.size(); ++p) {
    const double v = master.getVariableValue(masterColumn(static_cast<std::uint32_t>(p)));
    if (v < colgen_tree_services_detail::kValueTolerance) continue;
    const auto t = static_cast<std::size_t>(columns[p]->truckType);
    for (const std::uint32_t c : columns[p]->customers) flows[c][t] += v;
  }
  return flows;
}

// Computes the truck number for each capacity constraint separately and returns the largest.
// Filling the largest trucks first gives the smallest number that can carry the demand by capacity
// alone, whatever the split of customers over routes.
std::uint32_t VrpColGenSolver::minTrucksForCustomers(const std::vector<std::uint32_t>& customers) const {
  using colgen_tree_services_detail::trucksForDemand;
  std::uint32_t result = 0;
  for (std::uint32_t k = 0; k < nbCapacityConstraints; ++k) {
    const std::vector<double>& demand = model->capacityConstraints[k].demands;
    double d = 0;
    for (const std::uint32_t c : customers)
      if (c < demand.size()) d += demand[c];
    // (number of trucks, capacity) per type, the largest trucks first.
    std::vector<std::pair<std::uint32_t, double>> fleet;
    for (std::uint32_t t = 0; t < nbTruckTypes; ++t) fleet.emplace_back(model->nbTrucksOfType(t), truckCapacity(t, k, false));
    std::stable_sort(fleet.begin(), fleet.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::uint32_t m = 0;
    for (const auto& type : fleet) {
      // With one truck of 10 and three of 6, a demand of 25 fills the first, leaves 15, and 15 <=
      // 18 asks for ceil(15 / 6) = 3 more: 4 trucks. If the demand exceeds the whole fleet, the
      // loop ends with m at the fleet size.
      const double carried = static_cast<double>(type.first) * type.second;
      // The tolerance keeps a rounding residue of the summed demands from spilling over to the
      // next type.
      if (d <= carried || std::fabs(d - carried) <= 1e-6) {
        m += static_cast<std::uint32_t>(trucksForDemand(d, type.second));
        break;
      }
      d -= carried;
      m += type.first;
    }
    result = std::max(result, m);
  }
  return result;
}

// Appends at most maxCount candidates and leaves those already in the list alone. The sets are
// derived from arcFlows as last computed, so the flows must belong to the current master solution.
void VrpColGenSolver::branchingSetCandidates(std::vector<BranchingCandidate>& candidates, std::int32_t maxCount) {
  using namespace colgen_tree_services_detail;
  if (maxCount <= 0) return;
  const std::size_t first = candidates.size();
  const auto n = static_cast<std::int32_t>(nbCustomers);
  const std::vector<std::vector<double>> nodeDemands = separationDemands();
  VrpEdgeList edges;
  edgeListFromFlows(edges, arcFlows);

  for (std::uint32_t k = 0; k < nbCapacityConstraints; ++k) {
    TransientSetPool sets(maxCount);
    BRSET_Separate(n, nodeDemands[k].data(), model->capacityConstraints[k].truckCapacity, edges.edgeCount(),
                   edges.tails.data(), edges.heads.data(), edges.values.data(), capacityCutPool, kBoundaryTarget,
                   maxCount, sets.pool);
    for (std::int32_t j = 0; j < sets.pool->size; ++j) {
      const CutRecord* record = sets.pool->slots[j];
      if (record == nullptr) continue;
      VrpColgenCustomerSubset subset;
      // The set is kept as it is, whatever its size; capacity cuts, by contrast, switch to the
      // complement for large sets.
      subset.storedAsGiven = true;
      subset.fillFromCutRecord(*record, n);
      subset.listMembers(n);
      const auto size = static_cast<double>(subset.members.size());
      BranchingCandidate candidate;
      // Maps the boundary flow to a branching fraction: 2 gives 0, 3 gives 0.5 and 4 gives 1.
      candidate.fraction = (record->rightHandSide - 2) / 2;
      // A route that passes once through a set of 4 customers uses 3 arcs inside it, and two
      // passes that cover it use 2. These are the size - 1 and size - 2 of the two children.
      candidate.first = std::make_unique<VrpBcpSetBranching>(static_cast<std::int32_t>(VrpBcpDecisionType::Set),
                                                             subset, true, size - 1);
      candidate.second = std::make_unique<VrpBcpSetBranching>(static_cast<std::int32_t>(VrpBcpDecisionType::Set),
                                                              subset, false, size - 2);
      candidates.push_back(std::move(candidate));
    }
  }

  // Each capacity constraint may bring up to maxCount sets, so the total can exceed the limit.
  // Below it, the candidates keep the order in which they were found.
  const std::size_t appended = candidates.size() - first;
  if (appended <= static_cast<std::size_t>(maxCount)) return;
  // Sets crossed by about three routes split the flow most evenly.
  std::stable_sort(candidates.begin() + static_cast<std::ptrdiff_t>(first), candidates.end(),
                   [](const BranchingCandidate& a, const BranchingCandidate& b) {
                     return std::fabs(a.fraction - 0.5) < std::fabs(b.fraction - 0.5);
                   });
  candidates.resize(first + static_cast<std::size_t>(maxCount));
}

void VrpColGenSolver::sendIntegralSolution() {
  VrpSolution solution;
  solution.nbTruckTypes = nbTruckTypes;
  solution.routes.assign(nbTruckTypes, {});
  solution.valid = true;
  for (std::size_t p = 0; p < columns.size(); ++p) {
    const double v = master.getVariableValue(masterColumn(static_cast<std::uint32_t>(p)));
    if (v <= colgen_tree_services_detail::kValueTolerance) continue;
    // One fractional route is enough to give up: nothing is sent.
    if (v < 1 - colgen_tree_services_detail::kValueTolerance) return;
    solution.routes[static_cast<std::size_t>(columns[p]->truckType)].push_back(columns[p]->customers);
  }
  // Whole values alone do not make a solution, as a route in the pool may still repeat a customer,
  // so the model has the last word.
  if (!model->isFeasible(solution)) return;
  if (auto* os = trace(TraceChannel::Vrp, 2)) *os << "Sent optimal solution" << std::endl;
  for (VrpColgenCallback* cb : callbacks) cb->onSolution(solution);
}

void VrpColGenSolver::lowerMaxLateness(double lateness) {
  // While this is set, evaluateMaster returns false and strengthen returns before it declares a
  // final bound.
  resyncRequested = true;
  // Must be set before removeLateColumns, which compares against it.
  maxLateness = lateness;
  if (latenessRow_ >= 0) master.setConstraintUpper(latenessRow_, lateness);
  // Pending columns were gathered under the old limit and could break the new one.
  pendingColumns.clear();
  removeLateColumns();
  if (auto* os = trace(TraceChannel::Vrp, 3)) {
    char text[512];
    std::snprintf(text, sizeof text, "%f", lateness);
    *os << "Max lateness lowered to " << text << " in colgen solver" << std::endl;
  }
  resyncRequested = true;
  // The truck count is read again from the model, and the upper bound of the fleet row has to
  // follow it.
  nbTrucks = model->nbTrucks();
  master.setConstraintUpper(fleetRow(), static_cast<double>(nbTrucks));
}

}  // namespace vorlan
