/*
 * Checks how the registry holds the dimension elements of a route model: which ones are equal and
 * merge, which lists they serve, and how the questions about one list walk through its dimensions.
 * Elements go in through addOrMerge, which returns the held element, whether new or merged into;
 * attach then ties them to lists, linkToBases records who depends on whom, and setUpTimeLags
 * prepares the lag lookups. Tests on single elements use made-up node numbers, while the fixture
 * puts a registry on a small kernel model. Scripted dimensions with a call log and a visitor that
 * writes text lines make the order of calls visible.
 */
#include "localsearch/routing/RoutingDimensions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "core/TraceContext.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/FamilyModel.h"
#include "localsearch/kernel/functions/SubDagFunctionBuilder.h"
#include "localsearch/routing/DimensionElements.h"
#include "model/NodeKinds.h"

namespace vorlan::routing_dimensions_test {

using testing_family::boolRow;
using testing_family::intOf;
using testing_family::listRow;
using testing_family::Row;
using E = DimensionElementFixedFields;

// An unset node field. Whether an unset field blocks equality depends on the field, which the case
// tables below spell out.
constexpr NodeIndex kAbsent = E::kAbsent;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Three lists; families {L0, L1} and {L1, L2}, each under a disjoint
// constraint; two expressions of the same shape over L0 and L1 (and
// another shape over L1); two constraints and one plain sum.
constexpr NodeIndex kL0 = 0;
// These constants are positions in rows(): inserting or moving a row there shifts the numbers
// here, and the operands written as bare numbers too.
constexpr NodeIndex kL1 = 1;
constexpr NodeIndex kL2 = 2;
// The gaps after the two families, 4 and 6, are their disjoint constraints.
constexpr NodeIndex kF0 = 3;
constexpr NodeIndex kF1 = 5;
// The constant 1, shared as an operand by the sums, the product and the right side of both
// constraints.
constexpr NodeIndex kOne = 7;
constexpr NodeIndex kShiftedCount0 = 9;   // count(L0) + 1
constexpr NodeIndex kShiftedCount1 = 11;  // count(L1) + 1
constexpr NodeIndex kScaledCount1 = 12;   // count(L1) * 1
// count(L0) + 1 <= 1, which holds when L0 is empty; the next one says the same of L1.
constexpr NodeIndex kConstraintA = 13;
constexpr NodeIndex kConstraintB = 14;
// count(L0) + count(L1), an expression not marked as a constraint. Tests use it as the output that
// is not one.
constexpr NodeIndex kPlain = 15;

// A row's position is its node index, and operands point to earlier rows. The trailing true marks
// the rows that are constraints.
std::vector<Row> rows() {
  return {
      listRow(5),                                                   // 0 L0
      listRow(5),                                                   // 1 L1
      listRow(5),                                                   // 2 L2
      Row{kind::kCollectionFamily, testing_family::kInt, 0, 0, {kL0, kL1}},  // 3 F0
      Row{kind::kDisjoint, testing_family::kBool, 0, 1, {kF0}, {}, 0, 0, true},
      Row{kind::kCollectionFamily, testing_family::kInt, 0, 0, {kL1, kL2}},  // 5 F1
      Row{kind::kDisjoint, testing_family::kBool, 0, 1, {kF1}, {}, 0, 0, true},
      Row{kind::kConstant, testing_family::kInt, 1, 1, {}, {}, 1},  // 7
      intOf(kind::kCount, {kL0}),                                   // 8
      intOf(kind::kSum, {8, kOne}),                                 // 9
      intOf(kind::kCount, {kL1}),                                   // 10
      intOf(kind::kSum, {10, kOne}),                                // 11
      intOf(kind::kProduct, {10, kOne}),                            // 12
      Row{kind::kLeq, testing_family::kBool, 0, 1, {9, kOne}, {}, 0, 0, true},   // 13
      Row{kind::kLeq, testing_family::kBool, 0, 1, {11, kOne}, {}, 0, 0, true},  // 14
      intOf(kind::kSum, {8, 10}),                                   // 15
  };
}

// Members are built in the order declared, so the model exists before the registry that refers to
// its kernel. Each test gets a new fixture and starts with an empty registry.
struct RoutingDimensionsTest : ::testing::Test {
  testing_family::Model model{rows()};
  RoutingDimensions registry{*model.kernel};
  RandomGenerator random{7};
};

// A dimension whose answers the test sets; it records its calls in `log`.
struct ScriptedDimension final : DimensionFixedFields {
  // The code is what kind() reports. Without a vector for the calls, nothing is recorded.
  explicit ScriptedDimension(int code, std::vector<std::string>* calls = nullptr) : code(code), log(calls) {}

  // Keeps several scripted dimensions of one kind apart: addOrMerge finds no equal element, so
  // each is held on its own.
  bool equals(const E& /*other*/) const override { return false; }
  void mergeInto(E& /*existing*/) const override {}
  int kind() const noexcept override { return code; }
  void accept(DimensionElementVisitor& /*visitor*/, const DimensionListsOf& /*listsOf*/) const override {}
  bool hasExtraVariables() const noexcept override { return extra; }
  // Logs the length of the content received, which shows whether the registry passed the given
  // content or the list's own.
  DimensionValue evaluate(Dag& /*dag*/, NodeIndex /*list*/, std::span<const std::int64_t> content,
                          const RoutingDimensions& /*registry*/) const override {
    record("evaluate " + name + " " + std::to_string(content.size()));
    return value;
  }
  // Logs a different word than evaluate, so a test can tell which of the two the registry called.
  DimensionValue evaluateCurrent(Dag& /*dag*/, NodeIndex /*list*/, const RoutingDimensions& /*r*/) const override {
    record("current " + name);
    return value;
  }
  bool isDirectlyEvaluated() const noexcept override { return direct; }
  bool allOutputsAreConstraints(const KernelDag& /*kernel*/) const override { return constraintsOnly; }
  // While output is left at kAbsent, this answers true for kAbsent itself; set output when that
  // question matters.
  bool isOutput(NodeIndex node) const noexcept override { return node == output; }
  bool adjustExtraVariables(Dag& /*dag*/, RandomGenerator& /*random*/, NodeIndex /*list*/,
                            const RoutingDimensions& /*registry*/) override {
    record("adjust " + name);
    return adjusts;
  }
  bool isInactive() const noexcept override { return inactive; }

