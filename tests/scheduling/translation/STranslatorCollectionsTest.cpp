// The translation of collection unions and intersections: each pair of
// operand classes (set, list, constant integer array) becomes its engine
// set expression, a collection first and a list before a set, over the
// universe the operation gives; two arrays or a float array are left
// untranslated. The size of a collection or an interval (count) and its
// use over unions, intersections and distinct values through the driver.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/constraints/SConstants.h"
#include "presolve/Interval.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SSetVar.h"
#include "scheduling/expressions/collection/SSetAlgebraExprs.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {
namespace stranslator_collections_test {

struct Harness {
  PDag dag;
  SCondenser condenser;
  std::unique_ptr<SModel> slot = std::make_unique<SModel>();
  std::unique_ptr<SchedulingTranslator> translator;

  Harness() { translator = std::make_unique<SchedulingTranslator>(nullptr, condenser, slot, STranslatorSettings{}); }

  SModel& m() { return *slot; }
  SchedulingTranslator& t() { return *translator; }

  PNode list(std::uint32_t n) {
    const PNode node = dag.addNode(kind::kList, subvalue::kInt);
    t().recordNodeObject(node, m().createListVar(n));
    return node;
  }
  PNode set(std::uint32_t n) {
    const PNode node = dag.addNode(kind::kSet, subvalue::kInt);
    t().recordNodeObject(node, m().createSetVar(n));
    return node;
  }
  PNode array(const std::vector<std::int64_t>& values, SubValueType s = subvalue::kInt) {
    const PNode node = dag.addNode(kind::kConstArray, s);
    if (s == subvalue::kFloat) {
      std::vector<double> ds(values.begin(), values.end());
      t().recordNodeObject(node, t().constantDoubleArrayFor(ds));
    } else {
      t().recordNodeObject(node, t().constantIntArrayFor(values));
    }
    return node;
  }
  PNode operation(bool unionForm, PNode a, PNode b) {
    const PNode node = dag.addNode(unionForm ? kind::kUnion : kind::kIntersection, subvalue::kInt);
    node.addOperand(a);
    node.addOperand(b);
    return node;
  }
};

// A graph walked by the driver: nodes that cannot fail, with bounds, and
// the translator's limits those of the scheduling environment unless told.
struct DriverHarness {
  PDag dag;
  SCondenser condenser;
  std::unique_ptr<SModel> slot = std::make_unique<SModel>();
  std::unique_ptr<SchedulingTranslator> translator;

  explicit DriverHarness(std::int64_t setExprsMaxSize = 10000) {
    STranslatorSettings settings;
    settings.setExprsMaxSize = setExprsMaxSize;
    settings.quadraticMaxSize = 10000;
    translator = std::make_unique<SchedulingTranslator>(nullptr, condenser, slot, settings);
  }

  SModel& m() { return *slot; }
  SchedulingTranslator& t() { return *translator; }

