#include "modeler/runtime/CodeSegment.h"

#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VModule.h"
#include "modeler/runtime/VString.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorlan {
namespace code_segment_test {

class CodeSegmentTest : public ::testing::Test {
protected:
  VModeler modeler_;
  RefPtr<VModule> module_{new VModule(modeler_, "m")};
};

TEST_F(CodeSegmentTest, NestedSegmentsAndPatchesAreFound) {
  RefPtr<CodeSegment> outer(CodeSegment::create(modeler_));
  RefPtr<CodeSegment> inner(CodeSegment::create(modeler_));
  EXPECT_EQ(Value::fromReference(outer.get()).typeName(), "CodeSegment");
  EXPECT_EQ(outer->addNested(inner.get()), 0u);
  EXPECT_EQ(outer->addNested(inner.get()), 1u);
  EXPECT_EQ(inner->refCount(), 3u);
  outer->patches = {{4, 17}, {9, 3}};
  struct Row {
    std::uint32_t position;
    int opcode;  // -1: no record
  };
  const Row rows[] = {{4, 17}, {9, 3}, {0, -1}, {5, -1}};
  for (const Row& r : rows) {
    const PatchRecord* p = outer->findPatch(r.position);
    if (r.opcode < 0) {
      EXPECT_EQ(p, nullptr) << r.position;
    } else {
      ASSERT_NE(p, nullptr) << r.position;
      EXPECT_EQ(p->replacedOpcode, r.opcode);
    }
  }
  outer.reset();
  EXPECT_EQ(inner->refCount(), 1u);
}

TEST_F(CodeSegmentTest, UserFunctionHoldsNameSegmentAndUpvalues) {
  RefPtr<CodeSegment> code(CodeSegment::create(modeler_));
  code->parameterCount = 2;
  code->localCount = 4;
  code->upvalueCount = 3;
  RefPtr<UserFunction> anonymous(UserFunction::create(*module_, nullptr, *code));
  EXPECT_EQ(anonymous->name()->view(), "<anonymous>");
  EXPECT_EQ(anonymous->argumentCount(), 2u);
  ASSERT_EQ(anonymous->upvalues().size(), 3u);
  for (const Value& v : anonymous->upvalues()) EXPECT_TRUE(v.isNil());
  EXPECT_EQ(&anonymous->module(), module_.get());
  EXPECT_EQ(Value::fromReference(anonymous.get()).typeName(), "UserFunction");

  VString* fname = modeler_.intern("m.f");
  const std::uint32_t nameCount = fname->refCount();
  {
    RefPtr<UserFunction> f(UserFunction::create(*module_, fname, *code));
    EXPECT_EQ(f->name(), fname);
    EXPECT_EQ(fname->refCount(), nameCount + 1);
    EXPECT_EQ(code->refCount(), 3u);
    storeValue(f->upvalues()[0], Value::fromReference(anonymous.get()));
    EXPECT_EQ(anonymous->refCount(), 2u);
  }
  EXPECT_EQ(fname->refCount(), nameCount);
  EXPECT_EQ(code->refCount(), 2u);
  EXPECT_EQ(anonymous->refCount(), 1u);  // the upvalue was released
}

TEST_F(CodeSegmentTest, StackTraceElementStartsWithLineMinusOne) {
  RefPtr<CodeSegment> code(CodeSegment::create(modeler_));
  RefPtr<UserFunction> f(UserFunction::create(*module_, nullptr, *code));
  {
    RefPtr<StackTraceElement> e(StackTraceElement::create(modeler_, f.get(), 12));
    EXPECT_EQ(e->function(), f.get());
    EXPECT_EQ(e->position(), 12);
    EXPECT_EQ(e->line(), -1);
    EXPECT_EQ(f->refCount(), 2u);
    EXPECT_EQ(Value::fromReference(e.get()).typeName(), "StackTraceElement");
  }
  EXPECT_EQ(f->refCount(), 1u);
  RefPtr<StackTraceElement> native(StackTraceElement::create(modeler_, nullptr, 0));
  EXPECT_EQ(native->function(), nullptr);
  EXPECT_EQ(native->line(), -1);
}

// The length of an entry by its first byte, and null for an entry that the
// table ends inside; a number continues while its byte is above 63, at most
// six bytes.
TEST_F(CodeSegmentTest, EntryEndsAreFoundOrRefused) {
  using Bytes = std::vector<std::uint8_t>;
  const struct {
    Bytes table;
    std::ptrdiff_t length;  // -1: not a whole entry
  } rows[] = {
      {{}, -1},
      {{0xFF}, 1},
      {{0x85, 0x02}, 2},
      {{0x85}, -1},
      {{0x3F, 0x7F, 0xFF}, 2},
      {{0xC1, 0x01, 0x02}, 3},
      {{0xC1, 0x01}, -1},
      {{0xDF, 0x01, 0x02, 0xFF}, 3},
      {{0xE1, 0x01, 0x02, 0x03}, 4},
      {{0xFE, 0x01, 0x02}, -1},
      {{0xD0, 0x01, 0x02, 0x03, 0x04}, 5},
      {{0xF0, 0x40, 0x01, 0x00, 0x01, 0x02}, 6},
      {{0xD0, 0x40, 0x01, 0x00, 0x01}, -1},
      {{0xD0, 0x80, 0x01, 0x00, 0x01, 0x02}, 6},
      {{0xD0, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x00, 0x00, 0x00}, 10},
  };
  for (const auto& row : rows) {
    const std::uint8_t* begin = row.table.data();
    const std::uint8_t* end = sourcePositionEntryEnd(begin, begin + row.table.size());
    const std::ptrdiff_t length = end == nullptr ? -1 : end - begin;
    EXPECT_EQ(length, row.length) << "table of " << row.table.size() << " bytes, first "
                                  << (row.table.empty() ? -1 : row.table[0]);
  }
}

// A number byte above 63 continues the number whatever its bit 0x40 says;
// the sixth byte ends it.
TEST_F(CodeSegmentTest, LongFormNumbersContinueOnBytesAbove63) {
  const struct {
    std::vector<std::uint8_t> entry;
    SourceLocation span;
  } rows[] = {
      {{0xD0, 0x40, 0x01, 0x00, 0x02, 0x03}, {65, 65, 2, 3}},
      {{0xD0, 0x80, 0x01, 0x00, 0x02, 0x03}, {65, 65, 2, 3}},
      {{0xF0, 0x00, 0x43, 0x01, 0x05, 0x06}, {1, 68, 5, 6}},
      {{0xD0, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x43, 0x00, 0x00, 0x00}, {0, 0, 0, 0}},
  };
  for (const auto& row : rows) {
    SourceLocation out{-7, -7, -7, -7};
    const std::uint8_t* end = decodeSourcePosition(SourceLocation{}, row.entry.data(), out);
    EXPECT_EQ(end, row.entry.data() + row.entry.size());
    EXPECT_EQ(out, row.span) << out.firstLine << " " << out.lastLine << " " << out.firstColumn
                             << " " << out.lastColumn;
  }
}

// A stack trace line stops at a table that ends inside an entry.
TEST_F(CodeSegmentTest, StackTraceLineStopsAtAnUnfinishedEntry) {
  RefPtr<CodeSegment> code(CodeSegment::create(modeler_));
  code->words = {0, 0, 0};
  code->sourcePositions = {0xC3, 0x01, 0x02, 0xD0, 0x41};
  RefPtr<UserFunction> f(UserFunction::create(*module_, nullptr, *code));
  RefPtr<StackTraceElement> e(StackTraceElement::create(modeler_, f.get(), 2));
  EXPECT_EQ(e->lineNumber(), 4);
}

}  // namespace
}  // namespace vorlan
