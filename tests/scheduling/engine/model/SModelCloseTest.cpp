// Closing of an engine model: the order of the closing steps, the root
// conflicts that stop it, the split of the object list and the root state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scheduling/constraints/SConstantMatrix.h"
#include "scheduling/constraints/disjunctive/SDisjointCt.h"
#include "scheduling/constraints/disjunctive/SDisjointPropagators.h"
#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/constraints/networks/SRootCt.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {

// A constraint that records its attach and first propagation in a shared
// log, and fails its first propagation when asked.
class SModelCloseProbeCt final : public SConstraint {
 public:
  // The log is borrowed, not owned. Only attach() and initialPropagation() write to it, so it has
  // to live until closing is over; name_ is the probe's own copy.
  SModelCloseProbeCt(SModel& owner, std::vector<std::string>* log, std::string name, int code, bool failing)
      : SConstraint(owner), log_(log), name_(std::move(name)), code_(code), failing_(failing) {}

  // The code decides where closing places the probe: the tests below pass 23 to come first, 9 or 7
  // for the middle and 26 to come last.
  int classCode() const override { return code_; }
  // Being dynamic keeps the probe in model.objects when closing splits the list, since objects
  // that answer false move to staticObjects.
  bool isDynamic() const override { return true; }
  std::string print(bool /*verbose*/) const override { return name_; }
  void attach() override { log_->push_back("attach " + name_); }
  void initialPropagation() override {
    log_->push_back("propagate " + name_);
    // The entry is logged before the failure is raised, so a failing probe still shows up in the
    // log as propagated.
    if (failing_) fail();
  }

 private:
  std::vector<std::string>* log_;
  std::string name_;
  int code_;
  bool failing_;
};

static SModelCloseProbeCt* addModelCloseProbe(SModel& model, std::vector<std::string>& log, const std::string& name,
                                              int code, bool failing = false) {
  // The constructor receives the model as owner, followed by these arguments. Registering alone
  // does not make the probe a constraint of the model; addConstraint() below does. The pointer is
  // returned so that a test can still change the probe before closing, as the one that sets
  // kInactive does.
  auto* probe = model.registerObject<SModelCloseProbeCt>(&log, name, code, failing);
  model.addConstraint(probe);
  return probe;
}

static bool modelCloseIsRootInconsistent(const SModel& model) {
  return (model.rootFlags & SModel::kRootInconsistent) != 0;
}

// A conflict in the logical network has to end closing before the constraint loop starts. The
// probe is there only as a witness: had any attach run, the log would not be empty.
TEST(SModelCloseTest, ContradictoryLogicalNetworkStopsBeforeAnyAttach) {
  SModel model;
  std::vector<std::string> log;
  SIntervalVar* a = model.createIntervalVar(true, 0, 10, 0, 20, 1, 5);
  SIntervalVar* b = model.createIntervalVar(true, 0, 10, 0, 20, 1, 5);
  addModelCloseProbe(model, log, "p", 9);
  SLogNet& net = *model.logNet;
  Sat2::Lit* pa = SLogNet::literal(a->logNode, true);
  Sat2::Lit* na = SLogNet::literal(a->logNode, false);
  Sat2::Lit* pb = SLogNet::literal(b->logNode, true);
  Sat2::Lit* nb = SLogNet::literal(b->logNode, false);
  // Whatever a's presence, b would have to be both present and absent.
  net.addImplication(pa, pb);
  // Together with the contrapositives, pa leads to pb, pb to na, na to pb again and pb back to pa.
  // Literal pa and its negation thus imply each other, which no assignment satisfies, even though
  // both intervals are optional.
  net.addImplication(pa, nb);
  net.addImplication(na, pb);
  net.addImplication(na, nb);

  model.close();

  EXPECT_TRUE(modelCloseIsRootInconsistent(model));
  // A root conflict does not leave the model open: it counts as closed and the root flag alone
  // tells that it has no solution.
  EXPECT_TRUE(model.isClosed());
  // The streamed message is evaluated only when the check fails, so front() is not called on an
  // empty log.
  EXPECT_TRUE(log.empty()) << log.front();
  EXPECT_FALSE(model.logNet->active);
  EXPECT_EQ(model.precNet->active, 0);
  // Nothing was saved: the precedence network has no saved sizes.
  EXPECT_EQ(model.precNet->savedNodeCount, SPrecNet::kUnset);
  EXPECT_TRUE(model.staticObjects.empty());
  // With the root inconsistent there is no state to start from, so the call reports failure.
  EXPECT_FALSE(model.propagateFromScratch(false));
}

