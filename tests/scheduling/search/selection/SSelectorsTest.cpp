#include "scheduling/search/selection/SSelector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/SJobShopHarness.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"
#include "scheduling/search/decisions/SDec.h"
#include "scheduling/search/decisions/SDecGraph.h"
#include "scheduling/search/SDive.h"

namespace vorlan::scheduling {
namespace sselectors_test {

// An evaluator over a callable with chosen flags.
class FnEvaluator final : public SEvaluator {
 public:
  FnEvaluator(std::uint8_t f, std::string name, std::function<double(const SDec&)> fn)
      : SEvaluator(f), name_(std::move(name)), fn_(std::move(fn)) {}
  double evaluate(const SDec& d) override { return fn_(d); }
  std::string toString() const override { return name_; }

 private:
  std::string name_;
  std::function<double(const SDec&)> fn_;
};

SEvaluatorPtr evaluator(std::uint8_t flags, std::string name, std::function<double(const SDec&)> fn) {
  return std::make_shared<FnEvaluator>(flags, std::move(name), std::move(fn));
}

// A static evaluator with a per-decision table (random-like scores).
SEvaluatorPtr staticTable(std::string name, std::map<std::uint32_t, double> scores) {
  return evaluator(SEvaluator::kStatic, std::move(name),
                   [scores](const SDec& d) { return scores.count(d.index) != 0 ? scores.at(d.index) : 0.0; });
}

// The current start minimum, as a non-static evaluator.
SEvaluatorPtr startMinEvaluator() {
  return evaluator(SEvaluator::kNonDecreasing, "smin", [](const SDec& d) {
    const SIntervalVar* a = d.intervalVar();
    return a == nullptr ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(a->domain.startMin);
  });
}

// Fills a model's decision graph by hand: nodes of decisions, arcs, and the
// final node with the fix-soft decision. Whatever closing put there goes.
class HandGraph {
 public:
  explicit HandGraph(SDecGraph& g) : graph(g) {
    graph.decisions.clear();
    graph.nodes.clear();
    graph.readyStack.clear();
    graph.savedNodeCount = -1;
  }

  SDecNode* node() {
    auto n = std::make_unique<SDecNode>();
    n->index = static_cast<std::uint32_t>(graph.nodes.size());
    graph.nodes.push_back(std::move(n));
    return graph.nodes.back().get();
  }

  SDec* add(SDecNode* n, std::unique_ptr<SDec> d) {
    d->index = static_cast<std::uint32_t>(graph.decisions.size());
    d->node = n;
    n->decisions.push_back(d.get());
    graph.decisions.push_back(std::move(d));
    return graph.decisions.back().get();
  }
  SDec* start(SDecNode* n, SIntervalVar* a) { return add(n, std::make_unique<SIntervalSDec>(a)); }
  SDec* presence(SDecNode* n, SIntervalVar* a) { return add(n, std::make_unique<SIntervalPDec>(a)); }
  SDec* end(SDecNode* n, SIntervalVar* a) { return add(n, std::make_unique<SIntervalEDec>(a)); }

  // Adds the final node and saves the graph as the root state.
  void finish() {
    SDecNode* last = node();
    add(last, std::make_unique<SFixSoftDec>());
    graph.save();
    graph.restore();
  }

