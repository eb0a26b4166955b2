/*
 * Exercises transition rules between two neighbouring list elements, which read a value for an
 * index pair and forbid the pair when that value is zero or less. The value comes from a matrix, a
 * per-previous array, a per-next array or a plain constant, and conditional, "and" and "or" rules
 * are built on top of constant ones. Filtering a forbidden pair makes both interval domains
 * inconsistent and returns whether that changed anything. Because filtering changes the domains,
 * checks that need open domains start from fresh ones.
 */
#include "scheduling/constraints/SListTransition.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/SIntervalVar.h"
#include "scheduling/engine/SModel.h"

namespace vorlan {

inline SIntervalDomain listTransitionTestDomain(std::int64_t start) {
  return SIntervalDomain(false, start, start + 5, start + 1, start + 10, 1, 10);
}

// A domain counts as emptied when it is marked present and absent at once; the bounds play no part
// in the check.
inline bool listTransitionTestInconsistent(const SIntervalDomain& d) { return d.present != 0 && d.absent != 0; }

TEST(SListTransitionValueTest, FirstTablePresentAnswers) {
  SModel model;
  auto* matrix = model.create<SConstantMatrix>(std::vector<std::vector<std::int64_t>>{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}},
                                               std::vector<std::int32_t>{2, 0, 1});
  SConstantArray<long long>* byPrev = model.createConstantArray({10, 20, 30});
  SConstantArray<long long>* byNext = model.createConstantArray({-1, -2, -3});
  // All four sources are set, so the result shows their priority. The constant 42 is read only
  // when the three pointers are null.
  STransitionValue all{42, byPrev, byNext, matrix};
  // Matrix first, through its index map: (0, 1) reads row 2, column 0.
  EXPECT_EQ(all.at(0, 1), 7);
  EXPECT_EQ(all.toString(), matrix->print(false) + "[iprev,inext]");
  // Without the matrix the per-previous array wins over the per-next one: at(2, 0) gives byPrev[2]
  // = 30, not byNext[0] = -1.
  STransitionValue arrays{42, byPrev, byNext, nullptr};
  EXPECT_EQ(arrays.at(2, 0), 30);
  EXPECT_EQ(arrays.toString(), byPrev->print(false) + "[iprev]");
  STransitionValue next{42, nullptr, byNext, nullptr};
  EXPECT_EQ(next.at(2, 1), -2);
  EXPECT_EQ(next.toString(), byNext->print(false) + "[inext]");
  // The indices 5 and 7 lie outside the three-element arrays above, which does not matter here
  // because the constant is returned without any lookup.
  STransitionValue constant{42, nullptr, nullptr, nullptr};
  EXPECT_EQ(constant.at(5, 7), 42);
  EXPECT_EQ(constant.toString(), "42");
}

TEST(SListTransitionConstantTest, ForbiddenPairEmptiesBothOnce) {
  SModel model;
  // Indexed by the next element: entry 0 holds 1 and allows the pair, entry 1 holds 0 and forbids
  // it.
  SConstantArray<long long>* byNext = model.createConstantArray({1, 0});
  SListTransition* rule = model.createListTransitionConstant({0, nullptr, byNext, nullptr});
  EXPECT_EQ(rule->category(), SCategory::ListTransitionPart);
  SIntervalDomain prev = listTransitionTestDomain(0);
  SIntervalDomain next = listTransitionTestDomain(3);
  const SIntervalDomain prevBefore = prev;
  EXPECT_FALSE(rule->filterPair(prev, next, 0, 0));
  EXPECT_EQ(prev, prevBefore);
  EXPECT_TRUE(rule->filterPair(prev, next, 0, 1));
  EXPECT_TRUE(listTransitionTestInconsistent(prev));
  EXPECT_TRUE(listTransitionTestInconsistent(next));
  // The pair is still forbidden, but both domains are already inconsistent, so nothing changes and
  // the answer is false. The return value reports a change, not the verdict.
  EXPECT_FALSE(rule->filterPair(prev, next, 0, 1));
  // One flag already set is still a change.
  SIntervalDomain half = listTransitionTestDomain(0);
  // This domain is inconsistent before the call, so the true result can only come from the other
  // one being emptied.
  SIntervalDomain full = listTransitionTestDomain(0);
  full.present = 1;
  full.absent = 1;
  EXPECT_TRUE(rule->filterPair(full, half, 0, 1));
}

