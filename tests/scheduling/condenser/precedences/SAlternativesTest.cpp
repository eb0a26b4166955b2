// The alternative recognisers: membership sums equal to a presence (or a
// multiple of it), fixed, equal to an integer or left as an expression, and
// partition or disjoint families, each giving one alternative node per
// master and value over the membership copies of the master; the declined
// variants leave the model alone; the built constraint propagates.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "scheduling/condenser/precedences/SAlternatives.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/condenser/SCondenserTestGraph.h"
#include "scheduling/condenser/precedences/SImplications.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {
namespace salternatives_test {

using Graph = condenser_test::LiteralGraph;
using VarKey = SCondenser::VarKey;

std::vector<const CPNodeAlternativeCt*> alternativeNodes(const SCondenser& condenser) {
  std::vector<const CPNodeAlternativeCt*> nodes;
  for (const std::unique_ptr<SCondenser::CPNode>& n : condenser.cpNodes) {
    if (const auto* a = dynamic_cast<const CPNodeAlternativeCt*>(n.get())) nodes.push_back(a);
  }
  return nodes;
}

PNode membershipSum(Graph& g, const std::vector<PNode>& collections, std::int64_t c, double constant = 0.0) {
  std::vector<PNode> terms;
  for (const PNode l : collections) terms.push_back(g.contains(l, c));
  const PNode s = g.integer(kind::kSum, terms, constant);
  s.setBounds({constant, constant + static_cast<double>(collections.size())});
  return s;
}

// sum(contains(L_k, 3)) == f * presence(x) over three lists, the second
// excluding 3: a factor f >= 1 gives one node of cardinality f over the two
// other lists' copies; 0 or a negative factor leaves the model unchanged.
TEST(SAlternativesTest, MembershipSumEqualToAPresence) {
  for (const std::int64_t factor : {1, 2, 0, -1}) {
    Graph g;
    const PNode x = g.interval();
    const std::vector<PNode> lists = {g.collection(kind::kList, 5), g.collectionWithout(kind::kList, 5, {3}),
                                      g.collection(kind::kList, 5)};
    const PNode sum = membershipSum(g, lists, 3);
    const PNode p = g.presence(x);
    const PNode right = factor == 1 ? p : g.integer(kind::kProduct, {p}, static_cast<double>(factor));
    const PNode root = g.constraint(g.boolean(kind::kEq, {sum, right}));
    SCondenser condenser(g.dag, {});
    ASSERT_TRUE(condenser.run());
    const auto nodes = alternativeNodes(condenser);
    if (factor < 1) {
      EXPECT_TRUE(nodes.empty()) << factor;
      EXPECT_FALSE(condenser.isCondensed(root)) << factor;
      EXPECT_FALSE(condenser.isCondensed(sum)) << factor;
      continue;
    }
    ASSERT_EQ(nodes.size(), 1u) << factor;
    const CPNodeAlternativeCt& n = *nodes[0];
    EXPECT_EQ(n.kind(), 17);
    EXPECT_EQ(n.toString(condenser), "alternative");
    EXPECT_EQ(n.cardinality, factor);
    EXPECT_EQ(n.countVar, -1);
    EXPECT_TRUE(n.defined.empty());
    EXPECT_EQ(n.master, condenser.intervalVarOf(VarKey(x)));
    ASSERT_EQ(n.alternatives.size(), 2u);
    EXPECT_EQ(n.alternatives[0], condenser.intervalVarOf(VarKey(x, lists[0], 3)));
    EXPECT_EQ(n.alternatives[1], condenser.intervalVarOf(VarKey(x, lists[2], 3)));
    for (const std::uint32_t a : n.alternatives) {
      EXPECT_NE(condenser.intervalVars[a].flags & SCondenser::kNodeLinkExpressed, 0);
    }
    EXPECT_EQ(n.read, (std::vector<PNode>{x, x, x}));
    EXPECT_TRUE(condenser.isCondensed(root));
    EXPECT_TRUE(condenser.isCondensed(sum));
    EXPECT_EQ(condenser.alternativeNodes.size(), 1u);
  }
}

// The sum's range against the cardinality: below it the master is absent,
// above 0 it is present, both make it inconsistent; with every list
// excluding the value the node has no alternative.
TEST(SAlternativesTest, SumRangesDecideTheMaster) {
  struct Case {
    double lo, hi;
    bool everyListExcludes;
    bool present, absent, consistent;
  };
  const Case cases[] = {
      {0, 2, false, false, false, true}, {0, 0, false, false, true, true}, {1, 2, false, true, false, true},
      {1, 0.5, false, true, true, false}, {0, 2, true, false, false, true},
  };
  for (const Case& c : cases) {
    Graph g;
    const PNode x = g.interval();
    const std::vector<std::int64_t> out = c.everyListExcludes ? std::vector<std::int64_t>{2} : std::vector<std::int64_t>{};
    const std::vector<PNode> lists = {g.collectionWithout(kind::kSet, 4, out), g.collectionWithout(kind::kSet, 4, out)};
    const PNode sum = membershipSum(g, lists, 2);
    // An upper bound below the lower one reads as an empty range [1, -1].
    sum.setBounds({c.lo, c.hi < c.lo ? -1.0 : c.hi});
    if (c.hi < c.lo) sum.setBounds({1, 0});
    g.constraint(g.boolean(kind::kEq, {g.presence(x), sum}));
    SCondenser condenser(g.dag, {});
    ASSERT_TRUE(condenser.run());
    const auto nodes = alternativeNodes(condenser);
    ASSERT_EQ(nodes.size(), 1u);
    const SCondenser::IntervalVar& m = condenser.intervalVars[nodes[0]->master];
    SCOPED_TRACE(m.toString(condenser, true));
    EXPECT_EQ(m.present != 0, c.present);
    EXPECT_EQ(m.absent != 0, c.absent);
    EXPECT_EQ(m.consistent != 0, c.consistent);
    EXPECT_EQ(nodes[0]->alternatives.size(), c.everyListExcludes ? 0u : 2u);
  }
}

// A condenser whose variables exist, as a run makes them before its passes.
struct Prepared {
  Graph g;
  std::unique_ptr<SCondenser> condenser;

