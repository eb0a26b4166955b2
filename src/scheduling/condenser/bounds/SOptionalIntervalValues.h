// The condensed node of a guarded read of an optional interval: the start,
// end or length of the interval (plus an offset) when it is present, a
// constant when it is absent.
#pragma once

#include <cstdint>
#include <string>

#include "scheduling/condenser/SCondenser.h"
#include "scheduling/condenser/SCondenserNodes.h"

namespace vorlan {

class CPNodeOptItvExpr final : public SCondenser::CPNode {
 public:
  static constexpr std::uint32_t kStart = 0;
  static constexpr std::uint32_t kEnd = 1;
  static constexpr std::uint32_t kLength = 2;

  CPNodeOptItvExpr(std::uint32_t interval, std::uint32_t attribute, std::int64_t offset, std::int64_t absentValue)
      : interval(interval), attribute(attribute), offset(offset), absentValue(absentValue) {}

  std::int32_t kind() const override { return kindCode(CPNodeKind::OptItv); }
  // Creates the engine value of the attribute, absentValue when the
  // interval is absent, and records it for the defined node; false for an
  // unknown attribute.
  bool build(SchedulingTranslator& translator) override;
  // "value(end(#7), 0 )": the attribute, the read node and the absent
  // value (the offset is not printed).
  std::string toString(const SCondenser& condenser) const override;

  // The condenser interval variable read.
  std::uint32_t interval;
  std::uint32_t attribute;
  std::int64_t offset;
  std::int64_t absentValue;
};

}  // namespace vorlan
