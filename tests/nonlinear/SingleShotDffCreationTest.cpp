/*
 * Tests how a presolve graph becomes a DFF, first on the raw builder state after
 * translatePresolveGraph, then on the finished result of createSingleShotDff. Graph, builder and
 * DFF use the same node indices, so a test finds the counterpart of a PNode under its own index.
 * Graphs are built by hand at first; later tests go through the model API, conversion and, where
 * the final shape matters, the common presolve. The tests with external functions also evaluate
 * and differentiate the DFF, with a Host whose switches make the callbacks fail.
 */
#include "nonlinear/SingleShotDffCreation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <algorithm>
#include <map>
#include <stdexcept>
#include <memory>
#include <string>
#include <vector>

#include "model/BModel.h"
#include "model/BNativeFunctionData.h"
#include "model/OperatorCodes.h"
#include "nonlinear/DffExternalFunction.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/dff/DffEvaluator.h"
#include "nonlinear/dff/ReverseDifferentiator.h"
#include "nonlinear/minlp/DffSolution.h"
#include "nonlinear/dff/LightDFFCreator.h"
#include "presolve/Preprocessor.h"
#include "presolve/convert/ConvertTestSupport.h"
#include "presolve/datasets/CompactArrayDataSet.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagLevels.h"
#include "presolve/graph/PNodeArgumentMap.h"
#include "solver/parameters/BParameters.h"
#include "solver/PreprocessingPlan.h"

namespace vorlan {
namespace single_shot_dff_creation_test {

using T = DffNodeType;
using Nodes = std::vector<std::uint64_t>;

// The levels, root groups and argument map of a graph, and the builder
// state its translation leaves.
struct Translation {
  explicit Translation(PDag& dag) : levels(dag), groups(dag), arguments(dag) {
    // The levels are computed first, then indexed, and the translation that receives them runs
    // last.
    levels.computeLevels();
    levels.buildLevelIndex();
    ok = translatePresolveGraph({dag, levels, groups.levels(), arguments}, creator);
  }
  std::string type(std::uint64_t i) const { return nodeTypeName(creator.types[i]); }
  // The operands of all nodes lie in one flat array; node i owns operandCount[i] entries starting
  // at operandStart[i].
  Nodes operandsOf(std::uint64_t i) const {
    return Nodes(
        creator.operands.begin() + static_cast<std::ptrdiff_t>(creator.operandStart[i]),
        creator.operands.begin() + static_cast<std::ptrdiff_t>(creator.operandStart[i] + creator.operandCount[i]));
  }
  // Coefficients are laid out the same way. A constant keeps its value here and a sum its offset,
  // after any factors.
  std::vector<double> coefsOf(std::uint64_t i) const {
    return std::vector<double>(
        creator.coefs.begin() + static_cast<std::ptrdiff_t>(creator.coefStart[i]),
        creator.coefs.begin() + static_cast<std::ptrdiff_t>(creator.coefStart[i] + creator.coefCount[i]));
  }