// Each interval must end before the other starts. With lengths of at least 2, going round the
// cycle gives start(a) >= start(a) + 4. Neither interval is optional, so absence cannot resolve
// it.
TEST(SModelCloseTest, PrecedenceCycleOfPresentIntervalsIsARootConflict) {
  SModel model;
  std::vector<std::string> log;
  SIntervalVar* a = model.createIntervalVar(false, 0, 10, 0, 20, 2, 5);
  SIntervalVar* b = model.createIntervalVar(false, 0, 10, 0, 20, 2, 5);
  model.addPrecedenceArc(a->endNode, 0, b->startNode, false);
  model.addPrecedenceArc(b->endNode, 0, a->startNode, false);
  addModelCloseProbe(model, log, "p", 9);

  model.close();

  EXPECT_TRUE(modelCloseIsRootInconsistent(model));
  EXPECT_TRUE(model.isClosed());
  EXPECT_TRUE(log.empty());
  // kUnset shows that closing stopped before the step that saves the network's sizes, as it does
  // for a logical conflict.
  EXPECT_EQ(model.precNet->savedNodeCount, SPrecNet::kUnset);
}

TEST(SModelCloseTest, ConstraintsAttachByRankThenIndexRootLast) {
  SModel model;
  std::vector<std::string> log;
  SIntegerVar* x = model.createIntegerVar(false, 0, 10);
  SIntegerVar* y = model.createIntegerVar(false, 0, 10);
  // Registered in an order that the ranks must overturn.
  addModelCloseProbe(model, log, "low", 26);       // rank 5
  addModelCloseProbe(model, log, "sync1", 9);      // rank 8
  addModelCloseProbe(model, log, "within", 23);    // rank 10
  addModelCloseProbe(model, log, "sync2", 7);      // rank 8, later index
  auto* skipped = addModelCloseProbe(model, log, "skipped", 9);
  // The flag has to be set before close(). An inactive constraint is passed over, so "skipped"
  // must not appear in the log although its code would place it beside sync1.
  skipped->setFlag(sflag::kInactive);
  SIntegerVar* sum = model.createPlus(x, y);
  ASSERT_NE(sum, nullptr);

  // Pins the mode before closing; otherwise the check after close() could not tell a restored mode
  // from one that was different all along.
  ASSERT_EQ(std::fegetround(), FE_TONEAREST);
  model.close();

  // Closing runs rounding downward and gives the caller its mode back.
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
  ASSERT_FALSE(modelCloseIsRootInconsistent(model));
  EXPECT_TRUE(model.isClosed());
  // The interleaving matters as much as the order: each constraint propagates before the next one
  // attaches. sync1 and sync2 share a rank, so the one registered first goes first.
  const std::vector<std::string> expected = {"attach within", "propagate within", "attach sync1", "propagate sync1",
                                             "attach sync2",  "propagate sync2",  "attach low",    "propagate low"};
  EXPECT_EQ(log, expected);

  ASSERT_FALSE(model.constraints.empty());
  EXPECT_EQ(model.constraints.front(), model.logNet);
  auto* root = dynamic_cast<SRootCt*>(model.constraints.back());
  ASSERT_NE(root, nullptr);
  // The root constraint sits at the end of the list and has run exactly once by the time close()
  // returns.
  EXPECT_EQ(root->runs, 1u);
  EXPECT_EQ(root->print(true), "");
  for (std::size_t i = 1; i < model.constraints.size(); ++i) {
    const SConstraint* p = model.constraints[i - 1];
    const SConstraint* c = model.constraints[i];
    // For neighbours, either the rank falls or it stays equal and the id rises. The comparison is
    // strict, so a constraint listed twice in a row would fail as well.
    EXPECT_TRUE(p->initialOrder() > c->initialOrder() || (p->initialOrder() == c->initialOrder() && p->id < c->id))
        << p->print(false) << " before " << c->print(false);
  }
  EXPECT_TRUE(model.logNet->active);
  EXPECT_EQ(model.precNet->active, 1);
}

