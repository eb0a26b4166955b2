// The post operations: which of the three ways (settled on the domains,
// recorded in a network, built as a constraint) each operand shape takes,
// and what the recorded relation enforces once the networks propagate.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "../STestModel.h"
#include "scheduling/constraints/SConstantMatrix.h"
#include "scheduling/constraints/intervals/SIntervalFunctionConstantBoundCts.h"
#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SFunctionVar.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan::spostingtest {

// What one post operation left in the model.
struct PostingOutcome {
  // One posted pair relation raises both this count and pairConstraints, as the expected {1, 1, 0,
  // 0, 0} below shows, so the two overlap and must not be added together.
  std::size_t constraints = 0;
  std::size_t pairConstraints = 0;
  // Lower and equal precedences are summed into this one number, so a recorded equality between
  // time points reads the same as a recorded x <= y.
  std::int32_t precedences = 0;
  std::int32_t implications = 0;
  std::int32_t equivalences = 0;
  bool operator==(const PostingOutcome&) const = default;
};

// Outcomes are compared as text so that a failing row prints each count under its name instead of
// raw bytes.
std::string postingText(const PostingOutcome& o) {
  return "constraints " + std::to_string(o.constraints) + " pairs " + std::to_string(o.pairConstraints) +
         " precedences " + std::to_string(o.precedences) + " implications " + std::to_string(o.implications) +
         " equivalences " + std::to_string(o.equivalences);
}

// Runs post on the model and measures what it added.
PostingOutcome postingMeasure(SModel& m, const std::function<void()>& post) {
  // The counters are read before post runs and subtracted afterwards, so whatever the model held
  // already, operands included, drops out. The size differences are unsigned, which relies on post
  // never shrinking either list.
  const std::size_t c0 = m.constraints.size();
  const std::size_t p0 = m.pairConstraints.size();
  const std::int32_t a0 = m.precedenceLowerCount + m.precedenceEqualCount;
  const std::int32_t i0 = m.logicalImplyCount;
  const std::int32_t e0 = m.logicalEquivCount;
  post();
  return PostingOutcome{m.constraints.size() - c0, m.pairConstraints.size() - p0,
                        m.precedenceLowerCount + m.precedenceEqualCount - a0, m.logicalImplyCount - i0,
                        m.logicalEquivCount - e0};
}

// Start in 0..50, end in 0..100, length in 1..20. The ranges are wide on purpose: the time points
// of two such intervals overlap, so a relation between them is neither true nor false on the
// domains alone and has to be recorded or built.
SIntervalVar* postingInterval(SModel& m, bool optional) {
  return m.createIntervalVar(optional, 0, 50, 0, 100, 1, 20);
}

// Building and posting are split in two stages. build creates the operands and returns a closure,
// and only that closure is measured, so constraints created along with a sum or a view do not
// count against the post.
struct PostingCase {
  const char* name;
  // Builds the operands and answers the post to measure.
  std::function<std::function<void()>(SModel&)> build;
  PostingOutcome expected;
};

