/*
 * Turns a minimised objective term into weights on jobs and resources, and prices schedules with
 * those weights. recogniseObjective peels the affine views off a term and hands the inner variable
 * to the integer or float reader; both end in recogniseTerms, which fills the job and resource
 * records or passes a maximum on to closeMakespan. schedulingJobCost and schedulingDiagramValue
 * later read the same records, so their results mean something only after a recognition has
 * succeeded. The weights are accumulated with +=, which is why clearObjective has to run before
 * each attempt.
 */
#include "scheduling/colelim/SchedulingObjective.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/NumericHelpers.h"
#include "core/TraceContext.h"
#include "scheduling/engine/variables/SFloatVar.h"
#include "scheduling/engine/variables/SFloatViews.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerViews.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/expressions/float/SFloatSetExprs.h"
#include "scheduling/expressions/integer/SIntegerSetSumExpr.h"
#include "scheduling/search/SRecognisers.h"

namespace vorlan::scheduling {

namespace scheduling_objective {

// One affine view: the variable is b x operand + a.
struct AffineStep {
  double b = 1.0;
  double a = 0.0;
};

// The view's step and operand, or false when the variable is no such view.
bool affineStep(SVar* v, AffineStep& step, SVar*& operand) {
  // The view kinds are tried in turn and the first match answers. step and operand are written
  // only on a match, so they hold nothing new after a false.
  if (SIntegerVarProxyPosCstTimes* p = asIntegerVarProxyPosCstTimes(v)) {
    step = {static_cast<double>(p->constant()), 0.0};
    operand = p->underlying();
    return true;
  }
  if (SFloatVarProxyPosCstTimes* p = asFloatVarProxyPosCstTimes(v)) {
    step = {p->constant(), 0.0};
    operand = p->underlying();
    return true;
  }
  if (SIntegerVarProxyCstPlus* p = asIntegerVarProxyCstPlus(v)) {
    step = {1.0, int64ToDouble(p->constant())};
    operand = p->underlying();
    return true;
  }
  if (SIntegerVarProxyCstMinus* p = asIntegerVarProxyCstMinus(v)) {
    // The operand is subtracted, so its factor is -1: 10 - y gives b = -1 and a = 10.
    step = {-1.0, int64ToDouble(p->constant())};
    operand = p->underlying();
    return true;
  }
  if (SFloatVarProxyCstPlus* p = asFloatVarProxyCstPlus(v)) {
    step = {1.0, p->constant()};
    operand = p->underlying();
    return true;
  }
  if (SFloatVarProxyCastInteger* p = asFloatVarProxyCastInteger(v)) {
    step = {1.0, 0.0};
    operand = p->underlying();
    return true;
  }
  if (SFloatVarProxyMinus* p = asFloatVarProxyMinus(v)) {
    step = {-1.0, 0.0};
    operand = p->underlying();
    return true;
  }
  return false;
}

// weight x value saturated; a zero weight gives 0 whatever the value.
double weighted(double weight, double value) noexcept {
  // Without this test a zero weight times an infinite or undefined time would be NaN, and a term
  // that is not part of the objective would saturate the whole sum.
  if (weight == 0.0) return 0.0;
  return weight * value;
}

// Adds the terms, each saturated: a saturated term makes the sum
// saturated with its sign (plus first), so that no finite term pulls a
// saturated sum back into the finite range.
class SaturatingSum {
 public:
  void add(double term) noexcept {
    // NaN fails every ordered comparison, so it needs its own test; it counts as a plus
    // saturation, in line with saturateSchedulingCost.
    if (std::isnan(term) || term >= kSchedulingSaturatedCost) {
      plus_ = true;
    } else if (term <= -kSchedulingSaturatedCost) {
      minus_ = true;
    } else {
      sum_ += term;
    }
  }
  double value() const noexcept {
    // The flags decide before the finite part: the terms 2^53 and -5 give 2^53, not 2^53 - 5,
    // which would pass for an exact cost. Many finite terms can still add up beyond the limit,
    // hence the clamp at the end.
    if (plus_) return kSchedulingSaturatedCost;
    if (minus_) return -kSchedulingSaturatedCost;
    return saturateSchedulingCost(sum_);
  }

