/*
 * Exercises when the arcs of a precedence network may push bounds, and how the nodes at their ends
 * read, narrow and fail those bounds. The arc test runs a table of arc classes through the nine
 * combinations of source and target presence, with a new model for each, so that no state carries
 * over. The node tests compare two kinds of node: one that stores its own bounds, and one that
 * passes reads and writes on to an integer variable. A setter's result tells whether the node is
 * still sound, which lets an optional variable answer a contradiction by becoming absent.
 */
#include "scheduling/constraints/SPrecNetNodes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "scheduling/constraints/SLogNet.h"
#include "scheduling/constraints/SPrecNet.h"
#include "scheduling/engine/SIntegerVars.h"
#include "scheduling/engine/SModel.h"
#include "scheduling/engine/SValues.h"

namespace vorlan {

namespace sprecnodestest {

// The three presence states of an arc's end, in the order of the activity
// tables below.
enum EndState { kPresentEnd = 0, kOptionalEnd = 1, kAbsentEnd = 2 };

// The state indexes the array without a range check, so it must be 0, 1 or 2, and the names must
// stay in the order of EndState.
inline const char* endStateName(int state) {
  static constexpr std::array<const char*, 3> kNames = {"present", "optional", "absent"};
  return kNames[static_cast<std::size_t>(state)];
}

// An integer variable over [0, 10] in the given state, with its node in the
// model's precedence network.
inline SPrecNetNode* integerNodeIn(SModel& model, int state) {
  // An absent end also starts as an optional variable: one created present has no way to give up
  // its presence without failing.
  SIntegerRangeVar* var = model.createIntegerVar(state != kPresentEnd, 0, 10);
  // Absence is set before the node is requested, so the node is created for a variable that is
  // already absent.
  if (state == kAbsentEnd) var->setAbsent();
  return var->ensurePrecNetNode();
}

// Registers the arc between the two nodes.
inline SPrecNetArc* linkArc(SModel& model, SPrecNetArc* arc, SPrecNetNode* source, SPrecNetNode* target) {
  // The network links by node index, so both nodes must already be registered, and the order of
  // the two indices decides which one is the source.
  model.precNet->network.addArc(source->index(), target->index(), arc);
  return arc;
}

// One row of the arc table. It holds a factory rather than an arc, because each combination of end
// states needs a new arc in its own network.
struct ArcClassCase {
  const char* name;
  std::function<SPrecNetArc*(SPrecNet&)> make;
  std::int64_t delay;
  bool equalityLink;
  bool listed;
  // Activity by (source state, target state): character 3 * source + target
  // of the string, '1' active, '0' not.
  const char* forward;
  // Read with the same index as the forward string, so the two directions of one arc can differ
  // for the same pair of ends.
  const char* backward;
};

// Binds constructor arguments now and builds the arc later. The arguments are captured by value,
// since the factory is called long after the table row that supplied them was written. Ownership
// goes to the network through the unique_ptr, and the caller keeps only a plain pointer.
template <class A, class... Args>
std::function<SPrecNetArc*(SPrecNet&)> makeArc(Args... args) {
  return [=](SPrecNet& net) { return net.adoptArc(std::make_unique<A>(args...)); };
}

inline std::vector<ArcClassCase> constantArcClassCases() {
  // Full arcs push both ways whatever their ends; on-source arcs only push
  // back into a source that may exist; on-target arcs only forward into a
  // target that may exist; general arcs without implications push into
  // one end only when the other one is present.
  constexpr const char* kAll = "111111111";
  constexpr const char* kNone = "000000000";
  // An optional source with an absent target is character 3 * 1 + 2 = 5, still '1'; the last three
  // characters, for the absent source, are '0'.
  constexpr const char* kSourceNotAbsent = "111111000";
  // The target state changes fastest along the string, so a rule about the target repeats every
  // three characters: positions 2, 5 and 8 are the absent target.
  constexpr const char* kTargetNotAbsent = "110110110";
  constexpr const char* kSourcePresent = "111000000";
  constexpr const char* kTargetPresent = "100100100";
  // In the rows with two template flags, the first flag matches the expected equalityLink and the
  // second the expected listed value. The two Pos classes take no flags and are expected to be
  // listed. Delays are spelled as std::int64_t so that the deduced argument type is already that
  // of the delay.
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

TEST(SPrecNetNodes, ConstantArcClassesOverEveryPresenceOfTheirEnds) {
  for (const ArcClassCase& c : sprecnodestest::constantArcClassCases()) {
    for (int s = 0; s < 3; ++s) {
      for (int t = 0; t < 3; ++t) {
        SCOPED_TRACE(std::string(c.name) + " from a " + sprecnodestest::endStateName(s) + " source to a " +
                     sprecnodestest::endStateName(t) + " target");
        SModel model;
        SPrecNetNode* source = sprecnodestest::integerNodeIn(model, s);
        SPrecNetNode* target = sprecnodestest::integerNodeIn(model, t);
        SPrecNetArc* arc = sprecnodestest::linkArc(model, c.make(*model.precNet), source, target);
        // An absent source (2) and an optional target (1) give 3 * 2 + 1 = 7, the eighth character
        // of both strings.
        const auto at = static_cast<std::size_t>(3 * s + t);
        EXPECT_EQ(arc->isForwardActive(), c.forward[at] == '1');
        EXPECT_EQ(arc->isBackwardActive(), c.backward[at] == '1');
        EXPECT_EQ(arc->length(), c.delay);
        EXPECT_EQ(arc->isEqualityLink(), c.equalityLink);
        EXPECT_EQ(arc->isListed(), c.listed);
        // A constant delay fits exactly the bounds at or above it.
        EXPECT_FALSE(arc->restrictLength(c.delay - 1));
        // With a delay of -7, the bound -8 is refused and -7 is accepted. The length is read again
        // after these calls, because neither a refused nor an accepted bound may alter a constant
        // delay.
        EXPECT_TRUE(arc->restrictLength(c.delay));
        EXPECT_TRUE(arc->restrictLength(c.delay + 1));
        EXPECT_TRUE(arc->restrictLength(kSPlusInf));
        EXPECT_FALSE(arc->restrictLength(kSMinusInf));
        EXPECT_EQ(arc->length(), c.delay);
        EXPECT_EQ(arc->source(), source);
        EXPECT_EQ(arc->target(), target);
      }
    }
  }
}

TEST(SPrecNetNodes, EmptyNodeKeepsItsOwnBoundsAndFailsOnceTheyCross) {
  SPrecNetEmptyNode node(0, 10);
  EXPECT_TRUE(node.isPresent());
  EXPECT_FALSE(node.isAbsent());
  EXPECT_TRUE(node.setPresent());
  // Refusing absence is not a failure of the node: it stays present, and the setMin(3) below still
  // succeeds.
  EXPECT_FALSE(node.setAbsent());
  EXPECT_FALSE(node.isAbsent());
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
  // Minimum and maximum may meet: [8, 8] is still a valid range, and only a crossing fails.
  EXPECT_TRUE(node.setMin(8));
  EXPECT_EQ(node.min(), 8);

  // Crossing: the bound is taken, the node fails and never changes again.
  EXPECT_FALSE(node.setMax(5));
  EXPECT_EQ(node.max(), 5);
  EXPECT_FALSE(node.setMin(20));
  EXPECT_FALSE(node.setMax(1));
  // Even a bound weaker than the current one now answers false, because the failure is permanent.
  EXPECT_FALSE(node.setMin(0));
  EXPECT_EQ(node.min(), 8);
  EXPECT_EQ(node.max(), 5);
}

TEST(SPrecNetNodes, EmptyNodeWithCrossedBoundsIgnoresEverySetter) {
  // Bounds crossed at construction count as failed from the start, so even the tighter values 7
  // and 1 are not stored.
  SPrecNetEmptyNode node(5, 3);
  EXPECT_FALSE(node.setMin(7));
  EXPECT_FALSE(node.setMax(1));
  EXPECT_EQ(node.min(), 5);
  EXPECT_EQ(node.max(), 3);
}

TEST(SPrecNetNodes, EmptyNodeInTheNetworkPrintsItsIndexAndTurnsAContradictionIntoAConflict) {
  SModel model;
  SPrecNet& net = *model.precNet;
  // One node ahead, so that the index is not 0.
  model.createIntegerVar(false, 0, 1)->ensurePrecNetNode();
  // The vector owns the node while the network receives a plain pointer, so the node is stored
  // before it is registered.
  net.nodes.push_back(std::make_unique<SPrecNetEmptyNode>(2, 4));
  SPrecNetNode* empty = net.nodes.back().get();
  EXPECT_EQ(net.network.addNode(empty), 1U);
  EXPECT_EQ(empty->toString(), "empty_1");
  // An empty node has no optional presence to give up, so it cannot absorb the contradiction and
  // reports it with false.
  EXPECT_FALSE(empty->onInconsistent());
  EXPECT_FALSE(empty->isIgnored());
  // The temporal network reads and writes the node's own bounds.
  EXPECT_EQ(empty->lowerBound(), 2);
  EXPECT_EQ(empty->upperBound(), 4);
  EXPECT_TRUE(empty->setLowerBound(3));
  EXPECT_EQ(empty->min(), 3);
}

TEST(SPrecNetNodes, IntegerNodeReadsAndNarrowsItsVariable) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(false, -5, 20);
  SPrecNetNode* node = x->ensurePrecNetNode();
  ASSERT_NE(node, nullptr);
  // Asking again returns the existing node; a second one would split the variable's arcs between
  // two indices. The size checks below confirm that only one was registered.
  EXPECT_EQ(x->ensurePrecNetNode(), node);
  EXPECT_EQ(x->precNetNode(), node);
  ASSERT_EQ(model.precNet->nodes.size(), 1U);
  EXPECT_EQ(model.precNet->nodes[0].get(), node);
  EXPECT_EQ(model.precNet->network.nodes().size(), 1U);
  EXPECT_EQ(node->index(), 0U);

  EXPECT_TRUE(node->isInteger());
  EXPECT_FALSE(node->isInterval() || node->isStart() || node->isEnd());
  EXPECT_TRUE(node->isLinkedToInterval());
  EXPECT_EQ(node->model(), &model);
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
  // 15 would not tighten anything, yet the answer is false because the variable has already
  // failed.
  EXPECT_FALSE(node->setMax(15));
}

TEST(SPrecNetNodes, OptionalIntegerNodeBecomesAbsentOnCrossingBounds) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(true, 0, 10);
  SPrecNetNode* node = x->ensurePrecNetNode();
  EXPECT_FALSE(node->isPresent());
  EXPECT_FALSE(node->isAbsent());
  // The logic node stands for the variable's presence. It exists here because the presence is
  // open, whereas the variable created present in the test above has none.
  EXPECT_EQ(node->logicNode(), x->logNetNode());
  EXPECT_NE(node->logicNode(), nullptr);
  EXPECT_FALSE(node->isIgnored());

