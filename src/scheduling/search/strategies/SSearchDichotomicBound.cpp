// The dichotomic bound search and the bounding at the root.
//
// The relaxations are built on the stack of one run and live as long as it
// (they mark the model's intervals; only one manager may live at a time).
// Under the objective cut a relaxation bound above the best solution's
// value empties the objective's domain: the resulting conflict at the root
// proves the best solution optimal. A conflict a stop caused proves
// nothing.
//
// The one-machine relaxations stop short of many optima (ft06: 52 against
// 55). The base task's bound search therefore goes on, within a budget of
// propagations, with shaving: under the hypothesis that the best schedule
// is beaten, every interval's start and end are narrowed to what
// propagation does not refute; a hypothesis that leaves some interval no
// room is refuted, which proves the best schedule optimal. When it is not,
// the same refutation drives a bisection of the objective's lower bound.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/search/SRecognisers.h"
#include "scheduling/search/SSearchMaster.h"
#include "scheduling/search/strategies/SSearchRelaxation.h"

namespace vorlan::scheduling {

namespace ssearch_dichotomic_bound {

bool stoppedConflict(const SModel& model) {
  return model.stopRequested != 0 || (model.conflict != nullptr && model.conflict == model.stopConflict);
}

// A copy of every non-empty result list of the objective descriptions, in
// their order: the orders the resource relaxations found.
void collectHints(const SRelaxManager& manager, std::vector<SRelaxHintList>& hints) {
  for (const auto& objective : manager.objectives) {
    if (objective->results.empty()) continue;
    SRelaxHintList list;
    for (const SRelaxResult& r : objective->results) {
      SRelaxHint hint;
      hint.resource = r.resource;
      hint.value = r.bound;
      hint.order.reserve(r.order.size());
      for (const std::int32_t job : r.order) {
        if (job >= 0) hint.order.push_back(static_cast<std::uint32_t>(job));
      }
      list.push_back(std::move(hint));
    }
    hints.push_back(std::move(list));
  }
}

// Shaving under a hypothesis on the objective: with the term at most
// `level`, each interval's start is tried at its minimum and its end at its
// maximum; a refuted try is narrowed by bisection to the first value
// propagation does not refute, and the narrowed ranges hold for every
// schedule of the hypothesis. A hypothesis whose shaving empties a range is
// refuted. The engine keeps one saved state (the root), so each try starts
// from it again: the hypothesis and the ranges shaved so far are imposed
// with the fix-point suspended, then propagated once.
class HypothesisShaver {
 public:
  HypothesisShaver(SModel& model, SIntegerVar* term, std::uint64_t& budget) : model_(model), term_(term), budget_(budget) {
    for (SIntervalVar* a : model.intervalVars) {
      if (a->isPresent() && !a->isFixed()) intervals_.push_back(a);
    }
  }

  // The ranges of the last hypothesis that was not refuted, valid for
  // every lower level too.
  void keep() { kept_ = ranges_; }

  // Polled before every try: when it answers true the hypothesis under
  // trial is abandoned (a better schedule came meanwhile, and the level
  // below it is the question now). An abandoned hypothesis is neither
  // refuted nor kept.
  void abandonWhen(std::function<bool()> superseded) { superseded_ = std::move(superseded); }
  bool abandoned() const { return abandoned_; }

  // True when the term at most level is refuted; false when it was not,
  // or when a stop or the budget cut the shaving short.
  bool refutes(std::int64_t level) {
    level_ = level;
    abandoned_ = false;
    ranges_ = kept_;
    if (!restart()) return !stopped();
    ranges_.clear();
    for (SIntervalVar* a : intervals_) ranges_.push_back(a->domain);
    bool changed = true;
    while (changed) {
      changed = false;
      for (std::size_t i = 0; i < intervals_.size(); ++i) {
        const int outcome = shave(i);
        if (outcome < 0) return false;
        if (outcome == 2) return true;
        changed = changed || outcome == 1;
      }
    }
    return false;
  }

