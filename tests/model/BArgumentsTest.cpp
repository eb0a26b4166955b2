/*
 * Exercises argument lists in three forms: one that owns its tagged values, a recorded point of
 * integers and doubles, and a view over the operands of a call expression. The three share their
 * rules: the type tag follows the value, a typed read is by position, and a read of the wrong type
 * yields an undefined value instead of a conversion. A recorded point is compared with either of
 * the other two through matches(). The operand tests first build and close a model, then create a
 * solution on it, and only then read arguments through its propagator.
 */
#include "model/BArguments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "model/BArray.h"
#include "model/BCollection.h"
#include "model/BDynamicArray.h"
#include "model/BFunctionData.h"
#include "model/BInterval.h"
#include "model/BModel.h"
#include "model/BSolution.h"
#include "model/BSolutionPropagator.h"
#include "model/OperatorCodes.h"

namespace vorlan {
namespace b_arguments_test {

// The smallest 64-bit integer is what getInt() gives for an argument that holds no integer. It can
// also be appended as an ordinary value, so the result alone does not tell the two apart; type()
// does.
constexpr std::int64_t kUndef = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// integer 5, double 2.5, boolean 1, interval [3, 8), collection { 4, 1 },
// int array { 9 }
BDynamicArguments mixedArguments() {
  // Tests below address these arguments by position, 0 to 5, so a new one belongs at the end.
  BDynamicArguments args;
  args.addInt(5);
  args.addDouble(2.5);
  args.addInt(1);
  args.addInterval(BInterval{3, 8});
  args.addCollection(std::make_unique<BDynamicCollection>(std::vector<std::int64_t>{4, 1}));
  args.addArray(std::make_unique<BIntDynamicArray>(true, std::vector<std::int64_t>{9}));
  return args;
}

// The integers 0 and 1 get the Bool tag and the others here, such as -1 and 2, get Int. The tag
// does not change the access: getInt() reads both kinds.
TEST(BArgumentsTest, AppendedIntegersAreTaggedByValue) {
  struct Case {
    std::int64_t value;
    PublicType type;
  };
  const Case cases[] = {
      {0, PublicType::Bool},  {1, PublicType::Bool},    {-1, PublicType::Int},
      {2, PublicType::Int},   {kUndef, PublicType::Int}, {kMax, PublicType::Int},
  };
  BDynamicArguments args;
  for (const Case& k : cases) args.addInt(k.value);
  // This has to stop the test on a mismatch, because the loop indexes cases by the argument count
  // and a larger count would read past the table.
  ASSERT_EQ(args.count(), std::size(cases));
  for (std::uint32_t i = 0; i < args.count(); ++i) {
    EXPECT_EQ(args.type(i), cases[i].type) << cases[i].value;
    EXPECT_EQ(args.getInt(i), cases[i].value);
  }
}

TEST(BArgumentsTest, DynamicArgumentsGiveTheirPayloads) {
  const BDynamicArguments args = mixedArguments();
  ASSERT_EQ(args.count(), 6u);
  const PublicType types[] = {PublicType::Int,      PublicType::Double,     PublicType::Bool,
                              PublicType::Interval, PublicType::Collection, PublicType::Array};
  for (std::uint32_t i = 0; i < 6; ++i) EXPECT_EQ(args.type(i), types[i]) << i;
  EXPECT_EQ(args.getInt(0), 5);
  EXPECT_EQ(args.getDouble(1), 2.5);
  EXPECT_EQ(args.getInt(2), 1);
  EXPECT_EQ(args.getInterval(3), (BInterval{3, 8}));
  // A fatal check, as the next line dereferences the pointer.
  ASSERT_NE(args.getCollection(4), nullptr);
  EXPECT_EQ(args.getCollection(4)->toString(), "{ 4, 1 }");
  ASSERT_NE(args.getArray(5), nullptr);
  EXPECT_EQ(args.getArray(5)->toString(), "{ 9 }");
}

// Nothing is converted: the integer 5 read as a double gives NaN, not 5.0, and 2.5 read as an
// integer gives kUndef, not 2. Intervals answer with an undefined interval, collections and arrays
// with null.
TEST(BArgumentsTest, ReadingAnotherTypeGivesTheUndefinedValue) {
  const BDynamicArguments args = mixedArguments();
  EXPECT_EQ(args.getInt(1), kUndef);
  EXPECT_EQ(args.getInt(4), kUndef);
  // NaN compares unequal to itself, so an equality check could not pass here.
  EXPECT_TRUE(std::isnan(args.getDouble(0)));
  EXPECT_TRUE(args.getInterval(0).isUndefined());
  EXPECT_EQ(args.getCollection(5), nullptr);
  EXPECT_EQ(args.getArray(4), nullptr);
}

// A null pointer still takes a position and keeps the tag of the method that added it. Copying the
// list has to carry such an entry over as null instead of cloning through it.
TEST(BArgumentsTest, AbsentCollectionsAndArraysAreUndefinedArguments) {
  BDynamicArguments args;
  args.addCollection(nullptr);
  args.addArray(nullptr);
  EXPECT_EQ(args.type(0), PublicType::Collection);
  EXPECT_EQ(args.getCollection(0), nullptr);
  EXPECT_EQ(args.type(1), PublicType::Array);
  EXPECT_EQ(args.getArray(1), nullptr);
  const BDynamicArguments copy = args;
  EXPECT_EQ(copy.getCollection(0), nullptr);
  EXPECT_EQ(copy.getArray(1), nullptr);
}

// Argument start + k goes to slot k of the output. A slot whose argument has another type is
// skipped, not compacted away, and keeps the value it was filled with beforehand.
TEST(BArgumentsTest, BulkCopiesTakeOnlyTheirOwnType) {
  BDynamicArguments args;
  args.addInt(5);
  args.addDouble(2.5);
  args.addInt(1);
  args.addInterval(BInterval{-4, 2});
  args.addDouble(-0.5);

  // Arguments 0 to 2 are 5, 2.5 and 1, so the double leaves -9 in the middle slot, while the 1 is
  // copied although its tag is Bool.
  std::int64_t ints[3] = {-9, -9, -9};
  args.copyInts(ints, 0, 3);
  EXPECT_EQ(std::vector<std::int64_t>(ints, ints + 3), (std::vector<std::int64_t>{5, -9, 1}));

  // Starting at 1 leaves 5 - 1 = 4 arguments, hence four slots. The boolean and the interval leave
  // their 7s in the middle.
  double doubles[4] = {7, 7, 7, 7};
  args.copyDoubles(doubles, 1, 10);  // n beyond the count stops at the count
  EXPECT_EQ(std::vector<double>(doubles, doubles + 4), (std::vector<double>{2.5, 7, 7, -0.5}));

  BInterval intervals[2] = {{1, 1}, {1, 1}};
  // In 32 bits, 2 + 4294967295 wraps to 1, so a limit computed as start + n would copy nothing.
  // The range covers arguments 2 to 4, yet two slots are enough because argument 4 is a double and
  // is not written.
  args.copyIntervals(intervals, 2, std::numeric_limits<std::uint32_t>::max());
  EXPECT_EQ(intervals[0], (BInterval{1, 1}));
  EXPECT_EQ(intervals[1], (BInterval{-4, 2}));

  std::int64_t none = -9;
  args.copyInts(&none, 5, 1);  // start at the count: nothing
  args.copyInts(&none, 0, 0);
  EXPECT_EQ(none, -9);
}

TEST(BArgumentsTest, CopyingTheListCopiesOwnedValuesDeeply) {
  // Held by pointer so that the source can be destroyed before the copy is read. Values shared
  // between the two lists would then dangle.
  auto original = std::make_unique<BDynamicArguments>(mixedArguments());
  const BDynamicArguments copy = *original;
  EXPECT_NE(copy.getCollection(4), original->getCollection(4));
  EXPECT_NE(copy.getArray(5), original->getArray(5));
  original.reset();
  EXPECT_EQ(copy.getInt(0), 5);
  EXPECT_EQ(copy.getDouble(1), 2.5);
  EXPECT_EQ(copy.getInterval(3), (BInterval{3, 8}));
  EXPECT_EQ(copy.getCollection(4)->toString(), "{ 4, 1 }");
  EXPECT_EQ(copy.getArray(5)->toString(), "{ 9 }");
}

TEST(BArgumentsTest, MovingTheListTransfersOwnedValues) {
  BDynamicArguments original = mixedArguments();
  // Taken before the move and only compared afterwards: the same address in the new list shows
  // that the collection was handed over, not cloned.
  const BCollection* collection = original.getCollection(4);
  const BDynamicArguments moved = std::move(original);
  EXPECT_EQ(moved.getCollection(4), collection);
  EXPECT_EQ(moved.getInterval(3), (BInterval{3, 8}));
}

// One target passes through three states: an owned collection, a plain interval, then an owned
// array. Each assignment has to release or replace what the previous state held.
TEST(BArgumentsTest, AssigningTaggedValuesReplacesTheOwnedObject) {
  BTaggedValue target = BTaggedValue::ofCollection(std::make_unique<BDynamicCollection>(std::vector<std::int64_t>{1}));
  const BTaggedValue interval = BTaggedValue::ofInterval(BInterval{0, 3});
  target = interval;
  EXPECT_EQ(target.type(), PublicType::Interval);
  EXPECT_EQ(target.intervalValue(), (BInterval{0, 3}));
  EXPECT_EQ(interval.intervalValue(), (BInterval{0, 3}));

  BTaggedValue source = BTaggedValue::ofArray(std::make_unique<BDoubleDynamicArray>(true, std::vector<double>{0.5}));
  // Remembered before the move, to tell a transfer of the array from a clone with equal contents.
  const BArray* array = source.array();
  target = std::move(source);
  EXPECT_EQ(target.array(), array);
  EXPECT_EQ(source.array(), nullptr);  // a moved-from value owns nothing

  // Self-assignment has to keep the array alive: releasing the target's old object before cloning
  // the source would destroy the very value being copied.
  const BTaggedValue& self = target;
  target = self;
  EXPECT_EQ(target.array()->toString(), "{ 0.5 }");
}

// Recorded points follow the same rule for 0 and 1 as the argument lists, but report ExprType
// instead of PublicType.
TEST(BEvaluationPointArgumentsTest, AddedArgumentsAreTypedByValue) {
  BEvaluationPointArguments point;
  point.addIntArgument(0);
  point.addIntArgument(1);
  point.addIntArgument(-1);
  point.addIntArgument(7);
  point.addDoubleArgument(-0.0);
  ASSERT_EQ(point.nbArguments(), 5u);
  EXPECT_EQ(point.argumentTypes(),
            (std::vector<ExprType>{ExprType::Bool, ExprType::Bool, ExprType::Int, ExprType::Int, ExprType::Double}));
  EXPECT_EQ(point.intArgument(2), -1);
  EXPECT_EQ(point.intArgument(3), 7);
  EXPECT_EQ(point.doubleArgument(4), 0.0);
  // The equality above also holds for positive zero, so the sign has to be checked on its own.
  EXPECT_TRUE(std::signbit(point.doubleArgument(4)));
}

// Replacing an argument may change its type; the others keep theirs.
TEST(BEvaluationPointArgumentsTest, ReplacedArgumentsAreTypedByTheNewValue) {
  BEvaluationPointArguments point;
  point.addIntArgument(5);
  point.addDoubleArgument(2.5);
  point.addIntArgument(1);
  // The setters take the position first, then the value. Position 1 goes from double to integer,
  // position 0 from integer to double, and position 2 stays boolean because 0 is tagged like 1.
  point.setIntArgument(1, -3);
  point.setDoubleArgument(0, -0.5);
  point.setIntArgument(2, 0);
  EXPECT_EQ(point.argumentTypes(), (std::vector<ExprType>{ExprType::Double, ExprType::Int, ExprType::Bool}));
  EXPECT_EQ(point.doubleArgument(0), -0.5);
  EXPECT_EQ(point.intArgument(1), -3);
  EXPECT_EQ(point.intArgument(2), 0);

  // A fresh list with the new values has to match, which would fail if a replaced argument kept
  // its old type or value.
  BDynamicArguments call;
  call.addDouble(-0.5);
  call.addInt(-3);
  call.addInt(0);
  EXPECT_TRUE(point.matches(call));
}

// One argument on each side: an integer (kind 'i') or a double (kind 'd').
struct MatchCase {
  char pointKind;
  // Integers are also written as doubles in the table and cast back, which is exact for the small
  // values used.
  double pointValue;
  char callKind;
  double callValue;
  bool matches;
};

// Doubles follow neither plain rule: 0.0 and -0.0 are equal under == but do not match, while a NaN
// does not match even the same NaN, as a comparison of bits alone would. An integer 3 and a double
// 3.0 differ by type.
TEST(BEvaluationPointArgumentsTest, MatchesComparesTypesAndValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const MatchCase cases[] = {
      {'i', 5, 'i', 5, true},       {'i', 5, 'i', 6, false},     {'i', 1, 'i', 1, true},
      {'i', 0, 'i', 1, false},      {'i', -1, 'i', -1, true},    {'d', 2.5, 'd', 2.5, true},
      {'d', 2.5, 'd', 2.25, false}, {'d', 0.0, 'd', -0.0, false}, {'d', -0.0, 'd', -0.0, true},
      {'d', nan, 'd', nan, false},  {'i', 3, 'd', 3.0, false},   {'d', 3.0, 'i', 3, false},
  };
  for (const MatchCase& k : cases) {
    BEvaluationPointArguments point;
    BDynamicArguments call;
    k.pointKind == 'i' ? point.addIntArgument(static_cast<std::int64_t>(k.pointValue))
                       : point.addDoubleArgument(k.pointValue);
    k.callKind == 'i' ? call.addInt(static_cast<std::int64_t>(k.callValue)) : call.addDouble(k.callValue);
    EXPECT_EQ(point.matches(call), k.matches)
        << k.pointKind << ' ' << k.pointValue << " against " << k.callKind << ' ' << k.callValue;
  }
}

TEST(BEvaluationPointArgumentsTest, MatchesNeedsEveryArgumentInOrder) {
  BEvaluationPointArguments point;
  point.addIntArgument(4);
  point.addDoubleArgument(0.5);

  BDynamicArguments same;
  same.addInt(4);
  same.addDouble(0.5);
  EXPECT_TRUE(point.matches(same));

  BDynamicArguments swapped;
  swapped.addDouble(0.5);
  swapped.addInt(4);
  EXPECT_FALSE(point.matches(swapped));

  // The first two arguments agree, so a comparison that stops at the end of the point would accept
  // this list wrongly.
  BDynamicArguments longer = same;
  longer.addInt(0);
  EXPECT_FALSE(point.matches(longer));

  // The interval starts at 4, the value of the point's first argument, but its type already rules
  // out a match.
  BDynamicArguments interval;
  interval.addInterval(BInterval{4, 5});
  interval.addDouble(0.5);
  EXPECT_FALSE(point.matches(interval));

  EXPECT_TRUE(BEvaluationPointArguments().matches(BDynamicArguments()));
}

// An external function that only knows its return type: enough to type its
// calls, which the tests below never evaluate through a host.
class IntFunctionData final : public BFunctionData {
public:
  ExprType returnType() const override { return ExprType::Int; }
  void validate() override {}
  std::unique_ptr<BExpressionData> clone() const override { return std::make_unique<IntFunctionData>(); }
};

// A model calling an external function f on operands of every kind.
class OperandsModel {
public:
  // Operands are appended in the order given, and that order fixes the positions which the
  // argument views read. The returned index identifies the new expression in the model.
  std::uint32_t node(std::uint8_t code, const std::vector<std::uint32_t>& operands) {
    const std::uint32_t e = model.createExpression(code);
    for (std::uint32_t x : operands) model.addOperand(e, x);
    return e;
  }
  std::uint32_t intDecision() { return node(op::kInt, {model.intConstant(-10), model.intConstant(10)}); }