  PNode node(NodeKind k, const std::vector<PNode>& operands, DoubleInterval bounds) {
    const PNode n = dag.addNode(k, subvalue::kInt);
    for (const PNode o : operands) n.addOperand(o);
    n.setBounds(bounds);
    dag.setFailableFlag(n.index, false);
    return n;
  }
  // A list or set decision over n values, with its engine variable; its
  // bounds are its element values.
  PNode collection(bool list, std::uint32_t n) {
    const PNode c = node(list ? kind::kList : kind::kSet, {}, {0.0, static_cast<double>(n) - 1.0});
    dynamic_cast<DomainSizeDataSet&>(*c.dataSet()).domainSize = n;
    if (list) {
      t().recordNodeObject(c, m().createListVar(n));
    } else {
      t().recordNodeObject(c, m().createSetVar(n));
    }
    return c;
  }
  PNode array(const std::vector<std::int64_t>& values) {
    const PNode a = dag.addNode(kind::kConstArray, subvalue::kInt);
    dag.setFailableFlag(a.index, false);
    std::int64_t lo = std::numeric_limits<std::int64_t>::max();
    std::int64_t hi = std::numeric_limits<std::int64_t>::min();
    for (const std::int64_t v : values) {
      a.addCoefficient(static_cast<double>(v));
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    a.setBounds({static_cast<double>(lo), static_cast<double>(hi)});
    return a;
  }
  PNode count(PNode x, double hi) { return node(kind::kCount, {x}, {0.0, hi}); }
  // distinct(x, i => A[i]).
  PNode distinct(PNode x, PNode a, double hi) {
    const PNode argument = dag.addNode(kind::kFunArg, subvalue::kInt);
    dag.setFailableFlag(argument.index, false);
    const PNode at = node(kind::kAt, {a, argument}, a.getBounds());
    const PNode f = node(kind::kFunction, {argument, at}, {0.0, 0.0});
    return node(kind::kFunDistinct, {x, f}, {0.0, hi});
  }
};

SSetVar* setResult(SchedulingTranslator& t, PNode n) { return t.hasNodeObject(n) ? t.setVarOf(n) : nullptr; }

}  // namespace stranslator_collections_test

using stranslator_collections_test::DriverHarness;
using stranslator_collections_test::Harness;

TEST(STranslatorCollectionsTest, EachOperandPairBuildsItsSetExpression) {
  enum Op { Set5, Set8, List5, List3, Array };
  struct Case {
    Op a, b;
    bool unionForm;
    int kind;  // the expression's kind code
    std::uint32_t universe;
  };
  // The array holds 2, 7, 2 and -1: k = 8.
  const std::vector<Case> cases{
      {Set5, Set8, true, 5, 8},    {Set5, Set8, false, 2, 5},   {List5, List3, true, 6, 5},
      {List5, List3, false, 3, 3}, {Set8, List5, true, 7, 8},   {List5, Set8, false, 4, 5},
      {Set5, Array, false, 8, 5},  {Array, Set5, true, 10, 8},  {Array, List3, false, 9, 3},
      {List3, Array, true, 11, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b) + (c.unionForm ? " union" : " intersection"));
    Harness h;
    auto make = [&](Op o) {
      switch (o) {
        case Set5:
          return h.set(5);
        case Set8:
          return h.set(8);
        case List5:
          return h.list(5);
        case List3:
          return h.list(3);
        default:
          return h.array({2, 7, 2, -1});
      }
    };
    const PNode a = make(c.a);
    const PNode b = make(c.b);
    const PNode n = h.operation(c.unionForm, a, b);
    ASSERT_TRUE(h.t().buildNode(n));
    SSetVar* r = h.t().setVarOf(n);
    ASSERT_NE(r, nullptr);
    auto* e = dynamic_cast<SSetExpr*>(r->definingExpression());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->exprKind(), c.kind);
    EXPECT_EQ(r->universeSize(), c.universe);
  }
}

TEST(STranslatorCollectionsTest, ArrayPairsAndFloatArraysAreNotTranslated) {
  Harness h;
  EXPECT_FALSE(h.t().buildNode(h.operation(true, h.array({1, 2}), h.array({3}))));
  EXPECT_FALSE(h.t().buildNode(h.operation(false, h.set(4), h.array({1, 2}, subvalue::kFloat))));
}

TEST(STranslatorCollectionsTest, NonPositiveArrayGivesOneElement) {
  Harness h;
  const PNode n = h.operation(true, h.list(0), h.array({0, -3}));
  ASSERT_TRUE(h.t().buildNode(n));
  SSetVar* r = h.t().setVarOf(n);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->universeSize(), 1u);
}

