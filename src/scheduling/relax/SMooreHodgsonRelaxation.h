// Moore and Hodgson's rule on one machine: the weighted number of late jobs.
//
// Scheduling the jobs by due date and, whenever one ends late, dropping the
// longest job kept so far minimises the number of late jobs on one machine
// when all are available from one common time (Moore 1968). With weights
// the problem is NP-hard; dropping the lightest job instead stays optimal
// when all lengths are equal or when weights never grow with length
// (Lawler 1976), and otherwise the counts of the unweighted rule bound how
// many of the first jobs can be on time, of which the lightest are dropped.
// Each variant is solved forward (jobs released at the earliest start min)
// and mirrored in time (due date Dmax - start min, release 0), and the
// larger bound kept.
//
// The terms are late indicators (a term's date is its due date) or absence
// indicators (an interval's end max is its due date: an interval that
// cannot fit must be absent).
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "scheduling/relax/SRelaxationBase.h"
#include "scheduling/relax/SRelaxationFramework.h"

namespace vorlan::scheduling {

class MooreHodgsonRelaxation final : public ResourceRelaxation {
 public:
  MooreHodgsonRelaxation(SObject* resource, const std::vector<SIntervalVar*>* intervals,
                         const SRelaxObjective* description, SCoverCount* coverCount);

  // Absence terms take every interval, absent and optional ones included.
  bool acceptsInterval(const SIntervalVar& interval) const override;
  void addJob(std::int32_t job) override;
  // The term moves to the job that precedes it when that gives the job an
  // earlier due date.
  void linkTerm(const std::vector<std::int64_t>& lags, std::uint32_t term) override;
  bool hasNoTerm(std::int32_t job) const override { return termOfJob.count(job) == 0; }
  double sharedBound() override;
  SRelaxResult fullBound() override;

  // One variant with the given weights.
  SRelaxResult solve(const SRelaxWeight& weight, bool mirrored, std::int64_t dmax);
  std::int64_t largestDue() const;

  std::unordered_map<std::int32_t, std::int64_t> dueOfJob;
  SCoverCount* coverCount;
  std::unordered_map<std::int32_t, std::uint32_t> termOfJob;
};

class SRelaxMooreHodgson final : public SRelax {
 public:
  using SRelax::SRelax;

  std::unique_ptr<ResourceRelaxation> createResourceRelaxation(SObject* resource,
                                                               const std::vector<SIntervalVar*>& intervals,
                                                               SRelaxObjective& objective,
                                                               SCoverCount& coverCount) override;
  // A sum of late or absence indicators, every term not absent with a
  // weight of 0 or more.
  bool isApplicable(const SRelaxObjective& objective) const override;
};

}  // namespace vorlan::scheduling