  SDecGraph& graph;
};

// The presence decisions that make their interval absent.
std::set<std::uint32_t> gAbsentChoices;

// Settles a decision in the model as an executor would: a start or an end
// at its minimum, a presence as listed above, the fix-soft decision
// completed. False on a conflict.
bool applyDecision(SModel& model, SDec& d) {
  if (d.isFixSoft()) {
    d.completed = 1;
    return true;
  }
  SIntervalVar* a = d.intervalVar();
  if (a != nullptr && d.isIntervalPresence() && !a->isPresenceFixed()) {
    if (gAbsentChoices.count(d.index) != 0) {
      a->setAbsent();
    } else {
      a->setPresent();
    }
    model.propagate();
  } else if (a != nullptr && !a->isAbsent()) {
    if (d.isStart()) a->setStartMax(a->domain.startMin);
    if (d.isEnd()) a->setEndMax(a->domain.endMin);
    model.propagate();
  }
  return model.conflict == nullptr;
}

struct DiveRecord {
  std::vector<SDec*> handed;
  bool conflict = false;
  std::string fault;  // empty when every check held
};

// One dive from the root: init, then select / apply / done / notify until
// null or a conflict, checking that no decision comes twice or before its
// node is released, and, for the simulation, the clocks after each step.
DiveRecord runRecordedDive(SModel& model, SSelector& selector) {
  DiveRecord record;
  model.propagateFromScratch(false);
  SDiveContext context;
  context.model = &model;
  selector.context = &context;
  selector.init();
  std::set<const SDec*> seen;
  auto* simu = dynamic_cast<SSelectorSimu*>(&selector);
  const SDecGraph& graph = *model.decGraph;
  for (std::size_t step = 0; step <= graph.decisions.size() + 1; ++step) {
    SDec* d = selector.select();
    if (d == nullptr) break;
    std::ostringstream where;
    where << "step " << step << " decision d" << d->index << ": ";
    if (!seen.insert(d).second) {
      record.fault = where.str() + "handed out twice";
      break;
    }
    // The dynamic and partial static selectors look at isFixed first.
    const bool checksFixed = dynamic_cast<SLexicoSelector*>(&selector) != nullptr ||
                             dynamic_cast<SLexicoSelectorPartialStatic*>(&selector) != nullptr;
    if (checksFixed && d->isFixed()) {
      record.fault = where.str() + "handed out although fixed";
      break;
    }
    const SDecNode* node = d->node;
    auto settled = [&seen](const SDecNode* n) {
      for (const SDec* x : n->decisions) {
        if (!x->isDone() && seen.count(x) == 0) return false;
      }
      return true;
    };
    bool released = true;
    if (node == graph.finalNode()) {
      for (const auto& n : graph.nodes) {
        if (n.get() != node && !settled(n.get())) released = false;
      }
    } else {
      for (const SDecNode* p : node->predecessors) released = released && settled(p);
    }
    if (!released) {
      record.fault = where.str() + "handed out before its node was released";
      break;
    }
    record.handed.push_back(d);
    const bool wasCurrent = simu != nullptr && simu->current == d;
    if (!applyDecision(model, *d)) {
      record.conflict = true;
      break;
    }
    d->setDone();
    selector.notify(d);
    if (wasCurrent && !d->intervalVar()->isAbsent()) {
      const std::int64_t e = d->intervalVar()->domain.endMin;
      for (const SSelectorSimu::Group* g : simu->groupsOfInterval[d->intervalVar()->intervalIndex]) {
        if (g->time < e) {
          record.fault = where.str() + "a resource of the interval kept a clock before its end";
          break;
        }
      }
      if (!record.fault.empty()) break;
    }
  }
  if (record.fault.empty() && !record.conflict) {
    for (const auto& x : graph.decisions) {
      if (!x->isDone()) {
        record.fault = "decision d" + std::to_string(x->index) + " was never settled";
        break;
      }
    }
  }
  selector.context = nullptr;
  return record;
}

std::vector<std::uint32_t> indices(const std::vector<SDec*>& ds) {
  std::vector<std::uint32_t> out;
  for (const SDec* d : ds) out.push_back(d->index);
  return out;
}

// --- the factory and the descriptions ------------------------------------------

TEST(SSelectorsTest, FactoryPicksTheVariantByTheLeadingStaticRun) {
  const SEvaluatorPtr rnd = makeEvaluatorRandom();
  const SEvaluatorPtr smin = makeEvaluatorStartMin();
  struct Case {
    std::vector<SEvaluatorPtr> list;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{rnd, smin}, "partial_static{ rand, smin }"},
      {{smin, rnd}, "{ smin, rand }"},
      {{rnd}, "full_static{ rand }"},
      {{}, "full_static{  }"},
      {{rnd, rnd, smin, rnd}, "partial_static{ rand, rand, smin, rand }"},
  };
  for (const Case& c : cases) {
    const std::unique_ptr<SSelector> s = createLexicoSelector(c.list);
    EXPECT_EQ(s->toString(), c.text);
  }
  EXPECT_NE(dynamic_cast<SLexicoSelectorPartialStatic*>(createLexicoSelector({rnd, smin}).get()), nullptr);
  EXPECT_NE(dynamic_cast<SLexicoSelector*>(createLexicoSelector({smin, rnd}).get()), nullptr);
  EXPECT_NE(dynamic_cast<SLexicoSelectorFullStatic*>(createLexicoSelector({rnd}).get()), nullptr);
  EXPECT_NE(dynamic_cast<SLexicoSelectorFullStatic*>(createLexicoSelector({}).get()), nullptr);
  const auto partial = createLexicoSelector({rnd, rnd, smin, rnd});
  const auto* p = dynamic_cast<SLexicoSelectorPartialStatic*>(partial.get());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->staticEvaluators.size(), 2u);
  EXPECT_EQ(p->dynamicEvaluators.size(), 2u);

