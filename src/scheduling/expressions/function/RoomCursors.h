// Room cursors: walks of the room that a function's upper profile leaves
// above the contributions already certain (the upper profile minus a lower
// profile), segment by segment, and the four searches the interval cumul
// functions run on them to place an interval of a given height: earliest
// start, latest end, minimum room and maximum room.
//
// Four kinds share the searches:
// - RoomCursor: upper - lower;
// - WindowedRoomCursor: upper - lower + v on the window [wLo, wHi), which
//   gives back an operand's own certain contribution v on its compulsory
//   part;
// - IntensityRoomCursor: (upper - lower) / G, G a constant step function
//   (the operand's intensity), so that the room is counted in units of
//   height;
// - WindowedIntensityRoomCursor: (upper - lower + v * G on the window) / G.
// The intensity kinds exist only on G's domain [0, end): a cursor created
// outside it is exhausted at once, and a walk stops where G ends, so that
// the time beyond G never blocks anything.
//
// Every room value is saturated: INT64_MAX plus infinity, INT64_MIN + 1
// minus infinity, INT64_MIN undefined. Division truncates toward zero and
// keeps the infinities; a zero intensity makes the room unbounded (plus
// infinity when the undivided room is at least 0, minus infinity
// otherwise). Each search is one linear walk over the steps between its
// start and stop positions; nothing is copied or allocated.
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/SkipList.h"
#include "scheduling/expressions/function/StepProfileCursor.h"

namespace vorlan {

class SConstantFunction;

// The four searches over any cursor kind, each run on a freshly created
// cursor. Cursor provides position() (where it was created), exhausted(),
// segmentStart(), segmentEnd(), room(), advance() and retreat().
template <class Cursor>
class RoomSearches {
 public:
  // With the cursor created at a (the interval's start minimum): the
  // earliest start at or after a such that the room is at least h on all of
  // [start, max(start + len, endMin)), which the interval surely covers.
  // With len 0 a start that would pass endMin gives endMin (an empty
  // placement needs no room), never less than a. A room below h up to the
  // end of time gives INT64_MAX.
  std::int64_t earliestStart(std::int64_t a, std::int64_t len, std::int64_t endMin, std::int64_t h);
  // With the cursor created at c (the interval's end maximum): the latest
  // end at or before c such that the room is at least h on all of
  // [min(end - len, startMax), end). With len 0 an end that would fall below
  // startMax gives startMax, never more than c.
  std::int64_t latestEnd(std::int64_t startMax, std::int64_t len, std::int64_t c, std::int64_t h);
  // The smallest room over the segments from the cursor's position up to
  // end (exclusive); INT64_MAX when there is none.
  std::int64_t minRoom(std::int64_t end);
  // The largest room over the same segments; INT64_MIN + 1 when there is
  // none.
  std::int64_t maxRoom(std::int64_t end);

 private:
  Cursor& self() { return static_cast<Cursor&>(*this); }
};

// upper - lower.
class RoomCursor : public RoomSearches<RoomCursor> {
 public:
  // At the steps of both profiles that hold p.
  RoomCursor(const SkipList& upper, const SkipList& lower, std::int64_t p);

  // Where the cursor was created.
  std::int64_t position() const noexcept { return position_; }
  bool exhausted() const noexcept { return walk_.done(); }
  std::int64_t segmentStart() const noexcept { return walk_.segmentStart(); }
  std::int64_t segmentEnd() const noexcept { return walk_.nextBreakpoint(); }
  std::int64_t room() const noexcept { return walk_.value(); }
  void advance() noexcept { walk_.advance(); }
  void retreat() noexcept { walk_.stepBack(); }

 private:
  StepProfileCursor walk_;
  std::int64_t position_;
};

// upper - lower, plus v inside [wLo, wHi).
class WindowedRoomCursor : public RoomSearches<WindowedRoomCursor> {
 public:
  WindowedRoomCursor(const SkipList& upper, const SkipList& lower, std::int64_t p, std::int64_t wLo,
                     std::int64_t wHi, std::int64_t v);