  // Can be const because the log lies outside the object; the evaluation methods that call it are
  // const too.
  void record(const std::string& call) const {
    if (log != nullptr) log->push_back(call);
  }

  int code;
  // Not owned. The tests keep the vector in their body, while the fixture's registry lives on
  // until the fixture is destroyed, so nothing may be recorded during destruction.
  std::vector<std::string>* log;
  std::string name;
  DimensionValue value;
  // With these defaults a dimension is active, is not directly evaluated, and has outputs that are
  // not all constraints.
  bool direct = false;
  bool constraintsOnly = false;
  bool inactive = false;
  bool adjusts = false;
  bool extra = false;
  NodeIndex output = kAbsent;
};

// Registers the element and returns the held one under its own type. The cast holds because
// elements of different kinds are not equal, so a merge ends in an element of the same kind. After
// a merge the result is not the object passed in.
template <class T>
T* add(RoutingDimensions& registry, std::unique_ptr<T> element) {
  return static_cast<T*>(registry.addOrMerge(std::move(element)));
}

// Leaves the three index arrays unset; a test that needs them sets them on the result.
std::unique_ptr<ArrayDistancesFixedFields> arrays(NodeIndex matrix, NodeIndex start = kAbsent,
                                                   NodeIndex end = kAbsent) {
  auto a = std::make_unique<ArrayDistancesFixedFields>();
  a->matrix = matrix;
  a->startDistArray = start;
  a->endDistArray = end;
  return a;
}

// --- Equality and merge per kind

// Elements built with their defaults: equal exactly to those of their own
// kind, except the sub-DAG dimensions, which equal nothing.
TEST(DimensionElementsTest, EqualityFirstComparesTheKinds) {
  // Unrooted functions are left out, because they need a kernel and a definition to be built.
  std::vector<std::unique_ptr<E>> elements;
  elements.push_back(std::make_unique<ArrayDistancesFixedFields>());
  elements.push_back(std::make_unique<TimeWindowsFixedFields>());
  elements.push_back(std::make_unique<LatenessFixedFields>());
  elements.push_back(std::make_unique<SubDagDimensionFixedFields>());
  elements.push_back(std::make_unique<PickUpAndDeliveryWeightFixedFields>());
  for (const auto& a : elements) {
    for (const auto& b : elements) {
      // Of the 25 ordered pairs, four are equal: each element with itself, except the sub-DAG
      // dimension, which does not even equal itself.
      const bool expected = a->kind() == b->kind() && a->kind() != E::kSubDagDimension;
      EXPECT_EQ(a->equals(*b), expected) << a->kind() << " vs " << b->kind();
    }
  }
  const int kinds[] = {elements[0]->kind(), elements[1]->kind(), elements[2]->kind(), elements[3]->kind(),
                       elements[4]->kind()};
  // Pins the numeric values of the kinds, so that renumbering them fails here.
  EXPECT_EQ(std::vector<int>(std::begin(kinds), std::end(kinds)), (std::vector<int>{0, 1, 2, 3, 5}));
}

// The matrix and its index array must agree exactly, and an absent one differs from a set one. The
// start and end arrays are compared just where both sides have them, so "start absent" is equal
// despite its start index of 99.
TEST(DimensionElementsTest, ArrayDistancesAreEqualWhenTheirArraysAreCompatible) {
  struct Case {
    const char* name;
    NodeIndex matrix, index, start, startIndex, end, endIndex;
    bool equal;
  };
  // Against matrix 10, index 11, start 12 (indexed by 13), no end.
  const Case cases[] = {
      {"same", 10, 11, 12, 13, kAbsent, kAbsent, true},
      {"end added", 10, 11, 12, 13, 14, 15, true},
      {"start absent", 10, 11, kAbsent, 99, 14, 15, true},
      {"other matrix", 20, 11, 12, 13, kAbsent, kAbsent, false},
      {"other index array", 10, 21, 12, 13, kAbsent, kAbsent, false},
      {"no index array", 10, kAbsent, 12, 13, kAbsent, kAbsent, false},
      {"other start", 10, 11, 22, 13, kAbsent, kAbsent, false},
      {"other start index", 10, 11, 12, 23, kAbsent, kAbsent, false},
  };
  ArrayDistancesFixedFields base;
  base.matrix = 10;
  base.matrixIndexArray = 11;
  base.startDistArray = 12;
  base.startIndexArray = 13;
  for (const Case& c : cases) {
    ArrayDistancesFixedFields other;
    other.matrix = c.matrix;
    other.matrixIndexArray = c.index;
    other.startDistArray = c.start;
    other.startIndexArray = c.startIndex;
    other.endDistArray = c.end;
    other.endIndexArray = c.endIndex;
    // Asked both ways, since the answer must not depend on which of the two is already in the
    // registry.
    EXPECT_EQ(other.equals(base), c.equal) << c.name;
    EXPECT_EQ(base.equals(other), c.equal) << c.name;
  }
  // Both ends present: the end index arrays must agree too.
  ArrayDistancesFixedFields a;
  ArrayDistancesFixedFields b;
  // Neither side has start distances and the end arrays agree, so the end index arrays 3 and 4
  // alone make the difference.
  a.matrix = b.matrix = 1;
  a.endDistArray = b.endDistArray = 2;
  a.endIndexArray = 3;
  b.endIndexArray = 4;
  EXPECT_FALSE(a.equals(b));
}

// One side brings the start distances and the other the end distances. Merging leaves one element
// with both, and the pointer from the first registration stays valid.
TEST_F(RoutingDimensionsTest, ArrayDistancesWithStartAndEndMergeIntoTheFirst) {
  ArrayDistancesFixedFields* first = add(registry, arrays(10, 12));
  // Written through the returned pointer, which reaches the element held by the registry.
  first->startIndexArray = 13;
  auto second = arrays(10, kAbsent, 14);
  second->endIndexArray = 15;
  // If the merge copied this index without its array, the check for 13 below would fail.
  second->startIndexArray = 99;  // ignored: it has no start distances
  EXPECT_EQ(add(registry, std::move(second)), first);
  ASSERT_EQ(registry.elements().size(), 1u);
  EXPECT_EQ(first->startDistArray, 12u);
  EXPECT_EQ(first->startIndexArray, 13u);
  EXPECT_EQ(first->endDistArray, 14u);
  EXPECT_EQ(first->endIndexArray, 15u);
  // Another matrix is another element.
  EXPECT_NE(add(registry, arrays(20, 12)), first);
  EXPECT_EQ(registry.countOfKind(E::kArrayDistances), 2u);
}

// Earliest starts, durations, the constant and the distances must match exactly. The latest start
// and latest end are compared just where both sides set them, because a merge can fill in the
// missing one.
TEST(DimensionElementsTest, TimeWindowsCompareTheirArraysAndDistances) {
  ArrayDistancesFixedFields distancesA;
  ArrayDistancesFixedFields distancesB;
  TimeWindowsFixedFields base;
  base.earliestStartArray = 1;
  base.durationArray = 2;
  base.latestEndArray = 3;
  base.constantDuration = 5;
  base.arrayDistances = &distancesA;
  struct Case {
    const char* name;
    // Receives a copy of the base's fields and a second distances element to point to. The lambdas
    // capture nothing, so they convert to this function pointer.
    void (*change)(TimeWindowsFixedFields&, ArrayDistancesFixedFields&);
    bool equal;
  };
  const Case cases[] = {
      {"same", [](TimeWindowsFixedFields&, ArrayDistancesFixedFields&) {}, true},
      {"latest start added", [](TimeWindowsFixedFields& t, ArrayDistancesFixedFields&) { t.latestStartArray = 4; },
       true},
      {"latest end absent", [](TimeWindowsFixedFields& t, ArrayDistancesFixedFields&) { t.latestEndArray = kAbsent; },
       true},
      {"other latest end", [](TimeWindowsFixedFields& t, ArrayDistancesFixedFields&) { t.latestEndArray = 9; },
       false},
      {"other earliest", [](TimeWindowsFixedFields& t, ArrayDistancesFixedFields&) { t.earliestStartArray = 9; },
       false},
      {"no duration", [](TimeWindowsFixedFields& t, ArrayDistancesFixedFields&) { t.durationArray = kAbsent; },
       false},
      {"other constant", [](TimeWindowsFixedFields& t, ArrayDistancesFixedFields&) { t.constantDuration = 6; },
       false},
      {"other distances",
       [](TimeWindowsFixedFields& t, ArrayDistancesFixedFields& other) { t.arrayDistances = &other; }, false},
  };
  for (const Case& c : cases) {
    TimeWindowsFixedFields t;
    t.earliestStartArray = base.earliestStartArray;
    t.durationArray = base.durationArray;
    t.latestEndArray = base.latestEndArray;
    t.constantDuration = base.constantDuration;
    t.arrayDistances = base.arrayDistances;
    // Changes one field of an otherwise identical element, so each result can be traced to that
    // field.
    c.change(t, distancesB);
    EXPECT_EQ(t.equals(base), c.equal) << c.name;
    EXPECT_EQ(base.equals(t), c.equal) << c.name;
  }
  // mergeInto does not check equality: these two differ in their latest end, 8 against 3, and
  // would not be merged by the registry. It fills the absent latest start with 4 and leaves the 3
  // in place.
  TimeWindowsFixedFields more;
  more.earliestStartArray = 1;
  more.durationArray = 2;
  more.latestStartArray = 4;
  more.latestEndArray = 8;  // base keeps its own
  more.constantDuration = 5;
  more.arrayDistances = &distancesA;
  more.mergeInto(base);
  EXPECT_EQ(base.latestStartArray, 4u);
  EXPECT_EQ(base.latestEndArray, 3u);
}

// Nodes fill gaps, while bounds shrink: both limits have to hold after a merge, so the smaller one
// is kept. NaN means no bound and gives way to any number.
TEST(DimensionElementsTest, LatenessMergesNodesAndKeepsTheSmallerBounds) {
  TimeWindowsFixedFields windows;
  struct Case {
    double existing, added, merged;
  };
  const Case cases[] = {{100, 80, 80}, {80, 100, 80}, {kNaN, 80, 80}, {80, kNaN, 80}, {kNaN, kNaN, kNaN}};
  for (const Case& c : cases) {
    LatenessFixedFields existing;
    LatenessFixedFields added;
    existing.timeWindows = added.timeWindows = &windows;
    existing.horizon = c.existing;
    added.horizon = c.added;
    // Swapped on purpose: in the first case the horizon merges 80 into 100 and the duration merges
    // 100 into 80, and both must end at 80.
    existing.maxDuration = c.added;  // the same rule, the other way round
    added.maxDuration = c.existing;
    ASSERT_TRUE(added.equals(existing)) << "the bounds are not compared";
    added.mergeInto(existing);
    // Two NaN count as the same here, which == would deny; the last case, with no bound on either
    // side, needs it.
    const auto same = [](double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; };
    EXPECT_TRUE(same(existing.horizon, c.merged)) << c.existing << " " << c.added << " -> " << existing.horizon;
    EXPECT_TRUE(same(existing.maxDuration, c.merged)) << existing.maxDuration;
  }
  LatenessFixedFields existing;
  LatenessFixedFields added;
  existing.timeWindows = added.timeWindows = &windows;
  // The seven nodes are numbered 1 to 7 in the order of the check below, so a value copied into
  // the wrong field shows at once. Field 1 is set on both sides with the same number, which does
  // not prevent the merge.
  existing.perVisitLatenessNode = 1;
  existing.waitingArray = 6;
  added.homeLatenessNode = 2;
  added.durationExcessNode = 3;
  added.durationNode = 4;
  added.departureDecision = 5;
  added.extraNode = 7;
  added.perVisitLatenessNode = 1;
  ASSERT_TRUE(added.equals(existing));
  added.mergeInto(existing);
  EXPECT_EQ((std::vector<NodeIndex>{existing.perVisitLatenessNode, existing.homeLatenessNode,
                                    existing.durationExcessNode, existing.durationNode, existing.departureDecision,
                                    existing.waitingArray, existing.extraNode}),
            (std::vector<NodeIndex>{1, 2, 3, 4, 5, 6, 7}));
  // One differing node, or other time windows, and they differ.
  LatenessFixedFields other;
  other.timeWindows = &windows;
  // The merged element now has extra node 7, so 8 conflicts with it.
  other.extraNode = 8;
  EXPECT_FALSE(other.equals(existing));
  // Both windows hold nothing but defaults and would be equal by content, yet the lateness
  // elements differ: the windows are compared by identity. Equal windows therefore have to be
  // merged before the lateness elements that point to them.
  TimeWindowsFixedFields otherWindows;
  LatenessFixedFields elsewhere;
  elsewhere.timeWindows = &otherWindows;
  EXPECT_FALSE(elsewhere.equals(existing));
}

// The merge rule seen through the registry: the larger horizon is registered first, so the second
// registration has to tighten the element already held.
TEST_F(RoutingDimensionsTest, TwoLatenessWithHorizons100And80AreOneWithHorizon80) {
  TimeWindowsFixedFields* windows = add(registry, std::make_unique<TimeWindowsFixedFields>());
  for (const double horizon : {100.0, 80.0}) {
    auto lateness = std::make_unique<LatenessFixedFields>();
    lateness->timeWindows = windows;
    lateness->horizon = horizon;
    add(registry, std::move(lateness));
  }
  ASSERT_EQ(registry.countOfKind(E::kLateness), 1u);
  // Position 1, because the time windows were registered first and hold position 0.
  EXPECT_EQ(static_cast<const LatenessFixedFields&>(*registry.elements().at(1)).horizon, 80.0);
}

// An unset root or list on one side blocks nothing; in the "no root" case the differing parameter
// 9 is ignored as well. When both sides define them, the list, root and parameter must all agree.
TEST(DimensionElementsTest, WeightsCompareRootsOnlyWhenBothDefineThem) {
  struct Case {
    const char* name;
    NodeIndex list, root, parameter;
    bool equal;
  };
  // Against list 1, root 2, parameter 3.
  const Case cases[] = {
      {"same", 1, 2, 3, true},
      {"no root", 1, kAbsent, 9, true},
      {"no list", kAbsent, 2, 3, true},
      {"other root", 1, 8, 3, false},
      {"other parameter", 1, 2, 8, false},
      {"other list", 8, 2, 3, false},
  };
  PickUpAndDeliveryWeightFixedFields base;
  base.weighedList = 1;
  base.weightRoot = 2;
  base.weightParameter = 3;
  for (const Case& c : cases) {
    PickUpAndDeliveryWeightFixedFields w;
    w.weighedList = c.list;
    w.weightRoot = c.root;
    w.weightParameter = c.parameter;
    EXPECT_EQ(w.equals(base), c.equal) << c.name;
    EXPECT_EQ(base.equals(w), c.equal) << c.name;
  }
  PickUpAndDeliveryWeightFixedFields existing;
  // The triple is moved as a whole: without its parameter this element gives up its root 2 for the
  // other's 4, together with list 1 and parameter 5. The capacity follows its own rule, and the
  // smaller of 50 and 30 stays.
  existing.weightRoot = 2;  // no parameter: takes the other's triple
  existing.capacity = 50;
  PickUpAndDeliveryWeightFixedFields added;
  added.weighedList = 1;
  added.weightRoot = 4;
  added.weightParameter = 5;
  added.capacity = 30;
  added.mergeInto(existing);
  EXPECT_EQ(existing.weighedList, 1u);
  EXPECT_EQ(existing.weightRoot, 4u);
  EXPECT_EQ(existing.weightParameter, 5u);
  EXPECT_EQ(existing.capacity, 30.0);
  // This one has both root and parameter, so it keeps them and takes no list from the other
  // either; a list taken alone would mix two triples. The capacity of 30 still arrives.
  PickUpAndDeliveryWeightFixedFields complete;
  complete.weightRoot = 6;
  complete.weightParameter = 7;
  added.mergeInto(complete);
  EXPECT_EQ(complete.weightRoot, 6u);
  EXPECT_EQ(complete.weighedList, kAbsent);
  EXPECT_EQ(complete.capacity, 30.0);
}

// Sub-DAG dimensions equal nothing, so even identical outputs and labels give two elements.
TEST_F(RoutingDimensionsTest, SubDagDimensionsWithTheSameFunctionStayTwoElements) {
  SubDagDimensionFixedFields* first = nullptr;
  for (int i = 0; i < 2; ++i) {
    auto d = std::make_unique<SubDagDimensionFixedFields>();
    d->outputs = {kShiftedCount0};
    d->outputLabels = {1};
    auto* added = add(registry, std::move(d));
    if (first == nullptr) first = added;
  }
  EXPECT_EQ(registry.countOfKind(E::kSubDagDimension), 2u);
  EXPECT_NE(registry.elements().at(1).get(), first);
}

// The same expression over two lists is one shared function; another shape
// or another number of roots is not.
TEST_F(RoutingDimensionsTest, UnrootedFunctionsAreEqualWhenTheirRootSignaturesAre) {
  SubDagFunctionBuilderFromParams builder(*model.kernel);
  const auto function = [&](NodeIndex list, std::vector<NodeIndex> roots) {
    // The one builder serves all the functions, so it is reset before each; the list is the
    // parameter and the roots are the shared function's results.
    builder.reset();
    builder.addParameter(list);
    for (const NodeIndex root : roots) builder.addRoot(root);
    return std::make_unique<UnrootedSubDagFixedFields>(*model.kernel, builder.makeDefinition());
  };
  auto* shared = add(registry, function(kL0, {kShiftedCount0}));
  // count(L0) + 1 and count(L1) + 1 differ only in their list, which is the parameter, so both
  // calls return the same element.
  EXPECT_EQ(add(registry, function(kL1, {kShiftedCount1})), shared);
  EXPECT_EQ(registry.countOfKind(E::kUnrootedSubDag), 1u);
  // count(L1) * 1 is a product where the shared function has a sum. The operands are the same, but
  // the signature differs.
  EXPECT_NE(add(registry, function(kL1, {kScaledCount1})), shared);
  EXPECT_EQ(registry.countOfKind(E::kUnrootedSubDag), 2u);
  // Two roots against one, and the same two roots in another order.
  auto* pair = add(registry, function(kL1, {kShiftedCount1, kScaledCount1}));
  EXPECT_EQ(registry.countOfKind(E::kUnrootedSubDag), 3u);
  // The same two roots in reverse order find the existing pair, so the order of the roots does not
  // matter for equality.
  EXPECT_EQ(add(registry, function(kL1, {kScaledCount1, kShiftedCount1})), pair);
  EXPECT_EQ(registry.countOfKind(E::kUnrootedSubDag), 3u);
}

// --- Registration

TEST_F(RoutingDimensionsTest, DeduplicationStopsBeyondTheLimit) {
  EXPECT_EQ(RoutingDimensions(*model.kernel).dedupLimit(), 10000u);
  struct Case {
    std::uint32_t limit;
    std::size_t held;  // after three distinct elements and a copy of the first
  };
  for (const Case c : {Case{2, 4}, Case{3, 3}, Case{10, 3}}) {
    RoutingDimensions limited(*model.kernel, c.limit);
    ArrayDistancesFixedFields* first = add(limited, arrays(1));
    add(limited, arrays(2));
    add(limited, arrays(3));
    // The copy brings a start array the first lacks. A merge therefore leaves 5 in the first
    // element, and a separate element leaves the first without one.
    ArrayDistancesFixedFields* again = add(limited, arrays(1, 5));
    EXPECT_EQ(limited.elements().size(), c.held) << c.limit;
    EXPECT_EQ(again == first, c.held == 3) << c.limit;
    EXPECT_EQ(first->startDistArray, c.held == 3 ? 5u : kAbsent) << c.limit;
  }
}

// Attaching is idempotent per list, so a dimension's cost is not counted twice. The element's
// lists keep the order of attachment, L1 before L0, not node order.
TEST_F(RoutingDimensionsTest, AttachingTwiceKeepsOneEntry) {
  EXPECT_FALSE(registry.hasListEntries());
  auto* weight = add(registry, std::make_unique<PickUpAndDeliveryWeightFixedFields>());
  registry.attach(kL1, *weight);
  registry.attach(kL1, *weight);
  registry.attach(kL0, *weight);
  EXPECT_TRUE(registry.hasListEntries());
  EXPECT_EQ(weight->lists, (std::vector<NodeIndex>{kL1, kL0}));
  ASSERT_EQ(registry.dimensionsOf(kL1).size(), 1u);
  EXPECT_EQ(registry.dimensionsOf(kL2).size(), 0u);
  EXPECT_EQ(registry.weightDimensionsOfList(kL1), (std::vector<const PickUpAndDeliveryWeightFixedFields*>{weight}));
  EXPECT_TRUE(registry.weightDimensionsOfList(kL2).empty());
}

// Zero or two lateness dimensions both give null, so a caller cannot tell these cases apart by the
// result. Other kinds on the same list, such as the weight here, do not count.
TEST_F(RoutingDimensionsTest, UniqueLatenessOnlyForExactlyOne) {
  auto* windows = add(registry, std::make_unique<TimeWindowsFixedFields>());
  const auto lateness = [&](NodeIndex node) {
    auto l = std::make_unique<LatenessFixedFields>();
    l->timeWindows = windows;
    // Different per-visit nodes, 20 and 21, make the two unequal; otherwise addOrMerge would
    // return one element and the "two" case could not arise.
    l->perVisitLatenessNode = node;
    return add(registry, std::move(l));
  };
  LatenessFixedFields* a = lateness(20);
  LatenessFixedFields* b = lateness(21);
  auto* weight = add(registry, std::make_unique<PickUpAndDeliveryWeightFixedFields>());
  registry.attach(kL0, *weight);
  EXPECT_EQ(registry.uniqueLatenessOfList(kL0), nullptr) << "none";
  registry.attach(kL0, *a);
  EXPECT_EQ(registry.uniqueLatenessOfList(kL0), a) << "one beside a weight";
  registry.attach(kL0, *b);
  EXPECT_EQ(registry.uniqueLatenessOfList(kL0), nullptr) << "two";
  EXPECT_EQ(registry.uniqueLatenessOfList(kL2), nullptr) << "no entry";
}

// --- Per-list queries

TEST_F(RoutingDimensionsTest, EvaluateListSkipsByTheFlags) {
  std::vector<std::string> calls;
  struct Setup {
    const char* name;
    double cost;
    bool direct, constraintsOnly, inactive;
  };
  const Setup setups[] = {
      {"direct", 1, true, false, false},
      {"compiled", 10, false, false, false},
      {"constraints", 100, true, true, false},
      {"inactive", 1000, true, false, true},
  };
  for (const Setup& s : setups) {
    auto d = std::make_unique<ScriptedDimension>(E::kSubDagDimension, &calls);
    d->name = s.name;
    // The 1 and 2 add up with the cost, so the totals also prove how many dimensions were summed.
    d->value = DimensionValue{s.cost, 1, 2};
    d->direct = s.direct;
    d->constraintsOnly = s.constraintsOnly;
    d->inactive = s.inactive;
    registry.attach(kL0, *add(registry, std::move(d)));
  }
  struct Case {
    bool skip, directOnly;
    double cost;
    std::int32_t count;  // dimensions walked
  };
  // Skipping drops the dimension whose outputs are all constraints (111 - 100 = 11), direct-only
  // drops the compiled one (111 - 10 = 101), and both flags together leave 1.
  const Case cases[] = {{false, false, 111, 3}, {true, false, 11, 2}, {false, true, 101, 2}, {true, true, 1, 1}};
  const std::vector<std::int64_t> content = {4, 2, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "skip " << c.skip << " directOnly " << c.directOnly);
    calls.clear();
    const DimensionValue v = registry.evaluateList(*model.dag, kL0, content, c.skip, c.directOnly);
    EXPECT_EQ(v, (DimensionValue{c.cost, c.count, 2 * c.count}));
    ASSERT_EQ(calls.size(), static_cast<std::size_t>(c.count));
    EXPECT_EQ(calls.front(), "evaluate direct 3");
    calls.clear();
    // The current form evaluates the list's tentative content (empty here).
    EXPECT_EQ(registry.evaluateList(*model.dag, kL0, c.skip, c.directOnly), c.cost);
    ASSERT_EQ(calls.size(), static_cast<std::size_t>(c.count));
    EXPECT_EQ(calls.front(), "evaluate direct 0");
  }
  // A list without dimensions gives the default value, not an error.
  EXPECT_EQ(registry.evaluateList(*model.dag, kL1, content, false, false), DimensionValue{});
  EXPECT_TRUE(registry.hasDimensionsToEvaluate(kL0));
  EXPECT_FALSE(registry.hasDimensionsToEvaluate(kL1));
}

