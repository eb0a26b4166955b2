// The presence-chain moves: they read the present prefix of a chain of
// optional occurrences (PresenceChain.h) as an ordered list of time windows
// and edit that list, on one chain or across two, with the chain
// operations, which keep the windows ordered and pushed apart by the delays
// and the presences a prefix.
//
// Common frame. Every move is built with a weight (its initial rate) and the
// interval move structure, whose generator draws every random number and
// whose fixed fields hold the three chain groups (variable-length,
// uniform-length, others). The chain picker draws over the first groups.
// apply returns the result of the move's last chain operation (true when it
// changed something), or false on a refusal; what a failed attempt already
// wrote is undone by its outcome (rollback), never by the move itself.
//
// Chain precheck: when the committed solution violates some constraint, a
// chain is edited only if it is consistent (PresenceChain::isConsistent);
// on a feasible solution every chain is consistent by its constraints, so
// the check is skipped. A "present position" of a chain whose last present
// position is `last` is a uniform index of [0, last) (0 when last <= 1):
// the last window is drawn only when it is the only one.
//
// A move reading a group that is empty, or a cross-chain move with fewer
// than two variable-length chains, refuses without drawing.
#pragma once

#include <cstdint>
#include <vector>

#include "localsearch/intervals/IntervalMoveFixedFields.h"
#include "localsearch/intervals/PresenceChain.h"
#include "localsearch/moves/Move.h"

namespace vorlan {

class IntervalMoveStructure;

// What every presence-chain move holds, and the reads and draws they share.
class PresenceChainMoveBase : public Move {
protected:
  // The structure must outlive the move.
  PresenceChainMoveBase(int weight, IntervalMoveStructure& structure);

  IntervalMoveStructure& structure() const noexcept { return *structure_; }
  const IntervalMoveFixedFields& fields() const noexcept;
  PresenceChainPicker& picker() noexcept { return picker_; }
  const std::vector<PresenceChain>& variableChains() const noexcept { return picker_.variableLength(); }

  // The chain may be edited: the solution is feasible or the chain is
  // consistent.
  bool passesPrecheck(const PresenceChain& chain) const;
  // A uniform chain of the variable-length group (pickChain) that passes
  // the precheck, its index in `index`; null when the group is empty or the
  // precheck refuses.
  const PresenceChain* drawVariableChain(std::uint32_t& index);
  // A uniform variable-length chain other than chain a (pickOtherChain)
  // that passes the precheck; null when it does not.
  const PresenceChain* drawOtherChain(std::uint32_t a);
  // A uniform index of [0, last), 0 when last <= 1.
  std::uint32_t presentPosition(std::int32_t last);

  // A drawn present window: its chain (with the chain's index in the
  // variable-length group), the chain's last present position, the drawn
  // position and that window's tentative start and end.
  struct PresentWindow {
    const PresenceChain* chain = nullptr;
    std::uint32_t index = 0;
    std::int32_t last = -1;
    std::uint32_t position = 0;
    double start = 0;
    double end = 0;
  };
  // drawVariableChain, then, when the chain has a present window, a present
  // position (presentPosition(last)); false on a refusal. The draws are
  // those of the moves that read one window, in their order.
  bool drawPresentWindow(PresentWindow& window);
  // As drawPresentWindow, the position drawn as presentPosition(last - 1)
  // so that the window and its successor are both present; false when the
  // chain has fewer than two present windows.
  bool drawNeighbourWindows(PresentWindow& window);
  // The opening of the moves across two chains: with at least two
  // variable-length chains, a present window of a first chain A
  // (drawPresentWindow), then another chain B (drawOtherChain), its last
  // present position in `lastB`. Null on any refusal.
  const PresenceChain* drawWindowAndOtherChain(PresentWindow& window, std::int32_t& lastB);
  // A uniform integer of [a, b] (a when a is not below b).
  double uniformInteger(double a, double b);
  // One fair coin: the generator advances, true on its upper half.
  bool coin();

