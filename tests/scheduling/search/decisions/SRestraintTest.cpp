/*
 * Checks restraints, small statements about a single variable (a range, a set of values, an
 * interval bound or its presence), against live scheduling models. A typical test builds a model,
 * opens it for propagation if domains will change, then asks the restraint for its truth or posts
 * it with apply or refute and reads the variable back. Other tests cover the restraints as values:
 * update, merge, includes, less, clone and their texts. The last two tests follow watches as they
 * enter and leave a variable's listener lists. Many tests are tables of rows, with a label naming
 * the row that failed.
 */
#include "scheduling/search/decisions/SRestraint.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/engine/variables/SEnumDomain.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"
#include "scheduling/search/SWatch.h"

namespace vorlan::scheduling {

namespace restraint_test {

// A watch that counts its calls.
class CountingWatch final : public SWatch {
 public:
  bool call() override {
    ++calls;
    // Same return value as the plain listener in the last test, so that the two differ just in how
    // they leave a list.
    return false;
  }
  std::string print() const override { return "counting watch"; }
  int calls = 0;
};

// Both ends are included. The tables write an empty range as {1, -1}, with lo above hi.
struct Range {
  std::int64_t lo;
  std::int64_t hi;
};

std::string rangeText(std::int64_t lo, std::int64_t hi) { return "[" + std::to_string(lo) + ", " + std::to_string(hi) + "]"; }

}  // namespace restraint_test

namespace rt = restraint_test;

// True means the domain lies inside the restraint, false that the two are disjoint, and neither
// that the question is open: [3, 7] on [1, 4] holds at 3 but not at 1. The empty restraint {1, -1}
// is not reported false, even on the fixed domain [5, 5], while an empty domain makes a restraint
// true and not false.
TEST(SRestraintTest, IntegerRangeTruthOnDomains) {
  struct Case {
    rt::Range restraint;
    rt::Range domain;
    bool isTrue;
    bool isFalse;
  };
  const std::vector<Case> cases = {
      {{3, 7}, {5, 6}, true, false},   {{3, 7}, {8, 9}, false, true},  {{3, 7}, {1, 4}, false, false},
      {{3, 7}, {3, 7}, true, false},   {{3, 7}, {0, 2}, false, true},  {{3, 7}, {7, 9}, false, false},
      {{1, -1}, {1, 4}, false, false}, {{1, -1}, {5, 5}, false, false}, {{1, -1}, {1, -1}, true, false},
      {{3, 7}, {1, -1}, true, false},
  };
  for (const Case& c : cases) {
    SModel model;
    SIntegerRangeVar* x = model.createIntegerVar(false, c.domain.lo, c.domain.hi);
    SIntegerRangeRestraint r(x, c.restraint.lo, c.restraint.hi);
    const std::string label = rt::rangeText(c.restraint.lo, c.restraint.hi) + " on " + rt::rangeText(c.domain.lo, c.domain.hi);
    EXPECT_EQ(r.isTrue(), c.isTrue) << label;
    EXPECT_EQ(r.isFalse(), c.isFalse) << label;
  }
}

// A range variable keeps just a minimum and a maximum, so it cannot hold a hole. Refuting [3, 7]
// on [1, 10] therefore changes nothing and still succeeds, while on [3, 10] it cuts the low end
// and leaves [8, 10]. When the restraint covers the whole domain, nothing is left and the model
// falls into conflict.
TEST(SRestraintTest, RefutingARangeRemovesItFromTheEndsOnly) {
  struct Case {
    rt::Range restraint;
    rt::Range domain;
    bool consistent;
    // Read on consistent rows alone; the {0, 0} entries are fillers for rows that end in conflict.
    rt::Range after;
  };
  const std::vector<Case> cases = {
      {{3, 7}, {1, 10}, true, {1, 10}},
      {{3, 7}, {3, 10}, true, {8, 10}},
      {{3, 7}, {1, 7}, true, {1, 2}},
      {{3, 7}, {3, 7}, false, {0, 0}},
      {{3, 7}, {4, 6}, false, {0, 0}},
      {{5, kSPlusInf}, {1, 10}, true, {1, 4}},
      {{5, kSPlusInf}, {6, 10}, false, {0, 0}},
      {{kSMinusInf, 5}, {1, 10}, true, {6, 10}},
      {{1, -1}, {1, 10}, true, {1, 10}},
  };
  for (const Case& c : cases) {
    // A new model for each row, because a conflict or a narrowed domain would otherwise carry over
    // into the next one.
    SModel model;
    SIntegerRangeVar* x = model.createIntegerVar(false, c.domain.lo, c.domain.hi);
    // Tests that change a domain make this call before the first change; tests that just ask for
    // truth, text or order do without it.
    stest::openForPropagation(model);
    SIntegerRangeRestraint r(x, c.restraint.lo, c.restraint.hi);
    const std::string label = rt::rangeText(c.restraint.lo, c.restraint.hi) + " on " + rt::rangeText(c.domain.lo, c.domain.hi);
    // The return value and the model's conflict pointer must agree: false goes with a conflict
    // being set.
    EXPECT_EQ(r.refute(), c.consistent) << label;
    EXPECT_EQ(model.conflict == nullptr, c.consistent) << label;
    if (c.consistent) {
      EXPECT_EQ(x->getMin(), c.after.lo) << label;
      EXPECT_EQ(x->getMax(), c.after.hi) << label;
    }
    // In conflict, neither posting does anything.
    if (!c.consistent) {
      EXPECT_FALSE(r.apply()) << label;
      EXPECT_FALSE(r.refute()) << label;
    }
  }
}

TEST(SRestraintTest, ApplyIntersectsTheRange) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(false, 1, 10);
  stest::openForPropagation(model);
  SIntegerRangeRestraint r(x, 3, 7);
  EXPECT_TRUE(r.apply());
  EXPECT_EQ(x->getMin(), 3);
  EXPECT_EQ(x->getMax(), 7);
  EXPECT_TRUE(r.isTrue());
  // Depends on the posting above: x now lies in [3, 7], so [8, 9] is disjoint from it and posting
  // that range empties the domain. On the initial [1, 10] it would have been possible.
  SIntegerRangeRestraint outside(x, 8, 9);
  EXPECT_TRUE(outside.isFalse());
  EXPECT_FALSE(outside.apply());
  EXPECT_NE(model.conflict, nullptr);
}