  // Must stay declared before f: members are initialized in declaration order, and f's initializer
  // calls into the model.
  BModel model;
  std::uint32_t f = model.addFunctionExpression(std::make_unique<IntFunctionData>());
};

TEST(BOperandsArgumentsTest, ReadsOperandsFromTheEvaluatorStores) {
  OperandsModel m;
  const std::uint32_t b = m.node(op::kBool, {});
  const std::uint32_t i = m.intDecision();
  const std::uint32_t x = m.node(op::kFloat, {m.model.doubleConstant(0), m.model.doubleConstant(5)});
  const std::uint32_t r = m.node(op::kRange, {m.model.intConstant(3), m.model.intConstant(8)});
  const std::uint32_t l = m.node(op::kList, {m.model.intConstant(6)});
  const std::vector<std::int64_t> values = {4, 2};
  const std::uint32_t a = m.model.createIntConstArray(values.data(), 2);
  const std::uint32_t call = m.node(op::kCall, {m.f, b, i, x, r, l, a});
  m.model.addObjective(call, ObjectiveDirection::Minimize);
  m.model.close();

  BSolution solution(m.model);
  solution.setIntChecked(b, 1);
  solution.setIntChecked(i, -7);
  solution.setDoubleChecked(x, 2.5);
  solution.setCollectionChecked(l, std::make_unique<BDynamicCollection>(std::vector<std::int64_t>{5, 0}));
  // The range operand is computed from its bounds and not set by hand like the decisions, so
  // evaluation comes before the view reads it.
  solution.ensureEvaluated(call);

  // The bounds are a half-open range of operand positions: [1, 7) skips the function at position 0
  // and leaves six arguments, renumbered from 0.
  const BOperandsArguments args(solution.propagator(), call, 1, 7);
  ASSERT_EQ(args.count(), 6u);
  const PublicType types[] = {PublicType::Bool,     PublicType::Int,        PublicType::Double,
                              PublicType::Interval, PublicType::Collection, PublicType::Array};
  for (std::uint32_t k = 0; k < 6; ++k) EXPECT_EQ(args.type(k), types[k]) << k;
  EXPECT_EQ(args.getInt(0), 1);
  EXPECT_EQ(args.getInt(1), -7);
  EXPECT_EQ(args.getDouble(2), 2.5);
  EXPECT_EQ(args.getInterval(3), (BInterval{3, 8}));
  ASSERT_NE(args.getCollection(4), nullptr);
  EXPECT_EQ(args.getCollection(4)->toString(), "{ 5, 0 }");
  ASSERT_NE(args.getArray(5), nullptr);
  EXPECT_EQ(args.getArray(5)->toString(), "{ 4, 2 }");
  EXPECT_TRUE(args.getInterval(1).isUndefined());  // no interval stored for an integer

  // Only the boolean and the integer are written; the other four slots keep their initial 0.
  std::int64_t ints[6] = {0, 0, 0, 0, 0, 0};
  args.copyInts(ints, 0, 6);
  EXPECT_EQ(std::vector<std::int64_t>(ints, ints + 6), (std::vector<std::int64_t>{1, -7, 0, 0, 0, 0}));

  // The function itself is operand 0; a sub-range starts at its first operand.
  const BOperandsArguments withFunction(solution.propagator(), call, 0, 2);
  EXPECT_EQ(withFunction.count(), 2u);
  EXPECT_EQ(withFunction.type(0), PublicType::Function);
  EXPECT_EQ(withFunction.type(1), PublicType::Bool);
  EXPECT_EQ(BOperandsArguments(solution.propagator(), call, 3, 3).count(), 0u);
}

TEST(BOperandsArgumentsTest, ArgumentDependentOperandsTakeTheTypeOfTheLambdaUse) {
  OperandsModel m;
  // The argument has no type of its own in the model. Each scope opened below gives it one, so the
  // same call reads an integer first and a double later.
  const std::uint32_t lambda = m.model.createExpression(op::kLambdaFunction);
  const std::uint32_t argument = m.model.createExpression(op::kArgument);
  const std::uint32_t body = m.node(op::kCall, {m.f, argument});
  m.model.addOperand(lambda, argument);
  m.model.addOperand(lambda, body);
  const std::uint32_t range = m.node(op::kRange, {m.model.intConstant(0), m.model.intConstant(3)});
  m.model.addObjective(m.node(op::kSum, {range, lambda}), ObjectiveDirection::Minimize);
  m.model.close();

  BSolution solution(m.model);
  BSolutionPropagator& evaluator = solution.propagator();
  // Expectations inside a callback that is not called cannot fail, so this flag shows that the
  // integer callback ran.
  bool visited = false;
  {
    // The guard has to outlive applyLambda(), and the enclosing block ends it before the scope for
    // doubles is opened on the same lambda.
    LambdaTypeScope guard = openIntLambdaScope(evaluator, lambda);
    evaluator.applyLambda(lambda, std::int64_t{7}, [&](std::uint32_t use) {
      const BOperandsArguments args(evaluator, use, 1, 2);
      EXPECT_EQ(args.type(0), PublicType::Int);
      EXPECT_EQ(args.getInt(0), 7);
      visited = true;
    });
  }
  {
    LambdaTypeScope guard = openDoubleLambdaScope(evaluator, lambda);
    evaluator.applyLambda(lambda, -0.5, [&](std::uint32_t use) {
      const BOperandsArguments args(evaluator, use, 1, 2);
      EXPECT_EQ(args.type(0), PublicType::Double);
      EXPECT_EQ(args.getDouble(0), -0.5);
      // matches() accepts the operand view as well as an owning list, so a recorded point can be
      // compared directly with a call in the model.
      BEvaluationPointArguments point;
      point.addDoubleArgument(-0.5);
      EXPECT_TRUE(point.matches(args));
    });
  }
  EXPECT_TRUE(visited);
}

}  // namespace
}  // namespace vorlan
