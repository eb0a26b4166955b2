/*
 * Builds small decision graphs by hand and drives them as a search would: collectInitial hands out
 * the decisions that can be taken at once, and markTaken reports one as taken and appends whatever
 * that releases. GraphFixture fixes the order of set-up: nodes first, then decisions and edges,
 * then finish, which saves the state that later restores return to. The small tests pin hand-out
 * order, counters, undoing of additions, forced choices on a cycle, text output and the
 * fixed-variable ratio. The last two run whole dives in random order, over random graphs and over
 * a closed job-shop model.
 */
#include "scheduling/search/decisions/SDecGraph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/SJobShopHarness.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan::scheduling {
namespace sdec_graph_test {

// A decision whose settled state the test sets by hand.
class PlantedDec final : public SDec {
 public:
  // The decision has no variable behind it, so its settled state rests on the flag below alone.
  PlantedDec() noexcept : SDec(SDecKind::IntegerValue, nullptr) {}
  bool isFixed() const override { return fixed; }
  // Does nothing, so a value the test planted in the flag is not recomputed from the model.
  void refresh(SModel&) override {}
  // Separate from isDone: this says the decision is settled, while the done mark says it has been
  // accounted for. A decision can be fixed for a while before it is marked done.
  bool fixed = false;
};

// A graph built the way the builder leaves it: nodes with their decisions,
// edges and levels, the final node last with the fix-soft decision, then
// saved and restored.
struct GraphFixture {
  // Makes nodeCount ordinary nodes plus the final one, so GraphFixture(2) has nodes 0 and 1 and
  // the final node at position 2. Index and position agree at this stage.
  explicit GraphFixture(std::size_t nodeCount) : graph(model) {
    for (std::size_t k = 0; k < nodeCount; ++k) {
      auto node = std::make_unique<SDecNode>();
      node->index = static_cast<std::uint32_t>(k);
      graph.nodes.push_back(std::move(node));
    }
    auto last = std::make_unique<SDecNode>();
    last->index = static_cast<std::uint32_t>(nodeCount);
    graph.nodes.push_back(std::move(last));
  }

  // Looks up by position in the list, not by index; the two differ once addNode has put nodes in
  // front of the final one.
  SDecNode* node(std::size_t k) { return graph.nodes[k].get(); }

  PlantedDec* addDecision(std::size_t k, bool fixed = false) {
    auto decision = std::make_unique<PlantedDec>();
    decision->fixed = fixed;
    // The cast holds because adopt returns the very object passed in.
    return static_cast<PlantedDec*>(adopt(k, std::move(decision)));
  }

  SDec* adopt(std::size_t k, std::unique_ptr<SDec> decision) {
    // The plain pointer is taken before the move: the graph ends up owning the decision, and the
    // node keeps only this pointer.
    SDec* raw = decision.get();
    raw->node = node(k);
    node(k)->decisions.push_back(raw);
    graph.decisions.push_back(std::move(decision));
    return raw;
  }

  // Adds the fix-soft decision to the final node, assigns levels and
  // indices, and saves and restores the graph.
  SFixSoftDec* finish() {
    // Call this after the last addDecision: the fix-soft decision then gets the highest index,
    // which the random test relies on to leave it out of its side effects.
    auto soft = std::make_unique<SFixSoftDec>();
    SFixSoftDec* raw = soft.get();
    adopt(graph.nodes.size() - 1, std::move(soft));
    for (std::size_t i = 0; i < graph.decisions.size(); ++i) graph.decisions[i]->index = static_cast<std::uint32_t>(i);
    // Levels in an order where each edge goes forward (the fixtures add
    // edges from smaller to larger positions unless a test says otherwise).
    std::uint32_t top = 0;
    // One pass is enough because each predecessor sits at a smaller position and has its level
    // already. The bound leaves out the final node, which gets its level below.
    for (std::size_t k = 0; k + 1 < graph.nodes.size(); ++k) {
      SDecNode* n = node(k);
      for (const SDecNode* p : n->predecessors) n->level = std::max(n->level, p->level + 1);
      top = std::max(top, n->level);
    }
    // One above the highest level of the ordinary nodes, so the final node ranks after them all.
    graph.nodes.back()->level = top + 1;
    // Edges and levels must be in place before the save; what is added to the graph later is
    // dropped by the next restore.
    graph.save();
    graph.restore();
    return raw;
  }

