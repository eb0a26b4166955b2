// The arc-flow LP: construction (arc table, first graph, heuristic routes,
// degree rows), columns and rows, solves through the facade, pricing, the
// Lagrangian bound with its rounding margin, reduced-cost fixing and the
// reading of an integral point as routes.
//
// The rounding margin. A reduced cost d = c - sum y_i a_i computed in
// double precision with k operations is within about k u (|c| + sum |y_i
// a_i|) of the exact value (u the unit roundoff, Higham, "Accuracy and
// Stability of Numerical Algorithms", ch. 3), and a sum of N terms within
// N u sum |t|. The bound subtracts both, with a factor of 8 over u to spare
// for the products and the subtractions of the margins themselves, so the
// figure it returns is below the exact Lagrangian value of the multipliers
// it was given. The margins are of the order 1e-13 relative, far below
// every tolerance the bounder applies.
#include "routing/arcs/VrpArcsLpSolver.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>

#include "core/Errors.h"
#include "core/TraceContext.h"
#include "routing/vrp/VrpInitialRoutes.h"
#include "routing/vrp/VrpModel.h"

namespace vorlan {

namespace vrp_arcs_lp_solver {

using mipsolver::BoundKind;

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Magnitudes the facade treats as infinite.
constexpr double kFacadeInfinity = 1e20;
// Four times the machine epsilon: eight unit roundoffs per operation.
constexpr double kRoundingUnit = 4.0 * std::numeric_limits<double>::epsilon();
constexpr double kLatenessTolerance = 1e-6;
// How many cut rows a loop handles between two polls of the host.
constexpr std::size_t kRowsPerPoll = 64;

// A sum of terms and the bound on its rounding error.
struct DirectedSum {
  double sum = 0;
  double magnitude = 0;
  std::size_t terms = 0;
  void add(double t) noexcept {
    sum += t;
    magnitude += std::fabs(t);
    ++terms;
  }
  double margin(std::size_t extraTerms, double extraMagnitude) const noexcept {
    return kRoundingUnit * static_cast<double>(terms + extraTerms + 2) * (magnitude + extraMagnitude);
  }
  double lower() const noexcept { return sum - margin(0, 0); }
};

// The bounds a row's kind puts in force.
std::pair<double, double> effectiveBounds(BoundKind kind, double lower, double upper) noexcept {
  switch (kind) {
    case BoundKind::Lower:
      return {lower, kInfinity};
    case BoundKind::Upper:
      return {-kInfinity, upper};
    case BoundKind::Ranged:
    case BoundKind::Fixed:
      return {lower, upper};
    default:
      return {-kInfinity, kInfinity};
  }
}

bool isInfinite(double bound) noexcept { return !(std::fabs(bound) < kFacadeInfinity); }

// The least of d x over x in [lower, upper] for d anywhere in [dLow, dHigh].
double boxMinimum(double dLow, double dHigh, double lower, double upper) noexcept {
  return std::min(std::min(lower * dLow, lower * dHigh), std::min(upper * dLow, upper * dHigh));
}

// The lateness of a route that starts service at its first customer as
// early as it may; the first customer itself is taken to be on time.
double routeLateness(const VrpModel& model, const VrpRoute& route) {
  if (route.size() < 2) return 0;
  const TimeWindow& first = model.timeWindows[route[0]];
  double time = first.readyTime + first.serviceTime;
  double lateness = 0;
  for (std::size_t k = 1; k < route.size(); ++k) {
    const TimeWindow& w = model.timeWindows[route[k]];
    time = std::max(time + model.travelTime(route[k - 1], route[k]), w.readyTime) + w.serviceTime;
    lateness += std::max(0.0, time - w.dueTime);
  }
  return lateness;
}

std::vector<VrpRoute> nonEmptyRoutes(const VrpRouteGroups& groups) {
  std::vector<VrpRoute> routes;
  if (groups.empty()) return routes;
  for (const VrpRoute& route : groups[0])
    if (!route.empty()) routes.push_back(route);
  return routes;
}

}  // namespace vrp_arcs_lp_solver

// Invariants: y holds one clipped multiplier per row; d, error, one entry
// per arc of the table (forbidden arcs outside the LP included, unused).
struct VrpArcsLpSolver::ReducedCosts {
  std::vector<double> y;
  std::vector<double> d;
  std::vector<double> error;
  bool stopped = false;
};

void VrpArcsLpSolver::VrpMipCallback::tick(mipsolver::MipSolver* solver, std::int32_t /*where*/) {
  host_.tick();
  if (host_.isStopped() && solver != nullptr) solver->interrupt();
}

// ---------------------------------------------------------------------------
// Construction.

VrpArcsLpSolver::VrpArcsLpSolver(VrpArcsLpHost& host, const VrpModel& model, VrpArcsLpOptions options)
    : host_(host), model_(model), n_(model.nbCustomers()), callback_(host) {
  if (model.truckTypes.empty()) throw std::invalid_argument("The arc LP needs a routing model with a truck type.");
  lp_.setIntParameter(mipsolver::kParamLogging, 0);
  lp_.setIntParameter(mipsolver::kParamPresolve, 0);
  lp_.addCallback(&callback_);
  degreeTruckCount_ = model.nbTrucks();
  buildArcTable();
  const std::uint32_t perNode =
      options.arcsPerNode > 0 ? options.arcsPerNode : std::max<std::uint32_t>(5, 5000 / std::max<std::uint32_t>(n_, 1));
  buildInitialGraph(perNode);
  addInitialSolution();
  addDegreeRows();
}

VrpArcsLpSolver::~VrpArcsLpSolver() { lp_.removeCallback(&callback_); }

void VrpArcsLpSolver::buildArcTable() {
  arcs_.resize(static_cast<std::size_t>(n_) * (n_ + 1));
  for (std::uint32_t i = 0; i <= n_; ++i)
    for (std::uint32_t j = 0; j <= n_; ++j) {
      if (i == j) continue;
      VrpArcEntry& arc = arcs_[arcIndex(i, j)];
      arc.tail = i;
      arc.head = j;
      arc.forbidden = model_.isArcForbidden(0, i, j, 0);
    }
}

// Per node, layers of equal cost from the cheapest up, each taken in node
// order, until `perNode` arcs were taken or no arc is left.
void VrpArcsLpSolver::buildInitialGraph(std::uint32_t perNode) {
  using namespace vrp_arcs_lp_solver;
  for (std::uint32_t i = 0; i <= n_; ++i) {
    host_.tick();
    if (host_.isStopped()) break;
    std::uint32_t added = 0;
    double below = -kInfinity;
    while (added < perNode) {
      double layer = kInfinity;
      bool found = false;
      for (std::uint32_t k = 0; k <= n_; ++k) {
        if (k == i || arcs_[arcIndex(i, k)].forbidden) continue;
        const double c = arcCost(arcs_[arcIndex(i, k)]);
        if (c > below && (!found || c < layer)) {
          layer = c;
          found = true;
        }
      }
      if (!found) break;
      for (std::uint32_t k = 0; k <= n_ && added < perNode; ++k) {
        if (k == i || arcs_[arcIndex(i, k)].forbidden) continue;
        const double c = arcCost(arcs_[arcIndex(i, k)]);
        if (c > below && c <= layer) {
          addColumn(arcIndex(i, k), true);
          ++added;
        }
      }
      below = layer;
    }
  }
  if (auto* os = trace(TraceChannel::Vrp, 1)) {
    const bool complete = columnArcs_.size() == arcs_.size();
    *os << "Graph for LP is " << (complete ? " complete " : "incomplete") << std::endl;
  }
}

void VrpArcsLpSolver::addInitialSolution() {
  if (!model_.hasTimeWindows() || !addTimeAwareInitialSolution()) addPlainInitialSolution();
}

void VrpArcsLpSolver::addPlainInitialSolution() {
  using namespace vrp_arcs_lp_solver;
  const VrpRouteGroups groups = buildInitialRoutes(model_, false);
  const std::vector<VrpRoute> routes = nonEmptyRoutes(groups);
  for (const VrpRoute& route : routes) {
    std::uint32_t previous = n_;
    for (std::size_t k = 0; k <= route.size(); ++k) {
      const std::uint32_t next = k < route.size() ? route[k] : n_;
      VrpArcEntry& arc = arcs_[arcIndex(previous, next)];
      arc.forbidden = false;
      addColumn(arcIndex(previous, next), false);
      arc.inInitialSolution = true;
      previous = next;
    }
  }
  if (!groups.empty() && routes.size() <= model_.nbTrucks()) reportIfFeasible(routes);
  degreeTruckCount_ = std::max<std::uint32_t>(model_.nbTrucks(), static_cast<std::uint32_t>(routes.size()));
  if (auto* os = trace(TraceChannel::Vrp, 2)) *os << "Nb trucks for degree constraint: " << degreeTruckCount_ << std::endl;
}

// The routes of the time mode; their arcs enter the LP, and the answer is
// whether the first ones (as many as there are trucks) are all on time and
// no truck is missing for the rest.
bool VrpArcsLpSolver::addTimeAwareInitialSolution() {
  using namespace vrp_arcs_lp_solver;
  const VrpRouteGroups groups = buildInitialRoutes(model_, true);
  if (groups.empty()) return false;
  const std::vector<VrpRoute> routes = nonEmptyRoutes(groups);
  const std::size_t used = std::min<std::size_t>(model_.nbTrucks(), routes.size());
  bool late = false;
  for (std::size_t r = 0; r < used; ++r) {
    const VrpRoute& route = routes[r];
    if (!late) late = routeLateness(model_, route) >= kLatenessTolerance;
    std::uint32_t previous = n_;
    for (std::size_t k = 0; k <= route.size(); ++k) {
      const std::uint32_t next = k < route.size() ? route[k] : n_;
      ensureArc(previous, next);
      previous = next;
    }
  }
  const bool enoughTrucks = routes.size() <= model_.nbTrucks();
  if (enoughTrucks) reportIfFeasible(routes);
  return !late && enoughTrucks;
}

void VrpArcsLpSolver::reportIfFeasible(const std::vector<VrpRoute>& routes) {
  VrpSolution solution;
  solution.routes.push_back(routes);
  solution.nbTruckTypes = 1;
  solution.valid = true;
  if (model_.isFeasible(solution)) host_.newSolution(solution);
}

void VrpArcsLpSolver::addDegreeRows() {
  using namespace vrp_arcs_lp_solver;
  std::vector<std::vector<std::int32_t>> out(n_ + 1);
  std::vector<std::vector<std::int32_t>> in(n_ + 1);
  for (std::size_t c = 0; c < columnArcs_.size(); ++c) {
    const VrpArcEntry& arc = arcs_[columnArcs_[c]];
    out[arc.tail].push_back(static_cast<std::int32_t>(c));
    in[arc.head].push_back(static_cast<std::int32_t>(c));
  }
  const auto add = [this](const std::vector<std::int32_t>& columns, std::uint32_t v) {
    const std::vector<double> ones(columns.size(), 1.0);
    const bool depot = v == n_;
    lp_.addConstraint(static_cast<std::int32_t>(columns.size()), columns.data(), ones.data(), BoundKind::Ranged,
                      depot ? static_cast<double>(model_.minNbTrucks()) : 1.0,
                      depot ? static_cast<double>(degreeTruckCount_) : 1.0);
  };
  for (std::uint32_t v = 0; v <= n_; ++v) add(out[v], v);
  for (std::uint32_t v = 0; v <= n_; ++v) add(in[v], v);
  rowsBuilt_ = true;
}

// ---------------------------------------------------------------------------
// The arc table and columns.

std::size_t VrpArcsLpSolver::checkedIndex(std::uint32_t i, std::uint32_t j) const {
  if (i > n_ || j > n_ || i == j)
    throw std::invalid_argument("(" + std::to_string(i) + ", " + std::to_string(j) +
                                ") is not an arc of the routing graph of " + std::to_string(n_) + " customers.");
  return arcIndex(i, j);
}

double VrpArcsLpSolver::arcCost(const VrpArcEntry& arc) const { return model_.arcCost(0, arc.tail, arc.head); }

void VrpArcsLpSolver::setForbidden(std::uint32_t i, std::uint32_t j, bool forbidden) {
  arcs_[checkedIndex(i, j)].forbidden = forbidden;
}

void VrpArcsLpSolver::addColumn(std::size_t index, bool respectForbidden) {
  using namespace vrp_arcs_lp_solver;
  if (index >= arcs_.size())
    throw std::invalid_argument("Arc index " + std::to_string(index) + " is beyond the arc table.");
  VrpArcEntry& arc = arcs_[index];
  if (arc.inLp || (respectForbidden && arc.forbidden)) return;
  const std::int32_t column = lp_.variableCount();
  lp_.addVariables(1);
  lp_.setObjectiveCoefficient(column, arcCost(arc));
  lp_.setVariableKind(column, BoundKind::Ranged);
  lp_.setVariableLower(column, 0.0);
  lp_.setVariableUpper(column, 1.0);
  if (rowsBuilt_) {
    std::vector<std::int32_t> rows{outDegreeRow(arc.tail), inDegreeRow(arc.head)};
    std::vector<double> values{1.0, 1.0};
    const VrpArc a{arc.tail, arc.head};
    for (const VrpCutRow& cutRow : cutRows_) {
      const std::optional<double> c = cutRow.cut->coefficient(a);
      if (c && *c != 0.0) {
        rows.push_back(cutRow.row);
        values.push_back(*c);
      }
    }
    lp_.setVariableCoefficients(column, static_cast<std::int32_t>(rows.size()), rows.data(), values.data());
  }
  arc.column = column;
  arc.inLp = true;
  columnArcs_.push_back(index);
}

void VrpArcsLpSolver::ensureArc(std::uint32_t i, std::uint32_t j) {
  const std::size_t index = checkedIndex(i, j);
  if (!everSolved_) arcs_[index].forbidden = false;
  addColumn(index, true);
}

void VrpArcsLpSolver::fixArc(std::uint32_t i, std::uint32_t j, double value) {
  const std::size_t index = checkedIndex(i, j);
  if (!(value >= 0.0 && value <= 1.0))
    throw std::invalid_argument("An arc variable can only be fixed within [0, 1], not to " + std::to_string(value) + ".");
  addColumn(index, true);
  if (arcs_[index].inLp) fixColumn(index, value);
}

void VrpArcsLpSolver::fixColumn(std::size_t index, double value) {
  using namespace vrp_arcs_lp_solver;
  if (index >= arcs_.size() || !arcs_[index].inLp)
    throw std::invalid_argument("Only an arc of the LP can have its column fixed.");
  if (!(value >= 0.0 && value <= 1.0))
    throw std::invalid_argument("An arc variable can only be fixed within [0, 1], not to " + std::to_string(value) + ".");
  const std::int32_t column = arcs_[index].column;
  lp_.setVariableKind(column, BoundKind::Fixed);
  lp_.setVariableLower(column, value);
  lp_.setVariableUpper(column, value);
}

void VrpArcsLpSolver::unfixArc(std::uint32_t i, std::uint32_t j) {
  using namespace vrp_arcs_lp_solver;
  const VrpArcEntry& arc = arcs_[checkedIndex(i, j)];
  if (!arc.inLp) return;
  lp_.setVariableKind(arc.column, BoundKind::Ranged);
  lp_.setVariableLower(arc.column, 0.0);
  lp_.setVariableUpper(arc.column, 1.0);
}

bool VrpArcsLpSolver::isFixed(std::size_t index) const {
  using namespace vrp_arcs_lp_solver;
  const VrpArcEntry& arc = arcs_.at(index);
  if (!arc.inLp) return true;
  return lp_.getVariableKind(arc.column) == BoundKind::Fixed &&
         lp_.getVariableLower(arc.column) == lp_.getVariableUpper(arc.column);
}

bool VrpArcsLpSolver::isFixedTo(std::size_t index, double value) const {
  const VrpArcEntry& arc = arcs_.at(index);
  return arc.inLp && isFixed(index) && lp_.getVariableLower(arc.column) == value;
}

// ---------------------------------------------------------------------------
// Rows.

std::int32_t VrpArcsLpSolver::addCutRow(const VrpCut& cut) {
  using namespace vrp_arcs_lp_solver;
  bool inGraph = true;
  cut.forEachArc([&](VrpArc a) { inGraph = inGraph && a.tail <= n_ && a.head <= n_ && a.tail != a.head; });
  if (!inGraph) throw std::invalid_argument("A cut row names an arc outside the routing graph.");
  std::vector<std::int32_t> position(columnArcs_.size(), -1);
  std::vector<std::int32_t> columns;
  std::vector<double> values;
  cut.forEachArc([&](VrpArc a) {
    const VrpArcEntry& arc = arcs_[arcIndex(a.tail, a.head)];
    if (!arc.inLp) return;
    std::int32_t& at = position[static_cast<std::size_t>(arc.column)];
    if (at < 0) {
      at = static_cast<std::int32_t>(columns.size());
      columns.push_back(arc.column);
      values.push_back(0.0);
    }
    values[static_cast<std::size_t>(at)] += 1.0;
  });
  const std::int32_t row = lp_.constraintCount();
  lp_.addConstraint(static_cast<std::int32_t>(columns.size()), columns.data(), values.data(), BoundKind::Ranged,
                    cut.lowerBound(), cut.upperBound());
  cutRows_.push_back(VrpCutRow{&cut, row});
  return row;
}

void VrpArcsLpSolver::setCutRowBounds(std::int32_t row, double lower, double upper) {
  using namespace vrp_arcs_lp_solver;
  const auto found = std::find_if(cutRows_.begin(), cutRows_.end(), [row](const VrpCutRow& r) { return r.row == row; });
  if (found == cutRows_.end()) throw std::invalid_argument("Row " + std::to_string(row) + " is not a cut row of the arc LP.");
  lp_.setConstraintKind(row, BoundKind::Ranged);
  lp_.setConstraintLower(row, lower);
  lp_.setConstraintUpper(row, upper);
}

std::int32_t VrpArcsLpSolver::addPairRow(std::uint32_t i, std::uint32_t j, double lower, double upper) {
  using namespace vrp_arcs_lp_solver;
  const std::size_t forward = checkedIndex(i, j);
  const std::size_t backward = arcIndex(j, i);
  addColumn(forward, true);
  addColumn(backward, true);
  std::vector<std::int32_t> columns;
  for (const std::size_t index : {forward, backward})
    if (arcs_[index].inLp) columns.push_back(arcs_[index].column);
  const std::vector<double> ones(columns.size(), 1.0);
  const std::int32_t row = lp_.constraintCount();
  lp_.addConstraint(static_cast<std::int32_t>(columns.size()), columns.data(), ones.data(), BoundKind::Ranged, lower,
                    upper);
  pairRows_.push_back(VrpPairRow{i, j, row});
  return row;
}

bool VrpArcsLpSolver::isCutRowIntegral(const VrpCutRow& cutRow) const {
  if (cutRow.cut == nullptr) throw std::invalid_argument("A cut row without its cut has no value.");
  if (!isOptimal()) return false;
  const double value = cutRow.cut->evaluate([this](VrpArc a) {
    if (a.tail > n_ || a.head > n_ || a.tail == a.head) return 0.0;
    return arcValue(arcIndex(a.tail, a.head));
  });
  return std::fabs(value - std::round(value)) <= kIntegralityTolerance;
}

// ---------------------------------------------------------------------------
// Solving and the point.

VrpLpSolveResult VrpArcsLpSolver::solve() {
  everSolved_ = true;
  lastSolveReturned_ = false;
  try {
    lp_.Optimize();
  } catch (const DependencyFailure&) {
    throw;  // the LP library failed: the task ends
  } catch (const std::exception&) {
    // Limits and interruptions of the facade arrive here as well: their
    // point is not optimal and is never read.
    return host_.isStopped() ? VrpLpSolveResult::Stopped : VrpLpSolveResult::Failed;
  }
  if (host_.isStopped()) return VrpLpSolveResult::Stopped;
  lastSolveReturned_ = true;
  return VrpLpSolveResult::Solved;
}

bool VrpArcsLpSolver::isOptimal() const {
  return lastSolveReturned_ && lp_.getStatus() == mipsolver::SolveStatus::Optimal;
}

bool VrpArcsLpSolver::isProvenInfeasible() {
  if (!lastSolveReturned_ || lp_.getStatus() != mipsolver::SolveStatus::Infeasible) return false;
  return priceInfeasibility(false);
}

std::optional<std::vector<double>> VrpArcsLpSolver::dualRay() {
  if (!lp_.hasDualRay()) return std::nullopt;
  std::vector<double> ray(static_cast<std::size_t>(lp_.constraintCount()));
  for (std::size_t r = 0; r < ray.size(); ++r) ray[r] = lp_.getDualRay(static_cast<std::int32_t>(r));
  return ray;
}

// A ray y proves the LP over every non-forbidden arc infeasible when its
// certificate, the Lagrangian bound of a zero objective, stays positive
// with the arcs outside the LP in [0, 1]. Arcs with a negative -A'y can
// lower it: those are the arcs that may restore feasibility.
bool VrpArcsLpSolver::priceInfeasibility(bool fillArcs) {
  using namespace vrp_arcs_lp_solver;
  if (fillArcs) arcsToAdd_.clear();
  const std::optional<std::vector<double>> ray = dualRay();
  if (!ray) {
    bool complete = true;
    for (const VrpArcEntry& arc : arcs_) {
      if (arc.inLp || arc.forbidden) continue;
      complete = false;
      if (fillArcs) arcsToAdd_.push_back(VrpArc{arc.tail, arc.head});
    }
    return complete;
  }
  const ReducedCosts rc = reducedCosts(*ray, false);
  if (rc.stopped) return false;
  if (lagrangianBound(rc, false) > 0) return true;
  if (fillArcs) {
    candidates_.clear();
    for (std::size_t a = 0; a < arcs_.size(); ++a) {
      const VrpArcEntry& arc = arcs_[a];
      if (!arc.inLp && !arc.forbidden && rc.d[a] < 0) candidates_.emplace_back(a, rc.d[a]);
    }
    std::sort(candidates_.begin(), candidates_.end(),
              [](const auto& a, const auto& b) { return a.second < b.second || (a.second == b.second && a.first < b.first); });
    for (const auto& [a, value] : candidates_) arcsToAdd_.push_back(VrpArc{arcs_[a].tail, arcs_[a].head});
  }
  return false;
}

bool VrpArcsLpSolver::isIntegral() const {
  if (host_.isStopped() || !isOptimal()) return false;
  for (std::int32_t c = 0; c < columnCount(); ++c) {
    const double v = columnValue(c);
    if (v >= kIntegralityTolerance && v <= 1.0 - kIntegralityTolerance) return false;
  }
  return true;
}

double VrpArcsLpSolver::arcValue(std::size_t index) const {
  const VrpArcEntry& arc = arcs_.at(index);
  return arc.inLp ? columnValue(arc.column) : 0.0;
}

std::vector<double> VrpArcsLpSolver::rowDuals() const {
  std::vector<double> duals(static_cast<std::size_t>(lp_.constraintCount()));
  for (std::size_t r = 0; r < duals.size(); ++r) duals[r] = lp_.getConstraintDual(static_cast<std::int32_t>(r));
  return duals;
}

void VrpArcsLpSolver::checkFixedColumns() const {
  using namespace vrp_arcs_lp_solver;
  std::ostream* os = trace(TraceChannel::Vrp, 1);
  if (os == nullptr) return;
  for (std::int32_t c = 0; c < columnCount(); ++c) {
    if (lp_.getVariableKind(c) != BoundKind::Fixed || lp_.getVariableLower(c) != lp_.getVariableUpper(c)) continue;
    const double fixedValue = lp_.getVariableLower(c) == 1.0 ? 1.0 : 0.0;
    const double value = columnValue(c);
    if (std::fabs(value - fixedValue) <= kIntegralityTolerance) continue;
    *os << "isFixed : " << 1 << " forbidden : " << (arcs_[columnArcs_[static_cast<std::size_t>(c)]].forbidden ? 1 : 0)
        << " value : " << value << " fixedValue : " << fixedValue << std::endl;
  }
}

std::optional<VrpSolution> VrpArcsLpSolver::extractSolution() {
  if (solve() != VrpLpSolveResult::Solved || !isOptimal()) return std::nullopt;
  checkFixedColumns();
  std::vector<std::uint32_t> starts;
  std::vector<std::int64_t> successor(n_ + 1, -1);
  for (std::int32_t c = 0; c < columnCount(); ++c) {
    if (columnValue(c) < 1.0 - kIntegralityTolerance) continue;
    const VrpArcEntry& arc = arcs_[columnArcs_[static_cast<std::size_t>(c)]];
    if (arc.tail == n_)
      starts.push_back(arc.head);
    else
      successor[arc.tail] = arc.head;
  }
  VrpSolution solution;
  solution.routes.emplace_back();
  solution.nbTruckTypes = 1;
  std::vector<bool> visited(n_, false);
  for (const std::uint32_t start : starts) {
    VrpRoute route;
    for (std::int64_t v = start; v != static_cast<std::int64_t>(n_); v = successor[static_cast<std::size_t>(v)]) {
      // A point whose arcs do not close into routes from the depot is no
      // solution.
      if (v < 0 || visited[static_cast<std::size_t>(v)]) return std::nullopt;
      visited[static_cast<std::size_t>(v)] = true;
      route.push_back(static_cast<std::uint32_t>(v));
    }
    solution.routes[0].push_back(std::move(route));
  }
  solution.valid = true;
  return solution;
}

// ---------------------------------------------------------------------------
// Reduced costs, bounds and fixing.

VrpArcsLpSolver::ReducedCosts VrpArcsLpSolver::reducedCosts(std::span<const double> multipliers,
                                                             bool withCosts) const {
  using namespace vrp_arcs_lp_solver;
  const std::size_t rowCount = static_cast<std::size_t>(lp_.constraintCount());
  if (multipliers.size() != rowCount)
    throw std::invalid_argument("A Lagrangian bound of the arc LP needs one multiplier per row (" +
                                std::to_string(rowCount) + "), not " + std::to_string(multipliers.size()) + ".");
  // Every row's entries are known here only for the rows this class built.
  if (rowCount != 2 * (static_cast<std::size_t>(n_) + 1) + cutRows_.size() + pairRows_.size() ||
      static_cast<std::size_t>(lp_.variableCount()) != columnArcs_.size())
    throw std::logic_error("The arc LP holds rows or columns it did not build; no bound can be read from it.");
  ReducedCosts rc;
  rc.y.resize(rowCount);
  for (std::size_t r = 0; r < rowCount; ++r) {
    const auto row = static_cast<std::int32_t>(r);
    const auto [lower, upper] =
        effectiveBounds(lp_.getConstraintKind(row), lp_.getConstraintLower(row), lp_.getConstraintUpper(row));
    double y = std::isfinite(multipliers[r]) ? multipliers[r] : 0.0;
    // A multiplier pricing an infinite side contributes -infinity; zero is
    // as valid a multiplier and keeps the bound finite.
    if ((y > 0 && isInfinite(lower)) || (y < 0 && isInfinite(upper))) y = 0;
    rc.y[r] = y;
  }
  rc.d.assign(arcs_.size(), 0.0);
  std::vector<double> magnitude(arcs_.size(), 0.0);
  std::vector<std::uint32_t> operations(arcs_.size(), 2);
  for (std::size_t a = 0; a < arcs_.size(); ++a) {
    const VrpArcEntry& arc = arcs_[a];
    const double c = withCosts ? arcCost(arc) : 0.0;
    const double yOut = rc.y[static_cast<std::size_t>(outDegreeRow(arc.tail))];
    const double yIn = rc.y[static_cast<std::size_t>(inDegreeRow(arc.head))];
    rc.d[a] = c - yOut - yIn;
    magnitude[a] = std::fabs(c) + std::fabs(yOut) + std::fabs(yIn);
  }
  const auto subtract = [&](std::size_t a, double y) {
    rc.d[a] -= y;
    magnitude[a] += std::fabs(y);
    ++operations[a];
  };
  for (std::size_t k = 0; k < cutRows_.size(); ++k) {
    if (k % kRowsPerPoll == 0) {
      host_.tick();
      if (host_.isStopped()) {
        rc.stopped = true;
        return rc;
      }
    }
    const double y = rc.y[static_cast<std::size_t>(cutRows_[k].row)];
    if (y == 0) continue;
    cutRows_[k].cut->forEachArc([&](VrpArc a) { subtract(arcIndex(a.tail, a.head), y); });
  }
  for (const VrpPairRow& pair : pairRows_) {
    const double y = rc.y[static_cast<std::size_t>(pair.row)];
    if (y == 0) continue;
    subtract(arcIndex(pair.i, pair.j), y);
    subtract(arcIndex(pair.j, pair.i), y);
  }
  rc.error.resize(arcs_.size());
  for (std::size_t a = 0; a < arcs_.size(); ++a)
    rc.error[a] = kRoundingUnit * static_cast<double>(operations[a] + 2) * (magnitude[a] + std::fabs(rc.d[a]));
  return rc;
}

double VrpArcsLpSolver::lagrangianBound(const ReducedCosts& rc, bool countArcs) const {
  using namespace vrp_arcs_lp_solver;
  if (rc.stopped) return -kInfinity;
  DirectedSum sum;
  double arcCapacity = 0;  // the most arcs the out-degree rows admit
  for (std::size_t r = 0; r < rc.y.size(); ++r) {
    const auto row = static_cast<std::int32_t>(r);
    const auto [lower, upper] =
        effectiveBounds(lp_.getConstraintKind(row), lp_.getConstraintLower(row), lp_.getConstraintUpper(row));
    if (r <= n_) arcCapacity += isInfinite(upper) ? kInfinity : std::max(0.0, upper);
    const double y = rc.y[r];
    if (y > 0)
      sum.add(y * lower);
    else if (y < 0)
      sum.add(y * upper);
  }
  std::vector<double> outside;
  for (std::size_t a = 0; a < arcs_.size(); ++a) {
    const VrpArcEntry& arc = arcs_[a];
    const double low = rc.d[a] - rc.error[a];
    if (arc.inLp) {
      const auto [lower, upper] = effectiveBounds(lp_.getVariableKind(arc.column), lp_.getVariableLower(arc.column),
                                                  lp_.getVariableUpper(arc.column));
      sum.add(boxMinimum(low, rc.d[a] + rc.error[a], lower, upper));
    } else if (!arc.forbidden && low < 0) {
      outside.push_back(low);
    }
  }
  // Arcs outside the LP: at most arcCapacity of them carry flow, each at
  // most 1, so the most negative ones bound their part.
  std::size_t taken = outside.size();
  if (countArcs && arcCapacity < static_cast<double>(outside.size())) {
    taken = static_cast<std::size_t>(std::ceil(arcCapacity));
    std::nth_element(outside.begin(), outside.begin() + static_cast<std::ptrdiff_t>(taken), outside.end());
  }
  for (std::size_t k = 0; k < taken; ++k) sum.add(outside[k]);
  return sum.lower();
}

double VrpArcsLpSolver::lagrangianBound(std::span<const double> multipliers, bool countArcs) const {
  return lagrangianBound(reducedCosts(multipliers), countArcs);
}

double VrpArcsLpSolver::safeBound() const {
  using namespace vrp_arcs_lp_solver;
  if (host_.isStopped() || !isOptimal()) return -kInfinity;
  const std::vector<double> duals = rowDuals();
  return lagrangianBound(duals, true);
}

double VrpArcsLpSolver::pricingBound() {
  using namespace vrp_arcs_lp_solver;
  arcsToAdd_.clear();
  if (host_.isStopped()) return -kInfinity;
  if (!isOptimal()) {
    if (!lastSolveReturned_ || lp_.getStatus() != mipsolver::SolveStatus::Infeasible) return -kInfinity;
    return priceInfeasibility(true) ? kInfinity : -kInfinity;
  }
  checkFixedColumns();
  const double z = objectiveValue();
  const std::vector<double> duals = rowDuals();
  const ReducedCosts rc = reducedCosts(duals);
  if (rc.stopped) return -kInfinity;
  const double safe = lagrangianBound(rc, true);
  if (columnArcs_.size() == arcs_.size()) return std::min(z, safe);

  candidates_.clear();
  for (std::size_t a = 0; a < arcs_.size(); ++a) {
    VrpArcEntry& arc = arcs_[a];
    if (arc.inLp || arc.forbidden) continue;
    arc.reducedCost = rc.d[a];
    if (arc.reducedCost <= -kPricingTolerance) candidates_.emplace_back(a, arc.reducedCost);
  }
  const std::size_t m = std::min<std::size_t>(candidates_.size(), static_cast<std::size_t>(degreeTruckCount_) + n_);
  const auto byCost = [](const std::pair<std::size_t, double>& a, const std::pair<std::size_t, double>& b) {
    return a.second < b.second || (a.second == b.second && a.first < b.first);
  };
  std::partial_sort(candidates_.begin(), candidates_.begin() + static_cast<std::ptrdiff_t>(m), candidates_.end(),
                    byCost);
  double bound = z;
  for (std::size_t k = 0; k < m; ++k) bound += candidates_[k].second;
  // The leading candidates enter; the walk ends once the reduced costs fall
  // well behind the best one, or after a share of the customers.
  for (std::size_t k = 0; k < m; ++k) {
    const double r = candidates_[k].second;
    if (r > -kPricingTolerance) break;
    if (k > 10 && r > 0.3 * candidates_[0].second) break;
    if (k > 100 && static_cast<double>(k) > 0.2 * n_) break;
    const VrpArcEntry& arc = arcs_[candidates_[k].first];
    arcsToAdd_.push_back(VrpArc{arc.tail, arc.head});
  }
  return std::min(bound, safe);
}

std::vector<VrpArc> VrpArcsLpSolver::fixArcsByReducedCost(double incumbent, double tolerance) {
  if (host_.isStopped() || !isOptimal()) return {};
  const std::vector<double> duals = rowDuals();
  return fixArcsByReducedCost(duals, incumbent, tolerance);
}

std::vector<VrpArc> VrpArcsLpSolver::fixArcsByReducedCost(std::span<const double> multipliers, double incumbent,
                                                          double tolerance) {
  using namespace vrp_arcs_lp_solver;
  const ReducedCosts rc = reducedCosts(multipliers);
  if (rc.stopped) return {};
  // The bound without the arc-count argument, term by term, so that each
  // arc's own term can be replaced by its value at x(a) = 1.
  DirectedSum sum;
  for (std::size_t r = 0; r < rc.y.size(); ++r) {
    const auto row = static_cast<std::int32_t>(r);
    const auto [lower, upper] =
        effectiveBounds(lp_.getConstraintKind(row), lp_.getConstraintLower(row), lp_.getConstraintUpper(row));
    if (rc.y[r] > 0) sum.add(rc.y[r] * lower);
    if (rc.y[r] < 0) sum.add(rc.y[r] * upper);
  }
  std::vector<double> term(arcs_.size(), 0.0);
  std::vector<bool> removable(arcs_.size(), false);
  for (std::size_t a = 0; a < arcs_.size(); ++a) {
    const VrpArcEntry& arc = arcs_[a];
    const double low = rc.d[a] - rc.error[a];
    if (arc.inLp) {
      const auto [lower, upper] = effectiveBounds(lp_.getVariableKind(arc.column), lp_.getVariableLower(arc.column),
                                                  lp_.getVariableUpper(arc.column));
      term[a] = boxMinimum(low, rc.d[a] + rc.error[a], lower, upper);
      removable[a] = !isFixed(a) && lower <= 0.0 && upper >= 1.0;
    } else if (!arc.forbidden) {
      term[a] = std::min(0.0, low);
      removable[a] = true;
    }
    sum.add(term[a]);
  }
  std::vector<std::size_t> removed;
  for (std::size_t a = 0; a < arcs_.size(); ++a) {
    if (a % (n_ == 0 ? 1 : n_) == 0) {
      host_.tick();
      if (host_.isStopped()) break;
    }
    if (!removable[a]) continue;
    const double low = rc.d[a] - rc.error[a];
    const double withArc = sum.sum - term[a] + low - sum.margin(2, std::fabs(low));
    if (withArc > incumbent + tolerance) removed.push_back(a);
  }
  std::vector<VrpArc> result;
  for (const std::size_t a : removed) {
    VrpArcEntry& arc = arcs_[a];
    arc.forbidden = true;
    if (arc.inLp) fixColumn(a, 0.0);
    result.push_back(VrpArc{arc.tail, arc.head});
  }
  return result;
}

}  // namespace vorlan
