/*
 * Checks the constraints that keep an integer value, or a whole interval, within the segments of a
 * constant set. The random tests post one constraint on a fresh model, close it and compare the
 * remaining bounds with those found by trying every value, or every start and length. Integer
 * bounds must match exactly, while interval bounds may be wider than the placements but may not
 * cut one off. When nothing fits, an optional variable has to become absent and a mandatory one
 * has to give a conflict. Small fixed cases cover the posted classes, the saved cursor and the
 * direct pull.
 */
#include "scheduling/constraints/intervals/SWithinCts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "scheduling/constraints/SConstantIntervalSet.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {
namespace swithin_test {

using Segments = std::vector<std::pair<std::int64_t, std::int64_t>>;

std::string segmentsText(const Segments& segments) {
  std::string text;
  for (const auto& [lo, hi] : segments) text += "[" + std::to_string(lo) + "," + std::to_string(hi) + "] ";
  return text;
}

Segments randomSegments(std::mt19937& rng) {
  Segments segments;
  // Zero segments is a wanted case: nothing fits, so the variable must become absent or conflict.
  // Segments come in any order and may overlap, and the tests hand them to the set as drawn.
  const int count = std::uniform_int_distribution<int>(0, 4)(rng);
  for (int k = 0; k < count; ++k) {
    const std::int64_t lo = std::uniform_int_distribution<int>(0, 30)(rng);
    // Now and then an empty segment.
    const std::int64_t hi = lo + std::uniform_int_distribution<int>(-2, 8)(rng);
    segments.emplace_back(lo, hi);
  }
  return segments;
}

// Both ends belong to a segment. An empty one, such as [7, 5], matches no value.
bool inSome(const Segments& segments, std::int64_t v) {
  return std::any_of(segments.begin(), segments.end(), [v](const auto& s) { return s.first <= v && v <= s.second; });
}

}  // namespace swithin_test

namespace sw = swithin_test;

TEST(SWithinCtsTest, PostsBuildTheirClasses) {
  SModel model;
  auto* set = model.create<SConstantIntervalSet>(sw::Segments{{0, 5}, {10, 20}});
  SIntegerVar* x = model.createIntegerVar(false, 0, 30);
  SIntervalVar* a = model.createIntervalVar(false, 0, 30, 0, 40, 2, 4);
  // Positions are taken relative to this count, so the test does not depend on what a new model
  // already contains.
  const std::size_t before = model.constraints.size();
  model.postWithin(x, set);
  model.postIntervalWithin(a, set);
  ASSERT_EQ(model.constraints.size(), before + 2);
  auto* integerCt = dynamic_cast<SIntegerWithinCt*>(model.constraints[before]);
  auto* intervalCt = dynamic_cast<SIntervalWithinCt*>(model.constraints[before + 1]);
  ASSERT_NE(integerCt, nullptr);
  ASSERT_NE(intervalCt, nullptr);
  EXPECT_EQ(integerCt->classCode(), 43);
  EXPECT_EQ(intervalCt->classCode(), 44);
  // The text after the short name must have the relation at index 1, that is, after exactly one
  // character.
  EXPECT_EQ(integerCt->print(true).substr(integerCt->print(false).size()).find("within(" + x->print(false) + ", " +
                                                                                 set->print(false) + ")"),
            1u);
  model.close();
  EXPECT_EQ(model.conflict, nullptr);
  EXPECT_EQ(x->getMin(), 0);
  // The largest value of the set is 20, so the maximum drops from 30 to 20. The interval's end
  // drops from 40 to 20 for the same reason.
  EXPECT_EQ(x->getMax(), 20);
  EXPECT_EQ(a->domain.endMax, 20);
}