// Only the active dimensions whose outputs are not all constraints make an
// insertion worth a dimension cost.
TEST_F(RoutingDimensionsTest, DimensionsToEvaluateNeedANonConstraintActiveOne) {
  auto* constraintsOnly = add(registry, std::make_unique<ScriptedDimension>(E::kSubDagDimension));
  constraintsOnly->constraintsOnly = true;
  auto* inactive = add(registry, std::make_unique<ScriptedDimension>(E::kSubDagDimension));
  inactive->inactive = true;
  registry.attach(kL0, *constraintsOnly);
  registry.attach(kL0, *inactive);
  EXPECT_FALSE(registry.hasDimensionsToEvaluate(kL0));
  // Changed after attaching, and the answer follows: the flag is read when the question is asked,
  // not stored by attach.
  inactive->inactive = false;
  EXPECT_TRUE(registry.hasDimensionsToEvaluate(kL0));
}

// The result is true when at least one active dimension adjusted something. "a" already says yes,
// yet "b" and "c" are still called, so the walk must not stop at the first yes.
TEST_F(RoutingDimensionsTest, AdjustListCallsEveryActiveDimension) {
  std::vector<std::string> calls;
  const struct {
    const char* name;
    bool adjusts, inactive;
  } setups[] = {{"a", true, false}, {"b", false, false}, {"off", true, true}, {"c", false, false}};
  for (const auto& s : setups) {
    auto d = std::make_unique<ScriptedDimension>(E::kSubDagDimension, &calls);
    d->name = s.name;
    d->adjusts = s.adjusts;
    d->inactive = s.inactive;
    registry.attach(kL1, *add(registry, std::move(d)));
  }
  EXPECT_TRUE(registry.adjustList(*model.dag, random, kL1));
  EXPECT_EQ(calls, (std::vector<std::string>{"adjust a", "adjust b", "adjust c"}));
  // The first element is "a". With its flag off the result turns false, although the inactive
  // "off" would still answer true.
  static_cast<ScriptedDimension&>(*registry.elements().front()).adjusts = false;
  EXPECT_FALSE(registry.adjustList(*model.dag, random, kL1));
  EXPECT_FALSE(registry.adjustList(*model.dag, random, kL2));
}

