// The descriptor of the black-box function: what it reads from the model and
// the function's settings, the checks on returned values with their exact
// messages, the two stores, the best feasible point, and evaluations through
// a counting host.
#include "blackbox/BbFunction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "BbTestModel.h"
#include "core/Errors.h"
#include "model/BModel.h"
#include "model/BNativeFunctionData.h"
#include "core/NumericHelpers.h"
#include "model/BDynamicArray.h"
#include "model/BSolution.h"

namespace vorlan {
namespace bb_function_test {

using bb_test::BbTestModel;
using bb_test::HostKind;

constexpr double kInf = std::numeric_limits<double>::infinity();
// NaN compares unequal even to itself, so a test that expects it has to ask std::isnan instead of
// using EXPECT_EQ.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The message of the BbError that `f` throws ("" when it throws none).
template <typename F>
std::string bbMessage(F&& f) {
  // Only BbError is turned into text. An exception of another type passes through and fails the
  // test, so "" really means that f() finished.
  try {
    f();
  } catch (const BbError& e) {
    // The text is copied into the returned string, because the exception object is gone once the
    // handler ends.
    return e.what();
  }
  return "";
}

// A double function of (float in [-1.5, 2.5], int in [-3, 7], bool),
// minimized, with `configure` run on its settings before close.
struct ScalarModel {
  // The order of the arguments in makeCall fixes the coordinates of every point in these tests: 0
  // is the float, 1 the integer, 2 the boolean. The model stays open here, so a test can still
  // change the settings before close().
  explicit ScalarModel(HostKind kind = HostKind::Real) : t(kind) {
    x = t.floatDecision(-1.5, 2.5);
    n = t.intDecision(-3, 7);
    b = t.boolDecision();
    t.makeCall({x, n, b});
  }
  // The returned function points into this model's function data, so the ScalarModel must outlive
  // it.
  BbFunction close() {
    t.close(t.call);
    BbFunction f(t.model(), BbTestModel::u(t.call));
    // A scalar function has the call itself as its single return slot. Without this registration
    // there would be no slot for a returned value to fill.
    f.registerReturnSlot(t.model(), BbTestModel::u(t.call));
    return f;
  }
  BbTestModel t;
  int x = -1;
  int n = -1;
  int b = -1;
};

// A double-array function of two floats whose model reads at(call, 2) and
// at(call, 0), in that order.
struct ArrayModel {
  explicit ArrayModel(HostKind kind) : t(kind) {
    const int x = t.floatDecision(0, 10);
    const int y = t.floatDecision(0, 10);
    t.makeCall({x, y});
    // Both nodes index the same call, so one evaluation of the function serves the two values.
    at2 = t.node(op::kAt, {t.call, t.intConstant(2)});
    at0 = t.node(op::kAt, {t.call, t.intConstant(0)});
  }
  BbFunction close() {
    // Both reads have to be attached before the model closes: at0 becomes an objective here and
    // at2 is handed to close().
    apiCheckedAddObjective(&t.solver, at0, 0);
    t.close(at2);
    BbFunction f(t.model(), BbTestModel::u(t.call));
    // Slots are numbered in order of registration, not by array index. With index 2 first, a
    // returned array {1.5, 2.5, 3.5} becomes the return values {3.5, 1.5}.
    EXPECT_EQ(f.registerReturnSlot(t.model(), BbTestModel::u(at2)), 0u);
    EXPECT_EQ(f.registerReturnSlot(t.model(), BbTestModel::u(at0)), 1u);
    return f;
  }
  BbTestModel t;
  int at2 = -1;
  int at0 = -1;
};

std::vector<std::vector<double>> coordinatesOf(const FunctionPointStore& store) {
  // The coordinates are copied, so a result taken before some operation can be compared with the
  // store after it. The order is that of the store.
  std::vector<std::vector<double>> out;
  for (const auto& p : store) out.push_back(p->coordinates);
  return out;
}

TEST(BbFunctionTest, ConstructionReadsArgumentsAndDefaults) {
  ScalarModel m;
  const BbFunction f = m.close();
  // The descriptor names the call by its expression id in the model, here and in its return slots.
  EXPECT_EQ(f.callExpression, BbTestModel::u(m.t.call));
  EXPECT_EQ(f.returnKind, kBbDoubleScalar);
  EXPECT_EQ(f.argumentKinds, (std::vector<std::int32_t>{kBbFloatArgument, kBbIntegerArgument, kBbBooleanArgument}));
  EXPECT_EQ(f.argumentLower, (std::vector<double>{-1.5, -3, 0}));
  // A boolean argument is given the range 0 to 1, so all three kinds share the same arrays of
  // double bounds.
  EXPECT_EQ(f.argumentUpper, (std::vector<double>{2.5, 7, 1}));
  // Defaults of a double function: unbounded, NaN allowed, the largest
  // evaluation limit.
  EXPECT_EQ(f.returnLower, -kInf);
  EXPECT_EQ(f.returnUpper, kInf);
  EXPECT_TRUE(f.nanAllowed);
  // The budget is one less than the limit, here 2147483647 - 1.
  EXPECT_EQ(f.evaluationBudget, 2147483646u);
  EXPECT_EQ(f.minimizeObjective, (std::vector<std::uint32_t>{2}));
  EXPECT_EQ(f.objectiveSlot, (std::vector<std::uint32_t>{kBbNone}));
  EXPECT_EQ(f.objectiveCount, 1u);
  // kBbNone means that there is no best point yet, so bestIndex must be compared with it before it
  // is used to index validPoints.
  EXPECT_EQ(f.bestIndex, kBbNone);
  EXPECT_EQ(f.importedCount, 0u);
  // Both flags start as set, so a function that has not registered a point does not look as if its
  // last point were valid and feasible.
  EXPECT_EQ(f.lastInvalid, 1u);
  EXPECT_EQ(f.lastViolated, 1u);
  EXPECT_EQ(f.functionData, &m.t.data());
  EXPECT_TRUE(f.validPoints.empty());
  EXPECT_TRUE(f.invalidPoints.empty());
  ASSERT_EQ(f.returnSlots.size(), 1u);
  EXPECT_EQ(f.returnSlots[0].expression, BbTestModel::u(m.t.call));
  // -1 marks a slot that takes the scalar result and not an element of an array.
  EXPECT_EQ(f.returnSlots[0].arrayIndex, -1);
}

TEST(BbFunctionTest, ReturnBoundsAndBudgetComeFromTheSettings) {
  struct Case {
    const char* label;
    HostKind kind;
    std::function<void(BFunctionContext&)> configure;
    std::uint32_t returnKind;
    // Bounds are doubles for integer functions too. The literal 9223372036854775807.0 has no exact
    // double and rounds to 2 to the power 63, on both sides of the comparison.
    double lower;
    double upper;
    bool nanAllowed;
    std::uint32_t budget;
  };
  const Case cases[] = {
      {"double bounds", HostKind::Real,
       [](BFunctionContext& c) {
         c.setDouble("doubleLowerBound", -10);
         c.setDouble("doubleUpperBound", 20.5);
         // A limit of 5 leaves a budget of 4, and the limit of 1 further down leaves 0.
         c.setInt("evaluationLimit", 5);
       },
       kBbDoubleScalar, -10, 20.5, true, 4},
      {"double not nanable", HostKind::Real, [](BFunctionContext& c) { c.setBool("nanable", false); },
       kBbDoubleScalar, -kInf, kInf, false, 2147483646},
      {"double empty bounds", HostKind::Real,
       [](BFunctionContext& c) {
         // Lower 3 above upper 2 is an empty range. It is stored as the fixed pair 1 and -1, not
         // as 3 and 2, and no value is both at least 1 and at most -1.
         c.setDouble("doubleLowerBound", 3);
         c.setDouble("doubleUpperBound", 2);
         c.setInt("evaluationLimit", 1);
       },
       kBbDoubleScalar, 1, -1, true, 0},
      {"int defaults", HostKind::Integer, [](BFunctionContext&) {}, kBbIntScalar, -9223372036854775807.0,
       9223372036854775807.0, false, 2147483646},
      {"int bounds", HostKind::Integer,
       [](BFunctionContext& c) {
         c.setLlong("intLowerBound", -4);
         c.setLlong("intUpperBound", 9);
       },
       kBbIntScalar, -4, 9, false, 2147483646},
      {"int empty bounds", HostKind::Integer,
       [](BFunctionContext& c) {
         // The integer settings follow the same rule: 5 above 4 also becomes the pair 1 and -1.
         c.setLlong("intLowerBound", 5);
         c.setLlong("intUpperBound", 4);
       },
       kBbIntScalar, 1, -1, false, 2147483646},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScalarModel m(c.kind);
    // The settings must be changed before close(), because the descriptor takes its bounds, NaN
    // rule and budget from them when it is constructed.
    c.configure(m.t.settings());
    const BbFunction f = m.close();
    EXPECT_EQ(f.returnKind, c.returnKind);
    EXPECT_EQ(f.returnLower, c.lower);
    EXPECT_EQ(f.returnUpper, c.upper);
    EXPECT_EQ(f.nanAllowed, c.nanAllowed);
    EXPECT_EQ(f.evaluationBudget, c.budget);
  }
}

// A function made without the solver's named settings: its value settings
// give the bounds and NaN rule, the evaluation limit is unlimited.
TEST(BbFunctionTest, ValueSettingsWithoutNamedParameters) {
  bb_test::CountingHost host;
  BModel model;
  // The settings object is handed over to the model by the move below, so it has to be filled in
  // before that call.
  auto settings = std::make_unique<BFunctionSettingValues>(ExprType::Double);
  settings->setDoubleBounds(-1, 1);
  settings->setNanable(false);
  const std::uint32_t fn = model.createDoubleExternalFunction(nullptr, bb_test::realHost, &host, std::move(settings));
  const std::uint32_t x = model.createExpression(op::kFloat);
  // The operands of a float decision are its lower bound and then its upper bound, which come back
  // below as argumentLower 0 and argumentUpper 4.
  model.addOperand(x, model.doubleConstant(0));
  model.addOperand(x, model.doubleConstant(4));
  const std::uint32_t call = model.createExpression(op::kCall);
  // Operand 0 of a call is the function and the arguments follow from operand 1, so the order of
  // these two lines matters.
  model.addOperand(call, fn);
  model.addOperand(call, x);
  model.addObjective(call, ObjectiveDirection::Minimize);
  model.close();
  const BbFunction f(model, call);
  EXPECT_EQ(f.returnLower, -1);
  EXPECT_EQ(f.returnUpper, 1);
  EXPECT_FALSE(f.nanAllowed);
  EXPECT_EQ(f.evaluationBudget, 2147483646u);
  EXPECT_EQ(f.argumentLower, (std::vector<double>{0}));
  EXPECT_EQ(f.argumentUpper, (std::vector<double>{4}));
}

TEST(BbFunctionTest, ArrayFunctionsHaveOneSlotPerIndexedValue) {
  for (HostKind kind : {HostKind::Reals, HostKind::Integers}) {
    ArrayModel m(kind);
    BbFunction f = m.close();
    EXPECT_EQ(f.returnKind, kind == HostKind::Reals ? kBbDoubleArray : kBbIntArray);
    ASSERT_EQ(f.returnSlots.size(), 2u);
    // arrayIndex tells which element of the returned array is read, while position tells where
    // that value stands among the return values.
    EXPECT_EQ(f.returnSlots[0].arrayIndex, 2);
    EXPECT_EQ(f.returnSlots[0].position, 0u);
    EXPECT_EQ(f.returnSlots[1].arrayIndex, 0);
    EXPECT_EQ(f.returnSlots[1].position, 1u);
    // A slot registered again keeps its position.
    EXPECT_EQ(f.registerReturnSlot(m.t.model(), BbTestModel::u(m.at0)), 1u);
    // Registering at0 twice must not add a slot, or each point would need a third return value.
    EXPECT_EQ(f.returnSlots.size(), 2u);
  }
}

TEST(BbFunctionTest, ReturnValueChecksHaveTheirMessages) {
  struct Case {
    const char* label;
    bool nanable;
    double lower;
    double upper;
    double x;
    // The number in a message has at most six significant digits, so -1234567 appears as
    // -1.23457e+06.
    const char* message;  // "" when accepted
  };
  const Case cases[] = {
      {"nan refused", false, -kInf, kInf, kNaN, "External function returned NaN when it wasn't allowed."},
      {"nan allowed", true, -kInf, kInf, kNaN, ""},
      {"nan allowed even with empty bounds", true, 1, -1, kNaN, ""},
      {"inside", false, -2, 3, 3, ""},
      {"infinity inside infinite bounds", false, -kInf, kInf, kInf, ""},
      {"above", false, -2, 3, 3.5, "External function returned value 3.5 that wasn't within its bounds."},
      {"below", false, -2, 3, -1234567.0,
       "External function returned value -1.23457e+06 that wasn't within its bounds."},
      {"empty bounds", false, 1, -1, 0, "External function returned value 0 that wasn't within its bounds."},
      {"infinity above", false, -2, 3, kInf, "External function returned value inf that wasn't within its bounds."},
  };
  ScalarModel m;
  BbFunction f = m.close();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // All three fields are set again for each case, so nothing carries over from the one before.
    // An allowed NaN is accepted before the bounds are looked at, which is why it passes even with
    // the empty range 1 to -1. Both bounds are inclusive: 3 passes with an upper bound of 3.
    f.nanAllowed = c.nanable;
    f.returnLower = c.lower;
    f.returnUpper = c.upper;
    EXPECT_EQ(bbMessage([&] { f.checkReturnValue(c.x); }), c.message);
  }
}

TEST(BbFunctionTest, ReturnArrayChecksHaveTheirMessages) {
  ArrayModel m(HostKind::Reals);
  BbFunction f = m.close();
  // The slots read index 2 and index 0, so an array needs at least three elements. {1, 2} is too
  // short, and a fourth element does no harm.
  f.returnLower = -5;
  f.returnUpper = 5;
  f.nanAllowed = false;
  struct Case {
    std::vector<double> values;
    const char* message;
  };
  const Case cases[] = {
      {{1, 2, 3}, ""},
      {{1, 2, 3, 4}, ""},
      {{1, 2}, "External array is missing some values."},
      {{}, "External array is missing some values."},
      {{1, 2, 6}, "External function returned value 6 that wasn't within its bounds."},
      {{kNaN, 2, 3}, "External function returned NaN when it wasn't allowed."},
      // Slots are checked in slot order: index 2 before index 0.
      {{kNaN, 2, 6}, "External function returned value 6 that wasn't within its bounds."},
  };
  for (const Case& c : cases) {
    const BDoubleDynamicArray array(false, c.values);
    // The values are added to the failure output because these cases have no label.
    EXPECT_EQ(bbMessage([&] { f.checkReturnArray(&array); }), c.message) << Point(c.values).toString();
  }
  EXPECT_EQ(bbMessage([&] { f.checkReturnArray(nullptr); }), "External function returned nullptr.");
  // A scalar slot's index -1 is no position of any array.
  ScalarModel s;
  BbFunction scalar = s.close();
  const BDoubleDynamicArray three(false, {1, 2, 3});
  EXPECT_EQ(bbMessage([&] { scalar.checkReturnArray(&three); }), "External array is missing some values.");
}

TEST(BbFunctionTest, ImportedPointsAreCheckedThenRegistered) {
  ScalarModel m;
  // This bound makes 101 a refused value and leaves 42 an accepted one.
  m.t.settings().setDouble("doubleUpperBound", 100);
  BbFunction f = m.close();
  // A point must bring exactly one return value per slot. This function has one slot, so none and
  // two are both refused.
  EXPECT_EQ(bbMessage([&] { f.checkImportedPoint(FunctionPoint({0, 1, 0}, {})); }),
            "External function returned wrong number of values.");
  EXPECT_EQ(bbMessage([&] { f.checkImportedPoint(FunctionPoint({0, 1, 0}, {1, 2})); }),
            "External function returned wrong number of values.");
  EXPECT_EQ(bbMessage([&] { f.checkImportedPoint(FunctionPoint({0, 1, 0}, {101})); }),
            "External function returned value 101 that wasn't within its bounds.");
  // The checks run before anything is stored, so none of the three refused points has left a trace
  // in either store.
  EXPECT_TRUE(f.validPoints.empty());
  EXPECT_TRUE(f.invalidPoints.empty());

  f.checkImportedPoint(FunctionPoint({0, 1, 0}, {42}));
  ASSERT_EQ(f.validPoints.size(), 1u);
  EXPECT_EQ(f.validPoints[0]->returnValues, (std::vector<double>{42}));
  // An accepted finite point clears the flag that was set at construction.
  EXPECT_EQ(f.lastInvalid, 0u);
  // "nanable" is true by default: a NaN point is kept as invalid.
  f.checkImportedPoint(FunctionPoint({1, 1, 0}, {kNaN}));
  EXPECT_EQ(f.invalidPoints.size(), 1u);
  EXPECT_EQ(f.lastInvalid, 1u);
  EXPECT_EQ(f.lastViolated, 1u);
}

// What evaluating at NaN does with "nanable" false and true.
TEST(BbFunctionTest, NaNEndsTheEvaluationOrMakesThePointInvalid) {
  for (bool nanable : {false, true}) {
    SCOPED_TRACE(nanable ? "nanable" : "not nanable");
    ScalarModel m;
    m.t.settings().setBool("nanable", nanable);
    // The sign of the first coordinate chooses the outcome: 1 comes back as 1, and -1 gives NaN.
    m.t.host.real = [](const BArguments& a) { return a.getDouble(0) < 0 ? kNaN : a.getDouble(0); };
    BbFunction f = m.close();
    const Point good({1, 0, 0});
    // evaluate() only computes the point. It enters a store through the separate call to
    // registerEvaluation().
    f.registerEvaluation(f.evaluate(good, BBlackBoxArgumentValues(f, good)));
    const Point bad({-1, 0, 0});
    const std::string message = bbMessage([&] {
      // When NaN is not allowed this line throws, so the registration after it is never reached
      // and the point is in neither store.
      const FunctionPoint p = f.evaluate(bad, BBlackBoxArgumentValues(f, bad));
      f.registerEvaluation(p);
    });
    if (nanable) {
      EXPECT_EQ(message, "");
      ASSERT_EQ(f.invalidPoints.size(), 1u);
      EXPECT_EQ(f.invalidPoints[0]->coordinates, bad.coordinates);
      EXPECT_TRUE(std::isnan(f.invalidPoints[0]->returnValues.at(0)));
    } else {
      EXPECT_EQ(message, "External function returned NaN when it wasn't allowed.");
      EXPECT_TRUE(f.invalidPoints.empty());
    }
    EXPECT_EQ(coordinatesOf(f.validPoints), (std::vector<std::vector<double>>{{1, 0, 0}}));
    // The host is called for both points with either setting, since the NaN can only be seen after
    // the call has returned.
    EXPECT_EQ(m.t.host.calls, 2);
  }
}

TEST(BbFunctionTest, IntegerFunctionsNeverAcceptNaN) {
  ScalarModel m(HostKind::Integer);
  // kIntUndefined is the integer form of NaN and is reported with the same message.
  m.t.host.integer = [](const BArguments&) { return kIntUndefined; };
  BbFunction f = m.close();
  const Point p({0, 0, 0});
  EXPECT_EQ(bbMessage([&] { f.evaluate(p, BBlackBoxArgumentValues(f, p)); }),
            "External function returned NaN when it wasn't allowed.");
  f.nanAllowed = false;
  // Imported values are doubles, so for an integer function the undefined value arrives here as a
  // real NaN and not as kIntUndefined.
  EXPECT_EQ(bbMessage([&] { f.checkImportedPoint(FunctionPoint({0, 0, 0}, {kNaN})); }),
            "External function returned NaN when it wasn't allowed.");
}

TEST(BbFunctionTest, EmptyIntegerBoundsRefuseEveryValue) {
  ScalarModel m(HostKind::Integer);
  m.t.settings().setLlong("intLowerBound", 5);
  m.t.settings().setLlong("intUpperBound", 4);
  // The host returns the integer argument, so the loop below chooses the returned value through
  // the point.
  m.t.host.integer = [](const BArguments& a) { return a.getInt(1); };
  BbFunction f = m.close();
  // 4 and 5 are the limits the user gave and are still refused, because the range has become 1 to
  // -1. 0 lies between those two numbers but fails as well, being below the lower bound 1.
  for (double n : {4.0, 5.0, 0.0}) {
    const Point p({0, n, 0});
    EXPECT_EQ(bbMessage([&] { f.evaluate(p, BBlackBoxArgumentValues(f, p)); }),
              "External function returned value " + pointNumberText(n) + " that wasn't within its bounds.");
  }
}

TEST(BbFunctionTest, ArgumentsReachTheHostByKind) {
  ScalarModel m;
  std::vector<std::string> seen;
  m.t.host.real = [&seen](const BArguments& a) {
    std::string s;
    for (std::uint32_t i = 0; i < a.count(); ++i) {
      if (a.type(i) == PublicType::Double) {
        s += "d" + pointNumberText(a.getDouble(i)) + " ";
      } else {
        // A boolean argument is passed as an integer too, so the host sees only two types for the
        // three kinds.
        EXPECT_EQ(a.type(i), PublicType::Int);
        s += "i" + std::to_string(a.getInt(i)) + " ";
      }
    }
    seen.push_back(s);
    return 1.0;
  };
  BbFunction f = m.close();
  // Integer coordinates are cut towards zero on their way to the host: 3.9 arrives as 3 and -3.9
  // as -3, not -4.
  for (const Point& p : {Point({0.25, 3.9, 1}), Point({-1.5, -3.9, 0})}) {
    const FunctionPoint r = f.evaluate(p, BBlackBoxArgumentValues(f, p));
    // The resulting point keeps the coordinates as they were given, so 3.9 stays 3.9 although the
    // host saw 3.
    EXPECT_EQ(r.coordinates, p.coordinates);
    EXPECT_EQ(r.returnValues, (std::vector<double>{1.0}));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"d0.25 i3 i1 ", "d-1.5 i-3 i0 "}));
  // Evaluating registers nothing.
  EXPECT_TRUE(f.validPoints.empty());
}

