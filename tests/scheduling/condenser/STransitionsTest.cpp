/*
 * Checks that facts about neighbours and end positions in a list decision become transition nodes
 * of the condenser, and later position booleans of the engine. A table row builds a small presolve
 * graph through ListGraph and returns the node under test. runPasses then runs both detection
 * passes and reduces the condenser's state to an Outcome, which runCases compares with the row. A
 * printed transition uses -1 for the start or the end of the list. The environment test takes a
 * longer path: ListModelSolver states the facts in a model, closes a solver and reads what the
 * scheduling environment made of them.
 */
#include "scheduling/condenser/STransitions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/TraceContext.h"
#include "model/BModel.h"
#include "model/NodeKinds.h"
#include "model/OperatorCodes.h"
#include "presolve/Preprocessor.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/PDag.h"
#include "scheduling/SchedulingEnvironment.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/engine/SIntegerVars.h"
#include "scheduling/engine/SModel.h"
#include "scheduling/expressions/SBoolListPositionExprs.h"
#include "solver/BCorvane.h"
#include "solver/BParameters.h"
#include "solver/EngineRegistry.h"

namespace vorlan {
namespace stransitions_test {

// A presolve graph with one list decision over n values, built by hand.
struct ListGraph {
  explicit ListGraph(std::int64_t n, bool withDomain = true) {
    list = dag.addNode(kind::kList, subvalue::kInt);
    dynamic_cast<DomainSizeDataSet&>(*list.dataSet()).domainSize = n;
    dynamic_cast<DecisionCollectionDomain&>(*list.domain()).init(n);
    if (!withDomain) {
      // A kind without domains lets the graph drop the list's domain.
      dag.setTypeColumns(list.index, kind::kSum, subvalue::kInt);
      dag.resetDomain(list.index, false);
      // The kind is put back at once, so the passes still meet a list node, now one whose domain()
      // is null.
      dag.setTypeColumns(list.index, kind::kList, subvalue::kInt);
    }
  }

  // Needs a graph built with withDomain true. The list's domain() is null otherwise, so sizeIn and
  // member must not be called on such a graph either.
  DecisionCollectionDomain& domain() { return dynamic_cast<DecisionCollectionDomain&>(*list.domain()); }
  // Restricts how many values the list holds. The values are distinct, so a size equal to n also
  // says that each value is a member.
  void sizeIn(double lo, double hi) { domain().restrictCount(list, {lo, hi}); }
  void member(std::int64_t v) { domain().addIn(list, v); }

  // One shared constant node per value.
  PNode c(std::int64_t v) {
    // Reusing the node means that contains(2) in a guard and indexOf(2) in the comparison share
    // one operand node for the value 2.
    const auto it = constants.find(v);
    if (it != constants.end()) return it->second;
    const PNode node = dag.addIntConstant(v);
    constants.emplace(v, node);
    return node;
  }
  // Operands are appended in the order given, which lets the rows write the same fact in either
  // orientation. The constant part is stored as the node's own value, not as an operand.
  PNode op(NodeKind k, SubValueType s, std::initializer_list<PNode> operands, double constantPart = 0.0) {
    const PNode node = dag.addNode(k, s);
    std::vector<std::uint32_t> indices;
    for (const PNode& o : operands) indices.push_back(o.index);
    node.appendOperands(indices);
    dag.setValue(node.index, constantPart);
    return node;
  }
  PNode boolOp(NodeKind k, std::initializer_list<PNode> operands) { return op(k, subvalue::kBool, operands); }
  PNode contains(std::int64_t v) { return boolOp(kind::kContains, {list, c(v)}); }
  PNode indexOf(std::int64_t v) { return op(kind::kIndexOf, subvalue::kInt, {list, c(v)}); }
  // The constant is folded into the sum: plus(indexOf(2), 1.0) has the single operand indexOf(2)
  // and the value 1.
  PNode plus(PNode x, double k) { return op(kind::kSum, subvalue::kInt, {x}, k); }
  PNode sum(PNode x, PNode y) { return op(kind::kSum, subvalue::kInt, {x, y}); }
  PNode count() { return op(kind::kCount, subvalue::kInt, {list}); }
  // indexOf(L, b) = indexOf(L, a) + 1.
  PNode next(std::int64_t a, std::int64_t b, NodeKind k = kind::kEq) {
    return boolOp(k, {indexOf(b), plus(indexOf(a), 1.0)});
  }
  // Makes the node a constraint, so it has to be true, and hands it back so that a row can return
  // it as its root.
  PNode post(PNode n) {
    dag.addConstraint(n);
    return n;
  }
  // Bounds [lo, hi], not failable.
  PNode fix(PNode n, double lo, double hi) {
    // Both steps are needed to state a known result. Bounds [0, 0] make a comparison a fact that
    // is false, while bounds [0, 1] leave it open even with the flag cleared.
    n.setBounds({lo, hi});
    dag.setFailableFlag(n.index, false);
    return n;
  }

