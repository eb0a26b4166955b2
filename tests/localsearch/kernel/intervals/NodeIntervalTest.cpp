/*
 * Checks the range node over two integer decisions and the call of an interval function, both as
 * nodes of a Dag and, for the call, nested in a compiled function. Two fixtures build a small
 * kernel and its Dag; their set writes the decisions and evaluates, which leaves the result
 * tentative until the test commits or rolls back. The tests then compare tentative and committed
 * bounds, the present flag, the violation and the messages of the child checks. Node numbers are
 * positions in the row lists, so the constants for the tested nodes must follow those lists.
 */
#include "localsearch/kernel/intervals/NodeInterval.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/Errors.h"
#include "localsearch/kernel/AdjSumModel.h"
#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/functions/SubDagEvaluationContext.h"
#include "localsearch/kernel/functions/SubDagFunction.h"
#include "localsearch/kernel/functions/SubDagFunctionBuilder.h"
#include "localsearch/kernel/solution/ValueSource.h"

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
// This is the number of the range node in the models below, whereas kind::kRange is its kind. The
// static_cast in RangeModel relies on the row at this position being a range.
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
  void set(double a, double b) {
    dag->setScalarValue(0, a);
    dag->setScalarValue(1, b);
    dag->evaluateUpToLevel(EvaluationRequest{1, false});
  }

  // The kernel is declared ahead of the Dag because members are initialised in this order and the
  // Dag is built from *kernel. Destruction runs the other way, so the Dag goes first.
  std::unique_ptr<KernelDag> kernel;
  std::unique_ptr<Dag> dag;
};

// The end is excluded: (-2, 1) holds -2, -1 and 0, hence size 1 - (-2) = 3. (3, 3) and (5, 3) both
// have size 0 and differ in the flag alone, and neither is undefined or a violation. This is why
// contains(a) depends on the size while contains(b) is false throughout.
TEST(NodeIntervalTest, ARangeHoldsTheIntegersFromItsStartBelowItsEnd) {
  struct Case {
    double a, b;
    bool present;
    std::int64_t size;
    std::vector<double> elements;
  };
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
    EXPECT_EQ(m.view().contains(c.a), c.size > 0);
    EXPECT_FALSE(m.view().contains(c.b));
    EXPECT_FALSE(ValueSource::isUndefined(m.view()));
    EXPECT_FALSE(m.range().isViolatedCommitted(*m.dag, kRange));
  }
}

// The range keeps its finite end 4 beside the NaN start and does not turn both bounds into NaN.
// The violation follows the side being asked: the tentative one reports it after the evaluation,
// the committed one only after the commit.
TEST(NodeIntervalTest, AnUndefinedBoundIsPresentAndViolatedUnlessTheNodeIsFailable) {
  for (bool failable : {false, true}) {
    RangeModel m(failable);
    m.set(kNaN, 4);
    EXPECT_TRUE(std::isnan(m.range().tentativeStart()));
    EXPECT_EQ(m.range().tentativeEnd(), 4);
    EXPECT_TRUE(m.range().tentativePresent());
    EXPECT_TRUE(ValueSource::isUndefined(m.view()));
    EXPECT_EQ(m.range().isViolatedTentative(*m.dag, kRange), !failable);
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
  // (9, 1) is absent on the tentative side while the committed (2, 6) still contains 5, so the two
  // sides must be stored separately. The same values are set again after the rollback to see them
  // survive a commit.
  m.set(9, 1);
  EXPECT_FALSE(m.range().tentativePresent());
  EXPECT_EQ(m.range().committedStart(), 2);
  EXPECT_EQ(m.range().committedEnd(), 6);
  EXPECT_TRUE(m.view().containsCommitted(5));
  EXPECT_FALSE(m.view().contains(5));
  m.dag->rollback();
  EXPECT_EQ(m.range().tentativeStart(), 2);
  EXPECT_EQ(m.range().tentativeEnd(), 6);
  EXPECT_TRUE(m.range().tentativePresent());
  m.set(9, 1);
  m.dag->commit();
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
  // The message about the domain names the node and not the child, so swapping the integer and the
  // float gives the same text. Each case puts the range under test at position 2, also where one
  // of its children is another range. A boolean counts as having an integer domain.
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
      EXPECT_EQ(std::string(e.what()), c.opening + k->describeNode(kRange) + c.ending);
    }
  }
}

