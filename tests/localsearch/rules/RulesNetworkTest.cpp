/*
 * Drives a RulesNetwork through Dag moves and watches which rules it calls. Evaluating a changed
 * decision makes the network queue the rules watching it, run those of level 0 in a first pass and
 * those of level 1 in a second, and let them alter further decisions before the objective is
 * computed. Commits and rollbacks reach the network through the Dag's listener lists. The later
 * tests add a collection whose elements attach rules to nodes. Bench and AttachBench own the
 * pieces, and TestRule counts its calls.
 */
#include "localsearch/rules/RulesNetwork.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "core/SetUpInterrupt.h"
#include "localsearch/kernel/evaluation/CollectionModificationListener.h"
#include "localsearch/AllocationCounter.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/EngineFixture.h"
#include "localsearch/rules/collections/CollectionContents.h"
#include "localsearch/rules/PreEvalListenerCallback.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "localsearch/rules/TestRule.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace rules_network_test {

using namespace testing_engine;
using namespace testing_rules;

// Four booleans, an integer and a float in [0, 10], and their sum as the
// objective.
constexpr NodeIndex kInteger = 4;
constexpr NodeIndex kFloatDecision = 5;

// Node 6 adds up the six decisions, so its value shows which changes, including those made by
// rules, were in place when it was computed.
KernelDag model() {
  std::vector<ModelRow> rows(4, ModelRow{kind::kBoolean, KernelDag::kBooleanType, 0, 1});
  rows.push_back({kind::kInteger, KernelDag::kIntegerType, 0, 10});
  rows.push_back({kind::kFloat, KernelDag::kFloatType, 0, 10});
  rows.push_back({kind::kSum, KernelDag::kFloatType, -kInf, kInf, {0, 1, 2, 3, 4, 5}});
  return buildKernel(rows, {{6, 0}}, 1);
}

// A Dag over the model, fixed fields holding the given rules, and a network
// on both.
struct Bench {
  // p may refer to the temporary of the default argument, so the fixed fields are given the member
  // copy instead. Members are built in declaration order and destroyed in reverse: the network
  // goes first, while the Dag whose lists it joined still exists.
  explicit Bench(std::vector<std::unique_ptr<TestRule>> rules,
                 const RulesNetworkParameters& p = defaultParameters(), bool floatsAllowed = true)
      : parameters(p),
        fixedFields(kernel, parameters, detectedOf(std::move(rules))),
        network(fixedFields, dag, random, floatsAllowed) {}

  // Changes `node` by a move and evaluates it.
  void move(NodeIndex node, double x) {
    // Neither commits nor rolls back, so consecutive calls add to the same move until the test
    // ends it.
    dag.setScalarValue(node, x);
    dag.evaluateUpToLevel({kernel.nbPriorities, false});
  }

  const KernelDag kernel = model();
  Dag dag{kernel, nullptr, DagSettings{}};
  RandomGenerator random{7};
  RulesNetworkParameters parameters;
  RulesNetworkFixedFields fixedFields;
  RulesNetwork network;
};

// Rules collected for a bench, with their addresses kept for the checks.
struct RuleSet {
  // The reference stays valid after take(), because the rule lives on the heap and only its owning
  // pointer moves.
  TestRule& add(std::vector<NodeIndex> nodes) {
    owned.push_back(std::make_unique<TestRule>(std::move(nodes)));
    return *owned.back();
  }
  std::vector<std::unique_ptr<TestRule>> take() { return std::move(owned); }
  std::vector<std::unique_ptr<TestRule>> owned;
};

class Recorder final : public PreEvalListenerCallback {
public:
  explicit Recorder(const TestRule& rule) : rule_(rule) {}
  // Stores how many calls the rule had made at the tick, so the list gives the tick positions
  // directly.
  void call() override { ticks.push_back(rule_.calls); }
  std::vector<std::int64_t> ticks;

private:
  const TestRule& rule_;
};

// The network joins the evaluation listeners even without rules, but the level reads 0 after the
// move, where a network with rules ends at 1.
TEST(RulesNetworkTest, WithoutRulesNothingPropagates) {
  Bench bench({});
  ASSERT_EQ(bench.dag.commitEngine().evalListeners().size(), 1u);
  bench.move(0, 1);
  EXPECT_EQ(bench.network.totalNbPropagatedRules(), 0);
  EXPECT_EQ(bench.network.totalNbFailures(), 0);
  EXPECT_EQ(bench.network.nbStructures(), 0u);
  EXPECT_EQ(bench.network.level(), 0);
}

