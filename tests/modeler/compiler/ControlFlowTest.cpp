/*
 * Replays what a parser would tell the compiler for loops, conditionals, try/catch and with
 * statements, then checks the outcome in two ways. Helpers return closures, so building a
 * statement emits nothing; code appears when compile() runs the outermost closure between
 * beginFunction and endFunction, and nested closures then run in source order. Some tests compare
 * instruction listings, handler records and compile error texts. Others run the compiled functions
 * and read back a trace number, an error text or a log written by resource hooks. Closures hold
 * the fixture's address, so they must not outlive it.
 */
#include "modeler/compiler/ControlFlow.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "modeler/compiler/CompileDriver.h"
#include "modeler/compiler/ScopeTable.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VMap.h"

namespace vorlan::compile_test {
namespace control_flow_test {

using Code = std::function<void()>;

// Replays the grammar's actions of statements and expressions; each helper
// returns the actions as code so that statements nest as in the source.
class ControlFlowTest : public CompileFixture {
public:
  // Looked up at each use and not stored: once beginArrowFunction has run inside a body, the same
  // call must reach the lambda's emitter, not that of the enclosing function.
  CodeEmitter& e() const { return emitter(); }
  Compiler& compilation() const { return *compiler; }

  // --- Expressions ---
  Code num(std::int64_t value) {
    return [this, value] { e().pushInt(value); };
  }
  Code boolean(bool value) {
    return [this, value] { e().emit(Opcode::OP_PUSH_BOOL, value ? 1 : 0); };
  }
  // The closure stores just the view, so the characters must outlive it; callers here pass string
  // literals. The name is resolved when the closure runs, which lets an expression be built before
  // its variable is declared.
  Code var(std::string_view text) {
    return [this, text] { e().pushVariable(name(text)); };
  }
  Code binary(Code left, Opcode op, Code right) {
    // The operands are captured by value, so temporaries can be nested freely and one Code can be
    // used in several statements.
    return [this, left, op, right] {
      // Left goes on the stack before right, and the operator then finds both there. Swapping the
      // two calls would turn i < 5 into 5 < i.
      left();
      right();
      e().emit(op);
    };
  }
  // Both ends belong to the range: range(num(1), num(3)) yields 1, 2 and 3.
  Code range(Code from, Code to) { return binary(from, Opcode::OP_RANGE_INCL, to); }

  // --- Statements ---
  static Code block(std::vector<Code> statements) {
    // An empty list emits nothing, which is how the tests write {}.
    return [statements] {
      for (const Code& s : statements) s();
    };
  }
  Code local(std::string_view text, Code value) {
    return [this, text, value] {
      // The value is compiled before the name is declared, so an initialiser cannot refer to the
      // local it is about to create.
      value();
      e().emit(Opcode::OP_LOCAL_ASSG, e().scopes().declareLocal(name(text)).index);
    };
  }
  // Reserves a slot without emitting a store. In the nested if case below, the only trace of it is
  // the OP_FILL_LOCAL_NIL 1 1 that appears as the block closes.
  Code declare(std::string_view text) {
    return [this, text] { e().scopes().declareLocal(name(text)); };
  }
  Code assign(std::string_view text, Code value) {
    return [this, text, value] {
      // The assignment is a bracket around the value: begin and end must get the same name and
      // operator, with the value compiled in between.
      e().beginAssign(name(text), AssignmentOperator::Assign);
      value();
      e().endAssign(name(text), AssignmentOperator::Assign);
    };
  }
  // s = s * 10 + digit: appends a digit to the trace number s.
  Code appendDigit(Code digit) {
    // With s = 11 and digit 3 the result is 113. Digits must stay within 0..9 and the first should
    // not be 0, or the order of steps can no longer be read from the number.
    return assign("s", binary(binary(var("s"), Opcode::OP_MUL, num(10)), Opcode::OP_ADD, digit));
  }
  Code ret(Code value) {
    return [this, value] {
      value();
      e().returnValue();
    };
  }

