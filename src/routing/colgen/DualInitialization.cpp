// The starting duals of the column generation: the quick estimate and the
// compact flow relaxation.
//
// The flow model uses, per truck type, visit and arc-flow columns linked by
// flow conservation, single-commodity load flows per capacity constraint
// and, with time windows and a finite lateness budget, delay flows that
// carry start times along the arcs. Every row outside the copied master
// rows is homogeneous (>= 0 or = 0 with right-hand side 0), so the flow of
// any single route satisfies them, and the copied rows then price the route
// exactly as the master does.
#include "routing/colgen/DualInitialization.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "core/Errors.h"
#include "core/NumericHelpers.h"
#include "routing/colgen/RouteFunctions.h"
#include "routing/colgen/RouteUtilities.h"
#include "routing/colgen/VrpColGenSolver.h"
#include "routing/vrp/VrpModel.h"

namespace vorlan {

using mipsolver::BoundKind;

namespace vrp_dual_init_detail {

// Serves as the open side of a row, the start value of a running minimum and the bound of an
// infeasible flow model.
constexpr double kFlowInf = std::numeric_limits<double>::infinity();
constexpr double kFlowNaN = std::numeric_limits<double>::quiet_NaN();

// A running minimum that a NaN candidate takes over (and keeps).
void nanMin(double& current, double candidate) {
  if (std::isnan(candidate) || candidate < current) current = candidate;
}

// std::max compares with <, which is false for NaN, so a NaN in its second argument would be lost.
// The explicit test keeps it whichever side it comes from.
double nanMax(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return kFlowNaN;
  return std::max(a, b);
}

// The delay bounds and capacity rows use this tolerance so that rounding does not close a leg or
// arc that just fits.
bool near(double a, double b) { return approxEqual(a, b, 1e-6); }

// A truck format that does not exist, or one with no entry for constraint k, counts as capacity 0.
// In addCapacityRows that closes the type's flows through customers with positive demand.
double capacityOf(const VrpModel& model, std::uint32_t t, std::uint32_t k) {
  const std::uint32_t f = model.truckTypes[t].formatIndex;
  if (f >= model.truckFormats.size()) return 0.0;
  const std::vector<double>& caps = model.truckFormats[f].capacities;
  return k < caps.size() ? caps[k] : 0.0;
}

// Row assembly: one index list and one coefficient list per row.
struct VrpFlowRow {
  std::vector<std::int32_t> columns;
  std::vector<double> values;
  void clear() {
    columns.clear();
    values.clear();
  }
  void add(std::int32_t column, double value) {
    columns.push_back(column);
    values.push_back(value);
  }
};

}  // namespace vrp_dual_init_detail

using vrp_dual_init_detail::kFlowInf;
using vrp_dual_init_detail::VrpFlowRow;

// Only a stop interrupts the flow model; unlike the master's callback, this one lets the solve go
// on when a resync is requested.
void VrpColgenDualInitializer::TickCallBack::tick(mipsolver::MipSolver* running, std::int32_t /*where*/) {
  if (solver == nullptr) return;
  solver->tick();
  if (solver->stopRequested && running != nullptr) running->interrupt();
}

VrpColgenDualInitializer::VrpColgenDualInitializer(VrpColGenSolver& s)
    : solver(&s), lp(), builder(lp), reader(lp) {
  nbCustomers = s.nbCustomers;
  nbTruckTypes = s.nbTruckTypes;
  nbCapacityConstraints = s.nbCapacityConstraints;
  // Time rows need a finite lateness budget, because the latest starts in addTimeRows add it to
  // the due times. With a budget near zero the time rows stay, but lateness columns are left out
  // since no lateness is allowed.
  timeRows = s.model->hasTimeWindows() && s.maxLateness != kFlowInf && s.maxLateness != -kFlowInf;
  latenessRows = timeRows && s.maxLateness > 1e-6;
  mirroredRowCount = 0;
}

VrpColgenDualInitializer::~VrpColgenDualInitializer() = default;

// Earliest start at j when i is served just before it and starts at its ready time. With ready 10,
// service 5 and travel 20 the arrival is 35; a ready time of 30 at j gives 35, one of 50 gives 50.
double VrpColgenDualInitializer::earliestStartVia(std::uint32_t i, std::uint32_t j) const {
  const VrpModel& m = *solver->model;
  const TimeWindow& wi = m.timeWindows[i];
  const TimeWindow& wj = m.timeWindows[j];
  return vrp_dual_init_detail::nanMax(wj.readyTime, wi.readyTime + wi.serviceTime + m.travelTime(i, j));
}

// Each customer's dual is half its cheapest way in plus half its cheapest way out, so an arc's
// cost is split between its two ends. The depot ends of a route go to the fleet dual at index n.
// With two customers, depot legs of 4 and 6 both ways and 3 between them, the customer duals are 3
// and 3 and the fleet dual is 4; for one truck the bound is 10, while the route costs 13.
InitialDuals VrpColgenDualInitializer::estimateDuals() {
  using vrp_dual_init_detail::nanMin;
  const VrpModel& m = *solver->model;
  const std::uint32_t n = nbCustomers;
  InitialDuals out;
  out.duals.assign(n + 1, 0.0);
  double cheapestDeparture = kFlowInf;
  double cheapestReturn = kFlowInf;
  double sum = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    const double departure = minDepartureCost(m, i);
    const double back = m.minReturnCost(i);
    nanMin(cheapestDeparture, departure);
    nanMin(cheapestReturn, back);
    double in = departure;
    double out2 = back;
    for (std::uint32_t j = 0; j < n; ++j) {
      if (j == i) continue;
      nanMin(in, minArcCost(m, j, i));
      nanMin(out2, minArcCost(m, i, j));
    }
    out.duals[i] = (in + out2) / 2;
    sum += out.duals[i];
  }
  const double fleetDual = (cheapestDeparture + cheapestReturn) / 2;
  out.duals[n] = fleetDual;
  const std::int32_t fleet = solver->fleetRow();
  // The side of the fleet row that gives the smaller product is used: the lower limit for a
  // nonnegative dual, the upper one for a negative dual. The other side would overstate the bound.
  const double b =
      fleetDual >= 0 ? solver->master.getConstraintLower(fleet) : solver->master.getConstraintUpper(fleet);
  out.bound = sum + b * fleetDual;
  return out;
}

