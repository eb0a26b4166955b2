/*
 * Checks the network that links the presences of variables: each node has a positive and a
 * negative literal in an implication graph. The tests post relations between literals, solve the
 * graph, decide a presence and look at what reaches the other variables, either through
 * notifyPresence or through the model's own propagation. Order matters, because relations must be
 * posted before solving, while pushes have an effect only after it. Two random tests compare the
 * network with reachability in a plain list of arcs, kept beside it, where each implication is
 * stored together with its contrapositive.
 */
#include "scheduling/constraints/networks/SLogNet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SIntervalViews.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"

namespace vorlan {

// The presence node of a variable: the one its constructor asked for, or a
// new one.
SLogNetNode* sLogNetTestNode(SModel& model, SIntegerVar& var) {
  // The existing node has to be preferred, because createIntegerNode makes another node for an
  // open variable each time it is called.
  SLogNetNode* node = var.logNetNode();
  return node != nullptr ? node : model.logNet->createIntegerNode(var);
}

// The same for an interval, bound to the interval as its constructor binds
// the node it makes.
SLogNetNode* sLogNetTestIntervalNode(SModel& model, SIntervalVar& var) {
  // Storing the node in the variable makes later calls return the same one.
  if (var.logNode == nullptr) var.logNode = model.logNet->createIntervalNode(var);
  return var.logNode;
}

TEST(SLogNetTest, FreshNetworkHoldsTheTwoFixedNodesFirst) {
  SModel model;
  SLogNet& net = *model.logNet;
  // Then the node of the model's absent interval, made optional and then
  // absent when the model is built.
  ASSERT_EQ(net.nodes.size(), 3u);
  EXPECT_EQ(net.nodes[0].get(), net.trueNode);
  EXPECT_EQ(net.nodes[1].get(), net.falseNode);
  // The graph has its own node list in the same order as the network's, and a node's index is its
  // position there.
  ASSERT_EQ(net.graph.nodes().size(), 3u);
  EXPECT_EQ(net.graph.nodes()[0], net.trueNode);
  EXPECT_EQ(net.graph.nodes()[1], net.falseNode);
  EXPECT_EQ(net.trueNode->index, 0);
  EXPECT_EQ(net.falseNode->index, 1);
  EXPECT_EQ(net.nodes[2].get(), model.absentInterval->logNode);
  EXPECT_TRUE(net.nodes[2]->isInterval());
  EXPECT_TRUE(net.nodes[2]->isFalse());
  // Still unsolved, so relations can be added.
  EXPECT_FALSE(net.graph.solved());

  EXPECT_TRUE(net.trueNode->isTrue());
  EXPECT_FALSE(net.trueNode->isFalse());
  EXPECT_TRUE(net.falseNode->isFalse());
  EXPECT_FALSE(net.falseNode->isTrue());
  // A fixed node takes its own value only.
  EXPECT_TRUE(net.trueNode->setValue(true));
  // A refused value is reported by the return code alone; the node keeps its value, as the check
  // on trueNode below shows.
  EXPECT_FALSE(net.trueNode->setValue(false));
  EXPECT_TRUE(net.falseNode->setValue(false));
  EXPECT_FALSE(net.falseNode->setValue(true));
  EXPECT_TRUE(net.trueNode->isTrue());
  EXPECT_EQ(net.trueNode->toString(), "true");
  EXPECT_EQ(net.falseNode->toString(), "false");
  // The short print is the network's name. The verbose one lists relations, and without any it is
  // empty.
  EXPECT_EQ(net.print(false), "c0");
  EXPECT_EQ(net.print(true), "");
}

TEST(SLogNetTest, DecidedVariablesGetTheFixedNodesAndOptionalOnesANewNode) {
  SModel model;
  SLogNet& net = *model.logNet;
  SIntegerRangeVar* present = model.createIntegerVar(false, 0, 3);
  SIntegerRangeVar* absent = model.createIntegerVar(true, 0, 3);
  absent->setAbsent();
  SFloatRangeVar* presentFloat = model.createFloatVar(false, 0.0, 1.0);
  SFloatRangeVar* absentFloat = model.createFloatVar(true, 0.0, 1.0);
  absentFloat->setAbsent();
  // Counted after the variables are made, since optional ones may have asked for nodes while they
  // were built.
  const std::size_t before = net.nodes.size();

  // Decided presences share the two fixed nodes, so none of the calls below makes the list grow.
  // Constants count as present, and the model's absent variables as absent.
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
  ASSERT_EQ(net.nodes.size(), before + 1);
  SFloatRangeVar* f = model.createFloatVar(true, 0.0, 1.0);
  // The float counterpart of the helper above: use the node made at construction, or create one.
  SLogNetNode* fNode = f->logNetNode() != nullptr ? f->logNetNode() : net.createFloatNode(*f);
  ASSERT_EQ(net.nodes.size(), before + 2);
  EXPECT_EQ(net.nodes[before].get(), bNode);
  EXPECT_EQ(net.nodes[before + 1].get(), fNode);
  EXPECT_EQ(net.graph.nodes().back(), fNode);
  EXPECT_EQ(fNode->index, bNode->index + 1);
  // createIntegerNode does not look for an earlier node: asked again for b, it appends a third
  // entry. Callers that want one node per variable must check logNetNode first.
  SLogNetNode* again = net.createIntegerNode(*b);
  EXPECT_NE(again, bNode);
  EXPECT_EQ(net.nodes.size(), before + 3);
  ASSERT_NE(bNode->positive, nullptr);
  // The two literals of a node refer to each other as negations.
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
    // What setValue should return.
    bool answer;
  };
  // An open presence accepts either value. A decided one accepts the value it already has and
  // refuses the opposite.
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
      // The nodes read the variable's state directly, so a presence decided on the variable shows
      // up without any push.
      EXPECT_EQ(xNode->isTrue(), c.presetValue) << label.str();
      EXPECT_EQ(xNode->isFalse(), !c.presetValue) << label.str();
      EXPECT_EQ(fNode->isTrue(), c.presetValue) << label.str();
      EXPECT_EQ(fNode->isFalse(), !c.presetValue) << label.str();
    }
    EXPECT_EQ(xNode->setValue(c.value), c.answer) << label.str();
    EXPECT_EQ(fNode->setValue(c.value), c.answer) << label.str();
    // A refusal also marks the variable as failed; an accepted value does not.
    EXPECT_EQ(x->isFailed(), !c.answer) << label.str();
    EXPECT_EQ(f->isFailed(), !c.answer) << label.str();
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
  model.logNet->graph.addImplication(aNode->positive, bNode->positive);
  a->setPresent();
  // The answer is true, meaning no contradiction, although nothing has been pushed: b stays open
  // in spite of the implication.
  EXPECT_TRUE(model.logNet->notifyPresence(aNode));
  EXPECT_FALSE(b->isPresent());
  EXPECT_FALSE(b->isAbsent());
  // A variable without a node can be passed on as null and counts as no contradiction.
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
  graph.addImplication(aNode->positive, bNode->positive);
  graph.addImplication(bNode->positive, cNode->negative);
  ASSERT_TRUE(graph.solve());
  // 12 objects: two blanks after "c0"; relations as the graph condenses them.
  std::vector<Sat2::Lit*> from;
  std::vector<Sat2::Lit*> to;
  std::vector<bool> equivalence;
  // The expected text is built from the relations the graph reports, so the test doesn't fix their
  // order.
  graph.collectRelations(from, to, equivalence);
  ASSERT_FALSE(from.empty());
  std::string expected;
  for (std::size_t k = 0; k < from.size(); ++k) {
    // Every relation after the first starts on a new line with its own prefix.
    if (k > 0) expected += "\n L ";
    expected += "c0  " + from[k]->toString() + (equivalence[k] ? " == " : " => ") + to[k]->toString();
  }
  EXPECT_EQ(model.logNet->print(true), expected);
  // A new model already holds nine objects, so the three variables are named v9, v10 and v11.
  EXPECT_NE(expected.find("p_v9 => p_v10"), std::string::npos) << expected;
  EXPECT_NE(expected.find("p_v10 => !p_v11"), std::string::npos) << expected;
}

