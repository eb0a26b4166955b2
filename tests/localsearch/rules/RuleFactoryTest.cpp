/*
 * Checks how rule factories are detected, merged and turned into rules. Detection tests build a
 * kernel from rows, call one detector on the last node and read from the factory which nodes it
 * found and which sides of the sum it bounds. Merge tests make factories by hand and file them in
 * a group under their key, because merging only looks for a partner there and leaves the filing to
 * the caller. The remaining tests cover the targets of at-factories and the node predicates, then
 * let the fixed fields do the whole path and read factories, rules, watchers, creators and the
 * size limit.
 */
#include "localsearch/rules/RuleFactory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/kernel/EngineFixture.h"
#include "localsearch/kernel/dag/KernelNodeTests.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/rules/collections/RuleCollectionDetection.h"
#include "localsearch/rules/collections/RuleCollectionSum.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "localsearch/rules/TestRule.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace rule_factory_test {

using namespace testing_engine;

constexpr std::uint8_t kB = KernelDag::kBooleanType;
constexpr std::uint8_t kI = KernelDag::kIntegerType;
// NaN is unequal to itself, so a check that expects it needs std::isnan beside the equality.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

ModelRow boolean() { return {kind::kBoolean, kB, 0, 1}; }
ModelRow integer() { return {kind::kInteger, kI, 0, 5}; }
ModelRow constant(double x) { return {kind::kConstant, kI, x, x, {}, {}, x}; }
// The bounds [0, 1] tell nothing about a side, so what a factory bounds follows here from the kind
// of comparison and the order of its operands.
ModelRow comparison(NodeKind k, NodeIndex a, NodeIndex b) { return {k, kB, 0, 1, {a, b}, {}, 0, true}; }
// The bounds 0, 0 are only fillers. What a collection ranges over is set by its structure, which
// is made from the domain sizes given to the kernel helper.
ModelRow collection(NodeKind k) { return {k, kI, 0, 0}; }

// A model of `rows` whose list and set rows range over the domain sizes
// given by `domains` (node -> size). The collection propagators are left
// out, so a domain may be large without memory to match.
KernelDag kernelOf(const std::vector<ModelRow>& rows, const std::map<NodeIndex, std::uint32_t>& domains) {
  KernelDagBuilder b;
  for (NodeIndex i = 0; i < rows.size(); ++i) {
    appendRowColumns(b, i, rows[i]);
    // One entry is added per row, also for rows that are no constant, so that the vector can be
    // indexed by node.
    b.constantValues.push_back(rows[i].constant);
  }
  // Rows without an entry in the domain map keep a null structure.
  b.structures.resize(rows.size());
  for (const auto& [node, size] : domains) {
    std::unique_ptr<NodeCollectionStructure> s;
    // Each kind other than a list gets a set structure. The case that replaces the collection by
    // an integer but leaves its domain entry in place therefore still builds.
    if (rows[node].kind == kind::kList) s = std::make_unique<NodeListStructure>();
    else s = std::make_unique<NodeSetStructure>();
    s->node = node;
    s->domainSize = size;
    // The size may run from empty to the full domain, so the structure itself forces no element in
    // or out.
    s->minSize = 0;
    s->maxSize = size;
    b.structures[node] = std::move(s);
  }
  // The switches have to be off before the builder is moved into the KernelDag below.
  b.propagatorSettings.listVar = b.propagatorSettings.setVar = false;
  b.failable.resize(static_cast<std::uint32_t>(rows.size()));
  b.nbPriorities = 1;
  return KernelDag(std::move(b));
}

// sum(L, i => A[i]) over a collection of domain size 3 (node 0) and an
// array (node 4) of `elements` (nodes 1 to 3); the sum is node 8, constant
// 9, and the comparison `k` is appended with the operands `a`, `b`.
struct VariadicModel {
  // Kept apart from the kernel so that a test can change rows or domain sizes before anything is
  // built from them.
  std::vector<ModelRow> rows;
  std::map<NodeIndex, std::uint32_t> domains;
};
VariadicModel variadicModel(NodeKind comparisonKind, bool sumFirst, NodeKind collectionKind = kind::kList,
                            std::uint32_t domain = 3) {
  VariadicModel m;
  // The nodes chain up to the sum: array 4 holds nodes 1 to 3, node 5 is the argument i, node 6
  // reads array 4 at i, node 7 is the function of i with that body, and node 8 sums it over
  // collection 0. The argument appears twice, as second operand of the read and first operand of
  // the function. The array mixes an integer, a constant and a boolean, and all three kinds are
  // accepted as elements.
  m.rows = {collection(collectionKind), integer(), constant(2), boolean(),
            {kind::kArray, kI, 0, 5, {1, 2, 3}},
            {kind::kFunArg, kI, 0, 2},
            {kind::kAt, kI, 0, 5, {4, 5}},
            {kind::kFunction, kI, 0, 5, {5, 6}},
            {kind::kFunSum, kI, 0, 20, {0, 7}},
            constant(4)};
  // The comparison is node 10 in either order. The order matters to the result: with geq, sum
  // first is sum >= 4 and gives a lower bound, constant first is 4 >= sum and gives an upper one.
  m.rows.push_back(sumFirst ? comparison(comparisonKind, 8, 9) : comparison(comparisonKind, 9, 8));
  m.domains = {{0, domain}};
  return m;
}

