/*
 * Checks the values, caches and equality of distance elements and of the distances built from
 * them. An element prices one read, taken from a matrix, a matrix behind a location array, or a
 * compiled function. A classic distance adds up weighted elements by group, and an undirected one
 * takes the smaller of both directions of another distance. The tests build tiny models through
 * the fixtures, where route ends are passed as -1 and reads outside a table give +infinity. The
 * last test compares random instances with a formula computed straight from the tables.
 */
#include "localsearch/routing/DistanceElements.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/SubDagFixture.h"
#include "localsearch/kernel/functions/SubDagFunctionBuilder.h"
#include "localsearch/routing/DistanceFixture.h"
#include "localsearch/routing/DistanceStructures.h"

namespace vorlan {
namespace distance_elements_test {

using namespace testing_distances;

// --- Matrix and colocated elements -----------------------------------------

TEST(DistanceElementsTest, MatrixElementsReadTheRowAndColumnAtTheirOffsets) {
  // The last row is shorter: a column beyond it reads nothing.
  const MatrixModel m = matrixModel({{0, 1, 2}, {10, 11, 12}, {20, 21}});
  Dag dag(m.kernel);
  struct Case {
    std::int32_t rowOffset;
    std::int32_t columnOffset;
    std::int64_t from;
    std::int64_t to;
    double expected;
  };
  // With offsets 1, 1 the pair (0, 1) reads M[1][2] = 12. The infinite rows miss the table in
  // different ways: M[2][2] is beyond the short row, row 3 does not exist, and an offset of -1
  // gives a negative row or column. The last row has from equal to to, which costs 0 although
  // M[1][1] is 11.
  const Case cases[] = {
      {0, 0, 0, 1, 1},     {0, 0, 2, 0, 20},    {1, 1, 0, 1, 12},     {1, 1, 1, 0, 21},
      {0, 0, 2, 1, 21},    {0, 1, 2, 1, kInf},  {1, 0, 2, 0, kInf},   {-1, 0, 0, 1, kInf},
      {0, -1, 1, 0, kInf}, {0, 0, 1, 1, 0},
  };
  for (bool cached : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "offsets " << c.rowOffset << ", " << c.columnOffset << " from " << c.from
                                        << " to " << c.to << (cached ? " cached" : ""));
      // The arguments after the array are the row, column and end offsets. A new element per case
      // starts with an empty cache, which the stored count below relies on.
      MatrixDistanceElement e(3, DistanceElement::kBetween, m.matrix, c.rowOffset, c.columnOffset, 0);
      if (cached) e.enableCache();
      EXPECT_EQ(e.value(dag, c.from, c.to), c.expected);
      // The second read comes from the cache when there is one.
      EXPECT_EQ(e.value(dag, c.from, c.to), c.expected);
      // A pair of equal items is answered without using the cache, so there is no cell to check
      // for it.
      if (cached && c.from != c.to) {
        // Cells are laid out row by row over the 3 items: the pair (2, 0) is in cell 6. Infinite
        // values are stored like the others, and two lookups still leave a single stored cell.
        EXPECT_EQ(e.cache().load(static_cast<std::size_t>(c.from * 3 + c.to)), c.expected);
        EXPECT_EQ(e.cache().storedCount(), 1u);
      }
    }
  }
  MatrixDistanceElement e(3, DistanceElement::kBetween, m.matrix, 0, 0, 0);
  EXPECT_EQ(e.kind(), DistanceElement::kMatrix);
  // Precomputed even without a cache, since the values already sit in the matrix.
  EXPECT_TRUE(e.isPrecomputed());
  EXPECT_EQ(e.evaluationCost(), 1u);
  EXPECT_FALSE(e.involvesExternalFunctions(m.kernel));
}

TEST(DistanceElementsTest, MatrixEndElementsReadTheArrayAtTheEndOffset) {
  const MatrixModel m = matrixModel({{0}}, {{5, 6, 7}});
  Dag dag(m.kernel);
  MatrixDistanceElement start(3, DistanceElement::kFromStart, m.arrays[0], 0, 0, 0);
  // An end offset of 1 moves the read along the array: item 1 reads entry 2, which is 7, and item
  // 2 would read entry 3, which does not exist, hence +infinity.
  MatrixDistanceElement shifted(3, DistanceElement::kToEnd, m.arrays[0], 0, 0, 1);
  EXPECT_EQ(start.endValue(dag, 0), 5.0);
  EXPECT_EQ(start.endValue(dag, 2), 7.0);
  EXPECT_EQ(shifted.endValue(dag, 1), 7.0);
  EXPECT_EQ(shifted.endValue(dag, 2), kInf);
  // An end element depends on one item, so it needs 3 cells and not 3 * 3.
  EXPECT_EQ(start.cacheSize(), 3u);
}

