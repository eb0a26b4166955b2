#include "scheduling/expressions/function/SFunctionIntegerCumulExpr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/variables/SFunctionVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"
#include "scheduling/expressions/SCumulBruteForceSupport.h"

namespace vorlan {

namespace sintcumultest {

using scumulbrute::Assignment;
using scumulbrute::Instance;
using scumulbrute::VarSpec;

using Step = SFunctionIntegerCumulExpr::Step;
using State = SFunctionIntegerCumulExpr::State;

constexpr std::int64_t kInf = SkipList::kPlusInfinity;

SFunctionIntegerCumulExpr* postCumul(SModel& model, const std::vector<SIntegerVar*>& xs,
                                     const std::vector<SIntegerVar*>& ys, bool upper, bool lower) {
  auto* e = model.create<SFunctionIntegerCumulExpr>(xs, ys);
  e->result->upperNeeded = upper ? 1 : 0;
  e->result->lowerNeeded = lower ? 1 : 0;
  model.addExpression(e);
  return e;
}

// A random instance: n steps over fresh position variables in [0, horizon]
// and height variables in [-3, 3]; now and then a height shares the
// position's variable, or a height variable is used by two steps.
Instance randomInstance(std::mt19937& rng, std::size_t n, std::int64_t horizon) {
  Instance inst;
  for (std::size_t k = 0; k < n; ++k) {
    VarSpec x;
    x.optional = rng() % 3 == 0;
    x.lo = static_cast<std::int64_t>(rng() % static_cast<unsigned>(horizon + 1));
    x.hi = std::min<std::int64_t>(horizon, x.lo + static_cast<std::int64_t>(rng() % 3));
    inst.positions.push_back(inst.vars.size());
    inst.vars.push_back(x);
    const unsigned kind = rng() % 8;
    if (kind == 0) {
      inst.heights.push_back(inst.positions.back());
    } else if (kind == 1 && k > 0) {
      inst.heights.push_back(inst.heights[k - 1]);
    } else {
      VarSpec y;
      y.optional = rng() % 5 == 0;
      y.lo = -3 + static_cast<std::int64_t>(rng() % 5);
      y.hi = std::min<std::int64_t>(3, y.lo + static_cast<std::int64_t>(rng() % 4));
      inst.heights.push_back(inst.vars.size());
      inst.vars.push_back(y);
    }
  }
  return inst;
}

std::vector<SIntegerVar*> operandsOf(const std::vector<SIntegerVar*>& vars, const std::vector<std::size_t>& idx) {
  std::vector<SIntegerVar*> out;
  for (std::size_t i : idx) out.push_back(vars[i]);
  return out;
}

// One random narrowing of one variable; its text for the log.
std::string narrowRandomly(std::mt19937& rng, SIntegerVar* v) {
  std::ostringstream out;
  out << " " << v->print(false);
  switch (rng() % 4) {
    case 0:
      if (!v->isPresenceFixed()) {
        const bool present = rng() % 2 == 0;
        out << (present ? " present" : " absent");
        if (present) {
          v->setPresent();
        } else {
          v->setAbsent();
        }
        break;
      }
      [[fallthrough]];
    case 1:
      out << " min+1";
      v->setMin(v->getMin() + 1);
      break;
    case 2:
      out << " max-1";
      v->setMax(v->getMax() - 1);
      break;
    default: {
      const std::int64_t value = v->getMin() + static_cast<std::int64_t>(rng() % 2);
      out << " =" << value;
      v->setRange(value, value);
      break;
    }
  }
  return out.str();
}

// Compares F's profiles with the least and largest level over every
// assignment of the current domains, at every time of [-2, horizon + 2]:
// equal when every operand's position and height are independent
// variables, else (a height that is its own position) F's profiles
// enclose the levels.
void expectExactProfiles(const Instance& inst, const std::vector<SIntegerVar*>& vars, const SFunctionVar& f,
                         std::int64_t horizon, const std::string& where) {
  bool independent = true;
  for (std::size_t k = 0; k < inst.positions.size(); ++k) independent &= inst.positions[k] != inst.heights[k];
  for (std::int64_t t = -2; t <= horizon + 2; ++t) {
    std::int64_t lo = kInf;
    std::int64_t hi = -kInf;
    scumulbrute::forEachAssignment(vars, [&](const Assignment& a) {
      const std::int64_t level = scumulbrute::levelAt(inst, a, t);
      lo = std::min(lo, level);
      hi = std::max(hi, level);
    });
    if (independent) {
      ASSERT_EQ(f.lower.valueAt(t), lo) << where << " lower at t=" << t;
      ASSERT_EQ(f.upper.valueAt(t), hi) << where << " upper at t=" << t;
    } else {
      ASSERT_LE(f.lower.valueAt(t), lo) << where << " lower at t=" << t;
      ASSERT_GE(f.upper.valueAt(t), hi) << where << " upper at t=" << t;
    }
  }
}

}  // namespace sintcumultest

TEST(SFunctionIntegerCumulContributions, TableOfOperandStates) {
  using sintcumultest::State;
  using sintcumultest::Step;
  struct Case {
    State x;
    State y;
    Step min;
    Step max;
  };
  const Step none{};
  const Case cases[] = {
      // both present, height across 0: both from the earliest position
      {{true, false, 2, 5}, {true, false, -3, 4}, {2, sintcumultest::kInf, -3}, {2, sintcumultest::kInf, 4}},
      // both present, positive height: the least height from the latest position
      {{true, false, 2, 5}, {true, false, 1, 4}, {5, sintcumultest::kInf, 1}, {2, sintcumultest::kInf, 4}},
      // optional position, positive height: no certain contribution
      {{false, false, 2, 5}, {true, false, 1, 4}, none, {2, sintcumultest::kInf, 4}},
      // optional position, negative height: it may count from the earliest position
      {{false, false, 2, 5}, {true, false, -4, -1}, {2, sintcumultest::kInf, -4}, none},
      // both present, negative height: the largest height from the latest position
      {{true, false, 2, 5}, {true, false, -4, -1}, {2, sintcumultest::kInf, -4}, {5, sintcumultest::kInf, -1}},
      // absent position: nothing
      {{false, true, 2, 5}, {true, false, -3, 4}, none, none},
      // absent height: nothing
      {{true, false, 2, 5}, {false, true, -3, 4}, none, none},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SFunctionIntegerCumulExpr::minContributionOf(c.x, c.y), c.min)
        << "x [" << c.x.min << "," << c.x.max << "] y [" << c.y.min << "," << c.y.max << "]";
    EXPECT_EQ(SFunctionIntegerCumulExpr::maxContributionOf(c.x, c.y), c.max)
        << "x [" << c.x.min << "," << c.x.max << "] y [" << c.y.min << "," << c.y.max << "]";
  }
}

