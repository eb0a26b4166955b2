// The parameter record of the SLEQP algorithm.
#pragma once

#include <cstdint>

namespace vorlan {

struct SleqpParams {
  // Carried for the record; the algorithm reads none of the three.
  std::int32_t reserved0 = 1;
  std::int32_t reserved1 = 1;
  std::int32_t noScaling = 0;
  // Main-loop iteration limit.
  std::int64_t maxIterations = 3000;
  // LP solves allowed in each penalty-steering loop.
  std::int32_t maxPenaltyUpdates = 100;
  // Default start: relative push inside a two-sided box.
  double boundPushFraction = 0.2;
  double initialTrustRadius = 1.0;
  double initialPenalty = 10.0;
  // Default start: relative push inside a one-sided box.
  double boundPushRelative = 1e-12;
  // Sufficient-decrease fractions of the Cauchy and trial searches.
  double cauchyDecrease = 0.1;
  double trialDecrease = 1e-4;
  std::int32_t maxCauchyTrials = 100;
  std::int32_t maxTrialSearchSteps = 100;
  double cauchyFactor = 0.8;
  // Trial-search length below which the trial step falls back to the
  // Cauchy step.
  double minTrialStep = 1e-16;
  double trialFactor = 0.8;
  // Least actual / predicted reduction ratio of an accepted step.
  double acceptRatio = 1e-8;
  // Penalty steering: the share of the achievable infeasibility reduction
  // asked for, the linearized infeasibility counted as zero, the gap that
  // triggers penalty increases, and the penalty multiplier.
  double infeasibilityReductionFraction = 0.1;
  double linearFeasibilityTolerance = 1e-8;
  double steeringTolerance = 1e-8;
  double penaltyFactor = 10.0;
  // Convergence test.
  double stationarityTolerance = 1e-6;
  double feasibilityTolerance = 1e-6;
};

}  // namespace vorlan
