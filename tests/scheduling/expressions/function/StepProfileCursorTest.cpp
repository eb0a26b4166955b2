// Profile cursors: the walk of A - B + pulse segment by segment, ties of
// breakpoints, the pulse phases, saturated levels, walks back, and random
// profiles against a per-time-unit scan; then the two variable operations
// the cumul functions subscribe through (profile listeners of function
// variables, tightened interval bounds).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/engine/variables/SFunctionVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"
#include "scheduling/expressions/function/StepProfileCursor.h"

namespace vorlan {
namespace step_profile_cursor_test {

constexpr std::int64_t kMinusInf = SkipList::kMinusInfinity;
constexpr std::int64_t kPlusInf = SkipList::kPlusInfinity;
// The lowest 64-bit value marks a level that is not defined. It is kept apart from minus infinity,
// and the level cases expect it to pass through the sum.
constexpr std::int64_t kUndefined = std::numeric_limits<std::int64_t>::min();

// Half-open, so the end of one segment is the start of the next. The defaulted comparison lets
// whole walks be compared as vectors.
struct Segment {
  std::int64_t start;
  std::int64_t end;
  std::int64_t value;
  friend bool operator==(const Segment&, const Segment&) = default;
};

std::ostream& operator<<(std::ostream& out, const Segment& s) {
  return out << "[" << s.start << ", " << s.end << "):" << s.value;
}

// A profile owning its random state.
struct Profile {
  // seed is declared before list and so is initialized first; the list's constructor receives its
  // address.
  explicit Profile(std::int64_t initial) : list(&seed, initial, 16) {}
  std::uint32_t seed = 7;
  SkipList list;
};

// Every segment of a walk from t, in the order visited: forward up to the
// end of the walk, or backward.
std::vector<Segment> walk(const SkipList& a, const SkipList& b, std::int64_t pa, std::int64_t pb, std::int64_t h,
                          std::int64_t t, bool backward) {
  StepProfileCursor c;
  // The cursor lands on the segment that contains t, so the first segment recorded may start
  // before t.
  c.position(a, b, pa, pb, h, t);
  std::vector<Segment> out;
  while (!c.done()) {
    out.push_back({c.segmentStart(), c.nextBreakpoint(), c.value()});
    // A cursor that never reports its end stops here and fails the comparison instead of hanging
    // the test.
    if (out.size() > 1000) break;
    // Walking back records the segments from late to early; callers that need time order must
    // reverse the result.
    backward ? c.stepBack() : c.advance();
  }
  return out;
}

std::vector<Segment> walkForward(const SkipList& a, const SkipList& b, std::int64_t pa, std::int64_t pb,
                                 std::int64_t h, std::int64_t t) {
  return walk(a, b, pa, pb, h, t, false);
}

std::vector<Segment> walkBackward(const SkipList& a, const SkipList& b, std::int64_t pa, std::int64_t pb,
                                  std::int64_t h, std::int64_t t) {
  return walk(a, b, pa, pb, h, t, true);
}

// The level is 2 - 1 = 1 from 0, 1 + 3 = 4 inside the pulse [4, 8), 1 again, and 5 - 1 = 4 from 10
// on. The pulse bounds cut segments although neither profile changes there.
TEST(StepProfileCursorTest, WalksTheDifferenceWithAPulse) {
  Profile a(0), b(0);
  a.list.assign(0, 10, 2);
  a.list.assign(10, kPlusInf, 5);
  b.list.assign(0, kPlusInf, 1);
  EXPECT_EQ(walkForward(a.list, b.list, 4, 8, 3, 0),
            (std::vector<Segment>{{0, 4, 1}, {4, 8, 4}, {8, 10, 1}, {10, kPlusInf, 4}}));
}

TEST(StepProfileCursorTest, BreakpointsOnTheSameTimeMoveInOneAdvance) {
  Profile a(0), b(0);
  a.list.assign(5, kPlusInf, 7);
  b.list.assign(5, kPlusInf, 3);
  // The pulse ends on the same time as well.
  StepProfileCursor c;
  c.position(a.list, b.list, 2, 5, 1, 3);
  EXPECT_EQ(c.segmentStart(), 2);
  EXPECT_EQ(c.nextBreakpoint(), 5);
  EXPECT_EQ(c.value(), 1);
  // Both profiles and the pulse change at 5. One step must take in all three, giving 7 - 3 = 4
  // without the pulse; moving them one at a time would show a segment of no length with a mixed
  // value.
  c.advance();
  EXPECT_EQ(c.pulseState(), 1);
  EXPECT_EQ(c.segmentStart(), 5);
  EXPECT_EQ(c.nextBreakpoint(), kPlusInf);
  EXPECT_EQ(c.value(), 4);
  // Stepping back over the shared breakpoint must undo all three changes, so the value is 0 - 0 +
  // 1 again.
  c.stepBack();
  EXPECT_EQ(c.pulseState(), 0);
  EXPECT_EQ(c.segmentStart(), 2);
  EXPECT_EQ(c.value(), 1);
}

// state is -1 before the pulse, 0 inside it and 1 from its end on. The segments are those of a
// forward walk from t.
struct PulseCase {
  const char* name;
  std::int64_t t;
  std::int32_t state;
  std::vector<Segment> segments;
};

TEST(StepProfileCursorTest, PulsePhaseFollowsThePosition) {
  // Both profiles are flat, so the pulse [4, 8) of height 3 makes the only cuts. Its end is
  // exclusive: at 8 the phase is already 1 and the level is back at 10.
  Profile a(10), b(0);
  const std::vector<PulseCase> cases = {
      {"before", 1, -1, {{kMinusInf, 4, 10}, {4, 8, 13}, {8, kPlusInf, 10}}},
      {"inside", 4, 0, {{4, 8, 13}, {8, kPlusInf, 10}}},
      {"at the end", 8, 1, {{8, kPlusInf, 10}}},
      {"after", 50, 1, {{8, kPlusInf, 10}}},
  };
  for (const PulseCase& pc : cases) {
    StepProfileCursor c;
    c.position(a.list, b.list, 4, 8, 3, pc.t);
    EXPECT_EQ(c.pulseState(), pc.state) << pc.name;
    EXPECT_EQ(walkForward(a.list, b.list, 4, 8, 3, pc.t), pc.segments) << pc.name;
  }
  // An empty pulse adds nothing and cuts nothing.
  EXPECT_EQ(walkForward(a.list, b.list, 6, 6, 3, 0), (std::vector<Segment>{{kMinusInf, kPlusInf, 10}}));
  // Bounds in reverse order count as an empty pulse too.
  EXPECT_EQ(walkForward(a.list, b.list, 6, 2, 3, 0), (std::vector<Segment>{{kMinusInf, kPlusInf, 10}}));
}

struct LevelCase {
  std::int64_t a;
  std::int64_t b;
  std::int64_t h;
  std::int64_t expected;
};

// Sums that reach or pass an infinity stay on it: minus infinity is not lifted by a height of 100,
// and plus infinity - 5 + 10 is plus infinity. Equal infinities cancel to 0, and an undefined
// input makes the result undefined whichever of the three it is.
TEST(StepProfileCursorTest, LevelsSumAtTheInfinities) {
  const std::vector<LevelCase> cases = {
      {kPlusInf, 5, 0, kPlusInf},
      {5, kMinusInf, 0, kPlusInf},
      {5, kPlusInf, 0, kMinusInf},
      {kMinusInf, 5, 100, kMinusInf},
      {kPlusInf - 1, -10, 0, kPlusInf},
      {kMinusInf + 1, 10, 0, kMinusInf},
      {kPlusInf - 5, 0, 10, kPlusInf},
      {0, 0, kPlusInf, kPlusInf},
      {kPlusInf, kPlusInf, 0, 0},
      {kUndefined, 0, 0, kUndefined},
      {0, kUndefined, 0, kUndefined},
      {0, 0, kUndefined, kUndefined},
      {7, 3, -2, 2},
  };
  for (const LevelCase& lc : cases) {
    Profile a(lc.a), b(lc.b);
    StepProfileCursor c;
    // The pulse spans the whole line, so h takes part in the level at the tested time 0.
    c.position(a.list, b.list, kMinusInf, kPlusInf, lc.h, 0);
    EXPECT_EQ(c.value(), lc.expected) << lc.a << " - " << lc.b << " + " << lc.h;
  }
}

// The level changes at 3 and 6 only, as the pulse [0, 0) is empty and makes no cut at 0. Stepping
// past the last segment, or back before the first, sets done.
TEST(StepProfileCursorTest, WalkEndsPastTheLastAndBeforeTheFirstSegment) {
  Profile a(1), b(0);
  a.list.assign(3, 6, 4);
  StepProfileCursor c;
  c.position(a.list, b.list, 0, 0, 0, 4);
  c.advance();
  EXPECT_EQ(c.segmentStart(), 6);
  c.advance();
  EXPECT_TRUE(c.done());
  // The cursor has run off the end, so it is positioned anew before the walk back.
  c.position(a.list, b.list, 0, 0, 0, 4);
  c.stepBack();
  EXPECT_EQ(c.segmentStart(), kMinusInf);
  EXPECT_EQ(c.nextBreakpoint(), 3);
  c.stepBack();
  EXPECT_TRUE(c.done());
}

// --- oracle ------------------------------------------------------------------

constexpr std::int64_t kSpan = 40;

struct Instance {
  std::vector<std::int64_t> a;  // levels at -1 .. kSpan (index t + 1); -1 stands for below 0
  std::vector<std::int64_t> b;
  std::int64_t pa, pb, h;
  std::string text;
};

// Level of a profile built from per-unit levels: the level of index 0 holds
// before 0, that of index kSpan + 1 from kSpan on.
std::int64_t levelAt(const std::vector<std::int64_t>& levels, std::int64_t t) {
  const std::int64_t i = std::clamp<std::int64_t>(t + 1, 0, kSpan + 1);
  return levels[static_cast<std::size_t>(i)];
}

void fill(SkipList& list, const std::vector<std::int64_t>& levels) {
  // The reset puts the level of index 0 on the whole line, so it remains before 0 once the units
  // are written. The last unit runs to plus infinity, which matches the clamp in levelAt.
  list.reset(levels[0]);
  for (std::int64_t t = 0; t <= kSpan; ++t) {
    list.assign(t, t == kSpan ? kPlusInf : t + 1, levels[static_cast<std::size_t>(t + 1)]);
  }
}

Instance drawInstance(std::mt19937_64& rng) {
  Instance in;
  std::uniform_int_distribution<int> level(-3, 6);
  std::uniform_int_distribution<int> change(0, 3);
  std::int64_t la = level(rng), lb = level(rng);
  for (std::int64_t i = 0; i <= kSpan + 1; ++i) {
    // A level is redrawn with a chance of one in four, so profiles have runs of equal units as
    // well as single steps, and the two profiles change at times that sometimes coincide.
    if (change(rng) == 0) la = level(rng);
    if (change(rng) == 0) lb = level(rng);
    in.a.push_back(la);
    in.b.push_back(lb);
  }
  std::uniform_int_distribution<int> pos(-3, static_cast<int>(kSpan) + 3);
  // The two bounds are drawn independently, so empty and reversed pulses occur, as do pulses that
  // begin before 0 or end past kSpan. The height may be negative.
  in.pa = pos(rng);
  in.pb = pos(rng);
  in.h = level(rng);
  std::ostringstream text;
  text << "a:";
  for (std::int64_t v : in.a) text << " " << v;
  text << "\nb:";
  for (std::int64_t v : in.b) text << " " << v;
  text << "\npulse [" << in.pa << ", " << in.pb << ") h " << in.h;
  in.text = text.str();
  return in;
}

// The reference value for one time unit. The levels are small, so plain arithmetic is enough and
// saturation plays no part.
std::int64_t scanValue(const Instance& in, std::int64_t t) {
  std::int64_t v = levelAt(in.a, t) - levelAt(in.b, t);
  if (in.pa < in.pb && in.pa <= t && t < in.pb) v += in.h;
  return v;
}

// Checks that the segments tile from their first start to their last end,
// that each is constant over the scanned times, and that every change of
// an input inside the scanned span is a segment bound.
void checkSegments(const Instance& in, const std::vector<Segment>& segments, const std::string& what) {
  // A bound at which nothing changes is accepted, so the profiles may keep breakpoints between
  // equal levels. A missing bound or a wrong level is not.
  ASSERT_FALSE(segments.empty()) << what << "\n" << in.text;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const Segment& s = segments[i];
    ASSERT_LT(s.start, s.end) << what << " segment " << i << "\n" << in.text;
    if (i > 0) {
      ASSERT_EQ(segments[i - 1].end, s.start) << what << " segment " << i << "\n" << in.text;
    }
    // The infinite ends are clipped to [-5, kSpan + 5). Profile changes lie in 0..kSpan and pulse
    // bounds in -3..kSpan + 3, so each change falls inside the scan.
    const std::int64_t lo = std::max<std::int64_t>(s.start, -5);
    const std::int64_t hi = std::min<std::int64_t>(s.end, kSpan + 5);
    for (std::int64_t t = lo; t < hi; ++t) {
      ASSERT_EQ(s.value, scanValue(in, t)) << what << " at " << t << "\n" << in.text;
    }
  }
  std::vector<std::int64_t> cuts;
  for (std::int64_t t = -4; t < kSpan + 5; ++t) {
    const bool aCut = levelAt(in.a, t) != levelAt(in.a, t - 1);
    const bool bCut = levelAt(in.b, t) != levelAt(in.b, t - 1);
    const bool pCut = in.pa < in.pb && (t == in.pa || t == in.pb);
    if (aCut || bCut || pCut) cuts.push_back(t);
  }
  for (std::int64_t t : cuts) {
    // A walk covers the line only from its first segment on, or up to its last, so cuts at or
    // beyond those ends are not expected inside it.
    if (t <= segments.front().start || t >= segments.back().end) continue;
    const bool bound = std::any_of(segments.begin(), segments.end(), [t](const Segment& s) { return s.start == t; });
    ASSERT_TRUE(bound) << what << ": " << t << " is not a segment bound\n" << in.text;
  }
}

TEST(StepProfileCursorTest, RandomWalksMatchAScanPerTimeUnit) {
  std::mt19937_64 rng(20261230);
  for (int round = 0; round < 300; ++round) {
    const Instance in = drawInstance(rng);
    Profile a(0), b(0);
    fill(a.list, in.a);
    fill(b.list, in.b);
    std::uniform_int_distribution<int> pos(-4, static_cast<int>(kSpan) + 4);
    const std::int64_t t = pos(rng);
    const std::vector<Segment> forward = walkForward(a.list, b.list, in.pa, in.pb, in.h, t);
    checkSegments(in, forward, "forward from " + std::to_string(t));
    // The first segment must contain the position, and the walk must reach plus infinity.
    ASSERT_LE(forward.front().start, t) << in.text;
    ASSERT_GT(forward.front().end, t) << in.text;
    ASSERT_EQ(forward.back().end, kPlusInf) << in.text;
    std::vector<Segment> backward = walkBackward(a.list, b.list, in.pa, in.pb, in.h, t);
    // Reversed into time order, the backward walk can go through the same tiling check.
    std::reverse(backward.begin(), backward.end());
    checkSegments(in, backward, "backward from " + std::to_string(t));
    ASSERT_EQ(backward.front().start, kMinusInf) << in.text;
    // Both walks begin on the segment that contains t, so the last backward segment in time order
    // equals the first forward one.
    ASSERT_EQ(backward.back(), forward.front()) << in.text;
  }
}

TEST(ProfilePairCursorTest, RandomWalksMatchAScanPerTimeUnit) {
  std::mt19937_64 rng(7);
  for (int round = 0; round < 200; ++round) {
    Instance in = drawInstance(rng);
    // The pair cursor takes no pulse. An empty one makes scanValue return the plain difference and
    // adds no cuts to the check.
    in.pa = in.pb = 0;
    Profile a(0), b(0);
    fill(a.list, in.a);
    fill(b.list, in.b);
    std::uniform_int_distribution<int> pos(-4, static_cast<int>(kSpan) + 4);
    const std::int64_t t = pos(rng);
    ProfilePairCursor c;
    c.position(a.list, b.list, t);
    std::vector<Segment> segments;
    while (!c.done() && segments.size() < 1000) {
      // The cursor exposes the two pieces and not their difference, so the test subtracts them
      // itself.
      segments.push_back({c.segmentStart(), c.nextBreakpoint(), c.pieceA().value - c.pieceB().value});
      c.advance();
    }
    checkSegments(in, segments, "pair walk from " + std::to_string(t));
    ASSERT_EQ(segments.back().end, kPlusInf) << in.text;
  }
}

// --- variable operations ------------------------------------------------------------

TEST(StepProfileCursorTest, ProfileListenersRunForTheProfileThatChanged) {
  SModel model;
  SFunctionVar* f = model.createFunctionVar(0, 10, 8);
  int minCalls = 0, maxCalls = 0;
  // The comma expression counts the call and then returns false. The counters are held by
  // reference and must outlive the propagations.
  f->addMinProfileListener(stest::makeListener(model, [&minCalls] { return ++minCalls, false; }));
  f->addMaxProfileListener(stest::makeListener(model, [&maxCalls] { return ++maxCalls, false; }));
  ASSERT_TRUE(f->raiseMin(0, 5, 3));
  model.propagate();
  EXPECT_EQ(minCalls, 1);
  EXPECT_EQ(maxCalls, 0);
  ASSERT_TRUE(f->lowerMax(2, 4, 6));
  model.propagate();
  // The count of the min listener must stay at 1: the second change touches the upper profile
  // alone, so only the max listener runs.
  EXPECT_EQ(minCalls, 1);
  EXPECT_EQ(maxCalls, 1);
}

// change is a plain function pointer, so the lambdas in the table cannot capture anything.
struct TightenCase {
  const char* name;
  void (*change)(SIntervalDomain&);
  bool tightened;
};

// A bound counts as tightened when a min rose or a max fell against the saved domain. Widening
// alone does not count, and one narrowed bound is enough even if another widened, as in the last
// case.
TEST(StepProfileCursorTest, IntervalBoundsTightenedOnlyWhenABoundNarrowed) {
  const std::vector<TightenCase> cases = {
      {"unchanged", [](SIntervalDomain&) {}, false},
      {"widened", [](SIntervalDomain& d) { d.startMin -= 1, d.endMax += 2, d.lengthMax += 1; }, false},
      {"length min rose", [](SIntervalDomain& d) { d.lengthMin += 1; }, true},
      {"length max fell", [](SIntervalDomain& d) { d.lengthMax -= 1; }, true},
      {"start min rose", [](SIntervalDomain& d) { d.startMin += 1; }, true},
      {"start max fell", [](SIntervalDomain& d) { d.startMax -= 1; }, true},
      {"end min rose", [](SIntervalDomain& d) { d.endMin += 1; }, true},
      {"end max fell, start min widened", [](SIntervalDomain& d) { d.endMax -= 1, d.startMin -= 1; }, true},
  };
  for (const TightenCase& tc : cases) {
    SModel model;
    SIntervalVar* x = model.createIntervalVar(false, 0, 20, 5, 30, 2, 10);
    // The saved copy is the baseline. The change is then written straight into the domain, so the
    // comparison sees exactly that edit and no propagation.
    x->lastDomain = x->domain;
    tc.change(x->domain);
    EXPECT_EQ(x->boundsTightened(), tc.tightened) << tc.name;
  }
}

}  // namespace step_profile_cursor_test
}  // namespace vorlan
