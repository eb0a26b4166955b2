// The one list of the presolve actions this library builds, by code. An
// action joins the standard sequences with one line here; a code missing
// from the list is traced as not available where its sequence places it.
#include "nonlinear/minlp/presolve/Presolver.h"

#include <cstdint>
#include <memory>

#include "nonlinear/minlp/presolve/substitution/Aggregator.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/minlp/presolve/tightening/BoundTighteningActions.h"
#include "nonlinear/minlp/presolve/tightening/CliqueTightening.h"
#include "nonlinear/minlp/presolve/tightening/ConfigurationKnapsackExtender.h"
#include "nonlinear/minlp/presolve/substitution/ConstraintDisaggregator.h"
#include "nonlinear/minlp/presolve/cleanup/DuplicateActions.h"
#include "nonlinear/minlp/presolve/cleanup/FixedVariablesRemover.h"
#include "nonlinear/minlp/presolve/reformulations/ImplicitMinMaxFinder.h"
#include "nonlinear/minlp/presolve/substitution/ImplicitSquareTranslationFinder.h"
#include "nonlinear/minlp/presolve/cleanup/InactiveConstraintsRemover.h"
#include "nonlinear/minlp/presolve/cleanup/ModelPermuter.h"
#include "nonlinear/minlp/presolve/substitution/InversePivot.h"
#include "nonlinear/minlp/presolve/substitution/LinearBlockSolver.h"
#include "nonlinear/minlp/presolve/substitution/LinearVariableChangeFinder.h"
#include "nonlinear/minlp/presolve/reformulations/MinMaxAbsPresolver.h"
#include "nonlinear/minlp/presolve/substitution/NonlinearVariableChangeFinder.h"
#include "nonlinear/minlp/presolve/tightening/ObjectiveInference.h"
#include "nonlinear/minlp/presolve/tightening/ProbingActions.h"
#include "nonlinear/minlp/presolve/substitution/ObjectivePivot.h"
#include "nonlinear/minlp/presolve/reformulations/PiecewisePresolver.h"
#include "nonlinear/minlp/presolve/reformulations/QuadraticActions.h"
#include "nonlinear/minlp/presolve/reformulations/RelationLinearizer.h"
#include "nonlinear/minlp/presolve/cleanup/SlackActions.h"
#include "nonlinear/minlp/presolve/substitution/SubSumAggregator.h"
#include "nonlinear/minlp/presolve/cleanup/VariableCleaner.h"

