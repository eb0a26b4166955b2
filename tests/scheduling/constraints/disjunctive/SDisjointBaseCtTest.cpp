/*
 * Checks propagation for a resource whose present intervals follow one another without overlap,
 * optionally with transition times between neighbours. Hand-made cases fill a fixture with
 * intervals, set the matrix if there is one, build the constraint, open the model and compare
 * bounds, presence and list state with values worked out by hand. The oracle tests at the end
 * generate small random instances, enumerate their schedules by brute force and fail if
 * propagation has cut one of them. There the instance is a mirror of the model, so a decision has
 * to be applied to both sides before they are compared.
 */
#include "scheduling/constraints/disjunctive/SDisjointBaseCt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/TraceContext.h"
#include "scheduling/constraints/SConstantMatrix.h"
#include "scheduling/constraints/SConstants.h"
#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SValues.h"
#include "scheduling/engine/STestModel.h"

namespace vorlan {

// A concrete resource over the base: the rules as they are, a restore that
// rebuilds the active set (normal mode) or counts the unfixed intervals
// (lazy mode).
class SDisjointBaseCtProbe final : public SDisjointBaseCt {
 public:
  using SDisjointBaseCt::SDisjointBaseCt;

  int classCode() const override { return 24; }
  // The trace test builds its expected message from this text, so the two stay in step if the
  // format changes.
  std::string print(bool /*verbose*/) const override { return "c" + std::to_string(id); }
  void restore() override {
    if (presence.empty()) return;
    if (model->isLazyMode()) {
      // The count restarts from zero because restore recomputes it from the domains instead of
      // adjusting the old value.
      activeCount = 0;
      for (SIntervalVar* v : intervals) {
        if (!v->isAbsent() && !v->isFixed()) ++activeCount;
      }
    } else {
      rebuildActive();
    }
  }
};

// One interval of a test instance: fixed length, start window, optional.
struct SDisjointBaseCtSpec {
  bool optional = false;
  // Both ends of the start window are inclusive. A window with startHi below startLo has no start
  // at all, which the oracle uses to express a forced absence.
  std::int64_t startLo = 0;
  std::int64_t startHi = 0;
  std::int64_t length = 1;
};

// The order of use matters: add the intervals, set the matrix, call build, then open. Build hands
// over the intervals and the matrix pointer as they are at that moment, so a matrix assigned later
// would not reach the constraint.
struct SDisjointBaseCtFixture {
  SModel model;
  std::vector<SIntervalVar*> intervals;
  SConstantMatrix* matrix = nullptr;
  SDisjointBaseCtProbe* ct = nullptr;

