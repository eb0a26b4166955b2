// find(members, values): the documented cases, the value-to-position map,
// the factory answers and refusals, the printed form, and brute-force
// oracles on small random instances: every assignment of the members that
// the narrowings allow survives with its result, decided members decide
// the result, and a model restored after a narrowing propagates as a fresh
// one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"
#include "scheduling/expressions/integer/SIntegerFindExpr.h"

namespace vorlan {
namespace sfindtest {

// A variable that is not enumerated is expanded from its minimum to its maximum, one entry per
// integer, so this suits small ranges. Presence is not looked at: an absent variable still yields
// whatever its domain holds.
std::vector<std::int64_t> valuesOf(const SIntegerVar* x) {
  if (x->kind() == SIntegerKind::Enumerated) return static_cast<const SIntegerEnumVar*>(x)->domain().values();
  std::vector<std::int64_t> values;
  for (std::int64_t v = x->getMin(); v <= x->getMax(); ++v) values.push_back(v);
  return values;
}

// Tests the domain alone. Callers that care about presence check isAbsent or isPresent beside it.
bool holds(const SIntegerVar* x, std::int64_t v) {
  const std::vector<std::int64_t> values = valuesOf(x);
  return std::find(values.begin(), values.end(), v) != values.end();
}

// The text starts with P for present, A for absent or ? for open, then lists the values, as in
// P{1} or ?{0,1}. An absent variable prints as a bare A, so leftover values in its domain cannot
// make two absent variables compare as different.
std::string varText(const SIntegerVar* x) {
  std::string text = x->isPresent() ? "P" : x->isAbsent() ? "A" : "?";
  if (x->isAbsent()) return text;
  text += "{";
  const std::vector<std::int64_t> values = valuesOf(x);
  for (std::size_t i = 0; i < values.size(); ++i) text += (i > 0 ? "," : "") + std::to_string(values[i]);
  return text + "}";
}

// A find over three optional members with the values 0, 1, 2.
struct Three {
  SModel m;
  std::vector<SIntegerVar*> b;
  SIntegerEnumVar* r = nullptr;
  // Result of posting the expressions. Tests assert it before narrowing anything, because a failed
  // post leaves no sound starting state to examine.
  bool closed = false;
  explicit Three(bool alternative) {
    for (int i = 0; i < 3; ++i) b.push_back(m.createBoolVar(true, 0, 1));
    SIntegerVar* result = m.createFind(b, {0, 1, 2}, alternative);
    // The cast is unchecked: it relies on createFind answering these three values with an
    // enumerated variable. The removeValue call in the alternative test needs that type.
    r = static_cast<SIntegerEnumVar*>(result);
    closed = stest::postExpressions(m);
  }
  void run() { m.propagate(); }
};

}  // namespace sfindtest

TEST(SIntegerFindExpr, DocumentedCasesWithoutAlternative) {
  using namespace sfindtest;
  {
    Three t(false);
    ASSERT_TRUE(t.closed);
    ASSERT_NE(dynamic_cast<SIntegerFindExpr*>(t.r->definingExpression()), nullptr);
    // All three members may still be false or absent, in which case no value is found, so R's
    // presence has to stay open.
    EXPECT_FALSE(t.r->isPresenceFixed());
    // b_1 true: R present, R <= 1.
    t.b[1]->setPresent();
    // An optional member is true only when it is both present and at least 1. With the minimum
    // alone it could still turn out absent, and R could not be made present.
    t.b[1]->setMin(1);
    t.run();
    ASSERT_EQ(t.m.conflict, nullptr);
    EXPECT_TRUE(t.r->isPresent());
    // R is the smallest value among the true members. With b_1 true, value 2 can no longer win,
    // while b_0 is open and may still bring R down to 0.
    EXPECT_EQ(t.r->getMax(), 1);
    EXPECT_EQ(t.r->getMin(), 0);
    // b_0 false then leaves R = 1.
    t.b[0]->setMax(0);
    t.run();
    ASSERT_EQ(t.m.conflict, nullptr);
    EXPECT_EQ(varText(t.r), "P{1}");
  }
  {
    // R's minimum rising to 2 makes b_0 and b_1 false; b_2 stays open.
    Three t(false);
    ASSERT_TRUE(t.closed);
    t.r->setMin(2);
    t.run();
    ASSERT_EQ(t.m.conflict, nullptr);
    EXPECT_EQ(t.b[0]->getMax(), 0);
    EXPECT_EQ(t.b[1]->getMax(), 0);
    // R was narrowed but not made present, so all members false with R absent is still possible.
    // Forcing b_2 true here would lose that case.
    EXPECT_EQ(t.b[2]->getMax(), 1);
    EXPECT_EQ(t.b[2]->getMin(), 0);
  }
  {
    // R absent makes every member false.
    Three t(false);
    ASSERT_TRUE(t.closed);
    t.r->setAbsent();
    t.run();
    ASSERT_EQ(t.m.conflict, nullptr);
    // Absence and a maximum of 0 both keep a member from being true, so either outcome is accepted
    // for an optional member.
    for (SIntegerVar* b : t.b) EXPECT_TRUE(b->isAbsent() || b->getMax() == 0) << varText(b);
  }
  {
    // R fixed to 1 makes b_1 true (and b_0 false).
    Three t(false);
    ASSERT_TRUE(t.closed);
    // Presence matters as much as the range: an optional R with the single value 1 would still
    // allow every member to be false, and b_1 would stay open.
    t.r->setPresent();
    t.r->setRange(1, 1);
    t.run();
    ASSERT_EQ(t.m.conflict, nullptr);
    EXPECT_EQ(varText(t.b[1]), "P{1}");
    EXPECT_EQ(t.b[0]->getMax(), 0);
  }
  {
    // A member below R's minimum is false as soon as it is touched.
    Three t(false);
    ASSERT_TRUE(t.closed);
    t.r->setMin(1);
    t.run();
    EXPECT_EQ(t.b[0]->getMax(), 0);
    // A true member whose value R lost is a conflict.
    t.b[0]->setPresent();
    // b_0 already has a maximum of 0 from the step above, so being present with a minimum of 1
    // leaves it no value.
    t.b[0]->setMin(1);
    t.run();
    EXPECT_NE(t.m.conflict, nullptr);
  }
}

TEST(SIntegerFindExpr, DocumentedCasesWithAlternative) {
  using namespace sfindtest;
  Three t(true);
  ASSERT_TRUE(t.closed);
  // With alternative exactly one member is true, so some value is found whatever the members turn
  // out to be.
  EXPECT_TRUE(t.r->isPresent());
  // Leaves a hole in the middle, {0, 2}, which bounds alone could not express. If b_1 were true it
  // would be the one true member and R would be 1, so b_1 must become false.
  t.r->removeValue(1);
  t.run();
  ASSERT_EQ(t.m.conflict, nullptr);
  EXPECT_EQ(t.b[1]->getMax(), 0);
  t.b[2]->setPresent();
  t.b[2]->setMin(1);
  t.run();
  ASSERT_EQ(t.m.conflict, nullptr);
  EXPECT_EQ(varText(t.r), "P{2}");
  // Without alternative a true b_2 would leave b_0 open and R in {0, 2}. Exactly one true member
  // settles both.
  EXPECT_EQ(t.b[0]->getMax(), 0);
  EXPECT_EQ(t.b[1]->getMax(), 0);
}

TEST(SIntegerFindExpr, ValueMapModes) {
  // A list of values with the lookup mode it is expected to select. The cases pair a gapless run
  // with 0, three or four values with gaps or repeats with 1, ten spaced values with 2 and a
  // hundred with 3.
  struct Case {
    std::vector<std::int64_t> values;
    std::int32_t mode;
  };
  std::vector<std::int64_t> ten;
  for (int i = 0; i < 10; ++i) ten.push_back(i * 100);
  std::vector<std::int64_t> hundred;
  // The last entry is 99000 + 1000 = 100000, so the final step is 2000 where the others are 1000
  // and the list is not evenly spaced.
  for (int i = 0; i < 100; ++i) hundred.push_back(i * 1000 + (i == 99 ? 1000 : 0));
  // For {0, 2, 2} the span 2 - 0 + 1 = 3 equals the number of values although 1 is missing.
  // Subtracting the first value, as a gapless run allows, would then report position 1 for the
  // value 1.
  const std::vector<Case> cases = {
      {{3, 4, 5, 6}, 0},
      {{0, 2, 5}, 1},
      // Repeated values are not consecutive even when the span says so.
      {{0, 2, 2}, 1},
      {{1, 1, 1, 5}, 1},
      {ten, 2},
      {hundred, 3},
  };
  for (const Case& c : cases) {
    const SValuePositions map = SValuePositions::withRepeats(c.values);
    SCOPED_TRACE("values from " + std::to_string(c.values.front()) + " to " + std::to_string(c.values.back()) +
                 ", " + std::to_string(c.values.size()) + " of them");
    EXPECT_EQ(map.mode, c.mode);
    // Every value maps to the first of its positions.
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      // std::find stops at the first match, which gives the expected answer for repeats: in {1, 1,
      // 1, 5} the value 1 belongs to position 0 and 5 to position 3.
      const auto first = static_cast<std::uint32_t>(
          std::find(c.values.begin(), c.values.end(), c.values[i]) - c.values.begin());
      EXPECT_EQ(map.positionOf(c.values[i]), first) << "value " << c.values[i];
    }
  }
  // A value the list does not hold is not found, whatever the mode.
  for (const Case& c : cases) {
    const SValuePositions map = SValuePositions::withRepeats(c.values);
    // The lists are ascending, so one more than the last value lies beyond all of them.
    EXPECT_EQ(map.positionOf(c.values.back() + 1), SValuePositions::kNotFound);
    // Starts one below the first value and walks through every gap, so misses before, between and,
    // with the check above, after the values are covered.
    for (std::int64_t v = c.values.front() - 1; v <= c.values.back(); ++v) {
      if (std::find(c.values.begin(), c.values.end(), v) == c.values.end()) {
        EXPECT_EQ(map.positionOf(v), SValuePositions::kNotFound) << "value " << v;
      }
    }
  }
  // A default map holds no values, and a lookup in it must answer kNotFound as well.
  EXPECT_EQ(SValuePositions().positionOf(7), SValuePositions::kNotFound);
  // The values must come in ascending order; a descending pair is refused.
  EXPECT_THROW(SValuePositions::withRepeats({2, 1}), SError);
}