namespace vorlan {

// Fills the table that Presolver::buildSequence searches by code. Registering an action does not
// make it run: its code must also stand in one of the driver's code lists and pass switchedOn,
// which answers false for a code it does not know. The order of the lines here has no effect on
// the order of the runs, which comes from the code lists. Codes must stay unique, since a second
// assignment to the same key replaces the first. Each call of a factory builds a new action, so
// two places of one code in a sequence share no state.
void registerPresolveActions(PresolveActionFactories& factories) {
  factories.actions["BIGB"] = [](const NlpParameters&) { return std::make_unique<BigBoundCleaner>(); };
  factories.actions["COEF"] = [](const NlpParameters&) { return std::make_unique<CoefficientStrengthener>(); };
  factories.actions["DBBT"] = [](const NlpParameters&) { return std::make_unique<DualBoundTightener>(); };
  factories.actions["DUPF"] = [](const NlpParameters&) { return std::make_unique<DuplicatesFinder>(); };
  factories.actions["DUPR"] = [](const NlpParameters&) { return std::make_unique<DuplicateRemover>(); };
  factories.actions["FBBT"] = [](const NlpParameters&) { return std::make_unique<FBBTCycle>(); };
  factories.actions["IMMF"] = [](const NlpParameters&) { return std::make_unique<ImplicitMinMaxFinder>(); };
  factories.actions["ICTR"] = [](const NlpParameters&) { return std::make_unique<InactiveConstraintsRemover>(); };
  factories.actions["OBJI"] = [](const NlpParameters&) { return std::make_unique<ObjectiveInference>(); };
  // With false this is the variant that runs as a step of the probing sequence; the variant built
  // with true is kept outside the map, in fullRelationLinearizer.
  factories.actions["RLIN"] = [](const NlpParameters&) { return std::make_unique<RelationLinearizer>(false); };
  factories.actions["VFIX"] = [](const NlpParameters&) { return std::make_unique<FixedVariablesRemover>(); };
  // In no code list: PresolveSequence::run looks this code up itself between two rounds, so
  // renaming the key would silently drop that step.
  factories.actions["VREM"] = [](const NlpParameters&) { return std::make_unique<VariableCleaner>(); };
  factories.actions["CMMA"] = [](const NlpParameters&) { return std::make_unique<MinMaxAbsPresolver>(); };
  factories.actions["NCHG"] = [](const NlpParameters&) { return std::make_unique<NonlinearVariableChangeFinder>(); };
  factories.actions["PWPR"] = [](const NlpParameters&) { return std::make_unique<PiecewisePresolver>(); };
  // Placed only in the linearization sequence, and left out there when the model keeps its
  // quadratics.
  factories.actions["QLIN"] = [](const NlpParameters&) { return std::make_unique<QuadraticLinearizer>(); };
  factories.actions["QUAD"] = [](const NlpParameters&) { return std::make_unique<QuadraticSimplifier>(); };
  factories.actions["TRSQ"] = [](const NlpParameters&) { return std::make_unique<ImplicitSquareTranslationFinder>(); };
  factories.actions["AGGR"] = [](const NlpParameters&) { return std::make_unique<Aggregator>(); };
  factories.actions["AXBY"] = [](const NlpParameters&) { return std::make_unique<SubSumAggregator>(); };
  factories.actions["AFFI"] = [](const NlpParameters&) { return std::make_unique<LinearVariableChangeFinder>(); };
  factories.actions["L2X2"] = [](const NlpParameters&) { return std::make_unique<LinearBlockSolver>(); };
  factories.actions["INVP"] = [](const NlpParameters&) { return std::make_unique<InversePivot>(); };
  factories.actions["OBJV"] = [](const NlpParameters&) { return std::make_unique<ObjectivePivot>(); };
  // This code and the next three are placed only in the probing sequence, where abbtLevel decides
  // which of them are created.
  factories.actions["BPRB"] = [](const NlpParameters&) { return std::make_unique<BooleanProbing>(); };
  factories.actions["OBJP"] = [](const NlpParameters&) { return std::make_unique<ObjectiveProbing>(); };
  factories.actions["IPRB"] = [](const NlpParameters&) { return std::make_unique<IntegerProbing>(); };
  factories.actions["FPRB"] = [](const NlpParameters&) { return std::make_unique<FloatProbing>(); };
  // The one factory that reads the parameters. The seed is reduced to 32 unsigned bits, so that a
  // seed of -1 would arrive as 4294967295. Presolver::run asks for this code directly, before the
  // sequences and only for a nonzero seed.
  factories.actions["PERM"] = [](const NlpParameters& p) {
    return std::make_unique<ModelPermuter>(static_cast<std::uint32_t>(p.minlpSeed));
  };
  factories.actions["SLAK"] = [](const NlpParameters&) { return std::make_unique<SlackRemover>(); };
  factories.actions["SLOK"] = [](const NlpParameters&) { return std::make_unique<SaturatedLockFinder>(); };
  // Placed only in the MIP sequence, as its last step.
  factories.actions["CKNP"] = [](const NlpParameters&) { return std::make_unique<ConfigurationKnapsackExtender>(); };
  factories.actions["CTGT"] = [](const NlpParameters&) { return std::make_unique<CliqueTightening>(); };
  factories.actions["DSGR"] = [](const NlpParameters&) { return std::make_unique<ConstraintDisaggregator>(); };
  // Captures nothing and works on the presolver it is handed, so one hook can serve any number of
  // presolvers.
  factories.cleanUp = [](Presolver& presolver) { presolver.cleanUpModel(); };
  // Used by Presolver::linearizeRelations, which tests whether this member is set and traces RLIN
  // as not available when it is not.
  factories.fullRelationLinearizer = [](const NlpParameters&) { return std::make_unique<RelationLinearizer>(true); };
}

}  // namespace vorlan
