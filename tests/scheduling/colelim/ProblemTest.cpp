// Detection of the disjunctive scheduling problem: resources, jobs,
// precedences, the size limits, the refusals and the reproducible
// numbering.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "scheduling/colelim/SchedulingDDProblem.h"
#include "scheduling/colelim/SchedulingObjective.h"
#include "scheduling/constraints/intervals/SAlternativeCt.h"
#include "scheduling/constraints/networks/SPrecNetNodes.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/colelim/SchedulingProblemFixtures.h"

namespace vorlan::scheduling::colelim_problem_test {

// The sum of the ends of the intervals, minimised.
void minimiseEnds(SModel& model, const std::vector<SIntervalVar*>& intervals) {
  // Each interval contributes the end variable made for it, and the whole sum enters the objective
  // as one term. The tests rely on detection tracing these ends back to jobs, so they pass only
  // intervals expected to be jobs, except where a refusal is wanted.
  std::vector<SIntegerVar*> ends;
  for (SIntervalVar* x : intervals) ends.push_back(model.createIntervalEnd(x));
  model.objective->addTerm(0, colelim_test::sumOf(model, ends));
}

// n present intervals spread over machines of at most perMachine intervals.
std::vector<SIntervalVar*> machines(SModel& model, std::size_t n, std::size_t perMachine) {
  std::vector<SIntervalVar*> all;
  for (std::size_t i = 0; i < n; ++i) all.push_back(colelim_test::fixedTask(model, 0, 1, 1000000));
  // Consecutive intervals form one machine each, and the last machine takes what is left: n =
  // 10001 with perMachine = 100 gives 101 machines, the last holding one interval. perMachine must
  // be at least 1, since with 0 the loop would not advance.
  for (std::size_t first = 0; first < n; first += perMachine) {
    // Without the clamp the last slice would run past the end of the vector whenever n is not a
    // multiple of perMachine.
    const std::size_t last = std::min(n, first + perMachine);
    colelim_test::addNoOverlap(model, std::vector<SIntervalVar*>(all.begin() + static_cast<std::ptrdiff_t>(first),
                                                   all.begin() + static_cast<std::ptrdiff_t>(last)));
  }
  return all;
}


// Checks the interval limit from both sides. The branch compares n with kMaxIntervals rather than
// with a literal, so a changed limit sends 10000 into the refusal branch and the test fails until
// its sizes are adapted.
TEST(SchedulingProblemTest, AcceptsTenThousandIntervalsAndRefusesOneMore) {
  for (const std::size_t n : {std::size_t{10000}, std::size_t{10001}}) {
    SCOPED_TRACE(n);
    SModel model;
    std::vector<SIntervalVar*> all = machines(model, n, 100);
    minimiseEnds(model, all);
    // Starts at kAccepted so that a null result that left the reason unwritten would fail the
    // kTooManyIntervals check below.
    SchedulingRefusal why = SchedulingRefusal::kAccepted;
    // The largest possible arc budget keeps the estimate from being a ground for refusal, so only
    // the number of intervals decides.
    auto problem = SchedulingProblem::detect(model, UINT64_MAX, &why);
    if (n == SchedulingProblem::kMaxIntervals) {
      ASSERT_NE(problem, nullptr) << describe(why);
      EXPECT_EQ(problem->nbJobs(), n);
      EXPECT_EQ(problem->nbResources(), 100u);
    } else {
      EXPECT_EQ(problem, nullptr);
      EXPECT_EQ(why, SchedulingRefusal::kTooManyIntervals);
    }
  }
}

// Here b is present and lies under two separate sequences, which is refused. The next two tests
// are the counterparts: an absent interval may be shared, and so may an interval of constraints
// that use the same list.
TEST(SchedulingProblemTest, IntervalUnderTwoSequencesIsRefused) {
  SModel model;
  SIntervalVar* a = colelim_test::fixedTask(model, 0, 2, 100);
  SIntervalVar* b = colelim_test::fixedTask(model, 0, 2, 100);
  SIntervalVar* c = colelim_test::fixedTask(model, 0, 2, 100);
  colelim_test::addNoOverlap(model, {a, b});
  colelim_test::addNoOverlap(model, {b, c});
  minimiseEnds(model, {a, b, c});
  EXPECT_EQ(colelim_test::refusalOf(model), SchedulingRefusal::kSharedInterval);
}

TEST(SchedulingProblemTest, IntervalSharedAsAbsentIsNoConflict) {
  SModel model;
  SIntervalVar* a = colelim_test::fixedTask(model, 0, 2, 100);
  SIntervalVar* b = colelim_test::fixedTask(model, 0, 2, 100);
  SIntervalVar* c = colelim_test::fixedTask(model, 0, 2, 100);
  SIntervalVar* gone = colelim_test::optionalTask(model, 2, 100);
  // The interval is made absent before detection and the result is asserted, because an interval
  // left optional would test another situation. Once absent it neither links the two resources nor
  // counts as a job, which leaves three jobs.
  ASSERT_TRUE(gone->setAbsent());
  colelim_test::addNoOverlap(model, {a, gone});
  colelim_test::addNoOverlap(model, {b, c, gone});
  minimiseEnds(model, {a, b, c});
  auto problem = colelim_test::detectOrFail(model);
  ASSERT_NE(problem, nullptr);
  EXPECT_EQ(problem->nbResources(), 2u);
  EXPECT_EQ(problem->nbJobs(), 3u);
}

TEST(SchedulingProblemTest, ConstraintsSharingTheSequenceFormOneResource) {
  SModel model;
  SIntervalVar* a = colelim_test::fixedTask(model, 0, 2, 100);
  SIntervalVar* b = colelim_test::fixedTask(model, 0, 2, 100);
  SIntervalVar* c = colelim_test::fixedTask(model, 0, 2, 100);
  // Passing one list to both constraints is what merges them. It also makes b, named by both, no
  // shared interval, unlike in IntervalUnderTwoSequencesIsRefused.
  SListVar* list = model.createListVar(2);
  colelim_test::addNoOverlap(model, {a, b}, list);
  // Only the first constraint's intervals are examined: c is on no resource
  // and is no job.
  colelim_test::addNoOverlap(model, {b, c}, list);
  // The end of c is left out on purpose: c is no job, and an objective naming the end of an
  // interval that is no job is not recognised.
  minimiseEnds(model, {a, b});
  auto problem = colelim_test::detectOrFail(model);
  ASSERT_NE(problem, nullptr);
  ASSERT_EQ(problem->nbResources(), 1u);
  EXPECT_EQ(problem->nbJobs(), 2u);
  EXPECT_EQ(problem->jobOfInterval.count(c), 0u);
  // The resource keeps the constraint posted first, in line with its jobs being read from that
  // constraint alone.
  EXPECT_EQ(problem->resources[0].constraint, model.disjoints[0]);
}

// An alternative becomes one job only if every member lies on a resource and no two members lie on
// the same one. Breaking either condition gives the same refusal, kPartialAlternative, while an
// alternative entirely off the resources is passed over.
TEST(SchedulingProblemTest, AlternativesBecomeJobsOrAreRefused) {
  enum class Shape { kAllOnResources, kOneMemberOffResources, kTwoOnOneResource, kNoneOnResources };
  struct Case {
    Shape shape;
    SchedulingRefusal expected;
  };
  const Case cases[] = {
      {Shape::kAllOnResources, SchedulingRefusal::kAccepted},
      {Shape::kOneMemberOffResources, SchedulingRefusal::kPartialAlternative},
      {Shape::kTwoOnOneResource, SchedulingRefusal::kPartialAlternative},
      {Shape::kNoneOnResources, SchedulingRefusal::kAccepted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.shape));
    SModel model;
    SIntervalVar* master = colelim_test::fixedTask(model, 0, 3, 100);
    SIntervalVar* m0 = colelim_test::optionalTask(model, 3, 100);
    SIntervalVar* m1 = colelim_test::optionalTask(model, 3, 100);
    SIntervalVar* other0 = colelim_test::fixedTask(model, 0, 1, 100);
    SIntervalVar* other1 = colelim_test::fixedTask(model, 0, 1, 100);
    model.postAlternative(master, {m0, m1});
    switch (c.shape) {
      case Shape::kAllOnResources:
        colelim_test::addNoOverlap(model, {m0, other0});
        colelim_test::addNoOverlap(model, {m1, other1});
        break;
      case Shape::kOneMemberOffResources:
        colelim_test::addNoOverlap(model, {m0, other0});
        // m1 is on no resource here. other1 still gets a resource of its own, so that it stays a
        // job and the objective naming its end gives no second ground for refusal.
        colelim_test::addNoOverlap(model, {other1});
        break;
      case Shape::kTwoOnOneResource:
        // Both members are on resources, but on the same one, so the choice of member would not be
        // a choice of resource.
        colelim_test::addNoOverlap(model, {m0, m1, other0});
        colelim_test::addNoOverlap(model, {other1});
        break;
      case Shape::kNoneOnResources:
        colelim_test::addNoOverlap(model, {other0});
        colelim_test::addNoOverlap(model, {other1});
        break;
    }
    // The objective names the master and not its members: the master's end stands for the
    // alternative, whichever member is chosen.
    minimiseEnds(model, {master, other0, other1});
    if (c.shape == Shape::kNoneOnResources) {
      // The alternative is ignored: its master is no job, so the objective
      // (naming its end) is not recognised.
      SchedulingRefusal why = SchedulingRefusal::kAccepted;
      EXPECT_EQ(SchedulingProblem::detect(model, UINT64_MAX, &why), nullptr);
      EXPECT_EQ(why, SchedulingRefusal::kObjectiveNotRecognised);
      continue;
    }
    ASSERT_EQ(colelim_test::refusalOf(model), c.expected);
    // A refused shape has no problem to inspect, so only the accepted one goes on to the numbering
    // checks.
    if (c.expected != SchedulingRefusal::kAccepted) continue;
    auto problem = colelim_test::detectOrFail(model);
    ASSERT_NE(problem, nullptr);
    // The two members and their master count as one job, which makes three with other0 and other1.
    ASSERT_EQ(problem->nbJobs(), 3u);
    // The alternative comes first, then the single intervals by index.
    EXPECT_EQ(problem->jobs[0].keyInterval, master);
    EXPECT_EQ(problem->jobs[1].keyInterval, other0);
    EXPECT_EQ(problem->jobs[2].keyInterval, other1);
    EXPECT_EQ(problem->jobOfInterval.at(m0), 0u);
    EXPECT_EQ(problem->jobOfInterval.at(m1), 0u);
    ASSERT_EQ(problem->nbResources(), 2u);
    for (const SchedulingResource& r : problem->resources) {
      EXPECT_FALSE(r.mandatoryJobs.test(0));  // two members: optional on each
      EXPECT_FALSE(r.excludedJobs.test(0));
      // The one mandatory job is the single interval posted on that resource: other0 on resource
      // 0, other1 on resource 1.
      EXPECT_EQ(r.nbMandatory, 1);
    }
    // Job 2 is other1, which lies only on resource 1, so it is excluded from resource 0; job 1,
    // other0, is excluded from resource 1 in the same way.
    EXPECT_TRUE(problem->resources[0].excludedJobs.test(2));
    EXPECT_TRUE(problem->resources[1].excludedJobs.test(1));
    // member takes a job number and gives the interval that stands for the job on this resource,
    // so job 0 answers with a different member on each.
    EXPECT_EQ(problem->resources[0].member(0), m0);
    EXPECT_EQ(problem->resources[1].member(0), m1);
  }
}

