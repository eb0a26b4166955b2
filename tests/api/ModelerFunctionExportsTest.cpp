// Host functions, calls of function values and optimizer objects through the
// modeler C interface: what host functions receive and return, the calls of
// every kind of function, interruptions raised by host code, the hand-off of
// optimizers between the modeler and the optimizer interface, and the
// refusals of each export.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ApiTestSupport.h"
#include "ModelerDataSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace modeler_function_exports_test {

using modeler_data::refOf;
using modeler_data::intData;
using modeler_data::kNil;
using modeler_data::countOf;
using modeler_data::text;

// A value as text: integers in decimal, strings quoted, other kinds by name.
std::string show(const VnmData& v) {
  switch (vnm_type(v.type)) {
    case VNM_TYPE_NIL: return "nil";
    case VNM_TYPE_INT: return std::to_string(static_cast<std::int64_t>(v.value));
    case VNM_TYPE_STRING: return "\"" + text(v) + "\"";
    case VNM_TYPE_MAP: return "map of " + std::to_string(vnm_map_count(refOf(v)));
    default: return "type " + std::to_string(vnm_type(v.type));
  }
}

std::string functionName(const VnmData& f) {
  const int length = vnm_function_name(refOf(f), nullptr, 0);
  if (length < 0) return "failed";
  std::string name(static_cast<std::size_t>(length), '\0');
  vnm_function_name(refOf(f), name.data(), length);
  return name;
}

// What the recording host functions saw at their last call.
struct Seen {
  VnmModeler* modeler = nullptr;
  std::vector<std::string> arguments;  // shown, the receiver slot left out
  int nbArgs = -1;
  VnmData reply = kNil;  // what the function answers
};

VnmData recordingFunction(VnmModeler* modeler, VnmData* args, int nbArgs, void* userData) {
  auto& seen = *static_cast<Seen*>(userData);
  seen.modeler = modeler;
  seen.nbArgs = nbArgs;
  seen.arguments.clear();
  for (int i = 1; i < nbArgs; ++i) seen.arguments.push_back(show(args[i]));
  return seen.reply;
}

void recordingFunction2(VnmModeler* modeler, VnmData* args, int nbArgs, VnmData* result, void* userData) {
  auto& seen = *static_cast<Seen*>(userData);
  EXPECT_EQ(result->value, 0u);  // the result record starts as nil
  EXPECT_EQ(result->type, 0u);
  recordingFunction(modeler, args, nbArgs, userData);
  if (vnm_type(seen.reply.type) != VNM_TYPE_NIL) *result = seen.reply;
}

// Interrupts with the message given as user data; the data is the message.
// The string it returns anyway is dropped with the call.
VnmData interruptingFunction(VnmModeler* modeler, VnmData*, int, void* userData) {
  vn_interrupt(static_cast<const char*>(userData), userData);
  return vnm_create_string(modeler, "dropped");
}
void interruptingFunction2(VnmModeler* modeler, VnmData*, int, VnmData* result, void* userData) {
  vn_interrupt(static_cast<const char*>(userData), userData);
  *result = vnm_create_string(modeler, "dropped");
}

// The program of every test; the host binds the globals it leaves open
// (stopper, stored, apply) before they are used.
constexpr const char* kProgram =
    "use vorlan;\n"
    "function add(a, b) { return a + b; }\n"
    "function fresh() { return {1, 2, 3}; }\n"
    "function keep() { return stored; }\n"
    "function viaProgram() { stopper(); return 1; }\n"
    "function main() { viaProgram(); }\n"
    "function make() { return vorlan.create(); }\n"
    "function addOne(v) { return v + 1; }\n"
    "function applied() { return apply(addOne, 41) + apply(addOne, 1); }\n"
    "function boom() { throw \"boom\"; }\n"
    "function model() { x <- int(0, 10); constraint x >= 4; minimize x; }\n"
    "function param() { vnTimeLimit = 1; vnVerbosity = 0; }\n"
    "function output() { result = x.value; }\n";

// apply(f, x): calls the program's function f with x through the modeler.
VnmData applyFunction(VnmModeler*, VnmData* args, int nbArgs, void*) {
  EXPECT_EQ(nbArgs, 3);
  const VnmData call[] = {VnmData{0, 0}, args[2]};
  return vnm_function_call(refOf(args[1]), call, 2);
}

