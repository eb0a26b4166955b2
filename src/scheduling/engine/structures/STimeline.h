// Greedy preemptive scheduling of a resource's tasks on a bucketed time axis.
//
// The edge-finding and not-first/not-last passes need, again and again, the
// earliest completion time of a growing set of tasks on a unary resource:
// the completion of the greedy schedule that runs each task as early as its
// earliest start allows, preempting freely. The timeline cuts the time axis
// at the distinct earliest starts of the present tasks (plus one final point
// far enough out to hold every duration) and keeps the free length of each
// bucket between consecutive points. Scheduling a task pours its duration
// into its own bucket and, once that is full, into the following ones; full
// buckets are merged with their successor in a union-find structure so that
// a later task skips them in near-constant amortised time (Fahimi and
// Quimper, "Linear-time filtering algorithms for the disjunctive
// constraint", AAAI 2014).
//
// All arithmetic on time points and durations saturates in the engine's
// integer value space: a task with an infinite bound takes part with that
// bound, never with a wrapped value.
#pragma once

#include <cstdint>
#include <vector>

#include "core/UnionFind.h"
#include "scheduling/engine/variables/SIntervalSnapshot.h"

namespace vorlan {

class STimeline {
 public:
  // bucketOf entry of a task without the present bit.
  static constexpr std::uint32_t kNoBucket = 0xFFFFFFFFU;

  // Builds the time points, the bucket capacities and the union-find over
  // the present tasks of the list; no task is scheduled yet. The list is
  // read again by scheduleTask (durations) and must outlive the timeline.
  explicit STimeline(const std::vector<SIntervalSnapshotEntry>& taskList);

  // Pours task i's duration into its bucket and the buckets after it, then
  // raises lastBucket. A task without the present bit has no bucket and is
  // ignored. Allocates nothing.
  void scheduleTask(std::uint32_t i) noexcept;

  // The earliest completion time of the tasks scheduled so far: the end of
  // the filled part of bucket lastBucket (t(k+1) - capacity[k] with finite
  // values); minus infinity while no task is scheduled.
  std::int64_t earliestCompletionTime() const noexcept;

  // Number of time points (m); the buckets are 0 .. m-2.
  std::uint32_t pointCount() const noexcept { return static_cast<std::uint32_t>(timePoints.size()); }

  const std::vector<SIntervalSnapshotEntry>* tasks;
  // Task indices sorted by est, ascending, ties in index order.
  std::vector<std::uint32_t> order;
  // The distinct est values of the present tasks, increasing, then the
  // final point: the largest of the lct and est values plus the sum of the
  // durations (minus infinity for no present task).
  std::vector<std::int64_t> timePoints;
  // Per task: the index of its est in timePoints, kNoBucket when absent or
  // optional.
  std::vector<std::uint32_t> bucketOf;
  // Per bucket k: the free length left between t(k) and t(k+1).
  std::vector<std::int64_t> capacity;
  // Per bucket k: the duration poured into it so far (saturating), so that
  // the completion stays exact when a bucket has an infinite end.
  std::vector<std::int64_t> filled;
  // Union-find over the time points; full buckets are joined with the next.
  UnionFind sets;
  // For the root of each set, the largest bucket index of the set.
  std::vector<std::uint32_t> latest;
  // The largest bucket any scheduled task has reached; -1 while none.
  std::int32_t lastBucket;
};

}  // namespace vorlan