 private:
  double sum_ = 0.0;
  bool plus_ = false;
  bool minus_ = false;
};

// The weighted terms of one job completing at end.
void addJobTerms(SaturatingSum& sum, const SchedulingJob& job, std::int64_t end) {
  sum.add(weighted(job.endWeight, schedulingTimeToDouble(end)));
  if (job.lateWeight != 0.0) {
    // The undefined time is the smallest 64-bit value, so the comparison with the due date alone
    // would report such a job as on time.
    if (end == kIntUndefined) {
      sum.add(kSchedulingSaturatedCost);
    } else if (end > job.lateDueDate) {
      sum.add(job.lateWeight);
    }
  }
  if (job.tardinessWeight != 0.0) {
    const std::int64_t late = subIntValues(end, job.tardinessDueDate);
    // An undefined difference must skip the max, which would turn it into a tardiness of 0; it
    // becomes NaN and saturates instead. With weight 3 and due date 10, an end of 12 adds 6 and an
    // end of 8 adds 0.
    const double tardiness = late == kIntUndefined ? schedulingTimeToDouble(late)
                                                   : schedulingTimeToDouble(std::max<std::int64_t>(0, late));
    sum.add(weighted(job.tardinessWeight, tardiness));
  }
}

}  // namespace scheduling_objective

SVar* unwrapAffineView(SVar* variable, double& scale, double& offset) {
  // The walk meets the outermost view first while the composition needs the innermost first, so
  // the steps are stored and then replayed backwards.
  std::vector<scheduling_objective::AffineStep> steps;
  SVar* v = variable;
  scheduling_objective::AffineStep step;
  SVar* operand = nullptr;
  while (v != nullptr && scheduling_objective::affineStep(v, step, operand)) {
    steps.push_back(step);
    v = operand;
  }
  // The innermost view first: x = b1 (b2 (... z ...) + a2) + a1.
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    // For x = 3 (y + 2), starting from scale 1 and offset 0, the step (1, 2) gives scale 1 and
    // offset 2, then (3, 0) gives scale 3 and offset 6, so x = 3y + 6. The caller's starting
    // values take part in the product, so they should be 1 and 0 for a plain reading.
    scale = scale * it->b;
    offset = it->b * offset + it->a;
  }
  return v;
}

double schedulingTimeToDouble(std::int64_t time) noexcept { return int64ToDouble(time); }

double saturateSchedulingCost(double cost) noexcept {
  // Clamping works by comparisons, which NaN passes through unchanged, so it is mapped first.
  if (std::isnan(cost)) return kSchedulingSaturatedCost;
  return std::clamp(cost, -kSchedulingSaturatedCost, kSchedulingSaturatedCost);
}

bool isSaturatedSchedulingCost(double cost) noexcept {
  return std::isnan(cost) || std::fabs(cost) >= kSchedulingSaturatedCost;
}

double schedulingJobCost(const SchedulingProblem& problem, std::size_t r, std::size_t j, std::int64_t completion,
                         std::int64_t busy) noexcept {
  scheduling_objective::SaturatingSum sum;
  // The resource is charged for the busy time of this step only, while the job terms use the
  // absolute completion time. Neither index is checked, so r and j must be valid.
  sum.add(scheduling_objective::weighted(problem.resources[r].completionWeight, schedulingTimeToDouble(busy)));
  scheduling_objective::addJobTerms(sum, problem.jobs[j], completion);
  return sum.value();
}

double schedulingDiagramValue(const SchedulingProblem& problem, const std::vector<std::int64_t>& jobEnds,
                              const std::vector<std::int64_t>& resourceCompletions) {
  if (problem.isMakespan) {
    // With no jobs this start value survives and is returned as the negative saturated cost.
    std::int64_t largest = kIntMinusInfinity;
    for (std::size_t j = 0; j < problem.jobs.size(); ++j) {
      // The maximum would silently drop an undefined end, as it is the smallest value, so it has
      // to be caught before the comparison.
      if (jobEnds.at(j) == kIntUndefined) return kSchedulingSaturatedCost;
      largest = std::max(largest, jobEnds[j]);
    }
    return saturateSchedulingCost(schedulingTimeToDouble(largest));
  }
  scheduling_objective::SaturatingSum sum;
  for (std::size_t j = 0; j < problem.jobs.size(); ++j) {
    scheduling_objective::addJobTerms(sum, problem.jobs[j], jobEnds.at(j));
  }
  for (std::size_t r = 0; r < problem.resources.size(); ++r) {
    const double weight = problem.resources[r].completionWeight;
    // The completion time is looked up only for weighted resources; for those, a vector that is
    // too short makes at() throw.
    if (weight != 0.0) sum.add(scheduling_objective::weighted(weight, schedulingTimeToDouble(resourceCompletions.at(r))));
  }
  return sum.value();
}

void SchedulingProblem::clearObjective() {
  // Resets everything recognition accumulates. objectiveStop is left alone, so the variable at
  // which the last attempt stopped can still be read after a failure.
  for (SchedulingJob& job : jobs) {
    job.endWeight = 0.0;
    job.lateWeight = 0.0;
    job.lateDueDate = 0;
    job.tardinessWeight = 0.0;
    job.tardinessDueDate = 0;
  }
  for (SchedulingResource& resource : resources) resource.completionWeight = 0.0;
  objectiveIndex = 0;
  objectiveScale = 1.0;
  objectiveOffset = 0.0;
  isMakespan = false;
  resourceTermsOnly = false;
  allJobsWeighted = false;
}

