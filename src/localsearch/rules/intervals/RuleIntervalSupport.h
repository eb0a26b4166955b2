// What the interval rules share: a reading of one interval decision (its
// committed and tentative interval, its bounds and presence mode), the
// movability of its end points during the current move, and the writes
// that move it and tell the rules network.
//
// Movability follows the scalar decisions' (RulesNetwork::canIncrease): an
// end point that the move has already moved one way may not be moved the
// other way, not even back to its committed value; one still at its
// committed value may move either way within its bounds. A rule that is
// allowed to undo the move (the length rule) asks for the bounds alone.
// Every test is false, and every room 0, when a number involved is NaN.
//
// Intervals are half-open ranges of integers held in doubles; the helpers
// never round, so callers move by integral amounts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/rules/RuleParameterBlock.h"

namespace vorlan {

class Dag;
class RulesNetwork;

// An interval decision as the rules see it, read once per propagation.
// Without an interval descriptor the decision is optional over every start
// and end, of any non-negative length.
struct IntervalState {
  double committedStart = 0;
  double committedEnd = 0;
  bool committedPresent = false;
  double start = 0;  // tentative
  double end = 0;    // tentative
  bool present = false;
  double startMin = 0;
  double startMax = 0;
  double endMin = 0;
  double endMax = 0;
  double lengthMin = 0;
  double lengthMax = 0;
  std::int32_t presenceMode = 2;  // NodeIntervalStructure: 0 always present, 1 always absent, 2 optional

  double length() const noexcept { return end - start; }
};

// The state of interval decision `node` in `dag`.
IntervalState readIntervalState(const Dag& dag, NodeIndex node);

// Which moves of an end point count as possible.
enum class IntervalMobility : std::uint8_t {
  AlongTheMove,  // within the bounds and never back against the move
  WithinBounds,  // within the bounds only
};

// How far each end point may move in each direction (0 when it may not).
struct EndPointRooms {
  double decreaseStart = 0;
  double increaseStart = 0;
  double decreaseEnd = 0;
  double increaseEnd = 0;
};

bool canIncreaseStart(const IntervalState& s, IntervalMobility m = IntervalMobility::AlongTheMove) noexcept;
bool canDecreaseStart(const IntervalState& s, IntervalMobility m = IntervalMobility::AlongTheMove) noexcept;
bool canIncreaseEnd(const IntervalState& s, IntervalMobility m = IntervalMobility::AlongTheMove) noexcept;
bool canDecreaseEnd(const IntervalState& s, IntervalMobility m = IntervalMobility::AlongTheMove) noexcept;
EndPointRooms endPointRooms(const IntervalState& s, IntervalMobility m = IntervalMobility::AlongTheMove) noexcept;

// A shift moves both end points by the same amount, keeping the length:
// possible when both may move that way; the room is the smaller of the two
// distances to the bounds.
bool canShiftLeft(const IntervalState& s) noexcept;
bool canShiftRight(const IntervalState& s) noexcept;
double maxShiftLeft(const IntervalState& s) noexcept;
double maxShiftRight(const IntervalState& s) noexcept;

// The interval is optional and the move has not changed its presence yet.
bool canChangePresence(const IntervalState& s) noexcept;

// Writes the tentative interval of `node` and, when that changed it, tells
// the network with no source, so that every watcher of the interval in the
// current pass (the writing rule included) is scheduled again. Returns
// whether the interval changed.
bool writeInterval(RulesNetwork& network, NodeIndex node, double start, double end, bool present);
// writeInterval of the tentative interval moved by c, made present.
bool shiftInterval(RulesNetwork& network, NodeIndex node, const IntervalState& s, double c);

// The value an interval rule adds to its constant: the block's weighted sum
// on tentative values, where a parameter is a boolean or integer decision
// (read directly) or a simple access to a constant array; 0 without a
// block, NaN when a parameter is undefined or the block is general.
double parameterBlockValue(const RuleParameterBlock* block, const Dag& dag) noexcept;

// The target of an interval rule that is a constant plus a parameter block:
// the rule watches its interval, then the block's parameter nodes.
class RuleConstantTarget {
public:
  double constant() const noexcept { return constant_; }
  const RuleParameterBlock* parameterBlock() const noexcept { return parameterBlock_.get(); }
  const std::vector<NodeIndex>& parameterNodes() const noexcept { return parameterNodes_; }

protected:
  RuleConstantTarget(double constant, std::unique_ptr<RuleParameterBlock> parameterBlock,
                     std::vector<NodeIndex> parameterNodes)
      : constant_(constant), parameterBlock_(std::move(parameterBlock)), parameterNodes_(std::move(parameterNodes)) {}

  // The block has general parameters: a sub-DAG function evaluates it.
  bool hasGeneralBlock() const noexcept { return parameterBlock_ && parameterBlock_->general; }
  // Hands the block the sub-DAG function that evaluates it.
  void setBlockFunction(std::size_t id) noexcept {
    if (parameterBlock_) parameterBlock_->subDagFunctionId = static_cast<std::uint32_t>(id);
  }
  // The interval, then the parameters.
  std::int32_t nbWatchedNodes() const noexcept { return 1 + static_cast<std::int32_t>(parameterNodes_.size()); }
  NodeIndex watchedNode(NodeIndex interval, std::int32_t i) const {
    return i == 0 ? interval : parameterNodes_[static_cast<std::size_t>(i - 1)];
  }
  // The constant plus the block's value on tentative values.
  double constantTarget(const Dag& dag) const noexcept {
    return constant_ + parameterBlockValue(parameterBlock_.get(), dag);
  }

private:
  double constant_;
  std::unique_ptr<RuleParameterBlock> parameterBlock_;
  std::vector<NodeIndex> parameterNodes_;
};

}  // namespace vorlan
