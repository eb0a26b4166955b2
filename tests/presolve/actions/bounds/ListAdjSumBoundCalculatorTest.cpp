// The adjacency-sum bound calculator: the path and tour cases on small
// matrices, the shapes it leaves alone, the inward rounding of integer
// sums, and an oracle that evaluates every permutation of random instances
// against the bounds the action writes.
#include "presolve/actions/bounds/ListAdjSumBoundCalculator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "presolve/actions/CollectionEvalSupport.h"
#include "presolve/actions/bounds/OneTreeBound.h"
#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/datasets/CompactArrayDataSet.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace list_adj_sum_bound_calculator_test {

using collection_eval_test::collection;
using rewrite_test::Builder;
using rewrite_test::kInf;
using namespace kind;
using Matrix = std::vector<std::vector<double>>;
constexpr SubValueType kI = subvalue::kInt;
constexpr SubValueType kF = subvalue::kFloat;

// How the adjacency sum under test departs from the qualifying shape.
struct Shape {
  // The number of cities n. A case that changes it must change the range end, the count and the
  // matrix along with it, or the shape differs in more than one way.
  std::int64_t domainSize = 3;
  std::int64_t rangeFirst = 0;
  std::int64_t rangeLast = 2;  // n - 1
  double countLow = 3;         // the list's count range is [countLow, domainSize]
  bool oneArgument = false;
  bool swappedLookup = false;  // at(M, y, x)
  bool setOperand = false;     // a set decision in place of the list
  bool lastAsSum = false;      // range end written sum[-1](n)
};

// The builder refers to the graph beside it, so an instance is filled in place and passed by
// reference. buildAdjSum sets the list, the matrix and the sum.
struct Instance {
  PDag dag;
  Builder b{dag};
  PNode list, matrix, adj;
  // The value type of the costs and sums. It is read while nodes are built, so set it before
  // calling buildAdjSum or closingTerm.
  SubValueType type = kI;
};

// array_of_arrays of const_array rows.
PNode constMatrix(Builder& b, const Matrix& m, SubValueType s) {
  // Rows are taken as given, without a check of their number or length, so that rectangular and
  // incomplete matrices can be built too.
  std::vector<PNode> rows;
  for (const auto& row : m) {
    const PNode r = b.dag.addNode(kConstArray, s);
    for (const double v : row) r.addCoefficient(v);
    rows.push_back(r);
  }
  return b.op(kArrayOfArrays, s, rows);
}

// n compact rows of n zeros.
PNode compactZeroMatrix(Builder& b, std::int64_t n) {
  std::vector<PNode> rows;
  for (std::int64_t i = 0; i < n; ++i) {
    const PNode r = b.dag.addNode(kCompactArray, kI);
    // One step covers the n zeros of a row, so a matrix of 2000 rows needs no 4 million stored
    // values. The cast relies on the integer type given to the row.
    static_cast<CompactArrayDataSet<std::int64_t>&>(*r.dataSet()).array.appendStep(n, 0);
    rows.push_back(r);
  }
  return b.op(kArrayOfArrays, kI, rows);
}

// list_adj_sum(range(first, last), L, (x, y) -> M[x][y]) as the shape says.
void buildAdjSum(Instance& t, PNode matrix, const Shape& shape) {
  Builder& b = t.b;
  t.list = collection(b, shape.setOperand ? kSet : kList, "L", shape.domainSize);
  // Goes through the common base because the domain belongs to a list or to a set. With countLow
  // equal to the domain size every value must be present, so the list is a permutation; for n = 3
  // the count is [3, 3].
  dynamic_cast<DecisionCollectionDomain&>(*t.list.domain())
      .restrictCount(t.list, {shape.countLow, static_cast<double>(shape.domainSize)});
  t.matrix = matrix;
  // Both forms give the same end: for rangeLast = 2 the sum is the constant 3 with the folded
  // constant -1. The first checks that the end is recognized by its value and not by its node
  // kind.
  const PNode last = shape.lastAsSum ? b.op(kSum, kI, {b.constant(static_cast<double>(shape.rangeLast + 1))}, -1, {})
                                     : b.constant(static_cast<double>(shape.rangeLast));
  const PNode range = b.op(kRange, kI, {b.constant(static_cast<double>(shape.rangeFirst)), last});
  const PNode x = b.dag.addNode(kFunArg, kI);
  const PNode y = b.dag.addNode(kFunArg, kI);
  // Swapping the arguments reads the arc from y to x, which is a path through the transposed
  // matrix.
  const PNode body = b.op(kAt, t.type, {matrix, shape.swappedLookup ? y : x, shape.swappedLookup ? x : y});
  // The one-argument form leaves y out of the argument list, while the body still reads it.
  const PNode function =
      shape.oneArgument ? b.op(kFunction, t.type, {x, body}) : b.op(kFunction, t.type, {x, y, body});
  t.adj = b.op(kListAdjSum, t.type, {range, t.list, function});
}

