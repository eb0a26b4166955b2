/*
 * Checks how interval decisions are grouped into families, one over all intervals and one per
 * alternative, and how each family's split into present and absent members follows the commits of
 * the DAG. The helpers recompute the present set from the committed intervals and compare it with
 * the partition, so the tests change presence, commit or roll back, and then call them. The later
 * tests draw from those partitions with the sampler, ask the structure for targeting proposals at
 * a given rate, and check that a destroyed structure no longer listens to commits.
 */
#include "localsearch/intervals/IntervalFamilies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

#include "localsearch/intervals/IntervalMoveModels.h"

namespace vorlan {
namespace interval_families_test {

using interval_move_models::Context;
using interval_move_models::IntervalProposalModule;
using interval_move_models::ModelSpec;
using interval_move_models::optionalFixed;

// Intervals 0 to 3 optional, 4 always present; sums A = {0, 1, 4} in
// [0, 2], B = {1, 2, 3} in [0, 3], C = {3} (one optional member: no
// alternative).
ModelSpec fiveIntervals() {
  ModelSpec spec;
  for (int i = 0; i < 4; ++i) spec.intervals.push_back(optionalFixed(0, 20, 2 + i));
  spec.intervals.push_back(optionalFixed(0, 20, 3));
  spec.intervals.back().presenceMode = IntervalDecisionBounds::kAlwaysPresent;
  // Each entry holds the members, the lower bound and the upper bound. Interval 4 counts in A
  // although it is not optional, so A has three terms but only two optional members.
  spec.sums = {{{0, 1, 4}, 0, 2}, {{1, 2, 3}, 0, 3}, {{3}, 0, 1}};
  return spec;
}

// Takes its argument by value, so the caller's vector keeps its order.
std::vector<NodeIndex> sorted(std::vector<NodeIndex> nodes) {
  std::sort(nodes.begin(), nodes.end());
  return nodes;
}

// The members on the present side of a family, as decisions.
std::vector<NodeIndex> presentSide(const KernelDag& kernel, const IntervalFamily& family) {
  // Present members fill the first presentCount() slots of the partition. A slot holds a member
  // index, which decisionAt turns into a decision. The result is sorted because the order inside a
  // side is not part of what the tests expect.
  std::vector<NodeIndex> nodes;
  for (std::uint32_t i = 0; i < family.presentCount(); ++i) {
    nodes.push_back(family.decisionAt(kernel, family.partition().item(i)));
  }
  return sorted(nodes);
}

// The members whose committed presence is true, recomputed from the
// context; the partition must be a permutation with its inverse.
void expectPartitionMatchesCommitted(Context& c, const IntervalFamily& family) {
  // A fatal check here leaves only this function, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop the test as well.
  std::vector<NodeIndex> present;
  for (std::uint32_t p = 0; p < family.size(); ++p) {
    ASSERT_EQ(family.partition().item(family.partition().position(p)), p);
    const NodeIndex d = family.decisionAt(c.kernel(), p);
    // positionOf gives the member index within the family, the inverse of decisionAt, and not the
    // slot in the partition, which changes as presence changes.
    ASSERT_EQ(family.positionOf(c.kernel(), d), p);
    if (c.interval(d).committedPresent()) present.push_back(d);
  }
  EXPECT_EQ(presentSide(c.kernel(), family), sorted(present));
}

void expectAllPartitionsMatch(Context& c) {
  expectPartitionMatchesCommitted(c, c.structure().allIntervals());
  for (std::uint32_t f = 0; f < c.structure().nbAlternativeFamilies(); ++f) {
    expectPartitionMatchesCommitted(c, c.structure().alternativeFamily(f));
  }
}

TEST(IntervalFamiliesTest, BuildsOneFamilyPerAlternativeOverItsOptionalIntervals) {
  Context c(fiveIntervals(), 1);
  const IntervalMoveStructure& s = c.structure();
  EXPECT_EQ(s.allIntervals().size(), 5u);
  // The always-present interval is present from the start.
  EXPECT_EQ(presentSide(c.kernel(), s.allIntervals()), std::vector<NodeIndex>{4});
  // A and B are the alternatives, in model order.
  ASSERT_EQ(s.nbAlternativeFamilies(), 2u);
  // Families are numbered by alternative, so family 0 is A and family 1 is B. C takes no number.
  EXPECT_EQ(s.alternativeFamily(0).alternative(), c.sum(0));
  EXPECT_EQ(s.alternativeFamily(1).alternative(), c.sum(1));
  // Interval 4 is a term of A but no member of its family, as its presence cannot change.
  EXPECT_EQ(sorted(s.alternativeFamily(0).members()), (std::vector<NodeIndex>{0, 1}));
  EXPECT_EQ(sorted(s.alternativeFamily(1).members()), (std::vector<NodeIndex>{1, 2, 3}));
  EXPECT_EQ(s.maxAlternativeSize(), 3u);
  // The maximum comes from B, with upper bound 3 against 2 for A.
  EXPECT_EQ(s.maxAlternativeUpperBound(), 3.0);
  for (std::uint32_t f = 0; f < 2; ++f) EXPECT_EQ(s.alternativeFamily(f).presentCount(), 0u);

  // The families reading each interval, the non-member 4 included.
  const std::vector<std::size_t> familiesPerInterval = {1, 2, 1, 1, 1};
  // Interval 1 counts 2 because it is in both A and B. Interval 3 counts 1, since C forms no
  // family. Interval 4 counts 1 through A, which reads it without having it as a member.
  for (NodeIndex d = 0; d < 5; ++d) {
    // The lookup is keyed by the position in the family of all intervals, so the decision is
    // converted first.
    const auto& families = s.familiesOfInterval(s.allIntervals().positionOf(c.kernel(), d));
    EXPECT_EQ(families.size(), familiesPerInterval[d]) << "interval " << d;
  }
  const AlternativeIntervalFamily& a = s.alternativeFamily(0);
  // Both are just outside family A: decision 4 is not a member, and index 2 equals its size, one
  // past the last member.
  EXPECT_THROW((void)a.positionOf(c.kernel(), 4), std::out_of_range);
  EXPECT_THROW((void)a.decisionAt(c.kernel(), 2), std::out_of_range);
}

TEST(IntervalFamiliesTest, PartitionsFollowCommitsAndIgnoreRollbacks) {
  Context c(fiveIntervals(), 2);
  ASSERT_NO_FATAL_FAILURE(expectAllPartitionsMatch(c));
  c.commitPresent({0, 2});
  ASSERT_NO_FATAL_FAILURE(expectAllPartitionsMatch(c));
  EXPECT_EQ(presentSide(c.kernel(), c.structure().allIntervals()), (std::vector<NodeIndex>{0, 2, 4}));

  // A rolled-back change moves nothing.
  const NodeInterval& i0 = c.interval(0);
  // One change in each direction, 0 to absent and 3 to present, so a partition updated before the
  // commit would differ on both sides.
  c.dag().setIntervalValue(0, i0.tentativeStart(), i0.tentativeEnd(), false);
  c.dag().setIntervalValue(3, c.interval(3).tentativeStart(), c.interval(3).tentativeEnd(), true);
  c.evaluate();
  c.dag().rollback();
  ASSERT_NO_FATAL_FAILURE(expectAllPartitionsMatch(c));
  EXPECT_EQ(presentSide(c.kernel(), c.structure().allIntervals()), (std::vector<NodeIndex>{0, 2, 4}));

  // A window change without a presence change moves nothing either.
  c.dag().setIntervalValue(2, c.interval(2).tentativeStart() + 1, c.interval(2).tentativeEnd() + 1, true);
  c.evaluate();
  c.dag().commit();
  ASSERT_NO_FATAL_FAILURE(expectAllPartitionsMatch(c));

  // The list replaces the earlier selection: 0 and 2 become absent while 1 and 3 become present,
  // and 4 stays present throughout. This one commit moves members both ways.
  c.commitPresent({1, 3});
  ASSERT_NO_FATAL_FAILURE(expectAllPartitionsMatch(c));
  EXPECT_EQ(presentSide(c.kernel(), c.structure().allIntervals()), (std::vector<NodeIndex>{1, 3, 4}));
}

TEST(IntervalFamiliesTest, ModelWithoutOptionalIntervalsHasNoFamily) {
  ModelSpec spec;
  for (int i = 0; i < 3; ++i) {
    spec.intervals.push_back(optionalFixed(0, 10, 2));
    spec.intervals.back().presenceMode = IntervalDecisionBounds::kAlwaysPresent;
  }
  // A sum whose members are all always present has no optional member to choose from, so it yields
  // no family and both maxima stay 0.
  spec.sums = {{{0, 1, 2}, 0, 3}};
  Context c(spec, 3);
  EXPECT_EQ(c.fields().nbOptionalIntervals(), 0u);
  EXPECT_EQ(c.structure().nbAlternativeFamilies(), 0u);
  EXPECT_EQ(c.structure().maxAlternativeSize(), 0u);
  EXPECT_EQ(c.structure().maxAlternativeUpperBound(), 0.0);
  EXPECT_EQ(c.structure().allIntervals().presentCount(), 3u);
  // Moves interval 1 to [1, 3) and commits, which must also work when there is no alternative
  // family to update.
  c.dag().setIntervalValue(1, 1, 3, true);
  c.evaluate();
  c.dag().commit();
  EXPECT_EQ(c.structure().allIntervals().presentCount(), 3u);
}

TEST(IntervalFamiliesTest, SamplerDrawsDistinctMembersOfOneSideOrFailsWithoutDrawing) {
  Context c(fiveIntervals(), 4);
  c.commitPresent({0, 1, 3});
  const IntervalFamily& all = c.structure().allIntervals();  // present 0, 1, 3, 4; absent 2
  IntervalFamilySampler sampler(c.structure(), c.random());
  // The value 99 is no decision of the model, so it shows whether a failed call touched the
  // output.
  std::vector<NodeIndex> out = {99};
  const std::uint32_t state = c.random().state();
  // Each request exceeds its side by one: 5 of 4 present members, then 2 of 1 absent member. Both
  // must fail before any random number is drawn.
  EXPECT_FALSE(sampler.samplePresent(all, 5, out));
  EXPECT_FALSE(sampler.sampleAbsent(all, 2, out));
  EXPECT_EQ(out, std::vector<NodeIndex>{99});
  EXPECT_EQ(c.random().state(), state);

  // Asking for a whole side leaves only the order to chance, so the sorted result is known. The 99
  // must be gone, as a successful draw replaces the output instead of appending to it.
  ASSERT_TRUE(sampler.samplePresent(all, 4, out));
  EXPECT_EQ(sorted(out), (std::vector<NodeIndex>{0, 1, 3, 4}));
  ASSERT_TRUE(sampler.sampleAbsent(all, 1, out));
  EXPECT_EQ(out, std::vector<NodeIndex>{2});
  for (int draw = 0; draw < 50; ++draw) {
    ASSERT_TRUE(sampler.samplePresent(all, 2, out));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_NE(out[0], out[1]);
    for (const NodeIndex d : out) EXPECT_TRUE(d == 0 || d == 1 || d == 3 || d == 4) << d;
  }
}

TEST(IntervalFamiliesTest, ProposalAsksTheTargetingOnlyWhenTheRateDrawSaysSo) {
  Context c(fiveIntervals(), 5);
  int requests = 0;
  c.targeting().addOptimModule(std::make_unique<IntervalProposalModule>(2, 7.0, IntervalPart::End, &requests));
  IntervalProposal proposal;
  const std::uint32_t state = c.random().state();
  // Rate 0 must answer without a random draw and without asking the targeting, so the random state
  // and the request count both stay as they were.
  EXPECT_FALSE(c.structure().propose(0, proposal));
  EXPECT_EQ(c.random().state(), state);
  EXPECT_EQ(requests, 0);
  ASSERT_TRUE(c.structure().propose(100, proposal));
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(proposal.decision, 2u);
  EXPECT_EQ(proposal.value, 7.0);
  EXPECT_EQ(proposal.part, IntervalPart::End);
  int proposed = 0;
  for (int i = 0; i < 1000; ++i) proposed += c.structure().propose(30, proposal) ? 1 : 0;
  // One request was already made at rate 100, hence the minus one. Each request from this loop
  // must have produced a proposal.
  EXPECT_EQ(proposed, requests - 1);
  // About 300 of 1000 draws are expected at rate 30. The limits are some seven standard deviations
  // away, so chance alone hardly breaks them.
  EXPECT_GT(proposed, 200);
  EXPECT_LT(proposed, 400);
}

TEST(IntervalFamiliesTest, DestroyedStructureLeavesTheCommitListeners) {
  Context c(fiveIntervals(), 6);
  const std::size_t listeners = c.dag().commitEngine().commitListeners().size();
  {
    // The inner scope destroys the second structure before the count is read again.
    IntervalMoveStructure second(c.dag(), c.fields(), c.random(), c.targeting());
    EXPECT_EQ(c.dag().commitEngine().commitListeners().size(), listeners + 1);
  }
  EXPECT_EQ(c.dag().commitEngine().commitListeners().size(), listeners);
  // A commit after the destruction: it must not reach the destroyed structure, and the first one
  // must still follow it.
  c.commitPresent({2});
  ASSERT_NO_FATAL_FAILURE(expectAllPartitionsMatch(c));
}

}  // namespace interval_families_test
}  // namespace vorlan
