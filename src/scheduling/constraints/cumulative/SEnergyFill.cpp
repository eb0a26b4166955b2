/*
 * Pours task energies into the gaps between distinct releases and tells how far the poured energy
 * reaches. The constructor lays out the points and gaps; each insertion then uses up capacity from
 * the task's release rightwards, merging a gap it fills into its right neighbour, and the end is
 * read from the furthest gap reached. The entries stay in the caller's list and are read again at
 * each insertion, so that list must outlive the fill.
 */
#include "scheduling/constraints/cumulative/SEnergyFill.h"

#include <algorithm>
#include <numeric>

#include "core/NumericHelpers.h"

namespace vorlan {

SEnergyFill::SEnergyFill(const std::vector<SIntervalSnapshotEntry>& tasks)
    : tasks_(&tasks), pointOf_(tasks.size(), 0) {
  std::vector<std::uint32_t> order;
  for (std::uint32_t i = 0; i < tasks.size(); ++i) {
    if (tasks[i].isPresent()) order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(),
                   [&tasks](std::uint32_t a, std::uint32_t b) { return tasks[a].est < tasks[b].est; });
  std::int64_t lastLct = kIntMinusInfinity;
  std::int64_t total = 0;
  for (std::uint32_t i : order) {
    if (points_.empty() || points_.back() != tasks[i].est) points_.push_back(tasks[i].est);
    pointOf_[i] = static_cast<std::uint32_t>(points_.size() - 1);
    lastLct = std::max(lastLct, tasks[i].lct);
    total = addInt64Saturated(total, std::max<std::int64_t>(tasks[i].p, 0));
  }
  // With no present task there is no gap at all: insert then returns at once and fillEnd stays at
  // minus infinity.
  if (points_.empty()) return;
  // The closing point leaves room for every energy after the last release.
  points_.push_back(std::max(addInt64Saturated(lastLct, total), points_.back()));
  const std::size_t gaps = points_.size() - 1;
  capacity_.resize(gaps);
  filled_.assign(gaps, 0);
  for (std::size_t g = 0; g < gaps; ++g) capacity_[g] = subIntValues(points_[g + 1], points_[g]);
  parent_.resize(gaps);
  std::iota(parent_.begin(), parent_.end(), 0U);
  rightmost_ = parent_;
}

std::uint32_t SEnergyFill::findClass(std::uint32_t g) noexcept {
  std::uint32_t root = g;
  while (parent_[root] != root) root = parent_[root];
  while (parent_[g] != root) {
    const std::uint32_t next = parent_[g];
    parent_[g] = root;
    g = next;
  }
  return root;
}

void SEnergyFill::insert(std::uint32_t i) {
  std::int64_t energy = (*tasks_)[i].p;
  if (energy <= 0 || capacity_.empty()) return;
  const auto last = static_cast<std::uint32_t>(capacity_.size() - 1);
  std::uint32_t g = rightmost_[findClass(pointOf_[i])];
  while (energy > 0) {
    reach_ = std::max<std::int64_t>(reach_, g);
    const std::int64_t cap = capacity_[g];
    if (cap == kIntPlusInfinity) {
      // An unbounded gap takes everything.
      filled_[g] = addInt64Saturated(filled_[g], energy);
      return;
    }
    const std::int64_t take = std::min(cap, energy);
    capacity_[g] = cap - take;
    filled_[g] = addInt64Saturated(filled_[g], take);
    if (energy != kIntPlusInfinity) energy -= take;
    // A gap left with room took the rest; a full closing gap ends the fill.
    if (capacity_[g] > 0 || g == last) return;
    // Gap g is full, so its class joins the one on its right, whose rightmost gap is the only one
    // of the merged class that may still have room. With releases 0 and 5, an energy of 7 poured
    // from 0 puts 5 in the first gap and 2 in the second, and the fill ends at 5 + 2 = 7.
    const std::uint32_t a = findClass(g);
    const std::uint32_t b = findClass(g + 1);
    parent_[a] = b;
    rightmost_[b] = std::max(rightmost_[a], rightmost_[b]);
    g = rightmost_[b];
  }
}

std::int64_t SEnergyFill::fillEnd() const noexcept {
  if (reach_ < 0) return kIntMinusInfinity;
  const auto g = static_cast<std::size_t>(reach_);
  return addInt64Saturated(points_[g], filled_[g]);
}

}  // namespace vorlan