// M[L[n-1]][L[v]], v the constant 0 or the given node.
PNode closingTerm(Instance& t, std::int64_t n, PNode index = {}) {
  // For n = 3 and no index this is M[L[2]][L[0]], the arc from the last city back to the first,
  // which turns the path into a tour.
  Builder& b = t.b;
  const PNode to = b.op(kAt, kI, {t.list, index.isEmpty() ? b.constant(0) : index});
  return b.op(kAt, t.type, {t.matrix, b.op(kAt, kI, {t.list, b.constant(static_cast<double>(n - 1))}), to});
}

std::string boundsText(DoubleInterval x) {
  std::ostringstream out;
  // 17 digits tell any two doubles apart, so a message shows bounds that differ only in the last
  // place.
  out.precision(17);
  if (x.isEmpty()) return "empty";
  out << "[" << x.lo << ", " << x.hi << "]";
  return out.str();
}

TEST(ListAdjSumBoundCalculatorTest, PathOnThreeCitiesIsBoundedByItsCheapestAndDearestPaths) {
  Instance t;
  buildAdjSum(t, constMatrix(t.b, {{0, 1, 9}, {1, 0, 1}, {9, 1, 0}}, kI), Shape{});
  t.dag.addObjective(t.adj, 0);
  // Building the node already gave it bounds from its operands; these are what the action has to
  // improve.
  const DoubleInterval before = t.adj.getBounds();
  ListAdjSumBoundCalculator action(t.dag);
  action.run();
  const DoubleInterval after = t.adj.getBounds();
  // 2 is the path 0 -> 1 -> 2, 10 the path 0 -> 2 -> 1.
  EXPECT_TRUE(after.contains(2) && after.contains(10)) << boundsText(after);
  // Both path values must stay inside, and at least one end must move inward, so leaving the
  // bounds untouched would not pass.
  EXPECT_TRUE(after.lo > before.lo || after.hi < before.hi) << boundsText(before) << " to " << boundsText(after);
  EXPECT_TRUE(action.closingSums().empty());
}

TEST(ListAdjSumBoundCalculatorTest, ShapesOutsideTheHamiltonianPathGetNoBound) {
  const Matrix m3 = {{0, 1, 9}, {1, 0, 1}, {9, 1, 0}};
  struct Case {
    const char* name;
    std::function<void(Instance&)> build;
    bool qualifies;
  };
  // Shape and matrix are captured by value because the returned builder is called after this
  // function has ended.
  const auto with = [](Shape s, Matrix m) {
    return [s, m](Instance& t) { buildAdjSum(t, constMatrix(t.b, m, kI), s); };
  };
  // Range and count follow n, so the cases with 2000 and 2001 cities differ only in size.
  const auto compact = [](std::int64_t n) {
    return [n](Instance& t) {
      Shape s;
      s.domainSize = n;
      s.rangeLast = n - 1;
      s.countLow = static_cast<double>(n);
      buildAdjSum(t, compactZeroMatrix(t.b, n), s);
    };
  };
  // A rejected shape departs from the qualifying one in a single respect. With domain size 2 the
  // range, count and matrix shrink too, so what remains is a well-formed path that is merely too
  // short.
  const Case cases[] = {
      {"the qualifying shape", with(Shape{}, m3), true},
      {"range end written as a sum of one constant", with(Shape{.lastAsSum = true}, m3), true},
      {"2000 cities over compact rows", compact(2000), true},
      {"2001 cities over compact rows", compact(2001), false},
      {"domain size 2", with(Shape{.domainSize = 2, .rangeLast = 1, .countLow = 2}, {{0, 1}, {1, 0}}), false},
      {"range (1, n - 1)", with(Shape{.rangeFirst = 1}, m3), false},
      {"range (0, n)", with(Shape{.rangeLast = 3}, m3), false},
      {"a list that may miss a value", with(Shape{.countLow = 2}, m3), false},
      {"a set in place of the list", with(Shape{.setOperand = true}, m3), false},
      {"a one-argument function", with(Shape{.oneArgument = true}, m3), false},
      {"the lookup M[y][x]", with(Shape{.swappedLookup = true}, m3), false},
      {"a rectangular matrix", with(Shape{}, {{0, 1, 9, 4}, {1, 0, 1, 4}, {9, 1, 0, 4}}), false},
      {"a missing row", with(Shape{}, {{0, 1, 9}, {1, 0, 1}}), false},
      {"an infinite cost", with(Shape{}, {{0, 1, kInf}, {1, 0, 1}, {9, 1, 0}}), false},
  };
  for (const Case& c : cases) {
    Instance t;
    c.build(t);
    AdjacencyPath path;
    EXPECT_EQ(ListAdjSumBoundCalculator::readPath(t.adj, path), c.qualifies) << c.name;
    // Accepted shapes stop here, so the bounds of the 2000-city path are never computed; only the
    // rejected ones must keep theirs.
    if (c.qualifies) continue;
    const DoubleInterval before = t.adj.getBounds();
    ListAdjSumBoundCalculator(t.dag).run();
    EXPECT_EQ(t.adj.getBounds(), before) << c.name << ": " << boundsText(t.adj.getBounds());
  }
}