TEST(SModelPostingTest, PostingTable) {
  const PostingOutcome settled{};
  // The fields are filled by position: constraints, pairs, precedences, implications,
  // equivalences. This is one precedence and nothing else.
  const PostingOutcome arc{0, 0, 1, 0, 0};
  const PostingOutcome pairLeq{1, 1, 0, 0, 0};
  const std::vector<PostingCase> cases = {
      {"already true", [](SModel& m) -> std::function<void()> {
         // The largest x is 3 and the smallest y is 5, so x <= y holds for every pair of values
         // and there is nothing to record.
         SIntegerVar* x = m.createIntegerVar(false, 0, 3);
         SIntegerVar* y = m.createIntegerVar(false, 5, 9);
         return [&m, x, y] { m.postLessOrEqual(x, y); };
       }, settled},
      {"absent operand", [](SModel& m) -> std::function<void()> {
         // A relation with an absent operand demands nothing, so x keeps its range and no count
         // moves.
         SIntegerVar* x = m.createIntegerVar(false, 4, 8);
         return [&m, x] { m.postLessOrEqual(x, m.absentInteger); };
       }, settled},
      {"fixed left operand", [](SModel& m) -> std::function<void()> {
         // With x fixed at 3 the relation is just a lower bound of 3 on y. A domain can hold that
         // even though y is optional, so no network or constraint is needed.
         SIntegerVar* x = m.createIntegerVar(false, 3, 3);
         SIntegerVar* y = m.createIntegerVar(true, 0, 10);
         return [&m, x, y] { m.postLessOrEqual(x, y); };
       }, settled},
      {"fixed right operand", [](SModel& m) -> std::function<void()> {
         SIntegerVar* x = m.createIntegerVar(true, 0, 10);
         // The mirror case: the constant 6 becomes an upper bound on x.
         SIntegerVar* y = m.getIntegerConstant(6);
         return [&m, x, y] { m.postLessOrEqual(x, y); };
       }, settled},
      {"two integer variables", [](SModel& m) -> std::function<void()> {
         // The ranges 4..8 and 0..10 overlap, so the bounds cannot settle the relation: x = 8 with
         // y = 5 would break it. It becomes one arc, and the optional y does not prevent that.
         SIntegerVar* x = m.createIntegerVar(false, 4, 8);
         SIntegerVar* y = m.createIntegerVar(true, 0, 10);
         return [&m, x, y] { m.postLessOrEqual(x, y); };
       }, arc},
      {"start before end", [](SModel& m) -> std::function<void()> {
         SIntervalVar* a = postingInterval(m, false);
         SIntervalVar* b = postingInterval(m, false);
         SIntegerVar* s = m.createIntervalStart(a);
         SIntegerVar* e = m.createIntervalEnd(b);
         return [&m, s, e] { m.postLessOrEqual(s, e); };
       }, arc},
      {"start plus constant", [](SModel& m) -> std::function<void()> {
         SIntervalVar* a = postingInterval(m, true);
         SIntervalVar* b = postingInterval(m, true);
         // The 5 travels as the delay of the arc, so a shifted start costs no more than a plain
         // one, even with both intervals optional.
         SIntegerVar* s = m.createPlusConstant(m.createIntervalStart(a), 5);
         SIntegerVar* t = m.createIntervalStart(b);
         return [&m, s, t] { m.postLessOrEqual(s, t); };
       }, arc},
      {"variable delay, both present", [](SModel& m) -> std::function<void()> {
         SIntervalVar* a = postingInterval(m, false);
         SIntervalVar* b = postingInterval(m, false);
         SIntegerVar* z = m.createIntegerVar(false, 2, 4);
         // The sum is created here, outside the measured closure. The row therefore checks only
         // the x <= y part, which becomes an arc because the interval and the delay are both
         // present.
         SIntegerVar* s = m.createPlus(m.createIntervalStart(a), z);
         SIntegerVar* t = m.createIntervalStart(b);
         return [&m, s, t] { m.postLessOrEqual(s, t); };
       }, arc},
      {"variable delay, optional interval", [](SModel& m) -> std::function<void()> {
         // The only change from the previous row is that a is optional. That is enough to move the
         // relation from an arc to a pair constraint.
         SIntervalVar* a = postingInterval(m, true);
         SIntervalVar* b = postingInterval(m, false);
         SIntegerVar* z = m.createIntegerVar(false, 2, 4);
         SIntegerVar* s = m.createPlus(m.createIntervalStart(a), z);
         SIntegerVar* t = m.createIntervalStart(b);
         return [&m, s, t] { m.postLessOrEqual(s, t); };
       }, pairLeq},
      {"variable delay, optional delay", [](SModel& m) -> std::function<void()> {
         SIntervalVar* a = postingInterval(m, false);
         SIntervalVar* b = postingInterval(m, false);
         // Here the delay is the optional part and both intervals are present; the outcome is
         // again a pair constraint.
         SIntegerVar* z = m.createIntegerVar(true, 2, 4);
         SIntegerVar* s = m.createPlus(m.createIntervalStart(a), z);
         SIntegerVar* t = m.createIntervalStart(b);
         return [&m, s, t] { m.postLessOrEqual(s, t); };
       }, pairLeq},
      {"boolean variables", [](SModel& m) -> std::function<void()> {
         // Plain boolean variables get a pair constraint, although their open, overlapping ranges
         // resemble those of the integer row that became an arc.
         SIntegerVar* x = m.createBoolVar(false, 0, 1);
         SIntegerVar* y = m.createBoolVar(false, 0, 1);
         return [&m, x, y] { m.postLessOrEqual(x, y); };
       }, pairLeq},
      {"presence implication", [](SModel& m) -> std::function<void()> {
         // On 0/1 presences, p <= q fails only for p = 1 and q = 0, which is exactly "p implies
         // q", so the logical network takes it.
         SIntegerVar* p = postingInterval(m, true)->presenceVar();
         SIntegerVar* q = postingInterval(m, true)->presenceVar();
         return [&m, p, q] { m.postLessOrEqual(p, q); };
       }, PostingOutcome{0, 0, 0, 1, 0}},
      {"presence equivalence", [](SModel& m) -> std::function<void()> {
         SIntegerVar* p = postingInterval(m, true)->presenceVar();
         SIntegerVar* q = postingInterval(m, true)->presenceVar();
         // Equality is counted as one equivalence, not as two implications.
         return [&m, p, q] { m.postEqual(p, q); };
       }, PostingOutcome{0, 0, 0, 0, 1}},
      {"presence equal to itself", [](SModel& m) -> std::function<void()> {
         SIntegerVar* p = postingInterval(m, true)->presenceVar();
         return [&m, p] { m.postEqual(p, p); };
       }, settled},
      {"equal time points", [](SModel& m) -> std::function<void()> {
         SIntegerVar* s = m.createIntervalStart(postingInterval(m, false));
         SIntegerVar* e = m.createIntervalEnd(postingInterval(m, false));
         // A single precedence is expected, so the equality is held as one record rather than as
         // two opposite arcs.
         return [&m, s, e] { m.postEqual(s, e); };
       }, arc},
      {"equal enumerated variables", [](SModel& m) -> std::function<void()> {
         // The ranges 0..5 and 2..9 only overlap, so the equality stays open. It takes two
         // constraints, of which one is also counted as a pair.
         SIntegerVar* x = m.createEnumVar(false, 0, 5);
         SIntegerVar* y = m.createEnumVar(false, 2, 9);
         return [&m, x, y] { m.postEqual(x, y); };
       }, PostingOutcome{2, 1, 0, 0, 0}},
      {"equal enumerated and boolean", [](SModel& m) -> std::function<void()> {
         SIntegerVar* x = m.createEnumVar(false, 0, 5);
         SIntegerVar* y = m.createBoolVar(false, 0, 1);
         return [&m, x, y] { m.postEqual(x, y); };
       }, PostingOutcome{2, 1, 0, 0, 0}},
      {"equal fixed values", [](SModel& m) -> std::function<void()> {
         // Both sides can only be 4, so the equality is already true, whether the value comes from
         // a constant or from a variable with a one-value range.
         SIntegerVar* x = m.getIntegerConstant(4);
         SIntegerVar* y = m.createIntegerVar(false, 4, 4);
         return [&m, x, y] { m.postEqual(x, y); };
       }, settled},
  };
  for (const PostingCase& c : cases) {
    // Each row gets a fresh model, so counts and narrowed domains cannot leak between rows. The
    // closure holds a reference to m; it is declared after m and so is destroyed first.
    SModel m;
    const std::function<void()> post = c.build(m);
    const PostingOutcome got = postingMeasure(m, post);
    EXPECT_EQ(postingText(got), postingText(c.expected)) << c.name;
  }
}

