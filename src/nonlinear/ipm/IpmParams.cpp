/*
 * Carries user parameters into the interior-point method in two stages: handles are read into the
 * shared nonlinear parameter record, and that record together with the model's convexity class
 * yields the settings of one run. Reading has to come first, since method selection and the
 * constructors look only at the record. The bounding variant builds the ordinary settings and then
 * overrides some of them.
 */
#include "nonlinear/ipm/IpmParams.h"

#include "nonlinear/NlpParameters.h"
#include "nonlinear/models/IpmModel.h"
#include "solver/parameters/BParameters.h"
#include "solver/parameters/ParameterHandles.h"

namespace vorlan {

// Only the fields assigned here change. Others that the constructor below uses, such as ipmGapTol
// and ipmMinBarrier, keep the value they already have in out.
void readIpmParameters(const BParameters& parameters, NlpParameters& out) {
  out.ipmConvexMethod = parameters.get(param::ipmConvexMethod);
  out.ipmNlpMethod = parameters.get(param::ipmNlpMethod);
  out.ipmScaleIfPossible = parameters.get(param::ipmScaleIfPossible);
  out.ipmInnerBound = parameters.get(param::ipmInnerBound);
  out.ipmStationarityTol = parameters.get(param::ipmStationarityTol);
  out.ipmFeasibilityTol = parameters.get(param::ipmFeasibilityTol);
  out.ipmComplementarityTol = parameters.get(param::ipmComplementarityTol);
  out.ipmPrimalMaxIter = parameters.get(param::ipmPrimalMaxIter);
  out.ipmCheckDerivativesWithFiniteDiff = parameters.get(param::ipmCheckDerivativesWithFiniteDiff);
  out.ipmForceQNPrimal = parameters.get(param::ipmForceQNPrimal);
  out.ipmQNMemory = parameters.get(param::ipmQNMemory);
}

std::int32_t selectIpmMethod(const IpmModel& model, const NlpParameters& parameters) {
  // The tests run from the most special class to the most general, so convex QPs and QCQPs get a
  // fixed method and ipmConvexMethod is not consulted for them.
  if (model.isConvexQp()) return kIpmPredictorCorrector;
  if (model.isConvexQcqp()) return kIpmInfeasiblePathFollowing;
  if (model.isConvex()) {
    // Every case returns, so a convex model never falls through to ipmNlpMethod; an unknown value
    // gives kIpmNoMethod.
    switch (parameters.ipmConvexMethod) {
      case 0: return kIpmBarrierSubproblemsConvex;
      case 1: return kIpmInfeasiblePathFollowing;
      default: return kIpmNoMethod;
    }
  }
  switch (parameters.ipmNlpMethod) {
    case 0: return kIpmBarrierSubproblemsNonConvex;
    case 1: return kIpmTrustRegion;
    case 2: return kIpmHybridLineSearchTr;
    default: return kIpmNoMethod;
  }
}

IpmParams::IpmParams(const IpmModel& model, const NlpParameters& parameters, std::int32_t strictBoundsCheck)
    : IpmParams(selectIpmMethod(model, parameters), parameters, strictBoundsCheck) {}

// Positive switches become skip flags: ipmInnerBound true gives skipInnerBound 0. The two mu
// thresholds and the last two quasi-Newton flags are constants, not user settings.
IpmParams::IpmParams(std::int32_t method, const NlpParameters& parameters, std::int32_t strictBoundsCheck)
    : method(method),
      strictBoundsCheck(strictBoundsCheck),
      skipInnerBound(parameters.ipmInnerBound ? 0 : 1),
      skipScaling(parameters.ipmScaleIfPossible ? 0 : 1),
      maxIterations(parameters.ipmPrimalMaxIter),
      gapTol(parameters.ipmGapTol),
      stationarityTol(parameters.ipmStationarityTol),
      feasibilityTol(parameters.ipmFeasibilityTol),
      complementarityTol(parameters.ipmComplementarityTol),
      dualityGapTol(parameters.ipmDualityGapTol),
      minBarrier(parameters.ipmMinBarrier),
      infeasibilityFactor(parameters.ipmInfeasibilityFactor),
      regularizationMuThreshold(1e-9),
      pushMuThreshold(1e-11),
      skipDerivativeCheck(parameters.ipmCheckDerivativesWithFiniteDiff ? 0 : 1),
      forceQuasiNewton(parameters.ipmForceQNPrimal),
      quasiNewtonMemory(parameters.ipmQNMemory),
      checkQuasiNewton(true),
      dampedQuasiNewton(true) {}

IpmParams IpmParams::forDualBounding(const IpmModel& model, const NlpParameters& parameters) {
  // The overrides must follow construction, which fills both fields from the user's parameters.
  // The inner bound is thus skipped even when ipmInnerBound is on, and strictBoundsCheck is 0.
  IpmParams out(model, parameters, 0);
  out.skipInnerBound = 1;
  out.maxIterations = parameters.ipmDualBoundingMaxIter;
  return out;
}

}  // namespace vorlan
