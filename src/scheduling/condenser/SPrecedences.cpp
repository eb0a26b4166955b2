// Filled in as the engine grows.
#include "scheduling/condenser/SCondenser.h"

namespace vorlan {

void SCondenser::detectDifferencePrecedences() {}
void SCondenser::detectComparisonPrecedences() {}

}  // namespace vorlan