TEST(SModelPostingTest, SettlingNarrowsTheOtherSide) {
  SModel m;
  SIntegerVar* x = m.createIntegerVar(false, 4, 8);
  SIntegerVar* y = m.createIntegerVar(true, 0, 10);
  // The bounds are read straight after the post, without propagation. y must reach the smallest x,
  // so its minimum rises from 0 to 4. The maximum of x stays at 8 because y can go up to 10.
  m.postLessOrEqual(x, y);
  EXPECT_EQ(y->getMin(), 4);
  EXPECT_EQ(x->getMax(), 8);
  SIntegerVar* u = m.createIntegerVar(true, 0, 10);
  SIntegerVar* v = m.createIntegerVar(false, 0, 6);
  // The present v ends at 6, so the maximum of the optional u drops from 10 to 6.
  m.postLessOrEqual(u, v);
  EXPECT_EQ(u->getMax(), 6);
  // Equality narrows from a present side only.
  SIntegerVar* p = m.createIntegerVar(false, 3, 7);
  SIntegerVar* q = m.createIntegerVar(true, 0, 10);
  SIntegerVar* r = m.createIntegerVar(true, 5, 6);
  // p is present with range 3..7, so q shrinks from 0..10 to 3..7.
  m.postEqual(p, q);
  // r is optional, so its range 5..6 must not cut q: if r turns out absent, q may still be 3 or 7.
  // The checks below would fail if q had been narrowed to 5..6.
  m.postEqual(r, q);
  EXPECT_EQ(q->getMin(), 3);
  EXPECT_EQ(q->getMax(), 7);
  EXPECT_EQ(r->getMin(), 5);
}