  void add(bool optional, std::int64_t startLo, std::int64_t startHi, std::int64_t lengthLo, std::int64_t lengthHi,
           std::int64_t endHi = kSPlusInf) {
    // The end has no lower limit of its own and by default no upper one, so its bounds come from
    // start plus length. Start [0, 10] with length 2 gives an end in [2, 12]. Passing endHi cuts
    // the window from the right, as the energy test does.
    intervals.push_back(model.createIntervalVar(optional, startLo, startHi, kSMinusInf, endHi, lengthLo, lengthHi));
  }
  void build(SListVar* list = nullptr) {
    // A null list makes the constraint create its own; a list passed in is used as it is and stays
    // unowned.
    ct = model.create<SDisjointBaseCtProbe>(intervals, matrix, nullptr, list);
    model.addConstraint(ct);
  }
  // Returns false when posting already ends in a conflict, so a test can check infeasibility at
  // the root without a separate propagate call.
  bool open() { return stest::postExpressions(model); }
};

// In both halves the constraint counts once as a user and once as an order user. The later tests
// rely on this: one extra order user on a given list is what tells a shared list from one the
// constraint orders alone.
TEST(SDisjointBaseCtTest, CreatesItsOwnListOrCountsItselfAsAUser) {
  SDisjointBaseCtFixture own;
  own.add(false, 0, 10, 2, 2);
  own.add(false, 0, 10, 2, 2);
  own.build();
  ASSERT_NE(own.ct->list, nullptr);
  EXPECT_TRUE(own.ct->ownsList);
  EXPECT_EQ(own.ct->list->domain.size(), 2u);
  EXPECT_EQ(own.ct->list->userCount, 1);
  EXPECT_EQ(own.ct->list->orderUserCount, 1);
  EXPECT_FALSE(own.ct->list->hasFlag(sflag::kDecision));
  // The list the constraint creates for itself is neither flagged as a decision nor entered among
  // the model's list variables.
  EXPECT_TRUE(own.model.listVars.empty());

  SDisjointBaseCtFixture given;
  given.add(false, 0, 10, 2, 2);
  given.add(false, 0, 10, 2, 2);
  SListVar* list = given.model.createListVar(2);
  given.build(list);
  EXPECT_EQ(given.ct->list, list);
  EXPECT_FALSE(given.ct->ownsList);
  EXPECT_EQ(list->userCount, 1);
  EXPECT_EQ(list->orderUserCount, 1);
}

// The earliest end of x is 0 + 5 = 5, past the latest start 3 of o, so x cannot come first and the
// order o, x is forced.
TEST(SDisjointBaseCtTest, PresentIntervalThatCannotFollowIsPutBefore) {
  SDisjointBaseCtFixture f;
  f.add(false, 0, 6, 5, 5);  // x
  f.add(false, 0, 3, 4, 4);  // o: cannot start after x ends (3 < 5)
  f.build();
  ASSERT_TRUE(f.open());
  // o before x: o ends by x's latest start, x starts after o's earliest end.
  EXPECT_EQ(f.intervals[1]->domain.endMax, 6);
  // The end bound 6 carries over to the start through the fixed length: 6 - 4 = 2.
  EXPECT_EQ(f.intervals[1]->domain.startMax, 2);
  EXPECT_EQ(f.intervals[0]->domain.startMin, 4);
}

// Which side moves when o must precede x, by presence and implication.
TEST(SDisjointBaseCtTest, PushesOnlyWithPresenceOrImplication) {
  struct Case {
    bool xOptional;
    bool oOptional;
    bool oImpliesX;
    bool xImpliesO;
    bool oCut;
    bool xRaised;
  };
  // Two rules give the expected flags. The end of o is cut when x is surely there whenever o is,
  // so x is present or o implies x. The start of x is raised in the mirrored case, when o is
  // present or x implies o. With both optional and no implication nothing may move, because either
  // one could still be absent.
  const Case cases[] = {
      {false, false, false, false, true, true},  {false, true, false, false, true, false},
      {true, false, false, false, false, true},  {true, true, false, false, false, false},
      {true, true, true, false, true, false},    {true, true, false, true, false, true},
      {true, true, true, true, true, true},
  };
  for (const Case& c : cases) {
    SDisjointBaseCtFixture f;
    f.add(c.xOptional, 0, 6, 5, 5);
    f.add(c.oOptional, 0, 3, 4, 4);
    SIntervalVar* x = f.intervals[0];
    SIntervalVar* o = f.intervals[1];
    if (c.oImpliesX) {
      // The implications go into the network before the constraint is built and the model opened,
      // so the first propagation already sees them.
      f.model.logNet->addImplication(SLogNet::literal(o->logNode, true), SLogNet::literal(x->logNode, true));
    }
    if (c.xImpliesO) {
      f.model.logNet->addImplication(SLogNet::literal(x->logNode, true), SLogNet::literal(o->logNode, true));
    }
    f.build();
    ASSERT_TRUE(f.open());
    const std::string label = "x optional " + std::to_string(c.xOptional) + ", o optional " +
                              std::to_string(c.oOptional) + ", o=>x " + std::to_string(c.oImpliesX) + ", x=>o " +
                              std::to_string(c.xImpliesO);
    EXPECT_EQ(o->domain.endMax == 6, c.oCut) << label;
    EXPECT_EQ(x->domain.startMin == 4, c.xRaised) << label;
  }
}

// An interval that is no longer a candidate cannot come next, so some candidate has to go before
// it. Its start is therefore bounded by the earliest end among the candidates, and it loses its
// place once there is no candidate left.
TEST(SDisjointBaseCtTest, RestWithoutActiveCandidateBecomesAbsent) {
  SDisjointBaseCtFixture f;
  f.add(true, 0, 10, 2, 2);
  f.add(true, 0, 10, 2, 2);
  f.add(true, 0, 10, 2, 2);
  f.build();
  ASSERT_TRUE(f.open());
  // Two leave the candidates: the third is still a candidate, so the rest
  // only gets start bounds after the candidate's end.
  f.ct->list->removeCandidate(0);
  f.ct->list->removeCandidate(1);
  f.model.propagate();
  ASSERT_EQ(f.model.conflict, nullptr);
  EXPECT_FALSE(f.intervals[0]->isAbsent());
  // Interval 2 is the one remaining candidate and ends at 0 + 2 = 2 at the earliest, so the other
  // two cannot start before 2.
  EXPECT_EQ(f.intervals[0]->domain.startMin, 2);
  EXPECT_EQ(f.intervals[1]->domain.startMin, 2);
  // The last candidate absent too: the rest cannot be reached any more.
  f.intervals[2]->setAbsent();
  f.model.propagate();
  ASSERT_EQ(f.model.conflict, nullptr);
  EXPECT_TRUE(f.intervals[0]->isAbsent());
  EXPECT_TRUE(f.intervals[1]->isAbsent());
}

// The matrix holds a single nonzero entry, 2 from interval 0 to interval 1. Requiring 1 right
// after 0 makes that transition count in both directions of the chain.
TEST(SDisjointBaseCtTest, SuccessionChainsApplyTheRawTransition) {
  SDisjointBaseCtFixture f;
  f.add(false, 0, 20, 3, 3);
  f.add(false, 0, 20, 3, 3);
  f.add(false, 0, 20, 3, 3);
  f.matrix = f.model.create<SConstantMatrix>(std::vector<std::vector<std::int64_t>>{{0, 2, 0}, {0, 0, 0}, {0, 0, 0}});
  f.build();
  ASSERT_TRUE(f.open());
  f.ct->list->requireOrder(0, 1);
  f.model.propagate();
  ASSERT_EQ(f.model.conflict, nullptr);
  EXPECT_EQ(f.intervals[1]->domain.startMin, 5);  // end min 3 + transition 2
  EXPECT_EQ(f.intervals[0]->domain.endMax, 18);   // start max 20 - transition 2
  // A later start max of the successor walks back along the chain.
  f.intervals[1]->setStartMax(12);
  f.model.propagate();
  ASSERT_EQ(f.model.conflict, nullptr);
  // The new start max 12 less the transition 2 leaves 10 as the latest end of interval 0.
  EXPECT_EQ(f.intervals[0]->domain.endMax, 10);
}

TEST(SDisjointBaseCtTest, SharedListLosesCandidatesThatCannotPrecedeTheFirst) {
  for (const bool shared : {false, true}) {
    SDisjointBaseCtFixture f;
    f.add(false, 0, 3, 2, 2);   // must start by 3
    f.add(false, 0, 20, 1, 1);  // may come before it
    f.add(false, 5, 20, 2, 2);  // ends after 3: cannot come next
    SListVar* list = f.model.createListVar(3);
    // The extra count is added before build and stands for another reader of the order. Without it
    // the constraint would be the list's single order user and interval 2 would remain a
    // candidate.
    if (shared) ++list->orderUserCount;
    f.build(list);
    ASSERT_TRUE(f.open());
    const SListDomain& d = list->domain;
    // Nothing is ranked yet: interval 1 can end at 1, before interval 0 has to start, so either of
    // the two may still be first.
    EXPECT_EQ(d.headSize(), 0u);
    EXPECT_TRUE(d.isCandidate(0));
    EXPECT_TRUE(d.isCandidate(1));
    EXPECT_EQ(d.isCandidate(2), !shared) << "shared " << shared;
  }
}

// In lazy mode a successor requirement on a list that another reader
// orders too reaches the constraint through its lazy order listener: the
// successor starts after the predecessor's end, the predecessor ends before
// the successor's start. A list the constraint orders alone takes no such
// listener.
TEST(SDisjointBaseCtTest, LazySuccessorOnASharedListPushesTheBounds) {
  for (const bool shared : {false, true}) {
    SDisjointBaseCtFixture f;
    f.add(false, 0, 20, 3, 3);
    f.add(false, 0, 20, 2, 2);
    f.add(false, 0, 20, 1, 1);
    SListVar* list = f.model.createListVar(3);
    if (shared) ++list->orderUserCount;
    f.build(list);
    ASSERT_TRUE(f.open());
    // The bounds are still untouched here, so a later change in the start of interval 1 must come
    // from the lazy phase.
    ASSERT_EQ(f.intervals[1]->domain.startMin, 0);
    // The model is opened in normal mode and switched afterwards. The setters and requireOrder
    // below then take effect under lazy propagation.
    f.model.setFlag(SModel::kLazyMode);
    f.intervals[0]->setStartMin(4);
    f.intervals[1]->setStartMax(10);
    list->requireOrder(0, 1);
    f.model.propagate();
    ASSERT_EQ(f.model.conflict, nullptr);
    // Interval 0 now ends at 4 + 3 = 7 at the earliest, which becomes the start min of its
    // successor. In the other direction the successor's start max 10 limits the end of interval 0;
    // without the listener that end keeps its natural limit 20 + 3 = 23.
    EXPECT_EQ(f.intervals[1]->domain.startMin, shared ? 7 : 0) << "shared " << shared;
    EXPECT_EQ(f.intervals[0]->domain.endMax, shared ? 10 : 23) << "shared " << shared;
  }
}

TEST(SDisjointBaseCtTest, EnergyCheckFailsOnTheList) {
  // Three present intervals of length 4 within [0, 10]: no pair is ordered
  // by the pairwise rule, the summed lengths 12 exceed the span.
  SDisjointBaseCtFixture f;
  // Each interval ends at 4 at the earliest and may start as late as 6, so in a pair either one
  // can follow the other. The conflict has to come from the sum of lengths.
  for (int i = 0; i < 3; ++i) f.add(false, 0, 6, 4, 4, 10);
  f.build();
  EXPECT_FALSE(f.open());
  EXPECT_EQ(f.model.conflict, f.ct->list);

  // The same with one interval optional: only two present, 8 <= 10.
  SDisjointBaseCtFixture g;
  g.add(false, 0, 6, 4, 4, 10);
  g.add(false, 0, 6, 4, 4, 10);
  g.add(true, 0, 6, 4, 4, 10);
  g.build();
  ASSERT_TRUE(g.open());
  // Optional intervals are left out of the sum until they become present, since their length may
  // never be needed.
  EXPECT_EQ(g.ct->presentLengthSum, 8);
  // Making it present brings the sum to 12: the check fires.
  g.intervals[2]->setPresent();
  g.model.propagate();
  EXPECT_NE(g.model.conflict, nullptr);
}

// Leaving the active set, by being ranked or by becoming absent, lowers the count, replaces the
// cached bounds with outside values and drops the interval from the front of the sorted orders.
TEST(SDisjointBaseCtTest, RankedAndAbsentIntervalsLeaveTheActiveSet) {
  SDisjointBaseCtFixture f;
  f.add(false, 0, 0, 2, 2);    // must come first
  f.add(false, 0, 20, 3, 3);
  f.add(false, 0, 20, 3, 3);
  f.add(true, 0, 20, 3, 3);
  f.build();
  ASSERT_TRUE(f.open());
  // Interval 0 ends before any other can end: it is ranked first.
  ASSERT_EQ(f.ct->list->domain.headSize(), 1u);
  EXPECT_EQ(f.ct->list->domain.elementAt(0), 0u);
  EXPECT_FALSE(f.ct->isActive(0));
  // These are the constraint's cached copies, not the domain of the interval. Interval 0 is still
  // present with its real bounds; the outside values mark it as no longer active.
  EXPECT_EQ(f.ct->startMin[0], SDisjointBaseCt::kOutsideMin);
  EXPECT_EQ(f.ct->endMax[0], SDisjointBaseCt::kOutsideMax);
  EXPECT_EQ(f.ct->activeCount, 3u);
  // Interval 0 runs from 0 to 2, so the unranked intervals start at 2 or later.
  EXPECT_EQ(f.intervals[1]->domain.startMin, 2);
  f.intervals[3]->setAbsent();
  f.model.propagate();
  ASSERT_EQ(f.model.conflict, nullptr);
  EXPECT_EQ(f.ct->activeCount, 2u);
  EXPECT_TRUE(f.ct->list->domain.isAbsent(3));
  EXPECT_EQ(f.ct->startMin[3], SDisjointBaseCt::kOutsideMin);
  // The two active intervals have equal bounds, so they are expected in index order in the first
  // two slots of all four orders. The slots behind activeCount are not checked.
  for (const auto* a : {&f.ct->byStartMin, &f.ct->byStartMax, &f.ct->byEndMin, &f.ct->byEndMax}) {
    EXPECT_EQ((*a)[0], 1u);
    EXPECT_EQ((*a)[1], 2u);
  }
}

TEST(SDisjointBaseCtTest, TriangleViolationSwitchesToTheClosureUnlessCovered) {
  // M(0, 2) = 10 but 0 -> 1 -> 2 costs 1 + length(1) + 1.
  const std::vector<std::vector<std::int64_t>> rows = {{0, 1, 10}, {1, 0, 1}, {10, 1, 0}};
  struct Case {
    std::int64_t middleLength;
    bool handle;
    bool holds;
    bool effective;
  };
  // With middle length 2 the detour costs 1 + 2 + 1 = 4, less than the direct 10, so the
  // inequality fails. With length 9 it costs 1 + 9 + 1 = 11, and the interval's own length covers
  // the gap. The last case has the violation again but with the handling option off, so the
  // closure is not used.
  const Case cases[] = {{2, true, false, true}, {9, true, true, false}, {2, false, false, false}};
  for (const Case& c : cases) {
    SDisjointBaseCtFixture f;
    f.add(false, 0, 100, 3, 3);
    f.add(false, 0, 100, c.middleLength, c.middleLength);
    f.add(false, 0, 100, 3, 3);
    f.matrix = f.model.create<SConstantMatrix>(rows);
    // The bit is cleared before the constraint is built and the model opened, because the choice
    // of matrix is already settled when the checks below run.
    if (!c.handle) f.model.options = static_cast<std::uint8_t>(f.model.options & ~SModel::kHandleTriangularInequality);
    f.build();
    ASSERT_TRUE(f.open());
    const std::string label = "length " + std::to_string(c.middleLength) + " handle " + std::to_string(c.handle);
    EXPECT_EQ(f.ct->triangleInequalityHolds(), c.holds) << label;
    EXPECT_EQ(f.ct->useEffectiveMatrix != 0, c.effective) << label;
    if (c.effective) {
      ASSERT_NE(f.matrix->closure, nullptr);
      EXPECT_EQ(f.ct->effectiveTransition(0, 2), f.matrix->closure->at(0, 2));
      EXPECT_LT(f.ct->effectiveTransition(0, 2), 10);
    }
    // The raw entry stays 10 even where the effective one is lower, so code that needs the cost
    // between direct neighbours can still read it.
    EXPECT_EQ(f.ct->rawTransition(0, 2), 10);
  }
}

class SDisjointBaseCtTraceSink final : public TraceHandler {
 public:
  // The text is taken by its given length and appended, so a message that arrives in several
  // pieces is still found as one string.
  void write(const char* text, std::int32_t length) override { received.append(text, static_cast<std::size_t>(length)); }
  std::string received;
};

TEST(SDisjointBaseCtTest, UncoveredViolationIsTracedAtHighVerbosity) {
  SDisjointBaseCtFixture f;
  f.add(false, 0, 100, 3, 3);
  f.add(false, 0, 100, 2, 2);
  f.add(false, 0, 100, 3, 3);
  f.matrix = f.model.create<SConstantMatrix>(std::vector<std::vector<std::int64_t>>{{0, 1, 10}, {1, 0, 1}, {10, 1, 0}});
  f.build();
  ASSERT_TRUE(f.open());
  // The sink is declared before the context and the scope. Locals are destroyed in reverse order,
  // so the scope ends first and the handler pointer never outlives its target. Installing them
  // after open also keeps messages from posting out of the sink.
  SDisjointBaseCtTraceSink sink;
  TraceContext context;
  context.channel(TraceChannel::Scheduling).handler = &sink;
  ScopedTraceContext scope(&context);
  context.channel(TraceChannel::Scheduling).verbosity = 5;
  // The same query gives the same answer at both levels; the message appears at verbosity 6 but
  // not at 5.
  EXPECT_FALSE(f.ct->triangleInequalityHolds());
  EXPECT_TRUE(sink.received.empty());
  context.channel(TraceChannel::Scheduling).verbosity = 6;
  EXPECT_FALSE(f.ct->triangleInequalityHolds());
  const std::string expected = "In " + f.ct->print(false) + " " + f.matrix->triangleViolationMessage(1, 2);
  EXPECT_NE(sink.received.find(expected), std::string::npos) << sink.received;
}

TEST(SDisjointBaseCtTest, SmallSpreadMatrixNeverNeedsTheClosure) {
  // Off-diagonal entries within [5, 10]: twice the least reaches the most.
  SDisjointBaseCtFixture f;
  // Zero lengths leave the matrix to carry the result alone: a detour costs at least 5 + 5 = 10,
  // the largest direct entry.
  for (int i = 0; i < 3; ++i) f.add(false, 0, 100, 0, 0);
  f.matrix = f.model.create<SConstantMatrix>(std::vector<std::vector<std::int64_t>>{{0, 5, 10}, {10, 0, 5}, {5, 10, 0}});
  f.build();
  ASSERT_TRUE(f.open());
  EXPECT_TRUE(f.ct->triangleInequalityHolds());
  EXPECT_EQ(f.ct->useEffectiveMatrix, 0);
}

TEST(SDisjointBaseCtTest, SequenceMembershipOnlyForTheClosureAndNotForAbsent) {
  const std::vector<std::vector<std::int64_t>> rows = {{0, 1, 10, 1}, {1, 0, 1, 1}, {10, 1, 0, 1}, {1, 1, 1, 0}};
  SDisjointBaseCtFixture f;
  f.add(false, 0, 100, 3, 3);
  f.add(false, 0, 100, 2, 2);
  f.add(false, 0, 100, 3, 3);
  f.add(true, 0, 100, 3, 3);
  f.matrix = f.model.create<SConstantMatrix>(rows);
  f.build();
  // Set absent before the model is opened, so the interval is already out when memberships are
  // registered.
  f.intervals[3]->setAbsent();
  ASSERT_TRUE(f.open());
  ASSERT_EQ(f.ct->useEffectiveMatrix, 1);
  f.ct->registerSequenceMembership();
  // A second call must leave the entries unchanged; the size check of 1 below would see a
  // duplicate.
  f.ct->registerSequenceMembership();  // no duplicate entry
  for (std::uint32_t i = 0; i < 3; ++i) {
    ASSERT_EQ(f.intervals[i]->listMemberships.size(), 1u) << i;
    EXPECT_EQ(f.intervals[i]->listMemberships[0].first, f.ct->list);
    // The membership stores the list together with the interval's index in it.
    EXPECT_EQ(f.intervals[i]->listMemberships[0].second, i);
  }
  EXPECT_TRUE(f.intervals[3]->listMemberships.empty());

  // Without a matrix there is no closure in use, so registering adds nothing.
  SDisjointBaseCtFixture plain;
  plain.add(false, 0, 100, 3, 3);
  plain.add(false, 0, 100, 3, 3);
  plain.build();
  ASSERT_TRUE(plain.open());
  plain.ct->registerSequenceMembership();
  EXPECT_TRUE(plain.intervals[0]->listMemberships.empty());
}

TEST(SDisjointBaseCtTest, HugeTransitionsSaturateInsteadOfWrapping) {
  // 0 ends near 5e18; a transition of 6e18 either way leaves no finite
  // start for the optional interval 1 on either side: it becomes absent.
  // A wrapped sum would have produced a small bound and kept it.
  const std::int64_t big = 6'000'000'000'000'000'000;
  const std::int64_t far = 5'000'000'000'000'000'000;
  SDisjointBaseCtFixture f;
  f.add(false, far, far + 10, 1, 1);
  f.add(true, 0, 8'000'000'000'000'000'000, 1, 1);
  f.matrix = f.model.create<SConstantMatrix>(std::vector<std::vector<std::int64_t>>{{0, big}, {big, 0}});
  f.build();
  ASSERT_TRUE(f.open());
  EXPECT_TRUE(f.intervals[1]->isAbsent());
  // The absent interval must not have pushed the present one, so its start min is the original
  // value.
  EXPECT_EQ(f.intervals[0]->domain.startMin, far);
  EXPECT_EQ(f.ct->after(far + 1, 0, 1, false), kSPlusInf);
  EXPECT_EQ(f.ct->before(-far, 1, 0, false), kSMinusInf);
  // Infinite inputs stay infinite: adding or subtracting a finite transition must not turn them
  // into ordinary bounds.
  EXPECT_EQ(f.ct->after(kSPlusInf, 0, 1, false), kSPlusInf);
  EXPECT_EQ(f.ct->plusOutMin(kSMinusInf, 0), kSMinusInf);
  EXPECT_EQ(f.ct->minusInMin(kSPlusInf, 0), kSPlusInf);
}

TEST(SDisjointBaseCtTest, LazyModeRanksFixedIntervalsInTimeOrder) {
  auto make = [](SDisjointBaseCtFixture& f) {
    f.add(false, 0, 5, 2, 2);
    f.add(false, 0, 5, 2, 2);
    f.add(false, 10, 10, 2, 2);  // fixed from the start
    f.add(false, 8, 8, 1, 1);    // fixed from the start
    f.build();
    EXPECT_TRUE(f.open());
    f.model.setFlag(SModel::kLazyMode);
    // Propagating from scratch after setting the flag brings the state in line with lazy mode,
    // where activeCount means the number of unfixed intervals instead of the size of the active
    // set.
    EXPECT_TRUE(f.model.propagateFromScratch(false));
  };
  {
    SDisjointBaseCtFixture f;
    make(f);
    // Intervals 2 and 3 are fixed from the start and do not count, so 0 and 1 remain.
    EXPECT_EQ(f.ct->activeCount, 2u);
    f.intervals[0]->setStartRange(0, 0);
    f.model.propagate();
    ASSERT_EQ(f.model.conflict, nullptr);
    // The head holds interval 0 alone. The two intervals fixed from the start wait, because
    // interval 1 is still open and could come before them.
    ASSERT_EQ(f.ct->list->domain.headSize(), 1u);
    EXPECT_EQ(f.ct->list->domain.elementAt(0), 0u);
    f.intervals[1]->setStartRange(3, 3);
    f.model.propagate();
    ASSERT_EQ(f.model.conflict, nullptr);
    // The last unfixed one fixed: the two fixed from the start follow by start.
    const SListDomain& d = f.ct->list->domain;
    ASSERT_EQ(d.headSize(), 4u);
    EXPECT_EQ(d.elementAt(0), 0u);
    EXPECT_EQ(d.elementAt(1), 1u);
    EXPECT_EQ(d.elementAt(2), 3u);
    EXPECT_EQ(d.elementAt(3), 2u);
  }
  {
    SDisjointBaseCtFixture f;
    make(f);
    f.intervals[0]->setStartRange(2, 2);
    f.model.propagate();
    ASSERT_EQ(f.model.conflict, nullptr);
    // Starts before the ranked interval ends: a conflict on the interval.
    f.intervals[1]->setStartRange(1, 1);
    f.model.propagate();
    EXPECT_EQ(f.model.conflict, f.intervals[1]);
  }
}

// Advance gives the earliest point by which work w is done when starting at t, retreat the latest
// point from which w is done by t. Both are compared with a unit-by-unit sum over the step
// function.
TEST(SDisjointBaseCtTest, IntensityAdvanceAndRetreatMatchTheIntegral) {
  SModel model;
  SStepFunction steps;
  // Intensity is 1 on [0, 5), 0 on [5, 10), 2 on [10, 20) and 0 elsewhere. The whole integral is 5
  // + 20 = 25, which is why w runs up to 25.
  steps.breakpoints = {{0, 1}, {5, 0}, {10, 2}, {20, 0}};
  SConstantFunction* intensity = model.createConstantFunction(steps);
  std::vector<SIntervalVar*> intervals = {model.createIntervalVar(false, 0, 10, kSMinusInf, kSPlusInf, 1, 1),
                                          model.createIntervalVar(false, 0, 10, kSMinusInf, kSPlusInf, 1, 1)};
  auto* ct = model.create<SDisjointBaseCtProbe>(intervals, nullptr, intensity, nullptr);
  auto value = [](std::int64_t x) -> std::int64_t {
    if (x < 0 || x >= 20) return 0;
    return x < 5 ? 1 : (x < 10 ? 0 : 2);
  };
  for (std::int64_t t = -3; t <= 23; ++t) {
    for (std::int64_t w = 0; w <= 25; ++w) {
      std::int64_t forward = kSPlusInf;
      std::int64_t sum = 0;
      // The sum is tested before the next unit is added, so w = 0 returns t itself. For t = 3 and
      // w = 4, two units are done by 5, nothing happens until 10, and one step at intensity 2
      // completes the work at 11. Past 20 the sum cannot grow, so stopping at 30 without reaching
      // w means plus infinity.
      for (std::int64_t e = t; e <= 30; ++e) {
        if (sum >= w) {
          forward = e;
          break;
        }
        sum += value(e);
      }
      std::int64_t backward = kSMinusInf;
      sum = 0;
      // The mirror image adds the unit to the left of b. For t = 12 and w = 5, the units from 12
      // down to 10 give 4, the flat part gives nothing, and the unit [4, 5) completes the work at
      // 4.
      for (std::int64_t b = t; b >= -10; --b) {
        if (sum >= w) {
          backward = b;
          break;
        }
        sum += value(b - 1);
      }
      EXPECT_EQ(ct->advance(t, w), forward) << "t " << t << " w " << w;
      EXPECT_EQ(ct->retreat(t, w), backward) << "t " << t << " w " << w;
    }
  }
  EXPECT_EQ(ct->advance(kSMinusInf, 3), kSMinusInf);
  EXPECT_EQ(ct->retreat(kSPlusInf, 3), kSPlusInf);
  // Without a matrix there is no transition: after and before keep t.
  EXPECT_EQ(ct->after(7, 0, 1, false), 7);
  EXPECT_EQ(ct->before(7, 0, 1, true), 7);
}

// --- oracle: soundness against every feasible schedule ------------------------------

struct SDisjointBaseCtInstance {
  // One entry per interval, with the same index as in the fixture. Decisions narrow these entries
  // along with the model.
  std::vector<SDisjointBaseCtSpec> specs;
  std::vector<std::vector<std::int64_t>> matrix;  // empty: no transitions
  std::vector<std::size_t> head;                  // ranked first, in order
  bool sharedList = false;

