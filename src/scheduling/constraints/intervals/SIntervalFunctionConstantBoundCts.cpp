// The value and constant-function bounds of a function over an interval's
// window.
//
// A constant function g only bounds F where it is defined, [max(x0, 0), L)
// for breakpoints x0 < ... < L: the step walks below clip every step to that
// part and start from the first step at or after the time asked, so that a
// window reaching before g's first breakpoint or past its horizon is bounded
// exactly where g says something, and nowhere else.
#include "scheduling/constraints/intervals/SIntervalFunctionConstantBoundCts.h"

#include <algorithm>

#include "core/NumericHelpers.h"
#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/variables/SFunctionVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/expressions/function/SFunctionExpr.h"

namespace vorlan {

// --- value bounds ----------------------------------------------------------------------

template <bool kLeq>
void SIntervalFunctionValueBoundCt<kLeq>::simplifyAtClose() {
  const SIntervalDomain& d = this->interval->domain;
  if (d.lengthMax == 0 || this->entailedOver(d.startMin, d.endMax, value)) {
    this->markSettled();
    return;
  }
  if (this->violatedOver(d.startMin, d.endMax, value)) {
    this->settleEmptyWindow();
    return;
  }
  // Outside x the function keeps levels that satisfy the bound.
  if (this->cumulWithinWindow(value, value)) this->settleOnWholeLine();
}

template <bool kLeq>
void SIntervalFunctionValueBoundCt<kLeq>::enforceOn(std::int64_t a, std::int64_t b) {
  this->narrowFunction(a, b, value);
}

template <bool kLeq>
std::optional<std::int64_t> SIntervalFunctionValueBoundCt<kLeq>::startBlocked(const SkipList::Piece& segment,
                                                                             std::int64_t /*s*/,
                                                                             std::int64_t /*eMin*/,
                                                                             std::int64_t /*lMin*/) const {
  return this->blockedBy(segment, value, true);
}

template <bool kLeq>
std::optional<std::int64_t> SIntervalFunctionValueBoundCt<kLeq>::endBlocked(const SkipList::Piece& segment,
                                                                           std::int64_t /*sMax*/,
                                                                           std::int64_t /*e*/,
                                                                           std::int64_t /*lMin*/) const {
  return this->blockedBy(segment, value, false);
}

template <bool kLeq>
void SIntervalFunctionValueBoundCt<kLeq>::push() {
  const auto window = this->fixedWindow();
  if (!window) return;
  this->applyToCumul(window->first, window->second, value);
  enforceOn(window->first, window->second);
}

// --- constant-function bounds: steps of g --------------------------------------------------

template <bool kLeq>
std::int32_t SIntervalFunctionCFunctionBoundCt<kLeq>::stepCount() const noexcept {
  return static_cast<std::int32_t>(bound->breakpoints.size()) - 1;
}

template <bool kLeq>
std::int64_t SIntervalFunctionCFunctionBoundCt<kLeq>::domainStart() const noexcept {
  return std::max<std::int64_t>(bound->breakpoints.front().first, 0);
}

template <bool kLeq>
std::int64_t SIntervalFunctionCFunctionBoundCt<kLeq>::stepStart(std::int32_t i) const noexcept {
  return std::max<std::int64_t>(bound->breakpoints[static_cast<std::size_t>(i)].first, 0);
}

template <bool kLeq>
std::int64_t SIntervalFunctionCFunctionBoundCt<kLeq>::stepEnd(std::int32_t i) const noexcept {
  return bound->breakpoints[static_cast<std::size_t>(i) + 1].first;
}

template <bool kLeq>
std::int64_t SIntervalFunctionCFunctionBoundCt<kLeq>::stepValue(std::int32_t i) const noexcept {
  return bound->stepValues[static_cast<std::size_t>(i)];
}

template <bool kLeq>
std::int32_t SIntervalFunctionCFunctionBoundCt<kLeq>::stepFrom(std::int64_t t) const noexcept {
  const std::int64_t u = std::max(t, domainStart());
  if (u >= bound->horizon()) return -1;
  return bound->findStep(u);
}

template <bool kLeq>
std::int64_t SIntervalFunctionCFunctionBoundCt<kLeq>::extremeOver(std::int64_t a, std::int64_t b) const noexcept {
  const std::int64_t from = std::max(a, domainStart());
  const std::int64_t to = std::min(b, bound->horizon());
  if (from >= to) return kLeq ? kSPlusInf : kSMinusInf;
  return kLeq ? bound->minOver(from, to).value : bound->maxOver(from, to).value;
}

// --- constant-function bounds ---------------------------------------------------------------

template <bool kLeq>
void SIntervalFunctionCFunctionBoundCt<kLeq>::simplifyAtClose() {
  const SIntervalDomain& d = this->interval->domain;
  const std::int64_t a = std::max(d.startMin, domainStart());
  const std::int64_t windowEnd = std::min(bound->horizon(), d.endMax);
  // A window of length 0, or one that never meets where g is defined.
  if (d.lengthMax == 0 || a >= windowEnd) {
    this->markSettled();
    return;
  }
  const std::int32_t first = stepFrom(a);
  // The test holds on every step of g from a up to the window's end.
  const auto everyStep = [&](auto holdsOn) {
    for (std::int32_t i = first; i < stepCount() && stepStart(i) < windowEnd; ++i) {
      if (!holdsOn(stepStart(i), stepEnd(i), stepValue(i))) return false;
    }
    return true;
  };
  if (everyStep([this](std::int64_t u, std::int64_t v, std::int64_t c) { return this->entailedOver(u, v, c); })) {
    this->markSettled();
    return;
  }
  // Forcing the length to 0 needs the whole window inside where g is
  // defined: beyond it x could still cover points without a bound.
  if (d.startMin >= domainStart() && d.endMax <= bound->horizon() &&
      everyStep([this](std::int64_t u, std::int64_t v, std::int64_t c) { return this->violatedOver(u, v, c); })) {
    this->settleEmptyWindow();
    return;
  }
  if (this->cumulWithinWindow(extremeOver(0, d.startMax), extremeOver(d.endMin, bound->horizon())))
    this->settleOnWholeLine();
}

template <bool kLeq>
void SIntervalFunctionCFunctionBoundCt<kLeq>::enforceOn(std::int64_t a, std::int64_t b) {
  const std::int64_t to = std::min(b, bound->horizon());
  for (std::int32_t i = stepFrom(a); i >= 0 && i < stepCount(); ++i) {
    const std::int64_t pieceStart = std::max(a, stepStart(i));
    const std::int64_t pieceEnd = std::min(stepEnd(i), to);
    if (pieceStart >= pieceEnd) break;
    this->narrowFunction(pieceStart, pieceEnd, stepValue(i));
  }
}

template <bool kLeq>
std::optional<std::int64_t> SIntervalFunctionCFunctionBoundCt<kLeq>::startBlocked(const SkipList::Piece& segment,
                                                                                 std::int64_t s, std::int64_t eMin,
                                                                                 std::int64_t lMin) const {
  std::int64_t out = s;
  for (std::int32_t i = stepFrom(std::max(segment.key, s)); i >= 0 && i < stepCount(); ++i) {
    // The part of step i inside the segment; x surely covers
    // [out, max(eMin, out + lMin)).
    const std::int64_t from = std::max(stepStart(i), segment.key);
    if (from >= segment.end || from >= std::max(eMin, addInt64Saturated(out, lMin))) break;
    if (this->breaks(segment.value, stepValue(i))) out = std::max(out, std::min(segment.end, stepEnd(i)));
  }
  if (out > s) return out;
  return std::nullopt;
}

template <bool kLeq>
std::optional<std::int64_t> SIntervalFunctionCFunctionBoundCt<kLeq>::endBlocked(const SkipList::Piece& segment,
                                                                               std::int64_t sMax, std::int64_t e,
                                                                               std::int64_t lMin) const {
  std::int64_t out = e;
  // The last step starting before min(e, segment end).
  const std::int64_t last = std::min({e, segment.end, bound->horizon()});
  if (last <= domainStart()) return std::nullopt;
  for (std::int32_t n = bound->findStep(last - 1); n >= 0; --n) {
    // The part of step n inside the segment; x surely covers
    // [min(sMax, out - lMin), out).
    const std::int64_t to = std::min(stepEnd(n), segment.end);
    const std::int64_t from = std::max(stepStart(n), segment.key);
    if (from >= to || std::min(addInt64Saturated(out, -lMin), sMax) >= to) break;
    if (this->breaks(segment.value, stepValue(n))) out = std::min(out, from);
  }
  if (out < e) return out;
  return std::nullopt;
}

template <bool kLeq>
void SIntervalFunctionCFunctionBoundCt<kLeq>::push() {
  const auto window = this->fixedWindow();
  if (!window) return;
  this->applyToCumul(window->first, window->second, *bound);
  enforceOn(window->first, window->second);
}

template <bool kLeq>
std::string SIntervalFunctionCFunctionBoundCt<kLeq>::boundText() const {
  return bound->print(false);
}

template class SIntervalFunctionValueBoundCt<true>;
template class SIntervalFunctionValueBoundCt<false>;
template class SIntervalFunctionCFunctionBoundCt<true>;
template class SIntervalFunctionCFunctionBoundCt<false>;

}  // namespace vorlan