// Questions about one list look at its active dimensions, while the two counts cover the whole
// registry, active or not.
TEST_F(RoutingDimensionsTest, ExtraVariablesAndOutputsOfActiveDimensions) {
  auto* windows = add(registry, std::make_unique<TimeWindowsFixedFields>());
  auto l = std::make_unique<LatenessFixedFields>();
  l->timeWindows = windows;
  l->homeLatenessNode = kPlain;
  LatenessFixedFields* lateness = add(registry, std::move(l));
  auto* scripted = add(registry, std::make_unique<ScriptedDimension>(E::kSubDagDimension));
  scripted->extra = true;
  scripted->inactive = true;
  scripted->output = kConstraintA;
  registry.attach(kL0, *lateness);
  registry.attach(kL0, *scripted);
  EXPECT_FALSE(registry.listHasExtraVariables(kL0)) << "the only one with extra variables is inactive";
  EXPECT_TRUE(registry.isOutputOfListDimension(kL0, kPlain));
  EXPECT_FALSE(registry.isOutputOfListDimension(kL0, kConstraintA));
  // Most nodes of this lateness are unset, yet an absent node must not be taken for one of its
  // outputs.
  EXPECT_FALSE(registry.isOutputOfListDimension(kL0, kAbsent));
  EXPECT_FALSE(registry.isOutputOfListDimension(kL1, kPlain));
  // No such node exists in the model; the question is just whether the field is set.
  lateness->departureDecision = 30;
  EXPECT_TRUE(registry.listHasExtraVariables(kL0));
  EXPECT_TRUE(registry.hasDimensionVariables(kL0));
  EXPECT_FALSE(registry.listHasExtraVariables(kL1));
  // The lateness and the scripted dimension: the count includes the inactive one that the per-list
  // question skipped.
  EXPECT_EQ(registry.countWithExtraVariables(), 2u);
  EXPECT_EQ(registry.countWithWaitingVariables(), 0u);
  lateness->departureDecision = kAbsent;
  // With the departure removed, the waiting array alone is enough to give extra variables, and it
  // also enters the waiting count.
  lateness->waitingArray = 31;
  EXPECT_TRUE(lateness->hasExtraVariables());
  EXPECT_EQ(registry.countWithWaitingVariables(), 1u);
}

