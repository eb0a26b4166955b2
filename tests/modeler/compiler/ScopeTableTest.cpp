/*
 * Calls the code emitter and its scope table directly, in source order, and checks what comes out:
 * the instruction listing, the message of a compile error, the table of named locals, or the value
 * that a run returns. A test opens function f, emits its body step by step and ends f to get the
 * finished segment. Emitter, scope table and module share state, so blocks, declarations and
 * pushed values have to follow one another as they would in the program text. Slot 0 of f holds
 * this, so its parameters and locals are numbered from slot 1.
 */
#include "modeler/compiler/ScopeTable.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modeler/compiler/CompileDriver.h"
#include "modeler/compiler/ControlFlow.h"
#include "modeler/runtime/TypeMessages.h"
#include "modeler/runtime/VString.h"

namespace vorlan::compile_test {
namespace scope_table_test {

using Op = Opcode;

class ScopeTableTest : public CompileFixture {
protected:
  // Asked for anew at each use, because beginArrowFunction() and endLambda() change which
  // function's table answers.
  ScopeTable& scopes() const { return emitter().scopes(); }
  // Looks the name up without declaring it, so it has to run after the code that mentions the
  // global has been compiled.
  std::string global(std::string_view text) {
    std::uint32_t index = 0;
    EXPECT_TRUE(module->findGlobal(name(text), index)) << text;
    return std::to_string(index);
  }
  std::string symbol(std::string_view text) {
    return std::to_string(modeler.symbols().intern(text).id);
  }
  void pushInt(std::uint32_t value) { emitter().emit(Op::OP_PUSH_SMALL_INT, value); }