// A span that does not fit in 32 bits is refused before anything is made.
TEST(SIntegerFindExpr, RefusesValuesSpanningMoreThan32Bits) {
  // The first and last pairs differ by exactly 2^32, the smallest difference that 32 unsigned bits
  // cannot hold. The middle pair differs by 2^64 - 3, which would overflow a signed 64-bit
  // subtraction, so the check cannot rest on one.
  const std::vector<std::vector<std::int64_t>> spans = {
      {0, std::int64_t{1} << 32},
      {INT64_MIN + 1, INT64_MAX - 1},
      {-(std::int64_t{1} << 31), std::int64_t{1} << 31},
  };
  for (const std::vector<std::int64_t>& values : spans) {
    SCOPED_TRACE(std::to_string(values.front()) + " .. " + std::to_string(values.back()));
    SModel m;
    SIntegerVar* a = m.createBoolVar(true, 0, 1);
    SIntegerVar* b = m.createBoolVar(true, 0, 1);
    // Counted after the members exist, so an equal count after the throw shows that the refused
    // call added no result variable or expression to the model.
    const std::size_t objects = m.objects.size();
    EXPECT_THROW(m.createFind({a, b}, values, false), SError);
    EXPECT_EQ(m.objects.size(), objects);
    EXPECT_THROW(SIntegerFindExpr::checkedSpan(values), SError);
  }
}

