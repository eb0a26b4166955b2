/*
 * Exercises edits made through PNode handles on a PDag: operand and coefficient changes, finalize,
 * merging one node into another, and resets to another type or to a constant. Operand edits touch
 * both sides of an edge, so the tests check the operand slots together with the children's parent
 * counts, and many end with checkInvariants. A fresh PDag numbers its nodes from 0 in order of
 * creation, and expected notices such as "bounds #1" rely on that. Listeners are registered by
 * address and declared after the dag, so they are destroyed first and each test removes its own
 * before it ends.
 */
#include "presolve/graph/NodeEditing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "core/TraceContext.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/GraphTestSupport.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace node_editing_test {

using graph_test::RecordingDomainListener;
using graph_test::RecordingNodeListener;
using Strings = std::vector<std::string>;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// In the saturated encoding kMax stands for plus infinity, -kMax for minus infinity and kMin for
// undefined.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

class TextHandler final : public TraceHandler {
public:
  // Takes exactly the given number of characters, so it does not depend on a terminating null.
  void write(const char* text, std::int32_t length) override { this->text.append(text, static_cast<std::size_t>(length)); }
  std::string text;
};

// Compares exactly, without tolerance: infinite bounds match themselves, and a NaN bound always
// fails.
void expectBounds(PNode n, double lo, double hi) {
  EXPECT_TRUE(n.lower() == lo && n.upper() == hi)
      << "#" << n.index << " has [" << n.lower() << ", " << n.upper() << "], expected [" << lo << ", " << hi << "]";
}

// A node with a list domain of size 5 whose count is narrowed to [2, 3].
PNode narrowedList(PDag& dag) {
  // The static_cast is unchecked and is valid only because a kList node carries a ListDomain. The
  // size is set by init before the count is narrowed, and the narrowed count is what makes the
  // domain say something.
  const PNode n = dag.addNode(kind::kList, subvalue::kInt);
  auto* d = static_cast<ListDomain*>(n.domain());
  d->init(5);
  d->restrictCount(n, {2, 3});
  return n;
}

// The parent side holds one entry per slot, not per distinct parent, so the same sum is listed
// twice. Taking away one slot can then take away exactly one entry.
TEST(NodeEditingTest, AddingTheSameChildTwiceCountsEachSlot) {
  PDag dag;
  const PNode child = dag.addNode(kind::kInteger, subvalue::kInt);
  const PNode sum = dag.addNode(kind::kSum, subvalue::kInt);
  sum.addOperand(child);
  sum.addOperand(child);
  EXPECT_EQ(child.parentCount(), 2u);
  EXPECT_EQ(dag.storedParents(child.index).size(), 2u);
  EXPECT_EQ(dag.storedParents(child.index)[1], sum.index);
  EXPECT_EQ(sum.operandCount(), 2u);
  dag.checkInvariants();
}

// Operands appended together after a clear: the old children keep their
// stale entries until the rebuild, every count stays exact.
TEST(NodeEditingTest, AddingOperandsAfterAClearKeepsParentsExact) {
  PDag dag;
  const PNode a = dag.addNode(kind::kInteger, subvalue::kInt);
  const PNode b = dag.addNode(kind::kInteger, subvalue::kInt);
  const PNode c = dag.addNode(kind::kInteger, subvalue::kInt);
  const PNode sum = dag.addNode(kind::kSum, subvalue::kInt);
  sum.addOperands(std::vector<PNode>{a, b});
  sum.clearOperands();
  // b goes from one parent to none at the clear and back to one here, while c takes two slots at
  // once. The entry b kept from before the clear must not be counted again, so parents() has to
  // report one, not two.
  sum.addOperands(std::vector<PNode>{c, b, c});
  ASSERT_EQ(sum.operandCount(), 3u);
  EXPECT_EQ(sum.operand(0), c);
  EXPECT_EQ(sum.operand(1), b);
  EXPECT_EQ(sum.operand(2), c);
  EXPECT_EQ(a.parentCount(), 0u);
  EXPECT_EQ(b.parentCount(), 1u);
  EXPECT_EQ(c.parentCount(), 2u);
  EXPECT_EQ(a.parents().size(), 0u);
  EXPECT_EQ(b.parents().size(), 1u);
  EXPECT_EQ(c.parents().size(), 2u);
  // An empty append is allowed and leaves the slots as they were.
  sum.addOperands({});
  EXPECT_EQ(sum.operandCount(), 3u);
  dag.checkInvariants();
}

