/*
 * Tests how statements about neighbours and end positions in a list, written with indexOf,
 * contains and count, become transition nodes. Tables of hand-built forms call the two detection
 * passes directly on a ListGraph and compare nodes, condensed root and inconsistent root. A random
 * test builds further forms with FormGenerator and checks the result against a plain evaluation of
 * the statement on every order the list may take. The last test sends models through the solver
 * and looks at the constraints that reach the engine. Throughout, indexOf of a value that is not
 * in the list is -1, which is why many forms depend on what is known about membership.
 */
#include "scheduling/condenser/sequences/STransitions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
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
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/bool/SBoolListPositionExprs.h"
#include "solver/local/BCorvane.h"
#include "solver/parameters/BParameters.h"
#include "solver/local/EngineRegistry.h"

namespace vorlan {
namespace stransitions_test {

// A presolve graph with one list decision over n values, built by hand.
struct ListGraph {
  // The list gets the values 0 to n - 1 and starts with no required member. Cases narrow it with
  // sizeIn and member before the passes run.
  explicit ListGraph(std::int64_t n, bool withDomain = true) {
    list = dag.addNode(kind::kList, subvalue::kInt);
    dynamic_cast<DomainSizeDataSet&>(*list.dataSet()).domainSize = n;
    dynamic_cast<DecisionCollectionDomain&>(*list.domain()).init(n);
    if (!withDomain) {
      // A kind without domains lets the graph drop the list's domain.
      dag.setTypeColumns(list.index, kind::kSum, subvalue::kInt);
      // Must run while the node is typed as a sum, and the list kind must come back afterwards, or
      // the passes would not see a list at all.
      dag.resetDomain(list.index, false);
      dag.setTypeColumns(list.index, kind::kList, subvalue::kInt);
    }
  }

  // For graphs built with a domain. After withDomain = false, list.domain() is null, so sizeIn and
  // member must not be called on such a graph either.
  DecisionCollectionDomain& domain() { return dynamic_cast<DecisionCollectionDomain&>(*list.domain()); }
  void sizeIn(double lo, double hi) { domain().restrictCount(list, {lo, hi}); }
  void member(std::int64_t v) { domain().addIn(list, v); }