  bool stopped() const {
    return model_.stopRequested != 0 || (model_.conflict != nullptr && model_.conflict == model_.stopConflict);
  }

 private:
  // The root again, the hypothesis and the shaved ranges: false on a
  // conflict.
  bool restart() {
    model_.propagateFromScratch(true);
    if (model_.conflict != nullptr) return false;
    const bool wasSuspended = model_.isSuspended();
    model_.setFlag(SModel::kSuspended);
    term_->setMax(level_);
    for (std::size_t i = 0; i < ranges_.size() && i < intervals_.size(); ++i) intervals_[i]->restrictRanges(ranges_[i]);
    if (!wasSuspended) model_.clearFlag(SModel::kSuspended);
    if (model_.conflict == nullptr) model_.propagate();
    return model_.conflict == nullptr;
  }

  // One try from the restarted state: true when propagation refutes it.
  // -1 in refuted means the try could not be judged (stop, budget).
  template <typename Try>
  int attempt(Try&& apply) {
    if (budget_ == 0 || model_.stopRequested != 0) return -1;
    if (superseded_ && superseded_()) {
      abandoned_ = true;
      return -1;
    }
    --budget_;
    model_.tick();
    if (!restart()) return stopped() ? -1 : 2;
    apply();
    if (stopped()) return -1;
    return model_.conflict != nullptr ? 1 : 0;
  }

  // 0 nothing shaved, 1 shaved, 2 the hypothesis is refuted, -1 cut short.
  int shave(std::size_t i) {
    SIntervalVar* a = intervals_[i];
    SIntervalDomain& r = ranges_[i];
    bool shaved = false;
    // The start: the first value not refuted.
    {
      int first = attempt([&] { a->setStartMax(r.startMin); });
      if (first < 0 || first == 2) return first;
      if (first == 1) {
        std::int64_t lo = r.startMin + 1;
        std::int64_t hi = r.startMax;
        while (lo < hi) {
          const std::int64_t mid = dichotomyLowerMid(lo, hi);
          const int t = attempt([&] { a->setStartMax(mid); });
          if (t < 0 || t == 2) return t;
          if (t == 1) {
            lo = mid + 1;
          } else {
            hi = mid;
          }
        }
        if (lo > r.startMax) return 2;
        r.startMin = lo;
        shaved = true;
      }
    }
    // The end: the last value not refuted.
    {
      int first = attempt([&] { a->setEndMin(r.endMax); });
      if (first < 0 || first == 2) return first;
      if (first == 1) {
        std::int64_t lo = r.endMin;
        std::int64_t hi = r.endMax - 1;
        while (lo < hi) {
          const std::int64_t mid = dichotomyUpperMid(lo, hi);
          const int t = attempt([&] { a->setEndMin(mid); });
          if (t < 0 || t == 2) return t;
          if (t == 1) {
            hi = mid - 1;
          } else {
            lo = mid;
          }
        }
        if (hi < r.endMin) return 2;
        r.endMax = hi;
        shaved = true;
      }
    }
    if (!shaved) return 0;
    // The narrowed ranges propagate: a conflict refutes the hypothesis, the
    // propagated ranges are kept.
    if (!restart()) return stopped() ? -1 : 2;
    for (std::size_t k = 0; k < intervals_.size(); ++k) ranges_[k] = intervals_[k]->domain;
    return 1;
  }

