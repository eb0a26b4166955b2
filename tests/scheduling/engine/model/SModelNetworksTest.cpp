/*
 * Checks how the model turns posted precedences and disjunctions into arcs, length bounds, pair
 * records, absence or a conflict, and how presence implications are answered. The posting tests
 * build a fresh model, note the size of the arc lists, post, and then read just the entries
 * appended after that mark, because the lists may already hold arcs. Most of them look at the
 * state right after posting, without propagation. The presence tests solve the logical graph
 * before they query it, and the last test opens the networks after its arcs are posted and then
 * follows bound changes through them.
 */
#include "scheduling/engine/model/SModel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../STestModel.h"
#include "scheduling/constraints/disjunctive/SDisjNet.h"
#include "scheduling/constraints/disjunctive/SDisjNetPair.h"
#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/constraints/networks/SPrecNetNodes.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SValues.h"

namespace vorlan {

// ---------------------------------------------------------------------------
// Helpers: two intervals p and q, and the arcs a posting added.

enum class SNetEnd { PStart, PEnd, QStart, QEnd };

// Two intervals of one model, both optional or both present, with starts in 0..100. The pointers
// come from model and are not freed here, so they are to be used only while the struct lives.
struct SNetPair {
  SModel model;
  SIntervalVar* p = nullptr;
  SIntervalVar* q = nullptr;

  // A finite endMax also limits an open length: with starts from 0 and ends up to 200, a length
  // given as 0..infinity becomes 0..200, which the infinite delay cases below rely on.
  SNetPair(bool optional, std::int64_t pLengthMin, std::int64_t pLengthMax, std::int64_t qLengthMin,
           std::int64_t qLengthMax, std::int64_t endMax = kSPlusInf) {
    p = model.createIntervalVar(optional, 0, 100, 0, endMax, pLengthMin, pLengthMax);
    q = model.createIntervalVar(optional, 0, 100, 0, endMax, qLengthMin, qLengthMax);
  }