TEST(BbFunctionTest, ArgumentViewConvertsCoordinates) {
  ScalarModel m;
  BbFunction f = m.close();
  const Point p({2.5, std::nan(""), 1});
  const BBlackBoxArgumentValues a(f, p);
  EXPECT_EQ(a.count(), 3u);
  EXPECT_EQ(a.type(0), PublicType::Double);
  EXPECT_EQ(a.type(1), PublicType::Int);
  EXPECT_EQ(a.type(2), PublicType::Int);
  EXPECT_EQ(a.getDouble(0), 2.5);
  // The NaN coordinate has no integer value, so it reaches the host as kIntUndefined.
  EXPECT_EQ(a.getInt(1), kIntUndefined);
  EXPECT_EQ(a.getInt(2), 1);
  // The view holds only numbers. The interval accessor answers with an undefined interval, and the
  // array and collection accessors with null.
  EXPECT_TRUE(a.getInterval(0).isUndefined());
  EXPECT_EQ(a.getInterval(0).start, kIntUndefined);
  EXPECT_EQ(a.getArray(0), nullptr);
  EXPECT_EQ(a.getCollection(0), nullptr);
  struct Case {
    double x;
    std::int64_t v;
  };
  // Doubles outside the 64-bit range are clamped, since converting them directly is undefined in
  // C++. The lower end stops at min() + 1 and not at min(). Values inside the range lose only
  // their fraction: -7.99 gives -7.
  const Case cases[] = {
      {0x1p63, std::numeric_limits<std::int64_t>::max()},
      {kInf, std::numeric_limits<std::int64_t>::max()},
      {-0x1p63, std::numeric_limits<std::int64_t>::min() + 1},
      {-kInf, std::numeric_limits<std::int64_t>::min() + 1},
      {-7.99, -7},
      {1e18, 1000000000000000000},
  };
  for (const Case& c : cases) {
    const Point q({0, c.x, 0});
    EXPECT_EQ(BBlackBoxArgumentValues(f, q).getInt(1), c.v) << c.x;
  }
  std::int64_t ints[3] = {-1, -1, -1};
  double doubles[3] = {-1, -1, -1};
  // Copying starts at argument 1 and asks for more than there are. It stops after the last
  // argument, so ints receives arguments 1 and 2 and its third element keeps -1.
  a.copyInts(ints, 1, 5);
  a.copyDoubles(doubles, 0, 1);
  EXPECT_EQ(ints[0], kIntUndefined);
  EXPECT_EQ(ints[1], 1);
  EXPECT_EQ(ints[2], -1);
  EXPECT_EQ(doubles[0], 2.5);
}

