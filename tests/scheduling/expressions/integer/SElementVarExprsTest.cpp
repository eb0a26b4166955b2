/*
 * Checks the expression that selects one operand of an array by an index variable, for integer and
 * for float operands. A random test enumerates the assignments of index, operands and result by
 * brute force and demands that propagation keeps each feasible value through posting, single
 * narrowings and a save and restore. Beside its variables it keeps Dom records that hold the
 * decisions alone, so the enumeration does not depend on the propagation it judges. The remaining
 * tests pin hand-worked cases: presence of the result, cuts of the index, equality with the
 * selected operand and the support of the minimum.
 */
#include "scheduling/expressions/integer/SElementVarExprs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"

namespace vorlan {

namespace selementvartest {

// What a variable may still be: presence and values.
struct Dom {
  // The two flags are independent: both true means undecided, both false means that nothing is
  // possible, which is how project reports an infeasible instance.
  bool canBePresent = true;
  bool canBeAbsent = true;
  std::set<std::int64_t> values;

  std::string text() const {
    std::ostringstream out;
    out << (canBeAbsent ? "opt{" : "{");
    for (std::int64_t v : values) out << v << " ";
    out << "}";
    return out.str();
  }
  // Absence is one choice, written as nullopt, next to one choice per value. An optional variable
  // with {1, 2} gives three choices; a Dom that can be neither absent nor present gives none.
  std::vector<std::optional<std::int64_t>> choices() const {
    std::vector<std::optional<std::int64_t>> c;
    if (canBeAbsent) c.push_back(std::nullopt);
    if (canBePresent) {
      for (std::int64_t v : values) c.push_back(v);
    }
    return c;
  }
};

// Values are listed one by one, so a range variable passed here must have a small range. A
// variable that cannot be present leaves values empty.
Dom domOf(const SIntegerVar* v) {
  Dom d;
  d.canBeAbsent = !v->isPresent();
  d.canBePresent = !v->isAbsent() && v->getMin() <= v->getMax();
  if (!d.canBePresent) return d;
  if (v->kind() == SIntegerKind::Enumerated) {
    for (std::int64_t x : static_cast<const SIntegerEnumVar*>(v)->domain().values()) d.values.insert(x);
  } else {
    for (std::int64_t x = v->getMin(); x <= v->getMax(); ++x) d.values.insert(x);
  }
  return d;
}

// The feasible projection on every variable: index, operands, result.
std::vector<Dom> project(const Dom& index, const std::vector<Dom>& ops, const Dom& result) {
  const std::size_t n = ops.size();
  std::vector<Dom> support(n + 2);
  // A Dom starts fully open, whereas a support must start empty and grow only through record.
  for (Dom& s : support) {
    s.canBePresent = false;
    s.canBeAbsent = false;
  }
  std::vector<std::optional<std::int64_t>> current(n);
  const auto record = [&](std::size_t k, const std::optional<std::int64_t>& v) {
    if (v.has_value()) {
      support[k].canBePresent = true;
      support[k].values.insert(*v);
    } else {
      support[k].canBeAbsent = true;
    }
  };
  std::vector<std::vector<std::optional<std::int64_t>>> choices;
  for (const Dom& d : ops) choices.push_back(d.choices());
  for (const auto& i : index.choices()) {
    std::vector<std::size_t> at(n, 0);
    bool emptyChoice = false;
    for (const auto& c : choices) emptyChoice |= c.empty();
    // An operand without a choice admits no assignment, so the support stays empty; going on would
    // read choices[k][0] past the end.
    if (emptyChoice) break;
    while (true) {
      for (std::size_t k = 0; k < n; ++k) current[k] = choices[k][at[k]];
      // The result is absent when the index is absent, lies outside 0..n-1 or selects an absent
      // operand. With n = 2 an index of -1 or 2 is thus feasible as long as the result may be
      // absent.
      std::optional<std::int64_t> r;
      if (i.has_value() && *i >= 0 && *i < static_cast<std::int64_t>(n)) r = current[static_cast<std::size_t>(*i)];
      const bool ok = r.has_value() ? (result.canBePresent && result.values.count(*r) == 1) : result.canBeAbsent;
      if (ok) {
        record(0, i);
        for (std::size_t k = 0; k < n; ++k) record(k + 1, current[k]);
        record(n + 1, r);
      }
      // Advances the positions like an odometer, operand 0 fastest. With 2 and 3 choices it visits
      // (0,0), (1,0), (0,1), (1,1), (0,2), (1,2), and the next carry leaves k at n. With n = 0 the
      // round runs once, for the index alone.
      std::size_t k = 0;
      while (k < n && ++at[k] == choices[k].size()) at[k++] = 0;
      if (k == n) break;
    }
  }
  return support;
}

// The check is one-sided: v may keep more than the support s, but must not lose a presence state
// or a value that some feasible assignment uses.
void expectCovers(const SIntegerVar* v, const Dom& s, const std::string& where) {
  const Dom d = domOf(v);
  if (s.canBeAbsent) {
    EXPECT_TRUE(d.canBeAbsent) << where << ": made present";
  }
  if (s.canBePresent) {
    EXPECT_TRUE(d.canBePresent) << where << ": made absent";
    for (std::int64_t x : s.values) {
      EXPECT_EQ(d.values.count(x), 1u) << where << ": lost " << x << " " << d.text();
    }
  }
}

SIntegerVar* makeVar(SModel& model, std::mt19937& rng, bool enumerated, std::int64_t lo, std::int64_t hi, Dom& d) {
  std::uniform_int_distribution<std::int64_t> pick(lo, hi);
  std::int64_t a = pick(rng), b = pick(rng);
  if (b < a) std::swap(a, b);
  d = Dom{};
  d.canBeAbsent = rng() % 2 == 0;
  if (!enumerated) {
    for (std::int64_t v = a; v <= b; ++v) d.values.insert(v);
    return model.createIntegerVar(d.canBeAbsent, a, b);
  }
  SIntegerEnumVar* e = model.createEnumVar(d.canBeAbsent, a, b);
  for (std::int64_t v = a; v <= b; ++v) {
    // The lowest value a is never removed, so the domain cannot start out empty.
    if (v != a && rng() % 3 == 0) {
      e->removeValue(v);
    } else {
      d.values.insert(v);
    }
  }
  return e;
}

// Applies one random decision to v and records it in d. Propagation may make v tighter than d, so
// x is drawn from v's current bounds while d keeps the decisions only.
void narrow(std::mt19937& rng, SIntegerVar* v, Dom& d, std::ostringstream& log) {
  // Kinds 0 and 1 decide presence, 2 removes a value, 3 lowers the maximum and 4 raises the
  // minimum. Kind 0 on a present variable and kind 2 on a range variable fall through to the
  // minimum.
  const int kind = static_cast<int>(rng() % 5);
  if (kind == 0 && !v->isPresent()) {
    log << " absent";
    d.canBePresent = false;
    v->setAbsent();
    return;
  }
  if (kind == 1 && !v->isAbsent()) {
    log << " present";
    d.canBeAbsent = false;
    v->setPresent();
    return;
  }
  if (v->isAbsent() || v->getMax() < v->getMin()) return;
  const std::int64_t lo = std::max<std::int64_t>(v->getMin(), -6);
  const std::int64_t hi = std::min<std::int64_t>(v->getMax(), 6);
  if (hi < lo) return;
  std::uniform_int_distribution<std::int64_t> pick(lo, hi);
  const std::int64_t x = pick(rng);
  if (kind == 2 && v->kind() == SIntegerKind::Enumerated) {
    log << " remove " << x;
    d.values.erase(x);
    static_cast<SIntegerEnumVar*>(v)->removeValue(x);
  } else if (kind % 2 == 0) {
    log << " min " << x;
    d.values.erase(d.values.begin(), d.values.lower_bound(x));
    v->setMin(x);
  } else {
    log << " max " << x;
    d.values.erase(d.values.upper_bound(x), d.values.end());
    v->setMax(x);
  }
  // Without values only absence remains; if that is ruled out too, choices() is empty and project
  // finds the instance infeasible.
  if (d.values.empty()) d.canBePresent = false;
}

struct Snap {
  std::vector<Dom> doms;
  bool operator==(const Snap& o) const {
    if (doms.size() != o.doms.size()) return false;
    for (std::size_t k = 0; k < doms.size(); ++k) {
      if (doms[k].canBeAbsent != o.doms[k].canBeAbsent || doms[k].canBePresent != o.doms[k].canBePresent) return false;
      if (doms[k].canBePresent && doms[k].values != o.doms[k].values) return false;
    }
    return true;
  }
};

}  // namespace selementvartest

// Random instances: after posting, after each narrowing and after a
// restore, every value of the enumerated projection stays.
TEST(SAtVarExprBruteForce, PropagationKeepsEveryFeasibleAssignment) {
  using namespace selementvartest;
  // The fixed seed makes a failing trial repeatable with the same standard library; the
  // distributions may draw differently in another one.
  std::mt19937 rng(1601);
  // The last trials run in lazy mode.
  for (int trial = 0; trial < 2800; ++trial) {
    const bool lazy = trial >= 2000;
    SModel model;
    if (lazy) model.setFlag(SModel::kLazyMode);
    const std::size_t n = rng() % 5;
    const bool enumerated = rng() % 2 == 0;
    std::ostringstream log;
    log << "trial " << trial << (enumerated ? " enum" : " range") << (lazy ? " lazy" : "");
    std::vector<Dom> doms(n + 2);
    std::vector<SIntegerVar*> ops;
    for (std::size_t k = 0; k < n; ++k) {
      ops.push_back(makeVar(model, rng, false, -3, 3, doms[k + 1]));
      log << " x" << k << "=" << doms[k + 1].text();
    }
    // The index is drawn from -1..n, one position beyond each end, so that indexes selecting
    // nothing occur too.
    SIntegerVar* index = makeVar(model, rng, enumerated, -1, static_cast<std::int64_t>(n), doms[0]);
    log << " i=" << doms[0].text();
    auto* e = model.create<SAtVarIntegerArrayExpr>(ops, index);
    model.addExpression(e);
    doms[n + 1].canBePresent = true;
    doms[n + 1].canBeAbsent = true;
    // This is wider than the operands' -3..3, so the recorded result excludes no operand value
    // before its first narrowing.
    for (std::int64_t v = -20; v <= 20; ++v) doms[n + 1].values.insert(v);
    if (rng() % 2 == 0) {
      log << " | r";
      narrow(rng, e->result, doms[n + 1], log);
    }
    // The order matches doms, so one drawn number names both a variable and its record.
    std::vector<SIntegerVar*> vars{index};
    vars.insert(vars.end(), ops.begin(), ops.end());
    vars.push_back(e->result);
    const auto snapshot = [&] {
      Snap s;
      for (SIntegerVar* v : vars) s.doms.push_back(domOf(v));
      return s;
    };
    bool ok = stest::postExpressions(model);
    // The trace text is fixed at this point; later narrowings show up only through where, which is
    // rebuilt from the log at each step.
    SCOPED_TRACE(log.str());
    std::vector<Dom> savedDoms;
    Snap savedSnap;
    bool saved = false;
    for (int step = 0; step < 10; ++step) {
      std::vector<Dom> opDoms(doms.begin() + 1, doms.begin() + 1 + static_cast<std::ptrdiff_t>(n));
      const std::vector<Dom> s = project(doms[0], opDoms, doms[n + 1]);
      const bool feasible = s.back().canBePresent || s.back().canBeAbsent;
      const std::string where = log.str() + " step " + std::to_string(step);
      // A conflict is right only if the enumeration finds no assignment. The reverse is not
      // demanded: an infeasible instance without a conflict just ends the trial.
      if (!ok || model.conflict != nullptr) {
        EXPECT_FALSE(feasible) << where << ": conflict on a feasible instance";
        break;
      }
      if (!feasible) break;
      expectCovers(index, s[0], where + " index");
      for (std::size_t k = 0; k < n; ++k) expectCovers(ops[k], s[k + 1], where + " x" + std::to_string(k));
      expectCovers(e->result, s[n + 1], where + " result");
      // Saving comes before this step's narrowing, so the model, the recorded decisions and the
      // snapshot describe the same state.
      if (step == 3) {
        model.saveAll();
        savedDoms = doms;
        savedSnap = snapshot();
        saved = true;
      }
      // The restored state must equal the saved one, not merely cover it. The continue skips the
      // narrowing, so step 8 repeats the coverage checks on exactly this state.
      if (step == 7 && saved && !lazy) {
        log << " | restore";
        ASSERT_TRUE(model.propagateFromScratch(false)) << log.str();
        EXPECT_TRUE(snapshot() == savedSnap) << log.str() << ": restore differs from the save";
        doms = savedDoms;
        continue;
      }
      const std::size_t which = rng() % vars.size();
      const std::size_t slot = which == 0 ? 0 : which;
      log << " | v" << which;
      narrow(rng, vars[which], doms[slot], log);
      ok = model.conflict == nullptr;
    }
  }
}

TEST(SAtVarExpr, NoOperandsOrOnlyAbsentOnesMakeTheResultAbsent) {
  {
    SModel model;
    SIntegerVar* index = model.createIntegerVar(false, 0, 3);
    auto* e = model.create<SAtVarIntegerArrayExpr>(std::vector<SIntegerVar*>{}, index);
    model.addExpression(e);
    EXPECT_TRUE(e->result->isAbsent());
  }
  for (const bool present : {false, true}) {
    SModel model;
    SIntegerVar* a = model.createIntegerVar(true, 0, 3);
    SIntegerVar* b = model.createIntegerVar(true, 1, 2);
    a->setAbsent();
    b->setAbsent();
    SIntegerVar* index = model.createIntegerVar(true, 0, 1);
    auto* e = model.create<SAtVarIntegerArrayExpr>(std::vector<SIntegerVar*>{a, b}, index);
    model.addExpression(e);
    // The result is absent from construction on, without posting, so demanding its presence must
    // give a conflict.
    if (present) {
      e->result->setPresent();
      EXPECT_NE(model.conflict, nullptr);
    } else {
      EXPECT_TRUE(e->result->isAbsent());
    }
  }
}

TEST(SAtVarExpr, APresentResultCutsTheIndexToUsableOperands) {
  SModel model;
  SIntegerVar* a = model.createIntegerVar(true, 0, 3);
  SIntegerVar* b = model.createIntegerVar(false, 10, 12);
  SIntegerVar* c = model.createIntegerVar(true, 0, 5);
  SIntegerVar* d = model.createIntegerVar(false, 2, 4);
  c->setAbsent();
  SIntegerVar* index = model.createEnumVar(true, -1, 5);
  auto* e = model.create<SAtVarIntegerArrayExpr>(std::vector<SIntegerVar*>{a, b, c, d}, index);
  model.addExpression(e);
  e->result->setMax(5);
  ASSERT_TRUE(stest::postExpressions(model));
  e->result->setPresent();
  EXPECT_TRUE(index->isPresent());
  // b's range misses the result's, c is absent, -1, 4 and 5 lie outside.
  EXPECT_EQ(static_cast<SIntegerEnumVar*>(index)->domain().values(), (std::vector<std::int64_t>{0, 3}));
  // The hull of a's 0..3 and d's 2..4.
  EXPECT_EQ(e->result->getRange(), (SIntRange{0, 4}));
}

TEST(SAtVarExpr, AnAbsentResultRemovesThePresentOperands) {
  SModel model;
  SIntegerVar* a = model.createIntegerVar(false, 0, 3);
  SIntegerVar* b = model.createIntegerVar(true, 0, 3);
  SIntegerVar* index = model.createEnumVar(false, 0, 2);
  auto* e = model.create<SAtVarIntegerArrayExpr>(std::vector<SIntegerVar*>{a, b}, index);
  model.addExpression(e);
  ASSERT_TRUE(stest::postExpressions(model));
  e->result->setAbsent();
  // Position 0 goes because a is present and would make the result present. Position 1 stays since
  // b may be absent, and 2 stays since it selects nothing.
  EXPECT_EQ(static_cast<SIntegerEnumVar*>(index)->domain().values(), (std::vector<std::int64_t>{1, 2}));
  // Fixed on 1 with the index present: operand 1 becomes absent.
  index->setMax(1);
  EXPECT_TRUE(b->isAbsent());
}

TEST(SAtVarExpr, ASelectedOperandAndTheResultBecomeEqual) {
  for (const bool indexPresent : {true, false}) {
    SModel model;
    SIntegerVar* a = model.createIntegerVar(false, 0, 9);
    SIntegerVar* b = model.createIntegerVar(false, 3, 8);
    SIntegerVar* index = model.createIntegerVar(!indexPresent, 0, 1);
    auto* e = model.create<SAtVarIntegerArrayExpr>(std::vector<SIntegerVar*>{a, b}, index);
    model.addExpression(e);
    e->result->setMax(6);
    ASSERT_TRUE(stest::postExpressions(model));
    // Operand b with 3..8 and the result with a maximum of 6 meet in 3..6. With an optional index
    // b keeps its 8, because an absent index would leave b free.
    index->setRange(1, 1);
    EXPECT_EQ(e->result->getRange(), (SIntRange{3, 6}));
    SCOPED_TRACE(indexPresent);
    // The operand follows the result only once the index is present.
    EXPECT_EQ(b->getRange(), indexPresent ? (SIntRange{3, 6}) : (SIntRange{3, 8}));
    EXPECT_EQ(e->result->isPresent(), indexPresent);
  }
}

TEST(SAtVarExpr, EqualLeastMinimaKeepTheFirstPosition) {
  SModel model;
  std::vector<SIntegerVar*> ops;
  // Positions 2 and 5 share the least minimum 1, so the support has to choose between them.
  for (std::int64_t lo : {5, 4, 1, 3, 6, 1}) ops.push_back(model.createIntegerVar(false, lo, 9));
  SIntegerVar* index = model.createEnumVar(false, 0, 5);
  auto* e = model.create<SAtVarIntegerArrayExpr>(ops, index);
  model.addExpression(e);
  ASSERT_TRUE(stest::postExpressions(model));
  EXPECT_EQ(e->minSupport, 2);
  EXPECT_EQ(e->result->getRange(), (SIntRange{1, 9}));
  // The support leaves: the other operand with minimum 1 takes over, and
  // once it rises the hull follows after the deferred repair.
  static_cast<SIntegerEnumVar*>(index)->removeValue(2);
  EXPECT_EQ(e->minSupport, 5);
  ops[5]->setMin(4);
  // The minima left are 5, 4, 3, 6 and the raised 4, at positions 0, 1, 3, 4 and 5.
  EXPECT_EQ(e->result->getMin(), 3);
}

TEST(SAtVarExpr, AnExcludedInteriorOperandStaysInARangeIndex) {
  SModel model;
  std::vector<SIntegerVar*> ops{model.createIntegerVar(false, 0, 2), model.createIntegerVar(false, 0, 2),
                                model.createIntegerVar(false, 0, 2)};
  SIntegerVar* index = model.createIntegerVar(false, 0, 2);
  auto* e = model.create<SAtVarIntegerArrayExpr>(ops, index);
  model.addExpression(e);
  ASSERT_TRUE(stest::postExpressions(model));
  e->result->setMin(1);
  ops[1]->setMax(0);
  // Operand 1 can no longer reach the result's minimum of 1, but a range has no gaps, so position
  // 1 cannot leave from the middle.
  EXPECT_EQ(index->getRange(), (SIntRange{0, 2}));
  ops[0]->setMax(0);
  // With operand 0 out as well, the lower bound passes 0 and the already excluded 1 in one move.
  EXPECT_EQ(index->getRange(), (SIntRange{2, 2}));
  EXPECT_EQ(e->result->getRange(), (SIntRange{1, 2}));
}

TEST(SAtVarExpr, FloatOperandsGiveTheirHull) {
  SModel model;
  SFloatVar* a = model.createFloatVar(false, 0.5, 1.5);
  SFloatVar* b = model.createFloatVar(true, 2.0, 4.0);
  SIntegerVar* index = model.createIntegerVar(false, 0, 1);
  auto* e = model.create<SAtVarFloatArrayExpr>(std::vector<SFloatVar*>{a, b}, index);
  model.addExpression(e);
  ASSERT_TRUE(stest::postExpressions(model));
  EXPECT_EQ(e->result->getMin(), 0.5);
  EXPECT_EQ(e->result->getMax(), 4.0);
  EXPECT_EQ(e->exprKind(), 28);
  // Operand a ends at 1.5, so only b can give 1.8 or more, and the result rises to b's minimum of
  // 2.0. It stays optional until b itself is present.
  e->result->setMin(1.8);
  EXPECT_EQ(index->getRange(), (SIntRange{1, 1}));
  EXPECT_EQ(e->result->getMin(), 2.0);
  EXPECT_FALSE(e->result->isPresent());
  b->setPresent();
  EXPECT_TRUE(e->result->isPresent());
  const std::string text = e->print(true);
  EXPECT_NE(text.find(" = at([" + a->print(false) + "," + b->print(false) + "], " + index->print(false) + ")"),
            std::string::npos)
      << text;
}

}  // namespace vorlan
