#include "solver/reports/BSolutionSynchronizer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/TraceContext.h"
#include "model/BDecisions.h"
#include "model/BModel.h"
#include "model/BSolution.h"
#include "model/ObjectiveComparator.h"
#include "solver/parameters/BParameters.h"
#include "solver/BSolver.h"
#include "solver/messaging/MessageBus.h"

namespace vorlan {
namespace synchronizer_text {

// The bounds' values as the warning shows them.
std::string boundsText(const BObjectiveBounds& bounds) {
  if (bounds.infeasibility() != 0 && bounds.sign() < 0) return "the model is inconsistent";
  return bounds.toString();
}

// The class name without its namespaces.
std::string engineName(const std::string& source) {
  const std::size_t at = source.rfind("::");
  return at == std::string::npos ? source : source.substr(at + 2);
}

}  // namespace synchronizer_text

namespace {

BSolution& solutionOf(BSolver& solver) {
  if (solver.solution() == nullptr) {
    throw std::logic_error("A solution synchronizer needs a solver whose model was closed with a solution.");
  }
  return *solver.solution();
}

}  // namespace

BSolutionSynchronizer::BSolutionSynchronizer(BSolver& solver, MessageBus& bus)
    : MessageClient(bus),
      solver_(solver),
      bestPrimal_(solver.model()),
      dual_(solver.model()),
      baseDual_(solver.model()),
      chosenBounds_(solver.model()),
      solution_(solutionOf(solver)),
      gapLimit_(solver.parameters().get(param::gapLimit)) {
  // The starting values are the model's own: the host's solution is
  // evaluated here.
  solution_.fillObjectiveBounds(bestPrimal_, bestPrimal_.objectiveCount());
  incumbentChecked_ = true;
  solution_.getDualBounds(dual_, dual_.objectiveCount());
  baseDual_ = dual_;
  subscribe<BDualBounds>([this](BDualBounds& bounds) { onDualBounds(bounds); });
}

BSolutionSynchronizer::~BSolutionSynchronizer() = default;

void BSolutionSynchronizer::addAction(SolutionAction& action) {
  action.solutionCallbacks().push_back(this);
  actions_.push_back(&action);
  std::lock_guard lock(mutex_);
  action.updateBounds(bestPrimal_, dual_);
}

void BSolutionSynchronizer::solutionPublished(SolutionSlot& slot) {
  {
    std::lock_guard lock(mutex_);
    // A task that publishes again before the loop looks is examined once,
    // with its latest solution.
    if (std::find(pending_.begin(), pending_.end(), &slot) == pending_.end()) pending_.push_back(&slot);
  }
  notifyListeners();
}

void BSolutionSynchronizer::fetchBest(SolutionSlot& slot) {
  std::lock_guard lock(mutex_);
  std::lock_guard slotLock(slot.mutex);
  solution_.exportDecisions(slot.decisions());
  solution_.fillObjectiveBounds(slot.bounds, slot.bounds.objectiveCount());
}

void BSolutionSynchronizer::taskFailed(const std::string& task, const std::string& reason) {
  {
    std::lock_guard lock(mutex_);
    warnings_.push_back("The " + task + " task stopped on an error of its engine (" + reason +
                        "); the solve goes on without it.");
  }
  notifyListeners();
}

void BSolutionSynchronizer::processEvents() {
  {
    std::lock_guard lock(mutex_);
    processMessages();
    if (!pending_.empty()) {
      const bool chosen = choose();
      // Emptied first: a failing import must not leave the slots to fail
      // again at the next pass.
      pending_.clear();
      if (chosen) take();
      for (SolutionAction* action : actions_) action->updateBounds(bestPrimal_, dual_);
    }
  }
  flushWarnings();
}

void BSolutionSynchronizer::flushWarnings() {
  std::vector<std::string> lines;
  {
    std::lock_guard lock(mutex_);
    lines.swap(warnings_);
  }
  for (const std::string& line : lines) solver_.warn(line);
}

bool BSolutionSynchronizer::contradicts(const BPrimalBounds& primal, const BDualBounds& dual, std::uint32_t count) {
  if (primal.infeasibility() != 0) return false;
  if (dual.infeasibility() != 0) return true;
  const BModel& model = dual.model();
  count = std::min({count, primal.objectiveCount(), dual.objectiveCount()});
  for (std::uint32_t i = 0; i < count; ++i) {
    const double value = primal.getDouble(i);
    const double bound = dual.getDouble(i);
    if (std::isnan(value) || std::isnan(bound)) return false;
    const std::int32_t direction = model.objectiveDirection(i) == ObjectiveDirection::Minimize ? 1 : -1;
    // +1: the solution is better than the bound beyond the tolerance.
    const int order = compareDoubleBounds(value, bound, direction, kBoundTolerance);
    if (order > 0) return true;
    // A later objective's bound holds among the solutions that reach this
    // one's: a solution worse here says nothing about it.
    if (order < 0) return false;
  }
  return false;
}

bool BSolutionSynchronizer::admitDualBounds(const BDualBounds& bounds, const std::string& source) {
  std::lock_guard lock(mutex_);
  if (rejectedLocked(bounds, source)) return false;
  // Kept only when it adds something: a task that republishes the same
  // bounds does not grow the list.
  recordLocked(bounds, source);
  mergeLocked(bounds);
  return true;
}

void BSolutionSynchronizer::recordLocked(const BDualBounds& bounds, const std::string& source) {
  // Kept only when it adds something: a task that republishes the same
  // bounds does not grow the list.
  BDualBounds merged = dual_;
  if (!merged.improveWith(bounds, std::min(merged.objectiveCount(), bounds.objectiveCount()))) return;
  // Records the new one covers go, so that the list stays short over long
  // solves; a withdrawal of the new one then falls back further.
  std::erase_if(admitted_, [&bounds](const AdmittedBounds& record) {
    BDualBounds covered = bounds;
    return !covered.improveWith(record.bounds, std::min(covered.objectiveCount(), record.bounds.objectiveCount()));
  });
  admitted_.push_back(AdmittedBounds{source, bounds});
}

bool BSolutionSynchronizer::rejectedLocked(const BDualBounds& bounds, const std::string& source) {
  const std::uint32_t count = std::min(bestPrimal_.objectiveCount(), bounds.objectiveCount());
  if (contradicts(bestPrimal_, bounds, count)) {
    queueWarning(source, bounds, bestPrimal_);
    return true;
  }
  // A solution published but not yet examined is evidence too; its claim is
  // the publisher's own, which makes a wrong rejection cost time only.
  for (SolutionSlot* slot : pending_) {
    std::lock_guard slotLock(slot->mutex);
    if (contradicts(slot->bounds, bounds, std::min(count, slot->bounds.objectiveCount()))) {
      queueWarning(source, bounds, slot->bounds);
      return true;
    }
  }
  return false;
}

void BSolutionSynchronizer::queueWarning(const std::string& source, const BDualBounds& bounds,
                                         const BObjectiveBounds& evidence) {
  ++withdrawn_;
  const std::string who = source.empty() ? "A task" : "The " + synchronizer_text::engineName(source) + " task";
  warnings_.push_back(who + " proved bounds (" + synchronizer_text::boundsText(bounds) +
                      ") that a published solution (" + evidence.toString() +
                      ") contradicts: the bounds are withdrawn and the search goes on.");
}

void BSolutionSynchronizer::mergeLocked(const BDualBounds& bounds) {
  BDualBounds merged = dual_;
  const bool changed = merged.improveWith(bounds, std::min(merged.objectiveCount(), bounds.objectiveCount()));
  if (!changed && merged.infeasibility() == 0) return;
  if (!incumbentChecked_ && merged.infeasibility() == 0) {
    const ObjectiveComparator comparator(&bestPrimal_, merged);
    if (comparator.status(gapLimit_) == SolutionStatus::Optimal) verifyIncumbentLocked();
  }
  dual_ = merged;
  solution_.setDualBounds(dual_);
}

void BSolutionSynchronizer::verifyIncumbentLocked() {
  incumbentChecked_ = true;
  if (!scratch_) scratch_ = std::make_unique<BSolution>(solution_.model());
  BDecisions decisions(solution_.model());
  solution_.exportDecisions(decisions);
  scratch_->importDecisions(decisions);
  scratch_->computeInfeasibility();
  BPrimalBounds checked = bestPrimal_;
  scratch_->fillObjectiveBounds(checked, checked.objectiveCount());
  if (checked.infeasibility() == bestPrimal_.infeasibility() && checked.compare(bestPrimal_) == 0 &&
      bestPrimal_.compare(checked) == 0) {
    return;
  }
  if (auto* os = trace(TraceChannel::Builder, 1)) {
    *os << "The model corrects the held solution (" << bestPrimal_.toString() << ") to (" << checked.toString()
        << ") before a proof closes its gap" << std::endl;
  }
  solution_.setObjectiveValues(checked, checked.objectiveCount());
  bestPrimal_ = checked;
  announceLocked(true);
}

void BSolutionSynchronizer::announceLocked(bool correction) {
  // The held solution first: a monitor that reads both then takes the
  // second for a claim already held. The tasks follow only better bounds:
  // a correction, which may be worse, is for the followers of the held
  // solution alone.
  broadcast(TypedMessage<PublishedPrimalBounds>(
      PublishedPrimalBounds{bestPrimal_, correction, correction ? std::nullopt : solution_.exactRowsProof()}));
  if (!correction) broadcast(TypedMessage<BPrimalBounds>(bestPrimal_));
}

void BSolutionSynchronizer::withdrawContradictedLocked() {
  const auto before = admitted_.size();
  std::erase_if(admitted_, [this](const AdmittedBounds& record) {
    if (!contradicts(bestPrimal_, record.bounds, bestPrimal_.objectiveCount())) return false;
    queueWarning(record.source, record.bounds, bestPrimal_);
    return true;
  });
  if (admitted_.size() == before && !contradicts(bestPrimal_, dual_, bestPrimal_.objectiveCount())) return;
  dual_ = baseDual_;
  for (const AdmittedBounds& record : admitted_) {
    dual_.improveWith(record.bounds, std::min(dual_.objectiveCount(), record.bounds.objectiveCount()));
  }
  solution_.setDualBounds(dual_);
}

std::uint32_t BSolutionSynchronizer::withdrawnCount() const {
  std::lock_guard lock(mutex_);
  return withdrawn_;
}

std::uint64_t BSolutionSynchronizer::checkedCount() const {
  std::lock_guard lock(mutex_);
  return checked_;
}

std::uint64_t BSolutionSynchronizer::abandonedCount() const {
  std::lock_guard lock(mutex_);
  return abandoned_;
}

void BSolutionSynchronizer::setStopSignal(std::function<bool()> stopped, std::chrono::milliseconds grace) {
  setStopMoment(
      [stopped = std::move(stopped)]() -> std::optional<std::chrono::steady_clock::time_point> {
        if (!stopped()) return std::nullopt;
        return std::chrono::steady_clock::now();
      },
      grace);
}

void BSolutionSynchronizer::setStopMoment(
    std::function<std::optional<std::chrono::steady_clock::time_point>()> stopMoment,
    std::chrono::milliseconds grace) {
  stopMoment_ = std::move(stopMoment);
  grace_ = grace;
}

bool BSolutionSynchronizer::stopSeen() {
  if (stopSeen_ || !stopMoment_) return stopSeen_;
  if (const std::optional<std::chrono::steady_clock::time_point> at = stopMoment_()) {
    stopSeen_ = true;
    stopSeenAt_ = std::min(*at, std::chrono::steady_clock::now());
  }
  return stopSeen_;
}

bool BSolutionSynchronizer::abandonCheck() {
  return stopSeen() && std::chrono::steady_clock::now() - stopSeenAt_ >= grace_;
}

bool BSolutionSynchronizer::checkWithModel(SolutionSlot& slot) {
  bool done = false;
  if (!abandonCheck()) {
    // A solution of a large model is itself a while to make: not once the
    // grace is over.
    if (!scratch_) scratch_ = std::make_unique<BSolution>(solution_.model());
    scratch_->importDecisions(slot.decisions());
    done = scratch_->computeInfeasibility([this] { return abandonCheck(); });
  }
  if (!done) {
    ++abandoned_;
    if (auto* os = trace(TraceChannel::Builder, 1)) {
      *os << "The model's check of a published solution (" << slot.bounds.toString()
          << ") is abandoned after the stop" << std::endl;
    }
    return false;
  }
  ++checked_;
  if (scratch_->infeasibility() == 0 && scratch_->roundingAtItsTie() != BSolution::kNoRoundingTie &&
      !settleRoundingTies(slot)) {
    ++abandoned_;
    return false;
  }
  const std::string claimed = slot.bounds.toString();
  scratch_->fillObjectiveBounds(slot.bounds, slot.bounds.objectiveCount());
  slot.checkWithModel = false;
  if (auto* os = trace(TraceChannel::Ls, 2)) {
    const std::string checked = slot.bounds.toString();
    if (checked != claimed) {
      *os << "The model corrects a published solution (" << claimed << ") to (" << checked << ")" << std::endl;
    }
  }
  return true;
}

// A rounding at its tie within the doubles' reach reads a step that no
// point beside it reads (round(x) - round(x - 1) is 2 at x = 2.499999 and
// 1 around it), a value that rests on the rounding alone. The point moves
// off the tie, up, else down, by 1, 2, 4, ... doubles of every float
// decision, up to 2^40, to the first point the model accepts with no
// rounding at its tie; a step the model rejects ends its direction. The
// operand of the rounding may be a sum whose doubles are wider than the
// decision's: 3 + x read by round at x = 1.4999989999999999, where one or
// two doubles of x leave the sum 4.499999 and its tie as they are
// (round(3 + x) - round(x) read 4 there, 3 at every point the sum moves
// to). A point with no such neighbour stays as it is (decisions the domain
// holds at one value, say). The scratch solution ends evaluated at the
// slot's decisions; false when a check was abandoned after the stop.
bool BSolutionSynchronizer::settleRoundingTies(SolutionSlot& slot) {
  constexpr int kLargestDoubling = 40;
  const BModel& m = scratch_->model();
  const std::vector<std::uint32_t>& decisions = m.decisions();
  const BDecisions& start = slot.decisions();
  for (const double direction : {1.0, -1.0}) {
    for (int doubling = 0; doubling <= kLargestDoubling; ++doubling) {
      const double doubles = std::ldexp(1.0, doubling);
      BDecisions moved(start);
      bool changed = false;
      for (std::uint32_t i = 0; i < moved.count(); ++i) {
        if (m.type(decisions[i]) != ExprType::Double) continue;
        const double x = moved.doubleAt(i);
        if (!std::isfinite(x)) continue;
        const double next = std::nextafter(x, direction * std::numeric_limits<double>::infinity());
        const double target = doubling == 0 ? next : x + (next - x) * doubles;
        if (!std::isfinite(target)) continue;
        moved.setDoubleClamped(i, target);
        changed = changed || moved.doubleAt(i) != x;
      }
      // No float decision moves this way: each sits at its bound.
      if (!changed) break;
      scratch_->importDecisions(moved);
      if (!scratch_->computeInfeasibility([this] { return abandonCheck(); })) {
        scratch_->importDecisions(start);
        return scratch_->computeInfeasibility([this] { return abandonCheck(); });
      }
      // A step the model rejects ends this direction: longer ones move
      // further into what it rejects.
      if (scratch_->infeasibility() != 0) break;
      if (scratch_->roundingAtItsTie() == BSolution::kNoRoundingTie) {
        if (auto* os = trace(TraceChannel::Ls, 2)) {
          *os << "A published solution moved by " << doubles << " doubles off a rounding at its tie" << std::endl;
        }
        slot.decisions() = moved;
        return true;
      }
    }
  }
  scratch_->importDecisions(start);
  return scratch_->computeInfeasibility([this] { return abandonCheck(); });
}

void BSolutionSynchronizer::orderPendingByClaim() {
  std::vector<std::pair<BPrimalBounds, SolutionSlot*>> claims;
  claims.reserve(pending_.size());
  for (SolutionSlot* slot : pending_) {
    std::lock_guard slotLock(slot->mutex);
    claims.emplace_back(slot->bounds, slot);
  }
  std::stable_sort(claims.begin(), claims.end(),
                   [](const auto& a, const auto& b) { return a.first.compare(b.first) > 0; });
  for (std::size_t i = 0; i < claims.size(); ++i) pending_[i] = claims[i].second;
}

namespace {

// The proof a pure LP's exact vertex hands the solution: its values, the
// exact rows' bound, and its reach (the point itself without one: no
// allowance for the windows then).
std::optional<ExactRowsProof> exactRowsProofOf(const BPrimalBounds& held, const std::optional<BPrimalBounds>& reach,
                                               const std::optional<BDualBounds>& exactRowsBound) {
  if (!exactRowsBound || held.infeasibility() != 0) return std::nullopt;
  const std::uint32_t count = held.objectiveCount();
  if (exactRowsBound->objectiveCount() != count || (reach && reach->objectiveCount() != count)) return std::nullopt;
  ExactRowsProof proof;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (held.isIntObjective(i)) return std::nullopt;
    proof.values.push_back(held.getDouble(i));
    proof.exactBounds.push_back(exactRowsBound->getDouble(i));
    proof.reach.push_back(reach && reach->infeasibility() == 0 ? reach->getDouble(i) : held.getDouble(i));
  }
  return proof;
}

}  // namespace

