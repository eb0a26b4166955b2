/*
 * Runs MishMashSimplifier on small graphs and checks the terms, bounds and values that remain. The
 * table of fixed cases builds a graph through a Builder, runs the action and compares the
 * constraints and objectives as text, with near misses next to the shapes that are rewritten.
 * Smaller tests look at what text does not show: the bounds a rewritten node carries, and the run
 * as a planned action inside the Preprocessor. The last test draws random models from the same
 * shapes, clones the graph before the run and compares both graphs point by point, with a listener
 * recording the decisions the run removes.
 */
#include "presolve/actions/simplifiers/MishMashSimplifier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <variant>
#include <string>
#include <utility>
#include <vector>

#include "core/ActionProgress.h"
#include "core/TraceContext.h"
#include "model/BModel.h"
#include "model/OperatorCodes.h"
#include "presolve/Preprocessor.h"
#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/domains/ArrayDomain.h"
#include "presolve/graph/NodeListener.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace mish_mash_simplifier_test {

using rewrite_test::Builder;
using rewrite_test::describe;
using rewrite_test::evaluate;
using namespace kind;
constexpr SubValueType kB = subvalue::kBool;
constexpr SubValueType kI = subvalue::kInt;

// "C[...] O[...]": the constraints and objectives as terms.
std::string rolesText(PDag& dag, const std::vector<std::string>& names) {
  // Roles print in the order the graph holds them, so an expected text also fixes the order of
  // constraints and objectives. A graph with neither prints "C[] O[]".
  std::string text = "C[";
  for (std::size_t i = 0; i < dag.constraints().size(); ++i)
    text += (i ? "; " : "") + describe(dag.node(dag.constraints()[i]), names);
  text += "] O[";
  for (std::size_t i = 0; i < dag.objectives().size(); ++i)
    text += (i ? "; " : "") + describe(dag.node(dag.objectives()[i]), names);
  return text + "]";
}

// Adds a bare set or list node with no operands, marked as unable to fail and registered under a
// name that describe can print.
PNode collection(Builder& b, NodeKind k, const std::string& name) {
  const PNode n = b.dag.addNode(k, kI);
  n.setFailable(false);
  return b.named(n, name);
}

// sort(x) whose array domain says that no element fails.
PNode safeSort(Builder& b, PNode x) {
  const PNode s = b.op(kSort, kI, {x});
  // The cast is to a reference, so a sort node whose domain is not an ArrayDomain throws
  // std::bad_cast here instead of letting the case go on with the flag unchanged.
  dynamic_cast<ArrayDomain&>(*s.domain()).clearFailableSubChild(s);
  return s;
}

// One row of the table: a graph to build and what must be left of it. A row whose expected text
// equals the built graph states that the simplifier must leave that shape alone.
struct Case {
  const char* name;
  // Builds the graph and gives it its roles.
  std::function<void(Builder&)> build;
  const char* expected;  // rolesText after the run
  // The node count after the run.
  std::uint32_t nodesAfter;
};

