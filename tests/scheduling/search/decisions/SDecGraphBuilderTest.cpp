/*
 * Checks how a decision graph comes out of a model: decisions are put into groups, groups are
 * joined by links that carry a kind and a strict flag, and the result is contracted and
 * transferred into a graph as numbered nodes. Some tests read the graph that closing a model
 * leaves in it; others run a second builder over the closed model, often with changed switches,
 * and look at the groups before contraction. That second way needs the order createGroups,
 * contract, transfer. Hand-built structures skip createGroups and plant their own groups and
 * links. Many expectations are exact node numbers, so they depend on the order in which groups are
 * created and walked.
 */
#include "scheduling/search/decisions/SDecGraphBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/TraceContext.h"
#include "scheduling/constraints/disjunctive/SDisjointBaseCt.h"
#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/SJobShopHarness.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/search/decisions/SDec.h"
#include "scheduling/search/decisions/SDecGraph.h"

namespace vorlan::scheduling {
namespace sdec_graph_builder_test {

// A decision of a hand-built group structure.
class PlantedDec final : public SDec {
 public:
  // The variable is null, so these decisions cannot be looked up by variable or printed by name;
  // the tests that plant them tell them apart by node and index.
  PlantedDec() noexcept : SDec(SDecKind::IntegerValue, nullptr) {}
  bool isFixed() const override { return false; }
  void refresh(SModel&) override {}
};

// Groups and links put together by hand, then contracted and transferred
// into a graph of their own.
struct HandBuilt {
  // The model stays empty and is not closed, so groups and links come from the test alone and the
  // graph holds nothing of the hand-built structure until finish() has run.
  HandBuilt() : builder(model, SDecGraphSwitches{}), graph(model) {}

  // A count of zero gives an empty group, which the bypass test needs. Creation order matters to
  // the callers, because the expected node numbers are worked out from it.
  SDecGroup* group(int decisionCount) {
    SDecGroup* g = builder.newGroup();
    for (int k = 0; k < decisionCount; ++k) builder.addDecision(std::make_unique<PlantedDec>(), g);
    return g;
  }

  // Call it once, after the last addLink. The fix-soft decision, which createGroups puts into the
  // final group for a real model, has to be added by hand here, and before contract, so that the
  // graph gets its final node. The tests read threshold and maxKind after this call.
  void finish() {
    builder.addDecision(std::make_unique<SFixSoftDec>(), &builder.finalGroup);
    builder.contract();
    builder.transfer(graph);
  }

  // Every edge "ni --> nj" of the graph, in node then successor order.
  std::vector<std::string> edges() const {
    // Successors keep their stored order and are not sorted, so an expected list can hold n1-->n2
    // before n1-->n0. The final node does not show up in the lists the tests expect, because it
    // has no edges.
    std::vector<std::string> out;
    for (const auto& node : graph.nodes) {
      for (const SDecNode* next : node->successors) {
        out.push_back("n" + std::to_string(node->index) + "-->n" + std::to_string(next->index));
      }
    }
    return out;
  }

