// Moves that change the windows of k present interval decisions at once:
// redraw them (k-flip), slide them keeping their length (k-slide), push
// them against a bound (flip to bound), or grow or shrink one side
// (stretch).
//
// All of them open the same way: in part of the attempts (the targeting
// rate, a percentage) the targeting manager proposes an interval decision
// and a value for its start, end or length, and a proposal the move can
// use takes the place of one of its k intervals; the others are drawn,
// distinct, among the present members of the family of all intervals
// (its partition, no scan). A drawn window is written only when it lies
// within its decision's bounds, unless a move says otherwise; an interval
// that must stay absent fails the move as soon as a write to it is due.
//
// apply answers whether the commit engine holds a modified decision
// afterwards, and false at once when the move cannot run (too few present
// intervals, drawing nothing then). What a failed attempt already wrote
// stays tentative and is rolled back by its outcome. Once the index
// buffer has held k entries an attempt allocates nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "localsearch/intervals/IntervalFamilies.h"
#include "localsearch/intervals/IntervalMoveFixedFields.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/functions/SubDagFunction.h"
#include "localsearch/moves/Move.h"

namespace vorlan {

// What the interval moves of this file and of the swap and share moves
// share: the structure, the targeting rate, the draws and the window reads
// and writes.
class IntervalMoveBase : public Move {
public:
  std::int32_t targetingRate() const noexcept { return targetingRate_; }

  // The weight factor of the k-moves: 4.0, 2.0 and 1.0 for k = 1, 2 and
  // more.
  static double kBonus(std::uint32_t k) noexcept;

protected:
  // `weight` is the move's initial rate. The structure must outlive the
  // move.
  IntervalMoveBase(int weight, std::int32_t targetingRate, IntervalMoveStructure& structure);

  IntervalMoveStructure& structure() const noexcept { return *structure_; }
  const KernelDag& kernel() const noexcept;

  // The targeted opening: true when the targeting manager proposed
  // something (only then is `proposal` meaningful).
  bool propose(IntervalProposal& proposal);
  // The node is an interval decision of the model (false for kNoTargetNode).
  bool isIntervalDecision(NodeIndex node) const noexcept;

  // Present members of the family of all intervals (committed presences).
  std::uint32_t presentCount() const noexcept;
  // The decision at index i of the present side, i below presentCount().
  NodeIndex presentAt(std::uint32_t i) const noexcept;
  // Draws c distinct indices of [0, n) into samples_, in draw order;
  // nothing drawn for c = 0. Requires c <= n.
  void sample(std::uint32_t n, std::uint32_t c);

  // The tentative window and presence of an interval decision.
  IntervalCell window(NodeIndex decision) const noexcept;
  IntervalDecisionBounds bounds(NodeIndex decision) const noexcept;

  // A uniform integer of [a, b] (a when a is not below b), as a plain
  // double.
  double uniformInteger(double a, double b);
  // The same draw with the value space's reserved codes read back: the
  // saturated ends give the infinities.
  double uniformIntegerSaturated(double a, double b);

  // Writes the tentative window, presence as given; true when it changed.
  bool write(NodeIndex decision, double start, double end, bool present);
  bool anyDecisionModified() const;

  std::vector<std::uint32_t> samples_;

private:
  std::int32_t targetingRate_;
  IntervalMoveStructure* structure_;
};

// Redraws k windows. Mode 0 ("IntervalKFlipStartEnd") draws the start over
// its range, then the end over what the end and length ranges leave; mode
// 1 ("IntervalKFlipEndStart") draws the end first. When the length range
// leaves no end for the drawn start (no start for the drawn end), the
// second side takes the upper end of what is left and the window, outside
// the bounds, is not written. A usable proposal fixes one side (or the
// length) of its interval and draws the other. Every window is written
// only when it lies within the bounds.
class MoveIntervalKFlip final : public IntervalMoveBase {
public:
  // Named "<k>-IntervalKFlipStartEnd" (mode 0) or "<k>-IntervalKFlipEndStart"
  // (mode 1). k at least 1.
  MoveIntervalKFlip(std::uint32_t k, std::int32_t mode, int weight, std::int32_t targetingRate,
                    IntervalMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;
  double bonus() const override { return kBonus(k_); }

  std::uint32_t k() const noexcept { return k_; }
  std::int32_t mode() const noexcept { return mode_; }

private:
  std::uint32_t k_;
  std::int32_t mode_;
};

// Slides k windows, each keeping its length: mode 1 ("IntervalSlideLeft")
// draws the new start between the start minimum and the current start,
// any other mode ("IntervalSlideRight") between the current start and the
// start maximum. A proposed start or end is used only in the slide's
// direction from the committed value; a proposed length shifts the window
// by `step` either way. Windows are written when start and end lie within
// their ranges.
class MoveIntervalKSlide final : public IntervalMoveBase {
public:
  MoveIntervalKSlide(std::uint32_t k, std::int32_t step, std::int32_t mode, int weight, std::int32_t targetingRate,
                     IntervalMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;
  double bonus() const override { return kBonus(k_); }

  std::uint32_t k() const noexcept { return k_; }

private:
  std::uint32_t k_;
  std::int32_t mode_;
  std::int32_t step_;
};

// Pushes k windows, each keeping its length, against a bound: mode 0
// ("IntervalFlipMin") ends them at their end minimum, any other mode
// ("IntervalFlipMax") starts them at their start maximum. A proposal
// chooses its interval only; its part says which bound (the start's for a
// start or length, the end's for an end). Windows are written when start
// and end lie within their ranges; a bound at infinity gives no window.
class MoveIntervalKFlipToBound final : public IntervalMoveBase {
public:
  MoveIntervalKFlipToBound(std::uint32_t k, std::int32_t mode, int weight, std::int32_t targetingRate,
                           IntervalMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;
  double bonus() const override { return kBonus(k_); }

  std::uint32_t k() const noexcept { return k_; }

private:
  std::uint32_t k_;
  std::int32_t mode_;
};

// Moves one side of k windows by a uniform amount, the other side kept:
// mode 0 ("IntervalExpandRight") a later end, 1 ("IntervalRetractRight")
// an earlier end, 2 ("IntervalExpandLeft") an earlier start, 3
// ("IntervalRetractLeft") a later start. A proposed end (modes 0, 1) or
// start (modes 2, 3) in the mode's direction is taken as is; a proposed
// length moves one drawn side by one unit toward it (the move fails when
// the length already equals it). Windows are written when start, end and
// length lie within their ranges.
class MoveIntervalKStretch final : public IntervalMoveBase {
public:
  MoveIntervalKStretch(std::uint32_t k, std::int32_t mode, int weight, std::int32_t targetingRate,
                       IntervalMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;

  std::uint32_t k() const noexcept { return k_; }

private:
  std::uint32_t k_;
  std::int32_t mode_;
};

}  // namespace vorlan