  // Where the cursor was created.
  std::int64_t position() const noexcept { return position_; }
  bool exhausted() const noexcept { return walk_.done(); }
  std::int64_t segmentStart() const noexcept { return walk_.segmentStart(); }
  std::int64_t segmentEnd() const noexcept { return walk_.nextBreakpoint(); }
  std::int64_t room() const noexcept { return walk_.value(); }
  void advance() noexcept { walk_.advance(); }
  void retreat() noexcept { walk_.stepBack(); }
  // -1 before the window, 0 inside, 1 after.
  std::int32_t phase() const noexcept { return walk_.pulseState(); }

 private:
  StepProfileCursor walk_;
  std::int64_t position_;
};

// The room of undivided value r on a step of intensity g: r / g truncated
// toward zero, infinities kept (their sign follows g's), undefined kept; a
// zero g gives plus infinity when r >= 0, minus infinity otherwise.
std::int64_t divideRoomByIntensity(std::int64_t r, std::int64_t g) noexcept;

// (upper - lower) / G(k) on G's domain.
class IntensityRoomCursor : public RoomSearches<IntensityRoomCursor> {
 public:
  // At the steps of both profiles and of G that hold p; exhausted when p
  // lies outside [0, end of G).
  IntensityRoomCursor(const SkipList& upper, const SkipList& lower, const SConstantFunction& g, std::int64_t p);

  std::int64_t position() const noexcept { return position_; }
  bool exhausted() const noexcept { return walk_.done() || k_ < 0; }
  std::int64_t segmentStart() const noexcept;
  std::int64_t segmentEnd() const noexcept;
  std::int64_t room() const noexcept;
  // Past G's last step, k becomes -1 (exhausted).
  void advance() noexcept;
  // Before G's first step, k becomes -1 (exhausted).
  void retreat() noexcept;
  // The index of G's current step, -1 once exhausted.
  std::int32_t step() const noexcept { return k_; }

 private:
  ProfilePairCursor walk_;
  const SConstantFunction* g_;
  std::int32_t k_;
  std::int64_t position_;
};

// (upper - lower + v * G inside [wLo, wHi)) / G(k) on G's domain. Inside
// the window the added amount follows G's step j, which is G's current step
// there (the contribution v * G(t) given back at each time t).
class WindowedIntensityRoomCursor : public RoomSearches<WindowedIntensityRoomCursor> {
 public:
  WindowedIntensityRoomCursor(const SkipList& upper, const SkipList& lower, const SConstantFunction& g,
                              std::int64_t p, std::int64_t wLo, std::int64_t wHi, std::int64_t v);

  std::int64_t position() const noexcept { return position_; }
  bool exhausted() const noexcept { return walk_.done() || k_ < 0; }
  std::int64_t segmentStart() const noexcept;
  std::int64_t segmentEnd() const noexcept;
  std::int64_t room() const noexcept;
  void advance() noexcept;
  void retreat() noexcept;
  std::int32_t step() const noexcept { return k_; }
  // 1 before the window, 2 inside, 3 after.
  std::int32_t phase() const noexcept { return phase_; }

 private:
  std::int64_t windowCurrent() const noexcept;
  std::int64_t windowNext() const noexcept;

  ProfilePairCursor walk_;
  const SConstantFunction* g_;
  std::int32_t k_;
  std::int64_t wLo_;
  std::int64_t wHi_;
  std::int64_t v_;
  std::int64_t position_;
  std::int32_t phase_;
};

extern template class RoomSearches<RoomCursor>;
extern template class RoomSearches<WindowedRoomCursor>;
extern template class RoomSearches<IntensityRoomCursor>;
extern template class RoomSearches<WindowedIntensityRoomCursor>;

}  // namespace vorlan