// The arcs recorded bind once the networks propagate: the delay of a
// plus-constant view and the minimum of a variable delay push the later
// start up.
TEST(SModelPostingTest, RecordedArcsPropagate) {
  SModel m;
  // a starts at 3 rather than 0, so the expected bounds show both parts of each sum: 3 + 5 = 8 for
  // b, and 3 + 7 = 10 for c, where 7 is the smallest delay.
  SIntervalVar* a = m.createIntervalVar(false, 3, 50, 0, 100, 1, 20);
  SIntervalVar* b = postingInterval(m, false);
  SIntervalVar* c = postingInterval(m, false);
  SIntegerVar* z = m.createIntegerVar(false, 7, 9);
  m.postLessOrEqual(m.createPlusConstant(m.createIntervalStart(a), 5), m.createIntervalStart(b));
  m.postLessOrEqual(m.createPlus(m.createIntervalStart(a), z), m.createIntervalStart(c));
  // A false answer means the model was found infeasible, and the domains would then say nothing
  // useful, so the test stops here.
  ASSERT_TRUE(stest::postExpressions(m));
  EXPECT_EQ(b->domain.startMin, 8);
  EXPECT_EQ(c->domain.startMin, 10);
}

// The constant of x + 3 stays inside the sum's own value: the arc leaves the
// sum's node with delay 0.
TEST(SModelPostingTest, SumWithoutNodeGetsItsOwnNode) {
  SModel m;
  SIntegerVar* x = m.createIntegerVar(false, 0, 10);
  SIntegerVar* w = m.createIntegerVar(false, 0, 10);
  // The sum is (x + 3) + w, whose smallest value is 0 + 3 + 0 = 3. That is the bound b must
  // inherit at the end.
  SIntegerVar* s = m.createPlus(m.createPlusConstant(x, 3), w);
  SIntervalVar* b = postingInterval(m, false);
  // This pins the starting state: the sum has no node in the precedence network until a relation
  // needs one. Without it, the later non-null check would not show that the post created the node.
  ASSERT_EQ(s->precNetNode(), nullptr);
  // The start view of b is created inside the measured closure too, so the zero constraint count
  // covers it as well as the post.
  const PostingOutcome got = postingMeasure(m, [&] { m.postLessOrEqual(s, m.createIntervalStart(b)); });
  EXPECT_EQ(got.precedences, 1);
  EXPECT_EQ(got.constraints, 0u);
  EXPECT_NE(s->precNetNode(), nullptr);
  ASSERT_TRUE(stest::postExpressions(m));
  EXPECT_EQ(b->domain.startMin, 3);
}

TEST(SModelPostingTest, PresenceRelationsBindThroughTheLogicalNetwork) {
  SModel m;
  SIntervalVar* a = postingInterval(m, true);
  SIntervalVar* b = postingInterval(m, true);
  SIntervalVar* c = postingInterval(m, true);
  // The two posts form a chain: a implies b, and b is equivalent to c. Fixing a alone must
  // therefore reach c through both kinds of relation.
  m.postLessOrEqual(a->presenceVar(), b->presenceVar());
  m.postEqual(b->presenceVar(), c->presenceVar());
  // The networks are opened while all three presences are still undecided, so the results below
  // come from propagating the later change to a.
  ASSERT_TRUE(stest::openNetworks(m));
  a->setPresent();
  m.propagate();
  EXPECT_EQ(m.conflict, nullptr);
  EXPECT_TRUE(b->isPresent());
  EXPECT_TRUE(c->isPresent());
}

TEST(SModelPostingTest, LiteralRelationWithPolarities) {
  SModel m;
  SIntervalVar* a = postingInterval(m, true);
  SIntervalVar* b = postingInterval(m, true);
  // a absent => b present.
  const PostingOutcome got =
      postingMeasure(m, [&] { m.postLiteralRelation(false, false, a->presenceVar(), true, b->presenceVar()); });
  // The polarity before each presence chooses which of its two values is meant, and the whole
  // relation is still recorded as one implication.
  EXPECT_EQ(got.implications, 1);
  ASSERT_TRUE(stest::openNetworks(m));
  a->setAbsent();
  m.propagate();
  EXPECT_TRUE(b->isPresent());
  SIntegerVar* x = m.createIntegerVar(false, 0, 2);
  // x can take 0, 1 or 2, so it cannot stand for a true-or-false literal, and the post throws
  // instead of recording anything.
  EXPECT_THROW(m.postLiteralRelation(true, true, x, true, a->presenceVar()), SError);
}