  PDag dag;
  PNode list;
  std::map<std::int64_t, PNode> constants;
};

// What a pass left behind: the transition nodes and the condensed and
// inconsistent roots.
struct Outcome {
  std::vector<std::string> nodes;
  bool condensed = false;
  bool inconsistent = false;
};

// The text form lets a row list its expected nodes as strings, and a failed comparison then shows
// the fields by position: list, negated, before, after, requirePresence.
std::string fields(const CPNodeTransitionCt& t) {
  return "(" + std::to_string(t.list) + ", " + (t.negated ? "true" : "false") + ", " + std::to_string(t.before) +
         ", " + std::to_string(t.after) + ", " + (t.requirePresence ? "true" : "false") + ")";
}

Outcome runPasses(ListGraph& g, PNode root) {
  SCondenser condenser(g.dag, {0, 1, 0, 0});
  // Both passes work on the same condenser, so the outcome is their joint result. A row about
  // successors therefore also shows that the end position pass adds no node of its own.
  condenser.detectListSuccessors();
  condenser.detectListEndPositions();
  Outcome o;
  for (const auto& node : condenser.cpNodes) {
    const auto* t = dynamic_cast<const CPNodeTransitionCt*>(node.get());
    if (t == nullptr) {
      // A node of another kind is recorded instead of skipped, so that an unexpected one makes the
      // comparison with the row fail.
      o.nodes.push_back("other");
      continue;
    }
    o.nodes.push_back(fields(*t));
  }
  o.condensed = condenser.isCondensed(root);
  o.inconsistent = condenser.inconsistentNodes.count(root) != 0;
  return o;
}

// The two trailing flags have defaults, so most rows stop after `condensed`. A row ending in `{},
// false, true` expects no node, a root that is not condensed, and an inconsistent one.
struct Case {
  const char* name;
  std::int64_t n;
  // Builds the graph; returns the root the case expects to be condensed.
  std::function<PNode(ListGraph&)> build;
  std::vector<std::string> nodes;
  bool condensed;
  bool inconsistent = false;
  bool withDomain = true;
};

void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // A fresh graph for each row keeps domains, constraints and constants from leaking into the
    // next. It also holds a single list, which is why the expected nodes start with list number 0.
    ListGraph g(c.n, c.withDomain);
    const PNode root = c.build(g);
    const Outcome o = runPasses(g, root);
    EXPECT_EQ(o.nodes, c.nodes) << c.name;
    EXPECT_EQ(o.condensed, c.condensed) << c.name;
    EXPECT_EQ(o.inconsistent, c.inconsistent) << c.name;
  }
}

class TraceSink final : public TraceHandler {
 public:
  // The text is taken by its length, so it need not end in a null character.
  void write(const char* text, std::int32_t length) override { received.append(text, static_cast<std::size_t>(length)); }
  std::string received;
};

// A solver whose only engine is the scheduling environment: one interval
// (so that the structure detection runs), a list decision over three
// values, and the constraint `extra` builds.
class ListModelSolver {
 public:
  ListModelSolver()
      : preprocessors_([](BModel& model) { return std::make_unique<Preprocessor>(model); }),
        engine_(Engine::Scheduling, [](BCorvane& s) { return std::make_unique<SchedulingEnvironment>(s); }) {
    solver.parameters().setInt("verbosity", 0);
    // The detection trace is collected in the sink, and the environment test appends it to several
    // of its failure messages.
    solver.parameters().setInt("schedulingDetectionVerbosity", 3);
    solver.traceContext().channel(TraceChannel::Scheduling).handler = &scheduling;
  }

