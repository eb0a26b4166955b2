// The translation of collection unions and intersections: each pair of
// operand classes (set, list, constant integer array) becomes its engine
// set expression, a collection first and a list before a set, over the
// universe the operation gives; two arrays or a float array are left
// untranslated.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/SListVar.h"
#include "scheduling/engine/SModel.h"
#include "scheduling/engine/SSetVar.h"
#include "scheduling/expressions/SSetAlgebraExprs.h"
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

}  // namespace stranslator_collections_test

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

}  // namespace vorlan