// Lateness looks at the per-visit, home and excess nodes. The plain duration in the first case
// does not change the answer, while the missing excess in the second makes it false.
TEST_F(RoutingDimensionsTest, OutputsAreConstraintsPerKind) {
  const KernelDag& kernel = *model.kernel;
  struct Case {
    const char* name;
    NodeIndex perVisit, home, excess, duration;
    bool all;
  };
  const Case cases[] = {
      {"three constraints", kConstraintA, kConstraintB, kConstraintA, kPlain, true},
      {"no excess", kConstraintA, kConstraintB, kAbsent, kAbsent, false},
      {"a plain home", kConstraintA, kPlain, kConstraintB, kAbsent, false},
  };
  for (const Case& c : cases) {
    LatenessFixedFields l;
    l.perVisitLatenessNode = c.perVisit;
    l.homeLatenessNode = c.home;
    l.durationExcessNode = c.excess;
    l.durationNode = c.duration;
    EXPECT_EQ(l.allOutputsAreConstraints(kernel), c.all) << c.name;
    // The duration is an output even though it is left out of the constraint question. The first
    // test passes the cases that have no duration node.
    EXPECT_TRUE(c.duration == kAbsent || l.isOutput(c.duration)) << c.name;
  }
  SubDagDimensionFixedFields d;
  // True because no output fails the test, unlike lateness, where a missing excess node gives
  // false.
  EXPECT_TRUE(d.allOutputsAreConstraints(kernel)) << "no output";
  d.outputs = {kConstraintA, kConstraintB};
  EXPECT_TRUE(d.allOutputsAreConstraints(kernel));
  EXPECT_TRUE(d.isOutput(kConstraintB));
  d.outputs.push_back(kPlain);
  EXPECT_FALSE(d.allOutputsAreConstraints(kernel));
  PickUpAndDeliveryWeightFixedFields w;
  // Weights answer true even with a plain root, so evaluateList passes over them when told to skip
  // constraint dimensions.
  w.weightRoot = kPlain;
  EXPECT_TRUE(w.allOutputsAreConstraints(kernel));
  EXPECT_TRUE(w.isOutput(kPlain));
  EXPECT_FALSE(w.isOutput(kConstraintA));
  EXPECT_TRUE(w.isDirectlyEvaluated());
  EXPECT_TRUE(LatenessFixedFields().isDirectlyEvaluated());
  EXPECT_FALSE(d.isDirectlyEvaluated());
}