TEST(SRestraintTest, IntervalBoundsAreTestedAndPostedOnTheNamedBound) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(false, 0, 100, 0, 100, 0, 100);
  stest::openForPropagation(model);
  // The three restraints are built before anything is posted. Their later answers differ from what
  // they would be now because they read the interval's current domain, not a copy taken here.
  SIntervalRangeRestraint end(a, SIntervalBound::End, 10, 20);
  SIntervalRangeRestraint length(a, SIntervalBound::Length, 2, 5);
  SIntervalRangeRestraint start(a, SIntervalBound::Start, 0, 3);
  EXPECT_FALSE(end.isTrue());
  EXPECT_TRUE(end.apply());
  EXPECT_EQ(a->domain.endMin, 10);
  EXPECT_EQ(a->domain.endMax, 20);
  EXPECT_TRUE(end.isTrue());
  EXPECT_FALSE(length.isTrue());
  // Posting the length also moves the start, since start is end minus length: the minimum becomes
  // 10 - 5 = 5 and the maximum 20 - 2 = 18. That is why the start checks must follow both
  // postings.
  EXPECT_TRUE(length.apply());
  EXPECT_EQ(a->domain.lengthMin, 2);
  EXPECT_EQ(a->domain.lengthMax, 5);
  EXPECT_TRUE(length.isTrue());
  // Start now lies in [5, 18]: [0, 3] is excluded.
  EXPECT_EQ(a->domain.startMin, 5);
  EXPECT_TRUE(start.isFalse());
  // Unlike [0, 3], this range overlaps the low end of [5, 18]. Refuting it removes 5 to 7, so the
  // start minimum becomes 8.
  SIntervalRangeRestraint startLow(a, SIntervalBound::Start, 0, 7);
  EXPECT_TRUE(startLow.refute());
  EXPECT_EQ(a->domain.startMin, 8);
  // The start bound has a category of its own, while end and length share one. Sharing a category
  // does not make two restraints mergeable, as the merge test shows.
  EXPECT_EQ(start.category(), 9);
  EXPECT_EQ(end.category(), 10);
  EXPECT_EQ(length.category(), 10);
}

