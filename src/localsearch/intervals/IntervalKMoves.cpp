/*
 * Changes the windows of up to k present intervals by redrawing them, sliding them, pushing them
 * to a bound or stretching one end. Each apply first asks the structure for a targeted proposal
 * and tries to write it, then samples the remaining places from the present prefix of the family
 * of all intervals and writes the new windows that fit the bounds. The flag counted tells that the
 * proposal took one of the k places, even if nothing was written for it. Sampled indices keep
 * their meaning during an apply because the partitions change only at commits.
 */
#include "localsearch/intervals/IntervalKMoves.h"

#include <algorithm>
#include <cmath>

#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "localsearch/intervals/PresenceChain.h"
#include "localsearch/kernel/evaluation/CommitEngine.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/intervals/NodeInterval.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

// A proposal's value starts as NaN, which this test stops. Infinite values pass and are left to
// the bounds tests.
bool isNumber(double x) noexcept { return !std::isnan(x); }

}  // namespace

// ---------------------------------------------------------------------------
// IntervalMoveBase

IntervalMoveBase::IntervalMoveBase(int weight, std::int32_t targetingRate, IntervalMoveStructure& structure)
    : Move(weight, &structure.dag(), &structure.random(), false),
      targetingRate_(targetingRate),
      structure_(&structure) {}

double IntervalMoveBase::kBonus(std::uint32_t k) noexcept {
  if (k == 1) return 4.0;
  if (k == 2) return 2.0;
  return 1.0;
}

const KernelDag& IntervalMoveBase::kernel() const noexcept { return dag().kernel(); }

bool IntervalMoveBase::propose(IntervalProposal& proposal) { return structure_->propose(targetingRate_, proposal); }

// The range test comes first, so that kind is read only for a node of the model.
bool IntervalMoveBase::isIntervalDecision(NodeIndex node) const noexcept {
  const KernelDag& k = kernel();
  return node < k.nbNodes && k.kind[node] == kind::kInterval;
}

std::uint32_t IntervalMoveBase::presentCount() const noexcept { return structure_->allIntervals().presentCount(); }

// Requires i below presentCount(); later items of the partition are absent intervals.
NodeIndex IntervalMoveBase::presentAt(std::uint32_t i) const noexcept {
  const AllIntervalsFamily& family = structure_->allIntervals();
  return family.decisionAt(kernel(), family.partition().item(i));
}

// The indices are distinct among themselves but know nothing of the proposal, so the proposed
// decision can be drawn again and changed a second time. Callers cap c at n, since no more than n
// distinct indices exist.
void IntervalMoveBase::sample(std::uint32_t n, std::uint32_t c) {
  samples_.resize(c);
  if (c > 0) random().sampleDistinct(n, c, samples_);
}

// Reads the tentative window, so a decision handled twice in one move continues from its first
// change rather than from the committed state.
IntervalCell IntervalMoveBase::window(NodeIndex decision) const noexcept {
  const NodeInterval& v = intervalValueOf(dag(), decision);
  return IntervalCell{v.tentativeStart(), v.tentativeEnd(), v.tentativePresent()};
}

IntervalDecisionBounds IntervalMoveBase::bounds(NodeIndex decision) const noexcept {
  return intervalDecisionBounds(kernel(), decision);
}

double IntervalMoveBase::uniformInteger(double a, double b) { return uniformIntegerBetween(random(), a, b); }

// Passes the draw through a saturating 64-bit conversion, which keeps draws over very wide or
// unbounded ranges within the int64 range.
double IntervalMoveBase::uniformIntegerSaturated(double a, double b) {
  return int64ToDouble(toInt64Saturated(uniformIntegerBetween(random(), a, b)));
}

bool IntervalMoveBase::write(NodeIndex decision, double start, double end, bool present) {
  return dag().setIntervalValue(decision, start, end, present);
}

// Asks the commit engine instead of counting writes, so a move whose candidates were all skipped
// reports false.
bool IntervalMoveBase::anyDecisionModified() const { return !dag().commitEngine().modifiedDecisions().empty(); }

