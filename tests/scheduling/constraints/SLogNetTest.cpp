/*
 * Checks the network that ties together the presence of optional variables. Each node stands for
 * "this variable is present" and offers a positive and a negative literal to a 2-SAT graph, while
 * variables already decided share two fixed nodes. Implications are added first, then the graph is
 * solved, and only after that does a decided presence spread, either through an explicit
 * notification or through the model's fix-point. A push that contradicts a variable marks it
 * failed and records it as the model's conflict. A randomised test compares the results with plain
 * reachability over the same implications.
 */
#include "scheduling/constraints/SLogNet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/engine/SFloatVars.h"
#include "scheduling/engine/SIntegerVars.h"
#include "scheduling/engine/SModel.h"
#include "scheduling/engine/STestModel.h"

namespace vorlan {

// The presence node of a variable: the one its constructor asked for, or a
// new one.
SLogNetNode* sLogNetTestNode(SModel& model, SIntegerVar& var) {
  SLogNetNode* node = var.logNetNode();
  // Creating a node unconditionally would give an undecided variable a second one, as
  // createIntegerNode does not look for an existing node.
  return node != nullptr ? node : model.logNet->createIntegerNode(var);
}

TEST(SLogNetTest, FreshNetworkHoldsTheTwoFixedNodesFirst) {
  SModel model;
  SLogNet& net = *model.logNet;
  // Both fixed nodes exist before any variable does, and their indices equal their positions in
  // the node list and in the graph.
  ASSERT_EQ(net.nodes.size(), 2u);
  EXPECT_EQ(net.nodes[0].get(), net.trueNode);
  EXPECT_EQ(net.nodes[1].get(), net.falseNode);
  ASSERT_EQ(net.graph.nodes().size(), 2u);
  EXPECT_EQ(net.graph.nodes()[0], net.trueNode);
  EXPECT_EQ(net.graph.nodes()[1], net.falseNode);
  EXPECT_EQ(net.trueNode->index, 0);
  EXPECT_EQ(net.falseNode->index, 1);
  EXPECT_FALSE(net.graph.solved());

  EXPECT_TRUE(net.trueNode->isTrue());
  EXPECT_FALSE(net.trueNode->isFalse());
  EXPECT_TRUE(net.falseNode->isFalse());
  EXPECT_FALSE(net.falseNode->isTrue());
  // A fixed node takes its own value only.
  EXPECT_TRUE(net.trueNode->setValue(true));
  // Refusal is reported through the return value; the node keeps its value, as the isTrue check on
  // the true node confirms.
  EXPECT_FALSE(net.trueNode->setValue(false));
  EXPECT_TRUE(net.falseNode->setValue(false));
  EXPECT_FALSE(net.falseNode->setValue(true));
  EXPECT_TRUE(net.trueNode->isTrue());
  EXPECT_EQ(net.trueNode->toString(), "true");
  EXPECT_EQ(net.falseNode->toString(), "false");
  EXPECT_EQ(net.print(false), "c0");
  // The verbose form lists relations, and a fresh network has none, so the text is empty and lacks
  // even the name.
  EXPECT_EQ(net.print(true), "");
}

TEST(SLogNetTest, DecidedVariablesGetTheFixedNodesAndOptionalOnesANewNode) {
  SModel model;
  SLogNet& net = *model.logNet;
  SIntegerRangeVar* present = model.createIntegerVar(false, 0, 3);
  SIntegerRangeVar* absent = model.createIntegerVar(true, 0, 3);
  // The presence has to be decided before the node is requested, since the choice of a fixed node
  // depends on the variable's state at that moment.
  absent->setAbsent();
  SFloatRangeVar* presentFloat = model.createFloatVar(false, 0.0, 1.0);
  SFloatRangeVar* absentFloat = model.createFloatVar(true, 0.0, 1.0);
  absentFloat->setAbsent();
  // Counted after the variables are built, because the optional ones may have received nodes in
  // their constructors. The requests that follow must then add none.
  const std::size_t before = net.nodes.size();

  EXPECT_EQ(net.createIntegerNode(*present), net.trueNode);
  EXPECT_EQ(net.createIntegerNode(*absent), net.falseNode);
  EXPECT_EQ(net.createIntegerNode(*model.getIntegerConstant(7)), net.trueNode);
  EXPECT_EQ(net.createIntegerNode(*model.absentInteger), net.falseNode);
  EXPECT_EQ(net.createFloatNode(*presentFloat), net.trueNode);
  EXPECT_EQ(net.createFloatNode(*absentFloat), net.falseNode);
  EXPECT_EQ(net.createFloatNode(*model.getFloatConstant(2.5)), net.trueNode);
  EXPECT_EQ(net.createFloatNode(*model.absentFloat), net.falseNode);
  EXPECT_EQ(net.nodes.size(), before);

  // An optional variable: a new node, appended to the list and the graph
  // (the variables ask for theirs when they are built).
  SIntegerBoolVar* b = model.createBoolVar(true, 0, 1);
  SLogNetNode* bNode = sLogNetTestNode(model, *b);
  // Exactly one node is added, whether the constructor made it or the helper did.
  ASSERT_EQ(net.nodes.size(), before + 1);
  SFloatRangeVar* f = model.createFloatVar(true, 0.0, 1.0);
  SLogNetNode* fNode = f->logNetNode() != nullptr ? f->logNetNode() : net.createFloatNode(*f);
  ASSERT_EQ(net.nodes.size(), before + 2);
  EXPECT_EQ(net.nodes[before].get(), bNode);
  EXPECT_EQ(net.nodes[before + 1].get(), fNode);
  EXPECT_EQ(net.graph.nodes().back(), fNode);
  EXPECT_EQ(fNode->index, bNode->index + 1);
  // A repeated request for the same undecided variable is not merged with the first: it appends
  // another node, which makes three since the count was taken.
  SLogNetNode* again = net.createIntegerNode(*b);
  EXPECT_NE(again, bNode);
  EXPECT_EQ(net.nodes.size(), before + 3);
  ASSERT_NE(bNode->positive, nullptr);
  EXPECT_EQ(bNode->positive->negation, bNode->negative);
  EXPECT_EQ(bNode->toString(), "p_" + b->print(false));
  EXPECT_EQ(fNode->toString(), "p_" + f->print(false));
}

TEST(SLogNetTest, VariableNodesReadAndSetThePresence) {
  SModel model;
  SLogNet& net = *model.logNet;
  struct Case {
    bool value;
    bool preset;       // decide the variable first
    bool presetValue;  // present when true
    bool answer;
  };
  // Both values are tried on an undecided variable, on one already decided the same way and on one
  // decided the opposite way. Only the last combination is refused.
  const std::vector<Case> cases = {
      {true, false, false, true},  {false, false, false, true}, {true, true, true, true},
      {false, true, false, true},  {true, true, false, false},  {false, true, true, false},
  };
  for (const Case& c : cases) {
    std::ostringstream label;
    label << "value " << c.value << " preset " << c.preset << " presetValue " << c.presetValue;
    SIntegerRangeVar* x = model.createIntegerVar(true, 0, 3);
    SFloatRangeVar* f = model.createFloatVar(true, 0.0, 3.0);
    SLogNetNode* xNode = net.createIntegerNode(*x);
    SLogNetNode* fNode = net.createFloatNode(*f);
    // An optional variable must not share the fixed node, or setting its presence would act on a
    // constant.
    ASSERT_NE(xNode, net.trueNode);
    EXPECT_FALSE(xNode->isTrue());
    EXPECT_FALSE(xNode->isFalse());
    if (c.preset) {
      if (c.presetValue) {
        x->setPresent();
        f->setPresent();
      } else {
        x->setAbsent();
        f->setAbsent();
      }
      EXPECT_EQ(xNode->isTrue(), c.presetValue) << label.str();
      EXPECT_EQ(xNode->isFalse(), !c.presetValue) << label.str();
      EXPECT_EQ(fNode->isTrue(), c.presetValue) << label.str();
      EXPECT_EQ(fNode->isFalse(), !c.presetValue) << label.str();
    }
    // Setting a node writes through to its variable. For value true on an absent variable the call
    // returns false and the variable becomes failed.
    EXPECT_EQ(xNode->setValue(c.value), c.answer) << label.str();
    EXPECT_EQ(fNode->setValue(c.value), c.answer) << label.str();
    EXPECT_EQ(x->isFailed(), !c.answer) << label.str();
    EXPECT_EQ(f->isFailed(), !c.answer) << label.str();
    // Presence is compared only when the value was accepted; after a refusal the variable is
    // failed and has no meaningful presence to read.
    if (c.answer) {
      EXPECT_EQ(x->isPresent(), c.value) << label.str();
      EXPECT_EQ(x->isAbsent(), !c.value) << label.str();
      EXPECT_EQ(f->isPresent(), c.value) << label.str();
    }
  }
}

TEST(SLogNetTest, NotifyPresenceDoesNothingBeforeTheGraphIsSolved) {
  SModel model;
  SIntegerBoolVar* a = model.createBoolVar(true, 0, 1);
  SIntegerBoolVar* b = model.createBoolVar(true, 0, 1);
  SLogNetNode* aNode = sLogNetTestNode(model, *a);
  SLogNetNode* bNode = sLogNetTestNode(model, *b);
  // The graph is deliberately left unsolved, so this implication is stored but not yet used for
  // pushing.
  model.logNet->graph.addImplication(aNode->positive, bNode->positive);
  a->setPresent();
  // True here means no contradiction was met, not that something was pushed: b stays undecided
  // although a implies it.
  EXPECT_TRUE(model.logNet->notifyPresence(aNode));
  EXPECT_FALSE(b->isPresent());
  EXPECT_FALSE(b->isAbsent());
  // A null node is accepted and counts as nothing to do.
  EXPECT_TRUE(model.logNet->notifyPresence(nullptr));
}

TEST(SLogNetTest, VerbosePrintListsTheRelationsOfTheSolvedGraph) {
  SModel model;
  SIntegerBoolVar* a = model.createBoolVar(true, 0, 1);
  SIntegerBoolVar* b = model.createBoolVar(true, 0, 1);
  SIntegerBoolVar* c = model.createBoolVar(true, 0, 1);
  SLogNetNode* aNode = sLogNetTestNode(model, *a);
  SLogNetNode* bNode = sLogNetTestNode(model, *b);
  SLogNetNode* cNode = sLogNetTestNode(model, *c);
  Sat2& graph = model.logNet->graph;
  // The two implications form the chain a => b => not c. The three variables print as v9, v10 and
  // v11 because a fresh model already holds 9 objects.
  graph.addImplication(aNode->positive, bNode->positive);
  graph.addImplication(bNode->positive, cNode->negative);
  ASSERT_TRUE(graph.solve());
  // 12 objects: two blanks after "c0"; relations as the graph condenses them.
  std::vector<Sat2::Lit*> from;
  std::vector<Sat2::Lit*> to;
  std::vector<bool> equivalence;
  // The expected text follows the graph's own relation order, so the test does not depend on it.
  // The two searches at the end pin down the relations that must appear.
  graph.collectRelations(from, to, equivalence);
  ASSERT_FALSE(from.empty());
  std::string expected;
  for (std::size_t k = 0; k < from.size(); ++k) {
    // Relations after the first start on a new line with an " L " prefix; the first gets no prefix
    // from the network itself.
    if (k > 0) expected += "\n L ";
    expected += "c0  " + from[k]->toString() + (equivalence[k] ? " == " : " => ") + to[k]->toString();
  }
  EXPECT_EQ(model.logNet->print(true), expected);
  EXPECT_NE(expected.find("p_v9 => p_v10"), std::string::npos) << expected;
  EXPECT_NE(expected.find("p_v10 => !p_v11"), std::string::npos) << expected;
}

TEST(SLogNetTest, NetworkPrintPaddingAlignsNames) {
  SModel model;
  EXPECT_EQ(sPrintPadding(model, 0), " ");  // 9 objects: one digit each
  // Ninety-one distinct constants on top of the 9 initial objects make 100. The padding is one
  // blank plus the digits the index lacks compared with the object count, not with the largest
  // index: index 99 gets 1 + (3 - 2) = 2 blanks and index 0 gets 1 + (3 - 1) = 3.
  for (int i = 0; i < 91; ++i) model.getIntegerConstant(i);
  EXPECT_EQ(sPrintPadding(model, 0), "   ");  // 100 objects
  EXPECT_EQ(sPrintPadding(model, 42), "  ");
  EXPECT_EQ(sPrintPadding(model, 99), "  ");
}

// Oracle: solving decides every literal that its own negation implies
// (and what that literal implies); after an open presence is decided and
// pushed through the solved graph, exactly the literals reachable from the
// decided ones hold.
TEST(SLogNetTest, NotifyPresenceMatchesReachabilityOnRandomGraphs) {
  std::mt19937 rng(20261229);
  int checked = 0;
  for (int instance = 0; instance < 300; ++instance) {
    // Between 2 and 7 variables and between 0 and 2n implications, small enough for the oracle to
    // search from every literal.
    const int n = 2 + static_cast<int>(rng() % 6);
    const int m = static_cast<int>(rng() % (2 * n + 1));
    SModel model;
    std::vector<SIntegerBoolVar*> vars;
    std::vector<SLogNetNode*> nodes;
    for (int i = 0; i < n; ++i) {
      vars.push_back(model.createBoolVar(true, 0, 1));
      nodes.push_back(sLogNetTestNode(model, *vars.back()));
    }
    // Literal 2i: variable i present; 2i + 1: absent.
    auto lit = [&](int l) { return (l % 2 == 0) ? nodes[l / 2]->positive : nodes[l / 2]->negative; };
    // The oracle keeps its own copy of the implications, indexed by literal number, so it shares
    // no code with the graph under test.
    std::vector<std::vector<int>> arcs(static_cast<std::size_t>(2 * n));
    std::ostringstream text;
    text << "n=" << n << " implications:";
    for (int k = 0; k < m; ++k) {
      const int p = static_cast<int>(rng() % (2 * n));
      const int q = static_cast<int>(rng() % (2 * n));
      model.logNet->graph.addImplication(lit(p), lit(q));
      arcs[static_cast<std::size_t>(p)].push_back(q);
      // Each implication also holds in contrapositive form, and flipping the lowest bit negates a
      // literal. For 0 => 3 (variable 0 present, variable 1 absent) this adds 2 => 1: variable 1
      // present, variable 0 absent.
      arcs[static_cast<std::size_t>(q ^ 1)].push_back(p ^ 1);
      text << " " << p << "=>" << q;
    }
    auto reach = [&](int from) {
      std::vector<char> seen(static_cast<std::size_t>(2 * n), 0);
      std::vector<int> stack = {from};
      // Marking a literal when it is pushed, not when it is popped, keeps it from being stacked
      // twice and ends the search on cycles. The start literal counts as reached.
      seen[static_cast<std::size_t>(from)] = 1;
      while (!stack.empty()) {
        const int l = stack.back();
        stack.pop_back();
        for (int next : arcs[static_cast<std::size_t>(l)]) {
          if (seen[static_cast<std::size_t>(next)] == 0) {
            seen[static_cast<std::size_t>(next)] = 1;
            stack.push_back(next);
          }
        }
      }
      return seen;
    };
    bool contradictory = false;
    for (int i = 0; i < n; ++i) {
      // A set of two-literal implications has no solution exactly when some variable's two
      // literals reach each other. One direction alone only forces a value.
      contradictory = contradictory || (reach(2 * i)[static_cast<std::size_t>(2 * i + 1)] != 0 &&
                                        reach(2 * i + 1)[static_cast<std::size_t>(2 * i)] != 0);
    }
    const bool solved = model.logNet->graph.solve();
    ASSERT_EQ(solved, !contradictory) << text.str();
    // Unsolvable instances end here, as there is no consistent state to compare.
    if (!solved) continue;

    // Solving decides what a literal forces by implying its own negation,
    // with everything that follows from it.
    std::vector<char> expected(static_cast<std::size_t>(2 * n), 0);
    auto addReach = [&](int from) {
      const std::vector<char> r = reach(from);
      for (std::size_t l = 0; l < r.size(); ++l) expected[l] = static_cast<char>(expected[l] | r[l]);
    };
    for (int l = 0; l < 2 * n; ++l) {
      // A literal is forced when its negation leads to it. With the single implication 1 => 0,
      // assuming variable 0 absent yields present, so literal 0 is decided along with all it
      // reaches.
      if (reach(l ^ 1)[static_cast<std::size_t>(l)] != 0) addReach(l);
    }
    // The lambda reads the expected table by reference, so the second call sees the literals added
    // after the push. It also demands that undecided variables stay undecided, which catches
    // pushes that go too far.
    auto checkState = [&](const std::string& when) {
      for (int i = 0; i < n; ++i) {
        SIntegerBoolVar* v = vars[static_cast<std::size_t>(i)];
        EXPECT_EQ(v->isPresent(), expected[static_cast<std::size_t>(2 * i)] != 0) << text.str() << when << i;
        EXPECT_EQ(v->isAbsent(), expected[static_cast<std::size_t>(2 * i + 1)] != 0) << text.str() << when << i;
        EXPECT_FALSE(v->isFailed()) << text.str() << when << i;
      }
    };
    checkState(" after solving, var ");

    std::vector<int> open;
    for (int l = 0; l < 2 * n; ++l) {
      // Both literals of a variable must be undecided; if either is expected, its presence is
      // already fixed.
      if (expected[static_cast<std::size_t>(l)] == 0 && expected[static_cast<std::size_t>(l ^ 1)] == 0) {
        open.push_back(l);
      }
    }
    // Solving may have decided every variable, which leaves nothing to push and would make the
    // modulo below divide by zero.
    if (open.empty()) continue;
    const int decided = open[rng() % open.size()];
    text << " decided " << decided;
    SIntegerBoolVar* x = vars[static_cast<std::size_t>(decided / 2)];
    if (decided % 2 == 0) {
      x->setPresent();
    } else {
      x->setAbsent();
    }
    // An open literal reaches no contradiction (it would have been decided).
    ASSERT_TRUE(model.logNet->notifyPresence(nodes[static_cast<std::size_t>(decided / 2)])) << text.str();
    addReach(decided);
    checkState(" after the push, var ");
    ++checked;
  }
  // Guards against a hollow pass: more than 100 of the 300 instances must get as far as the push.
  EXPECT_GT(checked, 100);
}

TEST(SLogNetTest, NotifyPresenceReportsAContradictionWithAVariable) {
  SModel model;
  SIntegerBoolVar* a = model.createBoolVar(true, 0, 1);
  SIntegerBoolVar* b = model.createBoolVar(true, 0, 1);
  SLogNetNode* aNode = sLogNetTestNode(model, *a);
  SLogNetNode* bNode = sLogNetTestNode(model, *b);
  model.logNet->graph.addImplication(aNode->positive, bNode->positive);
  ASSERT_TRUE(model.logNet->graph.solve());
  // b absent without being pushed, then a present: the push must fail on b.
  b->setAbsent();
  a->setPresent();
  EXPECT_FALSE(model.logNet->notifyPresence(aNode));
  // The conflict lands on b, the variable the push reached, and not on a, whose decision started
  // it.
  EXPECT_TRUE(b->isFailed());
  EXPECT_EQ(model.conflict, b);
}

// Through the fix-point: a variable whose presence is decided notifies, and
// its node pushes the decision to the variables it implies.
TEST(SLogNetTest, TheFixPointCarriesPresenceThroughTheNetwork) {
  SModel model;
  SIntegerRangeVar* a = model.createIntegerVar(true, 0, 5);
  SIntegerBoolVar* b = model.createBoolVar(true, 0, 1);
  SFloatRangeVar* f = model.createFloatVar(true, 0.0, 2.0);
  // No implication mentions this variable, so it must still be undecided after the propagation.
  SIntegerRangeVar* unrelated = model.createIntegerVar(true, 0, 5);
  Sat2& graph = model.logNet->graph;
  // The nodes are used directly below, so the test requires the constructors of optional variables
  // to have created them.
  ASSERT_NE(a->logNetNode(), nullptr);
  ASSERT_NE(b->logNetNode(), nullptr);
  ASSERT_NE(f->logNetNode(), nullptr);
  // a present => b present; b present => f absent.
  graph.addImplication(a->logNetNode()->positive, b->logNetNode()->positive);
  graph.addImplication(b->logNetNode()->positive, f->logNetNode()->negative);
  ASSERT_TRUE(graph.solve());
  // Opening comes after solving. From here on, deciding a variable is enough to trigger
  // propagation, and the test makes no notification call of its own.
  stest::openForPropagation(model);

  a->setPresent();
  EXPECT_EQ(model.conflict, nullptr);
  EXPECT_TRUE(b->isPresent());
  EXPECT_TRUE(f->isAbsent());
  EXPECT_FALSE(unrelated->isPresenceFixed());

  // From the saved state again: f present forces b, then a, absent.
  ASSERT_TRUE(model.propagateFromScratch(false));
  EXPECT_FALSE(b->isPresenceFixed());
  f->setPresent();
  EXPECT_EQ(model.conflict, nullptr);
  // These follow from the contrapositives: f present rules out b, and b absent rules out a,
  // although only the forward implications were added.
  EXPECT_TRUE(b->isAbsent());
  EXPECT_TRUE(a->isAbsent());
}

}  // namespace vorlan
