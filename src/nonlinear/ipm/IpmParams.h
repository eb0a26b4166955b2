// The records every component of the interior-point method shares: the
// run's parameter record and solve-method choice, the result status, the
// run result, the run's counters and the per-iteration progress record.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "nonlinear/ipm/IpmVector.h"

namespace vorlan {

class BParameters;
class IpmModel;
struct NlpParameters;

// Solve-method codes of IpmParams::method.
inline constexpr std::int32_t kIpmPredictorCorrector = 0;
inline constexpr std::int32_t kIpmBarrierSubproblemsConvex = 1;
inline constexpr std::int32_t kIpmBarrierSubproblemsNonConvex = 2;
inline constexpr std::int32_t kIpmInfeasiblePathFollowing = 3;
inline constexpr std::int32_t kIpmTrustRegion = 4;
inline constexpr std::int32_t kIpmHybridLineSearchTr = 5;
// An "ipmConvexMethod" or "ipmNlpMethod" value outside the listed ones:
// no solve method.
inline constexpr std::int32_t kIpmNoMethod = 6;

// Copies the eleven parameters of the group "nlpipmsolver" from a
// registered parameter set into the record.
void readIpmParameters(const BParameters& parameters, NlpParameters& out);

// The solve method for the model's structure: a convex QP goes to the
// predictor-corrector, a convex QCQP to infeasible path following, another
// convex model by "ipmConvexMethod" (0 -> 1, 1 -> 3), a non-convex one by
// "ipmNlpMethod" (0 -> 2, 1 -> 4, 2 -> 5); any other value gives 6.
std::int32_t selectIpmMethod(const IpmModel& model, const NlpParameters& parameters);

struct IpmParams {
  // From the parameter record the model was built with; strictBoundsCheck
  // is 0 or 1.
  IpmParams(const IpmModel& model, const NlpParameters& parameters, std::int32_t strictBoundsCheck);
  // The same record with the solve method given by its code, for a run on
  // a model that is not an IpmModel.
  IpmParams(std::int32_t method, const NlpParameters& parameters, std::int32_t strictBoundsCheck);
  // The record of the MINLP dual bounding: inner bound skipped, no strict
  // bound check, the fixed dual-bounding iteration limit.
  static IpmParams forDualBounding(const IpmModel& model, const NlpParameters& parameters);

  std::int32_t method;
  std::int32_t strictBoundsCheck;
  std::int32_t skipInnerBound;
  std::int32_t skipScaling;
  std::int64_t maxIterations;
  double gapTol;
  double stationarityTol;
  double feasibilityTol;
  double complementarityTol;
  double dualityGapTol;
  double minBarrier;
  double infeasibilityFactor;
  double regularizationMuThreshold;
  double pushMuThreshold;
  std::int32_t skipDerivativeCheck;
  bool forceQuasiNewton;
  std::int64_t quasiNewtonMemory;
  bool checkQuasiNewton;
  bool dampedQuasiNewton;
};

enum class IpmStatus : std::int32_t {
  // The optimality test passed.
  IpmOptimal = 0,
  // Stopped or failed; the best point's infeasibility is below feasibilityTol.
  IpmFeasible = 1,
  // The infeasibility test passed.
  IpmInconsistent = 2,
  // Stopped or failed without such a point.
  IpmNoSolution = 3,
};

// Counters of one run. The six finite-difference maxima stay at -1.0 while
// derivative checking is off.
struct IpmStatistics {
  std::uint64_t solvesDouble = 0;
  std::uint64_t solvesExtended = 0;
  std::uint64_t factorizationsDouble = 0;
  std::uint64_t factorizationsExtended = 0;
  std::uint64_t factorizationFails = 0;
  std::uint64_t backsolveFails = 0;
  std::uint64_t relativeErrorFails = 0;
  double maxGradientFiniteDiffDifference = -1.0;
  double maxNorm1GradientFiniteDiffDifference = -1.0;
  double maxJacobianFiniteDiffDifference = -1.0;
  double maxNorm1JacobianFiniteDiffDifference = -1.0;
  double maxHessianFiniteDiffDifference = -1.0;
  double maxNorm1HessianFiniteDiffDifference = -1.0;
};

// solution is present for IpmOptimal, IpmFeasible and IpmInconsistent;
// bound is +inf for IpmInconsistent.
struct IpmResult {
  IpmStatus status = IpmStatus::IpmNoSolution;
  std::optional<IpmIterate> solution;
  double bound = -std::numeric_limits<double>::infinity();
  std::int64_t iterations = 0;
  IpmStatistics statistics;
};

// The engine's per-iteration record; the best point is the iterate of
// bestInfeasibility.
struct IpmProgress {
  double infeasibility = std::numeric_limits<double>::infinity();
  double bestInfeasibility = std::numeric_limits<double>::infinity();
  double stationarity = std::numeric_limits<double>::infinity();
  double complementarity = std::numeric_limits<double>::infinity();
  double bestLowerBound = -std::numeric_limits<double>::infinity();
  double gap = std::numeric_limits<double>::infinity();
  std::int64_t iterations = 0;
};

}  // namespace vorlan
