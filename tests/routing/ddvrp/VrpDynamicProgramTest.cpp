// The routing dynamic program on small models built directly: truck-type
// grouping, the labels of each state kind, loads and times rounded down,
// the layer count, the rounders and the relaxation choice; then the
// conflicts of paths, their refinement, the flow view and the routes of
// a flow.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "routing/ddvrp/VrpDynamicProgram.h"
#include "routing/vrp/VrpInstances.h"

namespace vorlan {
namespace vrp_dynamic_program_test {

using vrp_instances::VrpInstance;
using vrp_instances::VrpInstanceOptions;

// Checks VrpDynamicProgram on small generated models that are then adjusted by hand. A test
// usually edits the model, calls finalize() when demands, types or capacities have changed, and
// only then constructs the program, because the constructor already groups the trucks and tunes
// the rounders. States come from rootState() and transition(), which give the relaxed states;
// refinedTransition() replays the same labels with more detail, and checkTransition() compares
// that replay with the next label. Fixed seeds make the models repeatable, and no state is shared
// between tests.
std::unique_ptr<VrpInstance> instance(std::uint32_t n, std::uint32_t seed, bool tw = false, std::uint32_t types = 1) {
  std::mt19937 rng(seed);
  VrpInstanceOptions o;
  o.nbCustomers = n;
  o.nbTruckTypes = types;
  o.trucksPerType = 2;
  o.timeWindows = tw;
  o.noLateness = tw;
  return vrp_instances::makeVrpInstance(o, rng);
}

// Writes the capacity twice, into the constraint and into every truck format, and recomputes the
// total so that the three agree. Formats are left with exactly one capacity, so this suits models
// with a single capacity constraint; at(0) throws if there is none. Callers run finalize()
// afterwards.
void setDemands(VrpModel& m, const std::vector<double>& demands, double capacity) {
  CapacityConstraint& cc = m.capacityConstraints.at(0);
  cc.demands = demands;
  cc.totalDemand = 0;
  for (const double d : demands) cc.totalDemand += d;
  cc.truckCapacity = capacity;
  for (TruckFormat& f : m.truckFormats) f.capacities.assign(1, capacity);
}

// Keeps the labels in the order the program emits them, so the comparisons in the tests fix that
// order as well as the set.
std::vector<VrpLabel> labelsOf(VrpDynamicProgram& p, const VrpState& s, unsigned depth) {
  std::vector<VrpLabel> labels;
  p.forEachLabel(s, [&labels](VrpLabel l) { labels.push_back(l); }, depth);
  return labels;
}

// The value of a start label is a member index, not a truck type; types appear first in the return
// label.
VrpLabel start(std::uint32_t m) { return {kVrpStartLabel, static_cast<std::int32_t>(m)}; }
VrpLabel visit(std::uint32_t c) { return {kVrpVisitLabel, static_cast<std::int32_t>(c)}; }

// A path through explicit states (the refiner's records point at them).
struct WalkedPath {
  // The path holds raw pointers to these states. Owning them through unique_ptr keeps their
  // addresses fixed while the vector grows and when the WalkedPath is moved.
  std::vector<std::unique_ptr<VrpState>> states;
  VrpDiagramPath path;
};

// Applies the relaxed transitions without asking forEachLabel whether a label is offered, so a
// test can also walk routes that the program would not propose. states[0] is the root and
// states[k] is reached after k labels, one state more than there are arcs.
WalkedPath walk(VrpDynamicProgram& p, const std::vector<VrpLabel>& labels) {
  WalkedPath w;
  w.states.push_back(std::make_unique<VrpState>(p.rootState()));
  for (const VrpLabel& l : labels) {
    w.states.push_back(std::make_unique<VrpState>(p.transition(*w.states.back(), l)));
    const std::size_t k = w.states.size();
    // No compiled diagram stands behind this path, so the node and arc ids are -1.
    w.path.push_back({w.states[k - 2].get(), w.states[k - 1].get(), l, -1, -1, -1});
  }
  return w;
}

TEST(VrpDynamicProgramTest, TruckTypesDifferingOnlyInCapacityShareAFamilyAndAMember) {
  auto inst = instance(5, 1);
  VrpModel& m = inst->model;
  VrpModel::TruckType second = m.truckTypes[0];
  // The copy shares the cost data of the first type; the format alone tells the two apart.
  second.formatIndex = 1;
  m.truckTypes.push_back(second);
  TruckFormat format = m.truckFormats[0];
  format.capacities[0] += 7;
  format.truckTypes = {1};
  m.truckFormats.push_back(format);
  // The types are added by hand, so the truck total has to be raised by hand too.
  m.nbTrucks_ += second.nbTrucks;
  m.finalize();
  VrpDynamicProgram p(m);
  ASSERT_EQ(p.families.size(), 1u);
  ASSERT_EQ(p.members.size(), 1u);
  EXPECT_EQ(p.members[0].truckTypes, (std::vector<std::uint32_t>{0, 1}));
  // Two trucks of each type are pooled in the member: 2 + 2 = 4.
  EXPECT_EQ(p.members[0].nbTrucks, 4u);
  // The member keeps the largest capacity among its types, here that of the second format, so that
  // no route feasible for one of them is lost.
  EXPECT_EQ(p.members[0].maxCapacity[0], format.capacities[0]);
  // The return label names the truck type as index / nbMembers.
  const VrpState ended = p.transition(p.rootState(), VrpLabel{kVrpReturnLabel, 1});
  EXPECT_EQ(ended.kind, kVrpRouteEnded);
  // With one member, label value 1 splits into type 1 / 1 = 1, kept in node, and member 1 % 1 = 0.
  EXPECT_EQ(ended.node, 1u);
  EXPECT_EQ(ended.member, 0u);
  // A different depot vector makes a second member of the same family.
  std::vector<double> otherDepot(inst->depotOut.begin(), inst->depotOut.end());
  // The model keeps a raw pointer, so otherDepot must outlive the use of q.
  m.truckTypes[1].depotOutCosts = otherDepot.data();
  VrpDynamicProgram q(m);
  EXPECT_EQ(q.families.size(), 1u);
  EXPECT_EQ(q.members.size(), 2u);
}

TEST(VrpDynamicProgramTest, LabelsOfEveryStateKind) {
  auto inst = instance(4, 2);
  VrpModel& m = inst->model;
  setDemands(m, {3, 4, 5, 9}, 9);
  m.finalize();
  VrpDynamicProgram p(m);
  const VrpState root = p.rootState();
  EXPECT_EQ(labelsOf(p, root, 0), std::vector<VrpLabel>{start(0)});
  const VrpState started = p.transition(root, start(0));
  EXPECT_EQ(started.loads, std::vector<double>(1, 0.0));
  // Every customer fits an empty truck; the empty route closes it.
  const std::vector<VrpLabel> fromStart = labelsOf(p, started, 1);
  // Customer 3 has demand 9 and the capacity is 9, so a load that exactly fills the truck is
  // accepted.
  EXPECT_EQ(fromStart, (std::vector<VrpLabel>{visit(0), visit(1), visit(2), visit(3), {kVrpReturnLabel, 0}}));
  // After customer 2 (load 5) only customer 0 (3) and 1 (4) still fit.
  const VrpState at2 = p.transition(started, visit(2));
  EXPECT_EQ(at2.kind, kVrpAtCustomer);
  // A member equal to nbMembers() means that no single member is recorded: the relaxed customer
  // state is shared by the members of its family.
  EXPECT_EQ(at2.member, p.nbMembers());
  EXPECT_EQ(at2.loads[0], 5);
  EXPECT_TRUE(at2.visited.test(2));
  // 5 + 3 = 8 and 5 + 4 = 9 stay within 9, while 5 + 9 = 14 does not.
  EXPECT_EQ(labelsOf(p, at2, 2), (std::vector<VrpLabel>{visit(0), visit(1), {kVrpReturnLabel, 0}}));
  // The visited set after a visit holds that customer only.
  const VrpState at1 = p.transition(at2, visit(1));
  EXPECT_TRUE(at1.visited.test(1));
  EXPECT_FALSE(at1.visited.test(2));
  // The load is now 5 + 4 = 9, so even the forgotten customer 2 is kept out, by capacity rather
  // than by the visited set.
  EXPECT_EQ(labelsOf(p, at1, 3), (std::vector<VrpLabel>{{kVrpReturnLabel, 0}}));
  const VrpState ended = p.transition(at1, VrpLabel{kVrpReturnLabel, 0});
  // The close label carries the number of customers, 4 here, a value that no customer index takes.
  EXPECT_EQ(labelsOf(p, ended, 4), (std::vector<VrpLabel>{{kVrpCloseLabel, 4}}));
  EXPECT_TRUE(p.isTerminal(p.transition(ended, VrpLabel{kVrpCloseLabel, 4})));
  EXPECT_TRUE(labelsOf(p, p.transition(ended, VrpLabel{kVrpCloseLabel, 4}), 5).empty());
}

TEST(VrpDynamicProgramTest, TheEmptyRouteIsOfferedWhenNoCustomerFits) {
  auto inst = instance(3, 3);
  VrpModel& m = inst->model;
  setDemands(m, {20, 30, 40}, 10);
  m.finalize();
  VrpDynamicProgram p(m);
  const VrpState started = p.transition(p.rootState(), start(0));
  // Without the return label the started state would have no way on to the terminal.
  EXPECT_EQ(labelsOf(p, started, 1), (std::vector<VrpLabel>{{kVrpReturnLabel, 0}}));
}

// Loads are rounded down to the rounder's multiples when they pass one,
// never up: every feasible route keeps its path.
TEST(VrpDynamicProgramTest, LoadsAreRoundedDownToTheQuantityRounder) {
  struct Case {
    double before;
    double demand;
    double expected;
  };
  // The sum drops to a multiple of 10 only if that multiple lies above the load before the visit.
  // 12 + 15 = 27 passes 20 and becomes 20; 12 + 7 = 19 passes none and stays; 20 + 0.5 stays 20.5,
  // since falling back to 20 would make the visit add no load.
  const std::vector<Case> cases = {{12, 15, 20}, {12, 7, 19}, {0, 9, 9}, {0, 10, 10}, {9, 2, 10}, {20, 0.5, 20.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.before) + " + " + std::to_string(c.demand));
    auto inst = instance(2, 4);
    VrpModel& m = inst->model;
    setDemands(m, {c.demand, 1}, 100);
    m.finalize();
    VrpDynamicProgram p(m);
    // Set after construction, because the constructor picks a rounder of its own.
    p.quantityRounder = 10;
    VrpState s = p.transition(p.rootState(), start(0));
    // Turning the started state into one at customer 1 by hand allows a load that no real route to
    // it would give.
    s.kind = kVrpAtCustomer;
    s.node = 1;
    s.loads[0] = c.before;
    const VrpState next = p.transition(s, visit(0));
    EXPECT_EQ(next.loads[0], c.expected);
    EXPECT_LE(next.loads[0], c.before + c.demand);
  }
}

TEST(VrpDynamicProgramTest, TimesAreRoundedDownButNeverBeforeTheEarliestEnd) {
  auto inst = instance(3, 5, true);
  VrpModel& m = inst->model;
  m.timeWindows[0] = TimeWindow{30, 500, 4};
  VrpDynamicProgram p(m);
  // On a model with both resources the constructor turns one of them off, so time is switched on
  // explicitly here.
  p.ignoreTime = false;
  p.timeRounder = 25;
  VrpState s = p.transition(p.rootState(), start(0));
  s.kind = kVrpAtCustomer;
  s.node = 1;
  s.time = 40;
  // Service starts at the later of the window opening and the arrival, then takes 4. A travel time
  // of 17 gives max(30, 57) + 4 = 61, and the result must then lie between 36 and 61.
  const double exact = std::max(30.0, m.travelTime(1, 0) + 40) + 4;
  const VrpState next = p.transition(s, visit(0));
  EXPECT_LE(next.time, exact);
  // 34 is the window opening at 30 plus the service of 4, the earliest end any route can reach.
  EXPECT_GE(next.time, 34);
  EXPECT_GE(next.time, exact - 25);
  // A state already past the rounded value keeps the exact time.
  s.time = exact;
  const VrpState later = p.transition(s, visit(0));
  EXPECT_LE(later.time, std::max(30.0, m.travelTime(1, 0) + exact) + 4);
}

TEST(VrpDynamicProgramTest, LayerCountWithoutWindowsOrCapacities) {
  auto inst = instance(6, 6);
  VrpModel& m = inst->model;
  m.capacityConstraints.clear();
  for (TruckFormat& f : m.truckFormats) f.capacities.clear();
  m.finalize();
  VrpDynamicProgram p(m);
  // With nothing limiting a route it may visit all six customers, and the start, return and close
  // labels make nine.
  EXPECT_EQ(p.nbLayers(), 6u + 3u);
}

TEST(VrpDynamicProgramTest, InitialQuantityRounderFromTheDemandsGcd) {
  struct Case {
    std::vector<double> demands;
    std::int32_t gcd;
    std::int32_t rounder;
  };
  // In units of the gcd the third case has demands 1, 11 and 21, and the quotient 2 doubles the
  // gcd to 6. In the other cases the units reach at most 7, the integer quotient is 0 and the gcd
  // itself is the result.
  const std::vector<Case> cases = {
      {{5, 5, 5, 5}, 5, 5},
      {{4, 6, 10}, 2, 2},
      {{3, 33, 63}, 3, 3 * 2},  // (21 - 1) / 10 = 2
      {{2, 1, 7}, 1, 1},
  };
  for (const Case& c : cases) {
    auto inst = instance(static_cast<std::uint32_t>(c.demands.size()), 7);
    VrpModel& m = inst->model;
    setDemands(m, c.demands, 100);
    m.finalize();
    VrpDynamicProgram p(m);
    EXPECT_EQ(p.demandGcd, c.gcd);
    // initialQuantityRounder() still gives the starting value after construction, while the field
    // holds the tuned one: 6 against 3 in the third case.
    EXPECT_EQ(p.initialQuantityRounder(), c.rounder);
    // A small diagram: the tuning halves the rounder down to the gcd,
    // never below it.
    EXPECT_EQ(p.quantityRounder, c.gcd);
    EXPECT_FALSE(p.ignoreCapacity);
    EXPECT_FALSE(p.ignoreTime);
  }
}

TEST(VrpDynamicProgramTest, AModelWithBothResourcesIgnoresExactlyOne) {
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    auto inst = instance(8, 100 + seed, true);
    VrpDynamicProgram p(inst->model);
    EXPECT_NE(p.ignoreCapacity, p.ignoreTime) << inst->text();
    // The choice is made and traced inside the constructor, so a second program is built on the
    // same model just to capture its text.
    const std::string traced = vrp_instances::traceVrp(3, [&] { VrpDynamicProgram again(inst->model); });
    const bool capacityLine = traced.find("Ignoring capacity in initial relaxation, time rounder: ") != std::string::npos;
    const bool timeLine = traced.find("Ignoring time in initial relaxation, quantity rounder: ") != std::string::npos;
    EXPECT_EQ(capacityLine, p.ignoreCapacity) << traced;
    EXPECT_EQ(timeLine, p.ignoreTime) << traced;
  }
  auto plain = instance(8, 9);
  const std::string traced = vrp_instances::traceVrp(3, [&] { VrpDynamicProgram p(plain->model); });
  // Without time windows the trace still names time as ignored, although ignoreTime stays false
  // for such models, as the rounder test above checks. Flag and trace line match only when both
  // resources exist.
  EXPECT_NE(traced.find("Column elimination: Ignoring time in initial relaxation, quantity rounder: 1"),
            std::string::npos)
      << traced;
  EXPECT_EQ(traced.find("Ignoring capacity"), std::string::npos) << traced;
}

