/*
 * Checks a solution from the outside: decisions are written, then values, infeasibility and status
 * are read back. A typical test builds a model, closes it to get the solution, changes decisions
 * and compares what follows from them. Changing a decision recomputes nothing; the next read of a
 * computed value drops the outdated ones, and ensureStatus counts the infeasibility, which is -1
 * while unknown. Values can also be planted through setObjectiveValues, which the verification
 * tests use to make a claim that the decisions do not support. Other tests carry decisions and
 * bounds through buffers between solutions.
 */
#include "model/BSolution.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "EvaluationTestModel.h"
#include "core/Errors.h"
#include "core/NumericHelpers.h"
#include "model/BCollection.h"
#include "model/BDecisions.h"
#include "model/BObjectiveBounds.h"
#include "model/ObjectiveComparator.h"
#include "model/BSolutionPropagator.h"

namespace vorlan {
namespace b_solution_test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A null collection gives an empty vector, just as an empty collection does. A test that must tell
// them apart has to check the pointer itself.
std::vector<std::int64_t> valuesOf(const BCollection* c) {
  std::vector<std::int64_t> values;
  if (c == nullptr) return values;
  for (std::uint32_t i = 0; i < c->count(); ++i) values.push_back(c->get(i));
  return values;
}

// Turns a refusal into its text so that a test can compare it directly. If nothing is thrown, the
// placeholder fails the comparison. Exceptions of other types pass through and fail the test.
std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const BuilderError& error) {
    return error.what();
  }
  return "(no error)";
}

// The start is zero where the domain contains it, and otherwise the bound nearest to it: 3 for 3
// to 8, -3 for -8 to -3. An interval decision starts with both ends at that point, so -9 to -4
// gives (-4, -4). Such a start value does not count as assigned.
TEST(BSolutionTest, NewDecisionsStartAtTheValueOfTheirDomainClosestToZero) {
  EvaluationTestModel t;
  const std::uint32_t ints[] = {t.intDecision(3, 8), t.intDecision(-8, -3), t.intDecision(-2, 5), t.boolDecision()};
  const std::int64_t expectedInts[] = {3, -3, 0, 0};
  const std::uint32_t floats[] = {t.floatDecision(1.5, 2), t.floatDecision(-3, -1), t.floatDecision(-1, 1)};
  const double expectedFloats[] = {1.5, -1, 0};
  const std::uint32_t intervals[] = {t.intervalDecision(2, 9), t.intervalDecision(-9, -4), t.intervalDecision(-3, 5)};
  const BInterval expectedIntervals[] = {{2, 2}, {-4, -4}, {0, 0}};
  const std::uint32_t l = t.list(4);
  BSolution& s = t.close();
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(s.intValue(ints[k]), expectedInts[k]) << k;
    EXPECT_FALSE(s.isAssigned(ints[k]));
  }
  for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(s.doubleValue(floats[k]), expectedFloats[k]) << k;
  for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(*s.intervalValue(intervals[k]), expectedIntervals[k]) << k;
  ASSERT_NE(s.collectionValue(l), nullptr);
  EXPECT_EQ(s.collectionValue(l)->count(), 0u);
  EXPECT_FALSE(s.isAssigned(l));
}

TEST(BSolutionTest, RebuildMovesOldValuesIntoTheNewDomains) {
  EvaluationTestModel t;
  const std::uint32_t d = t.intDecision(0, 20);
  const std::uint32_t untouched = t.intDecision(0, 20);
  const std::uint32_t l = t.list(10);
  BSolution& s = t.close();
  s.setIntChecked(d, 12);
  s.addAllToCollection(l, std::vector<std::int64_t>{2, 8}.data(), 2);
  // Operand 1 of the integer decision is its upper bound and operand 0 of the list is its size.
  // The model has to be reopened for these edits and closed again before rebuild reads the new
  // domains.
  t.model.reopen();
  t.model.setOperand(d, 1, t.integer(10));
  t.model.setOperand(l, 0, t.integer(5));
  const std::uint32_t added = t.intDecision(3, 8);
  t.model.close();
  s.rebuild();
  // The old 12 is moved to the new upper bound 10 and stays assigned. In the list, 8 no longer
  // fits below 5 and is dropped, while 2 remains. The decision added meanwhile gets an ordinary
  // start value, 3.
  EXPECT_EQ(s.intValue(d), 10);
  EXPECT_TRUE(s.isAssigned(d));
  EXPECT_FALSE(s.isAssigned(untouched));
  EXPECT_EQ(valuesOf(s.collectionValue(l)), (std::vector<std::int64_t>{2}));
  EXPECT_EQ(s.intValue(added), 3);
  EXPECT_FALSE(s.isAssigned(added));
  // The rebuild itself does not evaluate the constraints, so the infeasibility is unknown until it
  // is asked for.
  EXPECT_EQ(s.infeasibility(), -1);
}

