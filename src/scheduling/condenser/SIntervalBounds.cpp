// Filled in as the engine grows.
#include "scheduling/condenser/SCondenser.h"

namespace vorlan {

void SCondenser::detectConditionalIntervalBounds() {}
void SCondenser::detectMembershipIntervalBounds() {}
std::optional<std::uint32_t> SCondenser::boundOptionalInterval(PNode, PNode) { return std::nullopt; }
void SCondenser::addIntervalBoundNode(PNode, std::uint32_t) {}

}  // namespace vorlan
