// Objective recognition for column elimination: the forms accepted, the
// weights and due dates they give, the term chosen, the scale and offset,
// the refusals; and the saturating arc costs.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "scheduling/colelim/SchedulingDDProblem.h"
#include "scheduling/colelim/SchedulingObjective.h"
#include "scheduling/colelim/SchedulingProblemFixtures.h"
#include "scheduling/constraints/networks/SPrecNetNodes.h"
#include "scheduling/engine/variables/SFloatVar.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"

namespace vorlan::scheduling::colelim_objective_test {

// Three present jobs a, b, c on one machine (lengths 2, 3, 4) and a fourth,
// d, alone on a second machine.
struct Jobs {
  // Slot i of intervals and of ends belongs to the same job, in the order a, b, c, d. The tests
  // use that position as the job index, so reordering the lengths would shift every expected
  // weight.
  Jobs() {
    for (std::int64_t len : {2, 3, 4, 1}) {
      SIntervalVar* x = colelim_test::fixedTask(model, 0, len, 100);
      intervals.push_back(x);
      ends.push_back(model.createIntervalEnd(x));
    }
    colelim_test::addNoOverlap(model, {intervals[0], intervals[1], intervals[2]});
    // Job d gets a no-overlap of its own so that the problem has a second resource. The expected
    // completionWeights rely on this order: entry 0 is the machine of a, b and c, entry 1 that of
    // d.
    colelim_test::addNoOverlap(model, {intervals[3]});
  }
  SIntegerVar* end(int i) { return ends[static_cast<std::size_t>(i)]; }
  SIntegerVar* times(int i, std::int64_t w) { return model.createTimesConstant(end(i), w); }
  SIntegerVar* sum(const std::vector<SIntegerVar*>& terms) { return colelim_test::sumOf(model, terms); }
  // Calls accumulate: a second call adds a second term after the first instead of replacing it.
  // The cases that expect index 1 depend on that.
  void minimise(SVar* term) { model.objective->addTerm(0, term); }

