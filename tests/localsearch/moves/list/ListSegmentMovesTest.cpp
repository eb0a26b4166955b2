#include "localsearch/moves/list/ListSegmentMoves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/structure/ListFixedEnds.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/lists/ListTestStructures.h"
#include "localsearch/routing/RoutingStructure.h"

namespace vorlan::list_segment_moves_test {

using namespace testing_collections;

constexpr std::uint32_t kValues = 48;
using Items = std::vector<std::int64_t>;

CollectionModel listModel(std::uint32_t lists, Tie tie = Tie::None) {
  CollectionModel m;
  m.nbValues = kValues;
  FamilySpec family;
  family.tie = tie;
  for (std::uint32_t i = 0; i < lists; ++i) {
    m.collections.push_back(CollectionSpec{true, std::nullopt, {}, {}});
    family.members.push_back(i);
  }
  if (tie != Tie::None) m.families.push_back(family);
  return m;
}

std::string text(const Items& v) { return CollectionModel::listText(v); }

// List decisions over 48 values with everything a list move works on: the
// collection structure record (with fixed ends), the occurrence tracker,
// the collection move structure, the routing structure and the list move
// structure, built in this order.
struct Harness : testing_lists::ListStructures {
  explicit Harness(std::uint32_t seed = 3, std::uint32_t lists = 1, Tie tie = Tie::None)
      : ListStructures(listModel(lists, tie), seed) {}

  NodeIndex list(std::uint32_t i = 0) const { return ctx.collection(i); }
  // Commits the items of list i with its first p items as its fixed prefix
  // and its last s as its fixed suffix (as many as the list holds).
  void set(const Items& items, std::uint32_t p = 0, std::uint32_t s = 0, std::uint32_t i = 0) {
    std::vector<Items> contents = ctx.contents();
    contents[i] = items;
    ctx.assign(contents);
    const auto n = static_cast<std::uint32_t>(items.size());
    std::vector<std::uint32_t> prefix;
    std::vector<std::uint32_t> suffix;
    for (std::uint32_t k = 0; k < std::min(p, n); ++k) prefix.push_back(static_cast<std::uint32_t>(items[k]));
    for (std::uint32_t k = 0; k < std::min(s, n - std::min(p, n)); ++k) {
      suffix.push_back(static_cast<std::uint32_t>(items[n - 1 - k]));
    }
    ends.assign(i, prefix, suffix);
  }
  Items content(std::uint32_t i = 0) const { return ctx.content(i); }
  Items committed(std::uint32_t i = 0) const {
    Items out;
    const NodeListVar& l = ctx.list(i);
    for (std::uint32_t p = 0; p < l.committedLength(); ++p) {
      out.push_back(static_cast<std::int64_t>(l.committedElementAt(p)));
    }
    return out;
  }
  // Evaluates and commits, or rolls back, the move's change.
  void settle(Move& move, bool keep) {
    if (keep) ctx.dag().evaluateUpToLevel(EvaluationRequest{ctx.kernel().nbPriorities, false});
    move.onOutcome(keep ? MoveOutcome::Accepted : MoveOutcome::Rejected, true);
  }
};

// The segment configurations of the factory's rows.
ListIntervalConstraint shuffle12() { return {6, 12, SegmentRequest::kInner, 0, 0}; }
ListIntervalConstraint shuffle8() { return {4, 8, SegmentRequest::kInner, 0, 0}; }
ListIntervalConstraint reverseSegments() { return {1, -1, SegmentRequest::kInner, 1, 0}; }
ListIntervalConstraint exactly(std::int32_t k) { return {k, k, SegmentRequest::kInner, 0, 0}; }

Items iota(std::uint32_t n, std::int64_t first = 0) {
  Items v;
  for (std::uint32_t i = 0; i < n; ++i) v.push_back((first + 7 * i) % kValues);
  return v;
}

// The smallest r in [0, m) such that rotating [p, p + m) of `before` left
// by r gives `after`; -1 when none does or the rest differs.
std::int64_t rotationOf(const Items& before, const Items& after, std::uint32_t p, std::uint32_t m) {
  if (before.size() != after.size()) return -1;
  for (std::uint32_t r = 0; r < std::max(m, 1u); ++r) {
    Items expected = before;
    if (m > 0) std::rotate(expected.begin() + p, expected.begin() + p + r, expected.begin() + p + m);
    if (expected == after) return r;
  }
  return -1;
}

TEST(ListSegmentMovesTest, ShuffleOfTwoValuesAlwaysExchangesThem) {
  // (items, prefix, suffix): the free part holds two values in each case.
  const struct {
    Items items;
    std::uint32_t p;
    std::uint32_t s;
  } cases[] = {{{5, 9}, 0, 0}, {{7, 5, 9}, 1, 0}, {{5, 9, 2}, 0, 1}, {{7, 3, 5, 9, 1, 2}, 2, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << text(c.items) << " prefix " << c.p << " suffix " << c.s);
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
      Harness h(seed);
      h.set(c.items, c.p, c.s);
      MoveListShuffle move("MoveListShuffle2", 1, 0, h.lists, exactly(2));
      ASSERT_TRUE(move.apply(nullptr));
      Items expected = c.items;
      std::swap(expected[c.p], expected[c.p + 1]);
      EXPECT_EQ(h.content(), expected);
    }
  }
}