  void prepare() {
    condenser = std::make_unique<SCondenser>(g.dag, SCondenser::RunSettings{});
    for (std::uint32_t i = 0; i < g.dag.nodeCount(); ++i) {
      const PNode n = g.dag.node(i);
      if (n.type() == kind::kInterval) condenser->createIntervalVar(VarKey(n));
      if (n.type() == kind::kList) condenser->createListVar(n);
      if (n.type() == kind::kSet) condenser->createSetVar(n);
      if (n.type() == kind::kInteger || n.type() == kind::kBoolean) condenser->createIntegerVar(VarKey(n));
    }
  }
  // The membership copy an earlier pass would have made.
  std::uint32_t tie(PNode x, PNode l, std::int32_t c) { return condenser->intervalVarOf(VarKey(x, l, c)); }
};

// A fixed sum of memberships takes its masters from the copies tied to its
// value: h = value - constant part alternatives each; none tied, or h < 1,
// leaves the sum alone; two masters give two nodes in index order.
TEST(SAlternativesTest, FixedSumsOverTiedValues) {
  struct Case {
    const char* name;
    double value;
    double constant;
    int masters;  // intervals tied to (L_0, 1)
    std::int64_t cardinality;
  };
  const Case cases[] = {
      {"one of two", 1, 0, 1, 1}, {"two of three", 3, 1, 1, 2}, {"two masters", 1, 0, 2, 1},
      {"nothing tied", 1, 0, 0, 0}, {"value equals the constant", 1, 1, 1, 0},
  };
  for (const Case& c : cases) {
    Prepared p;
    Graph& g = p.g;
    const PNode x = g.interval();
    const PNode y = g.interval();
    const std::vector<PNode> sets = {g.collection(kind::kSet, 3), g.collection(kind::kSet, 3),
                                     g.collection(kind::kSet, 3)};
    const PNode sum = membershipSum(g, sets, 1, c.constant);
    sum.setBounds({c.value, c.value});
    p.prepare();
    // y before x so that the masters' order is not the order of the ties.
    if (c.masters >= 2) p.tie(y, sets[0], 1);
    if (c.masters >= 1) p.tie(x, sets[0], 1);
    p.condenser->detectFixedSumAlternatives();
    const auto nodes = alternativeNodes(*p.condenser);
    const bool made = c.masters > 0 && c.cardinality >= 1;
    EXPECT_EQ(p.condenser->isCondensed(sum), made) << c.name;
    if (!made) {
      EXPECT_TRUE(nodes.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(nodes.size(), static_cast<std::size_t>(c.masters)) << c.name;
    for (std::size_t k = 0; k < nodes.size(); ++k) {
      EXPECT_EQ(nodes[k]->cardinality, c.cardinality) << c.name;
      EXPECT_EQ(nodes[k]->alternatives.size(), 3u) << c.name;
      if (k > 0) {
        EXPECT_LT(nodes[k - 1]->master, nodes[k]->master) << c.name;
      }
    }
  }
}

// sum(contains(S_k, 0)) + 2 == y: the count y - 2 over y's variable, whose
// range is narrowed to the sum's; a sum that may only be read, not
// required, becomes the expression form defining the sum.
TEST(SAlternativesTest, EqualSumsAndSumExpressions) {
  {
    Prepared p;
    Graph& g = p.g;
    const PNode x = g.interval();
    const std::vector<PNode> sets = {g.collection(kind::kSet, 2), g.collection(kind::kSet, 2)};
    const PNode sum = membershipSum(g, sets, 0, 2.0);
    const PNode y = g.dag.addNode(kind::kInteger, subvalue::kInt);
    y.setBounds({-10, 10});
    const PNode root = g.constraint(g.boolean(kind::kEq, {sum, y}));
    p.prepare();
    p.tie(x, sets[1], 0);
    p.condenser->detectEqualSumAlternatives();
    const auto nodes = alternativeNodes(*p.condenser);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0]->cardinality, -2);
    ASSERT_GE(nodes[0]->countVar, 0);
    const SCondenser::IntegerVar& w = p.condenser->integerVars[static_cast<std::size_t>(nodes[0]->countVar)];
    EXPECT_EQ(w.key.node, y);
    EXPECT_EQ(w.valueRange, (Int64Interval{2, 4}));
    EXPECT_TRUE(p.condenser->isCondensed(root));
    EXPECT_TRUE(p.condenser->isCondensed(sum));
    EXPECT_EQ(nodes[0]->read.back(), y);
  }
  for (const bool failable : {false, true}) {
    Prepared p;
    Graph& g = p.g;
    const PNode x = g.interval();
    const std::vector<PNode> sets = {g.collection(kind::kSet, 2), g.collection(kind::kSet, 2)};
    const PNode sum = membershipSum(g, sets, 1, 5.0);
    sum.setFailable(failable);
    p.prepare();
    p.tie(x, sets[0], 1);
    p.condenser->detectSumExpressionAlternatives();
    const auto nodes = alternativeNodes(*p.condenser);
    EXPECT_FALSE(p.condenser->isCondensed(sum));
    if (failable) {
      EXPECT_TRUE(nodes.empty());
      continue;
    }
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0]->cardinality, 5);
    EXPECT_EQ(nodes[0]->defined, (std::vector<PNode>{sum}));
  }
}