TEST(RulesNetworkTest, TheNetworkLeavesTheListenerListsWithItsDestruction) {
  const KernelDag kernel = model();
  Dag dag(kernel, nullptr, DagSettings{});
  RandomGenerator random(1);
  const RulesNetworkParameters parameters = defaultParameters();
  const RulesNetworkFixedFields fixedFields(kernel, parameters, DetectedRules{});
  {
    const RulesNetwork network(fixedFields, dag, random, true);
    EXPECT_EQ(dag.commitEngine().commitListeners().size(), 1u);
    EXPECT_EQ(dag.commitEngine().rollbackListeners().size(), 1u);
    EXPECT_EQ(dag.collectionListeners().size(), 1u);
  }
  EXPECT_TRUE(dag.collectionListeners().empty());
  EXPECT_TRUE(dag.commitEngine().commitListeners().empty());
  EXPECT_TRUE(dag.commitEngine().rollbackListeners().empty());
  EXPECT_TRUE(dag.commitEngine().evalListeners().empty());
}

// An interrupted construction throws and leaves the lists it had joined;
// one never interrupted builds the network as usual.
TEST(RulesNetworkTest, AnInterruptedConstructionLeavesTheListenerLists) {
  for (const bool raised : {true, false}) {
    SCOPED_TRACE(raised);
    const KernelDag kernel = model();
    Dag dag(kernel, nullptr, DagSettings{});
    RandomGenerator random(1);
    const RulesNetworkParameters parameters = defaultParameters();
    RuleSet rules;
    std::vector<std::string> log;
    rules.add({0, 1}).withStructures(2, &log);
    rules.add({2, 3}).withStructures(1, &log);
    const RulesNetworkFixedFields fixedFields(kernel, parameters, detectedOf(rules.take()));
    // The time limit is at its maximum, so the flag alone decides. When the constructor throws, it
    // has to take back its registrations itself, as the destructor does not run for an object
    // whose construction did not complete.
    std::atomic<bool> stop{raised};
    const SetUpInterrupt interrupt(&stop, SetUpInterrupt::TimePoint::max());
    if (raised) {
      EXPECT_THROW(RulesNetwork(fixedFields, dag, random, true, nullptr, &interrupt), SetUpInterrupted);
      EXPECT_TRUE(dag.collectionListeners().empty());
      EXPECT_TRUE(dag.commitEngine().commitListeners().empty());
      EXPECT_TRUE(dag.commitEngine().rollbackListeners().empty());
      EXPECT_TRUE(dag.commitEngine().evalListeners().empty());
    } else {
      const RulesNetwork network(fixedFields, dag, random, true, nullptr, &interrupt);
      EXPECT_EQ(network.nbStructures(), 3u);
      EXPECT_EQ(dag.commitEngine().evalListeners().size(), 1u);
    }
  }
}

TEST(RulesNetworkTest, AMoveOfNoWatchedNodeQueuesNothing) {
  RuleSet rules;
  TestRule& watcher = rules.add({2});
  Bench bench(rules.take());
  bench.move(0, 1);
  EXPECT_EQ(watcher.calls, 0);
  EXPECT_EQ(bench.network.totalNbPropagatedRules(), 0);
  EXPECT_EQ(bench.network.totalNbFailures(), 0);
  EXPECT_EQ(bench.network.level(), 1);
}

// Setting x0 makes the first rule flip x1, which queues the second rule, so two rules run within
// one evaluation. The sum is computed afterwards, hence 2 for the objective, and the rollback
// undoes the repair along with the move.
TEST(RulesNetworkTest, RulesRepairTheMoveBeforeItIsEvaluated) {
  RuleSet rules;
  // x0 = 1 implies x1 = 1.
  rules.add({0}).withAction([](RulesNetwork& net, const TestRule& self) {
    if (net.dag().tValue(0) == 1 && net.dag().tValue(1) == 0) net.flipBool(1, self.parentRule());
    return RuleStatus::Holds;
  });
  TestRule& second = rules.add({1});
  Bench bench(rules.take());
  bench.move(0, 1);
  EXPECT_EQ(bench.dag.tValue(1), 1);
  EXPECT_EQ(bench.dag.tValue(6), 2);  // the objective saw the repair
  EXPECT_EQ(second.calls, 1);
  EXPECT_EQ(bench.network.totalNbPropagatedRules(), 2);
  bench.dag.rollback();
  EXPECT_EQ(bench.dag.tValue(1), 0);
  EXPECT_EQ(bench.dag.value(1), 0);
}

