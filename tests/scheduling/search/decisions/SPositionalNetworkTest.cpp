// The positional network: the arcs and synchros build reads from an
// incumbent, what release frees and what fix posts. The round trip on
// random job-shops solved by a random dive: with nothing released the
// posted orders and the model's job chains give back exactly the
// incumbent's (left-justified) dates; with some operations released the
// incumbent still fits, the released operations carry no positional arc
// and the kept ones are at least as late as the longest paths of their
// kept orders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/constraints/SConstantMatrix.h"
#include "scheduling/constraints/SConstants.h"
#include "scheduling/constraints/disjunctive/SDisjNet.h"
#include "scheduling/constraints/disjunctive/SDisjointCt.h"
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/constraints/networks/SPrecNetNodes.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/SJobShopHarness.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/engine/variables/SValues.h"
#include "scheduling/search/decisions/SDecGraph.h"
#include "scheduling/search/decisions/SPositionalNetwork.h"

namespace vorlan::scheduling {
namespace spositional_network_test {

using sjobshop::JobShopEngineModel;
using sjobshop::JobShopInstance;
using sjobshop::JobShopPropagation;

// Propagates what fix posted, as a search does: the precedence network
// runs as a delayed constraint of the model's fix-point. False on a conflict.
bool propagatePosted(SModel& model) {
  model.scheduleDelayed(model.precNet);
  model.propagate();
  return model.conflict == nullptr;
}

bool isPositional(const Stn<std::int64_t>::Arc* arc) {
  return dynamic_cast<const SPrecNetPosArc*>(arc) != nullptr || dynamic_cast<const SPrecNetPosCstArc*>(arc) != nullptr;
}

// Positional arcs entering or leaving the node.
int positionalArcsAt(const SPrecNetNode* node) {
  int n = 0;
  for (const auto* arc : node->inArcs()) n += isPositional(arc) ? 1 : 0;
  for (const auto* arc : node->outArcs()) n += isPositional(arc) ? 1 : 0;
  return n;
}

// The positional arc from u to v in the precedence network, or null.
const SPrecNetArc* positionalArc(const SPrecNetNode* u, const SPrecNetNode* v) {
  for (const auto* arc : u->outArcs())
    if (arc->target() == v && isPositional(arc)) return static_cast<const SPrecNetArc*>(arc);
  return nullptr;
}

const SPosArc* arcTo(const SPosNode& from, const SPosNode* to) {
  for (const SPosArc& a : from.arcs)
    if (a.target == to) return &a;
  return nullptr;
}

// A present interval fixed at [start, start + length) in the solution.
void setFixed(SSolution& solution, const SIntervalVar* x, std::int64_t start, std::int64_t length) {
  SIntervalDomain& d = solution.intervals[x->intervalIndex];
  d.present = 1;
  d.absent = 0;
  d.startMin = d.startMax = start;
  d.endMin = d.endMax = start + length;
  d.lengthMin = d.lengthMax = length;
}

// --- random job-shops ------------------------------------------------------------

struct Incumbent {
  SSolution solution;
  std::vector<std::int64_t> starts;
  // Per machine, its operations in the incumbent's order.
  std::vector<std::vector<int>> orders;
};

// A random dive: operations are ranked on their machines in a random order
// that follows the job chains (the order graph stays acyclic, so the dive
// cannot fail with the horizon at the total duration), then fixed at their
// earliest starts one by one. The model is back at its root afterwards.
bool solveRandomly(JobShopEngineModel& js, const JobShopInstance& inst, std::mt19937& rng, Incumbent& out) {
  SModel& model = js.model;
  if (!model.propagateFromScratch(false)) return false;
  const int n = inst.jobs * inst.machines;
  std::vector<int> next(static_cast<std::size_t>(inst.jobs), 0);
  std::vector<std::vector<int>> orders(static_cast<std::size_t>(inst.machines));
  std::vector<bool> ranked(static_cast<std::size_t>(n), false);
  for (int step = 0; step < n; ++step) {
    std::vector<int> open;
    for (int j = 0; j < inst.jobs; ++j)
      if (next[static_cast<std::size_t>(j)] < inst.machines) open.push_back(j);
    const int j = open[std::uniform_int_distribution<std::size_t>(0, open.size() - 1)(rng)];
    const int op = j * inst.machines + next[static_cast<std::size_t>(j)]++;
    const int m = js.machineOf[static_cast<std::size_t>(op)];
    orders[static_cast<std::size_t>(m)].push_back(op);
    ranked[static_cast<std::size_t>(op)] = true;
    if (js.kind == JobShopPropagation::kDisjointConstraint) {
      SListVar* list = js.machineCts[static_cast<std::size_t>(m)]->list;
      const std::uint32_t e = js.positionOnMachine[static_cast<std::size_t>(op)];
      if (!list->isRanked(e)) list->appendHead(e);
    } else {
      for (int b : js.onMachine[static_cast<std::size_t>(m)])
        if (!ranked[static_cast<std::size_t>(b)])
          js.delays[static_cast<std::size_t>(op)][static_cast<std::size_t>(b)]->setMin(0);
    }
    model.propagate();
    if (model.conflict != nullptr) return false;
  }
  if (js.kind == JobShopPropagation::kDisjointConstraint) {
    // The constraint may have ranked operations by itself: its lists tell.
    for (int m = 0; m < inst.machines; ++m) {
      const SListDomain& d = js.machineCts[static_cast<std::size_t>(m)]->list->domain;
      std::vector<int>& order = orders[static_cast<std::size_t>(m)];
      order.clear();
      for (std::uint32_t p = 0; p < d.headSize(); ++p)
        order.push_back(js.onMachine[static_cast<std::size_t>(m)][d.elementAt(p)]);
    }
  }
  for (SIntervalVar* x : js.ops) {
    x->setStartRange(x->domain.startMin, x->domain.startMin);
    model.propagate();
    if (model.conflict != nullptr) return false;
  }
  out.solution = SSolution(model);
  out.starts.clear();
  for (const SIntervalVar* x : js.ops) out.starts.push_back(x->domain.startMin);
  out.orders = orders;
  return model.propagateFromScratch(false);
}

// Earliest starts under the job chains and the machine orders with the
// released operations taken out (a chain through released operations ties
// the kept operations on both sides).
std::vector<std::int64_t> earliestStarts(const JobShopInstance& inst, const std::vector<std::vector<int>>& orders,
                                         const std::vector<bool>& released) {
  const int n = inst.jobs * inst.machines;
  std::vector<std::pair<int, int>> arcs;
  for (int a = 0; a + 1 < n; ++a)
    if (a % inst.machines + 1 < inst.machines) arcs.emplace_back(a, a + 1);
  for (const std::vector<int>& order : orders) {
    int previous = -1;
    for (int op : order) {
      if (released[static_cast<std::size_t>(op)]) continue;
      if (previous >= 0) arcs.emplace_back(previous, op);
      previous = op;
    }
  }
  std::vector<std::int64_t> est(static_cast<std::size_t>(n), 0);
  for (int round = 0; round < n; ++round)
    for (const auto& [u, v] : arcs)
      est[static_cast<std::size_t>(v)] =
          std::max(est[static_cast<std::size_t>(v)], est[static_cast<std::size_t>(u)] + inst.ops[static_cast<std::size_t>(u)].duration);
  return est;
}

std::string describe(const JobShopInstance& inst, const Incumbent& inc, const std::vector<bool>& released) {
  std::ostringstream out;
  out << inst.describe() << "starts:";
  for (std::int64_t s : inc.starts) out << " " << s;
  out << "\nreleased:";
  for (std::size_t a = 0; a < released.size(); ++a)
    if (released[a]) out << " " << a;
  out << "\n";
  return out.str();
}

// Every positional arc whose two ends have decision nodes is an edge of the
// decision graph.
void expectDecisionEdges(const SPosNetwork& net) {
  const auto check = [](const SPosNode& node) {
    for (const SPosArc& a : node.arcs) {
      SDecNode* from = (a.flags & SPosArc::kSourceAtStart) != 0 ? node.startDecision() : node.endDecision();
      SDecNode* to = (a.flags & SPosArc::kTargetAtEnd) != 0 ? a.target->endDecision() : a.target->startDecision();
      if (from == nullptr || to == nullptr) continue;
      EXPECT_NE(std::find(from->successors.begin(), from->successors.end(), to), from->successors.end());
      EXPECT_NE(std::find(to->predecessors.begin(), to->predecessors.end(), from), to->predecessors.end());
    }
  };
  for (const auto& node : net.intervalNodes) check(*node);
  for (const auto& synchro : net.synchros) check(*synchro);
}

class SPositionalJobShopTest : public ::testing::TestWithParam<JobShopPropagation> {};

TEST_P(SPositionalJobShopTest, ReleasingNothingGivesBackTheIncumbent) {
  std::mt19937 rng(4160);
  for (int round = 0; round < 12 && !HasFailure(); ++round) {
    const JobShopInstance inst = sjobshop::jobShopRandom(rng, 3 + round % 3, 9);
    JobShopEngineModel js(inst, inst.totalDuration(), GetParam());
    ASSERT_TRUE(js.rootConsistent);
    SPosNetwork net(js.model);
    ASSERT_EQ(net.intervalNodes.size(), js.ops.size());
    const std::size_t rootArcs = js.model.precNet->arcs.size();
    const std::size_t rootNodes = js.model.precNet->nodes.size();
    const std::size_t rootDecisionNodes = js.model.decGraph->nodes.size();
    // The same network serves several incumbents, as in a search.
    for (int iteration = 0; iteration < 3 && !HasFailure(); ++iteration) {
      Incumbent inc;
      ASSERT_TRUE(solveRandomly(js, inst, rng, inc)) << inst.describe();
      SCOPED_TRACE(describe(inst, inc, std::vector<bool>(js.ops.size(), false)));
      ASSERT_GE(sjobshop::jobShopCheckedMakespan(inst, inc.starts), 0);
      net.build(inc.solution);
      net.fix();
      // No release: no free point besides the synchros, every arc posted.
      EXPECT_EQ(js.model.precNet->nodes.size(), rootNodes + net.synchros.size());
      std::size_t posted = 0;
      for (const auto& node : net.intervalNodes) posted += node->arcs.size();
      for (const auto& synchro : net.synchros) posted += synchro->arcs.size();
      EXPECT_EQ(js.model.precNet->arcs.size(), rootArcs + posted);
      expectDecisionEdges(net);
      ASSERT_TRUE(propagatePosted(js.model));
      for (std::size_t a = 0; a < js.ops.size(); ++a) {
        EXPECT_TRUE(js.ops[a]->isPresent());
        EXPECT_EQ(js.ops[a]->domain.startMin, inc.starts[a]) << "operation " << a;
      }
      // The dates themselves, imposed on top, fit.
      for (const auto& node : net.intervalNodes) node->fixToIncumbent(inc.solution);
      js.model.propagate();
      ASSERT_EQ(js.model.conflict, nullptr);
      for (std::size_t a = 0; a < js.ops.size(); ++a) {
        EXPECT_TRUE(js.ops[a]->isFixed());
        EXPECT_EQ(js.ops[a]->domain.startMin, inc.starts[a]);
      }
      // The restore drops everything fix added.
      ASSERT_TRUE(js.model.propagateFromScratch(false));
      EXPECT_EQ(js.model.precNet->arcs.size(), rootArcs);
      EXPECT_EQ(js.model.precNet->nodes.size(), rootNodes);
      EXPECT_EQ(js.model.decGraph->nodes.size(), rootDecisionNodes);
    }
  }
}

TEST_P(SPositionalJobShopTest, ReleasedOperationsAreFreeAndTheIncumbentStillFits) {
  std::mt19937 rng(4161);
  for (int round = 0; round < 15 && !HasFailure(); ++round) {
    const JobShopInstance inst = sjobshop::jobShopRandom(rng, 3 + round % 3, 9);
    JobShopEngineModel js(inst, inst.totalDuration(), GetParam());
    ASSERT_TRUE(js.rootConsistent);
    SPosNetwork net(js.model);
    Incumbent inc;
    ASSERT_TRUE(solveRandomly(js, inst, rng, inc)) << inst.describe();
    std::vector<bool> released(js.ops.size(), false);
    for (std::size_t a = 0; a < released.size(); ++a) released[a] = rng() % 3 == 0;
    SCOPED_TRACE(describe(inst, inc, released));
    net.build(inc.solution);
    for (std::size_t a = 0; a < js.ops.size(); ++a) {
      if (!released[a]) continue;
      SPosNodeIntervalVar* node = net.nodeByIndex[js.ops[a]->intervalIndex];
      ASSERT_NE(node, nullptr);
      node->released = 1;
      net.release(*node);
    }
    net.fix();
    ASSERT_TRUE(propagatePosted(js.model));
    const std::vector<std::int64_t> est = earliestStarts(inst, inc.orders, released);
    for (std::size_t a = 0; a < js.ops.size(); ++a) {
      SCOPED_TRACE("operation " + std::to_string(a));
      const SIntervalVar& x = *js.ops[a];
      EXPECT_LE(x.domain.startMin, inc.starts[a]);
      EXPECT_GE(x.domain.startMax, inc.starts[a]);
      EXPECT_GE(x.domain.startMin, est[a]);
      if (released[a]) {
        EXPECT_EQ(positionalArcsAt(x.startNode), 0);
        EXPECT_EQ(positionalArcsAt(x.endNode), 0);
        EXPECT_NE(net.nodeByIndex[x.intervalIndex]->emptyNode, nullptr);
      }
    }
    for (const auto& node : net.intervalNodes) node->fixToIncumbent(inc.solution);
    js.model.propagate();
    ASSERT_EQ(js.model.conflict, nullptr);
    for (std::size_t a = 0; a < js.ops.size(); ++a) EXPECT_EQ(js.ops[a]->domain.startMin, inc.starts[a]);
  }
}

TEST_P(SPositionalJobShopTest, NodesTakeTheirIntervalsDecisionNodes) {
  std::mt19937 rng(4163);
  const JobShopInstance inst = sjobshop::jobShopRandom(rng, 4, 9);
  JobShopEngineModel js(inst, inst.totalDuration(), GetParam());
  ASSERT_TRUE(js.rootConsistent);
  SPosNetwork net(js.model);
  for (SIntervalVar* x : js.ops) {
    SDecNode* start = nullptr;
    SDecNode* end = nullptr;
    for (const auto& d : js.model.decGraph->decisions) {
      if (d->intervalVar() != x) continue;
      if (d->isStart()) start = d->node;
      if (d->isEnd()) end = d->node;
    }
    const SPosNodeIntervalVar* node = net.nodeOf(x);
    ASSERT_NE(node, nullptr);
    ASSERT_NE(start, nullptr) << "every operation has a start decision";
    EXPECT_EQ(node->startDecisionNode, start);
    // Without an end decision the start decision's node stands for both.
    EXPECT_EQ(node->endDecisionNode, end != nullptr ? end : start);
  }
}

INSTANTIATE_TEST_SUITE_P(Propagations, SPositionalJobShopTest,
                         ::testing::Values(JobShopPropagation::kPairs, JobShopPropagation::kDisjointConstraint),
                         [](const ::testing::TestParamInfo<JobShopPropagation>& info) {
                           return info.param == JobShopPropagation::kPairs ? std::string("Pairs")
                                                                           : std::string("DisjointConstraint");
                         });

// --- hand-made models ------------------------------------------------------------

// Intervals of the given lengths within [0, 100], closed.
struct SmallModel {
  explicit SmallModel(const std::vector<std::int64_t>& lengths) {
    for (std::int64_t d : lengths) xs.push_back(model.createIntervalVar(false, 0, 100, 0, 100, d, d));
  }
  void close() {
    model.close();
    ASSERT_EQ(model.conflict, nullptr);
  }
  // The root state with the given starts fixed in a solution.
  SSolution incumbent(const std::vector<std::int64_t>& starts) const {
    SSolution s(model);
    for (std::size_t i = 0; i < xs.size(); ++i) setFixed(s, xs[i], starts[i], xs[i]->domain.lengthMin);
    return s;
  }
  SPosNodeIntervalVar* node(std::size_t i) const { return net->nodeByIndex[xs[i]->intervalIndex]; }

