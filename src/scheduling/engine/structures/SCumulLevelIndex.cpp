// The level index: residual capacity, its per-level gap trees, and the
// placement query that combines a tree's candidate with an exact check.
#include "scheduling/engine/structures/SCumulLevelIndex.h"

#include <algorithm>
#include <limits>

#include "core/NumericHelpers.h"
#include "scheduling/constraints/SConstants.h"

namespace vorlan {

namespace cumul_level_index {

bool isFinite(std::int64_t v) { return v > SkipList::kMinusInfinity && v < SkipList::kPlusInfinity; }

// -v in the saturated encoding: the infinities swap, undefined stays.
std::int64_t negate(std::int64_t v) { return v == std::numeric_limits<std::int64_t>::min() ? v : -v; }

// Levels of a wide height range: lo, then lo plus 1, 2, 4, ... while within
// the range, up to nine of them; the ones short of nine are filled by
// lo + a for a = 3, 4, 5, ... in turn, a taken only when a power of two.
void wideLevels(std::int64_t lo, __int128 width, std::vector<std::int64_t>& out) {
  out.push_back(lo);
  int added = 0;
  for (std::int64_t a = 1; a <= width && added < 9; a *= 2, ++added) out.push_back(lo + a);
  for (std::int64_t a = 3; added < 9; ++a, ++added) {
    if ((a & (a - 1)) == 0) out.push_back(lo + a);
  }
}

}  // namespace cumul_level_index

SCumulLevelIndex::SCumulLevelIndex(std::uint32_t* randomState, std::size_t expectedSteps)
    : residual(randomState, 0, expectedSteps), capacity(randomState, 0, expectedSteps) {}

void SCumulLevelIndex::buildLevels(std::int64_t lo, std::int64_t hi) {
  thresholds.clear();
  trees.clear();
  if (hi < lo) return;
  const __int128 width = static_cast<__int128>(hi) - lo;
  if (width > 9) {
    cumul_level_index::wideLevels(lo, width, thresholds);
  } else {
    for (std::int64_t v = lo;; ++v) {
      thresholds.push_back(v);
      if (v == hi) break;
    }
  }
  std::stable_sort(thresholds.begin(), thresholds.end());
  trees.resize(thresholds.size());
}

void SCumulLevelIndex::cutLevelsAbove(std::int64_t v, std::int64_t lo, std::int64_t hi) {
  for (std::size_t i = thresholds.size(); i-- > 0 && v < thresholds[i];) trees[i].removeRange(lo, hi);
}

void SCumulLevelIndex::load(const SkipList& profile) {
  // Every tree starts again from all of time, so that a reload leaves the
  // trees exact for the new profile.
  for (SGapTree& tree : trees) tree = SGapTree();
  capacity.copyFrom(profile);
  residual.copyFrom(profile);
  for (const SkipList::Piece piece : profile) cutLevelsAbove(piece.value, piece.key, piece.end);
}

void SCumulLevelIndex::addToResidual(std::int64_t a, std::int64_t b, std::int64_t delta) {
  if (delta == 0 || a >= b) return;
  if (residual.maxOver(a, b) < SkipList::kPlusInfinity && residual.minOver(a, b) > SkipList::kMinusInfinity) {
    residual.add(a, b, delta);
    return;
  }
  // Some piece is infinite: only the finite stretches change.
  std::vector<std::pair<std::int64_t, std::int64_t>> finite;
  for (auto it = residual.pieceAt(a); it != residual.end() && (*it).key < b; ++it) {
    const SkipList::Piece piece = *it;
    if (cumul_level_index::isFinite(piece.value)) finite.emplace_back(std::max(a, piece.key), std::min(b, piece.end));
  }
  for (const auto& [from, to] : finite) residual.add(from, to, delta);
}

bool SCumulLevelIndex::cutBelowLevels(std::int64_t a, std::int64_t b) {
  for (auto it = residual.pieceAt(a); it != residual.end() && (*it).key < b; ++it) {
    const SkipList::Piece piece = *it;
    if (piece.value < 0) return false;
    cutLevelsAbove(piece.value, std::max(a, piece.key), std::min(b, piece.end));
  }
  return true;
}

bool SCumulLevelIndex::consume(std::int64_t a, std::int64_t b, std::int64_t h) {
  if (b <= a) return true;
  if (h != 0) addToResidual(a, b, cumul_level_index::negate(h));
  return cutBelowLevels(a, b);
}

bool SCumulLevelIndex::lowerToFunction(std::int64_t a, std::int64_t b, const SConstantFunction& f) {
  const std::int64_t from = std::max({a, std::int64_t{0}, f.breakpoints.front().first});
  const std::int64_t to = std::min(b, f.horizon());
  bool result = true;
  for (auto it = capacity.pieceAt(from); result && it != capacity.end() && (*it).key < to; ++it) {
    const SkipList::Piece cap = *it;
    const std::int64_t lo = std::max(cap.key, from);
    const std::int64_t m = std::min(cap.end, to);
    for (std::int32_t k = f.findStep(lo); k >= 0 && static_cast<std::size_t>(k) + 1 < f.breakpoints.size(); ++k) {
      const std::int64_t x = std::max(f.breakpoints[static_cast<std::size_t>(k)].first, lo);
      if (x >= m) break;
      const std::int64_t y = std::min(f.breakpoints[static_cast<std::size_t>(k) + 1].first, m);
      const std::int64_t w = f.breakpoints[static_cast<std::size_t>(k)].second;
      if (w >= cap.value) continue;
      if (cap.value == SkipList::kPlusInfinity) {
        // What pulses use under an infinite capacity is unknown: the
        // residual can only be bounded by the new capacity.
        residual.capAt(x, y, w);
        result = cutBelowLevels(x, y);
      } else {
        result = consume(x, y, addInt64Saturated(cap.value, cumul_level_index::negate(w)));
      }
      if (!result) break;
    }
  }
  for (std::int32_t k = f.findStep(from); k >= 0 && static_cast<std::size_t>(k) + 1 < f.breakpoints.size(); ++k) {
    const std::int64_t x = std::max(f.breakpoints[static_cast<std::size_t>(k)].first, from);
    if (x >= to) break;
    const std::int64_t y = std::min(f.breakpoints[static_cast<std::size_t>(k) + 1].first, to);
    capacity.capAt(x, y, f.breakpoints[static_cast<std::size_t>(k)].second);
  }
  return result;
}

int SCumulLevelIndex::levelFor(std::int64_t h) const {
  int k = -1;
  for (std::size_t i = 0; i < thresholds.size() && thresholds[i] <= h; ++i) k = static_cast<int>(i);
  return k;
}

std::int64_t SCumulLevelIndex::findEarliest(std::int64_t s, std::int64_t e, std::int64_t length,
                                            std::int64_t h) const {
  if (h == 0 || s == e) return s;
  // A pulse of length 0 placed at e or later covers nothing, which no tree
  // window can show: the exact check alone answers, never beyond e. Below
  // the lowest level no tree is sound for h either.
  const int k = length == 0 ? -1 : levelFor(h);
  const std::int64_t emptyPlacement = length == 0 ? std::max(s, e) : kNoStart;
  if (k >= 0) {
    const SGapTree& tree = trees[static_cast<std::size_t>(k)];
    if (tree.root == SGapTree::kNone) return kNoStart;
    std::int64_t rangeEnd = 0;
    s = tree.findEarliest(tree.root, s, e, length, rangeEnd);
    if (s == kNoStart) return kNoStart;
  }
  std::int64_t covered = std::max(e, addInt64Saturated(s, length));
  for (auto it = residual.pieceAt(s); it != residual.end() && (*it).key < covered; ++it) {
    const SkipList::Piece piece = *it;
    if (piece.value < h) {
      s = piece.end;
      covered = std::max(e, addInt64Saturated(s, length));
    }
  }
  return std::min(s, emptyPlacement);
}

}  // namespace vorlan
