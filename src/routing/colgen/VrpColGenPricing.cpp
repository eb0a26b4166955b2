// The pricing side of the column generation: reduced-cost matrices and cut
// tables from the master's duals, integer scaling of a pricing input, the
// heuristic pricing rounds, the dual objective and subgradient the bound
// and the smoothing read, and the bookkeeping of the node's bound.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <ostream>

#include "core/TraceContext.h"
#include "routing/colgen/BidirectionalLabeling.h"
#include "routing/colgen/OneDirectionalLabeling.h"
#include "routing/colgen/PricingCallback.h"
#include "routing/colgen/RouteFunctions.h"
#include "routing/colgen/RouteUtilities.h"
#include "routing/colgen/TruckCountBoundModel.h"
#include "routing/colgen/VrpColGenSolver.h"
#include "routing/vrp/VrpModel.h"

namespace vorlan {

using mipsolver::BoundKind;

namespace vrp_colgen_pricing_detail {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// The largest magnitude a scaled entry may take: every integer up to it is
// a double, so sums of integer-valued entries stay exact.
constexpr double kExactLimit = 4503599627370496.0;  // 2^52
// The largest rounding loss over one path, in cost units, that the scaled
// pricing may make.
constexpr double kScaleLossLimit = 1e-6;

// Reads a dual by master row and gives 0 for rows without one: row -1, the value latenessRow_ has
// when there is no lateness row, and rows past the end of the vector, such as rows appended to the
// master after the duals were taken.
double dualOf(const std::vector<double>& duals, std::int32_t row) noexcept {
  return row >= 0 && static_cast<std::size_t>(row) < duals.size() ? duals[static_cast<std::size_t>(row)] : 0.0;
}

double scaledDown(double v, double scale) noexcept { return v == kInfinity ? v : std::floor(v * scale + 1e-6); }

}  // namespace vrp_colgen_pricing_detail

// Picks the largest factor that keeps the worst path total within kExactLimit, or 1.0 when no such
// factor is precise enough. With a largest entry of 1000, penalties summing to 50, dimension 102
// and no lateness, the denominator is 1050 * 102 = 107100 and the scale about 4.2e10; the rounding
// loss 103 / 4.2e10 is about 2.5e-9, well within the limit.
double ColgenPricingInput::integerScale(double maxLateness) const {
  using namespace vrp_colgen_pricing_detail;
  double penalties = 0;
  double largestPenalty = 0;
  for (const auto* list : {&cutTables.rankOnePenalties, &cutTables.subsetRowPenalties})
    for (const double p : *list) {
      if (!std::isfinite(p)) return 1.0;
      penalties += std::fabs(p);
      largestPenalty = std::max(largestPenalty, std::fabs(p));
    }
  // Starting at 1 rather than 0 keeps the denominator positive when all the entries and penalties
  // are zero.
  double largest = 1.0;
  for (std::int32_t k = 0; k < matrices.nbTruckTypes(); ++k)
    for (const double v : matrices.matrix(k)) {
      if (v == kInfinity) continue;
      // -infinity or NaN cannot be rounded to an integer.
      if (!std::isfinite(v)) return 1.0;
      largest = std::max(largest, std::fabs(v));
    }
  const double n = static_cast<double>(matrices.dimension());
  // A negligible weight must skip the product below, because maxLateness may be infinite and zero
  // times infinity is NaN. A real weight with an infinite maxLateness makes the denominator
  // infinite, which ends in the unit scale.
  const bool weighted = std::fabs(latenessWeight) > 1e-6;
  const double lateness = weighted ? std::fabs(latenessWeight) * maxLateness : 0.0;
  // Worst total of a path: one arc of the largest magnitude and the full set of penalties at each
  // of n steps, plus the greatest lateness charge.
  const double denominator = (penalties + largest) * n + lateness;
  if (!std::isfinite(denominator) || !(denominator > 0)) return 1.0;
  const double scale = kExactLimit / denominator;
  // Each rounded term loses less than one unit of 1/scale: a path of N arcs
  // with its penalties must stay within the loss limit, and no scaled value
  // may leave the exactly representable range.
  if (!std::isfinite(scale) || (n + 1.0) / scale > kScaleLossLimit) return 1.0;
  // The denominator limits path totals, not the lateness weight by itself: with maxLateness 0 the
  // weight adds nothing there, yet applyScale still multiplies it, so it needs its own check here.
  const double magnitude = std::max({largest, largestPenalty, weighted ? std::fabs(latenessWeight) : 0.0});
  if (!std::isfinite(magnitude * scale) || magnitude * scale > kExactLimit) return 1.0;
  return scale;
}

// Changes the input in place, so it must run once per input, and whoever reads results priced with
// it has to divide them by the same scale. A unit scale returns before the loops because flooring
// would destroy the fractional costs.
void ColgenPricingInput::applyScale(double scale) {
  using namespace vrp_colgen_pricing_detail;
  if (scale == 1.0) return;
  const std::int32_t n = matrices.dimension();
  for (std::int32_t k = 0; k < matrices.nbTruckTypes(); ++k)
    for (std::int32_t a = 0; a < n; ++a)
      for (std::int32_t b = 0; b < n; ++b) matrices.at(k, a, b) = scaledDown(matrices.at(k, a, b), scale);
  for (auto* list : {&cutTables.rankOnePenalties, &cutTables.subsetRowPenalties})
    for (double& p : *list) p = scaledDown(p, scale);
  latenessWeight = scaledDown(latenessWeight, scale);
}

// Spreads the duals over the arcs so that an arc sum gives a route's reduced cost. Each customer's
// dual is halved between the arcs entering and leaving it, and the type's link dual between the
// first and last arc. For customer duals 10 and 6 and link dual 4, the arcs get -7, -8 and -5,
// together -20. Without costs, only this dual part remains.
ReducedCostMatrices VrpColGenSolver::reducedCostMatrices(const std::vector<double>& duals, bool withCosts) const {
  using vrp_colgen_pricing_detail::dualOf;
  ReducedCostMatrices m(static_cast<std::int32_t>(nbTruckTypes), static_cast<std::int32_t>(nbVertices),
                        ReducedCostMatrices::kForbidden);
  const auto cost = [withCosts](double c) { return withCosts ? c : 0.0; };
  for (std::uint32_t t = 0; t < nbTruckTypes; ++t) {
    const std::int32_t tt = static_cast<std::int32_t>(t);
    const double c = dualOf(duals, linkRow(t));
    for (std::uint32_t j = 0; j < nbCustomers; ++j) {
      // Skipped customers and arcs keep the kForbidden value the matrices were created with.
      if (!model->canServe(t, j)) continue;
      const double d = dualOf(duals, static_cast<std::int32_t>(j));
      const double f = (d + c) / 2;
      const std::int32_t vj = ReducedCostMatrices::vertexOf(static_cast<std::int32_t>(j));
      if (!model->isFirstArcForbidden(t, j, 0))
        m.at(tt, ReducedCostMatrices::kStartDepot, vj) = cost(model->depotArcCost(t, j)) - f;
      if (!model->isLastArcForbidden(t, j, 0))
        m.at(tt, vj, ReducedCostMatrices::kEndDepot) = cost(model->returnArcCost(t, j)) - f;
      for (std::uint32_t k = 0; k < nbCustomers; ++k) {
        if (k == j || !model->canServe(t, k) || model->isArcForbidden(t, j, k, 0)) continue;
        const double pk = dualOf(duals, static_cast<std::int32_t>(k));
        m.at(tt, vj, ReducedCostMatrices::vertexOf(static_cast<std::int32_t>(k))) =
            cost(model->arcCost(t, j, k)) - (pk + d) / 2;
      }
    }
  }
  // Must follow the loops above, which assign entries outright and would overwrite any adjustment
  // made earlier.
  for (const VrpColgenCapacityCut& cut : capacityCuts) cut.applyToPricing(m, dualOf(duals, cut.row));
  for (const BranchingRow& branching : branchingRows)
    if (branching.decision != nullptr) branching.decision->applyToPricing(m, dualOf(duals, branching.row));
  return m;
}

PricingCutTables VrpColGenSolver::buildCutTables(const std::vector<double>& duals) const {
  using vrp_colgen_pricing_detail::dualOf;
  std::vector<const VrpColgenRankOneCut*> lists[2];
  std::vector<double> penalties[2];
  const std::vector<std::unique_ptr<VrpColgenRankOneCut>>* sources[2] = {&rankOneCuts, &subsetRowCuts};
  for (int l = 0; l < 2; ++l)
    for (const std::unique_ptr<VrpColgenRankOneCut>& cut : *sources[l]) {
      // A negative row marks a cut that is not in the master, so it has no dual to price.
      if (cut == nullptr || cut->row < 0) continue;
      const double pi = dualOf(duals, cut->row);
      if (std::fabs(pi) <= kEntryTolerance) continue;
      lists[l].push_back(cut.get());
      // Turns the dual into a charge that is never negative: a dual of -2.5 costs 2.5, a positive
      // one costs 0. The cut and its penalty are pushed together because the two lists are matched
      // by position.
      penalties[l].push_back(std::max(0.0, -pi));
    }
  return buildPricingCutTables(nbVertices, lists[0], penalties[0], lists[1], penalties[1]);
}

ColgenPricingInput VrpColGenSolver::buildPricingInput(const std::vector<double>& duals, bool withCosts) const {
  ColgenPricingInput input;
  input.matrices = reducedCostMatrices(duals, withCosts);
  input.cutTables = buildCutTables(duals);
  input.latenessWeight = model->hasTimeWindows() ? vrp_colgen_pricing_detail::dualOf(duals, latenessRow_) : 0.0;
  return input;
}

// Returns 2 when the callback asks to stop, 1 when a column was collected and 0 when none was.
// After a 2, columns collected for earlier truck types are still in pendingColumns. The full
// labeling runs for a type only if its heuristic run yielded no accepted column.
std::int32_t VrpColGenSolver::runPricingHeuristics(const ColgenPricingInput& x, const ColgenPricingInput* trueInput) {
  bool found = false;
  const bool priceLateness = model->hasTimeWindows() && maxLateness > 0;
  for (std::uint32_t t = 0; t < nbTruckTypes; ++t) {
    const std::int32_t tt = static_cast<std::int32_t>(t);
    VrpColgenPricingCallback callback(this, tt, nullptr);
    const std::uint32_t q = model->truckTypes[t].formatIndex;
    // A profile without capacity or time resources has no pricing graph.
    if (q >= pricingGraphs.size() || pricingGraphs[q] == nullptr) continue;
    // With lateness not priced, both lateness arguments are passed as zero, whatever weight the
    // input carries.
    RcspBucketLabeling labeling(*pricingGraphs[q], RcspCostMatrix(x.matrices.matrix(tt)), &x.cutTables,
                                priceLateness ? maxLateness : 0.0, priceLateness ? x.latenessWeight : 0.0);
    labeling.runHeuristic(callback);
    if (callback.tick()) return 2;
    if (collectRoutes(labeling.routes(), tt, maxColumnsPerTruckType, trueInput)) {
      found = true;
      continue;
    }
    labeling.runFull(callback);
    if (callback.tick()) return 2;
    if (collectRoutes(labeling.routes(), tt, maxColumnsPerTruckType, trueInput)) found = true;
  }
  return found ? 1 : 0;
}

// Moves at most limit improving routes into pendingColumns and tells whether there were any. A
// route qualifies if it improves by more than gapLimit under the costs it was priced with or, when
// trueInput is given, under that input.
bool VrpColGenSolver::collectRoutes(const std::vector<RcspRoute>& routes, std::int32_t truckType, std::int32_t limit,
                                    const ColgenPricingInput* trueInput) {
  std::int32_t added = 0;
  for (const RcspRoute& route : routes) {
    const double x = route.reducedCost;
    // Stopping at the first route that does not improve relies on the routes being in ascending
    // order of reduced cost. With trueInput the loop must go on, since a later route may still
    // improve under the other costs.
    if (x >= -gapLimit && trueInput == nullptr) break;
    VrpColgenColumn column = routeFromPath(truckType, route.vertices);
    bool accept = x < -gapLimit;
    if (!accept && trueInput != nullptr) {
      const RcspCostMatrix rc(trueInput->matrices.matrix(truckType));
      accept = routeReducedCost(column.customers, *model, rc, trueInput->cutTables, trueInput->latenessWeight) <
               -gapLimit;
    }
    if (!accept) continue;
    pendingColumns.push_back(std::move(column));
    if (++added >= limit) break;
  }
  return added > 0;
}

// Moves the duals toward the stability center: with alpha 0.8, a center of 10 and a dual of 20
// give 12. An alpha of 0 returns the duals unchanged, and rows newer than the center count as
// centered on 0.
std::vector<double> VrpColGenSolver::smoothDuals(const std::vector<double>& duals) const {
  std::vector<double> sigma(duals.size());
  for (std::size_t i = 0; i < duals.size(); ++i) {
    const double center = i < stabilityCenter.size() ? stabilityCenter[i] : 0.0;
    sigma[i] = alpha * center + (1 - alpha) * duals[i];
  }
  return sigma;
}

std::vector<double> VrpColGenSolver::rowRhsForDuals(const std::vector<double>& duals) const {
  using vrp_colgen_pricing_detail::dualOf;
  const std::int32_t rows = master.constraintCount();
  std::vector<double> rhs(static_cast<std::size_t>(rows), 0.0);
  for (std::int32_t r = 0; r < rows; ++r) {
    double& b = rhs[static_cast<std::size_t>(r)];
    switch (master.getConstraintKind(r)) {
      case BoundKind::Lower:
        b = master.getConstraintLower(r);
        break;
      case BoundKind::Ranged:
        // The side that gives the smaller product with the dual keeps the Lagrangian value a lower
        // bound. For a row between 2 and 5, a dual of 3 takes 2 (product 6) and a dual of -3 takes
        // 5 (product -15).
        b = dualOf(duals, r) >= 0 ? master.getConstraintLower(r) : master.getConstraintUpper(r);
        break;
      case BoundKind::Upper:
      case BoundKind::Fixed:
        b = master.getConstraintUpper(r);
        break;
      default:
        b = 0.0;
        break;
    }
  }
  return rhs;
}

double VrpColGenSolver::dualObjective(const std::vector<double>& duals) const {
  const std::vector<double> rhs = rowRhsForDuals(duals);
  double g = 0;
  // An infinite side, such as that of a lateness row without a limit, is left out: its product
  // with a zero dual would be NaN and spoil the sum.
  for (std::size_t i = 0; i < rhs.size(); ++i)
    if (rhs[i] != vrp_colgen_pricing_detail::kInfinity)
      g += rhs[i] * vrp_colgen_pricing_detail::dualOf(duals, static_cast<std::int32_t>(i));
  return g;
}

// Row by row, the right-hand side minus what the master's truck counts would use if each truck
// drove its type's best route. If two trucks of a type both visit a customer whose row is fixed at
// 1, that row gets 1 - 2 = -1. On the link row the route's +1 and the type's -1 cancel. Types
// without a best route are skipped.
std::vector<double> VrpColGenSolver::subgradient(const std::vector<double>& duals,
                                                 const std::vector<VrpColgenColumn>& bestRoutes) const {
  std::vector<double> gamma = rowRhsForDuals(duals);
  for (std::size_t t = 0; t < bestRoutes.size() && t < nbTruckTypes; ++t) {
    const VrpColgenColumn& route = bestRoutes[t];
    if (route.customers.empty()) continue;
    const double y = master.getVariableValue(static_cast<std::int32_t>(t));
    const std::vector<double> a = columnCoefficients(route);
    const std::vector<double> b = truckTypeCoefficients(static_cast<std::uint32_t>(t));
    for (std::size_t i = 0; i < gamma.size(); ++i)
      gamma[i] -= y * ((i < a.size() ? a[i] : 0.0) + (i < b.size() ? b[i] : 0.0));
  }
  return gamma;
}

// Needs a freshly solved master, because it combines the objective with reduced costs: at an LP
// optimum, one unit of a column costs at least the objective plus its reduced cost. With 1000 and
// 12 the column's bound becomes at least 1012; the maximum keeps a stronger value from an earlier
// call.
void VrpColGenSolver::updateColumnBounds(std::uint32_t first) {
  const double z = master.getObjectiveValue();
  for (std::size_t p = first; p < columns.size(); ++p) {
    if (columns[p] == nullptr) continue;
    const double candidate = z + master.getReducedCost(masterColumn(static_cast<std::uint32_t>(p)));
    columns[p]->bound = std::max(columns[p]->bound, candidate);
  }
}

double VrpColGenSolver::recordBound(double bound, const std::vector<double>& boundDuals) {
  // The center follows the latest duals even when their bound is not the best one. It is then
  // sized to the current rows, so rows without a value are centered on 0.
  stabilityCenter = boundDuals;
  stabilityCenter.resize(static_cast<std::size_t>(master.constraintCount()), 0.0);
  // Every Lagrangian value is a valid bound of the node, and the one of
  // smoothed duals may be weaker than an earlier one: keep the best.
  if (bound > lowerBound) lowerBound = bound;
  return lowerBound;
}

void VrpColGenSolver::adaptSmoothing(const std::vector<double>& masterDuals, const std::vector<double>& gamma) {
  // Closes a fixed fraction of the gap to 1, so repeated strengthening approaches full smoothing
  // without a jump. Were the step 0.1, an alpha of 0.5 would rise to 0.55 here, while the
  // weakening below would subtract the whole step and give 0.4.
  const auto strengthen = [this] { alpha = alpha + (1 - alpha) * kSmoothingStep; };
  if (gamma.empty()) {
    strengthen();
    return;
  }
  double delta = 0;
  for (std::size_t i = 0; i < gamma.size(); ++i) {
    const double pi = i < masterDuals.size() ? masterDuals[i] : 0.0;
    const double center = i < stabilityCenter.size() ? stabilityCenter[i] : 0.0;
    delta += (pi - center) * gamma[i];
  }
  // A positive product means the dual function still rises from the center toward the master's
  // duals, so less smoothing is wanted. Otherwise the master's duals overshoot and the center gets
  // more weight.
  if (delta > 0)
    alpha = std::max(0.0, alpha - kSmoothingStep);
  else
    strengthen();
}

// Builds the bound model afresh from the current master and must run before runExactPricing, which
// uses boundModel unchecked. Only rows over truck counts can be copied, since copyMasterRow throws
// on any other column; hence the test on branching rows.
void VrpColGenSolver::startBoundModel() {
  std::vector<std::int32_t> positions(nbTruckTypes);
  std::vector<std::int32_t> links(nbTruckTypes);
  for (std::uint32_t t = 0; t < nbTruckTypes; ++t) {
    positions[t] = static_cast<std::int32_t>(t);
    links[t] = linkRow(t);
  }
  boundModel = std::make_unique<TruckCountBoundModel>(positions, links);
  for (std::uint32_t t = 0; t < nbTruckTypes; ++t) boundModel->copyMasterRow(master, countRow(t));
  boundModel->copyMasterRow(master, fleetRow());
  for (std::uint32_t k = 0; k < nbCapacityConstraints; ++k) boundModel->copyMasterRow(master, capacityRow(k));
  for (const BranchingRow& branching : branchingRows)
    if (branching.decision != nullptr && branching.decision->constrainsTruckCounts())
      boundModel->copyMasterRow(master, branching.row);
  // Seeds the model with the bound already known, at zero pricing values, so that its first solve
  // has a cut to rest on.
  boundModel->addCut(lowerBound, stabilityCenter, std::vector<double>(nbTruckTypes, 0.0));
}

// Prices each truck type with the exact labeling, then turns the per-type minima into a bound
// through the bound model. A stop or resync request returns early with lowerBound unchanged.
// Routes and values are pushed for every type, in type order, because the bound model and
// subgradient read them by position.
VrpColGenSolver::ExactPricingResult VrpColGenSolver::runExactPricing(ColgenPricingInput& x,
                                                                     ColgenPricingInput* trueInput,
                                                                     const std::vector<double>& usedDuals,
                                                                     const std::vector<double>& masterDuals) {
  ExactPricingResult result;
  result.bound = lowerBound;
  // The labelings and the callback compare scaled reduced costs with the
  // callback's threshold, which in scaled units is far below one rounding
  // step: a route the master already prices at 0 may come back with a
  // rounding-only negative cost. The unscaled input that decides columns
  // screens them out, so that such a route is not added again and again.
  const ColgenPricingInput unscaled = trueInput != nullptr ? *trueInput : x;
  // Taken before any labeling, so that the end of the method can tell whether this call added
  // columns.
  const std::size_t pendingBefore = pendingColumns.size();
  if (trueInput != nullptr) trueInput->applyScale(trueInput->integerScale(maxLateness));
  // A unit scale means the input stays in doubles (no finite integer form).
  const double scale = x.integerScale(maxLateness);
  x.applyScale(scale);
  const bool priceLateness = model->hasTimeWindows() && maxLateness > 0;
  const auto stopped = [this] { return stopRequested || resyncRequested; };
  bool complete = true;
  for (std::uint32_t t = 0; t < nbTruckTypes; ++t) {
    const std::int32_t tt = static_cast<std::int32_t>(t);
    if (stopped()) return result;
    VrpColgenPricingCallback callback(this, tt, trueInput);
    const std::uint32_t q = model->truckTypes[t].formatIndex;
    // The empty customer list makes subgradient skip the type if no route is found.
    VrpColgenColumn best{tt, {}, -vrp_colgen_pricing_detail::kInfinity};
    if (q < pricingGraphs.size() && pricingGraphs[q] != nullptr) {
      RcspBidirectionalLabeling labeling(*pricingGraphs[q], symmetricPricing, RcspCostMatrix(x.matrices.matrix(tt)),
                                         ngNeighbourhoods, &x.cutTables);
      if (priceLateness) {
        labeling.setMaxLateness(maxLateness);
        labeling.setLatenessWeight(x.latenessWeight);
      }
      // Marks where this type's new columns begin; the screening below must not touch those of
      // earlier types, which have other cost matrices.
      const std::size_t first = pendingColumns.size();
      labeling.solve(callback);
      const RcspCostMatrix rc(unscaled.matrices.matrix(tt));
      const auto end = std::remove_if(
          pendingColumns.begin() + static_cast<std::ptrdiff_t>(first), pendingColumns.end(),
          [&](const VrpColgenColumn& column) {
            // The negated comparison also drops a column whose reduced cost comes out as NaN.
            return !(routeReducedCost(column.customers, *model, rc, unscaled.cutTables, unscaled.latenessWeight) <=
                     VrpColgenPricingCallback::kImprovingReducedCost);
          });
      pendingColumns.erase(end, pendingColumns.end());
      if (stopped()) return result;
      if (!labeling.bestRoute().empty()) best = routeFromPath(tt, labeling.bestRoute());
    }
    result.bestRoutes.push_back(std::move(best));
    // Back to cost units, as dualObjective works with unscaled duals. An infinite value stays
    // infinite.
    result.values.push_back(callback.finalBoundValue / scale);
    // One type without a finite bound leaves the Lagrangian value without one too, so no cut is
    // built; columns found so far stay pending.
    if (callback.finalBoundValue == -vrp_colgen_pricing_detail::kInfinity) complete = false;
  }
  if (!complete) {
    result.outcome = ExactPricingOutcome::incomplete;
    return result;
  }
  // Must use the very duals that were priced, since the cut joins this value with the pricing
  // minima.
  const double g = dualObjective(usedDuals);
  boundModel->addCut(g, usedDuals, result.values);
  const TruckCountBound bound = boundModel->solve();
  if (bound.failed) {
    if (auto* os = trace(TraceChannel::Vrp, 1))
      *os << "VRP Colgen solver has stopped due to a simplex error while computing bounds" << std::endl;
    result.outcome = ExactPricingOutcome::boundFailed;
    return result;
  }
  result.bound = recordBound(bound.bound, bound.duals);
  if (stabilize == 1) {
    // recordBound has already moved the center, so the direction is measured from the new one.
    adaptSmoothing(masterDuals, subgradient(usedDuals, result.bestRoutes));
    // No column improves for the master's duals: the smoothed duals
    // mispriced, and pricing them again would find the same. The next
    // round prices the master's duals, whose bound meets the master.
    if (pendingColumns.size() == pendingBefore) alpha = 0;
  }
  result.outcome = ExactPricingOutcome::bounded;
  return result;
}

}  // namespace vorlan
