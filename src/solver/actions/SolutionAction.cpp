/*
 * Keeps the best known primal and dual bounds of a solve and exchanges solutions through slots
 * that have their own mutex. A publication is first judged against the bounds, then written to the
 * outbox, then announced to the callbacks. An exact publication may also pass when it is no better
 * than the known primal, provided the two tie or only tolerances separate them. Loading goes the
 * other way: it takes a slot's solution unless the caller's candidate is strictly better.
 */
#include "solver/actions/SolutionAction.h"

#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <typeinfo>

#include "core/TraceContext.h"
#include "model/BModel.h"
#include "model/ObjectiveComparator.h"
#include "solver/parameters/BParameters.h"
#include "solver/BSolver.h"

namespace vorlan {

SolutionAction::SolutionAction(const BSolver& solver)
    : outbox_(solver.model()),
      inbox_(solver.model()),
      primal_(solver.model()),
      dual_(solver.model()),
      gapLimit_(solver.parameters().get(param::gapLimit)) {}

SolutionAction::~SolutionAction() = default;

void SolutionAction::updateBounds(const BPrimalBounds& primal, const BDualBounds& dual) {
  std::lock_guard lock(mutex_);
  // The dual is improved first, so the primal comparison below already uses the tightened bound.
  // Only the objectives both sides have are merged.
  dual_.improveWith(dual, std::min(dual_.objectiveCount(), dual.objectiveCount()));
  const ObjectiveComparator comparator(&primal_, dual_);
  if (comparator.compareBounds(primal, primal.objectiveCount(), gapLimit_) < 0) primal_ = primal;
}

// Returns a copy made under the lock. Separate calls to primal and dual may see different updates.
BPrimalBounds SolutionAction::primal() const {
  std::lock_guard lock(mutex_);
  return primal_;
}

BDualBounds SolutionAction::dual() const {
  std::lock_guard lock(mutex_);
  return dual_;
}

bool withinExactWindow(const BPrimalBounds& a, const BPrimalBounds& b, std::uint32_t count) {
  if (a.infeasibility() != b.infeasibility()) return false;
  count = std::min({count, a.objectiveCount(), b.objectiveCount()});
  for (std::uint32_t i = 0; i < count; ++i) {
    const double x = a.getDouble(i);
    const double y = b.getDouble(i);
    // The negated form also rejects a NaN difference, which a plain greater-than test would let
    // through.
    if (!(std::fabs(relativeDifference(x, y)) <= kExactWindow)) return false;
  }
  return true;
}

bool beatsProvenBound(const BPrimalBounds& primal, const BDualBounds& dual, std::uint32_t count) {
  if (primal.infeasibility() != 0 || dual.infeasibility() != 0) return false;
  const BModel& model = dual.model();
  count = std::min({count, primal.objectiveCount(), dual.objectiveCount()});
  for (std::uint32_t i = 0; i < count; ++i) {
    const double value = primal.getDouble(i);
    const double bound = dual.getDouble(i);
    if (std::isnan(value) || std::isnan(bound)) return false;
    const std::int32_t direction = model.objectiveDirection(i) == ObjectiveDirection::Minimize ? 1 : -1;
    const int order = compareDoubleBoundsExact(value, bound, direction);
    // Objectives are lexicographic: the first one that differs from its bound decides. With values
    // (5, 3) and bounds (5, 4), the first ties and the second settles the result.
    if (order != 0) return order > 0;
  }
  return false;
}

bool onlyToleranceApart(const BPrimalBounds& exact, const BPrimalBounds& other, const BDualBounds& dual,
                        std::uint32_t count) {
  if (withinExactWindow(exact, other, count)) return true;
  // Here the other solution is past the proven bound and the exact one is not, so the other's lead
  // rests on tolerance alone.
  return exact.infeasibility() == 0 && beatsProvenBound(other, dual, count) && !beatsProvenBound(exact, dual, count);
}

bool onlyToleranceApart(const BPrimalBounds& exact, const BPrimalBounds* reach, const BPrimalBounds& other,
                        const BDualBounds& dual, std::uint32_t count, double gapLimit) {
  if (onlyToleranceApart(exact, other, dual, count)) return true;
  if (reach == nullptr || exact.infeasibility() != 0 || reach->infeasibility() != 0) return false;
  count = std::min({count, reach->objectiveCount(), other.objectiveCount()});
  const ObjectiveComparator comparator(reach, dual);
  // Reach takes the place of the incumbent: the answer is true when the other solution is not
  // strictly better than reach.
  return comparator.compareBounds(other, count, gapLimit) >= 0;
}

bool SolutionAction::publishCandidate(const BPrimalBounds& candidate,
                                      const std::function<void(BDecisions&)>& writeDecisions) {
  return publish(candidate, writeDecisions, false, std::nullopt, std::nullopt);
}

bool SolutionAction::publishExact(const BPrimalBounds& candidate,
                                   const std::function<void(BDecisions&)>& writeDecisions,
                                   const std::optional<BPrimalBounds>& reach,
                                   const std::optional<BDualBounds>& exactRowsBound) {
  return publish(candidate, writeDecisions, true, reach, exactRowsBound);
}

bool SolutionAction::publish(const BPrimalBounds& candidate, const std::function<void(BDecisions&)>& writeDecisions,
                             bool exact, const std::optional<BPrimalBounds>& reach,
                             const std::optional<BDualBounds>& exactRowsBound) {
  {
    std::lock_guard lock(mutex_);
    const ObjectiveComparator comparator(&primal_, dual_);
    const int order = comparator.compareBounds(candidate, candidate.objectiveCount(), gapLimit_);
    const bool better = order < 0;
    // The incumbent primal_ plays the other solution here, and without a reach only the window and
    // proven bound tests apply.
    const bool asGood = order == 0 || onlyToleranceApart(candidate, reach ? &*reach : nullptr, primal_, dual_,
                                                         candidate.objectiveCount(), gapLimit_);
    if (!better && !(exact && asGood)) return false;
    // An exact candidate accepted as merely as good leaves primal_ as it is, so the reference for
    // later comparisons does not get worse.
    if (better) primal_ = candidate;
  }
  {
    // The bounds lock is released before this one is taken. loadFromSlot nests them as slot, then
    // bounds, so holding the bounds lock here would reverse that order and could deadlock.
    std::lock_guard lock(outbox_.mutex);
    writeDecisions(outbox_.decisions());
    outbox_.bounds = candidate;
    outbox_.checkWithModel = checkedWithModel_;
    outbox_.exact = exact;
    // The outbox is reused, so a publication that is not exact must clear what an earlier exact
    // one left.
    outbox_.reach = exact ? reach : std::nullopt;
    outbox_.exactRowsBound = exact ? exactRowsBound : std::nullopt;
  }
  if (auto* os = trace(TraceChannel::Builder)) {
    *os << className() << " published solution (" << candidate.toString() << ")" << std::endl;
  }
  // Callbacks run on the publishing thread with both locks released, so they can lock the slot or
  // ask for the bounds.
  for (SolutionActionCallback* callback : solutionCallbacks_) callback->solutionPublished(outbox_);
  return true;
}

bool SolutionAction::loadFromSlot(SolutionSlot& slot, const BPrimalBounds& candidate) {
  std::lock_guard slotLock(slot.mutex);
  std::lock_guard boundsLock(mutex_);
  const ObjectiveComparator comparator(&slot.bounds, dual_);
  // A tie still loads the slot; only a strictly better candidate refuses it.
  if (comparator.compareBounds(candidate, candidate.objectiveCount(), gapLimit_) < 0) return false;
  // Runs with both locks held, so the decisions and bounds received belong to the same solution.
  receiveSolution(slot.decisions(), slot.bounds);
  return true;
}

std::string SolutionAction::className() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled != nullptr ? demangled : mangled;
  // The demangler allocates its result with malloc, so it is freed here after the copy into name;
  // on failure the pointer is null and free does nothing.
  std::free(demangled);
  return name;
}

}  // namespace vorlan
