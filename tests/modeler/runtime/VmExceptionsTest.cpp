/*
 * Runs small assembled functions, builtins and class call operations on a virtual machine and
 * checks how a thrown value travels between them: into a handler, across native C++ frames, or out
 * to the native caller as a C++ exception. The fixture owns a modeler and a module; its helpers
 * declare functions as module globals, which bytecode reaches by index and the native callbacks by
 * name through the shared `native` state. A test declares its globals in index order, calls one
 * from native code, then compares the result, the stack trace and the events a listener recorded.
 * Most tests end by checking that the machine is back at rest, so a leaked frame or operand shows
 * up even when the result is right.
 */
#include "modeler/runtime/VirtualMachine.h"

#include "modeler/runtime/CodeSegment.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VException.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VModule.h"
#include "modeler/runtime/VString.h"
#include "modeler/runtime/VmCustomization.h"
#include "modeler/support/Assembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vorlan {
namespace vm_exceptions_test {

using bytecode_test::assemble;
using bytecode_test::toCodeSegment;

// What the native test functions share.
struct NativeState {
  // A plain pointer that owns nothing. A test that replaces the fixture's module_ and then uses
  // callGlobal must set this again, or the lookup goes to the old, destroyed module.
  VModule* module = nullptr;
  int calls = 0;
  int maxDepth = 0;
  int fault = 0;  // which fault `throwFault` raises
};
// Native entries are bare function pointers with no room for a context, so the tests and the
// entries meet in this global. It outlives a single test, which is why the fixture's constructor
// resets it.
NativeState native;

// Calls the global `name` of the test module with no argument from native
// code and hands its result back through `out`.
void callGlobal(Value* out, std::string_view name) {
  VModule& module = *native.module;
  VModeler& modeler = module.modeler();
  std::uint32_t index = 0;
  if (!module.findGlobal(modeler.intern(name), index)) throw std::logic_error("no such global");
  const Value callee = module.global(index);
  // The callee finds its receiver in the cell just before its arguments. One cell with a pointer
  // past it therefore makes a valid call with no arguments.
  const Value receiver[1] = {};
  Value result;
  modeler.call(&result, callee, receiver + 1, 0);
  // An out value carries no reference: the call's one is handed over.
  if (result.isReference()) result.asReference()->disown();
  *out = result;
}

void builtinCallingG(Value* out, Reference*, Value*, std::int64_t) { callGlobal(out, "g"); }

bool classCallCallingG(Reference*, Value*, std::int64_t, Value* out) {
  callGlobal(out, "g");
  return true;
}

void reenterH(Value* out, Reference*, Value*, std::int64_t) {
  ++native.calls;
  // The depth is read before the nested call, so it counts the entries already running and not the
  // one about to be tried.
  native.maxDepth = std::max(native.maxDepth, native.module->modeler().machine().depth());
  callGlobal(out, "h");
}

// Takes the same path as the builtin, with the parameters reordered, so both kinds of native call
// share one pair of counters.
bool classCallReenteringH(Reference* self, Value* arguments, std::int64_t count, Value* out) {
  reenterH(out, self, arguments, count);
  return true;
}

// The case numbers are the `fault` values in the test tables. Between them they cover the
// modeler's own error, a standard exception, a thrown int that has no what(), and, for other
// numbers such as 3, the exception that no handler may stop.
void throwFault(Value*, Reference*, Value*, std::int64_t) {
  switch (native.fault) {
    case 0: throw ModelerError("Index out of range");
    case 1: throw std::runtime_error("");
    case 2: throw 3;
    default: throw UninterruptibleException("stop");
  }
}

// Records the listener's calls; can move the instruction pointer.
class RecordingListener : public ExecutionListener {
public:
  std::vector<std::string> events;
  std::int64_t resumeAt = -1;        // onException moves ip here when >= 0
  std::int64_t patchResumeAt = -1;   // onPatchedInstruction moves ip here when >= 0
  std::int64_t handledOperands = -1; // operand height seen by onExceptionHandled
  int ticks = 0;

