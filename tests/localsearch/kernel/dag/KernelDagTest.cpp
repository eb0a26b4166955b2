/*
 * Checks what constructing a KernelDag derives from a KernelDagBuilder: sorted children, parent
 * entries, repaired bounds, ranks, priority levels, categories, array sets, pure functions and
 * printed text. Most tests write a model as BuildRow lines, where a row's position is its node
 * index, and builderOf turns them into the builder's parallel columns. Constraints, objectives and
 * former decisions are added to the builder before it is moved into the dag, because the
 * constructor derives everything from them. The expected values are worked out by hand from these
 * small models.
 */
#include "localsearch/kernel/dag/KernelDag.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/evaluation/ViolationSummary.h"

#include "localsearch/kernel/KernelFixture.h"

namespace vorlan {
namespace kernel_dag_test {

using testing_kernel::makeKernel;

constexpr double kInf = std::numeric_limits<double>::infinity();

// One node of a model. The children are row positions, and the value type is 0 for boolean, 1 for
// integer and 2 for floating point.
struct BuildRow {
  NodeKind kind;
  std::uint8_t valueType;
  double lo;
  double hi;
  std::vector<NodeIndex> children = {};
  std::vector<double> coefficients = {};
  double constant = 0;
  bool keep = false;  // presolve's keep mark
};

// Each row adds exactly one entry to every per-node column, empty rows of children or coefficients
// included, so that one index addresses the same node in all of them. The lists of constraints,
// objectives and former decisions stay empty for the caller to fill.
KernelDagBuilder builderOf(const std::vector<BuildRow>& rows, std::uint32_t nbPriorities = 0) {
  KernelDagBuilder b;
  for (const BuildRow& row : rows) {
    b.kinds.push_back(row.kind);
    b.valueTypes.push_back(row.valueType);
    b.lowerBounds.push_back(row.lo);
    b.upperBounds.push_back(row.hi);
    b.children.emplace_back();
    for (NodeIndex c : row.children) b.children.back().push_back(c);
    b.coefficients.emplace_back();
    for (double x : row.coefficients) b.coefficients.back().push_back(x);
    b.constantValues.push_back(row.constant);
    b.changedBits.push_back(0);
    b.keepMarks.push_back(row.keep ? 1 : 0);
  }
  // Sized once at the end, when the number of nodes is known; no bit is set here.
  b.failable.resize(static_cast<std::uint32_t>(rows.size()));
  b.nbPriorities = nbPriorities;
  return b;
}

// A span has no equality operator, so it is copied into a vector for the comparisons.
std::vector<NodeIndex> rowOf(std::span<const NodeIndex> row) { return {row.begin(), row.end()}; }

// Reads the members by position, so the comparisons check their order as well as which nodes
// belong.
std::vector<NodeIndex> members(const Category& category) {
  std::vector<NodeIndex> out;
  for (std::uint32_t i = 0; i < category.count(); ++i) out.push_back(category.at(i));
  return out;
}

std::string statisticsOf(const KernelDag& k) {
  std::ostringstream os;
  k.printStatistics(os);
  return os.str();
}

TEST(KernelDagTest, EmptyModelPrintsZeroCountsAndNoKindLine) {
  // Even without nodes there is one priority level, which is why the last line prints a single 0
  // and not an empty list.
  const KernelDag k(KernelDagBuilder{});
  EXPECT_EQ(statisticsOf(k),
            "Kernel dag statistics:\n  nodes = 0\n  variables = 0\n  constraints = 0\n  objectives = 0\n"
            "  maxRank = 0\n  nbOperands = 0\n\nNodes by priority: 0\n");
}

TEST(KernelDagTest, NodeListedTwiceAsConstraintIsRejected) {
  KernelDagBuilder b = builderOf({{kind::kBoolean, 0, 0, 1}, {kind::kBoolean, 0, 0, 1}});
  // Node 0 stands between the two entries of node 1, so comparing neighbours in the list would not
  // find the duplicate.
  b.constraints = {1, 0, 1};
  try {
    KernelDag k(std::move(b));
    // Reached only if the constructor returns normally.
    FAIL() << "accepted a constraint listed twice";
  } catch (const KernelError& e) {
    EXPECT_STREQ(e.what(), "This node is already a constraint.");
  }
}

// Sums may reorder their operands, and a scalar sum must then move each coefficient along with its
// child. Child 9 has coefficient 2 and child 4 has -1, so the sorted row 4, 9 carries -1, 2.
TEST(KernelDagTest, CommutativeChildrenAreSortedWithTheirCoefficients) {
  std::vector<BuildRow> rows(10, BuildRow{kind::kInteger, 1, 0, 5});
  rows.push_back({kind::kSum, 1, 0, 15, {7, 3, 5}, {}, 2.5});
  rows.push_back({kind::kScalarSum, 1, -5, 10, {9, 4}, {2.0, -1.0}});
  rows.push_back({kind::kLeq, 0, 0, 1, {7, 3}});
  // The builder is a named variable here so that its state can be inspected after the move.
  KernelDagBuilder b = builderOf(rows);
  const KernelDag k(std::move(b));
  // The constructor takes the columns over instead of copying them, so a builder cannot be used
  // for a second dag.
  EXPECT_TRUE(b.kinds.empty() && b.children.empty() && b.lowerBounds.empty());
  EXPECT_EQ(rowOf(k.childrenOf(10)), (std::vector<NodeIndex>{3, 5, 7}));
  EXPECT_EQ(k.extraAsDouble(10), 2.5);
  EXPECT_EQ(rowOf(k.childrenOf(11)), (std::vector<NodeIndex>{4, 9}));
  const std::span<const double> coefficients = k.coefficientsOf(11);
  EXPECT_EQ((std::vector<double>{coefficients.begin(), coefficients.end()}), (std::vector<double>{-1.0, 2.0}));
  EXPECT_EQ(rowOf(k.childrenOf(12)), (std::vector<NodeIndex>{7, 3}));  // leq keeps its order
  // Parent positions follow the sorted rows.
  EXPECT_EQ(rowOf(k.parentsOf(7)), (std::vector<NodeIndex>{10, 12}));
  // Node 7 was written first in the sum but sits at position 2 once the row is 3, 5, 7. In the leq
  // it keeps position 0. Positions taken before sorting would point to the wrong operand.
  EXPECT_EQ(k.parentPosition[k.parentStart[7]], 2u);
  EXPECT_EQ(k.parentPosition[k.parentStart[7] + 1], 0u);
}

// The product has node 0 as both operands. Each operand slot needs its own parent entry, with
// positions 0 and 1, so that both can be reached from the child.
TEST(KernelDagTest, ChildListedTwiceHasTwoParentEntries) {
  const KernelDag k(builderOf({{kind::kInteger, 1, 0, 3}, {kind::kProduct, 1, 0, 9, {0, 0}}}));
  EXPECT_EQ(rowOf(k.parentsOf(0)), (std::vector<NodeIndex>{1, 1}));
  EXPECT_EQ(k.parentPosition[k.parentStart[0]], 0u);
  EXPECT_EQ(k.parentPosition[k.parentStart[0] + 1], 1u);
  EXPECT_EQ(k.nbParents(1), 0u);
}

TEST(KernelDagTest, EmptyScalarBoundsAreRepairedByValueType) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    NodeKind kind;
    std::uint8_t valueType;
    double lo, hi, wantLo, wantHi;
  };
  // Only a scalar whose lower bound exceeds its upper one is repaired: the boolean 1, -1 becomes
  // 0, 1, and the integer 3, 2 becomes unbounded on both sides. The list keeps 4, 1 because it is
  // not a scalar, and the pair with a NaN stays since NaN is not greater than 1.
  const Case cases[] = {
      {kind::kBoolean, 0, 1, -1, 0, 1},       {kind::kInteger, 1, 3, 2, -kInf, kInf},
      {kind::kFloat, 2, 0.5, 0.25, -kInf, kInf}, {kind::kInteger, 1, 2, 3, 2, 3},
      {kind::kList, 1, 4, 1, 4, 1},           {kind::kFloat, 2, kNaN, 1, kNaN, 1},
  };
  std::vector<BuildRow> rows;
  for (const Case& c : cases) rows.push_back({c.kind, c.valueType, c.lo, c.hi});
  const KernelDag k(builderOf(rows));
  for (NodeIndex i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    // NaN never compares equal, so it needs a test of its own.
    if (std::isnan(cases[i].wantLo)) {
      EXPECT_TRUE(std::isnan(k.minBound[i]));
    } else {
      EXPECT_EQ(k.minBound[i], cases[i].wantLo);
    }
    EXPECT_EQ(k.maxBound[i], cases[i].wantHi);
  }
}