  SModel& model_;
  SIntegerVar* term_;
  std::uint64_t& budget_;
  std::int64_t level_ = 0;
  std::function<bool()> superseded_;
  bool abandoned_ = false;
  std::vector<SIntervalVar*> intervals_;
  std::vector<SIntervalDomain> ranges_;
  std::vector<SIntervalDomain> kept_;
};

}  // namespace ssearch_dichotomic_bound

std::uint64_t dichotomicShavingProbes(const SModel& model) {
  // Some rounds over every interval; each try costs a propagation of the
  // whole model, so on large models the total is held to some 2e7 objects
  // propagated. The task's other searches wait meanwhile.
  const auto intervals = static_cast<std::uint64_t>(model.intervalVars.size());
  const auto objects = static_cast<std::uint64_t>(model.objects.size() + model.staticObjects.size());
  const std::uint64_t rounds = 2000 + 60 * intervals;
  const std::uint64_t affordable = 20000000 / std::max<std::uint64_t>(objects, 1);
  return std::min(rounds, affordable);
}

SRelaxParameters relaxationParameters(const SSearchSettings& settings) {
  SRelaxParameters p;
  p.enabled = true;
  p.tolerance = 1e-6;
  p.nrjLPMaxAbsentValue = settings.nrjLPMaxAbsentValue;
  p.nrjLPMaxCliqueNodes = static_cast<std::int32_t>(
      std::min<std::uint32_t>(settings.nrjLPMaxCliqueNodes, static_cast<std::uint32_t>(INT32_MAX)));
  // A negative budget compares as a huge unsigned one.
  p.backpropagationBudget = static_cast<std::uint64_t>(settings.relaxBackpropagationBudget);
  return p;
}

bool rootRelaxationBound(SModel& model, SSearch* search, const SRelaxParameters& parameters, SObjectiveValues& values) {
  if (model.objective == nullptr || model.objective->terms.empty()) return false;
  bool changed = false;
  {
    const RoundingModeGuard rounding(RoundingModeGuard::kDownward);
    if (!model.propagateFromScratch(true)) return false;
    SRelaxManager manager(model, search, parameters);
    // Without a solution no cut restricts the objective: a bound the
    // relaxations post holds for every schedule. A conflict they find says
    // there is none, which the searches will establish on their own.
    SObjectiveValues found = values;
    bool improved = manager.run(found);
    // The makespan bound refutes the trials of the bisection: a makespan
    // objective gets it through there.
    if (model.conflict == nullptr) improved = manager.dichotomy(found) || improved;
    if (improved && model.conflict == nullptr && !ssearch_dichotomic_bound::stoppedConflict(model)) {
      values = found;
      changed = true;
    }
  }
  // The bounds posted on the objective are not part of the saved root:
  // the searches start from the root as it was.
  const RoundingModeGuard rounding(RoundingModeGuard::kDownward);
  model.propagateFromScratch(true);
  return changed;
}

SSearchDichotomicBound::SSearchDichotomicBound(const SSearchArgs& args, const SRelaxParameters& settings)
    : SSearch(args), relaxationSettings(settings) {}

bool SSearchDichotomicBound::isDelayed() { return solutionStore == nullptr || !solutionStore->allFixed; }

bool SSearchDichotomicBound::run() {
  SModel& m = *model;
  SRelaxManager manager(m, this, relaxationSettings);
  manager.trialObserver = trialObserver;
  {
    const RoundingModeGuard rounding(RoundingModeGuard::kDownward);
    m.propagateFromScratch(true);
    if (m.conflict == nullptr && m.objectiveCut != nullptr) m.objectiveCut->initialPropagation();
  }
  bool improved = false;
  if (m.conflict == nullptr && !manager.relaxations.empty()) improved = manager.run(*bounds);
  if (m.conflict == nullptr) improved = manager.dichotomy(*bounds) || improved;
  if (improved) {
    setStatus(kImprovedBounds);
  } else {
    clearStatus(kImprovedBounds);
  }
  if (master != nullptr) ssearch_dichotomic_bound::collectHints(manager, master->relaxationHints);
  if (m.conflict == nullptr && shavingProbes > 0 && shaveBounds()) setStatus(kImprovedBounds);
  if (m.conflict != nullptr && !ssearch_dichotomic_bound::stoppedConflict(m)) {
    // The run only starts once a solution is stored.
    if (solutionStore != nullptr && solutionStore->allFixed) setStatus(kHasSolution);
    markExhausted();
  }
  return false;
}

bool SSearchDichotomicBound::shaveBounds() {
  SModel& m = *model;
  const SObjective& o = *m.objective;
  if (o.terms.size() != 1 || o.directions[0] == 1) return false;
  SIntegerVar* term = asIntegerVar(o.terms[0]);
  if (term == nullptr || solutionStore == nullptr || !solutionStore->allFixed) return false;
  const SObjectiveValues& best = solutionStore->objectiveValues;
  if (best.terms.empty() || best.terms[0].isInteger == 0) return false;
  const std::int64_t bestValue = best.integerRanges[best.terms[0].slot].lo;
  const std::int64_t proved = bounds->terms.empty() ? kSMinusInf : bounds->integerRanges[bounds->terms[0].slot].lo;
  // Another task's better schedule is the one to beat: refuting a schedule
  // below it proves the bound at once, where a bisection up from the
  // proven bound would shave under every level in between.
  const auto latest = [&] {
    if (master == nullptr || master->sharedBestTerm == nullptr) return bestValue;
    return std::min(bestValue, master->sharedBestTerm->load(std::memory_order_acquire));
  };
  const std::int64_t target = latest();
  if (proved >= target || proved <= kSMinusInf) return false;
  const RoundingModeGuard rounding(RoundingModeGuard::kDownward);
  std::uint64_t budget = shavingProbes;
  ssearch_dichotomic_bound::HypothesisShaver shaver(m, term, budget);
  bool improved = false;
  std::int64_t lo = proved;
  std::int64_t hi = target - 1;
  // A schedule below the one the current upper end stands for makes the
  // trial under way the wrong question: it is left for the level just
  // below that schedule (one refutation there is the proof, where the
  // trial under way may shave for long under a level that proves less).
  shaver.abandonWhen([&] { return latest() - 1 < hi; });
  // First the question the search cares most about: can the best schedule
  // be beaten at all?
  if (shaver.refutes(target - 1)) {
    improved = bounds->setLowerBound(0, sRelaxLowerAsDouble(target));
    if (target == bestValue) {
      // The conflict stays in the model: the caller reads it as the proof.
      if (m.conflict == nullptr) m.conflict = m.objective;
      return improved;
    }
    // The bound meets a schedule this task does not hold: no proof of its
    // own best, and the model leaves the conflict.
    m.propagateFromScratch(true);
    return improved;
  }
  if (!shaver.stopped() && budget > 0) {
    // The ranges of a hypothesis abandoned at target - 1 hold for every
    // lower level too.
    shaver.keep();
    while (lo < hi) {
      // A better schedule found meanwhile: the level just below it first.
      if (const std::int64_t below = latest() - 1; below < hi) {
        if (lo > below) break;
        hi = below;
        const bool refuted = shaver.refutes(hi);
        if (shaver.stopped() || budget == 0) break;
        if (shaver.abandoned()) continue;
        if (refuted) {
          lo = hi + 1;
          break;
        }
        shaver.keep();
        continue;
      }
      const std::int64_t mid = dichotomyLowerMid(lo, hi);
      const bool refuted = shaver.refutes(mid);
      // A trial cut short proves nothing, and neither do the later ones.
      if (shaver.stopped() || budget == 0) break;
      // Abandoned for a better schedule: its partial ranges held for `mid`
      // only, and the next trial is the level just below that schedule.
      if (shaver.abandoned()) continue;
      if (refuted) {
        lo = mid + 1;
      } else {
        hi = mid;
        shaver.keep();
      }
    }
    improved = bounds->setLowerBound(0, sRelaxLowerAsDouble(lo));
  }
  m.propagateFromScratch(true);
  return improved;
}

}  // namespace vorlan::scheduling