TEST(MishMashSimplifierTest, RewritesEachShapeItKnows) {
  const Case cases[] = {
      {"neq(b, 0) is b",
       [](Builder& b) {
         const PNode neq = b.op(kNeq, kB, {b.boolean("b"), b.constant(0)});
         b.dag.addObjective(b.op(kSum, kI, {neq, b.boolean("c")}), 0);
       },
       "C[] O[sum[0](b, c)]", 3},  // the constant 0 carries nothing and goes too
      {"neq(b, 1) is not(b)",
       [](Builder& b) { b.dag.addObjective(b.op(kNeq, kB, {b.boolean("b"), b.constant(1)}), 0); },
       "C[] O[not(b)]", 3},
      {"neq(3, b) is true",
       [](Builder& b) { b.dag.addObjective(b.op(kNeq, kB, {b.constant(3), b.boolean("b")}), 0); }, "C[] O[1]", 3},
      {"a required neq(2b, 1) always holds",
       [](Builder& b) {
         // 2b takes the values 0 and 2, so it differs from 1 whatever b is. The constraint then
         // says nothing and leaves the list of constraints, hence the empty C[].
         const PNode twice = b.op(kScalarSum, kI, {b.boolean("b")}, 0, {2});
         b.dag.addConstraint(b.op(kNeq, kB, {twice, b.constant(1)}));
       },
       "C[] O[]", 4},
      {"a required neq of two booleans is their xor",
       [](Builder& b) {
         // Two 0/1 values differ exactly when one of them is 1, which is what xor states. The
         // rewrite changes the shared node itself, so the objective shows the xor too.
         const PNode neq = b.op(kNeq, kB, {b.boolean("b1"), b.boolean("b2")});
         b.dag.addConstraint(neq);
         // An objective over the same node shows what became of it.
         b.dag.addObjective(neq, 0);
       },
       "C[xor(b1, b2)] O[xor(b1, b2)]", 3},
      {"neq(b1 + b2, 1) is eq(b1, b2)",
       [](Builder& b) {
         // The sum is 1 at (0, 1) and (1, 0), and 0 or 2 at (0, 0) and (1, 1). Being different
         // from 1 therefore means that the two booleans are equal.
         const PNode sum = b.op(kSum, kI, {b.boolean("b1"), b.boolean("b2")});
         b.dag.addObjective(b.op(kNeq, kB, {sum, b.constant(1)}), 0);
       },
       "C[] O[eq(b1, b2)]", 5},
      {"a shared sum stays",
       [](Builder& b) {
         const PNode sum = b.op(kSum, kI, {b.boolean("b1"), b.boolean("b2")});
         b.dag.addObjective(b.op(kNeq, kB, {sum, b.constant(1)}), 0);
         // This second user needs the value of the sum itself. With the sum shared, the comparison
         // above it keeps its form and the six nodes built are the six that remain.
         b.dag.addObjective(b.op(kAbs, kI, {sum}), 0);
       },
       "C[] O[neq(sum[0](b1, b2), 1); abs(sum[0](b1, b2))]", 6},
      {"a choice between two elements of one array",
       [](Builder& b) {
         // Both branches read the same array, so the choice can move into the index: c = 1 reads
         // element 2 and c = 0 reads element k, before and after.
         const PNode a = b.op(kConstArray, kI, {}, 0, {4, 5, 6});
         const PNode first = b.op(kAt, kI, {a, b.constant(2)});
         const PNode second = b.op(kAt, kI, {a, b.integer("k", 0, 2)});
         b.dag.addObjective(b.op(kIf, kI, {b.boolean("c"), first, second}), 0);
       },
       "C[] O[at(const_array{4, 5, 6}, if(c, 2, k))]", 8},
      {"a choice between two arrays stays",
       [](Builder& b) {
         const PNode a = b.op(kConstArray, kI, {}, 0, {4, 5, 6});
         // The tables differ in their last element alone, 6 against 7. Merging them would change
         // the value at c = 0, k = 2 from 7 to 6.
         const PNode other = b.op(kConstArray, kI, {}, 0, {4, 5, 7});
         const PNode first = b.op(kAt, kI, {a, b.constant(2)});
         const PNode second = b.op(kAt, kI, {other, b.integer("k", 0, 2)});
         b.dag.addObjective(b.op(kIf, kI, {b.boolean("c"), first, second}), 0);
       },
       "C[] O[if(c, at(const_array{4, 5, 6}, 2), at(const_array{4, 5, 7}, k))]", 8},
      // The same table written twice is one array.
      {"a choice between two elements of one array written twice",
       [](Builder& b) {
         const PNode a = b.op(kConstArray, kI, {}, 0, {4, 5, 6});
         // A second node with the same contents. The rewrite has to compare the elements of the
         // arrays, since comparing the nodes would treat this case like the previous one.
         const PNode copy = b.op(kConstArray, kI, {}, 0, {4, 5, 6});
         const PNode first = b.op(kAt, kI, {a, b.constant(2)});
         const PNode second = b.op(kAt, kI, {copy, b.integer("k", 0, 2)});
         b.dag.addObjective(b.op(kIf, kI, {b.boolean("c"), first, second}), 0);
       },
       "C[] O[at(const_array{4, 5, 6}, if(c, 2, k))]", 9},
      {"a negated comparison is the opposite comparison",
       [](Builder& b) {
         const PNode leq = b.op(kLeq, kB, {b.integer("x", 0, 3), b.integer("y", 0, 3)});
         // not(x <= y) is x > y on integers. The negation has no use left once the comparison is
         // reversed, so four nodes become three.
         b.dag.addConstraint(b.op(kNot, kB, {leq}));
       },
       "C[gt(x, y)] O[]", 3},
      {"a negated required comparison stays",
       [](Builder& b) {
         const PNode leq = b.op(kLeq, kB, {b.integer("x", 0, 3), b.integer("y", 0, 3)});
         b.dag.addObjective(b.op(kNot, kB, {leq}), 0);
         // The comparison is also required on its own. Turning it into gt(x, y) for the sake of
         // the negation would reverse what the constraint demands, so both nodes stay.
         b.dag.addConstraint(leq);
       },
       "C[leq(x, y)] O[not(leq(x, y))]", 4},
      {"a count reads the set, not its sort",
       [](Builder& b) {
         const PNode s = collection(b, kSet, "s");
         // Sorting changes the order of the elements but not their number, so the count can skip
         // the sort. This relies on the sort being unable to fail: dropping one that may fail
         // would drop a condition.
         b.dag.addObjective(b.op(kCount, kI, {safeSort(b, s)}), 0);
       },
       "C[] O[count(s)]", 3},
      {"an element of a sort depends on the order",
       [](Builder& b) {
         const PNode s = collection(b, kSet, "s");
         // Element 0 of the sorted array is the smallest one, which the unsorted collection does
         // not give, so the sort has to stay.
         b.dag.addObjective(b.op(kAt, kI, {safeSort(b, s), b.constant(0)}), 0);
       },
       "C[] O[at(sort(s), 0)]", 4},
      {"adjacent sums depend on the order",
       [](Builder& b) {
         const PNode l = collection(b, kList, "l");
         // The list, then the function over adjacent pairs and its value.
         const PNode sorted = safeSort(b, l);
         b.dag.addObjective(b.op(kListAdjSum, kI, {sorted, b.constant(0), b.integer("v", 0, 3)}), 0);
       },
       "C[] O[list_adj_sum(sort(l), 0, v)]", 5},
  };
  for (const Case& c : cases) {
    // A fresh graph per row keeps the node count and the names of one case out of the next.
    PDag dag;
    Builder b(dag);
    c.build(b);
    MishMashSimplifier action(dag);
    action.run();
    EXPECT_EQ(rolesText(dag, b.names), c.expected) << c.name;
    // The count covers the whole graph, not just what the roles reach. The rewritten choice
    // between two elements prints six nodes, for example, while eight remain in the graph.
    EXPECT_EQ(dag.nodeCount(), c.nodesAfter) << c.name;
    dag.checkInvariants();
  }
}