TEST(SRestraintTest, IntervalUpdateEqualityOrderAndInclusion) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(false, 0, 10, 0, 20, 0, 10);
  SIntervalVar* b = model.createIntervalVar(true, 0, 10, 0, 20, 0, 10);
  stest::openForPropagation(model);
  // The start lies in [0, 10], so update clips [5, 15] to [5, 10]. It is not entailed, because
  // starts 0 to 4 still violate it.
  SIntervalRangeRestraint narrowed(a, SIntervalBound::Start, 5, 15);
  narrowed.update();
  EXPECT_FALSE(narrowed.isEntailed());
  EXPECT_EQ(narrowed.lo, 5);
  EXPECT_EQ(narrowed.hi, 10);
  // This range covers the whole start domain, so update marks it entailed and leaves its bounds
  // alone; lo stays -5 and is not clipped to 0.
  SIntervalRangeRestraint covering(a, SIntervalBound::Start, -5, 15);
  covering.update();
  EXPECT_TRUE(covering.isEntailed());
  EXPECT_EQ(covering.lo, -5);
  // Absence has to come before update: a bound restraint on an absent interval is entailed
  // whatever its range, here [3, 4].
  EXPECT_TRUE(b->setAbsent());
  SIntervalRangeRestraint onAbsent(b, SIntervalBound::End, 3, 4);
  onAbsent.update();
  EXPECT_TRUE(onAbsent.isEntailed());

  const SIntervalRangeRestraint start(a, SIntervalBound::Start, 2, 3);
  const SIntervalRangeRestraint wideStart(a, SIntervalBound::Start, 0, 5);
  const SIntervalRangeRestraint end(a, SIntervalBound::End, 2, 3);
  EXPECT_TRUE(start.equals(SIntervalRangeRestraint(a, SIntervalBound::Start, 2, 3)));
  EXPECT_FALSE(start.equals(end));
  EXPECT_TRUE(wideStart.includes(start));
  EXPECT_FALSE(start.includes(wideStart));
  // Inclusion needs the same bound on both sides; [0, 5] contains [2, 3] as numbers, but one
  // speaks of the end and the other of the start.
  EXPECT_FALSE(SIntervalRangeRestraint(a, SIntervalBound::End, 0, 5).includes(start));
  // By bound, then lo, then hi.
  EXPECT_TRUE(start.less(end));
  EXPECT_TRUE(wideStart.less(start));
  EXPECT_TRUE(start.less(SIntervalRangeRestraint(a, SIntervalBound::Start, 2, 4)));
  // The order is strict, so a restraint is not less than itself.
  EXPECT_FALSE(start.less(start));
  // The variable outranks the bound: end on a comes before start on b, although start comes before
  // end on the same interval.
  EXPECT_TRUE(end.less(SIntervalRangeRestraint(b, SIntervalBound::Start, 0, 0)));
  // Presence: absent before present.
  EXPECT_TRUE(SPresenceRestraint(b, false).less(SPresenceRestraint(b, true)));
  EXPECT_FALSE(SPresenceRestraint(b, true).less(SPresenceRestraint(b, false)));
  EXPECT_TRUE(SPresenceRestraint(b, true).equals(SPresenceRestraint(b, true)));
  EXPECT_FALSE(SPresenceRestraint(b, true).equals(SPresenceRestraint(a, true)));
  // Width is the distance between the ends, not the number of values: 3 - 2 = 1 for [2, 3].
  EXPECT_EQ(start.width(), 1u);
}

TEST(SRestraintTest, PresenceOfIntervalsAndIntegers) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(true, 0, 10, 0, 10, 0, 10);
  SIntegerRangeVar* x = model.createIntegerVar(true, 0, 5);
  SIntegerBoolVar* b = model.createBoolVar(true, 0, 1);
  SIntegerEnumVar* e = model.createEnumVar(true, 0, 3);
  stest::openForPropagation(model);
  SPresenceRestraint present(a, true);
  SPresenceRestraint absent(x, false);
  // For a presence restraint the category follows the kind of variable: 0 for an integer range, 1
  // for a boolean, 2 for an enumerated variable, 3 for an interval and, further down, 4 for a
  // float.
  EXPECT_EQ(present.category(), 3);
  EXPECT_EQ(absent.category(), 0);
  EXPECT_EQ(SPresenceRestraint(b, true).category(), 1);
  EXPECT_EQ(SPresenceRestraint(e, true).category(), 2);
  EXPECT_EQ(present.width(), 1u);
  // An optional variable that is neither present nor absent leaves the restraint undecided both
  // ways. Refuting "present" then settles it as absent.
  EXPECT_FALSE(present.isTrue());
  EXPECT_FALSE(present.isFalse());
  EXPECT_TRUE(present.refute());
  EXPECT_TRUE(a->isAbsent());
  EXPECT_TRUE(present.isFalse());
  EXPECT_TRUE(absent.apply());
  EXPECT_TRUE(x->isAbsent());
  EXPECT_TRUE(absent.isTrue());
  absent.update();
  EXPECT_TRUE(absent.isEntailed());
  // A clone takes the entailed flag with it, so it needs no update of its own.
  EXPECT_TRUE(absent.clone()->isEntailed());
  // Presence restraints take no part in merging or inclusion, not even with an equal one on the
  // same variable.
  EXPECT_FALSE(present.canMerge(SPresenceRestraint(a, true)));
  EXPECT_FALSE(present.includes(SPresenceRestraint(a, true)));
  EXPECT_EQ(present.toString(), "presence(" + a->print(false) + ")");
  SFloatRangeVar* r = model.createFloatVar(true, 0.0, 1.0);
  model.saveAll();
  SPresenceRestraint floatPresent(r, true);
  EXPECT_EQ(floatPresent.category(), 4);
  rt::CountingWatch watch;
  floatPresent.subscribe(watch);
  EXPECT_EQ(watch.registrations.size(), 1u);
  EXPECT_TRUE(floatPresent.apply());
  EXPECT_TRUE(r->isPresent());
  EXPECT_TRUE(floatPresent.isTrue());
  // Settling the presence wakes the watch once.
  EXPECT_EQ(watch.calls, 1);
  // Leaves the listener list while the watch and the model are both alive; the watch, declared
  // later, is destroyed first.
  watch.detach();
  EXPECT_EQ(absent.toString(), "!presence(" + x->print(false) + ")");
}