  EXPECT_TRUE(node->setMax(4));
  // With the maximum at 4, a minimum of 5 empties the range. The call still answers true: the
  // variable turns absent, which is a sound outcome for an optional one.
  EXPECT_TRUE(node->setMin(5));
  EXPECT_TRUE(node->isAbsent());
  EXPECT_TRUE(node->isIgnored());
  EXPECT_FALSE(x->isFailed());
  // An absent node takes no more bounds and cannot come back.
  EXPECT_TRUE(node->setMin(8));
  EXPECT_FALSE(node->setPresent());
  EXPECT_TRUE(x->isFailed());
}

TEST(SPrecNetNodes, OptionalIntegerNodeAbsorbsAContradiction) {
  SModel model;
  SIntegerRangeVar* optional = model.createIntegerVar(true, 0, 10);
  SIntegerRangeVar* present = model.createIntegerVar(false, 0, 10);
  SPrecNetNode* optionalNode = optional->ensurePrecNetNode();
  SPrecNetNode* presentNode = present->ensurePrecNetNode();
  // True means that the contradiction was absorbed by making the variable absent; the present
  // variable below can only fail.
  EXPECT_TRUE(optionalNode->onInconsistent());
  EXPECT_TRUE(optional->isAbsent());
  EXPECT_FALSE(presentNode->onInconsistent());
  EXPECT_TRUE(present->isFailed());
}

}  // namespace vorlan