TEST(SModelCloseTest, ObjectsWithoutStateMoveToTheStaticListInOrder) {
  SModel model;
  std::vector<std::string> log;
  SIntegerVar* x = model.createIntegerVar(false, 0, 10);
  model.getIntegerConstant(7);
  model.createIntervalVar(true, 0, 10, 0, 20, 1, 5);
  model.createCstPlusView(x, 3);
  addModelCloseProbe(model, log, "p", 9);
  // Counted before close(), because afterwards the objects are spread over two lists. Their sizes
  // must add up to this total, so the split neither drops nor duplicates an object.
  const std::size_t total = model.objects.size() + 1;  // the root constraint is added

  model.close();

  ASSERT_FALSE(modelCloseIsRootInconsistent(model));
  EXPECT_EQ(model.objects.size() + model.staticObjects.size(), total);
  EXPECT_FALSE(model.staticObjects.empty());
  for (std::size_t i = 0; i < model.objects.size(); ++i) {
    EXPECT_TRUE(model.objects[i]->isDynamic());
    if (i > 0) {
      // Rising ids show that the split keeps the relative order inside each list; the ids
      // themselves may have gaps where an object moved to the other list.
      EXPECT_LT(model.objects[i - 1]->id, model.objects[i]->id);
    }
  }
  bool rootIsStatic = false;
  for (std::size_t i = 0; i < model.staticObjects.size(); ++i) {
    EXPECT_FALSE(model.staticObjects[i]->isDynamic());
    if (i > 0) {
      EXPECT_LT(model.staticObjects[i - 1]->id, model.staticObjects[i]->id);
    }
    if (dynamic_cast<SRootCt*>(model.staticObjects[i].get()) != nullptr) rootIsStatic = true;
  }
  // The root constraint is created during closing, so finding it here shows that the split happens
  // after it was registered.
  EXPECT_TRUE(rootIsStatic);
}

TEST(SModelCloseTest, RootStateIsTheStartOfEveryPropagationFromScratch) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(false, 0, 10, 0, 30, 4, 4);
  SIntervalVar* b = model.createIntervalVar(false, 0, 20, 0, 30, 3, 3);
  model.addPrecedenceArc(a->endNode, 2, b->startNode, false);

  model.close();

  ASSERT_FALSE(modelCloseIsRootInconsistent(model));
  // The precedence propagated at closing: b starts at 0 + 4 + 2 at the earliest.
  EXPECT_EQ(b->domain.startMin, 6);
  // Moves a past its root bound: b should follow to 5 + 4 + 2 = 11, but that bound is read only
  // after propagate() has carried the change along the arc.
  ASSERT_TRUE(a->setStartMin(5));
  model.propagate();
  ASSERT_EQ(model.conflict, nullptr);
  EXPECT_EQ(b->domain.startMin, 11);
  ASSERT_TRUE(model.propagateFromScratch(false));
  EXPECT_EQ(a->domain.startMin, 0);
  // Both later changes are gone. b returns to 6, the bound reached while closing, and neither
  // stays at 11 nor drops to its declared minimum of 0.
  EXPECT_EQ(b->domain.startMin, 6);
}

// The codes order the probes as first, failing, after. The conflict comes up in the second one, so
// the third is neither attached nor propagated.
TEST(SModelCloseTest, ConflictWhileAttachingStopsAndStillClosesTheDisjunctions) {
  SModel model;
  std::vector<std::string> log;
  model.createIntegerVar(false, 0, 10);
  addModelCloseProbe(model, log, "first", 23);
  addModelCloseProbe(model, log, "failing", 9, true);
  addModelCloseProbe(model, log, "after", 26);

  model.close();

  EXPECT_TRUE(modelCloseIsRootInconsistent(model));
  EXPECT_TRUE(model.isClosed());
  const std::vector<std::string> expected = {"attach first", "propagate first", "attach failing",
                                             "propagate failing"};
  EXPECT_EQ(log, expected);
  // The sizes are saved only once the constraints have all got through, so a conflict in the
  // middle of the loop leaves them unset.
  EXPECT_EQ(model.precNet->savedNodeCount, SPrecNet::kUnset);
  EXPECT_FALSE(model.propagateFromScratch(false));
}

// A disjunctive constraint over n fresh present intervals of length 1 in
// [0, horizon], listed as the model's factories list it.
static SDisjointCt* addModelCloseDisjoint(SModel& model, std::size_t n, SConstantMatrix* matrix = nullptr,
                                          std::int64_t horizon = 1000) {
  std::vector<SIntervalVar*> intervals;
  for (std::size_t i = 0; i < n; ++i) {
    // The default horizon of 1000 leaves ample room for the unit intervals, at most 30 in these
    // tests, so closing finds no conflict of its own.
    intervals.push_back(model.createIntervalVar(false, 0, horizon, 0, horizon, 1, 1));
  }
  // The constraint is built directly instead of through a factory, so this helper also has to do
  // the listing in model.disjoints. A null matrix means that no transition matrix is given.
  auto* d = model.registerObject<SDisjointCt>(intervals, matrix, nullptr, nullptr);
  model.disjoints.push_back(d);
  model.addConstraint(d);
  return d;
}

