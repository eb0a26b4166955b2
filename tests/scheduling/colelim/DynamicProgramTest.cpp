// The scheduling dynamic program: its states and labels, expansion and flow
// rows, the node attributes, and the relaxed diagram it compiles to.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <random>
#include <sstream>
#include <vector>

#include "core/NumericHelpers.h"
#include "diagrams/DecisionDiagramCompiler.h"
#include "scheduling/colelim/SchedulingDDProblem.h"
#include "scheduling/colelim/SchedulingDynamicProgram.h"
#include "scheduling/colelim/SchedulingObjective.h"
#include "scheduling/colelim/SchedulingProblemFixtures.h"
#include "scheduling/colelim/SchedulingState.h"
#include "scheduling/constraints/SConstantMatrix.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan::scheduling::colelim_dynamic_program_test {

// Hash values computed independently from the 64-bit hash_combine over
// (type, nbJobs, lastJob, resource, bound or 0x12345678, bound or
// 0x12345678).
TEST(SchedulingStateTest, HashFollowsTheCombineOfTheFields) {
  struct Case {
    SchedulingState state;
    std::uint64_t hash;
  };
  // The odd state mixes a negative type, one engaged bound (40) and one empty bound, so a change
  // in how a negative field is widened to 64 bits, or in what stands in for an empty bound, shows
  // as a different hash.
  SchedulingState job{kSchedulingJobState, 3, 5, 1, std::nullopt, std::nullopt};
  SchedulingState odd{-1, 7, 0, 2, 40, std::nullopt};
  const Case cases[] = {
      {SchedulingState{}, 0x9f5946faf8b40c40ULL},
      {job, 0x7ad1f72daecc244bULL},
      {odd, 0xd676e425ee5446f5ULL},
  };
  for (const Case& c : cases) {
    std::ostringstream text;
    text << c.state;
    SCOPED_TRACE(text.str());
    // These are exact values, so reordering the fields in the hash, or adding one, fails here even
    // if equal states still hash alike.
    EXPECT_EQ(static_cast<std::uint64_t>(SchedulingStateHash{}(c.state)), c.hash);
  }
}

TEST(SchedulingStateTest, EqualityComparesEngagementAndValues) {
  const SchedulingState a{kSchedulingJobState, 2, 4, 1, std::nullopt, std::nullopt};
  SchedulingState b = a;
  EXPECT_TRUE(SchedulingStateEqual{}(a, b));
  // An engaged bound equal to the empty bound's hash constant hashes like
  // the empty bound but is another state.
  b.optionalA = 0x12345678;
  // The two states collide by construction, so a hash table keyed by states depends on
  // SchedulingStateEqual to keep them apart; comparing hashes alone would merge a bounded state
  // with an unbounded one.
  EXPECT_EQ(SchedulingStateHash{}(a), SchedulingStateHash{}(b));
  EXPECT_FALSE(SchedulingStateEqual{}(a, b));
  // With both bounds engaged the comparison has to go on to the values: the copy is equal, and
  // changing 0x12345678 to 0x12345679 makes it differ.
  SchedulingState c = b;
  EXPECT_TRUE(SchedulingStateEqual{}(b, c));
  c.optionalA = 0x12345679;
  EXPECT_FALSE(SchedulingStateEqual{}(b, c));
  SchedulingState d = a;
  d.lastJob = 5;
  EXPECT_FALSE(SchedulingStateEqual{}(a, d));
}

TEST(SchedulingStateTest, LabelPacksTypeLowAndIndexHigh) {
  const SchedulingLabel label{kSchedulingJobLabel, 9};
  // The type fills the low 32 bits and the index the high 32, so job 9 packs to 9 * 2^32 + 2. The
  // literal 2 pins the numeric value of kSchedulingJobLabel: renumbering the label types changes
  // packed values and fails here.
  EXPECT_EQ(label.pack(), (std::uint64_t{9} << 32) | 2u);
  EXPECT_EQ(SchedulingLabel::unpack(label.pack()), label);
  // A negative index sets the top bit of the packed word. Unpacking has to read the high half back
  // as a signed 32-bit number, or -3 would return as a large positive index.
  const SchedulingLabel negative{kSchedulingOpenLabel, -3};
  EXPECT_EQ(SchedulingLabel::unpack(negative.pack()), negative);
}


// --- expansion and flow rows ------------------------------------------------

// The labels leaving a state.
std::vector<SchedulingLabel> labelsOf(SchedulingDynamicProgram& program, const SchedulingState& state) {
  // Labels are kept in the order the program reports them, so the tests that compare these vectors
  // check the order of expansion as well as its content.
  std::vector<SchedulingLabel> labels;
  program.forEachLabel(state, [&labels](SchedulingLabel label) { labels.push_back(label); }, 0);
  return labels;
}

SchedulingLabel job(int j) { return SchedulingLabel{kSchedulingJobLabel, j}; }
SchedulingLabel open(int r) { return SchedulingLabel{kSchedulingOpenLabel, r}; }
// The close and terminal labels carry index 0 whatever the machine; the machine is known from the
// state the arc leaves, not from the label.
constexpr SchedulingLabel kClose{kSchedulingCloseLabel, 0};
constexpr SchedulingLabel kTerminal{kSchedulingTerminalLabel, 0};

// lastJob is 0 here although no job has run. The state type, not that field, separates an opened
// machine from one whose last job is job 0.
SchedulingState opened(int r) { return SchedulingState{kSchedulingOpenedState, 0, 0, r, std::nullopt, std::nullopt}; }
// The arguments are resource, number of jobs so far, last job, while the state itself lists count
// and last job before the resource. Both refinement bounds start empty.
SchedulingState appended(int r, int k, int last) {
  return SchedulingState{kSchedulingJobState, k, last, r, std::nullopt, std::nullopt};
}

// An alternative (job 0, length 3) has one member on machines 2 and 3;
// machine 0 holds jobs 1 to 3 (fixed, lengths 2, 3, 4); machine 1 only
// optional intervals of no job.
struct ThreeMachines {
  ThreeMachines() {
    // The lengths 2, 3 and 4 belong to jobs 1, 2 and 3: the alternative's master is created later
    // but is job 0, so fixed[i] is job i + 1. The worked times in the node attribute tests rest on
    // these lengths.
    for (int i = 0; i < 3; ++i) fixed.push_back(colelim_test::fixedTask(model, 0, 2 + i, 100));
    SIntervalVar* master = colelim_test::fixedTask(model, 0, 3, 100);
    SIntervalVar* m2 = colelim_test::optionalTask(model, 3, 100);
    SIntervalVar* m3 = colelim_test::optionalTask(model, 3, 100);
    model.postAlternative(master, {m2, m3});
    // The order of these four calls matters, because the tests address the machines by number: the
    // fixed tasks are resource 0, the two unrelated optional intervals resource 1, and the members
    // of the alternative resources 2 and 3.
    colelim_test::addNoOverlap(model, fixed);
    colelim_test::addNoOverlap(model, {colelim_test::optionalTask(model, 1, 100), colelim_test::optionalTask(model, 1, 100)});
    colelim_test::addNoOverlap(model, {m2});
    colelim_test::addNoOverlap(model, {m3});
    std::vector<SIntegerVar*> ends;
    for (SIntervalVar* x : fixed) ends.push_back(model.createIntervalEnd(x));
    // The objective reads the end of the master, not the ends of its members, so the alternative
    // counts as one job wherever it runs.
    ends.push_back(model.createIntervalEnd(master));
    model.objective->addTerm(0, colelim_test::sumOf(model, ends));
    problem = colelim_test::detectOrFail(model);
    // A gtest ASSERT cannot be used in a constructor, since it returns a value. On failure the
    // program pointer therefore stays null, and each test over this fixture asserts that it is set
    // before going on.
    if (problem == nullptr) return;
    context = SchedulingContext{&model, problem.get()};
    program = std::make_unique<SchedulingDynamicProgram>(*problem, context);
    member3 = m3;
  }

