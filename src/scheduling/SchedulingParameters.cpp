/*
 * Carries the scheduling options from the user's parameters to the engine in two stages. `read`
 * copies them into a plain record and forces many of the numeric ones into range. From that
 * record, `searchSettings` builds the settings of one task's search, while `applyTo` writes the
 * limits and budgets that belong on an engine model. Both clamp most numbers a second time, so a
 * record filled without `read` is also brought into range. Neither changes the record, so one
 * record can serve several tasks and models.
 */
#include "scheduling/SchedulingParameters.h"

#include <cmath>

#include "scheduling/engine/model/SModel.h"
#include "solver/parameters/BParameters.h"
#include "solver/parameters/ParameterHandles.h"

namespace vorlan::scheduling {

// Values strictly between 0 and 1 pass unchanged, so clamping twice gives the same result as once.
// For example 0.3 stays 0.3, 1.5 gives 1 and -0.2 gives 0.
double clampProbability(double v) noexcept {
  if (v > 0 && v < 1) return v;
  // NaN fails every comparison, so without the explicit test it would fall through to 0; here it
  // becomes 1.
  if (v >= 1 || std::isnan(v)) return 1;
  return 0;
}

SchedulingTaskParameters SchedulingTaskParameters::read(const BParameters& parameters) {
  // Works on 32-bit fields without widening them: -3 gives 0, 7 stays 7.
  const auto atLeastZero32 = [](std::int32_t v) { return v < 0 ? 0 : v; };
  SchedulingTaskParameters p;
  // Neither `searchSettings` nor `applyTo` forwards the verbosity, the inconsistency stop, the
  // iteration limit, the use of external solutions or the plain interval between external
  // requests; a caller has to take these from the record itself.
  p.verbosity = parameters.get(param::schedulingVerbosity);
  p.stopOnInconsistency = parameters.get(param::schedulingStopOnInconsistency);
  p.iterationLimit = clampAtLeastZero(parameters.get(param::schedulingIterationLimit));
  p.useExternalSolutions = parameters.get(param::schedulingUseExternalSolutions);
  p.runsBetweenExternalRequests = clampAtLeastOne(parameters.get(param::schedulingRunsBetweenExternalRequests));
  p.initialSolutionIterations = clampAtLeastZero(parameters.get(param::schedulingInitialSolutionIterations));
  p.simuIterations = clampAtLeastZero(parameters.get(param::schedulingSimuIterations));
  p.randomEvalIterations = clampAtLeastZero(parameters.get(param::schedulingRandomEvalIterations));
  p.skipBounds = parameters.get(param::schedulingSkipBounds);
  // Copied as given, here and again in `searchSettings`, so no range can be assumed for it.
  p.relaxBackpropagationBudget = parameters.get(param::schedulingRelaxBackpropagationBudget);
  p.skipSearchFromRelax = parameters.get(param::schedulingSkipSearchFromRelax);
  p.skipLazyPropagation = parameters.get(param::schedulingSkipLazyPropagation);
  p.skipObjectiveLandscapes = parameters.get(param::schedulingSkipObjectiveLandscapes);
  p.skipLS = parameters.get(param::schedulingSkipLS);
  p.skipLNS = parameters.get(param::schedulingSkipLNS);
  p.forceLNS = parameters.get(param::schedulingForceLNS);
  p.completeSearch = atLeastZero32(parameters.get(param::schedulingCompleteSearch));
  p.runsBetweenExternalRequestsCompleteSearch =
      clampAtLeastOne(parameters.get(param::schedulingRunsBetweenExternalRequestsCompleteSearch));
  p.nrjLPMaxAbsentValue = parameters.get(param::schedulingNrjLPMaxAbsentValue);
  p.nrjLPMaxCliqueNodes = atLeastZero32(parameters.get(param::schedulingNrjLPMaxCliqueNodes));
  p.dumpDir = parameters.get(param::schedulingDumpDir);
  // Unlike the propagation budgets that follow, this one reaches the engine through
  // `searchSettings`, not through `applyTo`.
  p.shavingBudget = clampAtLeastZero(parameters.get(param::schedulingShavingBudget));
  p.disjointNFNLBudget = clampAtLeastZero(parameters.get(param::schedulingDisjointNFNLBudget));
  p.disjointEFBudget = clampAtLeastZero(parameters.get(param::schedulingDisjointEFBudget));
  p.cumulNFNLBudget = clampAtLeastZero(parameters.get(param::schedulingCumulNFNLBudget));
  p.cumulEFBudget = clampAtLeastZero(parameters.get(param::schedulingCumulEFBudget));
  p.reservoirBalanceBudget = clampAtLeastZero(parameters.get(param::schedulingReservoirBalanceBudget));
  p.initLengthPropBudget = clampAtLeastZero(parameters.get(param::schedulingInitLengthPropBudget));
  p.precNetPathLimit = clampAtLeastZero(parameters.get(param::schedulingPrecNetPathLimit));
  p.maxSizeTriangleIneqCheck = atLeastZero32(parameters.get(param::schedulingMaxSizeTriangleIneqCheck));
  p.disjointSPPropagationLimit = atLeastZero32(parameters.get(param::schedulingDisjointSPPropagationLimit));
  p.handleTriangularInequality = parameters.get(param::schedulingHandleTriangularInequality);
  p.rootNonOverlapBudget = clampAtLeastZero(parameters.get(param::schedulingRootNonOverlapBudget));
  p.useAllMoves = parameters.get(param::schedulingUseAllMoves);
  p.probaHigherMoveSize = clampProbability(parameters.get(param::schedulingProbaHigherMoveSize));
  p.probaDiversifyEquivalent = clampProbability(parameters.get(param::schedulingProbaDiversifyEquivalent));
  p.maxUnsuccessfulLazyMoves = clampAtLeastOne(parameters.get(param::schedulingMaxUnsuccessfulLazyMoves));
  p.colElimMaxNbArcs = clampAtLeastOne(parameters.get(param::schedulingColElimMaxNbArcs));
  p.colElimDumpDD = parameters.get(param::schedulingColElimDumpDD);
  return p;
}

// Only the task index and the mode come from the caller; everything else is taken from the record,
// so tasks built from one record differ in these two values alone.
SSearchSettings SchedulingTaskParameters::searchSettings(std::uint32_t taskIndex, SchedulingSearchMode mode) const {
  // The clamped fields are non-negative, so the unsigned settings take them
  // as they are; a record filled by hand is clamped again on the way.
  const auto count = [](std::int64_t v) { return static_cast<std::uint64_t>(clampAtLeastZero(v)); };
  SSearchSettings s;
  s.taskIndex = taskIndex;
  s.taskMode = static_cast<std::uint32_t>(mode);
  // The clamp inside `count` must come before the unsigned cast: a hand-filled -5 becomes 0, where
  // the cast alone would wrap to 18446744073709551611.
  s.initialSolutionIterations = count(initialSolutionIterations);
  s.simuIterations = count(simuIterations);
  s.randomEvalIterations = count(randomEvalIterations);
  s.skipBounds = skipBounds;
  s.relaxBackpropagationBudget = relaxBackpropagationBudget;
  s.skipSearchFromRelax = skipSearchFromRelax;
  s.skipLazyPropagation = skipLazyPropagation;
  s.skipObjectiveLandscapes = skipObjectiveLandscapes;
  s.skipLS = skipLS;
  s.skipLNS = skipLNS;
  s.forceLNS = forceLNS;
  // Not clamped again here: a negative value in a hand-filled record reaches
  // `completeSearchVariant` as it is.
  s.completeSearch = completeSearchVariant(completeSearch);
  // The lower limit of 1 is applied first, so a 0 in the record arrives as 1; `count` alone would
  // let the 0 through.
  s.runsBetweenExternalRequestsCompleteSearch = count(clampAtLeastOne(runsBetweenExternalRequestsCompleteSearch));
  s.nrjLPMaxAbsentValue = nrjLPMaxAbsentValue;
  s.nrjLPMaxCliqueNodes = static_cast<std::uint32_t>(clampAtLeastZero(nrjLPMaxCliqueNodes));
  s.dumpDir = dumpDir;
  s.shavingBudget = count(shavingBudget);
  s.useAllMoves = useAllMoves;
  s.probaHigherMoveSize = clampProbability(probaHigherMoveSize);
  s.probaDiversifyEquivalent = clampProbability(probaDiversifyEquivalent);
  s.maxUnsuccessfulLazyMoves = count(clampAtLeastOne(maxUnsuccessfulLazyMoves));
  s.colElimMaxNbArcs = count(clampAtLeastOne(colElimMaxNbArcs));
  s.colElimDumpDD = colElimDumpDD;
  return s;
}

// Overwrites the model's limits whatever they held before, and changes a single bit of its
// options.
void SchedulingTaskParameters::applyTo(SModel& model) const {
  const auto size = [](std::int32_t v) { return v < 0 ? 0 : v; };
  model.precNetPathLimit = clampAtLeastZero(precNetPathLimit);
  model.initLengthPropBudget = clampAtLeastZero(initLengthPropBudget);
  // Both branches write the flag, so one left on by an earlier setup is cleared when the parameter
  // is off. The other option bits keep their values.
  if (handleTriangularInequality) {
    model.options = static_cast<std::uint8_t>(model.options | SModel::kHandleTriangularInequality);
  } else {
    // The complement is computed as an int with its high bits set; the cast back keeps the low
    // eight bits, which are all that `options` holds.
    model.options = static_cast<std::uint8_t>(model.options & ~SModel::kHandleTriangularInequality);
  }
  model.maxSizeTriangleIneqCheck = size(maxSizeTriangleIneqCheck);
  model.rootNonOverlap = clampAtLeastZero(rootNonOverlapBudget);
  model.disjointNFNLBudget = clampAtLeastZero(disjointNFNLBudget);
  model.disjointEFBudget = clampAtLeastZero(disjointEFBudget);
  model.cumulNFNLBudget = clampAtLeastZero(cumulNFNLBudget);
  model.cumulEFBudget = clampAtLeastZero(cumulEFBudget);
  model.reservoirBalanceBudget = clampAtLeastZero(reservoirBalanceBudget);
  model.disjointSPPropagationLimit = size(disjointSPPropagationLimit);
}

}  // namespace vorlan::scheduling