  PDagLevels levels;
  PDagObjectiveLevels groups;
  PNodeArgumentMap arguments;
  LightDFFCreator creator;
  bool ok = false;
};

PNode floatVar(PDag& dag, double lo, double hi) {
  const PNode x = dag.addNode(kind::kFloat, subvalue::kFloat);
  dag.setBoundColumns(x.index, lo, hi);
  return x;
}

PNode nodeOf(PDag& dag, NodeKind k, SubValueType s, std::initializer_list<PNode> operands) {
  const PNode n = dag.addNode(k, s);
  for (PNode o : operands) n.addOperand(o);
  return n;
}

TEST(SingleShotDffCreationTest, EveryKindMapsAsTabled) {
  // Integer and float variants of an operator share one DFF type, such as "eq" and "double_eq", so
  // the table has more entries than distinct types.
  const std::map<std::string, std::string> mapped = {
      {"boolean", "Int"}, {"integer", "Int"}, {"float", "Float"}, {"constant", "Cte"}, {"sum", "Sum"},
      {"scalar_sum", "SSum"}, {"product", "Prod"}, {"double_divide", "Div"}, {"double_pow", "Pow"},
      {"double_sqrt", "Sqrt"}, {"double_exp", "Exp"}, {"double_log", "Log"}, {"double_sin", "Sin"},
      {"double_cos", "Cos"}, {"double_tan", "Tan"}, {"abs", "Abs"}, {"min", "Min"}, {"max", "Max"},
      {"scalar_min", "SMin"}, {"scalar_max", "SMax"}, {"if", "If"}, {"eq", "Eq"}, {"double_eq", "Eq"},
      {"neq", "Neq"}, {"double_neq", "Neq"}, {"leq", "Leq"}, {"double_leq", "Leq"}, {"lt", "Lt"},
      {"double_lt", "Lt"}, {"geq", "Geq"}, {"double_geq", "Geq"}, {"gt", "Gt"}, {"double_gt", "Gt"},
      {"or", "Or"}, {"and", "And"}, {"xor", "Xor"}, {"not", "Not"}, {"double_ceil", "Ceil"},
      {"double_floor", "Floor"}, {"double_round", "Round"}, {"modulo", "Mod"}, {"piecewise", "Pw"},
      {"const_array", "CteA"}, {"array", "1DArr"}, {"array_of_arrays", "NDArr"}, {"compact_array", "CompA"},
      {"at", "At"}, {"external", "Ext"}, {"external_eval", "ExtCall"},
  };
  PDag dag;
  std::size_t found = 0;
  // Walks the kind numbers instead of the table, so a kind with a DFF type but no entry here fails
  // the test.
  for (int k = 0; k <= kMaxNodeKind; ++k) {
    const std::string name = kernelKindName(static_cast<NodeKind>(k));
    const PNode n = dag.addNode(static_cast<NodeKind>(k), subvalue::kInt);
    const std::optional<DffNodeType> type = dffTypeOf(n);
    const auto entry = mapped.find(name);
    if (entry == mapped.end()) {
      EXPECT_FALSE(type.has_value()) << name;
      continue;
    }
    ++found;
    ASSERT_TRUE(type.has_value()) << name;
    EXPECT_EQ(nodeTypeName(dffCode(*type)), entry->second) << name;
  }
  // An entry whose name no kind carries would not be met in the loop and would leave this count
  // short.
  EXPECT_EQ(found, mapped.size());
}

// x in [0, 4], y in [-1, 1], c = 2.5, s = 1 + 2x + 3y, s <= c, maximise
// 4 + x + y, and a boolean b whose domain is empty.
TEST(SingleShotDffCreationTest, NodesCarryTheirBoundsCoefficientsRolesAndGroups) {
  PDag dag;
  const PNode x = floatVar(dag, 0, 4);
  const PNode y = floatVar(dag, -1, 1);
  const PNode c = dag.addFloatConstant(2.5);
  // Created without operands, so that each operand can be followed directly by its coefficient.
  const PNode s = nodeOf(dag, kind::kScalarSum, subvalue::kFloat, {});
  s.addOperand(x);
  s.addCoefficient(2);
  s.addOperand(y);
  s.addCoefficient(3);
  // The value column of a sum holds its constant term, here the 1 of 1 + 2x + 3y.
  dag.setValue(s.index, 1);
  const PNode leq = nodeOf(dag, kind::kDoubleLeq, subvalue::kBool, {s, c});
  dag.addConstraint(leq);
  const PNode sum = nodeOf(dag, kind::kSum, subvalue::kFloat, {x, y});
  dag.setValue(sum.index, 4);
  dag.setRestrictionMarks(sum.index, 0);
  // The 1 stands for maximisation, which the builder records below as a false entry in
  // minimizeObjective.
  dag.addObjective(sum, 1);
  const PNode b = dag.addNode(kind::kBoolean, subvalue::kBool);
  // Lower bound 1 above upper bound 0: an empty domain, to check that it is still empty after
  // translation.
  dag.setBoundColumns(b.index, 1, 0);
  Translation t(dag);
  ASSERT_TRUE(t.ok);
  const LightDFFCreator& cr = t.creator;
  ASSERT_EQ(cr.nodeCount(), dag.nodeCount());
  EXPECT_EQ(t.type(x.index), "Float");
  EXPECT_EQ(t.type(c.index), "Cte");
  // A constant is given the degenerate range [2.5, 2.5] in addition to its coefficient.
  EXPECT_EQ(cr.lower[c.index], 2.5);
  EXPECT_EQ(cr.upper[c.index], 2.5);
  EXPECT_EQ(t.coefsOf(c.index), std::vector<double>{2.5});
  EXPECT_EQ(t.type(s.index), "SSum");
  EXPECT_EQ(t.operandsOf(s.index), (Nodes{x.index, y.index}));
  // The factors come in operand order and the offset goes last: 2 for x, 3 for y, then 1.
  EXPECT_EQ(t.coefsOf(s.index), (std::vector<double>{2, 3, 1}));
  EXPECT_EQ(t.type(leq.index), "Leq");
  // A plain sum has no factors, so its offset 4 is the single entry.
  EXPECT_EQ(t.coefsOf(sum.index), std::vector<double>{4});
  EXPECT_EQ(cr.constraints, Nodes{leq.index});
  EXPECT_EQ(cr.objectives, Nodes{sum.index});
  EXPECT_EQ(cr.minimizeObjective, std::vector<bool>{false});
  EXPECT_EQ(t.type(b.index), "Int");
  EXPECT_TRUE(cr.isInteger[b.index]);
  EXPECT_FALSE(cr.isInteger[x.index]);
  EXPECT_EQ(cr.lower[b.index], 1);
  // The empty range [1, 0] arrives as [1, -1]; the lower bound stays and the bounds remain
  // crossed.
  EXPECT_EQ(cr.upper[b.index], -1);
  EXPECT_EQ(cr.isFailable[x.index], x.isFailable());
  EXPECT_FALSE(cr.isFailable[c.index]);
  // The root groups: the constraint's nodes serve feasibility, the sum only
  // the objective.
  EXPECT_EQ(cr.objectiveGroup[s.index], 0u);
  // The number is the group: 0 for nodes that serve feasibility, 1 for those that serve just the
  // first objective.
  EXPECT_EQ(cr.objectiveGroup[sum.index], 1u);
  EXPECT_EQ(std::count(cr.isLifted.begin(), cr.isLifted.end(), true), 0);
}

TEST(SingleShotDffCreationTest, AConstraintWithoutDffTypeBecomesALiftedDecision) {
  PDag dag;
  const PNode list = dag.addNode(kind::kList, subvalue::kInt);
  // The count reads a list and has no DFF counterpart, but its result is a single integer. That
  // lets it stand in the DFF as a free integer decision.
  const PNode count = nodeOf(dag, kind::kCount, subvalue::kInt, {list});
  dag.addConstraint(count);
  const PNode x = floatVar(dag, 0, 1);
  const PNode obj = nodeOf(dag, kind::kSum, subvalue::kFloat, {x, count});
  dag.addObjective(obj, 0);
  Translation t(dag);
  ASSERT_TRUE(t.ok);
  EXPECT_EQ(t.type(count.index), "Int");
  EXPECT_TRUE(t.creator.isLifted[count.index]);
  // The link to the list is cut, since a decision has no operands.
  EXPECT_EQ(t.creator.operandCount[count.index], 0u);
  // The constraint is not carried over, because its node is now a free decision. What remains is a
  // relaxation of the graph.
  EXPECT_TRUE(t.creator.constraints.empty());
  EXPECT_TRUE(t.creator.isLifted[list.index]);
  // A lifted scalar is a decision its parents read.
  EXPECT_FALSE(t.creator.isLifted[obj.index]);
  // The sum still reads the count under its old index, now as a variable.
  EXPECT_EQ(t.operandsOf(obj.index), (Nodes{x.index, count.index}));

  const std::unique_ptr<LightDff> minlp = createSingleShotDff(dag, DffCreationMode::Minlp);
  ASSERT_NE(minlp, nullptr);
  EXPECT_TRUE(minlp->constraints.empty());
  EXPECT_EQ(minlp->hasLiftedNodes, 1);
  // The continuous mode gives no DFF for the same graph, which contains a lifted integer.
  EXPECT_EQ(createSingleShotDff(dag, DffCreationMode::Nlp), nullptr);
}

// sum over range(0, 3) of (a -> 2 (a + a)), plus x.
TEST(SingleShotDffCreationTest, NodesInsideALambdaAreOpaqueAndLifted) {
  PDag dag;
  const PNode a = dag.addNode(kind::kFunArg, subvalue::kInt);
  const PNode twice = nodeOf(dag, kind::kSum, subvalue::kInt, {a, a});
  const PNode scaled = nodeOf(dag, kind::kProduct, subvalue::kInt, {twice});
  // The value of a product is its constant factor, so this node is 2 * (a + a).
  dag.setValue(scaled.index, 2);
  // The argument comes first and the body last.
  const PNode f = nodeOf(dag, kind::kFunction, subvalue::kInt, {a, scaled});
  const PNode range = nodeOf(dag, kind::kRange, subvalue::kInt, {dag.addIntConstant(0), dag.addIntConstant(3)});
  const PNode funSum = nodeOf(dag, kind::kFunSum, subvalue::kInt, {range, f});
  const PNode x = floatVar(dag, 0, 1);
  const PNode obj = nodeOf(dag, kind::kSum, subvalue::kFloat, {funSum, x});
  dag.addObjective(obj, 0);
  Translation t(dag);
  ASSERT_TRUE(t.ok);
  // The whole chain from the argument up to fun_sum loses its operands, so nothing outside the
  // lambda can reach into it.
  for (PNode n : {a, twice, scaled, f, range, funSum}) {
    EXPECT_TRUE(t.creator.isLifted[n.index]) << n.refText();
    EXPECT_EQ(t.creator.operandCount[n.index], 0u) << n.refText();
  }
  // A sum has a DFF type of its own, but this one depends on the argument a and has no single
  // value per solution. It is therefore turned into an integer decision instead of a Sum.
  EXPECT_EQ(t.type(twice.index), "Int");
  // Lifting ends at the scalar result of fun_sum: the objective reads that as a variable and
  // remains an ordinary sum.
  EXPECT_FALSE(t.creator.isLifted[obj.index]);
  EXPECT_EQ(t.type(obj.index), "Sum");
}

// inner = [x, L] over a list L, outer = [inner], at(outer, 0, 0); and a
// plain array [x, y] read by at.
TEST(SingleShotDffCreationTest, AnArrayWithALiftedElementLiftsItsReaders) {
  PDag dag;
  const PNode x = floatVar(dag, 0, 1);
  const PNode y = floatVar(dag, 0, 1);
  const PNode list = dag.addNode(kind::kList, subvalue::kInt);
  // One lifted element is enough to lift the whole array, although x by itself translates.
  const PNode inner = nodeOf(dag, kind::kArray, subvalue::kFloat, {x, list});
  const PNode outer = nodeOf(dag, kind::kArrayOfArrays, subvalue::kFloat, {inner});
  const PNode zero = dag.addIntConstant(0);
  // Two indices, one for each level of nesting.
  const PNode atOuter = nodeOf(dag, kind::kAt, subvalue::kFloat, {outer, zero, zero});
  const PNode plain = nodeOf(dag, kind::kArray, subvalue::kFloat, {x, y});
  const PNode atPlain = nodeOf(dag, kind::kAt, subvalue::kFloat, {plain, zero});
  const PNode obj = nodeOf(dag, kind::kSum, subvalue::kFloat, {atOuter, atPlain});
  dag.addObjective(obj, 0);
  Translation t(dag);
  ASSERT_TRUE(t.ok);
  EXPECT_TRUE(t.creator.isLifted[list.index]);
  EXPECT_TRUE(t.creator.isLifted[inner.index]);
  EXPECT_TRUE(t.creator.isLifted[outer.index]);
  EXPECT_TRUE(t.creator.isLifted[atOuter.index]);
  // Reading from a lifted array yields a float scalar, so the read becomes a free float decision.
  // That is where the chain list, inner, outer, atOuter ends.
  EXPECT_EQ(t.type(atOuter.index), "Float");
  // The counterpart without a list: the same kinds of node keep their types and operands.
  EXPECT_FALSE(t.creator.isLifted[plain.index]);
  EXPECT_EQ(t.type(plain.index), "1DArr");
  EXPECT_FALSE(t.creator.isLifted[atPlain.index]);
  EXPECT_EQ(t.type(atPlain.index), "At");
  EXPECT_EQ(t.operandsOf(atPlain.index), (Nodes{plain.index, zero.index}));
}

// log(y) and the constant 7 serve no root: the DFF keeps their indices as
// constants; y stays a variable.
TEST(SingleShotDffCreationTest, NodesThatServeNoRootArePrunedInPlace) {
  PDag dag;
  const PNode x = floatVar(dag, 1, 2);
  const PNode y = floatVar(dag, 1, 3);
  // This node is the sole reader of y and has no reader itself, so pruning it affects y as well.
  const PNode log = nodeOf(dag, kind::kDoubleLog, subvalue::kFloat, {y});
  const PNode seven = dag.addFloatConstant(7);
  const PNode obj = nodeOf(dag, kind::kDoubleSqrt, subvalue::kFloat, {x});
  dag.addObjective(obj, 0);
  const std::unique_ptr<LightDff> dff = createSingleShotDff(dag, DffCreationMode::Nlp);
  ASSERT_NE(dff, nullptr);
  EXPECT_EQ(dff->invariantViolation(), "");
  // All five nodes are still there, since removing one would shift the indices of the nodes after
  // it.
  EXPECT_EQ(dff->nbNodes, 5u);
  EXPECT_EQ(dff->nodeType(log.index), dffCode(T::Cte));
  // The pruned logarithm becomes the constant 0, a value that nothing reads.
  EXPECT_EQ(dff->coef(log.index, 0), 0);
  EXPECT_EQ(dff->nodeType(seven.index), dffCode(T::Cte));
  // A node that was a constant already keeps its own value.
  EXPECT_EQ(dff->coef(seven.index, 0), 7);
  // Its one reader has been pruned. The variable stays in the list below nevertheless, so the DFF
  // still covers each decision of the graph.
  EXPECT_EQ(dff->parentCount[y.index], 0u);
  EXPECT_EQ(dff->variables, (Nodes{x.index, y.index}));
  EXPECT_EQ(dff->nodeType(obj.index), dffCode(T::Sqrt));
  EXPECT_EQ(dff->objectives, Nodes{obj.index});
}

TEST(SingleShotDffCreationTest, CompactArraysAreCopiedByTheirValueType) {
  PDag dag;
  const PNode ints = dag.addNode(kind::kCompactArray, subvalue::kInt);
  // Appends 3 entries of value 5, as the length and the last entry checked below confirm. The cast
  // to a reference throws if the data set held another value type, so the template argument has to
  // match the node's subvalue type.
  dynamic_cast<CompactArrayDataSet<std::int64_t>&>(*ints.dataSet()).array.appendStep(3, 5);
  const PNode floats = dag.addNode(kind::kCompactArray, subvalue::kFloat);
  dynamic_cast<CompactArrayDataSet<double>&>(*floats.dataSet()).array.appendStep(2, 0.5);
  const PNode i = dag.addNode(kind::kInteger, subvalue::kInt);
  // The index range [0, 1] is valid for both arrays, whose lengths are 3 and 2.
  dag.setBoundColumns(i.index, 0, 1);
  const PNode obj = nodeOf(dag, kind::kSum, subvalue::kFloat,
                           {nodeOf(dag, kind::kAt, subvalue::kInt, {ints, i}),
                            nodeOf(dag, kind::kAt, subvalue::kFloat, {floats, i})});
  dag.addObjective(obj, 0);
  const std::unique_ptr<LightDff> dff = createSingleShotDff(dag, DffCreationMode::Minlp);
  ASSERT_NE(dff, nullptr);
  EXPECT_EQ(dff->nodeType(ints.index), dffCode(T::CompA));
  EXPECT_EQ(dff->integerArray(ints.index).length(), 3);
  EXPECT_EQ(dff->integerArray(ints.index).valueAt(2), 5);
  EXPECT_EQ(dff->floatArray(floats.index).valueAt(1), 0.5);
  // Integer and float arrays are stored apart, one of each here, and are looked up through the
  // node index.
  EXPECT_EQ(dff->integerArrays.size(), 1u);
  EXPECT_EQ(dff->floatArrays.size(), 1u);
}

// --- Models built through the model API ---

struct Host {
  // How many derivatives the gradient callback supplies; 2 is right for a function of two
  // arguments.
  std::uint32_t gradientSize = 2;
  bool valueThrows = false;
  bool valueNan = false;
};

double hostProduct(BSolver*, const BArguments* a, void* data) {
  // The exception is tested first, so it wins when both failure switches are on.
  if (static_cast<const Host*>(data)->valueThrows) throw std::runtime_error("value failed");
  if (static_cast<const Host*>(data)->valueNan) return std::numeric_limits<double>::quiet_NaN();
  return a->getDouble(0) * a->getDouble(1);
}

void hostProductGradient(BSolver*, const BArguments* a, BDoubleDynamicArray* g, void* data) {
  const Host& host = *static_cast<const Host*>(data);
  // The derivative of a * b by the first argument is the second one, and vice versa: at (1.5, 2)
  // the gradient is (2, 1.5). Stopping after one entry imitates a callback that fills too little.
  if (host.gradientSize > 0) g->add(a->getDouble(1));
  if (host.gradientSize > 1) g->add(a->getDouble(0));
}

// In the model API the bounds are operands of the decision, the lower one first.
std::uint32_t floatDecision(BModel& m, double lo, double hi) {
  const std::uint32_t x = m.createExpression(op::kFloat);
  m.addOperand(x, m.doubleConstant(lo));
  m.addOperand(x, m.doubleConstant(hi));
  return x;
}

std::uint32_t expression(BModel& m, std::uint8_t code, std::initializer_list<std::uint32_t> operands) {
  const std::uint32_t e = m.createExpression(code);
  for (std::uint32_t o : operands) m.addOperand(e, o);
  return e;
}

// minimise f(x, y) + x for the external product f.
struct ExternalModel {
  explicit ExternalModel(bool withGradient) {
    // The function receives the address of host, so this struct has to stay where it is while the
    // function can be called.
    function = model.createDoubleExternalFunctionWithGradient(
        nullptr, hostProduct, withGradient ? hostProductGradient : nullptr, &host, nullptr);
    // The name appears in the failure message that a test below compares word for word.
    model.setName(function, "f");
    x = floatDecision(model, 0, 2);
    y = floatDecision(model, 0, 3);
    call = expression(model, op::kCall, {function, x, y});
    model.addObjective(expression(model, op::kSum, {call, x}), ObjectiveDirection::Minimize);
    // Converted last, when the objective is in place, so that the graph contains the complete
    // model.
    dag = test::convertModel(model);
  }

