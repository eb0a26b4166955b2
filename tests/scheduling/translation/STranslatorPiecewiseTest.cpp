// The translation of piecewise nodes: the engine expression over an integer
// or a float argument, required present; equal breakpoint and value lists
// share one engine function; a fixed argument gives the constant; lists the
// engine function refuses leave the node untranslated with nothing
// interned.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/float/SFloatPiecewiseExpr.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {
namespace stranslator_piecewise_test {

// A graph, an empty condenser and a translator over a fresh engine model;
// decisions are graph nodes recorded with engine variables made here.
struct Harness {
  PDag dag;
  SCondenser condenser;
  std::unique_ptr<SModel> slot = std::make_unique<SModel>();
  std::unique_ptr<SchedulingTranslator> translator;

  Harness() { translator = std::make_unique<SchedulingTranslator>(nullptr, condenser, slot, STranslatorSettings{}); }

  SModel& m() { return *slot; }
  SchedulingTranslator& t() { return *translator; }

  PNode intDecision(std::int64_t lo, std::int64_t hi) {
    const PNode n = dag.addNode(kind::kInteger, subvalue::kInt);
    dag.setBoundColumns(n.index, static_cast<double>(lo), static_cast<double>(hi));
    t().recordNodeObject(n, m().createIntegerVar(false, lo, hi));
    return n;
  }
  PNode floatDecision(double lo, double hi) {
    const PNode n = dag.addNode(kind::kFloat, subvalue::kFloat);
    dag.setBoundColumns(n.index, lo, hi);
    t().recordNodeObject(n, m().createFloatVar(false, lo, hi));
    return n;
  }
  PNode array(const std::vector<double>& values) {
    const PNode a = dag.addNode(kind::kConstArray, subvalue::kFloat);
    for (const double v : values) a.addCoefficient(v);
    return a;
  }
  PNode piecewise(const std::vector<double>& xs, const std::vector<double>& ys, PNode x) {
    const PNode w = dag.addNode(kind::kPiecewise, subvalue::kFloat);
    w.addOperand(array(xs));
    w.addOperand(array(ys));
    w.addOperand(x);
    return w;
  }
};

}  // namespace stranslator_piecewise_test

TEST(STranslatorPiecewiseTest, IntegerAndFloatArgumentsGiveTheirExpressionRequiredPresent) {
  using stranslator_piecewise_test::Harness;
  Harness h;
  const PNode wi = h.piecewise({0, 10, 20}, {0, 100, 0}, h.intDecision(0, 30));
  const PNode wf = h.piecewise({0, 10, 20}, {0, 100, 0}, h.floatDecision(-5, 15));
  SFloatVar* yi = h.t().translatePiecewise(wi);
  SFloatVar* yf = h.t().translatePiecewise(wf);
  ASSERT_NE(yi, nullptr);
  ASSERT_NE(yf, nullptr);
  const auto* ei = dynamic_cast<SFloatAtPiecewiseExpr<SIntegerVar>*>(yi->definingExpression());
  const auto* ef = dynamic_cast<SFloatAtPiecewiseExpr<SFloatVar>*>(yf->definingExpression());
  ASSERT_NE(ei, nullptr);
  ASSERT_NE(ef, nullptr);
  EXPECT_TRUE(yi->isPresent());
  EXPECT_TRUE(yf->isPresent());
  // Equal lists share one engine function.
  EXPECT_EQ(ei->f, ef->f);
  EXPECT_EQ(h.t().enginePiecewises().size(), 1u);
  EXPECT_EQ(h.condenser.piecewiseTables().entries().size(), 1u);
  // Another function gets its own entry.
  ASSERT_NE(h.t().translatePiecewise(h.piecewise({0, 5}, {1, 2}, h.intDecision(0, 5))), nullptr);
  EXPECT_EQ(h.t().enginePiecewises().size(), 2u);
}

TEST(STranslatorPiecewiseTest, AFixedArgumentGivesTheValue) {
  using stranslator_piecewise_test::Harness;
  Harness h;
  SFloatVar* y = h.t().translatePiecewise(h.piecewise({0, 10, 20}, {0, 100, 0}, h.intDecision(15, 15)));
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(y->getRange(), (SFloatRange{50, 50}));
}

TEST(STranslatorPiecewiseTest, ListsTheFunctionRefusesAreNotTranslated) {
  using stranslator_piecewise_test::Harness;
  struct Case {
    std::vector<double> xs, ys;
  };
  const Case cases[] = {{{10, 0}, {1, 2}}, {{0, 1, 2}, {1, 2}}, {{0}, {1}}};
  for (const Case& c : cases) {
    Harness h;
    EXPECT_EQ(h.t().translatePiecewise(h.piecewise(c.xs, c.ys, h.intDecision(0, 5))), nullptr);
    EXPECT_TRUE(h.condenser.piecewiseTables().entries().empty());
    EXPECT_TRUE(h.t().enginePiecewises().empty());
  }
}

}  // namespace vorlan