class ModelerFunctionExportsTest : public ApiTest {
protected:
  void SetUp() override {
    ApiTest::SetUp();
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    path = std::filesystem::path(::testing::TempDir()) /
           (std::string("ModelerFunctionExportsTest_") + test->name() + ".vnm");
    std::ofstream(path) << kProgram;
    modeler = vnm_create_modeler();
    ASSERT_NE(modeler, nullptr);
    module = vnm_load_module_from_file(modeler, "host", path.string().c_str());
    ASSERT_EQ(vnm_type(module.type), VNM_TYPE_MODULE) << takeLastError().message;
  }
  void TearDown() override {
    vnm_delete_modeler(modeler);
    std::filesystem::remove(path);
    ApiTest::TearDown();
  }

  // Evaluates `input` in the module, expecting no error.
  VnmData eval(const std::string& input) {
    const VnmData result = vnm_eval(refOf(module), input.c_str());
    expectNoError();
    return result;
  }
  // Makes `value` the module's global `name` (which keeps it).
  VnmData bind(const char* name, const VnmData& value) {
    vnm_module_set(refOf(module), name, value);
    return vnm_module_get(refOf(module), name);
  }

  std::filesystem::path path;
  VnmModeler* modeler = nullptr;
  VnmData module{};
};

// Programs call host functions of both forms: the array starts at the
// receiver slot, and the value the host answers (new, borrowed or none)
// becomes the call's value.
TEST_F(ModelerFunctionExportsTest, ProgramsCallHostFunctions) {
  Seen seen;
  const VnmData first = bind("first", vnm_create_function(modeler, "first", &recordingFunction, &seen));
  const VnmData second = bind("second", vnm_create_function_2(modeler, "second", &recordingFunction2, &seen));
  expectNoError();
  const VnmData kept = bind("kept", vnm_create_string(modeler, "kept"));
  struct Case {
    std::string call;
    std::function<VnmData()> reply;
    std::vector<std::string> arguments;
    std::string result;
  };
  const std::vector<Case> cases = {
      {"first(4, \"x\")", [] { return intData(9); }, {"4", "\"x\""}, "9"},
      {"first()", [&] { return vnm_create_string(modeler, "new"); }, {}, "\"new\""},
      {"first(nil, {1, 2})", [&] { return kept; }, {"nil", "map of 2"}, "\"kept\""},
      {"first(1)", [] { return kNil; }, {"1"}, "nil"},
      {"second(4, \"x\")", [] { return intData(9); }, {"4", "\"x\""}, "9"},
      {"second()", [&] { return vnm_create_string(modeler, "new"); }, {}, "\"new\""},
      {"second(true)", [] { return kNil; }, {"1"}, "nil"},  // writes nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    seen.reply = c.reply();
    const VnmData result = bind("result", eval(c.call));
    EXPECT_EQ(seen.modeler, modeler);
    EXPECT_EQ(seen.nbArgs, static_cast<int>(c.arguments.size()) + 1);
    EXPECT_EQ(seen.arguments, c.arguments);
    EXPECT_EQ(show(result), c.result);
  }
  EXPECT_EQ(text(vnm_module_get(refOf(module), "kept")), "kept");
  EXPECT_EQ(countOf(kept), 1);  // a borrowed answer gained no count
  EXPECT_EQ(functionName(first), "first");
  EXPECT_EQ(functionName(second), "second");
  EXPECT_EQ(vnm_type(first.type), VNM_TYPE_FUNCTION);
}

TEST_F(ModelerFunctionExportsTest, FunctionNames) {
  Seen seen;
  const VnmData anonymous =
      bind("anonymous", vnm_create_function(modeler, nullptr, &recordingFunction, &seen));
  EXPECT_EQ(functionName(anonymous), "<anonymous>");
  char buffer[8] = "xxxxxxx";
  // The caller-buffer rule: the full length, at most `size` bytes copied.
  EXPECT_EQ(vnm_function_name(refOf(anonymous), buffer, 4), 11);
  EXPECT_EQ(std::string(buffer, 7), std::string("<ano") + "xxx");
  EXPECT_EQ(functionName(vnm_module_get(refOf(module), "add")), "host.add");
  EXPECT_EQ(functionName(eval("println")), "println");
  expectNoError();
}

