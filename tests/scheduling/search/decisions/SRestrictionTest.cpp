/*
 * Checks the restrictions that narrow a model around an incumbent: fixing intervals and integers,
 * tightening or loosening the terms of a sum objective, and bounding variables by a landscape
 * curve. Many cases create a second model whose variables are fixed to the incumbent values, in
 * the same order as in the model under test, so that the solution read from it lines up by index.
 * The restriction is then called directly and the resulting bounds are compared with the
 * incumbent. Where a positional network takes part, it is built from the solution and its nodes
 * are released before the restriction runs, since releases decide what may be fixed.
 */
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/search/decisions/SRestriction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <random>
#include <vector>

#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/engine/variables/SValues.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/search/strategies/SObjectiveLandscape.h"
#include "scheduling/search/decisions/SPositionalNetwork.h"

namespace vorlan::scheduling {
namespace srestriction_test {

// Owns the learners that the restriction constructors append to the list and deletes them at scope
// exit. Each test declares it before the restriction, so the learners outlive the object that
// still points to them.
struct Learners {
  std::vector<SLearnerBase*> list;
  ~Learners() {
    for (SLearnerBase* l : list) delete l;
  }
};

// The objective's sum is x + 3y + (10 - z). The views are peeled off down to the plain variables,
// and the collected order is the reverse of the operand order, so bits and variables have to be
// compared position by position.
TEST(SObjectiveSumRestrictTest, SumTermCollectsLeavesLastOperandFirst) {
  for (const int direction : {0, 1}) {
    SModel model;
    SIntegerVar* x = model.createIntegerVar(false, 0, 10);
    SIntegerVar* y = model.createIntegerVar(false, 0, 10);
    SIntegerVar* z = model.createIntegerVar(false, 0, 10);
    SIntegerVar* sum =
        model.createSum({x, model.createPosTimesView(y, 3), model.createConstantMinusView(z, 10)});
    model.objective->addTerm(direction, sum);
    // A lone decision variable does not expand: as the last term it is cut.
    model.objective->addTerm(0, model.createIntegerVar(false, 0, 5));
    Learners learners;
    SObjectiveSumRestrict r(nullptr, &model, learners.list);
    ASSERT_EQ(r.terms.size(), 1u);
    // Direction 0 minimizes. A view with a negative sign flips the wish of its leaf: to make 10 -
    // z small, z has to grow. So direction 0 gives {false, true, true} for z, y, x, and direction
    // 1 gives the exact opposite.
    const bool b = direction == 0;
    EXPECT_EQ(r.terms[0].vars, (std::vector<SVar*>{z, y, x}));
    EXPECT_EQ(r.terms[0].minimizeBits, (std::vector<bool>{!b, b, b}));
    // The constructor registers three learners even though only one term survives.
    EXPECT_EQ(learners.list.size(), 3u);
    EXPECT_EQ(r.proportionsLearner->size(), 12u);
  }
}

// Each row: mode, bit, domain, incumbent value, expected domain after adjust.
struct AdjustRow {
  SObjectiveSumRestrict::Mode mode;
  bool minimize;
  std::int64_t lo, hi, v;
  // Compared exactly for keep rows only. Improve and relax draw the new bound at random, so their
  // rows are checked against lo, v and hi instead.
  std::int64_t newLo, newHi;
};

TEST(SObjectiveSumRestrictTest, AdjustKeepTable) {
  using M = SObjectiveSumRestrict::Mode;
  // Keep with minimize set caps the maximum at v, so [0, 10] with v = 4 becomes [0, 4]. On [6, 10]
  // the same cap would leave nothing, therefore the domain has to stay whole. With minimize
  // cleared the minimum is raised in the same way.
  const std::vector<AdjustRow> rows = {
      {M::keep, true, 0, 10, 4, 0, 4},    // cannot worsen above v
      {M::keep, true, 6, 10, 4, 6, 10},   // minimum above v: nothing changes
      {M::keep, false, 0, 10, 4, 4, 10},  // mirror
      {M::keep, false, 0, 3, 4, 0, 3},    // maximum below v: nothing changes
      {M::improve, true, 0, 10, 4, 0, 4}, // new max in [lo, v]
      {M::relax, true, 0, 10, 4, 0, 10},  // new max in [v, hi]
  };
  for (const AdjustRow& row : rows) {
    // The incumbent comes from a twin model whose variable is fixed to v.
    SModel incumbent;
    // The first integer variable here and the first one in the model below share the same index,
    // which is how adjust finds the value v for x.
    incumbent.createIntegerVar(false, row.v, row.v);
    const SSolution solution(incumbent);
    SModel model;
    SIntegerVar* x = model.createIntegerVar(false, row.lo, row.hi);
    Learners learners;
    SObjectiveSumRestrict r(nullptr, &model, learners.list);
    r.adjust(x, solution, 1.0, row.mode, row.minimize);
    if (row.mode == M::keep) {
      EXPECT_EQ(x->getMin(), row.newLo) << "row v=" << row.v << " lo=" << row.lo;
      EXPECT_EQ(x->getMax(), row.newHi) << "row v=" << row.v << " lo=" << row.lo;
    } else if (row.mode == M::improve) {
      EXPECT_GE(x->getMax(), row.lo);
      EXPECT_LE(x->getMax(), row.v);
    } else {
      EXPECT_GE(x->getMax(), row.v);
      EXPECT_LE(x->getMax(), row.hi);
    }
  }
}

// A zero share must not even consume random numbers, otherwise turning the restriction off would
// shift the later random choices of a run with the same seed.
TEST(SIncumbentRestrictTest, FixIntegersWithZeroProbabilityDrawsNothing) {
  SModel model;
  SIntegerVar* x = model.createIntegerVar(false, 0, 10);
  SSolution solution(model);
  Learners learners;
  SIncumbentRestrict r(nullptr, &model, learners.list);
  r.fixIntegers(solution, 0.0);
  // An untouched twin model holds the generator's initial state.
  SModel twin;
  // Equal next draws show that both generators are still in the same state.
  EXPECT_EQ(model.randomB.next(), twin.randomB.next());
  EXPECT_EQ(x->getMax(), 10);
}

// A name is printed only when its learner has exactly one pending choice and that choice is 1. The
// interval part comes before the integer part, and each is decided on its own.
TEST(SIncumbentRestrictTest, DescribeNamesOnlyASingleTrueChoice) {
  SModel model;
  Learners learners;
  SIncumbentRestrict r(nullptr, &model, learners.list);
  EXPECT_EQ(r.describe(), "");
  r.intervalLearner->pending = {1};
  EXPECT_EQ(r.describe(), " fixitv");
  r.integerLearner->pending = {1};
  EXPECT_EQ(r.describe(), " fixitv fixint");
  // With two choices pending there is no single answer to report, so the integer part drops out
  // although both entries are 1.
  r.integerLearner->pending = {1, 1};
  EXPECT_EQ(r.describe(), " fixitv");
  r.intervalLearner->pending = {0};
  EXPECT_EQ(r.describe(), "");
}

// Both roundings first accept a nearby integer: 2.9999999 counts as 3 even when rounding down, and
// 3.0000001 counts as 3 even when rounding up. Only a value clearly between two integers, such as
// 2.5, goes in the named direction.
TEST(SRestrictionRoundingTest, Table) {
  EXPECT_EQ(restrictionRoundDown(2.9999999), 3);
  EXPECT_EQ(restrictionRoundDown(2.5), 2);
  EXPECT_EQ(restrictionRoundUp(3.0000001), 3);
  EXPECT_EQ(restrictionRoundUp(2.5), 3);
  // NaN and values too large for 64 bits give the smallest 64-bit integer, whichever way the
  // rounding goes.
  EXPECT_EQ(restrictionRoundUp(std::nan("")), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(restrictionRoundDown(1e30), std::numeric_limits<std::int64_t>::min());
}


// Random machines of intervals in a random incumbent order with gaps; a
// random part released, the rest posted by the positional network, then
// every kept interval fixed with probability 1.
struct RandomMachines {
  // One to three machines with two to five intervals each, every length fixed between 1 and 5. The
  // generator is seeded once, so the seed alone determines the instance.
  explicit RandomMachines(unsigned seed) : rng(seed) {
    const int machines = 1 + static_cast<int>(rng() % 3);
    for (int k = 0; k < machines; ++k) {
      const int n = 2 + static_cast<int>(rng() % 4);
      std::vector<SIntervalVar*> xs;
      std::vector<std::int64_t> lengths;
      for (int i = 0; i < n; ++i) {
        lengths.push_back(1 + static_cast<std::int64_t>(rng() % 5));
        xs.push_back(model.createIntervalVar(false, 0, 200, 0, 200, lengths.back(), lengths.back()));
      }
      model.postDisjoint(xs, nullptr, nullptr, nullptr);
      std::vector<int> order(static_cast<std::size_t>(n));
      for (int i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = i;
      std::shuffle(order.begin(), order.end(), rng);
      // The first start and each gap add at most 2. With five intervals the last one starts at 2 +
      // 4 * 7 = 30 at the latest and ends by 35, well inside the horizon of 200, so the incumbent
      // always fits the domains.
      std::int64_t t = static_cast<std::int64_t>(rng() % 3);
      for (const int i : order) {
        starts.push_back({xs[static_cast<std::size_t>(i)], t});
        t += lengths[static_cast<std::size_t>(i)] + static_cast<std::int64_t>(rng() % 3);
      }
    }
    model.close();
  }
  // Begins with the model's own state and overwrites the entry of each interval in starts with a
  // fixed, present domain. The length can be read from lengthMin because it was created with equal
  // bounds.
  SSolution incumbent() const {
    SSolution s(model);
    for (const auto& [x, start] : starts) {
      SIntervalDomain& d = s.intervals[x->intervalIndex];
      d.present = 1;
      d.absent = 0;
      d.startMin = d.startMax = start;
      d.lengthMin = d.lengthMax = x->domain.lengthMin;
      d.endMin = d.endMax = start + x->domain.lengthMin;
    }
    return s;
  }
  std::string describe() const {
    std::ostringstream os;
    for (const auto& [x, start] : starts) os << "[" << x->intervalIndex << " at " << start << "] ";
    return os.str();
  }

  // Stays in use after construction: the test draws the released intervals from it too, so a seed
  // reproduces the whole case.
  std::mt19937 rng;
  SModel model;
  // Grouped by machine and, within a machine, in incumbent order rather than in order of creation.
  std::vector<std::pair<SIntervalVar*, std::int64_t>> starts;
};

// The order of calls matters: build the network from the incumbent, release nodes, post what
// remains with fix, propagate, and only then restrict. The incumbent satisfies all that is posted,
// so a conflict at either check means that a step cut it off.
TEST(SIncumbentRestrictTest, FixIntervalsKeepsTheIncumbentAndFixesExactlyTheKeptIntervals) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    RandomMachines m(seed);
    ASSERT_EQ(m.model.conflict, nullptr);
    const SSolution solution = m.incumbent();
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + m.describe());
    SPosNetwork net(m.model);
    net.build(solution);
    for (auto& node : net.intervalNodes) {
      // About a third of the intervals go free. This happens before fix, so that the network posts
      // the order of the kept ones only.
      if (m.rng() % 3 == 0) {
        node->released = 1;
        net.release(*node);
      }
    }
    net.fix();
    // The precedence network is put in the queue explicitly, so that the posted order has reached
    // the domains before intervals are fixed.
    m.model.scheduleDelayed(m.model.precNet);
    m.model.propagate();
    ASSERT_EQ(m.model.conflict, nullptr);
    Learners learners;
    SIncumbentRestrict r(&net, &m.model, learners.list);
    r.fixIntervals(solution, 1.0);
    m.model.propagate();
    ASSERT_EQ(m.model.conflict, nullptr) << "the restriction removed the incumbent";
    for (std::size_t i = 0; i < m.starts.size(); ++i) {
      const auto& [x, start] = m.starts[i];
      // These two checks cover released intervals as well: their domains may shrink through
      // propagation but must still contain the incumbent start. Only the kept ones have to be
      // fixed exactly.
      EXPECT_LE(x->domain.startMin, start);
      EXPECT_GE(x->domain.startMax, start);
      if (net.nodeOf(x)->isReleased()) continue;
      EXPECT_EQ(x->domain.startMin, start) << "kept interval " << x->intervalIndex;
      EXPECT_EQ(x->domain.startMax, start) << "kept interval " << x->intervalIndex;
    }
    // The released intervals move only through propagation of the kept
    // ones: taking the incumbent back still succeeds.
    for (const auto& [x, start] : m.starts) x->setStartRange(start, start);
    m.model.propagate();
    EXPECT_EQ(m.model.conflict, nullptr);
  }
}

// Two models are filled in step, so that a variable and its incumbent counterpart get the same
// index. The later checks cover four outcomes: spared through a link, made absent, fixed to the
// incumbent value, or left alone because that value is outside the domain.
TEST(SIncumbentRestrictTest, FixIntegersFixesIncumbentValuesAndSparesLinkedReleasedIntervals) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    // The incumbent model: each variable fixed, absent or out of the later
    // domain.
    SModel incumbentModel;
    SModel model;
    SIntervalVar* a = model.createIntervalVar(false, 0, 50, 0, 50, 2, 2);
    SIntervalVar* b = model.createIntervalVar(false, 0, 50, 0, 50, 2, 2);
    // Stand at the indices of a and b and give both a fixed place, from 0 to 2, from which the
    // network can be built.
    incumbentModel.createIntervalVar(false, 0, 0, 2, 2, 2, 2);
    incumbentModel.createIntervalVar(false, 0, 0, 2, 2, 2, 2);
    struct Var {
      SIntegerVar* x;
      std::int64_t value;  // the incumbent's; min() when absent there
      std::int64_t lo, hi;
      bool optional;
      int linkedTo;  // -1 none, 0 a, 1 b
    };
    std::vector<Var> vars;
    const int n = 3 + static_cast<int>(rng() % 6);
    for (int i = 0; i < n; ++i) {
      Var v{};
      v.optional = rng() % 3 == 0;
      v.lo = static_cast<std::int64_t>(rng() % 5);
      v.hi = v.lo + static_cast<std::int64_t>(rng() % 5);
      const int kind = static_cast<int>(rng() % 3);
      const bool absentThere = v.optional && rng() % 3 == 0;
      // Values go up to 9 while hi is at most 8, so some incumbents miss the domain on purpose.
      // With [3, 5] and value 8, for instance, the variable must keep [3, 5].
      v.value = absentThere ? std::numeric_limits<std::int64_t>::min() : static_cast<std::int64_t>(rng() % 10);
      if (kind == 2 && v.hi > v.lo + 1) v.hi = v.lo + 1;
      SIntegerVar* there = nullptr;
      // An absent variable still needs some domain in the incumbent model; 0 is a filler that the
      // checks never look at.
      const std::int64_t tv = absentThere ? 0 : v.value;
      if (kind == 0) {
        v.x = model.createIntegerVar(v.optional, v.lo, v.hi);
        there = incumbentModel.createIntegerVar(v.optional, tv, tv);
      } else if (kind == 1) {
        v.x = model.createEnumVar(v.optional, v.lo, v.hi);
        there = incumbentModel.createEnumVar(v.optional, tv, tv);
      } else {
        // Gives [0, 1] or [1, 1]. In the second case a redrawn incumbent value of 0 lies outside
        // the domain, so the mismatch case also occurs for booleans.
        v.lo = std::min<std::int64_t>(v.lo, 1);
        v.hi = 1;
        v.value = absentThere ? v.value : static_cast<std::int64_t>(rng() % 2);
        v.x = model.createBoolVar(v.optional, v.lo, v.hi);
        there = incumbentModel.createBoolVar(v.optional, absentThere ? 0 : v.value, absentThere ? 0 : v.value);
      }
      // Presence is decided explicitly, because an optional variable would otherwise still be
      // undecided when the solution is read.
      if (absentThere) {
        there->setAbsent();
      } else {
        there->setPresent();
      }
      v.linkedTo = static_cast<int>(rng() % 3) - 1;
      vars.push_back(v);
    }
    model.close();
    incumbentModel.close();
    ASSERT_EQ(model.conflict, nullptr);
    const SSolution solution(incumbentModel);
    SPosNetwork net(model);
    net.build(solution);
    // Only a is released. Variables linked to b must therefore be fixed just like those without a
    // link.
    SPosNodeIntervalVar* released = net.nodeOf(a);
    released->released = 1;
    net.release(*released);
    Learners learners;
    SIncumbentRestrict r(&net, &model, learners.list);
    // No constraint ties these variables to an interval, so the links are registered by hand,
    // before fixIntegers runs.
    for (const Var& v : vars) {
      if (v.linkedTo >= 0) r.linkVar(v.x, v.linkedTo == 0 ? a : b);
    }
    r.fixIntegers(solution, 1.0);
    for (std::size_t i = 0; i < vars.size(); ++i) {
      const Var& v = vars[i];
      SCOPED_TRACE("seed " + std::to_string(seed) + " var " + std::to_string(i) + " [" + std::to_string(v.lo) +
                   ", " + std::to_string(v.hi) + "] incumbent " + std::to_string(v.value) +
                   (v.linkedTo == 0 ? " linked to a released interval" : ""));
      // Tested first because the link overrides the incumbent: even a variable that is absent
      // there must keep both its range and its chance to be present.
      if (v.linkedTo == 0) {
        EXPECT_EQ(v.x->getMin(), v.lo);
        EXPECT_EQ(v.x->getMax(), v.hi);
        EXPECT_EQ(v.x->isAbsent(), false);
      } else if (v.value == std::numeric_limits<std::int64_t>::min()) {
        EXPECT_TRUE(v.x->isAbsent());
      } else if (v.value >= v.lo && v.value <= v.hi) {
        EXPECT_FALSE(v.x->isAbsent());
        EXPECT_EQ(v.x->getMin(), v.value);
        EXPECT_EQ(v.x->getMax(), v.value);
      } else {
        // An incumbent value outside the domain is skipped; forcing it would empty the domain.
        EXPECT_EQ(v.x->getMin(), v.lo);
        EXPECT_EQ(v.x->getMax(), v.hi);
      }
    }
  }
}