// An interval function node: its value is its compiled body, nothing else.
class IntervalFunctionHolder final : public Node {
public:
  // The handler keeps no state and does nothing when evaluated, so a call that reaches node 5 must
  // take its result from the function's rows in the kernel.
  void checkChildren(const Dag&, NodeIndex) const override {}
  void evaluate(Dag&, NodeIndex) override {}
  void accept(NodeVisitor&, NodeIndex) override {}
  void registerInSubDag(const KernelDag&, NodeIndex, SubDagFunctionCompiler&) override {}
  void init(Dag&, NodeIndex) override {}
};

constexpr NodeIndex kCall = 8;

// h(a, b) = range(a + 1, b), called on two integer decisions x and y.
std::vector<ModelRow> intervalCallRows(std::vector<NodeIndex> callChildren = {5, 6, 7}) {
  return {
      {kind::kFunArg, kInt, -kInf, kInf},                     // 0 a
      {kind::kFunArg, kInt, -kInf, kInf},                     // 1 b
      {kind::kConstant, kInt, 1, 1, {}, {}, 1},               // 2
      {kind::kSum, kInt, -kInf, kInf, {0, 2}},                // 3 a + 1
      {kind::kRange, kInt, -kInf, kInf, {3, 1}},              // 4
      {kind::kIntervalFunction, kInt, -kInf, kInf, {0, 1, 4}},  // 5 h
      {kind::kInteger, kInt, -100, 100},                      // 6 x
      {kind::kInteger, kInt, -100, 100},                      // 7 y
      {kind::kIntervalFunCall, kInt, -kInf, kInf, callChildren},  // 8
      {kind::kSum, kInt, -kInf, kInf, {6, 7}},                // 9 objective
  };
}

struct IntervalCallModel {
  explicit IntervalCallModel(bool failable = false)
      : kernel(kernelOf(intervalCallRows(), 1, failable ? std::vector<NodeIndex>{kCall} : std::vector<NodeIndex>{})),
        dag(engineContext(*kernel, [](Dag& d, NodeIndex n) {
          // Node 5 gets the holder, and true reports that its handler is in place; for the others
          // false leaves the creation to the default.
          if (n != 5) return false;
          d.emplaceHandler<IntervalFunctionHolder>(n);
          return true;
        })) {}

  NodeIntervalFunCall& call() const { return static_cast<NodeIntervalFunCall&>(dag->handler(kCall)); }
  void set(double x, double y) {
    dag->setScalarValue(6, x);
    dag->setScalarValue(7, y);
    dag->evaluateUpToLevel(EvaluationRequest{1, false});
  }

  std::unique_ptr<KernelDag> kernel;
  std::unique_ptr<Dag> dag;
};