  // Must stay declared before the graph, which is constructed from it; members are built in this
  // order and destroyed in reverse.
  SModel model;
  SDecGraph graph;
};

// Turns mixed pointers to derived decisions into one vector of base pointers that EXPECT_EQ can
// compare with the output.
std::vector<SDec*> asDecisions(std::initializer_list<SDec*> list) { return std::vector<SDec*>(list); }

TEST(SDecGraphTest, FinalNodeAloneIsReadyAtOnce) {
  GraphFixture f(0);
  SFixSoftDec* soft = f.finish();
  EXPECT_EQ(f.graph.finalNode()->waitingCount, 0u);
  std::vector<SDec*> out;
  f.graph.collectInitial(out);
  EXPECT_EQ(out, asDecisions({soft}));
  EXPECT_TRUE(f.graph.readyStack.empty());

  // Completed already: handed nothing, marked done.
  f.graph.restore();
  EXPECT_FALSE(soft->isDone());
  // Makes the fix-soft decision count as settled, so the graph has to mark it itself instead of
  // handing it out.
  soft->completed = 1;
  out.clear();
  f.graph.collectInitial(out);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(soft->isDone());
  EXPECT_EQ(f.graph.decidedCount, 1u);
}

TEST(SDecGraphTest, AllFixedNodeCompletesWithoutHandingOut) {
  GraphFixture f(2);
  PlantedDec* a1 = f.addDecision(0, true);
  PlantedDec* a2 = f.addDecision(0, true);
  PlantedDec* b1 = f.addDecision(1);
  f.graph.addEdge(f.node(0), f.node(1));
  f.finish();
  EXPECT_EQ(f.node(1)->waitingCount, 1u);
  std::vector<SDec*> out;
  f.graph.collectInitial(out);
  // The fixed node settles by itself and releases its successor at once.
  EXPECT_EQ(out, asDecisions({b1}));
  EXPECT_TRUE(a1->isDone());
  EXPECT_TRUE(a2->isDone());
  EXPECT_FALSE(b1->isDone());
  EXPECT_TRUE(f.node(0)->isComplete());
  // All three ordinary decisions were looked at (a1, a2, b1), but only the two fixed ones count as
  // decided.
  EXPECT_EQ(f.graph.examinedCount, 3u);
  EXPECT_EQ(f.graph.decidedCount, 2u);
  // The final node waits on every other node without any explicit edge: it started at 2, and the
  // completed node 0 took one off.
  EXPECT_EQ(f.graph.finalNode()->waitingCount, 1u);
}

TEST(SDecGraphTest, TakingADecisionOfAnOpenNodeReleasesNothing) {
  GraphFixture f(2);
  PlantedDec* a1 = f.addDecision(0);
  PlantedDec* a2 = f.addDecision(0);
  PlantedDec* b1 = f.addDecision(1);
  f.graph.addEdge(f.node(0), f.node(1));
  SFixSoftDec* soft = f.finish();
  std::vector<SDec*> out;
  f.graph.collectInitial(out);
  ASSERT_EQ(out, asDecisions({a1, a2}));
  out.clear();
  // Node 0 still has a1 open, so its count drops from 2 to 1 and node 1 goes on waiting. Taking a1
  // as well is what releases b1.
  f.graph.markTaken(out, a2);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(f.node(0)->openCount, 1u);
  EXPECT_EQ(f.node(1)->waitingCount, 1u);
  f.graph.markTaken(out, a1);
  EXPECT_EQ(out, asDecisions({b1}));
  out.clear();
  f.graph.markTaken(out, b1);
  EXPECT_EQ(out, asDecisions({soft}));
  out.clear();
  f.graph.markTaken(out, soft);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(f.graph.decidedCount, 4u);
  EXPECT_EQ(f.graph.examinedCount, 4u);
}

TEST(SDecGraphTest, LastInitialNodeIsExaminedFirst) {
  GraphFixture f(3);
  PlantedDec* a = f.addDecision(0);
  PlantedDec* b = f.addDecision(1);
  PlantedDec* c = f.addDecision(2);
  f.finish();
  std::vector<SDec*> out;
  f.graph.collectInitial(out);
  // Nodes 0, 1 and 2 are all ready at the start and come out in reverse, the last one first.
  EXPECT_EQ(out, asDecisions({c, b, a}));
}

TEST(SDecGraphTest, AddedEdgeGoesAtTheNextRestore) {
  GraphFixture f(2);
  PlantedDec* a = f.addDecision(0);
  PlantedDec* b = f.addDecision(1);
  f.finish();
  f.graph.addEdge(f.node(0), f.node(1));
  // The wait takes effect as soon as the edge is added, with no new save or restore.
  EXPECT_EQ(f.node(1)->waitingCount, 1u);
  std::vector<SDec*> out;
  f.graph.collectInitial(out);
  EXPECT_EQ(out, asDecisions({a}));
  f.graph.markTaken(out, a);
  // The output still holds a from collectInitial: markTaken appends and does not clear.
  EXPECT_EQ(out, asDecisions({a, b}));

  f.graph.restore();
  // The edge came after the save, so the restore removes it from both ends, and also reopens a.
  // Both nodes are then ready from the start again.
  EXPECT_TRUE(f.node(0)->successors.empty());
  EXPECT_TRUE(f.node(1)->predecessors.empty());
  EXPECT_EQ(f.node(1)->waitingCount, 0u);
  EXPECT_EQ(f.node(0)->openCount, 1u);
  EXPECT_FALSE(a->isDone());
  EXPECT_EQ(f.graph.decidedCount, 0u);
  out.clear();
  f.graph.collectInitial(out);
  EXPECT_EQ(out, asDecisions({b, a}));
}

TEST(SDecGraphTest, AddedNodesGoAtTheNextRestore) {
  GraphFixture f(2);
  PlantedDec* a = f.addDecision(0);
  f.addDecision(1);
  f.finish();
  SDecNode* const last = f.graph.finalNode();
  ASSERT_EQ(last->waitingCount, 2u);
  // New nodes go in just before the final node but take the next free index. The final node moves
  // from position 2 to 4 and keeps index 2, while x and y sit at positions 2 and 3 with indices 3
  // and 4.
  SDecNode* x = f.graph.addNode();
  SDecNode* y = f.graph.addNode();
  ASSERT_EQ(f.graph.nodes.size(), 5u);
  EXPECT_EQ(f.graph.finalNode(), last);
  EXPECT_EQ(x->index, 3u);
  EXPECT_EQ(y->index, 4u);
  EXPECT_EQ(last->index, 2u);
  EXPECT_EQ(f.graph.nodes[2].get(), x);
  EXPECT_EQ(f.graph.nodes[3].get(), y);
  // Each added node is one more for the final node to wait on: 2 + 2 = 4.
  EXPECT_EQ(last->waitingCount, 4u);
  f.graph.addEdge(f.node(0), y);
  // Gives the restore edges to remove as well, one from a saved node and one between two added
  // nodes.
  f.graph.addEdge(x, y);

  f.graph.restore();
  ASSERT_EQ(f.graph.nodes.size(), 3u);
  EXPECT_EQ(f.graph.finalNode(), last);
  EXPECT_EQ(last->waitingCount, 2u);
  EXPECT_TRUE(f.node(0)->successors.empty());
  std::vector<SDec*> out;
  f.graph.collectInitial(out);
  EXPECT_EQ(out.size(), 2u);
  EXPECT_NE(std::find(out.begin(), out.end(), a), out.end());
}

// Two nodes waiting on each other (and on nothing else): the forcing picks
// the first of the smallest level.
TEST(SDecGraphTest, MutualWaitForcesTheSmallestLevelFirstInListOrder) {
  struct Case {
    std::uint32_t levelA;
    std::uint32_t levelB;
    bool expectA;
  };
  // Equal levels go to a, which is first in the list; {2, 1} goes to b, as position decides only
  // between equal levels.
  for (const Case& c : {Case{1, 1, true}, Case{2, 1, false}, Case{1, 2, true}, Case{0, 0, true}}) {
    GraphFixture f(2);
    PlantedDec* a = f.addDecision(0);
    PlantedDec* b = f.addDecision(1);
    f.finish();
    // The cycle is closed after finish, whose single level pass needs edges that go forward. The
    // levels are set afterwards too, or finish would have changed them.
    f.graph.addEdge(f.node(0), f.node(1));
    f.graph.addEdge(f.node(1), f.node(0));
    f.node(0)->level = c.levelA;
    f.node(1)->level = c.levelB;
    // Keeps the final node well above both, so it cannot be the smallest level.
    f.graph.finalNode()->level = 10;
    std::vector<SDec*> out;
    f.graph.collectInitial(out);
    SDec* first = c.expectA ? static_cast<SDec*>(a) : b;
    SDec* second = c.expectA ? static_cast<SDec*>(b) : a;
    ASSERT_EQ(out, asDecisions({first})) << c.levelA << " " << c.levelB;
    out.clear();
    f.graph.markTaken(out, first);
    // The second node is released in the ordinary way once the forced one is complete. Taking its
    // decision must not hand out the first again, only the fix-soft decision.
    ASSERT_EQ(out, asDecisions({second}));
    out.clear();
    f.graph.markTaken(out, second);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0]->isFixSoft());
  }
}