  void onRun(VirtualMachine&) override { events.push_back("run"); }
  void onPatchedInstruction(VirtualMachine& vm, const PatchRecord& patch) override {
    events.push_back("patched@" + std::to_string(patch.position));
    // Positions are word indexes into the segment. The instructions used with this listener take
    // one word each, so 2 means the third instruction.
    if (patchResumeAt >= 0) vm.ip() = vm.currentSegment()->words.data() + patchResumeAt;
  }
  void onTick(VirtualMachine&) override { ++ticks; }
  void onException(VirtualMachine& vm, Reference* exception) override {
    events.push_back("exception " + valueText(VException::fromValue(Value::fromReference(exception))->value()));
    if (resumeAt >= 0) vm.ip() = vm.currentSegment()->words.data() + resumeAt;
  }
  void onExceptionHandled(VirtualMachine& vm, Reference*) override {
    events.push_back("handled");
    // top() addresses the last cell in use and base() the frame's first cell, hence the + 1. With
    // 2 locals and one operand, top - base is 2, and 2 + 1 - 2 gives a height of 1.
    handledOperands = (vm.top() - vm.base() + 1) - vm.currentSegment()->localCount;
  }
};

class VmExceptionsTest : public ::testing::Test {
protected:
  VmExceptionsTest() {
    modeler_.setUpMachine(nullptr);
    native = NativeState{};
    // module_ is already built here, because member initializers run before the constructor's
    // body.
    native.module = module_.get();
  }
  ~VmExceptionsTest() override {
    // Listeners are locals of the test bodies and are gone by now. Some tests leave theirs
    // installed, so the machine must drop the pointer before it is torn down.
    modeler_.machine().setListener(nullptr);
    native.module = nullptr;
  }

  // Declares the global `name` of module "m" holding `object`.
  Value declare(std::string_view name, Reference* object, std::uint8_t flags = kGlobalReadOnly) {
    const Value v = object ? Value::fromReference(object) : Value::nil();
    // The module's global holds the counted reference that keeps the object alive, while the
    // returned Value carries none. It stays usable until module_ is replaced. Globals are numbered
    // in the order they are added, and the bytecode relies on those numbers.
    module_->addGlobal(modeler_.intern(name), flags, v);
    return v;
  }
  Value userFunction(std::string_view name, std::string_view source) {
    return userFunction(name, toCodeSegment(modeler_, assemble(source)));
  }
  Value userFunction(std::string_view name, const RefPtr<CodeSegment>& code) {
    // The function is created against the current module_, so a test that wants a fresh module
    // must replace it before declaring functions.
    return declare(name, UserFunction::create(*module_, modeler_.intern(name), *code));
  }
  Value builtin(std::string_view name, BuiltinEntry entry) {
    return declare(name, BuiltinFunction::create(*module_, modeler_.intern(name), entry));
  }
  // An object whose class's call operation is `call` (by default: call the
  // global "g").
  Value classCallObject(std::string_view name, CallOp call = &classCallCallingG) {
    RefPtr<VClass> cls(new VClass(modeler_, nullptr, "Callback"));
    cls->ops().destroy = &VClass::destroyInstance;
    cls->ops().call = call;
    return declare(name, cls->newInstance());
  }

  // Calls `f` with no argument from native code; the result, held.
  HeldValue callFromNative(const Value& f) {
    const Value receiver[1] = {};
    Value out;
    modeler_.call(&out, f, receiver + 1, 0);
    // The order matters: `held` takes its own reference first, then the one the call left in `out`
    // is dropped. The other way round, a result with no other owner would be destroyed before it
    // is held.
    HeldValue held(out);
    releaseValue(out);
    return held;
  }

  void expectAtRest() {
    VirtualMachine& vm = modeler_.machine();
    EXPECT_EQ(vm.depth(), 0);
    EXPECT_TRUE(vm.frames().empty());
    EXPECT_EQ(vm.ip(), nullptr);
    // The stack is empty when top rests on the fixed cells below the outermost frame. An operand
    // left behind by unwinding would leave top higher.
    EXPECT_EQ(vm.top(), vm.stackBegin() + VirtualMachine::kCellsBelowOutermostFrame);
    EXPECT_EQ(vm.base(), vm.top());
  }