// Reserves one run of consecutive columns with strides 1, e0 and e0 * e1, so the first index
// varies fastest. With 2 types and 3 customers, type 1 and customer 2 land at first + 1 + 2 * 2 =
// first + 5. An extent of 0 adds no columns.
VrpFlowColumnBlock VrpColgenDualInitializer::makeBlock(std::int32_t e0, std::int32_t e1, std::int32_t e2) {
  VrpFlowColumnBlock block;
  block.first = builder.variableCount();
  block.index[0] = {0, 1, e0};
  block.index[1] = {0, e0, e1};
  block.index[2] = {0, e0 * e1, e2};
  builder.addVariables(e0 * e1 * e2);
  return block;
}

// The column stays in the LP with both bounds at zero instead of being removed, so the positions
// computed from the blocks remain valid. Fixing the same column twice does no harm.
void VrpColgenDualInitializer::fixColumn(std::int32_t column) {
  builder.setVariableKind(column, BoundKind::Fixed);
  builder.setVariableLower(column, 0.0);
  builder.setVariableUpper(column, 0.0);
}

void VrpColgenDualInitializer::addRow(const std::vector<std::int32_t>& columns, const std::vector<double>& values,
                                      BoundKind kind, double lower, double upper) {
  builder.addConstraint(static_cast<std::int32_t>(columns.size()), columns.data(), values.data(), kind, lower, upper);
}

// Copies kind and bounds from the master row, so the dual of this row can stand for that row's
// dual. solveFlowModel reads the first mirroredRowCount rows back, so no other row may be added
// before these.
void VrpColgenDualInitializer::addMirroredRow(const std::vector<std::int32_t>& columns,
                                              const std::vector<double>& values, std::int32_t masterRow) {
  const mipsolver::MipSolver& master = solver->master;
  addRow(columns, values, master.getConstraintKind(masterRow), master.getConstraintLower(masterRow),
         master.getConstraintUpper(masterRow));
  ++mirroredRowCount;
}

double VrpColgenDualInitializer::travel(std::int32_t i, std::int32_t j) const {
  return solver->model->travelTime(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j));
}

const TimeWindow& VrpColgenDualInitializer::window(std::int32_t c) const {
  return solver->model->timeWindows[static_cast<std::size_t>(c)];
}