TEST(BSolutionTest, SetNumberRoundsWithANudgeThenClamps) {
  EvaluationTestModel t;
  const std::uint32_t i = t.intDecision(-3, 10);
  const std::uint32_t b = t.boolDecision();
  const std::uint32_t f = t.floatDecision(0, 1);
  BSolution& s = t.close();
  struct Case {
    std::uint32_t decision;
    double x;
    double expected;
  };
  // For integers and booleans, a value a hair under one half still rounds up: 2.4999995 gives 3
  // and 0.4999995 gives 1, while 2.49 gives 2. Clamping comes after rounding, so -7.2 ends at the
  // lower bound -3. NaN ends there too. Floats are not rounded: 1.7 is clamped to 1.0 and 0.25 is
  // kept.
  const Case cases[] = {{i, 2.4999995, 3}, {i, 2.49, 2}, {i, kNaN, -3}, {i, 1e30, -3},  {i, -7.2, -3},
                        {b, 0.4999995, 1}, {b, 0.49, 0}, {f, 1.7, 1.0}, {f, 0.25, 0.25}};
  for (const Case& c : cases) {
    s.setNumber(c.decision, c.x);
    EXPECT_EQ(s.doubleValue(c.decision), c.expected) << c.x;
    // The decision counts as assigned even when the stored number is not the one that was passed
    // in.
    EXPECT_TRUE(s.isAssigned(c.decision));
  }
}

TEST(BSolutionTest, CheckedSettersRefuseValuesOutsideTheDomainAndChangeNothing) {
  EvaluationTestModel t;
  const std::uint32_t i = t.intDecision(5, 10);
  const std::uint32_t f = t.floatDecision(0, 1);
  const std::uint32_t l = t.list(10);
  BSolution& s = t.close();
  // The change count is kept from before the refusals. A refused setter must leave it alone,
  // together with the value and the assigned flag, or computed values would be dropped for
  // nothing.
  const std::int32_t changes = s.changeCount();
  const std::string outside = "Cannot set a decision outside of its bounds";
  EXPECT_EQ(errorOf([&] { s.setIntChecked(i, 11); }), outside);
  EXPECT_EQ(errorOf([&] { s.setDoubleChecked(f, 1.5); }), outside);
  EXPECT_EQ(errorOf([&] {
              s.setCollectionChecked(l, std::make_unique<BDynamicCollection>(std::vector<std::int64_t>{3, 12}));
            }),
            "Value 12 is out of range (must be in [0...10]).");
  EXPECT_EQ(s.intValue(i), 5);
  EXPECT_FALSE(s.isAssigned(i) || s.isAssigned(f) || s.isAssigned(l));
  EXPECT_EQ(s.changeCount(), changes);
  // The clamped setters take the same kind of input without an error: 11 becomes 10, and 12 is
  // left out of the list while 3 and 4 keep their order.
  s.setIntClamped(i, 11);
  EXPECT_EQ(s.intValue(i), 10);
  s.setCollectionClamped(l, std::make_unique<BDynamicCollection>(std::vector<std::int64_t>{3, 12, 4}));
  EXPECT_EQ(valuesOf(s.collectionValue(l)), (std::vector<std::int64_t>{3, 4}));
}