// sum(list_adj_sum, M[L[n-1]][L[0]], 5) is a tour plus 5: the sum takes the
// tour's bounds shifted by 5 (rounded inward), the path keeps its own.
TEST(ListAdjSumBoundCalculatorTest, TourSumTakesTheTourBoundsShiftedByItsConstant) {
  const Matrix m = {{0, 3, 8, 2}, {4, 0, 1, 7}, {6, 5, 0, 3}, {1, 9, 2, 0}};
  Instance t;
  buildAdjSum(t, constMatrix(t.b, m, kI), Shape{.domainSize = 4, .rangeLast = 3, .countLow = 4});
  const PNode term = closingTerm(t, 4);
  // The 5 is the sum's folded constant, not an operand, so it must be added to the tour's bounds
  // separately.
  const PNode sum = t.b.op(kSum, kI, {t.adj, term}, 5, {});
  t.dag.addObjective(sum, 0);
  const DoubleInterval pathBefore = t.adj.getBounds(), sumBefore = sum.getBounds();
  ListAdjSumBoundCalculator action(t.dag);
  action.run();
  ASSERT_EQ(action.closingSums(), std::vector<PNode>{sum});
  ASSERT_EQ(action.closingTerms(), std::vector<PNode>{term});
  // The expected ends come from running the tour bound directly on the same matrix, so this checks
  // how the action carries them to the sum, not how tight they are.
  OneTreeBound tour(t.matrix, 4);
  const double lower = tour.lowerBound(), upper = tour.upperBound();
  // Costs are integers, so the ends round inward, with 1e-6 of tolerance so that 3.0000001 gives 3
  // and not 4. The intersection holds because earlier bounds may only be tightened.
  const DoubleInterval expected =
      intersectDoubleIntervals({std::ceil(lower - 1e-6) + 5, std::floor(upper + 1e-6) + 5}, sumBefore);
  EXPECT_EQ(sum.getBounds(), expected) << boundsText(sum.getBounds()) << " from " << boundsText(sumBefore);
  // The cheapest tour 0 -> 3 -> 2 -> 1 -> 0 costs 11, the dearest
  // 0 -> 2 -> 1 -> 3 -> 0 costs 21.
  EXPECT_TRUE(sum.getBounds().contains(16) && sum.getBounds().contains(26)) << boundsText(sum.getBounds());
  EXPECT_LT(sum.getBounds().hi - sum.getBounds().lo, sumBefore.hi - sumBefore.lo);
  EXPECT_EQ(t.adj.getBounds(), pathBefore);
}