// Update has three outcomes. A partial overlap clips the range, [3, 7] on [5, 10] giving [5, 7]; a
// covered domain sets the entailed flag and keeps the bounds; a disjoint domain leaves the empty
// range {1, -1} without entailment.
TEST(SRestraintTest, UpdateNarrowsOrEntails) {
  struct Case {
    rt::Range restraint;
    rt::Range domain;
    bool entailed;
    rt::Range after;
  };
  const std::vector<Case> cases = {
      {{3, 7}, {5, 10}, false, {5, 7}}, {{3, 7}, {4, 6}, true, {3, 7}}, {{3, 7}, {3, 7}, true, {3, 7}},
      {{3, 7}, {8, 10}, false, {1, -1}}, {{1, -1}, {0, 4}, false, {1, -1}},
  };
  for (const Case& c : cases) {
    SModel model;
    SIntegerRangeVar* x = model.createIntegerVar(false, c.domain.lo, c.domain.hi);
    SIntegerRangeRestraint r(x, c.restraint.lo, c.restraint.hi);
    // The flag is set by update and not by construction, so it is still false on [4, 6], where [3,
    // 7] already holds.
    EXPECT_FALSE(r.isEntailed());
    r.update();
    const std::string label = rt::rangeText(c.restraint.lo, c.restraint.hi) + " on " + rt::rangeText(c.domain.lo, c.domain.hi);
    EXPECT_EQ(r.isEntailed(), c.entailed) << label;
    EXPECT_EQ(r.lo, c.after.lo) << label;
    EXPECT_EQ(r.hi, c.after.hi) << label;
    EXPECT_EQ(r.clone()->isEntailed(), c.entailed) << label;
  }
}

// Ranges merge when they overlap or touch, because their union must again be one range. [1, 3] and
// [4, 9] give [1, 9], as no integer lies between them, while [1, 3] and [5, 9] would wrongly take
// in 4. The empty range {1, -1} is judged by its bounds like the rest: it merges with [0, 4],
// which starts right after -1, but not with [5, 9].
TEST(SRestraintTest, MergingAndIncludingRanges) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(false, 0, 20);
  SIntegerRangeVar* y = model.createIntegerVar(false, 0, 20);
  SIntervalVar* a = model.createIntervalVar(false, 0, 100, 0, 100, 0, 100);
  struct Case {
    rt::Range first;
    rt::Range second;
    bool mergeable;
    rt::Range merged;
  };
  const std::vector<Case> cases = {
      {{1, 3}, {4, 9}, true, {1, 9}}, {{1, 3}, {5, 9}, false, {1, 3}}, {{4, 9}, {1, 3}, true, {1, 9}},
      {{2, 8}, {3, 4}, true, {2, 8}}, {{1, -1}, {0, 4}, true, {0, 4}}, {{1, -1}, {5, 9}, false, {1, -1}},
  };
  for (const Case& c : cases) {
    SIntegerRangeRestraint r(x, c.first.lo, c.first.hi);
    const SIntegerRangeRestraint other(x, c.second.lo, c.second.hi);
    const std::string label = rt::rangeText(c.first.lo, c.first.hi) + " with " + rt::rangeText(c.second.lo, c.second.hi);
    EXPECT_EQ(r.canMerge(other), c.mergeable) << label;
    // A refused merge returns false and must leave r as it was, which the bounds below confirm.
    EXPECT_EQ(r.merge(other), c.mergeable) << label;
    EXPECT_EQ(r.lo, c.merged.lo) << label;
    EXPECT_EQ(r.hi, c.merged.hi) << label;
  }
  EXPECT_FALSE(SIntegerRangeRestraint(x, 1, 3).canMerge(SIntegerRangeRestraint(y, 2, 4)));
  EXPECT_FALSE(SIntervalRangeRestraint(a, SIntervalBound::Start, 1, 3)
                   .canMerge(SIntervalRangeRestraint(a, SIntervalBound::Length, 2, 4)));
  // End and length have the same category, so this pair shows that the bound itself is compared.
  EXPECT_FALSE(SIntervalRangeRestraint(a, SIntervalBound::End, 1, 3)
                   .canMerge(SIntervalRangeRestraint(a, SIntervalBound::Length, 2, 4)));
  EXPECT_TRUE(SIntervalRangeRestraint(a, SIntervalBound::End, 1, 3)
                  .canMerge(SIntervalRangeRestraint(a, SIntervalBound::End, 4, 4)));

  // An empty inner range is included in [0, 10], but an empty outer range does not include [2, 3].
  // Equal ranges include each other, and one value too many, 11 against 10, is enough to fail.
  struct Inclusion {
    rt::Range outer;
    rt::Range inner;
    bool includes;
  };
  const std::vector<Inclusion> inclusions = {
      {{0, 10}, {2, 3}, true}, {{2, 3}, {0, 10}, false}, {{0, 10}, {1, -1}, true},
      {{1, -1}, {2, 3}, false}, {{0, 10}, {0, 10}, true}, {{0, 10}, {5, 11}, false},
  };
  for (const Inclusion& c : inclusions) {
    EXPECT_EQ(SIntegerRangeRestraint(x, c.outer.lo, c.outer.hi).includes(SIntegerRangeRestraint(x, c.inner.lo, c.inner.hi)),
              c.includes)
        << rt::rangeText(c.outer.lo, c.outer.hi) << " includes " << rt::rangeText(c.inner.lo, c.inner.hi);
  }
  EXPECT_FALSE(SIntegerRangeRestraint(x, 0, 10).includes(SIntegerRangeRestraint(y, 2, 3)));
}

