/*
 * Checks the record of an interval variable, which holds ranges for start, end and length and a
 * void range that says whether the interval may be absent (1) or present (0). Fixed cases pin the
 * results of normalising, narrowing, joining and querying a record, and the domain tests add the
 * rule that a change notifies the listeners once and a repeat does not. The oracle tests draw
 * small integer records from fixed seeds, list the points each record allows and compare these
 * sets before and after an operation. Normalised records are the common ground, since the change
 * flags and the tight ranges are stated for them.
 */
#include "presolve/domains/IntervalDomain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/domains/RecordingListener.h"

namespace vorlan {
namespace interval_domain_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
const DoubleInterval kEmpty = DoubleInterval::empty();

IntervalBounds record(DoubleInterval start, DoubleInterval end, DoubleInterval length, DoubleInterval voidRange) {
  return IntervalBounds{start, end, length, voidRange};
}

// The drawn ends are integers or infinities, which format alike in every
// rounding mode.
std::string rangeText(DoubleInterval x) {
  std::ostringstream out;
  out << "[" << x.lo << ", " << x.hi << "]";
  return out.str();
}

std::string describe(const IntervalBounds& b) {
  return "start " + rangeText(b.start) + ", end " + rangeText(b.end) + ", length " + rangeText(b.length) + ", void " +
         rangeText(b.void_);
}

void expectRecord(const IntervalBounds& actual, const IntervalBounds& expected, const std::string& what) {
  EXPECT_TRUE(actual.start == expected.start && actual.end == expected.end && actual.length == expected.length &&
              actual.void_ == expected.void_)
      << what << "\n  actual:   " << describe(actual) << "\n  expected: " << describe(expected);
}

TEST(IntervalDomainTest, FullRecordText) {
  EXPECT_EQ(IntervalBounds::full().toString(),
            "start = -inf..inf, end = -inf..inf, length = 0..inf, count = 0..inf, void = 0..1");
  IntervalDomainManager manager;
  EXPECT_EQ(manager.create()->toString(),
            "{ start = -inf..inf, end = -inf..inf, length = 0..inf, count = 0..inf, void = 0..1 }");
  EXPECT_EQ(IntervalBounds::empty().toString(),
            "start = 1..-1, end = 1..-1, length = 1..-1, count = 1..-1, void = 1..-1");
}

// The length can be at most 20 - 0 = 20. The end is exclusive, so the largest value is 19. Count 3
// rules out the void interval, whose count is 0, and fixes the length at 3; then start is at least
// 5 - 3 = 2 and end at most 10 + 3 = 13.
TEST(IntervalDomainTest, NormalisationThenRestrictCount) {
  IntervalBounds b = record({0, 10}, {5, 20}, {0, kInf}, {0, 1});
  EXPECT_TRUE(b.normalize());
  expectRecord(b, record({0, 10}, {5, 20}, {0, 20}, {0, 1}), "normalised");
  EXPECT_EQ(b.count(), (DoubleInterval{0, 20}));
  EXPECT_EQ(b.valueRange(), (DoubleInterval{0, 19}));

  EXPECT_TRUE(b.restrictCount({3, 3}));
  expectRecord(b, record({2, 10}, {5, 13}, {3, 3}, {0, 0}), "after restrictCount([3, 3])");
  EXPECT_EQ(b.toString(), "start = 2..10, end = 5..13, length = 3, count = 3, void = 0");
  EXPECT_FALSE(b.restrictCount({3, 3}));
}

// One narrowing of a normalised record: the expected record, change flag,
// count and emptiness.
struct NarrowingCase {
  const char* name;
  IntervalBounds before;
  std::function<bool(IntervalBounds&)> apply;
  IntervalBounds after;
  bool changed;
  DoubleInterval count;
  bool empty;
};

// Count 0 has two readings: void, or present with length 0. Length 2..5 leaves just the void one;
// length 0..20 keeps both, and start = end then confines both to 5..10. Count 0..4 gives start
// from 5 - 4 = 1 and end up to 10 + 4 = 14. Count 25..30 exceeds length 20 and excludes 0, so
// nothing remains. In the intersection, start 3..10 and end 5..8 cut start to 3..8 and length to 8
// - 3 = 5.
TEST(IntervalDomainTest, NarrowingsOfTheRecord) {
  const IntervalBounds present = record({0, 10}, {5, 20}, {0, 20}, {0, 1});
  const IntervalBounds voidOnly = record(kEmpty, kEmpty, kEmpty, {1, 1});
  const NarrowingCase cases[] = {
      {"count 0 with length 2..5 makes it void", record({0, 10}, {2, 15}, {2, 5}, {0, 1}),
       [](IntervalBounds& b) { return b.restrictCount({0, 0}); }, voidOnly, true, {0, 0}, false},
      {"count 0..0 with length containing 0 keeps both", present,
       [](IntervalBounds& b) { return b.restrictCount({0, 0}); }, record({5, 10}, {5, 10}, {0, 0}, {0, 1}), true,
       {0, 0}, false},
      {"count 0..4 keeps void possible", present, [](IntervalBounds& b) { return b.restrictCount({0, 4}); },
       record({1, 10}, {5, 14}, {0, 4}, {0, 1}), true, {0, 4}, false},
      {"count 25..30 cannot be present", present, [](IntervalBounds& b) { return b.restrictCount({25, 30}); },
       record(kEmpty, kEmpty, kEmpty, kEmpty), true, kEmpty, true},
      {"count 0..inf changes nothing", present, [](IntervalBounds& b) { return b.restrictCount({0, kInf}); }, present,
       false, {0, 20}, false},
      {"requireVoid", present, [](IntervalBounds& b) { return b.requireVoid(); }, voidOnly, true, {0, 0}, false},
      {"requireVoid of a void record", voidOnly, [](IntervalBounds& b) { return b.requireVoid(); }, voidOnly, false,
       {0, 0}, false},
      {"makeInconsistent", present, [](IntervalBounds& b) { return b.makeInconsistent(); },
       record(kEmpty, kEmpty, kEmpty, kEmpty), true, kEmpty, true},
      {"makeInconsistent of a void record", voidOnly, [](IntervalBounds& b) { return b.makeInconsistent(); },
       record(kEmpty, kEmpty, kEmpty, kEmpty), true, kEmpty, true},
      {"intersect", present,
       [](IntervalBounds& b) { return b.intersect(record({3, kInf}, {-kInf, 8}, {0, kInf}, {0, 0})); },
       record({3, 8}, {5, 8}, {0, 5}, {0, 0}), true, {0, 5}, false},
      {"intersect with the full record", present,
       [](IntervalBounds& b) { return b.intersect(IntervalBounds::full()); }, present, false, {0, 20}, false},
  };
  for (const NarrowingCase& c : cases) {
    IntervalBounds b = c.before;
    EXPECT_EQ(c.apply(b), c.changed) << c.name;
    expectRecord(b, c.after, c.name);
    const DoubleInterval count = b.count();
    // Two empty ranges count as equal whatever their ends are, since an empty result may come out
    // of a computation with other ends than 1..-1.
    EXPECT_TRUE(count == c.count || (count.isEmpty() && c.count.isEmpty())) << c.name << ": count " << rangeText(count);
    EXPECT_EQ(b.isEmpty(), c.empty) << c.name;
  }
}

// The void record has empty start, end and length, so it adds nothing to those ranges and just
// widens void to 0..1. That is also why a does not include the hull: a cannot be void.
TEST(IntervalDomainTest, HullAndIncludes) {
  const IntervalBounds a = record({0, 2}, {3, 4}, {1, 4}, {0, 0});
  const IntervalBounds v = record(kEmpty, kEmpty, kEmpty, {1, 1});
  const IntervalBounds h = a.hull(v);
  expectRecord(h, record({0, 2}, {3, 4}, {1, 4}, {0, 1}), "hull with a void record");
  EXPECT_TRUE(h.includes(a));
  EXPECT_TRUE(h.includes(v));
  EXPECT_FALSE(a.includes(h));
  EXPECT_FALSE(v.includes(a));
  EXPECT_TRUE(a.includes(IntervalBounds::empty()));
  EXPECT_TRUE(IntervalBounds::full().includes(a));
}

TEST(IntervalDomainTest, ContainsValue) {
  struct Case {
    IntervalBounds bounds;
    DoubleInterval x;
    DoubleInterval expected;
  };
  const Case cases[] = {
      {record({0, 3}, {6, 9}, {3, 9}, {0, 0}), {4, 4}, {1, 1}},
      {record({0, 3}, {6, 9}, {3, 9}, {0, 1}), {4, 4}, {0, 1}},
      {record({5, 7}, {6, 9}, {1, 4}, {0, 0}), {4, 4}, {0, 0}},
      {record({0, 3}, {6, 9}, {3, 9}, {0, 0}), {2, 7}, {0, 1}},
      {record({0, 3}, {6, 9}, {3, 9}, {0, 0}), {9, 12}, {0, 0}},
      {record({0, 3}, {0, 3}, {0, 0}, {0, 0}), {1, 1}, {0, 0}},
      {record(kEmpty, kEmpty, kEmpty, {1, 1}), {1, 1}, {0, 0}},
      {record(kEmpty, kEmpty, kEmpty, kEmpty), {1, 1}, kEmpty},
  };
  for (const Case& c : cases) {
    IntervalBounds b = c.bounds;
    b.normalize();
    const DoubleInterval r = b.containsValue(c.x);
    EXPECT_TRUE(r == c.expected || (r.isEmpty() && c.expected.isEmpty()))
        << describe(b) << " contains " << rangeText(c.x) << ": " << rangeText(r);
  }
}

// One call may tighten several ranges: restrictCount with 1..4 excludes void and narrows the
// length, and still notifies once. Length -5..inf cuts nothing from 0..inf, so it returns false
// and stays silent.
TEST(IntervalDomainTest, DomainNarrowingsNotifyOncePerChange) {
  struct Case {
    const char* name;
    std::function<bool(IntervalDomain&, PNode)> apply;
    std::size_t notifications;  // of the first call; a repeat notifies nobody
  };
  const Case cases[] = {
      {"restrictStart", [](IntervalDomain& d, PNode n) { return d.restrictStart(n, {0, 10}); }, 1},
      {"restrictEnd", [](IntervalDomain& d, PNode n) { return d.restrictEnd(n, {5, 20}); }, 1},
      {"restrictLength", [](IntervalDomain& d, PNode n) { return d.restrictLength(n, {0, 30}); }, 1},
      {"restrictLength wider than 0..inf", [](IntervalDomain& d, PNode n) { return d.restrictLength(n, {-5, kInf}); },
       0},
      {"restrictCount", [](IntervalDomain& d, PNode n) { return d.restrictCount(n, {1, 4}); }, 1},
      {"requirePresent", [](IntervalDomain& d, PNode n) { return d.requirePresent(n); }, 1},
  };
  for (const Case& c : cases) {
    IntervalDomainManager manager;
    RecordingListener listener;
    manager.addListener(&listener);
    auto domain = manager.create();
    auto& d = static_cast<IntervalDomain&>(*domain);
    const PNode node(nullptr, 42);
    EXPECT_EQ(c.apply(d, node), c.notifications > 0) << c.name;
    ASSERT_EQ(listener.calls.size(), c.notifications) << c.name;
    if (c.notifications > 0) {
      EXPECT_TRUE(listener.calls[0] == node) << c.name;
    }
    EXPECT_FALSE(c.apply(d, node)) << c.name << " repeated";
    EXPECT_EQ(listener.calls.size(), c.notifications) << c.name << " repeated";
  }
}

// Count 0 leaves void or a present interval of length 0. Length 1..5 then removes the present one,
// while void survives because it has no length to restrict. Requiring presence contradicts what is
// left, so the record becomes empty, and a second call has nothing to change.
TEST(IntervalDomainTest, RequirePresentOnAVoidRecordEmptiesItOnce) {
  IntervalDomainManager manager;
  RecordingListener listener;
  manager.addListener(&listener);
  IntervalDomain d(manager);
  const PNode node(nullptr, 3);
  d.restrictCount(node, {0, 0});
  d.restrictLength(node, {1, 5});  // length 0 gone: void only
  EXPECT_EQ(d.bounds().void_, (DoubleInterval{1, 1}));
  listener.calls.clear();
  EXPECT_TRUE(d.requirePresent(node));
  EXPECT_TRUE(d.isEmpty());
  EXPECT_EQ(listener.calls.size(), 1u);
  EXPECT_FALSE(d.requirePresent(node));
  EXPECT_EQ(listener.calls.size(), 1u);
}

TEST(IntervalDomainTest, DomainComparisonsAndIntersection) {
  IntervalDomainManager manager;
  RecordingListener listener;
  manager.addListener(&listener);
  IntervalDomain a(manager), b(manager);
  const PNode node(nullptr, 1);
  b.restrictStart(node, {0, 4});
  listener.calls.clear();
  EXPECT_TRUE(a.includes(b));
  EXPECT_FALSE(b.includes(a));
  EXPECT_FALSE(a.equals(b));
  a.intersectWith(node, b);
  EXPECT_EQ(listener.calls.size(), 1u);
  EXPECT_TRUE(a.equals(b));
  a.intersectWith(node, b);
  EXPECT_EQ(listener.calls.size(), 1u);
  EXPECT_FALSE(a.isFull());
  EXPECT_TRUE(IntervalDomain(manager).isFull());
}

// An interval's knowledge has no counterpart in a family domain, so both calls return true for the
// loss. The text is compared before and after to show that the target keeps its state, and its
// listener hears nothing.
TEST(IntervalDomainTest, ConversionReportsALossAndLeavesTheTargetAlone) {
  IntervalDomainManager intervals;
  CollectionFamilyDomainManager families;
  RecordingListener listener;
  families.addListener(&listener);
  IntervalDomain source(intervals);
  source.restrictLength(PNode(), {2, 3});
  CollectionFamilyDomain target(families);
  target.init(4);
  const std::string before = target.toString();
  EXPECT_TRUE(source.convertInto(PNode(nullptr, 7), target));
  EXPECT_TRUE(source.transferTo(PNode(nullptr, 7), &target));
  EXPECT_EQ(target.toString(), before);
  EXPECT_TRUE(listener.calls.empty());
}

// Brute-force oracle over the integer values a record allows: the void value
// (when 1 is in void) and every present (start, end) with end - start in
// length. Records are drawn with small finite ranges, some of them empty.

struct Point {
  bool isVoid;
  std::int64_t start, end;
  // The order is needed by std::set and the equality by the comparison of two sets. Void points
  // are all stored with start and end 0, so they fall together into one.
  bool operator<(const Point& o) const { return std::tie(isVoid, start, end) < std::tie(o.isVoid, o.start, o.end); }
  bool operator==(const Point& o) const { return isVoid == o.isVoid && start == o.start && end == o.end; }
};

constexpr std::int64_t kLow = -4, kHigh = 10;  // every drawn end lies here

// The search runs from -8 to 20, twice as far as the drawn ends -4 and 10, so an operation that
// wrongly widened a range would show up as extra points. It suits finite records; infinite ranges
// would be cut off at these limits.
std::set<Point> pointsOf(const IntervalBounds& b) {
  std::set<Point> points;
  if (b.void_.contains(1)) points.insert({true, 0, 0});
  if (!b.void_.contains(0)) return points;
  for (std::int64_t s = 2 * kLow; s <= 2 * kHigh; ++s) {
    for (std::int64_t e = 2 * kLow; e <= 2 * kHigh; ++e) {
      const auto ds = static_cast<double>(s), de = static_cast<double>(e);
      if (b.start.contains(ds) && b.end.contains(de) && b.length.contains(de - ds)) points.insert({false, s, e});
    }
  }
  return points;
}

class Draw {
public:
  explicit Draw(std::uint32_t seed) : rng_(seed) {}
  std::int64_t between(std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(rng_() % static_cast<std::uint32_t>(hi - lo + 1));
  }
  DoubleInterval range(std::int64_t lo, std::int64_t hi) {
    if (between(0, 9) == 0) return DoubleInterval::empty();
    std::int64_t a = between(lo, hi), b = between(lo, hi);
    if (a > b) std::swap(a, b);
    return {static_cast<double>(a), static_cast<double>(b)};
  }
  DoubleInterval voidRange() {
    static const DoubleInterval kChoices[] = {{0, 0}, {1, 1}, {0, 1}, {0, 1}, {1, -1}};
    return kChoices[between(0, 4)];
  }
  // A braced list evaluates its elements from left to right, so the draws happen in a fixed order
  // and a seed gives the same records with each compiler. Function arguments would not promise
  // that. Lengths start at -2, so some records allow an end before the start; pointsOf lists those
  // points too, and normalisation must keep them.
  IntervalBounds record() { return IntervalBounds{range(kLow, kHigh), range(kLow, kHigh), range(-2, 8), voidRange()}; }
  IntervalBounds normalisedRecord() {
    IntervalBounds b = record();
    b.normalize();
    return b;
  }

private:
  std::mt19937 rng_;
};

// The ends of every non-empty range are reached by an allowed point.
void expectTight(const IntervalBounds& b, const std::set<Point>& points, const std::string& instance) {
  // The infinities are the neutral start for min and max. If startLo is still infinite, no present
  // point was seen, and the three ranges must be empty. Integer points suffice here: limits on s,
  // e and e - s with integer ends reach their extremes at integers.
  double startLo = kInf, startHi = -kInf, endLo = kInf, endHi = -kInf, lengthLo = kInf, lengthHi = -kInf;
  for (const Point& p : points) {
    if (p.isVoid) continue;
    const auto s = static_cast<double>(p.start), e = static_cast<double>(p.end);
    startLo = std::min(startLo, s), startHi = std::max(startHi, s);
    endLo = std::min(endLo, e), endHi = std::max(endHi, e);
    lengthLo = std::min(lengthLo, e - s), lengthHi = std::max(lengthHi, e - s);
  }
  if (startLo == kInf) {
    EXPECT_TRUE(b.start.isEmpty() && b.end.isEmpty() && b.length.isEmpty()) << instance;
    return;
  }
  EXPECT_EQ(b.start, (DoubleInterval{startLo, startHi})) << instance;
  EXPECT_EQ(b.end, (DoubleInterval{endLo, endHi})) << instance;
  EXPECT_EQ(b.length, (DoubleInterval{lengthLo, lengthHi})) << instance;
}

class IntervalOracle : public ::testing::TestWithParam<std::uint32_t> {};

// Run under both rounding modes the presolve uses.
INSTANTIATE_TEST_SUITE_P(RoundingModes, IntervalOracle,
                         ::testing::Values(RoundingModeGuard::kToNearest, RoundingModeGuard::kDownward));

// Equal point sets show that normalising loses and adds nothing, and expectTight shows that no
// range could be narrower. The second normalize must return false, so one pass has to reach the
// fixed point.
TEST_P(IntervalOracle, NormalisationKeepsExactlyTheAllowedPointsAndTightensEveryRange) {
  RoundingModeGuard guard(GetParam());
  Draw draw(20240514);
  for (int round = 0; round < 3000; ++round) {
    const IntervalBounds raw = draw.record();
    IntervalBounds b = raw;
    b.normalize();
    const std::string instance = "instance " + std::to_string(round) + ": " + describe(raw) + "\n  normalised: " +
                                 describe(b);
    const std::set<Point> before = pointsOf(raw);
    const std::set<Point> after = pointsOf(b);
    ASSERT_EQ(after, before) << instance;
    ASSERT_EQ(b.isEmpty(), before.empty()) << instance;
    expectTight(b, after, instance);
    IntervalBounds again = b;
    ASSERT_FALSE(again.normalize()) << instance;
    // expectTight records its failures without leaving this loop, so the test stops here after the
    // first bad instance and does not repeat similar messages.
    if (HasFailure()) return;
  }
}

TEST_P(IntervalOracle, NarrowingsKeepExactlyTheMatchingPoints) {
  RoundingModeGuard guard(GetParam());
  Draw draw(77);
  for (int round = 0; round < 2000; ++round) {
    const IntervalBounds a = draw.normalisedRecord();
    const IntervalBounds other = draw.normalisedRecord();
    DoubleInterval x = draw.range(0, 8);  // counts are never negative
    // The narrowing is tested with non-empty count ranges, and turning the empty ones into 0..0
    // makes the case where void and length 0 meet more frequent.
    if (x.isEmpty()) x = {0, 0};
    const std::string instance = "instance " + std::to_string(round) + ": " + describe(a) + "\n  other: " +
                                 describe(other) + "\n  x: " + rangeText(x);
    const std::set<Point> points = pointsOf(a);
    const std::set<Point> otherPoints = pointsOf(other);

    IntervalBounds counted = a;
    const bool countChanged = counted.restrictCount(x);
    std::set<Point> expected;
    for (const Point& p : points) {
      const double c = p.isVoid ? 0 : static_cast<double>(p.end - p.start);
      if (x.contains(c)) expected.insert(p);
    }
    ASSERT_EQ(pointsOf(counted), expected) << instance << "\n  restrictCount: " << describe(counted);
    // The returned flag must agree with a comparison of the four ranges. This needs a normalised
    // record to start from; otherwise tightening alone could change a range that the count did not
    // touch.
    ASSERT_EQ(countChanged, !(counted.start == a.start && counted.end == a.end && counted.length == a.length &&
                              counted.void_ == a.void_))
        << instance;
    expectTight(counted, expected, instance);

    IntervalBounds both = a;
    both.intersect(other);
    expected.clear();
    for (const Point& p : points) {
      if (otherPoints.count(p) > 0) expected.insert(p);
    }
    ASSERT_EQ(pointsOf(both), expected) << instance << "\n  intersect: " << describe(both);

    // Only inclusion is required, because a hull may allow points of neither record. Start 0, end
    // 1 joined with start 5, end 9 gives start 0..5, end 1..9 and length 1..4, which also allows
    // 5..6.
    const std::set<Point> hullPoints = pointsOf(a.hull(other));
    for (const Point& p : points) ASSERT_EQ(hullPoints.count(p), 1u) << instance;
    for (const Point& p : otherPoints) ASSERT_EQ(hullPoints.count(p), 1u) << instance;
    if (HasFailure()) return;
  }
}

// The queries may be wider than the truth but must not exclude an allowed point. Hence an
// undecided answer 0..1 passes for any record with points, and just the definite answers 0 and 1
// are tested against the points.
TEST_P(IntervalOracle, QueriesEncloseEveryAllowedPoint) {
  RoundingModeGuard guard(GetParam());
  Draw draw(4242);
  for (int round = 0; round < 2000; ++round) {
    const IntervalBounds b = draw.normalisedRecord();
    DoubleInterval x = draw.range(kLow, kHigh);
    const std::string instance = "instance " + std::to_string(round) + ": " + describe(b) + ", x " + rangeText(x);
    const std::set<Point> points = pointsOf(b);
    const DoubleInterval count = b.count();
    const DoubleInterval values = b.valueRange();
    const DoubleInterval covers = b.containsValue(x);
    ASSERT_EQ(covers.isEmpty(), points.empty()) << instance;
    for (const Point& p : points) {
      ASSERT_TRUE(count.contains(p.isVoid ? 0 : static_cast<double>(p.end - p.start))) << instance;
      // A void point covers nothing, so both flags stay false and a record that allows void must
      // not answer a certain 1. With an empty x coversAll is false as well, so a certain 1 is not
      // accepted there either. For start 2, end 5 the loop visits 2, 3 and 4, and x = 3..4 passes
      // because 4 < 5.
      bool coversAll = !p.isVoid && !x.isEmpty(), coversSome = false;
      for (std::int64_t v = p.start; !p.isVoid && v < p.end; ++v) {
        ASSERT_TRUE(values.contains(static_cast<double>(v))) << instance;
        coversSome |= x.contains(static_cast<double>(v));
      }
      if (!x.isEmpty()) coversAll = coversAll && p.start <= x.lo && x.hi < p.end;
      if (covers.hi == 0) {
        ASSERT_FALSE(coversSome) << instance << " point " << p.start << ".." << p.end;
      }
      if (covers.lo == 1) {
        ASSERT_TRUE(coversAll) << instance << " point " << p.start << ".." << p.end;
      }
    }
  }
}

}  // namespace
}  // namespace vorlan
