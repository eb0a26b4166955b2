/*
 * Checks how single values, pointers, vectors and optionals become 64-bit hash words and how those
 * words are folded into a running hash. Folding is compared with boost::hash_combine on random
 * input. Word values are compared with constants or with the independent HashOracle, which also
 * stands in as the reference for the words an optional feeds.
 */
#include "presolve/datasets/WordHasher.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "presolve/datasets/HashOracle.h"

namespace vorlan {
namespace word_hasher_test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(WordHasherTest, CombiningStepAgreesWithBoost) {
  std::mt19937_64 random(20240514);
  for (int i = 0; i < 2000; ++i) {
    // Seed 0, the start of a fresh hash, comes up in a quarter of the rounds; since those rounds
    // are even, it is paired with a word below 16.
    const std::uint64_t seed = i % 4 == 0 ? 0 : random();
    // Small words and words with high bits both occur in practice.
    const std::uint64_t word = i % 2 == 0 ? random() % 16 : random();
    // boost::hash_combine updates its seed in place, so it works on a copy and seed stays intact
    // for the call under test.
    std::size_t expected = seed;
    boost::hash_combine(expected, word);
    ASSERT_EQ(combineHashWord(seed, word), expected) << "seed " << seed << ", word " << word;
  }
  // Being a static_assert, this also requires combineHashWord to stay usable in constant
  // expressions.
  static_assert(combineHashWord(0, 0) == 0xe6546b64ULL);
}

TEST(WordHasherTest, WordsOfValues) {
  struct Case {
    const char* what;
    std::uint64_t word;
    std::uint64_t expected;
  };
  // Signed integers are sign-extended, so int32 -1 gives 64 one bits. The pointer word adds the
  // address divided by 8: 0x1000 / 8 = 0x200. In the vector row the oracle gets 0.0 where the
  // hasher gets -0.0, so zeros must be normalised inside vectors too.
  const Case cases[] = {
      {"true", hashWord(true), 1},
      {"byte 200", hashWord(std::uint8_t{200}), 200},
      {"int32 -1", hashWord(std::int32_t{-1}), ~std::uint64_t{0}},
      {"int64 -2", hashWord(std::int64_t{-2}), ~std::uint64_t{1}},
      {"+0.0", hashWord(0.0), 0},
      {"-0.0", hashWord(-0.0), 0},
      {"1.0", hashWord(1.0), 0x3ff0000000000000ULL},
      {"-inf", hashWord(-kInf), 0xfff0000000000000ULL},
      {"NaN keeps its bits", hashWord(kNaN), 0x7ff8000000000000ULL},
      {"pointer 0x1000", pointerHashWord(reinterpret_cast<const void*>(0x1000)), 0x1000 + 0x200},
      {"null pointer", pointerHashWord(nullptr), 0},
      {"empty vector", hashWord(std::vector<double>{}), 0},
      {"vector", hashWord(std::vector<double>{1.5, -0.0, kNaN}), oracleWord(std::vector<double>{1.5, 0.0, kNaN})},
      {"bit vector", hashWord(std::vector<bool>{true, false, true}),
       oracleWord(std::vector<std::uint8_t>{1, 0, 1})},
  };
  for (const Case& c : cases) EXPECT_EQ(c.word, c.expected) << c.what;
}

TEST(WordHasherTest, OptionalsGiveThePresenceFlagThenTheValue) {
  WordHasher absent, present;
  absent.add(std::optional<std::int64_t>{});
  present.add(std::optional<std::int64_t>{7});
  // An absent optional feeds one word and a present 7 feeds two, flag first; swapping or dropping
  // a word would change the result.
  OracleHash expectedAbsent, expectedPresent;
  expectedAbsent.word(0);
  expectedPresent.word(1);
  expectedPresent.word(7);
  EXPECT_EQ(absent.value(), expectedAbsent.value());
  EXPECT_EQ(present.value(), expectedPresent.value());
}

}  // namespace
}  // namespace vorlan