// Despite its name, this is the earliest start of service at c when c is the first stop: the truck
// leaves at time 0, and index nbCustomers is the depot in the travel times.
double VrpColgenDualInitializer::earliestDeparture(std::int32_t c) const {
  return vrp_dual_init_detail::nanMax(window(c).readyTime, travel(static_cast<std::int32_t>(nbCustomers), c));
}

// Arrival time at the depot when c is the last stop and starts at its ready time. It is not
// limited by the latest return; the delay bounds handle that.
double VrpColgenDualInitializer::earliestReturn(std::int32_t c) const {
  return window(c).readyTime + window(c).serviceTime + travel(c, static_cast<std::int32_t>(nbCustomers));
}

double VrpColgenDualInitializer::earliestVia(std::int32_t i, std::int32_t j) const {
  return earliestStartVia(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j));
}

// Sets up the column layout and must run before the other steps, which address columns through
// these blocks. Blocks for time and lateness are empty when their rows are switched off, so they
// may be indexed only under the same flags.
void VrpColgenDualInitializer::createBlocks() {
  const auto n = static_cast<std::int32_t>(nbCustomers);
  const auto T = static_cast<std::int32_t>(nbTruckTypes);
  const auto K = static_cast<std::int32_t>(nbCapacityConstraints);
  visit = makeBlock(T, n);
  arcFlow = makeBlock(T, n, n);
  departureFlow = makeBlock(T, n);
  returnFlow = makeBlock(T, n);
  if (T >= 2) {
    arcTotal = makeBlock(n, n);
    departureTotal = makeBlock(n);
    returnTotal = makeBlock(n);
  } else {
    // One type: its flows are the totals.
    const VrpFlowIndexRange none;
    // The type index is dropped and the remaining strides are kept, so a total refers to the very
    // same column as the flow. Fixing a total then fixes the flow itself, and no aggregation rows
    // are needed.
    arcTotal = VrpFlowColumnBlock{arcFlow.first, {arcFlow.index[1], arcFlow.index[2], none}};
    departureTotal = VrpFlowColumnBlock{departureFlow.first, {departureFlow.index[1], none, none}};
    returnTotal = VrpFlowColumnBlock{returnFlow.first, {returnFlow.index[1], none, none}};
  }
  trucks = makeBlock(T);
  load = makeBlock(K, n, n);
  delay = makeBlock(timeRows ? n : 0, n);
  returnDelay = makeBlock(timeRows ? n : 0);
  late = makeBlock(latenessRows ? n : 0, n);
  returnLate = makeBlock(latenessRows ? n : 0);
  const auto nbColumns = static_cast<std::size_t>(builder.variableCount());
  // Every column starts as nonnegative with no upper bound; later steps close single columns
  // through fixColumn.
  builder.setVariableKinds(std::vector<BoundKind>(nbColumns, BoundKind::Lower));
  builder.setVariableLowers(std::vector<double>(nbColumns, 0.0));
}

// Closes arcs from a customer to itself and arcs the model forbids for a truck type. The diagonal
// entries exist because the blocks are full n by n grids.
void VrpColgenDualInitializer::fixImpossibleColumns() {
  const VrpModel& m = *solver->model;
  const auto n = static_cast<std::int32_t>(nbCustomers);
  const auto T = static_cast<std::int32_t>(nbTruckTypes);
  for (std::int32_t i = 0; i < n; ++i) {
    const auto ui = static_cast<std::uint32_t>(i);
    for (std::int32_t t = 0; t < T; ++t) {
      const auto ut = static_cast<std::uint32_t>(t);
      for (std::int32_t j = 0; j < n; ++j)
        if (j == i || m.isArcForbidden(ut, ui, static_cast<std::uint32_t>(j), 0)) fixColumn(arcFlow.at(t, i, j));
      if (m.isFirstArcForbidden(ut, ui, 0)) fixColumn(departureFlow.at(t, i));
      if (m.isLastArcForbidden(ut, ui, 0)) fixColumn(returnFlow.at(t, i));
    }
    for (std::int32_t k = 0; k < static_cast<std::int32_t>(nbCapacityConstraints); ++k) fixColumn(load.at(k, i, i));
    if (T >= 2) fixColumn(arcTotal.at(i, i));
    if (timeRows) fixColumn(delay.at(i, i));
    if (latenessRows) fixColumn(late.at(i, i));
  }
}