// partition(F): one node per value, cardinality 1; a value without a tied
// interval keeps the partition (the other values' nodes stay). A master
// that may be absent also keeps it unless every alternative is surely there.
TEST(SAlternativesTest, PartitionFamilies) {
  for (const bool allTied : {true, false}) {
    Prepared p;
    Graph& g = p.g;
    std::vector<PNode> ops = {g.presentInterval(), g.presentInterval(), g.presentInterval()};
    const std::vector<PNode> lists = {g.collection(kind::kList, 3), g.collectionWithout(kind::kList, 3, {0})};
    const PNode f = g.family(lists, 3);
    const PNode root = g.constraint(g.boolean(kind::kPartition, {f}));
    p.prepare();
    for (std::int32_t j = 0; j < (allTied ? 3 : 2); ++j) p.tie(ops[static_cast<std::size_t>(j)], lists[0], j);
    p.condenser->detectFamilyAlternatives();
    const auto nodes = alternativeNodes(*p.condenser);
    ASSERT_EQ(nodes.size(), allTied ? 3u : 2u);
    EXPECT_EQ(p.condenser->isCondensed(root), allTied);
    // Value 0 is out of the second list: one alternative.
    EXPECT_EQ(nodes[0]->alternatives.size(), 1u);
    EXPECT_EQ(nodes[1]->alternatives.size(), 2u);
    for (const CPNodeAlternativeCt* n : nodes) EXPECT_EQ(n->cardinality, 1);
  }
  {
    Prepared p;
    Graph& g = p.g;
    const PNode x = g.interval();
    const std::vector<PNode> lists = {g.collection(kind::kList, 1), g.collection(kind::kList, 1)};
    const PNode root = g.constraint(g.boolean(kind::kPartition, {g.family(lists, 1)}));
    p.prepare();
    p.tie(x, lists[0], 0);
    p.condenser->detectFamilyAlternatives();
    EXPECT_EQ(alternativeNodes(*p.condenser).size(), 1u);
    EXPECT_FALSE(p.condenser->isCondensed(root));
  }
}

