/*
 * Checks how a lexicographic objective is turned into bounds on its terms, and how snapshots of
 * the term values are built, compared, tightened and printed. A snapshot keeps one record per
 * term, each with a slot into a separate list of integer or float ranges; the cut holds such a
 * snapshot as its reference. Tests that bound a model's terms add them first, then open the model,
 * and only then set the reference and the strict flag, since an opened model already has a
 * reference covering its terms. The cut is mostly applied by hand; after attach, changes of the
 * terms trigger it.
 */
#include "scheduling/engine/SObjective.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"
#include "scheduling/engine/variables/SValues.h"

namespace vorlan::sobjtest {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Appends an integer term record to a hand-built snapshot.
void addIntegerTerm(SObjectiveValues& values, std::int32_t direction, std::int64_t lo, std::int64_t hi,
                    std::uint8_t present = 1, std::uint8_t absent = 0) {
  // The slot is the term's index in the range list of its own kind, so it is read before the range
  // is appended. The first integer term gets slot 0 even when float terms come before it.
  SObjectiveValues::Term term;
  term.slot = static_cast<std::uint32_t>(values.integerRanges.size());
  term.direction = direction;
  term.isInteger = 1;
  values.terms.push_back(term);
  values.integerRanges.push_back({present, absent, lo, hi});
  // unfixedCount has to agree with the records, because the snapshot's methods adjust it from
  // there. A term is fixed when it is absent, or present with a single value; an optional 3..3
  // with both flags 0 still counts as unfixed, and so does an empty range such as 5..2.
  const bool fixed = absent != 0 || (present != 0 && lo == hi);
  if (!fixed) ++values.unfixedCount;
}

// Works like the integer version, with slots counted in floatRanges. The ends only have to agree
// within 1e-6, so a present 2.0..2.0000001 is fixed, while the tables below expect a NaN range to
// count as unfixed.
void addFloatTerm(SObjectiveValues& values, std::int32_t direction, double lo, double hi, std::uint8_t present = 1,
                  std::uint8_t absent = 0) {
  SObjectiveValues::Term term;
  term.slot = static_cast<std::uint32_t>(values.floatRanges.size());
  term.direction = direction;
  term.isInteger = 0;
  values.terms.push_back(term);
  values.floatRanges.push_back({present, absent, lo, hi});
  const bool fixed = absent != 0 || (present != 0 && approxEqual(lo, hi, 1e-6));
  if (!fixed) ++values.unfixedCount;
}

// A snapshot of integer terms with single values.
SObjectiveValues fixedIntegerValues(const std::vector<std::int32_t>& directions, const std::vector<std::int64_t>& v) {
  // directions needs at least as many entries as v: the loop runs over v and indexes directions
  // without a check.
  SObjectiveValues values;
  for (std::size_t i = 0; i < v.size(); ++i) addIntegerTerm(values, directions[i], v[i], v[i]);
  return values;
}

// A single value prints without dots, so the tables write "5" for 5..5 and "0..10" for a real
// range.
std::string objRange(const SIntegerVar& x) { return formatRange(x.getMin(), x.getMax()); }

// --- the cut on one and two terms --------------------------------------------

struct SingleTermCase {
  // With 0 the term is minimised and the reference limits its maximum; with 1 it is maximised and
  // the reference lifts its minimum.
  std::int32_t direction;
  bool strict;
  std::int64_t expectedMin;
  std::int64_t expectedMax;
};

TEST(SObjectiveCutTest, SingleIntegerTermIsHeldToTheReferenceAndMadePresent) {
  const SingleTermCase cases[] = {
      {0, false, 0, 10},
      {0, true, 0, 9},
      {1, false, 10, 100},
      {1, true, 11, 100},
  };
  for (const SingleTermCase& c : cases) {
    SCOPED_TRACE("direction " + std::to_string(c.direction) + (c.strict ? " strict" : " non-strict"));
    SModel model;
    SIntegerRangeVar* t = model.createIntegerVar(true, 0, 100);
    model.objective->addTerm(c.direction, t);
    stest::openForPropagation(model);
    SObjectiveCut& cut = *model.objectiveCut;
    cut.reference = fixedIntegerValues({c.direction}, {10});
    cut.strict = c.strict ? 1 : 0;
    // Set by hand so that the check after applyCut shows the flag being cleared by the call.
    cut.pending = 1;
    EXPECT_TRUE(cut.applyCut(false));
    EXPECT_EQ(cut.pending, 0);
    EXPECT_EQ(model.conflict, nullptr);
    EXPECT_TRUE(t->isPresent());
    EXPECT_EQ(t->getMin(), c.expectedMin);
    EXPECT_EQ(t->getMax(), c.expectedMax);
    // A second application has nothing left to do.
    EXPECT_FALSE(cut.applyCut(true));
  }
}

// The reference terms are optional with infinite ranges, the same content a snapshot taken during
// a conflict has. Without strictness there is nothing to demand, so applyCut reports no change.
// isPresent being false here means that presence is undecided, not that the terms are absent.
TEST(SObjectiveCutTest, ReferenceAtInfinityBoundsNothingAndLeavesPresenceOpen) {
  for (std::int32_t direction : {0, 1}) {
    SCOPED_TRACE("direction " + std::to_string(direction));
    SModel model;
    SIntegerRangeVar* t = model.createIntegerVar(true, 0, 100);
    SFloatRangeVar* f = model.createFloatVar(true, 0.0, 5.0);
    model.objective->addTerm(direction, t);
    model.objective->addTerm(direction, f);
    stest::openForPropagation(model);
    SObjectiveCut& cut = *model.objectiveCut;
    SObjectiveValues reference;
    addIntegerTerm(reference, direction, kSMinusInf, kSPlusInf, 0, 0);
    addFloatTerm(reference, direction, -kSInf, kSInf, 0, 0);
    cut.reference = reference;
    EXPECT_FALSE(cut.applyCut(false));
    EXPECT_FALSE(t->isPresent());
    EXPECT_FALSE(f->isPresent());
    EXPECT_EQ(objRange(*t), "0..100");
    EXPECT_EQ(f->getMin(), 0.0);
    EXPECT_EQ(f->getMax(), 5.0);
  }
}

TEST(SObjectiveCutTest, StrictCutOnAnInfiniteReferenceForcesPresenceOnly) {
  // Infinity minus one is a finite bound: the term must exist, its range is
  // untouched.
  SModel model;
  SIntegerRangeVar* t = model.createIntegerVar(true, 0, 100);
  model.objective->addTerm(0, t);
  stest::openForPropagation(model);
  SObjectiveCut& cut = *model.objectiveCut;
  SObjectiveValues reference;
  addIntegerTerm(reference, 0, kSMinusInf, kSPlusInf, 0, 0);
  cut.reference = reference;
  cut.strict = 1;
  EXPECT_TRUE(cut.applyCut(false));
  EXPECT_TRUE(t->isPresent());
  EXPECT_EQ(objRange(*t), "0..100");
}

// Start ranges of two present terms and the reference value of each. When expected0 is empty the
// case must end in a conflict, and expected1 is not looked at.
struct LexCase {
  std::int32_t dir0, dir1;
  std::int64_t lo0, hi0, lo1, hi1;
  std::int64_t ref0, ref1;
  bool strict;
  const char* expected0;  // range after the cut, or "" when it fails
  const char* expected1;
};

TEST(SObjectiveCutTest, TwoTermLexicographicCases) {
  // The second term counts only when the first ties with its reference. Take t1 in 4..10 with
  // reference 5,3: t0 = 5 would need t1 at 3 or less, so in strict mode t0 is cut to 0..4. The
  // non-strict cut stops at 0..5, although 5 has no completion there: the cut may be weaker than
  // the exact set of good assignments, but it must not remove one of them.
  const LexCase cases[] = {
      // The first term can still improve: only it is bounded.
      {0, 0, 0, 10, 0, 10, 5, 3, false, "0..5", "0..10"},
      {0, 0, 0, 10, 0, 10, 5, 3, true, "0..5", "0..10"},
      // Strict, the second cannot improve: the first must be strictly better.
      {0, 0, 0, 10, 4, 10, 5, 3, true, "0..4", "4..10"},
      {0, 0, 0, 10, 4, 10, 5, 3, false, "0..5", "4..10"},
      // The first is held at its reference: the second carries the cut.
      {0, 0, 5, 10, 0, 10, 5, 3, false, "5", "0..3"},
      {0, 0, 5, 10, 0, 10, 5, 3, true, "5", "0..2"},
      {0, 1, 5, 10, 0, 10, 5, 3, false, "5", "3..10"},
      {0, 1, 5, 10, 0, 10, 5, 3, true, "5", "4..10"},
      {1, 0, 0, 7, 0, 10, 7, 3, true, "7", "0..2"},
      {1, 1, 0, 10, 0, 10, 7, 2, true, "7..10", "0..10"},
      {1, 0, 0, 10, 0, 2, 7, 2, true, "7..10", "0..2"},
      {1, 0, 0, 10, 2, 2, 7, 2, true, "8..10", "2"},
      // The reference is reached exactly: allowed unless strict.
      {0, 0, 5, 5, 3, 3, 5, 3, false, "5", "3"},
      {0, 0, 5, 5, 3, 3, 5, 3, true, "", ""},
      // No assignment as good as the reference.
      {0, 0, 5, 10, 4, 10, 5, 3, false, "", ""},
      {0, 0, 6, 10, 0, 10, 5, 3, false, "", ""},
  };
  for (const LexCase& c : cases) {
    std::ostringstream trace;
    trace << "dirs " << c.dir0 << "," << c.dir1 << " t0 " << c.lo0 << ".." << c.hi0 << " t1 " << c.lo1 << ".."
          << c.hi1 << " ref " << c.ref0 << "," << c.ref1 << (c.strict ? " strict" : "");
    SCOPED_TRACE(trace.str());
    SModel model;
    SIntegerRangeVar* t0 = model.createIntegerVar(false, c.lo0, c.hi0);
    SIntegerRangeVar* t1 = model.createIntegerVar(false, c.lo1, c.hi1);
    model.objective->addTerm(c.dir0, t0);
    model.objective->addTerm(c.dir1, t1);
    stest::openForPropagation(model);
    SObjectiveCut& cut = *model.objectiveCut;
    cut.reference = fixedIntegerValues({c.dir0, c.dir1}, {c.ref0, c.ref1});
    cut.strict = c.strict ? 1 : 0;
    // The return value is not checked, since some rows, such as 5 and 3 against the reference 5,3
    // without strictness, leave both ranges as they were.
    cut.applyCut(false);
    if (std::string(c.expected0).empty()) {
      EXPECT_NE(model.conflict, nullptr);
      // After a conflict the ranges carry no meaning for this table, so the comparison below is
      // skipped.
      continue;
    }
    EXPECT_EQ(model.conflict, nullptr);
    EXPECT_EQ(objRange(*t0), c.expected0);
    EXPECT_EQ(objRange(*t1), c.expected1);
  }
}

// Lexicographic comparison of an assignment with the reference: 1 better,
// -1 worse, 0 equal.
int objLexCompare(const std::vector<std::int64_t>& point, const std::vector<std::int64_t>& reference,
                  const std::vector<std::int32_t>& directions) {
  // The first position that differs decides, and later ones are not read. With both terms
  // minimised and reference (5, 3), the point (5, 2) gives 1 through its second entry, while (6,
  // 0) gives -1 on the first. reference and directions must be at least as long as point.
  for (std::size_t i = 0; i < point.size(); ++i) {
    if (point[i] == reference[i]) continue;
    const bool better = directions[i] != 0 ? point[i] > reference[i] : point[i] < reference[i];
    return better ? 1 : -1;
  }
  return 0;
}

TEST(SObjectiveCutTest, OracleAgainstEnumerationOfSmallBoxes) {
  // Every assignment of the box that is as good as the reference (strictly
  // better in strict mode) survives the cut; the cut fails exactly when
  // there is none; with a single term the narrowed box is the hull of
  // those assignments.
  std::mt19937 rng(20261228);
  // The constant seed makes a run repeatable with one standard library. The mapping done by
  // uniform_int_distribution is left to the implementation, so another library may draw other
  // instances; the trace spells out the instance, which allows a failure to be rebuilt without the
  // generator.
  auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int trial = 0; trial < 600; ++trial) {
    const std::size_t n = static_cast<std::size_t>(draw(1, 3));
    std::vector<std::int32_t> directions(n);
    std::vector<std::int64_t> lo(n), hi(n), ref(n);
    for (std::size_t i = 0; i < n; ++i) {
      directions[i] = draw(0, 1);
      lo[i] = draw(0, 6);
      // At most five values per term and three terms keep the box at 125 points or fewer, so full
      // enumeration stays cheap. The reference is drawn on its own and may lie outside the box,
      // which yields both cuts that fail and cuts that change nothing.
      hi[i] = lo[i] + draw(0, 4);
      ref[i] = draw(0, 9);
    }
    const bool strict = draw(0, 1) == 1;
    std::ostringstream instance;
    instance << "trial " << trial << (strict ? " strict" : " non-strict") << ":";
    for (std::size_t i = 0; i < n; ++i) {
      instance << " [" << (directions[i] != 0 ? "max " : "min ") << lo[i] << ".." << hi[i] << " ref " << ref[i]
               << "]";
    }
    SCOPED_TRACE(instance.str());

    SModel model;
    std::vector<SIntegerRangeVar*> vars;
    for (std::size_t i = 0; i < n; ++i) {
      vars.push_back(model.createIntegerVar(false, lo[i], hi[i]));
      model.objective->addTerm(directions[i], vars.back());
    }
    stest::openForPropagation(model);
    SObjectiveCut& cut = *model.objectiveCut;
    cut.reference = fixedIntegerValues(directions, ref);
    cut.strict = strict ? 1 : 0;
    cut.applyCut(false);

    // Enumerate the box.
    std::vector<std::int64_t> hullLo(n, kSPlusInf), hullHi(n, kSMinusInf);
    // Enumeration starts at the lower corner of the box. The bounds come from lo and hi, not from
    // the variables, because the cut has already narrowed those.
    std::vector<std::int64_t> point(lo);
    bool anyGood = false;
    bool lostGood = false;
    while (true) {
      const int cmp = objLexCompare(point, ref, directions);
      // An assignment equal to the reference is good only without strictness.
      if (strict ? cmp > 0 : cmp >= 0) {
        anyGood = true;
        for (std::size_t i = 0; i < n; ++i) {
          hullLo[i] = std::min(hullLo[i], point[i]);
          hullHi[i] = std::max(hullHi[i], point[i]);
          // A good point outside the narrowed ranges means the cut removed a solution. The test is
          // skipped after a conflict, where the ranges say nothing; that case is covered by
          // comparing the conflict with anyGood below.
          if (model.conflict == nullptr && (point[i] < vars[i]->getMin() || point[i] > vars[i]->getMax())) {
            lostGood = true;
          }
        }
      }
      // Steps like an odometer whose first term turns fastest: a term at its upper end goes back
      // to its lower one and carries into the next. For 0..1 and 4..5 the order is (0,4), (1,4),
      // (0,5), (1,5). When the last term carries too, k equals n and the box is done.
      std::size_t k = 0;
      while (k < n && point[k] == hi[k]) {
        point[k] = lo[k];
        ++k;
      }
      if (k == n) break;
      ++point[k];
    }
    // Checks both ways at once: a conflict despite a good point fails, and so does a missing
    // conflict when no point is good. A failure ends the remaining trials too.
    ASSERT_EQ(model.conflict != nullptr, !anyGood);
    EXPECT_FALSE(lostGood);
    // Only one term guarantees the exact hull. With more terms the cut may leave a value that has
    // no completion, as the non-strict 0..5 in the two-term table shows.
    if (anyGood && n == 1) {
      for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(vars[i]->getMin(), hullLo[i]) << "term " << i;
        EXPECT_EQ(vars[i]->getMax(), hullHi[i]) << "term " << i;
      }
    }
  }
}

