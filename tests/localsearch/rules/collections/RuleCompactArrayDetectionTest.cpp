/*
 * Builds small presolve graphs by hand, runs the compact array detection over them and checks
 * which rules come out and with which bounds. Graph owns the PDag and the parameters; its helpers
 * add nodes bottom up, since an operand has to exist before the node that takes it, and
 * constraint() also registers the comparison with the dag. Detection fills a RuleDetectionContext
 * that points back into the Graph, either in its list of rules or in its rule pool, so the Graph
 * has to outlive the context. Most tests walk a table of cases with a new Graph per case, which
 * keeps nodes of one case out of the next.
 */
#include "localsearch/rules/collections/RuleCompactArrayDetection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/rules/collections/RuleCompactArray.h"
#include "localsearch/rules/RuleDetection.h"
#include "localsearch/rules/RulesNetworkParameters.h"
#include "localsearch/rules/TestRule.h"
#include "model/NodeKinds.h"
#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace rule_compact_array_detection_test {

using Values = std::vector<std::int64_t>;
// Marks a side without a bound in vmin. "max <= 3", for instance, is expected as vmin {kNoLower}
// and vmax {3}, so both vectors have an entry for a one-sided comparison too.
constexpr std::int64_t kNoLower = RuleCompactArray::kNoLowerBound;
constexpr std::int64_t kNoUpper = RuleCompactArray::kNoUpperBound;

// Presolve graphs written node by node.
struct Graph {
  PDag dag;

  // Operands are attached in the order given, and that order matters: geq(A, 5) and leq(5, A) say
  // the same but are detected differently. The node is not a constraint until addConstraint is
  // called on it. The default type suits comparisons; arithmetic nodes have to pass kInt.
  PNode op(NodeKind k, std::initializer_list<PNode> operands, SubValueType t = subvalue::kBool) {
    const PNode n = dag.addNode(k, t);
    for (PNode o : operands) n.addOperand(o);
    return n;
  }
  // The number is written twice, as the node's value and as the bounds [v, v], so that code
  // reading either one sees the same constant.
  PNode constant(double v) {
    const PNode n = dag.addNode(kind::kConstant, subvalue::kInt);
    dag.setValue(n.index, v);
    n.setBounds({v, v});
    return n;
  }
  // Bounds wider than one point are what sets this node apart from constant() when a span is built
  // from it.
  PNode integer() {
    const PNode n = dag.addNode(kind::kInteger, subvalue::kInt);
    n.setBounds({0, 20});
    return n;
  }
  PNode interval() { return dag.addNode(kind::kInterval, subvalue::kInt); }
  PNode array(SubValueType t = subvalue::kInt) { return dag.addNode(kind::kCompactArray, t); }
  // The values become integer coefficients of a single node, in order, so an At over table({4, 7,
  // 2}) with index 1 stands for 7.
  PNode table(const Values& values) {
    const PNode n = dag.addNode(kind::kConstArray, subvalue::kInt);
    for (const std::int64_t v : values) n.addIntCoefficient(v);
    return n;
  }
  // A family of `count` sets over 0 .. n - 1 whose values occur at most
  // once when `disjoint`.
  PNode family(std::uint32_t count, bool disjoint, std::uint32_t n = 4) {
    std::vector<std::uint32_t> members;
    for (std::uint32_t i = 0; i < count; ++i) {
      const PNode set = dag.addNode(kind::kSet, subvalue::kInt);
      // The cast to a reference throws std::bad_cast when the node's domain has another type, so a
      // wrong setup fails here and not later as a missing rule.
      dynamic_cast<DecisionCollectionDomain&>(*set.domain()).init(n);
      members.push_back(set.index);
    }
    const PNode f = dag.addNode(kind::kCollectionFamily, subvalue::kInt);
    f.appendOperands(members);
    auto& domain = dynamic_cast<CollectionFamilyDomain&>(*f.domain());
    domain.init(n);
    // The range {0, 1} limits how often a value may occur over all sets of the family together.
    // Without this call the family stays loose, which the tests use as the case where no table
    // bound may be detected. The sets are attached before the call, which is handed the family
    // node itself.
    if (disjoint) domain.restrictGlobalOccurrence(f, {0, 1});
    return f;
  }
  // An aggregate of `k` over `span` with index `index` and the arrays.
  PNode aggregate(NodeKind k, PNode span, PNode index, std::initializer_list<PNode> arrays) {
    // "and" and "or" yield a truth value, so their node is typed bool; sum, min and max are typed
    // int.
    const bool logical = k == kind::kCompactArrayAnd || k == kind::kCompactArrayOr;
    const PNode a = dag.addNode(k, logical ? subvalue::kBool : subvalue::kInt);
    // The operand order is fixed: span, index, then the arrays. The index selects among the
    // arrays, so with a single array the tests pass the constant 0.
    a.addOperand(span);
    a.addOperand(index);
    for (PNode x : arrays) a.addOperand(x);
    return a;
  }
  // Unlike op(), this makes the comparison binding. The difference decides whether a bound ends up
  // among the detected rules or in the pool.
  PNode constraint(NodeKind k, PNode a, PNode b) {
    const PNode c = op(k, {a, b});
    dag.addConstraint(c);
    return c;
  }

