#include "modeler/optimizer/ExternalFunctions.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <cstdio>
#include <memory>
#include <random>
#include <thread>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/Errors.h"
#include "model/BArguments.h"
#include "model/BDynamicArray.h"
#include "model/BNativeFunctionData.h"
#include "model/OperatorCodes.h"
#include "modeler/optimizer/OptimizerTestSupport.h"
#include "modeler/optimizer/ProgramPolynomial.h"
#include "solver/attributes/BAttributes.h"
#include "solver/checked/CheckedOperations.h"

namespace vorlan::optimizer_test {
namespace external_functions_test {

using program_polynomial::Polynomial;

class ExternalFunctionsTest : public OptimizerFixture {
protected:
  // Loads `source` as module "m" and evaluates `declaration` in it; returns
  // the expression index of the declared function.
  std::int32_t declare(VModule& m, std::string_view declaration) {
    const HeldValue v = value(m, declaration);
    const std::int32_t index = indexOf(v.get());
    EXPECT_GE(index, 0) << declaration;
    return index;
  }

  BNativeFunctionData& data(std::int32_t index) {
    EXPECT_EQ(model().op(static_cast<std::uint32_t>(index)), op::kExternalFunction);
    auto* native = dynamic_cast<BNativeFunctionData*>(model().data(static_cast<std::uint32_t>(index)));
    EXPECT_NE(native, nullptr);
    return *native;
  }

  // Runs `action` and gives its text, or "error: " and the message.
  template <class F>
  static std::string outcome(F&& action) {
    try {
      return action();
    } catch (const ModelerError& e) {
      return std::string("error: ") + e.what();
    } catch (const UncaughtModelerError& e) {
      return std::string("error: ") + e.what();
    } catch (const ApiError& e) {
      return std::string("api error: ") + e.what();
    }
  }

  static std::string doubleText(double d) {
    std::ostringstream text;
    text.precision(17);
    text << d;
    if (d == std::floor(d)) text << ".0";
    return text.str();
  }

