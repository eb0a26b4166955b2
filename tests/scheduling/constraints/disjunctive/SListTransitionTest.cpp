/*
 * Runs transition rules directly on pairs of interval domains, an earlier item prev and a later
 * item next, without posting a constraint. Each test builds rules through the model's factories
 * and passes small domains to filter, for neighbours, or filterDistant, for items further apart.
 * Both narrow the domains in place and return whether something changed, so a test takes fresh
 * copies for each independent call. Results are compared with numbers worked out by hand or with a
 * full enumeration of value pairs. The last part repeats this for suspended rules, which measure
 * work under a calendar instead of elapsed time.
 */
#include "scheduling/constraints/disjunctive/SListTransition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "scheduling/constraints/SConstantMatrix.h"
#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {

// Leaves room on each bound: for start 3 the item starts in 3..8, ends in 4..13 and lasts 1 to 10.
// The expected values in the tests below are derived from these ranges.
inline SIntervalDomain listTransitionTestDomain(std::int64_t start) {
  return SIntervalDomain(false, start, start + 5, start + 1, start + 10, 1, 10);
}

// Both flags set means the item can be neither present nor absent, which is how a forbidden pair
// shows on its domains.
inline bool listTransitionTestInconsistent(const SIntervalDomain& d) { return d.present != 0 && d.absent != 0; }

// A term may carry several tables, and one answers: the matrix, then the array by prev, then the
// array by next, then the constant. Each term below drops one more table, so the next in line
// becomes visible in both the value and the text.
TEST(SListTransitionValueTest, FirstTablePresentAnswers) {
  SModel model;
  auto* matrix = model.create<SConstantMatrix>(std::vector<std::vector<std::int64_t>>{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}},
                                               std::vector<std::int32_t>{2, 0, 1});
  SConstantArray<long long>* byPrev = model.createConstantArray({10, 20, 30});
  SConstantArray<long long>* byNext = model.createConstantArray({-1, -2, -3});
  SListTransitionTerm all{42, byPrev, byNext, matrix};
  // Matrix first, through its index map: (0, 1) reads row 2, column 0.
  EXPECT_EQ(all.value(0, 1), 7);
  EXPECT_EQ(all.toString(), matrix->print(false) + "[iprev,inext]");
  SListTransitionTerm arrays{42, byPrev, byNext, nullptr};
  // Index 2 of the prev array gives 30; the next array would have answered -1.
  EXPECT_EQ(arrays.value(2, 0), 30);
  EXPECT_EQ(arrays.toString(), byPrev->print(false) + "[iprev]");
  SListTransitionTerm next{42, nullptr, byNext, nullptr};
  EXPECT_EQ(next.value(2, 1), -2);
  EXPECT_EQ(next.toString(), byNext->print(false) + "[inext]");
  SListTransitionTerm constant{42, nullptr, nullptr, nullptr};
  // No table is read, so indices beyond the sizes of the tables above are harmless.
  EXPECT_EQ(constant.value(5, 7), 42);
  EXPECT_EQ(constant.toString(), "42");
}

// A constant rule permits a pair when its term is positive and forbids it otherwise. With the
// array {1, 0} by next, pair (0, 0) leaves the domains alone and pair (0, 1) marks both. Repeating
// the forbidden call reports false, because nothing is left to change.
TEST(SListTransitionConstantTest, ForbiddenPairEmptiesBothOnce) {
  SModel model;
  SConstantArray<long long>* byNext = model.createConstantArray({1, 0});
  SListTransition* rule = model.createListTransitionConstant({0, nullptr, byNext, nullptr});
  EXPECT_EQ(rule->category(), SCategory::ListTransitionPart);
  SIntervalDomain prev = listTransitionTestDomain(0);
  SIntervalDomain next = listTransitionTestDomain(3);
  const SIntervalDomain prevBefore = prev;
  EXPECT_FALSE(rule->filter(prev, next, 0, 0));
  EXPECT_EQ(prev, prevBefore);
  EXPECT_TRUE(rule->filter(prev, next, 0, 1));
  EXPECT_TRUE(listTransitionTestInconsistent(prev));
  EXPECT_TRUE(listTransitionTestInconsistent(next));
  EXPECT_FALSE(rule->filter(prev, next, 0, 1));
  // One flag already set is still a change.
  SIntervalDomain half = listTransitionTestDomain(0);
  // This side already has both flags set, so the reported change must come from the other domain
  // alone.
  SIntervalDomain full = listTransitionTestDomain(0);
  full.present = 1;
  full.absent = 1;
  EXPECT_TRUE(rule->filter(full, half, 0, 1));
}

TEST(SListTransitionIifTest, ConditionPicksTheBranch) {
  SModel model;
  SConstantArray<long long>* cond = model.createConstantArray({1, -3});
  // The factory returns the base type while the conditional rule takes the concrete constant rule
  // as its condition, hence the cast.
  auto* condition =
      static_cast<SListTransitionConstant*>(model.createListTransitionConstant({0, cond, nullptr, nullptr}));
  SListTransition* allow = model.createListTransitionConstant({1, nullptr, nullptr, nullptr});
  SListTransition* forbid = model.createListTransitionConstant({0, nullptr, nullptr, nullptr});
  SListTransition* rule = model.createListTransitionIif(condition, allow, forbid);
  SIntervalDomain prev = listTransitionTestDomain(0);
  SIntervalDomain next = listTransitionTestDomain(2);
  // The same two domains serve both calls; that works because this first call takes the permitting
  // branch and leaves them as they were.
  EXPECT_FALSE(rule->filter(prev, next, 0, 1));  // condition 1: then (allowed)
  EXPECT_FALSE(listTransitionTestInconsistent(prev));
  EXPECT_TRUE(rule->filter(prev, next, 1, 0));  // condition -3: else (forbidden)
  EXPECT_TRUE(listTransitionTestInconsistent(next));
  EXPECT_EQ(rule->print(false), "iif(" + cond->print(false) + "[iprev], 1, 0)");
}