// The limit of 100 calls per rule is shared by the whole network, so two rules have 200 between
// them. The call that goes past it is still counted, giving 201, and the propagation ends as one
// failure. The null source names no rule as the author of the flip, so with n = 1 the rule queues
// itself.
TEST(RulesNetworkTest, RulesFeedingEachOtherFailAfterAHundredCallsPerRule) {
  for (const std::size_t n : {1u, 2u, 3u}) {
    RuleSet rules;
    std::vector<TestRule*> chain;
    // Rule i watches x_i and flips x_{i+1 mod n}: the flips never settle.
    for (std::size_t i = 0; i < n; ++i) {
      const auto next = static_cast<NodeIndex>((i + 1) % n);
      chain.push_back(&rules.add({static_cast<NodeIndex>(i)}).withAction([next](RulesNetwork& net, const TestRule&) {
        net.flipBool(next, nullptr);
        return RuleStatus::Holds;
      }));
    }
    Bench bench(rules.take());
    bench.move(0, 1);
    const auto expected = static_cast<std::int64_t>(100 * n + 1);
    std::int64_t calls = 0;
    for (const TestRule* rule : chain) calls += rule->calls;
    EXPECT_EQ(calls, expected) << n;
    EXPECT_EQ(bench.network.totalNbPropagatedRules(), expected) << n;
    EXPECT_EQ(bench.network.totalNbFailures(), 1) << n;
  }
}

// The source given to flipBool is left out when the watchers of x1 are queued. Named as the
// source, the rule runs once; with null it is queued again, and its second call finds x1 at 1 and
// changes nothing, so the count ends at 2.
TEST(RulesNetworkTest, ARuleIsNotRequeuedByItsOwnChange) {
  struct Case {
    bool reportsItself;
    std::int64_t calls;
  };
  for (const Case c : {Case{true, 1}, Case{false, 2}}) {
    RuleSet rules;
    // Watches x0 and x1, sets x1 once x0 is set.
    TestRule& rule = rules.add({0, 1}).withAction([c](RulesNetwork& net, const TestRule& self) {
      if (net.dag().tValue(1) == 0) net.flipBool(1, c.reportsItself ? self.parentRule() : nullptr);
      return RuleStatus::Holds;
    });
    Bench bench(rules.take());
    bench.move(0, 1);
    EXPECT_EQ(rule.calls, c.calls) << c.reportsItself;
    EXPECT_EQ(bench.dag.tValue(1), 1);
    EXPECT_EQ(bench.network.totalNbFailures(), 0);
  }
}

// A rule that queues itself again until it has run `total` times.
TestRule& selfFeeding(RuleSet& rules, std::int64_t total) {
  // calls already includes the running call: with a total of 7, calls 1 to 6 enqueue and the
  // seventh does not. A direct enqueue takes the rule even while it runs, unlike a change it
  // reports as its own.
  return rules.add({0}).withAction([total](RulesNetwork& net, const TestRule& self) {
    if (self.calls < total) net.enqueue(&self);
    return RuleStatus::Holds;
  });
}

// A tick follows each full period: seven calls with a period of 3 tick after calls 3 and 6, and
// with a period of 8 not at all. Both callbacks run at the same points. Seven calls stay below the
// limit of 100 for one rule, so the propagation does not fail.
TEST(RulesNetworkTest, TicksComeEveryPeriodOfCallsWhenEnabled) {
  struct Case {
    bool tickEnabled;
    std::int32_t nbRulesPerTick;
    std::vector<std::int64_t> ticks;
  };
  const Case cases[] = {
      {true, 3, {3, 6}},
      {true, 1, {1, 2, 3, 4, 5, 6, 7}},
      {true, 8, {}},
      {false, 3, {}},
      {true, 0, {}},  // a period of 0 or less disables the tick
      {true, -2, {}},
  };
  for (const Case& c : cases) {
    RulesNetworkParameters parameters = defaultParameters();
    parameters.tickEnabled = c.tickEnabled;
    parameters.nbRulesPerTick = c.nbRulesPerTick;
    RuleSet rules;
    TestRule& rule = selfFeeding(rules, 7);
    Bench bench(rules.take(), parameters);
    Recorder first(rule);
    Recorder second(rule);
    bench.network.tickCallbacks() = {&first, &second};
    bench.move(0, 1);
    EXPECT_EQ(rule.calls, 7);
    EXPECT_EQ(first.ticks, c.ticks) << c.tickEnabled << " " << c.nbRulesPerTick;
    EXPECT_EQ(second.ticks, c.ticks) << c.tickEnabled << " " << c.nbRulesPerTick;
    EXPECT_EQ(bench.network.totalNbFailures(), 0);
  }
}