TEST(BbFunctionTest, ArrayEvaluationsReadTheSlotsInOrder) {
  struct Case {
    HostKind kind;
    std::vector<double> reals;
    std::vector<std::int64_t> integers;
    std::vector<double> expected;
    const char* message;
  };
  // The expected values are in slot order: {7, 8, 9, 10} gives element 2 and then element 0, so
  // {9, 7}. An undefined element at index 2 is refused just as a scalar result would be.
  const Case cases[] = {
      {HostKind::Reals, {1.5, 2.5, 3.5}, {}, {3.5, 1.5}, ""},
      {HostKind::Reals, {1.5, 2.5}, {}, {}, "External array is missing some values."},
      {HostKind::Integers, {}, {7, 8, 9, 10}, {9, 7}, ""},
      {HostKind::Integers, {}, {7, 8, kIntUndefined}, {}, "External function returned NaN when it wasn't allowed."},
  };
  for (const Case& c : cases) {
    ArrayModel m(c.kind);
    m.t.host.reals = [&c](const BArguments&) { return c.reals; };
    m.t.host.integers = [&c](const BArguments&) { return c.integers; };
    BbFunction f = m.close();
    const Point p({1, 2});
    // Declared outside the lambda so that it can be inspected afterwards. When evaluate() throws
    // it is never assigned, hence the test on the message below.
    FunctionPoint r;
    EXPECT_EQ(bbMessage([&] { r = f.evaluate(p, BBlackBoxArgumentValues(f, p)); }), c.message);
    if (*c.message == '\0') {
      EXPECT_EQ(r.returnValues, c.expected);
      EXPECT_EQ(r.coordinates, p.coordinates);
    }
  }
}

