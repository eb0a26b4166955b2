// A small multi-armed bandit: shuffled round-robin warm-up rounds, then a
// roulette wheel over learned weights with a steady trickle of round-robin
// picks for exploration. The owner reports the outcome of its choices with
// reward() (or forgets them with clearPending()).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <ios>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>
#include <utility>

#include "core/RandomGenerator.h"

namespace vorlan::scheduling {

// Chooses among alternatives with a probability that follows their past rewards. choose() records
// the picked index in pending; reward() splits one outcome evenly over the pending picks, pulls
// their weights towards that share and empties the list. The items, weights, reward counts and
// reward sums are parallel arrays, and order is a permutation of their indices, so adding or
// removing an alternative has to change all five together. A single round-robin counter serves
// both the warm-up and the later exploration picks.
class SLearnerBase {
 public:
  virtual void reward(double r) = 0;
  virtual ~SLearnerBase() = default;
  virtual std::string toString(bool verbose) const = 0;
};

template <class T>
class SLearner final : public SLearnerBase {
 public:
  SLearner(RandomGenerator* rng, std::vector<T> values, double learningRate, double explorationRate,
           double resetThreshold, double resetFloor, std::uint32_t warmupRounds);

  void add(T value);
  // Drops every alternative equal to value (index learners only).
  void remove(unsigned value);
  // Requires at least one item.
  T choose();
  void reward(double r) override;
  void clearPending() { pending.clear(); }
  std::string toString(bool verbose) const override;

  std::size_t size() const noexcept { return items.size(); }
  bool empty() const noexcept { return items.empty(); }

  // Borrowed, so it must outlive the learner.
  RandomGenerator* rng = nullptr;
  std::vector<T> items;
  std::vector<double> weights;
  // Largest current weight, kept so that reward() can detect a general decay without a scan.
  double bestWeight = 1.0;
  std::int32_t bestIndex = -1;
  std::vector<std::uint32_t> order;
  // Indices, not values, in order of choice; the same index may occur several times.
  std::vector<std::uint32_t> pending;
  double learningRate = 0.03;
  double explorationRate = 0.01;
  double resetThreshold = 1e-12;
  double resetFloor = 1e-9;
  std::uint32_t warmupRounds = 5;
  std::uint32_t roundRobinCount = 0;
  double explorationAccumulator = 0.0;
  std::vector<double> rewardCounts;
  std::vector<double> rewardSums;

