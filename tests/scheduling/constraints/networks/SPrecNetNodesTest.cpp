/*
 * Exercises the nodes and arcs of a precedence network against real models, comparing what each
 * reports with hand-computed bounds, lengths, activity and printed text. Nodes stand for integer
 * variables, for the starts and ends of intervals, or for nothing but their own bounds. An arc
 * from u to v with length d demands u + d <= v, and may push forward into v or backward into u
 * depending on its class and on the presence of its ends. The cases follow one order: create
 * variables, obtain their nodes, let the network own an arc, register it between two node indices,
 * and attach it where listeners or implications matter. The variables, the network, the logical
 * graph and the listeners are all reached through one model, so the tests build a model of their
 * own.
 */
#include "scheduling/constraints/networks/SPrecNetNodes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SIntervalViews.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SValues.h"

namespace vorlan {

namespace sprecnodestest {

// The three presence states of an arc's end, in the order of the activity
// tables below.
inline constexpr int kPresentEnd = 0;
// The three values double as base-3 digits: the activity strings are indexed by 3 * source +
// target, so renumbering a state would silently change which character a case reads.
inline constexpr int kOptionalEnd = 1;
inline constexpr int kAbsentEnd = 2;

// Yields the word for trace messages. The state indexes the array directly with no range check, so
// it must be 0, 1 or 2.
inline const char* endStateName(int state) {
  static constexpr std::array<const char*, 3> kNames = {"present", "optional", "absent"};
  return kNames[static_cast<std::size_t>(state)];
}

// An integer variable over [0, 10] in the given state, with its node in the
// model's precedence network.
inline SPrecNetNode* integerNodeIn(SModel& model, int state) {
  // Optional and absent ends both start as optional variables, because absence is reached through
  // setAbsent and a present variable would fail there instead of becoming absent.
  SIntegerRangeVar* var = model.createIntegerVar(state != kPresentEnd, 0, 10);
  if (state == kAbsentEnd) var->setAbsent();
  // The node does not come with the variable. This call makes it on first use and hands back the
  // same one afterwards.
  return var->ensurePrecNetNode();
}

// The kinds of node an arc end can be.
inline constexpr int kIntegerEnd = 0;
// The kinds are also digits: the big loop below packs a source kind and a target kind into one
// number from 0 to 8.
inline constexpr int kStartEnd = 1;
inline constexpr int kEndEnd = 2;

// Has the same contract as endStateName: kind must be 0, 1 or 2, since nothing checks the index.
inline const char* endKindName(int kind) {
  static constexpr std::array<const char*, 3> kNames = {"integer", "start", "end"};
  return kNames[static_cast<std::size_t>(kind)];
}

// An interval (start [0, 10], length [2, 5]) in the given state.
inline SIntervalVar* intervalIn(SModel& model, int state) {
  // The arguments are the optional flag, then the start, end and length ranges. The end limit of
  // 20 is loose here, because the start and length already hold the end to at most 10 + 5 = 15.
  SIntervalVar* var = model.createIntervalVar(state != kPresentEnd, 0, 10, 0, 20, 2, 5);
  if (state == kAbsentEnd) var->setAbsent();
  return var;
}

// Makes a new variable on each call, so two ends obtained here never belong to the same interval
// and their presences are independent.
inline SPrecNetNode* nodeIn(SModel& model, int kind, int state) {
  if (kind == kIntegerEnd) return integerNodeIn(model, state);
  SIntervalVar* var = intervalIn(model, state);
  // The cast fixes the type of the conditional expression, and endNode converts to it, so callers
  // see one node type for every kind.
  return kind == kStartEnd ? static_cast<SPrecNetNode*>(var->startNode) : var->endNode;
}

// Registers the arc between the two nodes.
inline SPrecNetArc* linkArc(SModel& model, SPrecNetArc* arc, SPrecNetNode* source, SPrecNetNode* target) {
  // The graph works with node indices, while the arc object must already be owned by the network.
  // Linking each arc right after it is adopted keeps the owned list and the graph's list in the
  // same order.
  model.precNet->network.addArc(source->index(), target->index(), arc);
  return arc;
}

// One row of the expectation table. The row holds a factory rather than an arc, because an arc
// belongs to one network and each combination of ends gets a new model.
struct ArcClassCase {
  const char* name;
  std::function<SPrecNetArc*(SPrecNet&)> make;
  std::int64_t delay;
  bool equalityLink;
  bool listed;
  // Activity by (source state, target state): character 3 * source + target
  // of the string, '1' active, '0' not.
  const char* forward;
  // Read with the same index as forward. For a present source and an absent target the index is 3
  // * 0 + 2 = 2, the third character.
  const char* backward;
};

// Binds constructor arguments now and builds the arc later. The lambda captures copies, so the
// factory can outlive this call and be run repeatedly, each run giving a new arc owned by the
// network passed in.
template <class A, class... Args>
std::function<SPrecNetArc*(SPrecNet&)> makeArc(Args... args) {
  return [=](SPrecNet& net) { return net.adoptArc(std::make_unique<A>(args...)); };
}

// In the rows, the first template flag matches equalityLink and the second matches listed. The
// positional classes take no flags and are expected to be listed. The delay column repeats the
// constructor argument, so the two must be edited together.
inline std::vector<ArcClassCase> constantArcClassCases() {
  // Full arcs push both ways whatever their ends; on-source arcs only push
  // back into a source that may exist; on-target arcs only forward into a
  // target that may exist; general arcs without implications push into
  // one end only when the other one is present.
  constexpr const char* kAll = "111111111";
  // Marks a direction in which the class never pushes, whatever the states of the ends.
  constexpr const char* kNone = "000000000";
  // The last three characters are those with source digit 2, so an absent source gives '0' and a
  // present or optional one gives '1'.
  constexpr const char* kSourceNotAbsent = "111111000";
  // Every third character has target digit 2, so an absent target gives '0' whatever the source
  // is.
  constexpr const char* kTargetNotAbsent = "110110110";
  // Only the first three characters, source digit 0, are active. An optional source is not enough
  // for a general arc to push forward.
  constexpr const char* kSourcePresent = "111000000";
  // The active indices 0, 3 and 6 are those with target digit 0, that is, a present target.
  constexpr const char* kTargetPresent = "100100100";
  return {
      {"FullArc<0,0>", makeArc<SPrecNetFullArc<false, false>>(), 0, false, false, kAll, kAll},
      {"FullArc<0,1>", makeArc<SPrecNetFullArc<false, true>>(), 0, false, true, kAll, kAll},
      {"FullCstArc<0,0>", makeArc<SPrecNetFullCstArc<false, false>>(std::int64_t{4}), 4, false, false, kAll, kAll},
      {"FullCstArc<0,1>", makeArc<SPrecNetFullCstArc<false, true>>(std::int64_t{-7}), -7, false, true, kAll, kAll},
      {"OnSourceArc<0,0>", makeArc<SPrecNetOnSourceArc<false, false>>(), 0, false, false, kNone, kSourceNotAbsent},
      {"OnSourceArc<1,0>", makeArc<SPrecNetOnSourceArc<true, false>>(), 0, true, false, kNone, kSourceNotAbsent},
      {"OnSourceCstArc<0,0>", makeArc<SPrecNetOnSourceCstArc<false, false>>(std::int64_t{2}), 2, false, false, kNone,
       kSourceNotAbsent},
      {"OnTargetArc<0,0>", makeArc<SPrecNetOnTargetArc<false, false>>(), 0, false, false, kTargetNotAbsent, kNone},
      {"OnTargetArc<0,1>", makeArc<SPrecNetOnTargetArc<false, true>>(), 0, false, true, kTargetNotAbsent, kNone},
      {"OnTargetArc<1,0>", makeArc<SPrecNetOnTargetArc<true, false>>(), 0, true, false, kTargetNotAbsent, kNone},
      {"OnTargetCstArc<0,0>", makeArc<SPrecNetOnTargetCstArc<false, false>>(std::int64_t{-1}), -1, false, false,
       kTargetNotAbsent, kNone},
      {"GeneralArc<0,0>", makeArc<SPrecNetGeneralArc<false, false>>(), 0, false, false, kSourcePresent,
       kTargetPresent},
      {"GeneralArc<0,1>", makeArc<SPrecNetGeneralArc<false, true>>(), 0, false, true, kSourcePresent,
       kTargetPresent},
      {"GeneralArc<1,0>", makeArc<SPrecNetGeneralArc<true, false>>(), 0, true, false, kSourcePresent,
       kTargetPresent},
      {"GeneralCstArc<0,1>", makeArc<SPrecNetGeneralCstArc<false, true>>(std::int64_t{9}), 9, false, true,
       kSourcePresent, kTargetPresent},
      {"PosArc", makeArc<SPrecNetPosArc>(), 0, false, true, kAll, kAll},
      {"PosCstArc", makeArc<SPrecNetPosCstArc>(std::int64_t{-3}), -3, false, true, kAll, kAll},
  };
}

}  // namespace sprecnodestest

using sprecnodestest::ArcClassCase;

// Each table row is run over 9 pairs of kinds and 9 pairs of states, 81 combinations, so a rule
// that holds for integer nodes but not for interval nodes shows up with its exact ends in the
// trace.
TEST(SPrecNetNodes, ConstantArcClassesOverEveryPresenceOfTheirEnds) {
  for (const ArcClassCase& c : sprecnodestest::constantArcClassCases()) {
    // k / 3 is the kind of the source, k % 3 that of the target.
    for (int k = 0; k < 9; ++k) {
      for (int s = 0; s < 3; ++s) {
        for (int t = 0; t < 3; ++t) {
          SCOPED_TRACE(std::string(c.name) + " from a " + sprecnodestest::endStateName(s) + " " +
                       sprecnodestest::endKindName(k / 3) + " source to a " + sprecnodestest::endStateName(t) + " " +
                       sprecnodestest::endKindName(k % 3) + " target");
          // A new model per combination keeps the presence states and arcs of one case from
          // reaching the next.
          SModel model;
          SPrecNetNode* source = sprecnodestest::nodeIn(model, k / 3, s);
          SPrecNetNode* target = sprecnodestest::nodeIn(model, k % 3, t);
          SPrecNetArc* arc = sprecnodestest::linkArc(model, c.make(*model.precNet), source, target);
          // Must match the layout of the table. An optional source (1) with an absent target (2)
          // reads character 3 * 1 + 2 = 5, which is '1' in kSourceNotAbsent and '0' in
          // kTargetNotAbsent.
          const auto at = static_cast<std::size_t>(3 * s + t);
          // Activity is read before any attach, so the general arcs show what presence alone
          // allows, without the flags that implications would add.
          EXPECT_EQ(arc->isForwardActive(), c.forward[at] == '1');
          EXPECT_EQ(arc->isBackwardActive(), c.backward[at] == '1');
          EXPECT_EQ(arc->length(), c.delay);
          EXPECT_EQ(arc->isEqualityLink(), c.equalityLink);
          EXPECT_EQ(arc->isListed(), c.listed);
          // A constant delay fits exactly the bounds at or above it.
          EXPECT_FALSE(arc->restrictLength(c.delay - 1));
          EXPECT_TRUE(arc->restrictLength(c.delay));
          EXPECT_TRUE(arc->restrictLength(c.delay + 1));
          EXPECT_TRUE(arc->restrictLength(kSPlusInf));
          EXPECT_FALSE(arc->restrictLength(kSMinusInf));
          // Reading the length again shows that the refused bounds above left the constant delay
          // as it was.
          EXPECT_EQ(arc->length(), c.delay);
          EXPECT_EQ(arc->source(), source);
          EXPECT_EQ(arc->target(), target);
        }
      }
    }
  }
}

// An empty node has no variable behind it, so it is present for good. setPresent succeeds
// trivially, while setAbsent is refused and leaves the node present rather than marking it.
TEST(SPrecNetNodes, EmptyNodeKeepsItsOwnBoundsAndFailsOnceTheyCross) {
  SPrecNetEmptyNode node(0, 10);
  EXPECT_TRUE(node.isPresent());
  EXPECT_FALSE(node.isAbsent());
  EXPECT_TRUE(node.setPresent());
  EXPECT_FALSE(node.setAbsent());
  EXPECT_FALSE(node.isAbsent());
  // With no presence literal to offer, the node returns null here, and code that looks for
  // implications between two ends has to allow for that.
  EXPECT_EQ(node.logicNode(), nullptr);
  EXPECT_FALSE(node.isInteger() || node.isInterval() || node.isStart() || node.isEnd());
  EXPECT_TRUE(node.isLinkedToInterval());

  // Narrowing inside the bounds succeeds; a weaker bound changes nothing.
  EXPECT_TRUE(node.setMin(3));
  EXPECT_TRUE(node.setMin(1));
  EXPECT_TRUE(node.setMax(8));
  EXPECT_TRUE(node.setMax(9));
  EXPECT_EQ(node.min(), 3);
  EXPECT_EQ(node.max(), 8);
  // Raising the minimum to exactly the maximum leaves the single value 8, which is still sound.
  // Failure starts only when the minimum passes the maximum.
  EXPECT_TRUE(node.setMin(8));
  EXPECT_EQ(node.min(), 8);

  // Crossing: the bound is taken, the node fails and never changes again.
  EXPECT_FALSE(node.setMax(5));
  EXPECT_EQ(node.max(), 5);
  EXPECT_FALSE(node.setMin(20));
  EXPECT_FALSE(node.setMax(1));
  // On a sound node a weaker bound such as 0 would be accepted without effect. Here the answer is
  // false, because it reports the state of the node and not the merit of the bound.
  EXPECT_FALSE(node.setMin(0));
  EXPECT_EQ(node.min(), 8);
  EXPECT_EQ(node.max(), 5);
}

// Bounds may already be crossed at construction. The constructor keeps them as given, and the
// first setter call answers false even for a bound that would otherwise tighten the node.
TEST(SPrecNetNodes, EmptyNodeWithCrossedBoundsIgnoresEverySetter) {
  SPrecNetEmptyNode node(5, 3);
  EXPECT_FALSE(node.setMin(7));
  EXPECT_FALSE(node.setMax(1));
  EXPECT_EQ(node.min(), 5);
  EXPECT_EQ(node.max(), 3);
}

TEST(SPrecNetNodes, EmptyNodeInTheNetworkPrintsItsIndexAndTurnsAContradictionIntoAConflict) {
  SModel model;
  SPrecNet& net = *model.precNet;
  // One node more, so that the index is not 0.
  model.createIntegerVar(false, 0, 1)->ensurePrecNetNode();
  // The size is taken before the insertion, so it is the index that the new node must receive both
  // in the owned list and in the graph.
  const auto position = static_cast<std::uint32_t>(net.nodes.size());
  ASSERT_GT(position, 0U);
  net.nodes.push_back(std::make_unique<SPrecNetEmptyNode>(2, 4));
  // The raw pointer stays valid if the vector grows later, because the vector moves the owning
  // pointers and not the nodes they own.
  SPrecNetNode* empty = net.nodes.back().get();
  // addNode hands out the next index of the graph, which equals the position in net.nodes only if
  // the two lists grow together. A push without this call would shift the indices of later nodes.
  EXPECT_EQ(net.network.addNode(empty), position);
  EXPECT_EQ(empty->toString(), "empty_" + std::to_string(position));
  // An optional variable can absorb a contradiction by becoming absent. This node has no such way
  // out, so the contradiction is passed on as a conflict.
  EXPECT_FALSE(empty->onInconsistent());
  EXPECT_FALSE(empty->isIgnored());
  // The temporal network reads and writes the node's own bounds.
  EXPECT_EQ(empty->lowerBound(), 2);
  EXPECT_EQ(empty->upperBound(), 4);
  EXPECT_TRUE(empty->setLowerBound(3));
  EXPECT_EQ(empty->min(), 3);
}

// Follows one variable from having no node, through the lazy creation of the node, to narrowing
// and failure through it. Node and variable show the same bounds at each step, because the node
// works on the variable.
TEST(SPrecNetNodes, IntegerNodeReadsAndNarrowsItsVariable) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(false, -5, 20);
  // Measured after the variable is created but before its node is asked for, which shows that
  // creating the variable adds nothing to the network.
  const std::size_t position = model.precNet->nodes.size();
  EXPECT_EQ(x->precNetNode(), nullptr);
  SPrecNetNode* node = x->ensurePrecNetNode();
  ASSERT_NE(node, nullptr);
  // A second request must return the same node. A duplicate would split the arcs of one variable
  // over two nodes, and the size check below would see it.
  EXPECT_EQ(x->ensurePrecNetNode(), node);
  EXPECT_EQ(x->precNetNode(), node);
  ASSERT_EQ(model.precNet->nodes.size(), position + 1);
  EXPECT_EQ(model.precNet->nodes[position].get(), node);
  EXPECT_EQ(model.precNet->network.nodes().size(), position + 1);
  EXPECT_EQ(node->index(), position);

