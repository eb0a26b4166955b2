// Filled in as the engine grows.
#include "scheduling/condenser/SCondenser.h"

namespace vorlan {

void SCondenser::detectSharedResourceDisjointPairs() {}
void SCondenser::detectMembershipDisjointPairs() {}
void SCondenser::detectDisjointPairs() {}

}  // namespace vorlan
