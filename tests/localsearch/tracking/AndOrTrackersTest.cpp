/*
 * Checks the trackers that hold the truth of or and and nodes while boolean decisions are flipped
 * virtually. Small models are written as rows, built and committed by a shared fixture, which then
 * creates the structure of trackers. The tests flip decisions through those trackers and compare
 * counts, movable children and the violated set with values worked out by hand. An or counts its
 * true children and keeps the positions of those that can decrease; an and mirrors it with false
 * children that can increase. Random operations take the generator state by reference, so the
 * tests also replay the generator to prove how many draws were made.
 */
#include "localsearch/tracking/AndOrTrackers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/Errors.h"
#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/moves/BuiltKernel.h"
#include "localsearch/moves/scalar/MoveStructures.h"
#include "localsearch/moves/targeting/TargetingManager.h"

namespace vorlan {
namespace and_or_trackers_test {

using testing_moves::buildKernel;
using testing_moves::KernelSpec;
using testing_moves::Row;

constexpr std::uint8_t B = KernelDag::kBooleanType;

Row boolean() { return {kind::kBoolean, B, 0, 1}; }
// The value appears three times: as both bounds, so that the range is the single point x, and as
// the last field after two empty lists.
Row constant(double x) { return {kind::kConstant, B, x, x, {}, {}, x}; }
Row orOf(std::vector<NodeIndex> children) { return {kind::kOr, B, 0, 1, std::move(children)}; }
Row andOf(std::vector<NodeIndex> children) { return {kind::kAnd, B, 0, 1, std::move(children)}; }

// One step of the linear congruential generator, modulo 2^32 through unsigned wrap-around. It is
// recomputed here so that a test can tell how many steps an operation took from the state it
// leaves behind.
std::uint32_t oneStep(std::uint32_t state) {
  return state * RandomGenerator::kMultiplier + RandomGenerator::kIncrement;
}
// Scales the stepped state to 0 .. n - 1 by keeping the high word of a 64-bit product, without a
// modulo. With n = 3 and a stepped state of 2^31 the product is 3 * 2^31, and its high word is 1.
// The state is passed by value, so the caller's copy does not advance.
std::uint32_t drawn(std::uint32_t n, std::uint32_t state) {
  return static_cast<std::uint32_t>((std::uint64_t{n} * oneStep(state)) >> 32);
}

using OrMask = DynamicConstraintNodeOr<SubsetMask<unsigned char>>;
using AndMask = DynamicConstraintNodeAnd<SubsetMask<unsigned char>>;

// A kernel model with an enabled table, committed decision values and the
// structure that owns the trackers (built after the commit).
struct Tracked {
  // Decisions not listed in `committed` keep their initial 0, which the tests rely on when they
  // name just the true ones.
  Tracked(KernelSpec spec, const std::vector<std::pair<NodeIndex, double>>& committed)
      : kernel(buildKernel(withObjective(std::move(spec)))), table(kernel, true), dag(kernel, nullptr, DagSettings{}) {
    for (const auto& [node, x] : committed) dag.setScalarValue(node, x);
    dag.commit();
    // Must follow the commit: the trackers take their starting counts from the committed values,
    // and the first expectations of the tests read those counts before any flip.
    structure = std::make_unique<AutonomousStructure>(dag, table, random, targeting);
  }

  // The models need an objective: decision 0, which the trackers ignore.
  static KernelSpec withObjective(KernelSpec spec) {
    spec.objectives = {0};
    spec.directions = {0};
    return spec;
  }