  // Case tables name ends symbolically because they are written before any model exists; this maps
  // a name to the node of the current pair.
  SPrecNetNode* node(SNetEnd e) const {
    switch (e) {
      case SNetEnd::PStart:
        return p->startNode;
      case SNetEnd::PEnd:
        return p->endNode;
      case SNetEnd::QStart:
        return q->startNode;
      case SNetEnd::QEnd:
        return q->endNode;
    }
    // Each of the four enumerators returns above, so this line is reached only with a value
    // outside the enumeration.
    return nullptr;
  }
};

// dynamic_cast gives null for any other arc type, so this tells which class the posting chose. The
// precedence table expects this one when the intervals are optional.
bool sNetArcIsGeneral(const SPrecNetArc* arc) {
  return dynamic_cast<const SPrecNetGeneralArc<false, true>*>(arc) != nullptr;
}

// Two classes count as full, and the test accepts either of them between present intervals.
bool sNetArcIsFull(const SPrecNetArc* arc) {
  return dynamic_cast<const SPrecNetFullArc<false, true>*>(arc) != nullptr ||
         dynamic_cast<const SPrecNetFullCstArc<false, true>*>(arc) != nullptr;
}

// The arc as it ends up in the network, after any move between the ends of an interval. Its length
// is the delay left by the moves, not the posted one.
struct SNetExpectedArc {
  SNetEnd from;
  SNetEnd to;
  std::int64_t length;
};

// ---------------------------------------------------------------------------
// Posting of constant-delay precedences between interval ends.

struct SNetPrecedenceCase {
  const char* name;
  // Equal minimum and maximum mean a fixed length, which is what lets a posting move from one end
  // of the interval to the other.
  std::int64_t pLengthMin, pLengthMax, qLengthMin, qLengthMax;
  // The posting reads v >= u + d, or v = u + d when equal is set.
  SNetEnd u;
  std::int64_t d;
  SNetEnd v;
  bool equal;
  // In the order they are appended. Empty when both ends belong to p, because the precedence then
  // becomes a bound on p's length.
  std::vector<SNetExpectedArc> arcs;
  std::int64_t expectedPLengthMin, expectedPLengthMax;
};

// A precedence between the two ends of one interval is a length bound: start >= end - 7 means
// length <= 7. Between two intervals it is an arc, posted from the end of the source or to the
// start of the target when a fixed length allows it.
TEST(SModelNetworksTest, PrecedencePostingTable) {
  const std::int64_t inf = kSPlusInf;
  // With p's length fixed at 4, q.start >= p.start + 6 becomes q.start >= p.end + 2. A delay of 3
  // stays at the start, since moving it would leave a negative one. Moves chain: for q.end >=
  // p.start + 6, the first leaves 2, a q of length 1 then allows a second that leaves 1 at q's
  // start, while a q of length 3 does not, and the arc keeps 2 at q's end.
  const std::vector<SNetPrecedenceCase> cases = {
      {"start to end of one interval is a length min", 0, inf, 0, inf, SNetEnd::PStart, 5, SNetEnd::PEnd, false, {}, 5,
       inf},
      {"with equality also a length max", 0, inf, 0, inf, SNetEnd::PStart, 5, SNetEnd::PEnd, true, {}, 5, 5},
      {"end to start of one interval is a length max", 0, inf, 0, inf, SNetEnd::PEnd, -7, SNetEnd::PStart, false, {},
       0, 7},
      {"end to start equality fixes the length", 0, inf, 0, inf, SNetEnd::PEnd, -7, SNetEnd::PStart, true, {}, 7, 7},
      {"fixed length moves the source to the end", 4, 4, 0, inf, SNetEnd::PStart, 6, SNetEnd::QStart, false,
       {{SNetEnd::PEnd, SNetEnd::QStart, 2}}, 4, 4},
      {"delay equal to the length gives a zero delay", 4, 4, 0, inf, SNetEnd::PStart, 4, SNetEnd::QStart, false,
       {{SNetEnd::PEnd, SNetEnd::QStart, 0}}, 4, 4},
      {"delay below the fixed length stays at the start", 4, 4, 0, inf, SNetEnd::PStart, 3, SNetEnd::QStart, false,
       {{SNetEnd::PStart, SNetEnd::QStart, 3}}, 4, 4},
      {"open length stays at the start", 4, 5, 0, inf, SNetEnd::PStart, 6, SNetEnd::QStart, false,
       {{SNetEnd::PStart, SNetEnd::QStart, 6}}, 4, 5},
      {"fixed target length moves the target to the start", 0, inf, 5, 5, SNetEnd::PEnd, 7, SNetEnd::QEnd, false,
       {{SNetEnd::PEnd, SNetEnd::QStart, 2}}, 0, inf},
      {"both moves", 4, 4, 1, 1, SNetEnd::PStart, 6, SNetEnd::QEnd, false, {{SNetEnd::PEnd, SNetEnd::QStart, 1}}, 4,
       4},
      {"second move uses what the first left", 4, 4, 3, 3, SNetEnd::PStart, 6, SNetEnd::QEnd, false,
       {{SNetEnd::PEnd, SNetEnd::QEnd, 2}}, 4, 4},
      {"equality adds the opposite arc", 0, inf, 0, inf, SNetEnd::PEnd, 3, SNetEnd::QStart, true,
       {{SNetEnd::PEnd, SNetEnd::QStart, 3}, {SNetEnd::QStart, SNetEnd::PEnd, -3}}, 0, inf},
      {"equality after a move", 4, 4, 0, inf, SNetEnd::PStart, 6, SNetEnd::QStart, true,
       {{SNetEnd::PEnd, SNetEnd::QStart, 2}, {SNetEnd::QStart, SNetEnd::PEnd, -2}}, 4, 4},
  };
  // Presence changes neither the ends nor the delays expected, just the class of the arcs, so the
  // whole table runs in both states.
  for (const bool optional : {false, true}) {
    for (const SNetPrecedenceCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (optional ? " (optional)" : " (present)"));
      SNetPair net(optional, c.pLengthMin, c.pLengthMax, c.qLengthMin, c.qLengthMax);
      SPrecNet& precNet = *net.model.precNet;
      const std::size_t arcsBefore = precNet.arcs.size();
      // The owning list and the graph's list are measured apart, as they need not have started at
      // the same size.
      const std::size_t graphArcsBefore = precNet.network.arcs().size();
      net.model.addPrecedenceArc(net.node(c.u), c.d, net.node(c.v), c.equal);

      // One posting counts once, in one of the two counters, even when it became a length bound or
      // added two arcs.
      EXPECT_EQ(net.model.precedenceLowerCount, c.equal ? 0 : 1);
      EXPECT_EQ(net.model.precedenceEqualCount, c.equal ? 1 : 0);
      EXPECT_EQ(net.p->domain.lengthMin, c.expectedPLengthMin);
      EXPECT_EQ(net.p->domain.lengthMax, c.expectedPLengthMax);
      EXPECT_EQ(net.model.conflict, nullptr);
      // These are fatal checks because the loop below indexes both lists past their old sizes.
      ASSERT_EQ(precNet.arcs.size() - arcsBefore, c.arcs.size());
      ASSERT_EQ(precNet.network.arcs().size() - graphArcsBefore, c.arcs.size());
      for (std::size_t k = 0; k < c.arcs.size(); ++k) {
        const SPrecNetArc* arc = precNet.arcs[arcsBefore + k].get();
        EXPECT_EQ(arc->sourceNode(), net.node(c.arcs[k].from)) << "arc " << k;
        EXPECT_EQ(arc->targetNode(), net.node(c.arcs[k].to)) << "arc " << k;
        EXPECT_EQ(arc->length(), c.arcs[k].length) << "arc " << k;
        EXPECT_EQ(sNetArcIsGeneral(arc), optional) << "arc " << k;
        EXPECT_EQ(sNetArcIsFull(arc), !optional) << "arc " << k;
        EXPECT_EQ(precNet.network.arcs()[graphArcsBefore + k], arc) << "owned and graph lists stay parallel";
      }
    }
  }
}