// Both rules watch x0, one at level 0 and the other at level 1. Failed ends the propagation before
// pass 1, leaving one call; Holds and LeftAlone let it go on, making two.
TEST(RulesNetworkTest, AFailureInPassZeroSkipsPassOne) {
  for (const RuleStatus status : {RuleStatus::Failed, RuleStatus::Holds, RuleStatus::LeftAlone}) {
    RuleSet rules;
    TestRule& presence = rules.add({0}).withLevel(0).withAction([status](RulesNetwork& net, const TestRule&) {
      EXPECT_EQ(net.level(), 0);
      return status;
    });
    TestRule& other = rules.add({0});
    Bench bench(rules.take());
    bench.move(0, 1);
    const bool failed = status == RuleStatus::Failed;
    EXPECT_EQ(presence.calls, 1);
    EXPECT_EQ(other.calls, failed ? 0 : 1);
    EXPECT_EQ(bench.network.totalNbFailures(), failed ? 1 : 0);
    EXPECT_EQ(bench.network.totalNbPropagatedRules(), failed ? 1 : 2);
  }
}

// A change is matched with the rules of the pass under way. x3 is changed by the move itself and
// seen in pass 0, whereas x1 changes once that pass is over.
TEST(RulesNetworkTest, APassQueuesOnlyTheRulesOfItsLevel) {
  RuleSet rules;
  // A level-1 rule changes x1 in pass 1; the level-0 rule watching x1 is
  // not queued by it.
  rules.add({0}).withAction([](RulesNetwork& net, const TestRule& self) {
    if (net.dag().tValue(1) == 0) net.flipBool(1, self.parentRule());
    return RuleStatus::Holds;
  });
  TestRule& presence = rules.add({1, 3}).withLevel(0);
  Bench bench(rules.take());
  bench.move(0, 1);
  EXPECT_EQ(bench.dag.tValue(1), 1);
  EXPECT_EQ(presence.calls, 0);
  // A change of the move reaches it in pass 0.
  bench.move(3, 1);
  EXPECT_EQ(presence.calls, 1);
}

// The rule enqueues itself after the stop request and still is not called again; what was queued
// is dropped and the propagation counts as a failure. The request outlasts the move, so the next
// evaluation leaves calls and failures as they were.
TEST(RulesNetworkTest, AStopEndsThePropagationAsAFailure) {
  RuleSet rules;
  TestRule& rule = rules.add({0}).withAction([](RulesNetwork& net, const TestRule& self) {
    net.requestStop();
    net.enqueue(&self);
    return RuleStatus::Holds;
  });
  Bench bench(rules.take());
  bench.move(0, 1);
  EXPECT_EQ(rule.calls, 1);
  EXPECT_EQ(bench.network.totalNbFailures(), 1);
  EXPECT_EQ(bench.network.totalNbPropagatedRules(), 1);
  bench.dag.rollback();
  bench.move(0, 1);  // no further propagation runs
  EXPECT_EQ(rule.calls, 1);
  EXPECT_EQ(bench.network.totalNbFailures(), 1);
}

// The network keeps track of which changes of a move it has already passed on. A second evaluation
// within the move reports x2 alone, for one more call. Commit and rollback start over, so setting
// x0 to 0 is reported again after the rollback, although the same change was seen just before it.
TEST(RulesNetworkTest, EachMoveIsNotifiedFromItsFirstChange) {
  RuleSet rules;
  TestRule& rule = rules.add({0, 2});
  Bench bench(rules.take());
  bench.move(0, 1);
  EXPECT_EQ(rule.calls, 1);
  bench.move(2, 1);  // the same move: only x2 is notified
  EXPECT_EQ(rule.calls, 2);
  bench.dag.commit();
  bench.move(0, 0);
  EXPECT_EQ(rule.calls, 3);
  bench.dag.rollback();
  bench.move(0, 0);
  EXPECT_EQ(rule.calls, 4);
}