// The optimizer asks isAlreadyEvaluated before every evaluation: equal
// points (within 1e-6) never reach the host twice.
TEST(BbFunctionTest, EqualPointsAreEvaluatedOnce) {
  ScalarModel m;
  m.t.host.real = [](const BArguments& a) { return a.getDouble(0) * 10 + static_cast<double>(a.getInt(1)); };
  BbFunction f = m.close();
  // Candidates are compared with stored points, not with skipped ones. 0.5 + 1e-6 equals the
  // stored 0.5 and is dropped, so 0.5 + 2e-6 has only 0.5 to match and counts as new. With {2, 3,
  // 1} that makes three evaluations out of seven candidates.
  const std::vector<Point> candidates = {
      Point({0.5, 1, 0}),        Point({0.5 + 1e-6, 1, 0}), Point({0.5 - 1e-6, 1 + 1e-6, 1e-6}),
      Point({0.5 + 2e-6, 1, 0}), Point({2, 3, 1}),          Point({2, 3, 1}),
      Point({0.5, 1, 0}),
  };
  for (const Point& p : candidates) {
    if (f.isAlreadyEvaluated(p)) continue;
    f.registerEvaluation(f.evaluate(p, BBlackBoxArgumentValues(f, p)));
  }
  EXPECT_EQ(m.t.host.calls, 3);
  EXPECT_EQ(coordinatesOf(f.validPoints),
            (std::vector<std::vector<double>>{{0.5, 1, 0}, {0.5 + 2e-6, 1, 0}, {2, 3, 1}}));
  EXPECT_EQ(f.evaluatedCount(), 3u);
  // Invalid points count as evaluated too.
  f.registerEvaluation(FunctionPoint({7, 7, 7}, {kInf}));
  // The tolerance applies to each coordinate by itself: one that is 2e-6 off is enough to make a
  // point new, as the next line shows.
  EXPECT_TRUE(f.isAlreadyEvaluated(Point({7, 7 - 1e-6, 7})));
  EXPECT_FALSE(f.isAlreadyEvaluated(Point({7, 7 - 2e-6, 7})));
}