TEST(ListAdjSumBoundCalculatorTest, ClosingSumsRoundInwardWhenInteger) {
  struct Case {
    const char* name;
    SubValueType type;
    DoubleInterval tour;
    // With bounds [0, 0] the operand adds nothing, so those cases show the rounding alone.
    DoubleInterval other;  // the bounds of a third operand
    DoubleInterval previous;
    DoubleInterval expected;
  };
  // In the case with other operands, 3.2 + 1 = 4.2 rounds up to 5 and 7.5 + 2 = 9.5 rounds down to
  // 9. Infinite previous bounds restrict nothing, and [1, -1] is empty because its lower end
  // exceeds its upper end.
  const Case cases[] = {
      {"a lower end of 3.0000001 becomes 3", kI, {3.0000001, 7}, {0, 0}, {-kInf, kInf}, {3, 7}},
      {"a lower end of 3.2 becomes 4", kI, {3.2, 7}, {0, 0}, {-kInf, kInf}, {4, 7}},
      {"an upper end of 7.5 becomes 7", kI, {3, 7.5}, {0, 0}, {-kInf, kInf}, {3, 7}},
      {"the other operands add up", kI, {3.2, 7.5}, {1, 2}, {-kInf, kInf}, {5, 9}},
      {"a float sum keeps its ends", kF, {3.2, 7.5}, {1, 1}, {-kInf, kInf}, {4.2, 8.5}},
      {"the previous bounds still hold", kI, {3.2, 7.5}, {0, 0}, {0, 6}, {4, 6}},
      {"an empty tour empties the sum", kI, {1, -1}, {0, 0}, {-kInf, kInf}, {1, -1}},
  };
  for (const Case& c : cases) {
    Instance t;
    t.type = c.type;
    buildAdjSum(t, constMatrix(t.b, {{0, 1, 9}, {1, 0, 1}, {9, 1, 0}}, c.type), Shape{});
    const PNode term = closingTerm(t, 3);
    const PNode other = t.b.integer("u", c.other.lo, c.other.hi);
    const PNode sum = t.b.op(kSum, c.type, {t.adj, other, term}, 0, {});
    // Replaces the bounds computed when the sum was built, which would otherwise be intersected
    // with the result and hide the effect of the tour interval.
    sum.setBounds(c.previous);
    {
      // The function is called directly here, outside run(), so the test sets the downward
      // rounding itself. The block ends that mode before the results are compared.
      RoundingModeGuard downward(RoundingModeGuard::kDownward);
      ListAdjSumBoundCalculator::boundClosingSum(sum, t.adj, term, c.tour);
    }
    const DoubleInterval got = sum.getBounds();
    // Two empty intervals count as equal whatever their ends are.
    EXPECT_TRUE(got == c.expected || (got.isEmpty() && c.expected.isEmpty())) << c.name << ": " << boundsText(got);
  }
}

TEST(ListAdjSumBoundCalculatorTest, ClosingArcMustReadTheLastAndTheFirstElement) {
  Instance t;
  buildAdjSum(t, constMatrix(t.b, {{0, 1, 9}, {1, 0, 1}, {9, 1, 0}}, kI), Shape{});
  // The range of v includes 0, but v is not fixed there, so the term is not known to return to the
  // first city.
  const PNode v = t.b.integer("v", 0, 2);
  const PNode sum = t.b.op(kSum, kI, {t.adj, closingTerm(t, 3, v)}, 0, {});
  t.dag.addObjective(sum, 0);
  const DoubleInterval sumBefore = sum.getBounds();
  ListAdjSumBoundCalculator action(t.dag);
  action.run();
  EXPECT_TRUE(action.closingSums().empty());
  EXPECT_EQ(sum.getBounds(), sumBefore);
  // Without a closing sum the path receives a bound of its own. Its lower end must contain 2 and
  // may not lie below it by more than 1e-9, so it meets the cheapest path 0 -> 1 -> 2.
  EXPECT_TRUE(t.adj.getBounds().contains(2) && t.adj.getBounds().contains(10)) << boundsText(t.adj.getBounds());
  EXPECT_GE(t.adj.getBounds().lo, 2 - 1e-9);
}

