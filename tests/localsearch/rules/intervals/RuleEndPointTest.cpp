/*
 * Checks the end-point rules from the repair itself up to their detection in a model. The first
 * tests run plain and collection-driven rules on a bench: start, a move, then propagate or
 * evaluate, and a look at the tentative interval. The next ones build small kernels row by row and
 * ask the detectors which relations they turn into rules, with which comparison, constant and
 * coefficients. The last ones follow relations on array elements through factories, which are
 * merged under a shared key and then create one rule per collection and interval pair.
 */
#include "localsearch/rules/intervals/RuleEndPoint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "localsearch/rules/IntervalRuleBench.h"
#include "localsearch/rules/intervals/RuleEndPointDetection.h"
#include "localsearch/rules/RuleFactory.h"
#include "localsearch/rules/collections/RuleLength.h"
#include "localsearch/rules/RuleParameterBlock.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"

namespace vorlan {
namespace rule_end_point_test {

using testing_interval_rules::Domain;
using testing_interval_rules::IntervalBench;
using testing_interval_rules::kInf;
using testing_interval_rules::Row;
using testing_interval_rules::sameCell;
using testing_interval_rules::Spec;
using testing_interval_rules::text;

constexpr std::int32_t kPresent = NodeIntervalStructure::kAlwaysPresent;
constexpr std::int32_t kOptional = NodeIntervalStructure::kOptional;
constexpr std::uint8_t kInt = KernelDag::kIntegerType;
constexpr std::uint8_t kBool = KernelDag::kBooleanType;

// Node 0 the interval, 1 a set over 0 .. 4, 2 an integer decision x, 3 its
// sum (the objective).
Spec endPointModel(const Domain& domain) {
  // Node indices are row positions. The interval's domain is kept apart from the rows, under its
  // node index 0.
  Spec spec{{{kind::kInterval}, {kind::kSet}, {kind::kInteger, {}, kInt, 0, 10}, {kind::kSum, {2}}}};
  spec.domains[0] = domain;
  spec.objective = 3;
  return spec;
}

// With empty lists the rule's constant is its complete target.
std::unique_ptr<RuleParameterBlock> noParameters() { return makeRuleParameterBlock(false, {}, {}, {}); }

TEST(RuleEndPointTest, TheIntervalShiftsByExactlyTheDistanceToTheTargetWhenBothEndPointsHaveRoom) {
  struct Case {
    const char* name;
    Domain domain;
    IntervalCell committed;
    // The rule compares this with the committed cell to learn which way each end point was moved,
    // and may not go back against it.
    IntervalCell moved;  // the move's tentative interval
    NodeKind endPoint;
    std::int32_t comparison;
    double target;
    RuleStatus status;
    // Equals the moved cell in the failing cases: the rule shifts by the full distance or not at
    // all.
    IntervalCell after;
  };
  const Domain wide{{0, 100}, {0, 100}, {0, 100}, kPresent};
  // First case: start 7 needs 3 more to reach 10 and may go to 12, so [7, 12) becomes [10, 15).
  // With a start maximum of 9 the room is 2 and nothing moves. For leq 9 on the end the distance
  // is also 3, but the end's minimum 10 leaves room 2. After a move from 12 to 14, an end limit of
  // 12 would need a step back and fails, while start >= 11 goes on from 9 to 11. For 9.5, geq
  // lands on 10 and eq has no whole start to land on.
  const std::vector<Case> cases = {
      {"geq start, room 5 to the right", {{0, 12}, {0, 100}, {0, 100}, kPresent}, {7, 12, true}, {7, 12, true},
       kind::kStart, kIntervalGeq, 10, RuleStatus::Holds, {10, 15, true}},
      {"geq start, room 2 only", {{0, 9}, {0, 100}, {0, 100}, kPresent}, {7, 12, true}, {7, 12, true},
       kind::kStart, kIntervalGeq, 10, RuleStatus::Failed, {7, 12, true}},
      {"leq end above the end holds", wide, {7, 12, true}, {7, 12, true}, kind::kEnd, kIntervalLeq, 20,
       RuleStatus::Holds, {7, 12, true}},
      {"eq on the end point holds", wide, {7, 12, true}, {7, 12, true}, kind::kEnd, kIntervalEq, 12,
       RuleStatus::Holds, {7, 12, true}},
      {"leq end below the end shifts left", wide, {7, 12, true}, {7, 12, true}, kind::kEnd, kIntervalLeq, 8,
       RuleStatus::Holds, {3, 8, true}},
      {"eq start above lands on it", wide, {7, 12, true}, {7, 12, true}, kind::kStart, kIntervalEq, 20,
       RuleStatus::Holds, {20, 25, true}},
      {"the end's bound limits the left shift", {{0, 100}, {10, 100}, {0, 100}, kPresent}, {7, 12, true},
       {7, 12, true}, kind::kEnd, kIntervalLeq, 9, RuleStatus::Failed, {7, 12, true}},
      {"moved right by the move: no way back", wide, {7, 12, true}, {9, 14, true}, kind::kEnd, kIntervalLeq, 12,
       RuleStatus::Failed, {9, 14, true}},
      {"moved right by the move: further right is fine", wide, {7, 12, true}, {9, 14, true}, kind::kStart,
       kIntervalGeq, 11, RuleStatus::Holds, {11, 16, true}},
      {"an absent interval", {{0, 100}, {0, 100}, {0, 100}, kOptional}, {7, 12, false}, {7, 12, false},
       kind::kStart, kIntervalGeq, 10, RuleStatus::Failed, {7, 12, false}},
      {"a fractional geq target rounds up", wide, {7, 12, true}, {7, 12, true}, kind::kStart, kIntervalGeq, 9.5,
       RuleStatus::Holds, {10, 15, true}},
      {"a fractional eq target cannot be met", wide, {7, 12, true}, {7, 12, true}, kind::kStart, kIntervalEq, 9.5,
       RuleStatus::Failed, {7, 12, true}},
      {"an infinite target", wide, {7, 12, true}, {7, 12, true}, kind::kStart, kIntervalGeq, kInf,
       RuleStatus::Failed, {7, 12, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IntervalBench bench(endPointModel(c.domain), {{1, 5}}, [&](Dag& dag) {
      dag.setIntervalValue(0, c.committed.start, c.committed.end, c.committed.present);
    });
    std::vector<std::unique_ptr<Rule>> rules;
    rules.push_back(std::make_unique<RuleEndPoint>(0, c.endPoint, c.comparison, c.target, noParameters(),
                                                   std::vector<NodeIndex>{}));
    bench.start(std::move(rules));
    // Written after start, so that the bench's starting interval stays the committed one and this
    // becomes the move.
    bench.dag.setIntervalValue(0, c.moved.start, c.moved.end, c.moved.present);
    const Rule& rule = bench.rule(0);
    EXPECT_EQ(rule.propagate(*bench.network), c.status);
    EXPECT_TRUE(sameCell(bench.tentative(0), c.after)) << text(bench.tentative(0));
    // The plain rule's satisfaction test has to give the same answer as its status, in the failing
    // cases on the unrepaired interval.
    EXPECT_EQ(rule.isSatisfied(*bench.network), c.status == RuleStatus::Holds);
    bench.dag.rollback();
  }
}

// The right-hand side is 4 + 2x. At x = 1 it is 6 and the start 7 satisfies it; at x = 5 it is 14,
// so the interval shifts by 7 from [7, 12) to [14, 19).
TEST(RuleEndPointTest, TheTargetAddsTheParametersToTheConstantAndTheirChangesQueueTheRule) {
  const Domain wide{{0, 100}, {0, 100}, {0, 100}, kPresent};
  IntervalBench bench(endPointModel(wide), {{1, 5}}, [](Dag& dag) {
    dag.setIntervalValue(0, 7, 12, true);
    dag.setScalarValue(2, 1);
  });
  std::vector<std::unique_ptr<Rule>> rules;
  // start >= 4 + 2x
  rules.push_back(std::make_unique<RuleEndPoint>(0, kind::kStart, kIntervalGeq, 4,
                                                 makeRuleParameterBlock(false, {2}, {2}, {}),
                                                 std::vector<NodeIndex>{2}));
  bench.start(std::move(rules));
  // The rule's nodes are the interval first and then its parameter nodes. The list is what ties
  // the rule to changes of x.
  EXPECT_EQ(bench.rule(0).nbNodes(), 2);
  EXPECT_EQ(bench.rule(0).node(1), 2u);
  // Only x changes and the interval is left alone, so evaluate reaches the rule solely through its
  // parameter node. A direct propagate would not show that the change queues it.
  bench.dag.setScalarValue(2, 5);
  bench.evaluate();
  EXPECT_TRUE(sameCell(bench.tentative(0), {14, 19, true})) << text(bench.tentative(0));
  EXPECT_EQ(bench.network->totalNbFailures(), 0);
  // The commit shows that the repair made during evaluate is part of the move and is kept with it.
  bench.dag.commit();
  EXPECT_TRUE(sameCell(bench.committed(0), {14, 19, true}));
}

TEST(RuleEndPointTest, AnAtRuleReadsTheBoundsOfTheElementsInItsCollection) {
  // Elements 0 and 3 have no entry on purpose: they may enter the collection without giving a
  // bound.
  const std::map<std::int32_t, double> bounds = {{1, 10}, {2, 12}, {4, 7}};
  struct Case {
    const char* name;
    std::vector<double> elements;
    std::int32_t comparison;
    RuleStatus status;
    IntervalCell after;
    // Kept apart from the status because the two can differ: with eq and no bound at all,
    // propagate has nothing to repair and holds, while the satisfaction test finds no target to be
    // equal to.
    bool satisfied;
  };
  // The bounds fold by comparison. For {1, 2} geq takes max(10, 12) = 12 and shifts the start from
  // 3 to 12; for {1, 4} leq takes min(10, 7) = 7, which 3 already meets. Under eq, 10 and 12
  // contradict each other and the rule fails, whereas {4, 3} gives the single bound 7 and the
  // interval [7, 12).
  const std::vector<Case> cases = {
      {"empty collection: nothing to do", {}, kIntervalGeq, RuleStatus::Holds, {3, 8, true}, true},
      {"empty collection, eq: no target, yet propagate holds", {}, kIntervalEq, RuleStatus::Holds, {3, 8, true},
       false},
      {"geq takes the largest bound", {1, 2}, kIntervalGeq, RuleStatus::Holds, {12, 17, true}, true},
      {"leq takes the smallest bound", {1, 4}, kIntervalLeq, RuleStatus::Holds, {3, 8, true}, true},
      {"eq over differing bounds fails", {1, 2}, kIntervalEq, RuleStatus::Failed, {3, 8, true}, false},
      {"eq over one bound", {4, 3}, kIntervalEq, RuleStatus::Holds, {7, 12, true}, true},
      {"elements without an entry do not count", {0, 3}, kIntervalGeq, RuleStatus::Holds, {3, 8, true}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IntervalBench bench(endPointModel({{0, 100}, {0, 100}, {0, 100}, kPresent}), {{1, 5}},
                        [](Dag& dag) { dag.setIntervalValue(0, 3, 8, true); });
    std::vector<std::unique_ptr<Rule>> rules;
    rules.push_back(std::make_unique<RuleEndPointAt>(0, kind::kStart, c.comparison, 1, bounds));
    bench.start(std::move(rules));
    // The collection is empty at start and filled as part of the move, so the rule has to read its
    // current elements and cannot rely on a target computed earlier.
    for (const double e : c.elements) ASSERT_TRUE(bench.dag.addSetElement(1, e));
    const Rule& rule = bench.rule(0);
    EXPECT_EQ(rule.type(), RuleType::StartAt);
    // An at rule lists its collection before its interval, unlike the plain rule, whose interval
    // comes first.
    EXPECT_EQ(rule.node(0), 1u);
    EXPECT_EQ(rule.node(1), 0u);
    EXPECT_EQ(rule.propagate(*bench.network), c.status);
    EXPECT_TRUE(sameCell(bench.tentative(0), c.after)) << text(bench.tentative(0));
    EXPECT_EQ(rule.isSatisfied(*bench.network), c.satisfied);
    bench.dag.rollback();
  }
}

TEST(RuleEndPointTest, TheTextNamesTheIntervalTheEndPointTheComparisonAndTheTable) {
  // Given out of order on purpose: the map sorts by element, so the text shows 1 before 4.
  const std::map<std::int32_t, double> bounds = {{4, 7}, {1, 10}};
  // No bench is needed, as the text comes from the rule's own fields; the node numbers need not
  // exist anywhere.
  RuleEndPoint plain(3, kind::kEnd, kIntervalLeq, 5, noParameters(), {});
  EXPECT_EQ(plain.type(), RuleType::End);
  EXPECT_EQ(plain.toString(), "      rule_end: intervalId: 3, decisionType: end, comparisonType: leq");
  RuleEndPointAt at(3, kind::kStart, kIntervalEq, 6, bounds);
  EXPECT_EQ(at.toString(),
            "      rule_start_at: intervalId: 3, decisionType: start, comparisonType: eqsetId: 6, endPoints: [1: 10; "
            "4: 7; ]");
}

// ---- detection, single form ----

// Rows for the detection cases: 0 and 1 intervals x and z, 2 an integer
// decision y, then start(x), end(x), length(x), start(z) at 3, 4, 5, 6;
// the cases append their constants and comparison.
struct DetectionModel {
  Spec spec{{{kind::kInterval},
             {kind::kInterval},
             {kind::kInteger, {}, kInt, 0, 10},
             {kind::kStart, {0}},
             {kind::kEnd, {0}},
             {kind::kLength, {0}},
             {kind::kStart, {1}}}};
  // Rows are only appended, so an index once returned stays valid. Operands have to be added
  // before the row that uses them, which nested calls do by themselves because the inner add runs
  // first.
  NodeIndex add(Row row) {
    spec.rows.push_back(row);
    return static_cast<NodeIndex>(spec.rows.size() - 1);
  }
  NodeIndex constant(double x) { return add(testing_interval::constant(x)); }
  // The last field of a row is the factor for a product and the added constant for a sum.
  NodeIndex product(NodeIndex operand, double factor) { return add({kind::kProduct, {operand}, kInt, -kInf, kInf, factor}); }
  NodeIndex sum(std::vector<NodeIndex> ops, double constant = 0) {
    return add({kind::kSum, std::move(ops), kInt, -kInf, kInf, constant});
  }
  NodeIndex compare(NodeKind k, NodeIndex a, NodeIndex b) { return add({k, {a, b}, kBool, 0, 1}); }
};

struct Detected {
  // The kernel the fixed fields read, when the case builds its own.
  std::unique_ptr<KernelDag> kernel;
  // Declared after the kernel so that it is destroyed first, since it reads the kernel by
  // reference.
  std::unique_ptr<RulesNetworkFixedFields> fixedFields;
};

Detected fixedFieldsOver(const Spec& spec, const RulesNetworkParameters& parameters) {
  Detected d;
  // The kernel lives on the heap, so its address stays the same when d is returned and the fixed
  // fields' reference remains valid.
  d.kernel = testing_interval::kernelOf(spec);
  d.fixedFields = std::make_unique<RulesNetworkFixedFields>(*d.kernel, parameters, DetectedRules{});
  return d;
}

TEST(RuleEndPointTest, TheSingleFormDividesTheRelationByTheEndPointsCoefficient) {
  using Build = NodeIndex (*)(DetectionModel&);
  struct Case {
    const char* name;
    // A plain function pointer is enough, as the lambdas capture nothing. Each one adds its rows
    // to a fresh model and returns the comparison node.
    Build build;
    bool recognised;
    std::int32_t comparison;
    double constant;
    std::vector<double> coefficients;  // of the parameter y
  };
  // Dividing by a negative coefficient turns the comparison round: -2 end(x) <= 8 becomes end(x)
  // >= -4. Strict relations move to the next whole number: start(x) > y + 3 gives geq with
  // constant 4. 2 end(x) <= 7 is refused because 7 / 2 is not whole. Also refused are relations
  // with two end points, a zero coefficient and !=.
  const std::vector<Case> cases = {
      {"start(x) >= 5", [](DetectionModel& m) { return m.compare(kind::kGeq, 3, m.constant(5)); }, true, kIntervalGeq, 5, {}},
      {"5 >= start(x)", [](DetectionModel& m) { return m.compare(kind::kGeq, m.constant(5), 3); }, true, kIntervalLeq, 5, {}},
      {"2 end(x) <= 7", [](DetectionModel& m) { return m.compare(kind::kLeq, m.product(4, 2), m.constant(7)); }, false, 0, 0, {}},
      {"2 end(x) <= 8", [](DetectionModel& m) { return m.compare(kind::kLeq, m.product(4, 2), m.constant(8)); }, true, kIntervalLeq, 4, {}},
      {"-2 end(x) <= 8", [](DetectionModel& m) { return m.compare(kind::kLeq, m.product(4, -2), m.constant(8)); }, true, kIntervalGeq, -4, {}},
      {"start(x) > y + 3", [](DetectionModel& m) { return m.compare(kind::kGt, 3, m.sum({2}, 3)); }, true, kIntervalGeq, 4, {1}},
      {"start(x) - 2y < 1", [](DetectionModel& m) { return m.compare(kind::kLt, m.sum({3, m.product(2, -2)}), m.constant(1)); }, true, kIntervalLeq, 0, {2}},
      {"start(x) + start(z) >= 0", [](DetectionModel& m) { return m.compare(kind::kGeq, m.sum({3, 6}), m.constant(0)); }, false, 0, 0, {}},
      {"start(x) + end(x) >= 0", [](DetectionModel& m) { return m.compare(kind::kGeq, m.sum({3, 4}), m.constant(0)); }, false, 0, 0, {}},
      {"0 start(x) >= 0", [](DetectionModel& m) { return m.compare(kind::kGeq, m.product(3, 0), m.constant(0)); }, false, 0, 0, {}},
      {"start(x) != 3", [](DetectionModel& m) { return m.compare(kind::kNeq, 3, m.constant(3)); }, false, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DetectionModel m;
    const NodeIndex node = c.build(m);
    Detected d = fixedFieldsOver(m.spec, testing_rules::defaultParameters());
    std::unique_ptr<Rule> rule = detectRuleStart(*d.fixedFields, node);
    // The cases mix both end points, so each detector gets a try. A case counts as refused only
    // when neither makes a rule.
    if (!rule) rule = detectRuleEnd(*d.fixedFields, node);
    if (!c.recognised) {
      EXPECT_EQ(rule, nullptr);
      continue;
    }
    ASSERT_NE(rule, nullptr);
    // The cast to a reference throws if the detector returned another rule type, which fails the
    // test.
    const auto& r = dynamic_cast<const RuleEndPoint&>(*rule);
    EXPECT_EQ(r.intervalId(), 0u);
    EXPECT_EQ(r.comparisonType(), c.comparison);
    EXPECT_EQ(r.constant(), c.constant);
    ASSERT_NE(r.parameterBlock(), nullptr);
    // Parameters are taken to the right-hand side, so their sign changes: start(x) - 2y < 1
    // becomes start(x) <= 2y + 0 with coefficient 2.
    EXPECT_EQ(r.parameterBlock()->coefficients, c.coefficients);
    EXPECT_EQ(r.parameterNodes().size(), c.coefficients.size());
  }
}

// A relation on the start must be refused by the end and length detectors, so that one constraint
// does not become rules of several types.
TEST(RuleEndPointTest, EachDetectorTakesItsOwnEndPoint) {
  DetectionModel m;
  const NodeIndex startNode = m.compare(kind::kGeq, 3, m.constant(5));
  const NodeIndex lengthNode = m.compare(kind::kEq, 5, m.constant(3));
  Detected d = fixedFieldsOver(m.spec, testing_rules::defaultParameters());
  EXPECT_EQ(detectRuleEnd(*d.fixedFields, startNode), nullptr);
  EXPECT_EQ(detectRuleLength(*d.fixedFields, startNode), nullptr);
  const std::unique_ptr<Rule> start = detectRuleStart(*d.fixedFields, startNode);
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->type(), RuleType::Start);
  EXPECT_EQ(dynamic_cast<const RuleEndPoint&>(*start).decisionType(), kind::kStart);
  const std::unique_ptr<Rule> length = detectRuleLength(*d.fixedFields, lengthNode);
  ASSERT_NE(length, nullptr);
  const auto& l = dynamic_cast<const RuleLength&>(*length);
  EXPECT_EQ(l.type(), RuleType::Length);
  EXPECT_EQ(l.comparisonType(), kIntervalEq);
  EXPECT_EQ(l.constant(), 3);
}

TEST(RuleEndPointTest, DivisionIsExactOrNothing) {
  struct Case {
    double value, divisor;
    bool divides;
    double result;
  };
  // The quotient being whole is not enough: 6 / 0.5 is 12 and is still refused. Zero divided by -3
  // is accepted, and a negative zero compares equal to 0.
  const std::vector<Case> cases = {
      {8, 2, true, 4}, {7, 2, false, 7}, {-8, 2, true, -4}, {8, 0, false, 8}, {0, -3, true, 0},
      {std::nan(""), 1, false, 0}, {1e300, 1, true, 1e300}, {6, 0.5, false, 6},
  };
  for (const Case& c : cases) {
    // divideExactly writes its result into the first argument, so a copy is passed. When it
    // returns false the value must be as before: 7 / 2 leaves 7.
    double v = c.value;
    EXPECT_EQ(divideExactly(v, c.divisor), c.divides) << c.value << " / " << c.divisor;
    // NaN is unequal even to itself, so only the refusal can be checked for it.
    if (!std::isnan(c.value)) {
      EXPECT_EQ(v, c.result);
    }
  }
  // Only the direction is decided here: the strict > and the loose >= map to the same type, a
  // negative coefficient swaps geq and leq, and equality ignores the sign.
  EXPECT_EQ(comparisonTypeOf(kind::kGt, 1), kIntervalGeq);
  EXPECT_EQ(comparisonTypeOf(kind::kGt, -1), kIntervalLeq);
  EXPECT_EQ(comparisonTypeOf(kind::kLt, -1), kIntervalGeq);
  EXPECT_EQ(comparisonTypeOf(kind::kDoubleEq, -1), kIntervalEq);
}

TEST(RuleEndPointTest, TheEndPointFunctionsRegisterAsPartsAndTheAtFunctionsAsFactories) {
  DetectionModel m;
  auto kernel = testing_interval::kernelOf(m.spec);
  RulesNetworkParameters p = testing_rules::defaultParameters();
  // The other rule groups are switched off so that the exact list sizes and positions below depend
  // on the end-point group alone.
  p.ruleBoolEnabled = p.ruleLeqEnabled = p.ruleChainEnabled = p.ruleTerEnabled = p.ruleCollectionEnabled = false;
  p.ruleConditionEnabled = false;
  const RulesNetworkFixedFields on(*kernel, p, DetectedRules{});
  ASSERT_EQ(on.ruleCreators().size(), 3u);
  // Creators are compared by function address and by position, so this pins the registration order
  // start, end, length as well.
  EXPECT_EQ(on.ruleCreators()[0].create, &detectRuleStart);
  EXPECT_EQ(on.ruleCreators()[1].create, &detectRuleEnd);
  EXPECT_EQ(on.ruleCreators()[2].create, &detectRuleLength);
  for (const RuleCreator& c : on.ruleCreators()) EXPECT_TRUE(c.usableAsPart);
  ASSERT_EQ(on.factoryCreators().size(), 3u);
  EXPECT_EQ(on.factoryCreators()[0].create, &detectRuleStartAt);
  EXPECT_EQ(on.factoryCreators()[1].create, &detectRuleEndAt);
  EXPECT_EQ(on.factoryCreators()[2].create, &detectRuleLengthAt);
  p.ruleEndPointEnabled = p.ruleBatchesEnabled = false;
  const RulesNetworkFixedFields off(*kernel, p, DetectedRules{});
  EXPECT_TRUE(off.factoryCreators().empty());
  // A search through the list and not a size check, so creators of other groups would not disturb
  // it.
  for (const RuleCreator& c : off.ruleCreators()) EXPECT_NE(c.create, &detectRuleStart);
}

// ---- at form and the at-rule factory ----

// 0 .. 2 set decisions over 0 .. 9, 3 their family, 4 .. 6 the intervals, 7
// the interval array, 8 an integer decision and 9 its sum (the objective);
// then the nodes the cases add.
struct AtModel {
  explicit AtModel(const Domain& domain) {
    for (NodeIndex i = 0; i < 3; ++i) spec.rows.push_back({kind::kSet});
    spec.rows.push_back({kind::kCollectionFamily, {0, 1, 2}});
    for (NodeIndex i = 0; i < 3; ++i) {
      spec.rows.push_back({kind::kInterval});
      // The index 4 + i is right only because three sets and their family come first. The rows
      // must be pushed in exactly this order for the fixed operand numbers to fit.
      spec.domains[4 + i] = domain;
    }
    spec.rows.push_back({kind::kIntervalArray, {4, 5, 6}});
    spec.rows.push_back({kind::kInteger, {}, kInt, 0, 10});
    spec.rows.push_back({kind::kSum, {8}});
    spec.objective = 9;
  }
  NodeIndex add(Row row) {
    spec.rows.push_back(row);
    return static_cast<NodeIndex>(spec.rows.size() - 1);
  }
  // E(itv[find(F, v)]) with E of kind k.
  NodeIndex endPointAt(NodeKind k, double v) {
    // The ten fixed rows end at 9, so a first call adds the constant as 10, the find as 11, the
    // element access as 12 and the end point as 13.
    const NodeIndex find = add({kind::kFind, {3, add(testing_interval::constant(v))}});
    return add({k, {add({kind::kAtInterval, {7, find}})}});
  }
  // The constraint E(itv[find(F, v)]) (comparison) b, listed in the model.
  NodeIndex constraint(NodeKind comparison, NodeKind k, double v, double b) {
    const NodeIndex e = endPointAt(k, v);
    const NodeIndex node = add({comparison, {e, add(testing_interval::constant(b))}, kBool, 0, 1});
    // Listing the node makes it a constraint of the model, which a bench needs to detect it. Tests
    // that hand the node straight to a detector can add the rows without this step.
    spec.constraints.push_back(node);
    return node;
  }
  std::vector<std::pair<NodeIndex, std::uint32_t>> sets() const { return {{0, 10}, {1, 10}, {2, 10}}; }

  Spec spec;
};

std::unique_ptr<KernelDag> kernelOf(const AtModel& m) {
  // Sized by the current rows and indexed by node, so the kernel is to be built after the last row
  // has been added.
  testing_interval::Structures extra(m.spec.rows.size());
  for (const auto& [node, n] : m.sets()) extra[node] = testing_interval_rules::setStructure(node, n);
  return testing_interval::kernelOf(m.spec, std::move(extra));
}

const Domain kWideStarts{{0, 100}, {0, 100}, {0, 100}, kPresent};

TEST(RuleEndPointTest, TheAtFormGivesAFactoryWithTheOneBoundOfItsValue) {
  struct Case {
    const char* name;
    Domain domain;
    NodeKind comparison;
    NodeKind endPoint;
    double v, b;
    bool recognised;
    std::int32_t comparisonType;
    double bound;
  };
  // end < 8 becomes leq 7 on whole numbers. When each start already begins at 10, start >= 10 can
  // never be violated and no factory is made. The sets hold 0 .. 9, so 12 is outside and 10 is the
  // first value that is.
  const std::vector<Case> cases = {
      {"start >= 10, some start below 10", kWideStarts, kind::kGeq, kind::kStart, 4, 10, true, kIntervalGeq, 10},
      {"start >= 10, every start from 10", {{10, 100}, {0, 100}, {0, 100}, kPresent}, kind::kGeq, kind::kStart, 4, 10,
       false, 0, 0},
      {"end < 8", kWideStarts, kind::kLt, kind::kEnd, 2, 8, true, kIntervalLeq, 7},
      {"length = 3", kWideStarts, kind::kEq, kind::kLength, 0, 3, true, kIntervalEq, 3},
      {"a value above the universe", kWideStarts, kind::kGeq, kind::kStart, 12, 0, false, 0, 0},
      {"the universe's size itself", kWideStarts, kind::kGeq, kind::kStart, 10, 5, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AtModel m(c.domain);
    const NodeIndex node = m.constraint(c.comparison, c.endPoint, c.v, c.b);
    auto kernel = kernelOf(m);
    // Each detector accepts its own end point kind, so the case's kind picks the one to call.
    std::unique_ptr<RuleFactory> f = c.endPoint == kind::kStart ? detectRuleStartAt(*kernel, node)
                                     : c.endPoint == kind::kEnd ? detectRuleEndAt(*kernel, node)
                                                                : detectRuleLengthAt(*kernel, node);
    if (!c.recognised) {
      EXPECT_EQ(f, nullptr);
      continue;
    }
    ASSERT_NE(f, nullptr);
    const auto& at = dynamic_cast<const RuleAtFactoryBase&>(*f);
    EXPECT_EQ(at.endPointKind, c.endPoint);
    EXPECT_EQ(at.intervalArray, 7u);
    EXPECT_EQ(at.family, 3u);
    EXPECT_EQ(at.comparisonType, c.comparisonType);
    // One constraint speaks of one value only, so the table has a single entry; merging several
    // factories is what fills it further.
    EXPECT_EQ(at.values, (std::map<std::int32_t, double>{{static_cast<std::int32_t>(c.v), c.bound}}));
    // An empty path means that the array's element is itself the interval.
    EXPECT_TRUE(at.indexPath.empty());
    // The key is the interval array's node, the same number under which factories are grouped for
    // merging.
    EXPECT_EQ(f->key(), 7);
  }
}

TEST(RuleEndPointTest, APathPastTheElementsOperandsIsNotRecognised) {
  AtModel m(kWideStarts);
  const NodeIndex find = m.add({kind::kFind, {3, m.add(testing_interval::constant(4))}});
  // The third operand asks for a step into the chosen element, but an interval decision has no
  // operands to step into.
  const NodeIndex at = m.add({kind::kAtInterval, {7, find, m.add(testing_interval::constant(0))}});
  const NodeIndex node = m.add({kind::kGeq, {m.add({kind::kStart, {at}}), m.add(testing_interval::constant(10))}, kBool, 0, 1});
  auto kernel = kernelOf(m);
  EXPECT_EQ(detectRuleStartAt(*kernel, node), nullptr);
}

TEST(RuleEndPointTest, EightMinusAnEndAboveZeroIsTheSameBoundAsTheEndBelowEight) {
  AtModel m(kWideStarts);
  const NodeIndex end = m.endPointAt(kind::kEnd, 2);
  // 8 - end > 0 means end < 8, hence end <= 7. The coefficient -1 turns the comparison round and
  // the strict sign takes one off the bound.
  const NodeIndex lhs = m.add({kind::kSum, {m.add(testing_interval::constant(8)), m.add({kind::kProduct, {end}, kInt, -kInf, kInf, -1})}});
  const NodeIndex node = m.add({kind::kGt, {lhs, m.add(testing_interval::constant(0))}, kBool, 0, 1});
  auto kernel = kernelOf(m);
  std::unique_ptr<RuleFactory> f = detectRuleEndAt(*kernel, node);
  ASSERT_NE(f, nullptr);
  const auto& at = dynamic_cast<const RuleAtFactoryBase&>(*f);
  EXPECT_EQ(at.comparisonType, kIntervalLeq);
  EXPECT_EQ(at.values, (std::map<std::int32_t, double>{{2, 7}}));
}

TEST(RuleEndPointTest, MergedAtFactoriesMakeOneStartRulePerCollectionThatRepairsAViolatedStart) {
  // The three constraints concern values 1, 4 and 7 of the same array and family, so they end in
  // one factory whose table has three bounds.
  AtModel m(kWideStarts);
  m.constraint(kind::kGeq, kind::kStart, 1, 10);
  m.constraint(kind::kGeq, kind::kStart, 4, 20);
  m.constraint(kind::kGeq, kind::kStart, 7, 30);
  IntervalBench bench(m.spec, m.sets(), [](Dag& dag) {
    for (NodeIndex i = 4; i < 7; ++i) dag.setIntervalValue(i, 0, 5, true);
  });
  // No rule is passed in, so the rules checked below come from the detection alone.
  bench.start({});
  const std::vector<std::unique_ptr<Rule>>& rules = bench.fixedFields->rules();
  ASSERT_EQ(rules.size(), 3u);
  ASSERT_EQ(bench.fixedFields->factories().size(), 1u);
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& r = dynamic_cast<const RuleEndPointAt&>(*rules[i]);
    EXPECT_EQ(r.type(), RuleType::StartAt);
    // Set i is paired with interval 4 + i by position: the i-th member of the family goes with the
    // i-th element of the array.
    EXPECT_EQ(r.intervalId(), 4 + i);
    EXPECT_EQ(r.setId(), i);
    EXPECT_EQ(r.endPoints(), (std::map<std::int32_t, double>{{1, 10}, {4, 20}, {7, 30}}));
  }
  EXPECT_NE(bench.fixedFields->report().find("  * rule_start_at = 3"), std::string::npos);

  // Value 4 enters the second collection: its interval must start at 20.
  ASSERT_TRUE(bench.dag.addSetElement(1, 4));
  // The bound 20 shifts [0, 5) to [20, 25). Interval 4 belongs to the first collection, which is
  // still empty, and keeps its place.
  bench.evaluate();
  EXPECT_TRUE(sameCell(bench.tentative(5), {20, 25, true})) << text(bench.tentative(5));
  EXPECT_TRUE(sameCell(bench.tentative(4), {0, 5, true}));
  EXPECT_EQ(bench.network->totalNbFailures(), 0);
  bench.dag.commit();
  EXPECT_TRUE(rules[1]->isSatisfied(*bench.network));
}

TEST(RuleEndPointTest, AnAtFactoryMakesNoRuleWhereTheModelGivesNoIntervalAndRaisesNothing) {
  AtModel m(kWideStarts);
  auto kernel = kernelOf(m);
  Detected d;
  // The kernel is owned by the test here, so d.kernel stays null. Since d is declared after the
  // kernel, the fixed fields are destroyed before it.
  d.fixedFields = std::make_unique<RulesNetworkFixedFields>(*kernel, testing_rules::defaultParameters(), DetectedRules{});
  RuleAtFactory<RuleEndPointAt> f;
  f.endPointKind = kind::kStart;
  f.intervalArray = 7;
  f.family = 3;
  f.values = {{1, 10}};
  f.indexPath = {0};  // an interval decision has no operand
  std::vector<std::unique_ptr<Rule>> rules;
  EXPECT_NO_THROW(rules = f.createRules(*d.fixedFields));
  EXPECT_TRUE(rules.empty());
  // A negative step has to be treated like one past the operands, giving no rules.
  f.indexPath = {-1};
  EXPECT_TRUE(f.createRules(*d.fixedFields).empty());

  // An interval array shorter than the family: rules for the intervals it has.
  AtModel shorter(kWideStarts);
  // Changed before the kernel is built. The family still has three sets but the array two
  // intervals, so the third set gets no rule and the count is 2.
  shorter.spec.rows[7].children = {4, 5};
  auto shortKernel = kernelOf(shorter);
  Detected e;
  e.fixedFields = std::make_unique<RulesNetworkFixedFields>(*shortKernel, testing_rules::defaultParameters(),
                                                            DetectedRules{});
  f.indexPath.clear();
  EXPECT_EQ(f.createRules(*e.fixedFields).size(), 2u);
  // The same factory template serves the length rule. With no bounds filled in it still makes one
  // rule per pair, as the pairs come from the array and the family.
  RuleAtFactory<RuleLengthAt> lengths;
  lengths.intervalArray = 7;
  lengths.family = 3;
  const std::vector<std::unique_ptr<Rule>> made = lengths.createRules(*e.fixedFields);
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[0]->type(), RuleType::LengthAt);
}

TEST(RuleEndPointTest, ConflictingEqBoundsKeepTheFiledOneAndTheOtherElementsStillFold) {
  const auto factory = [](std::map<std::int32_t, double> values, std::int32_t comparison) {
    auto f = std::make_unique<RuleAtFactory<RuleEndPointAt>>();
    f->endPointKind = kind::kStart;
    f->intervalArray = 7;
    f->family = 3;
    f->comparisonType = comparison;
    f->values = std::move(values);
    return f;
  };
  struct Case {
    std::int32_t comparison;
    std::map<std::int32_t, double> filed, newcomer, merged;
  };
  // In the first case only element 1 is in conflict, 6 against 9, so 6 stays and 2 and 3 are
  // added. A filed NaN stays in place of the new 4, while element 2 still joins. The third case
  // agrees throughout and changes nothing.
  const std::vector<Case> cases = {
      // Element 1 of 4 conflicts: the filed 6 stays, elements 2 and 3 join.
      {kIntervalEq, {{0, 5}, {1, 6}}, {{1, 9}, {2, 7}, {3, 8}}, {{0, 5}, {1, 6}, {2, 7}, {3, 8}}},
      {kIntervalEq, {{1, std::nan("")}}, {{1, 4}, {2, 2}}, {{1, std::nan("")}, {2, 2}}},
      {kIntervalEq, {{0, 5}, {1, 6}, {2, 7}, {3, 8}}, {{1, 6}, {2, 7}}, {{0, 5}, {1, 6}, {2, 7}, {3, 8}}},
  };
  const auto kernel = kernelOf(AtModel(kWideStarts));
  for (const Case& c : cases) {
    auto filed = factory(c.filed, c.comparison);
    RuleFactoryGroup group;
    // The group holds a plain pointer and filed keeps the ownership, so filed has to live as long
    // as the group is used. The slot 7 is the factories' shared key.
    group[7].push_back(filed.get());
    auto newcomer = factory(c.newcomer, c.comparison);
    // The merge reports success even with a conflicting element: the newcomer counts as absorbed
    // and only its other bounds are taken over.
    EXPECT_TRUE(newcomer->mergeInto(group, *kernel));
    // Equal sizes plus a lookup of each expected element amount to comparing the maps. Comparing
    // them directly would fail on the NaN entry.
    ASSERT_EQ(filed->values.size(), c.merged.size());
    for (const auto& [element, bound] : c.merged) {
      ASSERT_EQ(filed->values.count(element), 1u) << element;
      const double got = filed->values.at(element);
      EXPECT_TRUE(got == bound || (std::isnan(got) && std::isnan(bound))) << element << ": " << got;
    }
  }
}

}  // namespace rule_end_point_test
}  // namespace vorlan