// Costs sit on the flows per type alone. The total columns of a model with several types stay at
// zero, as a cost there would count each arc twice.
void VrpColgenDualInitializer::setObjective() {
  const VrpModel& m = *solver->model;
  const auto n = static_cast<std::int32_t>(nbCustomers);
  std::vector<double> costs(static_cast<std::size_t>(builder.variableCount()), 0.0);
  const auto cost = [&costs](std::int32_t column) -> double& { return costs[static_cast<std::size_t>(column)]; };
  for (std::int32_t t = 0; t < static_cast<std::int32_t>(nbTruckTypes); ++t) {
    const auto ut = static_cast<std::uint32_t>(t);
    for (std::int32_t c = 0; c < n; ++c) {
      const auto uc = static_cast<std::uint32_t>(c);
      cost(departureFlow.at(t, c)) = m.depotArcCost(ut, uc);
      cost(returnFlow.at(t, c)) = m.returnArcCost(ut, uc);
      for (std::int32_t j = 0; j < n; ++j)
        if (j != c) cost(arcFlow.at(t, c, j)) = m.arcCost(ut, uc, static_cast<std::uint32_t>(j));
    }
  }
  builder.setObjectiveCoefficients(costs);
  builder.setMaximize(false);
}

// Rebuilds the master's rows from flow columns in the order customers, fleet, links, counts,
// lateness. The position of each row here becomes its index in the returned duals, so the order
// has to follow the master's row numbering.
void VrpColgenDualInitializer::addMirroredRows() {
  const auto n = static_cast<std::int32_t>(nbCustomers);
  const auto T = static_cast<std::int32_t>(nbTruckTypes);
  VrpFlowRow row;
  for (std::int32_t c = 0; c < n; ++c) {
    row.clear();
    for (std::int32_t t = 0; t < T; ++t) row.add(visit.at(t, c), 1.0);
    addMirroredRow(row.columns, row.values, c);
  }
  row.clear();
  for (std::int32_t t = 0; t < T; ++t) row.add(trucks.at(t), 1.0);
  addMirroredRow(row.columns, row.values, solver->fleetRow());
  for (std::int32_t t = 0; t < T; ++t) {
    row.clear();
    for (std::int32_t c = 0; c < n; ++c) row.add(departureFlow.at(t, c), 1.0);
    // Departures of the type minus its truck count, held to the bounds of the master's link row.
    row.add(trucks.at(t), -1.0);
    addMirroredRow(row.columns, row.values, solver->linkRow(static_cast<std::uint32_t>(t)));
  }
  for (std::int32_t t = 0; t < T; ++t) {
    row.clear();
    row.add(trucks.at(t), 1.0);
    addMirroredRow(row.columns, row.values, solver->countRow(static_cast<std::uint32_t>(t)));
  }
  if (!latenessRows) return;
  // The lateness of a customer served first is known from its window
  // alone, so it enters through the customer's departure flow.
  row.clear();
  for (std::int32_t i = 0; i < n; ++i) {
    for (std::int32_t j = 0; j < n; ++j)
      if (j != i) row.add(late.at(i, j), 1.0);
    row.add(returnLate.at(i), 1.0);
    // Due times limit the end of service, so the service time is added. An earliest start of 50,
    // service of 10 and due time of 55 give 5 units of lateness per unit of departure flow; a
    // value of zero or less adds no entry.
    const double firstLateness = earliestDeparture(i) + window(i).serviceTime - window(i).dueTime;
    if (firstLateness > 0) row.add(departureTotal.at(i), firstLateness);
  }
  addMirroredRow(row.columns, row.values, solver->latenessRow());
}