TEST(SFunctionIntegerCumulLevels, InitialAndFinalLevelRanges) {
  struct Case {
    bool xOptional;
    bool yOptional;
    std::int64_t ylo;
    std::int64_t yhi;
    SIntRange expected;
  };
  const Case cases[] = {
      {true, false, -2, 3, {-2, 3}},
      {true, false, 1, 3, {0, 3}},
      {false, false, 1, 3, {1, 3}},
      {false, true, -4, -1, {-4, 0}},
  };
  for (const Case& c : cases) {
    SModel model;
    SIntegerVar* x = model.createIntegerVar(c.xOptional, 0, 10);
    SIntegerVar* y = model.createIntegerVar(c.yOptional, c.ylo, c.yhi);
    // A fixed step of 5 at time 0 beside it.
    SIntegerVar* x2 = model.createIntegerVar(false, 0, 0);
    SIntegerVar* y2 = model.createIntegerVar(false, 5, 5);
    auto* e = sintcumultest::postCumul(model, {x, x2}, {y, y2}, false, false);
    const SIntRange expected{c.expected.min + 5, c.expected.max + 5};
    EXPECT_EQ(e->finalLevelRange(), expected) << c.ylo << ".." << c.yhi;
    EXPECT_EQ(e->initialLevelRange(), (SIntRange{0, 0}));
    EXPECT_EQ(e->functionKind(), 0);
  }
  // An absent operand adds nothing.
  SModel model;
  SIntegerVar* x = model.createIntegerVar(true, 0, 10);
  SIntegerVar* y = model.createIntegerVar(false, 2, 3);
  auto* e = sintcumultest::postCumul(model, {x}, {y}, false, false);
  x->setAbsent();
  EXPECT_EQ(e->finalLevelRange(), (SIntRange{0, 0}));
}

TEST(SFunctionIntegerCumulPrint, SumOfPositionHeightPairs) {
  SModel model;
  SIntegerVar* x = model.createIntegerVar(false, 0, 10);
  SIntegerVar* y = model.createIntegerVar(false, -2, 3);
  SIntegerVar* z = model.createIntegerVar(false, 1, 4);
  auto* e = sintcumultest::postCumul(model, {x, z}, {y, y}, true, false);
  const std::string text = e->print(true);
  const std::string expectedTail = " = sum([" + x->print(false) + ":" + y->print(false) + ", " + z->print(false) +
                                   ":" + y->print(false) + "])";
  EXPECT_EQ(e->print(false), "c" + std::to_string(e->id));
  ASSERT_GE(text.size(), expectedTail.size());
  EXPECT_EQ(text.substr(text.size() - expectedTail.size()), expectedTail) << text;
  EXPECT_NE(text.find(e->result->print(false)), std::string::npos) << text;
  // The positions are nodes of the precedence network.
  EXPECT_NE(x->precNetNode(), nullptr);
  EXPECT_NE(z->precNetNode(), nullptr);
}