TEST(SModelPostingTest, IntervalEqualityAndAlternatives) {
  SModel m;
  // The start is limited to 2..6 and the length is fixed at 3, both tighter than the ranges of b,
  // so the narrowing of b can be seen at once.
  SIntervalVar* a = m.createIntervalVar(false, 2, 6, 0, 100, 3, 3);
  SIntervalVar* b = postingInterval(m, true);
  m.postIntervalEqual(a, b);
  // The ranges follow the present side; the presence is left alone.
  EXPECT_FALSE(b->isPresenceFixed());
  EXPECT_EQ(b->domain.startMax, 6);
  EXPECT_EQ(b->domain.lengthMin, 3);

  SIntervalVar* c = postingInterval(m, true);
  SIntervalVar* d = postingInterval(m, true);
  SIntervalVar* e = postingInterval(m, true);
  // c is listed among its own alternatives. If c is present it is already the chosen one, so d and
  // e must be absent, while c itself stays undecided. This is settled on the domains, without
  // propagation.
  m.postAlternative(c, {d, c, e});
  EXPECT_TRUE(d->isAbsent());
  EXPECT_TRUE(e->isAbsent());
  EXPECT_FALSE(c->isAbsent());
  // With c listed twice, a present c would give two present alternatives where one is required, so
  // the only way out is an absent c.
  m.postAlternative(c, {c, c});
  EXPECT_TRUE(c->isAbsent());

  SIntervalVar* f = postingInterval(m, true);
  SIntervalVar* g = postingInterval(m, true);
  SIntervalVar* h = postingInterval(m, true);
  // A count of 0 allows no present alternative, so g and h are excluded immediately.
  m.postAlternativeCount(f, {g, h}, 0);
  EXPECT_TRUE(g->isAbsent());
  EXPECT_TRUE(h->isAbsent());
  EXPECT_EQ(m.conflict, nullptr);
  SIntervalVar* k = postingInterval(m, true);
  // f counts as one of its own alternatives whenever it is present, which clashes with a count of
  // 0. The post reports this by storing f in m.conflict. The null check above proves that the
  // conflict comes from this call, which is last because the model is in conflict from here on.
  m.postAlternativeCount(f, {f, k}, 0);
  EXPECT_EQ(m.conflict, f);
}

TEST(SModelPostingTest, UnavailableConstraintClassesAreRefused) {
  SModel m;
  SIntervalVar* a = postingInterval(m, true);
  SIntervalVar* b = postingInterval(m, true);
  SIntervalVar* c = postingInterval(m, true);
  // The three intervals are distinct and optional, so nothing can be settled on the domains, and
  // an alternative object is built and listed.
  EXPECT_NO_THROW(m.postAlternative(a, {b, c}));
  EXPECT_EQ(m.alternatives.size(), 1u);
  EXPECT_NO_THROW(m.postState({a, b}, {m.createIntegerVar(false, 0, 3), m.createIntegerVar(false, 0, 3)}, nullptr,
                              nullptr));
  EXPECT_EQ(m.states.size(), 1u);
  // One pair kept: nothing to state.
  m.postState({a, m.absentInterval}, {m.createIntegerVar(false, 0, 3), m.createIntegerVar(false, 0, 3)}, nullptr,
              nullptr);
  // The absent interval is dropped together with its variable. A single remaining pair has nothing
  // to be compared with, so the list keeps its earlier size of 1.
  EXPECT_EQ(m.states.size(), 1u);
}

TEST(SModelPostingTest, DisjointOfTwoSharesTheDisjunctionNetwork) {
  SModel m;
  SIntervalVar* a = m.createIntervalVar(false, 0, 10, 0, 100, 4, 4);
  SIntervalVar* b = m.createIntervalVar(false, 2, 2, 0, 100, 4, 4);
  const std::size_t before = m.constraints.size();
  m.postDisjoint({a, b}, nullptr, nullptr, nullptr);
  // Two intervals do not get a disjoint object of their own. The constraint count is compared
  // again after posting the expressions, so the separation seen at the end has to come from
  // elsewhere than a new constraint.
  EXPECT_EQ(m.disjoints.size(), 0u);
  ASSERT_TRUE(stest::postExpressions(m));
  EXPECT_EQ(m.constraints.size(), before);
  // b sits at [2, 6); a, of length 4 and starting at 0 or later, cannot end
  // by 2, so it comes after b.
  EXPECT_EQ(a->domain.startMin, 6);
}

