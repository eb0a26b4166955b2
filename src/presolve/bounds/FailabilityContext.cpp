#include "presolve/bounds/FailabilityContext.h"

#include "presolve/graph/PDag.h"

namespace vorlan {

FailabilityContext::FailabilityContext(PDag& dag) : dag_(dag), atGraph_(dag) {}

}  // namespace vorlan