  // Shared opening of the three loop kinds. The block is opened before the event, and each caller
  // must finish with endLoop, endWhile or endDoWhile to close what is opened here.
  void openLoop() {
    e().scopes().openBlock();
    e().loopFlow().push(LoopFlowType::START_LOOP);
  }
  // One compositor of a for statement: [name in iterable : filter].
  struct Compositor {
    std::string_view variable;
    Code iterable;
    // May be null, meaning that this compositor has no filter.
    Code filter;
  };
  Code forLoop(std::vector<Compositor> compositors, Code body) {
    return [this, compositors, body] {
      // There is one START_LOOP for all compositors together, so a break leaves the whole [i
      // ...][j ...] nest at once and has to pop one iterator per compositor.
      openLoop();
      for (const Compositor& c : compositors) {
        // The iterable is compiled before its own variable exists but after those of earlier
        // compositors, so [j in 1..i] can read i.
        c.iterable();
        e().beginIteration(name(c.variable));
        if (c.filter) {
          c.filter();
          // An event records the position of the next instruction, so it must be pushed right
          // before the branch it describes. Pushed afterwards, it would point one word too far.
          e().loopFlow().push(LoopFlowType::ITERABLE_CONDITION);
          e().emit(Opcode::OP_BRANCH_TRUE_BWD);
        }
      }
      body();
      // Passing OP_NOOP adds no instruction of its own: in the expected listings the body is
      // followed directly by OP_GOTO_BWD.
      e().endLoop(Opcode::OP_NOOP);
    };
  }
  Code whileLoop(Code condition, Code body) {
    return [this, condition, body] {
      openLoop();
      // Compiled inside the opened loop because each round returns here: in the while (false) case
      // OP_GOTO_BWD 2 at word 2 leads to word 0, where the condition starts.
      condition();
      e().loopFlow().push(LoopFlowType::WHILE_CONDITION);
      // Falls into the body when the condition is true and jumps when it is false. The distance is
      // unknown until the body has been compiled.
      e().emit(Opcode::OP_BRANCH_TRUE_FWD);
      body();
      e().endWhile();
    };
  }
  Code doWhile(Code body, Code condition) {
    return [this, body, condition] {
      openLoop();
      body();
      // No event and no branch here, unlike in whileLoop: endDoWhile emits the backward branch
      // that follows the condition.
      condition();
      e().endDoWhile();
    };
  }
  Code breakStatement() {
    return [this] { e().breakStatement(); };
  }
  Code continueStatement() {
    return [this] { e().continueStatement(); };
  }
  Code ifThen(Code condition, Code then) {
    return [this, condition, then] {
      condition();
      // Must directly follow the condition, whose value is still on top of the stack for the
      // branch.
      e().ifCondition();
      then();
      e().endIf();
    };
  }
  Code ifElse(Code condition, Code then, Code otherwise) {
    return [this, condition, then, otherwise] {
      condition();
      e().ifCondition();
      then();
      // Stands between the two branches: the taken first branch needs a jump over the second, seen
      // as OP_GOTO_FWD 3 in the expected listing. A statement begun this way ends with endIfElse,
      // not endIf.
      e().beginElse();
      otherwise();
      e().endIfElse();
    };
  }
  Code tryCatch(Code body, std::string_view variable, Code handler) {
    return [this, body, variable, handler] {
      // The block is opened before the try starts and is left to endTryCatch, so the body, the
      // catch variable and the handler all lie within it.
      e().scopes().openBlock();
      e().exceptionFlow().push(ExceptionFlowType::START_TRY);
      body();
      // Ends the protected range and names the local that receives the thrown value. The handler
      // is compiled after it and can therefore read that variable.
      e().beginCatch(name(variable));
      handler();
      e().endTryCatch();
    };
  }
  Code throwValue(Code value) {
    return [this, value] {
      value();
      // Pushed after the value and before OP_THROW, so that the event carries the position of the
      // throw itself.
      e().exceptionFlow().push(ExceptionFlowType::THROW);
      e().emit(Opcode::OP_THROW);
    };
  }
  Code rethrow() {
    // Takes no value: which caught exception is thrown again follows from the catch blocks open at
    // this point.
    return [this] { e().rethrow(); };
  }
  // with (resource) body
  Code with(std::string_view resource, Code body) {
    // A resource without a name still occupies a slot. With r in slot 1, the expected code enters
    // slot 2 and keeps a pending exception in slot 3.
    return [this, resource, body] {
      e().scopes().openBlock();
      e().exceptionFlow().push(ExceptionFlowType::START_WITH);
      e().pushVariable(name(resource));
      e().withResource();
      body();
      e().endWith();
    };
  }
  // with (variable = value) body
  Code withNamed(std::string_view variable, Code value, Code body) {
    return [this, variable, value, body] {
      e().scopes().openBlock();
      e().exceptionFlow().push(ExceptionFlowType::START_WITH);
      // The value is on the stack before the name is bound, so in with (x = x) the right side
      // could not mean the new x.
      value();
      e().withResourceNamed(name(variable));
      body();
      e().endWith();
    };
  }

