// Temporal reasoning of the engine (interval domains, the precedence network
// and the disjunction pairs, all three together) against exhaustive
// enumeration, and the precedence network's save and restore against replay.
//
// Brute force: a few intervals over the time points 0..8, some optional,
// with precedences between their start and end points and disjoint pairs.
// Every assignment (absent, or a start and a length) is enumerated; the
// bounds the engine propagates must contain the values of every feasible
// assignment, and when the model holds only present intervals and
// precedences (a simple temporal network, whose bounds consistency is
// exact) they must equal them. Disjoint pairs may be reified by an order
// variable, enumerated with the intervals.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../../engine/STestModel.h"
#include "scheduling/constraints/disjunctive/SDisjNet.h"
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/constraints/networks/SPrecNetNodes.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SValues.h"

namespace vorlan {
namespace temporal_oracle_test {

struct TOracleInterval {
  bool optional;
  int sMin, sMax, eMin, eMax, lMin, lMax;
};

enum class TOracleKind { Precedence, Disjunction };

// Precedence: point(b) >= point(a) + d, the points being starts or ends.
// Disjunction: end(a) + d <= start(b) or end(b) + d2 <= start(a).
// Both hold whenever one of the two intervals is absent. A disjunction may
// be reified by an order variable (orderVar, an index into the instance's
// order variables; -1 for none): present exactly when both intervals are,
// 1 when they do not overlap and 0 when they do.
struct TOracleRelation {
  TOracleKind kind;
  int a;
  bool aEnd;
  int b;
  bool bEnd;
  int d;
  int d2;
  int orderVar = -1;
};

// A boolean order variable's initial state.
struct TOracleOrderVar {
  bool optional;
  int lo, hi;
};

struct TOracleInstance {
  std::vector<TOracleInterval> intervals;
  std::vector<TOracleRelation> relations;
  std::vector<TOracleOrderVar> orderVars;

  // Only present intervals and precedences.
  bool isPureTemporalNetwork() const {
    for (const TOracleInterval& x : intervals)
      if (x.optional) return false;
    for (const TOracleRelation& r : relations)
      if (r.kind != TOracleKind::Precedence) return false;
    return true;
  }

  std::string toString() const {
    std::ostringstream out;
    for (std::size_t i = 0; i < intervals.size(); ++i) {
      const TOracleInterval& x = intervals[i];
      out << "x" << i << (x.optional ? " optional" : " present") << " start [" << x.sMin << ", " << x.sMax << "] end ["
          << x.eMin << ", " << x.eMax << "] length [" << x.lMin << ", " << x.lMax << "]\n";
    }
    for (const TOracleRelation& r : relations) {
      if (r.kind == TOracleKind::Precedence) {
        out << (r.bEnd ? "e" : "s") << r.b << " >= " << (r.aEnd ? "e" : "s") << r.a << " + " << r.d << "\n";
      } else {
        out << "disjoint x" << r.a << " x" << r.b << " delays " << r.d << ", " << r.d2;
        if (r.orderVar >= 0) {
          const TOracleOrderVar& o = orderVars[static_cast<std::size_t>(r.orderVar)];
          out << " order b" << r.orderVar << (o.optional ? " optional" : " present") << " [" << o.lo << ", " << o.hi
              << "]";
        }
        out << "\n";
      }
    }
    return out.str();
  }
};

// One interval's value in an assignment.
struct TOracleValue {
  bool present;
  int start;
  int length;
  int point(bool end) const { return end ? start + length : start; }
};

// What the feasible assignments allow for one interval.
struct TOracleHull {
  bool canBePresent = false;
  bool canBeAbsent = false;
  int sMin = INT_MAX, sMax = INT_MIN, eMin = INT_MAX, eMax = INT_MIN, lMin = INT_MAX, lMax = INT_MIN;
};

// The values an order variable may take: bit 0 for 0, bit 1 for 1, bit 2
// for absent.
constexpr int kTOracleAbsent = 4;

// The values the relation's order variable may take with these two
// intervals (0 when none); without one, 2 when the relation holds.
int tOracleAllowed(const TOracleInstance& inst, const TOracleRelation& r, const std::vector<TOracleValue>& v) {
  const TOracleValue& a = v[static_cast<std::size_t>(r.a)];
  const TOracleValue& b = v[static_cast<std::size_t>(r.b)];
  if (r.orderVar < 0) {
    if (!a.present || !b.present) return 2;
    if (r.kind == TOracleKind::Precedence) return b.point(r.bEnd) >= a.point(r.aEnd) + r.d ? 2 : 0;
    return a.point(true) + r.d <= b.start || b.point(true) + r.d2 <= a.start ? 2 : 0;
  }
  const TOracleOrderVar& o = inst.orderVars[static_cast<std::size_t>(r.orderVar)];
  if (!a.present || !b.present) return o.optional ? kTOracleAbsent : 0;
  const bool apart = a.point(true) + r.d <= b.start || b.point(true) + r.d2 <= a.start;
  const int value = apart ? 1 : 0;
  return o.lo <= value && value <= o.hi ? 1 << value : 0;
}

// Every value an interval may take on its own: absent when optional, and
// every start and length whose end lies in the end range.
std::vector<TOracleValue> tOracleChoices(const TOracleInterval& x) {
  std::vector<TOracleValue> choices;
  if (x.optional) choices.push_back({false, 0, 0});
  for (int s = x.sMin; s <= x.sMax; ++s)
    for (int l = x.lMin; l <= x.lMax; ++l)
      if (s + l >= x.eMin && s + l <= x.eMax) choices.push_back({true, s, l});
  return choices;
}

struct TOracleEnumeration {
  const TOracleInstance& instance;
  std::vector<std::vector<TOracleValue>> choices;
  std::vector<TOracleValue> current;
  std::vector<TOracleHull> hulls;
  // Per order variable, the union of its allowed values (kTOracleAbsent and
  // the bits of 0 and 1).
  std::vector<int> orderValues;
  bool feasible = false;

