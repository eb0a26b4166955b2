/*
 * Judges a current state, read from the solution when there is one and from the primal bounds
 * otherwise, against the dual bounds. Multiplying values by the direction sign turns every
 * objective into a minimisation, so one comparison serves both senses. The gap methods pair
 * primalValue with boundValue, and status and allObjectivesDone reduce those gaps to a verdict.
 * Infeasibility is settled before values count. compareBounds differs in measuring both contenders
 * against the raw dual bound.
 */
#include "model/ObjectiveComparator.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "core/NumericConstants.h"
#include "model/BModel.h"
#include "model/BObjectiveBounds.h"
#include "model/BSolution.h"

namespace vorlan {

namespace {

using numeric_constants::kInfinity;

}  // namespace

double relativeDifference(double x, double y) noexcept {
  // Infinities are answered before the division, which would give NaN for inf - inf or inf / inf.
  if (x == kInfinity || y == -kInfinity) return 1.0;
  if (x == -kInfinity || y == kInfinity) return -1.0;
  // The floor of 1 avoids dividing by zero: (200, 190) gives 10 / 200 = 0.05, while (0.5, 0.2)
  // gives 0.3 / 1 = 0.3.
  return (x - y) / std::max({1.0, std::fabs(x), std::fabs(y)});
}

ObjectiveComparator::ObjectiveComparator(const BPrimalBounds* primal, const BDualBounds& dual, BSolution* solution)
    : primal_(primal), dual_(&dual), solution_(solution) {
  assert(primal_ != nullptr || solution_ != nullptr);
}

const BModel& ObjectiveComparator::model() const noexcept { return dual_->model(); }

std::int32_t ObjectiveComparator::direction(std::uint32_t i) const {
  return model().objectiveDirection(i) == ObjectiveDirection::Minimize ? 1 : -1;
}

bool ObjectiveComparator::isIntObjective(std::uint32_t i) const { return dual_->isIntObjective(i); }

std::uint32_t ObjectiveComparator::currentInfeasibility() const {
  if (solution_ == nullptr) return primal_->infeasibility();
  solution_->ensureStatus();
  return static_cast<std::uint32_t>(solution_->infeasibility());
}

std::int64_t ObjectiveComparator::currentInt(std::uint32_t i) const {
  if (solution_ == nullptr) return primal_->intCell(i);
  return solution_->intValue(model().objectives()[i]);
}

double ObjectiveComparator::primalValue(std::uint32_t i) const {
  if (solution_ == nullptr) return primal_->getDouble(i);
  const std::uint32_t e = model().objectives()[i];
  if (!isIntObjective(i)) return solution_->doubleValue(e);
  // A double cannot hold every integer beyond 2^53, so the conversion needs the direction to know
  // which way to round.
  return intBoundToDouble(solution_->intValue(e), direction(i));
}

double ObjectiveComparator::boundValue(std::uint32_t i) const {
  // When minimising with value 10, a dual bound of 8 is returned as is, while a bound of 12 is
  // replaced by 10, which makes the gap 0. An infeasible state gets the raw dual bound.
  return betterDouble(primalValue(i), dual_->getDouble(i), i);
}

double ObjectiveComparator::gapBetween(double a, double b, std::int32_t c) noexcept {
  // Without this test a NaN could reach the result, and since NaN > tolerance is false, status
  // would count the objective as closed.
  if (std::isnan(a) || std::isnan(b)) return 1.0;
  // Equal infinities stop here with 0; relativeDifference would give 1 for them.
  if (c * b >= c * a) return 0.0;
  // Maximising with a = 90 and b = 100 compares -90 with -100, giving 10 / 100 = 0.1.
  return relativeDifference(c * a, c * b);
}

double ObjectiveComparator::gap(std::uint32_t i) const {
  if (dual_->infeasibility() != 0 || currentInfeasibility() != 0) return kInfinity;
  return gapBetween(primalValue(i), boundValue(i), direction(i));
}

SolutionStatus ObjectiveComparator::status(double tolerance) const {
  if (dual_->infeasibility() != 0) return SolutionStatus::Inconsistent;
  if (currentInfeasibility() != 0) return SolutionStatus::Infeasible;
  const auto count = static_cast<std::uint32_t>(model().objectives().size());
  for (std::uint32_t i = 0; i < count; ++i) {
    // The proof is consulted only for an objective whose ordinary gap is open. A feasible state
    // with no objectives is Optimal.
    if (gap(i) > tolerance && !provenOnExactRows(i, tolerance)) return SolutionStatus::Feasible;
  }
  return SolutionStatus::Optimal;
}

bool ObjectiveComparator::provenOnExactRows(std::uint32_t i, double tolerance) const {
  if (solution_ == nullptr || isIntObjective(i)) return false;
  const std::optional<ExactRowsProof>& proof = solution_->exactRowsProof();
  if (!proof || i >= proof->values.size()) return false;
  if (dual_->infeasibility() != 0 || currentInfeasibility() != 0) return false;
  // The proof is for the point of these values only.
  const double value = primalValue(i);
  if (!std::isfinite(value) || value != proof->values[i]) return false;
  return closedOnExactRows(*proof, i, dual_->getDouble(i), direction(i), tolerance);
}

bool ObjectiveComparator::closedOnExactRows(const ExactRowsProof& proof, std::uint32_t i, double dual, std::int32_t c,
                                            double tolerance) noexcept {
  if (i >= proof.values.size() || i >= proof.exactBounds.size() || i >= proof.reach.size()) return false;
  const double value = proof.values[i];
  const double exact = proof.exactBounds[i];
  const double reach = proof.reach[i];
  if (!std::isfinite(value) || !std::isfinite(exact) || !std::isfinite(reach)) return false;
  // The reach lies beside the value, never behind it.
  if (c * reach > c * value) return false;
  // The distance is split in two. Minimising with value and exact bound 10, reach and dual bound
  // 9.98, both gaps are 0, although the direct gap from 10 to 9.98 is 0.002.
  return gapBetween(value, exact, c) <= tolerance && gapBetween(reach, dual, c) <= tolerance;
}

bool ObjectiveComparator::thresholdReached(std::uint32_t i) const {
  assert(primal_ != nullptr);
  if (primal_->infeasibility() != 0) return false;
  if (isIntObjective(i)) return primal_->compareInt(i, model().intObjectiveThreshold(i)) >= 0;
  return primal_->compareDouble(i, model().doubleObjectiveThreshold(i)) >= 0;
}

bool ObjectiveComparator::allObjectivesDone(std::uint32_t count, double tolerance) const {
  if (dual_->infeasibility() != 0 || currentInfeasibility() != 0) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    // thresholdReached reads the primal bounds even when the values come from a solution, so
    // primal_ must be set whenever an objective can still be open here.
    if (gap(i) > tolerance && !thresholdReached(i)) return false;
  }
  return true;
}