TEST(VrpDynamicProgramTest, SizeEstimatesGrowAsTheRoundersShrink) {
  auto inst = instance(12, 10, true);
  VrpDynamicProgram p(inst->model);
  const auto coarseQ = p.estimateSizeByQuantity(8);
  const auto fineQ = p.estimateSizeByQuantity(1);
  // A finer rounder separates more loads, but the estimate may already be at its limit, so
  // equality is allowed.
  EXPECT_GE(fineQ.second, coarseQ.second);
  EXPECT_GT(fineQ.first, 0);
  const auto coarseT = p.estimateSizeByTime(200);
  const auto fineT = p.estimateSizeByTime(1);
  EXPECT_GE(fineT.first, coarseT.first);
  // A customer whose window cannot hold its service adds nothing.
  VrpModel& m = inst->model;
  const auto before = p.estimateSizeByTime(50);
  // The window closes one unit before a service begun at its opening could end, so customer 3 can
  // never be served. The earlier estimate was taken before this change, since p and q are built on
  // the same model.
  m.timeWindows[3].dueTime = m.timeWindows[3].readyTime + m.timeWindows[3].serviceTime - 1;
  VrpDynamicProgram q(m);
  EXPECT_LT(q.estimateSizeByTime(50).first, before.first);
}

// --- conflicts, refinement, flow view --------------------------------------------