  // Converts a kernel node number into the tracker's index in the table. The two numberings
  // differ, since constants and the sum's constant side need no and/or tracker, so expectations on
  // the violated set and on picked children go through here.
  std::uint32_t indexOf(NodeIndex node) const {
    const std::int32_t index = table.indexOfNode(node);
    EXPECT_GE(index, 0) << "node " << node << " is not tracked";
    return static_cast<std::uint32_t>(index);
  }
  DynamicConstraintNode& trackerOf(NodeIndex node) const { return structure->tracker(indexOf(node)); }
  // The cast also proves which subset representation was chosen: a tracker built with another one
  // is a different class and ends the test with an error instead of a null dereference.
  template <typename T>
  T& as(NodeIndex node) const {
    T* tracker = dynamic_cast<T*>(&trackerOf(node));
    if (tracker == nullptr) throw KernelError("unexpected tracker class");
    return *tracker;
  }
  // Flips a boolean decision virtually.
  void flip(NodeIndex decision) const {
    // The seed is a throwaway: a boolean decision has one way to flip, so it takes no draw. The
    // draw cases below confirm this, as flipping through a parent costs one step, spent on
    // choosing the child.
    std::uint32_t state = 1;
    ASSERT_TRUE(trackerOf(decision).flipRandom(state, false));
  }
  // Position of the child in the parent's list, which is what the subsets hold, not its node
  // number. A child that is absent gives the length of the list.
  std::uint32_t position(NodeIndex parent, NodeIndex child) const {
    const auto children = kernel.childrenOf(parent);
    return static_cast<std::uint32_t>(std::find(children.begin(), children.end(), child) - children.begin());
  }
  // The members of the permutation are its first top() items; what lies beyond is outside the set.
  // Copying them into an ordered set makes comparisons independent of the order in which
  // constraints became violated.
  std::set<std::uint32_t> violated() const {
    const IndexedPermutation& v = structure->violatedConstraints();
    return {v.items(), v.items() + v.top()};
  }
  std::uint32_t nbFlips() const { return structure->flippedDecisions().top(); }

