/*
 * Checks an expression whose result is the sum of integer members, where an absent member counts
 * as 0. Each test builds its own SModel, creates member variables, adds the expression with
 * postSum, posts it through stest::postExpressions and then compares domains after each narrowing.
 * Random tests hold the propagated domains against an enumeration or a plain recomputation, while
 * the small tests fix exact numbers for clamping, presence, pass skipping and printing. Tests of
 * lazy mode set kLazyMode after posting and call saveAll before they decide members, since the
 * lazy counts are relative to that save.
 */
#include "scheduling/expressions/integer/SIntegerSetSumExpr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"
#include "scheduling/expressions/integer/SIntegerBruteForceSupport.h"

namespace vorlan {

namespace ssumtest {

// Creates the expression and registers it with the model, but propagates nothing itself. Callers
// still have to run stest::postExpressions before they read the result's bounds.
SIntegerSetSumExpr* postSum(SModel& model, const std::vector<SIntegerVar*>& members) {
  auto* e = model.create<SIntegerSetSumExpr>(members);
  model.addExpression(e);
  return e;
}

// Reference evaluation of one assignment: a member without a value adds 0, so 2, absent, -1 gives
// 1. The returned optional is always filled, because a sum exists even when all members are
// absent.
sbrute::Evaluation sumOf(const sbrute::Assignment& a) {
  std::int64_t total = 0;
  for (const auto& v : a) total += v.value_or(0);
  return std::optional<std::int64_t>{total};
}

// Bounds propagation is exact while every open member's values together
// with 0 (its absence) form one range.
bool contributionsAreRanges(const std::vector<SIntegerVar*>& members) {
  // Reads the current domains, so the answer for the same members can change from false to true as
  // a test narrows them or decides a presence.
  for (const SIntegerVar* m : members) {
    // With its presence decided, a member contributes either its own range or exactly 0, so no gap
    // next to 0 can arise.
    if (m->isPresenceFixed()) continue;
    // An open member in 2..4 contributes 0, 2, 3 or 4, and the missing 1 is a gap that bounds
    // cannot express. A minimum of 1 or a maximum of -1 still touches 0 and leaves no gap.
    if (m->getMin() > 1 || m->getMax() < -1) return false;
  }
  return true;
}

}  // namespace ssumtest

// Random small sums, random narrowings of members and result, saves and
// restores: the domains cover the enumerated support, and match it when the
// members' contributions are ranges.
TEST(SIntegerSetSumBruteForce, BoundsMatchTheEnumeratedSupport) {
  std::mt19937 rng(2024);
  int exactChecks = 0;
  for (int trial = 0; trial < 600; ++trial) {
    SModel model;
    const std::size_t n = 1 + rng() % 4;
    std::vector<sbrute::Domain> doms;
    std::vector<SIntegerVar*> vars;
    std::ostringstream log;
    log << "trial " << trial;
    for (std::size_t k = 0; k < n; ++k) {
      // doms mirrors vars index by index. The enumeration works on doms alone, so each change to a
      // variable has to be made to its mirror as well.
      doms.push_back(sbrute::randomDomain(rng));
      vars.push_back(sbrute::makeVar(model, doms.back()));
      log << " " << doms.back().text();
    }
    SIntegerSetSumExpr* e = ssumtest::postSum(model, vars);
    sbrute::Domain rdom;
    // The result always has a value, as sumOf does, so the enumeration must not consider it
    // absent.
    rdom.canBeAbsent = false;
    // In about half of the trials the result is already narrowed when the expression is posted, so
    // the first propagation also has to push bounds from the result down to the members.
    if (rng() % 2 == 0) log << " result:" << sbrute::narrowRandomly(rng, e->result, rdom);
    bool ok = stest::postExpressions(model);
    // A restore may be drawn before the first save, so the copies start out with the domains as
    // they stand at posting.
    std::vector<sbrute::Domain> savedDoms = doms;
    sbrute::Domain savedRdom = rdom;
    // Compares the model with the enumeration for the current ok, doms and rdom, which are
    // captured by reference. It returns true only when the instance is feasible and free of
    // conflict, so that narrowing can go on.
    auto check = [&](const std::string& when) {
      const auto supports = sbrute::enumerateSupport(doms, rdom, ssumtest::sumOf);
      const std::string where = log.str() + " " + when;
      // A conflict is right only if no assignment is left. The opposite case, an infeasible
      // instance without a conflict, is tolerated below unless the contributions are ranges.
      if (!ok) {
        EXPECT_TRUE(sbrute::supportEmpty(supports)) << where << ": conflict on a feasible instance";
        return false;
      }
      const bool exact = ssumtest::contributionsAreRanges(vars);
      if (sbrute::supportEmpty(supports)) {
        EXPECT_FALSE(exact) << where << ": no conflict on an infeasible instance";
        return false;
      }
      exactChecks += exact ? 1 : 0;
      // supports holds one entry per member in the order of vars, with the result's entry last.
      // With exact false the domains may be wider than the support, but they must still cover it.
      for (std::size_t k = 0; k < n; ++k) sbrute::expectCovers(vars[k], supports[k], exact, where);
      sbrute::expectCovers(e->result, supports.back(), exact, where + " (result)");
      return true;
    };
    if (!check("after posting")) continue;
    for (int step = 0; step < 8; ++step) {
      // One step in eight saves, one in eight restores, and the other six narrow a variable.
      const int action = static_cast<int>(rng() % 8);
      if (action == 0) {
        log << " | save";
        model.saveAll();
        // The mirrors are saved together with the model. Otherwise a later restore would compare
        // the model's old domains with newer reference ones.
        savedDoms = doms;
        savedRdom = rdom;
        continue;
      }
      if (action == 1) {
        log << " | restore";
        ok = model.propagateFromScratch(false);
        doms = savedDoms;
        rdom = savedRdom;
      } else {
        // Indices 0 to n - 1 pick a member and n picks the result, so bounds are pushed in both
        // directions.
        const std::size_t which = rng() % (n + 1);
        SIntegerVar* v = which < n ? vars[which] : e->result;
        sbrute::Domain& d = which < n ? doms[which] : rdom;
        log << " | v" << which << " " << sbrute::narrowRandomly(rng, v, d);
        ok = model.conflict == nullptr;
      }
      if (!check("after step " + std::to_string(step))) {
        // No conflict here means that the enumeration found the instance infeasible while bounds
        // propagation could not tell. There is nothing to recover from, so the trial ends.
        if (model.conflict == nullptr) break;
        // A conflict: carry on from the last save.
        log << " | restore";
        ok = model.propagateFromScratch(false);
        doms = savedDoms;
        rdom = savedRdom;
        if (!check("after restoring")) break;
      }
    }
  }
  // Guards the test itself: if the random domains rarely formed ranges, the strict comparison
  // would hardly run and the test would pass without showing much.
  EXPECT_GT(exactChecks, 1000);
}

// Large bounds that cannot overflow 64 bits: the result is the plain sum of
// the members' bounds, through random narrowings.
TEST(SIntegerSetSumBruteForce, MatchesAPlainSixtyFourBitReference) {
  std::mt19937_64 rng(77);
  // Twenty members of magnitude up to 10^12 sum to at most 2 * 10^13, far below 2^63, so the plain
  // 64-bit reference sums cannot wrap.
  std::uniform_int_distribution<std::int64_t> value(-1'000'000'000'000, 1'000'000'000'000);
  for (int trial = 0; trial < 100; ++trial) {
    SModel model;
    std::vector<SIntegerVar*> vars;
    for (int k = 0; k < 20; ++k) {
      std::int64_t a = value(rng), b = value(rng);
      if (b < a) std::swap(a, b);
      vars.push_back(model.createIntegerVar(false, a, b));
    }
    SIntegerSetSumExpr* e = ssumtest::postSum(model, vars);
    ASSERT_TRUE(stest::postExpressions(model));
    for (int step = 0; step < 30; ++step) {
      SIntegerVar* m = vars[rng() % vars.size()];
      if (m->getMin() < m->getMax()) {
        // The new bound is drawn from the member's current range, so the range never becomes empty
        // and no conflict may follow. The result itself is never narrowed in this test.
        std::uniform_int_distribution<std::int64_t> pick(m->getMin(), m->getMax());
        if (rng() % 2 == 0) {
          m->setMin(pick(rng));
        } else {
          m->setMax(pick(rng));
        }
      }
      ASSERT_EQ(model.conflict, nullptr);
      std::int64_t lo = 0, hi = 0;
      // The reference is summed afresh at each step, so an error that builds up in incrementally
      // kept sums would show. All members are mandatory, so their bounds add up directly.
      for (const SIntegerVar* v : vars) {
        lo += v->getMin();
        hi += v->getMax();
      }
      ASSERT_EQ(e->result->getRange(), (SIntRange{lo, hi})) << "trial " << trial << " step " << step;
    }
  }
}

TEST(SIntegerSetSumExpr, SumsPastTheSixtyFourBitRangeClampToInfinity) {
  // Two values of 2^62 already make 2^63, one more than a signed 64-bit integer can hold, so three
  // of them must clamp.
  const std::int64_t big = std::int64_t{1} << 62;
  struct Case {
    std::vector<std::int64_t> values;
    std::int64_t expected;
  };
  // The last case adds up to kSPlusInf - 1, the largest finite value. It must come out exact,
  // although the first two terms alone exceed the range.
  const std::vector<Case> cases = {
      {{big, big, big}, kSPlusInf},
      {{-big, -big, -big}, kSMinusInf},
      // The running sum passes 2^63 and comes back: the exact value, no wrap.
      {{big, big, big, -big, -big}, big},
      {{kSPlusInf - 1, kSPlusInf - 1, -(kSPlusInf - 1)}, kSPlusInf - 1},
  };
  for (const Case& c : cases) {
    SModel model;
    std::vector<SIntegerVar*> vars;
    // Each member is fixed, so both bounds of the result go through the same sum and must meet in
    // one value, even when that value is an infinity.
    for (std::int64_t v : c.values) vars.push_back(model.createIntegerVar(false, v, v));
    SIntegerSetSumExpr* e = ssumtest::postSum(model, vars);
    ASSERT_TRUE(stest::postExpressions(model));
    EXPECT_EQ(e->result->getRange(), (SIntRange{c.expected, c.expected}));
  }
  // The widening cast comes before the multiplication, so the product is formed in 128 bits and
  // only clampToInt64 cuts it.
  EXPECT_EQ(clampToInt64(static_cast<__int128>(kSPlusInf) * 4), kSPlusInf);
  EXPECT_EQ(clampToInt64(-static_cast<__int128>(kSPlusInf) * 4), kSMinusInf);
  EXPECT_EQ(clampToInt64(static_cast<__int128>(kSMinusInf) - 1), kSMinusInf);
}

TEST(SIntegerSetSumExpr, OpenMemberCountsZeroUntilItsPresenceIsDecided) {
  for (const bool present : {false, true}) {
    SModel model;
    SIntegerVar* a = model.createIntegerVar(false, 1, 3);
    SIntegerVar* b = model.createIntegerVar(true, -2, 4);
    SIntegerSetSumExpr* e = ssumtest::postSum(model, {a, b});
    ASSERT_TRUE(stest::postExpressions(model));
    // While b is open it adds min(-2, 0) = -2 to the minimum and max(4, 0) = 4 to the maximum,
    // which gives 1 - 2 = -1 and 3 + 4 = 7.
    EXPECT_EQ(e->result->getRange(), (SIntRange{-1, 7}));
    if (present) {
      b->setPresent();
      // The range of b already contains 0, so making it present changes neither bound.
      EXPECT_EQ(e->result->getRange(), (SIntRange{-1, 7}));
    } else {
      b->setAbsent();
      EXPECT_EQ(e->result->getRange(), (SIntRange{1, 3}));
    }
  }
}

TEST(SIntegerSetSumExpr, RaisingTheResultMakesTheOpenMemberPresent) {
  SModel model;
  SIntegerVar* a = model.createIntegerVar(false, 1, 3);
  SIntegerVar* b = model.createIntegerVar(true, -2, 4);
  SIntegerSetSumExpr* e = ssumtest::postSum(model, {a, b});
  ASSERT_TRUE(stest::postExpressions(model));
  // The widest contribution is that of b, from -2 to 4, while a spans only 2.
  EXPECT_TRUE(e->maxWidth == 6);
  // With a at most 3, b must give at least 6 - 3 = 3, which rules out the 0 of its absence. With b
  // at most 4, a must give at least 2.
  e->result->setMin(6);
  EXPECT_EQ(a->getRange(), (SIntRange{2, 3}));
  EXPECT_TRUE(b->isPresent());
  EXPECT_EQ(b->getRange(), (SIntRange{3, 4}));
}

TEST(SIntegerSetSumExpr, UnboundedMembersGiveAnInfiniteMaxThatNarrowsBack) {
  SModel model;
  SIntegerVar* a = model.createIntegerVar(false, 0, kSPlusInf);
  SIntegerVar* b = model.createIntegerVar(false, 0, kSPlusInf);
  SIntegerSetSumExpr* e = ssumtest::postSum(model, {a, b});
  ASSERT_TRUE(stest::postExpressions(model));
  EXPECT_EQ(e->result->getMax(), kSPlusInf);
  // A member's maximum follows from the result's maximum minus the minimum of the others, here 10
  // - 0. The infinite maxima take no part in that difference, so they do not block the narrowing.
  e->result->setMax(10);
  EXPECT_EQ(a->getMax(), 10);
  EXPECT_EQ(b->getMax(), 10);
}

// A result bound within reach of every member at its far end moves nothing
// and runs no pass (the width of the last pass is kept).
TEST(SIntegerSetSumExpr, WidthFilterSkipsPassesThatCannotNarrow) {
  SModel model;
  std::vector<SIntegerVar*> vars;
  for (int k = 0; k < 3; ++k) vars.push_back(model.createIntegerVar(false, 0, 5));
  SIntegerSetSumExpr* e = ssumtest::postSum(model, vars);
  ASSERT_TRUE(stest::postExpressions(model));
  // The result starts at 0..15 and its minimum asks nothing of the members, so the pass reports
  // that it changed nothing.
  EXPECT_FALSE(e->narrowMembersFromMin());
  // The other two members reach 10 together, so each member may still be 0. From 11 on, each has
  // to supply at least 11 - 10 = 1.
  e->result->setMin(10);
  for (const SIntegerVar* v : vars) EXPECT_EQ(v->getMin(), 0);
  e->result->setMin(11);
  for (const SIntegerVar* v : vars) EXPECT_EQ(v->getMin(), 1);
}

TEST(SIntegerSetSumExpr, TextListsTheMembers) {
  SModel model;
  SIntegerVar* a = model.createIntegerVar(false, 0, 5);
  SIntegerVar* b = model.createIntegerVar(true, 0, 5);
  SIntegerSetSumExpr* e = ssumtest::postSum(model, {a, b});
  const std::string expected = " = sum([" + a->print(false) + ", " + b->print(false) + "])";
  const std::string text = e->print(true);
  EXPECT_EQ(text.substr(text.size() - expected.size()), expected) << text;
  // Searching backwards from position 0 can match only at the start, so this tests that the text
  // begins with the expression's id.
  EXPECT_EQ(text.rfind("c" + std::to_string(e->id), 0), 0U) << text;
  EXPECT_EQ(e->exprKind(), 17);
  EXPECT_TRUE(e->isDynamic());
}

// In lazy mode the counts relative to the last save fix the result once
// every open member is decided.
TEST(SIntegerSetSumExpr, LazyCountsFixTheResultWhenEveryMemberIsDecided) {
  SModel model;
  std::vector<SIntegerVar*> vars;
  for (int k = 0; k < 3; ++k) vars.push_back(model.createIntegerVar(true, 0, 5));
  SIntegerSetSumExpr* e = ssumtest::postSum(model, vars);
  ASSERT_TRUE(stest::postExpressions(model));
  // The expression is posted in normal mode first. The save then sets the base of the lazy counts,
  // so it has to come before the first decision.
  model.setFlag(SModel::kLazyMode);
  model.saveAll();
  EXPECT_EQ(e->nbNonAbsent, 3U);
  vars[0]->setPresent();
  vars[0]->setRange(2, 2);
  vars[1]->setPresent();
  vars[1]->setRange(3, 3);
  // Members 0 and 1 count because both their presence and their value are decided. The open member
  // can add 0 at the least, so the result is at least 2 + 3 = 5.
  EXPECT_EQ(e->nbFixedPresent, 2U);
  EXPECT_GE(e->result->getMin(), 5);
  // The last open member, pulled, takes the result's range minus the
  // fixed sum.
  e->result->setRange(6, 7);
  // The result 6..7 leaves out 5, the sum without the last member, so that member must be present
  // and lie in 6 - 5 = 1 to 7 - 5 = 2.
  e->pullMember(vars[2]);
  EXPECT_TRUE(vars[2]->isPresent());
  EXPECT_EQ(vars[2]->getRange(), (SIntRange{1, 2}));
}

TEST(SIntegerSetSumExpr, LazyAbsenceOfTheLastMemberFixesTheResult) {
  SModel model;
  std::vector<SIntegerVar*> vars;
  for (int k = 0; k < 3; ++k) vars.push_back(model.createIntegerVar(true, 0, 5));
  SIntegerSetSumExpr* e = ssumtest::postSum(model, vars);
  ASSERT_TRUE(stest::postExpressions(model));
  model.setFlag(SModel::kLazyMode);
  model.saveAll();
  vars[0]->setPresent();
  vars[0]->setRange(2, 2);
  vars[1]->setPresent();
  vars[1]->setRange(3, 3);
  // The last decision is an absence, so no value event closes the sum. The result still has to
  // drop the open range 0..5 and settle on 2 + 3.
  vars[2]->setAbsent();
  EXPECT_EQ(e->result->getRange(), (SIntRange{5, 5}));
}

// Lazy mode: members decided one at a time in random order (fixed present or
// absent), restored and decided again; the result always holds every
// completion's sum and is the exact sum once all are decided.
TEST(SIntegerSetSumBruteForce, LazyDecisionsKeepTheResultOnTheSum) {
  std::mt19937 rng(99);
  for (int trial = 0; trial < 200; ++trial) {
    SModel model;
    const std::size_t n = 2 + rng() % 4;
    std::vector<SIntegerVar*> vars;
    for (std::size_t k = 0; k < n; ++k) {
      // The remainder is unsigned, so it is cast before 3 is subtracted. Lower bounds run from -3
      // to 3, and contributions of both signs occur.
      const std::int64_t lo = static_cast<std::int64_t>(rng() % 7) - 3;
      vars.push_back(model.createIntegerVar(rng() % 3 != 0, lo, lo + static_cast<std::int64_t>(rng() % 5)));
    }
    SIntegerSetSumExpr* e = ssumtest::postSum(model, vars);
    ASSERT_TRUE(stest::postExpressions(model));
    model.setFlag(SModel::kLazyMode);
    model.saveAll();
    // Each round starts again from the saved state with a new order, so counts left over from the
    // previous round would show up as a wrong sum.
    for (int round = 0; round < 3; ++round) {
      std::vector<std::size_t> order(n);
      for (std::size_t k = 0; k < n; ++k) order[k] = k;
      std::shuffle(order.begin(), order.end(), rng);
      std::ostringstream log;
      log << "trial " << trial << " round " << round << " [";
      for (const SIntegerVar* v : vars) log << " " << v->print(true);
      log << " ]";
      for (std::size_t k : order) {
        SIntegerVar* m = vars[k];
        // A mandatory member is present from the start and always goes to the value branch. An
        // optional one becomes absent in about a third of the cases.
        if (!m->isPresent() && rng() % 3 == 0) {
          log << " v" << k << " absent";
          m->setAbsent();
        } else {
          std::uniform_int_distribution<std::int64_t> pick(m->getMin(), m->getMax());
          const std::int64_t v = pick(rng);
          log << " v" << k << "=" << v;
          m->setPresent();
          m->setRange(v, v);
        }
        // Nothing limits the result in this test, so no choice of values or absences can be
        // contradictory.
        ASSERT_EQ(model.conflict, nullptr) << log.str();
        // Any completion of the members still open.
        std::int64_t lo = 0, hi = 0;
        for (const SIntegerVar* o : vars) {
          if (o->isAbsent()) continue;
          lo += o->isPresent() ? o->getMin() : std::min<std::int64_t>(o->getMin(), 0);
          hi += o->isPresent() ? o->getMax() : std::max<std::int64_t>(o->getMax(), 0);
        }
        // Before all members are decided the lazy result may be wider than the reference, so only
        // covering is required.
        EXPECT_LE(e->result->getMin(), lo) << log.str();
        EXPECT_GE(e->result->getMax(), hi) << log.str();
      }
      std::int64_t total = 0;
      // By now each member is absent or fixed, so getMin returns its value and the result must
      // have shrunk to this one sum.
      for (const SIntegerVar* o : vars) total += o->isAbsent() ? 0 : o->getMin();
      EXPECT_EQ(e->result->getRange(), (SIntRange{total, total})) << log.str();
      // Goes back to the state of saveAll, with the members open again for the next round.
      ASSERT_TRUE(model.propagateFromScratch(false));
    }
  }
}

}  // namespace vorlan
