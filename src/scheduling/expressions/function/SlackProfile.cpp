/*
 * Tracks the room left under an upper profile while operands take their heights, and finds the
 * earliest place where a pulse fits. The slack profile is exact; each tree holds windows where the
 * slack may reach one threshold and serves to skip crowded stretches. chooseThresholds creates the
 * trees and therefore comes before resetFrom, which fills them. After that, reductions go through
 * consume, which keeps trees and slack in step, while upperCopy remembers the current upper level
 * so that lowering it charges only the difference.
 */
#include "scheduling/expressions/function/SlackProfile.h"

#include <algorithm>
#include <iterator>

#include "core/NumericHelpers.h"
#include "scheduling/constraints/SConstants.h"

namespace vorlan {

FreeWindowTree::FreeWindowTree() { reset(); }

void FreeWindowTree::reset() {
  windows_.clear();
  windows_.emplace(SkipList::kMinusInfinity, SkipList::kPlusInfinity);
}

void FreeWindowTree::remove(std::int64_t lo, std::int64_t hi) {
  if (lo >= hi) return;
  auto it = windows_.upper_bound(lo);
  // upper_bound finds the first window that starts after lo, but the one before it may still reach
  // over lo. Removing [5, 8) from the window [0, 20) starts at that earlier window and leaves [0,
  // 5) and [8, 20).
  if (it != windows_.begin() && std::prev(it)->second > lo) --it;
  while (it != windows_.end() && it->first < hi) {
    const std::int64_t wLo = it->first;
    const std::int64_t wHi = it->second;
    it = windows_.erase(it);
    if (wLo < lo) windows_.emplace(wLo, lo);
    if (wHi > hi) {
      windows_.emplace(hi, wHi);
      break;
    }
  }
}

std::int64_t FreeWindowTree::earliestFit(std::int64_t a, std::int64_t b, std::int64_t len) const {
  std::int64_t candidate = a;
  std::int64_t requiredEnd = std::max(b, addInt64Saturated(a, len));
  auto it = windows_.upper_bound(a);
  if (it != windows_.begin()) --it;
  for (; it != windows_.end(); ++it) {
    if (it->second <= candidate) continue;
    // Moving the start to a later window also moves the end it needs, which never shrinks. With
    // windows [0, 3) and [5, 20), a = 1, b = 4 and len = 4, the first window ends before 5; the
    // second gives start 5 and needed end 9, so the answer is 5.
    if (it->first > candidate) {
      candidate = it->first;
      requiredEnd = std::max(requiredEnd, addInt64Saturated(candidate, len));
    }
    if (it->second >= requiredEnd) return candidate;
  }
  return SkipList::kPlusInfinity;
}

SlackProfile::SlackProfile(std::uint32_t* randomState) : slack(randomState, 0, 0), upperCopy(randomState, 0, 0) {}

void SlackProfile::chooseThresholds(std::int64_t minHeight, std::int64_t maxHeight) {
  thresholds.clear();
  if (maxHeight >= minHeight) {
    const std::int64_t span = subIntValues(maxHeight, minHeight);
    // A wide range gets thresholds that are dense near the minimum and sparse above it, which caps
    // the number of trees at ten. For heights 10 to 30 they are 10, 11, 12, 14, 18 and 26.
    if (span > 9) {
      thresholds.push_back(minHeight);
      std::int64_t step = 1;
      for (int k = 0; k < 9 && step <= span; ++k, step *= 2) thresholds.push_back(minHeight + step);
    } else {
      for (std::int64_t v = minHeight; v <= maxHeight; ++v) thresholds.push_back(v);
    }
  }
  trees.assign(thresholds.size(), FreeWindowTree());
}

void SlackProfile::cutBelowThreshold(std::size_t k, std::int64_t a, std::int64_t b) {
  for (auto it = slack.pieceAt(a); it != slack.end(); ++it) {
    const SkipList::Piece piece = *it;
    if (piece.key >= b) break;
    if (piece.value < thresholds[k]) trees[k].remove(std::max(piece.key, a), std::min(piece.end, b));
  }
}

void SlackProfile::resetFrom(const SkipList& upper) {
  slack.copyFrom(upper);
  upperCopy.copyFrom(upper);
  for (std::size_t k = 0; k < trees.size(); ++k) {
    trees[k].reset();
    cutBelowThreshold(k, SkipList::kMinusInfinity, SkipList::kPlusInfinity);
  }
}

bool SlackProfile::consume(std::int64_t a, std::int64_t b, std::int64_t c) {
  if (a >= b) return true;
  if (c != 0) slack.subtract(a, b, c);
  // On failure the slack stays lowered and the trees stay uncut; they then hold too many windows,
  // never too few.
  if (slack.minOver(a, b) < 0) return false;
  for (std::size_t k = 0; k < trees.size(); ++k) cutBelowThreshold(k, a, b);
  return true;
}

bool SlackProfile::lowerToLevel(std::int64_t a, std::int64_t b, std::int64_t c) {
  if (a >= b) return true;
  // Only pieces above c lose slack, each by its own excess. With the copy at 10 on [0, 5) and 4 on
  // [5, 9), lowering to 6 takes 4 on [0, 5) and nothing after it. The cap below then records the
  // new level, so that a later lowering to 5 charges 1 more and not 5.
  std::vector<SkipList::Piece> over;
  for (auto it = upperCopy.pieceAt(a); it != upperCopy.end(); ++it) {
    const SkipList::Piece piece = *it;
    if (piece.key >= b) break;
    if (piece.value > c) over.push_back({std::max(piece.key, a), std::min(piece.end, b), piece.value});
  }
  bool ok = true;
  for (const SkipList::Piece& piece : over) {
    if (!consume(piece.key, piece.end, subIntValues(piece.value, c))) {
      ok = false;
      break;
    }
  }
  upperCopy.capAt(a, b, c);
  return ok;
}

bool SlackProfile::lowerByFunction(std::int64_t a, std::int64_t b, const SConstantFunction& f) {
  const auto& points = f.breakpoints;
  const std::int64_t from = std::max<std::int64_t>(a, 0);
  const std::int64_t to = std::min(b, f.horizon());
  if (from >= to) return true;
  bool ok = true;
  for (std::size_t s = 0; s + 1 < points.size() && ok; ++s) {
    const std::int64_t lo = std::max(points[s].first, from);
    const std::int64_t hi = std::min(points[s + 1].first, to);
    if (lo >= hi) continue;
    ok = lowerToLevel(lo, hi, points[s].second);
  }
  return ok;
}

std::int64_t SlackProfile::earliestFit(std::int64_t a, std::int64_t b, std::int64_t len, std::int64_t h) const {
  if (h == 0 || a == b) return a;
  std::int64_t candidate = a;
  // The tree of the largest threshold not above h holds every place where
  // the slack reaches h, and more.
  auto t = std::upper_bound(thresholds.begin(), thresholds.end(), h);
  // A height under every threshold has no tree to help it and starts at a. Otherwise the tree
  // gives a start that no valid placement precedes: with thresholds 10, 11, 12 and 14, height 13
  // uses the tree of 12.
  if (t != thresholds.begin()) {
    const auto k = static_cast<std::size_t>(std::distance(thresholds.begin(), t) - 1);
    candidate = trees[k].earliestFit(a, b, len);
    if (candidate == SkipList::kPlusInfinity) return candidate;
  }
  for (auto it = slack.pieceAt(candidate); it != slack.end(); ++it) {
    const SkipList::Piece piece = *it;
    // The end to be covered is recomputed on each step because candidate moves. A piece that is
    // too low pushes the start to its own end, and the walk goes on from there until the whole
    // stretch has enough slack.
    if (piece.key >= std::max(addInt64Saturated(candidate, len), b)) break;
    if (piece.value < h) {
      candidate = piece.end;
      if (candidate == SkipList::kPlusInfinity) return candidate;
    }
  }
  return candidate;
}

}  // namespace vorlan
