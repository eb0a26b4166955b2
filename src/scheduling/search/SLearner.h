// A small multi-armed bandit: shuffled round-robin warm-up rounds, then a
// roulette wheel over learned weights with a steady trickle of round-robin
// picks for exploration. The owner reports the outcome of its choices with
// reward() (or forgets them with clearPending()).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"

namespace vorlan::scheduling {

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

  RandomGenerator* rng = nullptr;
  std::vector<T> items;
  std::vector<double> weights;
  double bestWeight = 1.0;
  std::int32_t bestIndex = -1;
  std::vector<std::uint32_t> order;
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

}  // namespace vorlan::scheduling
