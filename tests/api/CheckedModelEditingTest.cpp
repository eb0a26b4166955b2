// The checked operations that edit expressions, in what the C interface
// cannot reach: the Running state, the operations without an export of their
// own, the model's storage and bookkeeping behind the operands.
#include "api/CheckedOptimizers.h"
#include "solver/checked/CheckedModelEditing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "solver/checked/CheckedModelOperations.h"
#include "solver/checked/CheckedModelQueries.h"
#include "api/CheckedTestSupport.h"
#include "core/Errors.h"
#include "model/BModel.h"
#include "model/OperatorCodes.h"
#include "solver/local/BCorvane.h"

namespace vorlan {
namespace checked_model_editing_test {

using test::kModelingOnly;
using test::kNotWhileRunning;
using test::refusal;

constexpr const char* kNoSuchExpression = "The given expression does not exist in this instance of Vorlan Optimizer.";
constexpr const char* kOperandTotal = "The total number of operands in the model cannot exceed 2000000000.";

// A model of an int decision x in [0, 9], the sum x + 3 and the
// constraint x == 3, minimising the sum.
class CheckedModelEditingTest : public ::testing::Test {
protected:
  // Operands are created before the expressions that use them, because the create calls take ids.
  // x_ and three_ are shared by sum_ and same_. same_ is boolean and serves as a condition in the
  // operand limit test, while sum_ is the expression most edits are tried on.
  CheckedModelEditingTest() {
    three_ = apiCheckedCreateIntConstant(s(), 3);
    x_ = apiCheckedCreateExpression2(s(), op::kInt, apiCheckedCreateIntConstant(s(), 0),
                                     apiCheckedCreateIntConstant(s(), 9));
    sum_ = apiCheckedCreateExpression2(s(), op::kSum, x_, three_);
    same_ = apiCheckedCreateExpression2(s(), op::kEq, x_, three_);
    apiCheckedAddObjective(s(), sum_, 0);
  }

  BSolver* s() { return &solver_; }
  BModel& model() { return solver_.model(); }

