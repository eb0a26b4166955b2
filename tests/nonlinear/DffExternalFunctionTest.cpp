/*
 * Calls host callbacks for values and gradients through the evaluators taken from an external
 * function's node in a presolve graph, and checks how results and errors come back. A test
 * typically fills a Host, builds a Fixture around it and calls either the evaluate methods, which
 * let errors out, or the guarded ones, which turn errors into NaN results. Failures caught that
 * way are recorded in externalFunctionFailures(), which outlives a single test, so a test that
 * reads it resets it first. The model gets the Host by address, so the Host must outlive the
 * calls.
 */
#include "nonlinear/DffExternalFunction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/Interrupt.h"
#include "core/TraceContext.h"
#include "model/BModel.h"
#include "model/BNativeFunctionData.h"
#include "model/OperatorCodes.h"
#include "presolve/convert/ConvertTestSupport.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace dff_external_function_test {

// What the host functions of these tests do, read through their user data.
struct Host {
  double value = 0;             // returned by the value function
  bool valueThrows = false;     // the value function throws std::runtime_error("value failed")
  bool valueInterrupts = false;  // the value function asks for an interruption
  std::uint32_t gradientSize = 0;  // entries the gradient function appends: 1, 2, 3, ...
  bool gradientThrows = false;  // the gradient function throws an int
  bool gradientInterrupts = false;  // the gradient function asks for an interruption
};

double hostValue(BSolver*, const BArguments*, void* data) {
  const Host& host = *static_cast<const Host*>(data);
  // The throw comes first, so a host with both flags set never asks for the interruption.
  if (host.valueThrows) throw std::runtime_error("value failed");
  if (host.valueInterrupts) requestInterrupt("value stop", data);
  return host.value;
}

void hostGradient(BSolver*, const BArguments* arguments, BDoubleDynamicArray* gradient, void* data) {
  const Host& host = *static_cast<const Host*>(data);
  // An int is not a std::exception, so a handler for std::exception does not catch it; only a
  // catch-all handler can.
  if (host.gradientThrows) throw 7;
  // The host's own address travels as the interruption's data, and the last test reads it back
  // from the caught error.
  if (host.gradientInterrupts) requestInterrupt("stop now", data);
  for (std::uint32_t i = 0; i < host.gradientSize; ++i) {
    // The factor i + 1 makes the entries depend on their position: at kPoint they are 1.5 * 1, -2
    // * 2 and 4 * 3. The modulo keeps the index valid when more entries than arguments are asked
    // for: with a size of 4 the last entry reads argument 0 again and is 1.5 * 4 = 6.
    gradient->add(arguments->getDouble(i % arguments->count()) * (i + 1));
  }
}

// Collects everything written to a trace channel in one string, so a test can compare the whole
// output however many writes it came in.
class TextHandler final : public TraceHandler {
public:
  void write(const char* text, std::int32_t length) override {
    // The parameter hides the member of the same name, hence this->. The length is taken from the
    // caller, so the text need not end in a null character.
    this->text.append(text, static_cast<std::size_t>(length));
  }
  std::string text;
};

// A closed model calling a three-argument external function named "f"
// with the given settings, converted; `withGradient` gives it the gradient
// function.
struct Fixture {
  // The host is taken by non-const reference, so a temporary, whose address would dangle after the
  // constructor, is not accepted. The model is complete, objective included, before it is
  // converted.
  explicit Fixture(Host& host, bool nanAllowed, double lower, double upper, bool withGradient = true) {
    auto settings = std::make_unique<BFunctionSettingValues>(ExprType::Double);
    settings->setNanable(nanAllowed);
    settings->setDoubleBounds(lower, upper);
    // Without a gradient a null pointer is passed, which is the case where fromNode gives no
    // entry. The settings are moved away and must not be used after this call.
    function = model.createDoubleExternalFunctionWithGradient(nullptr, hostValue, withGradient ? hostGradient : nullptr,
                                                               &host, std::move(settings));
    model.setName(function, "f");
    call = model.createExpression(op::kCall);
    // The function is the first operand of the call; the three arguments follow in the order in
    // which the loop adds them.
    model.addOperand(call, function);
    for (int i = 0; i < 3; ++i) {
      const std::uint32_t x = model.createExpression(op::kFloat);
      model.addOperand(x, model.doubleConstant(-10));
      model.addOperand(x, model.doubleConstant(10));
      model.addOperand(call, x);
    }
    model.addObjective(call, ObjectiveDirection::Minimize);
    dag = test::convertModel(model);
    // The node is looked up by the function expression, not by the call: fromNode gives nothing
    // for the call's node.
    externalNode = test::nodeFor(*dag, function);
  }

  std::optional<DffExternalFunction> evaluators() const { return DffExternalFunction::fromNode(externalNode); }

  BModel model;
  std::uint32_t function = 0;
  std::uint32_t call = 0;
  std::unique_ptr<PDag> dag;
  PNode externalNode;
};

// Gives the message of the exception that f throws, or an empty string when it returns normally.
// Comparing with a non-empty message therefore also checks that something was thrown. An exception
// not derived from std::exception passes through.
std::string messageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// One coordinate for each argument of the fixture's function. The values differ, so arguments
// passed in the wrong order would show in the gradient.
const std::vector<double> kPoint = {1.5, -2, 4};