// Random sums: the incumbent stays when nothing is forced to improve, at
// most a variables move past their incumbent values toward better and at
// most r toward worse, and the others never get worse than the incumbent.
TEST(SObjectiveSumRestrictTest, ApplyForcesAndRelaxesNoMoreThanItsShares) {
  // The first number is the share of variables forced to improve, the second the share allowed to
  // get worse. The seed modulo 8 picks the pair, so 60 seeds use each pair at least seven times.
  const std::vector<SObjectiveSumRestrict::Proportions> pairs = {
      {0.01, 0}, {0.3, 0}, {1.0, 0}, {0.15, 0.15}, {0.3, 0.3}, {1.0, 1.0}, {0, 0}, {0, 1.0}};
  int totalBetter = 0;
  int totalWorse = 0;
  for (unsigned seed = 1; seed <= 60; ++seed) {
    std::mt19937 rng(seed);
    const int n = 2 + static_cast<int>(rng() % 7);
    const int direction = static_cast<int>(rng() % 2);
    SModel incumbentModel;
    SModel model;
    std::vector<SIntegerVar*> xs;
    std::vector<SIntegerVar*> ys;
    std::vector<std::int64_t> values;
    for (int i = 0; i < n; ++i) {
      const std::int64_t lo = static_cast<std::int64_t>(rng() % 5);
      const std::int64_t hi = lo + 1 + static_cast<std::int64_t>(rng() % 9);
      // Drawn from lo to hi inclusive, so the incumbent always lies in the domain that is
      // restricted.
      const std::int64_t v = lo + static_cast<std::int64_t>(rng() % static_cast<unsigned>(hi - lo + 1));
      xs.push_back(model.createIntegerVar(false, lo, hi));
      ys.push_back(incumbentModel.createIntegerVar(false, v, v));
      values.push_back(v);
    }
    model.objective->addTerm(direction, model.createSum(xs));
    incumbentModel.objective->addTerm(direction, incumbentModel.createSum(ys));
    model.close();
    incumbentModel.close();
    const SSolution solution(incumbentModel);
    const auto proportions = pairs[seed % pairs.size()];
    Learners learners;
    SObjectiveSumRestrict r(nullptr, &model, learners.list);
    ASSERT_EQ(r.terms.size(), 1u);
    ASSERT_EQ(r.terms[0].vars.size(), static_cast<std::size_t>(n));
    r.apply(0, solution, proportions);
    std::ostringstream trace;
    trace << "seed " << seed << " direction " << direction << " shares " << proportions.first << "/"
          << proportions.second << ":";
    int better = 0;
    int worse = 0;
    for (int i = 0; i < n; ++i) {
      auto* x = static_cast<SIntegerVar*>(r.terms[0].vars[static_cast<std::size_t>(i)]);
      // The term lists its leaves in reverse operand order, so the position in xs is looked up to
      // find the matching incumbent value.
      const auto k = static_cast<std::size_t>(std::find(xs.begin(), xs.end(), x) - xs.begin());
      ASSERT_LT(k, xs.size());
      const std::int64_t v = values[k];
      trace << " x" << k << "=" << v << " now [" << x->getMin() << ", " << x->getMax() << "]";
      // When minimizing, a maximum below v means that x is forced to improve, and one above v that
      // it may get worse. With v = 4, a maximum of 3 counts as better, 5 as worse and 4 as
      // neither. Maximizing reads the minimum in the mirrored way.
      if (direction == 0) {
        better += x->getMax() < v ? 1 : 0;
        worse += x->getMax() > v ? 1 : 0;
      } else {
        better += x->getMin() > v ? 1 : 0;
        worse += x->getMin() < v ? 1 : 0;
      }
      EXPECT_LE(x->getMin(), x->getMax()) << trace.str();
    }
    const double cap = static_cast<double>(n);
    // Shares round up: with five variables and a share of 0.3 the limit is ceil(1.5) = 2.
    EXPECT_LE(better, static_cast<int>(std::ceil(cap * proportions.first))) << trace.str();
    EXPECT_LE(worse, static_cast<int>(std::ceil(cap * proportions.second))) << trace.str();
    // With nobody forced to improve, the incumbent itself is still a solution, so propagation may
    // not fail.
    if (proportions.first == 0) {
      model.propagate();
      EXPECT_EQ(model.conflict, nullptr) << trace.str();
      EXPECT_EQ(better, 0) << trace.str();
    }
    // The limits above would also hold if apply changed nothing; the totals over all seeds rule
    // that out.
    totalBetter += better;
    totalWorse += worse;
  }
  // The draws did force and relax somewhere.
  EXPECT_GT(totalBetter, 0);
  EXPECT_GT(totalWorse, 0);
}