TEST(BbFunctionTest, StoredEvaluationPointsStandInForTheHost) {
  ScalarModel m;
  m.t.settings().setBool("surrogateEnabled", true);
  // The arguments must be added in the order of the call, with the boolean as an integer. Together
  // they form the point {0.5, 2, 1}.
  BEvaluationPoint& e = m.t.data().newEvaluationPoint();
  e.addDoubleArgument(0.5);
  e.addIntArgument(2);
  e.addIntArgument(1);
  e.setDoubleReturn(99);
  m.t.host.real = [](const BArguments&) { return 1.0; };
  BbFunction f = m.close();
  const Point stored({0.5, 2, 1});
  // The stored 99 is returned although the host would give 1, and the call count stays at 0.
  EXPECT_EQ(f.evaluate(stored, BBlackBoxArgumentValues(f, stored)).returnValues, (std::vector<double>{99}));
  EXPECT_EQ(m.t.host.calls, 0);
  // This point differs from the stored one only in the boolean, which is enough to send it to the
  // host.
  const Point other({0.5, 2, 0});
  EXPECT_EQ(f.evaluate(other, BBlackBoxArgumentValues(f, other)).returnValues, (std::vector<double>{1}));
  EXPECT_EQ(m.t.host.calls, 1);
}

TEST(BbFunctionTest, AFailingHostLeavesTheStoresIntact) {
  ScalarModel m;
  m.t.host.real = [](const BArguments& a) {
    // The host has three outcomes: it throws above 2, returns infinity above 1 and up to 2, and
    // otherwise returns the coordinate.
    if (a.getDouble(0) > 2) throw std::runtime_error("host failure");
    return a.getDouble(0) > 1 ? kInf : a.getDouble(0);
  };
  BbFunction f = m.close();
  // 0.0 and 0.5 become valid points and 1.5 an invalid one, so both stores have contents that a
  // failure could damage.
  for (double x : {0.0, 1.5, 0.5}) {
    const Point p({x, 0, 0});
    f.registerEvaluation(f.evaluate(p, BBlackBoxArgumentValues(f, p)));
  }
  const auto valid = coordinatesOf(f.validPoints);
  const auto invalid = coordinatesOf(f.invalidPoints);
  ASSERT_EQ(valid.size(), 2u);
  ASSERT_EQ(invalid.size(), 1u);
  const Point failing({2.5, 0, 0});
  try {
    // The exception leaves evaluate() before registerEvaluation() is entered, and it arrives with
    // its own type and text, not wrapped in a BbError.
    f.registerEvaluation(f.evaluate(failing, BBlackBoxArgumentValues(f, failing)));
    ADD_FAILURE() << "the host's error was swallowed";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "host failure");
  }
  EXPECT_EQ(coordinatesOf(f.validPoints), valid);
  EXPECT_EQ(coordinatesOf(f.invalidPoints), invalid);
  EXPECT_EQ(f.validPoints[1]->returnValues, (std::vector<double>{0.5}));
  // The flag still describes 0.5, the last point that was registered.
  EXPECT_EQ(f.lastInvalid, 0u);
}