// --- Bases, lists and visits

class RecordingVisitor final : public DimensionElementVisitor {
public:
  // Each visit writes its own word, and record adds the element's kind number, so an element sent
  // to the wrong visit shows up as a mismatch between the two.
  void visitArrayDistances(const ArrayDistancesFixedFields& e, const DimensionListsOf& listsOf) override {
    record("arrays", e, listsOf);
  }
  void visitTimeWindows(const TimeWindowsFixedFields& e, const DimensionListsOf& listsOf) override {
    record("windows", e, listsOf);
  }
  void visitLateness(const LatenessFixedFields& e, const DimensionListsOf& listsOf) override {
    record("lateness", e, listsOf);
  }
  void visitPickUpAndDeliveryWeight(const PickUpAndDeliveryWeightFixedFields& e,
                                    const DimensionListsOf& listsOf) override {
    record("weight", e, listsOf);
  }
  // Sub-DAG dimensions and unrooted functions: the base's empty visits.

  void record(const char* what, const E& e, const DimensionListsOf& listsOf) {
    // If listsOf added to the set without emptying it first, 999 would appear in the line. The set
    // also sorts, so lines list nodes in ascending order whatever the order of attachment.
    std::set<NodeIndex> lists = {999};  // cleared by listsOf
    listsOf(lists);
    std::string line = std::string(what) + " " + std::to_string(e.kind()) + ":";
    for (const NodeIndex l : lists) line += " " + std::to_string(l);
    lines.push_back(line);
  }
  std::vector<std::string> lines;
};