// A sum without children needs none to be evaluated: it and every ancestor
// still get their ranks above their children.
TEST(KernelDagTest, ChildlessExpressionIsRankedBeforeItsAncestors) {
  const KernelDag k(builderOf({
      {kind::kSum, 1, 0, 0},
      {kind::kInteger, 1, 0, 4},
      {kind::kSum, 1, 0, 4, {0, 1}},
      {kind::kAbs, 1, 0, 4, {2}},
      {kind::kConstArray, 1, 0, 0, {1}},
  }));
  // The childless sum 0 gets rank 0 like the integer. Sum 2 is one above its children and the abs
  // one above that. The constant array stays at rank 0 although it lists a child.
  EXPECT_EQ(k.rank, (std::vector<std::uint32_t>{0, 0, 1, 2, 0}));
  EXPECT_EQ(k.nodesByRank, (std::vector<std::vector<NodeIndex>>{{0, 1, 4}, {2}, {3}}));
}

// Two objectives and one priority level: the constraints' subtrees take
// level 0, both objectives and the nodes feeding no constraint level 1.
KernelDag twoObjectiveModel() {
  KernelDagBuilder b = builderOf(
      {
          {kind::kInteger, 1, 0, 10},                   // 0 x
          {kind::kInteger, 1, 0, 10},                   // 1 y
          {kind::kInteger, 1, 0, 10},                   // 2 z
          {kind::kConstant, 1, 3, 3, {}, {}, 3},        // 3
          {kind::kLeq, 0, 1, 1, {0, 3}, {}, 0, true},   // 4 x <= 3
          {kind::kSum, 1, 0, 10, {1}},                  // 5 first objective
          {kind::kSum, 1, 0, 10, {2}},                  // 6 second objective
          {kind::kGeq, 0, 1, 1, {3, 1}, {}, 0, true},   // 7 3 >= y
          {kind::kInteger, 1, 0, 10},                   // 8 w
      },
      1);
  b.constraints = {4, 7};
  b.objectives = {5, 6};
  b.objectiveDirections = {0, 1};
  return KernelDag(std::move(b));
}

