/*
 * Exercises SEnumDomain, a set of 64-bit integers held as a bitset over a covered range, by
 * setting its answers beside those of a plain std::set. The central check is expectHolds, which
 * compares one domain with one set and also inspects the word layout, so it serves both the
 * hand-written cases and the random ones. The fixed cases pin down edges: empty input, word
 * boundaries, the width cap and the changed-or-not answer of the mutators. The last test draws
 * random pairs from randomInstance, applies an operation to the domain and its counterpart to the
 * set, and compares the outcomes.
 */
#include "scheduling/engine/variables/SEnumDomain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "scheduling/engine/SError.h"

namespace vorlan {

namespace enumdomaintest {

using ValueSet = std::set<std::int64_t>;

// Builds the expected text independently of SEnumDomain::print by merging consecutive values into
// runs. The set {1, 2, 3, 5, 7, 8, 9} becomes "{1..3, 5, 7..9}", and an empty set becomes "{}"
// because the loop body is not entered.
std::string setText(const ValueSet& s) {
  std::string out = "{";
  for (auto it = s.begin(); it != s.end();) {
    // Walks to the last value of the run that starts at it. The sum *end + 1 is formed only when a
    // greater value follows in the set, so it cannot overflow.
    auto end = it;
    while (std::next(end) != s.end() && *std::next(end) == *end + 1) ++end;
    if (it != s.begin()) out += ", ";
    out += *it == *end ? std::to_string(*it) : std::to_string(*it) + ".." + std::to_string(*end);
    it = std::next(end);
  }
  return out + "}";
}

// Adds the covered range to the printed values, because two domains with equal values can still
// differ in base and bit count, and a failure may depend on that.
std::string describe(const SEnumDomain& d) {
  return d.print() + " base " + std::to_string(d.base) + " bits " + std::to_string(d.nbBits) + " range [" +
         std::to_string(d.min) + ", " + std::to_string(d.max) + "]";
}

// Checks the domain against the set and the bitset invariants.
void expectHolds(const SEnumDomain& d, const ValueSet& s, const std::string& context) {
  // The trace is attached to each failure reported before this function returns, so the checks
  // below need no messages of their own to identify the domain.
  SCOPED_TRACE(context + " | domain " + describe(d) + " | expected " + setText(s));
  // One word holds 64 bits, rounded up: 5 bits need 1 word, 141 bits need 3, and 0 bits need none.
  // The check is fatal because the next one reads the last word.
  ASSERT_EQ(d.words.size(), (d.nbBits + 63) / 64);
  // A bit count that is a multiple of 64 leaves no spare bits to look at. This also covers zero
  // bits, where words is empty and back() would be undefined.
  if (d.nbBits % 64 != 0) {
    EXPECT_EQ(d.words.back() >> (d.nbBits % 64), 0U) << "bits past the covered range";
  }
  EXPECT_EQ(d.count(), s.size());
  EXPECT_EQ(d.values(), std::vector<std::int64_t>(s.begin(), s.end()));
  EXPECT_EQ(d.print(), setText(s));
  // An empty set has no first or last element to read, so the bounds are compared only in the
  // other branch. An empty domain must report 1..-1 even if it still has a covered range.
  if (s.empty()) {
    EXPECT_TRUE(d.empty());
    EXPECT_EQ(d.getRange(), (SIntRange{1, -1}));
  } else {
    EXPECT_EQ(d.min, *s.begin());
    EXPECT_EQ(d.max, *s.rbegin());
  }
  // The window reaches past the covered ranges that randomInstance builds, which stay within
  // -85..90, so contains is also asked about values outside the bitset.
  for (std::int64_t v = -90; v <= 90; ++v) EXPECT_EQ(d.contains(v), s.count(v) == 1) << v;
}

// The two members hold the same values; a test that changes one must make the matching change to
// the other before comparing them.
struct Instance {
  SEnumDomain domain;
  ValueSet set;
};

// A random set over a small window, built one of three ways: from its value
// list, from a full range thinned by removals, or from a wider covered range.
Instance randomInstance(std::mt19937_64& rng) {
  std::uniform_int_distribution<std::int64_t> lowDist(-80, 40);
  std::uniform_int_distribution<std::int64_t> widthDist(0, 140);
  const std::int64_t lo = lowDist(rng);
  // The low end is at most 40 and the width is not negative, so the cap of 85 cannot push hi below
  // lo. The widest window is 141 values, such as -80..60, which takes three words.
  const std::int64_t hi = std::min<std::int64_t>(lo + widthDist(rng), 85);
  // The density is drawn once per instance, so some sets come out sparse and others nearly full.
  std::bernoulli_distribution keep(std::uniform_real_distribution<double>(0.1, 0.9)(rng));
  Instance inst;
  for (std::int64_t v = lo; v <= hi; ++v) {
    if (keep(rng)) inst.set.insert(v);
  }
  const int how = static_cast<int>(rng() % 3);
  // The value-list constructor throws on an empty list, so an empty set goes through the range
  // branch whatever way was drawn.
  if (how == 0 && !inst.set.empty()) {
    inst.domain = SEnumDomain(std::vector<std::int64_t>(inst.set.begin(), inst.set.end()));
  } else {
    // With five extra values at both ends, the covered range starts below the smallest value. For
    // lo = -3 and hi = 4 the domain covers -8..9, so base and min differ even when -3 is present.
    const std::int64_t extra = how == 2 ? 5 : 0;
    inst.domain = SEnumDomain::range(lo - extra, hi + extra);
    for (std::int64_t v = lo - extra; v <= hi + extra; ++v) {
      if (inst.set.count(v) == 0) inst.domain.removeValue(v);
    }
  }
  return inst;
}

}  // namespace enumdomaintest

using enumdomaintest::expectHolds;
using enumdomaintest::Instance;
using enumdomaintest::randomInstance;
using enumdomaintest::ValueSet;

TEST(SEnumDomain, EmptyAndListConstruction) {
  const SEnumDomain empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.nbBits, 0U);
  EXPECT_EQ(empty.base, 0);
  EXPECT_EQ(empty.getRange(), (SIntRange{1, -1}));
  EXPECT_EQ(empty.print(), "{}");

