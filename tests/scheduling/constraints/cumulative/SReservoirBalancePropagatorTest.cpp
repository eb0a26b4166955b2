#include "scheduling/constraints/cumulative/SReservoirBalancePropagator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/engine/variables/SFunctionVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"
#include "scheduling/expressions/SCumulBruteForceSupport.h"
#include "scheduling/expressions/function/SFunctionIntegerCumulExpr.h"

namespace vorlan {

namespace sreservoirtest {

constexpr std::int64_t kMinusInf = SkipList::kMinusInfinity;
constexpr std::int64_t kPlusInf = SkipList::kPlusInfinity;

// A reservoir of events (position range, fixed quantity), its function
// bounded by [lo, hi] everywhere, and its balance propagator.
struct Reservoir {
  SModel model;
  std::vector<SIntegerVar*> positions;
  std::vector<SIntegerVar*> quantities;
  SFunctionIntegerCumulExpr* cumul = nullptr;
  SReservoirBalancePropagator* balance = nullptr;

  void addEvent(bool optional, std::int64_t lo, std::int64_t hi, std::int64_t quantity) {
    positions.push_back(model.createIntegerVar(optional, lo, hi));
    quantities.push_back(model.createIntegerVar(false, quantity, quantity));
  }
  // Builds the expression (without bounds of its own) and the propagator.
  void build() {
    cumul = model.create<SFunctionIntegerCumulExpr>(positions, quantities);
    model.addExpression(cumul);
    balance = model.create<SReservoirBalancePropagator>(cumul);
  }
  bool open() { return stest::postExpressions(model); }
  void boundLevels(std::int64_t lo, std::int64_t hi) {
    if (lo > kMinusInf) cumul->result->raiseMin(kMinusInf, kPlusInf, lo);
    if (hi < kPlusInf) cumul->result->lowerMax(kMinusInf, kPlusInf, hi);
  }
  // One balance run inside a propagation, then the fix-point.
  bool run() {
    model.setFlag(SModel::kPropagating);
    balance->delayedPropagation();
    model.clearFlag(SModel::kPropagating);
    model.propagate();
    return model.conflict == nullptr;
  }
};

}  // namespace sreservoirtest

// An unranked consumer of -5 and producer of +5 with the level at least 0:
// the consumer's checks pass and rule L3 raises its earliest time to the
// producer's earliest time; a producer surely after the consumer is a
// conflict on the consumer.
TEST(SReservoirBalance, ConsumerWaitsForAnUnrankedProducer) {
  {
    sreservoirtest::Reservoir r;
    r.addEvent(false, 0, 10, -5);
    r.addEvent(false, 3, 8, 5);
    r.build();
    ASSERT_TRUE(r.open());
    r.boundLevels(0, sreservoirtest::kPlusInf);
    ASSERT_TRUE(r.run());
    EXPECT_EQ(r.positions[0]->getMin(), 3);
    EXPECT_EQ(r.positions[0]->getMax(), 10);
    EXPECT_EQ(r.positions[1]->getMin(), 3);
    EXPECT_EQ(r.positions[1]->getMax(), 8);
    EXPECT_EQ(r.balance->minLevel, 0);
    EXPECT_EQ(r.balance->maxLevel, sreservoirtest::kPlusInf);
    EXPECT_EQ(r.balance->horizonLo, -1);
    EXPECT_EQ(r.balance->horizonHi, 11);
    EXPECT_FALSE(r.balance->isEntailed());
  }
  {
    sreservoirtest::Reservoir r;
    r.addEvent(false, 0, 2, -5);
    r.addEvent(false, 5, 8, 5);
    r.build();
    ASSERT_TRUE(r.open());
    r.boundLevels(0, sreservoirtest::kPlusInf);
    EXPECT_FALSE(r.run());
    EXPECT_EQ(r.model.conflict, r.positions[0]);
  }
}

// A consumer that may be absent does not force a producer before it.
TEST(SReservoirBalance, OptionalConsumerDoesNotBoundAProducer) {
  {
    sreservoirtest::Reservoir r;
    r.addEvent(false, 0, 10, 5);
    r.addEvent(true, 0, 3, -5);
    r.build();
    ASSERT_TRUE(r.open());
    r.boundLevels(0, sreservoirtest::kPlusInf);
    ASSERT_TRUE(r.run());
    // The producer may come at 8 with the consumer absent.
    EXPECT_EQ(r.positions[0]->getMax(), 10);
    EXPECT_EQ(r.positions[0]->getMin(), 0);
    EXPECT_FALSE(r.positions[1]->isAbsent());
  }
}

// A precedence that puts the producer after the consumer is seen through
// the network's paths even where the windows overlap.
TEST(SReservoirBalance, PrecedencePathsRankTheEvents) {
  sreservoirtest::Reservoir r;
  r.addEvent(false, 0, 6, -5);
  r.addEvent(false, 0, 6, 5);
  r.build();
  r.model.addPrecedenceArc(r.positions[0]->precNetNode(), 1, r.positions[1]->precNetNode(), false);
  ASSERT_TRUE(r.open());
  r.boundLevels(0, sreservoirtest::kPlusInf);
  EXPECT_FALSE(r.run());
}

// No finite bound over the horizon: no check and no rule; the constraint is
// entailed after the first complete marking and stays so until a restore.
// An unfixed quantity stops the run before anything changes.
TEST(SReservoirBalance, EntailmentAndIncompleteMarking) {
  {
    sreservoirtest::Reservoir r;
    r.addEvent(false, 0, 10, -5);
    r.addEvent(false, 3, 8, 5);
    r.build();
    ASSERT_TRUE(r.open());
    ASSERT_TRUE(r.run());
    EXPECT_TRUE(r.balance->isEntailed());
    EXPECT_EQ(r.positions[0]->getMin(), 0);
    r.balance->restore();
    EXPECT_FALSE(r.balance->isEntailed());
  }
  {
    sreservoirtest::Reservoir r;
    r.positions.push_back(r.model.createIntegerVar(false, 0, 10));
    r.quantities.push_back(r.model.createIntegerVar(false, -6, -5));
    r.addEvent(false, 3, 8, 5);
    r.build();
    ASSERT_TRUE(r.open());
    r.boundLevels(0, sreservoirtest::kPlusInf);
    ASSERT_TRUE(r.run());
    EXPECT_FALSE(r.balance->isEntailed());
    EXPECT_EQ(r.positions[0]->getMin(), 0);
  }
  {
    // Levels bounded and surely respected: entailed.
    sreservoirtest::Reservoir r;
    r.addEvent(false, 0, 2, 5);
    r.addEvent(false, 4, 8, -5);
    r.build();
    ASSERT_TRUE(r.open());
    r.boundLevels(0, 5);
    ASSERT_TRUE(r.run());
    EXPECT_TRUE(r.balance->isEntailed());
  }
  {
    // Two unranked producers of 3 under a level of at most 5: the final
    // level 6 is not entailed by the bound it exceeds; each producer must
    // leave the other room to come strictly after it.
    sreservoirtest::Reservoir r;
    r.addEvent(false, 0, 4, 3);
    r.addEvent(false, 0, 4, 3);
    r.build();
    ASSERT_TRUE(r.open());
    r.boundLevels(0, 5);
    ASSERT_TRUE(r.run());
    EXPECT_FALSE(r.balance->isEntailed());
    EXPECT_EQ(r.positions[0]->getMax(), 3);
    EXPECT_EQ(r.positions[1]->getMax(), 3);
  }
}

TEST(SReservoirBalance, PrintNamesTheOwner) {
  sreservoirtest::Reservoir r;
  r.addEvent(false, 0, 10, -5);
  r.build();
  EXPECT_EQ(r.balance->print(false), "Balance" + std::to_string(r.balance->id));
  EXPECT_EQ(r.balance->print(true), "Balance" + std::to_string(r.balance->id) + "(" + r.cumul->print(false) + ")");
  EXPECT_EQ(r.balance->priorityBucket(), 1);
  EXPECT_EQ(r.balance->classCode(), 6);
}

// The classes of nodes against a reference node x in [2, 6], from windows
// and from paths.
TEST(SReservoirBalance, ClassificationTable) {
  struct Case {
    std::int64_t lo;
    std::int64_t hi;
    int arc;  // 0 none; d > 0: x -> e of length d - 10 (e >= x + d - 10); d < 0: e -> x of length -d - 10
    SBalanceClass expected;
    const char* what;
  };
  const Case cases[] = {
      {0, 1, 0, SBalanceClass::Before, "window before"},
      {7, 9, 0, SBalanceClass::After, "window after"},
      {0, 9, 0, SBalanceClass::Unranked, "overlapping windows"},
      {0, 2, 0, SBalanceClass::BeforeOrSimultaneous, "ends where x starts"},
      {6, 9, 0, SBalanceClass::AfterOrSimultaneous, "starts where x ends"},
      {0, 9, 11, SBalanceClass::After, "e >= x + 1"},
      {0, 9, 10, SBalanceClass::AfterOrSimultaneous, "e >= x"},
      {0, 9, -11, SBalanceClass::Before, "x >= e + 1"},
      {0, 9, -10, SBalanceClass::BeforeOrSimultaneous, "x >= e"},
  };
  for (const Case& c : cases) {
    SModel model;
    SIntegerRangeVar* x = model.createIntegerVar(false, 2, 6);
    SIntegerRangeVar* e = model.createIntegerVar(false, c.lo, c.hi);
    SPrecNetNode* nx = x->ensurePrecNetNode();
    SPrecNetNode* ne = e->ensurePrecNetNode();
    if (c.arc > 0) model.addPrecedenceArc(nx, c.arc - 10, ne, false);
    if (c.arc < 0) model.addPrecedenceArc(ne, -c.arc - 10, nx, false);
    ASSERT_TRUE(stest::postExpressions(model)) << c.what;
    std::vector<SBalanceClass> classes;
    SReservoirBalancePropagator::classifyAgainst(model.precNet->network, *nx, classes);
    EXPECT_EQ(classes[ne->index()], c.expected) << c.what << " e in [" << e->getMin() << "," << e->getMax() << "]";
    EXPECT_EQ(classes[nx->index()], SBalanceClass::Simultaneous) << c.what;
  }
  // Two nodes fixed at the same time are simultaneous with each other.
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(false, 4, 4);
  SIntegerRangeVar* e = model.createIntegerVar(false, 4, 4);
  SPrecNetNode* nx = x->ensurePrecNetNode();
  SPrecNetNode* ne = e->ensurePrecNetNode();
  ASSERT_TRUE(stest::postExpressions(model));
  std::vector<SBalanceClass> classes;
  SReservoirBalancePropagator::classifyAgainst(model.precNet->network, *nx, classes);
  EXPECT_EQ(classes[ne->index()], SBalanceClass::Simultaneous);
  SReservoirBalancePropagator::classifyAgainst(model.precNet->network, *ne, classes);
  EXPECT_EQ(classes[nx->index()], SBalanceClass::Simultaneous);
}

// Four producers and consumers over a small horizon with levels in [0, 5],
// some optional, some ordered by precedences: every feasible assignment of
// the positions survives the runs, a conflict comes only without one, and
// a fixed infeasible assignment fails.
TEST(SReservoirBalanceOracle, FeasibleAssignmentsSurvive) {
  std::mt19937 rng(1618);
  int prunedTrials = 0;
  int fixedInfeasibleChecked = 0;
  for (int trial = 0; trial < 400; ++trial) {
    struct Event {
      bool optional;
      std::int64_t lo;
      std::int64_t hi;
      std::int64_t q;
    };
    std::vector<Event> events;
    std::ostringstream where;
    where << "trial " << trial;
    for (int k = 0; k < 4; ++k) {
      Event ev;
      ev.optional = rng() % 4 == 0;
      ev.lo = static_cast<std::int64_t>(rng() % 5);
      ev.hi = ev.lo + static_cast<std::int64_t>(rng() % 4);
      ev.q = static_cast<std::int64_t>(rng() % 9) - 4;
      events.push_back(ev);
      where << " e" << k << (ev.optional ? "?" : "") << "[" << ev.lo << "," << ev.hi << "]:" << ev.q;
    }
    // A precedence between two present events, now and then.
    int from = -1;
    int to = -1;
    std::int64_t delay = 0;
    if (rng() % 2 == 0) {
      from = static_cast<int>(rng() % 4);
      to = static_cast<int>((from + 1 + rng() % 3) % 4);
      delay = static_cast<std::int64_t>(rng() % 3);
      events[from].optional = false;
      events[to].optional = false;
      where << " e" << to << ">=e" << from << "+" << delay;
    }
    const auto feasible = [&](const scumulbrute::Assignment& a) {
      if (from >= 0 && *a[to] < *a[from] + delay) return false;
      for (std::int64_t t = -1; t <= 10; ++t) {
        std::int64_t level = 0;
        for (int k = 0; k < 4; ++k) {
          if (a[k] && *a[k] <= t) level += events[k].q;
        }
        if (level < 0 || level > 5) return false;
      }
      return true;
    };
    // Every other trial the function itself propagates too (both bounds
    // needed), beside the balance runs.
    const bool withExpression = trial % 2 == 1;
    if (withExpression) where << " with the function's own propagation";
    const auto build = [&](sreservoirtest::Reservoir& r) {
      for (const Event& ev : events) r.addEvent(ev.optional, ev.lo, ev.hi, ev.q);
      r.build();
      r.cumul->result->upperNeeded = withExpression ? 1 : 0;
      r.cumul->result->lowerNeeded = withExpression ? 1 : 0;
      if (from >= 0) {
        r.model.addPrecedenceArc(r.positions[from]->precNetNode(), delay, r.positions[to]->precNetNode(), false);
      }
    };
    sreservoirtest::Reservoir r;
    build(r);
    std::vector<scumulbrute::Assignment> solutions;
    std::vector<scumulbrute::Assignment> all;
    scumulbrute::forEachAssignment(r.positions, [&](const scumulbrute::Assignment& a) {
      all.push_back(a);
      if (feasible(a)) solutions.push_back(a);
    });
    bool ok = r.open();
    if (ok) {
      r.boundLevels(0, 5);
      ok = r.model.conflict == nullptr;
    }
    // Runs up to the fix-point of the positions.
    for (int round = 0; ok && round < 20; ++round) {
      std::vector<scumulbrute::VarSpec> before;
      for (const SIntegerVar* v : r.positions) before.push_back({v->isAbsent(), v->getMin(), v->getMax()});
      ok = r.run();
      bool changed = false;
      for (std::size_t k = 0; k < r.positions.size(); ++k) {
        const SIntegerVar* v = r.positions[k];
        changed |= before[k].optional != v->isAbsent() || before[k].lo != v->getMin() || before[k].hi != v->getMax();
      }
      if (!changed) break;
    }
    if (!ok) {
      EXPECT_TRUE(solutions.empty()) << where.str() << ": conflict with a feasible assignment"
                                     << scumulbrute::assignmentText(solutions[0]);
    } else {
      std::size_t remaining = 0;
      scumulbrute::forEachAssignment(r.positions, [&](const scumulbrute::Assignment&) { ++remaining; });
      if (remaining < all.size()) ++prunedTrials;
      for (const scumulbrute::Assignment& a : solutions) {
        ASSERT_TRUE(scumulbrute::withinDomains(r.positions, a))
            << where.str() << ": feasible assignment removed" << scumulbrute::assignmentText(a);
      }
      if (std::all_of(r.positions.begin(), r.positions.end(), [](const SIntegerVar* v) { return v->isFixed(); })) {
        scumulbrute::Assignment a;
        for (const SIntegerVar* v : r.positions) {
          a.push_back(v->isAbsent() ? std::nullopt : std::optional<std::int64_t>(v->getMin()));
        }
        EXPECT_TRUE(feasible(a)) << where.str() << ": fixed without conflict but infeasible"
                                 << scumulbrute::assignmentText(a);
      }
    }
    // A fixed infeasible assignment (the positions only, levels out of
    // [0, 5]) fails the run.
    for (const scumulbrute::Assignment& a : all) {
      if (feasible(a) || (from >= 0 && *a[to] < *a[from] + delay)) continue;
      sreservoirtest::Reservoir fixed;
      build(fixed);
      bool fixedOk = fixed.open();
      if (fixedOk) {
        fixed.boundLevels(0, 5);
        for (int k = 0; k < 4 && fixed.model.conflict == nullptr; ++k) {
          if (a[k]) {
            fixed.positions[k]->setPresent();
            fixed.positions[k]->setRange(*a[k], *a[k]);
          } else {
            fixed.positions[k]->setAbsent();
          }
        }
        fixedOk = fixed.model.conflict == nullptr && fixed.run();
      }
      EXPECT_FALSE(fixedOk) << where.str() << ": fixed infeasible assignment accepted"
                            << scumulbrute::assignmentText(a);
      ++fixedInfeasibleChecked;
      break;
    }
  }
  EXPECT_GT(prunedTrials, 30);
  EXPECT_GT(fixedInfeasibleChecked, 100);
}

}  // namespace vorlan