TEST(MishMashSimplifierTest, ARequiredNeqOfBooleansBecomesARequiredXor) {
  PDag dag;
  Builder b(dag);
  const PNode neq = b.op(kNeq, kB, {b.boolean("b1"), b.boolean("b2")});
  dag.addConstraint(neq);
  MishMashSimplifier(dag).run();
  // The handle taken before the run still names the node afterwards: the rewrite changes the node
  // in place, so its users need no redirection.
  EXPECT_EQ(describe(neq, b.names), "xor(b1, b2)");
  EXPECT_EQ(neq.getBounds(), (DoubleInterval{1, 1}));
  EXPECT_TRUE(neq.isConstraint());
}

TEST(MishMashSimplifierTest, AParentlessNeqRequiredFalseBecomesAnEqRequiredTrueUnlessItIsAnObjective) {
  for (const bool objective : {false, true}) {
    PDag dag;
    Builder b(dag);
    const PNode neq = b.op(kNeq, kB, {b.integer("x", 0, 3), b.integer("y", 0, 3)});
    if (objective) dag.addObjective(neq, 0);
    // The node is required false through its bounds alone, without becoming a constraint. This is
    // the state in which eq fixed at 1 says the same as neq fixed at 0.
    neq.setBounds({0, 0});
    MishMashSimplifier(dag).run();
    // At x = y = 2 the neq is worth 0 and the eq 1. Feasibility is the same either way, but an
    // objective would change its value, so there the node keeps both its type and its bounds.
    EXPECT_EQ(describe(neq, b.names), objective ? "neq(x, y)" : "eq(x, y)");
    EXPECT_EQ(neq.getBounds(), (objective ? DoubleInterval{0, 0} : DoubleInterval{1, 1}));
  }
}

