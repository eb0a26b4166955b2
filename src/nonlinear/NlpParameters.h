// Tolerances and limits of the nonlinear engines, handed to every model,
// evaluator and solver wrapper they build. The record grows with the
// engines; each field keeps the default of its registry parameter.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>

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

  // The rest of the registry's nonlinear parameters, read by
  // readMinlpParameters; each field is named after its parameter.
  // Engine switches (0 = off; 2 and above skip the size limits).
  std::int32_t nlp = 1;
  std::int32_t minlp = 1;
  std::int32_t minlpSeed = 0;
  // True only while the mixed-integer task runs a fast-bound solve; not a
  // parameter, the reader leaves it alone.
  bool fastBoundsMode = false;
  std::int32_t minlpFastBoundsSolver = 0;
  bool nlpMultistart = true;
  // A given objective value; NaN when none is given.
  double incumbent = std::numeric_limits<double>::quiet_NaN();
  std::int32_t minlpSizeLimit = 10000000;
  std::int32_t minlpLPSizeLimit = 1000000000;
  std::int32_t minlpMILPSizeLimit = 1000000000;
  std::int32_t feasAcceptLevel = 1;
  std::int32_t dualSolver = 1;
  std::int32_t dualStrategy = 3;
  std::int32_t convStrategy = 0;
  std::int32_t boxStrategy = 0;
  std::int32_t alOuterLimit = 250;
  std::int32_t alMinInners = 2;
  std::int32_t nodeLimit = 2147483647;
  double epsilonKKTAbs = 1e-6;
  double epsilonKKTRel = 1e-8;
  // Log levels of the sub-solvers (the larger of "nlpSolverVerbosity" and
  // "minlpSolverVerbosity") and of the branch and bound ("minlpBbVerbosity").
  std::int32_t solverVerbosity = 0;
  std::int32_t bbVerbosity = 0;
  bool minlpAssertNotIncons = false;
  bool branchingEnabled = true;
  bool minlpPresolveEnabled = true;
  bool exportDualLP = false;
  bool exportFailLP = false;
  // Where the LP/MIP solvers write their "exportDualLP"/"exportFailLP"
  // dumps: the folder of the "logFile" parameter, empty (the current
  // directory) when it names none.
  std::string dumpDirectory;
  bool minlpDisableWolfeBound = false;
  bool minlpDisableCostManagement = false;
  bool abbtFixPoint = false;
  bool trustMipsolverInconsistencies = false;
  std::int32_t rootProbing = 0;
  double factoredMaxBound = 1e32;
  bool minlpDetectPatterns = true;
  std::int32_t convexityCuts = 10;
  std::int32_t relaxationScaling = 4;
  bool minlpSafeCondNodes = true;
  bool minlpMultiobjectiveStabilization = true;
  std::int32_t minlpMaxSepaCuts = 4096;
  std::int32_t minlpMaxSepaMissingBilinTerms = 10;
  double minlpEpsCutSeparation = 1e-6;
  std::int32_t minlpSepaRoundsAtRoot = 5;
  std::int32_t sepaRoundsBelowRoot = 2;
  std::int32_t sepaMaxDepth = 10;
  bool minlpPresolveActions = true;
  std::int32_t minlpSolverPresolve = 0;
  bool minlpPresolveDuplicates = true;
  bool minlpPresolveImplicitDuplicates = true;
  bool minlpPresolveInactiveConstraints = true;
  bool minlpPresolveMinMaxAbs = true;
  bool minlpPresolvePiecewise = true;
  bool minlpPresolveFixedVariables = true;
  bool minlpPresolveNonlinearVariableChanges = true;
  bool minlpPresolveLinearVariableChanges = true;
  bool minlpPresolveLinearizeRelations = true;
  bool minlpPresolveImplicitMinMax = true;
  bool minlpPresolveSquareTranslations = true;
  bool minlpPresolveInversePivots = true;
  bool minlpPresolveLinearBlocks = true;
  bool minlpPresolveCoefficients = true;
  bool minlpPresolveProbingBooleanRelations = true;
  bool minlpPresolveSlackVariables = true;
  bool minlpPresolveSaturatedLocks = true;
  bool minlpPresolveDisaggregateConstraints = false;
  bool minlpPresolveQuadratics = true;
  bool minlpPresolveObjVar = true;
  bool minlpPresolveAggregate = true;
  bool minlpPresolveAggregateSubSums = true;
  std::int32_t minlpPresolveConfigurationKnapsackLevel = 1;
  bool minlpLinearizePiecewise = false;
  std::int32_t minlpMipSolverPresolve = -1;
  bool minlpMipSolverFeasibilityJump = true;
  std::int32_t minlpMipMaxFillin = -1;
  std::int32_t minlpMipPresolveMask = -1;
  std::int32_t minlpMipMinReliability = -1;
  bool minlpComputeAnalyticalCenter = true;
  std::int32_t minlpMaxSeparationRounds = 2147483647;
  std::int32_t minlpMipLpSolver = 0;
  bool minlpMipComputeObjClqPartition = true;
  bool bbPrimalSearch = true;
  std::int32_t bbPrimalBranchingFreq = 10;
  std::int32_t bbPrimalHeuristicsFreq = 100;
  bool bbUseSolvers = true;
  bool minlpFastMode = false;
  std::int32_t minlpPrimalHeuristics = 1;
  bool minlpZeroPropagation = true;
  bool minlpRoundPropagation = true;
  bool minlpBasicDiving = true;
  bool minlpUnderCover = true;
  bool minlpUnderCoverDff = true;
  bool minlpSubDffNlp = false;
  bool minlpFactoredNlp = true;
  std::int64_t minlpFactoredNlpNbMaxTicks = -1;
  bool minlpPortfolioHeuristic = false;
  bool minlpFeasibilityPump = true;
  std::int32_t minlpZeroObjDffLevel = 0;
  std::int32_t branchingPriorities = 1;
  bool branchingSupport = true;
  bool branchSpecialPoints = true;
  double branchingBissectionWeight = 0.2;
  bool branchWithZero = true;
  std::int32_t strongBranching = 0;
  std::int32_t kSimpleBranching = 1;
  std::int32_t reliabilityBranching = 0;
  std::int32_t minAbbtTicks = 100;
  std::int32_t abbtTicks = 0;
  std::int32_t maxAbbtVars = 20000;
  std::int32_t maxAbbtCtrSize = 100;
  std::int32_t abbtLevel = 3;
  std::int32_t obbtLevel = 0;
  std::int32_t sbbtLevel = 1;
  std::int32_t dbbtLevel = 2;
  std::int32_t minlpCliqueProbingMaxVars = 25;
  bool minlpCliqueProbingEnabled = true;
  std::int32_t minlpMaxCliqueProbingNoImprovement = 25;
  std::int32_t smartConvIter = 10;
  bool objPen = true;
  bool convAdaptativeWeights = true;
  bool convAdaptativeScaling = true;
  double convAdaptativeWeightFactor = 0.5;
  bool aggressiveConvexification = false;
  std::int32_t minlpLpsolver = 0;
  bool minlpLpsolverPresolve = true;
  bool minlpFarkasRays = true;
  bool minlpLimitLpIters = true;
  std::int32_t minlpBatchLpIters = 2147483647;
  std::int32_t seed = 0;
  bool nlpRandInit = false;
  bool lpDffTrustMipsolverInconsistencies = true;
  std::int32_t alHessianType = 0;
  std::int32_t alMaxIter = 0;
  std::int32_t nlpAlgorithm = 0;
  double nlpPenInit = 1.1;
  // The double nearest to 3.333.
  double nlpPenUpdate = 3.333;
  double nlpMinFeasDecr = 0.5;
  double nlpBalanceFeasOpt = 0.0;
  std::int32_t nlpSGM = 10;
  double alReg = 0.0;
  bool lpInit = false;
  std::int32_t alLinearScaling = 2;
  std::int32_t alQuadraticScaling = 2;
  std::int32_t alNonlinearScaling = 2;

  // Counters of the LP and MIP solver wrappers, kept across runs: no read
  // touches them. Written through the const records the wrappers hold.
  // Wrapper runs started.
  mutable std::uint64_t runCount = 0;
  mutable std::uint64_t totalSimplexIterations = 0;
  // Matrix entries, columns and rows of the last model built.
  mutable std::uint64_t matrixEntries = 0;
  mutable std::uint64_t columnCount = 0;
  mutable std::uint64_t rowCount = 0;
  mutable std::uint64_t totalMipNodes = 0;
  // Primal-dual integral of the last MIP run; -1 when the library gave none.
  mutable double lastPrimalDualIntegral = 0.0;
  // Infeasibility certificates of the LP bounds: returned by the library,
  // accepted as proofs, and not proved.
  mutable std::uint64_t mipInconsistencies = 0;
  mutable std::uint64_t mipAcceptedInconsistencies = 0;
  mutable std::uint64_t mipUndetectedInconsistencies = 0;
  // Kept by the branch and bound: its tick count, and whether it is
  // evaluating branching candidates.
  mutable std::uint64_t branchAndBoundTicks = 0;
  mutable bool evaluatingCandidates = false;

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

  // Counters the solvers write into the record they are handed, kept
  // across runs.
  // Continuous solves: one per interior-point run.
  mutable std::uint64_t continuousSolverRuns = 0;

  // Work units spent by the mixed-integer search, and the solve's start in
  // microseconds of statisticsClockMicroseconds(); both are printed by the
  // factored model's domain rows.
  mutable std::uint64_t workTicks = 0;
  std::int64_t solveStartMicroseconds = 0;

  // When the solve's time limit ("timeLimit", counted from the reading of
  // the record) runs out; max() without a limit. The LP/MIP runs get what
  // is left of it as their own limit, so that they end at the limit even
  // where they cannot be reached by a stop.
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
};

// Seconds left until the record's deadline (0 once it has passed), +inf
// without one.
double secondsToDeadline(const NlpParameters& record);

// The record is the parameter part of the mixed-integer context as well.
using MinlpParameters = NlpParameters;

class BParameters;

// Stores into every parameter field the registry's current value of the
// parameter of the same name (no default, bound or clamp of its own), then
// the verbosities and the deadline. fastBoundsMode and the counters are
// left alone.
void readMinlpParameters(const BParameters& parameters, NlpParameters& record);
// solverVerbosity = max("nlpSolverVerbosity", "minlpSolverVerbosity");
// bbVerbosity = "minlpBbVerbosity".
void readMinlpVerbosities(const BParameters& parameters, NlpParameters& record);

}  // namespace vorlan
