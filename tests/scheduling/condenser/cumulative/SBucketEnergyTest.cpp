// The bucket energy recogniser: sums of height x count(interval_intersection
// (window, task)), explicit or as a fun_sum, grouped by their weighted
// tasks into one node per group; the built node gives each sum the energy
// of its window plus the sum's constant part.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/PDag.h"
#include "scheduling/condenser/cumulative/SBucketEnergy.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/interval/SBucketEnergyExpr.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {
namespace sbucket_energy_test {

using VarKey = SCondenser::VarKey;
using Windows = std::vector<std::pair<std::int64_t, std::int64_t>>;

// The helpers write nodes straight into the graph without presolve, so each one also has to set
// what presolve would have left there: the constant part, the bounds and the failable flag.
// Operands are built before the node that uses them.
struct Graph {
  PDag dag;

  PNode c(std::int64_t v) { return dag.addIntConstant(v); }
  // The constant part `value` is added in a sum but multiplies in a product. The default 0
  // therefore suits sums and kinds without a constant, while a product has to be given its factor,
  // 1 when there is none.
  PNode op(NodeKind k, SubValueType s, const std::vector<PNode>& operands, double value = 0) {
    const PNode n = dag.addNode(k, s);
    for (const PNode o : operands) n.addOperand(o);
    dag.setValue(n.index, value);
    dag.setFailableFlag(n.index, false);
    return n;
  }
  // The four numbers are the start range [s0, s1] and the end range [e0, e1], not a start and a
  // length: interval(5, 5, 8, 8) is an interval fixed to [5, 8).
  PNode interval(std::int64_t s0, std::int64_t s1, std::int64_t e0, std::int64_t e1, bool optional = false) {
    const PNode x = dag.addNode(kind::kInterval, subvalue::kInt);
    // Casting to a reference makes a node with another kind of domain throw std::bad_cast here,
    // instead of going on without its ranges.
    auto& d = dynamic_cast<IntervalDomain&>(*x.domain());
    d.restrictStart(x, {double(s0), double(s1)});
    d.restrictEnd(x, {double(e0), double(e1)});
    if (!optional) d.requirePresent(x);
    dag.setFailableFlag(x.index, false);
    return x;
  }
  // Both bounds are inclusive. integer(2, 2) can take just one value but is still a decision node,
  // unlike c(2).
  PNode integer(std::int64_t lo, std::int64_t hi) {
    const PNode n = dag.addNode(kind::kInteger, subvalue::kInt);
    n.setBounds({double(lo), double(hi)});
    dag.setFailableFlag(n.index, false);
    return n;
  }
  // The end is exclusive: range(0, 3) stands for the elements 0, 1 and 2, which is what a fun_sum
  // over three tasks needs.
  PNode range(std::int64_t a, std::int64_t b) { return op(kind::kRange, subvalue::kInt, {c(a), c(b)}); }
  PNode overlap(PNode w, PNode x) {
    return op(kind::kCount, subvalue::kInt, {op(kind::kIntervalIntersection, subvalue::kInt, {w, x})});
  }
  // h x count(interval_intersection(w, x)), the height first when hFirst.
  PNode term(PNode h, PNode w, PNode x, bool hFirst = false) {
    // Swapping the two operands leaves the value unchanged, so a recogniser that relied on the
    // height's position would split sums that belong together.
    const PNode o = overlap(w, x);
    return op(kind::kProduct, subvalue::kInt, hFirst ? std::vector<PNode>{h, o} : std::vector<PNode>{o, h}, 1);
  }
  PNode sum(const std::vector<PNode>& xs, std::int64_t k = 0) { return op(kind::kSum, subvalue::kInt, xs, double(k)); }
  // The coefficients run parallel to the operands, the i-th multiplying xs[i]. The lengths are not
  // compared here, so the caller has to pass one coefficient per operand.
  PNode scalar(const std::vector<PNode>& xs, const std::vector<std::int64_t>& coefficients, std::int64_t k = 0) {
    const PNode n = op(kind::kScalarSum, subvalue::kInt, xs, double(k));
    for (const std::int64_t w : coefficients) n.addCoefficient(double(w));
    return n;
  }
  // The values are kept as the node's coefficients, in index order, and the node has no operands.
  PNode constArray(const std::vector<std::int64_t>& values) {
    const PNode n = op(kind::kConstArray, subvalue::kInt, {});
    for (const std::int64_t v : values) n.addCoefficient(double(v));
    return n;
  }
  // The size n is stored twice, in the data set and in the decision domain, and the two have to
  // agree. The elements 0 to n - 1 then serve as indices into the task array.
  PNode set(std::int64_t n) {
    const PNode s = dag.addNode(kind::kSet, subvalue::kInt);
    dynamic_cast<DomainSizeDataSet&>(*s.dataSet()).domainSize = n;
    dynamic_cast<DecisionCollectionDomain&>(*s.domain()).init(n);
    dag.setFailableFlag(s.index, false);
    return s;
  }
  // fun_sum(collection, i => h[i] x count(interval_intersection(w, X[i]))),
  // without the height when `heights` is empty.
  PNode funSum(PNode collection, PNode w, const std::vector<PNode>& xs, PNode heights) {
    // One argument node i is shared by the lambda, the task lookup and the height lookup. That
    // sharing ties height i to task i; a second argument node in one of the lookups would be
    // unbound.
    const PNode i = dag.addNode(kind::kFunArg, subvalue::kInt);
    const PNode x = op(kind::kAtInterval, subvalue::kInt, {op(kind::kIntervalArray, subvalue::kInt, xs), i});
    const PNode o = overlap(w, x);
    // An empty handle selects the form without a product, where the count itself is the body. With
    // heights {4, 5, 6}, element 1 contributes 5 x count(interval_intersection(w, X[1])).
    const PNode body = heights.isEmpty() ? o : op(kind::kProduct, subvalue::kInt, {o, op(kind::kAt, subvalue::kInt, {heights, i})}, 1);
    const PNode lambda = op(kind::kFunction, subvalue::kInt, {i, body});
    return op(kind::kFunSum, subvalue::kInt, {collection, lambda});
  }
};

// The pointers are borrowed from condenser.cpNodes and are valid as long as the condenser keeps
// those nodes. Their order is that of cpNodes, and the tests index the result by it.
std::vector<const CPNodeBucketExpr*> bucketNodes(const SCondenser& condenser) {
  std::vector<const CPNodeBucketExpr*> out;
  for (const auto& n : condenser.cpNodes) {
    if (const auto* b = dynamic_cast<const CPNodeBucketExpr*>(n.get())) out.push_back(b);
  }
  return out;
}

// The node stores an index into the condenser's interval sets, not the windows themselves. The
// pairs are returned by value, so the result can be compared after the condenser is gone.
Windows windowsOf(const SCondenser& condenser, const CPNodeBucketExpr& node) {
  return condenser.intervalSets()[node.windows].pairs;
}

SCondenser::RunSettings withBuckets() {
  SCondenser::RunSettings s;
  s.bucketExprs = 1;
  return s;
}

// Two sums over the same three tasks and heights, on windows [0, 10] and
// [10, 20], the second written in another order and with the heights
// first: one node with both windows and roots. A sum whose heights differ,
// or whose coefficient does, gets a node of its own.
TEST(SBucketEnergyRecogniser, SumsOverTheSameTasksShareOneNode) {
  Graph g;
  const PNode x0 = g.interval(0, 20, 0, 30), x1 = g.interval(0, 20, 0, 30), x2 = g.interval(0, 20, 0, 30);
  const PNode h0 = g.integer(1, 3), h1 = g.integer(1, 3), h2 = g.integer(1, 3);
  const PNode w1 = g.range(0, 10);
  const PNode w2 = g.range(10, 20);
  // Built before `early` although its window starts later. The expected order of roots below is
  // thus that of the windows, 0 before 10, and not that of construction.
  const PNode late = g.sum({g.term(h2, w2, x2, true), g.term(h0, w2, x0), g.term(h1, w2, x1, true)});
  const PNode early = g.sum({g.term(h0, w1, x0), g.term(h1, w1, x1), g.term(h2, w1, x2)});
  const PNode w3 = g.range(20, 30);
  // h1 stands where h2 would be, for x2 alone. One differing height among three is enough to keep
  // this sum out of the first group.
  const PNode otherHeights = g.sum({g.term(h0, w3, x0), g.term(h1, w3, x1), g.term(h1, w3, x2)});
  // Tasks and heights match those of `early`; just the sign of the last weight differs, so the
  // grouping has to compare coefficients as well as height variables.
  const PNode otherCoefficient = g.scalar({g.term(h0, w3, x0), g.term(h1, w3, x1), g.term(h2, w3, x2)}, {1, 1, -1});
  // A graph out of presolve: no change marks.
  for (std::uint32_t i = 0; i < g.dag.nodeCount(); ++i) g.dag.setRestrictionMarks(i, 0);
  SCondenser condenser(g.dag, withBuckets());
  ASSERT_TRUE(condenser.run());
  const auto nodes = bucketNodes(condenser);
  // Four sums give three nodes: `early` and `late` together, then one for each of the other two.
  ASSERT_EQ(nodes.size(), 3U);
  const CPNodeBucketExpr& n = *nodes[0];
  EXPECT_EQ(n.kind(), 20);
  EXPECT_EQ(n.toString(condenser), "bucket_energy_expr");
  EXPECT_EQ(n.roots, (std::vector<PNode>{early, late}));
  // The roots are also the values the node defines: it computes the sums instead of constraining
  // them.
  EXPECT_EQ(n.defined, n.roots);
  EXPECT_EQ(windowsOf(condenser, n), (Windows{{0, 10}, {10, 20}}));
  // `late` lists x2 first, yet the node has a single task order for both of its sums, and
  // heights[i] belongs to intervals[i] in that order.
  const std::vector<std::uint32_t> xs{condenser.intervalVarOf(VarKey(x0)), condenser.intervalVarOf(VarKey(x1)),
                                      condenser.intervalVarOf(VarKey(x2))};
  EXPECT_EQ(n.intervals, xs);
  ASSERT_EQ(n.heights.size(), 3U);
  // A height is a coefficient paired with the index of an integer variable, here 1 x h0.
  EXPECT_EQ(n.heights[0], (std::pair<std::int64_t, std::int32_t>{1, std::int32_t(condenser.integerVarOf(VarKey(h0)))}));
  // The tasks come first, then the height decisions, each listed once although two sums read them.
  EXPECT_EQ(n.read, (std::vector<PNode>{x0, x1, x2, h0, h1, h2}));
  EXPECT_EQ(nodes[1]->roots, (std::vector<PNode>{otherHeights}));
  EXPECT_EQ(nodes[2]->roots, (std::vector<PNode>{otherCoefficient}));
  EXPECT_EQ(nodes[2]->heights[2].first, -1);
  // The overlap terms are the node's: the overlap pass leaves them.
  EXPECT_TRUE(condenser.isCondensed(early.operand(0)));
  EXPECT_TRUE(condenser.isCondensed(early.operand(0).operand(0)));
  // The sum itself is not marked condensed, in contrast to its terms: its value is what the node
  // provides.
  EXPECT_FALSE(condenser.isCondensed(early));
  for (const auto& cp : condenser.cpNodes) EXPECT_NE(cp->kind(), kindCode(CPNodeKind::Overlap));
}

// One sum per form; each gives one node whose single term (or whose terms)
// the table states, or no node at all.
TEST(SBucketEnergyRecogniser, FormsAndDeclinedVariants) {
  // What one task entry of the node should hold: its constant factor, whether a height variable
  // goes with it, and whether the task is keyed through the collection instead of by itself.
  struct Expected {
    std::int64_t coefficient;
    bool heightVar;
    bool onCollection;
  };
  // The last parameter of `root` is an output: a case that sums over a decision collection stores
  // it there, because the expected task keys contain it. The other cases leave it empty. When
  // `node` is false, `window` and `terms` are not looked at.
  struct Case {
    const char* name;
    // Builds the root over the tasks xs and heights hs.
    std::function<PNode(Graph&, const std::vector<PNode>&, const std::vector<PNode>&, PNode&)> root;
    bool node;
    std::pair<std::int64_t, std::int64_t> window;
    std::vector<Expected> terms;
  };
  const Case cases[] = {
      {"2 x count as a product of one operand",
       [](Graph& g, const std::vector<PNode>& xs, const std::vector<PNode>&, PNode&) {
         // The height 2 sits in the product's constant part, with no operand for it, and has to
         // come out as the coefficient.
         return g.sum({g.op(kind::kProduct, subvalue::kInt, {g.overlap(g.range(0, 10), xs[0])}, 2)});
       },
       true, {0, 10}, {{2, false, false}}},
      {"the count alone, window second",
       [](Graph& g, const std::vector<PNode>& xs, const std::vector<PNode>&, PNode&) {
         // The operands of the intersection are swapped by hand, since the overlap helper puts the
         // window first.
         const PNode x = g.op(kind::kIntervalIntersection, subvalue::kInt, {xs[0], g.range(3, 9)});
         return g.sum({g.op(kind::kCount, subvalue::kInt, {x})});
       },
       true, {3, 9}, {{1, false, false}}},
      {"scalar sum with coefficient -1",
       [](Graph& g, const std::vector<PNode>& xs, const std::vector<PNode>& hs, PNode&) {
         return g.scalar({g.term(hs[0], g.range(0, 10), xs[0])}, {-1});
       },
       true, {0, 10}, {{-1, true, false}}},
      {"a fixed interval as the window",
       [](Graph& g, const std::vector<PNode>& xs, const std::vector<PNode>& hs, PNode&) {
         // With start and end both fixed, this interval describes the same times as range(5, 8),
         // so it can take the role of the window.
         return g.sum({g.term(hs[0], g.interval(5, 5, 8, 8), xs[0])});
       },
       true, {5, 8}, {{1, true, false}}},
      {"a reversed range as the window",
       [](Graph& g, const std::vector<PNode>& xs, const std::vector<PNode>& hs, PNode&) {
         // A range that ends before it starts holds no time. The sum still gets its node, with the
         // window recorded as {1, -1} and not as the written 9 and 4.
         return g.sum({g.term(hs[0], g.range(9, 4), xs[0])});
       },
       true, {1, -1}, {{1, true, false}}},
      {"two windows in one sum",
       [](Graph& g, const std::vector<PNode>& xs, const std::vector<PNode>& hs, PNode&) {
         // The ends differ by one. A sum has one window in the node, so terms on [0, 10) and [0,
         // 11) cannot share it.
         return g.sum({g.term(hs[0], g.range(0, 10), xs[0]), g.term(hs[1], g.range(0, 11), xs[1])});
       },
       false, {0, 0}, {}},
      {"a term that is no overlap",
       [](Graph& g, const std::vector<PNode>& xs, const std::vector<PNode>& hs, PNode&) {
         // The first term alone would be accepted; the bare height next to it makes the whole sum
         // ineligible.
         return g.sum({g.term(hs[0], g.range(0, 10), xs[0]), hs[1]});
       },
       false, {0, 0}, {}},
      {"fun_sum over range(0, 3) with variable heights",
       [](Graph& g, const std::vector<PNode>& xs, const std::vector<PNode>& hs, PNode&) {
         return g.funSum(g.range(0, 3), g.range(0, 10), xs, g.op(kind::kArray, subvalue::kInt, hs));
       },
       true, {0, 10}, {{1, true, false}, {1, true, false}, {1, true, false}}},
      {"fun_sum over range(0, 3) with constant heights",
       [](Graph& g, const std::vector<PNode>& xs, const std::vector<PNode>&, PNode&) {
         // Constant heights need no variable: each one becomes the coefficient of its own term, 4,
         // 5 and 6.
         return g.funSum(g.range(0, 3), g.range(0, 10), xs, g.constArray({4, 5, 6}));
       },
       true, {0, 10}, {{4, false, false}, {5, false, false}, {6, false, false}}},
      {"fun_sum over a set",
       [](Graph& g, const std::vector<PNode>& xs, const std::vector<PNode>&, PNode& collection) {
         // Which elements the set holds is still to be decided, so the tasks are expected as
         // copies keyed by (task, collection, element) and not as the plain tasks.
         collection = g.set(3);
         return g.funSum(collection, g.range(0, 10), xs, PNode());
       },
       true, {0, 10}, {{1, false, true}, {1, false, true}, {1, false, true}}},
      {"fun_sum over range(3, 3)",
       [](Graph& g, const std::vector<PNode>& xs, const std::vector<PNode>&, PNode&) {
         // The range is empty, so the sum has no task to build a node from.
         return g.funSum(g.range(3, 3), g.range(0, 10), xs, PNode());
       },
       false, {0, 0}, {}},
      {"fun_sum over range(-1, 4)",
       [](Graph& g, const std::vector<PNode>& xs, const std::vector<PNode>&, PNode&) {
         // Both ends leave the three-element array: -1 lies below its first index and 3 above its
         // last.
         return g.funSum(g.range(-1, 4), g.range(0, 10), xs, PNode());
       },
       false, {0, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    std::vector<PNode> xs, hs;
    for (int i = 0; i < 3; ++i) {
      xs.push_back(g.interval(0, 20, 0, 30));
      hs.push_back(g.integer(1, 3));
    }
    PNode collection;
    const PNode root = c.root(g, xs, hs, collection);
    SCondenser condenser(g.dag, withBuckets());
    ASSERT_TRUE(condenser.run());
    const auto nodes = bucketNodes(condenser);
    if (!c.node) {
      EXPECT_TRUE(nodes.empty());
      continue;
    }
    ASSERT_EQ(nodes.size(), 1U);
    const CPNodeBucketExpr& n = *nodes[0];
    EXPECT_EQ(n.roots, (std::vector<PNode>{root}));
    EXPECT_EQ(windowsOf(condenser, n), (Windows{c.window}));
    ASSERT_EQ(n.intervals.size(), c.terms.size());
    for (std::size_t i = 0; i < c.terms.size(); ++i) {
      const Expected& e = c.terms[i];
      EXPECT_EQ(n.heights[i].first, e.coefficient) << i;
      EXPECT_EQ(n.heights[i].second >= 0, e.heightVar) << i;
      // The key has to be built the way the recogniser builds it, or the lookup below would ask
      // for a different variable of the same task.
      const VarKey key = e.onCollection ? VarKey(xs[i], collection, static_cast<std::int32_t>(i)) : VarKey(xs[i]);
      ASSERT_TRUE(condenser.hasIntervalVar(key)) << i;
      EXPECT_EQ(n.intervals[i], condenser.findIntervalVar(key)) << i;
    }
  }
}

// Built: windows [0, 10), [5, 5) (empty) and [4, 8) over two tasks of
// heights 2 and 3, the first sum with constant part 7. The empty window's
// sum is the constant 0 and has no bucket record; the others follow the
// tasks once they are fixed. One condenser serves the translation of every
// task's engine model: each translation builds its own expression, none
// lifts a sum.
TEST(SBucketEnergyRecogniser, TheBuiltEnergiesFollowTheTasksInEveryTranslation) {
  Graph g;
  const PNode x = g.interval(0, 10, 0, 20);
  const PNode y = g.interval(0, 10, 0, 20);
  const PNode hx = g.integer(2, 2);
  const PNode hy = g.integer(3, 3);
  // All three sums use the same tasks and heights and differ in window and constant part, which is
  // what puts them into a single node.
  const auto energy = [&](PNode w, std::int64_t k) { return g.sum({g.term(hx, w, x), g.term(hy, w, y)}, k); };
  const PNode first = energy(g.range(0, 10), 7);
  const PNode empty = energy(g.range(5, 5), 0);
  const PNode middle = energy(g.range(4, 8), 0);
  for (const PNode r : {first, empty, middle}) g.dag.setFailableFlag(r.index, false);
  SCondenser condenser(g.dag, withBuckets());
  ASSERT_TRUE(condenser.run());
  ASSERT_EQ(bucketNodes(condenser).size(), 1U);
  for (std::uint32_t i = 0; i < g.dag.nodeCount(); ++i) g.dag.setRestrictionMarks(i, 0);
  for (int copy = 0; copy < 3; ++copy) {
    SCOPED_TRACE("translation " + std::to_string(copy));
    std::unique_ptr<SModel> model = std::make_unique<SModel>();
    SchedulingTranslator translator(nullptr, condenser, model, STranslatorSettings{});
    ASSERT_TRUE(translator.succeeded);
    for (const PNode r : {first, empty, middle}) ASSERT_TRUE(translator.translateNode(r).second);
    EXPECT_EQ(translator.liftedCount, 0);
    ASSERT_EQ(model->bucketEnergies.size(), 1U);
    const auto* expr = static_cast<const SBucketEnergyExpr*>(model->bucketEnergies[0]);
    // Three windows less the empty one.
    EXPECT_EQ(expr->buckets.size(), 2U);
    // The cast yields null when the sum was not given an SIntegerVar, so the pointers are asserted
    // before they are used.
    auto* eFirst = dynamic_cast<SIntegerVar*>(translator.integerVarOf(first));
    auto* eEmpty = dynamic_cast<SIntegerVar*>(translator.integerVarOf(empty));
    auto* eMiddle = dynamic_cast<SIntegerVar*>(translator.integerVarOf(middle));
    ASSERT_NE(eFirst, nullptr);
    ASSERT_NE(eEmpty, nullptr);
    ASSERT_NE(eMiddle, nullptr);
    // The value is already fixed here, before a task is placed and before propagation.
    EXPECT_EQ(eEmpty->getRange(), (SIntRange{0, 0}));
    // Two lookups are needed: the condenser maps the graph node to its variable index, and the
    // translator maps that index to the variable of this engine model.
    SIntervalVar* ex = translator.intervalVarOf(condenser.intervalVarOf(VarKey(x)));
    SIntervalVar* ey = translator.intervalVarOf(condenser.intervalVarOf(VarKey(y)));
    // The model is closed before the ranges are changed, and the flags are tested first so that an
    // inconsistency found on closing is not mistaken for a wrong energy.
    model->close();
    ASSERT_EQ(model->rootFlags & SModel::kRootInconsistent, 0);
    // x = [2, 9), y = [6, 12).
    ex->setStartRange(2, 2);
    ex->setEndRange(9, 9);
    ey->setStartRange(6, 6);
    ey->setEndRange(12, 12);
    model->propagate();
    ASSERT_EQ(model->conflict, nullptr);
    // In [0, 10) x covers 7 times and y, cut at 10, covers 4: 2 * 7 + 3 * 4 = 26, and the constant
    // part 7 makes 33.
    EXPECT_EQ(eFirst->getRange(), (SIntRange{2 * 7 + 3 * 4 + 7, 2 * 7 + 3 * 4 + 7}));
    // In [4, 8) x covers all 4 times and y covers 6 and 7: 2 * 4 + 3 * 2 = 14, with no constant
    // part.
    EXPECT_EQ(eMiddle->getRange(), (SIntRange{2 * 4 + 3 * 2, 2 * 4 + 3 * 2}));
  }
}

}  // namespace sbucket_energy_test
}  // namespace vorlan