// Lateness at j through i -> j is at least the delay beyond the latest
// on-time start; at the depot, beyond the latest return.
void VrpColgenDualInitializer::addLatenessRows() {
  const auto n = static_cast<std::int32_t>(nbCustomers);
  const double H = solver->model->latestReturn();
  VrpFlowRow row;
  for (std::int32_t i = 0; i < n; ++i) {
    for (std::int32_t j = 0; j < n; ++j) {
      if (j == i) continue;
      row.clear();
      row.add(late.at(i, j), 1.0);
      row.add(delay.at(i, j), -1.0);
      // The coefficient is the slack between the earliest and the latest on-time start. With due
      // 100, service 10 and earliest start 70 it is 20, so a delay of 30 on a full arc forces a
      // lateness of 10. If the earliest start is already 5 too late, the coefficient is -5 and
      // lateness is at least the delay plus 5.
      row.add(arcTotal.at(i, j), window(j).dueTime - window(j).serviceTime - earliestVia(i, j));
      addRow(row.columns, row.values, BoundKind::Lower, 0.0, kFlowInf);
    }
    row.clear();
    row.add(returnLate.at(i), 1.0);
    row.add(returnDelay.at(i), -1.0);
    // Same rule at the depot, where no service time applies and the latest return H takes the
    // place of the due time.
    row.add(returnTotal.at(i), H - earliestReturn(i));
    addRow(row.columns, row.values, BoundKind::Lower, 0.0, kFlowInf);
  }
}

void VrpColgenDualInitializer::addFlowRows() {
  const auto n = static_cast<std::int32_t>(nbCustomers);
  VrpFlowRow row;
  // For each type, the flow into a customer and the flow out of it both equal its visit column.
  // Balancing per type keeps a route from changing its truck type at a customer.
  for (std::int32_t t = 0; t < static_cast<std::int32_t>(nbTruckTypes); ++t) {
    for (std::int32_t c = 0; c < n; ++c) {
      row.clear();
      row.add(visit.at(t, c), 1.0);
      row.add(departureFlow.at(t, c), -1.0);
      for (std::int32_t i = 0; i < n; ++i)
        if (i != c) row.add(arcFlow.at(t, i, c), -1.0);
      addRow(row.columns, row.values, BoundKind::Fixed, 0.0, 0.0);
      row.clear();
      row.add(visit.at(t, c), 1.0);
      row.add(returnFlow.at(t, c), -1.0);
      for (std::int32_t j = 0; j < n; ++j)
        if (j != c) row.add(arcFlow.at(t, c, j), -1.0);
      addRow(row.columns, row.values, BoundKind::Fixed, 0.0, 0.0);
    }
  }
}

// The delay on a leg is at most the gap between its earliest start e and
// its latest start o within the lateness budget. A leg with no gap keeps no
// delay; a leg that cannot start in time at all carries no flow.
void VrpColgenDualInitializer::addDelayBound(std::int32_t total, std::int32_t delayColumn, double e, double o) {
  if (e >= o || vrp_dual_init_detail::near(o, e)) {
    fixColumn(delayColumn);
    if (e > o && !vrp_dual_init_detail::near(o, e)) fixColumn(total);
    return;
  }
  // Reads as delay <= (o - e) * flow. With e at 40 and o at 65, a full leg allows a delay of 25
  // and half a leg 12.5; without flow the delay is zero.
  const std::int32_t columns[2] = {total, delayColumn};
  const double values[2] = {o - e, -1.0};
  builder.addConstraint(2, columns, values, BoundKind::Lower, 0.0, kFlowInf);
}