// A master lying on a resource is its alternative's key, not a job of
// its own.
TEST(SchedulingProblemTest, MasterOnAResourceStaysTheAlternativesKey) {
  SModel model;
  SIntervalVar* master = colelim_test::fixedTask(model, 0, 3, 100);
  SIntervalVar* m0 = colelim_test::optionalTask(model, 3, 100);
  SIntervalVar* m1 = colelim_test::optionalTask(model, 3, 100);
  SIntervalVar* other = colelim_test::fixedTask(model, 0, 1, 100);
  model.postAlternative(master, {m0, m1});
  colelim_test::addNoOverlap(model, {m0});
  colelim_test::addNoOverlap(model, {m1});
  colelim_test::addNoOverlap(model, {master, other});
  minimiseEnds(model, {master, other});
  auto problem = colelim_test::detectOrFail(model);
  ASSERT_NE(problem, nullptr);
  ASSERT_EQ(problem->nbJobs(), 2u);
  EXPECT_EQ(problem->jobOfKeyInterval.at(master), 0u);
  EXPECT_EQ(problem->jobs[0].keyInterval, master);
  EXPECT_EQ(problem->jobs[1].keyInterval, other);
  // The master was posted on the third resource but is dropped from its intervals, which leaves
  // other alone there.
  EXPECT_EQ(problem->resources[2].intervals, std::vector<SIntervalVar*>{other});
}