TEST(BSolutionTest, CollectionBuildersCheckRangeThenRepeats) {
  EvaluationTestModel t;
  const std::uint32_t l = t.list(10);
  BSolution& s = t.close();
  s.addToCollection(l, 3);
  const std::int32_t changes = s.changeCount();
  struct Case {
    std::vector<std::int64_t> values;
    std::string error;
  };
  // The list already holds 3. The range of all values is checked before any repeat, so 4, 12, 4
  // reports the 12 and not the second 4. Repeats are found both within the argument (4, 4) and
  // against the list (5, 3).
  const Case cases[] = {
      {{10}, "Value 10 is out of range (must be in [0..10))."},
      {{-1}, "Value -1 is out of range (must be in [0..10))."},
      {{3}, "Value 3 is already included."},
      {{4, 4}, "Value 4 is already included."},
      {{5, 3}, "Value 3 is already included."},
      {{4, 12, 4}, "Value 12 is out of range (must be in [0..10))."},
  };
  for (const Case& c : cases) {
    // Single values go through both entry points, which must give the same message.
    if (c.values.size() == 1) {
      EXPECT_EQ(errorOf([&] { s.addToCollection(l, c.values[0]); }), c.error);
    }
    EXPECT_EQ(errorOf([&] { s.addAllToCollection(l, c.values.data(), static_cast<std::uint32_t>(c.values.size())); }),
              c.error);
  }
  // A refusal is complete: in the case 5, 3 the valid 5 was not added before the 3 was refused.
  EXPECT_EQ(valuesOf(s.collectionValue(l)), (std::vector<std::int64_t>{3}));
  EXPECT_EQ(s.changeCount(), changes);
  s.addAllToCollection(l, std::vector<std::int64_t>{5, 6}.data(), 2);
  EXPECT_EQ(valuesOf(s.collectionValue(l)), (std::vector<std::int64_t>{3, 5, 6}));
  // One call that adds two values raises the change count by two.
  EXPECT_EQ(s.changeCount(), changes + 2);
}

TEST(BSolutionTest, ComputedValuesFollowDecisionChangesLazily) {
  EvaluationTestModel t;
  const std::uint32_t a = t.intDecision(0, 10);
  const std::uint32_t b = t.intDecision(0, 10);
  const std::uint32_t total = t.node(op::kSum, {a, b});
  t.model.addObjective(total, ObjectiveDirection::Minimize);
  BSolution& s = t.close();
  s.setIntChecked(a, 2);
  s.setIntChecked(b, 3);
  EXPECT_EQ(s.intValue(total), 5);
  s.ensureStatus();
  EXPECT_EQ(s.infeasibility(), 0);
  s.setIntChecked(a, 7);
  EXPECT_EQ(s.infeasibility(), 0);  // nothing recomputed before a read
  EXPECT_EQ(s.intValue(total), 10);
  // Reading the total, 7 + 3 = 10, first dropped everything computed from the old decisions, the
  // infeasibility included. It stays unknown until ensureStatus counts again.
  EXPECT_EQ(s.infeasibility(), -1);
  s.ensureStatus();
  EXPECT_EQ(s.infeasibility(), 0);
  s.clear();
  EXPECT_EQ(s.intValue(total), 0);
  EXPECT_FALSE(s.isAssigned(a));
}

// With a = 3 and b = 4 both constraints fail, and the second objective adds one more because it
// has no value, which makes three. With a = 6 and b = 1 only that objective is left. An undefined
// operand makes the sum undefined for any a, so no choice of decisions reaches zero.
TEST(BSolutionTest, InfeasibilityCountsViolationsAndUndefinedObjectives) {
  EvaluationTestModel t;
  const std::uint32_t a = t.intDecision(0, 10);
  const std::uint32_t b = t.intDecision(0, 10);
  const std::uint32_t atLeast5 = t.node(op::kGeq, {a, t.integer(5)});
  const std::uint32_t atMost2 = t.node(op::kLeq, {b, t.integer(2)});
  const std::uint32_t undefined = t.node(op::kSum, {a, t.integer(kIntUndefined)});
  t.model.addConstraint(atLeast5);
  t.model.addConstraint(atMost2);
  t.model.addObjective(a, ObjectiveDirection::Minimize);
  t.model.addObjective(undefined, ObjectiveDirection::Minimize);
  BSolution& s = t.close();
  s.setIntChecked(a, 3);
  s.setIntChecked(b, 4);
  s.ensureStatus();
  EXPECT_EQ(s.infeasibility(), 3);
  EXPECT_TRUE(s.isViolated(atLeast5));
  // The first objective has a defined value, so it does not count as violated.
  EXPECT_FALSE(s.isViolated(a));
  EXPECT_TRUE(s.isViolated(undefined));
  EXPECT_TRUE(s.isUndefined(undefined));
  s.setIntChecked(a, 6);
  s.setIntChecked(b, 1);
  s.ensureStatus();
  EXPECT_EQ(s.infeasibility(), 1);
}

