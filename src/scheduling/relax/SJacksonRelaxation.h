// Jackson's rules on one machine: maximum lateness and makespan bounds.
//
// Non-preemptive earliest-due-date sequencing is optimal for the maximum
// lateness of jobs available from one common time (Jackson 1955), and the
// preemptive schedule that always runs the most urgent released job is
// optimal when release dates are kept and preemption allowed (Horn 1974).
// Both relax the resource's real problem, so both give lower bounds.
//
// SRelaxJackson bounds objectives max over terms of (end + constant) through
// the resource driver, and, globally, the makespan of the model: on every
// disjunctive resource the preemptive schedule of its present intervals,
// the precedence-network tails playing the part of negated due dates, gives
// max (completion + tail), a bound on the latest end of the collected
// intervals.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "scheduling/relax/SRelaxationBase.h"
#include "scheduling/relax/SRelaxationFramework.h"

namespace vorlan::scheduling {

class JacksonRelaxation final : public ResourceRelaxation {
 public:
  // The due date of a job without a term.
  static constexpr std::int64_t kNoDue = INT64_MAX;

  JacksonRelaxation(SObject* resource, const std::vector<SIntervalVar*>* intervals,
                    const SRelaxObjective* description);

  void addJob(std::int32_t job) override;
  // Lowers the due date of every job that precedes the term's interval to
  // the term's date minus the lag.
  void linkTerm(const std::vector<std::int64_t>& lags, std::uint32_t term) override;
  bool hasNoTerm(std::int32_t job) const override { return dueOfJob.at(job) == kNoDue; }
  // The best of the earliest-due-date sequence, its mirror image and the
  // preemptive schedule.
  SRelaxResult fullBound() override;

  std::unordered_map<std::int32_t, std::int64_t> dueOfJob;
};

// A sorting key of a job (a due date, or a value playing its part).
using SJacksonKey = std::function<std::int64_t(std::int32_t)>;
// priority(i, j): job j runs before job i.
using SJacksonPriority = std::function<bool(std::int32_t, std::int32_t)>;

// One one-machine instance over a list of jobs: their length mins, start
// mins and keys.
struct JacksonInstance {
  JacksonInstance(const std::vector<std::int32_t>* jobs, const std::vector<SIntervalVar*>& intervals,
                  const JacksonRelaxation* relaxation, const SJacksonKey& key);

  // Jobs by increasing key (stable), from time 0 or from the earliest start
  // min of the relaxation's jobs: max (completion - key). From zero, the
  // order is returned reversed. The relaxation's unattached jobs follow.
  SRelaxResult sequence(bool fromZero) const;
  // The preemptive schedule with release dates that runs the available job
  // ranked first by the priority: max (completion - key).
  SRelaxResult preemptive(const SJacksonPriority& priority) const;

  const std::vector<std::int32_t>* jobs;
  const JacksonRelaxation* relaxation;
  std::unordered_map<std::int32_t, std::int64_t> processing;
  std::unordered_map<std::int32_t, std::int64_t> release;
  std::unordered_map<std::int32_t, std::int64_t> key;
};

class SRelaxJackson final : public SRelax {
 public:
  using SRelax::SRelax;

  // The preemptive bound of every disjunctive resource raises the manager's
  // makespan bound.
  std::uint8_t boundGlobally() override;
  std::unique_ptr<ResourceRelaxation> createResourceRelaxation(SObject* resource,
                                                               const std::vector<SIntervalVar*>& intervals,
                                                               SRelaxObjective& objective,
                                                               SCoverCount& coverCount) override;
  // Maximum of end-plus-constant terms.
  bool isApplicable(const SRelaxObjective& objective) const override;
};

}  // namespace vorlan::scheduling