// ---------------------------------------------------------------------------
// MoveIntervalKFlip

MoveIntervalKFlip::MoveIntervalKFlip(std::uint32_t k, std::int32_t mode, int weight, std::int32_t targetingRate,
                                     IntervalMoveStructure& structure)
    : IntervalMoveBase(weight, targetingRate, structure), k_(k), mode_(mode) {
  name_ = makeMoveName(k, mode == 1 ? "IntervalKFlipEndStart" : "IntervalKFlipStartEnd");
  samples_.reserve(k);
}

bool MoveIntervalKFlip::apply(HeuristicPulsar*) {
  const std::uint32_t n = presentCount();
  // Stricter than the other moves here, which carry on with fewer than k present intervals and
  // sample what there is.
  if (n < k_) return false;
  bool counted = false;
  IntervalProposal p;
  if (propose(p) && isNumber(p.value) && isIntervalDecision(p.decision) && window(p.decision).present) {
    const IntervalDecisionBounds b = bounds(p.decision);
    const double v = p.value;
    double s = 0;
    // The end starts below the start as a mark for "no window": if the proposed value is out of
    // bounds or there is no part, e >= s fails below and all k places go to random members.
    double e = -1;
    switch (p.part) {
      case IntervalPart::Start:
        if (b.startWithin(v)) {
          s = v;
          // Intersects the end bounds with what the length range allows from v. For v = 10,
          // lengths 3 to 5 and ends 0 to 14, the end is drawn from 13 to 14.
          e = uniformInteger(std::max(b.endMin, v + b.lengthMin), std::min(b.endMax, v + b.lengthMax));
        }
        break;
      case IntervalPart::End:
        if (b.endWithin(v)) {
          e = v;
          // Mirror of the case above: the longest length gives the earliest start and the shortest
          // length the latest.
          s = uniformInteger(std::max(b.startMin, v - b.lengthMax), std::min(b.startMax, v - b.lengthMin));
        }
        break;
      case IntervalPart::Length:
        if (b.lengthWithin(v)) {
          // The start range is narrowed so that s + v also respects the end bounds. For v = 4,
          // starts 0 to 20 and ends 6 to 15, the start is drawn from 2 to 11, and the end falls
          // between 6 and 15.
          s = uniformInteger(std::max(b.startMin, b.endMin - v), std::min(b.startMax, b.endMax - v));
          e = s + v;
        }
        break;
      case IntervalPart::None: break;
    }
    // Set before the bounds test, so an ordered window that fails that test still uses up one
    // place.
    counted = e >= s;
    if (counted && b.windowWithin(s, e)) {
      if (b.presenceMode == IntervalDecisionBounds::kAlwaysAbsent) return false;
      write(p.decision, s, e, true);
    }
  }
  sample(n, std::min(n, counted ? k_ - 1 : k_));
  for (const std::uint32_t index : samples_) {
    const NodeIndex d = presentAt(index);
    const IntervalDecisionBounds b = bounds(d);
    // Ends the whole attempt with false, not just this member, even when earlier members have been
    // written.
    if (b.presenceMode == IntervalDecisionBounds::kAlwaysAbsent) return false;
    double s = 0;
    double e = 0;
    if (mode_ == 1) {
      // Mode 1 draws the end freely and fits the start to it; the other mode does the reverse. The
      // side drawn first covers its full range, and the second is limited by the length bounds.
      e = uniformIntegerSaturated(b.endMin, b.endMax);
      const double lo = std::max(b.startMin, e - b.lengthMax);
      const double hi = std::min(b.startMax, e - b.lengthMin);
      s = uniformIntegerSaturated(std::min(lo, hi), hi);
    } else {
      s = uniformIntegerSaturated(b.startMin, b.startMax);
      const double lo = std::max(b.endMin, s + b.lengthMin);
      const double hi = std::min(b.endMax, s + b.lengthMax);
      // Taking min(lo, hi) keeps the range from being reversed. With s = 0, lengths 5 to 9 and
      // ends 0 to 3, lo is 5 and hi is 3, so the draw collapses to 3 and the window test decides.
      e = uniformIntegerSaturated(std::min(lo, hi), hi);
    }
    // Where the length range leaves no end for the drawn start (or no start
    // for the drawn end) the draw gives a window outside the bounds, which
    // is not written.
    if (b.windowWithin(s, e)) write(d, s, e, window(d).present);
  }
  return anyDecisionModified();
}