  SModel model;
  std::vector<SIntervalVar*> xs;
  std::unique_ptr<SPosNetwork> net;
};

TEST(SPositionalNetworkTest, DisjunctionPairOrdersTouchingIntervalsAndSkipsOverlapping) {
  SmallModel m({4, 4, 4});
  m.model.addDisjointPair(m.xs[0], m.xs[1], 0, 0, nullptr);
  m.model.addDisjointPair(m.xs[1], m.xs[2], 0, 0, nullptr);
  SIntegerVar* order = m.model.createBoolVar(false, 0, 1);
  m.model.addDisjointPair(m.xs[0], m.xs[2], 0, 0, order);
  m.close();
  m.net = std::make_unique<SPosNetwork>(m.model);
  // x1 ends where x0 starts; x2 overlaps x1; the reified pair is skipped.
  m.net->build(m.incumbent({4, 0, 2}));
  EXPECT_EQ(m.node(0)->arcs.size(), 0U);
  ASSERT_EQ(m.node(1)->arcs.size(), 1U);
  EXPECT_EQ(m.node(1)->arcs[0].target, m.node(0));
  EXPECT_EQ(m.node(1)->arcs[0].delay, 0);
  EXPECT_EQ(m.node(1)->arcs[0].flags, 0);
  EXPECT_EQ(m.node(2)->arcs.size(), 0U);
}

TEST(SPositionalNetworkTest, DisjointArcsCarryTheTransitionAndFollowPositionOnTies) {
  SmallModel m({2, 2, 2});
  SConstantMatrix* matrix =
      m.model.create<SConstantMatrix>(std::vector<std::vector<std::int64_t>>{{0, 7, 7}, {7, 0, 0}, {7, 0, 0}});
  m.model.postDisjoint(m.xs, matrix, nullptr, nullptr);
  m.close();
  m.net = std::make_unique<SPosNetwork>(m.model);
  // x0, then x1 seven after its end, then x2 with no transition.
  m.net->build(m.incumbent({0, 9, 11}));
  const SPosArc* a01 = arcTo(*m.node(0), m.node(1));
  const SPosArc* a12 = arcTo(*m.node(1), m.node(2));
  ASSERT_NE(a01, nullptr);
  ASSERT_NE(a12, nullptr);
  EXPECT_EQ(a01->delay, 7);
  EXPECT_EQ(a12->delay, 0);
  EXPECT_EQ(m.node(0)->arcs.size() + m.node(1)->arcs.size() + m.node(2)->arcs.size(), 2U);

  // Kept ends: the delay is posted; the arc prints as positional.
  m.net->fix();
  const SPrecNetArc* posted = positionalArc(m.xs[0]->endNode, m.xs[1]->startNode);
  ASSERT_NE(posted, nullptr);
  EXPECT_NE(dynamic_cast<const SPrecNetPosCstArc*>(posted), nullptr);
  EXPECT_EQ(posted->length(), 7);
  EXPECT_EQ(posted->toString().substr(posted->toString().size() - 6), " (pos)");
  ASSERT_TRUE(propagatePosted(m.model));
  EXPECT_EQ(m.xs[1]->domain.startMin, 9);
  EXPECT_EQ(m.xs[2]->domain.startMin, 11);

  // x1 released: both arcs lose their delay and go through its free point.
  ASSERT_TRUE(m.model.propagateFromScratch(false));
  m.net->build(m.incumbent({0, 9, 11}));
  m.node(1)->released = 1;
  m.net->release(*m.node(1));
  m.net->fix();
  SPrecNetEmptyNode* free = m.node(1)->emptyNode;
  ASSERT_NE(free, nullptr);
  const SPrecNetArc* in = positionalArc(m.xs[0]->endNode, free);
  const SPrecNetArc* out = positionalArc(free, m.xs[2]->startNode);
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  EXPECT_NE(dynamic_cast<const SPrecNetPosArc*>(in), nullptr);
  EXPECT_EQ(in->length(), 0);
  EXPECT_EQ(out->length(), 0);

  // Ties on the start: by position in the constraint.
  ASSERT_TRUE(m.model.propagateFromScratch(false));
  m.net->build(m.incumbent({5, 0, 5}));
  EXPECT_NE(arcTo(*m.node(1), m.node(0)), nullptr);
  EXPECT_NE(arcTo(*m.node(0), m.node(2)), nullptr);
}

TEST(SPositionalNetworkTest, SequenceListOrderWinsOverStarts) {
  SmallModel m({2, 2, 2});
  SListVar* list = m.model.createListVar(3);
  m.model.postDisjoint(m.xs, nullptr, nullptr, list);
  m.close();
  m.net = std::make_unique<SPosNetwork>(m.model);
  list->appendHeadSequence({2, 0, 1});
  m.model.propagate();
  ASSERT_EQ(m.model.conflict, nullptr);
  SSolution s(m.model);
  ASSERT_TRUE(m.model.propagateFromScratch(false));
  // Starts that say 0, 1, 2; the list says 2, 0, 1.
  for (std::size_t i = 0; i < 3; ++i) setFixed(s, m.xs[i], static_cast<std::int64_t>(2 * i), 2);
  m.net->build(s);
  EXPECT_NE(arcTo(*m.node(2), m.node(0)), nullptr);
  EXPECT_NE(arcTo(*m.node(0), m.node(1)), nullptr);
  EXPECT_EQ(m.node(1)->arcs.size(), 0U);
  EXPECT_EQ(m.node(0)->arcs.size(), 1U);
  EXPECT_EQ(m.node(2)->arcs.size(), 1U);
}

// Layers of a disjoint-group constraint: equal starts share the synchros.
TEST(SPositionalNetworkTest, DisjointGroupLayersShareSynchros) {
  struct Case {
    std::int64_t transition;  // from the second layer's last to the third's first
    std::size_t synchros;
  };
  for (const Case& c : {Case{0, 4}, Case{3, 5}}) {
    SCOPED_TRACE("transition " + std::to_string(c.transition));
    SmallModel m({2, 2, 2, 2, 2});
    const std::int64_t t = c.transition;
    SConstantMatrix* matrix = m.model.create<SConstantMatrix>(std::vector<std::vector<std::int64_t>>{
        {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, t}, {0, 0, 0, 0, 0}});
    SConstantArray<long long>* groups = m.model.createConstantArray({0, 0, 1, 1, 2});
    m.model.postDisjointGroup(m.xs, matrix, groups, nullptr, nullptr);
    m.close();
    m.net = std::make_unique<SPosNetwork>(m.model);
    // Layers {x0, x1} at 0, {x2, x3} at 2, {x4} at 4 + t.
    const SSolution s = m.incumbent({0, 0, 2, 2, 4 + t});
    m.net->build(s);
    ASSERT_EQ(m.net->synchros.size(), c.synchros);
    SPosNodeSynchro* s0 = m.net->synchros[0].get();
    SPosNodeSynchro* s1 = m.net->synchros[1].get();
    SPosNodeSynchro* s2 = m.net->synchros[2].get();
    for (std::size_t i : {0U, 1U}) {
      EXPECT_NE(arcTo(*s0, m.node(i)), nullptr);
      EXPECT_NE(arcTo(*m.node(i), s1), nullptr);
    }
    for (std::size_t i : {2U, 3U}) {
      EXPECT_NE(arcTo(*s1, m.node(i)), nullptr);
      EXPECT_NE(arcTo(*m.node(i), s2), nullptr);
    }
    EXPECT_EQ(s1->count, 4);
    if (t == 0) {
      EXPECT_NE(arcTo(*s2, m.node(4)), nullptr);
    } else {
      SPosNodeSynchro* s3 = m.net->synchros[3].get();
      const SPosArc* delayed = arcTo(*s2, s3);
      ASSERT_NE(delayed, nullptr);
      EXPECT_EQ(delayed->delay, t);
      EXPECT_NE(arcTo(*s3, m.node(4)), nullptr);
    }
    // build again on the same incumbent: the same network.
    std::vector<std::size_t> arcCounts;
    for (const auto& n : m.net->intervalNodes) arcCounts.push_back(n->arcs.size());
    for (const auto& n : m.net->synchros) arcCounts.push_back(n->arcs.size());
    m.net->build(s);
    std::vector<std::size_t> again;
    for (const auto& n : m.net->intervalNodes) again.push_back(n->arcs.size());
    for (const auto& n : m.net->synchros) again.push_back(n->arcs.size());
    EXPECT_EQ(again, arcCounts);

    // Releasing both members of the second layer releases the synchro
    // that closes it (s2, whose only members they are): the delayed arc
    // leaving it loses its delay, while s1, shared with the first layer,
    // stays. Without the release the delay is posted and holds x4 back.
    if (t != 0) {
      for (std::size_t i : {2U, 3U}) {
        m.node(i)->released = 1;
        m.net->release(*m.node(i));
      }
      EXPECT_EQ(m.net->synchros[2]->count, 0);
      EXPECT_TRUE(m.net->synchros[2]->isReleased());
      EXPECT_FALSE(m.net->synchros[1]->isReleased());
      m.net->fix();
      const SPrecNetArc* arc = positionalArc(m.net->synchros[2]->emptyNode, m.net->synchros[3]->emptyNode);
      ASSERT_NE(arc, nullptr);
      EXPECT_EQ(arc->length(), 0);
      EXPECT_NE(m.net->synchros[0]->decisionNode, nullptr);
      ASSERT_TRUE(propagatePosted(m.model));
      ASSERT_TRUE(m.model.propagateFromScratch(false));
      m.net->build(s);
      m.net->fix();
      arc = positionalArc(m.net->synchros[2]->emptyNode, m.net->synchros[3]->emptyNode);
      ASSERT_NE(arc, nullptr);
      EXPECT_EQ(arc->length(), t);
      ASSERT_TRUE(propagatePosted(m.model));
      EXPECT_EQ(m.xs[4]->domain.startMin, 4 + t);
    }
  }
}

// A, X, B in that order on one machine, X released: A stays before B
// through X's free point, and X may now go first.
TEST(SPositionalNetworkTest, ReleasedIntervalMayLeaveItsPlace) {
  for (bool release : {false, true}) {
    SCOPED_TRACE(release ? "X released" : "nothing released");
    SmallModel m({2, 2, 2});
    m.model.postDisjoint(m.xs, nullptr, nullptr, nullptr);
    m.close();
    m.net = std::make_unique<SPosNetwork>(m.model);
    SIntervalVar* a = m.xs[0];
    SIntervalVar* x = m.xs[1];
    SIntervalVar* b = m.xs[2];
    m.net->build(m.incumbent({0, 2, 4}));
    if (release) {
      m.node(1)->released = 1;
      m.net->release(*m.node(1));
    }
    m.net->fix();
    ASSERT_TRUE(propagatePosted(m.model));
    EXPECT_EQ(b->domain.startMin, release ? 2 : 4);
    if (release) {
      EXPECT_EQ(positionalArcsAt(x->startNode), 0);
      EXPECT_EQ(positionalArcsAt(x->endNode), 0);
      EXPECT_EQ(x->domain.startMin, 0);
    }
    x->setStartRange(0, 0);
    m.model.propagate();
    if (!release) {
      EXPECT_NE(m.model.conflict, nullptr);
      continue;
    }
    ASSERT_EQ(m.model.conflict, nullptr);
    EXPECT_EQ(a->domain.startMin, 2);
    EXPECT_EQ(b->domain.startMin, 4);
  }
}

// The slack measurement of a fragment: fix before any release, restore,
// then release and fix again on the same build.
TEST(SPositionalNetworkTest, FixRunsAgainAfterARestore) {
  SmallModel m({2, 2, 2});
  m.model.postDisjoint(m.xs, nullptr, nullptr, nullptr);
  m.close();
  m.net = std::make_unique<SPosNetwork>(m.model);
  const std::size_t rootArcs = m.model.precNet->arcs.size();
  m.net->build(m.incumbent({0, 2, 4}));
  m.net->fix();
  EXPECT_EQ(m.model.precNet->arcs.size(), rootArcs + 2);
  ASSERT_TRUE(propagatePosted(m.model));
  EXPECT_EQ(m.xs[2]->domain.startMin, 4);
  ASSERT_TRUE(m.model.propagateFromScratch(false));
  EXPECT_EQ(m.model.precNet->arcs.size(), rootArcs);
  m.node(1)->released = 1;
  m.net->release(*m.node(1));
  m.net->fix();
  EXPECT_EQ(m.model.precNet->arcs.size(), rootArcs + 2);
  ASSERT_NE(m.node(1)->emptyNode, nullptr);
  EXPECT_NE(positionalArc(m.xs[0]->endNode, m.node(1)->emptyNode), nullptr);
  ASSERT_TRUE(propagatePosted(m.model));
  EXPECT_EQ(m.xs[2]->domain.startMin, 2);
}

TEST(SPositionalNetworkTest, FixGivesKeptOptionalIntervalsTheirIncumbentPresence) {
  SModel model;
  std::vector<SIntervalVar*> xs;
  for (int i = 0; i < 3; ++i) xs.push_back(model.createIntervalVar(true, 0, 100, 0, 100, 3, 3));
  model.postDisjoint(xs, nullptr, nullptr, nullptr);
  model.close();
  ASSERT_EQ(model.conflict, nullptr);
  SPosNetwork net(model);
  SSolution s(model);
  setFixed(s, xs[0], 0, 3);
  setFixed(s, xs[2], 5, 3);
  s.intervals[xs[1]->intervalIndex].absent = 1;
  s.intervals[xs[1]->intervalIndex].present = 0;
  net.build(s);
  // The absent interval takes no place in the order.
  EXPECT_NE(arcTo(*net.nodeByIndex[xs[0]->intervalIndex], net.nodeByIndex[xs[2]->intervalIndex]), nullptr);
  net.fix();
  ASSERT_TRUE(propagatePosted(model));
  EXPECT_TRUE(xs[0]->isPresent());
  EXPECT_TRUE(xs[1]->isAbsent());
  EXPECT_TRUE(xs[2]->isPresent());
  EXPECT_EQ(xs[2]->domain.startMin, 3);

  // Released, the absent one stays open.
  ASSERT_TRUE(model.propagateFromScratch(false));
  net.build(s);
  SPosNodeIntervalVar* n1 = net.nodeByIndex[xs[1]->intervalIndex];
  n1->released = 1;
  net.release(*n1);
  net.fix();
  ASSERT_TRUE(propagatePosted(model));
  EXPECT_FALSE(xs[1]->isPresenceFixed());
}

TEST(SPositionalNetworkTest, FixedAndUnlistedIntervalsGetNoNode) {
  SModel model;
  SIntervalVar* fixed = model.createIntervalVar(false, 3, 3, 5, 5, 2, 2);
  SIntervalVar* open = model.createIntervalVar(false, 0, 10, 0, 10, 2, 2);
  SIntervalVar* unlisted = model.createIntervalVarUnlisted(false, 0, 10, 0, 10, 2, 2);
  model.close();
  SPosNetwork net(model);
  ASSERT_EQ(net.intervalNodes.size(), 1U);
  EXPECT_EQ(net.intervalNodes[0]->var(), open);
  EXPECT_EQ(net.nodeOf(fixed), nullptr);
  EXPECT_EQ(net.nodeOf(unlisted), nullptr);
  EXPECT_FALSE(net.isRegistered(unlisted));
  EXPECT_EQ(net.nodeByIndex.size(), model.intervalVars.size());
}

}  // namespace spositional_network_test
}  // namespace vorlan::scheduling

