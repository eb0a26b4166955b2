// Gap objects of a whole model: exclusions against a per-value array,
// resets to the current domains, the records of refuted restraints, and the
// nogoods that record their refutations there.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "scheduling/constraints/networks/SNogood.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"
#include "scheduling/search/decisions/SRestraint.h"
#include "scheduling/search/decisions/SVarGaps.h"

namespace vorlan::scheduling {
namespace gaps_set_test {

// Also the answer of nextAllowed when no allowed value is left above the query.
constexpr std::int64_t kPlusInf = std::numeric_limits<std::int64_t>::max();
// One above the smallest 64-bit value, which makes it the exact negative of kPlusInf. It is the
// answer of prevAllowed when nothing is left below.
constexpr std::int64_t kMinusInf = std::numeric_limits<std::int64_t>::min() + 1;

// The allowed values of [0, 30] one by one; nothing outside is allowed.
struct AllowedArray {
  // The index is the value itself, hence 31 entries for 0 to 30.
  std::vector<bool> allowed = std::vector<bool>(31, true);
  bool at(std::int64_t v) const { return v >= 0 && v <= 30 && allowed[static_cast<std::size_t>(v)]; }
  // Clamps the range to the array first. A range with lo above hi leaves the loop without a pass
  // and excludes nothing.
  void exclude(std::int64_t lo, std::int64_t hi) {
    for (std::int64_t v = std::max<std::int64_t>(lo, 0); v <= std::min<std::int64_t>(hi, 30); ++v) {
      allowed[static_cast<std::size_t>(v)] = false;
    }
  }
  // The smallest allowed value at or above v, so an allowed v is its own answer; prev mirrors this
  // downward.
  std::int64_t next(std::int64_t v) const {
    for (std::int64_t u = std::max<std::int64_t>(v, 0); u <= 30; ++u) {
      if (at(u)) return u;
    }
    return kPlusInf;
  }
  std::int64_t prev(std::int64_t v) const {
    for (std::int64_t u = std::min<std::int64_t>(v, 30); u >= 0; --u) {
      if (at(u)) return u;
    }
    return kMinusInf;
  }
};

}  // namespace gaps_set_test

namespace gst = gaps_set_test;

TEST(SVarGapsSetTest, ExclusionsAgreeWithAValueArray) {
  std::mt19937_64 rng(141);
  for (int round = 0; round < 200; ++round) {
    SModel model;
    SIntegerGaps gaps(model, model.createIntegerVar(false, 0, 30));
    // Loads the windows from the domain. Before a reset values outside [0, 30] would still count
    // as allowed, and the comparison with the array would fail.
    gaps.reset();
    gst::AllowedArray array;
    std::ostringstream log;
    for (int step = 0; step < 8; ++step) {
      // Ranges may reach past [0, 30], cover several windows, or be empty.
      const auto lo = static_cast<std::int64_t>(rng() % 36) - 3;
      // Runs from lo - 1, which is an empty range, to lo + 7, which is eight values.
      const std::int64_t hi = lo + static_cast<std::int64_t>(rng() % 9) - 1;
      log << "exclude[" << lo << "," << hi << "] ";
      gaps.exclude(lo, hi);
      array.exclude(lo, hi);
      // Queries after each exclusion, not just after the last, so that the log ends with the step
      // that broke the agreement.
      for (std::int64_t v = -3; v <= 33; ++v) {
        ASSERT_EQ(gaps.nextAllowed(v), array.next(v)) << log.str() << "next " << v;
        ASSERT_EQ(gaps.prevAllowed(v), array.prev(v)) << log.str() << "prev " << v;
      }
    }
  }
}

TEST(SVarGapsSetTest, ExclusionEdgeCases) {
  // The expected next and prev are the nearest allowed values on either side of the query.
  // Excluding 3..5 and asking at 4 gives 6 and 2; asking at an allowed value returns it twice.
  struct Case {
    std::int64_t lo, hi;  // excluded from the values 0 .. 10
    std::int64_t query;
    std::int64_t next, prev;
  };
  for (const Case& c : std::vector<Case>{{3, 5, 4, 6, 2},
                                         {3, 5, 5, 6, 2},
                                         {5, 3, 4, 4, 4},  // empty range: nothing
                                         {0, 10, 5, gst::kPlusInf, gst::kMinusInf},
                                         {-100, 4, 0, 5, gst::kMinusInf},
                                         {7, gst::kPlusInf, 9, gst::kPlusInf, 6},
                                         {gst::kMinusInf, gst::kPlusInf, 0, gst::kPlusInf, gst::kMinusInf}}) {
    SModel model;
    SIntegerGaps gaps(model, model.createIntegerVar(false, 0, 10));
    gaps.reset();
    gaps.exclude(c.lo, c.hi);
    EXPECT_EQ(gaps.nextAllowed(c.query), c.next) << c.lo << ".." << c.hi << " at " << c.query;
    EXPECT_EQ(gaps.prevAllowed(c.query), c.prev) << c.lo << ".." << c.hi << " at " << c.query;
  }
}

TEST(SVarGapsSetTest, ExcludingTheMiddleSplitsTheWindow) {
  SModel model;
  SIntegerGaps gaps(model, model.createIntegerVar(false, 0, 10));
  gaps.reset();
  gaps.exclude(3, 5);
  std::vector<std::uint32_t> nodes;
  // Collects indices into the node array, not the nodes themselves, which is why the checks below
  // go through windows.nodes.
  gaps.windows.collectOverlapping(gaps.windows.root, gst::kMinusInf, gst::kPlusInf, nodes);
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(gaps.windows.nodes[nodes[0]].start, 0);
  // The end of a window is exclusive: 0..10 is stored as [0, 11), and taking out 3..5 leaves [0,
  // 3) and [6, 11).
  EXPECT_EQ(gaps.windows.nodes[nodes[0]].end, 3);
  EXPECT_EQ(gaps.windows.nodes[nodes[1]].start, 6);
  EXPECT_EQ(gaps.windows.nodes[nodes[1]].end, 11);
}

TEST(SVarGapsSetTest, ResetTakesTheCurrentRangeAndCountsAStep) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(false, 0, 20);
  SIntegerGaps gaps(model, x);
  stest::openForPropagation(model);
  // Wipes out every value of the domain. The reset below must forget this and rebuild from the
  // range [4, 9] alone.
  gaps.exclude(0, 100);
  x->setMin(4);
  x->setMax(9);
  const std::uint32_t ticks = model.tickCount;
  gaps.reset();
  EXPECT_EQ(model.tickCount, ticks + 1);
  EXPECT_EQ(gaps.nextAllowed(-50), 4);
  EXPECT_EQ(gaps.prevAllowed(50), 9);
  EXPECT_EQ(model.conflict, nullptr);
}

