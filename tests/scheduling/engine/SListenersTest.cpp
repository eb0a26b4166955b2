/*
 * Exercises the listener templates that bind an owner object, one of its member functions and up
 * to two fixed arguments into a single call without parameters. A recording owner logs a line for
 * each call, so a test can compare the exact sequence and arguments received. Listeners built on
 * void members report no change, while those built on bool members pass on the member's answer.
 * The tests call listeners directly, through a variable's bounds listeners, and through its lazy
 * list, where that answer decides whether the list runs again. Listeners attached to a variable
 * are handed to the model first and attached by raw pointer.
 */
#include "scheduling/engine/SListeners.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"

namespace vorlan {

namespace slistenerstest {

// An owner recording every call it receives.
class RecordingOwner : public SConstraint {
 public:
  explicit RecordingOwner(SModel& model) : SConstraint(model) {}
  int classCode() const override { return 1; }
  // The listener print tests expect the short form, "c" followed by the id, so a listener must ask
  // its owner for the non-verbose text.
  std::string print(bool verbose) const override { return (verbose ? "constraint c" : "c") + std::to_string(id); }

  void plain() { calls.push_back("plain"); }
  void withVar(SIntegerVar* var) { calls.push_back("withVar " + var->print(false)); }
  void withIndex(unsigned index) { calls.push_back("withIndex " + std::to_string(index)); }
  void withVarIndex(SIntegerVar* var, unsigned index) {
    calls.push_back("withVarIndex " + var->print(false) + " " + std::to_string(index));
  }
  // The variable is taken as the base type SVar here, so a listener must convert the concrete
  // variable it is given to the declared argument type and still pass the same object.
  void withIndexVar(unsigned index, SVar* var) {
    calls.push_back("withIndexVar " + std::to_string(index) + " " + var->print(false));
  }
  // Logs first and then returns the preset answer, so one member can play both a listener that
  // changed something and one that did not.
  bool check() {
    calls.push_back("check");
    return answer;
  }
  bool checkVar(SIntegerVar* var) {
    calls.push_back("checkVar " + var->print(false));
    return answer;
  }
  bool checkIndex(unsigned index) {
    calls.push_back("checkIndex " + std::to_string(index));
    return answer;
  }
  bool checkVarIndex(SIntegerVar* var, unsigned index) {
    calls.push_back("checkVarIndex " + var->print(false) + " " + std::to_string(index));
    return answer;
  }
  // Narrows the target variable: a V listener still reports no change.
  void narrowTarget() {
    calls.push_back("narrow");
    // Lowers the maximum by one and drops the result of setMax, so a caller can learn of the
    // change from the domain but not from the listener.
    target->setMax(target->getMax() - 1);
  }
  // Virtual so that a member pointer taken on this class can reach an override; the logged word
  // tells which body ran.
  virtual void dispatched() { calls.push_back("base"); }