// Random instances of 3 to 6 cities under sums of several shapes; after the
// run, every permutation's path and sum values lie in the written bounds.
TEST(ListAdjSumBoundCalculatorTest, WrittenBoundsHoldForEveryPermutation) {
  // The rounds pick a shape by its position in this list, so adding one means changing the modulus
  // below.
  enum class SumShape { PathOnly, TourPlusConstant, ClosingArcTwice, PathTwice };
  // The fixed seed makes the instances repeat from run to run.
  std::mt19937 rng(1125);
  for (int round = 0; round < 80; ++round) {
    // The size changes every round and the shape every 4 rounds, so 16 rounds pair each size with
    // each shape. Round 5, for example, has 4 cities and the shape TourPlusConstant.
    const std::int64_t n = 3 + round % 4;
    const SumShape shape = static_cast<SumShape>(round / 4 % 4);
    Instance t;
    // Every third round uses floats. As 3 and 16 share no factor, the 80 rounds give each pair of
    // size and shape both value types.
    t.type = round % 3 == 0 ? kF : kI;
    Matrix m(n, std::vector<double>(n, 0));
    for (auto& row : m) {
      for (double& v : row) {
        // Costs may be negative. The diagonal is drawn as well, although no permutation uses it,
        // so large or negative entries there must not make a bound wrong.
        v = t.type == kF ? std::uniform_real_distribution<double>(-20, 80)(rng)
                         : static_cast<double>(std::uniform_int_distribution<int>(-20, 80)(rng));
      }
    }
    buildAdjSum(t, constMatrix(t.b, m, t.type),
                Shape{.domainSize = n, .rangeLast = n - 1, .countLow = static_cast<double>(n)});
    const double c = static_cast<double>(round % 7);
    // Stays empty when the path stands alone; the code below then takes the path as the objective
    // and skips the checks on the sum.
    PNode sum;
    switch (shape) {
      case SumShape::PathOnly: break;
      case SumShape::TourPlusConstant: sum = t.b.op(kSum, t.type, {t.adj, closingTerm(t, n)}, c, {}); break;
      case SumShape::ClosingArcTwice: {
        // A single node is used twice as an operand, so the closing arc counts twice next to one
        // path.
        const PNode term = closingTerm(t, n);
        sum = t.b.op(kSum, t.type, {term, t.adj, term}, c, {});
        break;
      }
      case SumShape::PathTwice: sum = t.b.op(kSum, t.type, {t.adj, closingTerm(t, n), t.adj}, c, {}); break;
    }
    t.dag.addObjective(sum.isEmpty() ? t.adj : sum, 0);
    ListAdjSumBoundCalculator(t.dag).run();
    // Writes out the whole instance and its bounds, so that a failing round can be rebuilt by hand
    // from its message.
    std::ostringstream instance;
    instance.precision(17);
    instance << "round " << round << ", shape " << static_cast<int>(shape) << ", constant " << c << ", M = [";
    for (const auto& row : m) {
      instance << "[";
      for (const double v : row) instance << v << " ";
      instance << "]";
    }
    instance << "], path " << boundsText(t.adj.getBounds()) << ", sum "
             << (sum.isEmpty() ? "none" : boundsText(sum.getBounds()));
    std::vector<std::size_t> p(static_cast<std::size_t>(n));
    // Starts from the sorted order, which next_permutation needs in order to visit all n! orders;
    // for 6 cities that is 720.
    std::iota(p.begin(), p.end(), 0);
    do {
      double path = 0;
      // Adds the n - 1 arcs between neighbours; the arc back to the start is kept apart because
      // the path's own bounds must not include it.
      for (std::size_t i = 0; i + 1 < p.size(); ++i) path += m[p[i]][p[i + 1]];
      const double arc = m[p.back()][p.front()];
      ASSERT_TRUE(t.adj.getBounds().contains(path)) << instance.str() << ": path value " << path;
      if (sum.isEmpty()) continue;
      // The value of a plain tour sum. The two lines below add the operand that the other shapes
      // repeat, so they must match the operand lists built in the switch.
      double value = c + path + arc;
      if (shape == SumShape::ClosingArcTwice) value += arc;
      if (shape == SumShape::PathTwice) value += path;
      // Integer sums are exact; float sums are compared with a little slack
      // for the evaluation order.
      const DoubleInterval b = sum.getBounds();
      const double slack = t.type == kF ? 1e-9 * (1 + std::fabs(value)) : 0;
      // The slack widens the test on both sides and is 0 for integers, so an integer bound that
      // cuts off a value by 1 fails.
      ASSERT_TRUE(b.lo <= value + slack && value - slack <= b.hi) << instance.str() << ": sum value " << value;
    } while (std::next_permutation(p.begin(), p.end()));
  }
}

}  // namespace list_adj_sum_bound_calculator_test
}  // namespace vorlan