// With both profiles needed and no bound on F, F's lower and upper profiles
// are the least and largest level at each time over every assignment, after
// the initial propagation, after every random narrowing (the listeners add
// only differences) and after restores.
TEST(SFunctionIntegerCumulOracle, ProfilesAreThePerTimeExtremes) {
  std::mt19937 rng(314);
  const std::int64_t horizon = 6;
  for (int trial = 0; trial < 300; ++trial) {
    const scumulbrute::Instance inst = sintcumultest::randomInstance(rng, 1 + rng() % 3, horizon);
    SModel model;
    const std::vector<SIntegerVar*> vars = scumulbrute::makeVars(model, inst);
    auto* e = sintcumultest::postCumul(model, sintcumultest::operandsOf(vars, inst.positions),
                                       sintcumultest::operandsOf(vars, inst.heights), true, true);
    std::string log = "trial " + std::to_string(trial) + inst.text();
    ASSERT_TRUE(stest::postExpressions(model)) << log;
    sintcumultest::expectExactProfiles(inst, vars, *e->result, horizon, log + " initial");
    for (int step = 0; step < 6; ++step) {
      SIntegerVar* v = vars[rng() % vars.size()];
      if (v->isFixed()) continue;
      log += sintcumultest::narrowRandomly(rng, v);
      if (model.conflict != nullptr) break;
      sintcumultest::expectExactProfiles(inst, vars, *e->result, horizon, log);
      if (rng() % 4 == 0) {
        log += " restore";
        ASSERT_TRUE(model.propagateFromScratch(false)) << log;
        sintcumultest::expectExactProfiles(inst, vars, *e->result, horizon, log);
      }
    }
  }
}

// F bounded from above on one window and from below on another: every
// assignment that keeps F within the bounds survives the propagation, a
// conflict comes only when there is none, and once every variable is fixed
// without a conflict the assignment meets the bounds.
TEST(SFunctionIntegerCumulOracle, PushesKeepEveryFeasibleAssignment) {
  std::mt19937 rng(2718);
  const std::int64_t horizon = 6;
  int prunedTrials = 0;
  int infeasibleTrials = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const scumulbrute::Instance inst = sintcumultest::randomInstance(rng, 2 + rng() % 2, horizon);
    const std::int64_t ua = static_cast<std::int64_t>(rng() % 5);
    const std::int64_t ub = ua + 1 + static_cast<std::int64_t>(rng() % 5);
    const std::int64_t uc = static_cast<std::int64_t>(rng() % 4) - 1;
    const std::int64_t la = static_cast<std::int64_t>(rng() % 5);
    const std::int64_t lb = la + 1 + static_cast<std::int64_t>(rng() % 5);
    const std::int64_t lc = -static_cast<std::int64_t>(rng() % 4);
    const bool withUpper = rng() % 4 != 0;
    const bool withLower = rng() % 4 != 0;
    std::ostringstream where;
    where << "trial " << trial << inst.text();
    if (withUpper) where << " F<=" << uc << " on [" << ua << "," << ub << ")";
    if (withLower) where << " F>=" << lc << " on [" << la << "," << lb << ")";
    const auto feasible = [&](const scumulbrute::Assignment& a) {
      for (std::int64_t t = -1; t <= horizon + 1; ++t) {
        const std::int64_t level = scumulbrute::levelAt(inst, a, t);
        if (withUpper && ua <= t && t < ub && level > uc) return false;
        if (withLower && la <= t && t < lb && level < lc) return false;
      }
      return true;
    };
    SModel model;
    const std::vector<SIntegerVar*> vars = scumulbrute::makeVars(model, inst);
    auto* e = sintcumultest::postCumul(model, sintcumultest::operandsOf(vars, inst.positions),
                                       sintcumultest::operandsOf(vars, inst.heights), withUpper, withLower);
    std::vector<scumulbrute::Assignment> solutions;
    std::size_t total = 0;
    scumulbrute::forEachAssignment(vars, [&](const scumulbrute::Assignment& a) {
      ++total;
      if (feasible(a)) solutions.push_back(a);
    });
    bool ok = stest::postExpressions(model);
    if (ok && withUpper) e->result->lowerMax(ua, ub, uc);
    if (ok && withLower && model.conflict == nullptr) e->result->raiseMin(la, lb, lc);
    ok = ok && model.conflict == nullptr;
    if (!ok) {
      ++infeasibleTrials;
      EXPECT_TRUE(solutions.empty()) << where.str() << ": conflict with a feasible assignment"
                                     << scumulbrute::assignmentText(solutions.empty() ? scumulbrute::Assignment{} : solutions[0]);
      continue;
    }
    std::size_t remaining = 0;
    scumulbrute::forEachAssignment(vars, [&](const scumulbrute::Assignment&) { ++remaining; });
    if (remaining < total) ++prunedTrials;
    for (const scumulbrute::Assignment& a : solutions) {
      ASSERT_TRUE(scumulbrute::withinDomains(vars, a))
          << where.str() << ": feasible assignment removed" << scumulbrute::assignmentText(a);
    }
    if (std::all_of(vars.begin(), vars.end(), [](const SIntegerVar* v) { return v->isFixed(); })) {
      scumulbrute::Assignment a;
      for (const SIntegerVar* v : vars) {
        a.push_back(v->isAbsent() ? std::nullopt : std::optional<std::int64_t>(v->getMin()));
      }
      EXPECT_TRUE(feasible(a)) << where.str() << ": fixed without conflict but infeasible"
                               << scumulbrute::assignmentText(a);
    }
  }
  // The instances exercise the pushes and the conflicts.
  EXPECT_GT(prunedTrials, 20);
  EXPECT_GT(infeasibleTrials, 5);
}

