// Closing of an engine model: the order of the closing steps, the root
// conflicts that stop it, the split of the object list and the root state.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scheduling/constraints/SLogNet.h"
#include "scheduling/constraints/SPrecNet.h"
#include "scheduling/constraints/SRootCt.h"
#include "scheduling/engine/SIntegerVars.h"
#include "scheduling/engine/SIntervalVar.h"
#include "scheduling/engine/SModel.h"

namespace vorlan {

// A constraint that records its attach and first propagation in a shared
// log, and fails its first propagation when asked.
class SModelCloseProbeCt final : public SConstraint {
 public:
  // The log is shared by the probes of a test and is not owned; the code chooses the probe's rank
  // in the closing order, as the ordering test shows.
  SModelCloseProbeCt(SModel& owner, std::vector<std::string>* log, std::string name, int code, bool failing)
      : SConstraint(owner), log_(log), name_(std::move(name)), code_(code), failing_(failing) {}

  int classCode() const override { return code_; }
  // Being dynamic keeps the probe in the model's main object list when closing splits off the
  // static objects.
  bool isDynamic() const override { return true; }
  std::string print(bool /*verbose*/) const override { return name_; }
  void attach() override { log_->push_back("attach " + name_); }
  void initialPropagation() override {
    // Logged before the possible failure, so a failing probe still leaves its "propagate" entry
    // and the log shows where closing stopped.
    log_->push_back("propagate " + name_);
    if (failing_) fail();
  }

 private:
  std::vector<std::string>* log_;
  std::string name_;
  int code_;
  bool failing_;
};

// Registers the probe and then adds it as a constraint, which the closing steps go through. The
// returned pointer lets a test adjust the probe before the model is closed.
static SModelCloseProbeCt* addModelCloseProbe(SModel& model, std::vector<std::string>& log, const std::string& name,
                                              int code, bool failing = false) {
  auto* probe = model.registerObject<SModelCloseProbeCt>(&log, name, code, failing);
  model.addConstraint(probe);
  return probe;
}

static bool modelCloseIsRootInconsistent(const SModel& model) {
  // Tests the single bit, so other root flags may be set without changing the answer.
  return (model.rootFlags & SModel::kRootInconsistent) != 0;
}

TEST(SModelCloseTest, ContradictoryLogicalNetworkStopsBeforeAnyAttach) {
  SModel model;
  std::vector<std::string> log;
  SIntervalVar* a = model.createIntervalVar(true, 0, 10, 0, 20, 1, 5);
  SIntervalVar* b = model.createIntervalVar(true, 0, 10, 0, 20, 1, 5);
  // Serves as a witness: had closing gone as far as attaching constraints, this probe would have
  // written to the log.
  addModelCloseProbe(model, log, "p", 9);
  SLogNet& net = *model.logNet;
  Sat2::Lit* pa = SLogNet::literal(a->logNode, true);
  Sat2::Lit* na = SLogNet::literal(a->logNode, false);
  Sat2::Lit* pb = SLogNet::literal(b->logNode, true);
  Sat2::Lit* nb = SLogNet::literal(b->logNode, false);
  // Whatever a's presence, b would have to be both present and absent.
  net.addImplication(pa, pb);
  net.addImplication(pa, nb);
  net.addImplication(na, pb);
  net.addImplication(na, nb);

  model.close();

  EXPECT_TRUE(modelCloseIsRootInconsistent(model));
  // The model counts as closed even after a root conflict, so isClosed() alone does not tell that
  // it can be used; the root flag has to be read too.
  EXPECT_TRUE(model.isClosed());
  // The message reads the first entry, which is valid because it is evaluated just when the check
  // fails, and then the log is not empty.
  EXPECT_TRUE(log.empty()) << log.front();
  EXPECT_FALSE(model.logNet->active);
  EXPECT_EQ(model.precNet->active, 0);
  // Nothing was saved: the precedence network has no saved sizes.
  EXPECT_EQ(model.precNet->savedNodeCount, SPrecNet::kUnset);
  EXPECT_TRUE(model.staticObjects.empty());
  // With an inconsistent root there is no saved state to start from, so propagation from scratch
  // must answer false.
  EXPECT_FALSE(model.propagateFromScratch(false));
}

TEST(SModelCloseTest, PrecedenceCycleOfPresentIntervalsIsARootConflict) {
  SModel model;
  std::vector<std::string> log;
  SIntervalVar* a = model.createIntervalVar(false, 0, 10, 0, 20, 2, 5);
  SIntervalVar* b = model.createIntervalVar(false, 0, 10, 0, 20, 2, 5);
  // Each interval lasts at least 2, so following both arcs round would need a to start at least 4
  // after its own start. Both intervals are present, so neither arc can be escaped by absence.
  model.addPrecedenceArc(a->endNode, 0, b->startNode, false);
  model.addPrecedenceArc(b->endNode, 0, a->startNode, false);
  addModelCloseProbe(model, log, "p", 9);

  model.close();

  EXPECT_TRUE(modelCloseIsRootInconsistent(model));
  EXPECT_TRUE(model.isClosed());
  EXPECT_TRUE(log.empty());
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
  // Set before closing. The probe has the same code as sync1 and would otherwise log its own
  // entries after sync2.
  skipped->setFlag(sflag::kInactive);
  SIntegerVar* sum = model.createPlus(x, y);
  ASSERT_NE(sum, nullptr);

  // Checks the starting mode first; otherwise the same check after closing could not show that the
  // mode was restored.
  ASSERT_EQ(std::fegetround(), FE_TONEAREST);
  model.close();

  // Closing runs rounding downward and gives the caller its mode back.
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
  ASSERT_FALSE(modelCloseIsRootInconsistent(model));
  EXPECT_TRUE(model.isClosed());
  // Each constraint is attached and propagated before the next one is attached. Ranks run 10, 8,
  // 8, 5, and the two of rank 8 keep the order of their ids, so sync1 comes before sync2.
  const std::vector<std::string> expected = {"attach within", "propagate within", "attach sync1", "propagate sync1",
                                             "attach sync2",  "propagate sync2",  "attach low",    "propagate low"};
  EXPECT_EQ(log, expected);

  ASSERT_FALSE(model.constraints.empty());
  EXPECT_EQ(model.constraints.front(), model.logNet);
  auto* root = dynamic_cast<SRootCt*>(model.constraints.back());
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->runs, 1u);
  EXPECT_EQ(root->print(true), "");
  // Compares neighbours over the whole list, including the constraints the model made itself: a
  // higher rank goes first, and a tie is settled by the lower id. Equal rank and equal id would
  // fail, so a constraint listed twice is caught.
  for (std::size_t i = 1; i < model.constraints.size(); ++i) {
    const SConstraint* p = model.constraints[i - 1];
    const SConstraint* c = model.constraints[i];
    EXPECT_TRUE(p->initialOrder() > c->initialOrder() || (p->initialOrder() == c->initialOrder() && p->id < c->id))
        << p->print(false) << " before " << c->print(false);
  }
  EXPECT_TRUE(model.logNet->active);
  EXPECT_EQ(model.precNet->active, 1);
}