  // Must stay the first member: the builder and the graph are constructed from it, and members are
  // initialised in the order of their declaration.
  SModel model;
  SDecGraphBuilder builder;
  SDecGraph graph;
};

// The node holding the decision of the given kind on the variable, or null;
// fails the test when there is more than one.
const SDec* findDecision(const SDecGraph& graph, const SVar* var, SDecKind kind) {
  // The scan goes on after a match so that a duplicate is noticed. The expectation is not fatal,
  // so with duplicates the last one is returned. Null is an ordinary answer, which tests use to
  // show that a decision was not made. A start that has taken over its end still has the kind
  // IntervalStart and is found under that kind.
  const SDec* found = nullptr;
  for (const auto& d : graph.decisions) {
    if (d->variable != var || d->kind() != kind) continue;
    EXPECT_EQ(found, nullptr) << "two decisions of one kind on " << var->print(false);
    found = d.get();
  }
  return found;
}

// ---------------------------------------------------------------------------
// Per-interval decisions

struct IntervalCase {
  const char* name;
  bool optional;
  // In the argument order of createIntervalVar: 0, 10, 5, 15, 5, 5 means a start in [0, 10], an
  // end in [5, 15] and a length of 5.
  std::int64_t startMin, startMax, endMin, endMax, lengthMin, lengthMax;
  bool noEnds;
  // Whether the start and end groups hold a decision before contraction. An interval of open
  // length therefore expects both, even though contraction may later fold the end into the start.
  bool expectStart;
  bool expectEnd;
};

TEST(SDecGraphBuilderTest, EachIntervalGetsFourGroupsAndADecisionPerOpenAspect) {
  // An open start or an open presence calls for a start decision, an open length for an end
  // decision. With the start at [4, 4] and the presence open there is still a start decision,
  // since it is undecided whether the interval takes place. With the same start, a present
  // interval and a length in [1, 3], only the end in [5, 7] is left to decide.
  const IntervalCase cases[] = {
      {"fixed length", false, 0, 10, 5, 15, 5, 5, false, true, false},
      {"open length", false, 0, 10, 2, 15, 2, 5, false, true, true},
      {"open length, ends switched off", false, 0, 10, 2, 15, 2, 5, true, true, false},
      {"fixed interval", false, 3, 3, 8, 8, 5, 5, false, false, false},
      {"fixed start, open presence", true, 4, 4, 6, 6, 2, 2, false, true, false},
      {"fixed start, present, open length", false, 4, 4, 5, 7, 1, 3, false, false, true},
  };
  for (const IntervalCase& c : cases) {
    SCOPED_TRACE(c.name);
    SModel model;
    SIntervalVar* x = model.createIntervalVar(c.optional, c.startMin, c.startMax, c.endMin, c.endMax, c.lengthMin,
                                              c.lengthMax);
    model.close();
    // Closing propagates, and a model found inconsistent there gets a graph with nothing but its
    // final node, so the expectations on groups make sense only for a consistent root.
    ASSERT_EQ(model.rootFlags & SModel::kRootInconsistent, 0);

    SDecGraphSwitches switches;
    switches.noEnds = c.noEnds;
    SDecGraphBuilder builder(model, switches);
    builder.createGroups();
    // The model's own absent interval comes first.
    ASSERT_EQ(builder.intervalGroups.size(), 2u);
    const SDecIntervalGroups& g = builder.intervalGroups[x->intervalIndex];
    ASSERT_NE(g.presenceGroup, nullptr);
    ASSERT_NE(g.orderGroup, nullptr);
    ASSERT_NE(g.startGroup, nullptr);
    ASSERT_NE(g.endGroup, nullptr);
    // The inner order: presence, order, start, end; strict up to the start,
    // then strict exactly for a positive length minimum.
    ASSERT_EQ(g.presenceGroup->outLinks.size(), 1u);
    EXPECT_EQ(g.presenceGroup->outLinks[0]->to, g.orderGroup);
    EXPECT_EQ(g.presenceGroup->outLinks[0]->strict, 1);
    ASSERT_EQ(g.orderGroup->outLinks.size(), 1u);
    EXPECT_EQ(g.orderGroup->outLinks[0]->to, g.startGroup);
    ASSERT_EQ(g.startGroup->outLinks.size(), 1u);
    EXPECT_EQ(g.startGroup->outLinks[0]->to, g.endGroup);
    // A positive length minimum puts the end strictly after the start, so the two may not be
    // merged into one node by a cycle; with a minimum of zero they can fall on the same time.
    EXPECT_EQ(g.startGroup->outLinks[0]->strict, c.lengthMin > 0 ? 1 : 0);
    EXPECT_TRUE(g.presenceGroup->decisions.empty());
    EXPECT_TRUE(g.orderGroup->decisions.empty());

    ASSERT_EQ(g.startGroup->decisions.size(), c.expectStart ? 1u : 0u);
    if (c.expectStart) {
      EXPECT_TRUE(g.startGroup->decisions[0]->isStart());
      EXPECT_EQ(g.startGroup->decisions[0]->variable, x);
    }
    ASSERT_EQ(g.endGroup->decisions.size(), c.expectEnd ? 1u : 0u);
    if (c.expectEnd) {
      EXPECT_TRUE(g.endGroup->decisions[0]->isEnd());
      EXPECT_EQ(g.endGroup->decisions[0]->variable, x);
    }
    // The final decision waits in the final group.
    ASSERT_EQ(builder.finalGroup.decisions.size(), 1u);
    EXPECT_TRUE(builder.finalGroup.decisions[0]->isFixSoft());
  }
}

TEST(SDecGraphBuilderTest, ClosingAFixedOrFixedLengthIntervalLeavesNoEndDecision) {
  {
    // Start 3, end 8 and length 5 leave nothing open. The final node is then the only one, and its
    // level is 0 because no level lies before it.
    SModel model;
    model.createIntervalVar(false, 3, 3, 8, 8, 5, 5);
    model.close();
    const SDecGraph& graph = *model.decGraph;
    // Only the final node with the fix-soft decision: the groups of the
    // fixed interval were empty and went.
    ASSERT_EQ(graph.decisions.size(), 1u);
    EXPECT_TRUE(graph.decisions[0]->isFixSoft());
    ASSERT_EQ(graph.nodes.size(), 1u);
    EXPECT_EQ(graph.finalNode()->decisions.size(), 1u);
    EXPECT_EQ(graph.finalNode()->level, 0u);
    EXPECT_FALSE(graph.hasValueDecisions());
  }
  {
    SModel model;
    SIntervalVar* x = model.createIntervalVar(false, 0, 10, 5, 15, 5, 5);
    model.close();
    const SDecGraph& graph = *model.decGraph;
    const SDec* start = findDecision(graph, x, SDecKind::IntervalStart);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(findDecision(graph, x, SDecKind::IntervalEnd), nullptr);
    EXPECT_EQ(start->fixesEnd, 0);
    // The start and the fix-soft decision. The end follows from the start through the length, 0
    // giving 5 and 10 giving 15, so no end decision was made and there was none to fold into the
    // start.
    EXPECT_EQ(graph.decisions.size(), 2u);
  }
}

TEST(SDecGraphBuilderTest, NumericDecisionVariablesGetAValueDecisionUnlessSettled) {
  SModel model;
  // Four of these variables have something left to decide, while [4, 4] and [2.5, 2.5] are present
  // and down to one value. The order of creation, range, boolean, enumerated, float, is also the
  // order expected of the decisions further down.
  SIntegerRangeVar* open = model.createIntegerVar(false, 0, 9);
  SIntegerRangeVar* fixed = model.createIntegerVar(false, 4, 4);
  SIntegerBoolVar* flag = model.createBoolVar(true, 0, 1);
  SIntegerEnumVar* choice = model.createEnumVar(false, 1, 3);
  SFloatRangeVar* ratio = model.createFloatVar(false, 0.0, 1.0);
  SFloatRangeVar* point = model.createFloatVar(false, 2.5, 2.5);
  model.close();
  ASSERT_EQ(model.rootFlags & SModel::kRootInconsistent, 0);

  // The groups that close() used are not kept for inspection here, so a second builder makes them
  // again from the closed model; this leaves the model's own graph as it was for the checks at the
  // end.
  SDecGraphBuilder builder(model, SDecGraphSwitches{});
  builder.createGroups();
  // Integer range variables: both groups, linked, the value decision in the
  // value group.
  ASSERT_EQ(builder.integerGroups.count(open), 1u);
  const SDecValueGroups& g = builder.integerGroups.at(open);
  ASSERT_NE(g.presenceGroup, nullptr);
  ASSERT_EQ(g.valueGroup->decisions.size(), 1u);
  EXPECT_TRUE(g.valueGroup->decisions[0]->isIntegerValue());
  ASSERT_EQ(g.presenceGroup->outLinks.size(), 1u);
  EXPECT_EQ(g.presenceGroup->outLinks[0]->to, g.valueGroup);
  // A fixed variable without a time point has no groups.
  EXPECT_EQ(builder.integerGroups.count(fixed), 0u);
  // An optional boolean: presence group and value group; a present
  // enumerated variable: the value group only.
  ASSERT_EQ(builder.integerGroups.count(flag), 1u);
  EXPECT_NE(builder.integerGroups.at(flag).presenceGroup, nullptr);
  EXPECT_EQ(builder.integerGroups.at(flag).valueGroup->decisions.size(), 1u);
  ASSERT_EQ(builder.integerGroups.count(choice), 1u);
  EXPECT_EQ(builder.integerGroups.at(choice).presenceGroup, nullptr);
  EXPECT_EQ(builder.integerGroups.at(choice).valueGroup->decisions.size(), 1u);
  ASSERT_EQ(builder.floatGroups.count(ratio), 1u);
  ASSERT_EQ(builder.floatGroups.at(ratio).valueGroup->decisions.size(), 1u);
  EXPECT_TRUE(builder.floatGroups.at(ratio).valueGroup->decisions[0]->isFloatValue());
  EXPECT_EQ(builder.floatGroups.count(point), 0u);

  // The closed model's graph: one value decision per open variable, then
  // the final decision, and the value flag.
  const SDecGraph& graph = *model.decGraph;
  EXPECT_TRUE(graph.hasValueDecisions());
  std::vector<const SVar*> decided;
  for (const auto& d : graph.decisions) {
    if (d->isValue()) decided.push_back(d->variable);
  }
  // The optional boolean appears once, with its value decision: its presence group exists but adds
  // no value decision of its own.
  EXPECT_EQ(decided, (std::vector<const SVar*>{open, flag, choice, ratio}));
  EXPECT_TRUE(graph.decisions.back()->isFixSoft());
}

TEST(SDecGraphBuilderTest, EquivalentPresencesShareOnePresenceDecisionWhenAsked) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(true, 0, 50, 2, 60, 2, 2);
  SIntervalVar* b = model.createIntervalVar(true, 0, 50, 2, 60, 2, 2);
  SIntervalVar* c = model.createIntervalVar(true, 0, 50, 2, 60, 2, 2);
  SLogNet& logic = *model.logNet;
  // From here a and b are present or absent together, so one decision can settle both, while c
  // stays independent. It is posted before close() so that closing already sees the two literals
  // as one class.
  logic.addEquivalence(SLogNet::literal(a->logNode, true), SLogNet::literal(b->logNode, true));
  model.close();
  ASSERT_EQ(model.rootFlags & SModel::kRootInconsistent, 0);