  static std::string text(const Value& v) {
    // The modeler is reached through the value's class, which keeps this helper static but means
    // `v` must be a reference.
    if (v.isInstanceOf(&v.referenceClass()->modeler().stringClass()))
      return std::string(static_cast<VString*>(v.asReference())->view());
    return valueText(v);
  }

  // The trace as "name@position", innermost first.
  static std::vector<std::string> trace(const VException& e) {
    std::vector<std::string> out;
    for (const StackTraceElement* element : e.stackTrace()) {
      std::string name = "(native code)";
      // An element without a function stands for native code. A function of a class other than the
      // two tested below keeps the "(native code)" name as well. The class is checked before each
      // cast because `f` is an untyped Reference.
      if (Reference* f = element->function()) {
        const Value fv = Value::fromReference(f);
        VModeler& m = f->vclass()->modeler();
        if (fv.isInstanceOf(&m.coreClass(CoreClass::UserFunction)))
          name = static_cast<UserFunction*>(f)->name()->view();
        else if (fv.isInstanceOf(&m.coreClass(CoreClass::BuiltinFunction)))
          name = static_cast<BuiltinFunction*>(f)->name()->view();
      }
      out.push_back(name + "@" + std::to_string(element->position()));
    }
    return out;
  }

  static VException& exceptionOf(const HeldValue& held) {
    VException* e = VException::fromValue(held.get());
    // A function that returned normally ends up here too; its value goes into the message so the
    // failing test shows what came back. The returned reference is valid while `held` lives.
    if (e == nullptr) throw std::logic_error("not an Exception: " + valueText(held.get()));
    return *e;
  }

  // Declared before module_, so it is built first and destroyed last: the module and its objects
  // need the modeler to the end.
  VModeler modeler_;
  RefPtr<VModule> module_{new VModule(modeler_, "m")};
};

// f catches around its call of global 0 and returns the Exception.
constexpr std::string_view kCatchAroundCall = R"(
  try:   GLOBAL_NIL_PUSH 0
         CALL 0
         RETURN
  catch: LOCAL_PUSH 1
         RETURN
  HANDLER try, catch, 1, 0
  COUNTS 2, 0, 0
)";
// THROW is word 1, which is where the "g@1" in the expected traces comes from.
constexpr std::string_view kThrowSeven = "PUSH_SMALL_INT 7; THROW; COUNTS 1, 0, 0";

TEST(VExceptionTest, HoldsCountedValueAndTrace) {
  VModeler m;
  RefPtr<VString> s(VString::fromText(&m.stringClass(), "boom"));
  RefPtr<CodeSegment> code(CodeSegment::create(m));
  RefPtr<VModule> module(new VModule(m, "m"));
  RefPtr<UserFunction> f(UserFunction::create(*module, nullptr, *code));
  RefPtr<VException> e(VException::create(m, Value::fromReference(s.get())));
  // One count is held by `s` and one by the exception, as the Value passed in carries none of its
  // own.
  EXPECT_EQ(s->refCount(), 2u);
  EXPECT_EQ(Value::fromReference(e.get()).typeName(), "Exception");
  e->addStackTraceElement(f.get(), 3);
  e->addStackTraceElement(nullptr, -1);
  ASSERT_EQ(e->stackTrace().size(), 2u);
  EXPECT_EQ(e->stackTrace()[0]->function(), f.get());
  EXPECT_EQ(e->stackTrace()[0]->position(), 3);
  EXPECT_EQ(e->stackTrace()[0]->line(), -1);
  EXPECT_EQ(e->stackTrace()[1]->function(), nullptr);
  // One count is held by `f` and one by the trace element, so an exception keeps the functions in
  // its trace alive.
  EXPECT_EQ(f->refCount(), 2u);
  EXPECT_FALSE(e->nativeException());

  EXPECT_EQ(VException::fromValue(Value::fromReference(e.get())), e.get());
  // Strings, ints and nil all give null and no error, so fromValue also serves as the type test.
  EXPECT_EQ(VException::fromValue(Value::fromReference(s.get())), nullptr);
  EXPECT_EQ(VException::fromValue(Value::fromInt(1)), nullptr);
  EXPECT_EQ(VException::fromValue(Value::nil()), nullptr);

  // Dropping the last reference must release both the thrown value and the functions in the trace,
  // which takes each count from 2 back to 1.
  e.reset();
  EXPECT_EQ(s->refCount(), 1u);
  EXPECT_EQ(f->refCount(), 1u);
}

