// Evaluation of calls of host functions through a solution: the value of
// each return kind, cached points standing in for the host, and an
// interruption requested by the host.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "EvaluationTestModel.h"
#include "ModelTestSupport.h"
#include "core/Errors.h"
#include "core/Interrupt.h"
#include "model/BArguments.h"
#include "model/BArray.h"
#include "model/BDynamicArray.h"
#include "model/BNativeFunctionData.h"
#include "model/BSolution.h"

namespace vorlan {
namespace external_call_evaluation_test {

// Host functions over (a, b): they read their arguments by type.
std::int64_t sumOfInts(BSolver*, const BArguments* args, void* user) {
  // The user pointer is the address of the test's int counter, given when the function was
  // created. The cast relies on that, and the count lets a test tell a real host call from an
  // answer obtained elsewhere.
  ++*static_cast<int*>(user);
  return args->getInt(0) + args->getInt(1);
}
double halfOfDouble(BSolver*, const BArguments* args, void* user) {
  ++*static_cast<int*>(user);
  return args->getDouble(0) / 2;
}
// Array functions return nothing and append to the result they are handed. An argument of 3 gives
// {0, 1, 2}, and zero or a negative number appends nothing.
void intsUpTo(BSolver*, const BArguments* args, BIntDynamicArray* result, void* user) {
  ++*static_cast<int*>(user);
  for (std::int64_t v = 0; v < args->getInt(0); ++v) result->add(v);
}
void doubleAndHalf(BSolver*, const BArguments* args, BDoubleDynamicArray* result, void* user) {
  ++*static_cast<int*>(user);
  result->add(args->getDouble(0));
  result->add(args->getDouble(0) / 2);
}

// Builds a call node, whose first operand is the function and whose other operands are the
// arguments in order.
std::uint32_t call(EvaluationTestModel& t, std::uint32_t f, const std::vector<std::uint32_t>& args) {
  std::vector<std::uint32_t> operands{f};
  operands.insert(operands.end(), args.begin(), args.end());
  return t.node(op::kCall, operands);
}

// Both functions share one counter, so the final count of 2 means that each call expression ran
// its host function once.
TEST(ExternalCallEvaluationTest, ScalarResults) {
  int calls = 0;
  EvaluationTestModel t;
  const std::uint32_t fi = t.model.createIntExternalFunction(nullptr, sumOfInts, &calls, nullptr);
  const std::uint32_t fd = t.model.createDoubleExternalFunction(nullptr, halfOfDouble, &calls, nullptr);
  const std::uint32_t ci = call(t, fi, {t.integer(3), t.integer(4)});
  const std::uint32_t cd = call(t, fd, {t.real(5.0)});
  BSolution& s = t.close();
  ASSERT_EQ(t.model.type(ci), ExprType::Int);
  ASSERT_EQ(t.model.type(cd), ExprType::Double);
  EXPECT_EQ(s.intValue(ci), 7);
  EXPECT_EQ(s.doubleValue(cd), 2.5);
  EXPECT_EQ(calls, 2);
}

TEST(ExternalCallEvaluationTest, ArrayResultsAreOwnedByTheCall) {
  int calls = 0;
  EvaluationTestModel t;
  const std::uint32_t fa = t.model.createIntArrayExternalFunction(nullptr, intsUpTo, &calls, nullptr);
  const std::uint32_t fb = t.model.createDoubleArrayExternalFunction(nullptr, doubleAndHalf, &calls, nullptr);
  const std::uint32_t ca = call(t, fa, {t.integer(3)});
  const std::uint32_t cb = call(t, fb, {t.real(3.0)});
  BSolution& s = t.close();
  ASSERT_EQ(t.model.type(ca), ExprType::IntArray);
  ASSERT_EQ(t.model.type(cb), ExprType::DoubleArray);
  // The cast checks the concrete array class as well as giving access to values(). The assertion
  // after it has to come before the pointer is used.
  const auto* a = dynamic_cast<const BIntDynamicArray*>(s.arrayValue(ca));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->values(), (std::vector<std::int64_t>{0, 1, 2}));
  const auto* b = dynamic_cast<const BDoubleDynamicArray*>(s.arrayValue(cb));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->values(), (std::vector<double>{3.0, 1.5}));
}