TEST(SLogNetTest, NetworkPrintPaddingAlignsNames) {
  SModel model;
  EXPECT_EQ(sPrintPadding(model, 0), " ");  // 9 objects: one digit each
  // Nine objects plus 91 constants make 100. The padding is the digits of the object count minus
  // the digits of the index, plus one: 3 - 1 + 1 = 3 for index 0, and 3 - 2 + 1 = 2 for 42 and 99.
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
    // From 2 to 7 variables and up to 2n implications. This keeps the graphs small and gives
    // contradictory, partly decided and fully open ones.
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
    std::vector<std::vector<int>> arcs(static_cast<std::size_t>(2 * n));
    std::ostringstream text;
    text << "n=" << n << " implications:";
    for (int k = 0; k < m; ++k) {
      const int p = static_cast<int>(rng() % (2 * n));
      const int q = static_cast<int>(rng() % (2 * n));
      model.logNet->graph.addImplication(lit(p), lit(q));
      arcs[static_cast<std::size_t>(p)].push_back(q);
      // An implication also holds reversed between the negations, and l ^ 1 is the negation of l.
      // For 0=>3, variable 0 present implies variable 1 absent, so the arc 2=>1 is added as well:
      // variable 1 present implies variable 0 absent.
      arcs[static_cast<std::size_t>(q ^ 1)].push_back(p ^ 1);
      text << " " << p << "=>" << q;
    }
    // Depth-first search over the arcs. The starting literal counts as reached, which lets
    // addReach mark a literal together with its consequences.
    auto reach = [&](int from) {
      std::vector<char> seen(static_cast<std::size_t>(2 * n), 0);
      std::vector<int> stack = {from};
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
      // The relations can't all hold exactly when some variable's two literals reach each other:
      // either choice then forces the opposite.
      contradictory = contradictory || (reach(2 * i)[static_cast<std::size_t>(2 * i + 1)] != 0 &&
                                        reach(2 * i + 1)[static_cast<std::size_t>(2 * i)] != 0);
    }
    const bool solved = model.logNet->graph.solve();
    ASSERT_EQ(solved, !contradictory) << text.str();
    if (!solved) continue;

    // Solving decides what a literal forces by implying its own negation,
    // with everything that follows from it.
    std::vector<char> expected(static_cast<std::size_t>(2 * n), 0);
    auto addReach = [&](int from) {
      const std::vector<char> r = reach(from);
      for (std::size_t l = 0; l < r.size(); ++l) expected[l] = static_cast<char>(expected[l] | r[l]);
    };
    // If the negation of l leads to l, then l must hold. A posted 1=>0, absent implies present,
    // makes variable 0 present as soon as the graph is solved.
    for (int l = 0; l < 2 * n; ++l) {
      if (reach(l ^ 1)[static_cast<std::size_t>(l)] != 0) addReach(l);
    }
    auto checkState = [&](const std::string& when) {
      for (int i = 0; i < n; ++i) {
        SIntegerBoolVar* v = vars[static_cast<std::size_t>(i)];
        // Both directions are compared, so a presence decided without reason fails the test just
        // as a missed one does.
        EXPECT_EQ(v->isPresent(), expected[static_cast<std::size_t>(2 * i)] != 0) << text.str() << when << i;
        EXPECT_EQ(v->isAbsent(), expected[static_cast<std::size_t>(2 * i + 1)] != 0) << text.str() << when << i;
        EXPECT_FALSE(v->isFailed()) << text.str() << when << i;
      }
    };
    checkState(" after solving, var ");

    std::vector<int> open;
    for (int l = 0; l < 2 * n; ++l) {
      // Open literals are those not expected to hold whose negation isn't expected either. Each
      // open variable thus appears twice, once for each way of deciding it.
      if (expected[static_cast<std::size_t>(l)] == 0 && expected[static_cast<std::size_t>(l ^ 1)] == 0) {
        open.push_back(l);
      }
    }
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
    // The decision adds its consequences to what solving had already fixed; nothing that held
    // before is withdrawn.
    addReach(decided);
    checkState(" after the push, var ");
    ++checked;
  }
  // Contradictory and fully decided instances are skipped above, so this makes sure that enough of
  // the 300 reach the push.
  EXPECT_GT(checked, 100);
}