  EXPECT_TRUE(node->isInteger());
  EXPECT_FALSE(node->isInterval() || node->isStart() || node->isEnd());
  EXPECT_TRUE(node->isLinkedToInterval());
  EXPECT_EQ(node->model(), &model);
  // A variable that was created present has no presence literal, so there is no logical node to
  // return.
  EXPECT_EQ(node->logicNode(), nullptr);
  EXPECT_EQ(node->toString(), x->print(false));
  EXPECT_EQ(node->group, -1);

  EXPECT_TRUE(node->isPresent());
  EXPECT_EQ(node->min(), -5);
  EXPECT_EQ(node->max(), 20);
  EXPECT_TRUE(node->setMin(2));
  EXPECT_TRUE(node->setMax(12));
  EXPECT_EQ(x->getMin(), 2);
  EXPECT_EQ(x->getMax(), 12);
  // A setter answers whether the variable is still sound, not whether it
  // changed.
  EXPECT_TRUE(node->setMin(0));
  EXPECT_TRUE(node->setPresent());
  EXPECT_EQ(x->getMin(), 2);

  // A present variable cannot absorb crossing bounds.
  EXPECT_FALSE(node->setMin(13));
  EXPECT_TRUE(x->isFailed());
  // The bound 15 is weaker than the maximum and would succeed on a sound variable, so the false
  // answer comes from the earlier failure.
  EXPECT_FALSE(node->setMax(15));
}