TEST(BSolutionTest, StatusFollowsTheGapRule) {
  EvaluationTestModel t;
  const std::uint32_t x = t.intDecision(0, 1000);
  const std::uint32_t c = t.node(op::kLeq, {x, t.integer(500)});
  t.model.addObjective(x, ObjectiveDirection::Minimize);
  t.model.addConstraint(c);
  BSolution& s = t.close();
  s.setIntChecked(x, 100);
  BDualBounds dual(t.model);
  dual.setInt(0, 95);
  s.setDualBounds(dual);
  // The objective is 100 and its bound 95, a distance of 5 relative to 100. The gap 0.05 lies
  // within the tolerance 0.1, which makes the solution optimal, but not within 0.01.
  EXPECT_DOUBLE_EQ(s.comparator().gap(0), 0.05);
  EXPECT_EQ(s.comparator().status(0.1), SolutionStatus::Optimal);
  EXPECT_EQ(s.comparator().status(0.01), SolutionStatus::Feasible);
  // 600 breaks the limit of 500, and the status shows it without a call to ensureStatus in
  // between. The gap no longer matters for an infeasible solution.
  s.setIntChecked(x, 600);
  EXPECT_EQ(s.comparator().status(0.1), SolutionStatus::Infeasible);
  // The bound now says that one violation cannot be avoided. The decisions are unchanged, yet the
  // status goes from infeasible to inconsistent.
  dual.setInfeasibility(1);
  s.setDualBounds(dual);
  EXPECT_EQ(s.comparator().status(0.1), SolutionStatus::Inconsistent);
  BDualBounds back(t.model);
  s.getDualBounds(back, 1);
  EXPECT_EQ(back.infeasibility(), 1u);
  EXPECT_EQ(back.intCell(0), 95);
}

TEST(BSolutionTest, ObjectiveValuesCanBeTakenWithoutEvaluation) {
  EvaluationTestModel t;
  const std::uint32_t a = t.intDecision(0, 10);
  const std::uint32_t f = t.floatDecision(0, 10);
  const std::uint32_t total = t.node(op::kSum, {a, t.integer(1)});
  const std::uint32_t half = t.node(op::kSum, {f, t.real(0.5)});
  t.model.addObjective(total, ObjectiveDirection::Minimize);
  t.model.addObjective(half, ObjectiveDirection::Maximize);
  BSolution& s = t.close();
  s.setIntChecked(a, 4);
  BPrimalBounds bounds(t.model);
  // Filling the bounds evaluates what it needs: 4 + 1 = 5 for the first objective and 0 + 0.5 for
  // the second, whose decision still has its start value. The second argument is the number of
  // objectives to copy.
  s.fillObjectiveBounds(bounds, 2);
  EXPECT_EQ(bounds.infeasibility(), 0u);
  EXPECT_EQ(bounds.intCell(0), 5);
  EXPECT_EQ(bounds.doubleCell(1), 0.5);
  bounds.setInt(0, 42);
  bounds.setDouble(1, 2.5);
  bounds.setInfeasibility(2);
  // The given values are stored as if they had been computed, so the total reads 42 although a is
  // 4. They last until a decision changes: with a = 1 the total is computed again as 2.
  s.setObjectiveValues(bounds, 2);
  EXPECT_EQ(s.intValue(total), 42);
  EXPECT_EQ(s.doubleValue(half), 2.5);
  EXPECT_EQ(s.infeasibility(), 2);
  s.setIntChecked(a, 1);
  EXPECT_EQ(s.intValue(total), 2);
}

