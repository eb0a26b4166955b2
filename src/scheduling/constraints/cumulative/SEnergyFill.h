// The elastic completion of a growing set of tasks.
//
// The not-first/not-last pass of a cumulative resource asks, again and
// again while it adds tasks to a set, when the set would end if its energy
// could be poured freely into time from each task's release on: the
// largest value, over the releases s of the tasks poured so far, of s plus
// the energy of the poured tasks released at s or later. The fill keeps the
// gaps between the distinct releases of the present tasks, closed by a last
// point far enough to take every energy, and pours each new task left to
// right from its release; a full gap is merged into the next one through a
// union-find whose classes know their rightmost gap, so pouring skips full
// gaps at once.
//
// Works on a snapshot whose entries hold the releases in est and the
// energies in p (the caller scales them); only present tasks take part.
// Amounts saturate in the engine's value space.
#pragma once

#include <cstdint>
#include <vector>

#include "scheduling/engine/variables/SIntervalSnapshot.h"

namespace vorlan {

class SEnergyFill {
 public:
  // The points and gaps of the present tasks of the list; nothing poured.
  explicit SEnergyFill(const std::vector<SIntervalSnapshotEntry>& tasks);

  // Pours the energy (p) of present task i from the gap of its release on.
  void insert(std::uint32_t i);
  // Where the poured energy ends: the point after the last gap reached minus
  // that gap's remaining capacity; minus infinity while nothing was poured
  // into any gap.
  std::int64_t fillEnd() const noexcept;

 private:
  std::uint32_t findClass(std::uint32_t g) noexcept;

  const std::vector<SIntervalSnapshotEntry>* tasks_;
  // Distinct releases in increasing order, then the closing point.
  std::vector<std::int64_t> points_;
  // Point index of each present task's release (unused for the others).
  std::vector<std::uint32_t> pointOf_;
  // capacity_[g]: what gap g (between points g and g + 1) can still take.
  std::vector<std::int64_t> capacity_;
  // filled_[g]: what was poured into gap g.
  std::vector<std::int64_t> filled_;
  std::vector<std::uint32_t> parent_;
  // Rightmost gap of the class whose representative is g.
  std::vector<std::uint32_t> rightmost_;
  std::int64_t reach_ = -1;
};

}  // namespace vorlan