TEST(SListTransitionAndOrTest, AgainstTheChildrenVerdicts) {
  // Random constant children over a 3 x 3 table: and forbids a pair exactly
  // when some child does, or exactly when every child does.
  std::mt19937 rng(31);
  for (int round = 0; round < 50; ++round) {
    SModel model;
    std::vector<SListTransition*> children;
    std::vector<std::vector<std::vector<std::int64_t>>> tables;
    // Zero children is a deliberate case: the conjunction then forbids nothing and the disjunction
    // forbids each pair.
    const int count = std::uniform_int_distribution<int>(0, 3)(rng);
    for (int c = 0; c < count; ++c) {
      std::vector<std::vector<std::int64_t>> rows(3, std::vector<std::int64_t>(3));
      for (auto& row : rows) {
        for (auto& v : row) v = std::uniform_int_distribution<int>(-1, 1)(rng);
      }
      tables.push_back(rows);
      children.push_back(model.createListTransitionConstant({0, nullptr, nullptr, model.create<SConstantMatrix>(rows)}));
    }
    SListTransition* conj = model.createListTransitionAnd(children);
    SListTransition* disj = model.createListTransitionOr(children);
    for (std::int32_t i = 0; i < 3; ++i) {
      for (std::int32_t j = 0; j < 3; ++j) {
        // The starting values are the verdicts for no children, so the loop needs no special case.
        // For children with values 1 and 0 the flags end as true and false: the conjunction
        // forbids the pair, the disjunction permits it.
        bool someForbids = false;
        bool allForbid = true;
        for (const auto& rows : tables) {
          const bool forbids = rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] <= 0;
          someForbids = someForbids || forbids;
          allForbid = allForbid && forbids;
        }
        SIntervalDomain p = listTransitionTestDomain(0);
        SIntervalDomain n = listTransitionTestDomain(1);
        EXPECT_EQ(conj->filter(p, n, i, j), someForbids);
        EXPECT_EQ(listTransitionTestInconsistent(p) && listTransitionTestInconsistent(n), someForbids);
        // A second pair of fresh domains, because the conjunction may already have marked the
        // first.
        SIntervalDomain q = listTransitionTestDomain(0);
        SIntervalDomain r = listTransitionTestDomain(1);
        const SIntervalDomain qBefore = q;
        EXPECT_EQ(disj->filter(q, r, i, j), allForbid) << "round " << round << " pair " << i << "," << j;
        EXPECT_EQ(listTransitionTestInconsistent(q) && listTransitionTestInconsistent(r), allForbid);
        if (!allForbid) {
          // A disjunction with a permitting child must return the domain exactly as it came,
          // including changes made while trying a forbidding child.
          EXPECT_EQ(q, qBefore);
        }
      }
    }
  }
}

// Combinators print their children in creation order inside brackets, and nested combinators print
// the same way.
TEST(SListTransitionAndOrTest, Prints) {
  SModel model;
  SListTransition* a = model.createListTransitionConstant({1, nullptr, nullptr, nullptr});
  SListTransition* b = model.createListTransitionConstant({-2, nullptr, nullptr, nullptr});
  EXPECT_EQ(model.createListTransitionAnd({a, b})->print(true), "and([1, -2])");
  SListTransition* nested = model.createListTransitionOr({a, model.createListTransitionAnd({b})});
  EXPECT_EQ(nested->print(false), "or([1, and([-2])])");
}


namespace lt = slisttransition;

// A point-like item: start in [lo, hi], length 0.
inline SIntervalDomain listTransitionTestPoint(std::int64_t lo, std::int64_t hi) {
  // Start and end share one range and the length is 0, so one number describes the whole item and
  // either bound can stand for it during enumeration.
  return SIntervalDomain(false, lo, hi, lo, hi, 0, 0);
}

TEST(SListTransitionUnaryTest, RelationsAndTheUndefinedTerm) {
  SModel model;
  // One relation on one bound of one item, with the range expected for that bound. An expected
  // range with hi below lo means the item must become absent.
  struct Case {
    std::uint8_t operand;
    std::uint8_t comparator;
    std::int64_t value;
    std::int64_t lo;  // the operand's range afterwards ([1, -1]: absent)
    std::int64_t hi;
  };
  // prev: start 0..5, length 1..10, end 1..10; next: start 3..8.
  const std::vector<Case> cases{
      {lt::kStartPrev, lt::kLeq, 3, 0, 3},     {lt::kStartPrev, lt::kGeq, 4, 4, 5},
      {lt::kStartPrev, lt::kEq, 2, 2, 2},      {lt::kEndPrev, lt::kGeq, 9, 9, 10},
      {lt::kLengthNext, lt::kLeq, 2, 1, 2},    {lt::kStartNext, lt::kGeq, 9, 1, -1},
      {lt::kStartPrev, lt::kLeq, kSUndefined, 1, -1}, {lt::kStartPrev, lt::kEq, kSUndefined, 1, -1},
      {lt::kStartPrev, 7, 3, 1, -1},           {lt::kStartPrev, lt::kLeq, kSPlusInf, 0, 5},
      {lt::kStartPrev, lt::kGeq, kSMinusInf, 0, 5},
  };
  // The table covers three ways to rule an item out: a bound that cannot be met, such as
  // start(next) >= 9 for 3..8, an undefined value, and a comparator code 7 that names no relation.
  // The infinities are ordinary limits: start(prev) <= plus infinity keeps 0..5.
  for (const Case& c : cases) {
    SCOPED_TRACE("operand " + std::to_string(c.operand) + " comparator " + std::to_string(c.comparator) + " value " +
                 std::to_string(c.value));
    SListTransition* rule = model.createListTransitionUnary(c.operand, c.comparator, {c.value, nullptr, nullptr, nullptr});
    SIntervalDomain prev = listTransitionTestDomain(0);
    SIntervalDomain next = listTransitionTestDomain(3);
    rule->filter(prev, next, 0, 1);
    // Operand codes list the three bounds of prev first, so codes up to kLengthPrev concern prev
    // and larger ones next.
    const SIntervalDomain& d = c.operand <= lt::kLengthPrev ? prev : next;
    if (c.hi < c.lo) {
      // Only the flag is tested, since the bounds of an absent item carry no expectation here.
      EXPECT_NE(d.absent, 0);
      continue;
    }
    EXPECT_EQ(d.absent, 0);
    // Within each item the codes run start, end, length, so the remainder by 3 selects the field.
    const std::int64_t lo = c.operand % 3 == 0 ? d.startMin : c.operand % 3 == 1 ? d.endMin : d.lengthMin;
    const std::int64_t hi = c.operand % 3 == 0 ? d.startMax : c.operand % 3 == 1 ? d.endMax : d.lengthMax;
    EXPECT_EQ(lo, c.lo);
    EXPECT_EQ(hi, c.hi);
  }
  EXPECT_EQ(model.createListTransitionUnary(lt::kEndNext, lt::kGeq, {4, nullptr, nullptr, nullptr})->print(false),
            "end(next) >= 4");
}

