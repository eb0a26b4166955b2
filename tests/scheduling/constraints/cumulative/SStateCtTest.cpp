#include "scheduling/constraints/cumulative/SStateCt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "scheduling/constraints/SConstantMatrix.h"
#include "scheduling/constraints/SConstants.h"
#include "scheduling/constraints/intervals/SWithinCts.h"
#include "scheduling/constraints/SConstantIntervalSet.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {
namespace sstate_test {

struct Item {
  bool optional = false;
  std::int64_t sMin = 0, sMax = 0, length = 1;
  std::int64_t stateLo = 0, stateHi = 0;
  // An enumerated state without these values of [stateLo, stateHi].
  bool enumerated = false;
  std::vector<std::int64_t> holes;

  bool hasState(std::int64_t v) const {
    return v >= stateLo && v <= stateHi && std::find(holes.begin(), holes.end(), v) == holes.end();
  }
};

struct Instance {
  std::vector<Item> items;
  std::vector<std::vector<std::int64_t>> matrix;  // empty: no matrix
  std::vector<std::int64_t> calendar;             // empty: none; the values over [0, size)

  std::string describe() const {
    std::ostringstream out;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const Item& t = items[i];
      out << "a" << i << (t.optional ? " opt" : "") << " s[" << t.sMin << "," << t.sMax << "] l " << t.length
          << " state[" << t.stateLo << "," << t.stateHi << "]";
      if (t.enumerated) {
        out << " enum";
        for (std::int64_t h : t.holes) out << " -" << h;
      }
      out << "; ";
    }
    if (!matrix.empty()) {
      out << "M ";
      for (const auto& row : matrix) {
        for (std::int64_t v : row) out << v << " ";
        out << "| ";
      }
    }
    return out.str();
  }
};

struct Value {
  bool present = false;
  std::int64_t start = 0;
  std::int64_t state = 0;
};

bool compatible(const Instance& inst, std::size_t i, const Value& a, std::size_t j, const Value& b) {
  if (!a.present || !b.present || a.state == b.state) return true;
  const std::int64_t ea = a.start + inst.items[i].length;
  const std::int64_t eb = b.start + inst.items[j].length;
  const std::int64_t gab = inst.matrix.empty() ? 0 : inst.matrix[a.state][b.state];
  const std::int64_t gba = inst.matrix.empty() ? 0 : inst.matrix[b.state][a.state];
  if (!inst.calendar.empty()) {
    // The gap is counted as calendar work (0 outside the calendar).
    const auto work = [&inst](std::int64_t from, std::int64_t to) {
      std::int64_t w = 0;
      for (std::int64_t t = std::max<std::int64_t>(from, 0); t < to && t < static_cast<std::int64_t>(inst.calendar.size());
           ++t)
        w += inst.calendar[static_cast<std::size_t>(t)];
      return w;
    };
    return (ea <= b.start && work(ea, b.start) >= gab) || (eb <= a.start && work(eb, a.start) >= gba);
  }
  return ea + gab <= b.start || eb + gba <= a.start;
}

SConstantFunction* calendarOf(SModel& m, const std::vector<std::int64_t>& values) {
  SStepFunction f;
  for (std::size_t t = 0; t < values.size(); ++t) {
    if (t == 0 || values[t] != values[t - 1]) f.breakpoints.emplace_back(static_cast<std::int64_t>(t), values[t]);
  }
  f.breakpoints.emplace_back(static_cast<std::int64_t>(values.size()), 0);
  return m.create<SConstantFunction>(f);
}

// Every solution, by backtracking.
void enumerate(const Instance& inst, std::vector<Value>& current, std::vector<std::vector<Value>>& out) {
  const std::size_t k = current.size();
  if (k == inst.items.size()) {
    out.push_back(current);
    return;
  }
  const Item& t = inst.items[k];
  std::vector<Value> options;
  if (t.optional) options.push_back(Value{});
  for (std::int64_t s = t.sMin; s <= t.sMax; ++s) {
    for (std::int64_t v = t.stateLo; v <= t.stateHi; ++v) {
      if (t.hasState(v)) options.push_back(Value{true, s, v});
    }
  }
  for (const Value& v : options) {
    bool ok = true;
    for (std::size_t j = 0; j < k && ok; ++j) ok = compatible(inst, k, v, j, current[j]);
    if (!ok) continue;
    current.push_back(v);
    enumerate(inst, current, out);
    current.pop_back();
  }
}