std::int64_t ObjectiveComparator::betterInt(std::int64_t a, std::int64_t b, std::uint32_t i) const {
  if (currentInfeasibility() != 0) return b;
  // Compared directly: c * a overflows for the undefined code.
  const bool aBetter = direction(i) > 0 ? a < b : a > b;
  return aBetter ? a : b;
}

double ObjectiveComparator::betterDouble(double a, double b, std::uint32_t i) const {
  if (currentInfeasibility() != 0) return b;
  const std::int32_t c = direction(i);
  // The strict test is false when either side is NaN, so b is returned then as well as on ties.
  return c * b > c * a ? a : b;
}

int ObjectiveComparator::compareBounds(const BObjectiveBounds& other, std::uint32_t count, double tolerance) const {
  const std::uint32_t current = currentInfeasibility();
  if (current < other.infeasibility()) return 1;
  if (other.infeasibility() < current) return -1;
  // Equal nonzero infeasibility counts tie without any look at the objective values.
  if (current != 0) return 0;

  // Objectives closed within the tolerance by both sides are ties; the first
  // one left open by either side decides.
  std::uint32_t open = 0;
  for (; open < count; ++open) {
    const std::int32_t c = direction(open);
    const double bound = dual_->getDouble(open);
    const bool mineClosed = gapBetween(primalValue(open), bound, c) <= tolerance;
    const bool otherClosed = gapBetween(other.getDouble(open), bound, c) <= tolerance;
    // Minimising with bound 100 and tolerance 0.01, a current 100.5 (gap about 0.005) beats a
    // candidate 103 (gap about 0.029).
    if (mineClosed != otherClosed) return mineClosed ? 1 : -1;
    if (!mineClosed) break;
  }
  if (open == count) return 0;

  for (std::uint32_t k = open; k < count; ++k) {
    const int f = isIntObjective(k) ? other.compareInt(k, currentInt(k)) : other.compareDouble(k, primalValue(k));
    // The comparison is made from the candidate's side, so its sign is flipped. This tolerant pass
    // covers all remaining objectives before any exact one: when minimising, 5.0000001 against 5
    // ties here, and a later 7 against 9 decides.
    if (f != 0) return -f;
  }
  for (std::uint32_t k = open; k < count; ++k) {
    const int f = isIntObjective(k) ? other.compareIntExact(k, currentInt(k))
                                    : compareDoubleBoundsExact(other.getDouble(k), primalValue(k),
                                                               other.effectiveSign(k));
    if (f != 0) return -f;
  }
  return 0;
}

}  // namespace vorlan