// With no terms nothing can be strictly better than the reference, yet a strict cut must neither
// fail nor report a change here.
TEST(SObjectiveCutTest, EmptyObjectiveChangesNothing) {
  SModel model;
  stest::openForPropagation(model);
  SObjectiveCut& cut = *model.objectiveCut;
  EXPECT_EQ(cut.reference.toString(), "");
  EXPECT_EQ(cut.reference.unfixedCount, 0);
  EXPECT_FALSE(cut.applyCut(false));
  cut.strict = 1;
  EXPECT_FALSE(cut.applyCut(false));
  EXPECT_EQ(model.conflict, nullptr);
}

TEST(SObjectiveCutTest, FloatTermsUseTheStrictStepOfOneMillionth) {
  struct Case {
    std::int32_t direction;
    bool strict;
    double expectedMin;
    double expectedMax;
  };
  // A strict float bound cannot move to the next integer, so it moves by 1e-6: 2.5 becomes
  // 2.499999 when minimising and 2.500001 when maximising. The checks below use plain equality, so
  // the cut has to arrive at the same double as the expressions in this table.
  const Case cases[] = {
      {0, false, 0.0, 2.5},
      {0, true, 0.0, 2.5 - 1e-6},
      {1, false, 2.5, 10.0},
      {1, true, 2.5 + 1e-6, 10.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("direction " + std::to_string(c.direction) + (c.strict ? " strict" : ""));
    SModel model;
    SFloatRangeVar* f = model.createFloatVar(true, 0.0, 10.0);
    model.objective->addTerm(c.direction, f);
    stest::openForPropagation(model);
    SObjectiveCut& cut = *model.objectiveCut;
    SObjectiveValues reference;
    addFloatTerm(reference, c.direction, 2.5, 2.5);
    cut.reference = reference;
    cut.strict = c.strict ? 1 : 0;
    EXPECT_TRUE(cut.applyCut(false));
    EXPECT_TRUE(f->isPresent());
    EXPECT_EQ(f->getMin(), c.expectedMin);
    EXPECT_EQ(f->getMax(), c.expectedMax);
  }
}

TEST(SObjectiveCutTest, AnAbsentTermCannotImprove) {
  SModel model;
  SIntegerRangeVar* t0 = model.createIntegerVar(true, 0, 10);
  SFloatRangeVar* f = model.createFloatVar(true, 0.0, 10.0);
  model.objective->addTerm(0, t0);
  model.objective->addTerm(0, f);
  stest::openForPropagation(model);
  SObjectiveCut& cut = *model.objectiveCut;
  SObjectiveValues reference;
  addIntegerTerm(reference, 0, 5, 5);
  addFloatTerm(reference, 0, 5.0, 5.0);
  cut.reference = reference;
  // While undecided, both terms can still go below their reference of 5 in 0..10, so both can
  // improve. Once absent they have no value to improve with, and their gap to the reference
  // becomes infinite, whatever the old range was.
  EXPECT_TRUE(cut.canImprove(0));
  EXPECT_TRUE(cut.canImprove(1));
  t0->setAbsent();
  f->setAbsent();
  EXPECT_FALSE(cut.canImprove(0));
  EXPECT_FALSE(cut.canImprove(1));
  EXPECT_EQ(cut.termGap(0, reference), kSInf);
  EXPECT_EQ(cut.termGap(1, reference), kSInf);
}

// --- snapshots ---------------------------------------------------------------

TEST(SObjectiveValuesTest, SnapshotFollowsTheTermsAndTheConflict) {
  // t is optional and therefore unfixed, while f at 1.5 and u at 4 are present with one value
  // each. That gives the unfixedCount of 1 expected below.
  SModel model;
  SIntegerRangeVar* t = model.createIntegerVar(true, 2, 9);
  SFloatRangeVar* f = model.createFloatVar(false, 1.5, 1.5);
  SIntegerRangeVar* u = model.createIntegerVar(false, 4, 4);
  model.objective->addTerm(1, t);
  model.objective->addTerm(0, f);
  model.objective->addTerm(0, u);
  stest::openForPropagation(model);
  SObjectiveValues values(model);
  ASSERT_EQ(values.terms.size(), 3u);
  EXPECT_EQ(values.integerRanges.size(), 2u);
  EXPECT_EQ(values.floatRanges.size(), 1u);
  // Slots count per kind: t and f both have slot 0, each in its own list, and u is the second
  // integer term, hence slot 1.
  EXPECT_EQ(values.terms[0].slot, 0u);
  EXPECT_EQ(values.terms[1].slot, 0u);
  EXPECT_EQ(values.terms[2].slot, 1u);
  EXPECT_EQ(values.terms[0].direction, 1);
  EXPECT_EQ(values.terms[1].isInteger, 0);
  EXPECT_EQ(values.unfixedCount, 1);
  EXPECT_EQ(values.toString(), "optional, 2..9 1.5 4");

  // The conflict is set by hand. A snapshot taken now must not show the variables' ranges: all
  // three terms become optional and unbounded, so unfixedCount rises from 1 to 3 and the state
  // cannot pass for a solution.
  model.conflict = model.objectiveCut;
  SObjectiveValues inConflict(model);
  EXPECT_EQ(inConflict.unfixedCount, 3);
  EXPECT_EQ(inConflict.toString(), "optional, -oo..+oo optional, -oo..+oo optional, -oo..+oo");
}

TEST(SObjectiveValuesTest, TermTexts) {
  // The absent flag outranks the range, so an absent 0..10 prints as one word. With neither flag
  // set the term is optional and its range follows the prefix, even when, as in a conflict
  // snapshot, it is infinite.
  SObjectiveValues values;
  addIntegerTerm(values, 0, 3, 3);
  addIntegerTerm(values, 0, 0, 10, 0, 0);
  addIntegerTerm(values, 0, 0, 10, 0, 1);
  // A value just below an infinity prints as an offset from it, which keeps it apart from the
  // infinity itself.
  addIntegerTerm(values, 0, kSMinusInf, kSPlusInf - 2);
  addFloatTerm(values, 1, 0.25, 4.5, 0, 0);
  addFloatTerm(values, 1, 2.0, 2.0, 1, 1);
  EXPECT_EQ(values.termToString(0), "3");
  EXPECT_EQ(values.termToString(1), "optional, 0..10");
  EXPECT_EQ(values.termToString(2), "absent");
  EXPECT_EQ(values.termToString(3), "-oo..+oo-2");
  EXPECT_EQ(values.termToString(4), "optional, 0.25..4.5");
  EXPECT_EQ(values.termToString(5), "absent");
  EXPECT_EQ(values.toString(), "3 optional, 0..10 absent -oo..+oo-2 optional, 0.25..4.5 absent");
}

// One call of a bound setter on term 0. The numbers are doubles for both kinds; for integer rows
// the ranges are cast, but v is passed on as it is, so the setter has to do the rounding.
struct BoundCase {
  bool integer;
  std::uint8_t present, absent;
  double lo, hi;
  bool lower;  // setLowerBound, else setUpperBound
  double v;
  bool expectedResult;
  double expectedLo, expectedHi;
  std::int32_t expectedUnfixed;  // the term's own share of the count afterwards
};

TEST(SObjectiveValuesTest, SetBoundsTable) {
  // The result is true only when the range really shrinks: a lower bound of 0 on 0..10 gives
  // false. Fractional bounds on integers round inward, so an upper bound of 3.7 leaves 0..3 and a
  // lower bound of 3.2 leaves 4..10. unfixedCount drops when a present term reaches one value, as
  // with 10..10; the absent term was never counted and stays at 0 while its range still narrows.
  const BoundCase cases[] = {
      {true, 1, 0, 0, 10, true, 4, true, 4, 10, 1},
      {true, 1, 0, 0, 10, true, 0, false, 0, 10, 1},
      {true, 1, 0, 0, 10, true, 10, true, 10, 10, 0},
      {true, 1, 0, 0, 10, false, 10, false, 0, 10, 1},
      {true, 1, 0, 0, 10, false, 0, true, 0, 0, 0},
      {true, 1, 0, 0, 10, false, 3.7, true, 0, 3, 1},
      {true, 1, 0, 0, 10, true, 3.2, true, 4, 10, 1},
      // An optional term is not fixed by a single value.
      {true, 0, 0, 0, 10, true, 10, true, 10, 10, 1},
      // Empty and NaN ranges never change.
      {true, 1, 0, 5, 2, true, 9, false, 5, 2, 1},
      {true, 1, 0, 5, 2, false, 0, false, 5, 2, 1},
      {false, 1, 0, kNaN, kNaN, true, 1.0, false, kNaN, kNaN, 1},
      {false, 1, 0, kNaN, kNaN, false, 1.0, false, kNaN, kNaN, 1},
      {false, 1, 0, 3.0, 1.0, true, 5.0, false, 3.0, 1.0, 1},
      // A NaN bound never changes anything.
      {true, 1, 0, 0, 10, true, kNaN, false, 0, 10, 1},
      {false, 1, 0, 0, 10, false, kNaN, false, 0, 10, 1},
      // Floats are fixed within the tolerance.
      {false, 1, 0, 1.0, 2.0, true, 2.0 - 1e-7, true, 2.0 - 1e-7, 2.0, 0},
      {false, 1, 0, 1.0, 2.0, false, 1.5, true, 1.0, 1.5, 1},
      // A term already fixed (absent) is not counted twice.
      {true, 0, 1, 0, 10, true, 5, true, 5, 10, 0},
      {false, 1, 0, 2.0, 2.0 + 1e-7, false, 2.0 + 5e-8, true, 2.0, 2.0 + 5e-8, 0},
  };
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const BoundCase& c = cases[k];
    SCOPED_TRACE("case " + std::to_string(k));
    SObjectiveValues values;
    if (c.integer) {
      addIntegerTerm(values, 0, static_cast<std::int64_t>(c.lo), static_cast<std::int64_t>(c.hi), c.present,
                     c.absent);
    } else {
      addFloatTerm(values, 0, c.lo, c.hi, c.present, c.absent);
    }
    // One unfixed companion so that the count is visible either way.
    addIntegerTerm(values, 0, 0, 1);
    // Read after the companion has been added, so it includes the companion's share.
    const std::int32_t before = values.unfixedCount;
    const bool result = c.lower ? values.setLowerBound(0, c.v) : values.setUpperBound(0, c.v);
    EXPECT_EQ(result, c.expectedResult);
    if (c.integer) {
      EXPECT_EQ(values.integerRanges[0].lo, static_cast<std::int64_t>(c.expectedLo));
      EXPECT_EQ(values.integerRanges[0].hi, static_cast<std::int64_t>(c.expectedHi));
    } else if (std::isnan(c.expectedLo)) {
      // NaN is not equal to itself, so plain equality would fail even for an untouched range.
      EXPECT_TRUE(std::isnan(values.floatRanges[0].lo));
      EXPECT_TRUE(std::isnan(values.floatRanges[0].hi));
    } else {
      EXPECT_EQ(values.floatRanges[0].lo, c.expectedLo);
      EXPECT_EQ(values.floatRanges[0].hi, c.expectedHi);
    }
    // The companion contributes one.
    EXPECT_EQ(values.unfixedCount, c.expectedUnfixed + 1);
    // A refused bound must not disturb the count, or a term could be taken for fixed while its
    // range is unchanged.
    if (!result) {
      EXPECT_EQ(values.unfixedCount, before);
    }
  }
}

