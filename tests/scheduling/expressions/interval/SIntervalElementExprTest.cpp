/*
 * Checks the propagation of an expression whose result is the operand interval selected by an
 * integer index, mostly by comparing domains with a brute-force enumeration. Each imposed Box is
 * turned into its possible values, every combination of index and operand values is walked, and
 * the admitted ones are gathered in one Proj per interval. The propagated domain must contain that
 * projection, so weak propagation passes and a lost value fails. Each narrowing goes to both a
 * variable and its Box, which have to stay in step.
 */
#include "scheduling/expressions/interval/SIntervalElementExpr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"

namespace vorlan {

namespace sintervalelementtest {

// The imposed domain of an interval: presence and the three ranges.
struct Box {
  // Both flags true leave presence open. Clearing one imposes the other state, and clearing both
  // leaves the interval without any value.
  bool canBePresent = true;
  bool canBeAbsent = true;
  std::int64_t sLo = 0, sHi = 2, lLo = 0, lHi = 2, eLo = 0, eHi = 4;
};

struct Value {
  std::int64_t s, l;
};

// Lists each value the box allows, with absence as std::nullopt. An empty list means the box
// contradicts itself, which makes the whole instance infeasible.
std::vector<std::optional<Value>> choices(const Box& b) {
  std::vector<std::optional<Value>> c;
  if (b.canBeAbsent) c.push_back(std::nullopt);
  if (!b.canBePresent) return c;
  // The window of -1..5 for starts and 0..5 for lengths keeps the wide result box cheap to list.
  // It cuts no operand value, since random operands start within 0..2 and last 0..2; wider
  // operands would need a wider window.
  for (std::int64_t s = std::max<std::int64_t>(b.sLo, -1); s <= std::min<std::int64_t>(b.sHi, 5); ++s) {
    for (std::int64_t l = std::max<std::int64_t>(b.lLo, 0); l <= std::min<std::int64_t>(b.lHi, 5); ++l) {
      if (s + l >= b.eLo && s + l <= b.eHi) c.push_back(Value{s, l});
    }
  }
  return c;
}

// The projection of the feasible assignments on one interval.
struct Proj {
  bool present = false;
  bool absent = false;
  // The ranges start inverted, so the first present value sets both bounds. They mean something
  // only once present is true.
  std::int64_t sLo = kSPlusInf, sHi = kSMinusInf, lLo = kSPlusInf, lHi = kSMinusInf, eLo = kSPlusInf,
               eHi = kSMinusInf;
  void add(const std::optional<Value>& v) {
    if (!v.has_value()) {
      absent = true;
      return;
    }
    present = true;
    sLo = std::min(sLo, v->s);
    sHi = std::max(sHi, v->s);
    lLo = std::min(lLo, v->l);
    lHi = std::max(lHi, v->l);
    eLo = std::min(eLo, v->s + v->l);
    eHi = std::max(eHi, v->s + v->l);
  }
};

void expectCovers(const SIntervalVar* v, const Proj& p, const std::string& where) {
  if (p.absent) {
    EXPECT_FALSE(v->isPresent()) << where << ": made present";
  }
  // Without a feasible present value the interval may rightly be absent, so the next check must
  // not run.
  if (!p.present) return;
  EXPECT_FALSE(v->isAbsent()) << where << ": made absent";
  const SIntervalDomain& d = v->domain;
  EXPECT_LE(d.startMin, p.sLo) << where;
  EXPECT_GE(d.startMax, p.sHi) << where;
  EXPECT_LE(d.lengthMin, p.lLo) << where;
  EXPECT_GE(d.lengthMax, p.lHi) << where;
  EXPECT_LE(d.endMin, p.eLo) << where;
  EXPECT_GE(d.endMax, p.eHi) << where;
}

void narrowInterval(std::mt19937& rng, SIntervalVar* v, Box& b, std::ostringstream& log) {
  const int kind = static_cast<int>(rng() % 8);
  const std::int64_t x = static_cast<std::int64_t>(rng() % 5);
  switch (kind) {
    case 0:
      // A variable already fixed to the opposite state is left alone, box and log included, so a
      // call can change nothing.
      if (v->isPresent()) return;
      log << " absent";
      b.canBePresent = false;
      v->setAbsent();
      return;
    case 1:
      if (v->isAbsent()) return;
      log << " present";
      b.canBeAbsent = false;
      v->setPresent();
      return;
    case 2: log << " sMin " << x; b.sLo = std::max(b.sLo, x); v->setStartMin(x); return;
    case 3: log << " sMax " << x; b.sHi = std::min(b.sHi, x); v->setStartMax(x); return;
    case 4: log << " lMin " << x % 3; b.lLo = std::max(b.lLo, x % 3); v->setLengthMin(x % 3); return;
    case 5: log << " lMax " << x % 3; b.lHi = std::min(b.lHi, x % 3); v->setLengthMax(x % 3); return;
    case 6: log << " eMin " << x; b.eLo = std::max(b.eLo, x); v->setEndMin(x); return;
    default: log << " eMax " << x; b.eHi = std::min(b.eHi, x); v->setEndMax(x); return;
  }
}

}  // namespace sintervalelementtest

// Random instances over small intervals: every value of the enumerated
// projection stays, after posting, after narrowings and after a restore.
TEST(SIntervalAtVarExprBruteForce, PropagationKeepsEveryFeasibleAssignment) {
  namespace t = sintervalelementtest;
  std::mt19937 rng(1701);
  // The last trials run in lazy mode.
  for (int trial = 0; trial < 2000; ++trial) {
    SModel model;
    if (trial >= 1500) model.setFlag(SModel::kLazyMode);
    // n can be 0: no index value then selects an operand, and the result can only be absent.
    const std::size_t n = rng() % 4;
    const bool enumerated = rng() % 2 == 0;
    std::ostringstream log;
    log << "trial " << trial << (enumerated ? " enum" : " range") << " n=" << n;
    std::vector<t::Box> boxes(n);
    std::vector<SIntervalVar*> ops;
    for (std::size_t k = 0; k < n; ++k) {
      t::Box& b = boxes[k];
      b.canBeAbsent = rng() % 2 == 0;
      b.sLo = static_cast<std::int64_t>(rng() % 2);
      b.sHi = b.sLo + static_cast<std::int64_t>(rng() % 2);
      b.lLo = static_cast<std::int64_t>(rng() % 2);
      b.lHi = b.lLo + static_cast<std::int64_t>(rng() % 2);
      b.eLo = 0;
      b.eHi = 4;
      ops.push_back(model.createIntervalVar(b.canBeAbsent, b.sLo, b.sHi, b.eLo, b.eHi, b.lLo, b.lHi));
      log << " a" << k << "=" << ops.back()->domain.toString();
    }
    // The index can reach -1 and n, both outside the operands 0..n-1, where the result has to be
    // absent.
    std::uniform_int_distribution<std::int64_t> pick(-1, static_cast<std::int64_t>(n));
    std::int64_t lo = pick(rng), hi = pick(rng);
    if (hi < lo) std::swap(lo, hi);
    const bool indexOptional = rng() % 2 == 0;
    std::set<std::int64_t> indexValues;
    SIntegerVar* index = nullptr;
    if (enumerated) {
      SIntegerEnumVar* e = model.createEnumVar(indexOptional, lo, hi);
      for (std::int64_t v = lo; v <= hi; ++v) {
        // lo is kept whatever the draw, so the index domain does not start empty. indexValues
        // mirrors what remains, holes included.
        if (v != lo && rng() % 3 == 0) {
          e->removeValue(v);
        } else {
          indexValues.insert(v);
        }
      }
      index = e;
    } else {
      index = model.createIntegerVar(indexOptional, lo, hi);
      for (std::int64_t v = lo; v <= hi; ++v) indexValues.insert(v);
    }
    bool indexCanBePresent = true;
    bool indexCanBeAbsent = indexOptional;
    log << " index " << lo << ".." << hi << (indexOptional ? " opt" : "");
    auto* e = model.create<SIntervalAtVarExpr>(ops, index);
    model.addExpression(e);
    t::Box rbox;
    rbox.sLo = -10;
    rbox.sHi = 10;
    rbox.lLo = 0;
    rbox.lHi = 10;
    rbox.eLo = -10;
    rbox.eHi = 20;
    bool ok = stest::postExpressions(model);
    // The trace copies the log as it stands here; later narrowings reach the messages through
    // where.
    SCOPED_TRACE(log.str());
    for (int step = 0; step < 8; ++step) {
      // Enumerate.
      std::vector<t::Proj> proj(n + 1);
      std::set<std::int64_t> indexSupport;
      bool indexAbsent = false;
      std::vector<std::vector<std::optional<t::Value>>> opChoices;
      for (const t::Box& b : boxes) opChoices.push_back(t::choices(b));
      const auto resultChoices = t::choices(rbox);
      bool anyEmpty = false;
      // An operand without a value rules out every assignment. Skipping the walk also avoids
      // reading position 0 of an empty list.
      for (const auto& c : opChoices) anyEmpty |= c.empty();
      std::vector<std::optional<std::int64_t>> indexChoices;
      if (indexCanBeAbsent) indexChoices.push_back(std::nullopt);
      if (indexCanBePresent) {
        for (std::int64_t v : indexValues) indexChoices.push_back(v);
      }
      bool feasible = false;
      if (!anyEmpty) {
        for (const auto& i : indexChoices) {
          // Holds one position per operand and counts like an odometer, operand 0 fastest: two
          // operands with two choices each give 00, 10, 01, 11.
          std::vector<std::size_t> at(n, 0);
          while (true) {
            // r stays empty when the index is absent, when it lies outside 0..n-1, or when the
            // selected operand is itself absent. The result is absent in all three cases.
            std::optional<t::Value> r;
            if (i.has_value() && *i >= 0 && *i < static_cast<std::int64_t>(n)) r = opChoices[*i][at[*i]];
            bool admitted = false;
            for (const auto& c : resultChoices) {
              if (c.has_value() == r.has_value() && (!r.has_value() || (c->s == r->s && c->l == r->l))) admitted = true;
            }
            if (admitted) {
              feasible = true;
              if (i.has_value()) {
                indexSupport.insert(*i);
              } else {
                indexAbsent = true;
              }
              // Operands that the index does not select are recorded too, since any of their
              // values completes the assignment. An operand's projection therefore shrinks only if
              // every feasible index value selects it.
              for (std::size_t k = 0; k < n; ++k) proj[k].add(opChoices[k][at[k]]);
              proj[n].add(r);
            }
            std::size_t k = 0;
            while (k < n && ++at[k] == opChoices[k].size()) at[k++] = 0;
            // All positions have wrapped, so every combination was seen. With n = 0 this holds
            // after one pass, the single assignment without operands.
            if (k == n) break;
          }
        }
      }
      const std::string where = log.str() + " step " + std::to_string(step);
      if (!ok || model.conflict != nullptr) {
        EXPECT_FALSE(feasible) << where << ": conflict on a feasible instance";
        break;
      }
      // Propagation need not detect that nothing is feasible, so this is no failure, but there is
      // no projection left to compare with.
      if (!feasible) break;
      if (indexAbsent) {
        EXPECT_FALSE(index->isPresent()) << where << ": index made present";
      }
      for (std::int64_t v : indexSupport) {
        // An enumerated index can have holes, so it is asked for the value itself; for a range the
        // bounds decide.
        const bool has = enumerated ? static_cast<SIntegerEnumVar*>(index)->domain().contains(v)
                                    : (index->getMin() <= v && v <= index->getMax());
        EXPECT_TRUE(has && !index->isAbsent()) << where << ": index lost " << v;
      }
      for (std::size_t k = 0; k < n; ++k) t::expectCovers(ops[k], proj[k], where + " a" + std::to_string(k));
      t::expectCovers(e->result, proj[n], where + " result");
      const std::size_t which = rng() % (n + 2);
      log << " |";
      if (which < n) {
        log << " a" << which;
        t::narrowInterval(rng, ops[which], boxes[which], log);
      } else if (which == n) {
        log << " r";
        t::narrowInterval(rng, e->result, rbox, log);
      } else if (index->getMin() <= index->getMax() && !index->isAbsent()) {
        const int kind = static_cast<int>(rng() % 3);
        std::uniform_int_distribution<std::int64_t> at(index->getMin(), index->getMax());
        // v comes from the propagated range, which can be narrower than indexValues, so the new
        // bound still lies between the current ones.
        const std::int64_t v = at(rng);
        if (kind == 0 && !index->isAbsent()) {
          log << " i present";
          indexCanBeAbsent = false;
          index->setPresent();
        } else if (kind == 1) {
          log << " i min " << v;
          indexValues.erase(indexValues.begin(), indexValues.lower_bound(v));
          index->setMin(v);
        } else {
          log << " i max " << v;
          indexValues.erase(indexValues.upper_bound(v), indexValues.end());
          index->setMax(v);
        }
        if (indexValues.empty()) indexCanBePresent = false;
      }
      ok = model.conflict == nullptr;
    }
  }
}

// The index is absent or selects the absent operand, and either way the result is absent. Nothing
// is posted here: creating and adding the expression has to be enough, and making the result
// present has to conflict.
TEST(SIntervalAtVarExpr, AllOperandsAbsentMakeTheResultAbsent) {
  for (const bool present : {false, true}) {
    SModel model;
    SIntervalVar* a = model.createIntervalVar(true, 0, 5, 0, 10, 0, 5);
    a->setAbsent();
    SIntegerVar* index = model.createIntegerVar(true, 0, 0);
    auto* e = model.create<SIntervalAtVarExpr>(std::vector<SIntervalVar*>{a}, index);
    model.addExpression(e);
    if (present) {
      e->result->setPresent();
      EXPECT_NE(model.conflict, nullptr);
    } else {
      EXPECT_TRUE(e->result->isAbsent());
    }
  }
}

// a ends at 8 or later, so a present result ending by 5 cannot be a, and 0 leaves the index. The
// start range 0..3 then joins 0..2 and 1..3, and the end range 1..5 joins 1..4 and 2..5.
TEST(SIntervalAtVarExpr, OperandsWhoseEndsMissThePresentResultLeaveTheIndex) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(false, 0, 2, 8, 9, 0, 20);
  SIntervalVar* b = model.createIntervalVar(false, 0, 2, 1, 4, 0, 20);
  SIntervalVar* c = model.createIntervalVar(true, 1, 3, 2, 5, 0, 20);
  SIntegerVar* index = model.createEnumVar(true, 0, 2);
  auto* e = model.create<SIntervalAtVarExpr>(std::vector<SIntervalVar*>{a, b, c}, index);
  model.addExpression(e);
  ASSERT_TRUE(stest::postExpressions(model));
  e->result->setEndMax(5);
  e->result->setPresent();
  // a's start meets the result's but its end does not.
  EXPECT_EQ(static_cast<SIntegerEnumVar*>(index)->domain().values(), (std::vector<std::int64_t>{1, 2}));
  // The box: starts from b and c, ends from b and c.
  EXPECT_EQ(e->result->domain.startMin, 0);
  EXPECT_EQ(e->result->domain.startMax, 3);
  EXPECT_EQ(e->result->domain.endMin, 1);
  EXPECT_EQ(e->result->domain.endMax, 5);
}

