/*
 * Checks how IntervalMoveFixedFields sorts a kernel model's intervals and sums into categories,
 * how bounds are read for one decision, and how presence chains are grouped. The tests build their
 * kernel through classificationModel, whose fixed node layout lets them compute the index of the
 * sum under test instead of searching for it. Classification is settled by the constructor from
 * the kernel alone, while chains arrive later through addPresenceChains and are then read back by
 * position.
 */
#include "localsearch/intervals/IntervalMoveFixedFields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "localsearch/intervals/PresenceChain.h"
#include "localsearch/kernel/IntervalModel.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace interval_move_fixed_fields_test {

using testing_interval::Domain;
using testing_interval::Row;
using testing_interval::Spec;

constexpr std::int32_t kPresent = IntervalDecisionBounds::kAlwaysPresent;
constexpr std::int32_t kAbsent = IntervalDecisionBounds::kAlwaysAbsent;
constexpr std::int32_t kOptional = IntervalDecisionBounds::kOptional;
// A presence mode meaning "no interval descriptor at all".
constexpr std::int32_t kNoDomain = -1;

struct ClassificationCase {
  std::string name;
  std::vector<std::int32_t> modes;  // one interval decision per entry, nodes 0 ..
  // Operands of the sum under test: an interval index reads its presence,
  // -1 adds a constant operand.
  std::vector<std::int32_t> sumOperands;
  // Expected optional interval nodes, listed in ascending order because members() sorts what it is
  // compared with.
  std::vector<NodeIndex> optional;
  // Expected answer for the sum under test only; the expectation for the objective is derived from
  // the size of `optional`.
  bool alternative;
};

// Intervals, one presence per interval, a constant, the sum, and an
// objective summing every presence.
Spec classificationModel(const ClassificationCase& c) {
  Spec spec;
  const auto n = static_cast<NodeIndex>(c.modes.size());
  for (NodeIndex i = 0; i < n; ++i) {
    spec.rows.push_back(Row{kind::kInterval});
    // Only the descriptor is skipped: the interval row is already in place, so node numbering
    // stays the same with or without a domain.
    if (c.modes[i] == kNoDomain) continue;
    Domain d;
    d.start = {0, 10};
    d.end = {0, 12};
    d.length = {2, 2};
    d.presenceMode = c.modes[i];
    spec.domains[i] = d;
  }
  for (NodeIndex i = 0; i < n; ++i) spec.rows.push_back(Row{kind::kPresence, {i}, testing_interval::kBool, 0, 1});
  // With n intervals, nodes 0 .. n - 1 are the intervals, n .. 2n - 1 their presences, 2n the
  // constant, 2n + 1 the sum under test and 2n + 2 the objective. The test recomputes 2n + 1
  // itself, so the order of these rows must not change.
  const NodeIndex constant = 2 * n;
  spec.rows.push_back(testing_interval::constant(1));
  Row sum{kind::kSum};
  // For n = 2, operands {0, 1, -1} become children {2, 3, 4}: both presences, then the constant.
  for (const std::int32_t operand : c.sumOperands) sum.children.push_back(operand < 0 ? constant : n + operand);
  spec.rows.push_back(sum);
  Row all{kind::kSum};
  for (NodeIndex i = 0; i < n; ++i) all.children.push_back(n + i);
  // Taken before the push, when the row count equals the index the objective is about to get.
  spec.objective = static_cast<NodeIndex>(spec.rows.size());
  spec.rows.push_back(all);
  return spec;
}

// Copies a category into a sorted vector, so that comparisons do not depend on the order in which
// the category keeps its nodes.
std::vector<NodeIndex> members(const NodeCategory& category) {
  std::vector<NodeIndex> nodes;
  for (std::uint32_t i = 0; i < category.count(); ++i) nodes.push_back(category.at(i));
  std::sort(nodes.begin(), nodes.end());
  return nodes;
}

TEST(IntervalMoveFixedFieldsTest, ClassifiesOptionalIntervalsAndAlternatives) {
  const ClassificationCase cases[] = {
      {"three optional presences", {kOptional, kOptional, kOptional}, {0, 1, 2}, {0, 1, 2}, true},
      {"two optional of three", {kOptional, kPresent, kOptional}, {0, 1, 2}, {0, 2}, true},
      {"one optional presence only", {kOptional, kPresent, kAbsent}, {0, 1, 2}, {0}, false},
      {"a constant operand", {kOptional, kOptional}, {0, 1, -1}, {0, 1}, false},
      {"no optional interval", {kPresent, kPresent}, {0, 1}, {}, false},
      {"no descriptor counts as optional", {kNoDomain, kOptional}, {0, 1}, {0, 1}, true},
  };
  for (const ClassificationCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Spec spec = classificationModel(c);
    const auto kernel = testing_interval::kernelOf(spec);
    const IntervalMoveFixedFields fields(*kernel);
    EXPECT_EQ(members(fields.optionalIntervals()), c.optional);
    EXPECT_EQ(fields.nbOptionalIntervals(), c.optional.size());
    // Every interval counts here, including always-present, always-absent and descriptorless ones.
    EXPECT_EQ(fields.nbIntervalDecisions(), c.modes.size());
    const NodeIndex sum = static_cast<NodeIndex>(2 * c.modes.size() + 1);
    EXPECT_EQ(fields.isAlternative(sum), c.alternative);
    // The objective sums every presence: an alternative whenever the model
    // has two optional intervals.
    const NodeIndex all = spec.objective;
    // In the constant operand case the two sums differ: the sum under test is rejected for its
    // constant, while the objective reads just the two optional presences and qualifies.
    EXPECT_EQ(fields.isAlternative(all), c.optional.size() > 1);
    std::vector<NodeIndex> alternatives;
    if (c.alternative) alternatives.push_back(sum);
    // The objective's index is one above the sum's, so this push order is already the ascending
    // order members() returns.
    if (c.optional.size() > 1) alternatives.push_back(all);
    EXPECT_EQ(members(fields.alternatives()), alternatives);
    EXPECT_EQ(fields.nbChains(), 0u);
  }
}