// The optional counterpart of the crossing case: contradictory bounds decide that the variable is
// absent, and the setter still answers true because absence is a sound outcome.
TEST(SPrecNetNodes, OptionalIntegerNodeBecomesAbsentOnCrossingBounds) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(true, 0, 10);
  SPrecNetNode* node = x->ensurePrecNetNode();
  EXPECT_FALSE(node->isPresent());
  EXPECT_FALSE(node->isAbsent());
  // The node hands out the variable's own logical node, so implications recorded for the variable
  // are seen by arcs on the node.
  EXPECT_EQ(node->logicNode(), x->logNetNode());
  EXPECT_NE(node->logicNode(), nullptr);
  EXPECT_FALSE(node->isIgnored());

  EXPECT_TRUE(node->setMax(4));
  // The range is [0, 4] after the line above, so a minimum of 5 empties it and the variable turns
  // absent instead of failing.
  EXPECT_TRUE(node->setMin(5));
  EXPECT_TRUE(node->isAbsent());
  EXPECT_TRUE(node->isIgnored());
  EXPECT_FALSE(x->isFailed());
  // An absent node takes no more bounds and cannot come back.
  EXPECT_TRUE(node->setMin(8));
  // Presence contradicts the absence already decided. This is a real conflict, and unlike the
  // crossing bounds it fails the variable.
  EXPECT_FALSE(node->setPresent());
  EXPECT_TRUE(x->isFailed());
}

// onInconsistent is the reaction to a contradiction found at a node. Its answer tells the caller
// whether the search state is still sound: true when the variable could become absent, false when
// it was present and has now failed.
TEST(SPrecNetNodes, OptionalIntegerNodeAbsorbsAContradiction) {
  SModel model;
  SIntegerRangeVar* optional = model.createIntegerVar(true, 0, 10);
  SIntegerRangeVar* present = model.createIntegerVar(false, 0, 10);
  SPrecNetNode* optionalNode = optional->ensurePrecNetNode();
  SPrecNetNode* presentNode = present->ensurePrecNetNode();
  EXPECT_TRUE(optionalNode->onInconsistent());
  EXPECT_TRUE(optional->isAbsent());
  EXPECT_FALSE(presentNode->onInconsistent());
  EXPECT_TRUE(present->isFailed());
}

// Pins the exact class each factory picks, together with the flags and length that follow from it,
// and the two-step life of an arc: owned by the network first, placed between nodes afterwards.
TEST(SPrecNetNodes, FactoriesMakeThePlainClassForAZeroDelayAndAppendTheArc) {
  struct FactoryCase {
    const char* name;
    std::function<SPrecNetArc*(SPrecNet&)> make;
    // A type_info object cannot be copied, so the row keeps a reference. The objects named by
    // typeid live until the program ends, so the reference cannot dangle.
    const std::type_info& type;
    std::int64_t length;
    bool equalityLink;
    bool listed;
  };
  // Delays of zero and nonzero values are paired where a factory takes a delay, since zero selects
  // the class without a stored constant. addFullArcOpposite(3) keeps the length 3 as passed and
  // does not negate it.
  const std::vector<FactoryCase> cases = {
      {"addFullArc(0)", [](SPrecNet& n) { return n.addFullArc(0); }, typeid(SPrecNetFullArc<false, false>), 0,
       false, false},
      {"addFullArc(5)", [](SPrecNet& n) { return n.addFullArc(5); }, typeid(SPrecNetFullCstArc<false, false>), 5,
       false, false},
      {"addFullListedArc(0)", [](SPrecNet& n) { return n.addFullListedArc(0); },
       typeid(SPrecNetFullArc<false, true>), 0, false, true},
      {"addFullListedArc(-2)", [](SPrecNet& n) { return n.addFullListedArc(-2); },
       typeid(SPrecNetFullCstArc<false, true>), -2, false, true},
      {"addFullArcOpposite(3)", [](SPrecNet& n) { return n.addFullArcOpposite(3); },
       typeid(SPrecNetFullCstArc<false, true>), 3, false, true},
      {"addGeneralArc(0)", [](SPrecNet& n) { return n.addGeneralArc(0); }, typeid(SPrecNetGeneralArc<false, true>),
       0, false, true},
      {"addGeneralArc(8)", [](SPrecNet& n) { return n.addGeneralArc(8); },
       typeid(SPrecNetGeneralCstArc<false, true>), 8, false, true},
      {"addGeneralEqualityArc", [](SPrecNet& n) { return n.addGeneralEqualityArc(); },
       typeid(SPrecNetGeneralArc<true, false>), 0, true, false},
      {"newGeneralArc", [](SPrecNet& n) { return n.newGeneralArc(); }, typeid(SPrecNetGeneralArc<true, false>), 0,
       true, false},
      {"addGeneralInternalArc", [](SPrecNet& n) { return n.addGeneralInternalArc(); },
       typeid(SPrecNetGeneralArc<false, false>), 0, false, false},
      {"addOnTargetListedArc", [](SPrecNet& n) { return n.addOnTargetListedArc(); },
       typeid(SPrecNetOnTargetArc<false, true>), 0, false, true},
      {"addOnTargetEqualityArc", [](SPrecNet& n) { return n.addOnTargetEqualityArc(); },
       typeid(SPrecNetOnTargetArc<true, false>), 0, true, false},
      {"addOnTargetArc(0)", [](SPrecNet& n) { return n.addOnTargetArc(0); },
       typeid(SPrecNetOnTargetArc<false, false>), 0, false, false},
      {"addOnTargetArc(-4)", [](SPrecNet& n) { return n.addOnTargetArc(-4); },
       typeid(SPrecNetOnTargetCstArc<false, false>), -4, false, false},
      {"addOnSourceEqualityArc", [](SPrecNet& n) { return n.addOnSourceEqualityArc(); },
       typeid(SPrecNetOnSourceArc<true, false>), 0, true, false},
      {"addOnSourceArc(0)", [](SPrecNet& n) { return n.addOnSourceArc(0); },
       typeid(SPrecNetOnSourceArc<false, false>), 0, false, false},
      {"addOnSourceArc(6)", [](SPrecNet& n) { return n.addOnSourceArc(6); },
       typeid(SPrecNetOnSourceCstArc<false, false>), 6, false, false},
  };
  SModel model;
  SPrecNet& net = *model.precNet;
  // The same two nodes serve all rows, so the graph ends up with many parallel arcs between them.
  // Each still gets an index of its own.
  SPrecNetNode* u = model.createIntegerVar(false, 0, 10)->ensurePrecNetNode();
  SPrecNetNode* v = model.createIntegerVar(false, 0, 10)->ensurePrecNetNode();
  for (const FactoryCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t position = net.arcs.size();
    SPrecNetArc* arc = c.make(net);
    ASSERT_EQ(net.arcs.size(), position + 1);
    EXPECT_EQ(net.arcs.back().get(), arc);
    // The dynamic types are compared exactly. A dynamic_cast would be too weak, because the
    // general class with a constant derives from the plain general class and would pass for it.
    EXPECT_TRUE(typeid(*arc) == c.type) << typeid(*arc).name();
    // Before registration the index reads 0, which is also a legal index. The null ends are what
    // tell an unregistered arc from the first registered one.
    EXPECT_EQ(arc->index(), 0U);
    EXPECT_EQ(arc->source(), nullptr);
    EXPECT_EQ(arc->target(), nullptr);
    // Registration keeps the owned list and the graph's list parallel.
    EXPECT_EQ(net.network.addArc(u->index(), v->index(), arc), position);
    EXPECT_EQ(arc->index(), position);
    EXPECT_EQ(net.network.arcs()[position], arc);
    EXPECT_EQ(arc->length(), c.length);
    EXPECT_EQ(arc->isEqualityLink(), c.equalityLink);
    EXPECT_EQ(arc->isListed(), c.listed);
  }
}

