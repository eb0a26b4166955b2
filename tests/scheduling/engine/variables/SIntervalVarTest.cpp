/*
 * Tests interval variables from the bare domain record up to their work inside the networks. The
 * first part checks SIntervalDomain alone, comparing normalisation with tables, an enumerated hull
 * and extreme values. The next parts create variables in an SModel, narrow them through setters
 * and run notifications, either one at a time with notifyOnce or through the model's fix-point
 * once a test has opened it. A setter changes the domain and queues the variable; the notification
 * compares it with lastDomain to choose the listener lists, and narrowings made meanwhile wait in
 * a scratch domain. The last part links intervals through the logical and precedence networks, in
 * normal and lazy mode.
 */
#include "scheduling/engine/variables/SIntervalVar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/constraints/networks/SPrecNetNodes.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"

namespace vorlan {

namespace sintervaltest {

constexpr std::int64_t kInf = kSPlusInf;
constexpr std::int64_t kNegInf = kSMinusInf;

// The six bounds of a domain, start, end, length.
struct Bounds {
  std::int64_t sMin, sMax, eMin, eMax, lMin, lMax;
  friend bool operator==(const Bounds&, const Bounds&) = default;
};

inline Bounds boundsOf(const SIntervalDomain& d) {
  return {d.startMin, d.startMax, d.endMin, d.endMax, d.lengthMin, d.lengthMax};
}

inline SIntervalDomain domainOf(bool optional, const Bounds& b) {
  return SIntervalDomain(optional, b.sMin, b.sMax, b.eMin, b.eMax, b.lMin, b.lMax);
}

inline std::string boundsText(const Bounds& b) {
  std::ostringstream out;
  out << "start [" << formatValue(b.sMin) << ", " << formatValue(b.sMax) << "] end [" << formatValue(b.eMin) << ", "
      << formatValue(b.eMax) << "] length [" << formatValue(b.lMin) << ", " << formatValue(b.lMax) << "]";
  return out.str();
}

inline void PrintTo(const Bounds& b, std::ostream* out) { *out << boundsText(b); }

inline SIntervalVar* makeInterval(SModel& model, bool optional, const Bounds& b) {
  return model.createIntervalVar(optional, b.sMin, b.sMax, b.eMin, b.eMax, b.lMin, b.lMax);
}

// Scans the queue itself and does not look at the kQueued flag, so the answer holds even where a
// test has changed the two separately.
inline bool isQueued(const SModel& model, const SVar* var) {
  for (const SVar* queued : model.queue) {
    if (queued == var) return true;
  }
  return false;
}

// One notification the way the fix-point runs it.
inline void notifyOnce(SVar& var) {
  // While kNotifying is set, setters called on this variable by its own listeners write to the
  // scratch domain. The commit comes after the flag is cleared and moves those changes into the
  // domain, so dropping it would lose them.
  var.setFlag(sflag::kNotifying);
  var.notify();
  var.clearFlag(sflag::kNotifying);
  var.commitSelfUpdates();
}

// Grows the model to at least count objects, static ones included. A new value is requested on
// each turn, so the loop still makes progress if equal constants are shared.
inline void padModelTo(SModel& model, std::size_t count) {
  std::int64_t next = 100000;
  while (model.objects.size() + model.staticObjects.size() < count) model.getIntegerConstant(next++);
}

// Counters of calls, one listener per list of the interval.
struct ListCounters {
  int presence = 0, bounds = 0, start = 0, end = 0, length = 0, fixed = 0;
  friend bool operator==(const ListCounters&, const ListCounters&) = default;
};

inline std::string countersText(const ListCounters& c) {
  std::ostringstream out;
  out << "presence " << c.presence << " bounds " << c.bounds << " start " << c.start << " end " << c.end
      << " length " << c.length << " fixed " << c.fixed;
  return out.str();
}

// Subscribes one counting listener to each list. The callbacks keep a reference to c, so it must
// outlive every notification of x, and they return false because they narrow nothing. A list that
// skips a subscription, as for an already decided part, leaves its counter at 0.
inline void subscribeAll(SModel& model, SIntervalVar& x, ListCounters& c) {
  x.addPresenceListener(stest::makeListener(model, [&c] {
    ++c.presence;
    return false;
  }));
  x.addBoundsListener(stest::makeListener(model, [&c] {
    ++c.bounds;
    return false;
  }));
  x.addStartListener(stest::makeListener(model, [&c] {
    ++c.start;
    return false;
  }));
  x.addEndListener(stest::makeListener(model, [&c] {
    ++c.end;
    return false;
  }));
  x.addLengthListener(stest::makeListener(model, [&c] {
    ++c.length;
    return false;
  }));
  x.addFixedListener(stest::makeListener(model, [&c] {
    ++c.fixed;
    return false;
  }));
}

// Bounds of all (s, l, e) with s + l = e inside the three ranges of b, by
// enumeration; false when there is none.
inline bool supportHull(const Bounds& b, Bounds& hull) {
  bool any = false;
  for (std::int64_t s = b.sMin; s <= b.sMax; ++s) {
    for (std::int64_t l = b.lMin; l <= b.lMax; ++l) {
      const std::int64_t e = s + l;
      if (e < b.eMin || e > b.eMax) continue;
      if (!any) {
        // The first triple sets all six bounds, so no artificial starting values are needed for
        // the minima and maxima.
        hull = {s, s, e, e, l, l};
        any = true;
        continue;
      }
      hull.sMin = std::min(hull.sMin, s);
      hull.sMax = std::max(hull.sMax, s);
      hull.eMin = std::min(hull.eMin, e);
      hull.eMax = std::max(hull.eMax, e);
      hull.lMin = std::min(hull.lMin, l);
      hull.lMax = std::max(hull.lMax, l);
    }
  }
  return any;
}

}  // namespace sintervaltest

using sintervaltest::Bounds;
using sintervaltest::kInf;
using sintervaltest::kNegInf;

// --- the domain record ---------------------------------------------------------------

TEST(SIntervalDomain, ConstructorStoresEmptyRangesAsTheEmptyRangeAndMarksAbsence) {
  struct Case {
    bool optional;
    Bounds in;
    Bounds stored;
    std::uint8_t present, absent;
  };
  // An inverted range such as [3, 2] is stored as [1, -1], whatever its values were, and sets
  // absent. In the last row start and end are both inverted on a non-optional interval, so present
  // and absent are 1 together: the record holds the contradiction and the constructor does not
  // reject it.
  const Case cases[] = {
      {false, {0, 10, 5, 15, 5, 5}, {0, 10, 5, 15, 5, 5}, 1, 0},
      {true, {0, 10, 5, 15, 5, 5}, {0, 10, 5, 15, 5, 5}, 0, 0},
      {true, {0, 10, 5, 15, 1, -1}, {0, 10, 5, 15, 1, -1}, 0, 1},
      {true, {0, 10, 5, 15, 3, 2}, {0, 10, 5, 15, 1, -1}, 0, 1},
      {false, {4, 3, 9, 8, 0, 0}, {1, -1, 1, -1, 0, 0}, 1, 1},
  };
  for (const Case& c : cases) {
    const SIntervalDomain d = sintervaltest::domainOf(c.optional, c.in);
    SCOPED_TRACE(sintervaltest::boundsText(c.in));
    EXPECT_EQ(sintervaltest::boundsOf(d), c.stored);
    EXPECT_EQ(d.present, c.present);
    EXPECT_EQ(d.absent, c.absent);
  }
}

TEST(SIntervalDomain, NormalizeTable) {
  struct Case {
    const char* name;
    bool optional;
    Bounds in;
    Bounds out;
    bool absent;
    bool consistent;
  };
  // Each range is cut by the other two. In the second row the start max is 6 - 2 = 4, the end min
  // 0 + 2 = 2 and the length max 6 - 0 = 6. A contradiction sets absent and leaves the ranges as
  // they were. Where a sum or difference would combine infinities without a definite result, the
  // bound keeps its value, as the start max 10 does when both the end max and the length min are
  // infinite.
  const Case cases[] = {
      {"fixed length tightens the end", false, {0, 10, 0, 100, 5, 5}, {0, 10, 5, 15, 5, 5}, false, true},
      {"end tightens start and length", false, {0, 10, 0, 6, 2, 9}, {0, 4, 2, 6, 2, 6}, false, true},
      {"contradiction on an optional interval", true, {0, 10, 20, 30, 1, 5}, {0, 10, 20, 30, 1, 5}, true, true},
      {"contradiction on a present interval", false, {0, 10, 20, 30, 1, 5}, {0, 10, 20, 30, 1, 5}, true, false},
      // Saturation: no sum wraps and an infinite bound stays infinite.
      {"open start and length keep the end max infinite", false, {0, kInf, kNegInf, kInf, 1, kInf},
       {0, kInf, 1, kInf, 1, kInf}, false, true},
      {"everything open stays open", true, {kNegInf, kInf, kNegInf, kInf, 0, kInf},
       {kNegInf, kInf, kNegInf, kInf, 0, kInf}, false, true},
      {"end max bounds an open start", false, {kNegInf, kInf, kNegInf, 5, 0, kInf}, {kNegInf, 5, kNegInf, 5, 0, kInf},
       false, true},
      {"large finite bounds saturate instead of wrapping", false, {kInf - 5, kInf - 1, kNegInf, kInf, 0, kInf},
       {kInf - 5, kInf - 1, kInf - 5, kInf, 0, kInf}, false, true},
      {"large negative bounds saturate", false, {kNegInf, kNegInf + 3, kNegInf, kInf, 0, 10},
       {kNegInf, kNegInf + 3, kNegInf, kNegInf + 13, 0, 10}, false, true},
      {"opposite infinities give no finite bound", false, {kNegInf, 0, -10, kInf, kInf, kInf},
       {kNegInf, 0, -10, kInf, kInf, kInf}, false, true},
      {"an infinite length min leaves the start alone", false, {0, 10, kNegInf, kInf, kInf, kInf},
       {0, 10, kInf, kInf, kInf, kInf}, false, true},
      {"an undefined start min becomes minus infinity", false, {kSUndefined, 5, kNegInf, kInf, 1, 1},
       {kNegInf, 5, kNegInf, 6, 1, 1}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SIntervalDomain d = sintervaltest::domainOf(c.optional, c.in);
    // The result is false only for a contradiction on a present interval. On an optional one the
    // contradiction is a valid outcome, absence, and the result is true.
    EXPECT_EQ(d.normalize(), c.consistent);
    EXPECT_EQ(sintervaltest::boundsOf(d), c.out) << sintervaltest::boundsText(sintervaltest::boundsOf(d));
    EXPECT_EQ(d.absent != 0, c.absent);
    for (std::int64_t v : {d.startMin, d.startMax, d.endMin, d.endMax, d.lengthMin, d.lengthMax}) {
      EXPECT_NE(v, kSUndefined);
    }
  }
}

// On small finite domains, one normalisation pass leaves exactly the hull of
// the (start, length, end) triples with start + length = end, or absence when
// there is none.
TEST(SIntervalDomain, NormalizeEqualsTheHullOfTheSolutions) {
  // The seed is fixed, so a failing round comes back with the same ranges on every run.
  std::mt19937 rng(20260101);
  std::uniform_int_distribution<std::int64_t> value(-4, 9);
  for (int round = 0; round < 3000; ++round) {
    auto range = [&](std::int64_t& lo, std::int64_t& hi) {
      lo = value(rng);
      // The draw runs from -4 to 9 and the division truncates towards zero, so hi lies between lo
      // - 2 and lo + 4. The draws -4, -3 and -2 give an empty range, while -1 gives a single
      // value.
      hi = lo + value(rng) / 2;  // sometimes below lo: an empty range
    };
    Bounds in{};
    range(in.sMin, in.sMax);
    range(in.eMin, in.eMax);
    range(in.lMin, in.lMax);
    SIntervalDomain d = sintervaltest::domainOf(true, in);
    // Taken before normalize(), because the oracle and the unchanged-bounds check must both start
    // from what the constructor stored, where an empty range already reads [1, -1].
    const Bounds stored = sintervaltest::boundsOf(d);
    const bool storedAbsent = d.absent != 0;
    // The interval is optional, so even an infeasible instance must return true and show its
    // outcome through absent.
    ASSERT_TRUE(d.normalize());
    Bounds hull{};
    const bool feasible = !storedAbsent && sintervaltest::supportHull(stored, hull);
    SCOPED_TRACE("instance " + sintervaltest::boundsText(in));
    ASSERT_EQ(d.absent == 0, feasible);
    if (feasible) {
      ASSERT_EQ(sintervaltest::boundsOf(d), hull) << sintervaltest::boundsText(sintervaltest::boundsOf(d));
    } else {
      // Without any solution the bounds must equal the stored ones: a half-tightened domain would
      // be a failure too.
      ASSERT_EQ(sintervaltest::boundsOf(d), stored);
    }
  }
}

// Ranges whose ends are drawn among the extremes of the value space: the
// normalised domain never holds the undefined value, never widens a range,
// and keeps every (start, length, end) solution whose values are of moderate
// size (|v| <= 2^62, so that start + length is exact).
TEST(SIntervalDomain, NormalizeIsSoundAtTheExtremesOfTheValueSpace) {
  const std::int64_t big = std::int64_t{1} << 62;
  const std::int64_t values[] = {kNegInf, kNegInf + 1, -big, -1000, -3, 0, 2, 1000, big, kInf - 1, kInf};
  std::mt19937 rng(777);
  std::uniform_int_distribution<int> index(0, static_cast<int>(std::size(values)) - 1);
  // Pulls a range end back to a magnitude of 2^62 at most. The result can fall outside its range,
  // as for [kInf - 1, kInf], and such a candidate is skipped below.
  auto clampModerate = [big](std::int64_t v) { return std::clamp(v, -big, big); };
  for (int round = 0; round < 4000; ++round) {
    auto range = [&](std::int64_t& lo, std::int64_t& hi) {
      lo = values[index(rng)];
      hi = values[index(rng)];
      // About one draw in eight keeps its order even when inverted, so some instances begin with
      // an empty range while most begin with usable ones.
      if (rng() % 8 != 0 && hi < lo) std::swap(lo, hi);
    };
    Bounds in{};
    range(in.sMin, in.sMax);
    range(in.eMin, in.eMax);
    range(in.lMin, in.lMax);
    SIntervalDomain d = sintervaltest::domainOf(true, in);
    const Bounds stored = sintervaltest::boundsOf(d);
    const bool storedAbsent = d.absent != 0;
    ASSERT_TRUE(d.normalize());
    const Bounds out = sintervaltest::boundsOf(d);
    SCOPED_TRACE("instance " + sintervaltest::boundsText(in) + " -> " + sintervaltest::boundsText(out));
    for (std::int64_t v : {out.sMin, out.sMax, out.eMin, out.eMax, out.lMin, out.lMax}) ASSERT_NE(v, kSUndefined);
    if (d.absent != 0) {
      ASSERT_EQ(out, stored);
    } else {
      // Narrowing is checked range by range: every new minimum is at least the old one and every
      // new maximum at most the old one.
      ASSERT_TRUE(out.sMin >= stored.sMin && out.sMax <= stored.sMax);
      ASSERT_TRUE(out.eMin >= stored.eMin && out.eMax <= stored.eMax);
      ASSERT_TRUE(out.lMin >= stored.lMin && out.lMax <= stored.lMax);
    }
    // An interval stored as absent has at least one empty range, so there is no solution to look
    // for.
    if (storedAbsent) continue;
    // Moderate candidate points near the ends of the start and length ranges.
    for (std::int64_t sv : {stored.sMin, stored.sMax}) {
      for (std::int64_t lv : {stored.lMin, stored.lMax}) {
        const std::int64_t s0 = clampModerate(sv), l0 = clampModerate(lv);
        if (s0 < stored.sMin || s0 > stored.sMax || l0 < stored.lMin || l0 > stored.lMax) continue;
        std::int64_t e0 = 0;
        // The sum leaves the 64-bit range only when both values are 2^62, as 2^63 is one more than
        // the largest value; the negative counterpart, -2^63, still fits.
        if (__builtin_add_overflow(s0, l0, &e0)) continue;  // no such end in the value space
        if (e0 < stored.eMin || e0 > stored.eMax) continue;
        SCOPED_TRACE("solution s=" + std::to_string(s0) + " l=" + std::to_string(l0));
        // The candidate satisfies all three stored ranges, so normalisation may neither declare
        // absence nor cut off any of its three values.
        ASSERT_EQ(d.absent, 0);
        ASSERT_TRUE(out.sMin <= s0 && s0 <= out.sMax);
        ASSERT_TRUE(out.lMin <= l0 && l0 <= out.lMax);
        ASSERT_TRUE(out.eMin <= e0 && e0 <= out.eMax);
      }
    }
  }
}

TEST(SIntervalDomain, IntersectTightensNonEmptyRangesOnly) {
  // The length is empty, so it must stay [1, -1] instead of becoming [3, 4]. The start becomes
  // [max(0, 2), min(10, 12)] = [2, 10] and the end [5, 15].
  SIntervalDomain d = sintervaltest::domainOf(true, {0, 10, 5, 20, 1, -1});
  const SIntervalDomain other = sintervaltest::domainOf(false, {2, 12, 0, 15, 3, 4});
  EXPECT_TRUE(d.intersect(other));
  EXPECT_EQ(sintervaltest::boundsOf(d), (Bounds{2, 10, 5, 15, 1, -1}));
  EXPECT_EQ(d.present, 0);  // flags untouched
  EXPECT_EQ(d.absent, 1);
  // intersect() reports whether something changed, so a second call with the same record finds
  // nothing to cut.
  EXPECT_FALSE(d.intersect(other));
}

TEST(SIntervalDomain, IsDisjointTable) {
  struct Case {
    Bounds a, b;
    bool disjoint;
  };
  // One range without a common value is enough. Starts [0, 10] and [10, 20] share the value 10 and
  // are not disjoint, while [0, 10] and [11, 20] are. An empty length shares no value with any
  // range, so the last row is disjoint although its starts and ends agree.
  const Case cases[] = {
      {{0, 10, 5, 15, 5, 5}, {10, 20, 15, 25, 5, 5}, false},
      {{0, 10, 5, 15, 5, 5}, {11, 20, 16, 25, 5, 5}, true},
      {{0, 10, 5, 15, 5, 5}, {0, 10, 5, 15, 6, 9}, true},
      {{0, 10, 5, 15, 5, 5}, {0, 10, 16, 20, 0, 10}, true},
      {{0, 10, 5, 15, 1, -1}, {0, 10, 5, 15, 0, 10}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(sintervaltest::boundsText(c.a) + " vs " + sintervaltest::boundsText(c.b));
    const SIntervalDomain a = sintervaltest::domainOf(true, c.a);
    const SIntervalDomain b = sintervaltest::domainOf(true, c.b);
    // Checked in both directions, since the relation must be symmetric.
    EXPECT_EQ(a.isDisjoint(b), c.disjoint);
    EXPECT_EQ(b.isDisjoint(a), c.disjoint);
  }
}

TEST(SIntervalDomain, UniteWidensToCoverTheOther) {
  // Two present domains: the hull of each range.
  SIntervalDomain a = sintervaltest::domainOf(false, {0, 2, 5, 7, 5, 5});
  const SIntervalDomain b = sintervaltest::domainOf(false, {4, 6, 6, 12, 2, 6});
  // The result is one range, so gaps are filled in: starts [0, 2] and [4, 6] give [0, 6], which
  // also admits 3. Ends [5, 7] and [6, 12] give [5, 12].
  EXPECT_TRUE(a.unite(b));
  EXPECT_EQ(sintervaltest::boundsOf(a), (Bounds{0, 6, 5, 12, 2, 6}));
  EXPECT_EQ(a.present, 1);
  EXPECT_FALSE(a.unite(b));

  // An optional other clears present.
  const SIntervalDomain optional = sintervaltest::domainOf(true, {1, 1, 6, 6, 5, 5});
  // Only presence changes here, as the single values 1, 6 and 5 already lie inside the three
  // ranges. That alone makes unite() return true.
  EXPECT_TRUE(a.unite(optional));
  EXPECT_EQ(a.present, 0);
  EXPECT_EQ(sintervaltest::boundsOf(a), (Bounds{0, 6, 5, 12, 2, 6}));

  // An absent domain takes the other's ranges and loses absence.
  SIntervalDomain absent = sintervaltest::domainOf(true, {0, 0, 0, 0, 1, -1});
  ASSERT_EQ(absent.absent, 1);
  EXPECT_TRUE(absent.unite(b));
  EXPECT_EQ(absent.absent, 0);
  EXPECT_EQ(sintervaltest::boundsOf(absent), sintervaltest::boundsOf(b));

  // An absent other changes neither ranges nor presence of an optional one.
  SIntervalDomain open = sintervaltest::domainOf(true, {0, 2, 5, 7, 5, 5});
  SIntervalDomain gone = open;
  // Set directly on a copy, so that the two records have the same ranges and differ in absence
  // alone.
  gone.absent = 1;
  EXPECT_FALSE(open.unite(gone));
  EXPECT_EQ(sintervaltest::boundsOf(open), (Bounds{0, 2, 5, 7, 5, 5}));

  // An empty range takes the other's range.
  SIntervalDomain emptyLength = sintervaltest::domainOf(true, {0, 2, 5, 7, 0, 0});
  // The fields are written directly because a constructor given an empty length would also mark
  // the domain absent. Here the range is empty while absent stays 0, which isolates the rule for a
  // single range.
  emptyLength.lengthMin = 1;
  emptyLength.lengthMax = -1;
  EXPECT_TRUE(emptyLength.unite(b));
  EXPECT_EQ(emptyLength.lengthMin, 2);
  EXPECT_EQ(emptyLength.lengthMax, 6);
}

TEST(SIntervalDomain, ToStringTable) {
  // A range with equal ends prints as one value, an infinite end as oo with its sign, and an
  // absent domain as one word without its ranges.
  const std::pair<SIntervalDomain, std::string> cases[] = {
      {sintervaltest::domainOf(true, {0, 10, 5, 15, 5, 5}), "optional, start=0..10, length=5, end=5..15"},
      {sintervaltest::domainOf(false, {3, 3, 8, 8, 5, 5}), "start=3, length=5, end=8"},
      {sintervaltest::domainOf(false, {0, kInf, kNegInf, kInf, 0, kInf}), "start=0..+oo, length=0..+oo, end=-oo..+oo"},
      {sintervaltest::domainOf(true, {0, 10, 5, 15, 1, -1}), "absent"},
  };
  for (const auto& [domain, text] : cases) EXPECT_EQ(domain.toString(), text);
}

// --- construction ---------------------------------------------------------------------

TEST(SIntervalVar, CreationListsTheIntervalAndWiresThePrecedenceNetwork) {
  SModel model;
  // The counts are taken first because a new model may already hold nodes and arcs, among them
  // those of its absent interval.
  const std::size_t nodesBefore = model.precNet->nodes.size();
  const std::size_t arcsBefore = model.precNet->arcs.size();
  SIntervalVar* x = sintervaltest::makeInterval(model, false, {0, 10, 0, 100, 5, 5});
  EXPECT_TRUE(x->hasFlag(sflag::kListed));
  EXPECT_TRUE(x->hasFlag(sflag::kDecision));
  EXPECT_EQ(x->intervalIndex, model.intervalVars.size() - 1);
  EXPECT_EQ(model.intervalVars.back(), x);
  // Normalised at once: the end follows from start and length.
  EXPECT_EQ(sintervaltest::boundsOf(x->domain), (Bounds{0, 10, 5, 15, 5, 5}));
  // Both copies start equal to the normalised domain, so the tightening done at creation is not
  // reported later as a change and restoring leads back to it.
  EXPECT_EQ(x->lastDomain, x->domain);
  EXPECT_EQ(x->savedDomain, x->domain);

  ASSERT_EQ(model.precNet->nodes.size(), nodesBefore + 2);
  ASSERT_EQ(model.precNet->arcs.size(), arcsBefore + 2);
  EXPECT_EQ(model.precNet->nodes[nodesBefore].get(), x->startNode);
  EXPECT_EQ(model.precNet->nodes[nodesBefore + 1].get(), x->endNode);
  EXPECT_EQ(x->startNode->index(), nodesBefore);
  // The two arcs run in opposite directions because they state two inequalities: end >= start +
  // length min, and start >= end - length max.
  EXPECT_EQ(x->lengthMinArc->source(), x->startNode);
  EXPECT_EQ(x->lengthMinArc->target(), x->endNode);
  EXPECT_EQ(x->lengthMaxArc->source(), x->endNode);
  EXPECT_EQ(x->lengthMaxArc->target(), x->startNode);
  EXPECT_EQ(x->logNode, nullptr);  // a present interval has no presence node

  SIntervalVar* unlisted = model.createIntervalVarUnlisted(false, 0, 1, 0, 5, 0, 5);
  EXPECT_FALSE(unlisted->hasFlag(sflag::kListed));
  // An interval that is not listed has no position in intervalVars, so its index holds the largest
  // 32-bit value and the last listed interval is still x.
  EXPECT_EQ(unlisted->intervalIndex, UINT32_MAX);
  EXPECT_EQ(model.intervalVars.back(), x);
}

TEST(SIntervalVar, TheModelsAbsentIntervalIsListedFirstAndAbsent) {
  SModel model;
  ASSERT_NE(model.absentInterval, nullptr);
  EXPECT_EQ(model.intervalVars.front(), model.absentInterval);
  // The model takes index 0 for its own absent interval, so the first interval a test creates gets
  // index 1. It is not a decision, and creating it leaves nothing in the queue.
  EXPECT_EQ(model.absentInterval->intervalIndex, 0u);
  EXPECT_TRUE(model.absentInterval->isAbsent());
  EXPECT_TRUE(model.absentInterval->hasFlag(sflag::kListed));
  EXPECT_FALSE(model.absentInterval->hasFlag(sflag::kDecision));
  EXPECT_TRUE(model.queue.empty());
}

TEST(SIntervalVar, AnOptionalIntervalWithAnEmptyLengthIsAbsentAndBoundToTheFalseNode) {
  SModel model;
  SIntervalVar* x = sintervaltest::makeInterval(model, true, {0, 10, 0, 100, 3, 2});
  EXPECT_TRUE(x->isAbsent());
  EXPECT_FALSE(x->isPresent());
  EXPECT_EQ(x->domain.lengthMin, 1);
  EXPECT_EQ(x->domain.lengthMax, -1);
  // With its absence known at creation, the interval shares the network's false node instead of
  // getting a presence node of its own.
  EXPECT_EQ(x->logNode, model.logNet->falseNode);
  x->finishConstruction();
  // Absence is a permitted value for an optional interval, so finishing the construction raises no
  // conflict.
  EXPECT_FALSE(x->isFailed());
  EXPECT_EQ(model.conflict, nullptr);
}

TEST(SIntervalVar, APresentIntervalWithAnEmptyRangeFailsAtFinishConstruction) {
  SModel model;
  SIntervalVar* x = sintervaltest::makeInterval(model, false, {0, 10, 0, 100, 3, 2});
  // Creation only records the contradiction, as present and absent both hold while the conflict is
  // still null. It becomes a failure in finishConstruction(), so whoever builds an interval must
  // call that before relying on the conflict.
  EXPECT_TRUE(x->isPresent());
  EXPECT_TRUE(x->isAbsent());
  EXPECT_EQ(model.conflict, nullptr);
  x->finishConstruction();
  EXPECT_TRUE(x->isFailed());
  EXPECT_EQ(model.conflict, x);
}

TEST(SIntervalVar, FinishConstructionSavesAndNotesOptionalIntervals) {
  SModel model;
  SIntervalVar* present = sintervaltest::makeInterval(model, false, {0, 10, 0, 100, 5, 5});
  present->finishConstruction();
  // The flag must still be clear at this point: neither the model's own absent interval nor a
  // finished present interval counts as an optional one.
  EXPECT_EQ(model.rootFlags & SModel::kHasOptionalIntervals, 0);
  EXPECT_EQ(present->savedDomain, present->domain);
  SIntervalVar* optional = sintervaltest::makeInterval(model, true, {0, 10, 0, 100, 5, 5});
  optional->finishConstruction();
  EXPECT_NE(model.rootFlags & SModel::kHasOptionalIntervals, 0);
}

// --- narrowing ---------------------------------------------------------------------------

TEST(SIntervalVar, NarrowingTable) {
  enum class Op { StartMin, StartMax, EndMin, EndMax, LengthMin, LengthMax, StartRange, EndRange, LengthRange };
  struct Case {
    const char* name;
    bool optional;
    Op op;
    std::int64_t a, b;
    bool result;
    Bounds after;  // ignored when the interval ends absent or failed
    bool absent;
    bool failed;
  };
  // Every case starts from start [0, 10], length [2, 5], end [2, 15].
  const Bounds base{0, 10, 0, 100, 2, 5};
  // The base has an end of [0, 100], which normalisation cuts to [0 + 2, 10 + 5] = [2, 15].
  const Bounds normal{0, 10, 2, 15, 2, 5};
  // A narrowing spreads to the other two ranges at once. Raising the end min to 14 gives a start
  // min of 14 - 5 = 9 and a length min of 14 - 10 = 4. A value outside the current range, or an
  // inverted range such as 6 to 5, empties the domain: an optional interval becomes absent and a
  // present one fails.
  const Case cases[] = {
      {"start min at its min", false, Op::StartMin, 0, 0, false, normal, false, false},
      {"start min below its min", false, Op::StartMin, -3, 0, false, normal, false, false},
      {"start min raised", false, Op::StartMin, 4, 0, true, {4, 10, 6, 15, 2, 5}, false, false},
      {"start min beyond its max, optional", true, Op::StartMin, 11, 0, true, normal, true, false},
      {"start min beyond its max, present", false, Op::StartMin, 11, 0, true, normal, true, true},
      {"start max lowered", false, Op::StartMax, 3, 0, true, {0, 3, 2, 8, 2, 5}, false, false},
      {"start max above its max", false, Op::StartMax, 20, 0, false, normal, false, false},
      {"end min raised", false, Op::EndMin, 14, 0, true, {9, 10, 14, 15, 4, 5}, false, false},
      {"end max lowered", false, Op::EndMax, 4, 0, true, {0, 2, 2, 4, 2, 4}, false, false},
      {"end max below the end min, optional", true, Op::EndMax, 1, 0, true, normal, true, false},
      {"length min raised", false, Op::LengthMin, 4, 0, true, {0, 10, 4, 15, 4, 5}, false, false},
      {"length max lowered", false, Op::LengthMax, 2, 0, true, {0, 10, 2, 12, 2, 2}, false, false},
      {"length max below its min, present", false, Op::LengthMax, 1, 0, true, normal, true, true},
      {"start range inside", false, Op::StartRange, 3, 4, true, {3, 4, 5, 9, 2, 5}, false, false},
      {"start range wider", false, Op::StartRange, -5, 50, false, normal, false, false},
      {"start range inverted, optional", true, Op::StartRange, 6, 5, true, normal, true, false},
      {"end range inside", false, Op::EndRange, 2, 3, true, {0, 1, 2, 3, 2, 3}, false, false},
      {"length range inside", false, Op::LengthRange, 3, 3, true, {0, 10, 3, 13, 3, 3}, false, false},
      {"length range outside, optional", true, Op::LengthRange, 7, 9, true, normal, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SModel model;
    SIntervalVar* x = sintervaltest::makeInterval(model, c.optional, base);
    x->finishConstruction();
    // The queue and the interval's kQueued flag are cleared together so that they agree. From here
    // on, finding x in the queue can only be the effect of the setter under test.
    model.queue.clear();
    x->clearFlag(sflag::kQueued);
    ASSERT_EQ(sintervaltest::boundsOf(x->domain), normal);
    bool result = false;
    switch (c.op) {
      case Op::StartMin: result = x->setStartMin(c.a); break;
      case Op::StartMax: result = x->setStartMax(c.a); break;
      case Op::EndMin: result = x->setEndMin(c.a); break;
      case Op::EndMax: result = x->setEndMax(c.a); break;
      case Op::LengthMin: result = x->setLengthMin(c.a); break;
      case Op::LengthMax: result = x->setLengthMax(c.a); break;
      case Op::StartRange: result = x->setStartRange(c.a, c.b); break;
      case Op::EndRange: result = x->setEndRange(c.a, c.b); break;
      case Op::LengthRange: result = x->setLengthRange(c.a, c.b); break;
    }
    // The result says that something changed, not that the narrowing succeeded: it is true as well
    // when the interval ends absent or failed. Callers have to look at the conflict separately.
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(x->isAbsent(), c.absent);
    EXPECT_EQ(x->isFailed(), c.failed);
    EXPECT_EQ(model.conflict == x, c.failed);
    // A change queues the interval, a conflict or nothing to do does not.
    EXPECT_EQ(sintervaltest::isQueued(model, x), c.result && !c.failed);
    // The bounds are compared only for an interval that is still possible.
    if (!c.absent) {
      EXPECT_EQ(sintervaltest::boundsOf(x->domain), c.after)
          << sintervaltest::boundsText(sintervaltest::boundsOf(x->domain));
    }
  }
}

TEST(SIntervalVar, PresenceNarrowingTable) {
  struct Case {
    const char* name;
    bool optional;
    bool makeAbsent;
    bool result, present, absent, failed;
  };
  // Making a present interval absent does not take presence back. Both flags are then set, which
  // is the conflict, and the setter still returns true because it changed the domain.
  const Case cases[] = {
      {"present on an optional interval", true, false, true, true, false, false},
      {"present on a present interval", false, false, false, true, false, false},
      {"absent on an optional interval", true, true, true, false, true, false},
      {"absent on a present interval", false, true, true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SModel model;
    SIntervalVar* x = sintervaltest::makeInterval(model, c.optional, {0, 10, 0, 100, 2, 5});
    EXPECT_EQ(c.makeAbsent ? x->setAbsent() : x->setPresent(), c.result);
    EXPECT_EQ(x->isPresent(), c.present);
    EXPECT_EQ(x->isAbsent(), c.absent);
    EXPECT_EQ(x->isFailed(), c.failed);
    EXPECT_EQ(model.conflict == x, c.failed);
  }
  // A second setAbsent finds nothing to do.
  SModel model;
  SIntervalVar* x = sintervaltest::makeInterval(model, true, {0, 10, 0, 100, 2, 5});
  EXPECT_TRUE(x->setAbsent());
  EXPECT_FALSE(x->setAbsent());
  // A bound setter on an absent interval still narrows its non-empty range.
  EXPECT_TRUE(x->setStartMin(3));
  EXPECT_FALSE(x->isFailed());
}

TEST(SIntervalVar, RestrictRangesAndRestrictDomain) {
  SModel model;
  SIntervalVar* x = sintervaltest::makeInterval(model, true, {0, 10, 0, 100, 2, 5});
  const SIntervalDomain window = sintervaltest::domainOf(false, {1, 3, 0, 100, 0, 100});
  EXPECT_TRUE(x->restrictRanges(window));
  EXPECT_FALSE(x->isPresent());  // presence untouched
  // The start becomes [1, 3], and normalisation derives the end [1 + 2, 3 + 5] = [3, 8]. The
  // window's own end and length are wider and cut nothing.
  EXPECT_EQ(sintervaltest::boundsOf(x->domain), (Bounds{1, 3, 3, 8, 2, 5}));
  EXPECT_FALSE(x->restrictRanges(window));

  // The ranges were applied already, so the true result comes from presence alone.
  EXPECT_TRUE(x->restrictDomain(window));  // present comes from the record
  EXPECT_TRUE(x->isPresent());
  EXPECT_FALSE(x->restrictDomain(window));

  SIntervalVar* y = sintervaltest::makeInterval(model, true, {0, 10, 0, 100, 2, 5});
  SIntervalDomain gone = window;
  gone.absent = 1;
  EXPECT_TRUE(y->restrictDomain(gone));
  EXPECT_TRUE(y->isAbsent());
  // From an absent record only the absence is taken: the window's start [1, 3] is not applied, and
  // the bounds are those of creation.
  EXPECT_EQ(sintervaltest::boundsOf(y->domain), (Bounds{0, 10, 2, 15, 2, 5}));
  EXPECT_FALSE(y->restrictDomain(gone));
}

// --- notification -------------------------------------------------------------------------

TEST(SIntervalVar, ListenersCalledByKindInNormalMode) {
  struct Case {
    const char* name;
    std::function<bool(SIntervalVar&)> narrowing;
    // The counts are in the order presence, bounds, start, end, length, fixed. They also cover
    // derived changes: a start min of 3 raises the end min to 3 + 2 = 5, so the start and end
    // lists are each called once and the bounds list once for both. An end min of 3 moves no
    // start, as 3 - 5 is below 0. The fixed list stays silent in normal mode.
    sintervaltest::ListCounters expected;
  };
  // From an optional interval with start [0, 10], length [2, 5], end [2, 15].
  const Case cases[] = {
      {"start min", [](SIntervalVar& x) { return x.setStartMin(3); }, {0, 1, 1, 1, 0, 0}},
      {"end min alone", [](SIntervalVar& x) { return x.setEndMin(3); }, {0, 1, 0, 1, 0, 0}},
      {"end max", [](SIntervalVar& x) { return x.setEndMax(12); }, {0, 1, 0, 1, 0, 0}},
      {"length max", [](SIntervalVar& x) { return x.setLengthMax(4); }, {0, 1, 0, 1, 1, 0}},
      {"length min", [](SIntervalVar& x) { return x.setLengthMin(3); }, {0, 1, 0, 1, 1, 0}},
      {"present", [](SIntervalVar& x) { return x.setPresent(); }, {1, 0, 0, 0, 0, 0}},
      {"present and start", [](SIntervalVar& x) { return x.setPresent() && x.setStartMin(1); }, {1, 1, 1, 1, 0, 0}},
      {"absent", [](SIntervalVar& x) { return x.setAbsent(); }, {1, 0, 0, 0, 0, 0}},
      {"start then absent: only presence", [](SIntervalVar& x) { return x.setStartMin(2) && x.setAbsent(); },
       {1, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SModel model;
    SIntervalVar* x = sintervaltest::makeInterval(model, true, {0, 10, 0, 100, 2, 5});
    x->finishConstruction();
    sintervaltest::ListCounters counters;
    sintervaltest::subscribeAll(model, *x, counters);
    ASSERT_TRUE(c.narrowing(*x));
    // Narrowings made since the last notification are reported together. When the interval is
    // absent by then, only the presence list is called and the earlier start change goes
    // unreported.
    sintervaltest::notifyOnce(*x);
    EXPECT_EQ(counters, c.expected) << sintervaltest::countersText(counters);
    // The notification ends by bringing lastDomain up to the domain. Without that, the second call
    // would find the same differences and call the listeners again.
    EXPECT_EQ(x->lastDomain, x->domain);
    // A second notification reports nothing.
    sintervaltest::notifyOnce(*x);
    EXPECT_EQ(counters, c.expected) << sintervaltest::countersText(counters);
  }
}

TEST(SIntervalVar, ListenersCalledByKindInLazyMode) {
  struct Case {
    const char* name;
    std::function<bool(SIntervalVar&)> first;  // notified before the second
    std::function<bool(SIntervalVar&)> second;
    int fixedCalls;  // after both notifications
  };
  // Returns true without changing anything because the test asserts the result of the first step.
  // Its notification then has nothing to report.
  auto none = [](SIntervalVar&) { return true; };
  auto present = [](SIntervalVar& x) { return x.setPresent(); };
  // Lazy mode calls one list, when presence is decided or when the start, end or length of a
  // present interval becomes fixed, and once per notification however many parts were fixed. With
  // a start fixed at 4 the end is [6, 9]; an end min of 9 fixes the end at 9 and the length at 5
  // together, which adds one call to the first. Narrowing without fixing adds none.
  const Case cases[] = {
      {"start narrowed, not fixed", none, [](SIntervalVar& x) { return x.setStartMin(3); }, 0},
      {"presence decided", none, present, 1},
      {"presence and start fixed together fire once", none,
       [](SIntervalVar& x) { return x.setPresent() && x.setStartRange(4, 4); }, 1},
      {"start fixed later", present, [](SIntervalVar& x) { return x.setStartRange(4, 4); }, 2},
      {"end fixed later", present, [](SIntervalVar& x) { return x.setEndRange(7, 7); }, 2},
      {"length fixed later", present, [](SIntervalVar& x) { return x.setLengthMax(2); }, 2},
      {"start narrowed later, not fixed", present, [](SIntervalVar& x) { return x.setStartMin(3); }, 1},
      {"end and length fixed together after the start", [](SIntervalVar& x) { return x.setPresent() && x.setStartRange(4, 4); },
       [](SIntervalVar& x) { return x.setEndMin(9); }, 2},
      {"absent", none, [](SIntervalVar& x) { return x.setAbsent(); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SModel model;
    model.setFlag(SModel::kLazyMode);
    SIntervalVar* x = sintervaltest::makeInterval(model, true, {0, 10, 0, 100, 2, 5});
    x->finishConstruction();
    sintervaltest::ListCounters counters;
    sintervaltest::subscribeAll(model, *x, counters);
    ASSERT_TRUE(c.first(*x));
    sintervaltest::notifyOnce(*x);
    ASSERT_TRUE(c.second(*x));
    sintervaltest::notifyOnce(*x);
    // The other five counters must stay 0: in lazy mode the lists of normal mode are not called,
    // even for changes they would otherwise report.
    EXPECT_EQ(counters, (sintervaltest::ListCounters{0, 0, 0, 0, 0, c.fixedCalls}))
        << sintervaltest::countersText(counters);
  }
}

TEST(SIntervalVar, LazyModeFiresNothingForAnIntervalAlreadyAbsent) {
  SModel model;
  model.setFlag(SModel::kLazyMode);
  SIntervalVar* x = sintervaltest::makeInterval(model, true, {0, 10, 0, 100, 2, 5});
  sintervaltest::ListCounters counters;
  sintervaltest::subscribeAll(model, *x, counters);
  ASSERT_TRUE(x->setAbsent());
  sintervaltest::notifyOnce(*x);
  EXPECT_EQ(counters.fixed, 1);
  // Absent at the last notification: a later change of a range fires nothing.
  ASSERT_TRUE(x->setStartRange(4, 4));
  sintervaltest::notifyOnce(*x);
  EXPECT_EQ(counters.fixed, 1);
}

TEST(SIntervalVar, SubscriptionsSkippedWhenAlreadyDecided) {
  SModel model;
  // The end follows as 3 + 5 = 8, so presence and all three ranges are decided at creation. Such
  // an interval has nothing left to report, and every subscription is dropped.
  SIntervalVar* fixed = sintervaltest::makeInterval(model, false, {3, 3, 0, 100, 5, 5});
  ASSERT_TRUE(fixed->isFixed());
  SListener* listener = stest::makeListener(model, [] { return false; });
  fixed->addBoundsListener(listener);
  fixed->addFixedListener(listener);
  fixed->addLazyListener(listener);
  fixed->addPresenceListener(listener);
  fixed->addStartListener(listener);
  fixed->addEndListener(listener);
  fixed->addLengthListener(listener);
  EXPECT_TRUE(fixed->boundsListeners.empty());
  EXPECT_TRUE(fixed->fixedListeners.empty());
  EXPECT_TRUE(fixed->lazyListeners().empty());
  EXPECT_TRUE(fixed->presenceListeners.empty());
  EXPECT_TRUE(fixed->startListeners.empty());
  EXPECT_TRUE(fixed->endListeners.empty());
  EXPECT_TRUE(fixed->lengthListeners.empty());

  // Present with an open start but a fixed length: only the length is skipped.
  SIntervalVar* open = sintervaltest::makeInterval(model, false, {0, 3, 0, 100, 5, 5});
  open->addPresenceListener(listener);
  open->addStartListener(listener);
  open->addLengthListener(listener);
  open->addBoundsListener(listener);
  EXPECT_TRUE(open->presenceListeners.empty());
  EXPECT_EQ(open->startListeners.size(), 1u);
  EXPECT_TRUE(open->lengthListeners.empty());
  EXPECT_EQ(open->boundsListeners.size(), 1u);

  open->releaseListeners();
  EXPECT_EQ(open->startListeners.size(), 1u);  // subscriptions stay
  // A capacity of 0 shows that releasing gives back the storage of an empty list, while the list
  // in use keeps its listener.
  EXPECT_EQ(open->presenceListeners.capacity(), 0u);
}

TEST(SIntervalVar, SelfUpdatesGoToTheScratchDomainAndAreCommittedAfterTheNotification) {
  SModel model;
  SIntervalVar* x = sintervaltest::makeInterval(model, false, {0, 10, 0, 100, 2, 5});
  x->finishConstruction();
  std::vector<bool> answers;
  Bounds seenDuringCall{};
  x->addStartListener(stest::makeListener(model, [&] {
    // The scratch domain starts from the current one, so the first call changes something, the
    // repeated one does not, and a start min of -1 is already covered by 1. Each answer is
    // therefore relative to the pending updates and not only to the domain.
    answers.push_back(x->setEndMax(9));
    answers.push_back(x->setEndMax(9));  // the scratch domain has it already
    answers.push_back(x->setStartMin(-1));
    seenDuringCall = sintervaltest::boundsOf(x->domain);
    return true;
  }));
  ASSERT_TRUE(x->setStartMin(1));
  // Removes the entry left by the setter above, so that finding x in the queue later proves that
  // the commit put it there.
  model.queue.clear();
  x->clearFlag(sflag::kQueued);
  sintervaltest::notifyOnce(*x);
  EXPECT_EQ(answers, (std::vector<bool>{true, false, false}));
  // During the notification the domain did not move.
  EXPECT_EQ(seenDuringCall, (Bounds{1, 10, 3, 15, 2, 5}));
  // Committed afterwards, normalised and queued again.
  EXPECT_EQ(sintervaltest::boundsOf(x->domain), (Bounds{1, 7, 3, 9, 2, 5}));
  EXPECT_TRUE(sintervaltest::isQueued(model, x));
  // Back at 0, the marker leaves no pending change that a later notification could commit to
  // another interval.
  EXPECT_EQ(model.scratchIntervalChanged, 0);
}

TEST(SIntervalVar, ASelfUpdateThatContradictsFailsAtCommit) {
  SModel model;
  SIntervalVar* x = sintervaltest::makeInterval(model, false, {0, 10, 0, 100, 2, 5});
  // The end min is 3 when the listener runs, so an end max of 0 is impossible. The call only
  // writes to the scratch domain; the contradiction with the present interval appears at the
  // commit, which records the conflict and does not queue the interval.
  x->addStartListener(stest::makeListener(model, [&] { return x->setEndMax(0); }));
  ASSERT_TRUE(x->setStartMin(1));
  model.queue.clear();
  x->clearFlag(sflag::kQueued);
  sintervaltest::notifyOnce(*x);
  EXPECT_TRUE(x->isFailed());
  EXPECT_EQ(model.conflict, x);
  EXPECT_FALSE(sintervaltest::isQueued(model, x));
}

TEST(SIntervalVar, TheFixPointRunsListenersAndSelfUpdates) {
  SModel model;
  SIntervalVar* x = sintervaltest::makeInterval(model, false, {0, 10, 0, 100, 2, 5});
  int calls = 0;
  x->addStartListener(stest::makeListener(model, [&] {
    ++calls;
    // One step further each time, up to 8.
    return x->setStartMin(std::min<std::int64_t>(x->domain.startMin + 1, 8));
  }));
  // Once the model is open, a setter called from outside runs the propagation before it returns,
  // so the checks below need no explicit call. The listener is subscribed first to see the change.
  stest::openForPropagation(model);
  ASSERT_TRUE(x->setStartMin(5));
  EXPECT_EQ(model.conflict, nullptr);
  EXPECT_EQ(x->domain.startMin, 8);
  EXPECT_EQ(x->domain.endMin, 10);
  EXPECT_EQ(calls, 4);  // at 5, 6 and 7 one step further; at 8 nothing to do
  EXPECT_TRUE(model.queue.empty());
}

TEST(SIntervalVar, SaveAndRestoreBringBackTheSavedDomainAfterAConflict) {
  SModel model;
  SIntervalVar* x = sintervaltest::makeInterval(model, false, {0, 10, 0, 100, 2, 5});
  x->finishConstruction();
  const SIntervalDomain saved = x->domain;
  EXPECT_TRUE(x->setAbsent());
  ASSERT_TRUE(x->isFailed());
  // Restoring also resets lastDomain. If it kept a later state, the next notification would
  // compare the domain with bounds that have been undone.
  x->restore();
  EXPECT_FALSE(x->isFailed());
  EXPECT_EQ(x->domain, saved);
  EXPECT_EQ(x->lastDomain, saved);
  EXPECT_TRUE(x->isPresent());
  EXPECT_FALSE(x->isAbsent());

  ASSERT_TRUE(x->setStartMin(4));
  // Moves the restore point: the later narrowing to 6 is undone, while the start min of 4 made
  // before the save stays.
  x->save();
  ASSERT_TRUE(x->setStartMin(6));
  x->restore();
  EXPECT_EQ(x->domain.startMin, 4);
}

TEST(SIntervalVar, PrintsItsNameAndDomain) {
  SModel model;
  SIntervalVar* x = sintervaltest::makeInterval(model, true, {0, 10, 0, 100, 5, 5});
  // The expected three blanks depend on an id of one digit, so this is checked before the model is
  // padded.
  ASSERT_LT(x->id, 10u);
  sintervaltest::padModelTo(model, 120);
  const std::string name = "v" + std::to_string(x->id);
  EXPECT_EQ(x->print(false), name);
  // Three digits for 120 objects against one for the id: three blanks.
  EXPECT_EQ(x->print(true), name + "   e" + std::to_string(x->intervalIndex) +
                                " interval(optional, start=0..10, length=5, end=5..15)");
  EXPECT_EQ(x->intervalIndex, 1u);  // after the model's absent interval
}

// --- the logical network ------------------------------------------------------------------

TEST(SIntervalVar, AnOptionalIntervalGetsAPresenceNodeAndADecidedPresenceReachesTheGraph) {
  SModel model;
  SIntervalVar* a = sintervaltest::makeInterval(model, true, {0, 10, 0, 100, 2, 5});
  SIntervalVar* b = sintervaltest::makeInterval(model, true, {0, 10, 0, 100, 2, 5});
  SIntervalVar* c = sintervaltest::makeInterval(model, true, {0, 10, 0, 100, 2, 5});
  ASSERT_NE(a->logNode, nullptr);
  ASSERT_NE(b->logNode, nullptr);
  EXPECT_NE(a->logNode, b->logNode);
  EXPECT_NE(a->logNode, model.logNet->trueNode);
  EXPECT_NE(a->logNode, model.logNet->falseNode);
  // a => b and a => !c.
  model.logNet->addImplication(SLogNet::literal(a->logNode, true), SLogNet::literal(b->logNode, true));
  model.logNet->addImplication(SLogNet::literal(a->logNode, true), SLogNet::literal(c->logNode, false));
  // The implications are added before the networks are opened, and presence is decided only
  // afterwards, when a decision can travel along them.
  ASSERT_TRUE(stest::openNetworks(model));
  ASSERT_TRUE(a->setPresent());
  EXPECT_EQ(model.conflict, nullptr);
  // One decision on a reaches both neighbours within the setter call. Becoming absent is an
  // ordinary outcome for c, which is optional, and not a failure.
  EXPECT_TRUE(b->isPresent());
  EXPECT_TRUE(c->isAbsent());
  EXPECT_FALSE(c->isFailed());
}

TEST(SIntervalVar, APresenceTheGraphForbidsIsAConflict) {
  SModel model;
  SIntervalVar* a = sintervaltest::makeInterval(model, true, {0, 10, 0, 100, 2, 5});
  SIntervalVar* b = sintervaltest::makeInterval(model, true, {0, 10, 0, 100, 2, 5});
  model.logNet->addImplication(SLogNet::literal(a->logNode, true), SLogNet::literal(b->logNode, true));
  ASSERT_TRUE(stest::openNetworks(model));
  ASSERT_TRUE(b->setAbsent());
  EXPECT_TRUE(a->isAbsent());  // !b => !a
  // a was made absent through the contrapositive, so asking for its presence contradicts the
  // graph. The setter returns true, as it did change something, and the failure shows only in the
  // model's conflict. The test does not fix which variable holds it.
  ASSERT_TRUE(a->setPresent());
  EXPECT_NE(model.conflict, nullptr);
}

// --- the networks ---------------------------------------------------------------------------

// With the precedence network active, a narrowing of an interval reaches its
// successor through the network: end(a) -> start(b).
TEST(SIntervalVar, ANotificationPropagatesThroughThePrecedenceNetwork) {
  SModel model;
  SIntervalVar* a = sintervaltest::makeInterval(model, false, {0, 100, kNegInf, kInf, 5, 5});
  SIntervalVar* b = sintervaltest::makeInterval(model, false, {0, 100, kNegInf, kInf, 3, 3});
  SPrecNet& net = *model.precNet;
  // With a delay of 0 the arc states that b starts no earlier than a ends. It has to be in the
  // network before the networks are opened.
  SPrecNetArc* arc = net.addFullListedArc(0);
  net.network.addArc(a->endNode->index(), b->startNode->index(), arc);
  ASSERT_TRUE(stest::openNetworks(model));
  model.propagate();  // the notifications of the first propagation
  ASSERT_EQ(net.active, 1);
  // Bounds travel both ways: a ends at 5 at the earliest, which raises the start of b, and b
  // starts at 100 at the latest, so a must start by 100 - 5 = 95.
  EXPECT_EQ(b->domain.startMin, 5);
  EXPECT_EQ(a->domain.startMax, 95);
  ASSERT_TRUE(a->setStartMin(20));
  EXPECT_EQ(model.conflict, nullptr);
  // The end min of a becomes 20 + 5 = 25 and passes to the start of b, whose own length then gives
  // 25 + 3 = 28.
  EXPECT_EQ(b->domain.startMin, 25);
  EXPECT_EQ(b->domain.endMin, 28);
  ASSERT_TRUE(b->setEndMax(50));
  // Going backwards, b must start by 50 - 3 = 47, hence a must end by 47 and start by 47 - 5 = 42.
  EXPECT_EQ(b->domain.startMax, 47);
  EXPECT_EQ(a->domain.endMax, 47);
  EXPECT_EQ(a->domain.startMax, 42);
}


// Lazy mode: a part that becomes fixed pushes the interval's bounds one hop
// into the network; pulling reads the bounds of the predecessors.
TEST(SIntervalVar, LazyModePushesWhenFixedAndPullsOnRequest) {
  SModel model;
  SIntervalVar* a = sintervaltest::makeInterval(model, false, {0, 100, kNegInf, kInf, 5, 5});
  SIntervalVar* b = sintervaltest::makeInterval(model, false, {0, 100, kNegInf, kInf, 3, 3});
  SIntervalVar* c = sintervaltest::makeInterval(model, false, {0, 100, kNegInf, kInf, 1, 1});
  SPrecNet& net = *model.precNet;
  net.network.addArc(a->endNode->index(), b->startNode->index(), net.addFullListedArc(0));
  net.network.addArc(b->endNode->index(), c->startNode->index(), net.addFullListedArc(0));
  ASSERT_TRUE(stest::openNetworks(model));
  // The first propagation runs in normal mode and covers the whole chain, which gives c a start
  // min of 5 + 3 = 8. Setting the lazy flag before it would change the starting values used below.
  model.propagate();
  model.setFlag(SModel::kLazyMode);
  int fixedCalls = 0;
  a->addFixedListener(stest::makeListener(model, [&] {
    ++fixedCalls;
    return false;
  }));
  ASSERT_TRUE(a->setStartRange(20, 20));
  EXPECT_EQ(fixedCalls, 1);
  EXPECT_EQ(b->domain.startMin, 25);  // one hop from a's end
  // b's end moved with its start, but b is not fixed: nothing pushed further.
  EXPECT_EQ(c->domain.startMin, 8);
  // The end min of b is now 43, but none of its parts is fixed, so nothing is pushed and c keeps
  // its old bound until it asks.
  ASSERT_TRUE(b->setStartMin(40));
  EXPECT_EQ(c->domain.startMin, 8);
  // Pulling works from the receiving side: c reads the current end min of its predecessor, 40 + 3
  // = 43, although b has not announced it.
  c->pullNetworkBounds();
  EXPECT_EQ(c->domain.startMin, 43);
}


// An optional interval pushes its bounds to a successor only once present:
// the notification of its presence propagates its two nodes.
TEST(SIntervalVar, BecomingPresentPropagatesTheIntervalsNodes) {
  SModel model;
  SIntervalVar* a = sintervaltest::makeInterval(model, true, {0, 100, kNegInf, kInf, 5, 5});
  SIntervalVar* b = sintervaltest::makeInterval(model, false, {0, 100, kNegInf, kInf, 3, 3});
  SPrecNet& net = *model.precNet;
  net.network.addArc(a->endNode->index(), b->startNode->index(), net.addGeneralArc(0));
  ASSERT_TRUE(stest::openNetworks(model));
  model.propagate();
  // If a were present, its length would give 0 + 5 = 5 here. As long as a may be absent, that
  // bound must not be imposed on b.
  EXPECT_EQ(b->domain.startMin, 0);
  ASSERT_TRUE(a->setStartMin(10));
  EXPECT_EQ(b->domain.startMin, 0);  // a may be absent: nothing pushed
  // The bounds of a do not change at this point, so the push is caused by presence alone. It
  // delivers what had been held back, an end min of 10 + 5 = 15.
  ASSERT_TRUE(a->setPresent());
  EXPECT_EQ(model.conflict, nullptr);
  EXPECT_EQ(b->domain.startMin, 15);
}

}  // namespace vorlan
