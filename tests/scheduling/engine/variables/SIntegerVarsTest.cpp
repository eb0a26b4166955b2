/*
 * These tests drive integer, boolean, constant and absent variables through an SModel and check
 * bounds, presence, listeners, printing and restoring. Most tests create variables, attach
 * listeners, then call openForPropagation. Many then set kSuspended, so a narrowing stays in the
 * queue and can be inspected instead of running the fix-point at once. Three copies of the state
 * recur: `current` is narrowed, `last` is what the previous notification left, and `saved` is what
 * restore brings back. Where propagation is suspended, notifyOnce stands in for one fix-point
 * step; the network tests leave it running.
 */
#include "scheduling/engine/variables/SIntegerVars.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"

namespace vorlan {

namespace sintvarstest {

// Pads the model with constants until it holds `count` objects in all.
inline void padModelTo(SModel& model, std::size_t count) {
  // The model returns one object per constant value, so each padding value must be new or the loop
  // would not advance. Starting at 100000 keeps the padding apart from the small constants the
  // tests ask for.
  std::int64_t next = 100000;
  while (model.objects.size() + model.staticObjects.size() < count) model.getIntegerConstant(next++);
}

// Scans the queue itself by pointer rather than reading kQueued, so a flag that disagreed with the
// queue could not hide a missing entry.
inline bool isQueued(const SModel& model, const SVar* var) {
  for (const SVar* queued : model.queue) {
    if (queued == var) return true;
  }
  return false;
}

// Runs one notification the way the fix-point does: notifying flag around
// notify, then commitSelfUpdates.
inline void notifyOnce(SVar& var) {
  // While this flag is set, a narrowing of the variable by its own listener goes to the model's
  // scratch state and leaves `current` alone. The flag is cleared before the commit, which then
  // moves the scratch values into `current`.
  var.setFlag(sflag::kNotifying);
  var.notify();
  var.clearFlag(sflag::kNotifying);
  var.commitSelfUpdates();
}

// A presence node that refuses every value without recording a conflict.
class RefusingNode final : public SLogNetNode {
 public:
  // Answering false to both queries makes the node look undecided, so a value pushed to it does
  // reach setValue. The only sign of the refusal is the false returned there.
  bool isTrue() const override { return false; }
  bool isFalse() const override { return false; }
  bool setValue(bool /*value*/) override { return false; }
};

}  // namespace sintvarstest

TEST(SIntegerVars, RangeConstructionFillsAllThreeStates) {
  SModel model;
  SIntegerRangeVar* mandatory = model.createIntegerVar(false, -3, 7);
  SIntegerRangeVar* optional = model.createIntegerVar(true, 0, 10);
  // Crossed bounds are accepted at creation. The variable is stored as empty, and becomes absent
  // or failed only in finishConstruction.
  SIntegerRangeVar* empty = model.createIntegerVar(false, 5, 3);

  // The first field is 1 for a variable that must be present, and the second would be 1 for an
  // absent one. An undecided presence has both at 0.
  const SIntegerState mandatoryState{1, 0, -3, 7};
  const SIntegerState optionalState{0, 0, 0, 10};
  // The pair 5..3 is not kept as written: construction turns an empty range into 1..-1 while the
  // present flag stays 1.
  const SIntegerState emptyState{1, 0, 1, -1};
  for (const auto& [var, state] : {std::pair{mandatory, mandatoryState}, std::pair{optional, optionalState},
                                   std::pair{empty, emptyState}}) {
    EXPECT_EQ(var->current, state);
    EXPECT_EQ(var->last, state);
    EXPECT_EQ(var->saved, state);
    EXPECT_TRUE(var->hasFlag(sflag::kDecision));
    EXPECT_EQ(var->definingExpr, nullptr);
    EXPECT_EQ(var->precNetNode(), nullptr);
  }
  // Only an optional variable needs a node in the logical network, as the presence of a mandatory
  // one is settled from the start.
  EXPECT_EQ(mandatory->logNetNode(), nullptr);
  EXPECT_NE(optional->logNetNode(), nullptr);
  EXPECT_EQ(mandatory->kind(), SIntegerKind::Range);
  EXPECT_TRUE(mandatory->isDynamic());
  EXPECT_EQ(mandatory->category(), SCategory::Variable);
  EXPECT_EQ(mandatory->type(), SVarType::Integer);
}

TEST(SIntegerVars, BoolConstructionSetsTheFlagsOfTheBounds) {
  SModel model;
  // The third state field says that 0 is excluded, the fourth that 1 is excluded. Both set means
  // no value is left, which getRange reports as 1..-1. For example, 2..5 contains neither 0 nor 1,
  // so it gives the flags 1, 1, just as -4..-1 does.
  const struct {
    bool optional;
    std::int64_t lb, ub;
    SBoolState state;
    SIntRange range;
  } cases[] = {
      {true, 0, 1, {0, 0, 0, 0}, {0, 1}},   {false, 1, 1, {1, 0, 1, 0}, {1, 1}},
      {false, 0, 0, {1, 0, 0, 1}, {0, 0}},  {false, 1, 0, {1, 0, 1, 1}, {1, -1}},
      {false, 2, 5, {1, 0, 1, 1}, {1, -1}}, {true, -4, -1, {0, 0, 1, 1}, {1, -1}},
  };
  for (const auto& c : cases) {
    SIntegerBoolVar* var = model.createBoolVar(c.optional, c.lb, c.ub);
    const std::string where = "bool(" + std::to_string(c.optional) + ", " + std::to_string(c.lb) + ", " +
                              std::to_string(c.ub) + ")";
    EXPECT_EQ(var->current, c.state) << where;
    EXPECT_EQ(var->last, c.state) << where;
    EXPECT_EQ(var->saved, c.state) << where;
    EXPECT_EQ(var->getRange(), c.range) << where;
    EXPECT_EQ(var->logNetNode() != nullptr, c.optional) << where;
    EXPECT_TRUE(var->hasFlag(sflag::kDecision)) << where;
  }
}

TEST(SIntegerVars, SetMinAboveMaxEmptiesAnOptionalVariableAndFailsAPresentOne) {
  SModel model;
  SIntegerRangeVar* optional = model.createIntegerVar(true, 0, 10);
  SIntegerRangeVar* present = model.createIntegerVar(false, 0, 10);
  stest::openForPropagation(model);
  // Set after openForPropagation so that the narrowings below only queue the variable. Otherwise
  // the fix-point would run inside each setter and empty the queue before isQueued could look.
  model.setFlag(SModel::kSuspended);

  // Returning true means that the call changed something. With the maximum at 10, a minimum of 11
  // leaves no value, which an optional variable resolves by becoming absent without a conflict.
  EXPECT_TRUE(optional->setMin(11));
  EXPECT_TRUE(optional->isAbsent());
  EXPECT_TRUE(optional->isFixed());
  EXPECT_TRUE(sintvarstest::isQueued(model, optional));
  EXPECT_EQ(model.conflict, nullptr);
  EXPECT_FALSE(optional->isFailed());
  // The crossing bound is stored as given, so the empty range reads 11..10 and not the 1..-1 used
  // at construction.
  EXPECT_EQ(optional->getRange(), (SIntRange{11, 10}));
  // Once the range is empty, further narrowings report no change, even with a bound that would be
  // tighter.
  EXPECT_FALSE(optional->setMax(5));
  EXPECT_FALSE(optional->setMin(12));

  // Absent with a range left: the range still narrows and the variable is
  // queued.
  SIntegerRangeVar* absent = model.createIntegerVar(true, 0, 10);
  EXPECT_TRUE(absent->setAbsent());
  // Repeating a decision already taken is no change, hence false.
  EXPECT_FALSE(absent->setAbsent());
  // Removes the entry left by setAbsent, so that the check below can only see the one made by
  // setMax.
  model.clearQueues();
  EXPECT_TRUE(absent->setMax(5));
  EXPECT_EQ(absent->getRange(), (SIntRange{0, 5}));
  EXPECT_TRUE(sintvarstest::isQueued(model, absent));
  EXPECT_EQ(model.conflict, nullptr);

  // The result is true here too, although the variable fails: callers can't tell a failure from a
  // narrowing by the return value and have to look at model.conflict or isFailed.
  EXPECT_TRUE(present->setMin(11));
  EXPECT_TRUE(present->isFailed());
  EXPECT_EQ(model.conflict, present);
  // A failed variable is not queued, as the conflict already ends the propagation.
  EXPECT_FALSE(sintvarstest::isQueued(model, present));
}

TEST(SIntegerVars, SetRangeWithAnEmptyPairEmptiesTheVariable) {
  SModel model;
  SIntegerRangeVar* optional = model.createIntegerVar(true, 0, 10);
  SIntegerRangeVar* present = model.createIntegerVar(false, 0, 10);
  stest::openForPropagation(model);
  model.setFlag(SModel::kSuspended);

  EXPECT_TRUE(optional->setRange(7, 3));
  // A crossed pair given to setRange is stored unchanged, while one given at creation would be
  // rewritten to 1..-1.
  EXPECT_EQ(optional->getRange(), (SIntRange{7, 3}));
  EXPECT_TRUE(optional->isAbsent());
  EXPECT_EQ(model.conflict, nullptr);
  // The range is empty now: nothing more to narrow.
  EXPECT_FALSE(optional->setRange(0, 5));
  EXPECT_FALSE(optional->setMin(8));
  EXPECT_FALSE(optional->setMax(2));

  // The same pair on a variable that must be present has no way out through absence, so it becomes
  // the model's conflict.
  EXPECT_TRUE(present->setRange(7, 3));
  EXPECT_EQ(model.conflict, present);
  EXPECT_TRUE(present->isFailed());
}

TEST(SIntegerVars, BoolNarrowingsFollowTheFlags) {
  SModel model;
  SIntegerBoolVar* toOne = model.createBoolVar(true, 0, 1);
  SIntegerBoolVar* minTwo = model.createBoolVar(true, 0, 1);
  SIntegerBoolVar* maxMinusOne = model.createBoolVar(true, 0, 1);
  SIntegerBoolVar* full = model.createBoolVar(false, 0, 1);
  stest::openForPropagation(model);
  model.setFlag(SModel::kSuspended);

  EXPECT_TRUE(toOne->setMin(1));
  EXPECT_EQ(toOne->getRange(), (SIntRange{1, 1}));
  EXPECT_FALSE(toOne->isAbsent());
  EXPECT_FALSE(toOne->setMin(1));

  // A minimum of 2 excludes both 0 and 1, so both flags are set, the range reads 1..-1 and the
  // optional variable turns absent.
  EXPECT_TRUE(minTwo->setMin(2));
  EXPECT_TRUE(minTwo->isAbsent());
  EXPECT_EQ(minTwo->getRange(), (SIntRange{1, -1}));

  EXPECT_TRUE(maxMinusOne->setMax(-1));
  EXPECT_TRUE(maxMinusOne->isAbsent());

  // Ranges that cover 0..1 exclude neither value, so they report no change and queue nothing,
  // however wide they are.
  EXPECT_FALSE(full->setRange(0, 1));
  EXPECT_FALSE(full->setRange(-5, 9));
  EXPECT_FALSE(sintvarstest::isQueued(model, full));
  EXPECT_TRUE(full->setMax(0));
  EXPECT_EQ(full->getRange(), (SIntRange{0, 0}));
  EXPECT_TRUE(full->isFixed());
  // The variable was just fixed to 0. Excluding 0 as well leaves a mandatory variable without
  // values, so the call reports a change and records the conflict.
  EXPECT_TRUE(full->setMin(1));
  EXPECT_EQ(model.conflict, full);
}

TEST(SIntegerVars, SelfUpdateIsSeenOnlyAfterCommitWhichQueuesAgain) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(false, 0, 10);
  std::vector<std::int64_t> minSeen;
  // The listener narrows the variable that is notifying it. It records the minimum seen on each
  // call and stops narrowing once that is 5, which lets the fix-point below come to rest.
  SListener* listener = stest::makeListener(model, [&] {
    minSeen.push_back(x->getMin());
    if (x->getMin() < 5) {
      EXPECT_TRUE(x->setMin(5));
      // The variable itself is unchanged while its listeners run.
      EXPECT_EQ(x->getMin(), minSeen.back());
      // The new bound waits in the model's scratch state until the commit, so listeners of one
      // notification all see the same values.
      EXPECT_EQ(model.scratchInteger.min, 5);
    }
    return false;
  });
  x->addBoundsListener(listener);
  stest::openForPropagation(model);
  model.setFlag(SModel::kSuspended);