  // The model's own switches make no presence decision.
  for (const auto& d : model.decGraph->decisions) EXPECT_FALSE(d->isPresence());

  SDecGraphSwitches switches;
  switches.noPresence = false;
  SDecGraphBuilder builder(model, switches);
  builder.createGroups();
  const SDecIntervalGroups& ga = builder.intervalGroups[a->intervalIndex];
  const SDecIntervalGroups& gb = builder.intervalGroups[b->intervalIndex];
  const SDecIntervalGroups& gc = builder.intervalGroups[c->intervalIndex];
  ASSERT_EQ(ga.presenceGroup->decisions.size(), 1u);
  EXPECT_TRUE(ga.presenceGroup->decisions[0]->isIntervalPresence());
  EXPECT_TRUE(gb.presenceGroup->decisions.empty());
  ASSERT_EQ(gc.presenceGroup->decisions.size(), 1u);
  EXPECT_EQ(gc.presenceGroup->decisions[0]->variable, c);
  // b's presence group and a's are tied both ways.
  auto linked = [](const SDecGroup* from, const SDecGroup* to) {
    return std::any_of(from->outLinks.begin(), from->outLinks.end(),
                       [to](const SDecLink* l) { return l->to == to && l->kind == 0 && l->strict == 0; });
  };
  // The two links form a cycle, so contraction puts both presence groups into one node. The
  // decision held by a's group then comes before b's start as well, by way of b's own chain of
  // presence, order and start.
  EXPECT_TRUE(linked(ga.presenceGroup, gb.presenceGroup));
  EXPECT_TRUE(linked(gb.presenceGroup, ga.presenceGroup));

