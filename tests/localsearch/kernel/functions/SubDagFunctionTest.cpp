/*
 * Checks compiled sub-DAG functions on small hand-written models, mostly by value and sometimes by
 * looking at steps and slots. A test builds a KernelDag, makes a Dag over it, then gets a
 * CompiledSubDagFunction from the Dag's subDagContext(), either through a function node or through
 * a definition built from parameters and roots. Arguments are bound before an output is evaluated,
 * and an undefined result comes back as NaN. Binding keeps addresses rather than values, so the
 * argument storage has to stay alive until the last evaluation that reads it.
 */
#include "localsearch/kernel/functions/SubDagFunction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/scalar/Comparisons.h"
#include "localsearch/kernel/SubDagFixture.h"
#include "localsearch/kernel/functions/SubDagFunctionBuilder.h"

namespace vorlan {
namespace sub_dag_function_test {

using namespace testing_subdag;

// Value type codes as the model rows carry them; ValueSlot::numberType is compared with the same
// numbers.
constexpr std::uint8_t kBool = 0;
constexpr std::uint8_t kInt = 1;
constexpr std::uint8_t kFloat = 2;

// The definition over `parameters` with `roots`, parameters given.
std::unique_ptr<SubDagFunctionDefinition> definitionOf(const KernelDag& k, std::vector<NodeIndex> parameters,
                                                       std::vector<NodeIndex> roots) {
  // The parameters go in before the roots because what a root contributes depends on which nodes
  // are parameters. The order of `roots` matters too: output i of the compiled function is
  // roots[i].
  SubDagFunctionBuilderFromParams builder(k);
  builder.reset();
  builder.addParameters(parameters);
  for (NodeIndex r : roots) builder.addRoot(r);
  return builder.makeDefinition();
}

TEST(SubDagFunctionTest, AFunctionOfTwoArgumentsWithBodyXPlusYCalledWithTwoAndThreeGivesFive) {
  // Row 3 lists its parameters first and its body last, so {0, 1, 2} is a function of x and y with
  // body node 2.
  const KernelDag k = kernelOf({
      {kind::kFunArg, kFloat, -kInf, kInf},            // 0 x
      {kind::kFunArg, kInt, -kInf, kInf},              // 1 y
      {kind::kSum, kFloat, -kInf, kInf, {0, 1}},       // 2 x + y
      {kind::kFunction, kFloat, -kInf, kInf, {0, 1, 2}},  // 3
      {kind::kConstant, kInt, 0, 0},
  });
  auto dag = makeBareDag(k);
  const double args[] = {2, 3};
  // The first argument is the index of the function node, not of its body. With x = 2 and y = 3
  // the sum gives 5.
  CompiledSubDagFunction* f = dag->subDagContext().bindArguments(3, args, 2);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->parameterCount(), 2u);
  EXPECT_EQ(f->evaluate(0, nullptr), 5);
  // The argument of value type 1 is passed with its type, to its
  // pseudo-step and to the sum's read.
  ASSERT_EQ(f->parameterSlots(1).size(), 2u);
  for (const ValueSlot* slot : f->parameterSlots(1)) {
    EXPECT_EQ(slot->numberType, kInt);
    // The slot holds the address inside the caller's array, which is why `args` must outlive the
    // evaluation.
    EXPECT_EQ(slot->value, &args[1]);
  }
  // Rebinding redirects the slots; nothing is copied.
  const double other[] = {10, -4};
  f->bindArguments(other, 2);
  EXPECT_EQ(f->evaluate(0, nullptr), 6);
}

TEST(SubDagFunctionTest, AnUnboundParameterReadsAsUndefined) {
  const KernelDag k = kernelOf({
      {kind::kFunArg, kFloat, -kInf, kInf},
      {kind::kFunArg, kFloat, -kInf, kInf},
      {kind::kSum, kFloat, -kInf, kInf, {0, 1}},
      {kind::kFunction, kFloat, -kInf, kInf, {0, 1, 2}},
      {kind::kConstant, kInt, 0, 0},
  });
  auto dag = makeBareDag(k);
  // functionBody gives the compiled function without binding anything, so both slots are still
  // unbound at the first evaluation.
  CompiledSubDagFunction* f = dag->subDagContext().functionBody(3);
  EXPECT_TRUE(std::isnan(f->evaluate(0, nullptr)));
  // Binding fewer arguments than parameters leaves the rest unbound.
  const double x = 1;
  f->bindArguments(&x, 1);
  // x is 1 here, but the sum still reads the unbound y, and one undefined operand makes the whole
  // sum undefined.
  EXPECT_TRUE(std::isnan(f->evaluate(0, nullptr)));
}

TEST(SubDagFunctionTest, ARootThatIsAParameterReturnsTheBoundArgumentAndKeepsTheLastPseudoStepItsOwn) {
  const KernelDag k = kernelOf({
      {kind::kFunArg, kFloat, -kInf, kInf},  // 0 x
      {kind::kFunArg, kFloat, -kInf, kInf},  // 1 y
      {kind::kInteger, kInt, 0, 10},         // 2 d
      {kind::kSum, kFloat, -kInf, kInf, {0, 1, 2}},
  });
  auto dag = makeBareDag(k);
  // The two fields differ on purpose: output 1 returning 6 and not 1 shows which of them a
  // decision root reads.
  dag->values(2) = {1, 6};
  auto definition = definitionOf(k, {0, 1}, {0, 2});
  // Both roots are inputs, one a parameter and one a decision, so neither adds a computed node and
  // both shares end at 0.
  EXPECT_TRUE(definition->order.empty());
  EXPECT_EQ(definition->rootEnds, (std::vector<NodeIndex>{0, 0}));
  CompiledSubDagFunction* f = dag->subDagContext().getOrCompileSubDagFunction(*definition);
  const double args[] = {4, 9};
  f->bindArguments(args, 2);
  EXPECT_EQ(f->evaluate(0, nullptr), 4);
  EXPECT_EQ(f->evaluate(1, nullptr), 6);  // a decision root: the tentative value, no step
  // The two steps are the pseudo-steps of x and y; the roots add none.
  EXPECT_EQ(f->stepCount(), 2u);
  // The pseudo-step of y still designates y, not the root x.
  EXPECT_EQ(f->stepResult(1).node, 1u);
  EXPECT_EQ(f->stepResult(1).value, &args[1]);
}

TEST(SubDagFunctionTest, TwoRootsSharingASubtreeRunTheSharedStepsOnce) {
  const KernelDag k = kernelOf({
      {kind::kFunArg, kFloat, -kInf, kInf},        // 0 x
      {kind::kDoubleExp, kFloat, -kInf, kInf, {0}},  // 1 shared
      {kind::kAbs, kFloat, -kInf, kInf, {1}},      // 2 root 0
      {kind::kSum, kFloat, -kInf, kInf, {1, 0}},   // 3 root 1
  });
  auto dag = makeBareDag(k);
  auto definition = definitionOf(k, {0}, {2, 3});
  // Children come before their readers. Root 0 brings in nodes 1 and 2; root 1 finds node 1
  // already collected and adds only node 3, hence the ends 2 and 3.
  EXPECT_EQ(definition->order, (std::vector<NodeIndex>{1, 2, 3}));
  EXPECT_EQ(definition->rootEnds, (std::vector<NodeIndex>{2, 3}));
  CompiledSubDagFunction* f = dag->subDagContext().getOrCompileSubDagFunction(*definition);
  // Only differences between boundaries are checked, so the test does not depend on how many
  // pseudo-steps come before the computed ones.
  EXPECT_EQ(f->stepBoundary(1) - f->stepBoundary(0), 2u);
  EXPECT_EQ(f->stepBoundary(2) - f->stepBoundary(1), 1u);
  const double x = 0.5;
  f->bindArguments(&x, 1);
  // The absolute value changes nothing because exp(0.5) is positive.
  EXPECT_EQ(f->evaluate(0, nullptr), std::exp(0.5));
  EXPECT_EQ(f->evaluate(1, nullptr), std::exp(0.5) + 0.5);
}

TEST(SubDagFunctionTest, ANestedLambdaReadsTheOuterArgumentOfTheCurrentOuterCall) {
  const KernelDag k = kernelOf({
      {kind::kFunArg, kFloat, -kInf, kInf},            // 0 a (outer)
      {kind::kFunArg, kFloat, -kInf, kInf},            // 1 b (inner)
      {kind::kSum, kFloat, -kInf, kInf, {0, 1}},       // 2 a + b
      {kind::kFunction, kFloat, -kInf, kInf, {1, 2}},  // 3 g
      {kind::kConstant, kInt, 10, 10, {}, {}, 10},     // 4 ten
      {kind::kScalarFunCall, kFloat, -kInf, kInf, {3, 4}},  // 5 g(10)
      {kind::kFunction, kFloat, -kInf, kInf, {0, 5}},  // 6 f
      {kind::kConstant, kInt, 0, 0},
  });
  auto dag = makeBareDag(k);
  // Several outer values in a row show that the nested body does not keep the argument of an
  // earlier call: the results must be 15, 17 and 8.5.
  for (double a : {5.0, 7.0, -1.5}) {
    CompiledSubDagFunction* f = dag->subDagContext().bindArguments(6, &a, 1);
    EXPECT_EQ(f->evaluate(0, nullptr), a + 10) << a;
  }
  // The outer parameter's list reaches into the nested function.
  const CompiledSubDagFunction* f = dag->subDagContext().functionBody(6);
  ASSERT_EQ(f->nestedCount(), 1u);
  EXPECT_EQ(f->parameterSlots(0).size(), 2u);  // its pseudo-step and the nested read
}

// A node without a step of its own.
class NoStep final : public Node {
public:
  // Accepts any children, so the same handler serves an argument row without children and an array
  // row with three.
  void checkChildren(const Dag&, NodeIndex) const override {}
  void evaluate(Dag&, NodeIndex) override {}
  void accept(NodeVisitor&, NodeIndex) override {}
  // Leaves the compiler untouched, so compiling a function that contains this node records nothing
  // for it.
  void registerInSubDag(const KernelDag&, NodeIndex, SubDagFunctionCompiler&) override {}
  void init(Dag&, NodeIndex) override {}
};

TEST(SubDagFunctionTest, EvaluateArrayOfAnUndefinedOutputGivesAnEmptyVectorWithItsFlag) {
  const KernelDag k = kernelOf({
      {kind::kArrayFunArg, kFloat, -kInf, kInf},  // 0 p
      {kind::kConstant, kInt, 0, 0},
  });
  // Returns true for the node it has given a handler and false for those it leaves to the fixture.
  auto dag = makeBareDag(k, [](Dag& d, NodeIndex n) {
    if (n != 0) return false;
    d.emplaceHandler<NoStep>(n);  // arguments of array functions have no handler yet
    return true;
  });
  auto definition = definitionOf(k, {0}, {0});
  CompiledSubDagFunction* f = dag->subDagContext().getOrCompileSubDagFunction(*definition);
  // Starts with elements and a false flag, so the checks below prove that both are overwritten
  // when the output is undefined.
  UndefinableVector<double> result{{1, 2}, false};
  f->evaluateArray(result, nullptr);
  EXPECT_TRUE(result.values.empty());
  EXPECT_TRUE(result.undefined);
  // Bound to a defined collection, the elements come out.
  UndefinableVector<double> source{{3, 1, 4}, false};
  // The view refers to `source` and the function is given the view's address, so both must live
  // through the evaluation.
  CollectionData<double> view = CollectionData<double>::ofVector(VectorFields<double>{&source});
  f->bindArgument(0, &view);
  // `result` still carries the undefined flag of the previous call, which this call has to reset.
  f->evaluateArray(result, nullptr);
  EXPECT_FALSE(result.undefined);
  EXPECT_EQ(result.values, (std::vector<double>{3, 1, 4}));
}

// An array node has no step: its elements are its children's values, read
// through the frame of the call after the last step has run.
TEST(SubDagFunctionTest, AnArrayOutputReadsItsChildrenThroughTheFrameOfTheCall) {
  const KernelDag k = kernelOf({
      {kind::kFunArg, kFloat, -kInf, kInf},            // 0 a
      {kind::kConstant, kInt, 1, 1, {}, {}, 1},        // 1 one
      {kind::kSum, kFloat, -kInf, kInf, {0, 1}},       // 2 a + 1
      {kind::kProduct, kFloat, -kInf, kInf, {0, 2}, {}, 1},  // 3 a * (a + 1)
      {kind::kArray, kFloat, -kInf, kInf, {2, 3, 1}},  // 4
      {kind::kConstant, kInt, 0, 0},
  });
  auto dag = makeBareDag(k, [](Dag& d, NodeIndex n) {
    if (n != 4) return false;
    d.emplaceHandler<NoStep>(n);
    return true;
  });
  auto definition = definitionOf(k, {0}, {4});
  CompiledSubDagFunction* f = dag->subDagContext().getOrCompileSubDagFunction(*definition);
  // For a = 3 the elements are 4, 12 and 1; for a = -2 they are -1, 2 and 1. They follow the order
  // of the array's children {2, 3, 1}, and the last one is a constant that no argument affects.
  for (double a : {3.0, -2.0}) {
    f->bindArguments(&a, 1);
    UndefinableVector<double> result;
    f->evaluateArray(result, nullptr);
    EXPECT_FALSE(result.undefined);
    EXPECT_EQ(result.values, (std::vector<double>{a + 1, a * (a + 1), 1})) << a;
  }
}

TEST(SubDagFunctionTest, FlatteningTruncatesRangeBoundsAndFollowsAliases) {
  double start = 2.5;
  double end = 5;
  bool present = true;
  // The range holds pointers to the three locals, so changing `present` below changes the range
  // without rebuilding it.
  CollectionData<double> range =
      CollectionData<double>::ofRange(RangeFields{&start, &start, &end, &end, &present, &present});
  std::vector<double> out;
  appendCollectionElements(range, out);
  // The start 2.5 is cut to 2 and the end 5 is excluded.
  EXPECT_EQ(out, (std::vector<double>{2, 3, 4}));
  present = false;
  // Cleared before the call so that the elements of the previous one cannot be mistaken for new
  // output.
  out.clear();
  appendCollectionElements(range, out);
  EXPECT_TRUE(out.empty());
  present = true;
  const CollectionDataBase* target = &range;
  // The alias stores the address of `target`, not the collection it points to, so setting `target`
  // to null later empties the alias.
  CollectionData<double> alias = CollectionData<double>::ofAlias(AliasFields{&target, &target, 0, false});
  out.clear();
  appendCollectionElements(alias, out);
  EXPECT_EQ(out, (std::vector<double>{2, 3, 4}));
  target = nullptr;
  out.clear();
  appendCollectionElements(alias, out);
  EXPECT_TRUE(out.empty());
}

// ---- Comparisons in compiled steps ----

struct ComparisonCase {
  NodeKind kind;
  // Type of both parameters. The operands stay doubles whatever it is, so an integer case can
  // carry fractions such as 2.7.
  std::uint8_t operandType;
  double a;
  double b;
  double expected;  // NaN: undefined
};

// Labels a failing case. std::to_string prints six decimals, so 1 + 1e-9 shows as 1.000000.
std::string nameOf(const ComparisonCase& c) {
  return std::string(kernelKindName(c.kind)) + "(" + std::to_string(c.a) + ", " + std::to_string(c.b) + ")";
}

// The compiled step and the node in the Dag give the same value.
double compiledComparison(const ComparisonCase& c, double* dagValue) {
  const KernelDag k = kernelOf({
      {kind::kFunArg, c.operandType, -kInf, kInf},
      {kind::kFunArg, c.operandType, -kInf, kInf},
      {c.kind, kBool, 0, 1, {0, 1}},
  });
  auto dag = makeBareDag(k);
  auto definition = definitionOf(k, {0, 1}, {2});
  CompiledSubDagFunction* f = dag->subDagContext().getOrCompileSubDagFunction(*definition);
  const double args[] = {c.a, c.b};
  f->bindArguments(args, 2);
  // Writes the operands straight into the Dag's parameter nodes and runs the comparison's handler
  // by hand, so the Dag's value is computed from the same numbers as the compiled one.
  dag->values(0).tValue = c.a;
  dag->values(1).tValue = c.b;
  dag->handler(2).evaluate(*dag, 2);
  *dagValue = dag->tValue(2);
  return f->evaluate(0, nullptr);
}

TEST(SubDagFunctionTest, ComparisonStepsFollowTheToleranceOfTheirFamily) {
  const double kPlusE = 1 + 1e-9;
  // The double kinds treat a gap of 1e-9 as equality, so <= holds and > does not. The integer
  // kinds drop the fraction first: 2.7 equals 2.2 as 2 = 2, while 3 <= 2.9 becomes 3 <= 2 and
  // fails. Infinity and 1e300 compare as equal there. A NaN operand makes the result undefined,
  // even for the "not equal" kinds.
  const ComparisonCase cases[] = {
      {kind::kDoubleLeq, kFloat, kPlusE, 1, 1},
      {kind::kDoubleGeq, kFloat, 1, kPlusE, 1},
      {kind::kDoubleEq, kFloat, kPlusE, 1, 1},
      {kind::kDoubleGt, kFloat, kPlusE, 1, 0},
      {kind::kDoubleLt, kFloat, 1, kPlusE, 0},
      {kind::kDoubleNeq, kFloat, kPlusE, 1, 0},
      {kind::kDoubleLt, kFloat, 1, 2, 1},
      {kind::kDoubleNeq, kFloat, 1, 2, 1},
      {kind::kEq, kInt, 2.7, 2.2, 1},
      {kind::kNeq, kInt, 2.7, 2.2, 0},
      {kind::kLt, kInt, 2.2, 2.7, 0},
      {kind::kLeq, kInt, 3, 2.9, 0},
      {kind::kGeq, kInt, kInf, 1e300, 1},
      {kind::kGt, kInt, kInf, 1e300, 0},
      {kind::kEq, kInt, kNaN, 1, kNaN},
      {kind::kNeq, kInt, 1, kNaN, kNaN},
      {kind::kDoubleNeq, kFloat, kNaN, 1, kNaN},
      {kind::kDoubleLeq, kFloat, 1, kNaN, kNaN},
      {kind::kGeq, kInt, kNaN, kNaN, kNaN},
      {kind::kDoubleGt, kFloat, kNaN, 0, kNaN},
  };
  for (const ComparisonCase& c : cases) {
    double inDag = 0;
    const double compiled = compiledComparison(c, &inDag);
    // NaN is unequal to itself, so EXPECT_EQ could not check the undefined cases.
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(compiled)) << nameOf(c);
    } else {
      EXPECT_EQ(compiled, c.expected) << nameOf(c);
    }
    // Compared by bits so that two undefined results count as the same.
    EXPECT_TRUE(sameBits(compiled, inDag)) << nameOf(c);
  }
}