namespace vorlan::scheduling {
namespace spositional_flow_test {

// Stand-in nodes: the flows only add arcs to them.
std::vector<std::unique_ptr<SPosNodeSynchro>> makeNodes(std::size_t n) {
  std::vector<std::unique_ptr<SPosNodeSynchro>> nodes;
  for (std::size_t i = 0; i < n; ++i) nodes.push_back(std::make_unique<SPosNodeSynchro>());
  return nodes;
}

std::size_t indexOf(const std::vector<std::unique_ptr<SPosNodeSynchro>>& nodes, const SPosNode* node) {
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].get() == node) return i;
  return nodes.size();
}

TEST(SPositionalFlowTest, PulsesShareTheCapacityThroughOneArc) {
  // Capacity 2; A [0, 10), B [0, 5), C [5, 8), each of height 1: A and B
  // take the two units of the source, C the unit B frees.
  auto nodes = makeNodes(3);
  const std::int64_t s[3] = {0, 0, 5};
  const std::int64_t e[3] = {10, 5, 8};
  std::vector<SPosFlowEvent> starts, ends;
  for (std::size_t i = 0; i < 3; ++i) {
    starts.push_back({s[i], 1, nodes[i].get(), true});
    ends.push_back({e[i], 1, nodes[i].get(), false});
  }
  SPosNetwork::addPulseFlows(starts, ends, 2);
  EXPECT_EQ(nodes[0]->arcs.size(), 0U);
  ASSERT_EQ(nodes[1]->arcs.size(), 1U);
  EXPECT_EQ(nodes[1]->arcs[0].target, nodes[2].get());
  EXPECT_EQ(nodes[1]->arcs[0].flags, 0);
  EXPECT_EQ(nodes[1]->arcs[0].delay, 0);
  EXPECT_EQ(nodes[2]->arcs.size(), 0U);
  // An unbounded capacity adds nothing.
  auto free = makeNodes(3);
  for (std::size_t i = 0; i < 3; ++i) {
    starts[i].node = free[i].get();
    ends[i].node = free[i].get();
  }
  SPosNetwork::addPulseFlows(starts, ends, kSPlusInf);
  for (const auto& n : free) EXPECT_TRUE(n->arcs.empty());
}