TEST(SRestraintTest, RangeTexts) {
  struct Case {
    std::int64_t lo;
    std::int64_t hi;
    std::string text;
  };
  // One value prints as an equality and one infinite side as a single comparison. With both sides
  // infinite no short form applies, and the two limits are written out as numbers.
  const std::vector<Case> cases = {
      {5, 5, " == 5"},
      {3, kSPlusInf, " >= 3"},
      {kSMinusInf, 7, " <= 7"},
      {3, 7, " in 3..7"},
      {-4, -2, " in -4..-2"},
      {kSMinusInf, kSPlusInf, " in " + std::to_string(kSMinusInf) + ".." + std::to_string(kSPlusInf)},
  };
  for (const Case& c : cases) EXPECT_EQ(formatRestraintRange(c.lo, c.hi), c.text) << c.lo << ", " << c.hi;

  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(false, 0, 20);
  SIntervalVar* a = model.createIntervalVar(false, 0, 100, 0, 100, 0, 100);
  SIntegerEnumVar* e = model.createEnumVar(false, 0, 9);
  const std::string xs = x->print(false);
  const std::string as = a->print(false);
  const std::string es = e->print(false);
  EXPECT_EQ(SIntegerRangeRestraint(x, 3, 7).toString(), xs + " in 3..7");
  EXPECT_EQ(SIntervalRangeRestraint(a, SIntervalBound::Start, 4, 4).toString(), "start(" + as + ") == 4");
  EXPECT_EQ(SIntervalRangeRestraint(a, SIntervalBound::End, 4, kSPlusInf).toString(), "end(" + as + ") >= 4");
  EXPECT_EQ(SIntervalRangeRestraint(a, SIntervalBound::Length, kSMinusInf, 6).toString(), "length(" + as + ") <= 6");
  EXPECT_EQ(SIntegerEnumRestraint(e, 3, 3, false).toString(), es + " == 3");
  EXPECT_EQ(SIntegerEnumRestraint(e, 3, 3, true).toString(), es + " != 3");
  // The bounds 1 and -1 build an empty set, which is then replaced through values. This is how
  // these tests get sets with gaps, which the constructor's lo and hi cannot express.
  SIntegerEnumRestraint set(e, 1, -1, false);
  set.values = SEnumDomain({1, 2, 3, 5});
  // The run 1, 2, 3 folds to 1..3 and 5 stands alone. Changing negated or values afterwards
  // changes the next text, so nothing is cached at construction.
  EXPECT_EQ(set.toString(), es + " in {1..3, 5}");
  set.negated = 1;
  EXPECT_EQ(set.toString(), es + " not in {1..3, 5}");
  set.values = SEnumDomain();
  EXPECT_EQ(set.toString(), es + " not in {}");
}