TEST(SDecGraphTest, TextListsDecisionsNodesAndArcs) {
  GraphFixture f(2);
  f.addDecision(0);
  f.addDecision(0);
  f.graph.addEdge(f.node(0), f.node(1));
  f.finish();
  const std::string expected =
      "Decisions:\n"
      "   d0 V_\n"
      "   d1 V_\n"
      "   d2 FS\n"
      " D n0\t{d0, d1}\n"
      " D n1\t{}\n"
      " D n2\t{d2}\n"
      " D \tn0 --> n1\n";
  // The empty node still gets a line, and the final node's wait on the others is not printed as
  // arcs.
  EXPECT_EQ(f.graph.toString(), expected);
  EXPECT_EQ(f.graph.nodeToString(*f.node(0), false), "n0");
}

TEST(SDecGraphTest, FixedVariableRatioCountsDecisionVariablesOnly) {
  SModel model;
  SDecGraph& graph = *model.decGraph;
  // With no variables to count, the ratio is 1 and not a division by zero.
  EXPECT_EQ(graph.fixedVariableRatio(), 1.0);

  SIntervalVar* fixedInterval = model.createIntervalVar(false, 3, 3, 5, 5, 2, 2);
  SIntervalVar* openInterval = model.createIntervalVar(false, 0, 10, 0, 20, 1, 5);
  SIntegerRangeVar* fixedInteger = model.createIntegerVar(false, 4, 4);
  SIntegerRangeVar* unmarked = model.createIntegerVar(false, 0, 9);
  // Takes the decision mark off everything the model created, so that the ratios below depend only
  // on the marks set here. It is generic because the lists hold different variable types.
  auto clearMarks = [](auto& vars) {
    for (auto* v : vars) v->clearFlag(sflag::kDecision);
  };
  clearMarks(model.intervalVars);
  clearMarks(model.integerVars);
  clearMarks(model.boolVars);
  clearMarks(model.enumVars);
  clearMarks(model.floatVars);
  clearMarks(model.listVars);
  EXPECT_EQ(graph.fixedVariableRatio(), 1.0);
  (void)unmarked;
  fixedInterval->setFlag(sflag::kDecision);
  openInterval->setFlag(sflag::kDecision);
  // One fixed interval out of two marked ones.
  EXPECT_DOUBLE_EQ(graph.fixedVariableRatio(), 0.5);
  fixedInteger->setFlag(sflag::kDecision);
  // Two fixed out of three marked. The unmarked open integer stays out; counting it would give 2 /
  // 4.
  EXPECT_DOUBLE_EQ(graph.fixedVariableRatio(), 2.0 / 3.0);
}