  builder.contract();
  SDecGraph graph(model);
  builder.transfer(graph);
  // The presence decision comes before both starts.
  const SDec* pa = findDecision(graph, a, SDecKind::IntervalPresence);
  const SDec* sa = findDecision(graph, a, SDecKind::IntervalStart);
  const SDec* sb = findDecision(graph, b, SDecKind::IntervalStart);
  ASSERT_NE(pa, nullptr);
  ASSERT_NE(sa, nullptr);
  ASSERT_NE(sb, nullptr);
  EXPECT_EQ(findDecision(graph, b, SDecKind::IntervalPresence), nullptr);
  EXPECT_LT(pa->node->index, sa->node->index);
  EXPECT_LT(pa->node->index, sb->node->index);
}

TEST(SDecGraphBuilderTest, ListElementsGetHeadDecisionsOnlyWhenAsked) {
  SModel model;
  SListVar* list = model.createListVar(3);
  model.close();
  ASSERT_EQ(model.rootFlags & SModel::kRootInconsistent, 0);
  // The model's switches: element groups without decisions, removed.
  for (const auto& d : model.decGraph->decisions) EXPECT_FALSE(d->isListHead());

  SDecGraphSwitches switches;
  switches.noListHeads = false;
  SDecGraphBuilder builder(model, switches);
  builder.createGroups();
  ASSERT_EQ(builder.elementGroups.count(list), 1u);
  // Keyed by the list and then by the position in it, 0 to 2. Each head decision also records its
  // position, which is what tells the three decisions of one list apart.
  const auto& elements = builder.elementGroups.at(list);
  ASSERT_EQ(elements.size(), 3u);
  for (std::uint32_t e = 0; e < 3; ++e) {
    ASSERT_EQ(elements.count(e), 1u);
    const SDecGroup* g = elements.at(e);
    ASSERT_EQ(g->decisions.size(), 1u);
    EXPECT_TRUE(g->decisions[0]->isListHead());
    EXPECT_EQ(g->decisions[0]->element, e);
  }
}

TEST(SDecGraphBuilderTest, SequenceElementsAreTiedToTheOrderGroupsOfTheirIntervals) {
  SModel model;
  std::vector<SIntervalVar*> xs;
  for (int k = 0; k < 3; ++k) xs.push_back(model.createIntervalVar(false, 0, 100, 0, 100, 4, 4));
  model.postDisjoint(xs, nullptr, nullptr, nullptr);
  model.close();
  ASSERT_EQ(model.rootFlags & SModel::kRootInconsistent, 0);
  ASSERT_EQ(model.disjoints.size(), 1u);
  // The constraint keeps a list of its own over the posted intervals, and element e of it stands
  // for xs[e]. Both the group checks and the lookup of the start by d->element rely on that match.
  // The size check above has to come first, since it guards the index 0.
  const SListVar* list = static_cast<SDisjointBaseCt*>(model.disjoints[0])->list;
  ASSERT_NE(list, nullptr);

  SDecGraphSwitches switches;
  switches.noListHeads = false;
  SDecGraphBuilder builder(model, switches);
  builder.createGroups();
  ASSERT_EQ(builder.elementGroups.count(list), 1u);
  const auto& elements = builder.elementGroups.at(list);
  ASSERT_EQ(elements.size(), 3u);
  for (std::uint32_t e = 0; e < 3; ++e) {
    const SDecGroup* g = elements.at(e);
    const SDecGroup* order = builder.intervalGroups[xs[e]->intervalIndex].orderGroup;
    ASSERT_EQ(g->decisions.size(), 1u);
    EXPECT_TRUE(g->decisions[0]->isListHead());
    ASSERT_EQ(g->outLinks.size(), 1u);
    ASSERT_EQ(g->inLinks.size(), 1u);
    EXPECT_EQ(g->outLinks[0]->to, order);
    EXPECT_EQ(g->inLinks[0]->from, order);
    EXPECT_EQ(g->outLinks[0]->kind, 1);
    EXPECT_EQ(g->outLinks[0]->strict, 0);
  }
  // Tied both ways at kind 1, the element and order groups merge: each head
  // decision gets a node of its own just before its interval's start.
  builder.contract();
  SDecGraph graph(model);
  builder.transfer(graph);
  std::size_t heads = 0;
  for (const auto& d : graph.decisions) {
    if (!d->isListHead()) continue;
    ++heads;
    EXPECT_EQ(d->node->decisions.size(), 1u);
    const SDec* start = findDecision(graph, xs[d->element], SDecKind::IntervalStart);
    ASSERT_NE(start, nullptr);
    // The head's node is the only direct predecessor. The presence group that came before the
    // order group holds no decision, as the intervals are present, so it leaves no node behind.
    EXPECT_EQ(start->node->predecessors, (std::vector<SDecNode*>{d->node}));
  }
  EXPECT_EQ(heads, 3u);
}


TEST(SDecGraphBuilderTest, AModelInfeasibleAtClosingStillGetsItsFinalNode) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(false, 0, 20, 3, 30, 3, 3);
  SIntervalVar* b = model.createIntervalVar(false, 0, 20, 3, 30, 3, 3);
  // Each before the other.
  model.addPrecedenceArc(a->endNode, 0, b->startNode, false);
  model.addPrecedenceArc(b->endNode, 0, a->startNode, false);
  model.close();
  ASSERT_NE(model.rootFlags & SModel::kRootInconsistent, 0);
  // The graph exists even after a failed close, so code that asks for the final node and its
  // fix-soft decision needs no special case for an infeasible model.
  const SDecGraph& graph = *model.decGraph;
  ASSERT_EQ(graph.nodes.size(), 1u);
  ASSERT_EQ(graph.decisions.size(), 1u);
  EXPECT_TRUE(graph.decisions[0]->isFixSoft());
  EXPECT_EQ(graph.finalNode()->decisions, (std::vector<SDec*>{graph.decisions[0].get()}));
  EXPECT_EQ(graph.finalNode()->level, 0u);
}

// ---------------------------------------------------------------------------
// End-into-start merge

TEST(SDecGraphBuilderTest, AnEndReachedOnlyFromItsStartMergesIntoTheStartDecision) {
  SModel model;
  // The length in [2, 5] leaves the end open once the start is known, so an end decision is made
  // at first. Nothing but the start leads to the end's group, so deciding both at one point loses
  // no order and contraction joins them.
  SIntervalVar* x = model.createIntervalVar(false, 0, 10, 2, 15, 2, 5);
  model.close();
  const SDecGraph& graph = *model.decGraph;
  const std::string v = x->print(false);
  // SE_ marks the start that also fixes the end and FS the fix-soft decision. Comparing the whole
  // text also shows that no separate end decision and no further node is left over.
  EXPECT_EQ(graph.toString(), "Decisions:\n   d0 SE_" + v + "\n   d1 FS\n D n0\t{d0}\n D n1\t{d1}\n");
  const SDec* start = findDecision(graph, x, SDecKind::IntervalStart);
  ASSERT_NE(start, nullptr);
  EXPECT_TRUE(start->isStartEnd());
  EXPECT_EQ(findDecision(graph, x, SDecKind::IntervalEnd), nullptr);
  EXPECT_EQ(graph.nodes[0]->level, 0u);
  // No edge runs from n0 to the final node. Its level is one above the highest of the other nodes,
  // which also holds for the hand-built graphs further down.
  EXPECT_EQ(graph.finalNode()->level, 1u);
  EXPECT_EQ(graph.finalNode()->index, 1u);
}

TEST(SDecGraphBuilderTest, AnEndWithASecondPredecessorKeepsItsOwnDecision) {
  SModel model;
  // y's end must not come before b's end: y's end group has two incoming
  // links, so y's end stays a decision of its own.
  SIntervalVar* b = model.createIntervalVar(false, 0, 10, 5, 15, 5, 5);
  SIntervalVar* y = model.createIntervalVar(false, 0, 20, 2, 40, 2, 20);
  model.addPrecedenceArc(b->endNode, 0, y->endNode, false);
  model.close();
  ASSERT_EQ(model.rootFlags & SModel::kRootInconsistent, 0);
  const SDecGraph& graph = *model.decGraph;
  const SDec* yStart = findDecision(graph, y, SDecKind::IntervalStart);
  const SDec* yEnd = findDecision(graph, y, SDecKind::IntervalEnd);
  const SDec* bStart = findDecision(graph, b, SDecKind::IntervalStart);
  ASSERT_NE(yStart, nullptr);
  ASSERT_NE(yEnd, nullptr);
  ASSERT_NE(bStart, nullptr);
  // Folding the end into the start would make y's start wait for b as well, an order the model
  // does not ask for: only y's end is bound by b's end.
  EXPECT_FALSE(yStart->isStartEnd());
  EXPECT_NE(graph.toString().find("E_" + y->print(false)), std::string::npos);
  // The end comes after both its start and b's start.
  EXPECT_LT(yStart->node->index, yEnd->node->index);
  // b has the fixed length 5, so its end group holds no decision and gives way to a direct link.
  // The order that the arc sets on b's end therefore shows up as an edge from b's start.
  EXPECT_LT(bStart->node->index, yEnd->node->index);
}