TEST(SVarGapsSetTest, ResetOfAnUnboundedVariableStaysOffTheInfinities) {
  SModel model;
  SIntegerGaps gaps(model, model.createIntegerVar(false, gst::kMinusInf, gst::kPlusInf));
  gaps.reset();
  EXPECT_EQ(gaps.nextAllowed(std::numeric_limits<std::int64_t>::min()), gst::kMinusInf + 1);
  // The exclusive end stops at kPlusInf - 1, so the last allowed value is one less. An infinite
  // bound is thus never handed out as an allowed value.
  EXPECT_EQ(gaps.prevAllowed(gst::kPlusInf), gst::kPlusInf - 2);
}

TEST(SVarGapsSetTest, ResetOfAnEmptyPresentVariableRaisesTheConflict) {
  SModel model;
  // The bounds cross from the start and the variable cannot be absent, so reset itself has to
  // report the failure, with x as the culprit.
  SIntegerRangeVar* x = model.createIntegerVar(false, 5, 3);
  SIntegerGaps gaps(model, x);
  gaps.reset();
  EXPECT_TRUE(x->isFailed());
  EXPECT_EQ(model.conflict, x);
  // The windows are left as they were.
  EXPECT_EQ(gaps.nextAllowed(100), 100);
}

TEST(SVarGapsSetTest, IntervalResetsReadTheirPart) {
  struct Case {
    std::uint8_t part;
    std::int64_t next, prev;  // of the queries -1000 and 1000
  };
  // start in [2, 40], end in [7, 60], length in [5, 30] after normalising.
  for (const Case& c : std::vector<Case>{{SIntervalGaps::kStart, 2, 40},
                                         {SIntervalGaps::kLength, 5, 30},
                                         {SIntervalGaps::kEnd, 7, 60}}) {
    SModel model;
    // The bounds already agree with each other: 2 + 5 = 7 is the earliest end, and no other limit
    // gets tighter. Each part can therefore be recognised by its own numbers.
    SIntervalVar* a = model.createIntervalVar(false, 2, 40, 7, 60, 5, 30);
    SIntervalGaps gaps(model, a, c.part);
    stest::openForPropagation(model);
    gaps.reset();
    EXPECT_EQ(gaps.nextAllowed(-1000), c.next) << int{c.part};
    EXPECT_EQ(gaps.prevAllowed(1000), c.prev) << int{c.part};
  }
}

