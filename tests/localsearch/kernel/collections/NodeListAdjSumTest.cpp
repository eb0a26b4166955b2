/*
 * Builds small models around a NodeListAdjSum node and compares its values with sums worked out by
 * hand. A typical test commits a state, edits the list or a range bound, evaluates, and reads the
 * tentative value beside the node's full computation before it commits or rolls back. The
 * function's body has a handler that logs the windows it is applied to in one shared vector, which
 * shows the terms an evaluation recomputed; the vector must be cleared before the step under test.
 * Other tests cover sums inside function bodies, the messages for wrong children, and an array in
 * place of the list.
 */
#include "localsearch/kernel/collections/NodeListAdjSum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/Errors.h"
#include "localsearch/kernel/AdjSumModel.h"
#include "localsearch/kernel/evaluation/EvaluationFrame.h"
#include "localsearch/kernel/functions/NodeFunction.h"
#include "localsearch/kernel/scalar/NodeValue.h"
#include "localsearch/kernel/functions/SubDagFunction.h"
#include "localsearch/kernel/functions/SubDagFunctionCompiler.h"

namespace vorlan {
namespace node_list_adj_sum_test {

using testing_adj_sum::commitList;
using testing_adj_sum::engineContext;
using testing_adj_sum::kernelOf;
using testing_adj_sum::kInf;
using testing_adj_sum::ModelRow;

constexpr std::uint8_t kInt = 1;
constexpr std::uint8_t kFloat = 2;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// These indices refer to rows of adjacentSumRows, so a row inserted or moved there must be matched
// here. Rows 0 to 8 are the same with and without the call, which keeps kSum valid for both.
constexpr NodeIndex kList = 0;
constexpr NodeIndex kStart = 1;
constexpr NodeIndex kEnd = 2;
constexpr NodeIndex kX = 4;
constexpr NodeIndex kBody = 6;
constexpr NodeIndex kSum = 8;

// sum over i in range(s, e) of f(L[i], L[i + 1]) with f(x, y) = y - x;
// with the call, also g(z) = the same sum over range(0, z), called with 3.
// The objective is the last row.
std::vector<ModelRow> adjacentSumRows(bool withCall) {
  std::vector<ModelRow> rows = {
      {kind::kList, kInt, 0, 0},                                 // 0 L
      {kind::kInteger, kInt, -100, 100},                         // 1 s
      {kind::kInteger, kInt, -100, 100},                         // 2 e
      {kind::kRange, kInt, -kInf, kInf, {1, 2}},                 // 3
      {kind::kFunArg, kFloat, -kInf, kInf},                      // 4 x
      {kind::kFunArg, kFloat, -kInf, kInf},                      // 5 y
      {kind::kScalarSum, kFloat, -kInf, kInf, {4, 5}, {-1, 1}},  // 6 y - x
      {kind::kFunction, kFloat, -kInf, kInf, {4, 5, 6}},         // 7 f
      {kind::kListAdjSum, kFloat, -kInf, kInf, {3, 0, 7}},       // 8
  };
  // Without the call the objective is row 9. With it, rows 9 to 16 follow directly on row 8, and
  // the child indices written below hold only in that position.
  if (!withCall) {
    rows.push_back({kind::kSum, kFloat, -kInf, kInf, {8}});
    return rows;
  }
  const std::vector<ModelRow> call = {
      {kind::kFunArg, kInt, -kInf, kInf},                     // 9 z
      {kind::kConstant, kInt, 0, 0},                          // 10
      {kind::kRange, kInt, -kInf, kInf, {10, 9}},             // 11
      {kind::kListAdjSum, kFloat, -kInf, kInf, {11, 0, 7}},   // 12
      {kind::kFunction, kFloat, -kInf, kInf, {9, 12}},        // 13 g
      {kind::kConstant, kInt, 3, 3, {}, {}, 3},               // 14
      {kind::kScalarFunCall, kFloat, -kInf, kInf, {13, 14}},  // 15 g(3)
      {kind::kSum, kFloat, -kInf, kInf, {8, 15}},             // 16
  };
  rows.insert(rows.end(), call.begin(), call.end());
  return rows;
}

// The weighted sum of the body, which logs the window it is applied to:
// (x, y) by argument node, in the order of the applications.
std::vector<std::pair<double, double>> applications;

class LoggedDifference final : public NodeValue<double> {
public:
  void checkChildren(const Dag&, NodeIndex) const override {}
  void accept(NodeVisitor&, NodeIndex) override {}
  // Registers the children x and y in order and then the node itself as output. The step reads its
  // slots by that order: 0 and 1 are the arguments, 2 is the result.
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override {
    compiler.beginStep(node, step);
    for (NodeIndex c : kernel.childrenOf(node)) compiler.registerNode(c);
    compiler.registerScalarOutput(node);
  }
  // Computes the same weighted sum from the DAG's tentative values but logs nothing, so the log
  // holds just the windows that went through the step.
  double computeTValue(Dag& dag, NodeIndex node) override {
    const KernelDag& k = dag.kernel();
    return k.coefficientsOf(node)[0] * dag.tValue(k.child(node, 0)) +
           k.coefficientsOf(node)[1] * dag.tValue(k.child(node, 1));
  }

private:
  static void step(EvaluationFrame& frame, NodeIndex node, ValueSlot* slots) {
    const auto c = frame.model->coefficientsOf(node);
    // The log entry is ordered by node index whichever slot holds x, while the sum below pairs
    // coefficient 0 with slot 0. The window (1, 4) gives -1 * 1 + 1 * 4 = 3.
    const bool xFirst = slots[0].node == kX;
    applications.emplace_back(xFirst ? slots[0].scalar() : slots[1].scalar(),
                              xFirst ? slots[1].scalar() : slots[0].scalar());
    slots[2].scalarCell() = c[0] * slots[0].scalar() + c[1] * slots[1].scalar();
  }
};

// One kernel and its DAG, with a list over the 12 values 0 to 11. Tests edit through dag and read
// the sum node through sum().
struct AdjSumModel {
  explicit AdjSumModel(bool withCall = false)
      : kernel(kernelOf(adjacentSumRows(withCall), 12)), dag(engineContext(*kernel, [](Dag& d, NodeIndex n) {
          // Just the body node gets the logging handler; for other nodes the callback creates
          // nothing and returns false.
          if (n != kBody) return false;
          d.emplaceHandler<LoggedDifference>(n);
          return true;
        })) {}

