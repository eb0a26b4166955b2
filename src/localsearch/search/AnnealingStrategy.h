// Controlled degradation: the last strategy consulted, it decides the
// attempts that make the target objective worse.
//
// It keeps, per objective, a ring of the values reached at the most recent
// improvements. A worsening attempt whose target value stays within the
// average of that ring may go through, with probability e^-d where d is
// its degradation measured in units of the distance between the latest
// improvement and the average: small steps back are frequent, large ones
// rare, and the search never drifts below where it recently was. With a
// ring of one value (level 0) nothing worse is ever accepted; degradation
// also waits until the ring is full and stops after a long plateau without
// improvement, until the next improvement.
//
// It evaluates nothing: the strategies before it have evaluated the target
// objective of the attempt.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <vector>

#include "localsearch/search/HeuristicStrategy.h"

namespace vorlan {

class Heuristic;
class RandomGenerator;

// e^-|f| for f = (value - reference) / (average - reference): 1 at the
// reference, 1/e at the average; NaN when f is (0 / 0).
double degradationProbability(double value, double reference, double average) noexcept;

// The generator's uniform draw in [0, 1] (one step), rounded to single
// precision.
float drawUnitFloat(RandomGenerator& random);

class AnnealingStrategy final : public AttemptDecidingStrategy {
public:
  static constexpr std::uint64_t kDefaultPlateauLength = 1000000;
  static constexpr std::uint32_t kDefaultWindowSize = 2;

  // One ring per objective of the heuristic's model; the heuristic must
  // outlive the strategy.
  explicit AnnealingStrategy(Heuristic& heuristic);

  // Sets the ring length (at least 1) and resets the rings.
  void setWindowSize(std::uint32_t windowSize);
  void setPlateauLength(std::uint64_t plateauLength) noexcept { plateauLength_ = plateauLength; }
  // Empties every ring and the improvement counters and follows the
  // heuristic's current target objective.
  void resetWindows();

  void startRun() override;
  void startIteration() override;
  void afterMove(Move&, MoveOutcome outcome) override { recordOutcome(outcome); }
  void afterSequence(PoolElement&, MoveOutcome outcome) override { recordOutcome(outcome); }
  void afterInitializer(Initializer&, MoveOutcome outcome) override { recordOutcome(outcome); }
  void afterRepair(MoveOutcome outcome) override { recordOutcome(outcome); }
  // "annealing window size: <n>, plateau length: <n>" and "degradation
  // activated: yes|no, nb degrading moves: <n>, last degradation
  // probability: <p>", one line each.
  void print(std::ostream& os) override;

  std::uint32_t windowSize() const noexcept { return windowSize_; }
  std::uint64_t plateauLength() const noexcept { return plateauLength_; }
  std::uint64_t improvements() const noexcept { return improvements_; }
  std::uint64_t sinceImprovement() const noexcept { return sinceImprovement_; }
  std::uint64_t degradingMoves() const noexcept { return degradingMoves_; }
  double lastProbability() const noexcept { return lastProbability_; }
  bool degradationActive() const noexcept { return degradationActive_; }
  const std::vector<double>& window(std::uint32_t objective) const { return windows_[objective]; }
  double windowSum(std::uint32_t objective) const { return sums_[objective]; }

protected:
  // Every kind of attempt is decided alike.
  bool decide(AttemptKind kind, MoveOutcome& outcome) override;

private:
  void recordOutcome(MoveOutcome outcome);

  Heuristic& heuristic_;
  std::uint64_t plateauLength_ = kDefaultPlateauLength;
  std::uint64_t improvements_ = 0;  // also the ring position of the latest one
  std::uint64_t sinceImprovement_ = 0;
  std::uint64_t degradingMoves_ = 0;
  std::uint32_t windowSize_ = kDefaultWindowSize;
  std::int32_t trackedObjective_ = 0;  // the target objective the rings follow
  double lastProbability_ = 0;
  bool degradationActive_ = false;
  // Invariant: windows_[i] holds windowSize_ values whose sum is sums_[i].
  std::vector<std::vector<double>> windows_;
  std::vector<double> sums_;
};

}  // namespace vorlan