  EXPECT_TRUE(x->setMax(8));
  // The queue entry and its flag are removed together to keep them in agreement. The entry found
  // after notifyOnce is then the one made by the commit.
  model.queue.clear();
  x->clearFlag(sflag::kQueued);
  sintvarstest::notifyOnce(*x);
  EXPECT_EQ(minSeen, (std::vector<std::int64_t>{0}));
  EXPECT_EQ(x->getRange(), (SIntRange{5, 8}));
  // `last` holds the state that was notified, 0..8, while `current` is already 5..8. That
  // difference is what the next notification will report as a change of the minimum.
  EXPECT_EQ(x->getLastMin(), 0);
  EXPECT_TRUE(sintvarstest::isQueued(model, x));

  // The same through the fix-point: the second notification reports 5.
  model.clearQueues();
  // Returns x to its saved 0..10, so that the listener's narrowing to 5 is a real change again.
  x->restore();
  minSeen.clear();
  model.clearFlag(SModel::kSuspended);
  // With kSuspended cleared, the fix-point runs inside this call. The first notification sees
  // minimum 0 and asks for 5, the commit queues x again, and the second sees 5 and asks for
  // nothing, giving {0, 5}.
  EXPECT_TRUE(x->setMax(9));
  EXPECT_EQ(model.conflict, nullptr);
  EXPECT_EQ(minSeen, (std::vector<std::int64_t>{0, 5}));
  EXPECT_EQ(x->getRange(), (SIntRange{5, 9}));
  EXPECT_EQ(x->last, x->current);
  EXPECT_TRUE(model.queue.empty());
}