TEST(SObjectiveValuesTest, IntegerBoundsSaturateAtTheInfinities) {
  SObjectiveValues values;
  addIntegerTerm(values, 0, 0, 10);
  addIntegerTerm(values, 0, 0, 10);
  // -1e300 does not fit into 64 bits, and converting such a double directly is undefined in C++,
  // so the setter has to saturate. The maximum becomes kSMinusInf, which empties the range 0..10,
  // and the setter still reports a change.
  EXPECT_TRUE(values.setUpperBound(0, -1e300));
  EXPECT_EQ(values.integerRanges[0].hi, kSMinusInf);
  EXPECT_FALSE(values.setLowerBound(0, 5.0));  // now empty
  // Here 1e300 is above the present maximum of 10, so nothing tightens.
  EXPECT_FALSE(values.setUpperBound(1, 1e300));
  EXPECT_FALSE(values.setLowerBound(1, -0.5));  // rounds up to 0
  EXPECT_EQ(values.integerRanges[1].lo, 0);
  EXPECT_EQ(values.integerRanges[1].hi, 10);
}

// --- comparisons -------------------------------------------------------------

struct CompareTerm {
  // a is the term's value in the left snapshot and b its value in the right one. NaN in an integer
  // term stands for the undefined integer value.
  bool integer;
  std::int32_t direction;
  double a;
  double b;
};

