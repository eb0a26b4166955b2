// The slack of a positive interval cumul function in lazy mode: what the
// upper profile of the function leaves once the operands already settled
// (fixed and present) have taken their heights.
//
// Lazy mode decides operands one after the other and only needs to know,
// for the next one, where a pulse of some height still fits. The slack
// profile answers exactly; a few height thresholds, each with a tree of the
// maximal windows where the slack is at least that threshold, let the
// search jump over whole stretches that are too crowded before it checks
// the slack itself. The slack only decreases between two resets, so a
// window, once cut, stays cut.
//
// Levels and times use the engine's saturated encoding.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "core/SkipList.h"

namespace vorlan {

class SConstantFunction;

// Disjoint half-open windows [lo, hi) of time, ordered by lo.
class FreeWindowTree {
 public:
  // The single window of all time.
  FreeWindowTree();

  // Back to the single window of all time.
  void reset();
  // Deletes or trims the windows that meet [lo, hi).
  void remove(std::int64_t lo, std::int64_t hi);
  // The earliest start at or after a of a window stretch of length len that
  // covers [start, max(start + len, b)) within one window; INT64_MAX when
  // none does.
  std::int64_t earliestFit(std::int64_t a, std::int64_t b, std::int64_t len) const;
  std::size_t size() const noexcept { return windows_.size(); }
  // lo -> hi.
  const std::map<std::int64_t, std::int64_t>& windows() const noexcept { return windows_; }

 private:
  std::map<std::int64_t, std::int64_t> windows_;
};

class SlackProfile {
 public:
  // Both profiles 0 everywhere, no threshold. randomState feeds the node
  // heights of the two profiles and must outlive them.
  explicit SlackProfile(std::uint32_t* randomState);

  // The thresholds for heights in [minHeight, maxHeight]: every integer
  // of the range when it spans at most 9 units, else minHeight and
  // minHeight + 2^k for k = 0, 1, ... while 2^k <= maxHeight - minHeight, at
  // most nine of the latter; none when maxHeight < minHeight. Every tree
  // starts as the single window of all time.
  void chooseThresholds(std::int64_t minHeight, std::int64_t maxHeight);
  // Slack and copy := upper; every tree back to all time, then cut where the
  // slack is below its threshold.
  void resetFrom(const SkipList& upper);
  // Takes c from the slack on [a, b) (nothing when a >= b; c = 0 re-checks
  // only). False when the slack is negative somewhere on [a, b); else cuts
  // each tree where the slack fell below its threshold and answers true.
  bool consume(std::int64_t a, std::int64_t b, std::int64_t c);
  // The upper profile is lowered to f on [a, b): the slack loses, step by
  // step, what f takes off the copy; the copy is then clamped to f on
  // [max(a, 0), min(b, end of f)). False when a consume failed.
  bool lowerByFunction(std::int64_t a, std::int64_t b, const SConstantFunction& f);
  // The upper profile is lowered to c on [a, b): the same with a constant
  // level. False when a consume failed.
  bool lowerToLevel(std::int64_t a, std::int64_t b, std::int64_t c);
  // The earliest start at or after a of a pulse of height h and length len
  // that covers [start, max(start + len, b)) with slack at least h: a when
  // h = 0 or a = b; INT64_MAX when none fits.
  std::int64_t earliestFit(std::int64_t a, std::int64_t b, std::int64_t len, std::int64_t h) const;

  SkipList slack;
  SkipList upperCopy;
  std::vector<std::int64_t> thresholds;
  std::vector<FreeWindowTree> trees;

 private:
  // Cuts tree k wherever the slack on [a, b) is below its threshold.
  void cutBelowThreshold(std::size_t k, std::int64_t a, std::int64_t b);
};

}  // namespace vorlan
