// Bounds on a function variable F over the window of an optional interval x:
// F(t) <= B(t) (Leq) or F(t) >= B(t) (Geq) for every t in [start(x), end(x))
// when x is present, nothing when x is absent, and every t without an
// interval. B is a value, a constant step function or an integer variable;
// the bound kinds are the derived classes.
//
// Propagation goes both ways. Onto F: the bound is enforced over the part of
// the window that x surely covers (its compulsory part [start max, end min)
// once x is present), incrementally, only on what is new since x's last
// notification. Onto x: a window scan walks the profile of F that tells
// where the bound surely breaks (the lower profile for Leq, the upper one for
// Geq) from x's earliest start forward and from its latest end backward, and
// pushes the start past, and the end before, every place x would surely
// cover and cannot. At model close a constraint may settle itself: entailed,
// forced to zero length, applied once on a fixed window, or turned into a
// bound over the whole time line when F's defining cumul expression lies
// inside x.
//
// The base is written once for both directions (kLeq); the Leq and Geq
// classes below name the two instantiations. The constraints keep no state
// between calls: save and restore have nothing to do.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "core/SkipList.h"
#include "scheduling/engine/SObject.h"

namespace vorlan {

class SConstantFunction;
class SFunctionExpr;
class SFunctionVar;
class SIntervalVar;

// The whole time line [kLineStart, kLineEnd) of the bounds.
inline constexpr std::int64_t kSLineStart = SkipList::kMinusInfinity;
inline constexpr std::int64_t kSLineEnd = SkipList::kPlusInfinity;

template <bool kLeq>
class SIntervalFunctionBoundCt : public SConstraint {
 public:
  // x null: the bound holds on the whole time line.
  SIntervalFunctionBoundCt(SModel& owner, SIntervalVar* x, SFunctionVar* f) noexcept
      : SConstraint(owner), interval(x), function(f) {}

  int priorityBucket() const override { return 0; }
  // The settling at close: on a fixed window (or none) enforceOnFixedWindow,
  // else, unless x is absent, simplifyAtClose; then F fails when its lower
  // profile exceeds its upper one somewhere.
  void presolve() override;
  // Interval listeners (presence while undecided; range, "pull", "push"
  // while x is not fixed, which also marks F as needing to become exactly
  // known), then the listener on the profile of F the constraint reads.
  void attach() override;
  // Without interval the bound on the whole line; with a present x the bound
  // over its compulsory part; then the window scan over the whole line.
  void initialPropagation() override;
  // "c<id>"; verbose: the padding, x's short form and " : " when there is an
  // interval, then "F <= bound" (Leq) or "bound <= F" (Geq).
  std::string print(bool verbose) const override;

  // --- the operations of the bound kinds ----------------------------------------

  // Enforces the bound on [start min, end max) of x (whole line without x)
  // and marks the constraint settled.
  virtual void enforceOnFixedWindow();
  // At close, for an interval that is neither absent nor present and fixed:
  // settles the constraint when it can, or drops the interval.
  virtual void simplifyAtClose() = 0;
  // The bound on F over [a, b).
  virtual void enforceOn(std::int64_t a, std::int64_t b) = 0;
  // For a segment of the read profile and the start side of a window scan
  // with current start s: the new start when x, surely covering
  // [s, max(eMin, s + lMin)), would cover a point where the bound breaks.
  virtual std::optional<std::int64_t> startBlocked(const SkipList::Piece& segment, std::int64_t s,
                                                   std::int64_t eMin, std::int64_t lMin) const = 0;
  // The mirror on the end side with current end e, x surely covering
  // [min(sMax, e - lMin), e): the new end.
  virtual std::optional<std::int64_t> endBlocked(const SkipList::Piece& segment, std::int64_t sMax, std::int64_t e,
                                                 std::int64_t lMin) const = 0;

  // The window scan of x against the read profile. A side runs when forced,
  // or when [lo, hi) meets the stretch that side reads. True when a bound of
  // x changed.
  bool propagateWindow(bool startSide, bool endSide, std::int64_t lo, std::int64_t hi);

  // --- listener callbacks ---------------------------------------------------------