  BCorvane solver_;
  // Ids start out as -1, the value the tests also pass for an expression that does not exist.
  int three_ = -1, x_ = -1, sum_ = -1, same_ = -1;
};

TEST_F(CheckedModelEditingTest, EditingNeedsModelingReadingAnyStateButRunning) {
  BSolver* o = s();
  char buffer[8];
  const std::int32_t ids[] = {x_};
  const std::int64_t ints[] = {4};
  const double doubles[] = {4.5};
  struct Case {
    const char* what;
    std::function<void()> call;
    // Open model in Modeling, closed model in Modeling, Running, Paused, Stopped.
    std::vector<const char*> messages;
  };
  // Column by column these lists follow the settings array further down, so both must keep the
  // same order. Editing passes only in the first column, the open model in Modeling. Changing
  // flags counts as reading and is allowed even on a closed model.
  const std::vector<const char*> editing = {"", kModelingOnly, kModelingOnly, kModelingOnly, kModelingOnly};
  const std::vector<const char*> reading = {"", "", kNotWhileRunning, "", ""};
  const std::vector<const char*> always = {"", "", "", "", ""};
  const std::vector<Case> cases = {
      {"set operand", [&] { apiCheckedSetOperand(o, sum_, 1, three_); }, editing},
      {"add operand", [&] { apiCheckedAddOperand(o, sum_, three_); }, editing},
      {"add operands", [&] { apiCheckedAddOperands(o, sum_, ids, 1); }, editing},
      {"add int operands", [&] { apiCheckedAddIntOperands(o, sum_, ints, 1); }, editing},
      {"add double operands", [&] { apiCheckedAddDoubleOperands(o, sum_, doubles, 1); }, editing},
      {"reserve operands", [&] { apiCheckedReserveOperands(o, sum_, 8); }, editing},
      {"set name", [&] { apiCheckedSetExpressionName(o, sum_, "total"); }, editing},
      {"flags", [&] { apiCheckedExpressionFlags(o, sum_); }, reading},
      {"set flags", [&] { apiCheckedSetExpressionFlags(o, sum_, 0, 2); }, reading},
      {"set flag", [&] { apiCheckedSetExpressionFlag(o, sum_); }, reading},
      {"name", [&] { apiCheckedExpressionName(o, sum_, buffer, 8); }, reading},
      {"expression text", [&] { apiCheckedExpressionToString(o, sum_, buffer, 8); }, reading},
      {"model text", [&] { apiCheckedModelToString(o, buffer, 8); }, reading},
      {"listener", [&] { apiCheckedSetModelListener(o, nullptr, nullptr); }, always},
  };
  struct Setting {
    bool closed;
    VnState state;
  };
  const Setting settings[] = {{false, VnState::Modeling},
                              {true, VnState::Modeling},
                              {true, VnState::Running},
                              {true, VnState::Paused},
                              {true, VnState::Stopped}};
  for (std::size_t i = 0; i < 5; ++i) {
    // The model is closed once, on reaching the second setting, and the loop never reopens it, so
    // the open model has to come first.
    if (settings[i].closed && !model().closed()) model().close();
    solver_.exchangeState(settings[i].state);
    // Measured after the open model's row, whose calls succeed.
    const std::uint32_t expressions = model().expressionCount();
    const std::uint32_t operands = model().operandTotal();
    for (const Case& c : cases) EXPECT_EQ(refusal(c.call), c.messages[i]) << c.what << " in setting " << i;
    // In the first setting the edits go through and the totals grow, so only the later settings
    // can demand unchanged totals. There the edits are refused and the reads must add nothing.
    if (i > 0) {
      EXPECT_EQ(model().expressionCount(), expressions) << i;
      EXPECT_EQ(model().operandTotal(), operands) << i;
    }
  }
}

// The name is checked before the state, the expression after it.
TEST_F(CheckedModelEditingTest, ArgumentChecksComeBeforeTheStateCheck) {
  // A closed model and the Stopped state both rule out editing, so an argument message here shows
  // that the argument was looked at before the state.
  model().close();
  solver_.exchangeState(VnState::Stopped);
  const std::int64_t ints[] = {1};
  struct Case {
    std::function<void()> call;
    std::string message;
  };
  // Several rows carry two mistakes to pin down the order. A null name with expression -1 reports
  // the name, while the name n with expression -1 reports the state. The flags row gets as far as
  // the unknown expression because reading is allowed in Stopped.
  const std::vector<Case> cases = {
      {[&] { apiCheckedSetExpressionName(s(), sum_, ""); }, "Argument name cannot be an empty string."},
      {[&] { apiCheckedSetExpressionName(s(), -1, nullptr); }, "Argument name cannot be an empty string."},
      {[&] { apiCheckedAddOperands(s(), -1, nullptr, 1); }, "Argument operands cannot be null."},
      {[&] { apiCheckedAddIntOperands(s(), sum_, nullptr, 0); }, "Argument operands cannot be null."},
      {[&] { apiCheckedAddDoubleOperands(s(), sum_, nullptr, 0); }, "Argument operands cannot be null."},
      {[&] { apiCheckedExpressionName(s(), -1, nullptr, -1); }, "bufferSize must be positive."},
      {[&] { apiCheckedModelToString(s(), nullptr, -1); }, "bufferSize must be positive."},
      {[&] { apiCheckedAddIntOperands(s(), -1, ints, -1); }, kModelingOnly},
      {[&] { apiCheckedSetExpressionName(s(), -1, "n"); }, kModelingOnly},
      {[&] { apiCheckedExpressionFlags(s(), -1); }, kNoSuchExpression},
      {[&] { apiCheckedSetExpressionFlag(nullptr, sum_); }, "Argument optimizer cannot be null."},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.call), c.message);
}

// A model whose operand total is at the limit refuses every operation that
// would add an operand, and only those.
TEST_F(CheckedModelEditingTest, TheOperandTotalIsLimitedForEveryAddition) {
  // Two billion operands are reached through the bookkeeping alone: an
  // expression recorded as holding 2^32 - 2e9 operands is emptied, which
  // takes that many off the total modulo 2^32.
  const int holder = apiCheckedCreateExpression(s(), op::kSum);
  const std::uint32_t before = model().operandTotal();
  // 2294967296 is 2^32 - 2000000000. With a total of 6 before, for example, the record claims
  // 2294967302 operands, and 6 - 2294967302 wraps to 2000000000. Adding the earlier total makes
  // the result independent of how many operands the fixture created. Only the count is written; no
  // storage of that size exists.
  model().record(static_cast<std::uint32_t>(holder)).operandCount = 2294967296u + before;
  model().resizeOperands(static_cast<std::uint32_t>(holder), 0);
  ASSERT_EQ(model().operandTotal(), 2000000000u);

  // Can still be created at the limit because it brings no operand.
  const int empty = apiCheckedCreateExpression(s(), op::kSum);
  const std::int32_t ids[] = {x_};
  const std::int64_t ints[] = {4};
  const double doubles[] = {4.5};
  // The not brings one operand and the iif three; with the total exactly at the limit, even one is
  // too many.
  const std::vector<std::function<void()>> adding = {
      [&] { apiCheckedAddOperand(s(), empty, x_); },
      [&] { apiCheckedAddOperands(s(), empty, ids, 1); },
      [&] { apiCheckedAddIntOperands(s(), empty, ints, 1); },
      [&] { apiCheckedAddDoubleOperands(s(), empty, doubles, 1); },
      [&] { apiCheckedCreateNot(s(), same_); },
      [&] { apiCheckedCreateIif(s(), same_, x_, three_); },
  };
  const std::uint32_t expressions = model().expressionCount();
  for (const auto& call : adding) EXPECT_EQ(refusal<BuilderError>(call), kOperandTotal);
  // A refused call must not leave a new expression behind, be it a constant for the 4 or 4.5 or an
  // unfinished not or iif.
  EXPECT_EQ(model().expressionCount(), expressions);
  EXPECT_EQ(model().operandCount(static_cast<std::uint32_t>(empty)), 0u);
  // Nothing added: replacing, reserving and adding none pass.
  apiCheckedSetOperand(s(), sum_, 1, x_);
  // Room for 10 would exceed the limit if reserved places were counted as operands.
  apiCheckedReserveOperands(s(), empty, 10);
  apiCheckedAddOperands(s(), empty, ids, 0);
  EXPECT_EQ(model().operandTotal(), 2000000000u);
}

// The operations of one fixed operator run the checks of a caller-chosen
// operator, except those of the operator code.
TEST_F(CheckedModelEditingTest, NotAndIifTakeTheirOperandsInOrder) {
  const int flag = apiCheckedCreateExpression(s(), op::kBool);
  const int negation = apiCheckedCreateNot(s(), flag);
  EXPECT_EQ(model().op(static_cast<std::uint32_t>(negation)), op::kNot);
  EXPECT_EQ(model().operandAt(static_cast<std::uint32_t>(negation), 0), static_cast<std::uint32_t>(flag));
  // The negation serves as the condition here, so the result of not has to count as boolean.
  const int choice = apiCheckedCreateIif(s(), negation, x_, three_);
  EXPECT_EQ(model().op(static_cast<std::uint32_t>(choice)), op::kIf);
  const ExpressionRecord& r = model().record(static_cast<std::uint32_t>(choice));
  // Compares the whole operand array, so an extra operand or swapped branches would show.
  EXPECT_EQ(std::vector<std::uint32_t>(r.operands(), r.operands() + r.operandCount),
            (std::vector<std::uint32_t>{static_cast<std::uint32_t>(negation), static_cast<std::uint32_t>(x_),
                                        static_cast<std::uint32_t>(three_)}));

  const int list = apiCheckedCreateExpression1(s(), op::kList, three_);
  // The current count serves as the first id not yet in use. It has to be taken after the list is
  // made; an expression created later could turn it into a valid id.
  const int missing = static_cast<int>(model().expressionCount());
  struct Case {
    std::function<void()> call;
    std::string message;
  };
  const std::vector<Case> cases = {
      {[&] { apiCheckedCreateNot(nullptr, flag); }, "Argument optimizer cannot be null."},
      {[&] { apiCheckedCreateNot(s(), missing); }, kNoSuchExpression},
      {[&] { apiCheckedCreateNot(s(), list); }, "Operand 0 of not must be boolean but list provided."},
      {[&] { apiCheckedCreateIif(s(), flag, x_, missing); }, kNoSuchExpression},
      {[&] { apiCheckedCreateIif(s(), list, x_, three_); }, "Operand 0 of iif must be boolean but list provided."},
  };
  // The iif row with a good condition and a missing last operand is the one that would leave
  // something behind if operands were checked while being added.
  const std::uint32_t expressions = model().expressionCount();
  const std::uint32_t operands = model().operandTotal();
  for (const Case& c : cases) EXPECT_EQ(refusal<VorlanError>(c.call), c.message);
  EXPECT_EQ(model().expressionCount(), expressions);
  EXPECT_EQ(model().operandTotal(), operands);
  // flag, x_ and three_ are valid operands, so after closing only the state can cause the refusal.
  model().close();
  EXPECT_EQ(refusal([&] { apiCheckedCreateNot(s(), flag); }), kModelingOnly);
  EXPECT_EQ(refusal([&] { apiCheckedCreateIif(s(), flag, x_, three_); }), kModelingOnly);
}

// Reserved room takes the operands appended later without new storage.
TEST_F(CheckedModelEditingTest, ReservedRoomIsUsedBeforeTheStorageGrows) {
  // Three operands are held from the start, so reserving 2 or 3 asks for no more than is already
  // there.
  const auto e = static_cast<std::uint32_t>(apiCheckedCreateExpression3(s(), op::kSum, x_, x_, x_));
  const std::uint32_t* storage = model().record(e).operands();
  apiCheckedReserveOperands(s(), static_cast<std::int32_t>(e), 2);
  apiCheckedReserveOperands(s(), static_cast<std::int32_t>(e), 3);
  EXPECT_EQ(model().record(e).operands(), storage);  // nothing to do

  // The 10 is a total, not an addition to the 3 held: 3 + 7 fill it exactly, and the eleventh
  // operand moves the storage. The address is read again afterwards because this call may itself
  // move the operands.
  apiCheckedReserveOperands(s(), static_cast<std::int32_t>(e), 10);
  storage = model().record(e).operands();
  const std::int32_t seven[] = {three_, three_, three_, three_, three_, three_, three_};
  apiCheckedAddOperands(s(), static_cast<std::int32_t>(e), seven, 7);
  EXPECT_EQ(model().record(e).operands(), storage);
  EXPECT_EQ(model().operandCount(e), 10u);
  EXPECT_EQ(model().operandAt(e, 9), static_cast<std::uint32_t>(three_));
  apiCheckedAddOperand(s(), static_cast<std::int32_t>(e), x_);
  EXPECT_NE(model().record(e).operands(), storage);
  EXPECT_EQ(refusal([&] { apiCheckedReserveOperands(s(), static_cast<std::int32_t>(e), -1); }),
            "count must be positive.");
}

TEST_F(CheckedModelEditingTest, SettingFlagOneKeepsTheOthers) {
  struct Case {
    std::int32_t before, after;
  };
  // The expected values are a bitwise or with 1: 6 is 0110 and becomes 0111, which is 7, while 1
  // already has the bit and stays 1.
  const Case cases[] = {{6, 7}, {1, 1}, {0, 1}, {14, 15}};
  for (const Case& c : cases) {
    // Mask 15 covers the four bits the cases use, so every round starts from exactly its own value
    // and nothing of the previous round remains.
    apiCheckedSetExpressionFlags(s(), x_, 15, c.before);
    apiCheckedSetExpressionFlag(s(), x_);
    EXPECT_EQ(apiCheckedExpressionFlags(s(), x_), c.after) << c.before;
  }
  // The model's own flags are not the host's.
  EXPECT_EQ(apiCheckedExpressionFlags(s(), sum_), 0);
  EXPECT_NE(model().flags(static_cast<std::uint32_t>(sum_)), 0);
}

}  // namespace
}  // namespace vorlan