TEST(BbFunctionTest, RegistrationSortsPointsByFiniteness) {
  ScalarModel m;
  BbFunction f = m.close();
  struct Case {
    double value;
    bool invalid;
  };
  const Case cases[] = {{1, false}, {kInf, true}, {-kInf, true}, {kNaN, true}, {-3, false}};
  for (const Case& c : cases) {
    // Cleared first, so that a 1 found afterwards must come from the registration. Registering a
    // valid point leaves the flag at 0, and registering an invalid one sets it.
    f.lastViolated = 0;
    f.registerEvaluation(FunctionPoint({c.value, 0, 0}, {c.value}));
    EXPECT_EQ(f.lastInvalid, c.invalid ? 1u : 0u);
    EXPECT_EQ(f.lastViolated, c.invalid ? 1u : 0u);
  }
  // 1 and -3 are the finite values; both infinities and NaN go to the other store.
  EXPECT_EQ(f.validPoints.size(), 2u);
  EXPECT_EQ(f.invalidPoints.size(), 3u);
  // Registration keeps duplicates: skipping them is the caller's choice
  // (isAlreadyEvaluated).
  f.registerEvaluation(FunctionPoint({1, 0, 0}, {1}));
  f.checkImportedPoint(FunctionPoint({1, 0, 0}, {1}));
  EXPECT_EQ(coordinatesOf(f.validPoints), (std::vector<std::vector<double>>{{1, 0, 0}, {-3, 0, 0}, {1, 0, 0}, {1, 0, 0}}));
  // One non-finite value among several makes the point invalid.
  ArrayModel a(HostKind::Reals);
  BbFunction g = a.close();
  g.registerEvaluation(FunctionPoint({1, 1}, {2, kInf}));
  EXPECT_EQ(g.invalidPoints.size(), 1u);
  EXPECT_TRUE(g.validPoints.empty());
}

