// The condensed node of two intervals that coincide when both are present.
#pragma once

#include <cstdint>
#include <string>

#include "scheduling/condenser/SCondenser.h"
#include "scheduling/condenser/SCondenserNodes.h"

namespace vorlan {

class CPNodeIntervalEqCt final : public SCondenser::CPNode {
 public:
  CPNodeIntervalEqCt(std::uint32_t first, std::uint32_t second) : first(first), second(second) {}

  std::int32_t kind() const override { return kindCode(CPNodeKind::IntervalEq); }
  // Posts the equality of the two engine intervals; a defined root gets the
  // constant 1.
  bool build(SchedulingTranslator& translator) override;
  // "#4 == #9", the read nodes' indices.
  std::string toString(const SCondenser& condenser) const override;

  std::uint32_t first;
  std::uint32_t second;
};

}  // namespace vorlan
