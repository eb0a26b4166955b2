// Positioning and stepping of the profile cursors. A step compares each
// input's breakpoint with the segment bound once, so that ties move
// together and no zero-length segment is ever produced.
#include "scheduling/expressions/function/StepProfileCursor.h"

namespace vorlan {

void StepProfileCursor::position(const SkipList& a, const SkipList& b, std::int64_t pulseStart,
                                 std::int64_t pulseEnd, std::int64_t height, std::int64_t t) {
  listA_ = &a;
  listB_ = &b;
  nodeA_ = a.pieceAt(t);
  nodeB_ = b.pieceAt(t);
  height_ = height;
  if (pulseEnd <= pulseStart) {
    // Undefined lies below every key, so the pulse's bounds never meet a
    // segment bound.
    pulseStart_ = std::numeric_limits<std::int64_t>::min();
    pulseEnd_ = std::numeric_limits<std::int64_t>::min();
    pulseState_ = 1;
    return;
  }
  pulseStart_ = pulseStart;
  pulseEnd_ = pulseEnd;
  pulseState_ = t < pulseStart ? -1 : t >= pulseEnd ? 1 : 0;
}

void StepProfileCursor::advance() noexcept {
  const std::int64_t e = nextBreakpoint();
  if (nextKeyOf(nodeA_, *listA_) == e && nodeA_ != listA_->end()) ++nodeA_;
  if (nextKeyOf(nodeB_, *listB_) == e && nodeB_ != listB_->end()) ++nodeB_;
  if (pulseState_ < 1 && pulseNext() == e) ++pulseState_;
}

void StepProfileCursor::stepBack() noexcept {
  if (done()) return;
  const std::int64_t e = segmentStart();
  const bool moveB = nodeB_ != listB_->end() && (*nodeB_).key == e;
  const bool movePulse = pulseState_ > -1 && pulseCurrent() == e;
  // Stepping back from the first step leaves A without a node (the first
  // step has no previous one): the walk ends as it does past the last step.
  if ((*nodeA_).key == e) --nodeA_;
  if (moveB) --nodeB_;
  if (movePulse) --pulseState_;
}

void ProfilePairCursor::position(const SkipList& a, const SkipList& b, std::int64_t t) {
  listA_ = &a;
  listB_ = &b;
  nodeA_ = a.pieceAt(t);
  nodeB_ = b.pieceAt(t);
}

void ProfilePairCursor::advanceTo(std::int64_t e) noexcept {
  const bool moveB = (*nodeB_).end == e;
  if ((*nodeA_).end == e) ++nodeA_;
  if (moveB) ++nodeB_;
}

void ProfilePairCursor::retreatFrom(std::int64_t s) noexcept {
  const bool moveB = (*nodeB_).key == s;
  if ((*nodeA_).key == s) --nodeA_;
  if (moveB) --nodeB_;
}

}  // namespace vorlan
