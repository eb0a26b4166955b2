/*
 * Checks the list position picker, which draws lengths, starts and segments inside the part of a
 * list left free by its fixed prefix P and suffix S. A harness holds one list decision, and its
 * setList commits the contents before registering the matching fixed ends, so a pick is made after
 * it. Hand-worked tables pin the exact set of results by drawing repeatedly and collecting what
 * comes out. A last test recomputes the valid range for random lists from the definitions and
 * compares it with the picks. Throughout, F is the number of free items, n - P - S.
 */
#include "localsearch/lists/ListPositionPickers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/ListFixedEnds.h"
#include "localsearch/kernel/dag/Dag.h"

namespace vorlan::list_position_pickers_test {

using namespace testing_collections;

// Limits the length of a test list: 7 and 48 share no factor, so (i * 7 + 3) % 48 gives distinct
// values for i from 0 to 47 and would repeat from i = 48 on.
constexpr std::uint32_t kValues = 48;
constexpr std::int64_t kNone = ListPositionPicker::kNoPosition;

CollectionModel oneListModel() {
  CollectionModel m;
  m.nbValues = kValues;
  m.collections.push_back(CollectionSpec{true, std::nullopt, {}, {}});
  return m;
}

// One list decision holding n values, P of them a fixed prefix and S a
// fixed suffix (P + S may exceed n: the ends then cover more than the list).
struct Harness {
  // Members are built in declaration order, so ctx exists before fields and the picker comes last,
  // when the generator and fields it takes are ready.
  explicit Harness(std::uint32_t seed = 11)
      : ctx(oneListModel()), fields(ctx.kernel(), {}, {}), ends(1), random(seed),
        picker(ctx.dag(), random, fields) {
    // The picker was built before this pointer is set, so it has to read the pointer at pick time.
    // The free zone test relies on that when it clears the pointer later.
    fields.listFixedEnds = &ends;
  }

  // The suffix is listed from the last item backwards. For n = 9, P = 2, S = 3 the items are 3,
  // 10, 17, 24, 31, 38, 45, 4, 11, the prefix is 3, 10 and the suffix is 11, 4, 45.
  void setList(std::uint32_t n, std::uint32_t p, std::uint32_t s) {
    size = n;
    std::vector<std::int64_t> items;
    // Values in a scrambled order, so that a value is not its position.
    for (std::uint32_t i = 0; i < n; ++i) items.push_back((i * 7 + 3) % kValues);
    ctx.assign({items});
    std::vector<std::uint32_t> prefix;
    std::vector<std::uint32_t> suffix;
    // Fillers from 100 and 200 up lie outside the 48 values, so they cannot equal a list item.
    // They survive only where an end is longer than the list: n = 1 and P = 3 give the prefix 3,
    // 101, 102.
    for (std::uint32_t i = 0; i < p; ++i) prefix.push_back(100 + i);
    for (std::uint32_t i = 0; i < s; ++i) suffix.push_back(200 + i);
    for (std::uint32_t i = 0; i < std::min(p, n); ++i) prefix[i] = static_cast<std::uint32_t>(items[i]);
    for (std::uint32_t i = 0; i < std::min(s, n); ++i) suffix[i] = static_cast<std::uint32_t>(items[n - 1 - i]);
    ends.assign(0, prefix, suffix);
  }
  NodeIndex list() const { return ctx.collection(0); }