TEST(VrpDynamicProgramTest, ARevisitIsAConflictFromTheFirstVisit) {
  auto inst = instance(4, 11);
  // Unit demands under a capacity of 10 rule out a capacity conflict, leaving the revisit as the
  // sole cause.
  setDemands(inst->model, {1, 1, 1, 1}, 10);
  inst->model.finalize();
  VrpDynamicProgram p(inst->model);
  WalkedPath w = walk(p, {start(0), visit(0), visit(1)});
  const VrpState& at1 = *w.states.back();
  ASSERT_FALSE(at1.visited.test(0));  // the relaxed state forgot customer 0
  // The exact replay knows it.
  VrpState exact = p.rootState();
  // The replay feeds its own result back as the parent, so visits accumulate, while arc.to
  // supplies the relaxed target. The default conflict stands for no particular conflict to refine.
  for (const auto& arc : w.path) exact = p.refinedTransition(exact, arc.label, *arc.to, VrpConflict{});
  ASSERT_TRUE(exact.visited.test(0));
  const VrpConflict conflict = p.checkTransition(exact, visit(0), w.path, VrpConflictFilter{});
  ASSERT_TRUE(conflict.found);
  EXPECT_EQ(conflict.type, VrpConflictType::Revisit);
  // The index counts arcs of the path: arc 0 is the start and arc 1 the visit of customer 0.
  EXPECT_EQ(conflict.first, 1u);
  // Restricted to time conflicts, the revisit goes unreported.
  EXPECT_FALSE(p.checkTransition(exact, visit(0), w.path, VrpConflictFilter{VrpConflictType::Time, true}).found);
  // Refining with it adds customer 0 to the next state.
  VrpConflict recorded = conflict;
  recorded.label = visit(0);
  // states[2] is the state after visit(0), so its visited set still holds customer 0. The refined
  // child is the union of what the parent knows and the customer just visited; its loads do not
  // change.
  const VrpState refined = p.refinedTransition(*w.states[2], visit(1), at1, recorded);
  EXPECT_TRUE(refined.visited.test(0));
  EXPECT_TRUE(refined.visited.test(1));
  EXPECT_EQ(refined.loads, at1.loads);
}