TEST(BbFunctionTest, BestFeasiblePointFollowsTheObjectives) {
  ScalarModel m;
  BbFunction f = m.close();
  // Objectives are compared in order, and a later one counts only when the earlier ones tie.
  f.minimizeObjective = {1, 0};  // minimize the first, maximize the second
  struct Step {
    double value;  // the return value (kInf: invalid)
    bool violated;
    std::vector<double> objectives;
    std::uint32_t bestIndex;  // expected after the step
  };
  // bestIndex counts valid points only. The infinite step goes to the other store, so the last
  // step, number 7 from zero, is valid point 6. Violated points still take an index: the first
  // feasible point is 1, not 0. Differences of 1e-7 count as ties.
  const std::vector<Step> steps = {
      {1, true, {5, 0}, kBbNone},          // violated: no best yet
      {2, false, {5, 0}, 1},               // first feasible point
      {3, false, {6, 9}, 1},               // worse on the first objective
      {4, false, {5 + 1e-7, 0.5}, 3},      // tie on the first, larger second
      {5, false, {5, 0.5 + 1e-7}, 3},      // tie on both: the older stays
      {kInf, false, {1, 1}, 3},            // invalid point: never the best
      {7, true, {1, 1}, 3},                // violated
      {8, false, {4, -100}, 6},            // smaller first objective
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    const Step& s = steps[i];
    f.registerEvaluation(FunctionPoint({static_cast<double>(i), 0, 0}, {s.value}));
    // This judges the point registered last, so it has to follow registerEvaluation() directly.
    f.updateBestFeasible(s.violated, s.objectives);
    EXPECT_EQ(f.lastInvalid, s.value == kInf ? 1u : 0u);
    // For the infinite step, registration sets lastViolated to 1 and updateBestFeasible() then
    // replaces it with its own argument, so 0 is expected here.
    EXPECT_EQ(f.lastViolated, s.violated ? 1u : 0u);
    EXPECT_EQ(f.bestIndex, s.bestIndex);
  }
  // -100 is far worse than 0.5 for the maximized second objective, but 4 against 5 on the first
  // has already decided.
  EXPECT_EQ(f.bestObjectiveValues, (std::vector<double>{4, -100}));
  EXPECT_EQ(f.validPoints[f.bestIndex]->returnValues, (std::vector<double>{8}));
}