// Most forms write the delay as a sign, a space and a magnitude, and drop it when it is zero. The
// positional classes differ: with a constant they print the raw number after a plus sign, even for
// 0 and negative values.
TEST(SPrecNetNodes, PrintedFormsOfTheConstantArcs) {
  SModel model;
  SPrecNet& net = *model.precNet;
  SIntegerRangeVar* a = model.createIntegerVar(false, 0, 10);
  SIntegerRangeVar* b = model.createIntegerVar(true, 0, 10);
  SPrecNetNode* u = a->ensurePrecNetNode();
  SPrecNetNode* v = b->ensurePrecNetNode();
  // The expected texts are built from the variables' own printed names, so the cases depend on the
  // arc format and not on how variables are named.
  const std::string s = a->print(false);
  const std::string t = b->print(false);
  ASSERT_EQ(u->toString(), s);
  struct PrintCase {
    std::function<SPrecNetArc*()> make;
    std::string text;
  };
  const std::vector<PrintCase> cases = {
      {[&] { return net.addFullArc(0); }, s + " <= " + t},
      {[&] { return net.addFullArc(4); }, s + " + 4 <= " + t},
      {[&] { return net.addFullListedArc(-3); }, s + " - 3 <= " + t},
      {[&] { return net.addGeneralArc(0); }, s + " <= " + t},
      {[&] { return net.addGeneralArc(12); }, s + " + 12 <= " + t},
      {[&] { return net.addGeneralArc(-1); }, s + " - 1 <= " + t},
      {[&] { return net.addOnTargetArc(-7); }, s + " - 7 <= " + t},
      {[&] { return net.addOnSourceArc(7); }, s + " + 7 <= " + t},
      {[&] { return net.addOnSourceEqualityArc(); }, s + " <= " + t},
      {[&] { return net.addOnTargetListedArc(); }, s + " <= " + t},
      {[&] { return net.adoptArc(std::make_unique<SPrecNetPosArc>()); }, s + " <= " + t + " (pos)"},
      {[&] { return net.adoptArc(std::make_unique<SPrecNetPosCstArc>(-3)); }, s + " + -3 <= " + t + " (pos)"},
      {[&] { return net.adoptArc(std::make_unique<SPrecNetPosCstArc>(5)); }, s + " + 5 <= " + t + " (pos)"},
      {[&] { return net.adoptArc(std::make_unique<SPrecNetPosCstArc>(0)); }, s + " + 0 <= " + t + " (pos)"},
  };
  for (const PrintCase& c : cases) {
    SPrecNetArc* arc = sprecnodestest::linkArc(model, c.make(), u, v);
    EXPECT_EQ(arc->toString(), c.text);
  }
  // The largest finite delays print without wrapping.
  SPrecNetArc* low = sprecnodestest::linkArc(model, net.addFullArc(-(kSPlusInf - 1)), u, v);
  EXPECT_EQ(low->toString(), s + " - 9223372036854775806 <= " + t);
}

// The length of such an arc is the smallest delay its variable still allows. It therefore grows as
// the variable narrows, and a cap on the length is translated into a bound on the variable.
TEST(SPrecNetNodes, VariableDelayArcsReadAndNarrowTheirVariable) {
  SModel model;
  SPrecNet& net = *model.precNet;
  SPrecNetNode* u = model.createIntegerVar(false, 0, 100)->ensurePrecNetNode();
  SPrecNetNode* v = model.createIntegerVar(false, 0, 100)->ensurePrecNetNode();
  // Two separate variables with equal ranges are used, because the first one is driven to failure
  // before the opposite arc is examined.
  SIntegerRangeVar* x = model.createIntegerVar(false, 2, 6);
  SIntegerRangeVar* y = model.createIntegerVar(false, 2, 6);
  auto* forward = static_cast<SPrecNetFullVarArc*>(
      sprecnodestest::linkArc(model, net.adoptArc(std::make_unique<SPrecNetFullVarArc>(3, *x, net)), u, v));
  // The opposite arc runs from v to u, the reverse of the forward one. Together the pair can
  // express v = u + delay when they share a variable.
  auto* opposite = static_cast<SPrecNetFullOppVarArc*>(
      sprecnodestest::linkArc(model, net.adoptArc(std::make_unique<SPrecNetFullOppVarArc>(3, *y, net)), v, u));
  EXPECT_FALSE(forward->isEqualityLink());
  EXPECT_TRUE(forward->isListed());
  EXPECT_TRUE(opposite->isListed());
  EXPECT_TRUE(forward->isForwardActive() && forward->isBackwardActive());
  EXPECT_TRUE(opposite->isForwardActive() && opposite->isBackwardActive());

  // v >= u + x + 3: the length is x.min + 3; a bound b caps x at b - 3.
  EXPECT_EQ(forward->length(), 5);
  // The cap on x would be 100 - 3 = 97, far above its maximum of 6, so the call succeeds and
  // changes nothing.
  EXPECT_TRUE(forward->restrictLength(100));
  EXPECT_EQ(x->getMax(), 6);
  EXPECT_TRUE(forward->restrictLength(7));
  EXPECT_EQ(x->getMax(), 4);
  // Only the maximum of x moved, and the forward length depends on the minimum, so it is still 2 +
  // 3 = 5.
  EXPECT_EQ(forward->length(), 5);
  // The cap would be 4 - 3 = 1, below the minimum 2. No value is left and x, being present, fails.
  EXPECT_FALSE(forward->restrictLength(4));
  EXPECT_TRUE(x->isFailed());

  // u >= v - y - 3: the length is -y.max - 3; a bound b raises y to -b - 3.
  EXPECT_EQ(opposite->length(), -9);
  // The bound -7 asks for y >= 7 - 3 = 4. The length stays at -9 because it is computed from the
  // maximum, which is still 6.
  EXPECT_TRUE(opposite->restrictLength(-7));
  EXPECT_EQ(y->getMin(), 4);
  EXPECT_EQ(opposite->length(), -9);
  EXPECT_TRUE(y->setMax(5));
  // With the maximum at 5 the length becomes -5 - 3 = -8. A lower maximum gives a longer opposite
  // arc.
  EXPECT_EQ(opposite->length(), -8);
  // The bound -9 asks for y >= 9 - 3 = 6, above the maximum of 5, so y fails.
  EXPECT_FALSE(opposite->restrictLength(-9));
  EXPECT_TRUE(y->isFailed());
}

