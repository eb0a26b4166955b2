// The search over interval couplings: the coupling decisions and their
// links in the decision graph, the executor's coupling step, the incumbent
// start order the positional network reads from a coupling, and the
// coupling fragment of the large-neighbourhood search, on two resources
// whose slots the same items can take.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/engine/variables/SSetVar.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/expressions/interval/SIntervalCouplingExpr.h"
#include "scheduling/search/decisions/SDec.h"
#include "scheduling/search/decisions/SDecGraph.h"
#include "scheduling/search/decisions/SDecGraphBuilder.h"
#include "scheduling/search/SExecutor.h"
#include "scheduling/search/decisions/SFragment.h"
#include "scheduling/search/decisions/SPositionalNetwork.h"
#include "scheduling/search/strategies/SSearchLexEval.h"
#include "scheduling/search/strategies/SSearchLns.h"

namespace vorlan::scheduling {
namespace coupling_search_test {

// Items of the given lengths within [0, horizon] coupled to the slots of
// two resources (one coupling per resource, one set per item and
// resource), the latest item end minimised.
struct TwoResources {
  // The model is left open here so that a test can still narrow starts, exclude slots or add
  // constraints and couplings before it calls close(). Each length d is passed as both minimum and
  // maximum, so only the dates of an item are open.
  explicit TwoResources(std::vector<std::int64_t> lengths, std::uint32_t slots = 2, std::int64_t horizon = 40)
      : lengthsOf(std::move(lengths)) {
    for (std::int64_t d : lengthsOf) items.push_back(model.createIntervalVar(false, 0, horizon, 0, horizon, d, d));
    for (int r = 0; r < 2; ++r) {
      std::vector<SSetVar*> s;
      for (std::size_t j = 0; j < items.size(); ++j) s.push_back(model.createSetVar(slots));
      sets.push_back(s);
      results.push_back(model.createCoupling(items, s));
      // createCoupling returns the slots' result intervals, not the coupling itself, so the
      // coupling is taken from the back of the model's list. This has to come straight after the
      // creation, before another coupling is appended.
      couplings.push_back(static_cast<SIntervalCouplingExpr*>(model.couplings.back()));
    }
  }
  // Called once, after the last change to the model: the store and the bounds are built from the
  // closed model. args then keeps raw pointers to model, store and bounds, so this object must
  // stay in place and outlive the searches made from it.
  void close() {
    std::vector<SIntegerVar*> ends;
    for (SIntervalVar* x : items) ends.push_back(model.createIntervalEnd(x));
    model.objective->addTerm(0, model.createMaxPresent(ends));
    model.close();
    store = std::make_unique<SSolution>(model);
    bounds = std::make_unique<SObjectiveValues>(model);
    args = SSearchArgs{&model, &model.randomB, store.get(), bounds.get(), 0};
  }

  // The stored schedule on its own terms: every slot held by at most one
  // item, a held slot's result present with its item's dates, a slot held
  // by none absent. An empty string when it holds.
  std::string checkStored() const {
    // The comparisons below read domain minimums as the actual dates, which is only meaningful
    // once everything in the store is fixed.
    if (!store->allFixed) return "not fixed";
    for (std::size_t r = 0; r < 2; ++r) {
      for (std::uint32_t k = 0; k < results[r].size(); ++k) {
        int holder = -1;
        for (std::size_t j = 0; j < items.size(); ++j) {
          const SSolution::SetEntry& e = store->sets[sets[r][j]->setIndex];
          // The set words spend two bits on each slot, and slot k is read at bit 2k. Slot 2 is bit
          // 4 of word 0; slot 33 would be bit 66, which is bit 2 of word 1.
          const std::uint64_t bit = 2 * std::uint64_t{k};
          if (((e.words[bit >> 6] >> (bit & 63)) & 1u) == 0) continue;
          if (holder >= 0) return "slot " + std::to_string(k) + " held twice";
          holder = static_cast<int>(j);
        }
        const SIntervalDomain& d = store->intervals[results[r][k]->intervalIndex];
        // No item holds the slot, so there are no dates to compare and the only demand is that the
        // result is absent.
        if (holder < 0) {
          if (d.absent == 0) return "a free slot's result is present";
          continue;
        }
        const SIntervalDomain& x = store->intervals[items[static_cast<std::size_t>(holder)]->intervalIndex];
        // The result's start is also compared with its own maximum, so a result that merely begins
        // at the item's date but is still open does not pass.
        if (d.present == 0 || d.startMin != x.startMin || d.endMin != x.endMin || d.startMin != d.startMax) {
          return "slot " + std::to_string(k) + " differs from its item";
        }
      }
    }
    return "";
  }