  explicit TOracleEnumeration(const TOracleInstance& inst)
      : instance(inst),
        current(inst.intervals.size()),
        hulls(inst.intervals.size()),
        orderValues(inst.orderVars.size(), 0) {
    for (const TOracleInterval& x : inst.intervals) choices.push_back(tOracleChoices(x));
    run(0);
  }

  void record() {
    feasible = true;
    for (const TOracleRelation& r : instance.relations)
      if (r.orderVar >= 0) orderValues[static_cast<std::size_t>(r.orderVar)] |= tOracleAllowed(instance, r, current);
    for (std::size_t i = 0; i < current.size(); ++i) {
      const TOracleValue& v = current[i];
      TOracleHull& h = hulls[i];
      if (!v.present) {
        h.canBeAbsent = true;
        continue;
      }
      h.canBePresent = true;
      h.sMin = std::min(h.sMin, v.start);
      h.sMax = std::max(h.sMax, v.start);
      h.eMin = std::min(h.eMin, v.start + v.length);
      h.eMax = std::max(h.eMax, v.start + v.length);
      h.lMin = std::min(h.lMin, v.length);
      h.lMax = std::max(h.lMax, v.length);
    }
  }

  void run(std::size_t i) {
    if (i == current.size()) {
      record();
      return;
    }
    for (const TOracleValue& v : choices[i]) {
      current[i] = v;
      bool ok = true;
      // Relations whose later interval is i are decided now.
      for (const TOracleRelation& r : instance.relations) {
        if (static_cast<std::size_t>(std::max(r.a, r.b)) == i && tOracleAllowed(instance, r, current) == 0) {
          ok = false;
          break;
        }
      }
      if (ok) run(i + 1);
    }
  }
};

class TOracleRandom {
 public:
  explicit TOracleRandom(std::uint32_t seed) : engine_(seed) {}
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(engine_); }
  bool chance(int percent) { return pick(0, 99) < percent; }

 private:
  std::mt19937 engine_;
};

TOracleInstance tOracleMakeInstance(TOracleRandom& random, bool pure) {
  TOracleInstance inst;
  const int n = random.pick(2, 4);
  for (int i = 0; i < n; ++i) {
    TOracleInterval x{};
    x.optional = !pure && random.chance(40);
    x.sMin = random.pick(0, 5);
    x.sMax = random.pick(x.sMin, 8);
    x.eMin = random.pick(0, 8);
    x.eMax = random.pick(std::max(x.eMin, x.sMin), 8);
    x.lMin = random.pick(0, 3);
    x.lMax = random.pick(x.lMin, x.lMin + 3);
    inst.intervals.push_back(x);
  }
  const int m = random.pick(2, 4);
  for (int k = 0; k < m; ++k) {
    TOracleRelation r{};
    r.a = random.pick(0, n - 1);
    r.b = random.pick(0, n - 1);
    const bool disjunction = !pure && random.chance(40);
    if (disjunction) {
      while (r.b == r.a) r.b = random.pick(0, n - 1);
      r.kind = TOracleKind::Disjunction;
      r.d = random.pick(0, 2);
      r.d2 = random.pick(0, 2);
      if (random.chance(35)) {
        TOracleOrderVar o{!random.chance(20), 0, 1};
        const int domain = random.pick(0, 99);
        if (domain < 15) o.lo = 1;
        if (domain >= 85) o.hi = 0;
        r.orderVar = static_cast<int>(inst.orderVars.size());
        inst.orderVars.push_back(o);
      }
    } else {
      // A precedence within one interval now and then: it becomes a length
      // bound, or a cycle on one point.
      if (r.b == r.a && !random.chance(15)) r.b = (r.a + 1) % n;
      r.kind = TOracleKind::Precedence;
      r.aEnd = random.chance(50);
      r.bEnd = random.chance(50);
      r.d = random.pick(-3, 4);
    }
    inst.relations.push_back(r);
  }
  return inst;
}

// Opens the model's networks, runs the disjunction network's initial
// propagation as closing would, and the fix-point. A failure of the networks
// must be a conflict of the model, never a silent one.
void tOracleOpen(SModel& model) {
  const bool opened = stest::openNetworks(model);
  EXPECT_TRUE(opened || model.conflict != nullptr) << "the networks failed without a conflict";
  if (model.conflict == nullptr) model.disjNet->initialPropagation();
  if (model.conflict == nullptr) model.propagate();
}

// The engine model of an instance.
struct TOracleModel {
  SModel model;
  std::vector<SIntervalVar*> vars;
  std::vector<SIntegerVar*> orderVars;

