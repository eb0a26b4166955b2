#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modeler/runtime/MapOperations.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/VException.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VmTestSupport.h"

namespace vorlan {
namespace vm_calls_test {

using bytecode_test::assemble;
using vm_test::MachineFixture;

class VmCallsTest : public MachineFixture {};

TEST_F(VmCallsTest, WrongArgumentCountRaisesBeforeAnyFrameIsPushed) {
  const RefPtr<UserFunction> f =
      function("m.f", assemble("LOCAL_PUSH 1; RETURN; COUNTS 3, 2, 0"));
  // g(f) calls f(1, 2, 3).
  const RefPtr<UserFunction> g = function("g", assemble(R"(
      LOCAL_NIL_PUSH 1; PUSH_SMALL_INT 1; PUSH_SMALL_INT 2; PUSH_SMALL_INT 3; CALL 3; RETURN
      COUNTS 2, 1, 0)"));
  try {
    call(Value::fromReference(g.get()), {Value::fromReference(f.get())});
    FAIL() << "no error";
  } catch (const UncaughtModelerError& e) {
    EXPECT_STREQ(e.what(), "Function 'm.f' takes 2 argument(s) but 3 were provided.");
    // The trace holds g alone: f never got a frame.
    const VException* exception = VException::fromValue(Value::fromReference(e.exception()));
    ASSERT_NE(exception, nullptr);
    ASSERT_EQ(exception->stackTrace().size(), 1u);
    EXPECT_EQ(exception->stackTrace()[0]->function(), g.get());
  }
  expectAtRest();
  // From native code the same check runs before the entry; with no modeler
  // handler out there it leaves as a ModelerError.
  const Value arguments[] = {Value::nil(), Value::fromInt(1), Value::fromInt(2), Value::fromInt(3)};
  Value out;
  try {
    modeler.call(&out, Value::fromReference(f.get()), arguments + 1, 3);
    FAIL() << "no error";
  } catch (const ModelerError& e) {
    EXPECT_STREQ(e.what(), "Function 'm.f' takes 2 argument(s) but 3 were provided.");
  }
  expectAtRest();
}

TEST_F(VmCallsTest, DeepRecursionGrowsBothStacksAndKeepsEveryLocal) {
  // rec(n) = n == 0 ? 0 : rec(n - 1) + twice, where local twice = 2n is set
  // before the recursive call: the sum is right only when every frame's
  // local survives the moves of the value stack.
  const RefPtr<UserFunction> rec = function("rec", assemble(R"(
      LOCAL_PUSH 1; PUSH_SMALL_INT 2; MUL; LOCAL_ASSG 2
      LOCAL_PUSH 1; PUSH_SMALL_INT 0; EQ; BRANCH_TRUE_FWD recurse
      PUSH_SMALL_INT 0; RETURN
    recurse:
      GLOBAL_NIL_PUSH 0; LOCAL_PUSH 1; PUSH_SMALL_INT 1; SUB; CALL 1
      LOCAL_PUSH 2; ADD; RETURN
      COUNTS 3, 1, 0)"));
  ASSERT_EQ(global("rec", Value::fromReference(rec.get())), 0u);
  const HeldValue result = call(Value::fromReference(rec.get()), {Value::fromInt(10000)});
  EXPECT_EQ(result.get(), Value::fromInt(10000LL * 10001));
  VirtualMachine& vm = modeler.machine();
  EXPECT_GT(static_cast<std::size_t>(vm.stackEnd() - vm.stackBegin()), 3 * 10000u);
  EXPECT_GE(vm.frames().capacity(), 10000u);
  expectAtRest();
}

TEST_F(VmCallsTest, ClosuresCaptureCopiesOfValues) {
  // x = 5; add = (y) => x + y; x = 100; add(3) is 8.
  bytecode_test::Assembler a;
  const std::uint32_t lambda =
      a.addNested(assemble("PUSH_UPVALUE 0; LOCAL_PUSH 1; ADD; RETURN; COUNTS 2, 1, 1"));
  a.text(R"(
      PUSH_SMALL_INT 5; LOCAL_ASSG 1
      LOCAL_PUSH 1)");
  a.emit(Opcode::OP_CREATE_LAMBDA, lambda, 1);
  a.text(R"(
      LOCAL_ASSG 2
      PUSH_SMALL_INT 100; LOCAL_ASSG 1
      LOCAL_NIL_PUSH 2; PUSH_SMALL_INT 3; CALL 1; RETURN
      COUNTS 3, 0, 0)");
  EXPECT_EQ(run(a.finish()).get(), Value::fromInt(8));
  expectAtRest();
}

// A builtin "sum": the receiver's int (or 0 for nil) plus every argument.
void sumEntry(Value* out, Reference*, Value* arguments, std::int64_t count) {
  std::int64_t total = arguments[-1].isNil() ? 0 : arguments[-1].asInt();
  for (std::int64_t i = 0; i < count; ++i) total += arguments[i].asInt();
  *out = Value::fromInt(total);
}

// An external function: the first argument times the integer behind the
// first user word, or the second argument when the second word is set.
void externalEntry(Value* out, VModeler&, Value* arguments, std::int64_t, void* user1, void* user2) {
  *out = user2 ? arguments[1] : Value::fromInt(arguments[0].asInt() * *static_cast<int*>(user1));
}

TEST_F(VmCallsTest, NativeFunctionsGetReceiverArgumentsAndUserWords) {
  const RefPtr<BuiltinFunction> sum(
      BuiltinFunction::create(*module, modeler.intern("m.sum"), &sumEntry));
  int factor = 6;
  const RefPtr<ExternalFunction> times(
      ExternalFunction::create(*module, modeler.intern("times"), &externalEntry, &factor, nullptr));
  const RefPtr<ExternalFunction> second(
      ExternalFunction::create(*module, modeler.intern("second"), &externalEntry, &factor, &factor));
  global("sum", Value::fromReference(sum.get()));
  global("times", Value::fromReference(times.get()));
  global("second", Value::fromReference(second.get()));
  // sum(1, 2, 3) with receiver 1000 + times(7) + second(nil, "s") kept as the string.
  const HeldValue result = run(assemble(R"(
      GLOBAL_PUSH 0; PUSH_SMALL_INT 1000; PUSH_SMALL_INT 1; PUSH_SMALL_INT 2; PUSH_SMALL_INT 3; CALL 3
      GLOBAL_NIL_PUSH 1; PUSH_SMALL_INT 7; CALL 1
      ADD
      GLOBAL_NIL_PUSH 2; PUSH_NIL; PUSH_STRING 0; CALL 2
      LOCAL_ASSG 1; RETURN
      COUNTS 2, 0, 0)"));
  EXPECT_EQ(result.get(), Value::fromInt(1006 + 42));
  expectAtRest();
}

TEST_F(VmCallsTest, CallingAValueThatIsNoFunctionRaisesNotCallable) {
  const struct {
    const char* code;
    const char* message;
  } cases[] = {
      {"PUSH_SMALL_INT 3; PUSH_NIL; CALL 0", "Value of type 'int' is not a function and is not callable."},
      {"MAP; POP; PUSH_NIL; CALL 0", "Value of type 'Map' is not a function and is not callable."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(runError(assemble(std::string(c.code) + "; RETURN; COUNTS 1, 0, 0")), c.message);
    expectAtRest();
  }
}

// A builtin sortWith(map, comparator) over the maps' sort, called back
// through the machine.
void sortWithEntry(Value* out, Reference* function, Value* arguments, std::int64_t) {
  VModeler& modeler = function->vclass()->modeler();
  VmFunctionCaller caller(modeler);
  *out = Value::fromReference(mapSortWith(*VMap::fromValue(arguments[0]), arguments[1], caller));
}

TEST_F(VmCallsTest, ComparatorRecursingDeepSortsCorrectly) {
  // deep(n) recurses n levels; cmp(a, b) calls deep(1000), then gives a - b.
  const RefPtr<UserFunction> deep = function("deep", assemble(R"(
      LOCAL_PUSH 1; PUSH_SMALL_INT 0; EQ; BRANCH_TRUE_FWD more
      PUSH_SMALL_INT 0; RETURN
    more:
      GLOBAL_NIL_PUSH 0; LOCAL_PUSH 1; PUSH_SMALL_INT 1; SUB; CALL 1; RETURN
      COUNTS 2, 1, 0)"));
  const RefPtr<UserFunction> cmp = function("cmp", assemble(R"(
      GLOBAL_NIL_PUSH 0; PUSH_SMALL_INT 1000; CALL 1; POP
      LOCAL_PUSH 1; LOCAL_PUSH 2; SUB; RETURN
      COUNTS 3, 2, 0)"));
  const RefPtr<BuiltinFunction> sortWith(
      BuiltinFunction::create(*module, modeler.intern("m.sortWith"), &sortWithEntry));
  global("deep", Value::fromReference(deep.get()));
  const RefPtr<VMap> input(VMap::create(&modeler.mapClass()));
  std::vector<std::int64_t> numbers(40);
  std::iota(numbers.begin(), numbers.end(), -20);
  std::shuffle(numbers.begin(), numbers.end(), std::mt19937(7));
  for (std::int64_t n : numbers) input->add(Value::fromInt(n));
  // main(sortWith, map, cmp) = sortWith(map, cmp).
  const HeldValue sorted = run(
      assemble("LOCAL_NIL_PUSH 1; LOCAL_PUSH 2; LOCAL_PUSH 3; CALL 2; RETURN; COUNTS 4, 3, 0"),
      {Value::fromReference(sortWith.get()), Value::fromReference(input.get()),
       Value::fromReference(cmp.get())});
  EXPECT_EQ(mapText(*VMap::fromValue(sorted.get())),
            "{-20, -19, -18, -17, -16, -15, -14, -13, -12, -11, -10, -9, -8, -7, -6, -5, -4, -3, "
            "-2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}");
  VirtualMachine& vm = modeler.machine();
  EXPECT_GT(static_cast<std::size_t>(vm.stackEnd() - vm.stackBegin()), 2000u);  // it moved
  expectAtRest();
}

}  // namespace
}  // namespace vorlan