// A V-shaped curve over [0, 10] with its bottom level 2 on [4, 6].
std::unique_ptr<SLandscapeItem> vCurve(SVar* x) {
  // Points pair a value with its level, and bottom is the index of the first point on the lowest
  // level. Both slopes change by 2 per unit, so level 6 is reached at 2 on the left and at 8 on
  // the right.
  auto item = std::make_unique<SLandscapeItem>(x, SVarAspect::Value);
  item->points = {{0, 10}, {4, 2}, {6, 2}, {10, 10}};
  item->bottom = 1;
  return item;
}

TEST(SLandscapeRestrictTest, IncumbentLevelBoundsTheVariableAndInfiniteLevelsRestrictNothing) {
  // Rows: incumbent value of x, probability, expected range of x.
  struct Row {
    std::int64_t v;
    double p;
    std::int64_t lo, hi;
  };
  const std::vector<Row> rows = {
      {8, 1.0, 2, 8},    // level 6 at 8: values 2..8 reach it
      {5, 1.0, 4, 6},    // bottom level: the bottom plateau
      {12, 1.0, 0, 20},  // outside the curve: level +inf on both ends
      {8, 0.0, 0, 20},   // every item skipped
  };
  for (const Row& row : rows) {
    SModel incumbentModel;
    incumbentModel.createIntegerVar(false, row.v, row.v);
    const SSolution solution(incumbentModel);
    SModel model;
    // Wider than the curve, so an untouched domain of [0, 20] can be told apart from one clipped
    // to the curve's [0, 10].
    SIntegerVar* x = model.createIntegerVar(false, 0, 20);
    SObjectiveLandscape landscape(&model);
    landscape.items.push_back(vCurve(x));
    Learners learners;
    SLandscapeRestrict r(nullptr, &model, learners.list, nullptr);
    EXPECT_EQ(learners.list.size(), 2u);
    r.apply(solution, landscape, row.p);
    EXPECT_EQ(x->getMin(), row.lo) << "incumbent " << row.v << " p " << row.p;
    EXPECT_EQ(x->getMax(), row.hi) << "incumbent " << row.v << " p " << row.p;
  }
}