bool BSolutionSynchronizer::choose() {
  BPrimalBounds candidate = bestPrimal_;
  bool candidateExact = incumbentExact_;
  std::optional<BPrimalBounds> candidateReach = incumbentReach_;
  bool chosen = false;
  chosenChecked_ = false;
  chosenExact_ = false;
  chosenReach_.reset();
  chosenExactRowsBound_.reset();
  // The grace after the stop goes to the likeliest winners first.
  if (stopSeen() && pending_.size() > 1) orderPendingByClaim();
  const auto takes = [&](const SolutionSlot& slot) {
    const ObjectiveComparator comparator(&candidate, dual_);
    const std::uint32_t count = slot.bounds.objectiveCount();
    // Strictly better only: the earlier of two equal solutions stays.
    const int order = comparator.compareBounds(slot.bounds, count, gapLimit_);
    if (slot.exact != candidateExact) {
      // What the other point gains over the exact one is then only what
      // the model's tolerances allow: the exact point is the answer. It
      // also wins a tie under the gap limit.
      const bool toleranceGain =
          slot.exact ? onlyToleranceApart(slot.bounds, slot.reach ? &*slot.reach : nullptr, candidate, dual_, count,
                                          gapLimit_)
                     : onlyToleranceApart(candidate, candidateReach ? &*candidateReach : nullptr, slot.bounds, dual_,
                                          count, gapLimit_);
      if (slot.exact && (order == 0 || toleranceGain)) return true;
      if (!slot.exact && toleranceGain) return false;
    } else if (slot.exact && (slot.reach || candidateReach)) {
      // Two exact points, one computed from the other's answer (its
      // reach): the vertex of a pure LP's exact rows, polished from the
      // engine's own point, which met the proven bound on a row's window
      // only. In `max 0.5 y0 - 1.5 y1, 2e13 y0 <= -1e13` the engine held
      // -0.2499995 as exact; the vertex -0.25 lost to it by the window
      // alone. A point no better than the other's reach is kept, or
      // replaces it.
      if (slot.reach && candidate.infeasibility() == 0 &&
          ObjectiveComparator(&*slot.reach, dual_).compareBounds(candidate, count, gapLimit_) >= 0) {
        return true;
      }
      if (candidateReach && slot.bounds.infeasibility() == 0 &&
          ObjectiveComparator(&*candidateReach, dual_).compareBounds(slot.bounds, count, gapLimit_) >= 0) {
        return false;
      }
    }
    return order < 0;
  };
  for (SolutionSlot* slot : pending_) {
    std::lock_guard slotLock(slot->mutex);
    const bool checked = slot->checkWithModel;
    // The check evaluates the whole model: a point that does not claim to
    // be taken is passed over unchecked (the tasks' first publications, of
    // the same start, are as many as the tasks). Only an exact point, which
    // the rule above favours, is checked whatever it claims.
    if (checked && !slot->exact && !takes(*slot)) continue;
    // An abandoned check leaves a claim the model did not confirm: the
    // candidate is not taken.
    if (checked && !checkWithModel(*slot)) continue;
    if (takes(*slot)) {
      candidate = slot->bounds;
      candidateExact = slot->exact;
      candidateReach = slot->exact ? slot->reach : std::nullopt;
      chosen = true;
      // What is taken is what was examined: the slot's task may publish
      // into it again as soon as its lock is released.
      if (chosenDecisions_) {
        *chosenDecisions_ = slot->decisions();
      } else {
        chosenDecisions_.emplace(slot->decisions());
      }
      chosenBounds_ = slot->bounds;
      chosenChecked_ = checked;
      chosenExact_ = slot->exact;
      chosenReach_ = candidateReach;
      chosenExactRowsBound_ = slot->exact ? slot->exactRowsBound : std::nullopt;
    }
  }
  return chosen;
}