  // Tentative start, end and presence of element i, and its bounds.
  double startOf(const PresenceChain& chain, std::uint32_t i) const noexcept;
  double endOf(const PresenceChain& chain, std::uint32_t i) const noexcept;
  double lengthOf(const PresenceChain& chain, std::uint32_t i) const noexcept;
  IntervalDecisionBounds boundsOf(const PresenceChain& chain, std::uint32_t i) const noexcept;
  // Whether interval decision `node` is one of the chain's elements.
  static bool holds(const PresenceChain& chain, std::uint32_t node) noexcept;
  // Whether the last present position is the chain's final position.
  static bool isFull(const PresenceChain& chain, std::int32_t last) noexcept {
    return last + 1 >= static_cast<std::int64_t>(chain.size());
  }
  // Makes element r = last + 1 present with a window drawn uniformly: a
  // start of [max(start min, end(last) + delay(last)), start max] (start
  // min alone when last is -1), then a length that the end and length
  // bounds allow. False on an empty range or when the chain is full.
  bool placeAfterLast(const PresenceChain& chain, std::int32_t last);
  // The commit engine holds a modified decision.
  bool changedAnything() const;

private:
  bool drawWindow(PresentWindow& window, std::int32_t neighbours);

  IntervalMoveStructure* structure_;
  PresenceChainPicker picker_;
};

// ---------------------------------------------------------------------------
// Moves that change the number of occurrences on one chain.

// Inserts a new window into a gap of a chain of the first two groups where
// one of minimum length fits with its delays: mode 0 "Left" (earliest start,
// minimum length), 1 "Right" (latest start, largest fitting length),
// 2 "Random". Refuses on a full chain or when no gap fits.
class MovePresenceChainInsert final : public PresenceChainMoveBase {
public:
  // Named "MovePresenceChainInsert" + "Left", "Right" or "Random".
  MovePresenceChainInsert(int weight, IntervalMoveStructure& structure, std::int32_t mode);
  bool apply(HeuristicPulsar* pulsar) override;

