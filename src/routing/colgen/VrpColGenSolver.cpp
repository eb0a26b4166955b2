// Construction of the column-generation master and the column bookkeeping.
//
// The master is built once per tree and only grows or shrinks at its end:
// route columns are appended behind the truck-count columns, and every row
// added after construction is appended behind the fixed first block, so the
// tree can address rows and columns by position without any lookup.
#include "routing/colgen/VrpColGenSolver.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <utility>

#include "core/NumericHelpers.h"
#include "core/TraceContext.h"
#include "routing/colgen/RouteFunctions.h"
#include "routing/colgen/RouteUtilities.h"
#include "routing/colgen/TruckCountBoundModel.h"
#include "routing/capcuts/CutPool.h"
#include "routing/packing/CapacityBounds.h"
#include "routing/vrp/VrpModel.h"

namespace vorlan {

using mipsolver::BoundKind;

namespace vrp_colgen_solver_detail {

// The unordered customer pairs that can share a route in at least one
// order: the first served as early as possible, then the second, ends in
// time (equality within 1e-6 passes).
std::uint64_t compatiblePairCount(const VrpModel& model) {
  const std::uint32_t n = model.nbCustomers();
  const auto passes = [&model](std::uint32_t i, std::uint32_t j) {
    const TimeWindow& wi = model.timeWindows[i];
    const TimeWindow& wj = model.timeWindows[j];
    // Waiting for j to open is left out, as lateness after a wait depends on j's own window alone.
    // With i ready at 0, both services taking 10 and a trip of 20, the end is 40 and fits a due
    // time of 40; the due time thus covers the service itself.
    const double end = wi.readyTime + wi.serviceTime + model.travelTime(i, j) + wj.serviceTime;
    return end <= wj.dueTime || approxEqual(end, wj.dueTime, 1e-6);
  };
  std::uint64_t count = 0;
  for (std::uint32_t i = 0; i < n; ++i)
    for (std::uint32_t j = i + 1; j < n; ++j)
      if (passes(i, j) || passes(j, i)) ++count;
  return count;
}

}  // namespace vrp_colgen_solver_detail

// The order of the calls matters: the counts come first because everything is sized by them, the
// pricing graphs read the demands, and the neighbourhood sets must exist before they are filled.
// The model is kept by pointer, so it has to outlive the solver.
VrpColGenSolver::VrpColGenSolver(const VrpModel& m, double gap, std::int32_t verbose)
    : model(&m), mipTick(this) {
  nbCustomers = m.nbCustomers();
  // Vertices 0 and 1 are the start and end depot, and customer c is vertex c + 2 in all the
  // per-vertex tables.
  nbVertices = nbCustomers + 2;
  nbCapacityConstraints = static_cast<std::uint32_t>(m.capacityConstraints.size());
  nbIncrementalConstraints = static_cast<std::uint32_t>(m.incrementalCapacityConstraints.size());
  nbTruckTypes = m.nbTruckTypes();
  nbCapacityProfiles = static_cast<std::uint32_t>(m.truckFormats.size());
  nbTrucks = m.nbTrucks();
  // Windows the user's model forces to zero lateness are hard from the
  // start: a late column would only be a route set no solution can use.
  maxLateness = m.hasTimeWindows() && !m.latenessForbidden ? std::numeric_limits<double>::infinity() : 0.0;
  rankOneReady = false;

  buildDemands();
  ngNeighbourhoods.assign(nbVertices, PricingBitset(nbVertices));
  chooseStabilization();

  gapLimit = gap;
  verbosity = verbose;
  arcFlows.assign(nbCustomers + 1, std::vector<double>(nbCustomers + 1, 0.0));
  vertexRankOneLists.assign(nbVertices, {});
  vertexHalfMemory.assign(nbVertices, PricingBitset());
  vertexHalfMembers.assign(nbVertices, PricingBitset());
  // With time windows a route and its reverse differ in feasibility, so symmetric costs alone are
  // not enough.
  symmetricPricing = m.symmetricCosts && !m.hasTimeWindows();
  if (verbosity > 0) master.setIntParameter(mipsolver::kParamLogging, 1);

  if (auto* os = trace(TraceChannel::Vrp, 1)) *os << "VRP Colgen solver created" << std::endl;

  buildMaster();
  master.setMaximize(false);
  master.addCallback(&mipTick);

  buildNgNeighbourhoods();
  buildPricingGraphs();
  // Last, so that a failure above leaves nothing to release.
  CUTPOOL_Create(&capacityCutPool, kCapacityCutPoolDimension);
}

// The master holds a pointer to mipTick, so the callback is detached before the members are
// destroyed.
VrpColGenSolver::~VrpColGenSolver() {
  master.removeCallback(&mipTick);
  CUTPOOL_Free(&capacityCutPool);
}

void VrpColGenSolver::buildDemands() {
  const auto fill = [this](const std::vector<CapacityConstraint>& constraints) {
    std::vector<std::vector<double>> result;
    result.reserve(constraints.size());
    for (const CapacityConstraint& cc : constraints) {
      std::vector<double> perVertex(nbVertices, 0.0);
      // Depots keep a demand of 0, and so do customers beyond the end of a shorter demand list.
      for (std::uint32_t c = 0; c < nbCustomers && c < cc.demands.size(); ++c) perVertex[c + 2] = cc.demands[c];
      result.push_back(std::move(perVertex));
    }
    return result;
  };
  demands = fill(model->capacityConstraints);
  incrementalDemands = fill(model->incrementalCapacityConstraints);
}

// Turns smoothing on for instances with many customer pairs that can share a route, and otherwise
// only for loose ones, where neither windows nor capacities are tight. Without time windows all
// pairs count: 100 customers give 4950. The product is taken in doubles, as 100000 customers
// already give more pairs than 32 bits hold.
void VrpColGenSolver::chooseStabilization() {
  const double n = nbCustomers;
  const double pairs =
      model->hasTimeWindows() ? static_cast<double>(vrp_colgen_solver_detail::compatiblePairCount(*model)) : n * (n - 1) / 2;
  if (pairs > kStabilizeMinPairs) {
    stabilize = 1;
    return;
  }
  const double tightness = std::max(model->timeWindowTightness(), model->capacityTightness());
  stabilize = tightness <= kStabilizeTightness ? 1 : 0;
}

// A format or capacity entry that does not exist reads as 0, which makes buildMaster leave the
// type out of that capacity row.
double VrpColGenSolver::truckCapacity(std::uint32_t t, std::uint32_t k, bool incremental) const noexcept {
  const std::uint32_t f = model->truckTypes[t].formatIndex;
  if (f >= model->truckFormats.size()) return 0.0;
  const std::vector<double>& caps =
      incremental ? model->truckFormats[f].incrementalCapacities : model->truckFormats[f].capacities;
  return k < caps.size() ? caps[k] : 0.0;
}

// Fixes the layout that the row accessors rely on: customers, fleet, links, counts, the lateness
// row if there are time windows, then capacities. With 3 customers and 2 truck types, rows 0 to 2
// are customers, 3 the fleet, 4 and 5 links, 6 and 7 counts, 8 lateness, and capacities start at
// 9, or at 8 without time windows. Columns 0 to T - 1 are the truck counts.
void VrpColGenSolver::buildMaster() {
  const std::int32_t T = static_cast<std::int32_t>(nbTruckTypes);
  master.addVariables(T);

  // Each customer must be covered exactly once. The rows are empty until addPendingColumns brings
  // in routes, which write to row c for customer c.
  for (std::uint32_t c = 0; c < nbCustomers; ++c) master.addConstraint(0, nullptr, nullptr, BoundKind::Fixed, 1, 1);

  std::vector<std::int32_t> all(nbTruckTypes);
  std::iota(all.begin(), all.end(), 0);
  const std::vector<double> ones(nbTruckTypes, 1.0);
  master.addConstraint(T, all.data(), ones.data(), BoundKind::Ranged, static_cast<double>(minNbTrucks(*model)),
                       static_cast<double>(nbTrucks));

  for (std::int32_t t = 0; t < T; ++t) {
    const double minusOne = -1.0;
    // Each route of the type adds 1 to this row, so fixing it at 0 makes the number of routes
    // equal the truck count.
    master.addConstraint(1, &t, &minusOne, BoundKind::Fixed, 0, 0);
  }
  for (std::int32_t t = 0; t < T; ++t) {
    const double one = 1.0;
    master.addConstraint(1, &t, &one, BoundKind::Ranged, 0,
                         static_cast<double>(model->nbTrucksOfType(static_cast<std::uint32_t>(t))));
  }
  // Reads and changes the count rows, so it can only run once they exist.
  tightenCountRows();

  latenessRow_ = -1;
  if (model->hasTimeWindows()) {
    latenessRow_ = master.constraintCount();
    // The limit is 0 when lateness is forbidden and infinite otherwise; in the second case the row
    // restricts nothing but still records each route's lateness.
    master.addConstraint(0, nullptr, nullptr, BoundKind::Upper, -std::numeric_limits<double>::infinity(),
                         maxLateness);
  }

  firstCapacityRow_ = master.constraintCount();
  for (std::uint32_t k = 0; k < nbCapacityConstraints; ++k) {
    std::vector<std::int32_t> cols;
    std::vector<double> vals;
    for (std::uint32_t t = 0; t < nbTruckTypes; ++t) {
      const double cap = truckCapacity(t, k, false);
      if (std::fabs(cap) <= kEntryTolerance) continue;
      cols.push_back(static_cast<std::int32_t>(t));
      vals.push_back(cap);
    }
    // The capacity of the chosen trucks must reach the total demand. Routes have no entry here,
    // which is what lets the bound model copy the row.
    master.addConstraint(static_cast<std::int32_t>(cols.size()), cols.data(), vals.data(), BoundKind::Lower,
                         model->capacityConstraints[k].totalDemand, std::numeric_limits<double>::infinity());
  }
}

// A type whose trucks are so many that the others cannot carry the demand
// without some of them must use at least that many: with S the capacity of
// the whole fleet and D the demand, at most floor((S - D) / cap) trucks of
// the type can stay idle.
void VrpColGenSolver::tightenCountRows() {
  // Example: 10 trucks of capacity 10 and 2 of capacity 20 carry 140, and a demand of 100 leaves a
  // slack of 40. At most 4 small trucks can stay idle, so their lower bound becomes 6. The large
  // type is skipped, as its whole capacity of 40 fits in the slack. Only lower bounds change while
  // the slack uses upper ones, so the order of the constraints does not matter.
  for (std::uint32_t k = 0; k < nbCapacityConstraints; ++k) {
    double total = 0;
    for (std::uint32_t t = 0; t < nbTruckTypes; ++t)
      total += truckCapacity(t, k, false) * master.getConstraintUpper(countRow(t));
    const double slack = total - model->capacityConstraints[k].totalDemand;
    for (std::uint32_t t = 0; t < nbTruckTypes; ++t) {
      const double cap = truckCapacity(t, k, false);
      if (!(cap > 0)) continue;  // a type that carries nothing can always stay idle
      const double upper = master.getConstraintUpper(countRow(t));
      if (!(slack < upper * cap)) continue;
      // The offset keeps a quotient such as 3.9999999 from being cut to 3, which would demand one
      // truck too many.
      const double idle = std::floor(slack / cap + 1e-6);
      // Raises the bound but never lowers it, so the strictest capacity constraint wins.
      if (master.getConstraintLower(countRow(t)) < upper - idle) master.setConstraintLower(countRow(t), upper - idle);
    }
  }
}

// Gives each customer a set of its cheapest neighbours, measured by minArcCost. Sets need not be
// mutual: j may be among the nearest of i without the reverse. Only the first kNgNeighbours
// entries are sorted, as the rest are not used.
void VrpColGenSolver::buildNgNeighbourhoods() {
  const std::uint32_t n = nbCustomers;
  const auto setBit = [this](std::uint32_t v, std::uint32_t w) { ngNeighbourhoods[v].set(w); };
  std::vector<std::pair<double, std::uint32_t>> others;
  for (std::uint32_t i = 0; i < n; ++i) {
    others.clear();
    for (std::uint32_t j = 0; j < n; ++j)
      if (j != i) others.emplace_back(minArcCost(*model, i, j), j);
    const std::size_t keep = std::min<std::size_t>(kNgNeighbours, others.size());
    std::partial_sort(others.begin(), others.begin() + static_cast<std::ptrdiff_t>(keep), others.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t k = 0; k < keep; ++k) setBit(i + 2, others[k].second + 2);
  }

  // Customers that consume nothing never make a cycle costly in the
  // resources, so they must remember each other.
  std::vector<std::uint32_t> free;
  for (std::uint32_t c = 0; c < n; ++c) {
    bool consumes = false;
    for (const CapacityConstraint& cc : model->capacityConstraints)
      if (c < cc.demands.size() && cc.demands[c] > 0) consumes = true;
    // Without time windows the service time consumes nothing, so a customer then counts as free
    // unless some capacity constraint has a positive demand for it.
    if (model->hasTimeWindows() && model->timeWindows[c].serviceTime > 0) consumes = true;
    if (!consumes) free.push_back(c);
  }
  // Added on top of the nearest neighbours, so these sets can grow beyond kNgNeighbours.
  for (const std::uint32_t a : free)
    for (const std::uint32_t b : free)
      if (a != b) setBit(a + 2, b + 2);
}

// Lists the resources of one truck format: capacities, then incremental capacities, then time if
// there are windows. A capacity the format does not state has limit 0, so a customer with positive
// demand does not fit.
std::vector<RcspResourceSpec> VrpColGenSolver::resourceProfile(std::uint32_t q) const {
  std::vector<RcspResourceSpec> profile;
  const TruckFormat& format = model->truckFormats[q];
  for (std::uint32_t k = 0; k < nbCapacityConstraints; ++k) {
    RcspResourceSpec r;
    r.kind = RcspResourceKind::capacity;
    r.limit = k < format.capacities.size() ? format.capacities[k] : 0.0;
    r.consumption = demands[k];
    profile.push_back(std::move(r));
  }
  for (std::uint32_t k = 0; k < nbIncrementalConstraints; ++k) {
    RcspResourceSpec r;
    r.kind = RcspResourceKind::incrementalCapacity;
    r.limit = k < format.incrementalCapacities.size() ? format.incrementalCapacities[k] : 0.0;
    r.consumption = incrementalDemands[k];
    profile.push_back(std::move(r));
  }
  if (model->hasTimeWindows()) {
    const std::uint32_t n = nbCustomers;
    RcspResourceSpec r;
    r.kind = RcspResourceKind::time;
    r.limit = model->latestReturn();
    // Depots keep the full range from 0 to the latest return; customers get their own windows
    // below.
    r.lower.assign(nbVertices, 0.0);
    r.upper.assign(nbVertices, r.limit);
    r.consumption.assign(nbVertices, 0.0);
    for (std::uint32_t c = 0; c < n; ++c) {
      const TimeWindow& w = model->timeWindows[c];
      r.lower[c + 2] = w.readyTime;
      r.upper[c + 2] = w.dueTime;
      r.consumption[c + 2] = w.serviceTime;
    }
    r.arcConsumption.assign(nbVertices, std::vector<double>(nbVertices, 0.0));
    for (std::uint32_t c = 0; c < n; ++c) {
      // Index n stands for the depot in the model's travel times. Both depot vertices get the
      // times in both directions, so they describe the same place.
      for (std::uint32_t depot = 0; depot < 2; ++depot) {
        r.arcConsumption[depot][c + 2] = model->travelTime(n, c);
        r.arcConsumption[c + 2][depot] = model->travelTime(c, n);
      }
      for (std::uint32_t d = 0; d < n; ++d)
        if (d != c) r.arcConsumption[c + 2][d + 2] = model->travelTime(c, d);
    }
    profile.push_back(std::move(r));
  }
  return profile;
}

void VrpColGenSolver::buildPricingGraphs() {
  pricingGraphs.clear();
  pricingGraphs.reserve(nbCapacityProfiles);
  for (std::uint32_t q = 0; q < nbCapacityProfiles; ++q) {
    const std::vector<RcspResourceSpec> profile = resourceProfile(q);
    const bool spannable = std::any_of(profile.begin(), profile.end(), [](const RcspResourceSpec& r) {
      return r.kind == RcspResourceKind::time || r.kind == RcspResourceKind::capacity;
    });
    // A format without capacity or time gets a null entry rather than none, so that position q
    // still matches formatIndex. Pricing tests for null and skips the truck types of that format.
    pricingGraphs.push_back(spannable ? std::make_unique<RcspBucketGraph>(nbVertices, kBucketCount, profile) : nullptr);
  }
}

// Sums the true arc costs without any duals: for customers 4 and 7 these are depot to 4, 4 to 7
// and 7 to depot. It is the objective coefficient of the column, and an empty route costs 0.
double VrpColGenSolver::routeCost(const VrpColgenColumn& column) const {
  const std::vector<std::uint32_t>& cs = column.customers;
  if (cs.empty()) return 0.0;
  const std::uint32_t t = static_cast<std::uint32_t>(column.truckType);
  double cost = model->depotArcCost(t, cs.front());
  for (std::size_t k = 0; k + 1 < cs.size(); ++k) cost += model->arcCost(t, cs[k], cs[k + 1]);
  return cost + model->returnArcCost(t, cs.back());
}

std::vector<double> VrpColGenSolver::columnCoefficients(const VrpColgenColumn& column) const {
  std::vector<double> a(static_cast<std::size_t>(master.constraintCount()), 0.0);
  // Counts visits instead of setting a flag, because a priced route may repeat a customer. The
  // route 3, 5, 3 gets 2 in row 3, and since that row is fixed at 1 the column can be used at most
  // half.
  for (const std::uint32_t c : column.customers) a[c] += 1.0;
  a[static_cast<std::size_t>(linkRow(static_cast<std::uint32_t>(column.truckType)))] = 1.0;
  if (latenessRow_ >= 0) a[static_cast<std::size_t>(latenessRow_)] = vorlan::routeLateness(column.customers, *model);
  // Capacity rows hold only the truck-count columns.
  const auto inRange = [&a](std::int32_t row) { return row >= 0 && static_cast<std::size_t>(row) < a.size(); };
  // Cuts and branching decisions whose row is negative or beyond the current rows are passed over,
  // so the vector covers just what the master holds now.
  for (const VrpColgenCapacityCut& cut : capacityCuts)
    if (inRange(cut.row)) a[static_cast<std::size_t>(cut.row)] = cut.columnCoefficient(column);
  for (const auto* cuts : {&rankOneCuts, &subsetRowCuts})
    for (const std::unique_ptr<VrpColgenRankOneCut>& cut : *cuts)
      if (inRange(cut->row)) a[static_cast<std::size_t>(cut->row)] = rankOneCount(column.customers, *cut);
  for (const BranchingRow& branching : branchingRows)
    if (inRange(branching.row) && branching.decision != nullptr)
      a[static_cast<std::size_t>(branching.row)] = branching.decision->columnCoefficient(column);
  return a;
}

std::vector<double> VrpColGenSolver::truckTypeCoefficients(std::uint32_t t) const {
  std::vector<double> a(static_cast<std::size_t>(master.constraintCount()), 0.0);
  const auto inRange = [&a](std::int32_t row) { return row >= 0 && static_cast<std::size_t>(row) < a.size(); };
  a[static_cast<std::size_t>(fleetRow())] = 1.0;
  // The opposite of the route's +1 on the same row; subgradient adds both vectors, so this row
  // cancels there.
  a[static_cast<std::size_t>(linkRow(t))] = -1.0;
  a[static_cast<std::size_t>(countRow(t))] = 1.0;
  for (const VrpColgenCapacityCut& cut : capacityCuts)
    if (inRange(cut.row)) a[static_cast<std::size_t>(cut.row)] = cut.storedAsGiven ? 0.0 : -1.0;
  for (const BranchingRow& branching : branchingRows)
    if (inRange(branching.row) && branching.decision != nullptr)
      a[static_cast<std::size_t>(branching.row)] = branching.decision->truckTypeCoefficient(static_cast<std::int32_t>(t));
  return a;
}

// Turns pending columns into master variables. The coefficients are computed here and not when the
// route was priced, so rows added in between are covered.
void VrpColGenSolver::addPendingColumns() {
  std::vector<std::int32_t> rows;
  std::vector<double> values;
  for (const VrpColgenColumn& pending : pendingColumns) {
    const std::vector<double> dense = columnCoefficients(pending);
    rows.clear();
    values.clear();
    for (std::size_t r = 0; r < dense.size(); ++r) {
      if (std::fabs(dense[r]) <= kEntryTolerance) continue;
      rows.push_back(static_cast<std::int32_t>(r));
      values.push_back(dense[r]);
    }
    // The new variable goes to the end of the master and the column to the end of the pool in the
    // same pass. This keeps pool index p and masterColumn(p) in step, which removeColumns and
    // updateColumnBounds depend on.
    const std::int32_t col = master.variableCount();
    master.addVariables(1);
    master.setVariableKind(col, BoundKind::Lower);
    master.setVariableLower(col, 0.0);
    master.setObjectiveCoefficient(col, routeCost(pending));
    master.setVariableCoefficients(col, static_cast<std::int32_t>(rows.size()), rows.data(), values.data());
    columns.push_back(std::make_unique<VrpColgenColumn>(pending));
  }
  pendingColumns.clear();
}

// Deletes columns from the pool and the master together. The indices are checked before anything
// changes, so a throw leaves both as they were. Pool indices held elsewhere are stale afterwards,
// because later columns move down.
void VrpColGenSolver::removeColumns(const std::vector<std::uint32_t>& poolIndices) {
  if (poolIndices.empty()) return;
  for (std::size_t k = 0; k < poolIndices.size(); ++k)
    if (poolIndices[k] >= columns.size() || (k > 0 && poolIndices[k] <= poolIndices[k - 1]))
      throw std::out_of_range("VrpColGenSolver::removeColumns needs ascending indices of pool columns.");
  std::vector<std::int32_t> masterColumns;
  masterColumns.reserve(poolIndices.size());
  std::size_t next = 0;
  std::size_t kept = 0;
  // Closes the gaps in one pass and keeps the order: removing 1 and 3 from a pool of five moves
  // columns 2 and 4 to places 1 and 2. A single cursor over the removal list is enough because the
  // list is strictly ascending.
  for (std::size_t p = 0; p < columns.size(); ++p) {
    if (next < poolIndices.size() && poolIndices[next] == p) {
      masterColumns.push_back(masterColumn(static_cast<std::uint32_t>(p)));
      ++next;
      columns[p].reset();
      continue;
    }
    if (kept != p) columns[kept] = std::move(columns[p]);
    ++kept;
  }
  columns.resize(kept);
  master.removeVariables(static_cast<std::int32_t>(masterColumns.size()), masterColumns.data());
}

}  // namespace vorlan
