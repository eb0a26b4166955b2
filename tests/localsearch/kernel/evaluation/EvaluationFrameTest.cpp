#include "localsearch/kernel/evaluation/EvaluationFrame.h"

#include <gtest/gtest.h>

#include <vector>

#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/kernel/SubDagFixture.h"
#include "localsearch/kernel/functions/SubDagFunctionBuilder.h"

namespace vorlan {
namespace evaluation_frame_test {

using namespace testing_subdag;

constexpr std::uint8_t kInt = 1;
constexpr std::uint8_t kFloat = 2;

// f1(a) = call(f2, a); f2(b) = call(f3, b); f3(c) = probe(c + x), the
// probe looking x up.
std::vector<ModelRow> threeDeepRows() {
  return {
      {kind::kInteger, kInt, 0, 100},            // 0 x
      {kind::kFunArg, kFloat, -kInf, kInf},      // 1 c
      {kind::kSum, kFloat, -kInf, kInf, {1, 0}},  // 2 c + x
      {kind::kAbs, kFloat, -kInf, kInf, {2}},    // 3 probe
      {kind::kFunction, kFloat, -kInf, kInf, {1, 3}},  // 4 f3
      {kind::kFunArg, kFloat, -kInf, kInf},      // 5 b
      {kind::kScalarFunCall, kFloat, -kInf, kInf, {4, 5}},  // 6
      {kind::kFunction, kFloat, -kInf, kInf, {5, 6}},  // 7 f2
      {kind::kFunArg, kFloat, -kInf, kInf},      // 8 a
      {kind::kScalarFunCall, kFloat, -kInf, kInf, {7, 8}},  // 9
      {kind::kFunction, kFloat, -kInf, kInf, {8, 9}},  // 10 f1
      {kind::kConstant, kInt, 0, 0},             // 11 objective
  };
}

bool probeAt(NodeIndex probe, Dag& dag, NodeIndex n) {
  if (n != probe) return false;
  dag.emplaceHandler<FrameProbe>(n);
  return true;
}

TEST(EvaluationFrameTest, ADecisionReadThreeCallsDeepIsTheDagsTentativeValue) {
  const KernelDag k = kernelOf(threeDeepRows());
  auto dag = makeBareDag(k, [](Dag& d, NodeIndex n) { return probeAt(3, d, n); });
  dag->values(0) = {3, 7};  // committed 3, tentative 7
  probeTarget = 0;
  probeLog.clear();
  const double a = 1;
  CompiledSubDagFunction* f1 = dag->subDagContext().bindArguments(10, &a, 1);
  ASSERT_NE(f1, nullptr);
  EXPECT_EQ(f1->evaluate(0, nullptr), 8);
  EXPECT_EQ(probeLog, std::vector<double>{7});
  EXPECT_EQ(dag->subDagContext().currentFrame(), nullptr);
}

// R = probe(a) + W with W = (a + 1) + 1: the probe's step comes before W's.
std::vector<ModelRow> laterStepRows() {
  return {
      {kind::kFunArg, kFloat, -kInf, kInf},          // 0 a
      {kind::kConstant, kInt, 1, 1, {}, {}, 1},      // 1 one
      {kind::kAbs, kFloat, -kInf, kInf, {0}},        // 2 P (probe)
      {kind::kSum, kFloat, -kInf, kInf, {0, 1}},     // 3 T
      {kind::kSum, kFloat, -kInf, kInf, {3, 1}},     // 4 W
      {kind::kSum, kFloat, -kInf, kInf, {2, 4}},     // 5 R
      {kind::kFunction, kFloat, -kInf, kInf, {0, 5}},  // 6 f
      {kind::kConstant, kInt, 0, 0},                 // 7 objective
  };
}

TEST(EvaluationFrameTest, AStepNotYetRunIsReadOutsideTheCallNeverFromItsStaleCell) {
  const KernelDag k = kernelOf(laterStepRows());
  auto dag = makeBareDag(k, [](Dag& d, NodeIndex n) { return probeAt(2, d, n); });
  const CompiledSubDagFunction* f = dag->subDagContext().functionBody(6);
  ASSERT_NE(f, nullptr);
  std::uint32_t probeStep = 0;
  std::uint32_t wStep = 0;
  for (std::uint32_t s = 0; s < f->stepCount(); ++s) {
    if (f->stepNode(s) == 2) probeStep = s;
    if (f->stepNode(s) == 4) wStep = s;
  }
  ASSERT_LT(probeStep, wStep);
  dag->values(4).tValue = 123;
  probeTarget = 4;
  probeLog.clear();
  for (double a : {1.0, 2.0}) {
    CompiledSubDagFunction* g = dag->subDagContext().bindArguments(6, &a, 1);
    EXPECT_EQ(g->evaluate(0, nullptr), a + (a + 2));
  }
  // The second run's W cell held 3 from the first run: never read.
  EXPECT_EQ(probeLog, (std::vector<double>{123, 123}));
}

// f(a) = W + call(g, a) with W = a + 1 and g(b) = probe(b): inside g the
// probe looks W up, which the enclosing call has computed.
std::vector<ModelRow> enclosingRows() {
  return {
      {kind::kFunArg, kFloat, -kInf, kInf},          // 0 a
      {kind::kConstant, kInt, 1, 1, {}, {}, 1},      // 1 one
      {kind::kSum, kFloat, -kInf, kInf, {0, 1}},     // 2 W
      {kind::kFunArg, kFloat, -kInf, kInf},          // 3 b
      {kind::kAbs, kFloat, -kInf, kInf, {3}},        // 4 probe
      {kind::kFunction, kFloat, -kInf, kInf, {3, 4}},  // 5 g
      {kind::kScalarFunCall, kFloat, -kInf, kInf, {5, 0}},  // 6
      {kind::kSum, kFloat, -kInf, kInf, {2, 6}},     // 7 R
      {kind::kFunction, kFloat, -kInf, kInf, {0, 7}},  // 8 f
      {kind::kConstant, kInt, 0, 0},                 // 9 objective
  };
}

TEST(EvaluationFrameTest, ANodeOfTheEnclosingCallIsFoundInItsFrame) {
  const KernelDag k = kernelOf(enclosingRows());
  auto dag = makeBareDag(k, [](Dag& d, NodeIndex n) { return probeAt(4, d, n); });
  dag->values(2).tValue = -50;  // the Dag's W, never the answer inside f
  probeTarget = 2;
  probeLog.clear();
  const double a = 4;
  CompiledSubDagFunction* f = dag->subDagContext().bindArguments(8, &a, 1);
  EXPECT_EQ(f->evaluate(0, nullptr), 5 + 4);
  EXPECT_EQ(probeLog, std::vector<double>{5});
  // The outer parameter read from the nested call: its enclosing binding.
  probeTarget = 0;
  probeLog.clear();
  f->evaluate(0, nullptr);
  EXPECT_EQ(probeLog, std::vector<double>{4});
}

TEST(EvaluationFrameTest, AFrameOfNoFinishedStepGoesStraightToItsParentAndThenToTheDag) {
  const KernelDag k = kernelOf(threeDeepRows());
  auto dag = makeBareDag(k, [](Dag& d, NodeIndex n) { return probeAt(3, d, n); });
  dag->values(2).tValue = 99;
  CompiledSubDagFunction* f3 = dag->subDagContext().functionBody(4);
  EvaluationFrame outer{dag.get(), &k, nullptr, &dag->subDagContext(), f3, EvaluationFrame::kNotStarted};
  EvaluationFrame inner{dag.get(), &k, &outer, &dag->subDagContext(), f3, 0};
  // Neither frame has finished a step: the Dag answers.
  EXPECT_EQ(EvaluationFrame::scalarValue(&inner, 2), 99);
  // Once the outer frame has run its steps, it answers from its cells.
  const double c = 5;
  f3->bindArguments(&c, 1);
  dag->values(0).tValue = 1;
  f3->evaluate(0, nullptr);
  outer.step = f3->stepCount();
  EXPECT_EQ(EvaluationFrame::scalarValue(&inner, 2), 6);
  EXPECT_EQ(EvaluationFrame::scalarValue(&inner, 1), 5);  // the parameter's pseudo-step
}

// f(a) = probe(g(a)) + 1 with g(b) = probe(b): after the nested call the
// caller's frame is current again.
TEST(EvaluationFrameTest, AfterANestedCallReturnsTheCallersFrameIsCurrentAgain) {
  const KernelDag k = kernelOf({
      {kind::kFunArg, kFloat, -kInf, kInf},                 // 0 a
      {kind::kFunArg, kFloat, -kInf, kInf},                 // 1 b
      {kind::kAbs, kFloat, -kInf, kInf, {1}},               // 2 inner probe
      {kind::kFunction, kFloat, -kInf, kInf, {1, 2}},       // 3 g
      {kind::kScalarFunCall, kFloat, -kInf, kInf, {3, 0}},  // 4 g(a)
      {kind::kAbs, kFloat, -kInf, kInf, {4}},               // 5 outer probe
      {kind::kConstant, kInt, 1, 1, {}, {}, 1},             // 6
      {kind::kSum, kFloat, -kInf, kInf, {5, 6}},            // 7
      {kind::kFunction, kFloat, -kInf, kInf, {0, 7}},       // 8 f
      {kind::kConstant, kInt, 0, 0},
  });
  auto dag = makeBareDag(k, [](Dag& d, NodeIndex n) { return probeAt(2, d, n) || probeAt(5, d, n); });
  probeTarget = 4;
  probeLog.clear();
  probeFrameWasCurrent.clear();
  const double a = -3;
  EXPECT_EQ(dag->subDagContext().bindArguments(8, &a, 1)->evaluate(0, nullptr), -2);
  EXPECT_EQ(probeFrameWasCurrent, (std::vector<bool>{true, true}));
  // Inside g the call has not finished (the Dag's value, 0 at a = 0); after
  // it, the caller's frame holds g's result.
  ASSERT_EQ(probeLog.size(), 2u);
  EXPECT_EQ(probeLog[1], -3);
  EXPECT_EQ(dag->subDagContext().currentFrame(), nullptr);
}

// A collection node of the main model: its view is a vector it owns.
class VectorHolder final : public NodeIndexable<double> {
public:
  std::uint32_t dimension(const Dag&, NodeIndex) const override { return 1; }
  void checkChildren(const Dag&, NodeIndex) const override {}
  void evaluate(Dag&, NodeIndex) override {}
  void accept(NodeVisitor&, NodeIndex) override {}
  void registerInSubDag(const KernelDag&, NodeIndex, SubDagFunctionCompiler&) override {}
  void init(Dag&, NodeIndex) override { view_.copyFrom(CollectionData<double>::ofVector(VectorFields<double>{&values})); }