  // name op value; with a small integer value.
  void assign(std::string_view target, AssignmentOperator op, std::uint32_t value) {
    // A compound operator needs the old value below the new one, so beginAssign() comes before the
    // value: y %= 2 gives push y, push 2, OP_MOD, store. For a plain = or <- it emits no
    // instruction.
    emitter().beginAssign(name(target), op);
    pushInt(value);
    emitter().endAssign(name(target), op);
  }
  // local name = value;
  void localAssign(std::string_view local, std::uint32_t value) {
    // The value is pushed before the name is declared, so the declaration falls between the push
    // and the store.
    pushInt(value);
    const VariableRef v = scopes().declareLocal(name(local));
    emitter().emit(Op::OP_LOCAL_ASSG, v.index);
  }
  // target[i in first..last] op value-of-`value`;
  void iteratedAssign(std::string_view target, std::string_view variable, std::uint32_t first,
                      std::uint32_t last, AssignmentOperator op,
                      const std::function<void()>& value) {
    // The steps must keep this order: target on the stack, then the range, then the loop over it.
    // beginIteration() declares the loop variable, iteratedIndex() pushes a copy of the target and
    // the variable as the key, and endCompositeAssign() emits the store, the jump back and the
    // final pop.
    emitter().beginCompositeAssign(name(target));
    pushInt(first);
    pushInt(last);
    emitter().emit(Op::OP_RANGE_INCL);
    emitter().beginIteration(name(variable));
    emitter().iteratedIndex();
    const std::uint32_t store = emitter().compositeAssignOperator(op);
    // Runs inside the loop with the loop variable declared, so the value may use it, as i * 10
    // does further down.
    value();
    emitter().endCompositeAssign(store, op);
  }
  // target.member op value;
  void memberAssign(std::string_view target, std::string_view member, AssignmentOperator op,
                    std::uint32_t value) {
    emitter().beginCompositeAssign(name(target));
    emitter().memberStep(name(member));
    // The result tells endCompositeAssign() which store to emit once the value is on the stack;
    // both calls must get the same operator.
    const std::uint32_t store = emitter().compositeAssignOperator(op);
    pushInt(value);
    emitter().endCompositeAssign(store, op);
  }
  // target[key] op value;
  void indexAssign(std::string_view target, std::uint32_t key, AssignmentOperator op,
                   std::uint32_t value) {
    emitter().beginCompositeAssign(name(target));
    pushInt(key);
    // The element access is first emitted as a read. compositeAssignOperator() then takes that
    // last read back: a plain assignment keeps just target and key for the store, while a compound
    // one duplicates both and reads the old element with OP_INDEX_GET.
    emitter().emit(Op::OP_INDEX_GET_DEFAULT);
    const std::uint32_t store = emitter().compositeAssignOperator(op);
    pushInt(value);
    emitter().endCompositeAssign(store, op);
  }
  // The listing of function f() { body }.
  Lines compile(const std::function<void()>& body) {
    // Ending the function appends OP_PUSH_NIL and OP_RETURN, which is why the listings close with
    // these two even where the body returns nothing.
    beginFunction("f");
    body();
    // The reference that endFunction() returns is a temporary, so the listing is taken within the
    // same statement.
    return listing(endFunction()->segment());
  }
};

// One program as text for failure messages, the calls that compile it, and its listing. The
// listing is a function because global indices and symbol ids are looked up after the body has
// run.
struct EmissionCase {
  const char* program;
  std::function<void()> body;
  std::function<Lines()> expected;
};

TEST_F(ScopeTableTest, EmitsVariableAccessAndAssignments) {
  // The rows capture this, not the module or compiler, so they reach the new ones that the loop
  // below puts in place for each row.
  const std::vector<EmissionCase> cases = {
      {"x[i in 0..2] = 0;",
       [this] {
         iteratedAssign("x", "i", 0, 2, AssignmentOperator::Assign, [&] { pushInt(0); });
       },
       [this] {
         // The distances count from the jump itself, with OP_FOR taking two cells. OP_FOR at 5
         // leaves for 5 + 7 = 12, the OP_POP, and OP_GOTO_BWD at 11 returns to 11 - 6 = 5.
         // OP_DUP_BACK copies the target on each round because the store uses the copy up; OP_POP
         // removes the original after the last round.
         return Lines{"OP_GLOBAL_PUSH_MANIP " + global("x"), "OP_PUSH_SMALL_INT 0",
                      "OP_PUSH_SMALL_INT 2", "OP_RANGE_INCL", "OP_ITERATOR", "OP_FOR 7 1",
                      "OP_DUP_BACK", "OP_LOCAL_PUSH 1", "OP_PUSH_SMALL_INT 0",
                      "OP_INDEX_SET_ASSG", "OP_GOTO_BWD 6", "OP_POP", "OP_PUSH_NIL", "OP_RETURN"};
       }},
      {"{ x[i in 0..2] = 0; } (the target's block is nested: its slot is reset)",
       [this] {
         scopes().openBlock();
         iteratedAssign("x", "i", 0, 2, AssignmentOperator::Assign, [&] { pushInt(0); });
         emitter().closeBlock();
       },
       [this] {
         // Closing a block that lies within another block resets its slots, here the slot of i.
         // The outer block has no locals of its own and adds no instruction.
         return Lines{"OP_GLOBAL_PUSH_MANIP " + global("x"), "OP_PUSH_SMALL_INT 0",
                      "OP_PUSH_SMALL_INT 2", "OP_RANGE_INCL", "OP_ITERATOR", "OP_FOR 7 1",
                      "OP_DUP_BACK", "OP_LOCAL_PUSH 1", "OP_PUSH_SMALL_INT 0",
                      "OP_INDEX_SET_ASSG", "OP_GOTO_BWD 6", "OP_POP", "OP_FILL_LOCAL_NIL 1 1",
                      "OP_PUSH_NIL", "OP_RETURN"};
       }},
      {"y = x;",
       [this] {
         emitter().beginAssign(name("y"), AssignmentOperator::Assign);
         emitter().pushVariable(name("x"));
         emitter().endAssign(name("y"), AssignmentOperator::Assign);
       },
       [this] {
         return Lines{"OP_GLOBAL_PUSH " + global("x"), "OP_GLOBAL_ASSG " + global("y"),
                      "OP_PUSH_NIL", "OP_RETURN"};
       }},
      {"y <- 3; y %= 2;",
       [this] {
         assign("y", AssignmentOperator::Link, 3);
         assign("y", AssignmentOperator::ModAssign, 2);
       },
       [this] {
         const std::string y = global("y");
         // <- stores with OP_GLOBAL_LINK, whereas the compound %= stores its result with
         // OP_GLOBAL_ASSG, just as = does.
         return Lines{"OP_PUSH_SMALL_INT 3", "OP_GLOBAL_LINK " + y, "OP_GLOBAL_PUSH " + y,
                      "OP_PUSH_SMALL_INT 2", "OP_MOD", "OP_GLOBAL_ASSG " + y, "OP_PUSH_NIL",
                      "OP_RETURN"};
       }},
      {"local a = 1; a += 2; a <- 4;",
       [this] {
         localAssign("a", 1);
         assign("a", AssignmentOperator::AddAssign, 2);
         assign("a", AssignmentOperator::Link, 4);
       },
       [] {
         // The local takes slot 1, the first after this. Reading it for += needs no lookup by name
         // at run time: the slot is the operand.
         return Lines{"OP_PUSH_SMALL_INT 1", "OP_LOCAL_ASSG 1", "OP_LOCAL_PUSH 1",
                      "OP_PUSH_SMALL_INT 2", "OP_ADD", "OP_LOCAL_ASSG 1", "OP_PUSH_SMALL_INT 4",
                      "OP_LOCAL_LINK 1", "OP_PUSH_NIL", "OP_RETURN"};
       }},
      {"x.a += 1;",
       [this] { memberAssign("x", "a", AssignmentOperator::AddAssign, 1); },
       [this] {
         const std::string a = symbol("a");
         // A member access needs one value duplicated, the target, since the member's symbol is an
         // operand of the instruction and not on the stack.
         return Lines{"OP_GLOBAL_PUSH_MANIP " + global("x"), "OP_DUP_N 1", "OP_MEMBER_GET " + a,
                      "OP_PUSH_SMALL_INT 1", "OP_ADD", "OP_MEMBER_SET_ASSG " + a, "OP_PUSH_NIL",
                      "OP_RETURN"};
       }},
      {"x.a <- 1; x[5] <- 2; x[5] -= 3;",
       [this] {
         memberAssign("x", "a", AssignmentOperator::Link, 1);
         indexAssign("x", 5, AssignmentOperator::Link, 2);
         indexAssign("x", 5, AssignmentOperator::SubAssign, 3);
       },
       [this] {
         const std::string x = global("x");
         // In the compound case OP_DUP_N 2 copies target and key together: OP_INDEX_GET uses up
         // one pair and the final OP_INDEX_SET_ASSG needs the other.
         return Lines{"OP_GLOBAL_PUSH_MANIP " + x, "OP_PUSH_SMALL_INT 1",
                      "OP_MEMBER_SET_LINK " + symbol("a"), "OP_GLOBAL_PUSH_MANIP " + x,
                      "OP_PUSH_SMALL_INT 5", "OP_PUSH_SMALL_INT 2", "OP_INDEX_SET_LINK",
                      "OP_GLOBAL_PUSH_MANIP " + x, "OP_PUSH_SMALL_INT 5", "OP_DUP_N 2",
                      "OP_INDEX_GET", "OP_PUSH_SMALL_INT 3", "OP_SUB", "OP_INDEX_SET_ASSG",
                      "OP_PUSH_NIL", "OP_RETURN"};
       }},
      {"this.a = 1; local z[2] = 3; k[1] = 4; (k constant: no writability check)",
       [this] {
         // this cannot be assigned itself, but its members can, so it is accepted as the target of
         // a composite assignment.
         memberAssign("this", "a", AssignmentOperator::Assign, 1);
         // Declares z and makes it the target in one step; it gets slot 1 in the listing.
         emitter().beginLocalCompositeAssign(name("z"));
         pushInt(2);
         emitter().emit(Op::OP_INDEX_GET_DEFAULT);
         const std::uint32_t store = emitter().compositeAssignOperator(AssignmentOperator::Assign);
         pushInt(3);
         emitter().endCompositeAssign(store, AssignmentOperator::Assign);
         // Has to be registered before the assignment is compiled: otherwise k would be a new
         // writable global and be pushed with OP_GLOBAL_PUSH_MANIP.
         module->addGlobal(name("k"), kGlobalReadOnly, Value::nil());
         indexAssign("k", 1, AssignmentOperator::Assign, 4);
       },
       [this] {
         // The read-only targets this and k are pushed with the plain push instructions; the
         // writable z gets the MANIP form.
         return Lines{"OP_LOCAL_PUSH 0", "OP_PUSH_SMALL_INT 1",
                      "OP_MEMBER_SET_ASSG " + symbol("a"), "OP_LOCAL_PUSH_MANIP 1",
                      "OP_PUSH_SMALL_INT 2", "OP_PUSH_SMALL_INT 3", "OP_INDEX_SET_ASSG",
                      "OP_GLOBAL_PUSH " + global("k"), "OP_PUSH_SMALL_INT 1", "OP_PUSH_SMALL_INT 4",
                      "OP_INDEX_SET_ASSG", "OP_PUSH_NIL", "OP_RETURN"};
       }},
      {"{ { local b; local c = 2; } } (inner locals reset on exit)",
       [this] {
         scopes().openBlock();
         scopes().openBlock();
         scopes().declareLocal(name("b"));
         localAssign("c", 2);
         emitter().closeBlock();
         emitter().closeBlock();
       },
       [] {
         // Declaring b without a value emits no code, so a local relies on finding nil in its
         // slot. The reset on leaving the inner block therefore covers slots 1 and 2, including b,
         // which was not assigned.
         return Lines{"OP_PUSH_SMALL_INT 2", "OP_LOCAL_ASSG 2", "OP_FILL_LOCAL_NIL 1 2",
                      "OP_PUSH_NIL", "OP_RETURN"};
       }},
  };
  for (const EmissionCase& c : cases) {
    // The compiler was built over the old module, so it is destroyed before that module is
    // released. With a new module per row, neither global indices nor flags such as the read-only
    // k carry over to the next program.
    compiler.reset();  // a fresh module for each program
    module = RefPtr<VModule>(new VModule(modeler, "m"));
    compiler = std::make_unique<Compiler>(modeler, *module, "test.vn");
    const Lines actual = compile([&] { c.body(); });
    EXPECT_EQ(actual, c.expected()) << c.program;
  }
}

// One program whose compilation must fail, with the exact message of the error.
struct ErrorCase {
  const char* program;
  std::function<void()> body;
  const char* message;
};

TEST_F(ScopeTableTest, ReportsScopeErrors) {
  const std::vector<ErrorCase> cases = {
      {"local a; { local a; }",
       [this] {
         // A name still visible from an enclosing block cannot be declared again; blocks that
         // follow one another may reuse it, as a later test shows.
         scopes().declareLocal(name("a"));
         scopes().openBlock();
         scopes().declareLocal(name("a"));
       },
       "A local variable with name 'a' is already declared."},
      {"function f(a) { local a; }",
       [this] { scopes().declareLocal(name("p")); },
       "A local variable with name 'p' is already declared."},
      {"this = 1;", [this] { assign("this", AssignmentOperator::Assign, 1); },
       "Cannot modify the local variable 'this'."},
      {"local a; g = () => { a += 1; };",
       [this] {
         // a belongs to f and the arrow function just holds a captured copy, so the assignment is
         // refused while compiling it.
         scopes().declareLocal(name("a"));
         compiler->beginArrowFunction();
         assign("a", AssignmentOperator::AddAssign, 1);
       },
       "The local variable 'a' cannot be modified outside of its lexical scope."},
      {"f = 1; (f is the function)",
       [this] {
         // f is the first global of the new module, hence index 0. The read-only flag makes the
         // assignment fail.
         module->setGlobalFlags(0, kGlobalReadOnly);
         assign("f", AssignmentOperator::Link, 1);
       },
       "Cannot modify the global variable 'f' : this name is already used by a module, a class "
       "or a function."},
      {"16777206 locals",
       [this] {
         // Temporaries count towards the same limit as named locals. With this and p in slots 0
         // and 1, the calls ask for 2 + 16777205 + 1 = 16777208 slots, more than the 16777206
         // allowed.
         for (std::uint32_t i = 0; i < 16777205; ++i) scopes().allocateTemporary();
         scopes().allocateTemporary();
       },
       "Maximum number of local variables reached. Number of local variables cannot exceed "
       "16777206."},
  };
  for (const ErrorCase& c : cases) {
    compiler.reset();
    module = RefPtr<VModule>(new VModule(modeler, "m"));
    compiler = std::make_unique<Compiler>(modeler, *module, "test.vn");
    beginFunction("f", {"p"});
    // The error leaves f open, and in the arrow function row a second function as well, so the
    // loop below pops until none is left before the next row replaces the compiler.
    EXPECT_EQ(compileError([&] { c.body(); }), c.message) << c.program;
    while (compiler->functionDepth() > 0) compiler->popFunction().reset();
  }
}

TEST_F(ScopeTableTest, SiblingBlocksReuseANameInSlotsOfTheirOwn) {
  beginFunction("f", {"p"});
  scopes().openBlock();
  // this and p hold slots 0 and 1, so the first local of the block gets 2. Closing the block frees
  // that slot, b takes it over, and the second a gets 3.
  EXPECT_EQ(scopes().declareLocal(name("a")).index, 2u);
  emitter().closeBlock();
  localAssign("b", 7);
  scopes().openBlock();
  const VariableRef second = scopes().declareLocal(name("a"));
  EXPECT_EQ(second.kind, VariableKind::Local);
  EXPECT_EQ(second.index, 3u);
  EXPECT_FALSE(second.readOnly);
  emitter().closeBlock();
  const RefPtr<UserFunction> f = endFunction();
  // The count is the highest slot used plus one, 3 + 1, not the five names declared along the way.
  EXPECT_EQ(f->segment().localCount, 4u);
}

// Checks the table that maps a name and a range of instructions to a slot. Entries are written
// when a block closes, the latest declaration first, so the inner block comes before p and this,
// which belong to the function.
TEST_F(ScopeTableTest, RecordsEachBlocksLocalsOverTheBlocksRange) {
  beginFunction("f", {"p"});
  pushInt(1);                // pc 0
  emitter().discardValue();  // pc 1
  scopes().openBlock();      // starts at pc 2
  localAssign("b", 3);       // declared at pc 3, listed from pc 2
  scopes().declareLocal(name("a"));
  emitter().closeBlock();    // ends at pc 4
  scopes().openBlock();
  // Takes the freed slot 2 again. Having no name, it gets no entry in the table, and it does not
  // raise the local count.
  scopes().allocateTemporary();
  emitter().closeBlock();
  const RefPtr<UserFunction> f = endFunction();
  std::vector<std::string> table;
  for (const LocalVariableRecord& r : f->segment().localVariables) {
    table.push_back(std::string(r.name->view()) + " " + std::to_string(r.slot) + " " +
                    std::to_string(r.startPc) + " " + std::to_string(r.endPc));
  }
  // Each row reads name, slot, start, end. a and b start with their block at 2 although they were
  // declared later. The function's own entries run to 6, the code size: four instructions from the
  // body and the two added at the end; closing these outermost blocks emitted no reset.
  EXPECT_EQ(table, (Lines{"a 3 2 4", "b 2 2 4", "p 1 0 6", "this 0 0 6"}));
  EXPECT_EQ(f->segment().localCount, 4u);
  // this takes a slot and counts as a local, but not as a parameter.
  EXPECT_EQ(f->segment().parameterCount, 1u);
}

// Resolution looks for a local first, then for a captured variable, then for a global. The find
// methods just answer, while resolve() can change state: it notes the use of this and declares
// unknown names.
TEST_F(ScopeTableTest, ResolvesLocalsUpvaluesAndGlobals) {
  module->addGlobal(name("k"), kGlobalReadOnly, Value::nil());
  beginFunction("f", {"p"});
  EXPECT_FALSE(scopes().usesThis());
  const VariableRef self = scopes().resolve(name("this"));
  EXPECT_EQ(self.kind, VariableKind::Local);
  EXPECT_EQ(self.index, 0u);
  EXPECT_TRUE(self.readOnly);
  EXPECT_TRUE(scopes().usesThis());
  EXPECT_EQ(scopes().findLocal(name("p")), 1);
  EXPECT_EQ(scopes().findLocal(name("q")), -1);
  EXPECT_EQ(scopes().findUpvalue(name("p")), -1);  // no enclosing function
  const VariableRef k = scopes().resolve(name("k"));
  EXPECT_EQ(k.kind, VariableKind::Global);
  EXPECT_TRUE(k.readOnly);
  const std::size_t globals = module->globalCount();
  // An unknown name is not an error: it becomes a new global, appended at the index equal to the
  // old count.
  const VariableRef fresh = scopes().resolve(name("fresh"));
  EXPECT_EQ(fresh.kind, VariableKind::Global);
  EXPECT_FALSE(fresh.readOnly);
  EXPECT_EQ(fresh.index, globals);
  EXPECT_EQ(module->globalCount(), globals + 1);
  EXPECT_EQ(module->globalFlags(fresh.index), kGlobalDeclared);
  EXPECT_EQ(scopes().findGlobal(name("fresh")), fresh.index);
  endFunction();
}

// The flags tell a global that is merely mentioned from one that is assigned somewhere. Storing
// into a member, as with z, counts as an assignment to the global too.
TEST_F(ScopeTableTest, ReadingDeclaresAGlobalAndAssigningMarksIt) {
  beginFunction("f");
  emitter().beginAssign(name("y"), AssignmentOperator::Assign);
  emitter().pushVariable(name("x"));
  emitter().endAssign(name("y"), AssignmentOperator::Assign);
  emitter().beginCompositeAssign(name("z"));
  emitter().memberStep(name("a"));
  const std::uint32_t store = emitter().compositeAssignOperator(AssignmentOperator::Assign);
  pushInt(1);
  emitter().endCompositeAssign(store, AssignmentOperator::Assign);
  endFunction();
  std::uint32_t x = 0, y = 0, z = 0;
  ASSERT_TRUE(module->findGlobal(name("x"), x));
  ASSERT_TRUE(module->findGlobal(name("y"), y));
  ASSERT_TRUE(module->findGlobal(name("z"), z));
  EXPECT_EQ(module->globalFlags(x), kGlobalDeclared);
  EXPECT_EQ(module->globalFlags(y), kGlobalAssigned);
  EXPECT_EQ(module->globalFlags(z), kGlobalAssigned);
  // Compiling does not run f, so the newly declared global still holds nil.
  EXPECT_TRUE(module->global(x).isNil());
}

// A closure can capture only from the function directly around it. The middle function therefore
// captures a just to pass it on, although its own code does not use it.
TEST_F(ScopeTableTest, CapturesAnOuterLocalLevelByLevel) {
  // function f() { local a; g = () => () => a; }
  beginFunction("f");
  scopes().declareLocal(name("a"));
  emitter().beginAssign(name("g"), AssignmentOperator::Assign);
  compiler->beginArrowFunction();
  compiler->beginArrowFunction();
  emitter().pushVariable(name("a"));
  emitter().returnValue();
  compiler->endLambda();
  emitter().returnValue();
  compiler->endLambda();
  emitter().endAssign(name("g"), AssignmentOperator::Assign);
  // Held until the end of the test, because the segments examined below are reached through it.
  const RefPtr<UserFunction> f = endFunction();
  const CodeSegment& outer = f->segment();
  // f pushes the value of a from slot 1 right before creating the lambda, which takes it from the
  // stack: nested function 0, with one captured value.
  EXPECT_EQ(listing(outer), (Lines{"OP_LOCAL_PUSH 1", "OP_CREATE_LAMBDA 0 1",
                                   "OP_GLOBAL_ASSG " + global("g"), "OP_PUSH_NIL", "OP_RETURN"}));
  const CodeSegment& middle = *outer.nested.at(0);
  // The middle function passes its own captured value on the same way, from upvalue 0 instead of a
  // local slot. The extra nil return after OP_RETURN is the ending added to each function.
  EXPECT_EQ(listing(middle), (Lines{"OP_PUSH_UPVALUE 0", "OP_CREATE_LAMBDA 0 1", "OP_RETURN",
                                    "OP_PUSH_NIL", "OP_RETURN"}));
  const CodeSegment& inner = *middle.nested.at(0);
  EXPECT_EQ(listing(inner), (Lines{"OP_PUSH_UPVALUE 0", "OP_RETURN", "OP_PUSH_NIL", "OP_RETURN"}));
  for (const CodeSegment* s : {&middle, &inner}) {
    EXPECT_EQ(s->upvalueCount, 1u);
    ASSERT_EQ(s->upvalueNames.size(), 1u);
    EXPECT_EQ(s->upvalueNames[0].name->view(), "a");
    EXPECT_EQ(s->upvalueNames[0].index, 0u);
  }
}

TEST_F(ScopeTableTest, ArrowFunctionCapturesTheMethodsThis) {
  // function f() { g = () => this; } — slot 0 of the arrow function is anonymous.
  beginFunction("f");
  emitter().beginAssign(name("g"), AssignmentOperator::Assign);
  compiler->beginArrowFunction();
  // Looking for this by name fails here, so its use has to go on to the enclosing function and be
  // captured like a local.
  EXPECT_EQ(scopes().findLocal(name("this")), -1);
  emitter().pushThis();
  emitter().returnValue();
  compiler->endLambda();
  // After endLambda() this is f's own table again: the use inside the arrow function has marked f
  // as using this.
  EXPECT_TRUE(scopes().usesThis());
  emitter().endAssign(name("g"), AssignmentOperator::Assign);
  const RefPtr<UserFunction> f = endFunction();
  EXPECT_EQ(listing(f->segment())[0], "OP_LOCAL_PUSH 0");
  EXPECT_EQ(nestedListing(f->segment(), 0)[0], "OP_PUSH_UPVALUE 0");
}

TEST_F(ScopeTableTest, ClosuresCaptureCopiesWhenCreated) {
  // function f() { local a = 1; local g = () => a + y; a = 2; y = 10; return g(); }
  beginFunction("f");
  localAssign("a", 1);
  compiler->beginArrowFunction();
  emitter().pushVariable(name("a"));
  emitter().pushVariable(name("y"));
  emitter().emit(Op::OP_ADD);
  emitter().returnValue();
  compiler->endLambda();
  // Declared after the lambda is compiled; the new closure waits on the stack until the store into
  // slot 2.
  const VariableRef g = scopes().declareLocal(name("g"));
  emitter().emit(Op::OP_LOCAL_ASSG, g.index);
  assign("a", AssignmentOperator::Assign, 2);
  assign("y", AssignmentOperator::Assign, 10);
  emitter().emit(Op::OP_LOCAL_NIL_PUSH, g.index);
  emitter().emit(Op::OP_CALL, 0);
  emitter().returnValue();
  const RefPtr<UserFunction> f = endFunction();
  // The local was copied when the closure was made; the global is read when it runs.
  EXPECT_EQ(call(Value::fromReference(f.get())).get().asInt(), 11);
  expectAtRest();
}

TEST_F(ScopeTableTest, CompositeTargetsBuildNestedMapsOnTheMachine) {
  // function f() { x[i in 1..3] = i * 10; x[2] += 5; local n.a.b = 4; n.a.b *= 3;
  //                return x[2] + x[3] + n.a.b; }
  // The body is a block of its own, as the grammar opens it: leaving the
  // target's block resets i, whose slot n then reuses.
  beginFunction("f");
  scopes().openBlock();
  // Nothing is assigned to x beforehand: the first store creates the map. The loop leaves 10, 20
  // and 30 under the keys 1 to 3.
  iteratedAssign("x", "i", 1, 3, AssignmentOperator::Assign, [&] {
    emitter().pushVariable(name("i"));
    pushInt(10);
    emitter().emit(Op::OP_MUL);
  });
  indexAssign("x", 2, AssignmentOperator::AddAssign, 5);
  // n gets the slot that i had. Without the reset it would begin with a number left by the loop
  // instead of nil, and no map could be built from it.
  emitter().beginLocalCompositeAssign(name("n"));
  emitter().memberStep(name("a"));
  // Only this last step turns into the store. The step to a stays a read that supplies the inner
  // map into which b is stored.
  emitter().memberStep(name("b"));
  std::uint32_t store = emitter().compositeAssignOperator(AssignmentOperator::Assign);
  pushInt(4);
  emitter().endCompositeAssign(store, AssignmentOperator::Assign);
  emitter().beginCompositeAssign(name("n"));
  emitter().memberStep(name("a"));
  emitter().memberStep(name("b"));
  store = emitter().compositeAssignOperator(AssignmentOperator::MulAssign);
  pushInt(3);
  emitter().endCompositeAssign(store, AssignmentOperator::MulAssign);
  emitter().pushVariable(name("x"));
  pushInt(2);
  emitter().emit(Op::OP_INDEX_GET);
  emitter().pushVariable(name("x"));
  pushInt(3);
  emitter().emit(Op::OP_INDEX_GET);
  emitter().emit(Op::OP_ADD);
  emitter().pushVariable(name("n"));
  emitter().emit(Op::OP_MEMBER_GET, emitter().symbolId(name("a")));
  emitter().emit(Op::OP_MEMBER_GET, emitter().symbolId(name("b")));
  emitter().emit(Op::OP_ADD);
  emitter().returnValue();
  emitter().closeBlock();
  const RefPtr<UserFunction> f = endFunction();
  // x[2] is 20 + 5 = 25, x[3] is 30 and n.a.b is 4 * 3 = 12, so the sum is 67.
  EXPECT_EQ(call(Value::fromReference(f.get())).get().asInt(), 25 + 30 + 12);
  expectAtRest();
}

}  // namespace
}  // namespace vorlan::compile_test
