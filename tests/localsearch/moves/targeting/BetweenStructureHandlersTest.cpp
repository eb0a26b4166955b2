/*
 * Checks how the walk treats lists, sets, arrays, intervals and constants: a request ends at a
 * structure decision, passes on to a child, or is refused. A step handles one node, while a walk
 * goes on from node to node until it reaches a decision or fails. A list is asked about an element
 * rather than a range, so the element travels as the pending value and comes back in foundLow,
 * with NaN for none. Structure contents are set through the dag and must be committed before the
 * step that reads them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "localsearch/moves/targeting/TargetingModel.h"

namespace vorlan::between_structure_handlers_test {

using testing_targeting::kInf;
using testing_targeting::kNaN;
using testing_targeting::TargetingModel;
using testing_targeting::TargetRow;
using testing_targeting::WalkState;

constexpr std::uint8_t kI = KernelDag::kIntegerType;

// Node 0: a list decision over 0 .. 4; node 1: an integer objective.
std::vector<TargetRow> listModel() {
  return {{kind::kList, kI, 0, 0, {}, {}, 0, 5}, {kind::kInteger, kI, 0, 10}};
}

TEST(BetweenStructureHandlersTest, ListDecisionReportsTheCarriedElementWhenInItsDomain) {
  // Pairs of pending value and expected foundLow. 5 is the first value above the domain and -1 the
  // first below it; both come back as NaN, while 0 and 3 come back unchanged.
  const double cases[][2] = {{7, kNaN}, {5, kNaN}, {-1, kNaN}, {kNaN, kNaN}, {3, 3}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "pending " << c[0]);
    TargetingModel m(listModel());
    const WalkState s = m.step(0, 0, 0, c[0]);
    // The list counts as reached even without a usable element; only the reported element is
    // missing.
    EXPECT_TRUE(s.success);
    EXPECT_EQ(s.found, 0u);
    EXPECT_EQ(s.next, kNoTargetNode);
    if (std::isnan(c[1])) {
      EXPECT_TRUE(std::isnan(s.foundLow)) << s.foundLow;
    } else {
      EXPECT_EQ(s.foundLow, c[1]);
    }
  }
}

// count(set) over a set decision of domain 0 .. 2 holding `size` values.
struct CountCase {
  int size;
  double lo;
  double hi;
  // False when the set cannot change its size towards the target, or already has a size inside it.
  bool reached;
};

TEST(BetweenStructureHandlersTest, CountOfAFullSetCanOnlyShrinkAndOfAnEmptyOneOnlyGrow) {
  const CountCase cases[] = {
      {3, 0, 2, true}, {3, 4, 5, false}, {3, 3, 3, false},  // full
      {0, 1, 3, true}, {0, 0, 0, false},                    // empty
      {1, 0, 0, true}, {1, 2, 2, true},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << " target [" << c.lo << ", " << c.hi << "]");
    TargetingModel m({{kind::kSet, kI, 0, 0, {}, {}, 0, 3}, {kind::kCount, kI, 0, 3, {0}}});
    // Adds 0 to size - 1, so size 3 fills the domain and size 0 skips the loop.
    for (int x = 0; x < c.size; ++x) ASSERT_TRUE(m.dag().addSetElement(0, x));
    m.dag().commit();
    ASSERT_EQ(m.dag().value(1), c.size);
    const WalkState s = m.step(1, c.lo, c.hi);
    EXPECT_EQ(s.success, c.reached);
    // The count does not hand the request on: its own step already ends at the set decision,
    // reported as node 0.
    EXPECT_EQ(s.next, kNoTargetNode);
    if (c.reached) {
      EXPECT_EQ(s.found, 0u);
      // The set is named without saying which element to add or remove.
      EXPECT_TRUE(std::isnan(s.foundLow));
    }
  }
}

// Both operands are constant, so no decision below the union could change it. The model's one
// decision, node 4, feeds none of the other nodes.
TEST(BetweenStructureHandlersTest, UnionOfConstantArraysCannotBeTargeted) {
  TargetingModel m({{kind::kConstArray, kI, 0, 5, {}, {1, 2}},
                    {kind::kConstArray, kI, 0, 5, {}, {3, 4}},
                    {kind::kUnion, kI, 0, 5, {0, 1}},
                    {kind::kCount, kI, 0, 10, {2}},
                    {kind::kInteger, kI, 0, 10}});
  const WalkState s = m.step(2, 0, 0);
  EXPECT_FALSE(s.success);
  EXPECT_EQ(s.next, kNoTargetNode);
  // The count passes the request on to the union, which refuses it.
  EXPECT_FALSE(m.walk(3, 1, 1).success);
}

// at(array of three decisions, i) with the index decision at `index`.
struct AtCase {
  double index;
  bool goesOn;
};

TEST(BetweenStructureHandlersTest, AtOverAnArrayRefusesAnIndexOutsideIt) {
  // The array has three elements, so 3 is the first index past the end, although the index
  // decision itself may range from -5 to 10.
  const AtCase cases[] = {{-1, false}, {3, false}, {7, false}, {-5, false}, {0, true}, {1, true}, {2, true}};
  for (const AtCase& c : cases) {
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
      SCOPED_TRACE(testing::Message() << "index " << c.index << " seed " << seed);
      TargetingModel m({{kind::kInteger, kI, 0, 9},
                        {kind::kInteger, kI, 0, 9},
                        {kind::kInteger, kI, 0, 9},
                        {kind::kArray, kI, 0, 9, {0, 1, 2}},
                        {kind::kInteger, kI, -5, 10},
                        {kind::kAt, kI, 0, 9, {3, 4}}},
                       seed);
      m.commitValues({{0, 4}, {1, 5}, {2, 6}, {4, c.index}});
      const WalkState s = m.step(5, 8, 9);
      if (!c.goesOn) {
        EXPECT_FALSE(s.success);
        EXPECT_EQ(s.next, kNoTargetNode);
        continue;
      }
      // Either the indexed element is aimed at the target, or the index
      // anywhere in its domain.
      const NodeIndex element = static_cast<NodeIndex>(c.index);
      // The elements are rows 0 to 2, so the index is also the node number of the element it
      // selects. Node 4 is the index decision.
      ASSERT_TRUE(s.next == element || s.next == 4u) << s.next;
      if (s.next == element) {
        EXPECT_EQ(s.low, 8);
        EXPECT_EQ(s.high, 9);
      } else {
        EXPECT_EQ(s.low, -5);
        EXPECT_EQ(s.high, 10);
      }
    }
  }
}

TEST(BetweenStructureHandlersTest, AtOverAListCarriesTheIndexedElementToTheList) {
  // The bound is the current length of the list, 3, not its domain size, 5: indices 3 and 4 are
  // refused.
  const AtCase cases[] = {{-1, false}, {3, false}, {4, false}, {0, true}, {1, true}, {2, true}};
  // Values differ from their positions at both ends, so reporting the index in place of the
  // element would be noticed: index 0 must give 4.
  const double content[] = {4, 2, 0};
  for (const AtCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "index " << c.index);
    TargetingModel m({{kind::kList, kI, 0, 0, {}, {}, 0, 5},
                      {kind::kInteger, kI, -5, 10},
                      {kind::kAt, kI, 0, 4, {0, 1}},
                      {kind::kInteger, kI, 0, 10}});
    for (const double x : content) ASSERT_TRUE(m.dag().appendListElement(0, x));
    m.commitValues({{1, c.index}});
    const WalkState s = m.step(2, 1, 1);
    if (!c.goesOn) {
      EXPECT_FALSE(s.success);
      EXPECT_EQ(s.next, kNoTargetNode);
      continue;
    }
    EXPECT_EQ(s.next, 0u);
    const double element = content[static_cast<int>(c.index)];
    // What is carried is the element now at that position, not the target value 1.
    EXPECT_EQ(s.pendingValue, element);
    // Runs the same request to its end: the list receives the pending element and reports it in
    // foundLow.
    const WalkState w = m.walk(2, 1, 1);
    EXPECT_TRUE(w.success);
    EXPECT_EQ(w.found, 0u);
    EXPECT_EQ(w.foundLow, element);
  }
}

// start(I) over an interval decision I = [2, 5) whose start ranges over
// [0, 10].
TEST(BetweenStructureHandlersTest, StartReachesTheIntervalStartClampedIntoItsRange) {
  struct Case {
    double lo;
    double hi;
    bool reached;
    double foundLow;
    double foundHigh;
  };
  // The start is 2, so target [2, 2] is already met and refused. [12, 15] lies wholly above the
  // start's maximum of 10, so both ends are clamped to 10.
  const Case cases[] = {{2, 2, false, 0, 0}, {4, 6, true, 4, 6}, {12, 15, true, 10, 10}, {0, 1, true, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "target [" << c.lo << ", " << c.hi << "]");
    // The first two numbers of the last group bound the start, here 0 and 10.
    TargetingModel m({{kind::kInterval, kI, 0, 0, {}, {}, 0, 0, {}, {0, 10, 0, 20, 0, 20}},
                      {kind::kStart, kI, -100, 100, {0}},
                      {kind::kInteger, kI, 0, 10}});
    ASSERT_TRUE(m.dag().setIntervalValue(0, 2, 5, true));
    m.dag().commit();
    ASSERT_EQ(m.dag().value(1), 2);
    const WalkState s = m.walk(1, c.lo, c.hi);
    EXPECT_EQ(s.success, c.reached);
    if (!c.reached) continue;
    EXPECT_EQ(s.found, 0u);
    EXPECT_EQ(s.part, IntervalPart::Start);
    EXPECT_EQ(s.foundLow, c.foundLow);
    EXPECT_EQ(s.foundHigh, c.foundHigh);
  }
}

// contains(A, B) with A = [5, 8) starting after B = [3, 6): true wanted
// moves A's start back to 3 or B's start forward to 5, each only when the
// domains allow it.
TEST(BetweenStructureHandlersTest, IntervalContainsOffersTheStartMovesTheDomainsAllow) {
  struct Case {
    double aStartMin;
    double bStartMax;
    bool aMoves;
    bool bMoves;
  };
  // A start minimum of 4 keeps A from reaching 3, and a start maximum of 4 keeps B from reaching
  // 5.
  const Case cases[] = {{0, 10, true, true}, {4, 10, false, true}, {0, 4, true, false}, {4, 4, false, false}};
  for (const Case& c : cases) {
    bool sawA = false;
    bool sawB = false;
    bool sawFailure = false;
    for (std::uint32_t seed = 1; seed <= 16; ++seed) {
      SCOPED_TRACE(testing::Message() << "A start min " << c.aStartMin << ", B start max " << c.bStartMax);
      TargetingModel m({{kind::kInterval, kI, 0, 0, {}, {}, 0, 0, {}, {c.aStartMin, 20, 0, 20, 0, 20}},
                        {kind::kInterval, kI, 0, 0, {}, {}, 0, 0, {}, {0, c.bStartMax, 0, 20, 0, 20}},
                        {kind::kIntervalContains, KernelDag::kBooleanType, 0, 1, {0, 1}},
                        {kind::kInteger, kI, 0, 10}},
                       seed);
      // A already ends at 8, past B's end at 6, so only the order of the starts makes contains
      // false.
      ASSERT_TRUE(m.dag().setIntervalValue(0, 5, 8, true));
      ASSERT_TRUE(m.dag().setIntervalValue(1, 3, 6, true));
      m.dag().commit();
      ASSERT_EQ(m.dag().value(2), 0);
      const WalkState s = m.walk(2, 1, 1);
      if (!s.success) {
        sawFailure = true;
        continue;
      }
      EXPECT_EQ(s.part, IntervalPart::Start);
      if (s.found == 0) {
        sawA = true;
        // 3 is the start of B, the latest start at which A still covers it.
        EXPECT_EQ(s.foundLow, 3);
      } else {
        sawB = true;
        EXPECT_EQ(s.found, 1u);
        EXPECT_EQ(s.foundLow, 5);
      }
    }
    SCOPED_TRACE(testing::Message() << "A start min " << c.aStartMin << ", B start max " << c.bStartMax);
    EXPECT_EQ(sawA, c.aMoves);
    EXPECT_EQ(sawB, c.bMoves);
    // A failure is allowed only when both moves are blocked. If one is open, every seed must find
    // it, so a random pick may not end the walk on the blocked one.
    EXPECT_EQ(sawFailure, !c.aMoves && !c.bMoves);
  }
}

// The classes the walk cannot pass end it at once.
TEST(BetweenStructureHandlersTest, ConstantEndsTheWalk) {
  // The constant 3 lies inside the target [0, 5] and the step still fails, because there is no
  // decision to reach.
  TargetingModel m({{kind::kConstant, kI, 3, 3, {}, {}, 3}, {kind::kInteger, kI, 0, 10}});
  const WalkState s = m.step(0, 0, 5);
  EXPECT_FALSE(s.success);
  EXPECT_EQ(s.next, kNoTargetNode);
}

}  // namespace vorlan::between_structure_handlers_test