  // The context stores the address of model, so an instance has to stay where it was built.
  // Members are destroyed in reverse order: the program goes before the context and the problem it
  // was built from, and the model goes last.
  SModel model;
  std::vector<SIntervalVar*> fixed;
  SIntervalVar* member3 = nullptr;
  std::unique_ptr<SchedulingProblem> problem;
  SchedulingContext context;
  std::unique_ptr<SchedulingDynamicProgram> program;
};

TEST(SchedulingDynamicProgramTest, ExpansionFollowsMembersAndMandatoryJobs) {
  ThreeMachines m;
  ASSERT_NE(m.program, nullptr);
  SchedulingDynamicProgram& p = *m.program;
  // The cases below hard-code resource and job numbers. Checking the sizes first makes a change in
  // detection stop the test here instead of giving a row of puzzling label mismatches.
  ASSERT_EQ(m.problem->nbResources(), 4u);
  ASSERT_EQ(m.problem->nbJobs(), 4u);
  ASSERT_EQ(m.problem->resources[0].nbMandatory, 3);
  ASSERT_EQ(m.problem->resources[1].intervals.size(), 0u);
  using Labels = std::vector<SchedulingLabel>;
  struct Case {
    const char* name;
    SchedulingState state;
    Labels labels;
  };
  // A job state records only how many jobs ran and which was last. After two jobs ending with job
  // 3 the program therefore offers both 1 and 2, although one of them has already run: the
  // expansion is a relaxation, and repeats are left to the node attributes. Job labels come in
  // increasing order, with the close label after them.
  const Case cases[] = {
      {"root opens every resource", p.rootState(), {open(0), open(1), open(2), open(3)}},
      // Jobs 1 to 3 are mandatory on machine 0: no close before all three.
      {"opened machine 0", opened(0), {job(1), job(2), job(3)}},
      {"after one job", appended(0, 1, 1), {job(2), job(3)}},
      {"after two jobs", appended(0, 2, 3), {job(1), job(2)}},
      {"full machine 0", appended(0, 3, 1), {kClose}},
      // No member interval: no job label, and the close label (no job is
      // mandatory there).
      {"opened machine 1", opened(1), {kClose}},
      // Job 0 may run on machine 2 or 3: optional, closing at once allowed.
      {"opened machine 2", opened(2), {job(0), kClose}},
      {"job 0 on machine 2", appended(2, 1, 0), {kClose}},
      {"closed", SchedulingState{kSchedulingClosedState, 0, 0, 2, std::nullopt, std::nullopt}, {kTerminal}},
      {"terminal", SchedulingState{kSchedulingTerminalState, 0, 0, 0, std::nullopt, std::nullopt}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(labelsOf(p, c.state), c.labels);
  }
  // A member fixed absent is not appended.
  ASSERT_TRUE(m.member3->setAbsent());
  // The program was built before the member was fixed absent, so this passes only if expansion
  // reads the interval's current status each time and keeps no copy from construction.
  EXPECT_EQ(labelsOf(p, opened(3)), Labels{kClose});
  // Machine 2 still offers the close label although the other member of the alternative is now
  // absent: expansion there does not treat job 0 as mandatory.
  EXPECT_EQ(labelsOf(p, opened(2)), (Labels{job(0), kClose}));
}

TEST(SchedulingDynamicProgramTest, TransitionsAndLayers) {
  ThreeMachines m;
  ASSERT_NE(m.program, nullptr);
  SchedulingDynamicProgram& p = *m.program;
  const SchedulingStateEqual equal;
  EXPECT_TRUE(equal(p.transition(p.rootState(), open(2)), opened(2)));
  // A transition does plain state arithmetic and does not ask whether the label is possible: job 3
  // has no member on machine 2, yet the result is count 1, last job 3. Filtering is the task of
  // forEachLabel and the admit tests.
  EXPECT_TRUE(equal(p.transition(opened(2), job(3)), appended(2, 1, 3)));
  EXPECT_TRUE(equal(p.transition(appended(0, 1, 2), job(0)), appended(0, 2, 0)));
  // Refinement bounds belong to one state and are not inherited. The successor of a bounded state
  // starts with both bounds empty, which would fail if transition copied the whole state and
  // changed only the count and last job.
  SchedulingState bounded = appended(0, 1, 2);
  bounded.optionalA = 4;
  bounded.optionalB = 9;
  const SchedulingState next = p.transition(bounded, job(0));
  EXPECT_FALSE(next.optionalA.has_value());
  EXPECT_FALSE(next.optionalB.has_value());
  // Closing clears the count and the last job, so all sequences of one machine meet in a single
  // closed state.
  EXPECT_TRUE(equal(p.transition(appended(0, 3, 1), kClose),
                    SchedulingState{kSchedulingClosedState, 0, 0, 0, std::nullopt, std::nullopt}));
  EXPECT_TRUE(p.isTerminal(p.transition(SchedulingState{kSchedulingClosedState, 0, 0, 1, std::nullopt, std::nullopt},
                                        kTerminal)));
  // The terminal label leads to the same all-zero terminal state from any state tried here, a job
  // state on machine 1 included. Keeping the resource in it would split the terminal into one node
  // per machine.
  EXPECT_TRUE(equal(p.transition(appended(1, 1, 1), kTerminal), SchedulingState{kSchedulingTerminalState, 0, 0, 0,
                                                                                 std::nullopt, std::nullopt}));
  // The longest path runs all four jobs on one machine: an open arc, 4 job arcs, a close arc and a
  // terminal arc, 7 in total.
  EXPECT_EQ(p.nbLayers(), 4u + 3u);
  // The program itself prices this job arc at 0 and gives it capacity 1. Real costs and zero
  // capacities come from a later evaluation over the compiled diagram, as in evaluate below.
  EXPECT_EQ(p.cost(opened(0), job(1), appended(0, 1, 1)), 0.0);
  EXPECT_EQ(p.arcCapacity(opened(0), job(1), appended(0, 1, 1)), 1);
}

TEST(SchedulingDynamicProgramTest, FlowRowsPerJobAndMakespanRowsPerResource) {
  // The same five jobs on two machines are used twice, with the sum of the ends and with their
  // maximum as objective. The second form is to be detected as a makespan and adds one row per
  // machine to the job rows.
  for (const bool makespan : {false, true}) {
    SCOPED_TRACE(makespan);
    SModel model;
    std::vector<SIntervalVar*> xs;
    std::vector<SIntegerVar*> ends;
    for (int i = 0; i < 5; ++i) {
      xs.push_back(colelim_test::fixedTask(model, 0, 1 + i, 100));
      ends.push_back(model.createIntervalEnd(xs.back()));
    }
    colelim_test::addNoOverlap(model, {xs[0], xs[1], xs[2]});
    colelim_test::addNoOverlap(model, {xs[3], xs[4]});
    model.objective->addTerm(0, makespan ? model.createMaxPresent(ends) : colelim_test::sumOf(model, ends));
    auto problem = colelim_test::detectOrFail(model);
    ASSERT_NE(problem, nullptr);
    ASSERT_EQ(problem->isMakespan, makespan);
    SchedulingContext context{&model, problem.get()};
    SchedulingDynamicProgram p(*problem, context);
    std::vector<std::unique_ptr<FlowConstraint<SchedulingState, SchedulingLabel>>> rows;
    // The callback takes ownership of each row and returns its index. These indices are the
    // numbers that arcConstraints reports later, so the rows have to be stored in the order in
    // which they arrive.
    const unsigned created = p.createConstraints([&rows](auto row) {
      rows.push_back(std::move(row));
      return static_cast<unsigned>(rows.size() - 1);
    });
    const std::size_t expected = makespan ? 5 + 2 : 5;
    ASSERT_EQ(created, expected);
    ASSERT_EQ(rows.size(), expected);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(i);
      const SchedulingState from = appended(0, 1, 0);
      // Job rows come first, in job order, and the makespan rows follow, so the row of machine r
      // has index 5 + r. Code that maps duals or arcs to rows depends on this layout.
      if (i < 5) {
        EXPECT_EQ(rows[i]->kind, FlowConstraintKind::Exactly);
        EXPECT_EQ(rows[i]->bound(), 1);
        // The coefficient of job 1's arc is 1 in each job row, not just in row 1. A row does not
        // test whether an arc belongs to it; that is decided by arcConstraints, which names the
        // rows of an arc.
        EXPECT_EQ(rows[i]->coefficient(from, 0, job(1), appended(0, 2, 1)), 1);
        EXPECT_EQ(rows[i]->initialMultiplier, 0.0);
      } else {
        EXPECT_EQ(rows[i]->kind, FlowConstraintKind::Makespan);
        EXPECT_EQ(rows[i]->bound(), 0);
        // A makespan row has coefficient 0 and bound 0, so unlike a job row it puts no count on
        // the flow through the arc.
        EXPECT_EQ(rows[i]->coefficient(from, 0, job(1), appended(0, 2, 1)), 0);
      }
    }
    auto rowsOf = [&p](const SchedulingState& from, SchedulingLabel label) {
      std::vector<unsigned> out;
      p.arcConstraints(from, label, p.transition(from, label), [&out](unsigned r) { out.push_back(r); });
      return out;
    };
    // Job and resource numbers are looked up, not assumed to follow creation order. If the last
    // interval is job 4 on resource 1, its arc lies in row 4 and, for the makespan, also in row 5
    // + 1 = 6.
    const std::uint32_t j4 = problem->jobOfKeyInterval.at(xs[4]);
    const std::uint32_t r4 = problem->resourceOfInterval.at(xs[4]);
    const std::vector<unsigned> jobRows =
        makespan ? std::vector<unsigned>{j4, 5 + r4} : std::vector<unsigned>{j4};
    EXPECT_EQ(rowsOf(opened(static_cast<int>(r4)), job(static_cast<int>(j4))), jobRows);
    // Open, close and terminal arcs lie in no row, with or without a makespan: only arcs that run
    // a job are counted.
    EXPECT_TRUE(rowsOf(p.rootState(), open(1)).empty());
    EXPECT_TRUE(rowsOf(appended(static_cast<int>(r4), 2, static_cast<int>(j4)), kClose).empty());
    EXPECT_TRUE(rowsOf(SchedulingState{kSchedulingClosedState, 0, 0, 1, std::nullopt, std::nullopt}, kTerminal).empty());
  }
}

