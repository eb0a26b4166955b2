// Membership constraints: an integer among the values of a constant array,
// an element's membership mirrored by a presence, and memberships mirrored
// by booleans. The documented cases, the texts, and brute-force oracles on
// small random instances against exhaustive enumeration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "scheduling/constraints/SConstants.h"
#include "scheduling/constraints/intervals/SContainsCts.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SSetVar.h"
#include "scheduling/engine/STestModel.h"

namespace vorlan {
namespace scontainscttest {

// Separators go in front of each value but the first, so {1, 4} prints as "(1, 4)" and an empty
// vector as "()".
std::string valuesText(const std::vector<std::int64_t>& values) {
  std::string text = "(";
  for (std::size_t i = 0; i < values.size(); ++i) text += (i > 0 ? ", " : "") + std::to_string(values[i]);
  return text + ")";
}

// An enumerated domain can have gaps, so its own value list is read. Otherwise only the bounds are
// known, and every integer from min to max counts as a value. The kind() test must come first,
// because the static_cast is not checked at run time.
std::vector<std::int64_t> valuesOf(const SIntegerVar* x) {
  if (x->kind() == SIntegerKind::Enumerated) return static_cast<const SIntegerEnumVar*>(x)->domain().values();
  std::vector<std::int64_t> values;
  for (std::int64_t v = x->getMin(); v <= x->getMax(); ++v) values.push_back(v);
  return values;
}

// These four helpers let one test body drive either collection. Exactly one of s and l must be
// non-null: s is used when it is set, and l is then dereferenced without a check.
bool isRequired(const SSetVar* s, const SListVar* l, std::uint32_t e) {
  return s != nullptr ? s->isRequired(e) : l->domain.isRequired(e);
}
bool isExcluded(const SSetVar* s, const SListVar* l, std::uint32_t e) {
  return s != nullptr ? s->isExcluded(e) : l->domain.isExcluded(e);
}
void requireElement(SSetVar* s, SListVar* l, std::uint32_t e) { s != nullptr ? s->require(e) : l->require(e); }
void excludeElement(SSetVar* s, SListVar* l, std::uint32_t e) { s != nullptr ? s->exclude(e) : l->exclude(e); }

}  // namespace scontainscttest

// --- an integer among the values of an array ----------------------------------------------

TEST(SArrayContainsCt, NarrowsTheBoundsOntoArrayValues) {
  struct Row {
    std::int64_t lo, hi;
    bool optional;
    std::string expected;  // "[min, max]", "absent" or "conflict"
  };
  // The rows are read against the array {1, 4, 9}. [2, 8] holds only 4, so both bounds land there.
  // [5, 8] holds no array value, which makes an optional x absent but is a conflict for a required
  // one.
  const std::vector<Row> rows = {
      {2, 8, false, "[4, 4]"}, {5, 8, true, "absent"}, {5, 8, false, "conflict"},
      {0, 100, false, "[1, 9]"}, {9, 9, false, "[9, 9]"}, {10, 20, true, "absent"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("x in [" + std::to_string(row.lo) + ", " + std::to_string(row.hi) + "]");
    SModel m;
    SIntegerVar* x = m.createIntegerVar(row.optional, row.lo, row.hi);
    m.postArrayContains(m.createConstantArray({1, 4, 9}), x);
    const bool ok = stest::postExpressions(m);
    // Failure is tested before absence and the bounds, so x is read only when closing succeeded.
    std::string got = !ok                ? "conflict"
                      : x->isAbsent()    ? "absent"
                                         : "[" + std::to_string(x->getMin()) + ", " + std::to_string(x->getMax()) + "]";
    EXPECT_EQ(got, row.expected);
  }
}

TEST(SArrayContainsCt, SupportsMoveInwardAndRangeGapsStay) {
  SModel m;
  // A range variable is described by its two bounds, so only they can move onto array values.
  // After closing, 2 and 3 still lie inside [1, 9] although the array lacks them.
  SIntegerVar* x = m.createIntegerVar(false, 0, 100);
  SConstantArray<long long>* array = m.createConstantArray({1, 4, 9});
  auto* ct = static_cast<SArrayContainsCt*>(m.postArrayContains(array, x));
  ASSERT_TRUE(stest::postExpressions(m));
  EXPECT_EQ(x->getMin(), 1);
  EXPECT_EQ(x->getMax(), 9);
  // No propagate() stands between this setter and the check, so the constraint has to react within
  // the call. 2 falls between 1 and 4, and the minimum moves on to 4.
  x->setMin(2);
  EXPECT_EQ(x->getMin(), 4);
  x->setMin(5);
  EXPECT_EQ(m.conflict, nullptr);
  EXPECT_EQ(x->getMin(), 9);
  // The low support is a position, not a value: the minimum is now 9, which sits at index 2 of {1,
  // 4, 9}.
  EXPECT_EQ(ct->supportLow, 2);
  EXPECT_EQ(ct->classCode(), 22);
  // Searching for the relation instead of comparing the whole text leaves print(true) free to put
  // the id and spacing around it.
  EXPECT_NE(ct->print(true).find("contains(" + array->print(false) + ", {" + x->print(false) + "})"),
            std::string::npos)
      << ct->print(true);
  EXPECT_EQ(ct->print(false), "c" + std::to_string(ct->id));
}

TEST(SArrayContainsCt, EnumeratedOperandIsFilteredAtClosing) {
  SModel m;
  SIntegerEnumVar* x = m.createEnumVar(false, 0, 10);
  // The repeated 2 must make no difference: it appears once in the filtered domain.
  SConstraint* ct = m.postArrayContains(m.createConstantArray({2, 2, 7}), x);
  ASSERT_TRUE(stest::postExpressions(m));
  EXPECT_EQ(x->domain().values(), (std::vector<std::int64_t>{2, 7}));
  // Once an enumerated domain holds array values only, later removals cannot bring back a foreign
  // value. Nothing is left to enforce, so the constraint is settled.
  EXPECT_TRUE(ct->isInactive());

  SModel e;
  SIntegerEnumVar* y = e.createEnumVar(true, 0, 3);
  // An empty array supports no value. The optional y can still leave, so closing succeeds with y
  // absent instead of failing.
  e.postArrayContains(e.createConstantArray({}), y);
  ASSERT_TRUE(stest::postExpressions(e));
  EXPECT_TRUE(y->isAbsent());
}

// --- memberships mirrored by presences -------------------------------------------------------

TEST(SCollectionContainsPresenceCt, PostsTheConstraintWhenBothSidesAreOpen) {
  for (int form = 0; form < 4; ++form) {  // set/interval, list/interval, set/integer, list/integer
    SCOPED_TRACE("form " + std::to_string(form));
    SModel m;
    // The parity of form picks the collection, so one of the two pointers is null, as the helpers
    // need. form < 2 picks the interval as partner, otherwise the integer.
    SSetVar* s = form % 2 == 0 ? m.createSetVar(5) : nullptr;
    SListVar* l = form % 2 == 1 ? m.createListVar(5) : nullptr;
    SIntervalVar* a = m.createIntervalVar(true, 0, 10, 0, 20, 1, 5);
    SIntegerVar* y = m.createIntegerVar(true, 0, 9);
    // Counted after all variables exist, so the difference measures the post alone.
    const std::size_t before = m.constraints.size();
    if (form == 0) m.postContainsPresence(s, 4, a);
    if (form == 1) m.postContainsPresence(l, 4, a);
    if (form == 2) m.postContainsPresence(s, 4, y);
    if (form == 3) m.postContainsPresence(l, 4, y);
    ASSERT_EQ(m.constraints.size(), before + 1);
    SConstraint* ct = m.constraints.back();
    // The codes run from 16 to 19 in the order of the forms, so renumbering the forms would break
    // this check.
    EXPECT_EQ(ct->classCode(), 16 + form);
    EXPECT_EQ(s != nullptr ? s->userCount : l->userCount, 1);
    const std::string collection = s != nullptr ? s->print(false) : l->print(false);
    const std::string var = form < 2 ? a->print(false) : y->print(false);
    EXPECT_NE(ct->print(true).find("contains(" + collection + ", 4) == p_" + var), std::string::npos)
        << ct->print(true);
    ASSERT_TRUE(stest::postExpressions(m));
    // Element 4 excluded: v becomes absent.
    scontainscttest::excludeElement(s, l, 4);
    m.propagate();
    EXPECT_EQ(m.conflict, nullptr);
    EXPECT_TRUE(form < 2 ? a->isAbsent() : y->isAbsent());
  }
}

TEST(SCollectionContainsPresenceCt, ExcludedElementFailsAPresentVariable) {
  SModel m;
  SSetVar* s = m.createSetVar(5);
  SIntervalVar* a = m.createIntervalVar(true, 0, 10, 0, 20, 1, 5);
  m.postContainsPresence(s, 3, a);
  ASSERT_TRUE(stest::postExpressions(m));
  a->setPresent();
  m.propagate();
  EXPECT_TRUE(s->isRequired(3));
  // The presence of a has already made 3 required, so excluding it contradicts a decision that
  // cannot be withdrawn. Compare the test above, where the variable was still open and simply
  // became absent.
  s->exclude(3);
  m.propagate();
  EXPECT_NE(m.conflict, nullptr);
}

// --- memberships mirrored by booleans ----------------------------------------------------------

TEST(SCollectionContainsCt, BooleansAndMembershipsFollowEachOther) {
  SModel m;
  SSetVar* s = m.createSetVar(3);
  SIntegerVar* b0 = m.createBoolVar(false, 0, 1);
  SIntegerVar* b1 = m.createBoolVar(false, 0, 1);
  SIntegerVar* b2 = m.createBoolVar(false, 0, 1);
  // Requested while building: the constraint settles it at closing.
  s->require(1);
  const std::size_t before = m.constraints.size();
  // The position in the vector is the element mirrored: b0 goes with 0, b1 with 1 and b2 with 2.
  m.postContainsBooleans(s, {b0, b1, b2});
  ASSERT_EQ(m.constraints.size(), before + 1);
  SConstraint* ct = m.constraints.back();
  EXPECT_EQ(ct->classCode(), 20);
  EXPECT_NE(ct->print(true).find("contains(" + s->print(false) + ", {" + b0->print(false) + ", " + b1->print(false) +
                                 ", " + b2->print(false) + "})"),
            std::string::npos)
      << ct->print(true);
  ASSERT_TRUE(stest::postExpressions(m));
  EXPECT_EQ(b1->getMin(), 1);
  // From here each direction is tried once: a false boolean must exclude its element, then a
  // required element must make its boolean true.
  b2->setMax(0);
  m.propagate();
  EXPECT_TRUE(s->isExcluded(2));
  s->require(0);
  m.propagate();
  EXPECT_EQ(b0->getMin(), 1);
}

TEST(SCollectionContainsCt, IntervalsPostTheirPresences) {
  SModel m;
  SListVar* l = m.createListVar(3);
  SIntervalVar* a = m.createIntervalVar(false, 0, 10, 0, 20, 1, 5);
  SIntervalVar* b = m.createIntervalVar(true, 0, 10, 0, 20, 1, 5);
  SIntervalVar* c = m.createIntervalVar(true, 0, 10, 0, 20, 1, 5);
  m.postContainsIntervals(l, {a, b, c});
  ASSERT_EQ(m.constraints.back()->classCode(), 21);
  ASSERT_TRUE(stest::postExpressions(m));
  // The interval a is not optional, so its presence is known from the start and element 0 is
  // required by closing alone.
  EXPECT_TRUE(l->domain.isRequired(0));
  // Two changes wait for one propagation and travel opposite ways: the absence of b excludes
  // element 1, and requiring element 2 makes c present.
  b->setAbsent();
  l->require(2);
  m.propagate();
  EXPECT_EQ(m.conflict, nullptr);
  EXPECT_TRUE(l->domain.isExcluded(1));
  EXPECT_TRUE(c->isPresent());
}

// --- oracles ---------------------------------------------------------------------------------

// x in A over random arrays and domains, with narrowings after closing:
// every supported value stays, and the bounds (the value set for an
// enumerated x) are exactly the supported ones.
TEST(SArrayContainsCtOracle, KeepsExactlyTheSupportedValues) {
  using scontainscttest::valuesText;
  // The fixed seed and plain modulo draws repeat the same instances on each run. The standard
  // fixes the output of mt19937_64, but not that of its distributions.
  std::mt19937_64 rng(20270103);
  int solved = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::int64_t> values;
    // Zero is a possible size, so empty arrays are covered too.
    const int n = static_cast<int>(rng() % 7);
    for (int i = 0; i < n; ++i) values.push_back(static_cast<std::int64_t>(rng() % 10) - 3);
    const bool enumerated = rng() % 2 == 0;
    const bool optional = rng() % 2 == 0;
    const std::int64_t lo = static_cast<std::int64_t>(rng() % 10) - 4;
    const std::int64_t hi = lo + static_cast<std::int64_t>(rng() % 8);
    const std::int64_t a = static_cast<std::int64_t>(rng() % 12) - 4;
    const std::int64_t b = a + static_cast<std::int64_t>(rng() % 8);
    const bool narrow = rng() % 2 == 0;
    SCOPED_TRACE("round " + std::to_string(round) + ": A " + valuesText(values) + (enumerated ? " enum" : " range") +
                 (optional ? " optional" : "") + " x [" + std::to_string(lo) + ", " + std::to_string(hi) + "]" +
                 (narrow ? " then [" + std::to_string(a) + ", " + std::to_string(b) + "]" : ""));
    SModel m;
    SIntegerVar* x = enumerated ? static_cast<SIntegerVar*>(m.createEnumVar(optional, lo, hi))
                                : static_cast<SIntegerVar*>(m.createIntegerVar(optional, lo, hi));
    m.postArrayContains(m.createConstantArray(values), x);
    const bool closed = stest::postExpressions(m);
    if (closed && narrow) x->setRange(a, b);
    std::vector<std::int64_t> supported;
    // Walking v upward yields the supported values sorted and without duplicates, which the
    // comparisons below rely on. For A (4, 1, 4), x in [0, 5] and a narrowing to [2, 6], the
    // result is {4}.
    for (std::int64_t v = lo; v <= hi; ++v) {
      if (narrow && (v < a || v > b)) continue;
      if (std::find(values.begin(), values.end(), v) != values.end()) supported.push_back(v);
    }
    // If closing failed, the narrowing was never applied, although supported is filtered by it.
    // The check still holds: a failed close means no array value in [lo, hi], and a narrowing
    // cannot add one.
    if (!closed || m.conflict != nullptr) {
      EXPECT_TRUE(supported.empty() && !optional);
      continue;
    }
    if (supported.empty()) {
      EXPECT_TRUE(x->isAbsent());
      continue;
    }
    ++solved;
    ASSERT_FALSE(x->isAbsent());
    // An optional x that keeps a support must stay undecided. Filtering its values gives no reason
    // to make it present.
    EXPECT_EQ(x->isPresent(), !optional);
    if (enumerated) {
      EXPECT_EQ(scontainscttest::valuesOf(x), supported);
    } else {
      EXPECT_EQ(x->getMin(), supported.front());
      EXPECT_EQ(x->getMax(), supported.back());
    }
  }
  // A floor on the rounds that reach the domain checks, so the test cannot pass with nearly all
  // instances ending in absence or conflict.
  EXPECT_GE(solved, 1000);
}

// The supports come back with the model: after a restore, a second
// narrowing gives what it gives on a fresh model.
TEST(SArrayContainsCtOracle, RestoredSupportsPropagateAsAFreshConstraint) {
  using scontainscttest::valuesText;
  std::mt19937_64 rng(20270105);
  int compared = 0;
  for (int round = 0; round < 1500; ++round) {
    std::vector<std::int64_t> values;
    const int n = static_cast<int>(1 + rng() % 6);
    for (int i = 0; i < n; ++i) values.push_back(static_cast<std::int64_t>(rng() % 10) - 3);
    const bool optional = rng() % 2 == 0;
    const std::int64_t a1 = static_cast<std::int64_t>(rng() % 12) - 4, b1 = a1 + static_cast<std::int64_t>(rng() % 8);
    const std::int64_t a2 = static_cast<std::int64_t>(rng() % 12) - 4, b2 = a2 + static_cast<std::int64_t>(rng() % 8);
    SCOPED_TRACE("round " + std::to_string(round) + ": A " + valuesText(values) + (optional ? " optional" : "") +
                 " first [" + std::to_string(a1) + ", " + std::to_string(b1) + "] then [" + std::to_string(a2) + ", " +
                 std::to_string(b2) + "]");
    SModel restored;
    // Array values lie between -3 and 6 and there is at least one, so [-5, 8] contains them all
    // and closing leaves x on the smallest and largest.
    SIntegerVar* r = restored.createIntegerVar(optional, -5, 8);
    restored.postArrayContains(restored.createConstantArray(values), r);
    SModel fresh;
    SIntegerVar* f = fresh.createIntegerVar(optional, -5, 8);
    fresh.postArrayContains(fresh.createConstantArray(values), f);
    if (!stest::postExpressions(restored) || !stest::postExpressions(fresh)) continue;
    const auto state = [](const SModel& m, const SIntegerVar* x) {
      if (m.conflict != nullptr) return std::string("conflict");
      if (x->isAbsent()) return std::string("absent");
      return "[" + std::to_string(x->getMin()) + ", " + std::to_string(x->getMax()) + "]";
    };
    r->setRange(a1, b1);
    // The restore must also undo an absence or a conflict left by the first narrowing. With A (1,
    // 4), narrowing to [2, 5] moves the minimum to 4. Back at [1, 4], a second narrowing to [0, 2]
    // must give [1, 1], which a support still resting on 4 would miss.
    ASSERT_TRUE(restored.propagateFromScratch(false));
    ASSERT_EQ(state(restored, r), state(fresh, f));
    r->setRange(a2, b2);
    f->setRange(a2, b2);
    ASSERT_EQ(state(restored, r), state(fresh, f));
    ++compared;
  }
  EXPECT_GE(compared, 1000);
}

// Membership against presence, memberships against booleans, and the
// membership booleans of the factories, over sets and lists of up to 5
// elements with random decisions before and after closing: the remaining
// states are exactly those of the enumeration.
TEST(SCollectionContainsCtOracle, MembershipsMatchTheEnumeration) {
  using namespace scontainscttest;
  std::mt19937_64 rng(20270104);
  int compared = 0;
  for (int round = 0; round < 2000; ++round) {
    const auto n = static_cast<std::uint32_t>(1 + rng() % 5);
    const bool useSet = rng() % 2 == 0;
    // interval presences, integer presences, booleans, membership booleans
    const int form = static_cast<int>(rng() % 4);
    // Decisions: per element, 0 none, 1 require, 2 exclude; per partner, 0
    // none, 1 present/true, 2 absent/false; before (0) or after (1) closing.
    std::vector<int> element(n), partner(n), when(n);
    std::string text = std::string(useSet ? "set" : "list") + " form " + std::to_string(form) + ":";
    for (std::uint32_t i = 0; i < n; ++i) {
      element[i] = static_cast<int>(rng() % 3);
      partner[i] = static_cast<int>(rng() % 3);
      when[i] = static_cast<int>(rng() % 2);
      // Three digits per element: "120" means element required, partner absent or false, decided
      // before closing.
      text += " " + std::to_string(element[i]) + std::to_string(partner[i]) + std::to_string(when[i]);
    }
    SCOPED_TRACE("round " + std::to_string(round) + ": " + text);
    SModel m;
    SSetVar* s = useSet ? m.createSetVar(n) : nullptr;
    SListVar* l = useSet ? nullptr : m.createListVar(n);
    std::vector<SIntervalVar*> as;
    std::vector<SIntegerVar*> ys;
    for (std::uint32_t i = 0; i < n; ++i) {
      if (form == 0) as.push_back(m.createIntervalVar(true, 0, 10, 0, 20, 1, 5));
      if (form == 1) ys.push_back(m.createIntegerVar(true, 0, 4));
      if (form == 2) ys.push_back(m.createBoolVar(false, 0, 1));
      // These booleans are made by the collection's own factories and are tied to it from
      // creation, so form 3 posts nothing further down.
      if (form == 3) ys.push_back(useSet ? m.createSetContains(s, i) : m.createListContains(l, i));
    }
    auto decide = [&](std::uint32_t i) {
      if (element[i] == 1) requireElement(s, l, i);
      if (element[i] == 2) excludeElement(s, l, i);
      // In form 1 the integers carry the decision in their presence, in forms 2 and 3 in their
      // value. The form is tested before indexing because as is empty unless form is 0.
      if (partner[i] == 1) form == 0 ? as[i]->setPresent() : form == 1 ? ys[i]->setPresent() : ys[i]->setMin(1);
      if (partner[i] == 2) form == 0 ? as[i]->setAbsent() : form == 1 ? ys[i]->setAbsent() : ys[i]->setMax(0);
    };
    // The decisions made while building come before the posts: decided
    // presences are settled by the posts, element requests wait for the
    // collection's first notification.
    for (std::uint32_t i = 0; i < n; ++i) {
      if (when[i] == 0) decide(i);
    }
    bool conflict = m.conflict != nullptr;
    if (!conflict) {
      // Form 0 uses the grouped post about half the time. Otherwise it falls through to the loop
      // of single posts, and both routes face the same expectations.
      if (form == 0 && rng() % 2 == 0) {
        useSet ? m.postContainsIntervals(s, as) : m.postContainsIntervals(l, as);
      } else if (form == 2) {
        useSet ? m.postContainsBooleans(s, ys) : m.postContainsBooleans(l, ys);
      } else if (form != 3) {
        for (std::uint32_t i = 0; i < n; ++i) {
          if (form == 0) useSet ? m.postContainsPresence(s, i, as[i]) : m.postContainsPresence(l, i, as[i]);
          if (form == 1) useSet ? m.postContainsPresence(s, i, ys[i]) : m.postContainsPresence(l, i, ys[i]);
        }
      }
      conflict = !stest::postExpressions(m);
      // Late decisions are propagated one element at a time, and the loop stops at the first
      // conflict so that no setter runs on a failed model.
      for (std::uint32_t i = 0; i < n && !conflict; ++i) {
        if (when[i] == 1) decide(i);
        m.propagate();
        conflict = m.conflict != nullptr;
      }
    }
    // Per element the two sides are tied, so the enumeration is per
    // element: a conflict exactly when the decisions on one contradict.
    bool expectedConflict = false;
    for (std::uint32_t i = 0; i < n; ++i) {
      // Both sides use 1 for in and 2 for out, so two unequal nonzero codes contradict: 1 with 2
      // fails, while 1 with 1 or 0 with 2 is fine. The time of the decision plays no part.
      if (element[i] != 0 && partner[i] != 0 && element[i] != partner[i]) expectedConflict = true;
    }
    ASSERT_EQ(conflict, expectedConflict);
    if (conflict) continue;
    for (std::uint32_t i = 0; i < n; ++i) {
      // One decision settles both sides: element 0 with partner 2 gives 2, so the element must be
      // excluded and the partner off. When neither side is decided, all four checks expect false,
      // which catches propagation that goes too far.
      const int decided = element[i] != 0 ? element[i] : partner[i];
      const bool in = isRequired(s, l, i);
      const bool out = isExcluded(s, l, i);
      bool on = false;
      bool off = false;
      if (form == 0) {
        on = as[i]->isPresent();
        off = as[i]->isAbsent();
      } else if (form == 1) {
        on = ys[i]->isPresent();
        off = ys[i]->isAbsent();
      } else {
        // An open boolean has min 0 and max 1, so it counts as neither on nor off.
        on = ys[i]->getMin() == 1;
        off = ys[i]->getMax() == 0;
      }
      EXPECT_EQ(in, decided == 1) << "element " << i;
      EXPECT_EQ(out, decided == 2) << "element " << i;
      EXPECT_EQ(on, decided == 1) << "element " << i;
      EXPECT_EQ(off, decided == 2) << "element " << i;
    }
    ++compared;
  }
  // Of the nine decision pairs per element two contradict, so about 7/9 of the rounds with one
  // element survive and about 28% of those with five. That is roughly half of all rounds, well
  // above this floor.
  EXPECT_GE(compared, 500);
}

}  // namespace vorlan
