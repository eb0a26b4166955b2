// The shared part of the cumul functions, through a minimal derived class:
// the result function it creates, the unknown level ranges, dependent
// propagators run at once or woken into their buckets, the active operands
// whose exhaustion fixes the internal profile (and when it must wait), the
// restore of the active set and the listing texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/variables/SFunctionVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/function/SFunctionExpr.h"

namespace vorlan {
namespace sfunction_expr_test {

// Sentinels of the skip list. A fresh result function starts one step inside each of them, so the
// tests compare with kMinusInf + 1 and kPlusInf - 1.
constexpr std::int64_t kMinusInf = SkipList::kMinusInfinity;
constexpr std::int64_t kPlusInf = SkipList::kPlusInfinity;

// The shared operations under test need a concrete cumul function; this one
// sums pulses and keeps the result as its internal function.
class PulseSum final : public SFunctionExpr {
 public:
  // Reading xs.size() is fine although xs is moved here too: the base is initialized before the
  // members, so the count is taken while the vector is still full.
  PulseSum(SModel& owner, std::vector<SIntervalVar*> xs, std::vector<SIntegerVar*> ys)
      : SFunctionExpr(owner, xs.size()), xs_(std::move(xs)), ys_(std::move(ys)) {}

  int functionKind() const override { return static_cast<int>(SFunctionKind::PositiveIntervalCumul); }
  // This and the four bound operations below do nothing, so a change of the function seen in a
  // test comes from the shared code or from the test itself, not from pulse propagation.
  bool contributesWithin(SIntervalVar*, bool, bool) const override { return false; }
  void applyUpperBoundFunction(std::int64_t, std::int64_t, const SConstantFunction&) override {}
  void applyUpperBound(std::int64_t, std::int64_t, std::int64_t) override {}
  void applyLowerBoundFunction(std::int64_t, std::int64_t, const SConstantFunction&) override {}
  void applyLowerBound(std::int64_t, std::int64_t, std::int64_t) override {}
  // The internal profile is the result itself, not a separate function. That is why the tests can
  // write to result->lower and then see result->isFixed() change when the last operand settles.
  void finishConstruction() override {
    internal = result;
    SFunctionExpr::finishConstruction();
  }
  std::string print(bool verbose) const override { return printSum(printOperandPairs(xs_, ys_, ", "), verbose); }

  std::vector<SIntervalVar*> xs_;
  std::vector<SIntegerVar*> ys_;
};

// A propagator that records its runs in a shared log.
class LoggedPropagator final : public SConstraint {
 public:
  // The log is kept by address and appended to on each run, so it must outlive every propagation
  // of this object. Several propagators can share one log, and the order of the names then gives
  // the order of the runs.
  LoggedPropagator(SModel& owner, int bucket, std::vector<int>& log, int name)
      : SConstraint(owner), bucket_(bucket), log_(&log), name_(name) {}
  int classCode() const override { return 10; }
  int priorityBucket() const override { return bucket_; }
  void delayedPropagation() override { log_->push_back(name_); }
  std::string print(bool) const override { return "propagator"; }