// --- node attributes --------------------------------------------------------

TEST(SchedulingNodeInfoTest, InitialisationGivesTheMergeIdentities) {
  // With 33 jobs the bit sets need a second 32-bit block of which one bit is in use. Filling whole
  // words without clearing the other 31 bits would spoil count() and comparisons.
  SchedulingNodeInfo info(33);
  initNodeInfo(appended(0, 1, 0), info);
  ASSERT_EQ(info.allDown.num_blocks(), 2u);
  EXPECT_EQ(info.allDown.count(), 33u);
  std::vector<std::uint32_t> words(2);
  boost::to_block_range(info.allDown, words.begin());
  EXPECT_EQ(words[1], 1u);  // one bit in the second word, the others clear
  // Each start value is neutral for its merge. The all sets start full because paths are
  // intersected into them, the some sets start empty because they are united, the earliest end
  // starts at the maximum for a minimum, and the latest end at the minimum for a maximum.
  EXPECT_TRUE(info.allUp.all());
  EXPECT_TRUE(info.someDown.none());
  EXPECT_TRUE(info.someUp.none());
  EXPECT_EQ(info.earliestEnd, kSchedulingTimeMax);
  EXPECT_EQ(info.latestEnd, kSchedulingTimeMin);
  // The same object is initialised again, so nothing may survive from the job state. An opened
  // state is where a sequence begins: no job has run, and its times are open on both sides, the
  // reverse of the merge values above.
  initNodeInfo(opened(0), info);
  EXPECT_TRUE(info.allDown.none());
  EXPECT_TRUE(info.allUp.none());
  EXPECT_EQ(info.earliestEnd, kSchedulingTimeMin);
  EXPECT_EQ(info.latestEnd, kSchedulingTimeMax);
}