TEST(SRestraintTest, EnumeratedConstructionClipsToTheVariable) {
  SModel model;
  SIntegerEnumVar* e = model.createEnumVar(false, 2, 8);
  // The requested 0 to 5 is cut to the variable's own 2 to 8, leaving {2..5}. Its width is 5 - 2 =
  // 3 although it holds four values.
  const SIntegerEnumRestraint inside(e, 0, 5, false);
  EXPECT_EQ(inside.values.print(), "{2..5}");
  EXPECT_EQ(inside.width(), 3u);
  // Nothing of 9 to 12 lies in the domain, so the set takes the standard empty form, minimum 1 and
  // maximum -1.
  const SIntegerEnumRestraint outside(e, 9, 12, false);
  EXPECT_TRUE(outside.values.empty());
  EXPECT_EQ(outside.values.min, 1);
  EXPECT_EQ(outside.values.max, -1);
  EXPECT_EQ(outside.values.base, 0);
  // Bounds given in the wrong order are kept as 5 and 3, not rewritten to 1 and -1, so an empty
  // set can have more than one pair of bounds.
  const SIntegerEnumRestraint inverted(e, 5, 3, true);
  EXPECT_EQ(inverted.values.min, 5);
  EXPECT_EQ(inverted.values.max, 3);
  EXPECT_EQ(inverted.values.base, 0);
  EXPECT_EQ(inside.category(), 8);
  // A plain range restraint on an enumerated variable has the category of the enumerated
  // restraints: the variable's kind decides, not the restraint's class.
  EXPECT_EQ(SIntegerRangeRestraint(e, 0, 5).category(), 8);
}

TEST(SRestraintTest, EnumeratedTruthAndPosting) {
  SModel model;
  SIntegerEnumVar* e = model.createEnumVar(false, 0, 9);
  stest::openForPropagation(model);
  SIntegerEnumRestraint in(e, 1, -1, false);
  in.values = SEnumDomain({2, 4, 6});
  SIntegerEnumRestraint notIn(e, 1, -1, true);
  notIn.values = SEnumDomain({2, 4, 6});
  EXPECT_FALSE(in.isTrue());
  EXPECT_FALSE(in.isFalse());
  EXPECT_FALSE(notIn.isTrue());
  EXPECT_FALSE(notIn.isFalse());
  // Refuting "not in" posts "in". An enumerated domain can hold holes, so exactly {2, 4, 6}
  // remains, where a range variable would keep 2 to 6.
  EXPECT_TRUE(notIn.refute());
  EXPECT_EQ(e->domain().print(), "{2, 4, 6}");
  EXPECT_TRUE(in.isTrue());
  EXPECT_TRUE(notIn.isFalse());
  in.update();
  EXPECT_TRUE(in.isEntailed());
  // Each posting builds on the one before: removing 4 from the middle leaves {2, 6}, removing 6
  // leaves {2}, and asking for 4 after that must conflict.
  SIntegerEnumRestraint four(e, 4, 4, false);
  EXPECT_TRUE(four.refute());
  EXPECT_EQ(e->domain().print(), "{2, 6}");
  SIntegerEnumRestraint notSix(e, 6, 6, true);
  EXPECT_TRUE(notSix.apply());
  EXPECT_EQ(e->domain().print(), "{2}");
  EXPECT_FALSE(four.apply());
  EXPECT_NE(model.conflict, nullptr);
}

TEST(SRestraintTest, EnumeratedEqualityOrderAndInclusion) {
  SModel model;
  SIntegerEnumVar* e = model.createEnumVar(false, 0, 9);
  SIntegerEnumVar* f = model.createEnumVar(false, 0, 9);
  // Sets the values after construction and returns a clone, since the local restraint ends with
  // the call.
  auto make = [](SIntegerEnumVar* var, std::vector<std::int64_t> values, bool negated) {
    SIntegerEnumRestraint r(var, 1, -1, negated);
    r.values = SEnumDomain(values);
    return r.clone();
  };
  const auto a = make(e, {1, 2, 3}, false);
  const auto b = make(e, {1, 2, 3}, false);
  const auto c = make(e, {1, 2}, false);
  const auto an = make(e, {1, 2, 3}, true);
  const auto cn = make(e, {1, 2}, true);
  EXPECT_TRUE(a->equals(*b));
  EXPECT_FALSE(a->equals(*c));
  EXPECT_FALSE(a->equals(*an));
  EXPECT_TRUE(a->includes(*c));
  EXPECT_FALSE(c->includes(*a));
  // Negation turns inclusion round: "not in {1, 2}" accepts 3, which "not in {1, 2, 3}" rejects,
  // so the shorter list is the wider statement.
  EXPECT_TRUE(cn->includes(*an));
  EXPECT_FALSE(an->includes(*cn));
  EXPECT_FALSE(a->includes(*cn));
  // Not negated before negated, then by the text of the sets.
  EXPECT_TRUE(a->less(*an));
  EXPECT_FALSE(an->less(*a));
  // Exactly one direction may hold. The texts part at their third character, where the comma sorts
  // before the full stop.
  EXPECT_TRUE(c->less(*a) != a->less(*c));
  EXPECT_TRUE(c->less(*a));  // "{1, 2}" < "{1..3}" byte-wise
  // Variables with different model indexes sort by index, whatever the kind.
  const auto onF = make(f, {0}, false);
  const SIntegerRangeRestraint rangeOnE(e, 0, 3);
  const SIntegerRangeRestraint rangeOnF(f, 0, 3);
  // The cross-kind checks below rest on e having the lower index, so the test stops here if it
  // does not.
  ASSERT_LT(e->id, f->id);
  EXPECT_TRUE(rangeOnE.less(*onF));
  EXPECT_FALSE(onF->less(rangeOnE));
  EXPECT_TRUE(a->less(rangeOnF));
  EXPECT_FALSE(rangeOnF.less(*a));
  EXPECT_FALSE(a->less(*a));
}