// Shared by the detection helpers of both kinds of sum, so the two tables of comparisons can be
// checked in the same way.
struct SumFound {
  NodeIndex sum;
  bool lower;
  bool upper;
};

// The two pointers may be null, and they are written only when a factory was found, so a caller
// must check the result before reading them.
std::optional<SumFound> detectVariadic(const VariadicModel& m, NodeIndex* collectionOut = nullptr,
                                       NodeIndex* arrayOut = nullptr) {
  const KernelDag kernel = kernelOf(m.rows, m.domains);
  const std::unique_ptr<RuleFactory> f = detectVariadicCollectionSum(kernel, static_cast<NodeIndex>(m.rows.size() - 1));
  if (!f) return std::nullopt;
  // Detection returns the base class. The cast shows which factory it is and gives access to the
  // nodes and sides.
  const auto* v = dynamic_cast<const RuleVariadicCollectionSumFactory*>(f.get());
  EXPECT_NE(v, nullptr);
  if (v == nullptr) return std::nullopt;
  // The key is the sum node itself, so factories from different comparisons on one sum meet in the
  // same group entry.
  EXPECT_EQ(v->key(), static_cast<std::int32_t>(v->sumNode));
  if (collectionOut != nullptr) *collectionOut = v->collectionNode;
  if (arrayOut != nullptr) *arrayOut = v->arrayNode;
  return SumFound{v->sumNode, v->hasLowerBound, v->hasUpperBound};
}

TEST(RuleFactoryTest, TheVariadicSumBoundsTheSidesTheComparisonsSay) {
  struct Case {
    const char* name;
    NodeKind kind;
    bool sumFirst;
    bool lower;
    bool upper;
  };
  // Strict and non-strict comparisons bound the same side, equality bounds both, and the double
  // kinds behave like the plain ones. Swapping the operands mirrors the side: sum > 4 is a lower
  // bound, 4 > sum an upper one.
  const std::vector<Case> cases = {
      {"sum >= 4", kind::kGeq, true, true, false},      {"sum > 4", kind::kGt, true, true, false},
      {"sum <= 4", kind::kLeq, true, false, true},      {"sum < 4", kind::kLt, true, false, true},
      {"sum == 4", kind::kEq, true, true, true},        {"4 >= sum", kind::kGeq, false, false, true},
      {"4 > sum", kind::kGt, false, false, true},       {"4 <= sum", kind::kLeq, false, true, false},
      {"4 < sum", kind::kLt, false, true, false},       {"4 == sum", kind::kEq, false, true, true},
      {"double sum >= 4", kind::kDoubleGeq, true, true, false},
      {"double 4 >= sum", kind::kDoubleGeq, false, false, true},
      {"double sum < 4", kind::kDoubleLt, true, false, true},
      {"double 4 < sum", kind::kDoubleLt, false, true, false},
      {"double sum == 4", kind::kDoubleEq, true, true, true},
      {"double 4 > sum", kind::kDoubleGt, false, false, true},
      {"double 4 <= sum", kind::kDoubleLeq, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NodeIndex collectionNode = 0;
    NodeIndex arrayNode = 0;
    const std::optional<SumFound> found =
        detectVariadic(variadicModel(c.kind, c.sumFirst), &collectionNode, &arrayNode);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->sum, 8u);
    EXPECT_EQ(collectionNode, 0u);
    EXPECT_EQ(arrayNode, 4u);
    EXPECT_EQ(found->lower, c.lower);
    EXPECT_EQ(found->upper, c.upper);
  }
  EXPECT_TRUE(detectVariadic(variadicModel(kind::kGeq, true, kind::kSet)).has_value());
  // An inequality of the form sum != 4 bounds neither side, so there is no factory.
  EXPECT_FALSE(detectVariadic(variadicModel(kind::kNeq, true)).has_value());
}