// Arc tests on hand-made attributes of machine 0 of ThreeMachines (jobs 1
// to 3 mandatory there, lengths 2, 3, 4).
TEST(SchedulingNodeInfoTest, ArcTests) {
  ThreeMachines m;
  ASSERT_NE(m.program, nullptr);
  SchedulingDynamicProgram& p = *m.program;
  // Builds attributes for a node by hand. The upward sets are left as constructed, and the times
  // say that the last job ends at 2 at the earliest and at 100 at the latest.
  auto info = [](std::vector<int> allDown, std::vector<int> someDown) {
    SchedulingNodeInfo i(4);
    for (int j : allDown) i.allDown.set(static_cast<std::size_t>(j));
    for (int j : someDown) i.someDown.set(static_cast<std::size_t>(j));
    i.earliestEnd = 2;
    i.latestEnd = 100;
    return i;
  };
  // admitDown.
  EXPECT_FALSE(p.admitDown(appended(0, 1, 1), info({1}, {1}), job(1)));       // already on every path
  EXPECT_TRUE(p.admitDown(appended(0, 1, 2), info({2}, {2}), job(1)));        // new
  EXPECT_TRUE(p.admitDown(appended(0, 1, 2), info({}, {1, 2}), job(1)));      // some path lacks it
  // Two jobs have run and just jobs 1 and 2 occur on the paths above, so a path without repeats
  // holds both and job 1 would be a repeat. In the case before, one job ran out of two seen, so
  // some path may still lack job 1.
  EXPECT_FALSE(p.admitDown(appended(0, 2, 2), info({}, {1, 2}), job(1)));     // two jobs out of two seen
  EXPECT_FALSE(p.admitDown(appended(0, 2, 2), info({2}, {1, 2}), kClose));    // job 3 mandatory, never seen
  // Job 2 alone is known to lie on every path, yet closing is admitted: it is enough that each
  // mandatory job occurs on some path, since a stricter test could cut off a valid sequence.
  EXPECT_TRUE(p.admitDown(appended(0, 3, 2), info({2}, {1, 2, 3}), kClose));
  EXPECT_TRUE(p.admitDown(opened(1), info({}, {}), kClose));                 // no mandatory job
  EXPECT_TRUE(p.admitDown(p.rootState(), info({}, {}), open(0)));
  // Job 1 must precede job 2: not appended once job 2 is on every path.
  m.problem->jobs[1].successors.set(2);
  // A precedence is held on both jobs, so both bits are set by hand. The change stays in the
  // problem for the rest of this test, so the admit cases below also run with job 1 before job 2.
  m.problem->jobs[2].predecessors.set(1);
  EXPECT_FALSE(p.admitDown(appended(0, 1, 2), info({2}, {2}), job(1)));
  // admit: below the target, job 3 on every path, ending by 7.
  SchedulingNodeInfo below(4);
  initNodeInfo(appended(0, 2, 2), below);
  // Initialisation leaves allUp full, which would make each job look already placed below. It is
  // emptied before the one wanted bit is set.
  below.allUp.reset();
  below.allUp.set(3);
  below.someUp.set(3);
  below.earliestEnd = 0;
  below.latestEnd = 7;
  // Job 1 is above every time and ends at 2 at the earliest; this is the start of the time
  // calculations that follow.
  const SchedulingNodeInfo above = info({1}, {1});
  // 1, then 2 ending at 2 + 3 = 5 <= 7, then 3.
  EXPECT_TRUE(p.admit(appended(0, 2, 2), below, job(2), 0, appended(0, 1, 1), above));
  // Released at 5: ends at 8 > 7.
  EXPECT_FALSE(p.admit(appended(0, 2, 2), below, job(2), 5, appended(0, 1, 1), above));
  // Job 3 below on every path: appending it here repeats it.
  EXPECT_FALSE(p.admit(appended(0, 2, 3), below, job(3), 0, appended(0, 1, 1), above));
  // Job 2's predecessor (job 1) below on every path.
  SchedulingNodeInfo predecessorBelow = below;
  predecessorBelow.allUp.set(1);
  EXPECT_FALSE(p.admit(appended(0, 2, 2), predecessorBelow, job(2), 0, appended(0, 1, 3), above));
  // Mandatory job 3 neither above nor below: refused, the close arc is not.
  SchedulingNodeInfo nothingBelow = below;
  // Both upward sets are cleared, because a mandatory job counts as missing when it is neither
  // possible below, nor possible above, nor on the arc itself. Here job 1 is above, job 2 is on
  // the arc, and job 3 is nowhere.
  nothingBelow.allUp.reset();
  nothingBelow.someUp.reset();
  EXPECT_FALSE(p.admit(appended(0, 2, 2), nothingBelow, job(2), 0, appended(0, 1, 1), above));
  EXPECT_TRUE(p.admit(appended(0, 2, 2), nothingBelow, kClose, 0, appended(0, 1, 1), above));
}

TEST(SchedulingNodeInfoTest, MergesHonourRefinementBounds) {
  ThreeMachines m;
  ASSERT_NE(m.program, nullptr);
  SchedulingDynamicProgram& p = *m.program;
  // Down: job 2 (length 3) after job 1 ending at 2 at the earliest.
  SchedulingNodeInfo u(4);
  initNodeInfo(appended(0, 1, 1), u);
  // The full set from initialisation is the neutral value for merging, not a description of a real
  // path, so it is replaced by the one job that has run.
  u.allDown.reset();
  u.allDown.set(1);
  u.someDown.set(1);
  u.earliestEnd = 2;
  SchedulingState v = appended(0, 2, 2);
  SchedulingNodeInfo V(4);
  initNodeInfo(v, V);
  // The first in-arc replaces the neutral values: the earliest end is min(max, 2 + 3) = 5, and the
  // jobs on every path are job 1 from above plus job 2 from the arc.
  p.propagateDown(appended(0, 1, 1), u, job(2), 0, v, V);
  EXPECT_EQ(V.earliestEnd, 5);
  EXPECT_EQ(V.allDown.count(), 2u);
  EXPECT_TRUE(V.someDown.test(1) && V.someDown.test(2));
  // A second in-arc from a path holding job 3: the intersection keeps only
  // job 2, the union grows, the earliest end stays the smaller.
  SchedulingNodeInfo u2 = u;
  u2.allDown.reset();
  u2.allDown.set(3);
  u2.someDown.reset();
  u2.someDown.set(3);
  u2.earliestEnd = 4;
  // This arc alone would give 4 + 3 = 7, so the minimum stays 5. The path sets {1, 2} and {2, 3}
  // meet in {2} and unite to {1, 2, 3}.
  p.propagateDown(appended(0, 1, 3), u2, job(2), 0, v, V);
  EXPECT_EQ(V.allDown.count(), 1u);
  EXPECT_TRUE(V.allDown.test(2));
  EXPECT_EQ(V.someDown.count(), 3u);
  EXPECT_EQ(V.earliestEnd, 5);
  // A lower bound from refinement lifts the earliest end.
  v.optionalA = 9;
  SchedulingNodeInfo W(4);
  initNodeInfo(v, W);
  // W is a fresh target, so it receives this arc alone: 2 + 3 = 5 is raised to the bound 9. The
  // bound is read from the target state, not from its attributes.
  p.propagateDown(appended(0, 1, 1), u, job(2), 0, v, W);
  EXPECT_EQ(W.earliestEnd, 9);
  // Up: su (last job 1) before v (job 2, latest end 10): su's latest end is
  // 10 - 3 = 7, then the deadline 6, then the upper bound 5.
  v.optionalA.reset();
  SchedulingState su = appended(0, 1, 1);
  SchedulingNodeInfo Vup(4);
  initNodeInfo(v, Vup);
  Vup.allUp.reset();
  Vup.allUp.set(2);
  Vup.someUp.set(2);
  Vup.latestEnd = 10;
  SchedulingNodeInfo U(4);
  initNodeInfo(su, U);
  // Passing the maximum time as deadline means that the source's last job has none, so the length
  // of job 2 alone decides: 10 - 3 = 7.
  p.propagateUp(v, Vup, job(2), kSchedulingTimeMax, su, U);
  EXPECT_EQ(U.latestEnd, 7);
  EXPECT_TRUE(U.allUp.test(2) && U.someUp.test(2));
  EXPECT_EQ(U.allUp.count(), 1u);
  // Each variant needs its own target. Latest ends merge by maximum, so reusing U would keep the 7
  // and hide the smaller result.
  SchedulingNodeInfo U2(4);
  initNodeInfo(su, U2);
  p.propagateUp(v, Vup, job(2), 6, su, U2);
  EXPECT_EQ(U2.latestEnd, 6);
  su.optionalB = 5;
  SchedulingNodeInfo U3(4);
  initNodeInfo(su, U3);
  // The smallest of the three limits applies: 7 from job 2, no deadline, and 5 from the bound on
  // the source state.
  p.propagateUp(v, Vup, job(2), kSchedulingTimeMax, su, U3);
  EXPECT_EQ(U3.latestEnd, 5);
}