TEST(ListSegmentMovesTest, ListOfOneElementIsNeverShifted) {
  for (const std::uint32_t maxShift : {MoveListShift::kNoLimit, 4u}) {
    Harness h;
    MoveListShift move("MoveListShift", 1, 0, h.lists, maxShift);
    h.set({4});
    for (int t = 0; t < 20; ++t) EXPECT_FALSE(move.apply(nullptr));
    EXPECT_EQ(h.content(), (Items{4}));
    h.set({});
    EXPECT_FALSE(move.apply(nullptr));
  }
}

TEST(ListSegmentMovesTest, SmallShiftNeverExceedsFourAndReachesEveryShiftUpToIt) {
  // (size, prefix, suffix): the shift is at most min(4, n - 1) and at
  // most the free part's length.
  const struct {
    std::uint32_t n;
    std::uint32_t p;
    std::uint32_t s;
  } cases[] = {{10, 0, 0}, {10, 2, 1}, {5, 0, 0}, {4, 0, 0}, {3, 0, 0}, {6, 1, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "n " << c.n << " prefix " << c.p << " suffix " << c.s);
    Harness h(17);
    const Items items = iota(c.n, 3);
    h.set(items, c.p, c.s);
    MoveListShift small("MoveListShiftSmall", 1, 0, h.lists, 4);
    const std::uint32_t m = c.n - c.p - c.s;
    const std::uint32_t largest = std::min({4u, c.n - 1, m});
    std::set<std::int64_t> seen;
    for (int t = 0; t < 300; ++t) {
      ASSERT_TRUE(small.apply(nullptr));
      const std::int64_t r = rotationOf(items, h.content(), c.p, m);
      ASSERT_GE(r, 0) << text(h.content());
      // A shift by the whole free part leaves it as it is (r == 0).
      const std::int64_t k = r == 0 ? m : r;
      EXPECT_GE(k, 1);
      EXPECT_LE(k, static_cast<std::int64_t>(largest));
      seen.insert(k);
      h.settle(small, false);
    }
    EXPECT_EQ(seen.size(), largest);
  }
}

TEST(ListSegmentMovesTest, FullShiftRotatesByUpToTheWholeFreePart) {
  Harness h(23);
  const Items items = iota(9, 1);
  h.set(items);
  MoveListShift full("MoveListShiftFull", 1, 0, h.lists, MoveListShift::kNoLimit);
  std::set<std::int64_t> seen;
  for (int t = 0; t < 400; ++t) {
    ASSERT_TRUE(full.apply(nullptr));
    const std::int64_t r = rotationOf(items, h.content(), 0, 9);
    ASSERT_GE(r, 1);  // no fixed ends: k <= n - 1, never the identity
    seen.insert(r);
    h.settle(full, false);
  }
  EXPECT_EQ(seen.size(), 8u);
}