TEST(SIntegerFindExpr, FactoryOrdersCandidatesAndPrints) {
  SModel m;
  std::vector<SIntegerVar*> b;
  for (int i = 0; i < 6; ++i) b.push_back(m.createBoolVar(true, 0, 1));
  // These four members are false before the find is made and carry the value 9, so 9 can no longer
  // be a result.
  for (int i : {0, 1, 3, 4}) b[static_cast<std::size_t>(i)]->setMax(0);
  SIntegerVar* r = m.createFind(b, {9, 9, 4, 9, 9, 4}, false);
  auto* find = dynamic_cast<SIntegerFindExpr*>(r->definingExpression());
  ASSERT_NE(find, nullptr);
  // Only the two open members remain as candidates. Both carry 4, and equal values keep the order
  // in which their members were given.
  EXPECT_EQ(find->members, (std::vector<SIntegerVar*>{b[2], b[5]}));
  EXPECT_EQ(find->valueIndex.values, (std::vector<std::int64_t>{4, 4}));
  EXPECT_EQ(find->exprType(), SExprType::Enumerated);
  EXPECT_EQ(find->exprKind(), 0);
  EXPECT_EQ(m.findExprs, (std::vector<SConstraint*>{find}));
  EXPECT_EQ(std::count(m.constraints.begin(), m.constraints.end(), find), 1);
  // The search starts at the equals sign, so the check does not depend on how the result variable
  // itself is printed.
  EXPECT_NE(find->print(true).find(" = find([" + b[2]->print(false) + ", " + b[5]->print(false) + "], [4, 4])"),
            std::string::npos)
      << find->print(true);

  // One candidate not yet present builds the expression; with alternative
  // the result is present from the start.
  SIntegerVar* one = m.createFind({b[2]}, {7}, true);
  auto* single = dynamic_cast<SIntegerFindExpr*>(one->definingExpression());
  ASSERT_NE(single, nullptr);
  EXPECT_TRUE(one->isPresent());
  EXPECT_NE(single->print(true).find(", alternative)"), std::string::npos) << single->print(true);

  // A read of a constant array at a find's position joins the sums'
  // results; a read at another position does not.
  SConstantArray<long long>* a = m.createConstantArray({10, 20, 30, 40, 50});
  // The values 1 and 3 serve as positions in the five-element array, so the read stays within its
  // bounds.
  SIntegerVar* open = m.createFind({b[2], b[5]}, {1, 3}, false);
  SIntegerVar* read = m.createAtConstantArray(a, open);
  EXPECT_EQ(m.integerSumResults, (std::vector<SIntegerVar*>{read}));
  m.createAtConstantArray(a, m.createIntegerVar(false, 0, 4));
  EXPECT_EQ(m.integerSumResults.size(), 1u);
  EXPECT_TRUE(stest::postExpressions(m));
}