  BModel& model() { return solver.model(); }
  std::uint32_t constant(std::int64_t v) { return model().intConstant(v); }
  std::uint32_t expression(std::uint8_t op, std::initializer_list<std::uint32_t> operands) {
    const std::uint32_t e = model().createExpression(op);
    for (const std::uint32_t operand : operands) model().addOperand(e, operand);
    return e;
  }
  // indexOf(L, b) == indexOf(L, a) + 1.
  std::uint32_t next(std::int64_t a, std::int64_t b) {
    return expression(op::kEq, {expression(op::kIndexOf, {list, constant(b)}),
                                expression(op::kSum, {expression(op::kIndexOf, {list, constant(a)}), constant(1)})});
  }

  // `full`: the list holds every value.
  SchedulingEnvironment& close(const std::function<std::uint32_t(ListModelSolver&)>& extra, bool full = true) {
    // Builds the whole model, closes the solver and returns its scheduling environment. The solver
    // owns that environment, so the reference is valid only while this object lives.
    const std::uint32_t a = expression(op::kInterval, {constant(0), constant(10)});
    // Must be assigned before `extra` is called, since the builders and next() read `list` to form
    // their operands.
    list = expression(op::kList, {constant(3)});
    // Three members out of the three values 0, 1 and 2 make the membership of each one certain.
    // Without this constraint the list may leave values out.
    if (full) model().addConstraint(expression(op::kEq, {expression(op::kCount, {list}), constant(3)}));
    model().addConstraint(extra(*this));
    model().addObjective(expression(op::kEnd, {a}), ObjectiveDirection::Minimize);
    {
      // The inner braces end the trace scope as soon as close() returns.
      ScopedTraceContext scope(&solver.traceContext());
      solver.close();
    }
    for (const std::unique_ptr<Environment>& environment : solver.environments()) {
      if (auto* found = dynamic_cast<SchedulingEnvironment*>(environment.get())) return *found;
    }
    // Reaching this point means that the engine factory was not used. Throwing fails the test here
    // and spares the callers a null check.
    throw std::logic_error("no scheduling environment");
  }

  std::uint32_t list = 0;

 private:
  // Members are constructed in declaration order, so both factories are registered before `solver`
  // exists, and they are released only after it has been destroyed.
  ScopedPreprocessorFactory preprocessors_;
  ScopedEnvironmentFactory engine_;

 public:
  // Declared before `solver` because the solver's trace channel keeps a pointer to it. The sink
  // thus outlives the solver.
  TraceSink scheduling;
  BCorvane solver;
};

}  // namespace stransitions_test

using stransitions_test::Case;
using stransitions_test::ListGraph;

TEST(CPNodeTransitionCt, KindNameFieldsAndReadNode) {
  PDag dag;
  const PNode l = dag.addNode(kind::kList, subvalue::kInt);
  dynamic_cast<DomainSizeDataSet&>(*l.dataSet()).domainSize = 6;
  dynamic_cast<DecisionCollectionDomain&>(*l.domain()).init(6);
  SCondenser condenser(dag, {0, 1, 0, 0});
  // The condenser numbers its lists itself. The first one asked for gets 0, the leading field of
  // the printed node below.
  const std::uint32_t list = condenser.listVarOf(l);
  CPNodeTransitionCt* t = addTransitionNode(condenser, list, true, 2, 5, false);
  ASSERT_EQ(condenser.cpNodes.size(), 1u);
  // cpNodes owns the node, and the pointer returned by addTransitionNode is a borrowed one to the
  // same object.
  EXPECT_EQ(condenser.cpNodes.front().get(), t);
  EXPECT_EQ(t->kind(), 12);
  EXPECT_EQ(t->toString(condenser), "transition");
  EXPECT_FALSE(t->skip());
  EXPECT_EQ(stransitions_test::fields(*t), "(0, true, 2, 5, false)");
  // A transition constrains the list without defining a node, so `defined` stays empty and `read`
  // names the list.
  EXPECT_TRUE(t->defined.empty());
  EXPECT_EQ(t->read, std::vector<PNode>{l});
}