// Structures are numbered in rule order: 0 and 1 belong to the first rule, 2 to the level-0 rule.
// An evaluated move resets each of them once, and a commit reaches each once. The last change is
// rolled back without being evaluated, so the log shows the rollbacks and no reset.
TEST(RulesNetworkTest, StructuresFollowPassesCommitsAndRollbacks) {
  std::vector<std::string> log;
  RuleSet rules;
  rules.add({0}).withStructures(2, &log);
  rules.add({1}).withLevel(0).withStructures(1, &log);
  Bench bench(rules.take());
  ASSERT_EQ(bench.network.nbStructures(), 3u);
  EXPECT_EQ(bench.network.structure(2).level(), 0);
  bench.move(0, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"reset", "reset", "reset"}));
  log.clear();
  bench.dag.commit();
  EXPECT_EQ(log, (std::vector<std::string>{"commit", "commit", "commit"}));
  EXPECT_EQ(bench.network.level(), 1);
  log.clear();
  bench.dag.setScalarValue(1, 1);
  bench.dag.rollback();
  EXPECT_EQ(log, (std::vector<std::string>{"rollback", "rollback", "rollback"}));
}

// A decision may go on in the direction the move took, or either way if untouched, as long as its
// bound leaves room. For 5 lowered to 3 the answer is decrease alone. With floats not allowed the
// float decision can go neither way, while the boolean is unaffected.
TEST(RulesNetworkTest, MovabilityFollowsTheDirectionOfTheMove) {
  struct Case {
    NodeIndex node;
    double committed;
    double tentative;
    bool floatsAllowed;
    bool canIncrease;
    bool canDecrease;
  };
  const Case cases[] = {
      {kInteger, 5, 3, true, false, true},    // lowered by the move, upper bound far
      {kInteger, 5, 7, true, true, false},    // raised
      {kInteger, 5, 5, true, true, true},     // untouched
      {kInteger, 10, 10, true, false, true},  // at the upper bound
      {kInteger, 0, 0, true, true, false},    // at the lower bound
      {kFloatDecision, 5, 5, true, true, true},
      {kFloatDecision, 5, 5, false, false, false},
      {0, 0, 0, false, true, false},
  };
  for (const Case& c : cases) {
    RuleSet rules;
    rules.add({0});
    Bench bench(rules.take(), defaultParameters(), c.floatsAllowed);
    // Committed first, so that the second write is a move away from this value and has a
    // direction.
    bench.dag.setScalarValue(c.node, c.committed);
    bench.dag.commit();
    bench.dag.setScalarValue(c.node, c.tentative);
    EXPECT_EQ(RulesNetwork::canIncrease(bench.network, c.node), c.canIncrease) << c.node << " " << c.tentative;
    EXPECT_EQ(RulesNetwork::canDecrease(bench.network, c.node), c.canDecrease) << c.node << " " << c.tentative;
  }
}

// source is named as the author of the flip though another rule makes it, so the network leaves it
// out and queues the other watcher. The flip is also listed among the Dag's modified decisions,
// after the move's own x0.
TEST(RulesNetworkTest, FlipBoolMarksTheDecisionAndQueuesOtherWatchers) {
  RuleSet rules;
  TestRule& source = rules.add({3});
  rules.add({0}).withAction([&source](RulesNetwork& net, const TestRule&) {
    net.flipBool(3, &source);
    return RuleStatus::Holds;
  });
  TestRule& watcher = rules.add({3});
  Bench bench(rules.take());
  bench.move(0, 1);
  EXPECT_EQ(bench.dag.tValue(3), 1);
  EXPECT_EQ(bench.dag.commitEngine().modifiedDecisions(), (std::vector<NodeIndex>{0, 3}));
  EXPECT_EQ(watcher.calls, 1);
  EXPECT_EQ(source.calls, 0);
}

// One propagation and rollback run before the count is read, so storage that grows on first use is
// already there. The three rules run into the call limit on a move, so the warm-up and the three
// repeats give four failures.
TEST(RulesNetworkTest, PropagationAllocatesNothingOnceWarm) {
  RuleSet rules;
  // Three rules feeding each other: every propagation fills the queue and
  // fails at the call limit.
  for (NodeIndex i = 0; i < 3; ++i) {
    rules.add({i}).withAction([next = (i + 1) % 3](RulesNetwork& net, const TestRule&) {
      net.flipBool(next, nullptr);
      return RuleStatus::Holds;
    });
  }
  Bench bench(rules.take());
  bench.move(0, 1);
  bench.dag.rollback();
  const std::uint64_t before = testing_alloc::allocationCount();
  for (int k = 0; k < 3; ++k) {
    bench.move(0, 1);
    bench.dag.rollback();
  }
  EXPECT_EQ(testing_alloc::allocationCount(), before);
  EXPECT_EQ(bench.network.totalNbFailures(), 4);
}


