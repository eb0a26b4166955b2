/*
 * Registers hand-written rules on tiny graphs and checks what addRule() compiles them to, where it
 * files them and in which order the callbacks run. addRule() drops alternatives the graph's types
 * rule out and returns false if nothing can match. PMatcher then goes node by node in matchAll(),
 * while PPostponedMatcher collects the matches of all rules in run() before it calls back rule by
 * rule. Many tests use SumGraph, whose nodes 0 and 1 are the decisions and node 2 the sum.
 * Callbacks refer to local logs and graphs, which must outlive the matching.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/PatternTypes.h"

namespace vorlan {
namespace matcher_test {

using Log = std::vector<std::string>;
using Rules = std::vector<std::uint64_t>;

// "rule@node" for every callback, in call order.
PMatcherCallback logAs(Log& log, const std::string& rule) {
  // The rule name is copied because callers pass temporaries; the log is held by reference and has
  // to outlive the matcher's calls.
  return [&log, rule](const PMatcherContext& c) { log.push_back(rule + "@" + std::to_string(c.root.index)); };
}

// Two integer decisions and their integer sum.
struct SumGraph {
  // Declared first because members are initialized in declaration order and the three nodes are
  // made from it; that order also fixes the indexes 0, 1 and 2. The handles refer to this very
  // graph, so a copy of the struct would still point at the original.
  PDag dag;
  PNode x = dag.addNode(kind::kInteger, subvalue::kInt);
  PNode y = dag.addNode(kind::kInteger, subvalue::kInt);
  PNode sum = dag.addNode(kind::kSum, subvalue::kInt);
  SumGraph() {
    sum.addOperand(x);
    sum.addOperand(y);
  }
};

TEST(MatcherTest, DisjunctionOfTypesKeepsOnlyThePresentTypes) {
  SumGraph g;
  PMatcher matcher(g.dag);
  Log log;
  ASSERT_TRUE(
      matcher.addRule(POrPattern(PTypePattern({kind::kInteger}), PTypePattern({kind::kProduct})), logAs(log, "r")));
  // The graph has no product, so one type test is left and the disjunction itself disappears.
  const auto* compiled = dynamic_cast<const PTypePattern*>(matcher.pattern(0).get());
  ASSERT_NE(compiled, nullptr);
  EXPECT_EQ(compiled->types(), std::vector<NodeKind>{kind::kInteger});
  // The table is indexed by type number, so its size is checked before the entry is read.
  ASSERT_GT(matcher.rulesByType().size(), kind::kInteger);
  EXPECT_EQ(matcher.rulesByType()[kind::kInteger], Rules{0});
  EXPECT_TRUE(matcher.rulesByTypeKey().empty());
  EXPECT_TRUE(matcher.anyNodeRules().empty());
  matcher.matchAll();
  EXPECT_EQ(log, (Log{"r@0", "r@1"}));
}

TEST(MatcherTest, TypeTestsOfADisjunctionMoveBehindTheOtherAlternatives) {
  SumGraph g;
  PMatcher matcher(g.dag);
  const POrPattern rule(PTypePattern({kind::kSum}), PSubValueTypePattern({subvalue::kInt}));
  ASSERT_TRUE(matcher.addRule(rule, nullptr));
  const auto* compiled = dynamic_cast<const POrPattern*>(matcher.pattern(0).get());
  ASSERT_NE(compiled, nullptr);
  ASSERT_EQ(compiled->alternatives().size(), 2u);
  // Comparing pointers shows that an alternative that needs no change is reused as the same
  // object.
  EXPECT_EQ(compiled->alternatives()[0], rule.alternatives()[1]);  // shared, not rebuilt
  const auto* types = dynamic_cast<const PTypePattern*>(compiled->alternatives()[1].get());
  ASSERT_NE(types, nullptr);
  EXPECT_EQ(types->types(), std::vector<NodeKind>{kind::kSum});
  // The sub value test names no type, so the disjunction can hold at a node of any type and cannot
  // be filed under kSum alone.
  EXPECT_EQ(matcher.anyNodeRules(), Rules{0});
  EXPECT_TRUE(matcher.rulesByType().empty());
}

TEST(MatcherTest, DisjunctionsMergeTypesBeforeTypeKeys) {
  SumGraph g;
  PMatcher matcher(g.dag);
  const std::uint16_t intSum = typeKeyOf(kind::kSum, subvalue::kInt);
  const POrPattern rule(PTypeAndSubValueTypePattern({intSum, typeKeyOf(kind::kSum, subvalue::kFloat)}),
                        PTypePattern({kind::kProduct, kind::kInteger}), PConstraintPattern(),
                        PTypePattern({kind::kSum, kind::kInteger}));
  ASSERT_TRUE(matcher.addRule(rule, nullptr));
  const auto* compiled = dynamic_cast<const POrPattern*>(matcher.pattern(0).get());
  ASSERT_NE(compiled, nullptr);
  ASSERT_EQ(compiled->alternatives().size(), 3u);
  EXPECT_NE(dynamic_cast<const PConstraintPattern*>(compiled->alternatives()[0].get()), nullptr);
  const auto* types = dynamic_cast<const PTypePattern*>(compiled->alternatives()[1].get());
  const auto* keys = dynamic_cast<const PTypeAndSubValueTypePattern*>(compiled->alternatives()[2].get());
  ASSERT_TRUE(types != nullptr && keys != nullptr);
  // The lists {kProduct, kInteger} and {kSum, kInteger} are joined in order and the absent
  // kProduct is dropped; the second kInteger stays, as merging does not remove duplicates.
  EXPECT_EQ(types->types(), (std::vector<NodeKind>{kind::kInteger, kind::kSum, kind::kInteger}));
  // The float sum key goes because the only sum here is an integer one.
  EXPECT_EQ(keys->typeKeys(), std::vector<std::uint16_t>{intSum});
}

TEST(MatcherTest, RulesAreFiledUnderTypeKeysTypesOrEveryNode) {
  const std::uint16_t intSum = typeKeyOf(kind::kSum, subvalue::kInt);
  const std::uint16_t intX = typeKeyOf(kind::kInteger, subvalue::kInt);
  SumGraph g;
  PMatcher matcher(g.dag);
  // Keys win over types; a type named twice is filed once.
  ASSERT_TRUE(matcher.addRule(
      PAndPattern(PTypePattern({kind::kSum, kind::kInteger}), PTypeAndSubValueTypePattern({intSum, intX, intSum})),
      nullptr));
  // The type lists of the outer and the nested conjunction are added up, not intersected: rule 1
  // is filed under both kSum and kInteger although no node has both types.
  ASSERT_TRUE(matcher.addRule(
      PAndPattern(PTypePattern({kind::kSum, kind::kSum}), PAndPattern(PTypePattern({kind::kInteger}), PTrueFilter())),
      nullptr));
  // A type test inside a disjunction does not restrict the conjunction around it, since the
  // constraint alternative admits other types, so rule 2 is filed for every node.
  ASSERT_TRUE(matcher.addRule(PAndPattern(PTrueFilter(), POrPattern(PTypePattern({kind::kSum}), PConstraintPattern())),
                              nullptr));
  ASSERT_TRUE(matcher.addRule(PTypePattern({kind::kSum}), nullptr));
  EXPECT_EQ(matcher.rulesByTypeKey()[intSum], Rules{0});
  EXPECT_EQ(matcher.rulesByTypeKey()[intX], Rules{0});
  // Within one entry the rules keep the order in which they were added.
  EXPECT_EQ(matcher.rulesByType()[kind::kSum], (Rules{1, 3}));
  EXPECT_EQ(matcher.rulesByType()[kind::kInteger], Rules{1});
  EXPECT_EQ(matcher.anyNodeRules(), Rules{2});
}

TEST(MatcherTest, RulesThatCannotOccurAreRefused) {
  struct Case {
    const char* what;
    std::shared_ptr<const PPattern> pattern;
  };
  // The third case names a present type, but the sum has two operands where three are asked for.
  // In the fourth, kSum is present only with the integer sub value type, not the float one its key
  // needs.
  const Case cases[] = {
      {"an empty conjunction", std::make_shared<const PAndPattern>()},
      {"an absent type", std::make_shared<const PAndPattern>(PTypePattern({kind::kProduct}), PTrueFilter())},
      {"more operands than any node has",
       std::make_shared<const PAndPattern>(PTypePattern({kind::kSum}),
                                           PAllChildrenPattern(std::make_shared<const PTrueFilter>(), 3))},
      {"a disjunction of absent types",
       std::make_shared<const POrPattern>(PTypePattern({kind::kProduct}),
                                          PTypeAndSubValueTypePattern({typeKeyOf(kind::kSum, subvalue::kFloat)}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SumGraph g;
    PMatcher matcher(g.dag);
    Log log;
    // An accepted rule comes first so that the checks below can show a refusal leaves the count,
    // the filing and the callbacks of other rules untouched.
    EXPECT_TRUE(matcher.addRule(PTrueFilter(), logAs(log, "kept")));
    bool added = true;
    // addRule() is called with the concrete class, so the stored base pointer is cast back. The
    // reference cast in the other branch throws if a new case is neither a conjunction nor a
    // disjunction.
    if (const auto* all = dynamic_cast<const PAndPattern*>(c.pattern.get()))
      added = matcher.addRule(*all, logAs(log, "refused"));
    else
      added = matcher.addRule(dynamic_cast<const POrPattern&>(*c.pattern), logAs(log, "refused"));
    EXPECT_FALSE(added);
    EXPECT_EQ(matcher.ruleCount(), 1u);
    EXPECT_EQ(matcher.anyNodeRules(), Rules{0});
    matcher.matchAll();
    EXPECT_EQ(log, (Log{"kept@0", "kept@1", "kept@2"}));
  }
}

TEST(MatcherTest, AGraphWithoutNodesRefusesTypedRulesAndCallsNothing) {
  PDag dag;
  PMatcher matcher(dag);
  Log log;
  EXPECT_FALSE(matcher.addRule(PTypePattern({kind::kSum}), logAs(log, "typed")));
  // Naming no type, this rule is accepted even on an empty graph; it just has no node to be tried
  // at.
  EXPECT_TRUE(matcher.addRule(PAndPattern(PTrueFilter(), PConstraintPattern()), logAs(log, "untyped")));
  matcher.matchAll();
  EXPECT_TRUE(log.empty());
}

TEST(MatcherTest, KeyRulesComeBeforeTypeRulesBeforeRulesForEveryNode) {
  PDag dag;
  const PNode intSum = dag.addNode(kind::kSum, subvalue::kInt);
  const PNode floatSum = dag.addNode(kind::kSum, subvalue::kFloat);
  (void)intSum;
  (void)floatSum;
  PMatcher matcher(dag);
  Log log;
  // The rules are added in the reverse of the expected order, so registration order cannot produce
  // the right log by chance.
  ASSERT_TRUE(matcher.addRule(PTrueFilter(), logAs(log, "any")));
  ASSERT_TRUE(matcher.addRule(PTypePattern({kind::kSum}), logAs(log, "type")));
  ASSERT_TRUE(matcher.addRule(PTypeAndSubValueTypePattern({typeKeyOf(kind::kSum, subvalue::kInt)}), logAs(log, "key")));
  matcher.matchAll();
  // The node is the outer loop and the kind of filing the inner one. Node 1 is a float sum, so the
  // key rule skips it.
  EXPECT_EQ(log, (Log{"key@0", "type@0", "any@0", "type@1", "any@1"}));
}

TEST(MatcherTest, EveryAttemptStartsWithoutCapturesAtItsRoot) {
  SumGraph g;
  PMatcher matcher(g.dag);
  std::vector<PMatcherContext> seen;
  // Stores copies, so later attempts cannot change what is checked afterwards.
  const auto keep = [&seen](const PMatcherContext& c) { seen.push_back(c); };
  // The sum binds slot 2; the decisions then must not see it.
  ASSERT_TRUE(matcher.addRule(PAndPattern(PTypePattern({kind::kSum}), PSubMatchFilter(2)), keep));
  ASSERT_TRUE(matcher.addRule(PAndPattern(PTrueFilter(), PSubMatchFilter(0)), keep));
  matcher.matchAll();
  ASSERT_EQ(seen.size(), 4u);
  for (std::uint32_t k = 0; k < 2; ++k) {
    EXPECT_EQ(seen[k].root, g.dag.node(k));
    // The capture list reaches only up to the highest bound slot: binding slot 0 gives one entry,
    // binding slot 2 gives three with the first two empty.
    EXPECT_EQ(seen[k].captures, std::vector<PNode>{seen[k].root});
  }
  // At the sum: the typed rule first, then the rule for every node, which
  // no longer sees slot 2.
  EXPECT_EQ(seen[2].root, g.sum);
  EXPECT_EQ(seen[2].captures, (std::vector<PNode>{PNode{}, PNode{}, g.sum}));
  EXPECT_EQ(seen[3].root, g.sum);
  EXPECT_EQ(seen[3].captures, std::vector<PNode>{g.sum});
}

TEST(MatcherTest, NodesAddedByCallbacksAreNotVisited) {
  SumGraph g;
  PMatcher matcher(g.dag);
  Log log;
  ASSERT_TRUE(matcher.addRule(PTypePattern({kind::kInteger}), [&](const PMatcherContext& c) {
    log.push_back("grow@" + std::to_string(c.root.index));
    // The new node would match the same rule again, so visiting added nodes would keep the loop
    // going without end.
    g.dag.addNode(kind::kInteger, subvalue::kInt);
  }));
  matcher.matchAll();
  EXPECT_EQ(log, (Log{"grow@0", "grow@1"}));
  // Three nodes from the start and one from each of the two calls.
  EXPECT_EQ(g.dag.nodeCount(), 5u);
}

TEST(MatcherTest, CountsTakenEarlierDecideTheCompilation) {
  SumGraph g;
  PDag other;
  other.addNode(kind::kProduct, subvalue::kInt);
  // The counts come from a graph holding just a product, so the sum of the matched graph is
  // refused and the absent product accepted.
  PMatcher matcher(g.dag, PDagTypeCounts(other));
  EXPECT_FALSE(matcher.addRule(PTypePattern({kind::kSum}), nullptr));
  EXPECT_TRUE(matcher.addRule(PTypePattern({kind::kProduct}), nullptr));
  // The callback is empty and would throw if called, so a normal return proves that nothing
  // matched.
  matcher.matchAll();  // no product in this graph: nothing is called
}

TEST(MatcherTest, AnEmptyCallbackThrowsWhenItsRuleMatches) {
  SumGraph g;
  PMatcher matcher(g.dag);
  // An empty callback is accepted here; std::function throws only when it is called.
  ASSERT_TRUE(matcher.addRule(PTypePattern({kind::kSum}), nullptr));
  EXPECT_THROW(matcher.matchAll(), std::bad_function_call);
}

TEST(PPostponedMatcherTest, CallsEveryMatchOfARuleBeforeTheNextRule) {
  SumGraph g;
  PPostponedMatcher matcher(g.dag);
  Log log;
  ASSERT_TRUE(matcher.addRule(PTrueFilter(), logAs(log, "first")));
  // The refused rule takes no index, which is why the next one is found at matchesPerRule()[1].
  EXPECT_FALSE(matcher.addRule(PTypePattern({kind::kProduct}), logAs(log, "refused")));
  ASSERT_TRUE(matcher.addRule(PAndPattern(PTrueFilter(), PSubMatchFilter(1)), logAs(log, "second")));
  matcher.run();
  EXPECT_EQ(log, (Log{"first@0", "first@1", "first@2", "second@0", "second@1", "second@2"}));
  ASSERT_EQ(matcher.matchesPerRule().size(), 2u);
  ASSERT_EQ(matcher.matchesPerRule()[1].size(), 3u);
  EXPECT_EQ(matcher.matchesPerRule()[1][2].captures, (std::vector<PNode>{PNode{}, g.sum}));
}

TEST(PPostponedMatcherTest, MatchesAreFoundOnTheGraphAsItWasBeforeAnyCallback) {
  SumGraph g;
  PPostponedMatcher matcher(g.dag);
  Log log;
  // The first callback turns every integer decision into a product; the
  // second rule was matched before that and still reports the decisions.
  ASSERT_TRUE(matcher.addRule(PTypePattern({kind::kInteger}), [&](const PMatcherContext& c) {
    // Both decisions are products by the time the second rule's callbacks run; matching rule by
    // rule would leave that rule without a match.
    g.dag.setTypeColumns(c.root.index, kind::kProduct, subvalue::kInt);
    EXPECT_EQ(g.dag.listeners().size(), 1u);  // the run's listener
  }));
  ASSERT_TRUE(matcher.addRule(PTypePattern({kind::kInteger}), logAs(log, "later")));
  matcher.run();
  EXPECT_EQ(log, (Log{"later@0", "later@1"}));
  // The listener seen inside the callback belongs to the run and must be gone when it returns.
  EXPECT_TRUE(g.dag.listeners().empty());
}

TEST(PPostponedMatcherTest, ACallbackExceptionLeavesNoListenerBehind) {
  SumGraph g;
  PPostponedMatcher matcher(g.dag);
  ASSERT_TRUE(matcher.addRule(PTypePattern({kind::kSum}),
                              [](const PMatcherContext&) { throw std::runtime_error("rewrite failed"); }));
  EXPECT_THROW(matcher.run(), std::runtime_error);
  // The listener has to be removed on the way out of the exception too, or the graph would keep it
  // after the failed run.
  EXPECT_TRUE(g.dag.listeners().empty());
  // Matches are recorded before the callbacks start, so they survive the exception.
  EXPECT_EQ(matcher.matchesPerRule()[0].size(), 1u);
}

}  // namespace
}  // namespace vorlan