  // One shared constant node per value.
  PNode c(std::int64_t v) {
    const auto it = constants.find(v);
    if (it != constants.end()) return it->second;
    const PNode node = dag.addIntConstant(v);
    constants.emplace(v, node);
    return node;
  }
  // The constant part is stored as the value of the node. For a sum it is added to the operands:
  // plus(x, 1.0) has the single operand x and the value 1.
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
  PNode plus(PNode x, double k) { return op(kind::kSum, subvalue::kInt, {x}, k); }
  PNode sum(PNode x, PNode y) { return op(kind::kSum, subvalue::kInt, {x, y}); }
  PNode count() { return op(kind::kCount, subvalue::kInt, {list}); }
  // indexOf(L, b) = indexOf(L, a) + 1.
  PNode next(std::int64_t a, std::int64_t b, NodeKind k = kind::kEq) {
    return boolOp(k, {indexOf(b), plus(indexOf(a), 1.0)});
  }
  // Returns the node it posts, so a builder can hand it on directly as the root of the case.
  PNode post(PNode n) {
    dag.addConstraint(n);
    return n;
  }
  // Bounds [lo, hi], not failable.
  PNode fix(PNode n, double lo, double hi) {
    // Bounds of [0, 0] demand that a boolean be false without any constraint. Turning off the
    // failable flag makes the bounds binding, since the node must then have a value.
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
  // The transition nodes as text, in the order they were made, so a mismatch can be read directly
  // in the test output.
  std::vector<std::string> nodes;
  bool condensed = false;
  bool inconsistent = false;
};

// The first number is the index of the list variable in the condenser, not the node index. It is 0
// in the expected strings, as these graphs hold one list.
std::string fields(const CPNodeTransitionCt& t) {
  return "(" + std::to_string(t.list) + ", " + (t.negated ? "true" : "false") + ", " + std::to_string(t.before) +
         ", " + std::to_string(t.after) + ", " + (t.requirePresence ? "true" : "false") + ")";
}

// Runs just the two passes under test and not the whole condenser, so nothing else can condense
// the root. The graph must be complete, with its bounds and constraints set, when this is called.
Outcome runPasses(ListGraph& g, PNode root) {
  SCondenser condenser(g.dag, {0, 1, 0, 0});
  condenser.detectListSuccessors();
  condenser.detectListEndPositions();
  Outcome o;
  for (const auto& node : condenser.cpNodes) {
    const auto* t = dynamic_cast<const CPNodeTransitionCt*>(node.get());
    if (t == nullptr) {
      // A node of another kind is recorded rather than skipped. It then differs from every
      // expected string and the case fails.
      o.nodes.push_back("other");
      continue;
    }
    o.nodes.push_back(fields(*t));
  }
  o.condensed = condenser.isCondensed(root);
  // Being inconsistent is kept apart from being condensed: the statement is required but can hold
  // on no order of the list.
  o.inconsistent = condenser.inconsistentNodes.count(root) != 0;
  return o;
}

// A row of the tables. The expected result is read together: no nodes with condensed = true means
// the statement holds anyway, no nodes with both flags false means it was not recognised.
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
    // A new graph for each row, so bounds and required members of one case cannot leak into the
    // next.
    ListGraph g(c.n, c.withDomain);
    const PNode root = c.build(g);
    const Outcome o = runPasses(g, root);
    // These checks do not stop the loop, so one run reports every row that fails, each under its
    // name.
    EXPECT_EQ(o.nodes, c.nodes) << c.name;
    EXPECT_EQ(o.condensed, c.condensed) << c.name;
    EXPECT_EQ(o.inconsistent, c.inconsistent) << c.name;
  }
}

// --- a random oracle over the forms --------------------------------------------------------

// The place of v in the order, -1 when v is not in it.
std::int64_t placeOf(const std::vector<std::int64_t>& order, std::int64_t v) {
  for (std::size_t p = 0; p < order.size(); ++p) {
    if (order[p] == v) return static_cast<std::int64_t>(p);
  }
  return -1;
}

// The value of a node of the forms above for one complete list order;
// indexOf of a non-member is -1.
std::int64_t evaluate(PNode n, const std::vector<std::int64_t>& order) {
  // Operands are evaluated on demand, by recursion on the same order. The list itself is never
  // evaluated: the kinds that take it read the order instead.
  const auto operand = [&](std::uint32_t i) { return evaluate(n.operand(i), order); };
  const auto place = [&](std::int64_t v) { return placeOf(order, v); };
  switch (n.type()) {
    case kind::kConstant:
      return n.getIntValue();
    case kind::kContains:
      // Operand 0 is the list and operand 1 a constant with the value looked for. A value outside
      // 0 to n - 1 needs no special case, as no order holds it.
      return place(n.operand(1).getIntValue()) >= 0 ? 1 : 0;
    case kind::kIndexOf:
      return place(n.operand(1).getIntValue());
    case kind::kCount:
      return static_cast<std::int64_t>(order.size());
    case kind::kSum: {
      // Starts from the constant part. With 3 at place 2, indexOf(3) + 1 starts at 1 and ends at
      // 3; with 3 not in the order, it gives 0.
      std::int64_t total = n.getIntValue();
      for (std::uint32_t i = 0; i < n.operandCount(); ++i) total += operand(i);
      return total;
    }
    case kind::kEq:
      return operand(0) == operand(1) ? 1 : 0;
    case kind::kNeq:
      return operand(0) != operand(1) ? 1 : 0;
    case kind::kLt:
      return operand(0) < operand(1) ? 1 : 0;
    case kind::kLeq:
      return operand(0) <= operand(1) ? 1 : 0;
    case kind::kGt:
      return operand(0) > operand(1) ? 1 : 0;
    case kind::kGeq:
      return operand(0) >= operand(1) ? 1 : 0;
    case kind::kNot:
      return operand(0) == 0 ? 1 : 0;
    case kind::kAnd:
      // Takes any number of operands, since the generator makes both two-part and three-part
      // conjunctions.
      for (std::uint32_t i = 0; i < n.operandCount(); ++i) {
        if (operand(i) == 0) return 0;
      }
      return 1;
    case kind::kOr:
      for (std::uint32_t i = 0; i < n.operandCount(); ++i) {
        if (operand(i) != 0) return 1;
      }
      return 0;
    case kind::kIf:
      // Just the branch that is chosen gets evaluated.
      return operand(0) != 0 ? operand(1) : operand(2);
    default:
      // A form with a new kind of node has to be added to this switch. Until then the test is
      // marked as failed here and not left to compare a made-up 0 unnoticed.
      ADD_FAILURE() << "no evaluation for kind " << int(n.type());
      return 0;
  }
}

// Whether the order satisfies a transition node, read as the engine reads
// it: the boolean exists when its elements are members, and then has the
// fixed value; requirePresence makes the elements members.
bool transitionHolds(const CPNodeTransitionCt& t, const std::vector<std::int64_t>& order) {
  const auto place = [&](std::int64_t v) { return placeOf(order, v); };
  // A place of -1 has two meanings here: the field is the end marker -1, or the value is not in
  // the order. The next test therefore looks at the field before the place.
  const std::int64_t pb = t.before == -1 ? -1 : place(t.before);
  const std::int64_t pa = t.after == -1 ? -1 : place(t.after);
  const bool present = (t.before == -1 || pb >= 0) && (t.after == -1 || pa >= 0);
  // Presence is settled before the fact. With an element missing, a node that requires presence is
  // violated, and one that does not is satisfied, whether negated or not.
  if (t.requirePresence && !present) return false;
  if (!present) return true;
  bool fact = false;
  if (t.before == -1) {
    fact = pa == 0;
  } else if (t.after == -1) {
    // On the order 0 2, before = 2 has place 1, and 1 + 1 equals the size 2, so 2 is last.
    fact = pb + 1 == static_cast<std::int64_t>(order.size());
  } else {
    fact = pa == pb + 1;
  }
  // A negated node holds when its elements are in the list and the fact is false. With before = 0
  // and after = 2, the order 0 1 2 satisfies it and the order 0 2 does not.
  return fact != t.negated;
}

// Random shapes of membership, successor and end-position statements.
struct FormGenerator {
  // Keeps references to the graph and the random generator, so both must outlive it. The draws
  // come from the generator of the caller and advance it.
  FormGenerator(ListGraph& graph, std::mt19937& random) : g(graph), rng(random) {}

