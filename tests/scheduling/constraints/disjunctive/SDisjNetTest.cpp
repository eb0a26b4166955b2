/*
 * Tests the propagation of pairwise disjunctions with delays, first on a single SDisjNetPair and
 * then through the whole network SDisjNet. Random small instances are enumerated exhaustively,
 * built in an engine model, propagated, and the resulting domains are compared with the hull of
 * the feasible assignments. The comparison is one of soundness in general and of equality where
 * the intervals are present and their lengths fixed. Hand-made cases then cover infinite bounds,
 * usefulness, merging, filtering, listeners and printing. Network tests add their pairs before
 * opening the networks, and only then narrow domains or pull.
 */
#include "scheduling/constraints/disjunctive/SDisjNet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/constraints/disjunctive/SDisjNetPair.h"
#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"

namespace vorlan {

// ---------------------------------------------------------------------------
// Brute force support: intervals on a small horizon, enumerated exhaustively.

constexpr std::int64_t kDisjTestHorizon = 8;

// The six bounds are independent of one another, so they may describe starts or ends that no
// length can join. disjTestPlacements does the filtering, and the engine is expected to reach the
// same result by propagation.
struct DisjTestInterval {
  bool optional = false;
  std::int64_t startMin = 0, startMax = kDisjTestHorizon;
  std::int64_t endMin = 0, endMax = kDisjTestHorizon;
  std::int64_t lengthMin = 0, lengthMax = kDisjTestHorizon;
};

// What an order variable starts as: none, or a boolean (optional or not)
// over a sub-range of [0, 1].
struct DisjTestOrder {
  bool exists = false;
  bool optional = false;
  // Applied with setAbsent after the variable is created, so it requires exists to be true;
  // disjTestRandomOrder sets it together with optional.
  bool absent = false;
  std::int64_t min = 0, max = 1;
};

// first and second are positions in the instance's intervals. d12 is the least gap from the end of
// first to the start of second, d21 the same the other way round. A negative delay tolerates some
// overlap: with d12 = -2, a first ending at 5 still precedes a second starting at 3.
struct DisjTestPairSpec {
  int first = 0, second = 1;
  std::int64_t d12 = 0, d21 = 0;
  DisjTestOrder order;
};

struct DisjTestInstance {
  std::vector<DisjTestInterval> intervals;
  std::vector<DisjTestPairSpec> pairs;
  // Presence implications (from, to) added to the logical network.
  std::vector<std::pair<int, int>> implications;

  // Goes into the failure messages of the random trials, so that a failing instance can be rebuilt
  // by hand without replaying the generator.
  std::string toString() const {
    std::ostringstream out;
    for (std::size_t i = 0; i < intervals.size(); ++i) {
      const DisjTestInterval& v = intervals[i];
      out << "i" << i << (v.optional ? " optional" : "") << " start [" << v.startMin << "," << v.startMax << "] end ["
          << v.endMin << "," << v.endMax << "] length [" << v.lengthMin << "," << v.lengthMax << "]\n";
    }
    for (const DisjTestPairSpec& p : pairs) {
      out << "pair i" << p.first << " i" << p.second << " d12=" << p.d12 << " d21=" << p.d21;
      if (p.order.exists) {
        out << " x" << (p.order.optional ? " optional" : "") << (p.order.absent ? " absent" : "") << " ["
            << p.order.min << "," << p.order.max << "]";
      }
      out << "\n";
    }
    for (const auto& [a, b] : implications) out << "presence i" << a << " => i" << b << "\n";
    return out.str();
  }
};

// One value of an interval: absent, or present over [start, end).
struct DisjTestPlacement {
  bool present = false;
  std::int64_t start = 0, end = 0;
};

// Lists each value the domain admits. For start [0, 1], end [0, 3] and length [2, 2] the result is
// [0, 2) and [1, 3). The list is empty when the bounds contradict each other and the interval is
// not optional, a case disjTestEnumerate has to catch.
std::vector<DisjTestPlacement> disjTestPlacements(const DisjTestInterval& v) {
  std::vector<DisjTestPlacement> out;
  if (v.optional) out.push_back({false, 0, 0});
  for (std::int64_t s = v.startMin; s <= v.startMax; ++s) {
    // Starting at max(s, endMin) keeps the length non-negative, even where endMin lies before s.
    for (std::int64_t e = std::max(s, v.endMin); e <= v.endMax; ++e) {
      if (e - s >= v.lengthMin && e - s <= v.lengthMax) out.push_back({true, s, e});
    }
  }
  return out;
}

// Reference definition of the constraint, meaningful only for two present placements. With [0, 3)
// and [4, 6) a d12 of 1 holds since 3 + 1 <= 4, and a d12 of 2 does not. Two empty placements at
// the same point count as disjoint when the delays are 0.
bool disjTestDisjoint(const DisjTestPlacement& a, const DisjTestPlacement& b, std::int64_t d12, std::int64_t d21) {
  return a.end + d12 <= b.start || b.end + d21 <= a.start;
}

// The hull of the feasible assignments of one interval or order variable.
struct DisjTestHull {
  bool canBePresent = false;
  bool canBeAbsent = false;
  // The empty hull has its minima above its maxima, so the first value added sets both ends. These
  // fields carry meaning only once canBePresent is true.
  std::int64_t startMin = INT64_MAX, startMax = INT64_MIN, endMin = INT64_MAX, endMax = INT64_MIN;
  std::int64_t lengthMin = INT64_MAX, lengthMax = INT64_MIN;
  void addInterval(const DisjTestPlacement& p) {
    if (!p.present) {
      canBeAbsent = true;
      return;
    }
    canBePresent = true;
    startMin = std::min(startMin, p.start);
    startMax = std::max(startMax, p.start);
    endMin = std::min(endMin, p.end);
    endMax = std::max(endMax, p.end);
    lengthMin = std::min(lengthMin, p.end - p.start);
    lengthMax = std::max(lengthMax, p.end - p.start);
  }
  // Order variables: -1 absent, else the value.
  void addOrder(int value) {
    if (value < 0) {
      canBeAbsent = true;
      return;
    }
    canBePresent = true;
    // Order variables reuse the start fields for their values 0 and 1; the end and length fields
    // stay at their empty sentinels and must not be read for them.
    startMin = std::min<std::int64_t>(startMin, value);
    startMax = std::max<std::int64_t>(startMax, value);
  }
};

// intervals and orders run parallel to the instance's intervals and pairs. The entry of a pair
// without an order variable is never filled and keeps the empty hull.
struct DisjTestEnumeration {
  std::int64_t feasibleCount = 0;
  std::vector<DisjTestHull> intervals;
  std::vector<DisjTestHull> orders;
};

// Every assignment of the instance's intervals and order variables that the
// domains, the presence implications and the pairs accept.
DisjTestEnumeration disjTestEnumerate(const DisjTestInstance& inst) {
  DisjTestEnumeration result;
  result.intervals.resize(inst.intervals.size());
  result.orders.resize(inst.pairs.size());
  std::vector<std::vector<DisjTestPlacement>> options;
  for (const DisjTestInterval& v : inst.intervals) options.push_back(disjTestPlacements(v));
  std::vector<std::size_t> pick(options.size(), 0);
  std::vector<DisjTestPlacement> chosen(options.size());
  std::vector<int> orderValue(inst.pairs.size(), -1);
  // This has to come before the loop, which reads options[i][pick[i]] at once. Returning here
  // leaves feasibleCount at 0, the same answer as for an instance whose assignments all fail.
  for (const auto& o : options) {
    if (o.empty()) return result;
  }
  for (;;) {
    // pick works as an odometer over the option lists, and chosen is the assignment it currently
    // points to.
    for (std::size_t i = 0; i < options.size(); ++i) chosen[i] = options[i][pick[i]];
    bool ok = true;
    for (const auto& [a, b] : inst.implications) {
      if (chosen[static_cast<std::size_t>(a)].present && !chosen[static_cast<std::size_t>(b)].present) ok = false;
    }
    for (std::size_t k = 0; ok && k < inst.pairs.size(); ++k) {
      const DisjTestPairSpec& p = inst.pairs[k];
      const DisjTestPlacement& a = chosen[static_cast<std::size_t>(p.first)];
      const DisjTestPlacement& b = chosen[static_cast<std::size_t>(p.second)];
      const bool both = a.present && b.present;
      // Without an order variable the disjunction binds only when both intervals are present; an
      // absent interval satisfies it whatever the other one does.
      if (!p.order.exists) {
        orderValue[k] = -1;
        if (both && !disjTestDisjoint(a, b, p.d12, p.d21)) ok = false;
        continue;
      }
      // The order variable exists exactly when both intervals do, and then
      // tells whether they are disjoint.
      if (!both) {
        orderValue[k] = -1;
        // An order variable that is not optional must exist, which forces both intervals to be
        // present.
        if (!p.order.optional) ok = false;
        continue;
      }
      if (p.order.absent) ok = false;
      // The value is a function of the two placements rather than a free choice. Each assignment
      // of the intervals therefore counts once at most, with or without order variables, and
      // counts can be compared after a pair is removed.
      orderValue[k] = disjTestDisjoint(a, b, p.d12, p.d21) ? 1 : 0;
      if (orderValue[k] < p.order.min || orderValue[k] > p.order.max) ok = false;
    }
    if (ok) {
      ++result.feasibleCount;
      // Hulls grow only from complete feasible assignments. Adding values before all pairs were
      // checked would widen them and make the exact comparison fail.
      for (std::size_t i = 0; i < chosen.size(); ++i) result.intervals[i].addInterval(chosen[i]);
      for (std::size_t k = 0; k < inst.pairs.size(); ++k) {
        if (inst.pairs[k].order.exists) result.orders[k].addOrder(orderValue[k]);
      }
    }
    std::size_t i = 0;
    // Advances the first digit that has an option left and resets the ones before it. With 3 and 2
    // options the picks run (0,0), (1,0), (2,0), (0,1), (1,1), (2,1), then i reaches the end and
    // the outer loop stops.
    for (; i < pick.size(); ++i) {
      if (++pick[i] < options[i].size()) break;
      pick[i] = 0;
    }
    if (i == pick.size()) break;
  }
  return result;
}

// A random interval on the horizon; fixedLength gives lengthMin = lengthMax.
DisjTestInterval disjTestRandomInterval(std::mt19937& rng, bool allowOptional, bool fixedLength) {
  // Both limits are inclusive, and lo must not exceed hi; the ranges drawn below are arranged to
  // respect that.
  auto draw = [&](std::int64_t lo, std::int64_t hi) { return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng); };
  DisjTestInterval v;
  v.optional = allowOptional && draw(0, 1) == 1;
  v.startMin = draw(0, 5);
  v.startMax = draw(v.startMin, 7);
  v.lengthMin = draw(0, 3);
  v.lengthMax = fixedLength ? v.lengthMin : draw(v.lengthMin, 5);
  // Mostly consistent ends, sometimes cutting the start range.
  v.endMin = draw(0, std::min(kDisjTestHorizon, v.startMax + v.lengthMax));
  // startMin is at most 5 and lengthMin at most 3, so the lower limit never passes the horizon of
  // 8. Together with the limit on endMin, it leaves at least one placement for each interval taken
  // alone, so infeasible instances come from the pairs, the order variables or the implications.
  v.endMax = draw(std::max(v.endMin, v.startMin + v.lengthMin), kDisjTestHorizon);
  return v;
}