  template <class Array>
  static std::string arrayText(const Array& array) {
    std::ostringstream text;
    text << "[";
    for (std::size_t i = 0; i < array.values().size(); ++i) {
      if (i > 0) text << ", ";
      text << array.values()[i];
    }
    text << "]";
    return text.str();
  }
};

// Programs written for versions before 13.5 receive the arguments one by one.
constexpr std::string_view kOldSet = "pragma modelingset 13.0;\n";

TEST_F(ExternalFunctionsTest, ScalarResultsReachTheSolverConverted) {
  struct Case {
    const char* declaration;
    const char* returned;
    std::string expected;
  };
  const Case cases[] = {
      {"intExternalFunction", "true", "1"},
      {"intExternalFunction", "false", "0"},
      {"intExternalFunction", "-7", "-7"},
      {"intExternalFunction", "2.5",
       "error: The external function must return a boolean or an integer but 'double' was found."},
      {"intExternalFunction", "nil",
       "error: The external function must return a boolean or an integer but 'nil' was found."},
      {"doubleExternalFunction", "3", "3.0"},
      {"doubleExternalFunction", "true", "1.0"},
      {"doubleExternalFunction", "1.25", "1.25"},
      {"doubleExternalFunction", "nil",
       "error: The external function must return an integer or a double but 'nil' was found."},
      {"doubleExternalFunction", "{}",
       "error: The external function must return an integer or a double but 'Map' was found."},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "m" + std::to_string(n++);
    VModule& m = load(name, std::string(kOldSet) + "function f() { return " + c.returned + "; }\n");
    const std::int32_t e = declare(m, std::string(c.declaration) + "(f)");
    BNativeFunctionData& function = data(e);
    const BDynamicArguments none;
    const bool isInt = std::string_view(c.declaration) == "intExternalFunction";
    EXPECT_EQ(outcome([&] {
                return isInt ? std::to_string(function.evaluateInt(&none)) : doubleText(function.evaluateDouble(&none));
              }),
              c.expected)
        << c.declaration << " returning " << c.returned;
  }
}

TEST_F(ExternalFunctionsTest, MapResultsFillTheArraysInIterationOrder) {
  struct Case {
    const char* kind;  // "int", "double" or "gradient"
    const char* returned;
    std::string error;   // empty: none
    std::string filled;  // the array afterwards
  };
  const Case cases[] = {
      {"gradient", "{0: 0.5, 1: 2}", "", "[0.5, 2]"},
      {"gradient", "{0: 0.5, 2: 1}", "error: Key '1' is expected but '2' was found.", "[0.5]"},
      {"gradient", "{}", "", "[]"},
      {"gradient", "3", "error: The external function must return a map but 'int' was found.", "[9]"},
      {"int", "{0: 1.5}", "error: An int value is expected but 'double' was found.", "[]"},
      {"int", "{\"k\": 1.5}", "error: An int value is expected but 'double' was found.", "[]"},
      {"int", "{0: 4, 1: true, 2: 6}", "", "[4, 1, 6]"},
      {"int", "{0: 1, 1: \"s\"}", "error: An int value is expected but 'String' was found.", "[1]"},
      {"int", "{1: 4}", "error: Key '0' is expected but '1' was found.", "[]"},
      {"int", "{\"k\": 4}", "error: An int key is expected but 'String' was found.", "[]"},
      {"double", "{0: 1, 1: 2.5, 2: false}", "", "[1, 2.5, 0]"},
      {"double", "{0: \"a\"}", "error: An int or a double value is expected but 'String' was found.", "[]"},
      {"double", "nil", "error: The external function must return a map but 'nil' was found.", "[9]"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "a" + std::to_string(n++);
    const std::string kind = c.kind;
    VModule& m = load(name, std::string(kOldSet) + "function v() { return 1.5; }\nfunction f() { return " +
                                c.returned + "; }\n");
    const BDynamicArguments none;
    std::string result;
    std::string text;
    if (kind == "int") {
      BNativeFunctionData& function = data(declare(m, "intArrayExternalFunction(f)"));
      BIntDynamicArray out(false, {9});
      result = outcome([&] {
        function.evaluateIntArray(&none, out);
        return std::string();
      });
      text = arrayText(out);
    } else if (kind == "double") {
      BNativeFunctionData& function = data(declare(m, "doubleArrayExternalFunction(f)"));
      BDoubleDynamicArray out(false, {9});
      result = outcome([&] {
        function.evaluateDoubleArray(&none, out);
        return std::string();
      });
      text = arrayText(out);
    } else {
      auto* function =
          dynamic_cast<BExternalFunctionData<double>*>(&data(declare(m, "doubleExternalFunction(v, f)")));
      ASSERT_NE(function, nullptr);
      ASSERT_NE(function->gradient(), nullptr);
      EXPECT_EQ(function->evaluateDouble(&none), 1.5);
      BDoubleDynamicArray out(false, {9});
      result = outcome([&] {
        function->gradient()(&solver(), &none, &out, function->userData());
        return std::string();
      });
      text = arrayText(out);
    }
    EXPECT_EQ(result, c.error) << kind << " returning " << c.returned;
    EXPECT_EQ(text, c.filled) << kind << " returning " << c.returned;
  }
}

TEST_F(ExternalFunctionsTest, DeclarationsCheckTheirCountsAndTheActiveSolver) {
  VModule& m = load("m", std::string(kOldSet) + "function f() { return 1; }\n");
  const std::size_t before = model().expressionCount();
  struct Case {
    const char* call;
    std::string expected;
  };
  const Case cases[] = {
      {"doubleExternalFunction(f, f, f)", "error: At most 2 argument(s) were expected but 3 were provided."},
      {"doubleExternalFunction()", "error: At least 1 argument(s) were expected but 0 were provided."},
  };
  for (const Case& c : cases) EXPECT_EQ(evaluate(m, c.call), c.expected) << c.call;
  EXPECT_EQ(model().expressionCount(), before);
  EXPECT_EQ(evaluate(m, "intExternalFunction(f, f)"), "error: 1 argument(s) were expected but 2 were provided.");
  EXPECT_EQ(evaluate(m, "intArrayExternalFunction()"), "error: 1 argument(s) were expected but 0 were provided.");
  EXPECT_EQ(evaluate(m, "doubleArrayExternalFunction(f, 1)"),
            "error: 1 argument(s) were expected but 2 were provided.");
  vorlan->popActiveOptimizer();
  for (const char* call : {"intExternalFunction(f)", "doubleExternalFunction(f, f)", "intArrayExternalFunction(f)",
                           "doubleArrayExternalFunction(f)"}) {
    EXPECT_EQ(evaluate(m, call),
              "error: There is no active solver. Please create a solver before attempting this action.")
        << call;
  }
  vorlan->pushActiveOptimizer(*optimizer);
  EXPECT_EQ(model().expressionCount(), before);
}

TEST_F(ExternalFunctionsTest, EveryDeclaredFunctionIsMarkedAsComingFromAProgram) {
  VModule& m = load("m", std::string(kOldSet) + "function f() { return 1; }\n");
  for (const char* call : {"intExternalFunction(f)", "doubleExternalFunction(f)", "doubleExternalFunction(f, f)",
                           "intArrayExternalFunction(f)", "doubleArrayExternalFunction(f)",
                           "intExternalFunction(12)"}) {
    const std::int32_t e = declare(m, call);
    EXPECT_TRUE(apiCheckedGetBoolAttribute(apiCheckedExpressionAttributes(&solver(), e), "fromPavLanguage"))
        << call;
  }
}

TEST_F(ExternalFunctionsTest, ANumberIsDeclaredAndOnlyFailsWhenCalled) {
  VModule& m = load("m", std::string(kOldSet));
  BNativeFunctionData& function = data(declare(m, "intExternalFunction(12)"));
  const BDynamicArguments none;
  const std::string result = outcome([&] { return std::to_string(function.evaluateInt(&none)); });
  EXPECT_EQ(result.rfind("error: ", 0), 0U) << result;
}

TEST_F(ExternalFunctionsTest, UnpackedArgumentsArriveOneByOneAndUndefinedAsNil) {
  struct Case {
    const char* header;
    bool unpacked;
  };
  const Case cases[] = {
      {"pragma modelingset 13.0;\n", true},
      {"pragma modelingset 13.4;\n", true},
      {"pragma modelingset 14.0;\npragma altexternalfunction;\n", true},
      {"pragma modelingset 14.0;\n", false},
      {"", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    VModule& m = load("u" + std::to_string(n++),
                      std::string(c.header) +
                          "function f(a, b) { if (a == nil || b == nil) return -1; return a * 10 + b; }\n");
    const HeldValue f = value(m, "f");
    EXPECT_EQ(unpacksArguments(modeler, f.get()), c.unpacked) << c.header;
    if (!c.unpacked) continue;
    BNativeFunctionData& function = data(declare(m, "doubleExternalFunction(f)"));
    BDynamicArguments numbers;
    numbers.addInt(3);
    numbers.addDouble(0.5);
    EXPECT_EQ(function.evaluateDouble(&numbers), 30.5) << c.header;
    BDynamicArguments undefinedInt;
    undefinedInt.addInt(std::numeric_limits<std::int64_t>::min());
    undefinedInt.addInt(2);
    EXPECT_EQ(function.evaluateDouble(&undefinedInt), -1.0) << c.header;
    BDynamicArguments undefinedDouble;
    undefinedDouble.addInt(1);
    undefinedDouble.addDouble(std::nan(""));
    EXPECT_EQ(function.evaluateDouble(&undefinedDouble), -1.0) << c.header;
  }
  EXPECT_FALSE(unpacksArguments(modeler, Value::fromInt(3)));
}

TEST_F(ExternalFunctionsTest, NewerProgramsReceiveOneArgumentObjectValidDuringTheCallOnly) {
  for (const char* header : {"pragma modelingset 14.0;\n", ""}) {
    VModule& m = load(header[0] == 0 ? "latest" : "v14",
                      std::string(header) +
                          "function f(args) { kept = args; return args.count() * 100 + args[0] * 10 + args[1]; }\n");
    BNativeFunctionData& function = data(declare(m, "doubleExternalFunction(f)"));
    BDynamicArguments numbers;
    numbers.addInt(3);
    numbers.addDouble(0.5);
    EXPECT_EQ(function.evaluateDouble(&numbers), 230.5) << header;
    for (const char* use : {"kept[0]", "kept.count()"}) {
      EXPECT_EQ(evaluate(m, use), "error: Cannot call this method on an object that is no longer valid.")
          << header << use;
    }
  }
}

TEST_F(ExternalFunctionsTest, ArraysTakenFromTheArgumentsExpireWithTheCall) {
  VModule& m = load("m", std::string(kOldSet) + "function f(a) { kept = a; return a[1]; }\n");
  BNativeFunctionData& function = data(declare(m, "intExternalFunction(f)"));
  BDynamicArguments arguments;
  arguments.addArray(std::make_unique<BIntDynamicArray>(true, std::vector<std::int64_t>{4, 9}));
  EXPECT_EQ(function.evaluateInt(&arguments), 9);
  EXPECT_EQ(evaluate(m, "kept[0]"), "error: Cannot call this method on an object that is no longer valid.");
  BDynamicArguments absent;
  absent.addArray(nullptr);
  EXPECT_EQ(outcome([&] { return std::to_string(function.evaluateInt(&absent)); }).rfind("error: ", 0), 0U);
  EXPECT_EQ(evaluate(m, "kept"), "nil");
}

TEST_F(ExternalFunctionsTest, EveryCallEndsByBumpingTheGeneration) {
  VModule& m = load("m", std::string(kOldSet) +
                             "function ok() { return 1; }\nfunction bad() { throw \"no\"; }\n");
  BNativeFunctionData& good = data(declare(m, "intExternalFunction(ok)"));
  BNativeFunctionData& failing = data(declare(m, "intExternalFunction(bad)"));
  const BDynamicArguments none;
  const std::uint64_t start = optimizer->handle().generation();
  EXPECT_EQ(good.evaluateInt(&none), 1);
  EXPECT_EQ(optimizer->handle().generation(), start + 1);
  EXPECT_EQ(outcome([&] { return std::to_string(failing.evaluateInt(&none)); }).rfind("error: ", 0), 0U);
  EXPECT_EQ(optimizer->handle().generation(), start + 2);
}

TEST_F(ExternalFunctionsTest, ASolverOutlivingItsOptimizerObjectNoLongerCallsTheProgram) {
  RefPtr<VVorlanOptimizer> other(vorlan->createOptimizer());
  vorlan->pushActiveOptimizer(*other);
  VModule& m = load("m", std::string(kOldSet) + "function f() { return 2.5; }\n");
  const HeldValue declared = value(m, "doubleExternalFunction(f)");
  vorlan->popActiveOptimizer();
  const VNode* node = asNode(declared.get(), &vorlan->vnClass(VnClass::Expression));
  ASSERT_NE(node, nullptr);
  auto* function = dynamic_cast<BNativeFunctionData*>(node->solver().model().data(node->index()));
  ASSERT_NE(function, nullptr);
  const BDynamicArguments none;
  EXPECT_EQ(function->evaluateDouble(&none), 2.5);
  other.reset();
  // The expression keeps the handle, and so the solver, alive.
  ASSERT_NE(node->handle().optimizer(), nullptr);
  EXPECT_TRUE(std::isnan(function->evaluateDouble(&none)));
}

TEST_F(ExternalFunctionsTest, ConcurrentEvaluationsEqualTheDirectPolynomial) {
  constexpr int kThreads = 4;
  constexpr int kCallsPerThread = 25000;
  const Polynomial polynomial(20261229);
  VModule& m = load("poly", "function p(a) { local x = a[0]; local y = a[1]; return " + polynomial.text() + "; }\n");
  BNativeFunctionData& function = data(declare(m, "doubleExternalFunction(p)"));
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::string> firstMismatch(kThreads);
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      std::mt19937 random(static_cast<std::uint32_t>(t + 1));
      std::uniform_real_distribution<double> xs(-2.0, 2.0);
      std::uniform_int_distribution<std::int64_t> ys(-5, 5);
      for (int k = 0; k < kCallsPerThread; ++k) {
        const double x = xs(random);
        const std::int64_t y = ys(random);
        BDynamicArguments arguments;
        arguments.addDouble(x);
        arguments.addInt(y);
        double got = 0.0;
        try {
          got = function.evaluateDouble(&arguments);
        } catch (const std::exception& e) {
          got = std::nan("");
          if (mismatches[t] == 0) firstMismatch[t] = e.what();
        }
        if (got != polynomial.at(x, y)) {
          if (mismatches[t] == 0 && firstMismatch[t].empty()) {
            std::ostringstream text;
            text.precision(17);
            text << "x=" << x << " y=" << y << " got " << got << " expected " << polynomial.at(x, y);
            firstMismatch[t] = text.str();
          }
          ++mismatches[t];
        }
      }
    });
  }
  for (std::thread& w : workers) w.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(mismatches[t], 0) << "thread " << t << ": " << firstMismatch[t] << "\npolynomial: "
                                << polynomial.text();
  }
  // Every call ended with its own generation step.
  EXPECT_GE(optimizer->handle().generation(), static_cast<std::uint64_t>(kThreads) * kCallsPerThread);
}

