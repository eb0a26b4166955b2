// Filled in as the engine grows.
#include "scheduling/condenser/SCondenser.h"

namespace vorlan {

void SCondenser::detectSameCollectionPrecedences() {}
void SCondenser::detectMembershipPrecedences() {}

}  // namespace vorlan
