// Filled in as the engine grows.
#include "scheduling/condenser/SCondenser.h"

namespace vorlan {

void SCondenser::detectListDisjoint() {}
void SCondenser::detectListDisjointWithGapFunction() {}
void SCondenser::detectListDisjointGroups() {}
void SCondenser::detectListDisjointGroupsWithGapFunction() {}
void SCondenser::detectMatrixSumLists() {}
// Answers false whatever the arguments, so a caller cannot yet tell from it that a value lies
// outside the domain.
bool SCondenser::valueInDomain(PNode, std::int64_t, std::uint32_t) { return false; }

}  // namespace vorlan