TEST(SListTransitionBinaryTest, SoundAndTightAgainstEnumeration) {
  // Random point-like items and a random relation between two of their
  // bounds: every value pair the relation admits survives the filter, and
  // the filtered bounds of the two operands are reached by admitted pairs.
  std::mt19937 rng(7);
  // Lengths are left out: these items all have length 0, so a relation on a length would have
  // nothing to narrow.
  const std::vector<std::uint8_t> ops{lt::kStartPrev, lt::kEndPrev, lt::kStartNext, lt::kEndNext};
  for (int round = 0; round < 300; ++round) {
    SModel model;
    const std::uint8_t from = ops[std::uniform_int_distribution<std::size_t>(0, 3)(rng)];
    std::uint8_t to = ops[std::uniform_int_distribution<std::size_t>(0, 3)(rng)];
    // When both operands fall on the same item, the second is moved to the other one, so that the
    // relation links prev with next. The order may still be reversed, for example from a bound of
    // next to a bound of prev.
    if ((from <= lt::kLengthPrev) == (to <= lt::kLengthPrev)) to = from <= lt::kLengthPrev ? lt::kStartNext : lt::kEndPrev;
    const auto comparator = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 2)(rng));
    const std::int64_t v = std::uniform_int_distribution<int>(-6, 6)(rng);
    const std::int64_t a = std::uniform_int_distribution<int>(0, 8)(rng);
    const std::int64_t b = a + std::uniform_int_distribution<int>(0, 6)(rng);
    const std::int64_t c = std::uniform_int_distribution<int>(0, 8)(rng);
    const std::int64_t d = c + std::uniform_int_distribution<int>(0, 6)(rng);
    SCOPED_TRACE("round " + std::to_string(round) + ": prev " + std::to_string(a) + ".." + std::to_string(b) +
                 ", next " + std::to_string(c) + ".." + std::to_string(d) + ", " + std::to_string(to) + " - " +
                 std::to_string(from) + " cmp " + std::to_string(comparator) + " " + std::to_string(v));
    SListTransition* rule = model.createListTransitionBinary(from, to, comparator, {v, nullptr, nullptr, nullptr});
    SIntervalDomain prev = listTransitionTestPoint(a, b);
    SIntervalDomain next = listTransitionTestPoint(c, d);
    rule->filter(prev, next, 0, 1);
    // Start as empty ranges, so that pHi stays below pLo exactly when no pair is admitted.
    std::int64_t pLo = kSPlusInf, pHi = kSMinusInf, nLo = kSPlusInf, nHi = kSMinusInf;
    for (std::int64_t x = a; x <= b; ++x) {
      for (std::int64_t y = c; y <= d; ++y) {
        // The relation is on the second operand minus the first. If the rule goes from next to
        // prev, this is x - y and not y - x.
        const std::int64_t diff = (to <= lt::kLengthPrev ? x : y) - (from <= lt::kLengthPrev ? x : y);
        const bool ok = comparator == lt::kLeq ? diff <= v : comparator == lt::kEq ? diff == v : diff >= v;
        if (!ok) continue;
        pLo = std::min(pLo, x);
        pHi = std::max(pHi, x);
        nLo = std::min(nLo, y);
        nHi = std::max(nHi, y);
      }
    }
    // With no admitted pair, it is enough that one of the two items becomes absent.
    if (pHi < pLo) {
      EXPECT_TRUE(prev.absent != 0 || next.absent != 0);
      continue;
    }
    ASSERT_EQ(prev.absent, 0);
    ASSERT_EQ(next.absent, 0);
    // Equality, not just containment: the filter must reach the tightest range. For prev 0..4,
    // next 3..6 and next - prev >= 5 the admitted pairs leave prev 0..1 and next 5..6.
    EXPECT_EQ(prev.startMin, pLo);
    EXPECT_EQ(prev.startMax, pHi);
    EXPECT_EQ(next.startMin, nLo);
    EXPECT_EQ(next.startMax, nHi);
  }
}

TEST(SListTransitionBinaryTest, EmptySourcesAndSaturation) {
  SModel model;
  // An empty from range empties the to range.
  SListTransition* rule = model.createListTransitionBinary(lt::kEndPrev, lt::kStartNext, lt::kGeq, {2, nullptr, nullptr, nullptr});
  SIntervalDomain prev = listTransitionTestDomain(0);
  // The end range 1..-1 is written straight into the fields. No start of next can be supported by
  // an empty range, so next must go.
  prev.endMin = 1;
  prev.endMax = -1;
  SIntervalDomain next = listTransitionTestDomain(3);
  EXPECT_TRUE(rule->filter(prev, next, 0, 1));
  EXPECT_NE(next.absent, 0);
  // An undefined entry of the matrix empties the to range; it is never
  // read as the number it is stored as.
  auto* undefinedMatrix = model.create<SConstantMatrix>(std::vector<std::vector<std::int64_t>>{{0, kSUndefined}, {0, 0}});
  SListTransition* undefinedRule =
      model.createListTransitionBinary(lt::kEndPrev, lt::kStartNext, lt::kGeq, {0, nullptr, nullptr, undefinedMatrix});
  // Pair (0, 1) reads the undefined entry, while pair (1, 0) further down reads 0 from the same
  // matrix. Only the first loses its next item; the second narrows normally, with end(prev) cut
  // from 10 to the latest start 8 of next.
  SIntervalDomain p2 = listTransitionTestDomain(0);
  SIntervalDomain n2 = listTransitionTestDomain(3);
  undefinedRule->filter(p2, n2, 0, 1);
  EXPECT_NE(n2.absent, 0);
  SIntervalDomain p3 = listTransitionTestDomain(0);
  SIntervalDomain n3 = listTransitionTestDomain(3);
  undefinedRule->filter(p3, n3, 1, 0);
  EXPECT_EQ(n3.absent, 0);
  EXPECT_EQ(p3.endMax, 8);
  // Gaps near the integer infinities saturate instead of wrapping around.
  const std::int64_t big = kSPlusInf - 5;
  SListTransition* huge = model.createListTransitionBinary(lt::kEndPrev, lt::kStartNext, lt::kGeq, {big, nullptr, nullptr, nullptr});
  // The earliest end 10 plus a gap 5 short of infinity passes the largest value. The sum is held
  // at plus infinity, which next can still take, so next stays possible instead of getting a
  // wrapped negative bound.
  SIntervalDomain p4(false, 10, 20, 10, 20, 0, 0);
  SIntervalDomain n4(false, kSMinusInf, kSPlusInf, kSMinusInf, kSPlusInf, 0, kSPlusInf);
  huge->filter(p4, n4, 0, 1);
  EXPECT_EQ(n4.absent, 0);
  EXPECT_EQ(n4.startMin, kSPlusInf);
  EXPECT_EQ(p4.startMin, 10);
  SListTransition* negative = model.createListTransitionBinary(lt::kEndPrev, lt::kStartNext, lt::kLeq, {-big, nullptr, nullptr, nullptr});
  // Mirror case below zero: the latest end -10 minus the huge gap falls under minus infinity and
  // is held there.
  SIntervalDomain p5(false, -20, -10, -20, -10, 0, 0);
  SIntervalDomain n5(false, kSMinusInf, kSPlusInf, kSMinusInf, kSPlusInf, 0, kSPlusInf);
  negative->filter(p5, n5, 0, 1);
  EXPECT_EQ(n5.absent, 0);
  EXPECT_EQ(n5.startMax, kSMinusInf);
  // An unbounded source keeps the shifted bound unbounded.
  SIntervalDomain p6(false, kSMinusInf, kSPlusInf, kSMinusInf, kSPlusInf, 0, kSPlusInf);
  SIntervalDomain n6(false, 0, 100, 0, 100, 0, 100);
  huge->filter(p6, n6, 0, 1);
  EXPECT_EQ(n6.absent, 0);
  EXPECT_EQ(n6.startMin, 0);
  EXPECT_EQ(p6.endMax, 100 - big);
  EXPECT_EQ(rule->print(false), "start(next)-end(prev) >= 2");
}