// Kind 0 gives no variable, 1 a free one that must exist, 2 and 5 a free optional one, 3 an
// optional one fixed to 0, 4 an optional one fixed to 1, and 6 an absent one. Fixed values thus
// come with an undecided presence.
DisjTestOrder disjTestRandomOrder(std::mt19937& rng) {
  DisjTestOrder order;
  const int kind = std::uniform_int_distribution<int>(0, 6)(rng);
  if (kind == 0) return order;  // none
  order.exists = true;
  order.optional = kind != 1;
  order.absent = kind == 6;
  if (kind == 3) order.max = 0;
  if (kind == 4) order.min = 1;
  return order;
}

// The instance built in an engine model.
struct DisjTestBuilt {
  // Same positions as in the instance, which lets disjTestCheck match engine variables with
  // enumerated hulls by index alone.
  std::vector<SIntervalVar*> intervals;
  std::vector<SIntegerBoolVar*> orders;  // null where a pair has none
  std::vector<SDisjNetPair> pairs;
};

// Creates the variables without posting the pairs anywhere. The caller either propagates
// built.pairs directly or hands them to the network, and finishing the objects or opening the
// networks is left to it as well.
DisjTestBuilt disjTestBuild(SModel& model, const DisjTestInstance& inst) {
  DisjTestBuilt built;
  for (const DisjTestInterval& v : inst.intervals) {
    built.intervals.push_back(
        model.createIntervalVar(v.optional, v.startMin, v.startMax, v.endMin, v.endMax, v.lengthMin, v.lengthMax));
  }
  for (const auto& [a, b] : inst.implications) {
    SLogNetNode* na = built.intervals[static_cast<std::size_t>(a)]->logNode;
    SLogNetNode* nb = built.intervals[static_cast<std::size_t>(b)]->logNode;
    // The edge links the two presence literals and has to be in the graph before it is solved,
    // since the pair's implication flags depend on it.
    model.logNet->graph.addImplication(na->positive, nb->positive);
  }
  for (const DisjTestPairSpec& p : inst.pairs) {
    SDisjNetPair pair;
    pair.first = built.intervals[static_cast<std::size_t>(p.first)];
    pair.second = built.intervals[static_cast<std::size_t>(p.second)];
    pair.delayFirstSecond = p.d12;
    pair.delaySecondFirst = p.d21;
    SIntegerBoolVar* x = nullptr;
    if (p.order.exists) x = model.createBoolVar(p.order.optional, p.order.min, p.order.max);
    if (p.order.absent) x->setAbsent();
    pair.orderVar = x;
    // The null entry is pushed too, so that orders stays aligned with pairs.
    built.orders.push_back(x);
    built.pairs.push_back(pair);
  }
  return built;
}

// Checks the propagated state against the enumeration: every feasible
// assignment stays in the domains; with exact, the domains are the hull.
void disjTestCheck(const DisjTestInstance& inst, const DisjTestBuilt& built, const SModel& model, bool exact,
                   const std::string& where) {
  // The enumeration starts from the instance's initial domains rather than from the propagated
  // ones, so it is independent of whatever the engine did.
  const DisjTestEnumeration e = disjTestEnumerate(inst);
  const std::string context = where + "\n" + inst.toString();
  if (model.conflict != nullptr) {
    // A fatal assertion leaves only this function. The callers test HasFatalFailure after each
    // trial to stop their own loop.
    ASSERT_EQ(e.feasibleCount, 0) << "conflict on a feasible instance\n" << context;
    return;
  }
  // Where exactness is claimed, silence on an infeasible instance is a failure as well.
  if (exact) {
    ASSERT_GT(e.feasibleCount, 0) << "no conflict on an infeasible instance\n" << context;
  }
  // Incomplete propagation may miss an infeasibility. The hulls are empty in that case and there
  // is nothing to compare.
  if (e.feasibleCount == 0) return;
  for (std::size_t i = 0; i < built.intervals.size(); ++i) {
    const SIntervalDomain& d = built.intervals[i]->domain;
    const DisjTestHull& h = e.intervals[i];
    const std::string name = "interval i" + std::to_string(i) + " " + d.toString() + "\n" + context;
    // Soundness: the domain must contain the hull. If feasible starts run from 2 to 4, a startMin
    // of 1 passes here and fails only the exact check, while a startMin of 3 has lost a solution.
    if (h.canBePresent) {
      ASSERT_EQ(d.absent, 0) << name;
      EXPECT_LE(d.startMin, h.startMin) << name;
      EXPECT_GE(d.startMax, h.startMax) << name;
      EXPECT_LE(d.endMin, h.endMin) << name;
      EXPECT_GE(d.endMax, h.endMax) << name;
      EXPECT_LE(d.lengthMin, h.lengthMin) << name;
      EXPECT_GE(d.lengthMax, h.lengthMax) << name;
      if (exact) {
        EXPECT_EQ(d.startMin, h.startMin) << name;
        EXPECT_EQ(d.startMax, h.startMax) << name;
        EXPECT_EQ(d.endMin, h.endMin) << name;
        EXPECT_EQ(d.endMax, h.endMax) << name;
        EXPECT_EQ(d.lengthMin, h.lengthMin) << name;
        EXPECT_EQ(d.lengthMax, h.lengthMax) << name;
      }
    }
    // If some feasible assignment leaves the interval out, propagation must not have made it
    // present.
    if (h.canBeAbsent) {
      EXPECT_EQ(d.present, 0) << name;
    }
    // Exactness also covers presence: it must be decided exactly when the feasible assignments all
    // agree on it.
    if (exact) {
      EXPECT_EQ(d.absent != 0, !h.canBePresent) << name;
      EXPECT_EQ(d.present != 0, !h.canBeAbsent) << name;
    }
  }
  for (std::size_t k = 0; k < built.orders.size(); ++k) {
    const SIntegerBoolVar* x = built.orders[k];
    if (x == nullptr) continue;
    const DisjTestHull& h = e.orders[k];
    const std::string name = "order of pair " + std::to_string(k) + " " + x->print(true) + "\n" + context;
    if (h.canBePresent) {
      ASSERT_FALSE(x->isAbsent()) << name;
      EXPECT_LE(x->getMin(), h.startMin) << name;
      EXPECT_GE(x->getMax(), h.startMax) << name;
      if (exact) {
        EXPECT_EQ(x->getMin(), h.startMin) << name;
        EXPECT_EQ(x->getMax(), h.startMax) << name;
      }
    }
    // For the order variable, absence is feasible when some assignment leaves one of its two
    // intervals out.
    if (h.canBeAbsent) {
      EXPECT_FALSE(x->isPresent()) << name;
    }
    if (exact) {
      EXPECT_EQ(x->isAbsent(), !h.canBePresent) << name;
      EXPECT_EQ(x->isPresent(), !h.canBeAbsent) << name;
    }
  }
}

