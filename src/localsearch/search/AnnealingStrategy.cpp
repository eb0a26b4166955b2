/*
 * Decides worsening attempts from a ring of recent improvement values per objective. The after
 * hooks feed every outcome to recordOutcome, which fills the rings and counts the attempts since
 * the last improvement; startIteration uses those counters to switch degradation off, and the next
 * improvement switches it on again. decide compares the tentative target value with the ring's
 * average and latest entry, then draws at random.
 */
#include "localsearch/search/AnnealingStrategy.h"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/search/Heuristic.h"
#include "localsearch/search/StrategySupport.h"

namespace vorlan {

namespace {

constexpr double kAverageTolerance = 1e-6;

}  // namespace

double degradationProbability(double value, double reference, double average) noexcept {
  // For reference 100, average 104 and value 102, f is 0.5 and the result about 0.61. If average
  // equals reference but value differs, f is infinite and the result is 0. The absolute value
  // serves both minimized and maximized objectives.
  const double f = (value - reference) / (average - reference);
  return std::exp(-std::fabs(f));
}

float drawUnitFloat(RandomGenerator& random) { return static_cast<float>(random.uniform(0.0, 1.0)); }

AnnealingStrategy::AnnealingStrategy(Heuristic& heuristic) : heuristic_(heuristic) {
  const std::size_t nbObjectives = heuristic.dag().kernel().objectives.size();
  windows_.resize(nbObjectives);
  sums_.resize(nbObjectives);
  resetWindows();
}

void AnnealingStrategy::setWindowSize(std::uint32_t windowSize) {
  windowSize_ = std::max(windowSize, std::uint32_t{1});  // the ring positions divide by it
  resetWindows();
}

void AnnealingStrategy::resetWindows() {
  for (std::vector<double>& window : windows_) window.assign(windowSize_, 0.0);
  for (double& sum : sums_) sum = 0;
  degradationActive_ = windowSize_ != 1;
  improvements_ = 0;
  sinceImprovement_ = 0;
  trackedObjective_ = static_cast<std::int32_t>(heuristic_.targetObjective());
}

void AnnealingStrategy::startRun() {
  lastProbability_ = 0;
  degradingMoves_ = 0;
  resetWindows();
}

void AnnealingStrategy::startIteration() {
  // With a window of 2, the first improvement sets the flag but it is cleared here, as 1 < 2; from
  // the second on it survives until the plateau grows too long.
  if (sinceImprovement_ > plateauLength_ || improvements_ < windowSize_) degradationActive_ = false;
  if (static_cast<std::int32_t>(heuristic_.targetObjective()) != trackedObjective_) resetWindows();
}

void AnnealingStrategy::recordOutcome(MoveOutcome outcome) {
  // With a ring of one value nothing is counted, and the flag stays false as resetWindows left it.
  if (windowSize_ == 1) return;
  if (outcome != MoveOutcome::Improved) {
    ++sinceImprovement_;
    return;
  }
  ++improvements_;
  degradationActive_ = true;
  sinceImprovement_ = 0;
  const Dag& dag = heuristic_.dag();
  const KernelDag& kernel = dag.kernel();
  // The counter was incremented first, so this slot always belongs to the latest improvement, and
  // decide finds it by the same formula. With a window of 2, improvements 1, 2, 3 go to slots 1,
  // 0, 1.
  const std::size_t slot = improvements_ % windowSize_;
  for (std::uint32_t i = 0; i < windows_.size(); ++i) {
    if (objectiveLevel(kernel, i) > dag.optimizedPriority()) break;
    const double value = dag.value(kernel.objectives[i]);
    // Must run before the slot is overwritten. If 6 replaces 10 in a ring of 10 and 8, the sum
    // goes from 18 to 14.
    sums_[i] += value - windows_[i][slot];
    windows_[i][slot] = value;
  }
}

bool AnnealingStrategy::decide(AttemptKind, MoveOutcome& outcome) {
  if (!degradationActive_) {
    outcome = MoveOutcome::Rejected;
    return true;
  }
  const Dag& dag = heuristic_.dag();
  const KernelDag& kernel = dag.kernel();
  const std::uint32_t target = heuristic_.targetObjective();
  if (objectiveLevel(kernel, target) > dag.optimizedPriority()) return false;
  const double value = dag.tValue(kernel.objectives[target]);
  const double average = sums_[target] / windowSize_;
  // Direction 1 means larger is better. For a minimized objective with average 104, a value of 105
  // is beyond it and 102 is not.
  const bool beyondAverage = kernel.objectiveDirections[target] == 1 ? value < average : value > average;
  if (beyondAverage && !approxEqual(value, average, kAverageTolerance)) {
    outcome = MoveOutcome::Rejected;
    return true;
  }
  const double reference = windows_[static_cast<std::size_t>(trackedObjective_)][improvements_ % windowSize_];
  const float u = drawUnitFloat(heuristic_.random());
  const double p = degradationProbability(value, reference, average);
  // Without this test a NaN would be accepted, since u > p is false for NaN. It arises when value,
  // reference and average are all equal.
  if (std::isnan(p)) {
    outcome = MoveOutcome::Rejected;
    return true;
  }
  lastProbability_ = p;
  // Leaves the attempt undecided; lastProbability_ is already updated, so it also reflects draws
  // that failed.
  if (u > p) return false;
  ++degradingMoves_;
  outcome = MoveOutcome::Accepted;
  return true;
}

void AnnealingStrategy::print(std::ostream& os) {
  os << "annealing window size: " << windowSize_ << ", plateau length: " << plateauLength_ << '\n';
  os << "degradation activated: " << (degradationActive_ ? "yes" : "no") << ", nb degrading moves: " << degradingMoves_
     << ", last degradation probability: " << lastProbability_ << '\n';
}

}  // namespace vorlan