// A bare equality is not the same as "4 follows 2" while membership is open. If 2 is out and 4 is
// first, indexOf(2) + 1 = -1 + 1 = 0 = indexOf(4), and the equality holds with no such neighbours.
// A row therefore needs sure membership, from the domain or from a guard.
TEST(STransitions, SuccessorForms) {
  const std::vector<std::string> next24 = {"(0, false, 2, 4, false)"};
  const std::vector<std::string> notNext24 = {"(0, true, 2, 4, false)"};
  const std::vector<Case> cases = {
      {"plain, every value in the list", 10,
       [](ListGraph& g) {
         // Size 10 over 10 values makes 2 and 4 members, so both indexOf values are real positions
         // and the bare equality can be taken.
         g.sizeIn(10, 10);
         return g.post(g.next(2, 4));
       },
       next24, true},
      {"plain, nothing known about membership", 10, [](ListGraph& g) { return g.post(g.next(2, 4)); }, {}, false},
      {"plain, both values required", 10,
       [](ListGraph& g) {
         // Two required members serve as well as a full list; the size itself stays open here.
         g.member(2);
         g.member(4);
         return g.post(g.next(2, 4));
       },
       next24, true},
      {"plain, only one value required", 10,
       [](ListGraph& g) {
         // One sure member is not enough for the pass. It leaves the equality in place, neither
         // condensed nor turned into a node.
         g.member(2);
         return g.post(g.next(2, 4));
       },
       {}, false},
      {"plain, written with b - 1", 10,
       [](ListGraph& g) {
         g.sizeIn(10, 10);
         // The offset has moved to the other side with its sign changed. With positions 5 and 6
         // the row reads 6 - 1 = 5, which still means that 4 follows 2.
         return g.post(g.boolOp(kind::kEq, {g.plus(g.indexOf(4), -1.0), g.indexOf(2)}));
       },
       next24, true},
      {"plain inequality", 10,
       [](ListGraph& g) {
         g.sizeIn(10, 10);
         return g.post(g.next(2, 4, kind::kNeq));
       },
       notNext24, true},
      {"plain equality fixed to false", 10,
       [](ListGraph& g) {
         g.sizeIn(10, 10);
         // An equality known to be false says the same as a posted inequality, hence the negated
         // transition.
         return g.fix(g.next(2, 4), 0, 0);
       },
       notNext24, true},
      {"plain inequality fixed to false", 10,
       [](ListGraph& g) {
         g.sizeIn(10, 10);
         // Two negations cancel: an inequality that is false gives the positive transition.
         return g.fix(g.next(2, 4, kind::kNeq), 0, 0);
       },
       next24, true},
      {"plain equality neither posted nor fixed", 10,
       [](ListGraph& g) {
         g.sizeIn(10, 10);
         // Nothing says whether this comparison is true, so taking it as a fact would cut off
         // solutions.
         return g.next(2, 4);
       },
       {}, false},
      {"if both in, whatever the membership", 10,
       [](ListGraph& g) {
         // The guard itself supplies the membership, so no size or member restriction is needed.
         // When either value is out, the `if` yields its else operand 1 and holds.
         const PNode both = g.boolOp(kind::kAnd, {g.contains(2), g.contains(4)});
         return g.post(g.boolOp(kind::kIf, {both, g.next(2, 4), g.c(1)}));
       },
       next24, true},
      {"if both in, guard written the other way round", 10,
       [](ListGraph& g) {
         // The order of the guard's operands carries no direction. Which value comes first is read
         // from the comparison, so the result is still 2 before 4.
         const PNode both = g.boolOp(kind::kAnd, {g.contains(4), g.contains(2)});
         return g.post(g.boolOp(kind::kIf, {both, g.next(2, 4), g.c(1)}));
       },
       next24, true},
      {"or of a membership sum at most 1 and not next", 10,
       [](ListGraph& g) {
         const PNode s = g.sum(g.contains(2), g.contains(4));
         // With both values in, the sum is 1 + 1 = 2, so "at most 1" means that at least one of
         // them is out.
         const PNode atMostOne = g.boolOp(kind::kLeq, {s, g.c(1)});
         return g.post(g.boolOp(kind::kOr, {atMostOne, g.next(2, 4, kind::kNeq)}));
       },
       notNext24, true},
      {"or of two non-memberships and next, next first", 10,
       [](ListGraph& g) {
         const PNode out2 = g.boolOp(kind::kNot, {g.contains(2)});
         // A non-member has index -1, so this equality is another way to write that 4 is out. The
         // row mixes it with the negated `contains` and puts the comparison first.
         const PNode out4 = g.boolOp(kind::kEq, {g.indexOf(4), g.c(-1)});
         return g.post(g.boolOp(kind::kOr, {g.next(2, 4), out4, out2}));
       },
       next24, true},
      {"if not next then not both in", 10,
       [](ListGraph& g) {
         const PNode s = g.sum(g.contains(4), g.contains(2));
         // For a sum of two booleans, below 2 is the same as at most 1. The row is the
         // contrapositive of the guarded form: if the values are not neighbours, they are not both
         // in.
         const PNode notBoth = g.boolOp(kind::kLt, {s, g.c(2)});
         return g.post(g.boolOp(kind::kIf, {g.next(2, 4, kind::kNeq), notBoth, g.c(1)}));
       },
       next24, true},
      {"not of both in and not next", 10,
       [](ListGraph& g) {
         const PNode n = g.boolOp(kind::kAnd, {g.contains(2), g.contains(4), g.next(2, 4, kind::kNeq)});
         // Pushing the negation inward gives "2 is out, or 4 is out, or 4 follows 2", the guarded
         // form again.
         return g.post(g.boolOp(kind::kNot, {n}));
       },
       next24, true},
      {"both in and not next, fixed to false", 10,
       [](ListGraph& g) {
         const PNode n = g.boolOp(kind::kAnd, {g.contains(2), g.contains(4), g.next(2, 4, kind::kNeq)});
         // Here the false value comes from the bounds and not from a negation node; the fact is
         // the same as in the row before.
         return g.fix(n, 0, 0);
       },
       next24, true},
      {"the guarded form equal to 1 as a constraint", 10,
       [](ListGraph& g) {
         const PNode both = g.boolOp(kind::kAnd, {g.contains(2), g.contains(4)});
         const PNode guarded = g.boolOp(kind::kIf, {both, g.next(2, 4), g.c(1)});
         // Requiring the guarded form to equal 1 is requiring the form itself, so the detection
         // has to look through the equality.
         return g.post(g.boolOp(kind::kEq, {g.c(1), guarded}));
       },
       next24, true},
  };
  stransitions_test::runCases(cases);
}

