// The part shared by the two cumul functions made of interval pulses: the
// plain one (every present interval adds its height while it runs) and the
// one whose pulses follow an intensity function.
//
// Both keep the same bookkeeping when the result has an upper bound: the
// internal lower profile holds, for every operand whose interval and height
// were present at their last notification, the height's last-notified
// minimum over the interval's last-notified compulsory part [start max,
// end min) (times the intensity for the second kind). The operand
// listeners keep that invariant by adding differences only; the result
// merges them at its notification, and its min and max listeners then push
// back every active operand from the room the upper profile leaves (for the
// plain kind, only those that reach into the span where a profile changed).
//
// The internal profile is the result itself unless the result is bounded
// from both sides: a lower bound raises the result's lower profile above
// the certain contributions, and the room computed from it would then be
// too small. In that case a separate function variable, created with the
// expression, holds the certain contributions and raises the result's
// lower profile to its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scheduling/expressions/function/SFunctionExpr.h"

namespace vorlan {

class SIntegerVar;
class SIntervalVar;
class SkipList;

class SFunctionIntervalPulseExpr : public SFunctionExpr {
 public:
  // Copies the operands (same length) and creates the spare internal
  // function; the result's lower profile is raised to 0 everywhere.
  SFunctionIntervalPulseExpr(SModel& model, const std::vector<SIntervalVar*>& intervals,
                             const std::vector<SIntegerVar*>& heights);

  // Chooses internal, then resets active.
  void finishConstruction() override;
  SIntRange initialLevelRange() const override { return SIntRange{0, 0}; }
  SIntRange finalLevelRange() const override { return SIntRange{0, 0}; }

  // --- operand listeners (act only when the result has an upper bound) --------

  // The interval's presence was decided; HandleYDelta when the height is a
  // view of the interval (its current values are then read).
  template <bool HandleYDelta>
  void propagateXPres(SIntervalVar* x, unsigned int i);
  // The interval's bounds changed.
  template <bool HandleYDelta>
  void propagateXRange(SIntervalVar* x, unsigned int i);
  void propagateYPres(SIntegerVar* y, unsigned int i);
  void propagateYRange(SIntegerVar* y, unsigned int i);
  // The internal lower profile, resp. the result's upper profile, changed:
  // the active operands are pushed again (only those whose reach meets the
  // span of the change when the kind allows it).
  void propagateInternalMin();
  void propagateResultMax();
  void propagateInternalMax() {}
  void propagateResultMin() {}

  // --- the parts each kind gives --------------------------------------------------

  // The certain contribution of operand i with height h on [a, b).
  virtual void addPulse(std::uint32_t i, std::int64_t a, std::int64_t b, std::int64_t h) = 0;
  // Narrows interval i (its start min when doStart, its end max when doEnd)
  // from the room, for the changes that meet the window [wa, wb].
  virtual void pushInterval(std::uint32_t i, bool doStart, bool doEnd, std::int64_t wa, std::int64_t wb) = 0;
  // Lowers height i's maximum to what the room allows.
  virtual void pushHeight(std::uint32_t i) = 0;
  // Lazy mode, the kind's fixed callbacks of operand i: its interval
  // (pushX), its height (pushY) or both on a shared root (pushXY).
  virtual void pushX(unsigned int i) = 0;
  virtual void pushY(unsigned int i) = 0;
  virtual void pushXY(unsigned int i) = 0;
  // Lazy mode, the kind's pull of operand i; true when something changed.
  virtual bool pull(unsigned int i) = 0;
  // Called at the end of every operand listener.
  virtual void operandDone() {}
  // The operands not yet settled, as the internal fixing counts them.
  virtual std::uint32_t unsettledCount() const { return active.top(); }
  // Whether a change of the internal lower profile re-pushes the operands
  // in lazy mode too.
  virtual bool pushesOnInternalInLazyMode() const { return false; }
  // Whether the profile listeners may push only the operands that reach
  // into the span of a change. It takes every push of the kind to read the
  // room over the operand's reach only, and every operand to have been
  // pushed against the room as it stood outside that span; otherwise every
  // active operand is pushed over the whole line.
  virtual bool pushesWithinChangeSpan() const { return false; }

  // When internal needs fixing and operand i is active: takes i out, then
  // fixes the internal profile once none is left.
  void settleOperand(std::uint32_t i);
  // Subscribes the operand listeners of the table shared by both kinds, the
  // kind's own fixed-listener and lazy-pull callbacks through the two
  // factories, and the profile listeners.
  void attachOperands();
  // When internal is fixed by this call and is not the result: the result
  // becomes the internal lower profile.
  bool fixInternal(std::uint32_t unsettled);
  // Raises the result's lower profile to the internal one (separate
  // internal only).
  void raiseResultToInternal();
  // Interval i was present at its last notification with a non-empty
  // compulsory part.
  bool hadCompulsoryPart(std::uint32_t i) const;
  // The certain pulse of operand i as it stands now: its height's minimum
  // over its interval's compulsory part, when both are present and the
  // part and the minimum are not empty.
  void addCompulsoryPulse(std::uint32_t i);
  // Interval and height of operand i view the same variable.
  bool sameRoot(std::uint32_t i) const;
  // From `from` on, past the last step of both profiles, the room is at
  // least h: nothing can block a pulse there.
  bool roomFreeFrom(std::int64_t from, std::int64_t h) const;

  std::vector<SIntervalVar*> intervals;
  std::vector<SIntegerVar*> heights;
  // The internal function used when the result has both bounds.
  SFunctionVar* spareInternal;

 protected:
  // The fixed listener of operand i: pushX (interval), pushY (height) or
  // pushXY (shared root).
  SListener* makeCommitListener(std::uint32_t i, int which);
  // The lazy pull of operand i.
  SListener* makePullListener(std::uint32_t i);

 private:
  // Both pushes for every active operand that reaches into [wa, wb) (every
  // one for the whole line), then the internal fixing.
  void pushActive(std::int64_t wa, std::int64_t wb);
  // pushActive over the changed span [from, to), or over the whole line
  // when the kind does not allow a span.
  void pushActiveOver(std::int64_t from, std::int64_t to);
};

// The bounds (start, end, length) of the interval differ from their
// last-notified values.
bool sIntervalBoundsChanged(const SIntervalVar& x);

}  // namespace vorlan
