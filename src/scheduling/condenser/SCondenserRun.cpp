// The condenser's run: construction over a graph, variable creation, the
// recognisers in their fixed order, finalisation and the text dump.
#include <cstdint>
#include <string>

#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagText.h"
#include "scheduling/condenser/SCondenser.h"

namespace vorlan {

SCondenser::SCondenser(PDag& dag, const RunSettings& settings) : SCondenser() {
  dag_ = &dag;
  typeCounts_ = PDagTypeCounts(dag);
  verbosity = settings.verbosity;
  force = settings.force;
  listTransitions = settings.listTransitions;
  bucketExprs = settings.bucketExprs;
}

}  // namespace vorlan
