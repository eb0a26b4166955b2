// The one list of the presolve actions this library builds, by code. An
// action joins the standard sequences with one line here; a code missing
// from the list is traced as not available where its sequence places it.
#include "nonlinear/minlp/presolve/Presolver.h"

#include <memory>

#include "nonlinear/minlp/presolve/DuplicateActions.h"
#include "nonlinear/minlp/presolve/VariableCleaner.h"

namespace vorlan {

void registerPresolveActions(PresolveActionFactories& factories) {
  factories.actions["DUPF"] = [](const NlpParameters&) { return std::make_unique<DuplicatesFinder>(); };
  factories.actions["DUPR"] = [](const NlpParameters&) { return std::make_unique<DuplicateRemover>(); };
  factories.actions["VREM"] = [](const NlpParameters&) { return std::make_unique<VariableCleaner>(); };
}

}  // namespace vorlan