// Infinite bounds must stay infinite when the constant is added, and finite sums that leave the
// range must stop at the infinity instead of wrapping around.
TEST(SPrecNetNodes, VariableDelayArcsSaturateAtInfiniteBounds) {
  struct SaturationCase {
    std::int64_t xMin;
    std::int64_t xMax;
    std::int64_t c;
    std::int64_t forwardLength;
    std::int64_t oppositeLength;
  };
  // In the first row the forward length stays at minus infinity and the opposite one is -5 + 3 =
  // -2. In the row with constant 5, kSPlusInf - 2 + 5 passes the top and stops at kSPlusInf, while
  // the negated side stops at kSMinusInf. The last row is large but finite, so both sums must be
  // exact.
  const std::vector<SaturationCase> cases = {
      {kSMinusInf, 5, -3, kSMinusInf, -2},
      {kSMinusInf, 5, 3, kSMinusInf, -8},
      {0, kSPlusInf, -3, -3, kSMinusInf},
      {0, kSPlusInf, 3, 3, kSMinusInf},
      {kSMinusInf, kSPlusInf, 0, kSMinusInf, kSMinusInf},
      {kSPlusInf - 2, kSPlusInf - 1, 5, kSPlusInf, kSMinusInf},
      {kSPlusInf - 9, kSPlusInf - 8, -3, kSPlusInf - 12, -(kSPlusInf - 8) + 3},
  };
  for (const SaturationCase& c : cases) {
    SCOPED_TRACE("x in [" + std::to_string(c.xMin) + ", " + std::to_string(c.xMax) + "], c = " +
                 std::to_string(c.c));
    SModel model;
    SPrecNet& net = *model.precNet;
    SPrecNetNode* u = model.createIntegerVar(false, 0, 10)->ensurePrecNetNode();
    SPrecNetNode* v = model.createIntegerVar(false, 0, 10)->ensurePrecNetNode();
    // Both arcs share this variable, so the two infinite restrictions below must each leave its
    // range untouched before the final, destructive one is tried.
    SIntegerRangeVar* x = model.createIntegerVar(false, c.xMin, c.xMax);
    SPrecNetArc* forward =
        sprecnodestest::linkArc(model, net.adoptArc(std::make_unique<SPrecNetFullVarArc>(c.c, *x, net)), u, v);
    SPrecNetArc* opposite =
        sprecnodestest::linkArc(model, net.adoptArc(std::make_unique<SPrecNetFullOppVarArc>(c.c, *x, net)), v, u);
    EXPECT_EQ(forward->length(), c.forwardLength);
    EXPECT_EQ(opposite->length(), c.oppositeLength);
    // An infinite bound leaves the variable as it is.
    EXPECT_TRUE(forward->restrictLength(kSPlusInf));
    EXPECT_TRUE(opposite->restrictLength(kSPlusInf));
    EXPECT_EQ(x->getMin(), c.xMin);
    EXPECT_EQ(x->getMax(), c.xMax);
    // A bound of minus infinity leaves no value, except minus infinity
    // itself when x reaches it.
    EXPECT_EQ(forward->restrictLength(kSMinusInf), c.xMin == kSMinusInf);
    EXPECT_EQ(x->isFailed(), c.xMin != kSMinusInf);
  }
}

// Here both arcs run from u to v, so the texts start with the same source and differ only in the
// signs. The opposite form negates the constant and the variable: -2 prints as - 2 + x in one and
// as + 2 - x in the other.
TEST(SPrecNetNodes, PrintedFormsOfTheVariableDelayArcs) {
  SModel model;
  SPrecNet& net = *model.precNet;
  SIntegerRangeVar* a = model.createIntegerVar(false, 0, 10);
  SIntegerRangeVar* b = model.createIntegerVar(false, 0, 10);
  SIntegerRangeVar* x = model.createIntegerVar(false, 0, 10);
  SPrecNetNode* u = a->ensurePrecNetNode();
  SPrecNetNode* v = b->ensurePrecNetNode();
  const std::string s = a->print(false);
  const std::string t = b->print(false);
  const std::string name = x->print(false);
  struct VarPrintCase {
    std::int64_t c;
    std::string forward;
    std::string opposite;
  };
  const std::vector<VarPrintCase> cases = {
      {3, s + " + 3 + " + name + " <= " + t, s + " - 3 - " + name + " <= " + t},
      {-2, s + " - 2 + " + name + " <= " + t, s + " + 2 - " + name + " <= " + t},
      {0, s + " + " + name + " <= " + t, s + " - " + name + " <= " + t},
  };
  for (const VarPrintCase& c : cases) {
    SPrecNetArc* forward =
        sprecnodestest::linkArc(model, net.adoptArc(std::make_unique<SPrecNetFullVarArc>(c.c, *x, net)), u, v);
    SPrecNetArc* opposite =
        sprecnodestest::linkArc(model, net.adoptArc(std::make_unique<SPrecNetFullOppVarArc>(c.c, *x, net)), u, v);
    EXPECT_EQ(forward->toString(), c.forward);
    EXPECT_EQ(opposite->toString(), c.opposite);
  }
}

// Drives the listeners by hand to separate their two modes: in normal mode they record seeds for a
// later propagation when the arc has grown, and in lazy mode they push bounds at once and leave no
// seed.
TEST(SPrecNetNodes, VariableDelayArcListenersReportALongerArc) {
  SModel model;
  SPrecNet& net = *model.precNet;
  SIntegerRangeVar* a = model.createIntegerVar(false, 0, 100);
  SIntegerRangeVar* b = model.createIntegerVar(false, 0, 100);
  SIntegerRangeVar* x = model.createIntegerVar(false, 2, 6);
  SPrecNetNode* u = a->ensurePrecNetNode();
  SPrecNetNode* v = b->ensurePrecNetNode();
  SPrecNetArc* forward =
      sprecnodestest::linkArc(model, net.adoptArc(std::make_unique<SPrecNetFullVarArc>(1, *x, net)), u, v);
  SPrecNetArc* opposite =
      sprecnodestest::linkArc(model, net.adoptArc(std::make_unique<SPrecNetFullOppVarArc>(-1, *x, net)), v, u);
  // The seed lists are emptied first, so whatever appears in them later was put there by the
  // listener calls.
  net.network.clearForwardSeeds();
  net.network.clearBackwardSeeds();

  // Each attach adds one listener, so this count locates them: the forward arc's at before, the
  // opposite arc's right after it. The order of the two attach calls matters for that.
  const std::size_t before = model.listeners.size();
  forward->attach();
  opposite->attach();
  ASSERT_EQ(model.listeners.size(), before + 2);
  SListener* onMin = model.listeners[before].get();
  SListener* onMax = model.listeners[before + 1].get();
  // The printed listener carries the arc's index, which is how two listeners on the same variable
  // can be told apart.
  const std::string head = "listener " + net.print(false) + "::_member_(" + x->print(false) + ", ";
  EXPECT_EQ(onMin->print(), head + std::to_string(forward->index()) + ")");
  EXPECT_EQ(onMax->print(), head + std::to_string(opposite->index()) + ")");
  // Both lists: the bounds list runs in normal mode, the fixed list in lazy
  // mode.
  ASSERT_EQ(x->boundsListeners.size(), 2U);
  EXPECT_EQ(x->boundsListeners[0], onMin);
  EXPECT_EQ(x->boundsListeners[1], onMax);
  ASSERT_EQ(x->fixedListeners.size(), 2U);
  EXPECT_EQ(x->fixedListeners[0], onMin);
  EXPECT_EQ(x->fixedListeners[1], onMax);

  // Only the maximum fell: the opposite arc grew, the forward one did not.
  EXPECT_TRUE(x->setMax(5));
  onMin->call();
  EXPECT_TRUE(net.network.forwardSeeds().empty());
  EXPECT_TRUE(net.network.backwardSeeds().empty());
  onMax->call();
  ASSERT_EQ(net.network.forwardSeeds().size(), 1U);
  // The opposite arc runs from v to u, so its source v must be scanned forward and its target u
  // backward for the longer arc to take effect.
  EXPECT_EQ(net.network.forwardSeeds()[0], v);
  ASSERT_EQ(net.network.backwardSeeds().size(), 1U);
  EXPECT_EQ(net.network.backwardSeeds()[0], u);
  // The seeds are cleared again so that the emptiness check in lazy mode is not confused by those
  // from normal mode.
  net.network.clearForwardSeeds();
  net.network.clearBackwardSeeds();

  // Lazy mode: one local push from each end, no seed.
  model.flags = static_cast<std::uint8_t>(model.flags | SModel::kLazyMode);
  EXPECT_TRUE(a->setMin(10));
  // The minimum of x has not changed, yet the push still happens: in lazy mode the call carries
  // the new minimum of a through the arc, giving b >= 10 + 2 + 1 = 13.
  onMin->call();
  EXPECT_EQ(b->getMin(), 10 + 2 + 1);
  EXPECT_TRUE(net.network.forwardSeeds().empty());
  EXPECT_TRUE(b->setMax(50));
  onMax->call();
  // a <= b - (x + 1) through the forward arc, pushed back from b.
  EXPECT_EQ(a->getMax(), 50 - 2 - 1);
}