namespace sfindtest {

// Random instances: up to 5 members, each present or optional, some
// decided before the find is made; values in [0, 6], possibly equal.
struct Instance {
  // Kept in the order drawn, neither sorted nor free of repeats, so the factory has to order them
  // itself. Entry i of the three vectors describes member i.
  std::vector<std::int64_t> values;
  std::vector<bool> optional;
  std::vector<int> initial;  // -1 open, 0 false, 1 true, 2 absent
  // When set, exactly one member has to be true, which also makes the result present.
  bool alternative = false;
};

// kind 0: member p true; 1: member p false; 2: member p absent; 3: R loses
// value p; 4: R.min := p; 5: R.max := p; 6: R absent; 7: R present.
struct Event {
  int kind;
  // A member index for kinds 0 to 2 and a value of R for kinds 3 to 5; kinds 6 and 7 ignore it.
  std::int64_t p;
};

// Three numbers are drawn per member whatever they turn out to be. One draw in eight decides a
// member false and one true; one decides it absent, but only if it is optional, and a present
// member stays open on that draw.
Instance drawInstance(std::mt19937_64& rng) {
  Instance in;
  const int n = 1 + static_cast<int>(rng() % 5);
  for (int i = 0; i < n; ++i) {
    in.values.push_back(static_cast<std::int64_t>(rng() % 7));
    const bool optional = rng() % 2 == 0;
    in.optional.push_back(optional);
    const int draw = static_cast<int>(rng() % 8);
    int initial = -1;
    if (draw == 0) initial = 0;
    if (draw == 1) initial = 1;
    if (draw == 2 && optional) initial = 2;
    in.initial.push_back(initial);
  }
  in.alternative = rng() % 3 == 0;
  return in;
}

// Gives zero to three events.
std::vector<Event> drawEvents(std::mt19937_64& rng, const Instance& in) {
  std::vector<Event> events;
  const int count = static_cast<int>(rng() % 4);
  for (int i = 0; i < count; ++i) {
    Event e{static_cast<int>(rng() % 8), 0};
    // Member events need a valid index, and an instance has at least one member, so the remainder
    // is defined. Values of R run from -1 to 6, where -1 lies below anything a member can supply.
    e.p = e.kind <= 2 ? static_cast<std::int64_t>(rng() % in.values.size()) : static_cast<std::int64_t>(rng() % 8) - 1;
    events.push_back(e);
  }
  return events;
}

// Makes a failing round readable: one optional open member with value 4 and the event that makes
// it true print as "plain (v 4 opt init -1) events 0:0". The numbers are the codes of Instance and
// Event.
std::string instanceText(const Instance& in, const std::vector<Event>& events) {
  std::string text = in.alternative ? "alternative" : "plain";
  for (std::size_t i = 0; i < in.values.size(); ++i) {
    text += " (v " + std::to_string(in.values[i]) + (in.optional[i] ? " opt" : " pre") + " init " +
            std::to_string(in.initial[i]) + ")";
  }
  text += " events";
  for (const Event& e : events) text += " " + std::to_string(e.kind) + ":" + std::to_string(e.p);
  return text;
}

// The members stay in instance order, including those decided before the find was made, so the
// index in an event keeps its meaning even if the expression drops or reorders candidates.
struct Built {
  std::vector<SIntegerVar*> members;
  SIntegerVar* r = nullptr;
};

// The initial narrowings come before createFind, so the factory itself meets decided members and
// not just the propagation that follows.
Built build(SModel& m, const Instance& in) {
  Built t;
  for (std::size_t i = 0; i < in.values.size(); ++i) {
    SIntegerVar* b = m.createBoolVar(in.optional[i], 0, 1);
    // Rules out true but not absence: an optional member with this code may still end up absent,
    // and worldsOf accepts both.
    if (in.initial[i] == 0) b->setMax(0);
    if (in.initial[i] == 1) b->setMin(1);
    if (in.initial[i] == 1 && in.optional[i]) b->setPresent();
    if (in.initial[i] == 2) b->setAbsent();
    t.members.push_back(b);
  }
  t.r = m.createFind(t.members, in.values, in.alternative);
  return t;
}

// Each event is propagated at once. Callers stop after a conflict, so this runs on a model that
// has none.
void applyEvent(SModel& m, const Built& t, const Event& e) {
  switch (e.kind) {
    case 0:
      t.members[static_cast<std::size_t>(e.p)]->setPresent();
      t.members[static_cast<std::size_t>(e.p)]->setMin(1);
      break;
    case 1: t.members[static_cast<std::size_t>(e.p)]->setMax(0); break;
    case 2: t.members[static_cast<std::size_t>(e.p)]->setAbsent(); break;
    case 3:
      // The factory need not return an enumerated variable. A plain range can lose a value only at
      // one of its ends; a value strictly inside stays, which is allowed because the oracle asks
      // that permitted assignments survive, not that all others vanish.
      if (t.r->kind() == SIntegerKind::Enumerated) {
        static_cast<SIntegerEnumVar*>(t.r)->removeValue(e.p);
      } else if (t.r->getMin() == e.p) {
        t.r->setMin(e.p + 1);
      } else if (t.r->getMax() == e.p) {
        t.r->setMax(e.p - 1);
      }
      break;
    case 4: t.r->setMin(e.p); break;
    case 5: t.r->setMax(e.p); break;
    case 6: t.r->setAbsent(); break;
    default: t.r->setPresent(); break;
  }
  m.propagate();
}

// One assignment: per member 0 false, 1 true, 2 absent; the result and its
// presence follow.
struct World {
  std::vector<int> member;
  bool present;
  // Holds the smallest value of the true members and means nothing unless present is set.
  std::int64_t r;
};

// Lists by brute force, without the engine, the assignments that agree with the initial states and
// all events. The order of events does not matter here, since each one is a condition on the
// finished assignment.
std::vector<World> worldsOf(const Instance& in, const std::vector<Event>& events) {
  std::vector<World> worlds;
  const std::size_t n = in.values.size();
  std::vector<int> member(n, 0);
  std::size_t total = 1;
  for (std::size_t i = 0; i < n; ++i) total *= 3;
  // The base-3 digits of code are the member states, lowest digit first. With two members, code 5
  // gives 5 % 3 = 2, so member 0 is absent, and 5 / 3 = 1, so member 1 is true. Five members give
  // 243 codes.
  for (std::size_t code = 0; code < total; ++code) {
    std::size_t c = code;
    bool valid = true;
    int trues = 0;
    for (std::size_t i = 0; i < n; ++i) {
      member[i] = static_cast<int>(c % 3);
      c /= 3;
      if (member[i] == 2 && !in.optional[i]) valid = false;
      if (in.initial[i] == 0 && member[i] == 1) valid = false;
      if (in.initial[i] == 1 && member[i] != 1) valid = false;
      if (in.initial[i] == 2 && member[i] != 2) valid = false;
      if (member[i] == 1) ++trues;
    }
    if (!valid || (in.alternative && trues != 1)) continue;
    World w{member, false, 0};
    for (std::size_t i = 0; i < n; ++i) {
      if (member[i] != 1) continue;
      // The first true member sets the result and later ones can only lower it: true members with
      // values 4 and 2 give 4, then 2.
      w.r = w.present ? std::min(w.r, in.values[i]) : in.values[i];
      w.present = true;
    }
    for (const Event& e : events) {
      // The parameter is a member index only for kinds 0 to 2. For the others it can be -1, which
      // must not reach the vector.
      const int s = e.kind <= 2 ? member[static_cast<std::size_t>(e.p)] : 0;
      if (e.kind == 0 && s != 1) valid = false;
      if (e.kind == 1 && s == 1) valid = false;
      if (e.kind == 2 && s != 2) valid = false;
      // Events on the values of R bind only if R is present; an assignment without a result
      // satisfies any bound or removal.
      if (e.kind == 3 && w.present && w.r == e.p) valid = false;
      if (e.kind == 4 && w.present && w.r < e.p) valid = false;
      if (e.kind == 5 && w.present && w.r > e.p) valid = false;
      if (e.kind == 6 && w.present) valid = false;
      if (e.kind == 7 && !w.present) valid = false;
    }
    if (valid) worlds.push_back(w);
  }
  return worlds;
}

// Absence is possible unless the member is known to be present. False and true need a member that
// is not absent and whose bounds include 0 or 1; bounds suffice because a Boolean has no value
// between them.
bool allowsMember(const SIntegerVar* b, int state) {
  if (state == 2) return !b->isPresent();
  return !b->isAbsent() && b->getMin() <= state && state <= b->getMax();
}

// An absent member is decided whatever its domain holds. An optional member with maximum 0 but
// open presence is not, although it can no longer be true.
bool decided(const SIntegerVar* b) { return b->isAbsent() || (b->isPresenceFixed() && b->getMin() == b->getMax()); }

// A conflict hides the domains, because two models may fail with different partial narrowings and
// still agree that no assignment is left.
std::string stateText(const SModel& m, const Built& t) {
  if (m.conflict != nullptr) return "conflict";
  std::string text = "R " + varText(t.r) + " members";
  for (const SIntegerVar* b : t.members) text += " " + varText(b);
  return text;
}

}  // namespace sfindtest