// Collection contents held by the test: changes are tentative and reported
// to the Dag's collection listeners until the test commits or rolls back.
class TestContents final : public CollectionContents {
public:
  explicit TestContents(Dag& dag) : dag_(dag) {}

  void setCommitted(NodeIndex collection, std::vector<std::int64_t> elements) {
    // Writes both sides and notifies no listener: these are starting contents, with no change
    // pending.
    committed_[collection] = elements;
    tentative_[collection] = std::move(elements);
  }
  void add(NodeIndex collection, std::int64_t element) {
    // The new content is in place before the listeners hear of it, so one that asks
    // tentativeContains from its callback gets the updated answer.
    tentative_[collection].push_back(element);
    for (CollectionModificationListener* l : dag_.collectionListeners()) l->elementAdded(collection, element);
  }
  void remove(NodeIndex collection, std::int64_t element) {
    std::erase(tentative_[collection], element);
    for (CollectionModificationListener* l : dag_.collectionListeners()) l->elementRemoved(collection, element);
  }
  void commit() {
    // The Dag commits before the contents do, so its commit listeners run while committed_ and
    // tentative_ still differ. rollback keeps the same order. Swapping the two steps would hide
    // the move's changes from a listener that compares both sides.
    dag_.commit();
    committed_ = tentative_;
  }
  void rollback() {
    dag_.rollback();
    tentative_ = committed_;
  }

  bool committedContains(NodeIndex collection, std::int64_t element) const override {
    return contains(committed_, collection, element);
  }
  bool tentativeContains(NodeIndex collection, std::int64_t element) const override {
    return contains(tentative_, collection, element);
  }
  void forEachTentative(NodeIndex collection, const std::function<void(std::int64_t)>& f) const override {
    // An unknown collection is visited as empty. f must not change the collection it is visiting,
    // because the loop runs over the stored vector itself.
    const auto it = tentative_.find(collection);
    if (it == tentative_.end()) return;
    for (const std::int64_t e : it->second) f(e);
  }

private:
  using Contents = std::map<NodeIndex, std::vector<std::int64_t>>;
  static bool contains(const Contents& contents, NodeIndex collection, std::int64_t element) {
    const auto it = contents.find(collection);
    return it != contents.end() && std::ranges::find(it->second, element) != it->second.end();
  }
  Dag& dag_;
  Contents committed_;
  Contents tentative_;
};

// A collection the model does not hold: its content lives in TestContents.
constexpr NodeIndex kCollection = 40;

// The rule of element e attaches to the boolean e mod 4.
std::vector<NodeIndex> booleanOf(NodeIndex, std::int64_t element) { return {static_cast<NodeIndex>(element % 4)}; }

// A Dag, test contents whose collection holds `initial`, and a network over
// fixed fields holding the given rules.
struct AttachBench {
  // Members are initialised in declaration order, which puts contents between the fixed fields and
  // the network. That order has to stay, since the network is given a pointer to the filled view.
  AttachBench(std::vector<std::unique_ptr<TestRule>> rules, std::vector<std::int64_t> initial)
      : fixedFields(kernel, parameters, detectedOf(std::move(rules))),
        contents(dag, std::move(initial)),
        network(fixedFields, dag, random, true, &contents.view) {}

  // Holds the contents so that they exist before the network reads them.
  struct Holder {
    Holder(Dag& dag, std::vector<std::int64_t> initial) : view(dag) {
      view.setCommitted(kCollection, std::move(initial));
    }
    TestContents view;
  };

  // Evaluates the current move after a change of the integer decision,
  // which the attaching rules do not watch.
  void evaluate() {
    // Switches the integer between 0 and 1, so a call gives the Dag a changed decision to
    // evaluate. The collection is not a node of the model, and changing it alone alters no
    // decision.
    dag.setScalarValue(kInteger, dag.tValue(kInteger) == 0 ? 1 : 0);
    dag.evaluateUpToLevel({kernel.nbPriorities, false});
  }
  // Which of the booleans hold `rule` in their attached sets.
  std::vector<NodeIndex> attachedNodesOf(const Rule& rule) const {
    std::vector<NodeIndex> nodes;
    for (NodeIndex n = 0; n < 4; ++n) {
      if (network.attachedRules(n).contains(&rule)) nodes.push_back(n);
    }
    return nodes;
  }

