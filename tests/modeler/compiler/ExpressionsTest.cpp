// Code of expressions and calls: the exact words of literals, short-circuit
// and conditional operators, calls, new and variadic calls; and what that
// code computes on the machine.
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modeler/compiler/ClassCompiler.h"
#include "modeler/compiler/CompileDriver.h"
#include "modeler/compiler/ScopeTable.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VMap.h"

namespace vorlan::compile_test {
namespace expressions_test {

using Emission = std::function<void(CodeEmitter&, class ExpressionsTest&)>;

// The case tables call through an ExpressionsTest reference, so the using-declaration below makes
// name() public here. Compiled functions are built one at a time: beginFunction(), the emission,
// returnValue(), then endFunction(), which hands back the finished function.
class ExpressionsTest : public CompileFixture {
public:
  using CompileFixture::name;
  // The symbol id of `text` as an operand in a listing.
  std::string id(std::string_view text) {
    // Ids depend on what was interned before, so listings are built from this lookup and never
    // from fixed numbers. Interning the same text again gives the same id as the one the emitter
    // used.
    return std::to_string(modeler.symbols().intern(text).id);
  }
  // The index of global `text` of "m", declared when new.
  std::string global(std::string_view text) {
    // findGlobal() fills index when the name is known; otherwise addGlobal() supplies it. Because
    // of this, a test may call global() before or after compiling the code that names the global
    // and still get one index.
    std::uint32_t index = 0;
    if (!module->findGlobal(name(text), index)) {
      index = module->addGlobal(name(text), kGlobalDeclared, Value::nil());
    }
    return std::to_string(index);
  }
  // The listing of function f(o, x) whose body is `return <expression>;`
  // where `emission` compiles the expression.
  Lines compileReturn(const Emission& emission) {
    // The parameters take slots 1 and 2, which is why o appears as OP_LOCAL_PUSH 1 and x as
    // OP_LOCAL_PUSH 2 in the listings. Slot 0 is the receiver.
    beginFunction("f", {"o", "x"});
    emission(emitter(), *this);
    emitter().returnValue();
    const RefPtr<UserFunction> f = endFunction();
    return listing(f->segment());
  }
  // Compiles `return <expression>;` in f(), runs it and returns the result.
  HeldValue evaluate(const Emission& emission) {
    // This f has no parameters, so an emission run through here can use literals and globals but
    // not the o and x of compileReturn(). The local RefPtr keeps the function alive during the
    // call.
    beginFunction("f");
    emission(emitter(), *this);
    emitter().returnValue();
    const RefPtr<UserFunction> f = endFunction();
    return call(Value::fromReference(f.get()));
  }
};

// Pushes a call of global `callee` with integer arguments.
void callWith(CodeEmitter& e, VString* callee, std::initializer_list<std::int64_t> arguments) {
  // The order is fixed: callee first, then beginArguments(), then each argument followed by its
  // own countArgument(). An argument pushed but not counted would be missing from the operand of
  // OP_CALL. An empty list gives a call with no arguments.
  e.pushVariable(callee);
  e.beginArguments();
  for (const std::int64_t a : arguments) {
    e.pushInt(a);
    e.countArgument();
  }
  e.endCall();
}

// The implicit end that follows every explicit return in these bodies.
const Lines kEnd = {"OP_RETURN", "OP_PUSH_NIL", "OP_RETURN"};

// The expected words are a function because symbol ids and global indices exist only once a
// fixture is running; the table cannot hold them as constants.
struct EmissionCase {
  const char* name;
  Emission emission;
  std::function<Lines(ExpressionsTest&)> expected;  // without kEnd
};

// An operand has 24 bits, so 16777215 is the largest integer that fits one word. A larger or
// negative one is split over three words, lowest 24 bits first, then 24, then 16: 16777216 becomes
// 0 1 0 and -1 becomes 16777215 16777215 65535. Doubles split their bit pattern the same way, so
// the top half-word 0x7FF8 of the nan is listed as 32760 and 0x7FF0 of infinity as 32752.
TEST_F(ExpressionsTest, EmitsTheWordsOfEachForm) {
  const std::vector<EmissionCase> cases = {
      {"largest small integer", [](CodeEmitter& e, ExpressionsTest&) { e.pushInt(16777215); },
       [](ExpressionsTest&) { return Lines{"OP_PUSH_SMALL_INT 16777215"}; }},
      {"smallest three-word integer", [](CodeEmitter& e, ExpressionsTest&) { e.pushInt(16777216); },
       [](ExpressionsTest&) { return Lines{"OP_PUSH_INT 0 1 0"}; }},
      {"negative map key", [](CodeEmitter& e, ExpressionsTest&) { e.pushInt(-1); },
       [](ExpressionsTest&) { return Lines{"OP_PUSH_INT 16777215 16777215 65535"}; }},
      {"negated literal",
       [](CodeEmitter& e, ExpressionsTest&) {
         // The minus is an instruction of its own and is not folded into the literal: 5 keeps its
         // one-word form, while pushInt(-1) above needs the three-word form.
         e.pushInt(5);
         e.emit(Opcode::OP_NEG);
       },
       [](ExpressionsTest&) { return Lines{"OP_PUSH_SMALL_INT 5", "OP_NEG"}; }},
      {"nan", [](CodeEmitter& e, ExpressionsTest&) { e.pushDouble(std::bit_cast<double>(std::uint64_t{0x7FF8000000000000})); },
       [](ExpressionsTest&) { return Lines{"OP_PUSH_DOUBLE 0 0 32760"}; }},
      {"inf", [](CodeEmitter& e, ExpressionsTest&) { e.pushDouble(std::numeric_limits<double>::infinity()); },
       [](ExpressionsTest&) { return Lines{"OP_PUSH_DOUBLE 0 0 32752"}; }},
      {"string", [](CodeEmitter& e, ExpressionsTest& t) { e.pushString(t.name("text")); },
       [](ExpressionsTest& t) { return Lines{"OP_PUSH_STRING " + t.id("text")}; }},
      {"member", [](CodeEmitter& e, ExpressionsTest& t) { e.pushVariable(t.name("o")); e.memberGet(t.name("m")); },
       [](ExpressionsTest& t) { return Lines{"OP_LOCAL_PUSH 1", "OP_MEMBER_GET " + t.id("m")}; }},
      {"method call o.m(1, 2)",
       [](CodeEmitter& e, ExpressionsTest& t) {
         // beginArguments() changes the instruction just emitted. The plain OP_MEMBER_GET of the
         // previous case becomes OP_MEMBER_GET_KEEP_SWAP, which keeps o as the receiver of the
         // call.
         e.pushVariable(t.name("o"));
         e.memberGet(t.name("m"));
         e.beginArguments();
         e.pushInt(1);
         e.countArgument();
         e.pushInt(2);
         e.countArgument();
         e.endCall();
       },
       [](ExpressionsTest& t) {
         return Lines{"OP_LOCAL_PUSH 1", "OP_MEMBER_GET_KEEP_SWAP " + t.id("m"), "OP_PUSH_SMALL_INT 1",
                      "OP_PUSH_SMALL_INT 2", "OP_CALL 2"};
       }},
      {"global call g(x)",
       [](CodeEmitter& e, ExpressionsTest& t) {
         // A plain variable has no receiver, so its push turns into the NIL form, which supplies
         // nil in that place. The argument x is pushed after beginArguments() and keeps the
         // ordinary OP_LOCAL_PUSH.
         e.pushVariable(t.name("g"));
         e.beginArguments();
         e.pushVariable(t.name("x"));
         e.countArgument();
         e.endCall();
       },
       [](ExpressionsTest& t) {
         return Lines{"OP_GLOBAL_NIL_PUSH " + t.global("g"), "OP_LOCAL_PUSH 2", "OP_CALL 1"};
       }},
      {"local callee x()",
       [](CodeEmitter& e, ExpressionsTest& t) {
         e.pushVariable(t.name("x"));
         e.beginArguments();
         e.endCall();
       },
       [](ExpressionsTest&) { return Lines{"OP_LOCAL_NIL_PUSH 2", "OP_CALL 0"}; }},
      {"call of a call result g()(1)",
       [](CodeEmitter& e, ExpressionsTest& t) {
         // The second beginArguments() follows an OP_CALL, which has no form that also supplies a
         // receiver, so a separate OP_PUSH_NIL is emitted before the arguments.
         e.pushVariable(t.name("g"));
         e.beginArguments();
         e.endCall();
         e.beginArguments();
         e.pushInt(1);
         e.countArgument();
         e.endCall();
       },
       [](ExpressionsTest& t) {
         return Lines{"OP_GLOBAL_NIL_PUSH " + t.global("g"), "OP_CALL 0", "OP_PUSH_NIL",
                      "OP_PUSH_SMALL_INT 1", "OP_CALL 1"};
       }},
      {"new m.C()",
       [](CodeEmitter& e, ExpressionsTest& t) {
         // Only the last instruction before beginArguments() changes form: mod stays
         // OP_GLOBAL_PUSH and the member access becomes the KEEP_SWAP form. endNew() closes the
         // argument list in place of endCall() and writes OP_NEW.
         e.pushVariable(t.name("mod"));
         e.memberGet(t.name("C"));
         e.beginArguments();
         e.endNew();
       },
       [](ExpressionsTest& t) {
         return Lines{"OP_GLOBAL_PUSH " + t.global("mod"), "OP_MEMBER_GET_KEEP_SWAP " + t.id("C"), "OP_NEW 0"};
       }},
      {"nested calls g(h(x), 3)",
       [](CodeEmitter& e, ExpressionsTest& t) {
         e.pushVariable(t.name("g"));
         // Argument counts nest. The inner endCall() writes 1 for h and leaves the count of g
         // alone; the countArgument() after it counts the result of h as the first argument of g,
         // so the outer call ends with 2.
         e.beginArguments();
         e.pushVariable(t.name("h"));
         e.beginArguments();
         e.pushVariable(t.name("x"));
         e.countArgument();
         e.endCall();
         e.countArgument();
         e.pushInt(3);
         e.countArgument();
         e.endCall();
       },
       [](ExpressionsTest& t) {
         return Lines{"OP_GLOBAL_NIL_PUSH " + t.global("g"), "OP_GLOBAL_NIL_PUSH " + t.global("h"),
                      "OP_LOCAL_PUSH 2", "OP_CALL 1", "OP_PUSH_SMALL_INT 3", "OP_CALL 2"};
       }},
      {"super member call outside a class",
       [](CodeEmitter& e, ExpressionsTest&) {
         // With no class pushed and no arrow function open, the receiver is read straight from
         // slot 0. SuperCallReceivers covers the cases where the two kinds of member differ.
         e.emit(Opcode::OP_SUPER_TYPE_MEMBER_ID, 3);
         e.beginArguments();
         e.endCall();
       },
       [](ExpressionsTest&) { return Lines{"OP_SUPER_TYPE_MEMBER_ID 3", "OP_LOCAL_PUSH 0", "OP_CALL 0"}; }},
      {"callee of any other form (x)[0]()",
       [](CodeEmitter& e, ExpressionsTest& t) {
         // An indexed value is handled like a call result: OP_INDEX_GET stays as it is and nil is
         // pushed as the receiver.
         e.pushVariable(t.name("x"));
         e.pushInt(0);
         e.emit(Opcode::OP_INDEX_GET);
         e.beginArguments();
         e.endCall();
       },
       [](ExpressionsTest&) {
         return Lines{"OP_LOCAL_PUSH 2", "OP_PUSH_SMALL_INT 0", "OP_INDEX_GET", "OP_PUSH_NIL", "OP_CALL 0"};
       }},
      {"or",
       [](CodeEmitter& e, ExpressionsTest& t) {
         // The jump is emitted with operand 0 and filled in by endOr(). Distances count words from
         // the jump itself: 3 passes the jump, OP_LOCAL_PUSH and OP_OR, so a true left side skips
         // the operator too.
         e.pushVariable(t.name("o"));
         const std::uint32_t jump = e.emit(Opcode::OP_JUMP_FWD_IF_TRUE, 0);
         e.pushVariable(t.name("x"));
         e.endOr(jump);
       },
       [](ExpressionsTest&) {
         return Lines{"OP_LOCAL_PUSH 1", "OP_JUMP_FWD_IF_TRUE 3", "OP_LOCAL_PUSH 2", "OP_OR"};
       }},
      {"and",
       [](CodeEmitter& e, ExpressionsTest& t) {
         // The large literal shows that distances are in words, not instructions: one for the
         // jump, three for OP_PUSH_INT and one for OP_AND make 5.
         e.pushVariable(t.name("o"));
         const std::uint32_t jump = e.emit(Opcode::OP_JUMP_FWD_IF_FALSE, 0);
         e.pushInt(16777216);
         e.endAnd(jump);
       },
       [](ExpressionsTest&) {
         return Lines{"OP_LOCAL_PUSH 1", "OP_JUMP_FWD_IF_FALSE 5", "OP_PUSH_INT 0 1 0", "OP_AND"};
       }},
      {"conditional o ? 1 : 2",
       [](CodeEmitter& e, ExpressionsTest& t) {
         // Counting words from 0, the first jump at 1 goes to 5, the push of 2. The jumps at 4 and
         // 7 both go to 9, just past OP_TERNARY. Each swap puts the condition back on top, so a
         // true or false condition is popped there and leaves only its branch value. A condition
         // that takes neither jump reaches OP_TERNARY with both values evaluated.
         e.pushVariable(t.name("o"));
         const std::uint32_t first = e.emit(Opcode::OP_JUMP_FWD_IF_FALSE, 0);
         e.pushInt(1);
         const std::uint32_t second = e.ternaryElse(first);
         e.pushInt(2);
         e.endTernary(second);
       },
       [](ExpressionsTest&) {
         return Lines{"OP_LOCAL_PUSH 1", "OP_JUMP_FWD_IF_FALSE 4",      "OP_PUSH_SMALL_INT 1",
                      "OP_SWAP",         "OP_JUMP_FWD_POP_IF_TRUE 5",   "OP_PUSH_SMALL_INT 2",
                      "OP_SWAP",         "OP_JUMP_FWD_POP_IF_FALSE 2", "OP_TERNARY"};
       }},
  };
  for (const EmissionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Building the expected lines first declares any global they name, and the emission then
    // resolves to that same global.
    Lines expected = c.expected(*this);
    expected.insert(expected.end(), kEnd.begin(), kEnd.end());
    EXPECT_EQ(compileReturn(c.emission), expected);
  }
}

TEST_F(ExpressionsTest, MapLiteralsLeaveTheirMap) {
  struct Case {
    const char* name;
    Emission elements;
    std::vector<std::pair<std::int64_t, std::int64_t>> entries;
  };
  // Elements without a key are numbered from 0, so {1, 2} must hold 0 to 1 and 1 to 2. With
  // OP_MAP_SET the key is pushed before the value.
  const std::vector<Case> cases = {
      {"{}", [](CodeEmitter&, ExpressionsTest&) {}, {}},
      {"{1, 2}",
       [](CodeEmitter& e, ExpressionsTest&) {
         e.pushInt(1);
         e.emit(Opcode::OP_MAP_ADD);
         e.pushInt(2);
         e.emit(Opcode::OP_MAP_ADD);
       },
       {{0, 1}, {1, 2}}},
      {"{-1: 2}",
       [](CodeEmitter& e, ExpressionsTest&) {
         e.pushInt(-1);
         e.pushInt(2);
         e.emit(Opcode::OP_MAP_SET);
       },
       {{-1, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // OP_MAP leaves an extra entry above the map, which the final OP_POP removes so that the
    // return finds the map itself. This holds for {} as well, so the element instructions must
    // leave the stack as deep as they found it.
    const HeldValue result = evaluate([&](CodeEmitter& e, ExpressionsTest& t) {
      e.emit(Opcode::OP_MAP);
      c.elements(e, t);
      e.emit(Opcode::OP_POP);
    });
    // This has to be a fatal assertion, because the cast on the next line is valid only for a map.
    ASSERT_TRUE(result.get().isInstanceOf(&modeler.mapClass()));
    const auto& map = *static_cast<const VMap*>(result.get().asReference());
    // With the count equal and the listed keys distinct, finding each listed entry proves that the
    // map holds nothing else.
    EXPECT_EQ(map.count(), static_cast<std::int64_t>(c.entries.size()));
    for (const auto& [key, value] : c.entries) EXPECT_EQ(map.get(Value::fromInt(key)).asInt(), value);
  }
  expectAtRest();
}

// A builtin that records its calls and returns the sum of its integer
// arguments.
struct SumCalls {
  int calls = 0;
  std::int64_t arguments = 0;
};
// The builtin is a plain function that captures nothing, so its record has to be global. A test
// resets it before the call it measures.
SumCalls gSumCalls;

// Both counters add up over calls: calls tells how often the builtin ran, arguments how many
// values it got in total. With no arguments the result is 0.
void sumEntry(Value* out, Reference*, Value* arguments, std::int64_t count) {
  ++gSumCalls.calls;
  gSumCalls.arguments += count;
  std::int64_t total = 0;
  for (std::int64_t i = 0; i < count; ++i) total += arguments[i].asInt();
  *out = Value::fromInt(total);
}

TEST_F(ExpressionsTest, VariadicCallEvaluatesItsArgumentPerIterationAndCallsOnce) {
  const RefPtr<BuiltinFunction> sum(BuiltinFunction::create(*module, name("sum"), &sumEntry));
  module->addGlobal(name("sum"), kGlobalReadOnly, Value::fromReference(sum.get()));
  beginFunction("f");
  CodeEmitter& e = emitter();
  // The nil receiver comes with the callee, slot 1 collects the arguments and slot 2 holds i.
  // OP_FOR takes two words, so its distance 5 ends at OP_CALL_VARIADIC, and OP_GOTO_BWD 4 returns
  // to OP_FOR. The loop body therefore only gathers values and the call stands after it.
  e.pushVariable(name("sum"));  // sum[i in 1..3](i)
  e.beginVariadicCall();
  e.pushInt(1);
  e.pushInt(3);
  e.emit(Opcode::OP_RANGE_INCL);
  e.beginIteration(name("i"));
  e.pushVariable(name("i"));
  e.variadicArgument();
  e.endVariadicCall();
  e.returnValue();
  const RefPtr<UserFunction> f = endFunction();
  EXPECT_EQ(listing(f->segment()),
            (Lines{"OP_GLOBAL_NIL_PUSH " + global("sum"), "OP_INIT_VARIADIC 1", "OP_PUSH_VARIADIC 1",
                   "OP_PUSH_SMALL_INT 1", "OP_PUSH_SMALL_INT 3", "OP_RANGE_INCL", "OP_ITERATOR",
                   "OP_FOR 5 2", "OP_LOCAL_PUSH 2", "OP_PUSH_VARIADIC 1", "OP_GOTO_BWD 4",
                   "OP_CALL_VARIADIC 1", "OP_RETURN", "OP_PUSH_NIL", "OP_RETURN"}));
  gSumCalls = {};
  EXPECT_EQ(call(Value::fromReference(f.get())).get().asInt(), 6);
  // The sum is 1 + 2 + 3 = 6. The total of three arguments would also fit three calls of one
  // argument each, so the number of calls is checked separately.
  EXPECT_EQ(gSumCalls.calls, 1);
  EXPECT_EQ(gSumCalls.arguments, 3);
  expectAtRest();
}

TEST_F(ExpressionsTest, LambdaTwoDeepCapturesLevelByLevel) {
  beginFunction("f", {"x"});  // function f(x) { return () => () => x; }
  // Each beginArrowFunction() makes emitter() refer to the new inner function and each endLambda()
  // returns to the one around it, so emitter() is asked for again at each level.
  compiler->beginArrowFunction();
  compiler->beginArrowFunction();
  emitter().pushVariable(name("x"));
  emitter().returnValue();
  compiler->endLambda();
  emitter().returnValue();
  compiler->endLambda();
  emitter().returnValue();
  const RefPtr<UserFunction> f = endFunction();
  const CodeSegment& outer = f->segment();
  // The operands of OP_CREATE_LAMBDA are the index in nested and the number of captured values,
  // which are pushed just before it.
  EXPECT_EQ(listing(outer), (Lines{"OP_LOCAL_PUSH 1", "OP_CREATE_LAMBDA 0 1", "OP_RETURN", "OP_PUSH_NIL", "OP_RETURN"}));
  const CodeSegment& middle = *outer.nested.at(0);
  // The middle function never uses x itself but must capture it, since the innermost one can take
  // a value only from the function directly around it.
  EXPECT_EQ(listing(middle), (Lines{"OP_PUSH_UPVALUE 0", "OP_CREATE_LAMBDA 0 1", "OP_RETURN", "OP_PUSH_NIL", "OP_RETURN"}));
  EXPECT_EQ(middle.upvalueCount, 1u);
  EXPECT_EQ(nestedListing(middle, 0), (Lines{"OP_PUSH_UPVALUE 0", "OP_RETURN", "OP_PUSH_NIL", "OP_RETURN"}));
  EXPECT_EQ(middle.nested.at(0)->upvalueCount, 1u);

  // Each call returns the next function inward. By the last call f has long returned, so 41 can
  // come only from the captured values, not from its slot.
  const HeldValue first = call(Value::fromReference(f.get()), {Value::fromInt(41)});
  const HeldValue second = call(first.get());
  EXPECT_EQ(call(second.get()).get().asInt(), 41);
}

// Inside an arrow function "this" is captured, except as the receiver of the
// parent's constructor, which is slot 0 itself.
TEST_F(ExpressionsTest, SuperCallReceivers) {
  // Both ids go into the same opcode below, so the compiler can tell the constructor from the
  // method only through the class pushed on it.
  const RefPtr<VClass> parent(new VClass(modeler, nullptr, "A"));
  const std::size_t constructor = parent->addConstructor();
  const std::size_t method = parent->addMethod(name("m"));
  const RefPtr<VClass> child(new VClass(modeler, nullptr, *parent, "B"));
  compiler->pushClass(std::make_unique<ClassCompiler>(*compiler, *child, 0));
  beginFunction("f");
  compiler->beginArrowFunction();
  CodeEmitter& e = emitter();
  e.emit(Opcode::OP_SUPER_TYPE_MEMBER_ID, static_cast<std::uint32_t>(constructor));
  e.beginArguments();
  e.endCall();
  // The result of the constructor call is dropped here, which is the OP_POP in the listing;
  // otherwise it would stay on the stack beneath the second call.
  e.discardValue();
  e.emit(Opcode::OP_SUPER_TYPE_MEMBER_ID, static_cast<std::uint32_t>(method));
  e.beginArguments();
  e.endCall();
  e.returnValue();
  compiler->endLambda();
  emitter().returnValue();
  const RefPtr<UserFunction> f = endFunction();
  compiler->popClass();
  EXPECT_EQ(nestedListing(f->segment(), 0),
            (Lines{"OP_SUPER_TYPE_MEMBER_ID " + std::to_string(constructor), "OP_LOCAL_PUSH 0", "OP_CALL 0",
                   "OP_POP", "OP_SUPER_TYPE_MEMBER_ID " + std::to_string(method), "OP_PUSH_UPVALUE 0",
                   "OP_CALL 0", "OP_RETURN", "OP_PUSH_NIL", "OP_RETURN"}));
}

// Short-circuit operators and ?: on the machine, including operands that
// are model expressions (objects whose class answers && and ?:).
bool markAnd(Reference*, const Value*, Value* out) {
  *out = Value::fromInt(77);
  return true;
}
// The formula depends on the order of the operands: branches 1 and 2 give 12, and swapped ones
// would give 21.
bool markTernary(Reference*, const Value* ifTrue, const Value* ifFalse, Value* out) {
  *out = Value::fromInt(ifTrue->asInt() * 10 + ifFalse->asInt());
  return true;
}

TEST_F(ExpressionsTest, ShortCircuitAndConditionalOnTheMachine) {
  VClass* expressionClass = new VClass(modeler, module.get(), "Expr");
  // The operations are set before the first instance is made, so no instance exists without its
  // destroy function.
  expressionClass->ops().destroy = &VClass::destroyInstance;
  expressionClass->ops().logicalAnd = &markAnd;
  expressionClass->ops().ternary = &markTernary;
  // Locals are destroyed in reverse order, so declaring the class holder before model releases the
  // instance first.
  const RefPtr<VClass> holdClass(expressionClass);
  const RefPtr<Reference> model(expressionClass->newInstance());
  const std::uint32_t modelGlobal =
      module->addGlobal(name("e"), kGlobalAssigned, Value::fromReference(model.get()));
  // "nothing" is nil: calling it fails, so a result proves it was skipped.
  struct Case {
    const char* name;
    Emission emission;
    Value expected;
  };
  const auto skipped = [](CodeEmitter& e, ExpressionsTest& t) { callWith(e, t.name("nothing"), {}); };
  // A skipped right side leaves the left operand as the result, so 0 && nothing() is the integer 0
  // and not false. When both sides are evaluated, false || 1 gives the boolean true and not 1.
  const std::vector<Case> cases = {
      {"true || nothing()",
       [&](CodeEmitter& e, ExpressionsTest& t) {
         e.emit(Opcode::OP_PUSH_BOOL, 1);
         const std::uint32_t jump = e.emit(Opcode::OP_JUMP_FWD_IF_TRUE, 0);
         skipped(e, t);
         e.endOr(jump);
       },
       Value::fromBool(true)},
      {"0 && nothing()",
       [&](CodeEmitter& e, ExpressionsTest& t) {
         e.pushInt(0);
         const std::uint32_t jump = e.emit(Opcode::OP_JUMP_FWD_IF_FALSE, 0);
         skipped(e, t);
         e.endAnd(jump);
       },
       Value::fromInt(0)},
      {"e && true builds the model expression",
       [](CodeEmitter& e, ExpressionsTest& t) {
         // The model object does not count as false, so the jump is not taken and OP_AND runs with
         // both operands. It calls markAnd, whose 77 could not come from either operand.
         e.pushVariable(t.name("e"));
         const std::uint32_t jump = e.emit(Opcode::OP_JUMP_FWD_IF_FALSE, 0);
         e.emit(Opcode::OP_PUSH_BOOL, 1);
         e.endAnd(jump);
       },
       Value::fromInt(77)},
      {"false || 1", [](CodeEmitter& e, ExpressionsTest&) {
         e.emit(Opcode::OP_PUSH_BOOL, 0);
         const std::uint32_t jump = e.emit(Opcode::OP_JUMP_FWD_IF_TRUE, 0);
         e.pushInt(1);
         e.endOr(jump);
       },
       Value::fromBool(true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HeldValue result = evaluate(c.emission);
    // The type is compared along with the payload so that an integer 1 cannot pass for true, or
    // false for 0.
    EXPECT_EQ(result.get().typeName(), c.expected.typeName());
    EXPECT_EQ(result.get().payload, c.expected.payload);
  }
  // c ? 1 : 2 for a true, a false and a model condition.
  struct TernaryCase {
    const char* name;
    std::function<void(CodeEmitter&, ExpressionsTest&)> condition;
    std::int64_t expected;
  };
  // The model condition takes none of the conditional jumps, so both branches are evaluated and
  // markTernary combines them to 1 * 10 + 2 = 12. Plain conditions give 1 or 2 and never reach it.
  const std::vector<TernaryCase> ternaries = {
      {"true", [](CodeEmitter& e, ExpressionsTest&) { e.emit(Opcode::OP_PUSH_BOOL, 1); }, 1},
      {"0", [](CodeEmitter& e, ExpressionsTest&) { e.pushInt(0); }, 2},
      {"model", [](CodeEmitter& e, ExpressionsTest& t) { e.pushVariable(t.name("e")); }, 12},
  };
  for (const TernaryCase& c : ternaries) {
    SCOPED_TRACE(c.name);
    const HeldValue result = evaluate([&](CodeEmitter& e, ExpressionsTest& t) {
      c.condition(e, t);
      const std::uint32_t first = e.emit(Opcode::OP_JUMP_FWD_IF_FALSE, 0);
      e.pushInt(1);
      const std::uint32_t second = e.ternaryElse(first);
      e.pushInt(2);
      e.endTernary(second);
    });
    EXPECT_EQ(result.get().asInt(), c.expected);
  }
  // The module belongs to the fixture and outlives the locals of this body, so a reference left in
  // the global would keep the instance after holdClass has let go of the class.
  module->storeGlobal(modelGlobal, Value::nil());  // the instance goes before its class
  expectAtRest();
}

}  // namespace
}  // namespace vorlan::compile_test