TEST(SchedulingNodeInfoTest, EarliestEndAddsSetupTimes) {
  SModel model;
  std::vector<SIntervalVar*> xs;
  for (int i = 0; i < 3; ++i) xs.push_back(colelim_test::fixedTask(model, 0, 2, 100));
  // Rows are the job before and columns the job after. The matrix is not symmetric, so swapped
  // indices show: from 0 to 1 takes 5 but from 1 to 0 takes 2, and from 2 to 1 takes 4 but from 1
  // to 2 takes 7.
  auto* matrix = model.create<SConstantMatrix>(std::vector<std::vector<std::int64_t>>{{0, 5, 1}, {2, 0, 7}, {3, 4, 0}});
  colelim_test::addNoOverlap(model, xs, nullptr, matrix);
  std::vector<SIntegerVar*> ends;
  for (SIntervalVar* x : xs) ends.push_back(model.createIntervalEnd(x));
  model.objective->addTerm(0, colelim_test::sumOf(model, ends));
  auto problem = colelim_test::detectOrFail(model);
  ASSERT_NE(problem, nullptr);
  SchedulingContext context{&model, problem.get()};
  SchedulingDynamicProgram p(*problem, context);
  SchedulingNodeInfo u(3);
  u.earliestEnd = 10;
  // From job 0 to job 1: 10 + 5 + 2; a later release wins over the setup.
  EXPECT_EQ(p.earliestEnd(appended(0, 1, 0), u, job(1), 0), 17);
  // The start is the later of setup and release, not their sum: max(10 + 5, 20) + 2 = 22.
  EXPECT_EQ(p.earliestEnd(appended(0, 1, 0), u, job(1), 20), 22);
  EXPECT_EQ(p.earliestEnd(appended(0, 1, 2), u, job(1), 0), 16);
  // From the opened state no setup.
  EXPECT_EQ(p.earliestEnd(opened(0), u, job(1), 0), 12);
  // Infinite times saturate.
  u.earliestEnd = kSchedulingTimeMax;
  // Adding setup and length to the maximum time has to leave it unchanged. A plain addition would
  // overflow and could turn an unreachable node into one with a very early end.
  EXPECT_EQ(p.earliestEnd(appended(0, 1, 0), u, job(1), 0), kSchedulingTimeMax);
}

// --- the relaxed diagram ------------------------------------------------------

using DiagramBase = DecisionDiagramBase<SchedulingState, SchedulingStateHash, SchedulingStateEqual, SchedulingLabel>;
using DiagramCompiler =
    DecisionDiagramCompiler<SchedulingState, SchedulingStateHash, SchedulingStateEqual, SchedulingLabel>;

// The program compiled as it is, without filtering.
class RelaxedDiagram final : public DiagramCompiler {
 public:
  // DiagramBase is a virtual base, so the most derived class has to construct it itself; the
  // compiler class's own initialiser for it is not used here.
  explicit RelaxedDiagram(SchedulingDynamicProgram& program) : DiagramBase(&program), DiagramCompiler(&program, &program) {}
  // Returning false reports that refinement changed nothing. This and the two overrides below
  // exist because the base declares them; the tests compile the diagram and walk it, and do not
  // refine it or extract solutions.
  bool refine(std::vector<Path>&) override { return false; }
  bool extractSolution(const FlowSolution<SchedulingState, SchedulingLabel>&, DiagramSolution&) override { return false; }
  void solutionLabels(const std::vector<int32_t>&, unsigned, std::vector<SchedulingLabel>&) const override {}
};

// The attributes, capacities and job arc costs of the relaxed diagram, as
// the branch views compute them from the program's rules: a forward pass
// (admitDown, propagateDown), a backward pass (admit, propagateUp), then
// the cost of every admitted job arc from its completion lower bound.
struct Evaluation {
  std::vector<SchedulingNodeInfo> infos;  // by node id
  std::vector<int> capacity;              // by arc id
  std::vector<double> cost;               // by arc id
};

