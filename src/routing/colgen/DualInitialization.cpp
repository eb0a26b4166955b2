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

#include "core/NumericHelpers.h"
#include "routing/colgen/RouteFunctions.h"
#include "routing/colgen/RouteUtilities.h"
#include "routing/colgen/VrpColGenSolver.h"
#include "routing/vrp/VrpModel.h"

namespace vorlan {

using mipsolver::BoundKind;

namespace vrp_dual_init_detail {

constexpr double kFlowInf = std::numeric_limits<double>::infinity();
constexpr double kFlowNaN = std::numeric_limits<double>::quiet_NaN();

// A running minimum that a NaN candidate takes over (and keeps).
void nanMin(double& current, double candidate) {
  if (std::isnan(candidate) || candidate < current) current = candidate;
}

double nanMax(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return kFlowNaN;
  return std::max(a, b);
}

bool near(double a, double b) { return approxEqual(a, b, 1e-6); }

double capacityOf(const VrpModel& model, std::uint32_t t, std::uint32_t k) {
  const std::uint32_t f = model.truckTypes[t].formatIndex;
  if (f >= model.truckFormats.size()) return 0.0;
  const std::vector<double>& caps = model.truckFormats[f].capacities;
  return k < caps.size() ? caps[k] : 0.0;
}

}  // namespace vrp_dual_init_detail

using vrp_dual_init_detail::kFlowInf;

void VrpColgenDualInitializer::TickCallBack::tick(mipsolver::MipSolver* running, std::int32_t /*where*/) {
  if (solver != nullptr && solver->stopRequested && running != nullptr) running->interrupt();
}

VrpColgenDualInitializer::VrpColgenDualInitializer(VrpColGenSolver& s)
    : solver(&s), lp(), builder(lp), reader(lp) {
  nbCustomers = s.nbCustomers;
  nbTruckTypes = s.nbTruckTypes;
  nbCapacityConstraints = s.nbCapacityConstraints;
  timeRows = s.model->hasTimeWindows() && s.maxLateness != kFlowInf && s.maxLateness != -kFlowInf;
  latenessRows = timeRows && s.maxLateness > 1e-6;
  mirroredRowCount = 0;
}

VrpColgenDualInitializer::~VrpColgenDualInitializer() = default;

double VrpColgenDualInitializer::earliestStartVia(std::uint32_t i, std::uint32_t j) const {
  const VrpModel& m = *solver->model;
  const TimeWindow& wi = m.timeWindows[i];
  const TimeWindow& wj = m.timeWindows[j];
  return vrp_dual_init_detail::nanMax(wj.readyTime, wi.readyTime + wi.serviceTime + m.travelTime(i, j));
}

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
  const double b =
      fleetDual >= 0 ? solver->master.getConstraintLower(fleet) : solver->master.getConstraintUpper(fleet);
  out.bound = sum + b * fleetDual;
  return out;
}

VrpFlowColumnBlock VrpColgenDualInitializer::makeBlock(std::int32_t e0, std::int32_t e1, std::int32_t e2) {
  VrpFlowColumnBlock block;
  block.first = builder.variableCount();
  block.index[0] = {0, 1, e0};
  block.index[1] = {0, e0, e1};
  block.index[2] = {0, e0 * e1, e2};
  builder.addVariables(e0 * e1 * e2);
  return block;
}

void VrpColgenDualInitializer::fixColumn(std::int32_t column) {
  builder.setVariableKind(column, BoundKind::Fixed);
  builder.setVariableLower(column, 0.0);
  builder.setVariableUpper(column, 0.0);
}

void VrpColgenDualInitializer::addRow(const std::vector<std::int32_t>& columns, const std::vector<double>& values,
                                      BoundKind kind, double lower, double upper) {
  builder.addConstraint(static_cast<std::int32_t>(columns.size()), columns.data(), values.data(), kind, lower, upper);
}

void VrpColgenDualInitializer::addMirroredRow(const std::vector<std::int32_t>& columns,
                                              const std::vector<double>& values, std::int32_t masterRow) {
  const mipsolver::MipSolver& master = solver->master;
  addRow(columns, values, master.getConstraintKind(masterRow), master.getConstraintLower(masterRow),
         master.getConstraintUpper(masterRow));
  ++mirroredRowCount;
}

