// Smith's ratio rule on one machine: weighted completion times.
//
// Sequencing by non-increasing weight over processing time minimises the
// weighted sum of completion times on one machine when every job is
// available from one common time (Smith 1956). Releasing every job at the
// earliest start min of the resource, taking length mins as processing
// times and dropping the jobs that carry no term relaxes the resource, so
// the optimum of the rule bounds the weighted ends of the terms it carries.
// A term carried through a precedence lag L ends at least L after its job,
// which adds weight times L.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "scheduling/relax/SRelaxationBase.h"
#include "scheduling/relax/SRelaxationFramework.h"

namespace vorlan::scheduling {

class SmithRelaxation final : public ResourceRelaxation {
 public:
  SmithRelaxation(SObject* resource, const std::vector<SIntervalVar*>* intervals, const SRelaxObjective* description,
                  SCoverCount* coverCount);

  void addJob(std::int32_t job) override;
  void linkTerm(const std::vector<std::int64_t>& lags, std::uint32_t term) override;
  bool hasNoTerm(std::int32_t job) const override { return termsOfJob.count(job) == 0; }
  double sharedBound() override;
  SRelaxResult fullBound() override;

  // The term joins the job's terms; its first lag is kept.
  void attach(std::uint32_t term, std::int32_t job, std::int64_t lag);
  // The rule with the given weights: the bound and the sequenced jobs.
  SRelaxResult solve(const SRelaxWeight& weight);

  SCoverCount* coverCount;
  std::unordered_map<std::int32_t, std::vector<std::uint32_t>> termsOfJob;
  std::unordered_map<std::int32_t, std::unordered_map<std::uint32_t, std::int64_t>> termLags;
};

class SRelaxSmith final : public SRelax {
 public:
  using SRelax::SRelax;

  std::unique_ptr<ResourceRelaxation> createResourceRelaxation(SObject* resource,
                                                               const std::vector<SIntervalVar*>& intervals,
                                                               SRelaxObjective& objective,
                                                               SCoverCount& coverCount) override;
  // A sum of weighted ends, every term not absent starting at 0 or later
  // with a weight of 0 or more.
  bool isApplicable(const SRelaxObjective& objective) const override;
};

}  // namespace vorlan::scheduling
