// Small operations on the double ranges that domains keep, shared by the
// domain classes. Narrowing follows one rule everywhere: hi = min(hi, y.hi),
// lo = max(lo, y.lo), so ranges only shrink and an empty y empties the range.
#pragma once

#include "presolve/Interval.h"

namespace vorlan::range_detail {

// r narrowed by y; whether an end moved.
inline bool narrow(DoubleInterval& r, DoubleInterval y) noexcept {
  bool moved = false;
  if (y.hi < r.hi) r.hi = y.hi, moved = true;
  if (y.lo > r.lo) r.lo = y.lo, moved = true;
  return moved;
}

// narrow, applied only when r is non-empty.
inline bool narrowNonEmpty(DoubleInterval& r, DoubleInterval y) noexcept { return !r.isEmpty() && narrow(r, y); }

// -[a, b] = [-b, -a]; an empty x stays as it is.
inline DoubleInterval negate(DoubleInterval x) noexcept { return x.isEmpty() ? x : DoubleInterval{-x.hi, -x.lo}; }

// inner is empty, or outer is non-empty and contains it.
inline bool includes(DoubleInterval outer, DoubleInterval inner) noexcept {
  if (inner.isEmpty()) return true;
  return !outer.isEmpty() && outer.lo <= inner.lo && inner.hi <= outer.hi;
}

}  // namespace vorlan::range_detail