struct CompareCase {
  std::vector<CompareTerm> terms;
  int expected;
};

// Builds the left or the right snapshot of a case, with single-value ranges. NaN is replaced by
// kSUndefined before the cast, since converting NaN to an integer is undefined behaviour.
SObjectiveValues objSide(const std::vector<CompareTerm>& terms, bool first) {
  SObjectiveValues values;
  for (const CompareTerm& t : terms) {
    const double v = first ? t.a : t.b;
    if (t.integer) {
      const std::int64_t iv = std::isnan(v) ? kSUndefined : static_cast<std::int64_t>(v);
      addIntegerTerm(values, t.direction, iv, iv);
    } else {
      addFloatTerm(values, t.direction, v, v);
    }
  }
  return values;
}

TEST(SObjectiveValuesTest, CompareTable) {
  // 1 means the left side is better, -1 worse and 0 equal. In the terms {min 4 vs 4, max 2 vs 9}
  // the first ties and the second decides for the right side, giving -1. Where one value is
  // undefined or NaN the term is passed over: with undefined against 3, then 1 against 2, both
  // minimised, the second term gives 1.
  const CompareCase cases[] = {
      {{}, 0},
      {{{true, 0, 3, 5}}, 1},
      {{{true, 0, 5, 3}}, -1},
      {{{true, 1, 5, 3}}, 1},
      {{{true, 1, 3, 5}}, -1},
      {{{true, 0, 4, 4}}, 0},
      // Any direction but 1 minimises.
      {{{true, 7, 3, 5}}, 1},
      {{{true, -1, 3, 5}}, 1},
      // The first difference decides.
      {{{true, 0, 4, 4}, {true, 1, 2, 9}}, -1},
      {{{true, 0, 3, 4}, {true, 1, 2, 9}}, 1},
      {{{true, 0, 4, 4}, {true, 0, 4, 4}}, 0},
      // The undefined value compares equal.
      {{{true, 0, kNaN, 3}, {true, 0, 1, 2}}, 1},
      {{{true, 0, 3, kNaN}, {true, 0, 2, 1}}, -1},
      // Floats within 1e-7 relative are equal; beyond the tolerance not.
      {{{false, 0, 100.0, 100.0 * (1 + 1e-7)}, {true, 0, 1, 2}}, 1},
      {{{false, 1, 100.0, 100.0 * (1 + 1e-7)}, {true, 0, 2, 1}}, -1},
      {{{false, 0, 100.0, 100.0 * (1 + 1e-5)}}, 1},
      {{{false, 0, 100.0 * (1 + 1e-5), 100.0}}, -1},
      {{{false, 1, 100.0 * (1 + 1e-5), 100.0}}, 1},
      {{{false, 0, 0.25, 0.25 + 1e-7}}, 0},
      {{{false, 0, 0.25, 0.25 + 1e-5}}, 1},
      // NaN compares equal.
      {{{false, 0, kNaN, 1.0}, {false, 1, 2.0, 1.0}}, 1},
      {{{false, 0, -kSInf, 5.0}}, 1},
      {{{false, 0, kSInf, kSInf}}, 0},
  };
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE("case " + std::to_string(k));
    const SObjectiveValues a = objSide(cases[k].terms, true);
    const SObjectiveValues b = objSide(cases[k].terms, false);
    EXPECT_EQ(a.compare(b), cases[k].expected);
    // The comparison is antisymmetric.
    EXPECT_EQ(b.compare(a), -cases[k].expected);
  }
}