TEST(SLogNetTest, NotifyPresenceReportsAContradictionWithAVariable) {
  SModel model;
  SIntegerBoolVar* a = model.createBoolVar(true, 0, 1);
  SIntegerBoolVar* b = model.createBoolVar(true, 0, 1);
  SLogNetNode* aNode = sLogNetTestNode(model, *a);
  SLogNetNode* bNode = sLogNetTestNode(model, *b);
  model.logNet->graph.addImplication(aNode->positive, bNode->positive);
  // The graph must be solved first, or the push below would do nothing and answer true.
  ASSERT_TRUE(model.logNet->graph.solve());
  // b absent without being pushed, then a present: the push must fail on b.
  b->setAbsent();
  a->setPresent();
  EXPECT_FALSE(model.logNet->notifyPresence(aNode));
  EXPECT_TRUE(b->isFailed());
  // The conflict names the variable that could not take the implied value, not the one whose
  // decision was pushed.
  EXPECT_EQ(model.conflict, b);
}

// Through the fix-point: a variable whose presence is decided notifies, and
// its node pushes the decision to the variables it implies.
TEST(SLogNetTest, TheFixPointCarriesPresenceThroughTheNetwork) {
  SModel model;
  SIntegerRangeVar* a = model.createIntegerVar(true, 0, 5);
  SIntegerBoolVar* b = model.createBoolVar(true, 0, 1);
  SFloatRangeVar* f = model.createFloatVar(true, 0.0, 2.0);
  SIntegerRangeVar* unrelated = model.createIntegerVar(true, 0, 5);
  Sat2& graph = model.logNet->graph;
  ASSERT_NE(a->logNetNode(), nullptr);
  ASSERT_NE(b->logNetNode(), nullptr);
  ASSERT_NE(f->logNetNode(), nullptr);
  // a present => b present; b present => f absent.
  graph.addImplication(a->logNetNode()->positive, b->logNetNode()->positive);
  graph.addImplication(b->logNetNode()->positive, f->logNetNode()->negative);
  ASSERT_TRUE(graph.solve());
  stest::openForPropagation(model);

  // notifyPresence is not called here. Once the model is open for propagation, setting a presence
  // carries it on: a makes b present, and b makes f absent.
  a->setPresent();
  EXPECT_EQ(model.conflict, nullptr);
  EXPECT_TRUE(b->isPresent());
  EXPECT_TRUE(f->isAbsent());
  EXPECT_FALSE(unrelated->isPresenceFixed());

  // From the saved state again: f present forces b, then a, absent.
  ASSERT_TRUE(model.propagateFromScratch(false));
  // The earlier decisions are undone: b is open again, while the solved relations remain.
  EXPECT_FALSE(b->isPresenceFixed());
  // Now the contrapositives do the work: f present excludes b, and without b there can be no a.
  f->setPresent();
  EXPECT_EQ(model.conflict, nullptr);
  EXPECT_TRUE(b->isAbsent());
  EXPECT_TRUE(a->isAbsent());
}