  SModel model;
  EXPECT_EQ(createSimuSelector(model, smin)->toString(), "simu{ smin }");
  EXPECT_EQ(createPlanSelector(nullptr)->toString(), "ls{ ... }");
}

// --- score vectors -------------------------------------------------------------

TEST(SSelectorsTest, LexLessRanksNaNAfterEveryNumber) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<double> a;
    std::vector<double> b;
    bool less;
  };
  const std::vector<Case> cases = {
      {{nan, 1}, {2, 0}, false},
      {{2, 0}, {nan, 1}, true},
      {{nan, 1}, {nan, 2}, true},
      {{1, 5}, {1, 5}, false},
      {{nan, nan}, {nan, nan}, false},
      {{1, 2, 3, 4}, {1, 2, 3, 5}, true},
      {{1, 2, 3, nan}, {1, 2, 3, 5}, false},
      {{1, 2, 3, 5}, {1, 2, 3, nan}, true},
      {{}, {}, false},
  };
  for (const Case& c : cases) {
    const LexicoEntry a(nullptr, c.a);
    const LexicoEntry b(nullptr, c.b);
    EXPECT_EQ(lexLess(a, b), c.less) << "case of length " << c.a.size();
    ASSERT_EQ(a.size(), c.a.size());
    for (std::size_t i = 0; i < c.a.size(); ++i) {
      if (std::isnan(c.a[i])) {
        EXPECT_TRUE(std::isnan(a.score(i)));
      } else {
        EXPECT_EQ(a.score(i), c.a[i]);
      }
    }
  }
}