bool sameNumber(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// With x = 2 the body starts at 2 + 1 = 3, so (2, 5) gives (3, 5), (4, 5) gives the empty but
// present (5, 5), and (5, 3) gives the absent (6, 3). A NaN in either argument turns both bounds
// into NaN, although the range in the body, evaluated as a node, would keep its finite bound.
TEST(NodeIntervalTest, AnIntervalCallTakesTheFunctionsIntervalAndNaNBoundsWhenItIsUndefined) {
  struct Case {
    double x, y;
    double start, end;
    bool present;
  };
  const std::vector<Case> cases = {
      {2, 5, 3, 5, true},
      {4, 5, 5, 5, true},     // present and empty
      {5, 3, 6, 3, false},    // absent, with the function's bounds
      {kNaN, 5, kNaN, kNaN, true},  // a NaN bound: (NaN, NaN, present)
      {2, kNaN, kNaN, kNaN, true},
  };
  for (const bool failable : {false, true}) {
    for (const Case& c : cases) {
      IntervalCallModel m(failable);
      EXPECT_EQ(m.call().committedStart(), 1);  // h(0, 0) at set-up
      EXPECT_EQ(m.call().committedEnd(), 0);
      EXPECT_FALSE(m.call().committedPresent());
      m.set(c.x, c.y);
      EXPECT_TRUE(sameNumber(m.call().tentativeStart(), c.start)) << c.x << " " << c.y;
      EXPECT_TRUE(sameNumber(m.call().tentativeEnd(), c.end));
      EXPECT_EQ(m.call().tentativePresent(), c.present);
      EXPECT_EQ(m.call().isViolatedTentative(*m.dag, kCall), std::isnan(c.start) && !failable);
      // The committed interval stays until the commit.
      EXPECT_EQ(m.call().committedStart(), 1);
      m.dag->commit();
      EXPECT_TRUE(sameNumber(m.call().committedStart(), c.start));
      EXPECT_EQ(m.call().committedPresent(), c.present);
      // The rollback must discard this evaluation and bring back the committed cell of the case,
      // including one with NaN bounds.
      m.set(2, 5);
      m.dag->rollback();
      EXPECT_TRUE(sameNumber(m.call().tentativeStart(), c.start));
    }
  }
}

TEST(NodeIntervalTest, AnIntervalCallInsideAFunctionAppliesTheNestedFunction) {
  IntervalCallModel m;
  SubDagFunctionBuilderFromParams builder(*m.kernel);
  builder.reset();
  // Nodes 6 and 7 become the parameters of the new function, so x and y come from the bound
  // arguments and the decisions in the Dag are never set. The order of the list fixes which
  // argument goes to which node.
  builder.addParameters(std::vector<NodeIndex>{6, 7});
  builder.addRoot(kCall);
  const std::unique_ptr<SubDagFunctionDefinition> definition = builder.makeDefinition();
  CompiledSubDagFunction* f = m.dag->subDagContext().getOrCompileSubDagFunction(*definition);
  for (const auto& [x, y, start, end, present] : std::vector<std::tuple<double, double, double, double, bool>>{
           {2, 5, 3, 5, true}, {5, 3, 6, 3, false}, {kNaN, 5, kNaN, kNaN, true}}) {
    const double args[] = {x, y};
    f->bindArguments(args, 2);
    const IntervalCell cell = f->evaluateInterval(nullptr);
    EXPECT_TRUE(sameNumber(cell.start, start)) << x << " " << y;
    EXPECT_TRUE(sameNumber(cell.end, end));
    EXPECT_EQ(cell.present, present);
    // Evaluating h directly on the same arguments must agree with the route through the nested
    // call.
    const IntervalCell direct = evaluateIntervalFunction(*m.dag, 5, args, 2);
    EXPECT_TRUE(sameNumber(direct.start, start));
    EXPECT_EQ(direct.present, present);
  }
}

// Here #0 is a position counted from zero, while "Child 4" gives the number of the offending node,
// which stands at position 2. h has two parameters, so the call needs three children: the function
// and two arguments.
TEST(NodeIntervalTest, IntervalCallChecksNameTheNode) {
  struct Case {
    std::vector<NodeIndex> children;
    std::string text;  // "%" stands for the node's description
  };
  const std::vector<Case> cases = {
      {{}, "Node % must have at least one child."},
      {{6, 6, 7}, "Child #0 of % must be an interval function."},
      {{5, 6, 4}, "Child 4 of % must be a scalar."},
      {{5, 6}, "Node % has a wrong number of arguments."},
      {{5, 6, 7, 7}, "Node % has a wrong number of arguments."},
      {{5, 6, 7}, ""},
  };
  for (const Case& c : cases) {
    const auto k = kernelOf(intervalCallRows(c.children), 1);
    Dag dag(*k);
    for (NodeIndex n = 0; n < k->nbNodes; ++n) {
      if (n == 5) {
        dag.emplaceHandler<IntervalFunctionHolder>(n);
      } else {
        createNode(dag, n);
      }
    }
    if (c.text.empty()) {
      EXPECT_NO_THROW(dag.handler(kCall).checkChildren(dag, kCall));
      continue;
    }
    // The accepted case has to leave the loop before this point: its text has no "%", and replace
    // would throw on the position npos.
    std::string expected = c.text;
    expected.replace(expected.find('%'), 1, k->describeNode(kCall));
    try {
      dag.handler(kCall).checkChildren(dag, kCall);
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const KernelError& e) {
      EXPECT_EQ(std::string(e.what()), expected);
    }
  }
}

}  // namespace node_interval_test
}  // namespace vorlan