InitialDuals VrpColgenDualInitializer::solveFlowModel() {
  const VrpModel& m = *solver->model;
  const auto n = static_cast<std::int32_t>(nbCustomers);
  const auto T = static_cast<std::int32_t>(nbTruckTypes);
  const auto K = static_cast<std::int32_t>(nbCapacityConstraints);

  // 1. Column blocks.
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
    arcTotal = VrpFlowColumnBlock{arcFlow.first, {arcFlow.index[1], arcFlow.index[2], VrpFlowIndexRange{}}};
    departureTotal = VrpFlowColumnBlock{departureFlow.first, {departureFlow.index[1], VrpFlowIndexRange{}, VrpFlowIndexRange{}}};
    returnTotal = VrpFlowColumnBlock{returnFlow.first, {returnFlow.index[1], VrpFlowIndexRange{}, VrpFlowIndexRange{}}};
  }
  trucks = makeBlock(T);
  load = makeBlock(K, n, n);
  delay = makeBlock(timeRows ? n : 0, n);
  returnDelay = makeBlock(timeRows ? n : 0);
  late = makeBlock(latenessRows ? n : 0, n);
  returnLate = makeBlock(latenessRows ? n : 0);
  const auto nbColumns = static_cast<std::size_t>(builder.variableCount());
  builder.setVariableKinds(std::vector<BoundKind>(nbColumns, BoundKind::Lower));
  builder.setVariableLowers(std::vector<double>(nbColumns, 0.0));

  // 2. Columns that can carry no flow.
  for (std::int32_t i = 0; i < n; ++i) {
    const auto ui = static_cast<std::uint32_t>(i);
    for (std::int32_t t = 0; t < T; ++t) {
      const auto ut = static_cast<std::uint32_t>(t);
      for (std::int32_t j = 0; j < n; ++j)
        if (j == i || m.isArcForbidden(ut, ui, static_cast<std::uint32_t>(j), 0)) fixColumn(arcFlow.at(t, i, j));
      if (m.isFirstArcForbidden(ut, ui, 0)) fixColumn(departureFlow.at(t, i));
      if (m.isLastArcForbidden(ut, ui, 0)) fixColumn(returnFlow.at(t, i));
    }
    for (std::int32_t k = 0; k < K; ++k) fixColumn(load.at(k, i, i));
    if (T >= 2) fixColumn(arcTotal.at(i, i));
    if (timeRows) fixColumn(delay.at(i, i));
    if (latenessRows) fixColumn(late.at(i, i));
  }

  // 3. Objective: the arc and depot-leg costs of each type.
  std::vector<double> costs(nbColumns, 0.0);
  for (std::int32_t t = 0; t < T; ++t) {
    const auto ut = static_cast<std::uint32_t>(t);
    for (std::int32_t c = 0; c < n; ++c) {
      const auto uc = static_cast<std::uint32_t>(c);
      costs[static_cast<std::size_t>(departureFlow.at(t, c))] = m.depotArcCost(ut, uc);
      costs[static_cast<std::size_t>(returnFlow.at(t, c))] = m.returnArcCost(ut, uc);
      for (std::int32_t j = 0; j < n; ++j)
        if (j != c) costs[static_cast<std::size_t>(arcFlow.at(t, c, j))] = m.arcCost(ut, uc, static_cast<std::uint32_t>(j));
    }
  }
  builder.setObjectiveCoefficients(costs);
  builder.setMaximize(false);

  // 4. Rows: the copies of the master's leading rows first.
  std::vector<std::int32_t> cols;
  std::vector<double> vals;
  const auto start = [&cols, &vals]() {
    cols.clear();
    vals.clear();
  };
  const auto entry = [&cols, &vals](std::int32_t column, double value) {
    cols.push_back(column);
    vals.push_back(value);
  };
  for (std::int32_t c = 0; c < n; ++c) {
    start();
    for (std::int32_t t = 0; t < T; ++t) entry(visit.at(t, c), 1.0);
    addMirroredRow(cols, vals, c);
  }
  start();
  for (std::int32_t t = 0; t < T; ++t) entry(trucks.at(t), 1.0);
  addMirroredRow(cols, vals, solver->fleetRow());
  for (std::int32_t t = 0; t < T; ++t) {
    start();
    for (std::int32_t c = 0; c < n; ++c) entry(departureFlow.at(t, c), 1.0);
    entry(trucks.at(t), -1.0);
    addMirroredRow(cols, vals, solver->linkRow(static_cast<std::uint32_t>(t)));
  }
  for (std::int32_t t = 0; t < T; ++t) {
    start();
    entry(trucks.at(t), 1.0);
    addMirroredRow(cols, vals, solver->countRow(static_cast<std::uint32_t>(t)));
  }

  const double L = solver->maxLateness;
  const double H = m.horizonEnd();
  const auto window = [&m](std::int32_t c) -> const TimeWindow& { return m.timeWindows[static_cast<std::size_t>(c)]; };
  const auto travel = [&m](std::int32_t a, std::int32_t b) {
    return m.travelTime(static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b));
  };
  const auto EA = [this](std::int32_t a, std::int32_t b) {
    return earliestStartVia(static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b));
  };
  const auto EAdep = [&](std::int32_t c) { return vrp_dual_init_detail::nanMax(window(c).readyTime, travel(n, c)); };
  const auto EAret = [&](std::int32_t c) { return window(c).readyTime + window(c).serviceTime + travel(c, n); };

  if (latenessRows) {
    // The lateness of a customer served first is known from its window
    // alone, so it enters through the customer's departure flow.
    start();
    for (std::int32_t i = 0; i < n; ++i) {
      for (std::int32_t j = 0; j < n; ++j)
        if (j != i) entry(late.at(i, j), 1.0);
      entry(returnLate.at(i), 1.0);
      const double firstLateness = EAdep(i) + window(i).serviceTime - window(i).dueTime;
      if (firstLateness > 0) entry(departureTotal.at(i), firstLateness);
    }
    addMirroredRow(cols, vals, solver->latenessRow());

    for (std::int32_t i = 0; i < n; ++i) {
      for (std::int32_t j = 0; j < n; ++j) {
        if (j == i) continue;
        start();
        entry(late.at(i, j), 1.0);
        entry(delay.at(i, j), -1.0);
        entry(arcTotal.at(i, j), window(j).dueTime - window(j).serviceTime - EA(i, j));
        addRow(cols, vals, BoundKind::Lower, 0.0, kFlowInf);
      }
      start();
      entry(returnLate.at(i), 1.0);
      entry(returnDelay.at(i), -1.0);
      entry(returnTotal.at(i), H - EAret(i));
      addRow(cols, vals, BoundKind::Lower, 0.0, kFlowInf);
    }
  }

  // Flow conservation per type.
  for (std::int32_t t = 0; t < T; ++t) {
    for (std::int32_t c = 0; c < n; ++c) {
      start();
      entry(visit.at(t, c), 1.0);
      entry(departureFlow.at(t, c), -1.0);
      for (std::int32_t i = 0; i < n; ++i)
        if (i != c) entry(arcFlow.at(t, i, c), -1.0);
      addRow(cols, vals, BoundKind::Fixed, 0.0, 0.0);
      start();
      entry(visit.at(t, c), 1.0);
      entry(returnFlow.at(t, c), -1.0);
      for (std::int32_t j = 0; j < n; ++j)
        if (j != c) entry(arcFlow.at(t, c, j), -1.0);
      addRow(cols, vals, BoundKind::Fixed, 0.0, 0.0);
    }
  }

  if (timeRows) {
    for (std::int32_t i = 0; i < n; ++i) {
      const TimeWindow& wi = window(i);
      // Arc time: the start at j through i can be no later than o.
      for (std::int32_t j = 0; j < n; ++j) {
        if (j == i) continue;
        const TimeWindow& wj = window(j);
        const double tij = travel(i, j);
        const double e = EA(i, j);
        const double o = vrp_dual_init_detail::nanMax(
            wj.readyTime, minOfThree(wi.dueTime + L + tij, wj.dueTime + L - wj.serviceTime,
                                     (tij + wi.dueTime - wj.serviceTime + wj.dueTime + L) / 2));
        if (e >= o || vrp_dual_init_detail::near(o, e)) {
          fixColumn(delay.at(i, j));
          if (e > o && !vrp_dual_init_detail::near(o, e)) fixColumn(arcTotal.at(i, j));
          continue;
        }
        start();
        entry(arcTotal.at(i, j), o - e);
        entry(delay.at(i, j), -1.0);
        addRow(cols, vals, BoundKind::Lower, 0.0, kFlowInf);
      }
      // Return time.
      {
        const double tin = travel(i, n);
        const double e = EAret(i);
        const double o = minOfThree(wi.dueTime + L + tin, H + L, (tin + wi.dueTime + H + L) / 2);
        if (e >= o || vrp_dual_init_detail::near(o, e)) {
          fixColumn(returnDelay.at(i));
          if (e > o && !vrp_dual_init_detail::near(o, e)) fixColumn(returnTotal.at(i));
        } else {
          start();
          entry(returnTotal.at(i), o - e);
          entry(returnDelay.at(i), -1.0);
          addRow(cols, vals, BoundKind::Lower, 0.0, kFlowInf);
        }
      }
      // Departure check: served first, the customer would end too late.
      {
        const double first = EAdep(i);
        const double latest = wi.dueTime + L - wi.serviceTime;
        if (first > latest && !vrp_dual_init_detail::near(first, latest)) fixColumn(departureTotal.at(i));
      }
      // Time balance: the start at i read from its outgoing flow is no
      // earlier than the start read from its incoming flow.
      start();
      entry(returnDelay.at(i), 1.0);
      entry(returnTotal.at(i), EAret(i) - wi.serviceTime - travel(i, n));
      entry(departureTotal.at(i), -EAdep(i));
      for (std::int32_t j = 0; j < n; ++j) {
        if (j == i) continue;
        entry(delay.at(i, j), 1.0);
        entry(delay.at(j, i), -1.0);
        entry(arcTotal.at(i, j), EA(i, j) - wi.serviceTime - travel(i, j));
        entry(arcTotal.at(j, i), -EA(j, i));
      }
      addRow(cols, vals, BoundKind::Lower, 0.0, kFlowInf);
    }
  }

  addCapacityRows();
  if (T >= 2) addAggregationRows();

  // 5. Solve with the interior-point method.
  TickCallBack tick(solver);
  builder.addCallback(&tick);
  builder.setIntParameter(mipsolver::kParamAlgorithm, 3);
  InitialDuals out;
  try {
    builder.Optimize();
  } catch (const std::exception&) {
    builder.removeCallback(&tick);
    return out;
  }
  builder.removeCallback(&tick);

  // 6. Result.
  if (solver->stopRequested) return out;
  const mipsolver::SolveStatus status = reader.getStatus();
  const double value = reader.getObjectiveValue();
  if (status == mipsolver::SolveStatus::Infeasible || value == kFlowInf) {
    out.bound = kFlowInf;
    return out;
  }
  // Only an optimal run proves its value; anything else gives no result.
  if (status != mipsolver::SolveStatus::Optimal || !reader.hasObjectiveValue() || std::isnan(value)) return out;
  out.duals.resize(static_cast<std::size_t>(mirroredRowCount));
  for (std::int32_t r = 0; r < mirroredRowCount; ++r) out.duals[static_cast<std::size_t>(r)] = reader.getConstraintDual(r);
  out.bound = value;
  return out;
}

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
    for (std::int32_t j = 0; j < n; ++j) {
      // Arc load: what the route carries on j -> c besides j's own demand
      // leaves room for c.
      for (std::int32_t c = 0; c < n; ++c) {
        if (c == j) continue;
        cols.clear();
        vals.clear();
        for (std::int32_t t = 0; t < T; ++t) {
          const double q = vrp_dual_init_detail::capacityOf(m, static_cast<std::uint32_t>(t), static_cast<std::uint32_t>(k));
          const double room = demand(j) + demand(c);
          if (room <= q || vrp_dual_init_detail::near(room, q)) {
            cols.push_back(arcFlow.at(t, j, c));
            vals.push_back(q - room);
          } else {
            fixColumn(arcFlow.at(t, j, c));
          }
        }
        cols.push_back(load.at(k, j, c));
        vals.push_back(-1.0);
        addRow(cols, vals, BoundKind::Lower, 0.0, kFlowInf);
      }
      // Load balance at j.
      cols.clear();
      vals.clear();
      for (std::int32_t t = 0; t < T; ++t) {
        const double q = vrp_dual_init_detail::capacityOf(m, static_cast<std::uint32_t>(t), static_cast<std::uint32_t>(k));
        if (demand(j) <= q || vrp_dual_init_detail::near(demand(j), q)) {
          cols.push_back(returnFlow.at(t, j));
          vals.push_back(q - demand(j));
        } else {
          fixColumn(returnFlow.at(t, j));
          fixColumn(departureFlow.at(t, j));
        }
      }
      for (std::int32_t c = 0; c < n; ++c) {
        if (c == j) continue;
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
    for (std::int32_t j = 0; j < n; ++j)
      if (j != i) total(arcTotal.at(i, j), [&](std::int32_t t) { return arcFlow.at(t, i, j); });
    total(departureTotal.at(i), [&](std::int32_t t) { return departureFlow.at(t, i); });
    total(returnTotal.at(i), [&](std::int32_t t) { return returnFlow.at(t, i); });
  }
}

}  // namespace vorlan
