/*
 * Builds small kernels from rows of nodes and checks how the scalar move structures follow a Dag.
 * Decisions are set on the Dag and committed; the structures, registered in its commit and
 * priority listener lists, update their sets, which the tests read back. The shared-child tests
 * ask for one child of two sums in wanted states and compare the answer with hand-worked positions
 * or an exhaustive search. Several tests also compare the generator's state, so an extra or
 * missing random draw fails them even when the answer is right.
 */
#include "localsearch/moves/scalar/MoveStructures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/evaluation/CommitEngine.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/Node.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/BuiltKernel.h"
#include "localsearch/moves/targeting/TargetingManager.h"

namespace vorlan {
namespace move_structures_test {

using testing_moves::buildKernel;
using testing_moves::KernelSpec;
using testing_moves::Row;

constexpr std::uint8_t B = KernelDag::kBooleanType;
constexpr std::uint8_t I = KernelDag::kIntegerType;

Row boolean() { return {kind::kBoolean, B, 0, 1}; }
Row sumOf(std::vector<NodeIndex> children) {
  // Clauses of a braced list are evaluated left to right, so the size is read before the vector is
  // moved from. The bounds 0 to size hold only for boolean children.
  return {kind::kSum, I, 0, static_cast<double>(children.size()), std::move(children)};
}

// One step of the generator as the tests expect it, with unsigned arithmetic wrapping modulo 2^32.
// From state 0 it gives 1013904223.
std::uint32_t oneStep(std::uint32_t state) { return state * 1664525u + 1013904223u; }

// Only the first top() items are members; what lies behind them is ignored. Returning a set makes
// comparisons independent of the permutation's order.
std::set<std::uint32_t> membersOf(const IndexedPermutation& p) {
  return {p.items(), p.items() + p.top()};
}

// Sets decisions and commits the move.
void commitValues(Dag& dag, const std::vector<std::pair<NodeIndex, double>>& values) {
  // All values go into one commit, so listeners see the combined change and not one commit per
  // decision.
  for (const auto& [node, x] : values) dag.setScalarValue(node, x);
  dag.commit();
}

// Covering sums at two levels (one priority level besides constraints):
//   0, 1, 2 booleans; 3 = sum(0, 1), 4 = sum(1, 2); 5 = constant 1;
//   6 = geq(3, 5), checked, so 3 sits at level 0;
//   7 = geq(4, 5), unchecked, so 4 sits at level 1;
//   8 = sum(0, 1, 2), the objective (level 1).
KernelSpec coveringSums() {
  KernelSpec spec{{boolean(), boolean(), boolean(), sumOf({0, 1}), sumOf({1, 2}),
                   {kind::kConstant, I, 1, 1, {}, {}, 1}, {kind::kGeq, B, 0, 1, {3, 5}, {}, 0, true},
                   {kind::kGeq, B, 0, 1, {4, 5}}, sumOf({0, 1, 2})}};
  spec.objectives = {8};
  spec.directions = {0};
  spec.nbPriorities = 1;
  return spec;
}

// Members are initialized in declaration order, and each initializer uses the ones above it:
// fields and dag need kernel, targeting needs dag and random. Reordering them would hand out
// objects that are not yet constructed.
struct CoveringFixture {
  KernelDag kernel = buildKernel(coveringSums());
  BasicMoveFixedFields fields{kernel};
  Dag dag{kernel, nullptr, DagSettings{}};
  RandomGenerator random{7};
  TargetingManager targeting{dag, random};
};

TEST(BasicMoveStructureTest, TheCoveringSumsAreTheAtLeastOneSumsByLevel) {
  CoveringFixture f;
  // Asserted, not just expected, because the next lines index entries 0 and 1.
  ASSERT_EQ(f.fields.atLeastOneBoolSums().count(), 2u);
  EXPECT_EQ(f.fields.atLeastOneBoolSums().at(0), 3u);
  EXPECT_EQ(f.fields.atLeastOneBoolSums().at(1), 4u);
  EXPECT_EQ(f.kernel.priority[3], 0u);
  EXPECT_EQ(f.kernel.priority[4], 1u);
}

TEST(BasicMoveStructureTest, SumsAboveTheOptimizedLevelStayOutUntilItIsRaised) {
  CoveringFixture f;
  BasicMoveStructure s(f.dag, f.fields, f.random);
  // Members are indices into atLeastOneBoolSums(), not node indices: 0 stands for node 3 and 1 for
  // node 4. With every decision at 0 both sums are zero.
  EXPECT_EQ(membersOf(s.zeroSums()), (std::set<std::uint32_t>{0, 1}));
  f.dag.setOptimizedPriority(0);
  EXPECT_EQ(membersOf(s.zeroSums()), std::set<std::uint32_t>{0});
  // A commit at level 0 does not refresh the level-1 sum, whatever its value.
  commitValues(f.dag, {{2, 1}});
  // The two commits take node 4 from 0 to 1 and back to 0. Index 1 stays out in the end because
  // its level is above the optimized one, although its sum is zero.
  commitValues(f.dag, {{2, 0}});
  EXPECT_EQ(membersOf(s.zeroSums()), std::set<std::uint32_t>{0});
  // Raising the level has to look at the sums again: node 4 is zero, so index 1 comes back without
  // a new commit.
  f.dag.setOptimizedPriority(1);
  EXPECT_EQ(membersOf(s.zeroSums()), (std::set<std::uint32_t>{0, 1}));
}

TEST(BasicMoveStructureTest, CommitsKeepZeroSumsAndRollbacksLeaveThem) {
  CoveringFixture f;
  BasicMoveStructure s(f.dag, f.fields, f.random);
  // Decision 1 is shared by both covering sums.
  commitValues(f.dag, {{1, 1}});
  EXPECT_TRUE(membersOf(s.zeroSums()).empty());
  f.dag.setScalarValue(1, 0);
  // Evaluation computes both sums as 0 before the rollback restores them to 1. A structure that
  // reacted to evaluation instead of commits would now hold both indices.
  f.dag.evaluateUpToLevel(EvaluationRequest{1, false});
  f.dag.rollback();
  EXPECT_TRUE(membersOf(s.zeroSums()).empty());
  // Decision 0 takes over for node 3, which stays at 1, while node 4 = sum(1, 2) drops to 0, so
  // just index 1 enters.
  commitValues(f.dag, {{1, 0}, {0, 1}});
  EXPECT_EQ(membersOf(s.zeroSums()), std::set<std::uint32_t>{1});
  commitValues(f.dag, {{0, 0}});
  EXPECT_EQ(membersOf(s.zeroSums()), (std::set<std::uint32_t>{0, 1}));
}

TEST(BasicMoveStructureTest, StructuresEraseOnlyTheirOwnListenerEntries) {
  CoveringFixture f;
  const ConstraintNodeTable table(f.kernel);
  auto& commits = f.dag.commitEngine().commitListeners();
  auto& priorities = f.dag.priorityListeners();
  // Sizes are compared with these starting counts, so listeners already registered on the Dag do
  // not disturb the test. Both lists are held by reference and show each later change.
  const std::size_t commitsBefore = commits.size();
  const std::size_t prioritiesBefore = priorities.size();
  // Held by pointer so that the middle one can be destroyed first. Removing an entry from between
  // two others shows that a structure finds its own entry and that the rest keep their order.
  auto first = std::make_unique<BasicMoveStructure>(f.dag, f.fields, f.random);
  auto middle = std::make_unique<AutonomousStructure>(f.dag, table, f.random, f.targeting);
  auto last = std::make_unique<BasicMoveStructure>(f.dag, f.fields, f.random);
  ASSERT_EQ(commits.size(), commitsBefore + 3);
  // The cast yields the address of the listener base inside the object, which is what the list
  // stores and which may differ from the object's own address.
  EXPECT_EQ(commits.back(), static_cast<CommitListener*>(last.get()));
  EXPECT_EQ(priorities.back(), static_cast<ChangedPriorityListener*>(last.get()));
  middle.reset();
  ASSERT_EQ(commits.size(), commitsBefore + 2);
  EXPECT_EQ(commits[commitsBefore], static_cast<CommitListener*>(first.get()));
  EXPECT_EQ(commits[commitsBefore + 1], static_cast<CommitListener*>(last.get()));
  EXPECT_EQ(priorities[prioritiesBefore], static_cast<ChangedPriorityListener*>(first.get()));
  EXPECT_EQ(priorities[prioritiesBefore + 1], static_cast<ChangedPriorityListener*>(last.get()));
  first.reset();
  last.reset();
  EXPECT_EQ(commits.size(), commitsBefore);
  EXPECT_EQ(priorities.size(), prioritiesBefore);
}

TEST(AutonomousStructureTest, ADisabledTableKeepsEverythingEmpty) {
  CoveringFixture f;
  const ConstraintNodeTable table(f.kernel);
  EXPECT_FALSE(table.enabled());
  EXPECT_EQ(table.nbNodes(), 0u);
  AutonomousStructure s(f.dag, table, f.random, f.targeting);
  commitValues(f.dag, {{0, 1}, {2, 1}});
  f.dag.setOptimizedPriority(0);
  EXPECT_EQ(s.flippedDecisions().top(), 0u);
  EXPECT_EQ(s.violatedConstraints().top(), 0u);
  // The fixture seeds this generator with 7 and also passes it to the targeting manager, so an
  // unchanged state means neither object drew a number.
  EXPECT_EQ(f.random.state(), 7u);
}

// --- Shared children --------------------------------------------------------

// Node a = sum over aChildren, b = sum (or scalar sum with bCoefficients)
// over bChildren, both over booleans 0 .. n-1; a is the objective.
struct PairFixture {
  // The booleans take rows 0 to n-1, so a is node n and b is node n+1, in the order makeKernel
  // appends them.
  PairFixture(std::uint32_t n, std::vector<NodeIndex> aChildren, std::vector<NodeIndex> bChildren,
              std::vector<double> bCoefficients = {})
      : kernel(makeKernel(n, std::move(aChildren), std::move(bChildren), std::move(bCoefficients))),
        fields(kernel),
        dag(kernel, nullptr, DagSettings{}),
        a(n),
        b(n + 1) {}

