/*
 * Checks the subset representations (word masks, bit arrays and swap lists) against simple
 * reference models. Typed suites run the same test bodies over each representation: random
 * operations go to the subset and to a std::set or PositionModel, and the answers are then
 * compared. Draws are checked by recomputing the generator step by hand, so the tests pin both the
 * element drawn and the number of steps taken. Plain tests with small fixed inputs pin word
 * boundaries, list swaps and the rule that picks a representation from a child count. A subset is
 * given its size n by init before use, and calls such as at and randomMember take the same n
 * again.
 */
#include "localsearch/kernel/collections/Subset.h"

#include <gtest/gtest.h>

#include <algorithm>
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
  // std::set iterates in increasing order, so copying it gives the sorted member part. With
  // members {1, 3} and n = 5 the result is 1 3 0 2 4.
  std::vector<std::uint32_t> order(members.begin(), members.end());
  for (std::uint32_t p = 0; p < n; ++p) {
    if (!members.count(p)) order.push_back(p);
  }
  return order;
}

// Streamed after an assertion, so it is built only when that assertion fails. The text lists the
// operations in order, for instance "n = 7, operations: +3 -3", which is enough to replay the case
// by hand.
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

// Used in if constexpr, which drops the untaken branch for a dependent S, so S::kCapacity is named
// only for the masks and bit arrays.
template <typename S>
constexpr bool kIsList = std::is_same_v<S, Subset<unsigned short>> || std::is_same_v<S, Subset<unsigned int>>;

template <typename S>
std::vector<std::uint32_t> sizesFor() {
  if constexpr (kIsList<S>) {
    return {1, 2, 7, 300};
  } else {
    // One element, just over half and completely full. For a capacity of 128 that is 1, 65 and
    // 128, where 65 is the first size that needs a second 64-bit word.
    return {1, S::kCapacity / 2 + 1, S::kCapacity};
  }
}

// Has to come before the TYPED_TESTs of this suite, since each of them is instantiated for the
// types registered here.
TYPED_TEST_SUITE(SubsetOracleTest, AllSubsets);