TEST(SLogNetTest, NodesAnswerTheirKind) {
  SModel model;
  SLogNet& net = *model.logNet;
  SLogNetNode* integer = net.createIntegerNode(*model.createIntegerVar(true, 0, 3));
  SLogNetNode* real = net.createFloatNode(*model.createFloatVar(true, 0.0, 1.0));
  struct Case {
    const SLogNetNode* node;
    bool isInteger;
    bool isFloat;
    bool isInterval;
  };
  const std::vector<Case> cases = {
      {net.trueNode, false, false, false},
      {net.falseNode, false, false, false},
      {integer, true, false, false},
      {real, false, true, false},
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    EXPECT_EQ(cases[k].node->isInteger(), cases[k].isInteger) << k;
    EXPECT_EQ(cases[k].node->isFloat(), cases[k].isFloat) << k;
    EXPECT_EQ(cases[k].node->isInterval(), cases[k].isInterval) << k;
  }
}

TEST(SLogNetTest, PostingCountsRelationsAndSkipsALiteralWithItself) {
  SModel model;
  SLogNet& net = *model.logNet;
  SIntegerBoolVar* a = model.createBoolVar(true, 0, 1);
  SIntegerBoolVar* b = model.createBoolVar(true, 0, 1);
  SLogNetNode* aNode = sLogNetTestNode(model, *a);
  SLogNetNode* bNode = sLogNetTestNode(model, *b);
  // The flag gives the presence that the literal states: true for the positive literal, false for
  // the negative one.
  EXPECT_EQ(SLogNet::literal(aNode, true), aNode->positive);
  EXPECT_EQ(SLogNet::literal(aNode, false), aNode->negative);

  // A literal related to itself says nothing, so the call answers false and leaves the counters
  // alone.
  EXPECT_FALSE(net.addImplication(aNode->positive, aNode->positive));
  EXPECT_FALSE(net.addEquivalence(bNode->negative, bNode->negative));
  EXPECT_EQ(model.logicalImplyCount, 0);
  EXPECT_EQ(model.logicalEquivCount, 0);
  EXPECT_TRUE(net.addImplication(aNode->positive, bNode->negative));
  EXPECT_TRUE(net.addImplication(aNode->positive, bNode->negative));  // counted again
  // The counters follow the accepted calls, not the distinct relations. An equivalence goes into
  // its own counter and adds nothing to the implications.
  EXPECT_EQ(model.logicalImplyCount, 2);
  EXPECT_TRUE(net.addEquivalence(aNode->negative, bNode->positive));
  EXPECT_EQ(model.logicalEquivCount, 1);
  EXPECT_EQ(model.logicalImplyCount, 2);

  ASSERT_TRUE(net.graph.solve());
  EXPECT_TRUE(net.equivalent(*a, *a));
  EXPECT_TRUE(net.nodesEquivalent(aNode, aNode));
  // a == !b: a's absence is b's presence.
  EXPECT_TRUE(net.graph.equivalent(aNode->negative, bNode->positive));
  // equivalent and implies speak about two presences. Here a is tied to the absence of b, so both
  // answers are no while the two variables are open.
  EXPECT_FALSE(net.equivalent(*a, *b));
  EXPECT_FALSE(net.implies(*a, *b));
  try {
    // After solving, a post must throw. ADD_FAILURE catches a call that returns normally, and the
    // text tells which kind of post was refused.
    net.addImplication(aNode->positive, bNode->positive);
    ADD_FAILURE() << "no error after solving";
  } catch (const SError& error) {
    EXPECT_STREQ(error.what(), "The logical network is solved: no implication can be added to it.");
  }
  try {
    net.addEquivalence(aNode->positive, bNode->positive);
    ADD_FAILURE() << "no error after solving";
  } catch (const SError& error) {
    EXPECT_STREQ(error.what(), "The logical network is solved: no equivalence can be added to it.");
  }
  // The refused posts are not counted.
  EXPECT_EQ(model.logicalImplyCount, 2);
  EXPECT_EQ(model.logicalEquivCount, 1);
}