TEST(SVarGapsSetTest, ResetOfAnAbsentIntervalDoesNothing) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(true, 0, 10, 0, 20, 0, 20);
  SIntervalGaps gaps(model, a, SIntervalGaps::kStart);
  stest::openForPropagation(model);
  a->setAbsent();
  gaps.reset();
  EXPECT_EQ(model.conflict, nullptr);
  // Far below the start range and still allowed, which shows that the windows were not loaded from
  // the absent interval.
  EXPECT_EQ(gaps.nextAllowed(-1000), -1000);
}

// Records are looked up by the index of the variable. Intervals have one for the start and one for
// the length, but none for the end.
TEST(SVarGapsSetTest, TheSetHoldsOneRecordPerVariableAndPart) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(false, 0, 10);
  SIntegerRangeVar* y = model.createIntegerVar(false, 0, 10);
  SIntervalVar* a = model.createIntervalVar(false, 0, 10, 0, 20, 0, 20);
  SVarGapsSet set(model);
  ASSERT_EQ(set.integers.size(), 2u);
  // The model's own absent interval has its records too.
  ASSERT_EQ(set.starts.size(), model.intervalVars.size());
  ASSERT_EQ(set.lengths.size(), model.intervalVars.size());
  EXPECT_EQ(set.integerGaps(x->integerIndex).var, x);
  EXPECT_EQ(set.integerGaps(y->integerIndex).var, y);
  EXPECT_EQ(set.startGaps(a->intervalIndex).part, SIntervalGaps::kStart);
  EXPECT_EQ(set.lengthGaps(a->intervalIndex).part, SIntervalGaps::kLength);
  // Creating the set already attaches one watch per record, so nobody has to do it by hand.
  for (const SIntegerGaps& gaps : set.integers) EXPECT_EQ(gaps.watches.size(), 1u);
  const std::uint32_t ticks = model.tickCount;
  set.resetAll();
  // One step per record: two integers, plus a start and a length for each interval. The absent
  // interval counts as well, although its reset changes no window.
  EXPECT_EQ(model.tickCount, ticks + 2 + 2 * model.intervalVars.size());
  EXPECT_EQ(set.integerGaps(x->integerIndex).nextAllowed(-5), 0);
  EXPECT_EQ(set.lengthGaps(a->intervalIndex).prevAllowed(100), 20);
}