// count of an open list or set is the collection's own size variable, the
// same one for every reader; of a decided one, the constant size; of an
// interval, its length with 0 when absent; an array has no count here.
TEST(STranslatorCollectionsTest, CountIsTheSizeOfTheCollectionOrTheLength) {
  Harness h;
  for (const bool list : {false, true}) {
    SCOPED_TRACE(list ? "list" : "set");
    const PNode c = list ? h.list(4) : h.set(4);
    const PNode n = h.dag.addNode(kind::kCount, subvalue::kInt);
    n.addOperand(c);
    ASSERT_TRUE(h.t().buildNode(n));
    SIntegerVar* size = list ? h.t().listVarOf(c)->countVar() : h.t().setVarOf(c)->countVar();
    EXPECT_EQ(h.t().engineObjectOf(n), size);
    EXPECT_EQ(size->getMin(), 0);
    EXPECT_EQ(size->getMax(), 4);
  }
  {
    // A set over no element is decided: its size is the constant 0.
    const PNode n = h.dag.addNode(kind::kCount, subvalue::kInt);
    n.addOperand(h.set(0));
    ASSERT_TRUE(h.t().buildNode(n));
    auto* size = dynamic_cast<SIntegerVar*>(h.t().engineObjectOf(n));
    ASSERT_NE(size, nullptr);
    EXPECT_TRUE(size->isPresent());
    EXPECT_EQ(size->getMin(), 0);
    EXPECT_EQ(size->getMax(), 0);
  }
  for (const bool absent : {false, true}) {
    SCOPED_TRACE(absent ? "absent interval" : "optional interval");
    Harness g;
    SIntervalVar* a = g.m().createIntervalVar(true, 0, 20, 0, 30, 2, 5);
    const PNode interval = g.dag.addNode(kind::kInterval, subvalue::kInt);
    g.t().recordNodeObject(interval, a);
    const PNode n = g.dag.addNode(kind::kCount, subvalue::kInt);
    n.addOperand(interval);
    ASSERT_TRUE(g.t().buildNode(n));
    auto* length = dynamic_cast<SIntegerVar*>(g.t().engineObjectOf(n));
    ASSERT_NE(length, nullptr);
    if (absent) a->setAbsent();
    g.m().close();
    ASSERT_EQ(g.m().conflict, nullptr);
    EXPECT_TRUE(length->isPresent());
    if (absent) {
      EXPECT_EQ(length->getMin(), 0);
      EXPECT_EQ(length->getMax(), 0);
    } else {
      EXPECT_EQ(length->getMin(), 0);
      EXPECT_EQ(length->getMax(), 5);
    }
  }
  const PNode n = h.dag.addNode(kind::kCount, subvalue::kInt);
  n.addOperand(h.array({1, 2}));
  EXPECT_FALSE(h.t().buildNode(n));
}

// Through the driver, count(union(...)) and count(intersection(...)) reach
// the engine without lifting when the node's element bounds lie within
// [0, setExprsMaxSize]; bounds past the limit refuse the operation and the
// count is lifted.
TEST(STranslatorCollectionsTest, CountOfUnionAndIntersectionIsNotLifted) {
  struct Case {
    bool unionForm;
    bool firstList, secondList;
    double boundsHi;
    std::int64_t cap;
    bool translated;
    std::uint32_t universe;
  };
  const std::vector<Case> cases = {
      {true, false, false, 7, 10000, true, 8},  {false, false, false, 4, 10000, true, 5},
      {true, true, false, 7, 10000, true, 8},   {false, true, true, 4, 10000, true, 5},
      {true, false, false, 12, 10, false, 0},   {true, false, false, 12, 12, true, 8},
      {false, false, true, 4, -1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.unionForm ? "union" : "intersection") + (c.firstList ? " list" : " set") +
                 (c.secondList ? " list" : " set") + " bounds [0, " + std::to_string(c.boundsHi) + "] cap " +
                 std::to_string(c.cap));
    DriverHarness h(c.cap);
    const PNode a = h.collection(c.firstList, 5);
    const PNode b = h.collection(c.secondList, 8);
    const PNode op = h.node(c.unionForm ? kind::kUnion : kind::kIntersection, {a, b}, {0.0, c.boundsHi});
    const PNode count = h.count(op, 8);
    const std::pair<SObject*, bool> built = h.t().translateNode(count);
    ASSERT_TRUE(built.second);
    if (!c.translated) {
      EXPECT_EQ(h.t().liftedCount, 1);
      EXPECT_FALSE(h.t().hasNodeObject(op));
      continue;
    }
    EXPECT_EQ(h.t().liftedCount, 0);
    SSetVar* r = stranslator_collections_test::setResult(h.t(), op);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->universeSize(), c.universe);
    ASSERT_NE(r->definingExpression(), nullptr);
    const bool isUnion = dynamic_cast<SSetUnionCollectionsExpr<SSetVar, SSetVar>*>(r->definingExpression()) != nullptr ||
                         dynamic_cast<SSetUnionCollectionsExpr<SListVar, SSetVar>*>(r->definingExpression()) != nullptr ||
                         dynamic_cast<SSetUnionCollectionsExpr<SListVar, SListVar>*>(r->definingExpression()) != nullptr;
    EXPECT_EQ(isUnion, c.unionForm);
    EXPECT_EQ(built.first, r->countVar());
  }
}