  // function functionName(parameters) { body }
  RefPtr<UserFunction> compile(std::string_view functionName,
                               const std::vector<std::string_view>& parameters, const Code& body) {
    // The names wait in the compiler until the next function begins, so they have to be added
    // before beginFunction.
    for (const std::string_view parameter : parameters) compiler->addParameterName(name(parameter));
    beginFunction(functionName);
    body();
    // A body that runs off its end still returns: the expected listings all finish with
    // OP_PUSH_NIL and OP_RETURN.
    return endFunction();
  }
  std::int64_t runInt(const RefPtr<UserFunction>& f, std::vector<Value> arguments = {}) {
    const HeldValue result = call(Value::fromReference(f.get()), std::move(arguments));
    // EXPECT and not ASSERT, since ASSERT works only in functions returning void. A result that is
    // no integer fails the test here, and the -1 returned next merely lets the caller go on.
    EXPECT_TRUE(result.get().isInt()) << valueText(result.get());
    return result.get().isInt() ? result.get().asInt() : -1;
  }
  std::string runError(const RefPtr<UserFunction>& f, std::vector<Value> arguments = {}) {
    // A normal return gives "(no error)", so a program that fails to throw shows up as a text
    // mismatch. Other exception types pass through to the test framework.
    try {
      call(Value::fromReference(f.get()), std::move(arguments));
    } catch (const UncaughtModelerError& error) {
      return error.what();
    }
    return "(no error)";
  }
};

using HandlerTuple = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>;

// Turns the records into tuples, in their stored order, so that EXPECT_EQ can compare a whole list
// at once.
std::vector<HandlerTuple> handlerTuples(const CodeSegment& segment) {
  std::vector<HandlerTuple> out;
  for (const HandlerRecord& h : segment.handlers) {
    out.emplace_back(h.tryStart, h.tryEnd, h.exceptionLocal, h.stackSize);
  }
  return out;
}

TEST_F(ControlFlowTest, EventLogsNestAndCloseTheirConstructs) {
  beginFunction("f");
  ExceptionFlow& flow = e().exceptionFlow();
  flow.push(ExceptionFlowType::THROW);  // outside any construct: kept
  flow.push(ExceptionFlowType::START_TRY);
  // Moves the position from 0 to 1, which is the pc expected of the CATCH event below.
  e().emit(Opcode::OP_NOOP);
  flow.push(ExceptionFlowType::CATCH, 3);
  flow.push(ExceptionFlowType::START_WITH);
  flow.push(ExceptionFlowType::WITH_RESOURCE, 4);
  // ASSERT, because the checks that follow index into the log and would read past its end if
  // events were missing.
  ASSERT_EQ(flow.events().size(), 5u);
  // WITH_RESOURCE was pushed later, yet START_WITH is the answer: an event inside a construct does
  // not open one.
  EXPECT_EQ(flow.innermostOpen().type, static_cast<std::uint32_t>(ExceptionFlowType::START_WITH));
  EXPECT_EQ(flow.last(ExceptionFlowType::CATCH)->argument, 3u);
  EXPECT_EQ(flow.last(ExceptionFlowType::CATCH)->pc, 1u);
  for (std::size_t i = 1; i < flow.events().size(); ++i) {
    EXPECT_LT(flow.events()[i - 1].serial, flow.events()[i].serial);
  }
  // A closing event drops its opening event and what came after it.
  flow.push(ExceptionFlowType::END_WITH);
  // START_WITH and WITH_RESOURCE are gone; THROW, START_TRY and CATCH remain.
  EXPECT_EQ(flow.events().size(), 3u);
  flow.push(ExceptionFlowType::END_TRY);
  // END_TRY removes START_TRY and CATCH. The early THROW came before the opening event, so it
  // survives.
  ASSERT_EQ(flow.events().size(), 1u);
  EXPECT_EQ(flow.events()[0].type, static_cast<std::uint32_t>(ExceptionFlowType::THROW));
  // A THROW left in the log does not count as an open construct.
  EXPECT_FALSE(flow.hasOpenEvent());
  // Serials are shared by the three logs.
  const std::uint32_t before = flow.events()[0].serial;
  e().conditionalFlow().push(ConditionalFlowType::START_IF);
  // The event goes to a different log, yet its serial continues past the one already given out by
  // the exception log.
  EXPECT_GT(e().conditionalFlow().innermostOpen().serial, before);
  e().conditionalFlow().push(ConditionalFlowType::END_IF);
  endFunction();
}

TEST_F(ControlFlowTest, EventTypesHaveTheirNames) {
  beginFunction("f");
  EXPECT_STREQ(e().loopFlow().name(LoopFlowType::ITERABLE_CONDITION), "ITERABLE_CONDITION");
  // The cast makes a value that has no enumerator, for which a printable text is expected and not
  // a null pointer.
  EXPECT_STREQ(e().loopFlow().name(static_cast<LoopFlowType>(8)), "UNKNOWN");
  EXPECT_STREQ(e().conditionalFlow().name(ConditionalFlowType::ELSE), "ELSE");
  EXPECT_STREQ(e().conditionalFlow().name(static_cast<ConditionalFlowType>(3)), "UNKNOWN");
  EXPECT_STREQ(e().exceptionFlow().name(ExceptionFlowType::WITH_RESOURCE), "WITH_RESOURCE");
  EXPECT_STREQ(e().exceptionFlow().name(static_cast<ExceptionFlowType>(8)), "UNKNOWN");
  endFunction();
}

// One row of the layout table. The source text is not parsed; it labels failures, while statement
// builds the same program from the helpers. An empty handlers list demands that the segment has no
// handler at all.
struct EmissionCase {
  const char* source;
  std::vector<std::string_view> parameters;
  std::function<Code(ControlFlowTest&)> statement;
  Lines expected;
  std::vector<HandlerTuple> handlers;
};

// Jump distances count words from the jump's own first word, and instructions with two operands
// take two words. In the nested for, the inner OP_FOR 11 2 sits at word 10 and leads to word 21,
// the outer OP_GOTO_BWD 17, which in turn leads back to word 4, the outer OP_FOR.
TEST_F(ControlFlowTest, ConstructsLayOutTheirJumps) {
  const std::vector<EmissionCase> cases = {
      {"while (false) {}", {},
       [](ControlFlowTest& t) { return t.whileLoop(t.boolean(false), block({})); },
       {"OP_PUSH_BOOL 0", "OP_BRANCH_TRUE_FWD 2", "OP_GOTO_BWD 2", "OP_PUSH_NIL", "OP_RETURN"},
       {}},
      {"for [i in 1..3][j in 1..i : j % 2 == 1] break;", {},
       [](ControlFlowTest& t) {
         const Code odd = t.binary(t.binary(t.var("j"), Opcode::OP_MOD, t.num(2)), Opcode::OP_EQ, t.num(1));
         return t.forLoop({{"i", t.range(t.num(1), t.num(3)), nullptr},
                           {"j", t.range(t.num(1), t.var("i")), odd}},
                          t.breakStatement());
       },
       {"OP_PUSH_SMALL_INT 1", "OP_PUSH_SMALL_INT 3", "OP_RANGE_INCL", "OP_ITERATOR", "OP_FOR 18 1",
        "OP_PUSH_SMALL_INT 1", "OP_LOCAL_PUSH 1", "OP_RANGE_INCL", "OP_ITERATOR", "OP_FOR 11 2",
        "OP_LOCAL_PUSH 2", "OP_PUSH_SMALL_INT 2", "OP_MOD", "OP_PUSH_SMALL_INT 1", "OP_EQ",
        "OP_BRANCH_TRUE_BWD 7",  // a failed filter takes the next j
        "OP_POP_N_GOTO_FWD 4 2",  // break: to the end, popping both iterators
        "OP_GOTO_BWD 10", "OP_GOTO_BWD 17", "OP_PUSH_NIL", "OP_RETURN"},
       {}},
      {"for [k, v in a] {}", {"a"},
       [](ControlFlowTest& t) {
         // The inner closure runs after this lambda has returned, so it captures a copied pointer
         // and not the parameter t.
         ControlFlowTest* test = &t;
         return [test] {
           test->openLoop();
           test->var("a")();
           // forLoop handles one variable per compositor, so the two-name form is spelled out
           // here. Parameter a has slot 1, k gets 2 and v gets 3; OP_FOR_EX carries the key's slot
           // 2.
           test->e().beginIteration2(test->name("k"), test->name("v"));
           // The loop records the value variable's slot.
           EXPECT_EQ(test->e().loopFlow().last(LoopFlowType::ITERABLE)->argument, 3u);
           test->e().endLoop(Opcode::OP_NOOP);
         };
       },
       {"OP_LOCAL_PUSH 1", "OP_ITERATOR", "OP_FOR_EX 3 2", "OP_GOTO_BWD 2", "OP_PUSH_NIL", "OP_RETURN"},
       {}},
      {"do continue; while (true);", {},
       [](ControlFlowTest& t) { return t.doWhile(t.continueStatement(), t.boolean(true)); },
       {"OP_GOTO_BWD 0", "OP_PUSH_BOOL 1", "OP_BRANCH_FALSE_BWD 2", "OP_PUSH_NIL", "OP_RETURN"},
       {}},
      {"if (true) if (true) { local a; }", {},
       [](ControlFlowTest& t) {
         // Both branches end at word 6, the first word after the two ifs. The inner one jumps past
         // the OP_FILL_LOCAL_NIL, since the local was never set on that path.
         return t.ifThen(t.boolean(true), t.ifThen(t.boolean(true), t.declare("a")));
       },
       {"OP_PUSH_BOOL 1", "OP_BRANCH_TRUE_FWD 5", "OP_PUSH_BOOL 1", "OP_BRANCH_TRUE_FWD 3",
        "OP_FILL_LOCAL_NIL 1 1", "OP_PUSH_NIL", "OP_RETURN"},
       {}},
      {"if (b) return 1; else return 2;", {"b"},
       [](ControlFlowTest& t) { return t.ifElse(t.var("b"), t.ret(t.num(1)), t.ret(t.num(2))); },
       {"OP_LOCAL_PUSH 1", "OP_BRANCH_TRUE_FWD 4", "OP_PUSH_SMALL_INT 1", "OP_RETURN", "OP_GOTO_FWD 3",
        "OP_PUSH_SMALL_INT 2", "OP_RETURN", "OP_PUSH_NIL", "OP_RETURN"},
       {}},
      {"try {} catch (e) {}", {},
       [](ControlFlowTest& t) { return t.tryCatch(block({}), "e", block({})); },
       {"OP_GOTO_FWD 1", "OP_PUSH_NIL", "OP_RETURN"},
       {{0, 1, 1, 0}}},
      {"for [x in a] try {} catch (e) {}", {"a"},
       [](ControlFlowTest& t) {
         // The handler record reads: protected words 4 up to but not including 5, exception in
         // slot 3, one stack entry to keep. The OP_GOTO_FWD at word 4 skips the catch part when
         // nothing is thrown.
         return t.forLoop({{"x", t.var("a"), nullptr}}, t.tryCatch(block({}), "e", block({})));
       },
       {"OP_LOCAL_PUSH 1", "OP_ITERATOR", "OP_FOR 6 2", "OP_GOTO_FWD 3", "OP_FILL_LOCAL_NIL 3 1",
        "OP_GOTO_BWD 5", "OP_PUSH_NIL", "OP_RETURN"},
       {{4, 5, 3, 1}}},  // one iterator stays on the stack
      {"with (x = r) return 5;", {"r"},
       [](ControlFlowTest& t) { return t.withNamed("x", t.var("r"), t.ret(t.num(5))); },
       {"OP_LOCAL_PUSH 1", "OP_ENTER 2", "OP_PUSH_SMALL_INT 5", "OP_EXIT 2", "OP_RETURN",
        "OP_GOTO_FWD 4", "OP_EXIT 2", "OP_LOCAL_PUSH 3", "OP_RETHROW", "OP_EXIT 2", "OP_PUSH_NIL",
        "OP_RETURN"},
       {{2, 6, 3, 0}}},
      {"while (true) with (r) break;", {"r"},
       [](ControlFlowTest& t) { return t.whileLoop(t.boolean(true), t.with("r", t.breakStatement())); },
       {"OP_PUSH_BOOL 1", "OP_BRANCH_TRUE_FWD 14", "OP_LOCAL_PUSH 1", "OP_ENTER 2",
        "OP_EXIT 2",  // the break leaves the resource first
        "OP_POP_N_GOTO_FWD 10 0", "OP_GOTO_FWD 4", "OP_EXIT 2", "OP_LOCAL_PUSH 3", "OP_RETHROW",
        "OP_EXIT 2", "OP_FILL_LOCAL_NIL 2 2", "OP_GOTO_BWD 14", "OP_PUSH_NIL", "OP_RETURN"},
       {{4, 8, 3, 0}}},
  };
  int index = 0;
  for (const EmissionCase& c : cases) {
    SCOPED_TRACE(c.source);
    // A number per case gives each function its own name in the module that the cases share.
    const std::string functionName = "f" + std::to_string(index++);
    // c.statement only builds the closure; compile opens the function first and then runs it.
    const RefPtr<UserFunction> f = compile(functionName, c.parameters, c.statement(*this));
    EXPECT_EQ(listing(f->segment()), c.expected);
    // In the with (x = r) case the record covers words 2 to 5. Word 6 starts the path for a throw:
    // exit slot 2, push the exception from slot 3 and rethrow it. The return and the normal end
    // have an OP_EXIT of their own.
    EXPECT_EQ(handlerTuples(f->segment()), c.handlers);
  }
}

TEST_F(ControlFlowTest, MisplacedJumpsAreCompileErrors) {
  // Shared by three rows: a rethrow needs an open catch block, so neither a try body nor the code
  // after a finished catch will do.
  const std::string rethrowMessage =
      "Cannot use rethrow statement outside of a try/catch block. Please specify an expression "
      "to associate with the throw statement.";
  const struct {
    const char* source;
    std::function<Code(ControlFlowTest&)> statement;
    std::string message;
  } cases[] = {
      {"break;", [](ControlFlowTest& t) { return t.breakStatement(); },
       "Cannot use 'break' keyword outside of a loop (for, while, do-while)."},
      {"continue;", [](ControlFlowTest& t) { return t.continueStatement(); },
       "Cannot use 'continue' keyword outside of a loop (for, while, do-while)."},
      {"if (true) break;", [](ControlFlowTest& t) { return t.ifThen(t.boolean(true), t.breakStatement()); },
       "Cannot use 'break' keyword outside of a loop (for, while, do-while)."},
      {"throw;", [](ControlFlowTest& t) { return t.rethrow(); }, rethrowMessage},
      {"try throw; catch (e) {}",
       [](ControlFlowTest& t) { return t.tryCatch(t.rethrow(), "e", block({})); }, rethrowMessage},
      {"try {} catch (e) {} throw;",
       [](ControlFlowTest& t) { return block({t.tryCatch(block({}), "e", block({})), t.rethrow()}); },
       rethrowMessage},
      {"while (true) x => { break; }",
       [](ControlFlowTest& t) {
         ControlFlowTest* test = &t;
         return t.whileLoop(t.boolean(true), [test] {
           // The enclosing while is still open at this point, but its log belongs to the outer
           // function, so the break must not find it.
           test->compilation().beginArrowFunction();  // the lambda sees no loop
           test->e().breakStatement();
         });
       },
       "Cannot use 'break' keyword outside of a loop (for, while, do-while)."},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    beginFunction("g" + std::to_string(index++));
    // Read with the new function already open. The loop below therefore pops this function and
    // whatever a failed case left open above it, such as the lambda, before the next case begins.
    const std::size_t depth = compiler->functionDepth();
    EXPECT_EQ(compileError(c.statement(*this)), c.message);
    while (compiler->functionDepth() >= depth) compiler->popFunction().reset();
  }
}

TEST_F(ControlFlowTest, AnOpenResourceKeepsRoomForItsExitAtTheEnd) {
  // The text names a fixed maximum, so it is the same for the tiny limits used here.
  const std::string tooMany =
      "Maximum number of instructions reached. Number of instructions cannot exceed 1073741824.";
  // Limit 6 is used up exactly by push, enter, one OP_NOOP, exit, nil and return. With limit 4,
  // enter, exit and the two return words would make five after the push, so entering is refused
  // and three words remain.
  const struct {
    std::uint32_t wordLimit;
    std::size_t fillers;  // OP_NOOP words that still fit in the with body
    Lines expected;
  } cases[] = {
      // with (x = r) { ... }: the body is cut where the exit and the return
      // would no longer fit.
      {6, 1, {"OP_LOCAL_PUSH 1", "OP_ENTER 2", "OP_NOOP", "OP_EXIT 2", "OP_PUSH_NIL", "OP_RETURN"}},
      // No room for the OP_ENTER and its exit: the resource is never entered.
      {4, 0, {"OP_LOCAL_PUSH 1", "OP_PUSH_NIL", "OP_RETURN"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wordLimit);
    compiler->addParameterName(name("r"));
    // The FunctionCompiler is made by hand because beginFunction has no argument for a word limit.
    compiler->pushFunction(std::make_unique<FunctionCompiler>(FunctionKind::Function, *compiler, nullptr,
                                                              name("w"), 0, c.wordLimit));
    // Needed because beginFunction is bypassed: it gives the waiting parameter r its slot before
    // the body refers to it.
    compiler->declarePendingArguments();
    e().scopes().openBlock();
    e().exceptionFlow().push(ExceptionFlowType::START_WITH);
    e().pushVariable(name("r"));
    const std::string message = compileError([&] {
      // With limit 4 the error already comes from this call, and the two lines after it are not
      // reached.
      e().withResourceNamed(name("x"));
      for (std::size_t i = 0; i < c.fillers; ++i) e().emit(Opcode::OP_NOOP);
      // One word more than fits when the limit is 6.
      e().emit(Opcode::OP_NOOP);
    });
    EXPECT_EQ(message, tooMany);
    // The segment must still be completed after the error, using the words that were held back for
    // the exit and the return.
    const RefPtr<CodeSegment> segment = endSegment();
    EXPECT_EQ(listing(*segment), c.expected);
  }
}

// --- Programs run on the machine ---------------------------------------------

TEST_F(ControlFlowTest, ForCompositorsFilterAndNest) {
  // Built before j exists; the name is looked up when the filter is compiled inside the loop.
  const Code odd = binary(binary(var("j"), Opcode::OP_MOD, num(2)), Opcode::OP_EQ, num(1));
  // local s = 0; for [i in 1..3][j in 1..i : j % 2 == 1] s = s * 10 + j; return s;
  const auto f = compile("f", {},
                         block({local("s", num(0)),
                                forLoop({{"i", range(num(1), num(3)), nullptr},
                                         {"j", range(num(1), var("i")), odd}},
                                        appendDigit(var("j"))),
                                ret(var("s"))}));
  // i = 1 gives j = 1, i = 2 gives 1 and i = 3 gives 1 and 3, so the digits are 1, 1, 1, 3.
  EXPECT_EQ(runInt(f), 1113);
  expectAtRest();
}

TEST_F(ControlFlowTest, TwoNamesIterateKeysAndValues) {
  // for [k, v in m] { s = s * 10 + k; s = s * 10 + v; }
  const auto f = compile("f", {"m"}, block({local("s", num(0)), [this] {
                                              openLoop();
                                              var("m")();
                                              e().beginIteration2(name("k"), name("v"));
                                              // The trailing call matters: appendDigit returns a
                                              // closure, and without running it here nothing would
                                              // be emitted.
                                              appendDigit(var("k"))();
                                              appendDigit(var("v"))();
                                              e().endLoop(Opcode::OP_NOOP);
                                            },
                                            ret(var("s"))}));
  const RefPtr<VMap> map(VMap::create(&modeler.mapClass()));
  map->set(Value::fromInt(1), Value::fromInt(5));
  map->set(Value::fromInt(2), Value::fromInt(7));
  // s goes 0, 1, 15, 152, 1527, so key 1 is visited before key 2 and each key comes before its
  // value.
  EXPECT_EQ(runInt(f, {Value::fromReference(map.get())}), 1527);
  expectAtRest();
}

TEST_F(ControlFlowTest, BreakPopsTheIteratorsOfItsLoopOnly) {
  // for [k in 1..2] for [i in 1..3][j in 1..3] { if (i * j == 4) break; s = s * 10 + j; }
  const Code found = binary(binary(var("i"), Opcode::OP_MUL, var("j")), Opcode::OP_EQ, num(4));
  const Code inner = forLoop({{"i", range(num(1), num(3)), nullptr}, {"j", range(num(1), num(3)), nullptr}},
                             block({ifThen(found, breakStatement()), appendDigit(var("j"))}));
  const auto f = compile("f", {},
                         block({local("s", num(0)), forLoop({{"k", range(num(1), num(2)), nullptr}}, inner),
                                ret(var("s"))}));
  // i = 1 appends 1, 2, 3; i = 2 appends 1 and breaks at j = 2, ending both inner iterators. That
  // makes 1231, and it appears twice because the iterator of k must still be on the stack.
  EXPECT_EQ(runInt(f), 12311231);
  expectAtRest();
}

TEST_F(ControlFlowTest, ContinueRestartsTheInnermostLoop) {
  const Code even = binary(binary(var("i"), Opcode::OP_MOD, num(2)), Opcode::OP_EQ, num(0));
  const auto forContinue =
      compile("f", {},
              block({local("s", num(0)),
                     forLoop({{"i", range(num(1), num(4)), nullptr}},
                             block({ifThen(even, continueStatement()), appendDigit(var("i"))})),
                     ret(var("s"))}));
  // The even values 2 and 4 are skipped, leaving 1 and 3.
  EXPECT_EQ(runInt(forContinue), 13);
  // local i = 0; while (i < 5) { i = i + 1; if (i == 3) continue; s = s * 10 + i; }
  const auto whileContinue = compile(
      "g", {},
      block({local("s", num(0)), local("i", num(0)),
             whileLoop(binary(var("i"), Opcode::OP_LT, num(5)),
                       block({assign("i", binary(var("i"), Opcode::OP_ADD, num(1))),
                              ifThen(binary(var("i"), Opcode::OP_EQ, num(3)), continueStatement()),
                              appendDigit(var("i"))})),
             ret(var("s"))}));
  EXPECT_EQ(runInt(whileContinue), 1245);
  expectAtRest();
}

TEST_F(ControlFlowTest, DoWhileRunsItsBodyFirstAndContinueSkipsTheCondition) {
  // One closure serves three functions; n is resolved anew in each.
  const Code increment = assign("n", binary(var("n"), Opcode::OP_ADD, num(1)));
  const auto counting = compile(
      "f", {},
      block({local("n", num(0)), doWhile(increment, binary(var("n"), Opcode::OP_LT, num(4))), ret(var("n"))}));
  EXPECT_EQ(runInt(counting), 4);
  const auto once =
      compile("g", {}, block({local("n", num(7)), doWhile(increment, boolean(false)), ret(var("n"))}));
  // The condition is false from the start, yet n goes from 7 to 8.
  EXPECT_EQ(runInt(once), 8);
  // do { n = n + 1; if (n < 3) continue; break; } while (missing); -- the
  // condition (a nil global, which no branch accepts) is never evaluated.
  const auto skipping = compile(
      "h", {},
      block({local("n", num(0)),
             doWhile(block({increment, ifThen(binary(var("n"), Opcode::OP_LT, num(3)), continueStatement()),
                            breakStatement()}),
                     var("missing")),
             ret(var("n"))}));
  // n = 1 and n = 2 continue, n = 3 breaks. Had continue gone to the condition, the run would have
  // ended in an error.
  EXPECT_EQ(runInt(skipping), 3);
  expectAtRest();
}

TEST_F(ControlFlowTest, IfAndElseTakeOneBranch) {
  const auto choose = compile(
      "f", {"x"},
      ifElse(binary(var("x"), Opcode::OP_GT, num(0)), ret(num(1)), ret(num(2))));
  EXPECT_EQ(runInt(choose, {Value::fromInt(5)}), 1);
  EXPECT_EQ(runInt(choose, {Value::fromInt(-1)}), 2);
  const auto onlyIf = compile(
      "g", {"x"}, block({local("r", num(0)), ifThen(var("x"), assign("r", num(7))), ret(var("r"))}));
  EXPECT_EQ(runInt(onlyIf, {Value::fromBool(true)}), 7);
  // With a false condition the assignment is jumped over, and r keeps its initial 0.
  EXPECT_EQ(runInt(onlyIf, {Value::fromBool(false)}), 0);
  expectAtRest();
}

TEST_F(ControlFlowTest, CatchTakesTheThrownValueAndKeepsLoopIterators) {
  // local s = 0; try { s = 1; throw 7; s = 2; } catch (e) { s = s + 10; } return s;
  const auto caught = compile(
      "f", {},
      block({local("s", num(0)),
             tryCatch(block({assign("s", num(1)), throwValue(num(7)), assign("s", num(2))}), "e",
                      assign("s", binary(var("s"), Opcode::OP_ADD, num(10)))),
             ret(var("s"))}));
  // s is 1 when 7 is thrown, the assignment of 2 is skipped, and the handler adds 10.
  EXPECT_EQ(runInt(caught), 11);
  // for [i in 1..3] try { throw i; } catch (e) { s = s * 10 + i; }
  const auto inLoop = compile(
      "g", {},
      block({local("s", num(0)),
             forLoop({{"i", range(num(1), num(3)), nullptr}},
                     tryCatch(throwValue(var("i")), "e", appendDigit(var("i")))),
             ret(var("s"))}));
  // Each catch must cut the stack back to one entry, the iterator of i; otherwise the second round
  // could not start.
  EXPECT_EQ(runInt(inLoop), 123);
  expectAtRest();
}

TEST_F(ControlFlowTest, RethrowThrowsTheInnermostCaughtValue) {
  // try throw 1; catch (a) { try throw 2; catch (b) throw; }
  const auto f = compile(
      "f", {}, tryCatch(throwValue(num(1)), "a", tryCatch(throwValue(num(2)), "b", rethrow())));
  // Both catches are open at the rethrow, and b holds the later value.
  EXPECT_EQ(runError(f), "2");
  // try throw 1; catch (a) { try throw 2; catch (b) {} throw; }
  const auto g = compile(
      "g", {},
      tryCatch(throwValue(num(1)), "a", block({tryCatch(throwValue(num(2)), "b", block({})), rethrow()})));
  // The catch of b has closed before the rethrow, so a is the innermost one again.
  EXPECT_EQ(runError(g), "1");
  expectAtRest();
}

// A class whose instances log entering and leaving with statements.
std::vector<std::string>* resourceLog = nullptr;

bool logEnter(Reference*) {
  resourceLog->push_back("enter");
  return true;
}
bool logExit(Reference*) {
  resourceLog->push_back("exit");
  return true;
}

class WithStatementTest : public ControlFlowTest {
protected:
  WithStatementTest() : resourceClass(new VClass(modeler, nullptr, "Resource")) {
    resourceClass->ops().destroy = &VClass::destroyInstance;
    resourceClass->ops().enter = &logEnter;
    resourceClass->ops().exit = &logExit;
    resource = RefPtr<Reference>(resourceClass->newInstance());
    resourceLog = &log;
  }
  // Cleared before the members are destroyed, so the pointer does not outlast log.
  ~WithStatementTest() override { resourceLog = nullptr; }

  std::vector<Value> resourceArgument() const { return {Value::fromReference(resource.get())}; }

  std::vector<std::string> log;
  RefPtr<VClass> resourceClass;
  // Declared after its class, so the instance's reference is released first on destruction.
  RefPtr<Reference> resource;
};

using Log = std::vector<std::string>;

TEST_F(WithStatementTest, ReturnExitsTheResource) {
  const auto f = compile("f", {"r"}, withNamed("x", var("r"), ret(num(5))));
  // The 5 is on the stack before OP_EXIT runs and has to come through it unchanged.
  EXPECT_EQ(runInt(f, resourceArgument()), 5);
  EXPECT_EQ(log, (Log{"enter", "exit"}));
  expectAtRest();
}

TEST_F(WithStatementTest, BreakAndContinueExitTheResourcesEnteredInTheLoop) {
  // for [i in 1..3] with (r) { if (i == 2) break; } return 9;
  const auto breaking = compile(
      "f", {"r"},
      block({forLoop({{"i", range(num(1), num(3)), nullptr}},
                     with("r", ifThen(binary(var("i"), Opcode::OP_EQ, num(2)), breakStatement()))),
             ret(num(9))}));
  EXPECT_EQ(runInt(breaking, resourceArgument()), 9);
  // Two pairs for i = 1 and i = 2. A third enter would mean that the break did not end the loop.
  EXPECT_EQ(log, (Log{"enter", "exit", "enter", "exit"}));
  log.clear();
  // for [i in 1..2] with (r) continue; return 8;
  const auto continuing = compile(
      "g", {"r"},
      block({forLoop({{"i", range(num(1), num(2)), nullptr}}, with("r", continueStatement())), ret(num(8))}));
  EXPECT_EQ(runInt(continuing, resourceArgument()), 8);
  EXPECT_EQ(log, (Log{"enter", "exit", "enter", "exit"}));
  log.clear();
  // with (x = r) { for [i in 1..3] break; } return 7;  -- the break leaves x alone
  const auto outside = compile(
      "h", {"r"},
      block({withNamed("x", var("r"), forLoop({{"i", range(num(1), num(3)), nullptr}}, breakStatement())),
             ret(num(7))}));
  EXPECT_EQ(runInt(outside, resourceArgument()), 7);
  // The loop lies inside the with, so an exit made by the break would appear as a second "exit".
  EXPECT_EQ(log, (Log{"enter", "exit"}));
  expectAtRest();
}

TEST_F(WithStatementTest, AThrowExitsTheResourceAndPropagates) {
  const auto f = compile("f", {"r"}, with("r", throwValue(num(3))));
  EXPECT_EQ(runError(f, resourceArgument()), "3");
  // The exit runs once, on the throw path, and the value 3 still leaves the function.
  EXPECT_EQ(log, (Log{"enter", "exit"}));
  expectAtRest();
}

}  // namespace
}  // namespace vorlan::compile_test