// Refused arcs keep capacity 0 and cost 0, and arcs without a job also cost 0, so the cost of a
// path is the sum over its job arcs. The three loops have to stay in this order, since each reads
// what the ones before it computed.
Evaluation evaluate(const RelaxedDiagram& d, const SchedulingProblem& problem, const SchedulingDynamicProgram& p) {
  const lemon::ListDigraph& g = d.graph();
  Evaluation e;
  // The arrays are indexed by graph id, so they are sized by the largest id, not by the number of
  // nodes or arcs; ids need not be contiguous.
  e.infos.assign(static_cast<std::size_t>(g.maxNodeId() + 1), SchedulingNodeInfo(problem.nbJobs()));
  e.capacity.assign(static_cast<std::size_t>(g.maxArcId() + 1), 1);
  e.cost.assign(static_cast<std::size_t>(g.maxArcId() + 1), 0.0);
  const std::vector<int32_t> order = d.topologicalOrder();
  // All nodes are initialised before the first arc is looked at, because propagateDown merges into
  // its target. Initialising a node on arrival would erase what its in-arcs had already
  // contributed.
  for (int32_t node : order) initNodeInfo(d.state(node), e.infos[static_cast<std::size_t>(node)]);
  auto member = [&problem](const SchedulingState& s, SchedulingLabel label) {
    return problem.resources[static_cast<std::size_t>(s.resource)].member(static_cast<std::size_t>(label.index));
  };
  // Open, close and terminal arcs have no interval and get the lowest time, which restricts
  // nothing. The member lookup is valid only for a job label on the source state's resource.
  auto release = [&](const SchedulingState& s, SchedulingLabel label) {
    return label.isJob() ? member(s, label)->domain.startMin : kSchedulingTimeMin;
  };
  // Topological order guarantees that all in-arcs of a node have been merged before its attributes
  // are used for its own out-arcs.
  for (int32_t u : order) {
    d.forEachOutArc(u, [&](int32_t arc) {
      const int32_t v = d.target(arc);
      const SchedulingLabel label = d.label(arc);
      const SchedulingState& su = d.state(u);
      if (!p.admitDown(su, e.infos[static_cast<std::size_t>(u)], label)) {
        e.capacity[static_cast<std::size_t>(arc)] = 0;
      } else {
        p.propagateDown(su, e.infos[static_cast<std::size_t>(u)], label, release(su, label), d.state(v),
                        e.infos[static_cast<std::size_t>(v)]);
      }
      return false;
    });
  }
  // In reverse order all out-arcs of v are done before its in-arcs are tested, so its upward
  // attributes are complete. The downward ones are kept from the first pass, and admit uses both.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const int32_t v = *it;
    for (lemon::ListDigraph::InArcIt a(g, g.nodeFromId(v)); a != lemon::INVALID; ++a) {
      const int32_t arc = g.id(a);
      if (e.capacity[static_cast<std::size_t>(arc)] == 0) continue;
      const int32_t u = d.source(arc);
      const SchedulingLabel label = d.label(arc);
      const SchedulingState& su = d.state(u);
      const SchedulingState& sv = d.state(v);
      // The deadline belongs to the job that ended at the source node, not to the job on the arc,
      // because propagateUp limits the latest end of the source. Other states have no such job and
      // get no limit.
      const std::int64_t deadline =
          su.isJob() ? problem.resources[static_cast<std::size_t>(su.resource)]
                           .member(static_cast<std::size_t>(su.lastJob))
                           ->domain.endMax
                     : kSchedulingTimeMax;
      if (!p.admit(sv, e.infos[static_cast<std::size_t>(v)], label, release(sv, label), su,
                   e.infos[static_cast<std::size_t>(u)])) {
        e.capacity[static_cast<std::size_t>(arc)] = 0;
      } else {
        p.propagateUp(sv, e.infos[static_cast<std::size_t>(v)], label, deadline, su,
                      e.infos[static_cast<std::size_t>(u)]);
      }
    }
  }
  // Costs need the earliest end of the target and the latest end of the source, which are settled
  // only after both passes.
  for (lemon::ListDigraph::ArcIt a(g); a != lemon::INVALID; ++a) {
    const int32_t arc = g.id(a);
    const SchedulingLabel label = d.label(arc);
    if (!label.isJob() || e.capacity[static_cast<std::size_t>(arc)] == 0) continue;
    const SchedulingState& s = d.state(d.source(arc));
    const SchedulingNodeInfo& S = e.infos[static_cast<std::size_t>(d.source(arc))];
    const SchedulingNodeInfo& T = e.infos[static_cast<std::size_t>(d.target(arc))];
    const SIntervalVar* x = member(s, label);
    const auto r = static_cast<std::size_t>(s.resource);
    const auto j = static_cast<std::size_t>(label.index);
    std::int64_t c = p.earliestEnd(s, S, label, x->domain.startMin);
    // Each of the three is a lower bound on the completion, so their maximum is one too. The
    // target's value can be the largest when all its in-arcs end later or a refinement bound lifts
    // it.
    c = std::max({c, T.earliestEnd, x->domain.endMin});
    // An opened node's latest end is the maximum time, which would make the difference below
    // useless, so the machine counts as free from time 0.
    const std::int64_t before = s.type == kSchedulingOpenedState ? 0 : S.latestEnd;
    const std::int64_t gap = s.isJob() ? addIntValues(problem.setupTime(r, static_cast<std::size_t>(s.lastJob), j),
                                                      x->domain.lengthMin)
                                       : kSchedulingTimeMin;
    // Lower bound on the time from the previous job's end to this one's. With c = 12, a latest
    // previous end of 10, setup 1 and length 2, the difference gives 2 but the gap gives 3, so 3
    // is used.
    const std::int64_t busy = std::max(subIntValues(c, before), gap);
    e.cost[static_cast<std::size_t>(arc)] = schedulingJobCost(problem, r, j, c, busy);
  }
  return e;
}

// The arcs of the path that runs the jobs in order on resource 0, or an
// empty vector when the diagram does not hold it.
std::vector<int32_t> pathOf(const RelaxedDiagram& d, const std::vector<int>& order) {
  // A complete path for n jobs has n + 3 labels: the open label, the jobs, close and terminal.
  // Callers compare the number of arcs with n + 3, which also catches the empty result for a
  // missing path.
  std::vector<SchedulingLabel> labels{open(0)};
  for (int j : order) labels.push_back(job(j));
  labels.push_back(kClose);
  labels.push_back(kTerminal);
  std::vector<int32_t> arcs;
  int32_t node = d.root();
  for (const SchedulingLabel& label : labels) {
    const int32_t arc = d.findOutArcByLabel(node, label);
    if (arc < 0) return {};
    arcs.push_back(arc);
    node = d.target(arc);
  }
  if (node != d.terminal()) return {};
  return arcs;
}