  bool coin() { return rng() % 2 == 0; }
  std::size_t pick(std::size_t n) { return rng() % n; }
  // A commutative node with its operands in a random order.
  PNode shuffled(NodeKind k, SubValueType s, std::vector<PNode> operands) {
    // The operands are taken by value, so shuffling them does not touch the caller's list.
    std::shuffle(operands.begin(), operands.end(), rng);
    const PNode node = g.dag.addNode(k, s);
    std::vector<std::uint32_t> indices;
    for (const PNode& o : operands) indices.push_back(o.index);
    node.appendOperands(indices);
    return node;
  }
  PNode eq(PNode x, PNode y) { return shuffled(kind::kEq, subvalue::kBool, {x, y}); }
  PNode neq(PNode x, PNode y) { return shuffled(kind::kNeq, subvalue::kBool, {x, y}); }
  // x > k, x >= k, x < k or x <= k, written either way round.
  PNode compare(PNode x, char relation, std::int64_t k) {
    // The relation is '>', 'G' for at least, '<', and by default, written 'L', at most. When the
    // constant goes first, the sign is turned round: x > 1 becomes 1 < x.
    const PNode c = g.c(k);
    const bool direct = coin();
    NodeKind kind = kind::kGt;
    switch (relation) {
      case '>':
        kind = direct ? kind::kGt : kind::kLt;
        break;
      case 'G':
        kind = direct ? kind::kGeq : kind::kLeq;
        break;
      case '<':
        kind = direct ? kind::kLt : kind::kGt;
        break;
      default:
        kind = direct ? kind::kLeq : kind::kGeq;
        break;
    }
    return direct ? g.boolOp(kind, {x, c}) : g.boolOp(kind, {c, x});
  }
  // Six ways to say that x is a member. Those with indexOf rest on -1 for a missing value, so that
  // being at least 0, greater than -1 or different from -1 all mean the same.
  PNode in(std::int64_t x) {
    switch (pick(6)) {
      case 0:
        return g.contains(x);
      case 1:
        return eq(g.contains(x), g.c(1));
      case 2:
        return neq(g.contains(x), g.c(0));
      case 3:
        return neq(g.indexOf(x), g.c(-1));
      case 4:
        return compare(g.indexOf(x), 'G', 0);
      default:
        return compare(g.indexOf(x), '>', -1);
    }
  }
  // The opposites of the forms of in(), again mixing contains and indexOf, so that a guard can
  // combine two different writings.
  PNode notIn(std::int64_t x) {
    switch (pick(6)) {
      case 0:
        return g.boolOp(kind::kNot, {g.contains(x)});
      case 1:
        return eq(g.contains(x), g.c(0));
      case 2:
        return neq(g.contains(x), g.c(1));
      case 3:
        return eq(g.indexOf(x), g.c(-1));
      case 4:
        return compare(g.indexOf(x), 'L', -1);
      default:
        return compare(g.indexOf(x), '<', 0);
    }
  }
  // Adds up two truth values: how many of a and b are in the list, or how many are out of it. If a
  // equals b, it counts twice and the sum is 0 or 2, so the limits used by the callers still fit.
  PNode pairSum(bool members, std::int64_t a, std::int64_t b) {
    return members ? shuffled(kind::kSum, subvalue::kInt, {in(a), in(b)})
                   : shuffled(kind::kSum, subvalue::kInt, {notIn(a), notIn(b)});
  }
  // Both are in when the sum of memberships reaches 2, or when the sum of absences is 0. The
  // comparisons write these limits in several ways, such as > 1 or < 1.
  PNode bothIn(std::int64_t a, std::int64_t b) {
    switch (pick(8)) {
      case 0:
        return compare(pairSum(true, a, b), '>', 1);
      case 1:
        return eq(pairSum(true, a, b), g.c(2));
      case 2:
        return compare(pairSum(true, a, b), 'G', 2);
      case 3:
        return compare(pairSum(false, a, b), '<', 1);
      case 4:
        return compare(pairSum(false, a, b), 'L', 0);
      case 5:
        return eq(pairSum(false, a, b), g.c(0));
      case 6:
        return shuffled(kind::kAnd, subvalue::kBool, {in(a), in(b)});
      default:
        // Says that one of them is in and that both have the same membership, from which the other
        // follows.
        return shuffled(kind::kAnd, subvalue::kBool, {coin() ? in(a) : in(b), eq(in(a), in(b))});
    }
  }
  PNode notBothIn(std::int64_t a, std::int64_t b) {
    switch (pick(8)) {
      case 0:
        // Builds on any form of bothIn, so the negation may sit on top of a sum, a comparison or a
        // conjunction.
        return g.boolOp(kind::kNot, {bothIn(a, b)});
      case 1:
        // At most one membership, or at least one absence, is the complement of the limits in
        // bothIn: <= 1 against > 1, >= 1 against < 1.
        return compare(pairSum(true, a, b), 'L', 1);
      case 2:
        return neq(pairSum(true, a, b), g.c(2));
      case 3:
        return compare(pairSum(true, a, b), '<', 2);
      case 4:
        return compare(pairSum(false, a, b), 'G', 1);
      case 5:
        return compare(pairSum(false, a, b), '>', 0);
      case 6:
        return neq(pairSum(false, a, b), g.c(0));
      default:
        return shuffled(kind::kOr, subvalue::kBool, {notIn(a), notIn(b)});
    }
  }
  PNode successor(bool next, std::int64_t a, std::int64_t b) {
    // Either 1 is added on the side of a, or 1 is taken away on the side of b. indexOf(b) =
    // indexOf(a) + 1 and indexOf(a) = indexOf(b) - 1 say the same.
    const PNode x = coin() ? g.plus(g.indexOf(a), 1.0) : g.indexOf(a);
    const PNode y = x.type() == kind::kSum ? g.indexOf(b) : g.plus(g.indexOf(b), -1.0);
    return next ? eq(y, x) : neq(y, x);
  }
  // Guarded(p): p when both are members.
  PNode guarded(bool next, std::int64_t a, std::int64_t b) {
    // Every form below means "not both in the list, or p", where p is the successor fact or its
    // negation as asked by next. The constant 1 is the branch that holds anyway.
    const PNode one = g.c(1);
    switch (pick(7)) {
      case 0:
        return shuffled(kind::kOr, subvalue::kBool, {notBothIn(a, b), successor(next, a, b)});
      case 1:
        return shuffled(kind::kOr, subvalue::kBool, {notIn(a), notIn(b), successor(next, a, b)});
      case 2:
        return g.boolOp(kind::kIf, {bothIn(a, b), successor(next, a, b), one});
      case 3:
        return g.boolOp(kind::kIf, {notBothIn(a, b), one, successor(next, a, b)});
      case 4:
        // The condition is the negation of p: where p fails, the two must not both be in; where p
        // holds, nothing more is asked.
        return g.boolOp(kind::kIf, {successor(!next, a, b), notBothIn(a, b), one});
      case 5:
        return g.boolOp(kind::kIf, {successor(next, a, b), one, notBothIn(a, b)});
      default: {
        // The part under the not is "both are in and p fails". It is written with one guard or
        // with two separate memberships, which gives a conjunction of two or three operands.
        const PNode n = coin() ? shuffled(kind::kAnd, subvalue::kBool, {bothIn(a, b), successor(!next, a, b)})
                               : shuffled(kind::kAnd, subvalue::kBool, {in(a), in(b), successor(!next, a, b)});
        return g.boolOp(kind::kNot, {n});
      }
    }
  }
  // A negative c asks for the last position, count - 1; any other c is taken as a constant
  // position.
  PNode position(std::int64_t c) { return c < 0 ? g.plus(g.count(), -1.0) : g.c(c); }
  PNode endFact(bool equal, std::int64_t a, std::int64_t c) {
    return equal ? eq(g.indexOf(a), position(c)) : neq(g.indexOf(a), position(c));
  }
  // The end-position counterpart of guarded, with one membership as guard. The first two forms
  // have no guard, so they also speak about the case where a is not in the list and indexOf is -1.
  PNode guardedEnd(bool equal, std::int64_t a, std::int64_t c) {
    const PNode one = g.c(1);
    switch (pick(8)) {
      case 0:
        return endFact(equal, a, c);
      case 1:
        return g.boolOp(kind::kNot, {endFact(!equal, a, c)});
      case 2:
        return shuffled(kind::kOr, subvalue::kBool, {notIn(a), endFact(equal, a, c)});
      case 3:
        return g.boolOp(kind::kIf, {in(a), endFact(equal, a, c), one});
      case 4:
        return g.boolOp(kind::kIf, {notIn(a), one, endFact(equal, a, c)});
      case 5:
        // As with the successors, the condition is the negated fact: if a is not at the position,
        // then it must be out of the list.
        return g.boolOp(kind::kIf, {endFact(!equal, a, c), notIn(a), one});
      case 6:
        return g.boolOp(kind::kIf, {endFact(equal, a, c), one, notIn(a)});
      default:
        return g.boolOp(kind::kNot, {shuffled(kind::kAnd, subvalue::kBool, {in(a), endFact(!equal, a, c)})});
    }
  }
  // A required statement: posted, or its negation fixed to false.
  PNode require(PNode statement) {
    // The node returned is the root to look at later. For the second way it is the not node and it
    // must be 0, so the caller has to tell the two apart.
    if (coin()) return g.post(statement);
    return g.fix(g.boolOp(kind::kNot, {statement}), 0, 0);
  }