TEST(SubDagFunctionTest, AComparisonStepTakesTheScaleOfItsOperandsInTheModel) {
  const KernelDag k = kernelOf({
      {kind::kFunArg, kFloat, -kInf, kInf},                  // 0 x
      {kind::kSum, kFloat, -kInf, kInf, {0}, {}, -500},      // 1 x - 500
      {kind::kConstant, kInt, 20, 20, {}, {}, 20},           // 2
      {kind::kDoubleLeq, kBool, 0, 1, {1, 2}},               // 3
  });
  // The scale comes from the constant term -500 of node 1, which outweighs the 20 on the other
  // side.
  EXPECT_EQ(comparisonScale(k, 3), 500);
  auto dag = makeBareDag(k);
  auto definition = definitionOf(k, {0}, {3});
  CompiledSubDagFunction* f = dag->subDagContext().getOrCompileSubDagFunction(*definition);
  // 20.0009 <= 20 within 2e-6 of the scale 500, not of 20.0009.
  const double x = 520.0009;
  // The tolerance is 2e-6 * 500 = 0.001 and the excess is 0.0009, so <= holds. A scale of about 20
  // would allow only 0.00004 and give 0.
  f->bindArguments(&x, 1);
  EXPECT_EQ(f->evaluate(0, nullptr), 1);
  const double y = 520.002;
  f->bindArguments(&y, 1);
  // Here the excess is 0.002, beyond the tolerance of 0.001.
  EXPECT_EQ(f->evaluate(0, nullptr), 0);
}

}  // namespace sub_dag_function_test
}  // namespace vorlan