// A consumer that would take the level below 0 before a producer comes is
// pushed after the producer's earliest time; its height is bounded by the
// room that remains.
TEST(SFunctionIntegerCumulPush, ConsumerWaitsForTheProducer) {
  SModel model;
  SIntegerVar* xp = model.createIntegerVar(false, 4, 8);
  SIntegerVar* yp = model.createIntegerVar(false, 5, 5);
  SIntegerVar* xc = model.createIntegerVar(false, 0, 10);
  SIntegerVar* yc = model.createIntegerVar(false, -7, -2);
  auto* e = sintcumultest::postCumul(model, {xp, xc}, {yp, yc}, false, true);
  ASSERT_TRUE(stest::postExpressions(model));
  e->result->raiseMin(SkipList::kMinusInfinity, SkipList::kPlusInfinity, 0);
  ASSERT_EQ(model.conflict, nullptr);
  // Before the producer's earliest time the level would drop below 0.
  EXPECT_EQ(xc->getMin(), 4);
  // From the producer's latest time on there is room for 5 only.
  EXPECT_EQ(yc->getMin(), -5);
  EXPECT_EQ(xc->getMax(), 10);
}

// A least level on a window far after the steps' earliest times: a
// consumption that would leave it short, were it placed at its earliest
// time, waits past the window, however long the stretch without a bound
// in between; a production the window needs is placed before it.
TEST(SFunctionIntegerCumulPush, AConsumptionWaitsPastALaterLeastLevel) {
  SModel model;
  // A task over [0, 2) of height 2 (its steps fixed), and a task of height
  // 3 starting in [2, 6] and ending in [4, 8].
  SIntegerVar* s0 = model.createIntegerVar(false, 0, 0);
  SIntegerVar* e0 = model.createIntegerVar(false, 2, 2);
  SIntegerVar* s1 = model.createIntegerVar(false, 2, 6);
  SIntegerVar* e1 = model.createIntegerVar(false, 4, 8);
  SIntegerVar* up2 = model.createIntegerVar(false, 2, 2);
  SIntegerVar* down2 = model.createIntegerVar(false, -2, -2);
  SIntegerVar* up3 = model.createIntegerVar(false, 3, 3);
  SIntegerVar* down3 = model.createIntegerVar(false, -3, -3);
  auto* e = sintcumultest::postCumul(model, {s0, e0, s1, e1}, {up2, down2, up3, down3}, false, true);
  ASSERT_TRUE(stest::postExpressions(model));
  e->result->raiseMin(7, 8, 1);
  ASSERT_EQ(model.conflict, nullptr);
  // The level at 7 needs the second task running: its end after 7, its
  // start at 7 at the latest.
  EXPECT_EQ(e1->getMin(), 8);
  EXPECT_EQ(e1->getMax(), 8);
  EXPECT_EQ(s1->getMin(), 2);
  EXPECT_EQ(s1->getMax(), 6);
  // A least level the steps cannot meet fails.
  e->result->raiseMin(7, 8, 4);
  EXPECT_NE(model.conflict, nullptr);
}