TEST(SIntegerFindExprOracle, KeepsEveryAllowedAssignment) {
  using namespace sfindtest;
  // The seed is fixed and the generator's sequence is set by the C++ standard, so a reported round
  // can be run again with the same instance.
  std::mt19937_64 rng(20270111);
  int solved = 0;
  int settled = 0;
  for (int round = 0; round < 4000; ++round) {
    const Instance in = drawInstance(rng);
    const std::vector<Event> events = drawEvents(rng, in);
    SCOPED_TRACE("round " + std::to_string(round) + ": " + instanceText(in, events));
    SModel m;
    const Built t = build(m, in);
    const bool closed = stest::postExpressions(m);
    for (const Event& e : events) {
      if (closed && m.conflict == nullptr) applyEvent(m, t, e);
    }
    const std::vector<World> worlds = worldsOf(in, events);
    if (!closed || m.conflict != nullptr) {
      // A failed post or a conflict claims that nothing is left, so a single assignment found by
      // the oracle disproves it.
      EXPECT_TRUE(worlds.empty()) << "lost " << worlds.size() << " assignments";
      continue;
    }
    // The converse is not demanded: propagation may stop without noticing that no assignment
    // remains.
    if (worlds.empty()) continue;
    ++solved;
    for (const World& w : worlds) {
      for (std::size_t i = 0; i < w.member.size(); ++i) {
        EXPECT_TRUE(allowsMember(t.members[i], w.member[i])) << "member " << i << " " << stateText(m, t);
      }
      if (w.present) {
        EXPECT_FALSE(t.r->isAbsent()) << stateText(m, t);
        EXPECT_TRUE(holds(t.r, w.r)) << "value " << w.r << " " << stateText(m, t);
      } else {
        // Without a true member R is absent in this assignment, so R must not have been forced
        // present.
        EXPECT_FALSE(t.r->isPresent()) << stateText(m, t);
      }
    }
    // Decided members decide the result.
    if (std::all_of(t.members.begin(), t.members.end(), decided)) {
      ++settled;
      // The assignments were just shown to fit the members' states, and each member now has one
      // state, so only one can remain.
      ASSERT_EQ(worlds.size(), 1u) << stateText(m, t);
      EXPECT_EQ(t.r->isPresent(), worlds.front().present) << stateText(m, t);
      EXPECT_EQ(t.r->isAbsent(), !worlds.front().present) << stateText(m, t);
      if (worlds.front().present) {
        EXPECT_EQ(valuesOf(t.r), std::vector<std::int64_t>{worlds.front().r});
      }
    }
  }
  // Guards against a run that passes because nearly all draws were contradictory and nothing was
  // checked.
  EXPECT_GE(solved, 1500);
  EXPECT_GE(settled, 200);
}