 private:
  std::uint32_t roundRobinPick();
  void updateBest();
  double weightSum() const;
};

namespace learner_detail {

// Items print as numbers; booleans as 0 or 1; a type with its own text
// (move codes, cut kinds, proportions) provides learnerItemText.
template <class T>
void writeItem(std::ostream& os, const T& item) {
  if constexpr (std::is_same_v<T, bool>) {
    os << (item ? 1 : 0);
  } else if constexpr (std::is_arithmetic_v<T>) {
    os << item;
  } else {
    os << learnerItemText(item);
  }
}

}  // namespace learner_detail

template <class T>
SLearner<T>::SLearner(RandomGenerator* generator, std::vector<T> values, double learning, double exploration,
                      double threshold, double floorWeight, std::uint32_t warmup)
    : rng(generator),
      items(std::move(values)),
      learningRate(learning),
      explorationRate(exploration),
      resetThreshold(threshold),
      resetFloor(floorWeight),
      warmupRounds(warmup) {
  const std::size_t n = items.size();
  weights.assign(n, 1.0);
  bestWeight = 1.0;
  bestIndex = 0;
  order.resize(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
  rewardCounts.assign(n, 0.0);
  rewardSums.assign(n, 0.0);
}

template <class T>
void SLearner<T>::add(T value) {
  const std::size_t n = items.size();
  // A newcomer gets the average weight and thus an even chance: beside weights 2 and 4 it gets 3
  // of a total of 9. An average cannot exceed the best, so the best changes only for the first
  // item.
  const double w = n == 0 ? 1.0 : weightSum() / static_cast<double>(n);
  items.push_back(value);
  weights.push_back(w);
  rewardCounts.push_back(0.0);
  rewardSums.push_back(0.0);
  order.push_back(static_cast<std::uint32_t>(n));
  if (n == 0) {
    bestWeight = weights[0];
    bestIndex = 0;
  }
}

template <class T>
void SLearner<T>::remove(unsigned value) {
  std::size_t j = 0;
  while (j < items.size()) {
    if (static_cast<unsigned>(items[j]) != value) {
      ++j;
      continue;
    }
    // j is not advanced after an erase, because the next item has slid into its place.
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(j));
    weights.erase(weights.begin() + static_cast<std::ptrdiff_t>(j));
    rewardCounts.erase(rewardCounts.begin() + static_cast<std::ptrdiff_t>(j));
    rewardSums.erase(rewardSums.begin() + static_cast<std::ptrdiff_t>(j));
    const auto index = static_cast<std::uint32_t>(j);
    order.erase(std::find(order.begin(), order.end(), index));
    // Closes the gap so that order stays a permutation: {2, 0, 1} without index 1 becomes {2, 0},
    // then {1, 0}.
    for (auto& o : order) {
      if (o > index) --o;
    }
  }
  updateBest();
}

template <class T>
std::uint32_t SLearner<T>::roundRobinPick() {
  const auto n = static_cast<std::uint32_t>(items.size());
  // A new permutation starts each round, so with three items picks 0, 1 and 2 cover each item once
  // and pick 3 shuffles again. With no items the modulo would divide by zero.
  if (roundRobinCount % n == 0) rng->shuffle(order);
  const std::uint32_t picked = order[roundRobinCount % n];
  ++roundRobinCount;
  return picked;
}

template <class T>
T SLearner<T>::choose() {
  const auto n = static_cast<std::uint32_t>(items.size());
  // Fallback for the roulette, when rounding leaves e slightly above zero after all weights are
  // subtracted.
  std::uint32_t picked = n - 1;
  // The limit follows the current size: five rounds over three items take 15 picks, and adding a
  // fourth item raises it to 20, so the warm-up resumes.
  if (roundRobinCount < warmupRounds * n) {
    picked = roundRobinPick();
  } else {
    explorationAccumulator += explorationRate;
    const double a = explorationAccumulator;
    // True when the next step would cross a whole number, which spreads exploration evenly: a rate
    // of 0.25 explores on the 3rd, 7th and 11th call after the warm-up.
    if (std::floor(a + explorationRate) > std::floor(a)) {
      picked = roundRobinPick();
    } else {
      // The uniform draw keeps 31 bits of the new state, rounded to single
      // precision like every other roulette of the engine.
      const std::uint64_t state = rng->next();
      const double u = static_cast<double>((state * 2147483647ULL) >> 32) / 2147483647.0;
      double e = static_cast<double>(static_cast<float>(u)) * weightSum();
      for (std::uint32_t i = 0; i < n; ++i) {
        // Walks the wheel by subtracting weights: weights 1 and 3 with u = 0.5 start at e = 2, go
        // to 1, then to -2, and pick index 1.
        e -= weights[i];
        if (e <= 0.0) {
          picked = i;
          break;
        }
      }
    }
  }
  pending.push_back(picked);
  return items[picked];
}

template <class T>
void SLearner<T>::reward(double r) {
  if (pending.empty()) return;
  // A reward of 6 over three pending picks gives 2 to each. An index pending twice is updated
  // twice.
  const double share = r / static_cast<double>(pending.size());
  for (const std::uint32_t p : pending) {
    rewardCounts[p] += 1.0;
    rewardSums[p] += share;
    // Moves the weight a fraction of the way to the share: weight 1, share 3 and rate 0.03 give
    // 1.06.
    const double delta = (share - weights[p]) * learningRate;
    weights[p] += delta;
    if (delta > 0.0) {
      if (static_cast<std::int32_t>(p) == bestIndex) {
        // The best only grew, so it stays the best and no scan is needed.
        bestWeight = weights[p];
      } else {
        updateBest();
      }
    } else if (delta < 0.0 && static_cast<std::int32_t>(p) == bestIndex) {
      // The best shrank, so another weight may lead now.
      updateBest();
    }
  }
  if (resetThreshold > bestWeight) {
    // Every weight has decayed away: restart from the average shares, with
    // a floor that keeps every alternative possible.
    bestWeight = 0.0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      // The average covers all rewards received so far, as the sums and counts are not cleared:
      // sum 6 over 3 rewards gives 2 plus the floor. A positive sum implies a count above zero, so
      // the division is defined.
      weights[i] = rewardSums[i] > 0.0 ? rewardSums[i] / rewardCounts[i] + resetFloor : resetFloor;
      if (weights[i] > bestWeight) {
        bestWeight = weights[i];
        bestIndex = static_cast<std::int32_t>(i);
      }
    }
  }
  pending.clear();
}

template <class T>
void SLearner<T>::updateBest() {
  // Index -1 marks an empty learner; otherwise ties go to the lowest index.
  if (items.empty()) {
    bestWeight = 0.0;
    bestIndex = -1;
    return;
  }
  bestIndex = 0;
  bestWeight = weights[0];
  for (std::size_t i = 1; i < weights.size(); ++i) {
    if (weights[i] > bestWeight) {
      bestWeight = weights[i];
      bestIndex = static_cast<std::int32_t>(i);
    }
  }
}

template <class T>
double SLearner<T>::weightSum() const {
  double sum = 0.0;
  for (const double w : weights) sum += w;
  return sum;
}

template <class T>
std::string SLearner<T>::toString(bool verbose) const {
  std::ostringstream os;
  if (verbose) {
    os << "Weights = [";
    os << std::scientific << std::setprecision(5);
    const double sum = weightSum();
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) os << ", ";
      const auto k = std::count(pending.begin(), pending.end(), static_cast<std::uint32_t>(i));
      if (k > 0) {
        // Count, space and weight take 3 + 1 + 12 = 16 characters, matching the width used for
        // items without pending picks, so columns line up while the count fits three digits.
        os << std::setw(3) << k << ' ' << std::setw(12) << weights[i] / sum;
      } else {
        os << std::setw(16) << weights[i] / sum;
      }
    }
    os << "]";
    return os.str();
  }
  if (pending.empty()) return "-";
  if (pending.size() == 1) {
    // T is given explicitly so that the proxy element of a std::vector<bool> converts to bool
    // instead of being deduced as its own type.
    learner_detail::writeItem<T>(os, items[pending[0]]);
    return os.str();
  }
  os << "{ ";
  for (const std::uint32_t p : pending) {
    learner_detail::writeItem<T>(os, items[p]);
    os << ' ';
  }
  os << "}";
  return os.str();
}

}  // namespace vorlan::scheduling