// Decided presences answer first, whatever the graph holds.
TEST(SLogNetTest, ImpliesAnswersDecidedPresencesFirst) {
  enum State { Open = 0, Present = 1, Absent = 2 };
  struct Case {
    State a;
    State b;
    bool linked;  // a => b in the graph
    bool implies;
  };
  // A present b or an absent a makes the implication true, and this is decided first. Otherwise an
  // absent b or a present a makes it false. With both open the graph answers, as in the last two
  // kinds of case.
  const std::vector<Case> cases = {
      {Open, Present, false, true},  {Present, Present, false, true}, {Absent, Present, false, true},
      {Open, Absent, false, false},  {Present, Absent, false, false}, {Absent, Absent, false, true},
      {Absent, Open, false, true},   {Present, Open, false, false},   {Open, Open, false, false},
      {Open, Open, true, true},
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    SModel model;
    SLogNet& net = *model.logNet;
    SIntegerRangeVar* a = model.createIntegerVar(true, 0, 5);
    SIntegerRangeVar* b = model.createIntegerVar(true, 0, 5);
    // Linked only when both are open, so in the other cases the answer must come from the decided
    // states.
    if (c.linked) net.addImplication(a->logNetNode()->positive, b->logNetNode()->positive);
    if (c.a == Present) a->setPresent();
    if (c.a == Absent) a->setAbsent();
    if (c.b == Present) b->setPresent();
    if (c.b == Absent) b->setAbsent();
    // Answered before solving from the decided states, and after it.
    if (c.a != Open || c.b != Open) {
      EXPECT_EQ(net.implies(*a, *b), c.implies) << "case " << k << " before solving";
      EXPECT_EQ(net.nodeImplies(a->logNetNode(), b->logNetNode()), c.implies) << "case " << k;
    }
    // The open pairs are asked only after this, because their answer needs the solved graph.
    ASSERT_TRUE(net.graph.solve()) << "case " << k;
    EXPECT_EQ(net.implies(*a, *b), c.implies) << "case " << k;
    EXPECT_EQ(net.nodeImplies(a->logNetNode(), b->logNetNode()), c.implies) << "case " << k;
  }
  // A present variable without a node, an open one without a node.
  SModel model;
  SLogNet& net = *model.logNet;
  SIntegerRangeVar* fixedPresence = model.createIntegerVar(false, 0, 5);
  SIntegerRangeVar* open = model.createIntegerVar(true, 0, 5);
  // A mandatory variable gets no node at construction, so implies has to read its presence from
  // the variable itself.
  ASSERT_EQ(fixedPresence->logNetNode(), nullptr);
  ASSERT_TRUE(net.graph.solve());
  EXPECT_TRUE(net.implies(*open, *fixedPresence));
  // That fixedPresence is present tells nothing about the open variable.
  EXPECT_FALSE(net.implies(*fixedPresence, *open));
  // A null node has no known presence, so the answer is no, whichever side it is on.
  EXPECT_FALSE(net.nodeImplies(nullptr, open->logNetNode()));
  EXPECT_FALSE(net.nodeImplies(open->logNetNode(), nullptr));
  EXPECT_TRUE(net.nodeImplies(open->logNetNode(), open->logNetNode()));
  // Everything implies the true node, and the false node implies everything. True doesn't imply an
  // open node, though.
  EXPECT_TRUE(net.nodeImplies(open->logNetNode(), net.trueNode));
  EXPECT_TRUE(net.nodeImplies(net.falseNode, open->logNetNode()));
  EXPECT_FALSE(net.nodeImplies(net.trueNode, open->logNetNode()));
  EXPECT_FALSE(net.nodesEquivalent(nullptr, open->logNetNode()));
}

