/*
 * Checks integer variables that keep an explicit set of values together with a presence status, in
 * a current, a last notified and a saved state. The tests narrow a variable and then look at the
 * answer, the domain, the queue flag and the conflict. Some drive a single notification by hand,
 * while others open the model and let the fix-point run it. Emptying the domain is the central
 * rule: an optional variable becomes absent, a present one fails. Writes made by a variable's own
 * listeners wait for a commit after the notification, and a random test compares longer sequences
 * with a plain set.
 */
#include "scheduling/engine/variables/SIntegerEnumVar.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/engine/variables/SEnumDomain.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"

namespace vorlan {

namespace enumvartest {

// Keeps the given order and duplicates, so the log shows the arguments exactly as they were
// passed.
std::string valuesText(const std::vector<std::int64_t>& values) {
  std::string out = "{";
  for (std::size_t i = 0; i < values.size(); ++i) out += (i == 0 ? "" : ",") + std::to_string(values[i]);
  return out + "}";
}

// Runs one notification the way the fix-point does.
void enumNotifyOnce(SVar& var) {
  var.setFlag(sflag::kNotifying);
  var.notify();
  var.clearFlag(sflag::kNotifying);
  var.commitSelfUpdates();
}

// Brings the object count up to a given size, which sets the width of printed names. Each constant
// has a new value, as the loop ends only if every call adds an object. A model that is already
// large enough is left alone.
void padEnumModelTo(SModel& model, std::size_t count) {
  std::int64_t next = 500000;
  while (model.objects.size() + model.staticObjects.size() < count) model.getIntegerConstant(next++);
}

}  // namespace enumvartest

// A new variable must start with its current, last and saved states equal, so that nothing looks
// changed before the first narrowing. The list 5, 1, 3 is given unsorted and must come out sorted,
// with the range 1 to 5. A mandatory variable has no node in the logical network, since its
// presence is not in question.
TEST(SIntegerEnumVar, ConstructionFillsAllThreeStates) {
  SModel model;
  SIntegerEnumVar* mandatory = model.createEnumVar(false, -2, 6);
  SIntegerEnumVar* optional = model.createEnumVar(true, 0, 3);
  SIntegerEnumVar* listed = model.createEnumVarFromValues(SEnumDomain(std::vector<std::int64_t>{5, 1, 3}));

  EXPECT_EQ(mandatory->domain().print(), "{-2..6}");
  EXPECT_EQ(optional->domain().print(), "{0..3}");
  EXPECT_EQ(listed->domain().print(), "{1, 3, 5}");
  EXPECT_EQ(listed->getRange(), (SIntRange{1, 5}));
  for (SIntegerEnumVar* var : {mandatory, optional, listed}) {
    EXPECT_TRUE(var->domain().equals(var->lastDomain()));
    EXPECT_TRUE(var->domain().equals(var->savedDomain()));
    EXPECT_EQ(var->current.present, var->last.present);
    EXPECT_EQ(var->current.present, var->saved.present);
    EXPECT_FALSE(var->isAbsent());
    EXPECT_TRUE(var->hasFlag(sflag::kDecision));
    EXPECT_EQ(var->kind(), SIntegerKind::Enumerated);
    EXPECT_TRUE(var->isDynamic());
    EXPECT_EQ(var->precNetNode(), nullptr);
    EXPECT_EQ(var->definingExpression(), nullptr);
    EXPECT_EQ(var->domainChanged, 0);
    EXPECT_TRUE(var->removedCache.empty());
  }
  EXPECT_TRUE(mandatory->isPresent());
  EXPECT_FALSE(optional->isPresent());
  EXPECT_FALSE(listed->isPresent());  // a value-list variable is optional
  EXPECT_EQ(mandatory->logNetNode(), nullptr);
  EXPECT_NE(optional->logNetNode(), nullptr);
  EXPECT_NE(listed->logNetNode(), nullptr);
  EXPECT_EQ(optional->logNetNode(), optional->logNode);
  ASSERT_EQ(model.enumVars.size(), 3U);
  EXPECT_EQ(model.enumVars[2], listed);
  EXPECT_EQ(listed->enumIndex, 2U);

  // Built without the model's factory, so it is not entered in enumVars and its index keeps the
  // UINT32_MAX mark.
  SIntegerEnumVar direct(model, false, SEnumDomain(std::vector<std::int64_t>{4, 8}));
  EXPECT_TRUE(direct.isPresent());
  EXPECT_EQ(direct.enumIndex, UINT32_MAX);
}

// The width is checked before anything is created, so a refused call leaves the object count and
// the list of variables as they were. The range 0 to 1000000 holds 1000001 values and is below the
// limit of 16777216.
TEST(SIntegerEnumVar, TooWideARangeIsRefusedWithoutRegistering) {
  SModel model;
  const std::size_t objects = model.objects.size();
  for (bool optional : {false, true}) {
    try {
      model.createEnumVar(optional, 0, 1000000000000);
      ADD_FAILURE() << "accepted";
    } catch (const SError& e) {
      EXPECT_STREQ(e.what(), "Enumerated domain [0, 1000000000000] is too wide: more than 16777216 values.");
    }
    EXPECT_THROW(model.createEnumVar(optional, kSMinusInf, kSPlusInf), SError);
  }
  EXPECT_EQ(model.objects.size(), objects);
  EXPECT_TRUE(model.enumVars.empty());
  // A wide but allowed range works.
  SIntegerEnumVar* wide = model.createEnumVar(false, 0, 1000000);
  EXPECT_EQ(wide->getRange(), (SIntRange{0, 1000000}));
}

// A bound that falls in a hole moves on to the next value present. On {1, 2, 5, 6, 8, 9},
// setMin(3) makes the minimum 5, and setMax(7) then makes the maximum 6. Removing a value that is
// already gone, such as 7, answers false and must not queue the variable.
TEST(SIntegerEnumVar, BoundsLandOnPresentValues) {
  SModel model;
  SIntegerEnumVar* x = model.createEnumVar(false, 1, 9);
  ASSERT_TRUE(x->removeValueList({3, 4, 7}));  // {1, 2, 5, 6, 8, 9}
  const struct {
    const char* op;
    std::int64_t a, b;
    bool changed;
    const char* after;
  } steps[] = {
      {"setMin", 1, 0, false, "{1..2, 5..6, 8..9}"},   {"setMin", -5, 0, false, "{1..2, 5..6, 8..9}"},
      {"setMin", 3, 0, true, "{5..6, 8..9}"},          {"setMax", 9, 0, false, "{5..6, 8..9}"},
      {"setMax", 7, 0, true, "{5..6}"},                {"setRange", 0, 10, false, "{5..6}"},
      {"removeValue", 7, 0, false, "{5..6}"},          {"removeValue", 5, 0, true, "{6}"},
      {"setRange", 6, 6, false, "{6}"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(std::string(s.op) + " " + std::to_string(s.a) + " " + std::to_string(s.b));
    // The flag and the queue are reset together before each step, so that kQueued afterwards tells
    // about this step alone.
    x->clearFlag(sflag::kQueued);
    model.queue.clear();
    const std::string op = s.op;
    bool changed = false;
    if (op == "setMin") changed = x->setMin(s.a);
    if (op == "setMax") changed = x->setMax(s.a);
    if (op == "setRange") changed = x->setRange(s.a, s.b);
    if (op == "removeValue") changed = x->removeValue(s.a);
    EXPECT_EQ(changed, s.changed);
    EXPECT_EQ(x->domain().print(), s.after);
    EXPECT_EQ(x->hasFlag(sflag::kQueued), s.changed);
    EXPECT_EQ(x->getMin(), x->domain().min);
    EXPECT_EQ(x->getMax(), x->domain().max);
  }
  EXPECT_TRUE(x->isFixed());
  EXPECT_EQ(x->getRange(), (SIntRange{6, 6}));
  EXPECT_TRUE(x->minChanged());
  EXPECT_TRUE(x->maxChanged());
  // No notification has run, so the last state still has the original bounds 1 and 9 while the
  // current one is down to 6.
  EXPECT_EQ(x->getLastMin(), 1);
  EXPECT_EQ(x->getLastMax(), 9);
  EXPECT_EQ(model.conflict, nullptr);
}

// Each way of losing the single value 4 must end alike: an empty domain, the range {1, -1} and an
// absent variable. The optional one is queued to report its absence and counts as fixed. The
// mandatory one becomes the conflict and is not queued.
TEST(SIntegerEnumVar, EmptyingMakesAbsentOrRaisesAConflict) {
  const struct {
    bool optional;
    const char* how;
  } cases[] = {
      {true, "removeValue"}, {false, "removeValue"}, {true, "setMin"},   {false, "setMin"},
      {true, "setRange"},    {false, "setRange"},    {true, "restrict"}, {false, "restrict"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.how) + (c.optional ? " optional" : " mandatory"));
    SModel model;
    SIntegerEnumVar* x = model.createEnumVar(c.optional, 4, 4);
    const std::string how = c.how;
    bool changed = false;
    if (how == "removeValue") changed = x->removeValue(4);
    if (how == "setMin") changed = x->setMin(5);
    // The reversed range 2 to 1 contains no value and therefore empties the domain.
    if (how == "setRange") changed = x->setRange(2, 1);
    if (how == "restrict") changed = x->restrictValues(SEnumDomain(std::vector<std::int64_t>{1, 2}));
    EXPECT_TRUE(changed);
    EXPECT_TRUE(x->domain().empty());
    EXPECT_EQ(x->getRange(), (SIntRange{1, -1}));
    EXPECT_TRUE(x->isAbsent());
    if (c.optional) {
      EXPECT_EQ(model.conflict, nullptr);
      EXPECT_FALSE(x->isFailed());
      EXPECT_TRUE(x->hasFlag(sflag::kQueued));
      EXPECT_TRUE(x->isFixed());
    } else {
      EXPECT_EQ(model.conflict, x);
      EXPECT_TRUE(x->isFailed());
      EXPECT_FALSE(x->hasFlag(sflag::kQueued));
    }
  }
  SModel model;
  SIntegerEnumVar* y = model.createEnumVar(true, 0, 2);
  EXPECT_TRUE(y->setAbsent());
  EXPECT_FALSE(y->setAbsent());
  // Demanding presence of an absent variable counts as a change and answers true, even though it
  // fails.
  EXPECT_TRUE(y->setPresent());  // absent and present: conflict
  EXPECT_EQ(model.conflict, y);
}

// Random narrowing sequences against a set-and-flags oracle.
TEST(SIntegerEnumVar, NarrowingMatchesASetOracle) {
  std::mt19937_64 rng(115);
  std::uniform_int_distribution<std::int64_t> valueDist(-3, 14);
  for (int round = 0; round < 300; ++round) {
    SModel model;
    const bool optional = rng() % 2 == 0;
    // The remainder keeps the sign of the drawn value, so the low bound lies between -3 and 4. The
    // high bound is at most 9 above it, so the initial domain is never empty.
    const std::int64_t lo = valueDist(rng) % 5;
    const std::int64_t hi = lo + static_cast<std::int64_t>(rng() % 10);
    SIntegerEnumVar* x = model.createEnumVar(optional, lo, hi);
    std::set<std::int64_t> values;
    for (std::int64_t v = lo; v <= hi; ++v) values.insert(v);
    bool present = !optional;
    bool absent = false;
    std::string log = "round " + std::to_string(round) + (optional ? " optional " : " mandatory ") +
                      std::to_string(lo) + ".." + std::to_string(hi) + ":";
    // A round stops at the first conflict, since the later checks assume a model that has not
    // failed.
    for (int step = 0; step < 12 && model.conflict == nullptr; ++step) {
      // No notification runs in this test, so the flag and the queue are emptied by hand to make
      // each step's queueing visible.
      x->clearFlag(sflag::kQueued);
      model.queue.clear();
      const int op = static_cast<int>(rng() % 9);
      const std::int64_t a = valueDist(rng);
      const std::int64_t b = valueDist(rng);
      // May hold duplicates and values outside the domain, which the operations have to accept.
      std::vector<std::int64_t> list{valueDist(rng), valueDist(rng), valueDist(rng)};
      const SEnumDomain other(list);
      std::set<std::int64_t> next = values;
      bool presenceOp = false;
      bool expected = false;
      bool actual = false;
      switch (op) {
        case 0:
          log += " setMin " + std::to_string(a);
          std::erase_if(next, [a](std::int64_t v) { return v < a; });
          actual = x->setMin(a);
          break;
        case 1:
          log += " setMax " + std::to_string(a);
          std::erase_if(next, [a](std::int64_t v) { return v > a; });
          actual = x->setMax(a);
          break;
        case 2:
          log += " setRange " + std::to_string(a) + " " + std::to_string(b);
          // When a is above b, this removes every value, which is the expected effect of a
          // reversed range.
          std::erase_if(next, [a, b](std::int64_t v) { return v < a || v > b; });
          actual = x->setRange(a, b);
          break;
        case 3:
          log += " removeValue " + std::to_string(a);
          next.erase(a);
          actual = x->removeValue(a);
          break;
        case 4:
          log += " removeValueList " + enumvartest::valuesText(list);
          for (std::int64_t v : list) next.erase(v);
          actual = x->removeValueList(list);
          break;
        case 5:
          log += " removeValues " + enumvartest::valuesText(list);
          for (std::int64_t v : list) next.erase(v);
          actual = x->removeValues(other);
          break;
        case 6:
          log += " restrictValues " + enumvartest::valuesText(list);
          std::erase_if(next, [&other](std::int64_t v) { return !other.contains(v); });
          actual = x->restrictValues(other);
          break;
        case 7:
          log += " setPresent";
          presenceOp = true;
          expected = !present;
          if (expected) present = true;
          if (values.empty()) absent = true;
          actual = x->setPresent();
          break;
        default:
          log += " setAbsent";
          presenceOp = true;
          expected = !absent;
          absent = true;
          actual = x->setAbsent();
          break;
      }
      if (!presenceOp) {
        // A domain operation answers true exactly when the set of values differs afterwards. This
        // also holds for an absent variable that still has values: it goes on narrowing.
        expected = next != values;
        values = next;
        if (expected && values.empty()) absent = true;
      }
      SCOPED_TRACE(log);
      ASSERT_EQ(actual, expected);
      const std::vector<std::int64_t> expectedValues(values.begin(), values.end());
      ASSERT_EQ(x->domain().values(), expectedValues);
      ASSERT_EQ(x->isPresent(), present);
      ASSERT_EQ(x->isAbsent(), absent);
      const bool conflict = present && absent;
      // A variable that is both present and absent is the conflict of the model. A mandatory one
      // starts as present, so emptying it is enough.
      ASSERT_EQ(model.conflict == x, conflict && expected);
      ASSERT_EQ(x->hasFlag(sflag::kQueued), expected && !conflict);
      if (!presenceOp && expected) {
        ASSERT_EQ(x->domainChanged, 1);
      }
      if (values.empty()) {
        ASSERT_EQ(x->getRange(), (SIntRange{1, -1}));
      } else {
        ASSERT_EQ(x->getRange(), (SIntRange{*values.begin(), *values.rbegin()}));
      }
      // One value left is not enough for an optional variable, because its presence is still open.
      // Absence fixes it whatever values remain.
      ASSERT_EQ(x->isFixed(), absent || (present && values.size() == 1));
    }
  }
}

// The presence listeners come first, then bounds, then domain. A moved bound also calls the domain
// listeners, while a hole in the middle calls them alone. Emptying an optional variable is
// reported as a presence change only. The fixed listeners are registered to show that none of
// these actions calls them.
TEST(SIntegerEnumVar, NotificationCallsTheListsOfWhatChanged) {
  const struct {
    const char* action;
    bool optional;
    const char* calls;
  } cases[] = {
      {"remove interior", false, "domain"},
      {"raise min", false, "bounds domain"},
      {"lower max", true, "bounds domain"},
      {"set present", true, "presence"},
      {"set absent", true, "presence"},
      {"empty", true, "presence"},
      {"present and raise min", true, "presence bounds domain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    SModel model;
    SIntegerEnumVar* x = model.createEnumVar(c.optional, 1, 5);
    std::string calls;
    auto record = [&calls](const char* name) {
      return [&calls, name] {
        calls += calls.empty() ? name : std::string(" ") + name;
        return false;
      };
    };
    x->addPresenceListener(stest::makeListener(model, record("presence")));
    x->addBoundsListener(stest::makeListener(model, record("bounds")));
    x->addDomainListener(stest::makeListener(model, record("domain")));
    x->addFixedListener(stest::makeListener(model, record("fixed")));
    const std::string action = c.action;
    if (action == "remove interior") x->removeValue(3);
    if (action == "raise min") x->setMin(2);
    if (action == "lower max") x->setMax(4);
    if (action == "set present") x->setPresent();
    if (action == "set absent") x->setAbsent();
    if (action == "empty") x->setRange(7, 9);
    if (action == "present and raise min") {
      x->setPresent();
      x->setMin(3);
    }
    enumvartest::enumNotifyOnce(*x);
    EXPECT_EQ(calls, c.calls);
    EXPECT_FALSE(x->presenceChanged());
    EXPECT_FALSE(x->minChanged());
    EXPECT_FALSE(x->maxChanged());
    EXPECT_TRUE(x->domain().equals(x->lastDomain()));
    EXPECT_EQ(x->domainChanged, 0);  // the commit found no self-update
    calls.clear();
    // The first notification brought the last state up to the current one, so a second one finds
    // no difference and must call nobody.
    enumvartest::enumNotifyOnce(*x);
    EXPECT_EQ(calls, "");
  }
}

// In lazy mode bounds and domain changes are not reported. Raising the minimum to 3 leaves {3, 4,
// 5} and calls nobody. Removing 4 and capping at 4 leaves {3}, and only then are the fixed
// listeners called, once.
TEST(SIntegerEnumVar, LazyModeCallsOnlyTheFixedListeners) {
  SModel model;
  SIntegerEnumVar* x = model.createEnumVar(false, 1, 5);
  int fixedCalls = 0;
  int otherCalls = 0;
  // The comparison is false for any positive count, so the listener counts its call and returns
  // false in one expression.
  x->addFixedListener(stest::makeListener(model, [&fixedCalls] { return ++fixedCalls < 0; }));
  x->addBoundsListener(stest::makeListener(model, [&otherCalls] { return ++otherCalls < 0; }));
  x->addDomainListener(stest::makeListener(model, [&otherCalls] { return ++otherCalls < 0; }));
  model.setFlag(SModel::kLazyMode);
  x->setMin(3);
  enumvartest::enumNotifyOnce(*x);
  EXPECT_EQ(fixedCalls, 0);
  x->removeValue(4);
  x->setMax(4);
  enumvartest::enumNotifyOnce(*x);
  EXPECT_EQ(fixedCalls, 1);
  EXPECT_EQ(otherCalls, 0);
  EXPECT_TRUE(x->wasFixed());
}

// A domain listener narrows its own variable during the first notification. The writes are
// collected, committed afterwards and reported by a second notification. The first sees {3..4}
// removed from {1..5}. The commit then turns {1..2, 5} into {2}, and the second sees {1, 5}
// removed.
TEST(SIntegerEnumVar, RemovedValuesAndSelfUpdatesThroughTheFixpoint) {
  SModel model;
  SIntegerEnumVar* x = model.createEnumVar(false, 1, 5);
  std::vector<std::string> seen;
  int boundsCalls = 0;
  x->addBoundsListener(stest::makeListener(model, [&boundsCalls] { return ++boundsCalls < 0; }));
  x->addDomainListener(stest::makeListener(model, [x, &seen] {
    const SEnumDomain& removed = x->removedValues();
    EXPECT_EQ(&x->removedValues(), &removed);  // computed once per notification
    seen.push_back(removed.print() + " of " + x->lastDomain().print() + " -> " + x->domain().print());
    if (seen.size() == 1) {
      // Writes to the scratch domain: the variable stays as it is until the
      // commit after this notification.
      EXPECT_TRUE(x->removeValue(1));
      EXPECT_FALSE(x->removeValue(3));
      EXPECT_TRUE(x->setMax(2));
      EXPECT_EQ(x->domain().print(), "{1..2, 5}");
      return true;
    }
    return false;
  }));
  stest::openForPropagation(model);
  // The model is open, so both notifications have finished when this call returns.
  EXPECT_TRUE(x->removeValueList({3, 4}));
  EXPECT_EQ(model.conflict, nullptr);
  ASSERT_EQ(seen.size(), 2U);
  EXPECT_EQ(seen[0], "{3..4} of {1..5} -> {1..2, 5}");
  EXPECT_EQ(seen[1], "{1, 5} of {1..2, 5} -> {2}");
  EXPECT_EQ(boundsCalls, 1);  // only the second notification moved a bound
  EXPECT_EQ(x->domain().print(), "{2}");
  EXPECT_EQ(x->domainChanged, 0);
  EXPECT_TRUE(model.queue.empty());
  EXPECT_FALSE(x->hasFlag(sflag::kQueued));
}

// The range 7 to 9 shares no value with {1, 3}, so the commit of the listener's own write empties
// the domain. The usual rule must hold here too: an optional variable becomes absent and is
// notified again, a mandatory one fails.
TEST(SIntegerEnumVar, SelfUpdatesCanEmptyAndConflict) {
  for (bool optional : {true, false}) {
    SCOPED_TRACE(optional ? "optional" : "mandatory");
    SModel model;
    SIntegerEnumVar* x = model.createEnumVar(optional, 1, 3);
    int presenceCalls = 0;
    x->addDomainListener(stest::makeListener(model, [x] { return x->setRange(7, 9); }));
    x->addPresenceListener(stest::makeListener(model, [&presenceCalls] { return ++presenceCalls < 0; }));
    stest::openForPropagation(model);
    EXPECT_TRUE(x->removeValue(2));
    EXPECT_TRUE(x->isAbsent());
    if (optional) {
      EXPECT_EQ(model.conflict, nullptr);
      EXPECT_EQ(presenceCalls, 1);  // the re-queued variable reported its absence
    } else {
      EXPECT_EQ(model.conflict, x);
      EXPECT_TRUE(x->isFailed());
    }
  }
  // A listener deciding the presence of its own variable.
  SModel model;
  SIntegerEnumVar* y = model.createEnumVar(true, 1, 3);
  // Presence set from inside the notification must take effect as well, and without harm to the
  // domain change that triggered the listener.
  y->addBoundsListener(stest::makeListener(model, [y] { return y->setPresent(); }));
  stest::openForPropagation(model);
  EXPECT_TRUE(y->setMin(2));
  EXPECT_TRUE(y->isPresent());
  EXPECT_EQ(y->domain().print(), "{2..3}");
  EXPECT_EQ(model.conflict, nullptr);
}

// Closing a variable removes the decision flag if it is fixed, and settles an empty domain: the
// optional one becomes absent in the saved state too, the mandatory one is a conflict.
TEST(SIntegerEnumVar, SaveRestoreAndFinishConstruction) {
  SModel model;
  SIntegerEnumVar* x = model.createEnumVar(true, 0, 9);
  SIntegerEnumVar* fixed = model.createEnumVar(false, 3, 3);
  SIntegerEnumVar* emptyOptional = model.createEnumVarFromValues(SEnumDomain());
  SIntegerEnumVar* emptyMandatory = model.createEnumVar(false, 2, 1);
  for (SIntegerEnumVar* v : {x, fixed, emptyOptional, emptyMandatory}) v->finishConstruction();
  EXPECT_TRUE(x->hasFlag(sflag::kDecision));
  EXPECT_FALSE(fixed->hasFlag(sflag::kDecision));
  EXPECT_TRUE(emptyOptional->isAbsent());
  EXPECT_TRUE(emptyOptional->wasSavedAbsent());
  EXPECT_FALSE(emptyOptional->isFailed());
  EXPECT_TRUE(emptyMandatory->isFailed());
  EXPECT_EQ(model.conflict, emptyMandatory);
  // Cleared by hand so that the conflict of emptyMandatory does not carry over into the save and
  // restore part, which concerns x alone.
  model.conflict = nullptr;

  x->removeValueList({0, 5, 9});
  x->save();
  const std::string savedText = x->domain().print();
  EXPECT_EQ(savedText, "{1..4, 6..8}");
  x->setPresent();
  x->setMin(7);
  // This notification moves the last state to {7, 8}, away from the saved one. Without it, the
  // check of lastDomain after the restore would prove nothing.
  enumvartest::enumNotifyOnce(*x);
  x->removeValue(7);
  // After the removal of 7 only 8 is left, so a maximum of 7 leaves no value.
  x->setMax(7);  // empties a present variable: conflict
  EXPECT_TRUE(x->isFailed());
  x->restore();
  EXPECT_FALSE(x->isFailed());
  EXPECT_FALSE(x->isPresent());
  EXPECT_FALSE(x->isAbsent());
  EXPECT_EQ(x->domain().print(), savedText);
  EXPECT_EQ(x->lastDomain().print(), savedText);
  EXPECT_FALSE(x->wasSavedPresent());
  EXPECT_EQ(x->getSavedMin(), 1);
  EXPECT_EQ(x->getSavedMax(), 8);
  EXPECT_FALSE(x->presenceChanged());
  EXPECT_FALSE(x->minChanged());
  EXPECT_EQ(x->domainChanged, 0);
}

// The notification and the save come before the release so that all three states hold {10, 20}.
// Each is then stored from its own minimum: base 10 and 20 - 10 + 1 = 11 bits, which fit in one
// word in place of the 1001 values of the original range.
TEST(SIntegerEnumVar, ReleaseListenersRebasesEachDomainOnItsRange) {
  SModel model;
  SIntegerEnumVar* x = model.createEnumVar(false, 0, 1000);
  x->addDomainListener(stest::makeListener(model, [] { return false; }));
  EXPECT_TRUE(x->restrictValues(SEnumDomain(std::vector<std::int64_t>{10, 20})));
  enumvartest::enumNotifyOnce(*x);
  x->save();
  x->releaseListeners();
  for (const SEnumDomain* d : {&x->domain(), &x->lastDomain(), &x->savedDomain()}) {
    EXPECT_EQ(d->base, 10);
    EXPECT_EQ(d->nbBits, 11U);
    EXPECT_EQ(d->words.size(), 1U);
    EXPECT_EQ(d->print(), "{10, 20}");
  }
  // Releasing frees the storage of lists that are empty, but keeps a listener that was registered.
  EXPECT_EQ(x->domainListeners().size(), 1U);
  EXPECT_EQ(x->boundsListeners().capacity(), 0U);
  // The re-based domain keeps working.
  EXPECT_TRUE(x->setMin(11));
  EXPECT_EQ(x->domain().print(), "{20}");
}

// A listener that can never be called again is not stored. A fixed present variable takes none, a
// present variable with several values refuses only presence listeners, and an open optional one
// takes them all.
TEST(SIntegerEnumVar, ListenersAreSkippedOnceDecided) {
  SModel model;
  SIntegerEnumVar* fixedVar = model.createEnumVar(false, 4, 4);
  SIntegerEnumVar* present = model.createEnumVar(false, 0, 3);
  SIntegerEnumVar* open = model.createEnumVar(true, 0, 3);
  SListener* l = stest::makeListener(model, [] { return false; });
  for (SIntegerEnumVar* v : {fixedVar, present, open}) {
    v->addPresenceListener(l);
    v->addBoundsListener(l);
    v->addFixedListener(l);
    v->addDomainListener(l);
    v->addLazyListener(l);
  }
  const struct {
    SIntegerEnumVar* var;
    std::size_t presence, others;
  } cases[] = {{fixedVar, 0, 0}, {present, 0, 1}, {open, 1, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.var->presenceListeners().size(), c.presence);
    EXPECT_EQ(c.var->boundsListeners().size(), c.others);
    EXPECT_EQ(c.var->fixedListeners().size(), c.others);
    EXPECT_EQ(c.var->domainListeners().size(), c.others);
    EXPECT_EQ(c.var->lazyListeners().size(), c.others);
  }
}

// Covers the padded listing and the 0-1 view of the presence. Consecutive values print as one
// interval, so {1, 2, 3, 5} is written {1..3, 5}, and an absent variable prints no domain at all.
TEST(SIntegerEnumVar, PrintAndPresenceView) {
  SModel model;
  SIntegerEnumVar* x = model.createEnumVarFromValues(SEnumDomain(std::vector<std::int64_t>{5, 1, 2, 3}));
  SIntegerEnumVar* y = model.createEnumVar(false, -2, 0);
  // The expected text for x assumes a one-digit id. The id of y may have one digit or two, which
  // yPad accounts for.
  ASSERT_LT(x->id, 10U);
  ASSERT_EQ(y->id, x->id + 1);
  // The name is padded to the width of the object count: one more space
  // for a one-digit id than for a two-digit one.
  const std::size_t yPad = y->id < 10 ? 0 : 1;
  const std::string xName = "v" + std::to_string(x->id);
  const std::string yName = "v" + std::to_string(y->id);
  enumvartest::padEnumModelTo(model, 50);
  EXPECT_EQ(x->print(false), xName);
  EXPECT_EQ(x->print(true), xName + "  e0 integer(optional, {1..3, 5})");
  EXPECT_EQ(y->print(true), yName + std::string(2 - yPad, ' ') + "e1 integer({-2..0})");
  // Going from 50 to 120 objects takes the count from two digits to three, so each name gets one
  // more space.
  enumvartest::padEnumModelTo(model, 120);
  y->removeValue(-1);
  EXPECT_EQ(y->print(true), yName + std::string(3 - yPad, ' ') + "e1 integer({-2, 0})");
  x->setAbsent();
  EXPECT_EQ(x->print(true), xName + "   e0 integer(absent)");

  SModel second;
  SIntegerEnumVar* z = second.createEnumVar(true, 0, 4);
  const std::size_t before = second.objects.size();
  // The view is created on first request, which adds one object, and returned again by the second
  // call. It follows the variable directly: after setPresent its range is {1, 1} with no
  // propagation in between.
  SIntegerVar* presence = z->presenceVar();
  ASSERT_NE(presence, nullptr);
  EXPECT_EQ(z->presenceVar(), presence);
  EXPECT_EQ(second.objects.size(), before + 1);
  EXPECT_EQ(presence->kind(), SIntegerKind::View);
  EXPECT_EQ(presence->getRange(), (SIntRange{0, 1}));
  z->setPresent();
  EXPECT_EQ(presence->getRange(), (SIntRange{1, 1}));
}

// A presence node that refuses any value without recording a conflict.
class SIntegerEnumVarTestRefusingNode final : public SLogNetNode {
 public:
  bool isTrue() const override { return false; }
  bool isFalse() const override { return false; }
  bool setValue(bool /*value*/) override { return false; }
};

// Presence of x implies the refusing node, so setPresent makes the network ask that node, which
// answers false and records nothing. The variable must then name itself as the conflict, or the
// failure would go unnoticed.
TEST(SIntegerEnumVar, ARefusalOfTheLogicalNetworkIsNeverLost) {
  SIntegerEnumVarTestRefusingNode refusing;  // outlives the model's graph
  SModel model;
  SIntegerEnumVar* x = model.createEnumVar(true, 0, 10);
  model.logNet->graph.addNode(&refusing);
  model.logNet->graph.addImplication(x->logNode->positive, refusing.positive);
  // Solving succeeds at this point because no value has been set yet; the refusal can only come
  // from the setPresent below.
  ASSERT_TRUE(model.logNet->graph.solve());
  stest::openForPropagation(model);

  EXPECT_TRUE(x->setPresent());
  EXPECT_EQ(model.conflict, x);
  EXPECT_TRUE(x->isFailed());
}

}  // namespace vorlan
