#include "modeler/runtime/Bytecode.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/support/Assembler.h"

namespace vorlan {
namespace bytecode_test {

struct OpcodeRow {
  Opcode op;
  int number;
  const char* name;
  int words;
};

TEST(BytecodeTest, OpcodeNumbersNamesAndLengths) {
  const OpcodeRow rows[] = {
      {Opcode::OP_AND, 0, "OP_AND", 1},
      {Opcode::OP_MOD, 8, "OP_MOD", 1},
      {Opcode::OP_NEQ, 16, "OP_NEQ", 1},
      {Opcode::OP_TYPEOF, 24, "OP_TYPEOF", 1},
      {Opcode::OP_MODIFY, 25, "OP_MODIFY", 1},
      {Opcode::OP_MEMBER_SET_LINK, 38, "OP_MEMBER_SET_LINK", 1},
      {Opcode::OP_CREATE_LAMBDA, 39, "OP_CREATE_LAMBDA", 2},
      {Opcode::OP_CALL, 42, "OP_CALL", 1},
      {Opcode::OP_DUP_N_M, 47, "OP_DUP_N_M", 2},
      {Opcode::OP_MAP_ADD, 54, "OP_MAP_ADD", 1},
      {Opcode::OP_GLOBAL_PUSH_MANIP, 64, "OP_GLOBAL_PUSH_MANIP", 1},
      {Opcode::OP_PUSH_SMALL_INT, 67, "OP_PUSH_SMALL_INT", 1},
      {Opcode::OP_PUSH_INT, 68, "OP_PUSH_INT", 3},
      {Opcode::OP_PUSH_DOUBLE, 69, "OP_PUSH_DOUBLE", 3},
      {Opcode::OP_FILL_LOCAL_NIL, 71, "OP_FILL_LOCAL_NIL", 2},
      {Opcode::OP_FOR, 73, "OP_FOR", 2},
      {Opcode::OP_FOR_EX, 74, "OP_FOR_EX", 2},
      {Opcode::OP_POP_N_GOTO_FWD, 77, "OP_POP_N_GOTO_FWD", 2},
      {Opcode::OP_BRANCH_FALSE_BWD, 80, "OP_BRANCH_FALSE_BWD", 1},
      {Opcode::OP_JUMP_FWD_POP_IF_FALSE, 84, "OP_JUMP_FWD_POP_IF_FALSE", 1},
      {Opcode::OP_RETHROW, 86, "OP_RETHROW", 1},
      {Opcode::OP_PATCHED, 87, "OP_PATCHED", 1},
  };
  for (const OpcodeRow& row : rows) {
    EXPECT_EQ(static_cast<int>(row.op), row.number) << row.name;
    EXPECT_EQ(opcodeInfo(row.op).name, row.name);
    EXPECT_EQ(opcodeInfo(row.op).words, row.words) << row.name;
  }
}

TEST(BytecodeTest, TableHasEightyEightDistinctOpcodesAndTheExpectedLengths) {
  std::set<std::string_view> names;
  int twoWords = 0;
  int threeWords = 0;
  int jumps = 0;
  for (std::size_t i = 0; i < kOpcodeCount; ++i) {
    const Opcode op = static_cast<Opcode>(i);
    const OpcodeInfo& info = opcodeInfo(op);
    EXPECT_EQ(info.name.substr(0, 3), "OP_") << i;
    names.insert(info.name);
    twoWords += info.words == 2;
    threeWords += info.words == 3;
    const bool jumpOperand = info.a == OperandKind::kJumpForward ||
                             info.a == OperandKind::kJumpBackward;
    EXPECT_EQ(jumpOperand, isJump(op)) << info.name;
    EXPECT_EQ(info.words == 2, info.b != OperandKind::kNone) << info.name;
    jumps += jumpOperand;
  }
  EXPECT_EQ(names.size(), kOpcodeCount);
  EXPECT_EQ(twoWords, 6);
  EXPECT_EQ(threeWords, 2);
  EXPECT_EQ(jumps, 12);
  EXPECT_TRUE(isOpcodeByte(87));
  EXPECT_FALSE(isOpcodeByte(88));
  EXPECT_FALSE(isOpcodeByte(kExtensionByte));
}

TEST(BytecodeTest, WordLayout) {
  const std::uint32_t word = makeWord(Opcode::OP_CALL, 0xABCDEF);
  EXPECT_EQ(word, 0xABCDEF2Au);
  EXPECT_EQ(wordOpcodeByte(word), 42);
  EXPECT_EQ(wordOperand(word), 0xABCDEFu);
  EXPECT_EQ(makeExtensionWord(5), 0x5FFu);
}

struct ConstantRow {
  std::uint64_t bits;
  std::uint32_t a, b, c;
};

TEST(BytecodeTest, PushIntSpreadsTheConstantOverThreeOperands) {
  const ConstantRow rows[] = {
      {static_cast<std::uint64_t>(std::int64_t{-1}), 0xFFFFFF, 0xFFFFFF, 0xFFFF},
      {std::uint64_t{1} << 40, 0, 65536, 0},
      {static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::min()), 0, 0,
       0x8000},
      {static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()),
       0xFFFFFF, 0xFFFFFF, 0x7FFF},
      {16777216, 0, 1, 0},
      {0x0123456789ABCDEFull, 0xABCDEF, 0x456789, 0x0123},
  };
  for (const ConstantRow& row : rows) {
    std::vector<std::uint32_t> words;
    BytecodeWriter writer(words);
    writer.emitConstant(Opcode::OP_PUSH_INT, row.bits);
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[0], makeWord(Opcode::OP_PUSH_INT, row.a)) << row.bits;
    EXPECT_EQ(words[1], makeExtensionWord(row.b)) << row.bits;
    EXPECT_EQ(words[2], makeExtensionWord(row.c)) << row.bits;
    const Instruction ins = BytecodeReader(words).next();
    EXPECT_EQ(ins.opcode, Opcode::OP_PUSH_INT);
    EXPECT_EQ(ins.length, 3u);
    EXPECT_EQ(ins.constant, row.bits);
    EXPECT_EQ(ins.intConstant(), static_cast<std::int64_t>(row.bits));
  }
}

