/*
 * Bounds from below the weighted number of late or absent intervals on one resource. Jobs collect
 * a due date and a term through addJob and linkTerm, which also keep the cover count of each term
 * up to date. After that, solve sequences the attached jobs by due date, drops jobs that cannot
 * all be on time and returns the weight dropped. It runs once forward and once mirrored in time,
 * and the larger result is kept. The shared bound reads the cover counts, so it belongs after the
 * linking.
 */
#include "scheduling/relax/SMooreHodgsonRelaxation.h"

#include <algorithm>
#include <limits>

#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/expressions/integer/SIntegerSetSumExpr.h"

namespace vorlan::scheduling {

namespace smoore_hodgson_relaxation {

// The weight cases of one solve.
constexpr int kEqualWeights = 0;
constexpr int kAgreeable = 1;
// Some longer job weighs more than a shorter one, so length and weight disagree on which job to
// drop.
constexpr int kGeneral = 2;

}  // namespace smoore_hodgson_relaxation

MooreHodgsonRelaxation::MooreHodgsonRelaxation(SObject* resource_, const std::vector<SIntervalVar*>* intervals_,
                                               const SRelaxObjective* description_, SCoverCount* coverCount_)
    : ResourceRelaxation(resource_, intervals_, description_), coverCount(coverCount_) {}

// An absence objective also takes intervals that are not yet present, since those are the ones
// that may be left out.
bool MooreHodgsonRelaxation::acceptsInterval(const SIntervalVar& interval) const {
  return description->kind == srelaxkind::kAbsent || interval.isPresent();
}

void MooreHodgsonRelaxation::addJob(std::int32_t job) {
  ResourceRelaxation::addJob(job);
  const bool absence = description->kind == srelaxkind::kAbsent;
  if (isObjectiveTerm(job)) {
    const std::uint32_t t = termOf(job);
    // For an absence objective the due date is the interval's own latest end; otherwise it is the
    // date stored with the term.
    dueOfJob[job] = absence ? intervalOf(job).domain.endMax : description->offsets[t];
    termOfJob[job] = t;
    ++(*coverCount)[t];
  } else if (absence) {
    dueOfJob[job] = intervalOf(job).domain.endMax;
  }
}

// A job carries at most one term, so a new one replaces the old only with a strictly smaller due
// date. For date 50 and lag 8 the candidate is 42: a job due at 45 switches terms, one due at 42
// keeps its own.
void MooreHodgsonRelaxation::linkTerm(const std::vector<std::int64_t>& lags, std::uint32_t term) {
  if (description->kind == srelaxkind::kAbsent || isJobInterval(description->terms[term])) return;
  const std::int32_t j = pickLinkJob(lags);
  if (j < 0) return;
  const std::int64_t candidate = clampToInt64(static_cast<__int128>(description->offsets[term]) - lagAtEnd(lags, j));
  auto due = dueOfJob.find(j);
  if (due != dueOfJob.end() && due->second <= candidate) return;
  // The replaced term loses this carrier before the new one gains it, which keeps each count equal
  // to the jobs that carry the term.
  if (auto carried = termOfJob.find(j); carried != termOfJob.end()) --(*coverCount)[carried->second];
  dueOfJob[j] = candidate;
  termOfJob[j] = term;
  ++(*coverCount)[term];
}

std::int64_t MooreHodgsonRelaxation::largestDue() const {
  std::int64_t dmax = kSMinusInf;
  for (const auto& [job, due] : dueOfJob) dmax = std::max(dmax, due);
  return dmax;
}

// Returns the weight of the dropped jobs as the bound, with an order that lists the kept jobs,
// then the dropped ones, then the unattached ones. Each attached job needs an entry in termOfJob,
// because at() throws without one.
SRelaxResult MooreHodgsonRelaxation::solve(const SRelaxWeight& weight, bool mirrored, std::int64_t dmax) {
  using namespace smoore_hodgson_relaxation;
  std::vector<std::int32_t> list = splitJobs();
  if (list.empty()) return {resource, -std::numeric_limits<double>::infinity(), {}};
  std::unordered_map<std::int32_t, double> w;
  std::unordered_map<std::int32_t, std::int64_t> due;
  for (std::int32_t j : list) {
    w[j] = weight(termOfJob.at(j));
    // In the mirror a start min acts as the due date. With dmax 40, a job starting no earlier than
    // 25 must be done within 15 of the mirrored origin.
    due[j] = mirrored ? clampToInt64(static_cast<__int128>(dmax) - intervalOf(j).domain.startMin) : dueOfJob.at(j);
  }
  auto p = [this](std::int32_t j) { return intervalOf(j).domain.lengthMin; };
  int weightCase = kEqualWeights;
  for (std::int32_t j : list) {
    // Only marks that the weights differ; the test on sorted lengths below makes the final choice.
    if (!(w[j] == w[list.front()])) weightCase = kAgreeable;
  }
  if (weightCase != kEqualWeights) {
    std::vector<std::int32_t> byLength = list;
    std::stable_sort(byLength.begin(), byLength.end(), [&](std::int32_t a, std::int32_t b) {
      if (p(a) != p(b)) return p(a) < p(b);
      return w[a] > w[b];
    });
    const bool equalLengths = p(byLength.front()) == p(byLength.back());
    bool agreeable = true;
    for (std::size_t i = 1; i < byLength.size(); ++i) {
      // Lengths rise along this list, so any increase in weight shows a longer job that is heavier
      // than a shorter one.
      if (w[byLength[i]] > w[byLength[i - 1]]) agreeable = false;
    }
    weightCase = equalLengths || agreeable ? kAgreeable : kGeneral;
  }
  std::stable_sort(list.begin(), list.end(), [&](std::int32_t a, std::int32_t b) {
    // The index breaks ties, so equal due dates give a reproducible order.
    if (due[a] != due[b]) return due[a] < due[b];
    return a < b;
  });
  const double t0 = mirrored ? 0.0 : static_cast<double>(minStartMin());
  auto longer = [&](std::int32_t a, std::int32_t b) { return p(a) < p(b); };
  auto lighter = [&](std::int32_t a, std::int32_t b) { return w[a] > w[b]; };
  auto lighterThenLonger = [&](std::int32_t a, std::int32_t b) {
    if (w[a] != w[b]) return w[a] > w[b];
    return p(a) < p(b);
  };
  std::vector<std::int32_t> heap;
  std::vector<std::int32_t> removed;
  double sum = 0.0;
  // The rule itself: by due date, and whenever the last job ends late, the
  // top of the heap (the longest, or the lightest, job kept) leaves.
  auto mooreHodgson = [&](const auto& below, std::vector<std::int64_t>* counts) {
    double e = t0;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const std::int32_t j = list[i];
      heap.push_back(j);
      std::push_heap(heap.begin(), heap.end(), below);
      e += static_cast<double>(p(j));
      // Ending exactly at the due date is on time. With start 0, lengths 4, 3, 2 and due dates 5,
      // 6, 7, the second job would end at 7, so the job of length 4 leaves and the end falls to 3;
      // the third then ends at 5, and one job is dropped.
      if (!(e <= static_cast<double>(due[j]))) {
        std::pop_heap(heap.begin(), heap.end(), below);
        const std::int32_t k = heap.back();
        heap.pop_back();
        removed.push_back(k);
        e -= static_cast<double>(p(k));
        if (counts == nullptr) sum += w[k];
      }
      // Jobs seen minus jobs dropped so far: the example above records 1, 1, 2.
      if (counts != nullptr) counts->push_back(static_cast<std::int64_t>(i + 1 - removed.size()));
    }
  };
  if (weightCase == kEqualWeights) {
    mooreHodgson(longer, nullptr);
  } else if (weightCase == kAgreeable) {
    mooreHodgson(lighter, nullptr);
  } else {
    // At most K(i) of the first i + 1 jobs can be on time: keep the
    // heaviest ones within these counts.
    std::vector<std::int64_t> onTime;
    mooreHodgson(longer, &onTime);
    // The first pass only supplied the counts, and its kept and dropped jobs must not leak into
    // the second.
    heap.clear();
    removed.clear();
    for (std::size_t i = 0; i < list.size(); ++i) {
      heap.push_back(list[i]);
      std::push_heap(heap.begin(), heap.end(), lighterThenLonger);
      // A count never falls from one position to the next and each step adds one job, so removing
      // a single job is enough to respect it. With counts 1, 1, 2 and weights 5, 1, 1, the second
      // job is dropped and the sum is 1.
      if (onTime[i] < static_cast<std::int64_t>(heap.size())) {
        std::pop_heap(heap.begin(), heap.end(), lighterThenLonger);
        removed.push_back(heap.back());
        sum += w[heap.back()];
        heap.pop_back();
      }
    }
  }
  std::vector<std::int32_t> order = heap;
  // Mirrored due dates decrease as start mins grow, so sorting them downwards gives forward time
  // again.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::int32_t a, std::int32_t b) { return mirrored ? due[a] > due[b] : due[a] < due[b]; });
  std::sort(removed.begin(), removed.end(), [&](std::int32_t a, std::int32_t b) {
    if (w[a] != w[b]) return w[a] < w[b];
    if (p(a) != p(b)) return p(a) > p(b);
    return a < b;
  });
  order.insert(order.end(), removed.begin(), removed.end());
  order.insert(order.end(), unattachedJobs.begin(), unattachedJobs.end());
  return {resource, sum, std::move(order)};
}

