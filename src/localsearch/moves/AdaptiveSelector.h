// Adapts the rates of a Pool's elements at the end of every window of
// attempts, so that the draws follow what the elements achieve.
//
// One adaptation (reset) rewards the elements that improved in the window
// (and, far less, those with feasible rejections), scores every element by
// its share of the qualities and of the cost ratios, and moves rate units
// from elements above their target share to elements below it. Slow
// elements (ratio below 0.99) together keep at most 1 - fastShare of the
// draw list; elements that are almost always infeasible are disabled and
// elements that never give a usable result are suspended, both until the
// next period. With exploration on, an idle element gets a rate of one at
// the expense of the richest. Rates only move between elements: their sum
// never changes.
//
// Every random choice draws from the caller's generator, and draws nothing
// when there are fewer than two candidates, so a seed replays the same
// adaptations.
#pragma once

#include <cstdint>
#include <vector>

namespace vorlan {

class Pool;
class PoolElement;
class RandomGenerator;

class AdaptiveSelector {
public:
  // Holds on to the pool and the generator, which must outlive it.
  AdaptiveSelector(Pool& pool, RandomGenerator& random, bool explore);

  // One adaptation of the rates, then the pool's draw list is rebuilt.
  // Elements added to the pool since the last adaptation take part.
  void reset();

  // Score x draw-list size of every element at the last adaptation.
  const std::vector<double>& targets() const noexcept { return targets_; }
  std::uint32_t disabledCount() const noexcept { return disabledCount_; }
  bool improvementSeen() const noexcept { return improvementSeen_; }

  static constexpr double kFastShare = 0.6;
  static constexpr double kRatioWeight = 0.2;
  static constexpr double kQualityWeight = 0.8;

private:
  using ElementList = std::vector<PoolElement*>;

  void computeQualities();
  // Sorts the elements into the increase, decrease and drain lists and
  // returns how many more rate units slow elements may take.
  std::int64_t classify();
  void redistribute(std::int64_t slowBudget);
  void drain();
  void transfer(std::int64_t slowBudget);
  void explore();

  // A uniform choice in the union of two lists (first list first); null
  // when both are empty.
  PoolElement* pickIn(const ElementList& first, const ElementList& second);
  // A uniform index into the union of two lists, then the first element
  // with a non-zero rate from there on within the list the index fell in.
  PoolElement* pickRatedIn(const ElementList& first, const ElementList& second);
  static PoolElement* findRatedFrom(const ElementList& list, std::size_t j);

  Pool* pool_;
  RandomGenerator* random_;
  bool explore_;
  std::vector<double> targets_;  // one per element
  bool improvementSeen_ = false;  // some window had an improvement; never cleared
  ElementList increaseFast_;
  ElementList decreaseFast_;
  ElementList increaseSlow_;
  ElementList decreaseSlow_;
  ElementList drain_;  // disabled or suspended elements that still hold rate units
  std::vector<double> qualities_;  // one per element, this adaptation
  std::vector<double> ratios_;     // one per element, this adaptation (0 when out)
  std::uint32_t disabledCount_ = 0;  // over the selector's whole life
  double totalQuality_ = 0;
  double totalRatio_ = 0;
  std::int32_t fastRateSum_ = 0;
  std::int32_t slowRateSum_ = 0;
};

}  // namespace vorlan