  explicit TOracleModel(const TOracleInstance& inst) {
    for (const TOracleInterval& x : inst.intervals)
      vars.push_back(model.createIntervalVar(x.optional, x.sMin, x.sMax, x.eMin, x.eMax, x.lMin, x.lMax));
    for (const TOracleOrderVar& o : inst.orderVars) orderVars.push_back(model.createBoolVar(o.optional, o.lo, o.hi));
    for (const TOracleRelation& r : inst.relations) {
      if (r.kind == TOracleKind::Precedence) {
        model.addPrecedenceArc(point(r.a, r.aEnd), r.d, point(r.b, r.bEnd), false);
      } else {
        SIntegerVar* order = r.orderVar < 0 ? nullptr : orderVars[static_cast<std::size_t>(r.orderVar)];
        model.addDisjointPair(vars[static_cast<std::size_t>(r.a)], vars[static_cast<std::size_t>(r.b)], r.d, r.d2,
                              order);
      }
    }
    tOracleOpen(model);
  }

  SPrecNetNode* point(int i, bool end) const {
    SIntervalVar* x = vars[static_cast<std::size_t>(i)];
    if (end) return x->endNode;
    return x->startNode;
  }
};

// Checks the propagated model against the enumeration; exact asks for equal
// start and end bounds, decided presences where only one is feasible and a
// conflict exactly when nothing is feasible. Returns whether the model ended
// in a conflict.
bool tOracleCheck(const TOracleInstance& inst, const TOracleModel& m, bool exact);

bool tOracleCompare(const TOracleInstance& inst, bool exact) {
  const TOracleModel m(inst);
  return tOracleCheck(inst, m, exact);
}

// The same on a model built otherwise (inst is what it must agree with).
bool tOracleCheck(const TOracleInstance& inst, const TOracleModel& m, bool exact) {
  const TOracleEnumeration truth(inst);
  const bool conflict = m.model.conflict != nullptr;
  if (exact) {
    EXPECT_EQ(conflict, !truth.feasible) << "conflict expected exactly when no assignment is feasible";
  }
  if (!truth.feasible) return conflict;
  EXPECT_FALSE(conflict) << "a conflict on a feasible instance";
  if (conflict) return conflict;
  for (std::size_t i = 0; i < m.vars.size(); ++i) {
    SCOPED_TRACE("interval x" + std::to_string(i) + ": " + m.vars[i]->domain.toString());
    const SIntervalDomain& d = m.vars[i]->domain;
    const TOracleHull& h = truth.hulls[i];
    if (h.canBeAbsent) {
      EXPECT_EQ(d.present, 0) << "present although it can be absent";
    }
    if (exact && !h.canBeAbsent) {
      EXPECT_EQ(d.present, 1) << "not present although it cannot be absent";
    }
    if (exact && !h.canBePresent) {
      EXPECT_EQ(d.absent, 1) << "not absent although it cannot be present";
    }
    if (!h.canBePresent) continue;
    EXPECT_EQ(d.absent, 0) << "absent although it can be present";
    if (d.absent != 0) continue;
    EXPECT_LE(d.startMin, h.sMin);
    EXPECT_GE(d.startMax, h.sMax);
    EXPECT_LE(d.endMin, h.eMin);
    EXPECT_GE(d.endMax, h.eMax);
    EXPECT_LE(d.lengthMin, h.lMin);
    EXPECT_GE(d.lengthMax, h.lMax);
    if (exact) {
      EXPECT_EQ(d.startMin, h.sMin);
      EXPECT_EQ(d.startMax, h.sMax);
      EXPECT_EQ(d.endMin, h.eMin);
      EXPECT_EQ(d.endMax, h.eMax);
    }
  }
  for (std::size_t k = 0; k < m.orderVars.size(); ++k) {
    const SIntegerVar& o = *m.orderVars[k];
    const int allowed = truth.orderValues[k];
    SCOPED_TRACE("order b" + std::to_string(k) + ": " + (o.isPresent() ? "present " : "") +
                 (o.isAbsent() ? "absent " : "") + std::to_string(o.getMin()) + ".." + std::to_string(o.getMax()));
    if ((allowed & kTOracleAbsent) != 0) {
      EXPECT_FALSE(o.isPresent()) << "present although it can be absent";
    }
    if (exact) {
      EXPECT_EQ(o.isPresent(), (allowed & kTOracleAbsent) == 0);
      EXPECT_EQ(o.isAbsent(), (allowed & 3) == 0);
      if ((allowed & 3) != 0) {
        EXPECT_EQ(o.getMin(), (allowed & 1) != 0 ? 0 : 1);
        EXPECT_EQ(o.getMax(), (allowed & 2) != 0 ? 1 : 0);
      }
    }
    if ((allowed & 3) == 0) continue;
    EXPECT_FALSE(o.isAbsent()) << "absent although it can be present";
    if ((allowed & 1) != 0) {
      EXPECT_EQ(o.getMin(), 0) << "0 is feasible";
    }
    if ((allowed & 2) != 0) {
      EXPECT_EQ(o.getMax(), 1) << "1 is feasible";
    }
  }
  return conflict;
}

TEST(STemporalOracleTest, PropagationContainsEveryFeasibleAssignment) {
  TOracleRandom random(20261229);
  int feasible = 0;
  for (int round = 0; round < 3000 && !::testing::Test::HasFailure(); ++round) {
    const TOracleInstance inst = tOracleMakeInstance(random, false);
    SCOPED_TRACE("round " + std::to_string(round) + ":\n" + inst.toString());
    tOracleCompare(inst, inst.isPureTemporalNetwork());
    if (TOracleEnumeration(inst).feasible) ++feasible;
  }
  // The generator must produce both kinds of instances to test anything.
  EXPECT_GT(feasible, 500);
  EXPECT_LT(feasible, 2500);
}

TEST(STemporalOracleTest, PureTemporalNetworkBoundsAreExact) {
  TOracleRandom random(7);
  int infeasible = 0;
  for (int round = 0; round < 1500 && !::testing::Test::HasFailure(); ++round) {
    const TOracleInstance inst = tOracleMakeInstance(random, true);
    SCOPED_TRACE("round " + std::to_string(round) + ":\n" + inst.toString());
    tOracleCompare(inst, true);
    if (!TOracleEnumeration(inst).feasible) ++infeasible;
  }
  EXPECT_GT(infeasible, 100);
  EXPECT_LT(infeasible, 1400);
}

enum class TOracleNarrowingKind { StartMin, StartMax, EndMin, EndMax, Present, Absent };

// A narrowing made on the open model, as a search decision would be.
struct TOracleNarrowing {
  int interval;
  TOracleNarrowingKind kind;
  int value;
};

// The instance whose initial domains already hold the narrowing.
void tOracleApply(TOracleInstance& inst, const TOracleNarrowing& n) {
  TOracleInterval& x = inst.intervals[static_cast<std::size_t>(n.interval)];
  switch (n.kind) {
    case TOracleNarrowingKind::StartMin:
      x.sMin = std::max(x.sMin, n.value);
      break;
    case TOracleNarrowingKind::StartMax:
      x.sMax = std::min(x.sMax, n.value);
      break;
    case TOracleNarrowingKind::EndMin:
      x.eMin = std::max(x.eMin, n.value);
      break;
    case TOracleNarrowingKind::EndMax:
      x.eMax = std::min(x.eMax, n.value);
      break;
    case TOracleNarrowingKind::Present:
      x.optional = false;
      break;
    // An empty start range leaves absence as the only choice.
    case TOracleNarrowingKind::Absent:
      x.sMin = 1, x.sMax = 0;
      break;
  }
}

void tOracleNarrow(SIntervalVar& x, const TOracleNarrowing& n) {
  switch (n.kind) {
    case TOracleNarrowingKind::StartMin:
      x.setStartMin(n.value);
      break;
    case TOracleNarrowingKind::StartMax:
      x.setStartMax(n.value);
      break;
    case TOracleNarrowingKind::EndMin:
      x.setEndMin(n.value);
      break;
    case TOracleNarrowingKind::EndMax:
      x.setEndMax(n.value);
      break;
    case TOracleNarrowingKind::Present:
      x.setPresent();
      break;
    case TOracleNarrowingKind::Absent:
      x.setAbsent();
      break;
  }
}

std::string tOracleDescribe(const TOracleNarrowing& n) {
  static const char* const names[] = {"setStartMin", "setStartMax", "setEndMin",
                                      "setEndMax",   "setPresent",  "setAbsent"};
  return "x" + std::to_string(n.interval) + "." + names[static_cast<int>(n.kind)] + "(" + std::to_string(n.value) + ")";
}

// Narrowings on the open model propagate through the variables' own
// notifications (relaxations from the changed nodes, the pairs' listeners)
// and must agree with the enumeration of the instance narrowed from the
// start: containing every feasible value, exactly so on pure networks.
TEST(STemporalOracleTest, NarrowingsOnTheOpenModel) {
  TOracleRandom random(1234567);
  int narrowed = 0;
  for (int round = 0; round < 1500 && !::testing::Test::HasFailure(); ++round) {
    const bool pure = random.chance(40);
    TOracleInstance inst = tOracleMakeInstance(random, pure);
    TOracleModel m(inst);
    if (m.model.conflict != nullptr) continue;
    std::string text = "round " + std::to_string(round) + ":\n" + inst.toString() + "then:";
    const int count = random.pick(1, 3);
    for (int k = 0; k < count && m.model.conflict == nullptr; ++k) {
      TOracleNarrowing n{random.pick(0, static_cast<int>(inst.intervals.size()) - 1),
                         static_cast<TOracleNarrowingKind>(random.pick(0, pure ? 3 : 5)), random.pick(0, 8)};
      text += " " + tOracleDescribe(n);
      tOracleApply(inst, n);
      tOracleNarrow(*m.vars[static_cast<std::size_t>(n.interval)], n);
      m.model.propagate();
    }
    SCOPED_TRACE(text);
    tOracleCheck(inst, m, pure);
    ++narrowed;
  }
  EXPECT_GT(narrowed, 500);
}

// A table of small hand-made cases whose outcome is known, each run through
// the same comparison (they pin down the corners the generator seldom hits).
TEST(STemporalOracleTest, HandMadeCases) {
  const auto prec = [](int a, bool aEnd, int b, bool bEnd, int d) {
    return TOracleRelation{TOracleKind::Precedence, a, aEnd, b, bEnd, d, 0, -1};
  };
  const auto disj = [](int a, int b, int d, int d2, int orderVar = -1) {
    return TOracleRelation{TOracleKind::Disjunction, a, true, b, false, d, d2, orderVar};
  };
  struct HandMadeCase {
    TOracleInstance instance;
    bool exact;
    bool conflict;
  };
  const std::vector<HandMadeCase> cases = {
      // A chain of three present intervals filling the horizon exactly.
      {{{{false, 0, 8, 0, 8, 2, 2}, {false, 0, 8, 0, 8, 3, 3}, {false, 0, 8, 0, 8, 3, 3}},
        {prec(0, true, 1, false, 0), prec(1, true, 2, false, 0)},
        {}},
       true,
       false},
      // Two present intervals that must each follow the other.
      {{{{false, 0, 8, 0, 8, 1, 3}, {false, 0, 8, 0, 8, 1, 3}},
        {prec(0, true, 1, false, 0), prec(1, true, 0, false, 0)},
        {}},
       true,
       true},
      // The same with one of them optional, which can only be absent (the
      // cycle runs through a present interval, so this is not required).
      {{{{false, 0, 8, 0, 8, 1, 3}, {true, 0, 8, 0, 8, 1, 3}},
        {prec(0, true, 1, false, 0), prec(1, true, 0, false, 0)},
        {}},
       false,
       false},
      // A positive cycle on one point of an optional interval.
      {{{{true, 0, 8, 0, 8, 0, 8}, {false, 0, 8, 0, 8, 0, 8}}, {prec(0, false, 0, false, 2)}, {}}, true, false},
      // The same on a present interval.
      {{{{false, 0, 8, 0, 8, 0, 8}, {false, 0, 8, 0, 8, 0, 8}}, {prec(0, true, 0, true, 1)}, {}}, true, true},
      // A precedence inside one interval beyond its length maximum.
      {{{{true, 0, 8, 0, 8, 0, 3}, {false, 2, 8, 0, 8, 0, 8}}, {prec(0, false, 0, true, 5)}, {}}, true, false},
      // A precedence inside one interval raising its length minimum.
      {{{{false, 0, 8, 0, 8, 0, 8}, {false, 2, 8, 0, 8, 0, 8}},
        {prec(0, false, 0, true, 5), prec(0, true, 1, false, -1)},
        {}},
       true,
       false},
      // Two long present intervals that cannot both fit.
      {{{{false, 0, 8, 0, 8, 5, 5}, {false, 0, 8, 0, 8, 4, 4}}, {disj(0, 1, 0, 0)}, {}}, true, true},
      // One order is ruled out by the start ranges.
      {{{{false, 0, 2, 0, 8, 3, 3}, {false, 1, 8, 0, 8, 3, 3}}, {disj(0, 1, 1, 0)}, {}}, true, false},
      // An optional interval that fits nowhere next to a present one.
      {{{{false, 2, 2, 0, 8, 5, 5}, {true, 0, 8, 0, 8, 3, 3}}, {disj(0, 1, 0, 0)}, {}}, true, false},
      // Reified pairs: two present intervals that must overlap fix their
      // order variable to 0.
      {{{{false, 0, 0, 0, 8, 3, 3}, {false, 1, 1, 0, 8, 3, 3}}, {disj(0, 1, 0, 0, 0)}, {{false, 0, 1}}}, true, false},
      // An order variable fixed to 0 makes the intervals overlap.
      {{{{false, 0, 0, 0, 8, 2, 2}, {false, 0, 8, 0, 8, 2, 2}}, {disj(0, 1, 0, 0, 0)}, {{false, 0, 0}}}, true, false},
      // An order variable fixed to 1 on two intervals that must overlap.
      {{{{false, 0, 0, 0, 8, 3, 3}, {false, 1, 1, 0, 8, 3, 3}}, {disj(0, 1, 0, 0, 0)}, {{false, 1, 1}}}, true, true},
      // The same with the second interval optional: it becomes absent, and
      // the optional order variable with it.
      {{{{false, 0, 0, 0, 8, 3, 3}, {true, 1, 1, 0, 8, 3, 3}}, {disj(0, 1, 0, 0, 0)}, {{true, 1, 1}}}, true, false},
  };
  for (std::size_t i = 0; i < cases.size() && !::testing::Test::HasFailure(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i) + ":\n" + cases[i].instance.toString());
    EXPECT_EQ(tOracleCompare(cases[i].instance, cases[i].exact), cases[i].conflict);
  }
}

