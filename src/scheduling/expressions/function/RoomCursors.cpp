// The room cursors and their searches. The searches are sweeps: the
// earliest start moves forward past every segment whose room is too small
// and that the interval would cover, until the span the interval surely
// covers from the current start holds no such segment; the latest end is
// the mirror walk backwards. Both are exact for the room the cursor shows.
#include "scheduling/expressions/function/RoomCursors.h"

#include <limits>

#include "core/NumericHelpers.h"
#include "scheduling/constraints/SConstants.h"

namespace vorlan {

// --- searches --------------------------------------------------------------

template <class Cursor>
std::int64_t RoomSearches<Cursor>::earliestStart(std::int64_t a, std::int64_t len, std::int64_t endMin,
                                                 std::int64_t h) {
  Cursor& c = self();
  const std::int64_t from = a;
  std::int64_t covered = std::max(addInt64Saturated(a, len), endMin);
  while (!c.exhausted() && c.segmentStart() < covered) {
    if (c.room() < h) {
      // Too little room pushes the start to the segment's end, and the sweep need not look back,
      // since nothing before the new start is covered any more. With a = 0, len = 5, endMin = 0, h
      // = 3 and rooms 4 on [0, 4), 1 on [4, 7), 5 on [7, 20), a jumps to 7, covered to 12, and 7
      // is returned.
      a = c.segmentEnd();
      covered = std::max(addInt64Saturated(a, len), endMin);
    }
    c.advance();
  }
  // From 0 with len = 0, endMin = 3 and low room on [2, 8), the sweep ends at 8, but an empty
  // interval can sit at 3, so 3 is returned.
  if (len == 0 && a > endMin && a > from) return std::max(endMin, from);
  return a;
}

template <class Cursor>
std::int64_t RoomSearches<Cursor>::latestEnd(std::int64_t startMax, std::int64_t len, std::int64_t end,
                                             std::int64_t h) {
  Cursor& c = self();
  const std::int64_t from = end;
  std::int64_t covered = std::min(addInt64Saturated(end, negateSaturated(len)), startMax);
  while (!c.exhausted() && covered < c.segmentEnd()) {
    if (c.room() < h) {
      // The first segment holds end itself, a point the interval does not cover. When that segment
      // begins exactly at end, low room there assigns end the value it already had, so nothing is
      // lost.
      end = c.segmentStart();
      covered = std::min(addInt64Saturated(end, negateSaturated(len)), startMax);
    }
    c.retreat();
  }
  if (len == 0 && end < startMax && end < from) return std::min(startMax, from);
  return end;
}

template <class Cursor>
std::int64_t RoomSearches<Cursor>::minRoom(std::int64_t end) {
  Cursor& c = self();
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  // The segment under the cursor can start before position(), so the loop test alone is not
  // enough: a cursor created at 6 inside [0, 10) with end = 5 would count that segment for an
  // empty span.
  if (c.exhausted() || c.position() >= end) return best;
  while (!c.exhausted() && c.segmentStart() < end) {
    best = std::min(best, c.room());
    c.advance();
  }
  return best;
}

template <class Cursor>
std::int64_t RoomSearches<Cursor>::maxRoom(std::int64_t end) {
  Cursor& c = self();
  // Undefined room, INT64_MIN, lies below this start value and so never becomes the maximum, while
  // in minRoom it does become the minimum.
  std::int64_t best = SkipList::kMinusInfinity;
  if (c.exhausted() || c.position() >= end) return best;
  while (!c.exhausted() && c.segmentStart() < end) {
    best = std::max(best, c.room());
    c.advance();
  }
  return best;
}

// The search bodies are defined in this file and not in the header, so a new cursor kind needs its
// instantiation here; without it, callers elsewhere fail to link.
template class RoomSearches<RoomCursor>;
template class RoomSearches<WindowedRoomCursor>;
template class RoomSearches<IntensityRoomCursor>;
template class RoomSearches<WindowedIntensityRoomCursor>;

// --- plain kinds -------------------------------------------------------------

RoomCursor::RoomCursor(const SkipList& upper, const SkipList& lower, std::int64_t p) : position_(p) {
  // The three zeros are an empty window with nothing to add, so value() stays the plain
  // difference.
  walk_.position(upper, lower, 0, 0, 0, p);
}

WindowedRoomCursor::WindowedRoomCursor(const SkipList& upper, const SkipList& lower, std::int64_t p,
                                       std::int64_t wLo, std::int64_t wHi, std::int64_t v)
    : position_(p) {
  walk_.position(upper, lower, wLo, wHi, v, p);
}

// --- intensity kinds ---------------------------------------------------------------

std::int64_t divideRoomByIntensity(std::int64_t r, std::int64_t g) noexcept {
  // The order of the tests matters. Undefined leaves first, which also keeps INT64_MIN / -1 from
  // overflowing; infinities must not reach the division, where INT64_MAX / 2 would pass for an
  // ordinary room. So 7 over 2 gives 3, -7 over 2 gives -3, and 0 over 0 gives plus infinity.
  if (r == kIntUndefined) return r;
  if (g == 0) return r >= 0 ? kIntPlusInfinity : kIntMinusInfinity;
  if (r == kIntPlusInfinity || r == kIntMinusInfinity) return g > 0 ? r : negateSaturated(r);
  return r / g;
}

namespace room_cursors {

// Position of G's step k, and of the step after it (the closing abscissa
// after the last step).
std::int64_t stepPosition(const SConstantFunction& g, std::int32_t k) {
  // An exhausted cursor's k of -1 would become a huge index in the cast, so segment bounds and
  // room may be read only while exhausted() is false.
  return g.breakpoints[static_cast<std::size_t>(k)].first;
}
std::int64_t stepValue(const SConstantFunction& g, std::int32_t k) {
  return g.breakpoints[static_cast<std::size_t>(k)].second;
}
// k + 1, or -1 when k was G's last step.
std::int32_t nextStep(const SConstantFunction& g, std::int32_t k) {
  return static_cast<std::size_t>(k) + 2 < g.breakpoints.size() ? k + 1 : -1;
}

}  // namespace room_cursors

// G is held by pointer and must outlive the cursor.
IntensityRoomCursor::IntensityRoomCursor(const SkipList& upper, const SkipList& lower, const SConstantFunction& g,
                                         std::int64_t p)
    : g_(&g), k_(g.findStep(p)), position_(p) {
  walk_.position(upper, lower, p);
}

std::int64_t IntensityRoomCursor::segmentStart() const noexcept {
  return std::max(walk_.segmentStart(), room_cursors::stepPosition(*g_, k_));
}

std::int64_t IntensityRoomCursor::segmentEnd() const noexcept {
  return std::min(walk_.nextBreakpoint(), room_cursors::stepPosition(*g_, k_ + 1));
}

std::int64_t IntensityRoomCursor::room() const noexcept {
  const std::int64_t r = addInt64Saturated(walk_.pieceA().value, negateSaturated(walk_.pieceB().value));
  return divideRoomByIntensity(r, room_cursors::stepValue(*g_, k_));
}

void IntensityRoomCursor::advance() noexcept {
  // The end and the step test are both taken before walk_ moves, because segmentEnd() depends on
  // it. When profile and step end together, both advance, so no zero-length segment appears
  // between them.
  const std::int64_t e = segmentEnd();
  const bool stepMoves = room_cursors::stepPosition(*g_, k_ + 1) == e;
  walk_.advanceTo(e);
  if (stepMoves) k_ = room_cursors::nextStep(*g_, k_);
}

void IntensityRoomCursor::retreat() noexcept {
  const std::int64_t s = segmentStart();
  const bool stepMoves = room_cursors::stepPosition(*g_, k_) == s;
  walk_.retreatFrom(s);
  if (stepMoves) --k_;
}

WindowedIntensityRoomCursor::WindowedIntensityRoomCursor(const SkipList& upper, const SkipList& lower,
                                                         const SConstantFunction& g, std::int64_t p,
                                                         std::int64_t wLo, std::int64_t wHi, std::int64_t v)
    : g_(&g), k_(g.findStep(p)), wLo_(wLo), wHi_(wHi), v_(v), position_(p) {
  walk_.position(upper, lower, p);
  if (wHi <= wLo) {
    // An empty window never cuts a segment: its bounds lie below every
    // position.
    wLo_ = std::numeric_limits<std::int64_t>::min();
    wHi_ = std::numeric_limits<std::int64_t>::min();
    // Phase 3 makes windowNext() plus infinity and keeps v out of room(), so the cursor walks as
    // an IntensityRoomCursor does.
    phase_ = 3;
  } else {
    phase_ = p < wLo ? 1 : p >= wHi ? 3 : 2;
  }
}

std::int64_t WindowedIntensityRoomCursor::windowCurrent() const noexcept {
  return phase_ == 1 ? SkipList::kMinusInfinity : phase_ == 2 ? wLo_ : wHi_;
}

std::int64_t WindowedIntensityRoomCursor::windowNext() const noexcept {
  return phase_ == 1 ? wLo_ : phase_ == 2 ? wHi_ : SkipList::kPlusInfinity;
}

std::int64_t WindowedIntensityRoomCursor::segmentStart() const noexcept {
  return std::max({walk_.segmentStart(), room_cursors::stepPosition(*g_, k_), windowCurrent()});
}

std::int64_t WindowedIntensityRoomCursor::segmentEnd() const noexcept {
  return std::min({walk_.nextBreakpoint(), room_cursors::stepPosition(*g_, k_ + 1), windowNext()});
}

std::int64_t WindowedIntensityRoomCursor::room() const noexcept {
  std::int64_t r = addInt64Saturated(walk_.pieceA().value, negateSaturated(walk_.pieceB().value));
  const std::int64_t intensity = room_cursors::stepValue(*g_, k_);
  // v is scaled by G and added before the division, so truncation happens once: with r = -1, v = 3
  // and intensity 2, 5 over 2 gives 2, while dividing first would give 0 + 3 = 3.
  if (phase_ == 2) r = addInt64Saturated(r, multiplyInt64Saturated(v_, intensity));
  return divideRoomByIntensity(r, intensity);
}

void WindowedIntensityRoomCursor::advance() noexcept {
  const std::int64_t e = segmentEnd();
  const bool stepMoves = room_cursors::stepPosition(*g_, k_ + 1) == e;
  // In phase 3 windowNext() is plus infinity, which a segment's end may equal; the phase test
  // keeps phase_ from reaching 4.
  const bool windowMoves = phase_ < 3 && windowNext() == e;
  walk_.advanceTo(e);
  if (stepMoves) k_ = room_cursors::nextStep(*g_, k_);
  if (windowMoves) ++phase_;
}

void WindowedIntensityRoomCursor::retreat() noexcept {
  const std::int64_t s = segmentStart();
  const bool stepMoves = room_cursors::stepPosition(*g_, k_) == s;
  // Likewise, phase 1 has no earlier boundary to cross, so phase_ cannot drop to 0.
  const bool windowMoves = phase_ > 1 && windowCurrent() == s;
  walk_.retreatFrom(s);
  if (stepMoves) --k_;
  if (windowMoves) --phase_;
}

}  // namespace vorlan