bool SchedulingProblem::recogniseObjective() {
  const SObjective* objective = model->objective;
  if (objective == nullptr) return false;
  for (std::size_t i = 0; i < objective->terms.size(); ++i) {
    if (objective->directions[i] != 0) continue;  // maximised
    // A refused term may already have added weights before it was refused; they must not leak into
    // the next candidate.
    clearObjective();
    double scale = 1.0;
    double offset = 0.0;
    SVar* inner = unwrapAffineView(objective->terms[i], scale, offset);
    // A negative scale would turn minimising the term into maximising the inner variable, and a
    // zero scale leaves nothing to minimise. The negated form also rejects NaN.
    if (!(scale > 0.0)) continue;
    // The inner variable is the default stopping point; recogniseTerms replaces it with the
    // precise operand it refuses.
    objectiveStop = inner;
    bool recognised = false;
    if (SIntegerVar* y = asIntegerVar(inner)) {
      recognised = recogniseIntegerObjective(y);
    } else if (SFloatVar* y = asFloatVar(inner)) {
      recognised = recogniseFloatObjective(y);
    }
    if (!recognised) {
      if (auto* os = trace(TraceChannel::Scheduling, 4)) {
        *os << "Column elimination: objective term " << i << " not recognised, stopped at "
            << (objectiveStop != nullptr ? objectiveStop->print(true) : std::string("an empty term")) << std::endl;
      }
      continue;
    }
    objectiveIndex = static_cast<std::uint32_t>(i);
    objectiveScale = scale;
    // On the right, objectiveOffset still holds the constants found inside the sum. The term is
    // scale x (W + constants) + offset: scale 2, offset 1 and an inner constant 3 give 2 x 3 + 1 =
    // 7.
    objectiveOffset = scale * objectiveOffset + offset;
    return true;
  }
  clearObjective();
  return false;
}

bool SchedulingProblem::recogniseIntegerObjective(SIntegerVar* variable) {
  if (variable == nullptr) return false;
  std::vector<SVar*> operands;
  // A sum is looked for first; otherwise the variable must be readable as a maximum. The flag
  // passed on selects which operand shapes recogniseTerms accepts.
  if (SIntegerSetSumExpr* sum = asIntegerSetSumExpr(variable->definingExpression())) {
    operands.assign(sum->members.begin(), sum->members.end());
    return recogniseTerms(operands, true);
  }
  if (integerMaxOperands(variable, operands)) return recogniseTerms(operands, false);
  return false;
}

bool SchedulingProblem::recogniseFloatObjective(SFloatVar* variable) {
  if (variable == nullptr) return false;
  std::vector<SVar*> operands;
  if (SFloatSetSumExpr* sum = asFloatSetSumExpr(variable->definingExpression())) {
    operands.assign(sum->members.begin(), sum->members.end());
    return recogniseTerms(operands, true);
  }
  if (floatMaxOperands(variable, operands)) return recogniseTerms(operands, false);
  return false;
}