// Random acyclic graphs, random selection order, decisions fixed before the
// dive or by side effects during it: every decision is settled exactly once,
// handed out only after every predecessor node is complete, and the
// fix-soft decision comes last.
TEST(SDecGraphTest, RandomDagsHandOutEveryDecisionOnceInOrder) {
  // A constant seed makes each run draw the same instances, so a failing trial can be repeated.
  std::mt19937 rng(20261229);
  for (int trial = 0; trial < 300; ++trial) {
    // From 0 to 8 nodes; with 0 only the final node is left. Nodes get 0 to 3 decisions, so empty
    // ones occur too.
    const std::size_t n = rng() % 9;
    GraphFixture f(n);
    std::ostringstream instance;
    instance << "trial " << trial << " nodes " << n << " edges:";
    std::vector<std::vector<PlantedDec*>> byNode(n);
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t count = rng() % 4;
      for (std::size_t j = 0; j < count; ++j) byNode[k].push_back(f.addDecision(k, rng() % 4 == 0));
    }
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = i + 1; j < n; ++j) {
        if (rng() % 3 == 0) {
          // Edges always run from a smaller to a larger position, which rules out cycles and suits
          // the level pass in finish.
          f.graph.addEdge(f.node(i), f.node(j));
          instance << " " << i << "->" << j;
          if (rng() % 8 == 0) f.graph.addEdge(f.node(i), f.node(j));  // duplicate edges are accepted
        }
      }
    }
    SFixSoftDec* soft = f.finish();
    const std::size_t total = f.graph.decisions.size();
    // Two dives on the same graph: the restore must bring everything back.
    for (int dive = 0; dive < 2; ++dive) {
      f.graph.restore();
      for (std::size_t k = 0; k < n; ++k) {
        // Draws the fixed flags anew after the restore, so the two dives on one graph start from
        // different settled decisions.
        for (PlantedDec* d : byNode[k]) d->fixed = rng() % 4 == 0;
      }
      // The test's own record, kept apart from the graph's counters so that these can be checked
      // against it. Slots follow decision and node indices, with one extra node slot for the final
      // node.
      std::vector<int> settled(total, 0);
      std::vector<std::size_t> settledInNode(n + 1, 0);
      auto nodeComplete = [&](const SDecNode* node) {
        return settledInNode[node->index] == node->decisions.size();
      };
      std::vector<SDec*> pool;
      // Checks the decisions just handed out and moves them to the pool. Each must be new, not yet
      // done, and have all its predecessor nodes complete by the test's own record.
      auto absorb = [&](std::vector<SDec*>& out) {
        for (SDec* d : out) {
          ASSERT_FALSE(d->isDone()) << instance.str();
          for (const SDecNode* p : d->node->predecessors) {
            ASSERT_TRUE(nodeComplete(p)) << instance.str() << " d" << d->index;
          }
          if (d->isFixSoft()) {
            for (std::size_t k = 0; k < n; ++k) ASSERT_TRUE(nodeComplete(f.node(k))) << instance.str();
          }
          ASSERT_EQ(std::count(pool.begin(), pool.end(), d), 0) << instance.str();
          pool.push_back(d);
        }
        out.clear();
      };
      // Decisions the graph found fixed count as settled when it marks them.
      auto sweepDone = [&]() {
        for (std::size_t i = 0; i < total; ++i) {
          SDec* d = f.graph.decisions[i].get();
          // Pool members are skipped because they are settled when picked; counting them here too
          // would settle them twice.
          if (d->isDone() && settled[i] == 0 && std::find(pool.begin(), pool.end(), d) == pool.end()) {
            settled[i] = 1;
            ++settledInNode[d->node->index];
          }
        }
      };
      std::vector<SDec*> out;
      f.graph.collectInitial(out);
      // Must run before absorb. If node 0 is all fixed, the same call completes it and hands out
      // node 1's decisions, and absorb would see node 0 as incomplete without this sweep.
      sweepDone();
      absorb(out);
      while (!pool.empty()) {
        // Any decision in the pool may be next, so the rules must hold for whatever order the
        // caller takes them in.
        const std::size_t pick = rng() % pool.size();
        SDec* d = pool[pick];
        pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(pick));
        ASSERT_EQ(settled[d->index], 0) << instance.str();
        settled[d->index] = 1;
        ++settledInNode[d->node->index];
        d->setDone();
        if (d->isFixSoft()) {
          soft->completed = 1;
        } else {
          static_cast<PlantedDec*>(d)->fixed = true;
        }
        // A side effect of the execution may settle some decision elsewhere.
        if (total > 1 && rng() % 3 == 0) {
          // The last index is the fix-soft decision, which is not a PlantedDec, so total - 1 keeps
          // it out: with 4 decisions the draw is 0 to 2. The check on total avoids a remainder by
          // zero.
          SDec* other = f.graph.decisions[rng() % (total - 1)].get();
          static_cast<PlantedDec*>(other)->fixed = true;
        }
        // Comes after the side effect, so a decision fixed elsewhere in this step is already
        // settled when the graph examines newly released nodes.
        f.graph.markTaken(out, d);
        sweepDone();
        absorb(out);
      }
      for (std::size_t i = 0; i < total; ++i) ASSERT_EQ(settled[i], 1) << instance.str() << " d" << i;
      // The graph's own count must agree, taking in both the decisions handed out and those it
      // found fixed.
      EXPECT_EQ(f.graph.decidedCount, total) << instance.str();
      EXPECT_TRUE(f.graph.readyStack.empty());
    }
  }
}