  const KernelDag kernel = model();
  Dag dag{kernel, nullptr, DagSettings{}};
  RandomGenerator random{3};
  RulesNetworkParameters parameters = defaultParameters();
  RulesNetworkFixedFields fixedFields;
  Holder contents;
  RulesNetwork network;
};

TestRule& addAttaching(RuleSet& rules) {
  // Starts with no watched nodes of its own, so a boolean queues this rule only through an
  // attachment.
  return rules.add({}).withScope({0, 1, 2, 3}).withAttachment({kCollection}, booleanOf);
}

using Nodes = std::vector<NodeIndex>;

// The second rule names collection 41 before 40, yet the collections come out ascending. The rules
// of one collection keep their creation order, and the plain rule between the two is not filed.
TEST(RulesNetworkTest, DetectionFilesTheAttachingRulesByCollection) {
  RuleSet rules;
  TestRule& first = addAttaching(rules);
  rules.add({0});
  TestRule& second = rules.add({1}).withAttachment({kCollection + 1, kCollection}, booleanOf);
  AttachBench bench(rules.take(), {});
  EXPECT_EQ(bench.fixedFields.attachingCollections(), (Nodes{kCollection, kCollection + 1}));
  const auto filed = bench.fixedFields.attachingRulesOf(kCollection);
  EXPECT_EQ(std::vector<const Rule*>(filed.begin(), filed.end()), (std::vector<const Rule*>{&first, &second}));
  EXPECT_EQ(bench.fixedFields.attachingRulesOf(kCollection + 1).size(), 1u);
  EXPECT_TRUE(bench.fixedFields.attachingRulesOf(0).empty());
}

// Elements 1 and 3 attach the rule to nodes 1 and 3. Changes wait for the evaluation, and a
// repeated evaluation does not apply them twice. After the commit, element 4 leads to node 0 since
// 4 mod 4 = 0, and the rollback brings back the committed nodes 2 and 3 rather than the initial
// ones.
TEST(RulesNetworkTest, AttachmentsFollowTheCommittedAndTentativeContents) {
  RuleSet rules;
  TestRule& rule = addAttaching(rules).withLevel(0);
  AttachBench bench(rules.take(), {1, 3});
  TestContents& contents = bench.contents.view;
  EXPECT_EQ(bench.attachedNodesOf(rule), (Nodes{1, 3}));

  contents.add(kCollection, 2);
  contents.remove(kCollection, 1);
  EXPECT_EQ(bench.attachedNodesOf(rule), (Nodes{1, 3}));  // nothing before the move is evaluated
  bench.evaluate();
  EXPECT_EQ(bench.attachedNodesOf(rule), (Nodes{2, 3}));
  bench.evaluate();  // the same move evaluated again
  EXPECT_EQ(bench.attachedNodesOf(rule), (Nodes{2, 3}));
  contents.commit();
  EXPECT_EQ(bench.attachedNodesOf(rule), (Nodes{2, 3}));

  contents.add(kCollection, 4);  // node 0
  contents.remove(kCollection, 3);
  bench.evaluate();
  EXPECT_EQ(bench.attachedNodesOf(rule), (Nodes{0, 2}));
  contents.rollback();
  EXPECT_EQ(bench.attachedNodesOf(rule), (Nodes{2, 3}));
}

// The added element is still pending when the commit comes, and the commit itself has to apply it.
TEST(RulesNetworkTest, ACommitAttachesEvenWithoutAnEvaluation) {
  RuleSet rules;
  TestRule& rule = addAttaching(rules);
  AttachBench bench(rules.take(), {});
  bench.contents.view.add(kCollection, 1);
  bench.dag.setScalarValue(kInteger, 1);
  bench.contents.view.commit();
  EXPECT_EQ(bench.attachedNodesOf(rule), (Nodes{1}));
}

// Element 1 is removed but node 1 keeps the rule, while node 0 loses it. The rollback restores
// node 0 and drops node 3, which was added by the move.
TEST(RulesNetworkTest, KeptAttachmentsSurviveRemovalsAndRollbacksAsAsked) {
  RuleSet rules;
  TestRule& rule = addAttaching(rules).keepingOnRemoval({1}).keepingOnRollback({2});
  AttachBench bench(rules.take(), {0, 1});
  TestContents& contents = bench.contents.view;
  contents.remove(kCollection, 0);
  contents.remove(kCollection, 1);
  contents.add(kCollection, 2);
  contents.add(kCollection, 3);
  bench.evaluate();
  EXPECT_EQ(bench.attachedNodesOf(rule), (Nodes{1, 2, 3}));
  contents.rollback();
  // The removals come back; of the additions only node 2 stays.
  EXPECT_EQ(bench.attachedNodesOf(rule), (Nodes{0, 1, 2}));
}

