/*
 * Checks the range node, which turns two integer decisions a and b into the integers from a up to
 * but excluding b. Each behaviour test builds a small kernel with the two decisions, the range and
 * a sum as objective, sets tentative values, evaluates them, then commits or rolls back. The
 * outcome is read from the node itself and through its collection view, both of which keep a
 * tentative and a committed side. The last test creates only the node handlers and calls
 * checkChildren directly, comparing the error text.
 */
#include "localsearch/kernel/NodeInterval.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "localsearch/kernel/AdjSumModel.h"
#include "localsearch/kernel/CollectionData.h"
#include "localsearch/kernel/ValueSource.h"

namespace vorlan {
namespace node_interval_test {

using testing_adj_sum::engineContext;
using testing_adj_sum::kernelOf;
using testing_adj_sum::kInf;
using testing_adj_sum::ModelRow;

constexpr std::uint8_t kBool = 0;
constexpr std::uint8_t kInt = 1;
constexpr std::uint8_t kFloat = 2;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Index of the range in RangeModel and in each row list of ChildChecksNameTheNode, so exactly two
// rows must come before it.
constexpr NodeIndex kRange = 2;

// range(a, b) over two integer decisions (a failable range when asked).
struct RangeModel {
  explicit RangeModel(bool failable = false)
      : kernel(kernelOf(
            {
                {kind::kInteger, kInt, -100, 100},          // 0 a
                {kind::kInteger, kInt, -100, 100},          // 1 b
                {kind::kRange, kInt, -kInf, kInf, {0, 1}},  // 2
                {kind::kSum, kInt, -kInf, kInf, {0, 1}},    // 3 objective
            },
            1, failable ? std::vector<NodeIndex>{kRange} : std::vector<NodeIndex>{})),
        dag(engineContext(*kernel)) {}

  NodeRange& range() const { return static_cast<NodeRange&>(dag->handler(kRange)); }
  const CollectionData<double>& view() const { return range().view(); }
  // Changes the tentative side only; the committed interval stays as it was until the caller
  // commits.
  void set(double a, double b) {
    dag->setScalarValue(0, a);
    dag->setScalarValue(1, b);
    dag->evaluateUpToLevel(EvaluationRequest{1, false});
  }

