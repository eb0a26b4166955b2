/*
 * Checks the slack left by an upper profile and the search for the earliest start with enough of
 * it. A SlackProfile first chooses height thresholds, with one tree for each, and is then reset
 * from an upper profile; after that, consumptions and lowered caps reduce the slack. The window
 * tree is also tested alone, since it answers where a length fits between removed spans. The
 * random test keeps plain arrays beside the profile and compares levels, return values and fits
 * with them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/SkipList.h"
#include "scheduling/expressions/function/SlackProfile.h"

namespace vorlan {

// Up to ten heights get a threshold each, as in 4..13. The wider ranges here take lo and then lo +
// 1, 2, 4, 8 and so on, up to hi and to ten entries: 2..20 stops at 2 + 16 = 18, as 2 + 32 is past
// hi. An empty range gives none.
TEST(SlackProfile, ThresholdsCoverTheHeightRange) {
  struct Case {
    std::int64_t lo, hi;
    std::vector<std::int64_t> thresholds;
  };
  const Case cases[] = {
      {1, 3, {1, 2, 3}},
      {4, 13, {4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
      {2, 20, {2, 3, 4, 6, 10, 18}},
      {0, 1000, {0, 1, 2, 4, 8, 16, 32, 64, 128, 256}},
      {5, 4, {}},
  };
  std::uint32_t seed = 7;
  for (const Case& c : cases) {
    SlackProfile s(&seed);
    s.chooseThresholds(c.lo, c.hi);
    EXPECT_EQ(s.thresholds, c.thresholds) << c.lo << ".." << c.hi;
    EXPECT_EQ(s.trees.size(), c.thresholds.size());
  }
}

TEST(SlackProfile, WindowsAreCutAndTrimmed) {
  FreeWindowTree t;
  t.remove(3, 5);
  t.remove(10, 12);
  // This span overlaps the one removed before, so it only trims the window that began at 12 and
  // moves its start to 15.
  t.remove(11, 15);
  std::vector<std::pair<std::int64_t, std::int64_t>> windows(t.windows().begin(), t.windows().end());
  const std::vector<std::pair<std::int64_t, std::int64_t>> expected = {
      {SkipList::kMinusInfinity, 3}, {5, 10}, {15, SkipList::kPlusInfinity}};
  EXPECT_EQ(windows, expected);
  EXPECT_EQ(t.earliestFit(0, 3, 3), 0);
  // The arguments are the earliest start, a time the free span must reach, and the length. [1, 4)
  // runs into the removed [3, 5), so the next window's start, 5, is the answer.
  EXPECT_EQ(t.earliestFit(1, 4, 3), 5);
  EXPECT_EQ(t.earliestFit(6, 9, 3), 6);
  EXPECT_EQ(t.earliestFit(6, 12, 6), 15);
}

// The slack of a random upper profile after random consumptions: the
// earliest fit equals a scan of unit times, consume fails exactly where the
// slack goes negative, and lowering the upper profile takes off the slack
// what it takes off the profile.
TEST(SlackProfile, EarliestFitMatchesAUnitTimeScan) {
  std::mt19937 rng(8080);
  std::uint32_t seed = 11;
  constexpr std::int64_t kHorizon = 24;
  for (int round = 0; round < 300; ++round) {
    SkipList upper(&seed, 0, 0);
    std::vector<std::int64_t> level(kHorizon);
    for (std::int64_t t = 0; t < kHorizon; ++t) {
      level[t] = static_cast<std::int64_t>(rng() % 6);
      upper.assign(t, t + 1, level[t]);
    }
    SlackProfile s(&seed);
    s.chooseThresholds(1, static_cast<std::int64_t>(1 + rng() % 12));
    s.resetFrom(upper);
    std::string text = "levels";
    // level follows the slack and copy the upper profile. They start equal and drift apart with
    // each consumption, which lowers level alone.
    std::vector<std::int64_t> copy = level;
    bool comparable = true;
    for (int k = 0; k < 4; ++k) {
      const std::int64_t a = static_cast<std::int64_t>(rng() % kHorizon);
      const std::int64_t b = std::min<std::int64_t>(kHorizon, a + 1 + static_cast<std::int64_t>(rng() % 5));
      if (rng() % 2 == 0) {
        // The copy holds the upper profile: the slack loses its excess over c.
        const std::int64_t c = static_cast<std::int64_t>(rng() % 4);
        bool ok = true;
        for (std::int64_t t = a; t < b; ++t) {
          // Only the part of the upper profile above c is lost. With copy 5, level 3 and c 4, the
          // level drops by 1 to 2 and the copy becomes 4.
          level[t] -= std::max<std::int64_t>(0, copy[t] - c);
          copy[t] = std::min(copy[t], c);
          ok = ok && level[t] >= 0;
        }
        EXPECT_EQ(s.lowerToLevel(a, b, c), ok);
        // A failure stops the consumption part way.
        if (!ok) {
          comparable = false;
          break;
        }
        continue;
      }
      const std::int64_t c = static_cast<std::int64_t>(rng() % 3);
      bool fits = true;
      for (std::int64_t t = a; t < b; ++t) {
        level[t] -= c;
        fits = fits && level[t] >= 0;
      }
      EXPECT_EQ(s.consume(a, b, c), fits);
      // A failed consumption ends the round's changes but stays comparable: the slack is still
      // expected to have lost c on the whole of [a, b), negative levels included.
      if (!fits) break;
    }
    if (!comparable) continue;
    for (std::int64_t t = 0; t < kHorizon; ++t) {
      ASSERT_EQ(s.slack.valueAt(t), level[t]) << "round " << round << " at " << t;
      text += " " + std::to_string(level[t]);
    }
    bool negative = false;
    for (std::int64_t t = 0; t < kHorizon; ++t) negative = negative || level[t] < 0;
    // Fits are only asked of a slack that is nowhere negative.
    if (negative) continue;
    for (int q = 0; q < 20; ++q) {
      const std::int64_t len = 1 + static_cast<std::int64_t>(rng() % 4);
      const std::int64_t a = static_cast<std::int64_t>(rng() % (kHorizon - len));
      const std::int64_t b = a + len + static_cast<std::int64_t>(rng() % 3);
      // Heights run over 0..4 whatever thresholds were chosen, so a query may lie above the range,
      // for example height 4 after a range of 1..1, and must still be exact.
      const std::int64_t h = static_cast<std::int64_t>(rng() % 5);
      std::int64_t expected = SkipList::kPlusInfinity;
      for (std::int64_t start = a; start + len <= kHorizon; ++start) {
        bool ok = true;
        // A start must have room for its length and also up to b, even when b lies past start +
        // len. Times from the horizon on count as slack 0, so a positive height cannot use them.
        for (std::int64_t t = start; t < std::max(start + len, b); ++t) ok = ok && (t >= kHorizon ? 0 : level[t]) >= h;
        if (ok) {
          expected = start;
          break;
        }
      }
      const std::int64_t got = s.earliestFit(a, b, len, h);
      if (h == 0) {
        // Height 0 fits at once, so the answer is a itself, even where the scan would use up the
        // horizon.
        EXPECT_EQ(got, a) << text;
      } else if (expected == SkipList::kPlusInfinity) {
        // Beyond the horizon the slack is 0: nothing fits there either.
        EXPECT_EQ(got, SkipList::kPlusInfinity) << text << " fit " << a << " " << b << " " << len << " " << h;
      } else {
        EXPECT_EQ(got, expected) << text << " fit " << a << " " << b << " " << len << " " << h;
      }
    }
  }
}

}  // namespace vorlan