class TraceText final : public TraceHandler {
public:
  // The length is used instead of looking for a terminating zero. The parameter hides the member
  // of the same name, hence this->text.
  void write(const char* text, std::int32_t length) override { this->text.append(text, static_cast<std::size_t>(length)); }
  std::string text;
};

// The plan's entries become actions of the preprocessor, which announces
// each at level 2 and runs it on close: neq(a, 1) is read as not(a).
TEST(MishMashSimplifierTest, ThePreprocessorRunsBothPlannedSimplifiers) {
  BModel model;
  const std::uint32_t a = model.createExpression(op::kBool);
  const std::uint32_t neq = model.createExpression(op::kNeq);
  model.addOperand(neq, a);
  model.addOperand(neq, model.intConstant(1));
  model.addObjective(neq, ObjectiveDirection::Maximize);
  model.close();
  Preprocessor preprocessor(model);
  preprocessor.convert(ConversionRequest{});
  const PreprocessingPlan plan = {
      {PreprocessingAction::NArySimplifier, std::monostate{}, {}},
      {PreprocessingAction::MishMashSimplifier, std::monostate{}, {}},
  };
  TraceText handler;
  TraceContext context;
  context.channel(TraceChannel::Preprocessing) = {2, &handler};
  // The scope lasts until the end of the test. The handler and the context are declared before it
  // and so outlive it, which matters because the channel holds a pointer to the handler.
  ScopedTraceContext installed(&context);
  preprocessor.appendActions(plan);
  ASSERT_EQ(preprocessor.actions().size(), 2u);
  ActionProgress progress;
  preprocessor.run(progress);
  EXPECT_EQ(progress.done, 2u);
  // The trace prints the action's own name, spelled "NarySimplifier", which differs in case from
  // the enumerator NArySimplifier used in the plan.
  const std::size_t nary = handler.text.find("--- Executing NarySimplifier ---\n");
  const std::size_t mishMash = handler.text.find("--- Executing MishMashSimplifier ---\n");
  ASSERT_NE(nary, std::string::npos) << handler.text;
  ASSERT_NE(mishMash, std::string::npos) << handler.text;
  EXPECT_LT(nary, mishMash);
  // Also rules out a message that a planned action is missing, which the two searches above would
  // not notice.
  EXPECT_EQ(handler.text.find("not available"), std::string::npos) << handler.text;
  PDag& dag = preprocessor.pdag();
  ASSERT_EQ(dag.objectives().size(), 1u);
  EXPECT_EQ(dag.type(dag.objectives()[0]), kind::kNot);
}

TEST(MishMashSimplifierTest, IsNamedMishMashSimplifier) {
  PDag dag;
  EXPECT_EQ(MishMashSimplifier(dag).name(), "MishMashSimplifier");
}

// --- Oracle: random models built from the shapes the rules rewrite. At
// every point of the decisions, the model is feasible (every node within
// its bounds) after the run exactly when it was before, and the
// objectives keep their values. ---

