// Gap objects: the allowed-value queries over the windows against a
// per-value array, and the watches that keep integer and interval bounds on
// allowed values as the bounds move.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"
#include "scheduling/search/decisions/SVarGaps.h"

namespace vorlan::scheduling {
namespace svar_gaps_test {

constexpr std::int64_t kPlusInf = std::numeric_limits<std::int64_t>::max();
// One above the type's minimum, so it equals -kPlusInf and either end can be negated without
// overflow.
constexpr std::int64_t kMinusInf = std::numeric_limits<std::int64_t>::min() + 1;

// Allowed values over [kLow, kHigh]; every value outside is allowed.
constexpr std::int64_t kLow = -2;
// The random cuts below start at 49 at most and span at most 4 values, so 52 is the highest value
// they can remove. The low end sits under the smallest cut start, so the sweeps also query values
// that are never cut.
constexpr std::int64_t kHigh = 52;
struct GapsArray {
  std::vector<bool> allowed = std::vector<bool>(kHigh - kLow + 1, true);
  // The range test has to come first: it lets next and prev step off either end without indexing
  // outside the vector. Value -2 is slot 0 and 52 is slot 54.
  bool at(std::int64_t v) const { return v < kLow || v > kHigh || allowed[static_cast<std::size_t>(v - kLow)]; }
  // Cuts [lo, hi) when it lies inside one window, as the tree does.
  bool cut(std::int64_t lo, std::int64_t hi) {
    // The whole range is checked before anything is written, so a refused cut leaves the array as
    // it was. After [3, 6) is cut, [5, 7) fails on 5 and 6 stays allowed.
    for (std::int64_t v = lo; v < hi; ++v) {
      if (!at(v)) return false;
    }
    // These writes have no range test, unlike at(), so callers must keep the cut values within
    // [kLow, kHigh].
    for (std::int64_t v = lo; v < hi; ++v) allowed[static_cast<std::size_t>(v - kLow)] = false;
    return true;
  }
  // Returns v itself when it is allowed. The walk ends because every value above kHigh is allowed.
  // With only [10, 12) cut, next(10) is 12 and prev(11) is 9.
  std::int64_t next(std::int64_t v) const {
    while (!at(v)) ++v;
    return v;
  }
  std::int64_t prev(std::int64_t v) const {
    while (!at(v)) --v;
    return v;
  }
};

TEST(SVarGapsTest, AllowedValuesFollowTheWindows) {
  SModel model;
  std::mt19937_64 rng(34);
  for (int round = 0; round < 100; ++round) {
    SIntegerGaps gaps(model, model.createIntegerVar(false, 0, 50));
    GapsArray array;
    std::ostringstream log;
    for (int step = 0; step < 30; ++step) {
      const auto lo = static_cast<std::int64_t>(rng() % 50);
      const std::int64_t hi = lo + 1 + static_cast<std::int64_t>(rng() % 4);
      log << "cut[" << lo << "," << hi << ") ";
      // Both calls change their own side, and the macro evaluates each argument once, so windows
      // and array stay in step. The comparison also requires both to refuse the same overlapping
      // cuts.
      ASSERT_EQ(gaps.windows.removeRange(lo, hi), array.cut(lo, hi)) << log.str();
      for (std::int64_t v = kLow; v <= kHigh; ++v) {
        ASSERT_EQ(gaps.nextAllowed(v), array.next(v)) << log.str() << "next " << v;
        ASSERT_EQ(gaps.prevAllowed(v), array.prev(v)) << log.str() << "prev " << v;
      }
    }
  }
}

TEST(SVarGapsTest, QueriesAtTheExtremesAndWithoutWindows) {
  SModel model;
  SIntegerGaps gaps(model, model.createIntegerVar(false, 0, 10));
  // Untouched windows exclude both infinities: the smallest allowed value is kMinusInf + 1 and the
  // largest is kPlusInf - 1.
  EXPECT_EQ(gaps.nextAllowed(std::numeric_limits<std::int64_t>::min()), std::numeric_limits<std::int64_t>::min() + 2);
  EXPECT_EQ(gaps.prevAllowed(kPlusInf), kPlusInf - 1);
  ASSERT_TRUE(gaps.windows.removeRange(5, kPlusInf));
  // When no allowed value is left in the asked direction, the query answers with the infinity on
  // that side. Once the windows are cleared, this holds in both directions.
  EXPECT_EQ(gaps.nextAllowed(7), kPlusInf);
  EXPECT_EQ(gaps.prevAllowed(7), 4);
  gaps.windows.clear();
  EXPECT_EQ(gaps.nextAllowed(0), kPlusInf);
  EXPECT_EQ(gaps.prevAllowed(0), kMinusInf);
}

// Random bound moves of a watched range variable: its bounds always sit on
// the nearest allowed values of what was asked.
TEST(SVarGapsTest, WatchedIntegerBoundsStayOnAllowedValues) {
  std::mt19937_64 rng(118);
  for (int round = 0; round < 100; ++round) {
    SModel model;
    SIntegerRangeVar* x = model.createIntegerVar(false, 0, 50);
    SIntegerGaps gaps(model, x);
    GapsArray array;
    std::ostringstream log;
    for (int c = 0; c < 8; ++c) {
      const auto lo = static_cast<std::int64_t>(rng() % 50);
      const std::int64_t hi = lo + 1 + static_cast<std::int64_t>(rng() % 4);
      if (array.cut(lo, hi)) {
        ASSERT_TRUE(gaps.windows.removeRange(lo, hi));
        log << "cut[" << lo << "," << hi << ") ";
      }
    }
    gaps.attach();
    ASSERT_EQ(gaps.watches.size(), 1u);
    stest::openForPropagation(model);
    gaps.apply();
    // Eight cuts of at most four values remove at most 32 of the 51 values, so lo <= hi holds
    // before the first move. From here on the pair tracks the bounds the variable should show.
    std::int64_t lo = array.next(0), hi = array.prev(50);
    for (int step = 0; step < 12 && model.conflict == nullptr; ++step) {
      ASSERT_EQ(x->getMin(), lo) << log.str();
      ASSERT_EQ(x->getMax(), hi) << log.str();
      const auto v = static_cast<std::int64_t>(rng() % 51);
      if (rng() % 2 == 0) {
        log << "setMin(" << v << ") ";
        x->setMin(v);
        // A weaker request must not loosen the bound, hence the max. With [10, 13) cut, setMin(11)
        // should give 13 and setMax(11) should give 9. Nothing is propagated explicitly before the
        // next read, so the watch has to act within the call.
        lo = std::max(lo, array.next(v));
      } else {
        log << "setMax(" << v << ") ";
        x->setMax(v);
        hi = std::min(hi, array.prev(v));
      }
      if (lo > hi) {
        ASSERT_NE(model.conflict, nullptr) << log.str();
      }
    }
  }
}

TEST(SVarGapsTest, NoWindowEmptiesTheVariable) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(false, 0, 10);
  SIntegerGaps gaps(model, x);
  gaps.attach();
  stest::openForPropagation(model);
  gaps.windows.clear();
  gaps.apply();
  EXPECT_NE(model.conflict, nullptr);
}

TEST(SVarGapsTest, NothingHappensWhilePropagatingFromScratch) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(false, 0, 10);
  SIntegerGaps gaps(model, x);
  ASSERT_TRUE(gaps.windows.removeRange(0, 3));
  stest::openForPropagation(model);
  // While this flag is set, apply() must leave the bounds alone. The same call after the flag is
  // cleared moves the minimum past the cut values 0, 1 and 2.
  model.setFlag(SModel::kPropagatingFromScratch);
  gaps.apply();
  EXPECT_EQ(x->getMin(), 0);
  model.clearFlag(SModel::kPropagatingFromScratch);
  gaps.apply();
  EXPECT_EQ(x->getMin(), 3);
}

