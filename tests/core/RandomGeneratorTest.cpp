/*
 * Pins down a 32-bit random generator and the index containers used with it, through reference
 * sequences, step counts, brute-force models and loose frequency bounds. Much of it rests on the
 * state being one number that is also a valid seed: a second generator started from an earlier
 * state can be walked forward to count the steps an operation made. Those counts, and the number
 * of cached permutation and bitset classes, reveal which sampling method ran. Because the caches
 * outlive a call, the sampler checks also look at what a sample leaves behind for the next one.
 */
#include "core/RandomGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace vorlan {
namespace random_generator_test {

constexpr int64_t kTwoTo32 = int64_t{1} << 32;

// Number of steps that lead from state `from` to state `to`, or -1 when more
// than `limit` would be needed.
int64_t stepsBetween(uint32_t from, uint32_t to, int64_t limit = 100000) {
  // Seeding with a state resumes the sequence at exactly that point, so the walker repeats the
  // steps under test without touching the caller's generator.
  RandomGenerator walker(from);
  for (int64_t steps = 0; steps <= limit; ++steps) {
    // Compared before stepping, so equal states give 0, and a limit of 1 still recognises one step
    // while anything longer gives -1 at once.
    if (walker.state() == to) return steps;
    walker.next();
  }
  return -1;
}

std::string describe(const std::vector<uint32_t>& values) {
  std::ostringstream out;
  for (uint32_t v : values) out << v << ' ';
  return out.str();
}

// Every cached bitset must be clear between samples; bitsetFor(2^j) returns
// class j without creating anything once the class exists.
bool cachedBitsetsClear(RandomGenerator& rng) {
  for (std::size_t j = 0; j < rng.bitsetClassCount(); ++j) {
    const RandomGenerator::Bitset& bits = rng.bitsetFor(uint32_t{1} << j);
    // The size shows that the lookup really landed in class j, which holds 128 bits for j = 7; any
    // other size counts as a failure as well.
    if (bits.bitCount() != uint64_t{1} << j) return false;
    for (uint32_t word : bits.words()) {
      if (word != 0) return false;
    }
  }
  return true;
}

// Checks that items and positions are inverse arrays. Finding size() different items, all below
// size(), already means that none is missing, so no final pass over the flags is needed. An empty
// permutation passes.
bool isPermutationWithInverse(const IndexedPermutation& perm) {
  std::vector<bool> seen(perm.size(), false);
  for (uint32_t p = 0; p < perm.size(); ++p) {
    const uint32_t item = perm.item(p);
    // The range test has to come first, since the item is used as an index into seen right after
    // it.
    if (item >= perm.size() || seen[item] || perm.position(item) != p) return false;
    seen[item] = true;
  }
  return true;
}

// k distinct values of [0, n).
::testing::AssertionResult isSample(uint32_t n, uint32_t k, const std::vector<uint32_t>& out) {
  if (out.size() != k) return ::testing::AssertionFailure() << "size " << out.size();
  // Sorting brings repeats next to each other and the largest value to the back. It works on a
  // copy so that the messages show the order the sampler produced.
  std::vector<uint32_t> sorted = out;
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
    return ::testing::AssertionFailure() << "repeated value in " << describe(out);
  // A sample of k = 0 is legal and empty, and back() must not be called on it.
  if (!sorted.empty() && sorted.back() >= n)
    return ::testing::AssertionFailure() << "value out of range in " << describe(out);
  return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------
// Single draws

TEST(RandomGeneratorTest, StepsFollowTheRecurrence) {
  // From state 0 the product vanishes and the first step yields just the increment.
  RandomGenerator rng(0);
  EXPECT_EQ(rng.next(), 1013904223u);
  EXPECT_EQ(rng.next(), 1196435762u);
  EXPECT_EQ(rng.state(), 1196435762u);

  // This seed is -1 modulo 2^32, so the product is -1664525 and the step gives 1012239698.
  RandomGenerator wrapping(0xFFFFFFFFu);
  // (2^32 - 1) * 1664525 + 1013904223 mod 2^32
  EXPECT_EQ(wrapping.next(), static_cast<uint32_t>(1013904223u - 1664525u));
}

// Operations whose result is forced must leave the state alone: callers rely on
// it to keep runs reproducible.
TEST(RandomGeneratorTest, ForcedDrawsMakeNoStep) {
  struct Case {
    const char* name;
    // Results are widened to int64_t so that signed, unsigned and floating draws fit one table.
    // The uniform entry doubles 3.5 to 7 because the cast would drop the fraction.
    std::function<int64_t(RandomGenerator&)> draw;
    int64_t expected;
  };
  // Very wide ranges can be forced too, since the span is taken modulo 2^32: 0 to 2^32 holds 2^32
  // + 1 values, which counts as 1. The full int64 range holds 2^64 values, which counts as 0 and
  // also gives the lower bound.
  const std::vector<Case> cases = {
      {"below(0)", [](RandomGenerator& g) { return g.below(0); }, 0},
      {"below(1)", [](RandomGenerator& g) { return g.below(1); }, 0},
      {"uniform(a, a)", [](RandomGenerator& g) { return static_cast<int64_t>(g.uniform(3.5, 3.5) * 2); }, 7},
      {"other(1, 0)", [](RandomGenerator& g) { return g.other(1, 0); }, 0},
      {"other(2, 0)", [](RandomGenerator& g) { return g.other(2, 0); }, 1},
      {"other(2, 1)", [](RandomGenerator& g) { return g.other(2, 1); }, 0},
      {"inRange(5, 5)", [](RandomGenerator& g) { return g.inRange(5, 5); }, 5},
      {"inRange(5, 3)", [](RandomGenerator& g) { return g.inRange(5, 3); }, 5},
      {"inRange(0, 2^32)", [](RandomGenerator& g) { return g.inRange(0, kTwoTo32); }, 0},
      {"inRange(-7, 2^32 - 7)", [](RandomGenerator& g) { return g.inRange(-7, kTwoTo32 - 7); }, -7},
      {"inRange(full int64)",
       [](RandomGenerator& g) {
         return g.inRange(std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
       },
       std::numeric_limits<int64_t>::min()},
      {"otherInRange(3, 3, 3)", [](RandomGenerator& g) { return g.otherInRange(3, 3, 3); }, 3},
      {"otherInRange(3, 4, 3)", [](RandomGenerator& g) { return g.otherInRange(3, 4, 3); }, 4},
      {"otherInRange(-9, -8, -8)", [](RandomGenerator& g) { return g.otherInRange(-9, -8, -8); }, -9},
      {"shuffle of one",
       [](RandomGenerator& g) {
         std::vector<uint32_t> v{5};
         g.shuffle(v);
         return v[0];
       },
       5},
      {"sampleDistinct(1, 1)",
       [](RandomGenerator& g) {
         // Prefilled with 7, so a result of 0 proves that the entry was written even though
         // nothing was drawn.
         std::vector<uint32_t> out{7};
         g.sampleDistinct(1, 1, out);
         return out[0];
       },
       0},
      {"sampleFloyd(0, 0)",
       [](RandomGenerator& g) {
         std::vector<uint32_t> out;
         g.sampleFloyd(0, 0, out);
         return static_cast<int64_t>(out.size());
       },
       0},
      {"permutationFor(40)", [](RandomGenerator& g) { return g.permutationFor(40).top(); }, 42},
      {"bitsetFor(40)",
       [](RandomGenerator& g) { return static_cast<int64_t>(g.bitsetFor(40).bitCount()); }, 64},
  };
  for (const Case& c : cases) {
    // Each case gets its own generator, so a step can be pinned on the case that made it.
    RandomGenerator rng(20240611u);
    EXPECT_EQ(c.draw(rng), c.expected) << c.name;
    EXPECT_EQ(rng.state(), 20240611u) << c.name << " made a step";
  }
}

// Reference values of the fixed arithmetic, from an independent implementation.
TEST(RandomGeneratorTest, DrawsMatchReferenceValues) {
  {
    // One step from 0 gives 1013904223, about 0.236 of 2^32, and below(10) scales that to 2.
    // Taking the remainder by 10 would give 3 instead.
    RandomGenerator rng(0);
    EXPECT_EQ(rng.below(10), 2u);
  }
  {
    RandomGenerator rng(0);
    EXPECT_EQ(rng.uniform(0.0, 1.0), 0.23606797272156363);
    RandomGenerator shifted(123456789);
    EXPECT_EQ(shifted.uniform(-2.5, 7.25), -0.4106691208019244);
  }
  struct Sequence {
    uint32_t seed;
    std::function<int64_t(RandomGenerator&)> draw;
    std::vector<int64_t> expected;
  };
  // The excluded value is skipped by an offset, not by drawing again. For other(10, 3) from seed 0
  // the first draw among 9 values is 2, and 3 + 1 + 2 = 6; sums of 10 or more wrap round to the
  // values below 3.
  const std::vector<Sequence> sequences = {
      {0, [](RandomGenerator& g) { return g.other(10, 3); }, {6, 6, 1, 0, 7, 9, 7, 9}},
      {99, [](RandomGenerator& g) { return g.inRange(-5, 5); }, {-2, -3, 1, -2, -1, 2, -5, -2}},
      // The span is taken modulo 2^32: 2^32 + 10 values draw like 10.
      {99, [](RandomGenerator& g) { return g.inRange(0, kTwoTo32 + 9); }, {2, 2, 6, 3, 3, 6, 0, 3}},
      {5, [](RandomGenerator& g) { return g.otherInRange(-3, 6, 2); }, {5, -1, 5, 0, -1, 6, -3, 4}},
      // Wide ranges: current + 1 + draw passes 2^32 and must not wrap.
      {5,
       [](RandomGenerator& g) { return g.otherInRange(-(int64_t{1} << 31), (1 << 30) - 1, (1 << 30) - 20); },
       {-1380813532, 210729547, -1364483894, 600056498, 160230155, -986676986, -540378551, -1436235738}},
      {5,
       [](RandomGenerator& g) { return g.other(0xFFFFFFFFu, 0xFFFFFFF0u); },
       {1022226833, 3144284271, 1043999683, 3663386873, 3076951748, 1547742228, 2142806807, 948330558}},
  };
  for (const Sequence& s : sequences) {
    RandomGenerator rng(s.seed);
    std::vector<int64_t> got;
    // One generator serves the whole sequence, so an entry also depends on the earlier draws
    // having made the right number of steps.
    for (std::size_t i = 0; i < s.expected.size(); ++i) got.push_back(s.draw(rng));
    EXPECT_EQ(got, s.expected) << "seed " << s.seed;
  }
}

TEST(RandomGeneratorTest, NormalMatchesReferenceAndStepsTwice) {
  struct Case {
    uint32_t seed;
    std::array<float, 3> expected;
    uint32_t finalState;
  };
  const Case cases[] = {
      {0, {-0.30335575342178345f, -0.31132251024246216f, -0.9976423382759094f}, 2670642822u},
      {12345, {2.774946928024292f, -0.7311574220657349f, 0.33025965094566345f}, 483019191u},
      {4000000000u, {0.306762158870697f, -0.6578279733657837f, 1.2287516593933105f}, 4155420294u},
  };
  for (const Case& c : cases) {
    RandomGenerator rng(c.seed);
    // Equality is exact, so a change in the precision or order of the floating-point arithmetic
    // can fail here even when the distribution stays correct.
    for (float expected : c.expected) EXPECT_EQ(rng.normal(), expected) << "seed " << c.seed;
    EXPECT_EQ(rng.state(), c.finalState);
    // Three draws at two steps each. Keeping the second value of a pair for the next call would
    // lower this count.
    EXPECT_EQ(stepsBetween(c.seed, rng.state()), 6);
  }
}

// From this state the next step is 0, so the first uniform is 0 and the
// attempt is thrown away: the draw equals the one made two steps later.
TEST(RandomGeneratorTest, NormalRetriesWhenFirstUniformIsZero) {
  constexpr uint32_t kZeroNext = 634785765u;
  RandomGenerator probe(kZeroNext);
  // Asserted first, because the comparison below means nothing unless this state really leads to
  // 0.
  ASSERT_EQ(probe.next(), 0u);

  RandomGenerator rng(kZeroNext);
  RandomGenerator later(kZeroNext);
  // Two steps, not one: a rejected attempt still uses up both of its uniforms.
  later.next();
  later.next();
  EXPECT_EQ(rng.normal(), later.normal());
  EXPECT_EQ(rng.state(), later.state());
  // Two steps for the rejected attempt and two for the accepted one.
  EXPECT_EQ(stepsBetween(kZeroNext, rng.state()), 4);
}

TEST(RandomGeneratorTest, NormalHasUnitMoments) {
  RandomGenerator rng(77);
  // With 40000 draws the standard error of the mean is 1/200 = 0.005, so the bound of 0.05 leaves
  // ten times that; for the variance it is about seven times.
  constexpr int kDraws = 40000;
  double sum = 0.0;
  double sumSquares = 0.0;
  for (int i = 0; i < kDraws; ++i) {
    const double x = rng.normal();
    // Stops at the first bad value, since one infinity or NaN would spoil both sums and hide where
    // it came from.
    ASSERT_TRUE(std::isfinite(x));
    sum += x;
    sumSquares += x * x;
  }
  const double mean = sum / kDraws;
  EXPECT_NEAR(mean, 0.0, 0.05);
  EXPECT_NEAR(sumSquares / kDraws - mean * mean, 1.0, 0.05);
}

TEST(RandomGeneratorTest, UniformStaysInRangeWithOneStep) {
  // The arguments come from a generator of their own, so the steps counted on rng belong to the
  // tested call alone.
  RandomGenerator params(3);
  RandomGenerator rng(4);
  for (int i = 0; i < 2000; ++i) {
    double a = params.uniform(-1e6, 1e6);
    double b = a + params.uniform(0.0, 10.0) * std::pow(10.0, params.below(8));
    // b is the very next double after a, so the only results within bounds are a and b themselves,
    // and a rounding error in the scaling would land outside.
    if (i % 3 == 0) b = std::nextafter(a, 1e300);  // tiny ranges stress the clamp
    const uint32_t before = rng.state();
    const double x = rng.uniform(a, b);
    ASSERT_GE(x, a) << "a=" << a << " b=" << b;
    ASSERT_LE(x, b) << "a=" << a << " b=" << b;
    ASSERT_EQ(stepsBetween(before, rng.state(), 1), 1);
  }
}

// Ranged draws on random arguments (fixed seed): result within range, never
// the excluded value, and exactly one step unless the result is forced.
TEST(RandomGeneratorTest, RangedDrawsRespectTheirContracts) {
  RandomGenerator params(2024);
  RandomGenerator rng(1);
  // The sizes start at 3 because other(2, x) is forced and makes no step, which would upset the
  // count at the end of the loop.
  const uint32_t sizes[] = {3, 4, 5, 17, 1000, 65536, 0x7FFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu};
  for (int i = 0; i < 5000; ++i) {
    const uint32_t n = sizes[params.below(std::size(sizes))];
    const uint32_t current = params.below(n);
    // Taken once for all four draws below; their steps are checked together as one sum.
    const uint32_t before = rng.state();

    const uint32_t b = rng.below(n);
    ASSERT_LT(b, n);
    const uint32_t o = rng.other(n, current);
    ASSERT_LT(o, n) << "n=" << n << " current=" << current;
    ASSERT_NE(o, current) << "n=" << n;

    const int64_t lo = static_cast<int64_t>(params.below(0xFFFFFFFFu)) - (int64_t{1} << 31);
    // lo is at most 2^31 - 2, so even after the cap hi is at least lo + 1. That matters for
    // otherInRange, which needs a second value to be able to avoid the current one.
    const int64_t hi = std::min<int64_t>(lo + n - 1, std::numeric_limits<int32_t>::max());
    const int64_t r = rng.inRange(lo, hi);
    ASSERT_GE(r, lo);
    ASSERT_LE(r, hi);

    // lo + current can pass the capped hi, so it is cut back to keep the excluded value inside the
    // range.
    const auto cur32 = static_cast<int32_t>(std::min<int64_t>(lo + current, hi));
    const auto hi32 = static_cast<int32_t>(hi);
    const int64_t other = rng.otherInRange(lo, hi32, cur32);
    ASSERT_GE(other, lo);
    ASSERT_LE(other, hi);
    ASSERT_NE(other, cur32) << "lo=" << lo << " hi=" << hi;

    // below, other and inRange make one step each. otherInRange adds a fourth only when there are
    // three or more values: with lo = 2147483646 and hi = 2147483647 the answer is simply the
    // other one, and the total is 3.
    const int64_t expectedSteps = 3 + (hi - lo >= 2 ? 1 : 0) - (hi == lo ? 1 : 0);
    ASSERT_EQ(stepsBetween(before, rng.state(), 4), expectedSteps) << "lo=" << lo << " hi=" << hi;
  }
}

// Ranges too wide for signed 64-bit differences must not overflow.
TEST(RandomGeneratorTest, RangesAtTheLimitsOfTheTypes) {
  constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
  constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
  constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
  RandomGenerator rng(8);
  for (int i = 0; i < 200; ++i) {
    const int64_t low = rng.inRange(kMin64, kMin64 + 9);
    // Only the upper side needs a check, as no int64_t lies below kMin64; near kMax64 it is the
    // other way round.
    EXPECT_LE(low - kMin64, 9);
    const int64_t high = rng.inRange(kMax64 - 9, kMax64);
    EXPECT_GE(high, kMax64 - 9);
    // 2^64 - 2^32 + 1 values: the span is 1 modulo 2^32.
    EXPECT_EQ(rng.inRange(kMin64, kMax64 - kTwoTo32 + 1), kMin64);

    // Even rounds exclude the largest int32_t, where current + 1 no longer fits the type; odd
    // rounds exclude values just above the smallest.
    const int32_t current = i % 2 == 0 ? kMax32 : kMin32 + i;
    const int64_t other = rng.otherInRange(kMin32, kMax32, current);
    EXPECT_GE(other, kMin32);
    EXPECT_LE(other, kMax32);
    EXPECT_NE(other, current);
  }
}

TEST(RandomGeneratorTest, OtherOfTwoAlternates) {
  RandomGenerator rng(99);
  uint32_t current = 0;
  for (int i = 0; i < 6; ++i) {
    const uint32_t next = rng.other(2, current);
    // With two values the answer is always the one not held, so the sequence alternates 1, 0, 1,
    // and the seed is still the state after six calls.
    EXPECT_EQ(next, 1 - current);
    current = next;
  }
  EXPECT_EQ(rng.state(), 99u);
}

// Deterministic seeds, so the generous bounds cannot flake.
TEST(RandomGeneratorTest, DrawsAreRoughlyUniform) {
  // Seven values share 70000 draws, so 10000 each with a tolerance of 1000, roughly ten standard
  // deviations. Where one value is excluded the other six expect 11666 each.
  constexpr int kDraws = 70000;
  RandomGenerator rng(31337);
  std::array<int, 7> belowCounts{};
  std::array<int, 7> otherCounts{};
  std::array<int, 7> rangeCounts{};
  for (int i = 0; i < kDraws; ++i) {
    ++belowCounts[rng.below(7)];
    ++otherCounts[rng.other(7, 4)];
    // Adding 3 maps -3 to 3 onto the indices 0 to 6, so the excluded 0 belongs to index 3.
    ++rangeCounts[rng.otherInRange(-3, 3, 0) + 3];
  }
  for (int v = 0; v < 7; ++v) {
    EXPECT_NEAR(belowCounts[v], kDraws / 7, kDraws / 70) << v;
    // The excluded value must have no hits at all; a tolerance would let a rare slip through.
    if (v == 4) {
      EXPECT_EQ(otherCounts[v], 0);
    } else {
      EXPECT_NEAR(otherCounts[v], kDraws / 6, kDraws / 60) << v;
    }
    if (v == 3) {
      EXPECT_EQ(rangeCounts[v], 0);
    } else {
      EXPECT_NEAR(rangeCounts[v], kDraws / 6, kDraws / 60) << v;
    }
  }
}

// ---------------------------------------------------------------------------
// Shuffle and samples

TEST(RandomGeneratorTest, ShuffleMatchesReferenceAndStepsOncePerPosition) {
  RandomGenerator rng(42);
  std::vector<uint32_t> values{0, 1, 2, 3, 4, 5, 6, 7};
  rng.shuffle(values);
  EXPECT_EQ(values, (std::vector<uint32_t>{2, 1, 5, 4, 0, 3, 6, 7}));
  // Eight values take seven draws: the last position has a single candidate, and a forced draw
  // makes no step.
  EXPECT_EQ(stepsBetween(42, rng.state()), 7);

  // Zero length deserves its own check, since a bound of size - 1 would wrap round in unsigned
  // arithmetic.
  std::vector<uint32_t> empty;
  rng.shuffle(empty);
  EXPECT_TRUE(empty.empty());
}

TEST(RandomGeneratorTest, ShuffleOrdersAreRoughlyUniform) {
  constexpr int kRuns = 6000;
  RandomGenerator rng(5);
  std::map<std::vector<uint32_t>, int> counts;
  for (int i = 0; i < kRuns; ++i) {
    std::vector<uint32_t> values{0, 1, 2};
    rng.shuffle(values);
    ++counts[values];
  }
  // Three values have six orders. The count is asserted because the loop below visits only the
  // orders that occurred and would not notice a missing one.
  ASSERT_EQ(counts.size(), 6u);
  for (const auto& [order, count] : counts) EXPECT_NEAR(count, kRuns / 6, kRuns / 30) << describe(order);
}

TEST(RandomGeneratorTest, SamplesMatchReferenceValues) {
  {
    // Permutation path, twice on the same generator: the second sample starts
    // from the order the first one left.
    RandomGenerator rng(7);
    std::vector<uint32_t> all(100);
    rng.sampleDistinct(100, 100, all);
    EXPECT_EQ(all, (std::vector<uint32_t>{
                       25, 96, 64, 5,  87, 36, 6,  94, 51, 42, 95, 56, 71, 70, 37, 97, 74, 31, 41, 7,
                       62, 69, 29, 14, 78, 9,  35, 77, 8,  75, 45, 92, 98, 88, 18, 40, 23, 20, 33, 73,
                       19, 79, 53, 89, 22, 57, 27, 61, 13, 49, 86, 21, 50, 0,  32, 34, 91, 66, 52, 59,
                       15, 16, 24, 90, 68, 17, 72, 46, 10, 28, 44, 48, 63, 65, 99, 1,  84, 83, 76, 4,
                       82, 67, 38, 26, 58, 3,  54, 2,  81, 12, 60, 80, 85, 55, 47, 39, 43, 11, 93, 30}));
    std::vector<uint32_t> some(60);
    rng.sampleDistinct(100, 60, some);
    EXPECT_EQ(some, (std::vector<uint32_t>{84, 92, 79, 55, 77, 62, 27, 41, 45, 52, 51, 31, 38, 99, 35,
                                           97, 7,  11, 5,  82, 87, 42, 18, 86, 91, 48, 54, 74, 30, 60,
                                           36, 47, 56, 72, 2,  90, 46, 98, 88, 43, 94, 71, 20, 75, 78,
                                           66, 25, 96, 39, 28, 57, 95, 14, 76, 81, 3,  44, 29, 8,  23}));
    EXPECT_EQ(rng.state(), 3382330323u);
    // No bitset class exists, so neither sample went through Floyd's method.
    EXPECT_EQ(rng.bitsetClassCount(), 0u);
  }
  {
    // 50 values: Floyd's method on the sample.
    RandomGenerator rng(7);
    std::vector<uint32_t> out(50);
    rng.sampleDistinct(100, 50, out);
    EXPECT_EQ(out, (std::vector<uint32_t>{62, 59, 39, 84, 8,  76, 35, 27, 51, 47, 81, 90, 67,
                                          83, 61, 15, 9,  80, 23, 29, 7,  65, 66, 37, 82, 97,
                                          28, 20, 73, 69, 34, 2,  60, 3,  50, 68, 6,  13, 86,
                                          92, 25, 53, 52, 36, 91, 32, 55, 12, 99, 4}));
    EXPECT_EQ(rng.permutationClassCount(), 0u);
    EXPECT_EQ(rng.bitsetClassCount(), 8u);  // 128 bits cover 100
  }
  {
    // 80 > 75: Floyd's method on the complement.
    RandomGenerator rng(7);
    std::vector<uint32_t> out(80);
    // Called directly, because sampleDistinct would serve 80 of 100 from a permutation and never
    // reach the complement variant.
    rng.sampleFloyd(100, 80, out);
    EXPECT_EQ(out, (std::vector<uint32_t>{32, 45, 11, 71, 82, 35, 22, 98, 18, 49, 2,  21, 8,  65,
                                          80, 23, 15, 94, 38, 66, 12, 1,  62, 78, 17, 37, 92, 3,
                                          58, 99, 10, 24, 54, 96, 72, 68, 53, 14, 55, 7,  5,  86,
                                          0,  26, 27, 20, 69, 30, 83, 93, 16, 79, 29, 9,  76, 97,
                                          52, 41, 64, 60, 25, 13, 47, 43, 28, 59, 63, 67, 81, 91,
                                          61, 84, 56, 70, 89, 36, 39, 34, 33, 44}));
  }
  {
    RandomGenerator rng(11);
    std::vector<uint32_t> out(5);
    // Both conditions for the permutation path fail here: 5 is not above 50, and the population is
    // not below 20000.
    rng.sampleDistinct(100000, 5, out);
    EXPECT_EQ(out, (std::vector<uint32_t>{71520, 27630, 24032, 7504, 35131}));
  }
}

// The number of steps a Floyd sample takes tells which variant ran: k draws on
// the sample, n - k on the complement, plus k - 1 for the final shuffle.
TEST(RandomGeneratorTest, FloydChoosesVariantByThreeQuarters) {
  struct Case {
    uint32_t n;
    uint32_t k;
    bool onSample;
  };
  // The pairs sit on either side of k = 0.75 n. Exactly three quarters, as in 3 of 4 or 750 of
  // 1000, still runs on the sample; one more switches to the complement.
  const Case cases[] = {
      {100, 75, true}, {100, 76, false}, {4, 3, true},    {4, 4, false},
      {2, 1, true},    {2, 2, false},    {3, 2, true},    {3, 3, false},
      {7, 0, true},    {1000, 750, true}, {1000, 751, false},
  };
  for (const Case& c : cases) {
    RandomGenerator rng(55);
    std::vector<uint32_t> out(c.k);
    rng.sampleFloyd(c.n, c.k, out);
    EXPECT_TRUE(isSample(c.n, c.k, out)) << "n=" << c.n << " k=" << c.k;
    // For 100 and 75 that means 75 draws and 74 shuffle steps, 149 in all; for 100 and 76 it is 24
    // and 75, only 99.
    const int64_t draws = c.onSample ? c.k : c.n - c.k;
    // k is unsigned, so k - 1 for an empty sample would wrap to 4294967295.
    const int64_t shuffleSteps = c.k > 0 ? c.k - 1 : 0;
    EXPECT_EQ(stepsBetween(55, rng.state()), draws + shuffleSteps) << "n=" << c.n << " k=" << c.k;
  }
}

// Oracle check over many (n, k) pairs around every threshold of the samplers:
// the output is a sample, every cached bitset is clear afterwards and the
// permutation used is still a permutation.
TEST(RandomGeneratorTest, SamplersReturnDistinctValuesAndLeaveCachesClean) {
  // Sizes cluster around the powers of two, where the bitset class changes, around 50, and around
  // 20000, where the permutation path ends.
  const uint32_t populations[] = {2,    3,    7,    50,   51,    52,    64,    65,    100,   1000,
                                  1024, 1025, 5000, 19999, 20000, 20001, 70000, 131072, 131073};
  RandomGenerator rng(123);
  for (uint32_t n : populations) {
    // The cast rounds down, so for n = 7 the bound 5.25 becomes 5, the largest k that runs on the
    // sample, and 6 is the first on the complement.
    const auto threeQuarters = static_cast<uint32_t>(n * 0.75);
    const uint32_t ks[] = {0, 1, 2, 3, 50, 51, 127, 128, threeQuarters, threeQuarters + 1, n - 1, n};
    for (uint32_t k : ks) {
      // For small populations the fixed entries of the list ask for more than there is. Entries
      // may also coincide, which just repeats a sample on caches that have been used since.
      if (k > n) continue;
      std::vector<uint32_t> out(k);
      rng.sampleDistinct(n, k, out);
      ASSERT_TRUE(isSample(n, k, out)) << "sampleDistinct n=" << n << " k=" << k;
      ASSERT_TRUE(cachedBitsetsClear(rng)) << "sampleDistinct n=" << n << " k=" << k;
      if (rng.permutationClassCount() > 0) {
        // permutationFor builds a class that is not there yet, so the argument is capped at 19999,
        // the largest population the permutation path serves.
        ASSERT_TRUE(isPermutationWithInverse(rng.permutationFor(std::min<uint32_t>(n, 19999))));
      }
      rng.sampleFloyd(n, k, out);
      ASSERT_TRUE(isSample(n, k, out)) << "sampleFloyd n=" << n << " k=" << k;
      ASSERT_TRUE(cachedBitsetsClear(rng)) << "sampleFloyd n=" << n << " k=" << k;
    }
  }
  EXPECT_EQ(rng.bitsetClassCount(), 19u);  // 131073 needs 2^18 bits
}

// On a big bitset a small sample is cleared bit by bit, a larger one by
// sweeping; both must leave it clear, as must a small sample after the big
// classes exist.
TEST(RandomGeneratorTest, BitsetClearedOnEveryPath) {
  struct Case {
    uint32_t n;
    uint32_t k;
  };
  const Case cases[] = {
      {100000, 100},  // 2^17 bits, 100 * 1024 < 131072: sparse clear
      {100000, 127},  // still sparse
      {100000, 128},  // 128 * 1024 == 131072: full sweep
      {1024, 1},      // exactly 1024 bits: full sweep
      {1025, 1},      // 2048 bits: sparse
      {100000, 90000},  // complement
      {60, 40},
  };
  RandomGenerator rng(9);
  // All rounds share one generator, so each case also meets bitsets that the others have used. A
  // bit left set would make a later Floyd sample take a value as already chosen.
  for (int round = 0; round < 20; ++round) {
    for (const Case& c : cases) {
      std::vector<uint32_t> out(c.k);
      rng.sampleFloyd(c.n, c.k, out);
      ASSERT_TRUE(isSample(c.n, c.k, out)) << "n=" << c.n << " k=" << c.k;
      ASSERT_TRUE(cachedBitsetsClear(rng)) << "n=" << c.n << " k=" << c.k << " round " << round;
    }
  }
}

TEST(RandomGeneratorTest, PermutationPathSelection) {
  struct Case {
    uint32_t n;
    uint32_t k;
    bool viaPermutation;
  };
  // The permutation path needs k above 50 and n below 20000. Hence 50 of 100 misses it by one on
  // the first condition, and 20000 of 20000 on the second even though every value is wanted.
  const Case cases[] = {
      {100, 100, true},   {100, 51, true},      {100, 50, false},     {19999, 51, true},
      {20000, 51, false}, {20000, 20000, false}, {52, 51, true},      {51, 51, true},
  };
  for (const Case& c : cases) {
    // Classes stay once they are built, so the counts tell which path this call took only on a
    // fresh generator.
    RandomGenerator rng(1);
    std::vector<uint32_t> out(c.k);
    rng.sampleDistinct(c.n, c.k, out);
    EXPECT_TRUE(isSample(c.n, c.k, out)) << "n=" << c.n << " k=" << c.k;
    EXPECT_EQ(rng.permutationClassCount() > 0, c.viaPermutation) << "n=" << c.n << " k=" << c.k;
    EXPECT_EQ(rng.bitsetClassCount() > 0, !c.viaPermutation) << "n=" << c.n << " k=" << c.k;
  }
}

TEST(RandomGeneratorTest, SampleFrequenciesAreRoughlyUniform) {
  struct Case {
    uint32_t n;
    uint32_t k;
  };
  // One case per method: permutation, Floyd on the sample, on the complement.
  const Case cases[] = {{80, 60}, {80, 20}, {40, 35}};
  constexpr int kRuns = 4000;
  for (const Case& c : cases) {
    RandomGenerator rng(2718);
    std::vector<int> counts(c.n, 0);
    std::vector<int> firstCounts(c.n, 0);
    std::vector<uint32_t> out(c.k);
    for (int i = 0; i < kRuns; ++i) {
      rng.sampleDistinct(c.n, c.k, out);
      for (uint32_t v : out) ++counts[v];
      // Floyd's first draw covers only 0 to n - k, so without the final shuffle the large values
      // would never come first. The plain counts cannot show that.
      ++firstCounts[out[0]];
    }
    // Each run holds k of the n values: for 80 and 60 that is 4000 * 60 / 80 = 3000 hits per
    // value, but only 4000 / 80 = 50 first places. The smaller count scatters more and gets the
    // wider tolerance.
    const double expected = static_cast<double>(kRuns) * c.k / c.n;
    const double expectedFirst = static_cast<double>(kRuns) / c.n;
    for (uint32_t v = 0; v < c.n; ++v) {
      EXPECT_NEAR(counts[v], expected, expected * 0.1) << "n=" << c.n << " k=" << c.k << " v=" << v;
      // The order is uniform too: the first entry is any value alike.
      EXPECT_NEAR(firstCounts[v], expectedFirst, expectedFirst * 0.6)
          << "n=" << c.n << " k=" << c.k << " v=" << v;
    }
  }
}

// ---------------------------------------------------------------------------
// Caches

TEST(RandomGeneratorTest, PermutationSizeClasses) {
  struct Case {
    uint32_t n;
    std::size_t cls;
    uint32_t size;
  };
  // The class is chosen by the unrounded bound and only the size is rounded up. Class 42 has the
  // bound 54.76 and the size 55, yet 55 itself goes to class 43; 20177 moves on to class 105 in
  // the same way. n = 0 shares class 0 with n = 1.
  const Case cases[] = {
      {0, 0, 1},     {1, 0, 1},     {2, 8, 3},         {3, 12, 4},
      {46, 41, 50},  {50, 42, 55},  {51, 42, 55},      {55, 43, 61},
      {18342, 104, 20177}, {19999, 104, 20177},  {20177, 105, 22194},
  };
  for (const Case& c : cases) {
    RandomGenerator rng(0);
    const IndexedPermutation& perm = rng.permutationFor(c.n);
    EXPECT_EQ(perm.size(), c.size) << "n=" << c.n;
    EXPECT_EQ(perm.top(), c.size) << "n=" << c.n;
    // Classes count from 0, and asking for one brings the count up to it, so class 8 gives 9.
    EXPECT_EQ(rng.permutationClassCount(), c.cls + 1) << "n=" << c.n;
    EXPECT_TRUE(isPermutationWithInverse(perm));
  }
}

// Brute force: the class of n is the first bound b(i) = b(i-1) * 1.1 reaching
// n, and its size is ceil(b(i)).
TEST(RandomGeneratorTest, PermutationClassesMatchRepeatedMultiplication) {
  // Each bound carries the rounding of all the products before it. std::pow could differ in the
  // last digits, which matters where a bound is close to an integer.
  std::vector<double> bounds{1.0};
  while (bounds.back() < 3000.0) bounds.push_back(bounds.back() * 1.1);
  // One generator is enough because n only grows: the class count reflects the largest class asked
  // for so far, which here is the current one.
  RandomGenerator rng(0);
  std::size_t cls = 0;
  for (uint32_t n = 1; n <= 3000; ++n) {
    while (bounds[cls] < n) ++cls;
    const IndexedPermutation& perm = rng.permutationFor(n);
    ASSERT_EQ(rng.permutationClassCount(), cls + 1) << "n=" << n;
    ASSERT_EQ(perm.size(), static_cast<uint32_t>(std::ceil(bounds[cls]))) << "n=" << n;
  }
}

TEST(RandomGeneratorTest, PermutationForRestoresTopAndKeepsOrder) {
  RandomGenerator rng(3);
  std::vector<uint32_t> out(60);
  rng.sampleDistinct(70, 60, out);
  IndexedPermutation& perm = rng.permutationFor(70);
  // Sampling shrinks the active prefix; permutationFor has to widen it again, or the next sample
  // would start with items missing.
  EXPECT_EQ(perm.top(), perm.size());
  EXPECT_TRUE(isPermutationWithInverse(perm));
  // Each drawn item went to the end of the shrinking prefix, so walking the
  // items from the back replays the draws; the order survives permutationFor.
  std::vector<uint32_t> replay;
  // The decrement inside the condition visits size() - 1 down to 0 and stops there without
  // wrapping the unsigned index.
  for (uint32_t p = perm.size(); p-- > 0 && replay.size() < out.size();) {
    // The class for 70 holds 73 items, since 1.1^45 is about 72.9. Items 70 to 72 can therefore be
    // drawn too, but do not belong to the sample and are passed over.
    if (perm.item(p) < 70) replay.push_back(perm.item(p));
  }
  EXPECT_EQ(replay, out);
  const std::size_t before = rng.permutationClassCount();
  // A request for a small class must neither add a class nor drop the larger ones.
  rng.permutationFor(2);
  EXPECT_EQ(rng.permutationClassCount(), before);
}

TEST(RandomGeneratorTest, BitsetSizeClasses) {
  struct Case {
    uint32_t n;
    uint64_t bits;
  };
  // The size is the smallest power of two that reaches n, so a power of two keeps its own size and
  // one more doubles it: 1024 stays, 1025 gives 2048. For n = 0 there is still one bit.
  const Case cases[] = {{0, 1},     {1, 1},       {2, 2},       {3, 4},         {4, 4},
                        {5, 8},     {32, 32},     {33, 64},     {1024, 1024},   {1025, 2048},
                        {100, 128}, {65536, 65536}, {65537, 131072}};
  for (const Case& c : cases) {
    RandomGenerator rng(0);
    const RandomGenerator::Bitset& bits = rng.bitsetFor(c.n);
    EXPECT_EQ(bits.bitCount(), c.bits) << "n=" << c.n;
    // For a power of two the trailing zeros are its exponent: 128 bits are class 7, and the count
    // is 8.
    EXPECT_EQ(rng.bitsetClassCount(), static_cast<std::size_t>(std::countr_zero(c.bits)) + 1)
        << "n=" << c.n;
    EXPECT_TRUE(cachedBitsetsClear(rng));
  }
}

TEST(RandomGeneratorTest, MoveTransfersStateAndCaches) {
  RandomGenerator source(17);
  std::vector<uint32_t> many(60);
  // This sample fills the permutation cache, and the Floyd sample after it the bitset cache, so
  // there is something of both kinds to move.
  source.sampleDistinct(100, 60, many);
  std::vector<uint32_t> few(10);
  source.sampleFloyd(5000, 10, few);
  const uint32_t state = source.state();
  const std::size_t permClasses = source.permutationClassCount();
  const std::size_t bitClasses = source.bitsetClassCount();
  // Both lookups hit classes that already exist, so they leave the counts taken above valid. The
  // raw pointers are kept to show later that the storage was handed over and not copied.
  const uint32_t* items = source.permutationFor(100).items();
  const uint32_t* words = source.bitsetFor(5000).words().data();

  RandomGenerator moved(std::move(source));
  EXPECT_EQ(moved.state(), state);
  EXPECT_EQ(moved.permutationClassCount(), permClasses);
  EXPECT_EQ(moved.bitsetClassCount(), bitClasses);
  EXPECT_EQ(moved.permutationFor(100).items(), items);
  EXPECT_EQ(moved.bitsetFor(5000).words().data(), words);

  RandomGenerator assigned(0);
  assigned = std::move(moved);
  EXPECT_EQ(assigned.state(), state);
  EXPECT_EQ(assigned.permutationFor(100).items(), items);
  // A generator seeded with the saved state must continue in step with the moved one.
  RandomGenerator twin(state);
  EXPECT_EQ(assigned.next(), twin.next());
}

// ---------------------------------------------------------------------------
// IndexedPermutation

TEST(IndexedPermutationTest, ResetGivesIdentityWithEmptyPrefix) {
  IndexedPermutation perm;
  EXPECT_EQ(perm.size(), 0u);
  perm.reset(6);
  perm.setTop(6);
  // The removals disturb the order, so the identity found after the second reset is really
  // restored.
  perm.remove(1);
  perm.remove(4);
  const uint32_t* storage = perm.items();
  perm.reset(6);  // same size: reused storage, identity again
  EXPECT_EQ(perm.items(), storage);
  EXPECT_EQ(perm.size(), 6u);
  EXPECT_EQ(perm.top(), 0u);
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(perm.item(i), i);
    EXPECT_EQ(perm.position(i), i);
  }
  EXPECT_EQ(perm.positions(), perm.items() + 6);  // one allocation, positions after items
  perm.reset(3);
  EXPECT_EQ(perm.size(), 3u);
  EXPECT_TRUE(isPermutationWithInverse(perm));
}

TEST(IndexedPermutationTest, RemoveSwapsWithLastActive) {
  struct Step {
    uint32_t item;
    uint32_t top;
    std::vector<uint32_t> items;
  };
  // With all five active, removing 1 swaps it with item 4 at position 4 and lowers top to 4. Later
  // 0 trades places with item 2, the last active one at position 2. Removing from an empty prefix
  // changes nothing.
  const Step steps[] = {
      {1, 4, {0, 4, 2, 3, 1}},  // swapped with the last active item
      {3, 3, {0, 4, 2, 3, 1}},  // the last active item: no swap
      {1, 3, {0, 4, 2, 3, 1}},  // already outside: top unchanged
      {0, 2, {2, 4, 0, 3, 1}},
      {4, 1, {2, 4, 0, 3, 1}},
      {2, 0, {2, 4, 0, 3, 1}},
      {2, 0, {2, 4, 0, 3, 1}},
  };
  IndexedPermutation perm;
  perm.reset(5);
  perm.setTop(5);
  for (const Step& s : steps) {
    EXPECT_EQ(perm.remove(s.item), s.top) << "remove " << s.item;
    EXPECT_EQ(perm.top(), s.top);
    EXPECT_EQ(std::vector<uint32_t>(perm.items(), perm.items() + 5), s.items) << "remove " << s.item;
    EXPECT_TRUE(isPermutationWithInverse(perm));
  }
}

// Brute force against a set of active items, random removals of any item.
TEST(IndexedPermutationTest, RemoveAgreesWithSetModel) {
  RandomGenerator rng(404);
  for (int instance = 0; instance < 50; ++instance) {
    const uint32_t n = 1 + rng.below(12);
    IndexedPermutation perm;
    perm.reset(n);
    perm.setTop(n);
    // The shuffled start makes positions differ from item numbers; on the identity, code that
    // mixed up the two could still pass at first.
    perm.shuffle(rng);
    std::set<uint32_t> active;
    for (uint32_t i = 0; i < n; ++i) active.insert(i);
    std::ostringstream trace;
    for (int op = 0; op < 20; ++op) {
      const uint32_t item = rng.below(n);
      trace << item << ' ';
      // Erasing an absent item does nothing, which is just what remove must do with an inactive
      // one, so repeated items need no special case.
      active.erase(item);
      ASSERT_EQ(perm.remove(item), active.size()) << "n=" << n << " removals " << trace.str();
      std::set<uint32_t> prefix(perm.items(), perm.items() + perm.top());
      ASSERT_EQ(prefix, active) << "n=" << n << " removals " << trace.str();
      ASSERT_TRUE(isPermutationWithInverse(perm)) << "n=" << n << " removals " << trace.str();
    }
  }
}

TEST(IndexedPermutationTest, InsertSwapsWithFirstInactive) {
  struct Step {
    uint32_t item;
    uint32_t top;
    std::vector<uint32_t> items;
  };
  // The mirror image of removal, starting from the empty prefix that reset leaves. Inserting 3
  // swaps it with item 0 at position 0 and raises top to 1; inserting 4 at top 2 swaps it with
  // item 2.
  const Step steps[] = {
      {3, 1, {3, 1, 2, 0, 4}},  // swapped with the first inactive item
      {3, 1, {3, 1, 2, 0, 4}},  // already inside: top unchanged
      {1, 2, {3, 1, 2, 0, 4}},  // the first inactive item: no swap
      {4, 3, {3, 1, 4, 0, 2}},
      {0, 4, {3, 1, 4, 0, 2}},
      {2, 5, {3, 1, 4, 0, 2}},
  };
  IndexedPermutation perm;
  perm.reset(5);
  for (const Step& s : steps) {
    EXPECT_EQ(perm.insert(s.item), s.top) << "insert " << s.item;
    EXPECT_TRUE(perm.contains(s.item));
    EXPECT_EQ(std::vector<uint32_t>(perm.items(), perm.items() + 5), s.items) << "insert " << s.item;
    EXPECT_TRUE(isPermutationWithInverse(perm));
  }
}

// Brute force against a set of active items, random insertions and removals.
TEST(IndexedPermutationTest, InsertAndRemoveAgreeWithSetModel) {
  RandomGenerator rng(405);
  for (int instance = 0; instance < 50; ++instance) {
    const uint32_t n = 1 + rng.below(12);
    IndexedPermutation perm;
    perm.reset(n);
    std::set<uint32_t> active;
    std::ostringstream trace;
    for (int op = 0; op < 30; ++op) {
      const uint32_t item = rng.below(n);
      // Drawn on every round, so insertions and removals mix and the prefix grows and shrinks,
      // down to the empty and up to the full state for small n.
      const bool insert = rng.below(2) == 0;
      trace << (insert ? '+' : '-') << item << ' ';
      if (insert) {
        active.insert(item);
        ASSERT_EQ(perm.insert(item), active.size()) << "n=" << n << " steps " << trace.str();
      } else {
        active.erase(item);
        ASSERT_EQ(perm.remove(item), active.size()) << "n=" << n << " steps " << trace.str();
      }
      // Asked for each item, active or not, so a wrong answer about an item the operation did not
      // name is caught as well.
      for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(perm.contains(i), active.count(i) == 1) << trace.str();
      ASSERT_TRUE(isPermutationWithInverse(perm)) << "n=" << n << " steps " << trace.str();
    }
  }
}

TEST(IndexedPermutationTest, ShuffleTouchesOnlyThePrefix) {
  IndexedPermutation perm;
  perm.reset(6);
  // Item 5 is left outside the prefix and must keep the last place.
  perm.setTop(5);
  RandomGenerator rng(3);
  perm.shuffle(rng);
  EXPECT_EQ(std::vector<uint32_t>(perm.items(), perm.items() + 6),
            (std::vector<uint32_t>{1, 3, 4, 2, 0, 5}));
  EXPECT_EQ(rng.state(), 3345418727u);
  EXPECT_EQ(stepsBetween(3, rng.state()), 4);  // the last position draws nothing
  EXPECT_TRUE(isPermutationWithInverse(perm));

  // Prefixes of one and of no item have nothing to choose, so the state must stay where the first
  // shuffle left it. For zero, a bound of top - 1 would wrap.
  perm.setTop(1);
  perm.shuffle(rng);
  perm.setTop(0);
  perm.shuffle(rng);
  EXPECT_EQ(rng.state(), 3345418727u);
}

TEST(IndexedPermutationTest, ShuffleOrdersAreRoughlyUniform) {
  constexpr int kRuns = 6000;
  RandomGenerator rng(8);
  IndexedPermutation perm;
  perm.reset(3);
  std::map<std::vector<uint32_t>, int> counts;
  for (int i = 0; i < kRuns; ++i) {
    perm.setTop(3);
    // Each run starts from the order the previous one left. A uniform shuffle gives every order
    // the same chance from any start, so there is no need to reset.
    perm.shuffle(rng);
    ++counts[std::vector<uint32_t>(perm.items(), perm.items() + 3)];
  }
  ASSERT_EQ(counts.size(), 6u);
  for (const auto& [order, count] : counts) EXPECT_NEAR(count, kRuns / 6, kRuns / 30) << describe(order);
}

TEST(IndexedPermutationTest, ReleaseEmptiesAndAllowsReuse) {
  IndexedPermutation perm;
  perm.reset(4);
  perm.setTop(4);
  perm.release();
  EXPECT_EQ(perm.items(), nullptr);
  EXPECT_EQ(perm.size(), 0u);
  EXPECT_EQ(perm.top(), 0u);
  perm.reset(4);  // the old size must not be mistaken for live storage
  ASSERT_NE(perm.items(), nullptr);
  EXPECT_TRUE(isPermutationWithInverse(perm));
}

TEST(IndexedPermutationTest, MoveLeavesSourceEmpty) {
  IndexedPermutation source;
  source.reset(5);
  source.setTop(3);
  const uint32_t* storage = source.items();
  IndexedPermutation target(std::move(source));
  EXPECT_EQ(target.items(), storage);
  EXPECT_EQ(target.size(), 5u);
  EXPECT_EQ(target.top(), 3u);
  EXPECT_EQ(source.size(), 0u);  // NOLINT(bugprone-use-after-move): moved-from is empty
  EXPECT_EQ(source.top(), 0u);
  // A moved-from permutation must still accept an assignment, and the same storage comes back to
  // it.
  source = std::move(target);
  EXPECT_EQ(source.items(), storage);
  EXPECT_EQ(target.size(), 0u);  // NOLINT(bugprone-use-after-move)
}

// ---------------------------------------------------------------------------
// IndexedPartition

TEST(IndexedPartitionTest, ResetGivesIdentityAndZeroCounters) {
  struct Case {
    uint32_t n;
    uint32_t m;
  };
  const Case cases[] = {{0, 0}, {0, 3}, {4, 0}, {5, 3}, {1, 1}};
  // One object goes through all the cases, so a reset meets the size and contents of the one
  // before, including the change from no items to some.
  IndexedPartition part;
  for (const Case& c : cases) {
    part.reset(c.n, c.m);
    EXPECT_EQ(part.size(), c.n);
    EXPECT_EQ(part.counterCount(), c.m);
    EXPECT_EQ(part.positions(), part.items() + c.n);
    // Items, positions and counters lie in one block: for 5 items and 3 counters, positions start
    // at entry 5, counters at 10, and 13 entries are used.
    EXPECT_EQ(part.counters(), part.items() + 2 * c.n);
    for (uint32_t i = 0; i < c.n; ++i) {
      EXPECT_EQ(part.items()[i], i);
      EXPECT_EQ(part.positions()[i], i);
    }
    for (uint32_t g = 0; g < c.m; ++g) EXPECT_EQ(part.counters()[g], 0u);
    // Scribble so that the next reset has something to undo.
    for (uint32_t i = 0; i < c.n; ++i) part.items()[i] = c.n - 1 - i;
    for (uint32_t g = 0; g < c.m; ++g) part.counters()[g] = 7;
  }
  part.reset(5, 3);
  EXPECT_EQ(part.items()[0], 0u);
  EXPECT_EQ(part.counters()[2], 0u);
}

TEST(IndexedPartitionTest, CopyDuplicatesTheAllocation) {
  IndexedPartition original;
  original.reset(4, 3);
  // The two position entries below follow this swap, so the content copied is a consistent
  // partition that differs from what reset gives.
  std::swap(original.items()[0], original.items()[3]);
  original.positions()[0] = 3;
  original.positions()[3] = 0;
  original.counters()[1] = 2;
  original.counters()[2] = 4;

  IndexedPartition copy(original);
  ASSERT_NE(copy.items(), original.items());
  // The whole block is compared: 4 items, 4 positions and 3 counters make 11 entries.
  EXPECT_TRUE(std::equal(original.items(), original.items() + 11, copy.items()));
  copy.counters()[1] = 1;
  // 9 is not a valid item here; it only marks the copy, so that a write reaching the original
  // would show.
  copy.items()[1] = 9;
  EXPECT_EQ(original.counters()[1], 2u);
  EXPECT_EQ(original.items()[1], 1u);

  IndexedPartition assigned;
  // The target already owns a smaller block, which the assignment has to replace by one of the
  // right size.
  assigned.reset(2, 1);
  assigned = original;
  EXPECT_EQ(assigned.size(), 4u);
  EXPECT_EQ(assigned.counterCount(), 3u);
  EXPECT_TRUE(std::equal(original.items(), original.items() + 11, assigned.items()));
  // Giving up the old block before copying from the source would lose the data here, as both are
  // the same object.
  assigned = static_cast<const IndexedPartition&>(assigned);  // self-assignment
  EXPECT_TRUE(std::equal(original.items(), original.items() + 11, assigned.items()));

  IndexedPartition moved(std::move(assigned));
  EXPECT_EQ(moved.size(), 4u);
  // The counter has come through a copy, the self-assignment and the move; the source is left with
  // both sizes at 0.
  EXPECT_EQ(moved.counters()[2], 4u);
  EXPECT_EQ(assigned.size(), 0u);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(assigned.counterCount(), 0u);
}

}  // namespace
}  // namespace vorlan