// vnm_function_call reaches every kind of function with the receiver slot
// first; a new result comes back floating, a stored one borrowed.
TEST_F(ModelerFunctionExportsTest, CallsEveryKindOfFunction) {
  const VnmData stored = bind("stored", vnm_create_map(modeler));
  vnm_map_add(refOf(stored), intData(7));
  bind("builtin", eval("map"));
  Seen seen;
  seen.reply = intData(5);
  bind("hostFunction", vnm_create_function(modeler, "hostFunction", &recordingFunction, &seen));
  struct Case {
    const char* function;
    std::vector<VnmData> args;
    std::string result;
    std::int32_t resultCount;  // -1: not a reference
  };
  const std::vector<Case> cases = {
      {"add", {kNil, intData(2), intData(3)}, "5", -1},
      {"fresh", {kNil}, "map of 3", 0},
      {"keep", {kNil}, "map of 1", 1},
      {"builtin", {kNil, intData(4), intData(5)}, "map of 2", 0},
      {"hostFunction", {intData(8), intData(1), kNil}, "5", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    const VnmData function = vnm_module_get(refOf(module), c.function);
    const std::int32_t before = countOf(function);
    const VnmData result = vnm_function_call(refOf(function), c.args.data(), static_cast<int>(c.args.size()));
    expectNoError();
    EXPECT_EQ(countOf(function), before);  // held only during the call
    if (c.resultCount >= 0) {
      EXPECT_EQ(countOf(result), c.resultCount);
      vnm_inc_ref(refOf(result));
    }
    EXPECT_EQ(show(result), c.result);
    if (c.resultCount >= 0) vnm_dec_ref(refOf(result));
  }
  // The host function saw the array as given, receiver slot first.
  EXPECT_EQ(seen.nbArgs, 3);
  EXPECT_EQ(seen.arguments, (std::vector<std::string>{"1", "nil"}));
}

// A host function called by a program may call back into the program; an
// error raised by the called program code fails vnm_function_call with the
// program's message and stack trace.
TEST_F(ModelerFunctionExportsTest, HostFunctionsCallBackIntoPrograms) {
  bind("apply", vnm_create_function(modeler, "apply", &applyFunction, nullptr));
  const VnmData applied = vnm_module_get(refOf(module), "applied");
  const VnmData receiver[] = {kNil};
  EXPECT_EQ(show(vnm_function_call(refOf(applied), receiver, 1)), "44");
  expectNoError();

  const VnmData boom = vnm_module_get(refOf(module), "boom");
  EXPECT_EQ(show(vnm_function_call(refOf(boom), receiver, 1)), "nil");
  const TakenError e = takeLastError();
  EXPECT_EQ(e.code, VN_ERROR_MODELER);
  EXPECT_EQ(e.message.rfind("boom\n", 0), 0u) << e.message;
  EXPECT_NE(e.message.find("    at "), std::string::npos) << e.message;
  EXPECT_EQ(e.function, "vnm_function_call");
}

// vn_interrupt in a host function fails the export that started the work
// with code 3 and the host's message and data, whichever way the call came.
TEST_F(ModelerFunctionExportsTest, HostInterruptionFailsTheExport) {
  static const char stop[] = "stop";
  const VnmData stopper = bind(
      "stopper", vnm_create_function(modeler, "stopper", &interruptingFunction, const_cast<char*>(stop)));
  static const char halt[] = "halt";
  const VnmData stopper2 = bind("stopper2", vnm_create_function_2(modeler, "stopper2", &interruptingFunction2,
                                                                  const_cast<char*>(halt)));
  const VnmData receiver[] = {kNil};

  TakenError e;
  for (const auto& [function, message] : {std::pair{stopper, stop}, std::pair{stopper2, halt}}) {
    SCOPED_TRACE(message);
    EXPECT_EQ(show(vnm_function_call(refOf(function), receiver, 1)), "nil");
    e = takeLastError();
    EXPECT_EQ(e.code, VN_ERROR_INTERRUPTED);
    EXPECT_EQ(e.message, message);
    EXPECT_EQ(e.data, message);
    EXPECT_EQ(e.function, "vnm_function_call");
  }

  // Through a program the message carries the program's stack trace.
  const struct {
    const char* function;
    std::function<void()> run;
  } cases[] = {
      {"vnm_eval", [&] { EXPECT_EQ(show(vnm_eval(refOf(module), "viaProgram()")), "nil"); }},
      {"vnm_module_run_main", [&] { vnm_module_run_main(refOf(module), nullptr, 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    c.run();
    e = takeLastError();
    EXPECT_TRUE(e.pending);
    EXPECT_EQ(e.code, VN_ERROR_INTERRUPTED);
    EXPECT_EQ(e.message.rfind("stop\n", 0), 0u) << e.message;
    EXPECT_EQ(e.data, stop);
    EXPECT_EQ(e.function, c.function);
  }

  // A request left from before the call is cleared: it fails nothing.
  Seen seen;
  seen.reply = intData(2);
  bind("quiet", vnm_create_function(modeler, "quiet", &recordingFunction, &seen));
  vn_interrupt("stale", nullptr);
  EXPECT_EQ(show(eval("quiet()")), "2");
}

// The optimizer of an optimizer object is the one the C optimizer interface
// works on; a reset deletes it and leaves its objects refusing.
TEST_F(ModelerFunctionExportsTest, OptimizerObjectsShareTheirOptimizer) {
  const VnmData optimizer = bind("opt", vnm_create_optimizer(modeler));
  expectNoError();
  EXPECT_EQ(vnm_type(optimizer.type), VNM_TYPE_OTHER);
  const VnmData handle = vnm_optimizer_handle(refOf(optimizer));
  VnOptimizer* solver = vnm_handle_optimizer(refOf(handle));
  ASSERT_NE(solver, nullptr);
  expectNoError();
  // What the host builds, the program sees.
  const int constant = vn_create_int_constant(solver, 7);
  vn_create_int_constant(solver, 8);
  EXPECT_EQ(show(eval("opt.model.nbExpressions")), "2");

  const VnmData expression = bind("e", vnm_create_expr(refOf(handle), constant));
  EXPECT_EQ(vnm_type(expression.type), VNM_TYPE_EXPRESSION);
  EXPECT_EQ(vnm_expr_index(refOf(expression)), constant);
  EXPECT_EQ(vnm_expr_handle(refOf(expression)).value, handle.value);
  EXPECT_EQ(show(eval("e.index")), std::to_string(constant));
  const VnmData unchecked = vnm_create_expr(refOf(handle), -5);
  vnm_inc_ref(refOf(unchecked));
  EXPECT_EQ(vnm_expr_index(refOf(unchecked)), -5);
  expectNoError();

  vnm_optimizer_reset(refOf(optimizer));
  vnm_optimizer_reset(refOf(optimizer));  // an empty handle stays empty
  expectNoError();
  const std::string invalid = "Cannot call this method on an object that is no longer valid.";
  EXPECT_EQ(vnm_expr_index(refOf(expression)), -1);
  expectError(6, invalid, "vnm_expr_index");
  EXPECT_EQ(vnm_handle_optimizer(refOf(handle)), nullptr);
  expectError(6, invalid, "vnm_handle_optimizer");
  // The objects themselves stay.
  EXPECT_EQ(vnm_optimizer_handle(refOf(optimizer)).value, handle.value);
  EXPECT_EQ(vnm_expr_handle(refOf(unchecked)).value, handle.value);
  expectNoError();
  vnm_dec_ref(refOf(unchecked));
}

// An optimizer made by the host runs the program's model; the host reaches
// the solved optimizer through its handle until it resets it.
TEST_F(ModelerFunctionExportsTest, HostOptimizerRunsTheProgram) {
  const VnmData optimizer = vnm_create_optimizer(modeler);
  vnm_inc_ref(refOf(optimizer));
  VnOptimizer* solver = vnm_handle_optimizer(refOf(vnm_optimizer_handle(refOf(optimizer))));
  ASSERT_NE(solver, nullptr);
  EXPECT_EQ(vn_state(solver), VN_STATE_MODELING);
  const char arguments[] = "vnVerbosity=0";
  vnm_module_run(refOf(module), refOf(optimizer), arguments, sizeof arguments);
  expectNoError();
  EXPECT_EQ(show(vnm_module_get(refOf(module), "result")), "4");
  EXPECT_EQ(vn_state(solver), VN_STATE_STOPPED);
  vnm_optimizer_reset(refOf(optimizer));
  EXPECT_EQ(show(vnm_eval(refOf(module), "x.value")), "nil");
  const TakenError e = takeLastError();
  EXPECT_EQ(e.message.rfind("Cannot call this method on an object that is no longer valid.", 0), 0u)
      << e.message;
  vnm_dec_ref(refOf(optimizer));
}

// Optimizers made by programs cross the other way, and closing the native
// resources of kind 2 empties their handles.
TEST_F(ModelerFunctionExportsTest, ProgramOptimizersAndNativeResources) {
  const VnmData optimizer = bind("made", eval("make()"));
  const VnmData handle = vnm_optimizer_handle(refOf(optimizer));
  VnOptimizer* solver = vnm_handle_optimizer(refOf(handle));
  ASSERT_NE(solver, nullptr);
  EXPECT_EQ(vn_nb_expressions(solver), 0);
  expectNoError();
  vnm_close_native_resources(modeler, 2);
  EXPECT_EQ(vnm_handle_optimizer(refOf(handle)), nullptr);
  expectError(6, "Cannot call this method on an object that is no longer valid.", "vnm_handle_optimizer");
}

// Every refusal of this family: the call, its failure value, the code and
// the message recorded under the export's name.
TEST_F(ModelerFunctionExportsTest, RefusalsRecordCodeAndMessage) {
  Seen seen;
  const VnmData host =
      bind("hostFunction", vnm_create_function(modeler, "hostFunction", &recordingFunction, &seen));
  const VnmData add = vnm_module_get(refOf(module), "add");
  const VnmData map = bind("aMap", vnm_create_map(modeler));
  const VnmData optimizer = bind("opt", vnm_create_optimizer(modeler));
  const VnmData handle = vnm_optimizer_handle(refOf(optimizer));
  VnmModeler* other = vnm_create_modeler();
  const VnmData foreign = vnm_create_string(other, "elsewhere");
  vnm_inc_ref(refOf(foreign));
  const VnmData receiver[] = {kNil, intData(1)};
  const VnmData mixed[] = {kNil, foreign};
  char buffer[4];
  const auto data = [](const VnmData& d) { return std::to_string(d.value) + "/" + std::to_string(d.type); };
  const auto none = [](auto&&) { return std::string("-"); };
  const auto pointer = [](const void* p) { return std::string(p == nullptr ? "null" : "set"); };
  struct Case {
    const char* function;
    std::function<std::string()> call;
    std::string result;
    int code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"vnm_create_function",
       [&] { return data(vnm_create_function(nullptr, "f", &recordingFunction, &seen)); }, "0/0", 0,
       "Argument modeler cannot be null."},
      {"vnm_create_function", [&] { return data(vnm_create_function(modeler, "f", nullptr, &seen)); }, "0/0",
       0, "Argument functor cannot be null."},
      {"vnm_create_function",
       [&] { return data(vnm_create_function(modeler, "a b", &recordingFunction, &seen)); }, "0/0", 0,
       "The identifier 'a b' is invalid. Variables, modules or function names must follow the pattern "
       "[a-zA-Z_][a-zA-Z0-9_]*"},
      {"vnm_create_function_2",
       [&] { return data(vnm_create_function_2(modeler, "", &recordingFunction2, &seen)); }, "0/0", 0,
       "The identifier '' is invalid. Variables, modules or function names must follow the pattern "
       "[a-zA-Z_][a-zA-Z0-9_]*"},
      {"vnm_create_function_2", [&] { return data(vnm_create_function_2(modeler, "g", nullptr, nullptr)); },
       "0/0", 0, "Argument functor cannot be null."},
      {"vnm_function_call", [&] { return data(vnm_function_call(nullptr, receiver, 1)); }, "0/0", 0,
       "Argument function cannot be null."},
      {"vnm_function_call", [&] { return data(vnm_function_call(refOf(host), nullptr, 1)); }, "0/0", 0,
       "Argument args cannot be null."},
      {"vnm_function_call", [&] { return data(vnm_function_call(refOf(host), receiver, 0)); }, "0/0", 0,
       "nbArgs must be strictly positive."},
      {"vnm_function_call", [&] { return data(vnm_function_call(refOf(map), receiver, 1)); }, "0/0", 0,
       "Incorrect value type. Expected type: UserFunction, BuiltinFunction or ExternalFunction. Type found: "
       "Map."},
      {"vnm_function_call", [&] { return data(vnm_function_call(refOf(host), mixed, 2)); }, "0/0", 0,
       "Cannot mix values that belong to different modeler instances."},
      {"vnm_function_call", [&] { return data(vnm_function_call(refOf(add), receiver, 2)); }, "0/0", 6,
       "Function 'host.add' takes 2 argument(s) but 1 were provided."},
      {"vnm_function_name", [&] { return std::to_string(vnm_function_name(nullptr, buffer, 4)); }, "-1", 0,
       "Argument function cannot be null."},
      {"vnm_function_name", [&] { return std::to_string(vnm_function_name(refOf(optimizer), buffer, 4)); },
       "-1", 0,
       "Incorrect value type. Expected type: UserFunction, BuiltinFunction or ExternalFunction. Type found: "
       "vorlan.VorlanOptimizer."},
      {"vnm_create_optimizer", [&] { return data(vnm_create_optimizer(nullptr)); }, "0/0", 0,
       "Argument modeler cannot be null."},
      {"vnm_optimizer_handle", [&] { return data(vnm_optimizer_handle(nullptr)); }, "0/0", 0,
       "Argument optimizer cannot be null."},
      {"vnm_optimizer_handle", [&] { return data(vnm_optimizer_handle(refOf(handle))); }, "0/0", 0,
       "Incorrect value type. Expected type: vorlan.VorlanOptimizer. Type found: vorlan.VnHandle."},
      {"vnm_optimizer_reset", [&] { return none((vnm_optimizer_reset(refOf(map)), 0)); }, "-", 0,
       "Incorrect value type. Expected type: vorlan.VorlanOptimizer. Type found: Map."},
      {"vnm_create_expr", [&] { return data(vnm_create_expr(nullptr, 0)); }, "0/0", 0,
       "Argument handle cannot be null."},
      {"vnm_create_expr", [&] { return data(vnm_create_expr(refOf(optimizer), 0)); }, "0/0", 0,
       "Incorrect value type. Expected type: vorlan.VnHandle. Type found: vorlan.VorlanOptimizer."},
      {"vnm_expr_handle", [&] { return data(vnm_expr_handle(nullptr)); }, "0/0", 0,
       "Argument expr cannot be null."},
      {"vnm_expr_handle", [&] { return data(vnm_expr_handle(refOf(handle))); }, "0/0", 0,
       "Incorrect value type. Expected type: vorlan.VnExpression. Type found: vorlan.VnHandle."},
      {"vnm_expr_index", [&] { return std::to_string(vnm_expr_index(refOf(map))); }, "-1", 0,
       "Incorrect value type. Expected type: vorlan.VnExpression. Type found: Map."},
      {"vnm_handle_optimizer", [&] { return pointer(vnm_handle_optimizer(nullptr)); }, "null", 0,
       "Argument handle cannot be null."},
      {"vnm_handle_optimizer", [&] { return pointer(vnm_handle_optimizer(refOf(optimizer))); }, "null", 0,
       "Incorrect value type. Expected type: vorlan.VnHandle. Type found: vorlan.VorlanOptimizer."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.function) + ": " + c.message);
    EXPECT_EQ(c.call(), c.result);
    expectError(c.code, c.message, c.function);
  }
  // The refused calls and the refused reset left everything in place.
  EXPECT_EQ(seen.nbArgs, -1);
  EXPECT_NE(vnm_handle_optimizer(refOf(handle)), nullptr);
  expectNoError();
  vnm_dec_ref(refOf(foreign));
  vnm_delete_modeler(other);
}

}  // namespace
}  // namespace vorlan::test