// A general arc may push into an end when the other end is sure to be there. That is known either
// because the other end is present or because the logical graph says that the presence of this end
// implies it.
TEST(SPrecNetNodes, GeneralArcPushesWhereThePresenceOfOneEndImpliesTheOther) {
  SModel model;
  SPrecNet& net = *model.precNet;
  SIntegerRangeVar* a = model.createIntegerVar(true, 0, 10);
  SIntegerRangeVar* b = model.createIntegerVar(true, 0, 10);
  SIntegerRangeVar* c = model.createIntegerVar(true, 0, 10);
  SIntegerRangeVar* d = model.createIntegerVar(true, 0, 10);
  SPrecNetNode* na = a->ensurePrecNetNode();
  SPrecNetNode* nb = b->ensurePrecNetNode();
  SPrecNetNode* nc = c->ensurePrecNetNode();
  SPrecNetNode* nd = d->ensurePrecNetNode();
  net.nodes.push_back(std::make_unique<SPrecNetEmptyNode>(0, 10));
  // This node is present but has no logical node, so its cases can become active through presence
  // only and never through an implication.
  SPrecNetNode* free = net.nodes.back().get();
  net.network.addNode(free);
  Sat2& graph = model.logNet->graph;
  // a implies b; c and d are equivalent.
  graph.addImplication(a->logNetNode()->positive, b->logNetNode()->positive);
  graph.addImplication(c->logNetNode()->positive, d->logNetNode()->positive);
  graph.addImplication(d->logNetNode()->positive, c->logNetNode()->positive);
  // The graph is solved before any arc is attached, so that the implications are settled when
  // attach looks them up.
  ASSERT_TRUE(graph.solve());

  struct ImplicationCase {
    const char* name;
    SPrecNetNode* source;
    SPrecNetNode* target;
    bool backwardAlways;
    bool forwardAlways;
  };
  // For a -> b, whenever a is present so is b, hence b's bounds may always be pushed back into a.
  // The forward direction stays closed, because b may be present without a and must not be
  // narrowed by it. The reversed arc swaps the two flags.
  const std::vector<ImplicationCase> cases = {
      {"a -> b", na, nb, true, false}, {"b -> a", nb, na, false, true},   {"c -> d", nc, nd, true, true},
      {"a -> c", na, nc, false, false}, {"a -> free", na, free, false, false}, {"free -> d", free, nd, false, false},
  };
  for (const ImplicationCase& k : cases) {
    SCOPED_TRACE(k.name);
    // The cast relies on addGeneralArc(0) building exactly this class, as the factory test pins
    // down.
    auto* plain = static_cast<SPrecNetGeneralArc<false, true>*>(
        sprecnodestest::linkArc(model, net.addGeneralArc(0), k.source, k.target));
    auto* constant = static_cast<SPrecNetGeneralCstArc<false, true>*>(
        sprecnodestest::linkArc(model, net.addGeneralArc(2), k.source, k.target));
    // The class with a constant is viewed through its plain base, so one set of checks covers both
    // and shows that the delay has no influence on activity.
    for (SPrecNetGeneralArc<false, true>* arc : {plain, static_cast<SPrecNetGeneralArc<false, true>*>(constant)}) {
      // Presence is read before attach and used on both sides of it, so the checks separate
      // activity due to presence from activity added by the flags.
      const bool targetPresent = k.target->isPresent();
      const bool sourcePresent = k.source->isPresent();
      EXPECT_EQ(arc->isBackwardActive(), targetPresent);
      EXPECT_EQ(arc->isForwardActive(), sourcePresent);
      // attach computes the two flags. Until then the arc behaves as if there were no
      // implications, which the two checks above rely on.
      arc->attach();
      EXPECT_EQ(arc->backwardAlways != 0, k.backwardAlways);
      EXPECT_EQ(arc->forwardAlways != 0, k.forwardAlways);
      EXPECT_EQ(arc->isBackwardActive(), k.backwardAlways || targetPresent);
      EXPECT_EQ(arc->isForwardActive(), k.forwardAlways || sourcePresent);
    }
  }

  // Flags set once stay when an end has no presence literal.
  auto* kept = static_cast<SPrecNetGeneralArc<false, true>*>(
      sprecnodestest::linkArc(model, net.addGeneralArc(0), na, free));
  kept->backwardAlways = 1;
  // One end has no logical node, so there is nothing to look up, and the refresh must leave the
  // flag set by hand instead of resetting it to 0.
  kept->refreshImplications();
  EXPECT_EQ(kept->backwardAlways, 1);
  EXPECT_EQ(kept->forwardAlways, 0);
}

// The arc is never attached here. Activity follows the presence of the ends at the time of the
// question, with no notification in between.
TEST(SPrecNetNodes, GeneralArcTurnsActiveWhenTheOtherEndBecomesPresent) {
  SModel model;
  SPrecNet& net = *model.precNet;
  SIntegerRangeVar* a = model.createIntegerVar(true, 0, 10);
  SIntegerRangeVar* b = model.createIntegerVar(true, 0, 10);
  SPrecNetArc* arc =
      sprecnodestest::linkArc(model, net.addGeneralArc(3), a->ensurePrecNetNode(), b->ensurePrecNetNode());
  EXPECT_FALSE(arc->isForwardActive());
  EXPECT_FALSE(arc->isBackwardActive());
  // A present target opens the backward direction, into a. The forward direction has to wait until
  // the source a is present as well.
  EXPECT_TRUE(b->setPresent());
  EXPECT_FALSE(arc->isForwardActive());
  EXPECT_TRUE(arc->isBackwardActive());
  EXPECT_TRUE(a->setPresent());
  EXPECT_TRUE(arc->isForwardActive());
}

// Start and end nodes are two views of one interval, so a bound set through one can move the other
// by way of the length range [2, 5].
TEST(SPrecNetNodes, IntervalNodesReadAndNarrowTheirInterval) {
  SModel model;
  SIntervalVar* x = model.createIntervalVar(false, 0, 10, 0, 20, 2, 5);
  SPrecNetNode* start = x->startNode;
  SPrecNetNode* end = x->endNode;
  ASSERT_NE(start, nullptr);
  ASSERT_NE(end, nullptr);
  EXPECT_TRUE(start->isInterval() && start->isStart() && !start->isEnd() && !start->isInteger());
  EXPECT_TRUE(end->isInterval() && end->isEnd() && !end->isStart() && !end->isInteger());
  EXPECT_TRUE(start->isLinkedToInterval() && end->isLinkedToInterval());
  EXPECT_EQ(start->model(), &model);
  // Both nodes give the interval's single logical node, since its start and end cannot differ in
  // presence.
  EXPECT_EQ(start->logicNode(), x->logNode);
  EXPECT_EQ(end->logicNode(), x->logNode);
  EXPECT_EQ(start->group, -1);

  // The end range is start + length: [2, 15].
  EXPECT_EQ(start->min(), 0);
  EXPECT_EQ(start->max(), 10);
  EXPECT_EQ(end->min(), 2);
  EXPECT_EQ(end->max(), 15);
  EXPECT_TRUE(start->isPresent());
  EXPECT_FALSE(start->isAbsent());

  EXPECT_TRUE(start->setMin(4));
  EXPECT_EQ(x->domain.startMin, 4);
  // The earliest end follows the start: 4 + 2 = 6.
  EXPECT_EQ(end->min(), 6);
  EXPECT_TRUE(end->setMax(12));
  EXPECT_EQ(x->domain.endMax, 12);
  // The latest start would become 12 - 2 = 10, which it already is, so the end's new maximum
  // changes nothing on this side.
  EXPECT_EQ(start->max(), 10);
  EXPECT_TRUE(start->setMax(7));
  EXPECT_EQ(x->domain.startMax, 7);
  EXPECT_TRUE(end->setMin(9));
  EXPECT_EQ(x->domain.endMin, 9);
  // An end of at least 9 with a length of at most 5 needs a start of at least 9 - 5 = 4, the value
  // already held.
  EXPECT_EQ(start->min(), 4);
  // The answer is soundness, not change.
  EXPECT_TRUE(start->setMin(0));
  EXPECT_TRUE(start->setPresent());

  // A present interval cannot absorb a contradiction.
  EXPECT_FALSE(start->setMin(8));
  EXPECT_TRUE(x->isFailed());
  // The failure is shared: it arose through the start node, and the end node now answers false
  // even for this harmless bound.
  EXPECT_FALSE(end->setMax(20));
}