double MooreHodgsonRelaxation::sharedBound() {
  const std::int64_t dmax = largestDue();
  const SRelaxWeight weight = sharedWeight(*coverCount);
  // Each direction alone gives a lower bound, so the larger may be taken.
  return std::max(solve(weight, false, dmax).bound, solve(weight, true, dmax).bound);
}

SRelaxResult MooreHodgsonRelaxation::fullBound() {
  const std::int64_t dmax = largestDue();
  const SRelaxWeight weight = fullWeight();
  SRelaxResult forward = solve(weight, false, dmax);
  SRelaxResult mirrored = solve(weight, true, dmax);
  return mirrored.bound > forward.bound ? mirrored : forward;
}

std::unique_ptr<ResourceRelaxation> SRelaxMooreHodgson::createResourceRelaxation(
    SObject* resource, const std::vector<SIntervalVar*>& intervals, SRelaxObjective& objective,
    SCoverCount& coverCount) {
  return std::make_unique<MooreHodgsonRelaxation>(resource, &intervals, &objective, &coverCount);
}

bool SRelaxMooreHodgson::isApplicable(const SRelaxObjective& objective) const {
  if (objective.mode != srelaxmode::kSum) return false;
  if (objective.kind != srelaxkind::kLate && objective.kind != srelaxkind::kAbsent) return false;
  for (std::size_t t = 0; t < objective.terms.size(); ++t) {
    const SIntervalVar* a = objective.terms[t];
    if (a == nullptr || a->isAbsent()) continue;
    // A negative weight would reward lateness or absence, and dropping a job would no longer be a
    // cost. Written this way the test also rejects NaN.
    if (!(objective.weights[t] >= 0.0)) return false;
  }
  return true;
}

}  // namespace vorlan::scheduling