// ---------------------------------------------------------------------------
// Save and restore of the precedence network with arcs added after a save.

struct TRestoreArc {
  int a;
  bool aEnd;
  int b;
  bool bEnd;
  int d;
};

struct TRestoreState {
  std::vector<SIntervalDomain> domains;
  std::size_t ownedNodes = 0, ownedArcs = 0, graphNodes = 0, graphArcs = 0;
  bool conflict = false;

  friend bool operator==(const TRestoreState&, const TRestoreState&) = default;
};

std::string tRestoreDescribe(const TRestoreState& s) {
  std::ostringstream out;
  out << "nodes " << s.ownedNodes << "/" << s.graphNodes << " arcs " << s.ownedArcs << "/" << s.graphArcs
      << (s.conflict ? " conflict" : "") << "\n";
  for (std::size_t i = 0; i < s.domains.size(); ++i) out << "  x" << i << " " << s.domains[i].toString() << "\n";
  return out.str();
}

struct TRestoreModel {
  SModel model;
  std::vector<SIntervalVar*> vars;

  // A horizon other than 0 replaces every start and end maximum; a
  // negative length maximum stands for no maximum.
  TRestoreModel(const std::vector<TOracleInterval>& intervals, const std::vector<TRestoreArc>& arcs,
                std::int64_t horizon = 0) {
    for (const TOracleInterval& x : intervals) {
      const std::int64_t sMax = horizon != 0 ? horizon : x.sMax;
      const std::int64_t eMax = horizon != 0 ? horizon : x.eMax;
      const std::int64_t lMax = x.lMax < 0 ? kSPlusInf : x.lMax;
      vars.push_back(model.createIntervalVar(x.optional, x.sMin, sMax, x.eMin, eMax, x.lMin, lMax));
    }
    for (const TRestoreArc& a : arcs) post(a);
    tOracleOpen(model);
  }