TEST(VrpDynamicProgramTest, ARouteEndingWithAnotherGroupIsAGroupConflict) {
  auto inst = instance(4, 12, false, 2);
  VrpModel& m = inst->model;
  // Two members of one family: the second type returns at other costs.
  m.truckTypes[1].arcWeight = m.truckTypes[0].arcWeight;
  m.truckTypes[1].nodeCosts = m.truckTypes[0].nodeCosts;
  m.truckTypes[1].perArcCost = m.truckTypes[0].perArcCost;
  m.truckTypes[1].nodeWeight = m.truckTypes[0].nodeWeight;
  m.finalize();
  VrpDynamicProgram p(m);
  ASSERT_EQ(p.families.size(), 1u);
  ASSERT_EQ(p.nbMembers(), 2u);
  WalkedPath w = walk(p, {start(0), visit(2)});
  VrpState exact = p.rootState();
  for (const auto& arc : w.path) exact = p.refinedTransition(exact, arc.label, *arc.to, VrpConflict{});
  EXPECT_EQ(exact.member, 0u);
  // A return label is type * nbMembers + member. Here 1 * 2 + 1 = 3, which splits back into type 3
  // / 2 = 1 and member 3 % 2 = 1, while the route started as member 0.
  const VrpLabel otherReturn{kVrpReturnLabel, static_cast<std::int32_t>(1 * 2 + 1)};
  const VrpConflict conflict = p.checkTransition(exact, otherReturn, w.path, VrpConflictFilter{});
  ASSERT_TRUE(conflict.found);
  EXPECT_EQ(conflict.type, VrpConflictType::Group);
  const VrpLabel ownReturn{kVrpReturnLabel, static_cast<std::int32_t>(0 * 2 + 0)};
  EXPECT_FALSE(p.checkTransition(exact, ownReturn, w.path, VrpConflictFilter{}).found);
  // The relaxed state has forgotten the group: no conflict from it.
  EXPECT_FALSE(p.checkTransition(*w.states.back(), otherReturn, w.path, VrpConflictFilter{}).found);
}