  CollectionContext ctx;
  CollectionVarFixedFields fields;
  ListFixedEnds ends;
  RandomGenerator random;
  ListPositionPicker picker;
  std::uint32_t size = 0;
};

// Shows start and length, not start and end: positions 2 to 4 print as "[2, +3)". A failed pick
// prints "none", so a failure message can take the optional as it is.
std::string segmentText(const std::optional<ListSegment>& s) {
  if (!s) return "none";
  std::ostringstream os;
  os << "[" << s->start << ", +" << s->length << ")";
  return os.str();
}

TEST(ListPositionPickersTest, FreeZoneComesFromTheFixedEnds) {
  Harness h;
  h.setList(9, 2, 3);
  const ListFreeZone z = h.picker.freeZone(h.list());
  EXPECT_EQ(z.size, 9u);
  EXPECT_EQ(z.prefix, 2u);
  EXPECT_EQ(z.suffix, 3u);
  // 9 - 2 - 3 = 4 free items, at positions 2 to 5; end() is exclusive, hence 6.
  EXPECT_EQ(z.count(), 4u);
  EXPECT_EQ(z.end(), 6u);
  // Without registered ends the whole list is free, although the contents have not changed.
  h.fields.listFixedEnds = nullptr;
  EXPECT_EQ(h.picker.freeZone(h.list()).count(), 9u);
}

// n = P + S: the free zone is empty but exists.
TEST(ListPositionPickersTest, ListWithoutFreeItemsYieldsEmptySegmentsAtThePrefixEnd) {
  const struct {
    std::uint32_t p, s;
  } cases[] = {{0, 0}, {3, 0}, {0, 2}, {2, 1}, {4, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "P " << c.p << " S " << c.s);
    Harness h;
    h.setList(c.p + c.s, c.p, c.s);
    // Saved after setList, so the comparison below covers the picks alone.
    const std::uint32_t state = h.random.state();
    EXPECT_EQ(h.picker.drawLength(0, 5, h.list()), std::optional<std::uint32_t>(0));
    // The minimum is cut down to F as well: min(2, 0) = 0, so asking for at least 2 items gives
    // length 0 instead of failing.
    EXPECT_EQ(h.picker.drawLength(2, 5, h.list()), std::optional<std::uint32_t>(0));
    const std::optional<ListSegment> head = h.picker.headSegment(h.list(), 0, 5, kNone);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->start, c.p);
    EXPECT_EQ(head->length, 0u);
    EXPECT_EQ(head->list, h.list());
    EXPECT_NE(head->value, nullptr);
    // Single-value ranges draw nothing.
    EXPECT_EQ(h.random.state(), state);
  }
}

TEST(ListPositionPickersTest, EveryPickFailsWhenTheEndsOverlap) {
  Harness h;
  // 3 + 2 > 4, so there is no free zone at all. This differs from an empty zone: here even a
  // request that accepts length 0 fails.
  h.setList(4, 3, 2);
  EXPECT_FALSE(h.picker.drawLength(0, 4, h.list()));
  EXPECT_FALSE(h.picker.drawStart(h.list(), 0, 4, 0, kNone));
  EXPECT_FALSE(h.picker.headSegment(h.list(), 0, 4, kNone));
  EXPECT_FALSE(h.picker.tailSegment(h.list(), 0, 4, kNone));
  EXPECT_FALSE(h.picker.innerSegment(h.list(), 0, 4, kNone));
  EXPECT_FALSE(h.picker.firstPartSegment(h.list(), 4));
  EXPECT_FALSE(h.picker.pickSegment(h.list(), SegmentRequest{0, 4, SegmentRequest::kInner, 0, 0}, ListPositionPicker::kNoValue, 0, 4));
  std::vector<ListSegment> out;
  EXPECT_FALSE(h.picker.placeSegments(h.list(), {SegmentRequest{0, 4, SegmentRequest::kInner, 0, 0}}, out, false, kNone));
}

// A draw over a range of w values takes one generator step when w > 1 and
// none otherwise.
TEST(ListPositionPickersTest, DrawsStepTheGeneratorOnlyOverSeveralValues) {
  // With F = 6 both bounds are cut to 6 before the draw. So 6..9 becomes the single value 6 and
  // takes no step, while 5..9 becomes 5..6 and takes one.
  const struct {
    std::uint32_t a, b;
    bool steps;
  } cases[] = {{3, 3, false}, {2, 4, true}, {6, 9, false}, {5, 9, true}, {0, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "a " << c.a << " b " << c.b);
    Harness h;
    h.setList(10, 2, 2);  // F = 6
    // Starts from the current state, not from the seed, so the two generators agree just before
    // the draw whatever happened earlier.
    RandomGenerator twin(h.random.state());
    const std::optional<std::uint32_t> k = h.picker.drawLength(c.a, c.b, h.list());
    ASSERT_TRUE(k);
    if (c.steps) twin.next();
    EXPECT_EQ(h.random.state(), twin.state());
  }
}

