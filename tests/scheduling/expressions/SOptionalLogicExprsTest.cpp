// The connectives, the interval equality and containment booleans, the
// overlap lengths and the constant function read at a position: the
// documented cases, and brute-force oracles over random small optional
// domains. Propagation must keep every assignment that the narrowings
// applied so far still allow; the n-ary or and and must moreover leave
// every variable with exactly the projection of those assignments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/SFactoryAnswerText.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"
#include "scheduling/expressions/bool/SBoolConnectiveExprs.h"
#include "scheduling/expressions/integer/SIntegerIfExpr.h"
#include "scheduling/expressions/interval/SIntervalBoolExprs.h"
#include "scheduling/expressions/interval/SIntervalCstFunctionExprs.h"
#include "scheduling/expressions/interval/SIntervalIntersectionExprs.h"
#include "scheduling/expressions/interval/SIntervalOverlapExprs.h"
#include "scheduling/expressions/SOptionalBruteForce.h"

namespace vorlan {
namespace soptlogictest {

using soptbrute::Instance;
using soptbrute::Relation;
using soptbrute::Value;

template <class T, class... Args>
T* post(SModel& model, Args... args) {
  T* e = model.create<T>(args...);
  model.addExpression(e);
  return e;
}

// Builds one random instance: its variables registered in the instance,
// its expression posted, the relation it must keep answered.
using Builder = std::function<Relation(SModel&, Instance&, std::mt19937&)>;

// Runs the oracle over random instances: after closing and after each of
// a few random narrowings, every supported assignment must remain. One
// instance in three runs its narrowings in lazy mode, pulling first, where
// only the fixed and lazy listeners run (exactness is not asked there).
void runOracle(unsigned seed, int instances, const Builder& build, bool exact) {
  std::mt19937 rng(seed);
  std::size_t supported = 0;
  for (int k = 0; k < instances; ++k) {
    SModel model;
    Instance inst(model);
    const Relation relation = build(model, inst, rng);
    std::string trace = "instance " + std::to_string(k) + ": " + inst.text();
    stest::postExpressions(model);
    const bool lazy = k % 3 == 2;
    if (lazy) {
      model.setFlag(SModel::kLazyMode);
      model.setFlag(SModel::kPullFirst);
      trace += " (lazy)";
    }
    std::vector<soptbrute::Shadow> savedShadows;
    for (int step = 0; step < 10; ++step) {
      // A choice point after the third narrowing, and back to it after the
      // sixth: the expressions' restored state must fit the variables'.
      if (step == 3) {
        model.saveAll();
        savedShadows = inst.shadows;
        trace += " | save";
      } else if (step == 6) {
        ASSERT_TRUE(model.propagateFromScratch(false));
        inst.shadows = savedShadows;
        trace += " | restore";
      }
      if (lazy && step > 0) {
        // What a read does in lazy mode: the lazy listeners of every
        // variable bring it up to date.
        for (SIntegerVar* v : inst.integers)
          if (v != nullptr) v->propagateLazyListeners();
        for (SIntervalVar* a : inst.intervals)
          if (a != nullptr) a->propagateLazyListeners();
      }
      SCOPED_TRACE(trace);
      supported += inst.check(relation, exact && !lazy);
      if (model.conflict != nullptr || ::testing::Test::HasFailure()) break;
      trace += " | " + inst.narrowRandomly(rng);
    }
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(supported, static_cast<std::size_t>(instances));
}

bool isBool(const Value& b, std::int64_t v) { return b.present && b.v == v; }

// The result of a binary connective: present exactly when both are.
bool binaryHolds(SConnective c, const Value& x, const Value& y, const Value& b) {
  if (!x.present || !y.present) return !b.present;
  if (!b.present) return false;
  const std::int64_t v = c == SConnective::Or ? (x.v | y.v) : c == SConnective::Xor ? (x.v ^ y.v) : (x.v & y.v);
  return b.v == v;
}

// The n-ary or (Or) or and over the present members.
bool setHolds(bool isOr, const std::vector<Value>& all) {
  const Value& b = all.back();
  bool anyPresent = false;
  std::int64_t value = isOr ? 0 : 1;
  for (std::size_t i = 0; i + 1 < all.size(); ++i) {
    if (!all[i].present) continue;
    anyPresent = true;
    value = isOr ? (value | all[i].v) : (value & all[i].v);
  }
  if (!anyPresent) return !b.present;
  return isBool(b, value);
}

SIntervalVar* makeInterval(SModel& model, bool optional, std::int64_t s0, std::int64_t s1, std::int64_t e0,
                           std::int64_t e1, std::int64_t l0, std::int64_t l1) {
  return model.createIntervalVar(optional, s0, s1, e0, e1, l0, l1);
}

}  // namespace soptlogictest

using soptlogictest::post;
using soptlogictest::runOracle;
using soptbrute::Instance;
using soptbrute::Relation;
using soptbrute::Value;

// --- the n-ary connectives ----------------------------------------------------------------

TEST(SOptionalLogicSetOr, TwoAbsentMembersMakeTheThirdPresentAndAllAbsentOrFalseMakeTheResultFalse) {
  SModel model;
  std::vector<SIntegerVar*> m;
  for (int i = 0; i < 3; ++i) m.push_back(model.createBoolVar(true, 0, 1));
  auto* e = post<SBoolSetOrExpr>(model, m);
  e->result->setPresent();
  ASSERT_TRUE(stest::postExpressions(model));
  m[0]->setAbsent();
  EXPECT_FALSE(m[2]->isPresent());
  m[1]->setAbsent();
  EXPECT_TRUE(m[2]->isPresent());
  EXPECT_FALSE(e->result->isFixed());
  m[2]->setMax(0);
  EXPECT_EQ(e->result->getMax(), 0);
  EXPECT_EQ(model.conflict, nullptr);
}

TEST(SOptionalLogicSetOr, DecidedMembersDecideTheResult) {
  struct Case {
    const char* name;
    std::vector<int> members;  // -1 absent, 0 false, 1 true, 2 open optional
    bool present, absent;
    std::int64_t lo, hi;
  };
  const std::vector<Case> cases = {
      {"one present true member", {1, 2, 2}, true, false, 1, 1},
      {"all absent", {-1, -1, -1}, false, true, 0, 1},
      {"absent or false", {-1, 0, 0}, true, false, 0, 0},
      {"empty list", {}, false, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SModel model;
    std::vector<SIntegerVar*> m;
    for (int k : c.members) {
      SIntegerVar* v = model.createBoolVar(k == 2, k == 1 ? 1 : 0, k == 0 ? 0 : 1);
      if (k == -1) {
        v = model.createBoolVar(true, 0, 1);
        v->setAbsent();
      }
      m.push_back(v);
    }
    auto* e = post<SBoolSetOrExpr>(model, m);
    ASSERT_TRUE(stest::postExpressions(model));
    EXPECT_EQ(e->result->isPresent(), c.present);
    EXPECT_EQ(e->result->isAbsent(), c.absent);
    if (!c.absent) {
      EXPECT_EQ(e->result->getMin(), c.lo);
      EXPECT_EQ(e->result->getMax(), c.hi);
    }
  }
}

TEST(SOptionalLogicSetAnd, FalseMemberAndTrueResult) {
  SModel model;
  std::vector<SIntegerVar*> m = {model.createBoolVar(true, 0, 1), model.createBoolVar(true, 0, 1),
                                 model.createBoolVar(true, 0, 1)};
  auto* e = post<SBoolSetAndExpr>(model, m);
  ASSERT_TRUE(stest::postExpressions(model));
  e->result->setMin(1);
  for (SIntegerVar* v : m) EXPECT_EQ(v->getMin(), 1);
  EXPECT_NE(e->print(true).find(" = and(["), std::string::npos);
}

TEST(SOptionalLogicSetOr, LazyModeCountsDecideTheResult) {
  struct Case {
    const char* name;
    bool firstAbsent;
    bool secondAbsent;
    bool resultAbsent;
  };
  for (const Case& c : {Case{"absent and false", true, false, false}, Case{"both absent", true, true, true}}) {
    SCOPED_TRACE(c.name);
    SModel model;
    std::vector<SIntegerVar*> m = {model.createBoolVar(true, 0, 1), model.createBoolVar(true, 0, 1)};
    auto* e = post<SBoolSetOrExpr>(model, m);
    ASSERT_TRUE(stest::postExpressions(model));
    model.setFlag(SModel::kLazyMode);
    m[0]->setAbsent();
    if (c.secondAbsent) {
      m[1]->setAbsent();
    } else {
      m[1]->setPresent();
      m[1]->setMax(0);
    }
    EXPECT_EQ(e->absentCount + e->decidedCount, 2U);
    EXPECT_EQ(e->result->isAbsent(), c.resultAbsent);
    if (!c.resultAbsent) {
      EXPECT_EQ(e->result->getMax(), 0);
    }
  }
}

TEST(SOptionalLogicOracle, SetOrAndGiveTheExactSupport) {
  for (bool isOr : {true, false}) {
    SCOPED_TRACE(isOr ? "or" : "and");
    runOracle(isOr ? 1101 : 1102, 1500,
              [isOr](SModel& model, Instance& inst, std::mt19937& rng) -> Relation {
                const int n = static_cast<int>(rng() % 4) + 1;
                std::vector<SIntegerVar*> m;
                for (int i = 0; i < n; ++i) {
                  m.push_back(soptbrute::randomBoolean(model, rng));
                  inst.addInteger(m.back(), "m" + std::to_string(i));
                }
                SIntegerBoolExpr* e = isOr ? static_cast<SIntegerBoolExpr*>(post<SBoolSetOrExpr>(model, m))
                                           : static_cast<SIntegerBoolExpr*>(post<SBoolSetAndExpr>(model, m));
                inst.addResult(e->result, 0, 1, "b");
                return [isOr](const std::vector<Value>& v) { return soptlogictest::setHolds(isOr, v); };
              },
              true);
  }
}

// --- binary connectives ---------------------------------------------------------------------

TEST(SOptionalLogicBinary, DocumentedCases) {
  SModel model;
  SIntegerVar* x = model.createBoolVar(false, 0, 1);
  SIntegerVar* y = model.createBoolVar(false, 0, 1);
  SIntegerVar* u = model.createBoolVar(true, 0, 1);
  SIntegerVar* v = model.createBoolVar(true, 0, 1);
  auto* andXY = post<SBoolBinaryAndExpr>(model, x, y);
  auto* xorUV = post<SBoolBinaryXorExpr>(model, u, v);
  ASSERT_TRUE(stest::postExpressions(model));
  andXY->result->setMin(1);
  EXPECT_EQ(x->getMin(), 1);
  EXPECT_EQ(y->getMin(), 1);
  xorUV->result->setMin(1);
  v->setMax(0);
  EXPECT_EQ(u->getMin(), 0);  // v not present yet: u is left alone
  v->setPresent();
  EXPECT_EQ(u->getMin(), 1);
  EXPECT_EQ(andXY->print(true).substr(andXY->print(true).find(" = ")), " = " + x->print(false) + " && " + y->print(false));
}

TEST(SOptionalLogicOracle, BinaryConnectivesKeepEverySupportedAssignment) {
  for (SConnective c : {SConnective::Or, SConnective::Xor, SConnective::And}) {
    SCOPED_TRACE(static_cast<int>(c));
    runOracle(1200 + static_cast<unsigned>(c), 1500,
              [c](SModel& model, Instance& inst, std::mt19937& rng) -> Relation {
                SIntegerVar* x = soptbrute::randomBoolean(model, rng);
                SIntegerVar* y = soptbrute::randomBoolean(model, rng);
                inst.addInteger(x, "x");
                inst.addInteger(y, "y");
                SIntegerBoolExpr* e = nullptr;
                if (c == SConnective::Or) e = post<SBoolBinaryOrExpr>(model, x, y);
                if (c == SConnective::Xor) e = post<SBoolBinaryXorExpr>(model, x, y);
                if (c == SConnective::And) e = post<SBoolBinaryAndExpr>(model, x, y);
                inst.addResult(e->result, 0, 1, "b");
                return [c](const std::vector<Value>& v) { return soptlogictest::binaryHolds(c, v[0], v[1], v[2]); };
              },
              false);
  }
}

// --- interval equality and containment ------------------------------------------------------

TEST(SOptionalLogicIntervals, DocumentedCases) {
  {
    SModel model;
    SIntervalVar* x = soptlogictest::makeInterval(model, false, 5, 5, 9, 9, 4, 4);
    SIntervalVar* y = soptlogictest::makeInterval(model, false, 5, 7, 5, 20, 4, 4);
    auto* e = post<SBoolBinaryIntervalEqExpr>(model, x, y);
    ASSERT_TRUE(stest::postExpressions(model));
    e->result->setMax(0);
    EXPECT_EQ(y->domain.startMin, 6);
  }
  {
    SModel model;
    SIntervalVar* x = soptlogictest::makeInterval(model, false, 0, 10, 11, 20, 0, 20);
    SIntervalVar* y = soptlogictest::makeInterval(model, false, 0, 12, 11, 20, 0, 20);
    SIntervalVar* z = soptlogictest::makeInterval(model, false, 0, 10, 5, 10, 0, 20);
    auto* a = post<SBoolIntervalContainsCstExpr>(model, x, 10);
    auto* b = post<SBoolIntervalContainsCstExpr>(model, y, 10);
    auto* c = post<SBoolIntervalContainsCstExpr>(model, z, 10);
    ASSERT_TRUE(stest::postExpressions(model));
    EXPECT_EQ(a->result->getMin(), 1);
    EXPECT_FALSE(b->result->isFixed());
    EXPECT_EQ(c->result->getMax(), 0);
  }
  {
    SModel model;
    SIntervalVar* x = soptlogictest::makeInterval(model, true, 0, 20, 0, 30, 0, 30);
    auto* a = post<SBoolIntervalContainsCstExpr>(model, x, 10);
    ASSERT_TRUE(stest::postExpressions(model));
    a->result->setMin(1);
    EXPECT_TRUE(x->isPresent());
    EXPECT_EQ(x->domain.startMax, 10);
    EXPECT_EQ(x->domain.endMin, 11);
  }
  {
    SModel model;
    SIntervalVar* x = soptlogictest::makeInterval(model, false, 0, 20, 0, 30, 0, 4);
    SIntervalVar* y = soptlogictest::makeInterval(model, false, 0, 20, 0, 30, 5, 5);
    auto* a = post<SBoolIntervalContainsIntervalExpr>(model, x, y);
    ASSERT_TRUE(stest::postExpressions(model));
    EXPECT_EQ(a->result->getMax(), 0);
  }
}

TEST(SOptionalLogicOracle, IntervalBooleansKeepEverySupportedAssignment) {
  for (int form = 0; form < 4; ++form) {
    SCOPED_TRACE(form);
    runOracle(1300 + static_cast<unsigned>(form), 700,
              [form](SModel& model, Instance& inst, std::mt19937& rng) -> Relation {
                SIntervalVar* x = soptbrute::randomInterval(model, rng);
                inst.addInterval(x, "x");
                if (form == 0) {
                  SIntervalVar* y = soptbrute::randomInterval(model, rng);
                  inst.addInterval(y, "y");
                  auto* e = post<SBoolBinaryIntervalEqExpr>(model, x, y);
                  inst.addResult(e->result, 0, 1, "b");
                  return [](const std::vector<Value>& v) {
                    if (!v[0].present || !v[1].present) return !v[2].present;
                    return soptlogictest::isBool(v[2], v[0].s == v[1].s && v[0].e == v[1].e ? 1 : 0);
                  };
                }
                if (form == 1) {
                  const std::int64_t t = std::uniform_int_distribution<std::int64_t>(-4, 6)(rng);
                  auto* e = post<SBoolIntervalContainsCstExpr>(model, x, t);
                  inst.addResult(e->result, 0, 1, "b");
                  return [t](const std::vector<Value>& v) {
                    return soptlogictest::isBool(v[1], v[0].present && v[0].s <= t && t < v[0].e ? 1 : 0);
                  };
                }
                if (form == 2) {
                  SIntegerVar* w = soptbrute::randomInteger(model, rng);
                  inst.addInteger(w, "v");
                  auto* e = post<SBoolIntervalContainsIntegerExpr>(model, x, w);
                  inst.addResult(e->result, 0, 1, "b");
                  return [](const std::vector<Value>& v) {
                    if (!v[1].present) return !v[2].present;
                    return soptlogictest::isBool(v[2], v[0].present && v[0].s <= v[1].v && v[1].v < v[0].e ? 1 : 0);
                  };
                }
                SIntervalVar* y = soptbrute::randomInterval(model, rng);
                inst.addInterval(y, "y");
                auto* e = post<SBoolIntervalContainsIntervalExpr>(model, x, y);
                inst.addResult(e->result, 0, 1, "b");
                return [](const std::vector<Value>& v) {
                  if (!v[1].present) return !v[2].present;
                  return soptlogictest::isBool(v[2],
                                               v[0].present && v[0].s <= v[1].s && v[1].e <= v[0].e ? 1 : 0);
                };
              },
              false);
  }
}

// --- overlap lengths ------------------------------------------------------------------------------

TEST(SOptionalLogicOverlap, DocumentedCases) {
  {
    SModel model;
    SIntervalVar* a = soptlogictest::makeInterval(model, false, 0, 10, 0, 30, 0, 20);
    SIntervalVar* b = soptlogictest::makeInterval(model, false, 3, 10, 0, 30, 0, 20);
    auto* e = post<SIntegerIntervalOverlapExpr>(model, a, b);
    ASSERT_TRUE(stest::postExpressions(model));
    e->result->setMin(5);
    EXPECT_GE(a->domain.lengthMin, 5);
    EXPECT_GE(a->domain.endMin, 8);
  }
  {
    SModel model;
    SIntervalVar* a = soptlogictest::makeInterval(model, false, 3, 3, 9, 9, 6, 6);
    auto* e = post<SIntegerIntervalOverlapCstExpr>(model, a, 5, 20);
    auto* f = post<SIntegerIntervalOverlapCstExpr>(model, a, 10, 20);
    ASSERT_TRUE(stest::postExpressions(model));
    EXPECT_TRUE(e->isInactive());
    EXPECT_EQ(e->result->getMin(), 4);
    EXPECT_EQ(e->result->getMax(), 4);
    EXPECT_EQ(f->result->getMax(), 0);
    EXPECT_NE(e->print(true).find("overlap(" + a->print(false) + ", 5..20)"), std::string::npos);
  }
}

TEST(SOptionalLogicOracle, OverlapsKeepEverySupportedAssignment) {
  for (int form = 0; form < 2; ++form) {
    SCOPED_TRACE(form);
    runOracle(1400 + static_cast<unsigned>(form), 700,
              [form](SModel& model, Instance& inst, std::mt19937& rng) -> Relation {
                SIntervalVar* a = soptbrute::randomInterval(model, rng);
                inst.addInterval(a, "a");
                if (form == 0) {
                  SIntervalVar* b = soptbrute::randomInterval(model, rng);
                  inst.addInterval(b, "b");
                  auto* e = post<SIntegerIntervalOverlapExpr>(model, a, b);
                  inst.addResult(e->result, 0, 8, "r");
                  return [](const std::vector<Value>& v) {
                    if (!v[0].present || !v[1].present) return !v[2].present;
                    const std::int64_t o = std::max<std::int64_t>(0, std::min(v[0].e, v[1].e) - std::max(v[0].s, v[1].s));
                    return v[2].present && v[2].v == o;
                  };
                }
                std::int64_t c = std::uniform_int_distribution<std::int64_t>(-4, 6)(rng);
                std::int64_t d = std::uniform_int_distribution<std::int64_t>(-4, 6)(rng);
                if (d < c) std::swap(c, d);
                auto* e = post<SIntegerIntervalOverlapCstExpr>(model, a, c, d);
                inst.addResult(e->result, 0, 12, "r");
                return [c, d](const std::vector<Value>& v) {
                  if (!v[0].present) return !v[1].present;
                  const std::int64_t o = std::max<std::int64_t>(0, std::min(v[0].e, d) - std::max(v[0].s, c));
                  return v[1].present && v[1].v == o;
                };
              },
              false);
  }
}

// --- constant function at a position ----------------------------------------------------------

TEST(SOptionalLogicAtFunction, DocumentedCases) {
  struct Case {
    std::int64_t fixTo;
    std::int64_t lo, hi;
  };
  for (const Case& c : {Case{4, 6, 7}, Case{5, 0, 2}}) {
    SCOPED_TRACE(c.fixTo);
    SModel model;
    SConstantFunction* f = model.createConstantFunction({{{0, 5}, {3, 1}, {6, 4}, {8, 0}}});
    SIntegerVar* x = model.createIntegerVar(false, -3, 12);
    auto* e = post<SIntegerAtCstFunctionExpr>(model, f, x);
    EXPECT_EQ(x->getMin(), 0);
    EXPECT_EQ(x->getMax(), 7);
    ASSERT_TRUE(stest::postExpressions(model));
    EXPECT_EQ(e->result->getMin(), 1);
    EXPECT_EQ(e->result->getMax(), 5);
    e->result->setRange(c.fixTo, c.fixTo);
    EXPECT_EQ(x->getMin(), c.lo);
    EXPECT_EQ(x->getMax(), c.hi);
  }
}

TEST(SOptionalLogicOracle, AtFunctionKeepsEverySupportedAssignment) {
  runOracle(1500, 1500,
            [](SModel& model, Instance& inst, std::mt19937& rng) -> Relation {
              std::vector<std::pair<std::int64_t, std::int64_t>> points;
              std::int64_t at = 0;
              const int steps = static_cast<int>(rng() % 4) + 1;
              for (int i = 0; i < steps; ++i) {
                points.push_back({at, std::uniform_int_distribution<std::int64_t>(-4, 6)(rng)});
                at += static_cast<std::int64_t>(rng() % 3) + 1;
              }
              points.push_back({at, 0});
              SConstantFunction* f = model.createConstantFunction(SStepFunction{points});
              SIntegerVar* x = soptbrute::randomInteger(model, rng, -2, 10);
              inst.addInteger(x, "x");
              auto* e = post<SIntegerAtCstFunctionExpr>(model, f, x);
              inst.addResult(e->result, -4, 6, "r");
              return [points](const std::vector<Value>& v) {
                if (!v[0].present) return !v[1].present;
                const std::int64_t p = v[0].v;
                if (p < 0 || p >= points.back().first) return false;
                std::int64_t value = 0;
                for (std::size_t i = 0; i + 1 < points.size(); ++i)
                  if (points[i].first <= p) value = points[i].second;
                return v[1].present && v[1].v == value;
              };
            },
            false);
}

// --- intersections ------------------------------------------------------------------------------

TEST(SOptionalLogicIntersection, DocumentedCases) {
  {
    // A fixed present operand settles the result at closing.
    SModel model;
    SIntervalVar* x = soptlogictest::makeInterval(model, false, 3, 3, 8, 8, 5, 5);
    auto* e = post<SIntervalIntersectionCstExpr>(model, x, 5, 10);
    auto* f = post<SIntervalIntersectionCstExpr>(model, x, 9, 12);
    ASSERT_TRUE(stest::postExpressions(model));
    EXPECT_TRUE(e->isInactive());
    EXPECT_TRUE(e->result->isPresent());
    EXPECT_EQ(e->result->domain.startMin, 5);
    EXPECT_EQ(e->result->domain.endMax, 8);
    EXPECT_TRUE(f->result->isAbsent());
    EXPECT_NE(e->print(true).find(", 5..10)"), std::string::npos);
  }
  {
    // An absent result with x unable to miss the window: conflict.
    SModel model;
    SIntervalVar* x = soptlogictest::makeInterval(model, false, 0, 2, 6, 30, 0, 30);
    auto* e = post<SIntervalIntersectionCstExpr>(model, x, 5, 10);
    ASSERT_TRUE(stest::postExpressions(model));
    e->result->setAbsent();
    EXPECT_NE(model.conflict, nullptr);
  }
  {
    SModel model;
    SIntervalVar* a = soptlogictest::makeInterval(model, false, 0, 2, 10, 10, 8, 10);
    SIntervalVar* b = soptlogictest::makeInterval(model, false, 5, 5, 7, 9, 2, 4);
    auto* e = post<SIntervalIntersectionExpr>(model, std::vector<SIntervalVar*>{a, b});
    ASSERT_TRUE(stest::postExpressions(model));
    EXPECT_TRUE(e->result->isPresent());
    EXPECT_EQ(e->result->domain.startMin, 5);
    EXPECT_EQ(e->result->domain.startMax, 5);
    EXPECT_EQ(e->result->domain.endMin, 7);
    EXPECT_EQ(e->result->domain.endMax, 9);
  }
}

TEST(SOptionalLogicIntersection, WindowWithAnInfiniteEndSaturates) {
  struct Case {
    std::int64_t s, e;
  };
  for (const Case& c : {Case{kSMinusInf, 5}, Case{2, kSPlusInf}, Case{kSMinusInf, kSPlusInf}}) {
    SCOPED_TRACE(std::to_string(c.s) + " " + std::to_string(c.e));
    SModel model;
    SIntervalVar* x = soptlogictest::makeInterval(model, true, 0, 10, 0, 20, 0, 5);
    auto* h = post<SIntervalIntersectionCstExpr>(model, x, c.s, c.e);
    ASSERT_TRUE(stest::postExpressions(model));
    h->result->setAbsent();
    // Missing a window that is infinite on one side means lying wholly on
    // its other side; a window infinite on both sides cannot be missed.
    EXPECT_EQ(model.conflict, nullptr);
    if (c.s == kSMinusInf && c.e == kSPlusInf) {
      EXPECT_TRUE(x->isAbsent());
    } else if (c.s == kSMinusInf) {
      EXPECT_GE(x->domain.startMin, 6);
    } else {
      EXPECT_LE(x->domain.endMax, 1);
    }
  }
}

TEST(SOptionalLogicOracle, IntersectionsKeepEverySupportedAssignment) {
  for (int form = 0; form < 2; ++form) {
    SCOPED_TRACE(form);
    runOracle(1600 + static_cast<unsigned>(form), 500,
              [form](SModel& model, Instance& inst, std::mt19937& rng) -> Relation {
                if (form == 0) {
                  SIntervalVar* x = soptbrute::randomInterval(model, rng);
                  inst.addInterval(x, "x");
                  std::int64_t s = std::uniform_int_distribution<std::int64_t>(-4, 6)(rng);
                  std::int64_t e = std::uniform_int_distribution<std::int64_t>(-4, 6)(rng);
                  if (e < s) std::swap(s, e);
                  auto* h = post<SIntervalIntersectionCstExpr>(model, x, s, e);
                  inst.addIntervalResult(h->result, -4, 10, "h");
                  return [s, e](const std::vector<Value>& v) {
                    const Value& a = v[0];
                    const Value& r = v[1];
                    if (!a.present || std::max(a.s, s) > std::min(a.e, e)) return !r.present;
                    return r.present && r.s == std::max(a.s, s) && r.e == std::min(a.e, e);
                  };
                }
                const int n = static_cast<int>(rng() % 2) + 2;
                std::vector<SIntervalVar*> ms;
                for (int i = 0; i < n; ++i) {
                  ms.push_back(soptbrute::randomInterval(model, rng));
                  inst.addInterval(ms.back(), "m" + std::to_string(i));
                }
                auto* h = post<SIntervalIntersectionExpr>(model, ms);
                inst.addIntervalResult(h->result, -4, 10, "h");
                return [n](const std::vector<Value>& v) {
                  std::int64_t s = INT64_MIN, e = INT64_MAX;
                  bool all = true;
                  for (int i = 0; i < n; ++i) {
                    all = all && v[static_cast<std::size_t>(i)].present;
                    s = std::max(s, v[static_cast<std::size_t>(i)].s);
                    e = std::min(e, v[static_cast<std::size_t>(i)].e);
                  }
                  const Value& r = v[static_cast<std::size_t>(n)];
                  if (!all || s > e) return !r.present;
                  return r.present && r.s == s && r.e == e;
                };
              },
              false);
  }
}

// --- the factories --------------------------------------------------------------------------------

// Each factory, on operands that leave its answer open, builds its class,
// registers it and raises no error; closing the model propagates it.
TEST(SOptionalLogicFactories, EachFactoryBuildsItsClass) {
  struct Row {
    const char* expected;
    std::function<std::string(SModel&)> call;
  };
  auto b = [](SModel& m) { return m.createBoolVar(true, 0, 1); };
  auto itv = [](SModel& m) { return m.createIntervalVar(true, 0, 10, 2, 20, 1, 5); };
  const std::vector<Row> rows = {
      {"SBoolBinaryOrExpr", [&](SModel& m) { return sfactorytest::integerAnswer(m, m.createOr(b(m), b(m))); }},
      {"SBoolBinaryXorExpr", [&](SModel& m) { return sfactorytest::integerAnswer(m, m.createXor(b(m), b(m))); }},
      {"SBoolBinaryAndExpr", [&](SModel& m) { return sfactorytest::integerAnswer(m, m.createAnd(b(m), b(m))); }},
      {"SBoolSetOrExpr", [&](SModel& m) { return sfactorytest::integerAnswer(m, m.createSetOr({b(m), b(m), b(m)})); }},
      {"SBoolSetAndExpr", [&](SModel& m) { return sfactorytest::integerAnswer(m, m.createSetAnd({b(m), b(m)})); }},
      {"SBoolBinaryIntervalEqExpr",
       [&](SModel& m) { return sfactorytest::integerAnswer(m, m.createIntervalEqual(itv(m), itv(m))); }},
      {"SBoolIntervalContainsCstExpr",
       [&](SModel& m) { return sfactorytest::integerAnswer(m, m.createIntervalContainsConstant(itv(m), 4)); }},
      {"SBoolIntervalContainsIntegerExpr",
       [&](SModel& m) {
         return sfactorytest::integerAnswer(m, m.createIntervalContainsInteger(itv(m), m.createIntegerVar(true, 0, 9)));
       }},
      {"SBoolIntervalContainsIntervalExpr",
       [&](SModel& m) { return sfactorytest::integerAnswer(m, m.createIntervalContainsInterval(itv(m), itv(m))); }},
      {"SIntegerIntervalOverlapExpr",
       [&](SModel& m) { return sfactorytest::integerAnswer(m, m.createOverlap(itv(m), itv(m))); }},
      {"SIntegerIntervalOverlapCstExpr",
       [&](SModel& m) { return sfactorytest::integerAnswer(m, m.createOverlapConstant(itv(m), 3, 8)); }},
      {"SIntervalIntersectionCstExpr",
       [&](SModel& m) { return sfactorytest::intervalAnswer(m, m.createIntersectionConstant(itv(m), 3, 8)); }},
      {"SIntervalIntersectionExpr",
       [&](SModel& m) { return sfactorytest::intervalAnswer(m, m.createIntersection({itv(m), itv(m), itv(m)})); }},
      {"SIntegerAtCstFunctionExpr",
       [&](SModel& m) {
         SConstantFunction* f = m.createConstantFunction({{{0, 1}, {3, 4}, {6, 0}}});
         return sfactorytest::integerAnswer(m, m.createAtConstantFunction(f, m.createIntegerVar(true, 0, 5)));
       }},
      {"SIntegerSumBoolConstExpr<SSetVar*>",
       [&](SModel& m) {
         return sfactorytest::integerAnswer(m, m.createSetSum(m.createSetVar(3), m.createConstantArray({2, -1, 5})));
       }},
      {"SIntegerSumBoolConstExpr<SListVar*>",
       [&](SModel& m) {
         return sfactorytest::integerAnswer(m, m.createListSum(m.createListVar(3), m.createConstantArray({2, -1, 5})));
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    SModel model;
    EXPECT_EQ(sfactorytest::answerOrError([&] { return row.call(model); }), row.expected);
    EXPECT_TRUE(stest::postExpressions(model));
  }
}

// --- the integer conditional ----------------------------------------------------------------------

TEST(SOptionalLogicIf, DocumentedCases) {
  {
    // c open, a in (0, 5) and b in (10, 15), both present: r is (0, 15);
    // r at most 7 leaves only a.
    SModel model;
    SIntegerVar* c = model.createBoolVar(false, 0, 1);
    SIntegerVar* a = model.createIntegerVar(false, 0, 5);
    SIntegerVar* b = model.createIntegerVar(false, 10, 15);
    auto* e = post<SIntegerIfExpr>(model, c, a, b);
    ASSERT_TRUE(stest::postExpressions(model));
    EXPECT_EQ(e->result->getMin(), 0);
    EXPECT_EQ(e->result->getMax(), 15);
    e->result->setMax(7);
    EXPECT_EQ(c->getMin(), 1);
    e->result->setMax(3);
    EXPECT_EQ(a->getMax(), 3);
  }
  {
    // r absent with c and a present: b becomes absent and c is 0.
    SModel model;
    SIntegerVar* c = model.createBoolVar(false, 0, 1);
    SIntegerVar* a = model.createIntegerVar(false, 0, 5);
    SIntegerVar* b = model.createIntegerVar(true, 0, 5);
    auto* e = post<SIntegerIfExpr>(model, c, a, b);
    ASSERT_TRUE(stest::postExpressions(model));
    e->result->setAbsent();
    EXPECT_TRUE(b->isAbsent());
    EXPECT_EQ(c->getMax(), 0);
  }
  {
    // r present with a absent: b present, c present and 0.
    SModel model;
    SIntegerVar* c = model.createBoolVar(true, 0, 1);
    SIntegerVar* a = model.createIntegerVar(true, 0, 5);
    SIntegerVar* b = model.createIntegerVar(true, 0, 5);
    auto* e = post<SIntegerIfExpr>(model, c, a, b);
    ASSERT_TRUE(stest::postExpressions(model));
    a->setAbsent();
    e->result->setPresent();
    EXPECT_TRUE(b->isPresent());
    EXPECT_TRUE(c->isPresent());
    EXPECT_EQ(c->getMax(), 0);
    EXPECT_NE(e->print(true).find(" = " + c->print(false) + " ? " + a->print(false) + " : " + b->print(false)),
              std::string::npos);
  }
}

TEST(SOptionalLogicOracle, ConditionalGivesTheExactSupport) {
  runOracle(1700, 1500,
            [](SModel& model, Instance& inst, std::mt19937& rng) -> Relation {
              SIntegerVar* c = soptbrute::randomBoolean(model, rng);
              SIntegerVar* a = soptbrute::randomInteger(model, rng);
              SIntegerVar* b = soptbrute::randomInteger(model, rng);
              inst.addInteger(c, "c");
              inst.addInteger(a, "a");
              inst.addInteger(b, "b");
              auto* e = post<SIntegerIfExpr>(model, c, a, b);
              inst.addResult(e->result, -4, 6, "r");
              return [](const std::vector<Value>& v) {
                if (!v[0].present) return !v[3].present;
                const Value& chosen = v[0].v == 1 ? v[1] : v[2];
                if (!chosen.present) return !v[3].present;
                return v[3].present && v[3].v == chosen.v;
              };
            },
            true);
}

// --- aggregates of a constant function over an interval ---------------------------------------

TEST(SOptionalLogicIntervalFunction, DocumentedCases) {
  SModel model;
  SConstantFunction* f = model.createConstantFunction({{{0, 2}, {4, 0}, {6, 3}, {10, 0}}});
  SConstantFunction* ones = model.createConstantFunction({{{0, 1}, {5, 0}, {10, 0}}});
  SIntervalVar* fixed = soptlogictest::makeInterval(model, false, 3, 3, 7, 7, 4, 4);
  SIntervalVar* empty = soptlogictest::makeInterval(model, false, 20, 20, 20, 20, 0, 0);
  SIntervalVar* past = soptlogictest::makeInterval(model, true, 8, 8, 12, 12, 4, 4);
  SIntegerVar* sum = model.createIntervalSum(fixed, f);
  SIntegerVar* emptySum = model.createIntervalSum(empty, f);
  SIntegerVar* pastSum = model.createIntervalSum(past, f);
  SIntegerVar* least = model.createIntervalMin(fixed, f);
  SIntegerVar* greatest = model.createIntervalMax(fixed, f);
  SIntegerVar* emptyAnd = model.createIntervalAnd(empty, ones);
  SIntegerVar* emptyOr = model.createIntervalOr(empty, ones);
  ASSERT_TRUE(stest::postExpressions(model));
  EXPECT_EQ(sum->getMin(), 2 + 0 + 0 + 3);
  EXPECT_EQ(sum->getMax(), 5);
  EXPECT_EQ(emptySum->getMax(), 0);
  EXPECT_TRUE(past->isAbsent());  // a span past the horizon is never possible
  EXPECT_TRUE(pastSum->isAbsent());
  EXPECT_EQ(least->getMin(), 0);
  EXPECT_EQ(least->getMax(), 0);
  EXPECT_EQ(greatest->getMin(), 3);
  EXPECT_EQ(emptyAnd->getMin(), 1);
  EXPECT_EQ(emptyOr->getMax(), 0);
  EXPECT_NE(sum->definingExpression()->print(true).find(" = sum("), std::string::npos);
}

TEST(SOptionalLogicIntervalFunction, TheSumBoundsTheLengthWhereTheFunctionIsPositive) {
  SModel model;
  SConstantFunction* f = model.createConstantFunction({{{0, 2}, {4, 3}, {10, 0}}});
  SIntervalVar* a = soptlogictest::makeInterval(model, false, 0, 5, 0, 10, 0, 6);
  SIntegerVar* r = model.createIntervalSum(a, f);
  ASSERT_TRUE(stest::postExpressions(model));
  r->setMax(5);  // at least 2 a point: at most 2 points
  EXPECT_EQ(a->domain.lengthMax, 2);
  r->setMin(4);  // at most 3 a point: at least 2 points
  EXPECT_EQ(a->domain.lengthMin, 2);
  EXPECT_EQ(model.conflict, nullptr);
}

TEST(SOptionalLogicIntervalFunction, ABoundOnEveryPointKeepsTheSpanInItsRun) {
  // Available on [0, 5) and [6, 10), not at 5. A span of length 3 starting
  // in [2, 4] covers 4; a minimum of at least 1 keeps it inside [0, 5).
  for (bool viaAnd : {false, true}) {
    SCOPED_TRACE(viaAnd ? "and" : "min");
    SModel model;
    SConstantFunction* f = model.createConstantFunction({{{0, 1}, {5, 0}, {6, 1}, {10, 0}}});
    SIntervalVar* a = soptlogictest::makeInterval(model, false, 2, 4, 5, 7, 3, 3);
    SIntegerVar* r = viaAnd ? model.createIntervalAnd(a, f) : model.createIntervalMin(a, f);
    ASSERT_TRUE(stest::postExpressions(model));
    EXPECT_EQ(a->domain.startMax, 4);
    r->setMin(1);
    EXPECT_EQ(model.conflict, nullptr);
    EXPECT_EQ(a->domain.endMax, 5);
    EXPECT_EQ(a->domain.startMax, 2);
  }
}

TEST(SOptionalLogicOracle, IntervalFunctionAggregatesKeepEverySupportedAssignment) {
  for (int form = 0; form < 5; ++form) {
    SCOPED_TRACE(form);
    runOracle(1800 + static_cast<unsigned>(form), 500,
              [form](SModel& model, Instance& inst, std::mt19937& rng) -> Relation {
                const bool boolean = form >= 3;
                std::vector<std::pair<std::int64_t, std::int64_t>> points;
                std::int64_t at = 0;
                const int steps = static_cast<int>(rng() % 4) + 1;
                for (int i = 0; i < steps; ++i) {
                  const std::int64_t v = boolean ? static_cast<std::int64_t>(rng() % 2)
                                                 : std::uniform_int_distribution<std::int64_t>(-2, 3)(rng);
                  points.push_back({at, v});
                  at += static_cast<std::int64_t>(rng() % 3) + 1;
                }
                points.push_back({at, 0});
                SConstantFunction* f = model.createConstantFunction(SStepFunction{points});
                SIntervalVar* a = soptbrute::randomInterval(model, rng);
                inst.addInterval(a, "a");
                SIntegerVar* r = nullptr;
                if (form == 0) r = model.createIntervalSum(a, f);
                if (form == 1) r = model.createIntervalMin(a, f);
                if (form == 2) r = model.createIntervalMax(a, f);
                if (form == 3) r = model.createIntervalAnd(a, f);
                if (form == 4) r = model.createIntervalOr(a, f);
                inst.addResult(r, form == 0 ? -12 : -2, form == 0 ? 12 : 3, "r");
                return [form, points](const std::vector<Value>& v) {
                  const Value& span = v[0];
                  const Value& res = v[1];
                  if (!span.present) return !res.present;
                  if (!res.present) return false;
                  const std::int64_t horizon = points.back().first;
                  if (span.e == span.s) {
                    if (form == 1 || form == 2) return false;
                    return res.v == (form == 3 ? 1 : 0);
                  }
                  if (span.s < 0 || span.e > horizon) return false;
                  std::int64_t sum = 0, lo = INT64_MAX, hi = INT64_MIN;
                  for (std::int64_t t = span.s; t < span.e; ++t) {
                    std::int64_t value = 0;
                    for (std::size_t i = 0; i + 1 < points.size(); ++i)
                      if (points[i].first <= t) value = points[i].second;
                    sum += value;
                    lo = std::min(lo, value);
                    hi = std::max(hi, value);
                  }
                  const std::int64_t expected = form == 0 ? sum : (form == 1 || form == 3) ? lo : hi;
                  return res.v == expected;
                };
              },
              false);
  }
}

}  // namespace vorlan
