// The condensed node of a piecewise-linear function of an optional
// interval's start, end or length, guarded by the interval's presence:
// iif(presence(I), piecewise(xs, ys, start(I)), d), the product of the
// presence and the function, or the condition negated with the branches
// swapped; the presence may also be a membership contains(S, k) that
// selects the copy of I present when S holds k.
#pragma once

#include <cstdint>
#include <string>

#include "scheduling/condenser/SCondenser.h"
#include "scheduling/condenser/SCondenserNodes.h"

namespace vorlan {

class CPNodePiecewiseExpr final : public SCondenser::CPNode {
 public:
  static constexpr std::int32_t kStart = 0;
  static constexpr std::int32_t kEnd = 1;
  static constexpr std::int32_t kLength = 2;

  CPNodePiecewiseExpr(std::uint32_t function, std::uint32_t interval, std::int32_t attribute, double absentValue,
                      bool failable)
      : function(function), interval(interval), attribute(attribute), absentValue(absentValue),
        failable(failable ? 1 : 0) {}

  std::int32_t kind() const override { return kindCode(CPNodeKind::Piecewise); }
  // The engine value of the function at the attribute of the engine
  // interval, absentValue when the interval is absent, recorded for the
  // defined node. A function that cannot fail keeps the attribute within
  // its breakpoints. False when the interval has no engine interval.
  bool build(SchedulingTranslator& translator) override;
  std::string toString(const SCondenser&) const override { return "piecewise"; }

  // Index into the condenser's piecewise tables.
  std::uint32_t function;
  // The condenser interval variable read.
  std::uint32_t interval;
  std::int32_t attribute;
  double absentValue;
  // 1 when the matched piecewise node may fail.
  std::uint8_t failable;
};

}  // namespace vorlan
