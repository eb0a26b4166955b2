/*
 * Builds small kernel models holding one cumulative resource constraint and checks which of them
 * detection turns into an interval cumul rule. A shared base description feeds each test. The
 * first test goes through the bench and inspects the resulting rule in detail, the second alters
 * one aspect of the description per case and calls detection directly on the constraint node, and
 * the third toggles two parameters and counts the rules registered in the fixed fields.
 */
#include "localsearch/rules/intervals/RuleIntervalCumulDetection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "localsearch/rules/intervals/RuleIntervalCumulModel.h"

namespace vorlan {
namespace rule_interval_cumul_detection_test {

using testing_interval_cumul::CumulBench;
using testing_interval_cumul::CumulModel;
using testing_interval_cumul::CumulModelDesc;
using testing_interval_cumul::Membership;

// Intervals 0 and 1 in a cumul of constant membership, 1 and 2 in one of
// list membership, over [0, 30).
CumulModelDesc twoContributions() {
  CumulModelDesc d;
  d.intervals = {{0, 4}, {2, 6}, {5, 9}};
  d.windowEnd = 30;
  // Members are positions within a cumul's own interval list, not model interval numbers: the list
  // of the second cumul holds position 1, which is interval 2. Its single height 3 is shared by
  // both positions, while the first cumul gives one height per position.
  d.cumuls = {{{0, 1}, {1, 2}, Membership::Constant, {0, 1}}, {{1, 2}, {3}, Membership::List, {1}}};
  return d;
}

TEST(RuleIntervalCumulDetectionTest, AConstantHorizonOverConstantAndListMemberships) {
  CumulBench bench(twoContributions());
  ASSERT_TRUE(bench.hasRule());
  const RuleIntervalCumul& rule = bench.rule();
  const CumulModel& m = bench.model;
  EXPECT_EQ(rule.type(), RuleType::IntervalCumul);
  // Interval 1 belongs to both cumuls but is expected once.
  EXPECT_EQ(rule.intervals(), (std::vector<NodeIndex>{m.intervals[0], m.intervals[1], m.intervals[2]}));
  EXPECT_EQ(rule.staticIntervals(), (std::vector<NodeIndex>{m.intervals[0], m.intervals[1]}));
  EXPECT_EQ(rule.memberCollections(), (std::vector<NodeIndex>{m.memberships[1]}));
  EXPECT_EQ(rule.cumulNodes(), m.cumuls);
  EXPECT_EQ(rule.cumulativeNode(), m.cumulative);
  EXPECT_EQ(rule.windowStart(), 0);
  EXPECT_EQ(rule.windowEnd(), 30);
  // Watched: the list, then the static intervals; the budget counts every
  // interval and the list.
  EXPECT_EQ(rule.nbNodes(), 3);
  EXPECT_EQ(rule.node(0), m.memberships[1]);
  EXPECT_EQ(rule.nbScopeNodes(), 4);
  EXPECT_EQ(rule.nbAttachingCollections(), 1);
  EXPECT_TRUE(rule.hasStructure());
  EXPECT_EQ(rule.level(), 1);
  EXPECT_NE(bench.fixedFields->report().find("  * rule_interval_cumul = 1\n"), std::string::npos);
  EXPECT_EQ(bench.structure().toString(), "rule_cumul_structure: ");
}

TEST(RuleIntervalCumulDetectionTest, WhatIsRecognised) {
  struct Case {
    const char* name;
    std::function<void(CumulModelDesc&)> change;
    bool recognised;
    std::int64_t windowEnd;
  };
  // A makespan end has no constant value, so the rule's window is then expected to stay open up to
  // the largest 64-bit integer.
  constexpr std::int64_t kOpen = std::numeric_limits<std::int64_t>::max();
  const std::vector<Case> cases = {
      {"as built", [](CumulModelDesc&) {}, true, 30},
      {"strict comparison", [](CumulModelDesc& d) { d.relation = kind::kLt; }, true, 30},
      {"a makespan over every interval", [](CumulModelDesc& d) { d.makespanEnd = true; }, true, kOpen},
      {"a makespan missing an interval",
       [](CumulModelDesc& d) {
         d.makespanEnd = true;
         // The range then ends at the maximum of the ends of intervals 0 and 1, which does not
         // bound interval 2, a possible member of the second cumul.
         d.makespanLeavesOut = 2;
       },
       false, 0},
      {"a negative height", [](CumulModelDesc& d) { d.cumuls[1].heights = {-1}; }, false, 0},
      {"heights neither one nor one per interval", [](CumulModelDesc& d) { d.cumuls[0].heights = {1, 2, 3}; },
       false, 0},
      {"a constant end not above the start", [](CumulModelDesc& d) { d.windowEnd = 0; }, false, 0},
      {"a limit from below", [](CumulModelDesc& d) { d.relation = kind::kGeq; }, false, 0},
      {"a capacity given by an expression", [](CumulModelDesc& d) { d.capacityFromChild = true; }, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CumulModelDesc d = twoContributions();
    // The change must come before the model is built, since the constructor turns the description
    // into kernel nodes.
    c.change(d);
    const CumulModel model(d);
    RulesNetworkParameters parameters = testing_rules::defaultParameters();
    RulesNetworkFixedFields fixedFields(*model.kernel, parameters, DetectedRules{});
    const std::unique_ptr<Rule> rule = detectRuleIntervalCumul(fixedFields, model.cumulative);
    // A mismatch ends the whole test, so later cases do not run; the trace names the failing one.
    ASSERT_EQ(rule != nullptr, c.recognised);
    if (rule) {
      EXPECT_EQ(static_cast<const RuleIntervalCumul&>(*rule).windowEnd(), c.windowEnd);
    }
  }
}

TEST(RuleIntervalCumulDetectionTest, RegisteredUnderLeqAndCumulOnly) {
  for (const auto& [leq, cumul] : std::vector<std::pair<bool, bool>>{{true, true}, {true, false}, {false, true}}) {
    const CumulModel model(twoContributions());
    RulesNetworkParameters parameters = testing_rules::defaultParameters();
    parameters.ruleLeqEnabled = leq;
    parameters.ruleCumulEnabled = cumul;
    const RulesNetworkFixedFields fixedFields(*model.kernel, parameters, DetectedRules{});
    // With both switches on the count is 1; turning off either one alone must bring it to 0.
    EXPECT_EQ(fixedFields.ruleTypeCounts()[static_cast<std::size_t>(RuleType::IntervalCumul)], leq && cumul ? 1 : 0);
  }
}

}  // namespace rule_interval_cumul_detection_test
}  // namespace vorlan