TEST(BytecodeTest, DecoderIgnoresTheUpperBitsOfTheThirdOperand) {
  const std::vector<std::uint32_t> words = {
      makeWord(Opcode::OP_PUSH_INT, 0xFFFFFF), makeExtensionWord(0xFFFFFF),
      makeExtensionWord(0xFFFFFF)};
  EXPECT_EQ(BytecodeReader(words).next().intConstant(), -1);
  EXPECT_EQ(constantFromOperands(1, 0, 0xAB0002), (std::uint64_t{2} << 48) | 1);
}

TEST(BytecodeTest, PushDoubleKeepsEveryBit) {
  const double rows[] = {0.1, -0.0, 1e300, -std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::denorm_min(),
                         -std::numeric_limits<double>::quiet_NaN()};
  for (double x : rows) {
    std::vector<std::uint32_t> words;
    BytecodeWriter(words).emitDouble(x);
    const Instruction ins = BytecodeReader(words).next();
    EXPECT_EQ(ins.opcode, Opcode::OP_PUSH_DOUBLE);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(ins.doubleConstant()),
              std::bit_cast<std::uint64_t>(x))
        << x;
  }
}

TEST(BytecodeTest, EmitIntUsesTheSmallFormForZeroToTwoPowerTwentyFourMinusOne) {
  const struct {
    std::int64_t value;
    Opcode op;
    std::size_t words;
  } rows[] = {
      {0, Opcode::OP_PUSH_SMALL_INT, 1},
      {16777215, Opcode::OP_PUSH_SMALL_INT, 1},
      {16777216, Opcode::OP_PUSH_INT, 3},
      {-1, Opcode::OP_PUSH_INT, 3},
      {std::numeric_limits<std::int64_t>::min(), Opcode::OP_PUSH_INT, 3},
  };
  for (const auto& row : rows) {
    std::vector<std::uint32_t> words;
    BytecodeWriter(words).emitInt(row.value);
    ASSERT_EQ(words.size(), row.words) << row.value;
    const Instruction ins = BytecodeReader(words).next();
    EXPECT_EQ(ins.opcode, row.op) << row.value;
    const std::int64_t read = ins.opcode == Opcode::OP_PUSH_SMALL_INT
                                  ? std::int64_t{ins.a}
                                  : ins.intConstant();
    EXPECT_EQ(read, row.value);
  }
}