TEST(DistanceElementsTest, ColocatedItemsShareTheirLocationsDistances) {
  // Items 0 and 1 share location 0, item 2 is at location 1; a NaN
  // location (item 3) reads nothing.
  const MatrixModel m = matrixModel({{1, 2}, {3, 4}}, {{0, 0, 1, kNaN}, {5, 6}});
  Dag dag(m.kernel);
  ColocatedDistanceElement e(4, DistanceElement::kBetween, m.matrix, m.arrays[0], 0, 0, 0);
  EXPECT_EQ(e.value(dag, 0, 1), 1.0);  // the diagonal M[0][0]
  EXPECT_EQ(e.value(dag, 1, 0), 1.0);
  // Either item at location 0 gives the same answer: M[0][1] = 2 towards item 2 and M[1][0] = 3
  // back from it.
  for (std::int64_t from : {0, 1}) {
    EXPECT_EQ(e.value(dag, from, 2), 2.0);
    EXPECT_EQ(e.value(dag, 2, from), 3.0);
  }
  EXPECT_EQ(e.value(dag, 3, 0), kInf);
  EXPECT_EQ(e.value(dag, 0, 3), kInf);
  // Offsets are added to the location, not to the item. From item 0 to item 2 this reads M[0 +
  // 1][1] = 4, and from item 2 the row would be 1 + 1 = 2, which is outside the matrix.
  ColocatedDistanceElement offset(4, DistanceElement::kBetween, m.matrix, m.arrays[0], 1, 0, 0);
  EXPECT_EQ(offset.value(dag, 0, 2), 4.0);
  EXPECT_EQ(offset.value(dag, 2, 0), kInf);

  // For an end element the first array holds the costs and the second the locations, so item 2
  // reads entry 1, which is 6.
  ColocatedDistanceElement end(4, DistanceElement::kToEnd, m.arrays[1], m.arrays[0], 0, 0, 0);
  EXPECT_EQ(end.endValue(dag, 0), 5.0);
  EXPECT_EQ(end.endValue(dag, 1), 5.0);
  EXPECT_EQ(end.endValue(dag, 2), 6.0);
  EXPECT_EQ(end.endValue(dag, 3), kInf);
  EXPECT_EQ(e.kind(), DistanceElement::kColocated);
}

TEST(DistanceElementsTest, MatrixAndColocatedEqualityComparesEveryField) {
  const MatrixModel m = matrixModel({{1, 2}, {3, 4}}, {{0, 1}, {0, 0}});
  // The rejected matrix elements below differ from this one in a single field each: size, mode,
  // array, row, column and end offset. A field added to the class needs a line here too.
  const MatrixDistanceElement base(2, 0, m.matrix, 0, 0, 0);
  EXPECT_TRUE(base.equals(m.kernel, MatrixDistanceElement(2, 0, m.matrix, 0, 0, 0)));
  EXPECT_FALSE(base.equals(m.kernel, MatrixDistanceElement(3, 0, m.matrix, 0, 0, 0)));
  EXPECT_FALSE(base.equals(m.kernel, MatrixDistanceElement(2, 1, m.matrix, 0, 0, 0)));
  EXPECT_FALSE(base.equals(m.kernel, MatrixDistanceElement(2, 0, m.arrays[0], 0, 0, 0)));
  EXPECT_FALSE(base.equals(m.kernel, MatrixDistanceElement(2, 0, m.matrix, 1, 0, 0)));
  EXPECT_FALSE(base.equals(m.kernel, MatrixDistanceElement(2, 0, m.matrix, 0, 1, 0)));
  EXPECT_FALSE(base.equals(m.kernel, MatrixDistanceElement(2, 0, m.matrix, 0, 0, 1)));
  const ColocatedDistanceElement colocated(2, 0, m.matrix, m.arrays[0], 0, 0, 0);
  // Elements of different classes are unequal whichever side asks, even though the fields they
  // share have the same values.
  EXPECT_FALSE(base.equals(m.kernel, colocated));
  EXPECT_FALSE(colocated.equals(m.kernel, base));
  EXPECT_TRUE(colocated.equals(m.kernel, ColocatedDistanceElement(2, 0, m.matrix, m.arrays[0], 0, 0, 0)));
  EXPECT_FALSE(colocated.equals(m.kernel, ColocatedDistanceElement(2, 0, m.matrix, m.arrays[1], 0, 0, 0)));
}

// --- Sub-DAG elements --------------------------------------------------------

constexpr NodeIndex kX = 0;
// These constants are positions in the list returned by functionKernel, so inserting or reordering
// a node there means updating them.
constexpr NodeIndex kY = 1;
constexpr NodeIndex kTenX = 3;       // 10 x
constexpr NodeIndex kTenXPlusY = 4;  // 10 x + y
constexpr NodeIndex kYPlusTenX = 7;  // the same sum built the other way: y + 10 x