  // Declared first and therefore destroyed last, so the data pointer held by the function stays
  // valid for the life of the model and the graph.
  Host host;
  BModel model;
  std::uint32_t function = 0, x = 0, y = 0, call = 0;
  std::unique_ptr<PDag> dag;
};

TEST(SingleShotDffCreationTest, ExternalFunctionsAreWrappedByCheckingEvaluators) {
  ExternalModel m(true);
  // Model expressions and graph nodes are numbered separately, so the index has to be looked up.
  const std::uint32_t ext = test::nodeFor(*m.dag, m.function).index;
  const std::uint32_t call = test::nodeFor(*m.dag, m.call).index;
  // An external function keeps the creation out of the well-posed mode and
  // ends the continuous scan.
  EXPECT_EQ(createSingleShotDff(*m.dag, DffCreationMode::Minlp), nullptr);
  const std::unique_ptr<LightDff> dff = createSingleShotDff(*m.dag, DffCreationMode::Nlp);
  ASSERT_NE(dff, nullptr);
  EXPECT_EQ(dff->nodeType(ext), dffCode(T::Ext));
  EXPECT_EQ(dff->nodeType(call), dffCode(T::ExtCall));
  EXPECT_EQ(dff->isLifted[call], false);
  // The function is the first operand of its call; the arguments come after it.
  EXPECT_EQ(dff->firstOperand(call), ext);
  const ExternalFunctionEntry& entry = dff->externalFunction(ext);
  EXPECT_EQ(entry.value({1.5, 2}), 3);
  std::vector<double> g;
  entry.gradient({1.5, 2}, g);
  EXPECT_EQ(g, (std::vector<double>{2, 1.5}));

  // A gradient of the wrong length leaves no derivative behind.
  m.host.gradientSize = 1;
  // The failure record is reached through a function and outlives a test's objects, so it is reset
  // to make sure the message below comes from the next call.
  externalFunctionFailures() = {};
  entry.gradient({1.5, 2}, g);
  // The result keeps the expected length 2, but both entries are NaN, even the one that the host
  // did supply. A partly valid gradient could be mistaken for a usable one.
  ASSERT_EQ(g.size(), 2u);
  EXPECT_TRUE(std::isnan(g[0]));
  EXPECT_TRUE(std::isnan(g[1]));
  EXPECT_EQ(externalFunctionFailures().lastMessage,
            "Output size provided for gradient of function f is invalid: 2 was expected but 1 was provided.");
}

// The evaluator and the reverse sweep over the created DFF: a host that
// throws, or fills a gradient of the wrong length, leaves an undefined
// point, never an exception or a derivative that looks valid.
TEST(SingleShotDffCreationTest, AFailingExternalFunctionLeavesThePointUndefined) {
  ExternalModel m(true);
  const std::unique_ptr<LightDff> dff = createSingleShotDff(*m.dag, DffCreationMode::Nlp);
  ASSERT_NE(dff, nullptr);
  const std::uint64_t x = test::nodeFor(*m.dag, m.x).index;
  const std::uint64_t y = test::nodeFor(*m.dag, m.y).index;
  const std::uint64_t call = test::nodeFor(*m.dag, m.call).index;
  const std::uint64_t objective = dff->objectives[0];
  NlpParameters parameters;
  // Holds the values and adjoints that the evaluator and the reverse sweep share, so evaluate()
  // has to run before a gradient is taken at a new point.
  DffSolution point(*dff);
  point.values[x] = 1.5;
  point.values[y] = 2;
  DffEvaluator evaluator(parameters, point);
  // Clears the adjoints and seeds the objective with 1, its derivative by itself. Without the
  // reset, contributions of an earlier sweep over the same point would enter the sums.
  const auto gradient = [&] {
    std::fill(point.adjoints.begin(), point.adjoints.end(), 0.0);
    point.adjoints[objective] = 1;
    ReverseDifferentiator reverse(point);
    reverse.backward();
    return reverse;
  };
  evaluator.evaluate();
  EXPECT_EQ(point.values[call], 3);
  // With x = 1.5 and y = 2 the objective f(x, y) + x is 3 + 1.5 = 4.5.
  EXPECT_EQ(point.values[objective], 4.5);
  const ReverseDifferentiator healthy = gradient();
  EXPECT_EQ(healthy.differentiable, 1);
  // The derivative of xy + x by x is y + 1 = 3, and by y it is x = 1.5. The gradient is indexed by
  // variable, not by node, hence the mapping.
  EXPECT_EQ(healthy.gradient[dff->variableOfNode[x]], 3);
  EXPECT_EQ(healthy.gradient[dff->variableOfNode[y]], 1.5);

  m.host.valueThrows = true;
  externalFunctionFailures() = {};
  // The exception ends at the wrapper and the value of the call becomes NaN, which the sum passes
  // on to the objective.
  EXPECT_NO_THROW(evaluator.evaluate());
  EXPECT_TRUE(std::isnan(point.values[call]));
  EXPECT_TRUE(std::isnan(point.values[objective]));
  // One evaluation calls the function once, so exactly one failure is recorded since the reset.
  EXPECT_EQ(externalFunctionFailures().count, 1u);
  EXPECT_EQ(externalFunctionFailures().lastMessage, "value failed");

  // A NaN the function may return: the point is undefined, and so is its
  // derivative, even with a gradient callback that answers.
  m.host.valueThrows = false;
  m.host.valueNan = true;
  evaluator.evaluate();
  EXPECT_TRUE(std::isnan(point.values[objective]));
  const ReverseDifferentiator atNan = gradient();
  EXPECT_EQ(atNan.differentiable, 0);

  m.host.valueNan = false;
  m.host.gradientSize = 1;
  // Brings the point back to finite values, so that the failure checked next comes from the
  // gradient callback alone.
  evaluator.evaluate();
  EXPECT_EQ(point.values[objective], 4.5);
  // Created before the checked statement and assigned inside it, so that the result is still in
  // scope for the checks that follow.
  ReverseDifferentiator broken(point);
  EXPECT_NO_THROW(broken = gradient());
  EXPECT_EQ(broken.differentiable, 0);
  EXPECT_TRUE(std::isnan(broken.gradient[dff->variableOfNode[x]]));
  // Here too the NaN replaces the whole gradient of the call, so y is affected although the host
  // leaves out just one derivative.
  EXPECT_TRUE(std::isnan(broken.gradient[dff->variableOfNode[y]]));
}

TEST(SingleShotDffCreationTest, AnExternalFunctionWithoutGradientGivesNoDff) {
  ExternalModel m(false);
  // The continuous mode needs derivatives and has none here. The other mode refuses the function
  // even when it has a gradient, as tested above.
  EXPECT_EQ(createSingleShotDff(*m.dag, DffCreationMode::Nlp), nullptr);
  EXPECT_EQ(createSingleShotDff(*m.dag, DffCreationMode::Minlp), nullptr);
}

// The closed model converted and run through the common presolve lists.
std::unique_ptr<Preprocessor> presolve(BModel& model) {
  // The conversion works on a closed model. Closing it here lets callers pass one they have just
  // finished building.
  if (!model.closed()) model.close();
  BParameters parameters(nullptr);
  parameters.registerParameters();
  auto preprocessor = std::make_unique<Preprocessor>(model);
  // The graph must exist before the actions run on it, so the conversion comes first.
  preprocessor->convert(ConversionRequest{});
  preprocessor->appendActions(commonPreprocessingPlan(parameters));
  ActionProgress progress;
  preprocessor->run(progress);
  // Callers keep the returned object for as long as they use the graph that pdag() refers to.
  return preprocessor;
}

// minimise sqrt(x) + y * exp(x) subject to x + y <= 3.
TEST(SingleShotDffCreationTest, APresolvedModelTranslatesIntoAPrunedDff) {
  BModel model;
  const std::uint32_t x = floatDecision(model, 0.5, 2);
  const std::uint32_t y = floatDecision(model, 1, 4);
  const std::uint32_t objective = expression(
      model, op::kSum,
      {expression(model, op::kSqrt, {x}), expression(model, op::kProd, {y, expression(model, op::kExp, {x})})});
  model.addConstraint(expression(model, op::kLeq, {expression(model, op::kSum, {x, y}), model.doubleConstant(3)}));
  model.addObjective(objective, ObjectiveDirection::Minimize);
  const std::unique_ptr<Preprocessor> p = presolve(model);
  PDag& dag = p->pdag();
  // The model is continuous, has one objective and uses kinds that have a DFF type, so both modes
  // accept it and must agree on all these facts.
  for (DffCreationMode mode : {DffCreationMode::Minlp, DffCreationMode::Nlp}) {
    const std::unique_ptr<LightDff> dff = createSingleShotDff(dag, mode);
    ASSERT_NE(dff, nullptr);
    EXPECT_EQ(dff->invariantViolation(), "");
    EXPECT_EQ(dff->nbNodes, dag.nodeCount());
    EXPECT_EQ(dff->nbFloats, 2u);
    EXPECT_EQ(dff->nbIntegers, 0u);
    EXPECT_EQ(dff->nbObjectives, 1u);
    // Compared with the graph after presolve instead of a fixed 1, since presolve may change the
    // set of constraints.
    EXPECT_EQ(dff->nbConstraints, dag.constraints().size());
    EXPECT_EQ(dff->minimizeObjective, std::vector<bool>{true});
    EXPECT_EQ(dff->continuousReady, 1);
    EXPECT_EQ(dff->wellPosed, 1);
    std::map<std::string, int> counts;
    for (std::uint64_t i = 0; i < dff->nbNodes; ++i) {
      ++counts[nodeTypeName(dff->nodeType(i))];
      // Each node has the type that its kind maps to, so none became a lifted decision or a pruned
      // constant of another type. The dereference relies on every node of this presolved graph
      // having a type.
      EXPECT_EQ(dff->nodeType(i), dffCode(*dffTypeOf(dag.node(static_cast<std::uint32_t>(i)))))
          << dag.node(static_cast<std::uint32_t>(i)).toString();
    }
    // Presolve has to leave each of these operators exactly once, neither duplicated nor rewritten
    // into another form.
    EXPECT_EQ(counts["Sqrt"], 1);
    EXPECT_EQ(counts["Exp"], 1);
    EXPECT_EQ(counts["Prod"], 1);
  }
}

TEST(SingleShotDffCreationTest, LinearModelsGetTheirStructureFlags) {
  // The continuous mode takes just the first row: an integer decision or a second objective rules
  // it out.
  struct Case {
    const char* label;
    bool integer;
    int objectives;
    bool minlp, nlp;
    std::uint8_t lp, linear, mip;  // the flags of the mixed-integer DFF
  };
  // An integer decision clears the LP flag but keeps the other two. A second objective clears all
  // three, although each objective is linear by itself.
  const Case cases[] = {
      {"linear", false, 1, true, true, 1, 1, 1},
      {"integer linear", true, 1, true, false, 0, 1, 1},
      {"two objectives", false, 2, true, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    BModel model;
    const std::uint32_t x = floatDecision(model, 0, 10);
    std::uint32_t y = 0;
    if (c.integer) {
      y = expression(model, op::kInt, {model.intConstant(0), model.intConstant(9)});
    } else {
      y = floatDecision(model, 0, 9);
    }
    const std::uint32_t three = model.doubleConstant(3);
    model.addConstraint(expression(model, op::kGeq, {expression(model, op::kSum, {x, y}), three}));
    model.addObjective(expression(model, op::kSum, {x, expression(model, op::kProd, {model.doubleConstant(2), y})}),
                       ObjectiveDirection::Minimize);
    // Reuses x as the second objective with the opposite direction, so no further expression is
    // needed.
    if (c.objectives == 2) model.addObjective(x, ObjectiveDirection::Maximize);
    const std::unique_ptr<Preprocessor> p = presolve(model);
    const std::unique_ptr<LightDff> minlp = createSingleShotDff(p->pdag(), DffCreationMode::Minlp);
    ASSERT_EQ(minlp != nullptr, c.minlp);
    EXPECT_EQ(createSingleShotDff(p->pdag(), DffCreationMode::Nlp) != nullptr, c.nlp);
    EXPECT_EQ(minlp->isLp, c.lp);
    EXPECT_EQ(minlp->isLinear, c.linear);
    EXPECT_EQ(minlp->isMipRepresentable, c.mip);
    EXPECT_EQ(minlp->nbObjectives, static_cast<std::uint64_t>(c.objectives));
    EXPECT_EQ(minlp->invariantViolation(), "");
  }
}

// Presolved models over x in [0.5, 2], y in [1, 4] and an integer n in
// [1, 9]: the convexity statuses of their mixed-integer DFFs, integers
// taken as decisions and as fixed.
TEST(SingleShotDffCreationTest, PresolvedModelsGetTheirConvexityStatuses) {
  // Two expected statuses per model, one with integers as decisions and one with them fixed. In
  // this table 0 goes with the convex problems and 1 with the others.
  struct Case {
    const char* label;
    std::function<void(BModel&, std::uint32_t x, std::uint32_t y, std::uint32_t n)> build;
    std::uint32_t relaxed, fixed;
  };
  using D = ObjectiveDirection;
  const auto e = [](BModel& m, std::uint8_t code, std::initializer_list<std::uint32_t> operands) {
    return expression(m, code, operands);
  };
  const Case cases[] = {
      {"min x + 2y s.t. x + y >= 3",
       [&](BModel& m, auto x, auto y, auto) {
         m.addConstraint(e(m, op::kGeq, {e(m, op::kSum, {x, y}), m.doubleConstant(3)}));
         m.addObjective(e(m, op::kSum, {x, e(m, op::kProd, {m.doubleConstant(2), y})}), D::Minimize);
       },
       0, 0},
      {"min x + 2n s.t. x + n >= 3",
       [&](BModel& m, auto x, auto, auto n) {
         // The integer decision does not spoil the status here, because both the constraint and
         // the objective are linear in it.
         m.addConstraint(e(m, op::kGeq, {e(m, op::kSum, {x, n}), m.doubleConstant(3)}));
         m.addObjective(e(m, op::kSum, {x, e(m, op::kProd, {m.doubleConstant(2), n})}), D::Minimize);
       },
       0, 0},
      {"min x^2 + y", [&](BModel& m, auto x, auto y, auto) {
         // x^2 is convex, so minimising it gives 0. The next row maximises the same expression and
         // gets 1.
         m.addObjective(e(m, op::kSum, {e(m, op::kPow, {x, m.doubleConstant(2)}), y}), D::Minimize);
       },
       0, 0},
      {"max x^2 + y", [&](BModel& m, auto x, auto y, auto) {
         m.addObjective(e(m, op::kSum, {e(m, op::kPow, {x, m.doubleConstant(2)}), y}), D::Maximize);
       },
       1, 1},
      {"min x y", [&](BModel& m, auto x, auto y, auto) { m.addObjective(e(m, op::kProd, {x, y}), D::Minimize); }, 1,
       1},
      {"min exp(x) + log(y)",
       [&](BModel& m, auto x, auto y, auto) {
         // log(y) is concave, so its sum with the convex exp(x) is not convex. The next row
         // subtracts it, and -log(y) is convex.
         m.addObjective(e(m, op::kSum, {e(m, op::kExp, {x}), e(m, op::kLog, {y})}), D::Minimize);
       },
       1, 1},
      {"min exp(x) - log(y)",
       [&](BModel& m, auto x, auto y, auto) {
         m.addObjective(e(m, op::kSub, {e(m, op::kExp, {x}), e(m, op::kLog, {y})}), D::Minimize);
       },
       0, 0},
      {"min max(x^2, exp(y))",
       [&](BModel& m, auto x, auto y, auto) {
         // The maximum of two convex functions is convex, so minimising it keeps the status 0.
         m.addObjective(e(m, op::kMax, {e(m, op::kPow, {x, m.doubleConstant(2)}), e(m, op::kExp, {y})}),
                        D::Minimize);
       },
       0, 0},
      {"min x n + y", [&](BModel& m, auto x, auto y, auto n) {
         // The row where the two statuses differ: x * n is bilinear while n may vary, but with n
         // fixed, say to 4, it is the linear term 4x.
         m.addObjective(e(m, op::kSum, {e(m, op::kProd, {x, n}), y}), D::Minimize);
       },
       1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    BModel model;
    const std::uint32_t x = floatDecision(model, 0.5, 2);
    const std::uint32_t y = floatDecision(model, 1, 4);
    const std::uint32_t n = expression(model, op::kInt, {model.intConstant(1), model.intConstant(9)});
    c.build(model, x, y, n);
    const std::unique_ptr<Preprocessor> p = presolve(model);
    const std::unique_ptr<LightDff> minlp = createSingleShotDff(p->pdag(), DffCreationMode::Minlp);
    ASSERT_NE(minlp, nullptr);
    // The report is printed when a check fails, to show how the DFF looked after presolve.
    EXPECT_EQ(minlp->convexityStatus, c.relaxed) << minlp->report();
    EXPECT_EQ(minlp->convexityStatusFixedIntegers, c.fixed) << minlp->report();
  }
}

}  // namespace single_shot_dff_creation_test
}  // namespace vorlan