TEST(SIntegerVars, BoolSelfUpdateWritesTheScratchFlags) {
  SModel model;
  SIntegerBoolVar* b = model.createBoolVar(true, 0, 1);
  int calls = 0;
  SListener* listener = stest::makeListener(model, [&] {
    ++calls;
    EXPECT_TRUE(b->setMin(1));
    // The repeated call is compared with the scratch state, which already excludes 0, so it
    // reports no change even though getMin still answers 0.
    EXPECT_FALSE(b->setMin(1));
    EXPECT_EQ(b->getMin(), 0);
    return false;
  });
  b->addPresenceListener(listener);
  stest::openForPropagation(model);
  model.setFlag(SModel::kSuspended);
  // Deciding the presence is what makes the presence listener run. The queue is then cleared, so
  // that an entry seen at the end comes from the commit of the listener's setMin.
  EXPECT_TRUE(b->setPresent());
  model.clearQueues();
  sintvarstest::notifyOnce(*b);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(b->getRange(), (SIntRange{1, 1}));
  EXPECT_TRUE(sintvarstest::isQueued(model, b));
}

TEST(SIntegerVars, PresenceChangeCallsPresenceListenersButNotBoundsListeners) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(true, 0, 10);
  int presenceCalls = 0;
  int boundsCalls = 0;
  int fixedCalls = 0;
  x->addPresenceListener(stest::makeListener(model, [&] {
    ++presenceCalls;
    return false;
  }));
  x->addBoundsListener(stest::makeListener(model, [&] {
    ++boundsCalls;
    return false;
  }));
  x->addFixedListener(stest::makeListener(model, [&] {
    ++fixedCalls;
    return false;
  }));
  stest::openForPropagation(model);
  model.setFlag(SModel::kSuspended);

  // Both a bound and the presence change before the single notification, so the bounds listener
  // has a reason to run and only the absence holds it back.
  EXPECT_TRUE(x->setMax(6));
  EXPECT_TRUE(x->setAbsent());
  EXPECT_TRUE(x->presenceChanged());
  EXPECT_TRUE(x->maxChanged());
  EXPECT_FALSE(x->wasAbsent());
  // The notification stops after the presence listeners when the variable has become absent:
  // bounds of an absent variable concern nobody, and the fixed listeners are skipped as well.
  sintvarstest::notifyOnce(*x);
  EXPECT_EQ(presenceCalls, 1);
  EXPECT_EQ(boundsCalls, 0);
  EXPECT_EQ(fixedCalls, 0);
  // Notifying brings `last` up to `current`, so the change queries turn false and the was-queries
  // now report the absence.
  EXPECT_FALSE(x->presenceChanged());
  EXPECT_TRUE(x->wasAbsent());
  EXPECT_TRUE(x->wasFixed());
}