  SPrecNetNode* point(int i, bool end) const {
    SIntervalVar* x = vars[static_cast<std::size_t>(i)];
    if (end) return x->endNode;
    return x->startNode;
  }

  void post(const TRestoreArc& a) { model.addPrecedenceArc(point(a.a, a.aEnd), a.d, point(a.b, a.bEnd), false); }

  // Posts the arcs on the open model and propagates them as the search
  // would: each new arc is announced to the network while the model is
  // suspended (the setters the network calls only queue their variables, as
  // inside the fix-point), then the fix-point runs.
  void postAndPropagate(const std::vector<TRestoreArc>& arcs) {
    for (const TRestoreArc& a : arcs) {
      const std::size_t before = model.precNet->arcs.size();
      model.setFlag(SModel::kSuspended);
      post(a);
      for (std::size_t k = before; k < model.precNet->arcs.size(); ++k)
        model.precNet->onArcLengthChanged(model.precNet->arcs[k].get());
      model.clearFlag(SModel::kSuspended);
      model.propagate();
      if (model.conflict != nullptr) return;
    }
  }

  TRestoreState state() const {
    TRestoreState s;
    for (const SIntervalVar* x : vars) s.domains.push_back(x->domain);
    s.ownedNodes = model.precNet->nodes.size();
    s.ownedArcs = model.precNet->arcs.size();
    s.graphNodes = model.precNet->network.nodes().size();
    s.graphArcs = model.precNet->network.arcs().size();
    s.conflict = model.conflict != nullptr;
    return s;
  }
};

