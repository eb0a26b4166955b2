// The bounds of a function over an interval's window by an optional integer
// variable y: F(t) <= y (Leq) or F(t) >= y (Geq) on the window when x and y
// are present, every t without an interval; nothing when y is absent.
//
// Propagation goes between F and y as well as between F and x: F is bounded
// by y's extreme value (its max for Leq, its min for Geq) once y is present,
// x is kept off the places where F surely breaks that value, and y is
// bounded by F's read profile over x's compulsory part (y >= the lower
// profile there for Leq, y <= the upper profile for Geq), which holds
// whether y's presence is decided or not.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "scheduling/constraints/intervals/SIntervalFunctionBoundCt.h"

namespace vorlan {

class SIntegerVar;

template <bool kLeq>
class SIntervalFunctionIntBoundCt : public SIntervalFunctionDirCt<kLeq> {
 public:
  SIntervalFunctionIntBoundCt(SModel& owner, SIntervalVar* x, SFunctionVar* f, SIntegerVar* y) noexcept
      : SIntervalFunctionDirCt<kLeq>(owner, x, f), bound(y) {}

  // The bound is a variable: nothing is settled on a fixed window.
  void enforceOnFixedWindow() override {}
  // Settled when y is absent, when x's length max is 0, when the bound holds
  // on [sMin, eMax) for every value of y, or (x forced to length 0) when a
  // present y is broken everywhere there. When F's cumul expression lies
  // inside x and its levels before and after satisfy every value of y, the
  // interval is dropped and the constraint stays as a bound on the whole line.
  void simplifyAtClose() override;
  // Once y is present: F against y's max (Leq) or min (Geq) on [a, b).
  void enforceOn(std::int64_t a, std::int64_t b) override;
  // Never blocked while y is not present.
  std::optional<std::int64_t> startBlocked(const SkipList::Piece& segment, std::int64_t s, std::int64_t eMin,
                                           std::int64_t lMin) const override;
  std::optional<std::int64_t> endBlocked(const SkipList::Piece& segment, std::int64_t sMax, std::int64_t e,
                                         std::int64_t lMin) const override;
  // The base's subscriptions, then y's: presence while undecided; while y
  // is not fixed its bounds, its fixing ("push") and its lazy fix-point.
  void attach() override;
  // The base's first propagation, then y pulled over the whole line.
  void initialPropagation() override;
  // x (or no interval) and y both fixed and present: tells F's cumul
  // expression and enforces y's value on the window.
  void push() override;
  // The window scan, then y pulled.
  void propagateFunction() override;

  // y from the read profile over [lo, hi) cut to x's compulsory part (x
  // present), or over [lo, hi) without an interval.
  void pullBound(std::int64_t lo, std::int64_t hi);

  // --- y's listener callbacks ----------------------------------------------------------

  // y became present: the bound over the compulsory part (whole line
  // without an interval).
  void propagateBoundPresence();
  // The same when y's max fell (Leq) or its min rose (Geq).
  void propagateBoundRange();
  // y's lazy fix-point: y pulled over the whole line.
  void pullBoundLazily() { pullBound(kSLineStart, kSLineEnd); }

  // Not owned.
  SIntegerVar* bound;

 protected:
  std::string boundText() const override;

 private:
  // y's max (Leq) or min (Geq): the value F is bounded by.
  std::int64_t boundValue() const;
  // The bound on the compulsory part of a present x, or on the whole line.
  void enforceOnCompulsoryPart();
};

using SIntervalFunctionLeqIntCt = SIntervalFunctionCodedCt<SIntervalFunctionIntBoundCt<true>, 39>;
using SIntervalFunctionGeqIntCt = SIntervalFunctionCodedCt<SIntervalFunctionIntBoundCt<false>, 42>;

}  // namespace vorlan