// Four free decisions scored by a static and a dynamic table: the static
// classes come in order, the dynamic scores pick inside a class, NaN last.
TEST(SSelectorsTest, LexicographicOrderOverStaticAndDynamicScores) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  SModel model;
  HandGraph hand(*model.decGraph);
  for (int i = 0; i < 5; ++i) hand.start(hand.node(), model.createIntervalVar(false, 0, 50, 0, 60, 2, 2));
  hand.finish();
  stest::openForPropagation(model);
  const std::map<std::uint32_t, double> st = {{0, 1}, {1, 0}, {2, 0}, {3, 1}, {4, nan}, {5, 0}};
  const std::map<std::uint32_t, double> dy = {{0, 5}, {1, 7}, {2, 3}, {3, nan}, {4, 2}, {5, 0}};
  const SEvaluatorPtr stat = staticTable("st", st);
  const SEvaluatorPtr dyn = evaluator(0, "dy", [dy](const SDec& d) { return dy.at(d.index); });
  struct Case {
    std::vector<SEvaluatorPtr> list;
    std::vector<std::uint32_t> order;
  };
  const std::vector<Case> cases = {
      {{stat, dyn}, {2, 1, 0, 3, 4, 5}},
      {{dyn}, {4, 2, 0, 1, 3, 5}},
      {{dyn, stat}, {4, 2, 0, 1, 3, 5}},
      {{stat}, {1, 2, 0, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    auto selector = createLexicoSelector(c.list);
    const DiveRecord record = runRecordedDive(model, *selector);
    EXPECT_EQ(record.fault, "") << selector->toString();
    EXPECT_EQ(indices(record.handed), c.order) << selector->toString();
  }
}

// In lazy mode the dynamic and partial static selectors run a decision's
// pending lazy propagation before they test it: a start that the lazy
// listener fixes is settled without being handed out. The full static
// selector never looks and hands it out.
TEST(SSelectorsTest, LazyModeRefreshesDecisionsBeforeTheFixedTest) {
  SModel model;
  std::vector<SIntervalVar*> xs;
  for (int i = 0; i < 3; ++i) xs.push_back(model.createIntervalVar(false, 2, 50, 0, 60, 2, 2));
  SIntervalVar* lazy = xs[1];
  xs[1]->addLazyListener(stest::makeListener(model, [lazy]() {
    return !lazy->isStartFixed() && lazy->setStartMax(lazy->domain.startMin);
  }));
  HandGraph hand(*model.decGraph);
  for (SIntervalVar* x : xs) hand.start(hand.node(), x);
  hand.finish();
  stest::openForPropagation(model);
  model.setFlag(SModel::kLazyMode);
  const SEvaluatorPtr flat = staticTable("flat", {});
  struct Case {
    std::vector<SEvaluatorPtr> list;
    std::vector<std::uint32_t> order;
  };
  const std::vector<Case> cases = {
      // Equal scores keep the order the graph made them available in.
      {{startMinEvaluator()}, {2, 0, 3}},
      {{flat, startMinEvaluator()}, {2, 0, 3}},
      {{flat}, {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    auto selector = createLexicoSelector(c.list);
    const DiveRecord record = runRecordedDive(model, *selector);
    EXPECT_EQ(record.fault, "") << selector->toString();
    EXPECT_EQ(indices(record.handed), c.order) << selector->toString();
    EXPECT_TRUE(lazy->isStartFixed());
  }
  model.clearFlag(SModel::kLazyMode);
}

// --- the plan replay ---------------------------------------------------------------

TEST(SSelectorsTest, PlanReplaySkipsEmptyEntries) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(false, 0, 10, 0, 20, 1, 5);
  SIntervalSDec d0(a);
  SIntervalEDec d1(a);
  SIntervalSDec d2(a);
  SSearchLS::Plan plan;
  plan.positionCount = 3;
  plan.planEntries.resize(3);
  plan.planEntries[0].decisions = {&d0, &d1};
  plan.planEntries[2].decisions = {&d2};
  SSelectorLS selector(&plan);
  for (int round = 0; round < 2; ++round) {
    selector.init();
    EXPECT_EQ(selector.select(), &d0);
    EXPECT_EQ(selector.select(), &d1);
    EXPECT_EQ(selector.select(), &d2);
    EXPECT_EQ(selector.select(), nullptr);
    EXPECT_EQ(selector.select(), nullptr);
    EXPECT_EQ(selector.selections, 4);
  }
}

// --- the simulation -------------------------------------------------------------------

// Without any resource every decision goes through the immediate stack: the
// last one made available is handed out first. A twin graph replays the
// graph's releases to give the expected order.
TEST(SSelectorsTest, SimulationWithoutResourcesIsLastInFirstOut) {
  auto fill = [](SModel& model, HandGraph& h) {
    std::vector<SIntervalVar*> xs;
    for (int i = 0; i < 5; ++i) xs.push_back(model.createIntervalVar(false, 0, 50, 0, 60, 2, 2));
    SDecNode* n0 = h.node();
    SDecNode* n1 = h.node();
    SDecNode* n2 = h.node();
    SDecNode* n3 = h.node();
    h.start(n0, xs[0]);
    h.end(n0, xs[1]);
    h.start(n1, xs[1]);
    h.start(n2, xs[2]);
    h.start(n2, xs[3]);
    h.start(n3, xs[4]);
    h.graph.addEdge(n0, n2);
    h.graph.addEdge(n1, n3);
    h.finish();
  };
  SModel model;
  HandGraph hand(*model.decGraph);
  fill(model, hand);
  stest::openForPropagation(model);
  SModel twin;
  HandGraph twinHand(*twin.decGraph);
  fill(twin, twinHand);

  std::vector<SDec*> stack;
  twin.decGraph->collectInitial(stack);
  std::vector<std::uint32_t> expected;
  while (!stack.empty()) {
    SDec* d = stack.back();
    stack.pop_back();
    expected.push_back(d->index);
    d->setDone();
    twin.decGraph->markTaken(stack, d);
  }
  ASSERT_EQ(expected.size(), model.decGraph->decisions.size());

  auto selector = createSimuSelector(model, startMinEvaluator());
  const DiveRecord record = runRecordedDive(model, *selector);
  EXPECT_EQ(record.fault, "");
  EXPECT_FALSE(record.conflict);
  EXPECT_EQ(indices(record.handed), expected);
}

// Three intervals on one resource, all able to start at 0, with one score:
// the smaller decision index comes first, whatever the node order.
TEST(SSelectorsTest, EqualScoresGoBySmallerDecisionIndex) {
  SModel model;
  std::vector<SIntervalVar*> xs;
  for (int i = 0; i < 3; ++i) xs.push_back(model.createIntervalVar(false, 0, 100, 0, 100, 3, 3));
  model.postDisjoint(xs, nullptr, nullptr, nullptr);
  model.close();
  ASSERT_EQ(model.disjoints.size(), 1u);
  HandGraph hand(*model.decGraph);
  // Nodes in interval order, decision indices in the reverse order.
  std::vector<SDecNode*> nodes;
  for (int i = 0; i < 3; ++i) nodes.push_back(hand.node());
  hand.start(nodes[2], xs[2]);
  hand.start(nodes[1], xs[1]);
  hand.start(nodes[0], xs[0]);
  hand.finish();
  model.saveAll();

  const SEvaluatorPtr flat = evaluator(SEvaluator::kStatic, "flat", [](const SDec&) { return 1.0; });
  auto simu = createSimuSelector(model, flat);
  const DiveRecord s = runRecordedDive(model, *simu);
  EXPECT_EQ(s.fault, "");
  EXPECT_EQ(indices(s.handed), (std::vector<std::uint32_t>{0, 1, 2, 3}));
  auto full = createLexicoSelector({flat});
  const DiveRecord f = runRecordedDive(model, *full);
  EXPECT_EQ(f.fault, "");
  EXPECT_EQ(indices(f.handed), (std::vector<std::uint32_t>{0, 1, 2, 3}));
}

// Two resources whose clocks start equal: the one with the smaller random
// key offers first. The keys are drawn anew at each init, so over several
// dives both resources lead.
TEST(SSelectorsTest, EqualClocksGoBySmallerRandomKey) {
  SModel model;
  std::vector<SIntervalVar*> r0;
  std::vector<SIntervalVar*> r1;
  for (int i = 0; i < 3; ++i) r0.push_back(model.createIntervalVar(false, 5, 100, 0, 200, 4, 4));
  for (int i = 0; i < 3; ++i) r1.push_back(model.createIntervalVar(false, 5, 100, 0, 200, 4, 4));
  model.postDisjoint(r0, nullptr, nullptr, nullptr);
  model.postDisjoint(r1, nullptr, nullptr, nullptr);
  model.close();
  ASSERT_EQ(model.disjoints.size(), 2u);
  HandGraph hand(*model.decGraph);
  for (SIntervalVar* x : r0) hand.start(hand.node(), x);
  for (SIntervalVar* x : r1) hand.start(hand.node(), x);
  hand.finish();
  model.saveAll();

  auto selector = createSimuSelector(model, startMinEvaluator());
  auto* simu = dynamic_cast<SSelectorSimu*>(selector.get());
  ASSERT_NE(simu, nullptr);
  ASSERT_EQ(simu->groups.size(), 2u);
  SDiveContext context;
  context.model = &model;
  selector->context = &context;
  int firstLeads = 0;
  int secondLeads = 0;
  std::set<double> keys;
  for (int dive = 0; dive < 24; ++dive) {
    model.propagateFromScratch(false);
    selector->init();
    const double k0 = simu->groups[0]->randomKey;
    const double k1 = simu->groups[1]->randomKey;
    EXPECT_GE(k0, 0.0);
    EXPECT_LT(k0, 1.0);
    keys.insert(k0);
    SDec* d = selector->select();
    ASSERT_NE(d, nullptr);
    const bool fromFirst = d->intervalVar()->intervalIndex < 3;
    EXPECT_EQ(fromFirst, k0 < k1) << "dive " << dive << " keys " << k0 << " " << k1;
    (fromFirst ? firstLeads : secondLeads) += 1;
  }
  EXPECT_GT(firstLeads, 0);
  EXPECT_GT(secondLeads, 0);
  EXPECT_GT(keys.size(), 12u);
  selector->context = nullptr;
}

// The resources follow their intervals: once one is applied, every resource
// that holds it has its clock at or after the interval's end, and the dive
// hands out intervals resource by resource in non-decreasing clock order.
TEST(SSelectorsTest, ResourceClocksReachTheEndOfAppliedIntervals) {
  SModel model;
  SIntervalVar* shared = model.createIntervalVar(false, 0, 100, 0, 200, 10, 10);
  SIntervalVar* a = model.createIntervalVar(false, 0, 100, 0, 200, 3, 3);
  SIntervalVar* b = model.createIntervalVar(false, 2, 100, 0, 200, 3, 3);
  SIntervalVar* c = model.createIntervalVar(false, 4, 100, 0, 200, 3, 3);
  model.postDisjoint({shared, a, c}, nullptr, nullptr, nullptr);
  model.postDisjoint({shared, b, c}, nullptr, nullptr, nullptr);
  model.close();
  ASSERT_EQ(model.disjoints.size(), 2u);
  HandGraph hand(*model.decGraph);
  SDec* ds = hand.start(hand.node(), shared);
  hand.start(hand.node(), a);
  hand.start(hand.node(), b);
  hand.start(hand.node(), c);
  hand.finish();
  model.saveAll();
  // The shared interval first (score 0), then by start minimum.
  const SEvaluatorPtr pick = evaluator(SEvaluator::kNonDecreasing, "pick", [ds](const SDec& d) {
    return &d == ds ? -1.0 : static_cast<double>(d.intervalVar()->domain.startMin);
  });
  auto selector = createSimuSelector(model, pick);
  const DiveRecord record = runRecordedDive(model, *selector);
  EXPECT_EQ(record.fault, "");
  ASSERT_FALSE(record.conflict);
  ASSERT_EQ(record.handed.size(), 5u);
  EXPECT_EQ(record.handed[0], ds);
  EXPECT_EQ(shared->domain.startMin, 0);
  // Both resources moved to 10; every other interval starts after it.
  for (SIntervalVar* x : {a, b, c}) EXPECT_GE(x->domain.startMin, 10);
  EXPECT_TRUE(record.handed.back()->isFixSoft());
}

// Once nothing is left the clocks are all at their largest value.
TEST(SSelectorsTest, SimulationEndsWithEveryClockIdle) {
  sjobshop::JobShopEngineModel js(sjobshop::jobShopFt06(), 1000, sjobshop::JobShopPropagation::kDisjointConstraint);
  ASSERT_TRUE(js.rootConsistent);
  HandGraph hand(*js.model.decGraph);
  for (SIntervalVar* x : js.ops) hand.start(hand.node(), x);
  hand.finish();
  js.model.saveAll();
  auto selector = createSimuSelector(js.model, startMinEvaluator());
  auto* simu = dynamic_cast<SSelectorSimu*>(selector.get());
  const DiveRecord record = runRecordedDive(js.model, *selector);
  EXPECT_EQ(record.fault, "");
  ASSERT_FALSE(record.conflict);
  EXPECT_EQ(record.handed.size(), js.ops.size() + 1);
  SDiveContext context;
  context.model = &js.model;
  selector->context = &context;
  EXPECT_EQ(selector->select(), nullptr);
  for (const auto& g : simu->groups) EXPECT_EQ(g->time, SSelectorSimu::kNoTime);
  // The schedule the dive built is a valid one.
  std::vector<std::int64_t> starts;
  for (SIntervalVar* x : js.ops) starts.push_back(x->domain.startMin);
  EXPECT_GT(sjobshop::jobShopCheckedMakespan(sjobshop::jobShopFt06(), starts), 0);
  selector->context = nullptr;
}

// --- the oracle over random graphs ---------------------------------------------------

// Random job shops with random decision graphs (start and some end
// decisions grouped at random in nodes, random arcs from earlier to later
// nodes): every selector hands out every open decision exactly once per
// dive and never a decision before its node is released.
TEST(SSelectorsTest, EverySelectorHandsOutEachOpenDecisionOnceInGraphOrder) {
  std::mt19937 rng(20261229);
  int completed = 0;
  for (int trial = 0; trial < 30; ++trial) {
    const int size = 3 + static_cast<int>(rng() % 2);
    const sjobshop::JobShopInstance inst = sjobshop::jobShopRandom(rng, size, 6);
    sjobshop::JobShopEngineModel js(inst, 1000, sjobshop::JobShopPropagation::kDisjointConstraint);
    ASSERT_TRUE(js.rootConsistent);
    HandGraph hand(*js.model.decGraph);
    const int nodeCount = 2 + static_cast<int>(rng() % js.ops.size());
    std::vector<SDecNode*> nodes;
    for (int k = 0; k < nodeCount; ++k) nodes.push_back(hand.node());
    std::ostringstream text;
    text << inst.describe() << "nodes " << nodeCount << "\n";
    for (SIntervalVar* x : js.ops) {
      const std::size_t k = rng() % nodes.size();
      hand.start(nodes[k], x);
      text << "start e" << x->intervalIndex << " in n" << k << "\n";
      if (rng() % 3 == 0) {
        const std::size_t k2 = rng() % nodes.size();
        hand.end(nodes[k2], x);
        text << "end e" << x->intervalIndex << " in n" << k2 << "\n";
      }
    }
    for (int i = 0; i < nodeCount; ++i) {
      for (int j = i + 1; j < nodeCount; ++j) {
        if (rng() % 4 == 0) {
          hand.graph.addEdge(nodes[static_cast<std::size_t>(i)], nodes[static_cast<std::size_t>(j)]);
          text << "n" << i << " -> n" << j << "\n";
        }
      }
    }
    hand.finish();
    js.model.saveAll();

    std::map<std::uint32_t, double> table;
    for (const auto& d : hand.graph.decisions) table[d->index] = static_cast<double>(rng() % 4);
    const SEvaluatorPtr rnd = staticTable("rand", table);
    const SEvaluatorPtr smin = startMinEvaluator();
    std::vector<std::unique_ptr<SSelector>> selectors;
    selectors.push_back(createSimuSelector(js.model, smin));
    selectors.push_back(createSimuSelector(js.model, rnd));
    selectors.push_back(createLexicoSelector({rnd}));
    selectors.push_back(createLexicoSelector({rnd, smin}));
    selectors.push_back(createLexicoSelector({smin, rnd}));
    for (auto& selector : selectors) {
      for (int dive = 0; dive < 2; ++dive) {
        const DiveRecord record = runRecordedDive(js.model, *selector);
        EXPECT_EQ(record.fault, "") << selector->toString() << " trial " << trial << "\n" << text.str();
        if (!record.conflict && record.fault.empty()) {
          ++completed;
          EXPECT_TRUE(record.handed.back()->isFixSoft()) << selector->toString() << "\n" << text.str();
        }
      }
    }
  }
  EXPECT_GE(completed, 250) << completed;
}

// Optional intervals on overlapping resources, some made absent by their
// presence decisions before or after their start decision is available:
// the same checks, with absent intervals leaving the resources.
TEST(SSelectorsTest, EverySelectorCopesWithIntervalsTurningAbsent) {
  std::mt19937 rng(5150);
  int completed = 0;
  for (int trial = 0; trial < 40; ++trial) {
    SModel model;
    const int count = 4 + static_cast<int>(rng() % 5);
    std::vector<SIntervalVar*> xs;
    std::ostringstream text;
    for (int i = 0; i < count; ++i) {
      const std::int64_t s0 = static_cast<std::int64_t>(rng() % 10);
      const std::int64_t len = 1 + static_cast<std::int64_t>(rng() % 5);
      xs.push_back(model.createIntervalVar(true, s0, 1000, 0, 2000, len, len));
      text << "x" << i << " start>=" << s0 << " len " << len << "\n";
    }
    const int resources = 2 + static_cast<int>(rng() % 2);
    for (int r = 0; r < resources; ++r) {
      std::vector<SIntervalVar*> members;
      text << "resource";
      for (int i = 0; i < count; ++i) {
        if (rng() % 3 != 0) {
          members.push_back(xs[static_cast<std::size_t>(i)]);
          text << " x" << i;
        }
      }
      text << "\n";
      if (members.size() >= 3) model.postDisjoint(members, nullptr, nullptr, nullptr);
    }
    model.close();
    ASSERT_EQ(model.conflict, nullptr) << text.str();
    HandGraph hand(*model.decGraph);
    gAbsentChoices.clear();
    for (int i = 0; i < count; ++i) {
      SDecNode* pn = hand.node();
      SDec* p = hand.presence(pn, xs[static_cast<std::size_t>(i)]);
      if (rng() % 3 == 0) {
        gAbsentChoices.insert(p->index);
        text << "x" << i << " absent\n";
      }
      switch (rng() % 3) {
        case 0:  // the start waits for the presence
          hand.graph.addEdge(pn, hand.node());
          hand.start(hand.graph.nodes.back().get(), xs[static_cast<std::size_t>(i)]);
          break;
        case 1:  // the presence waits for the start
          hand.graph.addEdge(hand.node(), pn);
          hand.start(hand.graph.nodes.back().get(), xs[static_cast<std::size_t>(i)]);
          break;
        default:
          hand.start(pn, xs[static_cast<std::size_t>(i)]);
      }
    }
    hand.finish();
    model.saveAll();
    std::map<std::uint32_t, double> table;
    for (const auto& d : hand.graph.decisions) table[d->index] = static_cast<double>(rng() % 3);
    std::vector<std::unique_ptr<SSelector>> selectors;
    selectors.push_back(createSimuSelector(model, startMinEvaluator()));
    selectors.push_back(createSimuSelector(model, staticTable("rand", table)));
    selectors.push_back(createLexicoSelector({staticTable("rand", table)}));
    selectors.push_back(createLexicoSelector({staticTable("rand", table), startMinEvaluator()}));
    selectors.push_back(createLexicoSelector({startMinEvaluator()}));
    for (auto& selector : selectors) {
      const DiveRecord record = runRecordedDive(model, *selector);
      EXPECT_EQ(record.fault, "") << selector->toString() << " trial " << trial << "\n" << text.str();
      if (record.conflict || !record.fault.empty()) continue;
      ++completed;
      // Every interval ends absent or with its start and end fixed.
      for (SIntervalVar* x : xs) EXPECT_TRUE(x->isFixed()) << selector->toString() << "\n" << text.str();
    }
  }
  gAbsentChoices.clear();
  EXPECT_GE(completed, 180) << completed;
}

// The same on the graphs closing builds for random job shops; a dive that
// runs to its end leaves a schedule the independent checker accepts.
TEST(SSelectorsTest, EverySelectorFollowsTheGraphsOfClosedJobShops) {
  std::mt19937 rng(777);
  int completed = 0;
  for (int trial = 0; trial < 12; ++trial) {
    const int size = 3 + static_cast<int>(rng() % 3);
    const sjobshop::JobShopInstance inst = sjobshop::jobShopRandom(rng, size, 9);
    sjobshop::JobShopEngineModel js(inst, 2000, sjobshop::JobShopPropagation::kDisjointConstraint, true);
    ASSERT_TRUE(js.rootConsistent);
    ASSERT_GT(js.model.decGraph->decisions.size(), 1u);
    std::map<std::uint32_t, double> table;
    for (const auto& d : js.model.decGraph->decisions) table[d->index] = static_cast<double>(rng() % 5);
    const SEvaluatorPtr rnd = staticTable("rand", table);
    const SEvaluatorPtr smin = startMinEvaluator();
    std::vector<std::unique_ptr<SSelector>> selectors;
    selectors.push_back(createSimuSelector(js.model, smin));
    selectors.push_back(createLexicoSelector({rnd}));
    selectors.push_back(createLexicoSelector({rnd, smin}));
    selectors.push_back(createLexicoSelector({smin}));
    selectors.push_back(createLexicoSelector({makeEvaluatorRandom(), makeEvaluatorEndMin()}));
    selectors.push_back(createSimuSelector(js.model, makeEvaluatorStartSlack()));
    for (auto& selector : selectors) {
      const DiveRecord record = runRecordedDive(js.model, *selector);
      EXPECT_EQ(record.fault, "") << selector->toString() << "\n" << inst.describe();
      if (record.conflict || !record.fault.empty()) continue;
      ++completed;
      std::vector<std::int64_t> starts;
      for (SIntervalVar* x : js.ops) {
        EXPECT_TRUE(x->isFixed()) << selector->toString() << "\n" << inst.describe();
        starts.push_back(x->domain.startMin);
      }
      EXPECT_EQ(sjobshop::jobShopCheckedMakespan(inst, starts), js.makespan->getMin())
          << selector->toString() << "\n" << inst.describe();
    }
    // The simulation builds left to right and never fails on a job shop
    // with room to spare.
    EXPECT_FALSE(runRecordedDive(js.model, *selectors[0]).conflict) << inst.describe();
  }
  EXPECT_GE(completed, 60) << completed;
}

}  // namespace sselectors_test
}  // namespace vorlan::scheduling