  // The positions where a window may be inserted on `chain` whose last
  // present position is `last`, in increasing order, into `slots`.
  void findInsertionSlots(const PresenceChain& chain, std::int32_t last, std::vector<std::uint32_t>& slots) const;
  std::int32_t mode() const noexcept { return mode_; }

private:
  std::int32_t mode_;
  std::vector<std::uint32_t> slots_;
};

// Removes one present window (a present position) of a chain of the first
// two groups; refuses on a chain without one.
class MovePresenceChainRemove final : public PresenceChainMoveBase {
public:
  // Named "MovePresenceChainRemove".
  MovePresenceChainRemove(int weight, IntervalMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;
};

// On a chain of any group: mode 0 "Present" makes the last present element
// absent, mode 1 "Absent" makes the first absent one present with a drawn
// window after the last present one.
class MovePresenceChainFlipPresence final : public PresenceChainMoveBase {
public:
  // Named "MovePresenceChainFlip" + "Present" or "Absent".
  MovePresenceChainFlipPresence(int weight, IntervalMoveStructure& structure, std::int32_t mode);
  bool apply(HeuristicPulsar* pulsar) override;
  std::int32_t mode() const noexcept { return mode_; }

private:
  std::int32_t mode_;
};

// Cuts a present window in two, the parts their delay apart, both at least
// their minimum length. Refuses on an empty or full chain or a window too
// short to cut.
class MovePresenceChainSplit final : public PresenceChainMoveBase {
public:
  // Named "MovePresenceChainSplit".
  MovePresenceChainSplit(int weight, IntervalMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;
};

// Joins two neighbouring present windows into one, kept by either element:
// mode 0 "Left" (the summed length from the first start), 1 "Right" (the
// summed length up to the second end), 2 "Full" (first start to second
// end). Refuses on fewer than two present windows.
class MovePresenceChainMerge final : public PresenceChainMoveBase {
public:
  // Named "MovePresenceChainMerge" + "Left", "Right" or "Full".
  MovePresenceChainMerge(int weight, IntervalMoveStructure& structure, std::int32_t mode);
  bool apply(HeuristicPulsar* pulsar) override;
  std::int32_t mode() const noexcept { return mode_; }

private:
  std::int32_t mode_;
};

// ---------------------------------------------------------------------------
// Moves across two chains (a first chain A and another chain B of the
// variable-length group; chains may share intervals, and a move that would
// switch off an interval the other chain holds refuses).

// Moves one window of A to B: mode 0 "Merge" merges it with the windows of
// B it touches, 1 "Shrink" clips it to the gap of B it starts in, 2 (plain)
// inserts it there as it is.
class MovePresenceChainSwitchResource final : public PresenceChainMoveBase {
public:
  // Named "MovePresenceChainSwitchResource" + "Merge", "Shrink" or nothing.
  MovePresenceChainSwitchResource(int weight, IntervalMoveStructure& structure, std::int32_t mode);
  bool apply(HeuristicPulsar* pulsar) override;
  std::int32_t mode() const noexcept { return mode_; }

private:
  std::int32_t mode_;
};

// Exchanges a window of A with the nearest window of B; both chains must
// keep their counts of present windows (no merge on either side).
class MovePresenceChainSwapResource final : public PresenceChainMoveBase {
public:
  // Named "MovePresenceChainSwapResource".
  MovePresenceChainSwapResource(int weight, IntervalMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;
};

// Cuts a window of A, keeps one part on A and moves the other, past A's
// delay, to B: mode 0 "Full" moves the whole other part, 1 "CutMiddle" a
// drawn piece of it.
class MovePresenceChainSplitSwitch final : public PresenceChainMoveBase {
public:
  // Named "MovePresenceChainSplitSwitch" + "Full" or "CutMiddle".
  MovePresenceChainSplitSwitch(int weight, IntervalMoveStructure& structure, std::int32_t mode);
  bool apply(HeuristicPulsar* pulsar) override;
  std::int32_t mode() const noexcept { return mode_; }

private:
  std::int32_t mode_;
};

// Moves every window of A, each to a newly drawn other chain: mode 0
// (plain) refuses when one of those chains is full, mode 1 "Subset" leaves
// that window on A (and refuses only when no window moved).
class MovePresenceChainClearResource final : public PresenceChainMoveBase {
public:
  // Named "MovePresenceChainClearResource" + "Subset" for mode 1.
  MovePresenceChainClearResource(int weight, IntervalMoveStructure& structure, std::int32_t mode);
  bool apply(HeuristicPulsar* pulsar) override;
  std::int32_t mode() const noexcept { return mode_; }

private:
  std::int32_t mode_;
  std::vector<std::uint32_t> moved_;  // positions of A whose window went away
};

// Over the chains of all three groups: the last present occurrence of one
// chain becomes absent and the first absent occurrence of another becomes
// present with a drawn window.
class MovePresenceChainSwapPresence final : public PresenceChainMoveBase {
public:
  // Named "MovePresenceChainSwapPresence".
  MovePresenceChainSwapPresence(int weight, IntervalMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;
};

// Stretches the windows of A towards one side by small steps, as far as
// their bounds and neighbours allow: `right` false grows starts leftwards
// (element 0 first untouched), true moves starts right from the end of the
// chain towards element 1. With `pop`, one inner window first moves to B.
// The stretch stops at the first window without room; apply then answers
// whether anything changed, and so it does when no window had a step to
// make (a chain of two windows stretched rightwards changes nothing).
class MovePresenceChainResourceSpan final : public PresenceChainMoveBase {
public:
  // Named "MovePresenceChainResourceSpan" + "Left" or "Right" + "Pop" when
  // pop is set.
  MovePresenceChainResourceSpan(int weight, IntervalMoveStructure& structure, bool right, bool pop);
  bool apply(HeuristicPulsar* pulsar) override;
  bool right() const noexcept { return right_; }
  bool pop() const noexcept { return pop_; }

private:
  bool right_;
  bool pop_;
};

// ---------------------------------------------------------------------------
// Moves that adjust windows on one chain (the last two on several).

// Moves the boundary between two neighbouring present windows: the first
// one's end and the second one's start move by the same drawn amount.
class MovePresenceChainSlide final : public PresenceChainMoveBase {
public:
  // Named "MovePresenceChainSlide".
  MovePresenceChainSlide(int weight, IntervalMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;
};

// Moves the start of a present window, its end kept: side 0 "Left" earlier
// (up to the predecessor's end plus delay), 1 "Right" later; size 0 "Small"
// steps of at most 3, 1 "Random" any step the room allows.
class MovePresenceChainShift final : public PresenceChainMoveBase {
public:
  // Named "MovePresenceChainShift" + "Small" or "Random" + "Left" or
  // "Right".
  MovePresenceChainShift(int weight, IntervalMoveStructure& structure, std::int32_t size, std::int32_t side);
  bool apply(HeuristicPulsar* pulsar) override;