// Oracle: on random graphs posted through the network, the implication and
// equivalence queries between presences equal reachability in the posted
// graph, read on the current state (after solving, then after one more
// presence is decided and pushed).
TEST(SLogNetTest, QueriesMatchReachabilityOnRandomGraphsOfIntegersAndIntervals) {
  std::mt19937 rng(4242);
  int checkedOpen = 0;
  for (int instance = 0; instance < 300; ++instance) {
    const int n = 2 + static_cast<int>(rng() % 6);
    const int m = static_cast<int>(rng() % (2 * n + 1));
    SModel model;
    SLogNet& net = *model.logNet;
    // Integer variables and intervals mixed; an interval's slot in vars is
    // null.
    std::vector<SIntegerRangeVar*> vars;
    std::vector<SIntervalVar*> intervals;
    std::vector<SLogNetNode*> nodes;
    for (int i = 0; i < n; ++i) {
      // About one in three is an interval. The three vectors stay parallel: at each index one of
      // vars and intervals is null, and nodes is filled.
      if (rng() % 3 == 0) {
        vars.push_back(nullptr);
        intervals.push_back(model.createIntervalVar(true, 0, 5, 0, 10, 1, 4));
        nodes.push_back(sLogNetTestIntervalNode(model, *intervals.back()));
      } else {
        vars.push_back(model.createIntegerVar(true, 0, 3));
        intervals.push_back(nullptr);
        nodes.push_back(vars.back()->logNetNode());
      }
    }
    auto lit = [&](int l) { return SLogNet::literal(nodes[static_cast<std::size_t>(l / 2)], l % 2 == 0); };
    std::vector<std::vector<int>> arcs(static_cast<std::size_t>(2 * n));
    std::ostringstream text;
    text << "n=" << n << " relations:";
    int implications = 0;
    int equivalences = 0;
    // Stores an implication with its contrapositive, so that reach sees the same consequences as
    // the graph.
    auto addArc = [&](int p, int q) {
      arcs[static_cast<std::size_t>(p)].push_back(q);
      arcs[static_cast<std::size_t>(q ^ 1)].push_back(p ^ 1);
    };
    for (int k = 0; k < m; ++k) {
      const int p = static_cast<int>(rng() % (2 * n));
      const int q = static_cast<int>(rng() % (2 * n));
      if (rng() % 4 == 0) {
        const bool added = net.addEquivalence(lit(p), lit(q));
        // Only a literal paired with itself is refused. A literal and its own negation are a valid
        // relation: 0=>1 forces variable 0 absent.
        EXPECT_EQ(added, p != q) << text.str();
        if (added) {
          ++equivalences;
          addArc(p, q);
          // An equivalence is two implications, one each way, but raises its counter by one.
          addArc(q, p);
        }
        text << " " << p << "==" << q;
      } else {
        const bool added = net.addImplication(lit(p), lit(q));
        EXPECT_EQ(added, p != q) << text.str();
        if (added) {
          ++implications;
          addArc(p, q);
        }
        text << " " << p << "=>" << q;
      }
    }
    EXPECT_EQ(model.logicalImplyCount, implications) << text.str();
    EXPECT_EQ(model.logicalEquivCount, equivalences) << text.str();
    auto reach = [&](int from) {
      std::vector<char> seen(static_cast<std::size_t>(2 * n), 0);
      std::vector<int> stack = {from};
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
    if (!net.graph.solve()) continue;  // contradictions are the other oracle's
    // Truth of a literal in the current state: 1 true, 0 false, -1 open.
    auto truth = [&](int l) {
      const SLogNetNode* node = nodes[static_cast<std::size_t>(l / 2)];
      const bool present = node->isTrue();
      const bool absent = node->isFalse();
      if (!present && !absent) return -1;
      // The literal is true when the presence it states is the actual one: an odd literal states
      // absence, so it is 0 on a present variable and 1 on an absent one.
      return (l % 2 == 0) == present ? 1 : 0;
    };
    auto check = [&](const std::string& when) {
      for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
          const int p = 2 * i;
          const int q = 2 * j;
          bool expected;
          // The order of these tests matters: with both absent, the implication is true because p
          // is false, although q is false too.
          if (truth(q) == 1 || truth(p) == 0) {
            expected = true;
          } else if (truth(q) == 0 || truth(p) == 1) {
            expected = false;
          } else {
            expected = reach(p)[static_cast<std::size_t>(q)] != 0;
            // Counts the queries that only the graph can answer, so that the check at the end
            // shows the test did more than read decided states.
            ++checkedOpen;
          }
          const SIntegerRangeVar* a = vars[static_cast<std::size_t>(i)];
          const SIntegerRangeVar* b = vars[static_cast<std::size_t>(j)];
          const SLogNetNode* na = nodes[static_cast<std::size_t>(i)];
          const SLogNetNode* nb = nodes[static_cast<std::size_t>(j)];
          if (a != nullptr && b != nullptr) {
            // implies takes integer variables, so pairs with an interval are checked through their
            // nodes alone.
            EXPECT_EQ(net.implies(*a, *b), expected) << text.str() << when << i << " => " << j;
          }
          EXPECT_EQ(net.nodeImplies(na, nb), expected) << text.str() << when << i << " => " << j;
          bool same;
          if (truth(p) >= 0 || truth(q) >= 0) {
            // An open literal has truth -1, so a decided presence and an open one come out as not
            // equivalent, and two decided ones are equivalent when they agree.
            same = truth(p) == truth(q);
          } else {
            // Two open presences are equivalent when each reaches the other.
            same = reach(p)[static_cast<std::size_t>(q)] != 0 && reach(q)[static_cast<std::size_t>(p)] != 0;
          }
          if (a != nullptr && b != nullptr) {
            EXPECT_EQ(net.equivalent(*a, *b), same) << text.str() << when << i << " == " << j;
          }
          if (truth(p) < 0 && truth(q) < 0) {
            // Nodes are compared only while both presences are open; for decided ones the test
            // looks at equivalent on the variables.
            EXPECT_EQ(net.nodesEquivalent(na, nb), same) << text.str() << when << i << " == " << j;
          }
        }
      }
    };
    check(" after solving: ");
    std::vector<int> open;
    for (int i = 0; i < n; ++i) {
      if (truth(2 * i) < 0) open.push_back(i);
    }
    if (open.empty()) continue;
    const int decided = open[rng() % open.size()];
    const bool present = rng() % 2 == 0;
    text << " decided " << decided << (present ? " present" : " absent");
    // Exactly one of these two is set, so a null x means that the decision goes to the interval.
    SIntegerRangeVar* x = vars[static_cast<std::size_t>(decided)];
    SIntervalVar* itv = intervals[static_cast<std::size_t>(decided)];
    if (x != nullptr) {
      if (present) {
        x->setPresent();
      } else {
        x->setAbsent();
      }
    } else if (present) {
      itv->setPresent();
    } else {
      itv->setAbsent();
    }
    // Setting the presence changes that variable; this call pushes it through the graph. An open
    // presence leads to no contradiction, so it must answer true.
    ASSERT_TRUE(net.notifyPresence(nodes[static_cast<std::size_t>(decided)])) << text.str();
    check(" after the push: ");
  }
  EXPECT_GT(checkedOpen, 1000);
}