TEST(SListTransitionBinaryTest, TransitivityTable) {
  SModel model;
  // Obeys the triangle inequality: the largest entry 3 is below the detour 2 + 2.
  auto* good = model.create<SConstantMatrix>(std::vector<std::vector<std::int64_t>>{{0, 2, 3}, {2, 0, 2}, {3, 2, 0}});
  // One negative entry, even on the diagonal, is enough to deny transitivity.
  auto* negative = model.create<SConstantMatrix>(std::vector<std::vector<std::int64_t>>{{-1, 2}, {2, 0}});
  SConstantArray<long long>* positive = model.createConstantArray({0, 4});
  SConstantArray<long long>* mixed = model.createConstantArray({-1, 4});
  // A rule may act on items that are not neighbours only if its gap survives further items in
  // between. That needs a lower limit on the gap (>= or ==), no negative value, and a link from
  // start to start, end to start or end to end. A link from start to end does not chain: end(b) >=
  // start(a) + 3 says nothing about start(b).
  struct Case {
    std::uint8_t from, to, comparator;
    SListTransitionTerm term;
    bool transitive;
  };
  const std::vector<Case> cases{
      {lt::kStartPrev, lt::kStartNext, lt::kGeq, {3, nullptr, nullptr, nullptr}, true},
      {lt::kEndPrev, lt::kStartNext, lt::kEq, {0, nullptr, nullptr, good}, true},
      {lt::kEndPrev, lt::kEndNext, lt::kGeq, {0, positive, nullptr, nullptr}, true},
      {lt::kEndPrev, lt::kStartNext, lt::kGeq, {0, nullptr, mixed, nullptr}, false},
      {lt::kEndPrev, lt::kStartNext, lt::kGeq, {-1, nullptr, nullptr, nullptr}, false},
      {lt::kEndPrev, lt::kStartNext, lt::kGeq, {0, nullptr, nullptr, negative}, false},
      {lt::kEndPrev, lt::kStartNext, lt::kLeq, {3, nullptr, nullptr, nullptr}, false},
      {lt::kLengthPrev, lt::kStartNext, lt::kGeq, {3, nullptr, nullptr, nullptr}, false},
      {lt::kStartPrev, lt::kLengthNext, lt::kGeq, {3, nullptr, nullptr, nullptr}, false},
      {lt::kStartNext, lt::kEndPrev, lt::kGeq, {3, nullptr, nullptr, nullptr}, false},
      {lt::kStartPrev, lt::kEndNext, lt::kGeq, {3, nullptr, nullptr, nullptr}, false},
  };
  // The rules keep their case order within each group and are picked by position below:
  // transitive[1] is the matrix rule with ==, plain[4] the one from a length. Inserting a case can
  // shift these positions.
  std::vector<SListTransition*> transitive;
  std::vector<SListTransition*> plain;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    SListTransition* rule = model.createListTransitionBinary(c.from, c.to, c.comparator, c.term);
    EXPECT_EQ(rule->isTransitive(), c.transitive) << "case " << k;
    (c.transitive ? transitive : plain).push_back(rule);
  }
  SListTransition* constant = model.createListTransitionConstant({1, nullptr, nullptr, nullptr});
  EXPECT_FALSE(constant->isTransitive());
  EXPECT_FALSE(model.createListTransitionUnary(lt::kStartNext, lt::kGeq, {1, nullptr, nullptr, nullptr})->isTransitive());
  // A conjunction implies what any one child implies, so one transitive child suffices even beside
  // a constant. A disjunction implies only what its children share, so each child must be
  // transitive, and with no children that holds trivially.
  EXPECT_TRUE(model.createListTransitionAnd({constant, transitive[0]})->isTransitive());
  EXPECT_FALSE(model.createListTransitionAnd({constant, plain[0]})->isTransitive());
  EXPECT_TRUE(model.createListTransitionOr({transitive[0], transitive[1]})->isTransitive());
  EXPECT_FALSE(model.createListTransitionOr({transitive[0], plain[0]})->isTransitive());
  EXPECT_TRUE(model.createListTransitionOr({})->isTransitive());
  // "==" acts as ">=" between distant items: only the lower bound of the
  // later item and the upper bound of the earlier one move.
  SIntervalDomain p = listTransitionTestPoint(0, 10);
  SIntervalDomain n = listTransitionTestPoint(0, 20);
  // Pair (0, 2) has gap 3, which lifts the earliest start of the later item to 3. As neighbours,
  // == would also cap its start at 10 + 3 = 13; with items possibly in between, that cap would
  // lose schedules, so 20 stays.
  EXPECT_TRUE(transitive[1]->filterDistant(p, n, 0, 2));
  EXPECT_EQ(p.startMin, 0);
  EXPECT_EQ(p.startMax, 10);
  EXPECT_EQ(n.startMin, 3);
  EXPECT_EQ(n.startMax, 20);
  // Rules that are not transitive never filter distant pairs.
  SIntervalDomain q = listTransitionTestPoint(0, 10);
  SIntervalDomain r = listTransitionTestPoint(0, 1);
  // A direct filter would find start(next) >= 3 impossible within 0..1, so a false result shows
  // that the distant call did nothing.
  EXPECT_FALSE(plain[4]->filterDistant(q, r, 0, 1));
  EXPECT_FALSE(constant->filterDistant(q, r, 0, 1));
}

