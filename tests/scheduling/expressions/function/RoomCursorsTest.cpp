// Room cursors: the placements and room extremes of the four cursor kinds
// on hand-made rooms (the blocking segment inside and beyond the covered
// span, empty placements, zero and positive intensities, positions outside
// the intensity's domain, rooms at the infinities), then every search of
// every kind on random profiles against a per-time-unit scan of the room.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/function/RoomCursors.h"

namespace vorlan {
namespace room_cursors_test {

constexpr std::int64_t kMinusInf = SkipList::kMinusInfinity;
constexpr std::int64_t kPlusInf = SkipList::kPlusInfinity;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

struct Profile {
  explicit Profile(std::int64_t initial) : list(&seed, initial, 16) {}
  std::uint32_t seed = 11;
  SkipList list;
};

// Room 5 everywhere except 1 on [2, 4), built as an upper profile of 6 and
// a lower profile of 1 that reaches 5 on [2, 4).
struct SpecRoom {
  SpecRoom() : upper(6), lower(1) { lower.list.assign(2, 4, 5); }
  Profile upper;
  Profile lower;
};

TEST(RoomCursorTest, PlacementsAroundANarrowRoom) {
  SpecRoom r;
  EXPECT_EQ(RoomCursor(r.upper.list, r.lower.list, 0).earliestStart(0, 3, 3, 2), 4);
  EXPECT_EQ(RoomCursor(r.upper.list, r.lower.list, 13).latestEnd(10, 3, 13, 2), 13);
  EXPECT_EQ(RoomCursor(r.upper.list, r.lower.list, 0).minRoom(13), 1);
  EXPECT_EQ(RoomCursor(r.upper.list, r.lower.list, 0).maxRoom(13), 5);
  // Started at 0 and ending no earlier than 8, the interval covers [0, 8):
  // the second narrow room on [6, 7) pushes it to 7.
  r.upper.list.assign(6, 7, 2);
  EXPECT_EQ(RoomCursor(r.upper.list, r.lower.list, 0).earliestStart(0, 3, 8, 2), 7);
}

TEST(RoomCursorTest, NarrowRoomBeyondTheCoveredSpanDoesNotMove) {
  SpecRoom r;
  // Covered span [5, 8) from 5; the narrow room lies before it.
  EXPECT_EQ(RoomCursor(r.upper.list, r.lower.list, 5).earliestStart(5, 3, 8, 2), 5);
  // From -10 the covered span [-10, -7) ends before the narrow room.
  EXPECT_EQ(RoomCursor(r.upper.list, r.lower.list, -10).earliestStart(-10, 3, -7, 2), -10);
  // Ending at 2 and starting no later than 0, the interval covers [-1, 2).
  EXPECT_EQ(RoomCursor(r.upper.list, r.lower.list, 2).latestEnd(0, 3, 2, 2), 2);
  // Ending at 6, it covers [3, 6): the end falls to 2.
  EXPECT_EQ(RoomCursor(r.upper.list, r.lower.list, 6).latestEnd(3, 3, 6, 2), 2);
}

TEST(RoomCursorTest, EmptyPlacementsStopAtTheirOtherBound) {
  SpecRoom r;
  // Length 0 from 1, ending no earlier than 3: an empty placement at 3.
  EXPECT_EQ(RoomCursor(r.upper.list, r.lower.list, 1).earliestStart(1, 0, 3, 2), 3);
  // Length 0 ending at 4, starting no later than 3: an empty placement at 3.
  EXPECT_EQ(RoomCursor(r.upper.list, r.lower.list, 4).latestEnd(3, 0, 4, 2), 3);
  // A height that fits everywhere leaves both where they are.
  EXPECT_EQ(RoomCursor(r.upper.list, r.lower.list, 1).earliestStart(1, 0, 3, 1), 1);
  EXPECT_EQ(RoomCursor(r.upper.list, r.lower.list, 4).latestEnd(3, 0, 4, 1), 4);
}

TEST(RoomCursorTest, NoPlaceUpToTheEndOfTimeAnswersTheInfinity) {
  Profile upper(5), lower(0);
  upper.list.assign(10, kPlusInf, 0);
  EXPECT_EQ(RoomCursor(upper.list, lower.list, 8).earliestStart(8, 3, 11, 2), kPlusInf);
  Profile upper2(0), lower2(0);
  upper2.list.assign(10, kPlusInf, 5);
  EXPECT_EQ(RoomCursor(upper2.list, lower2.list, 12).latestEnd(9, 3, 12, 2), kMinusInf);
  EXPECT_EQ(RoomCursor(upper.list, lower.list, 20).minRoom(20), kMax);
  EXPECT_EQ(RoomCursor(upper.list, lower.list, 20).maxRoom(20), kMinusInf);
}

TEST(RoomCursorTest, RoomsAtTheInfinitiesSaturate) {
  // An unbounded upper profile leaves unbounded room, whatever the lower.
  Profile upper(kPlusInf), lower(7);
  lower.list.assign(0, 5, kPlusInf - 1);
  EXPECT_EQ(RoomCursor(upper.list, lower.list, 0).minRoom(10), kPlusInf);
  // A finite difference beyond the encoding saturates; an unbounded lower
  // profile leaves minus infinity.
  Profile upper2(-(kPlusInf - 5)), lower2(10);
  lower2.list.assign(3, kPlusInf, kPlusInf);
  EXPECT_EQ(RoomCursor(upper2.list, lower2.list, 0).maxRoom(10), kMinusInf);
  EXPECT_EQ(RoomCursor(upper2.list, lower2.list, 0).minRoom(3), kMinusInf);
  // An infinite own contribution given back makes the window unbounded.
  Profile upper3(0), lower3(5);
  EXPECT_EQ(WindowedRoomCursor(upper3.list, lower3.list, 0, 0, 4, kPlusInf).maxRoom(4), kPlusInf);
  EXPECT_EQ(WindowedRoomCursor(upper3.list, lower3.list, 0, 0, 4, kPlusInf).earliestStart(0, 4, 4, 100), 0);
}

TEST(WindowedRoomCursorTest, OwnContributionIsGivenBack) {
  // Capacity 4; the operand's own height 3 is certain on [2, 6).
  Profile upper(4), lower(0);
  lower.list.assign(2, 6, 3);
  EXPECT_EQ(RoomCursor(upper.list, lower.list, 0).earliestStart(0, 4, 4, 3), 6);
  EXPECT_EQ(WindowedRoomCursor(upper.list, lower.list, 0, 2, 6, 3).earliestStart(0, 4, 4, 3), 0);
  EXPECT_EQ(WindowedRoomCursor(upper.list, lower.list, 0, 2, 6, 3).minRoom(8), 4);
  WindowedRoomCursor c(upper.list, lower.list, 0, 2, 6, 3);
  EXPECT_EQ(c.phase(), -1);
  c.advance();
  EXPECT_EQ(c.phase(), 0);
  EXPECT_EQ(c.segmentStart(), 2);
  EXPECT_EQ(c.segmentEnd(), 6);
  c.advance();
  EXPECT_EQ(c.phase(), 1);
}

TEST(IntensityRoomCursorTest, IntensityDividesTheRoom) {
  SModel model;
  // 100% on [0, 4), 0% on [4, 6), 50% on [6, 10); domain [0, 10).
  SConstantFunction* g = model.createConstantFunction({{{0, 100}, {4, 0}, {6, 50}, {10, 0}}});
  Profile upper(200), lower(0);
  lower.list.assign(4, 6, 200);  // no room left, but the intensity is 0 there
  IntensityRoomCursor c(upper.list, lower.list, *g, 0);
  EXPECT_EQ(c.room(), 2);
  c.advance();
  EXPECT_EQ(c.room(), kPlusInf);
  c.advance();
  EXPECT_EQ(c.room(), 4);
  c.advance();
  EXPECT_TRUE(c.exhausted());
  // The zero-intensity stretch never blocks; the room of 2 on [0, 4) does.
  EXPECT_EQ(IntensityRoomCursor(upper.list, lower.list, *g, 0).earliestStart(0, 8, 8, 3), 4);
  EXPECT_EQ(IntensityRoomCursor(upper.list, lower.list, *g, 0).minRoom(10), 2);
  EXPECT_EQ(IntensityRoomCursor(upper.list, lower.list, *g, 0).maxRoom(10), kPlusInf);
  // A room already below 0 under a zero intensity is minus infinity.
  lower.list.assign(4, 6, 300);
  EXPECT_EQ(IntensityRoomCursor(upper.list, lower.list, *g, 5).room(), kMinusInf);
}

TEST(IntensityRoomCursorTest, ZeroIntensityNeverBlocksAndNegativeRoomBlocks) {
  SModel model;
  SConstantFunction* g = model.createConstantFunction({{{0, 0}, {5, 3}, {10, 0}}});
  Profile upper(3), lower(0);
  upper.list.assign(0, 5, 7);
  lower.list.assign(0, 5, 7);  // room 0 under a zero intensity: unbounded
  lower.list.assign(7, 8, 4);  // room -1 under intensity 3: -1 / 3 truncates to 0
  lower.list.assign(8, 9, 7);  // room -4 / 3 = -1
  EXPECT_EQ(IntensityRoomCursor(upper.list, lower.list, *g, 0).earliestStart(0, 2, 2, 1), 0);
  EXPECT_EQ(IntensityRoomCursor(upper.list, lower.list, *g, 0).maxRoom(5), kPlusInf);
  EXPECT_EQ(IntensityRoomCursor(upper.list, lower.list, *g, 5).earliestStart(5, 2, 7, 1), 5);
  EXPECT_EQ(IntensityRoomCursor(upper.list, lower.list, *g, 6).earliestStart(6, 2, 8, 1), 9);
  EXPECT_EQ(IntensityRoomCursor(upper.list, lower.list, *g, 5).minRoom(10), -1);
}

TEST(IntensityRoomCursorTest, PositionsOutsideTheDomainHaveNoEffect) {
  SModel model;
  SConstantFunction* g = model.createConstantFunction({{{0, 100}, {10, 0}}});
  Profile upper(0), lower(0);  // room 0: any positive height is blocked on [0, 10)
  for (const std::int64_t p : {std::int64_t{-3}, std::int64_t{10}, std::int64_t{25}}) {
    EXPECT_TRUE(IntensityRoomCursor(upper.list, lower.list, *g, p).exhausted()) << p;
    EXPECT_EQ(IntensityRoomCursor(upper.list, lower.list, *g, p).earliestStart(p, 4, p + 4, 1), p) << p;
    EXPECT_EQ(IntensityRoomCursor(upper.list, lower.list, *g, p).latestEnd(p - 4, 4, p, 1), p) << p;
    EXPECT_EQ(IntensityRoomCursor(upper.list, lower.list, *g, p).minRoom(p + 10), kMax) << p;
    EXPECT_EQ(IntensityRoomCursor(upper.list, lower.list, *g, p).maxRoom(p + 10), kMinusInf) << p;
    EXPECT_EQ(WindowedIntensityRoomCursor(upper.list, lower.list, *g, p, 0, 5, 1).earliestStart(p, 4, p + 4, 1), p);
    EXPECT_EQ(WindowedIntensityRoomCursor(upper.list, lower.list, *g, p, 0, 5, 1).minRoom(p + 10), kMax);
  }
  // Inside the domain the walk stops at its end: the time beyond never
  // blocks.
  EXPECT_EQ(IntensityRoomCursor(upper.list, lower.list, *g, 4).earliestStart(4, 4, 8, 1), 10);
  EXPECT_EQ(IntensityRoomCursor(upper.list, lower.list, *g, 9).latestEnd(5, 4, 9, 1), 0);
}

TEST(WindowedIntensityRoomCursorTest, OwnContributionFollowsTheIntensity) {
  SModel model;
  SConstantFunction* g = model.createConstantFunction({{{0, 2}, {3, 1}, {8, 0}}});
  // The operand's height 4 is certain on [1, 5): it added 8 on [1, 3) and 4
  // on [3, 5). Capacity 8.
  Profile upper(8), lower(0);
  lower.list.assign(1, 3, 8);
  lower.list.assign(3, 5, 4);
  WindowedIntensityRoomCursor c(upper.list, lower.list, *g, 0, 1, 5, 4);
  std::vector<std::int64_t> rooms, starts;
  while (!c.exhausted()) {
    starts.push_back(c.segmentStart());
    rooms.push_back(c.room());
    c.advance();
  }
  EXPECT_EQ(starts, (std::vector<std::int64_t>{0, 1, 3, 5}));
  EXPECT_EQ(rooms, (std::vector<std::int64_t>{4, 4, 8, 8}));
  EXPECT_EQ(IntensityRoomCursor(upper.list, lower.list, *g, 0).minRoom(8), 0);
  EXPECT_EQ(WindowedIntensityRoomCursor(upper.list, lower.list, *g, 0, 1, 5, 4).minRoom(8), 4);
}

// More steps than any profile of these tests has segments: a walk still
// going after that many steps is stuck.
constexpr int kWalkGuard = 200;

// Walks a fresh cursor created at q to its end, forward and backward, and
// tells what went wrong: a step that does not move to the adjacent segment
// (the segments must tile the line in both directions), or a walk that
// never ends. Empty when both walks end.
template <class Make>
std::string walkFault(Make make, std::int64_t q) {
  for (const bool backward : {false, true}) {
    auto c = make(q);
    int steps = 0;
    while (!c.exhausted()) {
      if (++steps > kWalkGuard) return std::string(backward ? "retreat" : "advance") + " never ends";
      const std::int64_t start = c.segmentStart(), end = c.segmentEnd();
      if (start >= end) return "empty segment [" + std::to_string(start) + ", " + std::to_string(end) + ")";
      if (backward) {
        c.retreat();
        if (!c.exhausted() && c.segmentEnd() != start) {
          return "retreat from [" + std::to_string(start) + ", " + std::to_string(end) + ") reached [" +
                 std::to_string(c.segmentStart()) + ", " + std::to_string(c.segmentEnd()) + ")";
        }
      } else {
        c.advance();
        if (!c.exhausted() && c.segmentStart() != end) {
          return "advance from [" + std::to_string(start) + ", " + std::to_string(end) + ") reached [" +
                 std::to_string(c.segmentStart()) + ", " + std::to_string(c.segmentEnd()) + ")";
        }
      }
    }
  }
  return "";
}

// Capacity 6 under the intensity 2 on [0, 5), 1 on [5, 10). The operand's
// height 2 is certain on [3, 7): it added 4 on [3, 5) and 2 on [5, 7).
// Another load of 2 holds on [7, 9), so that the lower profile keeps the
// level 2 across 7 and only the window's upper bound cuts there. Rooms:
// 3 on [0, 3), 3 on [3, 5), 6 on [5, 7), 4 on [7, 9), 6 on [9, 10).
struct WindowBoundRoom {
  WindowBoundRoom() : upper(6), lower(0) {
    g = model.createConstantFunction({{{0, 2}, {5, 1}, {10, 0}}});
    lower.list.assign(3, 5, 4);
    lower.list.assign(5, 9, 2);
  }
  WindowedIntensityRoomCursor at(std::int64_t p) const {
    return WindowedIntensityRoomCursor(upper.list, lower.list, *g, p, 3, 7, 2);
  }
  SModel model;
  SConstantFunction* g = nullptr;
  Profile upper;
  Profile lower;
};

TEST(WindowedIntensityRoomCursorTest, RetreatCrossesBothWindowBounds) {
  const WindowBoundRoom r;
  WindowedIntensityRoomCursor c = r.at(9);
  std::vector<std::int64_t> starts, ends, rooms, phases;
  for (int guard = 0; !c.exhausted() && guard < 20; ++guard) {
    starts.push_back(c.segmentStart());
    ends.push_back(c.segmentEnd());
    rooms.push_back(c.room());
    phases.push_back(c.phase());
    c.retreat();
  }
  EXPECT_TRUE(c.exhausted());
  EXPECT_EQ(starts, (std::vector<std::int64_t>{9, 7, 5, 3, 0}));
  EXPECT_EQ(ends, (std::vector<std::int64_t>{10, 9, 7, 5, 3}));
  EXPECT_EQ(rooms, (std::vector<std::int64_t>{6, 4, 6, 3, 3}));
  EXPECT_EQ(phases, (std::vector<std::int64_t>{3, 3, 2, 2, 1}));
}

TEST(WindowedIntensityRoomCursorTest, SearchesFromASegmentStartingAtAWindowBound) {
  const WindowBoundRoom r;
  struct Latest {
    std::int64_t startMax, len, c, h, expected;
  };
  for (const std::int64_t p : {0, 3, 5, 7, 8, 9}) {
    ASSERT_EQ(walkFault([&](std::int64_t q) { return r.at(q); }, p), "") << "cursor created at " << p;
  }
  // Height 5 fits only on [5, 7) and [9, 10).
  for (const Latest& q : std::vector<Latest>{
           {5, 2, 7, 5, 7},  // created at the window's upper bound
           {7, 2, 9, 5, 7},  // the segment [7, 9) starting at that bound blocks
           {9, 3, 9, 5, 0},  // no three free units: down to the intensity's start
           {7, 0, 8, 5, 7},  // empty placement, stopped by the blocking segment
           {8, 0, 8, 5, 8},  // empty placement at the start maximum
           {1, 2, 3, 3, 3},  // created at the window's lower bound
           {1, 2, 3, 4, 0},  // [0, 3) blocks height 4
       }) {
    EXPECT_EQ(r.at(q.c).latestEnd(q.startMax, q.len, q.c, q.h), q.expected)
        << "latestEnd(" << q.startMax << ", " << q.len << ", " << q.c << ", " << q.h << ")";
  }
  EXPECT_EQ(r.at(5).earliestStart(5, 2, 7, 5), 5);
  EXPECT_EQ(r.at(5).earliestStart(5, 3, 8, 5), 9);
  EXPECT_EQ(r.at(3).earliestStart(3, 2, 5, 4), 5);
  EXPECT_EQ(r.at(7).minRoom(9), 4);
  EXPECT_EQ(r.at(3).maxRoom(9), 6);
  EXPECT_EQ(r.at(3).minRoom(7), 3);
}

TEST(IntensityRoomCursorTest, DivisionKeepsTheCodes) {
  EXPECT_EQ(divideRoomByIntensity(7, 2), 3);
  EXPECT_EQ(divideRoomByIntensity(-7, 2), -3);
  EXPECT_EQ(divideRoomByIntensity(0, 0), kPlusInf);
  EXPECT_EQ(divideRoomByIntensity(-1, 0), kMinusInf);
  EXPECT_EQ(divideRoomByIntensity(kPlusInf, 3), kPlusInf);
  EXPECT_EQ(divideRoomByIntensity(kMinusInf, 3), kMinusInf);
  EXPECT_EQ(divideRoomByIntensity(kPlusInf, -3), kMinusInf);
  EXPECT_EQ(divideRoomByIntensity(std::numeric_limits<std::int64_t>::min(), 3),
            std::numeric_limits<std::int64_t>::min());
}

// --- oracle ----------------------------------------------------------------------

constexpr std::int64_t kSpan = 30;

// A random scene: profiles given per time unit on [0, kSpan) (constant
// outside), an intensity, a window and its own height.
struct Scene {
  std::vector<std::int64_t> upper, lower;  // index t + 1 for t in [-1, kSpan]
  std::vector<std::pair<std::int64_t, std::int64_t>> g;
  std::int64_t wLo, wHi, v;
  std::string text;
};

std::int64_t at(const std::vector<std::int64_t>& levels, std::int64_t t) {
  return levels[static_cast<std::size_t>(std::clamp<std::int64_t>(t + 1, 0, kSpan + 1))];
}

void fill(SkipList& list, const std::vector<std::int64_t>& levels) {
  list.reset(levels[0]);
  for (std::int64_t t = 0; t <= kSpan; ++t) list.assign(t, t == kSpan ? kPlusInf : t + 1, at(levels, t));
}

// Positions where a segment of the scene starts: the changes of either
// profile and the intensity's steps.
std::vector<std::int64_t> breakpointsOf(const Scene& s) {
  std::vector<std::int64_t> points;
  for (std::int64_t t = 0; t <= kSpan; ++t) {
    if (at(s.upper, t) != at(s.upper, t - 1) || at(s.lower, t) != at(s.lower, t - 1)) points.push_back(t);
  }
  for (auto [px, pv] : s.g) points.push_back(px);
  return points;
}

// With boundsOnBreakpoints, both window bounds are drawn among the
// positions where a segment starts, so that the window's bounds meet the
// other inputs' breakpoints.
Scene drawScene(std::mt19937_64& rng, bool boundsOnBreakpoints = false) {
  Scene s;
  std::uniform_int_distribution<int> level(-2, 8), change(0, 2);
  std::int64_t u = level(rng), l = level(rng) / 2;
  for (std::int64_t i = 0; i <= kSpan + 1; ++i) {
    if (change(rng) == 0) u = level(rng);
    if (change(rng) == 0) l = level(rng) / 2;
    s.upper.push_back(u);
    s.lower.push_back(l);
  }
  std::uniform_int_distribution<int> gStep(1, 6), gValue(0, 3), pos(-2, static_cast<int>(kSpan) + 2);
  std::int64_t x = std::uniform_int_distribution<int>(0, 4)(rng);
  const std::int64_t gEnd = std::uniform_int_distribution<int>(static_cast<int>(x) + 1, static_cast<int>(kSpan))(rng);
  while (x < gEnd) {
    s.g.emplace_back(x, gValue(rng));
    x = std::min(gEnd, x + gStep(rng));
  }
  s.g.emplace_back(gEnd, 0);
  s.wLo = pos(rng);
  s.wHi = pos(rng);
  if (boundsOnBreakpoints) {
    const std::vector<std::int64_t> points = breakpointsOf(s);
    std::uniform_int_distribution<std::size_t> pick(0, points.size() - 1);
    s.wLo = points[pick(rng)];
    s.wHi = points[pick(rng)];
    if (s.wHi < s.wLo) std::swap(s.wLo, s.wHi);
  }
  s.v = std::uniform_int_distribution<int>(0, 4)(rng);
  std::ostringstream text;
  text << "upper:";
  for (std::int64_t v : s.upper) text << " " << v;
  text << "\nlower:";
  for (std::int64_t v : s.lower) text << " " << v;
  text << "\nintensity:";
  for (auto [px, pv] : s.g) text << " (" << px << "," << pv << ")";
  text << "\nwindow [" << s.wLo << ", " << s.wHi << ") v " << s.v;
  s.text = text.str();
  return s;
}

enum class Kind { Plain, Windowed, Intensity, WindowedIntensity };

const char* kindName(Kind k) {
  switch (k) {
    case Kind::Plain: return "plain";
    case Kind::Windowed: return "windowed";
    case Kind::Intensity: return "intensity";
    case Kind::WindowedIntensity: return "windowed intensity";
  }
  return "";
}

bool usesIntensity(Kind k) { return k == Kind::Intensity || k == Kind::WindowedIntensity; }

std::int64_t gAt(const Scene& s, std::int64_t t) {
  for (std::size_t i = 0; i + 1 < s.g.size(); ++i) {
    if (s.g[i].first <= t && t < s.g[i + 1].first) return s.g[i].second;
  }
  return -1;
}

bool inDomain(const Scene& s, std::int64_t t) { return t >= s.g.front().first && t < s.g.back().first; }

// The room of a kind at time t, from the per-unit levels.
std::int64_t roomAt(const Scene& s, Kind k, std::int64_t t) {
  std::int64_t r = at(s.upper, t) - at(s.lower, t);
  const bool inWindow = s.wLo < s.wHi && s.wLo <= t && t < s.wHi;
  if (!usesIntensity(k)) return k == Kind::Windowed && inWindow ? r + s.v : r;
  const std::int64_t g = gAt(s, t);
  if (k == Kind::WindowedIntensity && inWindow) r += s.v * g;
  if (g == 0) return r >= 0 ? kPlusInf : kMinusInf;
  return r / g;
}

// The room blocks height h at t (the intensity kinds block only on the
// intensity's domain).
bool blocks(const Scene& s, Kind k, std::int64_t t, std::int64_t h) {
  if (usesIntensity(k) && !inDomain(s, t)) return false;
  return roomAt(s, k, t) < h;
}

bool spanFree(const Scene& s, Kind k, std::int64_t lo, std::int64_t hi, std::int64_t h) {
  for (std::int64_t t = lo; t < hi; ++t) {
    if (blocks(s, k, t, h)) return false;
  }
  return true;
}

constexpr std::int64_t kScanLo = -40;
constexpr std::int64_t kScanHi = kSpan + 40;

std::int64_t scanEarliest(const Scene& s, Kind k, std::int64_t a, std::int64_t len, std::int64_t endMin,
                          std::int64_t h) {
  if (usesIntensity(k) && !inDomain(s, a)) return a;
  for (std::int64_t x = a; x < kScanHi; ++x) {
    if (spanFree(s, k, x, std::max(x + len, endMin), h)) return x;
  }
  return kPlusInf;
}

std::int64_t scanLatest(const Scene& s, Kind k, std::int64_t startMax, std::int64_t len, std::int64_t c,
                        std::int64_t h) {
  if (usesIntensity(k) && !inDomain(s, c)) return c;
  for (std::int64_t y = c; y > kScanLo; --y) {
    if (spanFree(s, k, std::min(y - len, startMax), y, h)) return y;
  }
  return kMinusInf;
}

// The room extremes over [p, end) (the intensity's domain only).
std::pair<std::int64_t, std::int64_t> scanRoomRange(const Scene& s, Kind k, std::int64_t p, std::int64_t end) {
  std::int64_t lo = kMax, hi = kMinusInf;
  if (usesIntensity(k) && !inDomain(s, p)) return {lo, hi};
  for (std::int64_t t = p; t < end; ++t) {
    if (usesIntensity(k) && !inDomain(s, t)) break;
    lo = std::min(lo, roomAt(s, k, t));
    hi = std::max(hi, roomAt(s, k, t));
  }
  return {lo, hi};
}

struct Searches {
  std::int64_t earliest, latest, minRoom, maxRoom;
};

template <class Make>
Searches runSearches(Make make, std::int64_t a, std::int64_t len, std::int64_t endMin, std::int64_t startMax,
                     std::int64_t c, std::int64_t h, std::int64_t p, std::int64_t end) {
  return {make(a).earliestStart(a, len, endMin, h), make(c).latestEnd(startMax, len, c, h), make(p).minRoom(end),
          make(p).maxRoom(end)};
}

Searches searchKind(const Scene& s, const SkipList& upper, const SkipList& lower, const SConstantFunction& g, Kind k,
                    std::int64_t a, std::int64_t len, std::int64_t endMin, std::int64_t startMax, std::int64_t c,
                    std::int64_t h, std::int64_t p, std::int64_t end) {
  switch (k) {
    case Kind::Plain:
      return runSearches([&](std::int64_t q) { return RoomCursor(upper, lower, q); }, a, len, endMin, startMax, c,
                         h, p, end);
    case Kind::Windowed:
      return runSearches([&](std::int64_t q) { return WindowedRoomCursor(upper, lower, q, s.wLo, s.wHi, s.v); }, a,
                         len, endMin, startMax, c, h, p, end);
    case Kind::Intensity:
      return runSearches([&](std::int64_t q) { return IntensityRoomCursor(upper, lower, g, q); }, a, len, endMin,
                         startMax, c, h, p, end);
    case Kind::WindowedIntensity:
      return runSearches(
          [&](std::int64_t q) { return WindowedIntensityRoomCursor(upper, lower, g, q, s.wLo, s.wHi, s.v); }, a, len,
          endMin, startMax, c, h, p, end);
  }
  return {};
}

std::string walkFaultOfKind(const Scene& s, const SkipList& upper, const SkipList& lower, const SConstantFunction& g,
                            Kind k, std::int64_t q) {
  switch (k) {
    case Kind::Plain: return walkFault([&](std::int64_t p) { return RoomCursor(upper, lower, p); }, q);
    case Kind::Windowed:
      return walkFault([&](std::int64_t p) { return WindowedRoomCursor(upper, lower, p, s.wLo, s.wHi, s.v); }, q);
    case Kind::Intensity:
      return walkFault([&](std::int64_t p) { return IntensityRoomCursor(upper, lower, g, p); }, q);
    case Kind::WindowedIntensity:
      return walkFault(
          [&](std::int64_t p) { return WindowedIntensityRoomCursor(upper, lower, g, p, s.wLo, s.wHi, s.v); }, q);
  }
  return "";
}

// Every search of every kind against the per-time-unit scans. The walks
// from each creation point are checked first, so that a cursor that would
// loop fails the test instead of blocking it.
void checkSearches(const Scene& s, const SkipList& upper, const SkipList& lower, const SConstantFunction& g,
                   std::int64_t a, std::int64_t len, std::int64_t endMin, std::int64_t startMax, std::int64_t c,
                   std::int64_t h, std::int64_t p, std::int64_t end) {
  for (Kind k : {Kind::Plain, Kind::Windowed, Kind::Intensity, Kind::WindowedIntensity}) {
    std::ostringstream query_text;
    query_text << kindName(k) << ": earliestStart(" << a << ", " << len << ", " << endMin << ", " << h
               << "), latestEnd(" << startMax << ", " << len << ", " << c << ", " << h << "), rooms from " << p
               << " to " << end << "\n"
               << s.text;
    for (const std::int64_t q : {a, c, p}) {
      const std::string fault = walkFaultOfKind(s, upper, lower, g, k, q);
      ASSERT_EQ(fault, "") << "cursor created at " << q << "\n" << query_text.str();
    }
    const Searches got = searchKind(s, upper, lower, g, k, a, len, endMin, startMax, c, h, p, end);
    const std::int64_t endMinUsed = std::max(endMin, a);
    if (endMinUsed == endMin) {
      ASSERT_EQ(got.earliest, scanEarliest(s, k, a, len, endMin, h)) << query_text.str();
    }
    if (startMax <= c) {
      ASSERT_EQ(got.latest, scanLatest(s, k, startMax, len, c, h)) << query_text.str();
    }
    const auto [lo, hi] = scanRoomRange(s, k, p, end);
    ASSERT_EQ(got.minRoom, lo) << query_text.str();
    ASSERT_EQ(got.maxRoom, hi) << query_text.str();
  }
}

TEST(RoomCursorsOracleTest, EverySearchOfEveryKindMatchesAScanPerTimeUnit) {
  std::mt19937_64 rng(31206);
  SModel model;
  for (int round = 0; round < 400; ++round) {
    const Scene s = drawScene(rng);
    Profile upper(0), lower(0);
    fill(upper.list, s.upper);
    fill(lower.list, s.lower);
    SConstantFunction* g = model.createConstantFunction({s.g});
    std::uniform_int_distribution<int> pos(-4, static_cast<int>(kSpan) + 4), length(0, 6), slack(0, 5),
        height(0, 5);
    for (int query = 0; query < 8; ++query) {
      const std::int64_t a = pos(rng), len = length(rng), endMin = a + len + slack(rng) - (query % 2) * 2;
      const std::int64_t c = pos(rng), startMax = c - len - slack(rng) + (query % 3 == 0 ? 2 : 0);
      const std::int64_t h = height(rng), p = pos(rng), end = pos(rng);
      ASSERT_NO_FATAL_FAILURE(checkSearches(s, upper.list, lower.list, *g, a, len, endMin, startMax, c, h, p, end));
    }
  }
}

// The window's bounds on the other inputs' breakpoints, and the searches
// started on or next to a window bound, where a walk crosses the window's
// bound together with a profile or intensity step.
TEST(RoomCursorsOracleTest, SearchesFromWindowBoundsMatchAScanPerTimeUnit) {
  std::mt19937_64 rng(7);
  SModel model;
  for (int round = 0; round < 400; ++round) {
    const Scene s = drawScene(rng, true);
    Profile upper(0), lower(0);
    fill(upper.list, s.upper);
    fill(lower.list, s.lower);
    SConstantFunction* g = model.createConstantFunction({s.g});
    std::uniform_int_distribution<int> pos(-4, static_cast<int>(kSpan) + 4), length(0, 6), slack(0, 5),
        height(0, 5), shift(-1, 1);
    const std::int64_t bounds[] = {s.wLo, s.wHi};
    for (int query = 0; query < 8; ++query) {
      // Created on a bound (or one unit beside it) in most queries.
      const std::int64_t near = bounds[query % 2] + (query % 4 < 2 ? 0 : shift(rng));
      const std::int64_t a = query % 3 == 2 ? pos(rng) : near, len = length(rng);
      const std::int64_t endMin = a + len + slack(rng) - (query % 2) * 2;
      const std::int64_t c = query % 3 == 1 ? pos(rng) : near;
      const std::int64_t startMax = c - len - slack(rng) + (query % 3 == 0 ? 2 : 0);
      const std::int64_t h = height(rng), p = query % 2 == 0 ? near : pos(rng), end = pos(rng);
      ASSERT_NO_FATAL_FAILURE(checkSearches(s, upper.list, lower.list, *g, a, len, endMin, startMax, c, h, p, end));
    }
  }
}

}  // namespace room_cursors_test
}  // namespace vorlan