struct Built {
  SModel model;
  std::vector<SIntervalVar*> intervals;
  std::vector<SIntegerVar*> states;
};

void build(const Instance& inst, Built& b) {
  SModel& m = b.model;
  for (const Item& t : inst.items) {
    b.intervals.push_back(m.createIntervalVar(t.optional, t.sMin, t.sMax, t.sMin + t.length, t.sMax + t.length,
                                              t.length, t.length));
    if (t.enumerated) {
      SIntegerEnumVar* v = m.createEnumVar(false, t.stateLo, t.stateHi);
      for (std::int64_t h : t.holes) v->removeValue(h);
      b.states.push_back(v);
    } else {
      b.states.push_back(m.createIntegerVar(false, t.stateLo, t.stateHi));
    }
  }
  SConstantMatrix* matrix = inst.matrix.empty() ? nullptr : m.create<SConstantMatrix>(inst.matrix);
  m.postState(b.intervals, b.states, matrix, inst.calendar.empty() ? nullptr : calendarOf(m, inst.calendar));
  m.close();
}

bool holdsValue(const SIntegerVar* s, std::int64_t v) {
  if (const auto* e = dynamic_cast<const SIntegerEnumVar*>(s)) return e->domain().contains(v);
  return v >= s->getMin() && v <= s->getMax();
}

// The pairwise rules over present entries with fixed, different states (no
// calendar): once the propagation is over, an order that cannot hold has
// forced the other one on both intervals. Empty when it holds, else the
// pair that still deduces something.
std::string unfinishedPair(const Instance& inst, const Built& b) {
  for (std::size_t i = 0; i < b.intervals.size(); ++i) {
    for (std::size_t j = 0; j < b.intervals.size(); ++j) {
      const SIntervalVar* x = b.intervals[i];
      const SIntervalVar* y = b.intervals[j];
      if (i == j || !x->isPresent() || !y->isPresent() || !b.states[i]->isFixed() || !b.states[j]->isFixed()) continue;
      const std::int64_t si = b.states[i]->getMin();
      const std::int64_t sj = b.states[j]->getMin();
      if (si == sj) continue;
      const std::int64_t tij = inst.matrix.empty() ? 0 : inst.matrix[si][sj];
      const std::int64_t tji = inst.matrix.empty() ? 0 : inst.matrix[sj][si];
      const SIntervalDomain& di = x->domain;
      const SIntervalDomain& dj = y->domain;
      // j cannot follow i, so j precedes i.
      if (dj.startMax < di.endMin + tij && (dj.endMax > di.startMax - tji || di.startMin < dj.endMin + tji)) {
        return "a" + std::to_string(j) + " before a" + std::to_string(i) + " is not forced";
      }
    }
  }
  return "";
}

}  // namespace sstate_test

namespace st = sstate_test;