TEST(KernelDagTest, PrioritiesFlowFromConstraintsAndObjectives) {
  const KernelDag k = twoObjectiveModel();
  // Members of a category come level by level.
  EXPECT_EQ(members(k.aggregate(KernelAggregate::Decisions)), (std::vector<NodeIndex>{0, 1, 2, 8}));
  // The two constraints come ahead of the objectives although 7 is the highest index of the four.
  EXPECT_EQ(members(k.category(KernelCategory::Expressions)), (std::vector<NodeIndex>{4, 7, 5, 6}));
  EXPECT_EQ(k.category(KernelCategory::Expressions).countAt(0), 2u);
  // x, y and the constant take level 0 from the constraints above them. z feeds only the second
  // objective and w feeds nothing, so both go to level 1.
  EXPECT_EQ(k.priority, (std::vector<std::uint32_t>{0, 0, 1, 0, 0, 1, 1, 0, 1}));
  // Level 0 holds nodes 0, 1, 3, 4 and 7, and level 1 holds nodes 2, 5, 6 and 8.
  EXPECT_EQ(k.nbNodesByPriority, (std::vector<std::uint32_t>{5, 4}));
  EXPECT_EQ(k.lastPriority, 1u);
  // The index is the place in the constraint list 4, 7, not the node number.
  EXPECT_EQ(k.constraintIndex[7], 1);
  // y's parents: the constraint (level 0) ahead of the objective (level 1).
  EXPECT_EQ(rowOf(k.parentsOf(1)), (std::vector<NodeIndex>{7, 5}));
  // The parent positions must be reordered together with the parents: y is the second operand of
  // the geq and the only operand of the sum.
  EXPECT_EQ(k.parentPosition[k.parentStart[1]], 1u);
  EXPECT_EQ(k.parentPosition[k.parentStart[1] + 1], 0u);
  // The table has two entries per node, one per level, found at node * 2 + level. Each gives the
  // number of parents up to that level: one for y at level 0 and two at level 1.
  EXPECT_EQ(k.parentLevelEnd[1 * 2 + 0], 1u);
  EXPECT_EQ(k.parentLevelEnd[1 * 2 + 1], 2u);
  // The constant depends on no decision, the leq reads x, and w is a decision itself although
  // nothing uses it.
  EXPECT_TRUE(k.decisionFree.test(3));
  EXPECT_FALSE(k.decisionFree.test(4));
  EXPECT_FALSE(k.decisionFree.test(8));
  EXPECT_TRUE(k.isFixed(3));
  EXPECT_FALSE(k.isFixed(0));
}