// The domains of the intervals and order variables, to detect a fix-point.
std::vector<std::int64_t> disjTestSnapshot(const DisjTestBuilt& built) {
  // The values are laid out in a fixed order, so two snapshots of the same built instance can be
  // compared as plain vectors. Pairs without an order variable add nothing, which is the same in
  // both snapshots.
  std::vector<std::int64_t> s;
  for (const SIntervalVar* v : built.intervals) {
    const SIntervalDomain& d = v->domain;
    s.insert(s.end(), {d.present, d.absent, d.startMin, d.startMax, d.endMin, d.endMax, d.lengthMin, d.lengthMax});
  }
  for (const SIntegerBoolVar* x : built.orders) {
    if (x != nullptr) s.insert(s.end(), {x->isPresent(), x->isAbsent(), x->getMin(), x->getMax()});
  }
  return s;
}

// The pair rules alone, repeated until nothing changes (the model stays
// suspended, so nothing else runs).
void disjTestLocalFixpoint(SModel& model, DisjTestBuilt& built) {
  // Domains on the small horizon can shrink only a limited number of times, so the cap is a guard
  // against rules that keep undoing or repeating a change, which would otherwise hang the test.
  for (int round = 0; round < 1000; ++round) {
    const std::vector<std::int64_t> before = disjTestSnapshot(built);
    for (SDisjNetPair& pair : built.pairs) {
      pair.propagate();
      // Stops at the first conflict, since the domains are no longer meaningful once the model has
      // failed.
      if (model.conflict != nullptr) return;
    }
    if (disjTestSnapshot(built) == before) return;
  }
  FAIL() << "no fix-point after 1000 rounds";
}

// Two intervals, the rules of one pair (with its implication flags as the
// usefulness test computes them): sound always; exact where both intervals
// are present and their lengths fixed.
TEST(SDisjNetTest, PairRulesAreSoundAndExactOnPresentFixedLengthsBruteForce) {
  // The seed is fixed, so the trial number in a failure message identifies the instance from one
  // run to the next.
  std::mt19937 rng(20261229);
  int exactCases = 0;
  int prunedCases = 0;
  for (int trial = 0; trial < 20000; ++trial) {
    // One trial in three has both intervals present and both lengths fixed, the class for which
    // the domains must equal the hull. The remaining trials mix in optional intervals and variable
    // lengths and are checked for soundness.
    const bool completeClass = trial % 3 == 0;
    DisjTestInstance inst;
    inst.intervals.push_back(disjTestRandomInterval(rng, !completeClass, completeClass || trial % 2 == 0));
    inst.intervals.push_back(disjTestRandomInterval(rng, !completeClass, completeClass || trial % 2 == 0));
    DisjTestPairSpec p;
    p.d12 = std::uniform_int_distribution<std::int64_t>(-2, 2)(rng);
    p.d21 = std::uniform_int_distribution<std::int64_t>(-2, 2)(rng);
    p.order = disjTestRandomOrder(rng);
    inst.pairs.push_back(p);
    // An implication matters only between two undecided presences. The two conditions can meet, as
    // at trial 16 (16 % 5 = 1 and 16 % 7 = 2), and the presences are then equivalent.
    if (inst.intervals[0].optional && inst.intervals[1].optional) {
      if (trial % 5 == 1) inst.implications.push_back({0, 1});
      if (trial % 7 == 2) inst.implications.push_back({1, 0});
    }

    SModel model;
    DisjTestBuilt built = disjTestBuild(model, inst);
    // The model is not closed in this test, so its objects are finished by hand and no network
    // propagation gets mixed with the pair rules.
    for (std::size_t i = 0; i < model.objects.size(); ++i) model.objects[i]->finishConstruction();
    // The implications must be solved before isUseful asks for them.
    ASSERT_TRUE(model.logNet->graph.solve());
    const std::vector<std::int64_t> start = disjTestSnapshot(built);
    // isUseful also records the implication flags that propagate relies on, so it has to run
    // before the local fix-point and not merely for its answer.
    const bool useful = model.conflict == nullptr && built.pairs[0].isUseful();
    const bool exact = completeClass && model.conflict == nullptr;
    // The rules run even on a pair judged useless: they must stay sound there too.
    if (model.conflict == nullptr) disjTestLocalFixpoint(model, built);
    if (disjTestSnapshot(built) != start) ++prunedCases;
    if (!useful && model.conflict == nullptr) {
      // A dropped pair is entailed: without it the same assignments remain.
      DisjTestInstance without = inst;
      without.pairs.clear();
      // Comparing counts is enough, because removing a pair can only add assignments; equal counts
      // mean that the pair excluded none.
      EXPECT_EQ(disjTestEnumerate(inst).feasibleCount, disjTestEnumerate(without).feasibleCount)
          << "dropped pair not entailed\n" << inst.toString();
    }
    disjTestCheck(inst, built, model, exact, "trial " + std::to_string(trial));
    if (exact) ++exactCases;
    if (HasFatalFailure()) return;
  }
  // 6667 of the 20000 trials fall in the exact class. Both thresholds keep the test from passing
  // with hardly any exact or pruning case left, for instance after a change to the generator.
  EXPECT_GT(exactCases, 6000);
  EXPECT_GT(prunedCases, 10000);
}

// The instance posted in the disjunction network, closed as the model
// would and propagated by the fix-point through the network's listeners.
void disjTestRunNetwork(SModel& model, DisjTestBuilt& built) {
  // Pairs go in before the networks open, because attaching is what filters them, indexes them and
  // subscribes their listeners.
  for (const SDisjNetPair& pair : built.pairs) model.disjNet->addPair(pair);
  if (!stest::openNetworks(model) || model.conflict != nullptr) return;
  // The flag holds the fix-point back while the initial propagation goes over the pairs. The call
  // to propagate comes after it is cleared and carries the changes on through the listeners.
  model.setFlag(SModel::kSuspended);
  model.disjNet->initialPropagation();
  model.clearFlag(SModel::kSuspended);
  model.propagate();
}