  // The list is unsorted and repeats 3. The covered range runs from the smallest to the largest
  // value, giving base 1 and 5 bits, while the count is 3 because the duplicate sets the same bit.
  const SEnumDomain d(std::vector<std::int64_t>{5, 1, 3, 3});
  EXPECT_EQ(d.base, 1);
  EXPECT_EQ(d.nbBits, 5U);
  EXPECT_EQ(d.getRange(), (SIntRange{1, 5}));
  EXPECT_EQ(d.count(), 3U);
  EXPECT_EQ(d.print(), "{1, 3, 5}");

  const SEnumDomain runs(std::vector<std::int64_t>{9, 1, 2, 3, 5, 7, 8});
  EXPECT_EQ(runs.print(), "{1..3, 5, 7..9}");

  // A reversed range is a legal way to ask for the empty domain and gives the same base and bit
  // count as the default constructor. An empty value list, tested at the end, throws instead.
  const SEnumDomain none = SEnumDomain::range(4, 3);
  EXPECT_EQ(none.nbBits, 0U);
  EXPECT_EQ(none.base, 0);
  EXPECT_EQ(none.getRange(), (SIntRange{1, -1}));

  // A covered range over a word boundary, all values present.
  const SEnumDomain full = SEnumDomain::range(-70, 70);
  expectHolds(full, [] {
    ValueSet s;
    for (std::int64_t v = -70; v <= 70; ++v) s.insert(v);
    return s;
  }(), "full range");

  EXPECT_THROW(SEnumDomain(std::vector<std::int64_t>{}), SError);
}