// Excludes the range of a refuted restraint from the record of its variable. All three records are
// queried after each case, so an exclusion that lands on the wrong one shows up too. Refuting x in
// 0..3 moves only the answer for x, to 4.
TEST(SVarGapsSetTest, RefutedRestraintsAreRecordedOnTheirRecord) {
  struct Case {
    int which;  // 0 x, 1 start of a, 2 length of a, 3 end of a
    std::int64_t lo, hi;
    std::int64_t xNext, startNext, lengthNext;  // nextAllowed(0) afterwards
  };
  for (const Case& c : std::vector<Case>{{0, 0, 3, 4, 0, 0},
                                         {1, 0, 2, 0, 3, 0},
                                         {2, 0, 5, 0, 0, 6},
                                         // No record holds the end: it is
                                         // not taken for the length.
                                         {3, 0, 5, 0, 0, 0}}) {
    SModel model;
    SIntegerRangeVar* x = model.createIntegerVar(false, 0, 10);
    SIntervalVar* a = model.createIntervalVar(false, 0, 10, 0, 20, 0, 20);
    SVarGapsSet set(model);
    set.resetAll();
    std::unique_ptr<SRestraint> r;
    if (c.which == 0) {
      r = std::make_unique<SIntegerRangeRestraint>(x, c.lo, c.hi);
    } else {
      const SIntervalBound bound = c.which == 1   ? SIntervalBound::Start
                                   : c.which == 2 ? SIntervalBound::Length
                                                  : SIntervalBound::End;
      r = std::make_unique<SIntervalRangeRestraint>(a, bound, c.lo, c.hi);
    }
    set.excludeRestraint(*r);
    EXPECT_EQ(set.integerGaps(x->integerIndex).nextAllowed(0), c.xNext) << c.which;
    EXPECT_EQ(set.startGaps(a->intervalIndex).nextAllowed(0), c.startNext) << c.which;
    EXPECT_EQ(set.lengthGaps(a->intervalIndex).nextAllowed(0), c.lengthNext) << c.which;
  }
}

TEST(SVarGapsSetTest, TheSetsWatchesKeepBoundsOffRecordedValues) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(false, 0, 10);
  SIntervalVar* a = model.createIntervalVar(false, 0, 10, 0, 20, 0, 20);
  SVarGapsSet set(model);
  stest::openForPropagation(model);
  set.resetAll();
  set.excludeRestraint(SIntegerRangeRestraint(x, 2, 6));
  set.excludeRestraint(SIntervalRangeRestraint(a, SIntervalBound::Start, 5, 8));
  x->setMin(1);
  // 7 falls into the recorded 5..8, so the latest start drops further, to 4.
  a->setStartMax(7);
  ASSERT_EQ(model.conflict, nullptr);
  EXPECT_EQ(x->getMin(), 1);
  // A minimum of 1 was allowed and stayed, but 2 is the first recorded value, so the bound jumps
  // over 2..6 to 7.
  x->setMin(2);
  EXPECT_EQ(x->getMin(), 7);
  EXPECT_EQ(a->domain.startMax, 4);
  // The last allowed values go: the domain empties.
  set.excludeRestraint(SIntegerRangeRestraint(x, 7, 10));
  // x has the minimum 7 by now. With 7..10 recorded as well, the nearest allowed value below 9 is
  // 1, which lies under that minimum.
  x->setMax(9);
  EXPECT_NE(model.conflict, nullptr);
}

// The nogood forbids x in 0..4 together with y in 0..2. Once x is at most 3 the first literal
// surely holds, so the second is refuted and y must be at least 3.
TEST(SVarGapsSetTest, ANogoodRecordsWhatItRefutes) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(false, 0, 10);
  SIntegerRangeVar* y = model.createIntegerVar(false, 0, 10);
  SVarGapsSet set(model);
  stest::openForPropagation(model);
  set.resetAll();
  // Declared before the nogood that is built on it, so it is destroyed after it.
  SNogoodStore store;
  std::vector<std::unique_ptr<SRestraint>> literals;
  literals.push_back(std::make_unique<SIntegerRangeRestraint>(x, 0, 4));
  literals.push_back(std::make_unique<SIntegerRangeRestraint>(y, 0, 2));
  // Takes over the literals; the local vector must not be used afterwards.
  SNogood nogood(std::move(literals), store);
  // Set before the watches start, so that the first refutation is already recorded.
  nogood.gaps = &set;
  nogood.initWatches();
  x->setMax(3);
  ASSERT_EQ(model.conflict, nullptr);
  EXPECT_EQ(y->getMin(), 3);
  EXPECT_EQ(nogood.propagationCount, 1u);
  EXPECT_EQ(set.integerGaps(y->integerIndex).nextAllowed(0), 3);
  // Only the refuted literal leaves a record. The one that holds says nothing against the values
  // of x, so 0 stays allowed.
  EXPECT_EQ(set.integerGaps(x->integerIndex).nextAllowed(0), 0);
}

}  // namespace vorlan::scheduling