// In the expected nodes, -1 in the third field makes the value the first of the list, and -1 in
// the fourth makes it the last. A posted indexOf = 0 excludes the -1 of a non-member and so
// requires presence. Behind a guard, or as an inequality with 0, the fact also holds for an absent
// value and requires none.
TEST(STransitions, EndPositionForms) {
  const std::vector<Case> cases = {
      {"indexOf = 0 posted", 10, [](ListGraph& g) { return g.post(g.boolOp(kind::kEq, {g.indexOf(3), g.c(0)})); },
       {"(0, false, -1, 3, true)"}, true},
      {"member implies indexOf = 0", 10,
       [](ListGraph& g) {
         const PNode out = g.boolOp(kind::kNot, {g.contains(3)});
         return g.post(g.boolOp(kind::kOr, {out, g.boolOp(kind::kEq, {g.indexOf(3), g.c(0)})}));
       },
       {"(0, false, -1, 3, false)"}, true},
      {"indexOf = count - 1 posted", 10,
       [](ListGraph& g) { return g.post(g.boolOp(kind::kEq, {g.indexOf(3), g.plus(g.count(), -1.0)})); },
       {"(0, false, 3, -1, true)"}, true},
      {"indexOf = 5 with the size fixed to 6", 10,
       [](ListGraph& g) {
         // With exactly 6 members the last index is 6 - 1 = 5, so the constant names the end. The
         // next row leaves the size open; index 5 may then be in the middle, and nothing is taken.
         g.sizeIn(6, 6);
         return g.post(g.boolOp(kind::kEq, {g.c(5), g.indexOf(3)}));
       },
       {"(0, false, 3, -1, true)"}, true},
      {"indexOf = 5 with the size open", 10,
       [](ListGraph& g) { return g.post(g.boolOp(kind::kEq, {g.indexOf(3), g.c(5)})); }, {}, false},
      {"indexOf != 0 posted", 10, [](ListGraph& g) { return g.post(g.boolOp(kind::kNeq, {g.indexOf(3), g.c(0)})); },
       {"(0, true, -1, 3, false)"}, true},
      {"if member then indexOf != count - 1", 10,
       [](ListGraph& g) {
         const PNode last = g.boolOp(kind::kNeq, {g.indexOf(3), g.plus(g.count(), -1.0)});
         // For an absent 3 the `if` yields 1, so the node is negated and does not ask for
         // presence.
         return g.post(g.boolOp(kind::kIf, {g.contains(3), last, g.c(1)}));
       },
       {"(0, true, 3, -1, false)"}, true},
      {"an indexOf fixed to 0", 10, [](ListGraph& g) { return g.fix(g.indexOf(3), 0, 0); },
       {"(0, false, -1, 3, true)"}, true},
      {"not of the guarded form, fixed to false", 10,
       [](ListGraph& g) {
         const PNode out = g.boolOp(kind::kNot, {g.contains(3)});
         const PNode guarded = g.boolOp(kind::kOr, {out, g.boolOp(kind::kEq, {g.indexOf(3), g.c(0)})});
         // The outer negation is false, so the guarded form under it is true and can be read like
         // a posted one.
         return g.fix(g.boolOp(kind::kNot, {guarded}), 0, 0);
       },
       {"(0, false, -1, 3, false)"}, true},
      {"not of the guarded form with bounds [0, 1]", 10,
       [](ListGraph& g) {
         const PNode out = g.boolOp(kind::kNot, {g.contains(3)});
         const PNode guarded = g.boolOp(kind::kOr, {out, g.boolOp(kind::kEq, {g.indexOf(3), g.c(0)})});
         // Bounds [0, 1] decide nothing about the negation, so the form under it is not a fact.
         return g.fix(g.boolOp(kind::kNot, {guarded}), 0, 1);
       },
       {}, false},
      // indexOf = -1 says that 3 is no member, not that it is last.
      {"indexOf = -1 with the size fixed to 0", 10,
       [](ListGraph& g) {
         // The last index of an empty list computes to 0 - 1 = -1, the very constant used here.
         // Comparing it with size - 1 alone would wrongly make 3 the last element.
         g.sizeIn(0, 0);
         return g.post(g.boolOp(kind::kEq, {g.indexOf(3), g.c(-1)}));
       },
       {}, false},
      {"an indexOf fixed to -1 with the size fixed to 0", 10,
       [](ListGraph& g) {
         g.sizeIn(0, 0);
         // The same trap reached through the bounds of the indexOf node instead of an equality.
         return g.fix(g.indexOf(3), -1, -1);
       },
       {}, false},
  };
  stransitions_test::runCases(cases);
}