// Every member has a resource to itself, so neither alternative is partial and the membership of
// shared in both is the only ground for refusal.
TEST(SchedulingProblemTest, MemberOfTwoAlternativesIsRefused) {
  SModel model;
  SIntervalVar* first = colelim_test::fixedTask(model, 0, 3, 100);
  SIntervalVar* second = colelim_test::fixedTask(model, 0, 3, 100);
  SIntervalVar* shared = colelim_test::optionalTask(model, 3, 100);
  SIntervalVar* m1 = colelim_test::optionalTask(model, 3, 100);
  SIntervalVar* m2 = colelim_test::optionalTask(model, 3, 100);
  model.postAlternative(first, {shared, m1});
  model.postAlternative(second, {shared, m2});
  colelim_test::addNoOverlap(model, {shared});
  colelim_test::addNoOverlap(model, {m1});
  colelim_test::addNoOverlap(model, {m2});
  minimiseEnds(model, {first, second});
  EXPECT_EQ(colelim_test::refusalOf(model), SchedulingRefusal::kSharedMember);
}

TEST(SchedulingProblemTest, OptionalIntervalOutsideAlternativesIsNoJob) {
  SModel model;
  SIntervalVar* a = colelim_test::fixedTask(model, 0, 2, 100);
  SIntervalVar* b = colelim_test::fixedTask(model, 0, 2, 100);
  SIntervalVar* maybe = colelim_test::optionalTask(model, 2, 100);
  colelim_test::addNoOverlap(model, {a, maybe, b});
  minimiseEnds(model, {a, b});
  auto problem = colelim_test::detectOrFail(model);
  ASSERT_NE(problem, nullptr);
  ASSERT_EQ(problem->nbJobs(), 2u);
  const SchedulingResource& r = problem->resources[0];
  EXPECT_EQ(r.nbMandatory, 2);
  EXPECT_TRUE(r.mandatoryJobs.test(0) && r.mandatoryJobs.test(1));
  EXPECT_EQ(problem->jobOfInterval.count(maybe), 0u);
  // Positions in the constraint's list: a at 0, b at 2.
  EXPECT_EQ(r.positionOfLocal, (std::vector<std::int32_t>{0, 2}));
  // Position 1 belongs to maybe, which is no job, yet its entry is 0, the same value as for job 0.
  // The entry alone therefore does not tell whether a position has a job.
  EXPECT_EQ(r.jobOfPosition, (std::vector<std::int32_t>{0, 0, 1}));
  EXPECT_EQ(problem->positionOfJob(0, 1), 2u);
}