void BSolutionSynchronizer::take() {
  solution_.importDecisions(*chosenDecisions_);
  const std::uint32_t objectiveCount = chosenBounds_.objectiveCount();
  solution_.setObjectiveValues(chosenBounds_, objectiveCount);
  // The model's own values replace the integers a task could only round.
  const std::uint32_t recomputed = solution_.recomputeInexactObjectives(objectiveCount);
  if (recomputed > 0) {
    if (auto* os = trace(TraceChannel::Ls, 2)) {
      *os << recomputed << " objective values recomputed exactly from the decisions" << std::endl;
    }
  }
  solution_.fillObjectiveBounds(bestPrimal_, bestPrimal_.objectiveCount());
  incumbentChecked_ = chosenChecked_;
  incumbentExact_ = chosenExact_;
  incumbentReach_ = chosenReach_;
  solution_.setExactRowsProof(exactRowsProofOf(bestPrimal_, chosenReach_, chosenExactRowsBound_));
  // A solution that closes the gap ends the solve as optimal: the model
  // judges it first.
  // So does an exact vertex whose exact rows' proof may end it so.
  if (!incumbentChecked_ && dual_.infeasibility() == 0) {
    const ObjectiveComparator comparator(&bestPrimal_, dual_);
    if (solution_.exactRowsProof() || comparator.status(gapLimit_) == SolutionStatus::Optimal) {
      verifyIncumbentLocked();
    }
  }
  withdrawContradictedLocked();
  announceLocked(false);
}

void BSolutionSynchronizer::onDualBounds(const BDualBounds& bounds) {
  // Bounds announced without admission (a client that is not a solver
  // task) meet the same check; a withdrawn bound announced before its
  // withdrawal is refused again, silently.
  if (contradicts(bestPrimal_, bounds, std::min(bestPrimal_.objectiveCount(), bounds.objectiveCount()))) return;
  recordLocked(bounds, std::string());
  mergeLocked(bounds);
}

BPrimalBounds BSolutionSynchronizer::bestPrimal() const {
  std::lock_guard lock(mutex_);
  return bestPrimal_;
}

BDualBounds BSolutionSynchronizer::dualBounds() const {
  std::lock_guard lock(mutex_);
  return dual_;
}

}  // namespace vorlan