// ---------------------------------------------------------------------------
// MoveIntervalKSlide

MoveIntervalKSlide::MoveIntervalKSlide(std::uint32_t k, std::int32_t step, std::int32_t mode, int weight,
                                       std::int32_t targetingRate, IntervalMoveStructure& structure)
    : IntervalMoveBase(weight, targetingRate, structure), k_(k), mode_(mode), step_(step) {
  name_ = makeMoveName(k, mode == 1 ? "IntervalSlideLeft" : "IntervalSlideRight");
  samples_.reserve(k);
}

bool MoveIntervalKSlide::apply(HeuristicPulsar*) {
  const std::uint32_t n = presentCount();
  if (n == 0) return false;
  const bool left = mode_ == 1;
  bool counted = false;
  IntervalProposal p;
  if (propose(p) && isNumber(p.value) && isIntervalDecision(p.decision) && window(p.decision).present) {
    const NodeInterval& value = intervalValueOf(dag(), p.decision);
    const double v = p.value;
    bool inDirection = true;
    if (p.part == IntervalPart::Start || p.part == IntervalPart::End) {
      // The direction is judged against the committed start or end. A length, or no part, has no
      // direction and is accepted.
      const double committed = p.part == IntervalPart::Start ? value.committedStart() : value.committedEnd();
      inDirection = left ? v <= committed : v >= committed;
    }
    if (inDirection) {
      // From here the proposal holds one of the k places, even if it has no part or its window
      // turns out not to fit.
      counted = true;
      const IntervalCell w = window(p.decision);
      const double length = w.end - w.start;
      double s = w.start;
      double e = w.end;
      bool changes = true;
      switch (p.part) {
        case IntervalPart::Start:
          s = v;
          // The other end moves by the same amount, so a slide never changes the length.
          e = v + length;
          break;
        case IntervalPart::End:
          s = v - length;
          e = v;
          break;
        case IntervalPart::Length: {
          // For a length proposal the value itself is not used: the window shifts by the step to a
          // random side, whatever the mode. With a step of 5, [10, 14] becomes [15, 19] or [5, 9].
          const double shift = random().below(2) == 1 ? step_ : -step_;
          s += shift;
          e += shift;
          break;
        }
        case IntervalPart::None: changes = false; break;
      }
      const IntervalDecisionBounds b = bounds(p.decision);
      // Testing the two ends is enough here, because the length is the one the window already had.
      if (changes && b.startWithin(s) && b.endWithin(e)) {
        if (b.presenceMode == IntervalDecisionBounds::kAlwaysAbsent) return false;
        write(p.decision, s, e, w.present);
      }
    }
  }
  // With k = 3 and a counted proposal two members are drawn; if fewer are present, all of them
  // are.
  sample(n, std::min(n, counted ? k_ - 1 : k_));
  for (const std::uint32_t index : samples_) {
    const NodeIndex d = presentAt(index);
    const IntervalDecisionBounds b = bounds(d);
    const IntervalCell w = window(d);
    const double length = w.end - w.start;
    // The current start belongs to both ranges, so a draw may leave the window in place.
    const double s = left ? uniformInteger(b.startMin, w.start) : uniformInteger(w.start, b.startMax);
    const double e = s + length;
    // Only the start bounds limit the draw, so the end can still overshoot. For [10, 14] with
    // starts up to 20 and ends up to 18, a start of 16 gives an end of 20 and is skipped, while 13
    // gives [13, 17] and is written.
    if (!b.startWithin(s) || !b.endWithin(e)) continue;
    if (b.presenceMode == IntervalDecisionBounds::kAlwaysAbsent) return false;
    write(d, s, e, w.present);
  }
  return anyDecisionModified();
}