// ---------------------------------------------------------------------------
// Threshold search

TEST(SDecGraphBuilderTest, AStrictLinkOnAKindZeroCycleDefeatsEveryThreshold) {
  HandBuilt h;
  SDecGroup* g0 = h.group(1);
  SDecGroup* g1 = h.group(1);
  SDecGroup* g2 = h.group(1);
  // The arguments are from, to, kind and strict. Links of kind 0 count at every threshold, so the
  // cycle g0, g1, g2 cannot be avoided, and its last link is strict: the cycle would merge groups
  // that the strict link keeps apart. No threshold is left and the result is -1.
  h.builder.addLink(g0, g1, 0, 0);
  h.builder.addLink(g1, g2, 0, 0);
  h.builder.addLink(g2, g0, 0, 1);
  // A link of a higher kind, put in to show that without a threshold nothing is filtered: it comes
  // out as n1-->n0.
  h.builder.addLink(g1, g0, 2, 0);
  h.finish();
  EXPECT_EQ(h.builder.threshold, -1);
  // Nothing merged, every link of every kind transferred as built.
  ASSERT_EQ(h.graph.nodes.size(), 4u);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(h.graph.nodes[k]->index, k);
    ASSERT_EQ(h.graph.nodes[k]->decisions.size(), 1u);
    EXPECT_EQ(h.graph.nodes[k]->decisions[0]->index, k);
    // Minus one in an unsigned field, 4294967295. The transferred graph still has its cycles, so
    // there is no order from which levels could be taken. The final node has a level of 0 all the
    // same.
    EXPECT_EQ(h.graph.nodes[k]->level, static_cast<std::uint32_t>(-1));
  }
  EXPECT_EQ(h.edges(), (std::vector<std::string>{"n0-->n1", "n1-->n2", "n1-->n0", "n2-->n0"}));
  EXPECT_EQ(h.graph.nodes[0]->predecessors.size(), 2u);
  EXPECT_EQ(h.graph.finalNode()->level, 0u);
  EXPECT_EQ(h.graph.finalNode()->index, 3u);
  EXPECT_TRUE(h.graph.finalNode()->decisions[0]->isFixSoft());
  EXPECT_TRUE(h.graph.finalNode()->predecessors.empty());
}

TEST(SDecGraphBuilderTest, TheLargestKindWithoutAStrictCycleMergesItsCyclesAndDropsHigherKinds) {
  HandBuilt h;
  SDecGroup* g0 = h.group(1);
  SDecGroup* g1 = h.group(1);
  SDecGroup* g2 = h.group(1);
  SDecGroup* g3 = h.group(1);
  h.builder.addLink(g0, g1, 1, 0);
  h.builder.addLink(g1, g0, 1, 0);
  h.builder.addLink(g1, g2, 0, 1);
  h.builder.addLink(g0, g2, 0, 0);
  // Closes a cycle through a strict link at kind 3 only.
  h.builder.addLink(g2, g0, 3, 1);
  h.builder.addLink(g3, g2, 2, 0);
  h.finish();
  EXPECT_EQ(h.builder.maxKind, 3);
  // At 0 there is no cycle. At 1 the pair g0 and g1 forms one without a strict link, which may
  // merge. At 2 the link from g3 adds no cycle. At 3 the link g2 to g0 closes a cycle with the
  // strict link g1 to g2, which is not allowed. The largest usable kind is therefore 2.
  EXPECT_EQ(h.builder.threshold, 2);
  // Components in completion order of the backward walk: {g0, g1}, then
  // g2's predecessor g3, then g2.
  ASSERT_EQ(h.graph.nodes.size(), 4u);
  const SDecNode& merged = *h.graph.nodes[0];
  ASSERT_EQ(merged.decisions.size(), 2u);
  EXPECT_EQ(h.graph.nodes[1]->decisions.size(), 1u);
  EXPECT_EQ(h.graph.nodes[2]->decisions.size(), 1u);
  // The two links from the merged group to g2 became one; the kind-3 link
  // went.
  EXPECT_EQ(h.edges(), (std::vector<std::string>{"n0-->n2", "n1-->n2"}));
  EXPECT_EQ(h.graph.nodes[0]->level, 0u);
  EXPECT_EQ(h.graph.nodes[1]->level, 0u);
  // One more than the highest level among its predecessors, here n0 and n1 at level 0.
  EXPECT_EQ(h.graph.nodes[2]->level, 1u);
  EXPECT_EQ(h.graph.finalNode()->level, 2u);
  // Decisions are renumbered by their position in the graph.
  for (std::size_t k = 0; k < h.graph.decisions.size(); ++k) EXPECT_EQ(h.graph.decisions[k]->index, k);
  // Four planted decisions and the fix-soft one: merging g0 and g1 puts their decisions into one
  // node and drops neither.
  EXPECT_EQ(h.graph.decisions.size(), 5u);
}

TEST(SDecGraphBuilderTest, EqualIntervalsShareOneNodeForTheirStarts) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(false, 0, 20, 3, 30, 3, 3);
  SIntervalVar* b = model.createIntervalVar(false, 0, 20, 3, 30, 3, 3);
  SIntervalVar* c = model.createIntervalVar(false, 0, 20, 3, 30, 3, 3);
  // Equality ties the two starts to each other in both directions, so they end up in one node. c
  // has the same bounds but no tie, which shows that equal domains alone do not merge anything.
  model.postIntervalEqual(a, b);
  model.close();
  ASSERT_EQ(model.rootFlags & SModel::kRootInconsistent, 0);
  const SDecGraph& graph = *model.decGraph;
  const SDec* sa = findDecision(graph, a, SDecKind::IntervalStart);
  const SDec* sb = findDecision(graph, b, SDecKind::IntervalStart);
  const SDec* sc = findDecision(graph, c, SDecKind::IntervalStart);
  ASSERT_NE(sa, nullptr);
  ASSERT_NE(sb, nullptr);
  ASSERT_NE(sc, nullptr);
  EXPECT_EQ(sa->node, sb->node);
  EXPECT_EQ(sa->node->decisions.size(), 2u);
  EXPECT_NE(sa->node, sc->node);
  // One node for a and b, one for c, and the final node.
  EXPECT_EQ(graph.nodes.size(), 3u);
}

// ---------------------------------------------------------------------------
// Empty groups

