/*
 * Covers how rules work with interval nodes, compiled sub-dag functions and parameter blocks on a
 * small Dag. IntervalBench takes a Spec with kinds, operands and domains, plus a callback that
 * sets the initial values; start hands it the rules, and evaluate runs the move they react to. The
 * first tests move intervals, read their states and ask how far end points may go. The later ones
 * bind Dag nodes as arguments of a compiled function and compare its result with a sum worked out
 * by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "localsearch/kernel/functions/SubDagEvaluationContext.h"
#include "localsearch/kernel/functions/SubDagFunction.h"
#include "localsearch/kernel/functions/SubDagFunctionBuilder.h"
#include "localsearch/rules/IntervalRuleBench.h"
#include "localsearch/rules/intervals/RuleIntervalSupport.h"
#include "localsearch/rules/RuleParameterBlock.h"
#include "localsearch/rules/TestRule.h"

namespace vorlan {
namespace rules_network_interval_test {

using testing_interval_rules::Domain;
using testing_interval_rules::IntervalBench;
using testing_interval_rules::kInf;
using testing_interval_rules::kNaN;
using testing_interval_rules::Row;
using testing_interval_rules::Spec;
using testing_interval_rules::text;
using testing_rules::TestRule;

constexpr std::int32_t kPresent = NodeIntervalStructure::kAlwaysPresent;
constexpr std::int32_t kOptional = NodeIntervalStructure::kOptional;

// Nodes 0 and 1 two mandatory intervals within [0, 100], node 2 an integer
// decision, node 3 its sum (the objective).
Spec twoIntervals() {
  Spec spec{{{kind::kInterval}, {kind::kInterval}, {kind::kInteger, {}, KernelDag::kIntegerType, 0, 10}, {kind::kSum, {2}}}};
  spec.domains[0] = Domain{{0, 100}, {0, 100}, {0, 100}, kPresent};
  spec.domains[1] = Domain{{0, 100}, {0, 100}, {0, 100}, kPresent};
  spec.objective = 3;
  return spec;
}

// Interval 0 moves to 5..10, so its end passes the start 6 of interval 1, and the push rule shifts
// that one by 10 - 6 = 4, from 6..9 to 10..13. The shift queues the second rule, which watches
// node 1 alone, making two propagated rules.
TEST(RulesNetworkIntervalTest, AMovedIntervalQueuesItsWatchersAndARuleShiftQueuesTheShiftedOnesWatchers) {
  IntervalBench bench(twoIntervals(), {}, [](Dag& dag) {
    ASSERT_TRUE(dag.setIntervalValue(0, 0, 4, true));
    ASSERT_TRUE(dag.setIntervalValue(1, 6, 9, true));
  });
  // The precedence end(0) <= start(1), kept by pushing interval 1.
  auto push = std::make_unique<TestRule>(std::vector<NodeIndex>{0});
  push->withAction([](RulesNetwork& network, const TestRule&) {
    const IntervalState a = readIntervalState(network.dag(), 0);
    const IntervalState b = readIntervalState(network.dag(), 1);
    if (a.end <= b.start) return RuleStatus::Holds;
    return shiftInterval(network, 1, b, a.end - b.start) ? RuleStatus::Holds : RuleStatus::Failed;
  });
  auto watcher = std::make_unique<TestRule>(std::vector<NodeIndex>{1});
  // Kept for reading the call counters, since ownership moves into the bench below.
  const TestRule* pushRule = push.get();
  const TestRule* watcherRule = watcher.get();
  std::vector<std::unique_ptr<Rule>> rules;
  rules.push_back(std::move(push));
  rules.push_back(std::move(watcher));
  bench.start(std::move(rules));

  ASSERT_TRUE(bench.dag.setIntervalValue(0, 5, 10, true));
  bench.evaluate();
  EXPECT_EQ(pushRule->calls, 1);
  EXPECT_EQ(watcherRule->calls, 1);
  EXPECT_TRUE(testing_interval_rules::sameCell(bench.tentative(1), {10, 13, true})) << text(bench.tentative(1));
  EXPECT_EQ(bench.network->totalNbPropagatedRules(), 2);
  EXPECT_EQ(bench.network->totalNbFailures(), 0);

  bench.dag.rollback();
  EXPECT_TRUE(testing_interval_rules::sameCell(bench.tentative(1), {6, 9, true})) << text(bench.tentative(1));

  // A write that changes nothing tells nobody.
  ASSERT_TRUE(bench.dag.setIntervalValue(0, 1, 5, true));
  // Interval 0 now ends at 5, no later than the start 6 of interval 1, so the push rule runs
  // without shifting and the watcher's count stays at 1.
  bench.evaluate();
  EXPECT_EQ(pushRule->calls, 2);
  EXPECT_EQ(watcherRule->calls, 1);
  EXPECT_FALSE(writeInterval(*bench.network, 1, 6, 9, true));
  bench.dag.rollback();
}

// The committed 3..6 and the tentative 7..12 are read side by side, with the bounds taken from the
// descriptor. The absent tentative interval still gives back the start and end written with it.
TEST(RulesNetworkIntervalTest, ReadingAnIntervalGivesBothIntervalsAndTheDescriptorsBounds) {
  Spec spec = twoIntervals();
  spec.domains[0] = Domain{{2, 30}, {5, 40}, {1, 9}, kOptional};
  // Removes the descriptor, so node 1 is read with the default bounds.
  spec.domains.erase(1);
  IntervalBench bench(spec, {}, [](Dag& dag) {
    ASSERT_TRUE(dag.setIntervalValue(0, 3, 6, true));
    dag.setIntervalValue(1, 0, 2, false);
  });
  ASSERT_TRUE(bench.dag.setIntervalValue(0, 7, 12, false));
  const IntervalState s = readIntervalState(bench.dag, 0);
  EXPECT_EQ(s.committedStart, 3);
  EXPECT_EQ(s.committedEnd, 6);
  EXPECT_TRUE(s.committedPresent);
  EXPECT_EQ(s.start, 7);
  EXPECT_EQ(s.end, 12);
  EXPECT_FALSE(s.present);
  EXPECT_EQ(s.startMin, 2);
  EXPECT_EQ(s.startMax, 30);
  EXPECT_EQ(s.endMin, 5);
  EXPECT_EQ(s.endMax, 40);
  EXPECT_EQ(s.lengthMin, 1);
  EXPECT_EQ(s.lengthMax, 9);
  EXPECT_EQ(s.presenceMode, kOptional);

  // Without a descriptor: optional, unbounded, any non-negative length.
  const IntervalState free = readIntervalState(bench.dag, 1);
  EXPECT_EQ(free.startMin, -kInf);
  EXPECT_EQ(free.endMax, kInf);
  EXPECT_EQ(free.lengthMin, 0);
  EXPECT_EQ(free.presenceMode, kOptional);

  // Not an interval: nothing can move.
  const IntervalState none = readIntervalState(bench.dag, 2);
  // Node 2 is an integer decision: its state has a NaN start, and the mobility checks answer
  // false.
  EXPECT_TRUE(std::isnan(none.start));
  EXPECT_FALSE(canShiftLeft(none) || canShiftRight(none) || canIncreaseEnd(none, IntervalMobility::WithinBounds));
  bench.dag.rollback();
}

// Committed and tentative end points under shared bounds, start in 0..20 and end in 2..30. Both
// states are present and the interval is mandatory.
IntervalState stateOf(double cStart, double cEnd, double start, double end) {
  IntervalState s;
  s.committedStart = cStart;
  s.committedEnd = cEnd;
  s.start = start;
  s.end = end;
  s.committedPresent = s.present = true;
  s.startMin = 0;
  s.startMax = 20;
  s.endMin = 2;
  s.endMax = 30;
  s.lengthMin = 0;
  s.lengthMax = 30;
  s.presenceMode = kPresent;
  return s;
}

// A room is the distance from an end point to its own bound, whatever the length: from 5..9 the
// start may rise by 20 - 5 = 15, past the end. Along the move, the direction opposite to the
// change already made has room 0, so 5..9 moved to 8..12 keeps 12 and 18 to the right and nothing
// to the left. A shift gets the smaller room of the two end points, such as min(15, 21) = 15.
TEST(RulesNetworkIntervalTest, EndPointsMoveWithinTheirBoundsAndNeverBackAgainstTheMove) {
  struct Case {
    const char* name;
    IntervalState s;
    IntervalMobility mobility;
    EndPointRooms rooms;  // decrease start, increase start, decrease end, increase end
    double left, right;   // the shift rooms
  };
  const auto along = IntervalMobility::AlongTheMove;
  const auto bounds = IntervalMobility::WithinBounds;
  const std::vector<Case> cases = {
      {"unmoved", stateOf(5, 9, 5, 9), along, {5, 15, 7, 21}, 5, 15},
      {"start at its maximum: no right shift though the end could grow", stateOf(20, 25, 20, 25), along,
       {20, 0, 23, 5}, 20, 0},
      {"moved right: neither end point may go back left", stateOf(5, 9, 8, 12), along, {0, 12, 0, 18}, 0, 12},
      {"moved right, bounds only", stateOf(5, 9, 8, 12), bounds, {8, 12, 10, 18}, 0, 12},
      {"moved left", stateOf(5, 9, 3, 7), along, {3, 0, 5, 0}, 3, 0},
      {"stretched: the start went left, the end right", stateOf(5, 9, 4, 11), along, {4, 0, 0, 19}, 0, 0},
      {"at both minima", stateOf(0, 2, 0, 2), along, {0, 20, 0, 28}, 0, 20},
      {"a NaN end", stateOf(5, 9, 5, kNaN), along, {5, 15, 0, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EndPointRooms r = endPointRooms(c.s, c.mobility);
    EXPECT_EQ(r.decreaseStart, c.rooms.decreaseStart);
    EXPECT_EQ(r.increaseStart, c.rooms.increaseStart);
    EXPECT_EQ(r.decreaseEnd, c.rooms.decreaseEnd);
    EXPECT_EQ(r.increaseEnd, c.rooms.increaseEnd);
    EXPECT_EQ(canDecreaseStart(c.s, c.mobility), c.rooms.decreaseStart > 0);
    EXPECT_EQ(canIncreaseEnd(c.s, c.mobility), c.rooms.increaseEnd > 0);
    // The shift functions take no mobility and follow the move, so the left and right columns are
    // compared for these cases alone.
    if (c.mobility == along) {
      EXPECT_EQ(maxShiftLeft(c.s), c.left);
      EXPECT_EQ(maxShiftRight(c.s), c.right);
      EXPECT_EQ(canShiftLeft(c.s), c.left > 0);
      EXPECT_EQ(canShiftRight(c.s), c.right > 0);
    }
  }
}

// The interval must be optional and its tentative presence must still equal the committed one.
// Once present is false against a committed true, the move has used up its change.
TEST(RulesNetworkIntervalTest, OnlyAnOptionalIntervalWhosePresenceTheMoveLeftMayChangeIt) {
  IntervalState s = stateOf(5, 9, 5, 9);
  EXPECT_FALSE(canChangePresence(s));  // mandatory
  s.presenceMode = kOptional;
  EXPECT_TRUE(canChangePresence(s));
  s.present = false;
  EXPECT_FALSE(canChangePresence(s));
}

// Node 0 an interval, 1 an integer decision x, 2 and 3 sets over 0 .. 4, 4
// their family, 5 the constant 3, 6 find(family, 3), 7 count(set 2), 8
// start(interval), 9 x + count + start + find (the function's root), 10 the
// objective.
Spec argumentModel() {
  Spec spec{{
      {kind::kInterval},
      {kind::kInteger, {}, KernelDag::kIntegerType, 0, 10},
      {kind::kSet},
      {kind::kSet},
      {kind::kCollectionFamily, {2, 3}},
      testing_interval::constant(3),
      {kind::kFind, {4, 5}},
      {kind::kCount, {2}},
      {kind::kStart, {0}},
      {kind::kSum, {1, 7, 8, 6}},
      {kind::kSum, {1}},
  }};
  spec.domains[0] = Domain{{0, 100}, {0, 100}, {0, 100}, kPresent};
  spec.objective = 10;
  return spec;
}

// Callers bind their nodes in the same order as the parameters given here; the root is the node
// whose value the function returns.
std::unique_ptr<SubDagFunctionDefinition> definitionOf(const KernelDag& k, std::vector<NodeIndex> parameters,
                                                       NodeIndex root) {
  SubDagFunctionBuilderFromParams builder(k);
  builder.reset();
  builder.addParameters(parameters);
  builder.addRoot(root);
  return builder.makeDefinition();
}

// The function adds x, the count of set 2, the interval's start and the find position. After the
// move that is 2 + 2 + 5 + 1 = 10, the last 1 being the position of set 3 in the family {2, 3}. A
// find that matches no set gives -1, so the committed sum is 1 + 0 + 0 - 1 = 0.
TEST(RulesNetworkIntervalTest, BoundArgumentsAreTheTentativeValuesViewsAndFindPositions) {
  IntervalBench bench(argumentModel(), {{2, 5}, {3, 5}}, [](Dag& dag) {
    ASSERT_TRUE(dag.setIntervalValue(0, 0, 4, true));
    dag.setScalarValue(1, 1);
  });
  bench.start({});
  auto definition = definitionOf(*bench.kernel, {1, 2, 0, 6}, 9);
  CompiledSubDagFunction* f = bench.dag.subDagContext().getOrCompileSubDagFunction(*definition);
  ASSERT_NE(f, nullptr);

  // Committed: x 1, no element, start 0, 3 in no set.
  const std::vector<NodeIndex> nodes = {1, 2, 0, 6};
  bench.network->bindArguments(nodes, *f);
  EXPECT_EQ(f->evaluate(0, nullptr), 1 + 0 + 0 - 1);

  // The move, not yet evaluated: the find node's own value is stale.
  bench.dag.setScalarValue(1, 2);
  ASSERT_TRUE(bench.dag.addSetElement(2, 0));
  ASSERT_TRUE(bench.dag.addSetElement(2, 1));
  ASSERT_TRUE(bench.dag.addSetElement(3, 3));
  ASSERT_TRUE(bench.dag.setIntervalValue(0, 5, 9, true));
  EXPECT_EQ(evaluateFind(bench.dag, 6), 1);
  bench.network->bindArguments(nodes, *f);
  EXPECT_EQ(f->evaluate(0, nullptr), 2 + 2 + 5 + 1);

  ASSERT_TRUE(bench.dag.addSetElement(2, 3));
  EXPECT_EQ(evaluateFind(bench.dag, 6), 0);  // the first member holding 3
  EXPECT_TRUE(std::isnan(evaluateFind(bench.dag, 5)));  // no find node
  bench.dag.rollback();
  EXPECT_EQ(evaluateFind(bench.dag, 6), -1);
}

// The value is a coefficient times a tentative node value: -2 * 4 = -8, where the committed 3
// would give -6. A null block is worth 0. One parameter that cannot be read directly, here the
// count at node 7, makes the whole value NaN, as does a block made with true as its first
// argument.
TEST(RulesNetworkIntervalTest, AParameterBlockReadsDecisionsDirectlyAndOtherNodesAsArrayAccesses) {
  IntervalBench bench(argumentModel(), {{2, 5}, {3, 5}}, [](Dag& dag) { dag.setScalarValue(1, 3); });
  bench.dag.setScalarValue(1, 4);
  EXPECT_EQ(parameterBlockValue(nullptr, bench.dag), 0);
  auto block = makeRuleParameterBlock(false, {-2}, {1}, {});
  EXPECT_EQ(parameterBlockValue(block.get(), bench.dag), -8);  // the tentative value
  block->parameters = {1, 7};  // a count is no simple array access
  block->coefficients = {1, 1};
  EXPECT_TRUE(std::isnan(parameterBlockValue(block.get(), bench.dag)));
  auto general = makeRuleParameterBlock(true, {1}, {1}, {1});
  EXPECT_TRUE(std::isnan(parameterBlockValue(general.get(), bench.dag)));
  bench.dag.rollback();
}

// A rule whose compiled function is the one given (possibly none).
class FunctionRule final : public Rule {
public:
  FunctionRule(NodeIndex node, CompiledSubDagFunction* function) : Rule(RuleType::Start), node_(node), f_(function) {
    // Set even when the function is null, so the rule still receives an id and takes up an entry
    // in the network.
    hasSubDagFunction_ = true;
  }
  std::int32_t nbNodes() const override { return 1; }
  NodeIndex node(std::int32_t) const override { return node_; }
  RuleStatus propagate(RulesNetwork&) const override { return RuleStatus::Holds; }
  bool isSatisfied(const RulesNetwork&) const override { return true; }
  // Stores the id alone, since the function was already given to the constructor.
  void setSubDagFunction(const KernelDag&, std::size_t id) override { subDagFunctionId_ = id; }
  CompiledSubDagFunction* subDagFunction(RulesNetwork&) const override { return f_; }

private:
  NodeIndex node_;
  CompiledSubDagFunction* f_;
};

// The middle rule has no function and takes no id, so the third rule gets 1 rather than 2. Entry 0
// exists but holds null; index 2 is past the two entries and also reads as null.
TEST(RulesNetworkIntervalTest, TheNetworkHoldsEachRulesFunctionUnderTheIdDetectionGaveIt) {
  IntervalBench bench(argumentModel(), {{2, 5}, {3, 5}}, [](Dag&) {});
  auto definition = definitionOf(*bench.kernel, {1, 2, 0, 6}, 9);
  CompiledSubDagFunction* f = bench.dag.subDagContext().getOrCompileSubDagFunction(*definition);
  std::vector<std::unique_ptr<Rule>> rules;
  rules.push_back(std::make_unique<FunctionRule>(0, nullptr));
  rules.push_back(std::make_unique<TestRule>(std::vector<NodeIndex>{1}));
  rules.push_back(std::make_unique<FunctionRule>(1, f));
  bench.start(std::move(rules));
  ASSERT_EQ(bench.network->nbSubDagFunctions(), 2u);
  EXPECT_EQ(bench.rule(2).subDagFunctionId(), 1u);
  EXPECT_EQ(bench.network->subDagFunction(0), nullptr);
  EXPECT_EQ(bench.network->subDagFunction(1), f);
  EXPECT_EQ(bench.network->subDagFunction(2), nullptr);
}

}  // namespace rules_network_interval_test
}  // namespace vorlan