TEST(SStateCtTest, PostsBuildTheirClassesWithoutRefusal) {
  struct Case {
    const char* name;
    int pairs;
    bool withMatrix;
    bool built;
  };
  for (const Case c : {Case{"two pairs", 2, false, true}, Case{"three pairs and a matrix", 3, true, true},
                       Case{"one pair", 1, false, false}}) {
    SCOPED_TRACE(c.name);
    SModel m;
    std::vector<SIntervalVar*> as;
    std::vector<SIntegerVar*> vs;
    for (int k = 0; k < c.pairs; ++k) {
      as.push_back(m.createIntervalVar(true, 0, 10, 0, 20, 1, 5));
      vs.push_back(m.createIntegerVar(false, 0, 2));
    }
    // An absent pair is never kept.
    as.push_back(m.absentInterval);
    vs.push_back(m.createIntegerVar(false, 0, 2));
    SConstantMatrix* matrix = c.withMatrix ? m.create<SConstantMatrix>(std::vector<std::vector<std::int64_t>>{
                                                 {0, 1, 2}, {1, 0, 1}, {2, 1, 0}})
                                           : nullptr;
    EXPECT_NO_THROW(m.postState(as, vs, matrix, nullptr));
    ASSERT_EQ(m.states.size(), c.built ? 1u : 0u);
    if (!c.built) continue;
    auto* ct = dynamic_cast<SStateCt*>(m.states[0]);
    ASSERT_NE(ct, nullptr);
    EXPECT_EQ(m.constraints.back(), ct);
    EXPECT_EQ(ct->classCode(), 27);
    EXPECT_EQ(ct->entries.size(), static_cast<std::size_t>(c.pairs));
    EXPECT_EQ(ct->stateLo, 0);
    EXPECT_EQ(ct->stateHi, 2);
    const std::string text = ct->print(true);
    EXPECT_NE(text.find("state([" + as[0]->print(false) + ":" + vs[0]->print(false)), std::string::npos);
    m.close();
    EXPECT_EQ(m.conflict, nullptr);
  }
  SModel m;
  SIntegerVar* x = m.createIntegerVar(false, 0, 9);
  EXPECT_NO_THROW(m.postWithin(x, m.create<SConstantIntervalSet>(std::vector<std::pair<std::int64_t, std::int64_t>>{{2, 4}})));
  EXPECT_NE(dynamic_cast<SIntegerWithinCt*>(m.constraints.back()), nullptr);
}

TEST(SStateCtTest, SameStateOverlapsDifferentStatesAreApart) {
  for (const bool same : {true, false}) {
    SCOPED_TRACE(same ? "same state" : "different states");
    SModel m;
    SIntervalVar* a = m.createIntervalVar(false, 0, 0, 10, 10, 10, 10);
    SIntervalVar* b = m.createIntervalVar(false, 5, 30, 10, 35, 5, 5);
    m.postState({a, b}, {m.getIntegerConstant(1), m.getIntegerConstant(same ? 1 : 2)}, nullptr, nullptr);
    m.close();
    ASSERT_EQ(m.conflict, nullptr);
    EXPECT_EQ(b->domain.startMin, same ? 5 : 10);
  }
  // Two fixed overlapping intervals in different states conflict.
  SModel m;
  SIntervalVar* a = m.createIntervalVar(false, 0, 0, 10, 10, 10, 10);
  SIntervalVar* b = m.createIntervalVar(false, 5, 5, 10, 10, 5, 5);
  m.postState({a, b}, {m.getIntegerConstant(0), m.getIntegerConstant(1)}, nullptr, nullptr);
  m.close();
  EXPECT_NE(m.conflict, nullptr);
}

TEST(SStateCtTest, MatrixGapsAndOptionalPartners) {
  SModel m;
  auto* matrix = m.create<SConstantMatrix>(std::vector<std::vector<std::int64_t>>{{0, 4}, {7, 0}});
  SIntervalVar* a = m.createIntervalVar(false, 0, 0, 10, 10, 10, 10);
  SIntervalVar* b = m.createIntervalVar(false, 5, 40, 8, 43, 3, 3);
  SIntervalVar* c = m.createIntervalVar(true, 2, 40, 5, 43, 3, 3);
  m.postState({a, b, c}, {m.getIntegerConstant(0), m.getIntegerConstant(1), m.getIntegerConstant(1)}, matrix, nullptr);
  m.close();
  ASSERT_EQ(m.conflict, nullptr);
  EXPECT_EQ(b->domain.startMin, 14);  // a ends at 10, then the 0 -> 1 transition of 4
  EXPECT_EQ(c->domain.startMin, 14);  // the optional partner is bound by the present one
  EXPECT_FALSE(c->isAbsent());
  // A present interval is not pushed by an optional partner.
  SModel n;
  SIntervalVar* p = n.createIntervalVar(true, 0, 0, 10, 10, 10, 10);
  SIntervalVar* q = n.createIntervalVar(false, 5, 40, 8, 43, 3, 3);
  n.postState({p, q}, {n.getIntegerConstant(0), n.getIntegerConstant(1)}, nullptr, nullptr);
  n.close();
  ASSERT_EQ(n.conflict, nullptr);
  EXPECT_EQ(q->domain.startMin, 5);
}

