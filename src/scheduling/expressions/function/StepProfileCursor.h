// Cursors over step profiles: walks of the difference of two profiles (for
// instance the upper profile of a function and the lower profile of what is
// already certain), optionally with one rectangular pulse added, segment by
// segment.
//
// A segment is a maximal stretch of time on which every input of the cursor
// is constant: it begins at the largest of the current breakpoints and ends
// before the smallest of the next ones. Breakpoints of several inputs on the
// same time are passed in one step, so segments never have zero length.
// Positioning costs one skip-list descent per profile; every later step is
// constant work, and nothing is allocated. Cursors are plain values kept on
// the caller's stack; they are valid until the next edit of their profiles.
//
// Levels are summed in the saturated encoding (INT64_MAX plus infinity,
// INT64_MIN + 1 minus infinity, INT64_MIN undefined): infinities absorb
// finite values and undefined propagates.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/NumericHelpers.h"
#include "core/SkipList.h"

namespace vorlan {

// -v in the saturated encoding: the infinities swap, undefined stays.
inline std::int64_t negateSaturated(std::int64_t v) noexcept {
  return v == std::numeric_limits<std::int64_t>::min() ? v : -v;
}

// Walks profile A minus profile B plus a pulse of height h on [a, b).
class StepProfileCursor {
 public:
  static constexpr std::int64_t kPlusInfinity = SkipList::kPlusInfinity;
  static constexpr std::int64_t kMinusInfinity = SkipList::kMinusInfinity;

  // A's node becomes the last step of A whose key is at most t, B's node the
  // same in B; the pulse state is -1 when t < a, 1 when t >= b, 0 otherwise.
  // An empty pulse (b <= a) is stored as lying before all of time, so that
  // it never cuts a segment nor adds to a value.
  void position(const SkipList& a, const SkipList& b, std::int64_t pulseStart, std::int64_t pulseEnd,
                std::int64_t height, std::int64_t t);

  // True once A's node is gone (advanced past the last segment or stepped
  // back before the first): the walk ends.
  bool done() const noexcept { return nodeA_ == listA_->end(); }

  // The start of the current segment: the largest current breakpoint.
  std::int64_t segmentStart() const noexcept {
    return std::max({keyOf(nodeA_, *listA_), keyOf(nodeB_, *listB_), pulseCurrent()});
  }
  // The end of the current segment: the smallest next breakpoint, plus
  // infinity when there is none.
  std::int64_t nextBreakpoint() const noexcept {
    return std::min({nextKeyOf(nodeA_, *listA_), nextKeyOf(nodeB_, *listB_), pulseNext()});
  }
  // A's level minus B's level, plus h inside the pulse, saturated.
  std::int64_t value() const noexcept {
    const std::int64_t diff = addInt64Saturated((*nodeA_).value, negateSaturated((*nodeB_).value));
    return pulseState_ == 0 ? addInt64Saturated(diff, height_) : diff;
  }
  // Moves every input whose next breakpoint is the segment end.
  void advance() noexcept;
  // Moves every input whose current breakpoint is the segment start back.
  void stepBack() noexcept;

  std::int32_t pulseState() const noexcept { return pulseState_; }
  SkipList::Piece pieceA() const noexcept { return *nodeA_; }
  SkipList::Piece pieceB() const noexcept { return *nodeB_; }

 private:
  static std::int64_t keyOf(SkipList::PieceIterator node, const SkipList& list) noexcept {
    return node == list.end() ? kPlusInfinity : (*node).key;
  }
  static std::int64_t nextKeyOf(SkipList::PieceIterator node, const SkipList& list) noexcept {
    return node == list.end() ? kPlusInfinity : (*node).end;
  }
  std::int64_t pulseCurrent() const noexcept {
    return pulseState_ < 0 ? kMinusInfinity : pulseState_ == 0 ? pulseStart_ : pulseEnd_;
  }
  std::int64_t pulseNext() const noexcept {
    return pulseState_ < 0 ? pulseStart_ : pulseState_ == 0 ? pulseEnd_ : kPlusInfinity;
  }

  SkipList::PieceIterator nodeA_;
  SkipList::PieceIterator nodeB_;
  std::int64_t pulseStart_ = 0;
  std::int64_t pulseEnd_ = 0;
  std::int64_t height_ = 0;
  std::int32_t pulseState_ = 1;
  const SkipList* listA_ = nullptr;
  const SkipList* listB_ = nullptr;
};

// Walks two profiles together, without a pulse.
class ProfilePairCursor {
 public:
  // The steps of A and of B that hold t.
  void position(const SkipList& a, const SkipList& b, std::int64_t t);
  // True once A's node is gone.
  bool done() const noexcept { return nodeA_ == listA_->end(); }
  // The larger of the current keys.
  std::int64_t segmentStart() const noexcept { return std::max((*nodeA_).key, (*nodeB_).key); }
  // The smaller of the keys of the successors of A's and B's nodes, plus
  // infinity for a missing successor.
  std::int64_t nextBreakpoint() const noexcept { return std::min((*nodeA_).end, (*nodeB_).end); }
  // Moves every node whose successor starts at the segment end.
  void advance() noexcept { advanceTo(nextBreakpoint()); }
  // Moves every node whose successor starts at e (a bound at or before the
  // segment end, when other inputs cut the segment sooner).
  void advanceTo(std::int64_t e) noexcept;
  // Moves every node that starts at s back to its previous step; stepping
  // back from the first step leaves the node gone.
  void retreatFrom(std::int64_t s) noexcept;

  SkipList::Piece pieceA() const noexcept { return *nodeA_; }
  SkipList::Piece pieceB() const noexcept { return *nodeB_; }

 private:
  SkipList::PieceIterator nodeA_;
  SkipList::PieceIterator nodeB_;
  const SkipList* listA_ = nullptr;
  const SkipList* listB_ = nullptr;
};

}  // namespace vorlan
