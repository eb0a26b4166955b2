/*
 * Builds small kernels from literal rows and checks what BasicMoveFixedFields derives from them:
 * the type of a sum, whether it is fixed, unit, free or at least one, and the records, links,
 * lists and slacks that follow for the decisions. A row's position in the spec is its node id, so
 * the numbers in children, constraints, objectives and expected lists refer to that order. The
 * first tests are tables that vary one small model; later ones share a larger model with a sum of
 * every category or build a special model inline.
 */
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "localsearch/moves/BuiltKernel.h"

namespace vorlan {
namespace basic_move_fixed_fields_test {

using testing_moves::buildKernel;
using testing_moves::KernelSpec;
using testing_moves::Row;

constexpr std::uint8_t B = KernelDag::kBooleanType;
constexpr std::uint8_t I = KernelDag::kIntegerType;
constexpr std::uint8_t F = KernelDag::kFloatType;

// Row values come in the order kind, value type, lower bound, upper bound, children, coefficients,
// constant value and checked flag; the trailing ones left out here take their defaults.
Row boolean() { return {kind::kBoolean, B, 0, 1}; }
Row integer() { return {kind::kInteger, I, 0, 10}; }
Row real() { return {kind::kFloat, F, 0, 10}; }
Row constant(std::uint8_t type, double value) { return {kind::kConstant, type, value, value, {}, {}, value}; }
// Without arguments the range is [0, 10] and unflagged, so the sum is not fixed by itself. Passing
// lo == hi together with checked is what makes it fixed.
Row sum(std::vector<NodeIndex> children, double lo = 0, double hi = 10, bool checked = false) {
  return {kind::kSum, I, lo, hi, std::move(children), {}, 0, checked};
}
// Operand order is kept as given, which matters for the ordering comparisons. The checked flag
// does not list the node as a constraint; tests that want one also fill the spec's constraints.
Row compare(NodeKind k, std::vector<NodeIndex> operands, bool checked = false) {
  return {k, B, 0, 1, std::move(operands), {}, 0, checked};
}

// Copies in index order, so comparing the result with a literal list checks the order of a
// category as well as its content.
std::vector<NodeIndex> members(const Category& category) {
  std::vector<NodeIndex> out;
  for (std::uint32_t i = 0; i < category.count(); ++i) out.push_back(category.at(i));
  return out;
}

std::vector<NodeIndex> ids(const std::vector<std::int32_t>& v) { return {v.begin(), v.end()}; }

// --- Sum types ------------------------------------------------------------

struct SumTypeCase {
  std::string name;
  NodeKind kind;
  std::vector<NodeIndex> children;  // over b0 b1 (bool), i2 (int), f3 (float), c4 (constant), s5 (a sum)
  bool boolSum, intSum, floatSum;
};

// The widest child decides: a float makes a float sum, else an integer makes an integer sum, else
// booleans make a boolean sum. Children 0, 2 and 3 together thus give a float sum. A constant, a
// nested expression or a lone child leaves the node without a type.
TEST(BasicMoveFixedFieldsTest, SumTypesFollowTheWidestDecisionKind) {
  const std::vector<SumTypeCase> cases = {
      {"two booleans", kind::kSum, {0, 1}, true, false, false},
      {"scalar sum of booleans", kind::kScalarSum, {0, 1}, true, false, false},
      {"boolean and integer", kind::kSum, {0, 2}, false, true, false},
      {"boolean, integer, float", kind::kSum, {0, 2, 3}, false, false, true},
      {"boolean and float", kind::kScalarSum, {1, 3}, false, false, true},
      {"one child only", kind::kSum, {0}, false, false, false},
      {"a constant term", kind::kSum, {0, 4}, false, false, false},
      {"an expression term", kind::kSum, {0, 5}, false, false, false},
      {"not a sum", kind::kMax, {0, 1}, false, false, false},
  };
  for (const SumTypeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Row tested{c.kind, I, 0, 10, c.children, std::vector<double>(c.children.size(), 1.0)};
    // Six rows come first, which puts the tested node at id 6 and lets its children point at ids 0
    // to 5.
    const KernelDag k = buildKernel({{boolean(), boolean(), integer(), real(), constant(I, 3), sum({0, 1}), tested}});
    const BasicMoveFixedFields fields(k);
    EXPECT_EQ(fields.isBoolSum(6), c.boolSum);
    EXPECT_EQ(fields.isIntSum(6), c.intSum);
    EXPECT_EQ(fields.isFloatSum(6), c.floatSum);
  }
}

// --- Fixed and unit sums --------------------------------------------------

struct FixedCase {
  std::string name;
  double lo, hi;
  bool checked;
  NodeKind parentKind;  // kConstant: no parent
  double other;         // the parent's constant operand
  bool constantFirst;
  bool userConstraint;
  bool fixed, unit;
};

// A sum is fixed in two ways: its range is a single value and flagged, or a constraint equates it
// with a constant. In the equality rows the range stays [0, 2], so the fixed value must come from
// the constant: 1 gives a unit sum, 2 just a fixed one.
TEST(BasicMoveFixedFieldsTest, FixedAndUnitSumsComeFromFlagsOrAnEqualityConstraint) {
  const std::vector<FixedCase> cases = {
      {"flagged single value", 2, 2, true, kind::kConstant, 0, false, false, true, false},
      {"flagged range [1, 1]", 1, 1, true, kind::kConstant, 0, false, false, true, true},
      {"range [1, 1] unflagged", 1, 1, false, kind::kConstant, 0, false, false, false, false},
      {"flagged wide range", 0, 2, true, kind::kConstant, 0, false, false, false, false},
      {"eq constraint with 1", 0, 2, false, kind::kEq, 1, false, true, true, true},
      {"eq constraint with 2", 0, 2, false, kind::kEq, 2, false, true, true, false},
      {"double eq constraint, 1 first", 0, 2, false, kind::kDoubleEq, 1, true, true, true, true},
      {"eq with 1 that is no constraint", 0, 2, false, kind::kEq, 1, false, false, false, false},
      {"geq constraint with 1", 0, 2, false, kind::kGeq, 1, false, true, false, false},
  };
  for (const FixedCase& c : cases) {
    SCOPED_TRACE(c.name);
    KernelSpec spec{{boolean(), boolean(), sum({0, 1}, c.lo, c.hi, c.checked), constant(I, c.other)}};
    if (c.parentKind != kind::kConstant) {
      spec.rows.push_back(compare(c.parentKind, c.constantFirst ? std::vector<NodeIndex>{3, 2} : std::vector<NodeIndex>{2, 3},
                                  c.userConstraint));
      // Being listed here is what counts: the same eq with 1 outside this list yields neither a
      // fixed nor a unit sum.
      if (c.userConstraint) spec.constraints = {4};
    }
    const KernelDag k = buildKernel(spec);
    const BasicMoveFixedFields fields(k);
    EXPECT_EQ(fields.isFixedSum(2), c.fixed);
    EXPECT_EQ(fields.isUnitSum(2), c.unit);
  }
}

// --- At least one ---------------------------------------------------------

struct AtLeastOneCase {
  std::string name;
  NodeKind comparison;
  std::uint8_t constantType;
  double constant;
  bool sumFirst;
  bool expected;
};

// A sum qualifies when the comparison separates 0 from the positive values. Equality and
// inequality with 0 do so in either operand order; an ordering must hold on the positive side, as
// s > 0, s >= 1 or 0 < s do, while s >= 0 tells nothing. The constant's type must fit too: integer
// comparisons take an integer or boolean constant, double ones a float.
TEST(BasicMoveFixedFieldsTest, AtLeastOneSumsAreReadFromTheComparisonWithAConstant) {
  const std::vector<AtLeastOneCase> cases = {
      {"s == 0", kind::kEq, I, 0, true, true},
      {"0 == s", kind::kEq, I, 0, false, true},
      {"s != 0", kind::kNeq, I, 0, true, true},
      {"0 != s", kind::kNeq, I, 0, false, true},
      {"s == 1", kind::kEq, I, 1, true, false},
      {"s > 0", kind::kGt, I, 0, true, true},
      {"0 > s", kind::kGt, I, 0, false, false},
      {"s >= 1", kind::kGeq, I, 1, true, true},
      {"s >= 0", kind::kGeq, I, 0, true, false},
      {"1 >= s", kind::kGeq, I, 1, false, false},
      {"0 < s", kind::kLt, I, 0, false, true},
      {"s < 0", kind::kLt, I, 0, true, false},
      {"1 <= s", kind::kLeq, I, 1, false, true},
      {"s <= 1", kind::kLeq, I, 1, true, false},
      {"boolean constant: s > false", kind::kGt, B, 0, true, true},
      {"double s != 0.0", kind::kDoubleNeq, F, 0, true, true},
      {"double 0.0 != s", kind::kDoubleNeq, F, 0, false, true},
      {"double s > 0.0", kind::kDoubleGt, F, 0, true, true},
      {"double 0.0 > s", kind::kDoubleGt, F, 0, false, false},
      {"double 0.0 < s", kind::kDoubleLt, F, 0, false, true},
      {"double s < 0.0", kind::kDoubleLt, F, 0, true, false},
      {"double s >= 0.0", kind::kDoubleGeq, F, 0, true, false},
      {"double s != 1.0", kind::kDoubleNeq, F, 1, true, false},
      {"integer s > 0.0", kind::kGt, F, 0, true, false},
      {"double s > 0 (integer constant)", kind::kDoubleGt, I, 0, true, false},
  };
  for (const AtLeastOneCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The comparison is node 4 and is not listed as a constraint, so an equality cannot turn the
    // sum into a fixed one.
    const KernelDag k = buildKernel({{boolean(), boolean(), sum({0, 1}), constant(c.constantType, c.constant),
                                      compare(c.comparison, c.sumFirst ? std::vector<NodeIndex>{2, 3}
                                                                       : std::vector<NodeIndex>{3, 2})}});
    const BasicMoveFixedFields fields(k);
    EXPECT_EQ(fields.isAtLeastOneSum(2), c.expected);
  }
}

struct AtLeastOneGuardCase {
  std::string name;
  Row tested;  // node 2, compared s >= 1 (or s > 0.0 for a float node) by node 4
  bool userConstraint;
  bool expected;
};

// The comparison has an accepted form in these cases, so the result depends on node 2 and the
// constraint list alone. For a float node a lower bound of 1e-7 still counts as zero and 0.5 does
// not; an integer bound of 1 already makes s >= 1 true by itself.
TEST(BasicMoveFixedFieldsTest, AtLeastOneNeedsANonPositiveLowerBoundAndNoConstraintParent) {
  const std::vector<AtLeastOneGuardCase> cases = {
      {"plain", sum({0, 1}), false, true},
      {"comparison is a user constraint", sum({0, 1}), true, false},
      {"integer lower bound 1", sum({0, 1}, 1, 2), false, false},
      {"fixed sum", sum({0, 1}, 0, 0, true), false, false},
      {"float lower bound within tolerance", {kind::kSum, F, 1e-7, 2, {0, 1}}, false, true},
      {"float lower bound 0.5", {kind::kSum, F, 0.5, 2, {0, 1}}, false, false},
      {"constant", constant(I, 0), false, false},
  };
  for (const AtLeastOneGuardCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A float node gets s > 0.0 with a float constant, the others s >= 1 with an integer one. A
    // mismatch would be refused for its type and hide the guard under test.
    const bool isFloat = c.tested.valueType == F;
    KernelSpec spec{{boolean(), boolean(), c.tested, constant(isFloat ? F : I, isFloat ? 0 : 1),
                     compare(isFloat ? kind::kDoubleGt : kind::kGeq, {2, 3}, c.userConstraint)}};
    if (c.userConstraint) spec.constraints = {4};
    const KernelDag k = buildKernel(spec);
    const BasicMoveFixedFields fields(k);
    EXPECT_EQ(fields.isAtLeastOneSum(2), c.expected);
  }
}

// --- Categories and records -----------------------------------------------

// One sum of every category and one comparison of each numeric type:
//   0-5 booleans, 6-7 integers, 8 float, 9 int constant 1, 10 double constant 4
//   11 sum(0, 1) under 19 = geq(11, 9), no constraint       at least one
//   12 sum(1, 2)                                            free boolean
//   13 sum(2, 3) flagged [2, 2]                             fixed boolean
//   14 sum(3, 4) flagged [1, 1]                             unit boolean
//   15 sum(0, 8) flagged [3, 3]                             fixed float
//   16 sum(6, 8)                                            free float
//   17 sum(5, 6) flagged [1, 1]                             fixed integer
//   18 sum(6, 7)                                            free integer
//   19 geq(11, 9)                                           integer comparison
//   20 double_leq(8, 10)                                    double comparison
KernelSpec everyCategory() {
  // The ids listed above hold while the row order stays as it is. A row inserted in the middle
  // shifts the children and the expected lists of the tests that use this model; one appended at
  // the end does not.
  return {{boolean(), boolean(), boolean(), boolean(), boolean(), boolean(), integer(), integer(), real(),
           constant(I, 1), constant(F, 4), sum({0, 1}), sum({1, 2}), sum({2, 3}, 2, 2, true),
           sum({3, 4}, 1, 1, true), sum({0, 8}, 3, 3, true), sum({6, 8}), sum({5, 6}, 1, 1, true), sum({6, 7}),
           compare(kind::kGeq, {11, 9}), compare(kind::kDoubleLeq, {8, 10})}};
}

TEST(BasicMoveFixedFieldsTest, EveryNodeLandsInItsCategoryAndAggregatesKeepTheirOrder) {
  const KernelDag k = buildKernel(everyCategory());
  const BasicMoveFixedFields f(k);
  using V = std::vector<NodeIndex>;
  EXPECT_EQ(members(f.atLeastOneBoolSums()), V{11});
  EXPECT_EQ(members(f.freeBoolSums()), V{12});
  EXPECT_EQ(members(f.fixedBoolSums()), V{13});
  EXPECT_EQ(members(f.unitBoolSums()), V{14});
  EXPECT_EQ(members(f.fixedFloatSums()), V{15});
  EXPECT_EQ(members(f.freeFloatSums()), V{16});
  EXPECT_EQ(members(f.fixedIntSums()), V{17});
  EXPECT_EQ(members(f.freeIntSums()), V{18});
  EXPECT_EQ(members(f.integerComparisons()), V{19});
  EXPECT_EQ(members(f.doubleComparisons()), V{20});
  EXPECT_EQ(members(f.notFixedBoolSums()), (V{11, 12}));
  EXPECT_EQ(members(f.fixedOrUnitBoolSums()), (V{13, 14}));
  EXPECT_EQ(members(f.sumsOfBools()), (V{11, 12, 13, 14}));
  // Fixed 17 precedes free 18 here, the reverse of the free-first order inside a decision's
  // record.
  EXPECT_EQ(members(f.intSums()), (V{17, 18}));
  EXPECT_EQ(members(f.floatSums()), (V{15, 16}));
}

// A record files the sums over its decision by the type of the sum, not of the decision, and keeps
// next to them the decision's index among each sum's children. The position lists run parallel to
// the sum lists, so both must be kept in the same order.
TEST(BasicMoveFixedFieldsTest, RecordsListFreeSumsFirstWithTheDecisionsPositions) {
  const KernelDag k = buildKernel(everyCategory());
  const BasicMoveFixedFields f(k);
  ASSERT_EQ(f.decisionRecords().size(), 9u);
  for (std::uint32_t i = 0; i < 9; ++i) {
    EXPECT_EQ(f.decisionRecords()[i].node, i);
    EXPECT_EQ(f.decisionRecords()[i].index, i);
  }
  using V = std::vector<NodeIndex>;
  using P = std::vector<std::uint32_t>;
  const DecisionSumRecord& b2 = f.recordOf(2);  // free 12 at 1, fixed 13 at 0
  EXPECT_EQ(ids(b2.boolSums), (V{12, 13}));
  EXPECT_EQ(b2.boolSumPositions, (P{1, 0}));
  EXPECT_EQ(b2.nbFreeBoolSums, 1);
  EXPECT_EQ(b2.nbFixedBoolSums, 1u);
  const DecisionSumRecord& b3 = f.recordOf(3);  // fixed 13 at 1, unit 14 at 0
  EXPECT_EQ(ids(b3.boolSums), (V{13, 14}));
  EXPECT_EQ(b3.boolSumPositions, (P{1, 0}));
  EXPECT_EQ(b3.nbFreeBoolSums, 0);
  // The unit sum 14 counts as fixed, which gives 2 together with the flagged 13.
  EXPECT_EQ(b3.nbFixedBoolSums, 2u);
  const DecisionSumRecord& b0 = f.recordOf(0);  // at least one 11, fixed float 15
  EXPECT_EQ(ids(b0.boolSums), V{11});
  EXPECT_EQ(ids(b0.floatSums), V{15});
  EXPECT_EQ(b0.nbFixedFloatSums, 1u);
  const DecisionSumRecord& b5 = f.recordOf(5);  // a boolean in an integer sum
  EXPECT_TRUE(b5.boolSums.empty());
  EXPECT_EQ(ids(b5.intSums), V{17});
  EXPECT_EQ(b5.intSumPositions, P{0});
  EXPECT_EQ(b5.nbFixedIntSums, 1u);
  const DecisionSumRecord& i6 = f.recordOf(6);
  // 18 = sum(6, 7) is free and holds 6 at position 0; 17 = sum(5, 6) is fixed and holds it at 1.
  // The free one goes first although its id is larger.
  EXPECT_EQ(ids(i6.intSums), (V{18, 17}));
  EXPECT_EQ(i6.intSumPositions, (P{0, 1}));
  EXPECT_EQ(i6.nbFreeIntSums, 1);
  EXPECT_EQ(i6.nbFixedIntSums, 1u);
  EXPECT_EQ(ids(i6.floatSums), V{16});
  EXPECT_EQ(i6.nbFreeFloatSums, 1);
  const DecisionSumRecord& f8 = f.recordOf(8);
  EXPECT_EQ(ids(f8.floatSums), (V{16, 15}));
  EXPECT_EQ(f8.floatSumPositions, (P{1, 1}));
}

// The packed links of every node: a decision's boolean sums and positions
// in its record's order, flagged when one is fixed; none for the others.
TEST(BasicMoveFixedFieldsTest, PackedBooleanSumLinksFollowTheRecords) {
  const KernelDag k = buildKernel(everyCategory());
  const BasicMoveFixedFields f(k);
  struct Expected {
    NodeIndex node;
    std::vector<std::uint32_t> sums;
    std::vector<std::uint32_t> positions;
    bool inFixedSum;
  };
  // Decisions 5 and 6 sit in integer and float sums alone and node 12 is no decision, so their
  // slices are empty, yet asking for them is valid.
  const std::vector<Expected> cases = {
      {0, {11}, {0}, false},          {2, {12, 13}, {1, 0}, true}, {3, {13, 14}, {1, 0}, true},
      {5, {}, {}, false},             {6, {}, {}, false},         {12, {}, {}, false},
  };
  for (const Expected& c : cases) {
    SCOPED_TRACE(c.node);
    const BoolSumLinks& links = f.boolSumLinksOf(c.node);
    EXPECT_EQ(links.inFixedSum, c.inFixedSum);
    ASSERT_EQ(links.count, c.sums.size());
    // The links of all nodes share one array; the slice must end inside it before its entries are
    // read.
    ASSERT_LE(links.first + links.count, f.boolSumLinks().size());
    for (std::uint32_t j = 0; j < links.count; ++j) {
      EXPECT_EQ(f.boolSumLinks()[links.first + j].sum, c.sums[j]);
      EXPECT_EQ(f.boolSumLinks()[links.first + j].position, c.positions[j]);
    }
  }
  // Every decision agrees with its record.
  for (const DecisionSumRecord& r : f.decisionRecords()) {
    const BoolSumLinks& links = f.boolSumLinksOf(r.node);
    ASSERT_EQ(links.count, r.boolSums.size()) << r.node;
    EXPECT_EQ(links.inFixedSum, r.nbFixedBoolSums > 0) << r.node;
    for (std::uint32_t j = 0; j < links.count; ++j) {
      EXPECT_EQ(f.boolSumLinks()[links.first + j].sum, static_cast<std::uint32_t>(r.boolSums[j])) << r.node;
      EXPECT_EQ(f.boolSumLinks()[links.first + j].position, r.boolSumPositions[j]) << r.node;
    }
  }
}

// A decision is free with no fixed sum of its own type, single with one and multi with more;
// movable joins the first two in id order. Boolean 0 lies in the fixed float sum 15 and boolean 5
// in the fixed integer sum 17, but both are free because they have no fixed boolean sum.
TEST(BasicMoveFixedFieldsTest, DecisionsAreListedByTheirNumberOfFixedSums) {
  const KernelDag k = buildKernel(everyCategory());
  const BasicMoveFixedFields f(k);
  using V = std::vector<NodeIndex>;
  EXPECT_EQ(f.freeBools(), (V{0, 1, 5}));
  EXPECT_EQ(f.singleFixedBools(), (V{2, 4}));
  EXPECT_EQ(f.multiFixedBools(), V{3});
  EXPECT_EQ(f.movableBools(), (V{0, 1, 2, 4}));
  EXPECT_EQ(f.freeInts(), V{7});
  EXPECT_EQ(f.singleFixedInts(), V{6});
  EXPECT_TRUE(f.multiFixedInts().empty());
  EXPECT_EQ(f.movableInts(), (V{6, 7}));
  EXPECT_TRUE(f.freeFloats().empty());
  EXPECT_EQ(f.singleFixedFloats(), V{8});
  EXPECT_EQ(f.movableFloats(), V{8});
  EXPECT_TRUE(f.hasMovableBools());
  EXPECT_TRUE(f.hasMovableInts());
  EXPECT_TRUE(f.hasMovableFloats());
}

// The sum keeps the wide default range without a flag, so the equality alone makes it unit. Node 3
// refers forward to constant 4, and the second brace of the spec lists node 3 as a constraint.
TEST(BasicMoveFixedFieldsTest, UnitEqualityConstraintMakesAUnitSumOfSingleFixedDecisions) {
  // 3 = eq(2, 4) is a user constraint against the constant 1.
  const KernelDag k =
      buildKernel({{boolean(), boolean(), sum({0, 1}), compare(kind::kEq, {2, 4}, true), constant(I, 1)}, {3}});
  const BasicMoveFixedFields f(k);
  EXPECT_EQ(members(f.unitBoolSums()), std::vector<NodeIndex>{2});
  // Unit sums are kept apart from fixedBoolSums, but the decisions' counts of fixed sums include
  // them.
  EXPECT_EQ(f.fixedBoolSums().count(), 0u);
  EXPECT_EQ(f.recordOf(0).nbFixedBoolSums, 1u);
  EXPECT_EQ(f.recordOf(1).nbFixedBoolSums, 1u);
  EXPECT_EQ(f.singleFixedBools(), (std::vector<NodeIndex>{0, 1}));
}

// The test s >= 1 separates nothing when s cannot fall below 1, so at lo = 1 the sum is plain
// free.
TEST(BasicMoveFixedFieldsTest, ACoveredSumWithAPositiveLowerBoundIsOnlyFree) {
  // 2 = sum(0, 1) is the first operand of 4 = geq(2, 3), 3 the constant 1.
  for (const double lo : {0.0, 1.0}) {
    SCOPED_TRACE(lo);
    const KernelDag k =
        buildKernel({{boolean(), boolean(), sum({0, 1}, lo, 2), constant(I, 1), compare(kind::kGeq, {2, 3})}});
    const BasicMoveFixedFields f(k);
    EXPECT_EQ(f.atLeastOneBoolSums().count(), lo == 0 ? 1u : 0u);
    EXPECT_EQ(f.freeBoolSums().count(), lo == 0 ? 0u : 1u);
    EXPECT_EQ(members(f.notFixedBoolSums()), std::vector<NodeIndex>{2});
  }
}

TEST(BasicMoveFixedFieldsTest, MovableFlagsNeedAFreeSumAndAtMostOneFixedOne) {
  // Both booleans lie in two fixed sums (3, 4) and one free sum (2).
  const KernelDag blocked = buildKernel(
      {{boolean(), boolean(), sum({0, 1}), sum({0, 1}, 1, 1, true), sum({0, 1}, 2, 2, true)}});
  // The free sum does not help: with two fixed sums over each boolean both are multi fixed, and no
  // movable boolean remains.
  const BasicMoveFixedFields f(blocked);
  EXPECT_FALSE(f.hasMovableBools());
  EXPECT_TRUE(f.movableBools().empty());
  EXPECT_EQ(f.multiFixedBools(), (std::vector<NodeIndex>{0, 1}));
  // No fixed sum of a type: its flag holds even without any sum.
  EXPECT_TRUE(f.hasMovableInts());
  EXPECT_TRUE(f.hasMovableFloats());
  const KernelDag lonely = buildKernel({{boolean(), boolean()}});
  EXPECT_TRUE(BasicMoveFixedFields(lonely).hasMovableBools());
}

// A fixed sum gets a slack when exactly one of its decisions has no other parent. Several
// candidates give none, as for sum 3 with three and sum 15 with two.
TEST(BasicMoveFixedFieldsTest, FixedSumsWithOnePrivateDecisionGetASlack) {
  // 3 = unit sum of 0, 1, 2 each used only by it: three candidates, no slack.
  // 7 = unit sum of 4, 5, 6 where 4 and 5 also sit in sum 8: slack at 6.
  // 11 = fixed integer sum of 9, 10; 9 is also in sum 12: slack at 10.
  // 15 = fixed float sum of 13, 14, both private: no slack.
  const KernelDag k = buildKernel(
      {{boolean(), boolean(), boolean(), sum({0, 1, 2}, 1, 1, true), boolean(), boolean(), boolean(),
        sum({4, 5, 6}, 1, 1, true), sum({4, 5}), integer(), integer(), sum({9, 10}, 4, 4, true), sum({5, 9}),
        real(), real(), {kind::kSum, F, 2, 2, {13, 14}, {}, 0, true}}});
  const BasicMoveFixedFields f(k);
  // The second number of a slack is the private decision's position among the sum's children, not
  // its id: decision 6 is child 2 of sum 7.
  EXPECT_TRUE(f.unitSumSlacks() == (std::vector<SumSlack>{{7, 2}}));
  EXPECT_TRUE(f.fixedIntSumSlacks() == (std::vector<SumSlack>{{11, 1}}));
  EXPECT_TRUE(f.fixedFloatSumSlacks().empty());
}

// Sum 2 is a unit sum of 0 and 1. If the objective counted as a parent, 1 would be the one private
// decision and the slack {2, 1} would appear.
TEST(BasicMoveFixedFieldsTest, ParentsAboveLevelZeroDoNotShareADecision) {
  // Decision 0 also feeds the objective 4; only its level-0 parent counts.
  KernelSpec spec{{boolean(), boolean(), sum({0, 1}, 1, 1, true), boolean(), sum({0, 3})}};
  spec.objectives = {4};
  spec.directions = {0};
  spec.nbPriorities = 1;
  const KernelDag k = buildKernel(spec);
  const BasicMoveFixedFields f(k);
  EXPECT_TRUE(f.unitSumSlacks().empty());  // 0 and 1 are both private at level 0
  // The row is appended as node 5, so the ids already used in the spec stay valid. With 1 shared,
  // 0 is the one candidate left, at position 0.
  spec.rows.push_back(sum({1, 3}, 0, 2, true));  // 1 gets a second level-0 parent
  const KernelDag k2 = buildKernel(spec);
  EXPECT_TRUE(BasicMoveFixedFields(k2).unitSumSlacks() == (std::vector<SumSlack>{{2, 0}}));
}

// Coefficients of a maximized objective are negated, so both directions read as minimization: 3
// and 2 become -3 and -2. x0 also occurs in the second objective with 1 but keeps -3; x2 occurs
// there alone and gets 1.
TEST(BasicMoveFixedFieldsTest, TheFirstObjectiveGivingACoefficientWins) {
  // Objective 0 maximizes 3 x0 + 2 x1 (node 3); objective 1 minimizes x0 + x2 (node 4).
  KernelSpec spec{{integer(), integer(), real(), {kind::kScalarSum, I, -100, 100, {0, 1}, {3, 2}}, sum({0, 2})}};
  spec.objectives = {3, 4};
  spec.directions = {1, 0};
  spec.nbPriorities = 2;
  const KernelDag k = buildKernel(spec);
  const BasicMoveFixedFields f(k);
  // Decisions in order: integers 0, 1, then float 2.
  EXPECT_EQ(f.objectiveCoefficients(), (std::vector<double>{-3, -2, 1}));
}

}  // namespace
}  // namespace vorlan
