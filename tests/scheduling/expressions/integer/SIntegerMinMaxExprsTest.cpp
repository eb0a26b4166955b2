#include "scheduling/expressions/integer/SIntegerMinMaxExprs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntegerViews.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"
#include "scheduling/expressions/integer/SIntegerBruteForceSupport.h"

namespace vorlan {

namespace sminmaxtest {

enum class Shape { MinCst, MaxCst, ModCst, Min, Max, Mod };

std::int64_t truncatedRemainder(std::int64_t p, std::int64_t d) { return p % d; }

sbrute::Evaluation evaluateShape(Shape shape, std::int64_t c, const sbrute::Assignment& a) {
  using R = std::optional<std::int64_t>;
  const bool unary = shape == Shape::MinCst || shape == Shape::MaxCst || shape == Shape::ModCst;
  if (unary) {
    if (shape == Shape::ModCst && c == 0) {
      if (a[0].has_value()) return std::nullopt;
      return R{};
    }
    if (!a[0].has_value()) return R{};
    const std::int64_t x = *a[0];
    if (shape == Shape::MinCst) return R{std::min(c, x)};
    if (shape == Shape::MaxCst) return R{std::max(c, x)};
    return R{truncatedRemainder(x, c < 0 ? -c : c)};
  }
  if (!a[0].has_value() || !a[1].has_value()) return R{};
  const std::int64_t x = *a[0], y = *a[1];
  if (shape == Shape::Min) return R{std::min(x, y)};
  if (shape == Shape::Max) return R{std::max(x, y)};
  if (y == 0) return std::nullopt;
  return R{truncatedRemainder(x, y)};
}

SIntegerRangeExpr* buildShape(SModel& model, Shape shape, std::int64_t c, const std::vector<SIntegerVar*>& v) {
  SIntegerRangeExpr* e = nullptr;
  switch (shape) {
    case Shape::MinCst: e = model.create<SIntegerMinCstExpr>(v[0], c); break;
    case Shape::MaxCst: e = model.create<SIntegerMaxCstExpr>(v[0], c); break;
    case Shape::ModCst: e = model.create<SIntegerModuloCstExpr>(v[0], c); break;
    case Shape::Min: e = model.create<SIntegerBinaryMinExpr>(v[0], v[1]); break;
    case Shape::Max: e = model.create<SIntegerBinaryMaxExpr>(v[0], v[1]); break;
    case Shape::Mod: e = model.create<SIntegerBinaryModuloExpr>(v[0], v[1]); break;
  }
  model.addExpression(e);
  return e;
}

// Random instances of one shape; the propagated domains cover the
// enumerated support, and match it when exact.
void runMinMaxBruteForce(Shape shape, bool exact, unsigned seed) {
  std::mt19937 rng(seed);
  for (int trial = 0; trial < 400; ++trial) {
    SModel model;
    const bool unary = shape == Shape::MinCst || shape == Shape::MaxCst || shape == Shape::ModCst;
    std::vector<sbrute::Domain> doms;
    doms.push_back(sbrute::randomDomain(rng));
    if (!unary) doms.push_back(sbrute::randomDomain(rng));
    const std::int64_t c = static_cast<std::int64_t>(rng() % 13) - 6;
    std::vector<SIntegerVar*> vars;
    for (const sbrute::Domain& d : doms) vars.push_back(sbrute::makeVar(model, d));
    std::ostringstream log;
    log << "trial " << trial << " c=" << c;
    for (const sbrute::Domain& d : doms) log << " " << d.text();
    SIntegerRangeExpr* e = buildShape(model, shape, c, vars);
    sbrute::Domain rdom;
    if (rng() % 2 == 0) {
      log << " result:" << sbrute::narrowRandomly(rng, e->result, rdom);
    }
    // Construction may already have narrowed the operands (a remainder by 0).
    for (std::size_t k = 0; k < vars.size(); ++k) {
      if (vars[k]->isAbsent()) doms[k].canBePresent = false;
    }
    bool ok = stest::postExpressions(model);
    auto check = [&](const std::string& when) {
      const auto supports =
          sbrute::enumerateSupport(doms, rdom, [&](const sbrute::Assignment& a) { return evaluateShape(shape, c, a); });
      const std::string where = log.str() + " " + when;
      if (!ok) {
        EXPECT_TRUE(sbrute::supportEmpty(supports)) << where << ": conflict on a feasible instance";
        return false;
      }
      if (sbrute::supportEmpty(supports)) {
        EXPECT_FALSE(exact) << where << ": no conflict on an infeasible instance";
        return false;
      }
      for (std::size_t k = 0; k < vars.size(); ++k) sbrute::expectCovers(vars[k], supports[k], exact, where);
      sbrute::expectCovers(e->result, supports.back(), exact, where + " (result)");
      return true;
    };
    if (!check("after posting")) continue;
    for (int step = 0; step < 4; ++step) {
      const std::size_t which = rng() % (vars.size() + 1);
      SIntegerVar* v = which < vars.size() ? vars[which] : e->result;
      sbrute::Domain& d = which < vars.size() ? doms[which] : rdom;
      log << " | v" << which << " " << sbrute::narrowRandomly(rng, v, d);
      ok = model.conflict == nullptr;
      if (!check("after narrowing")) break;
    }
  }
}

}  // namespace sminmaxtest

using sminmaxtest::Shape;

TEST(SIntegerMinMaxBruteForce, ConstantMinimumAndMaximumAreExact) {
  sminmaxtest::runMinMaxBruteForce(Shape::MinCst, true, 101);
  sminmaxtest::runMinMaxBruteForce(Shape::MaxCst, true, 102);
}

TEST(SIntegerMinMaxBruteForce, BinaryMinimumAndMaximumAreExact) {
  sminmaxtest::runMinMaxBruteForce(Shape::Min, true, 103);
  sminmaxtest::runMinMaxBruteForce(Shape::Max, true, 104);
}

TEST(SIntegerMinMaxBruteForce, RemaindersKeepEverySupportedValue) {
  sminmaxtest::runMinMaxBruteForce(Shape::ModCst, false, 105);
  sminmaxtest::runMinMaxBruteForce(Shape::Mod, false, 106);
}

TEST(SIntegerMinMaxExprs, ConstantMinimumNarrowsTheOperandBelowTheConstantOnly) {
  SModel model;
  SIntegerVar* x = model.createIntegerVar(false, 0, 10);
  auto* e = model.create<SIntegerMinCstExpr>(x, 4);
  model.addExpression(e);
  ASSERT_TRUE(stest::postExpressions(model));
  EXPECT_EQ(e->result->getRange(), (SIntRange{0, 4}));
  e->result->setMax(4);
  EXPECT_EQ(x->getMax(), 10);
  e->result->setMax(3);
  EXPECT_EQ(x->getMax(), 3);
}

TEST(SIntegerMinMaxExprs, ConstantMaximumRaisesTheOperand) {
  SModel model;
  SIntegerVar* x = model.createIntegerVar(false, 0, 10);
  auto* e = model.create<SIntegerMaxCstExpr>(x, 4);
  model.addExpression(e);
  ASSERT_TRUE(stest::postExpressions(model));
  EXPECT_EQ(e->result->getRange(), (SIntRange{4, 10}));
  e->result->setMin(6);
  EXPECT_EQ(x->getMin(), 6);
}

TEST(SIntegerMinMaxExprs, BinaryMinimumNarrowsOnlyTheOperandThatMustBeTheMinimum) {
  SModel model;
  SIntegerVar* x = model.createIntegerVar(false, 0, 10);
  SIntegerVar* y = model.createIntegerVar(false, 5, 8);
  auto* e = model.create<SIntegerBinaryMinExpr>(x, y);
  model.addExpression(e);
  ASSERT_TRUE(stest::postExpressions(model));
  EXPECT_EQ(e->result->getRange(), (SIntRange{0, 8}));
  e->result->setMax(3);
  EXPECT_EQ(x->getRange(), (SIntRange{0, 3}));
  EXPECT_EQ(y->getRange(), (SIntRange{5, 8}));
}

TEST(SIntegerMinMaxExprs, ConstantRemainderSupportTable) {
  struct Case {
    SIntRange x, r, expected;
  };
  const std::vector<Case> cases = {
      {{0, 20}, {2, 3}, {2, 18}},     {{4, 24}, {2, 3}, {7, 23}},    {{-20, -1}, {-3, -2}, {-18, -2}},
      {{-20, 20}, {2, 3}, {2, 18}},   {{0, 4}, {2, 3}, {2, 3}},      {{5, 6}, {2, 3}, {1, -1}},
  };
  for (const Case& c : cases) {
    const SIntRange got = moduloSupport(c.r, c.x, 5);
    if (c.expected.empty()) {
      EXPECT_TRUE(got.empty()) << c.x.min << ".." << c.x.max;
    } else {
      EXPECT_EQ(got, c.expected) << c.x.min << ".." << c.x.max;
    }
  }
}

// The narrowed operand range keeps every value whose remainder falls in the
// result's range, on random ranges wider than the brute force's.
TEST(SIntegerMinMaxExprs, RemainderSupportKeepsEveryQualifyingValue) {
  std::mt19937 rng(41);
  for (int trial = 0; trial < 20000; ++trial) {
    const std::int64_t a = 1 + static_cast<std::int64_t>(rng() % 9);
    std::int64_t lo = static_cast<std::int64_t>(rng() % 81) - 40, hi = static_cast<std::int64_t>(rng() % 81) - 40;
    std::int64_t b = static_cast<std::int64_t>(rng() % 17) - 8, t = static_cast<std::int64_t>(rng() % 17) - 8;
    if (hi < lo) std::swap(lo, hi);
    if (t < b) std::swap(b, t);
    std::int64_t first = kSPlusInf, last = kSMinusInf;
    for (std::int64_t v = lo; v <= hi; ++v) {
      if (v % a < b || v % a > t) continue;
      first = std::min(first, v);
      last = std::max(last, v);
    }
    const SIntRange got = moduloSupport({b, t}, {lo, hi}, trial % 2 == 0 ? a : -a);
    if (first > last) continue;
    const std::string where = "x in [" + std::to_string(lo) + ", " + std::to_string(hi) + "] % " +
                              std::to_string(a) + " in [" + std::to_string(b) + ", " + std::to_string(t) + "]";
    ASSERT_FALSE(got.empty()) << where;
    EXPECT_LE(got.min, first) << where;
    EXPECT_GE(got.max, last) << where;
    EXPECT_GE(got.min, lo) << where;
    EXPECT_LE(got.max, hi) << where;
  }
}

TEST(SIntegerMinMaxExprs, NegativeModulusActsAsItsAbsoluteValue) {
  SModel model;
  SIntegerVar* x = model.createIntegerVar(false, 0, 20);
  auto* e = model.create<SIntegerModuloCstExpr>(x, -5);
  model.addExpression(e);
  ASSERT_TRUE(stest::postExpressions(model));
  EXPECT_EQ(e->c, 5);
  EXPECT_EQ(e->result->getRange(), (SIntRange{0, 4}));
  EXPECT_NE(e->print(true).find(" % 5"), std::string::npos) << e->print(true);
  e->result->setRange(2, 3);
  EXPECT_EQ(x->getRange(), (SIntRange{2, 18}));
}

TEST(SIntegerMinMaxExprs, RemainderByZeroMakesResultAndOperandAbsent) {
  SModel model;
  SIntegerVar* x = model.createIntegerVar(true, 0, 20);
  auto* e = model.create<SIntegerModuloCstExpr>(x, 0);
  EXPECT_TRUE(e->result->isAbsent());
  EXPECT_TRUE(x->isAbsent());
}

TEST(SIntegerMinMaxExprs, DivisorMovesOffZero) {
  for (const bool startsAtZero : {true, false}) {
    SModel model;
    SIntegerVar* x = model.createIntegerVar(false, 0, 20);
    SIntegerVar* y = startsAtZero ? model.createIntegerVar(false, 0, 5) : model.createIntegerVar(false, -5, 0);
    auto* e = model.create<SIntegerBinaryModuloExpr>(x, y);
    model.addExpression(e);
    ASSERT_TRUE(stest::postExpressions(model));
    EXPECT_EQ(y->getRange(), startsAtZero ? (SIntRange{1, 5}) : (SIntRange{-5, -1}));
  }
}

// The divisors are found arithmetically: an unbounded divisor range is
// handled as a bounded one.
TEST(SIntegerMinMaxExprs, DivisorSearchTable) {
  struct Case {
    std::int64_t p, q;
    SIntRange y, expected;
  };
  const std::vector<Case> cases = {
      {10, 3, {1, 10}, {7, 7}},
      {10, 3, {1, 20}, {7, 7}},
      {10, 10, {1, 20}, {11, 20}},
      {10, 3, {1, kSPlusInf}, {7, 7}},
      {10, 10, {1, kSPlusInf}, {11, kSPlusInf}},
      {10, 3, {kSMinusInf, kSPlusInf}, {-7, 7}},
      {10, 0, {-20, 20}, {-10, 10}},
      {0, 0, {-3, 4}, {-3, 4}},
      {-10, -3, {1, 20}, {7, 7}},
      {10, -3, {1, 20}, {1, -1}},
      {10, 4, {1, 20}, {6, 6}},
      {10, 5, {1, 4}, {1, -1}},
      {kSPlusInf - 1, 0, {2, kSPlusInf}, {2, kSPlusInf - 1}},
      // A prime and a product of two large primes as the difference.
      {9223372036854775783, 0, {2, kSPlusInf}, {9223372036854775783, 9223372036854775783}},
      {9223372021822390277 + 5, 5, {6, 9223372021822390276}, {2147483647, 4294967291}},
  };
  for (const Case& c : cases) {
    SModel model;
    SIntegerVar* x = model.createIntegerVar(false, c.p, c.p);
    SIntegerVar* y = model.createIntegerVar(false, c.y.min, c.y.max);
    auto* e = model.create<SIntegerBinaryModuloExpr>(x, y);
    model.addExpression(e);
    e->result->setRange(c.q, c.q);
    const bool ok = stest::postExpressions(model);
    const std::string where = std::to_string(c.p) + " % y = " + std::to_string(c.q);
    if (c.expected.empty()) {
      EXPECT_FALSE(ok) << where;
    } else {
      ASSERT_TRUE(ok) << where;
      EXPECT_EQ(y->getRange(), c.expected) << where << " got " << y->getMin() << ".." << y->getMax();
    }
  }
}

// The divisor narrowing against a scan of every divisor on small ranges.
TEST(SIntegerMinMaxExprs, DivisorSearchMatchesAScan) {
  std::mt19937 rng(31);
  for (int trial = 0; trial < 3000; ++trial) {
    const std::int64_t p = static_cast<std::int64_t>(rng() % 121) - 60;
    const std::int64_t q = static_cast<std::int64_t>(rng() % 21) - 10;
    std::int64_t a = static_cast<std::int64_t>(rng() % 141) - 70, b = static_cast<std::int64_t>(rng() % 141) - 70;
    if (b < a) std::swap(a, b);
    std::int64_t lo = 0, hi = 0;
    for (std::int64_t j = a; j <= b; ++j) {
      if (j == 0 || p % j != q) continue;
      if (lo == 0) lo = j;
      hi = j;
    }
    SModel model;
    SIntegerVar* x = model.createIntegerVar(false, p, p);
    SIntegerVar* y = model.createIntegerVar(false, a, b);
    auto* e = model.create<SIntegerBinaryModuloExpr>(x, y);
    model.addExpression(e);
    e->result->setRange(q, q);
    const bool ok = stest::postExpressions(model);
    const std::string where = std::to_string(p) + " % [" + std::to_string(a) + ", " + std::to_string(b) +
                              "] = " + std::to_string(q);
    if (lo == 0) {
      EXPECT_FALSE(ok) << where;
    } else {
      ASSERT_TRUE(ok) << where;
      EXPECT_EQ(y->getRange(), (SIntRange{lo, hi})) << where;
    }
  }
}

TEST(SIntegerMinMaxExprs, TextsShowTheOperationAndTheConstant) {
  SModel model;
  SIntegerVar* x = model.createIntegerVar(false, 0, 10);
  SIntegerVar* y = model.createIntegerVar(false, 1, 10);
  auto* a = model.create<SIntegerMinCstExpr>(x, 4);
  auto* b = model.create<SIntegerMaxCstExpr>(x, -4);
  auto* m = model.create<SIntegerBinaryMinExpr>(x, y);
  auto* n = model.create<SIntegerBinaryMaxExpr>(x, y);
  auto* r = model.create<SIntegerBinaryModuloExpr>(x, y);
  const std::string xs = x->print(false), ys = y->print(false);
  EXPECT_NE(a->print(true).find(" = min(4, " + xs + ")"), std::string::npos) << a->print(true);
  EXPECT_NE(b->print(true).find(" = max(-4, " + xs + ")"), std::string::npos) << b->print(true);
  EXPECT_NE(m->print(true).find(" = min(" + xs + ", " + ys + ")"), std::string::npos);
  EXPECT_NE(n->print(true).find(" = max(" + xs + ", " + ys + ")"), std::string::npos);
  EXPECT_NE(r->print(true).find(" = " + xs + " % " + ys), std::string::npos);
  EXPECT_EQ(a->print(false), "c" + std::to_string(a->id));
}

// A minimum over the view y + 3 states result <= y + 3 as an arc from the
// result to y of delay -3; a maximum states y + 3 <= result.
TEST(SIntegerMinMaxExprs, ArcsGoAgainstTheViewedVariable) {
  for (const bool minimum : {true, false}) {
    SModel model;
    auto* y = model.createIntegerVar(false, 0, 100);
    y->ensurePrecNetNode();
    SIntegerVar* view = SIntegerVarProxyCstPlus::create(model, *y, 3);
    SIntegerRangeExpr* e = minimum ? static_cast<SIntegerRangeExpr*>(model.create<SIntegerMinCstExpr>(view, 500))
                                   : static_cast<SIntegerRangeExpr*>(model.create<SIntegerMaxCstExpr>(view, -500));
    model.addExpression(e);
    e->result->ensurePrecNetNode();
    const std::size_t before = model.precNet->arcs.size();
    e->finishConstruction();
    ASSERT_EQ(model.precNet->arcs.size(), before + 1);
    const SPrecNetArc* arc = model.precNet->arcs.back().get();
    const auto from = minimum ? e->result->precNetNode()->index() : y->precNetNode()->index();
    const auto to = minimum ? y->precNetNode()->index() : e->result->precNetNode()->index();
    EXPECT_EQ(arc->source()->index(), from);
    EXPECT_EQ(arc->target()->index(), to);
    EXPECT_EQ(arc->length(), minimum ? -3 : 3);
  }
}

}  // namespace vorlan
