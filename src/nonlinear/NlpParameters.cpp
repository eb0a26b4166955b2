/*
 * Copies registered parameters into the plain record that the nonlinear engines work from. The
 * full read fills the fields one by one, turns the time limit into an absolute end time, takes the
 * dump folder from the log file's path and finishes with the log levels, which can also be
 * refreshed on their own. The record is a snapshot: a later parameter change reaches it only
 * through another read. The remaining-seconds function measures against the stored end time, so
 * its answer counts down from the last full read.
 */
#include "nonlinear/NlpParameters.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <limits>

#include "solver/parameters/BParameters.h"
#include "solver/parameters/ParameterHandles.h"

namespace vorlan {

double secondsToDeadline(const NlpParameters& record) {
  // The no-limit marker has to be caught before the subtraction: max() minus the current time is a
  // very large but finite number, and callers would no longer see infinity.
  if (record.deadline == std::chrono::steady_clock::time_point::max()) return std::numeric_limits<double>::infinity();
  const double left = std::chrono::duration<double>(record.deadline - std::chrono::steady_clock::now()).count();
  // A deadline missed by 2.5 seconds gives left = -2.5 and returns 0, so callers can pass the
  // result on as a time limit without meeting a negative one.
  return std::max(0.0, left);
}

// Every assignment is written out by hand, so a new parameter needs both a field and a line here;
// without the line the field silently keeps its initial value. Besides the flag and counters named
// in the header, solveStartMicroseconds and the fixed interior-point values, such as ipmGapTol and
// ipmDualBoundingMaxIter, are not written either.
void readMinlpParameters(const BParameters& parameters, NlpParameters& record) {
  record.nlp = parameters.get(param::nlp);
  record.minlp = parameters.get(param::minlp);
  // Separate from the general seed read further down: changing one does not change the other.
  record.minlpSeed = parameters.get(param::minlpSeed);
  record.minlpFastBoundsSolver = parameters.get(param::minlpFastBoundsSolver);
  record.nlpMultistart = parameters.get(param::nlpMultistart);
  record.nlpComputeConvexity = parameters.get(param::nlpComputeConvexity);
  // NaN passes through unchanged and compares unequal to everything, itself included, so whether
  // an incumbent was given must be tested with isnan rather than with ==.
  record.incumbent = parameters.get(param::incumbent);
  record.minlpSizeLimit = parameters.get(param::minlpSizeLimit);
  record.minlpLPSizeLimit = parameters.get(param::minlpLPSizeLimit);
  record.minlpMILPSizeLimit = parameters.get(param::minlpMILPSizeLimit);
  record.feasAcceptLevel = parameters.get(param::feasAcceptLevel);
  record.dualSolver = parameters.get(param::dualSolver);
  record.dualStrategy = parameters.get(param::dualStrategy);
  record.convStrategy = parameters.get(param::convStrategy);
  record.boxStrategy = parameters.get(param::boxStrategy);
  record.alOuterLimit = parameters.get(param::alOuterLimit);
  record.alMinInners = parameters.get(param::alMinInners);
  // The record's initial value is 2147483647, the largest 32-bit integer. Arithmetic that adds to
  // this limit has to widen it first. The same holds for minlpMaxSeparationRounds and
  // minlpBatchLpIters.
  record.nodeLimit = parameters.get(param::nodeLimit);
  record.gapLimit = parameters.get(param::gapLimit);
  // Kept in a local because the record stores no duration, only the moment at which the limit runs
  // out.
  const std::int32_t timeLimit = parameters.get(param::timeLimit);
  // The largest 32-bit value means no limit and maps to max(), the marker secondsToDeadline looks
  // for; adding that many seconds to the clock would give a finite deadline instead. A limit of 60
  // ends 60 seconds from this line, and 0 ends at once, so secondsToDeadline then returns 0. Each
  // full read restarts the count, so reading again in the middle of a solve would extend its time.
  record.deadline = timeLimit >= std::numeric_limits<std::int32_t>::max()
                        ? std::chrono::steady_clock::time_point::max()
                        : std::chrono::steady_clock::now() + std::chrono::seconds(timeLimit);
  record.epsilonKKTAbs = parameters.get(param::epsilonKKTAbs);
  record.epsilonKKTRel = parameters.get(param::epsilonKKTRel);
  // The two feasibility tolerances are independent. They start at 1e-6 and 1e-8, and tightening
  // the first leaves the second where it was.
  record.epsilonFeas = parameters.get(param::epsilonFeas);
  record.epsilonFeasBnd = parameters.get(param::epsilonFeasBnd);
  record.minlpAssertNotIncons = parameters.get(param::minlpAssertNotIncons);
  record.branchingEnabled = parameters.get(param::branchingEnabled);
  record.minlpPresolveEnabled = parameters.get(param::minlpPresolveEnabled);
  record.exportDualLP = parameters.get(param::exportDualLP);
  record.exportFailLP = parameters.get(param::exportFailLP);
  // Works on the text of the path alone and does not check that the folder exists.
  // "runs/a/solve.log" gives "runs/a", while a bare "solve.log" has no parent and gives an empty
  // string.
  record.dumpDirectory = std::filesystem::path(parameters.get(param::logFile)).parent_path().string();
  record.minlpDisableWolfeBound = parameters.get(param::minlpDisableWolfeBound);
  record.minlpDisableCostManagement = parameters.get(param::minlpDisableCostManagement);
  record.abbtFixPoint = parameters.get(param::abbtFixPoint);
  // Not the same switch as lpDffTrustMipsolverInconsistencies, read further down. In the record
  // this one starts false and the other true, and neither read affects the other.
  record.trustMipsolverInconsistencies = parameters.get(param::trustMipsolverInconsistencies);
  record.rootProbing = parameters.get(param::rootProbing);
  record.factoredMaxBound = parameters.get(param::factoredMaxBound);
  record.minlpDetectPatterns = parameters.get(param::minlpDetectPatterns);
  record.convexityCuts = parameters.get(param::convexityCuts);
  record.relaxationScaling = parameters.get(param::relaxationScaling);
  record.epsilonCoef = parameters.get(param::epsilonCoef);
  record.minlpSafeCondNodes = parameters.get(param::minlpSafeCondNodes);
  record.minlpMultiobjectiveStabilization = parameters.get(param::minlpMultiobjectiveStabilization);
  record.minlpMaxSepaCuts = parameters.get(param::minlpMaxSepaCuts);
  record.minlpMaxSepaMissingBilinTerms = parameters.get(param::minlpMaxSepaMissingBilinTerms);
  record.minlpEpsCutSeparation = parameters.get(param::minlpEpsCutSeparation);
  record.minlpSepaRoundsAtRoot = parameters.get(param::minlpSepaRoundsAtRoot);
  record.sepaRoundsBelowRoot = parameters.get(param::sepaRoundsBelowRoot);
  record.sepaMaxDepth = parameters.get(param::sepaMaxDepth);
  // The presolve switches are copied independently. Turning off minlpPresolveEnabled or
  // minlpPresolveActions does not clear the individual ones in the record, so code that reads an
  // individual switch cannot conclude from it that presolve as a whole is on.
  record.minlpPresolveActions = parameters.get(param::minlpPresolveActions);
  // Easily confused with minlpMipSolverPresolve and minlpLpsolverPresolve. This one and the first
  // are integers, starting at 0 and -1, while the last is a boolean. Swapping them would still
  // compile, because bool and integer convert into each other.
  record.minlpSolverPresolve = parameters.get(param::minlpSolverPresolve);
  record.minlpPresolveDuplicates = parameters.get(param::minlpPresolveDuplicates);
  record.minlpPresolveImplicitDuplicates = parameters.get(param::minlpPresolveImplicitDuplicates);
  record.minlpPresolveInactiveConstraints = parameters.get(param::minlpPresolveInactiveConstraints);
  record.minlpPresolveMinMaxAbs = parameters.get(param::minlpPresolveMinMaxAbs);
  record.minlpPresolvePiecewise = parameters.get(param::minlpPresolvePiecewise);
  record.minlpPresolveFixedVariables = parameters.get(param::minlpPresolveFixedVariables);
  record.minlpPresolveNonlinearVariableChanges = parameters.get(param::minlpPresolveNonlinearVariableChanges);
  record.minlpPresolveLinearVariableChanges = parameters.get(param::minlpPresolveLinearVariableChanges);
  record.minlpPresolveLinearizeRelations = parameters.get(param::minlpPresolveLinearizeRelations);
  record.minlpPresolveImplicitMinMax = parameters.get(param::minlpPresolveImplicitMinMax);
  record.minlpPresolveSquareTranslations = parameters.get(param::minlpPresolveSquareTranslations);
  record.minlpPresolveInversePivots = parameters.get(param::minlpPresolveInversePivots);
  record.minlpPresolveLinearBlocks = parameters.get(param::minlpPresolveLinearBlocks);
  record.minlpPresolveCoefficients = parameters.get(param::minlpPresolveCoefficients);
  record.minlpPresolveProbingBooleanRelations = parameters.get(param::minlpPresolveProbingBooleanRelations);
  record.minlpPresolveSlackVariables = parameters.get(param::minlpPresolveSlackVariables);
  record.minlpPresolveSaturatedLocks = parameters.get(param::minlpPresolveSaturatedLocks);
  // Among the boolean minlpPresolve switches, this is the one whose initial value in the record is
  // false.
  record.minlpPresolveDisaggregateConstraints = parameters.get(param::minlpPresolveDisaggregateConstraints);
  record.minlpPresolveQuadratics = parameters.get(param::minlpPresolveQuadratics);
  record.minlpPresolveObjVar = parameters.get(param::minlpPresolveObjVar);
  record.minlpPresolveAggregate = parameters.get(param::minlpPresolveAggregate);
  record.minlpPresolveAggregateSubSums = parameters.get(param::minlpPresolveAggregateSubSums);
  record.minlpPresolveConfigurationKnapsackLevel = parameters.get(param::minlpPresolveConfigurationKnapsackLevel);
  record.minlpLinearizePiecewise = parameters.get(param::minlpLinearizePiecewise);
  record.minlpMipSolverPresolve = parameters.get(param::minlpMipSolverPresolve);
  record.minlpMipSolverFeasibilityJump = parameters.get(param::minlpMipSolverFeasibilityJump);
  // This value and the two after it start at -1 in the record and are copied without
  // interpretation, so code using them must keep them signed and handle the negative case before
  // treating them as a quantity.
  record.minlpMipMaxFillin = parameters.get(param::minlpMipMaxFillin);
  record.minlpMipPresolveMask = parameters.get(param::minlpMipPresolveMask);
  record.minlpMipMinReliability = parameters.get(param::minlpMipMinReliability);
  record.minlpComputeAnalyticalCenter = parameters.get(param::minlpComputeAnalyticalCenter);
  record.minlpMaxSeparationRounds = parameters.get(param::minlpMaxSeparationRounds);
  record.minlpMipLpSolver = parameters.get(param::minlpMipLpSolver);
  record.minlpMipComputeObjClqPartition = parameters.get(param::minlpMipComputeObjClqPartition);
  record.bbPrimalSearch = parameters.get(param::bbPrimalSearch);
  // Both frequencies arrive exactly as set. A zero is not replaced here, so it must be dealt with
  // before either is used as a divisor.
  record.bbPrimalBranchingFreq = parameters.get(param::bbPrimalBranchingFreq);
  record.bbPrimalHeuristicsFreq = parameters.get(param::bbPrimalHeuristicsFreq);
  record.bbUseSolvers = parameters.get(param::bbUseSolvers);
  record.minlpFastMode = parameters.get(param::minlpFastMode);
  record.minlpPrimalHeuristics = parameters.get(param::minlpPrimalHeuristics);
  record.minlpZeroPropagation = parameters.get(param::minlpZeroPropagation);
  record.minlpRoundPropagation = parameters.get(param::minlpRoundPropagation);
  record.minlpBasicDiving = parameters.get(param::minlpBasicDiving);
  record.minlpUnderCover = parameters.get(param::minlpUnderCover);
  record.minlpUnderCoverDff = parameters.get(param::minlpUnderCoverDff);
  record.minlpSubDffNlp = parameters.get(param::minlpSubDffNlp);
  record.minlpFactoredNlp = parameters.get(param::minlpFactoredNlp);
  // This field is 64 bits wide and starts at -1, so storing it in a 32-bit or unsigned variable
  // can change its value.
  record.minlpFactoredNlpNbMaxTicks = parameters.get(param::minlpFactoredNlpNbMaxTicks);
  record.minlpPortfolioHeuristic = parameters.get(param::minlpPortfolioHeuristic);
  record.minlpFeasibilityPump = parameters.get(param::minlpFeasibilityPump);
  record.minlpZeroObjDffLevel = parameters.get(param::minlpZeroObjDffLevel);
  record.branchingPriorities = parameters.get(param::branchingPriorities);
  record.branchingSupport = parameters.get(param::branchingSupport);
  record.branchSpecialPoints = parameters.get(param::branchSpecialPoints);
  record.branchingBissectionWeight = parameters.get(param::branchingBissectionWeight);
  record.branchWithZero = parameters.get(param::branchWithZero);
  record.strongBranching = parameters.get(param::strongBranching);
  record.kSimpleBranching = parameters.get(param::kSimpleBranching);
  record.reliabilityBranching = parameters.get(param::reliabilityBranching);
  record.minAbbtTicks = parameters.get(param::minAbbtTicks);
  record.abbtTicks = parameters.get(param::abbtTicks);
  record.maxAbbtVars = parameters.get(param::maxAbbtVars);
  record.maxAbbtCtrSize = parameters.get(param::maxAbbtCtrSize);
  record.abbtLevel = parameters.get(param::abbtLevel);
  record.obbtLevel = parameters.get(param::obbtLevel);
  record.sbbtLevel = parameters.get(param::sbbtLevel);
  record.dbbtLevel = parameters.get(param::dbbtLevel);
  record.minlpCliqueProbingMaxVars = parameters.get(param::minlpCliqueProbingMaxVars);
  record.minlpCliqueProbingEnabled = parameters.get(param::minlpCliqueProbingEnabled);
  record.minlpMaxCliqueProbingNoImprovement = parameters.get(param::minlpMaxCliqueProbingNoImprovement);
  record.smartConvIter = parameters.get(param::smartConvIter);
  record.objPen = parameters.get(param::objPen);
  record.convAdaptativeWeights = parameters.get(param::convAdaptativeWeights);
  record.convAdaptativeScaling = parameters.get(param::convAdaptativeScaling);
  record.convAdaptativeWeightFactor = parameters.get(param::convAdaptativeWeightFactor);
  record.aggressiveConvexification = parameters.get(param::aggressiveConvexification);
  record.minlpLpsolver = parameters.get(param::minlpLpsolver);
  record.minlpLpsolverPresolve = parameters.get(param::minlpLpsolverPresolve);
  record.minlpFarkasRays = parameters.get(param::minlpFarkasRays);
  record.minlpLimitLpIters = parameters.get(param::minlpLimitLpIters);
  record.minlpBatchLpIters = parameters.get(param::minlpBatchLpIters);
  record.seed = parameters.get(param::seed);
  // The cast changes the type and checks nothing: 7000 stays 7000, but a negative number would
  // wrap to a huge count and in effect remove the limit. These two lines therefore rely on the
  // registry delivering non-negative values.
  record.quadratizatorMaxTermsInMem = static_cast<std::uint64_t>(parameters.get(param::quadratizatorMaxTermsInMem));
  record.quadratizatorMaxDenseProd = static_cast<std::uint64_t>(parameters.get(param::quadratizatorMaxDenseProd));
  record.nlpRandInit = parameters.get(param::nlpRandInit);
  record.lpDffTrustMipsolverInconsistencies = parameters.get(param::lpDffTrustMipsolverInconsistencies);
  record.alHessianType = parameters.get(param::alHessianType);
  record.alMaxIter = parameters.get(param::alMaxIter);
  record.nlpAlgorithm = parameters.get(param::nlpAlgorithm);
  record.nlpPenInit = parameters.get(param::nlpPenInit);
  record.nlpPenUpdate = parameters.get(param::nlpPenUpdate);
  record.nlpMinFeasDecr = parameters.get(param::nlpMinFeasDecr);
  record.nlpBalanceFeasOpt = parameters.get(param::nlpBalanceFeasOpt);
  record.nlpSGM = parameters.get(param::nlpSGM);
  record.alReg = parameters.get(param::alReg);
  record.lpInit = parameters.get(param::lpInit);
  record.alLinearScaling = parameters.get(param::alLinearScaling);
  record.alQuadraticScaling = parameters.get(param::alQuadraticScaling);
  record.alNonlinearScaling = parameters.get(param::alNonlinearScaling);
  record.ipmConvexMethod = parameters.get(param::ipmConvexMethod);
  record.ipmNlpMethod = parameters.get(param::ipmNlpMethod);
  record.ipmScaleIfPossible = parameters.get(param::ipmScaleIfPossible);
  record.ipmInnerBound = parameters.get(param::ipmInnerBound);
  record.ipmPrimalMaxIter = parameters.get(param::ipmPrimalMaxIter);
  // These tolerances belong to the interior point alone. ipmStationarityTol and epsilonKKTAbs both
  // start at 1e-6 but are separate parameters, so changing one does not move the other.
  record.ipmStationarityTol = parameters.get(param::ipmStationarityTol);
  record.ipmFeasibilityTol = parameters.get(param::ipmFeasibilityTol);
  record.ipmComplementarityTol = parameters.get(param::ipmComplementarityTol);
  record.ipmCheckDerivativesWithFiniteDiff = parameters.get(param::ipmCheckDerivativesWithFiniteDiff);
  record.ipmQNMemory = parameters.get(param::ipmQNMemory);
  record.ipmForceQNPrimal = parameters.get(param::ipmForceQNPrimal);
  // The verbosities are the fields whose names differ from their parameters, and one of them
  // merges two parameters, so they have their own function.
  readMinlpVerbosities(parameters, record);
}

// Writes two fields and nothing else, so it can be called on a record already in use to refresh
// the log levels without restarting the deadline.
void readMinlpVerbosities(const BParameters& parameters, NlpParameters& record) {
  // One field serves both engines' sub-solvers, so the louder setting wins: 0 and 2 give 2.
  // Lowering one parameter has no effect while the other stays higher. std::max needs both
  // arguments to have the same type, so the two parameters must keep a common value type.
  record.solverVerbosity =
      std::max(parameters.get(param::nlpSolverVerbosity), parameters.get(param::minlpSolverVerbosity));
  // Taken from its own parameter and not merged into the maximum above, so the branch and bound
  // can log while the sub-solvers stay silent, and the reverse.
  record.bbVerbosity = parameters.get(param::minlpBbVerbosity);
}

}  // namespace vorlan
