// The condensed node of a guarded intensity read of an optional interval:
// the sum, minimum, maximum, conjunction or disjunction of a constant
// profile over the interval's span, or the profile's value at its start,
// end or length, plus an offset, when the interval is present; a constant
// when it is absent.
#pragma once

#include <cstdint>
#include <string>

#include "scheduling/condenser/SCondenser.h"
#include "scheduling/condenser/SCondenserNodes.h"
#include "scheduling/condenser/cumulative/SIntensities.h"

namespace vorlan {

class SIntegerVar;
class SModel;

// The engine value of an intensity read guarded by its interval's
// presence: `intensity` plus `offset` when the interval is present,
// `absentValue` when it is absent.
SIntegerVar* createOptionalIntensityValue(SModel& model, SIntegerVar* intensity, std::int64_t offset,
                                          std::int64_t absentValue);

class CPNodeOptItvIntensityExpr final : public SCondenser::CPNode {
 public:
  CPNodeOptItvIntensityExpr(std::uint32_t interval, const IntensityFunction& descriptor, std::int64_t offset,
                            std::int64_t absentValue)
      : interval(interval), descriptor(descriptor), offset(offset), absentValue(absentValue) {}

  std::int32_t kind() const override { return kindCode(CPNodeKind::OptItvIntensity); }
  // Builds the intensity over the engine interval, takes absentValue when
  // the interval is absent, and records it for the defined node; false when
  // the interval has no engine interval or the descriptor no engine form.
  bool build(SchedulingTranslator& translator) override;
  // "value(sum(#12, F3), 0)", "value(at(F3, end(#12)), 0)": the kind, the
  // read node, the constant function and the absent value (the offset is
  // not printed).
  std::string toString(const SCondenser& condenser) const override;

  // The condenser interval variable read.
  std::uint32_t interval;
  IntensityFunction descriptor;
  std::int64_t offset;
  std::int64_t absentValue;
};

}  // namespace vorlan