TEST(BSolutionTest, DecisionsTravelThroughBuffers) {
  EvaluationTestModel t;
  const std::uint32_t i = t.intDecision(0, 10);
  const std::uint32_t f = t.floatDecision(0, 10);
  const std::uint32_t iv = t.intervalDecision(0, 100);
  const std::uint32_t l = t.list(10);
  BSolution& s = t.close();
  s.setIntChecked(i, 7);
  s.setDoubleChecked(f, 2.5);
  s.addAllToCollection(l, std::vector<std::int64_t>{4, 1}.data(), 2);
  BDecisions buffer(t.model);
  s.exportDecisions(buffer);
  const std::vector<std::uint32_t>& decisions = t.model.decisions();
  // Position p in the buffer belongs to the p-th entry of the model's decision list. The buffer
  // marks an entry as defined exactly when the decision is assigned, so the untouched interval
  // travels as undefined.
  for (std::uint32_t p = 0; p < decisions.size(); ++p) EXPECT_EQ(buffer.isDefined(p), s.isAssigned(decisions[p])) << p;

  BSolution copy(t.model);
  copy.importDecisions(buffer);
  EXPECT_EQ(copy.intValue(i), 7);
  EXPECT_EQ(copy.doubleValue(f), 2.5);
  EXPECT_EQ(*copy.intervalValue(iv), (BInterval{0, 0}));
  EXPECT_EQ(valuesOf(copy.collectionValue(l)), (std::vector<std::int64_t>{4, 1}));
  // Importing assigns every decision, including the interval that was undefined in the buffer. It
  // gets the start value (0, 0) but counts as assigned from then on.
  EXPECT_TRUE(copy.isAssigned(iv));

  EvaluationTestModel other;
  other.floatDecision(0, 1);  // where the buffer holds an integer
  BSolution& mismatched = other.close();
  // The cells of a buffer have the types of its model's decisions from the start, so even a buffer
  // that was never filled cannot be read by a model whose first decision is a float.
  BDecisions otherBuffer(t.model);
  EXPECT_THROW(mismatched.importDecisions(otherBuffer), std::bad_variant_access);
}

TEST(BSolutionTest, StatusTexts) {
  // The codes run from 0 to 3. One value past each end checks that an unknown code gives a text
  // too.
  const std::pair<std::int32_t, const char*> cases[] = {{0, "Inconsistent model"}, {1, "Infeasible solution"},
                                                        {2, "Feasible solution"},  {3, "Optimal solution"},
                                                        {4, "(Unknown status)"},   {-1, "(Unknown status)"}};
  for (const auto& [status, text] : cases) EXPECT_STREQ(BSolution::statusText(status), text);
}

TEST(BSolutionTest, VerifyReportsWhatTheClaimGotWrong) {
  EvaluationTestModel t;
  const std::uint32_t a = t.intDecision(0, 10);
  const std::uint32_t b = t.intDecision(0, 10);
  const std::uint32_t c = t.node(op::kGeq, {a, t.integer(5)});
  const std::uint32_t total = t.node(op::kSum, {a, b});
  const std::uint32_t undefined = t.node(op::kSum, {a, t.integer(kIntUndefined)});
  t.model.addConstraint(c);
  t.model.addObjective(total, ObjectiveDirection::Minimize);
  t.model.addObjective(undefined, ObjectiveDirection::Minimize);
  BSolution& s = t.close();
  // With a = 3 and b = 0 the true total is 3, and the constraint 3 >= 5 fails. The decision has to
  // be set before the claim, because a later change would discard the planted values.
  s.setIntChecked(a, 3);
  // A task claims a feasible solution of value 7 (and an undefined second
  // objective, which is right).
  BPrimalBounds claimed(t.model);
  claimed.setInfeasibility(0);
  claimed.setInt(0, 7);
  claimed.setInt(1, kIntUndefined);
  s.setObjectiveValues(claimed, 2);
  BDualBounds dual(t.model);
  dual.setInt(0, 7);
  dual.setInt(1, 7);
  s.setDualBounds(dual);
  testing::internal::CaptureStderr();
  s.verify(0.0001);
  const std::string output = testing::internal::GetCapturedStderr();
  // One message per discrepancy, in a fixed order: status, objective values, violated constraints,
  // objectives without a value. The second objective was claimed as undefined and is undefined, so
  // no wrong value is reported for it. It is still listed, because a solution claimed to be
  // feasible (status 2) needs a value there.
  const std::string expected =
      "Status had incorrect value (Feasible solution should have been Infeasible solution).\n"
      "Objective  0 had incorrect value (7 should have been 3).\n"
      "Constraint 0 is violated whereas claimed status was 2 ( 3 >= 5 )\n"
      "  ---> " +
      t.model.expressionToString(c, 100) + "\n" + "Expression " + std::to_string(undefined) +
      " (objective #1) has no valid value whereas claimed status was 2\n";
  EXPECT_EQ(output, expected);
}