TEST(SModelCloseTest, StrongPropagatorsGoToTheSmallestConstraintsWithinTheBudget) {
  SModel model;
  // Registered largest first: the budget must still go to the smallest.
  SDisjointCt* d30 = addModelCloseDisjoint(model, 30);
  SDisjointCt* d10 = addModelCloseDisjoint(model, 10);
  SDisjointCt* d20 = addModelCloseDisjoint(model, 20);
  model.close();
  ASSERT_FALSE(modelCloseIsRootInconsistent(model));
  model.disjointNFNLBudget = 100;
  // With nothing to spend on edge finding, each constraint can receive at most one propagator,
  // which makes the size checks and the index 0 below unambiguous.
  model.disjointEFBudget = 0;

  model.addStrongPropagators();

  // Costs 10 ln 10 = 23 and 20 ln 20 = 59 fit in 100; 30 ln 30 = 102 does
  // not fit in the 18 left.
  EXPECT_EQ(model.disjointNFNLBudget, 18);
  EXPECT_EQ(model.disjointEFBudget, 0);
  ASSERT_EQ(d10->globalPropagators.size(), 1u);
  ASSERT_EQ(d20->globalPropagators.size(), 1u);
  EXPECT_TRUE(d30->globalPropagators.empty());
  EXPECT_NE(dynamic_cast<SDisjointNFNLPropagator*>(d10->globalPropagators[0]), nullptr);
  EXPECT_NE(dynamic_cast<SDisjointNFNLPropagator*>(d20->globalPropagators[0]), nullptr);
}

TEST(SModelCloseTest, StrongPropagatorBudgetsTable) {
  // n is the number of intervals. Both budgets are charged the same cost, n ln n truncated, but
  // are tested and spent separately: for n = 10 the cost 23 is refused by a budget of 23 and
  // accepted by 24, which leaves 1. The same strict test makes a budget of 0 refuse even a cost of
  // 0.
  struct Case {
    std::size_t n;
    std::int64_t nfnl;
    std::int64_t ef;
    std::size_t expectedNfnl;
    std::size_t expectedEf;
    std::int64_t nfnlLeft;
    std::int64_t efLeft;
  };
  const std::vector<Case> cases = {
      {1, 1, 1, 1, 1, 1, 1},      // one interval costs nothing
      {1, 0, 0, 0, 0, 0, 0},      // a zero budget adds nothing
      {10, 23, 24, 0, 1, 23, 1},  // the cost must stay below the budget
      {2, 5, 5, 1, 1, 4, 4},      // 2 ln 2 = 1.39 is truncated to 1
      {0, 3, 3, 1, 1, 3, 3},      // no interval: cost 0
  };
  for (const Case& c : cases) {
    SModel model;
    SDisjointCt* d = addModelCloseDisjoint(model, c.n);
    model.close();
    ASSERT_FALSE(modelCloseIsRootInconsistent(model)) << "n=" << c.n;
    model.disjointNFNLBudget = c.nfnl;
    model.disjointEFBudget = c.ef;
    model.addStrongPropagators();
    std::size_t nfnl = 0;
    std::size_t ef = 0;
    // Both kinds of propagator land in the same list, so they are told apart by their dynamic
    // type.
    for (SPropagator* p : d->globalPropagators) {
      if (dynamic_cast<SDisjointNFNLPropagator*>(p) != nullptr) ++nfnl;
      if (dynamic_cast<SDisjointEFPropagator*>(p) != nullptr) ++ef;
    }
    EXPECT_EQ(nfnl, c.expectedNfnl) << "n=" << c.n << " budgets " << c.nfnl << "/" << c.ef;
    EXPECT_EQ(ef, c.expectedEf) << "n=" << c.n << " budgets " << c.nfnl << "/" << c.ef;
    EXPECT_EQ(model.disjointNFNLBudget, c.nfnlLeft) << "n=" << c.n;
    EXPECT_EQ(model.disjointEFBudget, c.efLeft) << "n=" << c.n;
  }
}