namespace restraint_test {

// Whether the restraint holds with the variable fixed at v, read from the
// engine: the model is brought back to its saved state, the variable fixed,
// and the restraint asked.
bool holdsAt(SModel& model, SIntegerEnumVar* e, const SRestraint& r, std::int64_t v) {
  // The previous call left e fixed at another value; without this reset, fixing it at v would
  // conflict. The value v must also lie in e's saved domain.
  EXPECT_TRUE(model.propagateFromScratch(false));
  e->setRange(v, v);
  EXPECT_EQ(model.conflict, nullptr);
  return r.isTrue();
}

std::string setText(const std::set<std::int64_t>& values) {
  std::ostringstream out;
  out << "{";
  for (std::int64_t v : values) out << ' ' << v;
  out << " }";
  return out.str();
}

}  // namespace restraint_test

// Compares each merge with the plain logical "or", value by value. The domain -2 to 8 is wider
// than the drawn values 0 to 5, so negated sets are also tested at values that neither set
// mentions.
TEST(SRestraintTest, EnumeratedMergeIsTheExactDisjunctionForEveryPolarity) {
  SModel model;
  SIntegerEnumVar* e = model.createEnumVar(false, -2, 8);
  stest::openForPropagation(model);
  // A fixed seed gives the same sets on each run, so a failing label can be reproduced.
  std::mt19937 random(20261229);
  int mixedResults = 0;
  for (int trial = 0; trial < 60; ++trial) {
    std::set<std::int64_t> s;
    std::set<std::int64_t> t;
    for (std::int64_t v = 0; v < 6; ++v) {
      if (random() % 2 == 0) s.insert(v);
      if (random() % 2 == 0) t.insert(v);
    }
    // Bit 0 negates the first set and bit 1 the second, so one pair of sets goes through all four
    // combinations.
    for (int polarity = 0; polarity < 4; ++polarity) {
      const bool sNegated = (polarity & 1) != 0;
      const bool tNegated = (polarity & 2) != 0;
      SIntegerEnumRestraint first(e, 1, -1, sNegated);
      // An empty draw keeps the empty set that the constructor made.
      if (!s.empty()) first.values = SEnumDomain(std::vector<std::int64_t>(s.begin(), s.end()));
      SIntegerEnumRestraint second(e, 1, -1, tNegated);
      if (!t.empty()) second.values = SEnumDomain(std::vector<std::int64_t>(t.begin(), t.end()));
      // Merging changes the restraint it is called on, so it is done on a clone and first keeps
      // its own values.
      const auto merged = first.clone();
      ASSERT_TRUE(merged->canMerge(second));
      ASSERT_TRUE(merged->merge(second));
      const std::string label = std::string(sNegated ? "not in " : "in ") + rt::setText(s) + " or " +
                                (tNegated ? "not in " : "in ") + rt::setText(t) + " gave " + merged->toString();
      if (sNegated != tNegated) ++mixedResults;
      for (std::int64_t v = -2; v <= 8; ++v) {
        const bool inS = s.count(v) != 0;
        const bool inT = t.count(v) != 0;
        // Comparing membership with the negation flag gives the truth of one side. For "not in {1,
        // 2}" or "in {1}" at 1, the first side is false and the second true, so the merge must
        // hold.
        const bool expected = (inS != sNegated) || (inT != tNegated);
        EXPECT_EQ(rt::holdsAt(model, e, *merged, v), expected) << label << " at " << v;
      }
    }
  }
  // Guards the test itself: mixed polarities must really have been tried.
  EXPECT_GT(mixedResults, 0);
}