void VrpColgenDualInitializer::addTimeRows() {
  const auto n = static_cast<std::int32_t>(nbCustomers);
  const double L = solver->maxLateness;
  const double H = solver->model->latestReturn();
  VrpFlowRow row;
  for (std::int32_t i = 0; i < n; ++i) {
    const TimeWindow& wi = window(i);
    for (std::int32_t j = 0; j < n; ++j) {
      if (j == i) continue;
      const TimeWindow& wj = window(j);
      const double tij = travel(i, j);
      // Latest start at j: limited by the latest end at i plus travel, by the latest end at j less
      // its service, and by their average with the budget counted once, since both ends share it.
      // With due times 50 and 70, travel 10, service 10 at j and L = 8, the limits are 68, 68 and
      // 64, so 64 holds. Waiting for j's window can raise the result to its ready time.
      const double o = vrp_dual_init_detail::nanMax(
          wj.readyTime, minOfThree(wi.dueTime + L + tij, wj.dueTime + L - wj.serviceTime,
                                   (tij + wi.dueTime - wj.serviceTime + wj.dueTime + L) / 2));
      addDelayBound(arcTotal.at(i, j), delay.at(i, j), earliestVia(i, j), o);
    }
    const double tin = travel(i, n);
    // The same three limits for the leg home, with H in place of the due time and no service at
    // the depot.
    addDelayBound(returnTotal.at(i), returnDelay.at(i), earliestReturn(i),
                  minOfThree(wi.dueTime + L + tin, H + L, (tin + wi.dueTime + H + L) / 2));
    // Served first, the customer would end beyond the budget.
    const double first = earliestDeparture(i);
    const double latest = wi.dueTime + L - wi.serviceTime;
    // Closing the total is enough: it is the departure flow itself with one type, and with several
    // the aggregation row forces the nonnegative flows of each type to zero.
    if (first > latest && !vrp_dual_init_detail::near(first, latest)) fixColumn(departureTotal.at(i));
    // Time balance: the start at i read from its outgoing flow is no
    // earlier than the start read from its incoming flow.
    row.clear();
    row.add(returnDelay.at(i), 1.0);
    row.add(returnTotal.at(i), earliestReturn(i) - wi.serviceTime - tin);
    row.add(departureTotal.at(i), -first);
    for (std::int32_t j = 0; j < n; ++j) {
      if (j == i) continue;
      row.add(delay.at(i, j), 1.0);
      row.add(delay.at(j, i), -1.0);
      // Subtracting service and travel turns the start at j back into a start at i: an earliest
      // start of 35 with service 5 and travel 20 stands for a start of 10. Incoming legs need no
      // such shift, since their times already refer to i.
      row.add(arcTotal.at(i, j), earliestVia(i, j) - wi.serviceTime - travel(i, j));
      row.add(arcTotal.at(j, i), -earliestVia(j, i));
    }
    addRow(row.columns, row.values, BoundKind::Lower, 0.0, kFlowInf);
  }
}

// Builds the flow relaxation, solves it and hands back its optimum and the duals of the mirrored
// rows. An ordinary exception, a stop or a status without proof returns out as it was constructed,
// and initializeDuals falls back on the estimate if its bound is -infinity.
InitialDuals VrpColgenDualInitializer::solveFlowModel() {
  createBlocks();
  fixImpossibleColumns();
  setObjective();
  // Has to come before the other row steps, because the duals are read from the start of the row
  // list.
  addMirroredRows();
  if (latenessRows) addLatenessRows();
  addFlowRows();
  if (timeRows) addTimeRows();
  addCapacityRows();
  if (nbTruckTypes >= 2) addAggregationRows();

  TickCallBack tick(solver);
  // tick is a local object, so it must be deregistered on every way out of the solve, including
  // the rethrow.
  builder.addCallback(&tick);
  builder.setIntParameter(mipsolver::kParamAlgorithm, 3);  // interior point
  InitialDuals out;
  try {
    builder.Optimize();
  } catch (const DependencyFailure&) {
    builder.removeCallback(&tick);
    throw;  // the LP library failed: the task ends
  } catch (const std::exception&) {
    builder.removeCallback(&tick);
    return out;
  }
  builder.removeCallback(&tick);

  if (solver->stopRequested) return out;
  const mipsolver::SolveStatus status = reader.getStatus();
  const double value = reader.getObjectiveValue();
  if (status == mipsolver::SolveStatus::Infeasible || value == kFlowInf) {
    // Routes satisfy the relaxation, so if it has no solution the master has none either. The
    // duals stay empty, and the infinite bound tells the caller that this is a result and not a
    // failed attempt.
    out.bound = kFlowInf;
    return out;
  }
  // Only an optimal run proves its value; anything else gives no result.
  if (status != mipsolver::SolveStatus::Optimal || !reader.hasObjectiveValue() || std::isnan(value)) return out;
  out.duals.resize(static_cast<std::size_t>(mirroredRowCount));
  for (std::int32_t r = 0; r < mirroredRowCount; ++r)
    out.duals[static_cast<std::size_t>(r)] = reader.getConstraintDual(r);
  out.bound = value;
  return out;
}

