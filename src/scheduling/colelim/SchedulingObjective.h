// What the scheduling decision diagram minimises, and its arc costs.
//
// SchedulingProblem::recogniseObjective (SchedulingObjective.cpp) takes the
// first minimised term of the model's lexicographic objective that it can
// express over the problem's jobs and resources, through positive scalings
// and offsets:
// - sum form: a sum of constants, weighted job ends (end(I), or start(I)
//   when I has length 0), late indicators [end(I) > d], tardiness terms
//   max(0, end(I) - d) (or end(I) - d when never negative) and resource
//   completion times (the largest end over every member of one resource);
// - makespan form: a maximum of job ends that, through end-to-start
//   precedences, covers every job.
// The term then equals objectiveScale x W + objectiveOffset, W being what
// the diagram minimises (SchedulingDDProblem.h).
//
// Arc costs are weights times times. They are computed in double and
// saturate at +/- kSchedulingSaturatedCost: a time at an infinity, an
// undefined time or a product beyond the limit gives the saturated cost, so
// that no overflow ever wraps a cost around and the flow solvers never see
// an infinite or NaN cost. A diagram value at or beyond the limit is not a
// bound (SchedulingProblem::objectiveBound answers nothing for it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "scheduling/colelim/SchedulingDDProblem.h"

namespace vorlan {
class SVar;
}

namespace vorlan::scheduling {

// 2^53: the doubles below it hold every integer exactly.
inline constexpr double kSchedulingSaturatedCost = 9007199254740992.0;

// Walks a variable through its scaling, offset and negation views (integer
// k.y, y + k, k - y; float k.y, y + k, -y, an integer seen as a float): each
// view (b, a) maps (scale, offset) to (scale x b, b x offset + a), applied
// innermost first. Answers the first variable that is none of these.
SVar* unwrapAffineView(SVar* variable, double& scale, double& offset);

// An engine time as a double: the smallest 64-bit value (undefined) is NaN,
// the next one minus infinity, the largest plus infinity.
double schedulingTimeToDouble(std::int64_t time) noexcept;

// A cost clamped to [-kSchedulingSaturatedCost, kSchedulingSaturatedCost];
// NaN becomes +kSchedulingSaturatedCost.
double saturateSchedulingCost(double cost) noexcept;
// At or beyond the limit in magnitude, or NaN.
bool isSaturatedSchedulingCost(double cost) noexcept;

// The cost of running job j last so far on resource r, completing at
// completion, the resource busy for busy since its previous completion:
//   busy x completionWeight(r) + completion x endWeight(j)
//   + [completion > lateDueDate(j)] x lateWeight(j)
//   + max(0, completion - tardinessDueDate(j)) x tardinessWeight(j),
// each term (zero weights give 0 whatever the time) and the sum saturated.
double schedulingJobCost(const SchedulingProblem& problem, std::size_t r, std::size_t j, std::int64_t completion,
                         std::int64_t busy) noexcept;

// The diagram value W of a schedule given by the end of every job's key
// interval and the completion time of every resource (the largest member
// end there; any value on resources of weight 0): the sum form's weighted
// terms, or the largest job end in the makespan form. Saturated like the
// arc costs.
double schedulingDiagramValue(const SchedulingProblem& problem, const std::vector<std::int64_t>& jobEnds,
                              const std::vector<std::int64_t>& resourceCompletions);

}  // namespace vorlan::scheduling