// Nothing is saved by the expression: after a restore, a second run of
// narrowings gives what it gives on a fresh model (the incremental range
// step reads the restored last-notified minimum).
TEST(SIntegerFindExprOracle, RestoredModelPropagatesAsAFreshOne) {
  using namespace sfindtest;
  std::mt19937_64 rng(20270112);
  int compared = 0;
  for (int round = 0; round < 2000; ++round) {
    const Instance in = drawInstance(rng);
    const std::vector<Event> first = drawEvents(rng, in);
    const std::vector<Event> second = drawEvents(rng, in);
    SCOPED_TRACE("round " + std::to_string(round) + ": " + instanceText(in, first) + " then" +
                 instanceText(in, second));
    SModel restored;
    const Built r = build(restored, in);
    SModel fresh;
    const Built f = build(fresh, in);
    // An instance that fails on posting gives no starting state to restore, so it is skipped and
    // not counted.
    if (!stest::postExpressions(restored) || !stest::postExpressions(fresh)) continue;
    for (const Event& e : first) {
      if (restored.conflict == nullptr) applyEvent(restored, r, e);
    }
    ASSERT_TRUE(restored.propagateFromScratch(false));
    // Compared before the second run, so that a fault in the restore shows up here and is not
    // mistaken for one in later propagation. A conflict reached by the first events has to be gone
    // too.
    ASSERT_EQ(stateText(restored, r), stateText(fresh, f));
    for (const Event& e : second) {
      if (restored.conflict == nullptr) applyEvent(restored, r, e);
      if (fresh.conflict == nullptr) applyEvent(fresh, f, e);
      // Comparing after each event points to the first narrowing at which the two models part.
      ASSERT_EQ(stateText(restored, r), stateText(fresh, f));
    }
    ++compared;
  }
  EXPECT_GE(compared, 1000);
}

}  // namespace vorlan

namespace vorlan {

TEST(SIntegerIndexOfListExpr, DocumentedCases) {
  using sfindtest::varText;
  {
    // Excluded at construction: absent; required: present.
    SModel m;
    SListVar* l = m.createListVar(5);
    l->exclude(1);
    l->require(2);
    m.propagate();
    SIntegerVar* gone = m.createIndexOf(l, 1);
    SIntegerVar* kept = m.createIndexOf(l, 2);
    EXPECT_TRUE(gone->isAbsent());
    EXPECT_TRUE(kept->isPresent());
    // The list has the elements 0 to 4. Element 5 can never be in it, so the shared absent
    // variable is returned, and the user counts below show that no further reader was added.
    EXPECT_EQ(m.createIndexOf(l, 5), m.absentInteger);
    auto* expr = dynamic_cast<SIntegerIndexOfListExpr*>(kept->definingExpression());
    ASSERT_NE(expr, nullptr);
    EXPECT_EQ(expr->exprKind(), 1);
    // Both expressions and the list's size expression read the list.
    EXPECT_EQ(l->userCount, 3);
    // The two indexOf expressions depend on the order of the elements; the size expression needs
    // only how many there are.
    EXPECT_EQ(l->orderUserCount, 2);
    EXPECT_NE(expr->print(true).find(" = indexOf(" + l->print(false) + ", 2)"), std::string::npos)
        << expr->print(true);
    ASSERT_TRUE(stest::postExpressions(m));
  }
  {
    // e appended at position 3 fixes R to 3.
    SModel m;
    SListVar* l = m.createListVar(6);
    SIntegerVar* r = m.createIndexOf(l, 4);
    ASSERT_TRUE(stest::postExpressions(m));
    for (std::uint32_t e : {0U, 1U, 2U, 4U}) {
      l->appendHead(e);
      m.propagate();
    }
    ASSERT_EQ(m.conflict, nullptr);
    EXPECT_EQ(varText(r), "P{3}");
  }
  {
    // With H = 2 and e among the other possible elements, R >= 3.
    SModel m;
    SListVar* l = m.createListVar(6);
    SIntegerVar* r = m.createIndexOf(l, 5);
    ASSERT_TRUE(stest::postExpressions(m));
    l->appendHead(0);
    l->appendHead(1);
    // Positions 0 and 1 are taken and 5 may not come next, so position 2 must go to another
    // element and 3 is the earliest place left for 5.
    l->removeCandidate(5);
    m.propagate();
    ASSERT_EQ(m.conflict, nullptr);
    EXPECT_EQ(r->getMin(), 3);
  }
  {
    // A present R fixed to H appends e next.
    SModel m;
    SListVar* l = m.createListVar(6);
    SIntegerVar* r = m.createIndexOf(l, 3);
    ASSERT_TRUE(stest::postExpressions(m));
    l->appendHead(0);
    m.propagate();
    r->setPresent();
    // One element is ranked, so the next free position is 1, and a present R with the value 1 puts
    // element 3 there.
    r->setRange(1, 1);
    m.propagate();
    ASSERT_EQ(m.conflict, nullptr);
    EXPECT_TRUE(l->isRanked(3));
    EXPECT_EQ(l->domain.position(3), 1u);
  }
  {
    // ... and conflicts when e is not a candidate.
    SModel m;
    SListVar* l = m.createListVar(6);
    SIntegerVar* r = m.createIndexOf(l, 3);
    ASSERT_TRUE(stest::postExpressions(m));
    l->appendHead(0);
    l->removeCandidate(3);
    m.propagate();
    // Presence closes the way out through an absent R. Position 0 is taken and 3 cannot be next at
    // position 1, so its earliest place is 2, which contradicts the maximum of 1.
    r->setPresent();
    r->setMax(1);
    m.propagate();
    EXPECT_NE(m.conflict, nullptr);
  }
  {
    // R.max < H with e unranked excludes e; C.max = 4 gives R <= 3.
    SModel m;
    SListVar* l = m.createListVar(6);
    SIntegerVar* r = m.createIndexOf(l, 5);
    SIntegerVar* other = m.createIndexOf(l, 4);
    ASSERT_TRUE(stest::postExpressions(m));
    l->countVar()->setMax(4);
    m.propagate();
    ASSERT_EQ(m.conflict, nullptr);
    // Positions count from 0, so at most four elements means a last position of 3.
    EXPECT_EQ(other->getMax(), 3);
    r->setMax(1);
    m.propagate();
    // The two appended elements take positions 0 and 1, the only ones R still allowed. R is
    // optional, so the outcome is absence and exclusion of 5, not a conflict.
    l->appendHead(0);
    l->appendHead(1);
    m.propagate();
    ASSERT_EQ(m.conflict, nullptr);
    EXPECT_TRUE(l->domain.isExcluded(5));
    EXPECT_TRUE(r->isAbsent());
  }
}

}  // namespace vorlan