// On random single machines (release dates, weights, due dates,
// precedences, a completion-time weight), every feasible job order is a
// root-terminal path of the relaxed diagram that the arc tests keep, and
// its cost never exceeds the order's objective value.
TEST(SchedulingRelaxedDiagramTest, EveryFeasibleOrderIsAPathCostingNoMore) {
  std::mt19937 rng(134);
  const colelim_test::Objective objectives[] = {colelim_test::Objective::kWeightedCompletion,
                                                colelim_test::Objective::kWeightedTardiness,
                                                colelim_test::Objective::kWeightedLate};
  int tight = 0;
  for (int trial = 0; trial < 60; ++trial) {
    // The size, the objective and the third generator argument cycle with periods 5, 3 and 2, so
    // the 60 trials meet each of the 30 combinations twice. Sizes are 2 to 6, so at most 720
    // orders are enumerated.
    const int n = 2 + trial % 5;
    const colelim_test::Objective o = objectives[trial % 3];
    const colelim_test::Instance inst = colelim_test::randomInstance(rng, n, trial % 2 == 1);
    SCOPED_TRACE(testing::Message() << "objective " << static_cast<int>(o) << ": " << inst.describe());
    colelim_test::OneMachineModel m(inst, o);
    auto problem = colelim_test::detectOrFail(m.model);
    ASSERT_NE(problem, nullptr);
    // The permutations below are used directly as job labels, which is valid only while interval i
    // is job i.
    for (int i = 0; i < n; ++i) ASSERT_EQ(problem->jobOfKeyInterval.at(m.intervals[static_cast<std::size_t>(i)]), static_cast<std::uint32_t>(i));
    ASSERT_DOUBLE_EQ(problem->resources[0].completionWeight, static_cast<double>(inst.completionWeight));
    SchedulingContext context{&m.model, problem.get()};
    SchedulingDynamicProgram program(*problem, context);
    RelaxedDiagram diagram(program);
    ASSERT_EQ(diagram.compile(), kDiagramCompleted);
    ASSERT_GE(diagram.terminal(), 0);
    // Job states merge on (count, last job): n x n of them, plus the root,
    // the opened, the closed and the terminal states.
    EXPECT_EQ(diagram.nbNodes(), static_cast<unsigned>(n * n + 4));
    const Evaluation e = evaluate(diagram, *problem, program);
    std::vector<int> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    double bestPath = std::numeric_limits<double>::infinity();
    do {
      // In a do-while loop, continue jumps to the condition, so the next permutation is still
      // produced.
      if (!inst.feasible(order)) continue;
      std::ostringstream text;
      for (int j : order) text << j << " ";
      SCOPED_TRACE("order " + text.str());
      const std::vector<int32_t> arcs = pathOf(diagram, order);
      ASSERT_EQ(arcs.size(), static_cast<std::size_t>(n + 3));
      double cost = 0.0;
      for (int32_t arc : arcs) {
        EXPECT_EQ(e.capacity[static_cast<std::size_t>(arc)], 1) << "arc " << arc << " " << diagram.label(arc);
        cost += e.cost[static_cast<std::size_t>(arc)];
      }
      const std::int64_t value = colelim_test::evaluate(inst, order, o);
      // A relaxed cost may be lower than the true value but never higher; otherwise the diagram
      // could discard an optimal order. The tolerance covers only floating-point summation.
      EXPECT_LE(cost, static_cast<double>(value) + 1e-9);
      best = std::min(best, value);
      bestPath = std::min(bestPath, cost);
    } while (std::next_permutation(order.begin(), order.end()));
    // Without a feasible order the loop would have checked nothing and best would still be its
    // start value, so an infeasible instance fails the test instead of passing unnoticed.
    ASSERT_LT(best, std::numeric_limits<std::int64_t>::max());
    if (bestPath == static_cast<double>(best)) ++tight;
    // The relaxed bound of the model's term: scale 1, offset 0 here.
    const std::optional<double> bound = problem->objectiveBound(bestPath);
    ASSERT_TRUE(bound.has_value());
    EXPECT_LE(*bound, static_cast<double>(best) + 1e-9);
  }
  // The costs are not trivially zero: on some instances the cheapest
  // feasible path costs the optimum.
  EXPECT_GT(tight, 0);
}

