/*
 * Builds the column-elimination engines for packing and routing models and converts data between
 * the elimination loop and the task's callbacks. Each factory wraps a dynamic program in a
 * decision diagram and hands that diagram to an engine, which owns it from then on; the routing
 * factory may return null instead. While the engine runs, its bounds pass through forwardedBound,
 * and solutions change between per-type lists of signed elements and routes of unsigned ones.
 */
#include "routing/VrpColElimBounderEngine.h"

#include <algorithm>
#include <cmath>

#include "routing/ddvrp/VrpDecisionDiagram.h"
#include "routing/ddvrp/VrpDynamicProgram.h"
#include "routing/packing/PackingDecisionDiagram.h"
#include "routing/packing/PackingDynamicProgram.h"
#include "routing/packing/PackingModel.h"

namespace vorlan {

namespace vrp_col_elim {

std::pair<double, double> forwardedBound(const AbstractVrpModel& model, std::uint32_t minCollections,
                                         std::pair<double, double> bound) {
  if (!model.secondPriority()) return bound;
  // The cost counts collections: a cost bound of 47.0000004 proves 48 bins
  // only beyond the tolerance, so it is rounded up after taking 1e-6 off.
  const double raised = std::ceil(bound.second - 1e-6);
  std::int64_t count = std::numeric_limits<std::int64_t>::min();
  // An infinite bound (an infeasible flow problem) proves no count here.
  if (std::isfinite(raised)) {
    // Converting a double outside the 64-bit range is undefined, so both ends are clamped just
    // inside it before the cast.
    count = raised >= 9.2e18 ? std::numeric_limits<std::int64_t>::max()
                             : static_cast<std::int64_t>(std::max(raised, -9.2e18));
  }
  // With minCollections 50, a cost bound of 47.3 rounds up to 48 and leaves as 50; an infinite one
  // also leaves as 50.
  count = std::max<std::int64_t>(count, minCollections);
  return {static_cast<double>(count), -std::numeric_limits<double>::infinity()};
}

// Group t stays group t, since the index is the collection type. The valid flag is set without any
// check, so the engine's run still asks the model whether the result is feasible before publishing
// it.
VrpSolution toVrpSolution(const DiagramSolution& solution) {
  VrpSolution out;
  out.nbTruckTypes = static_cast<std::uint32_t>(solution.size());
  out.valid = true;
  out.routes.resize(solution.size());
  for (std::size_t t = 0; t < solution.size(); ++t) {
    for (const std::vector<std::int32_t>& collection : solution[t]) {
      VrpRoute route;
      route.reserve(collection.size());
      for (const std::int32_t e : collection) route.push_back(static_cast<std::uint32_t>(e));
      out.routes[t].push_back(std::move(route));
    }
  }
  return out;
}

DiagramSolution toDiagramSolution(const VrpSolution& solution) {
  DiagramSolution out(solution.routes.size());
  for (std::size_t t = 0; t < solution.routes.size(); ++t) {
    for (const VrpRoute& route : solution.routes[t]) {
      std::vector<std::int32_t> collection;
      collection.reserve(route.size());
      for (const std::uint32_t e : route) collection.push_back(static_cast<std::int32_t>(e));
      out[t].push_back(std::move(collection));
    }
  }
  return out;
}

// Groups beyond the model's types are ignored, and empty routes add nothing and never reach
// routeCost.
double solutionCost(const AbstractVrpModel& model, const VrpSolution& solution) {
  double cost = 0;
  const std::size_t types = std::min<std::size_t>(solution.routes.size(), model.nbTruckTypes());
  for (std::size_t t = 0; t < types; ++t) {
    for (const VrpRoute& route : solution.routes[t]) {
      if (!route.empty()) cost += model.routeCost(route, static_cast<std::uint32_t>(t));
    }
  }
  return cost;
}

// Up to 1 the ratio is the lateness itself, so 0.005 passes and 0.02 does not; above 1 it is 1,
// which fails. NaN and infinity fail too.
bool zeroLateness(double lateness) { return std::fabs(lateness) / std::max(1.0, std::fabs(lateness)) < 0.01; }

bool hasOnlyNonNegativeDemands(const VrpModel& model) {
  for (const auto* constraints : {&model.capacityConstraints, &model.incrementalCapacityConstraints})
    for (const CapacityConstraint& cc : *constraints)
      for (const double d : cc.demands)
        if (!(d >= 0)) return false;
  return true;
}

}  // namespace vrp_col_elim

std::unique_ptr<VrpColElimBounderEngine> createPackingColumnElimination(const PackingModel& model, bool dumpDiagrams) {
  auto diagram = std::make_unique<PackingDecisionDiagram>(model, std::make_unique<PackingDynamicProgram>(model));
  PackingDecisionDiagram& packing = *diagram;
  using Engine = VrpColElimBounderEngineInstance<PackingState, PackingStateHash, PackingStateEqual, PackingLabel,
                                                 PackingConflictType>;
  return std::make_unique<Engine>(model, std::move(diagram), 5, dumpDiagrams, diagramDotWriter(packing));
}

std::unique_ptr<VrpColElimBounderEngine> createRoutingColumnElimination(const VrpModel& model, bool dumpDiagrams) {
  namespace ce = vrp_col_elim;
  if (!ce::hasOnlyNonNegativeDemands(model)) {
    if (auto* os = trace(TraceChannel::Vrp, 2)) {
      *os << ce::kPrefix << "Will not be launched, some demand is negative or not a number" << std::endl;
    }
    return nullptr;
  }
  auto program = std::make_unique<VrpDynamicProgram>(model);
  // The estimate comes from the program alone, so an oversized model is turned down before any
  // diagram exists. An estimate equal to the limit is still accepted.
  const auto [nodes, arcs] = program->sizeEstimate();
  if (auto* os = trace(TraceChannel::Vrp, 2)) {
    *os << ce::kPrefix << "DD size estimate: " << nodes << " nodes and " << arcs << " arcs" << std::endl;
  }
  if (arcs > kRoutingDiagramMaxArcs) {
    if (auto* os = trace(TraceChannel::Vrp, 2)) {
      *os << ce::kPrefix << "Will not be launched, estimated DD size too large" << std::endl;
    }
    return nullptr;
  }
  auto diagram = std::make_unique<VrpDecisionDiagram>(std::move(program));
  // The reference is taken before ownership moves into the engine; it stays valid because the
  // diagram itself does not move on the heap.
  VrpDecisionDiagram& routing = *diagram;
  using Engine = VrpColElimBounderEngineInstance<VrpState, VrpStateHash, VrpStateEqual, VrpLabel, VrpConflictType>;
  return std::make_unique<Engine>(model, std::move(diagram), 4, dumpDiagrams, diagramDotWriter(routing));
}

}  // namespace vorlan