// The objective is undefined here as well, but nothing was planted that calls the solution
// feasible, so there is no claim to contradict and nothing is printed.
TEST(BSolutionTest, VerifyIsSilentWhenTheClaimHolds) {
  EvaluationTestModel t;
  const std::uint32_t a = t.intDecision(0, 10);
  t.model.addObjective(t.node(op::kSum, {a, t.integer(kIntUndefined)}), ObjectiveDirection::Minimize);
  BSolution& s = t.close();
  testing::internal::CaptureStderr();
  s.verify(0.0001);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A chain of sums longer than a few poll periods, ended by a constraint
// the decision breaks. Asked to abandon at its n-th poll, the evaluation
// stops there with the infeasibility unknown; never asked to, it counts
// what the plain evaluation counts.
TEST(BSolutionTest, AnAbandonedEvaluationLeavesTheInfeasibilityUnknown) {
  EvaluationTestModel t;
  const std::uint32_t x = t.intDecision(0, 10);
  std::uint32_t chain = x;
  // The length is tied to the poll period, so a full evaluation polls at least five times and the
  // stops at polls 1 and 3 fall inside the chain.
  const std::uint32_t length = 5 * BSolutionPropagator::kAbandonPollPeriod;
  for (std::uint32_t k = 0; k < length; ++k) chain = t.node(op::kSum, {chain, t.integer(1)});
  // With x = 2 the chain ends at 2 + length, far above 3, so a complete count finds one violation.
  t.model.addConstraint(t.node(op::kLeq, {chain, t.integer(3)}));
  BSolution& s = t.close();
  struct Case {
    int abandonAtPoll;  // 0: never
    bool done;
  };
  for (const Case c : {Case{0, true}, Case{1, false}, Case{3, false}}) {
    SCOPED_TRACE("abandon at poll " + std::to_string(c.abandonAtPoll));
    // Setting the same value again still counts as a change and drops what the previous case
    // computed. Otherwise the later cases would find the chain evaluated and have nothing to
    // abandon.
    s.setIntChecked(x, 2);
    int polls = 0;
    // The poll counter is raised before the comparison, so it starts at 1 and never equals 0: the
    // first case runs to its end.
    const bool done = s.computeInfeasibility([&] { return ++polls == c.abandonAtPoll; });
    EXPECT_EQ(done, c.done);
    EXPECT_EQ(s.infeasibility(), c.done ? 1 : -1);
    if (c.done) {
      EXPECT_GE(polls, 5);
    } else {
      // Once the callback has asked to stop, it is not called again.
      EXPECT_EQ(polls, c.abandonAtPoll);
    }
    // What the abandoned run computed stays right: the status completes it.
    s.ensureStatus();
    EXPECT_EQ(s.infeasibility(), 1);
    EXPECT_EQ(s.intValue(chain), 2 + length);
  }
}

// The search goes from outer through inner to the constant that is undefined by itself and returns
// that one, not the nearest undefined expression. It returns -1 when the value is defined, as for
// 2 + 3. Nothing is read from the solution beforehand, so the finder does not rely on the caller
// having evaluated the expression.
TEST(BSolutionTest, UndefinedCauseFinderReachesTheDeepestUndefinedOperand) {
  EvaluationTestModel t;
  const std::uint32_t undefined = t.integer(kIntUndefined);
  const std::uint32_t inner = t.node(op::kSum, {undefined, t.integer(1)});
  const std::uint32_t outer = t.node(op::kSum, {inner, t.integer(2)});
  const std::uint32_t fine = t.node(op::kSum, {t.integer(2), t.integer(3)});
  BSolution& s = t.close();
  UndefinedCauseFinder finder(s);
  EXPECT_EQ(finder.find(outer), undefined);
  EXPECT_EQ(finder.find(fine), -1);
}

}  // namespace
}  // namespace vorlan
