// Tolerances and limits of the nonlinear engines, handed to every model,
// evaluator and solver wrapper they build. The record grows with the
// engines; each field keeps the default of its registry parameter.
#pragma once

#include <cstdint>

namespace vorlan {

struct NlpParameters {
  // Largest distance of an integer decision's value from its rounding.
  double epsilonFeas = 1e-6;
  // Violation tolerance of variable bounds presented as rows.
  double epsilonFeasBnd = 1e-8;
  // Coefficients below this magnitude count as zero in quadratic forms.
  double epsilonCoef = 1e-10;
  // Relative gap under which an objective counts as optimal.
  double gapLimit = 1e-4;
  // Terms all quadratic forms of a quadratization may hold at once.
  std::uint64_t quadratizatorMaxTermsInMem = 50000000;
  // Largest linear part of an operand whose outer product is formed.
  std::uint64_t quadratizatorMaxDenseProd = 7000;
  // Whether the DFF models try to prove convexity when they are built.
  bool nlpComputeConvexity = true;

  // The interior-point method's group "nlpipmsolver".
  std::int32_t ipmConvexMethod = 0;
  std::int32_t ipmNlpMethod = 2;
  bool ipmScaleIfPossible = true;
  bool ipmInnerBound = true;
  double ipmStationarityTol = 1e-6;
  double ipmFeasibilityTol = 1e-6;
  double ipmComplementarityTol = 1e-6;
  std::int64_t ipmPrimalMaxIter = 3000;
  bool ipmCheckDerivativesWithFiniteDiff = false;
  bool ipmForceQNPrimal = false;
  std::int32_t ipmQNMemory = 10;

  // Fixed values of the interior-point runs, not linked to any parameter.
  double ipmGapTol = 1e-4;
  double ipmDualityGapTol = 1e-8;
  double ipmMinBarrier = 0.0;
  double ipmInfeasibilityFactor = 1e-6;
  // Iteration limit of the interior-point runs of the MINLP dual bounding.
  std::int64_t ipmDualBoundingMaxIter = 150;

  // The LP and MIP wrappers and the linear DFF models.
  std::int32_t seed = 0;
  std::int32_t nodeLimit = 2147483647;
  bool exportDualLP = false;
  bool exportFailLP = false;
  bool trustMipsolverInconsistencies = false;
  bool lpDffTrustMipsolverInconsistencies = true;
  std::int32_t minlpMipSolverPresolve = -1;
  bool minlpMipSolverFeasibilityJump = true;
  std::int32_t minlpMipMaxFillin = -1;
  std::int32_t minlpMipPresolveMask = -1;
  std::int32_t minlpMipMinReliability = -1;
  std::int32_t minlpMipLpSolver = 0;
  bool minlpComputeAnalyticalCenter = true;
  std::int32_t minlpMaxSeparationRounds = 2147483647;
  bool minlpMipComputeObjClqPartition = true;
  bool minlpFarkasRays = true;
  bool minlpLimitLpIters = true;
  std::int32_t minlpBatchLpIters = 2147483647;
};

}  // namespace vorlan