// A hand-made kernel with two arguments and the expressions over them. Operands are given as
// indices into this same list. Nodes 4 and 7 have the same shape but put the factor 10 on
// different arguments, which the equality test uses.
KernelDag functionKernel() {
  return testing_subdag::kernelOf({
      {kind::kFunArg, kFloat, -kInf, kInf},                // 0 x
      {kind::kFunArg, kFloat, -kInf, kInf},                // 1 y
      {kind::kConstant, kFloat, 10, 10, {}, {}, 10},       // 2
      {kind::kProduct, kFloat, -kInf, kInf, {0, 2}, {}, 1},  // 3 10 x (constant factor 1)
      {kind::kSum, kFloat, -kInf, kInf, {3, 1}},           // 4 10 x + y
      {kind::kFunction, kFloat, -kInf, kInf, {0, 1, 4}},   // 5
      {kind::kProduct, kFloat, -kInf, kInf, {1, 2}, {}, 1},  // 6 10 y
      {kind::kSum, kFloat, -kInf, kInf, {0, 6}},           // 7 x + 10 y
      {kind::kConstant, kFloat, 0, 0},
  });
}

// Compiles the part of the kernel between the parameters and the root. A parameter's place in the
// vector is the number that bindings refer to. The caller owns the result, and elements take a raw
// pointer to it, so it must outlive them.
std::unique_ptr<SubDagFunctionDefinition> definitionOf(const KernelDag& k, std::vector<NodeIndex> parameters,
                                                       NodeIndex root) {
  SubDagFunctionBuilderFromParams builder(k);
  builder.reset();
  builder.addParameters(parameters);
  builder.addRoot(root);
  return builder.makeDefinition();
}

using Bindings = std::vector<SubDagBinding>;
// The second field of a binding is the parameter number, so kFromTo feeds the item left into x and
// kToFrom feeds it into y.
const Bindings kFromTo = {{SubDagBinding::kFrom, 0}, {SubDagBinding::kTo, 1}};
const Bindings kToFrom = {{SubDagBinding::kTo, 0}, {SubDagBinding::kFrom, 1}};

TEST(DistanceElementsTest, SubDagElementsEvaluateTheirFunctionWithTheBoundItems) {
  const KernelDag k = functionKernel();
  auto dag = testing_subdag::makeBareDag(k);
  auto f = definitionOf(k, {kX, kY}, kTenXPlusY);
  auto g = definitionOf(k, {kX}, kTenX);
  struct Case {
    Bindings bindings;
    std::int64_t from;
    std::int64_t to;
    double expected;
  };
  // With 10 x + y, going from 2 to 3 gives 23, and 32 once the bindings are swapped. The pair (4,
  // 4) gives 0 and not 44, since equal items cost nothing whatever the function says. With x bound
  // to one the item 5 is ignored: 10 * 1 + 3 = 13. A route end of -1 is used as a plain number:
  // -10 + 3 = -7.
  const Case cases[] = {
      {kFromTo, 2, 3, 23},
      {kToFrom, 2, 3, 32},
      {kFromTo, 4, 4, 0},
      // A parameter bound to the constant sees 1.
      {{{SubDagBinding::kOne, 0}, {SubDagBinding::kTo, 1}}, 5, 3, 13},
      // The route end arrives as -1.
      {kFromTo, -1, 3, -7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "from " << c.from << " to " << c.to);
    SubDagDistanceElement e(6, DistanceElement::kBetween, f.get(), c.bindings);
    EXPECT_EQ(e.computeValue(*dag, c.from, c.to), c.expected);
    EXPECT_EQ(e.value(*dag, c.from, c.to), c.expected);
  }
  // End elements receive the item in parameter 0.
  SubDagDistanceElement start(6, DistanceElement::kFromStart, g.get(), {{SubDagBinding::kTo, 0}});
  // A start element binds the item reached and an end element the item left, the other side being
  // the route end. Both evaluate 10 x on that one item.
  SubDagDistanceElement end(6, DistanceElement::kToEnd, g.get(), {{SubDagBinding::kFrom, 0}});
  EXPECT_EQ(start.endValue(*dag, 4), 40.0);
  EXPECT_EQ(end.endValue(*dag, 5), 50.0);
  // A parameter left unbound reads undefined: +infinity through the cache.
  SubDagDistanceElement unbound(6, DistanceElement::kBetween, f.get(), {{SubDagBinding::kFrom, 0}});
  EXPECT_EQ(unbound.value(*dag, 1, 2), kInf);

  SubDagDistanceElement e(3, DistanceElement::kBetween, f.get(), kFromTo);
  EXPECT_EQ(e.kind(), DistanceElement::kSubDag);
  EXPECT_EQ(e.evaluationCost(), 2u);  // the product and the sum
  // An element without a function is allowed and has nothing to evaluate.
  EXPECT_EQ(SubDagDistanceElement(3, 0, nullptr, {}).evaluationCost(), 0u);
  EXPECT_FALSE(e.involvesExternalFunctions(k));
  // Precomputed once every value is cached.
  EXPECT_FALSE(e.isPrecomputed());
  e.enableCache();
  for (std::int64_t i = 0; i < 3; ++i) {
    // The lookups are made to fill the cache, so their results are dropped. Unlike a matrix
    // element, this one becomes precomputed only through such lookups.
    for (std::int64_t j = 0; j < 3; ++j) e.value(*dag, i, j);
  }
  EXPECT_TRUE(e.isPrecomputed());
}