// A constraint whose bounds its operands already imply carries no presolve
// mark; it is checked all the same, at level 0, and its violation counts.
TEST(KernelDagTest, AConstraintWithoutMarksIsChecked) {
  KernelDagBuilder b = builderOf(
      {
          {kind::kInteger, 1, 0, 10},             // 0 x
          {kind::kConstant, 1, 7, 7, {}, {}, 7},  // 1
          {kind::kGeq, 0, 1, 1, {0, 1}},          // 2 x >= 7, no mark
          {kind::kSum, 1, 0, 10, {0}},            // 3 objective
      },
      1);
  b.constraints = {2};
  b.objectives = {3};
  b.objectiveDirections = {0};
  const KernelDag k(std::move(b));
  EXPECT_EQ(k.priority[2], 0u);
  // x feeds both the constraint and the objective, and the lower level wins.
  EXPECT_EQ(k.priority[0], 0u);
  EXPECT_TRUE(isConstraintNode(k, 2));
  EXPECT_FALSE(isConstraintNode(k, 3));
}

TEST(KernelDagTest, CategoriesGroupNodesByKindInCreationOrder) {
  KernelDagBuilder b = builderOf({
      {kind::kList, 1, 0, 0},                   // 0
      {kind::kInteger, 1, 0, 9},                // 1
      {kind::kSum, 1, 0, 9, {1}},               // 2, a former decision
      {kind::kInterval, 1, 0, 0},               // 3
      {kind::kSet, 1, 0, 0},                    // 4
      {kind::kArray, 1, 0, 0, {1, 2}},          // 5
      {kind::kConstArray, 1, 0, 0},             // 6
      {kind::kPartition, 0, 1, 1, {4}},         // 7
      {kind::kAbs, 1, 0, 9, {1}},               // 8
  });
  // Node 2 has an expression kind, so only this list makes it a former decision.
  b.formerDecisions = {2};
  const KernelDag k(std::move(b));
  // Decisions are joined category by category, scalars, then intervals, then lists, then sets, so
  // list 0 comes after interval 3 in spite of its lower index.
  EXPECT_EQ(members(k.aggregate(KernelAggregate::Decisions)), (std::vector<NodeIndex>{1, 3, 0, 4}));
  EXPECT_EQ(members(k.aggregate(KernelAggregate::ScalarDecisions)), (std::vector<NodeIndex>{1}));
  EXPECT_EQ(members(k.aggregate(KernelAggregate::ListAndSetDecisions)), (std::vector<NodeIndex>{0, 4}));
  EXPECT_EQ(members(k.aggregate(KernelAggregate::CollectionConstraints)), (std::vector<NodeIndex>{7}));
  // Former decisions come first and node 2 appears once: being claimed as a former decision keeps
  // it out of the plain expressions. The partition and the arrays belong to neither part.
  EXPECT_EQ(members(k.aggregate(KernelAggregate::FormerDecisionsAndExpressions)), (std::vector<NodeIndex>{2, 8}));
  EXPECT_EQ(members(k.category(KernelCategory::ConstArrays)), (std::vector<NodeIndex>{6}));
  EXPECT_EQ(members(k.category(KernelCategory::Arrays)), (std::vector<NodeIndex>{5}));
  // Unlike the decisions above, this list is in plain index order across the three kinds.
  EXPECT_EQ(k.collectionVariables, (std::vector<NodeIndex>{0, 3, 4}));
  EXPECT_TRUE(k.isFormerDecision(2));
  // The four variables are nodes 0, 1, 3 and 4; the former decision is not counted.
  EXPECT_NE(statisticsOf(k).find("  variables = 4\n"), std::string::npos);
}

