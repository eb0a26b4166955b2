/*
 * Computes lower bounds on one machine from job lengths, start mins and due dates. A job list
 * becomes a JacksonInstance, whose two scheduling routines each return max (completion - key)
 * together with a job order. The resource path first collects due dates through addJob and
 * linkTerm, and fullBound then keeps the best of three such schedules. The global path skips the
 * due dates, uses negated tails as keys and raises the manager's makespan bound. Sums run in
 * double, so the conversions back to the engine's integers have to saturate.
 */
#include "scheduling/relax/SJacksonRelaxation.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "scheduling/constraints/disjunctive/SDisjointBaseCt.h"
#include "scheduling/constraints/networks/SPrecNetNodes.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/integer/SIntegerSetSumExpr.h"

namespace vorlan::scheduling {

namespace sjackson_relaxation {

constexpr double kInf = std::numeric_limits<double>::infinity();

// A double bound as a makespan value: NaN proves nothing, values beyond the
// integer range saturate at the integer infinities.
std::int64_t toMakespan(double b) {
  // INT64_MIN loses every later std::max, so a NaN leaves the makespan bound as it was.
  if (std::isnan(b)) return INT64_MIN;
  // Casting a double outside the integer range is undefined behaviour, so both ends are caught
  // before the cast below.
  if (b >= static_cast<double>(INT64_MAX)) return kSPlusInf;
  if (b <= static_cast<double>(kSMinusInf)) return kSMinusInf;
  return static_cast<std::int64_t>(b);
}

// Swaps the infinities instead of negating them, which also keeps INT64_MIN, whose negation would
// overflow, away from the minus sign.
std::int64_t negated(std::int64_t v) {
  if (v >= kSPlusInf) return kSMinusInf;
  if (v <= kSMinusInf) return kSPlusInf;
  return -v;
}

}  // namespace sjackson_relaxation

// --- JacksonRelaxation --------------------------------------------------------

JacksonRelaxation::JacksonRelaxation(SObject* resource_, const std::vector<SIntervalVar*>* intervals_,
                                     const SRelaxObjective* description_)
    : ResourceRelaxation(resource_, intervals_, description_) {
  dueOfJob.max_load_factor(1.0F);
  dueOfJob.reserve(8);
}

void JacksonRelaxation::addJob(std::int32_t job) {
  ResourceRelaxation::addJob(job);
  dueOfJob[job] = isObjectiveTerm(job) ? description->offsets[termOf(job)] : kNoDue;
}

// The smallest due date over all linked terms survives, so the order in which terms are linked
// does not matter. With date 100 and lag 30 a job must end by 70; a job still at kNoDue takes any
// smaller value.
void JacksonRelaxation::linkTerm(const std::vector<std::int64_t>& lags, std::uint32_t term) {
  const std::int64_t date = description->offsets[term];
  for (std::int32_t j : jobs) {
    const std::int64_t lag = lagAtEnd(lags, j);
    if (lag == kSRelaxUnreachable) continue;
    // end(term) >= end(j) + lag, so end(term) - date >= end(j) - (date - lag).
    const std::int64_t due = clampToInt64(static_cast<__int128>(date) - lag);
    if (due < dueOfJob[j]) dueOfJob[j] = due;
  }
}

SRelaxResult JacksonRelaxation::fullBound() {
  const std::vector<std::int32_t> attached = splitJobs();
  // Minus infinity loses every comparison with another bound, so a resource without attached jobs
  // has no effect.
  if (attached.empty()) return {resource, -sjackson_relaxation::kInf, {}};
  std::int64_t dmax = dueOfJob.at(attached.front());
  for (std::int32_t j : attached) dmax = std::max(dmax, dueOfJob.at(j));
  const JacksonInstance byDue(&attached, *intervals, this, [this](std::int32_t j) { return dueOfJob.at(j); });
  // Mirror image: time runs backwards from the largest due date, and a start min turns into a due
  // date. Jobs of start 0, length 4 and start 10, length 5 with dmax 12 get keys 12 and 2; the
  // second completes at 5, giving 5 - 2 = 3, which is its earliest end 15 minus dmax.
  const JacksonInstance byStart(&attached, *intervals, this, [this, dmax](std::int32_t j) {
    return clampToInt64(static_cast<__int128>(dmax) - intervalOf(j).domain.startMin);
  });
  SRelaxResult best = byDue.sequence(false);
  SRelaxResult mirrored = byStart.sequence(true);
  if (best.bound < mirrored.bound) best = std::move(mirrored);
  // The standard heap keeps its greatest element on top, so calling i smaller when j has the
  // smaller key puts the earliest due date first.
  SRelaxResult preempted =
      byDue.preemptive([&byDue](std::int32_t i, std::int32_t j) { return byDue.key.at(j) < byDue.key.at(i); });
  return preempted.bound > best.bound ? preempted : best;
}

// --- JacksonInstance ------------------------------------------------------------

JacksonInstance::JacksonInstance(const std::vector<std::int32_t>* jobs_, const std::vector<SIntervalVar*>& intervals,
                                 const JacksonRelaxation* relaxation_, const SJacksonKey& keyOf)
    : jobs(jobs_), relaxation(relaxation_) {
  // Copies lengths and start mins, so later domain changes do not reach the instance. The job list
  // itself is only pointed to and must outlive it.
  for (std::int32_t j : *jobs) {
    const SIntervalDomain& d = intervals[static_cast<std::size_t>(j)]->domain;
    key[j] = keyOf(j);
    processing[j] = d.lengthMin;
    release[j] = d.startMin;
  }
}

SRelaxResult JacksonInstance::sequence(bool fromZero) const {
  std::vector<std::int32_t> order = *jobs;
  std::stable_sort(order.begin(), order.end(),
                   [this](std::int32_t a, std::int32_t b) { return key.at(a) < key.at(b); });
  double t = 0.0;
  // All jobs are treated as available from one common time, the earliest start min. This drops the
  // individual release dates, which can only lower the result.
  if (!fromZero) {
    if (relaxation != nullptr) {
      t = static_cast<double>(relaxation->minStartMin());
    } else if (!order.empty()) {
      std::int64_t r = release.at(order.front());
      for (std::int32_t j : order) r = std::min(r, release.at(j));
      t = static_cast<double>(r);
    }
  }
  double bound = -sjackson_relaxation::kInf;
  for (std::int32_t j : order) {
    t += static_cast<double>(processing.at(j));
    bound = std::max(bound, t - static_cast<double>(key.at(j)));
  }
  // The mirrored run built the sequence from its end, so reversing it gives the order in real
  // time.
  if (fromZero) std::reverse(order.begin(), order.end());
  SRelaxResult r{relaxation != nullptr ? relaxation->resource : nullptr, bound, std::move(order)};
  if (relaxation != nullptr) r.order.insert(r.order.end(), relaxation->unattachedJobs.begin(), relaxation->unattachedJobs.end());
  return r;
}

SRelaxResult JacksonInstance::preemptive(const SJacksonPriority& priority) const {
  SRelaxResult r{relaxation != nullptr ? relaxation->resource : nullptr, -sjackson_relaxation::kInf, {}};
  if (jobs->empty()) return r;
  // Heap a holds the unreleased jobs (earliest release on top), heap b the
  // released ones (the job the priority ranks first on top).
  auto laterRelease = [this](std::int32_t x, std::int32_t y) { return release.at(x) > release.at(y); };
  std::vector<std::int32_t> a;
  for (std::int32_t j : *jobs) {
    a.push_back(j);
    std::push_heap(a.begin(), a.end(), laterRelease);
  }
  std::vector<std::int32_t> b;
  // A working copy: it shrinks as jobs are interrupted, while processing stays intact for further
  // calls.
  std::unordered_map<std::int32_t, std::int64_t> remaining = processing;
  double t = static_cast<double>(release.at(a.front()));
  // Holds the release time on top of heap a, or infinity once a is empty. Starting equal to t, it
  // forces the first jobs to be released at once.
  double next = t;
  while (!a.empty() || !b.empty()) {
    if (t >= next) {
      do {
        std::pop_heap(a.begin(), a.end(), laterRelease);
        b.push_back(a.back());
        a.pop_back();
        std::push_heap(b.begin(), b.end(), priority);
      } while (!a.empty() && t >= static_cast<double>(release.at(a.front())));
      next = a.empty() ? sjackson_relaxation::kInf : static_cast<double>(release.at(a.front()));
    }
    // The machine is idle: jump to the next release. Heap a cannot be empty here, because the loop
    // condition needs one of the heaps filled.
    if (b.empty()) {
      t = next;
      continue;
    }
    const std::int32_t j = b.front();
    std::int64_t& left = remaining[j];
    // A release comes before the job can finish, so it runs up to that moment and stays in heap b,
    // where a more urgent arrival may overtake it. Job A (start 0, length 5, key 20) stops at 2
    // with 3 left when B (start 2, length 3, key 6) arrives; B ends at 5, A at 8, and the bound is
    // max(5 - 6, 8 - 20) = -1.
    if (next < t + static_cast<double>(left)) {
      left -= static_cast<std::int64_t>(next - t);
      t = next;
      continue;
    }
    t += static_cast<double>(left);
    r.bound = std::max(r.bound, t - static_cast<double>(key.at(j)));
    std::pop_heap(b.begin(), b.end(), priority);
    b.pop_back();
    // Jobs enter the order on completion, so an interrupted job appears once, at its final end.
    r.order.push_back(j);
  }
  return r;
}

// --- SRelaxJackson --------------------------------------------------------------

std::uint8_t SRelaxJackson::boundGlobally() {
  double b = -sjackson_relaxation::kInf;
  const std::vector<std::int64_t>& tails = manager->tails;
  for (SConstraint* c : manager->model->disjoints) {
    const std::vector<SIntervalVar*> intervals = static_cast<SDisjointBaseCt*>(c)->intervals;
    std::vector<std::int32_t> present;
    for (std::size_t i = 0; i < intervals.size(); ++i) {
      if (intervals[i]->isPresent()) present.push_back(static_cast<std::int32_t>(i));
    }
    // Resources with fewer than two present intervals are passed over and add nothing to the
    // bound.
    if (present.size() < 2) continue;
    // With the negated tail as due date, max (completion - due) is
    // max (completion + tail), Jackson's bound on the latest end; the most
    // urgent job is the one with the longest tail.
    const JacksonInstance instance(&present, intervals, nullptr, [&intervals, &tails](std::int32_t j) {
      const SPrecNetEndNode* node = intervals[static_cast<std::size_t>(j)]->endNode;
      const std::int64_t tail = node != nullptr && node->index() < tails.size() ? tails[node->index()] : 0;
      return sjackson_relaxation::negated(tail);
    });
    const SRelaxResult r =
        instance.preemptive([&instance](std::int32_t i, std::int32_t j) { return instance.key.at(j) < instance.key.at(i); });
    b = std::max(b, r.bound);
  }
  // The bound is only ever raised, so results already stored by other relaxations are kept.
  manager->makespanBound = std::max(manager->makespanBound, sjackson_relaxation::toMakespan(b));
  return srelaxstatus::kDone;
}

std::unique_ptr<ResourceRelaxation> SRelaxJackson::createResourceRelaxation(SObject* resource,
                                                                            const std::vector<SIntervalVar*>& intervals,
                                                                            SRelaxObjective& objective,
                                                                            SCoverCount& /*coverCount*/) {
  // The relaxation receives the addresses of the intervals and the objective, so both must outlive
  // it.
  return std::make_unique<JacksonRelaxation>(resource, &intervals, &objective);
}

bool SRelaxJackson::isApplicable(const SRelaxObjective& objective) const {
  return objective.mode == srelaxmode::kMax && objective.kind == srelaxkind::kEndPlus;
}

}  // namespace vorlan::scheduling