  static KernelDag makeKernel(std::uint32_t n, std::vector<NodeIndex> aChildren, std::vector<NodeIndex> bChildren,
                              std::vector<double> bCoefficients) {
    KernelSpec spec{std::vector<Row>(n, boolean())};
    spec.rows.push_back(sumOf(std::move(aChildren)));
    Row rowB = sumOf(std::move(bChildren));
    if (!bCoefficients.empty()) {
      rowB.kind = kind::kScalarSum;
      // With coefficients between -1 and 1 the sum ranges over [-size, size]; 100 children give
      // [-100, 100]. Larger coefficients would need wider bounds.
      rowB.lo = -rowB.hi;
      rowB.coefficients = std::move(bCoefficients);
    }
    spec.rows.push_back(rowB);
    spec.objectives = {n};
    spec.directions = {0};
    return buildKernel(spec);
  }

  // The position is an index into the node's children, not a decision's node index. A child that
  // is not an increase candidate counts as matching a false want in isValid.
  bool isMember(NodeIndex node, std::int32_t position) const {
    return dag.handler(node).isIncreaseCandidate(dag, node, static_cast<std::uint32_t>(position));
  }
  // Both positions must be real ones: a -1 would be cast to 4294967295 and used as a child index.
  // Callers check found() first or pass loop indices.
  bool isValid(const SharedChild& r, NodeIndex x, NodeIndex y, bool wantX, bool wantY) const {
    return kernel.child(x, static_cast<std::uint32_t>(r.positionA)) ==
               kernel.child(y, static_cast<std::uint32_t>(r.positionB)) &&
           isMember(x, r.positionA) == wantX && isMember(y, r.positionB) == wantY;
  }