// With a calendar, a transition is work of the calendar: the follower
// starts once enough open time has passed after the first ends, and the
// first ends early enough to leave that much before the follower starts.
TEST(SStateCtTest, CalendarGapsCountOpenTime) {
  // Closed over [10, 14) and [20, 22), open elsewhere up to 40.
  std::vector<std::int64_t> open(40, 1);
  for (int t = 10; t < 14; ++t) open[static_cast<std::size_t>(t)] = 0;
  for (int t = 20; t < 22; ++t) open[static_cast<std::size_t>(t)] = 0;
  struct Case {
    const char* name;
    std::int64_t gap;
    std::int64_t followerStartMin;  // a fixed on [0, 10), b after it
    std::int64_t firstEndMax;       // b fixed to start at 24, a before it
  };
  const Case cases[] = {
      {"no gap", 0, 10, 24},
      {"a gap of 2", 2, 16, 22},  // 14, 15 open after 10; 23, 22 open before 24
      {"a gap of 7", 7, 23, 15},  // 14..19 and 22 after 10; 23, 22 and 19..15 before 24
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SModel m;
    auto* matrix = m.create<SConstantMatrix>(std::vector<std::vector<std::int64_t>>{{0, c.gap}, {c.gap, 0}});
    SIntervalVar* a = m.createIntervalVar(false, 0, 0, 10, 10, 10, 10);
    SIntervalVar* b = m.createIntervalVar(false, 5, 36, 9, 40, 4, 4);
    m.postState({a, b}, {m.getIntegerConstant(0), m.getIntegerConstant(1)}, matrix, st::calendarOf(m, open));
    m.close();
    ASSERT_EQ(m.conflict, nullptr);
    EXPECT_EQ(b->domain.startMin, c.followerStartMin);
    SModel n;
    auto* matrix2 = n.create<SConstantMatrix>(std::vector<std::vector<std::int64_t>>{{0, c.gap}, {c.gap, 0}});
    // p cannot follow q, which ends at 30.
    SIntervalVar* p = n.createIntervalVar(false, 0, 22, 3, 25, 3, 3);
    SIntervalVar* q = n.createIntervalVar(false, 24, 24, 30, 30, 6, 6);
    n.postState({p, q}, {n.getIntegerConstant(0), n.getIntegerConstant(1)}, matrix2, st::calendarOf(n, open));
    n.close();
    ASSERT_EQ(n.conflict, nullptr);
    EXPECT_EQ(p->domain.endMax, c.firstEndMax);
  }
  // Not enough open time left after the first: no order fits.
  SModel m;
  auto* matrix = m.create<SConstantMatrix>(std::vector<std::vector<std::int64_t>>{{0, 30}, {30, 0}});
  SIntervalVar* a = m.createIntervalVar(false, 0, 0, 10, 10, 10, 10);
  SIntervalVar* b = m.createIntervalVar(false, 10, 36, 14, 40, 4, 4);
  m.postState({a, b}, {m.getIntegerConstant(0), m.getIntegerConstant(1)}, matrix, st::calendarOf(m, open));
  m.close();
  EXPECT_NE(m.conflict, nullptr);
  // A negative calendar is refused.
  SModel bad;
  SIntervalVar* x = bad.createIntervalVar(false, 0, 5, 1, 6, 1, 1);
  SIntervalVar* y = bad.createIntervalVar(false, 0, 5, 1, 6, 1, 1);
  EXPECT_THROW(bad.postState({x, y}, {bad.getIntegerConstant(0), bad.getIntegerConstant(1)}, nullptr,
                             st::calendarOf(bad, {1, -1, 1})),
               SError);
}