// A node's precedence on itself: nothing for a delay that holds, the node's
// own-cycle resolution (absence, or a conflict when present) otherwise.
TEST(SModelNetworksTest, SelfPrecedenceResolvesOnTheVariable) {
  struct Case {
    // The node must satisfy x >= x + d, which holds for d <= 0, or x = x + d, which holds for d =
    // 0 alone. So -4 is harmless as an inequality and impossible as an equality.
    std::int64_t d;
    bool equal;
    bool cycle;
  };
  const Case cases[] = {{0, false, false}, {-4, false, false}, {3, false, true},
                        {0, true, false},  {-4, true, true},   {kSPlusInf, false, true}};
  for (const Case& c : cases) {
    for (const bool optional : {true, false}) {
      SCOPED_TRACE("d=" + std::to_string(c.d) + (c.equal ? " equal" : "") + (optional ? " optional" : " present"));
      // A new model for each combination, because an absence or a conflict left by one case would
      // carry over into the next.
      SModel model;
      SIntegerRangeVar* x = model.createIntegerVar(optional, 0, 10);
      SPrecNetNode* node = x->ensurePrecNetNode();
      // Counted after ensurePrecNetNode, so anything that creating the node adds is not taken for
      // a result of the posting.
      const std::size_t arcsBefore = model.precNet->arcs.size();
      model.addPrecedenceArc(node, c.d, node, c.equal);
      EXPECT_EQ(model.precNet->arcs.size(), arcsBefore);
      // A precedence of a node on itself is left out of both counters, unlike one between the two
      // ends of an interval.
      EXPECT_EQ(model.precedenceLowerCount + model.precedenceEqualCount, 0);
      if (!c.cycle) {
        EXPECT_FALSE(x->isAbsent());
        EXPECT_EQ(model.conflict, nullptr);
      } else if (optional) {
        // An optional variable escapes an impossible precedence by becoming absent, which is no
        // failure of the model. A present one has no such way out, hence the conflict in the last
        // branch.
        EXPECT_TRUE(x->isAbsent());
        EXPECT_EQ(model.conflict, nullptr);
      } else {
        EXPECT_NE(model.conflict, nullptr);
      }
    }
  }

  // The same on an interval node.
  SModel model;
  SIntervalVar* p = model.createIntervalVar(true, 0, 10, 0, 20, 0, 20);
  model.addPrecedenceArc(p->startNode, 3, p->startNode, false);
  EXPECT_TRUE(p->isAbsent());
  EXPECT_EQ(model.conflict, nullptr);
}