  std::string describe() const {
    std::ostringstream out;
    for (std::size_t i = 0; i < specs.size(); ++i) {
      const auto& s = specs[i];
      out << "  " << i << ": " << (s.optional ? "optional " : "") << "start [" << s.startLo << ", " << s.startHi
          << "] length " << s.length << "\n";
    }
    for (const auto& row : matrix) {
      out << "  row";
      for (const auto v : row) out << " " << v;
      out << "\n";
    }
    out << "  shared list " << sharedList << "\n  head";
    for (const auto e : head) out << " " << e;
    out << "\n";
    return out.str();
  }
};

// Every feasible schedule: -1 for absent, else the start.
void sDisjointBaseCtEnumerate(const SDisjointBaseCtInstance& inst, std::vector<std::int64_t>& current,
                              std::vector<std::vector<std::int64_t>>& out) {
  // The length of current tells which interval is decided next, so each call must pop what it
  // pushed before returning.
  const std::size_t i = current.size();
  if (i == inst.specs.size()) {
    std::vector<std::size_t> present;
    for (std::size_t k = 0; k < i; ++k) {
      // Minus one marks absence, so this encoding needs start windows that do not go below zero.
      // The generator draws them from 0 upwards.
      if (current[k] >= 0) present.push_back(k);
    }
    // Equal starts may come out in either order. This does no harm, since lengths are at least 1
    // and the gap test below rejects such a pair both ways.
    std::sort(present.begin(), present.end(), [&](std::size_t a, std::size_t b) { return current[a] < current[b]; });
    // Guards the index in the loop below and also rejects schedules in which a ranked interval is
    // absent, even if its spec still says optional.
    if (present.size() < inst.head.size()) return;
    for (std::size_t p = 0; p < inst.head.size(); ++p) {
      if (present[p] != inst.head[p]) return;
    }
    // Testing neighbours is enough, because a transition applies between an interval and its
    // direct successor. With start 0, length 2 and gap 3 the next one may start at 5 but not at 4.
    for (std::size_t p = 0; p + 1 < present.size(); ++p) {
      const std::size_t a = present[p];
      const std::size_t b = present[p + 1];
      const std::int64_t gap = inst.matrix.empty() ? 0 : inst.matrix[a][b];
      if (current[a] + inst.specs[a].length + gap > current[b]) return;
    }
    out.push_back(current);
    return;
  }
  const SDisjointBaseCtSpec& s = inst.specs[i];
  if (s.optional) {
    current.push_back(-1);
    sDisjointBaseCtEnumerate(inst, current, out);
    current.pop_back();
  }
  // A window of at most 6 starts plus absence gives up to 7 choices per interval, so 5 intervals
  // lead to at most 7^5 = 16807 leaves. Wider windows or more intervals would slow the oracle
  // quickly.
  for (std::int64_t t = s.startLo; t <= s.startHi; ++t) {
    current.push_back(t);
    sDisjointBaseCtEnumerate(inst, current, out);
    current.pop_back();
  }
}

// Checks that no feasible schedule was cut; with `exact`, that a conflict
// happens exactly when there is no feasible schedule.
void sDisjointBaseCtCheckSound(SDisjointBaseCtFixture& f, const SDisjointBaseCtInstance& inst, bool consistent,
                               const std::string& stage, bool exact) {
  std::vector<std::vector<std::int64_t>> schedules;
  std::vector<std::int64_t> current;
  sDisjointBaseCtEnumerate(inst, current, schedules);
  // After a conflict the domains are not compared; the claim to verify is that no schedule exists.
  if (!consistent) {
    EXPECT_TRUE(schedules.empty()) << stage << ": conflict with " << schedules.size() << " schedules\n"
                                   << inst.describe();
    return;
  }
  // Optional in general because propagation may stop without noticing that an instance has no
  // schedule. Missing that is weaker pruning, not an unsound cut.
  if (exact) {
    EXPECT_FALSE(schedules.empty()) << stage << ": no schedule but no conflict\n" << inst.describe();
  }
  for (const auto& sched : schedules) {
    for (std::size_t i = 0; i < sched.size(); ++i) {
      const SIntervalDomain& d = f.intervals[i]->domain;
      const std::int64_t t = sched[i];
      // A schedule with the interval absent survives unless the domain forces presence. One with
      // it present needs the interval not to be absent, and both its start and its end inside
      // their bounds.
      const bool ok = t < 0 ? d.present == 0
                            : (d.absent == 0 && d.startMin <= t && t <= d.startMax &&
                               d.endMin <= t + inst.specs[i].length && t + inst.specs[i].length <= d.endMax);
      if (!ok) {
        ADD_FAILURE() << stage << ": schedule cut at interval " << i << " (start " << t << ", domain "
                      << d.toString() << ")\n"
                      << inst.describe();
        return;
      }
    }
  }
}

SDisjointBaseCtInstance sDisjointBaseCtRandom(std::mt19937& rng, bool fixed) {
  SDisjointBaseCtInstance inst;
  // Fixed instances may have 6 intervals, since each of them has just one combination to
  // enumerate.
  const int n = std::uniform_int_distribution<int>(3, fixed ? 6 : 5)(rng);
  for (int i = 0; i < n; ++i) {
    SDisjointBaseCtSpec s;
    // For fixed instances the short circuit also skips the random draw. Adding, dropping or
    // reordering draws changes the instances that a seed produces.
    s.optional = !fixed && std::uniform_int_distribution<int>(0, 2)(rng) == 0;
    s.startLo = std::uniform_int_distribution<std::int64_t>(0, 8)(rng);
    s.startHi = fixed ? s.startLo : s.startLo + std::uniform_int_distribution<std::int64_t>(0, 5)(rng);
    s.length = std::uniform_int_distribution<std::int64_t>(1, 4)(rng);
    inst.specs.push_back(s);
  }
  inst.sharedList = std::uniform_int_distribution<int>(0, 2)(rng) == 0;
  if (std::uniform_int_distribution<int>(0, 1)(rng) == 1) {
    inst.matrix.assign(static_cast<std::size_t>(n), std::vector<std::int64_t>(static_cast<std::size_t>(n), 0));
    for (int a = 0; a < n; ++a) {
      for (int b = 0; b < n; ++b) {
        // Entries are drawn independently, so the triangle inequality can fail: a direct cost of 4
        // may face a detour of 0 + 1 + 0 = 1. Soundness is thus tested with such matrices as well.
        if (a != b) inst.matrix[a][b] = std::uniform_int_distribution<std::int64_t>(0, 4)(rng);
      }
    }
  }
  return inst;
}

void sDisjointBaseCtBuild(SDisjointBaseCtFixture& f, const SDisjointBaseCtInstance& inst) {
  for (const auto& s : inst.specs) f.add(s.optional, s.startLo, s.startHi, s.length, s.length);
  if (!inst.matrix.empty()) f.matrix = f.model.create<SConstantMatrix>(inst.matrix);
  SListVar* list = nullptr;
  if (inst.sharedList) {
    // Another reader of the order: the rules that assume sole ownership of
    // the list stay off, candidate pruning runs.
    list = f.model.createListVar(static_cast<std::uint32_t>(inst.specs.size()));
    // Counted before build, so the constraint finds a foreign order user; its own count comes on
    // top.
    ++list->orderUserCount;
  }
  f.build(list);
}

TEST(SDisjointBaseCtTest, OracleRootAndOneDecisionAreSound) {
  std::mt19937 rng(20261229);
  for (int round = 0; round < 1500; ++round) {
    SDisjointBaseCtInstance inst = sDisjointBaseCtRandom(rng, false);
    SDisjointBaseCtFixture f;
    sDisjointBaseCtBuild(f, inst);
    const bool consistent = f.open();
    sDisjointBaseCtCheckSound(f, inst, consistent, "round " + std::to_string(round) + " root", false);
    // A failure ends the whole test to keep the output readable. A conflict at the root just moves
    // on to the next round, as there is no consistent state left to decide on.
    if (!consistent || ::testing::Test::HasFailure()) {
      if (::testing::Test::HasFailure()) return;
      continue;
    }
    // A few decisions, each mirrored in the instance, then the fix-point.
    for (int step = 0; step < 4 && f.model.conflict == nullptr; ++step) {
      const auto i = static_cast<std::size_t>(
          std::uniform_int_distribution<int>(0, static_cast<int>(inst.specs.size()) - 1)(rng));
      SIntervalVar* v = f.intervals[i];
      SDisjointBaseCtSpec& s = inst.specs[i];
      const int kind = std::uniform_int_distribution<int>(0, 4)(rng);
      // The value is drawn from the overlap of the mirrored window and the propagated domain, so
      // it is one the model still allows. If they do not overlap, the window's lower end is used,
      // because the distribution requires lo <= hi.
      const std::int64_t lo = std::max(s.startLo, v->domain.startMin);
      const std::int64_t hi = std::min(s.startHi, v->domain.startMax);
      const std::int64_t t = lo <= hi ? std::uniform_int_distribution<std::int64_t>(lo, hi)(rng) : s.startLo;
      std::string decision;
      const SListDomain& d = f.ct->list->domain;
      // Kinds 0, 1 and 4 have conditions. When these do not hold, control falls through to the
      // last branch and the step becomes a start min decision, like kind 3.
      if (kind == 0 && s.optional) {
        v->setPresent();
        s.optional = false;
        decision = "present";
      } else if (kind == 1 && s.optional && !v->isPresent()) {
        v->setAbsent();
        s.startHi = s.startLo - 1;  // no start left: absent in every schedule
        decision = "absent";
      } else if (kind == 4 && d.isCandidate(static_cast<std::uint32_t>(i)) && !v->isAbsent()) {
        // Ranking an element makes it present and next in the sequence.
        f.ct->list->appendHead(static_cast<std::uint32_t>(i));
        // The head is copied again from the domain because propagation may have ranked elements by
        // itself. The new element is then pushed by hand, which relies on the domain not showing
        // it before propagate. If it did, i would be in the head twice, no schedule could match,
        // and the check would pass without testing anything.
        inst.head.clear();
        for (std::uint32_t p = 0; p < d.headSize(); ++p) inst.head.push_back(d.elementAt(p));
        inst.head.push_back(i);
        decision = "rank";
      } else if (kind == 2) {
        v->setStartMax(t);
        // The min and max here keep earlier decisions in force: the mirrored window can shrink but
        // never widen.
        s.startHi = std::min(s.startHi, t);
        decision = "start max " + std::to_string(t);
      } else {
        v->setStartMin(t);
        s.startLo = std::max(s.startLo, t);
        decision = "start min " + std::to_string(t);
      }
      f.model.propagate();
      sDisjointBaseCtCheckSound(f, inst, f.model.conflict == nullptr,
                                "round " + std::to_string(round) + " step " + std::to_string(step) + " after " +
                                    decision + " on " + std::to_string(i),
                                false);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// With all intervals present and fixed there is one possible schedule, so the constraint has to
// decide feasibility exactly and a missed overlap counts as an error too.
TEST(SDisjointBaseCtTest, OracleFixedPresentIntervalsConflictExactlyWhenInfeasible) {
  std::mt19937 rng(7031);
  int infeasible = 0;
  for (int round = 0; round < 400; ++round) {
    SDisjointBaseCtInstance inst = sDisjointBaseCtRandom(rng, true);
    SDisjointBaseCtFixture f;
    sDisjointBaseCtBuild(f, inst);
    const bool consistent = f.open();
    if (!consistent) ++infeasible;
    sDisjointBaseCtCheckSound(f, inst, consistent, "round " + std::to_string(round), true);
    if (::testing::Test::HasFailure()) return;
  }
  // The table exercises both outcomes.
  EXPECT_GT(infeasible, 50);
  EXPECT_LT(infeasible, 390);
}

}  // namespace vorlan