  UndefinableVector<double> values{{7, 8, 9}, false};
};

TEST(EvaluationFrameTest, ACollectionOutsideEveryCallIsTheRecordItsHandlerHolds) {
  const KernelDag k = kernelOf({
      {kind::kFunArg, kFloat, -kInf, kInf},     // 0 x
      {kind::kConstArray, kFloat, -kInf, kInf},  // 1 the collection
      {kind::kAbs, kFloat, -kInf, kInf, {0}},   // 2
      {kind::kConstant, kInt, 0, 0},
  });
  VectorHolder* holder = nullptr;
  auto dag = makeBareDag(k, [&holder](Dag& d, NodeIndex n) {
    if (n != 1) return false;
    holder = &d.emplaceHandler<VectorHolder>(n);
    return true;
  });
  SubDagFunctionBuilderFromParams builder(k);
  builder.reset();
  builder.addParameter(0);
  builder.addRoot(2);
  auto definition = builder.makeDefinition();
  definition->roots.push_back(1);  // a second output read from the main model
  definition->outputs.push_back(1);
  definition->rootEnds.push_back(definition->rootEnds.back());
  CompiledSubDagFunction* f = dag->subDagContext().getOrCompileSubDagFunction(*definition);
  const double x = -2;
  f->bindArguments(&x, 1);
  EvaluationFrame frame{dag.get(), &k, nullptr, &dag->subDagContext(), f, EvaluationFrame::kNotStarted};
  EXPECT_EQ(EvaluationFrame::collectionValue(&frame, 1), &holder->view());
  EXPECT_EQ(f->outputSlot(1).value, &holder->view());
  EXPECT_EQ(f->evaluate(0, nullptr), 2);
  // A function whose only output is that collection reads it in place.
  builder.reset();
  builder.addParameter(0);
  builder.addRoot(1);
  auto arrayDefinition = builder.makeDefinition();
  CompiledSubDagFunction* g = dag->subDagContext().getOrCompileSubDagFunction(*arrayDefinition);
  holder->values.values.push_back(10);
  UndefinableVector<double> out;
  g->evaluateArray(out, nullptr);
  EXPECT_FALSE(out.undefined);
  EXPECT_EQ(out.values, (std::vector<double>{7, 8, 9, 10}));
}

}  // namespace evaluation_frame_test
}  // namespace vorlan