// Two machines and jobs that run on one given machine or, through an
// exactly-one alternative, on either (with a length per machine). Every
// assignment with an order per machine is one path per machine that the
// arc tests keep (the empty sequence of a machine without mandatory jobs
// included), and the paths' costs add up to at most the schedule's
// weighted completion time.
TEST(SchedulingRelaxedDiagramTest, AssignmentsOverTwoMachinesArePathsCostingNoMore) {
  std::mt19937 rng(2027);
  std::uniform_int_distribution<int> release(0, 6);
  std::uniform_int_distribution<int> length(1, 5);
  std::uniform_int_distribution<int> weight(1, 4);
  std::uniform_int_distribution<int> where(0, 2);  // machine 0, machine 1 or either
  int tight = 0;
  for (int trial = 0; trial < 40; ++trial) {
    const int n = 2 + trial % 4;
    struct Task {
      std::int64_t release;
      std::int64_t length[2];
      std::int64_t weight;
      int machine;  // 0, 1, or 2 for either
    };
    std::vector<Task> tasks;
    std::ostringstream text;
    for (int i = 0; i < n; ++i) {
      // A braced list is evaluated from left to right, so the draws happen in a fixed order and
      // the instances stay the same for a given library and seed.
      Task t{release(rng), {length(rng), length(rng)}, weight(rng), where(rng)};
      tasks.push_back(t);
      text << "(r " << t.release << ", p " << t.length[0] << "/" << t.length[1] << ", w " << t.weight << ", m "
           << t.machine << ") ";
    }
    SCOPED_TRACE(text.str());
    std::int64_t horizon = 0;
    for (const Task& t : tasks) horizon = std::max(horizon, t.release) + std::max(t.length[0], t.length[1]);
    SModel model;
    std::vector<SIntervalVar*> keys;
    std::vector<std::vector<SIntervalVar*>> onMachine(2);
    std::vector<SIntegerVar*> terms;
    for (const Task& t : tasks) {
      SIntervalVar* key = nullptr;
      if (t.machine == 2) {
        // The master takes the length of whichever member is chosen, so its range has to cover
        // both: members of 2 and 5 give a master of 2 to 5.
        const std::int64_t lo = std::min(t.length[0], t.length[1]);
        const std::int64_t hi = std::max(t.length[0], t.length[1]);
        key = model.createIntervalVar(false, t.release, horizon, t.release, horizon + hi, lo, hi);
        std::vector<SIntervalVar*> members;
        for (int r = 0; r < 2; ++r) {
          members.push_back(model.createIntervalVar(true, t.release, horizon, t.release, horizon + t.length[r],
                                                    t.length[r], t.length[r]));
          onMachine[static_cast<std::size_t>(r)].push_back(members.back());
        }
        model.postAlternative(key, members);
      } else {
        key = colelim_test::fixedTask(model, t.release, t.length[t.machine], horizon);
        onMachine[static_cast<std::size_t>(t.machine)].push_back(key);
      }
      keys.push_back(key);
      terms.push_back(model.createTimesConstant(model.createIntervalEnd(key), t.weight));
    }
    if (onMachine[0].empty() || onMachine[1].empty()) continue;  // a machine without intervals is no resource
    colelim_test::addNoOverlap(model, onMachine[0]);
    colelim_test::addNoOverlap(model, onMachine[1]);
    model.objective->addTerm(0, colelim_test::sumOf(model, terms));
    auto problem = colelim_test::detectOrFail(model);
    ASSERT_NE(problem, nullptr);
    ASSERT_EQ(problem->nbResources(), 2u);
    ASSERT_EQ(problem->nbJobs(), static_cast<std::size_t>(n));
    // The resource of each machine (numbered by list index).
    std::vector<int> resourceOf(2);
    // The front interval stands for the machine. It exists because trials with an empty machine
    // were skipped above.
    for (int r = 0; r < 2; ++r) {
      resourceOf[static_cast<std::size_t>(r)] =
          static_cast<int>(problem->resourceOfInterval.at(onMachine[static_cast<std::size_t>(r)].front()));
    }
    SchedulingContext context{&model, problem.get()};
    SchedulingDynamicProgram program(*problem, context);
    RelaxedDiagram diagram(program);
    ASSERT_EQ(diagram.compile(), kDiagramCompleted);
    const Evaluation e = evaluate(diagram, *problem, program);

    // The path of a sequence (task indices) on machine r, or empty.
    auto pathOn = [&](int r, const std::vector<int>& sequence) {
      std::vector<SchedulingLabel> labels{open(resourceOf[static_cast<std::size_t>(r)])};
      for (int i : sequence) {
        // Tasks are mapped to jobs through their key interval, the master of a flexible task or
        // the interval itself. Job numbers need not follow task order once masters and members are
        // created side by side.
        labels.push_back(job(static_cast<int>(problem->jobOfKeyInterval.at(keys[static_cast<std::size_t>(i)]))));
      }
      labels.push_back(kClose);
      labels.push_back(kTerminal);
      std::vector<int32_t> arcs;
      int32_t node = diagram.root();
      for (const SchedulingLabel& label : labels) {
        const int32_t arc = diagram.findOutArcByLabel(node, label);
        if (arc < 0) return std::vector<int32_t>{};
        arcs.push_back(arc);
        node = diagram.target(arc);
      }
      return node == diagram.terminal() ? arcs : std::vector<int32_t>{};
    };
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    double bestPaths = std::numeric_limits<double>::infinity();
    std::vector<int> flexible;
    for (int i = 0; i < n; ++i) {
      if (tasks[static_cast<std::size_t>(i)].machine == 2) flexible.push_back(i);
    }
    // Bit k of the mask gives the machine of the k-th flexible task. With flexible tasks 1 and 3,
    // mask 2 puts task 1 on machine 0 and task 3 on machine 1. Without flexible tasks the loop
    // runs once.
    for (unsigned mask = 0; mask < (1u << flexible.size()); ++mask) {
      std::vector<int> machineOf(static_cast<std::size_t>(n));
      for (int i = 0; i < n; ++i) machineOf[static_cast<std::size_t>(i)] = tasks[static_cast<std::size_t>(i)].machine;
      for (std::size_t k = 0; k < flexible.size(); ++k) {
        machineOf[static_cast<std::size_t>(flexible[k])] = (mask >> k) & 1u;
      }
      std::vector<std::vector<int>> sequences(2);
      // Tasks are added in increasing index, so both sequences start sorted. next_permutation
      // stops at the last order, so an unsorted start would skip some of them.
      for (int i = 0; i < n; ++i) sequences[static_cast<std::size_t>(machineOf[static_cast<std::size_t>(i)])].push_back(i);
      // Every pair of orders.
      std::vector<int> first = sequences[0];
      do {
        std::vector<int> second = sequences[1];
        // An empty sequence still passes through the body once, because the condition is tested
        // afterwards; this is how idle machines are covered.
        do {
          SCOPED_TRACE(testing::Message() << "assignment " << mask);
          std::int64_t value = 0;
          double cost = 0.0;
          for (int r = 0; r < 2; ++r) {
            const std::vector<int>& sequence = r == 0 ? first : second;
            // Each machine has its own clock from 0, and a job starts at the later of the clock
            // and its release. At clock 3, release 6 and length 2 give an end at 8.
            std::int64_t t = 0;
            for (int i : sequence) {
              const Task& task = tasks[static_cast<std::size_t>(i)];
              t = std::max(t, task.release) + task.length[r];
              value += task.weight * t;
            }
            const std::vector<int32_t> arcs = pathOn(r, sequence);
            // An idle machine still needs a path of 3 arcs: open, close and terminal.
            ASSERT_EQ(arcs.size(), sequence.size() + 3) << "machine " << r;
            for (int32_t arc : arcs) {
              EXPECT_EQ(e.capacity[static_cast<std::size_t>(arc)], 1) << "machine " << r << " arc " << diagram.label(arc);
              cost += e.cost[static_cast<std::size_t>(arc)];
            }
          }
          EXPECT_LE(cost, static_cast<double>(value) + 1e-9);
          best = std::min(best, value);
          bestPaths = std::min(bestPaths, cost);
        } while (std::next_permutation(second.begin(), second.end()));
      } while (std::next_permutation(first.begin(), first.end()));
    }
    if (bestPaths == static_cast<double>(best)) ++tight;
  }
  // A cost of 0 on each arc would satisfy the inequality above, so at least one instance has to
  // reach its optimum exactly.
  EXPECT_GT(tight, 0);
}

// Times beyond 2^53 / weight give saturated arc costs: a path through them
// is saturated and its value bounds nothing, where plain products would
// have overflowed.
TEST(SchedulingRelaxedDiagramTest, SaturatedCostsBoundNothing) {
  colelim_test::Instance inst;
  const std::int64_t big = std::int64_t{1} << 52;
  // With times of at least 2^52, the last numbers 2^12, 2^10 and 3 give products of about 2^64,
  // 2^62 and 3 * 2^52. The first does not fit a signed 64-bit integer, and all three exceed 2^53,
  // up to which a double holds every integer.
  inst.jobs = {{big, 5, big, 1 << 12}, {big + 3, 2, big, 1 << 10}, {big, 4, big + 100, 3}};
  colelim_test::OneMachineModel m(inst, colelim_test::Objective::kWeightedCompletion);
  auto problem = colelim_test::detectOrFail(m.model);
  ASSERT_NE(problem, nullptr);
  SchedulingContext context{&m.model, problem.get()};
  SchedulingDynamicProgram program(*problem, context);
  RelaxedDiagram diagram(program);
  ASSERT_EQ(diagram.compile(), kDiagramCompleted);
  const Evaluation e = evaluate(diagram, *problem, program);
  std::vector<int> order{0, 1, 2};
  do {
    const std::vector<int32_t> arcs = pathOf(diagram, order);
    ASSERT_EQ(arcs.size(), 6u);
    std::vector<std::int64_t> ends(3);
    double value = 0.0;
    bool saturated = false;
    for (int32_t arc : arcs) {
      const double c = e.cost[static_cast<std::size_t>(arc)];
      // A product that overflowed would typically show as a negative cost, and one that was not
      // capped as a cost above the saturation value, so both ends of the range are checked.
      EXPECT_GE(c, 0.0) << "a cost wrapped around";
      EXPECT_LE(c, kSchedulingSaturatedCost);
      saturated = saturated || isSaturatedSchedulingCost(c);
      value += c;
    }
    EXPECT_TRUE(saturated);
    // The sum over the path has to be recognised as saturated too, not just the single arc: adding
    // further costs moves it past the cap, so a test for equality with the cap would not do.
    EXPECT_TRUE(isSaturatedSchedulingCost(value));
    EXPECT_EQ(problem->objectiveBound(value), std::nullopt);
  } while (std::next_permutation(order.begin(), order.end()));
}

}  // namespace vorlan::scheduling::colelim_dynamic_program_test