TEST(SModelCloseTest, ObjectsWithoutStateMoveToTheStaticListInOrder) {
  SModel model;
  std::vector<std::string> log;
  // The mix of variable, constant, optional interval, view and probe gives both lists something to
  // hold.
  SIntegerVar* x = model.createIntegerVar(false, 0, 10);
  model.getIntegerConstant(7);
  model.createIntervalVar(true, 0, 10, 0, 20, 1, 5);
  model.createCstPlusView(x, 3);
  addModelCloseProbe(model, log, "p", 9);
  // Taken before closing, since closing moves objects out of this list.
  const std::size_t total = model.objects.size() + 1;  // the root constraint is added

  model.close();

  ASSERT_FALSE(modelCloseIsRootInconsistent(model));
  // The two sizes must add up to the old total, so the split neither drops an object nor leaves
  // one in both lists.
  EXPECT_EQ(model.objects.size() + model.staticObjects.size(), total);
  EXPECT_FALSE(model.staticObjects.empty());
  for (std::size_t i = 0; i < model.objects.size(); ++i) {
    EXPECT_TRUE(model.objects[i]->isDynamic());
    if (i > 0) {
      // Strictly rising ids show that the split keeps the original relative order.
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
  EXPECT_TRUE(rootIsStatic);
}

TEST(SModelCloseTest, RootStateIsTheStartOfEveryPropagationFromScratch) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(false, 0, 10, 0, 30, 4, 4);
  SIntervalVar* b = model.createIntervalVar(false, 0, 20, 0, 30, 3, 3);
  // The arc asks b to start at least 2 after a ends.
  model.addPrecedenceArc(a->endNode, 2, b->startNode, false);

  model.close();

  ASSERT_FALSE(modelCloseIsRootInconsistent(model));
  // The precedence propagated at closing: b starts at 0 + 4 + 2 at the earliest.
  EXPECT_EQ(b->domain.startMin, 6);
  ASSERT_TRUE(a->setStartMin(5));
  // The new minimum of a reaches b through propagation: 5 + 4 + 2 = 11.
  model.propagate();
  ASSERT_EQ(model.conflict, nullptr);
  EXPECT_EQ(b->domain.startMin, 11);
  // Goes back to the state saved at closing, so the later bound of 5 on a is lost and b returns
  // from 11 to 6.
  ASSERT_TRUE(model.propagateFromScratch(false));
  EXPECT_EQ(a->domain.startMin, 0);
  EXPECT_EQ(b->domain.startMin, 6);
}

TEST(SModelCloseTest, ConflictWhileAttachingStopsAndStillClosesTheDisjunctions) {
  SModel model;
  std::vector<std::string> log;
  model.createIntegerVar(false, 0, 10);
  addModelCloseProbe(model, log, "first", 23);
  // Its rank of 8 places it between the probes of rank 10 and rank 5, so one constraint completes
  // before the conflict and one is left that must not be attached.
  addModelCloseProbe(model, log, "failing", 9, true);
  addModelCloseProbe(model, log, "after", 26);

  model.close();

  EXPECT_TRUE(modelCloseIsRootInconsistent(model));
  EXPECT_TRUE(model.isClosed());
  const std::vector<std::string> expected = {"attach first", "propagate first", "attach failing",
                                             "propagate failing"};
  EXPECT_EQ(log, expected);
  // The saved size is still unset, so a conflict during attaching leaves no root state behind.
  EXPECT_EQ(model.precNet->savedNodeCount, SPrecNet::kUnset);
  EXPECT_FALSE(model.propagateFromScratch(false));
}

}  // namespace vorlan