TEST(BytecodeTest, ReaderWalksInstructionsOfEveryLength) {
  std::vector<std::uint32_t> words;
  BytecodeWriter writer(words);
  writer.emit(Opcode::OP_LOCAL_PUSH, 3);
  writer.emit(Opcode::OP_FOR, 9, 4);
  writer.emitInt(-5);
  writer.emit(Opcode::OP_RETURN);
  const std::vector<Instruction> code = decodeAll(words);
  ASSERT_EQ(code.size(), 4u);
  const struct {
    Opcode op;
    std::uint32_t position, length, a, b;
  } expected[] = {
      {Opcode::OP_LOCAL_PUSH, 0, 1, 3, 0},
      {Opcode::OP_FOR, 1, 2, 9, 4},
      {Opcode::OP_PUSH_INT, 3, 3, 0xFFFFFB, 0},
      {Opcode::OP_RETURN, 6, 1, 0, 0},
  };
  for (std::size_t i = 0; i < code.size(); ++i) {
    EXPECT_EQ(code[i].opcode, expected[i].op) << i;
    EXPECT_EQ(code[i].position, expected[i].position) << i;
    EXPECT_EQ(code[i].length, expected[i].length) << i;
    EXPECT_EQ(code[i].a, expected[i].a) << i;
    EXPECT_EQ(code[i].b, expected[i].b) << i;
  }
  EXPECT_EQ(code[1].jumpTarget(), 10u);
  EXPECT_EQ(code[2].intConstant(), -5);

  BytecodeReader reader(words, 6);
  EXPECT_EQ(reader.next().opcode, Opcode::OP_RETURN);
  EXPECT_TRUE(reader.atEnd());
  try {
    (void)reader.next();
    ADD_FAILURE() << "read past the end";
  } catch (const ModelerError& e) {
    EXPECT_STREQ(e.what(), "No instruction at word 7.");
  }
}

TEST(BytecodeTest, PatchedInstructionTakesTheExtensionWordsThatFollowIt) {
  std::vector<std::uint32_t> words;
  BytecodeWriter writer(words);
  writer.emit(Opcode::OP_DUP_N_M, 2, 7);
  writer.emit(Opcode::OP_POP);
  // An execution listener overwrites opcode bytes in place.
  words[0] = (words[0] & ~0xFFu) | 87u;
  words[2] = (words[2] & ~0xFFu) | 87u;
  const std::vector<Instruction> code = decodeAll(words);
  ASSERT_EQ(code.size(), 2u);
  EXPECT_EQ(code[0].opcode, Opcode::OP_PATCHED);
  EXPECT_EQ(code[0].length, 2u);
  EXPECT_EQ(code[0].a, 2u);
  EXPECT_EQ(code[0].b, 7u);
  EXPECT_EQ(code[1].opcode, Opcode::OP_PATCHED);
  EXPECT_EQ(code[1].position, 2u);
  EXPECT_EQ(code[1].length, 1u);
}

TEST(BytecodeTest, ReaderRefusesMalformedCode) {
  const struct {
    std::vector<std::uint32_t> words;
    const char* message;
  } rows[] = {
      {{makeWord(Opcode::OP_POP, 0), 88}, "Unknown opcode 88 at word 1."},
      {{254}, "Unknown opcode 254 at word 0."},
      {{makeExtensionWord(1)}, "Stray extension word 0 in the code."},
      {{makeWord(Opcode::OP_POP, 0), makeExtensionWord(1)},
       "Stray extension word 1 in the code."},
      {{makeWord(Opcode::OP_FOR, 3)}, "OP_FOR at word 0 lacks its extension word."},
      {{makeWord(Opcode::OP_PUSH_INT, 3), makeExtensionWord(0)},
       "OP_PUSH_INT at word 0 lacks its extension word."},
      {{makeWord(Opcode::OP_PUSH_DOUBLE, 3), makeExtensionWord(0),
        makeWord(Opcode::OP_POP, 0)},
       "OP_PUSH_DOUBLE at word 0 lacks its extension word."},
  };
  for (const auto& row : rows) {
    try {
      (void)decodeAll(row.words);
      ADD_FAILURE() << "no error, expected: " << row.message;
    } catch (const ModelerError& e) {
      EXPECT_STREQ(e.what(), row.message);
    }
  }
}

