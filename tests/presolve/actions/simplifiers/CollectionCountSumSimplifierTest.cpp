/*
 * Checks a rewrite based on the fact that the counts of a partition add up to the size of its
 * universe. A sum holding all of these counts but one can use the missing count instead: with sets
 * over 5 values, count(s1) + count(s2) is 5 - count(s3). The first test compares the text of the
 * rewritten sum for a table of cases, the second pins down where the constant and the new bounds
 * come from, and the third enumerates small models and compares objective values wherever the
 * partition holds.
 */
#include "presolve/actions/simplifiers/CollectionCountSumSimplifier.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "presolve/actions/CollectionEvalSupport.h"
#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace collection_count_sum_simplifier_test {

using collection_eval_test::collection;
using collection_eval_test::family;
using collection_eval_test::Value;
using rewrite_test::Builder;
using rewrite_test::describe;
using namespace kind;
constexpr SubValueType kB = subvalue::kBool;
constexpr SubValueType kI = subvalue::kInt;

// Sets s1, s2, s3 (and s4 for a partition of four) over n values, x in
// [0, 9]; the sum of the case over their counts is the objective.
TEST(CollectionCountSumSimplifierTest, RewritesSumsMissingOneCountOfThePartition) {
  struct Case {
    const char* name;
    NodeKind sumKind;
    std::vector<int> counts;  // the collections whose counts the sum holds, 1-based
    std::vector<double> coefficients;  // of the counts, then of x (scalar_sum only)
    int partitions;                   // partition constraints over the first family
    int members;                      // collections in that family
    std::int64_t sizeOfS3;
    const char* expected;
  };
  // The scalar_sum with coefficients 2, 2 shows the factor being carried over: 2*count(s1) +
  // 2*count(s2) + x equals 2*5 - 2*count(s3) + x. With counts 2, 1, 2 and x = 4 both sides are 10.
  // Coefficients 2 and 3 have no common factor to take out in this way. A lone count would be
  // replaced by two terms, so it stays even when the partition has just two members.
  const Case cases[] = {
      {"sum of two of three", kSum, {1, 2}, {}, 1, 3, 5, "sum[0](x, 5, product[-1](count(s3)))"},
      {"scalar_sum 2, 2", kScalarSum, {1, 2}, {2, 2, 1}, 1, 3, 5, "scalar_sum[0](1*x, 2*5, -2*count(s3))"},
      {"the missing count first", kSum, {3, 1}, {}, 1, 3, 5, "sum[0](x, 5, product[-1](count(s2)))"},
      {"scalar_sum 2, 3 stays", kScalarSum, {1, 2}, {2, 3, 1}, 1, 3, 5,
       "scalar_sum[0](2*count(s1), 3*count(s2), 1*x)"},
      {"all three stay", kSum, {1, 2, 3}, {}, 1, 3, 5, "sum[0](count(s1), count(s2), count(s3), x)"},
      {"one count stays", kSum, {1}, {}, 1, 3, 5, "sum[0](count(s1), x)"},
      {"two partitions", kSum, {1, 2}, {}, 2, 3, 5, "sum[0](count(s1), count(s2), x)"},
      {"a partition of two", kSum, {1}, {}, 1, 2, 5, "sum[0](count(s1), x)"},
      {"three of four", kSum, {4, 2, 1}, {}, 1, 4, 5, "sum[0](x, 5, product[-1](count(s3)))"},
      {"universes differ", kSum, {1, 2}, {}, 1, 3, 6, "sum[0](count(s1), count(s2), x)"},
  };
  for (const Case& c : cases) {
    PDag dag;
    Builder b(dag);
    std::vector<PNode> s;
    // Only s3 takes its size from the case. In the last case it ranges over 6 values while s1 and
    // s2 range over 5, so the sets do not agree on one universe size.
    for (int i = 1; i <= 4; ++i) s.push_back(collection(b, kSet, "s" + std::to_string(i), i == 3 ? c.sizeOfS3 : 5));
    const PNode x = b.integer("x", 0, 9);
    // All four sets exist in each graph, but only the first `members` of them belong to the
    // partition.
    const PNode f = family(b, std::vector<PNode>(s.begin(), s.begin() + c.members), 5);
    // With `partitions` at 2 the same family node is read by two partition constraints.
    for (int k = 0; k < c.partitions; ++k) dag.addConstraint(b.op(kPartition, kB, {f}));
    std::vector<PNode> terms;
    for (const int i : c.counts) terms.push_back(b.op(kCount, kI, {s[static_cast<std::size_t>(i - 1)]}));
    terms.push_back(x);
    // Coefficients match the terms by position, so the one for x has to be last, as x was added
    // last. A plain sum gets an empty list.
    const PNode sum = b.op(c.sumKind, kI, terms, 0, c.coefficients);
    dag.addObjective(sum, 0);
    const DoubleInterval before = sum.getBounds();
    CollectionCountSumSimplifier(dag).run();
    // The sum is read through the handle taken before the run, so it must have been rewritten in
    // place.
    EXPECT_EQ(describe(sum, b.names), c.expected) << c.name;
    // The terms change but the node stands for the same value, so its bounds must not move in
    // either direction.
    EXPECT_EQ(sum.getBounds().lo, before.lo) << c.name;
    EXPECT_EQ(sum.getBounds().hi, before.hi) << c.name;
    dag.checkInvariants();
  }
}