namespace vorlan {
namespace sindexoftest {

// kind 0: require p; 1: exclude p; 2: append p to the head; 3: R.min := p;
// 4: R.max := p; 5: R absent; 6: R present; 7: R loses value p.
struct Event {
  int kind;
  // An element for kinds 0 to 2 and a position for kinds 3, 4 and 7; kinds 5 and 6 ignore it.
  std::uint32_t p;
};

// Every list over n elements (ordered subsets) that the events allow, with
// the position of e or -1.
std::vector<std::vector<std::uint32_t>> listsOf(std::uint32_t n, std::uint32_t e, const std::vector<Event>& events) {
  std::vector<std::uint32_t> head;
  for (const Event& ev : events) {
    if (ev.kind != 2) continue;
    // A second append of the same element asks for a list that repeats it. No such list exists, so
    // the answer is empty.
    if (std::find(head.begin(), head.end(), ev.p) != head.end()) return {};
    head.push_back(ev.p);
  }
  std::vector<std::vector<std::uint32_t>> lists;
  std::vector<std::uint32_t> all(n);
  for (std::uint32_t i = 0; i < n; ++i) all[i] = i;
  // Each bit of mask selects one element. Four elements give 16 subsets and 1 + 4 + 12 + 24 + 24 =
  // 65 ordered lists.
  for (std::uint32_t mask = 0; mask < (1U << n); ++mask) {
    std::vector<std::uint32_t> chosen;
    for (std::uint32_t i = 0; i < n; ++i) {
      // Elements enter in ascending order, which next_permutation needs in order to visit all
      // orders of the subset before it returns false.
      if ((mask >> i) & 1U) chosen.push_back(i);
    }
    do {
      // In a do-while loop, continue goes to the loop condition, so the next permutation is still
      // generated. The size test comes first because std::equal would otherwise read past the end
      // of a list shorter than the head.
      if (chosen.size() < head.size() || !std::equal(head.begin(), head.end(), chosen.begin())) continue;
      const auto at = std::find(chosen.begin(), chosen.end(), e);
      const std::int64_t pos = at == chosen.end() ? -1 : at - chosen.begin();
      bool valid = true;
      for (const Event& ev : events) {
        const bool in = std::find(chosen.begin(), chosen.end(), ev.p) != chosen.end();
        if (ev.kind == 0 && !in) valid = false;
        if (ev.kind == 1 && in) valid = false;
        if (ev.kind == 3 && pos >= 0 && pos < ev.p) valid = false;
        if (ev.kind == 4 && pos >= 0 && pos > ev.p) valid = false;
        if (ev.kind == 5 && pos >= 0) valid = false;
        if (ev.kind == 6 && pos < 0) valid = false;
        // The comparison is made in 64-bit signed arithmetic, so the -1 of a missing element does
        // not match any unsigned position.
        if (ev.kind == 7 && pos == ev.p) valid = false;
      }
      if (valid) lists.push_back(chosen);
    } while (std::next_permutation(chosen.begin(), chosen.end()));
  }
  return lists;
}

void applyEvent(SModel& m, SListVar* l, SIntegerVar* r, const Event& ev) {
  switch (ev.kind) {
    case 0: l->require(ev.p); break;
    case 1: l->exclude(ev.p); break;
    // An element the expression already placed is not appended twice.
    case 2:
      // A present R fixed to the next free position lets the expression append e itself, so a
      // later append event can meet an element that already has its place.
      if (!l->isRanked(ev.p)) l->appendHead(ev.p);
      break;
    case 3: r->setMin(ev.p); break;
    case 4: r->setMax(ev.p); break;
    case 5: r->setAbsent(); break;
    case 6: r->setPresent(); break;
    // The unchecked cast needs indexOf to return an enumerated variable for these lists.
    default: static_cast<SIntegerEnumVar*>(r)->removeValue(ev.p); break;
  }
  m.propagate();
}

std::vector<Event> drawEvents(std::mt19937_64& rng, std::uint32_t n) {
  std::vector<Event> events;
  const int count = static_cast<int>(rng() % 5);
  for (int i = 0; i < count; ++i) {
    const int kind = static_cast<int>(rng() % 8);
    // Elements stay below n, while positions may equal n, one past the last position a list over n
    // elements can have.
    const auto p = static_cast<std::uint32_t>(kind >= 3 ? rng() % (n + 1) : rng() % n);
    events.push_back({kind, p});
  }
  return events;
}

std::string eventsText(const std::vector<Event>& events) {
  std::string text;
  for (const Event& ev : events) text += " " + std::to_string(ev.kind) + ":" + std::to_string(ev.p);
  return text;
}

}  // namespace sindexoftest

// Every list that the narrowings allow keeps its position of e in R, its
// elements in L and its length in L's size.
TEST(SIntegerIndexOfListExprOracle, KeepsEveryAllowedList) {
  using namespace sindexoftest;
  std::mt19937_64 rng(20270113);
  int solved = 0;
  for (int round = 0; round < 3000; ++round) {
    const auto n = static_cast<std::uint32_t>(1 + rng() % 4);
    const auto e = static_cast<std::uint32_t>(rng() % n);
    const std::vector<Event> events = drawEvents(rng, n);
    const std::string text = "n " + std::to_string(n) + " e " + std::to_string(e) + " events" + eventsText(events);
    SCOPED_TRACE("round " + std::to_string(round) + ": " + text);
    SModel m;
    SListVar* l = m.createListVar(n);
    SIntegerVar* r = m.createIndexOf(l, e);
    SIntegerVar* c = l->countVar();
    const bool closed = stest::postExpressions(m);
    for (const Event& ev : events) {
      if (!closed || m.conflict != nullptr) break;
      applyEvent(m, l, r, ev);
    }
    const std::vector<std::vector<std::uint32_t>> lists = listsOf(n, e, events);
    if (!closed || m.conflict != nullptr) {
      EXPECT_TRUE(lists.empty()) << "lost " << lists.size() << " lists";
      continue;
    }
    if (lists.empty()) continue;
    ++solved;
    for (const std::vector<std::uint32_t>& list : lists) {
      const auto at = std::find(list.begin(), list.end(), e);
      std::string state = "R " + sfindtest::varText(r) + " L " + l->print(true) + " C " + sfindtest::varText(c);
      if (at == list.end()) {
        EXPECT_FALSE(r->isPresent()) << state;
      } else {
        EXPECT_FALSE(r->isAbsent()) << state;
        EXPECT_TRUE(sfindtest::holds(r, at - list.begin())) << state;
      }
      const auto size = static_cast<std::int64_t>(list.size());
      EXPECT_TRUE(c->getMin() <= size && size <= c->getMax()) << state;
      for (std::uint32_t x = 0; x < n; ++x) {
        const bool in = std::find(list.begin(), list.end(), x) != list.end();
        // An element of a permitted list must not be excluded, and one missing from it must not be
        // required. Either would rule the list out.
        EXPECT_FALSE(in ? l->domain.isExcluded(x) : l->domain.isRequired(x)) << "element " << x << " " << state;
      }
      // The ranked head has to be a prefix of all permitted lists, so the engine may place an
      // element only when no permitted list does otherwise.
      for (std::uint32_t k = 0; k < l->domain.headSize(); ++k) {
        // Stops the test before list[k] is read beyond the end of a shorter list.
        ASSERT_LT(k, list.size()) << state;
        EXPECT_EQ(l->domain.elementAt(k), list[k]) << state;
      }
    }
  }
  EXPECT_GE(solved, 1000);
}

// The expression keeps nothing to save: after a restore, a second run of
// narrowings gives what it gives on a fresh model.
TEST(SIntegerIndexOfListExprOracle, RestoredModelPropagatesAsAFreshOne) {
  using namespace sindexoftest;
  std::mt19937_64 rng(20270114);
  int compared = 0;
  for (int round = 0; round < 2000; ++round) {
    const auto n = static_cast<std::uint32_t>(1 + rng() % 4);
    const auto e = static_cast<std::uint32_t>(rng() % n);
    const std::vector<Event> first = drawEvents(rng, n);
    const std::vector<Event> second = drawEvents(rng, n);
    SCOPED_TRACE("round " + std::to_string(round) + ": n " + std::to_string(n) + " e " + std::to_string(e) +
                 " first" + eventsText(first) + " second" + eventsText(second));
    SModel restored;
    SListVar* rl = restored.createListVar(n);
    SIntegerVar* rr = restored.createIndexOf(rl, e);
    SModel fresh;
    SListVar* fl = fresh.createListVar(n);
    SIntegerVar* fr = fresh.createIndexOf(fl, e);
    if (!stest::postExpressions(restored) || !stest::postExpressions(fresh)) continue;
    // Covers R, the list and its size, so a difference in any of the three is seen, not just one
    // in the result.
    const auto state = [](const SModel& m, SListVar* l, SIntegerVar* r) {
      if (m.conflict != nullptr) return std::string("conflict");
      return "R " + sfindtest::varText(r) + " L " + l->print(true) + " C " + sfindtest::varText(l->countVar());
    };
    for (const Event& ev : first) {
      if (restored.conflict == nullptr) applyEvent(restored, rl, rr, ev);
    }
    ASSERT_TRUE(restored.propagateFromScratch(false));
    ASSERT_EQ(state(restored, rl, rr), state(fresh, fl, fr));
    for (const Event& ev : second) {
      if (restored.conflict == nullptr) applyEvent(restored, rl, rr, ev);
      // Each model is guarded by its own conflict, so if only one of them fails, the comparison
      // that follows reports it.
      if (fresh.conflict == nullptr) applyEvent(fresh, fl, fr, ev);
      ASSERT_EQ(state(restored, rl, rr), state(fresh, fl, fr));
    }
    ++compared;
  }
  // Rounds skipped because posting failed are not counted, so this makes sure that enough
  // comparisons really took place.
  EXPECT_GE(compared, 1000);
}

}  // namespace vorlan
