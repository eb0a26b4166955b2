// The level index of a cumul function over intervals: where pulses of a
// given height still fit.
//
// It keeps the capacity still free (residual: the function's upper profile
// minus what fixed pulses use) as a step function, and, for a few height
// levels, a gap tree of the time windows where the residual is at least
// that level. A placement query asks the tree of the highest level the
// pulse's height reaches for a candidate, then checks the exact residual
// from there; consuming capacity updates both. At most about ten levels
// are kept whatever the height range: every height up to ten distinct
// ones, else the lowest height plus powers of two above it.
//
// The trees never hold less than the windows where the residual reaches
// their level (a cut that does not fall inside one window is left out), so
// a candidate is never later than the true answer and the exact check makes
// the answer exact.
//
// Values are saturated: INT64_MAX is plus infinity, INT64_MIN + 1 minus
// infinity. An infinite residual absorbs what is consumed from it; where
// the capacity is infinite and gets lowered, what pulses used there is
// unknown, so the residual is only capped at the new capacity there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/SkipList.h"
#include "scheduling/engine/structures/SGapTree.h"

namespace vorlan {

class SConstantFunction;

class SCumulLevelIndex {
 public:
  static constexpr std::int64_t kNoStart = SkipList::kPlusInfinity;

  // Empty: no level; both step functions 0. Node heights come from
  // *randomState (which must outlive the index); each step function pools
  // expectedSteps steps.
  SCumulLevelIndex(std::uint32_t* randomState, std::size_t expectedSteps);

  // Chooses the levels from the range [lo, hi] of pulse heights: lo to hi
  // when hi - lo <= 9, else lo and lo plus powers of two (ascending, one
  // level possibly twice); one tree per level holding all of time. No level
  // when hi < lo.
  void buildLevels(std::int64_t lo, std::int64_t hi);
  // capacity := residual := profile; cuts from every tree the windows where
  // the profile is below its level.
  void load(const SkipList& profile);
  // Uses h units of capacity on [a, b); false when the residual is negative
  // somewhere on [a, b) afterwards (the subtraction is kept).
  bool consume(std::int64_t a, std::int64_t b, std::int64_t h);
  // Lowers the capacity to f on [a, b) (within f's domain) and takes what it
  // loses out of the residual; false when that drives the residual below 0
  // (the capacity is lowered all the same, the rest of the residual is not).
  bool lowerToFunction(std::int64_t a, std::int64_t b, const SConstantFunction& f);
  // The earliest start at or after s of a pulse of the given length and
  // height h that ends at or after e (callers pass e >= s + length), such
  // that the residual is at least h on [start, max(e, start + length));
  // kNoStart when there is none. s itself when h is 0 or s == e; with
  // length 0 never beyond e (a pulse placed at e covers nothing).
  std::int64_t findEarliest(std::int64_t s, std::int64_t e, std::int64_t length, std::int64_t h) const;

  // Capacity still free; the function's upper profile minus what fixed
  // pulses use.
  SkipList residual;
  // The function's upper profile as last loaded and lowered.
  SkipList capacity;
  // The height levels, ascending.
  std::vector<std::int64_t> thresholds;
  // trees[i] holds (at least) the windows where residual >= thresholds[i].
  std::vector<SGapTree> trees;

 private:
  // Adds delta to the finite pieces of the residual on [a, b); infinite
  // pieces absorb it.
  void addToResidual(std::int64_t a, std::int64_t b, std::int64_t delta);
  // Cuts, on every residual step meeting [a, b), the trees whose level the
  // step's value is below; false at the first negative step.
  bool cutBelowLevels(std::int64_t a, std::int64_t b);
  // Cuts [lo, hi] from every tree whose level exceeds v.
  void cutLevelsAbove(std::int64_t v, std::int64_t lo, std::int64_t hi);
  // The tree index for height h: the highest level not above h, -1 when
  // the lowest level is already above h or there is no level.
  int levelFor(std::int64_t h) const;
};

}  // namespace vorlan
