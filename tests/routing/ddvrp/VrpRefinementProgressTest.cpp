// A refinement that reports a change removes the conflicting continuation,
// whichever rule made the nodes it meets: on a diagram of two truck types
// with rounded loads, routes refined in either order (an overloaded one and
// one returning as the smaller truck) leave the diagram or lose their
// conflict, and a refinement reporting a change changes the arcs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "routing/ddvrp/VrpDecisionDiagram.h"
#include "routing/ddvrp/VrpDynamicProgram.h"
#include "routing/vrp/VrpInstances.h"

namespace vorlan {
namespace vrp_refinement_progress_test {

using vrp_instances::VrpInstanceOptions;

// The path from the root along `labels`, or an empty path when some label
// has no arc.
VrpDiagramPath walk(const VrpDecisionDiagram& d, const std::vector<VrpLabel>& labels) {
  VrpDiagramPath path;
  std::int32_t node = d.root();
  for (const VrpLabel& label : labels) {
    const std::int32_t arc = d.findOutArcByLabel(node, label);
    if (arc < 0) return {};
    const std::int32_t next = d.graph().id(d.graph().target(d.graph().arcFromId(arc)));
    PathArc<VrpState, VrpLabel> step;
    step.from = &d.state(node);
    step.to = &d.state(next);
    step.label = label;
    step.fromNode = node;
    step.toNode = next;
    step.arc = arc;
    path.push_back(step);
    node = next;
  }
  return path;
}

// The live arcs as (source, target, arc id), sorted.
std::vector<std::tuple<int, int, int>> arcSignature(const VrpDecisionDiagram& d) {
  std::vector<std::tuple<int, int, int>> arcs;
  const lemon::ListDigraph& g = d.graph();
  for (lemon::ListDigraph::ArcIt a(g); a != lemon::INVALID; ++a)
    arcs.emplace_back(g.id(g.source(a)), g.id(g.target(a)), g.id(a));
  std::sort(arcs.begin(), arcs.end());
  return arcs;
}

// Two truck types that drive alike (one depot member) but hold 30 and 23,
// customers of demands 12, 12, 7 and 5, loads rounded down to multiples of
// 10 in the compiled diagram.
std::unique_ptr<VrpDecisionDiagram> twoCapacityDiagram(std::unique_ptr<vrp_instances::VrpInstance>& inst) {
  std::mt19937 rng(7);
  VrpInstanceOptions o;
  o.nbCustomers = 4;
  o.nbTruckTypes = 2;
  o.trucksPerType = 1;
  inst = vrp_instances::makeVrpInstance(o, rng);
  VrpModel& m = inst->model;
  VrpModel::TruckType& second = m.truckTypes[1];
  const VrpModel::TruckType& first = m.truckTypes[0];
  second.arcWeight = first.arcWeight;
  second.depotOutWeight = first.depotOutWeight;
  second.depotInWeight = first.depotInWeight;
  second.nodeCosts = first.nodeCosts;
  second.nodeWeight = first.nodeWeight;
  second.perRouteCost = first.perRouteCost;
  second.perArcCost = first.perArcCost;
  m.capacityConstraints[0].demands = {12, 12, 7, 5};
  m.capacityConstraints[0].totalDemand = 36;
  m.capacityConstraints[0].truckCapacity = 30;
  m.truckFormats[0].capacities = {30};
  m.truckFormats[1].capacities = {23};
  m.finalize();
  auto program = std::make_unique<VrpDynamicProgram>(m);
  program->quantityRounder = 10;
  auto d = std::make_unique<VrpDecisionDiagram>(std::move(program));
  d->status = d->compile();
  return d;
}

const VrpLabel kStart{kVrpStartLabel, 0};
VrpLabel visit(std::int32_t c) { return VrpLabel{kVrpVisitLabel, c}; }
// The return as the truck of 23 (type 1 of the only member).
const VrpLabel kReturnSmall{kVrpReturnLabel, 1};

// Refines along the route of `labels`, which must hold a conflict; the
// empty string when refine reports a change exactly when the arcs change
// and the route no longer holds a conflict, else what went wrong.
std::string refineAlong(VrpDecisionDiagram& d, const std::vector<VrpLabel>& labels) {
  std::vector<VrpDiagramPath> paths = {walk(d, labels)};
  if (paths[0].empty()) return "the route is not in the diagram";
  if (!d.refinerProgram()->findConflict(paths[0]).found) return "the route holds no conflict";
  const auto before = arcSignature(d);
  const bool refined = d.refine(paths);
  const bool changed = arcSignature(d) != before;
  std::string problems;
  if (refined != changed) {
    problems += std::string("refine reported ") + (refined ? "a change" : "none") + " while the arcs " +
                (changed ? "changed; " : "stayed; ");
  }
  const VrpDiagramPath again = walk(d, labels);
  if (!again.empty() && d.refinerProgram()->findConflict(again).found) problems += "the route still holds its conflict";
  return problems;
}

// The loads made exact along an overloaded route first: the nodes created
// keep the return of the smaller truck, and refining along the route that
// takes it drops it.
TEST(VrpRefinementProgressTest, AReturnKeptByACapacityRefinementGoesAtTheNextRefinement) {
  std::unique_ptr<vrp_instances::VrpInstance> inst;
  std::unique_ptr<VrpDecisionDiagram> d = twoCapacityDiagram(inst);
  SCOPED_TRACE(inst->text());
  ASSERT_EQ(d->status, 1);
  ASSERT_EQ(d->program().nbMembers(), 1u) << "the two types drive alike";
  EXPECT_EQ(refineAlong(*d, {kStart, visit(0), visit(1), visit(2)}), "");
  EXPECT_EQ(refineAlong(*d, {kStart, visit(0), visit(1), kReturnSmall}), "");
}

// The other way round: refining along the route returning as the smaller
// truck first creates nodes with exact loads that keep the visit of the
// customer of demand 7 (the truck rule does not test visits); refining
// along the overloaded route through them must then drop that visit, and
// a refinement that reports a change must make one (else the column
// elimination loop refines the same flow again and again).
TEST(VrpRefinementProgressTest, AVisitKeptByATruckRefinementGoesAtTheNextRefinement) {
  std::unique_ptr<vrp_instances::VrpInstance> inst;
  std::unique_ptr<VrpDecisionDiagram> d = twoCapacityDiagram(inst);
  SCOPED_TRACE(inst->text());
  ASSERT_EQ(d->status, 1);
  EXPECT_EQ(refineAlong(*d, {kStart, visit(0), visit(1), kReturnSmall}), "");
  EXPECT_EQ(refineAlong(*d, {kStart, visit(0), visit(1), visit(2)}), "");
  // Once more along the same route, in case it is still there.
  const VrpDiagramPath still = walk(*d, {kStart, visit(0), visit(1), visit(2)});
  if (!still.empty() && d->refinerProgram()->findConflict(still).found) {
    EXPECT_EQ(refineAlong(*d, {kStart, visit(0), visit(1), visit(2)}), "");
  }
}

}  // namespace vrp_refinement_progress_test
}  // namespace vorlan