// An attachment is not counted per element: nodes 1 and 5 mod 4 coincide, the set holds the rule
// once, and removing 5 detaches it although element 1 remains.
TEST(RulesNetworkTest, ARuleAttachedThroughTwoElementsIsHeldOnceAndLeavesWithEither) {
  RuleSet rules;
  TestRule& rule = addAttaching(rules);
  AttachBench bench(rules.take(), {1, 5});  // both lead to node 1
  EXPECT_EQ(bench.network.attachedRules(1).size(), 1u);
  bench.contents.view.remove(kCollection, 5);
  bench.evaluate();
  EXPECT_EQ(bench.attachedNodesOf(rule), Nodes{});
}

// Attachment changes are applied pass by pass, according to the level of the attaching rule. The
// level-0 watcher therefore does not find the rule at node 2 yet, and the level-1 watcher does.
TEST(RulesNetworkTest, ARuleOfLevelOneIsAttachedFromPassOne) {
  RuleSet rules;
  TestRule& attaching = addAttaching(rules);  // level 1
  std::vector<bool> seen;
  // Watchers of the integer in both passes look at the set of node 2.
  for (const std::int32_t level : {0, 1}) {
    rules.add({kInteger}).withLevel(level).withAction([&seen, &attaching](RulesNetwork& net, const TestRule&) {
      seen.push_back(net.attachedRules(2).contains(&attaching));
      return RuleStatus::Holds;
    });
  }
  AttachBench bench(rules.take(), {});
  bench.contents.view.add(kCollection, 2);
  bench.evaluate();
  EXPECT_EQ(seen, (std::vector<bool>{false, true}));
}

// The same write to x2 is tried in three situations. Before element 2 is held it queues nothing,
// after the committed addition it calls the rule once, and after the committed removal the count
// stays at 1. contents.rollback() and contents.commit() also end the Dag's move, so x2 starts
// afresh from its committed value.
TEST(RulesNetworkTest, AnAttachedRuleIsQueuedByItsNodeOnlyWhileAttached) {
  RuleSet rules;
  TestRule& rule = addAttaching(rules);
  AttachBench bench(rules.take(), {});
  TestContents& contents = bench.contents.view;
  bench.dag.setScalarValue(2, 1);
  bench.dag.evaluateUpToLevel({bench.kernel.nbPriorities, false});
  EXPECT_EQ(rule.calls, 0);
  contents.rollback();

  contents.add(kCollection, 2);
  contents.commit();
  bench.dag.setScalarValue(2, 1);
  bench.dag.evaluateUpToLevel({bench.kernel.nbPriorities, false});
  EXPECT_EQ(rule.calls, 1);
  contents.commit();

  contents.remove(kCollection, 2);
  contents.commit();
  bench.dag.setScalarValue(2, 0);
  bench.dag.evaluateUpToLevel({bench.kernel.nbPriorities, false});
  EXPECT_EQ(rule.calls, 1);
}

// Built without the contents argument, the network still joins the collection listeners and
// accepts elementAdded, but the reported element attaches nothing, even after an evaluation.
TEST(RulesNetworkTest, WithoutContentsNoRuleIsAttached) {
  RuleSet rules;
  TestRule& rule = addAttaching(rules);
  const KernelDag kernel = model();
  Dag dag(kernel, nullptr, DagSettings{});
  RandomGenerator random(1);
  const RulesNetworkParameters parameters = defaultParameters();
  const RulesNetworkFixedFields fixedFields(kernel, parameters, detectedOf(rules.take()));
  RulesNetwork network(fixedFields, dag, random, true);
  ASSERT_EQ(dag.collectionListeners().size(), 1u);
  network.elementAdded(kCollection, 1);
  dag.setScalarValue(kInteger, 1);
  dag.evaluateUpToLevel({kernel.nbPriorities, false});
  EXPECT_TRUE(network.attachedRules(1).empty());
  EXPECT_FALSE(network.attachedRules(1).contains(&rule));
}

}  // namespace
}  // namespace vorlan