TEST(STemporalOracleTest, RestoreDropsArcsAddedAfterSave) {
  TOracleRandom random(424242);
  int exercised = 0;
  int narrowedAfterSave = 0;
  for (int round = 0; round < 600 && !::testing::Test::HasFailure(); ++round) {
    std::vector<TOracleInterval> intervals;
    const int n = random.pick(4, 8);
    for (int i = 0; i < n; ++i) {
      TOracleInterval x{};
      x.optional = random.chance(30);
      x.sMin = random.pick(0, 10);
      x.sMax = random.pick(x.sMin, 40);
      x.eMin = random.pick(0, 20);
      x.eMax = random.pick(std::max(x.eMin, x.sMin + 5), 50);
      x.lMin = random.pick(0, 5);
      x.lMax = random.pick(x.lMin, 10);
      intervals.push_back(x);
    }
    const auto randomArc = [&]() {
      TRestoreArc a{random.pick(0, n - 1), random.chance(50), random.pick(0, n - 1), random.chance(50),
                    random.pick(-5, 10)};
      while (a.b == a.a) a.b = random.pick(0, n - 1);
      return a;
    };
    std::vector<TRestoreArc> before(static_cast<std::size_t>(random.pick(2, 8)));
    for (TRestoreArc& a : before) a = randomArc();
    std::vector<TRestoreArc> after(static_cast<std::size_t>(random.pick(1, 5)));
    for (TRestoreArc& a : after) a = randomArc();

    std::ostringstream text;
    for (std::size_t i = 0; i < intervals.size(); ++i) {
      const TOracleInterval& x = intervals[i];
      text << "x" << i << (x.optional ? " optional" : " present") << " start [" << x.sMin << ", " << x.sMax << "] end ["
           << x.eMin << ", " << x.eMax << "] length [" << x.lMin << ", " << x.lMax << "]\n";
    }
    for (const TRestoreArc& a : before)
      text << (a.bEnd ? "e" : "s") << a.b << " >= " << (a.aEnd ? "e" : "s") << a.a << " + " << a.d << "\n";
    text << "after the save:\n";
    for (const TRestoreArc& a : after)
      text << (a.bEnd ? "e" : "s") << a.b << " >= " << (a.aEnd ? "e" : "s") << a.a << " + " << a.d << "\n";
    SCOPED_TRACE("round " + std::to_string(round) + ":\n" + text.str());

    TRestoreModel m(intervals, before);
    if (m.model.conflict != nullptr) continue;
    m.model.saveAll();
    const TRestoreState saved = m.state();

    m.postAndPropagate(after);
    const TRestoreState grown = m.state();
    ASSERT_EQ(grown.ownedArcs, grown.graphArcs);
    EXPECT_GE(grown.ownedArcs, saved.ownedArcs);
    if (grown.ownedArcs > saved.ownedArcs && grown.domains != saved.domains) ++narrowedAfterSave;

    const bool consistent = m.model.propagateFromScratch(false);
    EXPECT_TRUE(consistent);
    const TRestoreState restored = m.state();
    EXPECT_EQ(restored, saved) << "saved:\n" << tRestoreDescribe(saved) << "restored:\n" << tRestoreDescribe(restored);

    // The restored network behaves as it did: the same arcs again give the
    // same state as the first time.
    m.postAndPropagate(after);
    const TRestoreState again = m.state();
    EXPECT_EQ(again, grown) << "first:\n" << tRestoreDescribe(grown) << "again:\n" << tRestoreDescribe(again);

    // Without optional intervals the fix-point is unique: a fresh model
    // posting every arc before opening ends in the same bounds.
    const bool anyOptional =
        std::any_of(intervals.begin(), intervals.end(), [](const TOracleInterval& x) { return x.optional; });
    if (!anyOptional && !grown.conflict) {
      std::vector<TRestoreArc> all = before;
      all.insert(all.end(), after.begin(), after.end());
      TRestoreModel fresh(intervals, all);
      const TRestoreState direct = fresh.state();
      EXPECT_FALSE(direct.conflict);
      EXPECT_EQ(direct.domains, grown.domains) << "incremental:\n"
                                               << tRestoreDescribe(grown) << "from scratch:\n"
                                               << tRestoreDescribe(direct);
    }
    ++exercised;
  }
  EXPECT_GT(exercised, 200);
  // Most rounds must add arcs that move bounds, else restore is not tested.
  EXPECT_GT(narrowedAfterSave, exercised / 2);
}

