// The host's external functions as the model calls them: each host function
// receives the handles of the objects the model passes and its own user
// data, through its own type; the gradient too, which no solve calls yet.
#include "api/HostCallbacks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "model/BArguments.h"
#include "model/BModel.h"
#include "model/BNativeFunctionData.h"
#include "solver/local/BCorvane.h"

namespace vorlan {
namespace host_callbacks_test {

// The handles and user data of the last host call.
struct Call {
  VnOptimizer* optimizer = nullptr;
  VnArguments* arguments = nullptr;
  VnArray* array = nullptr;
  void* userData = nullptr;
  int count = 0;
};
Call lastCall;

void record(VnOptimizer* o, VnArguments* a, VnArray* r, void* userData) {
  lastCall = {o, a, r, userData, lastCall.count + 1};
}

int64_t intHost(VnOptimizer* o, VnArguments* a, void* userData) {
  record(o, a, nullptr, userData);
  return 17;
}
double doubleHost(VnOptimizer* o, VnArguments* a, void* userData) {
  record(o, a, nullptr, userData);
  return 2.5;
}
void gradientHost(VnOptimizer* o, VnArguments* a, VnArray* g, void* userData) {
  record(o, a, g, userData);
  reinterpret_cast<BDoubleDynamicArray*>(g)->add(-1.0);
}
void intArrayHost(VnOptimizer* o, VnArguments* a, VnArray* r, void* userData) {
  record(o, a, r, userData);
  reinterpret_cast<BIntDynamicArray*>(r)->add(4);
}
void doubleArrayHost(VnOptimizer* o, VnArguments* a, VnArray* r, void* userData) {
  record(o, a, r, userData);
  reinterpret_cast<BDoubleDynamicArray*>(r)->add(0.25);
}

class HostCallbacksTest : public ::testing::Test {
protected:
  HostCallbacksTest() {
    lastCall = {};
    arguments_.addInt(3);
  }

  BNativeFunctionData& dataOf(const BModel& model, std::int32_t e) {
    return dynamic_cast<BNativeFunctionData&>(*model.data(static_cast<std::uint32_t>(e)));
  }

  // Expects that the last call was the `count`-th, received the handles of
  // the solver and arguments_, `array` and the host's user data.
  void expectCall(int count, const BArray* array) {
    EXPECT_EQ(lastCall.count, count);
    EXPECT_EQ(lastCall.optimizer, reinterpret_cast<VnOptimizer*>(static_cast<BSolver*>(&solver_)));
    EXPECT_EQ(lastCall.arguments, reinterpret_cast<const VnArguments*>(static_cast<const BArguments*>(&arguments_)));
    EXPECT_EQ(lastCall.array, reinterpret_cast<const VnArray*>(array));
    EXPECT_EQ(lastCall.userData, &token_);
  }

  BCorvane solver_;
  BDynamicArguments arguments_;
  int token_ = 0;
};

TEST_F(HostCallbacksTest, EachKindOfHostFunctionIsCalledWithItsHandles) {
  BModel& model = solver_.model();
  const std::int32_t fi = createHostIntExternalFunction(&solver_, intHost, &token_);
  const std::int32_t fd = createHostDoubleExternalFunction(&solver_, doubleHost, &token_);
  const std::int32_t fg = createHostDoubleExternalFunctionWithGradient(&solver_, doubleHost, gradientHost, &token_);
  const std::int32_t fia = createHostIntArrayExternalFunction(&solver_, intArrayHost, &token_);
  const std::int32_t fda = createHostDoubleArrayExternalFunction(&solver_, doubleArrayHost, &token_);

  EXPECT_EQ(dataOf(model, fi).evaluateInt(&arguments_), 17);
  expectCall(1, nullptr);
  EXPECT_EQ(dataOf(model, fd).evaluateDouble(&arguments_), 2.5);
  expectCall(2, nullptr);
  EXPECT_EQ(dataOf(model, fg).evaluateDouble(&arguments_), 2.5);
  expectCall(3, nullptr);

  auto& withGradient = dynamic_cast<BExternalFunctionData<double>&>(dataOf(model, fg));
  BDoubleDynamicArray gradient(false);
  withGradient.gradient()(&solver_, &arguments_, &gradient, withGradient.userData());
  expectCall(4, &gradient);
  EXPECT_EQ(gradient.values(), std::vector<double>{-1.0});

  BIntDynamicArray ints(false);
  dataOf(model, fia).evaluateIntArray(&arguments_, ints);
  expectCall(5, &ints);
  EXPECT_EQ(ints.values(), std::vector<std::int64_t>{4});
  BDoubleDynamicArray doubles(false);
  dataOf(model, fda).evaluateDoubleArray(&arguments_, doubles);
  expectCall(6, &doubles);
  EXPECT_EQ(doubles.values(), std::vector<double>{0.25});
}

// A copy of the model (as a solve makes) calls the same host function while
// the solver lives.
TEST_F(HostCallbacksTest, ACopyOfTheModelCallsTheSameHostFunction) {
  const std::int32_t fi = createHostIntExternalFunction(&solver_, intHost, &token_);
  const BModel copy(solver_.model());
  EXPECT_EQ(dataOf(copy, fi).evaluateInt(&arguments_), 17);
  expectCall(1, nullptr);
}

// A null host function is refused as the checked creation refuses it, and
// nothing is created.
TEST_F(HostCallbacksTest, NullHostFunctionsAreRefusedByName) {
  const struct Case {
    const char* what;
    std::function<void()> create;
    std::string message;
  } cases[] = {
      {"null optimizer", [&] { createHostIntExternalFunction(nullptr, intHost, nullptr); },
       "Argument optimizer cannot be null."},
      {"int", [&] { createHostIntExternalFunction(&solver_, nullptr, nullptr); }, "Argument func cannot be null."},
      {"double", [&] { createHostDoubleExternalFunction(&solver_, nullptr, nullptr); },
       "Argument func cannot be null."},
      {"gradient", [&] { createHostDoubleExternalFunctionWithGradient(&solver_, doubleHost, nullptr, nullptr); },
       "Argument grad cannot be null."},
      {"int array", [&] { createHostIntArrayExternalFunction(&solver_, nullptr, nullptr); },
       "Argument func cannot be null."},
      {"double array", [&] { createHostDoubleArrayExternalFunction(&solver_, nullptr, nullptr); },
       "Argument func cannot be null."},
  };
  for (const Case& c : cases) {
    std::string message;
    try {
      c.create();
    } catch (const ApiError& e) {
      message = e.what();
    }
    EXPECT_EQ(message, c.message) << c.what;
  }
  EXPECT_EQ(solver_.model().expressionCount(), 0u);
}

}  // namespace
}  // namespace vorlan