// Fixing the index to 0 ties the result to a in both directions: the start min of 1 set on the
// result reaches a, whose own was 0, and a's other bounds reach the result.
TEST(SIntervalAtVarExpr, AFixedIndexMakesResultAndOperandEqual) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(true, 0, 4, 2, 9, 1, 5);
  SIntervalVar* b = model.createIntervalVar(false, 0, 9, 0, 20, 0, 20);
  SIntegerVar* index = model.createIntegerVar(false, 0, 1);
  auto* e = model.create<SIntervalAtVarExpr>(std::vector<SIntervalVar*>{a, b}, index);
  model.addExpression(e);
  e->result->setStartMin(1);
  ASSERT_TRUE(stest::postExpressions(model));
  index->setRange(0, 0);
  EXPECT_EQ(e->result->domain.startMin, a->domain.startMin);
  EXPECT_EQ(e->result->domain.startMax, a->domain.startMax);
  EXPECT_EQ(e->result->domain.endMin, a->domain.endMin);
  EXPECT_EQ(e->result->domain.endMax, a->domain.endMax);
  EXPECT_EQ(e->result->domain.lengthMin, a->domain.lengthMin);
  EXPECT_EQ(e->result->domain.lengthMax, a->domain.lengthMax);
  EXPECT_EQ(a->domain.startMin, 1);
  EXPECT_FALSE(e->result->isPresenceFixed());
  a->setPresent();
  EXPECT_TRUE(e->result->isPresent());
  EXPECT_EQ(e->exprKind(), 3);
}

}  // namespace vorlan