TEST(BytecodeTest, WriterRefusesOperandsThatDoNotFitTheOpcode) {
  const struct {
    void (*emit)(BytecodeWriter&);
    const char* message;
  } rows[] = {
      {[](BytecodeWriter& w) { w.emit(Opcode::OP_CALL, 0x1000000); },
       "Operand 16777216 of OP_CALL does not fit in 24 bits."},
      {[](BytecodeWriter& w) { w.emit(Opcode::OP_FOR, 1, 0x1000000); },
       "Operand 16777216 of OP_FOR does not fit in 24 bits."},
      {[](BytecodeWriter& w) { w.emit(Opcode::OP_FOR, 1); },
       "OP_FOR takes 2 word(s), not 1."},
      {[](BytecodeWriter& w) { w.emit(Opcode::OP_CALL, 1, 2); },
       "OP_CALL takes 1 word(s), not 2."},
      {[](BytecodeWriter& w) { w.emitConstant(Opcode::OP_POP, 1); },
       "OP_POP takes 1 word(s), not 3."},
  };
  for (const auto& row : rows) {
    std::vector<std::uint32_t> words;
    BytecodeWriter writer(words);
    try {
      row.emit(writer);
      ADD_FAILURE() << "no error, expected: " << row.message;
    } catch (const ModelerError& e) {
      EXPECT_STREQ(e.what(), row.message);
    }
    EXPECT_TRUE(words.empty()) << row.message;
  }
}

TEST(BytecodeTest, JumpsCountWordsFromTheJumpingInstruction) {
  std::vector<std::uint32_t> words;
  BytecodeWriter writer(words);
  const std::uint32_t top = writer.emit(Opcode::OP_NOOP);
  const std::uint32_t loop = writer.emit(Opcode::OP_FOR, 0, 1);
  writer.emitInt(1 << 30);
  const std::uint32_t back = writer.emit(Opcode::OP_GOTO_BWD);
  writer.patchJump(back, top);
  writer.patchJump(loop, writer.position());
  const std::vector<Instruction> code = decodeAll(words);
  EXPECT_EQ(code[1].a, 6u);  // 2 + 3 + 1 words from the loop head to the end
  EXPECT_EQ(code[1].jumpTarget(), 7u);
  EXPECT_EQ(code[1].b, 1u);  // patching keeps the extension operand
  EXPECT_EQ(code[3].a, 6u);
  EXPECT_EQ(code[3].jumpTarget(), 0u);
}

TEST(BytecodeTest, JumpDistanceLimitsAndDirections) {
  EXPECT_EQ(jumpDistance(Opcode::OP_GOTO_FWD, 10, 10 + 0xFFFFF5), 0xFFFFF5u);
  EXPECT_EQ(jumpDistance(Opcode::OP_BRANCH_FALSE_BWD, 0xFFFFF5, 0), 0xFFFFF5u);
  const struct {
    Opcode op;
    std::uint32_t at, target;
    std::string message;
  } rows[] = {
      {Opcode::OP_GOTO_FWD, 10, 10 + 0xFFFFF6, std::string(kJumpTooLongMessage)},
      {Opcode::OP_GOTO_BWD, 0xFFFFF6, 0, std::string(kJumpTooLongMessage)},
      {Opcode::OP_GOTO_FWD, 5, 4, "OP_GOTO_FWD at word 5 cannot reach word 4."},
      {Opcode::OP_BRANCH_TRUE_BWD, 5, 6,
       "OP_BRANCH_TRUE_BWD at word 5 cannot reach word 6."},
      {Opcode::OP_CALL, 0, 1, "OP_CALL is not a jump."},
  };
  for (const auto& row : rows) {
    try {
      (void)jumpDistance(row.op, row.at, row.target);
      ADD_FAILURE() << "no error, expected: " << row.message;
    } catch (const ModelerError& e) {
      EXPECT_EQ(e.message(), row.message);
    }
  }
  EXPECT_EQ(kJumpTooLongMessage,
            "The maximum number of instructions within a loop or control flow is "
            "reached.");
  EXPECT_EQ(kTooManyInstructionsMessage,
            "Maximum number of instructions reached. Number of instructions "
            "cannot exceed 1073741824.");
}

