// The bounds of a function over an interval's window by a constant: a value
// v (F <= v, F >= v) or a constant step function g (F <= g, F >= g, only
// where g is defined: from its first breakpoint, never before time 0, up to
// its closing abscissa).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "scheduling/constraints/intervals/SIntervalFunctionBoundCt.h"

namespace vorlan {

class SConstantFunction;

// The bound by the value v, for both directions.
template <bool kLeq>
class SIntervalFunctionValueBoundCt : public SIntervalFunctionDirCt<kLeq> {
 public:
  SIntervalFunctionValueBoundCt(SModel& owner, SIntervalVar* x, SFunctionVar* f, std::int64_t v) noexcept
      : SIntervalFunctionDirCt<kLeq>(owner, x, f), value(v) {}

  // Settled when x's length max is 0, when the bound holds on [sMin, eMax)
  // whatever F, or (after forcing x's length to 0) when it breaks
  // everywhere there; turned into a bound on the whole line when F's cumul
  // expression lies inside x and its levels before and after satisfy v.
  void simplifyAtClose() override;
  void enforceOn(std::int64_t a, std::int64_t b) override;
  // Blocked when the level breaks v: the new start is the segment's end.
  std::optional<std::int64_t> startBlocked(const SkipList::Piece& segment, std::int64_t s, std::int64_t eMin,
                                           std::int64_t lMin) const override;
  // Blocked when the level breaks v: the new end is the segment's start.
  std::optional<std::int64_t> endBlocked(const SkipList::Piece& segment, std::int64_t sMax, std::int64_t e,
                                         std::int64_t lMin) const override;
  void push() override;

  std::int64_t value;

 protected:
  std::string boundText() const override { return std::to_string(value); }
};

// The bound by the constant function g, for both directions. Nothing is
// enforced outside the part of the time line where g is defined.
template <bool kLeq>
class SIntervalFunctionCFunctionBoundCt : public SIntervalFunctionDirCt<kLeq> {
 public:
  SIntervalFunctionCFunctionBoundCt(SModel& owner, SIntervalVar* x, SFunctionVar* f,
                                    const SConstantFunction* g) noexcept
      : SIntervalFunctionDirCt<kLeq>(owner, x, f), bound(g) {}

  // As for a value, step by step of g over the window's part where g is
  // defined; F is measured over whole steps.
  void simplifyAtClose() override;
  // F against g step by step over [a, b) cut to where g is defined.
  void enforceOn(std::int64_t a, std::int64_t b) override;
  // Walks the steps of g meeting the segment and the part of the window x
  // surely covers; a step whose value the segment's level breaks pushes the
  // start past the step's end within the segment.
  std::optional<std::int64_t> startBlocked(const SkipList::Piece& segment, std::int64_t s, std::int64_t eMin,
                                           std::int64_t lMin) const override;
  // The mirror, walking the steps backward.
  std::optional<std::int64_t> endBlocked(const SkipList::Piece& segment, std::int64_t sMax, std::int64_t e,
                                         std::int64_t lMin) const override;
  void push() override;

  // Not owned.
  const SConstantFunction* bound;

 protected:
  std::string boundText() const override;

 private:
  // Where g is defined: [domainStart(), horizon).
  std::int64_t domainStart() const noexcept;
  // The step holding t, or of the first step after t when t lies before
  // where g is defined; -1 from the horizon on.
  std::int32_t stepFrom(std::int64_t t) const noexcept;
  // Step i covers [stepStart(i), stepEnd(i)) within where g is defined.
  std::int64_t stepStart(std::int32_t i) const noexcept;
  std::int64_t stepEnd(std::int32_t i) const noexcept;
  std::int64_t stepValue(std::int32_t i) const noexcept;
  std::int32_t stepCount() const noexcept;
  // The least (Leq) or greatest (Geq) value of g over [a, b) cut to where g
  // is defined; the neutral infinity when nothing is left.
  std::int64_t extremeOver(std::int64_t a, std::int64_t b) const noexcept;
};

using SIntervalFunctionLeqValueCt = SIntervalFunctionCodedCt<SIntervalFunctionValueBoundCt<true>, 37>;
using SIntervalFunctionLeqCFunctionCt = SIntervalFunctionCodedCt<SIntervalFunctionCFunctionBoundCt<true>, 38>;
using SIntervalFunctionGeqValueCt = SIntervalFunctionCodedCt<SIntervalFunctionValueBoundCt<false>, 40>;
using SIntervalFunctionGeqCFunctionCt = SIntervalFunctionCodedCt<SIntervalFunctionCFunctionBoundCt<false>, 41>;

}  // namespace vorlan