TEST(SDisjNetTest, NetworkOfTwoIntervalsIsSoundAndExactOnPresentFixedLengthsBruteForce) {
  std::mt19937 rng(7310);
  int exactCases = 0;
  int prunedCases = 0;
  for (int trial = 0; trial < 6000; ++trial) {
    const bool completeClass = trial % 3 == 0;
    DisjTestInstance inst;
    for (int i = 0; i < 2; ++i) inst.intervals.push_back(disjTestRandomInterval(rng, !completeClass, completeClass || trial % 2 == 0));
    DisjTestPairSpec p;
    p.d12 = std::uniform_int_distribution<std::int64_t>(-2, 2)(rng);
    p.d21 = std::uniform_int_distribution<std::int64_t>(-2, 2)(rng);
    p.order = disjTestRandomOrder(rng);
    inst.pairs.push_back(p);
    if (inst.intervals[0].optional && inst.intervals[1].optional && trial % 4 == 1) inst.implications.push_back({1, 0});

    SModel model;
    DisjTestBuilt built = disjTestBuild(model, inst);
    const std::vector<std::int64_t> start = disjTestSnapshot(built);
    // Opening the networks also finishes the objects and handles the implications, so unlike the
    // single pair test nothing is prepared by hand here.
    disjTestRunNetwork(model, built);
    if (model.conflict == nullptr && disjTestSnapshot(built) != start) ++prunedCases;
    // Exactness is requested even when a conflict was raised: the check then verifies that the
    // instance has no feasible assignment and returns.
    disjTestCheck(inst, built, model, completeClass, "trial " + std::to_string(trial));
    if (completeClass) ++exactCases;
    if (HasFatalFailure()) return;
  }
  // 2000 of the 6000 trials belong to the exact class.
  EXPECT_GT(exactCases, 1800);
  EXPECT_GT(prunedCases, 1500);
}

// Three intervals and two or three pairs (at most one reified): the
// network's fix-point keeps every feasible assignment.
TEST(SDisjNetTest, NetworkOfThreeIntervalsKeepsEveryFeasibleAssignmentBruteForce) {
  std::mt19937 rng(4242);
  int conflicts = 0;
  int prunedCases = 0;
  for (int trial = 0; trial < 1000; ++trial) {
    DisjTestInstance inst;
    for (int i = 0; i < 3; ++i) inst.intervals.push_back(disjTestRandomInterval(rng, true, trial % 2 == 0));
    // Two pairs form the chain 0-1-2, and the third closes the triangle with 0-2. A change to one
    // interval can therefore reach another through a shared neighbour.
    const int pairCount = 2 + trial % 2;
    // A value of -1 leaves all the pairs without an order variable.
    const int reified = std::uniform_int_distribution<int>(-1, pairCount - 1)(rng);
    const int ends[3][2] = {{0, 1}, {1, 2}, {0, 2}};
    for (int k = 0; k < pairCount; ++k) {
      DisjTestPairSpec p;
      p.first = ends[k][0];
      p.second = ends[k][1];
      p.d12 = std::uniform_int_distribution<std::int64_t>(-1, 2)(rng);
      p.d21 = std::uniform_int_distribution<std::int64_t>(-1, 2)(rng);
      if (k == reified) {
        while (!p.order.exists) p.order = disjTestRandomOrder(rng);
      }
      inst.pairs.push_back(p);
    }
    SModel model;
    DisjTestBuilt built = disjTestBuild(model, inst);
    const std::vector<std::int64_t> start = disjTestSnapshot(built);
    disjTestRunNetwork(model, built);
    if (model.conflict != nullptr) ++conflicts;
    if (model.conflict == nullptr && disjTestSnapshot(built) != start) ++prunedCases;
    // Exactness is not asked for: each pair is propagated by itself, and three intervals can be
    // jointly infeasible although each pair still has solutions.
    disjTestCheck(inst, built, model, false, "trial " + std::to_string(trial));
    if (HasFatalFailure()) return;
  }
  // Counts conflicts and prunings apart, so that the test proves itself on instances that fail as
  // well as on instances that merely shrink.
  EXPECT_GT(conflicts, 80);
  EXPECT_GT(prunedCases, 400);
}

// ---------------------------------------------------------------------------
// Infinite bounds: a delay added to +-oo leaves it infinite, and sums near
// the infinities saturate instead of wrapping.

struct DisjTestBounds {
  // Same order as the bound arguments of createIntervalVar, so a row of six numbers reads like a
  // call.
  std::int64_t startMin, startMax, endMin, endMax, lengthMin, lengthMax;
};

struct DisjTestInfinityRow {
  const char* name;
  DisjTestBounds first, second;
  int order;  // -1: none, else the fixed value of a present order variable
  std::int64_t d12, d21;
  DisjTestBounds firstAfter, secondAfter;
};

// Compares for equality, unlike the soundness checks above: a bound that is too wide fails as well
// as one that is too narrow.
void disjTestExpectBounds(const SIntervalVar& v, const DisjTestBounds& b, const std::string& where) {
  const SIntervalDomain& d = v.domain;
  EXPECT_EQ(d.absent, 0) << where;
  EXPECT_EQ(d.startMin, b.startMin) << where << " " << d.toString();
  EXPECT_EQ(d.startMax, b.startMax) << where << " " << d.toString();
  EXPECT_EQ(d.endMin, b.endMin) << where << " " << d.toString();
  EXPECT_EQ(d.endMax, b.endMax) << where << " " << d.toString();
  EXPECT_EQ(d.lengthMin, b.lengthMin) << where << " " << d.toString();
  EXPECT_EQ(d.lengthMax, b.lengthMax) << where << " " << d.toString();
}

// Each row holds the initial bounds and those expected at the fix-point. The expected values
// include what follows from start + length = end within one interval, such as an end max of 5 from
// a start max of 3 and a length of 2.
std::vector<DisjTestInfinityRow> disjTestInfinityRows() {
  constexpr std::int64_t P = kSPlusInf;
  constexpr std::int64_t M = kSMinusInf;
  std::vector<DisjTestInfinityRow> rows;
  // Second cannot come first; the bounds to push are infinite and stay so.
  for (const int order : {-1, 1}) {
    // The second ends at 5 at the earliest and the first starts by 3, so 5 + d21 > 3 rules out the
    // second coming first for d21 of 0 or 3. A d21 of -3 would give 2 and leave both orders open,
    // hence its absence from the list.
    for (const std::int64_t d12 : {-3, 0, 3}) {
      for (const std::int64_t d21 : {0, 3}) {
        rows.push_back({"open bounds to push", {M, 3, M, P, 2, 2}, {0, P, M, P, 5, 5}, order, d12, d21,
                        {M, 3, M, 5, 2, 2}, {0, P, 5, P, 5, 5}});
      }
    }
  }
  // Forced overlap against an unbounded interval: the finite bounds of the
  // bounded one give finite bounds, the open ones stay open.
  for (const std::int64_t d12 : {-3, 0, 3}) {
    for (const std::int64_t d21 : {-3, 0, 3}) {
      // The first ends by 5, so the second starts by 5 + d12 - 1 = 4 + d12, and it ends after 0 -
      // d21, so from 1 - d21. The length follows from both: with d12 = d21 = -3 and the first at
      // [0, 2), the second must start by -2 and end from 4, a length of 6 = -(d12 + d21).
      rows.push_back({"overlap with an open interval", {0, 3, M, P, 2, 2}, {M, P, M, P, 1, P}, 0, d12, d21,
                      {0, 3, 2, 5, 2, 2}, {M, 4 + d12, 1 - d21, P, std::max<std::int64_t>(1, -(d12 + d21)), P}});
    }
  }
  // Finite bounds next to the infinities: a negative delay subtracted from
  // a start max just below +oo saturates at +oo.
  for (const std::int64_t d12 : {-5, -3}) {
    // The end of the first is limited to P - 2 - d12, which is P + 1 for d12 = -3. A wrapped
    // result would be a very small bound and would raise a false conflict; the saturated one
    // leaves the end at 2.
    rows.push_back({"start max near +oo", {0, 0, M, P, 2, 2}, {0, P - 2, M, P, 5, 5}, -1, d12, 0, {0, 0, 2, 2, 2, 2},
                    {0, P - 2, 5, P, 5, 5}});
  }
  // A negative delay added to an end min just above -oo saturates at -oo.
  for (const std::int64_t d12 : {-5, -1}) {
    for (const std::int64_t d21 : {0, 2}) {
      // The start min pushed onto the second is M + 1 + d12, which is M - 4 for d12 = -5. It must
      // not turn into a large positive bound, so the second keeps its start min of 0. With 1 + d21
      // > 0 the second cannot come first.
      rows.push_back({"end min near -oo", {M + 1, 0, M, P, 0, 0}, {0, 2, M, P, 1, 1}, 1, d12, d21,
                      {M + 1, 0, M + 1, 0, 0, 0}, {0, 2, 1, 3, 1, 1}});
    }
  }
  return rows;
}

