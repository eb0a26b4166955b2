// The flow-branching tree of column elimination: each rule on a small case
// built for it (flows made of diagram paths given as job sequences), the
// decisions of the children, which children are consistent, and the chain
// of decisions a child applies.
#include "scheduling/colelim/FlowBranchingTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "scheduling/colelim/SchedulingDecisionDiagram.h"
#include "scheduling/colelim/SchedulingProblemFixtures.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan::scheduling {
namespace branching_tree_test {

using Flow = FlowSolution<SchedulingState, SchedulingLabel>;

// The column-elimination pieces over a model built by the caller (closed
// here), with the root view evaluated.
class TreeSetup {
 public:
  explicit TreeSetup(const std::function<void(TreeSetup&)>& build) {
    build(*this);
    model.close();
    afterClose();
  }

  void afterClose() {
    problem = colelim_test::detectOrFail(model);
    if (!problem) return;
    context = SchedulingContext{&model, problem.get()};
    program = std::make_unique<SchedulingDynamicProgram>(*problem, context);
    diagram = std::make_unique<SchedulingDecisionDiagram>(*problem, *program);
    helper = std::make_unique<SchedulingDecisionDiagramBranchViewHelper>(*problem, context, *diagram, *program, false);
    tree = std::make_unique<SchedulingFlowBranchingConstraintTree>(*problem, context, *helper);
  }

  int evaluateRoot() {
    auto& root = tree->nodeView(0);
    root.status = root.compile();
    return root.status;
  }

  std::size_t job(const SIntervalVar* keyInterval) const { return problem->jobOfKeyInterval.at(keyInterval); }
  std::size_t resourceOf(const SIntervalVar* member) const { return problem->resourceOfInterval.at(member); }

  // One diagram path per resource, running the key intervals of its
  // sequence (by resource) in order, the ends those of the earliest
  // schedule along the sequence; added to flow with the amount.
  void addPaths(Flow& flow, const std::vector<std::vector<SIntervalVar*>>& sequences, double amount) {
    ResourceSequences lists(problem->nbResources());
    for (std::size_t r = 0; r < sequences.size(); ++r) {
      std::int64_t t = INT64_MIN / 4;
      for (SIntervalVar* key : sequences[r]) {
        const std::size_t j = job(key);
        const SIntervalVar* member = problem->resources[r].member(j);
        t = std::max(t, member->domain.startMin) + member->domain.lengthMin;
        lists[r].push_back(ScheduledJob{static_cast<std::int32_t>(j), t});
      }
    }
    Flow paths;
    ASSERT_TRUE(diagram->pathsFromSequences(lists, paths)) << "the sequences are no paths of the diagram";
    for (auto& path : paths.paths) flow.addPath(path, amount);
  }