TEST(DistanceElementsTest, SubDagEqualityComparesTheStructureAndTheBindings) {
  const KernelDag k = functionKernel();
  auto f = definitionOf(k, {kX, kY}, kTenXPlusY);
  // Equal structure is enough for equality, so a separately built definition must match as well as
  // the shared one.
  auto sameShape = definitionOf(k, {kX, kY}, kTenXPlusY);  // another object
  // Rooted at node 7, where the second parameter is multiplied by 10 and not the first. The number
  // and kinds of operations agree with f, so the comparison has to follow the operands.
  auto swappedShape = definitionOf(k, {kX, kY}, kYPlusTenX);
  const SubDagDistanceElement base(4, 0, f.get(), kFromTo);
  EXPECT_TRUE(base.equals(k, SubDagDistanceElement(4, 0, f.get(), kFromTo)));
  EXPECT_TRUE(base.equals(k, SubDagDistanceElement(4, 0, sameShape.get(), kFromTo)));
  EXPECT_FALSE(base.equals(k, SubDagDistanceElement(4, 0, f.get(), kToFrom)));
  EXPECT_FALSE(base.equals(k, SubDagDistanceElement(4, 0, swappedShape.get(), kFromTo)));
  EXPECT_FALSE(base.equals(k, SubDagDistanceElement(5, 0, f.get(), kFromTo)));
  EXPECT_FALSE(base.equals(k, SubDagDistanceElement(4, 1, f.get(), kFromTo)));
  EXPECT_FALSE(base.equals(k, SubDagDistanceElement(4, 0, nullptr, kFromTo)));

  // The registry keeps one of two equal elements.
  RoutingDistances r;
  // Comparing elements takes the kernel as an argument, so the registry receives it before the
  // first element is added.
  r.setKernel(k);
  // The registry takes ownership of the definition and returns a raw pointer for use by the
  // elements.
  SubDagFunctionDefinition* held = r.addFunction(definitionOf(k, {kX, kY}, kTenXPlusY));
  EXPECT_EQ(r.addElement(std::make_unique<SubDagDistanceElement>(4, 0, held, kFromTo)), 0u);
  // This element uses the test's own definition f, yet it equals the first one in structure, so
  // the index of the first comes back and the registry does not grow.
  EXPECT_EQ(r.addElement(std::make_unique<SubDagDistanceElement>(4, 0, f.get(), kFromTo)), 0u);
  EXPECT_EQ(r.addElement(std::make_unique<SubDagDistanceElement>(4, 0, held, kToFrom)), 1u);
  EXPECT_EQ(r.elements().size(), 2u);
}

TEST(DistanceElementsTest, AnExternalEvaluationInTheFunctionIsReported) {
  const KernelDag k = testing_engine::buildKernel(
      {
          {kind::kExternalEval, kFloat, -kInf, kInf},  // 0
          {kind::kArrayExternalEval, kFloat, -kInf, kInf},  // 1
          {kind::kSum, kFloat, -kInf, kInf},           // 2
          {kind::kConstant, kFloat, 0, 0},
      },
      {{3, 0}}, 1);
  struct Case {
    std::vector<NodeIndex> order;
    bool expected;
  };
  // What counts is the node list of the function, not the whole kernel: the kernel contains
  // external evaluations in every case, but the lists {2} and {} do not include them.
  const Case cases[] = {{{2}, false}, {{0, 2}, true}, {{1}, true}, {{}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "nodes " << c.order.size());
    // Filled by hand with the order alone, which is the part this query needs. It is declared
    // before the element that points to it, so it outlives it.
    SubDagFunctionDefinition d;
    d.order = c.order;
    const SubDagDistanceElement e(2, 0, &d, kFromTo);
    EXPECT_EQ(e.involvesExternalFunctions(k), c.expected);
  }
}

// --- Classic, cached and undirected distances ------------------------------