TEST(SIntegerVars, PresentGoesOnToTheBoundsListeners) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(true, 0, 10);
  std::vector<char> order;
  x->addBoundsListener(stest::makeListener(model, [&] {
    order.push_back('b');
    return false;
  }));
  x->addPresenceListener(stest::makeListener(model, [&] {
    order.push_back('p');
    return false;
  }));
  stest::openForPropagation(model);
  model.setFlag(SModel::kSuspended);
  const std::uint64_t stepsBefore = model.propagationSteps;

  EXPECT_TRUE(x->setPresent());
  sintvarstest::notifyOnce(*x);
  // Only the presence changed, so the bounds listener stays quiet although the variable is still
  // in play.
  EXPECT_EQ(order, (std::vector<char>{'p'}));
  // The step counter grows by the listeners called, not by those registered.
  EXPECT_EQ(model.propagationSteps - stepsBefore, 1u);

  order.clear();
  // Moves both bounds at once. The bounds listener is still called a single time, because one
  // notification covers both changes.
  EXPECT_TRUE(x->setRange(2, 4));
  EXPECT_TRUE(x->minChanged());
  EXPECT_TRUE(x->maxChanged());
  sintvarstest::notifyOnce(*x);
  EXPECT_EQ(order, (std::vector<char>{'b'}));
}