TEST(SDisjNetTest, DelaysOnInfiniteBoundsSaturateTable) {
  for (const DisjTestInfinityRow& row : disjTestInfinityRows()) {
    const std::string where = std::string(row.name) + " order " + std::to_string(row.order) + " d12 " +
                              std::to_string(row.d12) + " d21 " + std::to_string(row.d21);
    SModel model;
    const DisjTestBounds& a = row.first;
    const DisjTestBounds& b = row.second;
    SDisjNetPair pair;
    pair.first = model.createIntervalVar(false, a.startMin, a.startMax, a.endMin, a.endMax, a.lengthMin, a.lengthMax);
    pair.second = model.createIntervalVar(false, b.startMin, b.startMax, b.endMin, b.endMax, b.lengthMin, b.lengthMax);
    pair.delayFirstSecond = row.d12;
    pair.delaySecondFirst = row.d21;
    // A fixed, present order variable: 1 demands disjointness, 0 demands overlap. With -1 the pair
    // stays unreified.
    if (row.order >= 0) pair.orderVar = model.createBoolVar(false, row.order, row.order);
    for (std::size_t i = 0; i < model.objects.size(); ++i) model.objects[i]->finishConstruction();
    ASSERT_EQ(model.conflict, nullptr) << where;
    // Repeated rounds let a bound derived in one pass feed the next, and show that the expected
    // bounds are stable once reached.
    for (int round = 0; round < 4; ++round) pair.propagate();
    ASSERT_EQ(model.conflict, nullptr) << where;
    disjTestExpectBounds(*pair.first, row.firstAfter, where + " first");
    disjTestExpectBounds(*pair.second, row.secondAfter, where + " second");
  }
}

// ---------------------------------------------------------------------------
// The pair on its own: usefulness, the rules' cases, the text.

struct DisjTestPairFixture {
  // A lone pair in a model that is not closed. Tests call make, add an order variable if they want
  // one, then finish, and only then ask the pair anything. A variable created after finish would
  // miss finishConstruction.
  SModel model;
  SIntervalVar* a = nullptr;
  SIntervalVar* b = nullptr;
  SDisjNetPair pair;

  void make(bool optionalA, DisjTestBounds ba, bool optionalB, DisjTestBounds bb, std::int64_t d12, std::int64_t d21) {
    a = model.createIntervalVar(optionalA, ba.startMin, ba.startMax, ba.endMin, ba.endMax, ba.lengthMin, ba.lengthMax);
    b = model.createIntervalVar(optionalB, bb.startMin, bb.startMax, bb.endMin, bb.endMax, bb.lengthMin, bb.lengthMax);
    pair.first = a;
    pair.second = b;
    pair.delayFirstSecond = d12;
    pair.delaySecondFirst = d21;
  }
  void finish() {
    for (std::size_t i = 0; i < model.objects.size(); ++i) model.objects[i]->finishConstruction();
    // Solves the implications, so the tests have to add theirs before calling finish.
    ASSERT_TRUE(model.logNet->graph.solve());
  }
};

TEST(SDisjNetTest, PairWithAnAbsentIntervalIsDroppedAndChangesNothing) {
  DisjTestPairFixture t;
  t.make(true, {0, 5, 0, 8, 3, 3}, false, {0, 5, 0, 8, 3, 3}, 0, 0);
  t.finish();
  t.a->setAbsent();
  // Taken after a became absent, so that the comparison isolates what the pair's propagate does.
  const SIntervalDomain before = t.b->domain;
  EXPECT_FALSE(t.pair.isUseful());
  t.pair.propagate();
  EXPECT_EQ(t.b->domain, before);
  EXPECT_EQ(t.model.conflict, nullptr);
}

TEST(SDisjNetTest, UsefulnessFollowsTheSeparationOfTheIntervals) {
  struct Row {
    const char* name;
    DisjTestBounds a, b;
    std::int64_t d12, d21;
    int order;  // -1 none, 2 free, else fixed
    bool useful;
  };
  // A pair may go only when the domains already entail it. With a ending by 3 and b starting from
  // 5, a gap of 2 fits (3 + 2 <= 5) and a gap of 3 does not. A free order variable still has to be
  // fixed, and one fixed against the domains still contradicts them, so both keep the pair. In the
  // overlapping rows a ends from 4 while b starts by 3, and b ends from 6 while a starts by 1.
  const std::vector<Row> rows = {
      // a ends by 3, b starts from 5: separated with a gap of 2.
      {"separated by the gap", {0, 1, 0, 3, 2, 2}, {5, 7, 0, 9, 1, 1}, 2, 0, -1, false},
      {"gap too large", {0, 1, 0, 3, 2, 2}, {5, 7, 0, 9, 1, 1}, 3, 0, -1, true},
      {"separated the other way", {6, 8, 0, 9, 1, 1}, {0, 2, 0, 4, 2, 2}, 0, 2, -1, false},
      {"free order keeps it", {0, 1, 0, 3, 2, 2}, {5, 7, 0, 9, 1, 1}, 2, 0, 2, true},
      {"order 1 and separated", {0, 1, 0, 3, 2, 2}, {5, 7, 0, 9, 1, 1}, 2, 0, 1, false},
      {"order 0 and separated", {0, 1, 0, 3, 2, 2}, {5, 7, 0, 9, 1, 1}, 2, 0, 0, true},
      {"order 0 and surely overlapping", {0, 1, 0, 5, 4, 4}, {2, 3, 0, 9, 4, 4}, 0, 0, 0, false},
      {"order 1 and surely overlapping", {0, 1, 0, 5, 4, 4}, {2, 3, 0, 9, 4, 4}, 0, 0, 1, true},
      {"both orders open", {0, 6, 0, 9, 2, 2}, {0, 6, 0, 9, 2, 2}, 0, 0, -1, true},
  };
  for (const Row& row : rows) {
    DisjTestPairFixture t;
    t.make(false, row.a, false, row.b, row.d12, row.d21);
    if (row.order == 2) t.pair.orderVar = t.model.createBoolVar(false, 0, 1);
    if (row.order == 0 || row.order == 1) t.pair.orderVar = t.model.createBoolVar(false, row.order, row.order);
    t.finish();
    EXPECT_EQ(t.pair.isUseful(), row.useful) << row.name;
  }
}

TEST(SDisjNetTest, UsefulnessRecordsPresenceImplicationsAndDropsExclusivePairs) {
  // Relation 0 leaves the presences independent, 1 makes a imply b, 2 makes b imply a, and 3 makes
  // them exclude each other.
  for (int relation = 0; relation < 4; ++relation) {
    for (const bool reified : {false, true}) {
      DisjTestPairFixture t;
      t.make(true, {0, 6, 0, 9, 2, 2}, true, {0, 6, 0, 9, 2, 2}, 0, 0);
      if (reified) t.pair.orderVar = t.model.createBoolVar(true, 0, 1);
      Sat2& graph = t.model.logNet->graph;
      SLogNetNode* na = t.a->logNode;
      SLogNetNode* nb = t.b->logNode;
      ASSERT_NE(na, nullptr);
      ASSERT_NE(nb, nullptr);
      if (relation == 1) graph.addImplication(na->positive, nb->positive);
      if (relation == 2) graph.addImplication(nb->positive, na->positive);
      if (relation == 3) graph.addImplication(na->positive, nb->negative);  // never both
      t.finish();
      // All bits are set beforehand to show that isUseful overwrites the flags, instead of adding
      // to what an earlier call left there.
      t.pair.implicationFlags = 0xff;
      const bool useful = t.pair.isUseful();
      const std::string where = "relation " + std::to_string(relation) + (reified ? " reified" : "");
      // Exclusive intervals satisfy an unreified disjunction by themselves. A reified pair stays,
      // because its optional order variable still has to follow the two presences.
      EXPECT_EQ(useful, relation != 3 || reified) << where;
      const std::uint8_t expected = relation == 1 ? SDisjNetPair::kFirstImpliesSecond
                                    : relation == 2 ? SDisjNetPair::kSecondImpliesFirst
                                                    : 0;
      EXPECT_EQ(t.pair.implicationFlags, expected) << where;
    }
  }
}