// Integer within against the values themselves: after the initial
// propagation and after each narrowing the bounds are the nearest values
// of the set inside them, and a variable without such a value is absent
// (a conflict when it is present).
TEST(SWithinCtsTest, IntegerBoundsAgainstTheValues) {
  std::mt19937 rng(404);
  for (int round = 0; round < 300; ++round) {
    const sw::Segments segments = sw::randomSegments(rng);
    const bool optional = round % 3 == 0;
    // lo and hi follow the domain that x should have through all steps of the round; the scan
    // below runs over them.
    std::int64_t lo = std::uniform_int_distribution<int>(-3, 25)(rng);
    std::int64_t hi = lo + std::uniform_int_distribution<int>(0, 15)(rng);
    SModel model;
    auto* set = model.create<SConstantIntervalSet>(segments);
    SIntegerVar* x = model.createIntegerVar(optional, lo, hi);
    model.postWithin(x, set);
    model.close();
    std::string steps;
    for (int step = 0; step < 4; ++step) {
      SCOPED_TRACE("round " + std::to_string(round) + " segments " + sw::segmentsText(segments) + (optional ? "optional " : "") +
                   "x in [" + std::to_string(lo) + "," + std::to_string(hi) + "]" + steps);
      // These starting values are crossed on purpose: if no value of the range is in the set, last
      // stays below first.
      std::int64_t first = kSPlusInf;
      std::int64_t last = kSMinusInf;
      for (std::int64_t v = lo; v <= hi; ++v) {
        if (!sw::inSome(segments, v)) continue;
        first = std::min(first, v);
        last = std::max(last, v);
      }
      if (last < first) {
        if (optional) {
          EXPECT_TRUE(x->isAbsent());
        } else {
          EXPECT_NE(model.conflict, nullptr);
        }
        // Nothing is left to narrow once the variable is absent or the model has failed.
        break;
      }
      ASSERT_EQ(model.conflict, nullptr);
      ASSERT_FALSE(x->isAbsent());
      EXPECT_EQ(x->getMin(), first);
      EXPECT_EQ(x->getMax(), last);
      // Narrow further and check again.
      if (step % 2 == 0) {
        // The new minimum is clamped to first..last, so the narrowing itself can't empty the
        // domain: with last at 20, a draw of 25 becomes 20. It may still fall into a gap, which is
        // the case of interest.
        lo = std::max(first, static_cast<std::int64_t>(std::uniform_int_distribution<int>(0, 30)(rng)));
        if (lo > last) lo = last;
        x->setMin(lo);
        hi = last;
        steps += " min " + std::to_string(lo);
      } else {
        hi = std::min(last, static_cast<std::int64_t>(std::uniform_int_distribution<int>(0, 30)(rng)));
        if (hi < first) hi = first;
        x->setMax(hi);
        lo = first;
        steps += " max " + std::to_string(hi);
      }
      // Setting a bound inside a gap moves it on. With segments [0,2] and [6,8], a minimum of 3
      // becomes 6, and the next scan starts from there.
      lo = std::max(lo, x->getMin());
      hi = std::min(hi, x->getMax());
    }
  }
}

TEST(SWithinCtsTest, IntegerPullAndCursorsOverSaveAndRestore) {
  SModel model;
  auto* set = model.create<SConstantIntervalSet>(sw::Segments{{0, 2}, {6, 8}, {12, 14}});
  SIntegerVar* x = model.createIntegerVar(false, 0, 14);
  model.postWithin(x, set);
  auto* ct = static_cast<SIntegerWithinCt*>(model.constraints.back());
  model.close();
  ASSERT_EQ(model.conflict, nullptr);
  // Saved before the narrowing, so that restore has the cursor at 0 to return to.
  ct->save();
  // The value 3 lies in the gap between 2 and 6. The minimum therefore goes to 6, and the cursor
  // to index 1, the segment [6, 8].
  x->setMin(3);
  EXPECT_EQ(x->getMin(), 6);
  EXPECT_EQ(ct->minCursor, 1u);
  ct->restore();
  EXPECT_EQ(ct->minCursor, 0u);
  // The lazy pull moves bounds inside gaps onto the neighbouring segments.
  SModel lazy;
  auto* set2 = lazy.create<SConstantIntervalSet>(sw::Segments{{0, 2}, {6, 8}, {12, 14}});
  SIntegerVar* y = lazy.createIntegerVar(false, 4, 10);
  // Built directly, neither posted nor closed, so the bounds move only when pull is called. The
  // minimum 4 goes up to 6, and the maximum 10, which lies between 8 and 12, goes down to 8.
  SIntegerWithinCt probe(lazy, y, set2);
  EXPECT_TRUE(probe.pull());
  EXPECT_EQ(y->getMin(), 6);
  EXPECT_EQ(y->getMax(), 8);
}

