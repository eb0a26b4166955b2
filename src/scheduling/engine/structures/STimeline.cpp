#include "scheduling/engine/structures/STimeline.h"

#include <algorithm>
#include <numeric>

#include "core/NumericHelpers.h"

namespace vorlan {

// hi - lo for two time points with lo <= hi: 0 for equal points (two plus
// infinities included), plus infinity when either end is infinite, else the
// saturated difference.
static std::int64_t timelineGap(std::int64_t hi, std::int64_t lo) noexcept {
  if (hi == lo) return 0;
  if (hi == kIntPlusInfinity || lo == kIntMinusInfinity) return kIntPlusInfinity;
  return subIntValues(hi, lo);
}

// a - b for 0 <= b <= a, b finite: an infinite a stays infinite.
static std::int64_t timelineTake(std::int64_t a, std::int64_t b) noexcept {
  if (a == kIntPlusInfinity) return kIntPlusInfinity;
  return a - b;
}

STimeline::STimeline(const std::vector<SIntervalSnapshotEntry>& taskList)
    : tasks(&taskList), sets(0), lastBucket(-1) {
  const auto& list = taskList;
  const auto n = static_cast<std::uint32_t>(list.size());
  order.resize(n);
  std::iota(order.begin(), order.end(), 0U);
  std::stable_sort(order.begin(), order.end(),
                   [&list](std::uint32_t a, std::uint32_t b) { return list[a].est < list[b].est; });

  bucketOf.assign(n, kNoBucket);
  timePoints.reserve(static_cast<std::size_t>(n) + 1);
  std::int64_t reach = kIntMinusInfinity;  // largest lct (or est) of the present tasks
  std::int64_t total = 0;                  // sum of their durations
  for (const std::uint32_t i : order) {
    const SIntervalSnapshotEntry& task = list[i];
    if (!task.isPresent()) continue;
    if (timePoints.empty() || timePoints.back() != task.est) timePoints.push_back(task.est);
    bucketOf[i] = static_cast<std::uint32_t>(timePoints.size() - 1);
    // The est takes part so that a task whose lct lies before est + p
    // (an inconsistent window) still finds room in the last bucket.
    reach = std::max({reach, task.lct, task.est});
    total = addInt64Saturated(total, std::max<std::int64_t>(task.p, 0));
  }
  timePoints.push_back(reach == kIntMinusInfinity ? kIntMinusInfinity : addInt64Saturated(reach, total));

  const auto m = static_cast<std::uint32_t>(timePoints.size());
  capacity.resize(m - 1);
  for (std::uint32_t k = 0; k + 1 < m; ++k) capacity[k] = timelineGap(timePoints[k + 1], timePoints[k]);
  filled.assign(m - 1, 0);
  sets = UnionFind(m);
  latest.resize(m);
  std::iota(latest.begin(), latest.end(), 0U);
}

void STimeline::scheduleTask(std::uint32_t i) noexcept {
  const std::uint32_t start = bucketOf[i];
  if (start == kNoBucket) return;
  const std::uint32_t last = pointCount() - 1;  // the final point, not a bucket
  std::int64_t a = (*tasks)[i].p;
  std::uint32_t b = latest[sets.find(start)];
  while (a > 0) {
    if (b == last) {
      // Every bucket from the task's own on is full: only an inconsistent
      // window gets here. The rest of the duration extends the last bucket.
      filled[last - 1] = addInt64Saturated(filled[last - 1], a);
      break;
    }
    if (capacity[b] == kIntPlusInfinity) {
      // A bucket without an end (from minus infinity, or up to plus
      // infinity) holds any amount and never fills.
      filled[b] = addInt64Saturated(filled[b], a);
      break;
    }
    const std::int64_t x = std::min(a, capacity[b]);
    a = timelineTake(a, x);
    capacity[b] = timelineTake(capacity[b], x);
    filled[b] = addInt64Saturated(filled[b], x);
    if (capacity[b] != 0) break;
    const std::uint32_t rootB = sets.find(b);
    const std::uint32_t rootNext = sets.find(b + 1);
    const std::uint32_t reached = std::max(latest[rootB], latest[rootNext]);
    sets.unite(rootB, rootNext);
    latest[sets.find(b)] = reached;
    b = reached;
  }
  const auto bucket = static_cast<std::int32_t>(std::min(b, last - 1));
  lastBucket = std::max(lastBucket, bucket);
}

std::int64_t STimeline::earliestCompletionTime() const noexcept {
  if (lastBucket < 0) return kIntMinusInfinity;
  const auto k = static_cast<std::size_t>(lastBucket);
  const std::int64_t from = timePoints[k];
  if (from == kIntMinusInfinity) return kIntMinusInfinity;
  return addInt64Saturated(from, filled[k]);
}

}  // namespace vorlan
