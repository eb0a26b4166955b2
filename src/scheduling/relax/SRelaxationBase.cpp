/*
 * Keeps the jobs of one resource and the terms they carry, and answers the questions the concrete
 * rules have in common: which job stands in for a term elsewhere, and how much a term weighs in
 * full or split among resources. Construction fills the term map and addJob the job list; the
 * queries read both, so they come after.
 */
#include "scheduling/relax/SRelaxationBase.h"

#include <algorithm>

#include "scheduling/constraints/networks/SPrecNetNodes.h"
#include "scheduling/engine/variables/SIntervalVar.h"

namespace vorlan::scheduling {

ResourceRelaxation::ResourceRelaxation(SObject* resource_, const std::vector<SIntervalVar*>* intervals_,
                                       const SRelaxObjective* description_)
    : resource(resource_), intervals(intervals_), description(description_) {
  for (std::size_t t = 0; t < description->terms.size(); ++t) {
    const SIntervalVar* a = description->terms[t];
    // emplace does not overwrite, so with terms A, B, A interval A stays at term 0.
    if (a != nullptr) termOfInterval.emplace(a, static_cast<std::uint32_t>(t));
  }
}

bool ResourceRelaxation::acceptsInterval(const SIntervalVar& interval) const { return interval.isPresent(); }

void ResourceRelaxation::addJob(std::int32_t job) {
  jobs.push_back(job);
  jobIntervals.insert(&intervalOf(job));
}

double ResourceRelaxation::sharedBound() { return 0.0; }

bool ResourceRelaxation::isObjectiveTerm(std::int32_t job) const {
  return termOfInterval.count(&intervalOf(job)) != 0;
}

// Throws when the job's interval carries no term; isObjectiveTerm tells beforehand.
std::uint32_t ResourceRelaxation::termOf(std::int32_t job) const { return termOfInterval.at(&intervalOf(job)); }

std::int64_t ResourceRelaxation::minStartMin() const {
  std::int64_t best = intervalOf(jobs.front()).domain.startMin;
  for (std::int32_t j : jobs) best = std::min(best, intervalOf(j).domain.startMin);
  return best;
}

std::vector<std::int32_t> ResourceRelaxation::splitJobs() {
  unattachedJobs.clear();
  std::vector<std::int32_t> attached;
  for (std::int32_t j : jobs) {
    // The derived class answers this and linkTerm may change the answer, so split after linking.
    if (hasNoTerm(j)) {
      unattachedJobs.push_back(j);
    } else {
      attached.push_back(j);
    }
  }
  return attached;
}

std::int64_t ResourceRelaxation::lagAtEnd(const std::vector<std::int64_t>& lags, std::int32_t job) const {
  const SPrecNetEndNode* node = intervalOf(job).endNode;
  if (node == nullptr || node->index() >= lags.size()) return kSRelaxUnreachable;
  return lags[node->index()];
}

std::int32_t ResourceRelaxation::pickLinkJob(const std::vector<std::int64_t>& lags) const {
  std::int32_t best = -1;
  __int128 bestReach = 0;
  for (std::int32_t j : jobs) {
    const std::int64_t lag = lagAtEnd(lags, j);
    if (lag == kSRelaxUnreachable) continue;
    const __int128 reach = static_cast<__int128>(lag) + intervalOf(j).domain.lengthMin;
    // Lags 5 and 2 with length mins 3 and 8 reach 8 and 10, so the second job wins.
    if (best < 0 || reach > bestReach) {
      best = j;
      bestReach = reach;
    }
  }
  return best;
}

SRelaxWeight ResourceRelaxation::fullWeight() const {
  const SRelaxObjective* d = description;
  return [d](std::uint32_t t) { return d->weights[t]; };
}

SRelaxWeight ResourceRelaxation::sharedWeight(SCoverCount& coverCount) const {
  const SRelaxObjective* d = description;
  SCoverCount* counts = &coverCount;
  // The count is read at each call and may still grow until then, but the term needs an entry,
  // since operator[] would insert 0. A weight of 6 carried by three relaxations counts as 2.
  return [d, counts](std::uint32_t t) { return d->weights[t] / static_cast<double>((*counts)[t]); };
}

}  // namespace vorlan::scheduling