TEST(SPrecNetNodes, IntervalNodesOfAnOptionalIntervalMakeItAbsentOnCrossingBounds) {
  struct CrossingCase {
    const char* name;
    std::function<bool(SIntervalVar&)> narrow;
  };
  // Each bound misses its range by one: starts lie in [0, 10] and ends in [2, 15]. The end limit
  // of 16 is inside the declared 20 but above the largest reachable end, 10 + 5 = 15. The last two
  // rows reach absence without any bound.
  const std::vector<CrossingCase> cases = {
      {"start min", [](SIntervalVar& x) { return x.startNode->setMin(11); }},
      {"start max", [](SIntervalVar& x) { return x.startNode->setMax(-1); }},
      {"end min", [](SIntervalVar& x) { return x.endNode->setMin(16); }},
      {"end max", [](SIntervalVar& x) { return x.endNode->setMax(1); }},
      {"set absent", [](SIntervalVar& x) { return x.endNode->setAbsent(); }},
      {"own contradiction", [](SIntervalVar& x) { return x.startNode->onInconsistent(); }},
  };
  for (const CrossingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case finishes with a failed interval, so the next one needs a new model.
    SModel model;
    SIntervalVar* x = model.createIntervalVar(true, 0, 10, 0, 20, 2, 5);
    EXPECT_FALSE(x->startNode->isPresent());
    EXPECT_FALSE(x->startNode->isAbsent());
    EXPECT_NE(x->startNode->logicNode(), nullptr);
    // The setter answers true although its bound was impossible, because an optional interval
    // resolves the contradiction by being absent.
    EXPECT_TRUE(c.narrow(*x));
    EXPECT_TRUE(x->isAbsent());
    EXPECT_FALSE(x->isFailed());
    EXPECT_TRUE(x->startNode->isAbsent() && x->endNode->isAbsent());
    EXPECT_TRUE(x->startNode->isIgnored() && x->endNode->isIgnored());
    // Nothing more happens to an absent interval, except that it cannot
    // come back.
    EXPECT_TRUE(x->startNode->setMin(3));
    EXPECT_TRUE(x->endNode->setAbsent());
    EXPECT_FALSE(x->endNode->setPresent());
    EXPECT_TRUE(x->isFailed());
  }
}

// Presence belongs to the interval and not to one of its ends: setting it through the start node
// is seen at the end node, and a failure caused at the end is reported by the start.
TEST(SPrecNetNodes, IntervalNodePresenceSetters) {
  SModel model;
  SIntervalVar* optional = model.createIntervalVar(true, 0, 10, 0, 20, 2, 5);
  SIntervalVar* present = model.createIntervalVar(false, 0, 10, 0, 20, 2, 5);
  EXPECT_TRUE(optional->startNode->setPresent());
  EXPECT_TRUE(optional->isPresent());
  EXPECT_TRUE(optional->endNode->isPresent());
  EXPECT_FALSE(present->endNode->setAbsent());
  EXPECT_TRUE(present->isFailed());
  // The interval has already failed, so it has no way left to absorb a contradiction.
  EXPECT_FALSE(present->startNode->onInconsistent());
}

// Node names are looked up when printing. They fall back on a prefix and the interval's name until
// a view exists, so the first group of checks must run before the views are created.
TEST(SPrecNetNodes, IntervalNodesPrintThePartViewsOrTheIntervalsName) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(false, 0, 10, 0, 20, 2, 5);
  SIntervalVar* b = model.createIntervalVar(true, 0, 10, 0, 20, 2, 5);
  const std::string nameA = a->print(false);
  const std::string nameB = b->print(false);
  EXPECT_EQ(a->startNode->toString(), "s_" + nameA);
  EXPECT_EQ(b->endNode->toString(), "e_" + nameB);

  SPrecNet& net = *model.precNet;
  SPrecNetArc* constant = sprecnodestest::linkArc(model, net.addFullListedArc(-3), a->startNode, b->endNode);
  SPrecNetArc* positional =
      sprecnodestest::linkArc(model, net.adoptArc(std::make_unique<SPrecNetPosCstArc>(-3)), a->startNode, b->endNode);
  SPrecNetArc* plain = sprecnodestest::linkArc(model, net.addFullListedArc(0), a->startNode, b->endNode);
  EXPECT_EQ(constant->toString(), "s_" + nameA + " - 3 <= e_" + nameB);
  EXPECT_EQ(positional->toString(), "s_" + nameA + " + -3 <= e_" + nameB + " (pos)");
  EXPECT_EQ(plain->toString(), "s_" + nameA + " <= e_" + nameB);

  // Once the views exist, the nodes print them.
  SIntegerVar* startView = SIntegerVarProxyIntervalStart::create(model, *a);
  SIntegerVar* endView = SIntegerVarProxyIntervalEnd::create(model, *b);
  ASSERT_EQ(a->startView, startView);
  EXPECT_EQ(a->startNode->toString(), startView->print(false));
  EXPECT_EQ(b->endNode->toString(), endView->print(false));
}

// An interval comes with two built-in arcs, one in each direction between its nodes. The first
// carries the minimum length and the second the negated maximum length, which together state
// lengthMin <= end - start <= lengthMax.
TEST(SPrecNetNodes, LengthArcsTieStartAndEndThroughTheLengthRange) {
  SModel model;
  SIntervalVar* x = model.createIntervalVar(false, 0, 10, 0, 40, 2, 8);
  SPrecNetArc* minArc = x->lengthMinArc;
  SPrecNetArc* maxArc = x->lengthMaxArc;
  ASSERT_NE(minArc, nullptr);
  ASSERT_NE(maxArc, nullptr);
  EXPECT_EQ(minArc->source(), x->startNode);
  EXPECT_EQ(minArc->target(), x->endNode);
  EXPECT_EQ(maxArc->source(), x->endNode);
  EXPECT_EQ(maxArc->target(), x->startNode);
  // The two arcs are registered one directly after the other, the minimum arc first.
  EXPECT_EQ(maxArc->index(), minArc->index() + 1);
  for (SPrecNetArc* arc : {minArc, maxArc}) {
    EXPECT_TRUE(arc->isEqualityLink());
    EXPECT_FALSE(arc->isListed());
    EXPECT_TRUE(arc->isForwardActive());
    EXPECT_TRUE(arc->isBackwardActive());
  }
  EXPECT_EQ(minArc->length(), 2);
  EXPECT_EQ(maxArc->length(), -8);
  // The generic form: index, source index, target index, length.
  EXPECT_EQ(minArc->toString(), std::to_string(minArc->index()) + " " + std::to_string(x->startNode->index()) + " " +
                                    std::to_string(x->endNode->index()) + " 2");
  EXPECT_EQ(maxArc->toString(), std::to_string(maxArc->index()) + " " + std::to_string(x->endNode->index()) + " " +
                                    std::to_string(x->startNode->index()) + " -8");

  // end - start <= 6 caps the length; start - end <= -3 raises it.
  EXPECT_TRUE(minArc->restrictLength(6));
  EXPECT_EQ(x->domain.lengthMax, 6);
  EXPECT_EQ(maxArc->length(), -6);
  EXPECT_TRUE(maxArc->restrictLength(-3));
  EXPECT_EQ(x->domain.lengthMin, 3);
  EXPECT_EQ(minArc->length(), 3);
  EXPECT_TRUE(minArc->restrictLength(kSPlusInf));
  EXPECT_EQ(x->domain.lengthMax, 6);
  // A cap below the minimum length leaves no length.
  EXPECT_FALSE(minArc->restrictLength(2));
  EXPECT_TRUE(x->isFailed());
}

