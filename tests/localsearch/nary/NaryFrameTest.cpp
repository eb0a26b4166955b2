/*
 * Runs one set of position tests over ten subset representations, then checks the selectors and
 * the choice of representation by child count. The typed tests share a fixture whose set is sized
 * in its constructor, so each starts from an empty set and drives it through fillPositions,
 * positionsMatch, printPositions and drawCandidate. Expectations hold for masks, bit arrays and
 * lists alike, except where the order of members shows. The last test builds a kernel per child
 * count and lets a probe handler report which representation it was instantiated with.
 */
#include "localsearch/nary/NaryFrame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <typeindex>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "localsearch/kernel/KernelFixture.h"

namespace vorlan {
namespace nary_frame_test {

using testing_kernel::makeKernel;

// ---- Position operations, over every representation ----

template <typename S>
class NaryPositionsTest : public ::testing::Test {
protected:
  // The largest child count the representation serves, at most 100.
  static std::uint32_t size() {
    // The requires test lets a representation without kCapacity compile, and it then gets 100. The
    // tests promote positions up to 7, so a size below 8 would break them.
    if constexpr (requires { S::kCapacity; }) return S::kCapacity < 100 ? S::kCapacity : 100;
    return 100;
  }
  NaryPositionsTest() { subset.init(size()); }
  S subset;
};

using Representations =
    ::testing::Types<SubsetMask<unsigned char>, SubsetMask<unsigned short>, SubsetMask<unsigned int>,
                     SubsetMask<unsigned long long>, SubsetBits<2>, SubsetBits<4>, SubsetBits<8>, SubsetBits<16>,
                     Subset<unsigned short>, Subset<unsigned int>>;
TYPED_TEST_SUITE(NaryPositionsTest, Representations);

// Positions 1, 4, 7 and so on are chosen, which is (n + 1) / 3 of them: for n = 8 that is 9 / 3 =
// 3. The second identical fill catches an implementation that adds members again without regard
// for those already present.
TYPED_TEST(NaryPositionsTest, FillTwiceKeepsMembersAndCount) {
  const std::uint32_t n = this->size();
  const auto everyThird = [](std::uint32_t p) { return p % 3 == 1; };
  fillPositions(this->subset, n, everyThird);
  const std::uint32_t count = this->subset.count();
  EXPECT_EQ(count, (n + 1) / 3);
  fillPositions(this->subset, n, everyThird);
  EXPECT_EQ(this->subset.count(), count);
  for (std::uint32_t p = 0; p < n; ++p) EXPECT_EQ(this->subset.contains(p), everyThird(p)) << p;
  // Refilling with another predicate removes what no longer holds.
  fillPositions(this->subset, n, [](std::uint32_t p) { return p == 0; });
  EXPECT_EQ(this->subset.count(), 1u);
  EXPECT_TRUE(this->subset.contains(0));
}

// A full match has to ask about each of the n positions. Once the predicate drops 5, position 2
// still agrees and the walk ends at 5, after six questions.
TYPED_TEST(NaryPositionsTest, MatchStopsAtTheFirstDifference) {
  const std::uint32_t n = this->size();
  fillPositions(this->subset, n, [](std::uint32_t p) { return p == 2 || p == 5; });
  std::uint32_t asked = 0;
  EXPECT_TRUE(positionsMatch(this->subset, n, [&](std::uint32_t p) {
    ++asked;
    return p == 2 || p == 5;
  }));
  EXPECT_EQ(asked, n);
  asked = 0;
  EXPECT_FALSE(positionsMatch(this->subset, n, [&](std::uint32_t p) {
    ++asked;
    return p == 2;
  }));
  EXPECT_EQ(asked, 6u);  // positions 0 to 5
  // With n = 0 no position is compared, so the result is true although the set still holds 2 and
  // 5.
  EXPECT_TRUE(positionsMatch(this->subset, 0, [](std::uint32_t) { return true; }));
}

TYPED_TEST(NaryPositionsTest, PrintListsMembersAfterTheLabel) {
  const std::uint32_t n = this->size();
  std::ostringstream empty;
  printPositions(empty, "label=", this->subset, n);
  EXPECT_EQ(empty.str(), "label=\n");
  // Promoted in descending order on purpose, so that stored order and increasing order print
  // differently.
  this->subset.promote(4);
  this->subset.promote(1);
  std::ostringstream two;
  printPositions(two, "label=", this->subset, n);
  // Masks and bit arrays list in increasing order, lists in stored order.
  const bool stored = std::is_same_v<TypeParam, Subset<unsigned short>> || std::is_same_v<TypeParam, Subset<unsigned int>>;
  EXPECT_EQ(two.str(), stored ? "label= 4 1\n" : "label= 1 4\n");
}

// An empty set gives kNoCandidate and a single member is returned directly, both leaving the state
// untouched. Only with three members does the state advance, by exactly one step.
TYPED_TEST(NaryPositionsTest, DrawStepsTheGeneratorOnlyAmongSeveral) {
  const std::uint32_t n = this->size();
  std::uint32_t state = 12345;
  EXPECT_EQ(drawCandidate(this->subset, state, n), Node::kNoCandidate);
  EXPECT_EQ(state, 12345u);
  this->subset.promote(7);
  EXPECT_EQ(drawCandidate(this->subset, state, n), 7u);
  EXPECT_EQ(state, 12345u);
  this->subset.promote(2);
  this->subset.promote(5);
  // Unsigned arithmetic wraps modulo 2^32, giving 87628868 here.
  const std::uint32_t next = 12345u * 1664525u + 1013904223u;
  // Scales the 32-bit state to an index from 0 to 2 by taking the high half of the product; 3 *
  // 87628868 is below 2^32, so k is 0. The product must be 64 bits wide for the shift by 32 to be
  // defined.
  const auto k = static_cast<std::uint32_t>((std::uint64_t{3} * next) >> 32);
  const std::uint32_t drawn = drawCandidate(this->subset, state, n);
  EXPECT_EQ(state, next);
  // Compared through at() because the k-th member depends on the order the representation keeps.
  EXPECT_EQ(drawn, this->subset.at(k, n));
}

// ---- Selectors ----

TEST(NaryFrameTest, SelectorsReadTheConstantAndTheRow) {
  KernelDag k = makeKernel({{kind::kInteger, 1, 0, 9},
                            {kind::kScalarSum, 1, 0, 9, {0, 0}, 7},
                            {kind::kSum, 1, 0, 9, {0, 0}, -2}});
  // Node 1 carries the row (4, -5), node 2 none.
  k.coefficients = {4, -5};
  // Node i owns the coefficients from entry i up to, not including, entry i + 1: node 0 has 0 to
  // 0, node 1 has 0 to 2, node 2 has 2 to 2 and so an empty row.
  k.coefficientStart = {0, 0, 2, 2};
  EXPECT_EQ(ConstantSelector::constant(k, 2), -2);
  EXPECT_EQ(CoefficientConstantSelector::constant(k, 1), 7);
  EXPECT_EQ(CoefficientSelector::coefficient(k, 1, 1), -5);
  EXPECT_EQ(CoefficientSelector::coefficient(k, 2, 1), 1);  // empty row
  EXPECT_EQ(OneCoefficientSelector::coefficient(k, 1, 1), 1);  // the row is ignored
}

// ---- Handler construction over the selected representation ----

// Records the representation it was built over.
struct ProbeBase : Node {
  // The base is not a template, so the test can read the type from a handler without knowing S.
  // The overrides do nothing; they only make the probe instantiable.
  explicit ProbeBase(std::type_index r) : representation(r) {}
  void checkChildren(const Dag&, NodeIndex) const override {}
  void evaluate(Dag&, NodeIndex) override {}
  void accept(NodeVisitor&, NodeIndex) override {}
  void registerInSubDag(const KernelDag&, NodeIndex, SubDagFunctionCompiler&) override {}
  void init(Dag&, NodeIndex) override {}
  std::type_index representation;
};

// Passes typeid(S) up to the base, which turns the compile-time choice of S into a value the test
// can compare.
template <typename S>
struct ProbeHandler final : ProbeBase {
  explicit ProbeHandler(std::uint32_t n) : ProbeBase(typeid(S)) { positions.init(n); }
  S positions;
};

TEST(NaryFrameTest, ChildCountSelectsTheRepresentation) {
  // Pairs the smallest and largest count tested for each representation, so a border off by one
  // fails: 128 still expects SubsetBits<2>, 129 expects SubsetBits<4>.
  const struct {
    std::uint32_t n;
    std::type_index expected;
  } cases[] = {
      {0, typeid(SubsetMask<unsigned char>)},       {8, typeid(SubsetMask<unsigned char>)},
      {9, typeid(SubsetMask<unsigned short>)},      {16, typeid(SubsetMask<unsigned short>)},
      {17, typeid(SubsetMask<unsigned int>)},       {32, typeid(SubsetMask<unsigned int>)},
      {33, typeid(SubsetMask<unsigned long long>)}, {64, typeid(SubsetMask<unsigned long long>)},
      {65, typeid(SubsetBits<2>)},                  {128, typeid(SubsetBits<2>)},
      {129, typeid(SubsetBits<4>)},                 {256, typeid(SubsetBits<4>)},
      {257, typeid(SubsetBits<8>)},                 {512, typeid(SubsetBits<8>)},
      {513, typeid(SubsetBits<16>)},                {1024, typeid(SubsetBits<16>)},
      {1025, typeid(Subset<unsigned short>)},       {65534, typeid(Subset<unsigned short>)},
      {65535, typeid(Subset<unsigned int>)},
  };
  for (const auto& c : cases) {
    // Node 1 lists node 0 as its child c.n times, which gives any child count with a kernel of
    // only two nodes.
    const KernelDag k = makeKernel({{kind::kInteger, 1, 0, 9}, {kind::kSum, 1, 0, 9, std::vector<NodeIndex>(c.n, 0)}});
    Dag dag(k);
    Node& handler = emplaceOverSubset<ProbeHandler>(dag, 1);
    // The returned reference must be the handler the dag now holds for node 1, not a separate
    // object.
    EXPECT_EQ(&dag.handler(1), &handler);
    EXPECT_EQ(dynamic_cast<ProbeBase&>(handler).representation, c.expected) << c.n;
  }
}

}  // namespace
}  // namespace vorlan