  // Declared before dag because members initialise in declaration order and dag is built from
  // *kernel.
  std::unique_ptr<KernelDag> kernel;
  std::unique_ptr<Dag> dag;
};

TEST(NodeIntervalTest, ARangeHoldsTheIntegersFromItsStartBelowItsEnd) {
  struct Case {
    double a, b;
    bool present;
    std::int64_t size;
    std::vector<double> elements;
  };
  // The size is b - a while a <= b: -2 and 1 give 3. Equal bounds are present with size 0; a start
  // above the end is absent, also with size 0.
  const std::vector<Case> cases = {
      {3, 3, true, 0, {}},   // present and empty
      {5, 3, false, 0, {}},  // absent
      {-2, 1, true, 3, {-2, -1, 0}},
      {7, 8, true, 1, {7}},
  };
  for (const Case& c : cases) {
    RangeModel m;
    m.set(c.a, c.b);
    m.dag->commit();
    EXPECT_EQ(m.range().tentativePresent(), c.present) << c.a << " " << c.b;
    EXPECT_EQ(m.range().committedPresent(), c.present);
    EXPECT_EQ(ValueSource::size(m.view()), c.size);
    std::vector<double> seen;
    m.view().forEachTentative([&](double x) { seen.push_back(x); });
    EXPECT_EQ(seen, c.elements);
    EXPECT_FALSE(m.view().contains(c.a - 1));
    // The start is an element only if the range has any: for 3 and 3 it is also the excluded end.
    EXPECT_EQ(m.view().contains(c.a), c.size > 0);
    EXPECT_FALSE(m.view().contains(c.b));
    EXPECT_FALSE(ValueSource::isUndefined(m.view()));
    // Absence is no violation: the range of 5 and 3 passes here too.
    EXPECT_FALSE(m.range().isViolatedCommitted(*m.dag, kRange));
  }
}

TEST(NodeIntervalTest, AnUndefinedBoundIsPresentAndViolatedUnlessTheNodeIsFailable) {
  for (bool failable : {false, true}) {
    RangeModel m(failable);
    m.set(kNaN, 4);
    EXPECT_TRUE(std::isnan(m.range().tentativeStart()));
    EXPECT_EQ(m.range().tentativeEnd(), 4);
    // An undefined start does not make the range absent; isUndefined tells the two states apart.
    EXPECT_TRUE(m.range().tentativePresent());
    EXPECT_TRUE(ValueSource::isUndefined(m.view()));
    EXPECT_EQ(m.range().isViolatedTentative(*m.dag, kRange), !failable);
    // The NaN has not been committed yet, so only the tentative check can report it.
    EXPECT_FALSE(m.range().isViolatedCommitted(*m.dag, kRange));
    m.dag->commit();
    EXPECT_EQ(m.range().isViolatedCommitted(*m.dag, kRange), !failable);
    EXPECT_TRUE(m.view().hasUndefined());
  }
}

TEST(NodeIntervalTest, RollbackRestoresTheCommittedIntervalAndCommitKeepsTheTentativeOne) {
  RangeModel m;
  m.set(2, 6);
  m.dag->commit();
  m.set(9, 1);
  EXPECT_FALSE(m.range().tentativePresent());
  EXPECT_EQ(m.range().committedStart(), 2);
  EXPECT_EQ(m.range().committedEnd(), 6);
  // One view answers for both sides: 5 lies in the committed 2 to 6 but not in the tentative 9 to
  // 1.
  EXPECT_TRUE(m.view().containsCommitted(5));
  EXPECT_FALSE(m.view().contains(5));
  m.dag->rollback();
  EXPECT_EQ(m.range().tentativeStart(), 2);
  EXPECT_EQ(m.range().tentativeEnd(), 6);
  EXPECT_TRUE(m.range().tentativePresent());
  m.set(9, 1);
  m.dag->commit();
  // An absent range keeps its bounds as given; they are not swapped or reduced to an empty
  // interval.
  EXPECT_EQ(m.range().committedStart(), 9);
  EXPECT_EQ(m.range().committedEnd(), 1);
  EXPECT_FALSE(m.range().committedPresent());
  EXPECT_EQ(m.range().dimension(*m.dag, kRange), 1u);
  EXPECT_TRUE(m.range().holdsNumbers());
}

TEST(NodeIntervalTest, ChildChecksNameTheNode) {
  struct Case {
    std::vector<ModelRow> rows;
    std::string opening;
    std::string ending;  // empty: accepted
  };
  const ModelRow boolean{kind::kBoolean, kBool, 0, 1};
  const ModelRow integer{kind::kInteger, kInt, 0, 9};
  const ModelRow real{kind::kFloat, kFloat, 0, 9};
  const std::vector<Case> cases = {
      {{integer, integer, {kind::kRange, kInt, -kInf, kInf, {0}}}, "Node ", " must have exactly two children."},
      {{integer, integer, {kind::kRange, kInt, -kInf, kInf, {0, 1, 1}}}, "Node ", " must have exactly two children."},
      {{integer, real, {kind::kRange, kInt, -kInf, kInf, {0, 1}}}, "Children of ", " must have an integer domain."},
      {{real, integer, {kind::kRange, kInt, -kInf, kInf, {0, 1}}}, "Children of ", " must have an integer domain."},
      {{integer, {kind::kRange, kInt, -kInf, kInf, {0, 0}}, {kind::kRange, kInt, -kInf, kInf, {0, 1}}},
       "Children of ", " must have an integer domain."},  // a range is no scalar
      {{boolean, integer, {kind::kRange, kInt, -kInf, kInf, {0, 1}}}, "", ""},
  };
  for (const Case& c : cases) {
    std::vector<ModelRow> rows = c.rows;
    // Appended last so that the range keeps index 2.
    rows.push_back({kind::kSum, kInt, -kInf, kInf, {0}});
    const auto k = kernelOf(rows, 1);
    Dag dag(*k);
    for (NodeIndex n = 0; n < k->nbNodes; ++n) createNode(dag, n);
    if (c.ending.empty()) {
      EXPECT_NO_THROW(dag.handler(kRange).checkChildren(dag, kRange));
      continue;
    }
    try {
      dag.handler(kRange).checkChildren(dag, kRange);
      ADD_FAILURE() << "no error for " << c.ending;
    } catch (const KernelError& e) {
      // The node's description is taken from the kernel, so only the words around it are fixed
      // here.
      EXPECT_EQ(std::string(e.what()), c.opening + k->describeNode(kRange) + c.ending);
    }
  }
}

}  // namespace node_interval_test
}  // namespace vorlan