TEST(SStateCtTest, StateValuesThatCannotBeSequencedAreRemoved) {
  SModel m;
  // Both intervals are present and overlap whatever their starts: they
  // must share a state.
  SIntervalVar* a = m.createIntervalVar(false, 0, 2, 6, 8, 6, 6);
  SIntervalVar* b = m.createIntervalVar(false, 1, 3, 5, 7, 4, 4);
  SIntegerVar* sa = m.createIntegerVar(false, 0, 3);
  SIntegerVar* sb = m.createIntegerVar(false, 2, 5);
  m.postState({a, b}, {sa, sb}, nullptr, nullptr);
  m.close();
  ASSERT_EQ(m.conflict, nullptr);
  EXPECT_EQ(sa->getMin(), 2);
  EXPECT_EQ(sa->getMax(), 3);
  EXPECT_EQ(sb->getMin(), 2);
  EXPECT_EQ(sb->getMax(), 3);
}

// Enumerated states are narrowed value by value: two intervals that must
// overlap keep only the values both states hold, a hole included, and a
// value every partner value separates by too long a transition is removed.
TEST(SStateCtTest, EnumeratedStatesLoseValuesOneByOne) {
  SModel m;
  SIntervalVar* a = m.createIntervalVar(false, 0, 0, 10, 10, 10, 10);
  SIntervalVar* b = m.createIntervalVar(false, 5, 5, 8, 8, 3, 3);
  SIntegerEnumVar* sa = m.createEnumVar(false, 0, 3);
  sa->removeValue(2);
  SIntegerEnumVar* sb = m.createEnumVar(false, 1, 3);
  m.postState({a, b}, {sa, sb}, nullptr, nullptr);
  m.close();
  ASSERT_EQ(m.conflict, nullptr);
  EXPECT_EQ(sa->domain().values(), (std::vector<std::int64_t>{1, 3}));
  EXPECT_EQ(sb->domain().values(), (std::vector<std::int64_t>{1, 3}));
  // With a matrix: p is fixed in state 0 on [0, 10), q starts in [11, 12].
  // State 2 needs a transition of 5 from 0 and 1 needs 1: q keeps {0, 1, 3},
  // 3 being reachable in 2.
  SModel n;
  auto* matrix = n.create<SConstantMatrix>(
      std::vector<std::vector<std::int64_t>>{{0, 1, 5, 2}, {1, 0, 1, 1}, {5, 1, 0, 1}, {2, 1, 1, 0}});
  SIntervalVar* p = n.createIntervalVar(false, 0, 0, 10, 10, 10, 10);
  SIntervalVar* q = n.createIntervalVar(false, 11, 12, 13, 14, 2, 2);
  SIntegerEnumVar* sq = n.createEnumVar(false, 0, 3);
  n.postState({p, q}, {n.getIntegerConstant(0), sq}, matrix, nullptr);
  n.close();
  ASSERT_EQ(n.conflict, nullptr);
  EXPECT_EQ(sq->domain().values(), (std::vector<std::int64_t>{0, 1, 3}));
}