  SModel model;
  std::vector<SIntervalVar*> intervals;
  std::vector<SIntegerVar*> ends;
};

// The defaults describe a recognised objective taken from the first term with an identity mapping
// and no weights, so a case sets only what differs. When recognised is false, the remaining fields
// are not compared.
struct Expected {
  bool recognised = true;
  // Position, in the order terms were added to the model's objective, of the term the detection
  // chose. It is 1 when an earlier term had to be passed over.
  std::uint32_t index = 0;
  double scale = 1.0;
  double offset = 0.0;
  bool makespan = false;
  // True for a weighted resource completion time without other job terms. The makespan cases
  // expect false here although their weights also sit on the resources alone.
  bool resourceTermsOnly = false;
  // True when each of the four jobs has a nonzero end weight. Weights on tardiness, lateness or
  // resource completion do not count towards it.
  bool allWeighted = false;
  std::vector<double> endWeights = {0, 0, 0, 0};
  std::vector<double> completionWeights = {0, 0};
  // Extra checks on the problem (late and tardiness records).
  std::function<void(const SchedulingProblem&)> more;
};

// A row of the table. The build function receives a freshly made Jobs, so variables and terms
// created by one case cannot affect another.
struct Case {
  std::string name;
  std::function<void(Jobs&)> build;
  Expected expected;
};

// Each case lives in its own block with its own Expected, which is copied into the vector on
// push_back. Changes made to e after the push would be lost.
std::vector<Case> cases() {
  std::vector<Case> all;
  {
    Expected e;
    e.allWeighted = true;
    e.endWeights = {1, 2, 3, 1};
    all.push_back({"weighted completion of every job",
                   [](Jobs& j) { j.minimise(j.sum({j.end(0), j.times(1, 2), j.times(2, 3), j.end(3)})); }, e});
  }
  {
    Expected e;
    // Job c is absent from the sum, so its weight stays 0 and allWeighted stays false, yet the
    // objective is still accepted.
    e.endWeights = {1, 2, 0, 1};
    all.push_back({"one job left out", [](Jobs& j) { j.minimise(j.sum({j.end(0), j.times(1, 2), j.end(3)})); }, e});
  }
  {
    Expected e;
    e.makespan = true;
    e.completionWeights = {1, 1};
    all.push_back({"makespan over every job", [](Jobs& j) { j.minimise(j.model.createMaxPresent(j.ends)); }, e});
  }
  {
    Expected e;
    e.makespan = true;
    // A maximum over the ends of every job equals the maximum over the two resources' completion
    // times, so the weight goes to the resources and the end weights stay 0.
    e.completionWeights = {1, 1};
    all.push_back({"makespan over a subset reached by end precedences",
                   [](Jobs& j) {
                     // The arcs chain a before b before c, so the end of c is never earlier than
                     // those of a and b. The maximum over c and d therefore equals the one over
                     // the four jobs.
                     j.model.addPrecedenceArc(j.intervals[0]->endNode, 0, j.intervals[1]->startNode, false);
                     j.model.addPrecedenceArc(j.intervals[1]->endNode, 2, j.intervals[2]->startNode, false);
                     j.minimise(j.model.createMaxPresent({j.end(2), j.end(3)}));
                   },
                   e});
  }
  {
    Expected e;
    e.recognised = false;
    // Without the arcs the maximum over c and d is not the makespan: in the order c, a, b, job c
    // ends at 4 while b ends at 9.
    all.push_back({"makespan over a subset without precedences",
                   [](Jobs& j) { j.minimise(j.model.createMaxPresent({j.end(2), j.end(3)})); }, e});
  }
  {
    Expected e;
    e.recognised = false;
    all.push_back({"a constant in a maximum",
                   [](Jobs& j) {
                     // The ends of the four jobs are all present, so the constant operand alone
                     // causes the refusal.
                     j.minimise(j.model.createMaxPresent(
                         {j.end(0), j.end(1), j.end(2), j.end(3), j.model.getIntegerConstant(5)}));
                   },
                   e});
  }
  {
    Expected e;
    e.recognised = false;
    // Doubling the end of a inside the maximum breaks the equality with the makespan: with ends 6,
    // 9, 4 and 1 the maximum is 12 instead of 9.
    all.push_back({"a scaled end in a maximum",
                   [](Jobs& j) { j.minimise(j.model.createMaxPresent({j.times(0, 2), j.end(1), j.end(2), j.end(3)})); },
                   e});
  }
  {
    Expected e;
    e.endWeights = {0, 1, 0, 0};
    // For an end that is never negative, end + 5 equals max(0, end - (-5)): an end at 2 gives 7
    // both ways. The term is stored as a tardiness, hence the end weight 0 for a.
    e.more = [](const SchedulingProblem& p) {
      EXPECT_EQ(p.jobs[0].tardinessWeight, 1.0);
      EXPECT_EQ(p.jobs[0].tardinessDueDate, -5);
    };
    all.push_back({"an end plus a constant is a tardiness",
                   [](Jobs& j) { j.minimise(j.sum({j.model.createPlusConstant(j.end(0), 5), j.end(1)})); }, e});
  }
  {
    Expected e;
    e.more = [](const SchedulingProblem& p) {
      EXPECT_EQ(p.jobs[0].tardinessWeight, 3.0);
      EXPECT_EQ(p.jobs[0].tardinessDueDate, 6);
      EXPECT_EQ(p.jobs[1].tardinessWeight, 1.0);
      EXPECT_EQ(p.jobs[1].tardinessDueDate, 4);
    };
    all.push_back({"weighted tardiness",
                   [](Jobs& j) {
                     // max(end - 6, 0) is the tardiness against due date 6. With weight 3, an end
                     // at 8 costs 3 x 2 = 6.
                     SIntegerVar* t0 = j.model.createMaxConstant(j.model.createPlusConstant(j.end(0), -6), 0);
                     SIntegerVar* t1 = j.model.createMaxConstant(j.model.createPlusConstant(j.end(1), -4), 0);
                     j.minimise(j.sum({j.model.createTimesConstant(t0, 3), t1}));
                   },
                   e});
  }
  {
    Expected e;
    e.more = [](const SchedulingProblem& p) {
      EXPECT_EQ(p.jobs[2].lateWeight, 5.0);
      EXPECT_EQ(p.jobs[2].lateDueDate, 7);
    };
    all.push_back({"two late terms with one due date add up",
                   [](Jobs& j) {
                     // Times are integers, so end >= 8 means end > 7 and the due date is 7. The
                     // two terms share that date and their weights merge into 2 + 3 = 5.
                     SIntegerVar* late = j.model.createGreaterOrEqualConstant(j.end(2), 8);
                     SIntegerVar* again = j.model.createGreaterOrEqualConstant(j.end(2), 8);
                     j.minimise(j.sum({j.model.createTimesConstant(late, 2), j.model.createTimesConstant(again, 3)}));
                   },
                   e});
  }
  {
    Expected e;
    e.recognised = false;
    all.push_back({"two late terms with different due dates",
                   [](Jobs& j) {
                     // These thresholds mean due dates 7 and 8. A job has one lateDueDate, which
                     // cannot represent both, so the objective is refused instead of keeping one
                     // of them.
                     j.minimise(j.sum({j.model.createGreaterOrEqualConstant(j.end(2), 8),
                                       j.model.createGreaterOrEqualConstant(j.end(2), 9)}));
                   },
                   e});
  }
  {
    Expected e;
    e.resourceTermsOnly = true;
    e.completionWeights = {4, 0};
    all.push_back({"a resource completion time",
                   [](Jobs& j) {
                     // The operands are exactly the jobs of the first machine, so the maximum is
                     // that machine's completion time and takes weight 4. The constant 7 depends
                     // on no job and moves to the offset.
                     SIntegerVar* c = j.model.createMaxPresent({j.end(0), j.end(1), j.end(2)});
                     j.minimise(j.sum({j.model.createTimesConstant(c, 4), j.model.getIntegerConstant(7)}));
                   },
                   e});
    // The Expected was already copied by the push, so the offset has to be set on the stored case.
    all.back().expected.offset = 7;
  }
  {
    Expected e;
    e.recognised = false;
    all.push_back({"a maximum missing a member of the resource",
                   [](Jobs& j) {
                     // Job c shares the machine but is missing from the maximum. In the order a,
                     // b, c the maximum is 5 while the machine completes at 9, so it is no
                     // resource completion time.
                     SIntegerVar* c = j.model.createMaxPresent({j.end(0), j.end(1)});
                     j.minimise(j.sum({c, j.end(3)}));
                   },
                   e});
  }
  {
    Expected e;
    e.index = 1;
    e.allWeighted = true;
    e.endWeights = {1, 1, 1, 1};
    all.push_back({"a maximised term first",
                   [](Jobs& j) {
                     // Both terms hold the same sum, so the optimisation direction alone explains
                     // why the first is passed over and index 1 is expected.
                     j.model.objective->addTerm(1, j.sum(j.ends));
                     j.minimise(j.sum(j.ends));
                   },
                   e});
  }
  {
    Expected e;
    e.scale = 2.0;
    // The term is 2 (W + 10) + 3, so the inner constant is multiplied by the outer scale before it
    // joins the offset: 3 + 20 = 23.
    e.offset = 3.0 + 2.0 * 10.0;
    e.allWeighted = true;
    e.endWeights = {1, 1, 1, 1};
    all.push_back({"an affine term 2 y + 3 over a sum with a constant",
                   [](Jobs& j) {
                     std::vector<SIntegerVar*> terms = j.ends;
                     terms.push_back(j.model.getIntegerConstant(10));
                     j.minimise(j.model.createPlusConstant(j.model.createTimesConstant(j.sum(terms), 2), 3));
                   },
                   e});
  }
  {
    Expected e;
    // The factor stands outside the sum, so it becomes the objective scale and the end weights
    // stay 1. In the next case the factors stand inside the sum and become end weights.
    e.scale = 2.5;
    e.allWeighted = true;
    e.endWeights = {1, 1, 1, 1};
    all.push_back({"a float view of a sum",
                   [](Jobs& j) {
                     j.minimise(j.model.createFloatPosTimesView(j.model.createIntegerToFloat(j.sum(j.ends)), 2.5));
                   },
                   e});
  }
  {
    Expected e;
    e.offset = 4.5;
    e.allWeighted = true;
    e.endWeights = {2.5, 1.5, 1, 1};
    all.push_back({"a float sum of weighted ends and a constant",
                   [](Jobs& j) {
                     SModel& m = j.model;
                     j.minimise(m.createFloatSum(std::vector<SFloatVar*>{m.createFloatPosTimesView(m.createIntegerToFloat(j.end(0)), 2.5),
                                                  m.createFloatPosTimesView(m.createIntegerToFloat(j.end(1)), 1.5),
                                                  m.createIntegerToFloat(j.end(2)), m.createIntegerToFloat(j.end(3)),
                                                  m.getFloatConstant(4.5)}));
                   },
                   e});
  }
  {
    Expected e;
    e.scale = 2.0;
    e.offset = 1.0;
    // The weights are those inside the sum; the outer factor 2 is not folded into them. With a
    // ending at 2 and c at 6, W is 7 and the term is 2 x 7 + 1 = 15.
    e.endWeights = {0.5, 0, 1, 0};
    all.push_back({"an affine view of a float sum without a constant",
                   [](Jobs& j) {
                     SModel& m = j.model;
                     SFloatVar* y = m.createFloatSum(std::vector<SFloatVar*>{m.createFloatPosTimesView(m.createIntegerToFloat(j.end(0)), 0.5),
                                                      m.createIntegerToFloat(j.end(2))});
                     j.minimise(m.createFloatPlusConstant(m.createFloatPosTimesView(y, 2.0), 1.0));
                   },
                   e});
  }
  {
    // Cast operands would make the maximum read an integer through a float:
    // the maximum form takes no cast.
    Expected e;
    e.recognised = false;
    all.push_back({"a float maximum of cast ends",
                   [](Jobs& j) {
                     SModel& m = j.model;
                     std::vector<SFloatVar*> ends;
                     for (int i = 0; i < 4; ++i) ends.push_back(m.createIntegerToFloat(j.end(i)));
                     j.minimise(m.createFloatMaxPresent(ends));
                   },
                   e});
  }
  {
    Expected e;
    // A product of two ends is not linear in either one, so no pair of per-job weights can express
    // it.
    e.recognised = false;
    all.push_back({"a float sum with a product of ends",
                   [](Jobs& j) {
                     SModel& m = j.model;
                     j.minimise(m.createFloatSum(std::vector<SFloatVar*>{m.createIntegerToFloat(j.end(0)),
                                                  m.createIntegerToFloat(m.createTimes(j.end(1), j.end(2)))}));
                   },
                   e});
  }
  {
    Expected e;
    e.recognised = false;
    // Minimising the negated sum would reward later ends. Detection refuses it, although
    // unwrapAffineView can itself produce a negative scale.
    all.push_back({"a negated sum", [](Jobs& j) { j.minimise(j.model.createFloatMinusView(j.model.createIntegerToFloat(j.sum(j.ends)))); },
                   e});
  }
  {
    Expected e;
    e.index = 1;
    // The weight 5 that the failed first term places on a and b must not remain: only d carries a
    // weight once the second term is accepted.
    e.endWeights = {0, 0, 0, 7};
    all.push_back({"weights come from the term recognised alone",
                   [](Jobs& j) {
                     // The first term weighs a and b, then fails on a product.
                     SIntegerVar* product = j.model.createTimes(j.end(0), j.end(1));
                     j.minimise(j.sum({j.times(0, 5), j.times(1, 5), product}));
                     j.minimise(j.sum({j.times(3, 7), j.model.getIntegerConstant(0)}));
                   },
                   e});
  }
  return all;
}

TEST(SchedulingObjectiveTest, RecognitionTable) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    Jobs jobs;
    c.build(jobs);
    // Preset to kAccepted so that a refused case passes only if detect overwrites it with the
    // actual reason.
    SchedulingRefusal why = SchedulingRefusal::kAccepted;
    auto problem = SchedulingProblem::detect(jobs.model, UINT64_MAX, &why);
    const Expected& e = c.expected;
    if (!e.recognised) {
      EXPECT_EQ(problem, nullptr);
      EXPECT_EQ(why, SchedulingRefusal::kObjectiveNotRecognised);
      continue;
    }
    // A failed ASSERT returns from the test body, so the cases after it in the table are not run.
    ASSERT_NE(problem, nullptr) << describe(why);
    ASSERT_EQ(problem->nbJobs(), 4u);
    EXPECT_EQ(problem->objectiveIndex, e.index);
    EXPECT_DOUBLE_EQ(problem->objectiveScale, e.scale);
    EXPECT_DOUBLE_EQ(problem->objectiveOffset, e.offset);
    EXPECT_EQ(problem->isMakespan, e.makespan);
    EXPECT_EQ(problem->resourceTermsOnly, e.resourceTermsOnly);
    EXPECT_EQ(problem->allJobsWeighted, e.allWeighted);
    for (std::size_t i = 0; i < 4; ++i) {
      const std::uint32_t job = problem->jobOfKeyInterval.at(jobs.intervals[i]);
      // Checks that job numbers follow the creation order. The extra checks in the more functions
      // index the jobs directly and rely on it.
      EXPECT_EQ(job, i);
      EXPECT_DOUBLE_EQ(problem->jobs[job].endWeight, e.endWeights[i]) << "job " << i;
    }
    for (std::size_t r = 0; r < 2; ++r) {
      EXPECT_DOUBLE_EQ(problem->resources[r].completionWeight, e.completionWeights[r]) << "resource " << r;
    }
    if (e.more) e.more(*problem);
  }
}