TEST(SIntegerVars, LazyModeCallsOnlyTheFixedListenersWhenNewlyFixed) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(false, 0, 10);
  SIntegerBoolVar* b = model.createBoolVar(false, 0, 1);
  int boundsCalls = 0;
  int fixedCalls = 0;
  int boolFixedCalls = 0;
  x->addBoundsListener(stest::makeListener(model, [&] {
    ++boundsCalls;
    return false;
  }));
  x->addFixedListener(stest::makeListener(model, [&] {
    ++fixedCalls;
    return false;
  }));
  b->addFixedListener(stest::makeListener(model, [&] {
    ++boolFixedCalls;
    return false;
  }));
  stest::openForPropagation(model);
  model.setFlag(SModel::kSuspended);
  // In this mode notify passes over the bounds listeners and calls the fixed listeners, and those
  // only when the variable has just become fixed.
  model.setFlag(SModel::kLazyMode);

  // Leaves 3..10, which is a change but not a fixed variable, so no listener is due. The next
  // narrowing closes the range to 3..3.
  EXPECT_TRUE(x->setMin(3));
  sintvarstest::notifyOnce(*x);
  EXPECT_EQ(fixedCalls, 0);
  EXPECT_TRUE(x->setMax(3));
  sintvarstest::notifyOnce(*x);
  EXPECT_EQ(fixedCalls, 1);
  EXPECT_EQ(boundsCalls, 0);

  // A boolean needs a single narrowing to be fixed: excluding 1 leaves just 0.
  EXPECT_TRUE(b->setMax(0));
  sintvarstest::notifyOnce(*b);
  EXPECT_EQ(boolFixedCalls, 1);
}

TEST(SIntegerVars, ListenersAreNotAddedWhenNothingCanChange) {
  SModel model;
  SIntegerRangeVar* fixed = model.createIntegerVar(false, 4, 4);
  SIntegerRangeVar* open = model.createIntegerVar(true, 0, 4);
  SIntegerBoolVar* decided = model.createBoolVar(false, 0, 1);
  SListener* listener = stest::makeListener(model, [] { return false; });

  // A present variable with the range 4..4 can change no more, so each of the add calls drops the
  // listener instead of storing it.
  fixed->addBoundsListener(listener);
  fixed->addFixedListener(listener);
  fixed->addLazyListener(listener);
  fixed->addPresenceListener(listener);
  EXPECT_TRUE(fixed->boundsListeners.empty());
  EXPECT_TRUE(fixed->fixedListeners.empty());
  EXPECT_TRUE(fixed->lazyListeners().empty());
  EXPECT_TRUE(fixed->presenceListeners.empty());

  // The presence of a mandatory variable is settled, but its value is still open. The presence
  // listener is therefore dropped and the bounds listener kept.
  decided->addPresenceListener(listener);
  decided->addBoundsListener(listener);
  EXPECT_TRUE(decided->presenceListeners.empty());
  EXPECT_EQ(decided->boundsListeners.size(), 1u);

  open->addPresenceListener(listener);
  open->addLazyListener(listener);
  EXPECT_EQ(open->presenceListeners.size(), 1u);
  EXPECT_EQ(open->lazyListeners().size(), 1u);
  // Checked through the capacity and not the size, since the bounds list was empty anyway. The
  // presence list, which has an entry, must come through unchanged.
  open->releaseListeners();
  EXPECT_EQ(open->boundsListeners.capacity(), 0u);
  EXPECT_EQ(open->presenceListeners.size(), 1u);
}

TEST(SIntegerVars, RequireBooleanVarAcceptsZeroOneAndNamesTheOffender) {
  SModel model;
  SIntegerRangeVar* zeroOne = model.createIntegerVar(false, 0, 1);
  SIntegerRangeVar* zeroTwo = model.createIntegerVar(false, 0, 2);
  SIntegerBoolVar* b = model.createBoolVar(true, 0, 1);
  EXPECT_TRUE(requireBooleanVar(*zeroOne));
  EXPECT_TRUE(requireBooleanVar(*b));
  EXPECT_TRUE(requireBooleanVar(*model.getIntegerConstant(1)));
  // Built from print(true) because the printed name depends on the id, and so on how many objects
  // the model made before this variable.
  const std::string expected = "Variable " + zeroTwo->print(true) + " is not boolean whereas it should be.";
  EXPECT_NE(expected.find(" integer(0..2)"), std::string::npos);
  try {
    requireBooleanVar(*zeroTwo);
    // Reached only when no exception was thrown; without it the test would pass silently in that
    // case.
    ADD_FAILURE() << "no error";
  } catch (const SError& error) {
    EXPECT_EQ(std::string(error.what()), expected);
  }
  // A constant must lie in 0..1 as well: 1 was accepted above, -1 is refused.
  EXPECT_THROW(requireBooleanVar(*model.getIntegerConstant(-1)), SError);
}

