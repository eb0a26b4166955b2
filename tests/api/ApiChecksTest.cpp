/*
 * Calls the argument and state checks of the checked API and compares the message each refusal
 * carries with the expected text, where an empty string means that the call passed. The state
 * tests build a solver on a small model, close the model where the case asks for it, set the state
 * directly and only then run the check. Claims on a state change are tested for what they hold
 * while alive and what they leave behind. The remaining tests cover arguments, indices, limits and
 * expression lookups, mostly from tables of inputs and messages, and end with the mapping of type
 * codes and masks.
 */
#include "solver/checked/ApiChecks.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "solver/checked/CheckedOperations.h"
#include "api/CheckedTestSupport.h"
#include "core/Errors.h"
#include "model/BModel.h"
#include "model/DecisionTestModel.h"
#include "model/OperatorCodes.h"
#include "solver/local/BCorvane.h"
#include "solver/attributes/BMapAttributes.h"

namespace vorlan {
namespace api_checks_test {

using test::kModelingOnly;
using test::kModelingOrStoppedOnly;
using test::kNotWhileRunning;
using test::kPausedOrStoppedOnly;
using test::kStoppedOnly;
using test::refusal;

TEST(ApiChecksTest, StateChecksFollowTheStateAndTheClosedFlag) {
  struct Case {
    VnState state;
    bool closed;
    // Messages of the Modeling, Stopped, Paused-or-Stopped,
    // Modeling-or-Stopped and not-Running checks ("" passes).
    std::vector<std::string> messages;
  };
  const std::vector<Case> cases = {
      {VnState::Modeling, false, {"", kStoppedOnly, kPausedOrStoppedOnly, "", ""}},
      {VnState::Modeling, true, {kModelingOnly, kStoppedOnly, kPausedOrStoppedOnly, kModelingOrStoppedOnly, ""}},
      {VnState::Running,
       true,
       {kModelingOnly, kStoppedOnly, kPausedOrStoppedOnly, kModelingOrStoppedOnly, kNotWhileRunning}},
      {VnState::Paused, true, {kModelingOnly, kStoppedOnly, "", kModelingOrStoppedOnly, ""}},
      {VnState::Stopped, true, {kModelingOnly, "", "", "", ""}},
  };
  // The order must match the messages in each case, because entry i here is compared with
  // messages[i].
  const std::vector<void (*)(const BSolver&)> checks = {checkModeling, checkStopped, checkPausedOrStopped,
                                                        checkModelingOrStopped, checkNotRunning};
  DecisionTestModel t;
  t.objective(ExprType::Int, ObjectiveDirection::Minimize);  // a model that can close
  for (const Case& c : cases) {
    BCorvane solver(nullptr, &t.model);
    if (c.closed) solver.model().close();
    // Setting the state directly lets a case pair a state with either closed flag. Modeling with a
    // closed model is the telling row: the Modeling check refuses it although the state alone
    // would fit.
    solver.exchangeState(c.state);
    for (std::size_t i = 0; i < checks.size(); ++i) {
      EXPECT_EQ(refusal([&] { checks[i](solver); }), c.messages[i])
          << "state " << static_cast<int>(c.state) << " closed " << c.closed << " check " << i;
    }
  }
}

TEST(ApiChecksTest, AStateChangeClaimChecksUnderTheClaimAndHoldsItForItsScope) {
  using From = StateChangeClaim::From;
  struct Case {
    VnState state;
    bool closed;
    // True when the test itself takes the claim first, standing in for another state change in
    // progress.
    bool claimedElsewhere;
    From from;
    std::string message;  // "" passes
  };
  const std::vector<Case> cases = {
      {VnState::Modeling, false, false, From::Modeling, ""},
      {VnState::Stopped, true, false, From::Stopped, ""},
      // A state the check refuses: the claim is given back.
      {VnState::Modeling, true, false, From::Modeling, kModelingOnly},
      {VnState::Stopped, true, false, From::Modeling, kModelingOnly},
      {VnState::Modeling, false, false, From::Stopped, kStoppedOnly},
      {VnState::Running, true, false, From::Stopped, kStoppedOnly},
      {VnState::Paused, true, false, From::Stopped, kStoppedOnly},
      // Another state change holds the claim: refused whatever the state.
      {VnState::Modeling, false, true, From::Modeling, kModelingOnly},
      {VnState::Stopped, true, true, From::Stopped, kStoppedOnly},
  };
  DecisionTestModel t;
  t.objective(ExprType::Int, ObjectiveDirection::Minimize);
  for (const Case& c : cases) {
    SCOPED_TRACE("state " + std::to_string(static_cast<int>(c.state)) + " closed " + std::to_string(c.closed) +
                 " claimed " + std::to_string(c.claimedElsewhere));
    BCorvane solver(nullptr, &t.model);
    if (c.closed) solver.model().close();
    solver.exchangeState(c.state);
    if (c.claimedElsewhere) {
      ASSERT_TRUE(solver.tryClaim());
    }
    // Stays false if the claim's constructor throws, since the assignment that follows it in the
    // lambda is then never reached.
    bool heldInside = false;
    EXPECT_EQ(refusal([&] {
                const StateChangeClaim claim(solver, c.from);
                // A second tryClaim has to fail while the claim is alive, which shows that it is
                // exclusive and not merely recorded.
                heldInside = solver.claimed() && !solver.tryClaim();
              }),
              c.message);
    EXPECT_EQ(heldInside, c.message.empty());
    // Only the other holder's claim outlives the call.
    EXPECT_EQ(solver.claimed(), c.claimedElsewhere);
    // Claiming only guards a state change; it must not alter the state itself.
    EXPECT_EQ(solver.state(), c.state);
  }
}

TEST(ApiChecksTest, OwnerChecksSkipContainersWithoutOwner) {
  BCorvane solver;
  // Running is refused by both owner checks, so the containers below differ only in whether they
  // have an owner whose state can be asked.
  solver.exchangeState(VnState::Running);
  BMapAttributes owned(&solver);
  BMapAttributes free(nullptr);
  EXPECT_EQ(refusal([&] { checkOwnerNotRunning(owned); }), kNotWhileRunning);
  EXPECT_EQ(refusal([&] { checkOwnerModelingOrStopped(owned); }), kModelingOrStoppedOnly);
  EXPECT_EQ(refusal([&] { checkOwnerNotRunning(free); }), "");
  EXPECT_EQ(refusal([&] { checkOwnerModelingOrStopped(free); }), "");
}

TEST(ApiChecksTest, ArgumentChecks) {
  int x = 0;
  // A null array is accepted when its size is 0, and a negative size is reported ahead of a null
  // pointer: (nullptr, -1) yields the message about n. checkPositive lets 0 through, while
  // checkStrictlyPositive refuses it.
  const std::vector<std::pair<std::function<void()>, std::string>> cases = {
      {[] { checkOptimizer(nullptr); }, "Argument optimizer cannot be null."},
      {[] { checkArgument(nullptr, "callback"); }, "Argument callback cannot be null."},
      {[&] { checkArgument(&x, "callback"); }, ""},
      {[] { checkNotEmpty(nullptr, "filename"); }, "Argument filename cannot be an empty string."},
      {[] { checkNotEmpty("", "filename"); }, "Argument filename cannot be an empty string."},
      {[] { checkNotEmpty("m.vnm", "filename"); }, ""},
      {[] { checkArray(nullptr, 3, "values", "n"); }, "Argument values cannot be null."},
      {[] { checkArray(nullptr, 0, "values", "n"); }, ""},
      {[&] { checkArray(&x, -1, "values", "n"); }, "n must be positive."},
      {[] { checkArray(nullptr, -1, "values", "n"); }, "n must be positive."},
      {[&] { checkArray(&x, 1, "values", "n"); }, ""},
      // A text buffer may be null whatever its size: the text's length is asked.
      {[] { checkTextBuffer(5, "bufferSize"); }, ""},
      {[] { checkTextBuffer(0, "bufferSize"); }, ""},
      {[] { checkTextBuffer(-1, "bufferSize"); }, "bufferSize must be positive."},
      {[] { checkPositive(-1, "timeLimit"); }, "timeLimit must be positive."},
      {[] { checkPositive(0, "timeLimit"); }, ""},
      {[] { checkStrictlyPositive(0, "timeBetweenTicks"); }, "timeBetweenTicks must be strictly positive."},
      {[] { checkStrictlyPositive(1, "timeBetweenTicks"); }, ""},
  };
  for (const auto& [call, message] : cases) EXPECT_EQ(refusal(call), message);
}

TEST(ApiChecksTest, IndexChecks) {
  // The index is signed and wider than the count, so negative values reach the message unchanged.
  // An empty collection has its own wording, as there is no valid range to name.
  const std::vector<std::tuple<std::int64_t, std::uint32_t, std::string>> cases = {
      {0, 3, ""},
      {2, 3, ""},
      {3, 3, "Phase with index 3 does not exist. Only indices from 0 to 2 are currently allowed."},
      {-1, 3, "Phase with index -1 does not exist. Only indices from 0 to 2 are currently allowed."},
      {0, 0, "Phase with index 0 does not exist. The collection is empty."},
      {-5, 0, "Phase with index -5 does not exist. The collection is empty."},
  };
  for (const auto& [index, count, message] : cases) {
    // The init captures copy the structured bindings into ordinary variables, because before C++20
    // a lambda cannot capture such bindings by name.
    EXPECT_EQ(refusal([&, index = index, count = count] { checkIndex("Phase", index, count); }), message);
  }
}

TEST(ApiChecksTest, PositionChecksAreModelErrors) {
  const std::vector<std::tuple<std::int32_t, std::uint32_t, std::string>> cases = {
      {0, 3, ""},
      {2, 3, ""},
      {5, 3, "Index out of bounds. Indices go from 0 to 2 but 5 provided."},
      {-1, 3, "Index out of bounds. Indices go from 0 to 2 but -1 provided."},
      {0, 0, "Index out of bounds. Indices go from 0 to 4294967295 but 0 provided."},
  };
  for (const auto& [position, count, message] : cases) {
    // The template argument names the expected exception type. Position errors are raised as
    // BuilderError, unlike the index errors in the test above.
    EXPECT_EQ(refusal<BuilderError>([&, position = position, count = count] { checkPosition(position, count); }),
              message);
  }
}

TEST(ApiChecksTest, EnumerationsAndLimitsAreModelErrors) {
  // Both bounds are inclusive: with the range 0 to 6, 7 is refused and 6 passes.
  EXPECT_EQ(refusal<BuilderError>([] { checkEnum(7, 0, 6, "VnCallbackType."); }),
            "Invalid enum member for VnCallbackType.");
  EXPECT_EQ(refusal<BuilderError>([] { checkEnum(-1, 0, 1, "VnObjectiveDirection."); }),
            "Invalid enum member for VnObjectiveDirection.");
  EXPECT_EQ(refusal<BuilderError>([] { checkEnum(6, 0, 6, "VnCallbackType."); }), "");
  // The first argument is the current number, so a count that already equals the limit is refused,
  // while 19999 still leaves room for one more.
  EXPECT_EQ(refusal<BuilderError>([] { checkLimit(20000, 20000, "phases"); }),
            "Number of phases cannot exceed 20000.");
  EXPECT_EQ(refusal<BuilderError>([] { checkLimit(19999, 20000, "phases"); }), "");
  BCorvane solver;
  EXPECT_EQ(refusal<BuilderError>([&] { checkExpressionLimit(solver); }), "");
}

class ExpressionChecksTest : public ::testing::Test {
protected:
  // The boolean, the integer and its two constants make up the four expressions, so valid indices
  // run from 0 to 3 in all tests of this fixture.
  ExpressionChecksTest() {
    DecisionTestModel t;
    bool_ = t.boolDecision();
    int_ = t.intDecision(0, 9);  // adds two constants: 4 expressions
    solver_ = std::make_unique<BCorvane>(nullptr, &t.model);
  }
  std::uint32_t bool_ = 0;
  std::uint32_t int_ = 0;
  std::unique_ptr<BCorvane> solver_;
};

TEST_F(ExpressionChecksTest, ExpressionIndices) {
  // The boundary cases 3 and 4 below depend on this count, so a change in the model stops the test
  // here with a clear reason.
  ASSERT_EQ(solver_->model().expressionCount(), 4u);
  const std::vector<std::pair<std::int32_t, std::string>> cases = {
      {0, ""},
      {3, ""},
      {4, "Expression with index 4 does not exist. Only indices from 0 to 3 are currently allowed."},
      {-1, "Expression with index -1 does not exist. Only indices from 0 to 3 are currently allowed."},
  };
  for (const auto& [index, message] : cases) {
    EXPECT_EQ(refusal([&, index = index] { apiCheckedExpressionIndex(solver_.get(), index); }), message);
    const bool exists = message.empty();
    // The same bad index gets a general message here, without the range that
    // apiCheckedExpressionIndex reports. The solver and the model overloads have to agree on it.
    EXPECT_EQ(refusal([&, index = index] { checkExpressionExists(*solver_, index); }),
              exists ? "" : "The given expression does not exist in this instance of Vorlan Optimizer.");
    EXPECT_EQ(refusal([&, index = index] { checkExpressionExists(solver_->model(), index); }),
              exists ? "" : "The given expression does not exist in this instance of Vorlan Optimizer.");
  }
}

TEST_F(ExpressionChecksTest, Operators) {
  const auto b = static_cast<std::int32_t>(bool_);
  EXPECT_TRUE(apiCheckedOperator(solver_.get(), b, op::kBool));
  // A known operator that doesn't match is refused with the operator's name in the message,
  // whereas the unknown code 99 below raises a BuilderError even though the expression exists.
  EXPECT_EQ(refusal([&] { apiCheckedOperator(solver_.get(), b, op::kInt); }),
            "Cannot use this method. The expression is not a int.");
  EXPECT_EQ(refusal([&] { apiCheckedOperator(solver_.get(), static_cast<std::int32_t>(int_), op::kSum); }),
            "Cannot use this method. The expression is not a sum.");
  EXPECT_EQ(refusal<BuilderError>([&] { apiCheckedOperator(solver_.get(), b, 99); }),
            "The operator 99 is not recognized");
  // Index 4 is one past the last expression, and the message is about the missing expression, not
  // about its operator.
  EXPECT_EQ(refusal([&] { apiCheckedOperator(solver_.get(), 4, op::kBool); }),
            "The given expression does not exist in this instance of Vorlan Optimizer.");
}

TEST(ApiChecksTest, PublicExpressionTypes) {
  // The position is the internal type code and the entry its public value. Code 4, the interval,
  // maps to 64, code 17, the function, maps to 32, and codes 18 and 19 fall back to 0.
  const std::vector<std::int32_t> expected = {
      0,                  // untyped
      1, 2, 4, 64,        // boolean, integer, double, interval
      8, 8, 8, 8,         // one-dimensional arrays
      8, 8, 8, 8,         // multi-dimensional arrays
      16, 16,             // set, list
      8, 8,               // families
      32,                 // function
      0, 0,               // beyond the last type
  };
  for (std::size_t t = 0; t < expected.size(); ++t) {
    EXPECT_EQ(toPublicExpressionType(static_cast<std::uint8_t>(t)), expected[t]) << t;
  }
  // 255 is the largest value the parameter type can hold, so this covers the far end of the
  // fallback.
  EXPECT_EQ(toPublicExpressionType(255), 0);
}

TEST(ApiChecksTest, TypeMasks) {
  EXPECT_EQ(typeMaskBit(0), 1u);
  EXPECT_EQ(typeMaskBit(4), 16u);
  EXPECT_EQ(typeMaskBit(17), 1u << 17);
  EXPECT_EQ(typeMaskBit(33), 2u);  // the code is taken modulo 32
  EXPECT_EQ(maskUnion(typeMaskBit(1), typeMaskBit(2)), 6u);
  // Joining a mask with itself must leave it unchanged; adding the two would give 12.
  EXPECT_EQ(maskUnion(6u, 6u), 6u);
}

}  // namespace
}  // namespace vorlan