 private:
  int bucket_;
  std::vector<int>* log_;
  int name_;
};

struct Built {
  std::vector<SIntervalVar*> xs;
  std::vector<SIntegerVar*> ys;
  PulseSum* expr;
};

// Builds n operand pairs with identical domains and finishes the expression. finishConstruction is
// called on the complete object, so the override in PulseSum runs and sets the internal profile;
// the tests that fix the profile depend on it.
Built build(SModel& model, std::size_t n) {
  Built b;
  for (std::size_t i = 0; i < n; ++i) {
    b.xs.push_back(model.createIntervalVar(false, 0, 10, 0, 20, 1, 5));
    b.ys.push_back(model.createIntegerVar(false, 1, 3));
  }
  b.expr = model.create<PulseSum>(b.xs, b.ys);
  b.expr->finishConstruction();
  return b;
}

TEST(SFunctionExprTest, ResultIsAnUnboundedFunctionDefinedByTheExpression) {
  SModel model;
  const Built b = build(model, 3);
  SFunctionVar* f = b.expr->result;
  EXPECT_EQ(b.expr->resultVar(), f);
  EXPECT_EQ(f->definingExpression(), b.expr);
  EXPECT_FALSE(f->hasFlag(sflag::kDecision));
  // The result bounds nothing yet: with the upper check below, the widest range that still
  // excludes both sentinels.
  EXPECT_EQ(f->lower.valueAt(0), kMinusInf + 1);
  EXPECT_EQ(f->upper.valueAt(0), kPlusInf - 1);
  EXPECT_EQ(b.expr->exprType(), SExprType::Function);
  EXPECT_EQ(b.expr->exprKind(), 1);
  EXPECT_EQ(b.expr->category(), SCategory::Constraint);
  EXPECT_EQ(b.expr->priorityBucket(), 0);
  EXPECT_EQ(b.expr->operandCount, 3u);
  // The active set starts full. Its top is the number of operands not yet settled, here 3 of 3.
  EXPECT_EQ(b.expr->active.top(), 3u);
  // The shared part knows nothing of the levels before and after the
  // contributions.
  EXPECT_EQ(b.expr->initialLevelRange(), (SIntRange{kMinusInf, kPlusInf}));
  EXPECT_EQ(b.expr->finalLevelRange(), (SIntRange{kMinusInf, kPlusInf}));
}

// One combination of the two conditions, with the number of log entries expected right after the
// dependent is added.
struct DependentCase {
  bool globalPropagation;
  bool closed;
  std::size_t runs;
};

TEST(SFunctionExprTest, DependentRunsAtOnceOnlyUnderGlobalPropagationAfterTheFirstPropagation) {
  const std::vector<DependentCase> cases = {
      {false, false, 0}, {true, false, 0}, {false, true, 0}, {true, true, 1}};
  for (const DependentCase& dc : cases) {
    SModel model;
    const Built b = build(model, 1);
    if (dc.globalPropagation) model.options = static_cast<std::uint8_t>(model.options | SModel::kStrongPropagation);
    if (dc.closed) model.setFlag(SModel::kClosed);
    std::vector<int> log;
    auto* p = model.create<LoggedPropagator>(0, log, 1);
    // Registration does not depend on the flags: the dependent is stored in all four cases, and
    // only the immediate run differs.
    b.expr->addDependentPropagator(p);
    EXPECT_EQ(b.expr->dependents, (std::vector<SConstraint*>{p}));
    EXPECT_EQ(log.size(), dc.runs) << dc.globalPropagation << " " << dc.closed;
  }
}

// Covers the three outcomes of a wake in turn: ignored without the option, queued while the model
// is suspended, and queued then run once it is open. The steps share one model, so their order
// matters.
TEST(SFunctionExprTest, WakingQueuesEveryDependentOnceInItsBucket) {
  SModel model;
  const Built b = build(model, 1);
  std::vector<int> log;
  auto* low = model.create<LoggedPropagator>(1, log, 1);
  auto* high = model.create<LoggedPropagator>(2, log, 2);
  b.expr->addDependentPropagator(low);
  b.expr->addDependentPropagator(high);
  // Without global propagation nothing is queued.
  b.expr->wakeDependents();
  // -1 means that no bucket holds anything.
  EXPECT_EQ(model.topBucket, -1);
  EXPECT_FALSE(low->hasFlag(sflag::kQueued));
  model.options = static_cast<std::uint8_t>(model.options | SModel::kStrongPropagation);
  // A suspended model queues without propagating; a second wake adds
  // nothing.
  b.expr->wakeDependents();
  b.expr->wakeDependents();
  // The top is the highest bucket in use, so 2 although bucket 1 is filled as well.
  EXPECT_EQ(model.topBucket, 2);
  EXPECT_EQ(model.buckets[1].size(), 1u);
  EXPECT_EQ(model.buckets[2].size(), 1u);
  EXPECT_TRUE(low->hasFlag(sflag::kQueued));
  EXPECT_TRUE(high->hasFlag(sflag::kQueued));
  EXPECT_TRUE(log.empty());
  // Drops what the suspended wakes queued, so the log below shows the effect of the last wake
  // alone.
  model.clearQueues();
  // Open, the wake starts the fix-point: the higher bucket runs first.
  model.clearFlag(SModel::kSuspended);
  b.expr->wakeDependents();
  // The low propagator was registered first, yet bucket 2 is served before bucket 1; each one runs
  // exactly once.
  EXPECT_EQ(log, (std::vector<int>{2, 1}));
  EXPECT_FALSE(low->hasFlag(sflag::kQueued));
  EXPECT_EQ(model.topBucket, -1);
}

// Fixing lowers the upper bound onto the lower bound. Only the lower bound is written beforehand,
// so the values the upper bound takes at the end can have come from nowhere else.
TEST(SFunctionExprTest, SettlingEveryOperandFixesTheInternalProfileWhenItMustBeKnown) {
  SModel model;
  const Built b = build(model, 2);
  SFunctionVar* f = b.expr->result;
  f->lower.assign(0, 5, 2);
  // Without a bound that needs the function known, nothing is tracked.
  b.expr->deactivateOperand(0);
  // The earlier call for operand 0 left no trace, so both are still active and operand 0 has to be
  // settled again further down.
  EXPECT_EQ(b.expr->active.top(), 2u);
  f->variableBounded = 1;
  b.expr->deactivateOperand(1);
  EXPECT_EQ(b.expr->active.top(), 1u);
  EXPECT_FALSE(b.expr->active.contains(1));
  EXPECT_FALSE(f->isFixed());
  // If a repeat were counted, the top would fall from 1 to 0 and the function would be fixed while
  // operand 0 is still open.
  b.expr->deactivateOperand(1);  // already settled: no change
  EXPECT_EQ(b.expr->active.top(), 1u);
  b.expr->deactivateOperand(0);
  EXPECT_EQ(b.expr->active.top(), 0u);
  EXPECT_TRUE(f->isFixed());
  // At 3 the upper bound falls from kPlusInf - 1 to the assigned 2; at 7, outside the assigned
  // part, it falls to the initial lower value kMinusInf + 1.
  EXPECT_EQ(f->upper.valueAt(3), 2);
  EXPECT_EQ(f->upper.valueAt(7), kMinusInf + 1);
}

// The argument of fixInternalProfile is the number of operands still open, and the return value
// tells whether the function was fixed. The count is passed directly: no operand is deactivated
// here, so the active set still holds one when the last call succeeds.
TEST(SFunctionExprTest, FixingWaitsForTheNarrowingsOfAQueuedFunction) {
  SModel model;
  const Built b = build(model, 1);
  SFunctionVar* f = b.expr->result;
  f->variableBounded = 1;
  f->lower.assign(0, 5, 2);
  EXPECT_FALSE(b.expr->fixInternalProfile(1));  // an operand is not settled
  f->setFlag(sflag::kQueued);
  // No operand is open now, but the function is still queued, so the call refuses and leaves the
  // bounds alone.
  EXPECT_FALSE(b.expr->fixInternalProfile(0));
  EXPECT_FALSE(f->isFixed());
  // Its own notification has merged them already.
  f->setFlag(sflag::kNotifying);
  EXPECT_TRUE(b.expr->fixInternalProfile(0));
  EXPECT_TRUE(f->isFixed());
}

TEST(SFunctionExprTest, RestoreKeepsOnlyTheOperandsNotSettled) {
  SModel model;
  const Built b = build(model, 3);
  SFunctionVar* f = b.expr->result;
  f->variableBounded = 1;
  b.expr->deactivateOperand(0);
  b.expr->deactivateOperand(2);
  // The predicate answers "is this operand settled?". Before the call only operand 1 is active;
  // afterwards it is the one left out and 0 and 2 are back, so the set is rebuilt from the
  // predicate and not narrowed from its old content.
  b.expr->restoreActiveOperands([](std::uint32_t i) { return i == 1; });
  EXPECT_EQ(b.expr->active.top(), 2u);
  EXPECT_TRUE(b.expr->active.contains(0));
  EXPECT_FALSE(b.expr->active.contains(1));
  EXPECT_TRUE(b.expr->active.contains(2));
  EXPECT_FALSE(f->isFixed());
  // With every operand reported settled the restored set is empty, and the restore itself fixes
  // the function, just as deactivating the last operand does.
  b.expr->restoreActiveOperands([](std::uint32_t) { return true; });
  EXPECT_EQ(b.expr->active.top(), 0u);
  EXPECT_TRUE(f->isFixed());
}

// Expected texts are assembled from the operands' own print output, so the test pins the
// separators and the layout, not how variables are printed.
TEST(SFunctionExprTest, ListingTexts) {
  SModel model;
  const Built b = build(model, 2);
  const std::string operands = b.xs[0]->print(false) + ":" + b.ys[0]->print(false) + ", " + b.xs[1]->print(false) +
                               ":" + b.ys[1]->print(false);
  EXPECT_EQ(b.expr->print(false), "c" + std::to_string(b.expr->id));
  EXPECT_EQ(b.expr->print(true), "c" + std::to_string(b.expr->id) + sObjectPrintPadding(*b.expr) +
                                     b.expr->result->print(false) + " = sum([" + operands + "])");
  SConstantFunction* g = model.createConstantFunction({{{0, 100}, {10, 0}}});
  const std::vector<SConstantFunction*> gs = {g, g};
  EXPECT_EQ(SFunctionExpr::printOperandTriples(b.xs, b.ys, gs, " | "),
            b.xs[0]->print(false) + ":" + b.ys[0]->print(false) + ":" + g->print(false) + " | " +
                b.xs[1]->print(false) + ":" + b.ys[1]->print(false) + ":" + g->print(false));
  // No operands give an empty text, without a stray separator.
  EXPECT_EQ(SFunctionExpr::printOperandPairs(std::vector<SIntervalVar*>{}, std::vector<SIntegerVar*>{}, ", "), "");
}

}  // namespace sfunction_expr_test
}  // namespace vorlan