TEST(SStateCtTest, GapsNearTheInfinitiesSaturate) {
  const std::int64_t huge = kSPlusInf - 3;
  SModel m;
  auto* matrix = m.create<SConstantMatrix>(std::vector<std::vector<std::int64_t>>{{0, huge}, {huge, 0}});
  SIntervalVar* a = m.createIntervalVar(false, 0, 0, 5, 5, 5, 5);
  SIntervalVar* b = m.createIntervalVar(false, 2, kSPlusInf, 2, kSPlusInf, 0, kSPlusInf);
  m.postState({a, b}, {m.getIntegerConstant(0), m.getIntegerConstant(1)}, matrix, nullptr);
  m.close();
  // b cannot end before a starts (that needs -oo), so it follows a by the
  // huge gap, which saturates instead of wrapping to a negative start.
  if (m.conflict == nullptr) {
    EXPECT_GE(b->domain.startMin, 5);
  }
  SModel n;
  auto* m2 = n.create<SConstantMatrix>(std::vector<std::vector<std::int64_t>>{{0, huge}, {huge, 0}});
  SIntervalVar* p = n.createIntervalVar(false, kSMinusInf + 1, kSPlusInf, kSMinusInf + 1, kSPlusInf, 0, 4);
  SIntervalVar* q = n.createIntervalVar(false, kSMinusInf + 1, kSPlusInf, kSMinusInf + 1, kSPlusInf, 0, 4);
  n.postState({p, q}, {n.getIntegerConstant(0), n.getIntegerConstant(1)}, m2, nullptr);
  n.close();
  ASSERT_EQ(n.conflict, nullptr);
  EXPECT_LE(p->domain.startMin, p->domain.startMax);
  EXPECT_LE(q->domain.startMin, q->domain.startMax);
}

TEST(SStateCtTest, PullFixesTheStateThatStartsEarliest) {
  struct Case {
    std::int64_t fixedState;
    std::int64_t chosen;
    std::int64_t startMin;
  };
  // a (fixed, ends at 10) and b with state 0 or 1; M[1][0] = 3, M[0][1] = 5.
  for (const Case c : {Case{0, 0, 0}, Case{1, 1, 0}}) {
    SModel m;
    auto* matrix = m.create<SConstantMatrix>(std::vector<std::vector<std::int64_t>>{{0, 5}, {3, 0}});
    SIntervalVar* a = m.createIntervalVar(false, 0, 0, 10, 10, 10, 10);
    SIntervalVar* b = m.createIntervalVar(false, 0, 50, 2, 52, 2, 2);
    SIntegerVar* sb = m.createIntegerVar(false, 0, 1);
    m.postState({a, b}, {m.getIntegerConstant(c.fixedState), sb}, matrix, nullptr);
    auto* ct = static_cast<SStateCt*>(m.states[0]);
    m.close();
    ASSERT_EQ(m.conflict, nullptr);
    ct->pull(1);
    EXPECT_EQ(sb->getMin(), c.chosen);
    EXPECT_EQ(sb->getMax(), c.chosen);
    EXPECT_EQ(b->domain.startMin, c.startMin);
  }
  // Both values behind a: the one with the smaller transition wins.
  SModel m;
  auto* matrix = m.create<SConstantMatrix>(std::vector<std::vector<std::int64_t>>{{0, 5, 2}, {0, 0, 0}, {0, 0, 0}});
  SIntervalVar* a = m.createIntervalVar(false, 0, 0, 10, 10, 10, 10);
  SIntervalVar* b = m.createIntervalVar(false, 0, 50, 2, 52, 2, 2);
  SIntegerVar* sb = m.createIntegerVar(false, 1, 2);
  m.postState({a, b}, {m.getIntegerConstant(0), sb}, matrix, nullptr);
  auto* ct = static_cast<SStateCt*>(m.states[0]);
  m.close();
  ASSERT_EQ(m.conflict, nullptr);
  ct->pull(1);
  EXPECT_EQ(sb->getMin(), 2);
  EXPECT_EQ(b->domain.startMin, 12);
}