bool SchedulingProblem::recogniseTerms(const std::vector<SVar*>& operands, bool sumForm) {
  std::vector<bool> inMakespan(jobs.size(), false);
  // Records the operand to blame and returns false in one step. Weights already added stay in the
  // records until recogniseObjective clears them.
  const auto refuse = [this](SVar* t) {
    objectiveStop = t;
    return false;
  };
  for (SVar* t : operands) {
    double constant = 0.0;
    if (constantValue(t, constant)) {
      // A constant cannot be split off a maximum: max(5, end) is not max(end) shifted by anything.
      // In a sum it just moves the offset.
      if (!sumForm) return refuse(t);
      objectiveOffset += constant;
      continue;
    }
    double c = 1.0;
    SVar* z = t;
    if (SIntegerVarProxyPosCstTimes* p = asIntegerVarProxyPosCstTimes(t)) {
      // In a maximum every end must count with factor 1, since a single scale for the whole term
      // could not express different factors.
      if (!sumForm) return refuse(t);
      c = static_cast<double>(p->constant());
      z = p->underlying();
    } else if (SFloatVarProxyPosCstTimes* p = asFloatVarProxyPosCstTimes(t)) {
      c = p->constant();
      if (SFloatVarProxyCastInteger* cast = asFloatVarProxyCastInteger(p->underlying())) {
        if (!sumForm) return refuse(t);
        z = cast->underlying();
      }
    } else if (SFloatVarProxyCastInteger* cast = asFloatVarProxyCastInteger(t)) {
      if (!sumForm) return refuse(t);
      z = cast->underlying();
    }

    SIntervalVar* interval = nullptr;
    if (completionInterval(z, interval)) {
      // Only the key interval of a job stands for its completion here; the end of another interval
      // is refused.
      auto job = jobOfKeyInterval.find(interval);
      if (job == jobOfKeyInterval.end()) return refuse(t);
      if (sumForm) {
        // Repeated ends of one job add up in a sum, whereas in a maximum a repeat changes nothing
        // and a mark is enough.
        jobs[job->second].endWeight += c;
      } else {
        inMakespan[job->second] = true;
      }
      continue;
    }
    if (!sumForm) return refuse(t);

    std::int64_t d = 0;
    if (lateIndicator(z, interval, d)) {
      auto job = jobOfKeyInterval.find(interval);
      if (job == jobOfKeyInterval.end()) return refuse(t);
      SchedulingJob& record = jobs[job->second];
      // A job record holds one late due date. 3 [end > 10] + 2 [end > 10] merge into weight 5, but
      // a further [end > 12] on the same job is refused. The tardiness terms below follow the same
      // rule with their own due date.
      if (record.lateWeight != 0.0 && record.lateDueDate != d) return refuse(t);
      record.lateWeight += c;
      record.lateDueDate = d;
      continue;
    }
    if (asIntegerVar(z) != nullptr && tardinessTerm(z, interval, d)) {
      auto job = jobOfKeyInterval.find(interval);
      if (job == jobOfKeyInterval.end()) return refuse(t);
      SchedulingJob& record = jobs[job->second];
      if (record.tardinessWeight != 0.0 && record.tardinessDueDate != d) return refuse(t);
      record.tardinessWeight += c;
      record.tardinessDueDate = d;
      continue;
    }
    std::vector<SVar*> ends;
    if (asIntegerVar(z) != nullptr && integerMaxOperands(z, ends)) {
      // The value resources.size() means that no resource has been fixed yet. The first member
      // sets it and every later member must lie on the same one; an empty maximum leaves it unset
      // and is refused below.
      std::size_t r = resources.size();
      std::vector<bool> seen(jobs.size(), false);
      std::size_t distinct = 0;
      for (SVar* e : ends) {
        SIntervalVar* member = nullptr;
        if (!completionInterval(e, member)) return refuse(t);
        auto job = jobOfInterval.find(member);
        auto resource = resourceOfInterval.find(member);
        if (job == jobOfInterval.end() || resource == resourceOfInterval.end()) return refuse(t);
        if (r == resources.size()) r = resource->second;
        if (resource->second != r) return refuse(t);
        if (!seen[job->second]) {
          seen[job->second] = true;
          ++distinct;
        }
      }
      // The maximum is the resource's completion time only if it covers all its intervals.
      // Distinct jobs are counted, so a repeated end cannot stand in for a missing one: ends {a,
      // a, b} on a resource of three intervals count 2 and are refused.
      if (r == resources.size() || distinct != resources[r].intervals.size()) return refuse(t);
      resources[r].completionWeight += c;
      continue;
    }
    return refuse(t);
  }

  if (sumForm) {
    // Both flags come from the final weights, after duplicates have been merged. With no jobs both
    // are true.
    allJobsWeighted = std::all_of(jobs.begin(), jobs.end(), [](const SchedulingJob& j) { return j.endWeight != 0.0; });
    resourceTermsOnly = std::none_of(jobs.begin(), jobs.end(), [](const SchedulingJob& j) {
      return j.endWeight > 0.0 || j.lateWeight > 0.0 || j.tardinessWeight > 0.0;
    });
    return true;
  }
  return closeMakespan(inMakespan);
}

bool SchedulingProblem::closeMakespan(const std::vector<bool>& inMakespan) {
  // A job that must end no later than a covered one cannot raise the maximum, so it counts as
  // covered too. With a chain 0, 1, 2, a maximum over the end of job 2 alone covers all three.
  std::vector<bool> covered = inMakespan;
  std::vector<std::uint32_t> worklist;
  for (std::size_t j = 0; j < covered.size(); ++j) {
    if (covered[j]) worklist.push_back(static_cast<std::uint32_t>(j));
  }
  while (!worklist.empty()) {
    const std::uint32_t b = worklist.back();
    worklist.pop_back();
    for (const std::uint32_t a : endPredecessors[b]) {
      // Marking a job before it is pushed puts it on the worklist at most once, so the loop ends
      // even if the relation has cycles.
      if (covered[a]) continue;
      covered[a] = true;
      worklist.push_back(a);
    }
  }
  if (!std::all_of(covered.begin(), covered.end(), [](bool x) { return x; })) return false;
  // With weight 1 the busy times charged along one resource add up to its completion time:
  // completions at 4 and then 9 cost 4 + 5 = 9. The job weights are still zero from
  // clearObjective.
  for (SchedulingResource& resource : resources) resource.completionWeight = 1.0;
  isMakespan = true;
  return true;
}

}  // namespace vorlan::scheduling