TEST(SIntegerVars, VerbosePrintsAlignOnTheObjectCount) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(true, 0, 10);
  SIntegerBoolVar* b = model.createBoolVar(false, 0, 1);
  SIntegerConstantVar* c = model.getIntegerConstant(-7);
  // The padding follows the number of objects in the model. With 120 objects the largest id is
  // 119, so names are padded to the four characters of "v119" plus one space. "v4" therefore gets
  // three spaces and "v45" two.
  sintvarstest::padModelTo(model, 120);
  // The ids and indices are set by hand so that the expected texts don't depend on the order of
  // creation.
  x->id = 4;
  x->integerIndex = 2;
  EXPECT_EQ(x->print(false), "v4");
  EXPECT_EQ(x->print(true), "v4   e2 integer(optional, 0..10)");

  b->id = 45;
  b->boolIndex = 0;
  EXPECT_EQ(b->print(true), "v45  e0 bool({true, false})");
  EXPECT_TRUE(b->setMin(1));
  EXPECT_EQ(b->print(true), "v45  e0 bool(true)");

  c->id = 119;
  // A constant prints as its value in the short form; its id shows up only in the verbose one.
  EXPECT_EQ(c->print(false), "-7");
  EXPECT_EQ(c->print(true), "v119 integer(-7)");

  SIntegerAbsentVar* absent = model.absentInteger;
  EXPECT_EQ(absent->print(false), "v" + std::to_string(absent->id));
  // The absent variable keeps the id the model gave it, so the expected text is put together from
  // that id and the computed padding.
  EXPECT_EQ(absent->print(true), "v" + std::to_string(absent->id) + sObjectPrintPadding(*absent) + "integer(absent)");
  EXPECT_EQ(sObjectPrintPadding(*c), " ");
}

TEST(SIntegerVars, StateTextsOfThePrints) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(false, 3, kSPlusInf);
  SIntegerRangeVar* y = model.createIntegerVar(true, 0, 10);
  SIntegerBoolVar* b = model.createBoolVar(true, 0, 0);
  // Cuts off the name and the index, whose width varies. In "v4   e2 integer(3)" it finds the
  // first 'e', then the space behind "e2", and keeps "integer(3)". It relies on an index being
  // printed, as the first 'e' would otherwise be the one inside the type name.
  const auto tail = [](const std::string& text) { return text.substr(text.find(' ', text.find('e')) + 1); };
  EXPECT_EQ(tail(x->print(true)), "integer(3..+oo)");
  EXPECT_TRUE(x->setMax(3));
  EXPECT_EQ(tail(x->print(true)), "integer(3)");
  EXPECT_EQ(tail(b->print(true)), "bool(optional, false)");
  EXPECT_TRUE(y->setAbsent());
  // An absent variable prints no range, although 0..10 is still stored in it.
  EXPECT_EQ(tail(y->print(true)), "integer(absent)");
  EXPECT_EQ(x->print(true).substr(0, x->print(false).size() + 1), x->print(false) + " ");
}