// The oracle: random states and gaps over five intervals. Every value of
// every solution stays in the engine's domains, and a model with a
// solution raises no conflict.
TEST(SStateCtTest, PropagationIsSoundAgainstEnumeration) {
  std::mt19937 rng(1313);
  for (int round = 0; round < 400; ++round) {
    st::Instance inst;
    const int states = std::uniform_int_distribution<int>(2, round % 5 >= 3 ? 4 : 3)(rng);
    for (int k = 0; k < 5; ++k) {
      st::Item t;
      t.optional = std::uniform_int_distribution<int>(0, 3)(rng) == 0;
      t.sMin = std::uniform_int_distribution<int>(0, 6)(rng);
      t.sMax = t.sMin + std::uniform_int_distribution<int>(0, 5)(rng);
      t.length = std::uniform_int_distribution<int>(1, 3)(rng);
      t.stateLo = std::uniform_int_distribution<int>(0, states - 1)(rng);
      t.stateHi = round % 2 == 0 ? t.stateLo : std::min(states - 1, static_cast<int>(t.stateLo) + 1);
      // Every fifth round from the third on: enumerated states over every
      // value, with a hole inside when there are more than two.
      if (round % 5 >= 3) {
        t.enumerated = true;
        t.stateLo = 0;
        t.stateHi = states - 1;
        if (states > 2) t.holes.push_back(std::uniform_int_distribution<int>(1, states - 2)(rng));
      }
      inst.items.push_back(t);
    }
    if (round % 3 != 0) {
      inst.matrix.assign(states, std::vector<std::int64_t>(states, 0));
      for (int i = 0; i < states; ++i) {
        for (int j = 0; j < states; ++j) inst.matrix[i][j] = i == j ? 0 : std::uniform_int_distribution<int>(0, 3)(rng);
      }
    }
    // Every fourth round with a matrix counts its gaps on a calendar.
    if (round % 4 == 1) {
      for (int t = 0; t < 16; ++t) inst.calendar.push_back(std::uniform_int_distribution<int>(0, 2)(rng) == 0 ? 0 : 1);
    }
    std::string calendarText;
    for (const std::int64_t v : inst.calendar) calendarText += std::to_string(v);
    SCOPED_TRACE("round " + std::to_string(round) + ": " + inst.describe() + " calendar " + calendarText);
    std::vector<std::vector<st::Value>> solutions;
    std::vector<st::Value> current;
    st::enumerate(inst, current, solutions);
    st::Built b;
    st::build(inst, b);
    // Then narrowings: a start minimum raised, or a state fixed, keeping the
    // solutions that agree with them.
    for (int step = 0; step < 3; ++step) {
      if (solutions.empty()) break;  // the engine may or may not see it
      ASSERT_EQ(b.model.conflict, nullptr) << solutions.size() << " solutions, step " << step;
      for (const auto& sol : solutions) {
        for (std::size_t k = 0; k < sol.size(); ++k) {
          const SIntervalVar* a = b.intervals[k];
          if (!sol[k].present) {
            ASSERT_FALSE(a->isPresent()) << "a" << k << " absent in a solution";
            continue;
          }
          ASSERT_FALSE(a->isAbsent()) << "a" << k;
          ASSERT_GE(sol[k].start, a->domain.startMin) << "a" << k;
          ASSERT_LE(sol[k].start, a->domain.startMax) << "a" << k;
          ASSERT_TRUE(st::holdsValue(b.states[k], sol[k].state)) << "state " << k << " value " << sol[k].state;
        }
      }
      if (inst.calendar.empty()) {
        const std::string unfinished = st::unfinishedPair(inst, b);
        ASSERT_TRUE(unfinished.empty()) << unfinished << " at step " << step;
      }
      // Narrow along one solution so that some stay.
      const std::vector<st::Value>& keep = solutions[rng() % solutions.size()];
      const std::size_t k = rng() % keep.size();
      if (!keep[k].present) {
        b.intervals[k]->setAbsent();
      } else if (step % 2 == 0) {
        b.intervals[k]->setPresent();
        b.intervals[k]->setStartMin(keep[k].start);
      } else {
        b.states[k]->setRange(keep[k].state, keep[k].state);
      }
      SCOPED_TRACE("narrowed a" + std::to_string(k) + " along a solution at step " + std::to_string(step));
      std::vector<std::vector<st::Value>> kept;
      for (const auto& sol : solutions) {
        const bool agrees = !keep[k].present ? !sol[k].present
                            : step % 2 == 0  ? sol[k].present && sol[k].start >= keep[k].start
                                             : !sol[k].present || sol[k].state == keep[k].state;
        if (agrees) kept.push_back(sol);
      }
      solutions = kept;
    }
  }
}

}  // namespace vorlan