TEST(RuleFactoryTest, OnlyTheVariadicSumShapeIsRecognised) {
  struct Case {
    const char* name;
    // Edits a fresh model in place, replacing rows and never inserting, so the indices of the
    // other rows stay valid.
    std::function<void(VariadicModel&)> change;
    bool recognised;
  };
  // The domain decides which array elements count. A domain of 4 over three operands would read
  // past the array at i = 3 and is refused. A domain of 2 reaches only the operands at 0 and 1, so
  // the third may be a sum, while with the domain of 3 that same sum is reached and the model is
  // refused. The other refusals each break one link of the chain from comparison to array.
  const std::vector<Case> cases = {
      {"as built", [](VariadicModel&) {}, true},
      {"a domain of 4 over 3 operands", [](VariadicModel& m) { m.domains[0] = 4; }, false},
      {"a domain of 2 over 3 operands, the third a sum",
       [](VariadicModel& m) {
         // Both changes are needed together: the smaller domain is what puts the sum in row 3, the
         // array's last operand, out of reach.
         m.domains[0] = 2;
         m.rows[3] = {kind::kSum, kI, 0, 5, {1}};
       },
       true},
      {"a sum among the first operands", [](VariadicModel& m) { m.rows[3] = {kind::kSum, kI, 0, 5, {1}}; }, false},
      {"a constant array", [](VariadicModel& m) { m.rows[4] = {kind::kConstArray, kI, 0, 5, {}, {1, 2, 3}}; },
       false},
      {"an array function argument",
       [](VariadicModel& m) { m.rows[5] = {kind::kArrayFunArg, kI, 0, 2}; }, true},
      {"an at read at a constant", [](VariadicModel& m) { m.rows[6].children = {4, 2}; }, false},
      {"a function whose first operand is no argument",
       [](VariadicModel& m) { m.rows[7].children = {2, 6}; }, false},
      {"a sum over an integer", [](VariadicModel& m) { m.rows[0] = integer(); }, false},
      {"a fun_sum of three operands", [](VariadicModel& m) { m.rows[8].children = {0, 7, 2}; }, false},
      {"a plain sum", [](VariadicModel& m) { m.rows[8].kind = kind::kSum; }, false},
      {"a constant on neither side", [](VariadicModel& m) { m.rows[10].children = {8, 1}; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VariadicModel m = variadicModel(kind::kGeq, true);
    c.change(m);
    EXPECT_EQ(detectVariadic(m).has_value(), c.recognised);
  }
}

// sum of contains(L, 2) * x and contains(S, 5) * y (nodes 7, 8) as node 9,
// against the constant 3 (node 10) by the comparison appended as node 11.
std::vector<ModelRow> containsRows(NodeKind comparisonKind, bool constantFirst) {
  // Nodes 5 and 6 ask whether collection 0 contains the elements held by constants 3 and 4, which
  // are 2 and 5. Product 7 is the first of these times boolean 1, product 8 the second times
  // integer 2. The 1 at the end of each product is its constant factor and leaves the term
  // unchanged.
  std::vector<ModelRow> rows = {collection(kind::kList), boolean(), integer(), constant(2), constant(5),
                                {kind::kContains, kB, 0, 1, {0, 3}},
                                {kind::kContains, kB, 0, 1, {0, 4}},
                                {kind::kProduct, kI, 0, 1, {5, 1}, {}, 1},
                                {kind::kProduct, kI, 0, 5, {6, 2}, {}, 1},
                                {kind::kSum, kI, 0, 6, {7, 8}},
                                constant(3)};
  // Appended last, as node 11, because the detection helper takes the last row as the constraint.
  rows.push_back(constantFirst ? comparison(comparisonKind, 10, 9) : comparison(comparisonKind, 9, 10));
  return rows;
}

std::optional<SumFound> detectContains(const std::vector<ModelRow>& rows) {
  // A domain of 6 has the elements 0 to 5, so both elements asked for, 2 and 5, lie within it.
  const KernelDag kernel = kernelOf(rows, {{0, 6}});
  const std::unique_ptr<RuleFactory> f = detectMixedContainsSum(kernel, static_cast<NodeIndex>(rows.size() - 1));
  if (!f) return std::nullopt;
  const auto* m = dynamic_cast<const RuleMixedContainsSumFactory*>(f.get());
  EXPECT_NE(m, nullptr);
  if (m == nullptr) return std::nullopt;
  // As with the variadic sum, the key is the sum node, which is what makes bounds on one sum meet.
  EXPECT_EQ(m->key(), static_cast<std::int32_t>(m->sumNode));
  return SumFound{m->sumNode, m->hasLowerBound, m->hasUpperBound};
}

TEST(RuleFactoryTest, TheMixedContainsSumBoundsTheSidesTheComparisonsSay) {
  struct Case {
    const char* name;
    NodeKind kind;
    bool constantFirst;
    bool lower;
    bool upper;
  };
  // The constant comes first in half of the forms, so 3 <= sum must give a lower bound and 3 > sum
  // an upper one, although leq and gt with the sum first would give the opposite.
  const std::vector<Case> cases = {
      {"3 <= sum", kind::kLeq, true, true, false},   {"3 == sum", kind::kEq, true, true, true},
      {"3 > sum", kind::kGt, true, false, true},     {"sum >= 3", kind::kGeq, false, true, false},
      {"sum < 3", kind::kLt, false, false, true},    {"double sum == 3", kind::kDoubleEq, false, true, true},
      {"double 3 >= sum", kind::kDoubleGeq, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<SumFound> found = detectContains(containsRows(c.kind, c.constantFirst));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->sum, 9u);
    EXPECT_EQ(found->lower, c.lower);
    EXPECT_EQ(found->upper, c.upper);
  }
  EXPECT_FALSE(detectContains(containsRows(kind::kNeq, true)).has_value());
}

TEST(RuleFactoryTest, OnlyContainsTimesDecisionTermsMakeAContainsSum) {
  struct Case {
    const char* name;
    std::function<void(std::vector<ModelRow>&)> change;
    bool recognised;
  };
  // A term must be a product of exactly two operands, a contains and a decision in either order,
  // with a constant, non-float element to look for. Weights on the sum, a set in place of the list
  // and a float decision change none of that. A sum without terms is accepted too, since no term
  // breaks the condition.
  const std::vector<Case> cases = {
      {"as built", [](std::vector<ModelRow>&) {}, true},
      {"a weighted sum", [](std::vector<ModelRow>& r) { r[9] = {kind::kScalarSum, kI, 0, 12, {7, 8}, {1, 2}}; },
       true},
      {"the decision first", [](std::vector<ModelRow>& r) { r[7].children = {1, 5}; }, true},
      {"a set collection", [](std::vector<ModelRow>& r) { r[0] = collection(kind::kSet); }, true},
      {"a float decision", [](std::vector<ModelRow>& r) { r[2] = {kind::kFloat, KernelDag::kFloatType, 0, 5}; },
       true},
      {"no term", [](std::vector<ModelRow>& r) { r[9].children = {}; }, true},
      {"contains(L, 2) * (x + 1)",
       [](std::vector<ModelRow>& r) {
         // Row 2 becomes x + 1 over boolean 1, with values in [1, 2]. It is then a computed node
         // and no decision, so product 8 is no longer a fitting term.
         r[2] = {kind::kSum, kI, 1, 2, {1}, {}, 1};
       },
       false},
      {"a float constant",
       [](std::vector<ModelRow>& r) { r[4] = {kind::kConstant, KernelDag::kFloatType, 5, 5, {}, {}, 5}; }, false},
      {"contains over an integer", [](std::vector<ModelRow>& r) { r[5].children = {2, 3}; }, false},
      {"contains of a decision", [](std::vector<ModelRow>& r) { r[5].children = {0, 1}; }, false},
      {"a product of three", [](std::vector<ModelRow>& r) { r[7].children = {5, 1, 3}; }, false},
      {"a product of two decisions", [](std::vector<ModelRow>& r) { r[7].children = {2, 1}; }, false},
      {"a term that is no product", [](std::vector<ModelRow>& r) { r[9].children = {7, 2}; }, false},
      {"a max, not a sum", [](std::vector<ModelRow>& r) { r[9].kind = kind::kMax; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ModelRow> rows = containsRows(kind::kLeq, true);
    c.change(rows);
    EXPECT_EQ(detectContains(rows).has_value(), c.recognised);
  }
}

TEST(RuleFactoryTest, SumFactoriesOfOneSumMergeTheirSides) {
  // The kernel has a single node, while the factories below name sums 7 and 8. Merging these
  // factories compares keys and joins sides and needs no such node in the model.
  const KernelDag kernel = kernelOf({boolean()}, {});
  RuleFactoryGroup group;
  RuleMixedContainsSumFactory first(7, true, false);
  // Nothing is filed yet, so there is no partner. The false result tells the caller to file the
  // factory, which the next line does.
  EXPECT_FALSE(first.mergeInto(group, kernel));
  // The group holds plain pointers and does not own the factories, so a filed factory has to
  // outlive its use through the group.
  group[first.key()].push_back(&first);
  RuleMixedContainsSumFactory again(7, true, false);
  // A second lower bound on the same sum is absorbed without a change: the filed factory still has
  // its lower side only.
  EXPECT_TRUE(again.mergeInto(group, kernel));
  EXPECT_TRUE(first.hasLowerBound);
  EXPECT_FALSE(first.hasUpperBound);
  RuleMixedContainsSumFactory upper(7, false, true);
  // The sides are joined in the factory already filed, which now has both. The newcomer is not
  // filed and could be dropped.
  EXPECT_TRUE(upper.mergeInto(group, kernel));
  EXPECT_TRUE(first.hasLowerBound);
  EXPECT_TRUE(first.hasUpperBound);
  // Another sum node is filed apart.
  RuleMixedContainsSumFactory other(8, false, true);
  EXPECT_FALSE(other.mergeInto(group, kernel));
  // Creates an empty list under key 8. A key that is present but has no factory must give the same
  // answer as a missing key.
  group[8];
  EXPECT_FALSE(other.mergeInto(group, kernel));
}

// An at-factory of the test over interval array 10 and family 20.
std::unique_ptr<RuleAtFactory<RuleLengthAt>> atFactory(std::int32_t comparison,
                                                       std::map<std::int32_t, double> values,
                                                       std::vector<std::int64_t> path = {}) {
  // The numbers 10 and 20 are used for their identity only: merging compares them and does not
  // look them up in the model. The map goes from element to bound, and the path tells which
  // operand of an interval array's element is meant.
  auto f = std::make_unique<RuleAtFactory<RuleLengthAt>>();
  f->endPointKind = kind::kLength;
  f->intervalArray = 10;
  f->family = 20;
  f->comparisonType = comparison;
  f->values = std::move(values);
  f->indexPath = std::move(path);
  return f;
}

TEST(RuleFactoryTest, AtFactoriesFoldTheirBoundsByComparison) {
  const KernelDag kernel = kernelOf({boolean()}, {});
  struct Case {
    const char* name;
    std::int32_t comparison;
    std::map<std::int32_t, double> filed;
    std::map<std::int32_t, double> newcomer;
    std::map<std::int32_t, double> expected;
  };
  // Bounds are folded element by element, and an element known to one side only is taken over. For
  // element 3 with 10 filed and 8 arriving, leq keeps 8 and geq keeps 10, the tighter bound in
  // each case. Equality cannot tighten: with 10 filed and 9 arriving the 10 stays, the merge still
  // succeeds, and elements 2 and 4 of the newcomer are added.
  const std::vector<Case> cases = {
      {"leq keeps the smaller", RuleAtFactoryBase::kLeq, {{3, 10}}, {{3, 8}, {4, 2}}, {{3, 8}, {4, 2}}},
      {"geq keeps the larger", RuleAtFactoryBase::kGeq, {{3, 10}}, {{3, 8}, {4, 2}}, {{3, 10}, {4, 2}}},
      {"eq of equal bounds", RuleAtFactoryBase::kEq, {{3, 10}, {5, 1}}, {{3, 10}, {4, 2}},
       {{3, 10}, {4, 2}, {5, 1}}},
      {"eq keeps the filed bound of a conflicting element and folds the others", RuleAtFactoryBase::kEq,
       {{3, 10}, {5, 1}}, {{2, 7}, {3, 9}, {4, 2}}, {{2, 7}, {3, 10}, {4, 2}, {5, 1}}},
      {"eq keeps a NaN bound and folds the others", RuleAtFactoryBase::kEq, {{3, kNaN}}, {{3, kNaN}, {4, 1}},
       {{3, kNaN}, {4, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto filedFactory = atFactory(c.comparison, c.filed);
    RuleAtFactory<RuleLengthAt>& filed = *filedFactory;
    RuleFactoryGroup group;
    EXPECT_FALSE(filed.mergeInto(group, kernel));
    // Filed by hand after the refused merge, so that the newcomer below finds a partner under the
    // key.
    group[filed.key()].push_back(&filed);
    // The newcomer is a temporary that ends with this statement, so the filed factory must hold
    // its own copy of the bounds afterwards.
    EXPECT_TRUE(atFactory(c.comparison, c.newcomer)->mergeInto(group, kernel));
    // Equal sizes together with the lookup of each expected element rule out extra elements in the
    // filed map.
    ASSERT_EQ(filed.values.size(), c.expected.size());
    for (const auto& [element, bound] : c.expected) {
      ASSERT_EQ(filed.values.count(element), 1u) << element;
      const double got = filed.values.at(element);
      EXPECT_TRUE(got == bound || (std::isnan(got) && std::isnan(bound))) << element << ": " << got;
    }
  }
}

TEST(RuleFactoryTest, AtFactoriesOfAnotherShapeAreFiledBeside) {
  const KernelDag kernel = kernelOf({boolean()}, {});
  const auto filed = atFactory(RuleAtFactoryBase::kLeq, {{3, 10}}, {0});
  RuleFactoryGroup group;
  group[filed->key()].push_back(filed.get());
  // The key is the interval array alone. It is coarser than what makes two factories mergeable, so
  // several that differ in path, comparison, end point or family can share one list.
  EXPECT_EQ(filed->key(), 10);
  // Another path, comparison, end point or family: no merge, the group
  // keeps both under the one key.
  const auto otherPath = atFactory(RuleAtFactoryBase::kLeq, {{3, 8}}, {1});
  EXPECT_FALSE(otherPath->mergeInto(group, kernel));
  // The list under key 10 now holds two factories, with paths {0} and {1}. A later merge has to
  // search the whole list and not just its first entry.
  group[otherPath->key()].push_back(otherPath.get());
  EXPECT_FALSE(atFactory(RuleAtFactoryBase::kGeq, {{3, 8}}, {0})->mergeInto(group, kernel));
  const auto otherEnd = atFactory(RuleAtFactoryBase::kLeq, {{3, 8}}, {0});
  // The helper has no argument for the end point or the family, so these cases change the one
  // field after construction and leave everything else equal to the filed factory.
  otherEnd->endPointKind = kind::kStart;
  EXPECT_FALSE(otherEnd->mergeInto(group, kernel));
  const auto otherFamily = atFactory(RuleAtFactoryBase::kLeq, {{3, 8}}, {0});
  otherFamily->family = 21;
  EXPECT_FALSE(otherFamily->mergeInto(group, kernel));
  // The second of the key's list takes what matches it.
  EXPECT_TRUE(atFactory(RuleAtFactoryBase::kLeq, {{3, 5}}, {1})->mergeInto(group, kernel));
  // The bound of 5 went to the factory with path {1}, which drops from 8 to 5. The first one, with
  // another path, keeps its 10.
  EXPECT_EQ(filed->values.at(3), 10);
  EXPECT_EQ(otherPath->values.at(3), 5);
  // The model has neither the interval array nor the family: no rule.
  const RulesNetworkParameters parameters = testing_rules::defaultParameters();
  const RulesNetworkFixedFields fixedFields(kernel, parameters, DetectedRules{});
  EXPECT_TRUE(filed->createRules(fixedFields).empty());
}

TEST(RuleFactoryTest, AtFactoriesReachOneIntervalPerFamilyOperand) {
  // 0-2 integers; 3 = [0, 1], 4 = [2, 0]: the elements; 5 = [3, 4] the
  // interval array; 6 = [1, 2], 7 = [] the families.
  const std::vector<ModelRow> rows = {integer(), integer(), integer(),
                                      {kind::kArray, kI, 0, 5, {0, 1}},
                                      {kind::kArray, kI, 0, 5, {2, 0}},
                                      {kind::kArrayOfArrays, kI, 0, 5, {3, 4}},
                                      {kind::kArray, kI, 0, 5, {1, 2}},
                                      {kind::kArray, kI, 0, 5, {}}};
  const KernelDag kernel = kernelOf(rows, {});
  RuleAtFactory<RuleEndPointAt> f;
  // Only the interval array, the family and the path are set, since the targets depend on no
  // bounds or comparison.
  f.intervalArray = 5;
  f.family = 6;
  f.indexPath = {1};
  // Operand i of the family is paired with operand i of the interval array, and the path is then
  // followed down from there. With path {1}, array 3 = [0, 1] leads to node 1 and goes with
  // collection 1, and array 4 = [2, 0] leads to node 0 and goes with collection 2.
  std::vector<RuleAtFactoryBase::Target> targets = f.targets(kernel);
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0].interval, 1u);
  EXPECT_EQ(targets[0].collection, 1u);
  EXPECT_EQ(targets[1].interval, 0u);
  EXPECT_EQ(targets[1].collection, 2u);
  // With an empty path there is no step down, so the interval is the operand of the interval array
  // itself: node 4 for the second target.
  f.indexPath = {};
  targets = f.targets(kernel);
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[1].interval, 4u);
  // A path value beyond its level, or a negative one, reaches nothing.
  f.indexPath = {2};
  EXPECT_TRUE(f.targets(kernel).empty());
  f.indexPath = {-1};
  EXPECT_TRUE(f.targets(kernel).empty());
  // A family with no operand makes no rule; operands beyond the interval
  // array's reach nothing.
  f.indexPath = {0};
  f.family = 7;
  EXPECT_TRUE(f.targets(kernel).empty());
  // Node 3 = [0, 1] now serves as family and interval array at once. Two operands meet two, and
  // the empty path takes them as they are, which gives two targets.
  f.family = 3;
  f.intervalArray = 3;
  f.indexPath = {};
  EXPECT_EQ(f.targets(kernel).size(), 2u);
}

TEST(RuleFactoryTest, NodeTestsByKind) {
  std::vector<ModelRow> rows = {boolean(), integer(), {kind::kFloat, KernelDag::kFloatType, 0, 1}, constant(1),
                                {kind::kConstArray, kI, 0, 9, {}, {4, 5, 6, 7}},
                                {kind::kArray, kI, 0, 9, {0, 1}},
                                {kind::kArrayOfArrays, kI, 0, 9, {5}},
                                {kind::kSum, kI, 0, 9, {0, 1, 3}}};
  const KernelDag kernel = kernelOf(rows, {});
  struct Case {
    NodeIndex node;
    bool array;
    bool constantArray;
    bool booleanDecision;
    bool scalarDecision;
    std::uint32_t length;
  };
  // A boolean counts as a scalar decision as well, while a constant is neither. The length of the
  // constant array is the number of its stored values, 4, as it has no operands. Node 7 has length
  // 3 although it is a sum, so the length function counts operands whatever the kind, and a caller
  // must test for an array separately.
  const std::vector<Case> cases = {
      {0, false, false, true, true, 0}, {1, false, false, false, true, 0}, {2, false, false, false, true, 0},
      {3, false, false, false, false, 0}, {4, true, true, false, false, 4}, {5, true, false, false, false, 2},
      {6, true, false, false, false, 1}, {7, false, false, false, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    EXPECT_EQ(isArrayNode(kernel, c.node), c.array);
    EXPECT_EQ(isConstantArrayNode(kernel, c.node), c.constantArray);
    EXPECT_EQ(isBooleanDecision(kernel, c.node), c.booleanDecision);
    EXPECT_EQ(isScalarDecisionNode(kernel, c.node), c.scalarDecision);
    EXPECT_EQ(arrayLength(kernel, c.node), c.length);
  }
}

// Two bounds on one sum(L, i => A[i]) and a bounded contains sum: the scan
// keeps one factory per sum, and each makes its one rule after the scan.
TEST(RuleFactoryTest, TheScanMergesTheFactoriesOfOneSumAndMakesTheirRules) {
  // Node 10 of this model is sum >= 4, the lower side. The two comparisons added below both give
  // the upper side, so three constraints on sum 8 have to end in one factory.
  VariadicModel m = variadicModel(kind::kGeq, true);
  m.rows.push_back(constant(7));                      // 11
  m.rows.push_back(comparison(kind::kLeq, 8, 11));    // 12: sum <= 7
  m.rows.push_back(comparison(kind::kGeq, 11, 8));    // 13: 7 >= sum
  // 14 + i: the rows of the contains sum, its collection the list.
  const std::vector<ModelRow> contains = containsRows(kind::kEq, true);
  // Starts at 1 because row 0 of the contains model is its collection, for which the list already
  // present is used. Fourteen rows exist by now, so row i lands at node i + 13.
  for (std::size_t i = 1; i < contains.size(); ++i) {
    ModelRow row = contains[i];
    // Operand 0 stays 0 and so refers to the shared list. Each other operand moves with its row:
    // the sum, row 9, becomes node 22, and its comparison, row 11, becomes node 24.
    for (NodeIndex& c : row.children) c = c == 0 ? 0 : c + 13;
    m.rows.push_back(row);
  }
  const KernelDag kernel = kernelOf(m.rows, m.domains);
  const RulesNetworkParameters parameters = testing_rules::defaultParameters();
  const RulesNetworkFixedFields fixedFields(kernel, parameters, DetectedRules{});
  ASSERT_EQ(fixedFields.factories().size(), 2u);
  // Factories are kept in the order in which the scan first met them. The variadic sum was found
  // at node 10, before the contains sum at node 24.
  const auto* sum = dynamic_cast<const RuleVariadicCollectionSumFactory*>(fixedFields.factories()[0].get());
  ASSERT_NE(sum, nullptr);
  EXPECT_EQ(sum->sumNode, 8u);
  EXPECT_TRUE(sum->hasLowerBound);
  EXPECT_TRUE(sum->hasUpperBound);
  const auto* mixed = dynamic_cast<const RuleMixedContainsSumFactory*>(fixedFields.factories()[1].get());
  ASSERT_NE(mixed, nullptr);
  EXPECT_EQ(mixed->sumNode, 22u);
  // The mixed contains sum's creator comes first: its rule does too.
  ASSERT_EQ(fixedFields.rules().size(), 2u);
  // The rules are ordered by creator and not by node, so the two stand here in the opposite order
  // to their factories.
  const auto* mixedRule = dynamic_cast<const RuleMixedContainsSum*>(fixedFields.rules()[0].get());
  ASSERT_NE(mixedRule, nullptr);
  EXPECT_EQ(mixedRule->sumNode(), 22u);
  EXPECT_TRUE(mixedRule->hasLowerBound());
  EXPECT_TRUE(mixedRule->hasUpperBound());
  const auto* sumRule = dynamic_cast<const RuleVariadicCollectionSum*>(fixedFields.rules()[1].get());
  ASSERT_NE(sumRule, nullptr);
  EXPECT_EQ(sumRule->sumNode(), 8u);
  EXPECT_EQ(sumRule->collectionNode(), 0u);
  EXPECT_EQ(sumRule->arrayNode(), 4u);
  EXPECT_TRUE(sumRule->hasLowerBound());
  EXPECT_TRUE(sumRule->hasUpperBound());
  EXPECT_EQ(fixedFields.report(),
            "[RulesNetworkFixedFields]\n- Nb rules detected = 2\n  * rule_mixed_contains_sum = 1\n"
            "  * rule_variadic_collection_sum = 1\n");
  // The network hears of them: the sum through any change of the list, the
  // contains sum through element 2; 5 lies beyond the list's domain of 3, so
  // its term is never on and nothing watches it.
  const auto holds = [](std::span<const Rule* const> rules, const Rule* rule) {
    // Compares addresses, so it asks for this very rule and not for one of the same type.
    return std::find(rules.begin(), rules.end(), rule) != rules.end();
  };
  EXPECT_TRUE(holds(fixedFields.collectionWatchersOf(0), sumRule));
  EXPECT_TRUE(holds(fixedFields.elementWatchersOf(0, 2), mixedRule));
  // The contains rule reads the list only through the elements it names, so a change of element 1
  // does not concern it.
  EXPECT_FALSE(holds(fixedFields.elementWatchersOf(0, 1), mixedRule));
  EXPECT_TRUE(fixedFields.elementWatchersOf(0, 5).empty());
}

TEST(RuleFactoryTest, FactoryCreatorsComeAfterTheRuleCreators) {
  VariadicModel m = variadicModel(kind::kGeq, true);
  const KernelDag kernel = kernelOf(m.rows, m.domains);
  RulesNetworkParameters parameters = testing_rules::defaultParameters();
  parameters.ruleBatchesEnabled = false;  // the interval at-factories come after these two
  RulesNetworkFixedFields fixedFields(kernel, parameters, DetectedRules{});
  // The order of this list is also the order of the rules made after the scan, so swapping the two
  // registrations would change the rule order that the scan test expects.
  ASSERT_EQ(fixedFields.factoryCreators().size(), 2u);
  EXPECT_EQ(fixedFields.factoryCreators()[0].create, &detectMixedContainsSum);
  EXPECT_EQ(fixedFields.factoryCreators()[1].create, &detectVariadicCollectionSum);
  const std::size_t nbRuleCreators = fixedFields.ruleCreators().size();
  ASSERT_EQ(fixedFields.allCreators().size(), nbRuleCreators + 2);
  for (std::size_t i = 0; i < nbRuleCreators; ++i) {
    // The addresses are equal, so the combined list points at the registered creators and holds no
    // copies.
    EXPECT_EQ(fixedFields.allCreators()[i], &fixedFields.ruleCreators()[i]);
  }
  // The last creator is the one for the variadic sum, in the form that acts like an ordinary rule
  // creator.
  const RuleCreator& asRule = *fixedFields.allCreators().back();
  EXPECT_EQ(&asRule, &fixedFields.factoryCreators()[1].asRuleCreator);
  EXPECT_TRUE(asRule.usableAsPart);
  // As a rule creator, the factory function gives its factory's one rule
  // and keeps the factory; a node it does not recognise gives nothing.
  const std::size_t kept = fixedFields.factories().size();
  // Node 10 is the comparison sum >= 4, which the function recognises, and node 9 is the constant
  // 4, which it does not.
  const std::unique_ptr<Rule> rule = asRule.create(fixedFields, 10);
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(rule->type(), RuleType::VariadicCollectionSum);
  // The scan had already kept a factory for this sum. The call adds another and does not merge
  // into the first, so each such call makes the list grow by one.
  EXPECT_EQ(fixedFields.factories().size(), kept + 1);
  EXPECT_EQ(asRule.create(fixedFields, 9), nullptr);
  // The first entry after the rule creators is the one for mixed contains sums, and it gives
  // nothing for the variadic sum at node 10.
  EXPECT_EQ(fixedFields.allCreators()[nbRuleCreators]->create(fixedFields, 10), nullptr);
  // Without collection rules no factory function is registered.
  parameters.ruleCollectionEnabled = false;
  const RulesNetworkFixedFields off(kernel, parameters, DetectedRules{});
  EXPECT_TRUE(off.factoryCreators().empty());
  EXPECT_TRUE(off.factories().empty());
  EXPECT_TRUE(off.rules().empty());
}

// Collections of domain sizes 5 and 3 (size 2 x 5 = 10), and pairs whose
// product passes 32 bits.
TEST(RuleFactoryTest, CollectionRulesStayBelowTheSizeLimit) {
  const auto allowed = [](std::vector<std::uint32_t> domains, std::int32_t limit, bool enabled = true) {
    std::vector<ModelRow> rows;
    std::map<NodeIndex, std::uint32_t> sizes;
    for (std::uint32_t d : domains) {
      // The key is the current number of rows, which is the index of the collection about to be
      // added, so this has to come before the push.
      sizes[static_cast<NodeIndex>(rows.size())] = d;
      rows.push_back(collection(rows.size() % 2 == 0 ? kind::kList : kind::kSet));
    }
    // Keeps the model from being empty when no domain is given.
    rows.push_back(boolean());
    const KernelDag kernel = kernelOf(rows, sizes);
    RulesNetworkParameters parameters = testing_rules::defaultParameters();
    parameters.maxRuleCollectionSize = limit;
    parameters.ruleCollectionEnabled = enabled;
    // The interval at-factories would otherwise be registered as well, and the list of factory
    // creators would no longer tell whether collection rules are allowed.
    parameters.ruleBatchesEnabled = false;
    const RulesNetworkFixedFields fixedFields(kernel, parameters, DetectedRules{});
    EXPECT_EQ(fixedFields.factoryCreators().empty(), !fixedFields.collectionRulesAllowed());
    return fixedFields.collectionRulesAllowed();
  };
  // The size is twice the domain of 5, which is 10, and it must be strictly below the limit: 10 is
  // refused, 11 accepted.
  EXPECT_FALSE(allowed({5, 3}, 10));
  EXPECT_TRUE(allowed({5, 3}, 11));
  EXPECT_FALSE(allowed({5, 3}, 11, false));
  // No collection: the size is 0.
  EXPECT_TRUE(allowed({}, 1));
  // With no collection the size 0 is not below a limit of 0, so even an empty measure needs a
  // limit of at least 1.
  EXPECT_FALSE(allowed({}, 0));
  // The limit is read unsigned: -1 is the largest 32-bit value.
  EXPECT_TRUE(allowed({5, 3}, -1));
  // 2 x 2^31 is 2^32, which a 32-bit product would wrap to 0.
  EXPECT_FALSE(allowed({std::uint32_t{1} << 31, 7}, -1));
  // The same holds for the largest positive limit, 2^31 - 1, which a size of 2^32 passes by far.
  EXPECT_FALSE(allowed({std::uint32_t{1} << 31, 7}, std::numeric_limits<std::int32_t>::max()));
  // One element fewer gives 2 x (2^31 - 1) = 2^32 - 2, just below the limit of 2^32 - 1, so this
  // is the largest domain that -1 allows.
  EXPECT_TRUE(allowed({(std::uint32_t{1} << 31) - 1, 7}, -1));
}

}  // namespace rule_factory_test
}  // namespace vorlan