// Element values outside the list's universe never become nodes: the fact
// about them is decided (no member has them, their indexOf is -1).
TEST(STransitions, ValuesOutsideTheUniverse) {
  const std::vector<Case> cases = {
      {"plain next to a value beyond n: required and false", 3,
       [](ListGraph& g) {
         // The universe for n = 3 is 0 to 2, so indexOf(7) is -1 while indexOf(0) + 1 is at least
         // 1. The posted equality cannot hold.
         g.sizeIn(3, 3);
         return g.post(g.next(0, 7));
       },
       {}, false, true},
      {"plain next to a value beyond n, negated: true", 3,
       [](ListGraph& g) {
         g.sizeIn(3, 3);
         // The two sides differ whatever the list holds, so the root is condensed and no node is
         // needed.
         return g.post(g.next(0, 7, kind::kNeq));
       },
       {}, true},
      {"plain next after a value beyond n: the follower is first", 3,
       [](ListGraph& g) {
         g.sizeIn(3, 3);
         // indexOf(9) is -1, so the equality becomes indexOf(1) = -1 + 1 = 0, which puts 1 at the
         // front.
         return g.post(g.next(9, 1));
       },
       {"(0, false, -1, 1, false)"}, true},
      {"a value beyond 32 bits is not taken for its low bits", 3,
       [](ListGraph& g) {
         g.sizeIn(3, 3);
         // The low 32 bits of this value are 1, a valid element. Narrowing it before the range
         // check would produce a transition from 0 to 1.
         return g.post(g.next(0, (std::int64_t{1} << 32) + 1));
       },
       {}, false, true},
      {"guarded next to a value beyond n holds", 3,
       [](ListGraph& g) {
         // 7 cannot be a member, so the guard is false and the `if` takes its constant 1.
         const PNode both = g.boolOp(kind::kAnd, {g.contains(0), g.contains(7)});
         return g.post(g.boolOp(kind::kIf, {both, g.next(0, 7), g.c(1)}));
       },
       {}, true},
      {"indexOf of a value beyond n = 0: required and false", 3,
       [](ListGraph& g) { return g.post(g.boolOp(kind::kEq, {g.indexOf(5), g.c(0)})); }, {}, false, true},
      {"indexOf of a negative value != 0: true", 3,
       [](ListGraph& g) { return g.post(g.boolOp(kind::kNeq, {g.indexOf(-2), g.c(0)})); }, {}, true},
      {"member implies first, for a value beyond n: true", 3,
       [](ListGraph& g) {
         const PNode out = g.boolOp(kind::kNot, {g.contains(5)});
         return g.post(g.boolOp(kind::kOr, {out, g.boolOp(kind::kEq, {g.indexOf(5), g.c(0)})}));
       },
       {}, true},
      {"last of a value beyond n, list surely not empty: false", 3,
       [](ListGraph& g) {
         // A size of at least 1 gives a last index of 0 or more, which the index -1 of the value 5
         // cannot reach.
         g.sizeIn(1, 3);
         return g.post(g.boolOp(kind::kEq, {g.indexOf(5), g.plus(g.count(), -1.0)}));
       },
       {}, false, true},
      {"last of a value beyond n, list surely empty: true", 3,
       [](ListGraph& g) {
         // With size 0 the last index is -1 and equals the index of the non-member. When the size
         // is open, as in the next row, both answers remain possible and nothing is decided.
         g.sizeIn(0, 0);
         return g.post(g.boolOp(kind::kEq, {g.indexOf(5), g.plus(g.count(), -1.0)}));
       },
       {}, true},
      {"last of a value beyond n, list maybe empty: undecided", 3,
       [](ListGraph& g) { return g.post(g.boolOp(kind::kEq, {g.indexOf(5), g.plus(g.count(), -1.0)})); }, {},
       false},
      {"an indexOf of a value beyond n fixed to 0", 3, [](ListGraph& g) { return g.fix(g.indexOf(4), 0, 0); }, {},
       false, true},
  };
  stransitions_test::runCases(cases);
}