// Lazy mode: the positive steps must be fixed in chronological order, and
// negative steps may come in between in any order of sign.
TEST(SFunctionIntegerCumulLazy, PositiveStepsInChronologicalOrder) {
  struct Case {
    std::vector<std::int64_t> order;  // positions given to the operands 0, 1, 2 in turn
    bool fails;
  };
  // Operand 0 and 1 are positive (+2, +3), operand 2 negative (-1).
  const Case cases[] = {
      {{3, 5, 1}, false},  // positives in order, then a negative earlier: allowed
      {{5, 3, 4}, true},   // the second positive before the first
      {{2, 2, 6}, false},  // equal positions are in order
  };
  for (const Case& c : cases) {
    SModel model;
    std::vector<SIntegerVar*> xs;
    for (int k = 0; k < 3; ++k) xs.push_back(model.createIntegerVar(false, 0, 9));
    std::vector<SIntegerVar*> ys{model.createIntegerVar(false, 2, 2), model.createIntegerVar(false, 3, 3),
                                 model.createIntegerVar(false, -1, -1)};
    auto* e = sintcumultest::postCumul(model, xs, ys, true, false);
    ASSERT_TRUE(stest::postExpressions(model));
    e->result->lowerMax(SkipList::kMinusInfinity, SkipList::kPlusInfinity, 10);
    model.saveAll();
    model.setFlag(SModel::kLazyMode);
    ASSERT_TRUE(model.propagateFromScratch(false));
    EXPECT_EQ(e->possiblePositiveCount, 2);
    EXPECT_EQ(e->possibleNegativeCount, 1);
    for (std::size_t k = 0; k < c.order.size() && model.conflict == nullptr; ++k) {
      xs[k]->setRange(c.order[k], c.order[k]);
    }
    EXPECT_EQ(model.conflict != nullptr, c.fails) << c.order[0] << "," << c.order[1] << "," << c.order[2];
    if (!c.fails) {
      EXPECT_EQ(e->totalPositive, 5);
      EXPECT_EQ(e->totalNegative, -1);
      // Every positive step is settled: the positive side is closed.
      EXPECT_EQ(e->latestPositivePos, SkipList::kPlusInfinity);
    }
  }
}

// Lazy mode: a positive step whose level would exceed F's upper profile
// fails F when it is fixed, and the pull places a position after the steps
// fixed so far.
TEST(SFunctionIntegerCumulLazy, FixedStepsAgainstTheUpperProfile) {
  SModel model;
  SIntegerVar* x0 = model.createIntegerVar(false, 0, 9);
  SIntegerVar* x1 = model.createIntegerVar(false, 0, 9);
  SIntegerVar* y0 = model.createIntegerVar(false, 3, 3);
  SIntegerVar* y1 = model.createIntegerVar(false, 1, 4);
  auto* e = sintcumultest::postCumul(model, {x0, x1}, {y0, y1}, true, false);
  ASSERT_TRUE(stest::postExpressions(model));
  e->result->lowerMax(SkipList::kMinusInfinity, SkipList::kPlusInfinity, 5);
  ASSERT_EQ(model.conflict, nullptr);
  model.saveAll();
  model.setFlag(SModel::kLazyMode);
  ASSERT_TRUE(model.propagateFromScratch(false));
  x0->setRange(4, 4);
  ASSERT_EQ(model.conflict, nullptr);
  EXPECT_EQ(e->latestPositivePos, 4);
  EXPECT_EQ(e->totalPositive, 3);
  // The pull of operand 1 starts it at the latest positive step and takes
  // the height that fills the room: 5 - 3.
  EXPECT_TRUE(e->pull(1));
  EXPECT_EQ(x1->getMin(), 4);
  EXPECT_EQ(y1->getMin(), 2);
  EXPECT_EQ(y1->getMax(), 2);
  // The bound hooks check the fixed steps in lazy mode.
  e->applyUpperBound(0, 10, 2);
  EXPECT_NE(model.conflict, nullptr);
}

