// The capacity checks of the scheduling detection: capacity sums written
// task by task, capacity over a time range of a sum over a list, and usage
// sums at constant times gathered into one resource. Each recognised
// constraint is a capacity structure with its steps, durations and demands;
// a list described twice fails the check; and a model holding such a
// resource is recognised but not reformulated.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "model/BModel.h"
#include "model/OperatorCodes.h"
#include "presolve/graph/PDagText.h"
#include "presolve/Preprocessor.h"
#include "presolve/actions/linearizations/LinearizationState.h"
#include "presolve/linearization/SchedulingReformulator.h"
#include "presolve/scheduling/SchedulingDetection.h"
#include "presolve/scheduling/SchedulingDetectionContext.h"
#include "presolve/scheduling/SchedulingTestGraph.h"

namespace vorlan {
namespace scheduling_resource_checks_test {

using namespace kind;
using scheduling_test::Graph;
using Steps = std::vector<std::pair<std::int64_t, std::int64_t>>;
using Values = std::vector<std::int64_t>;
// Capacity of the closing step in an expected profile. Steps are (time, capacity) pairs, and a
// pair such as (8, kMax) says that from time 8 on there is no bound.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Keeps the order of the demands, so a comparison with the result also checks that the entries
// follow the terms or list values in order.
Values durationsOf(const CumulativeStructure& s) {
  Values out;
  for (const CumulativeDemand& d : s.demands) out.push_back(d.duration);
  return out;
}
Values demandsOf(const CumulativeStructure& s) {
  Values out;
  for (const CumulativeDemand& d : s.demands) out.push_back(d.demand);
  return out;
}

// --- Capacity sums written task by task -------------------------------------

// for t in range(0, end): usage(t) <cmp> capacity(t), the usage a sum or
// scalar sum of terms (start <= t and t < end).
struct ExplicitModel {
  // Must stay the first member: the initialisers below create their nodes in this graph, and
  // members are initialised in the order of their declaration.
  Graph g;
  PNode t = g.arg();
  PNode s1 = g.var(), s2 = g.var(), e2 = g.var();
  // Running indicator of one task at time t. With a fixed end start + 3, the strict form covers 3
  // integer times; the form t <= end covers one time more.
  PNode term(PNode start, PNode end, bool strict) {
    return g.both(g.cmp(kLeq, start, t), g.cmp(strict ? kLt : kLeq, t, end));
  }
  // Reuses the member t as the argument of the function, so the usage and the capacity passed in
  // must be written in that same t. The horizon starts at 0 and leaves its end out: with an end of
  // 8 the last bounded time is 7.
  void post(PNode usage, NodeKind comparison, PNode capacity, PNode horizonEnd) {
    g.forAll(g.range(g.c(0), horizonEnd), g.function(t, g.cmp(comparison, usage, capacity)));
  }
};

TEST(SchedulingResourceChecksTest, ExplicitSumsGiveStepsDurationsAndDemands) {
  // One written form and what must be found for it. With recorded false the other expectations are
  // not read, because the loop continues before comparing them.
  struct Case {
    std::string name;
    std::function<void(ExplicitModel&)> build;
    bool recorded;
    Steps steps;
    Values durations;
    Values demands;
  };
  // The expected steps come from moving everything but the weighted terms to the capacity side,
  // and a time whose capacity equals that of the time before it gets no step.
  const std::vector<Case> cases = {
      {"a scalar sum 1, 2 of a fixed length and an end decision, at most 4 up to the horizon's upper bound",
       [](ExplicitModel& m) {
         // The first end is s1 + 3 under a strict comparison, so the duration is 3. The second is
         // t <= e2 with e2 a decision of its own: the expected 1 is the extra time point that the
         // non-strict comparison adds beyond that end. The coefficients 1 and 2 become the
         // demands.
         const PNode usage = m.g.scalarSum({m.term(m.s1, m.g.sum({m.s1}, 3), true), m.term(m.s2, m.e2, false)}, {1, 2});
         // The horizon end is a decision in 3..10, and its upper bound is what counts: the
         // capacity holds until 10, where the closing step is expected.
         m.post(usage, kLeq, m.g.c(4), m.g.var(3, 10));
       },
       true, {{0, 4}, {10, kMax}}, {3, 1}, {1, 2}},
      {"the same sum below 4: capacity 3",
       [](ExplicitModel& m) {
         const PNode usage = m.g.scalarSum({m.term(m.s1, m.g.sum({m.s1}, 3), true), m.term(m.s2, m.e2, false)}, {1, 2});
         // Usage is an integer, so below 4 is the same as at most 3.
         m.post(usage, kLt, m.g.c(4), m.g.c(8));
       },
       true, {{0, 3}, {8, kMax}}, {3, 1}, {1, 2}},
      {"a usage sum with a constant part 1 against 4: capacity 3",
       [](ExplicitModel& m) {
         // The constant 1 uses capacity at every time, whatever the task does, so 4 - 1 = 3 is
         // left for the terms and the demand stays 1.
         const PNode usage = m.g.sum({m.term(m.s1, m.g.sum({m.s1}, 2), true)}, 1);
         m.post(usage, kLeq, m.g.c(4), m.g.c(8));
       },
       true, {{0, 3}, {8, kMax}}, {2}, {1}},
      {"capacity C[t], C = [3, 3, 2, 2, 3] over range(0, 5)",
       [](ExplicitModel& m) {
         const PNode usage = m.g.sum({m.term(m.s1, m.g.sum({m.s1}, 3), true), m.term(m.s2, m.g.sum({m.s2}, 2), true)});
         // Times 0 and 1 share capacity 3, 2 and 3 share 2, and 4 goes back to 3. That gives steps
         // at 0, 2 and 4, and the closing step at 5.
         m.post(usage, kLeq, m.g.at(m.g.constArray({3, 3, 2, 2, 3}), m.t), m.g.c(5));
       },
       true, {{0, 3}, {2, 2}, {4, 3}, {5, kMax}}, {3, 2}, {1, 1}},
      {"a term weighted by a product factor 3",
       [](ExplicitModel& m) {
         // The factor of the product becomes the demand 3; the capacity 6 is not divided by it.
         const PNode usage = m.g.sum({m.g.product({m.term(m.s1, m.g.sum({m.s1}, 3), true)}, 3)});
         m.post(usage, kLeq, m.g.c(6), m.g.c(8));
       },
       true, {{0, 6}, {8, kMax}}, {3}, {3}},
      {"4 at least the sum, written as a geq",
       [](ExplicitModel& m) {
         const PNode usage = m.g.sum({m.term(m.s1, m.g.sum({m.s1}, 3), true)});
         // The capacity stands on the left here, so the comparison has to be turned round to read
         // as usage <= 4. post() always puts the usage first, hence the direct forAll.
         m.g.forAll(m.g.range(m.g.c(0), m.g.c(8)), m.g.function(m.t, m.g.cmp(kGeq, m.g.c(4), usage)));
       },
       true, {{0, 4}, {8, kMax}}, {3}, {1}},
      {"a fun_cumulative over the range and the function",
       [](ExplicitModel& m) {
         const PNode usage = m.g.sum({m.term(m.s1, m.g.sum({m.s1}, 3), true)});
         // The range starts at 1 rather than 0, and the first step is expected at 1: the start of
         // the profile comes from the range.
         const PNode root = m.g.op(kFunCumulative,
                                   {m.g.range(m.g.c(1), m.g.c(8)), m.g.function(m.t, m.g.cmp(kLeq, usage, m.g.c(2))), m.g.c(0)},
                                   Graph::kB);
         // The operator node is built by hand, so it has to be made a constraint explicitly.
         m.g.dag.addConstraint(root);
       },
       true, {{1, 2}, {8, kMax}}, {3}, {1}},
      {"terms written t >= s and e > t, the end first",
       [](ExplicitModel& m) {
         // Both comparisons are mirrored and their order is swapped, yet start s1 and duration 3
         // must still come out.
         const PNode term = m.g.both(m.g.cmp(kGt, m.g.sum({m.s1}, 3), m.t), m.g.cmp(kGeq, m.t, m.s1));
         m.post(m.g.sum({term}), kLeq, m.g.c(4), m.g.c(8));
       },
       true, {{0, 4}, {8, kMax}}, {3}, {1}},
      {"an end s' + 3 on another start than the term's",
       [](ExplicitModel& m) {
         // The length s2 + 3 - s1 depends on two decisions, so there is no fixed duration to
         // record. The constraint is passed over without failing the check.
         const PNode usage = m.g.sum({m.term(m.s1, m.g.sum({m.s2}, 3), true)});
         m.post(usage, kLeq, m.g.c(4), m.g.c(8));
       },
       false, {}, {}, {}},
      {"a horizon end without a finite upper bound",
       [](ExplicitModel& m) {
         const PNode usage = m.g.sum({m.term(m.s1, m.g.sum({m.s1}, 3), true)});
         // Without a finite upper bound there is no time at which the closing step could be
         // placed.
         m.post(usage, kLeq, m.g.c(4), m.g.b.integer("h", 0, rewrite_test::kInf));
       },
       false, {}, {}, {}},
      {"a capacity below the usage's constant part",
       [](ExplicitModel& m) {
         // The constant part 5 leaves 4 - 5 = -1 for the terms, and a negative capacity is not
         // recorded.
         const PNode usage = m.g.sum({m.term(m.s1, m.g.sum({m.s1}, 3), true)}, 5);
         m.post(usage, kLeq, m.g.c(4), m.g.c(8));
       },
       false, {}, {}, {}},
      {"a capacity array shorter than the horizon",
       [](ExplicitModel& m) {
         const PNode usage = m.g.sum({m.term(m.s1, m.g.sum({m.s1}, 3), true)});
         // The horizon has the times 0 to 4 but the array stops at index 2, so times 3 and 4 have
         // no capacity.
         m.post(usage, kLeq, m.g.at(m.g.constArray({3, 3, 2}), m.t), m.g.c(5));
       },
       false, {}, {}, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // A new model for each case, so that constraints and tasks of one case can't show up in the
    // next.
    ExplicitModel m;
    k.build(m);
    SchedulingDetectionContext context(m.g.dag, 100);
    // The result is true for the unrecognised forms as well. Not matching is no failure; false is
    // expected where descriptions contradict or repeat each other.
    ASSERT_TRUE(detectExplicitCumulatives(context));
    if (!k.recorded) {
      EXPECT_TRUE(context.cumulativeStructures.empty());
      // An ignored constraint must not leave tasks behind either, not even those of terms that
      // matched before the constraint was given up.
      EXPECT_TRUE(context.tasks.empty());
      continue;
    }
    ASSERT_EQ(context.cumulativeStructures.size(), 1u);
    const CumulativeStructure& s = context.cumulativeStructures[0];
    EXPECT_EQ(s.capacitySteps, k.steps);
    EXPECT_EQ(durationsOf(s), k.durations);
    EXPECT_EQ(demandsOf(s), k.demands);
    // A virtual collection of its own whose group binds position k to the
    // task of term k.
    const GroupedCollection& c = context.collections[s.collection];
    EXPECT_TRUE(c.node.isEmpty());
    EXPECT_EQ(c.kind, kTaskCollection);
    const CollectionGroup& group = context.groups[c.group];
    ASSERT_EQ(group.bindings.size(), k.durations.size());
    // Tasks are reached in two hops: the group holds indices into context.bindings, and a binding
    // holds an index into context.tasks. The first term starts at s1 in every recorded case, so
    // one expectation serves them all.
    EXPECT_EQ(context.tasks[std::size_t(context.bindings[std::size_t(group.bindings[0])].task)].start, m.s1);
  }
}

TEST(SchedulingResourceChecksTest, ExplicitTermsShareTasksOrFailOnAnEndOfAnotherTask) {
  ExplicitModel m;
  // Two constraints over the same task (s1, e1); a third whose term ends
  // with e1 but starts at s2.
  const PNode e1 = m.g.var();
  m.post(m.g.sum({m.term(m.s1, e1, true)}), kLeq, m.g.c(1), m.g.c(5));
  m.post(m.g.sum({m.term(m.s1, e1, true), m.term(m.s2, m.e2, true)}), kLeq, m.g.c(2), m.g.c(5));
  {
    // The first two constraints are checked in a context of their own. The third is posted
    // afterwards to the same graph, and a new context then reads all three from the start.
    SchedulingDetectionContext context(m.g.dag, 100);
    ASSERT_TRUE(detectExplicitCumulatives(context));
    ASSERT_EQ(context.cumulativeStructures.size(), 2u);
    // Three terms but two tasks: (s1, e1) occurs in both constraints and is stored once, (s2, e2)
    // is the other.
    EXPECT_EQ(context.tasks.size(), 2u);
    EXPECT_EQ(context.tasks[0].end, e1);
  }
  // e1 is already the end of the task starting at s1. Here it would also end a task starting at
  // s2, and the detection answers that with false.
  m.post(m.g.sum({m.term(m.s2, e1, true)}), kLeq, m.g.c(1), m.g.c(5));
  SchedulingDetectionContext context(m.g.dag, 100);
  EXPECT_FALSE(detectExplicitCumulatives(context));
}

// --- Capacity over a time range of a sum over a list ------------------------

// for t in range(0, end): sum(L, i -> s[i] <= t and t < e[i]) <cmp> cap,
// s an array of start decisions and e the array of s[i] + d[i].
struct TimeIndexedModel {
  // The order of the members matters: the arrays are built from s and d, and all nodes from g.
  Graph g;
  Values d{3, 1, 2};
  PNode l = g.list(3);
  std::vector<PNode> s = g.vars(3);
  PNode starts = g.array(s);
  // Each end is written as start plus constant, which is what lets the durations 3, 1 and 2 be
  // read from the array.
  PNode ends = g.array({g.sum({s[0]}, d[0]), g.sum({s[1]}, d[1]), g.sum({s[2]}, d[2])});
  PNode post(PNode list, NodeKind endComparison, NodeKind comparison, PNode capacity, PNode horizonEnd,
             bool capacityFirst = false) {
    // New arguments on every call, so that several constraints in one graph don't share a bound
    // variable.
    const PNode t = g.arg();
    const PNode i = g.arg();
    const PNode running = g.both(g.cmp(kLeq, g.at(starts, i), t), g.cmp(endComparison, t, g.at(ends, i)));
    const PNode usage = g.funSum(list, g.function(i, running));
    // An empty node selects the array capacity, which has to be built here because it is indexed
    // with the t created above.
    const PNode cap = capacity.isEmpty() ? g.at(g.constArray({4, 4, 3, 3, 5}), t) : capacity;
    const PNode bound = capacityFirst ? g.cmp(comparison, cap, usage) : g.cmp(comparison, usage, cap);
    // The constraint node is returned so that a test can take it out of the constraints again.
    return g.forAll(g.range(g.c(0), horizonEnd), g.function(t, bound));
  }
};

TEST(SchedulingResourceChecksTest, TimeIndexedSumsGiveStepsAndDurations) {
  struct Case {
    std::string name;
    NodeKind endComparison;
    NodeKind comparison;
    bool capacityFirst;
    std::function<PNode(Graph&)> capacity;  // empty: the array (4, 4, 3, 3, 5)
    std::int64_t horizonEnd;
    bool recorded;
    Steps steps;
    Values durations;
  };
  // Returns a builder instead of a node: the constant has to be created in the graph of the case,
  // which doesn't exist until the loop runs.
  const auto constant = [](std::int64_t v) { return [v](Graph& g) { return g.c(v); }; };
  const auto array = [](Graph&) { return PNode{}; };
  // With t <= end the lengths 3, 1, 2 become 4, 2, 3. The array (4, 4, 3, 3, 5) steps at 0, 2 and
  // 4. Below the constant 0 means capacity -1, and over range(0, 6) the array has no value for
  // time 5; both are ignored without a failure.
  const std::vector<Case> cases = {
      {"at most 2 over range(0, 10)", kLt, kLeq, false, constant(2), 10, true, {{0, 2}, {10, kMax}}, {3, 1, 2}},
      {"t <= end: every duration one larger", kLeq, kLeq, false, constant(2), 10, true, {{0, 2}, {10, kMax}}, {4, 2, 3}},
      {"below 3: capacity 2", kLt, kLt, false, constant(3), 10, true, {{0, 2}, {10, kMax}}, {3, 1, 2}},
      {"3 above the sum: capacity 2", kLt, kGt, true, constant(3), 10, true, {{0, 2}, {10, kMax}}, {3, 1, 2}},
      {"the array (4, 4, 3, 3, 5) over range(0, 5)", kLt, kLeq, false, array, 5, true,
       {{0, 4}, {2, 3}, {4, 5}, {5, kMax}}, {3, 1, 2}},
      {"below the constant 0: ignored", kLt, kLt, false, constant(0), 10, false, {}, {}},
      {"range(0, 0) is empty: ignored", kLt, kLeq, false, constant(2), 0, false, {}, {}},
      {"an array shorter than the horizon: ignored", kLt, kLeq, false, array, 6, false, {}, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TimeIndexedModel m;
    m.post(m.l, k.endComparison, k.comparison, k.capacity(m.g), m.g.c(k.horizonEnd), k.capacityFirst);
    SchedulingDetectionContext context(m.g.dag, 100);
    ASSERT_TRUE(detectTimeIndexedCumulatives(context));
    if (!k.recorded) {
      EXPECT_TRUE(context.cumulativeStructures.empty());
      continue;
    }
    ASSERT_EQ(context.cumulativeStructures.size(), 1u);
    const CumulativeStructure& s = context.cumulativeStructures[0];
    EXPECT_EQ(s.capacitySteps, k.steps);
    EXPECT_EQ(durationsOf(s), k.durations);
    // The parentheses matter: Values(3, 1) is three ones, while Values{3, 1} would be the two
    // values 3 and 1.
    EXPECT_EQ(demandsOf(s), Values(3, 1));
    const GroupedCollection& c = context.collections[s.collection];
    // The collection is the list of the model itself, unlike the virtual one of a sum written task
    // by task.
    EXPECT_EQ(c.node, m.l);
    EXPECT_EQ(c.kind, kTaskCollection);
    const CollectionGroup& group = context.groups[c.group];
    ASSERT_EQ(group.bindings.size(), 3u);
    // Value v of the list stands for the task with start s[v]. Its end stays empty because it is a
    // sum with a fixed duration and not a decision.
    for (std::size_t v = 0; v < 3; ++v) {
      const TaskBinding& b = context.bindings[std::size_t(group.bindings[v])];
      EXPECT_EQ(b.value, int(v));
      EXPECT_EQ(context.tasks[std::size_t(b.task)].start, m.s[v]);
      EXPECT_TRUE(context.tasks[std::size_t(b.task)].end.isEmpty());
    }
  }
}

TEST(SchedulingResourceChecksTest, ATimeIndexedHorizonRangeStartsAtItsStartConstant) {
  TimeIndexedModel m;
  const PNode t = m.g.arg();
  const PNode i = m.g.arg();
  const PNode running = m.g.both(m.g.cmp(kLeq, m.g.at(m.starts, i), t), m.g.cmp(kLt, t, m.g.at(m.ends, i)));
  // Both limits are 5, so the range is empty although its end is above 0. Comparing the end with 0
  // instead of with the start would wrongly record a resource here.
  m.g.forAll(m.g.range(m.g.c(5), m.g.c(5)),
             m.g.function(t, m.g.cmp(kLeq, m.g.funSum(m.l, m.g.function(i, running)), m.g.c(2))));
  SchedulingDetectionContext context(m.g.dag, 100);
  ASSERT_TRUE(detectTimeIndexedCumulatives(context));
  EXPECT_TRUE(context.cumulativeStructures.empty());
}

TEST(SchedulingResourceChecksTest, TimeIndexedCollectionsBelowTheSizeLimitOnlyAndOnce) {
  {
    // A list of 3 values with the limit 3 is never a task collection.
    TimeIndexedModel m;
    m.post(m.l, kLt, kLeq, m.g.c(2), m.g.c(10));
    SchedulingDetectionContext context(m.g.dag, 3);
    ASSERT_TRUE(detectTimeIndexedCumulatives(context));
    EXPECT_TRUE(context.cumulativeStructures.empty());
  }
  {
    // Two constraints on the same list: the second fails the check.
    TimeIndexedModel m;
    m.post(m.l, kLt, kLeq, m.g.c(2), m.g.c(10));
    m.post(m.l, kLt, kLeq, m.g.c(1), m.g.c(12));
    SchedulingDetectionContext context(m.g.dag, 100);
    EXPECT_FALSE(detectTimeIndexedCumulatives(context));
    // The resource found first stays in the context after the failure, so a result of false can
    // come with a partly filled context.
    EXPECT_EQ(context.cumulativeStructures.size(), 1u);
  }
  {
    // Not a constraint and not fixed to 1: not matched.
    TimeIndexedModel m;
    const PNode root = m.post(m.l, kLt, kLeq, m.g.c(2), m.g.c(10));
    // Being a constraint and being fixed to 1 both say that the bound must hold. The node is taken
    // out of the constraints and its bounds are opened to 0..1, so neither applies.
    m.g.dag.removeConstraint(root);
    root.setBounds({0, 1});
    SchedulingDetectionContext context(m.g.dag, 100);
    ASSERT_TRUE(detectTimeIndexedCumulatives(context));
    EXPECT_TRUE(context.cumulativeStructures.empty());
  }
}

// --- Usage sums at constant times -------------------------------------------

// sum(L, i -> s[i] <= t and t < e[i]) at the constant time t, its upper
// bound set as presolve would.
struct PointwiseModel {
  Graph g;
  PNode l = g.list(3);
  std::vector<PNode> s = g.vars(3);
  PNode starts = g.array(s);
  // Start plus 2, 4 and 1, which are the durations expected for a strict end comparison.
  PNode ends = g.array({g.sum({s[0]}, 2), g.sum({s[1]}, 4), g.sum({s[2]}, 1)});
  PNode demand = g.constArray({1, 2, 3});
  // Nothing is posted as a constraint: the capacity is carried by the upper bound of the sum node
  // alone.
  PNode usage(PNode list, std::int64_t time, double upper, bool weighted = false) {
    const PNode i = g.arg();
    const PNode t = g.c(time);
    PNode body = g.both(g.cmp(kLeq, g.at(starts, i), t), g.cmp(kLt, t, g.at(ends, i)));
    // The factor 2 multiplies the demands 1, 2, 3, so the weighted form has the demands 2, 4, 6.
    if (weighted) body = g.product({g.at(demand, i), body}, 2);
    const PNode sum = g.funSum(list, g.function(i, body));
    sum.setBounds({0, upper});
    return sum;
  }
};

TEST(SchedulingResourceChecksTest, PointwiseSumsOfOneShapeAreOneResource) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::int64_t, double>> points;  // (time, upper bound)
    bool recorded;
    Steps steps;
  };
  // Points are sorted by time and the smallest bound at a time counts. For (2, 2), (5, 3), (5, 2)
  // the capacity at 5 is min(3, 2) = 2, equal to the one before, so no step is made there and the
  // profile closes at 5 + 1 = 6. One negative bound drops the whole resource, including its valid
  // point at time 3.
  const std::vector<Case> cases = {
      {"bounded by 2 at time 3 and by 1 at time 7", {{7, 1}, {3, 2}}, true, {{3, 2}, {7, 1}, {8, kMax}}},
      {"two sums at one time bounded by 2 and 1", {{4, 2}, {4, 1}}, true, {{4, 1}, {5, kMax}}},
      {"consecutive times with equal capacity", {{3, 2}, {4, 2}}, true, {{3, 2}, {5, kMax}}},
      {"a larger second bound at a later time of equal first capacity", {{2, 2}, {5, 3}, {5, 2}}, true,
       {{2, 2}, {6, kMax}}},
      {"a negative capacity", {{3, 2}, {4, -1}}, false, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    PointwiseModel m;
    for (const auto& [time, upper] : k.points) m.usage(m.l, time, upper);
    SchedulingDetectionContext context(m.g.dag, 100);
    ASSERT_TRUE(detectPointwiseCumulatives(context));
    if (!k.recorded) {
      EXPECT_TRUE(context.cumulativeStructures.empty());
      continue;
    }
    ASSERT_EQ(context.cumulativeStructures.size(), 1u);
    const CumulativeStructure& s = context.cumulativeStructures[0];
    EXPECT_EQ(s.capacitySteps, k.steps);
    // Every sum is kept as a constraint of the resource, even when it shares its time with another
    // or adds no step.
    EXPECT_EQ(s.constraints.size(), k.points.size());
    EXPECT_EQ(durationsOf(s), (Values{2, 4, 1}));
    EXPECT_EQ(demandsOf(s), Values(3, 1));
    EXPECT_EQ(context.collections[s.collection].node, m.l);
  }
}

TEST(SchedulingResourceChecksTest, PointwiseWeightsAndASecondShapeOnTheSameList) {
  {
    PointwiseModel m;
    // The bound 12 is taken as the capacity unchanged, because the factor 2 has already gone into
    // the demands.
    m.usage(m.l, 3, 12, true);
    m.usage(m.l, 5, 10, true);
    SchedulingDetectionContext context(m.g.dag, 100);
    ASSERT_TRUE(detectPointwiseCumulatives(context));
    ASSERT_EQ(context.cumulativeStructures.size(), 1u);
    EXPECT_EQ(demandsOf(context.cumulativeStructures[0]), (Values{2, 4, 6}));
    EXPECT_EQ(context.cumulativeStructures[0].capacitySteps, (Steps{{3, 12}, {5, 10}, {6, kMax}}));
  }
  {
    // The weighted and the plain sums are two shapes over one list: the
    // second resource fails the check.
    PointwiseModel m;
    // Both sums are at time 3, but their demands differ (1, 1, 1 against 2, 4, 6), so they can't
    // be merged into one profile.
    m.usage(m.l, 3, 2);
    m.usage(m.l, 3, 12, true);
    SchedulingDetectionContext context(m.g.dag, 100);
    EXPECT_FALSE(detectPointwiseCumulatives(context));
    EXPECT_EQ(context.cumulativeStructures.size(), 1u);
  }
}

TEST(SchedulingResourceChecksTest, PointwiseRunningIndicatorsInEveryWrittenForm) {
  struct Case {
    std::string name;
    // The body of the usage sum at time t for element i.
    std::function<PNode(PointwiseModel&, PNode i, PNode t)> body;
    bool recorded;
    Values durations;
    Values demands;
  };
  // The two halves of the running indicator. The cases below capture them by reference, which
  // holds because the table and the loop live in the same scope.
  const auto le = [](PointwiseModel& m, PNode i, PNode t) { return m.g.cmp(kLeq, m.g.at(m.starts, i), t); };
  const auto lt = [](PointwiseModel& m, PNode i, PNode t) { return m.g.cmp(kLt, t, m.g.at(m.ends, i)); };
  const std::vector<Case> cases = {
      {"s[i] <= t and t < e[i]", [&](PointwiseModel& m, PNode i, PNode t) { return m.g.both(le(m, i, t), lt(m, i, t)); },
       true, {2, 4, 1}, {1, 1, 1}},
      {"t < e[i] and s[i] <= t", [&](PointwiseModel& m, PNode i, PNode t) { return m.g.both(lt(m, i, t), le(m, i, t)); },
       true, {2, 4, 1}, {1, 1, 1}},
      {"t >= s[i] and e[i] > t, written the other way round",
       [](PointwiseModel& m, PNode i, PNode t) {
         return m.g.both(m.g.cmp(kGeq, t, m.g.at(m.starts, i)), m.g.cmp(kGt, m.g.at(m.ends, i), t));
       },
       true, {2, 4, 1}, {1, 1, 1}},
      {"t <= e[i]: one time point more",
       [&](PointwiseModel& m, PNode i, PNode t) {
         return m.g.both(le(m, i, t), m.g.cmp(kLeq, t, m.g.at(m.ends, i)));
       },
       true, {3, 5, 2}, {1, 1, 1}},
      {"a product of the two comparisons with factor 2",
       [&](PointwiseModel& m, PNode i, PNode t) { return m.g.product({le(m, i, t), lt(m, i, t)}, 2); }, true, {2, 4, 1},
       {2, 2, 2}},
      {"a product of the and",
       [&](PointwiseModel& m, PNode i, PNode t) { return m.g.product({m.g.both(le(m, i, t), lt(m, i, t))}, 3); }, true,
       {2, 4, 1}, {3, 3, 3}},
      {"d[i] times the and",
       [&](PointwiseModel& m, PNode i, PNode t) {
         return m.g.product({m.g.at(m.demand, i), m.g.both(le(m, i, t), lt(m, i, t))});
       },
       true, {2, 4, 1}, {1, 2, 3}},
      {"d[i] times the two comparisons",
       [&](PointwiseModel& m, PNode i, PNode t) { return m.g.product({lt(m, i, t), m.g.at(m.demand, i), le(m, i, t)}); },
       true, {2, 4, 1}, {1, 2, 3}},
      {"an or of the comparisons",
       [&](PointwiseModel& m, PNode i, PNode t) { return m.g.op(kOr, {le(m, i, t), lt(m, i, t)}, Graph::kB); }, false,
       {}, {}},
      {"a start array of sums", [&](PointwiseModel& m, PNode i, PNode t) {
         // The starts are now s[k] + 1, sums instead of decisions, and such an array is not
         // accepted as the starts of tasks.
         const PNode shifted = m.g.array({m.g.sum({m.s[0]}, 1), m.g.sum({m.s[1]}, 1), m.g.sum({m.s[2]}, 1)});
         return m.g.both(m.g.cmp(kLeq, m.g.at(shifted, i), t), lt(m, i, t));
       },
       false, {}, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    PointwiseModel m;
    // Two sums per form, each with its own argument node, must still be seen as one shape. The
    // bound is set equal to the time, which gives capacity 2 at time 2, capacity 6 at time 6 and
    // the closing step at 7 for every recorded form.
    for (const std::int64_t time : {2, 6}) {
      const PNode i = m.g.arg();
      const PNode sum = m.g.funSum(m.l, m.g.function(i, k.body(m, i, m.g.c(time))));
      sum.setBounds({0, double(time)});
    }
    SchedulingDetectionContext context(m.g.dag, 100);
    ASSERT_TRUE(detectPointwiseCumulatives(context));
    ASSERT_EQ(context.cumulativeStructures.size(), k.recorded ? 1u : 0u);
    if (!k.recorded) continue;
    const CumulativeStructure& s = context.cumulativeStructures[0];
    EXPECT_EQ(s.capacitySteps, (Steps{{2, 2}, {6, 6}, {7, kMax}}));
    EXPECT_EQ(durationsOf(s), k.durations);
    EXPECT_EQ(demandsOf(s), k.demands);
  }
}

// --- The detection over a model with a resource ------------------------------

// A list of three tasks in sequence, s[L[i]] + d[L[i]] <= s[L[i + 1]], with
// or without a time-indexed resource over a set of the same tasks.
void postSequence(Graph& g, PNode l, PNode starts, PNode durations) {
  const PNode i = g.arg();
  const PNode first = g.at(l, i);
  const PNode next = g.at(l, g.sum({i}, 1));
  const PNode before = g.cmp(kLeq, g.sum({g.at(starts, first), g.at(durations, first)}), g.at(starts, next));
  // The range ends at count - 1 because the body looks at element i + 1. With three elements i
  // takes the values 0 and 1; without the -1 the last comparison would read past the end of the
  // list.
  g.forAll(g.range(g.c(0), g.sum({g.count(l)}, -1)), g.function(i, before));
}

TEST(SchedulingResourceChecksTest, AModelWithATimeIndexedResourceIsRecognisedButNotReformulated) {
  for (const bool withResource : {false, true}) {
    SCOPED_TRACE(withResource ? "with a resource" : "without a resource");
    TimeIndexedModel m;
    const PNode sequence = m.g.fullList(3);
    postSequence(m.g, sequence, m.starts, m.g.constArray(m.d));
    // The resource runs over a set of its own, so the sequence list is not described a second
    // time, yet both read the same array of starts.
    if (withResource) m.post(m.g.set(3), kLt, kLeq, m.g.c(2), m.g.c(10));
    const std::uint32_t nodes = m.g.dag.nodeCount();
    SchedulingDetectionContext context(m.g.dag, 316);
    ASSERT_TRUE(detectSchedulingStructure(context));
    ASSERT_EQ(context.sequenceStructures.size(), 1u);
    EXPECT_EQ(context.cumulativeStructures.size(), withResource ? 1u : 0u);
    // A resource alone makes the difference: the sequence is found in both rounds, but the
    // reformulation is accepted only without a resource.
    EXPECT_EQ(context.reformulationAcceptable(100000), !withResource);
    // The detection leaves the graph as it is.
    EXPECT_EQ(m.g.dag.nodeCount(), nodes);
    // The resource and the sequence name the same tasks.
    EXPECT_EQ(context.tasks.size(), 3u);
  }
}

TEST(SchedulingResourceChecksTest, TheSchedulingReformulatorLeavesAModelWithAResourceAsItIs) {
  for (const bool withResource : {false, true}) {
    SCOPED_TRACE(withResource ? "with a resource" : "without a resource");
    // This model stays empty. It is there to construct the preprocessor, while the reformulator
    // works on the graph of the test model.
    BModel model;
    Preprocessor preprocessor{model};
    TimeIndexedModel m;
    const PNode sequence = m.g.fullList(3);
    sequence.setFailable(false);
    postSequence(m.g, sequence, m.starts, m.g.constArray(m.d));
    if (withResource) m.post(m.g.set(3), kLt, kLeq, m.g.c(2), m.g.c(10));
    // Counted after the last node is built and before the run, so that any difference comes from
    // the reformulator.
    const std::uint32_t nodes = m.g.dag.nodeCount();
    LinearizationState state(m.g.dag);
    SchedulingReformulator reformulator(preprocessor, m.g.dag, 100000, 500000);
    reformulator.run(state);
    if (withResource) {
      // Declining has to come before the first change: a graph with a few added nodes or a retyped
      // list would already be a failure.
      EXPECT_EQ(m.g.dag.nodeCount(), nodes);
      EXPECT_TRUE(reformulator.elementRecords().empty());
      EXPECT_EQ(sequence.type(), kList);
    } else {
      EXPECT_GT(m.g.dag.nodeCount(), nodes);
      EXPECT_EQ(reformulator.elementRecords().size(), 3u);
    }
  }
}


// A model of the modeling layer: three tasks on a list in sequence (as the
// sequence tests write it) and, with `resource`, at most two of them
// running at every time of range(0, 10) over a second list of the same
// tasks, end e[i] = s[i] + d[i]. Converted to the presolve graph, the
// detection finds the sequence and the resource, and the reformulation is
// refused.
TEST(SchedulingResourceChecksTest, AConvertedModelWithATimeIndexedResourceIsRecognisedAndDeclined) {
  using Expr = std::uint32_t;
  for (const bool resource : {false, true}) {
    SCOPED_TRACE(resource ? "with the resource" : "without the resource");
    BModel model;
    // Adds the operands in the given order. Nested calls are evaluated first, so operands exist
    // before the expression that uses them.
    const auto node = [&model](std::uint8_t code, const std::vector<Expr>& operands) {
      const Expr e = model.createExpression(code);
      for (const Expr o : operands) model.addOperand(e, o);
      return e;
    };
    const auto lambda = [&](const std::function<Expr(Expr)>& body) {
      const Expr f = model.createExpression(op::kLambdaFunction);
      // The argument has to exist before the body is built, since the body refers to it. In the
      // function it is operand 0 and the body operand 1.
      const Expr i = model.createExpression(op::kArgument);
      const Expr b = body(i);
      model.addOperand(f, i);
      model.addOperand(f, b);
      return f;
    };
    const auto c = [&model](std::int64_t v) { return model.intConstant(v); };
    const Expr l = node(op::kList, {c(3)});
    std::vector<Expr> starts, ends;
    for (int k = 0; k < 3; ++k) starts.push_back(node(op::kInt, {c(0), c(20)}));
    // The lengths 2 + k are 2, 3, 4 and must agree with the durations array below. The resource
    // reads them from these ends and the sequence from that array, and the test expects both to
    // give the same tasks.
    for (int k = 0; k < 3; ++k) ends.push_back(node(op::kSum, {starts[std::size_t(k)], c(2 + k)}));
    const Expr s = node(op::kArray, starts);
    const Expr e = node(op::kArray, ends);
    const std::int64_t durations[] = {2, 3, 4};
    const Expr d = model.createIntConstArray(durations, 3);
    // With all three values in the list, the sequence covers every task.
    model.addConstraint(node(op::kEq, {node(op::kCount, {l}), c(3)}));
    const Expr precedence = lambda([&](Expr i) {
      const Expr element = node(op::kAt, {l, i});
      const Expr next = node(op::kAt, {l, node(op::kSum, {i, c(1)})});
      return node(op::kLeq, {node(op::kSum, {node(op::kAt, {s, element}), node(op::kAt, {d, element})}),
                             node(op::kAt, {s, next})});
    });
    // An and over a range and a function is how the modeling layer writes a for-all. The range
    // stops one short of the count because the function reads position i + 1.
    model.addConstraint(node(op::kAnd, {node(op::kRange, {c(0), node(op::kSub, {node(op::kCount, {l}), c(1)})}), precedence}));
    if (resource) {
      const Expr r = node(op::kList, {c(3)});
      const Expr usage = lambda([&](Expr t) {
        // The inner function is built inside the outer one because it uses both the element i and
        // the time t.
        const Expr running = lambda([&](Expr i) {
          return node(op::kAnd, {node(op::kLeq, {node(op::kAt, {s, i}), t}), node(op::kLt, {t, node(op::kAt, {e, i})})});
        });
        return node(op::kLeq, {node(op::kSum, {r, running}), c(2)});
      });
      model.addConstraint(node(op::kAnd, {node(op::kRange, {c(0), c(10)}), usage}));
    }
    model.addObjective(node(op::kMax, ends), ObjectiveDirection::Minimize);
    // The model is closed before the preprocessor is made, and the conversion below has to run
    // before its graph is examined.
    model.close();
    Preprocessor preprocessor(model);
    preprocessor.convert(ConversionRequest{});
    PDag& dag = preprocessor.pdag();
    SchedulingDetectionContext context(dag, 316);
    // Prints the converted graph on failure, which shows the form the detection was given.
    ASSERT_TRUE(detectSchedulingStructure(context)) << toString(dag);
    EXPECT_EQ(context.sequenceStructures.size(), 1u);
    ASSERT_EQ(context.cumulativeStructures.size(), resource ? 1u : 0u) << toString(dag);
    EXPECT_EQ(context.reformulationAcceptable(100000), !resource);
    if (!resource) continue;
    const CumulativeStructure& cs = context.cumulativeStructures[0];
    EXPECT_EQ(cs.capacitySteps, (Steps{{0, 2}, {10, kMax}}));
    EXPECT_EQ(durationsOf(cs), (Values{2, 3, 4}));
    // Both describe the same three tasks.
    EXPECT_EQ(context.tasks.size(), 3u);
  }
}

// The capacity of the step function at time t: the capacity of the last
// step starting at or before t.
std::int64_t capacityAt(const Steps& steps, std::int64_t t) {
  // The result for a time before the first step. Recorded capacities are not negative, so -1 can't
  // be mistaken for one. With the steps (3, 2), (7, 1), (8, kMax), time 5 gives 2 and time 2 gives
  // -1.
  std::int64_t c = -1;
  // Relies on increasing times: later matches overwrite earlier ones, so the last step starting at
  // or before t wins.
  for (const auto& [time, capacity] : steps)
    if (time <= t) c = capacity;
  return c;
}

// Steps start at increasing times, each changes the capacity, and the last
// one is the end with no bound.
void expectWellFormed(const Steps& steps, std::int64_t end) {
  // A profile has at least one bounded step and the closing one. A failure here leaves this helper
  // but not the calling test, which goes on with its own comparisons.
  ASSERT_GE(steps.size(), 2u);
  for (std::size_t k = 1; k < steps.size(); ++k) {
    EXPECT_LT(steps[k - 1].first, steps[k].first);
    EXPECT_NE(steps[k - 1].second, steps[k].second);
  }
  EXPECT_EQ(steps.back(), std::make_pair(end, kMax));
}

// Random capacity profiles: usage sums at random times with random bounds
// (the capacity at each time is the smallest bound there), and random
// capacity arrays over random horizons, strict or not (the capacity at
// each time is the array's value, one less under a strict comparison).
TEST(SchedulingResourceChecksTest, OracleCapacityProfiles) {
  // A fixed seed repeats the same rounds on every run with a given standard library; the
  // distribution may produce other values with another one.
  std::mt19937 rng(7);
  const auto uniform = [&rng](std::int64_t lo, std::int64_t hi) {
    // Both limits are included, so uniform(0, 1) is a coin toss.
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
  };
  for (int round = 0; round < 200; ++round) {
    std::vector<std::pair<std::int64_t, double>> points;
    const std::int64_t count = uniform(1, 6);
    std::ostringstream text;
    text << "points";
    for (std::int64_t k = 0; k < count; ++k) {
      // Up to six points on nine times make repeated times likely, which exercises the minimum.
      // The bounds are never negative, so every round must give exactly one resource.
      points.emplace_back(uniform(0, 8), double(uniform(0, 4)));
      text << " (" << points.back().first << ", " << points.back().second << ")";
    }
    SCOPED_TRACE(text.str());
    PointwiseModel m;
    for (const auto& [time, upper] : points) m.usage(m.l, time, upper);
    SchedulingDetectionContext context(m.g.dag, 100);
    ASSERT_TRUE(detectPointwiseCumulatives(context));
    ASSERT_EQ(context.cumulativeStructures.size(), 1u);
    const Steps& steps = context.cumulativeStructures[0].capacitySteps;
    std::int64_t last = 0;
    for (const auto& p : points) last = std::max(last, p.first);
    // The profile closes one time unit after the latest sum, since that sum still bounds its own
    // time.
    expectWellFormed(steps, last + 1);
    for (const auto& [time, upper] : points) {
      // The expected capacity is found by scanning all points, independently of the sorting and
      // merging in the detection. Times without a sum are not compared.
      double smallest = upper;
      for (const auto& q : points)
        if (q.first == time) smallest = std::min(smallest, q.second);
      EXPECT_EQ(capacityAt(steps, time), std::int64_t(smallest)) << "at " << time;
    }
  }
  for (int round = 0; round < 200; ++round) {
    const std::int64_t length = uniform(1, 8);
    // The end never exceeds the length of the array, so the case of a missing capacity can't arise
    // in these rounds.
    const std::int64_t end = uniform(1, length);
    const bool strict = uniform(0, 1) == 1;
    Values capacity;
    for (std::int64_t k = 0; k < length; ++k) capacity.push_back(uniform(0, 5));
    std::ostringstream text;
    text << "horizon " << end << " strict " << strict << " capacity";
    for (const std::int64_t c : capacity) text << " " << c;
    SCOPED_TRACE(text.str());
    TimeIndexedModel m;
    const PNode t = m.g.arg();
    const PNode i = m.g.arg();
    const PNode running = m.g.both(m.g.cmp(kLeq, m.g.at(m.starts, i), t), m.g.cmp(kLt, t, m.g.at(m.ends, i)));
    const PNode usage = m.g.funSum(m.l, m.g.function(i, running));
    m.g.forAll(m.g.range(m.g.c(0), m.g.c(end)),
               m.g.function(t, m.g.cmp(strict ? kLt : kLeq, usage, m.g.at(m.g.constArray(capacity), t))));
    SchedulingDetectionContext context(m.g.dag, 100);
    ASSERT_TRUE(detectTimeIndexedCumulatives(context));
    bool feasible = true;
    // Looks at times before the end only. For the array (2, 0) under a strict comparison, end 1
    // gives capacity 1 and is recorded, while end 2 reaches 0 - 1 = -1 and nothing is recorded.
    for (std::int64_t k = 0; k < end; ++k) feasible = feasible && capacity[std::size_t(k)] - (strict ? 1 : 0) >= 0;
    ASSERT_EQ(context.cumulativeStructures.size(), feasible ? 1u : 0u);
    if (!feasible) continue;
    const Steps& steps = context.cumulativeStructures[0].capacitySteps;
    expectWellFormed(steps, end);
    // The profile starts with the range, even when the first capacities are equal or 0.
    EXPECT_EQ(steps.front().first, 0);
    // Here each time of the horizon has a capacity of its own, so all of them are compared and not
    // just those where a step begins.
    for (std::int64_t k = 0; k < end; ++k)
      EXPECT_EQ(capacityAt(steps, k), capacity[std::size_t(k)] - (strict ? 1 : 0)) << "at " << k;
  }
}

}  // namespace scheduling_resource_checks_test
}  // namespace vorlan