TEST(SObjectiveValuesTest, CompareToBoundsTable) {
  struct Case {
    bool integer;
    std::int32_t direction;
    double value;
    double boundLo, boundHi;
    int expected;
  };
  // A minimised term is measured against the low end of the bounds and a maximised one against the
  // high end. Minimising at 10 gives 1 with a bound of 7, as better values remain possible, 0 with
  // a bound of 10, and -1 with 12, which the value already beats. Float values within the
  // tolerance of their bound count as meeting it.
  const Case cases[] = {
      {true, 0, 10, 7, 100, 1},   {true, 0, 10, 10, 100, 0},        {true, 0, 10, 12, 100, -1},
      {true, 1, 10, 0, 15, 1},    {true, 1, 10, 0, 10, 0},          {true, 1, 10, 0, 8, -1},
      {false, 0, 1.0, 0.5, 9, 1}, {false, 0, 1.0, 1.0 + 1e-7, 9, 0}, {false, 1, 1.0, 0, 1.0 - 1e-7, 0},
      {false, 1, 1.0, 0, 1.1, 1}, {false, 1, 1.0, 0, 0.9, -1},       {true, 3, 10, 7, 100, 1},
  };
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE("case " + std::to_string(k));
    SObjectiveValues values;
    SObjectiveValues bounds;
    if (c.integer) {
      addIntegerTerm(values, c.direction, static_cast<std::int64_t>(c.value), static_cast<std::int64_t>(c.value));
      addIntegerTerm(bounds, c.direction, static_cast<std::int64_t>(c.boundLo), static_cast<std::int64_t>(c.boundHi));
    } else {
      addFloatTerm(values, c.direction, c.value, c.value);
      addFloatTerm(bounds, c.direction, c.boundLo, c.boundHi);
    }
    EXPECT_EQ(values.compareToBounds(bounds), c.expected);
  }
  // The first term that does not meet its bound decides.
  SObjectiveValues values = fixedIntegerValues({0, 0}, {5, 5});
  SObjectiveValues bounds;
  addIntegerTerm(bounds, 0, 5, 9);
  addIntegerTerm(bounds, 0, 3, 9);
  EXPECT_EQ(values.compareToBounds(bounds), 1);
  // The first term meets its bound of 5 in all three calls, so the second one decides: 5 against 3
  // gave 1, against 6 it gives -1, and against 5 both terms tie and the result is 0.
  bounds.integerRanges[1].lo = 6;
  EXPECT_EQ(values.compareToBounds(bounds), -1);
  bounds.integerRanges[1].lo = 5;
  EXPECT_EQ(values.compareToBounds(bounds), 0);
}