// The cached point says 100 where the host would compute 3 + 4 = 7, so the value shows which of
// them answered. The point is present in both cases and only the setting differs: with surrogates
// enabled the host is not called at all, otherwise it is called once and the point is ignored.
TEST(ExternalCallEvaluationTest, CachedPointAnswersWhenSurrogateIsEnabled) {
  struct Case {
    const char* label;
    bool surrogate;
    std::int64_t expected;
    int calls;
  };
  for (const Case& c : {Case{"surrogate", true, 100, 0}, Case{"host", false, 7, 1}}) {
    SCOPED_TRACE(c.label);
    int calls = 0;
    EvaluationTestModel t;
    auto settings = std::make_unique<BFunctionSettingValues>(ExprType::Int);
    // Has to be set before the settings are moved into the function below, after which this
    // pointer is empty.
    settings->setSurrogateEnabled(c.surrogate);
    const std::uint32_t f = t.model.createIntExternalFunction(nullptr, sumOfInts, &calls, std::move(settings));
    // A cast to a reference throws std::bad_cast on a mismatch, so the test fails here if the
    // function holds another kind of data.
    auto& data = dynamic_cast<BNativeFunctionData&>(*t.model.data(f));
    BEvaluationPoint& point = data.newEvaluationPoint();
    // The arguments are added in the order of the call's operands, 3 and then 4, so that the point
    // matches the call built below.
    point.addIntArgument(3);
    point.addIntArgument(4);
    point.setIntReturn(100);
    const std::uint32_t c1 = call(t, f, {t.integer(3), t.integer(4)});
    BSolution& s = t.close();
    EXPECT_EQ(s.intValue(c1), c.expected);
    EXPECT_EQ(calls, c.calls);
  }
}

// A function object without a host function has undefined values.
TEST(ExternalCallEvaluationTest, FunctionWithoutHostGivesUndefinedValues) {
  // The two return kinds show undefined differently: an integer call reads as kIntUndefined, while
  // an array call still gives a non-null array, with no elements.
  EvaluationTestModel t;
  const std::uint32_t fi = t.model.addFunctionExpression(std::make_unique<TestFunctionData>(ExprType::Int));
  const std::uint32_t fa = t.model.addFunctionExpression(std::make_unique<TestFunctionData>(ExprType::IntArray));
  const std::uint32_t ci = call(t, fi, {t.integer(3)});
  const std::uint32_t ca = call(t, fa, {t.integer(3)});
  BSolution& s = t.close();
  EXPECT_EQ(s.intValue(ci), kIntUndefined);
  ASSERT_NE(s.arrayValue(ca), nullptr);
  EXPECT_EQ(s.arrayValue(ca)->count(), 0u);
}

TEST(ExternalCallEvaluationTest, HostInterruptionSurfacesFromEvaluation) {
  int token = 0;
  EvaluationTestModel t;
  const std::uint32_t f = t.model.createDoubleExternalFunction(
      nullptr,
      [](BSolver*, const BArguments*, void* user) {
        // The request carries the message and the user pointer, and both must come back in the
        // exception. The 0.0 returned afterwards does not reach the test as a value, since the
        // read has to throw.
        requestInterrupt("halt", user);
        return 0.0;
      },
      &token, nullptr);
  const std::uint32_t c = call(t, f, {t.real(1.0)});
  BSolution& s = t.close();
  try {
    s.doubleValue(c);
    // Reached only if the read returns normally, which would mean that the interruption was lost.
    ADD_FAILURE() << "no InterruptionError";
  } catch (const InterruptionError& e) {
    EXPECT_STREQ(e.what(), "halt");
    // Compares addresses: the token's own value plays no part, it only identifies this request.
    EXPECT_EQ(e.data(), &token);
  }
}

}  // namespace
}  // namespace vorlan