// Collection nodes carry no bounds ([-inf, +inf] as the converter leaves
// them): the constant is still the number of values, and the new count
// gets the bounds its set gives it.
TEST(CollectionCountSumSimplifierTest, TheConstantIsTheUniverseSizeWhateverTheBounds) {
  PDag dag;
  Builder b(dag);
  std::vector<PNode> s;
  for (int i = 1; i <= 3; ++i) s.push_back(collection(b, kSet, "s" + std::to_string(i), 7));
  // This guards the premise of the test: if s3 had a finite upper bound, the 7 expected below
  // could have come from there.
  ASSERT_EQ(s[2].upper(), rewrite_test::kInf);
  dag.addConstraint(b.op(kPartition, kB, {family(b, s, 7)}));
  const PNode sum = b.op(kSum, kI, {b.op(kCount, kI, {s[0]}), b.op(kCount, kI, {s[1]})});
  dag.addObjective(sum, 1);
  CollectionCountSumSimplifier(dag).run();
  // The shape is asserted first, because the lines below reach the new count by position: operand
  // 1 is the product, and its operand 0 is the count.
  ASSERT_EQ(describe(sum, b.names), "sum[0](7, product[-1](count(s3)))");
  const PNode count = sum.operand(1).operand(0);
  EXPECT_EQ(count.lower(), 0);
  EXPECT_EQ(count.upper(), 7);
  // Multiplying [0, 7] by -1 swaps the ends and gives [-7, 0].
  EXPECT_EQ(sum.operand(1).lower(), -7);
  EXPECT_EQ(sum.operand(1).upper(), 0);
}

// Random sums of counts of partitioned lists and sets over at most 3
// values: every objective keeps its value at each point of the space where
// the partition holds.
TEST(CollectionCountSumSimplifierTest, OracleKeepsEverySumWhereThePartitionHolds) {
  using collection_eval_test::evaluate;
  std::mt19937 random(20261218);
  constexpr int kInstances = 150;
  int rewritten = 0;
  for (int instance = 0; instance < kInstances; ++instance) {
    PDag dag;
    Builder b(dag);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // At most 3 values per collection keep the space small enough to visit each point.
    const std::int64_t n = 1 + pick(3);
    std::vector<std::vector<Value>> spaces;
    std::vector<PNode> s;
    for (int i = 0; i < 3; ++i) {
      const bool list = pick(2) == 0;
      s.push_back(collection(b, list ? kList : kSet, "s" + std::to_string(i + 1), n));
      // The spaces are added in the order in which the decisions are created, x last, so that
      // position i of a point belongs to decision i.
      spaces.push_back(collection_eval_test::collectionSpace(n, list));
    }
    const PNode x = b.integer("x", 0, 1);
    spaces.push_back(collection_eval_test::integerSpace(0, 1));
    dag.addConstraint(b.op(kPartition, kB, {family(b, s, n)}));
    for (int k = 0; k < 3; ++k) {
      std::vector<PNode> terms;
      std::vector<double> coefficients;
      const bool scalar = pick(2) == 0;
      // The shared coefficient is -1, 0 or 1, so negative and zero factors are tried too.
      const double common = pick(3) - 1.0;
      for (int t = 1 + pick(4); t > 0; --t) {
        // Collections are drawn with repetition, so a sum may hold the same count twice, all three
        // counts or none at all.
        terms.push_back(pick(4) == 0 ? x : b.op(kCount, kI, {s[static_cast<std::size_t>(pick(3))]}));
        // Three out of four coefficients are the shared one. Fully independent coefficients would
        // rarely agree, and few scalar sums would then be rewritten.
        coefficients.push_back(pick(4) == 0 ? pick(3) + 1.0 : common);
      }
      dag.addObjective(b.op(scalar ? kScalarSum : kSum, kI, terms, pick(3), scalar ? coefficients : std::vector<double>{}), 0);
    }
    std::string text;
    for (const std::uint32_t o : dag.objectives()) text += describe(dag.node(o), b.names) + "; ";
    const auto points = collection_eval_test::allPoints(spaces);
    const auto valuesAt = [&](const std::vector<Value>& point) {
      std::vector<double> values;
      // A point that breaks the partition gives an empty list both before and after, so it
      // compares equal and the objectives are free to differ there.
      if (evaluate(dag.node(dag.constraints()[0]), point).scalar != 1) return values;
      for (const std::uint32_t o : dag.objectives()) values.push_back(evaluate(dag.node(o), point).scalar);
      return values;
    };
    std::vector<std::vector<double>> before;
    for (const auto& point : points) before.push_back(valuesAt(point));
    CollectionCountSumSimplifier(dag).run();
    dag.checkInvariants();
    std::string after;
    for (const std::uint32_t o : dag.objectives()) after += describe(dag.node(o), b.names) + "; ";
    // An instance counts once if the text of at least one of its three objectives changed.
    rewritten += after != text ? 1 : 0;
    for (std::size_t p = 0; p < points.size(); ++p) {
      ASSERT_EQ(valuesAt(points[p]), before[p]) << "instance " << instance << ": " << text << "\nafter: " << after
                                                << "\nat " << collection_eval_test::pointText(points[p], b.names);
    }
  }
  // The division is on integers, 150 / 4 = 37, so at least 38 instances must change.
  EXPECT_GT(rewritten, kInstances / 4);  // the instances exercise the rewrite
}

}  // namespace collection_count_sum_simplifier_test
}  // namespace vorlan