// Lazy mode: from a restore where no step is fixed yet, fixing the steps of
// a feasible assignment, the positive ones in chronological order and the
// negative ones too (interleaved at random), never fails the lazy checks.
TEST(SFunctionIntegerCumulLazy, FeasibleCompletionsInOrderPass) {
  std::mt19937 rng(4242);
  const std::int64_t horizon = 6;
  int completions = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const std::size_t n = 2 + rng() % 3;
    scumulbrute::Instance inst;
    for (std::size_t k = 0; k < n; ++k) {
      scumulbrute::VarSpec x;
      x.lo = static_cast<std::int64_t>(rng() % 4);
      x.hi = x.lo + 1 + static_cast<std::int64_t>(rng() % 3);
      std::int64_t q = static_cast<std::int64_t>(rng() % 7) - 3;
      if (q == 0) q = 2;
      inst.positions.push_back(inst.vars.size());
      inst.vars.push_back(x);
      inst.heights.push_back(inst.vars.size());
      inst.vars.push_back(scumulbrute::VarSpec{false, q, q});
    }
    const std::int64_t cap = 1 + static_cast<std::int64_t>(rng() % 5);
    const std::int64_t floor = -static_cast<std::int64_t>(rng() % 4);
    const bool withLower = rng() % 2 == 0;
    std::ostringstream where;
    where << "trial " << trial << inst.text() << " F<=" << cap;
    if (withLower) where << " F>=" << floor;
    SModel model;
    const std::vector<SIntegerVar*> vars = scumulbrute::makeVars(model, inst);
    const std::vector<SIntegerVar*> xs = sintcumultest::operandsOf(vars, inst.positions);
    auto* e = sintcumultest::postCumul(model, xs, sintcumultest::operandsOf(vars, inst.heights), true, withLower);
    std::vector<scumulbrute::Assignment> solutions;
    scumulbrute::forEachAssignment(vars, [&](const scumulbrute::Assignment& a) {
      for (std::int64_t t = -1; t <= horizon + 1; ++t) {
        const std::int64_t level = scumulbrute::levelAt(inst, a, t);
        if (level > cap || (withLower && level < floor)) return;
      }
      solutions.push_back(a);
    });
    if (solutions.empty()) continue;
    ASSERT_TRUE(stest::postExpressions(model)) << where.str();
    e->result->lowerMax(SkipList::kMinusInfinity, SkipList::kPlusInfinity, cap);
    if (withLower) e->result->raiseMin(SkipList::kMinusInfinity, SkipList::kPlusInfinity, floor);
    ASSERT_EQ(model.conflict, nullptr) << where.str();
    // The lazy protocol fixes every step from the lazy restore on: a step
    // already fixed at the root would stand before later ones.
    if (std::any_of(xs.begin(), xs.end(), [](const SIntegerVar* x) { return x->isFixed(); })) continue;
    model.saveAll();
    model.setFlag(SModel::kLazyMode);
    ASSERT_TRUE(model.propagateFromScratch(false)) << where.str();
    const scumulbrute::Assignment& a = solutions[rng() % solutions.size()];
    where << " fixing" << scumulbrute::assignmentText(a);
    // Each sign's steps by position, merged at random.
    std::vector<std::size_t> positive;
    std::vector<std::size_t> negative;
    for (std::size_t k = 0; k < n; ++k) (*a[inst.heights[k]] > 0 ? positive : negative).push_back(k);
    const auto byPosition = [&](std::size_t i, std::size_t j) { return *a[inst.positions[i]] < *a[inst.positions[j]]; };
    std::stable_sort(positive.begin(), positive.end(), byPosition);
    std::stable_sort(negative.begin(), negative.end(), byPosition);
    std::size_t p = 0;
    std::size_t q = 0;
    while (p < positive.size() || q < negative.size()) {
      const bool takePositive = q == negative.size() || (p < positive.size() && rng() % 2 == 0);
      const std::size_t k = takePositive ? positive[p++] : negative[q++];
      const std::int64_t value = *a[inst.positions[k]];
      xs[k]->setRange(value, value);
      ASSERT_EQ(model.conflict, nullptr) << where.str() << " at operand " << k;
    }
    ++completions;
  }
  EXPECT_GT(completions, 100);
}