TEST(SObjectiveValuesTest, ImprovementOverTable) {
  struct Case {
    std::int32_t direction;
    std::int64_t alo, ahi, blo, bhi;
    std::int64_t elo, ehi;
  };
  // The ranges are subtracted as intervals, low end minus high end for the new minimum. Maximising
  // 5..8 over 1..2 gives 5 - 2 = 3 up to 8 - 1 = 7; minimising swaps the roles and gives 1 - 8 =
  // -7 up to 2 - 5 = -3. Sums past an infinity stay at it, as with kSPlusInf - 1 minus -5. An
  // empty operand on either side gives 1..-1.
  const Case cases[] = {
      // maximise: this - other; minimise: other - this.
      {1, 5, 8, 1, 2, 3, 7},
      {0, 5, 8, 1, 2, -7, -3},
      {0, 1, 2, 5, 8, 3, 7},
      {1, 0, kSPlusInf, 3, 3, -3, kSPlusInf},
      {0, kSMinusInf, 4, 10, 10, 6, kSPlusInf},
      {1, kSPlusInf - 1, kSPlusInf - 1, -5, -5, kSPlusInf, kSPlusInf},
      // Empty operands give the empty range.
      {1, 5, 4, 0, 1, 1, -1},
      {0, 0, 1, 5, 4, 1, -1},
      {1, 0, 1, 5, 4, 1, -1},
  };
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE("case " + std::to_string(k));
    SObjectiveValues a;
    SObjectiveValues b;
    addIntegerTerm(a, c.direction, c.alo, c.ahi);
    addIntegerTerm(b, c.direction, c.blo, c.bhi);
    // Overwrites the ranges of a with the differences; b serves as input only.
    a.improvementOver(b);
    EXPECT_EQ(a.integerRanges[0].lo, c.elo);
    EXPECT_EQ(a.integerRanges[0].hi, c.ehi);
    // The other snapshot is untouched.
    EXPECT_EQ(b.integerRanges[0].lo, c.blo);
  }

  // The terms are added in pairs so that each float slot of a faces the same slot of b, and one
  // call covers all four: maximise, minimise, an empty operand and an infinite end.
  SObjectiveValues a;
  SObjectiveValues b;
  addFloatTerm(a, 1, 2.5, 3.0);
  addFloatTerm(b, 1, 1.0, 1.5);
  addFloatTerm(a, 0, 2.5, 3.0);
  addFloatTerm(b, 0, 1.0, 1.5);
  addFloatTerm(a, 0, 2.0, 1.0);
  addFloatTerm(b, 0, 1.0, 1.5);
  addFloatTerm(a, 1, 0.0, kSInf);
  addFloatTerm(b, 1, 1.0, 1.0);
  a.improvementOver(b);
  EXPECT_DOUBLE_EQ(a.floatRanges[0].lo, 1.0);
  EXPECT_DOUBLE_EQ(a.floatRanges[0].hi, 2.0);
  EXPECT_DOUBLE_EQ(a.floatRanges[1].lo, -2.0);
  EXPECT_DOUBLE_EQ(a.floatRanges[1].hi, -1.0);
  EXPECT_EQ(a.floatRanges[2].lo, 1.0);
  EXPECT_EQ(a.floatRanges[2].hi, -1.0);
  EXPECT_DOUBLE_EQ(a.floatRanges[3].lo, -1.0);
  EXPECT_EQ(a.floatRanges[3].hi, kSInf);
}

// --- the restrictions the search uses ---------------------------------------

TEST(SObjectiveCutTest, RestrictTermByAndToTable) {
  struct Case {
    std::int32_t direction;
    bool byMargin;  // restrictTermBy, else restrictTermTo
    // For restrictTermBy, the least improvement over the reference, where a negative margin allows
    // a worse value: -10 on a maximised term gives 40..100. For restrictTermTo, a level in the
    // minimising sense, so a maximised term takes it negated and -20 means at least 20.
    double argument;
    bool expectedResult;
    const char* expectedRange;
    bool expectedPresent;
  };
  // The term starts optional in [0, 100]; the reference is 50.
  const Case cases[] = {
      {0, true, 3.0, true, "0..47", true},
      {0, true, 2.0000001, true, "0..48", true},
      {0, true, 2.5, true, "0..47", true},
      {1, true, 3.0, true, "53..100", true},
      {1, true, -10.0, true, "40..100", true},
      {0, true, kNaN, false, "0..100", false},
      // A demand of at most 1e-6 demands nothing beyond the reference; one
      // beyond the integers or infinite demands nothing at all.
      {0, true, 1e-6, true, "0..50", true},
      {0, true, 4e-7, true, "0..50", true},
      {0, true, 1.000001, true, "0..49", true},
      {1, true, 1e-6, true, "50..100", true},
      {0, true, 1e300, false, "0..100", false},
      {0, true, kSInf, false, "0..100", false},
      {1, true, kSInf, false, "0..100", false},
      {0, true, -1e300, false, "0..100", false},
      {0, false, 20.0, true, "0..20", true},
      {0, false, 19.9999999, true, "0..20", true},
      {0, false, 20.5, true, "0..20", true},
      {1, false, -20.0, true, "20..100", true},
      // A fractional level on a maximised term rounds toward the weaker bound.
      {1, false, -20.5, true, "20..100", true},
      {0, false, kNaN, false, "0..100", false},
      {1, false, kNaN, false, "0..100", false},
      // A level of +oo bounds nothing; -oo leaves no value.
      {0, false, kSInf, false, "0..100", false},
      {1, false, kSInf, false, "0..100", false},
      {0, false, -kSInf, true, "", false},
      {1, false, -kSInf, true, "", false},
  };
  // Margins show the rounding: minimising by 2.5 from 50 asks for at most 47.5, hence 47, while
  // 2.0000001 is close enough to 2 to give 48. The same tolerance turns the level 19.9999999 into
  // 20.
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE("case " + std::to_string(k));
    SModel model;
    SIntegerRangeVar* t = model.createIntegerVar(true, 0, 100);
    model.objective->addTerm(c.direction, t);
    stest::openForPropagation(model);
    SObjectiveCut& cut = *model.objectiveCut;
    // The reference matters to the margin rows only; the level rows give the same result for any
    // value of it.
    cut.reference = fixedIntegerValues({c.direction}, {50});
    const bool result = c.byMargin ? cut.restrictTermBy(0, c.argument) : cut.restrictTermTo(0, c.argument);
    EXPECT_EQ(result, c.expectedResult);
    if (std::string(c.expectedRange).empty()) {
      // The term was made present, then left without a value.
      EXPECT_NE(model.conflict, nullptr);
      continue;
    }
    EXPECT_EQ(model.conflict, nullptr);
    // An undecided term is neither present nor absent, so both states are checked: the refused
    // rows must leave presence open rather than remove the term.
    EXPECT_FALSE(t->isAbsent());
    EXPECT_EQ(objRange(*t), c.expectedRange);
    EXPECT_EQ(t->isPresent(), c.expectedPresent);
  }
}

TEST(SObjectiveCutTest, RestrictFloatTermByAndTo) {
  struct Case {
    std::int32_t direction;
    bool byMargin;
    double argument;
    double expectedMin, expectedMax;
    bool expectedPresent;
  };
  // Nothing is rounded for floats: a margin of 0.5 from the reference 5.0 gives at most 4.5 or at
  // least 5.5, and the level -2.25 on the maximised term gives at least 2.25. NaN and +oo demand
  // nothing, so both the range and the presence stay as they were.
  const Case cases[] = {
      {0, true, 0.5, 0.0, 4.5, true},  {1, true, 0.5, 5.5, 10.0, true},  {0, false, 2.25, 0.0, 2.25, true},
      {1, false, -2.25, 2.25, 10.0, true}, {0, true, kNaN, 0.0, 10.0, false}, {0, false, kNaN, 0.0, 10.0, false},
      {0, false, kSInf, 0.0, 10.0, false}, {1, false, kSInf, 0.0, 10.0, false},
      {0, true, kSInf, 0.0, 10.0, false},  {1, true, kSInf, 0.0, 10.0, false},
  };
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE("case " + std::to_string(k));
    SModel model;
    SFloatRangeVar* f = model.createFloatVar(true, 0.0, 10.0);
    model.objective->addTerm(c.direction, f);
    stest::openForPropagation(model);
    SObjectiveCut& cut = *model.objectiveCut;
    SObjectiveValues reference;
    addFloatTerm(reference, c.direction, 5.0, 5.0);
    cut.reference = reference;
    if (c.byMargin) {
      cut.restrictTermBy(0, c.argument);
    } else {
      cut.restrictTermTo(0, c.argument);
    }
    EXPECT_EQ(f->getMin(), c.expectedMin);
    EXPECT_EQ(f->getMax(), c.expectedMax);
    EXPECT_EQ(f->isPresent(), c.expectedPresent);
  }
}