// An infinite delay stays infinite: no fixed length moves it, its opposite
// is the opposite infinity, and a length bound from it is infinite too.
TEST(SModelNetworksTest, InfiniteDelaysStayInfinite) {
  const std::int64_t inf = kSPlusInf;
  const std::int64_t minf = kSMinusInf;
  struct Case {
    std::int64_t d;
    SNetEnd expectedFrom;
    std::int64_t expectedLength;
  };
  // p's length is fixed at 4; the precedence goes from p's start to q's start.
  const Case cases[] = {{minf, SNetEnd::PStart, minf}, {-1, SNetEnd::PStart, -1}, {0, SNetEnd::PStart, 0},
                        {3, SNetEnd::PStart, 3},       {4, SNetEnd::PEnd, 0},     {9, SNetEnd::PEnd, 5},
                        {inf - 1, SNetEnd::PEnd, inf - 5}, {inf, SNetEnd::PStart, inf}};
  // The neighbouring values matter most: inf - 1 is still a finite delay and moves, leaving inf -
  // 1 - 4 = inf - 5, while inf itself keeps its source and its value. Subtracting the length from
  // it would turn "never" into a large finite delay.
  for (const Case& c : cases) {
    SCOPED_TRACE("d=" + std::to_string(c.d));
    SNetPair net(true, 4, 4, 0, inf);
    SPrecNet& precNet = *net.model.precNet;
    const std::size_t before = precNet.arcs.size();
    // Posted as an equality so that a second, opposite arc appears and its length can be checked
    // too.
    net.model.addPrecedenceArc(net.p->startNode, c.d, net.q->startNode, true);
    ASSERT_EQ(precNet.arcs.size(), before + 2);
    const SPrecNetArc* arc = precNet.arcs[before].get();
    const SPrecNetArc* back = precNet.arcs[before + 1].get();
    EXPECT_EQ(arc->sourceNode(), net.node(c.expectedFrom));
    EXPECT_EQ(arc->length(), c.expectedLength);
    // The infinities are mapped to each other explicitly and only finite lengths are negated.
    EXPECT_EQ(back->length(), c.expectedLength == inf ? minf : c.expectedLength == minf ? inf : -c.expectedLength);
  }

  // Length bounds from infinite delays between the ends of one interval.
  struct LengthCase {
    SNetEnd u;
    std::int64_t d;
    bool equal;
    // When set, the interval must end up absent and the two length bounds of the row are not read.
    bool absent;
    std::int64_t lengthMin, lengthMax;
  };
  const LengthCase lengthCases[] = {
      {SNetEnd::PStart, minf, false, false, 0, 200},  // end >= start - oo: nothing
      {SNetEnd::PStart, inf, false, true, 0, 0},      // end >= start + oo: no room
      {SNetEnd::PStart, minf, true, true, 0, 0},      // length = -oo: empty
      {SNetEnd::PEnd, minf, false, false, 0, 200},    // start >= end - oo: nothing
      {SNetEnd::PEnd, inf, false, true, 0, 0},        // length <= -oo: empty
      {SNetEnd::PEnd, -6, false, false, 0, 6},
      {SNetEnd::PEnd, 0, true, false, 0, 0},
  };
  for (const LengthCase& c : lengthCases) {
    SCOPED_TRACE("length case d=" + std::to_string(c.d));
    // The end limit of 200 makes the untouched length 0..200, so a row expecting those bounds
    // shows that the posting changed nothing.
    SNetPair net(true, 0, inf, 0, inf, 200);
    const std::size_t before = net.model.precNet->arcs.size();
    // The target is the other end of the same interval, so each row has to turn into a length
    // bound or an absence and never into an arc.
    net.model.addPrecedenceArc(net.node(c.u), c.d, net.node(c.u == SNetEnd::PStart ? SNetEnd::PEnd : SNetEnd::PStart),
                               c.equal);
    EXPECT_EQ(net.model.precNet->arcs.size(), before);
    EXPECT_EQ(net.p->isAbsent(), c.absent);
    EXPECT_EQ(net.model.conflict, nullptr);
    if (!c.absent) {
      EXPECT_EQ(net.p->domain.lengthMin, c.lengthMin);
      EXPECT_EQ(net.p->domain.lengthMax, c.lengthMax);
    }
  }
}