// Random pulses under the highest level of their own profile. Every arc
// holds in the incumbent, and the arcs make a flow from the capacity: any
// pulses that no chain of arcs orders could run together, and their heights
// never exceed the capacity.
TEST(SPositionalFlowTest, PulseFlowsHoldAndBoundEveryUnorderedSet) {
  std::mt19937 rng(4162);
  for (int round = 0; round < 300 && !::testing::Test::HasFailure(); ++round) {
    const std::size_t n = 2 + rng() % 5;
    std::vector<std::int64_t> s(n), e(n), h(n);
    std::ostringstream text;
    for (std::size_t i = 0; i < n; ++i) {
      s[i] = rng() % 10;
      e[i] = s[i] + 1 + rng() % 5;
      h[i] = 1 + rng() % 3;
      text << "[" << s[i] << ", " << e[i] << ") h" << h[i] << " ";
    }
    std::int64_t cap = 0;
    for (std::int64_t t = 0; t < 20; ++t) {
      std::int64_t level = 0;
      for (std::size_t i = 0; i < n; ++i) level += s[i] <= t && t < e[i] ? h[i] : 0;
      cap = std::max(cap, level);
    }
    SCOPED_TRACE(text.str() + "capacity " + std::to_string(cap));
    auto nodes = makeNodes(n);
    std::vector<SPosFlowEvent> starts, ends;
    for (std::size_t i = 0; i < n; ++i) {
      starts.push_back({s[i], h[i], nodes[i].get(), true});
      ends.push_back({e[i], h[i], nodes[i].get(), false});
    }
    SPosNetwork::addPulseFlows(starts, ends, cap);
    std::vector<std::vector<bool>> before(n, std::vector<bool>(n, false));
    for (std::size_t i = 0; i < n; ++i) {
      for (const SPosArc& a : nodes[i]->arcs) {
        const std::size_t j = indexOf(nodes, a.target);
        ASSERT_LT(j, n);
        EXPECT_EQ(a.flags, 0);
        EXPECT_LE(e[i], s[j]);
        before[i][j] = true;
      }
    }
    for (std::size_t k = 0; k < n; ++k)
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
          if (before[i][k] && before[k][j]) before[i][j] = true;
    for (std::uint32_t subset = 1; subset < (1U << n); ++subset) {
      std::int64_t sum = 0;
      bool unordered = true;
      for (std::size_t i = 0; i < n && unordered; ++i) {
        if ((subset >> i & 1U) == 0) continue;
        sum += h[i];
        for (std::size_t j = 0; j < n; ++j)
          if ((subset >> j & 1U) != 0 && before[i][j]) unordered = false;
      }
      if (unordered) {
        EXPECT_LE(sum, cap) << "pulses " << subset;
      }
    }
  }
}