TEST(SVarGapsTest, IntervalPartsAreKeptOnAllowedValues) {
  struct Case {
    std::uint8_t part;
    std::int64_t cutLo, cutHi;
    std::int64_t expectedMin, expectedMax;
  };
  // The interval: start in [0, 40], end in [0, 60], length in [0, 60].
  for (const Case& c : std::vector<Case>{{SIntervalGaps::kStart, 0, 5, 5, 40},
                                         {SIntervalGaps::kStart, 30, 45, 0, 29},
                                         {SIntervalGaps::kLength, 0, 7, 7, 60},
                                         {SIntervalGaps::kEnd, 50, 70, 0, 49}}) {
    SModel model;
    SIntervalVar* a = model.createIntervalVar(false, 0, 40, 0, 60, 0, 60);
    SIntervalGaps gaps(model, a, c.part);
    // A cut over one end of the part's range moves that bound to the nearest value left: start [0,
    // 40] without [30, 45) ends at 29, and end [0, 60] without [50, 70) ends at 49.
    ASSERT_TRUE(gaps.windows.removeRange(c.cutLo, c.cutHi));
    gaps.attach();
    stest::openForPropagation(model);
    gaps.apply();
    ASSERT_EQ(model.conflict, nullptr);
    const SIntervalDomain& d = a->domain;
    const std::int64_t min = c.part == SIntervalGaps::kStart    ? d.startMin
                             : c.part == SIntervalGaps::kLength ? d.lengthMin
                                                                : d.endMin;
    const std::int64_t max = c.part == SIntervalGaps::kStart    ? d.startMax
                             : c.part == SIntervalGaps::kLength ? d.lengthMax
                                                                : d.endMax;
    // The part is an 8-bit integer, which a stream would print as a character; the conversion to
    // int prints its number.
    EXPECT_EQ(min, c.expectedMin) << int{c.part};
    EXPECT_EQ(max, c.expectedMax) << int{c.part};
  }
}

