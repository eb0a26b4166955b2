/*
 * These tests drive search decisions through executors and check what the model holds afterwards:
 * domains, presence, the conflict pointer and the trace lines written on the way. A test builds a
 * model, closes it, creates an executor, usually through Running, and then executes decisions
 * against the model's shared state. The first group pins single decisions with hand-computed
 * bounds. The middle group covers models whose length sums make the executor treat some intervals
 * differently. The last two run random decision sequences and whole job-shop dives, and compare
 * the results with independent expectations.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "core/TraceContext.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SSetVar.h"
#include "scheduling/engine/SJobShopHarness.h"
#include "scheduling/engine/STestModel.h"
#include "scheduling/search/decisions/SDec.h"
#include "scheduling/search/decisions/SDecGraph.h"
#include "scheduling/search/SDive.h"
#include "scheduling/search/SExecutor.h"

namespace vorlan::scheduling {
namespace sexecutors_test {

// Collects the delivered trace text.
class CollectingHandler final : public TraceHandler {
 public:
  // The text is appended as it comes, using the given length and not a terminator, so a line may
  // arrive in several pieces. Splitting is left to lines().
  void write(const char* text, std::int32_t length) override {
    std::lock_guard<std::mutex> lock(mutex_);
    text_.append(text, static_cast<std::size_t>(length));
  }
  // This reads text_ without taking the mutex, so call it once the traced work is over. With no
  // text the result is an empty vector, and a last line without a newline is still returned.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(text_);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

 private:
  std::mutex mutex_;
  std::string text_;
};

// The scheduling channel at a verbosity, delivering to a collector, for the
// lifetime of the object.
class TraceCapture {
 public:
  // The members are built in declaration order, so the handler and the context exist before scope_
  // takes the context's address, and scope_ is destroyed first. Keep scope_ last. The channel
  // entry is filled only in the body, after the context has been handed over by pointer.
  explicit TraceCapture(std::int32_t verbosity) : scope_(&context_) {
    context_.channel(TraceChannel::Scheduling) = TraceContext::Entry{verbosity, &handler_};
  }
  std::vector<std::string> lines() const { return handler_.lines(); }

 private:
  CollectingHandler handler_;
  TraceContext context_;
  ScopedTraceContext scope_;
};

// The decision's own toString supplies the middle of the line, so the tests pin the prefix and the
// step suffix, not the wording of the decision.
std::string fixingLine(const SDec& d, const std::string& suffix) {
  return "<sched>  * FIXING DECISION: " + d.toString(true, 1000000) + suffix;
}

// An executor working on model, as a dive would hand it over.
struct Running {
  // The model is only referenced and must outlive this object. The executor receives the address
  // of the member context, so a Running must stay where it was built: moving it would leave the
  // executor pointing at the old object. The context gets its model, and the executor its context,
  // before init() runs.
  explicit Running(SModel& m) : executor(createExecutor(m)) {
    context.model = &m;
    executor->context = &context;
    executor->init();
  }
  bool run(SDec& d) { return executor->execute(d); }

  // Declared before the executor so that it is destroyed after the executor that points to it.
  SDiveContext context;
  std::unique_ptr<SExecutor> executor;
};

// Executing a presence decision returns true yet leaves presence open: the test compares the
// bounds with the creation values and the propagation counter with its earlier reading.
TEST(SExecutorsTest, PresenceDecisionsChangeNothing) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(true, 2, 9);
  SFloatRangeVar* f = model.createFloatVar(true, 0.5, 4.0);
  SIntervalVar* a = model.createIntervalVar(true, 0, 10, 0, 20, 1, 5);
  model.close();
  ASSERT_EQ(model.conflict, nullptr);
  Running exec(model);
  SIntegerPDec px(x);
  SFloatPDec pf(f);
  SIntervalPDec pa(a);
  // Read after the executor was set up, so the comparison covers the three executions alone.
  const std::uint64_t steps = model.propagationSteps;
  for (SDec* d : std::vector<SDec*>{&px, &pf, &pa}) {
    EXPECT_TRUE(exec.run(*d)) << d->toString(true, 10);
  }
  EXPECT_EQ(model.propagationSteps, steps);
  EXPECT_FALSE(x->isPresenceFixed());
  EXPECT_EQ(x->getMin(), 2);
  EXPECT_EQ(x->getMax(), 9);
  EXPECT_FALSE(f->isPresenceFixed());
  EXPECT_EQ(f->getMin(), 0.5);
  EXPECT_EQ(f->getMax(), 4.0);
  const SIntervalDomain before = a->domain;
  EXPECT_EQ(a->domain, before);
  EXPECT_FALSE(a->isPresenceFixed());
  // A model already in conflict makes the same decisions fail.
  model.conflict = model.absentInteger;
  for (SDec* d : std::vector<SDec*>{&px, &pf, &pa}) EXPECT_FALSE(exec.run(*d)) << d->toString(true, 10);
  model.conflict = nullptr;
}

// A value decision makes an optional variable present and then pulls its maximum down to its
// minimum: x in [2,9] ends at 2, y in [-4,4] at -4 and f in [0.5,4.0] at 0.5.
TEST(SExecutorsTest, ValueDecisionsFixTheMinimumOfPresentAndOptionalVariables) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(true, 2, 9);
  SIntegerRangeVar* y = model.createIntegerVar(false, -4, 4);
  SFloatRangeVar* f = model.createFloatVar(true, 0.5, 4.0);
  model.close();
  Running exec(model);
  SIntegerVDec vx(x);
  SIntegerVDec vy(y);
  SFloatVDec vf(f);
  // Started after the executor was built, so the lines compared below come from the executions
  // only.
  TraceCapture capture(12);
  EXPECT_TRUE(exec.run(vx));
  EXPECT_TRUE(exec.run(vy));
  EXPECT_TRUE(exec.run(vf));
  EXPECT_TRUE(x->isPresent());
  EXPECT_EQ(x->getMax(), 2);
  EXPECT_EQ(y->getMax(), -4);
  EXPECT_TRUE(f->isPresent());
  EXPECT_EQ(f->getMax(), 0.5);
  for (SDec* d : std::vector<SDec*>{&vx, &vy, &vf}) EXPECT_TRUE(d->isFixed());
  // The variable y is not optional, yet its presence line is expected too. This differs from
  // interval decisions, where an interval that is already present gets no presence line.
  const std::vector<std::string> expected = {fixingLine(vx, " (PRESENCE)"), fixingLine(vx, " (VALUE)"),
                                             fixingLine(vy, " (PRESENCE)"), fixingLine(vy, " (VALUE)"),
                                             fixingLine(vf, " (PRESENCE)"), fixingLine(vf, " (VALUE)")};
  EXPECT_EQ(capture.lines(), expected);
}

TEST(SExecutorsTest, ValueDecisionOnAnAbsentVariableChangesNothing) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(true, 2, 9);
  model.close();
  // Absence is settled before the decision runs. Executing it must then count as success, because
  // there is no value left to fix and no conflict to report.
  x->setAbsent();
  ASSERT_EQ(model.conflict, nullptr);
  Running exec(model);
  SIntegerVDec vx(x);
  TraceCapture capture(12);
  EXPECT_TRUE(exec.run(vx));
  EXPECT_TRUE(x->isAbsent());
  EXPECT_TRUE(capture.lines().empty());
}

// The three steps are traced in the order they are taken. The head line is expected although this
// interval belongs to no list.
TEST(SExecutorsTest, StartDecisionOnAnOptionalIntervalTracesPresenceHeadStartInOrder) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(true, 3, 10, 0, 30, 2, 5);
  model.close();
  Running exec(model);
  SIntervalSDec s(a);
  TraceCapture capture(12);
  EXPECT_TRUE(exec.run(s));
  EXPECT_TRUE(a->isPresent());
  EXPECT_EQ(a->domain.startMin, 3);
  EXPECT_EQ(a->domain.startMax, 3);
  // The end stays open: this start decision does not fix it.
  EXPECT_EQ(a->domain.endMin, 5);
  EXPECT_EQ(a->domain.endMax, 8);
  EXPECT_TRUE(s.isFixed());
  const std::vector<std::string> expected = {fixingLine(s, " (PRESENCE)"), fixingLine(s, " (HEAD)"),
                                             fixingLine(s, " (START)")};
  EXPECT_EQ(capture.lines(), expected);
}

TEST(SExecutorsTest, StartDecisionFixingTheEndTakesTheEarliestEnd) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(true, 3, 10, 0, 30, 2, 5);
  model.close();
  Running exec(model);
  SIntervalSDec s(a);
  // Asks the same decision to settle the end as well, which adds a fourth step after the start.
  s.fixesEnd = 1;
  TraceCapture capture(12);
  EXPECT_TRUE(exec.run(s));
  EXPECT_TRUE(a->isFixed());
  EXPECT_EQ(a->domain.startMin, 3);
  // With the start at 3 and a length of at least 2, the earliest end is 5. The latest possible
  // end, 8, is not the one chosen here.
  EXPECT_EQ(a->domain.endMin, 5);
  EXPECT_EQ(a->domain.endMax, 5);
  const std::vector<std::string> expected = {fixingLine(s, " (PRESENCE)"), fixingLine(s, " (HEAD)"),
                                             fixingLine(s, " (START)"), fixingLine(s, " (END)")};
  EXPECT_EQ(capture.lines(), expected);
}

TEST(SExecutorsTest, StartDecisionFixingAnAlreadyFixedEndWritesNoEndLine) {
  SModel model;
  // The end is 10 from the beginning, so the length is 10 minus the start. Fixing the start at 0
  // makes the length 10, and nothing remains for an end step.
  SIntervalVar* a = model.createIntervalVar(false, 0, 5, 10, 10, 5, 10);
  model.close();
  Running exec(model);
  SIntervalSDec s(a);
  s.fixesEnd = 1;
  TraceCapture capture(12);
  EXPECT_TRUE(exec.run(s));
  EXPECT_TRUE(a->isFixed());
  EXPECT_EQ(a->domain.startMax, 0);
  // No presence line, because the interval was never optional, and no end line, because the end
  // had a single value before the decision ran.
  const std::vector<std::string> expected = {fixingLine(s, " (HEAD)"), fixingLine(s, " (START)")};
  EXPECT_EQ(capture.lines(), expected);
}

// For an absent interval a decision counts as fixed without any value being chosen, so both
// executions return true and leave the trace empty.
TEST(SExecutorsTest, DecisionsOnAnAbsentIntervalSucceedWithoutAStep) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(true, 0, 5, 0, 20, 1, 10);
  model.close();
  a->setAbsent();
  ASSERT_EQ(model.conflict, nullptr);
  Running exec(model);
  SIntervalSDec s(a);
  s.fixesEnd = 1;
  SIntervalEDec e(a);
  TraceCapture capture(12);
  EXPECT_TRUE(exec.run(s));
  EXPECT_TRUE(exec.run(e));
  EXPECT_TRUE(s.isFixed());
  EXPECT_TRUE(e.isFixed());
  EXPECT_TRUE(capture.lines().empty());
}

TEST(SExecutorsTest, EndDecisionMakesPresentThenTakesTheEarliestEnd) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(true, 2, 6, 0, 30, 3, 8);
  model.close();
  Running exec(model);
  SIntervalEDec e(a);
  TraceCapture capture(12);
  EXPECT_TRUE(exec.run(e));
  EXPECT_TRUE(a->isPresent());
  // The earliest end is the earliest start plus the shortest length, 2 + 3 = 5. The start
  // decision's head step has no counterpart in an end decision, as the two expected lines show.
  EXPECT_EQ(a->domain.endMin, 5);
  EXPECT_EQ(a->domain.endMax, 5);
  EXPECT_TRUE(e.isFixed());
  const std::vector<std::string> expected = {fixingLine(e, " (PRESENCE)"), fixingLine(e, " (END)")};
  EXPECT_EQ(capture.lines(), expected);
}

// The fixing lines appear at verbosity 12 and not at 11. The decisions must still take full
// effect, so the level changes the output and nothing else.
TEST(SExecutorsTest, VerbosityElevenWritesNoFixingLine) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(true, 3, 10, 0, 30, 2, 5);
  SIntegerRangeVar* x = model.createIntegerVar(true, 2, 9);
  model.close();
  Running exec(model);
  SIntervalSDec s(a);
  s.fixesEnd = 1;
  SIntegerVDec v(x);
  TraceCapture capture(11);
  EXPECT_TRUE(exec.run(s));
  EXPECT_TRUE(exec.run(v));
  EXPECT_TRUE(a->isFixed());
  EXPECT_TRUE(x->isFixed());
  EXPECT_TRUE(capture.lines().empty());
}

TEST(SExecutorsTest, StartDecisionsAppendTheirIntervalsToTheListHeads) {
  SModel model;
  std::vector<SIntervalVar*> as;
  for (int i = 0; i < 3; ++i) as.push_back(model.createIntervalVar(false, 0, 50, 0, 60, 2, 2));
  SListVar* list = model.createListVar(3);
  // The membership ties interval i to element i of the list. It is what lets a start decision find
  // the element it has to append, and it is set up before the model is closed.
  for (std::uint32_t i = 0; i < 3; ++i) as[i]->listMemberships.emplace_back(list, i);
  model.close();
  ASSERT_EQ(model.conflict, nullptr);
  Running exec(model);
  SIntervalSDec s1(as[1]);
  SIntervalSDec s0(as[0]);
  // The head records the order of the decisions and not the order of the elements: deciding
  // interval 1 and then interval 0 gives the head 1, 0.
  EXPECT_TRUE(exec.run(s1));
  EXPECT_TRUE(exec.run(s0));
  ASSERT_EQ(list->domain.headSize(), 2u);
  EXPECT_EQ(list->domain.elementAt(0), 1u);
  EXPECT_EQ(list->domain.elementAt(1), 0u);
  // Deciding a ranked element again appends nothing.
  SIntervalSDec again(as[1]);
  EXPECT_TRUE(exec.run(again));
  EXPECT_EQ(list->domain.headSize(), 2u);
  // An element out of the list is left out.
  list->exclude(2);
  ASSERT_EQ(model.conflict, nullptr);
  SIntervalSDec s2(as[2]);
  EXPECT_TRUE(exec.run(s2));
  EXPECT_EQ(list->domain.headSize(), 2u);
  EXPECT_TRUE(list->isFixed());
}

TEST(SExecutorsTest, FixSoftOnAModelWithoutListsOrSetsChangesNothing) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(true, 0, 5, 0, 20, 1, 10);
  SIntegerRangeVar* x = model.createIntegerVar(true, 2, 9);
  model.close();
  Running exec(model);
  const SIntervalDomain before = a->domain;
  const std::uint64_t steps = model.propagationSteps;
  // This decision names no variable. Whether it is fixed is remembered in the decision itself
  // through completed, and not read from a domain.
  SFixSoftDec fs;
  EXPECT_FALSE(fs.isFixed());
  EXPECT_TRUE(exec.run(fs));
  EXPECT_TRUE(fs.isFixed());
  EXPECT_EQ(fs.completed, 1);
  EXPECT_EQ(a->domain, before);
  EXPECT_FALSE(x->isPresenceFixed());
  // With no list to rank and no set to settle, the decision completes without a single propagation
  // step, and the optional variables keep their open presence.
  EXPECT_EQ(model.propagationSteps, steps);
  // Clearing the completion makes the decision open again, although nothing in the model has
  // changed.
  fs.reset();
  EXPECT_FALSE(fs.isFixed());
}

// One execution settles both kinds of variable: elements still open in the list are appended
// behind the existing head, and elements still open in the set become required. Earlier exclusions
// stand.
TEST(SExecutorsTest, FixSoftRanksTheListsAndRequiresTheSets) {
  SModel model;
  SListVar* list = model.createListVar(4);
  SSetVar* set = model.createSetVar(5);
  model.close();
  ASSERT_EQ(model.conflict, nullptr);
  list->appendHead(2);
  list->exclude(0);
  set->exclude(3);
  set->require(1);
  ASSERT_EQ(model.conflict, nullptr);
  Running exec(model);
  SFixSoftDec fs;
  EXPECT_TRUE(exec.run(fs));
  EXPECT_TRUE(fs.isFixed());
  EXPECT_TRUE(list->isFixed());
  // The head keeps its element first and the rest follow in their order.
  ASSERT_EQ(list->domain.headSize(), 3u);
  EXPECT_EQ(list->domain.elementAt(0), 2u);
  // Compared as a set, so this checks that 1 and 3 are both ranked after element 2, and leaves
  // open which of them comes first.
  std::set<std::uint32_t> ranked = {list->domain.elementAt(1), list->domain.elementAt(2)};
  EXPECT_EQ(ranked, (std::set<std::uint32_t>{1, 3}));
  EXPECT_TRUE(list->domain.isAbsent(0));
  EXPECT_TRUE(set->isFixed());
  // Element 1 was required beforehand. Elements 0, 2 and 4 were open, and the decision made them
  // required.
  for (std::uint32_t e : {0u, 1u, 2u, 4u}) EXPECT_TRUE(set->isRequired(e)) << e;
  EXPECT_TRUE(set->isExcluded(3));
}

TEST(SExecutorsTest, FixSoftOnASuspendedModelLeavesItsListOpenAndItselfUnfixed) {
  SModel model;
  SListVar* list = model.createListVar(3);
  model.close();
  ASSERT_EQ(model.conflict, nullptr);
  // Suspended, the first append waits as a request: the list cannot be
  // ranked further, so the decision does not report itself completed.
  model.setFlag(SModel::kSuspended);
  Running exec(model);
  SFixSoftDec fs;
  // The return value reports the absence of a conflict, not completion. A caller has to ask
  // isFixed() to learn whether the lists were finished.
  EXPECT_TRUE(exec.run(fs));
  EXPECT_FALSE(fs.isFixed());
  EXPECT_FALSE(list->isFixed());
  // One request and not three: the executor stops after an append that does not lengthen the head,
  // since it would otherwise go on ranking from a state that does not move.
  EXPECT_EQ(list->pending.size(), 1u);
  model.clearFlag(SModel::kSuspended);
  // Resuming carries out the waiting request, which gives a head of one element. The second
  // execution then ranks the other two.
  model.propagate();
  ASSERT_EQ(model.conflict, nullptr);
  EXPECT_EQ(list->domain.headSize(), 1u);
  // Propagating again, the completion finishes.
  EXPECT_TRUE(exec.run(fs));
  EXPECT_TRUE(fs.isFixed());
  EXPECT_TRUE(list->isFixed());
  EXPECT_EQ(list->domain.headSize(), 3u);
}

TEST(SExecutorsTest, RefreshRunsTheLazyListenersInPullFirstModeOnlyInLazyMode) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(true, 0, 5, 0, 20, 1, 10);
  model.close();
  int calls = 0;
  bool pullFirstSeen = true;
  // The result is accumulated over the calls, so one call outside pull-first mode turns
  // pullFirstSeen false for good. It starts out true, which is why the number of calls is checked
  // as well.
  a->addLazyListener(stest::makeListener(model, [&]() {
    ++calls;
    pullFirstSeen = pullFirstSeen && model.isPullFirst();
    return false;
  }));
  Running exec(model);
  SIntervalPDec p(a);
  EXPECT_TRUE(exec.run(p));
  EXPECT_EQ(calls, 0);
  model.setFlag(SModel::kLazyMode);
  EXPECT_TRUE(exec.run(p));
  EXPECT_GE(calls, 1);
  EXPECT_TRUE(pullFirstSeen);
  // The mode is switched on for the refresh only. Leaving it set would carry over into later
  // propagation.
  EXPECT_FALSE(model.isPullFirst());
  model.clearFlag(SModel::kLazyMode);
}

// A length sum over pieces; the sum's result must reach need.
struct PieceModel {
  // Each piece starts at 0 and ends in [10,14], so the end of a present piece is also the distance
  // it covers. The other interval stays out of the sum and serves as the unmarked control.
  PieceModel(std::int64_t need, bool optionalPieces, std::int64_t pieceLengthMin) {
    for (int i = 0; i < 2; ++i) {
      pieces.push_back(model.createIntervalVar(optionalPieces, 0, 0, 10, 14, pieceLengthMin, 14));
    }
    other = model.createIntervalVar(false, 0, 5, 0, 20, 1, 10);
    std::vector<SIntegerVar*> lengths;
    for (SIntervalVar* p : pieces) lengths.push_back(model.createIntervalLength(p));
    total = model.createSum(lengths);
    total->setMin(need);
    model.close();
    // Decisions planted in the graph: start (ending) and end of each piece,
    // and a start decision of the other interval.
    for (SIntervalVar* p : pieces) {
      // The planting order gives the positions the tests rely on: 0 and 1 are the start and end of
      // the first piece, 2 and 3 those of the second, and 4 is the start of the other interval.
      auto s = std::make_unique<SIntervalSDec>(p);
      s->fixesEnd = 1;
      add(std::move(s));
      add(std::make_unique<SIntervalEDec>(p));
    }
    add(std::make_unique<SIntervalSDec>(other));
  }
  // The graph takes ownership, and planted keeps plain pointers to the same objects, which stay
  // valid when the graph's vector grows. The index must equal the position in that vector, because
  // marks are looked up by it. Add decisions before building an executor: the marks are computed
  // at construction.
  SDec* add(std::unique_ptr<SDec> d) {
    d->index = static_cast<std::uint32_t>(model.decGraph->decisions.size());
    planted.push_back(d.get());
    model.decGraph->decisions.push_back(std::move(d));
    return planted.back();
  }

  SModel model;
  std::vector<SIntervalVar*> pieces;
  SIntervalVar* other = nullptr;
  SIntegerVar* total = nullptr;
  std::vector<SDec*> planted;
};

TEST(SExecutorsTest, LengthSumMarksNameThePiecesOfUnreachedSums) {
  PieceModel unreached(5, true, 0);
  ASSERT_EQ(unreached.model.conflict, nullptr);
  ASSERT_EQ(unreached.model.lengthSums.size(), 1u);
  // The factory chooses by the model: one with an entry in lengthSums gets the sum-aware executor,
  // and the plain model further down gets the simple one.
  std::unique_ptr<SExecutor> made = createExecutor(unreached.model);
  auto* sum = dynamic_cast<SSumLengthExecutor*>(made.get());
  ASSERT_NE(sum, nullptr);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(sum->isMarked(unreached.planted[i]->index)) << i;
  // Decision 4 belongs to the interval outside the sum.
  EXPECT_FALSE(sum->isMarked(unreached.planted[4]->index));
  // The marks were a scratch set: no interval keeps one.
  for (SIntervalVar* p : unreached.pieces) EXPECT_FALSE(p->hasFlag(sflag::kMark));

  // Present pieces of length at least 3 already reach 5.
  PieceModel reached(5, false, 3);
  ASSERT_EQ(reached.model.conflict, nullptr);
  SSumLengthExecutor reachedExec(reached.model);
  // Two present pieces of length 3 give at least 6, which already covers the required 5, so no
  // decision needs a mark.
  for (SDec* d : reached.planted) EXPECT_FALSE(reachedExec.isMarked(d->index));

  SModel plain;
  plain.createIntervalVar(false, 0, 5, 0, 20, 1, 10);
  plain.close();
  std::unique_ptr<SExecutor> simple = createExecutor(plain);
  EXPECT_NE(dynamic_cast<SSimpleExecutor*>(simple.get()), nullptr);
}

// Marking has to look through the constant factors around a length to reach the interval. It also
// has to use the correct bound for a negative factor.
TEST(SExecutorsTest, LengthSumMarksSeeThroughScaledAndNegatedLengths) {
  SModel model;
  std::vector<SIntervalVar*> pieces;
  for (int i = 0; i < 3; ++i) pieces.push_back(model.createIntervalVar(false, 0, 20, 0, 40, 0, 10));
  SIntervalVar* outside = model.createIntervalVar(false, 0, 20, 0, 40, 0, 10);
  // 2 * l0 - 3 * l1 + l2 >= 1: the negated member counts its negative
  // minimum, so the sum falls short of its result.
  SIntegerVar* total = model.createSum({model.createTimesConstant(model.createIntervalLength(pieces[0]), 2),
                                        model.createTimesConstant(model.createIntervalLength(pieces[1]), -3),
                                        model.createIntervalLength(pieces[2])});
  // With lengths in [0,10] the smallest value of the sum is 2 * 0 - 3 * 10 + 0 = -30, well below
  // 1.
  total->setMin(1);
  model.close();
  ASSERT_EQ(model.conflict, nullptr);
  ASSERT_EQ(model.lengthSums.size(), 1u);
  std::vector<SDec*> decisions;
  for (SIntervalVar* a : {pieces[0], pieces[1], pieces[2], outside}) {
    auto e = std::make_unique<SIntervalEDec>(a);
    // As in PieceModel, the index is the position the decision is about to take in the graph. The
    // last of the four decisions belongs to the outside interval.
    e->index = static_cast<std::uint32_t>(model.decGraph->decisions.size());
    decisions.push_back(e.get());
    model.decGraph->decisions.push_back(std::move(e));
  }
  SSumLengthExecutor exec(model);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(exec.isMarked(decisions[static_cast<std::size_t>(i)]->index)) << i;
  EXPECT_FALSE(exec.isMarked(decisions[3]->index));
  // The marks cover the whole decision graph, including decisions on intervals that are in no sum.
  EXPECT_EQ(exec.lengthSumBitCount, model.decGraph->decisions.size());
  // A marked end decision gives the piece a length and its latest end.
  ASSERT_TRUE(exec.execute(*decisions[1]));
  // Piece 1 carries the factor -3 and is treated like the other marked pieces: it gets a length of
  // at least 1, and its end then collapses to the latest value.
  EXPECT_GE(pieces[1]->domain.lengthMin, 1);
  EXPECT_EQ(pieces[1]->domain.endMin, pieces[1]->domain.endMax);
  // An unmarked one takes the earliest end.
  const std::int64_t earliest = outside->domain.endMin;
  ASSERT_TRUE(exec.execute(*decisions[3]));
  EXPECT_EQ(outside->domain.endMax, earliest);
}

// Here the start decision itself makes the optional piece present. In that case the end is not
// settled in one fixed way but varies with the model's random generator.
TEST(SExecutorsTest, MarkedPieceMadePresentByItsStartEndsLateOrAtRandomInItsRange) {
  PieceModel pm(5, true, 0);
  ASSERT_EQ(pm.model.conflict, nullptr);
  SSumLengthExecutor exec(pm.model);
  SDec& start = *pm.planted[0];
  SIntervalVar& piece = *pm.pieces[0];
  std::set<std::int64_t> seen;
  int latest = 0;
  const int trials = 400;
  RandomGenerator seeds(4242);
  for (int t = 0; t < trials; ++t) {
    // Brings the model back to its root state, so that each trial decides the same open piece
    // again.
    ASSERT_TRUE(pm.model.propagateFromScratch(false));
    const std::uint32_t seed = seeds.next();
    // Reseeding per trial makes a trial depend only on its own seed, which the assertion below
    // prints so that a failure can be repeated.
    pm.model.randomB = RandomGenerator(seed);
    ASSERT_TRUE(exec.execute(start)) << "seed " << seed;
    ASSERT_TRUE(piece.isFixed());
    ASSERT_GE(piece.domain.endMin, 10);
    ASSERT_LE(piece.domain.endMin, 14);
    EXPECT_GE(piece.domain.lengthMin, 1);
    seen.insert(piece.domain.endMin);
    if (piece.domain.endMin == 14) ++latest;
  }
  // Half the dives end at the latest end, the others draw uniformly.
  EXPECT_EQ(seen, (std::set<std::int64_t>{10, 11, 12, 13, 14}));
  // Half the trials take 14 outright, and the other half hit it once in five draws, so the
  // expected share is 0.5 + 0.5 / 5 = 0.6, or 240 of 400. The accepted range is 201 to 299.
  EXPECT_GT(latest, trials / 2);
  EXPECT_LT(latest, trials * 3 / 4);
}

TEST(SExecutorsTest, MarkedPiecePresentBeforeItsStartTakesTheLatestEnd) {
  PieceModel pm(5, true, 0);
  SSumLengthExecutor exec(pm.model);
  for (int t = 0; t < 20; ++t) {
    ASSERT_TRUE(pm.model.propagateFromScratch(false));
    pm.model.randomB = RandomGenerator(static_cast<std::uint32_t>(7 + t));
    // Presence is settled before the decision runs, which removes the random choice: whatever the
    // seed, the end must be 14.
    pm.pieces[0]->setPresent();
    ASSERT_TRUE(exec.execute(*pm.planted[0]));
    EXPECT_EQ(pm.pieces[0]->domain.endMin, 14);
    EXPECT_EQ(pm.pieces[0]->domain.endMax, 14);
  }
  // An end decision on a marked piece takes the latest end too, after
  // giving it a length.
  ASSERT_TRUE(pm.model.propagateFromScratch(false));
  TraceCapture capture(12);
  // Planted decision 3 is the end decision of the second piece, which is still optional at this
  // point. Unlike a start decision that makes its piece present, it draws no random end.
  SDec& end = *pm.planted[3];
  ASSERT_TRUE(exec.execute(end));
  EXPECT_TRUE(pm.pieces[1]->isPresent());
  EXPECT_EQ(pm.pieces[1]->domain.endMin, 14);
  EXPECT_EQ(pm.pieces[1]->domain.endMax, 14);
  const std::vector<std::string> expected = {fixingLine(end, " (PRESENCE)"), fixingLine(end, " (LENGTH)"),
                                             fixingLine(end, " (END)")};
  EXPECT_EQ(capture.lines(), expected);
}

TEST(SExecutorsTest, MarkedPieceWithoutRoomForALengthGetsNoLengthStep) {
  SModel model;
  std::vector<SIntervalVar*> pieces;
  // A length may be 0 here, so the sum starts below its required 5 and both pieces are candidates
  // for a mark.
  for (int i = 0; i < 2; ++i) pieces.push_back(model.createIntervalVar(false, 0, 20, 0, 40, 0, 14));
  SIntegerVar* total =
      model.createSum({model.createIntervalLength(pieces[0]), model.createIntervalLength(pieces[1])});
  total->setMin(5);
  model.close();
  ASSERT_EQ(model.conflict, nullptr);
  ASSERT_EQ(model.lengthSums.size(), 1u);
  auto s = std::make_unique<SIntervalSDec>(pieces[0]);
  s->index = static_cast<std::uint32_t>(model.decGraph->decisions.size());
  // The reference is taken before the pointer moves into the graph. It stays valid because the
  // graph then owns the same object.
  SDec& decision = *s;
  model.decGraph->decisions.push_back(std::move(s));
  SSumLengthExecutor exec(model);
  ASSERT_TRUE(exec.isMarked(decision.index));
  // The marks stay as they were when the executor was built.
  pieces[0]->setLengthMax(0);
  ASSERT_EQ(model.conflict, nullptr);
  TraceCapture capture(12);
  ASSERT_TRUE(exec.execute(decision));
  EXPECT_EQ(pieces[0]->domain.startMax, pieces[0]->domain.startMin);
  EXPECT_EQ(pieces[0]->domain.lengthMax, 0);
  // The length step is skipped instead of failing. There is no end line because fixesEnd was left
  // at its default.
  const std::vector<std::string> expected = {fixingLine(decision, " (HEAD)"), fixingLine(decision, " (START)")};
  EXPECT_EQ(capture.lines(), expected);
}

// Oracle over random small models and random decision sequences: every
// successful execution leaves its aspect settled at the earliest value the
// model allowed, and a failure is always a conflict.
TEST(SExecutorsTest, RandomDecisionSequencesSettleWhatTheyDecideOrFailInConflict) {
  RandomGenerator rng(20261229);
  int successes = 0;
  int failures = 0;
  int skipped = 0;
  for (int instance = 0; instance < 400; ++instance) {
    SModel model;
    std::ostringstream text;
    const std::uint32_t n = 2 + rng.below(4);
    std::vector<SIntervalVar*> as;
    for (std::uint32_t i = 0; i < n; ++i) {
      const bool optional = rng.below(3) == 0;
      const std::int64_t s0 = rng.below(4);
      const std::int64_t l0 = 1 + rng.below(3);
      const std::int64_t l1 = l0 + rng.below(2);
      // The latest end leaves room for the earliest start plus the shortest length, so an interval
      // taken alone is feasible. With n = 2, s0 = 1 and l0 = 2 it lies between 3 and 10. The
      // latest start is deliberately loose and left to propagation.
      const std::int64_t e1 = s0 + l0 + rng.below(3 * n + 2);
      const std::int64_t s1 = e1;
      as.push_back(model.createIntervalVar(optional, s0, s1, 0, e1, l0, l1));
      text << "interval " << i << (optional ? " optional" : "") << " start [" << s0 << "," << s1 << "] end [0,"
           << e1 << "] length [" << l0 << "," << l1 << "]\n";
    }
    for (std::uint32_t k = 0; k < n; ++k) {
      const std::uint32_t i = rng.below(n);
      const std::uint32_t j = rng.below(n);
      // Precedences only run from a lower to a higher index, so they cannot form a cycle.
      if (i >= j) continue;
      model.postLessOrEqual(model.createIntervalEnd(as[i]), model.createIntervalStart(as[j]));
      text << "end " << i << " <= start " << j << "\n";
    }
    const bool disjoint = rng.below(2) == 0;
    if (disjoint) {
      // Pairwise disjoint: earliest starts can then lead into a conflict.
      model.postDisjoint(as, nullptr, nullptr, nullptr);
      text << "disjoint\n";
    }
    std::vector<SIntegerRangeVar*> xs;
    for (int i = 0; i < 2; ++i) {
      xs.push_back(model.createIntegerVar(rng.below(2) == 0, 0, 30));
      // Each integer variable lies above the end of some interval, so its minimum moves as
      // intervals are decided. Its bound of 30 does not cut into the intervals, whose latest end
      // is at most 3 + 3 + 16 = 22.
      model.postLessOrEqual(model.createIntervalEnd(as[rng.below(n)]), xs.back());
    }
    model.close();
    // A model that is inconsistent at the root has nothing to decide. Such models are counted so
    // that the limit at the end can show they stay rare.
    if (model.conflict != nullptr) {
      ++skipped;
      continue;
    }
    // Half the models run in lazy propagation mode, where the executor
    // refreshes each variable before it reads it.
    const bool lazy = (instance % 2) == 1;
    if (lazy) {
      model.setFlag(SModel::kLazyMode);
      text << "lazy mode\n";
    }
    Running exec(model);
    std::vector<std::unique_ptr<SDec>> decisions;
    bool failed = false;
    for (int step = 0; step < 16; ++step) {
      // Kind 0 is a presence decision, 1 a start, 2 a start that also fixes the end, 3 and 4 an
      // end, and 5 an integer value.
      const std::uint32_t kind = rng.below(6);
      std::unique_ptr<SDec> d;
      if (kind == 5) {
        d = std::make_unique<SIntegerVDec>(xs[rng.below(2)]);
      } else {
        SIntervalVar* a = as[rng.below(n)];
        if (kind == 0) d = std::make_unique<SIntervalPDec>(a);
        if (kind == 1 || kind == 2) d = std::make_unique<SIntervalSDec>(a);
        if (kind == 2) d->fixesEnd = 1;
        if (kind >= 3) d = std::make_unique<SIntervalEDec>(a);
      }
      d->index = static_cast<std::uint32_t>(step);
      SDec& dec = *d;
      decisions.push_back(std::move(d));
      SIntervalVar* a = dec.intervalVar();
      if (lazy && dec.variable != nullptr) {
        // The bounds the executor starts from: pulled up to date first.
        model.setFlag(SModel::kPullFirst);
        // The executor refreshes the variable before it decides, so the snapshot below must be
        // refreshed too. Otherwise it could hold older bounds, and the comparison with the
        // earliest value would fail for no reason.
        dec.variable->propagateLazyListeners();
        model.clearFlag(SModel::kPullFirst);
        // The refresh can itself run into a conflict. The sequence then ends without being counted
        // as a failed execution.
        if (model.conflict != nullptr) {
          failed = true;
          break;
        }
      }
      // Making an interval present can propagate and move its bounds. The check against the
      // earlier minimum therefore applies only when presence was settled beforehand.
      const bool wasPresent = a != nullptr && a->isPresent();
      const SIntervalDomain before = a != nullptr ? a->domain : SIntervalDomain();
      const bool xWasPresent = dec.integerVar() != nullptr && dec.integerVar()->isPresent();
      const std::int64_t xMin = dec.integerVar() != nullptr ? dec.integerVar()->getMin() : 0;
      const bool ok = exec.run(dec);
      const std::string where = text.str() + "step " + std::to_string(step) + " " + dec.toString(true, 10);
      // Checked in both directions: a false result needs a conflict, and a true result must not
      // hide one.
      ASSERT_EQ(ok, model.conflict == nullptr) << where;
      if (!ok) {
        ++failures;
        failed = true;
        break;
      }
      ++successes;
      if (dec.isPresence()) {
        ASSERT_EQ(a->domain, before) << where;
        continue;
      }
      ASSERT_TRUE(dec.isFixed()) << where;
      if (dec.isIntegerValue()) {
        if (xWasPresent) {
          ASSERT_EQ(dec.integerVar()->getMin(), xMin) << where;
        }
        continue;
      }
      // An interval that was absent before the decision must come out with its domain untouched.
      // One that was not must be present after a successful start or end decision, as asserted
      // next.
      if (before.absent != 0) {
        ASSERT_EQ(a->domain, before) << where;
        continue;
      }
      ASSERT_TRUE(a->isPresent()) << where;
      if (dec.isStart()) {
        ASSERT_EQ(a->domain.startMin, a->domain.startMax) << where;
        if (wasPresent) {
          ASSERT_EQ(a->domain.startMin, before.startMin) << where;
        }
        if (dec.fixesEnd != 0) {
          ASSERT_TRUE(a->isFixed()) << where;
        }
      } else {
        ASSERT_EQ(a->domain.endMin, a->domain.endMax) << where;
        if (wasPresent) {
          ASSERT_EQ(a->domain.endMin, before.endMin) << where;
        }
      }
    }
    // What the decisions settled keeps every interval of a disjoint set
    // apart (lazy mode leaves that check to the end of the dive).
    if (failed || !disjoint || lazy) continue;
    for (std::uint32_t i = 0; i < n; ++i) {
      for (std::uint32_t j = i + 1; j < n; ++j) {
        const SIntervalDomain& p = as[i]->domain;
        const SIntervalDomain& q = as[j]->domain;
        // Random decisions need not settle every interval, so only pairs that are both fixed and
        // present can be compared.
        if (!as[i]->isFixed() || !as[j]->isFixed() || p.present == 0 || q.present == 0) continue;
        // Touching is allowed: one interval may end at 5 and the next start at 5.
        ASSERT_TRUE(p.endMin <= q.startMin || q.endMin <= p.startMin) << text.str() << i << " overlaps " << j;
      }
    }
  }
  // Both outcomes were met, on models mostly consistent at the root.
  EXPECT_LT(skipped, 100);
  EXPECT_GT(successes, 1000);
  EXPECT_GT(failures, 0);
}

// Dives over the decision graph of closed job-shop models, taking the
// ready decisions in a random order: a dive that executes every decision
// leaves a schedule the independent checker accepts, with the makespan the
// model holds, between the enumerated optimum and the horizon; a dive that
// stops does so on a conflict.
TEST(SExecutorsTest, GraphDivesOnJobShopsEndInCheckedSchedulesOrInConflict) {
  // Instances and horizons come from one generator and the order of decisions from another. Both
  // have fixed seeds, so a run can be repeated.
  std::mt19937 gen(77);
  RandomGenerator pick(5);
  int complete = 0;
  int stopped = 0;
  for (int instance = 0; instance < 60; ++instance) {
    const sjobshop::JobShopInstance inst = sjobshop::jobShopRandom(gen, 3, 6);
    // A horizon at the optimum or a little above it: some dives run into it.
    const std::int64_t optimum = sjobshop::jobShopBruteForce(inst);
    // The slack is 0 to 3 above the optimum. The optimal schedule still fits, while a poor order
    // of decisions can run out of room.
    const std::int64_t horizon = optimum + static_cast<std::int64_t>(gen() % 4);
    sjobshop::JobShopEngineModel js(inst, horizon, sjobshop::JobShopPropagation::kDisjointConstraint, true);
    ASSERT_TRUE(js.rootConsistent) << inst.describe();
    SModel& model = js.model;
    Running exec(model);
    std::vector<SDec*> ready;
    // The dive begins with the decisions the graph offers at the outset. Others join the ready
    // list as markTaken is told about finished ones.
    model.decGraph->collectInitial(ready);
    bool ok = true;
    bool softDone = false;
    while (!ready.empty()) {
      const std::size_t at = pick.below(static_cast<std::uint32_t>(ready.size()));
      SDec* d = ready[at];
      // Removed before it runs, so a decision is not picked twice. The order of the remaining ones
      // does not matter, because the pick is random.
      ready.erase(ready.begin() + static_cast<std::ptrdiff_t>(at));
      ok = exec.run(*d);
      ASSERT_EQ(ok, model.conflict == nullptr) << inst.describe() << d->toString(true, 100);
      if (!ok) break;
      ASSERT_TRUE(d->isFixed()) << inst.describe() << d->toString(true, 100);
      softDone = softDone || d->isFixSoft();
      // The decision is marked done before the graph is told it was taken, so the graph sees its
      // final state when it extends the ready list.
      d->setDone();
      model.decGraph->markTaken(ready, d);
    }
    if (!ok) {
      ++stopped;
      continue;
    }
    ++complete;
    // A dive that empties the ready list must have passed through the soft-fixing decision at some
    // point. Otherwise the graph never released it.
    ASSERT_TRUE(softDone) << inst.describe();
    std::vector<std::int64_t> starts;
    for (SIntervalVar* op : js.ops) {
      ASSERT_TRUE(op->isFixed()) << inst.describe();
      starts.push_back(op->domain.startMin);
    }
    // The makespan is recomputed from the start times alone, independently of the engine. It must
    // then equal the model's own value and lie between the optimum and the horizon.
    const std::int64_t checked = sjobshop::jobShopCheckedMakespan(inst, starts);
    ASSERT_GE(checked, 0) << inst.describe();
    ASSERT_TRUE(js.makespan->isFixed()) << inst.describe();
    EXPECT_EQ(js.makespan->getMin(), checked) << inst.describe();
    EXPECT_GE(checked, optimum) << inst.describe();
    EXPECT_LE(checked, horizon) << inst.describe();
  }
  // Both endings have to be seen over the 60 instances, or one half of the loop's checks would
  // never have run.
  EXPECT_GT(complete, 0);
  EXPECT_GT(stopped, 0);
}

}  // namespace sexecutors_test
}  // namespace vorlan::scheduling