TEST(SDecGraphBuilderTest, EmptyGroupsAreBypassedUnlessTheyConnectSeveralGroupsOnBothSides) {
  HandBuilt h;
  SDecGroup* a = h.group(1);
  SDecGroup* b = h.group(1);
  SDecGroup* connector = h.group(0);
  SDecGroup* c = h.group(1);
  SDecGroup* d = h.group(1);
  SDecGroup* lone = h.group(0);
  SDecGroup* relay = h.group(0);
  SDecGroup* e = h.group(1);
  // Two links in and two out. Such a group stays as a node without decisions, so that a and b both
  // lead to c and d through one point.
  h.builder.addLink(a, connector, 0, 0);
  h.builder.addLink(b, connector, 0, 0);
  h.builder.addLink(connector, c, 0, 0);
  h.builder.addLink(connector, d, 0, 0);
  // One predecessor: the relay is replaced by a direct link a -> e.
  h.builder.addLink(a, relay, 0, 0);
  h.builder.addLink(relay, e, 0, 1);
  (void)lone;
  h.finish();
  // All links have kind 0 and none closes a cycle, so the only threshold to try holds.
  EXPECT_EQ(h.builder.threshold, 0);
  // a, b, connector, c, d, e and the final node; the lone group went.
  ASSERT_EQ(h.graph.nodes.size(), 7u);
  std::vector<std::size_t> sizes;
  for (const auto& node : h.graph.nodes) sizes.push_back(node->decisions.size());
  EXPECT_EQ(sizes, (std::vector<std::size_t>{1, 1, 0, 1, 1, 1, 1}));
  // n0-->n5 is the link that replaced the relay. Neither the relay nor the lone group takes a
  // number, which is why e, created last, is n5.
  EXPECT_EQ(h.edges(), (std::vector<std::string>{"n0-->n2", "n0-->n5", "n1-->n2", "n2-->n3", "n2-->n4"}));
  std::vector<std::uint32_t> levels;
  for (const auto& node : h.graph.nodes) levels.push_back(node->level);
  // The empty connector counts as a level of its own: c and d are at 2 behind it, while e is at 1,
  // directly behind a. The final node follows the highest level, 2, with 3.
  EXPECT_EQ(levels, (std::vector<std::uint32_t>{0, 0, 1, 2, 2, 1, 3}));
}

// ---------------------------------------------------------------------------
// Ends without a group