// Lists are attached to the lateness elements alone. The windows and distances answer with the
// union over their dependents: L2 from one lateness and L0 from the other give "0 2" for both.
TEST_F(RoutingDimensionsTest, ListsOfABaseAreThoseOfItsDependents) {
  auto* base = add(registry, arrays(1));
  auto w = std::make_unique<TimeWindowsFixedFields>();
  w->arrayDistances = base;
  auto* windows = add(registry, std::move(w));
  auto* late0 = add(registry, [&] {
    auto l = std::make_unique<LatenessFixedFields>();
    l->timeWindows = windows;
    // Separate nodes 20 and 21 keep the two lateness elements from merging into one.
    l->perVisitLatenessNode = 20;
    return l;
  }());
  auto* late1 = add(registry, [&] {
    auto l = std::make_unique<LatenessFixedFields>();
    l->timeWindows = windows;
    l->perVisitLatenessNode = 21;
    return l;
  }());
  auto* weight = add(registry, std::make_unique<PickUpAndDeliveryWeightFixedFields>());
  add(registry, std::make_unique<SubDagDimensionFixedFields>());
  registry.attach(kL2, *late0);
  registry.attach(kL0, *late1);
  registry.attach(kL1, *weight);
  // Fills the dependents from the pointers set above, so it has to run before listsOf is asked
  // about a base.
  registry.linkToBases();
  EXPECT_EQ(base->dependents, (std::vector<E*>{windows}));
  EXPECT_EQ(windows->dependents, (std::vector<E*>{late0, late1}));
  RecordingVisitor visitor;
  // The lines follow the order of registration. The sub-DAG dimension is visited as well but
  // leaves no line.
  for (const auto& e : registry.elements()) e->accept(visitor, e->listsOf());
  EXPECT_EQ(visitor.lines, (std::vector<std::string>{"arrays 0: 0 2", "windows 1: 0 2", "lateness 2: 2",
                                                     "lateness 2: 0", "weight 5: 1"}));
}

