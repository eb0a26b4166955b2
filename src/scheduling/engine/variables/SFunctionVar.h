// The function variable of the engine: an integer step function of time,
// known through a lower and an upper step profile (lower(t) <= f(t) <=
// upper(t) for every t).
//
// The cumulative-function expressions produce such variables and narrow
// their profiles; the constraints that bound a function by a value, an
// integer variable or a constant function read and narrow them. Narrowing
// does not touch the bound profiles: it accumulates in four pending
// profiles, and the notification merges each of them once, checking the
// bounds only over the span it touched. Many narrowings within one
// propagation step thus cost one merge each.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "core/SkipList.h"
#include "scheduling/engine/SObject.h"

namespace vorlan {

class SFunctionVar : public SVar {
 public:
  // Neutral values of the two bound-pending profiles: no raise, no lowering.
  static constexpr std::int64_t kNoRaise = std::numeric_limits<std::int64_t>::min() + 2;
  static constexpr std::int64_t kNoLowering = std::numeric_limits<std::int64_t>::max() - 1;

  // lower the constant lo, upper the constant hi; every profile but the two
  // bound-pending ones pools expectedSteps steps. Node heights come from the
  // model's randomA.
  SFunctionVar(SModel& model, std::int64_t lo, std::int64_t hi, std::size_t expectedSteps);
  ~SFunctionVar() override;

  // Fails the variable when lower exceeds upper somewhere.
  void finishConstruction() override;
  void releaseListeners() override;
  void save() override;
  bool isDynamic() const override { return true; }
  // Back to the saved profiles; pending narrowings are dropped, both change
  // spans emptied and the failed flag is cleared, as for every other
  // variable.
  void restore() override;
  // "v<id>"; verbose: the head, "e<functionIndex> function(min=..., max=...)".
  std::string print(bool verbose) const override;
  SVarType type() const override { return SVarType::Function; }
  // Merges the pending profiles into the bounds (added minimum, raised
  // minimum, subtracted maximum, lowered maximum, in that order), checking
  // each merge's span; records the change spans, then runs the min
  // listeners when the lower profile changed, the max listeners when the
  // upper one did.
  void notify() override;
  // lower(t) == upper(t) for every t.
  bool isFixed() const override;
  SExpr* definingExpression() const override { return definingExpr; }

  // The function is at least c on [a, b). False when a >= b, when c is at the
  // bottom of the encoding, or when the lower profile already reaches c
  // there; else records the raise, queues the variable and answers true.
  bool raiseMin(std::int64_t a, std::int64_t b, std::int64_t c);
  // The function is at most c on [a, b); the mirror of raiseMin.
  bool lowerMax(std::int64_t a, std::int64_t b, std::int64_t c);
  // Adds d to the lower profile on [a, b) at the next notification. False
  // when a >= b or d == 0.
  bool addToMin(std::int64_t a, std::int64_t b, std::int64_t d);
  // Subtracts d from the upper profile on [a, b) at the next notification.
  bool subtractFromMax(std::int64_t a, std::int64_t b, std::int64_t d);
  // (the upper profile's piece holding t, the lower profile's piece holding t)
  std::pair<SkipList::Piece, SkipList::Piece> stepsAt(std::int64_t t) const;
  // True when lower(t) <= upper(t) for every t in [lo, hi).
  bool checkProfiles(std::int64_t lo, std::int64_t hi) const;

  // A stretch [from, to) of the time line; empty when from >= to.
  struct ChangeSpan {
    std::int64_t from = 1;
    std::int64_t to = -1;
    bool empty() const noexcept { return from >= to; }
    // The smallest span holding both.
    void cover(std::int64_t a, std::int64_t b) noexcept;
  };
  // Where the last notification changed the lower (upper) profile: outside
  // [from, to) that profile holds what it held before the notification.
  // Empty when the profile did not change. Set before the listeners run and
  // kept until the next notification (or a restore), so a min (max) listener
  // can limit its work to what the change can affect.
  const ChangeSpan& lowerChange() const noexcept { return lowerChange_; }
  const ChangeSpan& upperChange() const noexcept { return upperChange_; }
  // When set, every non-empty change span reads as the whole time line: the
  // listeners then redo all their work on each change. A check of the
  // span-limited listeners against the whole-line ones; off otherwise.
  static inline bool wholeLineSpans = false;

  SkipList savedLower;
  SkipList savedUpper;
  SkipList lower;
  SkipList upper;
  SkipList pendingAddMin;
  SkipList pendingSubMax;
  SkipList pendingRaiseMin;
  SkipList pendingLowerMax;

  SListenerList minListeners;
  SListenerList maxListeners;
  // Never filled by the variable itself; trimmed with the others.
  SListenerList otherListeners;

  // Set by the constraints that read the function, read by the expressions
  // that build it to choose which profile to maintain.
  std::uint8_t upperNeeded = 0;
  std::uint8_t lowerNeeded = 0;
  std::uint8_t variableBounded = 0;
  // The three flags as the expressions read them: some "function <= bound"
  // exists; some "function >= bound" exists; a bound is a variable or lies on
  // a window that is not fixed, so the function must become exactly known
  // once the operands that build it are settled.
  bool hasUpperBound() const noexcept { return upperNeeded != 0; }
  bool hasLowerBound() const noexcept { return lowerNeeded != 0; }
  bool needsFixing() const noexcept { return variableBounded != 0; }

  // Subscriptions to the changes of the lower (min) and upper (max) profile,
  // run by the notification that merged them.
  void addMinProfileListener(SListener* listener) { minListeners.push_back(listener); }
  void addMaxProfileListener(SListener* listener) { maxListeners.push_back(listener); }

  SExpr* definingExpr = nullptr;
  std::uint32_t functionIndex = std::numeric_limits<std::uint32_t>::max();

 private:
  void resetPending();
  // Records c in pending over the pieces of bound on [a, b) that it
  // tightens (raise: pieces below c; else pieces above c); queues the
  // variable when it recorded something.
  bool recordBound(const SkipList& bound, SkipList& pending, std::int64_t a, std::int64_t b, std::int64_t c,
                   bool raise);
  // Checks [lo, hi) and fails the variable when the bounds cross there.
  // Checks the span a pending profile touched and fails the variable when
  // the bounds cross there; adds that span to change.
  void checkSpan(const SkipList& pending, std::int64_t neutral, ChangeSpan& change);

  ChangeSpan lowerChange_;
  ChangeSpan upperChange_;
};

}  // namespace vorlan