// f calls a native that calls g, g throws 7, the try block in f catches it.
TEST_F(VmExceptionsTest, ExceptionFromNativeCallbackIsCaughtInCaller) {
  struct Row {
    const char* native;
    std::vector<std::string> trace;
  };
  const Row rows[] = {
      // A builtin runs in a native frame, which the trace names.
      {"builtin", {"g@1", "native@-1", "f@1"}},
      // A class's call operation runs behind a barrier: no frame of its own.
      {"class call", {"g@1", "f@1"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.native);
    // A new module starts its global indexes at 0 again, so each row can use the same bytecode.
    module_ = RefPtr<VModule>(new VModule(modeler_, "m"));
    native.module = module_.get();
    // "native" has to be declared first, because kCatchAroundCall calls global 0. "g" is looked up
    // by name, so its index doesn't matter.
    if (std::string_view(row.native) == "builtin")
      builtin("native", &builtinCallingG);
    else
      classCallObject("native");
    userFunction("g", kThrowSeven);
    const Value f = userFunction("f", kCatchAroundCall);

    const HeldValue result = callFromNative(f);
    const VException& e = exceptionOf(result);
    EXPECT_EQ(e.value(), Value::fromInt(7));
    EXPECT_EQ(trace(e), row.trace);
    // The exception began as a bytecode THROW, so it holds no native exception although it crossed
    // C++ code on its way.
    EXPECT_FALSE(e.nativeException());
    expectAtRest();
  }
}

TEST_F(VmExceptionsTest, FiftyNestedEntriesRunAndTheNextIsCaught) {
  // h calls a native that calls h again: through native frames (builtin) or
  // through barriers (a class's call operation); both grow the stacks.
  for (const bool viaBuiltin : {false, true}) {
    SCOPED_TRACE(viaBuiltin ? "builtin" : "class call");
    module_ = RefPtr<VModule>(new VModule(modeler_, "m"));
    // Clears the counters of the previous row; without this the second row would end at 100 calls.
    native = NativeState{};
    native.module = module_.get();
    if (viaBuiltin)
      builtin("reenter", &reenterH);
    else
      classCallObject("reenter", &classCallReenteringH);
    const Value h = userFunction("h", kCatchAroundCall);

    const HeldValue result = callFromNative(h);
    const VException& e = exceptionOf(result);
    EXPECT_EQ(text(e.value()), "Too many stacked states");
    // callFromNative is entry 1, and the n-th native call runs at depth n. The 50th call tries to
    // make entry 51, which is refused; the error lands in the handler of the innermost h. That h
    // returns the Exception, and the outer levels pass it back as an ordinary result.
    EXPECT_EQ(native.calls, 50);
    EXPECT_EQ(native.maxDepth, 50);
    try {
      // An exception_ptr can't be inspected directly, so it is thrown again. Any type other than
      // ModelerError escapes this try block and fails the test.
      std::rethrow_exception(e.nativeException());
    } catch (const ModelerError& fault) {
      EXPECT_STREQ(fault.what(), "Too many stacked states");
    }
    EXPECT_GT(modeler_.machine().stackEnd() - modeler_.machine().stackBegin(),
              static_cast<std::ptrdiff_t>(VirtualMachine::kInitialValueCells));
    expectAtRest();
  }
}

TEST_F(VmExceptionsTest, ThrownIntIsCaughtAndRethrowKeepsTheObject) {
  struct Row {
    const char* opcode;
    bool sameObject;  // RETHROW: the caught object itself; THROW: a new one wrapping it
    std::vector<std::string> trace;
  };
  const Row rows[] = {
      {"RETHROW", true, {"p@1"}},
      {"THROW", false, {"p@5"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.opcode);
    module_ = RefPtr<VModule>(new VModule(modeler_, "m"));
    // Takes index 0 for GLOBAL_ASSG 0 and is declared without the read-only flag, since the code
    // stores the first caught exception there.
    declare("first", nullptr, kGlobalDeclared);
    // Words 0 and 1 lie in both ranges, and the inner handler, listed first, takes the first
    // throw. Its code starts at word 2, outside its own range, so the second throw at word 5 goes
    // to the outer handler. The inner handler stores into local 1 and the outer into local 2, so
    // the two exceptions don't overwrite each other.
    const Value p = userFunction("p", std::string(R"(
      outer:
      inner:    PUSH_SMALL_INT 7
                THROW
      innerEnd: LOCAL_PUSH 1
                GLOBAL_ASSG 0
                LOCAL_PUSH 1
                )") + row.opcode + R"(
      outerEnd: LOCAL_PUSH 2
                RETURN
      HANDLER inner, innerEnd, 1, 0
      HANDLER outer, outerEnd, 2, 0
      COUNTS 3, 0, 0
    )");

    const HeldValue result = callFromNative(p);
    const VException& e = exceptionOf(result);
    const Value first = module_->global(0);
    const VException* caught = VException::fromValue(first);
    ASSERT_NE(caught, nullptr);
    EXPECT_EQ(caught->value(), Value::fromInt(7));
    EXPECT_EQ(trace(*caught), std::vector<std::string>{"p@1"});
    EXPECT_EQ(&e == caught, row.sameObject);
    // RETHROW passes on the same object, so its value is still 7 and its trace still says word 1.
    // THROW treats the caught Exception as a plain value and wraps it, with a trace that starts at
    // word 5.
    EXPECT_EQ(e.value(), row.sameObject ? Value::fromInt(7) : first);
    EXPECT_EQ(trace(e), row.trace);
    expectAtRest();
  }
}

TEST_F(VmExceptionsTest, UncaughtExceptionReachesTheNativeCaller) {
  struct Row {
    const char* path;
    std::vector<std::string> trace;
  };
  const Row rows[] = {
      {"direct", {"t@1"}},
      {"builtin", {"g@1", "native@-1", "t@1"}},
      {"class call", {"g@1", "t@1"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    module_ = RefPtr<VModule>(new VModule(modeler_, "m"));
    native.module = module_.get();
    const std::string_view path = row.path;
    // When declared, "native" comes before "g" and so gets index 0, the one that t calls. In the
    // direct row t throws by itself and never touches a global.
    if (path == "builtin") builtin("native", &builtinCallingG);
    if (path == "class call") classCallObject("native");
    userFunction("g", "PUSH_SMALL_INT 42; THROW; COUNTS 1, 0, 0");
    const Value t = userFunction("t", path == "direct" ? "PUSH_SMALL_INT 42; THROW; COUNTS 1, 0, 0"
                                                       : "GLOBAL_NIL_PUSH 0; CALL 0; RETURN; COUNTS 1, 0, 0");
    try {
      callFromNative(t);
      ADD_FAILURE() << "no exception";
    } catch (const UncaughtModelerError& uncaught) {
      EXPECT_STREQ(uncaught.what(), "42");
      EXPECT_EQ(uncaught.thrown(), Value::fromInt(42));
      // The exception is examined inside the catch block, while `uncaught` still exists to keep it
      // alive.
      const VException* e = VException::fromValue(Value::fromReference(uncaught.exception()));
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(trace(*e), row.trace);
    }
    expectAtRest();
    // The machine runs on afterwards.
    const Value five = userFunction("five", "PUSH_SMALL_INT 5; RETURN; COUNTS 1, 0, 0");
    EXPECT_EQ(callFromNative(five).get(), Value::fromInt(5));
  }
}

TEST_F(VmExceptionsTest, HandlerCutsTheOperandStackToItsRecordedSize) {
  struct Row {
    const char* source;
    std::int64_t stackSize;
  };
  const Row rows[] = {
      {R"(
         try:   GLOBAL_PUSH 0
                GLOBAL_PUSH 0
                PUSH_SMALL_INT 1
                THROW
         catch: LOCAL_PUSH 1
                RETURN
         HANDLER try, catch, 1, 0
         COUNTS 2, 0, 0)",
       0},
      {R"(
                GLOBAL_PUSH 0
         try:   GLOBAL_PUSH 0
                GLOBAL_PUSH 0
                PUSH_SMALL_INT 1
                THROW
         catch: POP
                LOCAL_PUSH 1
                RETURN
         HANDLER try, catch, 1, 1
         COUNTS 2, 0, 0)",
       1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.stackSize);
    module_ = RefPtr<VModule>(new VModule(modeler_, "m"));
    // The raw pointer stays valid for the rest of the row because the module's global holds the
    // map.
    VMap* map = VMap::create(&modeler_.mapClass());
    declare("map", map);
    const Value f = userFunction("f", row.source);
    RecordingListener listener;
    modeler_.machine().setListener(&listener);

    const HeldValue result = callFromNative(f);
    modeler_.machine().setListener(nullptr);
    EXPECT_EQ(exceptionOf(result).value(), Value::fromInt(1));
    // In the second row three maps are on the stack when the int is thrown. The handler records a
    // size of 1, so two are cut and one stays for the POP. The exception itself goes into local 1
    // and doesn't count as an operand.
    EXPECT_EQ(listener.handledOperands, row.stackSize);
    // The count left is the one of the module's global. A cut that only moved top, without
    // releasing the cells, would leave it higher.
    EXPECT_EQ(map->refCount(), 1u);  // the pending copies were released
    expectAtRest();
  }
}

TEST_F(VmExceptionsTest, NativeFaultsBecomeExceptions) {
  struct Row {
    int fault;  // -1: the type error of the code itself
    const char* value;
    bool keepsNative;
    std::vector<std::string> trace;
  };
  const Row rows[] = {
      {0, "Index out of range", true, {"fault@-1", "f@1"}},
      {1, "(Unknown exception)", true, {"fault@-1", "f@1"}},
      {2, "(Unknown exception)", true, {"fault@-1", "f@1"}},
      {-1, "Cannot apply '+' operator to types 'nil' and 'int'.", false, {"f@2"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    module_ = RefPtr<VModule>(new VModule(modeler_, "m"));
    builtin("fault", &throwFault);
    native.fault = row.fault;
    // Rows with a fault number call the builtin at global 0. The -1 row fails in its own ADD,
    // which is word 2, hence the trace "f@2" with no native frame.
    const Value f = userFunction("f", row.fault >= 0 ? std::string(kCatchAroundCall) : R"(
      try:   PUSH_NIL
             PUSH_SMALL_INT 1
             ADD
             RETURN
      catch: LOCAL_PUSH 1
             RETURN
      HANDLER try, catch, 1, 0
      COUNTS 2, 0, 0)");

    const HeldValue result = callFromNative(f);
    const VException& e = exceptionOf(result);
    EXPECT_EQ(text(e.value()), row.value);
    // Faults thrown as C++ exceptions keep the original for the native side to rethrow. The
    // machine's own type error has no such original.
    EXPECT_EQ(static_cast<bool>(e.nativeException()), row.keepsNative);
    EXPECT_EQ(trace(e), row.trace);
    expectAtRest();
  }
}

TEST_F(VmExceptionsTest, UninterruptibleExceptionPassesEveryHandler) {
  // o -> class call -> g -> builtin "fault", each inside a try block.
  classCallObject("native");
  // Declared second, so it is global 1, which g calls; o calls global 0, the class call object.
  builtin("fault", &throwFault);
  native.fault = 3;
  userFunction("g", R"(
    try:   GLOBAL_NIL_PUSH 1
           CALL 0
           RETURN
    catch: LOCAL_PUSH 1
           RETURN
    HANDLER try, catch, 1, 0
    COUNTS 2, 0, 0)");
  const Value o = userFunction("o", kCatchAroundCall);
  RecordingListener listener;
  modeler_.machine().setListener(&listener);

  try {
    callFromNative(o);
    ADD_FAILURE() << "no exception";
  } catch (const UninterruptibleException& stop) {
    EXPECT_EQ(stop.message(), "stop");
  }
  // One "run" comes from callFromNative and one from the nested call of g. No "exception" or
  // "handled" event appears, so neither try block nor the listener got to see this one.
  EXPECT_EQ(listener.events, (std::vector<std::string>{"run", "run"}));
  expectAtRest();
}

TEST_F(VmExceptionsTest, ListenerSeesRunsExceptionsAndHandlers) {
  struct Row {
    const char* name;
    std::int64_t resumeAt;
    Value result;
    std::vector<std::string> events;
  };
  const Row rows[] = {
      {"handled", -1, Value::fromInt(3), {"run", "exception 7", "handled"}},
      // Moving ip resumes there: no unwinding, no handler call.
      {"listener resumes", 2, Value::fromInt(9), {"run", "exception 7"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Value f = userFunction("f", R"(
      try:   PUSH_SMALL_INT 7
             THROW
             PUSH_SMALL_INT 9
             RETURN
      catch: PUSH_SMALL_INT 3
             RETURN
      HANDLER try, catch, 1, 0
      COUNTS 2, 0, 0)");
    RecordingListener listener;
    // At 2 the listener steps past THROW to the push of 9, so the function returns 9 as if nothing
    // had been thrown. At -1 ip stays put and the handler returns 3.
    listener.resumeAt = row.resumeAt;
    modeler_.machine().setListener(&listener);
    EXPECT_EQ(callFromNative(f).get(), row.result);
    modeler_.machine().setListener(nullptr);
    EXPECT_EQ(listener.events, row.events);
    expectAtRest();
  }
}

TEST_F(VmExceptionsTest, ListenerTicksEveryFortyThousandDispatches) {
  // 8 dispatches per round, 30,000 rounds: 240,004 dispatches in all.
  const Value loop = userFunction("loop", R"(
          PUSH_SMALL_INT 0
          LOCAL_ASSG 1
    next: LOCAL_PUSH 1
          PUSH_SMALL_INT 1
          ADD
          LOCAL_ASSG 1
          LOCAL_PUSH 1
          PUSH_SMALL_INT 30000
          LT
          BRANCH_FALSE_BWD next
          LOCAL_PUSH 1
          RETURN
    COUNTS 2, 0, 0)");
  RecordingListener listener;
  modeler_.machine().setListener(&listener);
  // The branch goes back as long as the comparison holds, so the loop ends with local 1 at 30,000.
  EXPECT_EQ(callFromNative(loop).get(), Value::fromInt(30000));
  // Two dispatches before the loop, 8 times 30,000 in it and two after it make 240,004. Divided by
  // 40,000 that gives 6 whole intervals, with 4 dispatches left over.
  EXPECT_EQ(listener.ticks, 6);
}

TEST_F(VmExceptionsTest, PatchedInstructionReachesTheListener) {
  struct Row {
    std::int64_t resumeAt;
    Value result;
  };
  const Row rows[] = {
      {-1, Value::fromInt(5)},  // the replaced opcode runs
      {2, Value::fromInt(9)},   // the listener moved on
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.resumeAt);
    RefPtr<CodeSegment> code = toCodeSegment(
        modeler_, assemble("PUSH_SMALL_INT 5; RETURN; PUSH_SMALL_INT 9; RETURN; COUNTS 1, 0, 0"));
    // The opcode sits in the low 8 bits. Only those are replaced, so the operand 5 stays in the
    // upper bits for when the original opcode runs.
    code->words[0] = (code->words[0] & ~0xFFu) | static_cast<std::uint32_t>(Opcode::OP_PATCHED);
    // The record pairs the word's position with the opcode it had, which the machine needs to
    // carry on when the listener leaves ip alone.
    code->patches.push_back({0, static_cast<std::uint8_t>(Opcode::OP_PUSH_SMALL_INT)});
    const Value f = userFunction("f", code);
    RecordingListener listener;
    listener.patchResumeAt = row.resumeAt;
    modeler_.machine().setListener(&listener);
    EXPECT_EQ(callFromNative(f).get(), row.result);
    modeler_.machine().setListener(nullptr);
    EXPECT_EQ(listener.events, (std::vector<std::string>{"run", "patched@0"}));
  }
}

}  // namespace
}  // namespace vorlan
