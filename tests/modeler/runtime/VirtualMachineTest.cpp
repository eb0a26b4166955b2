/*
 * Runs small assembled programs on the virtual machine and checks their results, their error
 * messages and the state left behind. Most tests register functions or classes as module globals,
 * and the bytecode reaches these by index, so the order of registration has to match the operands.
 * A builtin that joins its arguments into one string makes several stack values visible as a
 * single result. The check that the machine is at rest follows both normal returns and raised
 * errors, since either way the stacks must be unwound for the next run.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VString.h"
#include "modeler/runtime/VmTestSupport.h"

namespace vorlan {
namespace virtual_machine_test {

using bytecode_test::assemble;
using vm_test::HookCall;
using vm_test::MachineFixture;

class VirtualMachineTest : public MachineFixture {};

TEST_F(VirtualMachineTest, SetUpLeavesTheMachineAtRestAndInstallsTheCustomization) {
  VirtualMachine& vm = modeler.machine();
  EXPECT_EQ(vm.stackEnd() - vm.stackBegin(), 128);
  EXPECT_EQ(vm.frames().capacity(), 64u);
  expectAtRest();
  EXPECT_TRUE(vm.currentFunction().isNil());
  EXPECT_EQ(vm.currentModule(), nullptr);
  // Comparing the whole list also rules out further hook calls during set-up.
  EXPECT_EQ(hookCalls, (std::vector<HookCall>{{"install", 0, 0}}));
}

// A builtin that prints its arguments, separated by blanks.
void printEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  std::string text;
  for (std::int64_t i = 0; i < count; ++i) {
    if (i > 0) text += ' ';
    appendValueText(text, arguments[i]);
  }
  *out = Value::fromReference(
      VString::fromText(&function->vclass()->modeler().stringClass(), text));
}

TEST_F(VirtualMachineTest, StackInstructionsMoveDuplicateAndJump) {
  // Each row shows what an instruction keeps or drops. JUMP_FWD_IF_FALSE leaves the tested 0 in
  // place, while JUMP_FWD_POP_IF_FALSE removes it as it jumps, so only the 1 below remains. With 2
  // as operand, JUMP_FWD_POP_IF_TRUE neither jumps nor pops, which gives "2 9". POP_N_GOTO_FWD
  // drops the 3 and the 2 and skips the push of 9.
  const struct {
    const char* code;
    int left;  // values the code leaves on the operand stack
    const char* text;
  } cases[] = {
      {"PUSH_SMALL_INT 1; PUSH_SMALL_INT 2; PUSH_SMALL_INT 3; DUP_N 2", 5, "1 2 3 2 3"},
      {"PUSH_SMALL_INT 1; PUSH_SMALL_INT 2; PUSH_SMALL_INT 3; DUP_N_M 1, 2", 4, "1 2 3 1"},
      {"PUSH_SMALL_INT 1; PUSH_SMALL_INT 2; SWAP; DUP_BACK", 3, "2 1 2"},
      {"PUSH_SMALL_INT 1; PUSH_SMALL_INT 2; PUSH_SMALL_INT 3; POP_N_GOTO_FWD end, 2; "
       "PUSH_SMALL_INT 9; end: NOOP",
       1, "1"},
      {"PUSH_SMALL_INT 0; JUMP_FWD_IF_FALSE end; PUSH_SMALL_INT 9; end: NOOP", 1, "0"},
      {"PUSH_SMALL_INT 1; PUSH_SMALL_INT 0; JUMP_FWD_POP_IF_FALSE end; PUSH_SMALL_INT 9; end: NOOP",
       1, "1"},
      {"PUSH_SMALL_INT 2; JUMP_FWD_POP_IF_TRUE end; PUSH_SMALL_INT 9; end: NOOP", 2, "2 9"},
      {"PUSH_SMALL_INT 1; IS_BOOL; PUSH_BOOL true; IS_INT; PUSH_SMALL_INT 1; IS_DOUBLE; "
       "PUSH_NIL; IS_NIL",
       4, "true true false true"},
      {"PUSH_BOOL false; BRANCH_TRUE_FWD end; PUSH_SMALL_INT 9; end: PUSH_SMALL_INT 8", 1, "8"},
      {"PUSH_INT -1; PUSH_DOUBLE 0.1; PUSH_DOUBLE -inf", 3, "-1 0.1 -inf"},
      {"PUSH_SMALL_INT 4; LOCAL_ASSG 1; FILL_LOCAL_NIL 1, 1; LOCAL_PUSH 1", 1, "nil"},
  };
  const RefPtr<BuiltinFunction> print(
      BuiltinFunction::create(*module, modeler.intern("m.print"), &printEntry));
  // The first global registered here gets index 0, the operand of GLOBAL_NIL_PUSH below.
  global("print", Value::fromReference(print.get()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // The function goes onto the stack before the row's code, so the values that code leaves are
    // already in place as arguments. CALL takes exactly c.left of them; a wrong count in a row
    // would misplace the function. COUNTS 2 makes room for local 1, which the last row uses.
    const std::string program = std::string("GLOBAL_NIL_PUSH 0; ") + c.code + "; CALL " +
                                std::to_string(c.left) + "; RETURN; COUNTS 2, 0, 0";
    EXPECT_EQ(valueText(run(assemble(program)).get()), c.text);
    expectAtRest();
  }
}

TEST_F(VirtualMachineTest, BranchOnANonBooleanRaisesTheBranchMessage) {
  // The label follows the branch directly, so taking it or not leads to the same code, and only
  // the check of the operand can end the run with an error.
  EXPECT_EQ(runError(assemble("PUSH_SMALL_INT 2; BRANCH_TRUE_FWD end; end: PUSH_NIL; RETURN")),
            "Cannot use a branch instruction with type 'int'. A boolean is required.");
  expectAtRest();
}

TEST_F(VirtualMachineTest, NewRunsTheConstructorOnAFreshInstance) {
  // Member instructions name a member by its symbol id, so the id is spliced into the bytecode.
  // Interning the same text for addField ties the field to that id.
  const std::int64_t x = modeler.symbols().intern("x").id;
  auto* cls = new VClass(modeler, module.get(), "Point");
  const RefPtr<VClass> point(cls);
  cls->ops().destroy = &VClass::destroyInstance;
  cls->addField(modeler.intern("x"));
  // constructor(v): this.x = v * 2; returns this.
  const RefPtr<UserFunction> constructor = function(
      "Point", assemble("LOCAL_PUSH 0; LOCAL_PUSH 1; PUSH_SMALL_INT 2; MUL; MEMBER_SET_ASSG " +
                        std::to_string(x) + "; LOCAL_PUSH 0; RETURN; COUNTS 2, 1, 0"));
  // addConstructor returns the member index under which the function is installed. Inside the
  // constructor, local 0 is the new instance and local 1 the argument.
  cls->setMemberFunction(cls->addConstructor(), constructor.get());
  global("Point", Value::fromReference(cls));
  // The class, a nil and the argument are pushed in that order before NEW 1. The constructor
  // stores 21 * 2, so reading x from the new instance gives 42.
  EXPECT_EQ(run(assemble("GLOBAL_PUSH 0; PUSH_NIL; PUSH_SMALL_INT 21; NEW 1; MEMBER_GET " +
                         std::to_string(x) + "; RETURN; COUNTS 1, 0, 0"))
                .get(),
            Value::fromInt(42));
  EXPECT_EQ(runError(assemble("PUSH_SMALL_INT 1; PUSH_NIL; NEW 0; RETURN")),
            "Cannot use 'new' with value of type 'int'.");
  expectAtRest();
}

TEST_F(VirtualMachineTest, MapInstructionsBuildAndIndexMaps) {
  // m[2] = 5 and m.k = 7 on a nil local (MANIP makes the map), the literal
  // {3, nil, 4} with 9 : 1 set, and m[2].
  const std::int64_t k = modeler.symbols().intern("k").id;
  const RefPtr<BuiltinFunction> print(
      BuiltinFunction::create(*module, modeler.intern("m.print"), &printEntry));
  global("print", Value::fromReference(print.get()));
  // MAP_ADD gives each value the next integer key. The nil uses up key 1 but does not show in the
  // text, so 4 prints with its key as "2 : 4". The POP after MAP_SET removes the one value left
  // above the map, which keeps the map in place as the second of the three arguments.
  const HeldValue result = run(assemble(
      "LOCAL_PUSH_MANIP 1; PUSH_SMALL_INT 2; PUSH_SMALL_INT 5; INDEX_SET_ASSG\n"
      "LOCAL_PUSH 1; PUSH_SMALL_INT 7; MEMBER_SET_ASSG " + std::to_string(k) + "\n"
      "GLOBAL_NIL_PUSH 0; LOCAL_PUSH 1\n"
      "MAP; PUSH_SMALL_INT 3; MAP_ADD; PUSH_NIL; MAP_ADD; PUSH_SMALL_INT 4; MAP_ADD\n"
      "PUSH_SMALL_INT 9; PUSH_SMALL_INT 1; MAP_SET; POP\n"
      "LOCAL_PUSH 1; PUSH_SMALL_INT 2; INDEX_GET\n"
      "CALL 3; RETURN; COUNTS 2, 0, 0"));
  EXPECT_EQ(valueText(result.get()), "{2 : 5, k : 7} {3, 2 : 4, 9 : 1} 5");
  EXPECT_EQ(runError(assemble("PUSH_SMALL_INT 3; PUSH_SMALL_INT 1; INDEX_GET; RETURN")),
            "Cannot use the index operator '[]' on type 'int'  with index of type 'int'.");
  expectAtRest();
}

TEST_F(VirtualMachineTest, VariadicCallsHandTheCollectedArgumentsToANativeFunction) {
  const RefPtr<BuiltinFunction> print(
      BuiltinFunction::create(*module, modeler.intern("m.print"), &printEntry));
  global("print", Value::fromReference(print.get()));
  const RefPtr<UserFunction> user = function("g", assemble("PUSH_NIL; RETURN; COUNTS 1, 0, 0"));
  global("g", Value::fromReference(user.get()));
  // The result does not come from print. After the call, IS_NIL tests local 1, where the arguments
  // were collected, and SWAP with POP discards what print returned. "true" therefore means that
  // the call cleared the local.
  EXPECT_EQ(valueText(run(assemble(R"(
      INIT_VARIADIC 1
      PUSH_NIL; PUSH_VARIADIC 1
      PUSH_SMALL_INT 1; PUSH_VARIADIC 1
      PUSH_DOUBLE 2.5; PUSH_VARIADIC 1
      GLOBAL_PUSH 0; CALL_VARIADIC 1
      LOCAL_PUSH 1; IS_NIL; SWAP; POP
      RETURN; COUNTS 2, 0, 0)")).get()),
            "true");
  // Global 1 is the bytecode function g. A variadic call accepts the builtin but refuses this one
  // with an error, although arguments were already collected.
  EXPECT_EQ(runError(assemble("INIT_VARIADIC 1; PUSH_NIL; PUSH_VARIADIC 1; GLOBAL_PUSH 1; "
                              "CALL_VARIADIC 1; RETURN; COUNTS 2, 0, 0")),
            "Cannot call this function with a variable number of arguments. The given function "
            "does not support it.");
  expectAtRest();
}

}  // namespace
}  // namespace vorlan
