// The one list of the presolve actions this library builds, by code. An
// action joins the standard sequences with one line here; a code missing
// from the list is traced as not available where its sequence places it.
#include "nonlinear/minlp/presolve/Presolver.h"

namespace vorlan {

void registerPresolveActions(PresolveActionFactories&) {}

}  // namespace vorlan