TEST(SDisjNetTest, OrderFixedToOnePushesTheSecondAfterTheFirst) {
  // b cannot come first: it ends at 5 at the earliest, plus a gap of 2,
  // while a starts by 4. a: start [0, 4], length 3; b: start [3, 7], length 2.
  struct Row {
    bool aOptional, orderOptional;
    std::uint8_t flags;
    bool aPresentAfter;
    std::int64_t bStartMinAfter;
  };
  // b must follow a, so its start is pushed to a.endMin + 1 = 3 + 1 = 4 where the push is allowed.
  // Its own bounds give 5 - 2 = 3, which is what remains when a might still be absent.
  const std::vector<Row> rows = {
      {false, false, 0, true, 4},
      // A present order variable makes a present, so b is narrowed.
      {true, false, 0, true, 4},
      // Otherwise b is narrowed only when its presence implies a's.
      {true, true, 0, false, 3},
      {true, true, SDisjNetPair::kSecondImpliesFirst, false, 4},
  };
  for (const Row& row : rows) {
    DisjTestPairFixture t;
    t.make(row.aOptional, {0, 4, 0, 9, 3, 3}, false, {0, 7, 5, 9, 2, 2}, 1, 2);
    t.pair.orderVar = t.model.createBoolVar(row.orderOptional, 1, 1);
    t.finish();
    // Written after finish and without calling isUseful, which would replace the hand-set flags by
    // those of the graph.
    t.pair.implicationFlags = row.flags;
    t.pair.propagate();
    const std::string where = std::to_string(row.aOptional) + std::to_string(row.orderOptional) + std::to_string(row.flags);
    ASSERT_EQ(t.model.conflict, nullptr) << where;
    EXPECT_EQ(t.a->isPresent(), row.aPresentAfter) << where;
    // a is narrowed since b is present: a ends by b.startMax - 1.
    EXPECT_EQ(t.a->domain.endMax, 6) << where;
    EXPECT_EQ(t.b->domain.startMin, row.bStartMinAfter) << where;
  }
}

TEST(SDisjNetTest, UnreifiedPairNarrowsAnOptionalIntervalOnlyUnderItsImplication) {
  for (const std::uint8_t flags : {std::uint8_t{0}, SDisjNetPair::kSecondImpliesFirst}) {
    DisjTestPairFixture t;
    // Both optional; b cannot come first (b.endMin 2 + gap 3 > a.startMax 4).
    t.make(true, {0, 4, 0, 9, 3, 3}, true, {0, 7, 2, 9, 2, 2}, 1, 3);
    t.finish();
    t.pair.implicationFlags = flags;
    // A bound on an optional interval holds only if it is present. Narrowing b from a is therefore
    // valid when b's presence brings a's with it, and unfounded when a could be left out.
    t.pair.propagate();
    ASSERT_EQ(t.model.conflict, nullptr);
    // b starts from a.endMin + 1 when its presence implies a's.
    EXPECT_EQ(t.b->domain.startMin, flags != 0 ? 4 : 0) << int(flags);
    // a's presence does not imply b's: a keeps its end max 7.
    EXPECT_EQ(t.a->domain.endMax, 7) << int(flags);
  }
}

// An order of 0 negates both inequalities: a.end + 1 > b.start and b.end + 2 > a.start. The second
// holds from the outset, since 7 + 2 > 3, so the narrowing comes from the first.
TEST(SDisjNetTest, OrderFixedToZeroMakesTheIntervalsOverlap) {
  DisjTestPairFixture t;
  t.make(false, {0, 3, 0, 5, 1, 2}, false, {5, 6, 7, 9, 2, 3}, 1, 2);
  t.pair.orderVar = t.model.createBoolVar(false, 0, 0);
  t.finish();
  t.pair.propagate();
  ASSERT_EQ(t.model.conflict, nullptr);
  // a ends after b.startMin - 1 = 4, so at 5, which fixes it to [3, 5);
  // b then starts before a.endMax + 1 = 6.
  disjTestExpectBounds(*t.a, {3, 3, 5, 5, 2, 2}, "a");
  // The end max of 8 follows from the new start max of 5 and the length max of 3.
  disjTestExpectBounds(*t.b, {5, 5, 7, 8, 2, 3}, "b");
}

// Two empty intervals at points s and t satisfy s <= t or t <= s, so with zero gaps they are
// disjoint for any starts and the order variable must be 1. The start and end bounds, identical
// for both intervals, do not show this; the deduction depends on the lengths and is skipped when
// the options are cleared.
TEST(SDisjNetTest, ZeroLengthsWithoutGapsCannotOverlap) {
  for (const std::uint8_t options : {SDisjNetPair::kAllOptions, std::uint8_t{0}}) {
    DisjTestPairFixture t;
    t.make(false, {0, 5, 0, 5, 0, 0}, false, {0, 5, 0, 5, 0, 0}, 0, 0);
    t.pair.orderVar = t.model.createBoolVar(false, 0, 1);
    t.pair.options = options;
    t.finish();
    t.pair.propagate();
    EXPECT_EQ(t.pair.orderVar->getMin(), options != 0 ? 1 : 0) << int(options);
    EXPECT_EQ(t.pair.orderVar->getMax(), 1);
  }
}

TEST(SDisjNetTest, PairTextNamesTheOrderVariableAndTheDelays) {
  DisjTestPairFixture t;
  t.make(false, {0, 5, 0, 9, 1, 1}, false, {0, 5, 0, 9, 1, 1}, 0, 0);
  const std::string a = t.a->print(false);
  const std::string b = t.b->print(false);
  // Delays are left out of the text when both are 0, and both are printed as soon as one of them
  // is not.
  EXPECT_EQ(t.pair.toString(), "disjoint(" + a + ", " + b + ")");
  t.pair.delayFirstSecond = 3;
  EXPECT_EQ(t.pair.toString(), "disjoint(" + a + ", " + b + ", 3, 0)");
  t.pair.delayFirstSecond = 0;
  t.pair.delaySecondFirst = -2;
  SIntegerBoolVar* x = t.model.createBoolVar(false, 0, 1);
  t.pair.orderVar = x;
  EXPECT_EQ(t.pair.toString(), x->print(false) + " = disjoint(" + a + ", " + b + ", 0, -2)");
  // The numbers follow the order of creation, a, b, then x. A change in how many objects a new
  // model holds shifts them, here and in the other literal texts below.
  EXPECT_EQ(t.pair.toString(), "v11 = disjoint(v9, v10, 0, -2)");
}

// ---------------------------------------------------------------------------
// The network: merging, filtering and indexing, listeners, print.

SDisjNetPair disjTestPair(SIntervalVar* a, SIntervalVar* b, std::int64_t d12, std::int64_t d21, SIntegerVar* x = nullptr) {
  SDisjNetPair pair;
  pair.first = a;
  pair.second = b;
  pair.delayFirstSecond = d12;
  pair.delaySecondFirst = d21;
  pair.orderVar = x;
  return pair;
}

std::vector<std::string> disjTestPairTexts(const SDisjNet& net) {
  // Keeps the order of net.pairs, so comparing the texts also checks where each pair ended up.
  std::vector<std::string> texts;
  for (const SDisjNetPair& pair : net.pairs) texts.push_back(pair.toString());
  return texts;
}

// Both pairs must hold at once. Lengths are at least 1 and the delays are not negative, so a
// cannot precede b under one pair and follow it under the other. Taking the larger delay on each
// side, 2 and 3, therefore loses nothing.
TEST(SDisjNetTest, DuplicateUnreifiedPairsMergeIntoTheLargestDelays) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(false, 0, 20, 0, 30, 1, 3);
  SIntervalVar* b = model.createIntervalVar(false, 0, 20, 0, 30, 1, 3);
  model.disjNet->addPair(disjTestPair(a, b, 2, 0));
  model.disjNet->addPair(disjTestPair(a, b, 1, 3));
  model.disjNet->finishConstruction();
  ASSERT_EQ(model.disjNet->pairs.size(), 1u);
  EXPECT_EQ(model.disjNet->pairs[0].delayFirstSecond, 2);
  EXPECT_EQ(model.disjNet->pairs[0].delaySecondFirst, 3);
}