TEST(SObjectiveCutTest, TermGapTable) {
  SModel model;
  SIntegerRangeVar* tMin = model.createIntegerVar(false, 3, 12);
  SIntegerRangeVar* tMax = model.createIntegerVar(false, 3, 12);
  SFloatRangeVar* fMin = model.createFloatVar(false, 0.5, 2.5);
  SFloatRangeVar* fMax = model.createFloatVar(false, 0.5, 2.5);
  SIntegerRangeVar* tInf = model.createIntegerVar(false, 0, kSPlusInf);
  model.objective->addTerm(0, tMin);
  model.objective->addTerm(1, tMax);
  model.objective->addTerm(0, fMin);
  model.objective->addTerm(1, fMax);
  model.objective->addTerm(0, tInf);
  stest::openForPropagation(model);
  // The values differ from the variables' own ranges, so each result shows which end was taken
  // from which side. A minimised term takes the variable's maximum minus the snapshot's low end; a
  // maximised one takes the snapshot's high end minus the variable's minimum.
  SObjectiveValues values;
  addIntegerTerm(values, 0, 5, 7);
  addIntegerTerm(values, 1, 5, 7);
  addFloatTerm(values, 0, 1.0, 2.0);
  addFloatTerm(values, 1, 1.0, 2.0);
  addIntegerTerm(values, 0, 5, 5);
  const SObjectiveCut& cut = *model.objectiveCut;
  EXPECT_EQ(cut.termGap(0, values), 7.0);   // 12 - 5
  EXPECT_EQ(cut.termGap(1, values), 4.0);   // 7 - 3
  EXPECT_EQ(cut.termGap(2, values), 1.5);   // 2.5 - 1.0
  EXPECT_EQ(cut.termGap(3, values), 1.5);   // 2.0 - 0.5
  // The unbounded maximum must come out as the floating-point infinity, not as a large finite
  // difference.
  EXPECT_EQ(cut.termGap(4, values), kSInf);  // +oo - 5
}

// --- the model's side ----------------------------------------------------------

TEST(SObjectiveCutTest, UpdateObjectiveCutPendingRule) {
  struct Case {
    bool referenceFixed;
    std::int64_t referenceValue;
    bool solutionFixed;
    std::int64_t solutionValue;
    std::int32_t direction;
    std::uint8_t expectedPending;
  };
  // pending is raised only for a fixed solution that beats the old reference, or that follows a
  // reference which was not yet fixed. The reference itself is replaced in every row, also by an
  // equal, worse or unfixed state, as the checks at the end of the loop show.
  const Case cases[] = {
      {false, 0, true, 40, 0, 1},   // first solution
      {false, 0, false, 40, 0, 0},  // not a solution: never pending
      {true, 50, false, 40, 0, 0},
      {true, 50, true, 40, 0, 1},   // better
      {true, 50, true, 50, 0, 0},   // equal
      {true, 50, true, 60, 0, 0},   // worse
      {true, 50, true, 60, 1, 1},   // better when maximised
      {true, 50, true, 40, 1, 0},
  };
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE("case " + std::to_string(k));
    SModel model;
    SIntegerRangeVar* t = model.createIntegerVar(false, 0, 100);
    model.objective->addTerm(c.direction, t);
    stest::openForPropagation(model);
    SObjectiveCut& cut = *model.objectiveCut;
    // Opening the model has already given the cut a snapshot of 0..100. Being unfixed, it plays
    // the part of "no solution yet" in the first two rows.
    ASSERT_EQ(cut.reference.unfixedCount, 1);
    if (c.referenceFixed) cut.reference = fixedIntegerValues({c.direction}, {c.referenceValue});
    // A stale pending flag is overwritten either way.
    cut.pending = c.expectedPending != 0 ? 0 : 1;
    if (c.solutionFixed) {
      t->setRange(c.solutionValue, c.solutionValue);
    } else {
      // Six possible values keep the term unfixed, so this state is not a solution.
      t->setRange(c.solutionValue, c.solutionValue + 5);
    }
    model.updateObjectiveCut();
    EXPECT_EQ(cut.pending, c.expectedPending);
    EXPECT_EQ(cut.reference.toString(), objRange(*t));
    EXPECT_EQ(cut.reference.unfixedCount, c.solutionFixed ? 0 : 1);
  }
}

TEST(SObjectiveCutTest, PropagateFromScratchSavesTheNonStrictRootThenImposesStrictness) {
  SModel model;
  SIntegerRangeVar* t = model.createIntegerVar(false, 0, 100);
  SIntegerRangeVar* u = model.createIntegerVar(false, 0, 100);
  model.objective->addTerm(0, t);
  model.objective->addTerm(1, u);
  stest::openForPropagation(model);
  SObjectiveCut& cut = *model.objectiveCut;
  cut.strict = 1;
  // A solution: t = 10, u = 7.
  t->setRange(10, 10);
  u->setRange(7, 7);
  model.updateObjectiveCut();
  ASSERT_EQ(cut.pending, 1);

  // Starting again from the saved root drops the ranges 10 and 7 set above. The root is then
  // narrowed by the non-strict cut and saved, with strict set again afterwards. The current t
  // keeps the value 10, because t = 10 with u above 7 would still be strictly better than the
  // reference.
  ASSERT_TRUE(model.propagateFromScratch(true));
  EXPECT_EQ(cut.strict, 1);
  EXPECT_EQ(cut.pending, 0);
  // The root holds the non-strict cut.
  EXPECT_EQ(t->getSavedMin(), 0);
  EXPECT_EQ(t->getSavedMax(), 10);
  EXPECT_EQ(u->getSavedMin(), 0);
  EXPECT_EQ(u->getSavedMax(), 100);
  // The current state has the strict one on top: u cannot improve, t can.
  EXPECT_EQ(objRange(*t), "0..10");
  EXPECT_EQ(objRange(*u), "0..100");

  // With no pending improvement, the saved root is left alone.
  u->setMax(6);
  // setMax(6) touched only the current state. Propagating from scratch returns to the saved
  // 0..100, and since no improvement is pending the narrowed range does not get into the root
  // although saving is asked for.
  ASSERT_TRUE(model.propagateFromScratch(true));
  EXPECT_EQ(objRange(*u), "0..100");
  EXPECT_EQ(u->getSavedMax(), 100);

  // t fixed at its reference: the strict cut moves to u.
  t->setRange(10, 10);
  // The cut was not attached in this test, so fixing t does not move u. Only the call by hand
  // does: with t tied at 10, u must exceed 7, which leaves 8..100.
  EXPECT_EQ(objRange(*u), "0..100");
  cut.applyCut(false);
  EXPECT_EQ(objRange(*u), "8..100");
}