TEST(SIntegerVars, ConstantAndAbsentAnswerTheFixedTable) {
  SModel model;
  SIntegerConstantVar* c = model.getIntegerConstant(5);
  SIntegerAbsentVar* a = model.absentInteger;
  stest::openForPropagation(model);
  model.setFlag(SModel::kSuspended);
  model.clearQueues();

  EXPECT_TRUE(c->isFixed() && c->isPresenceFixed() && c->wasFixed() && c->isPresent() && c->wasPresent());
  EXPECT_TRUE(c->wasSavedPresent() && !c->isAbsent() && !c->wasAbsent() && !c->wasSavedAbsent());
  EXPECT_EQ(c->getRange(), (SIntRange{5, 5}));
  EXPECT_TRUE(a->isFixed() && a->isPresenceFixed() && a->wasFixed() && a->isAbsent() && a->wasAbsent());
  EXPECT_TRUE(a->wasSavedAbsent() && !a->isPresent() && !a->wasPresent() && !a->wasSavedPresent());
  // The shared absent variable reports the same empty range, 1..-1, that an empty variable gets at
  // creation.
  EXPECT_EQ(a->getRange(), (SIntRange{1, -1}));
  for (const SIntegerVar* v : {static_cast<const SIntegerVar*>(c), static_cast<const SIntegerVar*>(a)}) {
    EXPECT_FALSE(v->presenceChanged() || v->minChanged() || v->maxChanged());
    EXPECT_FALSE(v->isDynamic());
    EXPECT_TRUE(v->lazyListeners().empty());
    EXPECT_EQ(v->definingExpression(), nullptr);
  }
  EXPECT_EQ(c->getLastMin(), 5);
  EXPECT_EQ(c->getSavedMax(), 5);
  EXPECT_EQ(a->getLastMin(), 1);
  EXPECT_EQ(a->getSavedMax(), -1);

  // Operation, then whether it must fail the variable.
  const struct {
    const char* what;
    bool (*op)(SIntegerVar&);
    bool constantFails;
    bool absentFails;
  } cases[] = {
      {"setPresent", [](SIntegerVar& v) { return v.setPresent(); }, false, true},
      {"setAbsent", [](SIntegerVar& v) { return v.setAbsent(); }, true, false},
      {"setRange(5, 5)", [](SIntegerVar& v) { return v.setRange(5, 5); }, false, false},
      {"setRange(0, 4)", [](SIntegerVar& v) { return v.setRange(0, 4); }, true, false},
      {"setRange(6, 9)", [](SIntegerVar& v) { return v.setRange(6, 9); }, true, false},
      {"setMin(5)", [](SIntegerVar& v) { return v.setMin(5); }, false, false},
      {"setMin(6)", [](SIntegerVar& v) { return v.setMin(6); }, true, false},
      {"setMax(5)", [](SIntegerVar& v) { return v.setMax(5); }, false, false},
      {"setMax(4)", [](SIntegerVar& v) { return v.setMax(4); }, true, false},
  };
  for (const auto& row : cases) {
    for (SIntegerVar* v : {static_cast<SIntegerVar*>(c), static_cast<SIntegerVar*>(a)}) {
      const bool fails = v == c ? row.constantFails : row.absentFails;
      // Failure marks the variable and the model separately, so both are reset before each
      // operation. Otherwise a failing row would spoil the checks of the next one.
      model.conflict = nullptr;
      v->restore();
      // For these variables the return value coincides with failure, because no successful change
      // exists.
      EXPECT_EQ(row.op(*v), fails) << row.what << " on " << v->print(true);
      EXPECT_EQ(v->isFailed(), fails) << row.what << " on " << v->print(true);
      EXPECT_EQ(model.conflict, fails ? v : nullptr) << row.what << " on " << v->print(true);
      // Even a failed constant is not queued: it has no narrowing that listeners could be told
      // about.
      EXPECT_TRUE(model.queue.empty());
    }
  }
  model.conflict = nullptr;
  c->restore();
  EXPECT_FALSE(c->isFailed());
}

TEST(SIntegerVars, PresenceVarsAndNetworkNodes) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(true, 0, 10);
  SIntegerBoolVar* b = model.createBoolVar(true, 0, 1);
  // Presence variables are made on demand. The first request adds one object, whose id is the old
  // object count, and later requests return that same object.
  const std::size_t before = model.objects.size();
  SIntegerVar* px = x->presenceVar();
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(px->id, before);
  EXPECT_EQ(model.objects.size(), before + 1);
  EXPECT_EQ(x->presenceVar(), px);
  EXPECT_EQ(model.objects.size(), before + 1);
  EXPECT_EQ(px->getRange(), (SIntRange{0, 1}));
  SIntegerVar* pb = b->presenceVar();
  EXPECT_NE(pb, px);
  EXPECT_EQ(b->presenceVar(), pb);

  // Variables with a settled presence create no view: the present constant answers with the
  // constant 1 and the absent variable with the constant 0.
  EXPECT_EQ(model.getIntegerConstant(7)->presenceVar(), model.getIntegerConstant(1));
  EXPECT_EQ(model.absentInteger->presenceVar(), model.getIntegerConstant(0));
  EXPECT_NE(model.getIntegerConstant(7)->logNetNode(), nullptr);
  EXPECT_NE(model.absentInteger->logNetNode(), nullptr);
  // One node stands for true and the other for false, so sharing a single node would make present
  // and absent the same thing.
  EXPECT_NE(model.getIntegerConstant(7)->logNetNode(), model.absentInteger->logNetNode());
  EXPECT_NE(x->logNetNode(), b->logNetNode());
}

TEST(SIntegerVars, FinishConstructionNormalisesSavesAndDropsTheDecisionOfFixedVariables) {
  SModel model;
  SIntegerRangeVar* open = model.createIntegerVar(false, 0, 10);
  SIntegerRangeVar* fixed = model.createIntegerVar(false, 4, 4);
  SIntegerRangeVar* emptyOptional = model.createIntegerVar(true, 5, 3);
  SIntegerBoolVar* fixedBool = model.createBoolVar(false, 1, 1);
  // This narrowing comes before finishConstruction, so at this point `current` is 2..10 while
  // `saved` is still 0..10.
  EXPECT_TRUE(open->setMin(2));  // suspended: nothing runs yet
  open->finishConstruction();
  fixed->finishConstruction();
  emptyOptional->finishConstruction();
  fixedBool->finishConstruction();
  EXPECT_EQ(open->saved, open->current);
  EXPECT_EQ(open->getSavedMin(), 2);
  EXPECT_TRUE(open->hasFlag(sflag::kDecision));
  // A variable without a choice left loses its decision flag, whereas the open one above keeps it.
  EXPECT_FALSE(fixed->hasFlag(sflag::kDecision));
  EXPECT_FALSE(fixedBool->hasFlag(sflag::kDecision));
  // Finishing settles the empty range: an optional variable becomes absent, and that absence is
  // saved too, so restore will not bring the variable back.
  EXPECT_TRUE(emptyOptional->isAbsent());
  EXPECT_TRUE(emptyOptional->wasSavedAbsent());
  EXPECT_EQ(model.conflict, nullptr);

  // Handled last because its conflict stays in the model and would break the check for no conflict
  // above.
  SIntegerRangeVar* emptyPresent = model.createIntegerVar(false, 5, 3);
  emptyPresent->finishConstruction();
  EXPECT_EQ(model.conflict, emptyPresent);
  EXPECT_TRUE(emptyPresent->isFailed());
}

