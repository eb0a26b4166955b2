// The objective bound graph against brute-force evaluation of small random
// presolve graphs: a lower bound raised at a root and propagated up holds
// the objective of every assignment that respects it, an objective bound
// propagated down holds the roots of every assignment that respects it, and
// reset brings back the graph as extracted.
#include "routing/ObjectiveBoundGraph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagText.h"
#include "presolve/support/PDagTestEvaluator.h"
#include "routing/detect/DetectedModels.h"

namespace vorlan {
namespace objective_bound_graph_test {

constexpr double kInf = std::numeric_limits<double>::infinity();

// A presolve graph written node by node, every node's interval computed
// from its operands as presolve leaves it.
struct GraphWriter {
  // Nodes are added operands first, so a node's index is greater than those of its operands.
  PDag dag;
  std::vector<PNode> decisions;
  // Parallel to decisions: entry i is the inclusive domain of the decision with model index i,
  // which is how forEachAssignment pairs values with nodes.
  std::vector<std::pair<int, int>> domains;

  PNode decision(int lo, int hi) {
    const PNode x = dag.addNode(kind::kInteger, subvalue::kInt);
    // Read before the push_back below, so the first decision gets model index 0 and the numbers
    // stay dense.
    dag.setModelIndex(x.index, static_cast<std::uint32_t>(decisions.size()));
    (void)x.setBounds({double(lo), double(hi)});
    dag.setFailableFlag(x.index, false);
    decisions.push_back(x);
    domains.emplace_back(lo, hi);
    return x;
  }
  // Adds one computed node over existing ones. Coefficients are passed only for scalar sums, one
  // per operand. The interval is refreshed last, when operands, coefficients and start value are
  // all set.
  PNode op(NodeKind k, const std::vector<PNode>& operands, const std::vector<double>& coefficients = {},
           SubValueType s = subvalue::kInt) {
    const PNode n = dag.addNode(k, s);
    for (const PNode x : operands) n.addOperand(x);
    n.appendCoefficients(coefficients);
    // Products, minima and maxima start from their neutral element: 1, plus infinity and minus
    // infinity.
    if (k == kind::kProduct) dag.setValue(n.index, 1.0);
    if (k == kind::kMin) dag.setValue(n.index, kInf);
    if (k == kind::kMax) dag.setValue(n.index, -kInf);
    dag.setFailableFlag(n.index, false);
    // Sets downward rounding until the method returns, so the refresh below runs under it.
    const RoundingModeGuard rounding(RoundingModeGuard::kDownward);
    (void)n.refreshFloatBounds();
    return n;
  }