  // A step of [0, a] with a the room (capped at 1 + a draw of [0, 3) in
  // Small mode) truncated to an integer; 0, drawing nothing further, when
  // the room is NaN, below 1 or at least 2^63.
  double drawStep(double room);
  std::int32_t size() const noexcept { return size_; }
  std::int32_t side() const noexcept { return side_; }

private:
  std::int32_t size_;
  std::int32_t side_;
};

// Moves the start of a present window by a drawn amount, left or right, its
// end kept: mode 0 "Small" by at most 3, 1 "Random" within the whole room.
class MovePresenceChainChangeStart final : public PresenceChainMoveBase {
public:
  // Named "MovePresenceChainChangeStart" + "Small" or "Random".
  MovePresenceChainChangeStart(int weight, IntervalMoveStructure& structure, std::int32_t mode);
  bool apply(HeuristicPulsar* pulsar) override;
  std::int32_t mode() const noexcept { return mode_; }

private:
  std::int32_t mode_;
};

// Rotates the lengths of k distinct present windows (k from 2 to 5): each
// drawn window takes the length of the next drawn one, the last the length
// of the first. Windows keep their start where their end bound allows. The
// windows may then overlap their successors: the evaluation judges that.
class MovePresenceChainSwapDuration final : public PresenceChainMoveBase {
public:
  // Named "MovePresenceChain<k>SwapDuration".
  MovePresenceChainSwapDuration(int weight, IntervalMoveStructure& structure, std::uint32_t k);
  bool apply(HeuristicPulsar* pulsar) override;
  std::uint32_t k() const noexcept { return k_; }

private:
  std::uint32_t k_;
  std::vector<std::uint32_t> positions_;
};

// Draws a small window inside a present window of one chain and, on up to
// n chains (n from 3 to 6, the first chain among them), carves it out of
// the window it mostly overlaps or adds it where nothing is.
class MovePresenceChainSmallWindowFlip final : public PresenceChainMoveBase {
public:
  // Named "<n>-MovePresenceChainSmallWindowFlip".
  MovePresenceChainSmallWindowFlip(int weight, IntervalMoveStructure& structure, std::uint32_t n);
  bool apply(HeuristicPulsar* pulsar) override;

  // On one chain: carves [ws, we] out of the first present window it
  // overlaps by at least half of its width (splitting the window, keeping
  // one part or removing it), or, when none, inserts it merged with the
  // windows closer than their delays. False on a refused precheck, a full
  // chain, or a failed chain operation.
  bool flipWindow(const PresenceChain& chain, double ws, double we);
  std::uint32_t n() const noexcept { return n_; }

private:
  std::uint32_t n_;
  std::vector<std::uint32_t> chains_;
};

}  // namespace vorlan
