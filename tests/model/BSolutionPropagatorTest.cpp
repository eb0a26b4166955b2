/*
 * Checks the evaluator at the level of single slots, on small models that EvaluationTestModel
 * builds and closes into a solution. The tests run evaluate or a fold directly and then read the
 * raw slots and evaluated bits of the solution, which both objects share. Many of them plant a
 * value such as -1 or 100 first, so that a slot left alone, restored or recomputed can be told
 * apart. Scopes carry the argument values of a lambda: a write to a value that depends on an open
 * lambda's argument is logged and undone when the scope closes, while other writes stay. The folds
 * build on this, binding the argument point by point and leaving its slot as it was.
 */
#include "model/BSolutionPropagator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "EvaluationTestModel.h"
#include "core/Errors.h"
#include "core/Interrupt.h"
#include "core/NumericHelpers.h"
#include "model/BConstantArray.h"
#include "model/BDynamicArray.h"

namespace vorlan {
namespace b_solution_propagator_test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Two to the power 63 is one above the largest 64-bit signed integer and is exact as a double, so
// the conversion tests can compare it with ==.
constexpr double kTwoPow63 = 9223372036854775808.0;

// With a = 3 and b = 5, inner is 3 + 4 = 7 and outer is 7 + 5 = 12. Reading the slots directly
// shows that the one call on outer stored inner too.
TEST(BSolutionPropagatorTest, EvaluatesOperandsBeforeTheExpressionAndMarksThemAll) {
  EvaluationTestModel t;
  const std::uint32_t a = t.intDecision(0, 10);
  const std::uint32_t b = t.intDecision(0, 10);
  const std::uint32_t inner = t.node(op::kSum, {a, t.integer(4)});
  const std::uint32_t outer = t.node(op::kSum, {inner, b});
  BSolution& s = t.close();
  s.setIntChecked(a, 3);
  s.setIntChecked(b, 5);
  s.ensureEvaluated(outer);  // drops the values of the old decisions first
  EXPECT_EQ(s.slotInt(outer), 12);
  EXPECT_EQ(s.slotInt(inner), 7);
  for (std::uint32_t e : {a, b, inner, outer}) EXPECT_TRUE(s.isEvaluated(e)) << e;
}

// The decision starts at 0, so outer is first 0 + 4 + 1 = 5. Changing inner behind the evaluator's
// back leaves outer's bit set, and the next evaluate returns with 5 still in the slot.
TEST(BSolutionPropagatorTest, AnEvaluatedExpressionIsNotComputedAgain) {
  EvaluationTestModel t;
  const std::uint32_t a = t.intDecision(0, 10);
  const std::uint32_t inner = t.node(op::kSum, {a, t.integer(4)});
  const std::uint32_t outer = t.node(op::kSum, {inner, t.integer(1)});
  BSolution& s = t.close();
  s.ensureEvaluated(outer);
  ASSERT_EQ(s.slotInt(outer), 5);
  // A planted value survives: the set bit stops the evaluator.
  s.setSlotInt(inner, 100);
  t.evaluator().evaluate(outer);
  EXPECT_EQ(s.slotInt(outer), 5);
  // Just outer's bit is cleared. Inner still counts as evaluated, so its planted 100 is used as it
  // stands and outer becomes 100 + 1.
  s.setEvaluatedBit(outer, false);
  t.evaluator().evaluate(outer);
  EXPECT_EQ(s.slotInt(outer), 101);
}

// Each level adds one to the sum below it, so the value equals the depth. A walk with one stack
// frame per level would need 200000 frames here, which is why the evaluator has to keep its
// pending work off the call stack.
TEST(BSolutionPropagatorTest, DeepChainsEvaluateWithoutRecursion) {
  EvaluationTestModel t;
  constexpr std::uint32_t kDepth = 200000;
  std::uint32_t e = t.integer(0);
  const std::uint32_t one = t.integer(1);
  for (std::uint32_t i = 0; i < kDepth; ++i) e = t.node(op::kSum, {e, one});
  BSolution& s = t.close();
  EXPECT_EQ(s.intValue(e), kDepth);
}

TEST(BSolutionPropagatorTest, ALambdaIsMarkedWithoutEvaluatingItsBody) {
  EvaluationTestModel t;
  std::uint32_t body = 0;
  // The callback both records the body's expression number and returns it, so the test can ask
  // later whether the body was touched.
  const std::uint32_t f = t.lambda([&](std::uint32_t x) { return body = t.node(op::kSum, {x, t.integer(1)}); });
  t.node(op::kSum, {t.range(0, 3), f});
  t.close();
  t.evaluator().evaluate(f);
  EXPECT_TRUE(t.solution->isEvaluated(f));
  EXPECT_FALSE(t.solution->isEvaluated(body));
}

// --- stores and scopes ---

// x => sum(x, c), with c = sum(2, 3) independent of x.
struct LambdaFixture {
  // The constant is built outside the lambda and does not use its argument, so its value outlives
  // a scope of f. The body is x + 5 and depends on x.
  LambdaFixture() {
    constant = t.node(op::kSum, {t.integer(2), t.integer(3)});
    f = t.lambda([&](std::uint32_t a) {
      x = a;
      return body = t.node(op::kSum, {a, constant});
    });
    t.node(op::kSum, {t.range(0, 3), f});
    t.close();
  }
  EvaluationTestModel t;
  std::uint32_t constant = 0, f = 0, x = 0, body = 0;
};

// The body's slot holds a planted -1 before the scope opens. Inside, x = 7 gives 7 + 5 = 12.
// Closing must bring back the -1 and clear the marks of x and the body, or a later point would
// reuse the result of x = 7. The constant keeps both its 5 and its mark, since no argument can
// change it.
TEST(BSolutionPropagatorTest, ClosingAScopeRestoresArgumentDependentValuesOnly) {
  LambdaFixture fx;
  BSolutionPropagator& p = fx.t.evaluator();
  BSolution& s = *fx.t.solution;
  s.setSlotInt(fx.body, -1);
  {
    // The two guards are destroyed in reverse order of declaration: the value scope closes first,
    // then the type scope. The depth checks after the block see both gone.
    LambdaTypeScope guard = openIntLambdaScope(p, fx.f);
    EXPECT_EQ(guard.bodyType(), ExprType::Int);
    ValueScope scope(p, fx.f);
    p.setIntValue(fx.x, 7);
    p.markEvaluated(fx.x);
    p.evaluate(fx.body);
    EXPECT_EQ(s.slotInt(fx.body), 12);
    EXPECT_EQ(p.depth(), 1u);
  }
  EXPECT_EQ(p.depth(), 0u);
  EXPECT_EQ(p.loggedChanges(), 0u);
  EXPECT_FALSE(s.isEvaluated(fx.body));
  EXPECT_FALSE(s.isEvaluated(fx.x));
  EXPECT_EQ(s.slotInt(fx.body), -1);
  EXPECT_TRUE(s.isEvaluated(fx.constant));
  EXPECT_EQ(s.slotInt(fx.constant), 5);
  EXPECT_EQ(p.types().scopes().depth(), 0u);
}

// A store that leaves the slot as it was needs no undo entry. For doubles, "as it was" is stricter
// than ==: -0.0 over 0.0 is logged because the sign would be lost, and NaN over NaN is logged
// because NaN equals nothing, itself included.
TEST(BSolutionPropagatorTest, OnlyRealChangesAreLogged) {
  LambdaFixture fx;
  BSolutionPropagator& p = fx.t.evaluator();
  BSolution& s = *fx.t.solution;
  struct Case {
    const char* name;
    bool isDouble;
    double before;
    double after;
    bool logged;
  };
  const Case cases[] = {
      {"int 2 over 2", false, 2, 2, false},
      {"int 3 over 2", false, 2, 3, true},
      {"double -0.0 over 0.0", true, 0.0, -0.0, true},
      {"double 0.0 over 0.0", true, 0.0, 0.0, false},
      {"double NaN over NaN", true, kNaN, kNaN, true},
  };
  for (const Case& c : cases) {
    if (c.isDouble) {
      // The starting value goes straight into the solution before the scope opens, so it is not
      // part of the log and is what closeScope has to restore.
      s.setSlotDouble(fx.x, c.before);
    } else {
      s.setSlotInt(fx.x, static_cast<std::int64_t>(c.before));
    }
    p.openScope(fx.f);
    if (c.isDouble) {
      p.setDoubleValue(fx.x, c.after);
    } else {
      p.setIntValue(fx.x, static_cast<std::int64_t>(c.after));
    }
    EXPECT_EQ(p.loggedChanges(), c.logged ? 1u : 0u) << c.name;
    p.closeScope();
    if (c.isDouble) {
      // A NaN is never the same as another NaN for isSameDouble, so that case is let through on
      // the starting value alone.
      EXPECT_TRUE(BSolutionPropagator::isSameDouble(s.slotDouble(fx.x), c.before) || std::isnan(c.before)) << c.name;
    } else {
      EXPECT_EQ(s.slotInt(fx.x), static_cast<std::int64_t>(c.before)) << c.name;
    }
  }
}

// The scope is opened for a number past the end of the model's expressions, so x finds no open
// scope of its own lambda. Nothing is logged, and 42 and 9 remain after closeScope.
TEST(BSolutionPropagatorTest, ChangesOutsideAnOwnersScopeArePermanent) {
  LambdaFixture fx;
  BSolutionPropagator& p = fx.t.evaluator();
  BSolution& s = *fx.t.solution;
  p.openScope(fx.t.model.expressionCount() + 7);  // not the owner of x
  p.setIntValue(fx.x, 42);
  p.setIntValue(fx.constant, 9);  // not argument-dependent at all
  EXPECT_EQ(p.loggedChanges(), 0u);
  p.closeScope();
  EXPECT_EQ(s.slotInt(fx.x), 42);
  EXPECT_EQ(s.slotInt(fx.constant), 9);
}

TEST(BSolutionPropagatorTest, NestedScopesLogInTheOutermostScopeOfTheOwner) {
  // f = x => sum(range(0, 2), g), g = y => x + y: x belongs to f.
  EvaluationTestModel t;
  std::uint32_t x = 0;
  std::uint32_t g = 0;
  const std::uint32_t f = t.lambda([&](std::uint32_t a) {
    x = a;
    // The inner lambda adds the outer argument to its own, so x is in use while both scopes are
    // open.
    g = t.lambda([&](std::uint32_t y) { return t.node(op::kSum, {a, y}); });
    return t.node(op::kSum, {t.range(0, 2), g});
  });
  t.node(op::kSum, {t.range(0, 3), f});
  BSolution& s = t.close();
  BSolutionPropagator& p = t.evaluator();
  // The slot goes from 1 to 2 while f and g are both open. If the old 1 were logged with g, the
  // innermost scope, closing g would reset x in the middle of f's work.
  s.setSlotInt(x, 1);
  p.openScope(f);
  p.openScope(g);
  p.setIntValue(x, 2);
  p.closeScope();
  EXPECT_EQ(s.slotInt(x), 2);  // not undone by g's scope
  p.closeScope();
  EXPECT_EQ(s.slotInt(x), 1);
}

// The raw pointer taken here lets the test check identity, not just content: after the scope
// closes, the very same array object is back in the slot. The log therefore has to keep the
// replaced object alive while the scope is open.
TEST(BSolutionPropagatorTest, ObjectStoresTakeOwnershipAndGiveItBackAtPop) {
  LambdaFixture fx;
  BSolutionPropagator& p = fx.t.evaluator();
  BSolution& s = *fx.t.solution;
  const std::int64_t values[] = {1, 2, 3};
  p.setArrayValue(fx.x, std::make_unique<BConstantArray<std::int64_t>>(values, 3));
  const BArray* held = p.arrayValue(fx.x);
  ASSERT_NE(held, nullptr);
  // The mark is cleared by hand so that the store inside the scope has to set it, even though it
  // stores null, and closing has to clear it again.
  s.setEvaluatedBit(fx.x, false);
  p.openScope(fx.f);
  p.setArrayValue(fx.x, nullptr);
  EXPECT_EQ(p.arrayValue(fx.x), nullptr);
  EXPECT_TRUE(p.isEvaluated(fx.x));
  p.closeScope();
  EXPECT_EQ(p.arrayValue(fx.x), held);
  EXPECT_FALSE(p.isEvaluated(fx.x));
  // Outside a scope the replaced object is deleted (the sanitizer build
  // checks that nothing leaks).
  p.setArrayValue(fx.x, nullptr);
  EXPECT_EQ(p.arrayValue(fx.x), nullptr);

  // An undefined interval is a stored object with undefined bounds, which differs from having no
  // interval at all: the pointer is not null.
  p.setIntervalValue(fx.x, BInterval{kIntUndefined, kIntUndefined});
  ASSERT_NE(p.intervalValue(fx.x), nullptr);
  EXPECT_TRUE(p.intervalValue(fx.x)->isUndefined());
  p.setCollectionValue(fx.x, std::make_unique<BDynamicCollection>(std::vector<std::int64_t>{4}));
  p.clearContainerValue(fx.x);  // x is typed integer: the collection store
  EXPECT_EQ(p.collectionValue(fx.x), nullptr);
}

// --- reading ---

TEST(BSolutionPropagatorTest, ReadsOperandsAsIntegersAndDoubles) {
  EvaluationTestModel t;
  const std::uint32_t d = t.floatDecision(-1, 1);
  const std::uint32_t i = t.intDecision(-1, 1);
  t.close();
  BSolutionPropagator& p = t.evaluator();
  struct DoubleCase {
    double stored;
    std::int64_t asInteger;
  };
  // Reading a double as an integer cuts toward zero, so 2.9 gives 2 and -2.9 gives -2. NaN becomes
  // the undefined integer, and values at or beyond 2^63 in size become the integer infinities
  // instead of overflowing.
  const DoubleCase doubles[] = {{kNaN, kIntUndefined},
                                {kTwoPow63, kIntPlusInfinity},
                                {-kTwoPow63, kIntMinusInfinity},
                                {2.9, 2},
                                {-2.9, -2},
                                {std::numeric_limits<double>::infinity(), kIntPlusInfinity}};
  for (const DoubleCase& c : doubles) {
    p.setDoubleValue(d, c.stored);
    EXPECT_EQ(p.readInteger(d), c.asInteger) << c.stored;
    EXPECT_TRUE(BSolutionPropagator::isSameDouble(p.readDouble(d), c.stored) || std::isnan(c.stored)) << c.stored;
  }
  struct IntCase {
    std::int64_t stored;
    double asDouble;
  };
  // In the other direction an integer infinity reads as plus or minus 2^63, a finite double, and
  // not as the double infinity. Read back as an integer, it gives the same integer infinity again.
  const IntCase ints[] = {
      {kIntUndefined, kNaN}, {kIntPlusInfinity, kTwoPow63}, {kIntMinusInfinity, -kTwoPow63}, {5, 5}};
  for (const IntCase& c : ints) {
    p.setIntValue(i, c.stored);
    EXPECT_EQ(p.readInteger(i), c.stored);
    if (std::isnan(c.asDouble)) {
      EXPECT_TRUE(std::isnan(p.readDouble(i)));
    } else {
      EXPECT_EQ(p.readDouble(i), c.asDouble) << c.stored;
    }
  }
}

// There is no tolerance: 1.0 and 1.0000001 differ. Zeros of opposite sign and two NaNs differ as
// well.
TEST(BSolutionPropagatorTest, SameDoubleNeedsEqualValueAndSign) {
  struct Case {
    double a, b;
    bool same;
  };
  const Case cases[] = {{1.5, 1.5, true}, {0.0, -0.0, false}, {kNaN, kNaN, false}, {1.0, 1.0000001, false}};
  for (const Case& c : cases) EXPECT_EQ(BSolutionPropagator::isSameDouble(c.a, c.b), c.same) << c.a << " " << c.b;
}

// --- folds ---

// Order-sensitive: the digits of the combined values.
void appendDigit(std::int64_t& accumulator, std::int64_t value) { accumulator = accumulator * 10 + value; }

// The arguments are the value for no operands, -7, and the start of the accumulator, 1. Without
// operands the slot gets -7 and not the start value. With 3, 4 and 5 the accumulator goes 1, 13,
// 134, 1345, which also proves the order.
TEST(BSolutionPropagatorTest, FoldOperandsStoresEmptyValueWithoutOperands) {
  EvaluationTestModel t;
  const std::uint32_t empty = t.node(op::kSum, std::vector<std::uint32_t>{});
  const std::uint32_t three = t.node(op::kSum, {t.integer(3), t.integer(4), t.integer(5)});
  BSolution& s = t.close();
  BSolutionPropagator& p = t.evaluator();
  p.evaluate(three);
  p.foldOperands(empty, -7, 1, appendDigit);
  EXPECT_EQ(s.slotInt(empty), -7);
  p.foldOperands(three, -7, 1, appendDigit);
  EXPECT_EQ(s.slotInt(three), 1345);
}

// Three outcomes are kept apart: the elements 2, 5 and 7 give 257, an empty array gives the empty
// value -7, and a missing array (null) gives undefined.
TEST(BSolutionPropagatorTest, FoldElementsDistinguishesNoneEmptyAndElements) {
  EvaluationTestModel t;
  const std::uint32_t values = t.intArray({2, 5, 7});
  const std::uint32_t over = t.node(op::kSum, {values});
  const std::uint32_t overEmpty = t.node(op::kSum, {t.intArray({})});
  BSolution& s = t.close();
  BSolutionPropagator& p = t.evaluator();
  p.evaluate(over);
  p.evaluate(overEmpty);
  p.foldElements(over, -7, 0, appendDigit);
  EXPECT_EQ(s.slotInt(over), 257);
  p.foldElements(overEmpty, -7, 0, appendDigit);
  EXPECT_EQ(s.slotInt(overEmpty), -7);
  p.setArrayValue(values, nullptr);
  p.foldElements(over, -7, 0, appendDigit);
  EXPECT_EQ(s.slotInt(over), kIntUndefined);
}

// The range stops before its upper bound: 3 to 6 visits 3, 4 and 5, hence 345. The argument's slot
// gets its planted -1 back afterwards.
TEST(BSolutionPropagatorTest, FoldLambdaBindsEachPointInOrderAndRestoresTheArgument) {
  EvaluationTestModel t;
  std::uint32_t x = 0;
  const std::uint32_t r = t.range(3, 6);
  const std::uint32_t fold = t.sumOver(r, [&](std::uint32_t a) { return x = a; });
  BSolution& s = t.close();
  BSolutionPropagator& p = t.evaluator();
  p.evaluate(fold);
  s.setSlotInt(x, -1);
  p.foldLambda(fold, -7, 0, appendDigit);
  EXPECT_EQ(s.slotInt(fold), 345);
  EXPECT_EQ(s.slotInt(x), -1);
  EXPECT_FALSE(s.isEvaluated(x));

  struct Case {
    BInterval interval;
    std::int64_t expected;
  };
  // Bounds that meet or cross, such as 5 to 5 or 5 to 2, hold no point and give the empty value.
  // One undefined bound, whichever it is, makes the whole fold undefined.
  const Case cases[] = {
      {{5, 5}, -7}, {{5, 2}, -7}, {{kIntUndefined, 4}, kIntUndefined}, {{1, kIntUndefined}, kIntUndefined}};
  for (const Case& c : cases) {
    p.setIntervalValue(r, c.interval);
    p.foldLambda(fold, -7, 0, appendDigit);
    EXPECT_EQ(s.slotInt(fold), c.expected) << c.interval.toString();
  }
  EXPECT_EQ(p.depth(), 0u);
}

TEST(BSolutionPropagatorTest, FoldLambdaOverArraysAndCollections) {
  EvaluationTestModel t;
  const std::uint32_t ints = t.sumOver(t.intArray({4, 0, 6}), [](std::uint32_t x) { return x; });
  const std::uint32_t bools = t.sumOver(t.intArray({1, 0, 1, 1}), [](std::uint32_t x) { return x; });
  const std::uint32_t doubles = t.sumOver(t.doubleArray({1.9, -2.5}), [&](std::uint32_t x) {
    return t.node(op::kSum, {x, t.real(0.0)});
  });
  const std::uint32_t l = t.list(10);
  const std::uint32_t overList = t.sumOver(l, [](std::uint32_t x) { return x; });
  BSolution& s = t.close();
  s.addAllToCollection(l, std::vector<std::int64_t>{3, 1, 2}.data(), 3);
  EXPECT_EQ(s.intValue(ints), 10);
  EXPECT_EQ(s.intValue(bools), 3);
  EXPECT_DOUBLE_EQ(s.doubleValue(doubles), -0.6);
  EXPECT_EQ(s.intValue(overList), 6);
  BSolutionPropagator& p = t.evaluator();
  // The sum 6 would be the same in any order, so the digits are folded as well: 312 shows that the
  // list is visited in its own order 3, 1, 2.
  p.foldLambda(overList, 0, 0, appendDigit);
  EXPECT_EQ(s.slotInt(overList), 312);
}

TEST(BSolutionPropagatorTest, LongFoldsStopAtAnInterruptionRequest) {
  // x => x cannot be split into segments: a billion points one by one.
  EvaluationTestModel t;
  const std::uint32_t r = t.range(0, 1000000000);
  const std::uint32_t fold = t.sumOver(r, [](std::uint32_t x) { return x; });
  const std::uint32_t small = t.sumOver(t.range(0, 5), [](std::uint32_t x) { return x; });
  BSolution& s = t.close();
  // The request is already pending when the fold starts, so the test needs no second thread: the
  // fold meets it while it runs.
  requestInterrupt("stop the fold", nullptr);
  try {
    s.ensureEvaluated(fold);
    FAIL() << "the fold ran to its end";
  } catch (const InterruptionError& error) {
    EXPECT_EQ(std::string(error.what()), "stop the fold");
  }
  // The throw must leave nothing behind: the request is used up, the fold is not marked as
  // evaluated, and both kinds of scope are closed. The small sum 0 + 1 + 2 + 3 + 4 = 10 then shows
  // that the evaluator still works.
  EXPECT_FALSE(interruptRequest().requested);
  EXPECT_FALSE(s.isEvaluated(fold));
  EXPECT_EQ(t.evaluator().depth(), 0u);
  EXPECT_EQ(t.evaluator().types().scopes().depth(), 0u);
  EXPECT_EQ(s.intValue(small), 10);
}

}  // namespace
}  // namespace vorlan
