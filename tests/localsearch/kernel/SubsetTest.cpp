/*
 * Checks the subset representations (masks, bit arrays and swap-ordered lists) against a std::set
 * and a shared contract. The typed tests run one body per representation: init(n) first, then
 * promote and demote on positions below n, then count, contains, at and randomMember are read
 * back. Masks and bit arrays must list positions in one fixed order, while a list only has to put
 * its members first, so kIsList splits the order checks. Further tests pin the list's swaps and
 * the child counts at which the chosen representation changes.
 */
#include "localsearch/kernel/Subset.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "core/RandomGenerator.h"

namespace vorlan {
namespace subset_test {

// The order every mask and bit array follows: members increasing, then the
// non-members below n increasing.
std::vector<std::uint32_t> expectedOrder(const std::set<std::uint32_t>& members, std::uint32_t n) {
  // A std::set iterates in increasing order, so the members need no sort. For members {1, 3} and n
  // = 5 the result is 1, 3, 0, 2, 4.
  std::vector<std::uint32_t> order(members.begin(), members.end());
  for (std::uint32_t p = 0; p < n; ++p) {
    if (!members.count(p)) order.push_back(p);
  }
  return order;
}

std::string describe(const std::vector<std::pair<bool, std::uint32_t>>& ops, std::uint32_t n) {
  std::ostringstream out;
  out << "n = " << n << ", operations:";
  for (const auto& [add, p] : ops) out << (add ? " +" : " -") << p;
  return out.str();
}

template <typename S>
class SubsetOracleTest : public ::testing::Test {};

using AllSubsets =
    ::testing::Types<SubsetMask<unsigned char>, SubsetMask<unsigned short>, SubsetMask<unsigned int>,
                     SubsetMask<unsigned long long>, SubsetBits<2>, SubsetBits<4>, SubsetBits<8>, SubsetBits<16>,
                     Subset<unsigned short>, Subset<unsigned int>>;

template <typename S>
constexpr bool kIsList = std::is_same_v<S, Subset<unsigned short>> || std::is_same_v<S, Subset<unsigned int>>;

template <typename S>
std::vector<std::uint32_t> sizesFor() {
  if constexpr (kIsList<S>) {
    return {1, 2, 7, 300};
  } else {
    // A capacity of 8 gives the sizes 1, 5 and 8: a single position, just over half, and
    // completely full.
    return {1, S::kCapacity / 2 + 1, S::kCapacity};
  }
}

TYPED_TEST_SUITE(SubsetOracleTest, AllSubsets);

// Random promote/demote sequences against std::set: membership, count, the
// order given by at, and the draws of randomMember.
TYPED_TEST(SubsetOracleTest, MatchesAStdSetOnRandomSequences) {
  using S = TypeParam;
  RandomGenerator rng(20261217u);
  for (const std::uint32_t n : sizesFor<S>()) {
    for (int round = 0; round < 20; ++round) {
      S subset;
      subset.init(n);
      std::set<std::uint32_t> oracle;
      std::vector<std::pair<bool, std::uint32_t>> ops;
      for (int step = 0; step < 200; ++step) {
        // Positions are drawn without regard to membership, so promotes of members and demotes of
        // non-members occur too and must change nothing, as insert and erase do on the set.
        const std::uint32_t p = rng.below(n);
        const bool add = rng.below(2) == 0;
        // Logged before the operation runs, so a failing assertion prints the sequence up to and
        // including the step that broke it.
        ops.emplace_back(add, p);
        if (add) {
          subset.promote(p);
          oracle.insert(p);
        } else {
          subset.demote(p);
          oracle.erase(p);
        }
        ASSERT_EQ(subset.count(), oracle.size()) << describe(ops, n);
        const std::uint32_t q = rng.below(n);
        ASSERT_EQ(subset.contains(q), oracle.count(q) == 1) << describe(ops, n) << ", contains " << q;
      }
      // at lists every position once, members first.
      std::vector<std::uint32_t> order;
      for (std::uint32_t k = 0; k < n; ++k) order.push_back(subset.at(k, n));
      // A list's order depends on its swap history, so its two parts are compared as sets. A
      // position listed twice would leave `all` with fewer than n entries.
      if constexpr (kIsList<S>) {
        const std::set<std::uint32_t> prefix(order.begin(), order.begin() + oracle.size());
        const std::set<std::uint32_t> all(order.begin(), order.end());
        EXPECT_EQ(prefix, oracle) << describe(ops, n);
        EXPECT_EQ(all.size(), n) << describe(ops, n);
      } else {
        EXPECT_EQ(order, expectedOrder(oracle, n)) << describe(ops, n);
      }
      // Draws are members; the generator steps once when there are two or more.
      RandomGenerator draws(round + 1u);
      const std::uint32_t before = draws.state();
      const std::uint32_t drawn = subset.randomMember(draws, n);
      if (oracle.empty()) {
        EXPECT_EQ(drawn, kNoMember) << describe(ops, n);
      } else {
        EXPECT_EQ(oracle.count(drawn), 1u) << describe(ops, n) << ", drawn " << drawn;
      }
      // replay restarts from the state before the draw, and its next() returns the state after one
      // step. With no member or a single one there is nothing to choose, so the state must stay at
      // `before`.
      RandomGenerator replay(before);
      EXPECT_EQ(draws.state(), oracle.size() >= 2 ? replay.next() : before) << describe(ops, n);
      subset.release();
    }
  }
}

// A member at index k of the order is drawn exactly for the states whose
// multiply-shift gives k.
TYPED_TEST(SubsetOracleTest, DrawsTheMemberAtTheMultiplyShiftIndex) {
  using S = TypeParam;
  std::uint32_t n = 300;
  if constexpr (!kIsList<S>) n = S::kCapacity;
  S subset;
  subset.init(n);
  for (std::uint32_t p = 0; p < n; p += 3) subset.promote(p);
  RandomGenerator rng(99u);
  for (int i = 0; i < 50; ++i) {
    // The next state is worked out here without advancing rng, so this must come before
    // randomMember takes the real step.
    const std::uint32_t next = rng.state() * RandomGenerator::kMultiplier + RandomGenerator::kIncrement;
    // The product needs 64 bits. As next is below 2^32, k stays below count: with 3 members and
    // next = 2^31, k is 1.5 rounded down, so the second member is drawn.
    const auto k = static_cast<std::uint32_t>((std::uint64_t{subset.count()} * next) >> 32);
    EXPECT_EQ(subset.randomMember(rng, n), subset.at(k, n));
  }
  subset.release();
}

TYPED_TEST(SubsetOracleTest, PromotingAMemberOrDemotingANonMemberChangesNothing) {
  using S = TypeParam;
  const std::uint32_t n = 8;
  S subset;
  subset.init(n);
  subset.promote(3);
  subset.promote(5);
  // The second promote of 3 must not count it twice, and the demote of 4, which was never a
  // member, must leave 3 and 5 in place.
  subset.promote(3);
  subset.demote(4);
  EXPECT_EQ(subset.count(), 2u);
  EXPECT_TRUE(subset.contains(3));
  EXPECT_TRUE(subset.contains(5));
  EXPECT_FALSE(subset.contains(4));
  subset.release();
}

TYPED_TEST(SubsetOracleTest, AnEmptySubsetDrawsNoMemberWithoutAStep) {
  using S = TypeParam;
  S subset;
  subset.init(0);
  RandomGenerator rng(7u);
  EXPECT_EQ(subset.count(), 0u);
  EXPECT_EQ(subset.randomMember(rng, 0), kNoMember);
  EXPECT_EQ(rng.state(), 7u);
  subset.release();
}

template <typename S>
class SubsetBitwiseTest : public ::testing::Test {};

using BitwiseSubsets = ::testing::Types<SubsetMask<unsigned char>, SubsetMask<unsigned short>, SubsetMask<unsigned int>,
                                        SubsetMask<unsigned long long>, SubsetBits<2>, SubsetBits<4>, SubsetBits<8>,
                                        SubsetBits<16>>;
TYPED_TEST_SUITE(SubsetBitwiseTest, BitwiseSubsets);

TYPED_TEST(SubsetBitwiseTest, AFullSubsetHasNoNonMemberToList) {
  using S = TypeParam;
  // The smaller n leaves unused positions above it. At capacity 8 and n = 5, k = 6 must give 5,
  // meaning none, although bits 5 to 7 are as clear as a non-member's.
  for (const std::uint32_t n : {S::kCapacity, S::kCapacity - 3}) {
    S subset;
    subset.init(n);
    for (std::uint32_t p = 0; p < n; ++p) subset.promote(p);
    for (std::uint32_t k = n; k < n + 5; ++k) EXPECT_EQ(subset.at(k, n), n) << "n = " << n << ", k = " << k;
  }
}

TEST(SubsetBitsTest, FindsMembersThatLieOnlyInTheLastWord) {
  SubsetBits<16> subset;
  subset.init(1024);
  // With 64 positions to a word, the last of the 16 words covers 960 to 1023, so both members lie
  // behind 15 words that hold none.
  subset.promote(1023);
  subset.promote(970);
  EXPECT_EQ(subset.at(0, 1024), 970u);
  EXPECT_EQ(subset.at(1, 1024), 1023u);
  EXPECT_EQ(subset.at(2, 1024), 0u);
  // Two members come first, so index 1023 is the last of the 1022 non-members. That is 1022,
  // because 1023 itself is a member.
  EXPECT_EQ(subset.at(1023, 1024), 1022u);
}

TEST(SubsetListTest, DemotingTheLastMemberOfThePrefixOnlyShrinksIt) {
  Subset<unsigned short> subset;
  subset.init(5);
  subset.promote(2);  // items 2 1 0 3 4
  subset.promote(4);  // items 2 4 0 3 1
  // 4 already ends the prefix, so no item moves: the count drops from 2 to 1 and slot 1 still
  // holds 4, now as a non-member.
  subset.demote(4);
  EXPECT_EQ((std::vector<std::uint32_t>{subset.at(0, 5), subset.at(1, 5), subset.at(2, 5)}),
            (std::vector<std::uint32_t>{2, 4, 0}));
  EXPECT_EQ(subset.count(), 1u);
  subset.release();
}

TEST(SubsetListTest, PromotingTheItemRightAfterThePrefixOnlyGrowsIt) {
  Subset<unsigned int> subset;
  subset.init(4);
  subset.promote(0);
  subset.promote(1);
  EXPECT_EQ((std::vector<std::uint32_t>{subset.at(0, 4), subset.at(1, 4), subset.at(2, 4), subset.at(3, 4)}),
            (std::vector<std::uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(subset.count(), 2u);
  subset.release();
}

TEST(SubsetListTest, DemotingAMemberMovesTheLastMemberIntoItsPlace) {
  Subset<unsigned int> subset;
  subset.init(4);
  for (std::uint32_t p : {0u, 1u, 2u}) subset.promote(p);
  // The prefix is 0 1 2. The last member, 2, goes to slot 0 and 0 goes to slot 2, which is just
  // outside the prefix once the count is 2.
  subset.demote(0);
  EXPECT_EQ((std::vector<std::uint32_t>{subset.at(0, 4), subset.at(1, 4), subset.at(2, 4), subset.at(3, 4)}),
            (std::vector<std::uint32_t>{2, 1, 0, 3}));
}

TEST(SubsetRuleTest, ChoosesTheRepresentationByChildCount) {
  // Holds the lowest and highest child count of each kind, so a shifted limit fails on one side.
  // The last kind shows no upper limit; 4000000 is a sample of it.
  const struct {
    std::uint32_t children;
    const char* name;
  } cases[] = {
      {0, "SubsetMask<unsigned char>"},       {8, "SubsetMask<unsigned char>"},
      {9, "SubsetMask<unsigned short>"},      {16, "SubsetMask<unsigned short>"},
      {17, "SubsetMask<unsigned int>"},       {32, "SubsetMask<unsigned int>"},
      {33, "SubsetMask<unsigned long long>"}, {64, "SubsetMask<unsigned long long>"},
      {65, "SubsetBits<2>"},                  {128, "SubsetBits<2>"},
      {129, "SubsetBits<4>"},                 {256, "SubsetBits<4>"},
      {257, "SubsetBits<8>"},                 {512, "SubsetBits<8>"},
      {513, "SubsetBits<16>"},                {1024, "SubsetBits<16>"},
      {1025, "Subset<unsigned short>"},       {65534, "Subset<unsigned short>"},
      {65535, "Subset<unsigned int>"},        {4000000, "Subset<unsigned int>"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(subsetKindName(subsetKindFor(c.children)), c.name) << c.children << " children";
  }
}

// The type name of each representation, written out for the check below.
template <typename S>
constexpr const char* kTypeName = "";
template <>
constexpr const char* kTypeName<SubsetMask<unsigned char>> = "SubsetMask<unsigned char>";
template <>
constexpr const char* kTypeName<SubsetMask<unsigned short>> = "SubsetMask<unsigned short>";
template <>
constexpr const char* kTypeName<SubsetMask<unsigned int>> = "SubsetMask<unsigned int>";
template <>
constexpr const char* kTypeName<SubsetMask<unsigned long long>> = "SubsetMask<unsigned long long>";
template <>
constexpr const char* kTypeName<SubsetBits<2>> = "SubsetBits<2>";
template <>
constexpr const char* kTypeName<SubsetBits<4>> = "SubsetBits<4>";
template <>
constexpr const char* kTypeName<SubsetBits<8>> = "SubsetBits<8>";
template <>
constexpr const char* kTypeName<SubsetBits<16>> = "SubsetBits<16>";
template <>
constexpr const char* kTypeName<Subset<unsigned short>> = "Subset<unsigned short>";
template <>
constexpr const char* kTypeName<Subset<unsigned int>> = "Subset<unsigned int>";

TEST(SubsetRuleTest, InstantiatesTheRepresentationTheRuleNames) {
  const auto nameOf = [](auto type) { return kTypeName<typename decltype(type)::type>; };
  // The counts reach each of the ten kinds at least once and take both sides of the 8/9, 1024/1025
  // and 65534/65535 limits.
  for (const std::uint32_t children : {0u, 8u, 9u, 17u, 33u, 65u, 129u, 257u, 1024u, 1025u, 65534u, 65535u}) {
    EXPECT_STREQ(withSubsetFor(children, nameOf), subsetKindName(subsetKindFor(children))) << children;
  }
}

}  // namespace
}  // namespace vorlan