TEST(SListTransitionBinaryTest, ViolatedTriangleUsesTheClosureWhenAllowed) {
  // The direct entry from 0 to 2 is 9, but passing through 1 costs 1 + 1 = 2. Bounding distant
  // items by 9 would therefore cut schedules that put item 1 in the middle.
  const std::vector<std::vector<std::int64_t>> rows{{0, 1, 9}, {1, 0, 1}, {9, 1, 0}};
  struct Case {
    bool handle;
    std::int32_t limit;
    bool transitive;
  };
  // The closure needs both the option and a limit no smaller than the matrix: size 3 passes with
  // limit 3 and is refused with 2 or 0. Without it the rule counts as not transitive.
  for (const Case c : {Case{true, 1000, true}, Case{false, 1000, false}, Case{true, 2, false}, Case{true, 0, false},
                       Case{true, 3, true}}) {
    SCOPED_TRACE("handle " + std::to_string(c.handle) + " limit " + std::to_string(c.limit));
    SModel model;
    // Both settings are changed before the rule exists, because its first transitivity query fixes
    // the answer.
    if (!c.handle) model.options = static_cast<std::uint8_t>(model.options & ~SModel::kHandleTriangularInequality);
    model.maxSizeTriangleIneqCheck = c.limit;
    auto* matrix = model.create<SConstantMatrix>(rows);
    SListTransition* rule = model.createListTransitionBinary(lt::kEndPrev, lt::kStartNext, lt::kGeq, {0, nullptr, nullptr, matrix});
    EXPECT_EQ(rule->isTransitive(), c.transitive);
    EXPECT_EQ(rule->isTransitive(), c.transitive);  // decided once, the same answer
    if (!c.transitive) continue;
    SIntervalDomain p = listTransitionTestPoint(0, 0);
    SIntervalDomain n = listTransitionTestPoint(0, 50);
    rule->filterDistant(p, n, 0, 2);
    EXPECT_EQ(n.startMin, 2);  // 0 -> 1 -> 2 is shorter than the direct 9
    SIntervalDomain p2 = listTransitionTestPoint(0, 0);
    SIntervalDomain n2 = listTransitionTestPoint(0, 50);
    rule->filter(p2, n2, 0, 2);
    EXPECT_EQ(n2.startMin, 9);  // adjacent pairs keep the direct entry
  }
}

// Second method: between an item a and a later item b the distant filter
// bounds b's start by the closure; chaining the plain filter along every
// sequence of distinct intermediate items gives, at best, the shortest of
// those paths. On matrices obeying the triangle inequality the two agree
// with the direct entry; on the others no path's plain bound is below the
// distant bound, and the best path reaches it.
TEST(SListTransitionBinaryTest, DistantBoundAgainstChainedPlainFilters) {
  std::mt19937 rng(2027);
  const int n = 5;
  for (int round = 0; round < 60; ++round) {
    SModel model;
    std::vector<std::vector<std::int64_t>> rows(n, std::vector<std::int64_t>(n, 0));
    const bool metric = round % 2 == 0;
    if (metric) {
      // Distances between points on a line obey the triangle inequality.
      std::vector<std::int64_t> x(n);
      for (auto& v : x) v = std::uniform_int_distribution<int>(0, 30)(rng);
      for (int i = 0; i < n; ++i) {
        // Points that coincide get distance 1 instead of 0. The triangle inequality survives this,
        // since no leg became shorter and any detour now costs at least 2.
        for (int j = 0; j < n; ++j) rows[i][j] = i == j ? 0 : std::max<std::int64_t>(1, std::abs(x[i] - x[j]));
      }
    } else {
      for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) rows[i][j] = i == j ? 0 : std::uniform_int_distribution<int>(0, 25)(rng);
      }
    }
    std::string text;
    for (const auto& row : rows) {
      for (std::int64_t v : row) text += std::to_string(v) + " ";
      text += "| ";
    }
    SCOPED_TRACE("round " + std::to_string(round) + " matrix " + text);
    auto* matrix = model.create<SConstantMatrix>(rows);
    SListTransition* rule = model.createListTransitionBinary(lt::kEndPrev, lt::kStartNext, lt::kGeq, {0, nullptr, nullptr, matrix});
    // Required for both kinds of matrix. The random ones may break the triangle inequality and
    // then depend on the closure, which the model's default settings must admit for size 5.
    ASSERT_TRUE(rule->isTransitive());
    for (int a = 0; a < n; ++a) {
      for (int b = 0; b < n; ++b) {
        if (a == b) continue;
        // With a fixed at time 0 and no lengths, the earliest start of b is the distance itself.
        SIntervalDomain pa = listTransitionTestPoint(0, 0);
        SIntervalDomain pb = listTransitionTestPoint(0, 1000);
        rule->filterDistant(pa, pb, a, b);
        const std::int64_t distant = pb.startMin;
        // Every sequence a, i1, ..., ik, b of distinct items.
        std::vector<int> others;
        for (int k = 0; k < n; ++k) {
          if (k != a && k != b) others.push_back(k);
        }
        std::int64_t best = kSPlusInf;
        // Each subset of the three other items, in each order: 1 + 3 + 6 + 6 = 16 paths for a
        // pair.
        for (int mask = 0; mask < (1 << others.size()); ++mask) {
          std::vector<int> middle;
          for (std::size_t k = 0; k < others.size(); ++k) {
            if ((mask >> k) & 1) middle.push_back(others[k]);
          }
          // The permutation loop visits each order only if it begins with the sorted one.
          std::sort(middle.begin(), middle.end());
          do {
            std::vector<int> path{a};
            path.insert(path.end(), middle.begin(), middle.end());
            path.push_back(b);
            // The window up to 1000 is far beyond the longest path, at most four legs of 30, so no
            // upper bound interferes.
            std::vector<SIntervalDomain> items(path.size(), listTransitionTestPoint(0, 1000));
            items[0] = listTransitionTestPoint(0, 0);
            // Filters run from front to back, so each call sees the earliest start already lifted
            // by the one before and the gaps add up along the path.
            for (std::size_t k = 0; k + 1 < path.size(); ++k) rule->filter(items[k], items[k + 1], path[k], path[k + 1]);
            const std::int64_t plain = items.back().startMin;
            // A plain bound below the distant one would mean that the distant filter removed a
            // start this path can reach.
            EXPECT_GE(plain, distant) << "path through " << middle.size() << " items";
            best = std::min(best, plain);
          } while (std::next_permutation(middle.begin(), middle.end()));
        }
        EXPECT_EQ(best, distant) << "a " << a << " b " << b;
        if (metric) {
          EXPECT_EQ(distant, rows[a][b]);
        }
      }
    }
  }
}