TEST(SObjectiveCutTest, PendingStrictRestrictionIsNotSavedAsRoot) {
  // One term: the strict cut narrows the current state, the root keeps the
  // reference value.
  SModel model;
  SIntegerRangeVar* t = model.createIntegerVar(false, 0, 100);
  model.objective->addTerm(0, t);
  stest::openForPropagation(model);
  SObjectiveCut& cut = *model.objectiveCut;
  cut.strict = 1;
  t->setRange(10, 10);
  // Makes the solution t = 10 the reference and marks the cut as pending.
  model.updateObjectiveCut();
  ASSERT_TRUE(model.propagateFromScratch(true));
  // If the strict bound were saved, the root would end at 9 and the value 10 of the solution just
  // found would be lost from it.
  EXPECT_EQ(t->getSavedMax(), 10);
  EXPECT_EQ(objRange(*t), "0..9");
  // Again without saving: back to the root, strict on top.
  t->setRange(3, 3);
  // The value 3 set above is dropped: the state goes back to the saved 0..10 and the strict cut
  // takes 10 away again.
  ASSERT_TRUE(model.propagateFromScratch(false));
  EXPECT_EQ(objRange(*t), "0..9");
  EXPECT_EQ(t->getSavedMax(), 10);
}

TEST(SObjectiveCutTest, AttachSubscribesOneListenerPerTermToAllFourLists) {
  SModel model;
  SIntegerRangeVar* t0 = model.createIntegerVar(true, 0, 10);
  SIntegerRangeVar* t1 = model.createIntegerVar(true, 0, 10);
  SFloatRangeVar* f = model.createFloatVar(true, 0.0, 10.0);
  model.objective->addTerm(0, t0);
  model.objective->addTerm(0, t1);
  model.objective->addTerm(0, f);
  stest::openForPropagation(model);
  SObjectiveCut& cut = *model.objectiveCut;
  // Counted before attaching, so listeners the model already has do not affect the check.
  const std::size_t listenersBefore = model.listeners.size();
  cut.attach();
  ASSERT_EQ(model.listeners.size(), listenersBefore + 3);
  for (SIntegerRangeVar* t : {t0, t1}) {
    ASSERT_EQ(t->presenceListeners.size(), 1u);
    ASSERT_EQ(t->boundsListeners.size(), 1u);
    ASSERT_EQ(t->fixedListeners.size(), 1u);
    ASSERT_EQ(t->lazyList.size(), 1u);
    // Entries are compared as pointers, so these lists have to share one listener object rather
    // than hold equal copies.
    EXPECT_EQ(t->presenceListeners[0], t->boundsListeners[0]);
    EXPECT_EQ(t->fixedListeners[0], t->lazyList[0]);
    EXPECT_EQ(t->boundsListeners[0]->print(), "listener c" + std::to_string(cut.id) + "::_member_()");
  }
  // Each term has a listener of its own, while the printed name carries only the cut's id.
  EXPECT_NE(t0->boundsListeners[0], t1->boundsListeners[0]);
  EXPECT_EQ(f->lazyListeners().size(), 1u);

  // The fix-point now runs the cut when a term changes.
  SObjectiveValues reference;
  addIntegerTerm(reference, 0, 5, 5);
  addIntegerTerm(reference, 0, 3, 3);
  addFloatTerm(reference, 0, 1.0, 1.0);
  cut.reference = reference;
  // No call of applyCut follows. Raising the minimum of t0 to 5 wakes the cut, which holds t0 at
  // its reference 5 and so passes the demand to t1: present and at most 3. f keeps its maximum of
  // 10, because t1 could still go below 3 and make f irrelevant.
  t0->setMin(5);
  EXPECT_EQ(model.conflict, nullptr);
  EXPECT_EQ(objRange(*t0), "5");
  EXPECT_EQ(objRange(*t1), "0..3");
  EXPECT_TRUE(t1->isPresent());
  EXPECT_EQ(f->getMax(), 10.0);
  // Now t1 is tied at 3 as well, so the last term carries the cut: f must be present and at most
  // 1.0.
  t1->setMin(3);
  EXPECT_EQ(f->getMax(), 1.0);
  EXPECT_TRUE(f->isPresent());
}

// --- prints --------------------------------------------------------------------

TEST(SObjectiveTest, PrintAlignsTheTermsOnOneColumn) {
  SModel model;
  SIntegerRangeVar* a = model.createIntegerVar(false, 0, 10);
  SFloatRangeVar* b = model.createFloatVar(false, 0.0, 1.0);
  while (model.objects.size() + model.staticObjects.size() < 120) model.createIntegerVar(false, 0, 1);
  // The model is filled up to a three-digit number of objects before anything is printed; the
  // padding in front of o3 is the one expected at this size.
  ASSERT_EQ(model.objects.size() + model.staticObjects.size(), 120u);
  SObjective& objective = *model.objective;
  // The expected texts contain these ids literally. A change in what a new model creates up front
  // would shift them, and it shows here instead of as a puzzling text mismatch.
  ASSERT_EQ(objective.id, 3u);
  ASSERT_EQ(a->id, 9u);
  ASSERT_EQ(b->id, 10u);
  // Without terms the detailed form has nothing to add and equals the short one, with no line
  // break at the end.
  EXPECT_EQ(objective.print(false), "   o3");
  EXPECT_EQ(objective.print(true), "   o3");
  objective.addTerm(0, a);
  objective.addTerm(1, b);
  // The same variable may be added twice and gets a line for each term. A direction of -4 prints
  // as maximize.
  objective.addTerm(-4, a);
  EXPECT_EQ(objective.print(false), "   o3");
  EXPECT_EQ(objective.print(true),
            "   o3   minimize(v9)\n"
            "        maximize(v10)\n"
            "        maximize(v9)\n");
}

TEST(SObjectiveTest, CutPrint) {
  SModel model;
  SIntegerRangeVar* a = model.createIntegerVar(true, 0, 10);
  SFloatRangeVar* b = model.createFloatVar(false, 0.5, 1.0);
  model.objective->addTerm(0, a);
  model.objective->addTerm(1, b);
  // The model is not opened in this test, so finishConstruction is called by hand and the cut can
  // be printed before and after it.
  SObjectiveCut& cut = *model.objectiveCut;
  ASSERT_EQ(cut.id, 4u);
  // Eleven objects: two-digit ids.
  ASSERT_EQ(model.objects.size() + model.staticObjects.size(), 11u);
  EXPECT_EQ(cut.print(false), "c4");
  // The objective already has two terms, but the cut prints its reference, which is still empty at
  // this point.
  EXPECT_EQ(cut.print(true), "c4  objective_cut([])");
  // Fills the reference from the current state of the terms.
  cut.finishConstruction();
  EXPECT_EQ(cut.print(true), "c4  objective_cut([optional, 0..10 0.5..1])");
  cut.strict = 1;
  EXPECT_EQ(cut.print(true), "c4  objective_cut([optional, 0..10 0.5..1], strict)");
  // A second call sets the strict flag back to 0, so strictness has to be requested after
  // construction is finished.
  cut.finishConstruction();
  EXPECT_EQ(cut.strict, 0);
  // With an empty reference the brackets stay and the strict mark still follows them.
  cut.reference = SObjectiveValues();
  cut.strict = 1;
  EXPECT_EQ(cut.print(true), "c4  objective_cut([], strict)");
}

}  // namespace vorlan::sobjtest