TEST(IntervalMoveFixedFieldsTest, ReadsTheBoundsOfADecisionOrTheUnboundedDomain) {
  const ClassificationCase c{"bounds", {kPresent, kNoDomain}, {0, 1}, {1}, false};
  const auto kernel = testing_interval::kernelOf(classificationModel(c));
  const IntervalDecisionBounds fixed = intervalDecisionBounds(*kernel, 0);
  EXPECT_EQ(fixed.startMin, 0);
  EXPECT_EQ(fixed.startMax, 10);
  EXPECT_EQ(fixed.endMin, 0);
  EXPECT_EQ(fixed.endMax, 12);
  EXPECT_EQ(fixed.lengthMin, 2);
  EXPECT_EQ(fixed.lengthMax, 2);
  EXPECT_EQ(fixed.presenceMode, kPresent);
  EXPECT_TRUE(fixed.windowWithin(10, 12));
  EXPECT_FALSE(fixed.windowWithin(10, 13));  // end above its maximum
  EXPECT_FALSE(fixed.windowWithin(3, 4));    // length 1
  // Node 1 has no descriptor, so it reads as optional with a minimum length of 0; the window (5,
  // 4) below still fails, its length being -1.
  const IntervalDecisionBounds free = intervalDecisionBounds(*kernel, 1);
  EXPECT_EQ(free.presenceMode, kOptional);
  EXPECT_EQ(free.lengthMin, 0);
  EXPECT_TRUE(free.windowWithin(-1e9, 1e9));
  EXPECT_FALSE(free.windowWithin(5, 4));
}

PresenceChain chainOf(std::vector<std::uint32_t> intervals, bool variable, bool uniform) {
  PresenceChain chain;
  // Sized before the move below, which would leave `intervals` without its elements to count.
  chain.delays.assign(intervals.size(), 0);
  chain.intervals = std::move(intervals);
  chain.hasVariableLength = variable;
  chain.hasEqualFixedLengths = uniform;
  return chain;
}

TEST(IntervalMoveFixedFieldsTest, FilesChainsIntoTheirGroupsInInputOrder) {
  const ClassificationCase c{"chains", {kOptional, kOptional}, {0, 1}, {0, 1}, true};
  const auto kernel = testing_interval::kernelOf(classificationModel(c));
  IntervalMoveFixedFields fields(*kernel);
  // The first interval of each chain names it.
  std::vector<PresenceChain> chains;
  chains.push_back(chainOf({10, 11}, false, false));  // other
  chains.push_back(chainOf({}, true, false));         // dropped
  chains.push_back(chainOf({20}, false, true));       // uniform
  chains.push_back(chainOf({30, 31}, true, true));    // variable wins
  chains.push_back(chainOf({40}, true, false));       // variable
  chains.push_back(chainOf({50}, false, false));      // other
  chains.push_back(chainOf({60, 61, 62}, false, true));  // uniform
  fields.addPresenceChains(chains);
  // The call consumes the caller's vector rather than leaving a copy behind.
  EXPECT_TRUE(chains.empty());
  EXPECT_EQ(fields.variableLengthChains().size(), 2u);
  EXPECT_EQ(fields.uniformLengthChains().size(), 2u);
  EXPECT_EQ(fields.otherChains().size(), 2u);
  // Positions run through the variable-length group, then the uniform one, then the others, each
  // in input order; the empty chain takes no position. Chain {30, 31} has both flags set and is
  // filed once, as variable.
  const std::vector<std::uint32_t> order = {30, 40, 20, 60, 10, 50};
  // Fatal on mismatch, so that the loop does not ask for a chain beyond the last one.
  ASSERT_EQ(fields.nbChains(), order.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) EXPECT_EQ(fields.chainAt(i).intervals.front(), order[i]) << i;
  // Position 3 is the second uniform chain, {60, 61, 62}.
  EXPECT_EQ(fields.chainAt(3).size(), 3u);
}

}  // namespace interval_move_fixed_fields_test
}  // namespace vorlan
