/*
 * Exercises the expression model through its whole life: expressions are created and linked by
 * operands, given roles as constraints or objectives, then typed and checked by closing, and
 * opened again by reopening. Most tests build a fresh model and rely on indices being handed out
 * in creation order, since the expected messages, events and names contain those indices. Errors
 * are compared by their full text. Two tests go wider: one types a model that uses every
 * registered operator, and one compares reachability on random graphs with a transitive closure
 * computed separately.
 */
#include "model/BModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/ConsoleLogger.h"
#include "core/Errors.h"
#include "model/BExpressionData.h"
#include "model/ModelTestSupport.h"
#include "model/Operator.h"
#include "model/OperatorCodes.h"

namespace vorlan {
namespace b_model_test {

// Slots of an out-of-line operand array, found by its end marker.
std::uint32_t capacityOf(const BModel& m, std::uint32_t e) {
  // An expression with few operands keeps them inside its record and has no array, which is
  // reported as capacity 0. Otherwise the scan starts just past the operands in use and runs to
  // the end marker. With 4 operands and capacity 6, slot 4 is free and slot 5 holds the marker, so
  // k stops at 5 and 6 is returned. Free slots must not hold kNoExpression, or the result would be
  // too small.
  const ExpressionRecord& r = m.record(e);
  if (!r.outOfLine()) return 0;
  std::uint32_t k = r.operandCount;
  while (r.payload.ops[k] != kNoExpression) ++k;
  return k + 1;
}

// Two operands fit in the record and the third moves them to an array. The marker takes one slot,
// so capacity 4 holds 3 operands, 6 holds 5, 10 holds 9 and 18 holds 17. Leaving two slots aside,
// each step doubles: 2, 4, 8, 16, 32.
TEST(BModelTest, OperandArraysGrowByDoubling) {
  BModel m;
  const std::uint32_t b = m.createExpression(op::kBool);
  const std::uint32_t s = m.createExpression(op::kSum);
  // Operand count after which each capacity is first seen.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
      {1, 0}, {2, 0}, {3, 4}, {4, 6}, {5, 6}, {6, 10}, {9, 10}, {10, 18}, {17, 18}, {18, 34}};
  std::uint32_t added = 0;
  // The rows must be in rising order of count, because operands are only added between them. Each
  // pair such as 5 and 6 checks the last count that still fits and the first one that forces a
  // larger array.
  for (const auto& [count, capacity] : expected) {
    while (added < count) {
      m.addOperand(s, b);
      ++added;
    }
    EXPECT_EQ(capacityOf(m, s), capacity) << count << " operands";
  }
  EXPECT_EQ(m.operandCount(s), 18u);
  EXPECT_EQ(m.operandTotal(), 18u);
  for (std::uint32_t j = 0; j < 18; ++j) EXPECT_EQ(m.operandAt(s, j), b);
}

TEST(BModelTest, ReserveAndResizeOperands) {
  BModel m;
  const std::uint32_t b = m.createExpression(op::kBool);
  const std::uint32_t c = m.createExpression(op::kBool);
  const std::uint32_t s = m.createExpression(op::kSum);
  m.addOperand(s, b);
  m.addOperand(s, c);
  m.reserveOperands(s, 2);  // nothing to do
  EXPECT_FALSE(m.record(s).outOfLine());
  // Room for 5 operands means 6 slots, as the marker needs one too. Reserving changes neither the
  // operand count nor the two operands already stored, which move from the record to the array.
  m.reserveOperands(s, 5);
  EXPECT_EQ(capacityOf(m, s), 6u);
  EXPECT_EQ(m.operandCount(s), 2u);
  EXPECT_EQ(m.operandAt(s, 1), c);
  m.addOperand(s, b);
  m.addOperand(s, c);
  m.addOperand(s, b);
  EXPECT_EQ(capacityOf(m, s), 6u);  // reserved room is used before growing
  EXPECT_EQ(m.operandTotal(), 5u);

  // Resizing returns the slots for the caller to fill, and the operand total of the model drops
  // from 5 to 3 at once. All three slots are written here before any of them is read back.
  std::uint32_t* slots = m.resizeOperands(s, 3);
  slots[0] = c;
  slots[1] = c;
  slots[2] = b;
  EXPECT_EQ(m.operandCount(s), 3u);
  EXPECT_EQ(m.operandAt(s, 2), b);
  EXPECT_EQ(m.operandTotal(), 3u);
  // One operand fits in the record again, so the array is given up. The pointer kept in slots no
  // longer leads to the operands of s after this call.
  m.resizeOperands(s, 1)[0] = b;
  EXPECT_FALSE(m.record(s).outOfLine());
  EXPECT_EQ(m.operandTotal(), 1u);
  m.setOperand(s, 0, c);
  EXPECT_EQ(m.operandAt(s, 0), c);
}

// Equal constants share one expression, and the value decides the type: 0 and 1 are Bool, while 2
// and -1 are Int. Doubles are told apart more finely than by ==, since 0.0 and -0.0 get separate
// expressions.
TEST(BModelTest, ConstantsAreSharedAndTyped) {
  BModel m;
  const std::uint32_t one = m.intConstant(1);
  EXPECT_EQ(m.intConstant(1), one);
  EXPECT_EQ(m.type(one), ExprType::Bool);
  EXPECT_EQ(m.type(m.intConstant(0)), ExprType::Bool);
  EXPECT_EQ(m.type(m.intConstant(2)), ExprType::Int);
  EXPECT_EQ(m.type(m.intConstant(-1)), ExprType::Int);
  const std::uint32_t zero = m.doubleConstant(0.0);
  EXPECT_NE(m.doubleConstant(-0.0), zero);
  EXPECT_EQ(m.doubleConstant(0.0), zero);
  EXPECT_EQ(m.type(zero), ExprType::Double);
  EXPECT_NE(m.newIntConstant(1), one);  // fresh constants bypass the maps
  // The calls inside the expectations create constants too: 1, 0, 2 and -1 make four, 0.0 and -0.0
  // make two, and the fresh 1 makes seven. Repeated requests add nothing.
  EXPECT_EQ(m.operatorCount(op::kConst), 7u);
  // Many constants: the maps rehash without losing entries.
  std::vector<std::uint32_t> first;
  for (std::int64_t v = -500; v < 500; ++v) first.push_back(m.intConstant(v * 1000003));
  // Asks again for each of the thousand values; v = -500 is found at position 0 and v = 499 at
  // position 999. A lost entry would create a new expression with another index.
  for (std::int64_t v = -500; v < 500; ++v) EXPECT_EQ(m.intConstant(v * 1000003), first[static_cast<std::size_t>(v + 500)]);
}

// An integer array is a BoolArray only when all its values are 0 or 1. The single 2 in the second
// array is enough to make it an IntArray.
TEST(BModelTest, ConstantArraysTakeTheirTypeFromTheirValues) {
  BModel m;
  const std::int64_t bools[] = {0, 1, 1};
  const std::int64_t ints[] = {0, 2};
  const double doubles[] = {0.5};
  EXPECT_EQ(m.type(m.createIntConstArray(bools, 3)), ExprType::BoolArray);
  EXPECT_EQ(m.type(m.createIntConstArray(ints, 2)), ExprType::IntArray);
  const std::uint32_t d = m.createDoubleConstArray(doubles, 1);
  EXPECT_EQ(m.type(d), ExprType::DoubleArray);
  const auto* data = dynamic_cast<const BDoubleConstArrayData*>(m.data(d));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ((*data)[0], 0.5);
}

// Turns listener calls into text such as "created 0" so that their order can be compared as one
// list. The callbacks are static because the listener holds plain function pointers; the recorder
// comes back through the untyped last argument, so the pointer registered with them must be a live
// Recorder.
struct Recorder {
  std::vector<std::string> events;
  static void created(std::int32_t e, void* self) { log(self, "created", e); }
  static void constraintAdded(std::int32_t e, void* self) { log(self, "constraint+", e); }
  static void constraintRemoved(std::int32_t e, void* self) { log(self, "constraint-", e); }
  static void objectiveAdded(std::int32_t e, void* self) { log(self, "objective+", e); }
  static void objectiveRemoved(std::int32_t e, void* self) { log(self, "objective-", e); }
  static void log(void* self, const char* what, std::int32_t e) {
    static_cast<Recorder*>(self)->events.push_back(std::string(what) + " " + std::to_string(e));
  }
};

// Constraints form a set: adding b twice or removing it twice fires one event each way. Objectives
// form a list in which the same expression may stand more than once, and each addition and removal
// fires. The number in an event is the expression's index, not its position, so both objectives on
// b are reported as 0.
TEST(BModelTest, ConstraintsObjectivesAndTheListener) {
  BModel m;
  Recorder rec;
  m.setListener({&Recorder::created, &Recorder::constraintAdded, &Recorder::constraintRemoved,
                 &Recorder::objectiveAdded, &Recorder::objectiveRemoved, &rec});
  const std::uint32_t b = m.createExpression(op::kBool);
  const std::uint32_t c = m.createExpression(op::kBool);
  m.addConstraint(b);
  m.addConstraint(b);
  EXPECT_EQ(m.constraints(), std::vector<std::uint32_t>{b});
  m.addConstraint(c);
  m.removeConstraint(b);
  m.removeConstraint(b);  // not a constraint any more: nothing
  EXPECT_EQ(m.constraints(), std::vector<std::uint32_t>{c});
  // Removal by position fires the same event as removal by expression; c is the only one left, so
  // "constraint- 1" is logged.
  m.removeConstraintAt(0);
  EXPECT_TRUE(m.constraints().empty());

  m.addObjective(b, ObjectiveDirection::Minimize);
  m.addObjective(b, ObjectiveDirection::Maximize);
  // The minimizing entry goes and the maximizing one moves from position 1 to 0. The objective
  // flag of b may be cleared only when its last entry is removed.
  m.removeObjectiveAt(0);
  EXPECT_TRUE(m.flags(b) & exprflags::kObjective);  // still at position 0
  EXPECT_EQ(m.objectiveDirection(0), ObjectiveDirection::Maximize);
  m.removeObjectiveAt(0);
  EXPECT_FALSE(m.flags(b) & exprflags::kObjective);

  const std::vector<std::string> expected = {"created 0",     "created 1",     "constraint+ 0", "constraint+ 1",
                                             "constraint- 0", "constraint- 1", "objective+ 0",  "objective+ 0",
                                             "objective- 0",  "objective- 0"};
  EXPECT_EQ(rec.events, expected);
  EXPECT_EQ(m.decisions(), (std::vector<std::uint32_t>{b, c}));
}

TEST(BModelTest, ThresholdsGrowAndDefaultToTheDirectionsInfinity) {
  BModel m;
  const std::uint32_t b = m.createExpression(op::kBool);
  m.addObjective(b, ObjectiveDirection::Maximize);
  m.addObjective(b, ObjectiveDirection::Minimize);
  // Thresholds may be set for positions that have no objective yet. Only two objectives exist
  // here, and the store grows to reach position 3, with the positions below it left at kind 0.
  m.setIntObjectiveThreshold(3, 7);
  EXPECT_EQ(m.thresholdKind(3), 2);
  EXPECT_EQ(m.intObjectiveThreshold(3), 7);
  for (std::uint32_t p = 0; p < 3; ++p) EXPECT_EQ(m.thresholdKind(p), 0);
  // With no threshold set, a maximized objective reads as the largest value and a minimized one as
  // the smallest. The smallest integer is INT64_MIN + 1, the exact negative of INT64_MAX, and not
  // INT64_MIN.
  EXPECT_EQ(m.intObjectiveThreshold(0), INT64_MAX);
  EXPECT_EQ(m.intObjectiveThreshold(1), INT64_MIN + 1);
  EXPECT_EQ(m.doubleObjectiveThreshold(0), HUGE_VAL);
  EXPECT_EQ(m.doubleObjectiveThreshold(1), -HUGE_VAL);
  m.setIntObjectiveThreshold(1, 1);
  // The kind follows the value as well as the setter: the integer 1 gives kind 1, the integer 7
  // gave kind 2, and a double gives kind 3.
  EXPECT_EQ(m.thresholdKind(1), 1);
  m.setDoubleObjectiveThreshold(0, 2.5);
  EXPECT_EQ(m.thresholdKind(0), 3);
  EXPECT_EQ(m.doubleObjectiveThreshold(0), 2.5);
  EXPECT_EQ(m.intObjectiveThreshold(0), INT64_MAX);  // a double threshold is no int threshold
  // The double threshold goes away with its objective, and the kind 1 stored for position 1 is
  // then found at position 0. Thresholds have to move together with the objectives they belong to.
  m.removeObjectiveAt(0);
  EXPECT_EQ(m.thresholdKind(0), 1);  // later positions move down
}

TEST(BModelTest, NamesAreUniqueAndAFailedRenameLeavesNoName) {
  BModel m;
  for (int i = 0; i < 6; ++i) m.createExpression(op::kBool);
  m.setName(4, "x");
  m.setName(5, "y");
  // The failed call has already taken "y" away from expression 5, so afterwards the expression has
  // no name and "y" is free. A caller that catches the error can't count on the old name still
  // being there.
  EXPECT_EQ(messageOf([&] { m.setName(5, "x"); }), "An expression with name \"x\" already exists.");
  EXPECT_FALSE(m.hasName(5));
  EXPECT_EQ(m.expressionWithName("y"), kNoExpression);
  EXPECT_EQ(m.expressionWithName("x"), 4u);
  m.setName(4, "x");  // its own name again
  m.setName(4, "z");  // a rename frees the old name
  EXPECT_EQ(m.expressionWithName("x"), kNoExpression);
  EXPECT_EQ(m.name(4), "z");
  EXPECT_EQ(m.displayName(4), "z");
  // Without a name, the operator name and the index are shown instead.
  EXPECT_EQ(m.displayName(3), "bool#3");
}

// The host's flags share a byte with the model's own, which they never touch.
TEST(BModelTest, UserFlagsLeaveTheModelFlagsAlone) {
  BModel m;
  const std::uint32_t b = m.createExpression(op::kBool);
  m.addConstraint(b);
  m.addObjective(b, ObjectiveDirection::Minimize);
  // Taken while the host's flags are still zero, so the whole byte equals the model's own low four
  // bits.
  const std::uint8_t own = m.flags(b);
  struct Case {
    std::uint32_t clear, set, want;
  };
  // Applied in order, each on the flags the previous row left.
  const Case cases[] = {{0, 6, 6}, {0, 1, 7}, {15, 5, 5}, {0, 16, 5}, {0xFFFFFFF0u, 0, 5}, {4, 8, 9}, {15, 0, 0}};
  for (const Case& c : cases) {
    m.changeUserFlags(b, c.clear, c.set);
    EXPECT_EQ(m.userFlags(b), c.want) << c.clear << " " << c.set;
    EXPECT_EQ(m.flags(b) & 0xF, own) << c.clear << " " << c.set;
  }
  // The host's flags must outlive a change to the model's own flags and must go along into a copy.
  m.changeUserFlags(b, 0, 10);
  m.removeConstraint(b);
  EXPECT_EQ(m.userFlags(b), 10);
  EXPECT_EQ(BModel(m).userFlags(b), 10);
}

// The result is the full length of the text, whatever was written, so a result not below the
// buffer size tells the caller that the text was cut or has no end mark. A null buffer can be
// passed to learn the length alone.
TEST(BModelTest, CopyTextOutFollowsStrncpy) {
  char buffer[8];
  std::fill(buffer, buffer + 8, '*');
  EXPECT_EQ(copyTextOut(buffer, "abc", 8), 3);
  EXPECT_STREQ(buffer, "abc");
  std::fill(buffer, buffer + 8, '*');
  EXPECT_EQ(copyTextOut(buffer, "abcdefghij", 4), 10);
  // Reads five characters by explicit length, because the buffer holds no end mark; the fifth
  // shows that nothing was written past the given size.
  EXPECT_EQ(std::string(buffer, 5), "abcd*");  // no terminating zero
  EXPECT_EQ(copyTextOut(nullptr, "abc", 8), 3);
  EXPECT_EQ(copyTextOut(buffer, "abc", 0), 3);
}

TEST(BModelTest, CloseRequiresAnObjectiveAndStaysOpenOnFailure) {
  ModelBuilder t;
  BModel& m = t.model;
  const std::uint32_t x = t.intDecision(0, 10);
  EXPECT_EQ(messageOf([&] { m.close(); }), "At least one objective is required in the model.");
  EXPECT_FALSE(m.closed());
  m.addObjective(x, ObjectiveDirection::Minimize);
  m.close();
  EXPECT_TRUE(m.closed());
  EXPECT_EQ(m.type(x), ExprType::Int);
  m.reopen();
  EXPECT_FALSE(m.closed());
  // Reopening takes back the types that closing inferred. The bound 10 keeps Int because a
  // constant gets its type when it is created.
  EXPECT_EQ(m.type(x), ExprType::Untyped);
  EXPECT_EQ(m.type(m.operandAt(x, 1)), ExprType::Int);  // constants keep their type
}

// The decisions are created before their bounds: the messages name them by
// their index.
TEST(BModelTest, ObjectiveAndConstraintTypesAreChecked) {
  BModel m;
  const std::uint32_t x = m.createExpression(op::kInt);
  m.addOperand(x, m.intConstant(0));
  m.addOperand(x, m.intConstant(10));
  // The two bounds of x took indices 1 and 2, so this list gets 3, the number expected in the
  // second message.
  const std::uint32_t l = m.createExpression(op::kList);
  m.addOperand(l, m.intConstant(3));
  m.addObjective(x, ObjectiveDirection::Minimize);
  m.addConstraint(x);
  EXPECT_EQ(messageOf([&] { m.close(); }),
            "int#0 is not a valid constraint: only boolean expressions can be constrained but an expression of "
            "type integer was found.");
  // A failed close leaves the model open, so it can be repaired and closed again. With the bad
  // constraint gone, the next close gets as far as the objectives, where x is accepted and the
  // list is refused.
  m.removeConstraint(x);
  m.addObjective(l, ObjectiveDirection::Maximize);
  EXPECT_EQ(messageOf([&] { m.close(); }),
            "list#3 is not a valid objective: only boolean, integer or double expressions can be objectives but an "
            "expression of type ordered collection was found.");
}

TEST(BModelTest, CyclesAreReportedWithTheirPath) {
  BModel m;
  const std::uint32_t a = m.createExpression(op::kSum);
  const std::uint32_t b = m.createExpression(op::kSum);
  m.addOperand(a, b);
  m.addOperand(b, a);
  // Naming one of the two sums shows that the path uses the name where there is one and falls back
  // to operator and index elsewhere.
  m.setName(b, "loop");
  m.addObjective(a, ObjectiveDirection::Minimize);
  EXPECT_EQ(messageOf([&] { m.close(); }),
            "A cycle of length 2 was detected in the model : \n  - sum#0\n  - loop");
  EXPECT_FALSE(m.closed());
}

// Two million nested sums would need as many nested calls in a recursive walk and overflow the
// stack. The traversal used by close has to keep its own list of pending expressions. The Int type
// of the decision must still arrive at the outermost sum.
TEST(BModelTest, DeepChainsCloseWithoutRecursion) {
  ModelBuilder t;
  BModel& m = t.model;
  std::uint32_t e = t.intDecision(0, 1);
  for (int i = 0; i < 2000000; ++i) {
    const std::uint32_t s = m.createExpression(op::kSum);
    m.addOperand(s, e);
    e = s;
  }
  m.addObjective(e, ObjectiveDirection::Minimize);
  m.close();
  EXPECT_EQ(m.type(e), ExprType::Int);
}

TEST(BModelTest, RoleLabelsAndSummary) {
  ModelBuilder t;
  BModel& m = t.model;
  const std::uint32_t b = m.createExpression(op::kBool);
  m.addConstraint(b);
  m.addObjective(b, ObjectiveDirection::Minimize);
  EXPECT_EQ(m.roleLabel(b), "objective constraint bool#0: bool#0()");

  std::stringbuf brief;
  // The first argument is what differs between the two loggers: 1 gives the summary on one line
  // and 2 gives the detailed form with counts per kind of decision.
  ConsoleLogger log(1, 1);
  log.addTarget(&brief, ColourMode::None);
  m.printSummary(log);
  log.flush();
  EXPECT_EQ(brief.str(), "Model:  expressions = 1, decisions = 1, constraints = 1, objectives = 1");

  // Adds three expressions, the decision and its bounds 0 and 4, which explains the totals of 4
  // expressions, 2 operands and 2 constants below.
  t.intDecision(0, 4);
  std::stringbuf full;
  ConsoleLogger detailed(2, 1);
  detailed.addTarget(&full, ColourMode::None);
  m.printSummary(detailed);
  EXPECT_EQ(full.str(),
            "Model:\n"
            "  expressions = 4, operands = 2\n"
            "  decisions = 2 (bool = 1, int = 1, float = 0, interval = 0, optional interval = 0, list = 0, set = 0)\n"
            "  constraints = 1, objectives = 1, constants = 2\n");
}

TEST(BModelTest, DecisionDomains) {
  ModelBuilder t;
  BModel& m = t.model;
  const std::uint32_t iv = t.intervalDecision(0, 10);
  const std::uint32_t opt = t.optionalInterval(0, 10);
  struct Case {
    std::uint32_t e;
    std::int64_t start, end, wantStart, wantEnd;
  };
  // Both intervals have the domain 0 to 10. An interval partly outside is cut, so 3 to 15 becomes
  // 3 to 10; one wholly outside shrinks to the nearest end, so 12 to 20 becomes 10 to 10. A
  // reversed pair means absence for the optional interval and gives 0 to -1, while the mandatory
  // one falls back to 0 to 0.
  const Case cases[] = {
      {iv, 3, 15, 3, 10}, {iv, -5, -1, 0, 0}, {iv, 12, 20, 10, 10}, {opt, 5, 2, 0, -1}, {iv, 5, 2, 0, 0},
  };
  for (const Case& c : cases) {
    std::pair<std::int64_t, std::int64_t> v{c.start, c.end};
    EXPECT_EQ(m.clampToIntervalDomain(c.e, v), std::make_pair(c.wantStart, c.wantEnd)) << c.start << "," << c.end;
  }
  const std::uint32_t x = t.intDecision(-3, 4);
  EXPECT_EQ(m.clampToIntBounds(x, 9), 4);
  EXPECT_EQ(m.clampToIntBounds(x, -9), -3);
  const std::uint32_t b = m.createExpression(op::kBool);
  // A boolean decision has no bound operands, so its limits are the implied 0 and 1.
  EXPECT_EQ(m.clampToIntBounds(b, 5), 1);
  const std::uint32_t f = t.node(op::kFloat, {t.integer(0), t.real(2.5)});
  EXPECT_EQ(m.clampToFloatBounds(f, 3.0), 2.5);
  EXPECT_EQ(m.clampToFloatBounds(f, -1.0), 0.0);
  // NaN passes through and is not replaced by a bound, so the caller can still see that the value
  // is undefined.
  EXPECT_TRUE(std::isnan(m.clampToFloatBounds(f, std::nan(""))));
}

TEST(BModelTest, CopiesAreDeep) {
  BModel m;
  const std::int64_t values[] = {1, 2, 3};
  const std::uint32_t a = m.createIntConstArray(values, 3);
  const std::uint32_t s = m.createExpression(op::kSum);
  // Five operands are too many for the record, so the model has an operand array and comparing the
  // two array pointers below means something.
  for (int i = 0; i < 5; ++i) m.addOperand(s, m.intConstant(i));
  m.setName(s, "total");
  m.addObjective(s, ObjectiveDirection::Minimize);
  Recorder rec;
  // Set after the model is built, so any event recorded from here on could only come from the
  // copy.
  m.setListener({&Recorder::created, nullptr, nullptr, nullptr, nullptr, &rec});

  BModel copy(m);
  EXPECT_NE(copy.data(a), m.data(a));
  EXPECT_NE(copy.record(s).payload.ops, m.record(s).payload.ops);
  EXPECT_EQ(copy.operandAt(s, 4), m.operandAt(s, 4));
  EXPECT_EQ(copy.expressionWithName("total"), s);
  EXPECT_EQ(copy.intConstant(3), m.intConstant(3));
  copy.createExpression(op::kBool);  // the copy has no listener
  EXPECT_TRUE(rec.events.empty());
  copy.addOperand(s, copy.intConstant(9));
  EXPECT_EQ(m.operandCount(s), 5u);
}

// What a user can do: one model using every operator, each in a valid way,
// closed with constraints and objectives, and every expression typed.
TEST(BModelTest, EveryOperatorTypesInOneModel) {
  ModelBuilder b;
  // Decisions.
  const std::uint32_t flag = b.node(op::kBool, {});
  const std::uint32_t x = b.node(op::kInt, {b.integer(0), b.integer(10)});
  const std::uint32_t y = b.node(op::kInt, {b.integer(-5), b.integer(5)});
  const std::uint32_t f = b.node(op::kFloat, {b.integer(0), b.real(2.5)});
  const std::uint32_t task = b.node(op::kInterval, {b.integer(0), b.integer(20)});
  const std::uint32_t option = b.node(op::kOptionalInterval, {b.integer(0), b.integer(20)});
  const std::uint32_t list1 = b.node(op::kList, {b.integer(3)});
  const std::uint32_t list2 = b.node(op::kList, {b.integer(3)});
  const std::uint32_t set1 = b.node(op::kSet, {b.integer(4)});
  const std::uint32_t set2 = b.node(op::kSet, {b.integer(4)});
  // Constants, arrays and families.
  const std::uint32_t ramp = b.intArray({2, 5});
  const std::uint32_t weights = b.doubleArray({0.5, 1.5});
  const std::uint32_t xy = b.node(op::kArray, {x, y});
  const std::uint32_t lists = b.node(op::kArray, {list1, list2});
  const std::uint32_t sets = b.node(op::kArray, {set1, set2});
  const std::uint32_t span = b.node(op::kRange, {b.integer(0), b.integer(3)});
  // An array can be given as a range and a lambda, and its elements then come from the lambda's
  // body: a product of integers makes this an IntArray.
  const std::uint32_t squares = b.node(op::kArray, {span, b.lambda([&](std::uint32_t i) {
                                          return b.node(op::kProd, {i, i});
                                        })});
  const std::uint32_t steps = b.node(op::kStepArray, {ramp, b.intArray({7, 9})});
  const std::uint32_t twice = b.lambda([&](std::uint32_t v) { return b.node(op::kSum, {v, v}); });
  const std::uint32_t external = b.externalFunction(ExprType::Double);
  const std::uint32_t anyOfSpan = b.node(op::kOr, {span, b.lambda([&](std::uint32_t i) {
                                           return b.node(op::kEq, {i, x});
                                         })});
  const std::uint32_t cost = b.node(op::kSum, {x, y, b.integer(3)});
  const std::uint32_t profit = b.node(op::kPiecewise, {ramp, weights, f});

  struct Typed {
    const char* label;
    std::uint32_t e;
    ExprType type;
  };
  // Building the rows also creates most of the expressions, so the table has to be complete before
  // the model is closed. Each row pairs an expression with the type that closing must give it.
  const std::vector<Typed> table = {
      {"bool", flag, ExprType::Bool},
      {"float", f, ExprType::Double},
      {"const", b.integer(7), ExprType::Int},
      {"sum", cost, ExprType::Int},
      {"sub", b.node(op::kSub, {f, x}), ExprType::Double},
      {"prod", b.node(op::kProd, {x, y}), ExprType::Int},
      {"max", b.node(op::kMax, {f, b.real(1.5)}), ExprType::Double},
      {"min", b.node(op::kMin, {xy}), ExprType::Int},
      {"eq", b.node(op::kEq, {x, y}), ExprType::Bool},
      {"neq", b.node(op::kNeq, {task, option}), ExprType::Bool},
      {"geq", b.node(op::kGeq, {f, b.real(0.5)}), ExprType::Bool},
      {"leq", b.node(op::kLeq, {x, b.integer(8)}), ExprType::Bool},
      {"gt", b.node(op::kGt, {x, y}), ExprType::Bool},
      {"lt", b.node(op::kLt, {y, b.integer(4)}), ExprType::Bool},
      {"iif", b.node(op::kIf, {flag, x, f}), ExprType::Double},
      {"not", b.node(op::kNot, {flag}), ExprType::Bool},
      {"and", b.node(op::kAnd, {b.node(op::kArray, {flag, b.node(op::kEq, {x, y})})}), ExprType::Bool},
      {"or", anyOfSpan, ExprType::Bool},
      {"xor", b.node(op::kXor, {flag, flag}), ExprType::Bool},
      {"abs", b.node(op::kAbs, {y}), ExprType::Int},
      {"dist", b.node(op::kDist, {x, y}), ExprType::Int},
      {"div", b.node(op::kDiv, {x, b.integer(4)}), ExprType::Double},
      {"mod", b.node(op::kMod, {x, b.integer(3)}), ExprType::Int},
      {"array", xy, ExprType::IntArray},
      {"array of a lambda", squares, ExprType::IntArray},
      {"array of lists", lists, ExprType::OrderedFamily},
      {"at", b.node(op::kAt, {xy, b.integer(1)}), ExprType::Int},
      {"scalar", b.node(op::kScalar, {ramp, xy}), ExprType::Int},
      {"ceil", b.node(op::kCeil, {f}), ExprType::Int},
      {"floor", b.node(op::kFloor, {f}), ExprType::Int},
      {"round", b.node(op::kRound, {f}), ExprType::Int},
      {"sqrt", b.node(op::kSqrt, {x}), ExprType::Double},
      {"log", b.node(op::kLog, {f}), ExprType::Double},
      {"exp", b.node(op::kExp, {f}), ExprType::Double},
      {"pow", b.node(op::kPow, {f, b.integer(2)}), ExprType::Double},
      {"cos", b.node(op::kCos, {f}), ExprType::Double},
      {"sin", b.node(op::kSin, {f}), ExprType::Double},
      {"tan", b.node(op::kTan, {f}), ExprType::Double},
      {"int", x, ExprType::Int},
      {"piecewise", profit, ExprType::Double},
      {"list", list1, ExprType::OrderedCollection},
      {"count", b.node(op::kCount, {list1}), ExprType::Int},
      {"indexOf", b.node(op::kIndexOf, {list1, b.integer(2)}), ExprType::Int},
      {"partition", b.node(op::kPartition, {list1, list2}), ExprType::Bool},
      {"disjoint", b.node(op::kDisjoint, {set1, set2}), ExprType::Bool},
      {"externalFunction", external, ExprType::Function},
      {"call of an external function", b.node(op::kCall, {external, x, f}), ExprType::Double},
      {"call of a lambda", b.node(op::kCall, {twice, y}), ExprType::Int},
      {"lambdaFunction", twice, ExprType::Function},
      {"range", span, ExprType::Interval},
      {"contains", b.node(op::kContains, {steps, x}), ExprType::Bool},
      {"set", set1, ExprType::UnorderedCollection},
      {"cover", b.node(op::kCover, {sets}), ExprType::Bool},
      {"find", b.node(op::kFind, {lists, b.integer(2)}), ExprType::Int},
      {"sort", b.node(op::kSort, {list1}), ExprType::IntArray},
      {"interval", task, ExprType::Interval},
      {"start", b.node(op::kStart, {task}), ExprType::Int},
      {"end", b.node(op::kEnd, {option}), ExprType::Int},
      {"length", b.node(op::kLength, {task}), ExprType::Int},
      {"distinct", b.node(op::kDistinct, {xy}), ExprType::UnorderedCollection},
      {"intersection", b.node(op::kIntersection, {task, option}), ExprType::Interval},
      {"hull", b.node(op::kHull, {task, option}), ExprType::Interval},
      {"stepArray", steps, ExprType::IntArray},
      {"constArray", weights, ExprType::DoubleArray},
      {"union", b.node(op::kUnion, {set1, set2}), ExprType::UnorderedCollection},
      {"optionalInterval", option, ExprType::Interval},
      {"presence", b.node(op::kPresence, {option}), ExprType::Bool},
  };
  // Making each boolean row a constraint lets close check these types as well. The constraints
  // need not be satisfiable together: x equal to y and x greater than y are both added, and
  // closing passes because it looks at types and not at values.
  for (const Typed& t : table) {
    if (t.type == ExprType::Bool) b.model.addConstraint(t.e);
  }
  b.model.addObjective(cost, ObjectiveDirection::Minimize);
  b.model.addObjective(profit, ObjectiveDirection::Maximize);
  b.model.close();
  ASSERT_TRUE(b.model.closed());
  for (const Typed& t : table) EXPECT_EQ(b.model.type(t.e), t.type) << t.label;

  // Every registered operator takes part, so an operator registered later
  // without a place here fails this test. Arguments have a type only inside
  // one use of their lambda: they are in the model but not in the table.
  std::set<int> registered;
  // Finds the assigned codes by asking for each one in turn; an unassigned code throws and is
  // skipped. The comparison with the registry's own count then fails if an operator has a code
  // outside 0 to 255.
  for (int code = 0; code < 256; ++code) {
    try {
      operatorDescriptor(code);
      registered.insert(code);
    } catch (const BuilderError&) {
      // not assigned
    }
  }
  EXPECT_EQ(registered.size(), registeredOperatorCount());
  std::set<int> inModel;
  for (std::uint32_t e = 0; e < b.model.expressionCount(); ++e) inModel.insert(b.model.op(e));
  std::set<int> inTable;
  for (const Typed& t : table) inTable.insert(b.model.op(t.e));
  for (int code : registered) {
    EXPECT_TRUE(inModel.contains(code)) << operatorName(code) << " is not used by the model";
    if (code != op::kArgument) {
      EXPECT_TRUE(inTable.contains(code)) << operatorName(code) << " has no typed row";
    }
  }
}

// Oracle: on small random models whose operand links are made by every
// operand setter (cycles included, which the model itself does not refuse),
// `reaches` agrees with the transitive closure of the links, also on a copy.
TEST(BModelTest, ReachesAgreesWithTheClosureOfTheOperandLinks) {
  // The fixed seed and the use of plain remainders in place of library distributions give the same
  // instances on each platform, so a failure can be repeated from its instance number.
  std::mt19937 random(20261218);
  for (int instance = 0; instance < 300; ++instance) {
    BModel m;
    // Between 2 and 10 sums, with at most 2n - 1 edits. Such small graphs make cycles, self links
    // and repeated operands frequent.
    const std::uint32_t n = 2 + static_cast<std::uint32_t>(random() % 9);
    for (std::uint32_t e = 0; e < n; ++e) m.createExpression(op::kSum);
    std::ostringstream edits;
    const int editCount = static_cast<int>(random() % (2 * n));
    for (int k = 0; k < editCount; ++k) {
      const auto e = static_cast<std::uint32_t>(random() % n);
      const auto x = static_cast<std::uint32_t>(random() % n);
      switch (random() % 4) {
        case 0:
          m.addOperand(e, x);
          edits << " add(" << e << "," << x << ")";
          break;
        case 1:
          // There must be an operand to replace; without one this edit is dropped and not written
          // to the log, so the log lists only what was done.
          if (m.operandCount(e) == 0) break;
          m.setOperand(e, 0, x);
          edits << " set(" << e << ",0," << x << ")";
          break;
        case 2: {
          const std::uint32_t pair[] = {x, static_cast<std::uint32_t>(random() % n)};
          m.assignOperands(e, pair, 2);
          edits << " assign(" << e << "," << pair[0] << "," << pair[1] << ")";
          break;
        }
        default:
          // Cuts or extends the operand list to one slot, then writes straight into it.
          // Reachability has to notice a link made this way, with no call that names the new
          // operand.
          m.resizeOperands(e, 1)[0] = x;
          edits << " resize(" << e << "," << x << ")";
          break;
      }
    }
    // Floyd-Warshall over the links; every expression reaches itself.
    std::vector<std::vector<bool>> closure(n, std::vector<bool>(n, false));
    for (std::uint32_t e = 0; e < n; ++e) {
      closure[e][e] = true;
      for (std::uint32_t j = 0; j < m.operandCount(e); ++j) closure[e][m.operandAt(e, j)] = true;
    }
    // The middle node k has to be the outermost loop. After round k, all paths whose inner nodes
    // are at most k are known; with links 0 to 1 and 1 to 2, round 1 adds 0 to 2, and round 2 can
    // then build on it.
    for (std::uint32_t k = 0; k < n; ++k) {
      for (std::uint32_t i = 0; i < n; ++i) {
        for (std::uint32_t j = 0; j < n; ++j) {
          if (closure[i][k] && closure[k][j]) closure[i][j] = true;
        }
      }
    }
    // Made after the last edit and before the first query on the original, so the copy has to
    // answer from its own state.
    const BModel copy(m);
    for (std::uint32_t from = 0; from < n; ++from) {
      for (std::uint32_t to = 0; to < n; ++to) {
        ASSERT_EQ(m.reaches(from, to), closure[from][to])
            << "instance " << instance << ", " << n << " sums, edits" << edits.str() << ": " << from << " -> " << to;
        ASSERT_EQ(copy.reaches(from, to), closure[from][to]) << "copy of instance " << instance;
      }
    }
  }
}

}  // namespace
}  // namespace vorlan