  NodeListAdjSum& sum() const { return static_cast<NodeListAdjSum&>(dag->handler(kSum)); }
  // Commits L and the range [s, e).
  void commitState(const std::vector<std::int64_t>& list, double s, double e) {
    // The bounds are written before commitList, so its commit takes the list and the range
    // together.
    dag->setScalarValue(kStart, s);
    dag->setScalarValue(kEnd, e);
    commitList(*dag, kList, list);
  }
  double full() const { return sum().computeTValue(*dag, kSum); }
  // Leaves the move open: after it a test can read tentative values and still choose between
  // commit and rollback.
  void evaluate() const { dag->evaluateUpToLevel(EvaluationRequest{1, false}); }

  // Must stay declared before dag. Members are initialised in declaration order, and the
  // initialiser of dag dereferences kernel.
  std::unique_ptr<KernelDag> kernel;
  std::unique_ptr<Dag> dag;
};

// NaN compares unequal to itself, so two NaNs are matched explicitly. Exact equality suffices
// otherwise, since the sums here are small integers.
bool sameNumber(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

TEST(NodeListAdjSumTest, SumsTheFunctionOverTheWindowsOfTheRangeAndAPositionOutsideTheListGivesNaN) {
  struct Case {
    double s, e, expected;
  };
  // A window at i reads L[i] and L[i + 1], so with three elements the last defined term is the one
  // at 1. An end of 3 reads L[3] and a start of -1 reads L[-1]; both give NaN.
  const std::vector<Case> cases = {
      {0, 3, kNaN},  // (4 - 1) + (9 - 4) + (NaN - 9)
      {0, 2, 8},     {1, 2, 5},   {0, 1, 3},
      {2, 2, 0},     // an end not above the start
      {3, 1, 0},     {-1, 1, kNaN},
  };
  for (const Case& c : cases) {
    AdjSumModel m;
    m.commitState({1, 4, 9}, c.s, c.e);
    EXPECT_TRUE(sameNumber(m.dag->value(kSum), c.expected)) << c.s << " " << c.e << ": " << m.dag->value(kSum);
    EXPECT_TRUE(sameNumber(m.full(), c.expected));
    EXPECT_TRUE(m.sum().isCorrectlyCommitted(*m.dag, kSum));
  }
  AdjSumModel m;
  EXPECT_EQ(m.sum().arity(), 2u);
  EXPECT_EQ(m.dag->value(kSum), 0);  // the empty list over range(0, 0) at set-up
}

TEST(NodeListAdjSumTest, ANonFiniteRangeBoundGivesNaNInTheFullAndTheIncrementalComputation) {
  for (const auto& [s, e] : std::vector<std::pair<double, double>>{{0, kInf}, {-kInf, 2}, {kNaN, 2}, {0, kNaN}}) {
    AdjSumModel m;
    m.commitState({1, 4, 9}, 0, 2);
    // Checks the starting point (4 - 1) + (9 - 4), so that the NaN seen later comes from the
    // bound.
    ASSERT_EQ(m.dag->value(kSum), 8);
    m.dag->setScalarValue(kStart, s);
    m.dag->setScalarValue(kEnd, e);
    m.evaluate();
    EXPECT_TRUE(std::isnan(m.dag->tValue(kSum))) << s << " " << e;
    EXPECT_TRUE(std::isnan(m.full()));
    m.dag->commit();
    // Back to a finite range from an undefined committed one.
    m.dag->setScalarValue(kStart, 0);
    // The committed sum is NaN here, and adding differences to NaN stays NaN. Reaching 8 therefore
    // requires the sum to be built anew from the finite range.
    m.dag->setScalarValue(kEnd, 2);
    m.evaluate();
    EXPECT_EQ(m.dag->tValue(kSum), 8);
    m.dag->rollback();
    EXPECT_TRUE(std::isnan(m.dag->tValue(kSum)));
  }
}

using Windows = std::vector<std::pair<double, double>>;

TEST(NodeListAdjSumTest, ARangeMoveUpdatesOnlyTheTermsThatEnteredOrLeftTheRange) {
  const std::vector<std::int64_t> list = {3, 1, 4, 0, 5, 9, 2, 6, 8, 7};
  struct Case {
    double s, e;
    Windows applied;  // committed window for a term that left, current one for a term that entered
  };
  const std::vector<Case> cases = {
      {2, 5, {{3, 1}, {1, 4}}},         // [0, 5) to [2, 5): the terms at 0 and 1 leave
      {0, 7, {{9, 2}, {2, 6}}},         // [0, 5) to [0, 7): the terms at 5 and 6 enter
      {1, 4, {{3, 1}, {5, 9}}},         // the term at 0 leaves, the one at 4 leaves
      {3, 6, {{3, 1}, {1, 4}, {4, 0}, {9, 2}}},  // 0 .. 2 leave, 5 enters
  };
  for (const Case& c : cases) {
    AdjSumModel m;
    m.commitState(list, 0, 5);
    // The terms y - x telescope: over [0, 5) the sum is L[5] - L[0] = 9 - 3 = 6.
    const double before = m.dag->value(kSum);
    // Drops the windows logged while the state was committed, leaving those of the range move
    // alone.
    applications.clear();
    m.dag->setScalarValue(kStart, c.s);
    m.dag->setScalarValue(kEnd, c.e);
    m.evaluate();
    // Compared before full() runs, so that a full computation cannot add windows to the log. The
    // comparison also fixes the order: terms that left come first, then those that entered.
    EXPECT_EQ(applications, c.applied) << c.s << " " << c.e;
    EXPECT_EQ(m.dag->tValue(kSum), m.full());
    m.dag->rollback();
    EXPECT_EQ(m.dag->tValue(kSum), before);
    // The node's own running sum has to return to the committed one too, or the next move would
    // start from a wrong base.
    EXPECT_EQ(m.sum().tentativeSum().value(), before);
  }
}

TEST(NodeListAdjSumTest, AChangedElementUpdatesOnlyTheTermsWhoseWindowCoversIt) {
  AdjSumModel m;
  m.commitState({3, 1, 4, 0, 5, 9, 2, 6, 8, 7}, 0, 9);
  applications.clear();
  // The value 11 is not in the list, so position 4 alone changes. A value already present would
  // also leave a hole at its old position.
  m.dag->setListElement(kList, 4, 11);
  m.evaluate();
  // The terms at 3 and 4, each with its committed and its current window.
  EXPECT_EQ(applications, (Windows{{0, 5}, {0, 11}, {5, 9}, {11, 9}}));
  EXPECT_EQ(m.dag->tValue(kSum), m.full());
  m.dag->commit();
  // The sum telescopes to L[9] - L[0]; the changed element at 4 cancels out, being added by term 3
  // and subtracted by term 4.
  EXPECT_EQ(m.dag->value(kSum), 7 - 3);
  EXPECT_TRUE(m.sum().isCorrectlyCommitted(*m.dag, kSum));

  // A swap of two far positions touches the two terms around each; a
  // changed position outside the range touches nothing.
  applications.clear();
  // Position 1 lies in the windows of terms 0 and 1. Position 9 lies in that of term 8 only,
  // because term 9 is outside [0, 9).
  m.dag->swapListElements(kList, 1, 9);
  m.evaluate();
  EXPECT_EQ(applications.size(), 6u);  // terms 0 and 1 (both sides), term 8 (both sides)
  EXPECT_EQ(m.dag->tValue(kSum), m.full());
  m.dag->rollback();
  // The range becomes [0, 3), whose windows read positions 0 to 3; the write at position 7 below
  // is beyond them.
  m.dag->setScalarValue(kEnd, 3);
  m.dag->commit();
  applications.clear();
  m.dag->setListElement(kList, 7, 10);
  m.evaluate();
  EXPECT_TRUE(applications.empty());
  EXPECT_EQ(m.dag->tValue(kSum), m.dag->value(kSum));
}

TEST(NodeListAdjSumTest, AFunctionApplicationInsideABodyGivesTheDagsValueAndNaNForANonFiniteBound) {
  AdjSumModel m(true);
  m.commitState({1, 4, 9}, 0, 2);
  const std::uint8_t types[] = {kInt};
  // Each z makes the range [0, z): 2 gives 3 + 5 = 8, 3 also reads the missing L[3], and 0 and -2
  // give an empty range and so 0.
  for (const auto& [z, expected] : std::vector<std::pair<double, double>>{
           {2, 8}, {3, kNaN}, {1, 3}, {0, 0}, {-2, 0}, {kInf, kNaN}, {-kInf, kNaN}, {kNaN, kNaN}}) {
    EXPECT_TRUE(sameNumber(evaluateExternalCall(*m.dag, 13, &z, types, 1), expected)) << z;
  }
  // The call node g(3) is NaN at set-up and follows the list.
  EXPECT_TRUE(std::isnan(m.dag->value(15)));
  // The call also lengthens a list. It goes from 3 to 4 elements, and the write that follows fills
  // the new position 3, so the third term of g(3) becomes defined.
  m.dag->truncateList(kList, 4);
  m.dag->setListElement(kList, 3, 2);
  m.dag->commit();
  // The three terms are 3, 5 and -7, which add up to 1.
  EXPECT_EQ(m.dag->value(15), (4 - 1) + (9 - 4) + (2 - 9));
}

struct MessageCase {
  std::vector<NodeIndex> children;
  std::string opening;
  std::string ending;
};

TEST(NodeListAdjSumTest, ChildChecksNameTheNode) {
  const std::vector<MessageCase> cases = {
      {{3, 0}, "Node ", " must have 3 children."},
      {{3, 0, 7, 7}, "Node ", " must have 3 children."},
      {{1, 0, 7}, "Child #0 of ", " must be a range."},
      {{3, 1, 7}, "Child #1 of ", " must be indexable 1D."},
      {{3, 3, 7}, "Child #1 of ", " must be indexable 1D."},
      {{3, 0, 1}, "Child #2 of ", " must be a function."},
      {{3, 0, 18}, "Child #2 of ", " must be a function."},  // a function without parameters
  };
  // The model with the call has rows 0 to 16, so the rows added here get the indices 17, 18 and 19
  // that the cases and the check below use.
  for (const MessageCase& c : cases) {
    std::vector<ModelRow> rows = adjacentSumRows(true);
    rows.push_back({kind::kConstant, kFloat, 1, 1, {}, {}, 1});          // 17
    rows.push_back({kind::kFunction, kFloat, -kInf, kInf, {17}});        // 18 () -> 1
    rows.push_back({kind::kListAdjSum, kFloat, -kInf, kInf, c.children});  // 19
    const auto k = kernelOf(rows, 12);
    Dag dag(*k);
    // Handlers are created one by one and the check is then called by hand on node 19, which lets
    // the test catch its error directly.
    for (NodeIndex n = 0; n < k->nbNodes; ++n) createNode(dag, n);
    try {
      dag.handler(19).checkChildren(dag, 19);
      ADD_FAILURE() << "no error for " << c.ending;
    } catch (const KernelError& e) {
      EXPECT_EQ(std::string(e.what()), c.opening + k->describeNode(19) + c.ending);
    }
    // The well-formed sum in the same DAG passes, so the error above comes from the children of
    // node 19.
    EXPECT_NO_THROW(dag.handler(kSum).checkChildren(dag, kSum));
  }
}

// sum over range(0, 3) of x * y over array(a0, a1, a2, a3) of integer
// decisions; h(z) = the same sum over range(0, 2) of array(z, z, 3).
std::vector<ModelRow> arrayRows() {
  return {
      {kind::kInteger, kInt, 0, 20},                          // 0 a0
      {kind::kInteger, kInt, 0, 20},                          // 1
      {kind::kInteger, kInt, 0, 20},                          // 2
      {kind::kInteger, kInt, 0, 20},                          // 3
      {kind::kArray, kInt, -kInf, kInf, {0, 1, 2, 3}},        // 4
      {kind::kConstant, kInt, 0, 0},                          // 5
      {kind::kConstant, kInt, 3, 3, {}, {}, 3},               // 6
      {kind::kRange, kInt, -kInf, kInf, {5, 6}},              // 7
      {kind::kFunArg, kFloat, -kInf, kInf},                   // 8 x
      {kind::kFunArg, kFloat, -kInf, kInf},                   // 9 y
      {kind::kProduct, kFloat, -kInf, kInf, {8, 9}, {}, 1},   // 10 x * y
      {kind::kFunction, kFloat, -kInf, kInf, {8, 9, 10}},     // 11 f
      {kind::kListAdjSum, kFloat, -kInf, kInf, {7, 4, 11}},   // 12
      {kind::kFunArg, kInt, -kInf, kInf},                     // 13 z
      {kind::kConstant, kInt, 2, 2, {}, {}, 2},               // 14
      {kind::kRange, kInt, -kInf, kInf, {5, 14}},             // 15
      {kind::kArray, kInt, -kInf, kInf, {13, 13, 6}},         // 16
      {kind::kListAdjSum, kFloat, -kInf, kInf, {15, 16, 11}}, // 17
      {kind::kFunction, kFloat, -kInf, kInf, {13, 17}},       // 18 h
      {kind::kSum, kFloat, -kInf, kInf, {12}},                // 19 objective
  };
}

TEST(NodeListAdjSumTest, AnArrayOfDecisionsIsSummedIncrementallyAndAnArrayOfABodyThroughTheFrame) {
  const auto k = kernelOf(arrayRows(), 1);
  auto dag = engineContext(*k);
  // The decisions become 1, 4, 9 and 16, giving the products 4, 36 and 144 and the sum 184.
  for (NodeIndex i = 0; i < 4; ++i) dag->setScalarValue(i, static_cast<double>((i + 1) * (i + 1)));
  dag->commit();
  auto& sum = static_cast<NodeListAdjSum&>(dag->handler(12));
  EXPECT_EQ(dag->value(12), 1 * 4 + 4 * 9 + 9 * 16);
  // Element 1 lies in the windows of terms 0 and 1, which become 2 and 18; term 2 keeps 144, for a
  // sum of 164.
  dag->setScalarValue(1, 2);
  dag->evaluateUpToLevel(EvaluationRequest{1, false});
  EXPECT_EQ(dag->tValue(12), 1 * 2 + 2 * 9 + 9 * 16);
  EXPECT_EQ(dag->tValue(12), sum.computeTValue(*dag, 12));
  dag->rollback();
  EXPECT_EQ(dag->tValue(12), 184);
  // Inside h the array's elements are the current call's argument.
  const std::uint8_t types[] = {kInt};
  // The body sums z * z + z * 3 over the windows (z, z) and (z, 3): 4 + 6 = 10 for 2, and 1 - 3 =
  // -2 for -1.
  for (const auto& [z, expected] : std::vector<std::pair<double, double>>{{2, 2 * 2 + 2 * 3}, {-1, 1 - 3}}) {
    EXPECT_EQ(evaluateExternalCall(*dag, 18, &z, types, 1), expected) << z;
  }
}

}  // namespace node_list_adj_sum_test
}  // namespace vorlan