  ListGraph& g;
  std::mt19937& rng;
};

// Every order of distinct values among 0..n-1 whose size lies in
// [lo, hi] and which holds the required values.
void listOrders(std::int64_t n, std::int64_t lo, std::int64_t hi, const std::vector<std::int64_t>& required,
                std::vector<std::int64_t>& prefix, std::vector<std::vector<std::int64_t>>& out) {
  // Goes through the orders depth first: the current prefix is stored if it fits, then extended by
  // each unused value. For n = 4 there are 1 + 4 + 12 + 24 + 24 = 65 orders in all, so nothing is
  // cut off early when hi is reached.
  const auto size = static_cast<std::int64_t>(prefix.size());
  if (size >= lo && size <= hi) {
    bool all = true;
    for (const std::int64_t v : required) all = all && std::find(prefix.begin(), prefix.end(), v) != prefix.end();
    if (all) out.push_back(prefix);
  }
  for (std::int64_t v = 0; v < n; ++v) {
    if (std::find(prefix.begin(), prefix.end(), v) != prefix.end()) continue;
    prefix.push_back(v);
    listOrders(n, lo, hi, required, prefix, out);
    // Undoes the push, so that prefix is the same after the call as before it.
    prefix.pop_back();
  }
}

class TraceSink final : public TraceHandler {
 public:
  // Takes exactly the given number of characters and so does not rely on a closing zero.
  void write(const char* text, std::int32_t length) override { received.append(text, static_cast<std::size_t>(length)); }
  std::string received;
};

// A solver whose only engine is the scheduling environment: one interval
// (so that the structure detection runs), a list decision over three
// values, and the constraint `extra` builds.
class ListModelSolver {
 public:
  // The two scoped factories are in place before the solver is built: one for the preprocessor,
  // one that creates the scheduling environment for its engine.
  ListModelSolver()
      : preprocessors_([](BModel& model) { return std::make_unique<Preprocessor>(model); }),
        engine_(Engine::Scheduling, [](BCorvane& s) { return std::make_unique<SchedulingEnvironment>(s); }) {
    solver.parameters().setInt("verbosity", 0);
    solver.parameters().setInt("schedulingDetectionVerbosity", 3);
    // The channel keeps a plain pointer to the sink, so the sink has to live as long as the solver
    // may write to it.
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
    // Needs the list, so it may be called only once close() has created it, that is from inside
    // the builder passed to close().
    return expression(op::kEq, {expression(op::kIndexOf, {list, constant(b)}),
                                expression(op::kSum, {expression(op::kIndexOf, {list, constant(a)}), constant(1)})});
  }

  // `full`: the list holds every value.
  SchedulingEnvironment& close(const std::function<std::uint32_t(ListModelSolver&)>& extra, bool full = true) {
    // The interval is there for the detection and for the objective, which minimises its end. It
    // has no tie to the list.
    const std::uint32_t a = expression(op::kInterval, {constant(0), constant(10)});
    list = expression(op::kList, {constant(3)});
    // Forcing the count to 3 puts each of the values 0, 1 and 2 in the list, so the plain forms
    // need no guard.
    if (full) model().addConstraint(expression(op::kEq, {expression(op::kCount, {list}), constant(3)}));
    // Called after the list has been created, so the builder can use list and next(). The
    // expression it returns is posted as a constraint.
    model().addConstraint(extra(*this));
    model().addObjective(expression(op::kEnd, {a}), ObjectiveDirection::Minimize);
    {
      // The solver's trace context is the current one just while it closes. The block ends before
      // the environments are searched.
      ScopedTraceContext scope(&solver.traceContext());
      solver.close();
    }
    for (const std::unique_ptr<Environment>& environment : solver.environments()) {
      // The reference points to an environment owned by the solver and is good for no longer than
      // this object.
      if (auto* found = dynamic_cast<SchedulingEnvironment*>(environment.get())) return *found;
    }
    // Reached if the solver made no scheduling environment, in which case the test ends with an
    // exception and not with a null reference.
    throw std::logic_error("no scheduling environment");
  }

  // Is 0 until close() sets it to the expression of the list decision.
  std::uint32_t list = 0;

 private:
  // Members are built in the order of declaration and destroyed in reverse. With the factories
  // first and the solver last, the factories and the sink still exist while the solver is
  // destroyed.
  ScopedPreprocessorFactory preprocessors_;
  ScopedEnvironmentFactory engine_;

 public:
  TraceSink scheduling;
  BCorvane solver;
};

}  // namespace stransitions_test