// Setting a slot moves one parent entry and count from the former operand
// to the new one, whatever else holds them; a stale former list only loses
// its count.
TEST(NodeEditingTest, SetOperandMovesOneParentEntryAndCount) {
  // Node a starts with three parent entries, two from sum and one from other, and b starts with
  // one. The first setOperand makes it two each; giving the remaining slot to k leaves a with one,
  // the entry from other.
  struct Case {
    const char* name;
    bool staleFormer;
    std::uint32_t slot;
  };
  const Case cases[] = {{"first of two slots holding a", false, 0},
                        {"second of two slots holding a", false, 1},
                        {"stale parent list of a", true, 0}};
  for (const Case& c : cases) {
    PDag dag;
    const PNode a = dag.addNode(kind::kInteger, subvalue::kInt);
    const PNode b = dag.addNode(kind::kInteger, subvalue::kInt);
    const PNode k = dag.addIntConstant(3);
    const PNode sum = dag.addNode(kind::kScalarSum, subvalue::kInt);
    sum.addOperandWithIntCoefficient(a, 2);
    sum.addOperandWithIntCoefficient(a, 5);
    const PNode other = dag.addNode(kind::kSum, subvalue::kInt);
    other.addOperand(a);
    other.addOperand(b);
    // Raises the flag by hand, so that setOperand meets a stale list without a clear changing the
    // counts first.
    if (c.staleFormer) dag.setFlag(a.index, PNodeFlag::ParentsStale);
    sum.setOperand(c.slot, b);
    EXPECT_EQ(sum.operand(c.slot), b) << c.name;
    // With two slots, 1 - slot is the other one; it must keep its operand, and both coefficients
    // stay with their slots.
    EXPECT_EQ(sum.operand(1 - c.slot), a) << c.name;
    EXPECT_EQ(sum.coefficient(0), 2) << c.name;
    EXPECT_EQ(sum.coefficient(1), 5) << c.name;
    EXPECT_EQ(a.parentCount(), 2u) << c.name;
    EXPECT_EQ(b.parentCount(), 2u) << c.name;
    // Setting the operand a slot already holds must not add a second entry or count for b.
    sum.setOperand(c.slot, b);  // already there
    EXPECT_EQ(b.parentCount(), 2u) << c.name;
    sum.setOperand(1 - c.slot, k);
    EXPECT_EQ(a.parentCount(), 1u) << c.name;
    EXPECT_EQ(k.parentCount(), 1u) << c.name;
    dag.checkInvariants();
    // Even where the list of a was stale, reading it through parents() must show other alone and
    // no leftover entry of sum.
    std::vector<std::uint32_t> parentsOfA;
    for (const PNode p : a.parents()) parentsOfA.push_back(p.index);
    EXPECT_EQ(parentsOfA, std::vector<std::uint32_t>{other.index}) << c.name;
  }
}