TEST(DffExternalFunctionTest, TheEntryCapturesTheFunctionItsNanFlagAndItsBounds) {
  Host host;
  Fixture f(host, false, -3, 8);
  const std::optional<DffExternalFunction> e = f.evaluators();
  ASSERT_TRUE(e.has_value());
  // Compares addresses: the entry must refer to the model's own function data.
  EXPECT_EQ(e->function(), f.model.data(f.function));
  EXPECT_FALSE(e->nanAllowed());
  EXPECT_EQ(e->lower(), -3);
  EXPECT_EQ(e->upper(), 8);
  EXPECT_EQ(e->name(), "f");
}

TEST(DffExternalFunctionTest, NoEntryWithoutAGradientOrForAnotherNode) {
  Host host;
  Fixture withoutGradient(host, true, 0, 1, false);
  EXPECT_FALSE(withoutGradient.evaluators().has_value());
  Fixture f(host, true, 0, 1);
  EXPECT_FALSE(DffExternalFunction::fromNode(test::nodeFor(*f.dag, f.call)).has_value());
}

TEST(DffExternalFunctionTest, CheckedValuesFollowTheNanFlagAndTheBounds) {
  struct Case {
    double returned;
    bool nanAllowed;
    double lower, upper;
    double expected;     // NaN: a NaN is expected
    const char* error;   // "" when no error is expected
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The bounds are inclusive, as 1 is accepted in [0, 1]. An allowed NaN is returned without
  // failing the bounds test, while allowing NaN does not excuse the 2. The crossed bounds [3, 2]
  // hold no value, so 0.5 is rejected there.
  const Case cases[] = {
      {0.25, false, 0, 1, 0.25, ""},
      {1, false, 0, 1, 1, ""},
      {nan, true, 0, 1, nan, ""},
      {nan, false, 0, 1, 0, "External function returned NaN when it wasn't allowed."},
      {2, true, 0, 1, 0, "External function returned a value that wasn't within its bounds."},
      {-0.5, false, 0, 1, 0, "External function returned a value that wasn't within its bounds."},
      {0.5, false, 3, 2, 0, "External function returned a value that wasn't within its bounds."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "returned " << c.returned << " bounds [" << c.lower << ", " << c.upper
                                    << "] nan allowed " << c.nanAllowed);
    Host host;
    host.value = c.returned;
    Fixture f(host, c.nanAllowed, c.lower, c.upper);
    const DffExternalFunction e = *f.evaluators();
    // Rows with an error leave here, so their expected value of 0 is never compared.
    if (*c.error != '\0') {
      EXPECT_EQ(messageOf([&] { (void)e.evaluateValue(kPoint); }), c.error);
      continue;
    }
    const double v = e.evaluateValue(kPoint);
    // NaN is not equal to itself, so EXPECT_EQ could not check this row.
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(v));
    } else {
      EXPECT_EQ(v, c.expected);
    }
  }
}