TEST(SRestraintTest, EnumeratedMergeWithARangeOnTheSameVariable) {
  SModel model;
  SIntegerEnumVar* e = model.createEnumVar(false, 0, 9);
  SIntegerEnumVar* f = model.createEnumVar(false, 0, 9);
  SIntegerEnumRestraint notIn(e, 1, -1, true);
  notIn.values = SEnumDomain({1, 2, 5, 6});
  const SIntegerRangeRestraint range(e, 2, 5);
  // The merged statement rejects what both sides reject. The range accepts 2 and 5, so these leave
  // the forbidden set and 1 and 6 stay.
  ASSERT_TRUE(notIn.merge(range));
  // x not in {1, 2, 5, 6} or x in [2, 5] is x not in {1, 6}.
  EXPECT_EQ(notIn.negated, 1);
  EXPECT_EQ(notIn.values.print(), "{1, 6}");
  EXPECT_FALSE(notIn.canMerge(SIntegerRangeRestraint(f, 2, 5)));
  // A range without a finite end is refused, even though the variable stops at 9.
  EXPECT_FALSE(notIn.canMerge(SIntegerRangeRestraint(e, 0, kSPlusInf)));
  // Merging is one-sided: the enumerated restraint can absorb a range, but a range cannot absorb
  // the set.
  EXPECT_FALSE(SIntegerRangeRestraint(e, 2, 5).canMerge(notIn));
}

TEST(SRestraintTest, SubscribedWatchesHearTheirVariableAndLeaveAllLists) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(false, 0, 10);
  SIntegerEnumVar* e = model.createEnumVar(false, 0, 10);
  stest::openForPropagation(model);
  rt::CountingWatch first;
  rt::CountingWatch second;
  // The restraints are temporaries that end with their statements; the registrations they make
  // belong to the watch and stay.
  SIntegerRangeRestraint(x, 2, 4).subscribe(first);
  SIntegerRangeRestraint(x, 5, 6).subscribe(second);
  SIntegerEnumRestraint(e, 3, 3, false).subscribe(first);
  // Two subscriptions made three registrations, so one subscription may register more than once,
  // and detach has to undo each of them.
  EXPECT_EQ(first.registrations.size(), 3u);
  // Both watches are called although neither range is decided on [1, 10]: a watch hears bound
  // changes, not changes of truth.
  x->setMin(1);
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(second.calls, 1);
  first.detach();
  EXPECT_FALSE(first.isAttached());
  EXPECT_EQ(x->boundsListeners.size(), 1u);
  // The second watch moved from slot 1 to slot 0 when the first left. Its stored position must
  // follow, or its own detach would look in the wrong slot.
  EXPECT_EQ(second.registrations[0].position, 0u);
  x->setMin(2);
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(second.calls, 2);
  // The first watch had subscribed to e as well, so its unchanged count shows that one detach left
  // the lists of both variables.
  e->removeValue(5);
  EXPECT_EQ(first.calls, 1);
  second.detach();
  EXPECT_TRUE(x->boundsListeners.empty());
}

TEST(SRestraintTest, WatchesLeaveListsHoldingLaterListeners) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(false, 0, 10);
  stest::openForPropagation(model);
  rt::CountingWatch first;
  rt::CountingWatch second;
  rt::CountingWatch third;
  first.attach(x->boundsListeners);
  second.attach(x->boundsListeners);
  third.attach(x->boundsListeners);
  // The last entry is a watch: it takes the place of the one leaving.
  first.detach();
  ASSERT_EQ(x->boundsListeners.size(), 2u);
  EXPECT_EQ(x->boundsListeners[0], &third);
  EXPECT_EQ(third.registrations[0].position, 0u);
  EXPECT_EQ(second.registrations[0].position, 1u);
  // An ordinary listener registered after the watches: a leaving watch is
  // erased in place and the watches behind it learn their new positions.
  int plainCalls = 0;
  x->boundsListeners.push_back(stest::makeListener(model, [&plainCalls] {
    ++plainCalls;
    return false;
  }));
  // The list is third, second, plain. Its last entry is no watch, so nothing is swapped into the
  // gap: second shifts from slot 1 to slot 0 and the plain listener keeps its place behind it.
  third.detach();
  ASSERT_EQ(x->boundsListeners.size(), 2u);
  EXPECT_EQ(x->boundsListeners[0], &second);
  EXPECT_EQ(second.registrations[0].position, 0u);
  // First and third left before any bound moved, so they stay at zero, while second and the plain
  // listener each hear this change once.
  x->setMin(3);
  EXPECT_EQ(first.calls, 0);
  EXPECT_EQ(second.calls, 1);
  EXPECT_EQ(third.calls, 0);
  EXPECT_EQ(plainCalls, 1);
  second.detach();
  ASSERT_EQ(x->boundsListeners.size(), 1u);
  // With second gone as well, just the plain listener is still called.
  x->setMin(4);
  EXPECT_EQ(second.calls, 1);
  EXPECT_EQ(plainCalls, 2);
}

}  // namespace vorlan::scheduling