  std::vector<std::string> calls;
  // Returned by all the check members. Tests set it before the call, and it keeps its value until
  // it is set again.
  bool answer = false;
  // Must be set before narrowTarget runs, since that member dereferences it without a test.
  SIntegerVar* target = nullptr;
};

class DerivedOwner final : public RecordingOwner {
 public:
  using RecordingOwner::RecordingOwner;
  void dispatched() override { calls.push_back("derived"); }
};

}  // namespace slistenerstest

TEST(SListeners, EachTemplateCallsItsMemberWithItsBoundArguments) {
  using Owner = slistenerstest::RecordingOwner;
  SModel model;
  Owner* owner = model.registerObject<Owner>();
  SIntegerRangeVar* x = model.createIntegerVar(false, 0, 10);
  SIntegerVar* y = model.createIntegerVar(false, 0, 10);
  const std::string vx = x->print(false);
  const std::string vy = y->print(false);

  // Each row pairs a listener with the answer preset on the owner and the result expected from
  // call(). The void rows preset true and still expect false, so an answer leaking through would
  // show. The call text is a label for failure messages; the full expected text is in the list
  // below.
  const struct {
    SListener* listener;
    bool answerTrue;
    const char* call;
    bool result;
  } cases[] = {
      {model.addListener(std::make_unique<SListenerV0<Owner>>(owner, &Owner::plain, "plain")), true, "plain", false},
      {model.addListener(std::make_unique<SListenerV1<Owner, SIntegerVar*>>(owner, &Owner::withVar, "withVar", x)),
       true, "withVar", false},
      {model.addListener(std::make_unique<SListenerV1<Owner, unsigned>>(owner, &Owner::withIndex, "withIndex", 7u)),
       true, "withIndex 7", false},
      {model.addListener(std::make_unique<SListenerV2<Owner, SIntegerVar*, unsigned>>(owner, &Owner::withVarIndex,
                                                                                      "withVarIndex", y, 3u)),
       true, "withVarIndex", false},
      {model.addListener(std::make_unique<SListenerV2<Owner, unsigned, SVar*>>(owner, &Owner::withIndexVar,
                                                                               "withIndexVar", 9u, x)),
       true, "withIndexVar 9", false},
      {model.addListener(std::make_unique<SListenerB0<Owner>>(owner, &Owner::check, "check")), true, "check", true},
      {model.addListener(std::make_unique<SListenerB0<Owner>>(owner, &Owner::check, "check")), false, "check",
       false},
      {model.addListener(std::make_unique<SListenerB1<Owner, SIntegerVar*>>(owner, &Owner::checkVar, "checkVar", y)),
       true, "checkVar", true},
      {model.addListener(std::make_unique<SListenerB1<Owner, unsigned>>(owner, &Owner::checkIndex, "checkIndex", 0u)),
       false, "checkIndex 0", false},
      {model.addListener(std::make_unique<SListenerB2<Owner, SIntegerVar*, unsigned>>(owner, &Owner::checkVarIndex,
                                                                                      "checkVarIndex", x, 11u)),
       true, "checkVarIndex", true},
  };
  // Kept apart from the table because the variable names are known at run time. Entry i belongs to
  // row i, so a row added in one place needs its partner at the same position in the other.
  const std::vector<std::string> expectedCalls = {
      "plain",       "withVar " + vx, "withIndex 7",  "withVarIndex " + vy + " 3", "withIndexVar 9 " + vx,
      "check",       "check",         "checkVar " + vy, "checkIndex 0",          "checkVarIndex " + vx + " 11",
  };
  ASSERT_EQ(std::size(cases), expectedCalls.size());
  for (std::size_t i = 0; i < expectedCalls.size(); ++i) {
    // Without clearing, the log would hold the calls of earlier rows and the comparison with a
    // single entry would fail from the second row on.
    owner->calls.clear();
    owner->answer = cases[i].answerTrue;
    EXPECT_EQ(cases[i].listener->call(), cases[i].result) << cases[i].call;
    EXPECT_EQ(owner->calls, (std::vector<std::string>{expectedCalls[i]})) << cases[i].call;
  }
  // Every listener above belongs to the model.
  for (const auto& c : cases) {
    bool owned = false;
    // Compares addresses, so a copy of the listener held by the model would not count as ownership
    // of this one.
    for (const auto& held : model.listeners) owned = owned || held.get() == c.listener;
    EXPECT_TRUE(owned) << c.call;
  }
}

TEST(SListeners, PrintFormsReadMemberInPlaceOfTheName) {
  using Owner = slistenerstest::RecordingOwner;
  SModel model;
  Owner* owner = model.registerObject<Owner>();
  SIntegerRangeVar* x = model.createIntegerVar(false, 0, 10);
  // Both ids are overwritten with fixed numbers so the printed text does not depend on how many
  // objects the model created before.
  owner->id = 17;
  x->id = 5;
  const SListenerV0<Owner> v0(owner, &Owner::plain, "plain");
  const SListenerB0<Owner> b0(owner, &Owner::check, "check");
  const SListenerV1<Owner, SIntegerVar*> v1(owner, &Owner::withVar, "withVar", x);
  // Zero is a real argument and has to appear as (0), not be dropped as if no argument were bound.
  const SListenerV1<Owner, unsigned> v1Zero(owner, &Owner::withIndex, "withIndex", 0u);
  // The largest unsigned value must print as 4294967295; formatting through a signed type would
  // give -1.
  const SListenerB1<Owner, unsigned> b1Max(owner, &Owner::checkIndex, "checkIndex", UINT32_MAX);
  const SListenerB1<Owner, SIntegerVar*> b1(owner, &Owner::checkVar, "checkVar", x);
  const SListenerV2<Owner, SIntegerVar*, unsigned> v2(owner, &Owner::withVarIndex, "withVarIndex", x, 3u);
  const SListenerB2<Owner, SIntegerVar*, unsigned> b2(owner, &Owner::checkVarIndex, "checkVarIndex", x, 4u);
  const SListenerV2<Owner, unsigned, SVar*> v2Reversed(owner, &Owner::withIndexVar, "withIndexVar", 2u, x);

  EXPECT_EQ(v0.print(), "listener c17::_member_()");
  EXPECT_EQ(b0.print(), "listener c17::_member_()");
  EXPECT_EQ(v1.print(), "listener c17::_member_(v5)");
  EXPECT_EQ(b1.print(), "listener c17::_member_(v5)");
  EXPECT_EQ(v1Zero.print(), "listener c17::_member_(0)");
  EXPECT_EQ(b1Max.print(), "listener c17::_member_(4294967295)");
  EXPECT_EQ(v2.print(), "listener c17::_member_(v5, 3)");
  EXPECT_EQ(b2.print(), "listener c17::_member_(v5, 4)");
  EXPECT_EQ(v2Reversed.print(), "listener c17::_member_(2, v5)");
}

TEST(SListeners, AVListenerThatNarrowedADomainStillReportsNoChange) {
  using Owner = slistenerstest::RecordingOwner;
  SModel model;
  Owner* owner = model.registerObject<Owner>();
  SIntegerRangeVar* target = model.createIntegerVar(false, 0, 10);
  owner->target = target;
  SListener* listener =
      model.addListener(std::make_unique<SListenerV0<Owner>>(owner, &Owner::narrowTarget, "narrowTarget"));
  EXPECT_FALSE(listener->call());
  // The maximum went from 10 to 9, which shows the member did run although call() answered false.
  EXPECT_EQ(target->getMax(), 9);
}

TEST(SListeners, ListenersWithDifferentIndicesAreCalledSeparately) {
  using Owner = slistenerstest::RecordingOwner;
  SModel model;
  Owner* owner = model.registerObject<Owner>();
  SIntegerRangeVar* x = model.createIntegerVar(false, 0, 10);
  // Index 4 is used twice on purpose: equal owner, member and argument still make two listeners,
  // and neither registration is merged into the other.
  for (unsigned index : {4u, 1u, 4u}) {
    x->addBoundsListener(
        model.addListener(std::make_unique<SListenerV1<Owner, unsigned>>(owner, &Owner::withIndex, "withIndex", index)));
  }
  ASSERT_EQ(x->boundsListeners.size(), 3u);
  EXPECT_NE(x->boundsListeners[0], x->boundsListeners[2]);
  stest::openForPropagation(model);
  // Raising the minimum from 0 to 2 calls the bounds listeners in the order they were added,
  // giving 4, 1, 4 rather than a sorted or shortened sequence.
  EXPECT_TRUE(x->setMin(2));
  EXPECT_EQ(owner->calls, (std::vector<std::string>{"withIndex 4", "withIndex 1", "withIndex 4"}));
}

TEST(SListeners, AVirtualMemberDispatchesOnTheOwnersDynamicType) {
  using Owner = slistenerstest::RecordingOwner;
  SModel model;
  // Held through the base pointer, so the static type seen by the listener is the same for both
  // owners and just the dynamic type differs.
  Owner* derived = model.registerObject<slistenerstest::DerivedOwner>();
  Owner* base = model.registerObject<Owner>();
  // This listener is a local object called by hand; it is never attached to a variable, so the
  // model does not need to own it.
  SListenerV0<Owner> onDerived(derived, &Owner::dispatched, "dispatched");
  SListenerV0<Owner> onBase(base, &Owner::dispatched, "dispatched");
  onDerived.call();
  onBase.call();
  EXPECT_EQ(derived->calls, (std::vector<std::string>{"derived"}));
  EXPECT_EQ(base->calls, (std::vector<std::string>{"base"}));
}

TEST(SListeners, OnlyBListenersDriveAnotherPassOfTheLazyFixpoint) {
  using Owner = slistenerstest::RecordingOwner;
  SModel model;
  Owner* viaV = model.registerObject<Owner>();
  Owner* viaB = model.registerObject<Owner>();
  SIntegerRangeVar* x = model.createIntegerVar(false, 0, 10);
  // The void listener goes first so that a second pass has to cross it before reaching the bool
  // one; the counts below rely on this order.
  x->addLazyListener(model.addListener(std::make_unique<SListenerV0<Owner>>(viaV, &Owner::plain, "plain")));
  x->addLazyListener(model.addListener(std::make_unique<SListenerB0<Owner>>(viaB, &Owner::check, "check")));
  stest::openForPropagation(model);

  viaB->answer = false;
  // No listener reports a change, so one pass ends the fixpoint and each owner is called once.
  EXPECT_FALSE(x->propagateLazyListeners());
  EXPECT_EQ(viaV->calls.size(), 1u);
  EXPECT_EQ(viaB->calls.size(), 1u);

  // A B listener reporting a change makes the list run again, up to it.
  viaV->calls.clear();
  viaB->calls.clear();
  viaB->answer = true;
  // The first pass calls both, and the bool listener answers true. The second pass calls the void
  // one again and stops before the bool one, the last to report a change. That gives 2 calls and 1
  // call, and it ends even though the preset answer stays true.
  EXPECT_TRUE(x->propagateLazyListeners());
  EXPECT_EQ(viaV->calls.size(), 2u);
  EXPECT_EQ(viaB->calls.size(), 1u);
}

}  // namespace vorlan