// ---------------------------------------------------------------------------
// Unbounded maxima: the same networks with every start and end maximum at
// +oo and at a far finite horizon agree on every minimum and on conflicts
// (in a consistent network the minima are longest paths from the origin and
// do not depend on the maxima), and the unbounded maxima stay +oo. Arcs are
// added before opening and after it (the latter through the incremental
// propagation once the network is large enough), so positive cycles through
// nodes whose maximum is +oo are met by both kinds of propagation.
void tUnboundedOracle(bool arcsAfterOpening) {
  constexpr std::int64_t kFar = 1000000;
  TOracleRandom random(31337);
  int conflicts = 0;
  int consistent = 0;
  for (int round = 0; round < 600 && !::testing::Test::HasFailure(); ++round) {
    std::vector<TOracleInterval> intervals;
    const int n = random.pick(3, 8);
    for (int i = 0; i < n; ++i) {
      TOracleInterval x{};
      x.sMin = random.pick(0, 10);
      x.eMin = random.pick(0, 20);
      x.lMin = random.pick(0, 5);
      x.lMax = random.chance(50) ? -1 : random.pick(x.lMin, x.lMin + 5);
      intervals.push_back(x);
    }
    const auto randomArc = [&]() {
      TRestoreArc a{random.pick(0, n - 1), random.chance(50), random.pick(0, n - 1), random.chance(50),
                    random.pick(-5, 10)};
      if (a.b == a.a && !random.chance(10)) a.b = (a.a + 1) % n;
      return a;
    };
    std::vector<TRestoreArc> before(static_cast<std::size_t>(random.pick(1, 8)));
    for (TRestoreArc& a : before) a = randomArc();
    std::vector<TRestoreArc> after(static_cast<std::size_t>(random.pick(0, 4)));
    for (TRestoreArc& a : after) a = randomArc();
    if (!arcsAfterOpening) {
      before.insert(before.end(), after.begin(), after.end());
      after.clear();
    }

    std::ostringstream text;
    for (std::size_t i = 0; i < intervals.size(); ++i) {
      const TOracleInterval& x = intervals[i];
      text << "x" << i << " start min " << x.sMin << " end min " << x.eMin << " length [" << x.lMin << ", ";
      if (x.lMax < 0) {
        text << "+oo]\n";
      } else {
        text << x.lMax << "]\n";
      }
    }
    for (const TRestoreArc& a : before)
      text << (a.bEnd ? "e" : "s") << a.b << " >= " << (a.aEnd ? "e" : "s") << a.a << " + " << a.d << "\n";
    text << "after opening:\n";
    for (const TRestoreArc& a : after)
      text << (a.bEnd ? "e" : "s") << a.b << " >= " << (a.aEnd ? "e" : "s") << a.a << " + " << a.d << "\n";
    SCOPED_TRACE("round " + std::to_string(round) + ":\n" + text.str());

    TRestoreModel unbounded(intervals, before, kSPlusInf);
    TRestoreModel far(intervals, before, kFar);
    if (unbounded.model.conflict == nullptr) unbounded.postAndPropagate(after);
    if (far.model.conflict == nullptr) far.postAndPropagate(after);
    const bool conflict = unbounded.model.conflict != nullptr;
    ASSERT_EQ(conflict, far.model.conflict != nullptr);
    // Work stays bounded: a positive cycle is found by counting, not by
    // walking bounds up to the end of the value space.
    EXPECT_LT(unbounded.model.precNet->arcRelaxations, 1000000u);
    if (conflict) {
      ++conflicts;
      continue;
    }
    ++consistent;
    for (std::size_t i = 0; i < unbounded.vars.size(); ++i) {
      const SIntervalDomain& u = unbounded.vars[i]->domain;
      const SIntervalDomain& f = far.vars[i]->domain;
      SCOPED_TRACE("x" + std::to_string(i) + " unbounded " + u.toString() + ", far " + f.toString());
      EXPECT_EQ(u.startMin, f.startMin);
      EXPECT_EQ(u.endMin, f.endMin);
      EXPECT_EQ(u.lengthMin, f.lengthMin);
      EXPECT_EQ(u.startMax, kSPlusInf);
      EXPECT_EQ(u.endMax, kSPlusInf);
      EXPECT_LT(f.endMin, 1000);
    }
  }
  EXPECT_GT(conflicts, 30);
  EXPECT_GT(consistent, 200);
}

