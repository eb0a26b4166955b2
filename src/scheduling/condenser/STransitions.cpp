// Filled in as the engine grows.
#include "scheduling/condenser/SCondenser.h"

namespace vorlan {

void SCondenser::detectListSuccessors() {}
void SCondenser::detectListEndPositions() {}

}  // namespace vorlan