TEST(DistanceElementsTest, AClassicDistanceWithBetweenTermsOnlyCostsNothingAtTheRouteEnds) {
  const MatrixModel m = matrixModel({{0, 3, 4}, {5, 0, 6}, {7, 8, 0}});
  Dag dag(m.kernel);
  const MatrixDistanceElement between(3, 0, m.matrix, 0, 0, 0);
  ClassicDistanceFixedFields d(3, m.kernel);
  // The distance refers to the element and does not copy it, so elements must live at least as
  // long as the distances they are added to.
  d.addTerm(between, 2.0);
  EXPECT_FALSE(d.hasRouteEndTerms());
  for (std::int64_t i = 0; i < 3; ++i) {
    // Without start or end terms the sums at the route ends are empty, hence exactly 0. An
    // undefined item behaves in the same way as the route end here.
    EXPECT_EQ(d.distance(dag, kRouteEnd, i), 0.0);
    EXPECT_EQ(d.distance(dag, i, kRouteEnd), 0.0);
    EXPECT_EQ(d.distance(dag, kUndefinedItem, i), 0.0);
  }
  // The weight applies to the matrix value: 2 * 3 = 6, and from 2 to 1 it is 2 * 8 = 16.
  EXPECT_EQ(d.distance(dag, 0, 1), 6.0);
  EXPECT_EQ(d.distance(dag, 2, 1), 16.0);
  EXPECT_EQ(d.kind(), DistanceFixedFields::kClassic);
  EXPECT_EQ(d.familyCode(), 2u);
  EXPECT_EQ(d.weight(), 10u);
  // The distance has no cache of its own. Caching happens in the elements below it.
  EXPECT_EQ(d.cacheSize(), 0u);
}

TEST(DistanceElementsTest, ClassicDistancesSumTheirWeightedTermsByGroup) {
  const MatrixModel m = matrixModel({{0, 3, 4}, {5, 0, 6}, {7, 8}}, {{1, 2, 3}, {10, 20, 30}});
  Dag dag(m.kernel);
  const MatrixDistanceElement between(3, 0, m.matrix, 0, 0, 0);
  const MatrixDistanceElement start(3, 1, m.arrays[0], 0, 0, 0);
  const MatrixDistanceElement end(3, 2, m.arrays[1], 0, 0, 0);
  const MatrixDistanceElement endToo(3, 2, m.arrays[0], 0, 0, 0);
  ClassicDistanceFixedFields d(3, m.kernel);
  // The start term is added before the between term on purpose of the check: the group is chosen
  // by the element's mode and not by the order of the calls.
  d.addTerm(start, 3.0);
  d.addTerm(between, 1.0);
  d.addTerm(end, 0.5);
  d.addTerm(endToo, -1.0);
  EXPECT_TRUE(d.hasRouteEndTerms());
  // Leaving the route start for item 1 costs 3 * 2 = 6. Going from item 2 to the end adds both end
  // terms: 0.5 * 30 - 1 * 3 = 12. Neither lookup involves the matrix.
  EXPECT_EQ(d.distance(dag, kRouteEnd, 1), 6.0);
  EXPECT_EQ(d.distance(dag, 2, kRouteEnd), 15.0 - 3.0);
  EXPECT_EQ(d.distance(dag, 1, 2), 6.0);
  // An infinite term passes through; infinite terms of both signs give NaN.
  EXPECT_EQ(d.distance(dag, 2, 2), 0.0);
  ClassicDistanceFixedFields opposite(3, m.kernel);
  // The column offset of 1 makes the pair (2, 1) read M[2][2], which the short last row lacks, so
  // the element gives +infinity.
  const MatrixDistanceElement shifted(3, 0, m.matrix, 0, 1, 0);
  opposite.addTerm(shifted, 1.0);
  EXPECT_EQ(opposite.distance(dag, 2, 1), kInf);  // M[2][2] is missing
  opposite.addTerm(shifted, -1.0);
  // The second term contributes minus infinity, and the sum of the two is NaN. Callers can
  // therefore receive NaN from a classic distance even though its elements return none.
  EXPECT_TRUE(std::isnan(opposite.distance(dag, 2, 1)));
}