TEST(SListTransitionIifTest, ConditionPicksTheBranch) {
  SModel model;
  SConstantArray<long long>* cond = model.createConstantArray({1, -3});
  // The factory returns the base type while the condition is passed as a constant rule, hence the
  // cast.
  auto* condition =
      static_cast<SListTransitionConstant*>(model.createListTransitionConstant({0, cond, nullptr, nullptr}));
  SListTransition* allow = model.createListTransitionConstant({1, nullptr, nullptr, nullptr});
  SListTransition* forbid = model.createListTransitionConstant({0, nullptr, nullptr, nullptr});
  SListTransition* rule = model.createListTransitionIif(condition, allow, forbid);
  SIntervalDomain prev = listTransitionTestDomain(0);
  SIntervalDomain next = listTransitionTestDomain(2);
  EXPECT_FALSE(rule->filterPair(prev, next, 0, 1));  // condition 1: then (allowed)
  EXPECT_FALSE(listTransitionTestInconsistent(prev));
  // The domains can be reused because the allowed pair before left them open.
  EXPECT_TRUE(rule->filterPair(prev, next, 1, 0));  // condition -3: else (forbidden)
  EXPECT_TRUE(listTransitionTestInconsistent(next));
  EXPECT_EQ(rule->print(false), "iif(" + cond->print(false) + "[iprev], 1, 0)");
}

TEST(SListTransitionAndOrTest, AgainstTheChildrenVerdicts) {
  // Random constant children over a 3 x 3 table: and forbids a pair exactly
  // when some child does, or exactly when every child does.
  std::mt19937 rng(31);
  for (int round = 0; round < 50; ++round) {
    SModel model;
    std::vector<SListTransition*> children;
    std::vector<std::vector<std::vector<std::int64_t>>> tables;
    // Zero children is a case of its own: with the starting values below, an empty "and" allows
    // every pair and an empty "or" forbids every pair.
    const int count = std::uniform_int_distribution<int>(0, 3)(rng);
    for (int c = 0; c < count; ++c) {
      std::vector<std::vector<std::int64_t>> rows(3, std::vector<std::int64_t>(3));
      for (auto& row : rows) {
        for (auto& v : row) v = std::uniform_int_distribution<int>(-1, 1)(rng);
      }
      tables.push_back(rows);
      children.push_back(model.createListTransitionConstant({0, nullptr, nullptr, model.create<SConstantMatrix>(rows)}));
    }
    SListTransition* conj = model.createListTransitionAnd(children);
    SListTransition* disj = model.createListTransitionOr(children);
    for (std::int32_t i = 0; i < 3; ++i) {
      for (std::int32_t j = 0; j < 3; ++j) {
        bool someForbids = false;
        bool allForbid = true;
        for (const auto& rows : tables) {
          const bool forbids = rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] <= 0;
          someForbids = someForbids || forbids;
          allForbid = allForbid && forbids;
        }
        // New domains for each rule and pair, since a domain emptied earlier would make a
        // forbidden pair answer false.
        SIntervalDomain p = listTransitionTestDomain(0);
        SIntervalDomain n = listTransitionTestDomain(1);
        EXPECT_EQ(conj->filterPair(p, n, i, j), someForbids);
        EXPECT_EQ(listTransitionTestInconsistent(p) && listTransitionTestInconsistent(n), someForbids);
        SIntervalDomain q = listTransitionTestDomain(0);
        SIntervalDomain r = listTransitionTestDomain(1);
        const SIntervalDomain qBefore = q;
        EXPECT_EQ(disj->filterPair(q, r, i, j), allForbid) << "round " << round << " pair " << i << "," << j;
        EXPECT_EQ(listTransitionTestInconsistent(q) && listTransitionTestInconsistent(r), allForbid);
        // Some children may forbid the pair while another allows it; their verdicts must then
        // leave no trace in the domain.
        if (!allForbid) {
          EXPECT_EQ(q, qBefore);
        }
      }
    }
  }
}

TEST(SListTransitionAndOrTest, Prints) {
  SModel model;
  SListTransition* a = model.createListTransitionConstant({1, nullptr, nullptr, nullptr});
  SListTransition* b = model.createListTransitionConstant({-2, nullptr, nullptr, nullptr});
  EXPECT_EQ(model.createListTransitionAnd({a, b})->print(true), "and([1, -2])");
  // The inner "and" has a single child and still prints its own wrapper, so nesting stays visible
  // in the text.
  SListTransition* nested = model.createListTransitionOr({a, model.createListTransitionAnd({b})});
  EXPECT_EQ(nested->print(false), "or([1, and([-2])])");
}

}  // namespace vorlan
