/*
 * Builds small models expression by expression, converts them to a PDag and checks the nodes that
 * come out. Table-driven tests share Vars for the decisions and expectNodes for the comparison;
 * each case runs on a fresh model, so node and expression indices never carry over. Tests of roots
 * and node order use SumModel instead. Nodes are looked up by the model expression they stand for,
 * through nodeFor, and operands are compared as text. The last tests cover refused operators, a
 * model using every operator, and nesting deep enough to exhaust a small stack if conversion
 * recursed once per level.
 */
#include "presolve/convert/PConverter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "presolve/convert/ConvertTestSupport.h"
#include "core/Errors.h"
#include "model/Operator.h"
#include "model/OperatorCodes.h"

namespace vorlan {
namespace p_converter_test {

using test::convertModel;
using test::describeOperands;
using test::nodeFor;
using test::runOnSmallStack;

// The message of the PreprocessorError `f` raises, or "(no error)".
std::string preprocessorError(const std::function<void()>& f) {
  // Only PreprocessorError is caught; another exception type leaves the helper and fails the
  // calling test. The fallback text matches none of the expected messages, so a conversion that
  // wrongly succeeds shows up as a failed comparison.
  try {
    f();
  } catch (const PreprocessorError& e) {
    return e.what();
  }
  return "(no error)";
}

// Decisions the cases share.
struct Vars {
  // y is the decision whose range reaches below zero, and u is the optional interval next to the
  // plain interval t, so interval cases can mix both sorts.
  explicit Vars(ModelBuilder& b)
      : x(b.intDecision()),
        y(b.intDecision(-5, 5)),
        c(b.boolDecision()),
        d(b.boolDecision()),
        f(b.floatDecision()),
        t(b.intervalDecision(0, 20)),
        u(b.optionalInterval(0, 20)),
        l(b.list(3)),
        s1(b.set(4)),
        s2(b.set(4)) {}
  // Members are initialised in this declaration order, whatever the constructor's list says. Keep
  // the two in step, since each initialiser adds an expression to the builder.
  std::uint32_t x, y, c, d, f, t, u, l, s1, s2;
  // Maps expression indices to the labels expected in operand lists. Operands that are not
  // decisions show up there by kind or value instead, as in "array", "interval_eq" or "const 8".
  std::map<std::uint32_t, std::string> names() const {
    return {{x, "x"}, {y, "y"}, {c, "c"}, {d, "d"}, {f, "f"}, {t, "t"}, {u, "u"}, {l, "l"}, {s1, "s1"}, {s2, "s2"}};
  }
};

// One row of a table: how to build the expression and what its node must look like. Folded values
// and coefficients are not part of it, so a case where those matter needs its own check.
struct NodeCase {
  const char* label;
  // Must return the index of the expression under test, built from the given builder. Helper
  // expressions made on the way are reached only as its operands.
  std::function<std::uint32_t(ModelBuilder&, const Vars&)> build;
  NodeKind kind;
  SubValueType sub;
  // Listed in the node's order, which can differ from the model's: gt(t, u) on intervals expects
  // {"u", "t"}.
  std::vector<std::string> operands;
};

// Converts each case's expression as a root and checks the kind, sub value type and operands of its node.
void expectNodes(const std::vector<NodeCase>& cases) {
  for (const NodeCase& t : cases) {
    SCOPED_TRACE(t.label);
    ModelBuilder b;
    const Vars v(b);
    const std::uint32_t e = t.build(b, v);
    // An objective on x goes in before closing, and the expression under test becomes a root only
    // afterwards. Closing therefore happens before the expression is listed as a constraint, which
    // matters because it may be a number or an interval rather than a boolean.
    b.model.addObjective(v.x, ObjectiveDirection::Minimize);
    b.model.close();
    b.model.addConstraint(e);  // a root of any type, so that it is converted
    const std::unique_ptr<PDag> dag = convertModel(b.model);
    const PNode n = nodeFor(*dag, e);
    // A failed ASSERT returns from this helper, so the remaining cases of the table are not run.
    // The EXPECT checks below let the loop go on.
    ASSERT_FALSE(n.isEmpty());
    // Comparing names instead of raw kinds makes a failure print readable text.
    EXPECT_EQ(kernelKindName(n.type()), std::string(kernelKindName(t.kind)));
    EXPECT_EQ(n.subValueType(), t.sub);
    EXPECT_EQ(describeOperands(n, v.names()), t.operands);
    // Covers the whole graph, including the helper nodes that the operand check above sees only by
    // their description.
    dag->checkInvariants();
  }
}

// One double operand on either side is enough to select the double kind: lt(x, f) with an integer
// x gives kDoubleLt. Intervals have fewer kinds: neq becomes a kNot over an interval equality, and
// gt(t, u) becomes kBefore with its operands swapped.
TEST(PConverterTest, ComparisonsPickTheirKindByOperandTypes) {
  using B = ModelBuilder;
  expectNodes({
      {"eq", [](B& b, const Vars& v) { return b.node(op::kEq, {v.x, v.y}); }, kind::kEq, subvalue::kBool, {"x", "y"}},
      {"eq of a double", [](B& b, const Vars& v) { return b.node(op::kEq, {v.f, b.real(0.5)}); }, kind::kDoubleEq,
       subvalue::kBool, {"f", "const 0.500000"}},
      {"neq", [](B& b, const Vars& v) { return b.node(op::kNeq, {v.x, v.y}); }, kind::kNeq, subvalue::kBool,
       {"x", "y"}},
      {"geq of a double", [](B& b, const Vars& v) { return b.node(op::kGeq, {v.f, v.x}); }, kind::kDoubleGeq,
       subvalue::kBool, {"f", "x"}},
      {"leq", [](B& b, const Vars& v) { return b.node(op::kLeq, {v.x, b.integer(8)}); }, kind::kLeq, subvalue::kBool,
       {"x", "const 8"}},
      {"gt", [](B& b, const Vars& v) { return b.node(op::kGt, {v.x, v.y}); }, kind::kGt, subvalue::kBool, {"x", "y"}},
      {"lt of a double", [](B& b, const Vars& v) { return b.node(op::kLt, {v.x, v.f}); }, kind::kDoubleLt,
       subvalue::kBool, {"x", "f"}},
      {"eq of intervals", [](B& b, const Vars& v) { return b.node(op::kEq, {v.t, v.u}); }, kind::kIntervalEq,
       subvalue::kBool, {"t", "u"}},
      {"neq of intervals", [](B& b, const Vars& v) { return b.node(op::kNeq, {v.t, v.u}); }, kind::kNot,
       subvalue::kBool, {"interval_eq"}},
      {"gt of intervals swaps", [](B& b, const Vars& v) { return b.node(op::kGt, {v.t, v.u}); }, kind::kBefore,
       subvalue::kBool, {"u", "t"}},
      {"lt of intervals", [](B& b, const Vars& v) { return b.node(op::kLt, {v.t, v.u}); }, kind::kBefore,
       subvalue::kBool, {"t", "u"}},
  });
}

// The sub value type follows the operator's result and not just its inputs. div of two integers is
// a float, ceil and round of a float are integers, and iif takes the wider of its branches, so x
// beside f gives a float.
TEST(PConverterTest, OperatorsWithTheirOwnOperands) {
  using B = ModelBuilder;
  // Arrays are treated in two ways here: hull replaces an array by its elements, while distinct
  // keeps the array as its single operand. Intersection picks its kind by whether it is given
  // intervals or sets.
  expectNodes({
      {"iif of booleans", [](B& b, const Vars& v) { return b.node(op::kIf, {v.c, v.d, v.c}); }, kind::kIf,
       subvalue::kBool, {"c", "d", "c"}},
      {"iif of integers", [](B& b, const Vars& v) { return b.node(op::kIf, {v.c, v.x, v.y}); }, kind::kIf,
       subvalue::kInt, {"c", "x", "y"}},
      {"iif with a double", [](B& b, const Vars& v) { return b.node(op::kIf, {v.c, v.x, v.f}); }, kind::kIf,
       subvalue::kFloat, {"c", "x", "f"}},
      {"not", [](B& b, const Vars& v) { return b.node(op::kNot, {v.c}); }, kind::kNot, subvalue::kBool, {"c"}},
      {"abs", [](B& b, const Vars& v) { return b.node(op::kAbs, {v.y}); }, kind::kAbs, subvalue::kInt, {"y"}},
      {"abs of a double", [](B& b, const Vars& v) { return b.node(op::kAbs, {v.f}); }, kind::kAbs, subvalue::kFloat,
       {"f"}},
      {"dist", [](B& b, const Vars& v) { return b.node(op::kDist, {v.x, v.y}); }, kind::kDistance, subvalue::kInt,
       {"x", "y"}},
      {"div", [](B& b, const Vars& v) { return b.node(op::kDiv, {v.x, v.y}); }, kind::kDoubleDivide,
       subvalue::kFloat, {"x", "y"}},
      {"mod", [](B& b, const Vars& v) { return b.node(op::kMod, {v.x, b.integer(3)}); }, kind::kModulo,
       subvalue::kInt, {"x", "const 3"}},
      {"ceil", [](B& b, const Vars& v) { return b.node(op::kCeil, {v.f}); }, kind::kDoubleCeil, subvalue::kInt,
       {"f"}},
      {"round", [](B& b, const Vars& v) { return b.node(op::kRound, {v.f}); }, kind::kDoubleRound, subvalue::kInt,
       {"f"}},
      {"sqrt", [](B& b, const Vars& v) { return b.node(op::kSqrt, {v.x}); }, kind::kDoubleSqrt, subvalue::kFloat,
       {"x"}},
      {"pow", [](B& b, const Vars& v) { return b.node(op::kPow, {v.f, b.integer(2)}); }, kind::kDoublePow,
       subvalue::kFloat, {"f", "const 2"}},
      {"count", [](B& b, const Vars& v) { return b.node(op::kCount, {v.l}); }, kind::kCount, subvalue::kInt, {"l"}},
      {"indexOf", [](B& b, const Vars& v) { return b.node(op::kIndexOf, {v.l, b.integer(2)}); }, kind::kIndexOf,
       subvalue::kInt, {"l", "const 2"}},
      {"contains", [](B& b, const Vars& v) { return b.node(op::kContains, {v.l, v.x}); }, kind::kContains,
       subvalue::kBool, {"l", "x"}},
      {"start", [](B& b, const Vars& v) { return b.node(op::kStart, {v.t}); }, kind::kStart, subvalue::kInt, {"t"}},
      {"presence", [](B& b, const Vars& v) { return b.node(op::kPresence, {v.u}); }, kind::kPresence,
       subvalue::kBool, {"u"}},
      {"intersection of intervals", [](B& b, const Vars& v) { return b.node(op::kIntersection, {v.t, v.u}); },
       kind::kIntervalIntersection, subvalue::kInt, {"t", "u"}},
      {"intersection of sets", [](B& b, const Vars& v) { return b.node(op::kIntersection, {v.s1, v.s2}); },
       kind::kIntersection, subvalue::kInt, {"s1", "s2"}},
      {"union", [](B& b, const Vars& v) { return b.node(op::kUnion, {v.s1, v.s2}); }, kind::kUnion, subvalue::kInt,
       {"s1", "s2"}},
      {"hull", [](B& b, const Vars& v) { return b.node(op::kHull, {v.t, v.u}); }, kind::kHull, subvalue::kInt,
       {"t", "u"}},
      {"hull of an array takes its elements",
       [](B& b, const Vars& v) { return b.node(op::kHull, {b.node(op::kArray, {v.t, v.u})}); }, kind::kHull,
       subvalue::kInt, {"t", "u"}},
      {"sort", [](B& b, const Vars& v) { return b.node(op::kSort, {v.l}); }, kind::kSort, subvalue::kInt, {"l"}},
      {"distinct", [](B& b, const Vars& v) { return b.node(op::kDistinct, {b.node(op::kArray, {v.x, v.y})}); },
       kind::kDistinct, subvalue::kInt, {"array"}},
      {"range", [](B& b, const Vars& v) { return b.node(op::kRange, {b.integer(0), v.x}); }, kind::kRange,
       subvalue::kInt, {"const 0", "x"}},
  });
}

// The model of a constraint leq(s, 20) with s = sum(x, 2, 3), minimised.
struct SumModel {
  // The builder has to stay the first member, because the initialisers below call it in
  // declaration order and each one uses indices made before it.
  ModelBuilder b;
  std::uint32_t x = b.intDecision(0, 10);
  std::uint32_t s = b.node(op::kSum, {x, b.integer(2), b.integer(3)});
  std::uint32_t limit = b.integer(20);
  std::uint32_t leq = b.node(op::kLeq, {s, limit});
  // The model is left open, so a test can add more roots before it is closed. Here s is both an
  // operand of the constraint and the objective itself.
  SumModel() {
    b.model.addConstraint(leq);
    b.model.addObjective(s, ObjectiveDirection::Minimize);
  }
};

TEST(PConverterTest, NodesComeInPostOrderWithTheirRoles) {
  SumModel m;
  const std::unique_ptr<PDag> dag = convertModel(m.b.model);
  // The last operand is converted first.
  ASSERT_EQ(dag->nodeCount(), 4u);
  // leq converts limit first, then s, and s needs x before it, giving limit, x, s, leq. The
  // constants 2 and 3 are folded into the sum and get no node, hence four nodes in all.
  const std::vector<std::uint32_t> modelIndices = {dag->modelIndex(0), dag->modelIndex(1), dag->modelIndex(2),
                                                   dag->modelIndex(3)};
  EXPECT_EQ(modelIndices, (std::vector<std::uint32_t>{m.limit, m.x, m.s, m.leq}));
  // Root lists hold node indices, not model indices: 3 is leq and 2 is s in the order checked
  // above.
  EXPECT_EQ(dag->constraints(), std::vector<std::uint32_t>{3});
  EXPECT_EQ(dag->objectives(), std::vector<std::uint32_t>{2});
  EXPECT_EQ(dag->objectiveDirections(), std::vector<std::int32_t>{0});
  const PNode leq = dag->node(3);
  EXPECT_TRUE(leq.isConstraint());
  EXPECT_FALSE(leq.isFailable());
  // A constraint must hold, so its boolean node is bounded to 1 on both sides.
  EXPECT_EQ(leq.lower(), 1.0);
  EXPECT_EQ(leq.upper(), 1.0);
  EXPECT_TRUE(dag->node(2).isObjective());
  EXPECT_FALSE(dag->node(2).isFailable());
  // Being an objective adds no parent: s counts only leq.
  EXPECT_EQ(dag->node(2).parentCount(), 1u);
}

TEST(PConverterTest, SelectionsListRootsOnceAndAddTheDefaultObjective) {
  SumModel m;
  // The converter is driven step by step here without convertModel, so the test closes the model
  // itself.
  m.b.model.close();
  PDag dag;
  PConverter converter(m.b.model, dag);
  // Both entries select the same constraint. The call has to list it once and leave the vector
  // empty.
  std::vector<std::uint32_t> twice = {0, 0};
  converter.convertConstraintSelection(twice);
  EXPECT_TRUE(twice.empty());
  EXPECT_EQ(dag.constraints().size(), 1u);
  // SumModel does have an objective, but converting constraints alone must not bring it into the
  // graph's objective list.
  EXPECT_TRUE(dag.objectives().empty());
  converter.addDefaultObjective();
  ASSERT_EQ(dag.objectives().size(), 1u);
  // The default objective is the constant 0, minimised. Its sub value type is boolean, like that
  // of an integer constant 0 in a model.
  const PNode zero = dag.node(dag.objectives()[0]);
  EXPECT_EQ(zero.type(), kind::kConstant);
  EXPECT_EQ(zero.subValueType(), subvalue::kBool);
  EXPECT_EQ(zero.value(), 0.0);
  EXPECT_EQ(dag.objectiveDirections(), std::vector<std::int32_t>{0});
}

TEST(PConverterTest, ObjectivesKeepTheirDirectionAndRepeats) {
  SumModel m;
  // SumModel already minimises s, so this is a second objective on the same expression. Objectives
  // are not merged: one node is listed twice, with directions 0 for minimise and 1 for maximise.
  m.b.model.addObjective(m.s, ObjectiveDirection::Maximize);
  m.b.model.addObjective(m.x, static_cast<ObjectiveDirection>(2));  // no direction: not added
  const std::unique_ptr<PDag> dag = convertModel(m.b.model);
  const PNode s = nodeFor(*dag, m.s);
  EXPECT_EQ(dag->objectives(), (std::vector<std::uint32_t>{s.index, s.index}));
  EXPECT_EQ(dag->objectiveDirections(), (std::vector<std::int32_t>{0, 1}));
  // x still has a node, as an operand of s, so its missing objective role can be checked.
  EXPECT_FALSE(nodeFor(*dag, m.x).isObjective());
}

TEST(PConverterTest, SharedExpressionsGetOneNodeAndConstantsOneEach) {
  ModelBuilder b;
  const std::uint32_t x = b.intDecision();
  const std::uint32_t s = b.node(op::kAbs, {x});
  // Two separate constant expressions with equal values. Nodes are made per model expression and
  // not per value, so these must stay two nodes.
  const std::uint32_t two = b.model.newIntConstant(2);
  const std::uint32_t alsoTwo = b.model.newIntConstant(2);
  b.model.addConstraint(b.node(op::kLeq, {s, two}));
  b.model.addConstraint(b.node(op::kGeq, {s, alsoTwo}));
  b.model.addObjective(x, ObjectiveDirection::Minimize);
  const std::unique_ptr<PDag> dag = convertModel(b.model);
  // One parent is the leq, the other the geq; a second node for s would leave each with a single
  // parent.
  EXPECT_EQ(nodeFor(*dag, s).parentCount(), 2u);
  EXPECT_NE(nodeFor(*dag, two), nodeFor(*dag, alsoTwo));
  EXPECT_EQ(nodeFor(*dag, alsoTwo).value(), 2.0);
}

// An integer constant 0 or 1 becomes a boolean and other integers stay integers. A double constant
// stays a float even when its value is whole, as 2.0 shows.
TEST(PConverterTest, ConstantsAreTypedByTheirValue) {
  struct Case {
    const char* label;
    std::function<std::uint32_t(ModelBuilder&)> build;
    SubValueType sub;
    double value;
  };
  const std::vector<Case> cases = {
      {"0", [](ModelBuilder& b) { return b.model.newIntConstant(0); }, subvalue::kBool, 0},
      {"1", [](ModelBuilder& b) { return b.model.newIntConstant(1); }, subvalue::kBool, 1},
      {"2", [](ModelBuilder& b) { return b.model.newIntConstant(2); }, subvalue::kInt, 2},
      {"-3", [](ModelBuilder& b) { return b.model.newIntConstant(-3); }, subvalue::kInt, -3},
      {"2.0", [](ModelBuilder& b) { return b.model.newDoubleConstant(2.0); }, subvalue::kFloat, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ModelBuilder b;
    const std::uint32_t k = c.build(b);
    // The constant is itself the objective, which makes it a root and gives it a node of its own
    // instead of being folded into a parent.
    b.model.addObjective(k, ObjectiveDirection::Minimize);
    const std::unique_ptr<PDag> dag = convertModel(b.model);
    const PNode n = nodeFor(*dag, k);
    EXPECT_EQ(n.type(), kind::kConstant);
    EXPECT_EQ(n.subValueType(), c.sub);
    EXPECT_EQ(n.value(), c.value);
  }
}

// Operator codes without a conversion, and combinations the converter
// cannot read, stop the conversion with the preprocessor's error instead of
// staying on the work stack. The closed models are edited into such forms.
TEST(PConverterTest, UnsupportedOperatorsAreRefused) {
  struct Case {
    const char* label;
    std::function<std::uint32_t(ModelBuilder&, std::uint32_t)> build;  // over an int decision
    // Receives the index returned by build and may change that record or one of its operands.
    std::function<void(BModel&, std::uint32_t)> edit;                   // after closing
    const char* message;
  };
  const auto abs = [](ModelBuilder& b, std::uint32_t x) { return b.node(op::kAbs, {x}); };
  const std::vector<Case> cases = {
      {"code 50", abs, [](BModel& m, std::uint32_t e) { m.record(e).op = 50; }, "Node type 50 not supported"},
      {"a code past the last operator", abs, [](BModel& m, std::uint32_t e) { m.record(e).op = 66; },
       "Node type 66 not supported"},
      // A scalar product reads constant values or the elements an array
      // lists; a sort gives neither.
      {"a scalar product of an array it cannot read",
       [](ModelBuilder& b, std::uint32_t x) {
         // The first array holds constants and serves as the weights; the edit then turns the
         // second one, operand 1, into a sort. A sort converts well on its own, so the refusal
         // comes from the scalar product that has to read its elements.
         return b.node(op::kScalar, {b.intArray({1, 2}), b.node(op::kArray, {x, x})});
       },
       [](BModel& m, std::uint32_t e) { m.record(m.operandAt(e, 1)).op = op::kSort; }, "Node type 25 not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ModelBuilder b;
    const std::uint32_t x = b.intDecision();
    const std::uint32_t e = c.build(b, x);
    b.model.addObjective(e, ObjectiveDirection::Minimize);
    b.model.close();
    // The edit has to follow close(), which thus sees only the well-formed model; the converter is
    // the first to meet the changed code.
    c.edit(b.model, e);
    PDag dag;
    EXPECT_EQ(preprocessorError([&] { PConverter::convert(b.model, dag); }), c.message);
  }
}

// What a user can do: one model using every operator (as the model's own
// test builds it), every expression outside the lambdas a root, converts;
// every operator gets a node for one of its expressions.
TEST(PConverterTest, EveryOperatorConverts) {
  ModelBuilder b;
  const std::uint32_t flag = b.boolDecision();
  const std::uint32_t x = b.intDecision(0, 10);
  const std::uint32_t y = b.intDecision(-5, 5);
  const std::uint32_t f = b.floatDecision(0, 2.5);
  const std::uint32_t task = b.intervalDecision(0, 20);
  const std::uint32_t option = b.optionalInterval(0, 20);
  const std::uint32_t list1 = b.list(3);
  const std::uint32_t list2 = b.list(3);
  const std::uint32_t set1 = b.set(4);
  const std::uint32_t set2 = b.set(4);
  const std::uint32_t ramp = b.intArray({2, 5});
  const std::uint32_t weights = b.doubleArray({0.5, 1.5});
  const std::uint32_t xy = b.node(op::kArray, {x, y});
  const std::uint32_t lists = b.node(op::kArray, {list1, list2});
  const std::uint32_t sets = b.node(op::kArray, {set1, set2});
  const std::uint32_t span = b.range(0, 3);
  // The returned index is dropped on purpose: the loop over all expressions further down finds
  // this array and makes it a root.
  b.node(op::kArray, {span, b.lambda([&](std::uint32_t i) { return b.node(op::kProd, {i, i}); })});
  const std::uint32_t steps = b.node(op::kStepArray, {ramp, b.intArray({7, 9})});
  const std::uint32_t twice = b.lambda([&](std::uint32_t v) { return b.node(op::kSum, {v, v}); });
  const std::uint32_t external = b.externalFunction(ExprType::Double);
  b.node(op::kOr, {span, b.lambda([&](std::uint32_t i) { return b.node(op::kEq, {i, x}); })});
  const std::uint32_t cost = b.node(op::kSum, {x, y, b.integer(3)});
  b.node(op::kPiecewise, {ramp, weights, f});
  // The braces also run the b.integer, b.real and nested b.node calls, so operands exist before
  // the loop below creates the operators over them.
  const std::vector<std::pair<std::uint8_t, std::vector<std::uint32_t>>> nodes = {
      {op::kSub, {f, x}},           {op::kProd, {x, y}},
      {op::kMax, {f, b.real(1.5)}}, {op::kMin, {xy}},
      {op::kNeq, {task, option}},   {op::kGeq, {f, b.real(0.5)}},
      {op::kLeq, {x, b.integer(8)}}, {op::kGt, {x, y}},
      {op::kLt, {y, b.integer(4)}}, {op::kIf, {flag, x, f}},
      {op::kNot, {flag}},           {op::kXor, {flag, flag}},
      {op::kAbs, {y}},              {op::kDist, {x, y}},
      {op::kDiv, {x, b.integer(4)}}, {op::kMod, {x, b.integer(3)}},
      {op::kAt, {xy, b.integer(1)}}, {op::kScalar, {ramp, xy}},
      {op::kCeil, {f}},             {op::kFloor, {f}},
      {op::kRound, {f}},            {op::kSqrt, {x}},
      {op::kLog, {f}},              {op::kExp, {f}},
      {op::kPow, {f, b.integer(2)}}, {op::kCos, {f}},
      {op::kSin, {f}},              {op::kTan, {f}},
      {op::kCount, {list1}},        {op::kIndexOf, {list1, b.integer(2)}},
      {op::kPartition, {list1, list2}}, {op::kDisjoint, {set1, set2}},
      {op::kCall, {external, x, f}}, {op::kCall, {twice, y}},
      {op::kContains, {steps, x}},  {op::kCover, {sets}},
      {op::kFind, {lists, b.integer(2)}}, {op::kSort, {list1}},
      {op::kStart, {task}},         {op::kEnd, {option}},
      {op::kLength, {task}},        {op::kDistinct, {xy}},
      {op::kIntersection, {task, option}}, {op::kHull, {task, option}},
      {op::kUnion, {set1, set2}},   {op::kPresence, {option}},
      {op::kAnd, {b.node(op::kArray, {flag, b.node(op::kEq, {x, y})})}},
  };
  for (const auto& [code, operands] : nodes) b.node(code, operands);
  b.model.addObjective(cost, ObjectiveDirection::Minimize);
  b.model.close();
  for (std::uint32_t e = 0; e < b.model.expressionCount(); ++e) {
    // Expressions that depend on a lambda's argument have no value outside it, and functions are
    // not values, so neither can be a root. They are converted through the calls, arrays and
    // operators that use them.
    if (!b.model.isArgumentDependent(e) && b.model.type(e) != ExprType::Function) b.model.addConstraint(e);
  }
  const std::unique_ptr<PDag> dag = convertModel(b.model);
  dag->checkInvariants();

  std::set<int> converted;
  for (std::uint32_t i = 0; i < dag->nodeCount(); ++i) {
    // Nodes without a model expression carry kNoNode, which is no valid index for op().
    if (dag->modelIndex(i) != kNoNode) converted.insert(b.model.op(dag->modelIndex(i)));
  }
  // Tries every value a one-byte code can take; the wider counter is needed because a std::uint8_t
  // would wrap before reaching 256. A newly assigned operator fails this test until the model
  // above uses it and the converter handles it.
  for (std::size_t code = 0; code < 256; ++code) {
    try {
      operatorDescriptor(static_cast<std::uint8_t>(code));
    } catch (const BuilderError&) {
      continue;  // not assigned
    }
    EXPECT_TRUE(converted.contains(static_cast<int>(code))) << operatorName(static_cast<std::int32_t>(code));
  }
}

// Two million nested sums, and half a million levels that cannot be merged,
// close and convert on a 512 KiB stack.
TEST(PConverterTest, DeepModelsConvertOnASmallStack) {
  constexpr std::uint32_t kDepth = 2000000;
  constexpr std::uint32_t kLevels = 500000;
  ModelBuilder b;
  const std::uint32_t x = b.intDecision();
  std::uint32_t s = x;
  // Each inner sum is used once and merges into its parent. Two levels, sum(sum(x, x), x), flatten
  // to three operands, so kDepth levels give kDepth + 1.
  for (std::uint32_t i = 0; i < kDepth; ++i) s = b.node(op::kSum, {s, x});
  std::uint32_t a = x;
  // The abs between two sums keeps them from merging, so this chain stays deep in the converted
  // graph as well.
  for (std::uint32_t i = 0; i < kLevels; ++i) a = b.node(op::kAbs, {b.node(op::kSum, {a, b.integer(1)})});
  b.model.addObjective(s, ObjectiveDirection::Minimize);
  b.model.addObjective(a, ObjectiveDirection::Minimize);
  // Declared outside the lambda so that the graph outlives the small stack; only convertModel runs
  // there, while the model is built on the test's own stack.
  std::unique_ptr<PDag> dag;
  EXPECT_EQ(runOnSmallStack([&] { dag = convertModel(b.model); }), "");
  ASSERT_TRUE(dag);
  const PNode sum = nodeFor(*dag, s);
  EXPECT_EQ(sum.type(), kind::kSum);
  EXPECT_EQ(sum.operandCount(), kDepth + 1);
  // Repeated operands count separately: kDepth + 1 uses in the flat sum, plus one in the innermost
  // sum of the abs chain.
  EXPECT_EQ(nodeFor(*dag, x).parentCount(), std::uint64_t{kDepth} + 2);
  // x, the flat sum, and per level a sum (folding the 1) and an abs.
  EXPECT_EQ(dag->nodeCount(), 2 + 2 * kLevels);
  EXPECT_EQ(nodeFor(*dag, a).type(), kind::kAbs);
}

}  // namespace
}  // namespace vorlan
