/*
 * Checks the ranges and tightened records of interval nodes in two ways. A table compares exact
 * ranges for hand-written operand records, which also catches ranges that are wider than expected.
 * A seeded random test lists the concrete intervals that small operand records admit, evaluates
 * each node on them with plain integer code and demands that the computed range or record contains
 * the result. That second test shows only that no value is lost, so a loose range passes it.
 * Records enter the graph through addInterval, and ranges are computed with downward rounding in
 * force.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/graph/PDag.h"
#include "presolve/ranges/DomainTightening.h"
#include "presolve/ranges/NodeRanges.h"
#include "presolve/ranges/RangesTestSupport.h"

namespace vorlan {
namespace interval_ranges_test {

using namespace ranges_test;

constexpr SubValueType kI = subvalue::kInt;
// These are ranges of the void flag, so they read inverted: 0 means present and 1 absent. A
// kPresence node reports the opposite, {1, 1} for a present interval.
constexpr DoubleInterval kPresent{0, 0};
constexpr DoubleInterval kMaybe{0, 1};
constexpr DoubleInterval kAbsent{1, 1};

struct Record {
  DoubleInterval start = kAll;
  DoubleInterval end = kAll;
  DoubleInterval length{0, kInf};
  DoubleInterval presence = kMaybe;  // the record's void range
};

// A fixed present interval [s, e).
Record fixed(double s, double e) { return {{s, s}, {e, e}, {e - s, e - s}, kPresent}; }
Record absent() { return {kAll, kAll, {0, kInf}, kAbsent}; }

// The record is intersected into the domain the new node already has. The cast holds only for
// nodes whose domain is an IntervalDomain, and recordOf relies on the same.
PNode addInterval(PDag& dag, const Record& r) {
  const PNode n = dag.addNode(kind::kInterval, kI);
  auto& d = static_cast<IntervalDomain&>(*n.domain());
  d.intersectBounds(n, {r.start, r.end, r.length, r.presence});
  n.setFailable(false);
  return n;
}

const IntervalBounds& recordOf(PNode n) { return static_cast<const IntervalDomain&>(*n.domain()).bounds(); }

struct RangeCase {
  const char* name;
  NodeKind kind;
  std::vector<Record> operands;
  DoubleInterval expected;
};

TEST(IntervalRangesTest, EachIntervalKindGivesItsRangeFromTheOperandRecords) {
  using namespace kind;
  const Record startThreeToFive{{3, 5}, kAll, {0, kInf}, kMaybe};
  const Record endTwoToFour{kAll, {2, 4}, {0, kInf}, kPresent};
  const Record startFourToNine{{4, 9}, kAll, {0, kInf}, kPresent};
  const Record inside{{3, 4}, {6, 7}, {0, kInf}, kPresent};
  const Record outer{{0, 2}, {8, 9}, {0, kInf}, kPresent};
  const Record outerMaybe{{0, 2}, {8, 9}, {0, kInf}, kMaybe};
  // Ends are exclusive, so an end of at most 4 is surely before a start of at least 4, and [0, 10)
  // and [5, 20) share the points 5 to 9. Before stays open for [3, 5) and a start in [4, 9]: start
  // 4 gives 0, start 5 gives 1. Start 1 with length 2 fixes the end at 3, which makes eq certain
  // even with an optional operand, as the comparison has a value only when both are present. An
  // optional container leaves contains open, because an absent one yields 0.
  const std::vector<RangeCase> cases = {
      {"start", kStart, {startThreeToFive}, {3, 5}},
      {"end", kEnd, {endTwoToFour}, {2, 4}},
      {"length", kLength, {fixed(2, 7)}, {5, 5}},
      {"start of an absent interval", kStart, {absent()}, kEmpty},
      {"presence open", kPresence, {startThreeToFive}, {0, 1}},
      {"presence present", kPresence, {endTwoToFour}, {1, 1}},
      {"presence absent", kPresence, {absent()}, {0, 0}},
      {"before certain", kBefore, {endTwoToFour, startFourToNine}, {1, 1}},
      {"before with an absent operand", kBefore, {endTwoToFour, absent()}, kEmpty},
      {"before impossible", kBefore, {fixed(3, 8), fixed(1, 4)}, {0, 0}},
      {"before open", kBefore, {fixed(3, 5), startFourToNine}, {0, 1}},
      {"eq of disjoint starts", kIntervalEq, {fixed(0, 3), fixed(1, 3)}, {0, 0}},
      {"eq of fixed start and end", kIntervalEq, {fixed(1, 3), fixed(1, 3)}, {1, 1}},
      {"eq of fixed start and length",
       kIntervalEq,
       {{{1, 1}, kAll, {2, 2}, kPresent}, {{1, 1}, {3, 3}, {0, kInf}, kMaybe}},
       {1, 1}},
      {"eq open", kIntervalEq, {startThreeToFive, startThreeToFive}, {0, 1}},
      {"eq with an absent operand", kIntervalEq, {fixed(1, 3), absent()}, kEmpty},
      {"contains an absent interval", kIntervalContains, {outer, absent()}, kEmpty},
      {"absent container", kIntervalContains, {absent(), inside}, {0, 0}},
      {"contained longer than container", kIntervalContains, {fixed(0, 3), fixed(5, 10)}, {0, 0}},
      {"contained starts before", kIntervalContains, {fixed(4, 20), fixed(1, 3)}, {0, 0}},
      {"surely inside a present container", kIntervalContains, {outer, inside}, {1, 1}},
      {"surely inside an optional container", kIntervalContains, {outerMaybe, inside}, {0, 1}},
      {"contains open", kIntervalContains, {startThreeToFive, inside}, {0, 1}},
      {"intersection of [0, 10) and [5, 20)", kIntervalIntersection, {fixed(0, 10), fixed(5, 20)}, {5, 9}},
      {"intersection with an absent operand", kIntervalIntersection, {fixed(0, 10), absent()}, kEmpty},
      {"hull of [0, 10) and [5, 20)", kHull, {fixed(0, 10), fixed(5, 20)}, {0, 19}},
      {"hull leaves absent operands out", kHull, {fixed(0, 10), absent()}, {0, 9}},
      {"hull of absent operands", kHull, {absent(), absent()}, kEmpty},
  };
  for (const RangeCase& c : cases) {
    PDag dag;
    const PNode n = dag.addNode(c.kind, kI);
    for (const Record& r : c.operands) n.addOperand(addInterval(dag, r));
    RoundingModeGuard down(RoundingModeGuard::kDownward);
    const DoubleInterval got = n.computeFloatBounds();
    EXPECT_TRUE(sameInterval(got, c.expected)) << c.name << ": " << text(got) << " instead of " << text(c.expected);
  }
}

// A hull skips an absent operand, but an empty record does not even admit absence. No combination
// of operand values is left, so the hull has no value either, although [1, 2) alone would give [1,
// 1].
TEST(IntervalRangesTest, AnOperandWithAnEmptyRecordLeavesTheHullWithoutValue) {
  PDag dag;
  const PNode empty = addInterval(dag, fixed(0, 4));
  static_cast<IntervalDomain&>(*empty.domain()).makeEmpty(empty);
  const PNode hull = addNode(dag, kind::kHull, kI, {addInterval(dag, fixed(1, 2)), empty});
  const PNode meet = addNode(dag, kind::kIntervalIntersection, kI, {addInterval(dag, fixed(1, 2)), empty});
  RoundingModeGuard down(RoundingModeGuard::kDownward);
  EXPECT_TRUE(hull.computeFloatBounds().isEmpty());
  EXPECT_TRUE(meet.computeFloatBounds().isEmpty());
}

// --- Soundness oracle ---

// One value of an interval: void, or present covering start .. end - 1.
struct IntervalValue {
  bool present = false;
  std::int64_t start = 0;
  std::int64_t end = 0;
};

std::string valueText(const IntervalValue& v) {
  return v.present ? "[" + std::to_string(v.start) + ", " + std::to_string(v.end) + ")" : "void";
}

// Every value a record admits, over the small integers it is drawn from.
std::vector<IntervalValue> valuesOf(const IntervalBounds& b) {
  std::vector<IntervalValue> out;
  if (b.void_.contains(1)) out.push_back({});
  // Bounds must be finite from here on, because the loops count up to them. A surely void record
  // returns here, so its open bounds are not reached.
  if (!b.void_.contains(0) || b.start.isEmpty() || b.end.isEmpty() || b.length.isEmpty()) return out;
  for (std::int64_t s = static_cast<std::int64_t>(b.start.lo); s <= b.start.hi; ++s) {
    for (std::int64_t e = static_cast<std::int64_t>(b.end.lo); e <= b.end.hi; ++e) {
      // Start, end and length are separate ranges, so each pair is tested against the length:
      // start [0, 1], end [1, 2] and length [2, 2] admit only [0, 2). An interval of length zero
      // still counts as present.
      if (e >= s && b.length.contains(static_cast<double>(e - s))) out.push_back({true, s, e});
    }
  }
  return out;
}

bool recordAdmits(const IntervalBounds& b, const IntervalValue& v) {
  if (!v.present) return b.void_.contains(1);
  return b.void_.contains(0) && b.start.contains(static_cast<double>(v.start)) &&
         b.end.contains(static_cast<double>(v.end)) && b.length.contains(static_cast<double>(v.end - v.start));
}

std::optional<IntervalValue> intersectionOf(const std::vector<IntervalValue>& xs) {
  IntervalValue r{true, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};
  for (const IntervalValue& x : xs) {
    if (!x.present) return IntervalValue{};
    r.start = std::max(r.start, x.start);
    r.end = std::min(r.end, x.end);
  }
  // Intervals that only touch keep a present result of length zero: [0, 2) and [2, 4) give [2, 2).
  // With a gap, as for [0, 2) and [3, 4), 3 > 2 makes the result void.
  if (r.start > r.end) return IntervalValue{};
  return r;
}

std::optional<IntervalValue> hullOf(const std::vector<IntervalValue>& xs) {
  IntervalValue r;
  for (const IntervalValue& x : xs) {
    if (!x.present) continue;
    // The flag is still false at the first present operand, so its ends are taken over instead of
    // being mixed with the default 0. Setting the flag earlier would make the hull of [3, 4) start
    // at 0.
    r.start = r.present ? std::min(r.start, x.start) : x.start;
    r.end = r.present ? std::max(r.end, x.end) : x.end;
    r.present = true;
  }
  return r;
}

// The scalar value of a kind over interval values; none when it has none.
std::optional<double> scalarValue(NodeKind k, const std::vector<IntervalValue>& x) {
  using namespace kind;
  const auto d = [](std::int64_t v) { return static_cast<double>(v); };
  // No value means that these operands place no demand on the range. Contains is not symmetric: an
  // absent contained interval gives no value, while an absent container gives 0. The second
  // operand is read only for the kinds that take two.
  switch (k) {
    case kStart: return x[0].present ? std::optional<double>(d(x[0].start)) : std::nullopt;
    case kEnd: return x[0].present ? std::optional<double>(d(x[0].end)) : std::nullopt;
    case kLength: return x[0].present ? std::optional<double>(d(x[0].end - x[0].start)) : std::nullopt;
    case kPresence: return x[0].present ? 1.0 : 0.0;
    case kBefore:
      if (!x[0].present || !x[1].present) return std::nullopt;
      return x[0].end <= x[1].start ? 1.0 : 0.0;
    case kIntervalEq:
      if (!x[0].present || !x[1].present) return std::nullopt;
      return x[0].start == x[1].start && x[0].end == x[1].end ? 1.0 : 0.0;
    case kIntervalContains:
      if (!x[1].present) return std::nullopt;
      if (!x[0].present) return 0.0;
      return x[1].start >= x[0].start && x[1].end <= x[0].end ? 1.0 : 0.0;
    default: return std::nullopt;
  }
}

class RandomIntervals {
 public:
  explicit RandomIntervals(std::uint32_t seed) : rng_(seed) {}

  Record record() {
    // kMaybe appears twice, so half the records are optional on average. The ranges are drawn
    // independently and may contradict each other, as start [5, 5] with end [0, 3] does; such a
    // record admits no present value.
    const DoubleInterval presence[] = {kPresent, kMaybe, kMaybe, kAbsent};
    return {ends(0, 5), ends(0, 8), ends(0, 6), presence[pick(0, 3)]};
  }
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

 private:
  DoubleInterval ends(int lo, int hi) {
    const int a = pick(lo, hi);
    const int b = pick(lo, hi);
    return {static_cast<double>(std::min(a, b)), static_cast<double>(std::max(a, b))};
  }
  std::mt19937 rng_;
};

// Every combination of the operands' values.
std::vector<std::vector<IntervalValue>> combinations(const std::vector<PNode>& operands) {
  // The product needs one empty prefix to start from, as there would otherwise be nothing to
  // extend. Operands with 2 and 3 values give 6 combinations; an operand without values gives
  // none, and then the caller checks nothing.
  std::vector<std::vector<IntervalValue>> out{{}};
  for (PNode x : operands) {
    std::vector<std::vector<IntervalValue>> next;
    for (const auto& prefix : out) {
      for (const IntervalValue& v : valuesOf(recordOf(x))) {
        next.push_back(prefix);
        next.back().push_back(v);
      }
    }
    out = std::move(next);
  }
  return out;
}

std::string combinationText(const std::vector<IntervalValue>& xs) {
  std::string s;
  for (const IntervalValue& x : xs) s += valueText(x) + " ";
  return s;
}

// at_interval over an interval array of `operands` with a random index, and
// range over two random integers: every value they take is admitted by
// their tightened records.
void checkLookupAndRange(std::uint32_t seed, RandomIntervals& random, PDag& dag, const std::vector<PNode>& operands) {
  const PNode array = dag.addNode(kind::kIntervalArray, kI);
  for (PNode x : operands) array.addOperand(x);
  array.setFailable(false);
  propagateDomainBounds(array, *array.domain());
  // The index can reach from -1 up to 5 while there are two or three elements, so lookups off
  // either end can occur along with valid ones.
  const int a = random.pick(-1, 3);
  const PNode index = addLeaf(dag, {double(a), double(a + random.pick(0, 2))});
  const PNode at = addNode(dag, kind::kAtInterval, kI, {array, index});
  propagateDomainBounds(at, *at.domain());
  // An element that admits no value makes the whole model inconsistent, so
  // any conclusion holds there.
  const bool consistent =
      std::all_of(operands.begin(), operands.end(), [](PNode x) { return !valuesOf(recordOf(x)).empty(); });
  for (std::int64_t p = static_cast<std::int64_t>(index.lower()); consistent && p <= index.upper(); ++p) {
    if (p < 0 || p >= static_cast<std::int64_t>(operands.size())) continue;  // the lookup fails there
    for (const IntervalValue& v : valuesOf(recordOf(operands[static_cast<std::size_t>(p)]))) {
      ASSERT_TRUE(recordAdmits(recordOf(at), v)) << "seed " << seed << ": at index " << p << " " << valueText(v)
                                                 << " outside " << recordOf(at).toString() << "\n"
                                                 << graphText(dag);
    }
  }
  const int lo = random.pick(0, 6);
  const int hi = random.pick(0, 6);
  const PNode from = addLeaf(dag, {double(std::min(lo, hi)), double(std::max(lo, hi))});
  // The two draws meet at 3, so the lower bound cannot exceed the upper one and no sorting is
  // needed.
  const PNode to = addLeaf(dag, {double(random.pick(0, 3)), double(random.pick(3, 8))});
  const PNode range = addNode(dag, kind::kRange, kI, {from, to});
  propagateDomainBounds(range, *range.domain());
  for (std::int64_t x = static_cast<std::int64_t>(from.lower()); x <= from.upper(); ++x) {
    for (std::int64_t y = static_cast<std::int64_t>(to.lower()); y <= to.upper(); ++y) {
      // Equal ends give a present interval of length zero; only x > y, such as 4 and 3, makes the
      // range void.
      const IntervalValue v = x <= y ? IntervalValue{true, x, y} : IntervalValue{};
      ASSERT_TRUE(recordAdmits(recordOf(range), v))
          << "seed " << seed << ": range " << valueText(v) << " outside " << recordOf(range).toString();
    }
  }
}

TEST(IntervalRangesTest, EveryValueOverSmallIntervalsLiesInsideTheRangeAndTheTightenedRecord) {
  using namespace kind;
  const NodeKind scalarKinds[] = {kStart, kEnd, kLength, kPresence, kBefore, kIntervalEq, kIntervalContains};
  // The seed fixes the draws and appears in the failure messages, so a failing graph can be built
  // again on its own.
  for (std::uint32_t seed = 1; seed <= 400; ++seed) {
    RandomIntervals random(seed);
    PDag dag;
    std::vector<PNode> operands;
    const int count = random.pick(2, 3);
    for (int i = 0; i < count; ++i) operands.push_back(addInterval(dag, random.record()));
    std::vector<PNode> nodes;
    for (NodeKind k : scalarKinds) {
      const PNode n = dag.addNode(k, kI);
      n.addOperand(operands[0]);
      if (k != kStart && k != kEnd && k != kLength && k != kPresence) n.addOperand(operands[1]);
      nodes.push_back(n);
    }
    for (NodeKind k : {kIntervalIntersection, kHull}) {
      const PNode n = dag.addNode(k, kI);
      for (PNode x : operands) n.addOperand(x);
      nodes.push_back(n);
    }
    RoundingModeGuard down(RoundingModeGuard::kDownward);
    // Its draws come after those of the operand records, so changing what it draws leaves the
    // records of a seed as they are.
    checkLookupAndRange(seed, random, dag, operands);
    for (PNode n : nodes) {
      const DoubleInterval range = n.computeFloatBounds();
      if (PDomain* d = n.domain()) propagateDomainBounds(n, *d);
      for (const std::vector<IntervalValue>& point : combinations(operands)) {
        // A node may use fewer operands than were drawn: start takes one and before takes two of
        // possibly three, so the rest of the combination is cut off.
        const std::vector<IntervalValue> args(point.begin(), point.begin() + n.operandCount());
        std::ostringstream why;
        why << "seed " << seed << ": " << n.refText() << " at " << combinationText(args) << "range " << text(range)
            << "\n"
            << graphText(dag);
        if (n.type() == kIntervalIntersection || n.type() == kHull) {
          const IntervalValue v = *(n.type() == kHull ? hullOf(args) : intersectionOf(args));
          ASSERT_TRUE(recordAdmits(recordOf(n), v)) << valueText(v) << " outside the record; " << why.str();
          // The range of an intersection or hull describes its points, so each p from start to end
          // - 1 must lie in it: [5, 10) demands 5 to 9. A void or zero-length result demands
          // nothing of the range.
          for (std::int64_t p = v.start; v.present && p < v.end; ++p) {
            ASSERT_TRUE(range.contains(static_cast<double>(p))) << "point " << p << "; " << why.str();
          }
        } else if (const std::optional<double> v = scalarValue(n.type(), args)) {
          ASSERT_TRUE(range.contains(*v)) << "value " << *v << "; " << why.str();
        }
      }
    }
  }
}

}  // namespace
}  // namespace vorlan