TEST(SDisjNetTest, MergingMovesTheLastPairIntoTheFreedPlaceAndLeavesReifiedPairsAlone) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(false, 0, 20, 0, 30, 1, 3);
  SIntervalVar* b = model.createIntervalVar(false, 0, 20, 0, 30, 1, 3);
  SIntervalVar* c = model.createIntervalVar(false, 0, 20, 0, 30, 1, 3);
  SIntegerBoolVar* x = model.createBoolVar(false, 0, 1);
  SIntegerBoolVar* y = model.createBoolVar(false, 0, 1);
  SDisjNet& net = *model.disjNet;
  // The first pair's delays grow from (2, 0) to (2, 3) and then to (2, 4). A place refilled from
  // the end must be examined again, otherwise the (0, 4) pair moved into it would stay as a
  // duplicate. Reified pairs cannot merge, since x and y each answer for their own delays.
  net.addPair(disjTestPair(a, b, 2, 0));
  net.addPair(disjTestPair(a, c, 0, 0));
  net.addPair(disjTestPair(a, b, 1, 3));
  net.addPair(disjTestPair(b, c, 1, 1));
  net.addPair(disjTestPair(a, b, 5, 5, x));
  net.addPair(disjTestPair(a, b, 6, 6, y));
  net.addPair(disjTestPair(a, b, 0, 4));
  net.finishConstruction();
  const std::string A = a->print(false), B = b->print(false), C = c->print(false);
  // (a, b, 1, 3) merges into the first pair and (a, b, 0, 4) takes its
  // place, merges in turn, and the reified (a, b, 6, 6) moves there.
  EXPECT_EQ(disjTestPairTexts(net),
            (std::vector<std::string>{"disjoint(" + A + ", " + B + ", 2, 4)", "disjoint(" + A + ", " + C + ")",
                                      y->print(false) + " = disjoint(" + A + ", " + B + ", 6, 6)",
                                      "disjoint(" + B + ", " + C + ", 1, 1)",
                                      x->print(false) + " = disjoint(" + A + ", " + B + ", 5, 5)"}));
}

// A model with pairs that attach keeps or drops for each reason.
struct DisjTestFilterModel {
  SModel model;
  SIntervalVar* a;
  SIntervalVar* b;
  SIntervalVar* c;
  SIntervalVar* e;
  SIntervalVar* f;
  SIntervalVar* g;
  SIntervalVar* h;
  SIntegerBoolVar* x;
  SIntegerBoolVar* one;
  // Result of opening the networks, kept for the tests to assert: a gtest fatal assertion returns
  // from its function and cannot be used in a constructor.
  bool opened = false;

  DisjTestFilterModel() {
    a = model.createIntervalVar(false, 0, 6, 0, 9, 2, 3);
    b = model.createIntervalVar(false, 0, 6, 0, 9, 2, 3);
    c = model.createIntervalVar(true, 0, 6, 0, 9, 2, 3);
    e = model.createIntervalVar(false, 5, 9, 0, 12, 1, 3);
    f = model.createIntervalVar(true, 0, 6, 0, 9, 2, 3);
    g = model.createIntervalVar(true, 0, 6, 0, 9, 2, 3);
    h = model.createIntervalVar(false, 0, 6, 0, 9, 2, 3);
    x = model.createBoolVar(true, 0, 1);
    one = model.createBoolVar(false, 1, 1);
    // f and g are never present together.
    model.logNet->graph.addImplication(f->logNode->positive, g->logNode->negative);
    // Set before the networks open, so that the attach step already finds c absent.
    c->setAbsent();
    // Ends by 3 while e starts from 5, so a gap of 2 is satisfied whatever happens.
    SIntervalVar* aEarly = model.createIntervalVar(false, 0, 1, 0, 3, 2, 2);
    SDisjNet& net = *model.disjNet;
    net.addPair(disjTestPair(a, b, 0, 0));           // kept
    net.addPair(disjTestPair(a, c, 0, 0));           // c absent
    net.addPair(disjTestPair(aEarly, e, 2, 0));      // separated, no order variable
    net.addPair(disjTestPair(f, g, 0, 0));           // never both present
    net.addPair(disjTestPair(f, g, 1, 2, x));        // kept: reified
    net.addPair(disjTestPair(aEarly, e, 2, 0, one));  // separated and ordered
    net.addPair(disjTestPair(b, h, 0, 1));           // kept
    // Opening runs the filter, so the pairs and variables above all have to exist by now.
    opened = stest::openNetworks(model);
  }
};

TEST(SDisjNetTest, AttachKeepsTheUsefulPairsInOrderAndIndexesThemByInterval) {
  DisjTestFilterModel t;
  ASSERT_TRUE(t.opened);
  ASSERT_EQ(t.model.conflict, nullptr);
  const SDisjNet& net = *t.model.disjNet;
  ASSERT_EQ(net.pairs.size(), 3u);
  EXPECT_EQ(net.pairs[0].first, t.a);
  EXPECT_EQ(net.pairs[1].orderVar, t.x);
  EXPECT_EQ(net.pairs[2].second, t.h);
  // c, e and the early interval occur only in dropped pairs and so are not indexed.
  EXPECT_EQ(net.intervals, (std::vector<SIntervalVar*>{t.a, t.b, t.f, t.g, t.h}));
  // Entry k lists the positions in net.pairs for net.intervals[k]; b, in the second entry, belongs
  // to pairs 0 and 2. Both must be built from the pairs that remain, since filtering changes their
  // positions.
  EXPECT_EQ(net.pairsOfInterval,
            (std::vector<std::vector<std::uint32_t>>{{0}, {0, 2}, {1}, {1}, {2}}));
  // The dropped pairs are gone from the printed form too.
  const std::string name = net.print(false);
  const std::string pad = sObjectPrintPadding(net);
  EXPECT_EQ(net.print(true), name + pad + "disjoint(" + t.a->print(false) + ", " + t.b->print(false) + ")\n D " + name +
                                 pad + t.x->print(false) + " = disjoint(" + t.f->print(false) + ", " +
                                 t.g->print(false) + ", 1, 2)\n D " + name + pad + "disjoint(" + t.b->print(false) +
                                 ", " + t.h->print(false) + ", 0, 1)");
  // Pins the numbering and padding literally, which the comparison above cannot do because it
  // takes them from the same print functions.
  EXPECT_EQ(net.print(true), "c2  disjoint(v9, v10)\n D c2  v16 = disjoint(v13, v14, 1, 2)\n D c2  disjoint(v10, v15, 0, 1)");
}

TEST(SDisjNetTest, AttachSubscribesOneListenerPairPerIntervalAndPerOrderVariable) {
  DisjTestFilterModel t;
  ASSERT_TRUE(t.opened);
  const SDisjNet& net = *t.model.disjNet;
  const std::string head = "listener " + net.print(false) + "::_member_(";
  // Listeners are recognised by their printed text, which carries the network's name and the index
  // passed to the member.
  auto count = [&](const SListenerList& list, const std::string& text) {
    return std::count_if(list.begin(), list.end(), [&](const SListener* l) { return l->print() == text; });
  };
  // b takes part in two pairs and still has one listener per list: the listener carries the
  // interval's index k, from which its pairs are found.
  for (unsigned int k = 0; k < net.intervals.size(); ++k) {
    const SIntervalVar& v = *net.intervals[k];
    const std::string text = head + std::to_string(k) + ")";
    EXPECT_EQ(count(v.boundsListeners, text), 1) << k;
    EXPECT_EQ(count(v.fixedListeners, text), 1) << k;
    EXPECT_EQ(count(v.lazyList, text), 1) << k;
    // A presence that is already decided cannot change any more, so no listener is expected for
    // it.
    EXPECT_EQ(count(v.presenceListeners, text), v.isPresenceFixed() ? 0 : 1) << k;
  }
  // For an order variable the argument is the position of its pair in net.pairs, here 1, and not
  // an interval index.
  EXPECT_EQ(count(t.x->presenceListeners, head + "1)"), 1);
  EXPECT_EQ(count(t.x->boundsListeners, head + "1)"), 1);
  EXPECT_EQ(count(t.x->fixedListeners, head + "1)"), 1);
  // The lazy listener also names the variable, matching the two arguments of pullResult.
  EXPECT_EQ(count(t.x->lazyList, head + t.x->print(false) + ", 1)"), 1);
}