// --- Time lags

TEST_F(RoutingDimensionsTest, LagsOfAListFollowItsFamiliesInNodeOrder) {
  registry.addTimeLag(TimeLag{kF1, 3, 2, 7});
  registry.addTimeLag(TimeLag{kF0, 1, 2, 5});
  registry.addTimeLag(TimeLag{kF0, 4, 2, 9});
  registry.addTimeLag(TimeLag{kF0, 1, 3, 1});
  registry.setUpTimeLags();
  // Looks up by the later element and collects the pairs in the order the registry reports them,
  // so the comparisons below check the order too.
  const auto lagsOf = [&](NodeIndex list, std::uint32_t element) {
    std::vector<std::pair<std::uint32_t, double>> found;
    registry.forEachLag(list, element, [&](std::uint32_t earlier, double lag) { found.emplace_back(earlier, lag); });
    return found;
  };
  using Lags = std::vector<std::pair<std::uint32_t, double>>;
  EXPECT_EQ(lagsOf(kL1, 2), (Lags{{1, 5}, {4, 9}, {3, 7}}));
  EXPECT_EQ(lagsOf(kL0, 2), (Lags{{1, 5}, {4, 9}}));
  EXPECT_EQ(lagsOf(kL2, 2), (Lags{{3, 7}}));
  EXPECT_EQ(lagsOf(kL0, 3), (Lags{{1, 1}}));
  // Element 3 appears in F1 just as the earlier one (3 before 2), and lags are found by their
  // later element.
  EXPECT_EQ(lagsOf(kL2, 3), Lags{});
  EXPECT_EQ(lagsOf(kL0, 0), Lags{});
  // A node that belongs to no family yields no lags instead of failing.
  EXPECT_EQ(lagsOf(kPlain, 2), Lags{}) << "not a list";
}

// A default-built registry has no kernel, so each of these calls has to cope with that and answer
// with nothing.
TEST_F(RoutingDimensionsTest, ARegistryWithoutModelAnswersNone) {
  RoutingDimensions empty;
  empty.setUpTimeLags();
  bool called = false;
  empty.forEachLag(0, 0, [&](std::uint32_t, double) { called = true; });
  EXPECT_FALSE(called);
  EXPECT_FALSE(empty.hasListEntries());
  EXPECT_EQ(empty.uniqueLatenessOfList(0), nullptr);
  EXPECT_EQ(empty.kernel(), nullptr);
}

// --- Report

class TextHandler final : public TraceHandler {
public:
  // The parameter hides the member of the same name, hence this->. The given length is used
  // instead of relying on a terminating zero.
  void write(const char* text, std::int32_t length) override { this->text.append(text, static_cast<std::size_t>(length)); }
  std::string text;
};

// Returns what the trace channel receives at the given verbosity. The stream is requested at level
// 2, so at verbosity 1 the report is asked for but nothing is written.
std::string reportAt(const RoutingDimensions& registry, std::int32_t verbosity) {
  TextHandler handler;
  TraceContext context;
  context.channel(TraceChannel::Ls) = {verbosity, &handler};
  // Declared after the handler and the context, so the scope ends before the objects it refers to
  // are destroyed.
  ScopedTraceContext scope(&context);
  registry.printReport(trace(TraceChannel::Ls, 2));
  return handler.text;
}

// The prefix on each line comes from the trace channel and not from the report: the plain stream
// in the test below gets the same text without it.
const char* const kZeroReport =
    "<ls...> \n"
    "<ls...> Dimensions:\n"
    "<ls...> - Numbers of dimension elements (by type):\n"
    "<ls...>  * ArrayDistances: 0\n"
    "<ls...>  * TimeWindows: 0\n"
    "<ls...>  * Lateness: 0\n"
    "<ls...>  * SubDag: 0\n"
    "<ls...>  * UnrootedSubDag: 0\n"
    "<ls...>  * PickUpAndDeliveryWeights: 0\n"
    "<ls...> - Numbers of dimension elements with extra variables: 0\n"
    "<ls...> - Numbers of dimension elements with waiting variables: 0\n";

// Covers the two outlets: the trace channel, which depends on the verbosity, and a stream passed
// directly, which does not.
TEST_F(RoutingDimensionsTest, TheReportPrintsElevenLinesAboveVerbosityOne) {
  EXPECT_EQ(reportAt(registry, 1), "");
  EXPECT_EQ(reportAt(registry, 2), kZeroReport);
  add(registry, arrays(1));
  add(registry, arrays(2));
  auto* windows = add(registry, std::make_unique<TimeWindowsFixedFields>());
  auto l = std::make_unique<LatenessFixedFields>();
  l->timeWindows = windows;
  // The waiting array puts this one lateness into both final counts, extra variables and waiting
  // variables.
  l->waitingArray = 5;
  add(registry, std::move(l));
  add(registry, std::make_unique<PickUpAndDeliveryWeightFixedFields>());
  std::ostringstream os;
  registry.printReport(&os);
  EXPECT_EQ(os.str(),
            "\n"
            "Dimensions:\n"
            "- Numbers of dimension elements (by type):\n"
            " * ArrayDistances: 2\n"
            " * TimeWindows: 1\n"
            " * Lateness: 1\n"
            " * SubDag: 0\n"
            " * UnrootedSubDag: 0\n"
            " * PickUpAndDeliveryWeights: 1\n"
            "- Numbers of dimension elements with extra variables: 1\n"
            "- Numbers of dimension elements with waiting variables: 1\n");
}

}  // namespace vorlan::routing_dimensions_test