using stransitions_test::Case;
using stransitions_test::FormGenerator;
using stransitions_test::ListGraph;

TEST(CPNodeTransitionCt, KindNameFieldsAndReadNode) {
  PDag dag;
  const PNode l = dag.addNode(kind::kList, subvalue::kInt);
  dynamic_cast<DomainSizeDataSet&>(*l.dataSet()).domainSize = 6;
  dynamic_cast<DecisionCollectionDomain&>(*l.domain()).init(6);
  SCondenser condenser(dag, {0, 1, 0, 0});
  // Registers the list with the condenser and gives the index that the transition node stores,
  // here 0.
  const std::uint32_t list = condenser.listVarOf(l);
  // The pointer returned does not own the node: it is the one kept in cpNodes, as the checks below
  // confirm.
  CPNodeTransitionCt* t = addTransitionNode(condenser, list, true, 2, 5, false);
  ASSERT_EQ(condenser.cpNodes.size(), 1u);
  EXPECT_EQ(condenser.cpNodes.front().get(), t);
  EXPECT_EQ(t->kind(), 12);
  EXPECT_EQ(t->toString(condenser), "transition");
  EXPECT_FALSE(t->skip());
  EXPECT_EQ(stransitions_test::fields(*t), "(0, true, 2, 5, false)");
  // The node states a fact and defines no graph node of its own. It reads one node, the list.
  EXPECT_TRUE(t->defined.empty());
  EXPECT_EQ(t->read, std::vector<PNode>{l});
}

// Each row expects either that 4 directly follows 2, or the negation of that, or nothing. The rows
// differ in the way the guard is written and in how the statement is required.
TEST(STransitions, SuccessorForms) {
  const std::vector<std::string> next24 = {"(0, false, 2, 4, false)"};
  const std::vector<std::string> notNext24 = {"(0, true, 2, 4, false)"};
  const std::vector<Case> cases = {
      {"plain, every value in the list", 10,
       [](ListGraph& g) {
         // A size of 10 over 10 values means that 2 and 4 are surely in. Without this, 2 out and 4
         // first would also satisfy the equality, as 0 = -1 + 1, and that is no successor fact.
         g.sizeIn(10, 10);
         return g.post(g.next(2, 4));
       },
       next24, true},
      {"plain, nothing known about membership", 10, [](ListGraph& g) { return g.post(g.next(2, 4)); }, {}, false},
      {"plain, both values required", 10,
       [](ListGraph& g) {
         // Two required members serve as well as a full list: neither indexOf can be -1, so the
         // plain equality says just what the node says.
         g.member(2);
         g.member(4);
         return g.post(g.next(2, 4));
       },
       next24, true},
      {"plain, only one value required", 10,
       [](ListGraph& g) {
         // One required value is not enough. With 4 out, -1 = indexOf(2) + 1 is false, so the
         // equality also forces 4 into the list, while a node without presence would accept that
         // order.
         g.member(2);
         return g.post(g.next(2, 4));
       },
       {}, false},
      {"plain, written with b - 1", 10,
       [](ListGraph& g) {
         g.sizeIn(10, 10);
         // The same fact with 1 taken from the follower. It must give the same node, with 2 before
         // and 4 after.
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
         // An equality that must be false is an inequality, so the node is negated. In the row
         // after the next one, the two negations cancel out.
         return g.fix(g.next(2, 4), 0, 0);
       },
       notNext24, true},
      {"plain inequality fixed to false", 10,
       [](ListGraph& g) {
         g.sizeIn(10, 10);
         return g.fix(g.next(2, 4, kind::kNeq), 0, 0);
       },
       next24, true},
      {"plain equality neither posted nor fixed", 10,
       [](ListGraph& g) {
         g.sizeIn(10, 10);
         // Nothing requires this equality to be true or false, so there is no fact, although
         // membership is known.
         return g.next(2, 4);
       },
       {}, false},
      {"if both in, whatever the membership", 10,
       [](ListGraph& g) {
         // The guard leaves out the orders where an indexOf is -1, so no size or required member
         // is needed. This is what sets it apart from the plain rows.
         const PNode both = g.boolOp(kind::kAnd, {g.contains(2), g.contains(4)});
         return g.post(g.boolOp(kind::kIf, {both, g.next(2, 4), g.c(1)}));
       },
       next24, true},
      {"if both in, guard written the other way round", 10,
       [](ListGraph& g) {
         const PNode both = g.boolOp(kind::kAnd, {g.contains(4), g.contains(2)});
         return g.post(g.boolOp(kind::kIf, {both, g.next(2, 4), g.c(1)}));
       },
       next24, true},
      {"or of a membership sum at most 1 and not next", 10,
       [](ListGraph& g) {
         const PNode s = g.sum(g.contains(2), g.contains(4));
         // A sum of two memberships of at most 1 means that at least one value is out, which is
         // the guard in negated form.
         const PNode atMostOne = g.boolOp(kind::kLeq, {s, g.c(1)});
         return g.post(g.boolOp(kind::kOr, {atMostOne, g.next(2, 4, kind::kNeq)}));
       },
       notNext24, true},
      {"or of two non-memberships and next, next first", 10,
       [](ListGraph& g) {
         const PNode out2 = g.boolOp(kind::kNot, {g.contains(2)});
         // One absence is written with contains and the other with indexOf = -1, and the successor
         // comes first in the or. Neither may matter to the result.
         const PNode out4 = g.boolOp(kind::kEq, {g.indexOf(4), g.c(-1)});
         return g.post(g.boolOp(kind::kOr, {g.next(2, 4), out4, out2}));
       },
       next24, true},
      {"if not next then not both in", 10,
       [](ListGraph& g) {
         const PNode s = g.sum(g.contains(4), g.contains(2));
         const PNode notBoth = g.boolOp(kind::kLt, {s, g.c(2)});
         // Read backwards: if both are in, then 4 must follow 2. The condition holds the negated
         // fact, so the node itself is not negated.
         return g.post(g.boolOp(kind::kIf, {g.next(2, 4, kind::kNeq), notBoth, g.c(1)}));
       },
       next24, true},
      {"not of both in and not next", 10,
       [](ListGraph& g) {
         // Forbidding "both in and 4 not after 2" is the same as the guarded equality. The row
         // below states it through bounds of [0, 0] in place of a not.
         const PNode n = g.boolOp(kind::kAnd, {g.contains(2), g.contains(4), g.next(2, 4, kind::kNeq)});
         return g.post(g.boolOp(kind::kNot, {n}));
       },
       next24, true},
      {"both in and not next, fixed to false", 10,
       [](ListGraph& g) {
         const PNode n = g.boolOp(kind::kAnd, {g.contains(2), g.contains(4), g.next(2, 4, kind::kNeq)});
         return g.fix(n, 0, 0);
       },
       next24, true},
      {"the guarded form equal to 1 as a constraint", 10,
       [](ListGraph& g) {
         const PNode both = g.boolOp(kind::kAnd, {g.contains(2), g.contains(4)});
         const PNode guarded = g.boolOp(kind::kIf, {both, g.next(2, 4), g.c(1)});
         // The root is the outer equality with 1. It is that node, not the guarded form inside,
         // that must be reported as condensed.
         return g.post(g.boolOp(kind::kEq, {g.c(1), guarded}));
       },
       next24, true},
  };
  stransitions_test::runCases(cases);
}