// Transitions between three items where going 0 -> 2 directly costs more
// than going through 1 (and both lengths): the triangle inequality fails.
static SConstantMatrix* modelCloseViolatingMatrix(SModel& model) {
  // With the unit intervals used below, going 0 -> 1 -> 2 takes 1 + 1 + 1 = 3 against 10 for the
  // direct move. The matrix is symmetric, so 2 -> 0 fails in the same way.
  return model.create<SConstantMatrix>(std::vector<std::vector<std::int64_t>>{{0, 1, 10}, {1, 0, 1}, {10, 1, 0}});
}

TEST(SModelCloseTest, TriangleViolationSwitchesToTheClosureUnlessTheOptionIsOff) {
  {
    // The options stay at their defaults here, so this block also relies on
    // kHandleTriangularInequality being on by default.
    SModel model;
    SDisjointCt* d = addModelCloseDisjoint(model, 3, modelCloseViolatingMatrix(model));
    model.close();
    ASSERT_FALSE(modelCloseIsRootInconsistent(model));
    EXPECT_EQ(d->useEffectiveMatrix, 1);
    EXPECT_NE(d->matrix->closure, nullptr);
    EXPECT_FALSE((model.flags & SModel::kDisjunctionCheckFailed) != 0);
    // The check can be repeated on a closed model and agrees with the flag that closing left
    // behind.
    EXPECT_TRUE(model.checkDisjunctions());
  }
  {
    SModel model;
    model.options = static_cast<std::uint8_t>(model.options & ~SModel::kHandleTriangularInequality);
    SDisjointCt* d = addModelCloseDisjoint(model, 3, modelCloseViolatingMatrix(model));
    model.close();
    ASSERT_FALSE(modelCloseIsRootInconsistent(model));
    EXPECT_EQ(d->useEffectiveMatrix, 0);
    EXPECT_TRUE((model.flags & SModel::kDisjunctionCheckFailed) != 0);
    EXPECT_FALSE(model.checkDisjunctions());
  }
}

TEST(SModelCloseTest, DisjunctionCheckTable) {
  struct Case {
    const char* name;
    bool violating;
    bool handle;
    // Compared with the number of rows. The matrices have 3, so a limit of 2 makes the check fail
    // even for the one whose inequality holds: too large to examine does not count as passed.
    std::int32_t maxSize;
    bool expectedCheck;
    std::uint8_t expectedEffective;
  };
  const std::vector<Case> cases = {
      {"holding, handled", false, true, 1000, true, 0},
      {"holding, not handled", false, false, 1000, true, 0},
      {"violating, handled", true, true, 1000, true, 1},
      {"violating, not handled", true, false, 1000, false, 0},
      // Too many rows to handle: the raw matrix stays and the check fails.
      {"violating, too large", true, true, 2, false, 0},
      {"holding, too large", false, true, 2, false, 0},
  };
  for (const Case& c : cases) {
    SModel model;
    if (!c.handle) model.options = static_cast<std::uint8_t>(model.options & ~SModel::kHandleTriangularInequality);
    model.maxSizeTriangleIneqCheck = c.maxSize;
    SConstantMatrix* matrix =
        c.violating ? modelCloseViolatingMatrix(model)
                    : model.create<SConstantMatrix>(std::vector<std::vector<std::int64_t>>{{0, 2, 2}, {2, 0, 2}, {2, 2, 0}});
    SDisjointCt* d = addModelCloseDisjoint(model, 3, matrix);
    model.close();
    ASSERT_FALSE(modelCloseIsRootInconsistent(model)) << c.name;
    // A failed check is recorded only in the flag; the model still closes and its root stays
    // consistent.
    EXPECT_TRUE(model.isClosed()) << c.name;
    EXPECT_EQ((model.flags & SModel::kDisjunctionCheckFailed) == 0, c.expectedCheck) << c.name;
    EXPECT_EQ(d->useEffectiveMatrix, c.expectedEffective) << c.name;
  }
}