// The model's term is objectiveScale x W + objectiveOffset, W the diagram
// value of the schedule.
TEST(SchedulingObjectiveTest, DiagramValueMapsBackToTheTerm) {
  // Combines a weighted end, a tardiness, a late term, a resource completion time, a plain end and
  // a constant, so the mapping back is checked with each kind of cost present at once.
  Jobs j;
  SIntegerVar* t0 = j.model.createMaxConstant(j.model.createPlusConstant(j.end(0), -6), 0);
  SIntegerVar* late = j.model.createGreaterOrEqualConstant(j.end(2), 8);
  SIntegerVar* c = j.model.createMaxPresent({j.end(0), j.end(1), j.end(2)});
  SIntegerVar* y = j.sum({j.times(1, 2), j.model.createTimesConstant(t0, 3), j.model.createTimesConstant(late, 4),
                          c, j.end(3), j.model.getIntegerConstant(5)});
  j.minimise(j.model.createPlusConstant(j.model.createTimesConstant(y, 3), -1));
  auto problem = colelim_test::detectOrFail(j.model);
  ASSERT_NE(problem, nullptr);
  // Order c, a, b on the machine: ends 4, 6, 9; d ends at 1.
  const std::vector<std::int64_t> ends = {6, 9, 4, 1};
  // The second list gives each resource's completion time: b ends last on the shared machine at 9,
  // d at 1. Here W is 18 + 9 + 1 = 28, and with scale 3 and offset 3 x 5 - 1 = 14 the term is 98.
  const double w = schedulingDiagramValue(*problem, ends, {9, 1});
  const double y0 = 2 * 9 + 3 * 0 + 4 * 0 + 9 + 1 + 5;
  EXPECT_EQ(problem->objectiveBound(w), std::optional<double>(3 * y0 - 1));
  // a late by 2, c late: both terms count.
  const std::vector<std::int64_t> later = {8, 11, 9, 1};
  // The sum is 49, so the term must come back as 3 x 49 - 1 = 146.
  const double y1 = 2 * 11 + 3 * 2 + 4 * 1 + 11 + 1 + 5;
  EXPECT_EQ(problem->objectiveBound(schedulingDiagramValue(*problem, later, {11, 1})), std::optional<double>(3 * y1 - 1));
}