// count(distinct(x, i => A[i])) over a set or a list: the distinct values
// become the engine's distinct expression and the count its result's size,
// nothing lifted; a negative value refuses the distinct expression and only
// the count is lifted.
TEST(STranslatorCollectionsTest, CountOfDistinctValuesIsNotLifted) {
  struct Case {
    std::vector<std::int64_t> values;
    bool translated;
  };
  const std::vector<Case> cases = {{{2, 2, 5}, true}, {{0, 1, 0}, true}, {{-1, 2, 3}, false}};
  for (const Case& c : cases) {
    for (const bool list : {false, true}) {
      SCOPED_TRACE(std::string(list ? "list" : "set") + " values " + std::to_string(c.values[0]) + " ...");
      DriverHarness h;
      const PNode x = h.collection(list, 3);
      const PNode d = h.distinct(x, h.array(c.values), 5);
      const PNode count = h.count(d, 3);
      const std::pair<SObject*, bool> built = h.t().translateNode(count);
      ASSERT_TRUE(built.second);
      if (!c.translated) {
        EXPECT_EQ(h.t().liftedCount, 1);
        EXPECT_FALSE(h.t().hasNodeObject(d));
        continue;
      }
      EXPECT_EQ(h.t().liftedCount, 0);
      SSetVar* r = stranslator_collections_test::setResult(h.t(), d);
      ASSERT_NE(r, nullptr);
      const bool distinct = list ? dynamic_cast<SSetDistinctExpr<SListVar>*>(r->definingExpression()) != nullptr
                                 : dynamic_cast<SSetDistinctExpr<SSetVar>*>(r->definingExpression()) != nullptr;
      EXPECT_TRUE(distinct);
      EXPECT_EQ(built.first, r->countVar());
    }
  }
}

// The count sums the presolve writes beside a partition of the universe,
// sum(count(L_k)) == n, reach the engine as a posted equality over the
// lists' size variables: nothing is lifted.
TEST(STranslatorCollectionsTest, CountSumOfAPartitionIsPosted) {
  DriverHarness h;
  const PNode l0 = h.collection(true, 4);
  const PNode l1 = h.collection(true, 4);
  const PNode sum = h.node(kind::kSum, {h.count(l0, 4), h.count(l1, 4)}, {0.0, 8.0});
  const PNode eq = h.node(kind::kEq, {sum, h.dag.addIntConstant(4)}, {1.0, 1.0});
  const std::pair<SObject*, bool> built = h.t().translateNode(eq);
  ASSERT_TRUE(built.second);
  EXPECT_EQ(h.t().liftedCount, 0);
  SListVar* a = h.t().listVarOf(l0);
  SListVar* b = h.t().listVarOf(l1);
  h.m().close();
  ASSERT_EQ(h.m().conflict, nullptr);
  // Three elements required in the first list leave at most one for the
  // second.
  h.m().setFlag(SModel::kSuspended);
  for (std::uint32_t e = 0; e < 3; ++e) a->require(e);
  h.m().clearFlag(SModel::kSuspended);
  h.m().propagate();
  ASSERT_EQ(h.m().conflict, nullptr);
  EXPECT_EQ(b->countVar()->getMax(), 1);
}

}  // namespace vorlan