// Covers a delay made of a constant and a variable: arcs between different nodes first, then the
// cases where source and target are the same node and no arc can express the relation.
TEST(SModelNetworksTest, VariablePrecedenceArcs) {
  SModel model;
  SIntervalVar* p = model.createIntervalVar(false, 0, 100, 0, 200, 0, 50);
  SIntervalVar* q = model.createIntervalVar(false, 0, 100, 0, 200, 0, 50);
  SIntegerRangeVar* y = model.createIntegerVar(false, 2, 9);
  SPrecNet& net = *model.precNet;
  const std::size_t before = net.arcs.size();
  // Posts q.start = p.end + 3 + y. The equality gives one arc each way, and the two have different
  // classes, since the way back has to subtract the delay.
  model.addVariablePrecedenceArc(p->endNode, 3, y, q->startNode, true);
  EXPECT_EQ(model.precedenceEqualCount, 1);
  ASSERT_EQ(net.arcs.size(), before + 2);
  const auto* arc = dynamic_cast<const SPrecNetFullVarArc*>(net.arcs[before].get());
  const auto* back = dynamic_cast<const SPrecNetFullOppVarArc*>(net.arcs[before + 1].get());
  ASSERT_NE(arc, nullptr);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(arc->sourceNode(), p->endNode);
  EXPECT_EQ(arc->targetNode(), q->startNode);
  EXPECT_EQ(back->sourceNode(), q->startNode);
  EXPECT_EQ(back->targetNode(), p->endNode);
  // The constant and the variable are kept apart on the arc, so later changes of y can still be
  // followed.
  EXPECT_EQ(arc->constant, 3);
  EXPECT_EQ(arc->var, y);

  // A variable delay from a present node to itself bounds the delay:
  // x >= x + 3 + z means z <= -3, and z = -3 for an equality.
  SIntegerRangeVar* x = model.createIntegerVar(false, 0, 10);
  SIntegerRangeVar* z = model.createIntegerVar(false, -10, 10);
  SPrecNetNode* xNode = x->ensurePrecNetNode();
  model.addVariablePrecedenceArc(xNode, 3, z, xNode, false);
  EXPECT_EQ(z->getMax(), -3);
  // The inequality limits z from above only; its minimum stays at -10 until the equality below
  // raises it to -3 and so fixes z.
  EXPECT_EQ(z->getMin(), -10);
  model.addVariablePrecedenceArc(xNode, 3, z, xNode, true);
  EXPECT_EQ(z->getMin(), -3);
  EXPECT_EQ(model.conflict, nullptr);

  // On an optional node, a delay that cannot hold makes the node absent.
  SIntegerRangeVar* w = model.createIntegerVar(true, 0, 10);
  // Its smallest value is 1, so w >= w + delay fails even in the best case, and w can only be
  // absent.
  SIntegerRangeVar* positive = model.createIntegerVar(false, 1, 5);
  SPrecNetNode* wNode = w->ensurePrecNetNode();
  model.addVariablePrecedenceArc(wNode, 0, positive, wNode, false);
  EXPECT_TRUE(w->isAbsent());
  // One that may hold is a conditional bound the network cannot state.
  SIntegerRangeVar* o = model.createIntegerVar(true, 0, 10);
  // The delay holds for values up to 0, but it has to be limited only if o is present. With o
  // undecided neither its absence nor a bound on the delay follows, so the posting throws.
  SIntegerRangeVar* open = model.createIntegerVar(false, -5, 5);
  SPrecNetNode* oNode = o->ensurePrecNetNode();
  const std::int32_t counted = model.precedenceLowerCount;
  EXPECT_THROW(model.addVariablePrecedenceArc(oNode, 0, open, oNode, false), SError);
  // The refused posting is not counted: the counter must move only after the case has been
  // accepted.
  EXPECT_EQ(model.precedenceLowerCount, counted);
}

// ---------------------------------------------------------------------------
// Disjunctions.