TEST(SPositionalFlowTest, ReservoirConsumptionIsSuppliedByAnEarlierProduction) {
  // Lower level 0, no upper level: +3 at the start of I (time 0), -2 at the
  // end of J (time 4): one arc, from the start of I to the end of J.
  auto nodes = makeNodes(2);
  const std::vector<SPosFlowEvent> producers = {{0, 3, nodes[0].get(), true}};
  const std::vector<SPosFlowEvent> consumers = {{4, 2, nodes[1].get(), false}};
  SPosNetwork::addReservoirFlows(producers, consumers, 0, true, 0, false, 0);
  ASSERT_EQ(nodes[0]->arcs.size(), 1U);
  EXPECT_EQ(nodes[0]->arcs[0].target, nodes[1].get());
  EXPECT_EQ(nodes[0]->arcs[0].flags, SPosArc::kSourceAtStart | SPosArc::kTargetAtEnd);
  EXPECT_TRUE(nodes[1]->arcs.empty());

  // A credit below (a negative lower level) at the same time as I comes
  // first when it is larger and then supplies the consumption itself; a
  // smaller one comes after I.
  for (const std::int64_t lower : {-4, -2}) {
    auto credit = makeNodes(2);
    SPosNetwork::addReservoirFlows({{0, 3, credit[0].get(), true}}, {{4, 2, credit[1].get(), false}}, 0, true, lower,
                                   false, 0);
    EXPECT_EQ(credit[0]->arcs.size(), lower == -4 ? 0U : 1U) << "lower level " << lower;
  }

  // Above, with an upper level of 3: the production at 6 of K needs the
  // room that the consumption of J at 4 frees once the 3 units are taken.
  auto upper = makeNodes(3);
  SPosNetwork::addReservoirFlows({{0, 3, upper[0].get(), true}, {6, 2, upper[2].get(), false}},
                                 {{4, 2, upper[1].get(), false}}, 0, false, 0, true, 3);
  ASSERT_EQ(upper[1]->arcs.size(), 1U);
  EXPECT_EQ(upper[1]->arcs[0].target, upper[2].get());
  EXPECT_EQ(upper[1]->arcs[0].flags, SPosArc::kTargetAtEnd);
  EXPECT_TRUE(upper[0]->arcs.empty());

  // Unbounded levels add nothing.
  auto open = makeNodes(2);
  SPosNetwork::addReservoirFlows({{0, 3, open[0].get(), true}}, {{4, 2, open[1].get(), false}}, 0, true, kSMinusInf,
                                 true, kSPlusInf);
  EXPECT_TRUE(open[0]->arcs.empty());
  EXPECT_TRUE(open[1]->arcs.empty());
}

}  // namespace spositional_flow_test
}  // namespace vorlan::scheduling