// scalar_sum(2 a, 3 b, 5 a, 7 c) loses one slot: the later slots and
// coefficients shift down, the operand keeps its other slots, and a stale
// parent list stays stale with an exact count.
TEST(NodeEditingTest, RemovingAnOperandDropsItsSlotCoefficientAndOneParentEntry) {
  struct Case {
    std::uint32_t slot;
    bool withCoefficients;
    bool staleFirst;
    // These are positions in xs, translated to node indexes before the comparison.
    std::vector<std::uint32_t> operandsAfter;  // 0 a, 1 b, 2 c
    std::vector<double> coefficientsAfter;
    // Counts only the slots of sum; what other holds is added further down.
    std::vector<std::uint64_t> parentCountsAfter;  // of a, b, c
  };
  // Removing slot 0 from (a, b, a, c) leaves (b, a, c) with 3, 5, 7, and a keeps one slot. Slot 3
  // is the last, so nothing shifts. The row without coefficients checks that a node having none is
  // handled too.
  const Case cases[] = {
      {0, true, false, {1, 0, 2}, {3, 5, 7}, {1, 1, 1}},
      {1, true, false, {0, 0, 2}, {2, 5, 7}, {2, 0, 1}},
      {3, true, false, {0, 1, 0}, {2, 3, 5}, {2, 1, 0}},
      {2, false, false, {0, 1, 2}, {}, {1, 1, 1}},
      {2, true, true, {0, 1, 2}, {2, 3, 7}, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    PDag dag;
    const PNode xs[] = {dag.addNode(kind::kInteger, subvalue::kInt), dag.addNode(kind::kInteger, subvalue::kInt),
                        dag.addNode(kind::kInteger, subvalue::kInt)};
    const PNode other = dag.addNode(kind::kSum, subvalue::kInt);
    other.addOperand(xs[0]);
    const PNode sum = dag.addNode(c.withCoefficients ? kind::kScalarSum : kind::kSum, subvalue::kInt);
    for (const std::uint32_t k : {0u, 1u, 0u, 2u}) sum.addOperand(xs[k]);
    if (c.withCoefficients) sum.appendCoefficients(std::vector<double>{2, 3, 5, 7});
    // This comes after sum is filled, so the list of a is stale while a still has two live slots
    // in sum. The slot other held moves from a to b.
    if (c.staleFirst) {
      other.clearOperands();  // a's parent list goes stale
      other.addOperand(xs[1]);
    }
    sum.removeOperand(c.slot);
    std::vector<std::uint32_t> operands;
    for (const PNode o : sum.operands()) operands.push_back(o.index);
    std::vector<std::uint32_t> expected;
    for (const std::uint32_t k : c.operandsAfter) expected.push_back(xs[k].index);
    EXPECT_EQ(operands, expected) << "slot " << c.slot;
    const std::span<const double> coefficients = sum.coefficients();
    EXPECT_EQ(std::vector<double>(coefficients.begin(), coefficients.end()), c.coefficientsAfter) << "slot " << c.slot;
    for (int k = 0; k < 3; ++k) {
      // The one slot of other belongs to a, or to b once other was cleared and refilled. For slot
      // 0 without the stale step, a must have 1 + 1 = 2 parents.
      const std::uint64_t own = c.staleFirst ? (k == 1 ? 1 : 0) : (k == 0 ? 1 : 0);
      EXPECT_EQ(xs[k].parentCount(), c.parentCountsAfter[k] + own) << "slot " << c.slot << ", operand " << k;
    }
    // Read before checkInvariants: removing a slot must neither clear the flag of a stale list nor
    // mark an exact list stale.
    EXPECT_EQ(xs[0].hasFlag(PNodeFlag::ParentsStale), c.staleFirst) << "slot " << c.slot;
    dag.checkInvariants();
  }
}

// scalar_sum(2 x, 3 y, 4 x) without x keeps (y) with coefficient 3; x has
// no parent left and y keeps its one.
TEST(NodeEditingTest, RemovingOperandsDropsEverySlotOfTheGivenNodes) {
  PDag dag;
  const PNode x = dag.addNode(kind::kInteger, subvalue::kInt);
  const PNode y = dag.addNode(kind::kInteger, subvalue::kInt);
  const PNode sum = dag.addNode(kind::kScalarSum, subvalue::kInt);
  for (const PNode o : {x, y, x}) sum.addOperand(o);
  sum.appendCoefficients(std::vector<double>{2, 3, 4});
  // Naming x once is enough to drop both slots 0 and 2.
  const PNode gone[] = {x};
  sum.removeOperands(gone);
  ASSERT_EQ(sum.operandCount(), 1u);
  EXPECT_EQ(sum.operand(0), y);
  ASSERT_EQ(sum.coefficientCount(), 1u);
  EXPECT_EQ(sum.coefficient(0), 3.0);
  EXPECT_EQ(x.parentCount(), 0u);
  EXPECT_EQ(y.parentCount(), 1u);
  dag.checkInvariants();
}

// Integer coefficients are stored as doubles, with the reserved extremes turned into infinities
// and NaN. Plain conversion would give about 9.2e18 for kMax, an ordinary finite number.
TEST(NodeEditingTest, IntegerCoefficientsUseTheSaturatedEncoding) {
  struct Case {
    std::int64_t v;
    double expected;
  };
  const Case cases[] = {{kMax, kInf}, {-kMax, -kInf}, {kMin, kNaN}, {-7, -7.0}, {0, 0.0}};
  PDag dag;
  const PNode child = dag.addNode(kind::kInteger, subvalue::kInt);
  const PNode sum = dag.addNode(kind::kScalarSum, subvalue::kInt);
  for (const Case& c : cases) sum.addOperandWithIntCoefficient(child, c.v);
  // Adds a coefficient without an operand, so there are six coefficients but five slots, and the
  // child still counts five parents.
  sum.addCoefficient(2.5);
  ASSERT_EQ(sum.coefficientCount(), std::size(cases) + 1);
  for (std::uint32_t i = 0; i < std::size(cases); ++i) {
    const double got = sum.coefficient(i);
    EXPECT_TRUE(got == cases[i].expected || (std::isnan(got) && std::isnan(cases[i].expected)))
        << cases[i].v << " gave " << got;
  }
  EXPECT_EQ(sum.coefficient(static_cast<std::uint32_t>(std::size(cases))), 2.5);
  EXPECT_EQ(child.parentCount(), std::size(cases));
}

// x + y over two non-failable integers in [0, 5], whose operands imply
// [0, 10]. Both bound bits stay without inference; any other marks get
// their bound bits from the inference alone. The sum cannot fail by its
// kind, so its non-failability is never its own unless the marks say so.
TEST(NodeEditingTest, FinalizeInfersTheBoundBitsOfASumFromItsOperands) {
  struct Case {
    // Bit 1 is an own lower bound, bit 2 an own upper bound and bit 4 own non-failability.
    std::uint8_t marks;
    DoubleInterval own;
    std::uint8_t expected;
  };
  // A lone carried bound bit is recomputed, not kept: marks 1 with [0, 7] lose bit 1, because the
  // lower bound 0 is implied, and gain bit 2, because 7 is below the implied 10. Bit 4 is carried
  // along untouched, so marks 5 with [2, 10] stay 5.
  const Case cases[] = {
      {3, {0, 10}, 3},    // no inference, though the operands imply both bounds
      {7, {0, 10}, 7},
      {1, {0, 10}, 0},
      {1, {2, 10}, 1},
      {1, {0, 7}, 2},
      {2, {2, 7}, 3},
      {0, {-3, 12}, 0},   // looser than implied: nothing of its own
      {4, {0, 10}, 4},
      {5, {2, 10}, 5},
  };
  for (const Case& c : cases) {
    PDag dag;
    const PNode x = dag.addNode(kind::kInteger, subvalue::kInt);
    const PNode y = dag.addNode(kind::kInteger, subvalue::kInt);
    for (const PNode v : {x, y}) {
      v.setBounds({0, 5});
      v.setFailable(false);
    }
    const PNode sum = dag.addNode(kind::kSum, subvalue::kInt);
    sum.addOperand(x);
    sum.addOperand(y);
    // The sum is non-failable in every row, yet bit 4 appears only where the marks already held
    // it.
    sum.setFailable(false);
    sum.setBounds(c.own);
    // The int casts make a failure print numbers; a std::uint8_t would be streamed as a character.
    EXPECT_EQ(int{sum.finalize(c.marks)}, int{c.expected})
        << "marks " << int{c.marks} << ", own bounds [" << c.own.lo << ", " << c.own.hi << "]";
  }
}

// The non-failability bit: a node flagged failable never earns it; a
// non-failable node earns it exactly when its kind could fail on these
// operands (an `at` whose index may leave its array of three), and a
// non-failable sum of non-failable operands does not.
TEST(NodeEditingTest, FinalizeRecordsNonFailabilityOnlyWhereTheKindCouldFail) {
  enum class Shape { Sum, At };
  struct Case {
    const char* name;
    Shape shape;
    bool failable;
    DoubleInterval index;  // bounds of the index of the `at`
    std::uint8_t marks;
    std::uint8_t expected;
  };
  // The array has three elements, so indexes 0 to 2 are inside: [0, 5] may overshoot and [-1, 2]
  // may undershoot, and both earn bit 4. A bit already in the marks survives even on a failable
  // node.
  const Case cases[] = {
      {"non-failable at, index may leave the array", Shape::At, false, {0, 5}, 0, 4},
      {"non-failable at, negative index possible", Shape::At, false, {-1, 2}, 0, 4},
      {"non-failable at, index always inside", Shape::At, false, {0, 2}, 0, 0},
      {"failable at, index may leave the array", Shape::At, true, {0, 5}, 0, 0},
      {"failable at keeps a carried bit", Shape::At, true, {0, 5}, 4, 4},
      {"non-failable sum of non-failable operands", Shape::Sum, false, {}, 0, 0},
      {"failable sum", Shape::Sum, true, {}, 0, 0},
  };
  for (const Case& c : cases) {
    PDag dag;
    PNode n;
    if (c.shape == Shape::At) {
      const PNode array = dag.addNode(kind::kConstArray, subvalue::kInt);
      // The elements of a constant array are stored as its coefficients, so three additions give
      // it length three.
      for (const double v : {4.0, 6.0, 8.0}) array.addCoefficient(v);
      array.setFailable(false);
      const PNode index = dag.addNode(kind::kInteger, subvalue::kInt);
      index.setBounds(c.index);
      index.setFailable(false);
      n = dag.addNode(kind::kAt, subvalue::kInt);
      n.addOperand(array);
      n.addOperand(index);
    } else {
      const PNode x = dag.addNode(kind::kInteger, subvalue::kInt);
      const PNode y = dag.addNode(kind::kInteger, subvalue::kInt);
      for (const PNode v : {x, y}) {
        v.setBounds({0, 5});
        v.setFailable(false);
      }
      n = dag.addNode(kind::kSum, subvalue::kInt);
      n.addOperand(x);
      n.addOperand(y);
    }
    // Unbounded own bounds: no bound of its own, so only the failability
    // bit can be set.
    n.setBounds({-kInf, kInf});
    n.setFailable(c.failable);
    EXPECT_EQ(int{n.finalize(c.marks)}, int{c.expected}) << c.name;
  }
}

// The target moves from [0, 10] to [2, 5] and becomes non-failable, so it gains 1 + 2 + 4 = 7 in
// restriction marks. Keep marks are united on the target and cleared on the old node.
TEST(NodeEditingTest, MergeCarriesBoundsNonFailabilityAndKeepMarks) {
  PDag dag;
  RecordingDomainListener heard;
  dag.addDomainListener(&heard);
  const PNode old = dag.addNode(kind::kInteger, subvalue::kInt);
  const PNode target = dag.addNode(kind::kInteger, subvalue::kInt);
  old.setBounds({2, 5});
  old.setFailable(false);
  target.setBounds({0, 10});
  // Clears the marks after the bounds are set, so that the 7 checked below can come only from the
  // merge.
  dag.setRestrictionMarks(target.index, 0);
  dag.setKeepMarks(old.index, kMarkLower);
  dag.setKeepMarks(target.index, kMarkNonFailable);
  // Drops the notices caused by the setup. The merge then gives one bounds notice for both ends
  // together, and none for the old node.
  heard.events.clear();

  EXPECT_TRUE(old.mergeInto(target));
  expectBounds(target, 2, 5);
  EXPECT_FALSE(target.isFailable());
  EXPECT_EQ(target.restrictionMarks(), 7);
  EXPECT_EQ(target.keepMarks(), kMarkLower | kMarkNonFailable);
  EXPECT_EQ(old.keepMarks(), 0);
  EXPECT_EQ(heard.events, (Strings{"bounds #1", "failability #1"}));

  // Nothing more to carry: the marks stay, nobody is told.
  heard.events.clear();
  // With the marks back at 0, a second merge that wrongly recorded the unchanged bounds as new
  // would show up here.
  dag.setRestrictionMarks(target.index, 0);
  EXPECT_TRUE(old.mergeInto(target));
  EXPECT_EQ(target.restrictionMarks(), 0);
  EXPECT_TRUE(heard.events.empty());
  dag.removeDomainListener(&heard);
}

// The lower bound 0.5 rounds up to 1 and the upper bound 4.5 down to 4, as an integer target can
// take no value in the parts cut off.
TEST(NodeEditingTest, MergeRoundsTheOldBoundsInwardForAnIntegerTarget) {
  PDag dag;
  const PNode old = dag.addNode(kind::kFloat, subvalue::kFloat);
  const PNode target = dag.addNode(kind::kInteger, subvalue::kInt);
  old.setBounds({0.5, 4.5});
  EXPECT_TRUE(old.mergeInto(target));
  expectBounds(target, 1, 4);
}

// A false result means the old node still holds something the target lacks, so its keep marks must
// stay with it. The later merge into a list then delivers both the count [2, 3] and the mark.
TEST(NodeEditingTest, MergeReportsADomainThatCannotBeCarriedAndKeepsTheKeepMarks) {
  PDag dag;
  const PNode old = narrowedList(dag);
  const PNode sum = dag.addNode(kind::kSum, subvalue::kInt);  // no domain to receive it
  dag.setKeepMarks(old.index, kMarkUpper);
  EXPECT_FALSE(old.mergeInto(sum));
  EXPECT_EQ(old.keepMarks(), kMarkUpper);
  EXPECT_EQ(sum.keepMarks(), 0);

  const PNode list = dag.addNode(kind::kList, subvalue::kInt);
  // The receiving list has the same size as the old one and starts with an unrestricted count.
  static_cast<ListDomain*>(list.domain())->init(5);
  EXPECT_TRUE(old.mergeInto(list));
  EXPECT_EQ(static_cast<const ListDomain*>(list.domain())->count(), (DoubleInterval{2, 3}));
  EXPECT_EQ(list.keepMarks(), kMarkUpper);
  EXPECT_EQ(old.keepMarks(), 0);
}

// Moving the keep marks and then clearing them on the old node would lose them when both are the
// same node, so this case must leave everything alone.
TEST(NodeEditingTest, MergingANodeIntoItselfChangesNothing) {
  PDag dag;
  const PNode n = dag.addNode(kind::kInteger, subvalue::kInt);
  dag.setKeepMarks(n.index, kMarkLower);
  dag.setRestrictionMarks(n.index, 0);
  EXPECT_TRUE(n.mergeInto(n));
  EXPECT_EQ(n.keepMarks(), kMarkLower);
  EXPECT_EQ(n.restrictionMarks(), 0);
}

TEST(NodeEditingTest, ResetToItsOwnTypeDropsOperandsSilentlyAndKeepsTheDomain) {
  PDag dag;
  RecordingNodeListener heard;
  const PNode child = dag.addNode(kind::kInteger, subvalue::kInt);
  const PNode list = dag.addNode(kind::kList, subvalue::kInt);
  list.addOperand(child);
  list.addCoefficient(1.0);
  const PDomain* domain = list.domain();
  // Registered after the nodes and edges are built, so an empty event list speaks for the reset
  // alone.
  dag.addListener(&heard);
  resetNodeContent(list, kind::kList, subvalue::kInt, kResetDropOperands);
  EXPECT_EQ(list.operandCount(), 0u);
  EXPECT_EQ(list.coefficientCount(), 0u);
  EXPECT_EQ(child.parentCount(), 0u);
  // Dropping the operands lowers the child's count at once but leaves its parent list to be
  // rebuilt later.
  EXPECT_TRUE(child.hasFlag(PNodeFlag::ParentsStale));
  // Compares addresses: the very same domain object must survive, not an equal new one.
  EXPECT_EQ(list.domain(), domain);
  EXPECT_TRUE(heard.events.empty());
  dag.checkInvariants();
  dag.removeListener(&heard);
}

// Going from a float sum to an integer list replaces the domain with one of the new kind and
// rounds [0.5, 2.5] inward to [1, 2]. Operands and value go only on request, and here just the
// value is dropped.
TEST(NodeEditingTest, ResetToAnotherTypeRenewsDataSetAndDomainRoundsBoundsAndTellsListeners) {
  PDag dag;
  RecordingNodeListener heard;
  const PNode sum = dag.addNode(kind::kSum, subvalue::kFloat);
  sum.addOperand(dag.addNode(kind::kFloat, subvalue::kFloat));
  dag.setValue(sum.index, 4.0);
  sum.setBounds({0.5, 2.5});
  dag.addListener(&heard);

  resetNodeContent(sum, kind::kList, subvalue::kInt, kResetDropValue);
  EXPECT_EQ(sum.type(), kind::kList);
  EXPECT_EQ(sum.subValueType(), subvalue::kInt);
  EXPECT_EQ(sum.value(), 0.0);
  EXPECT_EQ(sum.operandCount(), 1u);  // operands were not asked to go
  ASSERT_NE(sum.domain(), nullptr);
  EXPECT_EQ(sum.domain()->kind(), PDomainKind::List);
  expectBounds(sum, 1, 2);
  // The listener receives the former type and subvalue type as numbers. They are fixed in this
  // text, so renumbering either enumeration means updating it.
  EXPECT_EQ(heard.events, (Strings{"typeChanged #0 from 23/2"}));
  dag.removeListener(&heard);
}

// The value is intersected with the bounds the node had before. When nothing is left, the bounds
// become the empty pair [1, -1] and both bound marks are set, 1 + 2 = 3; otherwise the bounds
// close on the value and the marks are 0.
TEST(NodeEditingTest, ResetToFloatConstant) {
  struct Case {
    const char* name;
    NodeKind type;
    SubValueType sub;
    DoubleInterval before;
    SubValueType s;
    double x;
    // May differ from the requested type s: 0.5 asked for as an integer ends up as kBool, and its
    // bounds round to 1 above 0, which is empty.
    SubValueType expectedSub;
    double lo, hi;
    std::uint8_t marks;
  };
  const Case cases[] = {
      {"0.5 as an integer is a boolean with empty rounded bounds", kind::kSum, subvalue::kInt, {-kInf, kInf},
       subvalue::kInt, 0.5, subvalue::kBool, 1, -1, 3},
      {"7 outside the bounds [0, 5] empties the node", kind::kInteger, subvalue::kInt, {0, 5}, subvalue::kInt, 7,
       subvalue::kInt, 1, -1, 3},
      {"3 inside the bounds [0, 5]", kind::kInteger, subvalue::kInt, {0, 5}, subvalue::kInt, 3, subvalue::kInt, 3, 3,
       0},
      {"a double", kind::kSum, subvalue::kFloat, {-kInf, kInf}, subvalue::kFloat, 2.5, subvalue::kFloat, 2.5, 2.5,
       0},
      {"NaN", kind::kSum, subvalue::kFloat, {-kInf, kInf}, subvalue::kFloat, kNaN, subvalue::kFloat, 1, -1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PDag dag;
    const PNode child = dag.addNode(kind::kInteger, subvalue::kInt);
    const PNode n = dag.addNode(c.type, c.sub);
    n.addOperand(child);
    n.setBounds(c.before);
    n.resetToFloatConstant(c.s, c.x);
    EXPECT_EQ(n.type(), kind::kConstant);
    EXPECT_EQ(n.subValueType(), c.expectedSub);
    EXPECT_EQ(n.operandCount(), 0u);
    EXPECT_EQ(child.parentCount(), 0u);
    // The value is stored even if the bounds reject it: 7 stays the value of a node whose bounds
    // are empty.
    EXPECT_TRUE(n.value() == c.x || std::isnan(c.x));
    expectBounds(n, c.lo, c.hi);
    EXPECT_FALSE(n.isFailable());
    // The node ends non-failable, yet bit 4 is not among its marks.
    EXPECT_EQ(n.restrictionMarks(), c.marks);
    dag.checkInvariants();
  }
}

// Runs the same reset just below and at the threshold; at 6 nothing at all may be written.
TEST(NodeEditingTest, ResetToConstantIsTracedFromLevelSeven) {
  for (const std::int32_t verbosity : {6, 7}) {
    PDag dag;
    const PNode n = dag.addNode(kind::kSum, subvalue::kInt);
    n.addOperand(dag.addNode(kind::kInteger, subvalue::kInt));
    // Taken before the reset, since the first trace line shows the node as it was.
    const std::string before = n.toString();
    TextHandler handler;
    TraceContext context;
    context.channel(TraceChannel::Preprocessing) = {verbosity, &handler};
    {
      // The inner scope keeps the trace context installed for the reset only, so no other step can
      // add to the text.
      ScopedTraceContext installed(&context);
      n.resetToFloatConstant(subvalue::kInt, 4);
    }
    if (verbosity < 7) {
      EXPECT_EQ(handler.text, "");
      continue;
    }
    // The second line shows the constant before its bounds are narrowed to
    // the value and its failable flag is cleared.
    EXPECT_EQ(handler.text, "<pp...> Resetting " + before +
                                "\n<pp...>        to N   F #0 constant[ -int_inf, int_inf ]( 4 )\n");
  }
}

// A node without a domain passes, and so does a list that has only its size. Narrowing the count
// to [2, 3] adds a restriction, and the check fails.
TEST(NodeEditingTest, OnlyADomainSayingNothingPassesTheDomainCheck) {
  PDag dag;
  EXPECT_TRUE(dag.addNode(kind::kSum, subvalue::kInt).checkDomain());  // no domain
  const PNode full = dag.addNode(kind::kList, subvalue::kInt);
  static_cast<ListDomain*>(full.domain())->init(5);
  EXPECT_TRUE(full.checkDomain());
  EXPECT_FALSE(narrowedList(dag).checkDomain());
}

// A new sum starts out failable, so setting it to true changes nothing. The return value says
// whether the flag changed, and listeners hear exactly those calls.
TEST(NodeEditingTest, SetFailableTellsOnlyChanges) {
  PDag dag;
  RecordingDomainListener heard;
  const PNode n = dag.addNode(kind::kSum, subvalue::kInt);
  dag.addDomainListener(&heard);
  EXPECT_FALSE(n.setFailable(true));
  EXPECT_TRUE(heard.events.empty());
  EXPECT_TRUE(n.setFailable(false));
  EXPECT_FALSE(n.isFailable());
  EXPECT_FALSE(n.setFailable(false));
  EXPECT_EQ(heard.events, (Strings{"failability #0"}));
  dag.removeDomainListener(&heard);
}

TEST(NodeEditingTest, SetBoundsRoundedAssignsRoundedInwardUnlessDouble) {
  struct Case {
    SubValueType sub;
    DoubleInterval b;
    double lo, hi;
  };
  // For integers [0.4, 0.6] would round to 1 above 0 and is stored as the standard empty pair [1,
  // -1]. A boolean is rounded like an integer but not cut to [0, 1], so [-3, 3] stays. Float
  // bounds are taken as given, even the reversed [5, 2].
  const Case cases[] = {
      {subvalue::kInt, {0.3, 4.7}, 1, 4},        {subvalue::kInt, {0.9999999, 2.0000001}, 1, 2},
      {subvalue::kInt, {-kInf, kInf}, -kInf, kInf}, {subvalue::kInt, {0.4, 0.6}, 1, -1},
      {subvalue::kBool, {-3, 3}, -3, 3},         {subvalue::kFloat, {0.3, 4.7}, 0.3, 4.7},
      {subvalue::kFloat, {5, 2}, 5, 2},
  };
  for (const Case& c : cases) {
    PDag dag;
    const PNode n = dag.addNode(kind::kSum, c.sub);
    // Starts from narrow bounds so that an intersection would be noticed: the first row would then
    // give [1, 1] instead of [1, 4].
    n.setBounds({-1, 1});
    n.setBoundsRounded(c.b);  // an assignment: wider than before is fine
    expectBounds(n, c.lo, c.hi);
  }
}

}  // namespace
}  // namespace vorlan