TEST(VrpDynamicProgramTest, ATimeRefinementSetsTheExactTimeOnly) {
  auto inst = instance(4, 13, true);
  VrpModel& m = inst->model;
  VrpDynamicProgram p(m);
  p.ignoreTime = false;
  // A coarse rounder, set before the walk so that the relaxed states are built with it.
  p.timeRounder = 1000;
  WalkedPath w = walk(p, {start(0), visit(1), visit(2)});
  const VrpState& parent = *w.states[2];
  const VrpState& child = *w.states[3];
  VrpConflict conflict;
  conflict.found = true;
  conflict.type = VrpConflictType::Time;
  const VrpState refined = p.refinedTransition(parent, visit(2), child, conflict);
  EXPECT_EQ(refined.visited, child.visited);
  EXPECT_EQ(refined.loads, child.loads);
  EXPECT_EQ(refined.member, child.member);
  // The time is exact relative to the parent: it starts from parent.time, which may itself be
  // rounded. Refining a whole path therefore has to go from the root downwards.
  EXPECT_EQ(refined.time, p.finishTime(1, 2, parent.time));
}

TEST(VrpDynamicProgramTest, FlowViewCapacitiesAndConstraints) {
  auto inst = instance(5, 14, false, 2);
  VrpModel& m = inst->model;
  m.truckTypes[1].nbTrucks = 3;
  m.finalize();
  VrpDynamicProgram p(m);
  const VrpState root = p.rootState();
  for (std::uint32_t k = 0; k < p.nbMembers(); ++k) {
    const VrpState started = p.transition(root, start(k));
    // A start arc may carry as many routes as its member has trucks.
    EXPECT_EQ(p.arcCapacity(root, start(k), started), static_cast<int>(p.members[k].nbTrucks));
  }
  const VrpState started = p.transition(root, start(0));
  const VrpState at = p.transition(started, visit(3));
  // A visit arc carries one route at most, since a customer is served once.
  EXPECT_EQ(p.arcCapacity(started, visit(3), at), 1);
  std::vector<unsigned> constraints;
  p.arcConstraints(started, visit(3), at, [&](unsigned i) { constraints.push_back(i); });
  EXPECT_EQ(constraints, std::vector<unsigned>{3});
  const std::uint32_t t = p.members[0].truckTypes.front();
  // The empty route leaves member 0, so the label is t * nbMembers + 0, and its capacity is the
  // truck count of that type, not of the whole member.
  const VrpLabel empty{kVrpReturnLabel, static_cast<std::int32_t>(t * p.nbMembers())};
  const VrpState ended = p.transition(started, empty);
  EXPECT_EQ(p.arcCapacity(started, empty, ended), static_cast<int>(m.truckTypes[t].nbTrucks));
  std::vector<std::unique_ptr<FlowConstraint<VrpState, VrpLabel>>> made;
  // The callback takes ownership of the constraint and returns the index given to it, which is how
  // arcs later refer to it; visit(3) counted in constraint 3 above.
  const unsigned count = p.createConstraints([&](std::unique_ptr<FlowConstraint<VrpState, VrpLabel>> c) {
    made.push_back(std::move(c));
    return static_cast<unsigned>(made.size() - 1);
  });
  EXPECT_EQ(count, 5u);
  ASSERT_EQ(made.size(), 5u);
  for (const auto& c : made) {
    EXPECT_EQ(c->kind, FlowConstraintKind::Exactly);
    EXPECT_EQ(c->bound(), 1);
    EXPECT_GT(c->initialMultiplier, 0);
  }
  m.optionalVisitMode_ = 1;
  // A new program is built after the mode changes. Optional customers get at most one visit
  // instead of exactly one, and their multipliers start at zero.
  VrpDynamicProgram optional(m);
  made.clear();
  optional.createConstraints([&](std::unique_ptr<FlowConstraint<VrpState, VrpLabel>> c) {
    made.push_back(std::move(c));
    return 0u;
  });
  for (const auto& c : made) {
    EXPECT_EQ(c->kind, FlowConstraintKind::LessEqual);
    EXPECT_EQ(c->initialMultiplier, 0);
  }
}