int uniform(std::mt19937& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

// Draws random instances of the shapes in the table above. The pools of booleans and integers must
// not be empty, since a draw from an empty pool would ask for the range 0 to -1, and the array
// must be set before make is called.
struct Shapes {
  Builder& b;
  std::mt19937& rng;
  std::vector<PNode> booleans;
  std::vector<PNode> integers;
  PNode array;

  PNode anyBool() { return booleans[static_cast<std::size_t>(uniform(rng, 0, static_cast<int>(booleans.size()) - 1))]; }
  PNode anyInt() { return integers[static_cast<std::size_t>(uniform(rng, 0, static_cast<int>(integers.size()) - 1))]; }
  std::vector<PNode> eitherOrder(PNode x, PNode y) {
    return uniform(rng, 0, 1) ? std::vector<PNode>{x, y} : std::vector<PNode>{y, x};
  }
  // Indices stay within 0 to 2, the positions of the three-element arrays used below, provided the
  // integers in the pool have that range too.
  PNode index() { return uniform(rng, 0, 1) ? anyInt() : b.constant(uniform(rng, 0, 2)); }

  // A shape, and whether its value is 0/1.
  PNode make(bool& boolean) {
    boolean = true;
    switch (uniform(rng, 0, 6)) {
      // The constants reach one past 0 and 1 on both sides: -1 and 2 make the comparison true for
      // either value of the boolean, while 0 and 1 give b and not(b).
      case 0: return b.op(kNeq, kB, eitherOrder(anyBool(), b.constant(uniform(rng, -1, 2))));
      case 1: {
        const PNode twice = b.op(kScalarSum, kI, {anyBool()}, 0, {2});
        return b.op(kNeq, kB, eitherOrder(twice, b.constant(1)));
      }
      // The two draws are independent, so the same boolean may stand on both sides, a comparison
      // that is false everywhere.
      case 2: return b.op(kNeq, kB, {anyBool(), anyBool()});
      case 3: return b.op(kNeq, kB, {anyInt(), anyInt()});
      case 4: {
        const PNode sum = b.op(kSum, kI, {anyBool(), anyBool()});
        return b.op(kNeq, kB, eitherOrder(sum, b.constant(1)));
      }
      case 5: {
        boolean = false;
        // One time in four the second branch reads a different table, which must block the merge
        // of the two elements. Otherwise both branches share one array node.
        const PNode other = uniform(rng, 0, 3) == 0 ? b.op(kConstArray, kI, {}, 0, {1, 7, 3}) : array;
        const PNode first = b.op(kAt, kI, {array, index()});
        const PNode second = b.op(kAt, kI, {other, index()});
        return b.op(kIf, kI, {anyBool(), first, second});
      }
      default: {
        const NodeKind comparisons[] = {kEq, kGeq, kGt, kLeq, kLt, kNeq, kDoubleEq, kDoubleLeq, kDoubleGt};
        const PNode p = b.op(comparisons[uniform(rng, 0, 8)], kB, {anyInt(), anyInt()});
        return b.op(kNot, kB, {p});
      }
    }
  }
};

// The builder refers to the graph, so the graph is declared first and is constructed first.
// Holding the pair behind a unique_ptr keeps that reference valid when the model is handed to the
// caller.
struct Model {
  PDag dag;
  Builder builder{dag};
};

std::unique_ptr<Model> randomModel(std::mt19937& rng) {
  auto m = std::make_unique<Model>();
  Builder& b = m->builder;
  Shapes shapes{b, rng, {}, {}, {}};
  const int nbBooleans = uniform(rng, 2, 3);
  for (int i = 0; i < nbBooleans; ++i) shapes.booleans.push_back(b.boolean("b" + std::to_string(i)));
  const int nbIntegers = uniform(rng, 0, 1) + 1;
  for (int i = 0; i < nbIntegers; ++i) shapes.integers.push_back(b.integer("x" + std::to_string(i), 0, 2));
  shapes.array = b.op(kConstArray, kI, {}, 0, {4, 5, 6});
  const int nbShapes = uniform(rng, 1, 3);
  for (int i = 0; i < nbShapes; ++i) {
    bool boolean = false;
    const PNode s = shapes.make(boolean);
    // A choice between elements can be worth 7, so it is used in objectives alone. The remaining
    // outcomes, a constraint, an operand of an or, and a node required false, need a 0/1 value.
    switch (uniform(rng, 0, boolean ? 4 : 1)) {
      case 0: m->dag.addObjective(s, uniform(rng, 0, 1)); break;
      case 1: m->dag.addObjective(b.op(kSum, kI, {s, shapes.anyBool()}), 0); break;
      case 2: m->dag.addConstraint(s); break;
      case 3: m->dag.addConstraint(b.op(kOr, kB, {s, shapes.anyBool()})); break;
      default: s.setBounds({0, 0}); break;
    }
    // Now and then a second user of the shape or of one of its operands.
    if (uniform(rng, 0, 3) == 0) {
      // An extra user makes the shape or its first operand shared, which exercises the cases where
      // a rewrite has to hold back.
      const PNode used = uniform(rng, 0, 1) || s.operandCount() == 0 ? s : s.operand(0);
      m->dag.addObjective(b.op(kAbs, kI, {used}), 0);
    }
  }
  return m;
}

// The last bounds of every decision removed from the graph: the
// preprocessor gives such a decision a value within them.
class RemovedDecisions final : public NodeListener {
public:
  void added(PNode) override {}
  void removed(PNode node) override {
    // The bounds are copied at the moment of removal because the run may have tightened them, and
    // the graph no longer holds the node to check against afterwards.
    if (rewrite_test::isDecisionKind(node.type())) bounds.push_back({node.modelIndex(), node.getBounds()});
  }
  void typeChanged(PNode, NodeKind, SubValueType) override {}
  void replaced(PNode, PNode) override {}
  void renumbered(const std::vector<std::uint32_t>&) override {}

  // Tells whether the point respects the last bounds of the removed decisions. The decision's
  // model index selects its coordinate, and with nothing removed the answer is true.
  bool admit(const std::vector<double>& point) const {
    for (const auto& [decision, b] : bounds)
      if (!b.contains(point[decision])) return false;
    return true;
  }

  std::vector<std::pair<std::uint32_t, DoubleInterval>> bounds;
};

// Every scalar node lies within its bounds.
bool feasible(PDag& dag, const std::vector<double>& point) {
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    const PNode n = dag.node(i);
    // Arrays and other values that are not scalar have no single number to compare with bounds.
    // Constraints need no separate check, as being required shows in their bounds.
    if (nodeValueTypeOf(n.type()) != NodeValueType::Scalar) continue;
    const double v = evaluate(n, point);
    if (std::isnan(v) || !(n.lower() <= v && v <= n.upper())) return false;
  }
  return true;
}

