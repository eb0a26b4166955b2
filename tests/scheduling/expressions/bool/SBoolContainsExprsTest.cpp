// Membership booleans: an integer among the values of a constant array (the
// range and the enumerated flavours) and an element in a set or list. The
// documented cases, the texts, the factory answers, and brute-force oracles
// on small random instances: every assignment that remains possible stays,
// each flavour keeps exactly the supported values (the bounds of them for a
// range operand), and a model restored after a narrowing propagates as a
// fresh one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SSetVar.h"
#include "scheduling/engine/STestModel.h"
#include "scheduling/expressions/bool/SBoolContainsExprs.h"

namespace vorlan {
namespace sboolcontainstest {

// Joins the values for trace messages: 3 and 5 give "(3, 5)", and an empty list gives "()".
std::string valuesText(const std::vector<std::int64_t>& values) {
  std::string text = "(";
  for (std::size_t i = 0; i < values.size(); ++i) text += (i > 0 ? ", " : "") + std::to_string(values[i]);
  return text + ")";
}

// The operand of a membership: an enumerated or a range variable.
SIntegerVar* makeOperand(SModel& m, bool enumerated, bool optional, std::int64_t lo, std::int64_t hi) {
  // Both creators return pointers to different classes; returning the common base lets one test
  // body drive either flavour. Code that later needs value removal has to cast back, and may do so
  // only when enumerated was true.
  if (enumerated) return m.createEnumVar(optional, lo, hi);
  return m.createIntegerVar(optional, lo, hi);
}

// The values x can still take (the range for a range variable).
std::vector<std::int64_t> valuesOf(const SIntegerVar* x) {
  // The kind check is what makes the downcast valid. A range variable has no value set, so the
  // loop below lists every integer between its bounds, which is affordable because the tests keep
  // their ranges small.
  if (x->kind() == SIntegerKind::Enumerated) return static_cast<const SIntegerEnumVar*>(x)->domain().values();
  std::vector<std::int64_t> values;
  for (std::int64_t v = x->getMin(); v <= x->getMax(); ++v) values.push_back(v);
  return values;
}

// One membership, built and closed in a single step. The pointers x and b come from m, so they are
// to be used only while the struct is alive.
struct ArrayCase {
  SModel m;
  SIntegerVar* x = nullptr;
  SIntegerVar* b = nullptr;
  bool closed = false;
  ArrayCase(const std::vector<std::int64_t>& values, bool enumerated, bool optional, std::int64_t lo, std::int64_t hi) {
    x = makeOperand(m, enumerated, optional, lo, hi);
    b = m.createArrayContains(m.createConstantArray(values), x);
    // The outcome is stored because a gtest ASSERT cannot be used in a constructor; each test
    // asserts closed before it reads x or b.
    closed = stest::postExpressions(m);
  }
};

}  // namespace sboolcontainstest

using sboolcontainstest::ArrayCase;

// --- the array form: documented cases ---------------------------------------------

TEST(SBoolCstArrayContainsIntegerExpr, DecidesFromTheOperandRange) {
  struct Row {
    std::vector<std::int64_t> values;
    std::int64_t lo, hi;
    int expected;  // 1 true, 0 false, -1 undecided
  };
  // With values 3, 5, 4, 9, the range [3, 5] is fully covered and gives true, while [3, 6] adds
  // the uncovered 6 and stays open. Values 1 and 5 surround [2, 4] without touching it, so the
  // answer is false although the ranges overlap. An empty array gives false for any operand.
  const std::vector<Row> rows = {
      {{3, 5, 4, 9}, 3, 5, 1}, {{3, 5, 4, 9}, 3, 6, -1}, {{1, 5}, 2, 4, 0}, {{}, 0, 3, 0}, {{7}, 7, 7, 1}, {{7, 8}, 2, 2, 0},
  };
  for (const auto& row : rows) {
    // The enumerated operand starts with every value between lo and hi, so both flavours must give
    // the same answer on each row.
    for (bool enumerated : {false, true}) {
      SCOPED_TRACE(sboolcontainstest::valuesText(row.values) + " x in [" + std::to_string(row.lo) + ", " +
                   std::to_string(row.hi) + "]" + (enumerated ? " enumerated" : " range"));
      ArrayCase c(row.values, enumerated, false, row.lo, row.hi);
      ASSERT_TRUE(c.closed);
      // The operand was created as present, so the result must be present too, even on the
      // undecided row.
      ASSERT_TRUE(c.b->isPresent());
      if (row.expected == -1) {
        EXPECT_EQ(c.b->getMin(), 0);
        EXPECT_EQ(c.b->getMax(), 1);
      } else {
        EXPECT_EQ(c.b->getMin(), row.expected);
        EXPECT_EQ(c.b->getMax(), row.expected);
      }
    }
  }
}

TEST(SBoolCstArrayContainsIntegerExpr, FalseResultMovesTheBoundsPastCoveredRuns) {
  // Once the result is false, x may not start on 3, 4 or 5, so its minimum jumps over the whole
  // run to 6. The 9 stays inside [6, 12] because a range cannot hold a hole, and 12 is not in the
  // array, so the maximum does not move.
  ArrayCase up({3, 4, 5, 9}, false, false, 3, 12);
  ASSERT_TRUE(up.closed);
  up.b->setMax(0);
  EXPECT_EQ(up.m.conflict, nullptr);
  EXPECT_EQ(up.x->getMin(), 6);
  EXPECT_EQ(up.x->getMax(), 12);

  // The mirror case: the maximum 9 is in the array and drops to 8, which is not. The minimum 0 is
  // not in the array and stays, and the covered run 3 to 5 lies strictly inside the range.
  ArrayCase down({3, 4, 5, 9}, false, false, 0, 9);
  ASSERT_TRUE(down.closed);
  down.b->setMax(0);
  EXPECT_EQ(down.m.conflict, nullptr);
  EXPECT_EQ(down.x->getMin(), 0);
  EXPECT_EQ(down.x->getMax(), 8);

  // Every value of x is in the array: an optional x becomes absent, a
  // present one fails.
  ArrayCase optional({3, 4, 5}, false, true, 3, 5);
  ASSERT_TRUE(optional.closed);
  // The result can only be 1 here, so asking for 0 leaves it no value. With its presence still
  // open that means absent rather than a conflict, and x has to follow.
  optional.b->setMax(0);
  EXPECT_EQ(optional.m.conflict, nullptr);
  EXPECT_TRUE(optional.x->isAbsent());
  EXPECT_TRUE(optional.b->isAbsent());

  ArrayCase present({3, 4, 5}, false, false, 3, 5);
  // The result is decided true at closing; asking false is a conflict.
  ASSERT_TRUE(present.closed);
  present.b->setMax(0);
  EXPECT_NE(present.m.conflict, nullptr);
}

TEST(SBoolCstArrayContainsIntegerExpr, TrueResultKeepsTheArrayValuesOfAnEnumeratedOperand) {
  SModel m;
  // This variable starts with open presence, so the last expectation checks that filtering its
  // values did not make it absent.
  SIntegerEnumVar* x = m.createEnumVarFromValues(SEnumDomain(std::vector<std::int64_t>{1, 4, 7, 12}));
  SIntegerVar* b = m.createArrayContains(m.createConstantArray({4, 12, 20}), x);
  ASSERT_TRUE(stest::postExpressions(m));
  // A true result intersects the two sets: 1 and 7 leave x, 4 and 12 stay, and 20 plays no part
  // because x never had it. A range operand could have kept no more than the bounds 4 and 12.
  b->setMin(1);
  EXPECT_EQ(m.conflict, nullptr);
  EXPECT_EQ(x->domain().values(), (std::vector<std::int64_t>{4, 12}));
  EXPECT_FALSE(x->isAbsent());
}

TEST(SBoolCstArrayContainsIntegerExpr, FixedOperandDecidesAtAttach) {
  struct Row {
    std::vector<std::int64_t> values;
    std::int64_t v;
    int expected;
  };
  // The interesting rows are the near misses: in (1, 3) the value 2 lies between the array's ends
  // without being a member, so comparing with the smallest and largest array values would wrongly
  // give true.
  const std::vector<Row> rows = {{{3, 5, 4, 9}, 9, 1}, {{3, 5, 4, 9}, 2, 0}, {{2}, 2, 1}, {{5}, 2, 0}, {{1, 2}, 2, 1},
                                 {{1, 3}, 2, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(sboolcontainstest::valuesText(row.values) + " x = " + std::to_string(row.v));
    // Equal bounds make x fixed from the start, so the answer has to be there after closing
    // without a later change of x to trigger it.
    ArrayCase c(row.values, false, false, row.v, row.v);
    ASSERT_TRUE(c.closed);
    EXPECT_EQ(c.b->getMin(), row.expected);
    EXPECT_EQ(c.b->getMax(), row.expected);
  }
}

TEST(SBoolCstArrayContainsIntegerExpr, TextAndPresence) {
  SModel m;
  SIntegerVar* x = m.createIntegerVar(true, 0, 9);
  SConstantArray<long long>* a = m.createConstantArray({2, 4});
  SIntegerVar* b = m.createArrayContains(a, x);
  auto* e = static_cast<SBoolCstArrayContainsIntegerExpr*>(b->definingExpression());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->exprKind(), 24);
  // The operand is optional, so the result's presence stays open until one of them is decided.
  EXPECT_FALSE(b->isPresenceFixed());
  const std::string text = e->print(true);
  // The search covers just the part after the result, so the test does not depend on how the
  // expression and its result are numbered or padded.
  EXPECT_NE(text.find(" = contains(" + a->print(false) + ", " + x->print(false) + ")"), std::string::npos) << text;
  ASSERT_TRUE(stest::postExpressions(m));
  // Closing left both presences open; the absence of x must now reach the result by propagation.
  x->setAbsent();
  EXPECT_TRUE(b->isAbsent());
}

// --- the collection forms ---------------------------------------------------------------

TEST(SBoolCollectionContainsExp, ResultAndElementFollowEachOther) {
  // The same scenario runs once on a set and once on a list, with every step choosing its variable
  // by kind. The two collections share no base in this test, hence the repeated conditionals.
  for (int kind = 0; kind < 2; ++kind) {
    SCOPED_TRACE(kind == 0 ? "set" : "list");
    SModel m;
    SSetVar* s = m.createSetVar(4);
    SListVar* l = m.createListVar(4);
    SIntegerVar* b2 = kind == 0 ? m.createSetContains(s, 2) : m.createListContains(l, 2);
    SIntegerVar* b3 = kind == 0 ? m.createSetContains(s, 3) : m.createListContains(l, 3);
    ASSERT_NE(b2->definingExpression(), nullptr);
    EXPECT_EQ(static_cast<SExpr*>(b2->definingExpression())->exprKind(), kind == 0 ? 25 : 26);
    // Each of the two memberships counts as one user of the collection, already at creation and
    // before anything is posted.
    EXPECT_EQ(kind == 0 ? s->userCount : l->userCount, 2);
    EXPECT_TRUE(b2->isPresent());
    const std::string text = b2->definingExpression()->print(true);
    const std::string name = kind == 0 ? s->print(false) : l->print(false);
    EXPECT_NE(text.find(" = contains(" + name + ", 2)"), std::string::npos) << text;
    ASSERT_TRUE(stest::postExpressions(m));
    // A false result excludes the element; requiring one makes its result
    // true.
    b2->setMax(0);
    // The two steps test opposite directions: fixing b2 to false must exclude 2 from the
    // collection, while requiring 3 in the collection must raise b3 to true.
    kind == 0 ? s->require(3) : l->require(3);
    // The explicit run comes before the reads below, so both directions are checked on a fully
    // propagated model.
    m.propagate();
    EXPECT_EQ(m.conflict, nullptr);
    EXPECT_TRUE(kind == 0 ? s->isExcluded(2) : l->domain.isExcluded(2));
    EXPECT_EQ(b3->getMin(), 1);
  }
}

// --- oracles ----------------------------------------------------------------------------

namespace sboolcontainstest {

// A world: x absent (b absent), or x present with value v and b = [v in A].
struct World {
  // When this is false, the other two fields carry no meaning and are left at 0.
  bool present;
  std::int64_t v;
  int b;
};

// The narrowings a run applies after closing, each "when present".
struct Event {
  int kind;  // 0 x range, 1 remove a value, 2 b value, 3 x presence
  // For kind 0 they are the bounds p to q. For kind 1, p is the removed value and q is ignored.
  // For kinds 2 and 3, q is the yes or no answer and p is ignored.
  std::int64_t p, q;
};

// Writes each event as its three numbers, so a failing round can be replayed by hand: " [0 -2 3]"
// narrows x to [-2, 3].
std::string eventsText(const std::vector<Event>& events) {
  std::string text;
  for (const Event& e : events) {
    text += " [" + std::to_string(e.kind) + " " + std::to_string(e.p) + " " + std::to_string(e.q) + "]";
  }
  return text;
}

std::vector<Event> drawEvents(std::mt19937_64& rng, bool enumerated) {
  std::vector<Event> events;
  // Zero to two events, so some rounds check the state right after closing.
  const int count = static_cast<int>(rng() % 3);
  for (int i = 0; i < count; ++i) {
    Event e{static_cast<int>(rng() % 4), 0, 0};
    // Removing a value needs an enumerated variable, as applyEvent casts to it. The switch to a
    // range event must come before q is computed, because q depends on the final kind.
    if (e.kind == 1 && !enumerated) e.kind = 0;
    e.p = static_cast<std::int64_t>(rng() % 12) - 4;
    // For a range event q is p plus 0 to 7, so the requested interval is never empty by itself; it
    // can still miss the domain of x. For the other kinds q is 0 or 1.
    e.q = e.kind == 0 ? e.p + static_cast<std::int64_t>(rng() % 8) : static_cast<std::int64_t>(rng() % 2);
    events.push_back(e);
  }
  return events;
}

// Applies one narrowing to the real variables; allows states the same event as a filter on worlds,
// so a change to one must be mirrored in the other.
void applyEvent(SIntegerVar* x, SIntegerVar* b, const Event& e) {
  if (e.kind == 0) {
    x->setRange(e.p, e.q);
  } else if (e.kind == 1) {
    static_cast<SIntegerEnumVar*>(x)->removeValue(e.p);
  } else if (e.kind == 2) {
    e.q == 0 ? b->setMax(0) : b->setMin(1);
  } else {
    e.q == 0 ? x->setAbsent() : x->setPresent();
  }
}

bool allows(const World& w, const std::vector<Event>& events) {
  for (const Event& e : events) {
    // Presence is tested before the other kinds because it is the one kind that can rule out the
    // absent world.
    if (e.kind == 3 && w.present != (e.q == 1)) return false;
    // A narrowing of the values or of the result says nothing about an absent x. An optional x in
    // [0, 3] with the event range [9, 10] therefore keeps its absent world and loses all present
    // ones.
    if (!w.present) continue;
    if (e.kind == 0 && (w.v < e.p || w.v > e.q)) return false;
    if (e.kind == 1 && w.v == e.p) return false;
    if (e.kind == 2 && w.b != e.q) return false;
  }
  return true;
}

struct Instance {
  std::vector<std::int64_t> values;
  bool enumerated;
  bool optional;
  std::int64_t lo, hi;
  std::vector<std::int64_t> removed;  // values taken out of an enumerated x before closing
};

Instance drawInstance(std::mt19937_64& rng) {
  Instance in;
  const int n = static_cast<int>(rng() % 7);
  // Values run from -3 to 6, may repeat and are not sorted, and n may be 0, so the array code
  // meets duplicates, disorder and an empty array.
  for (int i = 0; i < n; ++i) in.values.push_back(static_cast<std::int64_t>(rng() % 10) - 3);
  in.enumerated = rng() % 2 == 0;
  in.optional = rng() % 2 == 0;
  // With lo from -4 to 5 and hi up to 7 above it, x can reach past the array's values on either
  // side or miss them altogether.
  in.lo = static_cast<std::int64_t>(rng() % 10) - 4;
  in.hi = in.lo + static_cast<std::int64_t>(rng() % 8);
  if (in.enumerated) {
    for (std::int64_t v = in.lo; v <= in.hi; ++v) {
      // About a quarter of the values go, ends included, and sometimes all of them, which leaves a
      // present x without any solution.
      if (rng() % 4 == 0) in.removed.push_back(v);
    }
  }
  return in;
}

std::string instanceText(const Instance& in) {
  return "A " + valuesText(in.values) + (in.enumerated ? " enumerated" : " range") +
         (in.optional ? " optional" : " present") + " x [" + std::to_string(in.lo) + ", " + std::to_string(in.hi) +
         "] removed " + valuesText(in.removed);
}

struct Built {
  SIntegerVar* x;
  SIntegerVar* b;
};

Built build(SModel& m, const Instance& in) {
  SIntegerVar* x = makeOperand(m, in.enumerated, in.optional, in.lo, in.hi);
  // The removals come before the membership is created, so it meets a domain that already has
  // holes. worldsOf relies on this and treats the removed values as never possible.
  for (std::int64_t v : in.removed) static_cast<SIntegerEnumVar*>(x)->removeValue(v);
  SIntegerVar* b = m.createArrayContains(m.createConstantArray(in.values), x);
  return {x, b};
}

// Lists every solution by brute force, without using the model. With A = (3, 5) and a present x in
// [3, 4], the worlds are x = 3 with b = 1 and x = 4 with b = 0.
std::vector<World> worldsOf(const Instance& in, const std::vector<Event>& events) {
  std::vector<World> worlds;
  if (in.optional && allows({false, 0, 0}, events)) worlds.push_back({false, 0, 0});
  const std::set<std::int64_t> removed(in.removed.begin(), in.removed.end());
  for (std::int64_t v = in.lo; v <= in.hi; ++v) {
    if (removed.count(v) != 0) continue;
    const World w{true, v, std::find(in.values.begin(), in.values.end(), v) != in.values.end() ? 1 : 0};
    if (allows(w, events)) worlds.push_back(w);
  }
  return worlds;
}

// The state of x and b, as text, for comparisons.
std::string stateText(const SModel& m, const Built& t) {
  // After a conflict the domains may be half narrowed, so two conflicting models compare as equal
  // whatever their variables hold. The values of an absent variable are left out for the same
  // reason.
  if (m.conflict != nullptr) return "conflict";
  std::string text = "x " + std::string(t.x->isPresent() ? "P" : t.x->isAbsent() ? "A" : "?");
  if (!t.x->isAbsent()) text += valuesText(valuesOf(t.x));
  text += " b " + std::string(t.b->isPresent() ? "P" : t.b->isAbsent() ? "A" : "?");
  if (!t.b->isAbsent()) text += "[" + std::to_string(t.b->getMin()) + ", " + std::to_string(t.b->getMax()) + "]";
  return text;
}

}  // namespace sboolcontainstest

TEST(SBoolCstArrayContainsIntegerExprOracle, KeepsExactlyTheSupportedAssignments) {
  using namespace sboolcontainstest;
  // A fixed seed makes each round repeatable, so the round number in the trace is enough to find a
  // failing case again.
  std::mt19937_64 rng(20270101);
  int solved = 0;
  for (int round = 0; round < 3000; ++round) {
    const Instance in = drawInstance(rng);
    const std::vector<Event> events = drawEvents(rng, in.enumerated);
    SCOPED_TRACE("round " + std::to_string(round) + ": " + instanceText(in) + " events" + eventsText(events));
    SModel m;
    const Built t = build(m, in);
    const bool closed = stest::postExpressions(m);
    for (const Event& e : events) {
      // Events after a conflict are skipped, yet worldsOf still receives the full list. That is
      // harmless, since further events can only remove worlds and the expected answer here is that
      // none are left.
      if (m.conflict == nullptr) applyEvent(t.x, t.b, e);
    }
    const std::vector<World> worlds = worldsOf(in, events);
    if (!closed || m.conflict != nullptr) {
      EXPECT_TRUE(worlds.empty()) << stateText(m, t);
      continue;
    }
    ASSERT_FALSE(worlds.empty()) << "a model without solution kept " << stateText(m, t);
    ++solved;
    std::set<std::int64_t> xs;
    std::set<int> bs;
    bool anyAbsent = false;
    bool anyPresent = false;
    for (const World& w : worlds) {
      if (!w.present) {
        anyAbsent = true;
        continue;
      }
      anyPresent = true;
      xs.insert(w.v);
      bs.insert(w.b);
    }
    // Presences: exactly the supported ones.
    EXPECT_EQ(t.x->isPresent(), !anyAbsent) << stateText(m, t);
    EXPECT_EQ(t.x->isAbsent(), !anyPresent) << stateText(m, t);
    EXPECT_EQ(t.b->isPresent(), t.x->isPresent()) << stateText(m, t);
    EXPECT_EQ(t.b->isAbsent(), t.x->isAbsent()) << stateText(m, t);
    if (!anyPresent) continue;
    if (in.enumerated) {
      // An enumerated x must hold the supported values exactly. A range can match no more than
      // their ends: with A = (4), x in [3, 5] and a false result, the worlds are 3 and 5 and the
      // range stays [3, 5].
      EXPECT_EQ(sboolcontainstest::valuesOf(t.x), std::vector<std::int64_t>(xs.begin(), xs.end())) << stateText(m, t);
    } else {
      EXPECT_EQ(t.x->getMin(), *xs.begin()) << stateText(m, t);
      EXPECT_EQ(t.x->getMax(), *xs.rbegin()) << stateText(m, t);
    }
    EXPECT_EQ(t.b->getMin(), *bs.begin()) << stateText(m, t);
    EXPECT_EQ(t.b->getMax(), *bs.rbegin()) << stateText(m, t);
  }
  // Guards the test itself: if the draws became mostly infeasible, the exact checks above would
  // hardly run and the test would still pass.
  EXPECT_GE(solved, 1000);
}

// The window comes back with the model: after a restore, a second run of
// narrowings gives what it gives on a fresh model.
TEST(SBoolCstArrayContainsIntegerExprOracle, RestoredWindowPropagatesAsAFreshExpression) {
  using namespace sboolcontainstest;
  std::mt19937_64 rng(20270102);
  int compared = 0;
  for (int round = 0; round < 1500; ++round) {
    const Instance in = drawInstance(rng);
    const std::vector<Event> first = drawEvents(rng, in.enumerated);
    const std::vector<Event> second = drawEvents(rng, in.enumerated);
    SCOPED_TRACE("round " + std::to_string(round) + ": " + instanceText(in) + " first" + eventsText(first) +
                 " second" + eventsText(second));
    SModel restored;
    const Built r = build(restored, in);
    // The second model is built from the same instance but never sees the first list of events, so
    // it shows what the restored model should look like.
    SModel fresh;
    const Built f = build(fresh, in);
    // Instances that fail at closing have no closed state to return to and are not counted.
    if (!stest::postExpressions(restored) || !stest::postExpressions(fresh)) continue;
    for (const Event& e : first) {
      if (restored.conflict == nullptr) applyEvent(r.x, r.b, e);
    }
    // The first events may have ended in a conflict, and the restore has to clear that as well,
    // because the next line compares with a model that has none.
    ASSERT_TRUE(restored.propagateFromScratch(false));
    ASSERT_EQ(stateText(restored, r), stateText(fresh, f));
    for (const Event& e : second) {
      if (restored.conflict == nullptr) applyEvent(r.x, r.b, e);
      if (fresh.conflict == nullptr) applyEvent(f.x, f.b, e);
      // Comparing after every event, not just at the end, shows the first narrowing at which
      // leftover state makes the two models differ.
      ASSERT_EQ(stateText(restored, r), stateText(fresh, f));
    }
    ++compared;
  }
  EXPECT_GE(compared, 1000);
}

}  // namespace vorlan