// The rows agree with the product of the three arguments, rounded up: 0.5 * 10 * 0.3 = 1.5 gives
// 2, and 0.01 * 10 * 0.01 = 0.001 still gives 1. Only a zero share yields an empty sample.
TEST(SObjectiveSumRestrictTest, SampleSizeRoundsTheShareUp) {
  EXPECT_EQ(SObjectiveSumRestrict::sampleSize(0.5, 10, 0.3), 2u);
  EXPECT_EQ(SObjectiveSumRestrict::sampleSize(0.0, 10, 0.3), 0u);
  EXPECT_EQ(SObjectiveSumRestrict::sampleSize(1.0, 10, 1.0), 10u);
  EXPECT_EQ(SObjectiveSumRestrict::sampleSize(0.01, 10, 0.01), 1u);
}


// An unbounded side reads as a double beyond the 64-bit range: keeping
// must leave the bound alone rather than empty the domain, and relaxing
// toward it keeps the incumbent.
TEST(SObjectiveSumRestrictTest, AdjustTowardAnInfiniteBoundChangesNothing) {
  using M = SObjectiveSumRestrict::Mode;
  struct Row {
    M mode;
    bool minimize;
    std::int64_t lo, hi, v;
  };
  // The keep rows put v = 4 beyond the finite bound, where a cut at v would empty the domain. The
  // relax rows have v inside and must choose a bound between 4 and infinity.
  const std::vector<Row> rows = {
      {M::keep, true, 6, kSPlusInf, 4},
      {M::relax, true, 0, kSPlusInf, 4},
      {M::keep, false, kSMinusInf, 3, 4},
      {M::relax, false, kSMinusInf, 10, 4},
  };
  for (const Row& row : rows) {
    SModel incumbent;
    incumbent.createIntegerVar(false, row.v, row.v);
    const SSolution solution(incumbent);
    SModel model;
    SIntegerVar* x = model.createIntegerVar(false, row.lo, row.hi);
    Learners learners;
    SObjectiveSumRestrict r(nullptr, &model, learners.list);
    r.adjust(x, solution, 1.0, row.mode, row.minimize);
    const std::string where = "mode " + std::to_string(int(row.mode)) + " minimize " + std::to_string(row.minimize);
    if (row.mode == M::keep) {
      EXPECT_EQ(x->getMin(), row.lo) << where;
      EXPECT_EQ(x->getMax(), row.hi) << where;
    } else {
      // A random step toward the unbounded side: the incumbent stays.
      EXPECT_LE(x->getMin(), row.v) << where;
      EXPECT_GE(x->getMax(), row.v) << where;
    }
  }
}

}  // namespace srestriction_test
}  // namespace vorlan::scheduling