TEST(SchedulingProblemTest, ArcEstimateAgainstTheBudget) {
  struct Case {
    std::size_t n;
    std::uint64_t estimate;
  };
  // The estimates for one machine of n jobs follow n * ((n - 1)^2 + 2) + 2. For n = 3 that is 3 *
  // (4 + 2) + 2 = 20, and for n = 5 it is 92.
  const Case cases[] = {{1, 4}, {2, 8}, {3, 20}, {5, 5 * (16 + 2) + 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    SModel model;
    std::vector<SIntervalVar*> all = machines(model, c.n, c.n);
    minimiseEnds(model, all);
    // The budget is inclusive: a budget equal to the estimate is accepted, and one arc less is
    // refused as kTooLarge.
    auto problem = SchedulingProblem::detect(model, c.estimate);
    ASSERT_NE(problem, nullptr);
    EXPECT_EQ(problem->estimatedArcs(), c.estimate);
    EXPECT_EQ(colelim_test::refusalOf(model, c.estimate - 1), SchedulingRefusal::kTooLarge);
  }
}

TEST(SchedulingProblemTest, RefusalsWithoutObjectiveResourceOrJob) {
  {
    SModel model;
    colelim_test::addNoOverlap(model, {colelim_test::fixedTask(model, 0, 1, 10), colelim_test::fixedTask(model, 0, 1, 10)});
    EXPECT_EQ(colelim_test::refusalOf(model), SchedulingRefusal::kNoObjective);
  }
  {
    SModel model;
    SIntervalVar* a = colelim_test::fixedTask(model, 0, 1, 10);
    SIntervalVar* b = colelim_test::fixedTask(model, 0, 1, 10);
    // Without a resource there is no job either, so this case also fixes which reason is reported
    // first.
    minimiseEnds(model, {a, b});
    EXPECT_EQ(colelim_test::refusalOf(model), SchedulingRefusal::kNoResource);
  }
  {
    SModel model;
    SIntervalVar* a = colelim_test::optionalTask(model, 1, 10);
    SIntervalVar* b = colelim_test::optionalTask(model, 1, 10);
    colelim_test::addNoOverlap(model, {a, b});
    // The objective names intervals that are on no resource and hence no jobs. The refusal is
    // still kNoJob, so the lack of jobs is reported ahead of an objective that is not recognised.
    minimiseEnds(model, {colelim_test::fixedTask(model, 0, 1, 10), colelim_test::fixedTask(model, 0, 1, 10)});
    EXPECT_EQ(colelim_test::refusalOf(model), SchedulingRefusal::kNoJob);
  }
}

TEST(SchedulingProblemTest, PrecedencesBetweenJobs) {
  struct Case {
    bool fromEnd;
    bool toEnd;
    std::int64_t delay;
    bool predecessor;
    bool endPredecessor;
  };
  // With a and b on one machine, start(a) <= end(b) still allows b first: b may end at 5 and a
  // start at 5. A delay of 1 rules that out, so a must come first. endPredecessor is expected only
  // for arcs that leave the end of a.
  const Case cases[] = {
      {true, false, 3, true, true},     // end(a) + 3 <= start(b)
      {false, false, 3, true, false},   // start(a) + 3 <= start(b)
      {false, true, 0, false, false},   // start(a) <= end(b): ignored
      {false, true, 1, true, false},    // start(a) + 1 <= end(b)
      {true, true, 0, true, true},      // end(a) <= end(b)
      {true, false, -1, false, false},  // a negative delay is ignored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fromEnd << c.toEnd << " " << c.delay);
    SModel model;
    // Variable lengths: the model rewrites an arc from a start over a fixed
    // length into one from the end.
    SIntervalVar* a = model.createIntervalVar(false, 0, 100, 0, 104, 2, 4);
    SIntervalVar* b = model.createIntervalVar(false, 0, 100, 0, 104, 2, 4);
    SIntervalVar* other = colelim_test::fixedTask(model, 0, 2, 100);
    colelim_test::addNoOverlap(model, {a, b, other});
    // The cast gives both branches of the conditional the common type SPrecNetNode*.
    SPrecNetNode* from = c.fromEnd ? static_cast<SPrecNetNode*>(a->endNode) : a->startNode;
    SPrecNetNode* to = c.toEnd ? static_cast<SPrecNetNode*>(b->endNode) : b->startNode;
    model.addPrecedenceArc(from, c.delay, to, false);
    minimiseEnds(model, {a, b, other});
    auto problem = colelim_test::detectOrFail(model);
    ASSERT_NE(problem, nullptr);
    const std::uint32_t ja = problem->jobOfKeyInterval.at(a);
    const std::uint32_t jb = problem->jobOfKeyInterval.at(b);
    EXPECT_EQ(problem->jobs[jb].predecessors.test(ja), c.predecessor);
    // The relation is kept on both sides, as a predecessor of b and as a successor of a, and the
    // two must agree.
    EXPECT_EQ(problem->jobs[ja].successors.test(jb), c.predecessor);
    EXPECT_EQ(problem->jobs[ja].predecessors.none(), true);
    const std::vector<std::uint32_t>& ends = problem->endPredecessors[jb];
    // The emptiness test comes first because front() on an empty vector is undefined.
    EXPECT_EQ(!ends.empty() && ends.front() == ja, c.endPredecessor);
    EXPECT_LE(ends.size(), 1u);
  }
}

TEST(SchedulingProblemTest, SetupTimesFollowTheMatrixPositions) {
  SModel model;
  SIntervalVar* a = colelim_test::fixedTask(model, 0, 2, 100);
  SIntervalVar* b = colelim_test::fixedTask(model, 0, 2, 100);
  SIntervalVar* maybe = colelim_test::optionalTask(model, 2, 100);
  SIntervalVar* c = colelim_test::fixedTask(model, 0, 2, 100);
  // The off-diagonal entries are all different, so a lookup at a wrong row or column shows in the
  // value.
  auto* matrix = model.create<SConstantMatrix>(
      std::vector<std::vector<std::int64_t>>{{0, 1, 2, 3}, {4, 0, 5, 6}, {7, 8, 0, 9}, {10, 11, 12, 0}});
  // List positions: c 0, maybe 1, a 2, b 3; jobs by index: a 0, b 1, c 2.
  colelim_test::addNoOverlap(model, {c, maybe, a, b}, nullptr, matrix);
  SIntervalVar* d = colelim_test::fixedTask(model, 0, 2, 100);
  SIntervalVar* e = colelim_test::fixedTask(model, 0, 2, 100);
  colelim_test::addNoOverlap(model, {d, e});
  minimiseEnds(model, {a, b, c, d, e});
  auto problem = colelim_test::detectOrFail(model);
  ASSERT_NE(problem, nullptr);
  ASSERT_EQ(problem->nbResources(), 2u);
  const std::uint32_t ja = problem->jobOfKeyInterval.at(a);
  const std::uint32_t jb = problem->jobOfKeyInterval.at(b);
  const std::uint32_t jc = problem->jobOfKeyInterval.at(c);
  // Row and column are list positions, not job numbers: a is at 2 and b at 3, which gives 9,
  // whereas job numbers 0 and 1 would give 1. The optional interval keeps its row and column
  // although it is no job.
  EXPECT_EQ(problem->setupTime(0, ja, jb), 9);
  EXPECT_EQ(problem->setupTime(0, jb, ja), 12);
  EXPECT_EQ(problem->setupTime(0, jc, ja), 2);
  EXPECT_EQ(problem->setupTime(0, jb, jc), 10);
  // No matrix: no setup.
  EXPECT_EQ(problem->setupTime(1, problem->jobOfKeyInterval.at(d), problem->jobOfKeyInterval.at(e)), 0);
}

// The numbering depends only on the objects' indices: building the same
// model twice, or posting its constraints in another order, gives the same
// resources and jobs.
TEST(SchedulingProblemTest, NumberingIsReproducible) {
  struct Numbering {
    std::vector<std::uint32_t> jobKeys;       // interval index per job
    std::vector<std::uint32_t> resourceLists;  // list index per resource
    std::vector<std::vector<std::uint32_t>> members;
    // The defaulted comparison covers all three vectors, so two numberings are equal only if jobs,
    // resources and members match in order.
    bool operator==(const Numbering&) const = default;
  };
  auto build = [](bool reversed) {
    SModel model;
    std::vector<SIntervalVar*> xs;
    for (int i = 0; i < 12; ++i) xs.push_back(colelim_test::fixedTask(model, 0, 1 + i % 3, 100));
    std::vector<SListVar*> lists;
    // The lists are created before any constraint is posted, so their indices are the same in both
    // builds and only the posting order differs.
    for (int r = 0; r < 3; ++r) lists.push_back(model.createListVar(4));
    std::vector<std::vector<SIntervalVar*>> groups(3);
    // As 7 leaves remainder 1 when divided by 3, this is the group i % 3: interval 4 goes to group
    // 1. Each group gets four intervals.
    for (int i = 0; i < 12; ++i) groups[static_cast<std::size_t>((i * 7) % 3)].push_back(xs[static_cast<std::size_t>(i)]);
    for (int k = 0; k < 3; ++k) {
      const int r = reversed ? 2 - k : k;
      std::vector<SIntervalVar*> g = groups[static_cast<std::size_t>(r)];
      // The order inside each constraint is reversed as well, so the members' order cannot come
      // from the order in which they were posted.
      if (reversed) std::reverse(g.begin(), g.end());
      colelim_test::addNoOverlap(model, g, lists[static_cast<std::size_t>(r)]);
    }
    minimiseEnds(model, xs);
    auto problem = SchedulingProblem::detect(model, UINT64_MAX);
    Numbering n;
    if (problem == nullptr) return n;
    for (const SchedulingJob& j : problem->jobs) n.jobKeys.push_back(j.keyInterval->id);
    for (const SchedulingResource& r : problem->resources) {
      n.resourceLists.push_back(r.sequence()->id);
      std::vector<std::uint32_t> ids;
      for (const SIntervalVar* x : r.intervals) ids.push_back(x->id);
      n.members.push_back(ids);
    }
    return n;
  };
  const Numbering first = build(false);
  // A failed detection returns an empty numbering, and empty numberings would compare equal.
  // Asserting twelve jobs first keeps the comparisons below meaningful.
  ASSERT_EQ(first.jobKeys.size(), 12u);
  EXPECT_TRUE(std::is_sorted(first.jobKeys.begin(), first.jobKeys.end()));
  EXPECT_TRUE(std::is_sorted(first.resourceLists.begin(), first.resourceLists.end()));
  for (const auto& m : first.members) EXPECT_TRUE(std::is_sorted(m.begin(), m.end()));
  EXPECT_EQ(build(false), first);
  EXPECT_EQ(build(true), first);
}

// A value counts as a bound only while its magnitude is below the saturation cost. The threshold
// itself, its negative and infinity all give no bound.
TEST(SchedulingProblemTest, SaturatedValueIsNoBound) {
  SModel model;
  SIntervalVar* a = colelim_test::fixedTask(model, 0, 2, 100);
  SIntervalVar* b = colelim_test::fixedTask(model, 0, 2, 100);
  colelim_test::addNoOverlap(model, {a, b});
  minimiseEnds(model, {a, b});
  auto problem = colelim_test::detectOrFail(model);
  ASSERT_NE(problem, nullptr);
  EXPECT_EQ(problem->objectiveBound(12.0), std::optional<double>(12.0));
  EXPECT_EQ(problem->objectiveBound(kSchedulingSaturatedCost), std::nullopt);
  EXPECT_EQ(problem->objectiveBound(kSchedulingSaturatedCost + 5.0), std::nullopt);
  EXPECT_EQ(problem->objectiveBound(-kSchedulingSaturatedCost), std::nullopt);
  EXPECT_EQ(problem->objectiveBound(std::numeric_limits<double>::infinity()), std::nullopt);
  // NaN needs its own case because every ordered comparison with it is false, so a plain test
  // against the threshold could let it through.
  EXPECT_EQ(problem->objectiveBound(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
}

}  // namespace vorlan::scheduling::colelim_problem_test