TEST(SListTransitionAndOrTest, EmptyCombinatorsAndFixPoints) {
  SModel model;
  SIntervalDomain p = listTransitionTestDomain(0);
  SIntervalDomain n = listTransitionTestDomain(3);
  const SIntervalDomain p0 = p;
  // An empty conjunction has no objection, so the same domains can go on to the empty disjunction,
  // which finds no branch that permits the pair and empties both.
  EXPECT_FALSE(model.createListTransitionAnd({})->filter(p, n, 0, 1));
  EXPECT_EQ(p, p0);
  EXPECT_TRUE(model.createListTransitionOr({})->filter(p, n, 0, 1));
  EXPECT_NE(p.absent, 0);
  EXPECT_NE(n.absent, 0);
  // And runs its children to a fix-point: start(next) >= end(prev) + 1 and
  // end(prev) >= 8 need the second pass to lift start(next) to 9.
  SListTransition* gap = model.createListTransitionBinary(lt::kEndPrev, lt::kStartNext, lt::kGeq, {1, nullptr, nullptr, nullptr});
  SListTransition* late = model.createListTransitionUnary(lt::kEndPrev, lt::kGeq, {8, nullptr, nullptr, nullptr});
  // First pass: gap cuts end(prev) to 10 - 1 = 9 and late raises it to 8. Only a second look by
  // gap turns that 8 into start(next) >= 9.
  SIntervalDomain a = listTransitionTestDomain(0);
  SIntervalDomain b = listTransitionTestDomain(5);
  EXPECT_TRUE(model.createListTransitionAnd({gap, late})->filter(a, b, 0, 1));
  EXPECT_EQ(b.absent, 0);
  EXPECT_EQ(b.startMin, 9);
  EXPECT_EQ(a.endMax, 9);
  // Or keeps the hull: next either starts by 4 or from 7 on.
  SListTransition* early = model.createListTransitionUnary(lt::kStartNext, lt::kLeq, {4, nullptr, nullptr, nullptr});
  SListTransition* after = model.createListTransitionUnary(lt::kStartNext, lt::kGeq, {7, nullptr, nullptr, nullptr});
  SListTransition* tooLate = model.createListTransitionUnary(lt::kStartNext, lt::kGeq, {50, nullptr, nullptr, nullptr});
  SIntervalDomain c = listTransitionTestDomain(0);
  SIntervalDomain d = listTransitionTestDomain(3);
  // On starts 3..8 the branches leave 3..4 and 7..8. Their hull is 3..8 again, so the hole in
  // between is not recorded and no change is reported.
  EXPECT_FALSE(model.createListTransitionOr({early, after})->filter(c, d, 0, 1));
  SIntervalDomain e = listTransitionTestDomain(0);
  SIntervalDomain f = listTransitionTestDomain(3);
  // The second branch needs a start of 50 or later and fails on its own, so the result is just the
  // first branch, 3..4.
  EXPECT_TRUE(model.createListTransitionOr({early, tooLate})->filter(e, f, 0, 1));
  EXPECT_EQ(f.startMin, 3);
  EXPECT_EQ(f.startMax, 4);
  // Two contradicting relations creep towards the infinities; the passes
  // still end, with the pair ruled out or left sound.
  SListTransition* forward = model.createListTransitionBinary(lt::kStartPrev, lt::kStartNext, lt::kGeq, {1, nullptr, nullptr, nullptr});
  SListTransition* backward = model.createListTransitionBinary(lt::kStartNext, lt::kStartPrev, lt::kGeq, {1, nullptr, nullptr, nullptr});
  // Next is lifted to 1, prev to 2, next to 3 and so on. Each pass gains only a step, so a loop
  // that waits for stability over unbounded domains would run for an impractical time.
  SIntervalDomain g(false, 0, kSPlusInf, 0, kSPlusInf, 0, kSPlusInf);
  SIntervalDomain h(false, 0, kSPlusInf, 0, kSPlusInf, 0, kSPlusInf);
  EXPECT_TRUE(model.createListTransitionAnd({forward, backward})->filter(g, h, 0, 1));
}

namespace slist_transition_test {

// Open over [0, 10), closed over [10, 20), open again up to 40.
inline SConstantFunction* breakCalendar(SModel& model) {
  // Each pair gives a time and the rate from there until the next pair. The closing pair at 40
  // drops the rate to 0, so no work is available later.
  return model.createConstantFunction(SStepFunction{{{0, 1}, {10, 0}, {20, 1}, {40, 0}}});
}

// The work of f over [a, b), 0 when b <= a, counted unit by unit.
inline std::int64_t bruteWork(const std::vector<std::int64_t>& f, std::int64_t a, std::int64_t b) {
  // Times below 0 and past the end of the table count as rate 0, which also keeps the index valid.
  // Under the calendar above, [5, 23) yields 5 + 0 + 3 = 8.
  std::int64_t w = 0;
  for (std::int64_t t = std::max<std::int64_t>(a, 0); t < b && t < static_cast<std::int64_t>(f.size()); ++t)
    w += f[static_cast<std::size_t>(t)];
  return w;
}

// Any code other than the first two is taken as >=, so callers must pass valid comparators.
inline bool holds(std::uint8_t comparator, std::int64_t w, std::int64_t v) {
  return comparator == lt::kLeq ? w <= v : comparator == lt::kEq ? w == v : w >= v;
}

// The range of start (0), end (1) of a domain.
inline std::pair<std::int64_t, std::int64_t> rangeOf(const SIntervalDomain& d, int which) {
  return which == 0 ? std::pair{d.startMin, d.startMax} : std::pair{d.endMin, d.endMax};
}

// One filter call with its full outcome: the return value and both domains afterwards, compared
// field by field. A unary rule measures the work inside one item, named by from, and does not use
// to; a binary rule measures it from one bound to the other.
struct SuspendedCase {
  const char* name;
  bool binary;
  std::uint8_t from;  // the operand of a unary rule
  std::uint8_t to;
  std::uint8_t comparator;
  std::int64_t v;
  SIntervalDomain prev;
  SIntervalDomain next;
  bool changed;
  SIntervalDomain prevAfter;
  SIntervalDomain nextAfter;
};

}  // namespace slist_transition_test