TEST(SModelCloseTest, IntegerNodesOutsideIntervalComponentsAreUnlinked) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(false, 0, 50, 0, 60, 1, 5);
  auto* x = model.createIntegerVar(false, 0, 100);
  auto* y = model.createIntegerVar(false, 0, 100);
  auto* z = model.createIntegerVar(false, 0, 100);
  auto* w = model.createIntegerVar(false, 0, 100);
  // x -> y: a component of integers only, each node its own.
  model.addPrecedenceArc(x->ensurePrecNetNode(), 1, y->ensurePrecNetNode(), false);
  // z and a's start on a cycle: one component with an interval node.
  model.addPrecedenceArc(z->ensurePrecNetNode(), 0, a->startNode, false);
  // The two arcs say start(a) - 10 <= z <= start(a). The cycle has total delay -10, so it ties the
  // nodes into one component without causing a conflict.
  model.addPrecedenceArc(a->startNode, -10, z->ensurePrecNetNode(), false);
  // w only precedes a's end: its own component.
  model.addPrecedenceArc(w->ensurePrecNetNode(), 0, a->endNode, false);

  model.close();

  ASSERT_FALSE(modelCloseIsRootInconsistent(model));
  // The cast relies on each variable already having an integer node, which the ensurePrecNetNode()
  // calls above have created.
  auto linked = [](SIntegerVar* v) { return static_cast<SPrecNetIntegerNode*>(v->precNetNode())->linkedToInterval; };
  EXPECT_FALSE(linked(x));
  EXPECT_FALSE(linked(y));
  EXPECT_TRUE(linked(z));
  // An arc towards an interval node is not enough: only a path in both directions puts w into that
  // node's component.
  EXPECT_FALSE(linked(w));
}

TEST(SModelCloseTest, StrongPropagatorsRunAtOnceOnlyUnderStrongPropagation) {
  // a and b fill [0, 4]; c fits before either of them alone, but not
  // before both: only edge finding pushes c behind them.
  for (const bool strong : {false, true}) {
    SModel model;
    std::vector<SIntervalVar*> intervals = {model.createIntervalVar(false, 0, 2, 2, 4, 2, 2),
                                            model.createIntervalVar(false, 0, 2, 2, 4, 2, 2),
                                            model.createIntervalVar(false, 0, 9, 1, 10, 1, 1)};
    auto* d = model.registerObject<SDisjointCt>(intervals, nullptr, nullptr, nullptr);
    model.disjoints.push_back(d);
    model.addConstraint(d);
    model.close();
    ASSERT_FALSE(modelCloseIsRootInconsistent(model));
    // Guards the premise: if closing already pushed c to 4, the comparison at the end would prove
    // nothing about the strong propagators.
    ASSERT_LT(intervals[2]->domain.startMin, 4) << "the first propagation already pushes c";
    // Set after close(), so both runs close under the same options and differ only in what happens
    // when the propagator is added.
    if (strong) model.options = static_cast<std::uint8_t>(model.options | SModel::kStrongPropagation);
    model.disjointNFNLBudget = 0;
    // The cost is 3 ln 3 = 3.29, truncated to 3, which fits in 10. The zero budget above keeps
    // not-first/not-last out, so any push comes from edge finding.
    model.disjointEFBudget = 10;

    model.addStrongPropagators();

    ASSERT_EQ(d->globalPropagators.size(), 1u);
    EXPECT_EQ(model.conflict, nullptr);
    // All three need 0 + 2 + 2 + 1 = 5, but a and b must end by 4, so c cannot come before either
    // and starts at 4 or later. In the plain run the propagator is added as well, but c keeps its
    // earlier bound.
    EXPECT_EQ(intervals[2]->domain.startMin >= 4, strong) << "strong=" << strong;
  }
}

// Strong propagators are registered after closing has split the object
// list: each takes an id no other object of either list holds.
TEST(SModelCloseTest, ObjectsRegisteredAfterClosingTakeUnusedIds) {
  SModel model;
  addModelCloseDisjoint(model, 10);
  addModelCloseDisjoint(model, 12);
  model.close();
  ASSERT_FALSE(modelCloseIsRootInconsistent(model));
  ASSERT_FALSE(model.staticObjects.empty());
  // Large enough for both kinds on both constraints, whose costs are 23 and 29, so four
  // propagators are registered after the split.
  model.disjointNFNLBudget = 1000;
  model.disjointEFBudget = 1000;

  model.addStrongPropagators();

  std::vector<std::uint32_t> ids;
  // Both lists have to be searched: an id derived from the length of the shortened objects list
  // could repeat one that moved to staticObjects.
  for (const auto* list : {&model.objects, &model.staticObjects}) {
    for (const auto& object : *list) ids.push_back(object->id);
  }
  std::sort(ids.begin(), ids.end());
  // Sorting brings equal ids next to each other, so finding no equal neighbours means that all ids
  // are distinct.
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
}

}  // namespace vorlan