TEST(BytecodeTest, OperatorTextsAndStatementNames) {
  const struct {
    Opcode op;
    const char* text;
  } rows[] = {
      {Opcode::OP_AND, "&&"},        {Opcode::OP_OR, "||"},
      {Opcode::OP_NOT, "!"},         {Opcode::OP_ADD, "+"},
      {Opcode::OP_POS, "+"},         {Opcode::OP_SUB, "-"},
      {Opcode::OP_NEG, "-"},         {Opcode::OP_MUL, "*"},
      {Opcode::OP_DIV, "/"},         {Opcode::OP_MOD, "%"},
      {Opcode::OP_LT, "<"},          {Opcode::OP_GT, ">"},
      {Opcode::OP_LEQ, "<="},        {Opcode::OP_GEQ, ">="},
      {Opcode::OP_EQ, "=="},         {Opcode::OP_NEQ, "!="},
      {Opcode::OP_RANGE_INCL, ".."}, {Opcode::OP_RANGE_EXCL, "..."},
      {Opcode::OP_CALL, ""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(operatorText(row.op), row.text) << opcodeInfo(row.op).name;
  }
  EXPECT_EQ(modifyStatementName(0), "minimize");
  EXPECT_EQ(modifyStatementName(1), "maximize");
  EXPECT_EQ(modifyStatementName(2), "constraint");
  EXPECT_EQ(modifyStatementName(3), "(unknown)");
}

using bytecode_test::AssembledCode;
using bytecode_test::Assembler;
using bytecode_test::assemble;

TEST(BytecodeTest, AssemblerTextAndCallsWriteTheSameCode) {
  const AssembledCode fromText = assemble(R"(
        push_small_int 0; LOCAL_ASSG 1     # i = 0
    top:
        LOCAL_PUSH 1
        PUSH_SMALL_INT 0x10
        OP_LT
        BRANCH_TRUE_FWD done
        LOCAL_PUSH 1, ; PUSH_INT -1; SUB
        LOCAL_ASSG 1
        GOTO_BWD top
    done: LOCAL_PUSH 1
        RETURN
  )");
  Assembler a;
  a.emit(Opcode::OP_PUSH_SMALL_INT, 0).emit(Opcode::OP_LOCAL_ASSG, 1);
  a.bind("top");
  a.emit(Opcode::OP_LOCAL_PUSH, 1).pushInt(16).emit(Opcode::OP_LT);
  a.jump(Opcode::OP_BRANCH_TRUE_FWD, "done");
  a.emit(Opcode::OP_LOCAL_PUSH, 1).pushInt(-1).emit(Opcode::OP_SUB);
  a.emit(Opcode::OP_LOCAL_ASSG, 1).jump(Opcode::OP_GOTO_BWD, "top");
  a.bind("done").emit(Opcode::OP_LOCAL_PUSH, 1).emit(Opcode::OP_RETURN);
  const AssembledCode fromCalls = a.finish();
  EXPECT_EQ(fromText.words, fromCalls.words);

  const std::vector<Instruction> code = decodeAll(fromText.words);
  ASSERT_EQ(code.size(), 13u);
  EXPECT_EQ(code[5].opcode, Opcode::OP_BRANCH_TRUE_FWD);
  EXPECT_EQ(code[5].jumpTarget(), code[11].position);
  EXPECT_EQ(code[10].opcode, Opcode::OP_GOTO_BWD);
  EXPECT_EQ(code[10].jumpTarget(), code[2].position);
  EXPECT_EQ(code[7].a, 0xFFFFFFu);
}

TEST(BytecodeTest, AssemblerResolvesHandlersLoopsAndNestedSegments) {
  Assembler a;
  const std::uint32_t lambda = a.addNested(assemble("PUSH_UPVALUE 0; RETURN"));
  a.text(R"(
    try:  LOCAL_PUSH 0
          CREATE_LAMBDA 0, 1
          ITERATOR
    loop: FOR end, 2
          GOTO_BWD loop
    end:  PUSH_NIL; RETURN
    catch:
          LOCAL_PUSH 3; THROW
          HANDLER try, catch, 3, 0
          HANDLER loop, end, 3, 1
          COUNTS 4, 1, 0
  )");
  const AssembledCode code = a.finish();
  EXPECT_EQ(lambda, 0u);
  ASSERT_EQ(code.nested.size(), 1u);
  EXPECT_EQ(code.nested[0].words,
            (std::vector<std::uint32_t>{makeWord(Opcode::OP_PUSH_UPVALUE, 0),
                                        makeWord(Opcode::OP_RETURN, 0)}));
  const std::uint32_t handlers[2][4] = {{0, 9, 3, 0}, {4, 7, 3, 1}};
  ASSERT_EQ(code.handlers.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const HandlerRecord& h = code.handlers[i];
    EXPECT_EQ((std::vector<std::uint32_t>{h.tryStart, h.tryEnd, h.exceptionLocal, h.stackSize}),
              (std::vector<std::uint32_t>(handlers[i], handlers[i] + 4)));
  }
  EXPECT_EQ(code.localCount, 4u);
  EXPECT_EQ(code.parameterCount, 1u);
  EXPECT_EQ(code.upvalueCount, 0u);
  const std::vector<Instruction> ins = decodeAll(code.words);
  EXPECT_EQ(ins[3].opcode, Opcode::OP_FOR);
  EXPECT_EQ(ins[3].a, 3u);
  EXPECT_EQ(ins[3].b, 2u);
  EXPECT_EQ(ins[4].a, 2u);
}

TEST(BytecodeTest, AssembledCodeBecomesACodeSegment) {
  VModeler m;
  Assembler a;
  a.addNested(assemble("COUNTS 1, 0, 1; PUSH_UPVALUE 0; RETURN"));
  a.text("t: LOCAL_PUSH 1; CREATE_LAMBDA 0, 1; c: RETURN; HANDLER t, c, 2, 0; COUNTS 3, 1, 0");
  const AssembledCode code = a.finish();
  const RefPtr<CodeSegment> segment = toCodeSegment(m, code);
  EXPECT_EQ(segment->refCount(), 1u);
  EXPECT_EQ(segment->words, code.words);
  ASSERT_EQ(segment->handlers.size(), 1u);
  EXPECT_EQ(segment->handlers[0].tryEnd, 3u);
  EXPECT_EQ(segment->localCount, 3u);
  EXPECT_EQ(segment->parameterCount, 1u);
  ASSERT_EQ(segment->nested.size(), 1u);
  EXPECT_EQ(segment->nested[0]->refCount(), 1u);
  EXPECT_EQ(segment->nested[0]->upvalueCount, 1u);
  EXPECT_EQ(segment->nested[0]->words, code.nested[0].words);
}

TEST(BytecodeTest, AssemblerConstantsKeepEveryBit) {
  const AssembledCode code =
      assemble("PUSH_INT -1; PUSH_INT 1099511627776; PUSH_DOUBLE -nan; "
               "PUSH_DOUBLE 0.1; PUSH_BOOL true; PUSH_BOOL false");
  const std::vector<std::uint32_t> head(code.words.begin(), code.words.begin() + 6);
  EXPECT_EQ(head, (std::vector<std::uint32_t>{
                      makeWord(Opcode::OP_PUSH_INT, 0xFFFFFF), makeExtensionWord(0xFFFFFF),
                      makeExtensionWord(0xFFFF), makeWord(Opcode::OP_PUSH_INT, 0),
                      makeExtensionWord(65536), makeExtensionWord(0)}));
  const std::vector<Instruction> ins = decodeAll(code.words);
  ASSERT_EQ(ins.size(), 6u);
  EXPECT_TRUE(std::isnan(ins[2].doubleConstant()));
  EXPECT_TRUE(std::signbit(ins[2].doubleConstant()));
  EXPECT_EQ(ins[3].doubleConstant(), 0.1);
  EXPECT_EQ(ins[4].a, 1u);
  EXPECT_EQ(ins[5].a, 0u);
}

TEST(BytecodeTest, AssemblerReportsMistakesWithTheirLine) {
  const struct {
    const char* source;
    const char* message;
  } rows[] = {
      {"POP\nFROB 1", "line 2: unknown opcode 'FROB'"},
      {"LOCAL_PUSH", "line 1: LOCAL_PUSH takes 1 operand(s), not 0"},
      {"FOR end", "line 1: FOR takes 2 operand(s), not 1"},
      {"ADD 1", "line 1: ADD takes 0 operand(s), not 1"},
      {"CALL -1", "line 1: number out of range '-1'"},
      {"CALL 12x", "line 1: bad number '12x'"},
      {"PUSH_INT 9223372036854775808", "line 1: number out of range '9223372036854775808'"},
      {"\n\nCALL 16777216",
       "line 3: Operand 16777216 of OP_CALL does not fit in 24 bits."},
      {"a: POP\na: POP", "line 2: label 'a' is bound twice"},
      {"1a: POP", "line 1: bad label '1a'"},
      {"COUNTS 1, 2", "line 1: COUNTS takes 3 operand(s), not 2"},
      {"GOTO_FWD nowhere", "Label 'nowhere' is never bound."},
      {"a: POP; HANDLER a, b, 0, 0", "Label 'b' is never bound."},
      {"GOTO_FWD a; a: LOCAL_PUSH 0; GOTO_FWD a", "OP_GOTO_FWD at word 2 cannot reach word 1."},
  };
  for (const auto& row : rows) {
    try {
      (void)assemble(row.source);
      ADD_FAILURE() << "no error, expected: " << row.message;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), row.message) << row.source;
    } catch (const ModelerError& e) {
      EXPECT_STREQ(e.what(), row.message) << row.source;
    }
  }
}

}  // namespace
}  // namespace vorlan