TEST(VrpDynamicProgramTest, PathsToRoutes) {
  auto inst = instance(3, 15);
  VrpModel& m = inst->model;
  setDemands(m, {1, 1, 1}, 10);
  m.finalize();
  VrpDynamicProgram p(m);
  const VrpLabel back{kVrpReturnLabel, 0};
  const VrpLabel close{kVrpCloseLabel, 3};
  WalkedPath a = walk(p, {start(0), visit(0), visit(2), back, close});
  WalkedPath b = walk(p, {start(0), visit(1), back, close});
  WalkedPath twice = walk(p, {start(0), visit(1), visit(2), back, close});
  DiagramSolution routes(1);
  EXPECT_TRUE(p.pathsToRoutes({a.path, b.path}, routes));
  // The start, return and close labels are dropped, and the paths of the same type are gathered in
  // one list in the order given.
  EXPECT_EQ(routes[0], (std::vector<std::vector<std::int32_t>>{{0, 2}, {1}}));
  DiagramSolution again(1);
  // Together these paths cover the three customers, but customer 2 is in both, so the flow is not
  // a solution.
  EXPECT_FALSE(p.pathsToRoutes({a.path, twice.path}, again));
  DiagramSolution partial(1);
  // Customer 1 is left out, which fails while visits are mandatory; the same path is accepted
  // below once they are optional.
  EXPECT_FALSE(p.pathsToRoutes({a.path}, partial));
  m.optionalVisitMode_ = 1;
  VrpDynamicProgram optional(m);
  DiagramSolution optionalRoutes(1);
  EXPECT_TRUE(optional.pathsToRoutes({a.path}, optionalRoutes));
  // The labels of a route walk the same path.
  std::vector<VrpLabel> labels;
  p.routeLabels({0, 2}, 0, labels);
  EXPECT_EQ(labels, (std::vector<VrpLabel>{start(0), visit(0), visit(2), back, close}));
}

TEST(VrpDynamicProgramTest, StatesHashAndCompareAsNumbers) {
  VrpState a;
  a.kind = kVrpAtCustomer;
  a.visited = VrpBitset(5);
  a.visited.set(2);
  a.loads = {3.0, 0.0};
  a.time = 0.0;
  VrpState b = a;
  // 0.0 and -0.0 compare equal but differ in their bits, so hashing the raw bytes would give equal
  // states different hashes and let duplicates into a hash table.
  b.time = -0.0;
  b.loads = {3.0, -0.0};
  EXPECT_TRUE(VrpStateEqual{}(a, b));
  EXPECT_EQ(VrpStateHash{}(a), VrpStateHash{}(b));
  b.visited.set(3);
  EXPECT_FALSE(VrpStateEqual{}(a, b));
  VrpState c = a;
  // NaN differs from itself, so the state is not equal even to itself: the comparison is numeric,
  // not bytewise.
  c.loads[0] = std::nan("");
  EXPECT_FALSE(VrpStateEqual{}(c, c));
}

}  // namespace vrp_dynamic_program_test
}  // namespace vorlan