TEST(SListTransitionSuspendedTest, FixedCases) {
  using namespace slist_transition_test;
  // Fixed from 0 to 10, so it ends exactly where the calendar closes, and work counted from its
  // end can begin only at 20.
  const SIntervalDomain endsAt10(false, 0, 0, 10, 10, 10, 10);
  const SIntervalDomain anyTime(false, 0, 40, 0, 40, 0, 40);
  const SIntervalDomain wide(false, 0, 5, 0, 40, 0, 40);
  // With prev ending at 10, the work before a start s of next is 0 up to 20 and s - 20 afterwards.
  // Three units give s >= 23, which also lifts the end and cuts the length to 40 - 23 = 17. At
  // most two units give s <= 22, and a demand of zero excludes nothing.
  const std::vector<SuspendedCase> cases{
      // Three units of setup after 10 wait for the calendar to reopen at 20.
      {"setup over the break", true, lt::kEndPrev, lt::kStartNext, lt::kGeq, 3, endsAt10, anyTime, true, endsAt10,
       SIntervalDomain(false, 23, 40, 23, 40, 0, 17)},
      {"at most two units", true, lt::kEndPrev, lt::kStartNext, lt::kLeq, 2, endsAt10, anyTime, true, endsAt10,
       SIntervalDomain(false, 0, 22, 0, 40, 0, 40)},
      {"zero work asked", true, lt::kEndPrev, lt::kStartNext, lt::kGeq, 0, endsAt10, anyTime, false, endsAt10,
       anyTime},
      {"unary zero work asked", false, lt::kStartNext, 0, lt::kGeq, 0, endsAt10, wide, false, endsAt10, wide},
      {"a task of four units", false, lt::kStartNext, 0, lt::kGeq, 4, endsAt10, wide, true, endsAt10,
       [] {
         // From the earliest start 0 the calendar supplies one unit per time step, so four units
         // are complete at 4 at the earliest.
         SIntervalDomain d(false, 0, 5, 0, 40, 0, 40);
         d.endMin = 4;  // written directly, not normalised
         return d;
       }()},
      {"a task of exactly four units from 5", false, lt::kEndNext, 0, lt::kEq, 4, endsAt10,
       SIntervalDomain(false, 5, 5, 0, 40, 0, 40), true, endsAt10,
       [] {
         SIntervalDomain d(false, 5, 5, 0, 40, 0, 40);
         // Starting at 5, the work reaches four at 9 and five at 10, then stays at five through
         // the break. Only an end of 9 matches exactly.
         d.endMax = 9;  // [5, 10) holds five units
         d.endMin = 9;
         return d;
       }()},
  };
  for (const SuspendedCase& c : cases) {
    SCOPED_TRACE(c.name);
    SModel model;
    SConstantFunction* f = breakCalendar(model);
    const SListTransitionTerm term{c.v, nullptr, nullptr, nullptr};
    SListTransition* rule = c.binary ? model.createListTransitionBinarySuspended(c.from, c.to, f, c.comparator, term)
                                     : model.createListTransitionUnarySuspended(c.from, f, c.comparator, term);
    EXPECT_EQ(rule->kind(), c.binary ? 4 : 2);
    // The limit is on work between neighbours and is not carried over to distant items, so
    // filterDistant must leave its domains alone.
    EXPECT_FALSE(rule->isTransitive());
    SIntervalDomain prev = c.prev;
    SIntervalDomain next = c.next;
    EXPECT_EQ(rule->filter(prev, next, 0, 1), c.changed);
    EXPECT_EQ(prev, c.prevAfter);
    EXPECT_EQ(next, c.nextAfter);
    // Fresh copies, because the filter above has already narrowed prev and next and a further call
    // on them might change nothing anyway.
    SIntervalDomain p2 = c.prev;
    SIntervalDomain n2 = c.next;
    EXPECT_FALSE(rule->filterDistant(p2, n2, 0, 1));
    EXPECT_EQ(n2, c.next);
  }
}

TEST(SListTransitionSuspendedTest, Prints) {
  SModel model;
  SConstantFunction* f = slist_transition_test::breakCalendar(model);
  SConstantArray<long long>* setups = model.createConstantArray({3, 4});
  // The unary text names only the item, not the bound: a length operand on prev prints as prev.
  // The operand serves to choose the item whose work is measured.
  SListTransition* unaryPrev = model.createListTransitionUnarySuspended(lt::kLengthPrev, f, lt::kGeq, {5, nullptr, nullptr, nullptr});
  SListTransition* unaryNext = model.createListTransitionUnarySuspended(lt::kStartNext, f, lt::kLeq, {5, nullptr, nullptr, nullptr});
  SListTransition* binary =
      model.createListTransitionBinarySuspended(lt::kEndPrev, lt::kStartNext, f, lt::kEq, {0, setups, nullptr, nullptr});
  const std::string fn = f->print(false);
  EXPECT_EQ(unaryPrev->print(false), "sum(prev," + fn + ") >= 5");
  EXPECT_EQ(unaryNext->print(true), "sum(next," + fn + ") <= 5");
  EXPECT_EQ(binary->print(false), "sum(end(prev)...start(next)," + fn + ") == " + setups->print(false) + "[iprev]");
}