TEST(ListPositionPickersTest, InnerSegmentStaysOutOfTheFixedEnds) {
  Harness h;
  // The free positions are 2 to 8, so a segment of 3 starts at 2 at the earliest and at 9 - 3 = 6
  // at the latest.
  h.setList(10, 2, 1);
  std::set<std::uint32_t> starts;
  for (int i = 0; i < 300; ++i) {
    const std::optional<ListSegment> s = h.picker.innerSegment(h.list(), 3, 3, kNone);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->length, 3u);
    starts.insert(s->start);
  }
  EXPECT_EQ(starts, (std::set<std::uint32_t>{2, 3, 4, 5, 6}));
}

TEST(ListPositionPickersTest, DrawStartCoversTheGivenPosition) {
  // The window is first cut to the free zone, then x narrows the starts if it lies inside what is
  // left. For k = 3 and x = 5 the starts are 3, 4, 5; P = 4 removes 3, and S = 6 ends the zone at
  // 6, which leaves 3. A length of 0 cannot cover x, so the 13 starts from 0 to 12 remain.
  const struct {
    std::uint32_t n, p, s;
    std::int64_t lo, hi, x;
    std::uint32_t k;
    std::set<std::uint32_t> starts;  // empty: fails
  } cases[] = {
      {12, 0, 0, 0, 12, 5, 3, {3, 4, 5}},
      {12, 4, 0, 0, 12, 5, 3, {4, 5}},
      {12, 0, 6, 0, 12, 5, 3, {3}},
      {12, 0, 0, 0, 12, -1, 3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {12, 2, 0, 0, 12, 1, 3, {2, 3, 4, 5, 6, 7, 8, 9}},  // x in the prefix: ignored
      {12, 0, 0, 0, 5, 5, 3, {0, 1, 2}},                   // x at the window's end: ignored
      {12, 0, 0, 6, 12, 5, 3, {6, 7, 8, 9}},
      {12, 0, 0, 0, 12, 5, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {12, 2, 2, 3, 7, -1, 5, {}},  // window [3, 7) too short
      {12, 2, 2, 0, 12, -1, 8, {2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "n " << c.n << " P " << c.p << " S " << c.s << " window [" << c.lo << ", "
                                    << c.hi << ") x " << c.x << " k " << c.k);
    Harness h;
    h.setList(c.n, c.p, c.s);
    std::set<std::uint32_t> seen;
    // Many draws are needed because the set must match exactly: a start that is not allowed and a
    // start that is not reached both fail the test.
    for (int i = 0; i < 300; ++i) {
      const std::optional<std::uint32_t> s = h.picker.drawStart(h.list(), c.lo, c.hi, c.k, c.x);
      // Whether a start exists does not depend on the draw, so one attempt settles a failing case.
      if (c.starts.empty()) {
        EXPECT_FALSE(s);
        break;
      }
      ASSERT_TRUE(s);
      seen.insert(*s);
    }
    if (!c.starts.empty()) {
      EXPECT_EQ(seen, c.starts);
    }
  }
}

TEST(ListPositionPickersTest, HeadTailAndFirstPartSegments) {
  enum Op { Head, Tail, FirstPart };
  const struct {
    Op op;
    std::uint32_t n, p, s, a, b;
    // For Head, x raises the minimum length to x + 1, and for Tail to n - x, as long as that stays
    // within b. The tail count runs from the end of the list, not of the free zone: n = 10, S = 2,
    // x = 6 gives 4, hence lengths 4 to 8.
    std::int64_t x;  // the end for FirstPart
    // The first number is the start for Head and FirstPart but the exclusive end for Tail. The
    // second is the length and is compared for FirstPart alone.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> start;  // none: fails
    std::set<std::uint32_t> lengths;
  } cases[] = {
      {Head, 10, 2, 1, 1, 3, kNone, {{2, 0}}, {1, 2, 3}},
      {Head, 10, 0, 0, 1, 4, 3, {{0, 0}}, {4}},        // x + 1 = 4 raises the minimum
      {Head, 10, 0, 0, 1, 3, 3, {{0, 0}}, {1, 2, 3}},  // x + 1 above b: no effect
      {Head, 10, 3, 3, 2, 9, kNone, {{3, 0}}, {2, 3, 4}},
      {Head, 10, 0, 0, 5, 4, kNone, std::nullopt, {}},  // a > b
      {Tail, 10, 2, 1, 1, 3, kNone, {{9, 0}}, {1, 2, 3}},
      {Tail, 10, 0, 0, 1, 4, 7, {{10, 0}}, {3, 4}},  // n - x = 3
      {Tail, 10, 0, 2, 2, 9, 6, {{8, 0}}, {4, 5, 6, 7, 8}},
      {FirstPart, 10, 2, 1, 0, 0, 5, {{2, 3}}, {3}},
      {FirstPart, 10, 2, 1, 0, 0, 20, {{2, 7}}, {7}},
      {FirstPart, 10, 2, 1, 0, 0, 1, {{2, 0}}, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "op " << c.op << " n " << c.n << " P " << c.p << " S " << c.s << " a " << c.a
                                    << " b " << c.b << " x " << c.x);
    Harness h;
    h.setList(c.n, c.p, c.s);
    std::set<std::uint32_t> lengths;
    for (int i = 0; i < 200; ++i) {
      std::optional<ListSegment> seg;
      switch (c.op) {
        case Head: seg = h.picker.headSegment(h.list(), c.a, c.b, c.x); break;
        case Tail: seg = h.picker.tailSegment(h.list(), c.a, c.b, c.x); break;
        // The given end is cut to the free zone 2..9: an end of 5 gives length 3, 20 gives 9 - 2 =
        // 7, and 1 gives an empty segment at 2.
        case FirstPart: seg = h.picker.firstPartSegment(h.list(), c.x); break;
      }
      ASSERT_EQ(seg.has_value(), c.start.has_value()) << segmentText(seg);
      if (!seg) break;
      lengths.insert(seg->length);
      if (c.op == Tail) {
        EXPECT_EQ(seg->end(), c.start->first);  // tail cases give the end
      } else {
        EXPECT_EQ(seg->start, c.start->first);
        if (c.op == FirstPart) {
          EXPECT_EQ(seg->length, c.start->second);
        }
      }
    }
    if (c.start) {
      EXPECT_EQ(lengths, c.lengths);
    }
  }
}

TEST(ListPositionPickersTest, PickSegmentDispatchesOnTheKind) {
  Harness h;
  h.setList(12, 1, 2);  // free positions 1 .. 9, F = 9
  const NodeIndex list = h.list();
  const NodeListVar& node = h.ctx.list(0);
  // Position 6 is free, so a segment of 2 that covers this value has to start at 5 or 6.
  const std::int64_t at6 = static_cast<std::int64_t>(node.tentativeElementAt(6));
  for (int i = 0; i < 100; ++i) {
    // The request's bounds and the call's bounds are intersected: max(2, 3) = 3 up to min(6, 9) =
    // 6. The tail below gets 1 up to min(20, 4) = 4 in the same way.
    const std::optional<ListSegment> head =
        h.picker.pickSegment(list, SegmentRequest{2, 6, SegmentRequest::kHead, 0, 0}, ListPositionPicker::kNoValue, 3, 9);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->start, 1u);
    EXPECT_GE(head->length, 3u);
    EXPECT_LE(head->length, 6u);
    const std::optional<ListSegment> tail =
        h.picker.pickSegment(list, SegmentRequest{1, 20, SegmentRequest::kTail, 0, 0}, ListPositionPicker::kNoValue, 0, 4);
    ASSERT_TRUE(tail);
    EXPECT_EQ(tail->end(), 10u);
    EXPECT_LE(tail->length, 4u);
    const std::optional<ListSegment> inner =
        h.picker.pickSegment(list, SegmentRequest{2, 2, SegmentRequest::kInner, 0, 0}, at6, 0, 9);
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->length, 2u);
    EXPECT_TRUE(inner->start == 5 || inner->start == 6) << segmentText(inner);
    // The longest kind takes the upper limit min(7, 9, F = 9) = 7 and here starts at the prefix
    // end.
    const std::optional<ListSegment> longest =
        h.picker.pickSegment(list, SegmentRequest{2, 7, SegmentRequest::kLongest, 0, 0}, ListPositionPicker::kNoValue, 0, 9);
    ASSERT_TRUE(longest);
    EXPECT_EQ(longest->start, 1u);
    EXPECT_EQ(longest->length, 7u);
  }
  // max(5, 7) = 7 exceeds min(6, 9) = 6, so the intersection is empty.
  EXPECT_FALSE(h.picker.pickSegment(list, SegmentRequest{5, 6, SegmentRequest::kInner, 0, 0}, ListPositionPicker::kNoValue, 7, 9));
  // Unlike in drawLength, the minimum is not cut to F: 10 exceeds F = 9 and the pick fails.
  EXPECT_FALSE(h.picker.pickSegment(list, SegmentRequest{10, 12, SegmentRequest::kInner, 0, 0}, ListPositionPicker::kNoValue, 0, 12));
  // Lengths 0 to 3 would fit, so it is the kind 4 that makes this fail.
  EXPECT_FALSE(h.picker.pickSegment(list, SegmentRequest{0, 3, 4, 0, 0}, ListPositionPicker::kNoValue, 0, 3));
}

// Placing before a placed segment keeps one item between them; placing
// after one may start right after its last item.
TEST(ListPositionPickersTest, PlaceSegmentsRoomAroundPlacedSegments) {
  Harness h;
  h.setList(5, 0, 0);
  // The head takes [0, 2) and item 2 stays between, so 3 is the one start left for the inner
  // segment in a list of 5. The draw may put it elsewhere, which is why both outcomes must occur
  // over 200 tries.
  const std::vector<SegmentRequest> headFirst{{2, 2, SegmentRequest::kHead, 0, 0}, {2, 2, SegmentRequest::kInner, 0, 0}};
  int successes = 0;
  int failures = 0;
  std::vector<ListSegment> out;
  for (int i = 0; i < 200; ++i) {
    if (!h.picker.placeSegments(h.list(), headFirst, out, false, kNone)) {
      ++failures;
      continue;
    }
    ++successes;
    // The vector is reused between calls, so a size of 2 also shows that a successful call
    // replaces the earlier contents.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].start, 0u);
    EXPECT_EQ(out[0].length, 2u);
    EXPECT_EQ(out[1].start, 3u);
    EXPECT_EQ(out[1].length, 2u);
  }
  EXPECT_GT(successes, 0);
  EXPECT_GT(failures, 0);

  // The two lengths fill the 4 items exactly. The tail may touch the segment before it, so each
  // try must succeed with starts 0 and 2.
  h.setList(4, 0, 0);
  const std::vector<SegmentRequest> tailLast{{2, 2, SegmentRequest::kInner, 0, 0}, {2, 2, SegmentRequest::kTail, 0, 0}};
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(h.picker.placeSegments(h.list(), tailLast, out, false, kNone));
    EXPECT_EQ(out[0].start, 0u);
    EXPECT_EQ(out[1].start, 2u);
  }
}