// Lazy mode, with the bounds over windows (a least level over a few times
// at the end, as an interval's last instants ask, and a cap over another
// window): fixing every step of any assignment in the lazy order, the
// positive steps and the negative ones each by position and interleaved at
// random, fails exactly when the assignment's levels break a bound, at the
// latest when the last step is fixed.
TEST(SFunctionIntegerCumulLazy, CompletionsInOrderFailExactlyWhenTheyBreakAWindowBound) {
  std::mt19937 rng(20270101);
  const std::int64_t horizon = 7;
  int broken = 0;
  int held = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const std::size_t n = 2 + rng() % 4;
    scumulbrute::Instance inst;
    for (std::size_t k = 0; k < n; ++k) {
      scumulbrute::VarSpec x;
      x.lo = static_cast<std::int64_t>(rng() % 5);
      x.hi = x.lo + 1 + static_cast<std::int64_t>(rng() % 3);
      std::int64_t q = static_cast<std::int64_t>(rng() % 7) - 3;
      if (q == 0) q = 1;
      inst.positions.push_back(inst.vars.size());
      inst.vars.push_back(x);
      inst.heights.push_back(inst.vars.size());
      inst.vars.push_back(scumulbrute::VarSpec{false, q, q});
    }
    const bool withUpper = rng() % 2 == 0;
    const std::int64_t capFrom = static_cast<std::int64_t>(rng() % 5);
    const std::int64_t capTo = capFrom + 1 + static_cast<std::int64_t>(rng() % 3);
    const std::int64_t cap = static_cast<std::int64_t>(rng() % 4);
    const std::int64_t levelFrom = 3 + static_cast<std::int64_t>(rng() % 5);
    const std::int64_t levelTo = levelFrom + 1 + static_cast<std::int64_t>(rng() % 2);
    const std::int64_t level = 1 + static_cast<std::int64_t>(rng() % 3);
    std::ostringstream where;
    where << "trial " << trial << inst.text() << " F>=" << level << " over [" << levelFrom << ", " << levelTo << ")";
    if (withUpper) where << " F<=" << cap << " over [" << capFrom << ", " << capTo << ")";
    SModel model;
    const std::vector<SIntegerVar*> vars = scumulbrute::makeVars(model, inst);
    const std::vector<SIntegerVar*> xs = sintcumultest::operandsOf(vars, inst.positions);
    auto* e = sintcumultest::postCumul(model, xs, sintcumultest::operandsOf(vars, inst.heights), withUpper, true);
    ASSERT_TRUE(stest::postExpressions(model)) << where.str();
    e->result->raiseMin(levelFrom, levelTo, level);
    if (withUpper) e->result->lowerMax(capFrom, capTo, cap);
    // Only the lazy checks are under test: an instance the propagation
    // already decides, or fixes a step of, is left out.
    if (model.conflict != nullptr) continue;
    if (std::any_of(xs.begin(), xs.end(), [](const SIntegerVar* x) { return x->isFixed(); })) continue;
    std::vector<scumulbrute::Assignment> assignments;
    scumulbrute::forEachAssignment(vars, [&](const scumulbrute::Assignment& a) { assignments.push_back(a); });
    ASSERT_FALSE(assignments.empty()) << where.str();
    model.saveAll();
    model.setFlag(SModel::kLazyMode);
    ASSERT_TRUE(model.propagateFromScratch(false)) << where.str();
    const scumulbrute::Assignment& a = assignments[rng() % assignments.size()];
    bool breaks = false;
    for (std::int64_t t = -1; t <= horizon + 2; ++t) {
      const std::int64_t v = scumulbrute::levelAt(inst, a, t);
      if ((levelFrom <= t && t < levelTo && v < level) || (withUpper && capFrom <= t && t < capTo && v > cap)) {
        breaks = true;
      }
    }
    where << " fixing" << scumulbrute::assignmentText(a) << (breaks ? " (breaks a bound)" : " (holds)");
    std::vector<std::size_t> positive;
    std::vector<std::size_t> negative;
    for (std::size_t k = 0; k < n; ++k) (*a[inst.heights[k]] > 0 ? positive : negative).push_back(k);
    const auto byPosition = [&](std::size_t i, std::size_t j) { return *a[inst.positions[i]] < *a[inst.positions[j]]; };
    std::stable_sort(positive.begin(), positive.end(), byPosition);
    std::stable_sort(negative.begin(), negative.end(), byPosition);
    std::size_t p = 0;
    std::size_t q = 0;
    while (model.conflict == nullptr && (p < positive.size() || q < negative.size())) {
      const bool takePositive = q == negative.size() || (p < positive.size() && rng() % 2 == 0);
      const std::size_t k = takePositive ? positive[p++] : negative[q++];
      const std::int64_t value = *a[inst.positions[k]];
      xs[k]->setRange(value, value);
    }
    EXPECT_EQ(model.conflict != nullptr, breaks) << where.str();
    (breaks ? broken : held) += 1;
  }
  // Both outcomes are reached often.
  EXPECT_GT(broken, 30);
  EXPECT_GT(held, 100);
}

// Every position inside a window interval: a bound on the window covers
// every step; a position that may fall before the window's start does not.
TEST(SFunctionIntegerCumulWindow, ContributesWithinTheInterval) {
  struct Case {
    std::int64_t lo;
    std::int64_t hi;
    bool startNonStrict;
    bool endNonStrict;
    bool expected;
  };
  // The window starts in [0, 2] and ends in [10, 12].
  const Case cases[] = {
      {5, 7, true, true, true},  {2, 7, true, true, true},    {2, 7, false, true, false},
      {1, 7, true, true, false}, {5, 10, true, true, true},  {5, 10, true, false, false},
      {5, 11, true, true, false},
  };
  for (const Case& c : cases) {
    SModel model;
    SIntervalVar* window = model.createIntervalVar(false, 0, 2, 10, 12, 8, 12);
    SIntegerVar* x = model.createIntegerVar(false, c.lo, c.hi);
    SIntegerVar* x2 = model.createIntegerVar(false, 5, 6);
    SIntegerVar* y = model.createIntegerVar(false, 1, 1);
    auto* e = sintcumultest::postCumul(model, {x, x2}, {y, y}, true, false);
    ASSERT_TRUE(stest::postExpressions(model));
    EXPECT_EQ(e->contributesWithin(window, c.startNonStrict, c.endNonStrict), c.expected)
        << "[" << c.lo << "," << c.hi << "] " << c.startNonStrict << c.endNonStrict;
  }
}

