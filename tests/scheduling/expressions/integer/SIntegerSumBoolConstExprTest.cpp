// Weighted sums of booleans and of collection elements: the documented
// cases, saturation of huge weights and the clamping of a cardinality
// beyond 32 bits or below 0, the set and list forms through their
// factories, and a brute-force oracle of the boolean form over random
// small optional booleans and cardinalities, in normal and lazy mode.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SSetVar.h"
#include "scheduling/engine/STestModel.h"
#include "scheduling/expressions/integer/SIntegerSumBoolConstExpr.h"
#include "scheduling/expressions/SOptionalBruteForce.h"

namespace vorlan {
namespace ssumbooltest {

SIntegerSumBoolVectorExpr* postVector(SModel& model, const std::vector<SIntegerVar*>& bs,
                                      const std::vector<std::int64_t>& weights, SIntegerVar* k) {
  auto* e = model.create<SIntegerSumBoolVectorExpr>(bs, model.createConstantArray(weights), k);
  model.addExpression(e);
  return e;
}

}  // namespace ssumbooltest

using ssumbooltest::postVector;

TEST(SIntegerSumBoolConst, WeightsMinusFiveOneTenWithTheHeaviestTrue) {
  struct Case {
    std::int64_t kLo, kHi;
    std::int64_t lo, hi;
  };
  // k in (1, 3): the cheapest set is {2, 0}, the dearest {2, 1}. With k in
  // (2, 3) at least one of the two others comes with element 2.
  for (const Case& c : {Case{1, 3, 5, 11}, Case{2, 3, 5, 11}}) {
    SCOPED_TRACE(c.kLo);
    SModel model;
    std::vector<SIntegerVar*> bs = {model.createBoolVar(false, 0, 1), model.createBoolVar(false, 0, 1),
                                    model.createBoolVar(false, 1, 1)};
    SIntegerVar* k = model.createIntegerVar(false, c.kLo, c.kHi);
    auto* e = postVector(model, bs, {-5, 1, 10}, k);
    ASSERT_TRUE(stest::postExpressions(model));
    EXPECT_EQ(e->result->getMin(), c.lo);
    EXPECT_EQ(e->result->getMax(), c.hi);
  }
}

TEST(SIntegerSumBoolConst, ResultBoundsForceElementsAndNarrowTheCount) {
  SModel model;
  std::vector<SIntegerVar*> bs = {model.createBoolVar(false, 0, 1), model.createBoolVar(false, 0, 1),
                                  model.createBoolVar(false, 0, 1)};
  SIntegerVar* k = model.createIntegerVar(false, 0, 3);
  auto* e = postVector(model, bs, {1, 2, 7}, k);
  ASSERT_TRUE(stest::postExpressions(model));
  // A max of 5: the weight 7 cannot be taken.
  e->result->setMax(5);
  EXPECT_EQ(bs[2]->getMax(), 0);
  EXPECT_EQ(bs[1]->getMax(), 1);
  // A min of 3: both others are needed, and k is 2.
  e->result->setMin(3);
  EXPECT_EQ(bs[0]->getMin(), 1);
  EXPECT_EQ(bs[1]->getMin(), 1);
  EXPECT_EQ(k->getMin(), 2);
  EXPECT_EQ(k->getMax(), 2);
  EXPECT_EQ(model.conflict, nullptr);
}

TEST(SIntegerSumBoolConst, HugeWeightsSaturateAndTheCountIsClamped) {
  struct Case {
    const char* name;
    std::int64_t kLo, kHi;
    std::int64_t lo, hi;
  };
  const std::int64_t big = kSPlusInf / 2;
  const std::vector<Case> cases = {
      // The result cannot exceed its own widest range, one short of +oo.
      {"count up to 2^33", 0, std::int64_t{1} << 33, 0, kSPlusInf - 1},
      {"count from -5 to 1", -5, 1, 0, big},
      {"count from 2^32 + 1", (std::int64_t{1} << 32) + 1, std::int64_t{1} << 34, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SModel model;
    std::vector<SIntegerVar*> bs = {model.createBoolVar(false, 0, 1), model.createBoolVar(false, 0, 1),
                                    model.createBoolVar(false, 0, 1)};
    SIntegerVar* k = model.createIntegerVar(false, c.kLo, c.kHi);
    auto* e = postVector(model, bs, {big, big, big}, k);
    const bool ok = stest::postExpressions(model);
    if (c.kLo > 3) {
      // More true elements than there are: no count fits.
      EXPECT_FALSE(ok);
      continue;
    }
    ASSERT_TRUE(ok);
    EXPECT_EQ(e->result->getMin(), c.lo);
    EXPECT_EQ(e->result->getMax(), c.hi);
    EXPECT_GE(k->getMin(), 0);
    EXPECT_LE(k->getMax(), 3);
  }
}

TEST(SIntegerSumBoolConst, SetAndListFormsReadRequiredAndExcludedElements) {
  for (int form = 0; form < 2; ++form) {
    SCOPED_TRACE(form == 0 ? "set" : "list");
    SModel model;
    SConstantArray<long long>* w = model.createConstantArray({4, -2, 3, 6});
    SSetVar* set = form == 0 ? model.createSetVar(4) : nullptr;
    SListVar* list = form == 1 ? model.createListVar(4) : nullptr;
    SIntegerVar* r = form == 0 ? model.createSetSum(set, w) : model.createListSum(list, w);
    ASSERT_NE(dynamic_cast<SExpr*>(r->definingExpression()), nullptr);
    EXPECT_EQ(r->definingExpression()->exprKind(), form == 0 ? 19 : 20);
    ASSERT_TRUE(stest::postExpressions(model));
    EXPECT_EQ(r->getMin(), -2);
    EXPECT_EQ(r->getMax(), 13);
    auto require = [&](std::uint32_t e) { return form == 0 ? set->require(e) : list->require(e); };
    auto exclude = [&](std::uint32_t e) { return form == 0 ? set->exclude(e) : list->exclude(e); };
    require(3);
    exclude(1);
    model.propagate();
    EXPECT_EQ(r->getMin(), 6);
    EXPECT_EQ(r->getMax(), 13);
    // At most 8: element 0 (4) and element 2 (3) cannot both join; with
    // at most 6 neither can.
    r->setMax(6);
    model.propagate();
    auto excluded = [&](std::uint32_t e) { return form == 0 ? set->isExcluded(e) : list->domain.isExcluded(e); };
    EXPECT_TRUE(excluded(0));
    EXPECT_TRUE(excluded(2));
    EXPECT_EQ(model.conflict, nullptr);
  }
}

TEST(SIntegerSumBoolConst, OracleOverOptionalBooleansAndACount) {
  std::mt19937 rng(3108);
  std::size_t supported = 0;
  for (int instance = 0; instance < 400; ++instance) {
    SModel model;
    soptbrute::Instance inst(model);
    const int n = static_cast<int>(rng() % 4) + 1;
    std::vector<SIntegerVar*> bs;
    std::vector<std::int64_t> weights;
    for (int i = 0; i < n; ++i) {
      bs.push_back(soptbrute::randomBoolean(model, rng));
      inst.addInteger(bs.back(), "b" + std::to_string(i));
      weights.push_back(std::uniform_int_distribution<std::int64_t>(-5, 8)(rng));
    }
    std::int64_t k0 = std::uniform_int_distribution<std::int64_t>(-1, 5)(rng);
    std::int64_t k1 = std::uniform_int_distribution<std::int64_t>(-1, 5)(rng);
    if (k1 < k0) std::swap(k0, k1);
    SIntegerVar* k = model.createIntegerVar(false, k0, k1);
    inst.addInteger(k, "k");
    auto* e = postVector(model, bs, weights, k);
    inst.addResult(e->result, -20, 32, "r");
    const soptbrute::Relation relation = [n, weights](const std::vector<soptbrute::Value>& v) {
      std::int64_t sum = 0, count = 0;
      for (int i = 0; i < n; ++i) {
        const soptbrute::Value& b = v[static_cast<std::size_t>(i)];
        if (b.present && b.v == 1) {
          sum += weights[static_cast<std::size_t>(i)];
          ++count;
        }
      }
      const soptbrute::Value& kv = v[static_cast<std::size_t>(n)];
      const soptbrute::Value& r = v[static_cast<std::size_t>(n) + 1];
      return kv.present && kv.v == count && r.present && r.v == sum;
    };
    std::string trace = "instance " + std::to_string(instance) + " weights";
    for (std::int64_t w : weights) trace += " " + std::to_string(w);
    trace += ": " + inst.text();
    stest::postExpressions(model);
    // One instance in three narrows in lazy mode, where only the fixed
    // listeners run.
    if (instance % 3 == 2) {
      model.setFlag(SModel::kLazyMode);
      trace += " (lazy)";
    }
    for (int step = 0; step < 8; ++step) {
      SCOPED_TRACE(trace);
      supported += inst.check(relation, false);
      if (model.conflict != nullptr || ::testing::Test::HasFailure()) break;
      trace += " | " + inst.narrowRandomly(rng);
    }
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(supported, 400U);
}

}  // namespace vorlan
