/*
 * Checks how a propagator attached to one node x splits x's parents with the generic marking of
 * dirty nodes, and how it is called as evaluation climbs the levels. Each test builds the same
 * small model and attaches a TestPropagator to x; those that evaluate then construct a Dag over
 * that kernel, set x and read the recorded calls, the dirty flags and the pending propagations.
 * The scripted moreAnswers and changed fields stand for what a real propagator would report.
 */
#include "localsearch/kernel/propagation/NodePropagator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "localsearch/kernel/evaluation/CommitEngine.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/EngineFixture.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/TestPropagator.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace node_propagator_test {

using testing_engine::buildKernel;
using testing_engine::kInf;
using testing_propagator::TestPropagator;
using Range = std::pair<std::uint32_t, std::uint32_t>;

constexpr std::uint8_t kBool = KernelDag::kBooleanType;
constexpr std::uint8_t kInt = KernelDag::kIntegerType;

// x (n0) has three parents: the constraints x <= y (n2) and y >= x (n3) at
// level 0, and the second objective x + y (n5) at level 2; the first
// objective (n4) reads y alone.
constexpr NodeIndex kX = 0;
KernelDag threeParents() {
  return buildKernel({{kind::kBoolean, kBool, 0, 1},
                      {kind::kInteger, kInt, 0, 5},
                      {kind::kLeq, kBool, 1, 1, {0, 1}, {}, 0, true},
                      {kind::kGeq, kBool, 1, 1, {1, 0}, {}, 0, true},
                      {kind::kSum, kInt, -kInf, kInf, {1}},
                      {kind::kSum, kInt, -kInf, kInf, {0, 1}}},
                     {{4, 0}, {5, 1}}, 2);
}

// Builds the propagator of x into the model and returns it.
TestPropagator& attach(KernelDag& kernel, std::vector<bool> taken) {
  // One slot per node; the slots other than that of x stay empty.
  kernel.propagators.resize(kernel.nbNodes);
  auto propagator = std::make_shared<TestPropagator>(kernel, kX, std::move(taken));
  // The reference outlives the local pointer because the kernel's slot shares ownership, so it is
  // valid as long as the kernel is.
  TestPropagator& attached = *propagator;
  kernel.propagators[kX] = propagator;
  return attached;
}

TEST(NodePropagatorTest, InitKeepsTheRefusedParentsByLevel) {
  struct Case {
    std::vector<bool> taken;
    std::vector<std::uint32_t> genericParents;
    std::vector<std::uint32_t> genericCounts;
    std::vector<std::uint32_t> genericSlots;
  };
  // The counts are cumulative by level: with nothing taken, {2, 2, 3} means n2 and n3 up to level
  // 0, none added at level 1 and n5 at level 2. The slots are positions in the parent list {2, 3,
  // 5}, so taking only n3 leaves slots 0 and 2. Parents past the end of `taken` count as refused.
  const Case cases[] = {
      {{}, {2, 3, 5}, {2, 2, 3}, {0, 1, 2}},
      {{false, true}, {2, 5}, {1, 1, 2}, {0, 2}},
      {{true, false, true}, {3}, {1, 1, 1}, {1}},
      {{true, true, true}, {}, {0, 0, 0}, {}},
  };
  for (const Case& c : cases) {
    KernelDag kernel = threeParents();
    // The expected slots below only make sense for this order of the parents.
    ASSERT_EQ(std::vector<NodeIndex>(kernel.parentsOf(kX).begin(), kernel.parentsOf(kX).end()),
              (std::vector<NodeIndex>{2, 3, 5}));
    const TestPropagator& p = attach(kernel, c.taken);
    EXPECT_EQ(p.node(), kX);
    EXPECT_EQ(p.genericParents(), c.genericParents);
    EXPECT_EQ(p.genericCounts(), c.genericCounts);
    EXPECT_EQ(p.genericSlots(), c.genericSlots);
  }
}

TEST(NodePropagatorTest, AcceptingEveryParentOnlyMarksTheAffectedOnes) {
  for (const bool more : {false, true}) {
    KernelDag kernel = threeParents();
    TestPropagator& p = attach(kernel, {true, true, true});
    p.moreAnswers = {more};
    Dag dag(kernel, nullptr, DagSettings{});
    ASSERT_TRUE(dag.setScalarValue(kX, 1));
    ASSERT_TRUE(dag.evaluateUpToLevel({0, false}));
    EXPECT_EQ(p.calls, (std::vector<Range>{{0, 0}}));
    for (NodeIndex parent : {2u, 3u, 5u}) EXPECT_FALSE(dag.isDirty(parent)) << parent;
    // With no generic parent left, the propagator's answer alone decides whether x stays pending.
    EXPECT_EQ(dag.commitEngine().pendingPropagations(), more ? std::vector<NodeIndex>{kX} : std::vector<NodeIndex>{});
    dag.rollback();
  }
}

TEST(NodePropagatorTest, GenericParentsAreMarkedLevelRangeByLevelRange) {
  for (const bool moreOnSecondCall : {false, true}) {
    KernelDag kernel = threeParents();
    TestPropagator& p = attach(kernel, {});
    p.moreAnswers = {false, moreOnSecondCall};
    Dag dag(kernel, nullptr, DagSettings{});
    ASSERT_TRUE(dag.setScalarValue(kX, 1));

    // x = 1 > y = 0 violates both constraints.
    ASSERT_TRUE(dag.evaluateUpToLevel({0, false}));
    EXPECT_TRUE(dag.isDirty(2));
    EXPECT_TRUE(dag.isDirty(3));
    EXPECT_FALSE(dag.isDirty(5));
    EXPECT_EQ(dag.tValue(2), 0);
    EXPECT_EQ(dag.tValue(3), 0);
    // The first answer was false, yet x stays pending because its generic parent n5 waits at level
    // 2.
    EXPECT_EQ(dag.commitEngine().pendingPropagations(), std::vector<NodeIndex>{kX});

    ASSERT_TRUE(dag.evaluateUpToLevel({2, false}));
    // The second call resumes at level 1, after the range already served, and covers levels 1 and
    // 2 together.
    EXPECT_EQ(p.calls, (std::vector<Range>{{0, 0}, {1, 2}}));
    EXPECT_TRUE(dag.isDirty(5));
    EXPECT_EQ(dag.tValue(5), 1);
    EXPECT_EQ(dag.commitEngine().pendingPropagations(),
              moreOnSecondCall ? std::vector<NodeIndex>{kX} : std::vector<NodeIndex>{});

    dag.commit();
    EXPECT_EQ(dag.value(5), 1);
    EXPECT_EQ(dag.commitEngine().committedSummary().violatedCount, 2);
  }
}

TEST(NodePropagatorTest, APropagatorWithoutChangesSchedulesNothing) {
  KernelDag kernel = threeParents();
  TestPropagator& p = attach(kernel, {});
  // Without a reported change the propagator is never called on a level range and even the refused
  // parents stay unmarked, although x was set.
  p.changed = false;
  Dag dag(kernel, nullptr, DagSettings{});
  ASSERT_TRUE(dag.setScalarValue(kX, 1));
  ASSERT_TRUE(dag.evaluateUpToLevel({2, false}));
  EXPECT_TRUE(p.calls.empty());
  for (NodeIndex parent : {2u, 3u, 5u}) EXPECT_FALSE(dag.isDirty(parent)) << parent;
  EXPECT_TRUE(dag.commitEngine().pendingPropagations().empty());
  dag.rollback();
}

}  // namespace
}  // namespace vorlan
