/*
 * Translates routing and packing candidates into models and ties each model to graph nodes through
 * positions in one shared list. A routing model is filled in a fixed order: customer count,
 * trucks, capacities, time windows and precedences, then the truck-type reduction and finalize.
 * Formats follow the candidate's value records and truck types its route records, so the
 * candidate's indices can be used directly while the model is filled. A packing model instead
 * pulls its weights, colors and bin types out of the detector through callbacks. Both paths use
 * boundNodeIndex, so a node met twice keeps one position.
 */
#include "routing/VrpHandOff.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include "presolve/graph/PDag.h"
#include "presolve/routing/ConstantArrayStore.h"
#include "routing/detect/PackingDetector.h"
#include "routing/detect/VrpCandidate.h"
#include "routing/packing/PackingModel.h"
#include "routing/vrp/VrpTables.h"
#include "routing/vrp/VrpTruckTypes.h"

namespace vorlan {

namespace vrp_hand_off {

// The pointer is borrowed from the table, and null stands for a table the candidate does not have.
const double* dataOf(const ConstantTable* table) { return table == nullptr ? nullptr : table->data(); }

// The objective position of node `node`, or -1.
std::ptrdiff_t objectivePosition(const PDag& dag, PNode node, std::size_t position) {
  // Tests the one given position and does not search: with objectives 7 and 4, node 4 gives 1 at
  // position 1 but -1 at position 0.
  const std::vector<std::uint32_t>& objectives = dag.objectives();
  if (position >= objectives.size()) return -1;
  return objectives[position] == node.index ? static_cast<std::ptrdiff_t>(position) : -1;
}

// The position test comes first, so the direction is read only for a position that exists in the
// objectives. Direction 0 counts as minimised.
bool isMinimisedObjective(const PDag& dag, PNode node, std::size_t position) {
  return objectivePosition(dag, node, position) >= 0 && dag.objectiveDirections()[position] == 0;
}

// The capacity a constraint keeps for the trucks of every format: the
// first format's value, then the largest; a value that is not a number
// wins, since nothing can be said about that capacity.
double largestCapacity(const std::vector<double>& formatCapacities) {
  // Capacities 10, 25 and 15 give 25, and no formats give 0. Taking the largest keeps the shared
  // constraint from being tighter than some format; addCapacities stores the individual values in
  // the formats.
  double result = formatCapacities.empty() ? 0.0 : formatCapacities.front();
  for (const double c : formatCapacities) {
    // No later number could replace a NaN, since every comparison with it is false.
    if (std::isnan(result)) break;
    if (std::isnan(c) || c > result) result = c;
  }
  return result;
}

void appendConstraint(std::vector<CapacityConstraint>& constraints, std::vector<double> demands,
                      const std::vector<double>& formatCapacities) {
  CapacityConstraint constraint;
  // The sum has to be taken before the move on the next statement, which gives the vector away.
  // Demands of 3, 4 and 5 give a total of 12.
  for (const double d : demands) constraint.totalDemand += d;
  constraint.demands = std::move(demands);
  constraint.truckCapacity = largestCapacity(formatCapacities);
  constraints.push_back(std::move(constraint));
}

// The weights node must offer at least n values, in customer order.
std::vector<double> demandsOf(PNode weights, std::uint32_t n) {
  std::vector<double> demands(n, 0.0);
  for (std::uint32_t i = 0; i < n; ++i) demands[i] = weights.valueAt(i);
  return demands;
}

// The values must be non-negative and fit in 32 bits, because the cast does not check them.
std::vector<std::uint32_t> customersOf(const std::vector<std::int64_t>& values) {
  std::vector<std::uint32_t> customers;
  customers.reserve(values.size());
  for (const std::int64_t v : values) customers.push_back(static_cast<std::uint32_t>(v));
  return customers;
}

}  // namespace vrp_hand_off

bool trucksComeFirst(const PDag& dag, const VrpCandidate& candidate) {
  using namespace vrp_hand_off;
  // An absent optional and an optional holding an empty node both mean that no used-route count
  // exists.
  if (!candidate.rewrittenNode || candidate.rewrittenNode->isEmpty()) return false;
  const PNode used = *candidate.rewrittenNode;
  if (!used.isObjective()) return false;
  const PNode lateness = candidate.latenessNode;
  // With minimised objectives lateness, used count and distance, the count is looked for at
  // position 1 and found. With distance first and the count second, position 0 is tested and the
  // answer is false.
  const bool latenessFirst = candidate.hasTimeWindows && !lateness.isEmpty() && lateness.isObjective() &&
                             isMinimisedObjective(dag, lateness, 0) && dag.objectives().size() >= 2;
  if (latenessFirst) return isMinimisedObjective(dag, used, 1);
  return isMinimisedObjective(dag, used, 0);
}

namespace vrp_hand_off {

// The truck type of one route: its cost tables and weights, its forbidden
// customers, its format, and its list with the fixed ends of that list.
VrpModel::TruckType truckTypeOf(const RouteRecord& r, const VrpCandidate& c, std::uint32_t n, bool isTsp) {
  VrpModel::TruckType type;
  // Customers are numbered from 0 to n - 1, so n is the first index free for the depot.
  type.depotIndex = n;
  type.depotIsNode = isTsp;
  // This and the other cost tables are borrowed pointers, each paired with the weight of its term
  // in the route's cost.
  type.arcMatrix = dataOf(r.distanceMatrix);
  type.arcWeight = r.distanceWeight;
  type.depotOutCosts = dataOf(r.startValues);
  type.depotOutWeight = r.startWeight;
  type.depotInCosts = dataOf(r.endValues);
  type.depotInWeight = r.endWeight;
  type.nodeCosts = dataOf(r.elementValues);
  type.nodeWeight = r.elementWeight;
  type.perArcCost = r.countWeight;
  type.perRouteCost = r.usedWeight;
  for (const std::int64_t v : r.forbiddenElements) type.incompatibleCustomers.insert(static_cast<std::uint32_t>(v));
  type.formatIndex = r.valueRecordIndex;
  // Each route starts as a type with a single truck; reducing the number of types is left to
  // reduceTruckTypes at the end of the build.
  type.nbTrucks = 1;
  const std::uint32_t listExpr = r.list.modelIndex();
  type.truckLists.push_back(listExpr);
  // An entry is made only for a list with fixed customers, so a missing key means that this end of
  // the list is free.
  if (const auto* first = c.fixedFirstCustomers.find(r.list)) type.fixedStarts[listExpr] = customersOf(*first);
  if (const auto* last = c.fixedLastCustomers.find(r.list)) type.fixedEnds[listExpr] = customersOf(*last);
  return type;
}

// One truck format per value record, one truck type per route.
void addTrucks(VrpModel& m, const VrpCandidate& c) {
  // The formats must exist before the loop indexes them, and each route's valueRecordIndex must be
  // below this size. Routes with records 0, 0 and 1 give two formats, with 2 trucks and types 0
  // and 1 in the first, and 1 truck and type 2 in the second.
  m.truckFormats.resize(c.routeValueRecords.size());
  for (const RouteRecord& r : c.routeRecords) {
    VrpModel::TruckType type = truckTypeOf(r, c, m.nbCustomers_, m.isTsp);
    TruckFormat& format = m.truckFormats[r.valueRecordIndex];
    format.nbTrucks += type.nbTrucks;
    // The size before the push is the position this type is about to take, so this line has to
    // stay ahead of the push_back.
    format.truckTypes.push_back(static_cast<std::uint64_t>(m.truckTypes.size()));
    m.nbTrucks_ += type.nbTrucks;
    m.truckTypes.push_back(std::move(type));
  }
}

// One constraint per weights dimension, and one counting the visits when
// some route has a visit limit; then the running-load constraints.
void addCapacities(VrpModel& m, const VrpCandidate& c) {
  const std::uint32_t n = m.nbCustomers_;
  const std::size_t dimensions = c.capacityDimensions.size();
  // With two weight dimensions and a visit limit there are three constraints. The last, k = 2,
  // gives each customer a demand of 1, so its load is the number of visits.
  const std::size_t constraints = dimensions + (c.maxVisits.empty() ? 0 : 1);
  for (std::size_t k = 0; k < constraints; ++k) {
    std::vector<double> demands =
        k < dimensions ? demandsOf(c.capacityDimensions[k].weights, n) : std::vector<double>(n, 1.0);
    std::vector<double> perFormat;
    for (std::size_t f = 0; f < c.routeValueRecords.size(); ++f) {
      const RouteValueRecord& record = c.routeValueRecords[f];
      const double capacity = k < dimensions ? record.capacities[k] : record.maxVisits;
      // Each round adds one value to every format, which keeps position k of a format's capacities
      // in step with constraint k of the model.
      m.truckFormats[f].capacities.push_back(capacity);
      perFormat.push_back(capacity);
    }
    appendConstraint(m.capacityConstraints, std::move(demands), perFormat);
  }
  // Running loads have lists of their own, so their positions start again at 0 and are not offset
  // by the constraints above.
  for (std::size_t k = 0; k < c.runningLoadCapacityDimensions.size(); ++k) {
    std::vector<double> perFormat;
    for (std::size_t f = 0; f < c.routeValueRecords.size(); ++f) {
      const double capacity = c.routeValueRecords[f].runningLoadCapacities[k];
      m.truckFormats[f].incrementalCapacities.push_back(capacity);
      perFormat.push_back(capacity);
    }
    appendConstraint(m.incrementalCapacityConstraints, demandsOf(c.runningLoadCapacityDimensions[k].weights, n),
                     perFormat);
  }
}

// The windows as detected, then the ready times raised to the earliest
// arrivals and the horizon bounded by the longest as-early-as-possible
// schedule (neither removes a schedule that meets the windows).
void copyTimeWindows(VrpModel& m, const VrpCandidate& c) {
  m.hasTimeWindows_ = c.hasTimeWindows;
  if (!c.hasTimeWindows) return;
  // The loop stops at the shorter of the two lists and does not grow the model's windows. Release
  // and service times must be at least as long as the due times.
  for (std::size_t i = 0; i < c.dueTimes.size() && i < m.timeWindows.size(); ++i) {
    m.timeWindows[i] = TimeWindow{c.releaseTimes[i], c.dueTimes[i], c.serviceTimes[i]};
  }
  m.travelMatrix = dataOf(c.travelTimeValues);
  m.depotTravelTimes = dataOf(c.depotToCustomerTimeValues);
  m.depotTravelOffset = c.depotToCustomerTimesConstant;
  m.returnTravelTimes = dataOf(c.customerToDepotTimeValues);
  m.returnTravelOffset = c.customerToDepotTimesConstant;
  m.horizon = c.depotDueTime;
  // Both adjustments come last because they work from the windows, travel times and horizon copied
  // above.
  m.tightenReadyTimes();
  m.boundHorizon();
}

}  // namespace vrp_hand_off

std::unique_ptr<VrpModel> buildRoutingModel(const VrpCandidate& c, const VrpHandOffContext& context) {
  using namespace vrp_hand_off;
  auto m = std::make_unique<VrpModel>();
  m->optionalVisitMode_ = c.disjointMode;
  m->isTsp = c.status == VrpCandidate::kClosedTour;
  // The customer count and isTsp must be set before addTrucks, which takes the depot index and
  // depot kind from them. addCapacities reads the count for the length of its demands.
  m->setNbCustomers(c.nbElements);
  // The context's graph is dereferenced here and its table store further down, so neither may be
  // null.
  m->nbTrucksPriority_ = trucksComeFirst(*context.dag, c);
  addTrucks(*m, c);
  addCapacities(*m, c);
  copyTimeWindows(*m, c);
  m->latenessForbidden = c.hasTimeWindows && c.latenessForcedToZero;
  for (const auto& [a, b] : c.precedences) m->addPrecedence(a, b);
  // Runs once the types, formats and capacities are filled in, since it reworks them to respect
  // the type limit. The tables it builds go to the context's store, which the model then depends
  // on.
  reduceTruckTypes(*m, *context.tableStore, context.maxNbTruckTypes);
  m->finalize();
  return m;
}

// A linear search is enough for a short list. Entries are only appended, so positions handed out
// earlier stay valid.
std::uint32_t boundNodeIndex(std::vector<PNode>& boundNodes, PNode node) {
  for (std::size_t i = 0; i < boundNodes.size(); ++i) {
    if (boundNodes[i] == node) return static_cast<std::uint32_t>(i);
  }
  boundNodes.push_back(node);
  return static_cast<std::uint32_t>(boundNodes.size() - 1);
}

void handOffRoutingCandidates(const std::vector<VrpCandidate>& candidates, const VrpHandOffContext& context,
                              std::vector<PNode>& boundNodes, std::vector<DetectedModel>& models) {
  for (const VrpCandidate& c : candidates) {
    DetectedModel entry;
    entry.model = buildRoutingModel(c, context);
    if (c.rewrittenNode && !c.rewrittenNode->isEmpty()) {
      entry.usedCountNode = boundNodeIndex(boundNodes, *c.rewrittenNode);
    }
    // The node of the first distance term alone stands for the cost. A candidate without a count,
    // cost or lateness node leaves the matching optional empty.
    if (!c.distanceTerms.empty()) entry.costNode = boundNodeIndex(boundNodes, c.distanceTerms.front().first);
    if (!c.latenessNode.isEmpty()) entry.latenessNode = boundNodeIndex(boundNodes, c.latenessNode);
    models.push_back(std::move(entry));
  }
}

std::unique_ptr<PackingModel> buildPackingModel(const PackingDetector& detector, std::uint32_t candidate) {
  // at() throws std::out_of_range for an index past the candidates.
  const PackingCandidate& c = detector.candidates().at(candidate);
  auto m = std::make_unique<PackingModel>();
  m->packingMaxSize = detector.maxSize();
  m->cmaMaxSize = detector.cmaMaxSize();
  m->itemsOptional = c.optionalItems;
  m->nbBins = static_cast<std::uint32_t>(c.bins.size());
  // Groups and not single items become the model's items: five items grouped as 2, 1 and 2 give
  // three.
  m->nbItems = static_cast<std::uint32_t>(c.itemGroups.size());
  m->fewerBinsFirst = c.minimizesUsedBins;
  m->countsBins = c.noCostTerms;
  const std::uint32_t dimensions = detector.dimensionCount(candidate);
  // The constraints are created before the weights are set, because setWeight addresses them by
  // dimension. Color constraints are likewise added ahead of setColor.
  for (std::uint32_t d = 0; d < dimensions; ++d) m->addCapacityConstraint();
  m->itemPrecedences = detector.groupPrecedences(candidate);
  detector.forEachGroupWeight(candidate, [&m](std::uint32_t g, std::uint32_t d, double w) { m->setWeight(g, d, w); });
  for (std::size_t r = 0; r < c.maxColorsLimits.size(); ++r) m->addColorConstraint();
  detector.forEachItemColor(candidate, [&m](std::uint32_t g, std::uint32_t r, std::uint32_t k, std::uint32_t x) {
    m->setColor(g, r, k, x);
  });
  for (std::uint32_t t = 0; t < c.binTypes.size(); ++t) {
    // The model supplies the new bin type and the detector fills it in place, so type t of the
    // candidate is added as the t-th type of the model.
    m->addBinType([&](PackingModel::BinType& type) { detector.fillBinType(candidate, t, type); });
  }
  // Comes after the loop because bins can be assigned only to types that exist.
  m->assignBinTypesToBins(c.binExpressions);
  m->setElementMaps(c.groupOfItem, c.itemsOfGroup);
  // Left until the weights, bin types and bin assignment are in place, as a minimum number of bins
  // depends on them.
  m->computeMinNbBins();
  return m;
}

void handOffPackingCandidates(const PackingDetector& detector, std::vector<PNode>& boundNodes,
                              std::vector<DetectedModel>& models) {
  for (std::uint32_t i = 0; i < detector.candidates().size(); ++i) {
    const PackingCandidate& c = detector.candidates()[i];
    // A candidate whose items are not all grouped, or whose bins have no
    // type, was not completed: its model would not describe the bins.
    std::size_t grouped = 0;
    for (const std::vector<std::uint32_t>& group : c.itemGroups) grouped += group.size();
    // With five items and groups of 2 and 2, the sum is 4 and the candidate is skipped. A skipped
    // candidate leaves no entry, so positions in models need not match candidate indices.
    if (grouped != c.nbItems || c.binTypes.empty()) continue;
    DetectedModel entry;
    entry.model = buildPackingModel(detector, i);
    if (!c.usedBins.isEmpty()) entry.usedCountNode = boundNodeIndex(boundNodes, c.usedBins);
    if (!c.costTerms.empty()) entry.costNode = boundNodeIndex(boundNodes, c.costTerms.front().first);
    // Copied into the entry because the detector is released before the tasks run. The lateness
    // node stays empty for a packing.
    entry.assignment = c.assignment;
    models.push_back(std::move(entry));
  }
}

}  // namespace vorlan