// An unguarded equality with position 0 also forces the value into the list, since a missing value
// has indexOf -1. Such rows expect presence; guarded and negated ones do not.
TEST(STransitions, EndPositionForms) {
  const std::vector<Case> cases = {
      {"indexOf = 0 posted", 10, [](ListGraph& g) { return g.post(g.boolOp(kind::kEq, {g.indexOf(3), g.c(0)})); },
       {"(0, false, -1, 3, true)"}, true},
      {"member implies indexOf = 0", 10,
       [](ListGraph& g) {
         const PNode out = g.boolOp(kind::kNot, {g.contains(3)});
         // With 3 out of the list the or already holds, so the fact must not force membership.
         return g.post(g.boolOp(kind::kOr, {out, g.boolOp(kind::kEq, {g.indexOf(3), g.c(0)})}));
       },
       {"(0, false, -1, 3, false)"}, true},
      {"indexOf = count - 1 posted, list surely not empty", 10,
       [](ListGraph& g) {
         // With at least one element, count - 1 is 0 or more and cannot equal the -1 of a missing
         // value. The equality therefore proves that 3 is in the list.
         g.sizeIn(1, 10);
         return g.post(g.boolOp(kind::kEq, {g.indexOf(3), g.plus(g.count(), -1.0)}));
       },
       {"(0, false, 3, -1, true)"}, true},
      // On an empty list indexOf(L, 3) = -1 = count(L) - 1 holds with 3 out.
      {"indexOf = count - 1 posted, list maybe empty", 10,
       [](ListGraph& g) { return g.post(g.boolOp(kind::kEq, {g.indexOf(3), g.plus(g.count(), -1.0)})); }, {},
       false},
      {"indexOf != count - 1 posted, list maybe empty", 10,
       [](ListGraph& g) { return g.post(g.boolOp(kind::kNeq, {g.indexOf(3), g.plus(g.count(), -1.0)})); }, {},
       false},
      {"indexOf = 5 with the size fixed to 6", 10,
       [](ListGraph& g) {
         // A size of 6 makes position 5 the last one, as 6 - 1 = 5. With the size open, in the
         // next row, 5 could be any place after the first five.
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
         // On an empty list this inequality would be -1 != -1 and fail, but the guard covers that
         // case, so the size need not be known.
         const PNode last = g.boolOp(kind::kNeq, {g.indexOf(3), g.plus(g.count(), -1.0)});
         return g.post(g.boolOp(kind::kIf, {g.contains(3), last, g.c(1)}));
       },
       {"(0, true, 3, -1, false)"}, true},
      {"an indexOf fixed to 0", 10, [](ListGraph& g) { return g.fix(g.indexOf(3), 0, 0); },
       {"(0, false, -1, 3, true)"}, true},
      {"not of the guarded form, fixed to false", 10,
       [](ListGraph& g) {
         const PNode out = g.boolOp(kind::kNot, {g.contains(3)});
         const PNode guarded = g.boolOp(kind::kOr, {out, g.boolOp(kind::kEq, {g.indexOf(3), g.c(0)})});
         // The not must be false, so the guarded form inside must be true. The root is the not
         // node, and it is the one condensed.
         return g.fix(g.boolOp(kind::kNot, {guarded}), 0, 0);
       },
       {"(0, false, -1, 3, false)"}, true},
      {"not of the guarded form with bounds [0, 1]", 10,
       [](ListGraph& g) {
         const PNode out = g.boolOp(kind::kNot, {g.contains(3)});
         const PNode guarded = g.boolOp(kind::kOr, {out, g.boolOp(kind::kEq, {g.indexOf(3), g.c(0)})});
         // Bounds of [0, 1] allow either truth value, so the same expression as in the row above
         // now states nothing.
         return g.fix(g.boolOp(kind::kNot, {guarded}), 0, 1);
       },
       {}, false},
      // indexOf = -1 says that 3 is no member, not that it is last.
      {"indexOf = -1 with the size fixed to 0", 10,
       [](ListGraph& g) {
         // On an empty list count - 1 is also -1. Comparing the constant with the last position
         // alone would thus make 3 the last element of a list that holds nothing.
         g.sizeIn(0, 0);
         return g.post(g.boolOp(kind::kEq, {g.indexOf(3), g.c(-1)}));
       },
       {}, false},
      {"an indexOf fixed to -1 with the size fixed to 0", 10,
       [](ListGraph& g) {
         g.sizeIn(0, 0);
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
         g.sizeIn(3, 3);
         // 7 is never in the list, so its indexOf is -1, while indexOf(0) + 1 is at least 1. The
         // equality can never hold yet is required, so the root is inconsistent and not condensed.
         return g.post(g.next(0, 7));
       },
       {}, false, true},
      {"plain next to a value beyond n, negated: true", 3,
       [](ListGraph& g) {
         g.sizeIn(3, 3);
         return g.post(g.next(0, 7, kind::kNeq));
       },
       {}, true},
      {"plain next after a value beyond n: the follower is first", 3,
       [](ListGraph& g) {
         g.sizeIn(3, 3);
         // indexOf(9) is -1, so the equality reduces to indexOf(1) = 0. The successor form thus
         // ends up as a fact about the first position.
         return g.post(g.next(9, 1));
       },
       {"(0, false, -1, 1, false)"}, true},
      {"a value beyond 32 bits is not taken for its low bits", 3,
       [](ListGraph& g) {
         g.sizeIn(3, 3);
         // The low 32 bits of this value are 1, which is in the list. Cutting it down too early
         // would turn an impossible statement into the node "1 after 0".
         return g.post(g.next(0, (std::int64_t{1} << 32) + 1));
       },
       {}, false, true},
      {"guarded next to a value beyond n holds", 3,
       [](ListGraph& g) {
         // The guard can never be true because 7 is not a possible member. The statement holds on
         // every order and is condensed without a node.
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
         // With 5 out on every order, the first part of the or always holds, so the false equality
         // in the second part does no harm.
         return g.post(g.boolOp(kind::kOr, {out, g.boolOp(kind::kEq, {g.indexOf(5), g.c(0)})}));
       },
       {}, true},
      {"last of a value beyond n, list surely not empty: false", 3,
       [](ListGraph& g) {
         // The equality says -1 = count - 1, which needs an empty list. A size of at least 1 rules
         // that out.
         g.sizeIn(1, 3);
         return g.post(g.boolOp(kind::kEq, {g.indexOf(5), g.plus(g.count(), -1.0)}));
       },
       {}, false, true},
      {"last of a value beyond n, list surely empty: true", 3,
       [](ListGraph& g) {
         // The same equality with the size fixed to 0 reads -1 = -1 and is true. If the size is
         // open it depends on the solution, and the root is left as it is.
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
  // The plain successor needs to know which values are surely in, and position 5 is the last only
  // for a known size. Position 0 and the guarded form carry what they need in the statement
  // itself.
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
  // Set here for the whole table, so a new row gets it without naming the field.
  for (Case& c : cases) c.withDomain = false;
  {
    ListGraph g(10, false);
    // Confirms that the graph really lost the domain. Otherwise the rows below would test ordinary
    // lists.
    ASSERT_EQ(g.list.domain(), nullptr);
  }
  stransitions_test::runCases(cases);
}

// Random statements over small lists, values inside and outside the list
// included: whatever the passes do agrees with the statement on every order
// the list's domain allows. A condensed root is exactly the conjunction of
// the nodes made for it (nothing when it holds anyway); an inconsistent
// root holds on no order.
TEST(STransitionsOracle, RecognisedStatementsMeanWhatTheModelSays) {
  // The seed is fixed so that a run can be repeated. How std::shuffle uses the generator is up to
  // the standard library, so the trials can still differ between libraries.
  std::mt19937 rng(90210);
  int recognised = 0;
  int decided = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    // Gives n from 2 to 4, small enough to list every order in each trial.
    const std::int64_t n = 2 + static_cast<std::int64_t>(rng() % 3);
    ListGraph g(n);
    std::int64_t lo = static_cast<std::int64_t>(rng() % (n + 1));
    std::int64_t hi = lo + static_cast<std::int64_t>(rng() % (n + 1 - lo));
    // In about a third of the trials the list is full. The plain successor forms can be recognised
    // there, which would seldom happen with random sizes alone.
    if (rng() % 3 == 0) lo = hi = n;
    g.sizeIn(static_cast<double>(lo), static_cast<double>(hi));
    std::vector<std::int64_t> required;
    // Skipped when hi is 0, since a list that must be empty cannot have a required member.
    if (hi > 0 && rng() % 3 == 0) {
      required.push_back(static_cast<std::int64_t>(rng() % n));
      g.member(required.back());
      // A required member means that the list has at least one element. The lower bound used for
      // the enumeration follows that.
      lo = std::max<std::int64_t>(lo, 1);
    }
    // Gives values from -2 to n + 1, so some lie below and some above the values of the list. The
    // two draws may also be equal.
    const auto value = [&] { return static_cast<std::int64_t>(rng() % (n + 2)) - (rng() % 6 == 0 ? 2 : 0); };
    const std::int64_t a = value();
    const std::int64_t b = value();
    FormGenerator gen(g, rng);
    PNode root;
    std::ostringstream log;
    log << "trial " << trial << ": n=" << n << " size [" << lo << ", " << hi << "] a=" << a << " b=" << b;
    // For an indexOf with fixed bounds: the value they fix.
    std::optional<std::int64_t> fixedIndex;
    switch (rng() % 5) {
      case 4: {
        // Ranges from -1, which means not a member, to n, a position that no list of n values has.
        fixedIndex = static_cast<std::int64_t>(rng() % (n + 2)) - 1;
        log << " indexOf fixed to " << *fixedIndex;
        root = g.fix(g.indexOf(a), static_cast<double>(*fixedIndex), static_cast<double>(*fixedIndex));
        break;
      }
      case 0:
        log << " guarded successor";
        root = gen.require(gen.guarded(gen.coin(), a, b));
        break;
      case 1:
        log << " plain successor";
        root = gen.require(gen.successor(gen.coin(), a, b));
        break;
      // Takes two of the five draws, so end positions come up twice as often as each of the other
      // forms.
      default: {
        // -1 asks for the last position. Otherwise c runs from 0 to n, where n can never be a
        // place in the list.
        const std::int64_t c = rng() % 3 == 0 ? -1 : static_cast<std::int64_t>(rng() % (n + 1));
        log << " end position " << c;
        root = gen.require(gen.guardedEnd(gen.coin(), a, c));
        break;
      }
    }
    SCondenser condenser(g.dag, {0, 1, 0, 0});
    condenser.detectListSuccessors();
    condenser.detectListEndPositions();
    std::vector<const CPNodeTransitionCt*> nodes;
    for (const auto& node : condenser.cpNodes) {
      const auto* t = dynamic_cast<const CPNodeTransitionCt*>(node.get());
      ASSERT_NE(t, nullptr) << log.str();
      // A node must name at least one element, and the next check keeps both fields at -1 or
      // within 0 to n - 1. Facts about other values have to be decided beforehand.
      ASSERT_TRUE(t->before != -1 || t->after != -1) << log.str();
      for (const std::int32_t v : {t->before, t->after}) ASSERT_TRUE(v == -1 || (v >= 0 && v < n)) << log.str();
      log << " node " << stransitions_test::fields(*t);
      nodes.push_back(t);
    }
    const bool condensed = condenser.isCondensed(root);
    const bool inconsistent = condenser.inconsistentNodes.count(root) != 0;
    ASSERT_FALSE(condensed && inconsistent) << log.str();
    // A root that stays in the model must not leave nodes behind, as the same statement would then
    // be there twice or in part. This covers inconsistent roots too.
    if (!condensed) {
      ASSERT_TRUE(nodes.empty()) << log.str();
    }
    // Declining a statement is allowed and needs no comparison. The counters after the loop make
    // sure that this does not happen too often.
    if (!condensed && !inconsistent) continue;
    ++recognised;
    // Recognised but without nodes means that the pass decided the statement, either as holding
    // anyway or as impossible.
    if (nodes.empty()) ++decided;
    // Shows how the statement was required: a posted root must be nonzero, one with bounds of [0,
    // 0] must be 0. An indexOf with fixed bounds has its own value to match.
    const bool posted = root.isConstraint();
    std::vector<std::vector<std::int64_t>> orders;
    std::vector<std::int64_t> prefix;
    stransitions_test::listOrders(n, lo, hi, required, prefix, orders);
    for (const auto& order : orders) {
      const std::int64_t v = stransitions_test::evaluate(root, order);
      const bool holds = fixedIndex ? v == *fixedIndex : posted ? v != 0 : v == 0;
      // An inconsistent root starts at false, so the statement has to fail on every order. A
      // condensed root without nodes stays true, so the statement has to hold on every order.
      bool nodesHold = !inconsistent;
      for (const CPNodeTransitionCt* t : nodes) nodesHold = nodesHold && stransitions_test::transitionHolds(*t, order);
      std::string text;
      for (const std::int64_t e : order) text += " " + std::to_string(e);
      // Compares both directions at once: nodes that are too strict lose an order, nodes that are
      // too weak admit one. The message holds the whole trial and the order that differs.
      ASSERT_EQ(holds, nodesHold) << log.str() << " on order [" << text << " ]";
    }
  }
  // Without these limits the test would also pass if the passes recognised nothing at all.
  EXPECT_GT(recognised, 1000);
  EXPECT_GT(decided, 50);
}

// Through the environment: facts between values of the list become fixed
// position booleans of the engine; one about a value outside the list
// makes the model inconsistent.
TEST(STransitionsEnvironment, FactsReachTheEngineOrProveTheModelInconsistent) {
  using Builder = std::function<std::uint32_t(stransitions_test::ListModelSolver&)>;
  // One model and the boolean it should give in the engine. For first and last, the elements
  // checked come from the field first alone; second matters to the successor row.
  struct Row {
    const char* name;
    Builder build;
    int kind;  // 27 next, 28 first, 29 last
    std::uint32_t first;
    std::uint32_t second;
    std::int64_t value;
    // Whether the boolean surely exists. That is so when the list is full; with an open list the
    // element may be missing.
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
         // With the size left open, 1 may be out of the list, so the boolean has the value 1
         // without being surely present.
         return m.expression(op::kOr, {out, first});
       },
       28, 1, 1, 1, false, false},
      {"1 not first if in",
       [](stransitions_test::ListModelSolver& m) {
         const std::uint32_t in = m.expression(op::kContains, {m.list, m.constant(1)});
         const std::uint32_t notFirst =
             m.expression(op::kNeq, {m.expression(op::kIndexOf, {m.list, m.constant(1)}), m.constant(0)});
         // The inequality gives the same kind of boolean as the row above, but fixed to 0.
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
    stransitions_test::ListModelSolver s;
    // The environment belongs to s, so s must stay alive for as long as the reference and the
    // engine model are in use.
    SchedulingEnvironment& environment = s.close(row.build, row.full);
    ASSERT_EQ(environment.status(), SchedulingEnvironment::Detected) << row.name;
    ASSERT_FALSE(environment.taskModels().empty()) << row.name;
    // Looks at the first task model only, after the check above that there is one.
    const SModel& engine = *environment.taskModels().front().model;
    int found = 0;
    for (const SConstraint* c : engine.constraints) {
      // Picks the position booleans out of the constraints of the engine; the others are passed
      // over.
      const auto* e = dynamic_cast<const SBoolListPositionExpr*>(c);
      if (e == nullptr) continue;
      ++found;
      EXPECT_EQ(e->exprKind(), row.kind) << row.name;
      // The three types keep their elements under different names, so each is checked through its
      // own cast. In the successor type, a is the earlier element and b2 the later one.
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
      // Checked next to presence because a boolean that is not surely present could also be surely
      // absent, and the fact would then have no effect.
      EXPECT_FALSE(e->result->isAbsent()) << row.name;
      // Equal minimum and maximum show that the value is fixed, to 1 for a fact and to 0 for its
      // negation.
      EXPECT_EQ(e->result->getMin(), row.value) << row.name;
      EXPECT_EQ(e->result->getMax(), row.value) << row.name;
    }
    // Without this, a model that yields no position boolean would pass the loop unchecked. On
    // failure the scheduling trace is printed along with the name.
    EXPECT_GE(found, 1) << row.name << s.scheduling.received;
  }
  {
    stransitions_test::ListModelSolver s;
    // The list is full and holds 0, 1 and 2, so 7 can never follow 0. The contradiction must be
    // found during close(), and no task model is left.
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
      // The same equality as in the block before, now behind a guard that is never true because 7
      // cannot be a member.
      return m.expression(op::kIf, {both, m.next(0, 7), m.constant(1)});
    });
    EXPECT_EQ(environment.status(), SchedulingEnvironment::Detected) << s.scheduling.received;
    EXPECT_FALSE(environment.taskModels().empty());
  }
}

}  // namespace vorlan