// The graph a closed job-shop model builds: dives that take the decisions in
// random order get every decision once, after the nodes it waits on, the
// fix-soft decision last; the model's restore starts each dive afresh.
TEST(SDecGraphTest, ClosedJobShopGraphHandsOutEveryDecisionOncePerDive) {
  std::mt19937 rng(7);
  sjobshop::JobShopEngineModel js(sjobshop::jobShopRandom(rng, 3, 9), 200,
                                  sjobshop::JobShopPropagation::kDisjointConstraint, true);
  ASSERT_TRUE(js.rootConsistent);
  SDecGraph& graph = *js.model.decGraph;
  ASSERT_FALSE(graph.nodes.empty());
  ASSERT_TRUE(graph.finalNode()->decisions.back()->isFixSoft());
  const std::size_t total = graph.decisions.size();
  for (int dive = 0; dive < 5; ++dive) {
    // Brings the model and its graph back to the root before each dive.
    ASSERT_TRUE(js.model.propagateFromScratch(false));
    std::vector<int> taken(total, 0);
    std::vector<SDec*> pool;
    std::vector<SDec*> out;
    auto complete = [&](const SDecNode* node) {
      std::size_t settled = 0;
      // Asks for the done mark directly, so decisions the graph settled by itself need no separate
      // sweep here.
      for (const SDec* d : node->decisions) settled += (taken[d->index] != 0 || d->isDone()) ? 1 : 0;
      return settled == node->decisions.size();
    };
    auto absorb = [&]() {
      for (SDec* d : out) {
        for (const SDecNode* p : d->node->predecessors) ASSERT_TRUE(complete(p)) << d->toString(true, 1);
        if (d->isFixSoft()) {
          for (const auto& node : graph.nodes) {
            if (node.get() != graph.finalNode()) {
              ASSERT_TRUE(complete(node.get()));
            }
          }
        }
        pool.push_back(d);
      }
      out.clear();
    };
    graph.collectInitial(out);
    absorb();
    std::size_t handed = 0;
    while (!pool.empty()) {
      const std::size_t pick = rng() % pool.size();
      SDec* d = pool[pick];
      pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(pick));
      ASSERT_EQ(taken[d->index], 0) << d->toString(true, 1);
      taken[d->index] = 1;
      ++handed;
      // The decision is only marked done, not executed: no variable changes, and the dive tests
      // the order of release alone.
      d->setDone();
      graph.markTaken(out, d);
      absorb();
    }
    std::size_t settled = 0;
    for (const auto& d : graph.decisions) settled += (taken[d->index] != 0 || d->isDone()) ? 1 : 0;
    // Decisions found fixed are never handed out, so the total is made up of those taken and those
    // marked done.
    EXPECT_EQ(settled, total);
    EXPECT_EQ(graph.decidedCount, total);
    // More than one, so that a dive handing out nothing but the fix-soft decision does not pass.
    EXPECT_GT(handed, 1u);
  }
}

}  // namespace sdec_graph_test
}  // namespace vorlan::scheduling
