// A small model around one call of a host function, built through the
// checked operations so that the function carries its named settings, with
// a host whose body each test chooses and which counts its calls.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

#include "model/BArguments.h"
#include "model/BDynamicArray.h"
#include "model/BModel.h"
#include "model/BNativeFunctionData.h"
#include "model/OperatorCodes.h"
#include "solver/local/BCorvane.h"
#include "solver/attributes/BFunctionContext.h"
#include "solver/checked/CheckedModelOperations.h"
#include "solver/checked/CheckedModelQueries.h"

namespace vorlan {
namespace bb_test {

// Each body has a default that returns zero or an empty array, so a test replaces just the one its
// function kind runs. The host functions read the body at each call, so a test may swap it or
// reset the count between calls.
struct CountingHost {
  int calls = 0;
  std::function<double(const BArguments&)> real = [](const BArguments&) { return 0.0; };
  std::function<std::int64_t(const BArguments&)> integer = [](const BArguments&) { return std::int64_t{0}; };
  std::function<std::vector<double>(const BArguments&)> reals = [](const BArguments&) {
    return std::vector<double>{};
  };
  std::function<std::vector<std::int64_t>(const BArguments&)> integers = [](const BArguments&) {
    return std::vector<std::int64_t>{};
  };
};

// The user pointer must be the CountingHost registered with the function. The count goes up before
// the body runs, so a call whose body throws is counted too.
inline double realHost(BSolver*, const BArguments* a, void* user) {
  auto* host = static_cast<CountingHost*>(user);
  ++host->calls;
  return host->real(*a);
}
inline std::int64_t integerHost(BSolver*, const BArguments* a, void* user) {
  auto* host = static_cast<CountingHost*>(user);
  ++host->calls;
  return host->integer(*a);
}
// Appends the returned values to `out` in order, without clearing it first. An empty vector, which
// the default body returns, appends nothing.
inline void realsHost(BSolver*, const BArguments* a, BDoubleDynamicArray* out, void* user) {
  auto* host = static_cast<CountingHost*>(user);
  ++host->calls;
  for (double x : host->reals(*a)) out->add(x);
}
inline void integersHost(BSolver*, const BArguments* a, BIntDynamicArray* out, void* user) {
  auto* host = static_cast<CountingHost*>(user);
  ++host->calls;
  for (std::int64_t v : host->integers(*a)) out->add(v);
}

enum class HostKind { Real, Integer, Reals, Integers };

class BbTestModel {
public:
  // The members are initialized before this body runs, so the addresses of `solver` and `host` are
  // valid here. The address of `host` becomes the function's user data, so an instance has to stay
  // in place as long as the function may be called.
  explicit BbTestModel(HostKind kind) {
    switch (kind) {
      case HostKind::Real: function = apiCheckedCreateDoubleExternalFunction(&solver, realHost, &host); break;
      case HostKind::Integer: function = apiCheckedCreateIntExternalFunction(&solver, integerHost, &host); break;
      case HostKind::Reals: function = apiCheckedCreateDoubleArrayExternalFunction(&solver, realsHost, &host); break;
      case HostKind::Integers:
        function = apiCheckedCreateIntArrayExternalFunction(&solver, integersHost, &host);
        break;
    }
  }

  BModel& model() { return solver.model(); }
  // The cast is to a reference, so data of another type throws std::bad_cast instead of giving a
  // null pointer.
  BNativeFunctionData& data() { return dynamic_cast<BNativeFunctionData&>(*model().data(u(function))); }
  BFunctionContext& settings() { return *data().functionContext(); }

  int floatDecision(double lo, double hi) {
    return apiCheckedCreateExpression2(&solver, op::kFloat, apiCheckedCreateDoubleConstant(&solver, lo),
                                       apiCheckedCreateDoubleConstant(&solver, hi));
  }
  int intDecision(std::int64_t lo, std::int64_t hi) {
    return apiCheckedCreateExpression2(&solver, op::kInt, apiCheckedCreateIntConstant(&solver, lo),
                                       apiCheckedCreateIntConstant(&solver, hi));
  }
  int boolDecision() { return apiCheckedCreateExpression(&solver, op::kBool); }
  int intConstant(std::int64_t v) { return apiCheckedCreateIntConstant(&solver, v); }
  int node(int op, std::vector<int> operands) {
    return apiCheckedCreateExpressionN(&solver, op, operands.data(), static_cast<std::int32_t>(operands.size()));
  }
  // The call of the function on `arguments`, kept as `call`.
  int makeCall(const std::vector<int>& arguments) {
    // Operand 0 of a call is the function and the arguments follow in order: function 0 with
    // arguments {3, 5} gives {0, 3, 5}. A second call replaces the id kept in `call`.
    std::vector<int> operands{function};
    operands.insert(operands.end(), arguments.begin(), arguments.end());
    call = node(op::kCall, operands);
    return call;
  }
  // Minimizes `objective` and closes the model.
  void close(int objective) {
    apiCheckedAddObjective(&solver, objective, 0);
    model().close();
  }

  // The checked operations use signed ids and the model unsigned ones. An id still at -1 would
  // turn into 4294967295, so convert it after the expression exists.
  static std::uint32_t u(int e) { return static_cast<std::uint32_t>(e); }

  BCorvane solver;
  CountingHost host;
  int function = -1;
  int call = -1;
};

}  // namespace bb_test
}  // namespace vorlan