TEST(SEnumDomain, WidthCapRaisesTheRangeAndLeavesDomainsUntouched) {
  // The cap applies to hi - lo + 1, not to the number of values listed: 0..16777216 spans
  // 16777217, one too many, and so does -5..16777211. In the last row hi - lo does not fit in a
  // signed 64-bit integer, so the width cannot be found by plain signed subtraction.
  const struct {
    std::int64_t lo;
    std::int64_t hi;
    const char* message;
  } cases[] = {
      {0, 1000000000000, "Enumerated domain [0, 1000000000000] is too wide: more than 16777216 values."},
      {0, 16777216, "Enumerated domain [0, 16777216] is too wide: more than 16777216 values."},
      {-5, 16777211, "Enumerated domain [-5, 16777211] is too wide: more than 16777216 values."},
      {kSMinusInf, kSPlusInf, "Enumerated domain [-oo, +oo] is too wide: more than 16777216 values."},
      {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
       "Enumerated domain [-oo, +oo] is too wide: more than 16777216 values."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // The message is compared as well as the type, hence the try block. The line after the call is
    // reached only if nothing was thrown.
    try {
      (void)SEnumDomain::range(c.lo, c.hi);
      ADD_FAILURE() << "range accepted";
    } catch (const SError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    // The list is given high value first, yet the message must still name the lower end first. Two
    // values are enough to exceed the cap because the span between them counts.
    try {
      (void)SEnumDomain(std::vector<std::int64_t>{c.hi, c.lo});
      ADD_FAILURE() << "value list accepted";
    } catch (const SError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }

  // Exactly the cap is accepted.
  const SEnumDomain widest = SEnumDomain::range(-1, 16777214);
  // From -1 to 16777214 there are 16777216 values.
  EXPECT_EQ(widest.nbBits, SEnumDomain::kMaxWidth);
  EXPECT_EQ(widest.count(), SEnumDomain::kMaxWidth);

  // Growing operations refuse before touching anything.
  SEnumDomain d(std::vector<std::int64_t>{0, 2, 4});
  // This copy lets the checks below detect a refused operation that had already resized or shifted
  // the bitset.
  const std::vector<std::uint64_t> words = d.words;
  // The first three calls miss the cap by one. Uniting with -16777212, for instance, would need
  // -16777212..4, which is 16777217 values.
  EXPECT_THROW(d.rebase(0, 16777216), SError);
  EXPECT_THROW(d.addValue(16777216), SError);
  EXPECT_THROW(d.unite(SEnumDomain(std::vector<std::int64_t>{-16777212})), SError);
  EXPECT_THROW((void)SEnumDomain::unionOf(d, SEnumDomain(std::vector<std::int64_t>{kSPlusInf})), SError);
  EXPECT_THROW((void)SEnumDomain::difference(d, SEnumDomain(std::vector<std::int64_t>{kSMinusInf})), SError);
  EXPECT_EQ(d.words, words);
  EXPECT_EQ(d.base, 0);
  EXPECT_EQ(d.nbBits, 5U);
  expectHolds(d, ValueSet{0, 2, 4}, "after refused growth");

  // Operations that stay inside the covered range work with far values.
  EXPECT_FALSE(d.removeValue(kSPlusInf));
  EXPECT_FALSE(d.removeRange(kSMinusInf, -1));
  // Restricting {0, 2, 4} to values up to 3 drops 4, and the intersection then drops 0. Neither
  // step has to enlarge the covered range.
  EXPECT_TRUE(d.restrictRange(kSMinusInf, 3));
  EXPECT_TRUE(d.intersect(SEnumDomain(std::vector<std::int64_t>{2, 1000000})));
  expectHolds(d, ValueSet{2}, "far values");
  // Two far-apart sets compare without building their hull.
  EXPECT_FALSE(SEnumDomain(std::vector<std::int64_t>{0}).equals(SEnumDomain(std::vector<std::int64_t>{kSPlusInf})));
}

// The boolean answers tell whether a value really went away, so repeating a removal must give
// false.
TEST(SEnumDomain, RemovalEdgeCases) {
  SEnumDomain d = SEnumDomain::range(1, 5);
  EXPECT_FALSE(d.removeValue(0));
  EXPECT_FALSE(d.removeValue(6));
  EXPECT_TRUE(d.removeValue(1));
  EXPECT_EQ(d.min, 2);  // the minimum moves to the next present value
  EXPECT_FALSE(d.removeValue(1));
  EXPECT_TRUE(d.removeValue(5));
  EXPECT_EQ(d.max, 4);
  // The domain is {2, 3, 4} here. The first 3 is removed, 9 lies outside and the second 3 finds
  // nothing; one real removal is enough for the answer to be true.
  EXPECT_TRUE(d.removeValueList({3, 9, 3}));
  EXPECT_FALSE(d.removeValueList({3, 9}));
  expectHolds(d, ValueSet{2, 4}, "after removals");
  EXPECT_FALSE(d.removeRange(3, 3));
  // A reversed pair names no values, so removeRange takes nothing away. For restrictRange the same
  // kind of pair means that nothing may stay, as the domain e shows below.
  EXPECT_FALSE(d.removeRange(4, 3));
  // The limit itself is kept: removeAbove(4) leaves 4 in place, while removeAbove(3) removes it.
  EXPECT_FALSE(d.removeAbove(4));
  EXPECT_TRUE(d.removeAbove(3));
  expectHolds(d, ValueSet{2}, "after removeAbove");
  EXPECT_TRUE(d.removeValue(2));
  expectHolds(d, ValueSet{}, "emptied");
  EXPECT_EQ(d.nbBits, 5U);  // the covered range stays
  EXPECT_FALSE(d.removeValue(2));
  // Nothing is left to remove, so even the empty request on the following line reports no change.
  EXPECT_FALSE(d.restrictRange(0, 10));
  EXPECT_FALSE(d.restrictRange(1, 0));

  SEnumDomain e = SEnumDomain::range(1, 5);
  EXPECT_FALSE(e.restrictRange(0, 9));
  EXPECT_TRUE(e.restrictRange(3, 2));  // an empty request removes every value
  expectHolds(e, ValueSet{}, "empty restriction");

  SEnumDomain f = SEnumDomain::range(0, 200);
  // The 201 bits take four words. The first must keep bit 0 and the last must keep the bit of 200,
  // while the two words between them are cleared completely.
  EXPECT_TRUE(f.removeRange(1, 199));
  expectHolds(f, ValueSet{0, 200}, "word-spanning removal");
  // The values -3 and 500 lie outside the covered range 0..200 and must be skipped; the removal of
  // 200 alone makes the answer true.
  EXPECT_TRUE(f.removeValues(SEnumDomain(std::vector<std::int64_t>{-3, 200, 500})));
  EXPECT_FALSE(f.removeValues(SEnumDomain(std::vector<std::int64_t>{-3, 500})));
  EXPECT_FALSE(f.removeValues(SEnumDomain()));
  expectHolds(f, ValueSet{0}, "removeValues");
}

TEST(SEnumDomain, SetOperationEdgeCases) {
  const SEnumDomain a(std::vector<std::int64_t>{1, 3});
  SEnumDomain u = a;
  EXPECT_FALSE(u.unite(SEnumDomain()));
  expectHolds(u, ValueSet{1, 3}, "unite with empty");
  EXPECT_TRUE(u.unite(SEnumDomain(std::vector<std::int64_t>{3, 5})));
  expectHolds(u, ValueSet{1, 3, 5}, "unite");
  // A default domain has no covered range of its own, so unite has to create one that fits a.
  SEnumDomain fromEmpty;
  EXPECT_TRUE(fromEmpty.unite(a));
  expectHolds(fromEmpty, ValueSet{1, 3}, "empty united");

  const SEnumDomain i = SEnumDomain::intersection(SEnumDomain(std::vector<std::int64_t>{1, 3, 5}),
                                                  SEnumDomain(std::vector<std::int64_t>{3, 5, 7}));
  expectHolds(i, ValueSet{3, 5}, "intersection");
  const SEnumDomain disjoint = SEnumDomain::intersection(SEnumDomain(std::vector<std::int64_t>{1, 2}),
                                                         SEnumDomain(std::vector<std::int64_t>{5, 6}));
  expectHolds(disjoint, ValueSet{}, "disjoint intersection");
  expectHolds(SEnumDomain::intersection(SEnumDomain(), a), ValueSet{}, "intersection with empty (left)");
  expectHolds(SEnumDomain::intersection(a, SEnumDomain()), ValueSet{}, "intersection with empty (right)");

  EXPECT_FALSE(a.equals(SEnumDomain(std::vector<std::int64_t>{1, 2, 3})));
  // Narrowing leaves the covered range starting at -10, while a starts at 1. Equality is about the
  // values, so the comparison must line up bitsets with different bases, in both directions.
  SEnumDomain rebased = SEnumDomain::range(-10, 10);
  EXPECT_TRUE(rebased.restrictRange(1, 3));
  EXPECT_TRUE(rebased.removeValue(2));
  EXPECT_NE(rebased.base, a.base);
  EXPECT_TRUE(a.equals(rebased));
  EXPECT_TRUE(rebased.equals(a));
  EXPECT_TRUE(SEnumDomain().equals(SEnumDomain::range(3, 2)));
  EXPECT_FALSE(SEnumDomain().equals(a));
  EXPECT_EQ(a.toString(), "{1, 3}");

  // Symmetric difference; for a subset it is the set difference.
  expectHolds(SEnumDomain::difference(SEnumDomain::range(1, 5), SEnumDomain(std::vector<std::int64_t>{1, 2, 5})),
              ValueSet{3, 4}, "difference of a subset");
  expectHolds(SEnumDomain::difference(SEnumDomain(), SEnumDomain()), ValueSet{}, "difference of empties");
}

TEST(SEnumDomain, RebaseAndAddValue) {
  SEnumDomain d = SEnumDomain::range(0, 1000);
  EXPECT_TRUE(d.restrictRange(10, 20));
  EXPECT_TRUE(d.removeRange(11, 19));
  // Restricting keeps the wide covered range; rebasing onto min and max drops the unused bits,
  // from 1001 down to the 11 needed for 10..20.
  d.rebase(d.min, d.max);
  EXPECT_EQ(d.base, 10);
  EXPECT_EQ(d.nbBits, 11U);
  EXPECT_EQ(d.words.size(), 1U);
  expectHolds(d, ValueSet{10, 20}, "rebased onto its range");

  // The value 10 moves from bit 0 to bit 70 and so into the second word, and 20 is lost because
  // the new range ends at 15.
  d.rebase(-60, 15);  // shift up across words, cutting the top
  EXPECT_EQ(d.base, -60);
  expectHolds(d, ValueSet{10}, "shifted up");
  d.rebase(10, 80);  // shift down
  expectHolds(d, ValueSet{10}, "shifted down");
  // The new range starts one above the remaining value, so the value is dropped and the domain
  // becomes empty although it still covers 11..80.
  d.rebase(11, 80);
  expectHolds(d, ValueSet{}, "value cut off");
  d.rebase(5, 4);
  EXPECT_EQ(d.nbBits, 0U);
  EXPECT_TRUE(d.empty());

  SEnumDomain g;
  EXPECT_TRUE(g.addValue(7));
  EXPECT_FALSE(g.addValue(7));
  // Adding -70 moves the base down and adding 75 extends the top. Adding 0 afterwards falls inside
  // the covered range and changes just one bit.
  EXPECT_TRUE(g.addValue(-70));
  EXPECT_TRUE(g.addValue(75));
  EXPECT_TRUE(g.addValue(0));
  EXPECT_EQ(g.base, -70);
  expectHolds(g, ValueSet{-70, 0, 7, 75}, "grown");
  // With no value on the requested side the answer is the matching infinity. Both searches count
  // the probe itself if it is present, as the lower_bound and upper_bound comparisons of the
  // random test show.
  EXPECT_EQ(g.nextValue(1), 7);
  EXPECT_EQ(g.nextValue(76), kSPlusInf);
  EXPECT_EQ(g.nextValue(-90), -70);
  EXPECT_EQ(g.previousValue(6), 0);
  EXPECT_EQ(g.previousValue(-71), kSMinusInf);
  EXPECT_EQ(g.previousValue(90), 75);
}

// Every operation against std::set on random small domains.
TEST(SEnumDomain, OperationsMatchASetOracle) {
  // The seed is fixed, so a failing round comes back with the same two domains on the next run.
  std::mt19937_64 rng(20261228);
  for (int round = 0; round < 400; ++round) {
    Instance a = randomInstance(rng);
    Instance b = randomInstance(rng);
    const std::string context = "round " + std::to_string(round) + ": a " + enumdomaintest::describe(a.domain) +
                                ", b " + enumdomaintest::describe(b.domain);
    SCOPED_TRACE(context);
    expectHolds(a.domain, a.set, "built a");
    expectHolds(b.domain, b.set, "built b");
    ValueSet both, either, one, aMinusB;
    std::set_intersection(a.set.begin(), a.set.end(), b.set.begin(), b.set.end(), std::inserter(both, both.end()));
    std::set_union(a.set.begin(), a.set.end(), b.set.begin(), b.set.end(), std::inserter(either, either.end()));
    std::set_symmetric_difference(a.set.begin(), a.set.end(), b.set.begin(), b.set.end(),
                                  std::inserter(one, one.end()));
    std::set_difference(a.set.begin(), a.set.end(), b.set.begin(), b.set.end(),
                        std::inserter(aMinusB, aMinusB.end()));

    expectHolds(SEnumDomain::unionOf(a.domain, b.domain), either, "unionOf");
    expectHolds(SEnumDomain::intersection(a.domain, b.domain), both, "intersection");
    expectHolds(SEnumDomain::difference(a.domain, b.domain), one, "difference");
    EXPECT_EQ(a.domain.equals(b.domain), a.set == b.set);
    // Uniting a with a part of itself gives a again, so this compares equal values that may sit in
    // different covered ranges.
    EXPECT_TRUE(a.domain.equals(SEnumDomain::unionOf(a.domain, SEnumDomain::intersection(b.domain, a.domain))));

    SEnumDomain united = a.domain;
    // The union contains a, so equal sizes mean equal sets and the size alone tells whether
    // anything changed. The same reasoning, with subsets, holds for the removals and restrictions
    // below.
    EXPECT_EQ(united.unite(b.domain), either.size() != a.set.size());
    expectHolds(united, either, "unite");

    SEnumDomain removed = a.domain;
    EXPECT_EQ(removed.removeValues(b.domain), aMinusB.size() != a.set.size());
    expectHolds(removed, aMinusB, "removeValues");

    SEnumDomain kept = a.domain;
    EXPECT_EQ(kept.intersect(b.domain), both.size() != a.set.size());
    expectHolds(kept, both, "intersect");

    std::uniform_int_distribution<std::int64_t> valueDist(-95, 95);
    std::int64_t lo = valueDist(rng);
    std::int64_t hi = valueDist(rng);
    // Most reversed pairs are put in order, but those drawn when the remainder is 0 stay reversed.
    // For them inside is empty and outside is the whole set.
    if (rng() % 4 != 0 && hi < lo) std::swap(lo, hi);

    ValueSet inside, outside;
    for (std::int64_t v : a.set) (v >= lo && v <= hi ? inside : outside).insert(v);
    SEnumDomain restricted = a.domain;
    EXPECT_EQ(restricted.restrictRange(lo, hi), inside.size() != a.set.size()) << lo << ".." << hi;
    expectHolds(restricted, inside, "restrictRange " + std::to_string(lo) + ".." + std::to_string(hi));
    SEnumDomain cut = a.domain;
    EXPECT_EQ(cut.removeRange(lo, hi), outside.size() != a.set.size());
    expectHolds(cut, outside, "removeRange " + std::to_string(lo) + ".." + std::to_string(hi));

    ValueSet below;
    for (std::int64_t v : a.set) {
      if (v <= lo) below.insert(v);
    }
    SEnumDomain capped = a.domain;
    EXPECT_EQ(capped.removeAbove(lo), below.size() != a.set.size());
    expectHolds(capped, below, "removeAbove " + std::to_string(lo));

    SEnumDomain rebased = a.domain;
    rebased.rebase(lo, hi);
    // Rebasing keeps the same values as restrictRange but must also cover exactly lo..hi, even
    // where that reaches beyond a. From -3 to 4 that is 8 bits. A reversed pair leaves no covered
    // range.
    if (hi >= lo) {
      EXPECT_EQ(rebased.base, lo);
      EXPECT_EQ(rebased.nbBits, static_cast<std::uint64_t>(hi - lo + 1));
      expectHolds(rebased, inside, "rebase " + std::to_string(lo) + ".." + std::to_string(hi));
    } else {
      EXPECT_EQ(rebased.nbBits, 0U);
      EXPECT_TRUE(rebased.empty());
    }

    SEnumDomain listed = a.domain;
    ValueSet listedSet = a.set;
    std::vector<std::int64_t> list;
    for (int k = 0; k < 6; ++k) list.push_back(valueDist(rng));
    bool any = false;
    // The erase must stand on the left of the operator; the other way round, it would be skipped
    // once any is true and the set would keep values that the domain loses.
    for (std::int64_t v : list) any = listedSet.erase(v) > 0 || any;
    EXPECT_EQ(listed.removeValueList(list), any);
    expectHolds(listed, listedSet, "removeValueList");

    SEnumDomain grown = a.domain;
    ValueSet grownSet = a.set;
    for (int k = 0; k < 4; ++k) {
      const std::int64_t v = valueDist(rng);
      EXPECT_EQ(grown.addValue(v), grownSet.insert(v).second) << v;
    }
    expectHolds(grown, grownSet, "addValue");

    const std::int64_t probe = valueDist(rng);
    // lower_bound finds the first value not below the probe. For the other direction, the element
    // just before upper_bound is the last value not above it, and there is none if upper_bound
    // returns begin.
    const auto next = a.set.lower_bound(probe);
    EXPECT_EQ(a.domain.nextValue(probe), next == a.set.end() ? kSPlusInf : *next) << probe;
    const auto prev = a.set.upper_bound(probe);
    EXPECT_EQ(a.domain.previousValue(probe), prev == a.set.begin() ? kSMinusInf : *std::prev(prev)) << probe;
    // Ends the test after the first failing round, so the log shows one pair of domains and not up
    // to 400.
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace vorlan