// Random lists against the definitions: every pick lies in the free zone
// with a length in the asked bounds, and fails exactly when no such
// segment exists.
TEST(ListPositionPickersTest, OracleOverRandomLists) {
  // Instances come from their own generator with a fixed seed, so the rounds repeat from run to
  // run and do not depend on how many steps the picker takes.
  std::mt19937 gen(20240601);
  // Both bounds are included, so hi must not be below lo: hi = lo - 1 would make the divisor 0.
  // For example, draw(-1, 3) has 5 possible results.
  const auto draw = [&](std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(gen() % static_cast<std::uint64_t>(hi - lo + 1));
  };
  // One harness serves all rounds, so the list handle is fetched once and setList replaces
  // contents and ends together.
  Harness h(5);
  const NodeIndex list = h.list();
  for (int round = 0; round < 3000; ++round) {
    const auto n = static_cast<std::uint32_t>(draw(0, 40));
    // Reaching n + 2 lets an end be longer than a short list, so overlapping ends are drawn too.
    const auto p = static_cast<std::uint32_t>(draw(0, std::min<std::int64_t>(n + 2, 8)));
    const auto s = static_cast<std::uint32_t>(draw(0, std::min<std::int64_t>(n + 2, 8)));
    h.setList(n, p, s);
    const bool exists = p + s <= n;
    // The subtraction is unsigned and is done only when the ends fit; 4 - 3 - 2 would wrap to
    // 4294967295.
    const std::int64_t f = exists ? n - p - s : 0;
    // Widened to 64 bits first, so a suffix longer than the list gives a negative end instead of a
    // huge one.
    const std::int64_t freeEnd = std::int64_t{n} - s;
    const auto a = static_cast<std::uint32_t>(draw(0, 12));
    const auto b = static_cast<std::uint32_t>(draw(0, 45));
    const std::int64_t x = draw(-1, n + 1);
    std::ostringstream instance;
    instance << "n " << n << " P " << p << " S " << s << " a " << a << " b " << b << " x " << x;
    SCOPED_TRACE(instance.str());
    const std::int64_t lenLo = std::min<std::int64_t>(a, f);
    const std::int64_t lenHi = std::min<std::int64_t>(b, f);
    // Both bounds are cut to f first, so a > b can still have a solution: a = 5, b = 4, f = 3
    // gives 3..3.
    const bool lengthExists = exists && lenLo <= lenHi;
    const auto inFreeZone = [&](const ListSegment& seg) {
      return seg.list == list && seg.start >= p && std::int64_t{seg.end()} <= freeEnd;
    };
    const auto lengthOk = [&](const ListSegment& seg) { return seg.length >= lenLo && seg.length <= lenHi; };

    const std::optional<std::uint32_t> k = h.picker.drawLength(a, b, list);
    ASSERT_EQ(k.has_value(), lengthExists);
    if (k) {
      EXPECT_TRUE(*k >= lenLo && *k <= lenHi) << *k;
    }

    // drawStart against the list of every valid start.
    const std::int64_t lo = draw(-2, n + 1);
    const std::int64_t hi = draw(-2, n + 2);
    const auto kk = static_cast<std::uint32_t>(draw(0, 10));
    std::set<std::int64_t> valid;
    if (exists) {
      const std::int64_t wlo = std::max<std::int64_t>(lo, p);
      const std::int64_t whi = std::min<std::int64_t>(hi, freeEnd);
      // x counts only if it lies in the window after cutting and the length is not 0; otherwise
      // every start that fits is valid.
      const bool cover = kk > 0 && wlo <= x && x < whi;
      // The end may equal whi, and with kk = 0 the start may too. With window [3, 8), kk = 2 and x
      // = 5, the loop keeps starts 4 and 5.
      for (std::int64_t st = wlo; st + kk <= whi; ++st) {
        if (!cover || (st <= x && x < st + kk)) valid.insert(st);
      }
    }
    const std::optional<std::uint32_t> st = h.picker.drawStart(list, lo, hi, kk, x);
    ASSERT_EQ(st.has_value(), !valid.empty()) << "window [" << lo << ", " << hi << ") k " << kk;
    if (st) {
      EXPECT_TRUE(valid.count(*st)) << *st;
    }

    const std::optional<ListSegment> inner = h.picker.innerSegment(list, a, b, x);
    ASSERT_EQ(inner.has_value(), lengthExists);
    if (inner) {
      EXPECT_TRUE(inFreeZone(*inner) && lengthOk(*inner)) << segmentText(inner);
      // An inner segment must cover a free x, except when it is empty and so covers nothing.
      if (x >= p && x < freeEnd && inner->length > 0) {
        EXPECT_TRUE(inner->start <= x && x < inner->end()) << segmentText(inner);
      }
    }
    const std::optional<ListSegment> head = h.picker.headSegment(list, a, b, x);
    // x may raise the minimum but not past b, so it has no influence on whether a head or tail
    // exists.
    ASSERT_EQ(head.has_value(), lengthExists);
    if (head) {
      EXPECT_TRUE(inFreeZone(*head) && lengthOk(*head) && head->start == p) << segmentText(head);
    }
    const std::optional<ListSegment> tail = h.picker.tailSegment(list, a, b, x);
    ASSERT_EQ(tail.has_value(), lengthExists);
    if (tail) {
      EXPECT_TRUE(inFreeZone(*tail) && lengthOk(*tail) && tail->end() == freeEnd) << segmentText(tail);
    }

    // pickSegment: lengths in [max(m1, a), min(m2, b, F)].
    const auto m1 = static_cast<std::uint32_t>(draw(0, 8));
    const auto m2 = static_cast<std::uint32_t>(draw(m1, 30));
    const auto kind = static_cast<std::uint32_t>(draw(0, 3));
    // About a quarter of the picks name no value. The others may name one that is not in the list,
    // since at most 40 of the 48 values are used.
    const std::int64_t value = gen() % 4 == 0 ? ListPositionPicker::kNoValue : draw(0, kValues - 1);
    // Not cut to f, in contrast to lenLo: a = 5 with f = 3 fails here, while drawLength returns 3.
    const std::int64_t pickLo = std::max(m1, a);
    const std::int64_t pickHi = std::min<std::int64_t>({m2, b, f});
    const std::optional<ListSegment> pick = h.picker.pickSegment(list, SegmentRequest{m1, m2, kind, 0, 0}, value, a, b);
    ASSERT_EQ(pick.has_value(), exists && pickLo <= pickHi) << "request " << m1 << ".." << m2 << " kind " << kind;
    if (pick) {
      EXPECT_TRUE(inFreeZone(*pick) && pick->length >= pickLo && pick->length <= pickHi)
          << segmentText(pick) << " kind " << kind;
    }

    // placeSegments: ordered, disjoint segments in the free zone within
    // each request's bounds; impossible when the minimums do not fit.
    std::vector<SegmentRequest> requests(static_cast<std::size_t>(draw(1, 3)));
    std::ostringstream requestText;
    std::int64_t minimums = 0;
    for (SegmentRequest& request : requests) {
      request.minLength = static_cast<std::uint32_t>(draw(0, 5));
      // Drawn from the minimum up, so no request has an empty length range by itself.
      request.maxLength = static_cast<std::uint32_t>(draw(request.minLength, 12));
      request.kind = static_cast<std::uint32_t>(draw(0, 3));
      request.slack = static_cast<std::uint32_t>(draw(0, 4));
      minimums += request.minLength;
      requestText << " {" << request.minLength << ".." << request.maxLength << " kind " << request.kind << " slack "
               << request.slack << "}";
    }
    const bool same = gen() % 3 == 0;
    std::vector<ListSegment> out;
    const bool placed = h.picker.placeSegments(list, requests, out, same, x);
    SCOPED_TRACE("requests" + requestText.str() + (same ? " same length" : ""));
    // This is checked in one direction only. Minimums of 5, 4 and 3 cannot fit into f = 10, but a
    // placement may also fail when they do fit, because of where an earlier segment was drawn.
    if (!exists || minimums > f) {
      EXPECT_FALSE(placed);
    }
    if (placed) {
      ASSERT_EQ(out.size(), requests.size());
      for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_TRUE(inFreeZone(out[i])) << i << " " << segmentText(out[i]);
        EXPECT_TRUE(out[i].length >= requests[i].minLength && out[i].length <= requests[i].maxLength)
            << i << " " << segmentText(out[i]);
        if (i > 0) {
          // Equality is allowed, since a segment may start right after the last item of the one
          // before it.
          EXPECT_LE(out[i - 1].end(), out[i].start) << i;
        }
        if (same) {
          EXPECT_EQ(out[i].length, out[0].length);
        }
      }
    }
  }
}

}  // namespace vorlan::list_position_pickers_test