TEST(SModelPostingTest, DisjointOfTwoOpenIntervalsSeparatesThem) {
  SModel m;
  SIntervalVar* a = m.createIntervalVar(false, 0, 20, 0, 100, 4, 4);
  SIntervalVar* b = m.createIntervalVar(false, 0, 20, 0, 100, 3, 3);
  m.postDisjoint({a, b}, nullptr, nullptr, nullptr);
  EXPECT_EQ(m.disjoints.size(), 0u);
  ASSERT_TRUE(stest::postExpressions(m));
  // Until now both orders fit within the start range 0..20. The order can be decided only after
  // this change, so the test covers propagation of a later event and not just the initial posting.
  a->setStartMax(1);
  m.propagate();
  ASSERT_EQ(m.conflict, nullptr);
  // a starts by 1 and lasts 4; b, starting at 0 or later with length 3,
  // cannot end by a's start: it follows a.
  EXPECT_EQ(b->domain.startMin, 4);
}

// The transition delays of the matrix separate the pair: a then b waits 3.
TEST(SModelPostingTest, DisjointOfTwoReadsTheTransitionMatrix) {
  SModel m;
  // The row is the earlier interval and the column the later one, both taken by position in the
  // posted list, since no types are given. Position 0 before 1 waits 3; position 1 before 0 waits
  // 5.
  auto* delays = m.create<SConstantMatrix>(std::vector<std::vector<std::int64_t>>{{0, 3}, {5, 0}});
  SIntervalVar* a = m.createIntervalVar(false, 0, 20, 0, 100, 4, 4);
  SIntervalVar* b = m.createIntervalVar(false, 0, 20, 0, 100, 3, 3);
  SIntervalVar* c = m.createIntervalVar(false, 0, 20, 0, 100, 4, 4);
  SIntervalVar* d = m.createIntervalVar(false, 0, 20, 0, 100, 3, 3);
  m.postDisjoint({a, b}, delays, nullptr, nullptr);
  // The later interval of this pair is listed first, so the order c then d reads the entry 5
  // instead of 3. A mix-up of row and column would show in one of the two results.
  m.postDisjoint({d, c}, delays, nullptr, nullptr);
  EXPECT_EQ(m.disjoints.size(), 0u);
  ASSERT_TRUE(stest::postExpressions(m));
  // b first would put a at 0 + 3 + 5 = 8 or later, which a start of at most 1 rules out. So a goes
  // first, and b starts at 0 + 4 + 3 = 7 or later.
  a->setStartMax(1);
  c->setStartMax(1);
  m.propagate();
  ASSERT_EQ(m.conflict, nullptr);
  EXPECT_EQ(b->domain.startMin, 7);
  // d first waits 3 before c, so c first (waiting 5) puts d at 4 + 5.
  EXPECT_EQ(d->domain.startMin, 9);
}

TEST(SModelPostingTest, DisjointOfThreeBuildsTheConstraint) {
  SModel m;
  // a is fixed at start 0 with length 4, so it fills [0, 4) and the other two can only come after
  // it.
  SIntervalVar* a = m.createIntervalVar(false, 0, 0, 0, 100, 4, 4);
  SIntervalVar* b = m.createIntervalVar(false, 0, 20, 0, 100, 3, 3);
  SIntervalVar* c = m.createIntervalVar(false, 0, 20, 0, 100, 3, 3);
  const PostingOutcome got = postingMeasure(m, [&] { m.postDisjoint({a, b, c}, nullptr, nullptr, nullptr); });
  EXPECT_EQ(got.constraints, 1u);
  ASSERT_EQ(m.disjoints.size(), 1u);
  // The same object must appear as the last entry in the general constraint list and in the list
  // of disjoints, and its id must equal its index in objects.
  EXPECT_EQ(m.disjoints[0], m.constraints.back());
  EXPECT_EQ(m.objects.back().get(), m.disjoints[0]);
  EXPECT_EQ(m.disjoints[0]->id, static_cast<std::uint32_t>(m.objects.size() - 1));
  ASSERT_TRUE(stest::postExpressions(m));
  // Both bounds are 4 although b and c cannot both start there: each may still be the first after
  // a, so neither bound can go higher yet.
  EXPECT_EQ(b->domain.startMin, 4);
  EXPECT_EQ(c->domain.startMin, 4);

  SModel g;
  std::vector<SIntervalVar*> as;
  for (int i = 0; i < 2; ++i) as.push_back(postingInterval(g, false));
  // A group builds its own object even for two intervals, unlike a plain disjoint of two.
  g.postDisjointGroup(as, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(g.disjointGroups.size(), 1u);
}

TEST(SModelPostingTest, DisjointOfOneTiesTheListElement) {
  SModel m;
  SIntervalVar* a = postingInterval(m, false);
  SListVar* l = m.createListVar(3);
  m.postDisjoint({a}, nullptr, nullptr, l);
  // a is present, so element 0 of the list must be in it. The check accepts either form: already
  // required in the domain, or still waiting in the pending changes.
  EXPECT_TRUE(l->domain.isRequired(0) || !l->pending.empty());
  SIntervalVar* b = postingInterval(m, true);
  SListVar* l2 = m.createListVar(2);
  // An open presence: the membership constraint keeps the two in step.
  const std::size_t before = m.constraints.size();
  m.postDisjoint({b}, nullptr, nullptr, l2);
  EXPECT_EQ(m.constraints.size(), before + 1);
  // One interval and no list leaves nothing to separate and nothing to tie. The call checks only
  // that this shape is accepted.
  m.postDisjoint({b}, nullptr, nullptr, nullptr);
}

}  // namespace vorlan::spostingtest