TEST(SModelNetworksTest, DisjointPairPosting) {
  struct Case {
    const char* name;
    // x and y as (startMin, startMax, length), both present.
    std::int64_t xs0, xs1, xl, ys0, ys1, yl;
    // dxy is the gap required from the end of x to the start of y when x comes first, dyx the gap
    // from the end of y to the start of x.
    std::int64_t dxy, dyx;
    bool withOrder;
    // Expected: 0 nothing, 1 arc end(x) -> start(y) of dxy, 2 arc end(y) ->
    // start(x) of dyx, 3 a pair record.
    int outcome;
  };
  // An order is ruled out when the earliest end plus the gap passes the other's latest start. In
  // the second row y ends at 5 + 5 = 10 at the earliest but x starts at 0, so x goes first. With a
  // gap of 30 after y, 5 + 30 = 35 exceeds x's latest start of 20. An order that is left alone and
  // already holds needs nothing: in the first row x ends at 10 and y starts at 20 or later.
  const Case cases[] = {
      {"y cannot come first and x already precedes: nothing", 0, 0, 10, 20, 50, 5, 0, 0, false, 0},
      {"y cannot come first: x before y", 0, 0, 10, 5, 50, 5, 0, 0, false, 1},
      {"x cannot come first: y before x", 5, 50, 5, 0, 0, 10, 0, 0, false, 2},
      {"the gap after y rules out y first", 0, 20, 5, 0, 20, 5, 0, 30, false, 1},
      {"both orders open: a pair", 0, 20, 5, 0, 20, 5, 0, 0, false, 3},
      {"an order variable: always a pair", 0, 0, 10, 5, 50, 5, 0, 0, true, 3},
      {"an infinite gap after y rules out y first", 0, 20, 5, 0, 20, 5, 0, kSPlusInf, false, 1},
      {"a gap of -oo keeps both orders open", 0, 20, 5, 30, 40, 5, kSMinusInf, kSMinusInf, false, 3},
      {"x first with a gap of -oo already holds: nothing", 0, 0, 10, 5, 50, 5, kSMinusInf, 0, false, 0},
      {"y first with a gap of -oo already holds: nothing", 5, 50, 5, 0, 0, 10, 0, kSMinusInf, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SModel model;
    // x is created before y, which makes it the older one. The end limit of 1000 is far above any
    // start plus length in the table, so the start bounds alone decide the outcome.
    SIntervalVar* x = model.createIntervalVar(false, c.xs0, c.xs1, 0, 1000, c.xl, c.xl);
    SIntervalVar* y = model.createIntervalVar(false, c.ys0, c.ys1, 0, 1000, c.yl, c.yl);
    // A given order variable has to learn which order is taken, so the record is kept even where
    // the bounds already rule one order out.
    SIntegerVar* order = c.withOrder ? model.createBoolVar(false, 0, 1) : nullptr;
    const std::size_t before = model.precNet->arcs.size();
    // Post with y first: the record must still put x (the older) first.
    model.addDisjointPair(y, x, c.dyx, c.dxy, order);
    const std::size_t added = model.precNet->arcs.size() - before;
    switch (c.outcome) {
      case 0:
        EXPECT_EQ(added, 0U);
        EXPECT_TRUE(model.disjNet->pairs.empty());
        break;
      case 1:
      case 2: {
        ASSERT_EQ(added, 1U);
        EXPECT_TRUE(model.disjNet->pairs.empty());
        const SPrecNetArc* arc = model.precNet->arcs[before].get();
        EXPECT_EQ(arc->sourceNode(), c.outcome == 1 ? static_cast<SPrecNetNode*>(x->endNode) : y->endNode);
        EXPECT_EQ(arc->targetNode(), c.outcome == 1 ? static_cast<SPrecNetNode*>(y->startNode) : x->startNode);
        // The arc leaves from an end node, so its length is the gap alone; the interval's own
        // length is not part of it.
        EXPECT_EQ(arc->length(), c.outcome == 1 ? c.dxy : c.dyx);
        // A disjunction settled at posting is counted like an ordinary precedence, whereas the
        // rows that add nothing do not check the counter.
        EXPECT_EQ(model.precedenceLowerCount, 1);
        break;
      }
      default: {
        EXPECT_EQ(added, 0U);
        ASSERT_EQ(model.disjNet->pairs.size(), 1U);
        // The call passed (y, x, dyx, dxy) and the record holds (x, y, dxy, dyx): the delays must
        // be swapped along with the intervals, or each gap would apply to the wrong order.
        const SDisjNetPair& pair = model.disjNet->pairs[0];
        EXPECT_EQ(pair.first, x);
        EXPECT_EQ(pair.second, y);
        EXPECT_EQ(pair.delayFirstSecond, c.dxy);
        EXPECT_EQ(pair.delaySecondFirst, c.dyx);
        EXPECT_EQ(pair.orderVar, order);
        EXPECT_EQ(pair.implicationFlags, 0);
        EXPECT_EQ(pair.options, SDisjNetPair::kAllOptions);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Presence implications on a solved logical network, against the models of
// the implications enumerated exhaustively.

TEST(SModelNetworksTest, PresenceImplicationsMatchEnumeration) {
  std::mt19937 rng(29105);
  // Counts the rounds that reach the comparison, since contradictory clause sets are skipped.
  int solvedRounds = 0;
  for (int round = 0; round < 150; ++round) {
    SModel model;
    // Literals 0..2: optional integers; 3..4: optional intervals.
    std::vector<SIntegerVar*> ints;
    std::vector<SIntervalVar*> itvs;
    std::vector<SLogNetNode*> nodes;
    for (int i = 0; i < 3; ++i) {
      ints.push_back(model.createIntegerVar(true, 0, 5));
      // Pushed in creation order, integers first, so position i in nodes is also literal i of the
      // clauses and bit i of the enumeration.
      nodes.push_back(ints.back()->logNetNode());
    }
    for (int i = 0; i < 2; ++i) {
      SIntervalVar* x = model.createIntervalVar(true, 0, 10, 0, 20, 0, 20);
      ASSERT_NE(x->logNode, nullptr);
      itvs.push_back(x);
      nodes.push_back(x->logNode);
    }
    // Random clauses (a => b over signed literals).
    struct Clause {
      int a;
      bool aNeg;
      int b;
      bool bNeg;
    };
    std::vector<Clause> clauses;
    const int m = std::uniform_int_distribution<int>(0, 6)(rng);
    std::ostringstream text;
    for (int k = 0; k < m; ++k) {
      // Each side is negated with probability 1/4. Initializers in braces are evaluated from left
      // to right, which keeps the four draws in a defined order.
      Clause c{std::uniform_int_distribution<int>(0, 4)(rng), std::uniform_int_distribution<int>(0, 3)(rng) == 0,
               std::uniform_int_distribution<int>(0, 4)(rng), std::uniform_int_distribution<int>(0, 3)(rng) == 0};
      clauses.push_back(c);
      text << (c.aNeg ? "!" : "") << c.a << "=>" << (c.bNeg ? "!" : "") << c.b << " ";
      model.logNet->graph.addImplication(c.aNeg ? nodes[c.a]->negative : nodes[c.a]->positive,
                                         c.bNeg ? nodes[c.b]->negative : nodes[c.b]->positive);
    }
    // The models of the clauses.
    std::vector<unsigned> models;
    // Five literals give 2^5 = 32 assignments, and bit i set means that literal i is present.
    for (unsigned bits = 0; bits < 32; ++bits) {
      bool ok = true;
      for (const Clause& c : clauses) {
        // Comparing the bit with the sign gives the truth of the signed literal: for !a with bit
        // 0, false != true is true.
        const bool a = (((bits >> c.a) & 1U) != 0) != c.aNeg;
        const bool b = (((bits >> c.b) & 1U) != 0) != c.bNeg;
        if (a && !b) ok = false;
      }
      if (ok) models.push_back(bits);
    }
    // Clauses such as 0=>!0 with !0=>0 have no model. Everything would then be entailed, so the
    // round has nothing to compare.
    if (models.empty()) continue;
    ASSERT_TRUE(model.logNet->graph.solve()) << text.str();
    ++solvedRounds;
    // An implication is entailed when no model has a present and b absent. That includes the cases
    // where the clauses force b present or a absent, not just a chain of clauses from a to b.
    auto entailed = [&](int a, int b) {
      for (unsigned bits : models) {
        if (((bits >> a) & 1U) != 0 && ((bits >> b) & 1U) == 0) return false;
      }
      return true;
    };
    // Both queries take an integer variable and an interval, so only these mixed pairs are
    // compared, in both directions.
    for (int a = 0; a < 3; ++a) {
      for (int i = 0; i < 2; ++i) {
        const int xi = 3 + i;
        EXPECT_EQ(SIntervalVar::presenceImpliedBy(*ints[a], *itvs[i]), entailed(a, xi))
            << a << " => " << xi << " with " << text.str();
        EXPECT_EQ(SIntervalVar::presenceImplies(*itvs[i], *ints[a]), entailed(xi, a))
            << xi << " => " << a << " with " << text.str();
      }
    }
  }
  // Keeps the test from passing with hardly any comparison made, should most rounds turn out
  // contradictory.
  EXPECT_GT(solvedRounds, 50);
}

// The decided presences answer before the graph, in the order b present,
// b absent, a absent, a present.
TEST(SModelNetworksTest, PresenceImplicationsOfDecidedPresences) {
  struct Case {
    int aState;  // 0 optional, 1 present, 2 absent
    int bState;
    bool linked;  // a => b in the graph
    bool implied;
    bool implying;  // b (as the interval) => a
  };
  // The second row is the telling one: the graph holds a => b, yet with b decided absent and a
  // still open the answer is no. An absent a implies anything, as in the row with both absent, and
  // the linked row with both open is the one whose yes comes from the graph.
  const Case cases[] = {
      {0, 1, false, true, false},  {0, 2, true, false, true},  {2, 2, false, true, true},
      {2, 0, false, true, false},  {1, 0, false, false, true}, {1, 2, false, false, true},
      {0, 0, true, true, false},   {0, 0, false, false, false}, {1, 1, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("a " + std::to_string(c.aState) + " b " + std::to_string(c.bState) + (c.linked ? " linked" : ""));
    SModel model;
    SIntegerRangeVar* a = model.createIntegerVar(true, 0, 5);
    SIntervalVar* b = model.createIntervalVar(true, 0, 10, 0, 20, 0, 20);
    ASSERT_NE(b->logNode, nullptr);
    if (c.linked) model.logNet->graph.addImplication(a->logNetNode()->positive, b->logNode->positive);
    // Solved before any presence is set, so the decisions below are not part of the solution and
    // have to be read from the variables themselves.
    ASSERT_TRUE(model.logNet->graph.solve());
    if (c.aState == 1) a->setPresent();
    if (c.aState == 2) a->setAbsent();
    if (c.bState == 1) b->setPresent();
    if (c.bState == 2) b->setAbsent();
    EXPECT_EQ(SIntervalVar::presenceImpliedBy(*a, *b), c.implied);
    EXPECT_EQ(SIntervalVar::presenceImplies(*b, *a), c.implying);
  }
}

}  // namespace vorlan

namespace vorlan {

// An integer variable with a precedence node moves the time points it
// precedes, and is moved by them, when its own bounds change.
TEST(SModelNetworksTest, IntegerNodesPropagateThroughTheNetworkOnTheirOwnChanges) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(false, 0, 50);
  SIntervalVar* p = model.createIntervalVar(false, 0, 100, 0, 100, 5, 5);
  // start p >= x + 2, and x >= end p - 10.
  model.addPrecedenceArc(x->ensurePrecNetNode(), 2, p->startNode, false);
  // With p's length fixed at 5, x >= end - 10 is x >= start - 5. Both arcs together keep the start
  // between x + 2 and x + 5, so a change on either side can travel round the cycle.
  model.addPrecedenceArc(p->endNode, -10, x->ensurePrecNetNode(), false);
  // Opened only after both arcs are posted. Opening already propagates: x's minimum of 0 gives a
  // start of at least 0 + 2.
  ASSERT_TRUE(stest::openNetworks(model));
  EXPECT_EQ(p->domain.startMin, 2);
  // x's own raise reaches the interval...
  x->setMin(10);
  ASSERT_EQ(model.conflict, nullptr);
  EXPECT_EQ(p->domain.startMin, 12);
  EXPECT_EQ(p->domain.endMin, 17);
  // ...and the interval's moves reach x, on both bounds.
  p->setStartMax(30);
  ASSERT_EQ(model.conflict, nullptr);
  // The start's maximum limits x through the first arc: 30 - 2 = 28.
  EXPECT_EQ(x->getMax(), 28);
  p->setEndMin(34);
  ASSERT_EQ(model.conflict, nullptr);
  // An end of at least 34 gives x >= 34 - 10 = 24 through the second arc, and the fixed length
  // gives a start of at least 34 - 5 = 29.
  EXPECT_EQ(x->getMin(), 24);
  EXPECT_EQ(p->domain.startMin, 29);
  // x's own fall reaches the interval's end through the cycle.
  x->setMax(24);
  ASSERT_EQ(model.conflict, nullptr);
  // x <= 24 allows an end of at most 24 + 10 = 34 and so a start of at most 29. Both meet the
  // minimums set above, so the interval is now fixed without a conflict.
  EXPECT_EQ(p->domain.endMax, 34);
  EXPECT_EQ(p->domain.startMax, 29);
}

}  // namespace vorlan