// disjoint(F): only masters whose presence is equivalent to the family's
// membership get nodes, and the implication nodes of those equivalences
// become ignored.
TEST(SAlternativesTest, DisjointFamilies) {
  Prepared p;
  Graph& g = p.g;
  const PNode x = g.interval();
  const PNode y = g.interval();
  const std::vector<PNode> sets = {g.collection(kind::kSet, 2), g.collection(kind::kSet, 2)};
  const PNode f = g.family(sets, 2);
  const PNode member = g.boolean(kind::kFamilyContains, {f, g.constant(0)});
  g.constraint(g.boolean(kind::kEq, {member, g.presence(x)}));
  const PNode root = g.constraint(g.boolean(kind::kDisjoint, {f}));
  p.prepare();
  p.condenser->detectImplications();
  ASSERT_TRUE(p.condenser->logNet.solve());
  p.tie(x, sets[0], 0);
  p.tie(y, sets[1], 1);  // y's presence says nothing of the family
  p.condenser->detectFamilyAlternatives();
  const auto nodes = alternativeNodes(*p.condenser);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0]->master, p.condenser->intervalVarOf(VarKey(x)));
  EXPECT_EQ(nodes[0]->alternatives.size(), 2u);
  const auto it = p.condenser->implicationTable.find({f.index, 0, x.index});
  ASSERT_NE(it, p.condenser->implicationTable.end());
  EXPECT_TRUE(it->second->skip());
  EXPECT_NE(it->second->toString(*p.condenser).find(" -- ignored"), std::string::npos);
  // Value 1 has no master equivalent to it: the family stays.
  EXPECT_FALSE(p.condenser->isCondensed(root));
}

// The built alternative: with the master present and one copy's
// membership ruled out, the other copy is present, and its list holds the
// value.
TEST(SAlternativesTest, TheBuiltAlternativePropagates) {
  Graph g;
  const PNode x = g.interval();
  const std::vector<PNode> sets = {g.collection(kind::kSet, 3), g.collection(kind::kSet, 3)};
  const PNode sum = membershipSum(g, sets, 2);
  g.constraint(g.boolean(kind::kEq, {sum, g.presence(x)}));
  SCondenser condenser(g.dag, {});
  ASSERT_TRUE(condenser.run());
  const auto nodes = alternativeNodes(condenser);
  ASSERT_EQ(nodes.size(), 1u);
  std::unique_ptr<SModel> model = std::make_unique<SModel>();
  for (std::uint32_t i = 0; i < g.dag.nodeCount(); ++i) g.dag.setRestrictionMarks(i, 0);
  SchedulingTranslator translator(nullptr, condenser, model, STranslatorSettings{});
  ASSERT_TRUE(translator.succeeded);
  EXPECT_EQ(model->alternatives.size(), 1u);
  SIntervalVar* master = translator.intervalVarOf(nodes[0]->master);
  SIntervalVar* first = translator.intervalVarOf(nodes[0]->alternatives[0]);
  SIntervalVar* second = translator.intervalVarOf(nodes[0]->alternatives[1]);
  model->close();
  ASSERT_EQ(model->rootFlags & SModel::kRootInconsistent, 0);
  master->setPresent();
  first->setAbsent();
  model->propagate();
  EXPECT_TRUE(second->isPresent());
}

}  // namespace salternatives_test
}  // namespace vorlan