TEST(BbFunctionTest, FailedLookupsNameTheKey) {
  ScalarModel m;
  BbFunction f = m.close();
  // The two maps are filled by hand, as neither the constructor nor the slot registration is
  // relied on for them here.
  f.slotOfExpressionMap[BbTestModel::u(m.t.call)] = 0;
  f.objectiveOfSlotMap[0] = 0;
  EXPECT_EQ(f.slotOfExpression(BbTestModel::u(m.t.call)).expression, BbTestModel::u(m.t.call));
  EXPECT_EQ(f.objectiveOfSlot(0), 0u);
  try {
    f.slotOfExpression(12345);
    // Reached only if the lookup returns, so a missing exception is reported as a failure.
    ADD_FAILURE() << "no error";
  } catch (const VorlanError& e) {
    EXPECT_STREQ(e.what(), "Expression 12345 is not a return value of the black-box function.");
  }
  try {
    f.objectiveOfSlot(7);
    ADD_FAILURE() << "no error";
  } catch (const VorlanError& e) {
    EXPECT_STREQ(e.what(), "Return slot 7 of the black-box function is no objective.");
  }
}

TEST(BbFunctionTest, PointsOfUserEvaluationPoints) {
  ScalarModel m;
  BbFunction f = m.close();
  BEvaluationPoint& e = m.t.data().newEvaluationPoint();
  e.addDoubleArgument(-0.75);
  e.addIntArgument(6);
  e.addIntArgument(0);
  e.setDoubleReturn(3.25);
  const FunctionPoint p = f.pointOfEvaluation(e);
  EXPECT_EQ(p.coordinates, (std::vector<double>{-0.75, 6, 0}));
  EXPECT_EQ(p.returnValues, (std::vector<double>{3.25}));

  ArrayModel a(HostKind::Integers);
  BbFunction g = a.close();
  BEvaluationPoint& ea = a.t.data().newEvaluationPoint();
  ea.addDoubleArgument(1);
  ea.addDoubleArgument(2);
  // Elements 10, 11 and 12 are read through the slots for index 2 and index 0, which gives {12,
  // 10}.
  for (std::int64_t v : {10, 11, 12}) ea.intArrayReturn().add(v);
  EXPECT_EQ(g.pointOfEvaluation(ea).returnValues, (std::vector<double>{12, 10}));
  BEvaluationPoint& shortPoint = a.t.data().newEvaluationPoint();
  shortPoint.addDoubleArgument(1);
  shortPoint.addDoubleArgument(2);
  // With a single element there is nothing at index 2, so the conversion throws instead of
  // returning a partial point.
  shortPoint.intArrayReturn().add(1);
  EXPECT_EQ(bbMessage([&] { g.pointOfEvaluation(shortPoint); }), "External array is missing some values.");
}

TEST(BbFunctionTest, PointsOfSolutions) {
  ScalarModel m;
  m.t.host.real = [](const BArguments& a) { return a.getDouble(0) + static_cast<double>(a.getInt(1)); };
  BbFunction f = m.close();
  BSolution s(m.t.model());
  s.setDoubleChecked(BbTestModel::u(m.x), 1.25);
  s.setIntChecked(BbTestModel::u(m.n), 4);
  s.setIntChecked(BbTestModel::u(m.b), 1);
  // Only the three decisions were set in the solution. The return value comes from the function
  // itself: 1.25 + 4 = 5.25.
  const FunctionPoint p = f.pointOfSolution(s);
  EXPECT_EQ(p.coordinates, (std::vector<double>{1.25, 4, 1}));
  EXPECT_EQ(p.returnValues, (std::vector<double>{5.25}));

  ArrayModel a(HostKind::Reals);
  a.t.host.reals = [](const BArguments& args) {
    // The product stands at index 2, which is slot 0, so for 3 and 4 the return values are 12 and
    // then 3. The element at index 1 is read by no slot.
    return std::vector<double>{args.getDouble(0), args.getDouble(1), args.getDouble(0) * args.getDouble(1)};
  };
  BbFunction g = a.close();
  BSolution sa(a.t.model());
  // ArrayModel does not keep the ids of its floats, so they are taken from the call, skipping
  // operand 0, which is the function.
  const std::uint32_t x = a.t.model().operandAt(BbTestModel::u(a.t.call), 1);
  const std::uint32_t y = a.t.model().operandAt(BbTestModel::u(a.t.call), 2);
  sa.setDoubleChecked(x, 3);
  sa.setDoubleChecked(y, 4);
  const FunctionPoint q = g.pointOfSolution(sa);
  EXPECT_EQ(q.coordinates, (std::vector<double>{3, 4}));
  EXPECT_EQ(q.returnValues, (std::vector<double>{12, 3}));
}

}  // namespace bb_function_test
}  // namespace vorlan