// Without a list domain the forms that read it are declined; the others
// do not need it.
TEST(STransitions, ListWithoutDomain) {
  std::vector<Case> cases = {
      {"plain next", 10, [](ListGraph& g) { return g.post(g.next(2, 4)); }, {}, false},
      {"indexOf = 5", 10, [](ListGraph& g) { return g.post(g.boolOp(kind::kEq, {g.indexOf(3), g.c(5)})); }, {},
       false},
      {"indexOf = 0", 10, [](ListGraph& g) { return g.post(g.boolOp(kind::kEq, {g.indexOf(3), g.c(0)})); },
       {"(0, false, -1, 3, true)"}, true},
      {"guarded next", 10,
       [](ListGraph& g) {
         const PNode both = g.boolOp(kind::kAnd, {g.contains(2), g.contains(4)});
         return g.post(g.boolOp(kind::kIf, {both, g.next(2, 4), g.c(1)}));
       },
       {"(0, false, 2, 4, false)"}, true},
  };
  // The rows leave the flag at its default, so it is cleared here for the whole table; this is why
  // the table is not const.
  for (Case& c : cases) c.withDomain = false;
  {
    ListGraph g(10, false);
    // Guards the fixture. Plain next and indexOf = 5 are declined under an open domain too, so
    // those rows alone would not show that the domain is really gone.
    ASSERT_EQ(g.list.domain(), nullptr);
  }
  stransitions_test::runCases(cases);
}