// A load column for j -> c carries the demand served before j; j and c are left out of it. For a
// route with demands 4, 3 and 2 the loads are 0 and 4, and at the last stop 4 + 3 must fit into
// the capacity less 2, so a capacity of 9 is just enough.
void VrpColgenDualInitializer::addCapacityRows() {
  const VrpModel& m = *solver->model;
  const auto n = static_cast<std::int32_t>(nbCustomers);
  const auto T = static_cast<std::int32_t>(nbTruckTypes);
  std::vector<std::int32_t> cols;
  std::vector<double> vals;
  for (std::int32_t k = 0; k < static_cast<std::int32_t>(nbCapacityConstraints); ++k) {
    const std::vector<double>& d = m.capacityConstraints[static_cast<std::size_t>(k)].demands;
    const auto demand = [&d](std::int32_t c) {
      return static_cast<std::size_t>(c) < d.size() ? d[static_cast<std::size_t>(c)] : 0.0;
    };
    const auto capacity = [&m](std::int32_t t, std::int32_t kk) {
      return vrp_dual_init_detail::capacityOf(m, static_cast<std::uint32_t>(t), static_cast<std::uint32_t>(kk));
    };
    for (std::int32_t j = 0; j < n; ++j) {
      // Arc load: what the route carries on j -> c besides j's own demand
      // leaves room for c.
      for (std::int32_t c = 0; c < n; ++c) {
        if (c == j) continue;
        cols.clear();
        vals.clear();
        for (std::int32_t t = 0; t < T; ++t) {
          const double q = capacity(t, k);
          // Despite its name, room is the demand of the two customers together; what is free for
          // others is q - room. With a capacity of 10 and demands 4 and 3, a full arc may carry a
          // load of 3. Demands 4 and 7 do not fit, so the arc is closed for this type.
          const double room = demand(j) + demand(c);
          if (room <= q || vrp_dual_init_detail::near(room, q)) {
            cols.push_back(arcFlow.at(t, j, c));
            vals.push_back(q - room);
          } else {
            fixColumn(arcFlow.at(t, j, c));
          }
        }
        // If no type can use the arc, this is the row's only entry and holds the load at zero.
        cols.push_back(load.at(k, j, c));
        vals.push_back(-1.0);
        addRow(cols, vals, BoundKind::Lower, 0.0, kFlowInf);
      }
      // Load balance at j.
      cols.clear();
      vals.clear();
      for (std::int32_t t = 0; t < T; ++t) {
        const double q = capacity(t, k);
        if (demand(j) <= q || vrp_dual_init_detail::near(demand(j), q)) {
          cols.push_back(returnFlow.at(t, j));
          vals.push_back(q - demand(j));
        } else {
          // The customer alone exceeds the type's capacity, so it can be neither the first nor the
          // last stop of such a truck.
          fixColumn(returnFlow.at(t, j));
          fixColumn(departureFlow.at(t, j));
        }
      }
      for (std::int32_t c = 0; c < n; ++c) {
        if (c == j) continue;
        // Load leaving j must cover the load that came in plus the predecessor's demand. On a
        // route's last leg the return flow takes over, with the capacity less j's own demand as
        // its limit.
        cols.push_back(load.at(k, j, c));
        vals.push_back(1.0);
        cols.push_back(load.at(k, c, j));
        vals.push_back(-1.0);
        cols.push_back(arcTotal.at(c, j));
        vals.push_back(-demand(c));
      }
      addRow(cols, vals, BoundKind::Lower, 0.0, kFlowInf);
    }
  }
}

// Ties each total to the sum of its flows per type. It runs only with two or more types, where the
// totals are columns of their own.
void VrpColgenDualInitializer::addAggregationRows() {
  const auto n = static_cast<std::int32_t>(nbCustomers);
  const auto T = static_cast<std::int32_t>(nbTruckTypes);
  std::vector<std::int32_t> cols;
  std::vector<double> vals;
  const auto total = [&](std::int32_t totalColumn, auto&& typeColumn) {
    cols.assign(1, totalColumn);
    vals.assign(1, 1.0);
    for (std::int32_t t = 0; t < T; ++t) {
      cols.push_back(typeColumn(t));
      vals.push_back(-1.0);
    }
    addRow(cols, vals, BoundKind::Fixed, 0.0, 0.0);
  };
  for (std::int32_t i = 0; i < n; ++i) {
    // The diagonal is skipped because fixImpossibleColumns has already set those totals and flows
    // to zero.
    for (std::int32_t j = 0; j < n; ++j)
      if (j != i) total(arcTotal.at(i, j), [&](std::int32_t t) { return arcFlow.at(t, i, j); });
    total(departureTotal.at(i), [&](std::int32_t t) { return departureFlow.at(t, i); });
    total(returnTotal.at(i), [&](std::int32_t t) { return returnFlow.at(t, i); });
  }
}

}  // namespace vorlan