class RecordingHandler final : public TraceHandler {
 public:
  // The length is passed beside the text, so exactly that many characters are appended and no
  // terminating zero is relied on.
  void write(const char* text, std::int32_t length) override {
    std::lock_guard<std::mutex> lock(mutex_);
    text_.append(text, static_cast<std::size_t>(length));
  }
  // Returns a copy made under the lock, so the caller can search it while further writes arrive.
  std::string text() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

std::size_t countOf(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // Resumes one character after each match, so overlapping matches count too: "aa" occurs twice in
  // "aaa".
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(SDecGraphBuilderTest, PrecedencesAndPresencesWithoutAGroupAreSkippedAndTracedOnce) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(true, 0, 50, 2, 60, 2, 2);
  // Registered but in no list of the model: no groups.
  SIntervalVar* hidden = model.createIntervalVarUnlisted(true, 0, 50, 2, 60, 2, 2);
  SIntervalVar* b = model.createIntervalVar(false, 0, 50, 2, 60, 2, 2);
  SIntegerRangeVar* n = model.createIntegerVar(false, 0, 100);
  // Three arcs, each with one end that will have no group: the first two start at the hidden
  // interval, the third leads to the time point of n. They account for the three skipped arc ends
  // counted below.
  model.addPrecedenceArc(hidden->endNode, 0, a->startNode, false);
  model.addPrecedenceArc(hidden->endNode, 1, b->startNode, false);
  model.addPrecedenceArc(b->endNode, 0, n->ensurePrecNetNode(), false);
  // The hidden interval's presence literal comes first in a's class.
  SLogNet& logic = *model.logNet;
  logic.addEquivalence(SLogNet::literal(hidden->logNode, true), SLogNet::literal(a->logNode, true));
  model.close();
  ASSERT_EQ(model.rootFlags & SModel::kRootInconsistent, 0);
  // The integer variable leaves its list, so that its time point has no
  // group either.
  model.integerVars.erase(std::find(model.integerVars.begin(), model.integerVars.end(), n));

  RecordingHandler handler;
  // The handler and the context are declared before the scope object and so are destroyed after
  // it; it holds a pointer to the context, which in turn points to the handler.
  TraceContext context;
  context.channel(TraceChannel::Scheduling) = {4, &handler};
  ScopedTraceContext scoped(&context);
  SDecGraphSwitches switches;
  switches.noPresence = false;
  SDecGraphBuilder builder(model, switches);
  builder.createGroups();
  // All three arcs are counted, yet their message appears once in the text. Together with the
  // single message for the presence literal that makes two traced lines.
  EXPECT_EQ(builder.skippedArcEnds, 3u);
  EXPECT_EQ(builder.skippedPresenceLiterals, 1u);
  const std::string text = handler.text();
  EXPECT_EQ(countOf(text, "has an end without a group"), 1u) << text;
  EXPECT_EQ(countOf(text, "has no group"), 1u) << text;
  EXPECT_EQ(countOf(text, "<sched> "), 2u) << text;
  // No link touches a missing group, and a's presence decision went to a's
  // own presence group.
  for (const auto& link : builder.ownedLinks) {
    EXPECT_NE(link->from, nullptr);
    EXPECT_NE(link->to, nullptr);
  }
  // Both presences must still be open. Had closing fixed them there would be no presence left to
  // decide, and the checks on a's presence group would say nothing.
  ASSERT_FALSE(a->isPresenceFixed());
  ASSERT_FALSE(hidden->isPresenceFixed());
  const SDecIntervalGroups& ga = builder.intervalGroups[a->intervalIndex];
  ASSERT_EQ(ga.presenceGroup->decisions.size(), 1u);
  EXPECT_TRUE(ga.presenceGroup->decisions[0]->isIntervalPresence());
  EXPECT_EQ(ga.presenceGroup->decisions[0]->variable, a);
  EXPECT_TRUE(ga.startGroup->inLinks.size() == 1u);  // its own order group only
  const SDecIntervalGroups& gb = builder.intervalGroups[b->intervalIndex];
  // The only arc leaving b's end went to n and was skipped, so no link remains here; b's start
  // likewise keeps just the link from its own order group.
  EXPECT_EQ(gb.endGroup->outLinks.size(), 0u);
  EXPECT_EQ(gb.startGroup->inLinks.size(), 1u);

  builder.contract();
  SDecGraph graph(model);
  builder.transfer(graph);
  EXPECT_TRUE(graph.finalNode()->decisions[0]->isFixSoft());
}

// ---------------------------------------------------------------------------
// Oracle: random precedence DAGs

struct RandomArc {
  // One arc means end(from) + delay <= start(to), with from smaller than to as the test draws
  // them.
  int from;
  int to;
  std::int64_t delay;
};

// The text goes into the trace of each round, so a failure shows the whole instance and it can be
// rebuilt without replaying the generator.
std::string describe(const std::vector<bool>& optional, const std::vector<std::int64_t>& lmin,
                     const std::vector<std::int64_t>& lmax, const std::vector<RandomArc>& arcs) {
  std::ostringstream out;
  for (std::size_t i = 0; i < optional.size(); ++i) {
    out << "i" << i << (optional[i] ? " optional" : " present") << " length [" << lmin[i] << ", " << lmax[i]
        << "]\n";
  }
  for (const RandomArc& a : arcs) out << "end(i" << a.from << ") + " << a.delay << " <= start(i" << a.to << ")\n";
  return out.str();
}

TEST(SDecGraphBuilderTest, RandomPrecedenceDagsGiveATopologicalNodeOrder) {
  // A fixed seed and plain remainders, with no library distribution, give the same instances on
  // every run.
  std::mt19937 rng(20261229);
  for (int round = 0; round < 150; ++round) {
    const int count = 2 + static_cast<int>(rng() % 7);
    std::vector<bool> optional(static_cast<std::size_t>(count));
    std::vector<std::int64_t> lmin(static_cast<std::size_t>(count));
    std::vector<std::int64_t> lmax(static_cast<std::size_t>(count));
    std::vector<RandomArc> arcs;
    for (int i = 0; i < count; ++i) {
      optional[static_cast<std::size_t>(i)] = rng() % 3 == 0;
      lmin[static_cast<std::size_t>(i)] = static_cast<std::int64_t>(rng() % 4);
      lmax[static_cast<std::size_t>(i)] = lmin[static_cast<std::size_t>(i)] + (rng() % 2 == 0 ? 0 : 3);
    }
    for (int i = 0; i < count; ++i) {
      // Arcs run from a lower to a higher number only, so the precedences cannot form a cycle.
      for (int j = i + 1; j < count; ++j) {
        if (rng() % 3 == 0) arcs.push_back({i, j, static_cast<std::int64_t>(rng() % 3)});
      }
    }
    const std::string instance = describe(optional, lmin, lmax, arcs);
    SCOPED_TRACE(instance);

    SModel model;
    std::vector<SIntervalVar*> xs;
    for (int i = 0; i < count; ++i) {
      const auto k = static_cast<std::size_t>(i);
      // The horizon of 1000 is far from binding: with at most 8 intervals of minimum length 3 and
      // 7 delays of at most 2, the longest chain needs 24 + 14 = 38. The root must therefore be
      // consistent, as asserted after closing.
      xs.push_back(model.createIntervalVar(optional[k], 0, 1000, 0, 1000, lmin[k], lmax[k]));
    }
    for (const RandomArc& a : arcs) {
      model.addPrecedenceArc(xs[static_cast<std::size_t>(a.from)]->endNode, a.delay,
                             xs[static_cast<std::size_t>(a.to)]->startNode, false);
    }
    model.close();
    ASSERT_EQ(model.rootFlags & SModel::kRootInconsistent, 0);
    const SDecGraph& graph = *model.decGraph;

    // The final node is last and alone holds the fix-soft decision.
    ASSERT_FALSE(graph.nodes.empty());
    for (const auto& node : graph.nodes) {
      const bool last = node.get() == graph.finalNode();
      for (const SDec* d : node->decisions) EXPECT_EQ(d->isFixSoft(), last);
      if (last) {
        ASSERT_EQ(node->decisions.size(), 1u);
        EXPECT_TRUE(node->predecessors.empty());
        EXPECT_TRUE(node->successors.empty());
      }
    }
    // Indices are positions; every edge goes forward and is seen from both
    // of its ends.
    for (std::size_t k = 0; k < graph.nodes.size(); ++k) {
      const SDecNode& node = *graph.nodes[k];
      EXPECT_EQ(node.index, k);
      for (const SDecNode* p : node.predecessors) {
        EXPECT_LT(p->index, node.index);
        // Compares how often the edge is stored at each end, not just whether it is there, so an
        // edge doubled on one side only would be caught.
        EXPECT_EQ(std::count(p->successors.begin(), p->successors.end(), &node),
                  std::count(node.predecessors.begin(), node.predecessors.end(), p));
      }
      for (const SDecNode* s : node.successors) EXPECT_GT(s->index, node.index);
      for (const SDec* d : node.decisions) EXPECT_EQ(d->node, &node);
    }
    for (std::size_t k = 0; k < graph.decisions.size(); ++k) EXPECT_EQ(graph.decisions[k]->index, k);

    // Every open start has exactly one decision, every end at most one.
    for (SIntervalVar* x : xs) {
      const auto starts = std::count_if(graph.decisions.begin(), graph.decisions.end(), [x](const auto& d) {
        return d->variable == x && d->isStart();
      });
      const auto ends = std::count_if(graph.decisions.begin(), graph.decisions.end(), [x](const auto& d) {
        return d->variable == x && (d->isEnd() || d->isStartEnd());
      });
      // Read from the domains after closing, which may have tightened them. A fixed start settles
      // the matter only for an interval whose presence is fixed too; an optional one with a fixed
      // start still needs its start decision.
      const bool open = !x->isFixed() && !(x->domain.startMin == x->domain.startMax && x->isPresenceFixed());
      EXPECT_EQ(starts, open ? 1 : 0) << x->print(true);
      EXPECT_LE(ends, 1) << x->print(true);
      if (x->domain.lengthMin == x->domain.lengthMax) {
        EXPECT_EQ(ends, 0) << x->print(true);
      }
    }

    // Reachability over the arcs between present intervals: a start
    // decision never comes in a node before that of an interval it follows.
    const auto n = static_cast<std::size_t>(count);
    std::vector<std::vector<bool>> reach(n, std::vector<bool>(n, false));
    for (const RandomArc& a : arcs) {
      // Arcs that touch an interval not known to be present are left out, since they bind only if
      // it takes place.
      if (xs[static_cast<std::size_t>(a.from)]->isPresent() && xs[static_cast<std::size_t>(a.to)]->isPresent()) {
        reach[static_cast<std::size_t>(a.from)][static_cast<std::size_t>(a.to)] = true;
      }
    }
    // Transitive closure: the middle interval m has to be the outermost loop, so that paths
    // through the lower numbers are complete before m is used. From 0 before 2 and 2 before 5 it
    // derives 0 before 5.
    for (std::size_t m = 0; m < n; ++m) {
      for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
          if (reach[i][m] && reach[m][j]) reach[i][j] = true;
        }
      }
    }
    // Null means that closing has already settled the start. Such a pair is skipped below, as
    // there is no node whose place could be compared.
    auto startNode = [&graph](const SIntervalVar* x) -> const SDecNode* {
      for (const auto& d : graph.decisions) {
        if (d->variable == x && d->isStart()) return d->node;
      }
      return nullptr;
    };
    // Node reachability along the graph's edges.
    const std::size_t nodeCount = graph.nodes.size();
    std::vector<std::vector<bool>> follows(nodeCount, std::vector<bool>(nodeCount, false));
    // Runs from the last node to the first. Edges go forward, as checked above, so the row of each
    // successor is already complete when it is merged into row k.
    for (std::size_t k = nodeCount; k-- > 0;) {
      for (const SDecNode* s : graph.nodes[k]->successors) {
        follows[k][s->index] = true;
        for (std::size_t m = 0; m < nodeCount; ++m) {
          if (follows[s->index][m]) follows[k][m] = true;
        }
      }
    }
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j) {
        if (!reach[i][j]) continue;
        const SDecNode* si = startNode(xs[i]);
        const SDecNode* sj = startNode(xs[j]);
        if (si == nullptr || sj == nullptr) continue;
        EXPECT_LT(si->index, sj->index) << "i" << i << " before i" << j;
        // Stronger than the index check before it: two unrelated nodes also have ordered indices,
        // while a path makes the later start really wait for the earlier one.
        EXPECT_TRUE(follows[si->index][sj->index]) << "no path from i" << i << " to i" << j;
        const SDec* ei = findDecision(graph, xs[i], SDecKind::IntervalEnd);
        // Null when the interval has no open end or when the end was folded into its start; the
        // checks on the start's node then cover it.
        if (ei != nullptr) {
          EXPECT_LT(ei->node->index, sj->index) << "end of i" << i << " before i" << j;
          EXPECT_TRUE(follows[ei->node->index][sj->index]) << "no path from the end of i" << i << " to i" << j;
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Job shops

TEST(SDecGraphBuilderTest, AJobShopGraphOrdersEveryJobAndEndsWithTheFinalNode) {
  std::mt19937 rng(7);
  std::vector<sjobshop::JobShopInstance> instances{sjobshop::jobShopFt06()};
  // The sizes alternate between 3 and 4, next to the fixed instance, so small and larger shops go
  // through the same checks.
  for (int k = 0; k < 4; ++k) instances.push_back(sjobshop::jobShopRandom(rng, 3 + k % 2, 9));
  for (const sjobshop::JobShopInstance& inst : instances) {
    SCOPED_TRACE(std::to_string(inst.jobs) + " jobs, " + std::to_string(inst.machines) + " machines");
    sjobshop::JobShopEngineModel js(inst, 1000, sjobshop::JobShopPropagation::kDisjointConstraint, true);
    ASSERT_TRUE(js.rootConsistent);
    const SDecGraph& graph = *js.model.decGraph;
    ASSERT_NE(graph.finalNode(), nullptr);
    EXPECT_TRUE(graph.finalNode()->decisions[0]->isFixSoft());
    // Fixed lengths: one start decision per operation and no end decision.
    std::vector<const SDecNode*> startOf;
    for (const SIntervalVar* x : js.ops) {
      const SDec* start = findDecision(graph, x, SDecKind::IntervalStart);
      ASSERT_NE(start, nullptr);
      EXPECT_FALSE(start->isStartEnd());
      EXPECT_EQ(findDecision(graph, x, SDecKind::IntervalEnd), nullptr);
      startOf.push_back(start->node);
    }
    for (const auto& node : graph.nodes) {
      for (const SDecNode* p : node->predecessors) EXPECT_LT(p->index, node->index);
    }
    // The built graph is the saved one: a restore keeps every node and
    // decision and gives the counters of a fresh dive.
    const std::string built = graph.toString();
    // Run after the text was taken, so that the comparison shows the restore changes neither the
    // nodes nor the decisions.
    ASSERT_TRUE(js.model.propagateFromScratch(false));
    EXPECT_EQ(graph.toString(), built);
    for (const auto& node : graph.nodes) {
      // At the beginning of a dive every decision of a node is still open, and below, every direct
      // predecessor is still to be waited for.
      EXPECT_EQ(node->openCount, node->decisions.size());
      if (node.get() != graph.finalNode()) {
        EXPECT_EQ(node->waitingCount, node->predecessors.size());
      }
    }
    // The final node has no edges, so its counter cannot come from predecessors; it waits for all
    // the other nodes instead.
    EXPECT_EQ(graph.finalNode()->waitingCount, graph.nodes.size() - 1);
    // Consecutive operations of a job: a node edge leads from one to the
    // next (through no other operation's node).
    for (int j = 0; j < inst.jobs; ++j) {
      for (int k = 0; k + 1 < inst.machines; ++k) {
        // Operations are stored job by job, so with 6 machines operation 2 of job 1 is at 1 * 6 +
        // 2 = 8. The edge is expected to be direct because the empty groups between two starts
        // leave no node.
        const SDecNode* before = startOf[static_cast<std::size_t>(j * inst.machines + k)];
        const SDecNode* after = startOf[static_cast<std::size_t>(j * inst.machines + k + 1)];
        EXPECT_NE(std::find(after->predecessors.begin(), after->predecessors.end(), before), after->predecessors.end())
            << "job " << j << " operation " << k;
      }
    }
  }
}

}  // namespace sdec_graph_builder_test
}  // namespace vorlan::scheduling