// ---------------------------------------------------------------------------
// MoveIntervalKFlipToBound

MoveIntervalKFlipToBound::MoveIntervalKFlipToBound(std::uint32_t k, std::int32_t mode, int weight,
                                                   std::int32_t targetingRate, IntervalMoveStructure& structure)
    : IntervalMoveBase(weight, targetingRate, structure), k_(k), mode_(mode) {
  name_ = makeMoveName(k, mode == 0 ? "IntervalFlipMin" : "IntervalFlipMax");
  samples_.reserve(k);
}

namespace {

// A pushed window is a window only when both its ends are finite: an
// infinite bound leaves nothing to push against.
bool isPlaceableWindow(const IntervalDecisionBounds& b, double s, double e) {
  return std::isfinite(s) && std::isfinite(e) && b.startWithin(s) && b.endWithin(e);
}

}  // namespace

bool MoveIntervalKFlipToBound::apply(HeuristicPulsar*) {
  const std::uint32_t n = presentCount();
  if (n == 0) return false;
  const bool toMax = mode_ != 0;
  bool counted = false;
  IntervalProposal p;
  // The value is not tested for NaN, unlike in the other moves, because only the decision and the
  // part are used: the target position comes from the bounds.
  if (propose(p)) {
    const bool applicable = isIntervalDecision(p.decision) && p.part != IntervalPart::None;
    if (!applicable) {
      // A proposal that names no interval or no part still costs a place, whereas one for an
      // absent interval does not and leaves all k to the random draw.
      counted = true;
    } else if (window(p.decision).present) {
      counted = true;
      const IntervalDecisionBounds b = bounds(p.decision);
      const IntervalCell w = window(p.decision);
      const double length = w.end - w.start;
      double s = 0;
      double e = 0;
      // An end proposal is anchored on the end bound; a start or length proposal is anchored on
      // the start bound.
      if (p.part == IntervalPart::End) {
        e = toMax ? b.endMax : b.endMin;
        s = e - length;
      } else {
        s = toMax ? b.startMax : b.startMin;
        e = s + length;
      }
      if (isPlaceableWindow(b, s, e)) {
        if (b.presenceMode == IntervalDecisionBounds::kAlwaysAbsent) return false;
        write(p.decision, s, e, w.present);
      }
    }
  }
  sample(n, std::min(n, counted ? k_ - 1 : k_));
  for (const std::uint32_t index : samples_) {
    const NodeIndex d = presentAt(index);
    const IntervalDecisionBounds b = bounds(d);
    const IntervalCell w = window(d);
    const double length = w.end - w.start;
    // Pushing to the maximum anchors the start, pushing to the minimum anchors the end. For [10,
    // 14] with starts 0 to 20 and ends 6 to 30, the results are [20, 24] and [2, 6].
    const double s = toMax ? b.startMax : b.endMin - length;
    const double e = toMax ? b.startMax + length : b.endMin;
    // The anchored side is at its bound, but the opposite side follows from the length and may
    // fall outside its own range; such a member is skipped and not replaced by another.
    if (!isPlaceableWindow(b, s, e)) continue;
    if (b.presenceMode == IntervalDecisionBounds::kAlwaysAbsent) return false;
    write(d, s, e, w.present);
  }
  return anyDecisionModified();
}

// ---------------------------------------------------------------------------
// MoveIntervalKStretch

