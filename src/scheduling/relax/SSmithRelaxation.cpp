/*
 * Computes, for one resource, a lower bound on a weighted sum of ends. Terms are attached to jobs
 * first, by addJob with lag 0 or by linkTerm with a precedence lag, and each attachment raises a
 * cover counter that the SRelax passes to all its resource relaxations. solve then orders the
 * jobs, runs them back to back and sums the weighted completions; the two bound methods differ
 * only in the weights they give it.
 */
#include "scheduling/relax/SSmithRelaxation.h"

#include <algorithm>
#include <limits>

#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/expressions/integer/SIntegerSetSumExpr.h"

namespace vorlan::scheduling {

SmithRelaxation::SmithRelaxation(SObject* resource_, const std::vector<SIntervalVar*>* intervals_,
                                 const SRelaxObjective* description_, SCoverCount* coverCount_)
    : ResourceRelaxation(resource_, intervals_, description_), coverCount(coverCount_) {}

void SmithRelaxation::attach(std::uint32_t term, std::int32_t job, std::int64_t lag) {
  termsOfJob[job].push_back(term);
  termLags[job].emplace(term, lag);
  ++(*coverCount)[term];
}

void SmithRelaxation::addJob(std::int32_t job) {
  ResourceRelaxation::addJob(job);
  if (isObjectiveTerm(job)) attach(termOf(job), job, 0);
}

void SmithRelaxation::linkTerm(const std::vector<std::int64_t>& lags, std::uint32_t term) {
  // Such a term is left to addJob; attaching it here too would count its weight twice.
  if (isJobInterval(description->terms[term])) return;
  const std::int32_t j = pickLinkJob(lags);
  if (j >= 0) attach(term, j, lagAtEnd(lags, j));
}

SRelaxResult SmithRelaxation::solve(const SRelaxWeight& weight) {
  std::vector<std::int32_t> order = splitJobs();
  // Minus infinity claims nothing about the objective.
  if (order.empty()) return {resource, -std::numeric_limits<double>::infinity(), {}};
  std::unordered_map<std::int32_t, double> jobWeight;
  std::unordered_map<std::uint32_t, double> termWeight;
  for (std::int32_t j : order) {
    double w = 0.0;
    // at throws for a job without terms, so splitJobs must return only jobs that carry one.
    for (std::uint32_t t : termsOfJob.at(j)) {
      termWeight[t] = weight(t);
      w += termWeight[t];
    }
    jobWeight[j] = w;
  }
  // Non-increasing weight over length, compared without dividing so that
  // jobs of length 0 come first and weightless jobs last.
  std::stable_sort(order.begin(), order.end(), [&](std::int32_t x, std::int32_t y) {
    // With x of length 2 and weight 3, y of length 4 and weight 4, 4*3 > 2*4 puts x first. From
    // time 0 that gives 2*3 + 6*4 = 30, against 34 the other way round.
    return static_cast<double>(intervalOf(y).domain.lengthMin) * jobWeight[x] >
           static_cast<double>(intervalOf(x).domain.lengthMin) * jobWeight[y];
  });
  std::int64_t completion = minStartMin();
  double bound = 0.0;
  for (std::int32_t j : order) {
    // The 128-bit sum is clamped, so a huge length cannot wrap around.
    completion = clampToInt64(static_cast<__int128>(completion) + intervalOf(j).domain.lengthMin);
    double lagPart = 0.0;
    for (std::uint32_t t : termsOfJob.at(j)) lagPart += static_cast<double>(termLags.at(j).at(t)) * termWeight[t];
    bound += static_cast<double>(completion) * jobWeight[j] + lagPart;
  }
  return {resource, bound, std::move(order)};
}

// The counts are read at the call, so every term must be attached beforehand.
double SmithRelaxation::sharedBound() { return solve(sharedWeight(*coverCount)).bound; }

SRelaxResult SmithRelaxation::fullBound() { return solve(fullWeight()); }

std::unique_ptr<ResourceRelaxation> SRelaxSmith::createResourceRelaxation(SObject* resource,
                                                                          const std::vector<SIntervalVar*>& intervals,
                                                                          SRelaxObjective& objective,
                                                                          SCoverCount& coverCount) {
  return std::make_unique<SmithRelaxation>(resource, &intervals, &objective, &coverCount);
}

bool SRelaxSmith::isApplicable(const SRelaxObjective& objective) const {
  if (objective.mode != srelaxmode::kSum || objective.kind != srelaxkind::kEnd) return false;
  for (std::size_t t = 0; t < objective.terms.size(); ++t) {
    const SIntervalVar* a = objective.terms[t];
    if (a == nullptr || a->isAbsent()) continue;
    // A negative weight would turn a lower bound on an end into an upper bound on its term. The
    // negated test also rejects NaN.
    if (a->domain.startMin < 0 || !(objective.weights[t] >= 0.0)) return false;
  }
  return true;
}

}  // namespace vorlan::scheduling