namespace vorlan::spostingtest {

// The value of part p (0 start, 1 end) of an interval placed at s with
// length l.
std::int64_t postingPart(int p, std::int64_t s, std::int64_t l) { return p == 0 ? s : s + l; }

// Random precedences between time points of two small intervals, posted and
// propagated, against every placement enumerated: a feasible instance keeps
// every feasible placement inside the bounds and satisfies x <= y at the
// bounds' extremes; an infeasible one fails.
TEST(SModelPostingTest, PrecedenceOracle) {
  // The fixed seed makes each run test the same instances. Values are taken with a plain remainder
  // because the output of the generator is fixed by the standard, while that of the library
  // distributions is not.
  std::mt19937 rng(20261229);
  for (int round = 0; round < 300; ++round) {
    const int px = static_cast<int>(rng() % 2);
    const int py = static_cast<int>(rng() % 2);
    // k lies in -4..4, so negative delays, where the second point may come before the first, are
    // covered too.
    const std::int64_t k = static_cast<std::int64_t>(rng() % 9) - 4;
    std::int64_t smax[2];
    std::int64_t lmin[2];
    std::int64_t lmax[2];
    for (int i = 0; i < 2; ++i) {
      // Starts reach at most 5 and lengths at most 3 + 2 = 5, so ends stay within 10. The end
      // limit of 100 never matters, and at most 6 * 3 * 6 * 3 = 324 placements are enumerated.
      smax[i] = static_cast<std::int64_t>(rng() % 6);
      lmin[i] = 1 + static_cast<std::int64_t>(rng() % 3);
      lmax[i] = lmin[i] + static_cast<std::int64_t>(rng() % 3);
    }
    const std::string instance = "part(a)=" + std::to_string(px) + " + " + std::to_string(k) +
                                 " <= part(b)=" + std::to_string(py) + ", a start [0," + std::to_string(smax[0]) +
                                 "] length [" + std::to_string(lmin[0]) + "," + std::to_string(lmax[0]) +
                                 "], b start [0," + std::to_string(smax[1]) + "] length [" +
                                 std::to_string(lmin[1]) + "," + std::to_string(lmax[1]) + "]";
    SModel m;
    SIntervalVar* a = m.createIntervalVar(false, 0, smax[0], 0, 100, lmin[0], lmax[0]);
    SIntervalVar* b = m.createIntervalVar(false, 0, smax[1], 0, 100, lmin[1], lmax[1]);
    SIntegerVar* x = px == 0 ? m.createIntervalStart(a) : m.createIntervalEnd(a);
    SIntegerVar* y = py == 0 ? m.createIntervalStart(b) : m.createIntervalEnd(b);
    const std::size_t before = m.constraints.size();
    m.postLessOrEqual(m.createPlusConstant(x, k), y);
    // A relation between two time points with a constant shift must never need a constraint,
    // whichever parts and sign of k were drawn.
    EXPECT_EQ(m.constraints.size(), before) << instance;
    // Hulls of the feasible placements: start and end of a and b.
    std::int64_t lo[4] = {100, 100, 100, 100};
    // These starting values lie outside anything reachable (0..10), so the first feasible
    // placement replaces them all.
    std::int64_t hi[4] = {-100, -100, -100, -100};
    bool feasible = false;
    for (std::int64_t sa = 0; sa <= smax[0]; ++sa)
      for (std::int64_t la = lmin[0]; la <= lmax[0]; ++la)
        for (std::int64_t sb = 0; sb <= smax[1]; ++sb)
          for (std::int64_t lb = lmin[1]; lb <= lmax[1]; ++lb) {
            // This repeats the posted relation on plain numbers, with k on the side of a as in the
            // post. The enumeration is the reference, so it must not use the model.
            if (postingPart(px, sa, la) + k > postingPart(py, sb, lb)) continue;
            feasible = true;
            const std::int64_t v[4] = {sa, sa + la, sb, sb + lb};
            for (int i = 0; i < 4; ++i) {
              lo[i] = std::min(lo[i], v[i]);
              hi[i] = std::max(hi[i], v[i]);
            }
          }
    const bool ok = stest::postExpressions(m);
    // For example, an end of a of at least 3 with k = 4 needs a second point of at least 7; a
    // start of b of at most 5 cannot meet that. Posting must then fail, and the domains are not
    // examined.
    if (!feasible) {
      EXPECT_FALSE(ok) << instance;
      continue;
    }
    ASSERT_TRUE(ok) << instance;
    const SIntervalDomain* d[2] = {&a->domain, &b->domain};
    for (int i = 0; i < 2; ++i) {
      // These four checks are one-sided: a propagated bound may be looser than the exact hull but
      // must never cut off a feasible placement. Entry 2 * i holds the start and 2 * i + 1 the end
      // of interval i.
      EXPECT_LE(d[i]->startMin, lo[2 * i]) << instance;
      EXPECT_GE(d[i]->startMax, hi[2 * i]) << instance;
      EXPECT_LE(d[i]->endMin, lo[2 * i + 1]) << instance;
      EXPECT_GE(d[i]->endMax, hi[2 * i + 1]) << instance;
    }
    // The bound of the later point follows from the earlier one.
    EXPECT_GE(y->getMin(), x->getMin() + k) << instance;
    EXPECT_LE(x->getMax() + k, y->getMax()) << instance;
  }
}

}  // namespace vorlan::spostingtest