TEST(SIntegerVars, RestoreBringsBackTheSavedStateInBothCopies) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(true, 0, 10);
  SIntegerBoolVar* b = model.createBoolVar(false, 0, 1);
  stest::openForPropagation(model);
  model.setFlag(SModel::kSuspended);
  EXPECT_TRUE(x->setRange(3, 4));
  // The notification moves `last` to 3..4, so the checks below show that restore resets that copy
  // as well as `current`.
  sintvarstest::notifyOnce(*x);
  EXPECT_TRUE(x->setPresent());
  // Present and absent together contradict each other, which puts the variable into the failed
  // state that restore has to undo.
  EXPECT_TRUE(x->setAbsent());
  EXPECT_TRUE(x->isFailed());
  EXPECT_TRUE(b->setMin(1));
  // restore acts on a single variable; the queue and the conflict belong to the model and are
  // cleared here separately.
  model.clearQueues();
  model.conflict = nullptr;

  x->restore();
  b->restore();
  EXPECT_EQ(x->current, (SIntegerState{0, 0, 0, 10}));
  EXPECT_EQ(x->last, x->current);
  EXPECT_FALSE(x->isFailed());
  EXPECT_EQ(b->current, (SBoolState{1, 0, 0, 0}));
  EXPECT_EQ(b->last, b->current);
  EXPECT_EQ(b->getLastMin(), 0);
}

TEST(SIntegerVars, ADecidedPresenceIsPushedThroughTheLogicalNetwork) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(true, 0, 10);
  SIntegerBoolVar* y = model.createBoolVar(true, 0, 1);
  SIntegerRangeVar* z = model.createIntegerVar(true, 0, 10);
  // x present implies y present; y present implies z absent.
  model.logNet->graph.addImplication(x->logNode->positive, y->logNode->positive);
  model.logNet->graph.addImplication(y->logNode->positive, z->logNode->negative);
  // The implications have to be in place before the graph is solved, and the graph has to be
  // solved before propagation opens.
  ASSERT_TRUE(model.logNet->graph.solve());
  stest::openForPropagation(model);

  // Propagation is not suspended here, so the whole chain runs inside this call: x present, then y
  // present, then z absent.
  EXPECT_TRUE(x->setPresent());
  EXPECT_EQ(model.conflict, nullptr);
  EXPECT_TRUE(y->isPresent());
  EXPECT_TRUE(z->isAbsent());
  EXPECT_FALSE(z->isFailed());

  // Backwards: z present forces y, then x, absent.
  EXPECT_TRUE(model.propagateFromScratch(false));
  // Starting from scratch took back the presence decided above, so the chain can be tried from its
  // other end.
  EXPECT_FALSE(x->isPresenceFixed());
  // Implications also work by contraposition. If y were present, z would be absent, so y must be
  // absent, and by the same argument x must be too.
  EXPECT_TRUE(z->setPresent());
  EXPECT_EQ(model.conflict, nullptr);
  EXPECT_TRUE(y->isAbsent());
  EXPECT_TRUE(x->isAbsent());
}

TEST(SIntegerVars, ARefusalOfTheLogicalNetworkIsNeverLost) {
  sintvarstest::RefusingNode refusing;  // outlives the model's graph
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(true, 0, 10);
  model.logNet->graph.addNode(&refusing);
  // Makes the presence of x require the node that accepts no value.
  model.logNet->graph.addImplication(x->logNode->positive, refusing.positive);
  ASSERT_TRUE(model.logNet->graph.solve());
  stest::openForPropagation(model);

  EXPECT_TRUE(x->setPresent());
  // The node itself records nothing, so the conflict can come only from x acting on the false
  // result of the push. Ignoring that result would leave x present against the network.
  EXPECT_EQ(model.conflict, x);
  EXPECT_TRUE(x->isFailed());
}

}  // namespace vorlan