TEST(SLogNetTest, NodesPrintThePresenceViewOnceMade) {
  SModel model;
  SLogNet& net = *model.logNet;
  SIntegerRangeVar* x = model.createIntegerVar(true, 0, 3);
  SIntegerBoolVar* b = model.createBoolVar(true, 0, 1);
  SIntegerEnumVar* e = model.createEnumVar(true, 0, 3);
  SFloatRangeVar* f = model.createFloatVar(true, 0.0, 1.0);
  // The three integer classes go through the same checks by way of their base class.
  const std::vector<std::pair<SIntegerVar*, SLogNetNode*>> integers = {
      {x, x->logNetNode()}, {b, b->logNetNode()}, {e, e->logNetNode()}};
  for (const auto& [var, node] : integers) {
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->toString(), "p_" + var->print(false));
    // Asking for the view makes it. From then on the node prints the view's own name, which has to
    // stay the same text as before.
    SIntegerVar* view = var->presenceVar();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(node->toString(), view->print(false));
  }
  ASSERT_NE(f->logNetNode(), nullptr);
  EXPECT_EQ(f->logNetNode()->toString(), "p_" + f->print(false));
  SIntegerVar* fView = f->presenceVar();
  EXPECT_EQ(f->logNetNode()->toString(), fView->print(false));

  // The verbose print names the literals the same way.
  net.addEquivalence(x->logNetNode()->positive, b->logNetNode()->negative);
  ASSERT_TRUE(net.graph.solve());
  // The presence views print as "p_" and their variable's name.
  const std::string px = x->presenceVar()->print(false);
  const std::string pb = b->presenceVar()->print(false);
  EXPECT_EQ(px, "p_" + x->print(false));
  // Computed after the views are made, because the padding depends on the number of objects in the
  // model.
  const std::string head = "c0" + sPrintPadding(model, 0);
  // One equivalence prints as two relations, itself and the one between the negations: x == !b is
  // followed by !x == b.
  EXPECT_EQ(net.print(true), head + px + " == !" + pb + "\n L " + head + "!" + px + " == " + pb);
}

TEST(SLogNetTest, AttachSetsTheActiveFlagAndCompactKeepsTheNetwork) {
  SModel model;
  SLogNet& net = *model.logNet;
  const std::size_t before = net.nodes.size();
  SIntegerRangeVar* a = model.createIntegerVar(true, 0, 3);
  SIntegerRangeVar* b = model.createIntegerVar(true, 0, 3);
  net.addImplication(a->logNetNode()->positive, b->logNetNode()->positive);
  // Posting a relation does not set the flag; attach does.
  EXPECT_FALSE(net.active);
  net.attach();
  EXPECT_TRUE(net.active);
  // Compacting before the solve and releasing the listeners after it must lose no node and no
  // relation, and the direction of the implication must survive too.
  net.compact();
  ASSERT_TRUE(net.graph.solve());
  net.releaseListeners();
  EXPECT_EQ(net.nodes.size(), before + 2);
  EXPECT_TRUE(net.implies(*a, *b));
  EXPECT_FALSE(net.implies(*b, *a));
  EXPECT_EQ(net.print(true), "c0" + sPrintPadding(model, 0) + "p_" + a->print(false) + " => p_" + b->print(false));
}