  // x became present: the bound over its compulsory part as of the last
  // notification (what is new in the same notification is the range
  // callback's).
  void propagatePresence();
  // x's bounds moved: the bound over the new part of the compulsory part,
  // then the window scan.
  void propagateRange();
  // The lazy fix-point: the window scan; true when x changed.
  bool pull();
  // x became fixed: tells the defining cumul expression and enforces the
  // bound on the window.
  virtual void push() = 0;
  // The read profile of F changed: the window scan, each side run only when
  // the span of the change meets the stretch it reads, the start side from
  // the span on and the end side from the span back. Before the span the
  // profile is unchanged and the start already cleared it; the mirror for
  // the end.
  virtual void propagateFunction();

  // The window; null for a bound on the whole line (also once dropped at
  // close).
  SIntervalVar* interval;
  SFunctionVar* function;

 protected:
  // F's lower profile for Leq, its upper profile for Geq.
  const SkipList& readProfile() const;
  // A level of the read profile surely breaks the bound c.
  static bool breaks(std::int64_t level, std::int64_t c) noexcept { return kLeq ? level > c : level < c; }
  // For a segment whose level breaks the constant bound c: the new start
  // past it (startSide) or the new end before it.
  static std::optional<std::int64_t> blockedBy(const SkipList::Piece& segment, std::int64_t c,
                                               bool startSide) noexcept {
    if (!breaks(segment.value, c)) return std::nullopt;
    return startSide ? segment.end : segment.key;
  }
  // F <= c (Leq) or F >= c (Geq) on [a, b).
  void narrowFunction(std::int64_t a, std::int64_t b, std::int64_t c);
  // The bound c holds for every value F can take on [a, b).
  bool entailedOver(std::int64_t a, std::int64_t b, std::int64_t c) const;
  // The bound c breaks at every point of [a, b) whatever F's value.
  bool violatedOver(std::int64_t a, std::int64_t b, std::int64_t c) const;
  void markSettled() noexcept { setFlag(sflag::kInactive); }
  // x can cover no point of its window: its length is forced to 0 and the
  // constraint settled.
  void settleEmptyWindow();
  // The bound holds outside x as well: enforced on the whole line, the
  // interval dropped and the constraint settled.
  void settleOnWholeLine();
  // F's defining expression when it is a cumul function expression.
  SFunctionExpr* cumulOwner() const;
  // F's cumul expression lies inside x, the known levels before every
  // contribution keeping to cBefore and those after to cAfter (the levels
  // count as unchecked when levelsChecked is false). False without a cumul
  // expression.
  bool cumulWithinWindow(std::int64_t cBefore, std::int64_t cAfter, bool levelsChecked = true) const;
  // [start max, end min) of a present, fixed x, or the whole line without
  // interval; nothing while x may still move or leave.
  std::optional<std::pair<std::int64_t, std::int64_t>> fixedWindow() const;
  // Tells F's cumul expression, if any, of the bound c (or g) over [a, b).
  void applyToCumul(std::int64_t a, std::int64_t b, std::int64_t c);
  void applyToCumul(std::int64_t a, std::int64_t b, const SConstantFunction& g);
  // The bound's text in the print.
  virtual std::string boundText() const = 0;
};

class SIntervalFunctionLeqCt : public SIntervalFunctionBoundCt<true> {
 public:
  using SIntervalFunctionBoundCt<true>::SIntervalFunctionBoundCt;
};

class SIntervalFunctionGeqCt : public SIntervalFunctionBoundCt<false> {
 public:
  using SIntervalFunctionBoundCt<false>::SIntervalFunctionBoundCt;
};

// The Leq or Geq base, for the bound kinds written once for both.
template <bool kLeq>
using SIntervalFunctionDirCt = std::conditional_t<kLeq, SIntervalFunctionLeqCt, SIntervalFunctionGeqCt>;

// A bound kind in one direction, closed with its class code.
template <class Kind, int kCode>
class SIntervalFunctionCodedCt final : public Kind {
 public:
  using Kind::Kind;
  int classCode() const override { return kCode; }
};

}  // namespace vorlan