// Per-node tests and accessors, read from the kind column and the
// categories: list 0 and 9, interval 3, set 4, former decision 2.
TEST(KernelDagTest, NodeTestsFollowTheKindsAndCategories) {
  KernelDagBuilder b = builderOf({
      {kind::kList, 1, 0, 0},           // 0
      {kind::kInteger, 1, 0, 9},        // 1
      {kind::kSum, 1, 0, 9, {1}},       // 2, a former decision
      {kind::kInterval, 1, 0, 0},       // 3
      {kind::kSet, 1, 0, 0},            // 4
      {kind::kArray, 1, 0, 0, {1, 2}},  // 5
      {kind::kBoolean, 0, 0, 1},        // 6
      {kind::kFloat, 2, 0, 1},          // 7
      {kind::kAbs, 1, 0, 9, {1}},       // 8
      {kind::kList, 1, 0, 0},           // 9
  });
  b.formerDecisions = {2};
  const KernelDag k(std::move(b));
  // The value structure is 0 for scalars, 1 for arrays, 2 for lists, 3 for sets and 4 for
  // intervals. It is independent of the value type: the list and the integer both have type 1.
  const struct {
    NodeIndex node;
    std::uint8_t valueStructure;
    std::uint8_t valueType;
    bool interval, list, set, extra;
  } cases[] = {
      {0, 2, 1, false, true, false, false}, {1, 0, 1, false, false, false, false},
      {2, 0, 1, false, false, false, true}, {3, 4, 1, true, false, false, false},
      {4, 3, 1, false, false, true, false}, {5, 1, 1, false, false, false, false},
      {6, 0, 0, false, false, false, false}, {7, 0, 2, false, false, false, false},
      {8, 0, 1, false, false, false, false}, {9, 2, 1, false, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("node " + std::to_string(c.node));
    EXPECT_EQ(k.valueStructure(c.node), c.valueStructure);
    EXPECT_EQ(k.valueType[c.node], c.valueType);
    EXPECT_EQ(k.isInterval(c.node), c.interval);
    EXPECT_EQ(k.isList(c.node), c.list);
    EXPECT_EQ(k.isSet(c.node), c.set);
    EXPECT_EQ(k.isExtraSolutionNode(c.node), c.extra);
  }
  EXPECT_EQ(k.nbListDecisions(), 2u);
  // Pins the numeric codes of the interval and set kinds, so renumbering them does not go
  // unnoticed.
  EXPECT_EQ(k.kind[3], 113);
  EXPECT_EQ(k.kind[4], 50);
}

// The count at the last level (-1) is the whole category.
TEST(KernelDagTest, CategoryCountAtTheLastLevelIsItsCount) {
  const KernelDag k = twoObjectiveModel();
  const NodeCategory& expressions = k.category(KernelCategory::Expressions);
  // The cast turns -1 into the largest 32-bit value, which must be taken as the last level and not
  // used as an index.
  EXPECT_EQ(expressions.countAt(static_cast<std::uint32_t>(-1)), expressions.count());
  EXPECT_EQ(expressions.count(), 4u);
  EXPECT_EQ(expressions.countAt(0), 2u);
}

TEST(KernelDagTest, ArraysOfFixedElementsAreConstantArrays) {
  const KernelDag k(builderOf({
      {kind::kConstArray, 1, 0, 0},                   // 0
      {kind::kCompactArray, 1, 0, 0},                 // 1
      {kind::kInteger, 1, 0, 9},                      // 2
      {kind::kArray, 1, 0, 0, {2}},                   // 3 of a decision
      {kind::kArrayOfArrays, 1, 0, 0, {0, 1}},        // 4
      {kind::kArrayOfArrays, 1, 0, 0, {0, 3}},        // 5
      {kind::kArrayOfArrays, 1, 0, 0, {4, 0}},        // 6 at depth two
      {kind::kCollectionFamily, 1, 0, 0, {0}},        // 7
      {kind::kArray, 1, 0, 0},                        // 8 empty
      {kind::kIntervalArray, 1, 0, 0, {5}},           // 9
  }));
  // An array is constant when nothing below it can vary. Array 4 holds two constant arrays and 6
  // nests 4, so both qualify, and the empty array 8 qualifies as it has no element to vary. Array
  // 5 reaches the decision through array 3, and 9 reaches it through 5. Node 2 is no array, so it
  // is in neither set.
  const bool constant[] = {true, true, false, false, true, false, true, true, true, false};
  // 5 is plain although one array holds a decision; 7 is a collection family.
  const bool plain[] = {true, true, false, true, true, true, true, false, true, false};
  for (NodeIndex i = 0; i < std::size(constant); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(k.constantArrays.test(i), constant[i]);
    EXPECT_EQ(k.plainArrays.test(i), plain[i]);
  }
}

TEST(KernelDagTest, PureFunctionsDependOnlyOnTheirOwnParameters) {
  // Function 3 uses x, which is not among its own arguments, and function 10 reads a decision, so
  // neither is pure. Functions 7, 14 and 16 read only what they declare.
  const KernelDag k(builderOf({
      {kind::kFunArg, 1, 0, 9},                  // 0 x, an enclosing function's argument
      {kind::kFunArg, 1, 0, 9},                  // 1 y
      {kind::kSum, 1, 0, 18, {0, 1}},            // 2
      {kind::kFunction, 1, 0, 18, {1, 2}},       // 3 y -> x + y
      {kind::kInteger, 1, 0, 9},                 // 4 a decision
      {kind::kFunArg, 1, -9, 9},                 // 5 z
      {kind::kAbs, 1, 0, 9, {5}},                // 6
      {kind::kFunction, 1, 0, 9, {5, 6}},        // 7 z -> |z|
      {kind::kFunArg, 1, 0, 9},                  // 8 w
      {kind::kSum, 1, 0, 18, {8, 4}},            // 9
      {kind::kFunction, 1, 0, 18, {8, 9}},       // 10 w -> w + decision
      {kind::kFunArg, 1, -5, 9},                 // 11 p
      {kind::kFunArg, 1, 0, 9},                  // 12 q
      {kind::kSum, 1, -5, 18, {11, 12}},         // 13
      {kind::kFunction, 1, -5, 18, {11, 12, 13}},  // 14 (p, q) -> p + q
      {kind::kSum, 1, -5, 5, {11}},              // 15
      {kind::kFunction, 1, -5, 5, {11, 15}},     // 16 p -> p, may be negative
  }));
  struct Case {
    NodeIndex node;
    bool pure, nonNegative;
  };
  // Function 7 counts as nonnegative from its own lower bound of 0 although z goes down to -9,
  // while 14 and 16 have a lower bound of -5. Node 6 is the body of a pure function but no
  // function itself, so the test must be false for it.
  for (const Case c : {Case{3, false, false}, Case{7, true, true}, Case{10, false, false}, Case{14, true, false},
                       Case{16, true, false}, Case{6, false, false}}) {
    SCOPED_TRACE(c.node);
    EXPECT_EQ(k.isPureFunction(c.node), c.pure);
    // The nonnegative bits are indexed by position among the functions, not by node: function 7 is
    // at position 1. Node 6 has no such position and is skipped.
    if (k.category(KernelCategory::Functions).containsNode(c.node)) {
      const std::uint32_t position = k.category(KernelCategory::Functions).indexOf(c.node);
      EXPECT_EQ(k.nonNegativePureFunctions.test(position), c.nonNegative);
    }
  }
}

TEST(KernelDagTest, StatisticsCountNodesByKindAndPriority) {
  // The six operands are two for each comparison and one for each sum. The kind counts 4, 1, 1, 1
  // and 2 add up to the nine nodes.
  EXPECT_EQ(statisticsOf(twoObjectiveModel()),
            "Kernel dag statistics:\n  nodes = 9\n  variables = 4\n  constraints = 2\n  objectives = 2\n"
            "  maxRank = 1\n  nbOperands = 6\n  integer = 4\n  constant = 1\n  geq = 1\n  leq = 1\n  sum = 2\n"
            "\nNodes by priority: 5, 4\n");
}

TEST(KernelDagTest, DescribeNodeNamesConstraintKindAndScalarBounds) {
  const KernelDag k = makeKernel({
      {kind::kInteger, 1, 0, 10},
      {kind::kLeq, 0, 1, 1, {0}, 0, false, true},
      {kind::kList, 1, 0, 0},
      {kind::kFloat, 2, -kInf, 0.125},
      {kind::kScalarSum, 2, 1e-7, 1234567},
  });
  EXPECT_EQ(k.describeNode(0), "integer [bounds: 0, 10]");
  EXPECT_EQ(k.describeNode(1), "Constraint:leq [bounds: 1, 1]");
  // The list prints no bounds although its row gives 0, 0, because only scalars show them.
  EXPECT_EQ(k.describeNode(2), "list");
  EXPECT_EQ(k.describeNode(3), "float [bounds: -inf, 0.125]");
  // Numbers are printed with six significant digits, so 1234567 is rounded to 1.23457e+06. The
  // text is for reading and cannot restore the exact bound.
  EXPECT_EQ(k.describeNode(4), "scalar_sum [bounds: 1e-07, 1.23457e+06]");
}

TEST(KernelDagTest, FormerDecisionsAreIndexedForMembership) {
  // The former decisions are given as 2, 0, out of index order, so membership must not rely on a
  // sorted list.
  const KernelDag k = makeKernel({{kind::kFloat, 2, 0, 1}, {kind::kFloat, 2, 0, 1}, {kind::kInteger, 1, 0, 1}}, {2, 0});
  EXPECT_TRUE(k.isFormerDecision(0));
  EXPECT_FALSE(k.isFormerDecision(1));
  EXPECT_TRUE(k.isFormerDecision(2));
}

}  // namespace
}  // namespace vorlan