namespace {

const char* stretchName(std::int32_t mode) {
  switch (mode) {
    case 0: return "IntervalExpandRight";
    case 1: return "IntervalRetractRight";
    case 2: return "IntervalExpandLeft";
    default: return "IntervalRetractLeft";
  }
}

// Whether a stretch of `mode` takes a proposal of `part` with value v for
// a window [s, e]: an end only for the right-hand modes and only in their
// direction, a start only for the left-hand ones; a length, or no part,
// always.
bool acceptsStretchProposal(std::int32_t mode, IntervalPart part, double v, double s, double e) {
  if (part == IntervalPart::Start) {
    if (mode == 2) return v <= s;
    if (mode == 3) return v >= s;
    return false;
  }
  if (part == IntervalPart::End) {
    if (mode == 0) return v >= e;
    if (mode == 1) return v <= e;
    return false;
  }
  return true;
}

}  // namespace

MoveIntervalKStretch::MoveIntervalKStretch(std::uint32_t k, std::int32_t mode, int weight, std::int32_t targetingRate,
                                           IntervalMoveStructure& structure)
    : IntervalMoveBase(weight, targetingRate, structure), k_(k), mode_(mode) {
  name_ = makeMoveName(k, stretchName(mode));
  samples_.reserve(k);
}

bool MoveIntervalKStretch::apply(HeuristicPulsar*) {
  const std::uint32_t n = presentCount();
  if (n == 0) return false;
  bool counted = false;
  IntervalProposal p;
  if (propose(p) && isNumber(p.value) && isIntervalDecision(p.decision)) {
    const IntervalCell w = window(p.decision);
    const double v = p.value;
    // A proposal in the wrong direction or for an absent interval is dropped without using a
    // place, so k random members are drawn instead.
    if (acceptsStretchProposal(mode_, p.part, v, w.start, w.end) && w.present) {
      counted = true;
      double s = w.start;
      double e = w.end;
      if (p.part == IntervalPart::Start) {
        s = v;
      } else if (p.part == IntervalPart::End) {
        e = v;
      } else if (p.part == IntervalPart::Length) {
        const double length = w.end - w.start;
        // The interval already has the proposed length, and the whole move is given up, random
        // members included.
        if (length == v) return false;
        // The length goes one unit towards v, not all the way, on a randomly chosen side and
        // whatever the mode. For [10, 14] and v = 7 the result is [9, 14] or [10, 15]; for v = 2
        // it is [11, 14] or [10, 13].
        const double delta = v > length ? 1 : -1;
        if (random().below(2) == 1) {
          s -= delta;
        } else {
          e += delta;
        }
      }
      const IntervalDecisionBounds b = bounds(p.decision);
      // Without a part s and e are still the old window, so nothing is written although the place
      // is used.
      if (p.part != IntervalPart::None && b.windowWithin(s, e)) {
        if (b.presenceMode == IntervalDecisionBounds::kAlwaysAbsent) return false;
        write(p.decision, s, e, w.present);
      }
    }
  }
  sample(n, std::min(n, counted ? k_ - 1 : k_));
  for (const std::uint32_t index : samples_) {
    const NodeIndex d = presentAt(index);
    const IntervalDecisionBounds b = bounds(d);
    const IntervalCell w = window(d);
    double s = w.start;
    double e = w.end;
    switch (mode_) {
      // The ranges start one unit away from the current end or start, so that a draw inside them
      // changes the window. For an end of 14 and an upper bound of 20, expanding draws from 15 to
      // 20.
      case 0: e = uniformInteger(w.end + 1, b.endMax); break;
      case 1: e = uniformInteger(b.endMin, w.end - 1); break;
      case 2: s = uniformInteger(b.startMin, w.start - 1); break;
      default: s = uniformInteger(w.start + 1, b.startMax); break;
    }
    // The ranges above look only at the bounds of the moving side. A retracted end, for instance,
    // can be drawn as low as endMin, even below the start, so the complete window is tested before
    // it is written.
    if (!b.windowWithin(s, e)) continue;
    // Comes after the window test, so an always-absent interval ends the move only if its drawn
    // window would have fitted; otherwise it is just skipped.
    if (b.presenceMode == IntervalDecisionBounds::kAlwaysAbsent) return false;
    write(d, s, e, w.present);
  }
  return anyDecisionModified();
}

}  // namespace vorlan