TEST(ListSegmentMovesTest, EmptyFreePartIsShiftedByZero) {
  // The fixed ends cover the whole list (at least 2 long): true, nothing
  // changes. A list shorter than its fixed ends: false.
  const struct {
    Items items;
    std::uint32_t p;
    std::uint32_t s;
  } cases[] = {{{7, 3}, 2, 0}, {{7, 3}, 0, 2}, {{7, 3, 5}, 2, 1}, {{7, 3, 5, 9}, 1, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(text(c.items));
    for (const std::uint32_t maxShift : {MoveListShift::kNoLimit, 4u}) {
      Harness h;
      h.set(c.items, c.p, c.s);
      MoveListShift move("MoveListShift", 1, 0, h.lists, maxShift);
      EXPECT_TRUE(move.apply(nullptr));
      EXPECT_EQ(h.content(), c.items);
    }
  }
  Harness h;
  h.set({7, 3, 5}, 2, 1);
  h.ctx.assign({{7, 3}});  // shorter than its ends
  MoveListShift move("MoveListShift", 1, 0, h.lists, MoveListShift::kNoLimit);
  EXPECT_FALSE(move.apply(nullptr));
  EXPECT_EQ(h.content(), (Items{7, 3}));
}

TEST(ListSegmentMovesTest, FixedEndsNeverMove) {
  const Items items = iota(14, 5);
  const struct {
    std::uint32_t p;
    std::uint32_t s;
  } ends[] = {{2, 3}, {3, 0}, {0, 4}, {6, 6}};
  for (const auto& e : ends) {
    SCOPED_TRACE(testing::Message() << "prefix " << e.p << " suffix " << e.s);
    Harness h(29);
    h.set(items, e.p, e.s);
    std::vector<std::unique_ptr<Move>> moves;
    moves.push_back(
        std::make_unique<MoveListShift>("MoveListShiftFull", 1, 0, h.lists, MoveListShift::kNoLimit));
    moves.push_back(std::make_unique<MoveListShuffle>("MoveListShuffle", 1, 0, h.lists, exactly(2)));
    moves.push_back(std::make_unique<MoveListShuffle>("MoveListShuffle8", 1, 0, h.lists, shuffle8()));
    moves.push_back(std::make_unique<MoveListReverse>("MoveListReverse", 1, 0, h.lists, reverseSegments(), 0));
    std::uint32_t changed = 0;
    for (int t = 0; t < 400; ++t) {
      Move& move = *moves[static_cast<std::size_t>(t) % moves.size()];
      const Items before = h.content();
      move.apply(nullptr);
      const Items after = h.content();
      ASSERT_EQ(after.size(), before.size());
      changed += after != before ? 1 : 0;
      for (std::uint32_t i = 0; i < e.p; ++i) ASSERT_EQ(after[i], items[i]) << move.name() << " " << text(after);
      for (std::uint32_t i = 0; i < e.s; ++i) {
        ASSERT_EQ(after[13 - i], items[13 - i]) << move.name() << " " << text(after);
      }
      h.settle(move, t % 3 == 0);
    }
    EXPECT_GT(changed, 100u);
  }
}

TEST(ListSegmentMovesTest, ReversingAnOddSegmentKeepsItsMiddleValue) {
  for (const std::int32_t k : {1, 3, 5, 7, 9}) {
    SCOPED_TRACE(testing::Message() << "length " << k);
    Harness h(31);
    const Items items = iota(12, 2);
    h.set(items, 1, 1);
    MoveListReverse move("MoveListReverse", 1, 0, h.lists, exactly(k), 0);
    for (int t = 0; t < 50; ++t) {
      // One value reads the same both ways: no move.
      ASSERT_EQ(move.apply(nullptr), k > 1);
      const Items after = h.content();
      std::uint32_t first = 0;
      while (first < 12 && after[first] == items[first]) ++first;
      if (k == 1) {
        EXPECT_EQ(first, 12u);
      } else {
        // The segment [first, first + k) is the reverse of the original.
        ASSERT_LE(first + k, 11u) << text(after);
        Items expected = items;
        std::reverse(expected.begin() + first, expected.begin() + first + k);
        EXPECT_EQ(after, expected);
        EXPECT_EQ(after[first + k / 2], items[first + k / 2]);
      }
      h.settle(move, false);
    }
  }
}

TEST(ListSegmentMovesTest, OnlyTheShiftCanBeSwitchedOff) {
  Harness h(5, 3);
  MoveListShift shift("MoveListShiftFull", 2, 0, h.lists, MoveListShift::kNoLimit);
  MoveListShuffle shuffle("MoveListShuffle12", 2, 0, h.lists, shuffle12());
  MoveListReverse reverse("MoveListReverse", 4, 0, h.lists, reverseSegments(), 0);
  EXPECT_TRUE(shift.isSuspendable());
  // Three list decisions, the only decisions of the model, plus 500.
  EXPECT_EQ(shift.minAttemptsToSuspend(), 503u);
  EXPECT_EQ(shift.maxShift(), MoveListShift::kNoLimit);
  EXPECT_FALSE(shuffle.isSuspendable());
  EXPECT_EQ(shuffle.minAttemptsToSuspend(), 0u);
  EXPECT_FALSE(reverse.isSuspendable());
  EXPECT_EQ(reverse.minAttemptsToSuspend(), 0u);
  EXPECT_EQ(shift.name(), "MoveListShiftFull");
}

TEST(ListSegmentMovesTest, IntraListGuardNeedsAListDecision) {
  Harness h;
  EXPECT_TRUE(isIntraListApplicable(h.ctx.dag()));
  CollectionModel sets;
  sets.nbValues = 5;
  sets.collections.push_back(CollectionSpec{false, std::nullopt, {}, {}});
  CollectionContext setContext(sets);
  EXPECT_FALSE(isIntraListApplicable(setContext.dag()));
}

// Without exclusion rows no value has an alternative: the alternative form
// draws exactly what the plain one draws and reverses the same segments,
// also on lists tied by a partition.
TEST(ListSegmentMovesTest, AlternativeReverseWithoutExclusionsIsThePlainReverse) {
  for (const Tie tie : {Tie::None, Tie::Partition}) {
    SCOPED_TRACE(tieName(tie));
    Harness plain(41, 2, tie);
    Harness alternative(41, 2, tie);
    const Items a = iota(20, 0);
    Items b;
    for (std::int64_t v = 0; v < kValues; ++v) {
      if (std::find(a.begin(), a.end(), v) == a.end()) b.push_back(v);
    }
    for (Harness* h : {&plain, &alternative}) {
      h->ctx.assign({a, b});
      h->set(a, 2, 1, 0);
    }
    MoveListReverse p("MoveListReverse", 4, 0, plain.lists, reverseSegments(), 0);
    MoveListReverse q("MoveListReverse_Alter", 4, 0, alternative.lists, reverseSegments(), 1);
    std::uint32_t changed = 0;
    for (int t = 0; t < 200; ++t) {
      const Items before = plain.content(0);
      EXPECT_EQ(p.apply(nullptr), q.apply(nullptr));
      ASSERT_EQ(plain.ctx.contents(), alternative.ctx.contents());
      changed += plain.content(0) != before ? 1 : 0;
      plain.settle(p, t % 2 == 0);
      alternative.settle(q, t % 2 == 0);
    }
    EXPECT_GT(changed, 50u);
  }
}

// ---------------------------------------------------------------------------
// Oracle: random lists of 0 to 40 values with random fixed ends, each move
// applied 3,000 times and then committed or rolled back at random. Every
// outcome is checked against a reference built on a plain vector from the
// segment the change reveals.

enum class Kind { Shuffle, Shift, Reverse };

struct OracleCase {
  const char* name;
  Kind kind;
  ListIntervalConstraint segment;
  std::uint32_t maxShift;
};

struct Instance {
  Items items;
  std::uint32_t p = 0;
  std::uint32_t s = 0;
  // Ends longer than the list (the list was cut after they were read).
  bool cut = false;

  std::string describe() const {
    std::ostringstream os;
    os << text(items) << " prefix " << p << " suffix " << s << (cut ? " (list shorter than its ends)" : "");
    return os.str();
  }
};

Instance randomInstance(std::mt19937& rng) {
  Instance in;
  const auto n = static_cast<std::uint32_t>(rng() % 41);
  std::vector<std::int64_t> all;
  for (std::int64_t v = 0; v < kValues; ++v) all.push_back(v);
  std::shuffle(all.begin(), all.end(), rng);
  in.items.assign(all.begin(), all.begin() + n);
  if (rng() % 3 != 0) {
    in.p = static_cast<std::uint32_t>(rng() % (n / 3 + 1));
    in.s = static_cast<std::uint32_t>(rng() % (n / 3 + 1));
  }
  return in;
}

// Where the two lists differ: [first, last], or nothing.
std::optional<std::pair<std::uint32_t, std::uint32_t>> changedRange(const Items& before, const Items& after) {
  std::optional<std::pair<std::uint32_t, std::uint32_t>> range;
  for (std::uint32_t i = 0; i < before.size(); ++i) {
    if (before[i] == after[i]) continue;
    if (!range) range = std::make_pair(i, i);
    range->second = i;
  }
  return range;
}

// "" when `after` is a sound result of the move on `before` with free part
// [p, p + m), else what is wrong.
std::string checkChange(const OracleCase& c, const Items& before, const Items& after, std::uint32_t p,
                        std::uint32_t m, bool applied) {
  if (after.size() != before.size()) return "length changed";
  if (std::set<std::int64_t>(after.begin(), after.end()).size() != after.size()) return "duplicate value";
  if (std::multiset<std::int64_t>(after.begin(), after.end()) !=
      std::multiset<std::int64_t>(before.begin(), before.end())) {
    return "value set changed";
  }
  const auto n = static_cast<std::uint32_t>(before.size());
  const auto range = changedRange(before, after);
  if (!applied) return range ? "changed although apply returned false" : "";
  if (range && (range->first < p || range->second >= p + m)) return "a fixed end moved";
  const std::uint32_t minLength = c.segment.minLength > 0 ? static_cast<std::uint32_t>(c.segment.minLength) : 0;
  const std::uint32_t maxLength =
      c.segment.maxLength < 0 ? m : std::min(m, static_cast<std::uint32_t>(c.segment.maxLength));
  switch (c.kind) {
    case Kind::Shuffle: {
      // A segment of at least 2 values: every one of them changes place,
      // in one cycle.
      if (!range) return "a shuffle changed nothing";
      const std::uint32_t start = range->first;
      const std::uint32_t length = range->second - start + 1;
      if (length < std::max(minLength, 2u) || length > maxLength) return "shuffled segment of a wrong length";
      std::vector<std::uint32_t> from(length);
      for (std::uint32_t t = 0; t < length; ++t) {
        const auto it = std::find(before.begin() + start, before.begin() + start + length, after[start + t]);
        if (it == before.begin() + start + length) return "a shuffled value came from outside the segment";
        from[t] = static_cast<std::uint32_t>(it - before.begin()) - start;
        if (from[t] == t) return "a shuffled value kept its place";
      }
      std::uint32_t at = 0;
      std::uint32_t steps = 0;
      do {
        at = from[at];
        ++steps;
      } while (at != 0 && steps <= length);
      if (steps != length) return "the shuffle is not one cycle";
      return "";
    }
    case Kind::Reverse: {
      if (!range) return "a reverse changed nothing";
      const std::uint32_t start = range->first;
      const std::uint32_t length = range->second - start + 1;
      if (length < minLength || length > maxLength) return "reversed segment of a wrong length";
      Items expected = before;
      std::reverse(expected.begin() + start, expected.begin() + start + length);
      return expected == after ? "" : "not a reverse of one segment";
    }
    case Kind::Shift: {
      const std::int64_t r = rotationOf(before, after, p, m);
      if (r < 0) return "not a rotation of the free part";
      const std::uint32_t largest = std::min({c.maxShift, n - 1, m});
      // r == 0: no free value (k = 0) or a shift by the whole free part.
      const std::uint32_t k = r == 0 ? m : static_cast<std::uint32_t>(r);
      if (k > largest) return "shift out of range";
      return "";
    }
  }
  return "";
}

// Whether the move must find something to do on the instance (a single
// list that the candidate picker always finds when it is not empty).
bool mustApply(const OracleCase& c, std::uint32_t n, std::uint32_t p, std::uint32_t s) {
  if (std::uint64_t{p} + s > n) return false;
  const std::uint32_t m = n - p - s;
  const std::uint32_t minLength = c.segment.minLength > 0 ? static_cast<std::uint32_t>(c.segment.minLength) : 0;
  switch (c.kind) {
    case Kind::Shuffle: return n >= 1 && m >= minLength;
    case Kind::Reverse: return n >= 2 && m >= minLength;
    case Kind::Shift: return n >= 2;
  }
  return false;
}

TEST(ListSegmentMovesOracleTest, MovesMatchAVectorReference) {
  const OracleCase cases[] = {
      {"MoveListShuffle12", Kind::Shuffle, shuffle12(), 0},
      {"MoveListShuffle8", Kind::Shuffle, shuffle8(), 0},
      {"MoveListShiftFull", Kind::Shift, {}, MoveListShift::kNoLimit},
      {"MoveListShiftSmall", Kind::Shift, {}, 4},
      {"MoveListReverse", Kind::Reverse, reverseSegments(), 0},
  };
  for (const OracleCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(2024);
    Harness h(97);
    std::unique_ptr<Move> move;
    switch (c.kind) {
      case Kind::Shuffle: move = std::make_unique<MoveListShuffle>(c.name, 1, 0, h.lists, c.segment); break;
      case Kind::Shift: move = std::make_unique<MoveListShift>(c.name, 1, 0, h.lists, c.maxShift); break;
      case Kind::Reverse: move = std::make_unique<MoveListReverse>(c.name, 1, 0, h.lists, c.segment, 0); break;
    }
    std::uint32_t applied = 0;
    std::uint32_t changed = 0;
    Instance in;
    for (int t = 0; t < 3000; ++t) {
      if (t % 10 == 0) {
        in = randomInstance(rng);
        h.set(in.items, in.p, in.s);
        in.cut = false;
        // Now and then the list loses its tail after its ends were read.
        if (!in.items.empty() && in.p + in.s > 0 && rng() % 8 == 0) {
          in.items.resize(rng() % in.items.size());
          h.ctx.assign({in.items});
          in.cut = true;
        }
      }
      const Items before = h.committed();
      ASSERT_EQ(before, h.content());
      const auto n = static_cast<std::uint32_t>(before.size());
      const bool fits = std::uint64_t{in.p} + in.s <= n;
      const std::uint32_t m = fits ? n - in.p - in.s : 0;
      const bool ok = move->apply(nullptr);
      const Items after = h.content();
      const std::string fault = checkChange(c, before, after, fits ? in.p : 0, m, ok);
      ASSERT_EQ(fault, "") << "apply " << t << " on " << in.describe() << "\nafter " << text(after);
      // A reverse that drew a segment of one value changes nothing and
      // says so.
      if (ok || c.kind != Kind::Reverse) {
        ASSERT_EQ(ok, mustApply(c, n, in.p, in.s)) << "apply " << t << " on " << in.describe();
      }
      applied += ok ? 1 : 0;
      changed += after != before ? 1 : 0;
      const bool keep = rng() % 2 == 0;
      h.settle(*move, keep);
      ASSERT_EQ(h.content(), keep ? after : before) << "apply " << t << " on " << in.describe();
      ASSERT_EQ(h.committed(), h.content());
      if (keep) in.items = after;
    }
    EXPECT_GT(applied, 1000u);
    EXPECT_GT(changed, 800u);
  }
}

}  // namespace vorlan::list_segment_moves_test