TEST(SchedulingObjectiveTest, CostsSaturateInsteadOfWrapping) {
  Jobs j;
  SIntegerVar* t0 = j.model.createMaxConstant(j.model.createPlusConstant(j.end(0), -6), 0);
  SIntegerVar* c = j.model.createMaxPresent({j.end(0), j.end(1), j.end(2)});
  // The weight 2^20 on b lets a finite completion of 2^40 reach 2^60, so saturation is tested on a
  // plain large product as well as on infinite times.
  j.minimise(j.sum({j.times(1, 1 << 20), j.model.createTimesConstant(t0, 3), c, j.end(3)}));
  auto problem = colelim_test::detectOrFail(j.model);
  ASSERT_NE(problem, nullptr);
  const double cap = kSchedulingSaturatedCost;
  constexpr std::int64_t kPlusInf = std::numeric_limits<std::int64_t>::max();
  // Minus infinity is the lowest value plus one, the exact negation of plus infinity. The lowest
  // value itself stands for an undefined time.
  constexpr std::int64_t kMinusInf = std::numeric_limits<std::int64_t>::min() + 1;
  constexpr std::int64_t kUndefined = std::numeric_limits<std::int64_t>::min();
  struct Row {
    std::size_t job;
    std::int64_t completion;
    std::int64_t busy;
    double cost;
  };
  // Each busy value is charged at completion weight 1 and added to the job's own cost. An
  // undefined time must saturate upwards even though it is numerically the smallest value;
  // treating it as a plain number would give a hugely negative cost.
  const Row rows[] = {
      {1, 10, 3, 10.0 * (1 << 20) + 3},        // end weight 2^20, completion weight 1
      {0, 10, 3, 3 * 4 + 3},                  // tardiness 3 x (10 - 6)
      {0, 5, 3, 3},                           // not tardy
      {1, std::int64_t{1} << 40, 0, cap},     // 2^60: beyond the limit
      {0, kPlusInf, 0, cap},                  // a time at plus infinity
      {1, kUndefined, 0, cap},                // an undefined time
      {0, 10, kPlusInf, cap},                 // an infinite busy time
      {3, kMinusInf, 5, -cap},                // end weight 1 at minus infinity
      {3, kMinusInf, kPlusInf, cap},          // plus wins over minus
      {2, kPlusInf, 0, 0.0},                  // no weight on c's end: nothing
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "job " << r.job << " completion " << r.completion << " busy " << r.busy);
    const double cost = schedulingJobCost(*problem, 0, r.job, r.completion, r.busy);
    // Exact comparison is sound because the finite costs are small integers, which a double
    // represents without rounding.
    EXPECT_EQ(cost, r.cost);
    // Saturation is judged by magnitude, so the negative cap counts as saturated too.
    EXPECT_EQ(isSaturatedSchedulingCost(cost), std::fabs(r.cost) >= cap);
  }
  // A sum holding a saturated cost is saturated and bounds nothing.
  const double w = schedulingDiagramValue(*problem, {kPlusInf, 1, 1, 1}, {kPlusInf, 1});
  EXPECT_TRUE(isSaturatedSchedulingCost(w));
  EXPECT_EQ(problem->objectiveBound(w), std::nullopt);
  // The total is what counts: cap - 1 + 5 is not below the cap and gives no bound, while the large
  // but ordinary 1e15 still does.
  EXPECT_EQ(problem->objectiveBound(cap - 1 + 5.0), std::nullopt);
  EXPECT_TRUE(problem->objectiveBound(1e15).has_value());
}

TEST(SchedulingObjectiveTest, UnwrapComposesInnermostFirst) {
  SModel model;
  SIntegerVar* x = model.createIntegerVar(false, 0, 100);
  // 3 (5 - (x + 2)) + 1 = -3 x + 10
  SVar* v = model.createPlusConstant(model.createTimesConstant(model.createConstantMinus(model.createPlusConstant(x, 2), 5), 3), 1);
  // Scale and offset start as the identity mapping; the call updates them in place while it peels
  // the views off.
  double scale = 1.0;
  double offset = 0.0;
  // Peeling from the outside, + 1 gives offset 1, x 3 gives scale 3, 5 - u gives scale -3 and
  // offset 16, and x + 2 brings the offset to 16 - 6 = 10. At x = 4 both forms give -2.
  EXPECT_EQ(unwrapAffineView(v, scale, offset), x);
  EXPECT_DOUBLE_EQ(scale, -3.0);
  EXPECT_DOUBLE_EQ(offset, 10.0);
}

}  // namespace vorlan::scheduling::colelim_objective_test
