// One disjunctive resource seen as a one-machine scheduling problem.
//
// A ResourceRelaxation keeps the intervals of one resource (its jobs) and
// forgets the rest of the model: other resources, most precedences and the
// time windows its rule does not read. A classical rule then solves the
// one-machine problem exactly (or a relaxation of it), which bounds the part
// of one objective carried by the resource's jobs. Terms whose interval is
// elsewhere can still be carried by a job of the resource that precedes them
// in the precedence network, the lag of the path kept with them.
//
// Two values are asked of every relaxation: a shared bound, in which each
// term weighs its weight divided by the number of relaxations carrying it
// (so that the shared bounds of all resources add up to a bound of the
// whole objective), and a full bound with a job order (the best single
// resource).
//
// Calling protocol: construction, addJob for each accepted interval, then
// linkTerm for each term (optional), then sharedBound and fullBound in any
// order.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "scheduling/relax/SObjectiveShape.h"

namespace vorlan {
class SIntervalVar;
class SObject;
}  // namespace vorlan

namespace vorlan::scheduling {

// For each term, how many relaxations of one run carry it.
using SCoverCount = std::unordered_map<std::uint32_t, std::int64_t>;
// The weight of a term as a rule sees it.
using SRelaxWeight = std::function<double(std::uint32_t)>;

// The lag marker of a node from which the term's end cannot be reached.
inline constexpr std::int64_t kSRelaxUnreachable = INT64_MIN + 1;

class ResourceRelaxation {
 public:
  // Maps every term's interval to its first term.
  ResourceRelaxation(SObject* resource, const std::vector<SIntervalVar*>* intervals,
                     const SRelaxObjective* description);
  virtual ~ResourceRelaxation() = default;
  ResourceRelaxation(const ResourceRelaxation&) = delete;
  ResourceRelaxation& operator=(const ResourceRelaxation&) = delete;

  // Whether the interval becomes a job: by default only intervals known to
  // be present.
  virtual bool acceptsInterval(const SIntervalVar& interval) const;
  virtual void addJob(std::int32_t job);
  // lags[n]: the longest-path lag from node n to the end of term's interval,
  // kSRelaxUnreachable when there is no path.
  virtual void linkTerm(const std::vector<std::int64_t>& lags, std::uint32_t term) = 0;
  virtual bool hasNoTerm(std::int32_t job) const = 0;
  // What the relaxation adds to the framework's sum (0 when it adds nothing).
  virtual double sharedBound();
  virtual SRelaxResult fullBound() = 0;

  SIntervalVar& intervalOf(std::int32_t job) const { return *(*intervals)[static_cast<std::size_t>(job)]; }
  bool isObjectiveTerm(std::int32_t job) const;
  std::uint32_t termOf(std::int32_t job) const;
  bool isJobInterval(const SIntervalVar* interval) const { return jobIntervals.count(interval) != 0; }
  // The smallest start min over the jobs (the job list is not empty).
  std::int64_t minStartMin() const;
  // The jobs carrying a term, in job order; the others go to unattachedJobs.
  std::vector<std::int32_t> splitJobs();
  // The job whose end, plus its length min, is farthest from the term along
  // the lags (the first on ties), or -1 when no job reaches the term.
  std::int32_t pickLinkJob(const std::vector<std::int64_t>& lags) const;
  // The lag at the end node of the job's interval.
  std::int64_t lagAtEnd(const std::vector<std::int64_t>& lags, std::int32_t job) const;

  // The description's weight of the term, and that weight divided by the
  // number of relaxations carrying the term.
  SRelaxWeight fullWeight() const;
  SRelaxWeight sharedWeight(SCoverCount& coverCount) const;

  SObject* resource;
  const std::vector<SIntervalVar*>* intervals;
  const SRelaxObjective* description;
  std::vector<std::int32_t> jobs;
  // Intervals are told apart by identity: an interval built outside the
  // model's lists has no index of its own.
  std::unordered_map<const SIntervalVar*, std::uint32_t> termOfInterval;
  std::unordered_set<const SIntervalVar*> jobIntervals;
  std::vector<std::int32_t> unattachedJobs;
};

}  // namespace vorlan::scheduling
