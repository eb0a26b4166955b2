// The bounds of the branch-cut-price tree, its solutions and its two
// callback directions: towards the routing task (the solver's callbacks)
// and from the column generation (the callback object).
//
// Soundness rules kept here:
// - a bound is reported only when proven: NaN bounds are dropped, and a
//   node is marked infeasible only on the column generation's infeasibility
//   report (which carries a Farkas proof); an error stops the tree instead;
// - the reported cost bound never falls (publishedLowerBound), except when
//   the problem is relaxed (the truck limit raised again after a lateness
//   refinement), which makes an earlier bound invalid;
// - a solution reaches the callbacks and the upper bound only when the
//   model's final check accepts it.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <ostream>

#include "core/NumericHelpers.h"
#include "core/TraceContext.h"
#include "model/ObjectiveComparator.h"
#include "routing/bcp/BranchCutPriceSolver.h"
#include "routing/colgen/RouteFunctions.h"
#include "routing/colgen/RouteUtilities.h"
#include "routing/vrp/VrpInitialRoutes.h"
#include "routing/vrp/VrpModel.h"

namespace vorlan {

namespace bcp_bounds_detail {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kTolerance = 1e-6;
constexpr double kUnpublishedMagnitude = 1e32;

// max(a, b), NaN when either is NaN.
double maxOrNan(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  return std::max(a, b);
}

// lhs < rhs beyond the tolerance.
bool clearlyBelow(double lhs, double rhs) { return lhs < rhs && !approxEqual(lhs, rhs, kTolerance); }

}  // namespace bcp_bounds_detail

void VrpBranchCutPriceSolver::refineLowerBound(double x) {
  using namespace bcp_bounds_detail;
  const double top = queueTopBound();
  double v = x;
  if (closedLowerBound < v || std::isnan(closedLowerBound)) v = closedLowerBound;
  if (top < v || std::isnan(top)) v = top;
  // A NaN bound proves nothing.
  if (std::isnan(v)) return;
  if (lowerBound >= v || approxEqual(v, lowerBound, kTolerance)) return;
  if (v > upperBound && !approxEqual(v, upperBound, kTolerance)) {
    if (auto* os = trace(TraceChannel::Vrp, 1))
      *os << "Error: bounds are crossing: lb=" << v << ", ub=" << upperBound << std::endl;
    requestStop(BcpStopReason::ERROR);
    return;
  }
  lowerBound = v;
  if (auto* os = trace(TraceChannel::Vrp, 2)) *os << "BCP solver global lower bound refined  to " << lowerBound << std::endl;
  if (lowerBound != 0 && std::fabs(lowerBound) >= kUnpublishedMagnitude) return;
  // Within the tolerance the bound may exceed the incumbent; the incumbent
  // is the tighter proven value then.
  publishLowerBound(std::min(lowerBound, upperBound));
}

void VrpBranchCutPriceSolver::publishLowerBound(double bound) {
  if (std::isnan(bound) || !(bound > publishedLowerBound)) return;
  publishedLowerBound = bound;
  for (VrpCallback* cb : callbacks) cb->onDualBounds({0.0, bound});
}

void VrpBranchCutPriceSolver::refineUpperBound(double x) {
  if (approxEqual(upperBound, x, bcp_bounds_detail::kTolerance)) return;
  upperBound = x;
  if (auto* os = trace(TraceChannel::Vrp, 4)) *os << "BCP solver global upper bound refined to " << upperBound << std::endl;
}

void VrpBranchCutPriceSolver::publishSolution(const BcpNode& node) {
  if (!node.solution.has_value()) return;
  // A callback can change the limits while it handles the solution (the
  // task feeds the bounds of what it publishes back into the tree), which
  // drops the node's stored solution: every callback reads a copy.
  const VrpSolution solution = *node.solution;
  for (VrpCallback* cb : callbacks) cb->onSolution(solution);
}

void VrpBranchCutPriceSolver::processMessages() {
  for (VrpCallback* cb : callbacks) cb->processMessages();
}

void VrpBranchCutPriceSolver::fetchExternalSolution(std::optional<VrpSolution>& out) {
  for (VrpCallback* cb : callbacks) {
    VrpSolution offered;
    if (!cb->getExternalSolution(offered)) continue;
    // Only a solution the model accepts may seed the master.
    if (!model->isFeasible(offered)) continue;
    // compareSolutions is negative when its second argument is better.
    if (!out.has_value() || model->compareSolutions(*out, offered) < 0) out = std::move(offered);
  }
}

void VrpBranchCutPriceSolver::registerInconsistency() {
  consistent = false;
  // Proven infeasible: this bound may exceed every earlier one.
  publishedLowerBound = bcp_bounds_detail::kInfinity;
  for (VrpCallback* cb : callbacks) cb->onDualBounds({0.0, bcp_bounds_detail::kInfinity});
}

void VrpBranchCutPriceSolver::initializeSolution() {
  const VrpRouteGroups groups = buildInitialRoutes(*model, model->hasTimeWindows());
  // The heuristic fails only when an item fits no truck type or a fixed
  // piece cannot be on time: no solution exists then.
  if (groups.empty()) {
    registerInconsistency();
    return;
  }
  std::vector<VrpColgenColumn> routes;
  for (std::size_t t = 0; t < groups.size(); ++t) {
    for (const VrpRoute& route : groups[t]) {
      if (route.empty()) continue;
      VrpColgenColumn column;
      column.truckType = static_cast<std::int32_t>(t);
      column.customers = route;
      routes.push_back(std::move(column));
    }
  }
  if (routes.empty() && model->nbCustomers() > 0) {
    registerInconsistency();
    return;
  }
  for (const VrpColgenColumn& route : routes) colgen.pendingColumns.push_back(route);

  if (routes.size() > model->nbTrucks()) return;
  const std::uint32_t nbTypes = model->nbTruckTypes();
  VrpSolution solution;
  solution.routes.assign(nbTypes, {});
  solution.nbTruckTypes = nbTypes;
  solution.valid = true;
  for (const VrpColgenColumn& route : routes) {
    const auto t = static_cast<std::uint32_t>(route.truckType);
    if (t >= nbTypes) return;
    std::vector<VrpRoute>& group = solution.routes[t];
    if (group.size() + 1 > model->nbTrucksOfType(t)) return;
    group.push_back(route.customers);
  }
  if (!model->isFeasible(solution)) return;
  for (VrpCallback* cb : callbacks) cb->onSolution(solution);
}

double VrpBranchCutPriceSolver::arcCostWithLateness(std::uint32_t from, std::uint32_t to) const {
  using bcp_bounds_detail::clearlyBelow;
  const std::uint32_t n = model->nbCustomers();
  if (model->hasTimeWindows()) {
    const double slack = latenessBound;
    if (from == n) {
      const TimeWindow& c = model->timeWindows[to];
      if (clearlyBelow(c.dueTime + slack, model->travelTime(n, to) + c.serviceTime))
        return bcp_bounds_detail::kInfinity;
    } else if (to == n) {
      const TimeWindow& a = model->timeWindows[from];
      if (clearlyBelow(model->horizon + slack, a.readyTime + a.serviceTime + model->travelTime(from, n)))
        return bcp_bounds_detail::kInfinity;
    } else {
      const TimeWindow& a = model->timeWindows[from];
      const TimeWindow& c = model->timeWindows[to];
      if (clearlyBelow(c.dueTime + slack, a.readyTime + a.serviceTime + model->travelTime(from, to) + c.serviceTime))
        return bcp_bounds_detail::kInfinity;
    }
  }
  if (from == n) return minDepartureCost(*model, to);
  if (to == n) return model->minReturnCost(from);
  return minArcCost(*model, from, to);
}

bool VrpBranchCutPriceSolver::applyExternalSolution(double lateness, std::int64_t nbTrucks, double distance) {
  using namespace bcp_bounds_detail;
  bool unchanged = true;
  const std::uint32_t fleet = model->nbTrucks();
  if (model->hasTimeWindows()) {
    if (std::isnan(lateness)) return true;
    if (lateness >= latenessBound) {
      if (!approxEqual(lateness, latenessBound, kTolerance)) return true;
    } else {
      latenessBound = lateness;
      if (relativeDifference(colgen.maxLateness, lateness) >= 0.01 || currentNode == nullptr) {
        if (auto* os = trace(TraceChannel::Vrp, 2)) *os << "Lateness refined to " << lateness << std::endl;
        colgen.lowerMaxLateness(lateness);
        resetTreeState();
      }
      // Fewer trucks than the fleet were proven only under the looser
      // lateness limit: allowing the whole fleet again relaxes the problem,
      // and the bounds reported under the tighter truck limit no longer hold.
      if (truckLimit < fleet) publishedLowerBound = -kInfinity;
      truckLimit = fleet;
      upperBound = kInfinity;
      closedLowerBound = kInfinity;
      unchanged = false;
    }
  }

  std::int64_t taken = fleet;
  if (model->nbTrucksPriority() &&
      !(model->hasTimeWindows() && !(relativeDifference(colgen.maxLateness, 0.0) < 0.01)))
    taken = nbTrucks;
  // An undefined count (the task's code for an unknown value) says nothing
  // about the trucks nor about the cost at a truck count.
  if (taken >= 0 && taken < static_cast<std::int64_t>(truckLimit)) {
    truckLimit = static_cast<std::uint32_t>(taken);
    if (auto* os = trace(TraceChannel::Vrp, 2)) *os << "Nb of trucks refined to " << taken << std::endl;
    colgen.resyncRequested = true;
    colgen.nbTrucks = truckLimit;
    colgen.master.setConstraintUpper(colgen.fleetRow(), static_cast<double>(truckLimit));
    resetTreeState();
    upperBound = kInfinity;
    closedLowerBound = kInfinity;
    unchanged = false;
  }
  // A solution the running node stored was found under the old limits: it
  // may break the new ones, so it neither closes the node nor sets the
  // upper bound.
  if (!unchanged && currentNode != nullptr) {
    currentNode->solution.reset();
    currentNode->solutionValue = kInfinity;
  }
  if (taken >= 0 && taken == static_cast<std::int64_t>(truckLimit) && distance < upperBound &&
      !approxEqual(upperBound, distance, kTolerance))
    refineUpperBound(distance);
  return unchanged;
}

void VrpBranchCutPriceSolver::resetTreeState() {
  if (currentNode == nullptr) {
    lowerBound = -bcp_bounds_detail::kInfinity;
    return;
  }
  if (currentNode->isRoot && currentNode->status != 1) return;  // the root's first evaluation goes on
  colgen.stopRequested = true;
  // A terminal reason (a stop, an error) is kept: the run ends anyway, and
  // the reason says why.
  BcpStopReason expected = BcpStopReason::RUNNING;
  stopReason.compare_exchange_strong(expected, BcpStopReason::RESTART, std::memory_order_relaxed);
  lowerBound = -bcp_bounds_detail::kInfinity;
}

// The callback object.

VrpBranchCutPriceSolver::VrpBcpCallbackToColgenSolver::~VrpBcpCallbackToColgenSolver() {
  if (colgen == nullptr) return;
  auto& list = colgen->callbacks;
  list.erase(std::remove(list.begin(), list.end(), static_cast<VrpColgenCallback*>(this)), list.end());
}

void VrpBranchCutPriceSolver::VrpBcpCallbackToColgenSolver::attach(VrpBranchCutPriceSolver* owner,
                                                                   VrpColGenSolver* columnGeneration) {
  solver = owner;
  colgen = columnGeneration;
  colgen->callbacks.push_back(this);
}

void VrpBranchCutPriceSolver::VrpBcpCallbackToColgenSolver::tick() {
  for (VrpCallback* cb : solver->callbacks) cb->tick();
  // The tree clears the column generation's flag before each node; a stop
  // that arrived earlier must still reach the running column generation.
  if (solver->stopRequested.load(std::memory_order_relaxed)) colgen->stopRequested = true;
}

void VrpBranchCutPriceSolver::VrpBcpCallbackToColgenSolver::onDualBounds(std::pair<double, double> bounds) {
  using namespace bcp_bounds_detail;
  const double a = bounds.second;
  if (std::isnan(a) || solver->currentNode == nullptr) return;
  BcpNode& node = *solver->currentNode;
  node.lowerBound = maxOrNan(node.lowerBound, a);
  if (a > solver->lowerBound && !approxEqual(a, solver->lowerBound, kTolerance)) {
    if (a >= solver->upperBound || approxEqual(a, solver->upperBound, kTolerance)) colgen->stopRequested = true;
    solver->refineLowerBound(a);
  }
}

void VrpBranchCutPriceSolver::VrpBcpCallbackToColgenSolver::processMessages() { solver->processMessages(); }

void VrpBranchCutPriceSolver::VrpBcpCallbackToColgenSolver::onSolution(const VrpSolution& solution) {
  if (solver->currentNode == nullptr || !solver->model->isFeasible(solution)) return;
  BcpNode& node = *solver->currentNode;
  node.solution = solution;
  // The model's own cost of the accepted solution: the value the upper
  // bound must carry.
  const double value = computeRoutesCost(solution, *solver->model);
  node.solutionValue = std::isnan(value) || std::isnan(node.solutionValue) ? std::numeric_limits<double>::quiet_NaN()
                                                                            : std::min(node.solutionValue, value);
}

bool VrpBranchCutPriceSolver::VrpBcpCallbackToColgenSolver::getExternalSolution(VrpSolution& solution) {
  std::optional<VrpSolution> best;
  solver->fetchExternalSolution(best);
  if (!best.has_value()) return false;
  solution = std::move(*best);
  return true;
}

void VrpBranchCutPriceSolver::VrpBcpCallbackToColgenSolver::onNodeInfeasible() {
  if (solver->currentNode == nullptr) return;
  BcpNode& node = *solver->currentNode;
  if (!std::isnan(node.lowerBound)) node.lowerBound = bcp_bounds_detail::kInfinity;
}

void VrpBranchCutPriceSolver::VrpBcpCallbackToColgenSolver::onError() { solver->requestStop(BcpStopReason::ERROR); }

}  // namespace vorlan