TEST(DffExternalFunctionTest, AFailedValueMakesThePointUndefinedAndIsReported) {
  struct Case {
    double returned;
    bool nanAllowed;
    bool hostThrows;
    const char* message;
  };
  // In the last row 0.5 lies within [0, 1] and NaN is allowed, so the exception is the only
  // possible cause of the failure.
  const Case cases[] = {
      {std::numeric_limits<double>::quiet_NaN(), false, false,
       "External function returned NaN when it wasn't allowed."},
      {2, true, false, "External function returned a value that wasn't within its bounds."},
      {0.5, true, true, "value failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Host host;
    host.value = c.returned;
    host.valueThrows = c.hostThrows;
    Fixture f(host, c.nanAllowed, 0, 1);
    const DffExternalFunction e = *f.evaluators();
    // The record adds up over calls, so the count of 1 below holds only after this reset.
    externalFunctionFailures() = {};
    TextHandler handler;
    TraceContext context;
    // Verbosity 1 is enough for the failure to be written.
    context.channel(TraceChannel::Nlp) = {1, &handler};
    ScopedTraceContext installed(&context);
    EXPECT_TRUE(std::isnan(e.guardedValue(kPoint)));
    EXPECT_EQ(externalFunctionFailures().count, 1u);
    EXPECT_EQ(externalFunctionFailures().lastMessage, c.message);
    EXPECT_EQ(handler.text, std::string("<nlp..> External function evaluation failed: ") + c.message + "\n");
  }
}

TEST(DffExternalFunctionTest, AThrowingHostPassesTheCheckedCallButNotTheGuardedOne) {
  Host host;
  host.valueThrows = true;
  Fixture f(host, true, 0, 1);
  const DffExternalFunction e = *f.evaluators();
  EXPECT_THROW((void)e.evaluateValue(kPoint), std::runtime_error);
  externalFunctionFailures() = {};
  // Starts at a number, so the NaN checked below can only come from the guarded call.
  double v = 0;
  EXPECT_NO_THROW(v = e.guardedValue(kPoint));
  EXPECT_TRUE(std::isnan(v));
  EXPECT_EQ(externalFunctionFailures().count, 1u);
}

TEST(DffExternalFunctionTest, TheGradientHasOneEntryPerArgument) {
  Host host;
  host.gradientSize = 3;
  Fixture f(host, true, 0, 1);
  const DffExternalFunction e = *f.evaluators();
  std::vector<double> out;
  e.evaluateGradient(kPoint, out);
  EXPECT_EQ(out, (std::vector<double>{1.5, -4, 12}));
  std::vector<double> guarded;
  EXPECT_TRUE(e.guardedGradient(kPoint, guarded));
  EXPECT_EQ(guarded, out);
}

TEST(DffExternalFunctionTest, NoGradientWhereTheFunctionHasNoValue) {
  Host host;
  host.value = std::numeric_limits<double>::quiet_NaN();
  host.gradientSize = 3;
  Fixture f(host, true, 0, 1);
  const DffExternalFunction e = *f.evaluators();
  std::vector<double> checked;
  // The checked gradient does not depend on the function's value: it succeeds although the host
  // returns NaN. The guarded one below takes the NaN into account, returns false and fills the
  // output with NaN.
  e.evaluateGradient(kPoint, checked);
  EXPECT_EQ(checked, (std::vector<double>{1.5, -4, 12}));
  externalFunctionFailures() = {};
  std::vector<double> out;
  EXPECT_FALSE(e.guardedGradient(kPoint, out));
  ASSERT_EQ(out.size(), 3u);
  for (double g : out) EXPECT_TRUE(std::isnan(g));
  // An allowed NaN is no failure of the host.
  EXPECT_EQ(externalFunctionFailures().count, 0u);
}

TEST(DffExternalFunctionTest, AnInterruptionRequestedByTheValueEndsTheCall) {
  Host host;
  host.valueInterrupts = true;
  Fixture f(host, true, 0, 1);
  const DffExternalFunction e = *f.evaluators();
  // An interruption is not treated as a host failure: it leaves even the guarded call as an
  // exception instead of becoming NaN.
  EXPECT_THROW((void)e.guardedValue(kPoint), InterruptionError);
  // The request is cleared once it has been thrown, so it does not stay pending for later calls.
  EXPECT_FALSE(interruptRequest().requested);
}

TEST(DffExternalFunctionTest, AGradientOfTheWrongLengthIsNeverUsed) {
  // One entry too few and one too many for three arguments.
  for (std::uint32_t size : {2u, 4u}) {
    SCOPED_TRACE(size);
    Host host;
    host.gradientSize = size;
    Fixture f(host, true, 0, 1);
    const DffExternalFunction e = *f.evaluators();
    const std::string message = "Output size provided for gradient of function f is invalid: 3 was expected but " +
                                std::to_string(size) + " was provided.";
    // The 9 is a marker: a checked call that fails must leave the caller's vector as it was. The
    // guarded call then replaces it with three NaN entries.
    std::vector<double> out = {9};
    EXPECT_EQ(messageOf([&] { e.evaluateGradient(kPoint, out); }), message);
    EXPECT_EQ(out, std::vector<double>{9});
    externalFunctionFailures() = {};
    EXPECT_FALSE(e.guardedGradient(kPoint, out));
    ASSERT_EQ(out.size(), 3u);
    for (double g : out) EXPECT_TRUE(std::isnan(g));
    EXPECT_EQ(externalFunctionFailures().count, 1u);
    EXPECT_EQ(externalFunctionFailures().lastMessage, message);
  }
}

TEST(DffExternalFunctionTest, AThrowingGradientIsCaughtAtTheWrapper) {
  Host host;
  host.gradientThrows = true;
  Fixture f(host, true, 0, 1);
  const DffExternalFunction e = *f.evaluators();
  std::vector<double> out;
  externalFunctionFailures() = {};
  // Starts as true, so the false below must come from the call.
  bool defined = true;
  EXPECT_NO_THROW(defined = e.guardedGradient(kPoint, out));
  EXPECT_FALSE(defined);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_TRUE(std::isnan(out[1]));
  EXPECT_EQ(externalFunctionFailures().lastMessage, "Gradient of external function f threw an unknown exception.");
}

TEST(DffExternalFunctionTest, AnInterruptionRequestedByTheGradientEndsTheCall) {
  Host host;
  host.gradientSize = 3;
  host.gradientInterrupts = true;
  Fixture f(host, true, 0, 1);
  const DffExternalFunction e = *f.evaluators();
  std::vector<double> out;
  // A try block is used instead of EXPECT_THROW because the message and data of the error are
  // checked too.
  try {
    (void)e.guardedGradient(kPoint, out);
    ADD_FAILURE() << "no interruption";
  } catch (const InterruptionError& error) {
    EXPECT_EQ(error.message(), "stop now");
    EXPECT_EQ(error.data(), &host);
  }
  EXPECT_FALSE(interruptRequest().requested);
  // Unlike a failed gradient, an interrupted one does not fill the output with NaN.
  EXPECT_TRUE(out.empty());
}

}  // namespace dff_external_function_test
}  // namespace vorlan