TEST(SLogNetTest, IntervalNodesReadAndSetThePresence) {
  SModel model;
  SLogNet& net = *model.logNet;
  SIntervalVar* present = model.createIntervalVar(false, 0, 10, 0, 20, 1, 5);
  SIntervalVar* absent = model.createIntervalVar(true, 0, 10, 0, 20, 1, 5);
  absent->setAbsent();
  const std::size_t before = net.nodes.size();
  // As with integers, a decided interval gets a shared fixed node and the list doesn't grow.
  EXPECT_EQ(net.createIntervalNode(*present), net.trueNode);
  EXPECT_EQ(net.createIntervalNode(*absent), net.falseNode);
  EXPECT_EQ(net.nodes.size(), before);

  struct Case {
    bool value;
    bool preset;
    bool presetValue;
    bool answer;
  };
  const std::vector<Case> cases = {
      {true, false, false, true},  {false, false, false, true}, {true, true, true, true},
      {false, true, false, true},  {true, true, false, false},  {false, true, true, false},
  };
  for (const Case& c : cases) {
    std::ostringstream label;
    label << "value " << c.value << " preset " << c.preset << " presetValue " << c.presetValue;
    SIntervalVar* x = model.createIntervalVar(true, 0, 10, 0, 20, 1, 5);
    SLogNetNode* node = sLogNetTestIntervalNode(model, *x);
    // An open interval needs a node of its own; a shared fixed node would refuse one of the two
    // values below.
    ASSERT_NE(node, net.trueNode);
    ASSERT_NE(node, net.falseNode);
    EXPECT_TRUE(node->isInterval());
    EXPECT_FALSE(node->isInteger());
    EXPECT_FALSE(node->isFloat());
    EXPECT_FALSE(node->isTrue());
    EXPECT_FALSE(node->isFalse());
    if (c.preset) {
      if (c.presetValue) {
        x->setPresent();
      } else {
        x->setAbsent();
      }
      EXPECT_EQ(node->isTrue(), c.presetValue) << label.str();
      EXPECT_EQ(node->isFalse(), !c.presetValue) << label.str();
    }
    // The same rule as for integers and floats: the opposite of a decided presence is refused, and
    // the interval is then marked as failed.
    EXPECT_EQ(node->setValue(c.value), c.answer) << label.str();
    EXPECT_EQ(x->isFailed(), !c.answer) << label.str();
    if (c.answer) {
      EXPECT_EQ(x->isPresent(), c.value) << label.str();
      EXPECT_EQ(x->isAbsent(), !c.value) << label.str();
    }
  }
}

// An equivalence between an interval without a presence view and the
// absence of an integer variable; the interval's view, once made, names it.
TEST(SLogNetTest, VerbosePrintOfAnIntervalEquivalentToAnAbsence) {
  SModel model;
  SLogNet& net = *model.logNet;
  SIntervalVar* a = model.createIntervalVar(true, 0, 10, 0, 20, 1, 5);
  SIntegerRangeVar* x = model.createIntegerVar(true, 0, 3);
  SLogNetNode* aNode = sLogNetTestIntervalNode(model, *a);
  EXPECT_EQ(aNode->toString(), "p_" + a->print(false));
  // a is present exactly when x is absent. Such a relation between an interval and an integer goes
  // through their nodes.
  EXPECT_TRUE(net.addEquivalence(aNode->positive, x->logNetNode()->negative));
  ASSERT_TRUE(net.graph.solve());
  const std::string head = "c0" + sPrintPadding(model, 0);
  const std::string pa = "p_" + a->print(false);
  const std::string px = "p_" + x->print(false);
  const std::string text = net.print(true);
  // The relation reads from the literal of the earlier node.
  const std::string first = text.substr(0, text.find('\n'));
  // Which node comes first depends on when each was created, so both readings are accepted: a ==
  // !x, or x == !a, which says the same.
  if (aNode->index < x->logNetNode()->index) {
    EXPECT_EQ(first, head + pa + " == !" + px) << text;
  } else {
    EXPECT_EQ(first, head + px + " == !" + pa) << text;
  }
  EXPECT_TRUE(net.nodesEquivalent(aNode, aNode));
  EXPECT_TRUE(net.graph.equivalent(aNode->positive, x->logNetNode()->negative));

  // Deciding the interval decides the integer through the network.
  stest::openForPropagation(model);
  // The equivalence works as an implication here: a present makes x absent, without a call to
  // notifyPresence.
  a->setPresent();
  EXPECT_EQ(model.conflict, nullptr);
  EXPECT_TRUE(x->isAbsent());

  // A second model, with no relations, shows the change of name on its own: once the view is made,
  // the interval's node prints the view's name.
  SModel other;
  SIntervalVar* b = other.createIntervalVar(true, 0, 10, 0, 20, 1, 5);
  SLogNetNode* bNode = sLogNetTestIntervalNode(other, *b);
  SIntegerVar* view = b->presenceVar();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(bNode->toString(), view->print(false));
}

}  // namespace vorlan
