/*
 * Shifts rate units between the pool's elements according to how well they have paid off. A reset
 * turns the window counters into rewards and qualities, derives a target per element, sorts
 * elements into increase, decrease and drain lists, and moves units between those lists. Elements
 * count as slow or fast by their ratio, and a budget limits how many units may pass from fast to
 * slow. The draw list is rebuilt last, once the rates are final.
 */
#include "localsearch/moves/AdaptiveSelector.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/RandomGenerator.h"
#include "localsearch/moves/MoveStatistics.h"
#include "localsearch/moves/Pool.h"

namespace vorlan {

namespace {

constexpr double kSlowRatio = 0.99;
// Period attempts and infeasible share beyond which an element is disabled.
constexpr std::uint64_t kMinAttemptsToDisable = 500;
constexpr double kDisableInfeasibleShare = 0.997;
// Disabling and suspending stop before 90% of the elements are out.
constexpr double kMaxOutShare = 0.9;
// The reward share of all window improvements, and of all window rejections.
constexpr double kImprovementReward = 1000000.0;
constexpr double kRejectionReward = 1.0;
constexpr std::int64_t kMaxSlowBudget = 10;

bool isSlow(const PoolElement& element) { return element.ratio() < kSlowRatio; }

// score x N truncated toward zero; NaN (no ratios at all) counts as 0.
std::int64_t truncateTarget(double x) {
  if (std::isnan(x)) return 0;
  // Converting a double outside the int64 range is undefined, so values are clamped just inside
  // 2^63, about 9.22e18.
  constexpr double kLimit = 9.2e18;
  if (x >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (x <= -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(x);
}

// Passed as the second list to confine a pick to the first one.
const std::vector<PoolElement*> kNoElements;

}  // namespace

AdaptiveSelector::AdaptiveSelector(Pool& pool, RandomGenerator& random, bool explore)
    : pool_(&pool),
      random_(&random),
      explore_(explore),
      targets_(pool.size(), 0.0),
      qualities_(pool.size(), 0.0),
      ratios_(pool.size(), 0.0) {}

void AdaptiveSelector::reset() {
  // The pool may have grown since the last adaptation: every element needs
  // its entries before they are written.
  const std::size_t n = pool_->size();
  targets_.resize(n, 0.0);
  qualities_.resize(n, 0.0);
  ratios_.resize(n, 0.0);
  for (ElementList* list : {&increaseFast_, &decreaseFast_, &increaseSlow_, &decreaseSlow_, &drain_}) list->clear();
  totalQuality_ = 0;
  totalRatio_ = 0;
  fastRateSum_ = 0;
  slowRateSum_ = 0;
  computeQualities();
  // Scores divide by the total quality, so with a total of 0 no targets are set and only
  // exploration can change rates.
  if (totalQuality_ != 0) redistribute(classify());
  if (explore_) explore();
  pool_->rebuildDrawList();
}

void AdaptiveSelector::computeQualities() {
  const std::size_t n = pool_->size();
  std::uint32_t improvedSum = 0;
  std::uint32_t rejectedSum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const MoveStatistics& s = pool_->at(i).statistics();
    improvedSum += static_cast<std::uint32_t>(s.window.improved);
    rejectedSum += static_cast<std::uint32_t>(s.window.rejected);
  }
  // With 4 improvements in all windows, an element that made 3 of them earns 750000. The sums need
  // a loop of their own, because the next one clears the windows.
  const double a = improvedSum > 0 ? kImprovementReward / improvedSum : 0.0;
  const double b = rejectedSum > 0 ? kRejectionReward / rejectedSum : 0.0;
  const double maxOut = kMaxOutShare * static_cast<double>(n);

  for (std::size_t i = 0; i < n; ++i) {
    PoolElement& element = pool_->at(i);
    MoveStatistics& s = element.statistics();
    s.reward += b * static_cast<double>(s.window.rejected) + a * static_cast<double>(s.window.improved);
    s.window = MoveCounters{};

    double quality = 0;
    double ratio = 0;
    // With 10 elements the bound is 9: the eighth disabling still passes, a ninth does not.
    const bool roomToTakeOut = static_cast<double>(disabledCount_ + 1) < maxOut;
    if (s.disabled) {
      // stays out until the next period
    } else if (s.score < 0.5 && s.period.attempts >= kMinAttemptsToDisable && roomToTakeOut &&
               static_cast<double>(s.period.infeasible) / static_cast<double>(s.period.attempts) >
                   kDisableInfeasibleShare) {
      // At exactly 500 attempts this takes at least 499 infeasible ones, since 498 / 500 is only
      // 0.996. The score tested is the one stored by an earlier classification.
      s.disabled = true;
      ++disabledCount_;
    } else if (element.isSuspendable() && s.period.attempts >= element.minAttemptsToSuspend() && roomToTakeOut &&
               s.period.improved == 0 && s.period.rejected == 0) {
      s.suspended = true;
    } else {
      const auto attempts = static_cast<std::uint32_t>(s.period.attempts);
      const auto accepted = static_cast<std::uint32_t>(s.period.accepted);
      const double r = element.ratio();
      const double m = element.bonus();
      // A low ratio makes attempts dearer: 200 attempts at ratio 0.5 cost 400, so a reward of 1000
      // with bonus 1 and no acceptance gives quality 2.5.
      const double cost = static_cast<double>(attempts) / r;
      if (s.reward == 0) {
        quality = 0;
      } else if (accepted == 0) {
        quality = m * s.reward / cost;
      } else {
        // Recent acceptances and improvements weigh more than old ones.
        const double recency = static_cast<double>(s.lastAcceptanceAttempt + s.lastImprovementAttempt) /
                               static_cast<double>(2 * attempts + 1);
        // With 100 attempts and last marks at 90 and 60, the recency factor is 150 / 201, about
        // 0.75. The added 1 keeps the divisor above zero.
        quality = m * (s.reward * recency) / cost;
      }
      ratio = r;
    }
    (isSlow(element) ? slowRateSum_ : fastRateSum_) += static_cast<std::int32_t>(s.rate);
    totalQuality_ += quality;
    totalRatio_ += ratio;
    qualities_[i] = quality;
    ratios_[i] = ratio;
  }
  // Set after the first window with an improvement and not cleared here; from then on
  // classification stops granting one unit to elements without acceptances.
  if (a > 0) improvementSeen_ = true;
}

std::int64_t AdaptiveSelector::classify() {
  const std::size_t n = pool_->size();
  const double drawSize = static_cast<double>(pool_->drawList().size());
  for (std::size_t i = 0; i < n; ++i) {
    PoolElement& element = pool_->at(i);
    MoveStatistics& s = element.statistics();
    const double score = kRatioWeight * ratios_[i] / totalRatio_ + kQualityWeight * qualities_[i] / totalQuality_;
    // A score of 0.037 with 100 draw entries gives a target of 3.
    std::int64_t target = truncateTarget(score * drawSize);
    if (!improvementSeen_) {
      target = std::max<std::int64_t>(target, 1);
    } else if (target == 0 && s.period.accepted > 0) {
      target = 1;
    }
    const bool slow = isSlow(element);
    if (s.disabled || s.suspended) {
      if (s.rate > 0) drain_.push_back(&element);
    } else if (target > static_cast<std::int64_t>(s.rate)) {
      (slow ? increaseSlow_ : increaseFast_).push_back(&element);
    } else if (target < static_cast<std::int64_t>(s.rate) && s.period.attempts > element.minAttemptsToDecrease()) {
      (slow ? decreaseSlow_ : decreaseFast_).push_back(&element);
    }
    s.score = score;
    // Stores the raw product, without the truncation or the minimum of 1 used for the comparison
    // above.
    targets_[i] = score * drawSize;
  }
  double slowShare = (1 - kFastShare) * drawSize;
  if (std::isnan(slowShare)) slowShare = 0;
  // The small addend keeps a share such as 19.9999999 from being floored to 19. A share of 20 with
  // 13 units already slow leaves 7; the result may be negative.
  const std::int64_t budget = static_cast<std::int64_t>(std::floor(slowShare + 0.000001)) - slowRateSum_;
  return std::min(budget, kMaxSlowBudget);
}

void AdaptiveSelector::redistribute(std::int64_t slowBudget) {
  const bool noIncrease = increaseFast_.empty() && increaseSlow_.empty();
  if (noIncrease && decreaseFast_.empty() && decreaseSlow_.empty()) return;
  drain();
  transfer(slowBudget);
}

// Hands over the units of disabled and suspended elements one by one, so the rate total stays the
// same. The caller has checked that some increase or decrease list is filled, hence the receiver
// is not null.
void AdaptiveSelector::drain() {
  const bool toIncrease = !increaseFast_.empty() || !increaseSlow_.empty();
  for (PoolElement* drained : drain_) {
    MoveStatistics& s = drained->statistics();
    for (std::uint32_t unit = 0; unit < s.rate; ++unit) {
      PoolElement* receiver =
          toIncrease ? pickIn(increaseFast_, increaseSlow_) : pickRatedIn(decreaseFast_, decreaseSlow_);
      ++receiver->statistics().rate;
    }
    s.rate = 0;
  }
}

// Moves at most one unit per element of the decrease lists, though the same donor may be drawn
// repeatedly. The budget changes only when a unit crosses between fast and slow.
void AdaptiveSelector::transfer(std::int64_t slowBudget) {
  std::size_t count = decreaseFast_.size() + decreaseSlow_.size();
  if (count == 0 || (increaseFast_.empty() && increaseSlow_.empty())) return;
  if (slowBudget <= 0 && increaseFast_.empty()) return;
  for (; count > 0; --count) {
    PoolElement* donor = nullptr;
    // Reached when earlier steps have used up the budget and only slow elements want more: slow
    // donors then keep the slow total unchanged.
    if (increaseFast_.empty() && slowBudget <= 0) {
      if (decreaseSlow_.empty()) return;
      donor = pickRatedIn(decreaseSlow_, kNoElements);
    } else {
      donor = pickRatedIn(decreaseFast_, decreaseSlow_);
    }
    if (donor->statistics().rate == 0) return;
    const bool donorSlow = isSlow(*donor);
    // At budget 0 a fast donor's unit must stay fast, while a slow donor may pay either kind
    // because the slow total does not grow.
    PoolElement* receiver = slowBudget == 0 && !donorSlow ? pickIn(increaseFast_, kNoElements)
                                                          : pickIn(increaseFast_, increaseSlow_);
    if (receiver == nullptr) return;
    --donor->statistics().rate;
    ++receiver->statistics().rate;
    const bool receiverSlow = isSlow(*receiver);
    if (!donorSlow && receiverSlow) --slowBudget;
    if (donorSlow && !receiverSlow) ++slowBudget;
  }
}

// Gives one unit to an unrated element, taken from the one with the largest rate (the first on a
// tie). Suspended elements may be chosen and are then reinstated; disabled ones are not.
void AdaptiveSelector::explore() {
  PoolElement* richest = nullptr;
  std::uint32_t largestRate = 0;
  std::vector<PoolElement*> candidates;
  double ratioSum = 0;
  for (std::size_t i = 0; i < pool_->size(); ++i) {
    PoolElement& element = pool_->at(i);
    const MoveStatistics& s = element.statistics();
    if (s.rate > 0) {
      if (s.rate > largestRate) {
        richest = &element;
        largestRate = s.rate;
      }
    } else if (!s.disabled) {
      candidates.push_back(&element);
      ratioSum += element.ratio();
    }
  }
  if (candidates.empty()) return;
  const auto u = static_cast<float>(random_->uniform(0.0, 1.0));
  double reached = 0;
  for (PoolElement* candidate : candidates) {
    reached += candidate->ratio() / ratioSum;
    // Chance is proportional to ratio: ratios 1 and 3 give limits 0.25 and 1, so u = 0.4 picks the
    // second. If rounding leaves the last limit below u, nothing changes.
    if (reached < u) continue;
    // Without a rated element there is no unit to hand over.
    if (richest == nullptr) return;
    MoveStatistics& s = candidate->statistics();
    s.rate = 1;
    s.suspended = false;
    --richest->statistics().rate;
    return;
  }
}

// Uniform over both lists as if joined: with sizes 3 and 2, index 4 is second[1]. Null only when
// both are empty.
PoolElement* AdaptiveSelector::pickIn(const ElementList& first, const ElementList& second) {
  const std::size_t total = first.size() + second.size();
  if (total == 0) return nullptr;
  const std::size_t index = random_->below(static_cast<std::uint32_t>(total));
  return index < first.size() ? first[index] : second[index - first.size()];
}

PoolElement* AdaptiveSelector::pickRatedIn(const ElementList& first, const ElementList& second) {
  const std::size_t total = first.size() + second.size();
  if (total == 0) return nullptr;
  const std::size_t index = random_->below(static_cast<std::uint32_t>(total));
  return index < first.size() ? findRatedFrom(first, index) : findRatedFrom(second, index - first.size());
}

// Searches circularly from j, so four elements with j = 2 are tried as 2, 3, 0, 1. If none has a
// rate, list[j] comes back with rate 0, which transfer checks for. The list must not be empty.
PoolElement* AdaptiveSelector::findRatedFrom(const ElementList& list, std::size_t j) {
  std::size_t at = j;
  while (list[at]->statistics().rate == 0) {
    at = at + 1 == list.size() ? 0 : at + 1;
    if (at == j) break;
  }
  return list[at];
}

}  // namespace vorlan