// Through the environment: facts between values of the list become fixed
// position booleans of the engine; one about a value outside the list
// makes the model inconsistent.
TEST(STransitionsEnvironment, FactsReachTheEngineOrProveTheModelInconsistent) {
  using Builder = std::function<std::uint32_t(stransitions_test::ListModelSolver&)>;
  // The expected engine expression. `first` is the value the fact is about, or the predecessor for
  // kind 27; `second` is compared only for kind 27. `value` is what the boolean is fixed to, 0 for
  // a negated fact.
  struct Row {
    const char* name;
    Builder build;
    int kind;  // 27 next, 28 first, 29 last
    std::uint32_t first;
    std::uint32_t second;
    std::int64_t value;
    bool present;
    bool full;
  };
  const std::vector<Row> rows = {
      {"2 after 0", [](stransitions_test::ListModelSolver& m) { return m.next(0, 2); }, 27, 0, 2, 1, true, true},
      // Guarded by membership, the end facts stay for the recognisers.
      {"1 first if in",
       [](stransitions_test::ListModelSolver& m) {
         const std::uint32_t out = m.expression(op::kNot, {m.expression(op::kContains, {m.list, m.constant(1)})});
         const std::uint32_t first =
             m.expression(op::kEq, {m.expression(op::kIndexOf, {m.list, m.constant(1)}), m.constant(0)});
         return m.expression(op::kOr, {out, first});
       },
       28, 1, 1, 1, false, false},
      {"1 not first if in",
       [](stransitions_test::ListModelSolver& m) {
         const std::uint32_t in = m.expression(op::kContains, {m.list, m.constant(1)});
         const std::uint32_t notFirst =
             m.expression(op::kNeq, {m.expression(op::kIndexOf, {m.list, m.constant(1)}), m.constant(0)});
         return m.expression(op::kIf, {in, notFirst, m.constant(1)});
       },
       28, 1, 1, 0, false, false},
      {"2 last if in",
       [](stransitions_test::ListModelSolver& m) {
         const std::uint32_t out = m.expression(op::kNot, {m.expression(op::kContains, {m.list, m.constant(2)})});
         const std::uint32_t last = m.expression(op::kSum, {m.expression(op::kCount, {m.list}), m.constant(-1)});
         const std::uint32_t isLast =
             m.expression(op::kEq, {m.expression(op::kIndexOf, {m.list, m.constant(2)}), last});
         return m.expression(op::kOr, {out, isLast});
       },
       29, 2, 2, 1, false, false},
  };
  for (const Row& row : rows) {
    // Declared before the reference taken from it, as the environment lives inside this solver.
    stransitions_test::ListModelSolver s;
    SchedulingEnvironment& environment = s.close(row.build, row.full);
    ASSERT_EQ(environment.status(), SchedulingEnvironment::Detected) << row.name;
    // Must stop the test on failure, since front() on an empty vector is undefined.
    ASSERT_FALSE(environment.taskModels().empty()) << row.name;
    const SModel& engine = *environment.taskModels().front().model;
    int found = 0;
    for (const SConstraint* c : engine.constraints) {
      const auto* e = dynamic_cast<const SBoolListPositionExpr*>(c);
      // The engine model holds other constraints as well, and those are passed over.
      if (e == nullptr) continue;
      ++found;
      EXPECT_EQ(e->exprKind(), row.kind) << row.name;
      if (const auto* n = dynamic_cast<const SBoolNextListExpr*>(e)) {
        EXPECT_EQ(n->a, row.first) << row.name;
        EXPECT_EQ(n->b2, row.second) << row.name;
      } else if (const auto* f = dynamic_cast<const SBoolFirstListExpr*>(e)) {
        EXPECT_EQ(f->e, row.first) << row.name;
      } else if (const auto* l = dynamic_cast<const SBoolLastListExpr*>(e)) {
        EXPECT_EQ(l->e, row.first) << row.name;
      }
      // Fixed; present exactly when the elements are surely in the list.
      EXPECT_EQ(e->result->isPresent(), row.present) << row.name;
      // When membership is open, the boolean is neither present nor absent: it is optional, and
      // its value counts only if the elements are in the list.
      EXPECT_FALSE(e->result->isAbsent()) << row.name;
      EXPECT_EQ(e->result->getMin(), row.value) << row.name;
      EXPECT_EQ(e->result->getMax(), row.value) << row.name;
    }
    // Without this count a model lacking such an expression would pass unnoticed. More than one is
    // accepted, since each one found went through the checks above.
    EXPECT_GE(found, 1) << row.name << s.scheduling.received;
  }
  {
    stransitions_test::ListModelSolver s;
    // The list is full, so 0 is a member with index 0 or more, while indexOf(7) is -1. The posted
    // fact fails before a task model is built.
    SchedulingEnvironment& environment = s.close([](stransitions_test::ListModelSolver& m) { return m.next(0, 7); });
    EXPECT_EQ(environment.status(), SchedulingEnvironment::Inconsistent) << s.scheduling.received;
    EXPECT_TRUE(environment.taskModels().empty());
  }
  {
    // Guarded by membership, the fact about 7 asks nothing: 7 is never in
    // the list, and the model stays feasible.
    stransitions_test::ListModelSolver s;
    SchedulingEnvironment& environment = s.close([](stransitions_test::ListModelSolver& m) {
      const std::uint32_t both = m.expression(
          op::kAnd, {m.expression(op::kContains, {m.list, m.constant(0)}),
                     m.expression(op::kContains, {m.list, m.constant(7)})});
      return m.expression(op::kIf, {both, m.next(0, 7), m.constant(1)});
    });
    EXPECT_EQ(environment.status(), SchedulingEnvironment::Detected) << s.scheduling.received;
    EXPECT_FALSE(environment.taskModels().empty());
  }
}

}  // namespace vorlan