  SModel model;
  std::unique_ptr<SchedulingProblem> problem;
  SchedulingContext context;
  std::unique_ptr<SchedulingDynamicProgram> program;
  std::unique_ptr<SchedulingDecisionDiagram> diagram;
  std::unique_ptr<SchedulingDecisionDiagramBranchViewHelper> helper;
  std::unique_ptr<SchedulingFlowBranchingConstraintTree> tree;
};

struct Children {
  std::vector<std::uint32_t> reported;
  SchedulingFlowBranchingConstraintTree::AddChild add() {
    return [this](std::uint32_t child) { reported.push_back(child); };
  }
};

void expectDecision(const SchedulingBranchDecision& d, std::int32_t type, std::size_t job, std::int64_t value,
                    std::size_t resource, const std::string& what) {
  EXPECT_EQ(d.type, type) << what;
  EXPECT_EQ(d.job, static_cast<std::int32_t>(job)) << what;
  EXPECT_EQ(d.value, value) << what;
  EXPECT_EQ(d.resource, static_cast<std::int32_t>(resource)) << what;
  EXPECT_TRUE(d.active) << what;
  EXPECT_TRUE(d.hasParent) << what;
  EXPECT_EQ(d.parent, 0) << what;
}

// Rule 1: two machines, D before A and B before C by precedences. The flow
// runs A then B on machine 0 and C then D on machine 1. Ranking A first
// (the smallest key) pushes B, hence C, past the start the flow gives C:
// the tree branches on A first / not first, both consistent.
TEST(FlowBranchingTreeTest, SequenceDiveBranchesOnTheFirstRankingThatBreaksTheFlow) {
  SIntervalVar *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
  TreeSetup s([&](TreeSetup& t) {
    a = colelim_test::fixedTask(t.model, 0, 2, 30);
    b = colelim_test::fixedTask(t.model, 0, 2, 30);
    c = colelim_test::fixedTask(t.model, 0, 2, 30);
    d = colelim_test::fixedTask(t.model, 0, 2, 30);
    t.model.addPrecedenceArc(d->endNode, 0, a->startNode, false);
    t.model.addPrecedenceArc(b->endNode, 0, c->startNode, false);
    colelim_test::addNoOverlap(t.model, {a, b});
    colelim_test::addNoOverlap(t.model, {c, d});
    std::vector<SIntegerVar*> ends;
    for (SIntervalVar* x : {a, b, c, d}) ends.push_back(t.model.createIntervalEnd(x));
    t.model.objective->addTerm(0, colelim_test::sumOf(t.model, ends));
  });
  ASSERT_NE(s.problem, nullptr);
  ASSERT_EQ(s.evaluateRoot(), 1);
  const std::size_t r0 = s.resourceOf(a);
  const std::size_t r1 = s.resourceOf(c);
  Flow flow;
  std::vector<std::vector<SIntervalVar*>> sequences(2);
  sequences[r0] = {a, b};
  sequences[r1] = {c, d};
  s.addPaths(flow, sequences, 1.0);
  s.tree->collectOccurrences(0, flow);
  ASSERT_EQ(s.tree->bestPathOfResource()[r0].size(), 2u);
  EXPECT_TRUE(s.tree->bestPathOfResource()[r0][0].firstUnranked);
  EXPECT_FALSE(s.tree->bestPathOfResource()[r0][1].firstUnranked);
  Children children;
  EXPECT_TRUE(s.tree->branchBySequenceDive(0, children.add()));
  ASSERT_EQ(s.tree->nodeCount(), 3u);
  expectDecision(s.tree->decision(1), kBranchRequireAfter, s.job(a), -1, r0, "A first");
  expectDecision(s.tree->decision(2), kBranchForbidAfter, s.job(a), -1, r0, "A not first");
  EXPECT_EQ(children.reported, (std::vector<std::uint32_t>{1, 2}));
  // The first child's chain ranks A first on machine 0.
  ASSERT_TRUE(s.tree->applyNode(1));
  EXPECT_TRUE(rankedPosition(s.context, r0, s.job(a)).has_value());
  ASSERT_TRUE(s.tree->applyNode(0));
  EXPECT_FALSE(rankedPosition(s.context, r0, s.job(a)).has_value());
}

// Rule 1, a path against the domains: the flow runs A (length 4) then B,
// when the root learns that B ends by 5 (and so runs before A, which
// starts at 2 or later): along the path B ends at 8. The tree branches on
// B's end, and only end <= 5 is consistent.
TEST(FlowBranchingTreeTest, AnOccurrenceOutsideItsDomainBranchesOnThatBound) {
  SIntervalVar *a = nullptr, *b = nullptr, *c = nullptr;
  TreeSetup s([&](TreeSetup& t) {
    a = colelim_test::fixedTask(t.model, 0, 4, 30);
    b = colelim_test::fixedTask(t.model, 0, 2, 30);
    c = colelim_test::fixedTask(t.model, 0, 3, 30);
    colelim_test::addNoOverlap(t.model, {a, b, c});
    std::vector<SIntegerVar*> ends;
    for (SIntervalVar* x : {a, b, c}) ends.push_back(t.model.createIntervalEnd(x));
    t.model.objective->addTerm(0, colelim_test::sumOf(t.model, ends));
  });
  ASSERT_NE(s.problem, nullptr);
  ASSERT_EQ(s.evaluateRoot(), 1);
  Flow flow;
  s.addPaths(flow, {{a, b, c}}, 1.0);
  b->setEndMax(5);
  s.model.propagate();
  ASSERT_EQ(s.model.conflict, nullptr);
  s.model.saveAll();
  s.tree->collectOccurrences(0, flow);
  const auto& best = s.tree->bestPathOfResource()[0];
  ASSERT_EQ(best.size(), 3u);
  ASSERT_EQ(best[1].end, 8);
  Children children;
  EXPECT_TRUE(s.tree->branch(0, flow, children.add()));
  ASSERT_EQ(s.tree->nodeCount(), 3u);
  expectDecision(s.tree->decision(1), kBranchEndMax, s.job(b), 5, 0, "end <= 5");
  expectDecision(s.tree->decision(2), kBranchEndMin, s.job(b), 6, 0, "end >= 6");
  EXPECT_EQ(children.reported, (std::vector<std::uint32_t>{1}));
}

// Rule 2: A ranked first on the machine; half the flow runs A B C, half A
// C B. B follows the ranked A on the first path and C on the second: the
// tree branches on B right after A / not right after A.
TEST(FlowBranchingTreeTest, PredecessorRuleBranchesOnTheRankedPredecessor) {
  SIntervalVar *a = nullptr, *b = nullptr, *c = nullptr;
  SDisjointCt* machine = nullptr;
  TreeSetup s([&](TreeSetup& t) {
    a = colelim_test::fixedTask(t.model, 0, 2, 30);
    b = colelim_test::fixedTask(t.model, 0, 3, 30);
    c = colelim_test::fixedTask(t.model, 0, 4, 30);
    machine = colelim_test::addNoOverlap(t.model, {a, b, c});
    std::vector<SIntegerVar*> ends;
    for (SIntervalVar* x : {a, b, c}) ends.push_back(t.model.createIntervalEnd(x));
    t.model.objective->addTerm(0, colelim_test::sumOf(t.model, ends));
  });
  ASSERT_NE(s.problem, nullptr);
  // Rank A first and make that the root.
  machine->list->appendHead(0);
  s.model.propagate();
  ASSERT_EQ(s.model.conflict, nullptr);
  s.model.saveAll();
  ASSERT_EQ(s.evaluateRoot(), 1);
  Flow flow;
  s.addPaths(flow, {{a, b, c}}, 0.5);
  s.addPaths(flow, {{a, c, b}}, 0.5);
  s.tree->collectOccurrences(0, flow);
  ASSERT_EQ(s.tree->occurrencesOfJob()[s.job(b)].size(), 2u);
  Children children;
  EXPECT_TRUE(s.tree->branchOnPredecessor(0, children.add()));
  ASSERT_EQ(s.tree->nodeCount(), 3u);
  expectDecision(s.tree->decision(1), kBranchRequireAfter, s.job(b), static_cast<std::int64_t>(s.job(a)), 0,
                 "B after A");
  expectDecision(s.tree->decision(2), kBranchForbidAfter, s.job(b), static_cast<std::int64_t>(s.job(a)), 0,
                 "B not right after A");
  EXPECT_EQ(children.reported, (std::vector<std::uint32_t>{1, 2}));
  // Without a ranked predecessor the rule does not apply.
  TreeSetup plain([&](TreeSetup& t) {
    a = colelim_test::fixedTask(t.model, 0, 2, 30);
    b = colelim_test::fixedTask(t.model, 0, 3, 30);
    c = colelim_test::fixedTask(t.model, 0, 4, 30);
    colelim_test::addNoOverlap(t.model, {a, b, c});
    std::vector<SIntegerVar*> ends;
    for (SIntervalVar* x : {a, b, c}) ends.push_back(t.model.createIntervalEnd(x));
    t.model.objective->addTerm(0, colelim_test::sumOf(t.model, ends));
  });
  ASSERT_EQ(plain.evaluateRoot(), 1);
  Flow other;
  plain.addPaths(other, {{b, a, c}}, 0.5);
  plain.addPaths(other, {{c, a, b}}, 0.5);
  plain.tree->collectOccurrences(0, other);
  Children none;
  EXPECT_FALSE(plain.tree->branchOnPredecessor(0, none.add()));
  EXPECT_EQ(plain.tree->nodeCount(), 1u);
}

// Rule 3: job X may run on either machine; half the flow puts it on each.
// The tree branches on X's member on the resource of its first occurrence:
// present there, or absent there.
TEST(FlowBranchingTreeTest, AssignmentRuleBranchesOnTheResourceOfTheFirstOccurrence) {
  SIntervalVar *x = nullptr, *m0 = nullptr, *m1 = nullptr, *y = nullptr, *z = nullptr;
  TreeSetup s([&](TreeSetup& t) {
    x = colelim_test::fixedTask(t.model, 0, 3, 30);
    m0 = colelim_test::optionalTask(t.model, 3, 30);
    m1 = colelim_test::optionalTask(t.model, 3, 30);
    t.model.postAlternative(x, {m0, m1});
    y = colelim_test::fixedTask(t.model, 0, 2, 30);
    z = colelim_test::fixedTask(t.model, 0, 2, 30);
    colelim_test::addNoOverlap(t.model, {m0, y});
    colelim_test::addNoOverlap(t.model, {m1, z});
    std::vector<SIntegerVar*> ends;
    for (SIntervalVar* v : {x, y, z}) ends.push_back(t.model.createIntervalEnd(v));
    t.model.objective->addTerm(0, colelim_test::sumOf(t.model, ends));
  });
  ASSERT_NE(s.problem, nullptr);
  ASSERT_EQ(s.evaluateRoot(), 1);
  const std::size_t r0 = s.resourceOf(m0);
  const std::size_t r1 = s.resourceOf(m1);
  Flow flow;
  std::vector<std::vector<SIntervalVar*>> half(2), otherHalf(2);
  half[r0] = {x, y};
  half[r1] = {z};
  otherHalf[r0] = {y};
  otherHalf[r1] = {x, z};
  s.addPaths(flow, half, 0.5);
  s.addPaths(flow, otherHalf, 0.5);
  s.tree->collectOccurrences(0, flow);
  const auto& occurrences = s.tree->occurrencesOfJob()[s.job(x)];
  ASSERT_EQ(occurrences.size(), 2u);
  const std::size_t first = static_cast<std::size_t>(occurrences.begin()->resource);
  Children children;
  EXPECT_TRUE(s.tree->branchOnAssignment(0, children.add()));
  ASSERT_EQ(s.tree->nodeCount(), 3u);
  expectDecision(s.tree->decision(1), kBranchPresent, s.job(x), static_cast<std::int64_t>(first), 0, "present");
  expectDecision(s.tree->decision(2), kBranchAbsent, s.job(x), static_cast<std::int64_t>(first), 0, "absent");
  EXPECT_EQ(children.reported, (std::vector<std::uint32_t>{1, 2}));
  // The children's chains hold the member present, resp. absent.
  ASSERT_TRUE(s.tree->applyNode(1));
  EXPECT_TRUE(s.problem->resources[first].member(s.job(x))->isPresent());
  ASSERT_TRUE(s.tree->applyNode(2));
  EXPECT_TRUE(s.problem->resources[first].member(s.job(x))->isAbsent());
}

// Rule 4: A precedes C. The flow runs B then A on machine 0 and C alone on
// machine 1, C at its earliest start 2. Fixing the ends in time order, A's
// end 5 pushes C to 5: the tree branches on A's end (<= 4 or >= 5).
TEST(FlowBranchingTreeTest, TimeDiveBranchesOnTheEndThatBreaksTheFlow) {
  SIntervalVar *a = nullptr, *b = nullptr, *c = nullptr, *e = nullptr;
  TreeSetup s([&](TreeSetup& t) {
    a = colelim_test::fixedTask(t.model, 0, 2, 30);
    b = colelim_test::fixedTask(t.model, 0, 3, 30);
    c = colelim_test::fixedTask(t.model, 0, 2, 30);
    e = colelim_test::fixedTask(t.model, 0, 1, 30);
    t.model.addPrecedenceArc(a->endNode, 0, c->startNode, false);
    colelim_test::addNoOverlap(t.model, {a, b});
    colelim_test::addNoOverlap(t.model, {c, e});
    std::vector<SIntegerVar*> ends;
    for (SIntervalVar* x : {a, b, c, e}) ends.push_back(t.model.createIntervalEnd(x));
    t.model.objective->addTerm(0, colelim_test::sumOf(t.model, ends));
  });
  ASSERT_NE(s.problem, nullptr);
  ASSERT_EQ(s.evaluateRoot(), 1);
  const std::size_t r0 = s.resourceOf(a);
  const std::size_t r1 = s.resourceOf(c);
  Flow flow;
  std::vector<std::vector<SIntervalVar*>> sequences(2);
  sequences[r0] = {b, a};
  sequences[r1] = {c, e};
  s.addPaths(flow, sequences, 1.0);
  s.tree->collectOccurrences(0, flow);
  ASSERT_EQ(s.tree->bestPathOfResource()[r0].size(), 2u);
  EXPECT_EQ(s.tree->bestPathOfResource()[r0][1].end, 5);
  Children children;
  EXPECT_TRUE(s.tree->branchByTimeDive(0, children.add()));
  ASSERT_EQ(s.tree->nodeCount(), 3u);
  expectDecision(s.tree->decision(1), kBranchEndMax, s.job(a), 4, 0, "end <= 4");
  expectDecision(s.tree->decision(2), kBranchEndMin, s.job(a), 5, 0, "end >= 5");
  EXPECT_EQ(children.reported, (std::vector<std::uint32_t>{1, 2}));
  // A flow that agrees with every fixing is not branched by the dive.
  Flow agreeing;
  sequences[r0] = {a, b};
  sequences[r1] = {c, e};
  s.addPaths(agreeing, sequences, 1.0);
  s.tree->collectOccurrences(0, agreeing);
  Children none;
  EXPECT_FALSE(s.tree->branchByTimeDive(0, none.add()));
  EXPECT_EQ(s.tree->nodeCount(), 3u);
}

// Rule 5: half the flow runs A B C, half B A C: A starts at 0 and at 3 (the
// smallest key among the jobs seen twice). The tree branches on A's start:
// <= 2 or >= 3.
TEST(FlowBranchingTreeTest, TimeRuleBranchesOnTheStartOfTheSecondOccurrence) {
  SIntervalVar *a = nullptr, *b = nullptr, *c = nullptr;
  TreeSetup s([&](TreeSetup& t) {
    a = colelim_test::fixedTask(t.model, 0, 2, 30);
    b = colelim_test::fixedTask(t.model, 0, 3, 30);
    c = colelim_test::fixedTask(t.model, 0, 4, 30);
    colelim_test::addNoOverlap(t.model, {a, b, c});
    std::vector<SIntegerVar*> ends;
    for (SIntervalVar* x : {a, b, c}) ends.push_back(t.model.createIntervalEnd(x));
    t.model.objective->addTerm(0, colelim_test::sumOf(t.model, ends));
  });
  ASSERT_NE(s.problem, nullptr);
  ASSERT_EQ(s.evaluateRoot(), 1);
  Flow flow;
  s.addPaths(flow, {{a, b, c}}, 0.5);
  s.addPaths(flow, {{b, a, c}}, 0.5);
  s.tree->collectOccurrences(0, flow);
  ASSERT_EQ(s.tree->occurrencesOfJob()[s.job(a)].size(), 2u);
  // C ends at 9 on both paths: one occurrence.
  EXPECT_EQ(s.tree->occurrencesOfJob()[s.job(c)].size(), 1u);
  Children children;
  EXPECT_TRUE(s.tree->branchOnTime(0, children.add()));
  ASSERT_EQ(s.tree->nodeCount(), 3u);
  expectDecision(s.tree->decision(1), kBranchStartMax, s.job(a), 2, 0, "start <= 2");
  expectDecision(s.tree->decision(2), kBranchStartMin, s.job(a), 3, 0, "start >= 3");
  EXPECT_EQ(children.reported, (std::vector<std::uint32_t>{1, 2}));
  // A flow whose jobs each occur once gives the rule nothing.
  Flow single;
  s.addPaths(single, {{a, b, c}}, 1.0);
  s.tree->collectOccurrences(0, single);
  Children none;
  EXPECT_FALSE(s.tree->branchOnTime(0, none.add()));
}

// A node whose chain conflicts is closed: the dives answer true without a
// child, and a child whose decision conflicts is made but not reported.
TEST(FlowBranchingTreeTest, AConflictingChainClosesTheNode) {
  SIntervalVar *a = nullptr, *b = nullptr, *c = nullptr;
  TreeSetup s([&](TreeSetup& t) {
    a = colelim_test::fixedTask(t.model, 0, 2, 30);
    b = colelim_test::fixedTask(t.model, 0, 3, 30);
    c = colelim_test::fixedTask(t.model, 0, 4, 30);
    colelim_test::addNoOverlap(t.model, {a, b, c});
    std::vector<SIntegerVar*> ends;
    for (SIntervalVar* x : {a, b, c}) ends.push_back(t.model.createIntervalEnd(x));
    t.model.objective->addTerm(0, colelim_test::sumOf(t.model, ends));
  });
  ASSERT_NE(s.problem, nullptr);
  ASSERT_EQ(s.evaluateRoot(), 1);
  Flow flow;
  s.addPaths(flow, {{a, b, c}}, 0.5);
  s.addPaths(flow, {{b, a, c}}, 0.5);
  s.tree->collectOccurrences(0, flow);
  Children first;
  ASSERT_TRUE(s.tree->branchOnTime(0, first.add()));  // nodes 1 (A start <= 2) and 2 (A start >= 3)
  ASSERT_EQ(first.reported.size(), 2u);
  // Under node 1, branching A's start at 3 again: start >= 3 conflicts with
  // start <= 2 and is not reported.
  s.tree->collectOccurrences(1, flow);
  Children second;
  ASSERT_TRUE(s.tree->branchOnTime(1, second.add()));
  ASSERT_EQ(s.tree->nodeCount(), 5u);
  EXPECT_EQ(second.reported, (std::vector<std::uint32_t>{3}));
  EXPECT_FALSE(s.tree->applyNode(4));
  EXPECT_EQ(s.tree->decision(4).parent, 1);
  EXPECT_TRUE(s.tree->branchBySequenceDive(4, second.add()));
  EXPECT_TRUE(s.tree->branchByTimeDive(4, second.add()));
  EXPECT_EQ(s.tree->nodeCount(), 5u);
}

}  // namespace branching_tree_test
}  // namespace vorlan::scheduling
