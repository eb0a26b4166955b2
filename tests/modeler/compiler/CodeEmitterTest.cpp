/*
 * Checks the words that a CodeEmitter puts into a segment: opcodes and operands, the limits on
 * both, source spans, and how nested functions become nested segments. The usual path is to begin
 * a function through the fixture, drive the emitter or the compiler, then end the function and
 * compare its listing or run it. Ending a function appends an implicit return, so expected
 * listings close with OP_RETURN even when the body has already returned. Emissions, jump distances
 * and index operands are tables, where a new case needs just a new row.
 */
#include "modeler/compiler/CodeEmitter.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modeler/compiler/CompileDriver.h"
#include "modeler/compiler/PositionTable.h"
#include "modeler/runtime/Bytecode.h"
#include "modeler/runtime/CodeSegment.h"
#include "modeler/runtime/VString.h"

namespace vorlan::compile_test {
namespace code_emitter_test {

using CodeEmitterTest = CompileFixture;

// `body` runs between beginFunction() and endSegment(), so `expected` must list the implicit
// return after the words that `body` emits.
struct EmissionCase {
  const char* what;
  FunctionKind kind;
  std::function<void(CompileFixture&)> body;
  Lines expected;
};

class EmissionTable : public CompileFixture, public ::testing::WithParamInterface<EmissionCase> {};

// The function has one parameter, a, in slot 1, because slot 0 belongs to the receiver. `what` is
// printed on a mismatch, as the generated test name holds just the row's index.
TEST_P(EmissionTable, EmitsTheExpectedWords) {
  const EmissionCase& c = GetParam();
  beginFunction("f", {"a"}, c.kind);
  c.body(*this);
  const RefPtr<CodeSegment> segment = endSegment();
  EXPECT_EQ(listing(*segment), c.expected) << c.what;
}

// Asks the compiler again on each call, so a row that begins a lambda reaches the innermost
// function. A function must be open, since the pointer is dereferenced.
CodeEmitter& current(CompileFixture& f) { return *f.compiler->currentEmitter(); }

// The implicit return follows an explicit one too: `return;` in a method gives the same two words
// twice. What it returns depends on the kind: a constructor pushes local 0, its receiver, while a
// plain function or a method pushes nil.
INSTANTIATE_TEST_SUITE_P(
    Rows, EmissionTable,
    ::testing::Values(
        EmissionCase{"empty body", FunctionKind::Function, [](CompileFixture&) {},
                     {"OP_PUSH_NIL", "OP_RETURN"}},
        EmissionCase{"return; in a constructor", FunctionKind::Constructor,
                     [](CompileFixture& f) { current(f).returnNothing(); },
                     {"OP_LOCAL_PUSH 0", "OP_RETURN", "OP_LOCAL_PUSH 0", "OP_RETURN"}},
        EmissionCase{"return; in a method", FunctionKind::Method,
                     [](CompileFixture& f) { current(f).returnNothing(); },
                     {"OP_PUSH_NIL", "OP_RETURN", "OP_PUSH_NIL", "OP_RETURN"}},
        EmissionCase{"return a;", FunctionKind::Function,
                     [](CompileFixture& f) {
                       // returnValue() adds just OP_RETURN, so the value must be on the stack
                       // before it is called.
                       current(f).emit(Opcode::OP_LOCAL_PUSH, 1);
                       current(f).returnValue();
                     },
                     {"OP_LOCAL_PUSH 1", "OP_RETURN", "OP_PUSH_NIL", "OP_RETURN"}},
        EmissionCase{"a call as a statement", FunctionKind::Function,
                     [](CompileFixture& f) { current(f).discardValue(); },
                     {"OP_POP", "OP_PUSH_NIL", "OP_RETURN"}},
        EmissionCase{"minimize, maximize, constraint", FunctionKind::Function,
                     [](CompileFixture& f) {
                       // The argument becomes the operand unchanged, in the order of the label:
                       // minimize 0, maximize 1, constraint 2.
                       for (std::uint32_t m = 0; m < 3; ++m) current(f).modifierStatement(m);
                     },
                     {"OP_MODIFY 0", "OP_MODIFY 1", "OP_MODIFY 2", "OP_PUSH_NIL", "OP_RETURN"}},
        EmissionCase{"an extension word", FunctionKind::Function,
                     [](CompileFixture& f) {
                       // A second operand needs a second word: 2 goes into the opcode's own word
                       // and 3 into an extension word, which must follow directly because it
                       // belongs to the instruction before it.
                       current(f).emit(Opcode::OP_DUP_N_M, 2);
                       current(f).emitOperandWord(3);
                     },
                     {"OP_DUP_N_M 2 3", "OP_PUSH_NIL", "OP_RETURN"}},
        EmissionCase{"the largest one-word integer", FunctionKind::Function,
                     [](CompileFixture& f) { current(f).pushInt(16777215); },
                     {"OP_PUSH_SMALL_INT 16777215", "OP_PUSH_NIL", "OP_RETURN"}},
        EmissionCase{"the smallest three-word integer", FunctionKind::Function,
                     [](CompileFixture& f) { current(f).pushInt(16777216); },
                     {"OP_PUSH_INT 0 1 0", "OP_PUSH_NIL", "OP_RETURN"}},
        EmissionCase{"the map key -1", FunctionKind::Function,
                     [](CompileFixture& f) { current(f).pushInt(-1); },
                     {"OP_PUSH_INT 16777215 16777215 65535", "OP_PUSH_NIL", "OP_RETURN"}},
        EmissionCase{"-5 elsewhere", FunctionKind::Function,
                     [](CompileFixture& f) {
                       // This form takes two words, whereas pushInt(-1) takes three. pushInt()
                       // keeps 16777215, the largest 24-bit value, in one word; a wider value is
                       // split into 24, 24 and 16 bits, lowest first. So 16777216, which is 2^24,
                       // gives 0 1 0, and -1, with all 64 bits set, gives 16777215 16777215 65535.
                       current(f).pushInt(5);
                       current(f).emit(Opcode::OP_NEG);
                     },
                     {"OP_PUSH_SMALL_INT 5", "OP_NEG", "OP_PUSH_NIL", "OP_RETURN"}},
        EmissionCase{"a lambda using nothing of its enclosing function", FunctionKind::Function,
                     [](CompileFixture& f) {
                       // The body goes into a segment of its own; the enclosing segment receives
                       // just OP_CREATE_LAMBDA, and not before endLambda().
                       f.compiler->beginArrowFunction();
                       f.compiler->endLambda();
                     },
                     {"OP_CREATE_LAMBDA 0 0", "OP_PUSH_NIL", "OP_RETURN"}}),
    [](const ::testing::TestParamInfo<EmissionCase>& info) {
      // GoogleTest allows only letters, digits and underscores in these names, so the labels, with
      // their spaces and punctuation, cannot serve.
      return "Row" + std::to_string(info.index);
    });

// The pc counts words and not instructions: OP_FOR at 1 and its extension word at 2 each advance
// it. Callers keep the returned pc to patch the word later.
TEST_F(CodeEmitterTest, EmitAndEmitOperandWordReturnThePcOfTheNewWord) {
  beginFunction("f");
  EXPECT_EQ(emitter().emit(Opcode::OP_PUSH_SMALL_INT, 7), 0u);
  EXPECT_EQ(emitter().emit(Opcode::OP_FOR, 0), 1u);
  EXPECT_EQ(emitter().emitOperandWord(0xABCDEF), 2u);
  EXPECT_EQ(emitter().pc(), 3u);
  // The operand fills the upper 24 bits and the opcode byte the lower 8; the byte 255 marks an
  // extension word.
  EXPECT_EQ(emitter().segment().words[2], 0xABCDEF00u | 255u);
  // Operands are truncated to the 24-bit field.
  EXPECT_EQ(emitter().emit(Opcode::OP_PUSH_SMALL_INT, 0x1000005), 3u);
  // 0x1000005 is 16777216 + 5, and the bit above the field is lost without an error, which leaves
  // 5.
  EXPECT_EQ(wordOperand(emitter().segment().words[3]), 5u);
}

struct PatchCase {
  std::uint32_t value;
  const char* error;
};

class PatchLimit : public CompileFixture, public ::testing::WithParamInterface<PatchCase> {};

// The jump is emitted with operand 0 and patched once its distance is known. A refused patch must
// leave the word as it was, so its operand then still reads 0, and the opcode byte survives in
// either case.
TEST_P(PatchLimit, DistancesBelowTheLimitAreWrittenAndOthersRefused) {
  beginFunction("f");
  const std::uint32_t jump = emitter().emit(Opcode::OP_GOTO_FWD, 0);
  const std::string error = compileError([&] { emitter().patchOperand(jump, GetParam().value); });
  EXPECT_EQ(error, GetParam().error);
  const std::uint32_t word = emitter().segment().words[jump];
  EXPECT_EQ(wordOpcodeByte(word), static_cast<std::uint8_t>(Opcode::OP_GOTO_FWD));
  // The std::string makes this a comparison of text; two `const char*` would be compared by
  // address.
  EXPECT_EQ(wordOperand(word), GetParam().error == std::string("(no error)") ? GetParam().value : 0u);
}

// 16777205 is the largest distance accepted and 16777206 the first refused, although the 24-bit
// field could hold 16777215, as the last row tries.
INSTANTIATE_TEST_SUITE_P(
    Distances, PatchLimit,
    ::testing::Values(
        PatchCase{16777205, "(no error)"}, PatchCase{1, "(no error)"},
        PatchCase{16777206, "The maximum number of instructions within a loop or control flow is reached."},
        PatchCase{16777215, "The maximum number of instructions within a loop or control flow is reached."}));

struct OperandCase {
  Opcode op;
  std::uint32_t operand;
  const char* error;
};

class OperandLimit : public CompileFixture, public ::testing::WithParamInterface<OperandCase> {};

// A refused operand must append nothing, so pc() stays 0 and the segment holds no partial
// instruction.
TEST_P(OperandLimit, IndexOperandsAreCheckedBeforeTheyEnterTheField) {
  beginFunction("f");
  const OperandCase& c = GetParam();
  EXPECT_EQ(compileError([&] { emitter().emit(c.op, c.operand); }), c.error);
  const bool accepted = c.error == std::string("(no error)");
  EXPECT_EQ(emitter().pc(), accepted ? 1u : 0u);
}

// Indexes have the same bound as jump distances: 16777205 passes and 16777206 does not. The opcode
// decides which message is given; OP_MEMBER_GET and OP_PUSH_STRING share the one about global
// values.
INSTANTIATE_TEST_SUITE_P(
    Operands, OperandLimit,
    ::testing::Values(
        OperandCase{Opcode::OP_LOCAL_PUSH, 16777205, "(no error)"},
        OperandCase{Opcode::OP_LOCAL_ASSG, 16777206,
                    "Maximum number of local variables reached. Number of local variables cannot "
                    "exceed 16777206."},
        OperandCase{Opcode::OP_GLOBAL_NIL_PUSH, 16777206,
                    "Maximum number of global variables reached. Number of global variables cannot "
                    "exceed 16777206."},
        OperandCase{Opcode::OP_MEMBER_GET, 16777210,
                    "Maximum number of global values (declared constants) reached. Number of global "
                    "values (declared constants) cannot exceed 16777206."},
        OperandCase{Opcode::OP_PUSH_STRING, 16777206,
                    "Maximum number of global values (declared constants) reached. Number of global "
                    "values (declared constants) cannot exceed 16777206."},
        // Numbers are not indexes: the whole 24-bit field is theirs.
        OperandCase{Opcode::OP_PUSH_SMALL_INT, 16777215, "(no error)"}));

// Two words are held back for the implicit return: with a limit of 10, eight are accepted and the
// ninth is refused. endSegment() then fills words 8 and 9, so a full function can still be ended
// within its limit.
TEST_F(CodeEmitterTest, TheWordLimitKeepsRoomForTheReturn) {
  at(4, 4, 2, 9);
  // Pushed by hand because beginFunction() does not take a word limit, which is the last argument
  // here.
  compiler->pushFunction(std::make_unique<FunctionCompiler>(FunctionKind::Function, *compiler,
                                                            nullptr, name("f"), 0, 10));
  for (int i = 0; i < 8; ++i) emitter().emit(Opcode::OP_PUSH_SMALL_INT, 1);
  // Caught here because compileError() returns just the message, and the span set by at() has to
  // be checked as well.
  try {
    emitter().emit(Opcode::OP_POP);
    ADD_FAILURE() << "the ninth word was accepted";
  } catch (const yy::parser::syntax_error& e) {
    EXPECT_STREQ(e.what(),
                 "Maximum number of instructions reached. Number of instructions cannot exceed "
                 "1073741824.");
    EXPECT_EQ(e.location, (SourceLocation{4, 4, 2, 9}));
  }
  // Extension words count against the same limit as opcodes.
  EXPECT_EQ(compileError([&] { emitter().emitOperandWord(1); }),
            "Maximum number of instructions reached. Number of instructions cannot exceed "
            "1073741824.");
  const RefPtr<CodeSegment> segment = endSegment();
  ASSERT_EQ(segment->words.size(), 10u);
  const Lines words = listing(*segment);
  EXPECT_EQ(words[8], "OP_PUSH_NIL");
  EXPECT_EQ(words[9], "OP_RETURN");
}

// The reservation comes on top of the two words for the return: 10 - 2 - 1 leaves 7, and the
// eighth is refused. Taking the reservation back admits the eighth, and the return brings the
// total to 10. An addReservedWords(1) without its -1 would keep that room lost to the function.
TEST_F(CodeEmitterTest, OpenResourcesReserveTheirExitWords) {
  compiler->pushFunction(std::make_unique<FunctionCompiler>(FunctionKind::Function, *compiler,
                                                            nullptr, name("f"), 0, 10));
  emitter().addReservedWords(1);
  for (int i = 0; i < 7; ++i) emitter().emit(Opcode::OP_NOOP);
  EXPECT_NE(compileError([&] { emitter().emit(Opcode::OP_NOOP); }), "(no error)");
  emitter().addReservedWords(-1);
  emitter().emit(Opcode::OP_NOOP);
  EXPECT_EQ(endSegment()->words.size(), 10u);
}

TEST_F(CodeEmitterTest, EveryWordCarriesTheCurrentSpanAndDroppingRestoresThePrevious) {
  beginFunction("f");
  at(3, 3, 1, 4);
  emitter().emit(Opcode::OP_PUSH_NIL);
  // A copy, because the emitter goes on changing the segment's own vector.
  const std::vector<std::uint8_t> afterFirst = emitter().segment().sourcePositions;
  at(3, 3, 5, 9);
  emitter().emit(Opcode::OP_PUSH_SMALL_INT, 2);
  EXPECT_EQ(emitter().segment().lastSpan, (SourceLocation{3, 3, 5, 9}));
  emitter().dropLastInstruction();
  EXPECT_EQ(emitter().pc(), 1u);
  EXPECT_EQ(emitter().segment().lastSpan, (SourceLocation{3, 3, 1, 4}));
  // The dropped word's position data must be gone too, byte for byte, or later entries would no
  // longer line up with their words.
  EXPECT_EQ(emitter().segment().sourcePositions, afterFirst);

  at(7, 8, 2, 3);  // the span of the rule that ends the function
  const RefPtr<CodeSegment> segment = endSegment();
  ASSERT_EQ(segment->words.size(), 3u);
  // Word 0 keeps its own span, while both words of the implicit return take the span current when
  // the function ends.
  EXPECT_EQ(sourcePositionOf(*segment, 0), (SourceLocation{3, 3, 1, 4}));
  EXPECT_EQ(sourcePositionOf(*segment, 1), (SourceLocation{7, 8, 2, 3}));
  EXPECT_EQ(sourcePositionOf(*segment, 2), (SourceLocation{7, 8, 2, 3}));
}

// localCount is 3 for two parameters, as the receiver has slot 0, a slot 1 and b slot 2.
TEST_F(CodeEmitterTest, ParametersTakeTheSlotsAfterTheReceiverAndThePendingListEmpties) {
  beginFunction("f", {"a", "b"});
  emitter().emit(Opcode::OP_LOCAL_PUSH, 2);
  emitter().returnValue();
  const RefPtr<UserFunction> f = endFunction();
  EXPECT_EQ(f->segment().parameterCount, 2u);
  EXPECT_EQ(f->segment().localCount, 3u);
  // Slot 2 is b, so the arguments 2 and 3 give 3; slots shifted by one would show up here.
  EXPECT_EQ(call(Value::fromReference(f.get()), {Value::fromInt(2), Value::fromInt(3)})
                .get()
                .asInt(),
            3);
  // Names still pending from f would be declared as parameters of g and make this count 2.
  beginFunction("g");
  EXPECT_EQ(emitter().segment().parameterCount, 0u);
  endFunction();
  expectAtRest();
}

// The refusal emits nothing: the pushed 1 stays in the listing, followed directly by the
// constructor's implicit return of local 0.
TEST_F(CodeEmitterTest, ReturningAValueFromAConstructorIsRefused) {
  beginFunction("C", {}, FunctionKind::Constructor);
  emitter().emit(Opcode::OP_PUSH_SMALL_INT, 1);
  EXPECT_EQ(compileError([&] { emitter().returnValue(); }), "Constructor cannot return a value.");
  EXPECT_EQ(listing(*endSegment()), (Lines{"OP_PUSH_SMALL_INT 1", "OP_LOCAL_PUSH 0", "OP_RETURN"}));
}

TEST_F(CodeEmitterTest, SegmentsKnowTheirFileTheirTableEntryAndWhenTheyAreFinished) {
  beginFunction("f");
  CodeSegment& open = emitter().segment();
  EXPECT_FALSE(open.finished);
  ASSERT_NE(open.fileName, nullptr);
  EXPECT_EQ(open.fileName->view(), "test.vn");
  ASSERT_LT(open.index, modeler.codeSegments().size());
  // The segment is in the modeler's table while it is still being written, and `index` is its
  // place there.
  EXPECT_EQ(modeler.codeSegments()[open.index], &open);
  const RefPtr<CodeSegment> segment = endSegment();
  EXPECT_TRUE(segment->finished);
}

TEST_F(CodeEmitterTest, ALambdaBecomesANestedSegmentAndAClosureAtRunTime) {
  // function f() { return x => x; }
  beginFunction("f");
  CodeEmitter& outer = emitter();
  // Queued before the lambda begins, x becomes a parameter of the lambda and not of f, which is
  // already open.
  compiler->addParameterName(name("x"));
  FunctionCompiler& lambda = compiler->beginArrowFunction();
  EXPECT_EQ(lambda.kind(), FunctionKind::ArrowFunction);
  EXPECT_EQ(lambda.enclosing(), &outer);
  EXPECT_EQ(&emitter(), &lambda.emitter());
  EXPECT_EQ(compiler->functionDepth(), 2u);
  emitter().emit(Opcode::OP_LOCAL_PUSH, 1);  // x: slot 0 is anonymous
  emitter().returnValue();
  compiler->endLambda();
  EXPECT_EQ(compiler->functionDepth(), 1u);
  // emitter() is f's again, and this returns the closure that OP_CREATE_LAMBDA leaves on the
  // stack.
  emitter().returnValue();
  const RefPtr<UserFunction> f = endFunction();
  EXPECT_EQ(listing(f->segment()), (Lines{"OP_CREATE_LAMBDA 0 0", "OP_RETURN", "OP_PUSH_NIL", "OP_RETURN"}));
  EXPECT_EQ(nestedListing(f->segment(), 0),
            (Lines{"OP_LOCAL_PUSH 1", "OP_RETURN", "OP_PUSH_NIL", "OP_RETURN"}));
  EXPECT_EQ(f->segment().nested[0]->parameterCount, 1u);

  // Calling f yields the closure, and calling that returns its argument, so 41 comes back
  // unchanged.
  const HeldValue closure = call(Value::fromReference(f.get()));
  EXPECT_EQ(call(closure.get(), {Value::fromInt(41)}).get().asInt(), 41);
  expectAtRest();
}

TEST_F(CodeEmitterTest, AFunctionExpressionHasAReceiverSlot) {
  beginFunction("f");
  compiler->addParameterName(name("y"));
  FunctionCompiler& lambda = compiler->beginFunctionExpression();
  EXPECT_EQ(lambda.kind(), FunctionKind::FunctionExpression);
  EXPECT_EQ(lambda.name(), nullptr);
  EXPECT_EQ(lambda.slot(), 0u);
  compiler->endLambda();
  const RefPtr<CodeSegment> segment = endSegment();
  ASSERT_EQ(segment->nested.size(), 1u);
  EXPECT_EQ(segment->nested[0]->localCount, 2u);  // this, y
  EXPECT_EQ(segment->nested[0]->parameterCount, 1u);
}

TEST_F(CodeEmitterTest, FunctionsLeftOnTheStackAreEndedWithTheCompiler) {
  beginFunction("f");
  emitter().emit(Opcode::OP_PUSH_SMALL_INT, 1);
  compiler->beginArrowFunction();
  // These references keep both segments alive once the compiler is gone.
  const RefPtr<CodeSegment> outer(&compiler->currentFunction()->enclosing()->segment());
  const RefPtr<CodeSegment> inner(&compiler->currentFunction()->segment());
  compiler.reset();
  EXPECT_TRUE(outer->finished);
  EXPECT_TRUE(inner->finished);
  // There is no OP_CREATE_LAMBDA here, since endLambda() was never called; each function just gets
  // its implicit return.
  EXPECT_EQ(listing(*outer), (Lines{"OP_PUSH_SMALL_INT 1", "OP_PUSH_NIL", "OP_RETURN"}));
  EXPECT_EQ(listing(*inner), (Lines{"OP_PUSH_NIL", "OP_RETURN"}));
}

// Recording does not throw: errors gather in the order they are reported, each with the span
// passed in and the compiler's file name.
TEST_F(CodeEmitterTest, RecordedErrorsKeepTheirSpanFileAndText) {
  compiler->recordError(SourceLocation{2, 3, 4, 5}, "first");
  compiler->recordError(SourceLocation{9, 9, 1, 2}, "second");
  ASSERT_EQ(compiler->errors().size(), 2u);
  EXPECT_EQ(compiler->errors()[0].location, (SourceLocation{2, 3, 4, 5}));
  EXPECT_EQ(compiler->errors()[0].fileName->view(), "test.vn");
  EXPECT_EQ(compiler->errors()[0].message->view(), "first");
  EXPECT_EQ(compiler->errors()[1].message->view(), "second");
}

// "m" is found because the fixture's constructor registers it; creating "n" is not enough until
// registerModule() is called.
TEST_F(CodeEmitterTest, UseStatementsFindOnlyModulesRegisteredByName) {
  EXPECT_EQ(compiler->findModule("m"), module.get());
  EXPECT_EQ(compiler->findModule("n"), nullptr);
  const RefPtr<VModule> n(new VModule(modeler, "n"));
  modeler.registerModule(*n);
  EXPECT_EQ(compiler->findModule("n"), n.get());
}

// Both overloads, for text and for an interned String, must give the id that the modeler's symbol
// table already holds for the name.
TEST_F(CodeEmitterTest, SymbolIdsAreTheTablesIds) {
  beginFunction("f");
  const std::int64_t expected = modeler.symbols().intern("member").id;
  EXPECT_EQ(emitter().symbolId("member"), static_cast<std::uint32_t>(expected));
  EXPECT_EQ(emitter().symbolId(name("member")), static_cast<std::uint32_t>(expected));
}

}  // namespace
}  // namespace vorlan::compile_test