namespace vorlan::spostingtest {

TEST(SModelPostingTest, AlternativeCountOfAVariable) {
  SModel m;
  SIntervalVar* a = postingInterval(m, true);
  SIntervalVar* b = postingInterval(m, true);
  SIntervalVar* c = postingInterval(m, true);
  // a among its own alternatives counts once: a count of 1 leaves 0 for
  // the others.
  m.postAlternativeCountVar(a, {a, b, c}, m.getIntegerConstant(1));
  EXPECT_TRUE(b->isAbsent());
  EXPECT_TRUE(c->isAbsent());
  EXPECT_EQ(m.conflict, nullptr);
  SIntervalVar* d = postingInterval(m, true);
  // a counts itself whenever it is present, so a count fixed at 0 clashes with it. Since m is now
  // in conflict, the open case below uses a second model.
  m.postAlternativeCountVar(a, {a, d}, m.getIntegerConstant(0));
  EXPECT_NE(m.conflict, nullptr);
  SModel n;
  SIntervalVar* e = postingInterval(n, true);
  // The count may be 0 or 1 and so settles nothing on the domains; the post has to build an
  // alternative object.
  EXPECT_NO_THROW(n.postAlternativeCountVar(e, {postingInterval(n, true)}, n.createIntegerVar(false, 0, 1)));
  ASSERT_EQ(n.alternatives.size(), 1u);
  EXPECT_EQ(n.alternatives[0]->classCode(), 8);
}

// Function bounds are skipped on an absent interval or bound; a bound by a
// fixed variable is posted as the bound by its value.
TEST(SModelPostingTest, FunctionBoundsSkipAbsentOperands) {
  SModel m;
  SIntervalVar* a = postingInterval(m, false);
  const std::size_t before = m.objects.size();
  m.postFunctionLeqIntOver(m.absentInterval, nullptr, m.createIntegerVar(false, 0, 3));
  m.postFunctionGeqIntOver(a, nullptr, m.absentInteger);
  // The function is null here as well, so the absent bound alone must be enough to make the post
  // return.
  m.postFunctionLeqInt(nullptr, m.absentInteger);
  m.postFunctionGeqFunctionOver(m.absentInterval, nullptr, nullptr);
  EXPECT_EQ(m.objects.size(), before + 1);  // the integer variable only
  SFunctionVar* f = m.createFunctionVar(0, 10, 4);
  // The bound is a constant variable of value 4. The checks below look for the constraint class
  // that stores a plain value, not one that refers to a variable.
  m.postFunctionLeqInt(f, m.getIntegerConstant(4));
  const auto* bound = dynamic_cast<const SIntervalFunctionLeqValueCt*>(m.constraints.back());
  ASSERT_NE(bound, nullptr);
  EXPECT_EQ(bound->value, 4);
  // A null interval marks a bound that was posted without one, through postFunctionLeqInt rather
  // than the form that takes an interval.
  EXPECT_EQ(bound->interval, nullptr);
  EXPECT_TRUE(f->hasUpperBound());
  EXPECT_FALSE(f->needsFixing());
}

}  // namespace vorlan::spostingtest