  std::vector<std::int64_t> lengthsOf;
  // Declared before store and bounds, which are built from it, so it is destroyed after them.
  SModel model;
  std::vector<SIntervalVar*> items;
  // The second index differs between the next two tables: sets[r][j] is resource then item,
  // results[r][k] is resource then slot.
  std::vector<std::vector<SSetVar*>> sets;
  std::vector<std::vector<SIntervalVar*>> results;
  std::vector<SIntervalCouplingExpr*> couplings;
  std::unique_ptr<SSolution> store;
  std::unique_ptr<SObjectiveValues> bounds;
  SSearchArgs args;
};

// Reads only the outgoing list of the source group; a missing entry in the target's incoming list
// would not be noticed.
bool hasLink(const SDecGroup* from, const SDecGroup* to, std::int32_t kind, std::int32_t strict) {
  for (const SDecLink* link : from->outLinks) {
    if (link->to == to && link->kind == kind && link->strict == strict) return true;
  }
  return false;
}

TEST(SCouplingSearchTest, GraphOfATwoResourceCouplingLinksSlotsToTheItemsPresences) {
  TwoResources t({2, 3, 4});
  // Slot 1 of the second resource is free for nobody: its result is
  // absent and gets no decision.
  for (SSetVar* s : t.sets[1]) s->exclude(1);
  t.close();
  ASSERT_EQ(t.model.conflict, nullptr);
  ASSERT_TRUE(t.results[1][1]->isAbsent());

  // A second graph is built by hand because the group tables of the builder are needed here. The
  // graph the model built for itself is checked at the end of the test.
  SDecGraphBuilder builder(t.model, SDecGraphSwitches{});
  builder.createGroups();
  std::size_t couplingDecisions = 0;
  for (std::size_t r = 0; r < 2; ++r) {
    SCOPED_TRACE("resource " + std::to_string(r));
    const SDecGroup* couplingGroup = nullptr;
    for (std::uint32_t i = 0; i < t.results[r].size(); ++i) {
      SIntervalVar* result = t.results[r][i];
      const SDecIntervalGroups& g = builder.intervalGroups[result->intervalIndex];
      std::vector<const SIntervalCouplingDec*> inStart;
      for (const SDec* d : g.startGroup->decisions) {
        // The static_cast below is valid only for coupling decisions, so a plain decision in the
        // group has to stop the test first.
        ASSERT_TRUE(d->isCoupling());
        inStart.push_back(static_cast<const SIntervalCouplingDec*>(d));
      }
      if (result->isAbsent()) {
        EXPECT_TRUE(inStart.empty());
      } else {
        ASSERT_EQ(inStart.size(), 1u);
        EXPECT_EQ(inStart[0]->coupling, t.couplings[r]);
        EXPECT_EQ(inStart[0]->position, i);
        EXPECT_EQ(inStart[0]->variable, result);
        EXPECT_TRUE(inStart[0]->isStart());
        EXPECT_TRUE(inStart[0]->isInterval());
        EXPECT_FALSE(inStart[0]->isFixed());
        ++couplingDecisions;
        // The lengths differ, so the end stays open and gets its decision.
        ASSERT_EQ(g.endGroup->decisions.size(), 1u);
        EXPECT_TRUE(g.endGroup->decisions[0]->isEnd());
      }
      // Every end group, also an absent result's, leads to the coupling's
      // own group.
      const SDecGroup* target = nullptr;
      for (const SDecLink* link : g.endGroup->outLinks) {
        if (link->kind == 2) target = link->to;
      }
      ASSERT_NE(target, nullptr);
      // The first slot's target becomes the reference and the later slots must lead to the same
      // group, which shows that the coupling has one group rather than one per slot.
      if (couplingGroup == nullptr) couplingGroup = target;
      EXPECT_EQ(target, couplingGroup);
      EXPECT_TRUE(hasLink(g.endGroup, couplingGroup, 2, 0));
    }
    ASSERT_NE(couplingGroup, nullptr);
    EXPECT_TRUE(couplingGroup->decisions.empty());
    // Together with the loop below this pins the links down from both sides: every item's presence
    // group is reached, and the count leaves no room for further links when those groups are
    // distinct.
    EXPECT_EQ(couplingGroup->outLinks.size(), t.items.size());
    for (SIntervalVar* x : t.items) {
      EXPECT_TRUE(hasLink(couplingGroup, builder.intervalGroups[x->intervalIndex].presenceGroup, 2, 0));
    }
  }
  // Two resources with two slots each give four slots; the excluded one gets no decision, which
  // leaves three.
  EXPECT_EQ(couplingDecisions, 3u);

  // The model's own graph holds the three coupling decisions.
  std::size_t inGraph = 0;
  for (const auto& d : t.model.decGraph->decisions) {
    if (!d->isCoupling()) continue;
    ++inGraph;
    const auto* c = static_cast<const SIntervalCouplingDec*>(d.get());
    const std::string text = d->toString(true, 1000000);
    EXPECT_NE(text.find("@" + c->coupling->print(false) + "@" + std::to_string(c->position)), std::string::npos)
        << text;
  }
  EXPECT_EQ(inGraph, 3u);
}

// The run without the equality is the control: it shows that y normally has a start decision of
// its own, so its disappearance in the other run comes from the merge.
TEST(SCouplingSearchTest, PlainStartDecisionSharingASlotsGroupMergesIntoTheCouplingDecision) {
  for (const bool equal : {false, true}) {
    SCOPED_TRACE(equal ? "slot equal to a plain interval" : "no equality");
    TwoResources t({2, 3, 4});
    // The length range 2 to 4 covers the item lengths 2, 3 and 4, so the equality does not rule
    // out an item for the slot by its length.
    SIntervalVar* y = t.model.createIntervalVar(true, 0, 40, 0, 40, 2, 4);
    if (equal) t.model.postIntervalEqual(t.results[0][0], y);
    t.close();
    ASSERT_EQ(t.model.conflict, nullptr);
    const SIntervalCouplingDec* coupling = nullptr;
    const SDec* plainStart = nullptr;
    for (const auto& d : t.model.decGraph->decisions) {
      if (d->isCoupling()) {
        const auto* c = static_cast<const SIntervalCouplingDec*>(d.get());
        // Only slot 0 of the first coupling is followed, the one that the equality ties to y; the
        // other slots keep their own decisions.
        if (c->coupling == t.couplings[0] && c->position == 0) coupling = c;
      } else if (d->isStart() && d->variable == y) {
        plainStart = d.get();
      }
    }
    ASSERT_NE(coupling, nullptr);
    if (equal) {
      // The merged decision still names its slot through coupling and position, but its variable
      // is now y and not the slot's result. Code that needs the result must therefore not take it
      // from the variable.
      EXPECT_EQ(coupling->variable, y);
      EXPECT_EQ(plainStart, nullptr);
      EXPECT_NE(coupling->toString(true, 10).find("_" + y->print(false) + "@"), std::string::npos);
    } else {
      EXPECT_EQ(coupling->variable, t.results[0][0]);
      EXPECT_NE(plainStart, nullptr);
    }
  }
}

TEST(SCouplingSearchTest, CouplingDecisionIsFixedOnlyOnceItsSlotIsSettled) {
  TwoResources t({2, 2, 2});
  t.close();
  ASSERT_EQ(t.model.conflict, nullptr);
  // Built directly on the coupling and not taken from the graph, so isFixed() is tested on the
  // state of the slot alone.
  SIntervalCouplingDec d(t.couplings[0], 0);
  SIntervalVar* r = t.results[0][0];
  // Every item starts at 5: the result's start is fixed but three items
  // can still take the slot.
  for (SIntervalVar* x : t.items) {
    // With equal starts and equal lengths the three candidates have the same dates, so the
    // result's dates are settled while its holder is not. That separates the two conditions
    // isFixed() has to tell apart.
    x->setStartMin(5);
    x->setStartMax(5);
  }
  r->setPresent();
  ASSERT_EQ(t.model.conflict, nullptr);
  EXPECT_EQ(r->domain.startMin, r->domain.startMax);
  EXPECT_EQ(t.couplings[0]->openCandidateCount(0), 3);
  EXPECT_FALSE(d.isFixed());
  // Naming the holder changes no date, yet it turns the decision fixed: the start was already
  // settled at 5 and only the holder was missing.
  t.sets[0][2]->require(0);
  EXPECT_EQ(t.couplings[0]->takenBy(0), 2);
  EXPECT_TRUE(d.isFixed());
  // A free slot's decision on an absent result is fixed too.
  SIntervalCouplingDec other(t.couplings[0], 1);
  EXPECT_FALSE(other.isFixed());
  t.results[0][1]->setAbsent();
  EXPECT_TRUE(other.isFixed());
  EXPECT_EQ(t.model.conflict, nullptr);
}

TEST(SCouplingSearchTest, ExecutorGivesAnOpenSlotToTheItemThatCanStartFirst) {
  struct Case {
    const char* name;
    // Indexed by item, as is holder. With {6, 2, 9} item 1 can start at 2, before the others, so
    // it takes the slot and its start is fixed at 2. With {5, 8, 5} items 0 and 2 tie at 5 and the
    // smaller index wins.
    std::vector<std::int64_t> earliest;  // per item
    int holder;
  };
  const std::vector<Case> cases = {
      {"second item first", {6, 2, 9}, 1},
      {"tie to the smaller index", {5, 8, 5}, 0},
      {"last item first", {7, 7, 1}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoResources t({2, 2, 2});
    for (std::size_t j = 0; j < t.items.size(); ++j) t.items[j]->setStartMin(c.earliest[j]);
    t.close();
    ASSERT_EQ(t.model.conflict, nullptr);
    SIntervalCouplingDec d(t.couplings[0], 1);
    SSimpleExecutor executor(t.model);
    // One call has to do both steps, giving the slot to an item and fixing the start; the checks
    // below look at them in that order.
    ASSERT_TRUE(executor.execute(d));
    const auto holder = static_cast<std::size_t>(c.holder);
    EXPECT_EQ(t.couplings[0]->takenBy(1), c.holder);
    EXPECT_TRUE(t.sets[0][holder]->isRequired(1));
    // The start step then fixes the slot's result, and with it the item.
    EXPECT_TRUE(t.results[0][1]->isPresent());
    // The minimum start was raised to this same value before the close, so a maximum equal to it
    // means the start is fixed.
    EXPECT_EQ(t.results[0][1]->domain.startMax, c.earliest[holder]);
    EXPECT_EQ(t.items[holder]->domain.startMax, c.earliest[holder]);
    EXPECT_TRUE(d.isFixed());
    // The other slot and the other resource are left open.
    EXPECT_EQ(t.couplings[0]->openCandidateCount(0), 3);
    EXPECT_EQ(t.couplings[1]->openCandidateCount(1), 3);
  }
}

TEST(SCouplingSearchTest, DivesGiveEverySlotToOneItemWithItsDates) {
  for (const bool lazy : {false, true}) {
    for (const std::uint32_t slots : {1u, 2u, 3u}) {
      SCOPED_TRACE("slots " + std::to_string(slots) + (lazy ? ", lazy" : ""));
      TwoResources t({3, 2, 4}, slots);
      t.close();
      ASSERT_EQ(t.model.conflict, nullptr);
      // A copy, so the options set here do not leak into the fixture's own args.
      SSearchArgs args = t.args;
      args.options = SSearchArgs::kObjectiveCut;
      if (lazy) args.options |= SSearchArgs::kLazyPropagation;
      SSearchLexEval lexeval(args);
      // The search writes to the store through args, so the loop ends at the first complete
      // schedule. Twenty rounds are the limit, and the assertion below fails if none was found.
      for (int k = 0; k < 20 && !t.store->allFixed; ++k) lexeval.execute();
      ASSERT_TRUE(t.store->allFixed);
      EXPECT_EQ(t.checkStored(), "");
      // The coupling step gave the slots away: some item holds each one.
      for (std::size_t r = 0; r < 2; ++r) {
        // checkStored() also accepts a free slot whose result is absent, so an idle coupling step
        // would pass it. Requiring each result to be present closes that gap.
        for (SIntervalVar* result : t.results[r]) EXPECT_EQ(t.store->intervals[result->intervalIndex].present, 1);
      }
    }
  }
}

TEST(SCouplingSearchTest, PositionalNetworkChainsTheItemsOfACouplingByIncumbentStart) {
  TwoResources t({2, 2, 2, 2});
  t.close();
  ASSERT_EQ(t.model.conflict, nullptr);
  SPosNetwork net(t.model);
  // Items 1 and 3 start together at 0, item 0 at 4, item 2 at 9.
  SSolution s(t.model);
  // Indexed by item. The order by start is items 1 and 3, then 0, then 2, which differs from the
  // index order, so a network that chained by index would fail.
  const std::vector<std::int64_t> starts = {4, 0, 9, 0};
  for (std::size_t j = 0; j < t.items.size(); ++j) {
    SIntervalDomain& d = s.intervals[t.items[j]->intervalIndex];
    d.present = 1;
    d.absent = 0;
    d.startMin = d.startMax = starts[j];
    d.endMin = d.endMax = starts[j] + 2;
    d.lengthMin = d.lengthMax = 2;
  }
  for (auto& r : t.results) {
    // The slots' results get no dates in this handmade solution; the chain is expected to come
    // from the items' starts alone.
    for (SIntervalVar* x : r) s.intervals[x->intervalIndex].absent = 1;
  }
  net.build(s);
  // Per coupling: synchros s0 < {1, 3} < s1 < {0} < s2 < {2} < s3.
  ASSERT_EQ(net.synchros.size(), 8u);
  auto node = [&](std::size_t j) { return net.nodeByIndex[t.items[j]->intervalIndex]; };
  // Looks for a direct arc only and does not follow paths, which the negative check at the end of
  // the test relies on.
  auto arc = [](const SPosNode* from, const SPosNode* to) {
    for (const SPosArc& a : from->arcs) {
      if (a.target == to) return true;
    }
    return false;
  };
  for (std::size_t c = 0; c < 2; ++c) {
    SCOPED_TRACE("coupling " + std::to_string(c));
    // The synchros of one coupling lie next to each other in chain order: coupling 0 has entries 0
    // to 3, coupling 1 has entries 4 to 7.
    const SPosNode* s0 = net.synchros[4 * c].get();
    const SPosNode* s1 = net.synchros[4 * c + 1].get();
    const SPosNode* s2 = net.synchros[4 * c + 2].get();
    const SPosNode* s3 = net.synchros[4 * c + 3].get();
    for (std::size_t j : {1u, 3u}) {
      EXPECT_TRUE(arc(s0, node(j)));
      EXPECT_TRUE(arc(node(j), s1));
    }
    EXPECT_TRUE(arc(s1, node(0)));
    EXPECT_TRUE(arc(node(0), s2));
    EXPECT_TRUE(arc(s2, node(2)));
    EXPECT_TRUE(arc(node(2), s3));
    // Item 0 starts after the tied pair, so it may be reached from s0 only by way of s1.
    EXPECT_FALSE(arc(s0, node(0)));
  }
}

TEST(SCouplingSearchTest, LargeNeighbourhoodSearchOffersTheCouplingFragment) {
  TwoResources t({3, 2, 4});
  t.close();
  ASSERT_EQ(t.model.conflict, nullptr);
  SSearchArgs args = t.args;
  args.options = SSearchArgs::kObjectiveCut;
  SSearchLexEval lexeval(args);
  for (int k = 0; k < 20 && !t.store->allFixed; ++k) lexeval.execute();
  ASSERT_TRUE(t.store->allFixed);
  // The neighbourhood search is built only after two things hold: a complete schedule is in the
  // store, and the model has been propagated again after the dives.
  ASSERT_TRUE(t.model.propagateFromScratch(true));
  SSearchLns lns(t.args);
  const SCouplingFragment* fragment = nullptr;
  for (const auto& f : lns.fragments) {
    // The cast yields null for another type, so the assertion below catches both a missing tag and
    // a tag on the wrong fragment.
    if (f->tag() == "cpling") fragment = dynamic_cast<const SCouplingFragment*>(f.get());
  }
  ASSERT_NE(fragment, nullptr);
  // Two couplings: one or two of them per iteration.
  EXPECT_EQ(fragment->countLearner->items, (std::vector<unsigned>{1, 2}));
  for (int k = 0; k < 30; ++k) {
    ASSERT_TRUE(lns.execute());
    // Checked after each iteration whether or not it improved the schedule, so a step that damages
    // the incumbent is caught where it happens.
    ASSERT_EQ(t.checkStored(), "") << "iteration " << k;
  }
  // The same in lazy propagation.
  SSearchArgs lazyArgs = t.args;
  lazyArgs.options = SSearchArgs::kLazyPropagation;
  // Shares the model and the store with the first search, so it continues from the schedule that
  // search left.
  SSearchLns lazyLns(lazyArgs);
  for (int k = 0; k < 30; ++k) {
    ASSERT_TRUE(lazyLns.execute());
    ASSERT_EQ(t.checkStored(), "") << "lazy iteration " << k;
  }
}

TEST(SCouplingSearchTest, CouplingFragmentReleasesTheItemsAndSlotsOfTheChosenCouplings) {
  TwoResources t({3, 2, 4});
  // A third coupling over items 0 and 1 only.
  std::vector<SSetVar*> s = {t.model.createSetVar(1), t.model.createSetVar(1)};
  // This coupling makes the choice visible in the items: the first two couplings release all three
  // items, while this one alone leaves item 2 in place.
  t.model.createCoupling({t.items[0], t.items[1]}, s);
  t.close();
  ASSERT_EQ(t.model.conflict, nullptr);
  SPosNetwork net(t.model);
  // Declared before the fragment that receives it, so the learners outlive the fragment that uses
  // them.
  SLearnerList owned;
  SCouplingFragment f(net, t.model, owned);
  ASSERT_TRUE(f.usable());
  ASSERT_EQ(f.countLearner->items, (std::vector<unsigned>{1, 2, 3}));
  for (int iteration = 0; iteration < 12; ++iteration) {
    // Clears the marks of the previous iteration; otherwise releases would pile up and nodes
    // outside the current choice would still count as released.
    for (const auto& node : net.intervalNodes) node->reset();
    f.relax(SSolution(t.model));
    std::vector<bool> expected(t.model.intervalVars.size(), false);
    for (std::uint32_t c : f.chosen) {
      const auto* coupling = static_cast<const SIntervalCouplingExpr*>(t.model.couplings[c]);
      for (const SIntervalVar* x : coupling->candidates) expected[x->intervalIndex] = true;
      for (const SIntervalVar* x : coupling->results) expected[x->intervalIndex] = true;
    }
    for (const auto& node : net.intervalNodes) {
      // Compared for every interval node, so a node released without belonging to a chosen
      // coupling fails just like one that was forgotten. If only the third coupling is chosen,
      // items 0 and 1 and its single result are expected.
      EXPECT_EQ(node->released != 0, expected[node->intervalVar->intervalIndex]) << node->intervalVar->print(false);
    }
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(f.describe().rfind("cpling[", 0), 0u);
    // Each round is closed with a reward to every learner before the next relax() makes a new
    // choice.
    for (auto& learner : owned) learner->reward(1.0);
  }
}

}  // namespace coupling_search_test
}  // namespace vorlan::scheduling