  // Declaration order is construction order, so it must stay: the table and the dag are built from
  // the kernel, the targeting manager from the dag and the generator, and the structure from
  // these. The structure is last and is therefore destroyed first, while what it was built on
  // still exists.
  KernelDag kernel;
  ConstraintNodeTable table;
  Dag dag;
  RandomGenerator random{1};
  TargetingManager targeting{dag, random};
  std::unique_ptr<AutonomousStructure> structure;
};

// Reads the members by rank, k = 0 .. count - 1; n is the number of children the subset ranges
// over. Returning a set lets one expectation serve representations that list members in different
// orders.
template <typename S>
std::set<std::uint32_t> membersOf(const S& subset, std::uint32_t n) {
  std::set<std::uint32_t> members;
  for (std::uint32_t k = 0; k < subset.count(); ++k) members.insert(subset.at(k, n));
  return members;
}

// --- Counting and propagation ---------------------------------------------------

// 0 .. 3 booleans; 4 = op(0, 1, 2) and 5 = the other op(4, 3), both
// constraints; 6 = sum(4, 3) under 8 = leq(6, 7), 7 the constant 2, a
// constraint: the sum moves by new - old of what its child sends.
KernelSpec underParents(bool isAnd) {
  const Row top = isAnd ? andOf({0, 1, 2}) : orOf({0, 1, 2});
  const Row parent = isAnd ? orOf({4, 3}) : andOf({4, 3});
  constexpr std::uint8_t I = KernelDag::kIntegerType;
  KernelSpec spec{{boolean(), boolean(), boolean(), boolean(), top, parent, {kind::kSum, I, 0, 2, {4, 3}},
                   {kind::kConstant, I, 2, 2, {}, {}, 2}, {kind::kLeq, B, 0, 1, {6, 7}}}};
  spec.constraints = {4, 5, 8};
  return spec;
}
KernelSpec orUnderAnd() { return underParents(false); }
KernelSpec andUnderOr() { return underParents(true); }

TEST(OrTrackerTest, LosingTheLastTrueChildIsTheOnlyChangeThatClimbs) {
  const Tracked t(orUnderAnd(), {{1, 1}, {2, 1}, {3, 1}});
  const auto& orT = t.as<OrMask>(4);
  const auto& andT = t.as<AndMask>(5);
  EXPECT_EQ(orT.truesCount(), 2u);
  EXPECT_EQ(orT.intValue(), 1);
  EXPECT_EQ(membersOf(orT.childrenPosToDecrease(), 3), (std::set<std::uint32_t>{1, 2}));
  EXPECT_EQ(andT.falsesCount(), 0u);
  EXPECT_EQ(t.trackerOf(6).intValue(), 2);
  // Two true children become one. The or stays true, so its parents must not be told: the sum
  // stays at 2.
  t.flip(1);
  EXPECT_EQ(orT.truesCount(), 1u);
  EXPECT_EQ(orT.intValue(), 1);
  EXPECT_EQ(membersOf(orT.childrenPosToDecrease(), 3), std::set<std::uint32_t>{2});
  EXPECT_EQ(andT.falsesCount(), 0u);  // nothing reached the parents
  EXPECT_EQ(t.trackerOf(6).intValue(), 2);
  EXPECT_TRUE(t.violated().empty());
  // The last true child goes, the or turns from 1 to 0 and the change climbs. The and loses one
  // child and the sum moves by 0 - 1, from 2 to 1.
  t.flip(2);
  EXPECT_EQ(orT.truesCount(), 0u);
  EXPECT_EQ(orT.intValue(), 0);
  // With the or false its three boolean children can go up, and none is left that could bring it
  // down.
  EXPECT_EQ(orT.nbIncreasing(), 3u);
  EXPECT_EQ(orT.nbDecreasing(), 0u);
  EXPECT_EQ(andT.falsesCount(), 1u);  // the parents got old 1, new 0
  EXPECT_EQ(andT.intValue(), 0);
  EXPECT_EQ(t.trackerOf(6).intValue(), 1);
  EXPECT_EQ(t.violated(), (std::set<std::uint32_t>{t.indexOf(4), t.indexOf(5)}));
  orT.check();
  andT.check();
  // Undoing the flips must carry the change back up as well: the or returns to 1 and the and to no
  // false child.
  t.structure->unflipAll();
  EXPECT_EQ(orT.truesCount(), 2u);
  EXPECT_EQ(andT.falsesCount(), 0u);
  EXPECT_TRUE(t.violated().empty());
}

TEST(AndTrackerTest, GainingTheLastFalseChildIsTheOnlyChangeThatClimbs) {
  const Tracked t(andUnderOr(), {{0, 1}});
  const auto& andT = t.as<AndMask>(4);
  const auto& orT = t.as<OrMask>(5);
  EXPECT_EQ(andT.falsesCount(), 2u);
  EXPECT_EQ(andT.intValue(), 0);
  EXPECT_EQ(membersOf(andT.childrenPosToIncrease(), 3), (std::set<std::uint32_t>{1, 2}));
  EXPECT_EQ(t.violated(), (std::set<std::uint32_t>{t.indexOf(4), t.indexOf(5)}));
  EXPECT_EQ(t.trackerOf(6).intValue(), 0);
  // One of two false children becomes true. The and is still false, so the or above it and the sum
  // keep their values.
  t.flip(1);
  EXPECT_EQ(andT.falsesCount(), 1u);
  EXPECT_EQ(orT.truesCount(), 0u);  // nothing reached the parents
  EXPECT_EQ(t.trackerOf(6).intValue(), 0);
  EXPECT_EQ(t.violated(), (std::set<std::uint32_t>{t.indexOf(4), t.indexOf(5)}));
  // With no false child left the and turns from 0 to 1. Decision 3 is still 0, so the or above
  // holds through this child alone, and the sum moves from 0 to 1.
  t.flip(2);
  EXPECT_EQ(andT.falsesCount(), 0u);
  EXPECT_EQ(andT.intValue(), 1);
  EXPECT_EQ(andT.nbDecreasing(), 3u);
  EXPECT_EQ(andT.nbIncreasing(), 0u);
  EXPECT_EQ(orT.truesCount(), 1u);  // the parents got old 0, new 1
  EXPECT_EQ(t.trackerOf(6).intValue(), 1);
  EXPECT_TRUE(t.violated().empty());
  andT.check();
  orT.check();
}

// A constant child that decides the node: 0, 1 booleans, 2 = the constant,
// 3 = op(0, 1, 2), a constraint.
KernelSpec withConstant(bool isAnd, double value) {
  KernelSpec spec{{boolean(), boolean(), constant(value), isAnd ? andOf({0, 1, 2}) : orOf({0, 1, 2})}};
  spec.constraints = {3};
  return spec;
}

TEST(OrTrackerTest, AConstantTrueChildKeepsTheOrTrueAndNeverBecomesAMember) {
  const Tracked t(withConstant(false, 1), {{0, 1}});
  auto& orT = t.as<OrMask>(3);
  const std::uint32_t c = t.position(3, 2);
  // The constant counts as a true child but is not a member, as it can never go down: two true
  // children, yet one that can decrease.
  EXPECT_EQ(orT.truesCount(), 2u);
  EXPECT_FALSE(orT.childrenPosToDecrease().contains(c));
  EXPECT_EQ(orT.nbDecreasing(), 1u);
  t.flip(0);
  EXPECT_EQ(orT.truesCount(), 1u);
  EXPECT_EQ(orT.intValue(), 1);
  EXPECT_EQ(orT.nbDecreasing(), 0u);
  EXPECT_TRUE(t.violated().empty());
  // Nothing can break it: every way down refuses without drawing.
  std::uint32_t state = 99;
  // Both outputs start at values a successful pick would overwrite: 77 is no tracker index here,
  // and a pick to lower the or would set the flag to false. Finding them unchanged shows that a
  // refusal writes nothing.
  std::uint32_t index = 77;
  bool childIncrease = true;
  EXPECT_FALSE(orT.decrease(state, false));
  EXPECT_FALSE(orT.decrease(state, true));
  EXPECT_FALSE(orT.flipRandom(state, false));
  EXPECT_FALSE(orT.pickRepairChild(state, false, index, childIncrease));
  EXPECT_EQ(state, 99u);
  EXPECT_EQ(index, 77u);
  EXPECT_TRUE(childIncrease);
  // The one flip is the test's own flip of decision 0; the refused operations added none.
  EXPECT_EQ(t.nbFlips(), 1u);
  orT.check();
}

TEST(AndTrackerTest, AConstantFalseChildKeepsTheAndFalseAndNeverBecomesAMember) {
  const Tracked t(withConstant(true, 0), {{1, 1}});
  auto& andT = t.as<AndMask>(3);
  const std::uint32_t c = t.position(3, 2);
  // Decision 0 and the constant are false, which makes two, but just decision 0 can increase.
  EXPECT_EQ(andT.falsesCount(), 2u);
  EXPECT_FALSE(andT.childrenPosToIncrease().contains(c));
  EXPECT_EQ(andT.nbIncreasing(), 1u);
  t.flip(0);
  EXPECT_EQ(andT.falsesCount(), 1u);
  EXPECT_EQ(andT.intValue(), 0);
  EXPECT_EQ(andT.nbIncreasing(), 0u);
  // The constraint stays violated with no child able to repair it, so the calls below must refuse
  // instead of looping or drawing.
  EXPECT_EQ(t.violated(), std::set<std::uint32_t>{t.indexOf(3)});
  std::uint32_t state = 99;
  std::uint32_t index = 77;
  bool childIncrease = false;
  EXPECT_FALSE(andT.increase(state, false));
  EXPECT_FALSE(andT.increase(state, true));
  EXPECT_FALSE(andT.flipRandom(state, false));
  EXPECT_FALSE(andT.pickRepairChild(state, true, index, childIncrease));
  EXPECT_EQ(state, 99u);
  EXPECT_EQ(index, 77u);
  EXPECT_FALSE(childIncrease);
  EXPECT_EQ(t.nbFlips(), 1u);
  andT.check();
}

// --- Draws ------------------------------------------------------------------------

// 0 .. 2 booleans under 3 = op(0, 1, 2), a constraint.
KernelSpec overThree(bool isAnd) {
  KernelSpec spec{{boolean(), boolean(), boolean(), isAnd ? andOf({0, 1, 2}) : orOf({0, 1, 2})}};
  spec.constraints = {3};
  return spec;
}

// One operation on a tracker over three booleans all at `childValue`; the
// expected result, the number of generator steps and of flips made.
struct DrawCase {
  const char* name;
  bool isAnd;
  double childValue;
  enum Op { kIncrease, kDecrease, kFlip, kPickUp, kPickDown } op;
  bool onlyRepairing;
  bool result;
  int steps;
};

// With the three children at the same value the outcome does not depend on which child is drawn,
// so each row holds for any seed. A true or asked to go up without repairing draws three times,
// since each child drawn is already 1; a false or asked to go down gives up after one.
const DrawCase kDrawCases[] = {
    // A false or: lowering refuses when repairing; the random fallback asks
    // one child, which cannot go lower.
    {"false or, decrease repairing", false, 0, DrawCase::kDecrease, true, false, 0},
    {"false or, decrease", false, 0, DrawCase::kDecrease, false, false, 1},
    {"false or, pick down", false, 0, DrawCase::kPickDown, false, false, 0},
    {"false or, pick up", false, 0, DrawCase::kPickUp, false, true, 1},
    {"false or, increase repairing", false, 0, DrawCase::kIncrease, true, true, 1},
    {"false or, flip", false, 0, DrawCase::kFlip, false, true, 1},
    // A true or: raising refuses when repairing; otherwise three failed tries.
    {"true or, increase repairing", false, 1, DrawCase::kIncrease, true, false, 0},
    {"true or, pick up", false, 1, DrawCase::kPickUp, false, false, 0},
    {"true or, increase", false, 1, DrawCase::kIncrease, false, false, 3},
    {"true or, decrease", false, 1, DrawCase::kDecrease, true, true, 1},
    {"true or, pick down", false, 1, DrawCase::kPickDown, false, true, 1},
    // The mirror.
    {"true and, increase repairing", true, 1, DrawCase::kIncrease, true, false, 0},
    {"true and, increase", true, 1, DrawCase::kIncrease, false, false, 1},
    {"true and, pick up", true, 1, DrawCase::kPickUp, false, false, 0},
    {"true and, pick down", true, 1, DrawCase::kPickDown, false, true, 1},
    {"true and, decrease repairing", true, 1, DrawCase::kDecrease, true, true, 1},
    {"true and, flip", true, 1, DrawCase::kFlip, false, true, 1},
    {"false and, decrease repairing", true, 0, DrawCase::kDecrease, true, false, 0},
    {"false and, pick down", true, 0, DrawCase::kPickDown, false, false, 0},
    {"false and, decrease", true, 0, DrawCase::kDecrease, false, false, 3},
    {"false and, increase", true, 0, DrawCase::kIncrease, true, true, 1},
    {"false and, pick up", true, 0, DrawCase::kPickUp, false, true, 1},
};

TEST(AndOrTrackerTest, OperationsDrawAndFlipAsTheirDirectionAndTruthSay) {
  for (const DrawCase& c : kDrawCases) {
    SCOPED_TRACE(c.name);
    // A fresh model for each case, since a successful operation leaves a flip behind.
    const Tracked t(overThree(c.isAnd), {{0, c.childValue}, {1, c.childValue}, {2, c.childValue}});
    DynamicConstraintNode& tracker = t.trackerOf(3);
    const std::uint32_t start = 12345;
    std::uint32_t state = start;
    std::uint32_t index = 77;
    // Starts as the opposite of what a successful pick must write, so a forgotten write shows up:
    // false before picking up, true before picking down.
    bool childIncrease = !(c.op == DrawCase::kPickUp);
    bool result = false;
    switch (c.op) {
      case DrawCase::kIncrease: result = tracker.increase(state, c.onlyRepairing); break;
      case DrawCase::kDecrease: result = tracker.decrease(state, c.onlyRepairing); break;
      case DrawCase::kFlip: result = tracker.flipRandom(state, c.onlyRepairing); break;
      case DrawCase::kPickUp: result = tracker.pickRepairChild(state, true, index, childIncrease); break;
      case DrawCase::kPickDown: result = tracker.pickRepairChild(state, false, index, childIncrease); break;
    }
    EXPECT_EQ(result, c.result);
    // Replays the expected number of steps from the same start. Equal states mean the operation
    // drew exactly that often, neither more nor fewer.
    std::uint32_t expected = start;
    for (int k = 0; k < c.steps; ++k) expected = oneStep(expected);
    EXPECT_EQ(state, expected);
    const bool picks = c.op == DrawCase::kPickUp || c.op == DrawCase::kPickDown;
    // The three children are members, and their positions 0 .. 2 equal their node numbers, so the
    // drawn rank can be used directly as a node. A model with other numbering would need a
    // translation here.
    if (picks && result) {
      // The drawn child, to move the way the node must move.
      EXPECT_EQ(index, t.indexOf(drawn(3, start)));
      EXPECT_EQ(childIncrease, c.op == DrawCase::kPickUp);
    } else {
      EXPECT_EQ(index, 77u);
      EXPECT_EQ(childIncrease, !(c.op == DrawCase::kPickUp));
    }
    // A pick just names a child and leaves the flipping to the caller, so it must not change the
    // number of flips.
    EXPECT_EQ(t.nbFlips(), (!picks && result) ? 1u : 0u);
    if (!picks && result) {
      // The drawn decision is the one flipped.
      EXPECT_TRUE(t.structure->flippedDecisions().contains(
          t.kernel.category(KernelCategory::BooleanDecisions).indexOf(drawn(3, start))));
    }
    tracker.check();
  }
}

TEST(AndOrTrackerTest, ASingleChildIsTakenWithoutADraw) {
  for (const bool isAnd : {false, true}) {
    SCOPED_TRACE(isAnd ? "and" : "or");
    KernelSpec spec{{boolean(), isAnd ? andOf({0}) : orOf({0})}};
    spec.constraints = {1};
    // The child starts where the node can be moved through it: 1 under the or, which can then go
    // down, and 0 under the and, which can then go up.
    const Tracked t(spec, {{0, isAnd ? 0.0 : 1.0}});
    DynamicConstraintNode& tracker = t.trackerOf(1);
    std::uint32_t state = 5;
    std::uint32_t index = 0;
    bool childIncrease = false;
    // Or true: its child can be picked to go down; and false: to go up.
    EXPECT_TRUE(tracker.pickRepairChild(state, isAnd, index, childIncrease));
    EXPECT_EQ(index, t.indexOf(0));
    EXPECT_EQ(childIncrease, isAnd);
    // Flipping the only child turns the or from 1 to 0 and the and from 0 to 1. The state is still
    // 5, as a choice among one needs no random number.
    EXPECT_TRUE(tracker.flipRandom(state, true));
    EXPECT_EQ(tracker.intValue(), isAnd ? 1 : 0);
    EXPECT_EQ(state, 5u);
  }
}

// --- Nodes without children -------------------------------------------------------

TEST(AndOrTrackerTest, ANodeWithoutChildrenHasNothingToDrawFrom) {
  // The trackers are built over a kernel node that has no children (the
  // decision 0); a model cannot hold an and or an or without children.
  KernelSpec spec{{boolean(), orOf({0})}};
  spec.constraints = {1};
  const Tracked t(spec, {});
  // The indices nbNodes and nbNodes + 1 lie just past those of the table, so these two nodes do
  // not share an index with a tracker the structure already owns.
  const StaticConstraintNodeOr orNode(t.table.nbNodes(), 0);
  const StaticConstraintNodeAnd andNode(t.table.nbNodes() + 1, 0);
  const std::unique_ptr<DynamicConstraintNode> orT = orNode.createDynamic(*t.structure);
  const std::unique_ptr<DynamicConstraintNode> andT = andNode.createDynamic(*t.structure);
  ASSERT_NE(dynamic_cast<OrMask*>(orT.get()), nullptr);
  ASSERT_NE(dynamic_cast<AndMask*>(andT.get()), nullptr);
  // Without children the counts are zero: no true child makes an or false, and no false child
  // makes an and true.
  EXPECT_EQ(orT->intValue(), 0);
  EXPECT_EQ(andT->intValue(), 1);
  for (DynamicConstraintNode* tracker : {orT.get(), andT.get()}) {
    EXPECT_EQ(tracker->nbIncreasing(), 0u);
    EXPECT_EQ(tracker->nbDecreasing(), 0u);
    std::uint32_t state = 31;
    std::uint32_t index = 77;
    bool childIncrease = false;
    for (const bool only : {false, true}) {
      EXPECT_FALSE(tracker->flipRandom(state, only));
      EXPECT_FALSE(tracker->increase(state, only));
      EXPECT_FALSE(tracker->decrease(state, only));
    }
    EXPECT_FALSE(tracker->pickRepairChild(state, true, index, childIncrease));
    EXPECT_FALSE(tracker->pickRepairChild(state, false, index, childIncrease));
    EXPECT_EQ(state, 31u);
    EXPECT_EQ(index, 77u);
    tracker->check();
  }
  EXPECT_EQ(t.nbFlips(), 0u);
}

// --- Self-test --------------------------------------------------------------------

TEST(AndOrTrackerTest, CheckNamesAMissingMemberAndAWrongCount) {
  const Tracked t(orUnderAnd(), {{1, 1}});
  // The error text carries the tracker's index, not the node number 4.
  const std::string index = std::to_string(t.indexOf(4));
  auto& orT = t.as<OrMask>(4);
  orT.check();
  // A stale notification: child 2 reported as having become true while it
  // is false and cannot decrease, so the count is off by one.
  orT.childChanged(2, 0, 1, false, false);
  try {
    orT.check();
    ADD_FAILURE() << "no error";
  } catch (const KernelError& e) {
    EXPECT_STREQ(e.what(), "check() : 2");
  }
  // Child 1 (true, can decrease) dropped from the subset: the first test.
  orT.childChanged(1, 1, 0, true, false);
  try {
    orT.check();
    ADD_FAILURE() << "no error";
  } catch (const KernelError& e) {
    EXPECT_EQ(std::string(e.what()), "check() : 1 " + index);
  }
}

TEST(AndOrTrackerTest, CheckOfTheAndUsesTheSameMessages) {
  const Tracked t(andUnderOr(), {{0, 1}, {1, 1}, {2, 1}});
  const std::string index = std::to_string(t.indexOf(4));
  auto& andT = t.as<AndMask>(4);
  andT.check();
  // The count of false children becomes 1 although the three children are true.
  andT.childChanged(0, 1, 0, true, true);  // a false child that is not
  try {
    andT.check();
    ADD_FAILURE() << "no error";
  } catch (const KernelError& e) {
    EXPECT_STREQ(e.what(), "check() : 2");
  }
  // A real flip on top of the false report: the count is now 2 against one child that is really
  // false. The report that follows lowers it to 1, which agrees again, and leaves child 1 missing
  // from the subset as the error to find.
  t.flip(1);  // child 1 now false: a member
  andT.childChanged(1, 0, 1, false, true);  // drops it
  try {
    andT.check();
    ADD_FAILURE() << "no error";
  } catch (const KernelError& e) {
    EXPECT_EQ(std::string(e.what()), "check() : 1 " + index);
  }
}

// --- Subset representations -------------------------------------------------------

TEST(AndOrTrackerTest, EveryChildCountGetsItsRepresentationAndTheSameBehaviour) {
  // Apart from the single child, the sizes come in pairs on either side of a limit, such as 8 and
  // 9 or 1024 and 1025, so a representation chosen one child too late or too early is caught.
  for (const std::uint32_t n : {1u, 8u, 9u, 16u, 17u, 32u, 33u, 64u, 65u, 128u, 129u, 512u, 513u, 1024u, 1025u}) {
    SCOPED_TRACE(n);
    std::vector<NodeIndex> children(n);
    for (std::uint32_t i = 0; i < n; ++i) children[i] = i;
    KernelSpec spec{std::vector<Row>(n, boolean())};
    spec.rows.push_back(orOf(children));
    spec.rows.push_back(andOf(children));
    // The children are nodes 0 .. n - 1, so the or is node n and the and is node n + 1.
    spec.constraints = {n, n + 1};
    // The last child true, the others false.
    const Tracked t(spec, {{n - 1, 1}});
    DynamicConstraintNode& orT = t.trackerOf(n);
    DynamicConstraintNode& andT = t.trackerOf(n + 1);
    // The helper passes a tag whose `type` is the subset class for n children. The lambda answers
    // false if either tracker was built with another class, which the check after it reports.
    const bool picked = withSubsetFor(n, [&](auto subset) {
      using S = typename decltype(subset)::type;
      auto* o = dynamic_cast<DynamicConstraintNodeOr<S>*>(&orT);
      auto* a = dynamic_cast<DynamicConstraintNodeAnd<S>*>(&andT);
      if (o == nullptr || a == nullptr) return false;
      EXPECT_EQ(o->truesCount(), 1u);
      EXPECT_EQ(membersOf(o->childrenPosToDecrease(), n), std::set<std::uint32_t>{n - 1});
      EXPECT_EQ(a->falsesCount(), n - 1);
      EXPECT_EQ(a->childrenPosToIncrease().count(), n - 1);
      return true;
    });
    EXPECT_TRUE(picked);
    EXPECT_EQ(orT.intValue(), 1);
    // With one child, that child is the true one, so the and holds; with more, n - 1 false
    // children keep it false.
    EXPECT_EQ(andT.intValue(), n == 1 ? 1 : 0);
    // Breaking the or takes its only member without a draw.
    std::uint32_t state = 3;
    EXPECT_TRUE(orT.flipRandom(state, true));
    EXPECT_EQ(state, 3u);
    EXPECT_EQ(orT.intValue(), 0);
    EXPECT_EQ(andT.intValue(), 0);
    // Looks up the or alone instead of comparing the whole set, because the and is violated too.
    EXPECT_EQ(t.violated().count(t.indexOf(n)), 1u);
    // The flipped child joins the n - 1 that were already false, so the and's subset is full;
    // undoing the flip must remove exactly that one.
    EXPECT_EQ(andT.nbIncreasing(), n);
    orT.check();
    andT.check();
    t.structure->unflipAll();
    EXPECT_EQ(orT.intValue(), 1);
    EXPECT_EQ(andT.nbIncreasing(), n - 1);
    EXPECT_TRUE(t.violated().count(t.indexOf(n)) == 0);
    orT.check();
    andT.check();
  }
}

}  // namespace and_or_trackers_test
}  // namespace vorlan