TEST(SVarGapsTest, TheStartWatchFiresWhenTheStartMoves) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(false, 0, 40, 0, 60, 0, 60);
  SIntervalGaps gaps(model, a, SIntervalGaps::kStart);
  ASSERT_TRUE(gaps.windows.removeRange(10, 20));
  gaps.attach();
  EXPECT_EQ(gaps.watches.front()->registrations.size(), 3u);
  stest::openForPropagation(model);
  // No apply() call is made in this test, so only the watch can carry the start from 12, inside
  // the cut [10, 20), on to 20.
  a->setStartMin(12);
  EXPECT_EQ(model.conflict, nullptr);
  EXPECT_EQ(a->domain.startMin, 20);
  EXPECT_EQ(gaps.watches.front()->print(), "Gaps watch");
}

TEST(SVarGapsTest, AnEnumeratedVariableGetsAWatchThatNeverFires) {
  SModel model;
  SIntegerEnumVar* x = model.createEnumVar(false, 0, 10);
  const std::size_t listenersBefore = model.listeners.size();
  auto gaps = std::make_unique<SIntegerGaps>(model, x);
  gaps->attach();
  EXPECT_EQ(model.listeners.size(), listenersBefore + 1);
  // The model gains a listener, yet the gap object lists no watch of its own. The minimum
  // therefore stays at 2 below, although [0, 5) has been cut.
  EXPECT_TRUE(gaps->watches.empty());
  ASSERT_TRUE(gaps->windows.removeRange(0, 5));
  stest::openForPropagation(model);
  x->setMin(2);
  EXPECT_EQ(x->getMin(), 2);
}

TEST(SVarGapsTest, DestroyingTheGapObjectUnsubscribesItsWatch) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(false, 0, 10);
  const std::size_t before = x->boundsListeners.size();
  {
    // The inner block ends the gap object's life while the variable lives on, so its listener
    // lists can be inspected afterwards. Destruction reaches into those lists, so the variable has
    // to outlive the gap object.
    SIntegerGaps gaps(model, x);
    gaps.attach();
    EXPECT_EQ(x->boundsListeners.size(), before + 1);
    EXPECT_EQ(x->fixedListeners.size(), 1u);
  }
  EXPECT_EQ(x->boundsListeners.size(), before);
  EXPECT_TRUE(x->fixedListeners.empty());
  EXPECT_TRUE(x->lazyList.empty());
}

}  // namespace svar_gaps_test
}  // namespace vorlan::scheduling