  // Calls f with the node values of every assignment of the decisions.
  void forEachAssignment(const std::function<void(const std::vector<pdag_test_evaluator::Value>&)>& f) const {
    // Built once and reused for all assignments, as the graph does not change during the
    // enumeration.
    const pdag_test_evaluator::PDagTestEvaluator evaluator(dag);
    std::vector<int> v;
    // Starts with every decision at its lower end.
    for (const auto& d : domains) v.push_back(d.first);
    while (true) {
      std::unordered_map<std::uint32_t, double> values;
      for (std::size_t i = 0; i < v.size(); ++i) values[static_cast<std::uint32_t>(i)] = v[i];
      f(evaluator.evaluate(values));
      std::size_t i = 0;
      // Counts like an odometer with the first decision fastest: those at their upper end wrap to
      // their lower end, then the next one steps up. Domains 0..1 and 0..2 give (0,0), (1,0),
      // (0,1), (1,1), (0,2), (1,2). When all wrap, the enumeration is complete. Without decisions,
      // f is called exactly once.
      for (; i < v.size() && v[i] == domains[i].second; ++i) v[i] = domains[i].first;
      if (i == v.size()) return;
      ++v[i];
    }
  }
};

// A random graph: a few decisions, a few arithmetic nodes over them and
// one another, one or two roots among those nodes, a minimised objective
// and sometimes a maximised one.
struct RandomGraph {
  // The roots are handles to nodes of w.dag. The whole struct is built in place on the heap and
  // passed around by unique_ptr, so the graph they refer to does not move.
  GraphWriter w;
  std::vector<PNode> roots;
  std::string text;
};

// Depends on nothing but the state of rng, so a fixed seed replays the same graphs. The order of
// the draws matters: adding or removing one changes every graph that follows.
std::unique_ptr<RandomGraph> randomGraph(std::mt19937& rng) {
  auto g = std::make_unique<RandomGraph>();
  GraphWriter& w = g->w;
  // Returns an index in 0..n-1; n must not be zero.
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  std::vector<PNode> pool;
  // Two to four decisions, each with at most four values, keep the enumeration to at most 256
  // assignments per graph.
  const std::size_t nbDecisions = 2 + pick(3);
  for (std::size_t i = 0; i < nbDecisions; ++i) {
    const int lo = -3 + static_cast<int>(pick(4));
    pool.push_back(w.decision(lo, lo + static_cast<int>(pick(4))));
  }
  std::vector<PNode> inner;
  const std::size_t nbInner = 3 + pick(3);
  for (std::size_t i = 0; i < nbInner; ++i) {
    std::vector<PNode> operands;
    const std::size_t arity = 1 + pick(3);
    // Drawn with replacement, so a node can appear twice under the same parent.
    for (std::size_t k = 0; k < arity; ++k) operands.push_back(pool[pick(pool.size())]);
    PNode n;
    switch (pick(6)) {
      case 0: n = w.op(kind::kSum, operands); break;
      case 1: {
        std::vector<double> c;
        // Coefficients run from -3 to 3, zero included, so bounds must also pass correctly through
        // sign changes and dropped terms.
        for (std::size_t k = 0; k < arity; ++k) c.push_back(double(static_cast<int>(pick(7)) - 3));
        n = w.op(kind::kScalarSum, operands, c);
        break;
      }
      // Takes exactly two factors, whatever the arity, and they may be the same node, giving a
      // square.
      case 2: n = w.op(kind::kProduct, {operands[0], pool[pick(pool.size())]}); break;
      case 3: n = w.op(kind::kMin, operands); break;
      case 4: n = w.op(kind::kMax, operands); break;
      default: n = w.op(kind::kAbs, {operands[0]}); break;
    }
    // Later nodes can pick this one as an operand, which gives depth and shared subterms without
    // ever closing a cycle.
    pool.push_back(n);
    inner.push_back(n);
  }
  // Drawn from inner, so a root is a computed node and not a bare decision. The second draw may
  // hit the same node, which also covers duplicate roots.
  g->roots.push_back(inner[pick(inner.size())]);
  if (pick(2) == 0) g->roots.push_back(inner[pick(inner.size())]);
  std::vector<PNode> terms{g->roots[0], pool[pick(pool.size())], inner[pick(inner.size())]};
  // The first root has a coefficient of 1 to 3, so the first objective depends on at least one
  // root. The other two terms may have coefficient 0. Braced lists are evaluated left to right,
  // which keeps the draws reproducible.
  w.dag.addObjective(w.op(kind::kScalarSum, terms, {double(1 + pick(3)), double(pick(3)), double(pick(2))}), 0);
  // Direction 1 is maximised and 0 minimised. This objective reads the last root, which is the
  // first one again when only one was drawn.
  if (pick(2) == 0) w.dag.addObjective(w.op(kind::kSum, {g->roots.back(), pool[pick(pool.size())]}), 1);
  std::ostringstream out;
  // The dump goes into the failure trace, so a failing trial can be read without rerunning the
  // generator.
  for (std::uint32_t i = 0; i < w.dag.nodeCount(); ++i) out << w.dag.node(i).toString() << "\n";
  out << "roots:";
  for (const PNode r : g->roots) out << " #" << r.index;
  g->text = out.str();
  return g;
}

// Allows 1e-9 of slack at both ends; an empty interval holds no value.
bool holds(DoubleInterval b, double v) { return !b.isEmpty() && b.lo - 1e-9 <= v && v <= b.hi + 1e-9; }

TEST(ObjectiveBoundGraphTest, RaisedRootBoundsPropagatedUpHoldTheObjectivesOfEveryRespectingAssignment) {
  std::mt19937 rng(8101);
  int tightened = 0;
  for (int trial = 0; trial < 200; ++trial) {
    const auto g = randomGraph(rng);
    SCOPED_TRACE("trial " + std::to_string(trial) + "\n" + g->text);
    const auto bg = ObjectiveBoundGraph::extract(g->w.dag, g->roots);
    ASSERT_NE(bg, nullptr);
    ASSERT_EQ(bg->rootCount(), g->roots.size());
    ASSERT_EQ(bg->objectiveCount(), g->w.dag.objectives().size());
    std::vector<double> raised;
    for (std::uint32_t r = 0; r < bg->rootCount(); ++r) {
      const DoubleInterval b = g->roots[r].getBounds();
      // Draws from lo up to hi + 1, so for [0, 3] the modulus is 5 and x is 0 to 4. The extra
      // value lies beyond the interval and gives cases that no assignment can respect. The cast
      // needs finite bounds, which the finite domains provide.
      const double x = b.lo + static_cast<double>(rng() % static_cast<unsigned>(b.hi - b.lo + 2));
      raised.push_back(x);
      bg->raiseLowerBound(r, x);
    }
    bg->propagateUp();
    std::vector<DoubleInterval> before;
    for (std::uint32_t o = 0; o < bg->objectiveCount(); ++o)
      before.push_back(g->w.dag.node(g->w.dag.objectives()[o]).getBounds());
    bool some = false;
    g->w.forEachAssignment([&](const std::vector<pdag_test_evaluator::Value>& v) {
      for (std::uint32_t r = 0; r < g->roots.size(); ++r) {
        // Skips assignments that fall below a raised bound: the propagated bounds promise nothing
        // about them.
        if (*v[g->roots[r].index] < raised[r]) return;
      }
      some = true;
      for (std::uint32_t o = 0; o < bg->objectiveCount(); ++o) {
        const double value = *v[g->w.dag.objectives()[o]];
        EXPECT_TRUE(holds(bg->objectiveBounds(o), value))
            << "objective " << o << " = " << value << " outside [" << bg->objectiveBounds(o).lo << ", "
            << bg->objectiveBounds(o).hi << "]";
      }
    });
    // With no respecting assignment, the graph may or may not have noticed the conflict, so
    // consistency is asserted only past this point.
    if (!some) continue;
    EXPECT_FALSE(bg->isInconsistent());
    for (std::uint32_t o = 0; o < bg->objectiveCount(); ++o) {
      const DoubleInterval b = bg->objectiveBounds(o);
      if (b.lo > before[o].lo || b.hi < before[o].hi) ++tightened;
    }
  }
  EXPECT_GT(tightened, 40);  // the oracle is not vacuous: bounds do move up
}

TEST(ObjectiveBoundGraphTest, ObjectiveBoundsPropagatedDownHoldTheRootsOfEveryRespectingAssignment) {
  std::mt19937 rng(8102);
  int tightened = 0;
  for (int trial = 0; trial < 200; ++trial) {
    const auto g = randomGraph(rng);
    SCOPED_TRACE("trial " + std::to_string(trial) + "\n" + g->text);
    const auto bg = ObjectiveBoundGraph::extract(g->w.dag, g->roots);
    ASSERT_NE(bg, nullptr);
    std::vector<double> limits;
    for (std::uint32_t o = 0; o < bg->objectiveCount(); ++o) {
      const DoubleInterval b = bg->objectiveBounds(o);
      // Stays within lo..hi, unlike the root bounds of the previous test: for [0, 3] the limit is
      // 0 to 3.
      const double v = b.lo + static_cast<double>(rng() % static_cast<unsigned>(b.hi - b.lo + 1));
      limits.push_back(v);
      bg->restrictObjective(o, v);
    }
    bg->propagateDown();
    g->w.forEachAssignment([&](const std::vector<pdag_test_evaluator::Value>& v) {
      for (std::uint32_t o = 0; o < bg->objectiveCount(); ++o) {
        const double value = *v[g->w.dag.objectives()[o]];
        // The limit is an upper bound for a minimised objective and a lower bound for a maximised
        // one, so the test for skipping an assignment flips with the direction.
        if (bg->objectiveDirection(o) == 0 ? value > limits[o] : value < limits[o]) return;
      }
      for (std::uint32_t r = 0; r < bg->rootCount(); ++r) {
        const double value = *v[g->roots[r].index];
        EXPECT_TRUE(holds(bg->rootBounds(r), value))
            << "root " << r << " = " << value << " outside [" << bg->rootBounds(r).lo << ", " << bg->rootBounds(r).hi
            << "]";
      }
    });
    for (std::uint32_t r = 0; r < bg->rootCount(); ++r) {
      const DoubleInterval b = bg->rootBounds(r);
      const DoubleInterval was = g->roots[r].getBounds();
      // An emptied root counts as tightened too. Were an assignment still to respect the limits,
      // the loop above would already have failed on it.
      if (b.isEmpty() || b.lo > was.lo || b.hi < was.hi) ++tightened;
    }
  }
  EXPECT_GT(tightened, 40);
}

// Every node of two bound graphs of the same extraction: same kind, interval
// and failable flag.
void expectSameState(const ObjectiveBoundGraph& a, const ObjectiveBoundGraph& b) {
  // A fatal assertion leaves only this helper, not the calling test, but it does stop the loop
  // from indexing past the smaller graph.
  ASSERT_EQ(a.dag().nodeCount(), b.dag().nodeCount());
  for (std::uint32_t i = 0; i < a.dag().nodeCount(); ++i) {
    EXPECT_EQ(a.dag().type(i), b.dag().type(i)) << "node " << i;
    // Compared exactly, without the slack of holds, because a restored bound has to be the same
    // number and not a close one.
    EXPECT_EQ(a.dag().lower(i), b.dag().lower(i)) << "node " << i;
    EXPECT_EQ(a.dag().upper(i), b.dag().upper(i)) << "node " << i;
    EXPECT_EQ(a.dag().testFlag(i, PNodeFlag::Failable), b.dag().testFlag(i, PNodeFlag::Failable)) << "node " << i;
  }
}

TEST(ObjectiveBoundGraphTest, ResetRestoresTheGraphAsExtractedAndCopiesAreIndependent) {
  std::mt19937 rng(8103);
  for (int trial = 0; trial < 50; ++trial) {
    const auto g = randomGraph(rng);
    SCOPED_TRACE("trial " + std::to_string(trial) + "\n" + g->text);
    const auto bg = ObjectiveBoundGraph::extract(g->w.dag, g->roots);
    const auto fresh = ObjectiveBoundGraph::extract(g->w.dag, g->roots);
    // Copied before any bound moves, so it must still equal the fresh extraction after bg has been
    // changed.
    ObjectiveBoundGraph copy(*bg);
    // Raising the roots to their upper ends moves the bounds as far as the intervals allow. It may
    // even make the graph inconsistent, and reset has to recover from that as well.
    for (std::uint32_t r = 0; r < bg->rootCount(); ++r) bg->raiseLowerBound(r, g->roots[r].upper());
    bg->propagateUp();
    bg->restrictObjective(0, bg->objectiveBounds(0).lo);
    bg->propagateDown();
    expectSameState(copy, *fresh);  // the copy did not move
    bg->reset();
    expectSameState(*bg, *fresh);
    // The reset graph works as the fresh one does.
    bg->raiseLowerBound(0, g->roots[0].upper());
    fresh->raiseLowerBound(0, g->roots[0].upper());
    bg->propagateUp();
    fresh->propagateUp();
    expectSameState(*bg, *fresh);
  }
}

TEST(ObjectiveBoundGraphTest, RaisedBoundsAreRoundedUpForIntegerRootsAndNaNEmptiesThem) {
  GraphWriter w;
  const PNode x = w.decision(0, 10);
  const PNode y = w.decision(0, 10);
  const PNode total = w.op(kind::kSum, {x, y});
  // Built by hand because decision() creates integers only. Index 2 follows x and y. The node is
  // not recorded in w.decisions, so forEachAssignment would give it no value.
  const PNode f = w.dag.addNode(kind::kFloat, subvalue::kFloat);
  w.dag.setModelIndex(f.index, 2);
  (void)f.setBounds({0.0, 10.0});
  const PNode fs = w.op(kind::kSum, {f, x}, {}, subvalue::kFloat);
  w.dag.addObjective(w.op(kind::kSum, {total, fs}, {}, subvalue::kFloat), 0);
  // Root 0 is the integer sum and root 1 the float sum; both range over [0, 20].
  const auto bg = ObjectiveBoundGraph::extract(w.dag, {total, fs});
  ASSERT_NE(bg, nullptr);
  struct Case {
    std::uint32_t root;
    double x;
    double lo;  // expected lower end
  };
  // On the integer root, 5.3 rounds up to 6 while 4.0000001 is close enough to count as 4, and -3
  // leaves the lower end at 0, since a bound is only ever raised. The float root keeps its
  // fraction but gives way by 1e-6.
  const Case cases[] = {
      {0, 4.0000001, 4.0}, {0, 5.3, 6.0}, {0, 7.0, 7.0}, {0, -3.0, 0.0}, {1, 5.3, 5.3 - 1e-6}, {1, 2.0, 2.0 - 1e-6},
  };
  for (const Case& c : cases) {
    // Raised bounds persist, so without this a case would start from the one before it.
    bg->reset();
    bg->raiseLowerBound(c.root, c.x);
    EXPECT_DOUBLE_EQ(bg->rootBounds(c.root).lo, c.lo) << "root " << c.root << " raised to " << c.x;
    EXPECT_EQ(bg->rootValue(c.root), 20.0);  // the upper end
  }
  bg->reset();
  EXPECT_FALSE(bg->isInconsistent());
  bg->raiseLowerBound(0, std::nan(""));
  EXPECT_TRUE(bg->rootBounds(0).isEmpty());
  EXPECT_TRUE(bg->isInconsistent());
  // An emptied root has no upper end to report, and its value becomes plus infinity.
  EXPECT_EQ(bg->rootValue(0), kInf);
  bg->reset();
  bg->raiseLowerBound(0, 21.0);  // beyond the interval
  EXPECT_TRUE(bg->isInconsistent());
}

// Trucks used and total distance feed the objective distance + 10 * trucks;
// a constraint and a second chain outside the objective are left out.
TEST(ObjectiveBoundGraphTest, RoutingShapedObjectiveCombinesBothRootsAndKeepsOnlyThePart) {
  GraphWriter w;
  std::vector<PNode> legs;
  for (int i = 0; i < 4; ++i) legs.push_back(w.decision(0, 50));
  const PNode distance = w.op(kind::kSum, legs);
  const PNode a = w.decision(0, 1);
  const PNode b = w.decision(0, 1);
  const PNode trucks = w.op(kind::kSum, {a, b});
  const PNode objective = w.op(kind::kScalarSum, {distance, trucks}, {1.0, 10.0});
  w.dag.addObjective(objective, 0);
  const PNode other = w.op(kind::kProduct, {legs[0], legs[1]});
  w.dag.addConstraint(w.op(kind::kLeq, {other, w.dag.addIntConstant(100)}));
  // The order given here fixes the root numbers: trucks is 0 and distance is 1.
  const auto bg = ObjectiveBoundGraph::extract(w.dag, {trucks, distance});
  ASSERT_NE(bg, nullptr);
  EXPECT_EQ(bg->dag().nodeCount(), 3u);  // the two roots as decisions and the objective
  EXPECT_TRUE(bg->dag().constraints().empty());
  EXPECT_EQ(bg->innerNodeCount(), 1u);
  // The legs are not reached by the objective except through this root, so its sum is cut off and
  // it becomes a plain integer decision.
  EXPECT_EQ(bg->dag().type(bg->rootNode(1)), kind::kInteger);

  bg->raiseLowerBound(0, 2.0);
  bg->raiseLowerBound(1, 100.0);
  bg->propagateUp();
  // 100 + 10 * 2 = 120. The upper end is untouched: 200 from four legs of 50, plus 20 for two
  // trucks.
  EXPECT_EQ(bg->objectiveBounds(0).lo, 120.0);
  EXPECT_EQ(bg->objectiveBounds(0).hi, 220.0);

  bg->reset();
  EXPECT_EQ(bg->objectiveBounds(0).lo, 0.0);
  bg->restrictObjective(0, 130.0);
  bg->propagateDown();
  // With the trucks possibly 0, the distance may use all of the 130. In turn 130 would allow 13
  // trucks, so their own upper end of 2 stays.
  EXPECT_EQ(bg->rootBounds(1).hi, 130.0);
  EXPECT_EQ(bg->rootBounds(0).hi, 2.0);
  // There is no reset before this, so the limit of 130 still applies. Two trucks now cost at least
  // 20, which leaves 110 for the distance.
  bg->raiseLowerBound(0, 2.0);
  bg->propagateDown();
  EXPECT_EQ(bg->rootBounds(1).hi, 110.0);
  EXPECT_EQ(bg->rootValue(1), 110.0);

  // An empty list of roots gives a null pointer, while a node of another graph or a default PNode
  // throws.
  EXPECT_EQ(ObjectiveBoundGraph::extract(w.dag, {}), nullptr);
  GraphWriter elsewhere;
  EXPECT_THROW(ObjectiveBoundGraph::extract(w.dag, {elsewhere.decision(0, 1)}), std::invalid_argument);
  EXPECT_THROW(ObjectiveBoundGraph::extract(w.dag, {PNode{}}), std::invalid_argument);
}

// A root that reads another root stays a computed node: bounds raised on
// both are combined.
TEST(ObjectiveBoundGraphTest, ARootAboveAnotherRootKeepsItsOperands) {
  GraphWriter w;
  const PNode x = w.decision(0, 5);
  const PNode y = w.decision(0, 5);
  const PNode z = w.decision(0, 5);
  const PNode lower = w.op(kind::kSum, {x, y});
  const PNode upper = w.op(kind::kSum, {lower, z});
  w.dag.addObjective(w.op(kind::kSum, {upper}), 1);
  // Root 0 is the upper sum and root 1 the lower one, so the roots are passed in the reverse of
  // their order in the graph.
  const auto bg = ObjectiveBoundGraph::extract(w.dag, {upper, lower});
  ASSERT_NE(bg, nullptr);
  EXPECT_EQ(bg->dag().type(bg->rootNode(0)), kind::kSum);
  EXPECT_EQ(bg->dag().type(bg->rootNode(1)), kind::kInteger);
  bg->raiseLowerBound(1, 8.0);
  bg->propagateUp();
  // The lower sum is at least 8 and z at least 0, so the upper sum starts at 8, and the one-term
  // objective follows it.
  EXPECT_EQ(bg->rootBounds(0).lo, 8.0);
  EXPECT_EQ(bg->objectiveBounds(0).lo, 8.0);
  bg->reset();
  bg->restrictObjective(0, 13.0);  // maximised: at least 13
  bg->propagateDown();
  EXPECT_EQ(bg->rootBounds(0).lo, 13.0);
  // z contributes at most 5, so reaching 13 takes at least 13 - 5 = 8 from the lower sum.
  EXPECT_EQ(bg->rootBounds(1).lo, 8.0);
}

// Around the bound nodes of a detected fleet (trucks used, the first
// objective; the total distance, the second): the copy holds the two
// objectives only, bounds move between them and the roots, and the graph
// the solve works on keeps its bounds.
TEST(ObjectiveBoundGraphTest, TheBoundGraphOfADetectedFleetLeavesTheSourceGraphAlone) {
  using namespace vrp_detected_models;
  std::mt19937 rng(8104);
  const FleetCase fc{"used trucks first", 2, 5, Tie::Partition, true, true, Goal::UsedCountFirst};
  ModelWriter w;
  (void)writeFleet(w, fc, rng);
  const auto d = detectIn(w.model);
  ASSERT_EQ(d->candidates().size(), 1u);
  const VrpCandidate& c = d->candidates().front();
  // Fatal, because the optional is dereferenced on the next line.
  ASSERT_TRUE(c.rewrittenNode.has_value());
  const PNode used = *c.rewrittenNode;
  const PNode total = c.distanceTerms.front().first;
  std::vector<DoubleInterval> before;
  // Records the interval of every node of the detected graph, for the comparison at the end of the
  // test.
  for (std::uint32_t i = 0; i < d->dag().nodeCount(); ++i) before.push_back(d->dag().node(i).getBounds());

  const auto bg = ObjectiveBoundGraph::extract(d->dag(), {used, total});
  ASSERT_NE(bg, nullptr);
  ASSERT_EQ(bg->objectiveCount(), 2u);
  // Both roots are objectives themselves, so no computed node is needed above them.
  EXPECT_EQ(bg->dag().nodeCount(), 2u);
  EXPECT_EQ(bg->objectiveBounds(1).hi, total.upper());
  bg->raiseLowerBound(0, 2.0);
  bg->raiseLowerBound(1, 77.5);
  bg->propagateUp();
  EXPECT_EQ(bg->objectiveBounds(0).lo, 2.0);
  // 77.5 is rounded up, as only whole totals are possible.
  EXPECT_EQ(bg->objectiveBounds(1).lo, 78.0);  // an integer total
  bg->reset();
  bg->restrictObjective(1, 150.0);
  bg->propagateDown();
  EXPECT_EQ(bg->rootValue(1), 150.0);
  // By now the copy has been raised, restricted and reset, so any write through to the source
  // graph would show here.
  for (std::uint32_t i = 0; i < d->dag().nodeCount(); ++i) {
    EXPECT_EQ(d->dag().node(i).getBounds().lo, before[i].lo) << "node " << i;
    EXPECT_EQ(d->dag().node(i).getBounds().hi, before[i].hi) << "node " << i;
  }
}

}  // namespace objective_bound_graph_test
}  // namespace vorlan