TEST(DistanceElementsTest, ClassicDistancesAskEveryTermAndAreEqualTermByTerm) {
  const KernelDag k = functionKernel();
  const MatrixModel m = matrixModel({{0, 1}, {1, 0}}, {{1, 2}});
  const MatrixDistanceElement between(2, 0, m.matrix, 0, 0, 0);
  const MatrixDistanceElement start(2, 1, m.arrays[0], 0, 0, 0);
  auto f = definitionOf(k, {kX, kY}, kTenXPlusY);
  const SubDagDistanceElement function(2, 0, f.get(), kFromTo);

  // With no terms, every question asked of all terms is true and every question asked of some term
  // is false.
  ClassicDistanceFixedFields empty(2, k);
  EXPECT_TRUE(empty.isPrecomputed());
  EXPECT_TRUE(empty.isCacheEnabled());
  EXPECT_TRUE(empty.isCacheComplete());
  EXPECT_FALSE(empty.involvesExternalFunctions());
  EXPECT_EQ(empty.evaluationCost(), 0u);

  ClassicDistanceFixedFields d(2, k);
  d.addTerm(start, 1.0);
  d.addTerm(between, 1.0);
  EXPECT_TRUE(d.isPrecomputed());
  EXPECT_EQ(d.evaluationCost(), 1u);
  d.addTerm(function, 1.0);
  EXPECT_FALSE(d.isPrecomputed());
  // The matrix element costs 1 and the function 2, and the result is 2, so the costs of the terms
  // are not added up.
  EXPECT_EQ(d.evaluationCost(), 2u);
  // A distance counts as cached when its terms are, and no cache has been enabled on the function
  // element.
  EXPECT_FALSE(d.isCacheEnabled());

  // Builds a distance from a list of terms in the given order. The elements are locals of the test
  // and outlive every distance made here.
  auto classic = [&](std::vector<std::pair<const DistanceElement*, double>> terms) {
    auto c = std::make_unique<ClassicDistanceFixedFields>(2, k);
    for (const auto& [e, w] : terms) c->addTerm(*e, w);
    return c;
  };
  const auto base = classic({{&start, 1.0}, {&between, 2.0}, {&function, 1.0}});
  struct Case {
    std::unique_ptr<ClassicDistanceFixedFields> other;
    bool equal;
  };
  // A weight that is off by 1e-6 still matches, while 1.01 against 1.0 does not. Swapping the two
  // between terms breaks equality although the sum is the same, because terms are compared
  // position by position within a group. The last two rows lack a between term and the start term.
  Case cases[] = {
      {classic({{&start, 1.0}, {&between, 2.0}, {&function, 1.0}}), true},
      {classic({{&start, 1.0 + 1e-6}, {&between, 2.0}, {&function, 1.0}}), true},
      {classic({{&start, 1.01}, {&between, 2.0}, {&function, 1.0}}), false},
      {classic({{&start, 1.0}, {&function, 1.0}, {&between, 2.0}}), false},
      {classic({{&start, 1.0}, {&between, 2.0}}), false},
      {classic({{&between, 2.0}, {&function, 1.0}}), false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(::testing::Message() << "case " << i);
    EXPECT_EQ(base->equals(*cases[i].other), cases[i].equal);
  }
  EXPECT_FALSE(base->equals(UndirectedDistanceFixedFields(*base)));
  // The tolerance grows with the weights: a difference of 1000 at 1e9 is one part in a million.
  // Equal infinities match although their difference is NaN, and NaN matches nothing.
  EXPECT_TRUE(distanceWeightsEqual(1e9, 1e9 + 1000));
  EXPECT_FALSE(distanceWeightsEqual(kNaN, kNaN));
  EXPECT_TRUE(distanceWeightsEqual(kInf, kInf));
}

TEST(DistanceElementsTest, CachedDistancesStoreEveryOffDiagonalCellOnce) {
  const MatrixModel m = matrixModel({{0}});
  Dag dag(m.kernel);
  CountingCachedDistance d(3);
  EXPECT_EQ(d.cacheSize(), 9u);
  EXPECT_EQ(d.familyCode(), 0u);
  // Without a cache every lookup evaluates.
  EXPECT_EQ(d.distance(dag, 1, 2), 12.0);
  EXPECT_EQ(d.distance(dag, 1, 2), 12.0);
  EXPECT_EQ(d.evaluations.load(), 2);
  EXPECT_FALSE(d.isCacheEnabled());

  // Makes the evaluation from item 2 to the route end give NaN, to check that the cached distance
  // turns it into +infinity.
  d.nanFrom = 2;
  d.nanTo = kRouteEnd;
  d.enableCache();
  // The two uncached lookups above have already been counted, so the counter restarts before the
  // cached rounds.
  d.evaluations = 0;
  for (int round = 0; round < 2; ++round) {
    for (std::int64_t i = -1; i < 3; ++i) {
      for (std::int64_t j = -1; j < 3; ++j) {
        // The counting distance returns 10 * from + to, also for the route end at -1: from the end
        // to item 2 it is -10 + 2 = -8. Equal arguments give 0 without an evaluation, the pair of
        // two route ends included.
        const double expected = i == j ? 0.0 : i == 2 && j == kRouteEnd ? kInf : 10.0 * i + j;
        EXPECT_EQ(d.distance(dag, i, j), expected) << i << " " << j;
      }
    }
  }
  // Four positions, the route end and 3 items, make 16 pairs, of which 4 are diagonal. The other
  // 12 are evaluated in the first round, and the second round is served from the cache, the NaN
  // cell included.
  EXPECT_EQ(d.evaluations.load(), 12);
  EXPECT_EQ(d.cache().storedCount(), 12u);
  EXPECT_TRUE(d.isCacheComplete());
  EXPECT_TRUE(d.isPrecomputed());
  EXPECT_EQ(d.cache().load(3 * 4 + 0), kInf);  // row 2 + 1, the route end's column

  CountingCachedDistance frozen(3);
  frozen.enableCache();
  // Frozen while still empty: lookups keep working but store nothing, so both of them evaluate and
  // the cache never becomes complete.
  frozen.freezeCache();
  frozen.distance(dag, 0, 1);
  frozen.distance(dag, 0, 1);
  EXPECT_EQ(frozen.evaluations.load(), 2);
  EXPECT_EQ(frozen.cache().storedCount(), 0u);
  EXPECT_FALSE(frozen.isCacheComplete());
}

TEST(DistanceElementsTest, UndirectedDistancesTakeTheSmallerDirection) {
  const MatrixModel m = matrixModel({{0}});
  Dag dag(m.kernel);
  // Size 2, then a number that decides equality between such distances, as the comparisons below
  // show, then the weight.
  TableDistance u(2, 1, 7);
  // Rows and columns: route end, item 0, item 1.
  u.table = {{0, 4, 9}, {2, 0, 3}, {1, 5, 0}};
  const UndirectedDistanceFixedFields d(u);
  // From 0 to 1 the table has 3 and the way back 5, so both directions answer 3. Between item 1
  // and the route end it is the smaller of 9 and 1.
  EXPECT_EQ(d.distance(dag, 0, 1), 3.0);
  EXPECT_EQ(d.distance(dag, 1, 0), 3.0);
  EXPECT_EQ(d.distance(dag, kRouteEnd, 0), 2.0);  // min(u(-1, 0), u(0, -1))
  EXPECT_EQ(d.distance(dag, 1, kRouteEnd), 1.0);
  EXPECT_EQ(d.distance(dag, kUndefinedItem, 1), 1.0);
  // The undirected distance reads through to u and keeps no values, so a change made after
  // construction is seen. This cell is the way from 1 to 0, and its NaN wins over the valid 3 of
  // the other direction.
  u.table[2][1] = kNaN;
  EXPECT_TRUE(std::isnan(d.distance(dag, 0, 1)));
  EXPECT_EQ(d.kind(), DistanceFixedFields::kUndirected);
  EXPECT_EQ(d.familyCode(), 1u);
  EXPECT_EQ(d.weight(), 7u);
  EXPECT_EQ(d.size(), 2);
  EXPECT_FALSE(d.isPrecomputed());
  EXPECT_TRUE(d.hasRouteEndTerms());

  TableDistance same(2, 1);
  TableDistance other(2, 2);
  // Equality is passed on to the distances underneath. The weight and table of same differ from
  // those of u and do not matter.
  EXPECT_TRUE(d.equals(UndirectedDistanceFixedFields(same)));
  EXPECT_FALSE(d.equals(UndirectedDistanceFixedFields(other)));
  // The undirected distance is not equal to a distance of the kind it wraps, even one that equals
  // its own base.
  EXPECT_FALSE(d.equals(same));
  // Over a distance never equal to another, not even to itself.
  CountingCachedDistance lonely(2);
  const UndirectedDistanceFixedFields overLonely(lonely);
  EXPECT_FALSE(overLonely.equals(overLonely));
}

// --- Oracle ------------------------------------------------------------------

// Random matrices (some rows short), offsets and weights: every lookup of a
// classic distance over matrix and colocated elements, and of the undirected
// distance over it, equals the formula computed from the tables, with the
// caches on or off, each cell looked up several times in random order.
TEST(DistanceElementsTest, ClassicAndUndirectedLookupsMatchTheTablesOnRandomInstances) {
  // A fixed seed makes the run repeatable with a given standard library. The instance text below
  // gives the data of a failing one.
  std::mt19937 rng(20260101);
  for (int instance = 0; instance < 40; ++instance) {
    const int n = 1 + static_cast<int>(rng() % 9);
    // Offsets go up to 2, so the largest index is n - 1 + 2 = n + 1, the last row. Rows therefore
    // always exist, and missing reads come from the rows that are cut short by up to two values.
    const int side = n + 2;
    std::uniform_int_distribution<int> value(0, 50);
    std::vector<std::vector<double>> rows(static_cast<std::size_t>(side));
    for (auto& r : rows) {
      const int length = side - static_cast<int>(rng() % 3);
      for (int j = 0; j < length; ++j) r.push_back(value(rng));
    }
    std::vector<double> ends;
    for (int j = 0; j < side; ++j) ends.push_back(value(rng));
    std::vector<double> locations;
    for (int j = 0; j < n; ++j) locations.push_back(static_cast<double>(rng() % static_cast<unsigned>(n)));
    const MatrixModel m = matrixModel(rows, {ends, locations});
    Dag dag(m.kernel);
    const std::int32_t ro = static_cast<std::int32_t>(rng() % 3);
    const std::int32_t co = static_cast<std::int32_t>(rng() % 3);
    const std::int32_t eo = static_cast<std::int32_t>(rng() % 3);
    // Runs from -1 to 3. Negative and zero weights are wanted: 0 times +infinity, or infinities of
    // opposite signs, give NaN, which the distances must reproduce.
    const double wb = static_cast<double>(rng() % 5) - 1.0;
    const double wc = static_cast<double>(rng() % 5) * 0.5;
    const double ws = static_cast<double>(rng() % 4);
    const double we = static_cast<double>(rng() % 4) * 0.25;
    const bool cached = rng() % 2 == 0;
    std::ostringstream instanceText;
    instanceText << "instance " << instance << " n " << n << " offsets " << ro << " " << co << " " << eo
                 << " weights " << wb << " " << wc << " " << ws << " " << we << (cached ? " cached" : "") << "\n";
    for (const auto& r : rows) {
      for (double x : r) instanceText << x << " ";
      instanceText << "\n";
    }
    SCOPED_TRACE(instanceText.str());

    const auto size = static_cast<std::uint32_t>(n);
    MatrixDistanceElement between(size, 0, m.matrix, ro, co, 0);
    // The row and column offsets are passed the other way round than for the matrix element, so a
    // mix-up between them shows when they differ. The formula below swaps them too.
    ColocatedDistanceElement colocated(size, 0, m.matrix, m.arrays[1], co, ro, 0);
    MatrixDistanceElement start(size, 1, m.arrays[0], 0, 0, eo);
    ColocatedDistanceElement end(size, 2, m.arrays[0], m.arrays[1], 0, 0, eo);
    ClassicDistanceFixedFields d(n, m.kernel);
    d.addTerm(between, wb);
    d.addTerm(colocated, wc);
    d.addTerm(start, ws);
    d.addTerm(end, we);
    const UndirectedDistanceFixedFields u(d);
    if (cached) {
      for (DistanceElement* e : std::initializer_list<DistanceElement*>{&between, &colocated, &start, &end}) {
        // Enabled after the terms were added. The distance refers to these same elements, so its
        // lookups use the caches from here on.
        e->enableCache();
      }
    }

    // The reference for a matrix read: +infinity for a negative index, a missing row or a column
    // beyond the length of that row.
    auto at = [&](std::int64_t r, std::int64_t c) {
      if (r < 0 || c < 0 || r >= side || c >= static_cast<std::int64_t>(rows[static_cast<std::size_t>(r)].size())) {
        return kInf;
      }
      return rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
    };
    auto endAt = [&](std::int64_t p) { return p < side ? ends[static_cast<std::size_t>(p)] : kInf; };
    auto loc = [&](std::int64_t i) { return static_cast<std::int64_t>(locations[static_cast<std::size_t>(i)]); };
    // The order of the tests matters. Equal arguments come first and cover two route ends as well,
    // then a negative from selects the start term and a negative to the end term. What remains are
    // two items, for which locations and offsets can be looked up.
    auto expected = [&](std::int64_t from, std::int64_t to) {
      if (from == to) return 0.0;
      if (from < 0) return ws * endAt(to + eo);
      if (to < 0) return we * endAt(loc(from) + eo);
      return wb * at(from + ro, to + co) + wc * at(loc(from) + co, loc(to) + ro);
    };
    // NaN differs from itself, so a plain comparison would fail exactly where both sides agree on
    // NaN.
    auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    std::uniform_int_distribution<std::int64_t> item(-1, n - 1);
    // There are (n + 1) * (n + 1) pairs with the route end included, so a pair is drawn six times
    // on average and cached cells are read again after being stored.
    for (int lookup = 0; lookup < 6 * (n + 1) * (n + 1); ++lookup) {
      const std::int64_t from = item(rng);
      const std::int64_t to = item(rng);
      const double x = expected(from, to);
      const double y = expected(to, from);
      // NaN is handled apart because the result of std::min with a NaN depends on the order of its
      // arguments.
      const double undirected = std::isnan(x) || std::isnan(y) ? kNaN : std::min(x, y);
      ASSERT_TRUE(same(d.distance(dag, from, to), x)) << "from " << from << " to " << to;
      ASSERT_TRUE(same(u.distance(dag, from, to), undirected)) << "from " << from << " to " << to;
    }
    EXPECT_LE(between.cache().storedCount(), between.cacheSize());
    if (!cached) {
      // Lookups must not fill a cache that was never enabled.
      EXPECT_EQ(between.cache().storedCount(), 0u);
    }
  }
}

}  // namespace distance_elements_test
}  // namespace vorlan