TEST(STemporalOracleTest, UnboundedMaximaAgreeWithAFarHorizon) { tUnboundedOracle(false); }
TEST(STemporalOracleTest, UnboundedMaximaAgreeWithAFarHorizonArcsAfterOpening) { tUnboundedOracle(true); }

// A cycle of zero length through two present intervals becomes positive
// when a narrowing raises one length minimum on the open model: the model
// must end in a conflict, whatever the maxima.
TEST(STemporalOracleTest, LengthRaisedOnAZeroCycleConflicts) {
  for (const std::int64_t horizon : {std::int64_t{1000}, kSPlusInf}) {
    SCOPED_TRACE("horizon " + std::to_string(horizon));
    SModel model;
    SIntervalVar* x = model.createIntervalVar(false, 0, horizon, 0, horizon, 1, kSPlusInf);
    SIntervalVar* y = model.createIntervalVar(false, 0, horizon, 0, horizon, 1, kSPlusInf);
    model.addPrecedenceArc(x->endNode, 0, y->startNode, false);
    model.addPrecedenceArc(y->endNode, -2, x->startNode, false);
    tOracleOpen(model);
    ASSERT_EQ(model.conflict, nullptr);
    x->setLengthMin(2);
    EXPECT_NE(model.conflict, nullptr);
    EXPECT_LT(model.propagationSteps, 100000u);
  }
}

// A positive cycle through two present intervals (y.start -> y.end -> x.start
// -> y.start gains 12), posted before opening: the first full propagation
// must find it, whatever the maxima.
TEST(STemporalOracleTest, PositiveCycleConflictsAtOpening) {
  for (const std::int64_t horizon : {std::int64_t{1000}, kSPlusInf}) {
    SCOPED_TRACE("horizon " + std::to_string(horizon));
    SModel model;
    SIntervalVar* x = model.createIntervalVar(false, 8, horizon, 20, horizon, 1, kSPlusInf);
    SIntervalVar* y = model.createIntervalVar(false, 1, horizon, 18, horizon, 2, kSPlusInf);
    model.addPrecedenceArc(y->endNode, 8, x->startNode, false);
    model.addPrecedenceArc(x->startNode, 2, y->startNode, false);
    const bool opened = stest::openNetworks(model);
    EXPECT_FALSE(opened);
    EXPECT_NE(model.conflict, nullptr);
  }
}

}  // namespace temporal_oracle_test
}  // namespace vorlan
