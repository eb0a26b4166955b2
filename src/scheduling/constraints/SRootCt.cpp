/*
 * Clears two flag bits on construction, prints as empty text and counts its initial propagations
 * in runs.
 */
#include "scheduling/constraints/SRootCt.h"

#include "scheduling/engine/SModel.h"

namespace vorlan {

SRootCt::SRootCt(SModel& owner) noexcept : SConstraint(owner) {
  clearFlag(static_cast<std::uint8_t>(0x01 | 0x02));
}

std::string SRootCt::print(bool /*verbose*/) const { return {}; }

void SRootCt::initialPropagation() { ++runs; }

}  // namespace vorlan