  // Starts from an empty context on every call, so nothing carries over between two detections.
  // The result holds pointers to this Graph's members and must not be used after the Graph is
  // gone.
  RuleDetectionContext detect() {
    RuleDetectionContext context;
    context.graph = &dag;
    context.parameters = &parameters;
    detectCompactArrayRules(context);
    return context;
  }

  // A test may change these before it runs the detection; the context refers to this object and
  // does not hold its own copy.
  RulesNetworkParameters parameters = testing_rules::defaultParameters();
};

// The rules of a detection, one line each: type, target, bounds, selector.
std::string text(const std::vector<std::unique_ptr<Rule>>& rules) {
  std::ostringstream os;
  for (const auto& r : rules) os << r->toString() << "\n";
  return os.str();
}

// Both steps throw on a mismatch, at() for a missing rule and the cast for a rule of another form,
// so gtest reports a failed test instead of reading a wrong object. The reference points into the
// context, which is why callers keep the context in a local variable.
const RuleIntervalCompactArray& intervalRule(const RuleDetectionContext& c, std::size_t i = 0) {
  return dynamic_cast<const RuleIntervalCompactArray&>(*c.detected.rules.at(i));
}

// Sums are integers, so the strict "sum > 5" turns into vmin 6. An equality fills both sides and
// is accepted with the aggregate on either side, whereas an inequality needs the aggregate as
// first operand and a lower bound.
TEST(RuleCompactArrayDetectionTest, ASumBoundedByAConstantGivesOneIntervalRule) {
  struct Case {
    const char* name;
    NodeKind comparison;
    bool aggregateFirst;
    std::size_t rules;
    Values vmin, vmax;
  };
  const std::vector<Case> cases = {
      {"sum >= 5", kind::kGeq, true, 1, {5}, {kNoUpper}},
      {"sum > 5", kind::kGt, true, 1, {6}, {kNoUpper}},
      {"sum = 5", kind::kEq, true, 1, {5}, {5}},
      {"5 = sum", kind::kEq, false, 1, {5}, {5}},
      // Read from the comparison's own kind, a "leq" offers no lower side.
      {"5 <= sum", kind::kLeq, false, 0, {}, {}},
      {"sum <= 9", kind::kLeq, true, 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    const PNode x = g.interval();
    const PNode a = g.aggregate(kind::kCompactArraySum, x, g.constant(0), {g.array()});
    // Only "sum <= 9" takes 9. In "5 <= sum" the comparison is kLeq as well, but the aggregate
    // comes second, so the constant stays 5.
    const PNode v = g.constant(c.comparison == kind::kLeq && c.aggregateFirst ? 9 : 5);
    if (c.aggregateFirst) {
      g.constraint(c.comparison, a, v);
    } else {
      g.constraint(c.comparison, v, a);
    }
    const RuleDetectionContext found = g.detect();
    // Has to be an ASSERT: the checks below read the first rule, which would not exist if the
    // count were wrong.
    ASSERT_EQ(found.detected.rules.size(), c.rules) << text(found.detected.rules);
    if (c.rules == 0) continue;
    const RuleIntervalCompactArray& rule = intervalRule(found);
    EXPECT_EQ(rule.type(), RuleType::CompactArrayIntervalSum);
    EXPECT_EQ(rule.interval(), x.index);
    EXPECT_EQ(rule.compactArray(), a.index);
    EXPECT_EQ(rule.vmin(), c.vmin);
    EXPECT_EQ(rule.vmax(), c.vmax);
    // With a constant bound no find selects the entry, which the rule reports as -1. The span is
    // the interval node itself, so end points are not in use.
    EXPECT_EQ(rule.targetFind(), -1);
    EXPECT_FALSE(rule.usesEndPoints());
  }
}

TEST(RuleCompactArrayDetectionTest, ATableBoundSelectedByAFindGivesOnePairPerCollection) {
  struct Case {
    const char* name;
    bool disjoint;
    bool aggregateFirst;  // geq(A, need[find]) or leq(need[find], A)
    std::size_t rules;
  };
  const std::vector<Case> cases = {
      {"geq over a disjoint family", true, true, 1},
      {"the same written as leq", true, false, 0},
      {"a family that may hold a value twice", false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    const PNode x = g.interval();
    // The span is spelled out as range(start(x), end(x)) instead of x. Detection still has to
    // trace it back to one interval, and usesEndPoints() tells the two spellings apart.
    const PNode span = g.op(kind::kRange, {g.op(kind::kStart, {x}, subvalue::kInt), g.op(kind::kEnd, {x}, subvalue::kInt)},
                            subvalue::kInt);
    const PNode f = g.family(3, c.disjoint);
    // This one node serves as index of the aggregate and of the table. Sharing it is what ties
    // entry i of the table to array i: whichever collection holds value 3 selects both.
    const PNode find = g.op(kind::kFind, {f, g.constant(3)}, subvalue::kInt);
    const PNode a = g.aggregate(kind::kCompactArraySum, span, find, {g.array(), g.array(), g.array()});
    const PNode need = g.op(kind::kAt, {g.table({4, 7, 2}), find}, subvalue::kInt);
    if (c.aggregateFirst) {
      g.constraint(kind::kGeq, a, need);
    } else {
      g.constraint(kind::kLeq, need, a);
    }
    const RuleDetectionContext found = g.detect();
    ASSERT_EQ(found.detected.rules.size(), c.rules) << text(found.detected.rules);
    if (c.rules == 0) continue;
    const RuleIntervalCompactArray& rule = intervalRule(found);
    // Entry i belongs to collection i: in collection 0 the sum must reach 4, in collection 1 it
    // must reach 7, in collection 2 it must reach 2. The upper side is open for all three.
    EXPECT_EQ(rule.vmin(), (Values{4, 7, 2}));
    EXPECT_EQ(rule.vmax(), (Values{kNoUpper, kNoUpper, kNoUpper}));
    EXPECT_EQ(rule.targetFind(), static_cast<std::int32_t>(find.index));
    EXPECT_TRUE(rule.usesEndPoints());
  }
}

// A table read through another find than the aggregate's own gives no rule:
// its bound does not follow the collection that selects the element.
TEST(RuleCompactArrayDetectionTest, ATableReadThroughAnotherIndexGivesNoRule) {
  Graph g;
  const PNode x = g.interval();
  const PNode f = g.family(2, true);
  const PNode find = g.op(kind::kFind, {f, g.constant(1)}, subvalue::kInt);
  // The aggregate is indexed by the constant 0 while the table below is read through the find. The
  // family is disjoint and the comparison has the accepted form, so the differing index is what
  // rules the match out.
  const PNode a = g.aggregate(kind::kCompactArraySum, x, g.constant(0), {g.array()});
  g.constraint(kind::kGeq, a, g.op(kind::kAt, {g.table({4, 7}), find}, subvalue::kInt));
  EXPECT_TRUE(g.detect().detected.rules.empty());
}

// A maximum is repaired from above and a minimum from below, so "max >= 3" and "min <= 2" yield
// nothing. Strict bounds tighten by one: "max < 3" becomes vmax 2.
TEST(RuleCompactArrayDetectionTest, EachKindNeedsTheSideItRepairs) {
  struct Case {
    const char* name;
    NodeKind aggregate;
    NodeKind comparison;
    double bound;
    std::size_t rules;
    Values vmin, vmax;
    RuleType type;
  };
  const std::vector<Case> cases = {
      {"max >= 3", kind::kCompactArrayMax, kind::kGeq, 3, 0, {}, {}, RuleType::CompactArrayIntervalMax},
      {"max <= 3", kind::kCompactArrayMax, kind::kLeq, 3, 1, {kNoLower}, {3}, RuleType::CompactArrayIntervalMax},
      {"max < 3", kind::kCompactArrayMax, kind::kLt, 3, 1, {kNoLower}, {2}, RuleType::CompactArrayIntervalMax},
      {"min >= 2", kind::kCompactArrayMin, kind::kGeq, 2, 1, {2}, {kNoUpper}, RuleType::CompactArrayIntervalMin},
      {"min <= 2", kind::kCompactArrayMin, kind::kLeq, 2, 0, {}, {}, RuleType::CompactArrayIntervalMin},
      {"and = 1", kind::kCompactArrayAnd, kind::kEq, 1, 1, {1}, {1}, RuleType::CompactArrayIntervalAnd},
      // The bare "or" is bounded by its own established range [0, 1] as
      // well; both bounds fold into one rule.
      {"or <= 0", kind::kCompactArrayOr, kind::kLeq, 0, 1, {0}, {0}, RuleType::CompactArrayIntervalOr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    // The array's element type follows the aggregate: 0/1 values under "and" and "or", integers
    // under the others.
    const bool logical = c.aggregate == kind::kCompactArrayAnd || c.aggregate == kind::kCompactArrayOr;
    const PNode a = g.aggregate(c.aggregate, g.interval(), g.constant(0), {g.array(logical ? subvalue::kBool : subvalue::kInt)});
    g.constraint(c.comparison, a, g.constant(c.bound));
    const RuleDetectionContext found = g.detect();
    ASSERT_EQ(found.detected.rules.size(), c.rules) << text(found.detected.rules);
    if (c.rules == 0) continue;
    EXPECT_EQ(intervalRule(found).type(), c.type);
    EXPECT_EQ(intervalRule(found).vmin(), c.vmin);
    EXPECT_EQ(intervalRule(found).vmax(), c.vmax);
  }
}

// Two lower bounds on the same node keep the tighter one, so 2 and 4 give vmin 4. Folding goes by
// aggregate node, not by interval: the second aggregate has the same operands in kind and yet
// keeps its own bound of 1.
TEST(RuleCompactArrayDetectionTest, BoundsOnOneAggregateFoldIntoOneRule) {
  Graph g;
  const PNode x = g.interval();
  const PNode a = g.aggregate(kind::kCompactArrayMin, x, g.constant(0), {g.array()});
  g.constraint(kind::kGeq, a, g.constant(2));
  g.constraint(kind::kGeq, a, g.constant(4));
  // Another aggregate on the same interval keeps its own rule.
  const PNode b = g.aggregate(kind::kCompactArrayMin, x, g.constant(0), {g.array()});
  g.constraint(kind::kGeq, b, g.constant(1));
  const RuleDetectionContext found = g.detect();
  ASSERT_EQ(found.detected.rules.size(), 2u) << text(found.detected.rules);
  // Reading by position relies on the rules coming out in the order in which the aggregates were
  // created.
  EXPECT_EQ(intervalRule(found, 0).vmin(), (Values{4}));
  EXPECT_EQ(intervalRule(found, 1).vmin(), (Values{1}));
}

// When the span is made of integer nodes instead of an interval, a rule can move the two ends. One
// free end is enough, two constants leave nothing to move, and a minimum has no such form.
TEST(RuleCompactArrayDetectionTest, AnIntegerSpanGivesTheIntegerFormForSumsOnly) {
  struct Case {
    const char* name;
    NodeKind aggregate;
    bool constantStart, constantEnd;
    bool rule;
  };
  const std::vector<Case> cases = {
      {"sum over [a, 9)", kind::kCompactArraySum, false, true, true},
      {"sum over [a, b)", kind::kCompactArraySum, false, false, true},
      {"sum over [2, 9)", kind::kCompactArraySum, true, true, false},
      {"min over [a, b)", kind::kCompactArrayMin, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    const PNode start = c.constantStart ? g.constant(2) : g.integer();
    const PNode end = c.constantEnd ? g.constant(9) : g.integer();
    const PNode a = g.aggregate(c.aggregate, g.op(kind::kRange, {start, end}, subvalue::kInt), g.constant(0),
                                {g.array()});
    g.constraint(kind::kGeq, a, g.constant(1));
    const RuleDetectionContext found = g.detect();
    ASSERT_EQ(found.detected.rules.size(), c.rule ? 1u : 0u) << text(found.detected.rules);
    if (!c.rule) continue;
    // The cast checks the form of the rule as well: an interval rule here would throw.
    const auto& rule = dynamic_cast<const RuleIntCompactArray&>(*found.detected.rules[0]);
    EXPECT_EQ(rule.start(), start.index);
    // For [a, 9) this is the index of the constant node, so a fixed end is still reported as an
    // end.
    EXPECT_EQ(rule.end(), end.index);
    EXPECT_EQ(rule.vmin(), (Values{1}));
    EXPECT_TRUE(rule.hasStructure());
  }
}

TEST(RuleCompactArrayDetectionTest, TheConstantOfASumAroundTheAggregateMovesTheBound) {
  Graph g;
  const PNode a = g.aggregate(kind::kCompactArraySum, g.interval(), g.constant(0), {g.array()});
  const PNode s = g.op(kind::kSum, {a}, subvalue::kInt);
  // The node's value acts as the constant term of the sum, so the constraint reads 2 + A >= 7 and
  // the bound on A becomes 7 - 2 = 5. op() sets no value, hence the direct call on the dag.
  g.dag.setValue(s.index, 2);
  g.constraint(kind::kGeq, s, g.constant(7));
  const RuleDetectionContext found = g.detect();
  ASSERT_EQ(found.detected.rules.size(), 1u) << text(found.detected.rules);
  EXPECT_EQ(intervalRule(found).vmin(), (Values{5}));
}

TEST(RuleCompactArrayDetectionTest, ABareAggregateIsBoundedByItsEstablishedBounds) {
  Graph g;
  const PNode a = g.aggregate(kind::kCompactArrayAnd, g.interval(), g.constant(0), {g.array(subvalue::kBool)});
  // No comparison is built in this graph; the bounds [1, 1] on the node itself are the sole source
  // of vmin 1 and vmax 1.
  a.setBounds({1, 1});
  const RuleDetectionContext found = g.detect();
  ASSERT_EQ(found.detected.rules.size(), 1u) << text(found.detected.rules);
  EXPECT_EQ(intervalRule(found).vmin(), (Values{1}));
  EXPECT_EQ(intervalRule(found).vmax(), (Values{1}));
  EXPECT_EQ(intervalRule(found).type(), RuleType::CompactArrayIntervalAnd);
}

// A bound that is only the condition of an "if" becomes a pool rule under
// its comparison, for the condition pass; a later match there replaces it.
TEST(RuleCompactArrayDetectionTest, ABoundThatIsNoConstraintGoesToThePool) {
  Graph g;
  const PNode a = g.aggregate(kind::kCompactArraySum, g.interval(), g.constant(0), {g.array()});
  const PNode condition = g.op(kind::kGeq, {a, g.constant(5)});
  // The "if" is the constraint here. The comparison is merely its first operand, so the bound need
  // not hold and must not become a detected rule.
  g.dag.addConstraint(g.op(kind::kIf, {condition, g.constant(1), g.constant(1)}, subvalue::kInt));
  // Set up by hand because the same context goes through detection twice; detect() would start
  // from an empty pool each time.
  RuleDetectionContext context;
  context.graph = &g.dag;
  context.parameters = &g.parameters;
  detectCompactArrayRules(context);
  EXPECT_TRUE(context.detected.rules.empty()) << text(context.detected.rules);
  // The pool is keyed by the index of the comparison, not of the aggregate.
  ASSERT_EQ(context.rulePool.count(condition.index), 1u);
  // Borrowed from the pool. The second run may replace the entry and free this rule, so the
  // pointer is not used after it.
  const Rule* first = context.rulePool.at(condition.index).get();
  EXPECT_EQ(dynamic_cast<const RuleCompactArray&>(*first).vmin(), (Values{5}));
  detectCompactArrayRules(context);
  // A second match under the same key must not add an entry.
  ASSERT_EQ(context.rulePool.size(), 1u);
  EXPECT_NE(context.rulePool.at(condition.index).get(), nullptr);
}

TEST(RuleCompactArrayDetectionTest, DetectRulesRunsThePassWhenItIsEnabled) {
  for (const bool enabled : {true, false}) {
    SCOPED_TRACE(enabled ? "enabled" : "disabled");
    Graph g;
    // Has to be set before detectRules, the general entry point, which is expected to skip this
    // pass when the flag is off.
    g.parameters.ruleCompactArrayEnabled = enabled;
    const PNode a = g.aggregate(kind::kCompactArraySum, g.interval(), g.constant(0), {g.array()});
    g.constraint(kind::kGeq, a, g.constant(5));
    RuleDetectionContext context;
    context.graph = &g.dag;
    context.parameters = &g.parameters;
    const DetectedRules found = detectRules(context);
    EXPECT_EQ(found.rules.size(), enabled ? 1u : 0u) << text(found.rules);
  }
}

TEST(RuleCompactArrayDetectionTest, AFamilyIsDisjointByItsOwnOccurrenceOrByOneOverItsCollections) {
  Graph g;
  const PNode loose = g.family(3, false);
  EXPECT_FALSE(compact_array_detection::isDisjointFamily(loose));
  EXPECT_TRUE(compact_array_detection::isDisjointFamily(g.family(2, true)));
  // A disjoint family over the same three sets and one more.
  const PNode wider = g.dag.addNode(kind::kCollectionFamily, subvalue::kInt);
  // Reuses the set nodes of the loose family, so each of them now sits in two families.
  for (std::uint32_t i = 0; i < 3; ++i) wider.addOperand(loose.operand(i));
  // The helper makes a set together with a family around it; just the set is taken from it.
  wider.addOperand(g.family(1, false).operand(0));
  auto& domain = dynamic_cast<CollectionFamilyDomain&>(*wider.domain());
  domain.init(4);
  domain.restrictGlobalOccurrence(wider, {0, 1});
  // The same call returned false above. Values that occur at most once over four sets also do so
  // over three of them, so the answer depends on the graph around the family and can change as
  // nodes are added.
  EXPECT_TRUE(compact_array_detection::isDisjointFamily(loose));
}

}  // namespace rule_compact_array_detection_test
}  // namespace vorlan