// Interval within against every placement: the bounds keep every start and
// length that fit inside one segment; no placement means absent (or a
// conflict for a present interval).
TEST(SWithinCtsTest, IntervalBoundsAreSoundAgainstPlacements) {
  std::mt19937 rng(505);
  for (int round = 0; round < 400; ++round) {
    const sw::Segments segments = sw::randomSegments(rng);
    const bool optional = round % 2 == 0;
    const std::int64_t sMin = std::uniform_int_distribution<int>(0, 20)(rng);
    const std::int64_t sMax = sMin + std::uniform_int_distribution<int>(0, 12)(rng);
    const std::int64_t lMin = std::uniform_int_distribution<int>(0, 4)(rng);
    const std::int64_t lMax = lMin + std::uniform_int_distribution<int>(0, 6)(rng);
    // The end range is exactly what start and length allow, so it cuts off no placement by itself.
    const std::int64_t eMin = sMin + lMin;
    const std::int64_t eMax = sMax + lMax;
    SCOPED_TRACE("round " + std::to_string(round) + " segments " + sw::segmentsText(segments) + (optional ? "optional " : "") +
                 "s [" + std::to_string(sMin) + "," + std::to_string(sMax) + "] l [" + std::to_string(lMin) + "," +
                 std::to_string(lMax) + "]");
    SModel model;
    auto* set = model.create<SConstantIntervalSet>(segments);
    SIntervalVar* a = model.createIntervalVar(optional, sMin, sMax, eMin, eMax, lMin, lMax);
    model.postIntervalWithin(a, set);
    model.close();
    std::int64_t fsLo = kSPlusInf, fsHi = kSMinusInf, flHi = kSMinusInf, feHi = kSMinusInf, flLo = kSPlusInf;
    for (std::int64_t s = sMin; s <= sMax; ++s) {
      for (std::int64_t l = lMin; l <= lMax; ++l) {
        // One segment must hold both the start and the end. With segments [0,3] and [5,9], start 2
        // and length 4 doesn't fit, although 2 and 6 each lie in a segment.
        const bool fits = std::any_of(segments.begin(), segments.end(),
                                      [&](const auto& g) { return g.first <= s && s + l <= g.second; });
        if (!fits) continue;
        fsLo = std::min(fsLo, s);
        fsHi = std::max(fsHi, s);
        flLo = std::min(flLo, l);
        flHi = std::max(flHi, l);
        feHi = std::max(feHi, s + l);
      }
    }
    if (fsHi < fsLo) {
      if (optional) {
        EXPECT_TRUE(a->isAbsent());
      } else {
        EXPECT_NE(model.conflict, nullptr);
      }
      continue;
    }
    ASSERT_EQ(model.conflict, nullptr);
    ASSERT_FALSE(a->isAbsent());
    // These are inequalities because the bounds are only required to keep every placement, not to
    // be the tightest ones.
    EXPECT_LE(a->domain.startMin, fsLo);
    EXPECT_GE(a->domain.startMax, fsHi);
    EXPECT_LE(a->domain.lengthMin, flLo);
    EXPECT_GE(a->domain.lengthMax, flHi);
    EXPECT_GE(a->domain.endMax, feHi);
    // The first segment long and late enough gives the start minimum.
    std::int64_t firstLo = kSPlusInf;
    for (const auto& g : segments) {
      // A segment counts if it is not empty, holds the minimum length and ends no earlier than the
      // earliest end.
      if (g.second >= g.first && g.second - g.first >= lMin && g.second >= eMin) firstLo = std::min(firstLo, g.first);
    }
    // Any segment that holds a placement passes the filter above, so firstLo is at most fsLo. The
    // check thus asks that the start minimum has skipped the segments that are too short or end
    // too early.
    EXPECT_GE(a->domain.startMin, std::min(firstLo, fsLo));
  }
}

TEST(SWithinCtsTest, IntervalEdgeCases) {
  {
    SModel model;  // no segment at all
    SIntervalVar* a = model.createIntervalVar(true, 0, 10, 0, 20, 1, 3);
    model.postIntervalWithin(a, model.create<SConstantIntervalSet>(sw::Segments{}));
    model.close();
    EXPECT_TRUE(a->isAbsent());
  }
  {
    SModel model;  // longer than every segment
    SIntervalVar* a = model.createIntervalVar(true, 0, 10, 0, 20, 5, 6);
    // Both segments have length 3, while the interval needs at least 5.
    model.postIntervalWithin(a, model.create<SConstantIntervalSet>(sw::Segments{{0, 3}, {6, 9}}));
    model.close();
    EXPECT_TRUE(a->isAbsent());
  }
  {
    SModel model;  // a start inside a gap moves to a segment long and late enough
    SIntervalVar* a = model.createIntervalVar(false, 4, 30, 0, 40, 3, 3);
    model.postIntervalWithin(a, model.create<SConstantIntervalSet>(sw::Segments{{0, 5}, {7, 8}, {12, 20}}));
    model.close();
    ASSERT_EQ(model.conflict, nullptr);
    // From 4 the interval would end at 7, past the segment end 5, and [7, 8] is shorter than 3.
    // The first usable segment is [12, 20], which also caps the end at 20.
    EXPECT_EQ(a->domain.startMin, 12);
    EXPECT_EQ(a->domain.endMax, 20);
  }
  {
    SModel model;  // the longest segment inside the window allows the length maximum
    SIntervalVar* a = model.createIntervalVar(false, 0, 30, 0, 30, 1, 4);
    model.postIntervalWithin(a, model.create<SConstantIntervalSet>(sw::Segments{{0, 10}, {15, 30}}));
    model.close();
    EXPECT_EQ(a->domain.lengthMax, 4);
  }
  {
    SModel model;  // only short segments in the window: the length maximum falls
    SIntervalVar* a = model.createIntervalVar(false, 0, 30, 0, 30, 1, 10);
    model.postIntervalWithin(a, model.create<SConstantIntervalSet>(sw::Segments{{0, 3}, {10, 14}}));
    model.close();
    ASSERT_EQ(model.conflict, nullptr);
    // The segments have lengths 3 and 4, so the length maximum drops from 10 to 4, and the end
    // can't pass 14.
    EXPECT_EQ(a->domain.lengthMax, 4);
    EXPECT_EQ(a->domain.endMax, 14);
  }
}

}  // namespace vorlan