TEST_F(ExternalFunctionsTest, ASolveOnFourThreadsReadsTheProgramsFunctionAtTheSolution) {
  const Polynomial polynomial(7);
  BAttributes* parameters = apiCheckedParameters(&solver());
  apiCheckedSetIntAttribute(parameters, "verbosity", 0);
  apiCheckedSetIntAttribute(parameters, "timeLimit", 1);
  apiCheckedSetLlongAttribute(parameters, "iterationLimit", 2000);
  apiCheckedSetIntAttribute(parameters, "nbThreads", 4);
  VModule& m = load("solved", "function p(a) { calls = calls + 1; local x = a[0]; local y = a[1]; return " +
                                  polynomial.text() +
                                  "; }\n"
                                  "function build() { calls = 0; x <- float(-2, 2); y <- int(-5, 5);\n"
                                  "  f <- doubleExternalFunction(p); v <- call(f, x, y); minimize v; }\n");
  setGlobal(m, "o", Value::fromReference(optimizer.get()));
  ASSERT_EQ(evaluate(m, "build()"), "nil");
  ASSERT_EQ(evaluate(m, "(function() { o.model.close(); o.solve(); return nil; })()"), "nil");
  const HeldValue calls = value(m, "calls");
  EXPECT_GT(calls.get().asInt(), 0);
  const HeldValue x = value(m, "x.value");
  const HeldValue y = value(m, "y.value");
  const HeldValue v = value(m, "v.value");
  ASSERT_TRUE(x.get().isDouble());
  ASSERT_TRUE(y.get().isIntegerKind());
  ASSERT_TRUE(v.get().isDouble());
  EXPECT_EQ(v.get().asDouble(), polynomial.at(x.get().asDouble(), y.get().asInt()))
      << "x=" << x.get().asDouble() << " y=" << y.get().asInt() << "\npolynomial: " << polynomial.text();
}

}  // namespace external_functions_test
}  // namespace vorlan::optimizer_test