TEST(SPrecNetNodes, LengthArcsOfAnOptionalIntervalMakeItAbsentWhenNoLengthFits) {
  SModel model;
  SIntervalVar* x = model.createIntervalVar(true, 0, 10, 0, 40, 2, 8);
  // The bound -9 asks for a length of at least 9, while the maximum is 8. Being optional, the
  // interval becomes absent and the call still answers true.
  EXPECT_TRUE(x->lengthMaxArc->restrictLength(-9));
  EXPECT_TRUE(x->isAbsent());
  EXPECT_FALSE(x->isFailed());
  // Unbounded lengths print and read as infinities, not wrapped values.
  SIntervalVar* open = model.createIntervalVar(true, 0, kSPlusInf, 0, kSPlusInf, 0, kSPlusInf);
  // The negation of an infinite maximum length must be read as minus infinity. An infinite bound
  // on that arc then leaves the minimum length at 0.
  EXPECT_EQ(open->lengthMaxArc->length(), kSMinusInf);
  EXPECT_TRUE(open->lengthMaxArc->restrictLength(kSPlusInf));
  EXPECT_EQ(open->domain.lengthMin, 0);
}

// Both ends of one interval share a logical node, so each end's presence trivially implies the
// other's. The arc may then push both ways while the interval is still optional.
TEST(SPrecNetNodes, GeneralArcBetweenTheEndsOfOneOptionalIntervalActsAsAFullArc) {
  SModel model;
  SIntervalVar* x = model.createIntervalVar(true, 0, 10, 0, 20, 2, 5);
  SIntervalVar* y = model.createIntervalVar(true, 0, 10, 0, 20, 2, 5);
  SPrecNet& net = *model.precNet;
  ASSERT_NE(x->startNode->logicNode(), nullptr);
  ASSERT_NE(y->startNode->logicNode(), x->startNode->logicNode());
  // No implication was added, but the graph is still solved before the arcs are attached, as in
  // the implication test.
  ASSERT_TRUE(model.logNet->graph.solve());
  auto* same = static_cast<SPrecNetGeneralArc<false, true>*>(
      sprecnodestest::linkArc(model, net.addGeneralArc(1), x->startNode, x->endNode));
  auto* other = static_cast<SPrecNetGeneralArc<false, true>*>(
      sprecnodestest::linkArc(model, net.addGeneralArc(1), x->endNode, y->startNode));
  // Before attach the shared presence is not yet known to the arc, and an optional end does not
  // open a direction by itself.
  EXPECT_FALSE(same->isForwardActive() || same->isBackwardActive());
  same->attach();
  other->attach();
  EXPECT_TRUE(same->backwardAlways != 0 && same->forwardAlways != 0);
  EXPECT_TRUE(same->isForwardActive() && same->isBackwardActive());
  // The second arc joins two unrelated optional intervals. Neither presence implies the other, so
  // it stays closed both ways after attach.
  EXPECT_FALSE(other->backwardAlways != 0 || other->forwardAlways != 0);
  EXPECT_FALSE(other->isForwardActive() || other->isBackwardActive());
}

// Runs the whole chain: network attach, a full propagation, then changes of the delay variable
// that reach the neighbouring variables through the listeners.
TEST(SPrecNetNodes, VariableDelayArcsPropagateTheirNewLengthOnceAttached) {
  SModel model;
  SPrecNet& net = *model.precNet;
  SIntegerRangeVar* u = model.createIntegerVar(false, 0, 100);
  SIntegerRangeVar* v = model.createIntegerVar(false, 10, 100);
  SIntegerRangeVar* x = model.createIntegerVar(false, 2, 6);
  SIntegerRangeVar* w = model.createIntegerVar(false, 0, 100);
  SPrecNetNode* nu = u->ensurePrecNetNode();
  SPrecNetNode* nv = v->ensurePrecNetNode();
  SPrecNetNode* nw = w->ensurePrecNetNode();
  // v >= u + x + 1, and w >= v - x - 1 (the opposite arc of an equality).
  sprecnodestest::linkArc(model, net.adoptArc(std::make_unique<SPrecNetFullVarArc>(1, *x, net)), nu, nv);
  sprecnodestest::linkArc(model, net.adoptArc(std::make_unique<SPrecNetFullOppVarArc>(1, *x, net)), nv, nw);
  const std::size_t before = model.listeners.size();
  net.attach();
  // Attached in node order: u's arc first.
  ASSERT_EQ(model.listeners.size(), before + 2);
  // The full propagation sets the starting point, with x still in [2, 6]. The incremental steps
  // below build on its bounds.
  ASSERT_TRUE(net.propagateFull());
  EXPECT_EQ(w->getMin(), 10 - 6 - 1);
  EXPECT_EQ(u->getMax(), 100 - 2 - 1);

  // x's minimum rises: the forward arc grew and the network follows.
  EXPECT_TRUE(u->setMin(20));
  EXPECT_TRUE(x->setMin(5));
  // The listener is called by hand after both changes. This one call gives v >= 20 + 5 + 1 = 26
  // and, in the other direction, u <= 100 - 5 - 1 = 94.
  model.listeners[before]->call();
  EXPECT_EQ(v->getMin(), 20 + 5 + 1);
  EXPECT_EQ(u->getMax(), 100 - 5 - 1);
  // x's maximum falls: the opposite arc grew.
  EXPECT_TRUE(x->setMax(5));
  model.listeners[before + 1]->call();
  EXPECT_EQ(w->getMin(), 26 - 5 - 1);
}

// These classes have no presence test in either direction, so they stay active with optional and
// even absent ends, and their lengths do not depend on the states either.
TEST(SPrecNetNodes, VariableDelayAndLengthArcsPushBothWaysWhateverTheirEnds) {
  for (int s = 0; s < 3; ++s) {
    for (int t = 0; t < 3; ++t) {
      SCOPED_TRACE(std::string("from a ") + sprecnodestest::endStateName(s) + " source to a " +
                   sprecnodestest::endStateName(t) + " target");
      SModel model;
      SPrecNet& net = *model.precNet;
      SIntegerRangeVar* x = model.createIntegerVar(false, 1, 4);
      SPrecNetNode* source = sprecnodestest::nodeIn(model, sprecnodestest::kStartEnd, s);
      SPrecNetNode* target = sprecnodestest::nodeIn(model, sprecnodestest::kIntegerEnd, t);
      SPrecNetArc* forward = sprecnodestest::linkArc(
          model, net.adoptArc(std::make_unique<SPrecNetFullVarArc>(2, *x, net)), source, target);
      SPrecNetArc* opposite = sprecnodestest::linkArc(
          model, net.adoptArc(std::make_unique<SPrecNetFullOppVarArc>(2, *x, net)), target, source);
      // The source was requested as a start node, so it is an interval node and the cast to that
      // class holds. It gives access to the interval's own two length arcs.
      SIntervalVar* interval = static_cast<SPrecNetIntervalNode*>(source)->var;
      // A braced list in a range-based for needs elements of one type, hence the casts to the
      // common arc class.
      for (SPrecNetArc* arc : {forward, opposite, static_cast<SPrecNetArc*>(interval->lengthMinArc),
                               static_cast<SPrecNetArc*>(interval->lengthMaxArc)}) {
        EXPECT_TRUE(arc->isForwardActive());
        EXPECT_TRUE(arc->isBackwardActive());
      }
      // With x in [1, 4] and the constant 2, the forward length is 1 + 2 = 3 and the opposite one
      // is -4 - 2 = -6.
      EXPECT_EQ(forward->length(), 3);
      EXPECT_EQ(opposite->length(), -6);
      EXPECT_EQ(interval->lengthMinArc->length(), 2);
      EXPECT_EQ(interval->lengthMaxArc->length(), -5);
    }
  }
}

}  // namespace vorlan
