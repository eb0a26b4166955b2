/*
 * Checks the float variables of the scheduling model: the range variable with its current,
 * last-notified and saved states, and the constant and absent variables, which have no such
 * changing state. Narrowing changes the current state and queues the variable; propagation then
 * calls the listeners and brings the last state up to date, while the saved state is what restore
 * goes back to. During a notification the narrowings go to a scratch state in the model and are
 * applied by commitSelfUpdates. Many tests are tables of cases that run on a new model per row.
 * Those that need propagation call stest::openForPropagation first; without it a narrowing just
 * waits in the queue.
 */
#include "scheduling/engine/variables/SFloatVars.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntegerViews.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"

namespace vorlan {

namespace sfloatvarstest {

// Comparisons with NaN are false, which makes it a useful probe for bound checks that depend on
// how a comparison is written.
constexpr double kVarsNaN = std::numeric_limits<double>::quiet_NaN();

inline bool isQueued(const SModel& model, const SVar* var) {
  for (const SVar* queued : model.queue) {
    if (queued == var) return true;
  }
  return false;
}

// Runs one notification the way the fix-point does: notifying flag around
// notify, then commitSelfUpdates.
inline void notifyOnce(SVar& var) {
  var.setFlag(sflag::kNotifying);
  var.notify();
  var.clearFlag(sflag::kNotifying);
  var.commitSelfUpdates();
}

// std::to_string prints six decimals, so a tiny bound such as 1e-300 shows as 0.000000 in a
// failure message even though the comparison itself is exact.
inline std::string describeState(const SFloatState& s) {
  return "present=" + std::to_string(s.present) + " absent=" + std::to_string(s.absent) +
         " min=" + std::to_string(s.min) + " max=" + std::to_string(s.max);
}

// Counts the calls of a model-owned listener.
struct CallCounter {
  int calls = 0;
  // The lambda holds a pointer to this counter, so the counter must stay at the same address for
  // as long as the model may call the listener. It returns false because it narrows nothing.
  SListener* listener(SModel& model) {
    return stest::makeListener(model, [this] {
      ++calls;
      return false;
    });
  }
};

// A presence node that refuses every value without recording a conflict.
class FloatRefusingNode final : public SLogNetNode {
 public:
  // Answering false to both questions makes the node look undecided, so the network has a reason
  // to try to set it and meets the refusal.
  bool isTrue() const override { return false; }
  bool isFalse() const override { return false; }
  bool setValue(bool /*value*/) override { return false; }
};

}  // namespace sfloatvarstest

using sfloatvarstest::kVarsNaN;

TEST(SFloatVars, RangeConstructionFillsAllThreeStates) {
  // The expected state lists present, absent, min and max. An optional variable starts with both
  // presence marks at 0, and a mandatory one starts with present at 1.
  struct Case {
    bool optional;
    double lb, ub;
    SFloatState state;
  };
  const Case cases[] = {
      {false, -2.5, 7.0, {1, 0, -2.5, 7.0}},
      {true, 0.0, 10.0, {0, 0, 0.0, 10.0}},
      {false, -kSInf, kSInf, {1, 0, -kSInf, kSInf}},
      {false, 5.0, 3.0, {1, 0, 1.0, -1.0}},
      {true, kVarsNaN, 3.0, {0, 0, 1.0, -1.0}},
      {false, 0.0, kVarsNaN, {1, 0, 1.0, -1.0}},
  };
  // Crossed bounds and a NaN bound must both be stored as the empty range 1..-1. The input 5..3
  // does not survive as given, and the variable is not failed or made absent by it.
  for (const Case& c : cases) {
    SModel model;
    SFloatRangeVar* var = model.createFloatVar(c.optional, c.lb, c.ub);
    SCOPED_TRACE("optional=" + std::to_string(c.optional) + " lb=" + std::to_string(c.lb) +
                 " ub=" + std::to_string(c.ub));
    EXPECT_EQ(var->current, c.state) << sfloatvarstest::describeState(var->current);
    EXPECT_EQ(var->last, c.state);
    EXPECT_EQ(var->saved, c.state);
    EXPECT_TRUE(var->hasFlag(sflag::kDecision));
    EXPECT_TRUE(var->hasFlag(sflag::kListed));
    EXPECT_EQ(var->definingExpr, nullptr);
    EXPECT_EQ(var->kind(), SFloatKind::Range);
    EXPECT_EQ(var->type(), SVarType::Float);
    EXPECT_TRUE(var->isDynamic());
    // The index below would be undefined on an empty vector, so this check is fatal. floatIndex is
    // the position of the variable in model.floatVars.
    ASSERT_FALSE(model.floatVars.empty());
    EXPECT_EQ(model.floatVars[var->floatIndex], var);
    // An optional variable gets an undecided node of its own, added at the end of the network's
    // list. A mandatory one has none, since its presence is not in question.
    if (c.optional) {
      ASSERT_NE(var->logNetNode(), nullptr);
      EXPECT_NE(var->logNetNode(), model.logNet->trueNode);
      EXPECT_NE(var->logNetNode(), model.logNet->falseNode);
      EXPECT_EQ(model.logNet->nodes.back().get(), var->logNetNode());
    } else {
      EXPECT_EQ(var->logNetNode(), nullptr);
    }
  }
}

TEST(SFloatVars, FixedUsesTheRelativeTolerance) {
  // The gap is measured against the size of the bounds, with a scale of at least 1. A width of
  // 1000 is therefore fixed near -1e9, while a width of 3e-6 starting at 0 is not.
  struct Case {
    double min, max;
    bool fixed;
  };
  const Case cases[] = {
      {1.0, 1.000001, true},        // relative gap 1e-6
      {1000.0, 1000.001, true},     // 1e-6 relative to 1000
      {0.0, 0.000003, false},       // the scale floor is 1: gap 3e-6
      {0.0, 0.000002, true},        // exactly 2e-6
      {1e6, 1e6 + 3, false},        // 3e-6 relative
      {-5.0, -5.0, true},           // a single value
      {-kSInf, -kSInf, true},       // equal infinities
      {0.0, kSInf, false},          // an infinite gap
      {-1e9, -1e9 + 1000.0, true},  // 1e-6 relative on the negative side
  };
  for (const Case& c : cases) {
    SModel model;
    SFloatRangeVar* var = model.createFloatVar(false, c.min, c.max);
    EXPECT_EQ(var->isFixed(), c.fixed) << "[" << c.min << ", " << c.max << "]";
    // The free function must agree with the variable. That holds here because the variables are
    // mandatory, so their range alone decides.
    EXPECT_EQ(isFloatRangeFixed(c.min, c.max), c.fixed);
  }
  // An optional variable is not fixed by its range alone; an absent one is.
  SModel model;
  // The range 2..2 is a single value, but the variable may still turn out absent, so it counts as
  // open until its presence is decided.
  SFloatRangeVar* optional = model.createFloatVar(true, 2.0, 2.0);
  EXPECT_FALSE(optional->isFixed());
  optional->setAbsent();
  EXPECT_TRUE(optional->isFixed());
}

// Narrowings of a variable outside any notification, on a model still being
// built (suspended): the state after the call, the answer, the failure and
// whether the variable waits in the queue.
TEST(SFloatVars, NarrowingTable) {
  enum class Op { SetMin, SetMax, SetRange, SetPresent, SetAbsent };
  // The fields a and b are the arguments of the call; setMin and setMax use a, and the presence
  // calls use neither.
  struct Case {
    const char* name;
    bool optional;
    double lb, ub;
    Op op;
    double a, b;
    // The answer says that the state changed, not that the call succeeded: setMin(11) on a present
    // variable 0..10 returns true and fails the variable.
    bool result;
    // The crossed bounds stay visible after a variable is emptied. An optional 0..10 given
    // setMin(11) ends as absent with 11..10, while a present one ends with both presence marks
    // set, which is the failed state.
    SFloatState after;
    bool failed;
    // A failed variable is not queued; the conflict takes the place of a notification.
    bool queued;
  };
  // Rows built from 5..3 start at 1..-1. There setRange(0, 1) changes nothing, because 0 is not
  // above 1 and 1 is not below -1, but setPresent fails because a present variable needs a value.
  const Case cases[] = {
      {"setMin inside", false, 0, 10, Op::SetMin, 2.5, 0, true, {1, 0, 2.5, 10}, false, true},
      {"setMin below", false, 0, 10, Op::SetMin, -1, 0, false, {1, 0, 0, 10}, false, false},
      {"setMin equal", false, 0, 10, Op::SetMin, 0, 0, false, {1, 0, 0, 10}, false, false},
      {"setMin NaN", false, 0, 10, Op::SetMin, kVarsNaN, 0, false, {1, 0, 0, 10}, false, false},
      {"setMax NaN", false, 0, 10, Op::SetMax, kVarsNaN, 0, false, {1, 0, 0, 10}, false, false},
      {"setMax inside", false, 0, 10, Op::SetMax, 9.75, 0, true, {1, 0, 0, 9.75}, false, true},
      {"setMax above", false, 0, 10, Op::SetMax, 11, 0, false, {1, 0, 0, 10}, false, false},
      {"setMin above max, optional", true, 0, 10, Op::SetMin, 11, 0, true, {0, 1, 11, 10}, false, true},
      {"setMin above max, present", false, 0, 10, Op::SetMin, 11, 0, true, {1, 1, 11, 10}, true, false},
      {"setMax below min, optional", true, 0, 10, Op::SetMax, -1, 0, true, {0, 1, 0, -1}, false, true},
      {"setMin tiny step", false, 0, 10, Op::SetMin, 1e-300, 0, true, {1, 0, 1e-300, 10}, false, true},
      {"setRange both", false, 0, 10, Op::SetRange, 2, 8, true, {1, 0, 2, 8}, false, true},
      {"setRange wider", false, 0, 10, Op::SetRange, -1, 11, false, {1, 0, 0, 10}, false, false},
      {"setRange NaN ends", false, 0, 10, Op::SetRange, kVarsNaN, kVarsNaN, false, {1, 0, 0, 10}, false, false},
      {"setRange NaN low", false, 0, 10, Op::SetRange, kVarsNaN, 4, true, {1, 0, 0, 4}, false, true},
      {"setRange empty pair", true, 0, 10, Op::SetRange, 6, 4, true, {0, 1, 6, 4}, false, true},
      {"setRange empty pair, present", false, 0, 10, Op::SetRange, 6, 4, true, {1, 1, 6, 4}, true, false},
      {"setRange on empty", true, 5, 3, Op::SetRange, 0, 1, false, {0, 0, 1, -1}, false, false},
      {"setMin on empty", true, 5, 3, Op::SetMin, 0, 0, false, {0, 0, 1, -1}, false, false},
      {"setPresent optional", true, 0, 10, Op::SetPresent, 0, 0, true, {1, 0, 0, 10}, false, true},
      {"setPresent present", false, 0, 10, Op::SetPresent, 0, 0, false, {1, 0, 0, 10}, false, false},
      {"setAbsent optional", true, 0, 10, Op::SetAbsent, 0, 0, true, {0, 1, 0, 10}, false, true},
      {"setAbsent present", false, 0, 10, Op::SetAbsent, 0, 0, true, {1, 1, 0, 10}, true, false},
      {"setPresent on empty optional", true, 5, 3, Op::SetPresent, 0, 0, true, {1, 1, 1, -1}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SModel model;
    SFloatRangeVar* var = model.createFloatVar(c.optional, c.lb, c.ub);
    bool result = false;
    switch (c.op) {
      case Op::SetMin: result = var->setMin(c.a); break;
      case Op::SetMax: result = var->setMax(c.a); break;
      case Op::SetRange: result = var->setRange(c.a, c.b); break;
      case Op::SetPresent: result = var->setPresent(); break;
      case Op::SetAbsent: result = var->setAbsent(); break;
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(var->current, c.after) << sfloatvarstest::describeState(var->current);
    EXPECT_EQ(var->isFailed(), c.failed);
    // The model must name the failing variable, and must name nothing if the narrowing merely made
    // an optional variable absent.
    EXPECT_EQ(model.conflict, c.failed ? var : nullptr);
    EXPECT_EQ(sfloatvarstest::isQueued(model, var), c.queued);
    // The last-notified and saved copies wait for the fix-point and save.
    EXPECT_EQ(var->last, var->saved);
  }
}

TEST(SFloatVars, ChangeQueriesCompareWithTheLastNotification) {
  SModel model;
  SFloatRangeVar* var = model.createFloatVar(true, 0.0, 10.0);
  EXPECT_FALSE(var->presenceChanged());
  EXPECT_FALSE(var->minChanged());
  EXPECT_FALSE(var->maxChanged());
  // The change queries compare current with last. Nothing is propagated here, so last keeps its
  // construction value and the differences add up until notifyOnce.
  var->setMin(1.0);
  EXPECT_TRUE(var->minChanged());
  EXPECT_FALSE(var->maxChanged());
  EXPECT_EQ(var->getLastMin(), 0.0);
  var->setMax(9.0);
  EXPECT_TRUE(var->maxChanged());
  var->setPresent();
  EXPECT_TRUE(var->presenceChanged());
  EXPECT_FALSE(var->wasPresent());
  // One notification covers the three narrowings above and copies the current state to last, after
  // which the queries find no difference.
  sfloatvarstest::notifyOnce(*var);
  EXPECT_FALSE(var->presenceChanged());
  EXPECT_FALSE(var->minChanged());
  EXPECT_FALSE(var->maxChanged());
  EXPECT_TRUE(var->wasPresent());
  EXPECT_EQ(var->getLastMin(), 1.0);
  EXPECT_EQ(var->getLastMax(), 9.0);
  // The saved copy is still the construction state.
  EXPECT_FALSE(var->wasSavedPresent());
  // Notification does not touch the saved state; the narrowed range 1..9 would become the saved
  // one only through a later save.
  EXPECT_EQ(var->getSavedMin(), 0.0);
  EXPECT_EQ(var->getSavedMax(), 10.0);
}

TEST(SFloatVars, NotifyCallsTheListenersOfWhatChanged) {
  // The expected counts are per notification and not per narrowing. In the row with setMin and
  // then setAbsent the bounds listeners stay silent although min moved, because an absent variable
  // has no bounds of interest.
  struct Case {
    const char* name;
    bool optional;
    void (*change)(SFloatRangeVar&);
    int presenceCalls, boundsCalls;
  };
  const Case cases[] = {
      {"min", false, [](SFloatRangeVar& v) { v.setMin(1.0); }, 0, 1},
      {"max", false, [](SFloatRangeVar& v) { v.setMax(1.0); }, 0, 1},
      {"present", true, [](SFloatRangeVar& v) { v.setPresent(); }, 1, 0},
      {"present and min", true,
       [](SFloatRangeVar& v) {
         v.setPresent();
         v.setMin(3.0);
       },
       1, 1},
      {"absent and min", true,
       [](SFloatRangeVar& v) {
         v.setMin(3.0);
         v.setAbsent();
       },
       1, 0},
      {"emptied optional", true, [](SFloatRangeVar& v) { v.setMin(20.0); }, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SModel model;
    SFloatRangeVar* var = model.createFloatVar(c.optional, 0.0, 10.0);
    // Three separate counters show which list was called, where a shared one would hide a mix-up.
    sfloatvarstest::CallCounter presence, bounds, fixed;
    var->addPresenceListener(presence.listener(model));
    var->addBoundsListener(bounds.listener(model));
    var->addFixedListener(fixed.listener(model));
    stest::openForPropagation(model);
    // Both changes of a case reach one notification.
    model.setFlag(SModel::kSuspended);
    // On an open model a narrowing propagates at once, so without the suspension the two-step rows
    // could notify twice. While suspended, the changes just collect in the queued variable.
    c.change(*var);
    model.clearFlag(SModel::kSuspended);
    // Nothing has run the queue during the suspension, so the propagation is started by hand.
    model.propagate();
    EXPECT_EQ(model.conflict, nullptr);
    EXPECT_TRUE(model.queue.empty());
    EXPECT_EQ(presence.calls, c.presenceCalls);
    EXPECT_EQ(bounds.calls, c.boundsCalls);
    // The fixed listeners are not called outside lazy mode, not even in the rows that end absent,
    // although an absent variable counts as fixed.
    EXPECT_EQ(fixed.calls, 0);
    EXPECT_EQ(var->last, var->current);
    EXPECT_FALSE(var->presenceChanged());
  }
}

TEST(SFloatVars, LazyModeCallsOnlyTheFixedListenersWhenFixedWithinTolerance) {
  SModel model;
  SFloatRangeVar* var = model.createFloatVar(true, 0.0, 10.0);
  sfloatvarstest::CallCounter presence, bounds, fixed;
  var->addPresenceListener(presence.listener(model));
  var->addBoundsListener(bounds.listener(model));
  var->addFixedListener(fixed.listener(model));
  // The mode is set before propagation opens, so it applies to each of the narrowings below.
  model.setFlag(SModel::kLazyMode);
  stest::openForPropagation(model);

  var->setMin(1.0);  // neither fixed nor presence
  EXPECT_EQ(fixed.calls, 0);
  var->setPresent();  // presence decided
  EXPECT_EQ(fixed.calls, 1);
  // The gap of 1e-6 is small against bounds of about 2, so this step takes the variable from open
  // to fixed. The next narrowing starts from a fixed variable and has no such change to report.
  var->setRange(2.0, 2.000001);  // fixed within tolerance
  EXPECT_EQ(fixed.calls, 2);
  var->setMax(2.0000005);  // still fixed, was fixed already
  EXPECT_EQ(fixed.calls, 2);
  // Presence and bounds have both changed by now, yet in lazy mode their listeners are not called.
  EXPECT_EQ(presence.calls, 0);
  EXPECT_EQ(bounds.calls, 0);
}

TEST(SFloatVars, SelfUpdatesTakeEffectAfterTheListeners) {
  SModel model;
  SFloatRangeVar* var = model.createFloatVar(false, 0.0, 10.0);
  std::vector<double> minsSeen;
  var->addBoundsListener(stest::makeListener(model, [&] {
    // Records the min at each call. The first setMin(1) shows 1; the request for 2 is applied
    // after the listener returns and causes a second call, which asks for 3; the third call sees 3
    // and stops.
    minsSeen.push_back(var->getMin());
    // Ask for a min one above the current one, until 3; the request goes to
    // the scratch state while the listener runs.
    const bool wrote = var->getMin() < 3.0 && var->setMin(var->getMin() + 1.0);
    // The request just made must not be visible yet, or later listeners of the same notification
    // would see a different state from the earlier ones.
    EXPECT_EQ(var->getMin(), minsSeen.back());
    return wrote;
  }));
  stest::openForPropagation(model);
  // By the time this call returns, the whole chain has run, so the results can be checked
  // directly.
  EXPECT_TRUE(var->setMin(1.0));
  EXPECT_EQ(model.conflict, nullptr);
  EXPECT_EQ(minsSeen, (std::vector<double>{1.0, 2.0, 3.0}));
  EXPECT_EQ(var->getMin(), 3.0);
  EXPECT_EQ(var->last, var->current);
}

TEST(SFloatVars, NotifyingNarrowingsWriteTheScratchState) {
  SModel model;
  SFloatRangeVar* var = model.createFloatVar(true, 0.0, 10.0);
  // No notify runs in this test, so the scratch state has to be filled by hand before the flag is
  // set; the narrowings below start from it.
  model.scratchFloat = var->current;
  var->setFlag(sflag::kNotifying);
  EXPECT_TRUE(var->setMin(1.0));
  // The comparison is with the scratch min of 1 and not with the current min of 0, against which
  // 0.5 would count as a change. The setRange(1, 9) below gives false for the same reason, as the
  // scratch range is already 2..8.
  EXPECT_FALSE(var->setMin(0.5));
  EXPECT_FALSE(var->setMin(kVarsNaN));
  EXPECT_TRUE(var->setMax(9.0));
  EXPECT_TRUE(var->setRange(2.0, 8.0));
  EXPECT_FALSE(var->setRange(1.0, 9.0));
  EXPECT_TRUE(var->setPresent());
  EXPECT_FALSE(var->setPresent());
  // The scratch state now holds both present and absent. That is not reported at this point; the
  // contradiction surfaces when the scratch state is applied.
  EXPECT_TRUE(var->setAbsent());
  var->clearFlag(sflag::kNotifying);
  const SFloatState expected{1, 1, 2.0, 8.0};
  EXPECT_EQ(model.scratchFloat, expected);
  // The current state and the queue must be untouched so far, because listeners still to be called
  // rely on them.
  EXPECT_EQ(var->current, (SFloatState{0, 0, 0.0, 10.0}));
  EXPECT_FALSE(sfloatvarstest::isQueued(model, var));
  // Applying the scratch state finds present and absent: a conflict.
  var->commitSelfUpdates();
  EXPECT_TRUE(var->isFailed());
  EXPECT_EQ(model.conflict, var);
  EXPECT_EQ(var->current, expected);
}

TEST(SFloatVars, CommitWithoutChangeDoesNothing) {
  SModel model;
  SFloatRangeVar* var = model.createFloatVar(false, 0.0, 10.0);
  // A scratch state equal to the current one stands for listeners that requested nothing, so the
  // commit must not queue the variable again.
  model.scratchFloat = var->current;
  var->commitSelfUpdates();
  EXPECT_FALSE(sfloatvarstest::isQueued(model, var));
  EXPECT_FALSE(var->isFailed());
  // A scratch state emptied by the listeners makes an optional variable
  // absent and queues it again.
  SFloatRangeVar* optional = model.createFloatVar(true, 0.0, 10.0);
  model.scratchFloat = optional->current;
  // Min 11 against max 10 makes the scratch range empty.
  model.scratchFloat.min = 11.0;
  optional->commitSelfUpdates();
  EXPECT_TRUE(optional->isAbsent());
  EXPECT_TRUE(sfloatvarstest::isQueued(model, optional));
}

TEST(SFloatVars, FinishConstructionNormalisesSavesAndClearsFixedDecisions) {
  SModel model;
  SFloatRangeVar* open = model.createFloatVar(false, 0.0, 1.0);
  // The width of 1e-6 is within the tolerance, so this variable leaves the search nothing to
  // decide and must lose its decision flag. The range 0.5..1 of the first variable keeps it.
  SFloatRangeVar* fixed = model.createFloatVar(false, 4.0, 4.000001);
  SFloatRangeVar* emptyOptional = model.createFloatVar(true, 0.0, 1.0);
  SFloatRangeVar* emptyMandatory = model.createFloatVar(false, 0.0, 1.0);
  open->setMin(0.5);
  // The max falls below the min of 0, so the optional variable is absent even before construction
  // is finished. Its absence must then reach the saved state.
  emptyOptional->setMax(-1.0);
  // Writing the field directly skips the settling done by setMin, which leaves finishConstruction
  // to discover the empty range and report the conflict.
  emptyMandatory->current.min = 2.0;  // emptied without settling
  for (SFloatRangeVar* var : {open, fixed, emptyOptional, emptyMandatory}) var->finishConstruction();

  EXPECT_EQ(open->saved, (SFloatState{1, 0, 0.5, 1.0}));
  EXPECT_TRUE(open->hasFlag(sflag::kDecision));
  EXPECT_FALSE(fixed->hasFlag(sflag::kDecision));
  EXPECT_TRUE(emptyOptional->isAbsent());
  EXPECT_TRUE(emptyOptional->wasSavedAbsent());
  EXPECT_FALSE(emptyOptional->hasFlag(sflag::kDecision));
  EXPECT_TRUE(emptyMandatory->isFailed());
  EXPECT_EQ(model.conflict, emptyMandatory);
  // The failure belongs to the current state; it must not be saved as an absence, or a restore
  // would bring back a mandatory variable as absent.
  EXPECT_FALSE(emptyMandatory->wasSavedAbsent());
}

TEST(SFloatVars, RestoreBringsBackTheSavedStateAndClearsTheFailure) {
  SModel model;
  SFloatRangeVar* var = model.createFloatVar(false, 0.0, 10.0);
  stest::openForPropagation(model);
  var->setRange(3.0, 4.0);
  var->setMin(5.0);  // empties a present variable
  ASSERT_TRUE(var->isFailed());
  // The conflict and the queues belong to the model, so the test resets them itself after
  // restoring this one variable.
  var->restore();
  model.conflict = nullptr;
  model.clearQueues();
  EXPECT_FALSE(var->isFailed());
  const SFloatState saved{1, 0, 0.0, 10.0};
  EXPECT_EQ(var->current, saved);
  // The last state goes back together with the current one. Otherwise the change queries would
  // report the restored bounds as news.
  EXPECT_EQ(var->last, saved);
  EXPECT_EQ(var->saved, saved);
}

// A search step narrows, fails on a constant, and the model propagates from
// scratch: every float object is back in its saved state and nothing is
// left failed.
TEST(SFloatVars, PropagationFromScratchBringsBackTheSavedDomains) {
  SModel model;
  SFloatRangeVar* x = model.createFloatVar(false, 0.0, 10.0);
  SFloatRangeVar* y = model.createFloatVar(true, -5.0, 5.0);
  SFloatConstantVar* c = model.getFloatConstant(3.0);
  int boundsCalls = 0;
  // Counts its calls, and once x exceeds 4 it contradicts two other objects in a single run.
  x->addBoundsListener(stest::makeListener(model, [&] {
    ++boundsCalls;
    // x above 4 contradicts both the presence of y and the constant 3.
    if (x->getMin() > 4.0) {
      y->setAbsent();
      c->setMin(x->getMin());
    }
    return false;
  }));
  stest::openForPropagation(model);
  x->setMin(2.0);
  y->setPresent();
  ASSERT_EQ(model.conflict, nullptr);
  // Makes the state reached so far the one to return to: x is 2..10 and y is present.
  model.saveAll();
  x->setMin(5.0);
  // Both y and the constant fail in the same listener call, but the model names a single conflict,
  // here the later one. The failure of y shows in the variable itself, so the restore has to clear
  // both objects.
  ASSERT_EQ(model.conflict, c);
  ASSERT_TRUE(c->isFailed());
  ASSERT_TRUE(y->isFailed());

  // The step x >= 5 is forgotten and x returns to 2..10, below the listener's limit of 4, so the
  // same contradiction does not arise again.
  ASSERT_TRUE(model.propagateFromScratch(false));
  EXPECT_EQ(model.conflict, nullptr);
  EXPECT_FALSE(c->isFailed());
  EXPECT_FALSE(y->isFailed());
  EXPECT_EQ(x->current, (SFloatState{1, 0, 2.0, 10.0}));
  EXPECT_EQ(x->last, x->current);
  EXPECT_EQ(y->current, (SFloatState{1, 0, -5.0, 5.0}));
  EXPECT_EQ(boundsCalls, 2);  // nothing new to notify after the restore
}

TEST(SFloatVars, ListenersAreSkippedWhenTheirEventCannotHappen) {
  SModel model;
  // The width is within the tolerance and the presence is certain, so neither presence, bounds nor
  // fixedness can still change, and the four lists must stay empty.
  SFloatRangeVar* fixed = model.createFloatVar(false, 1.0, 1.000001);
  SFloatRangeVar* present = model.createFloatVar(false, 0.0, 1.0);
  SFloatRangeVar* open = model.createFloatVar(true, 0.0, 1.0);
  SListener* listener = stest::makeListener(model, [] { return false; });
  for (SFloatRangeVar* var : {fixed, present, open}) {
    var->addPresenceListener(listener);
    var->addBoundsListener(listener);
    var->addFixedListener(listener);
    var->addLazyListener(listener);
  }
  EXPECT_TRUE(fixed->presenceListeners().empty());
  EXPECT_TRUE(fixed->boundsListeners().empty());
  EXPECT_TRUE(fixed->fixedListeners().empty());
  EXPECT_TRUE(fixed->lazyListeners().empty());
  // The presence of a mandatory variable is settled from the start, so a presence listener would
  // wait for nothing; its bounds can still move, and those listeners are kept.
  EXPECT_TRUE(present->presenceListeners().empty());
  EXPECT_EQ(present->boundsListeners().size(), 1u);
  EXPECT_EQ(present->fixedListeners().size(), 1u);
  EXPECT_EQ(present->lazyListeners().size(), 1u);
  EXPECT_EQ(open->presenceListeners().size(), 1u);

  // Releasing gives back spare capacity and keeps the registered listener. For the variable
  // without listeners the capacity drops to zero.
  open->releaseListeners();
  EXPECT_EQ(open->presenceListeners().size(), 1u);
  EXPECT_EQ(open->presenceListeners().capacity(), 1u);
  fixed->releaseListeners();
  EXPECT_EQ(fixed->boundsListeners().capacity(), 0u);
}

TEST(SFloatVars, PresenceViewIsMadeOnceAndFollowsThePresence) {
  SModel model;
  SFloatRangeVar* var = model.createFloatVar(true, 0.0, 1.0);
  // The view is created on first request and takes the next free position among the model's
  // objects, so its id equals the count before the call. The second request must return the same
  // object.
  const std::size_t before = model.objects.size();
  SIntegerVar* presence = var->presenceVar();
  ASSERT_NE(presence, nullptr);
  EXPECT_EQ(model.objects.size(), before + 1);
  EXPECT_EQ(presence->id, before);
  EXPECT_EQ(var->presenceVar(), presence);
  // The casts below are valid only for a view, so a different kind must end the test here.
  ASSERT_EQ(presence->kind(), SIntegerKind::View);
  EXPECT_EQ(static_cast<SIntegerVarProxy*>(presence)->proxyKind(), 1);
  EXPECT_EQ(static_cast<SIntegerVarProxy*>(presence)->underlying(), var);
  EXPECT_EQ(presence->getRange(), (SIntRange{0, 1}));
  // No propagation is run, so the view must read the presence straight from the variable when
  // asked: 0..1 while open, then 1..1.
  var->setPresent();
  EXPECT_EQ(presence->getRange(), (SIntRange{1, 1}));
}

TEST(SFloatVars, PrintForms) {
  SModel model;
  // Make the object count known: the padding depends on its digits.
  SFloatRangeVar* optional = model.createFloatVar(true, 0.0, 10.5);
  SFloatRangeVar* unbounded = model.createFloatVar(false, -kSInf, kSInf);
  SFloatRangeVar* single = model.createFloatVar(false, 2.5, 2.5);
  SFloatRangeVar* absent = model.createFloatVar(true, 0.0, 1.0);
  absent->setAbsent();
  SFloatConstantVar* constant = model.getFloatConstant(-1.25);
  // Static objects count as well. The total must have two digits, because that is the width the
  // expected padding assumes.
  const std::size_t count = model.objects.size() + model.staticObjects.size();
  ASSERT_LT(count, 100u);
  ASSERT_GE(count, 10u);
  ASSERT_LT(constant->id, 100u);
  // Ids are padded to the width of the largest one plus a space: "v7" is followed by two spaces
  // and "v12" by one.
  auto pad = [](std::uint32_t id) { return id < 10 ? std::string("  ") : std::string(" "); };
  auto head = [&](const SObject* o) { return "v" + std::to_string(o->id) + pad(o->id); };

  EXPECT_EQ(optional->print(false), "v" + std::to_string(optional->id));
  // The long form adds the float index after "e" and the word "optional" while the presence is
  // open. A range of one value prints that value alone, and an absent variable prints no bounds.
  EXPECT_EQ(optional->print(true),
            head(optional) + "e" + std::to_string(optional->floatIndex) + " float(optional, 0..10.5)");
  EXPECT_EQ(unbounded->print(true), head(unbounded) + "e" + std::to_string(unbounded->floatIndex) + " float(-oo..+oo)");
  EXPECT_EQ(single->print(true), head(single) + "e" + std::to_string(single->floatIndex) + " float(2.5)");
  EXPECT_EQ(absent->print(true), head(absent) + "e" + std::to_string(absent->floatIndex) + " float(absent)");
  // A constant is shown by its value in the short form, where the other variables show their id.
  // Its long form carries no float index.
  EXPECT_EQ(constant->print(false), "-1.25");
  EXPECT_EQ(constant->print(true), head(constant) + "float(-1.25)");
  EXPECT_EQ(model.absentFloat->print(false), "v" + std::to_string(model.absentFloat->id));
  EXPECT_EQ(model.absentFloat->print(true), head(model.absentFloat) + "float(absent)");
}

// The constant and the absent variable answer every operation from their
// table; each narrowing row is checked for its answer and its failure.
TEST(SFloatVars, ConstantAndAbsentTables) {
  SModel model;
  SFloatConstantVar* c = model.getFloatConstant(2.5);
  SFloatAbsentVar* a = model.absentFloat;
  EXPECT_EQ(c->kind(), SFloatKind::Constant);
  EXPECT_EQ(a->kind(), SFloatKind::Absent);
  EXPECT_FALSE(c->isDynamic());
  EXPECT_FALSE(a->isDynamic());
  // The casts bring both kinds to their common base, so that one loop can check the answers they
  // share.
  for (SFloatVar* v : {static_cast<SFloatVar*>(c), static_cast<SFloatVar*>(a)}) {
    EXPECT_TRUE(v->isFixed());
    EXPECT_TRUE(v->isPresenceFixed());
    EXPECT_FALSE(v->presenceChanged());
    EXPECT_FALSE(v->minChanged());
    EXPECT_FALSE(v->maxChanged());
    EXPECT_TRUE(v->lazyListeners().empty());
  }
  EXPECT_TRUE(c->isPresent() && c->wasPresent() && c->wasSavedPresent());
  EXPECT_FALSE(c->isAbsent() || c->wasAbsent() || c->wasSavedAbsent());
  EXPECT_FALSE(a->isPresent() || a->wasPresent() || a->wasSavedPresent());
  EXPECT_TRUE(a->isAbsent() && a->wasAbsent() && a->wasSavedAbsent());
  EXPECT_EQ(c->getRange(), (SFloatRange{2.5, 2.5}));
  // The absent variable reports the same empty range 1..-1 that an empty float variable has.
  EXPECT_EQ(a->getRange(), (SFloatRange{1.0, -1.0}));
  for (double v : {c->getMin(), c->getMax(), c->getLastMin(), c->getLastMax(), c->getSavedMin(), c->getSavedMax()}) {
    EXPECT_EQ(v, 2.5);
  }
  for (double v : {a->getMin(), a->getLastMin(), a->getSavedMin()}) EXPECT_EQ(v, 1.0);
  for (double v : {a->getMax(), a->getLastMax(), a->getSavedMax()}) EXPECT_EQ(v, -1.0);
  // Presence is handed out as the model's shared integer constants, and the nodes further down are
  // the network's fixed true and false nodes; no new view or node is needed.
  EXPECT_EQ(c->presenceVar(), model.getIntegerConstant(1));
  EXPECT_EQ(a->presenceVar(), model.getIntegerConstant(0));
  EXPECT_EQ(c->logNetNode(), model.logNet->trueNode);
  EXPECT_EQ(a->logNetNode(), model.logNet->falseNode);

  struct Case {
    const char* name;
    bool onConstant;
    bool (*call)(SFloatVar&);
    // Serves as the expected return value too, since these variables have no state to change and
    // answer true just when the call contradicts them. The absent variable ignores bounds and
    // objects only to setPresent.
    bool conflict;
  };
  const Case cases[] = {
      {"c setPresent", true, [](SFloatVar& v) { return v.setPresent(); }, false},
      {"c setAbsent", true, [](SFloatVar& v) { return v.setAbsent(); }, true},
      {"c setRange around", true, [](SFloatVar& v) { return v.setRange(2.0, 3.0); }, false},
      {"c setRange exact", true, [](SFloatVar& v) { return v.setRange(2.5, 2.5); }, false},
      {"c setRange beside", true, [](SFloatVar& v) { return v.setRange(2.6, 3.0); }, true},
      {"c setRange empty pair", true, [](SFloatVar& v) { return v.setRange(3.0, 2.0); }, true},
      {"c setRange NaN", true, [](SFloatVar& v) { return v.setRange(kVarsNaN, 3.0); }, true},
      {"c setMin equal", true, [](SFloatVar& v) { return v.setMin(2.5); }, false},
      {"c setMin above", true, [](SFloatVar& v) { return v.setMin(2.5000001); }, true},
      {"c setMin NaN", true, [](SFloatVar& v) { return v.setMin(kVarsNaN); }, false},
      {"c setMax equal", true, [](SFloatVar& v) { return v.setMax(2.5); }, false},
      {"c setMax below", true, [](SFloatVar& v) { return v.setMax(2.4); }, true},
      {"c setMax NaN", true, [](SFloatVar& v) { return v.setMax(kVarsNaN); }, false},
      {"a setPresent", false, [](SFloatVar& v) { return v.setPresent(); }, true},
      {"a setAbsent", false, [](SFloatVar& v) { return v.setAbsent(); }, false},
      {"a setRange", false, [](SFloatVar& v) { return v.setRange(0.0, 1.0); }, false},
      {"a setMin", false, [](SFloatVar& v) { return v.setMin(5.0); }, false},
      {"a setMax", false, [](SFloatVar& v) { return v.setMax(-5.0); }, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The loop restores the variable but does not reset model.conflict, so a new model per row
    // keeps one row's conflict out of the next.
    SModel fresh;
    SFloatVar* var = k.onConstant ? static_cast<SFloatVar*>(fresh.getFloatConstant(2.5))
                                  : static_cast<SFloatVar*>(fresh.absentFloat);
    EXPECT_EQ(k.call(*var), k.conflict);
    EXPECT_EQ(var->isFailed(), k.conflict);
    EXPECT_EQ(fresh.conflict, k.conflict ? var : nullptr);
    // Even a failing call must not queue the variable, as it has no change to notify.
    EXPECT_FALSE(sfloatvarstest::isQueued(fresh, var));
    // Restoring forgets the conflict, so the next search node starts clean.
    var->restore();
    EXPECT_FALSE(var->isFailed());
    EXPECT_EQ(var->getRange(), k.onConstant ? (SFloatRange{2.5, 2.5}) : (SFloatRange{1.0, -1.0}));
  }
}

TEST(SFloatVars, NaNConstantReportsTheEmptyRange) {
  SModel model;
  SFloatConstantVar* nan = model.getFloatConstant(kVarsNaN);
  // The range form replaces NaN by the empty range 1..-1, while getMin still returns the NaN
  // itself; isnan is needed there because NaN does not equal itself.
  EXPECT_EQ(nan->getRange(), (SFloatRange{1.0, -1.0}));
  EXPECT_TRUE(nan->getRange().empty());
  EXPECT_TRUE(std::isnan(nan->getMin()));
  // No bound excludes it through setMin or setMax; a range never holds it.
  EXPECT_FALSE(nan->setMin(0.0));
  EXPECT_FALSE(nan->setMax(0.0));
  EXPECT_FALSE(nan->isFailed());
  // Even the widest range contradicts this constant, because NaN does not lie between any two
  // bounds.
  EXPECT_TRUE(nan->setRange(-kSInf, kSInf));
  EXPECT_TRUE(nan->isFailed());
  EXPECT_EQ(nan->print(false), "nan");
}

TEST(SFloatVars, ADecidedPresenceIsPushedThroughTheLogicalNetwork) {
  SModel model;
  SFloatRangeVar* x = model.createFloatVar(true, 0.0, 1.0);
  SFloatRangeVar* y = model.createFloatVar(true, 0.0, 1.0);
  SIntegerRangeVar* z = model.createIntegerVar(true, 0, 10);
  // x present implies y present; y present implies z absent.
  model.logNet->graph.addImplication(x->logNode->positive, y->logNode->positive);
  // Ties y to the negative side of z, so the chain ends in an absence. Together with the line
  // above, deciding x must settle all three variables.
  model.logNet->graph.addImplication(y->logNode->positive, z->logNode->negative);
  ASSERT_TRUE(model.logNet->graph.solve());
  stest::openForPropagation(model);

  // A single call decides the whole chain: the presence of x forces y present, and that forces z
  // absent.
  EXPECT_TRUE(x->setPresent());
  EXPECT_EQ(model.conflict, nullptr);
  EXPECT_TRUE(y->isPresent());
  EXPECT_TRUE(z->isAbsent());

  // Backwards: z present makes y, then x, absent.
  ASSERT_TRUE(model.propagateFromScratch(false));
  // The presence decided in the first half must be undone, or the second half would start from
  // decided variables and prove nothing.
  EXPECT_FALSE(x->isPresenceFixed());
  // The implications also work in reverse: with z present, y cannot be present, and without y
  // neither can x.
  EXPECT_TRUE(z->setPresent());
  EXPECT_EQ(model.conflict, nullptr);
  EXPECT_TRUE(y->isAbsent());
  EXPECT_TRUE(x->isAbsent());
  // An absence derived by the network is an ordinary outcome for an optional variable and not a
  // conflict.
  EXPECT_FALSE(x->isFailed());
}

TEST(SFloatVars, ARefusalOfTheLogicalNetworkIsNeverLost) {
  // Locals are destroyed in reverse order, so declaring the node before the model keeps it alive
  // while the graph still holds its address.
  sfloatvarstest::FloatRefusingNode refusing;  // outlives the model's graph
  SModel model;
  SFloatRangeVar* x = model.createFloatVar(true, 0.0, 1.0);
  model.logNet->graph.addNode(&refusing);
  model.logNet->graph.addImplication(x->logNode->positive, refusing.positive);
  ASSERT_TRUE(model.logNet->graph.solve());
  stest::openForPropagation(model);

  // The answer is true because the presence of x did change; the refusal further along the
  // implication is reported through the conflict instead.
  EXPECT_TRUE(x->setPresent());
  // The refusing node records no conflict of its own, so the failure must be charged to x, whose
  // decision triggered it. Without that, the model would carry on with a broken implication.
  EXPECT_EQ(model.conflict, x);
  EXPECT_TRUE(x->isFailed());
}

}  // namespace vorlan