TEST(MishMashSimplifierTest, OracleFeasibilityAndObjectivesAreKeptAtEveryPoint) {
  std::mt19937 rng(1812);
  int changed = 0;
  for (int instance = 0; instance < 400; ++instance) {
    std::unique_ptr<Model> m = randomModel(rng);
    PDag& dag = m->dag;
    const std::vector<std::string>& names = m->builder.names;
    // The clone must be taken before the run, which changes the graph in place.
    const std::unique_ptr<PDag> before = dag.clone();
    const std::string rolesBefore = rolesText(dag, names);
    RemovedDecisions removed;
    dag.addListener(&removed);
    MishMashSimplifier(dag).run();
    dag.removeListener(&removed);
    dag.checkInvariants();
    const std::string rolesAfter = rolesText(dag, names);
    if (rolesAfter != rolesBefore) ++changed;
    ASSERT_EQ(dag.objectives().size(), before->objectives().size());
    // The points come from the graph before the run, which still holds the decisions that the run
    // may remove.
    for (const auto& point : rewrite_test::allPoints(*before, names.size())) {
      const bool was = feasible(*before, point);
      // Without admit, a point excluded by the bounds of a removed decision would look feasible
      // after the run and be reported as a difference.
      const bool is = feasible(dag, point) && removed.admit(point);
      bool same = was == is;
      // Objective values matter at feasible points alone, so they are compared once both graphs
      // accept the point. Objectives are matched by position, and their values must agree exactly.
      for (std::size_t o = 0; same && was && o < dag.objectives().size(); ++o) {
        same = evaluate(before->node(before->objectives()[o]), point) == evaluate(dag.node(dag.objectives()[o]), point);
      }
      if (!same) {
        std::string where;
        for (std::size_t d = 0; d < point.size(); ++d) where += names[d] + "=" + rewrite_test::numberText(point[d]) + " ";
        ADD_FAILURE() << "instance " << instance << " at " << where << "\n  before: " << rolesBefore
                      << "\n  after:  " << rolesAfter << "\n  feasible before " << was << ", after " << is << "\n"
                      << rewrite_test::graphText(*before) << "---\n" << rewrite_test::graphText(dag);
        return;
      }
    }
  }
  // Keeps the test from passing on models that the simplifier leaves untouched: more than 150 of
  // the 400 instances must show a change in their roles.
  EXPECT_GT(changed, 150);
}

}  // namespace mish_mash_simplifier_test
}  // namespace vorlan
