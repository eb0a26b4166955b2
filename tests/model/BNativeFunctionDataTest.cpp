// Host-function data: settings defaults, evaluation with and without cached
// points, the interruption protocol, copies, and the validation of
// evaluation points against the calls of the function.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ModelTestSupport.h"
#include "core/Errors.h"
#include "core/Interrupt.h"
#include "core/NumericHelpers.h"
#include "model/BArguments.h"
#include "model/BModel.h"
#include "model/BNativeFunctionData.h"
#include "model/OperatorCodes.h"

namespace vorlan {
namespace b_native_function_data_test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::int64_t kMaxInt = std::numeric_limits<std::int64_t>::max();

// Host functions counting their calls through the user data.
std::int64_t countingInt(BSolver*, const BArguments* args, void* user) {
  ++*static_cast<int*>(user);
  return args->getInt(0) * 10;
}
double countingDouble(BSolver*, const BArguments* args, void* user) {
  ++*static_cast<int*>(user);
  return args->getDouble(0) / 2;
}
// Appends to the result and never clears it, so whatever the caller left in the array stays in
// front.
void countingIntArray(BSolver*, const BArguments* args, BIntDynamicArray* result, void* user) {
  ++*static_cast<int*>(user);
  result->add(args->getInt(0));
  result->add(-1);
}
void countingDoubleArray(BSolver*, const BArguments*, BDoubleDynamicArray* result, void* user) {
  ++*static_cast<int*>(user);
  result->add(0.5);
}
// Asks for an interruption and then returns normally, as a host callback would. The 1.0 must not
// reach the caller, because the evaluation throws once the host is done.
double interrupting(BSolver*, const BArguments*, void* user) {
  requestInterrupt("stop now", user);
  return 1.0;
}

// The settings come back as a more general type, and the setters used here belong to the derived
// one. The reference cast throws if the type does not fit, so a wrong assumption fails the test at
// once.
BFunctionSettingValues& valuesOf(BNativeFunctionData& data) {
  return dynamic_cast<BFunctionSettingValues&>(data.settings());
}

TEST(BNativeFunctionDataTest, SettingDefaultsByReturnType) {
  struct Case {
    ExprType type;
    bool nanable;
  };
  // The return type changes only one default: NaN is allowed for doubles and double arrays and
  // refused for the integer kinds. Both pairs of bounds exist for every kind and start fully open,
  // with -kMaxInt, not the smallest 64-bit value, as the lower integer end.
  for (const Case c : {Case{ExprType::Int, false}, Case{ExprType::IntArray, false}, Case{ExprType::Double, true},
                       Case{ExprType::DoubleArray, true}}) {
    SCOPED_TRACE(typeText(c.type));
    const BFunctionSettingValues s(c.type);
    EXPECT_FALSE(s.surrogateEnabled());
    EXPECT_EQ(s.isNanable(), c.nanable);
    EXPECT_EQ(s.getIntBounds(), std::make_pair(-kMaxInt, kMaxInt));
    EXPECT_EQ(s.getDoubleBounds(), std::make_pair(-kInf, kInf));
  }
}

// Any pair that holds no value is read back as 1 and -1, so a reader can recognize an empty range
// by its lower end being above its upper end. The values 5 and 4 that were set are not returned.
TEST(BNativeFunctionDataTest, CrossedBoundsReadAsEmptyPair) {
  BFunctionSettingValues s(ExprType::Double);
  s.setIntBounds(5, 4);
  s.setDoubleBounds(2.0, 1.0);
  EXPECT_EQ(s.getIntBounds(), std::make_pair(std::int64_t{1}, std::int64_t{-1}));
  EXPECT_EQ(s.getDoubleBounds(), std::make_pair(1.0, -1.0));
  // NaN compares false with everything, so a plain test for lower above upper would miss this
  // pair. It must count as empty too.
  s.setDoubleBounds(kNaN, 1.0);
  EXPECT_EQ(s.getDoubleBounds(), std::make_pair(1.0, -1.0));
}

TEST(BNativeFunctionDataTest, CreationSetsReturnTypeAndExpression) {
  BModel model;
  // Takes index 0, so that no function below has the index 0. Data that failed to record its
  // expression and held zero would otherwise pass for the first function.
  model.intConstant(3);
  int calls = 0;
  const std::uint32_t fi = model.createIntExternalFunction(nullptr, countingInt, &calls, nullptr);
  const std::uint32_t fd = model.createDoubleExternalFunction(nullptr, countingDouble, &calls, nullptr);
  const std::uint32_t fg = model.createDoubleExternalFunctionWithGradient(
      nullptr, countingDouble, [](BSolver*, const BArguments*, BDoubleDynamicArray*, void*) {}, &calls, nullptr);
  const std::uint32_t fa = model.createIntArrayExternalFunction(nullptr, countingIntArray, &calls, nullptr);
  const std::uint32_t fb = model.createDoubleArrayExternalFunction(nullptr, countingDoubleArray, &calls, nullptr);
  struct Case {
    std::uint32_t e;
    ExprType type;
  };
  for (const Case c : {Case{fi, ExprType::Int}, Case{fd, ExprType::Double}, Case{fg, ExprType::Double},
                       Case{fa, ExprType::IntArray}, Case{fb, ExprType::DoubleArray}}) {
    SCOPED_TRACE(c.e);
    EXPECT_EQ(model.op(c.e), op::kExternalFunction);
    EXPECT_EQ(model.type(c.e), ExprType::Function);
    const auto& data = dynamic_cast<const BNativeFunctionData&>(*model.data(c.e));
    EXPECT_EQ(data.returnType(), c.type);
    EXPECT_EQ(data.expression(), c.e);
    EXPECT_EQ(data.userData(), &calls);
  }
  // Only the variant created with a gradient has one. The function made by the plain creation call
  // reports null, which tells callers that no gradient can be asked for.
  const auto& withGradient = dynamic_cast<const BExternalFunctionData<double>&>(*model.data(fg));
  EXPECT_NE(withGradient.gradient(), nullptr);
  EXPECT_EQ(dynamic_cast<const BExternalFunctionData<double>&>(*model.data(fd)).gradient(), nullptr);
}

// A stored point answers only if surrogate use is on and its arguments match. The same point,
// argument 4 with answer 7, is present in all three cases, so the number of host calls shows which
// path was taken.
TEST(BNativeFunctionDataTest, ScalarEvaluationCallsHostUnlessACachedPointMatches) {
  struct Case {
    const char* label;
    bool surrogate;
    std::int64_t argument;
    std::int64_t expected;
    int calls;
  };
  const Case cases[] = {
      {"surrogate off: host called", false, 4, 40, 1},
      {"surrogate on, matching point", true, 4, 7, 0},
      {"surrogate on, no match", true, 5, 50, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    int calls = 0;
    // The last constructor argument is the index of the expression that the data belongs to. No
    // model is involved in the evaluations of this test, so 0 serves.
    BExternalFunctionData<std::int64_t> data(nullptr, &calls, 0);
    data.setFunction(countingInt);
    valuesOf(data).setSurrogateEnabled(c.surrogate);
    BEvaluationPoint& point = data.newEvaluationPoint();
    point.addIntArgument(4);
    point.setIntReturn(7);
    BDynamicArguments args;
    args.addInt(c.argument);
    EXPECT_EQ(data.evaluateInt(&args), c.expected);
    EXPECT_EQ(calls, c.calls);
  }
}

TEST(BNativeFunctionDataTest, WithoutArgumentListHostIsCalled) {
  int calls = 0;
  BExternalFunctionData<double> data(nullptr, &calls, 0);
  data.setFunction([](BSolver*, const BArguments* args, void* user) {
    ++*static_cast<int*>(user);
    return args == nullptr ? -1.0 : 1.0;
  });
  valuesOf(data).setSurrogateEnabled(true);
  // This point has no arguments, so it matches an empty argument list. A null list is a different
  // thing: it is passed on to the host as it is, and the stored 9.0 is not used for it.
  data.newEvaluationPoint().setDoubleReturn(9.0);
  EXPECT_EQ(data.evaluateDouble(nullptr), -1.0);
  EXPECT_EQ(calls, 1);
  BDynamicArguments none;
  EXPECT_EQ(data.evaluateDouble(&none), 9.0);
  EXPECT_EQ(calls, 1);
}

// The first evaluation runs with surrogate use off and fills an empty array through the host. The
// second is answered by a point and starts with 6 and -1 still in the array; the result must be 42
// alone, so a stored answer replaces the contents and does not append to them.
TEST(BNativeFunctionDataTest, ArrayEvaluationFillsOrReplacesResult) {
  int calls = 0;
  BArrayExternalFunctionData<std::int64_t> data(nullptr, &calls, 0);
  data.setFunction(countingIntArray);
  BDynamicArguments args;
  args.addInt(6);
  BIntDynamicArray result(false);
  data.evaluateIntArray(&args, result);
  EXPECT_EQ(result.values(), (std::vector<std::int64_t>{6, -1}));
  EXPECT_EQ(calls, 1);

  valuesOf(data).setSurrogateEnabled(true);
  BEvaluationPoint& point = data.newEvaluationPoint();
  point.addIntArgument(6);
  point.intArrayReturn().add(42);
  data.evaluateIntArray(&args, result);
  EXPECT_EQ(result.values(), (std::vector<std::int64_t>{42}));
  EXPECT_EQ(calls, 1);
}

// With surrogate use on, a host result answers the next call at the same
// arguments (and only at exactly those), for every return kind; the user's
// evaluation points are left as they were. With it off every call reaches
// the host.
TEST(BNativeFunctionDataTest, HostResultsAreRememberedWhenSurrogateUseIsOn) {
  for (const bool surrogate : {false, true}) {
    SCOPED_TRACE(surrogate ? "surrogate on" : "surrogate off");
    // Makes one set of expectations serve both modes: asking again at a known point costs no host
    // call with surrogate use on and one with it off.
    const int again = surrogate ? 0 : 1;  // host calls for a repeated point

    int intCalls = 0;
    BExternalFunctionData<std::int64_t> intData(nullptr, &intCalls, 0);
    intData.setFunction(countingInt);
    valuesOf(intData).setSurrogateEnabled(surrogate);
    BDynamicArguments three;
    three.addInt(3);
    EXPECT_EQ(intData.evaluateInt(&three), 30);
    EXPECT_EQ(intData.evaluateInt(&three), 30);
    EXPECT_EQ(intCalls, 1 + again);
    BDynamicArguments four;
    four.addInt(4);
    EXPECT_EQ(intData.evaluateInt(&four), 40);
    // The first point was asked twice and the second once, so the host ran twice with surrogate
    // use on and three times with it off.
    EXPECT_EQ(intCalls, 2 + again);

    int doubleCalls = 0;
    BExternalFunctionData<double> doubleData(nullptr, &doubleCalls, 0);
    doubleData.setFunction(countingDouble);
    valuesOf(doubleData).setSurrogateEnabled(surrogate);
    BDynamicArguments x;
    x.addDouble(0.25);
    BDynamicArguments negativeZero;
    negativeZero.addDouble(-0.0);
    BDynamicArguments zero;
    zero.addDouble(0.0);
    EXPECT_EQ(doubleData.evaluateDouble(&x), 0.125);
    EXPECT_EQ(doubleData.evaluateDouble(&x), 0.125);
    EXPECT_EQ(doubleData.evaluateDouble(&negativeZero), -0.0);
    // Comparing values can't tell 0.0 from -0.0, since they are equal. The count on the next line
    // does: x, -0.0 and 0.0 make three host calls, and the second question about x adds one more
    // only when surrogate use is off.
    EXPECT_EQ(doubleData.evaluateDouble(&zero), 0.0);  // another point: 0.0 and -0.0 differ
    EXPECT_EQ(doubleCalls, 3 + again);
    // Remembered host results are kept apart from the points that the user adds. The user's count
    // stays 0 while three answers are remembered.
    EXPECT_EQ(doubleData.evaluationPointCount(), 0u);
    EXPECT_EQ(doubleData.rememberedCount(), surrogate ? 3u : 0u);

    int arrayCalls = 0;
    BArrayExternalFunctionData<std::int64_t> arrayData(nullptr, &arrayCalls, 0);
    arrayData.setFunction(countingIntArray);
    valuesOf(arrayData).setSurrogateEnabled(surrogate);
    BDynamicArguments six;
    six.addInt(6);
    BIntDynamicArray first(false);
    // If the whole array were remembered, the next call would return 99 as well. What is kept must
    // start after the elements that were there before the call.
    first.add(99);  // the host appends: only its own values are the result
    arrayData.evaluateIntArray(&six, first);
    EXPECT_EQ(first.values(), (std::vector<std::int64_t>{99, 6, -1}));
    BIntDynamicArray second(false);
    arrayData.evaluateIntArray(&six, second);
    EXPECT_EQ(second.values(), (std::vector<std::int64_t>{6, -1}));
    EXPECT_EQ(arrayCalls, 1 + again);

    // A copy keeps what was remembered; discarding the points forgets it.
    BExternalFunctionData<std::int64_t> copy(intData);
    EXPECT_EQ(copy.evaluateInt(&three), 30);
    EXPECT_EQ(intCalls, 2 + 2 * again);
    copy.discardEvaluationPoints();
    EXPECT_EQ(copy.rememberedCount(), 0u);
    EXPECT_EQ(copy.evaluateInt(&three), 30);
    EXPECT_EQ(intCalls, 3 + 2 * again);
  }
}

// A host that throws leaves nothing remembered: the next call tries again.
TEST(BNativeFunctionDataTest, AFailedHostCallIsNotRemembered) {
  int calls = 0;
  BExternalFunctionData<double> data(nullptr, &calls, 0);
  data.setFunction([](BSolver*, const BArguments*, void* user) -> double {
    // The counter is raised before the throw, so the failed call is counted. The total of 2 below
    // is therefore one failure and one success, and the third evaluation is answered from memory.
    if (++*static_cast<int*>(user) == 1) throw std::runtime_error("first call fails");
    return 2.0;
  });
  valuesOf(data).setSurrogateEnabled(true);
  BDynamicArguments x;
  x.addDouble(1.0);
  EXPECT_THROW(data.evaluateDouble(&x), std::runtime_error);
  EXPECT_EQ(data.rememberedCount(), 0u);
  EXPECT_EQ(data.evaluateDouble(&x), 2.0);
  EXPECT_EQ(data.evaluateDouble(&x), 2.0);
  EXPECT_EQ(calls, 2);
}

// An undefined answer (NaN, the undefined integer) is not remembered either:
// the host is asked again, and a defined answer then is.
TEST(BNativeFunctionDataTest, AnUndefinedAnswerIsNotRemembered) {
  int doubleCalls = 0;
  BExternalFunctionData<double> d(nullptr, &doubleCalls, 0);
  d.setFunction([](BSolver*, const BArguments*, void* user) -> double {
    return ++*static_cast<int*>(user) == 1 ? kNaN : 3.0;
  });
  valuesOf(d).setSurrogateEnabled(true);
  BDynamicArguments x;
  x.addDouble(1.0);
  EXPECT_TRUE(std::isnan(d.evaluateDouble(&x)));
  EXPECT_EQ(d.rememberedCount(), 0u);
  EXPECT_EQ(d.evaluateDouble(&x), 3.0);
  EXPECT_EQ(d.evaluateDouble(&x), 3.0);
  EXPECT_EQ(doubleCalls, 2);
  EXPECT_EQ(d.rememberedCount(), 1u);

  int intCalls = 0;
  BExternalFunctionData<std::int64_t> i(nullptr, &intCalls, 0);
  i.setFunction([](BSolver*, const BArguments*, void* user) -> std::int64_t {
    return ++*static_cast<int*>(user) == 1 ? kIntUndefined : 7;
  });
  valuesOf(i).setSurrogateEnabled(true);
  BDynamicArguments k;
  k.addInt(4);
  EXPECT_EQ(i.evaluateInt(&k), kIntUndefined);
  EXPECT_EQ(i.rememberedCount(), 0u);
  EXPECT_EQ(i.evaluateInt(&k), 7);
  EXPECT_EQ(i.evaluateInt(&k), 7);
  EXPECT_EQ(intCalls, 2);
}

// After detaching, each kind has its own undefined answer: kIntUndefined for integers, NaN for
// doubles and an array left empty. Nothing is thrown and the host is not called, so a caller has
// to check the value.
TEST(BNativeFunctionDataTest, DetachedFunctionGivesUndefinedValues) {
  int calls = 0;
  BExternalFunctionData<std::int64_t> i(nullptr, &calls, 0);
  i.setFunction(countingInt);
  i.detachFunction();
  BExternalFunctionData<double> d(nullptr, &calls, 0);
  d.setFunction(countingDouble, [](BSolver*, const BArguments*, BDoubleDynamicArray*, void*) {});
  // Detaching drops the gradient along with the function, so a gradient can't be called after its
  // function is gone.
  d.detachFunction();
  BArrayExternalFunctionData<double> a(nullptr, &calls, 0);
  a.setFunction(countingDoubleArray);
  a.detachFunction();
  BDynamicArguments args;
  args.addInt(2);
  EXPECT_EQ(i.evaluateInt(&args), kIntUndefined);
  EXPECT_TRUE(std::isnan(d.evaluateDouble(&args)));
  EXPECT_EQ(d.gradient(), nullptr);
  BDoubleDynamicArray result(false);
  a.evaluateDoubleArray(&args, result);
  EXPECT_EQ(result.count(), 0u);
  EXPECT_EQ(calls, 0);
}

// Asking for a return kind that the data does not have gives that kind's undefined value and
// leaves the host alone. An integer function asked for a double answers NaN; its integer result is
// not converted.
TEST(BNativeFunctionDataTest, OtherReturnKindsGiveUndefinedValues) {
  int calls = 0;
  BExternalFunctionData<std::int64_t> i(nullptr, &calls, 0);
  i.setFunction(countingInt);
  BDynamicArguments args;
  args.addInt(2);
  EXPECT_TRUE(std::isnan(i.evaluateDouble(&args)));
  BDoubleDynamicArray result(false);
  i.evaluateDoubleArray(&args, result);
  EXPECT_EQ(result.count(), 0u);
  EXPECT_EQ(calls, 0);
}

TEST(BNativeFunctionDataTest, InterruptionInsideHostFunctionIsThrownAfterItReturns) {
  // Only the address matters. It goes in as user data, is handed to the interruption request by
  // the host function, and must come back unchanged in the error.
  int token = 0;
  BExternalFunctionData<double> data(nullptr, &token, 0);
  data.setFunction(interrupting);
  BDynamicArguments args;
  try {
    data.evaluateDouble(&args);
    // Reached only if the evaluation returned normally. Without this line the test would pass even
    // when nothing is thrown.
    ADD_FAILURE() << "no InterruptionError";
  } catch (const InterruptionError& e) {
    EXPECT_STREQ(e.what(), "stop now");
    EXPECT_EQ(e.data(), &token);
  }
  // The request has to be cleared by the time the error arrives, or it would still be pending for
  // later work.
  EXPECT_FALSE(interruptRequest().requested);
}

TEST(BNativeFunctionDataTest, StaleInterruptionIsClearedBeforeTheCall) {
  int calls = 0;
  BExternalFunctionData<double> data(nullptr, &calls, 0);
  data.setFunction(countingDouble);
  // Leaves a request pending from before the evaluation. Only a request made while the host runs
  // may stop that call, so this one is dropped and the host's answer, 4.0 / 2, is returned.
  requestInterrupt("stale", nullptr);
  BDynamicArguments args;
  args.addDouble(4.0);
  EXPECT_EQ(data.evaluateDouble(&args), 2.0);
  EXPECT_FALSE(interruptRequest().requested);
}

TEST(BNativeFunctionDataTest, CloneCopiesPointsSettingsAndFunction) {
  int calls = 0;
  BExternalFunctionData<std::int64_t> data(nullptr, &calls, 5);
  data.setFunction(countingInt);
  valuesOf(data).setSurrogateEnabled(true);
  data.newEvaluationPoint().addIntArgument(2);
  const auto copy = data.clone();
  auto& c = dynamic_cast<BExternalFunctionData<std::int64_t>&>(*copy);
  // Both changes are made to the original after cloning. The copy must still have surrogate use on
  // and exactly one point, which shows that settings and points are held separately and not
  // shared.
  valuesOf(data).setSurrogateEnabled(false);
  data.newEvaluationPoint();
  EXPECT_EQ(c.evaluationPointCount(), 1u);
  EXPECT_TRUE(c.nativeFunctionUsesSurrogate());
  EXPECT_EQ(c.function(), data.function());
  EXPECT_EQ(c.expression(), 5u);
  EXPECT_EQ(c.userData(), &calls);
  // A point takes its return type from the function that made it and keeps it in the copy.
  EXPECT_EQ(c.evaluationPointAt(0).returnType(), ExprType::Int);
}

// Being integral depends on the kind of the argument alone, so the undefined integer at position 1
// is both integral and undefined. Undefined covers NaN, the undefined integer, null arrays and
// null collections, and an interval whose start is undefined; only 1, 0.5 and the interval from 1
// to 3 count as defined.
TEST(BNativeFunctionDataTest, ArgumentQueries) {
  BDynamicArguments args;
  args.addInt(1);
  args.addInt(kIntUndefined);
  args.addDouble(kNaN);
  args.addDouble(0.5);
  args.addArray(nullptr);
  args.addCollection(nullptr);
  args.addInterval(BInterval{kIntUndefined, 3});
  args.addInterval(BInterval{1, 3});
  // Both tables follow the order in which the arguments were added. The loop runs to the argument
  // count, so another argument needs an entry in each table or the loop reads past their ends.
  const bool integral[] = {true, true, false, false, false, false, false, false};
  const bool undefined[] = {false, true, true, false, true, true, true, false};
  for (std::uint32_t i = 0; i < args.count(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(isIntegralArgument(args, i), integral[i]);
    EXPECT_EQ(isUndefinedArgument(args, i), undefined[i]);
  }
}

// --- validation ---

// One function named f, one call of it on `arguments`, points added by
// `points`, settings changed by `configure`; the model is closed so that the
// call is typed.
struct ValidationCase {
  const char* label;
  ExprType returnType;
  // Creates the arguments of the call in the given builder and returns their indices in call
  // order. It runs before the model is closed, as it adds expressions.
  std::function<std::vector<std::uint32_t>(ModelBuilder&)> arguments;
  // May be empty, in which case the defaults for the return type stay in force.
  std::function<void(BFunctionSettingValues&)> configure;
  // Runs after the settings are changed. It must be set in every case, because it is called
  // without a check.
  std::function<void(BNativeFunctionData&)> points;
  std::string message;  // empty: validation passes
};

// Types other than the three listed end up as a double array function. The user pointer is null,
// and the counting functions write through it, so functions made here may be validated but must
// not be evaluated.
std::uint32_t createFunction(BModel& model, ExprType returnType) {
  switch (returnType) {
    case ExprType::Int:
      return model.createIntExternalFunction(nullptr, countingInt, nullptr, nullptr);
    case ExprType::Double:
      return model.createDoubleExternalFunction(nullptr, countingDouble, nullptr, nullptr);
    case ExprType::IntArray:
      return model.createIntArrayExternalFunction(nullptr, countingIntArray, nullptr, nullptr);
    default:
      return model.createDoubleArrayExternalFunction(nullptr, countingDoubleArray, nullptr, nullptr);
  }
}

std::string validationMessage(const ValidationCase& c) {
  ModelBuilder m;
  const std::uint32_t f = m.named(createFunction(m.model, c.returnType), "f");
  const std::uint32_t call = m.model.createExpression(op::kCall);
  // The function has to be the first operand of the call, with the arguments after it. Argument 0
  // in a message is therefore operand 1 of the call.
  m.model.addOperand(call, f);
  for (std::uint32_t a : c.arguments(m)) m.model.addOperand(call, a);
  m.close();
  auto& data = dynamic_cast<BNativeFunctionData&>(*m.model.data(f));
  if (c.configure) c.configure(valuesOf(data));
  c.points(data);
  // The helper returns a fixed text when nothing was thrown. It is turned into an empty string
  // here, so that a case expecting success can simply state an empty message.
  const std::string message = messageOf([&] { data.validate(); });
  return message == "(no BuilderError)" ? "" : message;
}

std::vector<std::uint32_t> oneInt(ModelBuilder& m) { return {m.intDecision(0, 10)}; }
std::vector<std::uint32_t> oneDouble(ModelBuilder& m) { return {m.floatDecision(0.0, 1.0)}; }

// The returned function keeps its own copies of the arguments and the value, because it is run
// long after this call has ended. Each run adds one new point to the data it is given.
auto intPoint(std::vector<std::int64_t> args, std::int64_t value) {
  return [args, value](BNativeFunctionData& d) {
    BEvaluationPoint& p = d.newEvaluationPoint();
    for (std::int64_t a : args) p.addIntArgument(a);
    p.setIntReturn(value);
  };
}

auto doublePoint(std::vector<double> args, double value) {
  return [args, value](BNativeFunctionData& d) {
    BEvaluationPoint& p = d.newEvaluationPoint();
    for (double a : args) p.addDoubleArgument(a);
    p.setDoubleReturn(value);
  };
}

// Contains the function's name as it appears in the messages, so the functions used with it must
// be named f.
const std::string kPrefix = "Evaluation point for function f: f";

TEST(BNativeFunctionDataTest, ValidationOfReturnValues) {
  // Doubles allow NaN by default, so refusing it has to be switched on. Integers refuse the
  // undefined value without any setting, as the second case shows.
  const auto notNanable = [](BFunctionSettingValues& s) { s.setNanable(false); };
  // Bounds are checked against the value that the point returns: 5 fails for 0 to 4, and -0.5
  // fails for 0.0 to 1.0. Crossed bounds hold no value at all, so even 0.5, which lies between the
  // two numbers given, is refused.
  const ValidationCase cases[] = {
      {"int in bounds", ExprType::Int, oneInt, nullptr, intPoint({3}, 5), ""},
      {"int undefined", ExprType::Int, oneInt, nullptr, intPoint({3}, kIntUndefined),
       kPrefix + " is invalid: the return value is NaN but the function is defined to disallow NaN values."},
      {"int above bound", ExprType::Int, oneInt, [](auto& s) { s.setIntBounds(0, 4); }, intPoint({3}, 5),
       kPrefix + " is invalid: the return value is out of the bounds set for the function."},
      {"double NaN, nanable", ExprType::Double, oneDouble, nullptr, doublePoint({0.5}, kNaN), ""},
      {"double NaN, not nanable", ExprType::Double, oneDouble, notNanable, doublePoint({0.5}, kNaN),
       kPrefix + " is invalid: the return value is NaN but the function is defined to disallow NaN values."},
      {"double with crossed bounds", ExprType::Double, oneDouble, [](auto& s) { s.setDoubleBounds(1.0, 0.0); },
       doublePoint({0.5}, 0.5), kPrefix + " is invalid: the return value is out of the bounds set for the function."},
      {"double below bound", ExprType::Double, oneDouble, [](auto& s) { s.setDoubleBounds(0.0, 1.0); },
       doublePoint({0.5}, -0.5), kPrefix + " is invalid: the return value is out of the bounds set for the function."},
      {"array return", ExprType::IntArray, oneInt, nullptr, intPoint({3}, 0), ""},
  };
  // The label goes into the trace, since a failing comparison would otherwise not say which row it
  // came from.
  for (const ValidationCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(validationMessage(c), c.message);
  }
}

TEST(BNativeFunctionDataTest, ValidationOfArguments) {
  const auto twoInts = [](ModelBuilder& m) { return std::vector<std::uint32_t>{m.intDecision(0, 10), m.intDecision(0, 10)}; };
  const auto boolArg = [](ModelBuilder& m) { return std::vector<std::uint32_t>{m.boolDecision()}; };
  // Types are compared by width: the value 1 is boolean and fits an integer argument, 2 is an
  // integer and does not fit a boolean one, and 2.0 is a double and is refused for an integer
  // argument although it is a whole number. Bounds apply to decisions only: the sum can reach at
  // most 17, yet 99 is accepted. Double bounds have a small tolerance, so 1.0000005 passes against
  // 1.0 and 1.01 does not.
  const ValidationCase cases[] = {
      {"count", ExprType::Int, twoInts, nullptr, intPoint({3}, 0),
       kPrefix + " is invalid: 2 arguments were expected but 1 were provided."},
      {"boolean value for an integer argument", ExprType::Int, oneInt, nullptr, intPoint({1}, 0), ""},
      {"integer value for a boolean argument", ExprType::Int, boolArg, nullptr, intPoint({2}, 0),
       kPrefix + " is invalid: argument 0 expected a value of type 'boolean' but a value of type 'integer' was found."},
      {"double value for an integer argument", ExprType::Int, oneInt, nullptr, doublePoint({2.0}, 0),
       kPrefix + " is invalid: argument 0 expected a value of type 'integer' but a value of type 'double' was found."},
      {"int decision above its bound", ExprType::Int, twoInts, nullptr, intPoint({3, 11}, 0),
       kPrefix + " is invalid: argument 1 is out of bounds."},
      {"int decision undefined", ExprType::Int, oneInt, nullptr, intPoint({kIntUndefined}, 0),
       kPrefix + " is invalid: argument 0 cannot be NaN (Not a Number)."},
      {"float decision within tolerance", ExprType::Double, oneDouble, nullptr, doublePoint({1.0000005}, 0.0), ""},
      {"float decision out of bounds", ExprType::Double, oneDouble, nullptr, doublePoint({1.01}, 0.0),
       kPrefix + " is invalid: argument 0 is out of bounds."},
      {"float decision NaN", ExprType::Double, oneDouble, nullptr, doublePoint({kNaN}, 0.0),
       kPrefix + " is invalid: argument 0 cannot be NaN (Not a Number)."},
      {"non-decision not bound-checked", ExprType::Int, [](ModelBuilder& m) {
         return std::vector<std::uint32_t>{m.node(op::kSum, {m.intDecision(0, 10), m.integer(7)})}; },
       nullptr, intPoint({99}, 0), ""},
  };
  for (const ValidationCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(validationMessage(c), c.message);
  }
}

TEST(BNativeFunctionDataTest, ValidationOfReturnTypes) {
  // Gives the point an argument and leaves its returned array empty, which is accepted as a valid
  // result.
  const auto arrayPoint = [](BNativeFunctionData& d) { d.newEvaluationPoint().addIntArgument(3); };
  EXPECT_EQ(validationMessage({"array", ExprType::DoubleArray, oneInt, nullptr, arrayPoint, ""}), "");
  // Points take the function's return type, so a mismatch needs a call typed
  // otherwise: compare the checks directly.
  ModelBuilder m;
  const std::uint32_t f = m.named(createFunction(m.model, ExprType::IntArray), "f");
  auto& data = dynamic_cast<BNativeFunctionData&>(*m.model.data(f));
  EXPECT_EQ(messageOf([&] { data.checkArrayReturnType(ExprType::IntArray, ExprType::DoubleArray); }),
            kPrefix + " is invalid: the function expects an array of type 'one-dimensional int array' as return "
                      "value, but an array of type 'one-dimensional double array' was found.");
  const std::uint32_t call = m.model.createExpression(op::kCall);
  m.model.addOperand(call, f);
  // The type is set by hand because this model is never closed. The call then claims to be an
  // integer while the new point has the function's type, an integer array, and the check must name
  // both.
  m.model.setType(call, ExprType::Int);
  EXPECT_EQ(messageOf([&] { data.checkReturnValue(data.newEvaluationPoint(), call); }),
            kPrefix + " is invalid: the function expects a return value of type 'integer' but 'one-dimensional int "
                      "array' was provided in the evaluation point.");
}

// Function data looks up its calls in a model to count their arguments. A copied model has to use
// its own calls, and the test makes the two models differ so that a lookup in the wrong one shows.
TEST(BNativeFunctionDataTest, CopiedModelValidatesItsOwnCalls) {
  ModelBuilder m;
  const std::uint32_t f = m.named(createFunction(m.model, ExprType::Int), "f");
  const std::uint32_t call = m.model.createExpression(op::kCall);
  m.model.addOperand(call, f);
  m.model.addOperand(call, m.intDecision(0, 10));
  m.close();
  // Taken after closing, so the call in the copy already has its type and validation can run
  // without closing the copy.
  BModel copy(m.model);
  // A second argument in the original only: the copy's call still fits.
  m.model.reopen();
  m.model.addOperand(call, m.intDecision(0, 10));
  // Reopening removed the inferred types, and validation compares against them, so the changed
  // model has to be closed again first.
  m.model.close();
  auto& data = dynamic_cast<BNativeFunctionData&>(*copy.data(f));
  // Builds the point maker and runs it at once on the copy's data. The same point is later added
  // to the original: one argument fits the copy's call, while the original's call now expects two.
  intPoint({3}, 0)(data);
  EXPECT_EQ(messageOf([&] { data.validate(); }), "(no BuilderError)");
  auto& original = dynamic_cast<BNativeFunctionData&>(*m.model.data(f));
  intPoint({3}, 0)(original);
  EXPECT_EQ(messageOf([&] { original.validate(); }),
            kPrefix + " is invalid: 2 arguments were expected but 1 were provided.");
}

}  // namespace
}  // namespace vorlan