  KernelDag kernel;
  BasicMoveFixedFields fields;
  Dag dag;
  NodeIndex a;
  NodeIndex b;
};

TEST(BasicMoveStructureTest, ANodeWithItselfDrawsOneCandidateOnlyForAgreeingWants) {
  // a = sum(0 .. 5) with 1 and 4 true: increase candidates 0, 2, 3, 5.
  PairFixture f(6, {0, 1, 2, 3, 4, 5}, {0, 1});
  commitValues(f.dag, {{1, 1}, {4, 1}});
  RandomGenerator random(12345);
  BasicMoveStructure s(f.dag, f.fields, random);
  // One child cannot be an increase candidate and not be one in the same node, so opposite wants
  // are refused before any draw.
  const SharedChild mixed = s.findSharedChild(f.a, f.a, true, false);
  EXPECT_FALSE(mixed.found());
  EXPECT_EQ(mixed.positionB, -1);
  EXPECT_EQ(random.state(), 12345u);
  const std::uint32_t step = oneStep(12345);
  // Scales the 32-bit state to a rank from 0 to 3; the product needs 64 bits. Here the step is
  // 87628868, and four times that is still below 2^32, so the rank is 0 and the expected position
  // is 0.
  const std::uint32_t rank = static_cast<std::uint32_t>((std::uint64_t{4} * step) >> 32);
  const std::int32_t expected = std::vector<std::int32_t>{0, 2, 3, 5}[rank];
  const SharedChild up = s.findSharedChild(f.a, f.a, true, true);
  EXPECT_EQ(up.positionA, expected);
  EXPECT_EQ(up.positionB, expected);
  EXPECT_EQ(random.state(), step);
}

TEST(BasicMoveStructureTest, ASingleCandidateSettlesTheQuestionWithoutDrawing) {
  // a = sum(0, 2, 3, 4), b = sum(2, 3, 4, 5).
  PairFixture f(6, {0, 2, 3, 4}, {2, 3, 4, 5});
  RandomGenerator random(99);
  BasicMoveStructure s(f.dag, f.fields, random);
  // Only 0 is false in a: its single increase candidate is not in b.
  commitValues(f.dag, {{2, 1}, {3, 1}, {4, 1}});
  // Position 0 of a is its lone candidate and decides the outcome whatever is wanted of b, hence
  // the same answer for both wants.
  EXPECT_FALSE(s.findSharedChild(f.a, f.b, true, false).found());
  EXPECT_FALSE(s.findSharedChild(f.a, f.b, true, true).found());
  // Now b's single decrease candidate is 3 (position 2 in a, 1 in b); a
  // has several decrease candidates, so b's side answers, swapped back.
  commitValues(f.dag, {{2, 0}, {4, 0}, {0, 1}});
  const SharedChild r = s.findSharedChild(f.a, f.b, false, false);
  EXPECT_EQ(r.positionA, 2);
  EXPECT_EQ(r.positionB, 1);
  EXPECT_EQ(random.state(), 99u);
}

TEST(BasicMoveStructureTest, ANodeWithoutCandidatesSharesNothing) {
  // 2 = product(0, 1) offers no candidate; 3 = sum(0, 1) is the objective.
  KernelSpec spec{{boolean(), boolean(), {kind::kProduct, I, 0, 1, {0, 1}}, sumOf({0, 1})}};
  spec.objectives = {3};
  spec.directions = {0};
  const KernelDag kernel = buildKernel(spec);
  const BasicMoveFixedFields fields(kernel);
  Dag dag(kernel, nullptr, DagSettings{});
  RandomGenerator random(5);
  BasicMoveStructure s(dag, fields, random);
  for (const bool want : {true, false}) {
    // The product paired with itself and then with a sum covers both ways of reaching a node whose
    // candidate set is empty.
    EXPECT_FALSE(s.findSharedChild(2, 2, want, want).found());
    EXPECT_FALSE(s.findSharedChild(2, 3, want, want).found());
  }
  EXPECT_EQ(random.state(), 5u);
}

TEST(BasicMoveStructureTest, TheMergeFindsEveryWantedSharedChildOnRandomPairs) {
  RandomGenerator instances(2024);
  for (int trial = 0; trial < 300; ++trial) {
    const std::uint32_t n = 4 + instances.below(10);
    std::vector<NodeIndex> aChildren, bChildren;
    for (NodeIndex x = 0; x < n; ++x) {
      if (instances.below(3) != 0) aChildren.push_back(x);
      if (instances.below(3) != 0) bChildren.push_back(x);
    }
    if (aChildren.size() < 2 || bChildren.size() < 2) continue;
    PairFixture f(n, aChildren, bChildren);
    std::vector<std::pair<NodeIndex, double>> values;
    for (NodeIndex x = 0; x < n; ++x) values.emplace_back(x, instances.below(2));
    commitValues(f.dag, values);
    // The structure gets its own generator, so the number of draws it makes cannot alter the
    // instances of later trials.
    RandomGenerator random(static_cast<std::uint32_t>(trial));
    BasicMoveStructure s(f.dag, f.fields, random);
    for (int want = 0; want < 4; ++want) {
      // Bit 0 is the want for a and bit 1 the want for b; want = 2 means a decrease in a and an
      // increase in b.
      const bool wantA = (want & 1) != 0;
      const bool wantB = (want & 2) != 0;
      bool exists = false;
      for (std::uint32_t p = 0; p < aChildren.size(); ++p) {
        for (std::uint32_t q = 0; q < bChildren.size(); ++q) {
          // Every pair of positions is tried, which gives the answer without relying on the merge
          // or on sorted children.
          exists = exists || f.isValid(SharedChild{static_cast<std::int32_t>(p), static_cast<std::int32_t>(q)},
                                       f.a, f.b, wantA, wantB);
        }
      }
      const SharedChild r = s.findSharedChild(f.a, f.b, wantA, wantB);
      std::ostringstream instance;
      instance << "trial " << trial << " wants " << wantA << wantB << " a:";
      for (NodeIndex x : aChildren) instance << ' ' << x << '=' << f.dag.value(x);
      instance << " b:";
      for (NodeIndex x : bChildren) instance << ' ' << x;
      // Existence and validity are checked, not a particular pair, because the result may depend
      // on the drawn start when several children qualify.
      EXPECT_EQ(r.found(), exists) << instance.str();
      if (r.found()) {
        EXPECT_TRUE(f.isValid(r, f.a, f.b, wantA, wantB)) << instance.str();
      }
    }
  }
}

TEST(BasicMoveStructureTest, TheMergeGivesUpAfterItsStepBudget) {
  // a = sum over every boolean, b = the same booleans with coefficient -1
  // except the last two (+1): with every boolean false, only those two are
  // increase candidates of both. The merge starts at a drawn position of a.
  for (const std::uint32_t n : {100u, 2000u}) {
    std::vector<NodeIndex> children;
    for (NodeIndex x = 0; x < n; ++x) children.push_back(x);
    std::vector<double> coefficients(n, -1.0);
    // Two shared candidates are needed: with just one, b's side would settle the question without
    // the merge, as in the single-candidate test.
    coefficients[n - 1] = coefficients[n - 2] = 1.0;
    PairFixture f(n, children, children, coefficients);
    RandomGenerator random(0);
    BasicMoveStructure s(f.dag, f.fields, random);
    // The start is about 0.236 n: 23 for n = 100 and 472 for n = 2000. Child 98 is then 75
    // positions away, while child 1998 is 1526 away, beyond what the merge will walk.
    const std::uint32_t start = static_cast<std::uint32_t>((std::uint64_t{n} * oneStep(0)) >> 32);
    if (n == 2000) {
      ASSERT_LT(start, 1000u) << "the drawn start must lie far from the shared candidates";
    }
    const SharedChild r = s.findSharedChild(f.a, f.b, true, true);
    // Giving up costs the same single draw as succeeding.
    EXPECT_EQ(random.state(), oneStep(0));
    if (n == 100) {
      EXPECT_EQ(r.positionA, static_cast<std::int32_t>(n - 2));
      EXPECT_EQ(r.positionB, static_cast<std::int32_t>(n - 2));
    } else {
      EXPECT_FALSE(r.found());
    }
  }
}

}  // namespace
}  // namespace vorlan