TEST(SDisjNetTest, InitialPropagationLimitsTheLengthRulesOfACopyOnly) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(false, 0, 6, 0, 9, 3, 3);
  SIntervalVar* b = model.createIntervalVar(false, 0, 6, 0, 9, 3, 3);
  model.disjNet->addPair(disjTestPair(a, b, 0, 0));
  ASSERT_TRUE(stest::openNetworks(model));
  model.disjNet->initialPropagation();
  ASSERT_EQ(model.disjNet->pairs.size(), 1u);
  // The stored pair must keep all its options after the first pass, or the length rules would stay
  // limited in every later propagation.
  EXPECT_EQ(model.disjNet->pairs[0].options, SDisjNetPair::kAllOptions);
}

TEST(SDisjNetTest, NarrowingAfterAttachWakesThePairsThroughTheFixpoint) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(false, 0, 6, 0, 9, 2, 2);
  SIntervalVar* b = model.createIntervalVar(false, 0, 6, 0, 9, 2, 2);
  SIntervalVar* c = model.createIntervalVar(false, 0, 6, 0, 9, 2, 2);
  model.disjNet->addPair(disjTestPair(a, b, 0, 0));
  model.disjNet->addPair(disjTestPair(b, c, 1, 1));
  ASSERT_TRUE(stest::openNetworks(model));
  model.disjNet->initialPropagation();
  ASSERT_EQ(model.conflict, nullptr);
  // Nothing is cut at first, since either interval of each pair may still come first.
  EXPECT_EQ(b->domain.startMax, 6);
  // a starts from 5 now and cannot come before b: b ends by 6.
  a->setStartMin(5);
  ASSERT_EQ(model.conflict, nullptr);
  // a ends from 7 and b starts by 6, which excludes a before b. b must then end by a's start max
  // of 6. The model is not suspended, so the setter has already run the fix-point when it returns.
  EXPECT_EQ(b->domain.endMax, 6);
  EXPECT_EQ(b->domain.startMax, 4);
  // c starts from 5 too and cannot come before b: b ends by 6 - 1.
  c->setStartMin(5);
  ASSERT_EQ(model.conflict, nullptr);
  // c ends from 7 and needs a gap of 1, so it cannot precede b, whose start max is 4; hence b.end
  // + 1 <= 6.
  EXPECT_EQ(b->domain.endMax, 5);
  EXPECT_EQ(b->domain.startMax, 3);
  // b fixed at [3, 5): c starts from 5 + 1, a stays at 5 or later.
  b->setStartMin(3);
  ASSERT_EQ(model.conflict, nullptr);
  EXPECT_EQ(c->domain.startMin, 6);
  EXPECT_EQ(a->domain.startMin, 5);
  // Nothing is left for c but [6, 8); a at 5 or 6 still fits.
  EXPECT_TRUE(c->isFixed());
  EXPECT_FALSE(a->isFixed());
}

TEST(SDisjNetTest, AbsentOrderVariableMakesTheOtherIntervalAbsent) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(true, 0, 6, 0, 9, 2, 2);
  SIntervalVar* b = model.createIntervalVar(true, 0, 6, 0, 9, 2, 2);
  SIntegerBoolVar* x = model.createBoolVar(true, 0, 1);
  model.disjNet->addPair(disjTestPair(a, b, 0, 0, x));
  ASSERT_TRUE(stest::openNetworks(model));
  model.disjNet->initialPropagation();
  x->setAbsent();
  ASSERT_EQ(model.conflict, nullptr);
  // An absent order variable says only that the two intervals are not both present, so neither is
  // decided yet.
  EXPECT_FALSE(b->isPresenceFixed());
  a->setPresent();
  ASSERT_EQ(model.conflict, nullptr);
  // With a present, b is the one that has to be absent.
  EXPECT_TRUE(b->isAbsent());
}

// A reified pair left out at attach because one of its intervals is absent
// makes its order variable absent: the variable exists exactly when both
// intervals do, and nothing would decide its presence once the pair is
// gone (the search could then keep the other interval present only).
TEST(SDisjNetTest, APairLeftOutForAnAbsentIntervalMakesItsOrderVariableAbsent) {
  // Runs with either interval absent, because the rule must not depend on its position in the
  // pair.
  for (const bool firstAbsent : {true, false}) {
    SModel model;
    SIntervalVar* a = model.createIntervalVar(true, 0, 6, 0, 9, 2, 2);
    SIntervalVar* b = model.createIntervalVar(true, 0, 6, 0, 9, 2, 2);
    SIntegerBoolVar* x = model.createBoolVar(true, 0, 1);
    // The disjunction must hold where both intervals are present.
    x->setMin(1);
    model.disjNet->addPair(disjTestPair(a, b, 0, 0, x));
    (firstAbsent ? a : b)->setAbsent();
    // The absence is already set when the networks open, so the attach step itself has to settle
    // the order variable; no propagation is called afterwards.
    ASSERT_TRUE(stest::openNetworks(model)) << firstAbsent;
    EXPECT_TRUE(model.disjNet->pairs.empty()) << firstAbsent;
    EXPECT_TRUE(x->isAbsent()) << firstAbsent;
    EXPECT_EQ(model.conflict, nullptr) << firstAbsent;
    // The other interval stays free to be present or absent.
    EXPECT_FALSE((firstAbsent ? b : a)->isPresenceFixed()) << firstAbsent;
  }
}

TEST(SDisjNetTest, PullListenersAnswerWhetherTheirVariableChanged) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(false, 0, 6, 0, 9, 2, 2);
  SIntervalVar* b = model.createIntervalVar(false, 0, 6, 0, 9, 2, 2);
  SIntegerBoolVar* x = model.createBoolVar(false, 0, 1);
  model.disjNet->addPair(disjTestPair(a, b, 0, 0));
  // Same intervals as the pair before, but reified, so the two are not merged and this one stays
  // at position 1.
  model.disjNet->addPair(disjTestPair(a, b, 1, 1, x));
  ASSERT_TRUE(stest::openNetworks(model));
  SDisjNet& net = *model.disjNet;
  // pullPair takes a position in net.intervals, so the calls below rely on a being 0 and b being
  // 1.
  ASSERT_EQ(net.intervals, (std::vector<SIntervalVar*>{a, b}));
  // Narrow a with the fix-point held back, then pull b.
  model.setFlag(SModel::kSuspended);
  a->setStartMin(5);
  EXPECT_TRUE(net.pullPair(1));  // b is pushed before a
  EXPECT_EQ(b->domain.endMax, 6);
  // True means that the pull changed the variable; a second pull without news in between must
  // answer false, or a caller repeating pulls until nothing changes would not end.
  EXPECT_FALSE(net.pullPair(1));
  EXPECT_FALSE(net.pullPair(0));  // a does not move
  // The reified pair: b now ends by 6 and a starts from 5, so b precedes a
  // with the gap of 1 only when b ends by 4: not yet decided.
  EXPECT_FALSE(net.pullResult(x, 1));
  b->setEndMax(4);
  // b now ends by 4 and a starts from 5, so 4 + 1 <= 5 holds for all remaining values and the
  // order is decided as 1.
  EXPECT_TRUE(net.pullResult(x, 1));
  EXPECT_EQ(x->getMin(), 1);
  EXPECT_FALSE(net.pullResult(x, 1));
}

TEST(SDisjNetTest, LazyPullOfAnIntervalRunsItsPairs) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(false, 0, 6, 0, 9, 2, 2);
  SIntervalVar* b = model.createIntervalVar(false, 0, 6, 0, 9, 2, 2);
  model.disjNet->addPair(disjTestPair(a, b, 0, 0));
  ASSERT_TRUE(stest::openNetworks(model));
  // Set only after the networks are open, so attaching runs as usual and just the later changes
  // are left to be pulled.
  model.setFlag(SModel::kLazyMode);
  model.setFlag(SModel::kSuspended);
  a->setStartMin(5);
  // Still 6 + 2 = 8: the change of a has not been pushed to b, which is brought up to date when it
  // is asked for.
  EXPECT_EQ(b->domain.endMax, 8);
  EXPECT_TRUE(b->propagateLazyListeners());
  EXPECT_EQ(b->domain.endMax, 6);
  // Nothing changed since the last pull, so the answer is false although the listeners run again.
  EXPECT_FALSE(b->propagateLazyListeners());
}

}  // namespace vorlan