// With a variable bound, the internal function becomes exact for every
// settled step in lazy mode: the step replaces what the operand could
// contribute at the last save.
TEST(SFunctionIntegerCumulLazy, SettledStepsMakeTheInternalFunctionExact) {
  SModel model;
  SIntegerVar* x0 = model.createIntegerVar(false, 1, 6);
  SIntegerVar* x1 = model.createIntegerVar(false, 2, 8);
  SIntegerVar* y0 = model.createIntegerVar(false, 3, 3);
  SIntegerVar* y1 = model.createIntegerVar(false, -2, -2);
  auto* e = sintcumultest::postCumul(model, {x0, x1}, {y0, y1}, true, true);
  e->result->variableBounded = 1;
  ASSERT_TRUE(stest::postExpressions(model));
  const SFunctionVar& internal = *e->internalVar;
  // Root: the least sum (+3 from 6, -2 from 2) and the largest (+3 from 1,
  // -2 from 8).
  EXPECT_EQ(internal.lower.valueAt(5), -2);
  EXPECT_EQ(internal.lower.valueAt(6), 1);
  EXPECT_EQ(internal.upper.valueAt(1), 3);
  EXPECT_EQ(internal.upper.valueAt(8), 1);
  model.setFlag(SModel::kLazyMode);
  ASSERT_TRUE(model.propagateFromScratch(false));
  x0->setRange(4, 4);
  ASSERT_EQ(model.conflict, nullptr);
  for (std::int64_t t = 0; t <= 9; ++t) {
    const std::int64_t exact0 = t >= 4 ? 3 : 0;
    EXPECT_EQ(internal.lower.valueAt(t), exact0 + (t >= 2 ? -2 : 0)) << "t=" << t;
    EXPECT_EQ(internal.upper.valueAt(t), exact0 + (t >= 8 ? -2 : 0)) << "t=" << t;
  }
  // F follows the internal function where it changed.
  EXPECT_EQ(e->result->lower.valueAt(4), 1);
  EXPECT_EQ(e->result->upper.valueAt(3), 0);
  x1->setRange(5, 5);
  ASSERT_EQ(model.conflict, nullptr);
  for (std::int64_t t = 0; t <= 9; ++t) {
    const std::int64_t exact = (t >= 4 ? 3 : 0) + (t >= 5 ? -2 : 0);
    EXPECT_EQ(internal.lower.valueAt(t), exact) << "t=" << t;
    EXPECT_EQ(internal.upper.valueAt(t), exact) << "t=" << t;
  }
}

// The function forms of the bound hooks check each step of the function
// against the steps fixed so far.
TEST(SFunctionIntegerCumulLazy, BoundHooksByFunction) {
  struct Case {
    bool upper;
    std::vector<std::pair<std::int64_t, std::int64_t>> points;
    bool fails;
  };
  // Fixed: +3 at 2, then -1 at 6 (sum 3 on [2, 6), 2 from 6 on).
  const Case cases[] = {
      {true, {{0, 5}, {4, 3}, {9, 0}}, false},
      {true, {{0, 5}, {4, 2}, {9, 0}}, true},
      {true, {{0, 5}, {6, 2}, {9, 0}}, false},
      {false, {{0, 0}, {3, 3}, {6, 0}}, false},
      {false, {{0, 0}, {3, 4}, {6, 0}}, true},
  };
  for (const Case& c : cases) {
    SModel model;
    SIntegerVar* x0 = model.createIntegerVar(false, 0, 9);
    SIntegerVar* x1 = model.createIntegerVar(false, 0, 9);
    SIntegerVar* y0 = model.createIntegerVar(false, 3, 3);
    SIntegerVar* y1 = model.createIntegerVar(false, -1, -1);
    auto* e = sintcumultest::postCumul(model, {x0, x1}, {y0, y1}, true, true);
    SStepFunction steps;
    steps.breakpoints = c.points;
    const SConstantFunction* f = model.createConstantFunction(steps);
    ASSERT_TRUE(stest::postExpressions(model));
    model.setFlag(SModel::kLazyMode);
    ASSERT_TRUE(model.propagateFromScratch(false));
    x0->setRange(2, 2);
    x1->setRange(6, 6);
    ASSERT_EQ(model.conflict, nullptr);
    if (c.upper) {
      e->applyUpperBoundFunction(0, 9, *f);
    } else {
      e->applyLowerBoundFunction(0, 9, *f);
    }
    EXPECT_EQ(model.conflict != nullptr, c.fails) << c.upper << " " << c.points[1].first << ":" << c.points[1].second;
  }
}

}  // namespace vorlan