// Random promote/demote sequences against std::set: membership, count, the
// order given by at, and the draws of randomMember.
TYPED_TEST(SubsetOracleTest, MatchesAStdSetOnRandomSequences) {
  using S = TypeParam;
  // The fixed seed makes every run produce the same sequences. The generator carries on across
  // sizes and rounds, so changing one size also changes the operations of the sizes after it.
  RandomGenerator rng(20261217u);
  for (const std::uint32_t n : sizesFor<S>()) {
    for (int round = 0; round < 20; ++round) {
      S subset;
      subset.init(n);
      std::set<std::uint32_t> oracle;
      std::vector<std::pair<bool, std::uint32_t>> ops;
      for (int step = 0; step < 200; ++step) {
        const std::uint32_t p = rng.below(n);
        const bool add = rng.below(2) == 0;
        ops.emplace_back(add, p);
        if (add) {
          subset.promote(p);
          oracle.insert(p);
        } else {
          subset.demote(p);
          oracle.erase(p);
        }
        ASSERT_EQ(subset.count(), oracle.size()) << describe(ops, n);
        // The queried position is drawn apart from the changed one, so damage to an unrelated
        // position can show up as well.
        const std::uint32_t q = rng.below(n);
        ASSERT_EQ(subset.contains(q), oracle.count(q) == 1) << describe(ops, n) << ", contains " << q;
      }
      // at lists every position once, members first.
      std::vector<std::uint32_t> order;
      for (std::uint32_t k = 0; k < n; ++k) order.push_back(subset.at(k, n));
      // In a list the order inside each part depends on the history of swaps, so only the contents
      // of the prefix are compared. A set of size n built from n entries proves that no entry
      // occurs twice. The other representations have one fixed order and are compared exactly.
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
      // Saved before the draw, so that the expected state can be worked out from the same starting
      // point.
      const std::uint32_t before = draws.state();
      const std::uint32_t drawn = subset.randomMember(draws, n);
      if (oracle.empty()) {
        EXPECT_EQ(drawn, kNoMember) << describe(ops, n);
      } else {
        EXPECT_EQ(oracle.count(drawn), 1u) << describe(ops, n) << ", drawn " << drawn;
      }
      // Seeding with a saved state resumes from it, and next returns the new state, so one call
      // gives the state after exactly one step. With zero or one member there is nothing to choose
      // and the state must stay as it was.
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
  // Every third element becomes a member: 100 of 300 for the lists, or 0, 3 and 6 for a capacity
  // of 8. At least two members are needed here, because a draw from a single member would not step
  // the generator.
  for (std::uint32_t p = 0; p < n; p += 3) subset.promote(p);
  RandomGenerator rng(99u);
  for (int i = 0; i < 50; ++i) {
    // Computed before randomMember moves rng on. The product with the count needs 64 bits, and its
    // upper half is always below the count: with 3 members and next = 2147483648, k is 1.
    const std::uint32_t next = rng.state() * RandomGenerator::kMultiplier + RandomGenerator::kIncrement;
    const auto k = static_cast<std::uint32_t>((std::uint64_t{subset.count()} * next) >> 32);
    EXPECT_EQ(subset.randomMember(rng, n), subset.at(k, n));
  }
  subset.release();
}

TYPED_TEST(SubsetOracleTest, PromotingAMemberOrDemotingANonMemberChangesNothing) {
  using S = TypeParam;
  // Eight elements fit every representation in the type list, including the narrowest mask.
  const std::uint32_t n = 8;
  S subset;
  subset.init(n);
  subset.promote(3);
  subset.promote(5);
  // A list that skipped its membership check would swap 3 out of place here and count it twice.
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
  // A size of zero is valid input: the count is 0 and a draw reports kNoMember with the generator
  // still at its seed.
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
  // The second size leaves three bits of the storage unused above n. They must not be reported as
  // non-members: with a capacity of 8 and n = 5, positions 5 to 9 all answer 5, the value n that
  // stands for "no element".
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
  // Both members lie in word 15, which covers 960 to 1023, so the search has to pass fifteen empty
  // words. They are promoted in descending order, yet at lists them ascending.
  subset.promote(1023);
  subset.promote(970);
  EXPECT_EQ(subset.at(0, 1024), 970u);
  EXPECT_EQ(subset.at(1, 1024), 1023u);
  EXPECT_EQ(subset.at(2, 1024), 0u);
  EXPECT_EQ(subset.at(1023, 1024), 1022u);
}

TEST(SubsetListTest, DemotingTheLastMemberOfThePrefixOnlyShrinksIt) {
  Subset<unsigned short> subset;
  subset.init(5);
  subset.promote(2);  // items 2 1 0 3 4
  subset.promote(4);  // items 2 4 0 3 1
  // 4 sits at index 1, the last of the prefix, so the swap is with itself and only the size drops
  // from 2 to 1. Position 1 still holds 4, now as the first non-member.
  subset.demote(4);
  EXPECT_EQ((std::vector<std::uint32_t>{subset.at(0, 5), subset.at(1, 5), subset.at(2, 5)}),
            (std::vector<std::uint32_t>{2, 4, 0}));
  EXPECT_EQ(subset.count(), 1u);
  subset.release();
}

TEST(SubsetListTest, PromotingTheItemRightAfterThePrefixOnlyGrowsIt) {
  Subset<unsigned int> subset;
  subset.init(4);
  // 0 already stands at index 0, the first non-member slot, and 1 then stands at index 1, so both
  // swaps leave the items in place.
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
  // The items are 0 1 2 3 with three members. 0 at index 0 trades places with the last member, 2
  // at index 2, and then the size drops to 2.
  subset.demote(0);
  EXPECT_EQ((std::vector<std::uint32_t>{subset.at(0, 4), subset.at(1, 4), subset.at(2, 4), subset.at(3, 4)}),
            (std::vector<std::uint32_t>{2, 1, 0, 3}));
}

// Each row holds the two ends of a range, so a limit that moves by one in either direction fails.
// Zero children still get a representation, the narrowest mask.
TEST(SubsetRuleTest, ChoosesTheRepresentationByChildCount) {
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
// These names are spelled out by hand instead of being taken from subsetKindName, so the next test
// compares two separate sources.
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
  // The argument is only a tag: its nested type is the representation, and its value is never
  // read. This ties the type chosen for the call to the kind that the run-time rule returns.
  const auto nameOf = [](auto type) { return kTypeName<typename decltype(type)::type>; };
  for (const std::uint32_t children : {0u, 8u, 9u, 17u, 33u, 65u, 129u, 257u, 1024u, 1025u, 65534u, 65535u}) {
    EXPECT_STREQ(withSubsetFor(children, nameOf), subsetKindName(subsetKindFor(children))) << children;
  }
}

// A second method for the position operations: membership in a
// std::vector<bool>, and for the lists the item order kept by the same swap
// rule (an added item trades places with the first non-member, a removed
// one with the last member).
struct PositionModel {
  // Decides membership for every representation; items and index only add the order that a list
  // needs.
  std::vector<bool> member;
  std::vector<std::uint32_t> items;  // lists only: the members-first order
  std::vector<std::uint32_t> index;  // lists only: inverse of items
  std::uint32_t size = 0;
  bool list = false;

  // Starts empty with the identity order, items[e] = e and index[e] = e. Both vectors are filled
  // for the non-lists too, so add and remove need no special case.
  PositionModel(std::uint32_t n, bool isList) : member(n, false), list(isList) {
    for (std::uint32_t e = 0; e < n; ++e) {
      items.push_back(e);
      index.push_back(e);
    }
  }
  std::uint32_t n() const { return static_cast<std::uint32_t>(member.size()); }
  // Rewrites both index entries after the swap, which keeps index[items[i]] == i. Calling it with
  // i == j changes nothing.
  void swapAt(std::uint32_t i, std::uint32_t j) {
    std::swap(items[i], items[j]);
    index[items[i]] = i;
    index[items[j]] = j;
  }
  // A non-member has index[e] >= size, so swapping it with items[size] puts it right behind the
  // members before the size grows. From 0 1 2 3 4 with size 0, add(3) gives 3 1 2 0 4 with size 1.
  // The early return keeps a repeated add from counting twice.
  void add(std::uint32_t e) {
    if (member[e]) return;
    member[e] = true;
    swapAt(index[e], size);
    ++size;
  }
  // The membership check also guarantees size >= 1, so size - 1 cannot wrap. From 3 4 2 0 1 with
  // size 2, remove(3) gives 4 3 2 0 1 with size 1: the removed item becomes the first non-member.
  void remove(std::uint32_t e) {
    if (!member[e]) return;
    member[e] = false;
    swapAt(index[e], size - 1);
    --size;
  }
  // The members-first order: the items of a list; members ascending, then
  // non-members ascending otherwise.
  std::vector<std::uint32_t> order() const {
    if (list) return items;
    std::vector<std::uint32_t> result;
    for (std::uint32_t e = 0; e < n(); ++e) {
      if (member[e]) result.push_back(e);
    }
    for (std::uint32_t e = 0; e < n(); ++e) {
      if (!member[e]) result.push_back(e);
    }
    return result;
  }
  // The search includes from itself and returns n when no member follows, also for from == n.
  std::uint32_t nextMember(std::uint32_t from) const {
    for (std::uint32_t e = from; e < n(); ++e) {
      if (member[e]) return e;
    }
    return n();
  }
};

template <typename S>
constexpr bool kIsBits = std::is_same_v<S, SubsetBits<2>> || std::is_same_v<S, SubsetBits<4>> ||
                         std::is_same_v<S, SubsetBits<8>> || std::is_same_v<S, SubsetBits<16>>;

template <typename S>
std::vector<std::uint32_t> positionSizesFor() {
  if constexpr (kIsList<S>) {
    return {1, 2, 9, 65, 1100};
  } else {
    // Capacity minus one leaves just the top bit unused, and full capacity leaves none; shifts and
    // bounds tend to go wrong at these two sizes.
    return {1, 2, S::kCapacity / 2 + 1, S::kCapacity - 1, S::kCapacity};
  }
}

// Every answer of the subset equals the model's: size, membership, the
// element at every position and, for the bit arrays, the next member from
// every position.
template <typename S>
void expectSameAsModel(const S& subset, const PositionModel& model, const std::string& context) {
  const std::uint32_t n = model.n();
  ASSERT_EQ(subset.size(), model.size) << context;
  ASSERT_EQ(subset.count(), model.size) << context;
  for (std::uint32_t e = 0; e < n; ++e) {
    ASSERT_EQ(subset.contains(e), static_cast<bool>(model.member[e])) << context << ", contains " << e;
  }
  const std::vector<std::uint32_t> order = model.order();
  for (std::uint32_t p = 0; p < n; ++p) {
    ASSERT_EQ(subset.at(p, n), order[p]) << context << ", at " << p;
  }
  if constexpr (kIsBits<S>) {
    // Runs up to and including n, because a caller that continues from the last element asks for
    // the position one past the end.
    for (std::uint32_t from = 0; from <= n; ++from) {
      ASSERT_EQ(subset.nextMember(from, n), model.nextMember(from)) << context << ", nextMember from " << from;
    }
  }
}

// The largest child count the rule gives S (a list: its smallest one).
template <typename S>
std::uint32_t widestSizeFor() {
  if constexpr (kIsList<S>) {
    return 1025;
  } else {
    return S::kCapacity;
  }
}

template <typename S>
class SubsetPositionTest : public ::testing::Test {};
TYPED_TEST_SUITE(SubsetPositionTest, AllSubsets);

// Random add/remove sequences and both walks against the model, every
// answer compared after every operation.
TYPED_TEST(SubsetPositionTest, MatchesTheModelOnRandomSequencesAndWalks) {
  using S = TypeParam;
  RandomGenerator rng(20261219u);
  for (const std::uint32_t n : positionSizesFor<S>()) {
    // Every operation is followed by a comparison over all positions, so the larger sizes get 3
    // rounds of 60 steps instead of 12 of 150.
    const int rounds = n > 300 ? 3 : 12;
    const int steps = n > 300 ? 60 : 150;
    for (int round = 0; round < rounds; ++round) {
      S subset;
      subset.init(n);
      PositionModel model(n, kIsList<S>);
      std::string log = "n = " + std::to_string(n) + ", operations:";
      for (int step = 0; step < steps; ++step) {
        // Out of ten values, four add, four remove, 8 runs the add walk and 9 the remove walk.
        const std::uint32_t kind = rng.below(10);
        if (kind < 4) {
          const std::uint32_t e = rng.below(n);
          log += " +" + std::to_string(e);
          subset.add(e);
          model.add(e);
        } else if (kind < 8) {
          const std::uint32_t e = rng.below(n);
          log += " -" + std::to_string(e);
          subset.remove(e);
          model.remove(e);
        } else {
          // A walk with a random verdict per element; each element is
          // asked once, the right kind of element, and the model replays
          // the walk's changes in the order they were made.
          const bool adding = kind == 8;
          // The verdict below compares a value from 0 to 3 with this threshold, so 0 passes every
          // element and 3 only those whose value is 3.
          const std::uint32_t threshold = rng.below(4);
          std::vector<bool> asked(n, false);
          std::vector<std::uint32_t> visits;
          bool wrongElement = false;
          const auto passes = [&](std::uint32_t e) {
            // The range check comes first, so an element outside the set is flagged without
            // indexing the vectors. The add walk may ask only about non-members, the remove walk
            // only about members. A flag records the error because a fatal assertion cannot be
            // used in a lambda that returns a value.
            if (e >= n || asked[e] || model.member[e] != !adding) wrongElement = true;
            if (e < n) asked[e] = true;
            visits.push_back(e);
            // The verdict depends only on e and the threshold, not on the order of the visits.
            // Element 0 gives 0 and so passes only at threshold 0.
            const bool verdict = (e * 2654435761u >> 7) % 4 >= threshold;
            // The add walk changes the elements that pass, the remove walk those that fail.
            // Changing the model inside the callback keeps its swaps in the order of the list's
            // own, which the comparison of positions relies on.
            if (e < n && verdict == adding) {
              if (adding) {
                model.add(e);
              } else {
                model.remove(e);
              }
            }
            return verdict;
          };
          // Taken before the walk, because the callback changes model.size. The walk must ask
          // about each candidate present at its start: n - before non-members or before members.
          const std::uint32_t before = model.size;
          if (adding) {
            addPassingNonMembers(subset, n, passes);
          } else {
            removeFailingMembers(subset, n, passes);
          }
          log += adding ? " add-walk/" : " remove-walk/";
          log += std::to_string(threshold);
          ASSERT_FALSE(wrongElement) << log;
          ASSERT_EQ(visits.size(), adding ? n - before : before) << log;
        }
        expectSameAsModel(subset, model, log);
        // A fatal assertion in the helper returns only from the helper, so the test has to stop
        // itself here.
        if (::testing::Test::HasFatalFailure()) return;
        if constexpr (kIsList<S>) {
          // The non-member draw: the item at index size + multiply-shift.
          std::uint32_t state = rng.next();
          // randomNonMember advances the plain state word it is given, so the old value is kept to
          // check whether a step was taken.
          const std::uint32_t before = state;
          const std::uint32_t drawn = subset.randomNonMember(state, n);
          const std::uint32_t others = n - model.size;
          if (others == 0) {
            ASSERT_EQ(drawn, kNoMember) << log;
            ASSERT_EQ(state, before) << log;
          } else if (others == 1) {
            ASSERT_EQ(drawn, model.items[model.size]) << log;
            ASSERT_EQ(state, before) << log;
          } else {
            const std::uint32_t next = before * RandomGenerator::kMultiplier + RandomGenerator::kIncrement;
            const auto k = static_cast<std::uint32_t>((std::uint64_t{others} * next) >> 32);
            ASSERT_EQ(state, next) << log;
            // Non-members fill items[size] to items[n - 1], and k is below their number, so the
            // index stays inside. With n = 9, size 5 and next = 3221225472, k is 3 and the draw is
            // items[8].
            ASSERT_EQ(drawn, model.items[model.size + k]) << log;
          }
        }
      }
      subset.release();
    }
  }
}

TYPED_TEST(SubsetPositionTest, AnEmptySetListsEveryPositionInOrderAndTheRemoveWalkAsksNothing) {
  using S = TypeParam;
  const std::uint32_t n = widestSizeFor<S>();
  S subset;
  subset.init(n);
  for (std::uint32_t p = 0; p < n; ++p) ASSERT_EQ(subset.at(p, n), p) << "at " << p;
  int asked = 0;
  // The callback would reject every element, so any wrongly visited one would raise the counter.
  removeFailingMembers(subset, n, [&](std::uint32_t) { return ++asked, false; });
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(subset.size(), 0u);
  subset.release();
}

TYPED_TEST(SubsetPositionTest, AFullSetMakesTheAddWalkAskNothing) {
  using S = TypeParam;
  const std::uint32_t n = widestSizeFor<S>();
  S subset;
  subset.init(n);
  for (std::uint32_t e = 0; e < n; ++e) subset.add(e);
  int asked = 0;
  addPassingNonMembers(subset, n, [&](std::uint32_t) { return ++asked, true; });
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(subset.size(), n);
  subset.release();
}

TYPED_TEST(SubsetPositionTest, AddingAMemberOrRemovingANonMemberChangesNothing) {
  using S = TypeParam;
  const std::uint32_t n = 8;
  S subset;
  subset.init(n);
  subset.add(6);
  subset.add(2);
  std::vector<std::uint32_t> order;
  // Records the whole order, since a needless swap in a list could leave size and membership
  // correct and still move elements.
  for (std::uint32_t p = 0; p < n; ++p) order.push_back(subset.at(p, n));
  subset.add(2);
  subset.add(6);
  subset.remove(0);
  subset.remove(7);
  EXPECT_EQ(subset.size(), 2u);
  for (std::uint32_t p = 0; p < n; ++p) EXPECT_EQ(subset.at(p, n), order[p]) << "at " << p;
  subset.release();
}

// Shifting a 64-bit value by 64 is undefined in C++, and element 63 or position 63 is where such a
// shift could arise. For members {0, 63}, position 63 has rank 61 among the non-members 1 to 62,
// which is element 62.
TEST(SubsetMaskTest, AWordOfSixtyFourPositionsNeverShiftsByItsWidth) {
  const struct {
    std::vector<std::uint32_t> members;
    std::uint32_t position;
    std::uint32_t element;
  } cases[] = {
      {{63}, 0, 63},  {{63}, 1, 0},   {{63}, 63, 62}, {{0}, 63, 63},   {{0, 63}, 1, 63},
      {{0, 63}, 63, 62}, {{62}, 63, 63}, {{}, 63, 63}, {{31, 32}, 2, 0}, {{31, 32}, 63, 63},
  };
  for (const auto& c : cases) {
    SubsetMask<unsigned long long> subset;
    subset.init(64);
    for (const std::uint32_t e : c.members) subset.add(e);
    EXPECT_EQ(subset.at(c.position, 64), c.element) << "position " << c.position;
  }
  SubsetMask<unsigned long long> full;
  full.init(64);
  for (std::uint32_t e = 0; e < 64; ++e) full.add(e);
  EXPECT_EQ(full.size(), 64u);
  EXPECT_EQ(full.at(63, 64), 63u);
  EXPECT_EQ(full.at(0, 64), 0u);
  // Leaves 63 as the sole non-member. It stays at position 63, now behind the 63 members instead
  // of as the last of them.
  full.remove(63);
  EXPECT_EQ(full.at(63, 64), 63u);
  EXPECT_EQ(full.at(62, 64), 62u);
}

TEST(SubsetBitsTest, ListsMembersThenNonMembersAscendingAcrossWordBoundaries) {
  const std::uint32_t n = 1024;
  // The members sit on both sides of several 64-bit word boundaries (63 and 64, 127 and 128, 511
  // and 512), and 960 is the first bit of the last word.
  const std::vector<std::uint32_t> members = {0, 62, 63, 64, 65, 127, 128, 511, 512, 960, 1022};
  SubsetBits<16> subset;
  subset.init(n);
  for (const std::uint32_t e : members) subset.add(e);
  const std::set<std::uint32_t> memberSet(members.begin(), members.end());
  std::vector<std::uint32_t> order;
  for (std::uint32_t p = 0; p < n; ++p) order.push_back(subset.at(p, n));
  EXPECT_EQ(order, expectedOrder(memberSet, n));
  const auto s = static_cast<std::uint32_t>(members.size());
  EXPECT_EQ(subset.at(s - 1, n), 1022u);
  EXPECT_EQ(subset.at(n - 1, n), 1023u);
  EXPECT_EQ(subset.at(s, n), 1u);
  // The non-members 1 to 61 have ranks 0 to 60, so rank 60 is 61 and the next rank has to jump
  // over 62 to 65.
  EXPECT_EQ(subset.at(s + 60, n), 61u);
  EXPECT_EQ(subset.at(s + 61, n), 66u);  // 62 .. 65 are members, across words 0 and 1
  // With 1022 and 1023 both members, the last non-member is 1021.
  subset.add(1023);
  EXPECT_EQ(subset.at(n - 1, n), 1021u);
}

TEST(SubsetBitsTest, NextMemberSkipsTheLowerBitsOfItsWordAndStopsAtN) {
  SubsetBits<4> subset;
  subset.init(200);
  for (const std::uint32_t e : {3u, 5u, 6u, 64u, 190u}) subset.add(e);
  // Some rows use an n below the initialised 200. For from 65 and n 190 the answer 190 means "none
  // found", as member 190 is not below n; with n 200 the same number is the member itself.
  const struct {
    std::uint32_t from;
    std::uint32_t n;
    std::uint32_t next;
  } cases[] = {
      {0, 200, 3},     {3, 200, 3},     {4, 200, 5},   {6, 200, 6},     {7, 200, 64},  {63, 200, 64},
      {64, 200, 64},   {65, 200, 190},  {190, 200, 190}, {191, 200, 200}, {199, 200, 200}, {200, 200, 200},
      {65, 190, 190},  {65, 128, 128},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(subset.nextMember(c.from, c.n), c.next) << "from " << c.from << ", n " << c.n;
  }
  // Listing the members in ascending order.
  std::vector<std::uint32_t> listed;
  // Continuing from e + 1 is required, because nextMember includes its starting position and would
  // return e again forever.
  for (std::uint32_t e = subset.nextMember(0, 200); e < 200; e = subset.nextMember(e + 1, 200)) listed.push_back(e);
  EXPECT_EQ(listed, (std::vector<std::uint32_t>{3, 5, 6, 64, 190}));
}

TEST(SubsetBitsTest, NextMemberFindsTheLastPositionOfAFullWidthArray) {
  SubsetBits<16> subset;
  subset.init(1024);
  subset.add(1023);
  EXPECT_EQ(subset.nextMember(0, 1024), 1023u);
  EXPECT_EQ(subset.nextMember(1023, 1024), 1023u);
  // Position 1024 would fall in word 16, one past the last word of the array, and still has to
  // answer n.
  EXPECT_EQ(subset.nextMember(1024, 1024), 1024u);
  subset.remove(1023);
  EXPECT_EQ(subset.nextMember(0, 1024), 1024u);
}

TEST(SubsetListTest, RandomNonMemberDrawsNothingWhenAtMostOneElementIsLeft) {
  Subset<unsigned short> subset;
  subset.init(5);
  // Leaves 3 as the only non-member, so it is returned without a step.
  for (const std::uint32_t e : {4u, 0u, 2u, 1u}) subset.add(e);
  std::uint32_t state = 12345u;
  EXPECT_EQ(subset.randomNonMember(state, 5), 3u);
  EXPECT_EQ(state, 12345u);
  subset.add(3);
  EXPECT_EQ(subset.randomNonMember(state, 5), kNoMember);
  EXPECT_EQ(state, 12345u);
  // Two non-members: one step, the rank by multiply-shift. From state 0 the
  // new state is 1013904223 and the rank among two is 0.
  subset.remove(4);
  // The items are now 3 1 2 0 4 with size 3, so the non-members are at positions 3 and 4 and rank
  // 0 draws element 0.
  subset.remove(0);
  state = 0;
  EXPECT_EQ(subset.randomNonMember(state, 5), subset.at(3, 5));
  EXPECT_EQ(state, 1013904223u);
  subset.release();
}

TEST(SubsetListTest, TheAddWalkTestsTheElementSwappedInFromTheFirstNonMember) {
  Subset<unsigned int> subset;
  subset.init(5);
  subset.add(3);  // items 3 1 2 0 4
  std::vector<std::uint32_t> asked;
  // The order asked shows a walk from the last position down to the size. After a pass it stays at
  // the same position, because the element swapped in has not been asked yet; moving on would skip
  // 1 and 2 here. Member 3 is never asked.
  addPassingNonMembers(subset, 5, [&](std::uint32_t e) {
    asked.push_back(e);
    return e == 4 || e == 1;
  });
  // 4 passes at position 4 and trades with 1 (position 1), which is then
  // asked at position 4, passes and trades with 2; then 2 and 0.
  EXPECT_EQ(asked, (std::vector<std::uint32_t>{4, 1, 2, 0}));
  EXPECT_EQ((std::vector<std::uint32_t>{subset.at(0, 5), subset.at(1, 5), subset.at(2, 5), subset.at(3, 5),
                                        subset.at(4, 5)}),
            (std::vector<std::uint32_t>{3, 4, 1, 0, 2}));
  subset.release();
}

}  // namespace
}  // namespace vorlan