TEST(SListTransitionSuspendedTest, SoundAgainstEnumeration) {
  // Random calendars of rates 0 to 2 over [0, 16), random bound ranges and
  // relations: every pair of operand values whose work stands in the
  // relation survives the filter.
  using namespace slist_transition_test;
  std::mt19937 rng(20270101);
  const auto pick = [&rng](int lo, int hi) { return static_cast<std::int64_t>(std::uniform_int_distribution<int>(lo, hi)(rng)); };
  constexpr std::int64_t kH = 16;
  // Counts the calls that changed something. Without it, a filter that does nothing would pass,
  // since the loop below checks only that no admitted value is lost.
  int narrowed = 0;
  for (int round = 0; round < 600; ++round) {
    SModel model;
    // The same rates go into a plain array for counting and into the step function for the engine,
    // so both sides see one calendar.
    std::vector<std::int64_t> rates(kH);
    SStepFunction steps;
    for (std::int64_t t = 0; t < kH; ++t) {
      rates[static_cast<std::size_t>(t)] = pick(0, 2);
      steps.breakpoints.emplace_back(t, rates[static_cast<std::size_t>(t)]);
    }
    steps.breakpoints.emplace_back(kH, 0);
    SConstantFunction* f = model.createConstantFunction(steps);
    // Even rounds test unary rules and odd rounds binary ones, 300 of each.
    const bool binary = round % 2 == 1;
    const auto comparator = static_cast<std::uint8_t>(pick(0, 2));
    // Starts at -1 so that negative and zero demands are covered, where >= holds for any amount of
    // work.
    const std::int64_t v = pick(-1, 8);
    // Each item: start in [a, b], end in [c, d], lengths free.
    std::int64_t r[2][4];
    for (auto& item : r) {
      item[0] = pick(0, kH);
      item[1] = std::min(kH, item[0] + pick(0, 6));
      // The end range begins no earlier than the start range, and both are capped at the end of
      // the calendar.
      item[2] = pick(item[0], kH);
      item[3] = std::min(kH, item[2] + pick(0, 6));
    }
    // Normalised first, so that every value left in a range has a support
    // within its own domain.
    const auto domain = [](const std::int64_t* x) {
      SIntervalDomain d(false, x[0], x[1], x[2], x[3], 0, 100);
      d.normalize();
      return d;
    };
    // Unary rules take code 0 or 3, the start of prev or of next, which selects the item. Binary
    // rules go from the start or end of prev to the start or end of next.
    const std::uint8_t from = binary ? static_cast<std::uint8_t>(pick(0, 1)) : static_cast<std::uint8_t>(pick(0, 1) * 3);
    const std::uint8_t to = binary ? static_cast<std::uint8_t>(3 + pick(0, 1)) : 0;
    std::string text = std::string(binary ? "binary " : "unary ") + std::to_string(from) + " " + std::to_string(to) +
                       " cmp " + std::to_string(comparator) + " v " + std::to_string(v) + "; rates";
    for (const std::int64_t x : rates) text += " " + std::to_string(x);
    for (const auto& item : r)
      text += "; item " + std::to_string(item[0]) + ".." + std::to_string(item[1]) + " / " + std::to_string(item[2]) +
              ".." + std::to_string(item[3]);
    SCOPED_TRACE("round " + std::to_string(round) + ": " + text);
    const SListTransitionTerm term{v, nullptr, nullptr, nullptr};
    SListTransition* rule = binary ? model.createListTransitionBinarySuspended(from, to, f, comparator, term)
                                   : model.createListTransitionUnarySuspended(from, f, comparator, term);
    SIntervalDomain prev = domain(r[0]);
    SIntervalDomain next = domain(r[1]);
    // Copied after normalising and before filtering: the enumeration must cover the values the
    // filter was given, not those it left.
    const SIntervalDomain prevIn = prev;
    const SIntervalDomain nextIn = next;
    if (rule->filter(prev, next, 0, 1)) ++narrowed;
    // The work begins at y (range ry of the domain dy) and ends at x.
    const SIntervalDomain& dyIn = from <= 2 ? prevIn : nextIn;
    const SIntervalDomain& dxIn = binary ? (to <= 2 ? prevIn : nextIn) : dyIn;
    const SIntervalDomain& dy = from <= 2 ? prev : next;
    const SIntervalDomain& dx = binary ? (to <= 2 ? prev : next) : dy;
    // For a unary rule both ends of the work lie on the same item, so y ranges over its start and
    // x over its end. For a binary rule the operand codes decide.
    const int wy = binary ? from % 3 : 0;
    const int wx = binary ? to % 3 : 1;
    const auto [yLo, yHi] = rangeOf(dyIn, wy);
    const auto [xLo, xHi] = rangeOf(dxIn, wx);
    const auto [yLoAfter, yHiAfter] = rangeOf(dy, wy);
    const auto [xLoAfter, xHiAfter] = rangeOf(dx, wx);
    for (std::int64_t y = yLo; y <= yHi; ++y) {
      for (std::int64_t x = xLo; x <= xHi; ++x) {
        // A pair with x before y holds no work and is judged with the value 0.
        if (!holds(comparator, bruteWork(rates, y, x), v)) continue;
        // Only loss is an error here. Ranges wider than needed are accepted, unlike in the
        // elapsed-time test with point-like items.
        ASSERT_TRUE(yLoAfter <= y && y <= yHiAfter) << "lost y " << y << " with x " << x;
        ASSERT_TRUE(xLoAfter <= x && x <= xHiAfter) << "lost x " << x << " with y " << y;
      }
    }
  }
  EXPECT_GT(narrowed, 100);
}

TEST(SListTransitionSuspendedTest, WorkSearchesAgainstEnumeration) {
  // endForArea and startForArea against the unit-by-unit work, calendars
  // starting after 0 included.
  using namespace slist_transition_test;
  std::mt19937 rng(4242);
  for (int round = 0; round < 200; ++round) {
    SModel model;
    const std::int64_t first = std::uniform_int_distribution<int>(0, 3)(rng);
    const std::int64_t horizon = first + std::uniform_int_distribution<int>(1, 14)(rng);
    // Times before the first breakpoint keep rate 0, matching how the unit-by-unit count treats
    // the stretch before the calendar starts.
    std::vector<std::int64_t> rates(static_cast<std::size_t>(horizon), 0);
    SStepFunction steps;
    for (std::int64_t t = first; t < horizon; ++t) {
      rates[static_cast<std::size_t>(t)] = std::uniform_int_distribution<int>(0, 3)(rng);
      steps.breakpoints.emplace_back(t, rates[static_cast<std::size_t>(t)]);
    }
    steps.breakpoints.emplace_back(horizon, 0);
    SConstantFunction* f = model.createConstantFunction(steps);
    std::string text = "rates from " + std::to_string(first) + ":";
    for (const std::int64_t x : rates) text += " " + std::to_string(x);
    SCOPED_TRACE(text);
    // Reaches two steps outside the calendar on both sides, where a search must cross empty time
    // or report that the work cannot be found.
    for (std::int64_t t = -2; t <= horizon + 2; ++t) {
      for (std::int64_t w = -1; w <= 12; ++w) {
        // The infinities stand for an amount that cannot be reached, and the loops below replace
        // them only when they find a bound.
        std::int64_t end = kSPlusInf;
        std::int64_t start = kSMinusInf;
        // No work is needed, so the answer is t itself, even when t lies in a closed stretch.
        if (w <= 0) {
          end = t;
          start = t;
        } else {
          // Earliest end at or after t. In the calendar with a break from 10 to 20, three units
          // from 8 take two up to 10 and the third at 20, so the end is 21. Going past the horizon
          // would add nothing.
          for (std::int64_t e = t; e <= horizon && end == kSPlusInf; ++e)
            if (bruteWork(rates, t, e) >= w) end = e;
          // Latest start at or before t, searched backwards. In the same calendar, three units
          // that finish at 21 use one after the break and two before it, so the start is 8.
          for (std::int64_t s = t; s >= -2 && start == kSMinusInf; --s)
            if (bruteWork(rates, s, t) >= w) start = s;
        }
        EXPECT_EQ(f->endForArea(t, w), end) << "t " << t << " w " << w;
        EXPECT_EQ(f->startForArea(t, w), start) << "t " << t << " w " << w;
      }
    }
  }
}

}  // namespace vorlan
